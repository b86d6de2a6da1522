// What the hardware layer writes into a state emission, until it is built:
// no target slot holds an address and no counter snapshot is taken.
#include "hwlayer/emit_services.h"

void cilEmitSlotAddresses(HwDevice*, uint32_t, uint32_t**) {}
uint32_t cilSampleCounters(HwDevice*, CilCounterSample*, uint32_t**) { return 0; }
