// The checks the texture image commands share: a full image specification,
// a region of an existing image, the compressed, multisample, buffer and
// paletted forms, the two read-back checks, the proxy protocol, the
// pixel-buffer range check of every transfer through a pixel pack or unpack
// buffer, and the screen's texture format chooser.
//
// Every check records at most one GL error (the first pending error of the
// context wins) and answers false after recording it; true means the caller
// may go on.
#pragma once

#include <cstdint>

struct GLContext;
struct GLTextureObject;
struct GLBufferObject;

bool __glCheckTexImage(GLContext* gc, uint32_t target, int32_t level, uint32_t internalFormat,
                       int32_t width, int32_t height, int32_t depth, int32_t border,
                       uint32_t format, uint32_t type);
bool __glCheckTexSubImage(GLContext* gc, GLTextureObject* texture, uint32_t face, int32_t level,
                          int32_t xoffset, int32_t yoffset, int32_t zoffset, int32_t width,
                          int32_t height, int32_t depth, uint32_t format, uint32_t type);
bool __glCheckCompressedFormat(GLContext* gc, uint32_t internalFormat, int32_t border, bool proxy);
bool __glCheckTexImageMultisample(GLContext* gc, uint32_t target, uint32_t internalFormat,
                                  int32_t width, int32_t height, int32_t depth, int32_t samples);
bool __glCheckTexBufferFormat(GLContext* gc, uint32_t target, uint32_t internalFormat,
                              uint32_t* components, uint32_t* componentBytes);
bool __glCheckPalettedTexImage(GLContext* gc, int32_t level, int32_t width, int32_t height,
                               int32_t border);
bool __glCheckGetTexImageFormatType(GLContext* gc, uint32_t format, uint32_t type);
bool __glCheckGetTexImageFormat(GLContext* gc, uint32_t format, uint32_t internalFormat);

// The proxy protocol: the caller saves gc->errorCode before running a
// check on a proxy target; after a failed check it calls
// __glProxyCheckFailed, which clears the error the check recorded unless
// one was pending before (the level reset is the caller's).
bool __glIsProxyTextureTarget(uint32_t target);
void __glProxyCheckFailed(GLContext* gc, uint32_t errorBefore);

// The bound pixel pack (or unpack) buffer object; null when 0 is bound.
GLBufferObject* __glPixelBufferFor(GLContext* gc, bool pack);
// False after recording GL_INVALID_OPERATION when [offset, offset + bytes)
// is not inside the buffer; bytes < 0 means the layout did not fit.
bool __glCheckPixelBufferRange(GLContext* gc, bool pack, const GLBufferObject* buffer,
                               uintptr_t offset, int64_t bytes);
// Bytes a client image spans under the pack (or unpack) pixel-store state;
// -1 when it does not fit. May reset the context's pixel pipeline.
int64_t __glClientImageExtent(GLContext* gc, bool pack, int32_t width, int32_t height,
                              int32_t depth, uint32_t format, uint32_t type);

// The screen's format callback: the GLTexFormat row id for an internal
// format, the generate-mipmap flag and a pixel type (0 from the image
// commands). Compressed formats reach their block rows only while
// generateMipmap is 0.
uint32_t __glScreenChooseTexFormat(GLContext* gc, uint32_t internalFormat,
                                   uint32_t generateMipmap, uint32_t type);
