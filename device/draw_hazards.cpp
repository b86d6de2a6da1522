// Draw hazards. For every resource whose binding changed the hardware layer
// is told which unit of the 3D pipeline now uses it and how, so that it can
// write the waits the use needs before the state that reads it. The blit
// synchronisation brackets the pixel paths that run on the blit engine: the
// first draw after one starts with a wait for idle.
#include "device/draw_hazards.h"
#include "device/bit_walk.h"

#include "device/emit_groups.h"
#include "device/hwcontext.h"
#include "gl/context.h"
#include "hwlayer/fences.h"
#include "hwlayer/hazards.h"
#include "hwlayer/resource.h"
#include "hwlayer/views.h"

namespace {

// Consumer units of the uses and the engine classes they are made for.
constexpr uint32_t kUseIndex = 0;
constexpr uint32_t kUseVertex = 1;
constexpr uint32_t kUsePixel = 3;
constexpr uint32_t kClassVertex = 9;
constexpr uint32_t kClassPixel = 10;
constexpr uint32_t kClassStreamOut = 5;
constexpr uint32_t kClassColour = 7;
constexpr uint32_t kClassDepth = 6;

constexpr uint32_t kVertex = 0, kGeometry = 1, kPixel = 2;
constexpr uint8_t kDepthDirtyBit = 1u << 4;  // of outputMergerBits byte 2
// The per-draw record waits for the previous draw outside heap mode.
constexpr uint32_t kDrawDependencyUnit = 4;
constexpr uint32_t kStageFenceEngine = 1;

// The blit fences: engine 10 when blit work starts, 7 when it ends, both
// waited for by unit 3.
constexpr uint32_t kBlitUnit = 3;
constexpr uint32_t kBlitStartEngine = 10;
constexpr uint32_t kBlitEndEngine = 7;

HwDevice* deviceOf(HwContext* hwc) { return &hwc->head.device; }

void track(HwContext* hwc, CilResourceFences* fences, uint32_t use, uint32_t engineClass) {
  if (!fences) return;
  const CilUseRequest request{fences, engineClass, use};
  cilTrackResourceUse(deviceOf(hwc), &request);
}

CilResourceFences* fencesOf(const CilResource* r) { return r ? r->bindingBlock : nullptr; }
CilResourceFences* fencesOf(const HwResourceView* v) { return v ? fencesOf(v->resource) : nullptr; }


// The texture slots of one stage: through its slot map, or for the pixel
// stage without one, the slot as the unit when the GL unit has a texture
// enabled. Units past the last and units without a view are skipped.
void trackTextures(GLContext* gc, HwContext* hwc, uint32_t stage, uint32_t slots) {
  if (!(slots & 0xFFFF)) return;
  const EmitResourceState& res = hwc->emit.resources;
  const EmitStageResources& s = res.stages[stage];
  if (!s.hasMap && stage != kPixel) return;
  const uint32_t use = stage == kPixel ? kUsePixel : kUseVertex;
  const uint32_t engineClass = stage == kPixel ? kClassPixel : kClassVertex;
  forEachBit(slots & 0xFFFF, [&](uint32_t slot) {
    uint32_t unit = slot;
    if (s.hasMap)
      unit = s.unitOfSlot[slot];
    else if (!(gc->state.enabledTargetUnits >> slot & 1))
      return;
    if (unit >= kEmitUnits) return;
    track(hwc, fencesOf(res.views[unit]), use, engineClass);
  });
}

void trackColourTargets(HwContext* hwc, uint32_t slots) {
  forEachBit(slots & 0xFF, [&](uint32_t slot) {
    if (slot < kHwColourTargets)
      track(hwc, fencesOf(hwc->targets.colour[slot]), kUsePixel, kClassColour);
  });
}

void trackDepthTarget(HwContext* hwc) {
  const HwResourceView* view = hwc->targets.depth;
  if (!view) return;
  const CilResource* r = view->resource;
  track(hwc, fencesOf(r), kUsePixel, kClassDepth);
  if (r && r->depthStencilBlock) {
    track(hwc, fencesOf(r->depthStencilBlock->first), kUsePixel, kClassDepth);
    track(hwc, fencesOf(r->depthStencilBlock->second), kUsePixel, kClassDepth);
  }
}

// True when a pending hazard word or a dirty bit the state step reads is set.
bool stateHazardsPending(const HwHazardState& h, const EmitDirtyState& dirty) {
  const uint32_t words =
      h.indexBuffer | (dirty.vertexInputBits & 1) |
      ((h.vertexBuffers | dirty.vertexBufferMask) & 0xFFFF) |
      ((h.constantSlots[kVertex] | h.constantSlots[kGeometry] | h.constantSlots[kPixel] |
        dirty.vertexConstantSlots | dirty.geometryConstantSlots | dirty.pixelConstantSlots) &
       0x7FFF) |
      h.textureSlots[kVertex] | h.textureSlots[kGeometry] | h.textureSlots[kPixel] |
      dirty.vertexUnitHazardSlots | dirty.geometryUnitHazardSlots | dirty.pixelUnitHazardSlots |
      h.streamOut | dirty.streamOutBits | h.targets | dirty.targetBits[0] |
      (dirty.outputMergerBits[2] & kDepthDirtyBit);
  return words != 0;
}

[[gnu::noinline]] void trackStateResources(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty) {
  HwHazardState& h = hwc->hazards;
  const HwHazardBindings& bound = h.bound;

  if ((h.indexBuffer || (dirty->vertexInputBits & 1)) && bound.indexBuffer)
    track(hwc, bound.indexBuffer, kUseIndex, kClassVertex);
  h.indexBuffer = 0;

  forEachBit((h.vertexBuffers | dirty->vertexBufferMask) & 0xFFFF,
             [&](uint32_t b) { track(hwc, bound.vertexBuffers[b], kUseVertex, kClassVertex); });
  h.vertexBuffers = 0;

  const uint16_t constantDirty[3] = {dirty->vertexConstantSlots, dirty->geometryConstantSlots,
                                     dirty->pixelConstantSlots};
  // Most draws change no constant slot: one test for the three stages.
  if ((h.constantSlots[kVertex] | h.constantSlots[kGeometry] | h.constantSlots[kPixel] |
       constantDirty[kVertex] | constantDirty[kGeometry] | constantDirty[kPixel]) & 0x7FFF) {
    for (uint32_t s = kVertex; s <= kPixel; ++s) {
      const uint32_t use = s == kPixel ? kUsePixel : kUseVertex;
      const uint32_t engineClass = s == kPixel ? kClassPixel : kClassVertex;
      forEachBit((h.constantSlots[s] | constantDirty[s]) & 0x7FFF,
                 [&](uint32_t i) { track(hwc, bound.constants[s][i], use, engineClass); });
    }
  }
  h.constantSlots[kVertex] = h.constantSlots[kGeometry] = h.constantSlots[kPixel] = 0;

  trackTextures(gc, hwc, kVertex, h.textureSlots[kVertex] | dirty->vertexUnitHazardSlots);
  trackTextures(gc, hwc, kGeometry, h.textureSlots[kGeometry] | dirty->geometryUnitHazardSlots);
  trackTextures(gc, hwc, kPixel, h.textureSlots[kPixel] | dirty->pixelUnitHazardSlots);
  h.textureSlots[kVertex] = h.textureSlots[kGeometry] = h.textureSlots[kPixel] = 0;
  dirty->vertexUnitHazardSlots = dirty->geometryUnitHazardSlots = dirty->pixelUnitHazardSlots = 0;

  if (((h.streamOut & 0xF) || dirty->streamOutBits) && gc->draw.transformFeedbackActive) {
    const uint32_t n = bound.streamOutCount < kHazardStreamOutBuffers ? bound.streamOutCount
                                                                      : kHazardStreamOutBuffers;
    for (uint32_t i = 0; i < n; ++i) track(hwc, bound.streamOut[i], kUseVertex, kClassStreamOut);
  }
  h.streamOut = 0;

  trackColourTargets(hwc, (h.targets & 0xFF) | dirty->targetBits[0]);
  h.targets &= uint16_t(~0xFFu);
  if ((h.targets & kHazardDepthTarget) || (dirty->outputMergerBits[2] & kDepthDirtyBit))
    trackDepthTarget(hwc);
  h.targets &= uint16_t(~kHazardDepthTarget);
}

[[gnu::noinline]] void flushDrawWaits(HwContext* hwc) {
  HwDevice* d = deviceOf(hwc);
  if (!d->options.Q7GDW_BLOCKPOOL)
    cilAddFenceDependency(d, &hwc->hazards.drawSync, kDrawDependencyUnit);
  cilFlushPending(d, &hwc->emit.cursor);
}

}  // namespace

void __glQ7ExcTrackStateHazards(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty) {
  HwHazardState& h = hwc->hazards;
  // Most draws rebind nothing: one test for steps 1 to 7.
  if (stateHazardsPending(h, *dirty)) trackStateResources(gc, hwc, dirty);

  HwDevice* d = deviceOf(hwc);
  // The previous draw's fence is waited for only once it was written and
  // not yet submitted: with no other wait pending and none due for it, the
  // dependency and the flush of the pending waits write nothing.
  const bool drawWait = !d->options.Q7GDW_BLOCKPOOL &&
                        cilFenceWaitNeeded(d, h.drawSync.engine, h.drawSync.value);
  if (d->fences.pendingMask || drawWait) flushDrawWaits(hwc);
  // Blit synchronisation off: only an active one writes its wait.
  if (h.blitSyncActive)
    __glQ7ExcSetBlitSync(hwc, 0, 0, &hwc->emit.cursor);
  else
    h.blitSyncEnabled = 0;
}

namespace {

[[gnu::noinline]] void trackBindingResources(GLContext* gc, HwContext* hwc) {
  HwHazardState& h = hwc->hazards;
  trackTextures(gc, hwc, kVertex, h.textureSlots[kVertex]);
  trackTextures(gc, hwc, kGeometry, h.textureSlots[kGeometry]);
  trackTextures(gc, hwc, kPixel, h.textureSlots[kPixel]);
  h.textureSlots[kVertex] = h.textureSlots[kGeometry] = h.textureSlots[kPixel] = 0;
  trackColourTargets(hwc, h.targets & 0xFF);
  if (h.targets & kHazardDepthTarget) trackDepthTarget(hwc);
  h.targets = 0;
}

// A vertex-side note waits unit 1 for a stage fence and settles both notes;
// a pixel note alone waits unit 3.
[[gnu::noinline]] void fenceStageNotes(HwContext* hwc) {
  HwHazardState& h = hwc->hazards;
  HwDevice* d = deviceOf(hwc);
  CilSyncRecord stage{0, kStageFenceEngine};
  const uint32_t unit = h.vertexFenceNote ? kUseVertex : kUsePixel;
  h.vertexFenceNote = h.pixelFenceNote = 0;
  cilEmitSyncFence(d, &stage, &hwc->emit.cursor);
  cilAddFenceDependency(d, &stage, unit);
}

}  // namespace

void __glQ7ExcTrackBindingHazards(GLContext* gc, HwContext* hwc) {
  HwHazardState& h = hwc->hazards;
  if (h.textureSlots[kVertex] | h.textureSlots[kGeometry] | h.textureSlots[kPixel] | h.targets)
    trackBindingResources(gc, hwc);
  if (h.vertexFenceNote || h.pixelFenceNote) fenceStageNotes(hwc);
  HwDevice* d = deviceOf(hwc);
  // Nothing pending: the flush would only clear the empty mask.
  if (d->fences.pendingMask) cilFlushPending(d, &hwc->emit.cursor);
  if (h.blitFencePending) __glQ7ExcEndBlitSync(hwc, &hwc->emit.cursor);
}

uint32_t __glQ7ExcSetBlitSync(HwContext* hwc, uint32_t enable, uint32_t force, uint32_t** cursor) {
  HwHazardState& h = hwc->hazards;
  HwDevice* d = deviceOf(hwc);
  h.blitSyncEnabled = enable & 0xFF;
  uint32_t status = 0;
  if (h.blitSyncEnabled) {
    status = enable;
    if (!h.blitSyncActive) {
      status = cilEmitFence(d, kBlitUnit, kBlitStartEngine, cursor);
      h.blitFencePending = 1;
    } else if (force) {
      status = cilEmitWaitIdle(d, cursor);
      h.blitFencePending = 1;
    }
    h.blitSyncActive = 1;
  } else if (h.blitSyncActive) {
    status = cilEmitWaitIdle(d, cursor);
    h.blitSyncActive = 0;
  }
  return status;
}

uint32_t __glQ7ExcEndBlitSync(HwContext* hwc, uint32_t** cursor) {
  HwHazardState& h = hwc->hazards;
  if (!h.blitFencePending) return 0;
  h.blitFencePending = 0;
  return cilEmitFence(deviceOf(hwc), kBlitUnit, kBlitEndEngine, cursor);
}
