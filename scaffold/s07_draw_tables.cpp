// The state of the bound shaders and index buffer, until the groups that
// own them are built: no geometry shader and no index buffer are bound.
#include "device/emit_groups.h"

bool __glQ7ExcGeometryShaderBound(const HwContext*) { return false; }
uint32_t __glQ7ExcIndexBufferSize(const HwContext*) { return 0; }
