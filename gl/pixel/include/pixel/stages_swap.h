// Stages that move bytes and bits without reading them as colours: byte
// swaps of 2- and 4-byte elements, column stepping for a shrinking zoom, the
// four-row gather in front of a block encoder, and GL_BITMAP packing and
// unpacking.
#pragma once

#include "pixel/pixel_pipeline.h"

struct GLContext;

// Swap the bytes of every element of span pixels x pixel size bytes (the
// source side's pixel size, or the destination side's for the Dest members).
void __glSpanSwap2(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanSwap4(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanSwap2Dest(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanSwap4Dest(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);

// Span pixels output pixels of source-components elements each; output pixel
// i is source pixel run[0] + ... + run[i - 1] of the zoom runs, its elements
// byte-swapped (Swap members) or copied as they are.
void __glSpanSwap2Step(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanSwap4Step(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanStepCopy2(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanStepCopy4Elem(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);

// Four source rows of width pixels, row r at in + r x source row stride,
// one after another into the output.
void __glSpanCopyBlockRows(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
// The other way round, for a block source: the four rows of width pixels
// one after another in the input, row r written at out + r x destination
// row stride (only the rows of the image, min(4, height)).
void __glSpanCopyBlockRowsDest(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);

// Span pixels float values as bits ((integer part) & 1) into GL_BITMAP bytes
// from the destination bit offset, in the destination's bit order; the bits
// of partly covered bytes around them keep their stored value.
void __glSpanPackBitmap(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);

// A GL_BITMAP source row from the source bit offset, in the source's bit
// order, as one float per pixel (1.0 set, 0.0 clear): span pixels values, or
// for the Step member one value per destination pixel, the source advanced
// by the zoom runs after each.
void __glSpanUnpackBitmap(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackBitmapStep(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
