// The contents of hardware buffers: the map and unmap primitives, the data
// store operations of GL buffer objects (with the CPU-shadow paths), the
// element-buffer map of indexed draws and the sub-allocation of streaming
// buffers.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "device/buffers.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "hwlayer/engine2d.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/resource_create.h"
#include "hwlayer/surfaces.h"
#include "hwlayer/upload.h"
#include "platform/mm.h"
#include "platform/os.h"
#include "context_access.h"

// The process-wide value of Q7GDW_OGL_VMI, read with the driver options.
extern uint32_t __glOptVmi;

namespace {

constexpr uint32_t kTagBuffer = osTag("DQ7B");
constexpr uint32_t kSpareBytes = 16;  // a later glBufferData of the same size reuses the storage
constexpr uint32_t kDeviceFlagStreamingUpdate = 38;
constexpr uint32_t kOverlapGap = 512;
constexpr uint64_t kBufferDescDynamic = cilBit(2) | cilBit(34);

using hwdev::hwOf;
HwDevice* deviceOf(HwContext* hwc) { return &hwc->head.device; }
HwBuffer* bufferOf(const GLBufferObject* object) {
  return object ? object->hw : nullptr;
}
bool hasStorage(const HwBuffer* b) { return b && b->holder; }

// The buffer's first allocation as a transfer operand.
CilSurfaceEntry surfaceEntryOf(const CilResource* r) {
  CilSurfaceEntry e{};
  if (!r || !r->allocations || r->allocationCount == 0) return e;
  e.allocation = r->allocations[0].allocation;
  if (r->subresources && r->subresources[0].slices) e.baseOffset = r->subresources[0].slices[0].offset;
  e.format = r->format;
  return e;
}

// offset + size lies within size bytes of storage (no overflow).
bool inside(uint64_t offset, uint64_t size, uint64_t storage) {
  return offset <= storage && size <= storage - offset;
}

uint32_t usageCode(int32_t usageClass) {
  constexpr uint32_t kCodes[] = {2, 4, 2, 6};
  return usageClass >= 1 && usageClass <= 4 ? kCodes[usageClass - 1] : 1;
}

void* mapWith(HwContext* hwc, HwBuffer* b, uint32_t flags) {
  HwMapRequest m = {b, flags, nullptr};
  return __glQ7ExcMapBuffer(hwc, &m) ? m.pointer : nullptr;
}
void unmapWith(HwContext* hwc, HwBuffer* b, uint32_t flags) {
  HwMapRequest m = {b, flags, nullptr};
  __glQ7ExcUnmapBuffer(hwc, &m);
}

// Maps, copies n bytes of data to the start and unmaps; 0 when the map fails.
uint32_t upload(HwContext* hwc, HwBuffer* b, const void* data, uint64_t n, uint32_t flags) {
  if (!data) return 1;
  void* p = mapWith(hwc, b, flags);
  if (!p) return 0;
  memcpy(p, data, size_t(n));
  unmapWith(hwc, b, flags);
  return 1;
}

// A system-memory buffer resource over the shadow, of the kind and format of
// the buffer's resource; null when it cannot be made. Destroyed with
// destroyTemporary.
CilResource* wrapShadow(HwContext* hwc, const CilResource* like, uint8_t* shadow, uint32_t size) {
  HwDevice* device = deviceOf(hwc);
  const CilResourceDesc desc = {kCilFlagCallerMemory, 0, 1, 1, like->kind, like->format};
  const uint32_t recordSize = cilGetResourceRecordSize(device, &desc);
  if (recordSize < sizeof(CilResource)) return nullptr;
  void* block = nullptr;
  if (osAllocMem(recordSize, kTagBuffer, &block) != kOsMemOk || !block) return nullptr;
  auto* r = static_cast<CilResource*>(block);
  r->usage = 1;
  r->kind = like->kind;
  r->width = size;
  r->height = r->depth = r->levelCount = r->arraySize = r->subresourceCount = 1;
  r->flags = desc.flags;
  r->format = like->format;
  r->recordSize = recordSize;
  const uint32_t pitch = (size + 31) & ~31u;
  CilLayoutEntry layout = {size, 1, 1, uint64_t(uintptr_t(shadow)), pitch, pitch};
  CilCreateRequest request = {};
  request.resource = r;
  request.source = uint64_t(uintptr_t(&layout));
  request.initialData = shadow;
  if (cilCreateResource(device, &request) != kStatusSuccess) {
    osFreeMem(r);
    return nullptr;
  }
  return r;
}
void destroyTemporary(HwContext* hwc, CilResource* r) {
  cilDestroyResource(deviceOf(hwc), r);
  osFreeMem(r);
}

// A copy of size bytes at offset between two buffer resources, in bits; 0
// when the range cannot be told in 32 bits or the copy fails.
uint32_t copyRange(HwContext* hwc, CilResource* from, CilResource* to, uint64_t offset,
                   uint64_t size) {
  if (offset + size > 0xffffffffu / 8) return 0;
  const CilBufferCopyRequest copy{from, to, 0, 0, uint32_t(offset * 8), uint32_t(offset * 8),
                                  uint32_t(size * 8), 0, 0};
  return cilCopyBufferResource(deviceOf(hwc), &copy) == 0;
}

// The buffer leaves the bindings of every member of the share group before
// its header is freed: another member may still hold it in a vertex slot,
// as its index buffer or in a stage table.
void unbindFromGroup(GLContext* gc, HwBuffer* b) {
  hwdev::forEachGroupHw(gc, [b](HwContext* member) { __glQ7ExcUnbindBuffer(member, b); });
}

// Storage lost with a failed re-creation: the buffer leaves every binding and
// the GL object keeps a bare header of size 0, so nothing points at the
// destroyed resource.
void dropStorage(GLContext* gc, GLBufferObject* object, HwBuffer* b) {
  unbindFromGroup(gc, b);
  void* block = nullptr;
  HwBuffer* bare = nullptr;
  if (osAllocMem(sizeof(HwBuffer), kTagBuffer, &block) == kOsMemOk && block) {
    bare = static_cast<HwBuffer*>(block);
    bare->bindFlags = b->bindFlags;
    bare->usageFlags = b->usageFlags;
    bare->usageClass = b->usageClass;
  }
  osFreeMem(b);
  object->hw = bare;
}

// Re-creates the buffer's resource in its holder with the buffer's size; the
// contents are lost.
uint32_t recreate(HwContext* hwc, HwBuffer* b) {
  HwDevice* device = deviceOf(hwc);
  CilResource* r = __glQ7ExcBufferResource(b);
  cilDestroyResource(device, r);
  const uint64_t flags = r->flags;
  const uint64_t flags2 = (b->usageFlags & kHwBufferDynamic) ? (r->flags2 | kBufferDescDynamic)
                                                             : (r->flags2 & ~kBufferDescDynamic);
  const uint32_t recordSize = r->recordSize;
  const CilResourceDesc desc = {flags, flags2, 1, 1, kCilKindBuffer, 0};
  if (cilGetResourceRecordSize(device, &desc) > recordSize) return 0;
  void* owner = r->owner;
  memset(r, 0, recordSize);
  b->holder->usage = usageCode(b->usageClass);
  r->owner = owner;
  r->usage = b->holder->usage;
  r->kind = kCilKindBuffer;
  r->width = b->size;
  r->height = r->depth = r->levelCount = r->arraySize = r->subresourceCount = 1;
  r->flags = flags;
  r->flags2 = flags2;
  r->recordSize = recordSize;
  CilCreateRequest request = {};
  request.resource = r;
  return cilCreateResource(device, &request) == kStatusSuccess;
}

// The lock flags of a glMapBufferRange access word.
uint32_t rangeLockFlags(uint32_t access) {
  const bool read = access & GL_MAP_READ_BIT, write = access & GL_MAP_WRITE_BIT;
  uint32_t flags = read && write ? 0 : read ? kHwLockRead : write ? kHwLockWrite : 0;
  // An invalidated range is still synchronised: draws issued before the map
  // read the old bytes. Only an unsynchronised map reuses a kept mapping
  // without waiting.
  if (access & GL_MAP_INVALIDATE_BUFFER_BIT) flags |= kHwLockDiscard;
  if (access & GL_MAP_UNSYNCHRONIZED_BIT) flags |= kHwLockUnsynchronised | kHwLockNoOverwrite;
  return flags;
}

void* mapObject(GLContext* gc, GLBufferObject* object, uint32_t flags) {
  HwContext* hwc = hwOf(gc);
  HwBuffer* b = bufferOf(object);
  if (!object) return nullptr;
  if (object->mapUsesShadow) {
    if (b) b->mapped = 1;
    return object->shadow;
  }
  if (!hwc || !hasStorage(b)) return nullptr;
  // The whole buffer is mapped; the GL side adds the range offset.
  void* p = mapWith(hwc, b, flags);
  b->mapped = p != nullptr;
  return p;
}

}  // namespace

uint32_t __glQ7ExcMapBuffer(HwContext* hwc, HwMapRequest* request) {
  if (!hwc || !request || !hasStorage(request->buffer)) return 0;
  HwBuffer* b = request->buffer;
  CilResource* r = __glQ7ExcBufferResource(b);
  HwDevice* device = deviceOf(hwc);
  bool markChanged = true;
  if (__glOptVmi) {
    markChanged = request->lockFlags & kHwLockDiscard;
    request->lockFlags &= ~kHwLockDiscard;
  }
  // A discard of memory that unsubmitted commands still use submits them first.
  if ((request->lockFlags & kHwLockDiscard) && r->allocations && r->allocationCount &&
      r->allocations[0].allocation && device->commandManager &&
      mmGetAllocationUsage(device->commandManager, 0, r->allocations[0].allocation))
    cmFlush(device->commandManager, 0);
  void* p = nullptr;
  if (cilLockSurface(device, r, 0, &p, nullptr, request->lockFlags) != 0 || !p) {
    request->pointer = nullptr;
    return 0;
  }
  request->pointer = p;
  if (markChanged) b->contentsChanged = 1;
  return 1;
}

void __glQ7ExcUnmapBuffer(HwContext* hwc, HwMapRequest* request) {
  if (!hwc || !request || !hasStorage(request->buffer)) return;
  cilUnlockSurface(deviceOf(hwc), __glQ7ExcBufferResource(request->buffer), 0, request->lockFlags);
}

uint32_t __glQ7ExcBufferData(GLContext* gc, GLBufferObject* object, uint32_t, const void* data) {
  HwContext* hwc = hwOf(gc);
  if (!hwc || !object) return 0;
  const uint64_t n = object->size;
  if (n > 0xffffffffu - kSpareBytes) return 0;
  const uint32_t need = uint32_t(n) + kSpareBytes;
  HwBuffer* b = bufferOf(object);

  if (hasStorage(b) && n > 0 && b->size >= need) {
    if (b->size > need) hwc->oversizedStorage = 1;
    return upload(hwc, b, data, n, kHwLockWrite | kHwLockDiscard);
  }

  if (!b) {
    void* block = nullptr;
    if (osAllocMem(sizeof(HwBuffer), kTagBuffer, &block) != kOsMemOk || !block) return 0;
    b = static_cast<HwBuffer*>(block);
    object->hw = b;
  }
  b->size = need;
  if (object->usage == GL_STATIC_DRAW) {
    b->usageClass = 4;
    b->usageFlags &= uint8_t(~kHwBufferDynamic);
  } else {
    b->usageClass = 2;
    b->usageFlags |= kHwBufferDynamic;
  }

  if (b->holder) {
    if (!recreate(hwc, b)) {
      dropStorage(gc, object, b);
      return 0;
    }
    // Bindings of the old storage send the new one's address again.
    b->storageSerial = __glQ7ExcNewStorageSerial();
    b->contentsChanged = 1;
    b->streamOffset = 0;
    b->spaceLeft = b->size;
    return upload(hwc, b, data, n, kHwLockWrite | kHwLockNoOverwrite);
  }
  // The header is replaced by the created record: no hardware binding of
  // any member may keep it.
  unbindFromGroup(gc, b);
  if (!__glQ7ExcCreateBuffer(hwc, &b)) {
    b->size = 0;
    return 0;
  }
  object->hw = b;
  return upload(hwc, b, data, n, kHwLockWrite | kHwLockDiscard);
}

uint32_t __glQ7ExcBufferSubData(GLContext* gc, GLBufferObject* object, uint32_t, uint64_t offset,
                                uint64_t size, const void* data) {
  HwContext* hwc = hwOf(gc);
  HwBuffer* b = bufferOf(object);
  if (!hwc || !hasStorage(b) || !inside(offset, size, b->size) || (size && !data)) return 0;
  // Bit 38 of the device flag word: stream-draw buffers are updated without
  // waiting for the GPU.
  uint64_t deviceFlags = 0;
  __glDeviceCall<kDevGetDeviceFlags>(gc, &deviceFlags);
  uint32_t flags = kHwLockWrite;
  if (((deviceFlags >> kDeviceFlagStreamingUpdate) & 1) && object->usage == GL_STREAM_DRAW)
    flags = offset == 0 ? kHwLockWrite | kHwLockNoOverwrite | kHwLockDiscard
                        : kHwLockWrite | kHwLockNoOverwrite;
  auto* p = static_cast<uint8_t*>(mapWith(hwc, b, flags));
  if (!p) return 0;
  memcpy(p + offset, data, size_t(size));
  unmapWith(hwc, b, flags);
  return 1;
}

uint32_t __glQ7ExcGetBufferSubData(GLContext* gc, GLBufferObject* object, uint64_t offset,
                                   uint64_t size, void* destination) {
  HwContext* hwc = hwOf(gc);
  HwBuffer* b = bufferOf(object);
  if (!hwc || !hasStorage(b) || !inside(offset, size, b->size) || (size && !destination)) return 0;
  auto* p = static_cast<const uint8_t*>(mapWith(hwc, b, kHwLockRead));
  if (!p) return 0;
  memcpy(destination, p + offset, size_t(size));
  unmapWith(hwc, b, kHwLockRead);
  return 1;
}

uint32_t __glQ7ExcCopyBufferSubData(GLContext* gc, GLBufferObject* source,
                                    GLBufferObject* destination, uint64_t readOffset,
                                    uint64_t writeOffset, uint64_t size) {
  HwContext* hwc = hwOf(gc);
  HwBuffer* s = bufferOf(source);
  HwBuffer* d = bufferOf(destination);
  if (!hwc || !hasStorage(s) || !hasStorage(d)) return 0;
  if (!inside(readOffset, size, s->size) || !inside(writeOffset, size, d->size)) return 0;
  const CilSurfaceEntry from = surfaceEntryOf(__glQ7ExcBufferResource(s));
  const CilSurfaceEntry to = surfaceEntryOf(__glQ7ExcBufferResource(d));
  if (!from.allocation || !to.allocation) return 0;
  // Offsets and sizes travel in bits: the copy goes in pieces whose bit
  // counts fit 32 bits.
  constexpr uint64_t kPiece = uint64_t(1) << 28;
  for (uint64_t done = 0; done < size;) {
    const uint64_t n = std::min(size - done, kPiece);
    const uint64_t write = writeOffset + done, read = readOffset + done;
    CilSurfaceEntry toPiece = to, fromPiece = from;
    toPiece.baseOffset += uint32_t(write & ~(kPiece - 1));
    fromPiece.baseOffset += uint32_t(read & ~(kPiece - 1));
    CilUploadRequest request = {};
    request.destination = &toPiece;
    request.destinationOffsetBits = uint32_t((write & (kPiece - 1)) * 8);
    request.source = &fromPiece;
    request.sourceOffsetBits = uint32_t((read & (kPiece - 1)) * 8);
    request.sizeBits = uint32_t(n * 8);
    if (cilUploadData(deviceOf(hwc), &request, nullptr) != 0) return 0;
    done += n;
  }
  return 1;
}

void* __glQ7ExcMapBufferObject(GLContext* gc, GLBufferObject* object) {
  return mapObject(gc, object, 0);
}

void* __glQ7ExcMapBufferRange(GLContext* gc, GLBufferObject* object) {
  return object ? mapObject(gc, object, rangeLockFlags(object->accessFlags)) : nullptr;
}

uint32_t __glQ7ExcUnmapBufferObject(GLContext* gc, GLBufferObject* object) {
  HwContext* hwc = hwOf(gc);
  HwBuffer* b = bufferOf(object);
  if (!hwc || !hasStorage(b)) return 1;
  if (object->mapUsesShadow) {
    if (!(object->accessFlags & GL_MAP_FLUSH_EXPLICIT_BIT)) {
      if (object->size && b->mapped) {
        if (object->size > b->size || !inside(object->mapOffset, object->mapLength, object->size))
          return 0;
        CilResource* temporary = wrapShadow(hwc, __glQ7ExcBufferResource(b), object->shadow, uint32_t(object->size));
        if (!temporary) return 0;
        const uint32_t copied =
            copyRange(hwc, temporary, __glQ7ExcBufferResource(b), object->mapOffset, object->mapLength);
        destroyTemporary(hwc, temporary);
        if (!copied) return 0;
      }
    } else if (object->flushedCount && object->flushedRanges) {
      // The bytes that were not flushed keep their values, so the storage is
      // not discarded unless the whole buffer was invalidated.
      const uint32_t lock = (object->accessFlags & GL_MAP_INVALIDATE_BUFFER_BIT)
                                ? kHwLockWrite | kHwLockDiscard
                                : kHwLockWrite;
      auto* p = static_cast<uint8_t*>(mapWith(hwc, b, lock));
      if (!p) return 0;
      for (int32_t i = 0; i < object->flushedCount; ++i) {
        const GLBufferFlushedRange& f = object->flushedRanges[i];
        if (inside(f.offset, f.length, b->size) && inside(f.offset, f.length, object->size))
          memcpy(p + f.offset, object->shadow + f.offset, size_t(f.length));
      }
      unmapWith(hwc, b, lock);
      object->flushedCount = 0;
    }
  } else if (b->mapped) {
    unmapWith(hwc, b, 0);
  }
  b->mapped = 0;
  return 1;
}

uint32_t __glQ7ExcPrepareBufferMap(GLContext* gc, GLBufferObject* object) {
  HwContext* hwc = hwOf(gc);
  HwBuffer* b = bufferOf(object);
  if (!hwc || !hasStorage(b) || !object->mapUsesShadow || object->shadowCurrent) return 1;
  if (!object->shadow || object->size > b->size) return 0;
  CilResource* temporary = wrapShadow(hwc, __glQ7ExcBufferResource(b), object->shadow, uint32_t(object->size));
  if (!temporary) return 0;
  const uint32_t copied = copyRange(hwc, __glQ7ExcBufferResource(b), temporary, 0, object->size);
  destroyTemporary(hwc, temporary);
  if (!copied) return 0;
  object->shadowCurrent = 1;
  return 1;
}

void* __glQ7ExcMapIndexBuffer(GLContext* gc, GLBufferObject* object) {
  HwContext* hwc = hwOf(gc);
  HwBuffer* b = bufferOf(object);
  if (!hwc || !hasStorage(b)) return nullptr;
  // Indices that commands not yet submitted write (a GPU copy into the
  // buffer) are read after those commands: a read that does not wait would
  // see the bytes from before.
  const CilResource* r = __glQ7ExcBufferResource(b);
  CommandManager* cm = deviceOf(hwc)->commandManager;
  const bool pendingWrite = cm && r->allocations && r->allocationCount &&
                            r->allocations[0].allocation &&
                            (mmGetAllocationUsage(cm, 0, r->allocations[0].allocation) &
                             kMmUsageWritten);
  return mapWith(hwc, b, pendingWrite ? kHwLockRead : kHwLockRead | kHwLockNoOverwrite);
}

void __glQ7ExcUnmapIndexBuffer(GLContext* gc, GLBufferObject* object) {
  HwContext* hwc = hwOf(gc);
  HwBuffer* b = bufferOf(object);
  if (hwc && hasStorage(b)) unmapWith(hwc, b, kHwLockRead | kHwLockNoOverwrite);
}

namespace {

// A screen slot's streaming buffers are shared by the contexts of the slot's
// thread: the one being replaced may still be bound by another of them. It
// is then kept on the slot's list until no binding holds it; the listed
// buffers no longer bound go now.
void retireOrDestroyStream(HwContext* hwc, HwBuffer** slot) {
  HwScreenStreams* streams = hwc->screenStreams;
  const bool shared =
      streams && (slot == &streams->vertex || slot == &streams->index || slot == &streams->third);
  if (!shared) {
    __glQ7ExcDestroyBuffer(hwc, slot);
    return;
  }
  HwBuffer* old = *slot;
  *slot = nullptr;
  if (old->useCount || old->vertexSlotMask || old->boundAsIndex) {
    old->retiredNext = streams->retired;
    streams->retired = old;
  } else {
    __glQ7ExcDestroyBuffer(hwc, &old);
  }
  for (HwBuffer** at = &streams->retired; *at;) {
    HwBuffer* r = *at;
    if (r->useCount || r->vertexSlotMask || r->boundAsIndex) {
      at = &r->retiredNext;
      continue;
    }
    *at = r->retiredNext;
    __glQ7ExcDestroyBuffer(hwc, &r);
  }
}

}  // namespace

uint32_t __glQ7ExcStreamBufferAlloc(HwContext* hwc, HwStreamRequest* request) {
  if (!hwc || !request || !request->buffer || !*request->buffer) return 0;
  if (request->size > 0x7ffffffcu) return 0;  // twice the rounded size fits 32 bits
  const uint32_t a = (request->size + 3) & ~3u;
  HwBuffer** slot = request->buffer;
  HwDevice* device = deviceOf(hwc);

  if ((*slot)->size < a) {
    HwBuffer* old = *slot;
    if (old->persistent) {
      cilUnlockSurface(device, __glQ7ExcBufferResource(old), 0, kHwLockWrite);
      old->persistent = nullptr;
    }
    void* block = nullptr;
    if (osAllocMem(sizeof(HwBuffer), kTagBuffer, &block) != kOsMemOk || !block) return 0;
    auto* t = static_cast<HwBuffer*>(block);
    t->bindFlags = old->bindFlags;
    t->usageFlags = old->usageFlags;
    t->usageClass = old->usageClass;
    t->size = 2 * a;
    t->streamRestarts = old->streamRestarts + 1;
    __glQ7ExcUnbindBuffer(hwc, old);
    retireOrDestroyStream(hwc, slot);
    HwBuffer* made = t;
    if (!__glQ7ExcCreateBuffer(hwc, &made)) {
      osFreeMem(t);
      return 0;
    }
    *slot = made;
  }
  HwBuffer* b = *slot;

  if (device->mappedStreaming) {
    const bool fits = a < b->spaceLeft;
    auto* p = static_cast<uint8_t*>(
        mapWith(hwc, b, fits ? kHwLockWrite | kHwLockNoOverwrite : kHwLockWrite | kHwLockDiscard));
    if (!p) return 0;
    if (fits) {
      request->offset = b->streamOffset;
      request->pointer = p + b->streamOffset;
      b->streamOffset += a;
      b->spaceLeft -= a;
    } else {
      request->offset = 0;
      request->pointer = p;
      b->streamOffset = a;
      b->spaceLeft = b->size - a;
      ++b->streamRestarts;
    }
    return 1;
  }

  // The buffer stays mapped between allocations.
  const uint32_t gap = device->options.Q7GDW_AvoidMemoryOverlap ? kOverlapGap : 0;
  if (b->persistent) {
    if (uint64_t(a) + gap < b->spaceLeft) {
      request->offset = b->streamOffset + gap;
      request->pointer = b->persistent + request->offset;
      b->streamOffset += a + gap;
      b->spaceLeft -= a + gap;
      return 1;
    }
    cilUnlockSurface(device, __glQ7ExcBufferResource(b), 0, kHwLockWrite);
    b->persistent = nullptr;
  }
  auto* p = static_cast<uint8_t*>(mapWith(hwc, b, kHwLockWrite | kHwLockDiscard));
  if (!p) return 0;
  b->persistent = p;
  request->offset = 0;
  request->pointer = p;
  b->streamOffset = a;
  b->spaceLeft = b->size - a;
  ++b->streamRestarts;
  return 1;
}

void __glQ7ExcStreamBufferCommit(HwContext* hwc, HwBuffer** buffer) {
  if (!hwc || !buffer || !hasStorage(*buffer)) return;
  HwDevice* device = deviceOf(hwc);
  CilResource* r = __glQ7ExcBufferResource(*buffer);
  if (device->mappedStreaming) {
    unmapWith(hwc, *buffer, kHwLockWrite);
    return;
  }
  CommandManager* cm = hwc->head.commandManager;
  if (!cm) return;
  uint32_t* start = nullptr;
  constexpr uint32_t kCommitDwords = 10;
  CmCommandRequest begin{0, kCommitDwords, 0, 0, &start, device->submitMode};
  if (cmBeginCommand(cm, &begin) != 0 || !start) return;
  uint32_t* p = start;
  cilResolveSurface(device, r, 0x80000000u, &p);
  CmCommandRequest end{0, int64_t(p - start), 0, 0, nullptr, 0};
  cmEndCommand(cm, &end);
}
