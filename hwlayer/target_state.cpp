// Per-slice and per-sub-resource state bits of the targets a view names:
// the compressed-contents bit after compression is programmed, and the
// current-for-access bits of multisampled sub-resources; the binding masks
// of a resource's fence record, and the device dirty words a write of a
// bound resource raises from them.
#include <cstring>

#include "hwlayer/hazards.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/target_slots.h"
#include "hwlayer/views.h"
#include "platform/os.h"

namespace {

constexpr uint32_t kViewKind3D = 4;

// Sub-resource and slice i of a view (see acquire_targets.cpp); null when
// the record has no such slice.
CilSubresource* viewSubresource(const HwResourceView* v, CilResource* r, uint32_t i) {
  if (!r || !r->subresources) return nullptr;
  // A 3D view stays on one sub-resource and finds its slices inside it. The other kinds step a
  // whole mip chain per slice: with subresource 2 and levelCount 5, slice 3 is sub-resource 2 + 3
  // x 5 = 17.
  const uint32_t index = v->subresource + (v->viewKind == kViewKind3D ? 0 : i * r->levelCount);
  // A view that runs past the resource's table yields null here, which the callers skip.
  return index < r->subresourceCount ? &r->subresources[index] : nullptr;
}
CilSliceLayout* viewSlice(const HwResourceView* v, CilResource* r, uint32_t i) {
  CilSubresource* s = viewSubresource(v, r, i);
  // Outside 3D views each sub-resource stands for one view slice, so slice 0 of its table is the
  // one meant.
  const uint32_t slice = v->viewKind == kViewKind3D ? v->firstSlice + i : 0;
  return s && s->slices && slice < s->sliceCount ? &s->slices[slice] : nullptr;
}

// Setting needs the sub-resource's own compressed bit, so a slice can't be marked when its
// sub-resource holds no compressed contents. Clearing has no such condition.
void markCompressed(CilSubresource* s, CilSliceLayout* slice, bool set) {
  if (!s || !slice) return;
  if (set && (s->stateBits & kCilSubCompressed))
    slice->stateBits |= kCilSliceCompressed;
  else if (!set)
    slice->stateBits &= uint8_t(~kCilSliceCompressed);
}

constexpr uint16_t kCurrentBits = kCilSubCurrent0 | kCilSubCurrent1;

// Clears the current bits of sub-resource (first + i x levelCount) of r for
// each slice of the view.
void clearCurrentBits(const HwResourceView* v, CilResource* r) {
  // r can be a resource other than v's own, such as the second plane of a depth-stencil pair. The
  // view's indices are then applied with r's levelCount and bounds.
  if (!r || !r->subresources) return;
  for (uint32_t i = 0; i < v->sliceCount; ++i)
    if (CilSubresource* s = viewSubresource(v, r, i)) s->stateBits &= uint16_t(~kCurrentBits);
}

bool anyBit(const uint32_t* words, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (words[i]) return true;
  return false;
}

// Null means that no binding is recorded, either because there is no fence record or because it
// has no masks yet.
const CilBindingMasks* masksOf(const CilResource* r) {
  return r && r->bindingBlock ? r->bindingBlock->masks : nullptr;
}

// The six per-stage slot masks in record order.
void markStageSlots(HwDevice* d, const CilBindingMasks& m) {
  const uint32_t* stages[kHwStageCount] = {m.m1, m.m2, m.m3, m.m4, m.m5, m.m6};
  // The words are ORed in, so slots already dirty for another reason stay dirty. Four words cover
  // 128 slots for each stage.
  for (uint32_t k = 0; k < kHwStageCount; ++k)
    for (uint32_t w = 0; w < 4; ++w) d->resourceDirty[k][w] |= stages[k][w];
}

// The marker in the owned field tells masks allocated by cilUpdateBindingBits from masks the
// caller supplied, and only the former may be freed. Nulling the pointer makes a second call
// harmless and lets a later update allocate again.
void releaseMasks(CilResourceFences* f) {
  if (!f || !f->masks || f->masks->owned != kCilBindingMasksOwned) return;
  osFreeMem(const_cast<CilBindingMasks*>(f->masks));
  f->masks = nullptr;
}

}  // namespace

// The member pointer picks the mask word to change. Clear is applied before set, so a bit in both
// ends up set: 0110 with clear 0010 and set 1000 becomes 1100.
void cilUpdateBindingBits(CilResourceFences* fences, uint32_t CilBindingMasks::*word,
                          uint32_t clear, uint32_t set) {
  if (!fences || !word) return;
  // The masks are only read through the fence record; the ones made here
  // are written through it too.
  auto* m = const_cast<CilBindingMasks*>(fences->masks);
  if (!m) {
    // With no masks there is nothing to clear, so a pure clear must not allocate a block.
    if (!set) return;
    void* block = nullptr;
    if (osAllocMem(sizeof(CilBindingMasks), osTag("DQ70"), &block) != kOsMemOk || !block) return;
    m = static_cast<CilBindingMasks*>(block);
    memset(m, 0, sizeof *m);
    m->owned = kCilBindingMasksOwned;
    fences->masks = m;
  }
  m->*word = (m->*word & ~clear) | set;
  if (m->owned != kCilBindingMasksOwned) return;  // masks the caller keeps
  const uint32_t* words = reinterpret_cast<const uint32_t*>(m);
  // The scan reads every word that lies before owned, so mask words have to stay ahead of that
  // field to be counted. Once the last bit goes the block is freed, and m must not be used after
  // this.
  if (!anyBit(words, offsetof(CilBindingMasks, owned) / 4)) releaseMasks(fences);
}

// The twin and both depth-stencil planes carry fence records of their own. If a pair names r
// itself, the second release finds a null pointer and does nothing.
void cilReleaseBindingMasks(CilResource* r) {
  if (!r) return;
  releaseMasks(r->bindingBlock);
  if (r->renderTwinBlock && r->renderTwinBlock->second)
    releaseMasks(r->renderTwinBlock->second->bindingBlock);
  if (const CilResourcePair* p = r->depthStencilBlock) {
    if (p->first) releaseMasks(p->first->bindingBlock);
    if (p->second) releaseMasks(p->second->bindingBlock);
  }
}

void cilClearTargetDirtyBits(HwDevice* device) {
  if (!device) return;
  for (const HwResourceView* v : device->boundTargetViews)
    if (v) clearCurrentBits(v, v->resource);
  const HwResourceView* ds = device->boundDepthStencilView;
  if (!ds || !ds->resource) return;
  clearCurrentBits(ds, ds->resource);
  // The second plane is a separate resource with its own state bits, so clearing the first doesn't
  // reach it.
  if (const CilResourcePair* p = ds->resource->depthStencilBlock) clearCurrentBits(ds, p->second);
}

void cilMarkResourceWritten(HwDevice* device, CilResource* r) {
  if (!device || !r || !r->meta) return;
  if (const CilBindingMasks* m = masksOf(r)) {
    if (r->renderTwinBlock) {
      // Bits 0 to 7 of targets are colour slots and bits 12 to 19 are unordered-access slots:
      // 0x3005 dirties colour 0x05 and unordered access 0x03.
      device->colourTargetDirty |= uint8_t(m->targets & 0xff);
      device->unorderedAccessDirty |= ((m->targets >> 12) & 0xff) | m->unorderedAccess2;
    }
    if (r->depthStencilBlock && (m->targets & kCilMaskDepthTarget))
      device->depthStencilTargetDirty |= kHwDirtyDepthTarget;
    if (r->flags & kCilFlagBindShaderResource) markStageSlots(device, *m);
  }
  CilResource* plane = r->depthStencilBlock ? r->depthStencilBlock->second : nullptr;
  if (!plane || !plane->meta) return;
  const CilBindingMasks* own = masksOf(r);
  const CilBindingMasks* pm = masksOf(plane);
  // The stencil binding may be recorded in the masks of either plane, so both are tested.
  if ((own && (own->targets & kCilMaskStencilTarget)) ||
      (pm && (pm->targets & kCilMaskStencilTarget)))
    device->depthStencilTargetDirty |= kHwDirtyStencilTarget;
  if (pm && (plane->flags & kCilFlagBindShaderResource)) markStageSlots(device, *pm);
}

void cilSetViewCompressedState(HwDevice*, HwResourceView* view, uint32_t set) {
  if (!view) return;
  for (uint32_t i = 0; i < view->sliceCount; ++i)
    markCompressed(viewSubresource(view, view->resource, i), viewSlice(view, view->resource, i),
                   set != 0);
}

void cilSetDepthViewCompressedState(HwDevice*, HwResourceView* view, uint32_t depth) {
  CilResource* r = view ? view->resource : nullptr;
  if (!r) return;
  // A request for the stencil side moves to the second plane, unless the resource itself has the
  // stencil bind flag.
  if (!depth && !(r->flags & kCilFlagBindStencil))
    r = r->depthStencilBlock ? r->depthStencilBlock->second : nullptr;
  if (!r || !r->subresources) return;
  for (uint32_t i = 0; i < view->sliceCount; ++i) {
    const uint32_t index = view->subresource + i * r->levelCount;
    // The index never falls as i grows, so every later slice would be out of range too.
    if (index >= r->subresourceCount) break;
    CilSubresource& s = r->subresources[index];
    if (s.slices && s.sliceCount) markCompressed(&s, &s.slices[0], true);
  }
}

// Only the first of the two current bits is dropped here; kCilSubCurrent1 keeps its value, unlike
// in clearCurrentBits.
void cilClearViewCurrentBit(HwResourceView* view) {
  if (!view) return;
  for (uint32_t i = 0; i < view->sliceCount; ++i)
    if (CilSubresource* s = viewSubresource(view, view->resource, i))
      s->stateBits &= uint16_t(~kCilSubCurrent0);
}
