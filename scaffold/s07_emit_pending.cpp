// The state emission, until it is built: nothing is staged, no command is
// opened, and a draw's packet has nowhere to go (the write cursor stays null).
#include "device/emit.h"

void __glQ7ExcEmitState(GLContext*, HwContext*) {}
void __glQ7ExcBeginCommand(HwContext*, uint32_t) {}
void __glQ7ExcEndCommand(HwContext*) {}
