// The steps around the draw sequence that come later: the per-draw counters.
// Each does nothing and writes nothing.
#include "device/draw_steps.h"
#include "device/hooks.h"
#include "device/hwcontext.h"
#include "device/vertex_fetch.h"
#include "gl/context.h"
#include "hwlayer/draw_counters.h"

void cilBeginDrawCounters(HwDevice*, uint32_t, uint32_t, uint32_t**) {}
void cilEndDrawCounters(HwDevice*, uint32_t**) {}
void cilWriteBridgeCsv(HwDevice*) {}
