// The horizontal zoom table: per source pixel the window columns it covers
// (magnifying), or per window pixel the source pixels it takes (shrinking).
#include "zoom_runs.h"

#include "pixel/pixel_run.h"
#include "span_util.h"

namespace pixelrun {

namespace {

using pixelstage::windowInt;

int16_t run16(int64_t v) {
  return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}

}  // namespace

void buildZoomRuns(GLPixelPipeline* pipe, ZoomCursor& cursor, int32_t pixels, bool lastPiece) {
  const float z = pipe->zoomX;
  if (z == 1.0f || z == -1.0f || pixels <= 0) return;
  if (pixels > kGLPixelZoomRuns) pixels = kGLPixelZoomRuns;
  int16_t* runs = pipe->zoomRuns;
  if (z > -1.0f && z < 1.0f) {
    // Shrinking: the source pixels that fall into one window column make one
    // entry; the last source pixel of the piece gets an entry of its own.
    int32_t c = windowInt(cursor.x), i = 0, p = 0, n = 0;
    while (i < pixels && n < kGLPixelZoomRuns - 1) {
      cursor.x += z;
      if (windowInt(cursor.x) == c) {
        while (i < pixels && windowInt(cursor.x) == c) {
          cursor.x += z;
          ++i;
        }
        runs[n++] = run16(i - p);
        p = i;
      } else if (i > 0) {
        runs[n++] = run16(i - p);
        p = i;
      }
      c = windowInt(cursor.x);
      i = p + 1;
    }
    runs[n++] = 1;
    // Far outside the window the column saturates rather than overflow.
    const int64_t column = int64_t(cursor.column) + (pipe->columnStep < 0 ? -1 : 1) * int64_t(n);
    cursor.column = int32_t(column < INT32_MIN ? INT32_MIN : column > INT32_MAX ? INT32_MAX : column);
    cursor.prev = cursor.column;
    return;
  }
  // Magnifying: each source pixel covers the columns up to where x lands; the
  // last pixel of the row covers what is left of the window columns.
  int64_t prev = cursor.prev;
  for (int32_t k = 0; k < pixels; ++k) {
    if (lastPiece && k == pixels - 1) {
      const int64_t first = pipe->firstColumn, cols = pipe->windowColumns;
      runs[k] = run16(pipe->columnStep < 0 ? first - prev - cols : first + cols - prev);
      break;
    }
    cursor.x += z;
    const int32_t at = windowInt(cursor.x);
    runs[k] = run16(int64_t(at) - prev);
    prev = at;
  }
  cursor.prev = static_cast<int32_t>(prev);
  cursor.column = cursor.prev;
}

}  // namespace pixelrun

void __glPixelBuildZoomRuns(GLContext*, GLPixelPipeline* pipe) {
  pixelrun::ZoomCursor cursor = pixelrun::zoomRowStart(pipe);
  pixelrun::buildZoomRuns(pipe, cursor, pipe->width, true);
}
