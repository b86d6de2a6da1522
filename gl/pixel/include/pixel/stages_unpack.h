// Unpack stages by source type, the colour readers of a read-back surface and
// the destination clamps. Every stage has the pipeline's stage shape, takes
// its counts from the record and writes its results contiguously from the
// start of its output.
//
// Counts: the scalar normalised stages convert span pixels x source
// components elements in one-row mode; with two or more source rows per pass
// (four-row mode) they convert min(source rows per pass, height) rows of
// width x source components elements, row r starting at input + r x source
// row stride. The normalised packed stages take span pixels, or width pixels
// per row in four-row mode, and write 3 or 4 values per pixel. The integer
// stages always take span pixels (x source components for scalar types).
#pragma once

#include <cstdint>

struct GLContext;
struct GLPixelPipeline;

// ---- normalised unpack: elements to floats ----
void __glSpanUnpackNorm_UByte(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackNorm_Byte(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackNorm_UShort(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackNorm_Short(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackNorm_UInt(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackNorm_Int(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackNorm_332(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackNorm_233Rev(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackNorm_565(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackNorm_565Rev(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackNorm_4444(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackNorm_4444Rev(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackNorm_5551(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackNorm_1555Rev(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackNorm_8888(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackNorm_8888Rev(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackNorm_1010102(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackNorm_2101010Rev(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
// Internal type 0x1FFFF: luminance (low nibble) then alpha (high nibble) per
// byte; span pixels, one-row mode only.
void __glSpanUnpackNorm_L4A4(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
// GL_FLOAT in four-row mode: gathers the rows into one contiguous span; does
// nothing in one-row mode, where a float source needs no unpack.
void __glSpanCopyRowsFloat(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);

// ---- integer unpack: elements to 32-bit integers ----
void __glSpanUnpackInt_UByte(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackInt_Byte(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackInt_UShort(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackInt_Short(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackInt_UInt(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackInt_Int(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackInt_332(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackInt_233Rev(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackInt_565(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackInt_565Rev(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackInt_4444(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackInt_4444Rev(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackInt_5551(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackInt_1555Rev(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackInt_8888(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackInt_8888Rev(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackInt_1010102(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackInt_2101010Rev(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
// Span pixels x source components unsigned ints to floats, not normalised.
void __glSpanUnpackUIntToFloat(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);

// ---- destination clamps: span pixels x destination components floats ----
// [0, 1], and [-1, 1] for the signed compressed formats; NaN passes.
void __glSpanClampDest01(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanClampDestSigned(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);

// ---- colour readers of a read-back surface: width pixels of one row ----
// The start is carried by the pipeline's source x and source y: the row read
// is the integer part of source y and its first pixel the integer part of
// source x, both counted in the surface's own rows and pixels (x is scaled
// by the surface's pixel size: source components x element size, or the
// packed word). Whoever stages the surface sets them in the staged memory's
// coordinates; a copy of just the read rectangle starts at x 0. The surface
// is the first read-back source while it is valid (its memory and row
// bytes), else the mapped source surface with the source row stride.
void __glSpanReadMemColor_UByte(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemColor_UShort(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemColor_Float(GLContext* gc, GLPixelPipeline* pipe, void* out);
// Surface layouts: 0x8033 A4 R4 G4 B4, 0x8363 R5 G6 B5, 0x8034 A1 R5 G5 B5,
// 0x8036 A2 B10 G10 R10 (high to low bits).
void __glSpanReadMemColor_4444(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemColor_565(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemColor_1555(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemColor_2101010(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemInt_Byte(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemInt_UByte(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemInt_Short(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemInt_UShort(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemInt_Int(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemInt_UInt(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemInt_2101010Rev(GLContext* gc, GLPixelPipeline* pipe, void* out);

// The first byte the surface readers read: the pixel at (source x, source y)
// of the read-back surface, whose pixels are pixelBytes wide; null when
// there is no surface (the readers then write zeros).
const uint8_t* __glPixelReadBackStart(const GLPixelPipeline* pipe, int32_t pixelBytes);
