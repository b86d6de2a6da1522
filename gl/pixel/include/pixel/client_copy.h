// Client image copies without a pipeline: the size of a tightly packed copy,
// the copy in under the unpack pixel-store state and the copy out under the
// pack state (the defaults while a display list executes). The caller owns
// both buffers.
#pragma once

#include <cstddef>
#include <cstdint>

struct GLContext;

// Bytes of the packed copy. 0 when a size is not positive or the type has no
// size, and also 0 when the size does not fit an object: then *tooLarge (when
// given) is set, and the caller reports GL_OUT_OF_MEMORY or GL_INVALID_VALUE.
size_t __glImageSize(int32_t width, int32_t height, uint32_t format, uint32_t type,
                     bool* tooLarge = nullptr);
size_t __glImageSize3D(int32_t width, int32_t height, int32_t depth, uint32_t format,
                       uint32_t type, bool* tooLarge = nullptr);

// Copies a client image into a packed copy of __glImageSize3D bytes. Nothing
// is read or written when that size is 0 or the client layout does not fit.
void __glUnpackImage3D(GLContext* gc, int32_t width, int32_t height, int32_t depth,
                       uint32_t format, uint32_t type, const void* src, void* dst);
void __glUnpackImage(GLContext* gc, int32_t width, int32_t height, uint32_t format, uint32_t type,
                     const void* src, void* dst);
// Copies a packed two-dimensional image out to client memory; client bits
// of a GL_BITMAP row outside the image keep their values.
void __glPackImage(GLContext* gc, int32_t width, int32_t height, uint32_t format, uint32_t type,
                   const void* src, void* dst);
