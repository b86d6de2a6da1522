// The texture format table: one constant row for every internal layout in
// which texture images, renderbuffers and drawable buffers are stored,
// indexed by format id. Rows are shared read-only by every context and thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/tex_fetch.h"

// Channel order of the mask and size arrays; the type array has no entry
// for the shared exponent.
enum GLTexChannel : uint32_t {
  kGLTexRed,
  kGLTexGreen,
  kGLTexBlue,
  kGLTexAlpha,
  kGLTexDepth,
  kGLTexStencil,
  kGLTexLuminance,
  kGLTexIntensity,
  kGLTexSharedExponent,
};
inline constexpr uint32_t kGLTexChannels = 9;
inline constexpr uint32_t kGLTexTypedChannels = 8;

// Fetch slots: images with a one-texel border take the border variants,
// GL_TEXTURE_3D images the 3D ones.
enum GLTexFetchSlot : uint32_t {
  kGLTexFetch2D,
  kGLTexFetch2DBorder,
  kGLTexFetch3D,
  kGLTexFetch3DBorder,
};

// One row. Masks give a channel's bits within one texel word (0 when the
// channel is absent, and in compressed rows); sizes are in bits (nominal in
// compressed rows); types are GL_UNSIGNED_NORMALIZED, GL_SIGNED_NORMALIZED,
// GL_UNSIGNED_INT, GL_INT or GL_FLOAT, 0 for an absent channel.
struct GLTexFormat {
  uint32_t id;          // the row's own index
  uint32_t compressed;  // 1 for block-compressed layouts
  uint32_t mask[kGLTexChannels];
  uint32_t bits[kGLTexChannels];
  uint32_t type[kGLTexTypedChannels];
  uint32_t bitsPerTexel;  // per 4x4 block for compressed rows
  uint32_t glFormat;      // GL pixel format of the storage (0xBFFFF: integer intensity)
  uint32_t glType;        // GL pixel type of the storage, or an internal type code
  uint32_t elementBytes;  // size of one element of glType on the storage side
  GLTexelFetch fetch[4];  // by GLTexFetchSlot; empty slots are null
};
static_assert(offsetof(GLTexFormat, compressed) == 4);
static_assert(offsetof(GLTexFormat, mask) == 8);
static_assert(offsetof(GLTexFormat, bits) == 44);
static_assert(offsetof(GLTexFormat, type) == 80);
static_assert(offsetof(GLTexFormat, bitsPerTexel) == 112);
static_assert(offsetof(GLTexFormat, glFormat) == 116);
static_assert(offsetof(GLTexFormat, glType) == 120);
static_assert(offsetof(GLTexFormat, elementBytes) == 124);
static_assert(offsetof(GLTexFormat, fetch) == 128);
static_assert(sizeof(GLTexFormat) == 160);

inline constexpr uint32_t kGLTexFormatCount = 119;

// The record of an image whose storage could not be allocated: every field 0.
extern const GLTexFormat __glNullTexFormat;

// The row of a format id; null for an id of kGLTexFormatCount or more.
const GLTexFormat* __glTexFormatRow(uint32_t id);
