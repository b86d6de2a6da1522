// The stage resource tables and the state of the bound shaders and index
// buffer, until the groups that own them are built: no table is written, no
// geometry shader and no index buffer are bound.
#include "device/emit_groups.h"

void __glQ7ExcEmitStageResourceTable(GLContext*, HwContext*, EmitDirtyState*, uint32_t, uint32_t) {}
void __glQ7ExcEmitPixelResourceTable(GLContext*, HwContext*, EmitDirtyState*, uint32_t) {}
bool __glQ7ExcGeometryShaderBound(const HwContext*) { return false; }
uint32_t __glQ7ExcIndexBufferSize(const HwContext*) { return 0; }
