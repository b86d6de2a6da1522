// The steps around the draw sequence that come later: the per-draw shader
// set-up, the fixed-function current-value constants, stream-out capture,
// the target-ready flag and the per-draw counters. Each does
// nothing and writes nothing.
#include "device/draw_steps.h"
#include "device/hooks.h"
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

