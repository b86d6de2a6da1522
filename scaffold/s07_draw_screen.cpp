// Draw-emission tables an adapter links, until draw emission is built: one
// empty byte table and primitive emitters that are never called.
#include "driver/device.h"

struct CommandEmitterTable {
  void (*emitters[2][14])();
};

extern const uint8_t __glQ7ChipByteTable[] = {0};
extern const CommandEmitterTable __glQ7CommandEmitterTable = {};
