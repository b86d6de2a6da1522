// The stamp after a draw's commands are closed: the draw's record gets the
// value its engine's next fence carries, and the auxiliary read and write
// engines are fenced. Kept apart from the emission's hazard steps so that a
// program recording the draw steps can put its own in place.
#include "device/draw_hazards.h"
#include "device/draw_steps.h"
#include "device/hwcontext.h"
#include "hwlayer/fences.h"

void __glQ7ExcTrackDrawHazards(HwContext* hwc) {
  HwDevice* d = &hwc->head.device;
  cilStampFence(d, &hwc->hazards.drawSync, nullptr);
  cilEmitAuxEngineFences(d, nullptr);
}
