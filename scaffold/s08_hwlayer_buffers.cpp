// Shader-buffer addresses, until the shader buffers are built: a buffer has
// no address packet to copy yet.
#include "hwlayer/context_state.h"

void cilEmitBufferAddress(HwDevice*, CilShaderBuffer*, uint32_t**) {}
