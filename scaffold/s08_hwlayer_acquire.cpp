// View access preparation before a draw, until the hardware layer builds
// it: nothing needs preparing. Kept apart from the other surface operations
// so that a test can put a recording version in its place.
#include "hwlayer/target_slots.h"

uint32_t cilPrepareViewAccess(HwDevice*, const CilViewAccessRequest*, uint32_t**) { return 0; }
