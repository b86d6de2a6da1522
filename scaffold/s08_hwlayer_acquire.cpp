// Target and sampled-view preparation before a draw, until the hardware
// layer builds it: nothing needs preparing, no target asks for descriptor
// bits and no sampled view needs work. Kept apart from the other surface
// operations so that a test can put recording versions in their place.
#include "hwlayer/target_slots.h"

uint32_t cilAcquireColorTargets(HwDevice*, HwResourceView* const*, uint32_t, uint32_t*, uint32_t*,
                                uint32_t**) {
  return 0;
}
uint32_t cilAcquireDepthTarget(HwDevice*, HwResourceView*, uint32_t, uint32_t*, uint32_t*,
                               uint32_t**) {
  return 0;
}
void cilClassifySampledView(HwDevice*, HwResourceView*, CilSampledViewState* out) { *out = {}; }
