// The imaging steps of the stage builder, until the imaging subset is built:
// they append nothing and no pixels end in a sink.
#include "pixel/imaging_steps.h"

void __glAddConvolutionStages(GLContext*, GLPixelPipeline*, const GLPixelOp*) {}
void __glAddColorMatrixStages(GLContext*, GLPixelPipeline*) {}
int32_t __glAddHistogramMinmaxStages(GLContext*, GLPixelPipeline*) { return 0; }
void __glStageDiscard(GLContext*, GLPixelPipeline*, const void*) {}
