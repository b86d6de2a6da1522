// The render targets and read surfaces of a hardware context: binding each
// target keeps the use count of its resource's binding record, resolves the
// surface it replaces, and marks the register groups that depend on it; the
// whole set also derives the target size, the sample count and the y-flip
// constants.
#include "device/render_targets.h"

#include <algorithm>
#include <cstring>

#include "device/draw_steps.h"
#include "device/hooks.h"
#include "device/hwcontext.h"
#include "device/shared_bindings.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/target_slots.h"
#include "hwlayer/views.h"

namespace {

// Accesses the replaced surface is resolved for.
constexpr uint32_t kResolveColourTarget = 0xC0000002;
constexpr uint32_t kResolveStencil = 0xC0000005;
constexpr uint32_t kResolveDepth = 0xC0000007;

// HwDevice::boundDepthStencilTargets.
constexpr uint32_t kBoundDepth = 0x02;
constexpr uint32_t kBoundStencil = 0x04;
// CilResource::boundTargetBits of the depth target.
constexpr uint32_t kBoundAsDepth = 1u << 8;
// A companion sub-resource whose compression is not usable (or not clear).
constexpr uint16_t kCompressionUnusable = 0x10;

// rasterBits: cull and front face; viewport and scissor (byte 2 bits 5 and 7).
constexpr uint32_t kRasterCullFace = 1u << 0;
constexpr uint32_t kRasterViewportScissor = (1u << 21) | (1u << 23);
// keyBits: colour target formats; pixel control.
constexpr uint32_t kKeyTargets = 1u << 0;
constexpr uint32_t kKeyPixelControl = 1u << 2;

// Depth-stencil key bits as byte.bit.
struct KeyBit {
  // {5, 4} means mask 0x10 in stateKey.bytes[5], and {6, 0} means mask 0x01 in bytes[6].
  uint8_t byte, bit;
};
constexpr KeyBit kKeyDepthBound{5, 4};
constexpr KeyBit kKeyStencilPresent{5, 5};
constexpr KeyBit kKeyDepthCompression{5, 6};
constexpr KeyBit kKeyDepthControl{5, 7};
constexpr KeyBit kKeyStencilControl{6, 0};
constexpr KeyBit kKeyStencilExtra{6, 2};

// Changes the key in place and raises no dirty bit; callers mark the dependent groups themselves,
// for example through markStencil.
void setKey(HwContext* hwc, KeyBit k, bool on) {
  uint8_t& b = hwc->stateKey.bytes[k.byte];
  b = uint8_t(on ? b | (1u << k.bit) : b & ~(1u << k.bit));
}

// Copies the bit pattern, not the numeric value: -1.0f is stored as 0xBF800000.
void putFloat(uint32_t& word, float value) { memcpy(&word, &value, 4); }

EmitDirtyState& dirty(HwContext* hwc) { return hwc->emit.dirty; }

// Yields null for a missing view, resource or table and for an index past the end. Callers turn
// that into size 0 or column 0.
const CilSubresource* subresourceOf(const HwResourceView* view) {
  const CilResource* r = view ? view->resource : nullptr;
  if (!r || !r->subresources || view->subresource >= r->subresourceCount) return nullptr;
  return &r->subresources[view->subresource];
}

// The target-slot column of a colour view's sub-resource.
uint32_t columnOf(const HwResourceView* view) {
  const CilSubresource* s = subresourceOf(view);
  return s ? uint32_t(s->stateBits & kCilSubAllocationMask) >> kCilSubAllocationShift : 0;
}

// The depth companion is the first entry of the depth-stencil block and the stencil companion the
// second; a resource without the block has neither.
CilResource* depthCompanion(const CilResource* r) {
  return r && r->depthStencilBlock ? r->depthStencilBlock->first : nullptr;
}
CilResource* stencilCompanion(const CilResource* r) {
  return r && r->depthStencilBlock ? r->depthStencilBlock->second : nullptr;
}

// Control bits the view builder leaves in byte 1 bit 6 of the plane packets.
bool depthControlBit(const HwResourceView* v) { return (v->ds.depthControl.value >> 14) & 1; }
// Bit 14 of the word is bit 6 of byte 1, hence the shift by 14.
bool stencilControlBit(const HwResourceView* v) { return (v->ds.stencilControl.value >> 14) & 1; }

// Depth compression is usable when the depth companion exists and none of
// the view's slices has it marked unusable.
bool compressionUsable(const HwResourceView* view) {
  const CilResource* c = depthCompanion(view->resource);
  if (!c || !c->subresources) return false;
  for (uint32_t k = 0; k < view->sliceCount; ++k) {
    // Sub-resources are laid out level by level within each slice, so the same level of the next
    // slice lies levelCount further on. Starting at 2 with 5 levels, three slices check 2, 7 and
    // 12. Running past the table ends the walk with the slices seen so far deciding.
    const uint64_t index = uint64_t(view->subresource) + uint64_t(k) * c->levelCount;
    if (index >= c->subresourceCount) break;
    if (c->subresources[index].stateBits & kCompressionUnusable) return false;
  }
  return true;
}

// The target bits of the resource's binding masks.
void markBound(CilResource* r, uint32_t bits, bool bound) {
  // The same bits serve as mask and, when binding, as value; unbinding passes 0 as the value.
  if (r) cilUpdateBindingBits(r->bindingBlock, &CilBindingMasks::targets, bits, bound ? bits : 0);
}

// The depth-stencil view the hardware layer sees: the depth view, else the
// stencil view.
void publishDepthStencil(HwContext* hwc) {
  // Reads the stored views, so callers must update t.depth or t.stencil first.
  const HwTargetState& t = hwc->targets;
  hwc->head.device.boundDepthStencilView = t.depth ? t.depth : t.stencil;
}

// Pairs with dropUse: a resource without a binding record is skipped by both, which keeps the
// counts balanced. The device bit is set just for resources that have a record. The guard covers
// the shared count and is released before the device field is written.
void addUse(HwDevice* device, CilResource* r, uint32_t boundBit) {
  if (!r || !r->meta) return;
  {
    HwSharedBindingGuard guard;
    ++r->meta->useCount;
  }
  device->boundDepthStencilTargets |= boundBit;
}

// Drops one use of the resource's binding record; the last one releases the
// resource's slot binding in the column (the slot stays cached).
void dropUse(HwDevice* device, CilResource* r, uint32_t column) {
  if (!r || !r->meta) return;
  HwSharedBindingGuard guard;
  // A count already at 0 is left there; decrementing it would wrap to a huge value and the binding
  // would never be released.
  if (r->meta->useCount == 0) return;
  // Going from 2 to 1 keeps the slot binding for the remaining user; going from 1 to 0 releases
  // it, still under the guard so that the count cannot change in between.
  if (--r->meta->useCount == 0) cilReleaseTargetBinding(device, r, column);
}

void writeYFlipOffset(HwContext* hwc) {
  const HwTargetState& t = hwc->targets;
  // Depends on both orientation and height, so it is rewritten when either changes: 600 for an
  // inverted target 600 rows high, 0 for an upright one.
  const float offset = t.yInverted ? float(t.height) : 0.0f;
  putFloat(hwc->builtinConstants.words[kHwBuiltinYFlipOffset], offset);
  hwc->builtinConstants.changed |= kHwBuiltinYFlipChanged;
}

void publishEnableMask(HwContext* hwc) {
  HwOutputEnableImage& image = hwc->outputEnable;
  // Slot n maps to bit n + 1, and bit 0 and the bits above 8 are kept. Slots 0 and 2 in use (0x05)
  // give 0x0A.
  image.value = (image.value & ~0x1FEu) | (hwc->targets.colourEnableMask & 0xFF) << 1;
  image.changed |= kHwOutputEnableChanged;
}

// Depth mode bit 3 into byte 1 bit 0, the inverse of bit 2 into byte 3 bit 2
// of the output-control block.
void setOutputControl(HwContext* hwc, uint32_t depthMode) {
  // Mode 0, which also stands for no depth target, clears the bit in byte 1 and sets the one in
  // byte 3. Mode 12 does the opposite. The other bits of both bytes are preserved, including those
  // the raster group reads.
  uint8_t* p = hwc->stateBufferA3Copy;
  if (!p) return;
  p[1] = uint8_t((p[1] & ~0x01u) | ((depthMode >> 3) & 1));
  p[3] = uint8_t((p[3] & ~0x04u) | (depthMode & 4 ? 0 : 4));
}

uint32_t depthModeOf(const CilResource* r) {
  return r ? uint32_t((r->flags & kCilFlagDepthClassMask) >> kCilFlagDepthClassShift) : 0;
}

void markStencil(HwContext* hwc) { dirty(hwc).outputMergerBits[3] |= 0x80; }

// The shared stencil taken from a depth view: the key bits, and one use of
// the companion's binding record held by the context.
void takeSharedStencil(HwContext* hwc, const HwResourceView* depth, CilResource* companion) {
  HwTargetState& t = hwc->targets;
  setKey(hwc, kKeyStencilPresent, true);
  setKey(hwc, kKeyStencilControl, stencilControlBit(depth));
  markBound(companion, kCilMaskStencilTarget, true);
  // One update of the whole set can arrive here twice, first from the depth target and then from
  // the stencil target. A companion already held is not counted again; its device bit is restored
  // because the stencil path clears it before calling.
  if (t.heldStencilCompanion == companion) {
    if (companion->meta) hwc->head.device.boundDepthStencilTargets |= kBoundStencil;
    return;
  }
  addUse(&hwc->head.device, companion, kBoundStencil);
  t.heldStencilCompanion = companion;
}

}  // namespace

// Takes the old view apart completely before installing the new one: resolve, drop the use, clear
// the bits. Replacing one view by another leaves the enable mask alone, while a slot becoming used
// or unused republishes it.
void __glQ7ExcSetColorTarget(HwContext* hwc, HwResourceView* view, uint32_t slot) {
  if (!hwc || slot >= kHwColourTargets) return;
  HwTargetState& t = hwc->targets;
  HwResourceView* old = t.colour[slot];
  // Rebinding the same view must stop here, or its resource would be resolved and its dependent
  // groups marked for nothing.
  if (old == view) return;
  HwDevice* device = &hwc->head.device;
  const uint32_t bit = 1u << slot;
  if (old) {
    if (CilResource* r = old->resource) {
      // The resolve precedes dropUse, which may release the slot binding the surface still has.
      cilResolveSurface(device, r, kResolveColourTarget, nullptr);
      dropUse(device, r, columnOf(old));
      r->boundTargetBits &= ~bit;
      markBound(r, bit, false);
    }
    device->boundColourTargets &= ~bit;
  }

  t.colour[slot] = view;
  device->boundTargetViews[slot] = view;
  EmitDirtyState& d = dirty(hwc);
  d.targetBits[0] |= uint8_t(bit);
  d.targetBits[2] |= uint8_t(bit);
  d.targetBits[3] |= uint8_t(bit);
  d.keyBits |= kKeyTargets;

  // Sampled before the mask is edited, because the test at the end compares the old use of the
  // slot with the new one.
  const bool wasUsed = (t.colourEnableMask & bit) != 0;
  if (view) {
    CilResource* r = view->resource;
    if (r) r->boundTargetBits |= bit;
    markBound(r, bit, true);
    if (!wasUsed) {
      t.colourEnableMask |= bit;
      publishEnableMask(hwc);
    }
    // Counted inline and not through addUse, which would set a bit among the depth-stencil targets
    // instead of the colour ones.
    if (r && r->meta) {
      device->boundColourTargets |= bit;
      HwSharedBindingGuard guard;
      ++r->meta->useCount;
    }
  } else if (wasUsed) {
    t.colourEnableMask &= ~bit;
    publishEnableMask(hwc);
  }
  // True when the slot goes from empty to bound or back. Exchanging view A for view B does not
  // raise these output-merger bits.
  if (wasUsed != (view != nullptr)) {
    d.outputMergerBits[2] |= 0x01;  // write masks
    d.outputMergerBits[1] |= 0xD8;  // bits 3, 4, 6 and 7
  }
}

// Replaces the depth view together with any stencil plane that came with it. The old resources are
// resolved and released first, then key bits, output control and use counts are rebuilt for the
// new view.
void __glQ7ExcSetDepthTarget(HwContext* hwc, HwResourceView* view) {
  if (!hwc) return;
  HwTargetState& t = hwc->targets;
  HwResourceView* old = t.depth;
  if (old == view) return;
  HwDevice* device = &hwc->head.device;
  if (old) {
    CilResource* r = old->resource;
    if (r) cilResolveSurface(device, r, kResolveDepth, nullptr);
    device->boundDepthStencilTargets &= ~kBoundDepth;
    if (r) {
      r->boundTargetBits &= ~kBoundAsDepth;
      markBound(r, kCilMaskDepthTarget, false);
      dropUse(device, r, 0);
    }
    // The context's use of the stencil companion was taken on behalf of the depth view, so it ends
    // with that view. Clearing the pointer lets the next shared view take a fresh use.
    if (CilResource* s = t.heldStencilCompanion) {
      cilResolveSurface(device, s, kResolveStencil, nullptr);
      markBound(s, kCilMaskStencilTarget, false);
      device->boundDepthStencilTargets &= ~kBoundStencil;
      dropUse(device, s, 0);
      t.heldStencilCompanion = nullptr;
    }
  }

  t.depth = view;
  publishDepthStencil(hwc);
  EmitDirtyState& d = dirty(hwc);
  d.outputMergerBits[2] |= 0x10;
  // These marks are for depth appearing or disappearing; swapping one depth view for another does
  // not need them.
  if (!old || !view) {
    d.outputMergerBits[3] |= 0x10;
    d.keyBits |= kKeyPixelControl;
  }

  if (!view) {
    setKey(hwc, kKeyDepthBound, false);
    setKey(hwc, kKeyDepthCompression, false);
    setKey(hwc, kKeyDepthControl, false);
    setOutputControl(hwc, 0);
    // A shared stencil has no source once the depth view is gone, so its key bits go too.
    if (t.depthStencilShared) {
      setKey(hwc, kKeyStencilPresent, false);
      setKey(hwc, kKeyStencilControl, false);
      markStencil(hwc);
    }
    return;
  }

  CilResource* r = view->resource;
  setKey(hwc, kKeyDepthBound, true);
  setKey(hwc, kKeyDepthCompression, compressionUsable(view));
  setKey(hwc, kKeyDepthControl, depthControlBit(view));
  if (r) r->boundTargetBits |= kBoundAsDepth;
  markBound(r, kCilMaskDepthTarget, true);
  setOutputControl(hwc, depthModeOf(r));
  addUse(device, r, kBoundDepth);

  CilResource* companion = stencilCompanion(r);
  // Sharing needs both the request and a stencil companion on the resource. When either is missing
  // the flag is cleared, so that later stencil changes do not look for a companion.
  if (t.depthStencilShared && companion) {
    takeSharedStencil(hwc, view, companion);
  } else {
    t.depthStencilShared = 0;
    // A separately bound stencil target keeps its key bit.
    if (!t.stencil) setKey(hwc, kKeyStencilPresent, false);
    setKey(hwc, kKeyStencilExtra, false);
  }
  markStencil(hwc);
}

// Binds a separate stencil view, or on null falls back to the stencil plane of a shared depth
// view. It therefore relies on t.depth and depthStencilShared being current already.
void __glQ7ExcSetStencilTarget(HwContext* hwc, HwResourceView* view) {
  if (!hwc) return;
  HwTargetState& t = hwc->targets;
  HwResourceView* old = t.stencil;
  // Null is let through even when nothing was bound, because the stencil key bit may still need
  // clearing below.
  if (view && view == old) return;
  HwDevice* device = &hwc->head.device;
  if (!view && !old) {
    // With a depth view bound, the key bit is left as the depth path set it.
    if (!t.depth) setKey(hwc, kKeyStencilPresent, false);
    device->boundDepthStencilTargets &= ~kBoundStencil;
    markStencil(hwc);
    return;
  }
  if (old) {
    CilResource* r = old->resource;
    if (r) cilResolveSurface(device, r, kResolveStencil, nullptr);
    device->boundDepthStencilTargets &= ~kBoundStencil;
    markBound(r, kCilMaskStencilTarget, false);
    dropUse(device, r, 0);
  }

  if (view) {
    setKey(hwc, kKeyStencilPresent, true);
    setKey(hwc, kKeyStencilControl, stencilControlBit(view));
    markBound(view->resource, kCilMaskStencilTarget, true);
    addUse(device, view->resource, kBoundStencil);
  } else if (CilResource* companion = t.depthStencilShared && t.depth
                                          ? stencilCompanion(t.depth->resource)
                                          : nullptr) {
    // Removing the separate stencil hands the job back to the depth view's companion, which may
    // already be held from the depth path.
    takeSharedStencil(hwc, t.depth, companion);
  } else {
    setKey(hwc, kKeyStencilPresent, false);
    setKey(hwc, kKeyStencilControl, false);
  }
  t.stencil = view;
  publishDepthStencil(hwc);
  markStencil(hwc);
}

void __glQ7ExcUpdateTargetSize(HwContext* hwc, HwResourceView* colour, HwResourceView* depth,
                               HwResourceView* stencil) {
  if (!hwc) return;
  HwTargetState& t = hwc->targets;
  // One view supplies size and sample count: depth first, then stencil, then colour. With none
  // bound all three are 0.
  const HwResourceView* source = depth ? depth : stencil ? stencil : colour;
  uint32_t width = 0, height = 0, samples = 0;
  if (const CilSubresource* s = subresourceOf(source)) {
    width = s->width;
    height = s->height;
  }
  if (source && source->resource) samples = source->resource->sampleCount;

  EmitDirtyState& d = dirty(hwc);
  if (width != t.width || height != t.height) {
    t.width = width;
    t.height = height;
    // The y-flip offset contains the height, so it must follow the new size; the viewport and
    // scissor ranges depend on it as well.
    writeYFlipOffset(hwc);
    d.rasterBits |= kRasterViewportScissor;
  }
  if (samples != t.samples) {
    // Read before t.samples is overwritten. Going from 4 to 8 samples raises one bit, while going
    // from 0 to 4 or back raises the whole byte.
    const bool bothMultisampled = samples && t.samples;
    t.samples = samples;
    if (bothMultisampled)
      d.outputMergerBits[0] |= 0x20;
    else
      d.outputMergerBits[0] = 0xFF;
  }
}

void __glQ7ExcSetRenderTargetState(HwContext* hwc, uint8_t yInverted, uint8_t integerTargets,
                                   uint8_t floatTargets, uint8_t depthStencilShared,
                                   HwResourceView* const* colour, HwResourceView* depth,
                                   HwResourceView* stencil) {
  if (!hwc) return;
  HwTargetState& t = hwc->targets;
  EmitDirtyState& d = dirty(hwc);
  // The constants are also written while their changed flag is clear, so the scale word is filled
  // in even if the orientation equals the stored one.
  if (yInverted != t.yInverted || !(hwc->builtinConstants.changed & kHwBuiltinYFlipChanged)) {
    d.rasterBits |= kRasterCullFace | kRasterViewportScissor;
    t.yInverted = yInverted;
    putFloat(hwc->builtinConstants.words[kHwBuiltinYFlipScale], yInverted ? -1.0f : 1.0f);
    // Uses the height known so far; __glQ7ExcUpdateTargetSize at the end writes the offset again
    // if the size changes.
    writeYFlipOffset(hwc);
  }
  if (integerTargets != t.integerTargets) {
    t.integerTargets = integerTargets;
    d.outputMergerBits[0] |= 0x04;
    d.outputMergerBits[1] |= 0x08;  // blend
    d.outputMergerBits[3] |= 0x40;  // alpha test
    // Covers the slots in use before this call. Slots whose view changes below are marked by
    // __glQ7ExcSetColorTarget.
    d.targetBits[3] |= uint8_t(t.colourEnableMask);
  }
  if (floatTargets != t.floatTargets) {
    t.floatTargets = floatTargets;
    d.outputMergerBits[1] |= 0xC0;  // logic op and dither
  }
  // Must be stored before the depth and stencil targets are set, since both read it, and the depth
  // path may clear it again.
  t.depthStencilShared = depthStencilShared;

  HwResourceView* first = nullptr;
  for (uint32_t i = 0; i < kHwColourTargets; ++i) {
    // A null array unbinds all colour slots.
    HwResourceView* view = colour ? colour[i] : nullptr;
    if (view != t.colour[i]) __glQ7ExcSetColorTarget(hwc, view, i);
    // Remembers the lowest bound slot, which gives the target size when there is neither depth nor
    // stencil.
    if (!first) first = view;
  }
  // Depth goes before stencil, because the stencil path may fall back to the plane of the depth
  // view stored here. The size comes last, once all views are in place.
  __glQ7ExcSetDepthTarget(hwc, depth);
  __glQ7ExcSetStencilTarget(hwc, stencil);
  __glQ7ExcUpdateTargetSize(hwc, first, depth, stencil);
}

void __glQ7ExcSetReadSurfaces(HwContext* hwc, uint8_t yInverted, uint8_t integer,
                              uint8_t stencilInDepth, HwResourceView* colour,
                              HwResourceView* depth, HwResourceView* stencil) {
  // Read surfaces are merely recorded: unlike the render targets they take no use count, resolve
  // nothing and mark no group dirty.
  if (!hwc) return;
  HwTargetState& t = hwc->targets;
  t.readYInverted = yInverted;
  t.readInteger = integer;
  t.readStencilInDepth = stencilInDepth;
  t.readColour = colour;
  t.readDepth = depth;
  t.readStencil = stencil;
  // The size follows the same precedence as for render targets, depth, then stencil, then colour,
  // and is 0 when no sub-resource is found.
  const CilSubresource* s = subresourceOf(depth ? depth : stencil ? stencil : colour);
  t.readWidth = s ? s->width : 0;
  t.readHeight = s ? s->height : 0;
}

void __glQ7ExcClearTargetReadyFlag(HwContext* hwc) {
  hwc->targets.status &= uint8_t(~kHwTargetsReady);
}

void __glQ7ExcUpdateTargetReadyFlag(HwContext* hwc) {
  // Bit 4 of a sub-resource's state marks contents still pending.
  constexpr uint16_t kPending = 1u << 4;
  HwTargetState& t = hwc->targets;
  const HwResourceView* view = t.depth;
  const CilResource* r = view ? view->resource : nullptr;
  // No depth resource means not ready, while a resource without a sub-resource table counts as
  // ready. Otherwise one pending slice is enough to clear the flag.
  bool ready = r != nullptr;
  if (ready && r->subresources) {
    // A level count of 0 is raised to 1, so that the walk still advances instead of testing the
    // same entry for each slice.
    const uint32_t step = std::max(r->levelCount, 1u);
    for (uint32_t k = 0; k < view->sliceCount && ready; ++k) {
      const uint64_t index = uint64_t(view->subresource) + uint64_t(k) * step;
      // Slices beyond the table are not examined, and the result so far stands.
      if (index >= r->subresourceCount) break;
      ready = !(r->subresources[index].stateBits & kPending);
    }
  }
  if (ready)
    t.status |= kHwTargetsReady;
  else
    t.status &= uint8_t(~kHwTargetsReady);
}

uint32_t __glQ7ExcReadDepthSurfaceFormat(HwContext* hw, uint32_t* format) {
  const HwResourceView* view = hw->targets.readDepth;
  // Without a read depth surface the result is 0 and *format is left untouched, so callers must
  // test the result before using it.
  if (!view || !view->resource) return 0;
  *format = view->resource->format;
  return 1;
}
