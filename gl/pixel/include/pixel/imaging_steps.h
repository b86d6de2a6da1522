// The imaging steps of the stage builder: each appends the stages of its
// imaging operations between the source-side and destination-side stages.
#pragma once

#include <cstdint>

#include "pixel/pixel_pipeline.h"

struct GLContext;

// The most stages the imaging steps append to one operation: colour table,
// convolution row stage, post-convolution scale and bias, post-convolution
// colour table, colour matrix (with its scale and bias in one stage),
// post-colour-matrix colour table, histogram and minmax.
inline constexpr int32_t kGLPixelMaxImagingStages = 8;

void __glAddColorTableStage(GLContext* gc, GLPixelPipeline* pipe);
void __glAddConvolutionStages(GLContext* gc, GLPixelPipeline* pipe, const GLPixelOp* op);
void __glAddColorMatrixStages(GLContext* gc, GLPixelPipeline* pipe);
// 1 when the pixels end in a histogram or minmax sink (the builder then
// makes __glStageDiscard the final stage and adds nothing after it).
int32_t __glAddHistogramMinmaxStages(GLContext* gc, GLPixelPipeline* pipe);

// The imaging sink: a final stage that writes nothing.
void __glStageDiscard(GLContext* gc, GLPixelPipeline* pipe, const void* in);
