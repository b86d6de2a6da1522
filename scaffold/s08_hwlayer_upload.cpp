// Data uploads, until the upload paths are built: an upload writes nothing
// and succeeds.
#include "hwlayer/upload.h"

uint32_t cilUploadData(HwDevice*, CilUploadRequest*, uint32_t**) { return 0; }
