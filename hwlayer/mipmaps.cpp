// Mipmap generation: each level i + 1 from level i, slice by slice, by one
// rectangle draw per level and slice inside one command, or by one scaled
// template blit per slice.
#include "hwlayer/mipmaps.h"

#include <algorithm>

#include "hwlayer/cache_flush.h"
#include "hwlayer/clears.h"
#include "hwlayer/context_state.h"
#include "hwlayer/emit_helpers.h"
#include "hwlayer/emit_services.h"
#include "hwlayer/fences.h"
#include "hwlayer/hazards.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/target_slots.h"
#include "hwlayer/views.h"
#include "platform/cm.h"

namespace {

using hwemit::allocationIndexOf;
using hwemit::regHeader;
using hwemit::relocate;
using hwemit::writeReg;

constexpr int32_t kNoSpace = int32_t(0x80000008u);
constexpr uint32_t kCompanionSlot = 7;
constexpr uint32_t kSourceType = 62, kTargetType = 63;
constexpr uint32_t kDrawCommand = 0xdc307800u;
constexpr uint32_t kView3D = 4;

// Null stands for an index out of range, no sub-resource array or a level without slices, so
// callers test one pointer and not three conditions.
const CilSliceLayout* firstSlice(const CilResource* r, uint32_t subresource) {
  if (!r->subresources || subresource >= r->subresourceCount) return nullptr;
  const CilSubresource& s = r->subresources[subresource];
  return s.slices && s.sliceCount ? &s.slices[0] : nullptr;
}
bool pendingClear(const CilResource* r, uint32_t subresource) {
  const CilSliceLayout* s = firstSlice(r, subresource);
  return s && (s->stateBits & kCilSliceFastClear);
}
uint32_t bit(uint32_t word, unsigned n) { return word >> n & 1; }

// Height goes to bits 15 to 29 and width to bits 0 to 14. A padded 256 by 128 level gives 128 <<
// 15 | 256 = 0x400100. Both are masked, so a size above 32767 loses its upper bits and does not
// spill into the other field.
uint32_t levelSize(const CilSubresource& s) {
  return (s.paddedHeight & 0x7fff) << 15 | (s.paddedWidth & 0x7fff);
}

// Size, address and control of one slice of a level.
uint32_t emitLevel(HwDevice* device, const CilResource* r, uint32_t subresource, uint32_t slice,
                   uint32_t sizeReg, uint32_t addressReg, uint32_t controlReg, uint32_t type,
                   uint32_t control, uint32_t** cursor) {
  // Both range checks come before the first write, so a failure leaves the cursor where it was and
  // no half-written level in the command.
  if (!r || !r->subresources || subresource >= r->subresourceCount) return uint32_t(kNoSpace);
  const CilSubresource& s = r->subresources[subresource];
  if (!s.slices || slice >= s.sliceCount) return uint32_t(kNoSpace);
  const uint32_t k = allocationIndexOf(s);
  const CilAllocationRecord* a = r->allocations && k < r->allocationCount ? &r->allocations[k] : nullptr;
  const uint32_t offset = s.slices[slice].offset;
  uint32_t* p = *cursor;
  writeReg(p, sizeReg, levelSize(s));
  *p++ = regHeader(addressReg, 1);
  *p = ((a ? a->gpuAddress : 0) + offset) & ~0xffu;
  // The relocation is given the address of the dword just written, so it must come before the
  // cursor moves on. The offset is cut to a multiple of 256 like the address itself: 0x1234
  // becomes 0x1200.
  relocate(device, a ? a->allocation : nullptr, type, offset & ~0xffu, p);
  ++p;
  // Bits 8 to 11 belong to the tiling fields. The callers' control words keep to the other bits,
  // since the parts are merged with OR.
  writeReg(p, controlReg, (s.tileMode & 7u) << 8 | ((s.tileInfo >> 3) & 1u) << 11 | control);
  *cursor = p;
  return 0;
}

// The wait is emitted once per pending mark: clearing the mark keeps later calls from repeating it
// until something sets it again.
void idleWait(HwDevice* device, uint32_t** p) {
  if (device->hw.idleWaitEnable && device->hw.idleWaitPending) {
    cilEmitWaitIdle(device, p);
    device->hw.idleWaitPending = 0;
  }
}

// Zero counts are refused first, so the subtractions of one below cannot wrap. The levels of a
// slice lie side by side and slices are levelCount apart: subresource 1, three levels and two
// slices of a four-level resource end at 1 + 4 + 2 = 7, which needs at least eight sub-resources.
bool validView(const HwResourceView* v) {
  const CilResource* r = v ? v->resource : nullptr;
  if (!r || !r->subresources || !v->viewLevels || !v->sliceCount || !r->levelCount) return false;
  // Every level and slice the view names lies in the resource.
  const uint64_t last = uint64_t(v->subresource) + uint64_t(v->sliceCount - 1) * r->levelCount +
                        (v->viewLevels - 1);
  return last < r->subresourceCount;
}

}  // namespace

// The view format replaces the low eight bits of the control word, whatever the caller left there.
uint32_t cilEmitMipSourceAddress(HwDevice* device, const CilResource* resource, uint32_t subresource,
                                 uint32_t slice, uint32_t viewFormat, uint32_t control,
                                 uint32_t** cursor) {
  return emitLevel(device, resource, subresource, slice, 0x2430, 0x2434, 0x1c08, kSourceType,
                   (control & ~0xffu) | (viewFormat & 0xff), cursor);
}

uint32_t cilEmitMipTargetAddress(HwDevice* device, const CilResource* resource, uint32_t subresource,
                                 uint32_t slice, uint32_t control, uint32_t** cursor) {
  return emitLevel(device, resource, subresource, slice, 0x2428, 0x242c, 0x1c04, kTargetType, control,
                   cursor);
}

// The resolve runs before either path reads the first level, and only a negative status stops the
// work. Modes 2 and 3 are drawn unless the view is three-dimensional; everything else is copied,
// so mode 2 on a 3D view still ends in blits.
int32_t cilGenerateMipmaps(HwDevice* device, const CilMipmapRequest* request) {
  if (!device || !request || !validView(request->view)) return int32_t(kStatusFailure);
  const HwResourceView* v = request->view;
  const int32_t resolved = cilResolveSurface(device, v->resource, kCilResolveWrite, nullptr);
  if (resolved < 0) return resolved;
  const bool draw = (request->mode == 2 || request->mode == 3) && v->viewKind != kView3D;
  return draw ? cilGenerateMipmapsByDraw(device, request) : cilGenerateMipmapsByCopy(device, request);
}

int32_t cilGenerateMipmapsByDraw(HwDevice* device, const CilMipmapRequest* request) {
  if (!device || !request || !validView(request->view)) return int32_t(kStatusFailure);
  const HwResourceView* v = request->view;
  CilResource* r = v->resource;
  // Level i of slice j is sub-resource b + i + j * n. The stride n is the level count of the
  // resource, not of the view.
  const uint32_t L = v->viewLevels, S = v->sliceCount, b = v->subresource, n = r->levelCount;

  // 1. One command for every level and slice.
  int64_t dwords = int64_t(S) * (23 * int64_t(L) - 23) + 407;
  // A step is reserved at 23 dwords, five of them for a clear value: one header and four words.
  // Steps whose source has no pending clear give those five back. With four levels, two slices and
  // no clears, 2 * 69 + 407 = 545 shrinks by 6 * 5 to 515.
  for (uint32_t j = 0; j < S; ++j)
    for (uint32_t i = 0; i + 1 < L; ++i)
      if (!pendingClear(r, j * n + b + i)) dwords -= 5;
  // Set before the request is built, because the request takes device->submitMode. Each exit from
  // here on must put the mode back to 0.
  svcSetSubmitMode(device, 1);
  CommandManager* cm = device->commandManager;
  uint32_t* start = nullptr;
  CmCommandRequest open{0, dwords, 0, 0, &start, device->submitMode};
  if (!cm || cmBeginCommand(cm, &open) != 0 || !start) {
    svcSetSubmitMode(device, 0);
    return kNoSpace;
  }
  uint32_t* p = start;

  // 2-3. Hazards and the metadata companion.
  cilEmitRegisterToggle(device, &p, 0);
  const CilUseRequest use{r->bindingBlock, 3, 7};
  cilTrackResourceUse(device, &use);
  // The resource use is tracked first, so that the flush written here comes after it.
  cilFlushPending(device, &p);
  cilEmitSlotAddresses(device, 0, &p);
  uint32_t column = 0;
  const bool companion = r->meta != nullptr;
  if (companion) {
    bool pending = false;
    for (uint32_t k = 0; k < S; ++k) pending |= pendingClear(r, b + k);
    const CilSliceLayout* base = firstSlice(r, b);
    const uint32_t packing = base ? (base->stateBits & kCilSlicePackingMask) >> kCilSlicePackingShift : 0;
    // Kept for the closing request, which must name the same column and slot as this one.
    column = allocationIndexOf(r->subresources[b]);
    const CilTargetRequest t{1, r, column, kCompanionSlot, pending ? 1u : 0u, packing, nullptr,
                             kCilTargetColour, 0};
    cilSetRenderTarget(device, &t, &p);
    // Balanced by the decrement in the closing part; an early return added between the two would
    // leave the count raised.
    ++r->meta->useCount;
  }

  // 4. The draw state.
  cilEmitCacheFlush(device, 8, 8, &p);
  idleWait(device, &p);
  cilEmitClearBracket(device, &p, 0, 0);
  writeReg(p, 0x142c, 0);
  writeReg(p, 0x182c, 0);
  writeReg(p, 0xc00, 1);
  cilEmitPresetBlock(device, 1, &p);

  // 5. One rectangle per level step and slice.
  const bool multiSlice = cilHasMultipleSlices(device) != 0;
  // Levels form the outer loop because each step reads what the previous one drew; all slices of a
  // level are finished before the next level starts.
  for (uint32_t i = 1; i < L; ++i) {
    for (uint32_t j = 1; j <= S; ++j) {
      // With n = 4, b = 0, i = 2 and j = 2 the source is 4 + 0 + 2 - 1 = 5 and the target 6.
      const uint32_t s = (j - 1) * n + b + i - 1, d = s + 1;
      CilSubresource& from = r->subresources[s];
      CilSubresource& to = r->subresources[d];
      CilSliceLayout* fromSlice = from.slices;
      CilSliceLayout* toSlice = to.slices;
      if (!fromSlice || !toSlice) continue;
      if (v->format != r->format) toSlice->viewFormat = v->format;
      // This is the masked flag itself, not a 0 or 1, so its place in the source control word
      // depends on the flag's value.
      const uint32_t pending = fromSlice->stateBits & kCilSliceFastClear;
      if (pending) {
        *p++ = regHeader(0x2468, 4);
        for (uint32_t k = 0; k < 4; ++k) *p++ = fromSlice->fastClearValue[k];
      }
      // Marked before the target control word is built, since that word is read from the same
      // slice state.
      if (to.stateBits & kCilSubCompressed) toSlice->stateBits |= kCilSliceCompressed;
      const uint32_t sourceControl = 0x30000 | pending << 14 | bit(fromSlice->stateBits, 1) << 15 |
                                     bit(fromSlice->stateBits, 2) << 12;
      cilEmitMipSourceAddress(device, r, s, 0, v->format, sourceControl, &p);
      // State bits 1 and 2 go to other positions than in the source word. Bit 12 is set when the
      // source is one texel wide or high, as for an 8 by 1 level.
      const uint32_t targetControl = bit(toSlice->stateBits, 1) << 14 | bit(toSlice->stateBits, 2) << 13 |
                                     uint32_t(from.width == 1 || from.height == 1) << 12;
      cilEmitMipTargetAddress(device, r, d, 0, targetControl, &p);
      *p++ = kDrawCommand | (device->hw.conditionalRender & 1) << 19;
      *p++ = 0;
      *p++ = 0;
      *p++ = to.height << 16 | (to.width & 0xffff);
      // The draw replaced the cleared contents. This level is the source of the next step, which
      // would otherwise load the old clear value and treat the level as still cleared.
      toSlice->stateBits &= uint8_t(~kCilSliceFastClear);
      // Between levels, the GPU slices see each other's writes.
      if (multiSlice && j == S && i + 1 < L && (to.width > 16 || to.height > 16)) {
        // Reached at most once per level, after its last slice: a 32 by 8 target qualifies, a 16
        // by 16 one does not. The last level is left to the closing flush.
        cilEmitCacheFlush(device, 8, 8, &p);
        cilEmitFence(device, 3, 7, &p);
      }
    }
  }

  // 6. Closing.
  cilEmitCacheFlush(device, 8, 8, &p);
  uint32_t mask = 0;
  const CilAccessRequest access{r->bindingBlock, 7, &mask, nullptr};
  // The access record receives the mask by address and the flush below consumes it, so the two
  // calls must stay in this order.
  cilRecordEngineAccess(device, &access);
  cilFlushMask(device, &mask, &p);
  cilEmitClearBracket(device, &p, 1, 1);
  if (companion) {
    const CilTargetRequest t{0, r, column, kCompanionSlot, 0, 0, nullptr, kCilTargetColour, 0};
    cilSetRenderTarget(device, &t, &p);
    if (r->meta->useCount) --r->meta->useCount;
  }
  // The close passes the dwords really written, which may be fewer than were reserved: a target's
  // pending clear is counted above but dropped before that level becomes a source.
  CmCommandRequest close{0, int64_t(p - start), 0, 0, nullptr, 0};
  cmEndCommand(cm, &close);
  svcSetSubmitMode(device, 0);
  cmMarkCommandOffset(cm);
  cilPerDrawKick(device, 1);
  return 0;
}

// The first blit with a negative status ends the work, and levels made before it stay written.
int32_t cilGenerateMipmapsByCopy(HwDevice* device, const CilMipmapRequest* request) {
  if (!device || !request || !validView(request->view)) return int32_t(kStatusFailure);
  const HwResourceView* v = request->view;
  CilResource* r = v->resource;
  const uint32_t L = v->viewLevels, S = v->sliceCount, b = v->subresource, n = r->levelCount;
  // A three-dimensional level halves its depth: its slice k is made from
  // slices 2k (and 2k + 1) of the level above.
  const bool volume = v->viewKind == kView3D || r->kind == kCilKind3D;

  // One request serves all blits; the loops change only the sub-resources, boxes and slices.
  CilBlitRequest q{};
  q.source = q.dest = r;
  q.subresourceCount = 1;
  q.sourceViewFormat = q.destViewFormat = v->format;
  q.filter = request->mode;
  if (r->kind == kCilKind3D) q.accessFlags |= 1u << 1;
  // Here i is already a sub-resource index of the first slice: b = 1 and L = 3 run i over 1 and 2,
  // making levels 2 and 3. A single-level view does nothing and returns 0.
  for (uint32_t i = b; i + 1 < b + L; ++i) {
    for (uint32_t j = 0; j < S; ++j) {
      q.sourceSubresource = i + j * n;
      q.destSubresource = q.sourceSubresource + 1;
      const CilSubresource& from = r->subresources[q.sourceSubresource];
      CilSubresource& to = r->subresources[q.destSubresource];
      q.sourceBox = {0, 0, int32_t(from.width), int32_t(from.height), 0, 0};
      q.destBox = {0, 0, int32_t(to.width), int32_t(to.height), 0, 0};
      if (!to.slices) continue;
      for (uint32_t k = 0; k < to.sliceCount; ++k) {
        if (v->format != r->format) to.slices[k].viewFormat = v->format;
        // Slice 3 of a volume level starts from slice 6 above it. The minimum keeps the index
        // inside a source with fewer slices, and an empty source gives 0 instead of wrapping.
        // Array slices map one to one.
        const uint32_t sourceSlice = volume ? std::min(2 * k, from.sliceCount ? from.sliceCount - 1 : 0) : k;
        q.sourceSlice = sourceSlice;
        q.destSlice = k;
        const int32_t status = cilBltByTemplate(device, &q, nullptr);
        if (status < 0) return status;
      }
    }
  }
  return 0;
}
