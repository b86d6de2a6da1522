// Address ranges, until the shader-code upload is built: no range packet is
// written.
#include "hwlayer/shader_buffers.h"

void cilEmitAddressRange(HwDevice*, MmMemoryFields*, uint32_t, uint32_t, uint32_t**) {}
