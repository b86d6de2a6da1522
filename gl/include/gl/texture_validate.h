// The checks the texture image commands run before they change anything,
// the proxy protocol, the range checks of pixel-buffer transfers and the
// screen's texture format chooser.
//
// Every check records at most one GL error (first error wins) and answers
// false after recording it; true means the command may go on. The false
// answers without an error are named with each check.
#pragma once

#include <cstdint>

struct GLContext;
struct GLTextureObject;
struct GLBufferObject;

// ---- image checks ----

// A whole-image definition. target as the application named it (proxies
// included); internalFormat after the generic compressed resolution
// (TexImage, CopyTexImage) or as given (compressed commands); height and
// depth 2 x border + 1 where the target lacks the dimension; the compressed
// commands pass format GL_RGBA with type GL_FLOAT or GL_UNSIGNED_BYTE.
// False without an error for an empty image (a size of 0).
bool __glCheckTexImage(GLContext* gc, uint32_t target, int32_t level, uint32_t internalFormat,
                       int32_t width, int32_t height, int32_t depth, int32_t border,
                       uint32_t format, uint32_t type);

// A region of the image at face and level of texture (array textures: face
// 0, the layers are addressed by yoffset / zoffset). False without an error
// for an empty region. Dimensions the target does not have are checked as
// [0, 1) without the border, so 1D and 2D updates pass offset 0 and size 1
// there.
bool __glCheckTexSubImage(GLContext* gc, GLTextureObject* texture, uint32_t face, int32_t level,
                          int32_t xoffset, int32_t yoffset, int32_t zoffset, int32_t width,
                          int32_t height, int32_t depth, uint32_t format, uint32_t type);

// ES 2.0's rules for client texels: the pixel format and type must be a
// pair its table allows (with the pairs of the ES 2 extensions enabled),
// and the image's internal format must be that format. True for every other
// context (an ES 3 one among them); false after recording
// GL_INVALID_OPERATION.
bool __glCheckES2TexelFormat(GLContext* gc, uint32_t internalFormat, uint32_t format, uint32_t type);

// The internal format of a compressed command (DXT, sRGB DXT, paletted,
// LATC, RGTC, ETC1 where enabled) with a border of 0. A proxy request
// answers false without an error.
bool __glCheckCompressedFormat(GLContext* gc, uint32_t internalFormat, int32_t border, bool proxy);

// glTexImage2DMultisample and glTexImage3DMultisample (depth is read for the
// multisample array targets only).
bool __glCheckTexImageMultisample(GLContext* gc, uint32_t target, uint32_t internalFormat,
                                  int32_t width, int32_t height, int32_t depth, int32_t samples);

// glTexBuffer's target and internal format; on success the texel's
// component count and bytes per component.
bool __glCheckTexBufferFormat(GLContext* gc, uint32_t target, uint32_t internalFormat,
                              uint32_t* components, uint32_t* componentBytes);

// A paletted image: level 0 or below (-n names levels 0 to n), border 0,
// sizes not negative.
bool __glCheckPalettedTexImage(GLContext* gc, int32_t level, int32_t width, int32_t height,
                               int32_t border);

// glGetTexImage: the pixel format and type of the read-back, and the pixel
// format against the image's internal format.
bool __glCheckGetTexImageFormatType(GLContext* gc, uint32_t format, uint32_t type);
bool __glCheckGetTexImageFormat(GLContext* gc, uint32_t format, uint32_t internalFormat);

// ---- the proxy protocol ----
//
// A command on a proxy target: set the proxy object's faceCount, save
// gc->errorCode, run the checks. When a check fails:
//   __glProxyTexImageFailed(gc, proxy, level, saved);
// which empties the proxy's level record and leaves the context's error as
// it was before the checks (no error, or the one already pending). When the
// checks pass, define the level with __glSetupTexImage(..., noStorage true)
// and stop: no pixels are read and no device hook runs.

// GL_PROXY_TEXTURE_1D .. the cube-map-array and multisample proxies.
bool __glIsProxyTextureTarget(uint32_t target);
// The error half: clears the error a failed check recorded unless one was
// pending before it (errorBefore, the saved gc->errorCode).
void __glProxyCheckFailed(GLContext* gc, uint32_t errorBefore);
// The record half: level of face 0 becomes all zero with requestedFormat
// GL_RGBA and the null format row. A level outside the image table is left.
void __glResetProxyTexLevel(GLTextureObject* proxy, int32_t level);
// Both halves.
void __glProxyTexImageFailed(GLContext* gc, GLTextureObject* proxy, int32_t level,
                             uint32_t errorBefore);

// ---- pixel-buffer ranges ----
//
// Every texture transfer that reads from a bound pixel-unpack buffer or
// writes into a bound pixel-pack buffer first checks the bytes it touches:
//   GLBufferObject* b = __glPixelBufferFor(gc, pack);
//   if (b && !__glCheckPixelBufferRange(gc, pack, b, uintptr_t(pixels),
//            __glClientImageExtent(gc, pack, w, h, d, format, type))) return;
// Compressed data passes imageSize as the byte count.

// The buffer bound to the pixel pack (pack) or unpack binding; null when 0 is
// bound or the name has no object.
GLBufferObject* __glPixelBufferFor(GLContext* gc, bool pack);
// Bytes a client image of the sizes, format and type spans from its address
// under the pack or unpack pixel-store state; -1 when the layout does not
// fit 64 bits or the format and type have no layout. Resets the context's
// pixel pipeline. An image of depth 1 is taken as two-dimensional: a
// three-dimensional transfer of one image, which still skips images, needs
// the extent of its own layout.
int64_t __glClientImageExtent(GLContext* gc, bool pack, int32_t width, int32_t height,
                              int32_t depth, uint32_t format, uint32_t type);
// [offset, offset + bytes) inside buffer: true. Otherwise (bytes < 0 too)
// records GL_INVALID_OPERATION and answers false. A null buffer answers true.
bool __glCheckPixelBufferRange(GLContext* gc, bool pack, const GLBufferObject* buffer,
                               uintptr_t offset, int64_t bytes);

// ---- the screen's texture format chooser ----

// The GLTexFormat row id an internal format is stored in (textures,
// renderbuffers, EGL images). Block-compressed formats take their block rows
// only while generateMipmap (its low byte) is 0, else an uncompressed row;
// paletted formats take the row of their expanded form; an unknown value
// takes GL_RGBA8's row. type does not change the answer.
uint32_t __glScreenChooseTexFormat(GLContext* gc, uint32_t internalFormat, uint32_t generateMipmap,
                                   uint32_t type);

// ---- table sizes, for their count tests ----

// Internal formats the chooser names.
uint32_t __glTexFormatChoiceCount();
// Internal formats the image rule table names, those the multisample check
// names, and the buffer texture layouts.
uint32_t __glTexImageFormatRuleCount();
uint32_t __glTexMultisampleFormatCount();
uint32_t __glTexBufferFormatCount();
