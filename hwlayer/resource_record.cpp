// The resource record: its sizing description, the companion rules, and the
// one walk over the record's pieces that both sizes and carves it, so the
// size a creator allocates and the pieces carving places always agree.
#include <cstring>

#include "hwlayer/formats.h"
#include "hwlayer/resource.h"
#include "platform/os.h"

namespace {

constexpr uint32_t kTagDQ70 = osTag("DQ70");

bool has(uint64_t word, uint64_t bits) { return (word & bits) != 0; }

uint32_t surfaceClass(uint64_t flags) {
  return uint32_t((flags & kCilFlagSurfaceClassMask) >> kCilFlagSurfaceClassShift);
}

bool planar(uint32_t format) { return format == kCilFormatPlanarA || format == kCilFormatPlanarB; }

uint32_t allocationRecords(const CilResourceDesc& d) {
  const bool perSub = planar(d.format) ||
                      has(d.flags, kCilFlagPerSubresourceA | kCilFlagPerSubresourceB |
                                       kCilFlagPerSubresourceC);
  return perSub ? d.subresourceCount : 1;
}

uint32_t slicesOf(const CilResourceDesc& d, uint32_t subresource) {
  if (d.depth < 2) return 1;
  const uint32_t s = subresource < 32 ? d.depth >> subresource : 0;
  return s ? s : 1;
}

// Places pieces one after another from the record's start. Without a base it
// only counts, which is how the size is computed; with one it hands out the
// pieces' addresses.
struct Walk {
  uint8_t* base;
  uint64_t pos = 0;

  template <typename T>
  T* take(uint64_t count = 1) {
    T* p = base ? reinterpret_cast<T*>(base + pos) : nullptr;
    pos += sizeof(T) * count;
    return p;
  }
  void* bytes(uint64_t n) {
    void* p = base ? base + pos : nullptr;
    pos += n;
    return p;
  }
};

// Sub-resources and their slices: sliceEntries false gives one slice each.
CilSubresource* takeSubresources(Walk& w, const CilResourceDesc& d, bool sliceEntries) {
  CilSubresource* subs = w.take<CilSubresource>(d.subresourceCount);
  if (!w.base) {
    // Counting: past the 32nd sub-resource every one has a single slice,
    // so a count from a caller is sized without a walk over it.
    const uint32_t walked = d.subresourceCount < 32 ? d.subresourceCount : 32;
    uint64_t slices = d.subresourceCount - walked;
    for (uint32_t i = 0; i < walked; ++i) slices += sliceEntries ? slicesOf(d, i) : 1;
    w.take<CilSliceLayout>(slices);
    return nullptr;
  }
  for (uint32_t i = 0; i < d.subresourceCount; ++i) {
    CilSliceLayout* slices = w.take<CilSliceLayout>(sliceEntries ? slicesOf(d, i) : 1);
    if (subs) subs[i].slices = slices;
  }
  return subs;
}

CilResourceFences* takeBindingBlock(Walk& w) {
  return static_cast<CilResourceFences*>(w.bytes(kCilBindingBlockBytes));
}

CilSurfaceMeta* takeMeta(Walk& w, const CilResourceDesc& d, CilResource* surface) {
  CilSurfaceMeta* meta = w.take<CilSurfaceMeta>();
  CilAllocationRecord* layout = w.take<CilAllocationRecord>();
  CilMetaEntry* entries = w.take<CilMetaEntry>(d.subresourceCount);
  if (meta) {
    meta->layout = layout;
    meta->entries = entries;
    layout->allocationType = 73;
    layout->resource = surface;
  }
  return meta;
}

// A nested resource (twin or plane): fixed part, sub-resources and slices,
// allocation records, and its own binding block unless it shares the
// parent's (the same whether the walk counts or carves).
CilResource* takeNested(Walk& w, const CilResourceDesc& d, bool sliceEntries,
                        uint32_t allocationCount, CilResource* parent, bool sharesBinding) {
  CilResource* r = w.take<CilResource>();
  CilSubresource* subs = takeSubresources(w, d, sliceEntries);
  CilAllocationRecord* allocations = w.take<CilAllocationRecord>(allocationCount);
  CilResourceFences* binding = sharesBinding ? (parent ? parent->bindingBlock : nullptr)
                                              : takeBindingBlock(w);
  if (r) {
    r->subresources = subs;
    r->allocations = allocations;
    r->bindingBlock = binding;
    r->parent = parent;
  }
  return r;
}

void walkRecord(const HwDevice* device, const CilResourceDesc& d, Walk& w) {
  CilResource* r = w.take<CilResource>();
  CilSubresource* subs = takeSubresources(w, d, true);
  const uint32_t allocationCount = allocationRecords(d);
  CilAllocationRecord* allocations = w.take<CilAllocationRecord>(allocationCount);
  if (r) {
    r->subresources = subs;
    r->allocations = allocations;
  }
  if (has(d.flags, kCilFlagSideRecords) && has(d.flags, kCilFlagPerSubresourceB)) {
    for (int i = 0; i < 2; ++i) {
      void* extra = w.bytes(kCilExtraRecordBytes);
      if (r) r->extraRecords[i] = extra;
    }
  }
  if (has(d.flags, kCilFlagCallerMemory)) return;

  CilResourceFences* binding = takeBindingBlock(w);
  if (r) r->bindingBlock = binding;

  const CilCompanionRules rules = cilGetCompanionRules(device, &d);
  if (rules.colour) {
    CilSurfaceMeta* meta = takeMeta(w, d, r);
    if (r) r->meta = meta;
  }
  if (has(d.flags, kCilFlagBindRenderTarget)) {
    CilResourcePair* pair = w.take<CilResourcePair>();
    if (r) r->renderTwinBlock = pair;
    if (has(d.flags2, kCilFlag2RenderTwin)) {
      CilResource* twin = takeNested(w, d, true, 1, r, false);
      if (pair) pair->second = twin;
    }
  }
  if (has(d.flags, kCilFlagBindDepth)) {
    CilResourcePair* pair = w.take<CilResourcePair>();
    if (r) r->depthStencilBlock = pair;
    CilResource* plane = takeNested(w, d, false, 1, r, false);
    if (pair) pair->first = plane;
    if (has(d.flags, kCilFlagBindStencil)) {
      CilResource* stencil = takeNested(w, d, false, 1, r, false);
      if (pair) pair->second = stencil;
      if (rules.stencil) {
        CilSurfaceMeta* meta = takeMeta(w, d, stencil);
        if (stencil) stencil->meta = meta;
      }
      CilResourcePair* stencilPair = w.take<CilResourcePair>();
      if (stencil) stencil->depthStencilBlock = stencilPair;
    }
  } else if (has(d.flags, kCilFlagBindStencil)) {
    CilResourcePair* pair = w.take<CilResourcePair>();
    if (r) r->depthStencilBlock = pair;
  }
  if (has(d.flags, kCilFlagMultisampled)) {
    CilMsaaBlock* block = w.take<CilMsaaBlock>();
    CilResource* twin = takeNested(w, d, false, allocationCount, r, true);
    if (block) {
      block->twin = twin;
      r->msaaBlock = block;
    }
  }
  if (has(d.flags, kCilFlagBindStreamOutput)) {
    CilStreamOutBlock* block = w.take<CilStreamOutBlock>();
    CilStreamOutRecord* record = w.take<CilStreamOutRecord>();
    if (block) {
      block->record = record;
      record->value = 0;
      record->code = 5;
      r->streamOutBlock = block;
    }
  }
}

uint64_t recordBytes(const HwDevice* device, const CilResourceDesc& d) {
  Walk w{nullptr};
  walkRecord(device, d, w);
  return w.pos;
}

}  // namespace

CilResourceDesc cilDescribeResource(const CilResource* resource) {
  return {resource->flags,
          resource->flags2,
          resource->subresourceCount,
          resource->depth,
          resource->kind,
          resource->format};
}

CilCompanionRules cilGetCompanionRules(const HwDevice* device, const CilResourceDesc* desc) {
  const HwOptionBlock& o = device->options;
  const CilFormatInfo& t = cilFormatInfo(desc->format);
  const uint64_t f = desc->flags;
  const uint64_t f2 = desc->flags2;
  const uint32_t format = desc->format;
  const bool tiling3DKind = o.Q7GDW_Enable3DTiling && desc->kind == kCilKind3D;
  CilCompanionRules rules{false, false};

  if (has(f, kCilFlagBindRenderTarget)) {
    const bool allowed = (o.Q7GDW_DCompression && t.compressible) ||
                         (o.Q7GDW_XRGBPacking && t.packClass != 0) ||
                         (o.Q7GDW_DAutoClear && t.compressible && format != 48 && format != 112 &&
                          format != 120);
    rules.colour = allowed && desc->kind != kCilKindBuffer &&
                   !(has(f, kCilFlagImported) && device->clientKind == kCilChipFamilyB) &&
                   !has(f2, kCilFlag2NoTargetCompanionB) && !has(f2, kCilFlag2NoTargetCompanionA) &&
                   !(tiling3DKind && surfaceClass(f) == 4);
  } else if (has(f, kCilFlagBindDepth)) {
    rules.colour = o.Q7GDW_ZAutoClear || o.Q7GDW_ZCompression;
  } else if (has(f, kCilFlagBindShaderResource)) {
    const bool tiled3D =
        tiling3DKind &&
        (surfaceClass(f) == 4 ||
         !(has(f, kCilFlagNo3DTilingA | kCilFlagCallerMemory | kCilFlagTiledBufferA) ||
           has(f2, kCilFlag2NeverTiled | kCilFlag2No3DTilingB | kCilFlag2WholeHead)));
    rules.colour = o.Q7GDW_TexCompression && !tiled3D && desc->kind != kCilKindBuffer &&
                   t.compressible;
  }
  if (has(f, kCilFlagBindStencil)) {
    const bool value = o.Q7GDW_SAutoClear || o.Q7GDW_SCompression;
    (has(f, kCilFlagBindDepth) ? rules.stencil : rules.colour) = value;
  }

  const uint32_t chip = device->hw.chipSurfaceBits;
  const bool msaaSingleChannel = (chip & kCilChipMsaaSingleChannel) && !has(f, kCilFlagBindDepth) &&
                                 has(f, kCilFlagMultisampled) &&
                                 (format == 39 || format == 41 || format == 42 || format == 43);
  if ((chip & (kCilChipNoCompanionsA | kCilChipNoCompanionsB)) || has(f, kCilFlagSideRecords) ||
      has(f, kCilFlagPerSubresourceB | kCilFlagNoCompanionB) ||
      device->clientKind == kCilChipFamilyA || msaaSingleChannel || format == 61 || format == 48 ||
      has(f2, kCilFlag2WholeHead) || has(f, kCilFlagNoCompanionA) || has(f2, kCilFlag2NoCompanion))
    rules = {false, false};
  return rules;
}

uint32_t cilGetResourceRecordSize(const HwDevice* device, const CilResourceDesc* desc) {
  const uint64_t size = recordBytes(device, *desc);
  // A size past 32 bits cannot be allocated; 0 makes carving refuse it.
  return size > 0xFFFFFFFFu ? 0 : uint32_t(size);
}

uint32_t cilCarveResourceRecord(const HwDevice* device, CilResource* resource) {
  const CilResourceDesc d = cilDescribeResource(resource);
  if (recordBytes(device, d) != resource->recordSize) return kStatusOutOfMemory;
  if (has(d.flags, kCilFlagSideRecords)) {
    void* side = nullptr;
    const uint64_t bytes = uint64_t(kCilSideRecordBytes) * d.subresourceCount;
    if (bytes > 0xFFFFFFFFu || osAllocMem(uint32_t(bytes), kTagDQ70, &side) != 0 || !side)
      return kStatusOutOfMemory;
    resource->sideRecords = side;
  }
  Walk w{reinterpret_cast<uint8_t*>(resource)};
  walkRecord(device, d, w);
  return kStatusSuccess;
}
