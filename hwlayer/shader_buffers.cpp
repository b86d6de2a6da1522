// Shader data buffers: the CPU shadow, the video-memory copy, the uploads
// into it (or into slot heap 2 in heap mode), the address packet with its
// relocations, and the per-shader variant caches.
#include "hwlayer/shader_buffers.h"

#include <cstring>

#include "hwlayer/upload.h"
#include "platform/cm.h"
#include "platform/containers.h"
#include "platform/hwdevice.h"
#include "platform/os.h"

namespace {

// Keeps a shader's constant data in CPU memory and brings it to the GPU by one of two routes,
// picked by heapMode: the buffer's own allocation, or fresh slots in a shared heap for each
// upload. prepare fixes the packet headers and reserves the heap entry, cilUploadConstants sets
// target and offset in heap mode, and cilEmitBufferAddress turns both into address words, so in
// heap mode the upload comes before the emit. The variant caches store records with a buffer, its
// data and its packet together, and lookups point the buffer at its record again.
constexpr uint32_t kSlotHeap = 2;
constexpr int32_t kBufferMemoryKind = 2;
constexpr uint32_t kNoHeapClient = 0xFFFFFFFFu;

bool heapMode(const HwDevice* device) { return device->options.Q7GDW_BLOCKPOOL != 0; }
bool vertexSide(const CilShaderBuffer* b) { return b->programType == kProgramTypeStateA; }
uint32_t round4(uint32_t n) { return (n + 3) & ~3u; }
uint32_t round256(uint32_t n) { return (n + 255) & ~255u; }

CilSlotHeap* heap2(HwDevice* device) {
  // Heaps are numbered from 1, so heap 2 sits at index 1. A heap without a bitmap counts as
  // absent.
  CilSlotHeap* h = device->hw.slotHeaps[kSlotHeap - 1];
  return h && h->bitmap ? h : nullptr;
}

// Slots per heap copy: ceil(length / 256) as a power of two; 0 bytes count as 2.
uint32_t heapSlotsFor(uint32_t length) {
  if (length == 0) return 2;
  // 600 bytes need 3 slots, which the loop raises to 4; 256 bytes need 1 and 257 need 2.
  const uint32_t slots = (length + 255) / 256;
  uint32_t n = 1;
  while (n < slots) n <<= 1;
  return n;
}

// Packet layout, heap client and target of a buffer whose data and packet
// memory are known.
void prepare(HwDevice* device, CilShaderBuffer* b, uint8_t* data, uint32_t* packet) {
  b->cpuCopy = data;
  b->packet = packet;
  // Vertex-side buffer 2 is bound at two places, so its packet holds two header and address pairs.
  // The second header, 0x30004438, equals the pixel-side header for id 2: 0x30004400 + (2 + 12) *
  // 4.
  b->twoAddress = vertexSide(b) && b->id == 2;
  b->packetBytes = b->twoAddress ? 16 : 8;
  if (vertexSide(b)) {
    packet[0] = 0x30004000u + ((b->id + 8) & 0xFF) * 4;
    if (b->twoAddress) packet[2] = 0x30004438u;
  } else {
    packet[0] = 0x30004400u + ((b->id + 12) & 0xFF) * 4;
  }
  b->target = &b->memory;
  b->offset = 0;
  if (heapMode(device)) {
    b->heapSlots = heapSlotsFor(b->length);
    // The reserved entry is the client that cilAllocHeapSlot is given at each upload, and
    // heapSlots has to be known before it.
    b->heapClient = cilReserveHeapEntry(device, kSlotHeap, b->heapSlots);
  } else {
    b->heapClient = kNoHeapClient;
  }
}

// One address word of the packet with its relocation (a null patch without
// memory behind the target).
void writeAddress(HwDevice* device, const CilShaderBuffer* b, uint32_t type, uint32_t index,
                  uint32_t* word) {
  __SvcAllocation* a = b->target ? b->target->allocation : nullptr;
  *word = (a ? uint32_t(mmGetAllocationAddress(a)) : 0) + b->offset;
  // Without a command manager the word stays as written, with no relocation.
  if (!device->commandManager) return;
  CilRelocation r{};
  r.allocation = a;
  r.patchId = CilRelocationTypeTable[type] + index;
  r.type = type;
  r.offset = b->offset;
  r.position = word;
  if (a)
    cmAddAllocation(device->commandManager, &r);
  else
    cmAddNullPatch(device->commandManager, &r);
}

void releaseRecordBuffer(HwDevice* device, CilShaderBuffer* b) {
  cilFreeShaderBuffer(device, b);
  cilFreeShaderBufferShadow(device, b);
}

// Returns 1 for a record just inserted, 0 for one that existed and a negative status when no room
// can be made. Key 0 skips the array lookup and takes record 0, which cilCreateVariantCache has
// put there.
template <typename Record>
int32_t lookupVariant(HwDevice* device, uint32_t key, CilVariantCache* cache, Record** out) {
  *out = nullptr;
  KeyedArray* a = cache->records;
  uint32_t index = 0;
  uint32_t result = kKeyedArrayFound;
  if (key != 0) {
    result = __glQ7ArrayLookup(a, &key, &index);
    __glQ7ArrayUnlock(a);
    if (result == kKeyedArrayFull) {
      // Highest first, so that the freed slots are reused from record 1 on.
      for (uint32_t i = a->capacity; i-- > 1;) {
        // The buffer is copied out before the removal, so its memory can still be released
        // afterwards. With capacity 4 the loop visits 3, 2 and 1, and record 0 stays for key 0.
        CilShaderBuffer b = static_cast<Record*>(__glQ7ArrayElement(a, i))->buffer;
        if (__glQ7ArrayRemove(a, i, 0)) releaseRecordBuffer(device, &b);
      }
      result = __glQ7ArrayLookup(a, &key, &index);
      __glQ7ArrayUnlock(a);
      if (result == kKeyedArrayFull) return int32_t(kStatusOutOfMemory);
    }
  }
  Record* r = static_cast<Record*>(__glQ7ArrayElement(a, index));
  // A growing array moves its records, so pointers into a record may be stale and are set again at
  // each lookup.
  cilRebindShaderBuffer(device, &r->buffer, r->data(), r->packet);
  *out = r;
  const bool isNew = result == kKeyedArrayInserted;
  // The index alone does not prove that nothing changed: after an eviction a new record can take
  // the index used last, so an insertion is reported too.
  if (index == cache->lastIndex && !isNew) return 0;
  cache->lastIndex = index;
  cache->changed = 1;
  return isNew ? 1 : 0;
}

}  // namespace

// Data and packet share one block, the packet behind the data at a multiple of 4 so its words are
// aligned. A length of 10 puts the packet at byte 12.
int32_t cilAllocShaderBufferShadow(HwDevice* device, CilShaderBuffer* buffer) {
  const uint32_t data = round4(buffer->length);
  // This has to agree with packetBytes, which prepare sets only after the block exists.
  const uint32_t packet = buffer->programType == kProgramTypeStateA && buffer->id == 2 ? 16 : 8;
  void* block = nullptr;
  if (osAllocMem(data + packet, kTagDQ71, &block) != kOsMemOk || !block)
    return int32_t(kStatusOutOfMemory);
  // Clearing comes before prepare, which writes the packet headers into the same block.
  memset(block, 0, data + packet);
  auto* bytes = static_cast<uint8_t*>(block);
  prepare(device, buffer, bytes, reinterpret_cast<uint32_t*>(bytes + data));
  buffer->ownsShadow = 1;
  return 0;
}

// The caller keeps ownership of data and packet, and both have to outlive their use through the
// buffer.
void cilInitShaderBuffer(HwDevice* device, CilShaderBuffer* buffer, uint8_t* data,
                         uint32_t* packet) {
  prepare(device, buffer, data, packet);
  buffer->ownsShadow = 0;
}

// Headers, offset and heap client stay as they are, so a rebind reserves no second heap entry.
void cilRebindShaderBuffer(HwDevice*, CilShaderBuffer* buffer, uint8_t* data, uint32_t* packet) {
  buffer->cpuCopy = data;
  buffer->packet = packet;
  buffer->target = &buffer->memory;
}

void cilFreeShaderBufferShadow(HwDevice*, CilShaderBuffer* buffer) {
  // cpuCopy is the start of the shared block, so this frees the packet as well.
  if (buffer->ownsShadow) osFreeMem(buffer->cpuCopy);
  buffer->ownsShadow = 0;
  buffer->cpuCopy = nullptr;
  buffer->packet = nullptr;
}

int32_t cilAllocShaderBuffer(HwDevice* device, CilShaderBuffer* buffer) {
  MmResourceRequest request{};
  request.size = round256(buffer->length);
  request.placementHint = kBufferMemoryKind;
  request.explicitKind = vertexSide(buffer) ? kCilVertexBufferRelocation : kCilPixelBufferRelocation;
  request.memory = &buffer->memory;
  return int32_t(mmAllocResource(device, &request));
}

// Clearing the fields makes a second call return at once and lets the next upload allocate again.
void cilFreeShaderBuffer(HwDevice* device, CilShaderBuffer* buffer) {
  if (!buffer->memory.allocation) return;
  mmFreeResource(device, &buffer->memory);
  buffer->memory = {};
}

// Copies the whole shadow through a CPU mapping, with no commands. Without a shadow the memory is
// allocated but not written.
int32_t cilUploadShaderBuffer(HwDevice* device, CilShaderBuffer* buffer) {
  if (!buffer->memory.allocation) {
    const int32_t status = cilAllocShaderBuffer(device, buffer);
    if (status < 0) return status;
  }
  MmLockRequest lock{};
  lock.allocation = buffer->memory.allocation;
  lock.flags = 2;
  const int32_t status = int32_t(mmLockResource(device, &lock));
  // A lock that succeeds without giving an address is turned into a failure.
  if (status < 0 || !lock.mappedAddress) return status < 0 ? status : int32_t(kStatusFailure);
  if (buffer->cpuCopy) memcpy(lock.mappedAddress, buffer->cpuCopy, buffer->length);
  MmUnlockRequest unlock{1, &lock.allocation};
  mmUnlockResource(device, &unlock);
  return 0;
}

// offset and size apply only outside heap mode. A fresh heap slot holds none of the earlier data,
// so there the whole buffer is copied.
int32_t cilUploadConstants(HwDevice* device, CilShaderBuffer* buffer, uint32_t offset,
                           uint32_t size, uint32_t** cursor) {
  CilUploadRequest request{};
  CilSurfaceEntry destination{};
  request.destination = &destination;
  request.data = buffer->cpuCopy;
  request.sourceFlags = kCilUploadSystemMemory;
  if (heapMode(device)) {
    CilSlotHeap* h = heap2(device);
    if (!h) return int32_t(kStatusFailure);
    uint32_t slot = cilAllocHeapSlot(device, kSlotHeap, uint32_t(buffer->heapClient),
                                     buffer->heapSlots);
    // A full heap is reset and tried once more; a second failure is returned to the caller.
    if (slot == kCilSlotHeapFailed) {
      cilResetSlotHeap(device, kSlotHeap);
      slot = cilAllocHeapSlot(device, kSlotHeap, uint32_t(buffer->heapClient), buffer->heapSlots);
      if (slot == kCilSlotHeapFailed) return int32_t(kStatusFailure);
    }
    buffer->target = &h->allocation;
    buffer->offset = slot * kCilSlotBytes;
    // With a mapped heap the CPU writes the slot directly, so no upload is recorded and
    // uploadPending is left alone.
    if (h->mapped && h->mapping) {
      memcpy(static_cast<uint8_t*>(h->mapping) + buffer->offset, buffer->cpuCopy, buffer->length);
      return 0;
    }
    destination.allocation = h->allocation.allocation;
    request.destinationOffsetBits = buffer->offset * 8;
    request.sizeBits = buffer->length * 8;
  } else {
    // The sum is taken in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits
    // and pass.
    if (uint64_t(offset) + size > buffer->length) return int32_t(kStatusFailure);
    if (!buffer->memory.allocation) {
      const int32_t status = cilAllocShaderBuffer(device, buffer);
      if (status < 0) return status;
    }
    destination.allocation = buffer->memory.allocation;
    request.destinationOffsetBits = offset * 8;
    // The shadow mirrors the memory byte for byte, so source and destination share one offset,
    // given in bits.
    request.sourceOffsetBits = offset * 8;
    request.sizeBits = size * 8;
  }
  const int32_t status = int32_t(cilUploadData(device, &request, cursor));
  if (status < 0) return status;
  device->hw.uploadPending = 1;
  return 0;
}

void cilEmitBufferAddress(HwDevice* device, CilShaderBuffer* buffer, uint32_t** cursor) {
  if (!buffer->packet || !cursor || !*cursor) return;
  if (!heapMode(device))
    cilEmitAddressRange(device, buffer->target, round256(buffer->length), buffer->offset, cursor);
  // Read only now, because the range command before it may have moved the cursor.
  uint32_t* p = *cursor;
  memcpy(p, buffer->packet, buffer->packetBytes);
  const uint32_t type = vertexSide(buffer) ? kCilVertexBufferRelocation : kCilPixelBufferRelocation;
  // The words are written in place so that the relocations point into the
  // command stream; the packet keeps the values for the next copy.
  writeAddress(device, buffer, type, buffer->id, &p[1]);
  buffer->packet[1] = p[1];
  if (buffer->twoAddress) {
    writeAddress(device, buffer, kCilPixelBufferRelocation, 2, &p[3]);
    buffer->packet[3] = p[3];
  }
  *cursor = p + buffer->packetBytes / 4;
}

bool cilCreateVariantCache(CilVariantCache* cache, uint32_t recordSize) {
  *cache = {};
  // The array refuses to grow past its limit instead of dropping records itself, which leaves
  // lookupVariant to release their memory.
  cache->records = __glQ7ArrayCreate(recordSize, 4, 4, 1, kKeyedArrayRefuseWhenFull);
  if (!cache->records) return false;
  const uint32_t key = 0;
  uint32_t index = 0;
  // Inserts key 0 into the empty array so that record 0 exists before the first lookup.
  const uint32_t result = __glQ7ArrayLookup(cache->records, &key, &index);
  __glQ7ArrayUnlock(cache->records);
  if (result == kKeyedArrayFull) {
    __glQ7ArrayDestroy(cache->records);
    cache->records = nullptr;
    return false;
  }
  return true;
}

void cilDestroyVariantCache(HwDevice* device, CilVariantCache* cache, bool pixelSide) {
  KeyedArray* a = cache->records;
  if (!a) return;
  // Unlike the eviction in lookupVariant, this goes down to record 0.
  for (uint32_t i = a->capacity; i-- > 0;) {
    // Copied first: removing the last record frees the records' memory.
    void* r = __glQ7ArrayElement(a, i);
    // pixelSide has to match the record type the cache was created for, since the element is cast
    // unchecked.
    CilShaderBuffer b = pixelSide ? static_cast<CilPixelVariantRecord*>(r)->buffer
                                  : static_cast<CilVertexVariantRecord*>(r)->buffer;
    if (__glQ7ArrayRemove(a, i, 0)) releaseRecordBuffer(device, &b);
  }
  __glQ7ArrayDestroy(a);
  *cache = {};
}

int32_t cilLookupVertexShaderVariant(HwDevice* device, uint32_t key, CilVariantCache* cache,
                                     CilVertexVariantRecord** record) {
  return lookupVariant(device, key, cache, record);
}

int32_t cilLookupPixelShaderVariant(HwDevice* device, uint32_t key, CilVariantCache* cache,
                                    CilPixelVariantRecord** record) {
  return lookupVariant(device, key, cache, record);
}
