// Element sizes and classes of pixel formats and types, as constexpr tables:
// components per group, stored channels, bytes per element, and the integer
// formats and float types.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <iterator>

#ifndef GL_HALF_FLOAT_OES
#define GL_HALF_FLOAT_OES 0x8D61
#endif

// Internal type and format codes that stand in the type and format fields
// besides the GL enums.
inline constexpr uint32_t kGLTypeLuminance4Alpha4 = 0x1FFFF;
inline constexpr uint32_t kGLType24In32Low = 0x2FFFF;
inline constexpr uint32_t kGLTypeStencil32 = 0x3FFFF;
inline constexpr uint32_t kGLType24In32High = 0x4FFFF;
inline constexpr uint32_t kGLTypeDepth24Stencil8 = 0x5FFFF;
inline constexpr uint32_t kGLTypeBlockFirst = 0x1FFFFF;  // DXT1
inline constexpr uint32_t kGLTypeBlockLast = 0xCFFFFF;   // RGBlockSigned
inline constexpr uint32_t kGLFormatIntensityInteger = 0xBFFFF;

constexpr bool __glIsBlockPixelType(uint32_t type) {
  return type >= kGLTypeBlockFirst && type <= kGLTypeBlockLast;
}

namespace pixel_sizes {

// One row per type that has a size. packed: one component per element
// group whatever the format; channels: the channels stored per pixel by the
// type alone (0: counted by the format).
struct TypeRow {
  uint32_t type;
  uint8_t bytes;
  bool packed;
  bool isFloat;
  uint8_t channels;
};

inline constexpr TypeRow kTypes[] = {
    {GL_BYTE, 1, false, false, 0},
    {GL_UNSIGNED_BYTE, 1, false, false, 0},
    {GL_BITMAP, 1, false, false, 0},
    {GL_SHORT, 2, false, false, 0},
    {GL_UNSIGNED_SHORT, 2, false, false, 0},
    {GL_HALF_FLOAT, 2, false, true, 0},
    {GL_HALF_FLOAT_OES, 2, false, true, 0},
    {GL_INT, 4, false, false, 0},
    {GL_UNSIGNED_INT, 4, false, false, 0},
    {GL_FLOAT, 4, false, true, 0},
    {GL_UNSIGNED_BYTE_3_3_2, 1, true, false, 3},
    {GL_UNSIGNED_BYTE_2_3_3_REV, 1, true, false, 3},
    {GL_UNSIGNED_SHORT_5_6_5, 2, true, false, 3},
    {GL_UNSIGNED_SHORT_5_6_5_REV, 2, true, false, 3},
    {GL_UNSIGNED_SHORT_4_4_4_4, 2, true, false, 4},
    {GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, true, false, 4},
    {GL_UNSIGNED_SHORT_5_5_5_1, 2, true, false, 4},
    {GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, true, false, 4},
    {GL_UNSIGNED_INT_8_8_8_8, 4, true, false, 4},
    {GL_UNSIGNED_INT_8_8_8_8_REV, 4, true, false, 4},
    {GL_UNSIGNED_INT_10_10_10_2, 4, true, false, 4},
    {GL_UNSIGNED_INT_2_10_10_10_REV, 4, true, false, 4},
    {GL_UNSIGNED_INT_24_8, 4, true, false, 2},
    {GL_UNSIGNED_INT_10F_11F_11F_REV, 4, true, true, 4},
    {GL_UNSIGNED_INT_5_9_9_9_REV, 4, true, true, 4},
    {GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8, true, false, 0},
    {kGLTypeLuminance4Alpha4, 1, true, false, 2},
    {kGLType24In32Low, 4, true, false, 0},
    {kGLTypeStencil32, 4, true, false, 0},
    {kGLType24In32High, 4, true, false, 0},
    {kGLTypeDepth24Stencil8, 4, true, false, 2},
    // Block layouts: one element is one 4x4 block.
    {0x1FFFFF, 8, true, false, 3},   // DXT1
    {0x2FFFFF, 8, true, false, 4},   // DXT1A
    {0x3FFFFF, 16, true, false, 4},  // DXT3
    {0x4FFFFF, 16, true, false, 4},  // DXT5
    {0x5FFFFF, 8, true, false, 1},   // LBlock
    {0x6FFFFF, 8, true, false, 1},   // LBlockSigned
    {0x7FFFFF, 16, true, false, 2},  // LABlock
    {0x8FFFFF, 16, true, false, 2},  // LABlockSigned
    {0x9FFFFF, 8, true, false, 1},   // RBlock
    {0xAFFFFF, 8, true, false, 1},   // RBlockSigned
    {0xBFFFFF, 16, true, false, 2},  // RGBlock
    {0xCFFFFF, 16, true, false, 2},  // RGBlockSigned
};

struct FormatRow {
  uint32_t format;
  uint8_t components;
  bool integer;
};

// Formats of more than one component, and the one-component integer
// formats; every other format has one component and is not integer.
inline constexpr FormatRow kFormats[] = {
    {GL_RGB, 3, false},
    {GL_BGR, 3, false},
    {GL_RGB_INTEGER, 3, true},
    {GL_BGR_INTEGER, 3, true},
    {GL_RGBA, 4, false},
    {GL_ABGR_EXT, 4, false},
    {GL_BGRA, 4, false},
    {GL_RGBA_INTEGER, 4, true},
    {GL_BGRA_INTEGER, 4, true},
    {GL_LUMINANCE_ALPHA, 2, false},
    {GL_RG, 2, false},
    {GL_RG_INTEGER, 2, true},
    {GL_LUMINANCE_ALPHA_INTEGER_EXT, 2, true},
    {GL_RED_INTEGER, 1, true},
    {GL_GREEN_INTEGER, 1, true},
    {GL_BLUE_INTEGER, 1, true},
    {GL_ALPHA_INTEGER, 1, true},
    {GL_LUMINANCE_INTEGER_EXT, 1, true},
    {kGLFormatIntensityInteger, 1, true},
};

// Lookups by row index (-1 when the table has no row), which stay constant
// expressions in every build.
constexpr int typeIndex(uint32_t type) {
  for (int i = 0; i < int(std::size(kTypes)); ++i)
    if (kTypes[i].type == type) return i;
  return -1;
}

constexpr int formatIndex(uint32_t format) {
  for (int i = 0; i < int(std::size(kFormats)); ++i)
    if (kFormats[i].format == format) return i;
  return -1;
}

}  // namespace pixel_sizes

// Components per element group: 1 for packed types and internal type codes,
// else by format.
constexpr int32_t __glPixelComponents(uint32_t format, uint32_t type) {
  const int t = pixel_sizes::typeIndex(type);
  if (t >= 0 && pixel_sizes::kTypes[t].packed) return 1;
  const int f = pixel_sizes::formatIndex(format);
  return f >= 0 ? pixel_sizes::kFormats[f].components : 1;
}

// Channels actually stored per pixel: by type first, else by format with
// GL_DEPTH_STENCIL counting 2.
constexpr int32_t __glPixelChannelCount(uint32_t format, uint32_t type) {
  const int t = pixel_sizes::typeIndex(type);
  if (t >= 0 && pixel_sizes::kTypes[t].channels) return pixel_sizes::kTypes[t].channels;
  if (format == GL_DEPTH_STENCIL) return 2;
  const int f = pixel_sizes::formatIndex(format);
  return f >= 0 ? pixel_sizes::kFormats[f].components : 1;
}

// Bytes per element (one 4x4 block for a block code); 0 for an unknown type.
constexpr int32_t __glPixelTypeSize(uint32_t type) {
  const int t = pixel_sizes::typeIndex(type);
  return t >= 0 ? pixel_sizes::kTypes[t].bytes : 0;
}

constexpr bool __glIsIntegerPixelFormat(uint32_t format) {
  const int f = pixel_sizes::formatIndex(format);
  return f >= 0 && pixel_sizes::kFormats[f].integer;
}

constexpr bool __glIsFloatPixelType(uint32_t type) {
  const int t = pixel_sizes::typeIndex(type);
  return t >= 0 && pixel_sizes::kTypes[t].isFloat;
}
