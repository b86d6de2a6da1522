// The hardware context behind a GL context comes later: its creation hook
// answers success without building anything.
#include "driver/device.h"

uint32_t __glQ7ExcCreateContext(GLContext*) { return 1; }
