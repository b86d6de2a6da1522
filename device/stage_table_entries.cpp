// The re-emission's entries to the stages' resource tables, in an object of
// their own so that a test program of the emission can link recording
// versions in their place; the stage groups call the writer directly.
#include "device/emit_groups.h"
#include "device/stage_groups.h"
#include "hwlayer/context_state.h"

void __glQ7ExcEmitStageResourceTable(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty,
                                     uint32_t all, uint32_t stage) {
  if (stage == kProgramTypeVertex || stage == kProgramTypeGeometry)
    __glQ7ExcWriteResourceTable(gc, hwc, dirty, all, stage);
}

void __glQ7ExcEmitPixelResourceTable(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty,
                                     uint32_t all) {
  __glQ7ExcWriteResourceTable(gc, hwc, dirty, all, kProgramTypePixel);
}
