// Sample-count switching of depth-stencil resources. A resource has up to
// three parts (the depth part, its depth metadata plane and the stencil
// part); each has a twin record that holds the other storage. A switch
// exchanges the storage of every part with its twin; the first switch in a
// direction carves the twin records, lays the parts out again and allocates
// their video memory. Afterwards the contents come over from the previous
// storage: whole-view clears are repeated, drawn contents are blitted.
#include "hwlayer/sample_switch.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "hwlayer/clears.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/resource_create.h"
#include "hwlayer/surfaces.h"
#include "hwlayer/views.h"
#include "platform/mm.h"
#include "platform/os.h"

namespace {

constexpr uint32_t kTagDQ70 = osTag("DQ70");
constexpr uint64_t kPrivateDataMarker = 0xBABECAFEu;
constexpr uint32_t kHeadBytes = 140;
constexpr uint32_t kPrivateWithHead = 152;
constexpr uint32_t kDescriptorBlockBytes = 1200;
constexpr uint32_t kMaxDescriptors = 5;  // a part and its companion, the plane, the stencil and its companion
constexpr uint32_t kPlaneFormat = 119;
constexpr uint32_t kStateNone = 0, kStateSingle = 1, kStateMulti = 2;
constexpr uint32_t kContentsCleared = 1, kContentsDrawn = 2;

// The description head: every field from `owner` to `format`.
constexpr size_t kHeadCopyBytes = offsetof(CilResource, format) + sizeof(uint32_t);

bool has(uint64_t word, uint64_t bits) { return (word & bits) != 0; }
bool negative(uint32_t status) { return int32_t(status) < 0; }

// The allocation descriptors of one switch and their request list.
struct DescriptorBlock {
  MmAllocDesc descriptors[kMaxDescriptors];
  MmAllocEntry entries[kMaxDescriptors];
  CilAllocationRecord* records[kMaxDescriptors];
};
static_assert(sizeof(DescriptorBlock) <= kDescriptorBlockBytes);

struct Descriptors {
  DescriptorBlock* block = nullptr;
  uint32_t count = 0;
  MmAllocDesc* next(CilAllocationRecord* record) {
    if (count >= kMaxDescriptors) return nullptr;
    const uint32_t k = count++;
    block->records[k] = record;
    block->entries[k] = MmAllocEntry{};
    block->entries[k].desc = &block->descriptors[k];
    block->entries[k].descSize = kMmAllocDescSize;
    return &block->descriptors[k];
  }
};

// One part and its twin.
struct Part {
  CilResource* part = nullptr;
  CilResource* twin = nullptr;
};
struct Parts {
  Part depth, plane, stencil;
};

CilResource* planeOf(const CilResource* r) { return r && r->depthStencilBlock ? r->depthStencilBlock->first : nullptr; }
CilResource* stencilPlaneOf(const CilResource* r) {
  return r && r->depthStencilBlock ? r->depthStencilBlock->second : nullptr;
}

// The parts of the resource, with the twins that exist.
Parts partsOf(CilResource* r) {
  Parts p;
  CilResource* t = r->msaaBlock ? r->msaaBlock->twin : nullptr;
  if (has(r->flags, kCilFlagBindDepth)) {
    p.depth = {r, t};
    if (CilResource* m = planeOf(r)) p.plane = {m, planeOf(t)};
    if (CilResource* s = stencilPlaneOf(r)) p.stencil = {s, stencilPlaneOf(t)};
  } else if (has(r->flags, kCilFlagBindStencil)) {
    p.stencil = {r, t};
  }
  return p;
}

// Places the twin records one after another; without a base it only counts.
struct Carver {
  uint8_t* base = nullptr;
  uint64_t pos = 0;
  template <typename T>
  T* take(uint64_t count = 1) {
    T* p = base ? reinterpret_cast<T*>(base + pos) : nullptr;
    pos += sizeof(T) * count;
    return p;
  }
};

// A twin record for `part`: the record, its sub-resources with one slice
// each and its allocation records; it shares the part's binding block.
CilResource* carveTwin(Carver& c, const CilResource* part) {
  const uint32_t n = part->subresourceCount;
  const uint32_t records = std::max(part->allocationCount, 1u);
  CilResource* t = c.take<CilResource>();
  CilSubresource* subs = c.take<CilSubresource>(n);
  CilSliceLayout* slices = c.take<CilSliceLayout>(n);
  CilAllocationRecord* allocations = c.take<CilAllocationRecord>(records);
  if (t) {
    t->subresources = subs;
    for (uint32_t i = 0; i < n; ++i) subs[i].slices = &slices[i];
    t->allocations = allocations;
    t->allocationCount = part->allocationCount;
    t->bindingBlock = part->bindingBlock;
  }
  return t;
}
// A metadata companion for a twin that lacks one, so that the part has a
// companion of its own on either storage.
CilSurfaceMeta* carveMeta(Carver& c, CilResource* surface, uint32_t subresources) {
  CilSurfaceMeta* meta = c.take<CilSurfaceMeta>();
  CilAllocationRecord* layout = c.take<CilAllocationRecord>();
  CilMetaEntry* entries = c.take<CilMetaEntry>(subresources);
  if (meta) {
    meta->layout = layout;
    meta->entries = entries;
    layout->allocationType = 73;
    layout->resource = surface;
  }
  return meta;
}

// What the state of the resource before the switch was, to go back to when
// a first switch fails after the exchange.
struct Saved {
  CilResource* record = nullptr;
  CilResource copy{};
  void save(CilResource* r) {
    record = r;
    if (r) copy = *r;
  }
  void restore() const {
    if (record) *record = copy;
  }
};

int32_t allocate(HwDevice* device, const CilResource* r, Descriptors& d) {
  if (!d.count) return 0;
  uint8_t privateData[kPrivateWithHead] = {};
  std::memcpy(privateData, &kPrivateDataMarker, 8);
  uint32_t privateSize = 8;
  if (has(r->flags2, kCilFlag2WholeHead)) {
    std::memcpy(privateData + 8, r, kHeadBytes);
    privateSize = kPrivateWithHead;
  }
  MmAllocRequest request{};
  request.resource = static_cast<__SvcResource*>(r->owner);
  request.privateData = privateData;
  request.privateSize = privateSize;
  request.count = d.count;
  request.entries = d.block->entries;
  const uint32_t status = mmAlloc(device->commandManager, &request);
  if (negative(status)) return int32_t(status);
  for (uint32_t k = 0; k < d.count; ++k) {
    CilAllocationRecord* record = d.block->records[k];
    const MmAllocDesc& desc = d.block->descriptors[k];
    record->allocation = reinterpret_cast<__SvcAllocation*>(d.block->entries[k].handleOrRecord);
    record->size = desc.size;
    record->gpuAddress = desc.firstWord;
    record->descriptorWords[0] = desc.allocationWords[0];
    record->descriptorWords[1] = desc.placementCode;
    record->descriptorWords[2] = desc.allocationWords[1];
    // Cached by the CPU when both placement codes name only the system
    // segments 2, or 2 and 3.
    const bool cacheable = (desc.placementCode == 2 && desc.placementCode2 == 2) ||
                           (desc.placementCode == 6 && desc.placementCode2 == 6);
    record->cpuBits = cilCpuCacheBits(device, r, cacheable);
  }
  return 0;
}

void releaseAllocation(HwDevice* device, __SvcAllocation* a) {
  if (!a || !device->commandManager) return;
  MmFreeRequest request{nullptr, 1, &a};
  mmFree(device->commandManager, &request);
}

int32_t layoutMeta(HwDevice* device, CilResource* r, Descriptors& d) {
  if (!r->meta) return 0;
  MmAllocDesc* desc = d.next(r->meta->layout);
  if (!desc) return int32_t(kStatusOutOfMemory);
  cilLayoutSurfaceMeta(device, r, r->meta->layout, desc);
  return 0;
}
int32_t layoutPart(HwDevice* device, CilResource* r, Descriptors& d) {
  MmAllocDesc* desc = d.next(&r->allocations[0]);
  if (!desc) return int32_t(kStatusOutOfMemory);
  const uint32_t status = cilLayoutResource(device, r, desc);
  if (negative(status)) return int32_t(status);
  return layoutMeta(device, r, d);
}

uint32_t sampleCountOf(uint32_t index) { return index >= 1 && index <= 3 ? 1u << index : 0; }

void setMultiSample(CilResource* r, uint32_t index, uint32_t mode) {
  r->flags |= kCilFlagMultisampled;
  r->sampleCount = sampleCountOf(index);
  r->sampleShift = index;
  r->sampleMode = mode;
}
void setSingleSample(CilResource* r) {
  r->flags &= ~kCilFlagMultisampled;
  r->sampleCount = r->sampleMode = r->sampleShift = 0;
}

// The depth metadata plane takes the depth part's head as creation gives it.
void describePlane(CilResource* plane, const CilResource* depth) {
  std::memcpy(plane, depth, kHeadCopyBytes);
  plane->format = kPlaneFormat;
  plane->flags &= ~(kCilFlagTileAligned | kCilFlagDepthBound64 | kCilFlagBindDepth);
  plane->flags |= kCilFlagMetadataSurface;
  plane->parent = const_cast<CilResource*>(depth);
}

uint32_t contentsOf(const CilResource* r, uint32_t i) {
  if (!r || !r->subresources || i >= r->subresourceCount) return 0;
  return (r->subresources[i].stateBits & kCilSubContentsMask) >> kCilSubContentsShift;
}
uint32_t lastClearOf(const CilResource* r, uint32_t i) {
  const CilSubresource& s = r->subresources[i];
  return s.slices && s.sliceCount ? s.slices[0].lastClearValue[0] : 0;
}

// The contents of the previous storage (now the twins') in the new one.
int32_t carryOver(HwDevice* device, CilResource* r, const Parts& parts, bool toSingle) {
  CilResource* depth = parts.depth.part;
  CilResource* stencil = parts.stencil.part;
  const bool written = (depth && has(depth->flags2, kCilFlag2StateWritten)) ||
                       (stencil && has(stencil->flags2, kCilFlag2StateWritten));
  if (!written) return 0;
  CilResource* previous = parts.depth.twin ? parts.depth.twin : parts.stencil.twin;
  CilResource* previousStencil = parts.stencil.twin;
  if (!previous) return 0;
  for (uint32_t i = 0; i < r->subresourceCount && i < previous->subresourceCount; ++i) {
    const uint32_t depthState = parts.depth.twin ? contentsOf(parts.depth.twin, i) : 0;
    const uint32_t stencilState = contentsOf(previousStencil, i);
    const CilSubresource& sub = r->subresources[i];
    if (depthState == kContentsCleared || stencilState == kContentsCleared) {
      HwResourceView view{};
      view.viewType = kHwViewDepthStencil;
      view.resource = r;
      view.viewKind = r->kind;
      view.subresource = i;
      view.sliceCount = 1;
      view.format = r->format;
      uint32_t status = cilBuildDepthStencilView(device, &view);
      if (negative(status)) return int32_t(status);
      CilClearRequest q{};
      q.dsView = &view;
      q.rect[2] = int32_t(sub.width);
      q.rect[3] = int32_t(sub.height);
      q.clearFlags = kCilClearWholeView;
      if (depthState == kContentsCleared) {
        const CilResource* from = parts.depth.twin;
        const uint32_t word = lastClearOf(from, i);
        q.clearFlags |= kCilClearDepth;
        if (from->subresources[i].stateBits & kCilSubCompressed)
          q.depth = std::bit_cast<float>(word);
        else
          cilDecodeDepthClearValue(uint32_t((from->flags & kCilFlagDepthClassMask) >> kCilFlagDepthClassShift),
                                   &q.depth, word);
      }
      if (stencilState == kContentsCleared) {
        q.clearFlags |= kCilClearStencil;
        q.stencilMask = 255;
        q.stencil = lastClearOf(previousStencil, i);
      }
      status = cilClearDepthStencil(device, &q);
      if (negative(status)) return int32_t(status);
    }
    if (depthState == kContentsDrawn) {
      CilResource* from = parts.depth.twin;
      if (toSingle) {
        from->subresources[i].stateBits &= uint16_t(~kCilSubCurrent1);
        cilPrepareSurfaceAccess(device, from, i, 1, nullptr);
        cilPrepareSurfaceAccess(device, r, i, 0, nullptr);
      } else {
        cilPrepareSurfaceAccess(device, from, i, 0, nullptr);
        r->subresources[i].stateBits &= uint16_t(~kCilSubCurrent1);
        cilPrepareSurfaceAccess(device, r, i, 1, nullptr);
      }
      CilBlitRequest q{};
      q.source = from;
      q.dest = r;
      q.sourceSubresource = q.destSubresource = i;
      q.subresourceCount = 1;
      q.sourceBox = q.destBox = {0, 0, int32_t(sub.width), int32_t(sub.height), 0, 1};
      q.sourceViewFormat = from->format;
      q.destViewFormat = r->format;
      CilBlitRequest prepared{};
      int32_t status = cilPrepareStagedBlit(device, &prepared, &q);
      if (status >= 0) status = cilBltByTemplate(device, &prepared, nullptr);
      const int32_t finish = cilFinishStagedBlit(device, &prepared, &q);
      if (status < 0) return status;
      if (finish < 0) return finish;
      if (CilResource* plane = parts.plane.part; plane && i < plane->subresourceCount)
        plane->subresources[i].stateBits |= kCilSubOverwritten;
    }
  }
  return 0;
}

// The exchange of every part with its twin.
void swapParts(HwDevice* device, const Parts& parts) {
  for (const Part* p : {&parts.depth, &parts.plane, &parts.stencil})
    if (p->part && p->twin) cilSwapResourceStorage(device, p->part, p->twin);
}

// The first switch in a direction: twin records, layout, memory.
int32_t firstSwitch(HwDevice* device, CilResource* r, bool toSingle, uint32_t index, uint32_t mode) {
  const Parts before = partsOf(r);
  CilResource* depth = before.depth.part;
  CilResource* plane = before.plane.part;
  CilResource* stencil = before.stencil.part;
  CilResource* main = depth ? depth : stencil;
  if (toSingle && !(r->msaaBlock && r->msaaBlock->twin)) return int32_t(kStatusFailure);

  // 1. The record blocks, before anything changes.
  const bool needPair = plane || (stencil && stencil != r);
  auto carve = [&](Carver& c, Parts& out) {
    CilSampleTwin* block = nullptr;
    CilResource* twin = toSingle ? r->msaaBlock->twin : nullptr;
    if (!toSingle) {
      block = c.take<CilSampleTwin>();
      twin = carveTwin(c, r);
    }
    CilResourcePair* pair = needPair && !(twin && twin->depthStencilBlock) ? c.take<CilResourcePair>() : nullptr;
    CilResource* twinPlane = plane ? carveTwin(c, plane) : nullptr;
    CilResource* twinStencil = stencil && stencil != r ? carveTwin(c, stencil) : nullptr;
    // Companions for the twins of parts that have one.
    CilSurfaceMeta* metas[3] = {};
    const CilResource* owners[3] = {main, plane, stencil != r ? stencil : nullptr};
    const bool twinHasMeta[3] = {!toSingle ? false : (twin && twin->meta), false, false};
    for (int k = 0; k < 3; ++k)
      if (owners[k] && owners[k]->meta && !twinHasMeta[k])
        metas[k] = carveMeta(c, const_cast<CilResource*>(owners[k]), owners[k]->subresourceCount);
    if (!c.base) return;
    if (block) {
      block->word = uint64_t(uintptr_t(block));
      block->twin = twin;
      block->state = kStateNone;
    }
    if (pair) {
      pair->first = twinPlane;
      pair->second = twinStencil;
      twin->depthStencilBlock = pair;
    }
    if (metas[0]) twin->meta = metas[0];
    if (metas[1]) twinPlane->meta = metas[1];
    if (metas[2]) twinStencil->meta = metas[2];
    out.depth = {depth, depth ? twin : nullptr};
    out.plane = {plane, twinPlane};
    out.stencil = {stencil, stencil == r ? twin : twinStencil};
  };
  Carver counter;
  Parts parts;
  carve(counter, parts);
  DescriptorBlock* descriptorBlock = nullptr;
  void* records = nullptr;
  if (osAllocMem(kDescriptorBlockBytes, kTagDQ70, reinterpret_cast<void**>(&descriptorBlock)) != kOsMemOk ||
      !descriptorBlock)
    return int32_t(kStatusOutOfMemory);
  if (counter.pos &&
      (osAllocMem(uint32_t(counter.pos), kTagDQ70, &records) != kOsMemOk || !records)) {
    osFreeMem(descriptorBlock);
    return int32_t(kStatusOutOfMemory);
  }

  // What goes back when the switch fails after the exchange.
  Saved saved[4];
  saved[0].save(r);
  saved[1].save(plane);
  saved[2].save(stencil != r ? stencil : nullptr);
  CilResource* oldTwin = toSingle ? r->msaaBlock->twin : nullptr;
  saved[3].save(oldTwin);
  CilSampleTwin savedBlock{};
  if (r->msaaBlock) savedBlock = *r->msaaBlock;
  CilAllocationRecord savedTwinAllocation{};
  if (oldTwin && oldTwin->allocations) savedTwinAllocation = oldTwin->allocations[0];

  Carver carver{static_cast<uint8_t*>(records)};
  carve(carver, parts);
  if (!toSingle) r->msaaBlock = reinterpret_cast<CilSampleTwin*>(records);
  else if (records) r->msaaBlock->word = uint64_t(uintptr_t(records));

  // 2. Heads, exchange, the new sample fields.
  for (Part* p : {&parts.depth, &parts.plane, &parts.stencil}) {
    if (!p->part) continue;
    // The single-sample twin of the resource itself was built at creation.
    if (!(toSingle && p->part == r)) {
      std::memcpy(p->twin, p->part, kHeadCopyBytes);
      if (p->twin != r->msaaBlock->twin) p->twin->parent = p->part->parent;
    }
    cilSwapResourceStorage(device, p->part, p->twin);
    if (p == &parts.plane) continue;
    if (toSingle) {
      if (p == &parts.stencil) setSingleSample(p->part);
    } else {
      setMultiSample(p->part, index, mode);
    }
  }
  if (plane) describePlane(plane, depth);

  // 3. Layout into the descriptors.
  Descriptors d{descriptorBlock};
  __SvcAllocation* replaced = nullptr;
  int32_t status = 0;
  // The resource's own part goes first. Going to single sample it has the
  // storage creation made: kept unless its size is not a whole number of
  // 16 KiB blocks, when it is laid out again (the old allocation is released
  // once the new one exists).
  if (toSingle) {
    CilAllocationRecord& a = main->allocations[0];
    if (a.size & 0x3fff) {
      replaced = a.allocation;
      status = layoutPart(device, main, d);
    } else {
      if (main->meta) main->meta->surfaceSize = uint32_t(a.size);
      status = layoutMeta(device, main, d);
    }
  } else {
    status = layoutPart(device, main, d);
  }
  if (status >= 0 && plane) status = layoutPart(device, plane, d);
  if (status >= 0 && stencil && stencil != main) status = layoutPart(device, stencil, d);

  // 4. Video memory for every descriptor.
  if (status >= 0) status = allocate(device, r, d);
  osFreeMem(descriptorBlock);
  if (status < 0) {
    // Back to the storage the resource had; the twin records go with the
    // block, which nothing refers to any more.
    for (const Saved& s : saved) s.restore();
    if (oldTwin && oldTwin->allocations) oldTwin->allocations[0] = savedTwinAllocation;
    if (toSingle) *r->msaaBlock = savedBlock;
    osFreeMem(records);
    return status;
  }
  if (replaced) releaseAllocation(device, replaced);
  r->msaaBlock->state = toSingle ? kStateSingle : kStateMulti;

  // 5. The new companions.
  for (const Part* p : {&parts.depth, &parts.plane, &parts.stencil}) {
    if (!p->part || !p->part->meta) continue;
    uint32_t s = cilInitSurfaceMeta(device, p->part);
    if (!s) s = cilClearMetadata(device, p->part);
    if (negative(s)) return int32_t(s);
  }
  return carryOver(device, r, parts, toSingle);
}

bool switchable(const CilResource* r) {
  return r && has(r->flags, kCilFlagBindDepth | kCilFlagBindStencil) && r->subresources;
}

}  // namespace

void cilSwapResourceStorage(HwDevice*, CilResource* a, CilResource* b) {
  if (!a || !b || a == b) return;
  std::swap(a->subresources, b->subresources);
  std::swap(a->allocations, b->allocations);
  std::swap(a->meta, b->meta);
  std::swap(a->shadow, b->shadow);
  std::swap(a->parent, b->parent);
  std::swap(a->bitsPerElement, b->bitsPerElement);
  std::swap(a->sampleShift, b->sampleShift);
  const uint64_t fa = a->flags & kCilFlagMultisampled, fb = b->flags & kCilFlagMultisampled;
  a->flags = (a->flags & ~kCilFlagMultisampled) | fb;
  b->flags = (b->flags & ~kCilFlagMultisampled) | fa;
  std::swap(a->sampleCount, b->sampleCount);
  std::swap(a->sampleMode, b->sampleMode);
}

int32_t cilSwitchToSingleSample(HwDevice* device, CilResource* r) {
  if (!device || !switchable(r)) return int32_t(kStatusFailure);
  CilSampleTwin* block = r->msaaBlock;
  // Never multisampled, or already on the single-sample storage.
  if (!block || !block->twin || block->state == kStateSingle) return 0;
  if (block->state == kStateNone) return firstSwitch(device, r, true, 0, 0);
  const Parts parts = partsOf(r);
  swapParts(device, parts);
  block->state = kStateSingle;
  return carryOver(device, r, parts, true);
}

int32_t cilSwitchToMultiSample(HwDevice* device, CilResource* r, uint32_t sampleIndex,
                               uint32_t sampleMode) {
  if (!device || !switchable(r)) return int32_t(kStatusFailure);
  CilSampleTwin* block = r->msaaBlock;
  if (!block) return firstSwitch(device, r, false, sampleIndex, sampleMode);
  // Already on the multisample storage: made multisampled, or switched back.
  if (!block->twin || block->state == kStateMulti || block->state == kStateNone) return 0;
  const Parts parts = partsOf(r);
  swapParts(device, parts);
  block->state = kStateMulti;
  return carryOver(device, r, parts, false);
}

int32_t cilSwitchColorToSingleSample(HwDevice*, CilResource*) { return 0; }
int32_t cilSwitchColorToMultiSample(HwDevice*, CilResource*, uint32_t, uint32_t) { return 0; }
