// Function calls: the overload the argument types select, the argument
// count, each argument converted to its parameter type (a read-only value
// never reaches an out or inout parameter), and the folded call.
#include <cstdint>
#include <cstring>

#include "fe/builtins.h"
#include "fe/fold_const.h"
#include "fe/front_end.h"
#include "fe/glsl_decl.h"
#include "fe/glsl_typeck.h"
#include "fe/glsl_types.h"
#include "fe/langhooks.h"
#include "fe/thread_record.h"
#include "fe/tree.h"
#include "sl_Glsl_Typeck_common.h"

namespace {

using namespace glsl_typeck_common;

// Notes a call of one of the unit's own functions from the function being
// defined.
void noteUserCall(tree fundecl) {
  // Adds one edge to the call list that glsl_check_recursion walks. Calls of built-in functions
  // and calls outside any function add nothing, and a failed allocation drops the edge silently.
  compiler_proper_state* st = current_compiler_proper_state();
  compiler_glsl_build_band* b = glsl_build_band();
  if (!st || !b || !fundecl || code(fundecl) != tree_code::function_decl) return;
  if (tree_as<tree_function_decl>(fundecl)->builtin_class != 0) return;
  tree caller = st->decls.currentFunction;
  if (!caller || code(caller) != tree_code::function_decl) return;
  auto* e = static_cast<glsl_call_edge*>(gc_alloc_cleared_object(sizeof(glsl_call_edge)));
  if (!e) return;
  // Caller and callee are kept as name nodes, which is what the walk later compares. The callee is
  // the overload already chosen, so its name is that overload's.
  e->caller = tree_decl_name(caller);
  e->callee = tree_decl_name(fundecl);
  e->location = here();
  // New edges go to the front, so the list runs from the latest call to the earliest. The count is
  // kept in step because the walk sizes its arrays from it.
  e->next = b->userCalls;
  b->userCalls = e;
  ++b->userCallCount;
}

// The name a function is written with: its overload name up to the
// source-name length.
const char* sourceNameOf(tree name) {
  const char* text = name ? identifier_text(name) : nullptr;
  if (!text) return "";
  const uint32_t length = tree_as<tree_identifier>(name)->entry.sourceNameLength;
  // A length of zero, or one that covers the whole text, means there is nothing to cut, and the
  // identifier's own text is returned without a copy.
  if (length == 0 || length >= std::strlen(text)) return text;
  // The extra byte comes back cleared and ends the string, so only the characters themselves are
  // copied. With a recorded length of 3, the first three characters are returned.
  char* copy = static_cast<char*>(gc_alloc_cleared_object(length + 1));
  if (!copy) return text;
  std::memcpy(copy, text, length);
  return copy;
}

// A type without a size cannot receive an argument. convert_arguments reports such a parameter and
// does not try to convert to it.
bool isComplete(tree type) { return type && tree_as<tree_type>(type)->size != nullptr; }
// A const variable, a read-only location or a value of a const type.
bool isReadOnly(tree e) {
  if (tcommon(e)->readonly) return true;
  tree type = typeOf(e);
  return type && (type_qualifier_set(type) & kQualConst);
}
// Serves both a callee that is no function and a call for which no overload was found, hence the
// two messages.
void notCalled(tree f) {
  report_compile_error("Called object %qE is not a function", f);
  report_compile_error("or parameter type miss-matching to function %qE", f);
}

}  // namespace

// An integer constant, or an integer vector of constants; a read-only
// variable stands for its constant initial value. A component outside
// -8..7, which the four bits of a packed texel offset cannot hold, clears
// inRange.
static bool integerConstant(tree value, bool* inRange) {
  // The result says whether the value is constant, and inRange whether its components fit. inRange
  // is only ever cleared, so the caller must set it to true first.
  value = value ? strip_nops(value) : nullptr;
  if (!value || is_error_mark(value)) return false;
  if (code(value) == tree_code::integer_cst) {
    const int64_t v = int_cst_value(value);
    if (v < -8 || v > 7) *inRange = false;
    return true;
  }
  if (code(value) == tree_code::var_decl) {
    tree initial = tree_as<tree_decl_common>(value)->initial;
    // The variable must be read-only and have an initial value. An initial value that is itself
    // directly a variable is refused.
    return tcommon(value)->readonly && initial && code(initial) != tree_code::var_decl &&
           integerConstant(initial, inRange);
  }
  if (code(value) == tree_code::vector_cst) {
    for (tree e = tree_as<tree_vector>(value)->elements; e; e = tcommon(e)->chain)
      if (!integerConstant(tree_as<tree_list>(e)->value, inRange)) return false;
    return true;
  }
  if (code(value) != tree_code::constructor) return false;
  const vec_header* elts = tree_as<tree_constructor>(value)->elements;
  const uint32_t count = elts ? elts->count : 0;
  const auto* e = elts ? reinterpret_cast<const constructor_elt*>(elts + 1) : nullptr;
  for (uint32_t i = 0; i < count; ++i)
    if (!integerConstant(e[i].value, inRange)) return false;
  // An empty constructor has no component to use and does not count as constant.
  return count > 0;
}

// A constant offset as the packing of the offsets reads it: an integer
// constant, or a constructor of integer constants. Constant variables give
// their values (a local one loses its initializer to its declaration) and a
// vector constant its elements; a constructor of constants is kept as it is.
static tree offsetValue(tree value) {
  // Runs on values integerConstant has accepted. That is why a variable's initial value and the
  // elements are used without a null test.
  tree v = strip_nops(value);
  if (code(v) == tree_code::var_decl) return offsetValue(tree_as<tree_decl_common>(v)->initial);
  if (code(v) != tree_code::vector_cst && code(v) != tree_code::constructor) return v;
  tree elements[4] = {};
  uint32_t count = 0;
  // Stays true only for a constructor in which no element was replaced. For ivec2(k, 1) with a
  // constant k of 2, the first element changes from k to 2, so a new constructor {2, 1} is made;
  // ivec2(2, 1) is returned as the same node.
  bool asWritten = code(v) == tree_code::constructor;
  if (code(v) == tree_code::vector_cst) {
    for (tree e = tree_as<tree_vector>(v)->elements; e && count < 4; e = tcommon(e)->chain)
      elements[count++] = offsetValue(tree_as<tree_list>(e)->value);
  } else {
    const vec_header* elts = tree_as<tree_constructor>(v)->elements;
    const auto* e = elts ? reinterpret_cast<const constructor_elt*>(elts + 1) : nullptr;
    for (uint32_t i = 0; e && i < elts->count && count < 4; ++i) {
      elements[count] = offsetValue(e[i].value);
      asWritten = asWritten && elements[count] == e[i].value;
      ++count;
    }
  }
  if (asWritten) return v;
  // If the list or the node cannot be made, the value goes back as it was.
  vec_header* list = vec_gc_obj_reserve_exact(nullptr, int32_t(count), sizeof(vec_header), sizeof(constructor_elt));
  if (!list) return v;
  auto* slot = reinterpret_cast<constructor_elt*>(list + 1);
  for (uint32_t i = 0; i < count; ++i) slot[i] = constructor_elt{nullptr, elements[i]};
  list->count = count;
  tree c = make_constructor_node(typeOf(v), list);
  if (!c || is_error_mark(c)) return v;
  tcommon(c)->constant = 1;
  return c;
}

// Returns the number of converted arguments, or -1 after a failure, and hands the array out
// through out. A parameter list that ends in a void entry is closed. One that ends without it
// accepts further arguments, which get the default conversions.
int32_t convert_arguments(tree types, tree args, tree function, tree fundecl, tree** out) {
  const int32_t total = list_length(args);
  tree* argv = total ? static_cast<tree*>(gc_alloc_cleared_array(size_t(total), sizeof(tree))) : nullptr;
  if (out) *out = argv;
  // Without arguments the array is null and that is no failure. Only a null array for a non-empty
  // list is.
  if (total && !argv) return -1;
  compiler_glsl_type_table* tt = glsl_type_table();
  tree p = types;
  tree named = fundecl ? fundecl : function;  // what the count messages name
  int32_t n = 0;
  bool failed = false, tooMany = false;
  for (tree a = args; a; a = tcommon(a)->chain) {
    const int32_t number = n + 1;
    tree type = p ? tree_as<tree_list>(p)->value : nullptr;
    // Reaching the void entry with an argument still in hand means one too many: for a list of
    // float then void, the second argument stops here. The rest are left out, and the count so far
    // is returned.
    if (type && isVoid(type)) {
      report_compile_error("too many arguments to function %qE", named);
      tooMany = true;
      break;
    }
    tree value = stripTypeNops(tree_as<tree_list>(a)->value);
    value = require_complete_value(value);
    tree converted;
    if (!value || is_error_mark(value)) {
      converted = err();
    } else if (!type) {
      // An argument with no matching parameter takes the C default promotions: a real type
      // narrower than double is widened to double, and anything else goes through
      // default_conversion.
      tree vt = typeOf(value);
      if (code(vt) == tree_code::real_type && tt && tt->glsl_type_double &&
          tree_as<tree_type>(vt)->precision < tree_as<tree_type>(tt->glsl_type_double)->precision)
        converted = glsl_convert(tt->glsl_type_double, value);
      else
        converted = default_conversion(value);
    } else if (!isComplete(type) || is_error_mark(type)) {
      report_compile_error("type of formal parameter %d is incomplete", number);
      converted = value;
    } else {
      // Read-only values are tested first, then shader inputs, then lvalues, so an argument
      // failing several tests gets the earliest message. Each of these ends the whole conversion
      // at once.
      if ((type_qualifier_set(type) & (kGlslQualOut | kGlslQualInout)) && isReadOnly(value)) {
        report_compile_error("argument with in and inout could not assign with const variable.");
        return -1;
      }
      // An out or inout parameter writes its argument back: the argument
      // must designate an object.
      if ((type_qualifier_set(type) & (kGlslQualOut | kGlslQualInout)) && glsl_writes_shader_input(value)) {
        report_compile_error("varying type could not be writed!\n");
        return -1;
      }
      // Catches an argument such as a + b, which has no object for the result to be written back
      // to.
      if ((type_qualifier_set(type) & (kGlslQualOut | kGlslQualInout)) && !expr_is_lvalue(value)) {
        report_compile_error("argument %d of %qs must be an lvalue for an out or inout parameter", number,
                             fundecl && tree_decl_name(fundecl) ? lhd_decl_printable_name(fundecl, 2) : "the function");
        return -1;
      }
      converted = convert_for_assignment(type, value, kConvArgument, fundecl, function, number);
    }
    // A failed conversion is only noted, so the remaining arguments are still checked and reported
    // in the same pass.
    if (!converted || is_error_mark(converted)) failed = true;
    argv[n++] = converted;
    if (p) p = tcommon(p)->chain;
  }
  // Parameters left over, other than the closing void, mean too few arguments. An empty type list
  // demands nothing, and a call already reported for too many is not examined again.
  if (!tooMany && types && p && !isVoid(tree_as<tree_list>(p)->value)) {
    report_compile_error("too few arguments to function %qE", named);
    return -1;
  }
  return failed ? -1 : n;
}

tree build_glsl_function_call(tree function, tree args) {
  if (!function || is_error_mark(function)) return err();
  // An argument already in error ends the call silently, before the choice of overload could add a
  // misleading message about parameter types.
  for (tree a = args; a; a = tcommon(a)->chain)
    if (!tree_as<tree_list>(a)->value || is_error_mark(tree_as<tree_list>(a)->value)) return err();
  function = stripTypeNops(function);
  tree fundecl = nullptr;
  const char* chosenName = nullptr;
  if (code(function) == tree_code::function_decl) {
    // The declaration passed in serves for its name. The overload chosen from the argument types
    // replaces it, and everything below uses that one.
    tree chosen = build_overload_function_name(function, args);
    if (!chosen || is_error_mark(chosen) || code(chosen) != tree_code::function_decl) {
      notCalled(function);
      return err();
    }
    function = fundecl = chosen;
    tree name = tree_decl_name(chosen);
    chosenName = name ? identifier_text(name) : nullptr;
  } else {
    // A call through an address: the declaration behind it, if any.
    tree inner = strip_nops(function);
    if (inner && code(inner) == tree_code::addr_expr && tree_operand(inner, 0) &&
        code(tree_operand(inner, 0)) == tree_code::function_decl)
      fundecl = tree_operand(inner, 0);
  }
  tree fntype = typeOf(function);
  if (!fntype || is_error_mark(fntype)) return err();
  if (code(fntype) == tree_code::function_type) {
    // Plain functions become pointers here, so direct calls and calls through an address meet the
    // same type test below.
    function = function_to_pointer_conversion(function);
    if (!function || is_error_mark(function)) return err();
    fntype = typeOf(function);
  }
  if (code(fntype) != tree_code::pointer_type || !typeOf(fntype) ||
      code(typeOf(fntype)) != tree_code::function_type) {
    notCalled(function);
    return err();
  }
  fntype = typeOf(fntype);
  // On a function declaration the volatile flag marks one that does not return.
  if (fundecl && tcommon(fundecl)->volatile_flag)
    if (compiler_glsl_build_band* b = glsl_build_band()) b->calledNoreturn = 1;

  tree* argv = nullptr;
  const int32_t n = convert_arguments(tree_as<tree_type>(fntype)->values, args, function, fundecl, &argv);
  if (n < 0) return err();
  tree result = typeOf(fntype);
  // A texture offset is used as written: it must be an integer constant
  // that the sampling words' offset fields hold.
  if (const int32_t at = glsl_builtin_offset_argument(fundecl, n); at > 0) {
    // The two checks are reported apart. An offset of ivec2(8, 0) is constant but out of range,
    // while one read from a uniform is not constant at all. Both -8 and 7 are accepted.
    bool inRange = true;
    if (!integerConstant(argv[at], &inRange)) {
      report_compile_error("texture offset of %qD must be an integer constant expression", fundecl);
      return err();
    }
    if (!inRange) {
      report_compile_error("texture offset of %qD must lie between -8 and 7", fundecl);
      return err();
    }
    // Replaces the argument in place before the call is folded, so the call node carries the
    // constants and not the variables that held them.
    argv[at] = offsetValue(argv[at]);
  }

  // A call through a type the declaration does not have.
  if (fundecl && !glsl_type_compare(fntype, typeOf(fundecl))) {
    report_warning(0, "function called through a non-compatible type");
    report_note_at(here(), "if this code is reached, the program will abort");
    // The call is replaced by its arguments chained as comma expressions, so their side effects
    // are kept. Two arguments a and b give ((a, b), 0), with the zero converted to the result
    // type; a void result omits the zero.
    tree value = nullptr;
    for (int32_t i = 0; i < n; ++i)
      value = value ? build2_stat(tree_code::compound_expr, typeOf(argv[i]), value, argv[i]) : argv[i];
    if (isVoid(result)) return value ? value : make_empty_statement();
    tree zero = fold_convert(result, global_tree(kTreeGlobalIntegerZero));
    return value ? build2_stat(tree_code::compound_expr, result, value, zero) : zero;
  }

  tree call;
  compiler_glsl_build_band* b = glsl_build_band();
  if (b && b->init && glsl_init_requires_constant()) {
    // Where the initializer has to be constant, the call is folded under the initializer rules.
    call = fold_call_array_initializer(result, function, n, argv);
    const bool constant = call && (tree_code_class_of(code(call)) == tree_code_class::constant || tcommon(call)->constant);
    // Only a "__builtin_" function that folded to a constant passes quietly. A user function draws
    // the diagnostic even if its call folded.
    if (!(constant && chosenName && std::strncmp(chosenName, "__builtin_", 10) == 0))
      report_init_pedwarn(here(), kOptPedantic, "initializer element is not constant");
  } else {
    call = fold_call_array(result, function, n, argv);
  }
  if (!call) return err();
  // Recorded only once the call has been built, so calls refused above leave no edge behind.
  noteUserCall(fundecl);
  // A void call has no value to complete, so it returns before require_complete_value.
  if (isVoid(typeOf(call))) return call;
  return require_complete_value(call);
}

bool glsl_check_recursion() {
  compiler_glsl_build_band* b = glsl_build_band();
  // Looks for cycles among the calls recorded by noteUserCall and reports the call that closes
  // each one it meets. It needs the edges of the whole unit, since a cycle may close in a function
  // defined later.
  if (!b || !b->userCalls) return false;
  // The functions that make calls, and each one's state in a depth-first
  // walk: 0 not seen, 1 on the walk's path, 2 done.
  const int32_t n = b->userCallCount;
  // Every node is the caller of at least one edge, so the number of edges is enough room for all
  // four arrays.
  tree* nodes = static_cast<tree*>(gc_alloc_cleared_object(sizeof(tree) * size_t(n)));
  uint8_t* state = static_cast<uint8_t*>(gc_alloc_cleared_object(size_t(n)));
  glsl_call_edge** next = static_cast<glsl_call_edge**>(gc_alloc_cleared_object(sizeof(glsl_call_edge*) * size_t(n)));
  int32_t* path = static_cast<int32_t*>(gc_alloc_cleared_object(sizeof(int32_t) * size_t(n)));
  if (!nodes || !state || !next || !path) return false;
  int32_t count = 0;
  auto indexOf = [&](tree name) {
    for (int32_t i = 0; i < count; ++i)
      if (nodes[i] == name) return i;
    return -1;
  };
  // Oldest call first, so that reports follow the source.
  glsl_call_edge* ordered = nullptr;
  // Reverses the list in place by moving each edge to the front of the new one.
  for (glsl_call_edge* e = b->userCalls; e;) {
    glsl_call_edge* later = e->next;
    e->next = ordered;
    ordered = e;
    e = later;
  }
  // The old head is now the last edge, so the new head must be stored or the band would lose the
  // rest of the list.
  b->userCalls = ordered;
  // Only callers become nodes. A function that makes no recorded call cannot lie on a cycle.
  for (glsl_call_edge* e = ordered; e; e = e->next)
    if (indexOf(e->caller) < 0 && count < n) nodes[count++] = e->caller;
  auto firstCallOf = [&](int32_t i) {
    glsl_call_edge* e = ordered;
    while (e && e->caller != nodes[i]) e = e->next;
    return e;
  };
  auto nextCallOf = [&](int32_t i, glsl_call_edge* after) {
    glsl_call_edge* e = after->next;
    while (e && e->caller != nodes[i]) e = e->next;
    return e;
  };
  bool found = false;
  // Starting from each function not yet seen covers groups of functions that do not call one
  // another.
  for (int32_t root = 0; root < count; ++root) {
    if (state[root]) continue;
    int32_t depth = 0;
    path[depth++] = root;
    state[root] = 1;
    next[root] = firstCallOf(root);
    // An explicit stack takes the place of recursion. Each function is pushed at most once, when
    // its state leaves 0, so the path array cannot overflow.
    while (depth > 0) {
      const int32_t top = path[depth - 1];
      glsl_call_edge* e = next[top];
      if (!e) {
        // Done means that all its calls were followed. A later call to it then closes no cycle, so
        // two callers sharing one helper are not reported.
        state[top] = 2;
        --depth;
        continue;
      }
      // The cursor moves on before the callee is entered. Otherwise, on returning to this
      // function, the walk would take the same call again.
      next[top] = nextCallOf(top, e);
      const int32_t callee = indexOf(e->callee);
      if (callee < 0) continue;  // calls nothing of the unit
      // The callee is still on the path, so this call leads back to it. If a calls b and b calls
      // a, the walk goes a, b and reports the call in b; a function calling itself is caught the
      // same way.
      if (state[callee] == 1) {
        report_error_at(e->location, "recursive call of %qs: GLSL does not allow recursion",
                        sourceNameOf(e->callee));
        // The walk goes on after a report, so further cycles get their own messages in the same
        // pass.
        found = true;
      } else if (state[callee] == 0) {
        state[callee] = 1;
        next[callee] = firstCallOf(callee);
        path[depth++] = callee;
      }
    }
  }
  return found;
}
