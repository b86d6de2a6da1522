// Per-context default resources, until they are built: none are made.
#include "driver/hwcontext.h"

void __glQ7ExcCreateDefaultResources(GLContext*, HwContext*) {}
void __glQ7ExcFreeDefaultResources(GLContext*, HwContext*) {}
