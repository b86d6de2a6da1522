// The pixel-buffer transfers: while a pixel-unpack or pixel-pack buffer is
// bound, the pixel path puts these into slots 7 and 8 of the hardware set;
// they take the same arguments as the defaults they replace.
#pragma once

#include <cstdint>

struct GLContext;

uint32_t __glQ7ExcDrawPixelsFromBuffer(GLContext* gc, int32_t width, int32_t height, uint32_t format,
                                       uint32_t type, const void* pixels);
uint32_t __glQ7ExcReadPixelsToBuffer(GLContext* gc, int32_t x, int32_t y, int32_t width,
                                     int32_t height, uint32_t format, uint32_t type, void* pixels);
