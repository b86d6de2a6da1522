// Checks of the texture image commands: a full image specification, a
// region of an existing image, the compressed formats, the read-back format
// and type, the pixel-buffer range of a transfer, and the screen's choice of
// a texture format row for an internal format. Each failed check records
// its GL error (first error wins) and answers false.
#pragma once

#include <cstdint>

struct GLBufferObject;
struct GLContext;
struct GLTextureObject;

// A full image specification of target at level. Dimensions the target does
// not have are passed as 2 x border + 1. False without an error for an empty
// image.
bool __glCheckTexImage(GLContext* gc, uint32_t target, int32_t level, uint32_t internalFormat,
                       int32_t width, int32_t height, int32_t depth, int32_t border,
                       uint32_t format, uint32_t type);
// A region of the existing image at face and level; false without an error
// for an empty region.
bool __glCheckTexSubImage(GLContext* gc, GLTextureObject* texture, uint32_t face, int32_t level,
                          int32_t xoffset, int32_t yoffset, int32_t zoffset, int32_t width,
                          int32_t height, int32_t depth, uint32_t format, uint32_t type);
// A compressed internal format with its border; a proxy request records no
// error.
bool __glCheckCompressedFormat(GLContext* gc, uint32_t internalFormat, int32_t border, bool proxy);
// The format and type of a texture image read-back, and the format against
// the image's internal format.
bool __glCheckGetTexImageFormatType(GLContext* gc, uint32_t format, uint32_t type);
bool __glCheckGetTexImageFormat(GLContext* gc, uint32_t format, uint32_t internalFormat);

// The bound pixel pack (or unpack) buffer object; null when 0 is bound.
GLBufferObject* __glPixelBufferFor(GLContext* gc, bool pack);
// Whether [offset, offset + bytes) lies inside the buffer (bytes < 0: the
// layout did not fit); otherwise GL_INVALID_OPERATION and false.
bool __glCheckPixelBufferRange(GLContext* gc, bool pack, const GLBufferObject* buffer,
                               uintptr_t offset, int64_t bytes);

// The texture format row id for an internal format (with the generate-mipmap
// flag and the pixel type of the data).
uint32_t __glScreenChooseTexFormat(GLContext* gc, uint32_t internalFormat, uint32_t generateMipmap,
                                   uint32_t type);
