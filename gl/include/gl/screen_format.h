// The screen's format callback as the framebuffer code calls it: the format
// row id (gl/pixel/include/pixel/tex_format.h) for an internal format.
#pragma once

#include <cstdint>

struct GLContext;

uint32_t __glScreenChooseTexFormat(GLContext* gc, uint32_t internalFormat, uint32_t generateMipmap,
                                   uint32_t type);
