// The steps around the draw sequence that come later: the per-draw shader
// set-up, the fixed-function current-value constants, stream-out capture,
// the target-ready flag and the per-draw counters. Each does
// nothing and writes nothing.
#include "device/draw_steps.h"
#include "device/hooks.h"
#include "device/immediate_capture.h"
#include "device/hwcontext.h"
#include "device/vertex_fetch.h"
#include "gl/context.h"
#include "hwlayer/draw_counters.h"

void __glQ7ExcPrepareStreamOutBuffers(GLContext*, HwContext*) {}
void __glQ7ExcReadBackStreamOut(GLContext*, HwContext*) {}
void __glQ7ExcFinishStreamOut(GLContext*, HwContext*) {}
void __glQ7ExcClearTargetReadyFlag(HwContext*) {}

// Until the fixed-function constants are built the current values of
// attributes without arrays are not copied anywhere.
void __glQ7ExcUpdateCurrentAttribConstants(GLContext*) {}

void cilBeginDrawCounters(HwDevice*, uint32_t, uint32_t, uint32_t**) {}
void cilEndDrawCounters(HwDevice*, uint32_t**) {}
void cilWriteBridgeCsv(HwDevice*) {}

// The capture pass of the immediate-mode split draw comes later: nothing is
// uploaded or captured. The stretch's count still reaches the capture draw,
// and the reset ends the primitive's capture.
void __glQ7ExcMarkImmediateBatch(GLContext*) {}
void __glQ7ExcUploadImmediateVertices(GLContext*, HwContext*) {}
void __glQ7ExcPrepareImmediateCapture(GLContext*, HwContext*, uint32_t) {}
void __glQ7ExcSetImmediateDrawParams(GLContext* gc, HwContext* hwc) {
  const GLDrawRecord& r = gc->draw.drawRecord;
  hwc->draw.drawCount = r.vertexCount > r.firstVertex ? r.vertexCount - r.firstVertex : 0;
  hwc->draw.instanceCount = 1;
}
void __glQ7ExcResetImmediateCapture(GLContext* gc) {
  HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
  if (!hwc) return;
  hwc->immediateCapture.count = 0;
  for (HwCaptureOutput& out : hwc->immediateCapture.outputs) out = {};
}
