// The two format choosers of the device: a GL internal format becomes a
// hardware format code, for render targets (hook 12) and for texture images
// (hook 13). Most formats map alike in both; the second table holds those on
// which the hooks or the decompress flag differ. GL_DEPTH_COMPONENT follows
// the depth surface bound for reading.
#include <GL/gl.h>
#include <GL/glext.h>

#include "api/glapi.h"
#include "gl/context.h"
#include "driver/hooks.h"

namespace {

// The formats of the texture-compression extension GL_Q7_q7tc.
constexpr uint32_t kQ7tcFormat0 = 0x83A0;
constexpr uint32_t kQ7tcFormat1 = 0x83A1;
constexpr uint32_t kQ7tcFormat2 = 0x83A2;
constexpr uint32_t kQ7tcFormat3 = 0x83A3;
constexpr uint32_t kQ7tcFormat4 = 0x83A4;
constexpr uint32_t kQ7tcFormat5 = 0x83A5;
constexpr uint32_t kQ7tcFormat6 = 0x83A6;

struct CommonFormat {
  uint32_t glFormat;
  uint32_t code;
};

constexpr CommonFormat kCommonFormats[] = {
    // The drawables' own code for a 32-bit colour buffer: the window's
    // B, G, R, A bytes.
    {0xAFFFF, 47},
    {GL_ALPHA, 0},
    {GL_ALPHA4, 0},
    {GL_ALPHA8, 0},
    {GL_COMPRESSED_ALPHA, 0},
    {GL_ALPHA8UI_EXT, 1},
    {GL_ALPHA8I_EXT, 2},
    {GL_ALPHA12, 3},
    {GL_ALPHA16, 3},
    {GL_ALPHA16UI_EXT, 4},
    {GL_ALPHA16I_EXT, 5},
    {GL_ALPHA16F_ARB, 6},
    {GL_ALPHA32UI_EXT, 8},
    {GL_ALPHA32I_EXT, 9},
    {GL_ALPHA32F_ARB, 10},
    {1, 11},  // one component
    {GL_LUMINANCE, 11},
    {GL_LUMINANCE4, 11},
    {GL_LUMINANCE8, 11},
    {GL_LUMINANCE8UI_EXT, 12},
    {GL_LUMINANCE8I_EXT, 13},
    {GL_LUMINANCE12, 14},
    {GL_LUMINANCE16, 14},
    {GL_LUMINANCE16UI_EXT, 15},
    {GL_LUMINANCE16I_EXT, 16},
    {GL_LUMINANCE16F_ARB, 17},
    {GL_LUMINANCE32UI_EXT, 19},
    {GL_LUMINANCE32I_EXT, 20},
    {GL_LUMINANCE32F_ARB, 21},
    {GL_INTENSITY, 22},
    {GL_INTENSITY4, 22},
    {GL_INTENSITY8, 22},
    {GL_INTENSITY8UI_EXT, 23},
    {GL_INTENSITY8I_EXT, 24},
    {GL_INTENSITY12, 25},
    {GL_INTENSITY16, 25},
    {GL_COMPRESSED_INTENSITY, 25},
    {GL_INTENSITY16UI_EXT, 26},
    {GL_INTENSITY16I_EXT, 27},
    {GL_INTENSITY16F_ARB, 28},
    {GL_INTENSITY32UI_EXT, 30},
    {GL_INTENSITY32I_EXT, 31},
    {GL_INTENSITY32F_ARB, 32},
    {GL_LUMINANCE4_ALPHA4, 33},
    {2, 34},  // two components
    {GL_LUMINANCE_ALPHA, 34},
    {GL_LUMINANCE6_ALPHA2, 34},
    {GL_LUMINANCE8_ALPHA8, 34},
    {GL_LUMINANCE_ALPHA8UI_EXT, 35},
    {GL_LUMINANCE_ALPHA8I_EXT, 36},
    {GL_LUMINANCE12_ALPHA4, 37},
    {GL_LUMINANCE12_ALPHA12, 37},
    {GL_LUMINANCE16_ALPHA16, 37},
    {GL_LUMINANCE_ALPHA16UI_EXT, 38},
    {GL_LUMINANCE_ALPHA16I_EXT, 39},
    {GL_LUMINANCE_ALPHA16F_ARB, 40},
    {GL_LUMINANCE_ALPHA32UI_EXT, 41},
    {GL_LUMINANCE_ALPHA32I_EXT, 42},
    {GL_LUMINANCE_ALPHA32F_ARB, 43},
    {GL_R3_G3_B2, 44},
    {GL_RGB4, 44},
    {GL_RGB5, 44},
    {GL_RGBA2, 45},
    {GL_RGBA4, 45},
    {GL_RGB5_A1, 46},
    {GL_BGRA, 47},
    {GL_RGBA12, 48},
    {GL_RGBA16, 48},
    {GL_BGR, 49},
    {GL_DEPTH_COMPONENT16, 51},
    {GL_DEPTH_COMPONENT24, 52},
    {GL_DEPTH_COMPONENT32F, 54},
    {GL_DEPTH_STENCIL, 60},
    {GL_DEPTH24_STENCIL8, 60},
    {GL_RGBA32UI, 71},
    {GL_RGBA32I, 72},
    {GL_RGBA16UI, 73},
    {GL_RGB16UI, 73},
    {GL_RGBA16I, 74},
    {GL_RGB16I, 74},
    {GL_RGBA8UI, 75},
    {GL_RGB8UI, 75},
    {GL_RGBA8I, 76},
    {GL_RGB8I, 76},
    {GL_RGB32UI, 77},
    {GL_RGB32I, 78},
    {GL_RGBA16F, 79},
    {GL_RGB16F, 79},
    {GL_RGBA32F, 80},
    {GL_SRGB, 81},
    {GL_SRGB8, 81},
    {GL_SRGB_ALPHA, 81},
    {GL_SRGB8_ALPHA8, 81},
    {GL_SLUMINANCE_ALPHA, 81},
    {GL_SLUMINANCE8_ALPHA8, 81},
    {GL_SLUMINANCE, 81},
    {GL_SLUMINANCE8, 81},
    {GL_COMPRESSED_SRGB, 81},
    {GL_COMPRESSED_SRGB_ALPHA, 81},
    {GL_COMPRESSED_SLUMINANCE, 81},
    {GL_COMPRESSED_SLUMINANCE_ALPHA, 81},
    {GL_RGB32F, 87},
    {GL_R11F_G11F_B10F, 88},
    {GL_RGB10_A2, 89},
    {GL_STENCIL_INDEX, 90},
    {GL_STENCIL_INDEX1, 90},
    {GL_STENCIL_INDEX4, 90},
    {GL_STENCIL_INDEX8, 90},
    {GL_STENCIL_INDEX16, 90},
    {GL_RED, 91},
    {GL_R8, 91},
    {GL_R16, 92},
    {GL_R16F, 93},
    {GL_R32F, 94},
    {GL_R8I, 95},
    {GL_R8UI, 96},
    {GL_R16I, 97},
    {GL_R16UI, 98},
    {GL_R32I, 99},
    {GL_R32UI, 100},
    {GL_RG8, 101},
    {GL_RG16, 102},
    {GL_RG16F, 103},
    {GL_RG32F, 104},
    {GL_RG8I, 105},
    {GL_RG8UI, 106},
    {GL_RG16I, 107},
    {GL_RG16UI, 108},
    {GL_RG32I, 109},
    {GL_RG32UI, 110},
    {GL_DEPTH32F_STENCIL8, 111},
    {GL_RGB10_A2UI, 112},
};

// The DXT formats of this GPU carry the S3TC enumerants.
struct SplitFormat {
  uint32_t glFormat;
  uint32_t render, renderDecompressed;
  uint32_t texture, textureDecompressed;
};

constexpr SplitFormat kSplitFormats[] = {
    {GL_RGB, 69, 69, 49, 49},
    {GL_RGB8, 69, 69, 49, 49},
    {GL_RGB10, 69, 69, 89, 89},
    {GL_RGB12, 69, 69, 48, 48},
    {GL_RGB16, 69, 69, 48, 48},
    {GL_DEPTH_COMPONENT32, 54, 54, 52, 52},
    {GL_RG, 69, 69, 101, 101},
    {kQ7tcFormat0, 55, 44, 55, 44},
    {kQ7tcFormat1, 55, 44, 55, 44},
    {kQ7tcFormat2, 58, 69, 69, 69},
    {kQ7tcFormat3, 61, 69, 61, 69},
    {kQ7tcFormat4, 63, 69, 63, 69},
    {kQ7tcFormat5, 58, 69, 69, 69},
    {kQ7tcFormat6, 57, 46, 57, 46},
    {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 55, 44, 44, 44},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 56, 46, 56, 46},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 57, 46, 57, 46},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 58, 69, 69, 69},
    {GL_COMPRESSED_LUMINANCE, 61, 69, 61, 69},
    {GL_COMPRESSED_LUMINANCE_ALPHA, 63, 69, 63, 69},
    {GL_COMPRESSED_RGB, 55, 44, 55, 44},
    {GL_COMPRESSED_RGBA, 58, 69, 69, 69},
    {GL_RGB9_E5, 86, 69, 86, 69},
    {GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, 82, 44, 81, 44},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 83, 46, 83, 46},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 84, 46, 84, 46},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 85, 69, 81, 69},
    {GL_COMPRESSED_LUMINANCE_LATC1_EXT, 61, 69, 61, 69},
    {GL_COMPRESSED_SIGNED_LUMINANCE_LATC1_EXT, 62, 70, 62, 70},
    {GL_COMPRESSED_LUMINANCE_ALPHA_LATC2_EXT, 63, 69, 63, 69},
    {GL_COMPRESSED_SIGNED_LUMINANCE_ALPHA_LATC2_EXT, 64, 70, 64, 70},
    {GL_RGB565, 44, 44, 69, 69},
    {GL_COMPRESSED_RED_RGTC1, 65, 69, 65, 69},
    // Signed RGTC textures are decompressed into the signed rows of their
    // channels: an unsigned row would lose every negative value.
    {GL_COMPRESSED_SIGNED_RED_RGTC1, 66, 70, 118, 70},
    {GL_COMPRESSED_RG_RGTC2, 67, 69, 67, 69},
    {GL_COMPRESSED_SIGNED_RG_RGTC2, 68, 70, 117, 70},
    {GL_RED_SNORM, 69, 69, 118, 118},
    {GL_R8_SNORM, 69, 69, 118, 118},
    {GL_RG8_SNORM, 69, 69, 117, 117},
    {GL_RGB8_SNORM, 69, 69, 116, 116},
    {GL_RGBA8_SNORM, 69, 69, 116, 116},
    {GL_R16_SNORM, 69, 69, 115, 115},
    {GL_RG16_SNORM, 69, 69, 114, 114},
    {GL_RGB16_SNORM, 69, 69, 113, 113},
    {GL_RGBA16_SNORM, 69, 69, 113, 113},
};

constexpr bool formatsAreUnique() {
  for (const CommonFormat& a : kCommonFormats) {
    int n = 0;
    for (const CommonFormat& b : kCommonFormats) n += a.glFormat == b.glFormat;
    for (const SplitFormat& b : kSplitFormats) n += a.glFormat == b.glFormat;
    if (n != 1 || a.glFormat == GL_DEPTH_COMPONENT) return false;
  }
  for (const SplitFormat& a : kSplitFormats) {
    int n = 0;
    for (const SplitFormat& b : kSplitFormats) n += a.glFormat == b.glFormat;
    if (n != 1 || a.glFormat == GL_DEPTH_COMPONENT) return false;
  }
  return true;
}
static_assert(formatsAreUnique());

// The code of the depth surface bound for reading in the current context.
uint32_t readDepthCode() {
  auto* gc = _glapi_get_context ? static_cast<GLContext*>(__glapiCurrentContext()) : nullptr;
  auto* hw = gc ? __glDeviceHwContext(gc->deviceTable) : nullptr;
  uint32_t format = 0;
  if (!hw || !__glQ7ExcReadDepthSurfaceFormat(hw, &format)) return 52;
  if (format < 45) return format == 40 ? 54 : format;
  if (format == 45 || format == 135) return 52;
  if (format == 55) return 51;
  return format;
}

uint32_t choose(uint32_t glFormat, uint32_t decompress, bool texture) {
  if (glFormat == GL_DEPTH_COMPONENT) return readDepthCode();
  for (const CommonFormat& f : kCommonFormats)
    if (f.glFormat == glFormat) return f.code;
  for (const SplitFormat& f : kSplitFormats) {
    if (f.glFormat != glFormat) continue;
    if (texture) return decompress ? f.textureDecompressed : f.texture;
    return decompress ? f.renderDecompressed : f.render;
  }
  return kHwFormatDefault;
}

}  // namespace

uint32_t __glQ7ExcChooseRenderFormat(uint32_t glFormat, uint32_t decompress) {
  return choose(glFormat, decompress, false);
}

uint32_t __glQ7ExcChooseTextureFormat(uint32_t glFormat, uint32_t decompress) {
  return choose(glFormat, decompress, true);
}
