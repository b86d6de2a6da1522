// Acquisition before a draw's state is emitted: the bound targets and the
// sampled resources that need work are queued for the hardware layer, which
// gives them target slots (or prepares them for use without one), resolves
// what must be resolved and writes the slot descriptors at the emission's
// write cursor.
#include "device/emit_groups.h"
#include "device/hwcontext.h"
#include "hwlayer/resource.h"
#include "hwlayer/target_slots.h"
#include "hwlayer/views.h"
#include "platform/os.h"

namespace {

constexpr uint32_t kStageVertex = 0xFFFE;
constexpr uint32_t kStageGeometry = 0xFFFD;
constexpr uint32_t kStagePixel = 0xFFFF;
// Both bits are tested in, and cleared from, the device's boundDepthStencilTargets.
constexpr uint32_t kDepthBit = 0x02;
constexpr uint32_t kStencilBit = 0x04;

uint32_t bitOf(uint32_t mask, uint32_t n) { return (mask >> n) & 1u; }

// The column of a target: bits 6-11 of its sub-resource's flags.
uint32_t columnOf(const HwResourceView* view) {
  // The view's resource is read without a null test, so callers check it first. A resource without
  // a sub-resource table, or an index past its end, gives column 0.
  const CilResource* r = view->resource;
  if (!r->subresources || view->subresource >= r->subresourceCount) return 0;
  return uint32_t(r->subresources[view->subresource].stateBits & kCilSubAllocationMask) >>
         kCilSubAllocationShift;
}

// Takes an item from the list's pool without linking it in; the caller fills it and then inserts
// it at the returned index. A negative index means no item was available and gives null.
CilPendingTarget* newPending(PooledList* list, int32_t* index) {
  *index = __glQ7PoolListAlloc(list);
  return *index < 0 ? nullptr : static_cast<CilPendingTarget*>(__glQ7PoolListItem(list, *index));
}

// subKind also serves as the bit number in both masks: for colour target 2, maskA 0x05 gives b = 1
// and maskB 0x02 gives c = 0. A null resource or a failed allocation queues nothing.
void appendTarget(HwDevice* d, CilResource* r, uint32_t column, uint32_t subKind, uint32_t maskA,
                  uint32_t maskB) {
  if (!r) return;
  int32_t i = 0;
  CilPendingTarget* e = newPending(d->poolA, &i);
  if (!e) return;
  e->resource = r;
  e->column = column;
  e->priority = kCilTargetPriority;
  e->kind = kCilTargetColour;
  e->subKind = subKind;
  e->b = bitOf(maskA, subKind);
  e->c = bitOf(maskB, subKind);
  __glQ7PoolListInsert(d->poolA, i, 1);
}

// Inserts after the last entry whose key is not below the new one's, so
// entries of equal key keep the order they were collected in.
void insertSorted(PooledList* list, int32_t index) {
  // The list runs from high priority to low. With 0x210 and 0x110 queued, a new 0x150 goes between
  // them, while 0x220 finds a lower entry at once, leaves after at -1 and goes to the front.
  const uint32_t key = static_cast<CilPendingTarget*>(__glQ7PoolListItem(list, index))->priority;
  const int32_t head = __glQ7PoolListFirst(list);
  int32_t after = -1;
  if (head != -1) {
    int32_t r = head;
    // The list is circular, so the walk ends on coming back to the head; the test sits at the
    // bottom because r starts there.
    do {
      if (static_cast<CilPendingTarget*>(__glQ7PoolListItem(list, r))->priority < key) break;
      after = r;
      r = __glQ7PoolListNext(list, r);
    } while (r != head);
  }
  if (after == -1)
    __glQ7PoolListInsert(list, index, head == -1 ? 1 : 0);
  else
    __glQ7PoolListInsertAfter(list, index, after);
}

void collectStages(HwContext* hwc, EmitDirtyState* dirty) {
  static constexpr uint32_t kStages[3] = {kStageVertex, kStageGeometry, kStagePixel};
  // The index k into stages must follow the order of kStages.
  for (uint32_t k = 0; k < 3; ++k)
    if (hwc->emit.resources.stages[k].present) __glQ7ExcCollectStageResources(hwc, dirty, kStages[k]);
}

}  // namespace

// Sorts the stage's changed units into two queues: partly cleared resources go to poolB, to be
// used without a target slot, and others needing work go to poolA by priority. A unit that needs
// neither is skipped.
void __glQ7ExcCollectStageResources(HwContext* hwc, EmitDirtyState* dirty, uint32_t stage) {
  static constexpr uint32_t kUses[3] = {kCilTargetSampledVertex, kCilTargetSampledGeometry,
                                        kCilTargetSampledPixel};
  // An unknown stage becomes 3 and is turned away below, before it can index kUses or stages.
  const uint32_t k = stage == kStageVertex ? 0 : stage == kStageGeometry ? 1 : stage == kStagePixel ? 2 : 3;
  HwDevice* d = &hwc->head.device;
  if (k > 2 || !d->poolA || !d->poolB) return;
  const EmitResourceState& res = hwc->emit.resources;
  const EmitStageResources& s = res.stages[k];
  // Clamped so that slot indices stay below kEmitUnits; a negative highestSlot makes the loop run
  // zero times.
  const int32_t highest = s.highestSlot < int32_t(kEmitUnits) ? s.highestSlot : int32_t(kEmitUnits) - 1;
  for (int32_t i = 0; i <= highest; ++i) {
    const uint32_t u = s.hasMap ? s.unitOfSlot[i] : uint32_t(i);
    // The range test must come before the shift and before views[u] is read.
    if (u >= kEmitUnits || !((dirty->unitResourceMask >> u) & 1)) continue;
    HwResourceView* view = res.views[u];
    if (!view || !view->resource) continue;
    CilSampledViewState state{};
    cilGetViewClearState(d, view, &state);
    // Packs unit and shader slot into one number: unit 3 read through slot 2 gives 3 + 64 = 67.
    const uint32_t slot = u + 32 * uint32_t(i);
    if (state.partlyCleared) {
      const int32_t j = __glQ7PoolListAlloc(d->poolB);
      if (j < 0) continue;
      auto* e = static_cast<CilDeferredTarget*>(__glQ7PoolListItem(d->poolB, j));
      e->resource = view->resource;
      e->kind = kUses[k];
      e->subKind = slot;
      __glQ7PoolListInsert(d->poolB, j, 1);
    } else if (state.workNeeded) {
      int32_t j = 0;
      CilPendingTarget* e = newPending(d->poolA, &j);
      if (!e) continue;
      const CilSurfaceMeta* meta = view->resource->meta;
      e->resource = view->resource;
      // A sort key of 0x12 gives 0x212 for the pixel stage and 0x112 for the other two, so with
      // keys below 0x100 pixel resources come first.
      e->priority = (meta ? meta->sortKey : 0) | (k == 2 ? 0x200u : 0x100u);
      e->kind = kUses[k];
      e->subKind = slot;
      e->b = state.uniformClear ? 1 : 0;
      e->c = state.compressed ? 1 : 0;
      e->lowSlot = state.uniformClear && !state.specialValue ? 1 : 0;
      e->extra = state.clearValue;
      insertSorted(d->poolA, j);
    }
  }
}

namespace {

// The acquisition itself, for a draw that bound new targets or changed
// sampled units.
[[gnu::noinline]] void acquireAndSetRange(HwContext* hwc, EmitDirtyState* dirty) {
  HwDevice* d = &hwc->head.device;
  uint32_t** cursor = &hwc->emit.cursor;
  HwTargetState& targets = hwc->targets;

  const uint32_t colour = d->boundColourTargets & 0xff;
  if (colour) {
    HwResourceView* views[kHwColourTargets] = {};
    for (uint32_t t = 0; t < kHwColourTargets; ++t)
      if (bitOf(colour, t)) views[t] = targets.colour[t];
    uint32_t maskA = 0, maskB = 0;
    // The acquisition fills the masks that appendTarget reads, so it has to precede the queueing.
    cilAcquireColorTargets(d, views, colour, &maskA, &maskB, cursor);
    for (uint32_t t = 0; t < kHwColourTargets; ++t)
      if (views[t] && views[t]->resource)
        appendTarget(d, views[t]->resource, columnOf(views[t]), t, maskA, maskB);
    // Clearing the bits keeps the next draw from acquiring the same targets again; bits above the
    // low eight are kept.
    d->boundColourTargets &= ~0xffu;
  }

  const uint32_t depthStencil = d->boundDepthStencilTargets & (kDepthBit | kStencilBit);
  if (depthStencil) {
    const bool shared = targets.depthStencilShared != 0;
    uint32_t maskA = 0, maskB = 0;
    if ((depthStencil & kDepthBit) && targets.depth) {
      cilAcquireDepthTarget(d, targets.depth, 0, &maskA, &maskB, cursor);
      appendTarget(d, targets.depth->resource, 0, kCilTargetSubKindDepth, maskA, maskB);
    }
    // A shared depth-stencil view takes this path even when only the depth bit is set, so its
    // stencil part is queued too.
    if ((depthStencil & kStencilBit) || shared) {
      HwResourceView* view = shared ? targets.depth : targets.stencil;
      if (view) {
        cilAcquireDepthTarget(d, view, 0, &maskA, &maskB, cursor);
        CilResource* r = view->resource;
        // The shared stencil is queued as the second resource of the depth-stencil block; without
        // a block r is null and appendTarget drops it.
        if (shared) r = r && r->depthStencilBlock ? r->depthStencilBlock->second : nullptr;
        appendTarget(d, r, 0, kCilTargetSubKindStencil, maskA, maskB);
      }
    }
    d->boundDepthStencilTargets &= ~(kDepthBit | kStencilBit);
    if (dirty->unitResourceMask) collectStages(hwc, dirty);
  } else if (dirty->unitResourceMask) {
    collectStages(hwc, dirty);
  } else if (!colour) {
    return;
  }

  cilApplyTargetBindings(d, cursor);
  // The sampled resources to resolve and the targets left without a slot
  // are used without one.
  PooledList* unslotted = d->poolB;
  // With an empty list the count is zero, so the index is never used.
  int32_t i = __glQ7PoolListFirst(unslotted);
  for (uint32_t n = __glQ7PoolListCount(unslotted); n; --n) {
    CilResource* r = static_cast<CilDeferredTarget*>(__glQ7PoolListItem(unslotted, i))->resource;
    if (r) {
      if ((r->flags & (kCilFlagMultisampled | kCilFlagTileAligned)) ==
          (kCilFlagMultisampled | kCilFlagTileAligned))
        osDbgPrint(1, "__glQ7ExcAcquireAndSetRange shader resource resolved! \r\n");
      const CilViewAccessRequest request{(r->flags & kCilFlagMultisampled) ? 4u : 2u, r};
      cilPrepareViewAccess(d, &request, cursor);
    }
    i = __glQ7PoolListNext(unslotted, i);
  }
  cilRebindPendingTargets(d, cursor);
  // Both queues are emptied only after their last use here, so the next draw does not process
  // these entries again.
  __glQ7PoolListClear(d->poolA);
  __glQ7PoolListClear(unslotted);
}

}  // namespace

// Without both pools and a cursor nothing is done and the bound-target bits stay set, so a later
// call can still acquire those targets.
void __glQ7ExcAcquireAndSetRange(GLContext*, HwContext* hwc, EmitDirtyState* dirty) {
  HwDevice* d = &hwc->head.device;
  if (!d->poolA || !d->poolB || !hwc->emit.cursor) return;
  // Most draws bind no new target and change no sampled unit.
  if ((d->boundColourTargets & 0xff) || (d->boundDepthStencilTargets & (kDepthBit | kStencilBit)) ||
      dirty->unitResourceMask)
    acquireAndSetRange(hwc, dirty);
}
