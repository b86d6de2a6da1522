// The horizontal zoom runs of one row piece, shared by the entry point that
// builds a whole row and the drivers that work a wide row in pieces.
#pragma once

#include <cstdint>

#include "pixel/pixel_pipeline.h"

namespace pixelrun {

// Where the next piece of a row starts: the running window x, the last
// window column reached and the first column of the piece.
struct ZoomCursor {
  float x;
  int32_t prev;
  int32_t column;
};

// The cursor at the start of a row.
inline ZoomCursor zoomRowStart(const GLPixelPipeline* pipe) {
  return {pipe->destX, pipe->firstColumn, pipe->firstColumn};
}

// Fills the zoom runs of the next `pixels` source pixels of the row and moves
// the cursor past them; `lastPiece` ends the row. Nothing is stored for a
// zoom of exactly 1 or -1, nor more entries than the table holds.
void buildZoomRuns(GLPixelPipeline* pipe, ZoomCursor& cursor, int32_t pixels, bool lastPiece);

}  // namespace pixelrun
