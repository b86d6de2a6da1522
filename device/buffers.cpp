// Hardware buffers: creation from a header template, destruction, the bind
// flags a GL binding point gives the resource, removal from every hardware
// binding, the use count of those bindings, and the streaming buffers of each
// screen thread slot.
#include "device/buffers.h"

#include <atomic>

#include "context_access.h"

#include "device/hooks.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "device/stream_out.h"
#include "device/uniform_buffers.h"
#include "device/shared_bindings.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "hwlayer/hazards.h"
#include "hwlayer/lock.h"
#include "hwlayer/resource_create.h"
#include "hwlayer/surfaces.h"
#include "platform/os.h"

namespace {

constexpr uint32_t kTagBuffer = osTag("DQ7B");
constexpr uint32_t kScreenStreamBytes = 0x3ffc00;
constexpr uint32_t kHeaderBytes = (sizeof(HwBuffer) + 15) & ~uint32_t(15);
constexpr int kNone = -1;

// What a GL binding index gives: the bind flag, the description bit of a new
// resource, and the flags bit and allocation usage code applied to an
// existing resource when the flags change (usage code kNone: unchanged).
struct BindKind {
  uint16_t flag;
  int createBit;
  int changeBit;
  int changeUsage;
};
constexpr BindKind kBindKinds[] = {
    {kHwBufferBindVertex, 37, 37, 3},
    {kHwBufferBindIndex, 38, 38, 4},
    {kHwBufferBindConstant, 25, 25, 43},
    {kHwBufferBindTexture, 35, 35, 38},
    {kHwBufferBindStreamOut, 39, 39, kNone},
    {kHwBufferBindPixelUnpack, kNone, 35, 38},
    {kHwBufferBindPixelPack, 36, 36, 35},
    {kHwBufferBindStreamOut, 39, 39, kNone},
    {kHwBufferBindCopy, kNone, kNone, kNone},
    {kHwBufferBindCopy, kNone, kNone, kNone},
};
constexpr uint32_t kBindKindCount = sizeof kBindKinds / sizeof kBindKinds[0];

uint64_t descriptionBits(uint16_t bindFlags) {
  uint64_t bits = 0;
  for (const BindKind& k : kBindKinds)
    if ((bindFlags & k.flag) && k.createBit != kNone) bits |= cilBit(unsigned(k.createBit));
  return bits;
}

uint32_t usageCode(int32_t usageClass) {
  constexpr uint32_t kCodes[] = {2, 4, 2, 6};
  return usageClass >= 1 && usageClass <= 4 ? kCodes[usageClass - 1] : 1;
}

HwDevice* deviceOf(HwContext* hwc) { return &hwc->head.device; }

void destroyOn(HwDevice* device, HwBuffer** buffer) {
  if (!buffer || !*buffer) return;
  HwBuffer* b = *buffer;
  if (b->holder) cilDestroyResource(device, __glQ7ExcRecordResource(b->holder));
  // Textures still waiting on the buffer find no buffer and skip the copy.
  while (HwBufferPendingSource* node = b->pendingSources) {
    b->pendingSources = node->next;
    osFreeMem(node);
  }
  osFreeMem(b);
  *buffer = nullptr;
}

HwBuffer* newTemplate() {
  void* block = nullptr;
  if (osAllocMem(sizeof(HwBuffer), kTagBuffer, &block) != kOsMemOk) return nullptr;
  return static_cast<HwBuffer*>(block);
}

// A dynamic streaming buffer of the screen with the bind flag given.
uint32_t createStream(HwContext* hwc, HwBuffer** out, uint16_t bindFlag) {
  HwBuffer* t = newTemplate();
  if (!t) return 0;
  t->bindFlags = bindFlag;
  t->usageFlags = kHwBufferDynamic;
  t->size = kScreenStreamBytes;
  t->usageClass = 2;
  HwBuffer* b = t;
  if (!__glQ7ExcCreateBuffer(hwc, &b)) {
    osFreeMem(t);
    return 0;
  }
  *out = b;
  return 1;
}

}  // namespace

uint32_t __glQ7ExcNewStorageSerial() {
  static std::atomic<uint32_t> serial{0};
  return serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t __glQ7ExcCreateBuffer(HwContext* hwc, HwBuffer** buffer) {
  if (!hwc || !buffer || !*buffer) return 0;
  HwBuffer* t = *buffer;
  const bool dynamic = t->usageFlags & kHwBufferDynamic;
  const CilResourceDesc desc = {descriptionBits(t->bindFlags),
                                dynamic ? cilBit(2) | cilBit(34) : 0, 1, 1, kCilKindBuffer, 0};
  const uint32_t recordSize = __glQ7ExcGetResourceRecordSize(hwc, &desc);
  if (!recordSize) return 0;
  void* block = nullptr;
  if (osAllocMem(kHeaderBytes + recordSize, kTagBuffer, &block) != kOsMemOk || !block) return 0;
  auto* b = static_cast<HwBuffer*>(block);
  *b = *t;
  HwResourceRecord* holder = __glQ7ExcInitResourceRecord(static_cast<char*>(block) + kHeaderBytes);
  holder->usage = usageCode(t->usageClass);
  CilResource* r = __glQ7ExcRecordResource(holder);
  r->usage = holder->usage;
  r->kind = kCilKindBuffer;
  r->width = t->size;
  r->height = r->depth = r->levelCount = r->arraySize = r->subresourceCount = 1;
  r->flags = desc.flags;
  r->flags2 = desc.flags2;
  r->format = 0;
  r->recordSize = recordSize - uint32_t(kHwResourceOffset);
  CilCreateRequest request = {};
  request.resource = r;
  // A failed creation has given back what it took: only the block is freed.
  if (cilCreateResource(deviceOf(hwc), &request) != kStatusSuccess) {
    osFreeMem(block);
    return 0;
  }
  osFreeMem(t);
  b->holder = holder;
  b->storageSerial = __glQ7ExcNewStorageSerial();
  b->streamOffset = 0;
  b->contentsChanged = 1;
  b->spaceLeft = b->size;
  *buffer = b;
  return 1;
}

void __glQ7ExcDestroyBuffer(HwContext* hwc, HwBuffer** buffer) {
  if (!hwc) return;
  destroyOn(deviceOf(hwc), buffer);
}

namespace {

// The vertex-slot and index bindings into the binding masks of the
// buffer's fence record.
void recordVertexBindings(HwBuffer* buffer) {
  CilResource* r = __glQ7ExcBufferResource(buffer);
  if (!r) return;
  cilUpdateBindingBits(r->bindingBlock, &CilBindingMasks::w1, ~0u, buffer->vertexSlotMask);
  cilUpdateBindingBits(r->bindingBlock, &CilBindingMasks::w2, kCilMaskIndexBuffer,
                       buffer->boundAsIndex ? kCilMaskIndexBuffer : 0);
}

}  // namespace

void __glQ7ExcCountBufferUse(HwContext*, HwBuffer* buffer) {
  if (!buffer) return;
  HwSharedBindingGuard guard;
  ++buffer->useCount;
  recordVertexBindings(buffer);
}

void __glQ7ExcReleaseBufferUse(HwContext* hwc, HwBuffer* buffer) {
  if (!hwc || !buffer) return;
  HwSharedBindingGuard guard;
  if (!buffer->useCount) return;
  recordVertexBindings(buffer);
  if (--buffer->useCount) return;
  CilResource* r = __glQ7ExcBufferResource(buffer);
  if (r && r->bindingBlock) cilMarkResourceUse(deviceOf(hwc), r->bindingBlock, 0);
}

void __glQ7ExcUnbindBuffer(HwContext* hwc, HwBuffer* buffer) {
  if (!hwc || !buffer) return;
  HwVertexInputState& in = hwc->vertexInput;
  for (uint32_t b = 0; b < kHwVertexSlots; ++b) {
    if (in.slots[b].buffer != buffer) continue;
    in.memo.valid = 0;
    buffer->vertexSlotMask &= ~(1u << b);
    __glQ7ExcReleaseBufferUse(hwc, buffer);
    // The hardware keeps the offset and stride: the next binding sends its own.
    in.slots[b] = {nullptr, ~0u, ~0u};
    if (b < kHazardVertexBuffers) hwc->hazards.bound.vertexBuffers[b] = nullptr;
    hwc->emit.dirty.vertexBufferMask |= 1u << b;
  }
  if (in.index.buffer == buffer) {
    buffer->boundAsIndex = 0;
    __glQ7ExcReleaseBufferUse(hwc, buffer);
    in.index = {};
    hwc->hazards.bound.indexBuffer = nullptr;
    hwc->emit.dirty.vertexInputBits |= 0x01;
  }
  // The stage uniform-buffer tables: vertex, geometry, pixel.
  __glQ7ExcReleaseStreamOutBuffer(hwc, buffer);
  constexpr uint32_t kKinds[3] = {kHwUniformKindVertex, kHwUniformKindGeometry,
                                  kHwUniformKindFragment};
  for (uint32_t t = 0; t < 3; ++t)
    for (uint32_t i = 0; i < kHwStageUniformSlots; ++i)
      if (hwc->stageTables.uniformBuffers[t][i] == buffer)
        __glQ7ExcUnbindStageResource(hwc, buffer, i, kKinds[t]);
}

void __glQ7ExcBindBuffer(GLContext* gc, GLBufferObject* object, uint32_t index) {
  if (!gc || !object) return;
  auto* b = object->hw;
  if (!b) {
    b = newTemplate();
    if (!b) return;
    object->hw = b;
  }
  const uint16_t previous = b->bindFlags;
  const BindKind* kind = index < kBindKindCount ? &kBindKinds[index] : nullptr;
  b->bindFlags = kind ? kind->flag : 0;
  b->usageClass = 4;
  if (b->bindFlags == previous || !b->holder || !b->size) return;
  osDbgPrint(1, "warning: buffer object's binding flag is changed!!! \n");
  CilResource* r = __glQ7ExcBufferResource(b);
  if (!kind || !r || kind->changeBit == kNone) return;
  r->flags |= cilBit(unsigned(kind->changeBit));
  if (kind->changeUsage != kNone && r->allocations && r->allocationCount)
    r->allocations[0].allocationType = uint32_t(kind->changeUsage);
}

void __glQ7ExcDeleteBufferObject(GLContext* gc, GLBufferObject* object) {
  if (!gc || !object || !object->hw) return;
  HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
  auto* b = object->hw;
  if (hwc) {
    // Every member of the share group lets go of it, not only this one.
    hwdev::forEachGroupHw(gc, [b](HwContext* member) { __glQ7ExcUnbindBuffer(member, b); });
    __glQ7ExcDestroyBuffer(hwc, &b);
  } else if (!b->holder) {
    osFreeMem(b);
  }
  object->hw = nullptr;
}

uint32_t __glQ7ExcEmptyHook119(GLContext*) { return 0; }

uint32_t __glQ7ExcCreateScreenBuffers(GLContext* gc, HwContext* hwc) {
  if (!gc || !hwc || gc->threadSlot < 0) return 0;
  HwScreenStreams** entry = __glQ7DeviceScreenStreams(hwc->head.deviceLink, uint32_t(gc->threadSlot));
  if (!entry) return 0;
  if (!*entry) {
    void* block = nullptr;
    if (osAllocMem(sizeof(HwScreenStreams), kTagBuffer, &block) != kOsMemOk || !block) return 0;
    *entry = static_cast<HwScreenStreams*>(block);
  }
  HwScreenStreams* s = *entry;
  hwc->screenStreams = s;
  // A record left without buffers by a failed attempt is filled again here.
  if (s->vertex && s->index) return 1;
  if (!s->vertex && !createStream(hwc, &s->vertex, kHwBufferBindVertex)) return 0;
  if (!s->index && !createStream(hwc, &s->index, kHwBufferBindIndex)) {
    __glQ7ExcUnbindBuffer(hwc, s->vertex);
    __glQ7ExcDestroyBuffer(hwc, &s->vertex);
    return 0;
  }
  return 1;
}

void __glQ7ExcReleaseScreenBuffer(DeviceRecord* device, uint32_t slot, DriSlotReleaseFn release) {
  HwScreenStreams** entry = __glQ7DeviceScreenStreams(device, slot);
  HwContextHead* head = __glQ7DeviceScreenState(device);
  if (!entry || !*entry || !head) return;
  HwScreenStreams* s = *entry;
  HwDevice* hw = &head->device;
  for (HwBuffer** b : {&s->vertex, &s->index, &s->third}) {
    // The buffers go: their mappings are given back without a write resolve,
    // which would open a command on the screen's manager from the thread
    // that lets its slot go.
    if (*b && (*b)->persistent) {
      CilUnlockRequest unlock{__glQ7ExcBufferResource(*b), 0, 0, kCilUnlockDropContents};
      cilUnlockSurface(hw, &unlock);
      (*b)->persistent = nullptr;
    }
    destroyOn(hw, b);
  }
  while (HwBuffer* r = s->retired) {
    s->retired = r->retiredNext;
    if (r->persistent) {
      CilUnlockRequest unlock{__glQ7ExcBufferResource(r), 0, 0, kCilUnlockDropContents};
      cilUnlockSurface(hw, &unlock);
      r->persistent = nullptr;
    }
    destroyOn(hw, &r);
  }
  if (release)
    release(s);
  else
    osFreeMem(s);
  *entry = nullptr;
}
