// Draw-emission tables an adapter links, until draw emission is built: one
// empty byte table.
#include "driver/device.h"

extern const uint8_t __glQ7ChipByteTable[] = {0};
