// What the hardware layer writes into a state emission, until it is built:
// no counter snapshot is taken.
#include "hwlayer/emit_services.h"

uint32_t cilSampleCounters(HwDevice*, CilCounterSample*, uint32_t**) { return 0; }
