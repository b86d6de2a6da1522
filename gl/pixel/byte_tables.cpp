// The byte lookup tables of the unsigned-byte fast paths: the colour
// transfer and the colour-index maps evaluated once for every byte value.
#include <cmath>

#include "gl/context.h"
#include "pixel/pixel_state.h"
#include "pixel/stages_transfer.h"
#include "transfer_rules.h"

using namespace pixel_transfer;

namespace {

constexpr int kByteValues = 256;

// Allocates the tables of a set that are still missing; false when one
// cannot be had (those allocated stay, for the next build to reuse).
bool haveTables(GLContext* gc, float* (&tables)[4]) {
  for (float*& t : tables) {
    if (!t) t = static_cast<float*>(gc->imports.malloc(nullptr, kByteValues * sizeof(float)));
    if (!t) return false;
  }
  return true;
}

void freeTables(GLContext* gc, float* (&tables)[4]) {
  for (float*& t : tables) {
    if (t) gc->imports.free(nullptr, t);
    t = nullptr;
  }
}

}  // namespace

void __glPixelBuildUbyteColorTables(GLContext* gc, GLPixelByteTables* b) {
  b->colorTablesValid = 0;
  if (!haveTables(gc, b->colorTables)) return;
  const GLPixelTransferState& s = gc->pixel.transfer;
  const float scale[4] = {s.redScale, s.greenScale, s.blueScale, s.alphaScale};
  const float bias[4] = {s.redBias, s.greenBias, s.blueBias, s.alphaBias};
  for (int i = 0; i < kByteValues; ++i) {
    const float x = static_cast<float>(i / 255.0);
    for (int c = 0; c < 4; ++c) {
      const float v = x * scale[c] + bias[c];
      float entry;
      if (s.mapColor)
        entry = colorMapAt(gc->pixel.maps[kRtoR + c], v) * 255.0f;
      else
        entry = v > 1.0f ? 255.0f : (v >= 0.0f ? 255.0f * v : 0.0f);  // NaN gives 0
      b->colorTables[c][i] = entry;
    }
  }
  b->colorTablesValid = 1;
  b->colorTablesStale = 0;
}

void __glPixelBuildUbyteIndexTables(GLContext* gc, GLPixelByteTables* b) {
  b->indexTablesValid = 0;
  if (!haveTables(gc, b->indexTables)) return;
  const GLPixelTransferState& s = gc->pixel.transfer;
  // Beyond the bound 255 x 2^shift no longer converts to a 64-bit index
  // (and 2^shift leaves the float range), so larger shifts use the bound.
  int32_t shift = s.indexShift;
  shift = shift > kGLPixelMaxIndexShift    ? kGLPixelMaxIndexShift
          : shift < -kGLPixelMaxIndexShift ? -kGLPixelMaxIndexShift
                                           : shift;
  const float factor = shift >= 0 ? std::ldexp(1.0f, shift) : 1.0f / std::ldexp(1.0f, -shift);
  const float offset = static_cast<float>(s.indexOffset);
  for (int i = 0; i < kByteValues; ++i) {
    const int64_t j = roundTiesEven(static_cast<float>(i) * factor + offset);
    for (int c = 0; c < 4; ++c) {
      const GLPixelMap& m = gc->pixel.maps[kItoR + c];
      b->indexTables[c][i] = m.values.color[indexMapSlot(j, m.size)];
    }
  }
  b->indexTablesValid = 1;
}

void __glPixelFreeUbyteTables(GLContext* gc, GLPixelByteTables* b) {
  freeTables(gc, b->colorTables);
  freeTables(gc, b->indexTables);
  b->colorTablesValid = 0;
  b->indexTablesValid = 0;
}
