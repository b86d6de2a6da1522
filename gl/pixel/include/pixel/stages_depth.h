// Pixel stages that carry depth values, stencil values and depth-stencil
// pairs: read-back surface readers, framebuffer readers and writers, and the
// pack and unpack stages of the depth and depth-stencil layouts.
//
// Spans: depth one f32 per pixel (0..1), stencil one f32 holding an integer,
// depth-stencil pairs (f32 depth, f32 stencil) of 8 bytes; the two integer
// depth fast paths carry one u32 depth word per pixel. The stencil of every
// span is the integer stencil value, never a normalised one.
#pragma once

#include "pixel/pixel_pipeline.h"

// ---- read-back surface readers (the read drawable's descriptors) ----
// They read the pixels from (source x, source y) of the read-back surface,
// addressed as __glPixelReadBackStart does, and write zeros without one.
// Depth and stencil readers read width pixels, depth-stencil readers span
// pixels.
void __glSpanReadMemDepth_UShort(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemDepth_X8D24(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemDepth_D24X8(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemDepth_Float(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemStencil_Word(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemStencil_UByte(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemStencil_Float(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemDepthStencil_24_8(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemDepthStencil_32F_24_8(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemDepthStencil_Planes(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemDepth_X8D24ToUInt(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadMemDepth_D24X8ToUInt(GLContext* gc, GLPixelPipeline* pipe, void* out);

// ---- framebuffer readers (the draw drawable's descriptors) ----
void __glSpanReadFbDepthStep(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadFbDepth(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadFbStencilStep(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadFbStencil(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadFbDepthStencilStep(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadFbDepthStencil(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadFbDepthToUInt(GLContext* gc, GLPixelPipeline* pipe, void* out);

// ---- framebuffer final stages (the draw drawable's descriptors) ----
// They run the zoom loop; the Zoom members repeat each source pixel over its
// zoom run, the plain ones write one pixel per source pixel. Depth goes to
// the store-fragment operation as a fragment of the raster colour, so the
// fragment operations apply; stencil values are truncated and kept to the
// configured stencil bits (values outside them wrap).
void __glSpanDrawDepthZoom(GLContext* gc, GLPixelPipeline* pipe, const void* in);
void __glSpanDrawDepth(GLContext* gc, GLPixelPipeline* pipe, const void* in);
void __glSpanDrawStencilZoom(GLContext* gc, GLPixelPipeline* pipe, const void* in);
void __glSpanDrawStencil(GLContext* gc, GLPixelPipeline* pipe, const void* in);
void __glSpanDrawDepthStencilZoom(GLContext* gc, GLPixelPipeline* pipe, const void* in);
void __glSpanDrawDepthStencil(GLContext* gc, GLPixelPipeline* pipe, const void* in);
// Client GL_UNSIGNED_INT depth words, used unchanged as the fragments' z.
void __glSpanDrawDepthUIntZoom(GLContext* gc, GLPixelPipeline* pipe, const void* in);
void __glSpanDrawDepthUInt(GLContext* gc, GLPixelPipeline* pipe, const void* in);

// ---- pack stages ----
void __glSpanPackDepth_X8D24(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanPackDepthStencil_X8D24(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                    void* out);
void __glSpanPackDepth_D24X8(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
// Internal type 0x5FFFF: depth in bits 0-23, stencil in bits 24-31, from
// depth-stencil pairs (depth values alone take the 0x2FFFF pack, which
// leaves the stencil bits 0).
void __glSpanPackDepthStencil_S8D24(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                    void* out);
void __glSpanPackDepthStencil_32F_24_8(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                       void* out);
// The same layout from depth values alone: one float in per pixel, the
// stencil word 0.
void __glSpanPackDepth_32F_24_8(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);

// ---- unpack stages ----
void __glSpanUnpackNorm_24_8(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpack_32F_24_8(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackNorm_X8D24(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanUnpackNorm_D24X8(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
// Internal type 0x5FFFF into depth-stencil pairs.
void __glSpanUnpackNorm_S8D24(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);

// ---- capability tests of the stage builder ----
// (fragment-depth scale >> stored-depth shift) of the draw drawable is 2^n - 1.
bool __glPixelDepthIsUnorm(const GLContext* gc);
// That value and the depth mask are both of the form 2^n - 1.
bool __glPixelDepthIsUnorm32(const GLContext* gc);
