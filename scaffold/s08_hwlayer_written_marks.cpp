// What a written resource's bindings owe the next draw, until the target
// state bits are built: nothing is marked.
#include "hwlayer/resource_bind.h"

void cilMarkResourceWritten(HwDevice*, CilResource*) {}
