// Slot numbers of the fixed-function vertex constant file and the writer
// the vertex constant updaters share: every write marks its slot dirty and
// tells the stage that its constants changed.
#pragma once

#include <cstdint>

#include "device/ffx_state.h"
#include "device/hwcontext.h"
#include "gl/context.h"

namespace ffvc {

inline constexpr uint32_t kModelviewRows = 4;        // 4-7
inline constexpr uint32_t kMvpRows = 8;              // 8-11
inline constexpr uint32_t kNormalRows = 12;          // 12-14
inline constexpr uint32_t kPointSize = 16;
inline constexpr uint32_t kPointAttenuation = 17;
inline constexpr uint32_t kNumbers = 18;             // 0, 0.5, 1, -1
inline constexpr uint32_t kFrontMaterial = 19;       // diffuse, specular, emission, ambient
inline constexpr uint32_t kFrontShininess = 23;
inline constexpr uint32_t kFrontAmbientProduct = 24;
inline constexpr uint32_t kFrontScene = 25;
inline constexpr uint32_t kBackMaterial = 26;
inline constexpr uint32_t kBackShininess = 30;
inline constexpr uint32_t kBackAmbientProduct = 31;
inline constexpr uint32_t kBackScene = 32;
inline constexpr uint32_t kModelAmbient = 33;
inline constexpr uint32_t kLightPosition = 34;       // + light index
inline constexpr uint32_t kLightAttenuation = 42;
inline constexpr uint32_t kLightSpot = 50;
inline constexpr uint32_t kLightHalfVector = 58;
inline constexpr uint32_t kLightProducts = 66;       // + 8 * product + index
inline constexpr uint32_t kLightColors = 114;        // + 8 * colour + index
inline constexpr uint32_t kEyePlanes = 138;          // + 8 * coordinate + unit
inline constexpr uint32_t kObjectPlanes = 170;
inline constexpr uint32_t kTexMatrixRows = 204;      // + 4 * unit
inline constexpr uint32_t kFog = 236;
inline constexpr uint32_t kCurrentValues = 237;      // normal, colour, secondary, sets 0-3

// Offsets of a material colour inside its face's four slots.
inline constexpr uint32_t kMaterialDiffuse = 0, kMaterialSpecular = 1, kMaterialEmission = 2,
                          kMaterialAmbient = 3;
// Light colours and product masks: ambient, diffuse, specular; the back
// masks follow the front ones.
inline constexpr uint32_t kAmbient = 0, kDiffuse = 1, kSpecular = 2;

// The file the updaters write. The block's pointers normally name the
// hardware context's vertex file; any that were never set are bound here,
// to the hardware context's file when the block is that context's, else to
// the block's private file.
struct SlotWriter {
  float (*slots)[4];
  uint32_t* dirty;
  uint32_t* group;

  void write(uint32_t slot, const float* v, uint32_t count) const {
    for (uint32_t c = 0; c < count; ++c) slots[slot][c] = v[c];
    __glQ7ExcMarkConstantSlot(dirty, slot);
    *group |= kFfStageConstantsChanged;
  }
  void write4(uint32_t slot, const float v[4]) const { write(slot, v, 4); }
  void write3(uint32_t slot, const float v[3]) const { write(slot, v, 3); }
  void write4(uint32_t slot, float x, float y, float z, float w) const {
    const float v[4] = {x, y, z, w};
    write(slot, v, 4);
  }
  // The row r of a column-major matrix: elements r, 4 + r, 8 + r, 12 + r.
  void writeRows(uint32_t first, const float m[16]) const {
    for (uint32_t r = 0; r < 4; ++r) write4(first + r, m[r], m[4 + r], m[8 + r], m[12 + r]);
  }
};

inline SlotWriter writerOf(GLContext* gc, FfVertexState* vs) {
  if (!vs->constants || !vs->groupDirty) {
    HwContext* hwc = gc ? __glDeviceHwContext(gc->deviceTable) : nullptr;
    const bool own = hwc && vs == &hwc->ffVertex;
    if (!vs->constants) vs->constants = own ? &hwc->vertexConstantFile : &vs->privateConstants;
    if (!vs->groupDirty)
      vs->groupDirty = own && vs->constants == &hwc->vertexConstantFile ? &hwc->vertexStageDirty
                                                                        : &vs->privateGroupDirty;
  }
  if (!vs->constantDirty) vs->constantDirty = vs->constants->dirty;
  return {vs->constants->slots, vs->constantDirty, vs->groupDirty};
}

}  // namespace ffvc
