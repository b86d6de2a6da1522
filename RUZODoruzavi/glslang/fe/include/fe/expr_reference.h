// Component references and the shading language's value conversions: a
// reference chain decomposed into its base, size, position, offset and
// access mode (array elements and matrix columns in 16-byte slots, vector
// components selected at run time marked), the transposed reads of
// row-major block members, the float and double conversions, the packed
// texel offsets, and the operand and safety helpers of the expander.
#pragma once

#include <cstdint>

#include "fe/rtl.h"
#include "fe/tree.h"

// The row-major bookkeeping of one reference chain, from its walk to the
// read of its base variable.
struct compiler_reference_band {
  int32_t rowMajorOffset;  // the member's offset inside the block, in 4-byte components
  int32_t rowMajorDepth;   // row-major levels seen on the chain
  const char* rowMajorMember;
  const char* rowMajorArray;
  const char* rowMajorOuter;
};
void clear_row_major_state();

// The base object of a reference chain with the accessed size and constant
// bit position, the variable byte offset (null when none), the access mode,
// signedness, volatility (only ever set) and, when asked for, whether a
// vector component is selected at run time.
tree decompose_reference(tree exp, int64_t* bitsize, int64_t* bitpos, tree* offset, machine_mode* mode1,
                         int32_t* unsignedp, int32_t* volatilep, int32_t keepAligning, uint8_t* dynamic);
// Size-type trees of a reference: the element size (16-byte slots), the
// bounds of the index domain and the field's byte offset (null when none).
tree array_element_size_of_ref(tree exp);
tree array_low_bound_of_ref(tree exp);
tree array_high_bound_of_ref(tree exp);
tree field_offset_of_ref(tree exp);

// The value of a variable whose read is a row-major matrix member of a
// uniform block: the transposed matrix in a frame temporary; null when the
// reference needs no transposed read.
rtx expand_row_major_read(tree var);
// Fills the destination (target, else temporary) with src transposed.
rtx expand_transpose(rtx src, rtx temporary, rtx target);
void expand_to_float(rtx target, rtx src, int32_t unsignedp, int32_t isBool);
void expand_to_double(rtx target, rtx src, int32_t unsignedp, int32_t isBool);
// The texel offset of a sampling built-in as one SI constant: component i
// in bits 4i to 4i+3 (two's complement).
rtx expand_uvw_offset(tree exp);
// 1 when evaluating exp cannot change x.
int32_t safe_from_p(rtx x, tree exp, int32_t topLevel);
// The string constant an address points into, with the byte offset.
tree string_constant_of_address(tree exp, tree* offset);

inline constexpr const char kExprReferenceSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Expr";
