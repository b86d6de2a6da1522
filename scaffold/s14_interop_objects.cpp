// What the interop queries ask of GL objects, until the object records are
// built: no object carries hardware storage, so every query finds nothing.
#include "gl/objects.h"

uint32_t __glDescribeRenderbufferForInterop(void*, uint64_t*) { return 0; }
