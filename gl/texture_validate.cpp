// The checks of the texture image commands: whole images, sub-image
// regions, the compressed, multisample, buffer and paletted forms, the two
// read-back checks, the proxy protocol and the range checks of transfers
// through pixel buffers.
#include "gl/texture_validate.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "gl/context.h"
#include "gl/error.h"
#include "gl/nametable.h"
#include "gl/strings.h"
#include "gl/texture_formats.h"
#include "gl/textures.h"
#include "pixel/pixel_commands.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_sizes.h"
#include "pixel/tex_format.h"
#include "texture_validate_rules.h"

namespace {

namespace rules = texture_validate_rules;
using rules::in;

// The driver's private 32-bit colour format.
constexpr uint32_t kPrivateColor32Format = 0xAFFFF;

// Buffer binding points of the pixel pack and unpack buffers.
constexpr int kBindingPack = 2;
constexpr int kBindingUnpack = 3;

bool extensionOn(uint32_t row) { return __glExtensionEnabled(kExtTableDesktop, row) != 0; }

bool colorIndexDrawable(const GLContext* gc) { return !gc->config.rgbMode; }

// levelLimit: the number of levels; the largest level is levelLimit - 1,
// never above log2 of the largest texture size.
int32_t levelLimit(const GLContext* gc) {
  // The bit width of the largest size is the length of its full mipmap chain: 16384 has width 15,
  // giving levels 0 to 14. Taking at least 1 keeps a zero or negative limit from giving an empty
  // or huge chain.
  const int32_t chain = int32_t(std::bit_width(uint32_t(std::max(gc->limits.maxTextureSize, 1))));
  return std::min(gc->limits.maxMipmapLevels, chain);
}
int32_t maxArrayLayers(const GLContext* gc) { return gc->limits.maxArrayTextureLayers; }
// The multisample limits: the largest texture size and the sample limit
// (GL_MAX_COLOR/DEPTH_TEXTURE_SAMPLES and GL_MAX_INTEGER_SAMPLES report it).
int32_t maxMultisampleSize(const GLContext* gc) { return gc->limits.maxTextureSize; }
int32_t colorSamples(const GLContext* gc) { return gc->limits.maxSamples; }
int32_t depthSamples(const GLContext* gc) { return gc->limits.maxSamples; }
int32_t integerSamples(const GLContext* gc) { return gc->limits.maxSamples; }

// GL_RG_INTEGER has a value outside the consecutive run of the other integer pixel formats, so it
// needs its own test.
bool isIntegerPixelFormat(uint32_t f) {
  return f == GL_RG_INTEGER || in(f, GL_RED_INTEGER, GL_LUMINANCE_ALPHA_INTEGER_EXT);
}
bool isLegacyIntegerPixelFormat(uint32_t f) {
  return f == GL_ALPHA_INTEGER || f == GL_LUMINANCE_INTEGER_EXT ||
         f == GL_LUMINANCE_ALPHA_INTEGER_EXT;
}
bool isDepthPixelFormat(uint32_t f) { return f == GL_DEPTH_COMPONENT || f == GL_DEPTH_STENCIL; }

// The integer internal formats integer pixel formats may fill: the R and
// RG integer formats, the EXT ones, GL_RGB10_A2UI.
bool acceptsIntegerPixels(uint32_t internalFormat) {
  return in(internalFormat, GL_R8I, GL_RG32UI) || rules::isExtInteger(internalFormat) ||
         internalFormat == GL_RGB10_A2UI;
}

// Combined formats count as both depth and stencil: isDepthInternal and isStencilInternal each
// include this test.
bool isDepthStencilInternal(uint32_t f) {
  return f == GL_DEPTH_STENCIL || f == GL_DEPTH24_STENCIL8 || f == GL_DEPTH32F_STENCIL8;
}
bool isDepthInternal(uint32_t f) {
  return f == GL_DEPTH_COMPONENT || in(f, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT32) ||
         f == GL_DEPTH_COMPONENT32F || isDepthStencilInternal(f);
}
bool isStencilInternal(uint32_t f) {
  return f == GL_STENCIL_INDEX || in(f, GL_STENCIL_INDEX1, GL_STENCIL_INDEX16) ||
         isDepthStencilInternal(f);
}

// Targets a depth image may be defined for; the cube faces and cube
// proxies only with square sizes.
bool depthTargetAllowed(uint32_t target, int32_t width, int32_t height) {
  switch (target) {
    case GL_TEXTURE_1D: case GL_TEXTURE_2D: case GL_PROXY_TEXTURE_1D: case GL_PROXY_TEXTURE_2D:
    case GL_TEXTURE_RECTANGLE: case GL_PROXY_TEXTURE_RECTANGLE:
    case GL_TEXTURE_1D_ARRAY: case GL_PROXY_TEXTURE_1D_ARRAY:
    case GL_TEXTURE_2D_ARRAY: case GL_PROXY_TEXTURE_2D_ARRAY:
    case GL_PROXY_TEXTURE_2D_MULTISAMPLE: case GL_PROXY_TEXTURE_2D_MULTISAMPLE_ARRAY:
      return true;
    case GL_PROXY_TEXTURE_CUBE_MAP: case GL_PROXY_TEXTURE_CUBE_MAP_ARRAY:
      return width == height;
    default:
      return in(target, GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z) &&
             width == height;
  }
}

// Records the error and hands it back. The bool checks call it as "return fail(...), false", where
// the comma operator drops the code and returns false.
uint32_t fail(GLContext* gc, uint32_t error) {
  __glSetErrorOn(gc, error);
  return error;
}

// How one internal format is judged against the pixel format (the rule
// table's row): the error, 0 when it passes. depthTargets false skips the
// depth target list (read-back); legacy false skips the legacy test.
struct FormatUse {
  // Target, width and height matter just to the depth rule, which needs them for its target list
  // and the square test of cube faces. Read-back passes zeros.
  uint32_t target;
  int32_t width, height;
  bool depthTargets;
  bool legacy;
};

// Returns the error code without recording it, so the caller decides what to do with it. The row
// found for the internal format names its required extensions, the error for lacking them and the
// rule that judges the pixel format. The order of tests inside a rule settles which error wins
// when several apply.
uint32_t internalFormatError(GLContext* gc, uint32_t internalFormat, uint32_t format,
                             const FormatUse& use) {
  const rules::FormatRule* row = rules::findRule(internalFormat);
  if (!row) return GL_INVALID_ENUM;
  // Filled extension slots must be enabled together, and kNoRow slots are skipped, so a row with
  // no extensions passes. The table field selects whether the slots index the ES2 or the desktop
  // extension table.
  const auto required = [&]() {
    if (row->table == rules::kReqAlwaysRefused) return false;
    for (uint32_t r : row->rows) {
      if (r == rules::kNoRow) continue;
      const uint32_t table = row->table == rules::kReqES2 ? kExtTableES2 : kExtTableDesktop;
      if (!__glExtensionEnabled(table, r)) return false;
    }
    return true;
  };
  // The rule names refer to these two tests: r1 is a single-channel integer pixel format, r2 a
  // depth or depth-stencil one.
  const bool r1 = format == GL_RED_INTEGER;
  const bool r2 = isDepthPixelFormat(format);
  switch (row->rule) {
    case rules::kRuleR2:
      if (!required()) return row->error;
      if (r2) return GL_INVALID_OPERATION;
      break;
    // Here r1 is tested before the requirement, so GL_RED_INTEGER gives GL_INVALID_OPERATION even
    // when the extension is off. Under kRuleR1R2 the same input gives the row's own error.
    case rules::kRuleR1ThenRequirement:
      if (r1) return GL_INVALID_OPERATION;
      if (!required()) return row->error;
      if (r2) return GL_INVALID_OPERATION;
      break;
    case rules::kRuleR1R2:
      if (!required()) return row->error;
      if (r1 || r2) return GL_INVALID_OPERATION;
      break;
    case rules::kRuleDriverBlocks:
      if (!required()) return row->error;
      if (r2) return GL_INVALID_OPERATION;
      // A pixel format outside this list and the range below gives GL_INVALID_VALUE, unlike the
      // GL_INVALID_OPERATION other rules use for a mismatch.
      switch (format) {
        case 3: case 4: case GL_RGB: case GL_RGBA: case GL_RGB8: case GL_RGBA8:
        case GL_BGR: case GL_BGRA:
          break;
        default:
          if (!in(format, 0x83A0, 0x83A4)) return GL_INVALID_VALUE;
      }
      break;
    case rules::kRuleSrgbAlphaCompressed:
      if (format == GL_RGB || format == GL_RGBA || format == GL_BGRA || r2)
        return GL_INVALID_OPERATION;
      break;
    case rules::kRuleNone:
      if (!required()) return row->error;
      break;
    case rules::kRuleIntegerPixels:
      if (!required()) return row->error;
      if (!isIntegerPixelFormat(format)) return GL_INVALID_OPERATION;
      break;
    // Two ranges are needed because GL_ALPHA_INTEGER lies between GL_BLUE_INTEGER and
    // GL_RGB_INTEGER and must stay refused, as are the luminance integer formats after
    // GL_BGRA_INTEGER.
    case rules::kRuleRgb10A2ui:
      if (!(format == GL_RG_INTEGER || in(format, GL_RED_INTEGER, GL_BLUE_INTEGER) ||
            in(format, GL_RGB_INTEGER, GL_BGRA_INTEGER)))
        return GL_INVALID_OPERATION;
      break;
    // Depth images take depth pixels alone, so r2 is required here where other rules refuse it.
    // The target list is tested last, and just for uploads.
    case rules::kRuleDepth:
      if (!required()) return row->error;
      if (!r2) return GL_INVALID_OPERATION;
      if (use.depthTargets && !depthTargetAllowed(use.target, use.width, use.height))
        return GL_INVALID_OPERATION;
      break;
    case rules::kRuleRefused:
      return row->error;
  }
  // Reached when the rule itself found no fault, so a rule's error takes precedence over the
  // legacy refusal.
  if (use.legacy && row->legacy && __glTextureLegacyRefused(gc)) return GL_INVALID_OPERATION;
  return 0;
}

GLTextureImage* imageOf(GLTextureObject* t, uint32_t face, int32_t level) {
  // The face bound has to be tested before images[face] is read. Null stands for a missing
  // texture, a missing table, and a face or level outside it alike.
  if (!t || !t->images || level < 0 || face >= t->allocatedFaces ||
      uint32_t(level) >= t->allocatedLevels || !t->images[face])
    return nullptr;
  return &t->images[face][level];
}

// One dimension of a sub-image region against the image: offset >= -border
// and offset + size <= stored - border, in 64 bits.
bool regionInside(int32_t offset, int32_t size, int32_t stored, int32_t border) {
  // With a stored size of 66 and border 1, offsets start at -1 and the region must end by 65.
  // Offset -1 with size 66 covers the image exactly, while offset 0 with size 66 is refused.
  return int64_t{offset} >= -int64_t{border} &&
         int64_t{offset} + size <= int64_t{stored} - border;
}

// Which dimensions a target's images have beyond x.
bool hasY(uint32_t targetIndex) {
  // A 1D array's y coordinate selects a layer, so its images count as having no y. For the same
  // reason hasZ leaves out 2D arrays.
  return targetIndex != kGLTexture1D && targetIndex != kGLTextureBuffer &&
         targetIndex != kGLTexture1DArray;
}
bool hasZ(uint32_t targetIndex) { return targetIndex == kGLTexture3D; }

}  // namespace

// ---- whole images ----

bool __glCheckTexImage(GLContext* gc, uint32_t target, int32_t level, uint32_t internalFormat,
                       int32_t width, int32_t height, int32_t depth, int32_t border,
                       uint32_t format, uint32_t type) {
  // 1. Layer counts of the array targets; inner sizes of the others.
  int64_t innerHeight, innerDepth;
  // The border is not validated until step 4, and 64-bit arithmetic lets the sizes before that be
  // computed from whatever value was passed without overflow.
  const int64_t twoBorders = 2 * int64_t{border};
  if (target == GL_TEXTURE_1D_ARRAY || target == GL_PROXY_TEXTURE_1D_ARRAY) {
    if (height < 0 || height > maxArrayLayers(gc)) return fail(gc, GL_INVALID_VALUE), false;
    innerHeight = height;  // layers: counted for emptiness, not against the size limit
  } else {
    // Sizes include a border on both sides: height 66 with border 1 leaves 64 inner rows. A height
    // too small for its borders goes negative here and is refused in step 4.
    innerHeight = height - twoBorders;
  }
  const bool heightIsLayers = target == GL_TEXTURE_1D_ARRAY || target == GL_PROXY_TEXTURE_1D_ARRAY;
  bool depthIsLayers = false;
  if (target == GL_TEXTURE_2D_ARRAY || target == GL_PROXY_TEXTURE_2D_ARRAY) {
    // A layer count of zero passes this test and makes the image empty in step 5, which is no
    // error.
    if (depth < 0 || depth > maxArrayLayers(gc)) return fail(gc, GL_INVALID_VALUE), false;
    innerDepth = depth;
    depthIsLayers = true;
  } else {
    innerDepth = depth - twoBorders;
  }
  // 2. Colour-index drawables and stencil images.
  if (colorIndexDrawable(gc) || format == GL_STENCIL_INDEX)
    return fail(gc, GL_INVALID_OPERATION), false;
  // 3. The pixel format and type.
  if (!__glCheckPixelFormatType(gc, format, type)) return false;
  // 4. Border, level and sizes.
  if (uint32_t(border) > 1) return fail(gc, GL_INVALID_VALUE), false;
  // Clamping to 1..31 keeps the shift below between 0 and 30 once the level has passed its test.
  const int32_t levels = std::clamp(levelLimit(gc), 1, 31);
  if (level < 0 || level > levels - 1) return fail(gc, GL_INVALID_VALUE), false;
  const int64_t innerWidth = width - twoBorders;
  if (innerWidth < 0) return fail(gc, GL_INVALID_VALUE), false;
  // The size limit halves with each level: with 15 levels, level 0 allows 16384 and level 3 allows
  // 1 << 11, which is 2048. Layer counts are exempt, having been checked against their own limit
  // in step 1.
  const int64_t limit = int64_t{1} << (levels - 1 - level);
  if (innerHeight < 0 || innerWidth > limit || (!heightIsLayers && innerHeight > limit) ||
      innerDepth < 0 || (!depthIsLayers && innerDepth > limit))
    return fail(gc, GL_INVALID_VALUE), false;
  // 5. An empty image changes nothing.
  if (innerWidth * innerHeight * innerDepth == 0) return false;
  // 6. Borders are compatibility-only.
  if (border != 0 && __glTextureLegacyRefused(gc)) return fail(gc, GL_INVALID_VALUE), false;
  // 7. The internal format against the pixel format.
  const FormatUse use{target, width, height, true, true};
  // For uploads both optional tests are on, so the depth target list and the legacy refusal apply.
  // The rule's error is recorded here.
  if (const uint32_t e = internalFormatError(gc, internalFormat, format, use))
    return fail(gc, e), false;
  // 8. Integer pixel formats need an integer internal format.
  if ((format == GL_RG_INTEGER || in(format, GL_GREEN_INTEGER, GL_LUMINANCE_ALPHA_INTEGER_EXT)) &&
      !acceptsIntegerPixels(internalFormat))
    return fail(gc, GL_INVALID_OPERATION), false;
  // 9. Legacy integer pixel formats.
  if (isLegacyIntegerPixelFormat(format) && __glTextureLegacyRefused(gc))
    return fail(gc, GL_INVALID_OPERATION), false;
  // True tells the caller to go on. False has two meanings: an error was recorded, or step 5 found
  // an empty image and recorded nothing.
  return true;
}

// ---- sub-image regions ----

bool __glCheckTexSubImage(GLContext* gc, GLTextureObject* texture, uint32_t face, int32_t level,
                          int32_t xoffset, int32_t yoffset, int32_t zoffset, int32_t width,
                          int32_t height, int32_t depth, uint32_t format, uint32_t type) {
  // A null texture gets the invalid index, which skips the array branches that read it. imageOf
  // then returns null, and the undefined-level test below refuses the call.
  const uint32_t target = texture ? texture->targetIndex : kGLTextureTargetInvalid;
  // 1. The layers of array textures.
  if (target == kGLTexture1DArray) {
    // faceCount holds the number of layers for array textures. The sum is taken in 64 bits, so a
    // large offset cannot wrap round to a small layer number.
    if (yoffset < 0 || int64_t{yoffset} + height > int64_t{texture->faceCount})
      return fail(gc, GL_INVALID_VALUE), false;
    height = 1;
    yoffset = 0;
  } else if (target == kGLTexture2DArray) {
    if (zoffset < 0 || int64_t{zoffset} + depth > int64_t{texture->faceCount})
      return fail(gc, GL_INVALID_VALUE), false;
    depth = 1;
    zoffset = 0;
  }
  // 2. The level.
  if (level < 0 || level > levelLimit(gc) - 1) return fail(gc, GL_INVALID_VALUE), false;
  // 3. Colour-index drawables, index and stencil pixels.
  if (colorIndexDrawable(gc) || format == GL_COLOR_INDEX || format == GL_STENCIL_INDEX)
    return fail(gc, GL_INVALID_OPERATION), false;
  // 4. Sizes.
  if (height < 0 || depth < 0 || width < 0) return fail(gc, GL_INVALID_VALUE), false;
  // 5. The pixel format and type.
  if (!__glCheckPixelFormatType(gc, format, type)) return false;
  // A level never defined cannot be updated.
  const GLTextureImage* image = imageOf(texture, face, level);
  // A level counts as undefined when it lies outside the tables, has no internal format or has no
  // width. This has to precede the reads of the image's fields below.
  if (!image || !image->internalFormat || image->storedWidth <= 0)
    return fail(gc, GL_INVALID_OPERATION), false;
  // 6. The image's internal format against the pixel format.
  const uint32_t f = image->internalFormat;
  const bool integerPixels = isIntegerPixelFormat(format) && format != GL_RG_INTEGER;
  bool packedFloat = false;
  if (rules::isExtInteger(f)) {
    // Throughout this chain a missing extension gives GL_INVALID_ENUM and is tested first. A pixel
    // format that does not suit the image gives GL_INVALID_OPERATION.
    if (!extensionOn(rules::kRowTextureInteger)) return fail(gc, GL_INVALID_ENUM), false;
    if (!integerPixels) return fail(gc, GL_INVALID_OPERATION), false;
  } else if (isDepthInternal(f)) {
    if (!isDepthPixelFormat(format)) return fail(gc, GL_INVALID_OPERATION), false;
  } else if (in(f, GL_R8, GL_RG32UI)) {
    // The run from GL_R8 to GL_RG32UI covers the one- and two-channel formats, normalized, float
    // and integer, and one extension row offers them together.
    if (!extensionOn(rules::kRowTextureRg)) return fail(gc, GL_INVALID_ENUM), false;
    // Depth values fill no colour level, as for the other colour formats.
    if (format == GL_DEPTH_COMPONENT) return fail(gc, GL_INVALID_OPERATION), false;
  } else if (f == GL_RGB9_E5 || f == GL_R11F_G11F_B10F) {
    // This branch refuses integer pixels itself, so the flag lets these formats skip the general
    // integer test after the chain.
    packedFloat = true;
    const uint32_t row = f == GL_RGB9_E5 ? rules::kRowSharedExponent : rules::kRowPackedFloat;
    if (!extensionOn(row)) return fail(gc, GL_INVALID_ENUM), false;
    if (integerPixels) return fail(gc, GL_INVALID_OPERATION), false;
  } else if (isDepthPixelFormat(format)) {
    return fail(gc, GL_INVALID_OPERATION), false;  // depth data into a colour image
  }
  // Integer pixels may fill an integer image alone. The two helpers together name the internal
  // formats that qualify.
  if (!packedFloat && integerPixels && !__glIsCopyableIntegerFormat(f) && !rules::isExtAlphaInteger(f))
    return fail(gc, GL_INVALID_OPERATION), false;
  // 7. The region inside the image. Dimensions the target's images lack
  // are [0, 1) whatever the border.
  const int32_t b = image->border;
  const int32_t by = hasY(target) ? b : 0, bz = hasZ(target) ? b : 0;
  const int32_t storedHeight = hasY(target) ? image->storedHeight : 1;
  const int32_t storedDepth = hasZ(target) ? image->storedDepth : 1;
  if (image->compressed) {
    // Blocks are 4x4 texels, so offsets must be multiples of 4, and sizes too unless they equal
    // the whole image. A 10-wide image accepts width 8 or 10 at offset 0. The separate sign tests
    // matter because -4 % 4 is also 0.
    const int32_t w = image->storedWidth, h = storedHeight;
    const bool ok = xoffset % 4 == 0 && yoffset % 4 == 0 && (width % 4 == 0 || width == w) &&
                    (height % 4 == 0 || height == h) && xoffset >= 0 && yoffset >= 0 &&
                    int64_t{xoffset} + width <= w && int64_t{yoffset} + height <= h &&
                    regionInside(zoffset, depth, storedDepth, 0);
    if (!ok) return fail(gc, GL_INVALID_VALUE), false;
  } else if (!regionInside(xoffset, width, image->storedWidth, b) ||
             !regionInside(yoffset, height, storedHeight, by) ||
             !regionInside(zoffset, depth, storedDepth, bz)) {
    return fail(gc, GL_INVALID_VALUE), false;
  }
  // 8. An empty region changes nothing.
  return int64_t{width} * height * depth != 0;
}

// ---- the compressed, multisample, buffer and paletted forms ----

bool __glCheckES2TexelFormat(GLContext* gc, uint32_t internalFormat, uint32_t format, uint32_t type) {
  // Only ES contexts requested below version 3 are held to this list. Others pass here with no
  // error and no look at the format.
  if (gc->apiKind != kGLApiES2 || gc->requestedMajor >= 3) return true;
  const auto on = [](uint32_t row) { return __glExtensionEnabled(kExtTableES2, row) != 0; };
  const bool colour = format == GL_RGBA || format == GL_RGB || format == GL_LUMINANCE_ALPHA ||
                      format == GL_LUMINANCE || format == GL_ALPHA;
  bool allowed = false;
  // Each type names the pixel formats it may carry, some of them just with an extension. A type
  // without a case leaves allowed false and is refused.
  switch (type) {
    case GL_UNSIGNED_BYTE:
      allowed = colour || (format == GL_BGRA_EXT && on(kExtES2_GL_EXT_texture_format_BGRA8888)) ||
                ((format == GL_RED_EXT || format == GL_RG_EXT) && on(kExtES2_GL_EXT_texture_rg));
      break;
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1: allowed = format == GL_RGBA; break;
    case GL_UNSIGNED_SHORT_5_6_5: allowed = format == GL_RGB; break;
    case GL_FLOAT: allowed = colour && on(kExtES2_GL_OES_texture_float); break;
    case GL_HALF_FLOAT_OES: allowed = colour && on(kExtES2_GL_OES_texture_half_float); break;
    case GL_UNSIGNED_SHORT:
    case GL_UNSIGNED_INT:
      allowed = format == GL_DEPTH_COMPONENT && on(kExtES2_GL_OES_depth_texture);
      break;
    case GL_UNSIGNED_INT_24_8_OES:
      allowed = format == GL_DEPTH_STENCIL_OES && on(kExtES2_GL_OES_packed_depth_stencil);
      break;
    default: break;
  }
  // ES 2.0 does not convert between formats on upload, so the internal format must be the pixel
  // format itself: GL_RGB with GL_RGB passes, GL_RGB8 with GL_RGB does not.
  if (allowed && internalFormat == format) return true;
  return fail(gc, GL_INVALID_OPERATION), false;
}

namespace {

// The extension rows that offer each block family in a context's own table:
// an ES context takes only the families its own list offers.
struct CompressedFamilyRows {
  // dxt stands for the whole range from RGB DXT1 to DXT5, while dxt1 grants just the RGB DXT1
  // format, for contexts that have the smaller extension alone.
  bool dxt, dxt1, srgbDxt, latc, rgtc, etc1;
};

CompressedFamilyRows compressedFamilies(const GLContext* gc) {
  // Zeroed first, so a family that a branch does not assign stays refused, as srgbDxt does for
  // apiKind 1.
  CompressedFamilyRows r{};
  if (gc->apiKind == 2) {
    r.dxt = __glExtensionEnabled(kExtTableES2, kExtES2_GL_EXT_texture_compression_q7tc) != 0;
    r.dxt1 = r.dxt || __glExtensionEnabled(kExtTableES2, kExtES2_GL_EXT_texture_compression_dxt1);
    r.srgbDxt = r.dxt && __glExtensionEnabled(kExtTableES2, kExtES2_GL_EXT_sRGB);
    r.latc = __glExtensionEnabled(kExtTableES2, kExtES2_GL_EXT_texture_compression_latc) != 0;
    r.rgtc = __glExtensionEnabled(kExtTableES2, kExtES2_GL_EXT_texture_compression_rgtc) != 0;
    r.etc1 = __glExtensionEnabled(kExtTableES2, rules::kRowES2Etc1) != 0;
  } else if (gc->apiKind == 1) {
    r.dxt = __glExtensionEnabled(kExtTableES1, kExtES1_GL_EXT_texture_compression_q7tc) != 0;
    r.dxt1 = r.dxt || __glExtensionEnabled(kExtTableES1, kExtES1_GL_EXT_texture_compression_dxt1);
    r.latc = __glExtensionEnabled(kExtTableES1, kExtES1_GL_EXT_texture_compression_latc) != 0;
    r.rgtc = __glExtensionEnabled(kExtTableES1, kExtES1_GL_EXT_texture_compression_rgtc) != 0;
    r.etc1 = __glExtensionEnabled(kExtTableES1, kExtES1_GL_OES_compressed_ETC1_RGB8_texture) != 0;
  } else {
    r.dxt = r.dxt1 = extensionOn(rules::kRowDxt);
    // The sRGB block formats need both extensions, the one for the blocks and the one for sRGB
    // textures.
    r.srgbDxt = r.dxt && extensionOn(rules::kRowTextureSrgb);
    r.latc = extensionOn(rules::kRowLatc);
    r.rgtc = extensionOn(rules::kRowRgtc);
    r.etc1 = __glExtensionEnabled(kExtTableES2, rules::kRowES2Etc1) != 0;
  }
  return r;
}

}  // namespace

bool __glCheckCompressedFormat(GLContext* gc, uint32_t internalFormat, int32_t border,
                               bool proxy) {
  const uint32_t f = internalFormat;
  // Each block family only while the extension that offers it is.
  const CompressedFamilyRows on = compressedFamilies(gc);
  // Each range test spans the consecutive enums of one family. Paletted formats are accepted
  // without an extension flag from the structure above.
  const bool accepted =
      (on.dxt1 && f == GL_COMPRESSED_RGB_S3TC_DXT1_EXT) ||
      (on.dxt && in(f, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT)) ||
      (on.srgbDxt &&
       in(f, GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT)) ||
      __glIsPalettedFormat(f) ||
      (on.latc &&
       in(f, GL_COMPRESSED_LUMINANCE_LATC1_EXT, GL_COMPRESSED_SIGNED_LUMINANCE_ALPHA_LATC2_EXT)) ||
      (on.rgtc && in(f, GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_SIGNED_RG_RGTC2)) ||
      (on.etc1 && f == GL_ETC1_RGB8_OES);
  if (accepted && border == 0) return true;
  // The error tells the two failures apart: GL_INVALID_OPERATION for a known format with a border,
  // GL_INVALID_ENUM for a format not accepted. A proxy query gets false and no error.
  if (!proxy) __glSetErrorOn(gc, accepted ? GL_INVALID_OPERATION : GL_INVALID_ENUM);
  return false;
}

bool __glCheckTexImageMultisample(GLContext* gc, uint32_t target, uint32_t internalFormat,
                                  int32_t width, int32_t height, int32_t depth, int32_t samples) {
  const int32_t size = maxMultisampleSize(gc);
  // Depth is checked just for the array targets, where it counts layers. Other targets have it
  // ignored.
  const bool array =
      target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY || target == GL_PROXY_TEXTURE_2D_MULTISAMPLE_ARRAY;
  // Negative sample counts are as invalid as too many.
  if (width < 0 || width > size || height < 0 || height > size || samples < 0 ||
      samples > gc->limits.maxSamples || (array && (depth < 0 || depth > maxArrayLayers(gc))))
    return fail(gc, GL_INVALID_VALUE), false;
  if (colorIndexDrawable(gc)) return fail(gc, GL_INVALID_OPERATION), false;
  const rules::SampleRule* row = rules::findSampleRule(internalFormat);
  // The format must have a row, and its extension must be on unless the row holds kNoRow, which
  // stands for no requirement.
  if (!row || (row->row != rules::kNoRow && !extensionOn(row->row)))
    return fail(gc, GL_INVALID_ENUM), false;
  bool over = false;
  switch (row->limit) {
    case rules::kSamplesNone:
      break;
    case rules::kSamplesColor:
      over = samples > colorSamples(gc);
      break;
    case rules::kSamplesDepth:
      over = samples > depthSamples(gc);
      break;
    case rules::kSamplesInteger:
      over = samples > integerSamples(gc) || samples > colorSamples(gc);
      break;
  }
  if (over) return fail(gc, GL_INVALID_OPERATION), false;
  return true;
}

bool __glCheckTexBufferFormat(GLContext* gc, uint32_t target, uint32_t internalFormat,
                              uint32_t* components, uint32_t* componentBytes) {
  if (target != GL_TEXTURE_BUFFER) return fail(gc, GL_INVALID_ENUM), false;
  const rules::BufferFormat* row = rules::findBufferFormat(internalFormat);
  if (!row) return fail(gc, GL_INVALID_ENUM), false;
  // Either output may be null when the caller does not need it. Both are left untouched when the
  // check fails.
  if (components) *components = row->components;
  if (componentBytes) *componentBytes = row->bytes;
  return true;
}

bool __glCheckPalettedTexImage(GLContext* gc, int32_t level, int32_t width, int32_t height,
                               int32_t border) {
  // Level may be negative because paletted uploads carry their whole mipmap chain in one call:
  // level -2 means that levels 0 to 2 are supplied. Positive levels are therefore refused.
  if (level > 0 || border != 0 || width < 0 || height < 0)
    return fail(gc, GL_INVALID_VALUE), false;
  return true;
}

// ---- read-back ----

bool __glCheckGetTexImageFormatType(GLContext* gc, uint32_t format, uint32_t type) {
  const bool integer = isIntegerPixelFormat(format);
  // The range runs from GL_STENCIL_INDEX to GL_LUMINANCE_ALPHA, which leaves out GL_COLOR_INDEX
  // just below it. Formats with values elsewhere are listed one by one.
  const bool known = in(format, GL_STENCIL_INDEX, GL_LUMINANCE_ALPHA) || format == GL_ABGR_EXT ||
                     format == GL_BGR || format == GL_BGRA || format == GL_RG || integer ||
                     format == GL_DEPTH_STENCIL;
  if (!known) return fail(gc, GL_INVALID_ENUM), false;
  if (format == GL_DEPTH_STENCIL) {
    // Either extension makes the format available, but it pairs with the two packed depth-stencil
    // types alone. Returning here keeps it out of the general type tests.
    const bool rows = extensionOn(rules::kRowPackedDepthStencil) ||
                      extensionOn(rules::kRowDepthBufferFloat);
    if (!rows || (type != GL_UNSIGNED_INT_24_8 && type != GL_FLOAT_32_UNSIGNED_INT_24_8_REV))
      return fail(gc, GL_INVALID_OPERATION), false;
    return true;
  }
  const bool floatType = type == GL_FLOAT || type == GL_HALF_FLOAT || type == GL_HALF_FLOAT_OES;
  // GL_BYTE to GL_FLOAT are consecutive, while the half-float types have two separate values,
  // desktop and OES. Plain types suit every known format, except that integer formats refuse the
  // floating ones.
  if (in(type, GL_BYTE, GL_FLOAT) || type == GL_HALF_FLOAT || type == GL_HALF_FLOAT_OES) {
    if (integer && floatType) return fail(gc, GL_INVALID_ENUM), false;
    return true;
  }
  // What remains are packed types, whose bit fields fix the number of components. The first group
  // needs a three-component format and the second a four-component one.
  switch (type) {
    case GL_UNSIGNED_BYTE_3_3_2: case GL_UNSIGNED_BYTE_2_3_3_REV:
    case GL_UNSIGNED_SHORT_5_6_5: case GL_UNSIGNED_SHORT_5_6_5_REV:
      if (format == GL_RGB || format == GL_RGB_INTEGER) return true;
      return fail(gc, GL_INVALID_OPERATION), false;
    case GL_UNSIGNED_SHORT_4_4_4_4: case GL_UNSIGNED_SHORT_4_4_4_4_REV:
    case GL_UNSIGNED_SHORT_5_5_5_1: case GL_UNSIGNED_SHORT_1_5_5_5_REV:
    case GL_UNSIGNED_INT_8_8_8_8: case GL_UNSIGNED_INT_8_8_8_8_REV:
    case GL_UNSIGNED_INT_10_10_10_2: case GL_UNSIGNED_INT_2_10_10_10_REV:
      if (format == GL_RGBA || format == GL_BGRA || format == GL_ABGR_EXT ||
          format == GL_RGBA_INTEGER || format == GL_BGRA_INTEGER)
        return true;
      return fail(gc, GL_INVALID_OPERATION), false;
    case GL_UNSIGNED_INT_24_8: case GL_FLOAT_32_UNSIGNED_INT_24_8_REV:
      return fail(gc, GL_INVALID_OPERATION), false;  // only with GL_DEPTH_STENCIL
    // For this type and the shared-exponent one, a wrong format and a missing extension both give
    // GL_INVALID_ENUM, not the GL_INVALID_OPERATION of the other packed types.
    case GL_UNSIGNED_INT_10F_11F_11F_REV:
      if (format == GL_RGB && extensionOn(rules::kRowPackedFloat)) return true;
      return fail(gc, GL_INVALID_ENUM), false;
    case GL_UNSIGNED_INT_5_9_9_9_REV:
      if (format == GL_RGB && extensionOn(rules::kRowSharedExponent)) return true;
      return fail(gc, GL_INVALID_ENUM), false;
    default:
      return fail(gc, GL_INVALID_ENUM), false;
  }
}

bool __glCheckGetTexImageFormat(GLContext* gc, uint32_t format, uint32_t internalFormat) {
  if (format == GL_DEPTH_STENCIL && !isDepthStencilInternal(internalFormat))
    return fail(gc, GL_INVALID_OPERATION), false;
  // A read-back defines no image, so there is no target or size to judge and the depth target list
  // and the legacy refusal are switched off.
  const FormatUse use{0, 0, 0, false, false};
  if (const uint32_t e = internalFormatError(gc, internalFormat, format, use))
    return fail(gc, e), false;
  // Depth and stencil values come only from an image that holds them: read
  // from colour texels they would be written with the colour's components.
  if ((format == GL_DEPTH_COMPONENT && !isDepthInternal(internalFormat)) ||
      (format == GL_STENCIL_INDEX && !isStencilInternal(internalFormat)))
    return fail(gc, GL_INVALID_OPERATION), false;
  // GL_RED_INTEGER is left out here, so it is judged just by the rules above that look at it.
  if (isIntegerPixelFormat(format) && format != GL_RED_INTEGER &&
      !acceptsIntegerPixels(internalFormat))
    return fail(gc, GL_INVALID_OPERATION), false;
  return true;
}

// ---- the proxy protocol ----

bool __glIsProxyTextureTarget(uint32_t target) {
  switch (target) {
    case GL_PROXY_TEXTURE_1D: case GL_PROXY_TEXTURE_2D: case GL_PROXY_TEXTURE_3D:
    case GL_PROXY_TEXTURE_CUBE_MAP: case GL_PROXY_TEXTURE_RECTANGLE:
    case GL_PROXY_TEXTURE_1D_ARRAY: case GL_PROXY_TEXTURE_2D_ARRAY:
    case GL_PROXY_TEXTURE_CUBE_MAP_ARRAY: case GL_PROXY_TEXTURE_2D_MULTISAMPLE:
    case GL_PROXY_TEXTURE_2D_MULTISAMPLE_ARRAY:
      return true;
    default:
      return false;
  }
}

// The caller has to save errorCode before running a check and pass it in. If it was 0, the check's
// GL_INVALID_VALUE disappears; if GL_INVALID_ENUM was already pending, that stays.
void __glProxyCheckFailed(GLContext* gc, uint32_t errorBefore) {
  // The first-error rule keeps a pending error; otherwise the check's goes.
  gc->errorCode = errorBefore;
}

void __glResetProxyTexLevel(GLTextureObject* proxy, int32_t level) {
  // Proxy images are kept under face 0. A level outside the table has no record to clear, and the
  // call does nothing.
  GLTextureImage* image = imageOf(proxy, 0, level);
  if (!image) return;
  // Proxy levels never own storage, so nothing is freed.
  memset(image, 0, sizeof *image);
  image->requestedFormat = 0;
  // The memset left this pointer null. Pointing it at the null format lets code that reads an
  // image's format follow it on a cleared level too.
  image->format = &__glNullTexFormat;
}

void __glProxyTexImageFailed(GLContext* gc, GLTextureObject* proxy, int32_t level,
                             uint32_t errorBefore) {
  // The level is zeroed so that later queries of the proxy report an image that does not fit, and
  // the error is then put back as it was before the check.
  __glResetProxyTexLevel(proxy, level);
  __glProxyCheckFailed(gc, errorBefore);
}

// ---- pixel-buffer ranges ----

GLBufferObject* __glPixelBufferFor(GLContext* gc, bool pack) {
  const uint32_t name = gc->objects.bufferBindings[pack ? kBindingPack : kBindingUnpack].name;
  GLNameTable* table = gc->objects.bufferNames;
  // Null covers both no buffer bound and a bound name without an object. A caller that treats them
  // differently must test the binding's name itself, as PixelBufferStep::map does.
  if (name == 0 || !table) return nullptr;
  // The guard is held for the lookup and ends when the function returns.
  GLNameTableGuard guard(table);
  return static_cast<GLBufferObject*>(__glLookupObject(gc, table, name));
}

int64_t __glClientImageExtent(GLContext* gc, bool pack, int32_t width, int32_t height,
                              int32_t depth, uint32_t format, uint32_t type) {
  // A result of -1 means that no layout exists to check, which is distinct from 0 bytes.
  if (width < 0 || height < 0 || depth < 0) return -1;
  // A type without a size, or a format without components under a type
  // that is not packed, has no layout a range could be checked against.
  const int typeRow = pixel_sizes::typeIndex(type);
  if (typeRow < 0 ||
      (!pixel_sizes::kTypes[typeRow].packed && pixel_sizes::formatIndex(format) < 0))
    return -1;
  const int64_t flat = __glPixelClientExtent(gc, pack, width, height, depth, format, type, false);
  // With at most one image the two layouts are not compared, and a failed flat measurement is
  // returned as it is.
  if (depth <= 1 || flat < 0) return flat;
  // A three-dimensional transfer may count the image height and skipped
  // images of the state: the larger span covers either layout.
  const int64_t layered = __glPixelClientExtent(gc, pack, width, height, depth, format, type, true);
  // If flat gives 4096 bytes and layered 6144, the result is 6144. A layered layout that fails
  // makes the whole result -1 even though the flat one fitted.
  return layered < 0 ? -1 : (layered > flat ? layered : flat);
}

bool __glCheckPixelBufferRange(GLContext* gc, bool pack, const GLBufferObject* buffer,
                               uintptr_t offset, int64_t bytes) {
  (void)pack;
  // Without a buffer there is no range to exceed, so the check passes and records nothing.
  if (!buffer) return true;
  if (__glPixelRangeInBuffer(buffer->size, offset, bytes)) return true;
  __glSetErrorOn(gc, GL_INVALID_OPERATION);
  return false;
}

// ---- table sizes ----

uint32_t __glTexImageFormatRuleCount() { return rules::formatRuleValues(); }
uint32_t __glTexMultisampleFormatCount() { return rules::sampleRuleValues(); }
uint32_t __glTexBufferFormatCount() { return rules::kBufferFormatRows; }
