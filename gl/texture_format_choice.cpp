// The screen's texture format chooser: the texture format row every internal
// format is stored in. Block-compressed formats have a second, uncompressed
// row for textures whose levels the driver generates (the blocks are then
// decoded into it).
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdint>

#include "gl/texture_validate.h"
#include "pixel/tex_format.h"

namespace {

// Row ids of gl/pixel/data/tex_formats.tsv.
enum Row : uint8_t {
  // The ids are written out because the names leave gaps: 7, 18, 29, 59 and 60 have no enumerator
  // here. Renumbering an entry quietly sends its formats to another table row, since the checks
  // below test the range of an id and not its meaning.
  A8 = 0, A8UI = 1, A8I = 2, A16 = 3, A16UI = 4, A16I = 5, A16F = 6, A32UI = 8, A32I = 9,
  A32F = 10, L8 = 11, L8UI = 12, L8I = 13, L16 = 14, L16UI = 15, L16I = 16, L16F = 17,
  L32UI = 19, L32I = 20, L32F = 21, I8 = 22, I8UI = 23, I8I = 24, I16 = 25, I16UI = 26,
  I16I = 27, I16F = 28, I32UI = 30, I32I = 31, I32F = 32, L4A4 = 33, L8A8 = 34, L8A8UI = 35,
  L8A8I = 36, L16A16 = 37, L16A16UI = 38, L16A16I = 39, L16A16F = 40, L32A32UI = 41,
  L32A32I = 42, L32A32F = 43, B5G6R5 = 44, BGRA4 = 45, BGR5A1 = 46, BGRA8 = 47, RGBA16 = 48,
  BGRX8 = 49, BGR10A2 = 50, D16 = 51, D24X8 = 52, D24S8 = 53, D32F = 54, DXT1 = 55, DXT1A = 56,
  DXT3 = 57, DXT5 = 58, LBlock = 61, LBlockSigned = 62, LABlock = 63, LABlockSigned = 64,
  RBlock = 65, RBlockSigned = 66, RGBlock = 67, RGBlockSigned = 68, RGBA8 = 69,
  RGBA8Signed = 70, RGBA32UI = 71, RGBA32I = 72, RGBA16UI = 73, RGBA16I = 74, RGBA8UI = 75,
  RGBA8I = 76, RGB32UI = 77, RGB32I = 78, RGBA16F = 79, RGBA32F = 80, SRGBA8 = 81,
  SRGBDXT1 = 82, SRGBDXT1A = 83, SRGBDXT3 = 84, SRGBDXT5 = 85, RGB9E5 = 86, RGB32F = 87,
  R11G11B10F = 88, RGB10A2 = 89, S8 = 90, R8 = 91, R16 = 92, R16F = 93, R32F = 94, R8I = 95,
  R8UI = 96, R16I = 97, R16UI = 98, R32I = 99, R32UI = 100, RG8 = 101, RG16 = 102, RG16F = 103,
  RG32F = 104, RG8I = 105, RG8UI = 106, RG16I = 107, RG16UI = 108, RG32I = 109, RG32UI = 110,
  D32FS8 = 111, RGB10A2UI = 112, RGBA16Snorm = 113, RG16Snorm = 114, R16Snorm = 115,
  RGBA8Snorm = 116, RG8Snorm = 117, R8Snorm = 118,
};

// One entry of the chooser: an internal format and the two rows it can be stored in. Both rows are
// a uint8_t, the underlying type of Row, so an id above 255 would need a wider field here as well
// as in the enum.
struct Choice {
  uint32_t internalFormat;
  uint8_t row;       // while the driver does not generate the levels
  uint8_t plainRow;  // while it does: an uncompressed row
};

// Gives both situations the same row, for formats whose row is already uncompressed. C(GL_RGB565,
// B5G6R5) yields 44 whether or not the driver generates the levels.
constexpr Choice C(uint32_t f, Row row) { return {f, row, row}; }
// Keeps the two rows apart. It is not limited to block formats: GL_RGB9_E5 uses it too, staying in
// RGB9E5 normally and moving to RGBA8 when the levels are generated. The second argument must be
// an uncompressed row, because generated levels are written into it.
constexpr Choice B(uint32_t f, Row block, Row plain) { return {f, block, plain}; }

// Order carries no meaning, as each format appears once. A row may hold more than the format asks
// for: GL_RGB16F goes to RGBA16F and GL_RGB12 to RGBA16, while GL_RGB32F has a three-component
// row. The row therefore does not tell the base format: GL_SLUMINANCE sits in SRGBA8, yet
// __glGetBaseInternalFormat reports GL_LUMINANCE for it. Signed blocks pair with RGBA8Signed so
// that negative values survive decoding.
constexpr Choice kChoices[] = {
    // Base formats, unsized and the legacy sized families.
    C(1, L8), C(2, L8A8), C(3, BGRX8), C(4, RGBA8),
    C(GL_ALPHA, A8), C(GL_ALPHA4, A8), C(GL_ALPHA8, A8), C(GL_ALPHA12, A16), C(GL_ALPHA16, A16),
    C(GL_LUMINANCE, L8), C(GL_LUMINANCE4, L8), C(GL_LUMINANCE8, L8), C(GL_LUMINANCE12, L16),
    C(GL_LUMINANCE16, L16),
    C(GL_LUMINANCE_ALPHA, L8A8), C(GL_LUMINANCE4_ALPHA4, L4A4), C(GL_LUMINANCE6_ALPHA2, L8A8),
    C(GL_LUMINANCE8_ALPHA8, L8A8), C(GL_LUMINANCE12_ALPHA4, L16A16),
    C(GL_LUMINANCE12_ALPHA12, L16A16), C(GL_LUMINANCE16_ALPHA16, L16A16),
    C(GL_INTENSITY, I8), C(GL_INTENSITY4, I8), C(GL_INTENSITY8, I8), C(GL_INTENSITY12, I16),
    C(GL_INTENSITY16, I16),
    C(GL_RED, R8), C(GL_RG, RG8), C(GL_RGB, BGRX8), C(GL_RGBA, RGBA8), C(GL_BGR, BGRX8),
    C(GL_BGRA, BGRA8), C(GL_R3_G3_B2, B5G6R5), C(GL_RGB4, B5G6R5), C(GL_RGB5, B5G6R5),
    C(GL_RGB565, B5G6R5), C(GL_RGB8, BGRX8), C(GL_RGB10, BGR10A2), C(GL_RGB12, RGBA16),
    C(GL_RGB16, RGBA16), C(GL_RGBA2, BGRA4), C(GL_RGBA4, BGRA4), C(GL_RGB5_A1, BGR5A1),
    C(GL_RGBA8, RGBA8), C(GL_RGB10_A2, RGB10A2), C(GL_RGBA12, RGBA16), C(GL_RGBA16, RGBA16),
    C(0xAFFFF, RGBA8),  // the driver's private 32-bit colour format
    // R and RG.
    C(GL_R8, R8), C(GL_R16, R16), C(GL_RG8, RG8), C(GL_RG16, RG16), C(GL_R16F, R16F),
    C(GL_R32F, R32F), C(GL_RG16F, RG16F), C(GL_RG32F, RG32F),
    // Float formats.
    C(GL_RGBA32F, RGBA32F), C(GL_RGB32F, RGB32F), C(GL_RGBA16F, RGBA16F), C(GL_RGB16F, RGBA16F),
    C(GL_ALPHA32F_ARB, A32F), C(GL_INTENSITY32F_ARB, I32F), C(GL_LUMINANCE32F_ARB, L32F),
    C(GL_LUMINANCE_ALPHA32F_ARB, L32A32F), C(GL_ALPHA16F_ARB, A16F),
    C(GL_INTENSITY16F_ARB, I16F), C(GL_LUMINANCE16F_ARB, L16F),
    C(GL_LUMINANCE_ALPHA16F_ARB, L16A16F),
    C(GL_FLOAT_R_NV, R32F), C(GL_FLOAT_RG_NV, RG32F), C(GL_FLOAT_RGB_NV, RGB32F),
    C(GL_FLOAT_RGBA_NV, RGBA32F),
    // Packed float and shared exponent.
    C(GL_R11F_G11F_B10F, R11G11B10F), B(GL_RGB9_E5, RGB9E5, RGBA8),
    // sRGB.
    C(GL_SRGB, SRGBA8), C(GL_SRGB8, SRGBA8), C(GL_SRGB_ALPHA, SRGBA8), C(GL_SRGB8_ALPHA8, SRGBA8),
    C(GL_SLUMINANCE_ALPHA, SRGBA8), C(GL_SLUMINANCE8_ALPHA8, SRGBA8), C(GL_SLUMINANCE, SRGBA8),
    C(GL_SLUMINANCE8, SRGBA8), C(GL_COMPRESSED_SRGB, SRGBA8), C(GL_COMPRESSED_SRGB_ALPHA, SRGBA8),
    C(GL_COMPRESSED_SLUMINANCE, SRGBA8), C(GL_COMPRESSED_SLUMINANCE_ALPHA, SRGBA8),
    // Signed normalised.
    C(GL_RED_SNORM, R8Snorm), C(GL_RG_SNORM, RG8Snorm), C(GL_RGB_SNORM, RGBA8Snorm),
    C(GL_RGBA_SNORM, RGBA8Snorm), C(GL_R8_SNORM, R8Snorm), C(GL_RG8_SNORM, RG8Snorm),
    C(GL_RGB8_SNORM, RGBA8Snorm), C(GL_RGBA8_SNORM, RGBA8Snorm), C(GL_R16_SNORM, R16Snorm),
    C(GL_RG16_SNORM, RG16Snorm), C(GL_RGB16_SNORM, RGBA16Snorm),
    C(GL_RGBA16_SNORM, RGBA16Snorm),
    // Integer formats.
    C(GL_R8I, R8I), C(GL_R8UI, R8UI), C(GL_R16I, R16I), C(GL_R16UI, R16UI), C(GL_R32I, R32I),
    C(GL_R32UI, R32UI), C(GL_RG8I, RG8I), C(GL_RG8UI, RG8UI), C(GL_RG16I, RG16I),
    C(GL_RG16UI, RG16UI), C(GL_RG32I, RG32I), C(GL_RG32UI, RG32UI),
    C(GL_RGBA32UI, RGBA32UI), C(GL_RGB32UI, RGB32UI), C(GL_ALPHA32UI_EXT, A32UI),
    C(GL_INTENSITY32UI_EXT, I32UI), C(GL_LUMINANCE32UI_EXT, L32UI),
    C(GL_LUMINANCE_ALPHA32UI_EXT, L32A32UI),
    C(GL_RGBA16UI, RGBA16UI), C(GL_RGB16UI, RGBA16UI), C(GL_ALPHA16UI_EXT, A16UI),
    C(GL_INTENSITY16UI_EXT, I16UI), C(GL_LUMINANCE16UI_EXT, L16UI),
    C(GL_LUMINANCE_ALPHA16UI_EXT, L16A16UI),
    C(GL_RGBA8UI, RGBA8UI), C(GL_RGB8UI, RGBA8UI), C(GL_ALPHA8UI_EXT, A8UI),
    C(GL_INTENSITY8UI_EXT, I8UI), C(GL_LUMINANCE8UI_EXT, L8UI),
    C(GL_LUMINANCE_ALPHA8UI_EXT, L8A8UI),
    C(GL_RGBA32I, RGBA32I), C(GL_RGB32I, RGB32I), C(GL_ALPHA32I_EXT, A32I),
    C(GL_INTENSITY32I_EXT, I32I), C(GL_LUMINANCE32I_EXT, L32I),
    C(GL_LUMINANCE_ALPHA32I_EXT, L32A32I),
    C(GL_RGBA16I, RGBA16I), C(GL_RGB16I, RGBA16I), C(GL_ALPHA16I_EXT, A16I),
    C(GL_INTENSITY16I_EXT, I16I), C(GL_LUMINANCE16I_EXT, L16I),
    C(GL_LUMINANCE_ALPHA16I_EXT, L16A16I),
    C(GL_RGBA8I, RGBA8I), C(GL_RGB8I, RGBA8I), C(GL_ALPHA8I_EXT, A8I),
    C(GL_INTENSITY8I_EXT, I8I), C(GL_LUMINANCE8I_EXT, L8I), C(GL_LUMINANCE_ALPHA8I_EXT, L8A8I),
    C(GL_RGB10_A2UI, RGB10A2UI),
    // Depth and stencil.
    C(GL_DEPTH_COMPONENT, D24X8), C(GL_DEPTH_COMPONENT16, D16), C(GL_DEPTH_COMPONENT24, D24X8),
    C(GL_DEPTH_COMPONENT32, D24X8), C(GL_DEPTH_COMPONENT32F, D32F), C(GL_DEPTH_STENCIL, D24S8),
    C(GL_DEPTH24_STENCIL8, D24S8), C(GL_DEPTH32F_STENCIL8, D32FS8), C(GL_STENCIL_INDEX, S8),
    C(GL_STENCIL_INDEX1, S8), C(GL_STENCIL_INDEX4, S8), C(GL_STENCIL_INDEX8, S8),
    C(GL_STENCIL_INDEX16, S8),
    // Generic compressed formats (the commands resolve them first).
    C(GL_COMPRESSED_ALPHA, A8), C(GL_COMPRESSED_LUMINANCE, L8),
    C(GL_COMPRESSED_LUMINANCE_ALPHA, L8A8), C(GL_COMPRESSED_INTENSITY, I8),
    C(GL_COMPRESSED_RGB, BGRX8), C(GL_COMPRESSED_RGBA, RGBA8), C(GL_COMPRESSED_RED, R8),
    C(GL_COMPRESSED_RG, RG8),
    // Block formats: DXT, sRGB DXT, LATC, RGTC.
    B(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, DXT1, B5G6R5),
    B(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, DXT1A, BGR5A1),
    B(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, DXT3, BGR5A1),
    B(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, DXT5, RGBA8),
    B(GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, SRGBDXT1, SRGBA8),
    B(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, SRGBDXT1A, SRGBA8),
    B(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, SRGBDXT3, SRGBA8),
    B(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, SRGBDXT5, SRGBA8),
    B(GL_COMPRESSED_LUMINANCE_LATC1_EXT, LBlock, RGBA8),
    B(GL_COMPRESSED_SIGNED_LUMINANCE_LATC1_EXT, LBlockSigned, RGBA8Signed),
    B(GL_COMPRESSED_LUMINANCE_ALPHA_LATC2_EXT, LABlock, RGBA8),
    B(GL_COMPRESSED_SIGNED_LUMINANCE_ALPHA_LATC2_EXT, LABlockSigned, RGBA8Signed),
    B(GL_COMPRESSED_RED_RGTC1, RBlock, RGBA8), B(GL_COMPRESSED_SIGNED_RED_RGTC1, RBlockSigned, RGBA8Signed),
    B(GL_COMPRESSED_RG_RGTC2, RGBlock, RGBA8), B(GL_COMPRESSED_SIGNED_RG_RGTC2, RGBlockSigned, RGBA8Signed),
    // The driver's own blocks: those with DXT-sized blocks are kept as such
    // blocks; the others are stored uncompressed.
    B(0x83A0, DXT1, B5G6R5), B(0x83A1, DXT1, B5G6R5), B(0x83A2, DXT5, RGBA8), C(0x83A3, L8),
    C(0x83A4, L8A8), B(0x83A5, DXT5, RGBA8), B(0x83A6, DXT5, RGBA8), C(0x83A7, L8),
    C(0x83A8, L8A8),
    // ETC1 has no block row: stored decoded.
    C(GL_ETC1_RGB8_OES, BGRX8),
    // Paletted formats: the row of their expanded form (GL_RGB or GL_RGBA).
    C(GL_PALETTE4_RGB8_OES, BGRX8), C(GL_PALETTE4_RGBA8_OES, RGBA8),
    C(GL_PALETTE4_R5_G6_B5_OES, BGRX8), C(GL_PALETTE4_RGBA4_OES, RGBA8),
    C(GL_PALETTE4_RGB5_A1_OES, RGBA8), C(GL_PALETTE8_RGB8_OES, BGRX8),
    C(GL_PALETTE8_RGBA8_OES, RGBA8), C(GL_PALETTE8_R5_G6_B5_OES, BGRX8),
    C(GL_PALETTE8_RGBA4_OES, RGBA8), C(GL_PALETTE8_RGB5_A1_OES, RGBA8),
};
// Taken from the array itself, so a new entry is counted without a second edit. The distinctness
// check and __glTexFormatChoiceCount both rely on it.
constexpr uint32_t kChoiceCount = sizeof kChoices / sizeof kChoices[0];

// Compares every pair once by starting j just past i. The cost grows with the square of the table,
// but it is paid during compilation and not at run time.
constexpr bool choicesDistinct() {
  for (uint32_t i = 0; i < kChoiceCount; ++i)
    for (uint32_t j = i + 1; j < kChoiceCount; ++j)
      if (kChoices[i].internalFormat == kChoices[j].internalFormat) return false;
  return true;
}
// The lookup stops at its first match, so a second entry for the same value would never be
// reached. This also catches two names for one value: adding GL_RGBA32F_ARB beside GL_RGBA32F
// fails to compile, because both are 0x8814.
static_assert(choicesDistinct(), "an internal format has one row");

// Tests both rows of each entry, since plainRow is returned just as row is and a bad id there
// would show up only with mipmap generation on. It bounds the ids from above; whether a row suits
// its format is not tested.
constexpr bool rowsInTable() {
  for (const Choice& c : kChoices)
    if (c.row >= kGLTexFormatCount || c.plainRow >= kGLTexFormatCount) return false;
  return true;
}
static_assert(rowsInTable());

}  // namespace

// Maps an internal format to a row id that __glTexFormatRow can turn into a format record. The
// context and the last argument are unnamed and have no effect. With
// GL_COMPRESSED_RGBA_S3TC_DXT5_EXT the result is 58 (DXT5) when generateMipmap is 0, and 69
// (RGBA8) when it is 1.
uint32_t __glScreenChooseTexFormat(GLContext*, uint32_t internalFormat, uint32_t generateMipmap,
                                   uint32_t) {
  // Only the low byte decides, which is the width of a GLboolean: 0x101 counts as set, 0x100 as
  // clear. Testing the whole word would let the upper bits change the chosen row.
  const bool plain = (generateMipmap & 0xFF) != 0;
  // A linear scan is enough to find the one match, as the static_assert above rules out a second
  // entry for the same format.
  for (const Choice& c : kChoices)
    if (c.internalFormat == internalFormat) return plain ? c.plainRow : c.row;
  // An unlisted format is not reported: it gets row 69, the same answer as GL_RGBA8. A caller that
  // has to tell the two apart must check the format before it comes here.
  return RGBA8;
}

// Counts the internal formats listed, not the rows in use. Many formats share a row, GL_RGB4,
// GL_RGB5 and GL_RGB565 for instance, so this number must not serve as a bound for row ids.
uint32_t __glTexFormatChoiceCount() { return kChoiceCount; }
