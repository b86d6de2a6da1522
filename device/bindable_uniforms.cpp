// Bindable uniform buffers: the video-memory buffer of a uniform storage, its
// removal from every stage slot that holds it, and the upload of the vec4s
// its dirty map marks, with the hazard bookkeeping of a copy into it.
#include <algorithm>

#include "context_access.h"
#include "device/buffers.h"
#include "device/hooks.h"
#include "device/hw_texture.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "device/uniform_buffers.h"
#include "device/stage_groups.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "hwlayer/fences.h"
#include "hwlayer/hazards.h"
#include "hwlayer/resource.h"
#include "hwlayer/upload.h"
#include "platform/os.h"

namespace {

using hwdev::hwOf;

constexpr uint32_t kTagUniform = osTag("DQ7U");
constexpr uint16_t kBindFlags = 0x80;
constexpr uint32_t kVec4Bytes = 16;
// The copy into the buffer: consumer unit 2 (the copy engine) writing, and
// fence engine 1 for the access it leaves behind.
constexpr uint32_t kCopyUnit = 2;
constexpr uint32_t kWriteEngine = 1;

HwDevice* deviceOf(HwContext* hwc) { return &hwc->head.device; }

CilResourceFences* fencesOf(const HwBuffer* b) {
  CilResource* r = __glQ7ExcBufferResource(b);
  return r ? r->bindingBlock : nullptr;
}

CilSurfaceEntry surfaceEntryOf(const CilResource* r) {
  CilSurfaceEntry e{};
  if (!r || !r->allocations || r->allocationCount == 0) return e;
  e.allocation = r->allocations[0].allocation;
  if (r->subresources && r->subresources[0].slices)
    e.baseOffset = r->subresources[0].slices[0].offset;
  e.format = r->format;
  return e;
}

// Uploads bytes [begin, end) of the data copy to the same offset of the buffer.
bool uploadRange(HwDevice* device, const CilSurfaceEntry& to, const uint8_t* data,
                 uint32_t begin, uint32_t end) {
  CilUploadRequest request = {};
  request.destination = &to;
  request.destinationOffsetBits = begin * 8;
  request.data = data + begin;
  request.sourceFlags = kCilUploadSystemMemory;
  request.sizeBits = (end - begin) * 8;
  return int32_t(cilUploadData(device, &request, nullptr)) >= 0;
}

}  // namespace

HwBuffer* __glQ7ExcCreateBindableUniform(GLContext* gc, uint32_t size) {
  HwContext* hwc = hwOf(gc);
  if (!hwc) return nullptr;
  void* block = nullptr;
  if (osAllocMem(sizeof(HwBuffer), kTagUniform, &block) != kOsMemOk || !block) return nullptr;
  auto* t = static_cast<HwBuffer*>(block);
  t->bindFlags = kBindFlags;
  t->usageClass = int32_t(__glQ7DeviceUsageClass(hwc->head.deviceLink));
  t->size = size;
  HwBuffer* b = t;
  if (size && __glQ7ExcCreateBuffer(hwc, &b)) return b;
  // Without its resource the record stays, holding nothing.
  t->holder = nullptr;
  t->size = 0;
  return t;
}

void __glQ7ExcDeleteBindableUniform(GLContext* gc, HwBuffer* record) {
  HwContext* hwc = hwOf(gc);
  if (!hwc || !record) return;
  // Every member of the share group lets go of it before it is freed: a
  // program relinked or deleted here may have its buffers bound in another
  // member's stage tables. The unbind also clears the slot's hazard entry,
  // which names the buffer's fences, and keeps the binding count.
  constexpr uint32_t kKinds[3] = {kHwUniformKindVertex, kHwUniformKindGeometry,
                                  kHwUniformKindFragment};
  hwdev::forEachGroupHw(gc, [record, &kKinds](HwContext* member) {
    for (uint32_t t = 0; t < 3; ++t)
      for (uint32_t i = 0; i < kHwStageUniformSlots; ++i)
        if (member->stageTables.uniformBuffers[t][i] == record)
          __glQ7ExcUnbindStageResource(member, record, i, kKinds[t]);
    // No hazard entry may name the fences after the buffer is gone, whatever
    // the stage tables hold.
    if (const CilResourceFences* fences = fencesOf(record))
      for (auto& stage : member->hazards.bound.constants)
        for (CilResourceFences*& entry : stage)
          if (entry == fences) entry = nullptr;
  });
  __glQ7ExcDestroyBuffer(hwc, &record);
}

void __glQ7ExcUploadBindableUniform(GLContext* gc, GLUniformStorage* storage) {
  HwContext* hwc = hwOf(gc);
  HwBuffer* b = storage ? storage->hardware : nullptr;
  CilResource* r = __glQ7ExcBufferResource(b);
  if (!hwc || !r || !storage->data || !storage->dirty) return;
  HwDevice* device = deviceOf(hwc);
  const CilSurfaceEntry to = surfaceEntryOf(r);
  if (!to.allocation) return;
  // Only what both the data copy and the buffer hold goes up.
  const uint32_t size = std::min(storage->size, b->size);
  const uint32_t n = (size + kVec4Bytes - 1) / kVec4Bytes;

  const CilUseRequest use{r->bindingBlock, kWriteEngine, kCopyUnit};
  cilTrackResourceUse(device, &use);
  cilFlushPending(device, nullptr);

  uint8_t* dirty = storage->dirty;
  for (uint32_t i = 0; i < n;) {
    if (!dirty[i]) {
      ++i;
      continue;
    }
    uint32_t j = i + 1;
    while (j < n && dirty[j]) ++j;
    const uint32_t end = std::min(j * kVec4Bytes, size);
    // A run that did not go up stays marked for the next upload.
    if (uploadRange(device, to, storage->data, i * kVec4Bytes, end))
      std::fill(dirty + i, dirty + j, uint8_t(0));
    i = j;
  }

  uint32_t mask = 0;
  const CilBindingMasks* masks = r->bindingBlock ? r->bindingBlock->masks : nullptr;
  const CilAccessRequest access{r->bindingBlock, kWriteEngine, &mask,
                                reinterpret_cast<const uint32_t*>(masks)};
  cilRecordEngineAccess(device, &access);
  cilFlushMask(device, &mask, nullptr);
}
