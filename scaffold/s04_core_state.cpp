// Core GL state pieces that later code provides.
#include "driver/interop.h"

void __glEnableDesktopExtension(unsigned) {}
