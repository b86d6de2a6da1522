// The arithmetic stages of the imaging line: post-convolution scale and
// bias, the colour matrix, and the post-colour-matrix scale and bias. Each
// takes and gives four floats R, G, B, A per pixel, unclamped.
#pragma once

struct GLContext;
struct GLPixelPipeline;

void __glStagePostConvolutionScaleBias(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                       void* out);
void __glStageColorMatrix(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
// The colour-matrix product followed by the post-colour-matrix scale and bias.
void __glStageColorMatrixScaleBias(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                   void* out);
void __glStagePostColorMatrixScaleBias(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                       void* out);
