// The start-up writer of the fixed-function vertex constants, the half vector
// of an infinite viewer and the current values of the attributes that a draw
// takes from constants instead of arrays.
#include <bit>
#include <cstddef>
#include <cstring>

#include "device/ffx_keys.h"
#include "ffx_vertex_constants_internal.h"
#include "gl/matrix.h"

using namespace ffvc;

namespace {

// Four floats compared bit for bit (a NaN equals itself, -0 differs from 0).
bool sameBits(const float* a, const float* b) {
  uint64_t x[2], y[2];
  memcpy(x, a, sizeof x);
  memcpy(y, b, sizeof y);
  return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

// Every bit the point, material and texture-generation updaters look at.
constexpr uint32_t kAllPointBits = 0x1F800000;
constexpr uint32_t kAllFrontMaterialBits = 0xF80;
constexpr uint32_t kAllBackMaterialBits = 0x3E000;
constexpr uint64_t kAllTexGenPlaneBits = 0x1E00;

}  // namespace

void __glQ7ExcInitFfVertexConstants(GLContext* gc, FfVertexState* vs) {
  writerOf(gc, vs).write4(kNumbers, 0.0f, 0.5f, 1.0f, -1.0f);
  __glQ7ExcUpdateFfFogConstants(gc, vs);
  __glQ7ExcUpdateFfPointConstants(gc, vs, kAllPointBits);
  __glQ7ExcUpdateFfMatrixConstants(gc, vs);
  __glQ7ExcMarkFfMatrixDirty(gc, vs);
  __glQ7ExcUpdateFfSceneConstants(gc, vs);
  __glQ7ExcUpdateFfMaterialConstants(gc, vs, kAllFrontMaterialBits);
  __glQ7ExcUpdateFfLightModelConstants(gc, vs, kAllBackMaterialBits);
  for (uint32_t unit = 0; unit < kFfUnits; ++unit) {
    __glQ7ExcUpdateFfTexGenConstants(gc, vs, kAllTexGenPlaneBits, unit);
    __glQ7ExcUpdateFfTexMatrixConstants(gc, vs, unit);
  }
}

void __glQ7ExcComputeFfHalfVector(const float p[4], float out[3]) {
  // The unit direction is not needed, only the normalised (direction + (0, 0, 1)).
  float direction[3];
  __glNormalize3(p, direction, out);
}

void __glQ7ExcUpdateCurrentAttribConstants(GLContext* gc) {
  HwContext* hwc = gc ? __glDeviceHwContext(gc->deviceTable) : nullptr;
  if (!hwc) return;
  FfVertexState* vs = &hwc->ffVertex;
  // Layout bits 0-2 (normal, colour, secondary colour) take slots 237-239,
  // bits 6-9 (texture-coordinate sets 0-3) slots 240-243.
  static_assert(kFfLayoutNormal == 1 && kFfLayoutColor == 2 && kFfLayoutSecondary == 4 &&
                kFfLayoutTexCoord0 == 0x40);
  const uint32_t layout = vs->key.currentValueLayout & 0x3C7;
  if (!layout) return;
  // Where each layout bit's value lies in the current values.
  static constexpr uint16_t kValueAt[10] = {
      offsetof(GLCurrentValues, normal),       offsetof(GLCurrentValues, color),
      offsetof(GLCurrentValues, secondaryColor), 0, 0, 0,
      offsetof(GLCurrentValues, texCoords[0]), offsetof(GLCurrentValues, texCoords[1]),
      offsetof(GLCurrentValues, texCoords[2]), offsetof(GLCurrentValues, texCoords[3])};
  const auto* cur = reinterpret_cast<const unsigned char*>(&gc->state.current);
  // Every draw calls this: a value that is already in its slot is not
  // marked again, so an unchanged draw sends no constants.
  const SlotWriter w = writerOf(gc, vs);
  for (uint32_t m = layout; m; m &= m - 1) {
    const uint32_t bit = uint32_t(std::countr_zero(m));
    const uint32_t slot = kCurrentValues + (bit < 3 ? bit : bit - 3);
    const float* value = reinterpret_cast<const float*>(cur + kValueAt[bit]);
    if (!sameBits(w.slots[slot], value)) w.write4(slot, value);
  }
}
