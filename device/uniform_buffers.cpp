// The uniform buffers of the GLSL stages: the stage buffer table of the
// hardware context with the bookkeeping the hazard tracking reads (the slots
// that hold each buffer, its binding count, the fence record per slot), and
// the per-draw synchronisation of that table with the current program's
// uniform buffers.
#include "device/uniform_buffers.h"

#include "device/buffers.h"
#include "device/draw_steps.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "device/shared_bindings.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "hwlayer/hazards.h"

namespace {

constexpr uint32_t kSlots = kHwStageUniformSlots;

// The hardware stage (vertex 0, geometry 1, pixel 2) of a binding kind, -1
// for an unknown kind.
int stageOfKind(uint32_t kind) {
  return kind == kHwUniformKindVertex ? 0 : kind == kHwUniformKindGeometry ? 1
       : kind == kHwUniformKindFragment ? 2 : -1;
}

uint16_t& dirtySlots(HwContext* hwc, int stage) {
  EmitDirtyState& d = hwc->emit.dirty;
  return stage == 0 ? d.vertexConstantSlots : stage == 1 ? d.geometryConstantSlots
                                                         : d.pixelConstantSlots;
}

CilResourceFences* fencesOf(const HwBuffer* buffer) {
  CilResource* r = __glQ7ExcBufferResource(buffer);
  return r ? r->bindingBlock : nullptr;
}

// Uploads the storage's changed parts through the device table, unless the
// GL side holds it; a held buffer keeps its changed byte so that the upload
// happens once the hold is released.
void uploadIfChanged(GLContext* gc, GLProgramUniformBuffer& entry) {
  if (!entry.changed || entry.hold) return;
  __glDeviceCall<kDevUploadBindableUniform>(gc, entry.storage);
  entry.changed = 0;
}

}  // namespace

void __glQ7ExcBindStageResource(HwContext* hwc, HwBuffer* buffer, uint32_t slot, uint32_t kind) {
  const int stage = stageOfKind(kind);
  if (!hwc || !buffer || stage < 0 || slot >= kSlots) return;
  hwc->stageTables.uniformBuffers[stage][slot] = buffer;
  hwc->hazards.bound.constants[stage][slot] = fencesOf(buffer);
  dirtySlots(hwc, stage) |= uint16_t(1u << slot);
  HwSharedBindingGuard guard;
  buffer->constantSlotMask[stage] |= 1u << slot;
  ++buffer->useCount;
}

void __glQ7ExcUnbindStageResource(HwContext* hwc, HwBuffer* buffer, uint32_t slot, uint32_t kind) {
  const int stage = stageOfKind(kind);
  if (!hwc || !buffer || stage < 0 || slot >= kSlots) return;
  hwc->stageTables.uniformBuffers[stage][slot] = nullptr;
  hwc->hazards.bound.constants[stage][slot] = nullptr;
  dirtySlots(hwc, stage) |= uint16_t(1u << slot);
  HwSharedBindingGuard guard;
  buffer->constantSlotMask[stage] &= ~(1u << slot);
  if (!buffer->useCount) return;
  if (--buffer->useCount) return;
  if (CilResourceFences* fences = fencesOf(buffer))
    cilMarkResourceUse(&hwc->head.device, fences, kind == kHwUniformKindFragment ? 1 : 0);
}

void __glQ7ExcBindProgramUniformBuffers(GLContext* gc, HwContext* hwc, GLProgramObject* program) {
  if (!gc || !hwc) return;
  constexpr uint32_t kKinds[3] = {kHwUniformKindVertex, kHwUniformKindFragment,
                                  kHwUniformKindGeometry};
  for (uint32_t i = 0; i < kSlots; ++i) {
    for (int s = 0; s < 3; ++s) {
      const uint32_t kind = kKinds[s];
      HwBuffer* bound = hwc->stageTables.uniformBuffers[stageOfKind(kind)][i];
      GLProgramUniformBuffer* entry = program ? &program->uniformBufferTable[s][i] : nullptr;
      HwBuffer* b = entry && entry->storage ? entry->storage->hardware : nullptr;
      if (!b) {
        if (bound) __glQ7ExcUnbindStageResource(hwc, bound, i, kind);
        continue;
      }
      if (b != bound) {
        if (bound) __glQ7ExcUnbindStageResource(hwc, bound, i, kind);
        uploadIfChanged(gc, *entry);
        __glQ7ExcBindStageResource(hwc, b, i, kind);
      } else if (entry->changed && !entry->hold) {
        // A fresh binding, so that the dirty masks and the use count see the
        // new contents.
        __glQ7ExcUnbindStageResource(hwc, b, i, kind);
        uploadIfChanged(gc, *entry);
        __glQ7ExcBindStageResource(hwc, b, i, kind);
      }
    }
  }
}
