// The postfix accesses of expressions: vector subscripts and swizzles,
// matrix columns, array elements, per-vertex inputs, struct and block
// members, swizzles of scalars, pointer dereferences, and the reference to
// a named declaration.
#include <cstring>
#include <utility>

#include "fe/fold_const.h"
#include "fe/front_end.h"
#include "fe/glsl_decl.h"
#include "fe/glsl_typeck.h"
#include "fe/glsl_types.h"
#include "fe/machine_mode.h"
#include "fe/thread_record.h"
#include "fe/tree.h"
#include "sl_Glsl_Typeck_common.h"

namespace {

using namespace glsl_typeck_common;

// Both build_vector_ref and parse_swizzle report with this text, so a subscript past the end and a
// letter past the end read alike.
constexpr const char* kVectorRange = "Vector subscript excess the vector range";

// Enumeration and boolean subscripts pass here because integerSubscript and build_array_ref
// convert them afterwards. Both test the type again after the conversion.
bool indexCode(tree type) {
  const tree_code c = code(type);
  return c == tree_code::enumeral_type || c == tree_code::boolean_type || c == tree_code::integer_type;
}
// A subscript after the default conversion; the error node, with the
// message of a vector's or an array's subscript, when it is no integer.
tree integerSubscript(tree x, bool vector) {
  // The flag only picks the wording. The test and the conversion are the same for vectors and
  // arrays.
  const char* message =
      vector ? "vector array formed subscript is not an integer" : "array subscript is not an integer";
  // A type that fails the first test and one that does not become an integer after
  // default_conversion both fall through to the one report below. An error from the conversion
  // itself returns without a second message.
  if (indexCode(typeOf(x))) {
    x = default_conversion(x);
    if (isErr(x)) return err();
    if (code(typeOf(x)) == tree_code::integer_type) return x;
  }
  report_compile_error(message);
  return err();
}
// Reads the low word alone, so the value must already be known to be small. build_vector_ref calls
// it only after atLeast has refused constants with a non-zero high word.
int64_t cstLow(tree c) { return int64_t(tree_as<tree_int_cst>(c)->low); }
// Whether an integer constant, read as unsigned, is at least the bound.
bool atLeast(tree c, uint64_t bound) {
  const tree_int_cst* k = tree_as<tree_int_cst>(c);
  // A negative constant has a non-zero high word, so it counts as at least any bound. With a bound
  // of 3, the values 3 and -1 are both refused and 2 passes.
  return k->high != 0 || k->low >= bound;
}
tree intConst(int64_t v) {
  // Falls back to the generic integer node while the type table, or its int entry, is not set up.
  compiler_glsl_type_table* t = glsl_type_table();
  return build_int_cst_type(t && t->glsl_type_int ? t->glsl_type_int : integer_type_node(), v);
}

// The read-only, volatile and side-effect flags a reference takes from its
// object's type.
tree referenceFlags(tree ref, tree object) {
  if (isErr(ref)) return ref;
  tree ot = typeOf(object);
  if (tcommon(ot)->readonly) tcommon(ref)->readonly = 1;
  // A volatile object also sets side_effects, so that a reference whose value goes unused is still
  // treated as an access.
  if (tcommon(ot)->volatile_flag) {
    tcommon(ref)->volatile_flag = 1;
    tcommon(ref)->side_effects = 1;
  }
  return ref;
}

// The register variable under member references, for the pedantic warning.
void warnRegisterSubscript(tree object) {
  if (!pedantic()) return;
  while (object && code(object) == tree_code::component_ref) object = tree_operand(object, 0);
  // The loop above has walked from something like s.a.b down to s, since the register flag sits on
  // the variable's declaration and not on the member references.
  if (object && code(object) == tree_code::var_decl && (tree_as<tree_decl_common>(object)->flags2 & kDeclRegister))
    report_pedwarn_at(current_compiler_proper_state()->diagnostics.inputLocation, kOptPedantic,
                      "GLSL forbids subscripting %<register%> array");
}

// The front end's vector type of n components of an element kind.
tree vectorOf(tree element, uint32_t n) {
  compiler_proper_state* st = state();
  compiler_glsl_type_table* t = glsl_type_table();
  // Gives null and not the error node. swizzleType and build_scalar_swizzle test for null and turn
  // it into the error node themselves.
  if (!st || !t) return nullptr;
  const compiler_glsl_type_slots& g = st->trees.glslTypes;
  // The slots of one element kind lie in a row for sizes 2, 3 and 4, so the size minus 2 is the
  // offset from the first. Clamping keeps the index inside that row: n = 3 reads the slot one past
  // kGlslVec2.
  const uint32_t k = n < 2 ? 2 : n > 4 ? 4 : n;
  // The main variant drops qualifiers, so a const float element finds the same slot as a plain
  // float.
  tree e = ty(element)->main_variant ? ty(element)->main_variant : element;
  if (code(e) == tree_code::real_type)
    return ty(e)->mode == DFmode ? g.vectors[kGlslDvec2 + k - 2] : g.vectors[kGlslVec2 + k - 2];
  if (code(e) == tree_code::integer_type)
    return tcommon(e)->unsigned_flag ? g.vectors[kGlslUvec2 + k - 2] : g.vectors[kGlslIvec2 + k - 2];
  // An element that is neither real nor integer takes the boolean vectors.
  return g.vectors[kGlslBvec2 + k - 2];
}

// A swizzle result: the element for one letter, else the vector of that
// many components, qualified like the swizzled vector.
tree swizzleType(tree vectorType, uint32_t n) {
  tree element = typeOf(vectorType);
  // One letter gives the bare element type and not a vector of one, for which vectorOf has no slot
  // and would answer with two components.
  tree r = n == 1 ? element : vectorOf(element, n);
  if (!r) return err();
  // The table holds unqualified types, so the qualifiers of the swizzled vector are put back here.
  // Without this a swizzle of a const vector would have a type that looks writable.
  const int32_t quals = type_qualifier_set(vectorType);
  return quals ? build_qualified_glsl_type(r, quals) : r;
}

// The component a swizzle letter selects, or -1.
int letterComponent(char letter, uint32_t count) {
  // The first letter of each set is component 0 and is accepted whatever the count is. The loops
  // below therefore start at 1.
  if (letter == 'x' || letter == 'r' || letter == 's') return 0;
  static constexpr const char* kSets[3] = {"xyzw", "rgba", "stpq"};
  // A letter counts only below the vector's own size. With count 3, 'b' gives 2 while 'a' and 'w'
  // give -1; with count 2, 'b' gives -1 as well.
  for (const char* set : kSets)
    for (uint32_t k = 1; k < count && k < 4; ++k)
      if (set[k] == letter) return int(k);
  return -1;
}

// Subscripts and swizzles share the vector_ref code, with operands for the vector, the selector or
// index, and the number of components. This test accepts both, and isSubscriptNode tells them
// apart.
bool isSwizzleNode(tree e) { return e && code(e) == tree_code::vector_ref; }
// A third operand of one marks a single component. A one-letter swizzle also carries one there,
// and since its selector is then just the component number, it has the same form as a constant
// subscript.
bool isSubscriptNode(tree e) {
  return isSwizzleNode(e) && tree_operand(e, 2) && tree_is_integer_one(tree_operand(e, 2));
}

// The flags go on before fold, which may answer with a different node, and the location goes on
// last, to whichever node remains. The object passed in must be the one the reference was built
// over, because its type supplies the flags.
tree finishReference(tree ref, tree object, uint32_t location) {
  ref = referenceFlags(ref, object);
  ref = fold(ref);
  ref = require_complete_value(ref);
  if (!isErr(ref)) set_expr_location_if_expr(ref, location);
  return ref;
}

}  // namespace

// ---- Vectors.

tree parse_swizzle(tree name, uint32_t count, tree inner) {
  // The letter sets name four components, so a larger vector cannot be swizzled at all.
  if (count > 4) {
    report_compile_error("Vector component can't be accessed using.xyzw with more than 4 components");
    return err();
  }
  const char* letters = identifier_text(name);
  const size_t n = letters ? std::strlen(letters) : 0;
  // The selector holds four 4-bit fields and the result types stop at four
  // components.
  if (n == 0 || n > 4) {
    report_compile_error("wrong vector size");
    return err();
  }
  // The selector 0x3210 is the identity: field k holds k, so without an inner swizzle each letter
  // maps to its own component.
  const uint64_t old = inner ? tree_as<tree_int_cst>(tree_operand(inner, 1))->low : 0x3210u;
  // The first letter goes into the lowest four bits. On a plain vector ".wzy" gives 3, 2 and 1,
  // packed as 0x123.
  uint64_t selector = 0;
  for (size_t j = 0; j < n; ++j) {
    const int c = letterComponent(letters[j], count);
    if (c < 0) {
      report_compile_error(kVectorRange);
      return err();
    }
    // Through an inner swizzle, the letter names a field of its selector.
    const uint64_t component = (old >> (4 * c)) & 15u;
    // Composition example: ".zx" over an inner ".wzy", whose selector is 0x123. The letter z reads
    // field 2, which is 1, and x reads field 0, which is 3, so the result is 0x31, the same as
    // ".yw" on the inner vector's object.
    selector |= component << (4 * j);
  }
  return intConst(int64_t(selector));
}

// A non-zero subscript makes x an index expression; zero makes it the identifier holding the
// swizzle letters. Either way the result is a vector_ref. A constant index or a swizzle applied to
// another swizzle is composed with it, so those nodes do not nest.
tree build_vector_ref(tree v, tree x, int32_t subscript, uint32_t location) {
  // A zero location stands for the current input position.
  if (!location) location = state() ? state()->diagnostics.inputLocation : 0;
  if (isErr(v) || isErr(typeOf(v)) || isErr(x)) return err();
  tree vt = typeOf(v);
  const uint32_t count = ty(vt)->precision;
  if (subscript) {
    // Only an index has its type checked. In the swizzle case x is an identifier, which is not an
    // expression with a value type.
    if (isErr(typeOf(x))) return err();
    x = integerSubscript(x, true);
    if (isErr(x)) return err();
    const bool constant = code(x) == tree_code::integer_cst;
    // The range is checked for constants alone. A run-time index goes into the node unchecked.
    if (constant && atLeast(x, count)) {
      report_compile_error(kVectorRange);
      return err();
    }
    warnRegisterSubscript(v);
    tree element = swizzleType(vt, 1);
    if (isErr(element)) return err();
    if (constant && isSwizzleNode(v) && !isSubscriptNode(v)) {
      // A component of a swizzle: the index picks a field of its selector,
      // in a new node over the swizzled vector.
      const uint64_t sel = tree_as<tree_int_cst>(tree_operand(v, 1))->low;
      // For v.wzy[1] the selector is 0x123, and shifting it by four bits leaves 2 in the low
      // field, so the reference is to component z of v.
      const int64_t component = int64_t((sel >> (4 * cstLow(x))) & 15u);
      tree ref = build3_stat(tree_code::vector_ref, element, tree_operand(v, 0), intConst(component), intConst(1));
      return finishReference(ref, tree_operand(v, 0), location);
    }
    // A constant index is rebuilt in the front end's int type, so a selector operand has the same
    // type whether the source wrote a signed or an unsigned constant.
    tree index = constant ? intConst(cstLow(x)) : x;
    tree ref = build3_stat(tree_code::vector_ref, element, v, index, intConst(1));
    return finishReference(ref, v, location);
  }
  if (code(x) != tree_code::identifier_node) {
    report_compile_error("Dot vector ref is not an identifier");
    return err();
  }
  // A swizzle of a swizzle composes the two selectors over the inner
  // vector; the inner node is left as it is for the trees that share it.
  tree inner = isSwizzleNode(v) && !isSubscriptNode(v) && code(tree_operand(v, 1)) == tree_code::integer_cst ? v : nullptr;
  // The count is that of the vector being swizzled, which may be an inner swizzle's result. After
  // ".xy" only two components remain, so a following ".z" is refused even if the underlying vector
  // has four.
  tree selector = parse_swizzle(x, count, inner);
  if (isErr(selector)) return err();
  // The length is known to lie between 1 and 4 here, because parse_swizzle has refused missing,
  // empty and longer names.
  const uint32_t n = uint32_t(std::strlen(identifier_text(x)));
  tree type = swizzleType(vt, n);
  if (isErr(type)) return err();
  // The new node skips the inner swizzle and refers to its vector directly, which is correct
  // because the selector has already been mapped through the inner one.
  tree object = inner ? tree_operand(inner, 0) : v;
  tree ref = build3_stat(tree_code::vector_ref, type, object, selector, intConst(n));
  return finishReference(ref, object, location);
}

// ---- Matrices, arrays and per-vertex inputs.

tree build_matrix_ref(tree m, tree x) {
  if (isErr(m) || isErr(typeOf(m)) || isErr(x) || isErr(typeOf(x))) return err();
  // Only a true integer type passes. Booleans and enumerations, which integerSubscript would
  // convert for a vector, are refused here, and the index is used without conversion.
  if (!indexCode(typeOf(x)) || code(typeOf(x)) != tree_code::integer_type) {
    report_compile_error("matrix indexed subscript is not an integer");
    return err();
  }
  tree mt = typeOf(m);
  // The precision of the matrix type serves as the bound on the index, as it does for vectors. A
  // run-time index is not checked.
  if (code(x) == tree_code::integer_cst && atLeast(x, ty(mt)->precision)) {
    report_compile_error("matrix subscript excess the vector range");
    return err();
  }
  tree ref = build2_stat(tree_code::matrix_ref, typeOf(mt), m, x);
  return finishReference(ref, m, state() ? state()->diagnostics.inputLocation : 0);
}

// Handles arrays and pointers, with the operands in either order as in C. A pointer becomes an
// addition and a dereference; an array becomes an array_ref after the constant index has been
// checked against its bound.
tree build_array_ref(tree a, tree x, uint32_t location) {
  if (!location) location = state() ? state()->diagnostics.inputLocation : 0;
  if (isErr(a) || isErr(x) || isErr(typeOf(a)) || isErr(typeOf(x))) return err();
  auto arrayLike = [](tree e) {
    const tree_code c = code(typeOf(e));
    return c == tree_code::array_type || c == tree_code::pointer_type;
  };
  bool swapped = false;
  if (!arrayLike(a)) {
    if (!arrayLike(x)) {
      report_compile_error("subscripted value is neither array nor pointer");
      return err();
    }
    // Accepts the C form i[a] by exchanging the operands. From here on, a is the array or pointer
    // and x the index.
    std::swap(a, x);
    swapped = true;
  }
  // Tested before the conversion, so a floating-point subscript is refused with the array message.
  if (!indexCode(typeOf(x))) {
    report_compile_error("array subscript is not an integer");
    return err();
  }
  tree at = typeOf(a);
  if (code(at) == tree_code::pointer_type && typeOf(at) && code(typeOf(at)) == tree_code::function_type) {
    report_compile_error("subscripted value is pointer to function");
    return err();
  }
  // Has to see the subscript before default_conversion, which can replace its type with a promoted
  // one. It is skipped when the operands were exchanged.
  if (!swapped) glsl_warn_char_subscript(x);
  x = default_conversion(x);
  if (isErr(x)) return err();
  if (code(typeOf(x)) != tree_code::integer_type) {
    report_compile_error("array subscript is not an integer");
    return err();
  }
  if (code(at) == tree_code::pointer_type)
    return build_indirect_ref(location, build_binary_op(location, tree_code::plus_expr, a, x, 0), "array indexing");

  // For an array type, values holds the index domain, whose max_value is the last valid index and
  // not the length. Either may be absent, and then no bound is checked here.
  tree domain = ty(at)->values;
  tree max = domain ? ty(domain)->max_value : nullptr;
  const bool constant = code(x) == tree_code::integer_cst;
  if (constant && max && code(max) == tree_code::integer_cst) {
    const tree_int_cst* k = tree_as<tree_int_cst>(x);
    const tree_int_cst* mx = tree_as<tree_int_cst>(max);
    // The two words are compared as one unsigned number. For four elements the maximum is 3, so 3
    // is within and 4 is not. A negative index has a negative high word, which becomes huge as
    // unsigned and lands outside.
    const bool within = uint64_t(k->high) < uint64_t(mx->high) ||
                        (k->high == mx->high && k->low <= mx->low);
    if (!within) {
      // Both failures arrive at the same test, so the sign of the high word selects the message.
      report_compile_error(k->high < 0 ? "index of array should not be negative"
                                       : "index of array greater than the size of the array");
      return err();
    }
  }
  tree element = typeOf(at);
  tree elementSize = element ? ty(element)->size : nullptr;
  // The domain is tested for null before int_cst_fits_type_p uses it. An array without a domain
  // counts as not fitting and takes the addressable path below.
  const bool fits = constant && domain && int_cst_fits_type_p(x, domain);
  // Unless the element is fixed at compile time, by a constant index within the domain and a
  // constant element size, the array must be addressable so that the element can be located at run
  // time.
  if (!constant || !elementSize || code(elementSize) != tree_code::integer_cst || !fits)
    if (!glsl_mark_addressable(a)) return err();
  if (pedantic()) {
    warnRegisterSubscript(a);
    if (!expr_is_lvalue(a))
      report_pedwarn_at(location, kOptPedantic, "ISO C90 forbids subscripting non-lvalue array");
  }
  tree ref = build4_stat(tree_code::array_ref, element, a, x, nullptr, nullptr);
  if (isErr(ref)) return err();
  // The flags can come from the element type or from the array expression itself. finishReference
  // later looks only at the array's type, so a flag set on the expression would be lost without
  // this.
  if (tcommon(element)->readonly || tcommon(a)->readonly) tcommon(ref)->readonly = 1;
  if (tcommon(element)->volatile_flag || tcommon(a)->volatile_flag) {
    tcommon(ref)->volatile_flag = 1;
    tcommon(ref)->side_effects = 1;
  }
  // Evaluating the index or the array may do something, as in a[i++], so the reference must not be
  // dropped as unused.
  if (tcommon(a)->side_effects || tcommon(x)->side_effects) tcommon(ref)->side_effects = 1;
  return finishReference(ref, a, location);
}

// Takes only a real array on the left: pointers are refused and the operands are never exchanged.
// The result is a vertice_ref, a node code of its own that stays distinct from ordinary array
// elements.
tree build_vertice_ref(tree a, tree x, uint32_t location) {
  if (!location) location = state() ? state()->diagnostics.inputLocation : 0;
  if (isErr(a) || isErr(x) || isErr(typeOf(a)) || isErr(typeOf(x))) return err();
  if (code(typeOf(a)) != tree_code::array_type) {
    report_compile_error("subscripted value is not array");
    return err();
  }
  x = integerSubscript(x, false);
  if (isErr(x)) return err();
  tree element = typeOf(typeOf(a));
  tree elementSize = element ? ty(element)->size : nullptr;
  const bool constant = code(x) == tree_code::integer_cst;
  tree domain = ty(typeOf(a))->values;
  // The same conditions as in build_array_ref decide whether the array must be addressable. A
  // constant index outside the domain also takes this path.
  if (!constant || !elementSize || code(elementSize) != tree_code::integer_cst || !domain ||
      !int_cst_fits_type_p(x, domain))
    if (!glsl_mark_addressable(a)) return err();
  tree ref = build2_stat(tree_code::vertice_ref, element, a, x);
  return finishReference(ref, a, location);
}

// The text names the operator in the error message and has no other effect. build_array_ref passes
// "array indexing" for a pointer subscript.
tree build_indirect_ref(uint32_t location, tree p, const char* text) {
  if (isErr(p)) return err();
  p = default_conversion(p);
  if (isErr(p) || isErr(typeOf(p))) return err();
  tree pt = typeOf(p);
  if (code(pt) != tree_code::pointer_type) {
    report_error_at(location, "invalid type argument of %qs (have %qT)", text, pt);
    return err();
  }
  // Dereferencing an address just taken gives back the object, so *&x is x itself. The types must
  // be the same node; if the pointer was converted to another target type, a real indirect_ref is
  // built.
  if (code(p) == tree_code::addr_expr && tree_operand(p, 0) && typeOf(tree_operand(p, 0)) == typeOf(pt))
    return tree_operand(p, 0);
  tree target = typeOf(pt);
  // An unsized target is an error except for void, which only gets a warning below, and for
  // arrays, whose length may be left open.
  if (!ty(target)->size && code(target) != tree_code::void_type && code(target) != tree_code::array_type) {
    report_error_at(location, "dereferencing pointer to incomplete type");
    return err();
  }
  if (code(target) == tree_code::void_type) report_warning_at(location, 0, "dereferencing %<void *%> pointer");
  tree ref = build1_stat(tree_code::indirect_ref, target, p);
  if (isErr(ref)) return err();
  tcommon(ref)->readonly = tcommon(target)->readonly;
  tcommon(ref)->volatile_flag = tcommon(target)->volatile_flag;
  // The flags follow the pointed-to type, not the pointer's own qualifiers. The pointer expression
  // still adds its side effects, so *p++ keeps the increment.
  tcommon(ref)->side_effects = tcommon(target)->volatile_flag || tcommon(p)->side_effects;
  set_expr_location_if_expr(ref, location);
  return ref;
}

// ---- Struct and block members.

tree lookup_member(tree type, tree name) {
  // Gives null silently when there is no match. The answer is a list of fields from the outermost
  // to the one wanted, because a member of an anonymous struct needs a reference for each level.
  if (isErr(type) || !name) return nullptr;
  for (tree f = ty(type)->values; f; f = tcommon(f)->chain) {
    if (code(f) != tree_code::field_decl) continue;
    tree fieldName = tree_as<tree_decl_minimal>(f)->name;
    // Names are compared as identifier nodes, not as text.
    if (fieldName == name) return make_tree_list(nullptr, f);
    tree ft = typeOf(f);
    // An anonymous struct or block member is searched through.
    if (!fieldName && ft && (code(ft) == tree_code::record_type || code(ft) == tree_code::block_type)) {
      // Bounds the depth of nested anonymous members. When the guard refuses, the search ends as
      // if the name were not found.
      if (!tree_recursion_enter()) return nullptr;
      tree path = lookup_member(ft, name);
      // Leaves the guard before the result is looked at, so enter and leave stay paired on both
      // outcomes.
      tree_recursion_leave();
      if (path) return make_tree_list_with_chain(nullptr, f, path);
    }
  }
  return nullptr;
}

tree glsl_build_field_ref(tree s, tree name) {
  if (isErr(s) || isErr(typeOf(s))) return err();
  tree st = typeOf(s);
  if (code(st) != tree_code::record_type && code(st) != tree_code::block_type) {
    report_compile_error("request for member %qE in something not a structure or union", name);
    return err();
  }
  // A type without a size has no laid-out fields yet, so it gets its own diagnostic here and not a
  // missing-member message.
  if (!ty(st)->size) {
    c_incomplete_type_error(nullptr, st);
    return err();
  }
  tree path = lookup_member(st, name);
  if (!path) {
    report_compile_error("%qT has no member named %qE", st, name);
    return err();
  }
  tree ref = s;
  // Each cell wraps the reference made so far. If a lies in an anonymous member of s, the path has
  // two cells and s.a becomes a component_ref of a over a component_ref of the anonymous field
  // over s.
  for (tree cell = path; cell; cell = tcommon(cell)->chain) {
    tree field = tree_as<tree_list>(cell)->value;
    tree object = ref;
    tree ot = typeOf(object);
    const int32_t quals = type_qualifier_set(ot);
    // The field type takes the union of its own qualifiers and the object's, so a member of a
    // const struct is const. As ot is the previous step's result type, qualifiers pass down
    // through the levels.
    tree ft = quals ? build_qualified_glsl_type(typeOf(field), type_qualifier_set(typeOf(field)) | quals) : typeOf(field);
    ref = build3_stat(tree_code::component_ref, ft, object, field, nullptr);
    if (isErr(ref)) return err();
    // Any one of the object, the field declaration or the object's type is enough to make the
    // member read-only. The volatile test below works the same way.
    if (tcommon(object)->readonly || tcommon(field)->readonly || tcommon(ot)->readonly) tcommon(ref)->readonly = 1;
    if (tcommon(object)->volatile_flag || tcommon(field)->volatile_flag || tcommon(ot)->volatile_flag) {
      tcommon(ref)->volatile_flag = 1;
      tcommon(ref)->side_effects = 1;
    }
    if (tcommon(object)->side_effects) tcommon(ref)->side_effects = 1;
  }
  return ref;
}

// ---- Scalars and names.

tree build_scalar_swizzle(tree e, tree x, uint32_t location) {
  if (isErr(e) || isErr(typeOf(e))) return err();
  // Every scalar expression takes the swizzle: it is the one element of the
  // constructor that replicates it.
  if (!x || code(x) != tree_code::identifier_node) {
    report_compile_error("expected identifier");
    return err();
  }
  const char* letters = identifier_text(x);
  const size_t n = letters ? std::strlen(letters) : 0;
  constexpr const char* kScalarSwizzle = "scalar type variable only support swizzle like .x, .xx, .xxx, .xxxx";
  bool ok = n >= 1 && n <= 4;
  // A wrong length gives two messages: this one, and then the general one about the accepted
  // forms.
  if (!ok) report_compile_error("wrong vector size");
  for (size_t j = 0; j < n && j < 4; ++j)
    if (letters[j] != 'x') ok = false;
  if (!ok) {
    report_compile_error(kScalarSwizzle);
    return err();
  }
  // The swizzle .x of a scalar is the scalar itself, so no node is built and an lvalue stays one.
  if (n == 1) return e;
  tree type = vectorOf(typeOf(e), uint32_t(n));
  if (!type) return err();
  tree element = e;
  // No conversion is needed when the scalar's type, or its main variant, is already the vector's
  // element type. A const float therefore goes into a vec3 as it is.
  if (ty(typeOf(e))->main_variant != typeOf(type) && typeOf(e) != typeOf(type)) {
    compiler_glsl_typeck_band* b = glsl_typeck_band();
    // Raised just around the conversion and lowered before its result is tested, so the early
    // return on an error cannot leave the depth raised.
    if (b) ++b->permissionDepth;
    element = glsl_convert(typeOf(type), e);
    if (b) --b->permissionDepth;
    if (isErr(element)) return err();
  }
  // There is one element whatever the number of letters: .xxx on a float gives a vec3 constructor
  // holding a single value. The element storage begins right after the header.
  vec_header* elements = vec_gc_obj_reserve_exact(nullptr, 1, sizeof(vec_header), sizeof(constructor_elt));
  if (!elements) return err();
  auto* slot = reinterpret_cast<constructor_elt*>(elements + 1);
  slot->index = nullptr;
  slot->value = element;
  elements->count = 1;
  tree c = make_constructor_node(type, elements);
  if (isErr(c)) return err();
  // The constructor is a new node, so these flags are copied from the element. Otherwise a
  // constant would stop counting as one, and a side effect could go unnoticed.
  tcommon(c)->constant = tcommon(element)->constant;
  tcommon(c)->side_effects = tcommon(element)->side_effects;
  set_expr_location_if_expr(c, location);
  return c;
}

tree build_identifier_ref(tree name, int32_t call, uint32_t location) {
  compiler_proper_state* st = state();
  // A missing name is an error for a plain reference but not yet for a call, where
  // build_glsl_function_call looks for the overload from this declaration's name and the
  // arguments.
  tree decl = glsl_lookup_symbol(name);
  if (!decl) {
    if (call) {
      // The call builder resolves the name among the overloads.
      compiler_glsl_typeck_band* b = glsl_typeck_band();
      if (!b) return err();
      // One external function declaration returning int is made on first use and kept in the band
      // for later undeclared calls.
      if (!b->undeclaredCallDecl) {
        tree fnType = make_function_type(integer_type_node(), nullptr);
        tree placeholder = make_decl_node(tree_code::function_decl, nullptr, fnType);
        if (isErr(placeholder)) return err();
        tcommon(placeholder)->public_flag = 1;
        tree_as<tree_decl_common>(placeholder)->flags2 |= kDeclExternal;
        b->undeclaredCallDecl = placeholder;
      }
      // The shared placeholder is renamed for each undeclared call, so the returned node carries
      // this name only until the next such reference.
      tree_as<tree_decl_minimal>(b->undeclaredCallDecl)->name = name;
      return b->undeclaredCallDecl;
    }
    glsl_report_undeclared(name, location);
    return err();
  }
  // A call returns before the declaration is marked used, since the overload finally chosen may be
  // a different declaration.
  if (call) return decl;
  if (isErr(decl) || isErr(typeOf(decl))) return decl;
  tree function = st ? st->trees.currentFunctionDecl : nullptr;
  // A function that names itself does not count as a use of it.
  if (decl != function) tcommon(decl)->used = 1;
  // A named constant is replaced by its value, so later folding sees the constant and not a
  // declaration.
  if (code(decl) == tree_code::const_decl) {
    tree value = tree_decl_initial(decl);
    if (isErr(value)) return err();
    tcommon(value)->constant = 1;
    return value;
  }
  const tree_code dc = code(decl);
  if (function && (dc == tree_code::var_decl || dc == tree_code::parm_decl || dc == tree_code::function_decl)) {
    tree context = tree_as<tree_decl_minimal>(decl)->context;
    // Marks a declaration that belongs to a function other than the one being compiled, so it is
    // reached from outside its own scope.
    if (context && code(context) == tree_code::function_decl && context != function)
      tree_as<tree_decl_common>(decl)->flags1 |= kDeclNonlocal;
    // An inline function visible outside the unit may be expanded where a static object of this
    // unit cannot be named, hence the warning.
    if (glsl_decl_inline_mark(function) && tcommon(function)->public_flag && tcommon(decl)->static_flag &&
        !tcommon(decl)->public_flag)
      report_pedwarn_at(location, kOptPedantic, "%qD is static but used in inline function %qD which is not static",
                        decl, function);
  }
  return decl;
}
