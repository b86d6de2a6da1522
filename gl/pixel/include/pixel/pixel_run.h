// Running a pixel operation on a prepared pipeline: the five entry points
// fill the operation descriptor, build the stages and hand the record to the
// row driver of their family; the row drivers move the image row by row (or
// four rows at a time for block layouts) through the source reader, the
// stages and the final stage. A row wider than a span is worked in pieces.
#pragma once

#include <cstdint>

#include "pixel/pixel_pipeline.h"

struct GLContext;

using GLPixelRowDriver = void (*)(GLContext* gc, GLPixelPipeline* pipe);

// Entry points. Allocation failures record GL_OUT_OF_MEMORY and the
// operation writes nothing.
void __glPixelRunTexImage(GLContext* gc, GLPixelPipeline* pipe, int32_t applyTransfer);
void __glPixelRunCopyTexImage(GLContext* gc, GLPixelPipeline* pipe);
// The copy of a framebuffer rectangle into an image the caller set up as the
// destination, with the transfer (and imaging) operations as the caller says:
// the texture copy applies them to any source that is not an integer format.
void __glPixelRunCopyImage(GLContext* gc, GLPixelPipeline* pipe, int32_t applyTransfer);
void __glPixelRunDrawPixels(GLContext* gc, GLPixelPipeline* pipe, uint32_t destKind);
void __glPixelRunReadPixels(GLContext* gc, GLPixelPipeline* pipe, uint32_t sourceKind);
void __glPixelRunCopyPixels(GLContext* gc, GLPixelPipeline* pipe);

// Runs driver once per image of the pipeline's depth, each image starting
// one image stride after the previous one on both sides.
void __glPixelRunImages(GLContext* gc, GLPixelPipeline* pipe, GLPixelRowDriver driver);

// Fills the zoom runs of a row from zoom x, destination x, first column,
// window columns and the column step.
void __glPixelBuildZoomRuns(GLContext* gc, GLPixelPipeline* pipe);

// ---- row drivers, by family and stage count ----

// Store image (memory to memory).
void __glPixelStoreRows1(GLContext* gc, GLPixelPipeline* pipe);
void __glPixelStoreRows2(GLContext* gc, GLPixelPipeline* pipe);
void __glPixelStoreRowsN(GLContext* gc, GLPixelPipeline* pipe);
void __glPixelStoreRowsConvolve(GLContext* gc, GLPixelPipeline* pipe);

// Read (framebuffer or mapped surface to memory).
void __glPixelReadRows0(GLContext* gc, GLPixelPipeline* pipe);
void __glPixelReadRows1(GLContext* gc, GLPixelPipeline* pipe);
void __glPixelReadRows2(GLContext* gc, GLPixelPipeline* pipe);
void __glPixelReadRowsN(GLContext* gc, GLPixelPipeline* pipe);
void __glPixelReadRowsConvolve(GLContext* gc, GLPixelPipeline* pipe);

// Draw (memory to framebuffer).
void __glPixelDrawRows0(GLContext* gc, GLPixelPipeline* pipe);
void __glPixelDrawRows1(GLContext* gc, GLPixelPipeline* pipe);
void __glPixelDrawRows2(GLContext* gc, GLPixelPipeline* pipe);
void __glPixelDrawRowsN(GLContext* gc, GLPixelPipeline* pipe);
void __glPixelDrawRowsConvolve(GLContext* gc, GLPixelPipeline* pipe);

// Copy (framebuffer to framebuffer).
void __glPixelCopyRows0(GLContext* gc, GLPixelPipeline* pipe);
void __glPixelCopyRows1(GLContext* gc, GLPixelPipeline* pipe);
void __glPixelCopyRows2(GLContext* gc, GLPixelPipeline* pipe);
void __glPixelCopyRowsN(GLContext* gc, GLPixelPipeline* pipe);
void __glPixelCopyRowsConvolve(GLContext* gc, GLPixelPipeline* pipe);
void __glPixelCopyRowsOverlap(GLContext* gc, GLPixelPipeline* pipe, int32_t stageCount);
