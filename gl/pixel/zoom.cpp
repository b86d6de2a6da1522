// The zoom loop of the framebuffer final stages: one source row drawn at
// each window row it covers, bounded by the rows still to draw.
#include "pixel/stages_framebuffer.h"

#include <cmath>

namespace {

// The window row a y lies in (rounded down, so that a zoom walking down to
// row 0 ends below it), held to the 32-bit range (NaN gives 0).
int32_t windowRow(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(std::floor(v));
}

}  // namespace

void __glPixelZoomLoop(GLContext* gc, GLPixelPipeline* pipe, const void* in,
                       GLPixelZoomRowFn drawRow) {
  const int32_t endRow = windowRow(pipe->destY + pipe->zoomY);
  const int32_t rows = pipe->windowRows;
  const int32_t step = pipe->rowStep < 0 ? -1 : 1;
  int32_t remaining = rows;
  int64_t row = pipe->firstRow;
  for (int32_t drawn = 0; row != endRow; ++drawn) {
    if (drawn >= rows) {
      remaining = 0;
      break;
    }
    // Rows outside the draw bounds give no fragments.
    if (pipe->drawBoundsHeight <= 0 || (row >= 0 && row < pipe->drawBoundsHeight))
      drawRow(gc, pipe, in, static_cast<int32_t>(row));
    remaining = rows - (drawn + 1);
    row += step;
  }
  pipe->windowRows = remaining;
  pipe->firstRow = endRow;
}
