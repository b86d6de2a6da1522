// The small tree accessors and helpers every part of the type checker
// uses: the type, code and main variant of a tree, the error node, the
// current input location, the pedantic setting, the conversions that keep
// a value's type, and the front end's node of a vector or matrix shape.
#pragma once

#include <cstdint>

#include "fe/glsl_typeck.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace glsl_typeck_common {

constexpr int kOptPedantic = 781;

inline tree_type* ty(tree t) { return tree_as<tree_type>(t); }
inline tree_code code(tree t) { return tree_code_of(t); }
inline tree typeOf(tree t) { return tcommon(t)->type; }
inline tree mainVariant(tree t) { return t && ty(t)->main_variant ? ty(t)->main_variant : t; }
inline bool isUnsigned(tree t) { return tcommon(t)->unsigned_flag != 0; }
inline tree err() { return error_mark_node(); }
inline bool isErr(tree t) { return !t || is_error_mark(t); }
inline bool isVoid(tree type) { return type && code(type) == tree_code::void_type; }

inline compiler_proper_state* state() { return current_compiler_proper_state(); }
inline uint32_t here() {
  compiler_proper_state* st = state();
  return st ? st->diagnostics.inputLocation : 0;
}
inline bool pedantic() {
  compiler_glsl_typeck_band* b = glsl_typeck_band();
  return b && b->pedantic;
}

// The conversions that keep the type, as an operand loses them.
inline tree stripTypeNops(tree e) {
  while (e && (code(e) == tree_code::nop_expr || code(e) == tree_code::non_lvalue_expr ||
               code(e) == tree_code::convert_expr) &&
         tree_operand(e, 0) && typeOf(tree_operand(e, 0)) == typeOf(e))
    e = tree_operand(e, 0);
  return e;
}

// The front end's vector or matrix node of this element (a matrix: this
// column type) and count, so that a result compares equal to the declared
// type of its shape; a new node when the front end has none (null when
// that fails).
inline tree shapedType(tree_code c, tree element, int32_t count) {
  compiler_proper_state* st = state();
  element = mainVariant(element);
  if (st) {
    const compiler_glsl_type_slots& g = st->trees.glslTypes;
    const tree* slots = c == tree_code::vector_type ? g.vectors : g.matrices;
    const int n = c == tree_code::vector_type ? kGlslVectorTypes : kGlslMatrixTypes;
    for (int i = 0; i < n; ++i)
      if (slots[i] && typeOf(slots[i]) == element && ty(slots[i])->precision == count) return slots[i];
  }
  return c == tree_code::vector_type ? make_vector_type_by_count(element, count) : make_matrix_type_by_count(element, count);
}

}  // namespace glsl_typeck_common
