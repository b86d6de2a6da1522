// Histogram and minmax of the imaging subset: the counter and value
// resets, the shared bodies of the parameter queries, the span stages per
// base format (counting or measuring stages that pass the pixels on, and
// sinks that end the operation) and the builder step that adds them.
#pragma once

#include <cstdint>

struct GLContext;
struct GLPixelPipeline;
struct GLHistogram;
struct GLMinmax;

// The largest histogram counter array, in bytes.
inline constexpr int64_t kGLHistogramMaxBytes = 131072;

// Sets every counter of the histogram to 0 (nothing without counters).
void __glClearHistogramCounts(GLHistogram* h);
// Minima to the largest finite float, maxima to its negative, for the
// components of the value format; any other format leaves the values alone.
void __glResetMinmaxValues(GLMinmax* m);

// The shared bodies of the iv and fv parameter queries: the result is
// written as an integer, or converted to float when asFloat is set.
void __glGetHistogramParameter(GLContext* gc, uint32_t target, uint32_t pname, void* params,
                               bool asFloat);
void __glGetMinmaxParameter(GLContext* gc, uint32_t target, uint32_t pname, void* params,
                            bool asFloat);

// Span stages: four floats R, G, B, A per pixel in; the counting and
// measuring stages copy every pixel to the output, the sinks write nothing.
void __glStageHistogram_Alpha(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glStageHistogram_Luminance(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glStageHistogram_LuminanceAlpha(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                       void* out);
void __glStageHistogram_RGB(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glStageHistogram_RGBA(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glStageHistogramSink_Alpha(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glStageHistogramSink_Luminance(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                      void* out);
void __glStageHistogramSink_LuminanceAlpha(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                           void* out);
void __glStageHistogramSink_RGB(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glStageHistogramSink_RGBA(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glStageMinmax_Alpha(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glStageMinmax_Luminance(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glStageMinmax_LuminanceAlpha(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                    void* out);
void __glStageMinmax_RGB(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glStageMinmax_RGBA(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glStageMinmaxSink_Alpha(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glStageMinmaxSink_Luminance(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                   void* out);
void __glStageMinmaxSink_LuminanceAlpha(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                        void* out);
void __glStageMinmaxSink_RGB(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glStageMinmaxSink_RGBA(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
