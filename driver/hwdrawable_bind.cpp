// Binding a drawable's buffers as the context's draw and read buffers, the
// device-table slots that rebind them when the drawable changes, and the
// registration of the draw buffers' resources with the hardware layer.
#include "driver/context.h"
#include "gl/context.h"
#include "driver/hooks.h"
#include "driver/hwdrawable.h"
#include "device/framebuffers.h"
#include "hwlayer/blit.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"

namespace {

// The enum values from 0x400 to 0x40C are contiguous, so one range test with these two bounds
// tells a window buffer selection from every other value.
constexpr uint32_t kGLFrontLeft = 0x400;
constexpr uint32_t kGLAux3 = 0x40C;

// Bit s: hardware-record slot s (front-left, front-right, back-left,
// back-right, aux 0-3) named by a buffer selection. GL_FRONT names both
// front buffers whatever the buffering: a right buffer exists only in a
// stereo configuration, and slots without a surface are skipped.
uint32_t slotsOf(uint32_t selection) {
  // An unlisted selection gives 0, which callers treat as naming nothing. Aux buffers are
  // computed: 0x40A gives bit kHwSlotAux0 + 1. Case 0x408 sets the four low bits, so it relies on
  // the two front and two back slots being numbered 0 to 3.
  switch (selection) {
    case 0x400: return 1u << kHwSlotFrontLeft;
    case 0x401: return 1u << kHwSlotFrontRight;
    case 0x402: return 1u << kHwSlotBackLeft;
    case 0x403: return 1u << kHwSlotBackRight;
    case 0x404: return (1u << kHwSlotFrontLeft) | (1u << kHwSlotFrontRight);
    case 0x405: return (1u << kHwSlotBackLeft) | (1u << kHwSlotBackRight);
    case 0x406: return (1u << kHwSlotFrontLeft) | (1u << kHwSlotBackLeft);
    case 0x407: return (1u << kHwSlotFrontRight) | (1u << kHwSlotBackRight);
    case 0x408: return 0xF;
    default:
      if (selection >= 0x409 && selection <= kGLAux3) return 1u << (kHwSlotAux0 + selection - 0x409);
      return 0;
  }
}
// Either bit in a selection's slots counts as front rendering or front reading.
constexpr uint32_t kFrontSlots = (1u << kHwSlotFrontLeft) | (1u << kHwSlotFrontRight);

// The record keeps front-left in a field of its own, so slots[] starts at the slot after it and is
// indexed with slot - 1. Entries point at a surface pointer, which is read at call time; both a
// missing entry and an empty one give null.
void* slotSurface(const BufferSetHwRecord* r, uint32_t slot) {
  void** p = slot == kHwSlotFrontLeft ? r->frontLeft : r->slots[slot - 1];
  return p ? *p : nullptr;
}

// Name 0 is OpenGL's default framebuffer, the window itself, so it counts as no framebuffer object
// even when a record for it is bound.
bool drawsToFramebufferObject(const GLFramebufferObject* fb) { return fb && fb->name != 0; }

CilResource* resourceOf(void* surface) {
  return surface ? __glQ7ExcSurfaceResource(surface) : nullptr;
}
HwResourceView* targetViewOf(void* surface) {
  return surface ? __glQ7ExcSurfaceTargetView(surface) : nullptr;
}

// Calls fn once for each distinct hardware resource behind the current draw buffers. Binding and
// unbinding both go through here, so they visit the same set as long as the drawable, its
// configuration and its surfaces have not changed in between.
template <typename Fn>
void forEachDrawResource(GLContext* gc, Fn fn) {
  GLDrawable* d = gc->drawDrawable;
  GLDrawableBuffers* set = gc->drawBuffer;
  if (!d || !set) return;
  // The rendering buffer is also one of the colour buffers: each resource
  // is visited once.
  CilResource* seen[kGLDrawableColourBuffers + 5] = {};
  // The capacity fits the visits below exactly: the colour loop plus multisample colour,
  // rendering, depth, stencil and accumulation. A further visit needs a larger array.
  uint32_t count = 0;
  auto visit = [&](const GLRegionBuffer& b) {
    // Comparison is by resource, not by buffer record, so two records that share one surface also
    // count once.
    CilResource* res = resourceOf(b.surface);
    if (!res) return;
    for (uint32_t i = 0; i < count; ++i)
      if (seen[i] == res) return;
    seen[count++] = res;
    fn(res);
  };
  for (uint32_t i = 0; i < kGLDrawableColourBuffers; ++i) visit(set->colour[i]);
  visit(set->multisampleColour);
  visit(set->colour[kBufRendering]);
  if (d->config.haveDepthBuffer) visit(set->depth);
  if (d->config.haveStencilBuffer) visit(set->stencil);
  if (d->config.haveAccumBuffer) visit(set->accum);
}

}  // namespace

// A named framebuffer object binds its own attachments; otherwise the window's buffers are bound.
// The read side makes the same choice from its own framebuffer, so the two may differ.
void __glQ7ExcBindDrawFramebuffer(GLContext* gc) {
  if (!gc) return;
  if (drawsToFramebufferObject(gc->drawFramebuffer)) __glQ7ExcBindDrawTargets(gc);
  else __glQ7ExcBindWindowDrawBuffers(gc);
}

void __glQ7ExcBindReadFramebuffer(GLContext* gc) {
  if (!gc) return;
  if (drawsToFramebufferObject(gc->readFramebuffer)) __glQ7ExcUpdateReadSurfaces(gc);
  else __glQ7ExcBindWindowReadBuffer(gc);
}

// Fills surfaces from index 0 without gaps and returns how many there are, at most eight. In a
// stereo drawable the selection 0x405 yields back-left, then back-right; without a right buffer it
// yields one surface. The array must have room for eight pointers.
uint32_t __glQ7ExcSelectDrawSurfaces(GLContext* gc, const BufferSetHwRecord* r, void** surfaces,
                                     bool* front) {
  uint32_t count = 0;
  bool named = false;
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t selection = gc->state.colorBuffer.drawBuffers[i];
    if (selection < kGLFrontLeft || selection > kGLAux3) continue;
    const uint32_t slots = slotsOf(selection);
    // Set from the selection alone, so front is reported even when the front slot has no surface.
    if (slots & kFrontSlots) named = true;
    for (uint32_t s = 0; s < 8 && count < 8; ++s)
      if (slots & (1u << s))
        if (void* surface = slotSurface(r, s)) surfaces[count++] = surface;
  }
  if (front) *front = named;
  return count;
}

// Reading needs one source, so the lowest-numbered slot with a surface wins: 0x405 reads back-left
// and turns to back-right only if the left has none. The result is null when the selection names
// no window buffer or no named slot has a surface.
void* __glQ7ExcSelectReadSurface(GLContext* gc, const BufferSetHwRecord* r, bool* front) {
  GLDrawable* d = gc->readDrawable;
  GLDrawableBuffers* set = gc->readBuffer;
  const uint32_t selection = gc->state.colorBuffer.readBuffer;
  const uint32_t slots = (selection >= kGLFrontLeft && selection <= kGLAux3)
                             ? slotsOf(selection)
                             : 0;
  void* colour = nullptr;
  const bool multisampled = d && d->config.sampleBuffers != 0 && d->config.samples > 1;
  for (uint32_t s = 0; s < 8 && !colour; ++s) {
    if (!(slots & (1u << s))) continue;
    if (multisampled && set) {
      // The drawable's multisampled buffers are resolved into these.
      const uint32_t m = __glMultisampleBufferSlot(s);
      if (m < kGLDrawableMultisampleBuffers) colour = set->multisample[m].surface;
    }
    // Also the fallback for a multisampled drawable whose slot has no counterpart or whose
    // counterpart has no surface yet.
    if (!colour) colour = slotSurface(r, s);
  }
  if (front) *front = (slots & kFrontSlots) != 0;
  return colour;
}

void __glQ7ExcBindWindowDrawBuffers(GLContext* gc) {
  HwContext* hwc = __glQ7ExcHwContext(gc);
  GLDrawable* d = gc ? gc->drawDrawable : nullptr;
  BufferSetHwRecord* r = gc ? __glQ7ExcBufferHwRecord(gc->drawBuffer) : nullptr;
  // An invalid record leaves the previous targets and front-rendering flags as they were.
  if (!hwc || !d || !r || !r->valid) return;
  void* surfaces[8] = {};
  bool front = false;
  const uint32_t count = __glQ7ExcSelectDrawSurfaces(gc, r, surfaces, &front);
  if (front) {
    gc->contextFlags |= kGLFlagFrontRendering;
    __glSetDrawableFlags(gc, kGLDrawableRefresh8);
  } else if (gc->contextFlags & kGLFlagFrontRendering) {
    gc->contextFlags &= ~kGLFlagFrontRendering;
    DrawableHwRecord* dr = __glQ7ExcDrawableHwRecord(d);
    if (dr && dr->valueSet) {
      __glQ7ExcFlush(hwc);
      if (gc->imports.flushFrontBuffer) gc->imports.flushFrontBuffer(gc);
      dr->value = 0;
      dr->valueSet = 0;
    }
  }
  // Entries past count stay null. With no colour surface selected the call is still made, so depth
  // and stencil are bound on their own.
  HwResourceView* targets[8] = {};
  for (uint32_t i = 0; i < count; ++i) targets[i] = targetViewOf(surfaces[i]);
  __glQ7ExcSetRenderTargetState(hwc, uint8_t(d->windowFlag), 0, 0, 0, targets,
                                targetViewOf(r->depthSurface), targetViewOf(r->stencilSurface));
}

void __glQ7ExcBindWindowReadBuffer(GLContext* gc) {
  HwContext* hwc = __glQ7ExcHwContext(gc);
  GLDrawable* d = gc ? gc->readDrawable : nullptr;
  GLDrawableBuffers* set = gc ? gc->readBuffer : nullptr;
  BufferSetHwRecord* r = __glQ7ExcBufferHwRecord(set);
  if (!hwc || !d || !r || !r->valid) return;
  bool front = false;
  void* colour = __glQ7ExcSelectReadSurface(gc, r, &front);
  if (front) {
    gc->contextFlags |= kGLFlagFrontReading;
    __glSetDrawableFlags(gc, kGLDrawableRefresh8);
  } else {
    // Leaving front reading needs no flush, unlike the draw path, because reading left nothing in
    // the front buffer to present.
    gc->contextFlags &= ~kGLFlagFrontReading;
  }
  __glQ7ExcSetReadSurfaces(hwc, uint8_t(d->windowFlag), 0, 0, targetViewOf(colour),
                           targetViewOf(r->depthSurface), targetViewOf(r->stencilSurface));
}

// Only the left buffers count: a drawable with nothing but aux or right surfaces reports 0, as
// does one whose record is not valid.
uint32_t __glQ7ExcDrawableHasBuffers(GLContext* gc) {
  BufferSetHwRecord* r = gc ? __glQ7ExcBufferHwRecord(gc->drawBuffer) : nullptr;
  if (!r || !r->valid) return 0;
  return slotSurface(r, kHwSlotFrontLeft) || slotSurface(r, kHwSlotBackLeft) ? 1 : 0;
}

void __glQ7ExcDrawableResized(GLContext* gc) {
  HwContext* hwc = __glQ7ExcHwContext(gc);
  if (!hwc) return;
  // Marked before the rebinding, so the state is already flagged dirty when the bind functions
  // run.
  hwc->renderTargetDirty |= kHwRenderTargetDirtyBind;
  __glQ7ExcBindDrawFramebuffer(gc);
  __glQ7ExcBindReadFramebuffer(gc);
  // Judged from the window's draw buffers even while a framebuffer object is bound for drawing.
  if (__glQ7ExcDrawableHasBuffers(gc)) gc->contextFlags &= ~kGLFlagNoDrawBuffers;
  else gc->contextFlags |= kGLFlagNoDrawBuffers;
}

void __glQ7ExcRebindFramebuffers(GLContext* gc) {
  __glQ7ExcBindDrawFramebuffer(gc);
  __glQ7ExcBindReadFramebuffer(gc);
}

// Only marks the state dirty; nothing is bound here.
void __glQ7ExcDrawableChanged(GLContext* gc) {
  if (HwContext* hwc = __glQ7ExcHwContext(gc)) hwc->renderTargetDirty |= 0x2;
}

void __glQ7ExcBindDrawableSurfaces(GLContext* gc) {
  HwContext* hwc = __glQ7ExcHwContext(gc);
  if (!hwc) return;
  forEachDrawResource(gc, [&](CilResource* res) { cilAddContextBinding(&hwc->head.device, res); });
}

// Walks the buffers that are current now, so it must run before the drawable or its surfaces are
// replaced. Otherwise the bindings added for the old resources would not be the ones removed.
void __glQ7ExcUnbindDrawableSurfaces(GLContext* gc) {
  HwContext* hwc = __glQ7ExcHwContext(gc);
  if (!hwc) return;
  forEachDrawResource(gc, [&](CilResource* res) { cilRemoveContextBinding(&hwc->head.device, res); });
}

// The accumulation buffer is made on first use. Returns 1 at once if it already exists, otherwise
// the result of the allocation; 0 also means there is no drawable.
uint32_t __glQ7ExcEnsureAccumBuffer(GLContext* gc) {
  GLDrawableBuffers* set = gc ? gc->drawBuffer : nullptr;
  if (!set || !gc->drawDrawable) return 0;
  if (set->accum.surface) return 1;
  return __glQ7ExcAllocDrawableBuffer(gc, gc->drawDrawable, set, &set->accum, 0, kRegionAccum);
}

void __glQ7ExcBeforeColorClear(GLContext*, HwContext*) {}

// Removes the given views from every role checked here, so that none of these places still points
// at them. The views themselves are not freed. One view can be bound in several roles at once, so
// no match ends the search early.
void __glQ7ExcUnbindSurfaces(HwContext* hwc, HwResourceView* const* views, uint32_t count) {
  if (!hwc || !views) return;
  HwTargetState& t = hwc->targets;
  for (uint32_t k = 0; k < count; ++k) {
    HwResourceView* v = views[k];
    if (!v) continue;
    for (uint32_t i = 0; i < kHwColourTargets; ++i)
      if (t.colour[i] == v) {
        __glQ7ExcSetColorTarget(hwc, nullptr, i);
        hwc->renderTargetDirty |= kHwRenderTargetDirtyBind;
      }
    for (void*& slot : hwc->resourceSlots)
      if (slot == v) slot = nullptr;
    if (t.readColour == v) t.readColour = nullptr;
    // The draw target goes through its setter, while the read pointer is simply cleared. Either
    // one marks the depth state dirty, and the stencil block below does the same with its own bit.
    if (t.depth == v || t.readDepth == v) {
      if (t.depth == v) __glQ7ExcSetDepthTarget(hwc, nullptr);
      if (t.readDepth == v) t.readDepth = nullptr;
      hwc->renderTargetDirty |= 1u << 4;
    }
    if (t.stencil == v || t.readStencil == v) {
      if (t.stencil == v) __glQ7ExcSetStencilTarget(hwc, nullptr);
      if (t.readStencil == v) t.readStencil = nullptr;
      hwc->renderTargetDirty |= 1u << 7;
    }
  }
}

// Copies one subresource of each surface, word0 being the source's index and word1 the
// destination's. The rectangles are passed on unclipped, so the caller must keep them inside the
// surfaces.
void __glQ7ExcBlitSurface(HwContext* hwc, const HwRect* source, const HwRect* destination,
                          void* sourceSurface, void* destinationSurface, uint32_t word0,
                          uint32_t word1) {
  if (!hwc || !source || !destination || !sourceSurface || !destinationSurface) return;
  CilBlitRequest r = {};
  r.source = __glQ7ExcSurfaceResource(sourceSurface);
  r.dest = __glQ7ExcSurfaceResource(destinationSurface);
  r.sourceSubresource = word0;
  r.destSubresource = word1;
  r.subresourceCount = 1;
  r.sourceBox = {source->x0, source->y0, source->x1, source->y1, 0, 1};
  r.destBox = {destination->x0, destination->y0, destination->x1, destination->y1, 0, 1};
  cilBlt(&hwc->head.device, &r);
}

bool __glQ7ExcOpenSharedAllocation(HwContext* hwc, SvcSharedAllocRequest* request) {
  if (!hwc || !request || !hwc->head.commandManager) return false;
  // Cleared first, so a value left from an earlier request cannot pass for a result. On success
  // the caller owns the wrapper and has to close it.
  request->wrapper = nullptr;
  const uint32_t status = svcOpenSharedAllocation(hwc->head.commandManager, request);
  return status == kStatusSuccess && request->wrapper != nullptr;
}
