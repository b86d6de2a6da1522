// The fast paths of the stage builder, private to the pixel library: direct
// converters for image stores, byte-table writers for glDrawPixels and
// direct readers for reads from a mapped surface.
#pragma once

#include "pixel/pixel_pipeline.h"

struct GLContext;

namespace pixel_fast {

enum class FastPath {
  None,    // no row matches: the general path follows
  Swaps,   // matched: the builder ends with its trailing swaps
  Done,    // matched: the stages are complete
};

// The fast path of the operation (5 store, 1 draw, 2 read; the others have
// none). The selection flags of op are computed.
FastPath tryFastPath(GLContext* gc, GLPixelPipeline* pipe, const GLPixelOp* op);

}  // namespace pixel_fast
