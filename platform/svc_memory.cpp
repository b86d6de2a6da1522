// Service layer: resources of buffer objects, their mappings with the one
// retry after a flush, and the opening of buffer objects made elsewhere.
#include <cstring>

#include "platform/os.h"
#include "svc_private.h"

namespace {

// Description fields are written below by byte offset, so a change in the structure's size has to
// stop the build.
static_assert(sizeof(MmAllocDesc) == QM_DESC_BYTES);

// memcpy avoids any alignment or type assumption about the offset. The caller must keep offset
// plus 4 within the description.
void putDescWord(MmAllocDesc* desc, uint32_t offset, uint32_t value) {
  memcpy(reinterpret_cast<uint8_t*>(desc) + offset, &value, sizeof value);
}

uint8_t* descBytes(MmAllocDesc* desc) { return reinterpret_cast<uint8_t*>(desc); }

// Bit 7 of description byte 60: the object is tiled.
void putTiledBit(MmAllocDesc* desc, bool tiled) {
  uint8_t& b = descBytes(desc)[60];
  // The other seven bits survive: 0x05 becomes 0x85 when tiled, and 0x85 returns to 0x05 when not.
  b = uint8_t((b & 0x7F) | (tiled ? 0x80 : 0));
}

}  // namespace

uint32_t svcCreateResource(CommandManager* cm, const MmAllocRequest* request, uint32_t* out) {
  // The entries are gathered in a fixed array on the stack, so the count is checked first. A count
  // of zero is valid and needs no entry list.
  if (!request || !out || request->count > kSvcMaxResourceEntries ||
      (request->count && !request->entries))
    return kStatusFailure;
  SvcDeviceFields* k = svcKernelOf(cm);
  SvcResourceEntry entries[kSvcMaxResourceEntries] = {};
  for (uint32_t i = 0; i < request->count; ++i) {
    const MmAllocEntry& in = request->entries[i];
    SvcResourceEntry& e = entries[i];
    e.handle = uint32_t(in.handleOrRecord);
    e.word = in.createWord;
    e.desc = in.desc;
    e.descSize = kMmAllocDescSize;
    if (in.desc) {
      const uint8_t* d = reinterpret_cast<const uint8_t*>(in.desc);
      // Two facts are lifted out of the raw description: the word at byte 120 and bit 0 of byte
      // 63. Without a description both stay zero.
      memcpy(&e.descWord120, d + 120, sizeof e.descWord120);
      e.flags = d[63] & 1u;
    }
  }
  __SvcResource* resource = request->resource;
  // A new kernel resource is asked for only when a resource record exists and has no handle yet.
  // With no record, the flag and the handle are both 0; with a handle already set, the objects go
  // to that resource.
  const uint32_t newResource = resource && resource->kernelHandle == 0 ? 1 : 0;
  uint32_t resourceHandle = resource ? resource->kernelHandle : 0;
  const int r = qm_bo_create_resource(k->bufferManager, k->kernelDeviceId, request->count,
                                      request->count ? entries : nullptr, request->privateData,
                                      request->privateSize, newResource, &resourceHandle);
  // out needs room for count + 1 words: with two entries, out[0] is the resource and out[1] and
  // out[2] are the objects. They are written even when the call failed, so check the returned
  // status first.
  out[0] = resourceHandle;
  for (uint32_t i = 0; i < request->count; ++i) out[1 + i] = entries[i].handle;
  return uint32_t(r);
}

uint32_t svcDestroyResource(CommandManager* cm, const SvcDestroyResourceRequest* request) {
  if (!request) return kStatusFailure;
  SvcDeviceFields* k = svcKernelOf(cm);
  return uint32_t(qm_bo_destroy_resource(k->bufferManager, k->kernelDeviceId, request->count,
                                         request->handles, request->resourceHandle));
}

uint32_t svcMapAllocation(CommandManager* cm, const MmLockRequest* request, SvcMapOutput* out) {
  if (!request || !request->allocation || !out) return kStatusFailure;
  QmBufferObject* bo =
      qm_bo_get_from_handle(svcKernelOf(cm)->bufferManager, request->allocation->kernelHandle);
  if (!bo) return kStatusFailure;
  const uint32_t f = request->flags, g = request->flags2;
  QmMapRecord record{};
  // Moves request bits to their kernel places: flags bit 6 to 0, 0 to 1, 1 to 2, 7 to 6, and
  // flags2 bit 0 to 7. With flags 0x83 and flags2 1 the result is 0xC6.
  record.flags =
      uint8_t((f >> 6 & 1) | (f & 1) << 1 | (f >> 1 & 1) << 2 | (f >> 7 & 1) << 6 | (g & 1) << 7);
  // Inverted: request bit 0x10 clears this word, and its absence sets it to 1.
  record.flags2 = (f & 0x10) ? 0 : 1;
  for (;;) {
    if (qm_bo_map(bo, &record) == 0) {
      out->handle = record.handle;
      out->address = record.address;
      return kStatusSuccess;
    }
    // The GPU may still hold the object: submit what is pending, once.
    if (!(record.flags & QM_MAP_FLAG_MAY_FLUSH) || (record.flags & QM_MAP_FLAG_RETRIED))
      return kStatusFailure;
    cmFlush(cm, 0);
    // Marks the retry, so a second failure returns instead of flushing and looping again.
    record.flags |= QM_MAP_FLAG_RETRIED;
  }
}

uint32_t svcUnmapAllocation(CommandManager* cm, const MmUnlockRequest* request) {
  if (!request || !request->allocations || !request->allocations[0]) return kStatusFailure;
  QmBufferObject* bo =
      qm_bo_get_from_handle(svcKernelOf(cm)->bufferManager, request->allocations[0]->kernelHandle);
  if (!bo || qm_bo_unmap(bo) != 0) return kStatusFailure;
  return kStatusSuccess;
}

// Builds a wrapper and a description for an existing object, filling the description from the
// object and then from the caller's overrides. Both blocks are released by
// svcCloseSharedAllocation.
uint32_t svcOpenSharedAllocation(CommandManager* cm, SvcSharedAllocRequest* request) {
  if (!request) return kStatusFailure;
  QmBufferObject* bo = qm_bo_get_from_handle(svcKernelOf(cm)->bufferManager, request->kernelHandle);
  // An unknown handle opens nothing.
  if (!bo) return kStatusFailure;
  SvcSharedAllocation* wrapper = nullptr;
  MmAllocDesc* desc = nullptr;
  if (osAllocMem(sizeof *wrapper, kTagDQ7I, reinterpret_cast<void**>(&wrapper)) != kOsMemOk)
    return kStatusOutOfMemory;
  if (osAllocMem(sizeof *desc, kTagDQ7I, reinterpret_cast<void**>(&desc)) != kOsMemOk) {
    osFreeMem(wrapper);
    return kStatusOutOfMemory;
  }
  // Taken only after both allocations succeeded, so the error returns above have no reference to
  // give back.
  qm_bo_reference(bo);

  // The description is zero-filled, so words not written here read as 0.
  putDescWord(desc, 28, bo->size);
  putDescWord(desc, 24, bo->alignment);
  putDescWord(desc, 84, bo->width);
  putDescWord(desc, 88, bo->height);
  putDescWord(desc, 104, bo->bitsPerPixel);
  putDescWord(desc, 72, bo->layout);
  putDescWord(desc, 92, bo->pitch);
  putTiledBit(desc, bo->flags & QM_BO_FLAG_TILED);
  putDescWord(desc, 20, bo->word78);
  putDescWord(desc, 168, bo->word60);
  putDescWord(desc, 172, bo->word64);
  putDescWord(desc, 176, bo->compression);
  if (bo->flags & QM_BO_FLAG_EXTRA_WORDS) {
    putDescWord(desc, 0, bo->word44);
    putDescWord(desc, 8, bo->word48);
  }
  wrapper->kernelWord = bo->handle;

  // Must follow the object's own values, since it replaces the words at 84, 88, 72, 92 and 104 and
  // the tiled bit. The size at 28 still comes from the object.
  if (request->overrideFlag) {
    putDescWord(desc, 84, request->overrideA);
    putDescWord(desc, 88, request->overrideB);
    putDescWord(desc, 72, request->overrideC);
    putDescWord(desc, 92, request->overrideD);
    putDescWord(desc, 104, request->overrideE);
    putTiledBit(desc, request->overrideFlagByte & 1);
    putDescWord(desc, 28, bo->size);
  }
  wrapper->desc = desc;
  wrapper->word = 0;

  // The handle is cleared in the request; from here on it is found in the wrapper's kernelWord.
  request->kernelHandle = 0;
  request->opened = 1;
  request->result = 0;
  request->wrapper = wrapper;
  return kStatusSuccess;
}

// Accepts null, and frees the description first because its pointer lives in the wrapper.
uint32_t svcCloseSharedAllocation(void*, SvcSharedAllocation* wrapper) {
  if (wrapper) {
    if (wrapper->desc) osFreeMem(wrapper->desc);
    osFreeMem(wrapper);
  }
  return kStatusSuccess;
}

uint32_t svcGetAllocationInfo(CommandManager* cm, uint32_t handle, uint32_t* words) {
  // A null output skips the lookup and ends in the same failure as an unknown handle.
  QmBufferObject* bo =
      words ? qm_bo_get_from_handle(svcKernelOf(cm)->bufferManager, handle) : nullptr;
  if (!bo) {
    osDbgPrint(1, "svcGetAllocationInfo: failed!\n");
    return kStatusFailure;
  }
  // Copies eight consecutive words starting at size, so the caller needs 32 bytes and the order of
  // the object's fields from there on is part of the contract.
  memcpy(words, reinterpret_cast<const uint8_t*>(bo) + offsetof(QmBufferObject, size),
         8 * sizeof(uint32_t));
  return kStatusSuccess;
}

// Takes no reference on the object, and the result can be null, so callers must test it.
QmBufferObject* svcGetBufferObject(CommandManager* cm, uint32_t handle) {
  return qm_bo_get_from_handle(svcKernelOf(cm)->bufferManager, handle);
}
