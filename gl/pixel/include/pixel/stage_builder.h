// The stage builder: turns a set-up pipeline and an operation descriptor
// into the stages of one pixel operation (a fast path where one matches,
// else the source-side selectors, the imaging steps and the destination-side
// selectors), and the pixel-transfer summary it and the transfer stages read.
#pragma once

#include <cstdint>

#include "pixel/imaging_steps.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/stage_select.h"
#include "pixel/transfer_summary.h"

struct GLContext;

// The stage list holds the longest combination the selectors and the
// imaging steps append.
static_assert(kGLPixelMaxSourceStages + kGLPixelMaxImagingStages + kGLPixelMaxDestStages <=
              kGLPixelMaxStages);

void __glPixelUpdateTransferSummary(GLContext* gc);
void __glPixelBuildStages(GLContext* gc, GLPixelPipeline* pipe, GLPixelOp* op);

// The reduction of one filter dimension: 1 - size under GL_REDUCE with a
// size above 0, else 0.
int32_t __glPixelFilterReduction(int32_t size, uint32_t borderMode);
