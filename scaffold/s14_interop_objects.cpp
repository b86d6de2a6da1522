// What the interop queries ask of GL objects, until the object records are
// built: no object carries hardware storage, so every query finds nothing.
#include "gl/objects.h"

uint32_t __glDescribeRenderbufferForInterop(void*, uint64_t*) { return 0; }
uint32_t __glDescribeTextureForInterop(void*, uint32_t, uint32_t, InteropTextureDesc*) { return 0; }
