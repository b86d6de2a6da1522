// Pack stages: the last conversion of the destination side, from span
// components to the elements of the destination type.
//
// - Norm: normalised floats ([0, 1], or [-1, 1] for the signed types) to
//   plain and packed types. The plain stages process span pixels x
//   destination components values; the packed ones span pixels pixels of 2,
//   3 or 4 components in field order. Every packed field is held to [0, 1]
//   before it is scaled, so no value reaches a neighbouring field.
// - Int, UInt: 32-bit integers read as signed or unsigned, saturated to the
//   type or to each packed field.
// - Trunc: unnormalised float counts truncated to integers whose low bits
//   are stored.
// - Convert...To1555Rev: GL_SHORT or GL_INT client pixels straight into
//   GL_UNSIGNED_SHORT_1_5_5_5_REV words (red 10-14, green 5-9, blue 0-4).
//
// The depth-stencil stage takes (depth, stencil) pairs whose stencil is the
// integer stencil value; it stores that value masked to 8 bits.
// A stage whose name ends in Alt does exactly what its namesake does.
#pragma once

#include "pixel/pixel_pipeline.h"

#define QM_PACK_STAGE(name) \
  void name(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out)

// ---- normalised floats to plain types ----
QM_PACK_STAGE(__glSpanPackNorm_UByte);
QM_PACK_STAGE(__glSpanPackNorm_Byte);
QM_PACK_STAGE(__glSpanPackNorm_UShort);
QM_PACK_STAGE(__glSpanPackNorm_Short);
QM_PACK_STAGE(__glSpanPackNorm_UInt);
QM_PACK_STAGE(__glSpanPackNorm_Int);

// ---- normalised floats to packed types ----
QM_PACK_STAGE(__glSpanPackNorm_L4A4);
QM_PACK_STAGE(__glSpanPackNorm_332);
QM_PACK_STAGE(__glSpanPackNorm_233Rev);
QM_PACK_STAGE(__glSpanPackNorm_565);
QM_PACK_STAGE(__glSpanPackNorm_565Rev);
QM_PACK_STAGE(__glSpanPackNorm_4444);
QM_PACK_STAGE(__glSpanPackNorm_4444Rev);
QM_PACK_STAGE(__glSpanPackNorm_5551);
QM_PACK_STAGE(__glSpanPackNorm_1555Rev);
QM_PACK_STAGE(__glSpanPackNorm_8888);
QM_PACK_STAGE(__glSpanPackNorm_8888Rev);
QM_PACK_STAGE(__glSpanPackNorm_1010102);
QM_PACK_STAGE(__glSpanPackNorm_2101010Rev);
// (depth, stencil) pairs: depth x 16777215 in bits 8-31, stencil & 0xFF.
QM_PACK_STAGE(__glSpanPackNorm_24_8);
// One depth per pixel: depth x 16777215 in bits 8-31, bits 0-7 zero.
QM_PACK_STAGE(__glSpanPackNorm_24_8Depth);

// ---- signed integer sources ----
QM_PACK_STAGE(__glSpanPackInt_UByte);
QM_PACK_STAGE(__glSpanPackInt_Byte);
QM_PACK_STAGE(__glSpanPackInt_UShort);
QM_PACK_STAGE(__glSpanPackInt_Short);
QM_PACK_STAGE(__glSpanPackInt_UInt);
QM_PACK_STAGE(__glSpanPackInt_Int);
QM_PACK_STAGE(__glSpanPackInt_332);
QM_PACK_STAGE(__glSpanPackInt_233Rev);
QM_PACK_STAGE(__glSpanPackInt_565);
QM_PACK_STAGE(__glSpanPackInt_565Rev);
QM_PACK_STAGE(__glSpanPackInt_4444);
QM_PACK_STAGE(__glSpanPackInt_4444Rev);
QM_PACK_STAGE(__glSpanPackInt_5551);
QM_PACK_STAGE(__glSpanPackInt_1555Rev);
QM_PACK_STAGE(__glSpanPackInt_8888);
QM_PACK_STAGE(__glSpanPackInt_8888Rev);
QM_PACK_STAGE(__glSpanPackInt_1010102);
QM_PACK_STAGE(__glSpanPackInt_2101010Rev);

// ---- unsigned integer sources ----
QM_PACK_STAGE(__glSpanPackUInt_UByte);
QM_PACK_STAGE(__glSpanPackUInt_Byte);
QM_PACK_STAGE(__glSpanPackUInt_UShort);
QM_PACK_STAGE(__glSpanPackUInt_Short);
QM_PACK_STAGE(__glSpanPackUInt_UInt);
QM_PACK_STAGE(__glSpanPackUInt_Int);
QM_PACK_STAGE(__glSpanPackUInt_332);
QM_PACK_STAGE(__glSpanPackUInt_233Rev);
QM_PACK_STAGE(__glSpanPackUInt_565);
QM_PACK_STAGE(__glSpanPackUInt_565Rev);
QM_PACK_STAGE(__glSpanPackUInt_4444);
QM_PACK_STAGE(__glSpanPackUInt_4444Rev);
QM_PACK_STAGE(__glSpanPackUInt_5551);
QM_PACK_STAGE(__glSpanPackUInt_1555Rev);
QM_PACK_STAGE(__glSpanPackUInt_8888);
QM_PACK_STAGE(__glSpanPackUInt_8888Rev);
QM_PACK_STAGE(__glSpanPackUInt_1010102);
QM_PACK_STAGE(__glSpanPackUInt_2101010Rev);

// ---- unnormalised float counts, truncated ----
QM_PACK_STAGE(__glSpanPackTrunc_UByte);
QM_PACK_STAGE(__glSpanPackTrunc_Byte);
QM_PACK_STAGE(__glSpanPackTrunc_UShort);
QM_PACK_STAGE(__glSpanPackTrunc_Short);
QM_PACK_STAGE(__glSpanPackTrunc_Int);
QM_PACK_STAGE(__glSpanPackTrunc_UInt);
QM_PACK_STAGE(__glSpanPackTrunc_UIntAlt);

// ---- signed client pixels straight to 1-5-5-5 words ----
QM_PACK_STAGE(__glSpanConvertRGBA32sTo1555Rev);
QM_PACK_STAGE(__glSpanConvertRGBA16sTo1555Rev);
QM_PACK_STAGE(__glSpanConvertBGRA32sTo1555Rev);
QM_PACK_STAGE(__glSpanConvertBGRA16sTo1555Rev);
QM_PACK_STAGE(__glSpanConvertABGR32sTo1555Rev);
QM_PACK_STAGE(__glSpanConvertABGR16sTo1555Rev);
QM_PACK_STAGE(__glSpanConvertLA32sTo1555Rev);
QM_PACK_STAGE(__glSpanConvertLA16sTo1555Rev);

#undef QM_PACK_STAGE
