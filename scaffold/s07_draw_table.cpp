// The immediate-mode split draw comes later: its slot draws nothing.
#include "device_gen/device_slot_functions.h"

uint32_t __glQ7ExcDrawImmediate(GLContext*, uint32_t) { return 0; }
