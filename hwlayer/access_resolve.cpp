// The resolve sequences of access preparation. A colour surface is bound as
// render target 0 and every slice that needs it gets a rectangle draw that
// writes its pending fast-clear value and decompresses it, or, for a read of
// a multisampled surface, resolves it into the single-sample twin. A depth
// surface and its stencil plane are bound as depth and stencil targets and
// drawn once each.
#include <cstring>

#include "hwlayer/cache_flush.h"
#include "hwlayer/clears.h"
#include "hwlayer/context_state.h"
#include "hwlayer/emit_helpers.h"
#include "hwlayer/emit_services.h"
#include "hwlayer/fences.h"
#include "hwlayer/formats.h"
#include "hwlayer/hazards.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/target_slots.h"
#include "hwlayer/views.h"
#include "platform/cm.h"
#include "platform/os.h"

// A hook that is set takes over the whole resolve function. It is tested before the arguments are,
// so it also receives null ones.
CilPrepareResolveHook gCilColorResolveHook = nullptr;
CilPrepareResolveHook gCilDepthStencilResolveHook = nullptr;

namespace {

using hwemit::allocationIndexOf;
using hwemit::regHeader;
using hwemit::relocate;
using hwemit::writeReg;

// Request bits.
constexpr uint16_t kNotCurrent = 1u << 0, kAccess0 = 1u << 1, kAccess1 = 1u << 2;
constexpr uint16_t kColourFast = 1u << 3, kDepthFast = 1u << 4, kStencilFast = 1u << 5;
constexpr uint16_t kColourCompressed = 1u << 6, kDepthCompressed = 1u << 7;
constexpr uint16_t kStencilCompressed = 1u << 8;

// Command sizes: the colour sequence's fixed part and each slice's share,
// and the whole depth-stencil sequence.
constexpr uint32_t kColourFixedDwords = 338;
constexpr uint32_t kColourSliceDwords = 17;
constexpr uint32_t kDepthStencilDwords = 405;

// Rectangle draws: the colour word with its packed and resolving variants,
// the depth and the stencil word.
constexpr uint32_t kColourRect = 0xdc30f000u;
constexpr uint32_t kPackedVariant = 0x800u;
constexpr uint32_t kResolvingVariant = 0x80000u;
constexpr uint32_t kDepthRect = 0xdc30d000u;
constexpr uint32_t kStencilRect = 0xdc30e000u;

constexpr uint32_t kColourTargetType = 63;
constexpr uint32_t kStencilMetaSlot = 27;

// The device keeps no sample pattern of its own: the low two bits of the
// sample register stay 0.
constexpr uint32_t kSamplePattern = 0;

bool has(uint64_t word, uint64_t bit) { return (word & bit) != 0; }

// Three dwords: the register, the value and the mask of the bits concerned. The pointer is taken
// by reference and ends up behind them.
void writeMasked(uint32_t*& p, uint32_t reg, uint32_t value, uint32_t mask) {
  *p++ = 0x31000000u | reg;
  *p++ = value;
  *p++ = mask;
}

// A command of the 3D engine of the device's own, under submit mode 1.
class OwnCommand {
 public:
  explicit OwnCommand(HwDevice* device) : device_(device) {}
  OwnCommand(const OwnCommand&) = delete;
  OwnCommand& operator=(const OwnCommand&) = delete;
  // Closing here lets a function return early, or a loop body end, without leaving a command open
  // or the submit mode at 1.
  ~OwnCommand() { close(); }

  // The write position, or null when no command space can be had.
  uint32_t* open(uint32_t dwords) {
    CommandManager* cm = device_->commandManager;
    if (!cm) return nullptr;
    // The mode is set before the request is built, because the request carries
    // device_->submitMode. Both failure paths below the call put it back to 0.
    svcSetSubmitMode(device_, 1);
    uint32_t* at = nullptr;
    CmCommandRequest r{0, int64_t(dwords), 0, 0, &at, device_->submitMode};
    if (cmBeginCommand(cm, &r) != 0 || !at) {
      svcSetSubmitMode(device_, 0);
      return nullptr;
    }
    // p moves with the emitted dwords while start_ stays put. Their difference is the length
    // reported at close, and a non-null start_ marks the command as open.
    start_ = p = at;
    return at;
  }
  void close() {
    // Makes a second close, or a close after a failed open, do nothing, so an explicit close and
    // the destructor can both run.
    if (!start_) return;
    // The command ends with the length really written, which may be less than the number of dwords
    // asked for in open.
    CmCommandRequest r{0, int64_t(p - start_), 0, 0, nullptr, 0};
    cmEndCommand(device_->commandManager, &r);
    svcSetSubmitMode(device_, 0);
    cmMarkCommandOffset(device_->commandManager);
    start_ = nullptr;
  }
  // Whoever emits through a copy of this pointer has to store the final position back before
  // close, or the length comes out wrong.
  uint32_t* p = nullptr;

 private:
  HwDevice* device_;
  uint32_t* start_ = nullptr;
};

void track(HwDevice* device, const CilResource* r, uint32_t queue, uint32_t engine) {
  const CilUseRequest use{r->bindingBlock, queue, engine};
  cilTrackResourceUse(device, &use);
}
// Adds to the caller's mask, so several resources can be recorded before a single cilFlushMask.
void recordAccess(HwDevice* device, const CilResource* r, uint32_t engine, uint32_t* mask) {
  const CilAccessRequest access{r->bindingBlock, engine, mask, nullptr};
  cilRecordEngineAccess(device, &access);
}

// Null when the resource has no allocation records or an index is out of range; callers have to
// test the result before using it.
const CilAllocationRecord* allocationOf(const CilResource* r, uint32_t subresource) {
  if (!r->allocations || subresource >= r->subresourceCount) return nullptr;
  const uint32_t k = allocationIndexOf(r->subresources[subresource]);
  return k < r->allocationCount ? &r->allocations[k] : nullptr;
}

uint32_t packingOf(const CilSliceLayout& s) {
  return (s.stateBits & kCilSlicePackingMask) >> kCilSlicePackingShift;
}

// Slice i of a view: of a three-dimensional resource the depth slice
// (first + i) of its sub-resource, otherwise the first slice of sub-resource
// (first + i x levelCount). Null when the record has no such slice.
struct ViewSlice {
  // Filled in even when slice is null, so it may lie beyond the resource's sub-resources and needs
  // its own range test.
  uint32_t subresource;
  CilSliceLayout* slice;
};
// With levelCount 5, slice 3 of a view on sub-resource 2 is sub-resource 2 + 3 x 5 = 17: the same
// level, three layers on. In a three-dimensional resource the sub-resource stays and the depth
// slice moves instead.
ViewSlice viewSlice(const CilResource* r, uint32_t subresource, uint32_t first, uint32_t i) {
  uint32_t sub = subresource, slice = first;
  if (r->kind == kCilKind3D) slice += i;
  else sub += i * r->levelCount;
  if (!r->subresources || sub >= r->subresourceCount || !r->subresources[sub].slices ||
      slice >= r->subresources[sub].sliceCount)
    return {sub, nullptr};
  return {sub, &r->subresources[sub].slices[slice]};
}

void targetRequest(CilTargetRequest* q, uint32_t bind, CilResource* r, uint32_t column, uint32_t slot,
                   uint32_t pending, uint32_t packing, uint32_t subKind) {
  *q = {};
  q->bind = bind;
  q->resource = r;
  q->column = column;
  q->slot = slot;
  q->b = pending;
  q->c = packing;
  // The companions of depth and stencil surfaces are requested as colour targets too; subKind
  // tells them apart.
  q->kind = kCilTargetColour;
  q->subKind = subKind;
}

// The slice count that one command can take: all n when they fit the
// device's command space, else as many as fit (at least one).
uint32_t slicesPerCommand(const HwDevice* device, uint32_t n) {
  // With 1000 dwords available, (1000 - 338) / 17 gives 38 slices. The sum is formed in 64 bits so
  // that a large slice count cannot wrap. The floor of one slice keeps the caller's loop moving
  // forward.
  const uint64_t space = device->hw.dwordsAvailable;
  if (kColourFixedDwords + uint64_t(kColourSliceDwords) * n <= space) return n;
  const uint64_t k = space > kColourFixedDwords ? (space - kColourFixedDwords) / kColourSliceDwords : 0;
  return k ? uint32_t(k) : 1;
}

}  // namespace

// Emits at *cursor without checking for room, so the caller must have reserved it. State bits of
// the slices are updated while the commands are written, which means the emitted commands have to
// be submitted for the records to be true.
int32_t cilEmitColorResolve(HwDevice* device, const CilColorResolveRequest* request, uint32_t** cursor) {
  if (!device || !request || !request->target || !cursor || !*cursor) return kStatusSuccess;
  HwResourceView* view = request->target;
  CilResource* r = view->resource;
  if (!r || !device->hw.resolveEnable || !has(r->flags2, kCilFlag2StateWritten)) return kStatusSuccess;
  const uint16_t R = request->bits;
  const bool multisampled = R & kNotCurrent;
  const HwResourceView* twinView = request->resolve;
  const CilResource* twin = twinView ? twinView->resource : nullptr;

  cilEmitRegisterToggle(device, cursor, 0);
  cilEmitSlotAddresses(device, 0, cursor);
  const ViewSlice first = viewSlice(r, view->subresource, view->firstSlice, 0);
  const uint32_t column = first.subresource < r->subresourceCount
                              ? allocationIndexOf(r->subresources[first.subresource]) : 0;
  CilTargetRequest meta{};
  if (r->meta) {
    // Gathered before the slice loop, which clears the fast-clear bits it handles. The companion
    // has to be bound with the bits as they were.
    uint32_t pending = 0;
    for (uint32_t i = 0; i < view->sliceCount; ++i)
      if (const ViewSlice s = viewSlice(r, view->subresource, view->firstSlice, i); s.slice)
        pending |= s.slice->stateBits & kCilSliceFastClear;
    targetRequest(&meta, 1, r, column, kCilClearTargetSlot, pending, 0, 0);
    cilSetRenderTarget(device, &meta, cursor);
  }
  track(device, r, 3, 7);
  cilFlushPending(device, cursor);
  cilEmitCacheFlush(device, 8, 8, cursor);
  cilEmitClearBracket(device, cursor, 0, 0);

  // From here on the position is kept in p and *cursor is stale until the end, so the helpers
  // below take &p.
  uint32_t* p = *cursor;
  writeReg(p, 0x142c, 0);
  writeReg(p, 0x182c, 0);
  // The mask leaves two bits of the shift, at bits 9 and 10: a sampleShift of 2 gives 0x400.
  writeReg(p, 0xc00, ((r->sampleShift << 9) & 0x7ff) | (kSamplePattern & 3));
  cilEmitPresetBlock(device, 1, &p);

  bool unpacked = false;
  // Forces the target address out for the first slice drawn, whatever its control word is.
  bool haveControl = false;
  uint32_t lastControl = 0;
  for (uint32_t i = 0; i < view->sliceCount; ++i) {
    const ViewSlice vs = viewSlice(r, view->subresource, view->firstSlice, i);
    // A skipped slice still uses up its number i, because the draw names slices by their position
    // in the view.
    if (!vs.slice) continue;
    CilSliceLayout& slice = *vs.slice;
    CilSubresource& sub = r->subresources[vs.subresource];
    bool fast = false, comp = false, intoTwin = false;
    if (multisampled) {
      // Access 0 of a multisampled surface draws into the twin when there is one and leaves the
      // slice's fast-clear and compressed bits set, since the draw's result goes to the twin. Even
      // a slice with neither bit is drawn.
      if ((R & kAccess0) && !(sub.stateBits & kCilSubCurrent0)) {
        sub.stateBits |= kCilSubCurrent0;
        fast = slice.stateBits & kCilSliceFastClear;
        comp = slice.stateBits & kCilSliceCompressed;
        intoTwin = twin != nullptr;
      } else if ((R & kAccess1) && !(sub.stateBits & kCilSubCurrent1)) {
        sub.stateBits |= kCilSubCurrent1;
        fast = slice.stateBits & kCilSliceFastClear;
        comp = slice.stateBits & kCilSliceCompressed;
        // Access 1 changes the surface itself, so the bits are dropped once read. If neither was
        // set, the current mark is all that changes and no draw follows.
        slice.stateBits &= uint8_t(~(kCilSliceFastClear | kCilSliceCompressed));
        if (!fast && !comp) continue;
      } else {
        continue;
      }
    } else {
      // A bit is handled and cleared only if the request asks for it; anything else pending stays
      // recorded in the slice for a later request.
      fast = (R & kColourFast) && (slice.stateBits & kCilSliceFastClear);
      comp = (R & kColourCompressed) && (slice.stateBits & kCilSliceCompressed);
      if (fast) slice.stateBits &= uint8_t(~kCilSliceFastClear);
      if (comp) slice.stateBits &= uint8_t(~kCilSliceCompressed);
      if (!fast && !comp) continue;
    }
    const bool packed = !multisampled && packingOf(slice) == 1;

    // Clears the fields at bits 12 and 14 to 18, then sets those that apply. A fast clear alone
    // gives 0x4000 | 0x10000 = 0x14000 in that range.
    uint32_t control = (view->rt.control.value & ~0x7d000u) | uint32_t(packed) << 12 |
                       uint32_t(fast) << 14 | uint32_t(comp) << 15 | 1u << 16;
    // A slice with a view format of its own is drawn in that format: it replaces the low eight
    // bits, and bit 19 says whether it is sRGB.
    if (slice.viewFormat)
      control = (control & ~0x800ffu) | (slice.viewFormat & 0xff) |
                uint32_t(cilFormatInfo(slice.viewFormat).srgb ? 1 : 0) << 19;
    // Slices in a row with the same control word share one target address, which saves repeating
    // it for each draw.
    if (!haveControl || control != lastControl) cilEmitColorTargetAddress(device, view, 0, control, &p);
    haveControl = true;
    lastControl = control;

    // The slice's own clear value has to be loaded ahead of its rectangle, as neighbouring slices
    // may hold different ones.
    if (fast) {
      *p++ = regHeader(0x2468, 4);
      for (uint32_t k = 0; k < 4; ++k) *p++ = slice.fastClearValue[k];
    }
    // The view's slices all belong to one mip level, so the size of its first sub-resource serves
    // for each rectangle.
    const CilSubresource& size = r->subresources[view->subresource];
    if (intoTwin) {
      // The twin's view covers the same range, so the same i finds the matching slice.
      const ViewSlice ts = viewSlice(twin, twinView->subresource, twinView->firstSlice, i);
      const CilAllocationRecord* a = allocationOf(twin, ts.subresource);
      writeReg(p, 0x1c24, twinView->resolve.control.value);
      writeReg(p, 0x2478, twinView->resolve.size.value);
      *p++ = regHeader(0x247c, 1);
      *p = twinView->resolve.address.value;
      // relocate is given the position of the address dword, so the dword is written first and p
      // moves past it only afterwards.
      relocate(device, a ? a->allocation : nullptr, kColourTargetType, ts.slice ? ts.slice->offset : 0, p);
      ++p;
      *p++ = kColourRect | kResolvingVariant;
    } else {
      *p++ = packed ? kColourRect | kPackedVariant : kColourRect;
    }
    *p++ = i & 0xfff;
    *p++ = 0;
    *p++ = size.width | size.height << 16;

    // A slice that was not drawn with the packed variant loses its packing mark. That makes
    // existing target bindings outdated, hence the fence and the unbinding after the loop.
    if (packingOf(slice) && !packed) {
      slice.stateBits &= uint8_t(~kCilSlicePackingMask);
      unpacked = true;
    }
  }

  cilEmitCacheFlush(device, 8, 8, &p);
  cilEmitClearBracket(device, &p, 1, 0);
  uint32_t mask = 0;
  recordAccess(device, r, 7, &mask);
  cilFlushMask(device, &mask, &p);
  if (r->meta) {
    // The same request is sent again with bind cleared, which takes the companion out of the slot
    // it was given before the draws.
    meta.bind = 0;
    cilSetRenderTarget(device, &meta, &p);
  }
  if (unpacked) {
    cilEmitFence(device, 4, 7, &p);
    cilUnbindResourceTargets(device, r, &p);
  }
  cilMarkResourceWritten(device, r);
  *cursor = p;
  return kStatusSuccess;
}

// With a cursor, everything goes into the caller's command. Without one, the slices are split over
// as many commands of its own as the device's space requires, and the work is kicked off at the
// end.
int32_t cilResolveColorSurface(HwDevice* device, const CilPrepareRequest* request, uint32_t** cursor) {
  if (gCilColorResolveHook) return gCilColorResolveHook(device, request, cursor);
  if (!device || !request || !request->resource) return kStatusSuccess;
  CilResource* r = request->resource;
  const uint32_t index = request->index;
  if (!r->subresources || index >= r->subresourceCount) return kStatusSuccess;
  if (!device->hw.resolveEnable || !has(r->flags2, kCilFlag2StateWritten)) return kStatusSuccess;
  const uint32_t n = r->subresources[index].sliceCount;
  const uint32_t k = cursor ? n : slicesPerCommand(device, n);
  const CilResource* twin = r->msaaBlock ? r->msaaBlock->twin : nullptr;
  const bool intoTwin = (request->bits & kNotCurrent) && (request->bits & kAccess0) && twin;

  // The count on the companion is held across all the separate commands. Errors leave the loop by
  // break, not return, so the matching decrement below is reached.
  if (!cursor && r->meta) ++r->meta->useCount;
  int32_t status = kStatusSuccess;
  // With 100 slices and 38 to a command, the passes take 38, 38 and 24.
  for (uint32_t first = 0; first < n && status == kStatusSuccess; first += k) {
    const uint32_t count = n - first < k ? n - first : k;
    HwResourceView target{};
    target.viewType = kHwViewRenderTarget;
    target.resource = r;
    target.viewKind = r->kind;
    // Later passes step through the sub-resources of the same level, or, for a three-dimensional
    // resource, through the depth slices of one sub-resource.
    target.subresource = r->kind == kCilKind3D ? index : index + first * r->levelCount;
    target.firstSlice = r->kind == kCilKind3D ? first : 0;
    target.sliceCount = count;
    target.format = r->format;
    if (cilBuildRenderTargetView(device, &target) != 0) break;
    HwResourceView resolve{};
    if (intoTwin) {
      // Copied from the target so that both views cover the same sub-resource and slices; the
      // resource and its format are then exchanged.
      resolve = target;
      resolve.resource = const_cast<CilResource*>(twin);
      resolve.format = twin->format;
      if (cilBuildResolveView(device, &resolve) != 0) break;
    }
    const CilColorResolveRequest q{request->bits, &target, intoTwin ? &resolve : nullptr};
    if (cursor) {
      status = cilEmitColorResolve(device, &q, cursor);
      continue;
    }
    // Lives for one pass: its destructor closes the command before the next pass opens another.
    // The emitter advances c.p directly, so the length is right without a copy back.
    OwnCommand c(device);
    if (!c.open(kColourFixedDwords + kColourSliceDwords * count)) {
      status = int32_t(kStatusFailure);
      break;
    }
    status = cilEmitColorResolve(device, &q, &c.p);
  }
  if (!cursor) {
    if (r->meta) --r->meta->useCount;
    cilPerDrawKick(device, 1);
  }
  return status;
}

int32_t cilResolveDepthStencilSurface(HwDevice* device, const CilPrepareRequest* request,
                                      uint32_t** cursor) {
  if (gCilDepthStencilResolveHook) return gCilDepthStencilResolveHook(device, request, cursor);
  if (!device || !request || !request->resource) return kStatusSuccess;
  CilResource* r = request->resource;
  const uint32_t index = request->index;
  const uint16_t R = request->bits;
  CilResource* D = has(r->flags, kCilFlagBindDepth) ? r : nullptr;
  // A resource flagged for stencil is its own stencil plane, so D and S can be the same resource.
  // Otherwise the stencil plane is the second resource of the block, if there is one.
  CilResource* S = has(r->flags, kCilFlagBindStencil) ? r
                   : r->depthStencilBlock ? r->depthStencilBlock->second : nullptr;
  auto usable = [&](const CilResource* x) {
    return x && x->subresources && index < x->subresourceCount && x->subresources[index].slices &&
           x->subresources[index].sliceCount;
  };
  if (!usable(D)) D = nullptr;
  if (!usable(S)) S = nullptr;
  if (!device->hw.resolveEnable) return kStatusSuccess;
  if (!(D && has(D->flags2, kCilFlag2StateWritten)) && !(S && has(S->flags2, kCilFlag2StateWritten)))
    return kStatusSuccess;

  // What each plane needs; the bits taken are cleared.
  struct Plane {
    CilResource* res = nullptr;
    bool fast = false, comp = false;
    bool needs() const { return fast || comp; }
  };
  // Works on slice 0 of the sub-resource and clears what it takes, so it must run once per plane
  // and before the decision whether to emit anything.
  auto take = [&](CilResource* x, uint16_t fastBit, uint16_t compBit) {
    Plane pl;
    pl.res = x;
    if (!x) return pl;
    CilSubresource& sub = x->subresources[index];
    CilSliceLayout& slice = sub.slices[0];
    if (R & kNotCurrent) {
      // Of the not-current requests, only access 1 on a surface without that mark takes any bits
      // here. For the other cases the plane comes back with no needs.
      if ((!(R & kAccess0) || (sub.stateBits & kCilSubCurrent0)) && (R & kAccess1) &&
          !(sub.stateBits & kCilSubCurrent1)) {
        sub.stateBits |= kCilSubCurrent1;
        pl.fast = slice.stateBits & kCilSliceFastClear;
        pl.comp = slice.stateBits & kCilSliceCompressed;
        slice.stateBits &= uint8_t(~(kCilSliceFastClear | kCilSliceCompressed));
      }
      return pl;
    }
    pl.fast = (R & fastBit) && (slice.stateBits & kCilSliceFastClear);
    pl.comp = (R & compBit) && (slice.stateBits & kCilSliceCompressed);
    if (pl.fast) slice.stateBits &= uint8_t(~kCilSliceFastClear);
    if (pl.comp) slice.stateBits &= uint8_t(~kCilSliceCompressed);
    return pl;
  };
  const Plane d = take(D, kDepthFast, kDepthCompressed);
  const Plane s = take(S, kStencilFast, kStencilCompressed);
  // Leaves before a command is opened when neither plane has work.
  if (!d.needs() && !s.needs()) return kStatusSuccess;

  // Constructing this opens nothing. When the caller supplies a cursor it stays unopened, and its
  // destructor then has no effect.
  OwnCommand own(device);
  uint32_t* p = nullptr;
  if (cursor) {
    p = *cursor;
  } else {
    p = own.open(kDepthStencilDwords);
    if (!p) return int32_t(kStatusFailure);
    // Raised once per plane and lowered by the same loop at the end, so the counts balance even if
    // both planes are one resource.
    for (const Plane* pl : {&d, &s})
      if (pl->res && pl->res->meta) ++pl->res->meta->useCount;
  }

  cilEmitRegisterToggle(device, &p, 0);
  cilEmitSlotAddresses(device, 0, &p);
  // Kept until after the draws, where the same requests with bind cleared release the slots again.
  CilTargetRequest dMeta{}, sMeta{};
  if (D && D->meta) {
    targetRequest(&dMeta, 1, D, 0, kCilClearTargetSlot, d.fast, packingOf(D->subresources[index].slices[0]),
                  kCilTargetSubKindDepth);
    cilSetRenderTarget(device, &dMeta, &p);
  }
  if (S && S->meta) {
    // The stencil companion has a slot apart from the depth companion's, so both can be bound at
    // the same time.
    targetRequest(&sMeta, 1, S, 0, kStencilMetaSlot, s.fast, 0, kCilTargetSubKindStencil);
    cilSetRenderTarget(device, &sMeta, &p);
  }
  // A resource bound as depth and stencil is one plane for the hazards.
  CilResource* const S2 = S != D ? S : nullptr;
  if (D) track(device, D, 3, 6);
  if (S2) track(device, S2, 3, 6);
  cilFlushPending(device, &p);
  cilEmitCacheFlush(device, 6, 6, &p);
  cilEmitClearBracket(device, &p, 0, 0);
  writeReg(p, 0xc00, (r->sampleShift & 3) << 9 | (kSamplePattern & 3));
  cilEmitPresetBlock(device, 6, &p);

  // Width goes in the low half of the last dword and height in the high half: 1920 x 1080 is
  // 0x04380780.
  auto rect = [&](uint32_t word, const CilResource* x) {
    const CilSubresource& sub = x->subresources[index];
    *p++ = word;
    *p++ = 0;
    *p++ = 0;
    *p++ = sub.width | sub.height << 16;
  };
  if (d.needs()) {
    // Bit 13 asks for the fast clear and bit 14 for decompression, so both together give 0x6000.
    // The stencil address below uses the same two bits.
    cilEmitDepthLevelAddress(device, D, index, uint32_t(d.fast) << 13 | uint32_t(d.comp) << 14, &p);
    writeReg(p, 0x203c, D->subresources[index].slices[0].fastClearValue[0]);
    writeReg(p, 0x142c, 2);
    writeMasked(p, 0x182c, 0x80, 0x80);
    writeReg(p, 0x1008, 0x780);
    rect(kDepthRect, D);
    // Separates the depth draw from the stencil draw that may follow it.
    cilEmitCacheFlush(device, 2, 2, &p);
  }
  if (s.needs()) {
    cilEmitStencilLevelAddress(device, S, index, uint32_t(s.fast) << 13 | uint32_t(s.comp) << 14, &p);
    writeReg(p, 0x142c, 2);
    writeMasked(p, 0x182c, 0x80, 0x80);
    // After a depth draw the value keeps that draw's 0x780 beside the stencil part: 0x780 | 0xf000
    // = 0xf780. A stencil draw alone writes 0xf000.
    writeReg(p, 0x1008, d.needs() ? 0xf780 : 0xf000);
    rect(kStencilRect, S);
    cilEmitCacheFlush(device, 4, 4, &p);
  }
  cilEmitClearBracket(device, &p, 1, 0);
  // Both planes add to one mask, so a single flush serves them.
  uint32_t mask = 0;
  if (D) recordAccess(device, D, 6, &mask);
  if (S2) recordAccess(device, S2, 6, &mask);
  cilFlushMask(device, &mask, &p);
  if (D && D->meta) {
    dMeta.bind = 0;
    cilSetRenderTarget(device, &dMeta, &p);
  }
  if (S && S->meta) {
    sMeta.bind = 0;
    cilSetRenderTarget(device, &sMeta, &p);
  }
  // A plane that was bound but not drawn is not marked as written.
  if (d.needs()) cilMarkResourceWritten(device, D);
  if (s.needs()) cilMarkResourceWritten(device, S);

  // The caller owns the command and goes on writing to it, so there is no close and no kick on
  // this path.
  if (cursor) {
    *cursor = p;
    return kStatusSuccess;
  }
  // The helpers advanced the local p. Without this copy, own would still point at the start and
  // close would report a length of zero.
  own.p = p;
  own.close();
  for (const Plane* pl : {&d, &s})
    if (pl->res && pl->res->meta) --pl->res->meta->useCount;
  cilPerDrawKick(device, 1);
  return kStatusSuccess;
}
