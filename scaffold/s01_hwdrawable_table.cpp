// The hardware side of the window-system buffers comes later: the device-table
// slots that rebind or revalidate the draw and read buffers do nothing.
#include "driver/device_table.h"

void __glQ7ExcDrawableResized(GLContext*) {}
void __glQ7ExcRebindFramebuffers(GLContext*) {}
void __glQ7ExcDrawableChanged(GLContext*) {}
void __glQ7ExcBindDrawFramebuffer(GLContext*) {}
void __glQ7ExcBindReadFramebuffer(GLContext*) {}
