// The parser's expressions: comma, assignment, conditional and binary
// expressions (an explicit precedence stack), unary operators and casts,
// postfix calls, indexes, selections and .length(), and the primary
// expressions. The parser only decides the structure; the type checker
// builds every node.
#include <cstring>

#include "fe/builtins.h"
#include "fe/front_end.h"
#include "fe/glsl_decl.h"
#include "fe/glsl_parser_internal.h"
#include "fe/glsl_typeck.h"
#include "fe/options.h"
#include "fe/thread_record.h"
#include "fe/vec.h"
#include "sl_Glsl_Typeck_common.h"

using namespace glsl_typeck_common;

namespace {

// Used both as the parsed_code of a finished expression and wherever no operator needs to be
// remembered. Only a plain assignment, a comma expression and a string literal leave a different
// code behind.
constexpr int32_t kNoCode = 0;  // "nothing particular"
// These are matched against a token's keyword field in the primary expression; any other keyword
// there is a syntax error.
constexpr int32_t kRidFalse = 65, kRidTrue = 66;
constexpr int32_t codeOf(tree_code c) { return int32_t(c); }

glsl_parser_token* peek(glsl_parser* p) { return c_parser_peek_token(p); }
glsl_parser_token* peek2(glsl_parser* p) { return c_parser_peek_2nd_token(p); }
bool nextIs(glsl_parser* p, int32_t kind) { return peek(p)->kind == kind; }
uint32_t where(glsl_parser* p) { return peek(p)->location; }

// Callers return this after a failed step, so the value is an error node and not null. Code that
// goes on with it has to test is_error_mark as well as null.
glsl_expr errorExpr() { return glsl_expr{err(), kNoCode}; }

compiler_glsl_typeck_band* typeckBand() { return glsl_typeck_band(); }
// Adjusts the counter that marks operands whose value is not needed. Callers pass a comparison,
// which adds 0 or 1, and later pass the same comparison negated to take it back. Without a typeck
// band the call does nothing.
void raiseSkip(int32_t n) {
  if (compiler_glsl_typeck_band* b = typeckBand()) b->skipEvaluation += n;
}
// The node that a constant true condition is compared with. The comparisons are by pointer, so a
// condition counts as constant only when the truth value conversion returns this very node. The
// state's own node takes precedence over the global one.
tree truthTrueNode() {
  compiler_proper_state* st = state();
  return st && st->decls.truthTrue ? st->decls.truthTrue : global_tree(kTreeGlobalBooleanTrue);
}
// Counterpart of truthTrueNode, used to detect a false left operand of && and a false condition of
// ?:.
tree truthFalseNode() {
  compiler_proper_state* st = state();
  return st && st->decls.truthFalse ? st->decls.truthFalse : global_tree(kTreeGlobalBooleanFalse);
}
bool isEs() {
  compiler_proper_state* st = state();
  return st && (st->language.glsl_mode_bits & kModeEs);
}

// A top-level assignment inside parentheses is not warned about.
void markParenthesized(tree e) {
  if (e && !is_error_mark(e) && code(e) == tree_code::modify_expr) tcommon(e)->no_warning = 1;
}

// The binary operators: precedence and tree code of a token kind, or
// precedence 0.
struct binary_operator {
  int32_t precedence;
  tree_code code;
};
constexpr tree_code kNoOperator = tree_code::error_mark;
// A higher number binds tighter. Precedence 0 does double duty: it ends the operator loop for any
// other token, and it marks the bottom entry of the stack, below which nothing is reduced. && and
// || map to the short-circuit codes, while ^^ maps to a plain truth_xor_expr because both of its
// operands are needed.
binary_operator binaryOperatorOf(int32_t kind) {
  switch (kind) {
    case kTokMult: return {11, tree_code::mult_expr};
    case kTokDiv: return {11, tree_code::trunc_div_expr};
    case kTokMod: return {11, tree_code::trunc_mod_expr};
    case kTokPlus: return {10, tree_code::plus_expr};
    case kTokMinus: return {10, tree_code::minus_expr};
    case kTokLshift: return {9, tree_code::lshift_expr};
    case kTokRshift: return {9, tree_code::rshift_expr};
    case kTokLess: return {8, tree_code::lt_expr};
    case kTokGreater: return {8, tree_code::gt_expr};
    case kTokLessEq: return {8, tree_code::le_expr};
    case kTokGreaterEq: return {8, tree_code::ge_expr};
    case kTokEqEq: return {7, tree_code::eq_expr};
    case kTokNotEq: return {7, tree_code::ne_expr};
    case kTokAnd: return {6, tree_code::bit_and_expr};
    case kTokXor: return {5, tree_code::bit_xor_expr};
    case kTokOr: return {4, tree_code::bit_ior_expr};
    case kTokAndAnd: return {3, tree_code::truth_andif_expr};
    case kTokXorXor: return {2, tree_code::truth_xor_expr};
    case kTokOrOr: return {1, tree_code::truth_orif_expr};
    default: return {0, kNoOperator};
  }
}

// The modify code of an assignment operator; false for other tokens.
bool assignmentCodeOf(int32_t kind, tree_code* out) {
  switch (kind) {
    case kTokEq: *out = tree_code::nop_expr; return true;
    case kTokPlusEq: *out = tree_code::plus_expr; return true;
    case kTokMinusEq: *out = tree_code::minus_expr; return true;
    case kTokMultEq: *out = tree_code::mult_expr; return true;
    case kTokDivEq: *out = tree_code::trunc_div_expr; return true;
    case kTokModEq: *out = tree_code::trunc_mod_expr; return true;
    case kTokAndEq: *out = tree_code::bit_and_expr; return true;
    case kTokOrEq: *out = tree_code::bit_ior_expr; return true;
    case kTokXorEq: *out = tree_code::bit_xor_expr; return true;
    case kTokRshiftEq: *out = tree_code::rshift_expr; return true;
    case kTokLshiftEq: *out = tree_code::lshift_expr; return true;
    default: return false;
  }
}

bool isStringKind(int32_t kind) {
  return kind == kTokString || kind == kTokWstring || kind == kTokString16 || kind == kTokString32;
}
bool isCharKind(int32_t kind) {
  return kind == kTokChar || kind == kTokWchar || kind == kTokChar16 || kind == kTokChar32;
}
bool isScalarType(tree type) {
  if (!type) return false;
  const tree_code c = code(type);
  return c == tree_code::boolean_type || c == tree_code::integer_type || c == tree_code::real_type;
}

// An identifier token's name, or null (after "expected identifier").
tree requireName(glsl_parser* p) {
  glsl_parser_token* t = peek(p);
  if (t->kind != kTokName || !t->value) {
    glsl_parser_error(p, "expected identifier");
    return nullptr;
  }
  tree name = t->value;
  c_parser_consume_token(p);
  return name;
}

// ---- The call save stack: copies of called nodes, so that parsing the
// arguments (nested calls of the same function or of another undeclared
// name) cannot change the node of the outer call.

size_t callRecordSize() { return kGlslCallSaveRecordBytes; }

// Returns true only when a copy was really stored. On false the depth is unchanged and popCallCopy
// must not be called, or it would take the copy of an outer call. Parsing goes on without a copy
// in that case.
bool pushCallCopy(tree node) {
  compiler_proper_state* st = state();
  if (!st || !node) return false;
  compiler_glsl_parser_words_band& b = st->parserWords;
  if (!b.callSaveStack || !*b.callSaveStack || !b.callSaveCapacity || !b.callSaveDepth) return false;
  const size_t size = callRecordSize();
  // A call or another node of variable length is no function the
  // arguments could change; it is not copied (and has no fixed size).
  const tree_code_class kind = tree_code_class_of(code(node));
  if (kind == tree_code_class::vl_exp || code(node) == tree_code::string_cst || code(node) == tree_code::tree_vec ||
      code(node) == tree_code::tree_binfo)
    return false;
  const size_t nodeSize = tree_code_size(code(node));
  // A node larger than a slot would overwrite the next one, so it is refused.
  if (nodeSize == 0 || nodeSize > size) return false;
  // The depth is the index of the next free slot, so the stack is full when it equals the
  // capacity. With capacity 4 and depth 4, the capacity becomes 8 and the four used slots are
  // carried over.
  if (*b.callSaveDepth >= *b.callSaveCapacity) {
    // Doubled when full: the new array, the used entries copied, the old
    // one freed.
    const uint32_t capacity = *b.callSaveCapacity * 2;
    void* grown = compiler_xalloc(size_t(capacity) * size);
    // The old array and its capacity are still in place here, so the copies of the outer calls
    // stay valid when no larger array is obtained.
    if (!grown) return false;
    std::memcpy(grown, *b.callSaveStack, size_t(*b.callSaveDepth) * size);
    compiler_xfree(*b.callSaveStack);
    *b.callSaveStack = grown;
    *b.callSaveCapacity = capacity;
  }
  // Only nodeSize bytes of the slot are filled. The pop uses the size given by the node's own
  // code, so the rest of the slot is never read back.
  std::memcpy(static_cast<char*>(*b.callSaveStack) + size_t(*b.callSaveDepth) * size, node, nodeSize);
  ++*b.callSaveDepth;
  return true;
}

// Must be paired with a successful push of the same node, last in first out. In max(max(a, b), c)
// the outer call stores its copy in slot 0, the inner one stores and takes back slot 1, and then
// slot 0 is written over the outer node, undoing whatever the arguments changed in it.
void popCallCopy(tree node) {
  compiler_glsl_parser_words_band& b = state()->parserWords;
  // The depth is lowered first because it names the next free slot, one past the copy wanted here.
  --*b.callSaveDepth;
  std::memcpy(node, static_cast<char*>(*b.callSaveStack) + size_t(*b.callSaveDepth) * callRecordSize(),
              tree_code_size(code(node)));
}

// ---- Constructor swizzle folding.

// The constructor's first `count` elements (fewer when it has fewer) when
// they are all scalar constants; 0 otherwise.
uint32_t constantLeadingElements(tree ctor, uint32_t count, constructor_elt** out) {
  vec_header* elements = tree_as<tree_constructor>(ctor)->elements;
  const uint32_t n = vec_length(elements);
  if (n == 0) return 0;
  constexpr vec_type<constructor_elt, vec_flavour::collected> kElts{"VEC(constructor_elt,gc)"};
  constructor_elt* e = kElts.slots(elements);
  // The constructor may hold fewer elements than the vector has components. The smaller number is
  // returned, and callers refuse any selection at or beyond it.
  const uint32_t m = n < count ? n : count;
  for (uint32_t i = 0; i < m; ++i) {
    tree v = e[i].value;
    if (!v || (code(v) != tree_code::integer_cst && code(v) != tree_code::real_cst)) return 0;
  }
  *out = e;
  return m;
}

// A swizzle of a constructor of constants folds to the selected element or
// a new constructor of the selected elements; null when it does not fold.
// With `fill` (a constant initialiser, which must fold), one scalar constant
// that fills the whole vector stands for every component.
tree foldConstructorSwizzle(tree ctor, tree name, bool fill) {
  if (code(ctor) != tree_code::constructor) return nullptr;
  tree vt = typeOf(ctor);
  const uint32_t count = ty(vt)->precision;
  const char* letters = identifier_text(name);
  const size_t n = letters ? std::strlen(letters) : 0;
  // Selections of one to four letters from at most four components are handled; everything else is
  // left to the general path.
  if (count > 4 || n == 0 || n > 4) return nullptr;
  constructor_elt* e = nullptr;
  const uint32_t m = constantLeadingElements(ctor, count, &e);
  if (m == 0) return nullptr;
  // The selector packs one component index into each four bits, with the first letter lowest. For
  // .zx it is 0x02: j = 0 reads 2 and j = 1 reads 0.
  tree selector = parse_swizzle(name, count, nullptr);
  if (isErr(selector)) return err();
  uint64_t sel = tree_as<tree_int_cst>(selector)->low;
  // Clearing the selector points every letter at element 0. A vec3 initialiser holding the single
  // constant 1.0 then gives 1.0 for .y, and three elements of 1.0 for .xyz. Without this, .y would
  // be index 1 with m equal to 1, and the check below would refuse to fold.
  if (fill && m == 1 && vec_length(tree_as<tree_constructor>(ctor)->elements) == 1) sel = 0;
  for (size_t j = 0; j < n; ++j)
    if (((sel >> (4 * j)) & 15u) >= m) return nullptr;
  // One letter yields the scalar itself, not a constructor with one element.
  if (n == 1) return e[sel & 15u].value;
  constexpr vec_type<constructor_elt, vec_flavour::collected> kElts{"VEC(constructor_elt,gc)"};
  // The room for all n elements is reserved up front because the quick push below does not grow
  // the vector.
  vec_header* picked = kElts.reserve(nullptr, int32_t(n), true);
  if (!picked) return nullptr;
  for (size_t j = 0; j < n; ++j)
    vec_quick_push(kElts, picked,
                   constructor_elt{build_int_cst_type(sizetype_node(), int64_t(j)), e[(sel >> (4 * j)) & 15u].value});
  // The new type takes its element type from the constructor's first value and its length from the
  // number of letters, so .xy of a vec4 becomes a two-component vector.
  tree type = make_vector_type_by_count(typeOf(e[0].value), int32_t(n));
  if (isErr(type)) return err();
  tree folded = make_constructor_node(type, picked);
  if (!folded) return err();
  // Marked constant and static, so that later code can treat the folded constructor as a constant
  // initialiser, like the one it was taken from.
  tcommon(folded)->constant = 1;
  tcommon(folded)->static_flag = 1;
  return folded;
}

// A swizzle of a vector constant (the value a constant vector variable
// stands for in constant initialisers) folds to the selected element or a
// vector constant of the selected elements; null when it does not fold.
tree foldVectorConstantSwizzle(tree vector, tree name) {
  if (code(vector) != tree_code::vector_cst) return nullptr;
  const uint32_t count = ty(typeOf(vector))->precision;
  const char* letters = identifier_text(name);
  const size_t n = letters ? std::strlen(letters) : 0;
  if (count > 4 || n == 0 || n > 4) return nullptr;
  tree values[4] = {};
  uint32_t m = 0;
  // The walk stops at the vector's component count, which was checked to be at most 4, so values
  // cannot overflow.
  for (tree l = tree_as<tree_vector>(vector)->elements; l && m < count; l = tcommon(l)->chain) {
    tree v = tree_as<tree_list>(l)->value;
    if (!v || (code(v) != tree_code::integer_cst && code(v) != tree_code::real_cst)) return nullptr;
    values[m++] = v;
  }
  if (m == 0) return nullptr;
  tree selector = parse_swizzle(name, count, nullptr);
  if (isErr(selector)) return err();
  const uint64_t sel = tree_as<tree_int_cst>(selector)->low;
  for (size_t j = 0; j < n; ++j)
    if (((sel >> (4 * j)) & 15u) >= m) return nullptr;
  if (n == 1) return values[sel & 15u];
  tree list = nullptr;
  // Built from the last letter to the first, because each new cell goes in front of the list. For
  // selector 0x02 with two letters, values[0] is linked first and values[2] is put before it,
  // which gives the order the letters ask for.
  for (size_t j = n; j-- > 0;) list = make_tree_list_with_chain(nullptr, values[(sel >> (4 * j)) & 15u], list);
  tree type = make_vector_type_by_count(typeOf(values[0]), int32_t(n));
  if (isErr(type)) return err();
  return make_vector_cst(type, list);
}

// ---- .length() of vectors and matrices.

tree lengthOfShape(tree value) {
  tree type = typeOf(value);
  if (code(type) == tree_code::vector_type) return build_int_cst_type(integer_type_node(), ty(type)->precision);
  const bool rowMajor = glsl_decl_field_value(value, kDeclRowMajor) != 0;
  const uint32_t columns = ty(type)->precision;
  const uint32_t rows = typeOf(type) ? ty(typeOf(type))->precision : 0;
  // With a type precision of 4 and an element type precision of 3, the result is 4, or 3 when the
  // declaration is marked row major.
  return build_int_cst_type(integer_type_node(), rowMajor ? rows : columns);
}

// The read-only initial value a name stands for in constant initialisers.
tree constInitializerValue(glsl_parser* p, tree value) {
  if (!value || is_error_mark(value)) return value;
  if (code(value) == tree_code::parm_decl && p->in_const_initializer && !tcommon(value)->readonly)
    report_compile_error("const variable must init with const value.");
  if (code(value) != tree_code::var_decl) return value;
  tree initial = tree_decl_initial(value);
  // Inside a const initialiser there are three cases. A variable that is not read-only is an
  // error. One with a storage qualifier keeps its reference, and is an error only for a uniform in
  // GLSL ES. Otherwise a constant initial value takes the place of the name.
  if (p->in_const_initializer) {
    if (!tcommon(value)->readonly) {
      report_compile_error("const variable must init with const value.");
    } else if (tcommon(value)->storage_qualifier != 0) {
      if (tcommon(value)->storage_qualifier == kGlslStorageUniform && isEs())
        report_compile_error("GLSL ES does not allow initialization of global variables with non-constant.");
    } else if (initial && !is_error_mark(initial) &&
               tree_code_class_of(code(initial)) == tree_code_class::constant) {
      value = initial;
    }
  }
  // This applies outside const initialisers too, and lets a later swizzle of a read-only vector
  // fold through its constructor. Arrays are excluded and stay references to the variable. If the
  // value was already replaced above, it is no longer a var_decl and the test fails.
  if (code(value) == tree_code::var_decl && tcommon(value)->readonly && initial && !is_error_mark(initial) &&
      code(initial) == tree_code::constructor && typeOf(initial) && code(typeOf(initial)) != tree_code::array_type)
    value = initial;
  return value;
}

// A selection after a parenthesised expression: a swizzle of a vector; a
// scalar or a struct takes its own selection rather than a vector
// reference of a type that has no components.
tree selectAfterParenthesis(tree value, tree name) {
  tree type = value && !is_error_mark(value) ? typeOf(value) : nullptr;
  if (!type || is_error_mark(type)) return err();
  // The third argument tells the two uses of build_vector_ref apart: 0 here for a component name,
  // 1 where the postfix parser passes an index in brackets.
  if (code(type) == tree_code::vector_type) return build_vector_ref(value, name, 0, 0);
  if (isScalarType(type)) return build_scalar_swizzle(value, name, here());
  return glsl_build_field_ref(decay_function_value(value), name);
}

// Recognises a function that has a builtin class but no builtin code, and whose name begins with
// the ten letters compared here. The callee may be null or an error node; both give false.
bool isFtransform(tree decl) {
  if (!decl || code(decl) != tree_code::function_decl) return false;
  const tree_function_decl* f = tree_as<tree_function_decl>(decl);
  if (f->builtin_class == 0 || f->builtin_code != 0) return false;
  const char* name = tree_decl_name_text(decl);
  return name && std::strncmp(name, "ftransform", 10) == 0;
}

tree builtinVariable(const char* name, uint32_t location) {
  return build_identifier_ref(identifier_from_string(name), 0, location);
}

}  // namespace

// ---- Comma and assignment expressions.

glsl_expr glsl_parse_expression(glsl_parser* p) {
  glsl_expr r = glsl_parse_assignment_expression(p);
  while (nextIs(p, kTokComma)) {
    c_parser_consume_token(p);
    glsl_expr next = glsl_parse_assignment_expression(p);
    r.value = build_comma_expr(r.value, decay_function_value(next.value));
    r.parsed_code = codeOf(tree_code::compound_expr);
  }
  return r;
}

tree glsl_parse_expression_conv(glsl_parser* p) { return decay_function_value(glsl_parse_expression(p).value); }

glsl_expr glsl_parse_assignment_expression(glsl_parser* p) {
  // The left side is parsed as a whole conditional expression before it is known whether an
  // assignment follows. Whether it can be assigned to is not decided here; the modify builder
  // receives it as it is.
  glsl_expr lhs = glsl_parse_conditional_expression(p);
  tree_code modify;
  if (!assignmentCodeOf(peek(p)->kind, &modify)) return lhs;
  const uint32_t location = where(p);
  c_parser_consume_token(p);
  // The recursion makes assignment group to the right: a = b = c stores b = c first. Each further
  // assignment in the chain calls this function again, so the depth is counted here as well as in
  // the unary parser.
  if (!glsl_parser_nest_enter(p)) return errorExpr();
  glsl_expr rhs = glsl_parse_assignment_expression(p);
  glsl_parser_nest_leave(p);
  glsl_expr r{build_glsl_modify_expr(location, lhs.value, modify, decay_function_value(rhs.value)), kNoCode};
  // Plain = is remembered as modify_expr, so that a use of it as a condition can be told apart. A
  // compound assignment such as += is marked no_warning instead.
  if (modify == tree_code::nop_expr) {
    r.parsed_code = codeOf(tree_code::modify_expr);
  } else if (r.value && !is_error_mark(r.value)) {
    tcommon(r.value)->no_warning = 1;
  }
  return r;
}

// ---- Conditional expressions.

glsl_expr glsl_parse_conditional_expression(glsl_parser* p) {
  const uint32_t start = where(p);
  glsl_expr cond = glsl_parse_binary_expression(p);
  if (cond.value) set_expr_location_if_expr(cond.value, start);
  if (!nextIs(p, kTokQuery)) return cond;
  tree condition = decay_function_value(cond.value);
  const uint32_t conditionLocation = where(p);
  c_parser_consume_token(p);
  tree middle;
  if (nextIs(p, kTokColon)) {
    // The condition serves as both test and result here, so it is wrapped in a save_expr before
    // use; otherwise its side effects would run twice.
    report_pedwarn_at(where(p), kOptPedantic, "GLSL forbids omitting the middle term of a ?: expression");
    // The condition is its own middle operand, evaluated once.
    middle = make_save_expr(default_conversion(condition));
    condition = c_objc_common_truthvalue_conversion(conditionLocation, middle);
    // No middle operand remains to be parsed, so only a true condition matters: it makes the third
    // operand the unused one.
    raiseSkip(condition == truthTrueNode());
  } else {
    condition = c_objc_common_truthvalue_conversion(conditionLocation, default_conversion(condition));
    // With a constant false condition, the middle operand is parsed but not evaluated.
    raiseSkip(condition == truthFalseNode());
    if (!glsl_parser_nest_enter(p)) return errorExpr();
    middle = glsl_parse_expression_conv(p);
    glsl_parser_nest_leave(p);
    // One step that ends the skipping of the middle operand and begins that of the third. A true
    // condition adds 1, a false one adds 1 - 2 in effect, that is -1 to cancel the earlier raise,
    // and any other condition adds 0.
    raiseSkip((condition == truthTrueNode()) - (condition == truthFalseNode()));
  }
  if (!glsl_parser_require(p, kTokColon, "expected %<:%>")) {
    // The third operand will not be parsed, so the raise made for it is taken back before leaving.
    raiseSkip(-(condition == truthTrueNode()));
    return errorExpr();
  }
  if (!glsl_parser_nest_enter(p)) return errorExpr();
  // Calling itself for the third operand makes the operator group to the right: a ? b : c ? d : e
  // reads as a ? b : (c ? d : e).
  glsl_expr third = glsl_parse_conditional_expression(p);
  glsl_parser_nest_leave(p);
  tree thirdValue = decay_function_value(third.value);
  raiseSkip(-(condition == truthTrueNode()));
  return glsl_expr{build_glsl_conditional_expr(condition, middle, thirdValue), kNoCode};
}

// ---- Binary expressions: operator precedence with an explicit stack.

glsl_expr glsl_parse_binary_expression(glsl_parser* p) {
  struct entry {
    glsl_expr expr;
    int32_t precedence;
    tree_code op;
    uint32_t location;
  };
  // Twelve entries are enough: an operator is pushed only when its precedence is higher than that
  // of the top entry, so the stack holds at most the bottom entry with 0 and one for each
  // precedence from 1 to 11. A new precedence level needs a larger array.
  entry stack[12];
  int sp = 0;
  auto reduce = [&]() {
    entry& right = stack[sp];
    entry& left = stack[sp - 1];
    // The right operand of && or || is finished, so the skipping started for it ends. This has to
    // come before left.expr.value is overwritten, because the comparison must see the same node as
    // when the counter was raised.
    if (right.op == tree_code::truth_andif_expr) raiseSkip(-(left.expr.value == truthFalseNode()));
    if (right.op == tree_code::truth_orif_expr) raiseSkip(-(left.expr.value == truthTrueNode()));
    tree l = decay_function_value(left.expr.value);
    tree r = decay_function_value(right.expr.value);
    // The parsed codes of both operands go along, so that the type checker can see how each was
    // written. The combined result no longer carries one.
    left.expr.value = parser_binary_op(right.location, right.op, l, tree_code(left.expr.parsed_code), r,
                                       tree_code(right.expr.parsed_code));
    left.expr.parsed_code = kNoCode;
    --sp;
  };
  stack[0] = entry{glsl_parse_unary_expression(p), 0, kNoOperator, 0};
  for (;;) {
    // After a parse error no further operator is read, but the entries already stacked are still
    // reduced below, which also takes back their skip counts.
    if (p->error) break;
    const binary_operator op = binaryOperatorOf(peek(p)->kind);
    if (op.precedence == 0) break;
    // The location is that of the operator itself and is stored with the right operand, since the
    // node is built only at reduction. Reducing on equal precedence gives left grouping: in a - b
    // - c the second minus first reduces a - b.
    const uint32_t location = where(p);
    c_parser_consume_token(p);
    while (op.precedence <= stack[sp].precedence) reduce();
    if (op.code == tree_code::truth_andif_expr || op.code == tree_code::truth_orif_expr) {
      tree& top = stack[sp].expr.value;
      // The left operand is converted to a truth value before the right one is parsed, because
      // only then is it known whether the right one is needed: 0 && x skips x, and 1 || x does
      // too.
      top = c_objc_common_truthvalue_conversion(location, default_conversion(decay_function_value(top)));
      raiseSkip(top == (op.code == tree_code::truth_andif_expr ? truthFalseNode() : truthTrueNode()));
    }
    ++sp;
    stack[sp] = entry{glsl_parse_unary_expression(p), op.precedence, op.code, location};
  }
  while (sp > 0) reduce();
  return stack[0].expr;
}

// ---- Unary expressions and casts.

namespace {
// Handles prefix operators and those parentheses that begin with a type name; everything else,
// including an ordinary parenthesis, goes on to the primary expression. Operands are parsed by
// glsl_parse_unary_expression, so prefix operators nest from right to left: -!a negates the result
// of !a.
glsl_expr unaryExpression(glsl_parser* p) {
  glsl_parser_token* t = peek(p);
  const uint32_t location = t->location;
  switch (t->kind) {
    case kTokOpenParen: {
      if (!c_token_starts_typename(peek2(p))) break;
      c_parser_consume_token(p);
      // The opening parenthesis is gone, so the current token is the type name and the next one
      // decides. In (float)x it closes the parenthesis and this is a cast, while in (vec2(a, b))
      // it opens an argument list and this is an expression.
      if (peek2(p)->kind == kTokCloseParen) {
        // A cast: a one-token type in parentheses.
        if (isEs()) {
          report_compile_error("do not support type cast.\n");
          return errorExpr();
        }
        glsl_parm* typeName = glsl_parse_type_name(p);
        glsl_parser_skip_until_found(p, kTokCloseParen, "expected %<)%>");
        if (!typeName) return errorExpr();
        // A brace after the closing parenthesis makes it a compound literal and not a cast of an
        // operand.
        if (nextIs(p, kTokOpenBrace)) return glsl_expr{glsl_parse_compound_literal(p, typeName), kNoCode};
        // The operand is only a unary expression, so (float)a * b casts a and then multiplies.
        glsl_expr operand = glsl_parse_unary_expression(p);
        return glsl_expr{build_cast_from_type_name(typeName, decay_function_value(operand.value)), kNoCode};
      }
      // A parenthesised expression such as a constructor, optionally
      // followed by a selection.
      glsl_expr inner = glsl_parse_expression(p);
      markParenthesized(inner.value);
      glsl_parser_skip_until_found(p, kTokCloseParen, "expected %<)%>");
      if (nextIs(p, kTokDot)) {
        c_parser_consume_token(p);
        tree name = requireName(p);
        if (!name) return errorExpr();
        return glsl_expr{selectAfterParenthesis(inner.value, name), kNoCode};
      }
      return glsl_expr{inner.value, kNoCode};
    }
    case kTokNot:
    case kTokPlus:
    case kTokMinus:
    case kTokCompl:
    case kTokPlusPlus:
    case kTokMinusMinus: {
      // Unary plus becomes a convert_expr, so it still passes through the type checker and is not
      // simply dropped.
      const tree_code op = t->kind == kTokNot         ? tree_code::truth_not_expr
                           : t->kind == kTokPlus      ? tree_code::convert_expr
                           : t->kind == kTokMinus     ? tree_code::negate_expr
                           : t->kind == kTokCompl     ? tree_code::bit_not_expr
                           : t->kind == kTokPlusPlus  ? tree_code::preincrement_expr
                                                      : tree_code::predecrement_expr;
      c_parser_consume_token(p);
      glsl_expr operand = glsl_parse_unary_expression(p);
      return glsl_expr{parser_unary_op(op, decay_function_value(operand.value), location), kNoCode};
    }
    case kTokAnd: {
      c_parser_consume_token(p);
      glsl_expr operand = glsl_parse_unary_expression(p);
      // The operand is handed over without decay_function_value, unlike in the other prefix cases,
      // so the address is taken of the node as it was parsed.
      return glsl_expr{parser_unary_op(tree_code::addr_expr, operand.value, location), kNoCode};
    }
    case kTokMult: {
      c_parser_consume_token(p);
      glsl_expr operand = glsl_parse_unary_expression(p);
      return glsl_expr{build_indirect_ref(location, decay_function_value(operand.value), "unary *"), kNoCode};
    }
    case kTokAndAnd: {
      // The address of a label.
      c_parser_consume_token(p);
      tree name = requireName(p);
      if (!name) return errorExpr();
      tree label = glsl_lookup_label(name);
      if (!label) return errorExpr();
      return glsl_expr{glsl_label_address_expr(label, location), kNoCode};
    }
    default: break;
  }
  return glsl_parse_primary_expression(p);
}
}  // namespace

// Every unary operator, cast and parenthesis nests one level deeper.
glsl_expr glsl_parse_unary_expression(glsl_parser* p) {
  // The level is left again before returning, so the operands of a long sum do not add up; only
  // operators and parentheses inside one another do.
  if (!glsl_parser_nest_enter(p)) return errorExpr();
  glsl_expr r = unaryExpression(p);
  glsl_parser_nest_leave(p);
  return r;
}

// ---- Primary expressions.

glsl_expr glsl_parse_primary_expression(glsl_parser* p) {
  glsl_parser_token* t = peek(p);
  const uint32_t location = t->location;
  // The value starts as an error node, so a case that reports an error can simply break. The
  // postfix loop still runs afterwards and has to accept that node.
  glsl_expr r{err(), kNoCode};
  // A type name in this position begins a constructor, whose result can then be indexed or
  // swizzled like any other primary expression.
  if (c_token_starts_typename(t)) {
    r.value = sl_parser_matrix_vector_init(p);
    return c_parser_postfix_expression_after_primary(p, r);
  }
  switch (t->kind) {
    case kTokOpenParen: {
      if (peek2(p)->kind == kTokOpenBrace) {
        // A statement expression, inside a function only.
        c_parser_consume_token(p);
        c_parser_consume_token(p);
        compiler_proper_state* st = state();
        // A statement expression needs an open statement list to put its statements in, and there
        // is none outside a function body. The group is then skipped up to its closing brace and
        // parenthesis.
        if (!st || !st->decls.currentStmtList) {
          report_error_at(location, "braced-group within expression allowed only inside a function");
          p->error = 1;
          glsl_parser_skip_until_found(p, kTokCloseBrace, nullptr);
          glsl_parser_skip_until_found(p, kTokCloseParen, nullptr);
          r.value = err();
          break;
        }
        tree list = c_begin_stmt_expr();
        glsl_parse_compound_statement_body(p);
        glsl_parser_skip_until_found(p, kTokCloseParen, "expected %<)%>");
        report_pedwarn_at(location, kOptPedantic, "GLSL forbids braced-groups within expressions");
        r.value = c_finish_stmt_expr(list);
        break;
      }
      c_parser_consume_token(p);
      glsl_expr inner = glsl_parse_expression(p);
      markParenthesized(inner.value);
      glsl_parser_skip_until_found(p, kTokCloseParen, "expected %<)%>");
      r.value = inner.value;
      break;
    }
    case kTokName: {
      if (t->id_kind != 0 || !t->value) {
        glsl_parser_error(p, "expected expression");
        break;
      }
      tree name = t->value;
      c_parser_consume_token(p);
      // The name is consumed first, so that nextIs looks at the token after it and can tell the
      // reference builder whether a call follows.
      tree value = build_identifier_ref(name, nextIs(p, kTokOpenParen), location);
      r.value = constInitializerValue(p, value);
      break;
    }
    case kTokNumber: {
      tree value = t->value;
      c_parser_consume_token(p);
      if (value && code(value) == tree_code::fixed_cst) {
        report_error_at(location, "fixed-point types not supported for this target");
        break;
      }
      // A number token without a value yields an error node, so later steps do not meet a null.
      r.value = value ? value : err();
      break;
    }
    case kTokKeyword:
      if (t->keyword == kRidTrue || t->keyword == kRidFalse) {
        r.value = global_tree(t->keyword == kRidTrue ? kTreeGlobalBooleanTrue : kTreeGlobalBooleanFalse);
        c_parser_consume_token(p);
        break;
      }
      glsl_parser_error(p, "expected expression");
      break;
    default:
      if (isCharKind(t->kind) || isStringKind(t->kind)) {
        r.value = t->value ? t->value : err();
        // Remembers that the operand was written as a string literal; character constants keep
        // kNoCode.
        if (isStringKind(t->kind)) r.parsed_code = codeOf(tree_code::string_cst);
        c_parser_consume_token(p);
        break;
      }
      glsl_parser_error(p, "expected expression");
      break;
  }
  return c_parser_postfix_expression_after_primary(p, r);
}

// ---- Postfix operators.

glsl_expr c_parser_postfix_expression_after_primary(glsl_parser* p, glsl_expr expr) {
  for (;;) {
    glsl_parser_token* t = peek(p);
    const uint32_t location = t->location;
    switch (t->kind) {
      case kTokOpenParen: {
        c_parser_consume_token(p);
        tree node = expr.value;
        tree args = nullptr;
        // An empty argument list keeps args null. The list parser is called only when there is
        // something to read, since it expects at least one expression.
        if (!nextIs(p, kTokCloseParen)) {
          if (!glsl_parser_nest_enter(p)) return errorExpr();
          // The copy is taken before the arguments and put back straight after them, so the call
          // below is built from the callee as it was before they were parsed.
          const bool saved = node && !is_error_mark(node) && pushCallCopy(node);
          args = glsl_parse_expression_list(p, true);
          if (saved) popCallCopy(node);
          glsl_parser_nest_leave(p);
        }
        glsl_parser_skip_until_found(p, kTokCloseParen, "expected %<)%>");
        // In a const initialiser, a function without a builtin class counts as user defined and is
        // reported, though the call is still built.
        if (p->in_const_initializer && node && code(node) == tree_code::function_decl &&
            tree_as<tree_function_decl>(node)->builtin_class == 0)
          report_compile_error("user defined functions do not return const value.");
        // The call is replaced by a product. A vector times the transposed matrix equals the
        // untransposed matrix times the vector, so this gives the usual transformed position.
        if (isFtransform(node)) {
          expr.value = build_binary_op(location, tree_code::mult_expr, builtinVariable("gl_Vertex", location),
                                       builtinVariable("gl_ModelViewProjectionMatrixTranspose", location), 1);
        } else {
          expr.value = build_glsl_function_call(node, args);
          check_disallowed_call(expr.value);
        }
        expr.parsed_code = kNoCode;
        break;
      }
      case kTokOpenSquare: {
        c_parser_consume_token(p);
        if (!glsl_parser_nest_enter(p)) return errorExpr();
        tree index = glsl_parse_expression(p).value;
        glsl_parser_nest_leave(p);
        glsl_parser_skip_until_found(p, kTokCloseSquare, "expected %<]%>");
        tree value = expr.value;
        tree type = value && !is_error_mark(value) ? typeOf(value) : nullptr;
        compiler_proper_state* st = state();
        // Vectors and matrices are matched by type first, so the shader stage test applies only to
        // what is left, such as an input array. An error value has no type here and ends in
        // build_array_ref.
        if (type && code(type) == tree_code::vector_type)
          expr.value = build_vector_ref(value, index, 1, location);
        else if (type && code(type) == tree_code::matrix_type)
          expr.value = build_matrix_ref(value, index);
        else if (st && st->language.glsl_shader_stage == 3 && value && !is_error_mark(value) &&
                 tcommon(value)->storage_qualifier == kGlslStorageIn)
          expr.value = build_vertice_ref(value, index, location);
        else
          expr.value = build_array_ref(value, index, location);
        expr.parsed_code = kNoCode;
        break;
      }
      case kTokPlusPlus:
      case kTokMinusMinus:
        c_parser_consume_token(p);
        expr.value = build_unary_op(location,
                                    t->kind == kTokPlusPlus ? tree_code::postincrement_expr
                                                            : tree_code::postdecrement_expr,
                                    decay_function_value(expr.value), 0);
        expr.parsed_code = kNoCode;
        break;
      case kTokDeref: {
        c_parser_consume_token(p);
        tree value = decay_function_value(expr.value);
        tree name = requireName(p);
        if (!name) return errorExpr();
        // Built as a dereference followed by a member selection, so p->x is treated as (*p).x.
        expr.value = glsl_build_field_ref(build_indirect_ref(location, value, "->"), name);
        expr.parsed_code = kNoCode;
        break;
      }
      case kTokDot: {
        tree value = expr.value;
        tree type = value && !is_error_mark(value) ? typeOf(value) : nullptr;
        glsl_parser_token* after = peek2(p);
        // The word length is tested before the type and while the dot is still the current token,
        // so it is taken as the method for every type and never looked up as a field or swizzle.
        if (after->kind == kTokName && after->value && std::strcmp(identifier_text(after->value), "length") == 0) {
          c_parser_consume_token(p);
          if (type && code(type) == tree_code::array_type) {
            // Only the dot has been consumed so far, because the array routine expects the name
            // itself as the current token.
            expr.value = glsl_parse_array_length(p, value, false);
          } else if (type && (code(type) == tree_code::vector_type || code(type) == tree_code::matrix_type)) {
            c_parser_consume_token(p);
            // Both tokens are checked before either is consumed: the method takes no arguments, so
            // the parentheses must be empty.
            if (!nextIs(p, kTokOpenParen) || peek2(p)->kind != kTokCloseParen) {
              glsl_parser_error(p, "wrong identifier");
              return errorExpr();
            }
            c_parser_consume_token(p);
            c_parser_consume_token(p);
            expr.value = lengthOfShape(value);
          } else {
            // An error value has been reported before, so it gets no second message here.
            if (value && !is_error_mark(value))
              report_compile_error("this type doesn't support .length() usage now");
            return errorExpr();
          }
          expr.parsed_code = kNoCode;
          break;
        }
        if (type && (isScalarType(type) || code(type) == tree_code::vector_type)) {
          c_parser_consume_token(p);
          tree name = requireName(p);
          if (!name) return errorExpr();
          if (code(type) != tree_code::vector_type) {
            expr.value = build_scalar_swizzle(value, name, location);
          } else {
            // The folds are tried in turn, and the ordinary reference is the last resort. An error
            // node is not null, so a bad swizzle stops the search at once and is not parsed a
            // second time.
            tree folded = foldConstructorSwizzle(value, name, p->in_const_initializer);
            if (!folded) folded = foldVectorConstantSwizzle(value, name);
            expr.value = folded ? folded : build_vector_ref(value, name, 0, location);
          }
          expr.parsed_code = kNoCode;
          break;
        }
        c_parser_consume_token(p);
        value = decay_function_value(value);
        tree name = requireName(p);
        if (!name) return errorExpr();
        expr.value = glsl_build_field_ref(value, name);
        expr.parsed_code = kNoCode;
        break;
      }
      default: return expr;
    }
  }
}

// The cells are chained in source order, with last kept so that appending needs no walk. At least
// one expression is always parsed. With convert set, each value goes through decay_function_value
// before it is stored.
tree glsl_parse_expression_list(glsl_parser* p, bool convert) {
  tree head = nullptr, last = nullptr;
  for (;;) {
    tree value = glsl_parse_assignment_expression(p).value;
    if (convert) value = decay_function_value(value);
    tree cell = make_tree_list(nullptr, value);
    if (last) tcommon(last)->chain = cell;
    else head = cell;
    last = cell;
    if (!nextIs(p, kTokComma)) break;
    c_parser_consume_token(p);
  }
  return head;
}

// Called with the name after the dot as the current token. With nested set, an array whose
// elements are arrays is measured by its element type instead of its own.
tree glsl_parse_array_length(glsl_parser* p, tree node, bool nested) {
  if (!nextIs(p, kTokName)) {
    glsl_parser_error(p, "wrong identifier");
    return err();
  }
  c_parser_consume_token(p);
  tree type = typeOf(node);
  if (nested && type && typeOf(type) && code(typeOf(type)) == tree_code::array_type) type = typeOf(type);
  tree domain = type ? ty(type)->values : nullptr;
  // The length comes from the highest index of the array's domain. An array with no domain, or
  // whose upper bound is no integer constant, has no length known here and is reported as an
  // error.
  tree highest = domain ? ty(domain)->max_value : nullptr;
  if (!highest || code(highest) != tree_code::integer_cst || !nextIs(p, kTokOpenParen) ||
      peek2(p)->kind != kTokCloseParen) {
    glsl_parser_error(p, "wrong identifier");
    return err();
  }
  c_parser_consume_token(p);
  c_parser_consume_token(p);
  tree indexType = typeOf(highest);
  // Indexes start at 0, so the length is the highest index plus one: for float a[4] the bound is 3
  // and the result is 4. Both operands are converted to the bound's own type so that the sum can
  // be folded in it.
  return fold_or_build2(tree_code::plus_expr, indexType, glsl_convert(indexType, highest),
                        glsl_convert(indexType, build_int_cst_type(integer_type_node(), 1)));
}
