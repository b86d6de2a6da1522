// Per-slice and per-sub-resource state bits of the targets a view names:
// the compressed-contents bit after compression is programmed, and the
// current-for-access bit of multisampled sub-resources.
#include "hwlayer/resource.h"
#include "hwlayer/target_slots.h"
#include "hwlayer/views.h"

namespace {

constexpr uint32_t kViewKind3D = 4;

// Sub-resource and slice i of a view (see acquire_targets.cpp); null when
// the record has no such slice.
CilSubresource* viewSubresource(const HwResourceView* v, CilResource* r, uint32_t i) {
  if (!r || !r->subresources) return nullptr;
  const uint32_t index = v->subresource + (v->viewKind == kViewKind3D ? 0 : i * r->levelCount);
  return index < r->subresourceCount ? &r->subresources[index] : nullptr;
}
CilSliceLayout* viewSlice(const HwResourceView* v, CilResource* r, uint32_t i) {
  CilSubresource* s = viewSubresource(v, r, i);
  const uint32_t slice = v->viewKind == kViewKind3D ? v->firstSlice + i : 0;
  return s && s->slices && slice < s->sliceCount ? &s->slices[slice] : nullptr;
}

void markCompressed(CilSubresource* s, CilSliceLayout* slice, bool set) {
  if (!s || !slice) return;
  if (set && (s->stateBits & kCilSubCompressed))
    slice->stateBits |= kCilSliceCompressed;
  else if (!set)
    slice->stateBits &= uint8_t(~kCilSliceCompressed);
}

}  // namespace

void cilSetViewCompressedState(HwDevice*, HwResourceView* view, uint32_t set) {
  if (!view) return;
  for (uint32_t i = 0; i < view->sliceCount; ++i)
    markCompressed(viewSubresource(view, view->resource, i), viewSlice(view, view->resource, i),
                   set != 0);
}

void cilSetDepthViewCompressedState(HwDevice*, HwResourceView* view, uint32_t depth) {
  CilResource* r = view ? view->resource : nullptr;
  if (!r) return;
  if (!depth && !(r->flags & kCilFlagBindStencil))
    r = r->depthStencilBlock ? r->depthStencilBlock->second : nullptr;
  if (!r || !r->subresources) return;
  for (uint32_t i = 0; i < view->sliceCount; ++i) {
    const uint32_t index = view->subresource + i * r->levelCount;
    if (index >= r->subresourceCount) break;
    CilSubresource& s = r->subresources[index];
    if (s.slices && s.sliceCount) markCompressed(&s, &s.slices[0], true);
  }
}

void cilClearViewCurrentBit(HwResourceView* view) {
  if (!view) return;
  for (uint32_t i = 0; i < view->sliceCount; ++i)
    if (CilSubresource* s = viewSubresource(view, view->resource, i))
      s->stateBits &= uint16_t(~kCilSubCurrent0);
}
