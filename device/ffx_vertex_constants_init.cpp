// The start-up writer of the fixed-function vertex constants, the half vector
// of an infinite viewer and the current values of the attributes that a draw
// takes from constants instead of arrays.
#include <cstring>

#include "device/ffx_keys.h"
#include "ffx_vertex_constants_internal.h"
#include "gl/matrix.h"

using namespace ffvc;

namespace {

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
  const uint32_t layout = vs->key.currentValueLayout;
  if (!layout) return;
  const GLCurrentValues& cur = gc->state.current;
  // Layout bits 0-2 and 6-9, in slot order.
  const struct {
    uint32_t bit;
    const float* value;
  } sources[] = {
      {kFfLayoutNormal, cur.normal},          {kFfLayoutColor, cur.color},
      {kFfLayoutSecondary, cur.secondaryColor}, {kFfLayoutTexCoord0, cur.texCoords[0]},
      {kFfLayoutTexCoord0 << 1, cur.texCoords[1]}, {kFfLayoutTexCoord0 << 2, cur.texCoords[2]},
      {kFfLayoutTexCoord0 << 3, cur.texCoords[3]},
  };
  // Every draw calls this: a value that is already in its slot is not
  // marked again, so an unchanged draw sends no constants.
  const SlotWriter w = writerOf(gc, vs);
  uint32_t slot = kCurrentValues;
  for (const auto& s : sources) {
    if ((layout & s.bit) && memcmp(w.slots[slot], s.value, sizeof w.slots[slot]) != 0)
      w.write4(slot, s.value);
    ++slot;
  }
}
