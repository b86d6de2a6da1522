// Stages of the three floating-point pixel encodings: 16-bit half floats,
// the packed GL_UNSIGNED_INT_10F_11F_11F_REV word and the shared-exponent
// GL_UNSIGNED_INT_5_9_9_9_REV word. Unpack stages turn them into 32-bit
// float components (three per pixel for the packed words), pack stages turn
// float components back, and two source readers take halves and packed
// words out of a read-back surface.
#pragma once

struct GLContext;
struct GLPixelPipeline;

// Unpack: span pixels in one-row mode; with two or more source rows per
// pass, min(rows per pass, height) rows of width pixels, one source row
// stride apart, converted into contiguous output.
void __glSpanUnpackNorm_Half(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackNorm_10F11F11FRev(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                     void* out);
void __glSpanUnpackNorm_5999Rev(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);

// Source readers: width pixels of the read-back surface at the current
// source position (row source y, pixel source x), found as the other colour
// readers find it (__glPixelReadBackStart); zeros when there is no surface.
void __glSpanReadMemColor_Half(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemColor_10F11F11FRev(GLContext* gc, GLPixelPipeline* pipe, void* out);

// Pack: span pixels (times the destination components for halves).
void __glSpanPack_Half(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanPack_10F11F11FRev(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanPack_5999Rev(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
