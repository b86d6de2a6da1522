// The conversion stage selectors: they fill in the general path of a pixel
// operation by appending stages to the pipeline's stage list and setting its
// source reader and final stage, reading the selection flags of the
// operation. The source side turns memory elements or framebuffer pixels
// into RGBA; the destination side turns RGBA into destination elements or
// fragments. They never fail: a combination without a stage adds nothing.
#pragma once

#include <cstdint>

#include "pixel/pixel_pipeline.h"

struct GLContext;

// Source side: a memory image described by a format and type, and a
// framebuffer or mapped-surface source (rgbaMode is 0 when the framebuffer
// holds colour indices).
void __glPixelChooseUnpackStages(GLPixelPipeline* pipe, const GLPixelOp* op);
void __glPixelChooseSourceReader(uint32_t rgbaMode, GLPixelPipeline* pipe, const GLPixelOp* op);

// Destination side: a memory image, and the framebuffer (the final stage,
// after the clamp when the operation clamps).
void __glPixelChoosePackStages(GLPixelPipeline* pipe, const GLPixelOp* op);
void __glPixelChooseFinalStage(GLPixelPipeline* pipe, const GLPixelOp* op);

// The most stages each side appends: the source side one row-gather or
// block decode, one swap or step, one type conversion, one format stage and
// the two read-back reductions; the destination side one base stage, one
// extract, one clamp, one type stage, one swap and one encoder. The stage
// list holds both sides; the imaging stages the builder puts between them
// are counted by the builder.
inline constexpr int32_t kGLPixelMaxSourceStages = 6;
inline constexpr int32_t kGLPixelMaxDestStages = 6;
static_assert(kGLPixelMaxSourceStages + kGLPixelMaxDestStages <= kGLPixelMaxStages);

// Appends one stage; a null stage, or one past the end of the list, is not
// appended.
inline void __glPixelAppendStage(GLPixelPipeline* pipe, GLPixelStage stage) {
  if (stage && pipe->stageCount >= 0 && pipe->stageCount < kGLPixelMaxStages)
    pipe->stages[pipe->stageCount++] = stage;
}

// Column stepping of one-byte components for a shrinking zoom: span pixels
// output pixels, output pixel i being source pixel run[0] + ... + run[i - 1]
// of the zoom runs, its source-components bytes copied. A one-byte source
// read with the four-byte stepping stage would be read four times as far.
void __glSpanStepCopy1Elem(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
