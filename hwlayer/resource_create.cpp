// Resource creation: the record is carved, then one of three paths lays the
// resource out: from the caller's layout (no memory), as a linear alias of a
// source resource (one allocation), or with its companions, planes and twins,
// whose descriptors go to the video-memory manager in at most two requests.
// A failed creation gives back everything it took, so the creator only frees
// the record.
#include <algorithm>
#include <cstring>

#include "hwlayer/clears.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/formats.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/resource_create.h"
#include "platform/os.h"
#include "sync_private.h"

namespace {

constexpr uint32_t kTagDQ70 = osTag("DQ70");
constexpr uint32_t kTagDQ78 = osTag("DQ78");
constexpr uint64_t kPrivateDataMarker = 0xBABECAFEu;
// With the whole head: the marker, the head's first 140 bytes, zero padding.
constexpr uint32_t kHeadBytes = 140;
// 8 bytes of marker and 140 bytes of head make 148; the last 4 bytes stay zero.
constexpr uint32_t kPrivateWithHead = 152;
constexpr uint32_t kMetaAllocationType = 73;
constexpr uint32_t kStreamOutAllocationType = 71;
// The counter slots of stream output come from the first 4-byte pool.
constexpr uint32_t kStreamOutPool = kCilPoolWordsA;

bool has(uint64_t word, uint64_t bits) { return (word & bits) != 0; }
// Some calls answer with a positive status that is not an error. Where this test is used, such an
// answer is turned into success.
bool negative(uint32_t status) { return int32_t(status) < 0; }
bool planar(uint32_t format) { return format == kCilFormatPlanarA || format == kCilFormatPlanarB; }

uint32_t surfaceClass(uint64_t flags) {
  return uint32_t((flags & kCilFlagSurfaceClassMask) >> kCilFlagSurfaceClassShift);
}

// These resources get one allocation record and one descriptor per sub-resource, made by
// copyFirstRecord.
bool perSubresource(const CilResource* r) {
  return planar(r->format) || has(r->flags, kCilFlagPerSubresourceA | kCilFlagPerSubresourceB |
                                                 kCilFlagPerSubresourceC);
}

// The description head: every field from `owner` to `format`.
constexpr size_t kHeadCopyBytes = offsetof(CilResource, format) + sizeof(uint32_t);

// A nested plane or twin takes the resource's head and keeps its own pieces.
void copyHead(CilResource* to, const CilResource* from) { memcpy(to, from, kHeadCopyBytes); }

// Planes and twins carved with one slice per sub-resource are laid out with
// that one slice, whatever depth the head gives.
void oneSliceEach(CilResource* r) {
  // This has to follow copyHead, which would bring the full depth back.
  if (r->kind == kCilKind3D) r->depth = 1;
}

// The creation work area: descriptors, the allocation record each fills, and
// the result entries of the allocation requests.
struct WorkArea {
  // The three arrays run in parallel: index k names a descriptor, the record it fills and the
  // entry its allocation comes back in. Code that moves one of them must keep the others in step.
  MmAllocDesc descriptors[kCilCreateDescriptors];
  CilAllocationRecord* records[kCilCreateDescriptors];
  MmAllocEntry entries[kCilCreateDescriptors];
  uint32_t count;
};

// The next descriptor for `record`, or null when the area is full.
MmAllocDesc* addDescriptor(WorkArea* w, CilAllocationRecord* record) {
  if (w->count >= kCilCreateDescriptors) return nullptr;
  const uint32_t k = w->count++;
  w->records[k] = record;
  w->entries[k].desc = &w->descriptors[k];
  w->entries[k].descSize = kMmAllocDescSize;
  return &w->descriptors[k];
}

// Records 1 ... n-1 and their descriptors become copies of the first.
uint32_t copyFirstRecord(WorkArea* w, CilResource* r, uint32_t n, uint32_t firstDescriptor) {
  // With n of 0 or 1 nothing is added and the count becomes 1. The new descriptors are appended to
  // the area, so they directly follow the first only when nothing was added in between.
  for (uint32_t i = 1; i < n; ++i) {
    r->allocations[i] = r->allocations[0];
    MmAllocDesc* d = addDescriptor(w, &r->allocations[i]);
    if (!d) return kStatusOutOfMemory;
    *d = w->descriptors[firstDescriptor];
  }
  r->allocationCount = std::max(n, 1u);
  return kStatusSuccess;
}

// Lays out a plane or twin into the next descriptor.
uint32_t layoutNested(HwDevice* device, WorkArea* w, CilResource* nested) {
  MmAllocDesc* d = addDescriptor(w, &nested->allocations[0]);
  if (!d) return kStatusOutOfMemory;
  return cilLayoutResource(device, nested, d);
}

uint32_t layoutMeta(HwDevice* device, WorkArea* w, CilResource* r) {
  if (!r->meta) return kStatusSuccess;
  // The companion's record is its own layout record. The resource must be laid out first, because
  // cilLayoutSurfaceMeta derives its numbers from the resource's allocation size and slice sizes.
  MmAllocDesc* d = addDescriptor(w, r->meta->layout);
  if (!d) return kStatusOutOfMemory;
  cilLayoutSurfaceMeta(device, r, r->meta->layout, d);
  return kStatusSuccess;
}

// A row count of zero keeps the walks over the binding rows from reading the freed tables.
void freeMetaTables(CilSurfaceMeta* meta) {
  if (!meta) return;
  osFreeMem(meta->rowSlots);
  osFreeMem(meta->rowOwners);
  meta->rowSlots = nullptr;
  meta->rowOwners = nullptr;
  meta->rowCount = 0;
}

// A non-null allocation marks a slot that is held. It is cleared on release, so a second call
// gives nothing back twice.
void releaseStreamOutSlot(HwDevice* device, CilResource* r) {
  CilStreamOutBlock* block = r->streamOutBlock;
  if (!block || !block->allocation) return;
  cilReleasePoolSlot(device, device->hw.slotPools[kStreamOutPool], block->page, block->slot);
  block->allocation = nullptr;
  block->offset = 0;
  block->page = block->slot = 0;
}

// Undoes a creation that failed after it took something: the allocations of
// every request that succeeded, the counter slot and the binding tables.
void unwind(HwDevice* device, WorkArea* w, CilResource* r, uint32_t made) {
  __SvcAllocation* own[kCilCreateDescriptors];
  uint32_t count = 0;
  // Until the memory request has succeeded, made is 0 and this loop collects nothing. Imported
  // allocations belong to the importer and are left out.
  for (uint32_t k = 0; k < made; ++k) {
    auto* a = reinterpret_cast<__SvcAllocation*>(w->entries[k].handleOrRecord);
    if (a && !(w->records[k]->cpuBits & kCilAllocImported)) own[count++] = a;
  }
  // With an owner, one free request names the owner and no single allocations; without one, the
  // collected handles are listed.
  auto* owner = static_cast<__SvcResource*>(r->owner);
  if (owner) {
    MmFreeRequest request{owner, 0, nullptr};
    if (count) mmFree(device->commandManager, &request);
  } else if (count) {
    MmFreeRequest request{nullptr, count, own};
    mmFree(device->commandManager, &request);
  }
  // This must come after the handles are collected, since it clears the bit that marks an imported
  // record.
  for (uint32_t k = 0; k < w->count; ++k) {
    w->records[k]->allocation = nullptr;
    w->records[k]->cpuBits = 0;
  }
  releaseStreamOutSlot(device, r);
  freeMetaTables(r->meta);
  if (r->depthStencilBlock && r->depthStencilBlock->second)
    freeMetaTables(r->depthStencilBlock->second->meta);
}

// One request of the video-memory manager for descriptors [first, end).
uint32_t requestMemory(HwDevice* device, WorkArea* w, CilResource* r, uint32_t first,
                       uint32_t end) {
  // The range is empty when imports cover every descriptor, and nothing is then requested.
  if (first >= end) return kStatusSuccess;
  uint8_t privateData[kPrivateWithHead] = {};
  memcpy(privateData, &kPrivateDataMarker, 8);
  uint32_t privateSize = 8;
  // With the whole-head flag the private data carries the start of the resource record too, and
  // its size grows from 8 to 152 bytes.
  if (has(r->flags2, kCilFlag2WholeHead)) {
    memcpy(privateData + 8, r, kHeadBytes);
    privateSize = kPrivateWithHead;
  }
  MmAllocRequest request{};
  request.resource = static_cast<__SvcResource*>(r->owner);
  request.privateData = privateData;
  request.privateSize = privateSize;
  request.count = end - first;
  request.entries = &w->entries[first];
  return mmAlloc(device->commandManager, &request);
}

// Segment 1 (video memory) is a candidate of neither placement code: the
// allocation lies in memory the CPU may cache.
bool cpuCacheable(const MmAllocDesc& d) {
  // Bit 0 of a placement code stands for segment 1: codes 2, 4 and 6 pass, 1 and 3 do not. Both
  // codes must pass.
  return !(d.placementCode & 1) && !(d.placementCode2 & 1);
}

// The allocation records take what the requests gave their descriptors.
void fillRecords(const HwDevice* device, const CilResource* r, WorkArea* w) {
  for (uint32_t k = 0; k < w->count; ++k) {
    CilAllocationRecord* record = w->records[k];
    // takeImports has filled these records already, and their imported bit must survive for
    // unwind.
    if (record->cpuBits & kCilAllocImported) continue;
    const MmAllocDesc& d = w->descriptors[k];
    record->allocation = reinterpret_cast<__SvcAllocation*>(w->entries[k].handleOrRecord);
    record->size = d.size;
    record->gpuAddress = d.firstWord;
    record->descriptorWords[0] = d.allocationWords[0];
    // The placement code is kept as word 1, where applyFastCopyRule and the buffer copy test for
    // pools 2, 4 and 6.
    record->descriptorWords[1] = d.placementCode;
    record->descriptorWords[2] = d.allocationWords[1];
    record->cpuBits = cilCpuCacheBits(device, r, cpuCacheable(d));
  }
}

// The fast-copy bit: a tiled, tile-aligned, single-level, plain surface on a
// device in fast-copy mode.
void applyFastCopyRule(const HwDevice* device, CilResource* r) {
  // This runs after creation has succeeded, as it reads the placement the first record was given.
  // The pool exclusion applies only to a record that holds an allocation.
  const uint64_t f = r->flags;
  const uint32_t pool = r->allocations ? r->allocations[0].descriptorWords[1] : 0;
  const bool fast = has(f, kCilFlagTiled) && has(f, kCilFlagTileAligned) &&
                    (r->subresourceCount == 1 || has(f, kCilFlagPerSubresourceA)) &&
                    r->depth < 2 && r->bitsPerElement >= 16 &&
                    !has(f, kCilFlagBlockCompressed | kCilFlagRgb96) &&
                    !(r->allocations && r->allocations[0].allocation &&
                      (pool == 2 || pool == 4 || pool == 6)) &&
                    device->hw.chipMode == kCilChipModeFastCopy &&
                    !(r->format == 55 && r->bitsPerElement == 32);
  if (fast) r->flags2 |= kCilFlag2FastCopy;
}

uint32_t initAndClearMeta(HwDevice* device, CilResource* r) {
  if (!r->meta) return kStatusSuccess;
  uint32_t status = cilInitSurfaceMeta(device, r);
  if (status) return status;
  status = cilClearMetadata(device, r);
  // A positive answer of the clear counts as success.
  return negative(status) ? status : kStatusSuccess;
}

// Imported allocations fill the records their entries name.
uint32_t takeImports(HwDevice* device, CilCreateRequest* request, CilResource* r, WorkArea* w,
                     uint32_t* imported) {
  // For an import, the request's source field is the number of entries and not an address, and the
  // initial data is the array of entries.
  const auto* entries = static_cast<const CilInitialDataEntry*>(request->initialData);
  const uint64_t n = request->source;
  *imported = 0;
  // The import flag with a count of zero takes nothing, so all the descriptors go to the memory
  // request.
  if (!n) return kStatusSuccess;
  if (!entries) return kStatusFailure;
  auto take = [&](uint32_t k, const CilInitialDataEntry& e) {
    CilAllocationRecord* record = w->records[k];
    record->allocation = e.allocation;
    // The info part is optional. Without it the record keeps the size, address and word it had
    // before.
    if (e.info) {
      record->size = e.info->size;
      record->gpuAddress = e.info->gpuAddress;
      record->descriptorWords[0] = e.info->word;
    }
    record->cpuBits = kCilAllocImported;
    w->entries[k].handleOrRecord = reinterpret_cast<uintptr_t>(e.allocation);
  };
  // Only a multisampled 8-bit-tiled resource on a chip revision up to 0x501 takes the twin path;
  // the others fill record after record.
  const bool perEntry = device->chipRevision > 0x501 ||
                        !(has(r->flags, kCilFlagMultisampled) && has(r->flags, kCilFlagTile8Bit));
  if (perEntry) {
    // Entry f fills allocation record f; the resource has no more records
    // than carving gave it.
    if (n > r->allocationCount) return kStatusFailure;
    // Descriptors 0 to allocationCount - 1 belong to the resource's own records, because those are
    // added first. With 3 entries, descriptors 0 to 2 are taken and the memory request starts at
    // 3.
    for (uint32_t f = 0; f < n; ++f) take(f, entries[f]);
    *imported = uint32_t(n);
    return kStatusSuccess;
  }
  // The single entry is the single-sample twin's allocation.
  CilResource* twin = r->msaaBlock ? r->msaaBlock->twin : nullptr;
  if (!twin || n != 1) return kStatusFailure;
  for (uint32_t k = 0; k < w->count; ++k)
    if (w->records[k] == &twin->allocations[0]) {
      // The imported descriptor goes first, so one request makes the rest.
      std::swap(w->records[0], w->records[k]);
      // The result entries need no swap: each points at a slot of the descriptor array, not at a
      // particular descriptor's contents.
      std::swap(w->descriptors[0], w->descriptors[k]);
      take(0, entries[0]);
      *imported = 1;
      return kStatusSuccess;
    }
  return kStatusFailure;
}

}  // namespace

// The result is 0 when the memory is not cacheable or when the platform hook is present with a
// nonzero answer on the device. Otherwise the reuse bit is set, and buffers with one of the three
// buffer bindings also stay mapped.
uint8_t cilCpuCacheBits(const HwDevice* device, const CilResource* resource, bool cacheable) {
  const uint32_t cacheOverride = cilsync::platformHookPresent() ? device->escapeAnswer : 0;
  if (!cacheable || cacheOverride) return 0;
  const uint64_t bufferBindings = kCilFlagBindBufferA | kCilFlagBindBufferB | kCilFlagBindBufferC;
  const uint8_t keep = has(resource->flags, bufferBindings) ? kCilCpuKeepMapped : 0;
  return uint8_t(kCilCpuReuseUnchecked | keep);
}

void cilSelectMetaMode(CilResource* r) {
  CilSurfaceMeta* meta = r->meta;
  if (!meta) return;
  // A resource that is not read by shaders keeps base mode 0. A render target binding goes ahead
  // of depth or stencil when both are set.
  uint32_t mode = 0;
  if (has(r->flags, kCilFlagBindShaderResource)) {
    if (has(r->flags, kCilFlagBindRenderTarget))
      mode = 2;
    else if (has(r->flags, kCilFlagBindDepth | kCilFlagBindStencil))
      mode = 4;
    else
      mode = 1;
  }
  // The limits themselves still count as small: a shader-readable render target of 1024 x 1024
  // with 16 slices has mode 2, while one 1025 wide has mode 10.
  if (r->width > 1024 || r->height > 1024 || r->arraySize > 16) mode += 8;
  meta->mode = mode;
}

void cilLayoutSurfaceMeta(HwDevice* device, CilResource* r, CilAllocationRecord* layout,
                          MmAllocDesc* descriptor) {
  CilSurfaceMeta* meta = r->meta;
  // With an allocation per sub-resource, the first record's size covers just one of them, so it is
  // multiplied by their number. Two such allocations of 65536 bytes give 2 * 65536 / 512 = 256.
  const uint32_t n = has(r->flags, kCilFlagPerSubresourceA) ? r->subresourceCount : r->arraySize;
  const uint64_t size = uint64_t(n) * r->allocations[0].size / 512;
  const uint32_t levels = std::max(r->levelCount, 1u);
  const uint32_t slices = std::max(r->arraySize, 1u);
  uint64_t start = 0;
  for (uint32_t j = 0; j < slices; ++j)
    for (uint32_t i = 0; i < levels; ++i) {
      // Sub-resources are ordered by level within each array slice. Every entry begins where the
      // one before ended, counted in 64ths of the slice size: a single slice of 4096 bytes takes
      // 64 units, and the next entry starts at 64.
      const uint32_t b = i + levels * j;
      if (b >= r->subresourceCount) continue;
      const CilSubresource& s = r->subresources[b];
      meta->entries[b] = {uint32_t(start), s.sliceSize / 64};
      start += uint64_t(s.sliceSize / 64) * s.sliceCount;
    }
  layout->allocationType = kMetaAllocationType;
  layout->size = size;
  layout->resource = r;
  MmResourceRequest request{};
  request.size = uint32_t(std::min<uint64_t>(size, 0xFFFFFFFFu));
  request.explicitKind = kMetaAllocationType;
  request.memory = descriptor;
  mmBuildAllocDesc(device, &request);
}

uint32_t cilInitSurfaceMeta(HwDevice*, CilResource* r) {
  CilSurfaceMeta* meta = r->meta;
  if (!meta) return kStatusSuccess;
  cilSelectMetaMode(r);
  // Row counts below 1 are raised, so the tables are never empty. A row holds one slot per
  // sub-resource for per-sub-resource allocations, otherwise a single slot.
  const uint32_t rows = std::max(r->bindingRowCount, 1u);
  const uint32_t perRow = has(r->flags, kCilFlagPerSubresourceA) ? r->subresourceCount : 1;
  const uint64_t slotBytes = uint64_t(rows) * perRow * sizeof(uint32_t);
  // The product is made in 64 bits because the allocator takes a 32-bit size: 0x10000 rows of
  // 0x4000 slots would need 2^32 bytes and would wrap to 0.
  if (slotBytes > 0xFFFFFFFFu) return kStatusOutOfMemory;
  void* slots = nullptr;
  void* owners = nullptr;
  if (osAllocMem(uint32_t(slotBytes), kTagDQ78, &slots) != kOsMemOk || !slots) return kStatusOutOfMemory;
  if (osAllocMem(rows * uint32_t(sizeof(int32_t)), kTagDQ78, &owners) != kOsMemOk || !owners) {
    osFreeMem(slots);
    return kStatusOutOfMemory;
  }
  // The old tables go only after both new ones exist, so a failed allocation leaves the
  // companion's tables as they were.
  freeMetaTables(meta);
  meta->rowSlots = static_cast<uint32_t*>(slots);
  meta->rowOwners = static_cast<int32_t*>(owners);
  for (uint64_t i = 0; i < uint64_t(rows) * perRow; ++i) meta->rowSlots[i] = 0xffff;
  // Owner -2 is not the free mark -1, so takeRow passes these rows by. With one creation row, the
  // first context to bind finds row 0 taken, grows the table to two rows and gets row 1.
  for (uint32_t i = 0; i < rows; ++i) meta->rowOwners[i] = -2;
  meta->rowCount = rows;
  meta->slotsPerRow = perRow;

  const CilFormatInfo& t = cilFormatInfo(r->format);
  const uint32_t access = uint32_t((r->flags & kCilFlagAccessMask) >> kCilFlagAccessShift);
  const uint32_t format =
      has(r->flags, kCilFlagTypeless) && access == kCilAccessColour ? t.copyFormat : r->format;
  // Bits 2 and 3 keep their old value and bits 0 and 1 are set. The format goes to bits 4 to 11,
  // the sample shift to 12 and 13, the access to 14 and 15. Format 0x1c, shift 2 and access 1,
  // with the kept bits zero, give 0x61c3.
  meta->packedFormat = uint16_t(3u | (meta->packedFormat & 0xcu) | (format & 0xffu) << 4 |
                                (r->sampleShift & 3u) << 12 | (access & 3u) << 14);
  return kStatusSuccess;
}

// The request's source is the address of an array with one layout entry per sub-resource, in
// sub-resource order. The memory is the caller's, so nothing is allocated here.
uint32_t cilCreateFromLayout(HwDevice* device, CilCreateRequest* request) {
  CilResource* r = request->resource;
  const auto* layout = reinterpret_cast<const CilLayoutEntry*>(uintptr_t(request->source));
  if (!layout) return kStatusFailure;
  const uint32_t f = r->format;
  // The format alone decides the depth flag, replacing what the caller set, and it does so before
  // the resource is classified.
  if (f == 20 || f == 40 || f == 45 || f == 55)
    r->flags |= kCilFlagBindDepth;
  else
    r->flags &= ~kCilFlagBindDepth;
  cilClassifyResource(device, r);
  // Elements smaller than a byte would give 0 here and a division by zero for the padded width.
  const uint32_t bytesPer = std::max(r->bitsPerElement / 8, 1u);
  const uint32_t levels = std::max(r->levelCount, 1u);
  for (uint32_t i = 0; i < r->subresourceCount; ++i) {
    const CilLayoutEntry& e = layout[i];
    CilSubresource& s = r->subresources[i];
    // With 3 levels, sub-resource 5 is level 2 of array slice 1.
    const uint32_t j = i % levels;
    const uint32_t arraySlice = i / levels;
    s.width = e.width;
    s.height = e.height;
    s.pitch = e.pitch;
    s.sliceSize = e.slicePitch;
    s.paddedWidth = e.pitch / bytesPer;
    s.paddedHeight = e.height;
    s.level = j;
    if (has(r->flags, kCilFlagBlockCompressed)) {
      // Width and height are kept in blocks from here on: 10 texels become 3. The boxes that
      // cilCopyResource compares with them are in blocks as well.
      s.width = (s.width + 3) / 4;
      s.height = (s.height + 3) / 4;
      s.rowBytes = e.pitch;
    } else if (has(r->flags, kCilFlagPacked422)) {
      s.width = (s.width + 1) & ~1u;
      s.rowBytes = uint32_t(uint64_t(s.paddedWidth) * r->bitsPerElement / 8);
    } else {
      // Partial bytes round up: 10 elements of 1 bit take 2 bytes.
      s.rowBytes = uint32_t((uint64_t(s.width) * r->bitsPerElement + 7) / 8);
    }
    if (r->kind == kCilKind3D) {
      // No more slices than carving gave this sub-resource.
      const uint32_t carved = r->depth >= 2 ? std::max(i < 32 ? r->depth >> i : 0u, 1u) : 1u;
      // A layout depth of 0 counts as one slice. At depth 8, sub-resource 2 has room for 8 >> 2 =
      // 2 slices, so a larger depth in the layout is cut to 2 to stay inside the slice array.
      s.sliceCount = std::min(std::max(e.depth, 1u), carved);
      for (uint32_t k = 0; k < s.sliceCount; ++k) {
        s.slices[k].slice = k;
        // The engine copy reads a CPU-owned buffer through this value of the first slice.
        s.slices[k].offset64 = e.offset + uint64_t(k) * e.slicePitch;
      }
    } else {
      s.sliceCount = 1;
      s.slices[0].slice = arraySlice;
      s.slices[0].offset64 = e.offset;
    }
  }
  return kStatusSuccess;
}

// The alias mirrors the source's sub-resources one by one, so the source needs at least as many.
// They are packed one after another into one allocation, and all sizes are worked out before
// memory is requested, so an overflow on the way leaves no allocation behind.
uint32_t cilCreateLinearAlias(HwDevice* device, CilCreateRequest* request) {
  CilResource* r = request->resource;
  const auto* src = reinterpret_cast<const CilResource*>(uintptr_t(request->source));
  if (!src || !src->subresources || src->subresourceCount < r->subresourceCount)
    return kStatusFailure;
  cilClassifyResource(device, r);
  const uint32_t cls = surfaceClass(r->flags);
  const bool chip18 = device->chipIdentity && device->chipIdentity[0] == 18;
  const uint32_t srcBytes = std::max(src->bitsPerElement / 8, 1u);
  uint64_t running = 0;
  for (uint32_t i = 0; i < r->subresourceCount; ++i) {
    const CilSubresource& q = src->subresources[i];
    CilSubresource& s = r->subresources[i];
    s.width = q.width;
    // Classes 1 and 2 work out their pitch here and drop the source's padded height. Other classes
    // take over the source's pitch and padding.
    if (cls == 1 || cls == 2) {
      // Bit 0 of the copy flags keeps the source's pitch and goes ahead of bit 2, which packs the
      // rows tightly. Without either, the pitch is aligned.
      if (request->copyFlags & 1) {
        s.pitch = q.pitch;
        s.paddedWidth = q.width;
      } else if (request->copyFlags & 4) {
        s.pitch = q.rowBytes;
        s.paddedWidth = q.width;
      } else {
        const uint32_t a = chip18 ? 64 : 256;
        // A row of 300 bytes gets a pitch of 512 with alignment 256, or 320 with 64. At 4 bytes
        // per element, the pitch of 512 makes a padded width of 128.
        const uint64_t pitch = (uint64_t(q.rowBytes) + a - 1) / a * a;
        if (pitch > 0xFFFFFFFFu) return kStatusOutOfMemory;
        s.pitch = uint32_t(pitch);
        s.paddedWidth = s.pitch / srcBytes;
      }
      s.height = s.paddedHeight = q.height;
    } else {
      s.pitch = q.pitch;
      s.paddedWidth = q.paddedWidth;
      s.height = q.height;
      s.paddedHeight = q.paddedHeight;
    }
    const uint32_t carved =
        r->depth >= 2 ? std::max(i < 32 ? r->depth >> i : 0u, 1u) : 1u;
    // The source may have more slices than this record was carved for, so the smaller number
    // counts.
    s.sliceCount = std::min(std::max(q.sliceCount, 1u), carved);
    s.level = q.level;
    s.rowBytes = q.rowBytes;
    uint64_t slice = uint64_t(s.paddedHeight) * s.pitch;
    // The second plane adds half the size of the first: 100 rows of 256 bytes take 38400 bytes
    // instead of 25600.
    if (planar(src->format)) slice = slice * 3 / 2;
    if (slice > 0xFFFFFFFFu) return kStatusOutOfMemory;
    s.sliceSize = uint32_t(slice);
    for (uint32_t k = 0; k < s.sliceCount; ++k) {
      s.slices[k].slice = q.slices ? q.slices[std::min(k, q.sliceCount - 1)].slice : k;
      s.slices[k].offset = uint32_t(running);
      // Slice offsets are 32-bit, so the running total is kept in 64 bits and checked after each
      // slice.
      running += slice;
      if (running > 0xFFFFFFFFu) return kStatusOutOfMemory;
    }
  }
  MmMemoryFields memory{};
  MmResourceRequest alloc{};
  alloc.size = uint32_t(running);
  // The usages 2, 4 and 6 double as placement hints. Shadows are created with usage 2 or 4 and so
  // pass one here.
  if (r->usage == 2 || r->usage == 4 || r->usage == 6) alloc.placementHint = int32_t(r->usage);
  alloc.explicitKind = r->allocations[0].allocationType;
  alloc.memory = &memory;
  const uint32_t status = mmAllocResource(device, &alloc);
  if (status) return status;
  CilAllocationRecord& record = r->allocations[0];
  record.allocation = memory.allocation;
  record.size = memory.size;
  record.gpuAddress = memory.firstWord;
  record.resource = r;
  r->allocationCount = 1;
  return kStatusSuccess;
}

// All layouts are collected in the work area first, then imports are taken, then memory is
// requested, and only then is the metadata set up and cleared. Each failure after the work area
// exists leaves through fail, which undoes what was taken so far.
uint32_t cilAllocateResource(HwDevice* device, CilCreateRequest* request) {
  CilResource* r = request->resource;
  // A depth resource loses its stencil flag just below, so the later decisions use this copy of
  // the flags.
  const uint64_t entryFlags = r->flags;
  const bool depth = has(entryFlags, kCilFlagBindDepth);
  const bool stencil = has(entryFlags, kCilFlagBindStencil);
  const bool target = has(entryFlags, kCilFlagBindRenderTarget);
  if (depth) r->flags &= ~kCilFlagBindStencil;
  // The corrected count goes back into the request too. cilInitSurfaceMeta sizes the binding
  // tables from it.
  if (request->bindingRowCount == 0) request->bindingRowCount = 1;
  r->bindingRowCount = request->bindingRowCount;

  WorkArea* w = nullptr;
  if (osAllocMem(sizeof(WorkArea), kTagDQ70, reinterpret_cast<void**>(&w)) != kOsMemOk || !w)
    return kStatusOutOfMemory;
  uint32_t made = 0;  // descriptors whose allocation a request made
  // The lambda sees made as it is at the time of the failure: zero before the memory request, all
  // descriptors after it.
  auto fail = [&](uint32_t status) {
    unwind(device, w, r, made);
    osFreeMem(w);
    return status;
  };

  // The resource, then its further allocations.
  uint32_t status = cilLayoutResource(device, r, addDescriptor(w, &r->allocations[0]));
  if (status) return fail(status);
  // The copies must follow the first descriptor directly, because takeImports expects descriptor f
  // to belong to record f.
  if (perSubresource(r)) {
    status = copyFirstRecord(w, r, r->subresourceCount, 0);
    if (status) return fail(status);
  }

  if (target) {
    status = layoutMeta(device, w, r);
    if (status) return fail(status);
    CilResourcePair* pair = r->renderTwinBlock;
    if (CilResource* twin = pair ? pair->second : nullptr) {
      // The head is copied first and then corrected. The twin has no owner, and losing the import
      // flags and the surface class keeps it from being laid out as an imported resource or with
      // the parent's class.
      copyHead(twin, r);
      twin->owner = nullptr;
      twin->flags2 &= ~kCilFlag2WholeHead;
      twin->flags &= ~(kCilFlagTile8Bit | kCilFlagImported | kCilFlagImport | kCilFlagSurfaceClassMask);
      twin->flags |= uint64_t(4) << kCilFlagSurfaceClassShift;  // always tiled
      twin->parent = r;
      status = layoutNested(device, w, twin);
      if (status) return fail(status);
    }
    if (CilResource* first = pair ? pair->first : nullptr) {
      // When the first sub-resource is compressed, this twin is dropped, and no descriptor is made
      // for it.
      if (r->subresources[0].stateBits & kCilSubCompressed) {
        pair->first = nullptr;
      } else {
        first->flags &= ~kCilFlagBindRenderTarget;
        status = layoutNested(device, w, first);
        if (status) return fail(status);
      }
    }
  }
  if (depth) {
    CilResourcePair* pair = r->depthStencilBlock;
    if (CilResource* plane = pair ? pair->first : nullptr) {
      copyHead(plane, r);
      // The values set from here on replace what the head brought along; the plane describes the
      // depth metadata and is no longer itself a depth target.
      plane->format = 119;
      plane->flags = (plane->flags | kCilFlagMetadataSurface) &
                     ~(kCilFlagTileAligned | kCilFlagDepthBound64 | kCilFlagBindDepth);
      plane->parent = r;
      oneSliceEach(plane);
      status = layoutNested(device, w, plane);
      if (status) return fail(status);
    }
    // A resource that is also a render target has its companion laid out already; a second call
    // would add another descriptor for the same record.
    if (!target) {
      status = layoutMeta(device, w, r);
      if (status) return fail(status);
    }
    if (CilResource* plane = stencil && pair ? pair->second : nullptr) {
      copyHead(plane, r);
      plane->format = 89;
      // The resource's own stencil flag was cleared on entry, so the plane has to get it back
      // here.
      plane->flags = (plane->flags & ~(kCilFlagDepthBound64 | kCilFlagBindDepth)) |
                     kCilFlagBindStencil;
      plane->parent = r;
      oneSliceEach(plane);
      status = layoutNested(device, w, plane);
      // The stencil plane's companion is sized from the plane's layout and so comes after it.
      if (!status) status = layoutMeta(device, w, plane);
      if (status) return fail(status);
    }
  } else if (!target && (stencil || has(entryFlags, kCilFlagBindShaderResource))) {
    status = layoutMeta(device, w, r);
    if (status) return fail(status);
  }

  if (has(entryFlags, kCilFlagMultisampled) && r->msaaBlock && r->msaaBlock->twin) {
    // This covers only the descriptors collected so far; the single-sample twin is added
    // afterwards and keeps its bit.
    for (uint32_t k = 0; k < w->count; ++k)
      if (w->descriptors[k].placementCode == 2 || w->descriptors[k].placementCode == 3)
        w->descriptors[k].flags60 &= uint8_t(~1u);
    CilResource* twin = r->msaaBlock->twin;
    copyHead(twin, r);
    twin->flags &= ~(kCilFlagMultisampled | kCilFlagTileAligned);
    twin->sampleCount = twin->sampleMode = 0;
    twin->parent = r;
    oneSliceEach(twin);
    // The twin's further records are copied from its own descriptor, so the position of that one
    // is noted before it is added.
    const uint32_t first = w->count;
    status = layoutNested(device, w, twin);
    if (!status && has(twin->flags, kCilFlagPerSubresourceA))
      status = copyFirstRecord(w, twin, twin->subresourceCount, first);
    if (status) return fail(status);
  }

  if (has(entryFlags, kCilFlagBindStreamOutput) && r->streamOutBlock) {
    CilStreamOutBlock* block = r->streamOutBlock;
    CilSlotPool* pool = device->hw.slotPools[kStreamOutPool];
    uint32_t page = 0, slot = 0;
    // A counter slot that cannot be had is no failure: creation goes on without one. If the slot's
    // address cannot be found, the slot is returned at once.
    if (pool && cilAllocPoolSlot(device, pool, &page, &slot, kStreamOutAllocationType) == 0) {
      MmMemoryFields* memory = nullptr;
      uint32_t offset = 0;
      if (cilGetPoolSlotAddress(device, pool, page, slot, &memory, &offset) == 0) {
        block->page = page;
        block->slot = slot;
        block->allocation = memory;
        block->offset = offset;
        void* cpu = nullptr;
        cilMapPoolSlot(device, pool, page, slot, &cpu);
        // The counter starts at zero, provided that mapping the slot gave an address.
        if (cpu) *static_cast<uint32_t*>(cpu) = 0;
        cilUnmapPoolSlot(device, pool, page, slot, &cpu);
      } else {
        cilReleasePoolSlot(device, pool, page, slot);
      }
    }
    block->record->value = 0;
    block->record->code = 5;
  }

  uint32_t imported = 0;
  if (has(r->flags, kCilFlagImported)) {
    // This needs the complete list of descriptors, since the twin path searches it and reorders
    // it.
    status = takeImports(device, request, r, w, &imported);
    if (status) return fail(status);
  }

  // The imported allocations are the records' already; one request makes
  // every other allocation.
  status = requestMemory(device, w, r, imported, w->count);
  if (status) return fail(status);
  // From here on, a failure also has allocations to give back.
  made = w->count;
  fillRecords(device, r, w);

  if (depth) {
    status = initAndClearMeta(device, r);
    if (!status && device->clientKind == kCilChipFamilyC) {
      status = cilClearNewDepthSurface(device, r);
      if (!negative(status)) status = kStatusSuccess;
    }
    // The stencil plane has a companion of its own, which is set up separately from that of the
    // depth plane.
    if (!status && stencil && r->depthStencilBlock->second)
      status = initAndClearMeta(device, r->depthStencilBlock->second);
    if (status) return fail(status);
  } else if (r->meta) {
    status = initAndClearMeta(device, r);
    if (status) return fail(status);
    // The cleared metadata counts as a write: every sub-resource gets contents state 2, as
    // cilSetSubresourceState would set it, and each slice takes the low two bits of its
    // sub-resource's word.
    r->flags2 |= kCilFlag2StateWritten;
    for (uint32_t i = 0; i < r->subresourceCount; ++i) {
      CilSubresource& s = r->subresources[i];
      s.stateBits = uint16_t((s.stateBits & ~kCilSubContentsMask) | (2u << kCilSubContentsShift));
      for (uint32_t k = 0; k < s.sliceCount; ++k)
        s.slices[k].stateBits = uint8_t((s.slices[k].stateBits & ~3u) | (s.stateBits & 3u));
    }
  }
  osFreeMem(w);
  return kStatusSuccess;
}

uint32_t cilCreateResource(HwDevice* device, CilCreateRequest* request) {
  if (!device || !request || !request->resource) return kStatusFailure;
  CilResource* r = request->resource;
  // Usage 1 with a source means memory the caller already has; the source is then a layout array.
  // The flag is set ahead of carving and picks the path below.
  if (r->usage == 1 && request->source) r->flags |= kCilFlagCallerMemory;
  uint32_t status = cilCarveResourceRecord(device, r);
  if (status) return status;

  if (has(r->flags, kCilFlagCallerMemory)) {
    status = cilCreateFromLayout(device, request);
  } else {
    const uint32_t cls = surfaceClass(r->flags);
    const auto* src = reinterpret_cast<const CilResource*>(uintptr_t(request->source));
    // Classes 1 and 2 are always aliases. Class 3 is one only when the source is a tiled resource;
    // otherwise it is allocated like the rest.
    const bool alias = cls == 1 || cls == 2 || (cls == 3 && src && has(src->flags, kCilFlagTiled));
    status = alias ? cilCreateLinearAlias(device, request) : cilAllocateResource(device, request);
  }
  if (status) {
    // The side records came with carving, and the pointer is cleared so that they cannot be freed
    // again. The record itself stays with the caller.
    osFreeMem(r->sideRecords);
    r->sideRecords = nullptr;
    return status;
  }
  applyFastCopyRule(device, r);
  return kStatusSuccess;
}

// Returns the resource's shadow in the request, creating it on first use, and fills one
// sub-resource when copy is set. The fill is repeated on every such call, while the shadow itself
// is kept.
uint32_t cilGetShadowResource(HwDevice* device, CilCreateRequest* request, uint32_t copy,
                              void* owner) {
  if (!device || !request) return kStatusFailure;
  auto* r = reinterpret_cast<CilResource*>(uintptr_t(request->source));
  if (!r) return kStatusFailure;
  // An existing shadow is used as it is, whatever class this request names.
  if (!r->shadow) {
    CilResourceDesc d{};
    d.flags = uint64_t(request->shadowClass & 7) << kCilFlagSurfaceClassShift;
    if (request->shadowClass == 5) d.flags |= kCilFlagNoCompanionA | kCilFlagTile8Bit;
    d.flags |= r->flags & kCilFlagMultisampled;
    d.subresourceCount = r->subresourceCount;
    d.depth = r->depth;
    d.kind = r->kind;
    d.format = r->format;
    // The size of a record depends on the description, so it is computed and not taken from the
    // type alone.
    const uint32_t size = cilGetResourceRecordSize(device, &d);
    CilResource* shadow = nullptr;
    if (size < sizeof(CilResource) ||
        osAllocMem(size, kTagDQ70, reinterpret_cast<void**>(&shadow)) != kOsMemOk || !shadow)
      return kStatusOutOfMemory;
    // The head comes first, so that the owner, flags, usage and record size set below replace the
    // resource's own values.
    copyHead(shadow, r);
    shadow->owner = owner;
    shadow->flags = d.flags;
    shadow->flags2 = d.flags2;
    // Neither value is 1, so a shadow never counts as CPU-owned and the engine can write to it.
    shadow->usage = request->shadowClass == 5 ? 2 : 4;
    shadow->recordSize = size;
    // The shadow request is the creation request: a linear alias mirrors
    // the resource named as its source.
    request->resource = shadow;
    const uint32_t status = cilCreateResource(device, request);
    if (status) {
      // The shadow is attached to the resource only after creation succeeded, so freeing it here
      // leaves no pointer to it behind.
      request->resource = nullptr;
      osFreeMem(shadow);
      return status;
    }
    r->shadow = shadow;
  }
  request->resource = r->shadow;
  if (!copy) return kStatusSuccess;
  // The data pointer carries the sub-resource index as an integer, as cilPrepareBufferStaging
  // passes it, and is not followed as an address. The check against the count comes before its
  // first use.
  const uint32_t index = uint32_t(uintptr_t(request->initialData));
  if (index >= r->subresourceCount) return kStatusFailure;
  // The chosen sub-resource, whole, into the same sub-resource of the shadow.
  if (r->usage != 1) {
    const int32_t resolved = cilResolveSurface(device, r, kCilResolveWrite, nullptr);
    if (resolved < 0) return uint32_t(resolved);
  }
  const CilSubresource& sub = r->subresources[index];
  CilBlitRequest copyRequest{};
  copyRequest.source = r;
  copyRequest.dest = r->shadow;
  copyRequest.sourceSubresource = copyRequest.destSubresource = index;
  copyRequest.subresourceCount = 1;
  copyRequest.sourceBox = copyRequest.destBox = {0, 0, int32_t(sub.width), int32_t(sub.height), 0,
                                                 int32_t(sub.sliceCount)};
  copyRequest.blitFlags = kCilBlitRawCopy;
  return uint32_t(cilCopyResourceContents(device, &copyRequest));
}
