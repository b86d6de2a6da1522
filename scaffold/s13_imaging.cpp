// The imaging steps and stages of the stage builder whose records have no
// commands yet: they append nothing, look nothing up and no pixels end in a
// sink.
#include <cstring>

#include "pixel/color_tables.h"
#include "pixel/imaging_steps.h"
#include "pixel/pixel_pipeline.h"

void __glAddColorTableStage(GLContext*, GLPixelPipeline*) {}
int32_t __glAddHistogramMinmaxStages(GLContext*, GLPixelPipeline*) { return 0; }
void __glStageDiscard(GLContext*, GLPixelPipeline*, const void*) {}
void __glStagePostConvolutionColorTable(GLContext*, GLPixelPipeline* pipe, const void* in,
                                        void* out) {
  if (pipe->spanPixels > 0) std::memmove(out, in, size_t(pipe->spanPixels) * 16);
}
void __glStagePostColorMatrixColorTable(GLContext*, GLPixelPipeline* pipe, const void* in,
                                        void* out) {
  if (pipe->spanPixels > 0) std::memmove(out, in, size_t(pipe->spanPixels) * 16);
}
