// Data uploads and shader-buffer addresses, until the buffers are built: an
// upload writes nothing and succeeds, and a shader buffer has no address
// packet to copy yet.
#include "hwlayer/context_state.h"
#include "hwlayer/upload.h"

uint32_t cilUploadData(HwDevice*, CilUploadRequest*, uint32_t**) { return 0; }
void cilEmitBufferAddress(HwDevice*, CilShaderBuffer*, uint32_t**) {}
