// What the hardware layer writes into a state emission, until it is built:
// no address block is written and no counter snapshot is taken.
#include "hwlayer/emit_services.h"

uint32_t* cilEmitAddressBlock(HwDevice*, CmPatchLookupEntry*, uint32_t* cursor, uint32_t, uint32_t,
                              uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  return cursor;
}
uint32_t cilSampleCounters(HwDevice*, CilCounterSample*, uint32_t**) { return 0; }
