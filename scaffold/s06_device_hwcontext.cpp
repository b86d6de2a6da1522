// Device-layer parts of a hardware context, until the device layer is built:
// no query records are kept.
#include "driver/hwcontext.h"

void __glQ7ExcInitQueryState(HwContext*) {}
void __glQ7ExcFreeQueryState(HwContext*) {}
