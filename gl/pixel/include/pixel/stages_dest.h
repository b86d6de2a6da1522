// Destination format stages: they bring a span of RGBA pixels (four 32-bit
// floats or integers each) to the component layout of the destination. The
// base-format stages give the components a base format lacks their GL values
// (alpha 1, luminance replicated), the extract stages keep the destination's
// components in its order, and the byte stages do the base-format work on
// 8-bit pixels for the image-storing fast paths.
//
// Every stage has the stage shape and works on the pipeline's span pixels
// (never more than a span holds); the byte copy moves span pixels x source
// components x source element size bytes. A stage whose name ends in Alt
// does exactly what its namesake does; the stage builder tells them apart by
// address.
#pragma once

#include "pixel/pixel_pipeline.h"

// ---- base formats, RGBA in, RGBA out (float spans write 1.0, integer 1) ----
void __glSpanBase_RGB(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBase_Alpha(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBase_Luminance(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBase_LuminanceAlpha(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBase_Intensity(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBaseInt_RGB(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBaseInt_Alpha(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBaseInt_Luminance(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBaseInt_LuminanceAlpha(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                    void* out);
void __glSpanBaseInt_Intensity(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);

// ---- extracts, RGBA in, the destination's components out (packed) ----
void __glSpanExtract_Red(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanExtract_Green(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanExtract_Blue(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanExtract_Alpha(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanExtract_RG(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanExtract_LuminanceAlpha(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                    void* out);
void __glSpanExtract_RGB(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanExtract_BGR(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanExtract_BGRA(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanExtract_BGRAAlt(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanExtract_ABGR(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
// Float spans only: ((R + G) + B) / 3 in single precision (then A).
void __glSpanExtract_LuminanceAvg(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanExtract_LuminanceAlphaAvg(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                       void* out);
// (depth, stencil) pairs in, depth values out.
void __glSpanExtract_Depth(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);

// ---- base formats on 8-bit pixels; the layout name is the byte order ----
void __glSpanBaseRGBA8_RGB(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBaseRGBA8_RGBAlt(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBaseRGBA8_Alpha(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBaseRGBA8_AlphaAlt(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBaseRGBA8_Luminance(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBaseRGBA8_LuminanceAlpha(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                      void* out);
void __glSpanBaseRGBA8_Intensity(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBaseBGRA8_Luminance(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBaseBGRA8_LuminanceAlpha(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                      void* out);
void __glSpanBaseBGRA8_Intensity(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBaseABGR8_RGB(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBaseABGR8_RGBAlt(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBaseABGR8_Alpha(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBaseABGR8_AlphaAlt(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBaseABGR8_Luminance(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBaseABGR8_LuminanceAlpha(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                      void* out);
void __glSpanBaseABGR8_Intensity(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBaseARGB8_Luminance(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBaseARGB8_LuminanceAlpha(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                      void* out);
void __glSpanBaseARGB8_Intensity(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
// Three-byte pixels on both sides.
void __glSpanBaseRGB8_Luminance(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanBaseBGR8_Luminance(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);

// ---- other byte stages ----
// Byte 0 of each 4-byte pixel, one byte per pixel out.
void __glSpanExtract_FirstByte(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
// Span pixels x source components x source element size bytes, unchanged.
void __glSpanCopy(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
