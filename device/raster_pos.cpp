// The raster-position pass (slots 28 and 29): the raster-position vertex goes
// once through the hardware vertex stage as a single captured point, then
// the software set is current so that its slot 11 finishes the position from
// the captured vertex; slot 29 makes the hardware set current again.
#include "device/draw.h"
#include "device/draw_steps.h"
#include "device/emit.h"
#include "device/hwcontext.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "platform/cm.h"

uint32_t __glQ7ExcBeginRasterPos(GLContext* gc) {
  HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
  if (!hwc) return 0;
  hwc->draw.hwDrawing = 0;
  __glQ7ExcValidateVertexProgram(gc, hwc);
  __glQ7ExcSetupVertexFetch(gc, hwc);
  __glQ7ExcValidateShaderStages(gc, hwc);
  __glQ7ExcPrepareStreamOutBuffers(gc, hwc);
  // One point, not instanced.
  hwc->draw.drawCount = 1;
  hwc->draw.instanceCount = 1;
  __glQ7ExcEmitState(gc, hwc);
  __glQ7ExcEmitDrawPoints(gc);
  __glQ7ExcEndCommand(hwc);
  if (hwc->head.commandManager) cmMarkCommandOffset(hwc->head.commandManager);
  __glQ7ExcTrackDrawHazards(hwc);
  __glQ7ExcReadBackStreamOut(gc, hwc);
  gc->deviceFunctions = gc->swDeviceFunctions.slots;
  return 0;
}

uint32_t __glQ7ExcEndRasterPos(GLContext* gc) {
  gc->deviceFunctions = gc->deviceTable.slots;
  HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
  if (!hwc) return 0;
  hwc->draw.hwDrawing = 1;
  __glQ7ExcFinishStreamOut(gc, hwc);
  return 0;
}
