// The checks the texture image commands share before they define an image,
// and the screen's choice of a texture format row for an internal format.
// Each check records at most one GL error and answers false after it.
#pragma once

#include <cstdint>

struct GLContext;

// A full image specification (sizes, border, level, internal format against
// the pixel format and type). False without an error for an empty image.
bool __glCheckTexImage(GLContext* gc, uint32_t target, int32_t level, uint32_t internalFormat,
                       int32_t width, int32_t height, int32_t depth, int32_t border,
                       uint32_t format, uint32_t type);
// An internal format the compressed commands accept, with border 0; a proxy
// request records nothing.
bool __glCheckCompressedFormat(GLContext* gc, uint32_t internalFormat, int32_t border, bool proxy);
// Sizes, sample count and internal format of a multisample image.
bool __glCheckTexImageMultisample(GLContext* gc, uint32_t target, uint32_t internalFormat,
                                  int32_t width, int32_t height, int32_t depth, int32_t samples);
// The target and internal format of glTexBuffer, with the format's component
// count and bytes per component.
bool __glCheckTexBufferFormat(GLContext* gc, uint32_t target, uint32_t internalFormat,
                              uint32_t* components, uint32_t* componentBytes);
// After a failed check on a proxy target (the caller saved gc->errorCode
// before it): the error the check recorded goes unless one was pending.
void __glProxyCheckFailed(GLContext* gc, uint32_t errorBefore);

// The screen's format callback: the GLTexFormat row id of an internal format
// (textures, renderbuffers, EGL images); block-compressed formats reach
// their block rows only while generateMipmap is 0.
uint32_t __glScreenChooseTexFormat(GLContext* gc, uint32_t internalFormat,
                                   uint32_t generateMipmap, uint32_t type);
