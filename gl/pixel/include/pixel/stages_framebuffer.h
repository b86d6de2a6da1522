// Framebuffer colour stages: readers that take pixels through the software
// rasteriser's read accessor, the colour scale after such a read, the final
// stages that turn every destination pixel into a fragment, the column-step
// copies of the fast glDrawPixels paths, and the zoom loop that every
// framebuffer final stage runs.
#pragma once

#include <cstdint>

#include "gl/sw_raster_state.h"
#include "pixel/pixel_pipeline.h"

struct GLContext;

// ---- the zoom loop ----

// Draws the current source row (in) at window row y.
using GLPixelZoomRowFn = void (*)(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                                  int32_t y);

// Draws the current source row at every window row it covers: from the
// first row up to (not including) the integer part of destination y + zoom y,
// in the row step's direction, and never more than the window rows still to
// draw. Leaves the rows still to draw in window rows and the end row in first
// row.
void __glPixelZoomLoop(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                       GLPixelZoomRowFn drawRow);

// Whether window column x lies before the last column in the column step's
// direction.
inline bool __glPixelColumnInside(const GLPixelPipeline* pipe, int64_t x) {
  return pipe->columnStep < 0 ? x > pipe->lastColumn : x < pipe->lastColumn;
}

// The columns of one drawn row for a replicating writer: source pixel j
// covers the columns from where pixel j - 1 ended up to its zoom run further
// on, in the column step's direction. A run of 0 or of the wrong sign covers
// nothing, and no column at or past the last column is given. prepare(j) runs
// once for each source pixel that covers a column, before emit(x) for each of
// its columns.
template <class Prepare, class Emit>
inline void __glPixelZoomColumns(const GLPixelPipeline* pipe, int32_t pixels, Prepare&& prepare,
                                 Emit&& emit) {
  const int32_t step = pipe->columnStep < 0 ? -1 : 1;
  if (pixels > kGLPixelZoomRuns) pixels = kGLPixelZoomRuns;
  // Columns outside the draw bounds are passed over, not walked.
  const int64_t bound = pipe->drawBoundsWidth;
  int64_t x = pipe->firstColumn;
  for (int32_t j = 0; j < pixels && __glPixelColumnInside(pipe, x); ++j) {
    const int64_t end = x + pipe->zoomRuns[j];
    if (bound > 0) {
      if (step > 0 ? x >= bound : x < 0) return;
      const int64_t entry = step > 0 ? 0 : bound - 1;
      if (step > 0 ? x < entry : x > entry) {
        const bool reaches = step > 0 ? end > entry : end < entry;
        x = reaches ? entry : end;
      }
    }
    bool prepared = false;
    while ((step > 0 ? x < end : x > end) && __glPixelColumnInside(pipe, x) &&
           (bound <= 0 || (x >= 0 && x < bound))) {
      if (!prepared) {
        prepare(j);
        prepared = true;
      }
      emit(static_cast<int32_t>(x));
      x += step;
    }
  }
}

// The columns of one drawn row for a plain writer: source pixel j at the
// first column plus j column steps, up to the last column.
template <class Emit>
inline void __glPixelPlainColumns(const GLPixelPipeline* pipe, int32_t pixels, Emit&& emit) {
  const int32_t step = pipe->columnStep < 0 ? -1 : 1;
  int64_t x = pipe->firstColumn;
  for (int32_t j = 0; j < pixels && __glPixelColumnInside(pipe, x); ++j, x += step)
    emit(j, static_cast<int32_t>(x));
}

// The store-fragment operation of pixel rectangles: textures the fragment
// with every enabled unit at the raster texture coordinates, fogs it when fog
// is enabled, and hands it to the rasteriser's next-fragment operation.
void __glSwStorePixelFragment(GLContext* gc, const SwDrawColorAccessor* draw,
                              const SwFragment* fragment);

// ---- source readers (width pixels at the integer source position) ----

void __glSpanReadFbColor(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadFbColorStep(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadFbIndex(GLContext* gc, GLPixelPipeline* pipe, void* out);
void __glSpanReadFbIndexStep(GLContext* gc, GLPixelPipeline* pipe, void* out);

// Each channel times the read accessor's inverse scale.
void __glSpanScaleFbColor(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);

// ---- final stages: float RGBA, and the byte-table fast draws ----

void __glSpanDrawColorZoom(GLContext* gc, GLPixelPipeline* pipe, const void* in);
void __glSpanDrawColor(GLContext* gc, GLPixelPipeline* pipe, const void* in);
void __glSpanDrawRGB8Zoom(GLContext* gc, GLPixelPipeline* pipe, const void* in);
void __glSpanDrawRGB8ZoomDefault(GLContext* gc, GLPixelPipeline* pipe, const void* in);
void __glSpanDrawRGB8(GLContext* gc, GLPixelPipeline* pipe, const void* in);
void __glSpanDrawRGB8Default(GLContext* gc, GLPixelPipeline* pipe, const void* in);
void __glSpanDrawRGBA8Zoom(GLContext* gc, GLPixelPipeline* pipe, const void* in);
void __glSpanDrawRGBA8ZoomDefault(GLContext* gc, GLPixelPipeline* pipe, const void* in);
void __glSpanDrawRGBA8(GLContext* gc, GLPixelPipeline* pipe, const void* in);
void __glSpanDrawRGBA8Default(GLContext* gc, GLPixelPipeline* pipe, const void* in);
void __glSpanDrawIndex8Zoom(GLContext* gc, GLPixelPipeline* pipe, const void* in);
void __glSpanDrawIndex8(GLContext* gc, GLPixelPipeline* pipe, const void* in);

// ---- column-step copies of the fast draws (3-byte, 1-byte, 4-byte pixels) ----

void __glSpanStepCopy3(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanStepCopy1(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
void __glSpanStepCopy4(GLContext* gc, GLPixelPipeline* pipe, const void* in, void* out);
