// The convolution stages: the builder step that chooses them, the four row
// stages that keep a ring of partly summed output rows between source rows,
// and the 48 kernels (six filter formats, four border modes, general and
// separable filters) that add one source row into that ring.
#pragma once

#include <cstdint>

#include "pixel/pixel_pipeline.h"

struct GLContext;

// Row stages, one source row of RGBA floats in and at most one output row
// out; they narrow the pipeline's width to the output's under GL_REDUCE.
void __glConvolveSpans1D(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glConvolveSpans1DReduce(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glConvolveSpans2DReduce(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glConvolveSpans2DBorder(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);

// The kernel of a filter format (GL_ALPHA .. GL_INTENSITY) and border mode,
// general or separable; null for any other format or mode.
GLPixelKernel __glConvolutionKernel(uint32_t filterFormat, uint32_t borderMode, bool separable);

// The kernels, each of the function type of GLPixelKernel.
using GLConvolutionKernelFunction = void(GLContext* gc, int32_t y, const GLConvolutionFilter* filter,
                                         int32_t first, int32_t last, int32_t width, int32_t height,
                                         const float* source, int32_t base, float* const* ring);
GLConvolutionKernelFunction __glConvolveRows_Alpha_Reduce;
GLConvolutionKernelFunction __glConvolveRows_Alpha_Ignore;
GLConvolutionKernelFunction __glConvolveRows_Alpha_Constant;
GLConvolutionKernelFunction __glConvolveRows_Alpha_Replicate;
GLConvolutionKernelFunction __glConvolveRows_RGB_Reduce;
GLConvolutionKernelFunction __glConvolveRows_RGB_Ignore;
GLConvolutionKernelFunction __glConvolveRows_RGB_Constant;
GLConvolutionKernelFunction __glConvolveRows_RGB_Replicate;
GLConvolutionKernelFunction __glConvolveRows_RGBA_Reduce;
GLConvolutionKernelFunction __glConvolveRows_RGBA_Ignore;
GLConvolutionKernelFunction __glConvolveRows_RGBA_Constant;
GLConvolutionKernelFunction __glConvolveRows_RGBA_Replicate;
GLConvolutionKernelFunction __glConvolveRows_Luminance_Reduce;
GLConvolutionKernelFunction __glConvolveRows_Luminance_Ignore;
GLConvolutionKernelFunction __glConvolveRows_Luminance_Constant;
GLConvolutionKernelFunction __glConvolveRows_Luminance_Replicate;
GLConvolutionKernelFunction __glConvolveRows_LuminanceAlpha_Reduce;
GLConvolutionKernelFunction __glConvolveRows_LuminanceAlpha_Ignore;
GLConvolutionKernelFunction __glConvolveRows_LuminanceAlpha_Constant;
GLConvolutionKernelFunction __glConvolveRows_LuminanceAlpha_Replicate;
GLConvolutionKernelFunction __glConvolveRows_Intensity_Reduce;
GLConvolutionKernelFunction __glConvolveRows_Intensity_Ignore;
GLConvolutionKernelFunction __glConvolveRows_Intensity_Constant;
GLConvolutionKernelFunction __glConvolveRows_Intensity_Replicate;

GLConvolutionKernelFunction __glConvolveSeparableRows_Alpha_Reduce;
GLConvolutionKernelFunction __glConvolveSeparableRows_Alpha_Ignore;
GLConvolutionKernelFunction __glConvolveSeparableRows_Alpha_Constant;
GLConvolutionKernelFunction __glConvolveSeparableRows_Alpha_Replicate;
GLConvolutionKernelFunction __glConvolveSeparableRows_RGB_Reduce;
GLConvolutionKernelFunction __glConvolveSeparableRows_RGB_Ignore;
GLConvolutionKernelFunction __glConvolveSeparableRows_RGB_Constant;
GLConvolutionKernelFunction __glConvolveSeparableRows_RGB_Replicate;
GLConvolutionKernelFunction __glConvolveSeparableRows_RGBA_Reduce;
GLConvolutionKernelFunction __glConvolveSeparableRows_RGBA_Ignore;
GLConvolutionKernelFunction __glConvolveSeparableRows_RGBA_Constant;
GLConvolutionKernelFunction __glConvolveSeparableRows_RGBA_Replicate;
GLConvolutionKernelFunction __glConvolveSeparableRows_Luminance_Reduce;
GLConvolutionKernelFunction __glConvolveSeparableRows_Luminance_Ignore;
GLConvolutionKernelFunction __glConvolveSeparableRows_Luminance_Constant;
GLConvolutionKernelFunction __glConvolveSeparableRows_Luminance_Replicate;
GLConvolutionKernelFunction __glConvolveSeparableRows_LuminanceAlpha_Reduce;
GLConvolutionKernelFunction __glConvolveSeparableRows_LuminanceAlpha_Ignore;
GLConvolutionKernelFunction __glConvolveSeparableRows_LuminanceAlpha_Constant;
GLConvolutionKernelFunction __glConvolveSeparableRows_LuminanceAlpha_Replicate;
GLConvolutionKernelFunction __glConvolveSeparableRows_Intensity_Reduce;
GLConvolutionKernelFunction __glConvolveSeparableRows_Intensity_Ignore;
GLConvolutionKernelFunction __glConvolveSeparableRows_Intensity_Constant;
GLConvolutionKernelFunction __glConvolveSeparableRows_Intensity_Replicate;
