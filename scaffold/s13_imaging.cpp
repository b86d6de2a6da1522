// The imaging steps of the stage builder, until the imaging subset is built:
// they append nothing.
#include "pixel/imaging_steps.h"

void __glAddConvolutionStages(GLContext*, GLPixelPipeline*, const GLPixelOp*) {}
void __glAddColorMatrixStages(GLContext*, GLPixelPipeline*) {}
