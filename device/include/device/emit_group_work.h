// Whether a group of the state emission has anything to do on this draw.
// Each group opens with its own test; the emission driver asks the same
// tests, so that a draw calls only the groups with work. The draw-state key,
// pixel-variant and vertex-variant groups have no test of their own: the
// driver skips them by the memo of what they read (emit_groups.h).
#pragma once

#include <cstring>

#include "device/hwcontext.h"
#include "gl/context.h"

// The key bits the output-merger group writes for (blend form reset, depth
// range, pixel control, output formats).
inline constexpr uint32_t kEmitKeyOutputMergerBits = 0x0F;

inline bool __glQ7ExcVertexInputGroupHasWork(const HwContext* hwc) {
  const EmitDirtyState& d = hwc->emit.dirty;
  return (d.vertexInputBits | d.vertexElementMask | d.vertexBufferMask | d.vertexOffsetMask |
          d.vertexStrideMask) != 0;
}

inline bool __glQ7ExcVertexStageGroupHasWork(const HwContext* hwc) {
  const EmitDirtyState& d = hwc->emit.dirty;
  return d.vertexStageBits || d.vertexConstantSlots || d.unitResourceMask || d.unitSamplerMask;
}

inline bool __glQ7ExcGeometryStageGroupHasWork(const HwContext* hwc) {
  return hwc->emit.dirty.geometryStageBits != 0;
}

inline bool __glQ7ExcPixelStageGroupHasWork(const HwContext* hwc) {
  const EmitDirtyState& d = hwc->emit.dirty;
  return d.pixelStageBits || d.pixelConstantSlots || d.unitResourceMask || d.unitSamplerMask;
}

// The stream-out words include the changes noted on the stream-out state.
inline bool __glQ7ExcStreamOutGroupHasWork(const HwContext* hwc) {
  return (hwc->emit.dirty.streamOutBits | hwc->streamOut.dirty) != 0;
}

// A draw the draw-surface hook may reduce takes the small scissor while the
// application's box is larger.
inline bool __glQ7ExcReducedScissorDue(const GLContext* gc, const HwContext* hwc) {
  const int32_t* box = gc->state.viewport.scissor;
  return hwc->raster.drawMayBeReduced && gc->state.enables.scissorTest &&
         !(box[2] <= 4 && box[3] <= 4);
}

inline bool __glQ7ExcRasterGroupHasWork(const GLContext* gc, const HwContext* hwc) {
  return hwc->emit.dirty.rasterBits != 0 || __glQ7ExcReducedScissorDue(gc, hwc);
}

inline bool __glQ7ExcOutputMergerGroupHasWork(const HwContext* hwc) {
  const EmitDirtyState& d = hwc->emit.dirty;
  const HwOutputMergerState& om = hwc->outputMerger;
  uint32_t om4, targets4;
  static_assert(sizeof d.outputMergerBits == 4 && sizeof d.targetBits == 4);
  memcpy(&om4, d.outputMergerBits, 4);
  memcpy(&targets4, d.targetBits, 4);
  return (om4 | targets4) != 0 || om.colorTargetFlagMask || om.depthFlagView ||
         (d.keyBits & kEmitKeyOutputMergerBits) != 0;
}

inline bool __glQ7ExcLinkageGroupHasWork(const HwContext* hwc) {
  const EmitDirtyState& d = hwc->emit.dirty;
  return (d.keyBits & (kGroupKeyScratch | kGroupKeyLinkage)) ||
         (d.vertexVariantBits & kGroupVertexVariantOutputControl);
}

// The group also clears the pixel-variant word.
inline bool __glQ7ExcPixelConstantsGroupHasWork(const HwContext* hwc) {
  return hwc->emit.dirty.pixelVariantBits != 0;
}

inline bool __glQ7ExcSpecialTextureGroupHasWork(const HwContext* hwc) {
  return hwc->emit.dirty.keyBits != 0;
}
