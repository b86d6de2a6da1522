// Buffer-object operations on a screen's buffer manager.
#pragma once

#include <cstdint>

#include "driver/dri_common.h"

// Imports a dma-buf descriptor as a buffer object; true and its handle on success.
bool __driImportBufferFromFd(DriScreen* screen, int fd, uint32_t width, uint32_t height,
                             uint32_t pitch, uint32_t bitsPerPixel, uint32_t pixelFormat,
                             uint32_t tiled, uint32_t* handle);
// Drops the reference that an import took on the object with this handle.
void __driReleaseBufferHandle(DriScreen* screen, uint32_t handle);
