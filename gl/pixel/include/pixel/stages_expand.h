// Component expansion stages: each turns span pixels of one to four
// components into R, G, B, A pixels, filling the missing channels with zero
// and one (1.0, or the integer 1 when the source format is an integer
// format). The read-back reductions keep red (and alpha) of RGBA pixels, as
// luminance, luminance-alpha and intensity images are returned.
#pragma once

struct GLContext;
struct GLPixelPipeline;

void __glSpanExpand_Red(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanExpand_Green(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanExpand_Blue(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanExpand_Alpha(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanExpand_RG(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanExpand_RGB(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanExpand_BGR(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanExpand_BGRA(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanExpand_ABGR(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanExpand_Luminance(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanExpand_LuminanceAlpha(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                   void* out);
void __glSpanExpand_Intensity(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);

// RGBA to (R, zero, zero, one); the Alt member is installed after the
// luminance expansions.
void __glSpanRedOnly(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanRedOnlyAlt(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
// RGBA to (R, zero, zero, A).
void __glSpanRedAlphaOnly(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
