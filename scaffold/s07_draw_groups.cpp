// The register groups of the state emission, until they are built: each
// clears the dirty words it owns and writes nothing.
#include "device/emit_groups.h"

#include "device/hwcontext.h"

namespace {
EmitDirtyState& dirtyOf(HwContext* hwc) { return hwc->emit.dirty; }
}  // namespace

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

