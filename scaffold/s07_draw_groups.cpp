// The register groups of the state emission, until they are built: each
// clears the dirty words it owns and writes nothing.
#include "device/emit_groups.h"

#include "device/hwcontext.h"
#include "device/output_merger.h"

namespace {
EmitDirtyState& dirtyOf(HwContext* hwc) { return hwc->emit.dirty; }
}  // namespace

void __glQ7ExcEmitVertexStageGroup(GLContext*, HwContext* hwc) {
  dirtyOf(hwc).vertexStageBits = dirtyOf(hwc).vertexConstantSlots = 0;
}
void __glQ7ExcEmitGeometryStageGroup(GLContext*, HwContext* hwc) {
  dirtyOf(hwc).geometryStageBits = dirtyOf(hwc).geometryConstantSlots = 0;
}
void __glQ7ExcEmitRasterGroup(GLContext*, HwContext* hwc) { dirtyOf(hwc).rasterBits = 0; }
void __glQ7ExcEmitPixelStageGroup(GLContext*, HwContext* hwc) {
  dirtyOf(hwc).pixelStageBits = dirtyOf(hwc).pixelConstantSlots = 0;
}
void __glQ7ExcEmitStateKeyGroup(GLContext*, HwContext*) {}
void __glQ7ExcEmitPixelVariantGroup(GLContext*, HwContext*) {}
void __glQ7ExcEmitLinkageGroup(GLContext*, HwContext*) {}
void __glQ7ExcEmitPixelConstantsGroup(GLContext*, HwContext* hwc) {
  dirtyOf(hwc).pixelVariantBits = 0;
}
void __glQ7ExcEmitVertexVariantGroup(GLContext*, HwContext* hwc) {
  dirtyOf(hwc).vertexVariantBits = 0;
}
void __glQ7ExcEmitSpecialTextureGroup(GLContext*, HwContext*) {}

// The depth, stencil and render-target emitters the output-merger group runs.
void __glQ7ExcEmitDepthFunc(GLContext*, HwContext*, EmitDirtyState*) {}
void __glQ7ExcEmitStencilState(GLContext*, HwContext*, EmitDirtyState*) {}
void __glQ7ExcEmitDepthBounds(GLContext*, HwContext*, EmitDirtyState*) {}
void __glQ7ExcEmitColorTargets(GLContext*, HwContext*, EmitDirtyState*) {}
void __glQ7ExcEmitDepthTarget(GLContext*, HwContext*, EmitDirtyState*) {}
void __glQ7ExcEmitStencilTarget(GLContext*, HwContext*, EmitDirtyState*) {}
void __glQ7ExcEmitWrittenTargets(GLContext*, HwContext*, EmitDirtyState*) {}
void __glQ7ExcEmitDestinationReads(GLContext*, HwContext*, EmitDirtyState*) {}
