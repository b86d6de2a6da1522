// The internal-format vocabulary of the texture image commands: classes,
// base formats, block sizes, the generic compressed formats, the pixel-path
// codes of compressed blocks, the paletted formats and their expanders, and
// the component types of the texture format rows.
#include "gl/texture_formats.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <cstddef>
#include <cstring>

#include "gl/objects.h"
#include "gl/strings.h"

namespace {

// The driver's own block formats 0x83A0 .. 0x83A8, and its private 32-bit
// colour format.
constexpr uint32_t q7tc(uint32_t n) { return 0x83A0 + n; }
// The row chooser lists the same literal value and stores it as RGBA8, and the table below gives
// it the base format GL_RGBA. A change of the value has to be made in both places.
constexpr uint32_t kPrivateColor32Format = 0xAFFFF;

// Desktop extension rows of the block-compression extensions.
constexpr uint32_t kExtRowQ7tc = kExtGL_GL_EXT_texture_compression_q7tc;
constexpr uint32_t kExtRowLatc = kExtGL_GL_EXT_texture_compression_latc;
constexpr uint32_t kExtRowRgtc = kExtGL_GL_EXT_texture_compression_rgtc;
// These numbers are passed to __glExtensionEnabled as rows of the desktop table. Pinning them
// makes a renumbered extension list stop the build, where otherwise the generic compressed formats
// could be resolved by the state of another extension.
static_assert(kExtRowQ7tc == 169 && kExtRowLatc == 266 && kExtRowRgtc == 267);

// Both ends are included. Each use below depends on the GL values between first and last being one
// family, so check the numeric values before moving an end.
constexpr bool in(uint32_t v, uint32_t first, uint32_t last) { return v >= first && v <= last; }

// The 36 EXT integer formats.
constexpr bool isExtInteger(uint32_t f) { return in(f, GL_RGBA32UI, GL_LUMINANCE_ALPHA8I_EXT); }
// Picks the alpha-only members out of the range isExtInteger accepts. They are scattered through
// that range, one per size and signedness, so a switch is used where a single range test would not
// work.
constexpr bool isExtAlphaInteger(uint32_t f) {
  switch (f) {
    case GL_ALPHA32UI_EXT: case GL_ALPHA16UI_EXT: case GL_ALPHA8UI_EXT:
    case GL_ALPHA32I_EXT: case GL_ALPHA16I_EXT: case GL_ALPHA8I_EXT:
      return true;
    default:
      return false;
  }
}

// Pairs an internal format with the components it stands for. The old component counts 1 to 4 are
// keys as well, so {3, GL_RGB} answers for a texture defined with the number 3.
struct BaseRow {
  uint32_t internalFormat;
  uint32_t base;
};

// Every internal format that has a base format.
constexpr BaseRow kBaseFormats[] = {
    // GL_ALPHA
    {GL_ALPHA, GL_ALPHA}, {GL_ALPHA4, GL_ALPHA}, {GL_ALPHA8, GL_ALPHA}, {GL_ALPHA12, GL_ALPHA},
    {GL_ALPHA16, GL_ALPHA}, {GL_COMPRESSED_ALPHA, GL_ALPHA}, {GL_ALPHA16F_ARB, GL_ALPHA},
    {GL_ALPHA32F_ARB, GL_ALPHA}, {GL_ALPHA32UI_EXT, GL_ALPHA}, {GL_ALPHA16UI_EXT, GL_ALPHA},
    {GL_ALPHA8UI_EXT, GL_ALPHA}, {GL_ALPHA32I_EXT, GL_ALPHA}, {GL_ALPHA16I_EXT, GL_ALPHA},
    {GL_ALPHA8I_EXT, GL_ALPHA},
    // GL_LUMINANCE
    {1, GL_LUMINANCE}, {GL_LUMINANCE, GL_LUMINANCE}, {GL_LUMINANCE4, GL_LUMINANCE},
    {GL_LUMINANCE8, GL_LUMINANCE}, {GL_LUMINANCE12, GL_LUMINANCE}, {GL_LUMINANCE16, GL_LUMINANCE},
    {GL_COMPRESSED_LUMINANCE, GL_LUMINANCE}, {GL_SLUMINANCE, GL_LUMINANCE},
    {GL_SLUMINANCE8, GL_LUMINANCE}, {GL_COMPRESSED_SLUMINANCE, GL_LUMINANCE},
    {GL_LUMINANCE16F_ARB, GL_LUMINANCE}, {GL_LUMINANCE32F_ARB, GL_LUMINANCE},
    {GL_LUMINANCE32UI_EXT, GL_LUMINANCE}, {GL_LUMINANCE16UI_EXT, GL_LUMINANCE},
    {GL_LUMINANCE8UI_EXT, GL_LUMINANCE}, {GL_LUMINANCE32I_EXT, GL_LUMINANCE},
    {GL_LUMINANCE16I_EXT, GL_LUMINANCE}, {GL_LUMINANCE8I_EXT, GL_LUMINANCE},
    {GL_COMPRESSED_LUMINANCE_LATC1_EXT, GL_LUMINANCE},
    {GL_COMPRESSED_SIGNED_LUMINANCE_LATC1_EXT, GL_LUMINANCE}, {q7tc(3), GL_LUMINANCE},
    {q7tc(7), GL_LUMINANCE},
    // GL_LUMINANCE_ALPHA
    {2, GL_LUMINANCE_ALPHA}, {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA},
    {GL_LUMINANCE4_ALPHA4, GL_LUMINANCE_ALPHA}, {GL_LUMINANCE6_ALPHA2, GL_LUMINANCE_ALPHA},
    {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA}, {GL_LUMINANCE12_ALPHA4, GL_LUMINANCE_ALPHA},
    {GL_LUMINANCE12_ALPHA12, GL_LUMINANCE_ALPHA}, {GL_LUMINANCE16_ALPHA16, GL_LUMINANCE_ALPHA},
    {GL_COMPRESSED_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA}, {GL_SLUMINANCE_ALPHA, GL_LUMINANCE_ALPHA},
    {GL_SLUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA},
    {GL_COMPRESSED_SLUMINANCE_ALPHA, GL_LUMINANCE_ALPHA},
    {GL_LUMINANCE_ALPHA16F_ARB, GL_LUMINANCE_ALPHA}, {GL_LUMINANCE_ALPHA32F_ARB, GL_LUMINANCE_ALPHA},
    {GL_LUMINANCE_ALPHA32UI_EXT, GL_LUMINANCE_ALPHA}, {GL_LUMINANCE_ALPHA16UI_EXT, GL_LUMINANCE_ALPHA},
    {GL_LUMINANCE_ALPHA8UI_EXT, GL_LUMINANCE_ALPHA}, {GL_LUMINANCE_ALPHA32I_EXT, GL_LUMINANCE_ALPHA},
    {GL_LUMINANCE_ALPHA16I_EXT, GL_LUMINANCE_ALPHA}, {GL_LUMINANCE_ALPHA8I_EXT, GL_LUMINANCE_ALPHA},
    {GL_COMPRESSED_LUMINANCE_ALPHA_LATC2_EXT, GL_LUMINANCE_ALPHA},
    {GL_COMPRESSED_SIGNED_LUMINANCE_ALPHA_LATC2_EXT, GL_LUMINANCE_ALPHA},
    {q7tc(4), GL_LUMINANCE_ALPHA}, {q7tc(8), GL_LUMINANCE_ALPHA},
    // GL_INTENSITY
    {GL_INTENSITY, GL_INTENSITY}, {GL_INTENSITY4, GL_INTENSITY}, {GL_INTENSITY8, GL_INTENSITY},
    {GL_INTENSITY12, GL_INTENSITY}, {GL_INTENSITY16, GL_INTENSITY},
    {GL_COMPRESSED_INTENSITY, GL_INTENSITY}, {GL_INTENSITY16F_ARB, GL_INTENSITY},
    {GL_INTENSITY32F_ARB, GL_INTENSITY}, {GL_INTENSITY32UI_EXT, GL_INTENSITY},
    {GL_INTENSITY16UI_EXT, GL_INTENSITY}, {GL_INTENSITY8UI_EXT, GL_INTENSITY},
    {GL_INTENSITY32I_EXT, GL_INTENSITY}, {GL_INTENSITY16I_EXT, GL_INTENSITY},
    {GL_INTENSITY8I_EXT, GL_INTENSITY},
    // GL_RED
    {GL_RED, GL_RED}, {GL_R8, GL_RED}, {GL_R16, GL_RED}, {GL_R16F, GL_RED}, {GL_R32F, GL_RED},
    {GL_R8I, GL_RED}, {GL_R8UI, GL_RED}, {GL_R16I, GL_RED}, {GL_R16UI, GL_RED}, {GL_R32I, GL_RED},
    {GL_R32UI, GL_RED}, {GL_RED_SNORM, GL_RED}, {GL_R8_SNORM, GL_RED}, {GL_R16_SNORM, GL_RED},
    // GL_RG
    {GL_RG, GL_RG}, {GL_RG8, GL_RG}, {GL_RG16, GL_RG}, {GL_RG16F, GL_RG}, {GL_RG32F, GL_RG},
    {GL_RG8I, GL_RG}, {GL_RG8UI, GL_RG}, {GL_RG16I, GL_RG}, {GL_RG16UI, GL_RG}, {GL_RG32I, GL_RG},
    {GL_RG32UI, GL_RG}, {GL_RG8_SNORM, GL_RG}, {GL_RG16_SNORM, GL_RG},
    // GL_RGB (the RGTC formats too)
    {3, GL_RGB}, {GL_RGB, GL_RGB}, {GL_R3_G3_B2, GL_RGB}, {GL_RGB4, GL_RGB}, {GL_RGB5, GL_RGB},
    {GL_RGB8, GL_RGB}, {GL_RGB10, GL_RGB}, {GL_RGB12, GL_RGB}, {GL_RGB16, GL_RGB},
    {GL_BGR, GL_RGB}, {GL_COMPRESSED_RGB, GL_RGB}, {GL_RGB16F, GL_RGB}, {GL_RGB32F, GL_RGB},
    {GL_R11F_G11F_B10F, GL_RGB}, {GL_RGB9_E5, GL_RGB}, {GL_SRGB, GL_RGB}, {GL_SRGB8, GL_RGB},
    {GL_COMPRESSED_SRGB, GL_RGB}, {GL_RGB8I, GL_RGB}, {GL_RGB8UI, GL_RGB}, {GL_RGB16I, GL_RGB},
    {GL_RGB16UI, GL_RGB}, {GL_RGB32I, GL_RGB}, {GL_RGB32UI, GL_RGB}, {GL_RGB8_SNORM, GL_RGB},
    {GL_RGB16_SNORM, GL_RGB}, {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_RGB},
    {GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, GL_RGB}, {q7tc(0), GL_RGB}, {q7tc(1), GL_RGB},
    {GL_COMPRESSED_RED_RGTC1, GL_RGB}, {GL_COMPRESSED_SIGNED_RED_RGTC1, GL_RGB},
    {GL_COMPRESSED_RG_RGTC2, GL_RGB}, {GL_COMPRESSED_SIGNED_RG_RGTC2, GL_RGB},
    // GL_RGBA
    {4, GL_RGBA}, {GL_RGBA, GL_RGBA}, {GL_RGBA2, GL_RGBA}, {GL_RGBA4, GL_RGBA},
    {GL_RGB5_A1, GL_RGBA}, {GL_RGBA8, GL_RGBA}, {GL_RGB10_A2, GL_RGBA}, {GL_RGBA12, GL_RGBA},
    {GL_RGBA16, GL_RGBA}, {GL_BGRA, GL_RGBA}, {GL_COMPRESSED_RGBA, GL_RGBA},
    {GL_RGBA16F, GL_RGBA}, {GL_RGBA32F, GL_RGBA}, {GL_SRGB_ALPHA, GL_RGBA},
    {GL_SRGB8_ALPHA8, GL_RGBA}, {GL_COMPRESSED_SRGB_ALPHA, GL_RGBA}, {GL_RGBA8I, GL_RGBA},
    {GL_RGBA8UI, GL_RGBA}, {GL_RGBA16I, GL_RGBA}, {GL_RGBA16UI, GL_RGBA}, {GL_RGBA32I, GL_RGBA},
    {GL_RGBA32UI, GL_RGBA}, {GL_RGBA8_SNORM, GL_RGBA}, {GL_RGBA16_SNORM, GL_RGBA},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_RGBA}, {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_RGBA},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA}, {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, GL_RGBA},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, GL_RGBA},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, GL_RGBA}, {q7tc(2), GL_RGBA}, {q7tc(5), GL_RGBA},
    {q7tc(6), GL_RGBA}, {kPrivateColor32Format, GL_RGBA},
    // depth and depth-stencil
    {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT}, {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT},
    {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT}, {GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT},
    {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT}, {GL_DEPTH_STENCIL, GL_DEPTH_STENCIL},
    {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL}, {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL},
    // the one integer format with a base format of its own
    {GL_RGB10_A2UI, GL_RGBA_INTEGER},
};

// The same pairwise test as in the row chooser, run by the compiler. Without it, two entries
// giving one format different bases would go unnoticed, and the earlier entry would win.
constexpr bool baseFormatsDistinct() {
  for (size_t i = 0; i < std::size(kBaseFormats); ++i)
    for (size_t j = i + 1; j < std::size(kBaseFormats); ++j)
      if (kBaseFormats[i].internalFormat == kBaseFormats[j].internalFormat) return false;
  return true;
}
static_assert(baseFormatsDistinct(), "an internal format has one base format");

// Block bytes of the formats with a block size.
constexpr int32_t blockBytesOf(uint32_t f) {
  // A block covers 4 x 4 texels, so 8 bytes make half a byte per texel and 16 bytes make one. The
  // sRGB and signed variants stand beside their plain forms because they change how values are
  // read, not how large a block is.
  switch (f) {
    case q7tc(0): case q7tc(1):
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT: case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
    case GL_COMPRESSED_SRGB_S3TC_DXT1_EXT: case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT:
    case GL_COMPRESSED_LUMINANCE_LATC1_EXT: case GL_COMPRESSED_SIGNED_LUMINANCE_LATC1_EXT:
    case GL_COMPRESSED_RED_RGTC1: case GL_COMPRESSED_SIGNED_RED_RGTC1:
      return 8;
    case q7tc(2): case q7tc(5): case q7tc(6):
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT: case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT: case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT:
    case GL_COMPRESSED_LUMINANCE_ALPHA_LATC2_EXT:
    case GL_COMPRESSED_SIGNED_LUMINANCE_ALPHA_LATC2_EXT:
    case GL_COMPRESSED_RG_RGTC2: case GL_COMPRESSED_SIGNED_RG_RGTC2:
      return 16;
    default:
      // Zero means that no block size is known. The driver formats 0x83A3, 0x83A4, 0x83A7 and
      // 0x83A8 end up here although __glIsBlockCompressedFormat accepts them; the row chooser
      // stores those four uncompressed.
      return 0;
  }
}

// ---- component types of the texture format rows, by value ----

constexpr uint8_t kUnorm[] = {0,  3,  7,  11, 14, 18, 22, 25, 29, 34, 37, 44, 45, 46,
                              47, 48, 49, 51, 52, 53, 55, 56, 57, 58, 60, 61, 63, 65,
                              67, 69, 81, 82, 83, 84, 85, 89, 90, 91, 92, 101, 102};
constexpr uint8_t kUint[] = {1,  4,  8,  12, 15, 19, 23, 26, 30,  35,  38, 41,
                             71, 73, 75, 77, 96, 98, 100, 106, 108, 110, 112};
constexpr uint8_t kSint[] = {2,  5,  9,  13, 16, 20, 24, 27, 31, 36,  39,
                             42, 72, 74, 76, 78, 95, 97, 99, 105, 107, 109};
constexpr uint8_t kFloat[] = {6, 10, 17, 21, 28, 32, 40, 43, 54, 79, 80, 87, 88, 93, 94, 103, 104, 111};
constexpr uint8_t kSnorm[] = {62, 64, 66, 68, 70};
// These rows report no component type. They are listed all the same, so that the coverage check
// can tell a deliberate 0 from a row somebody forgot.
constexpr uint8_t kNoType[] = {33, 50, 59, 86};

// The component type by row id, with a tally that serves the compile-time check alone. 16 bits are
// enough for the GL values stored: the largest, GL_SIGNED_NORMALIZED, is 0x8F9C.
struct TypeTable {
  std::array<uint16_t, kGLTexComponentTypeRows> type{};
  std::array<uint8_t, kGLTexComponentTypeRows> listed{};  // how often an id is listed
};

// N is deduced from the array, so a list can grow without a separate length.
template <size_t N>
constexpr void fill(TypeTable& t, const uint8_t (&ids)[N], uint16_t type) {
  for (uint8_t id : ids) {
    // An id beyond the table cannot slip through: makeTypeTable is evaluated by the compiler,
    // where an out-of-range index is an error and not a stray write.
    t.type[id] = type;
    // A tally is kept because the assignment above simply overwrites. If an id stood in two lists,
    // the later type would win, and only a count of 2 would reveal it.
    ++t.listed[id];
  }
}

// The members start zeroed by their initialisers, which the increments in fill depend on. The
// order of the calls does not matter as long as every id is in one list.
constexpr TypeTable makeTypeTable() {
  TypeTable t;
  fill(t, kUnorm, GL_UNSIGNED_NORMALIZED);
  fill(t, kUint, GL_UNSIGNED_INT);
  fill(t, kSint, GL_INT);
  fill(t, kFloat, GL_FLOAT);
  fill(t, kSnorm, GL_SIGNED_NORMALIZED);
  // The type written is the 0 already there; the call is needed for its effect on the tally.
  fill(t, kNoType, 0);
  return t;
}
constexpr TypeTable kTypeTable = makeTypeTable();

// A count of 0 is a row left out of the lists, and 2 or more is a row listed twice. The highest id
// listed is 112, so the check passes only when the table has exactly 113 rows. Adding a row to the
// table means adding its id to one of the lists.
constexpr bool everyIdOnce() {
  for (uint8_t n : kTypeTable.listed)
    if (n != 1) return false;
  return true;
}
static_assert(everyIdOnce(), "each texture format row has exactly one component type");

// ---- palette expansion ----

struct PaletteRow {
  // Width of one index in the image data. The value 4 packs two texels into a byte; expand reads
  // any other width as a whole byte.
  int32_t indexBits;
  int32_t entryBytes;
  // How the copied entries are to be read once expanded. The entries are not converted, so this
  // pair must match entryBytes: GL_RGB with GL_UNSIGNED_SHORT_5_6_5 takes 2 bytes.
  uint32_t format, type;
};
// The position is the format's distance from GL_PALETTE4_RGB8_OES. GL_PALETTE8_RGB8_OES is 5
// further on and finds {8, 3, GL_RGB, GL_UNSIGNED_BYTE}. Reordering the entries would break
// __glGetPaletteLayout and the numbered expanders alike.
constexpr PaletteRow kPalettes[kGLPalettedFormatCount] = {
    {4, 3, GL_RGB, GL_UNSIGNED_BYTE},           {4, 4, GL_RGBA, GL_UNSIGNED_BYTE},
    {4, 2, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},    {4, 2, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
    {4, 2, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1}, {8, 3, GL_RGB, GL_UNSIGNED_BYTE},
    {8, 4, GL_RGBA, GL_UNSIGNED_BYTE},          {8, 2, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    {8, 2, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4}, {8, 2, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1},
};

// Writes one palette entry per texel, tightly packed and without row padding. The row is a
// template argument, so the index width and the entry size are constants in each instance and the
// loop holds no test of the width. The caller provides width x height x entryBytes bytes at
// texels.
template <int Row>
void expand(int32_t width, int32_t height, const uint8_t* indices, const uint8_t* palette,
            uint8_t* texels, uint32_t* format, uint32_t* type, uint32_t* internalFormat) {
  constexpr PaletteRow r = kPalettes[Row];
  *format = r.format;
  *type = r.type;
  *internalFormat = r.format;
  // The three descriptions are already written at this point, so a call without a palette, or with
  // an empty size, still learns the expanded format while no texel is touched. The indices and
  // texels pointers are not tested.
  if (!palette || width <= 0 || height <= 0) return;
  // Widened before multiplying: 65536 x 65536 is 2^32, which 32 bits cannot hold.
  const int64_t count = int64_t{width} * height;
  for (int64_t i = 0; i < count; ++i) {
    uint32_t index;
    if constexpr (r.indexBits == 4) {
      // The texel number runs on across rows, so a row does not start on a fresh byte. With a
      // width of 3, the second row begins at i = 3, the low half of byte 1.
      const uint8_t byte = indices[i / 2];
      // The high half comes first: a byte 0x3A gives index 3 for an even texel and 10 for the odd
      // one after it.
      index = (i & 1) ? byte & 0xF : byte >> 4;
    } else {
      index = indices[i];
    }
    // The index is not compared with a palette length, so the palette must hold all 16 or 256
    // entries. For 4-bit indices into 3-byte entries that is 48 bytes, and index 15 reads bytes 45
    // to 47.
    memcpy(texels + i * r.entryBytes, palette + size_t(index) * r.entryBytes, r.entryBytes);
  }
}

}  // namespace

// Covers the R and RG integer formats as one range and the EXT ones as another, alpha, luminance
// and intensity included. GL_RGB10_A2UI lies outside both and needs its own test.
bool __glIsIntegerFormat(uint32_t f) {
  return in(f, GL_R8I, GL_RG32UI) || isExtInteger(f) || f == GL_RGB10_A2UI;
}

// The second range also takes in the alpha, intensity and luminance float formats, which lie
// between its ends. The packed, shared-exponent and depth formats are scattered and are named one
// by one.
bool __glIsFloatFormat(uint32_t f) {
  return in(f, GL_R16F, GL_RG32F) || in(f, GL_RGBA32F, GL_LUMINANCE_ALPHA16F_ARB) ||
         f == GL_R11F_G11F_B10F || f == GL_RGB9_E5 || f == GL_DEPTH_COMPONENT32F;
}

// Narrower than __glIsIntegerFormat: only red, RG, RGB and RGBA layouts count, so
// GL_LUMINANCE8UI_EXT is an integer format but gives false here.
bool __glIsUnsignedIntegerColorFormat(uint32_t f) {
  switch (f) {
    case GL_R8UI: case GL_R16UI: case GL_R32UI: case GL_RG8UI: case GL_RG16UI: case GL_RG32UI:
    case GL_RGBA32UI: case GL_RGB32UI: case GL_RGBA16UI: case GL_RGB16UI: case GL_RGBA8UI:
    case GL_RGB8UI: case GL_RGB10_A2UI:
      return true;
    default:
      return false;
  }
}

// The signed counterpart. It has one format fewer, as GL_RGB10_A2UI exists only unsigned.
bool __glIsSignedIntegerColorFormat(uint32_t f) {
  switch (f) {
    case GL_R8I: case GL_R16I: case GL_R32I: case GL_RG8I: case GL_RG16I: case GL_RG32I:
    case GL_RGBA32I: case GL_RGB32I: case GL_RGBA16I: case GL_RGB16I: case GL_RGBA8I:
    case GL_RGB8I:
      return true;
    default:
      return false;
  }
}

// No format is in both lists, so the two tests together split the integer colour formats by sign.
bool __glIsIntegerColorFormat(uint32_t f) {
  return __glIsUnsignedIntegerColorFormat(f) || __glIsSignedIntegerColorFormat(f);
}

// Leaves the RGB, RGBA, luminance and intensity members of the EXT range. R and RG integer formats
// and GL_RGB10_A2UI are outside that range and give false.
bool __glIsCopyableIntegerFormat(uint32_t f) { return isExtInteger(f) && !isExtAlphaInteger(f); }

// Tells specific block formats from everything else; the generic names such as GL_COMPRESSED_RGB
// are false until resolved. True does not promise compressed storage, which is why
// __glSetupTexImage also asks the chosen row whether it is compressed.
bool __glIsBlockCompressedFormat(uint32_t f) {
  return in(f, q7tc(0), q7tc(8)) ||
         in(f, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) ||
         in(f, GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT) ||
         in(f, GL_COMPRESSED_LUMINANCE_LATC1_EXT,
            GL_COMPRESSED_SIGNED_LUMINANCE_ALPHA_LATC2_EXT) ||
         in(f, GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_SIGNED_RG_RGTC2);
}

// A true result also guarantees that f minus GL_PALETTE4_RGB8_OES lies in 0 to 9, which
// __glGetPaletteLayout uses as an index.
bool __glIsPalettedFormat(uint32_t f) { return in(f, GL_PALETTE4_RGB8_OES, GL_PALETTE8_RGB5_A1_OES); }

// Returns 0 for a format the table does not list, a paletted one for example, so 0 has to be
// handled as no base format.
uint32_t __glGetBaseInternalFormat(uint32_t f) {
  for (const BaseRow& r : kBaseFormats)
    if (r.internalFormat == f) return r.base;
  return 0;
}

// Bytes of one two-dimensional layer; __glSetupTexImage multiplies by the depth itself. Sizes
// round up to whole blocks: 5 x 7 in DXT1 is 2 x 2 blocks of 8 bytes, 32 in all. A result of 0
// means either a format without a block size or an empty image, and in the first case blockBytes
// is left unwritten.
int64_t __glGetCompressedImageSize(uint32_t f, int32_t width, int32_t height, int32_t* blockBytes) {
  const int32_t bytes = blockBytesOf(f);
  if (!bytes) return 0;
  if (blockBytes) *blockBytes = bytes;
  // Widening before the + 3 keeps a size near INT32_MAX from overflowing. Even at that size each
  // side has 2^29 blocks, and with 16 bytes each the product is 2^62, which still fits.
  return (int64_t{height} + 3) / 4 * ((int64_t{width} + 3) / 4) * bytes;
}

// Turns a generic compressed name into a specific block format when its extension is on, and into
// an uncompressed format otherwise. No result is itself a generic name, so resolving twice gives
// the same answer as once. The answer depends on the extension state at the time of the call.
uint32_t __glResolveGenericCompressedFormat(uint32_t f) {
  const auto on = [](uint32_t row) { return __glExtensionEnabled(kExtTableDesktop, row) != 0; };
  switch (f) {
    case GL_COMPRESSED_RED: return on(kExtRowRgtc) ? GL_COMPRESSED_RED_RGTC1 : GL_R8;
    case GL_COMPRESSED_RG: return on(kExtRowRgtc) ? GL_COMPRESSED_RG_RGTC2 : GL_RG8;
    // Alpha and intensity have no block format to go to, so they are uncompressed whatever the
    // extensions say.
    case GL_COMPRESSED_ALPHA: return GL_ALPHA;
    case GL_COMPRESSED_LUMINANCE:
      return on(kExtRowLatc) ? GL_COMPRESSED_LUMINANCE_LATC1_EXT : GL_LUMINANCE;
    case GL_COMPRESSED_LUMINANCE_ALPHA:
      return on(kExtRowLatc) ? GL_COMPRESSED_LUMINANCE_ALPHA_LATC2_EXT : GL_LUMINANCE_ALPHA;
    case GL_COMPRESSED_INTENSITY: return GL_INTENSITY;
    case GL_COMPRESSED_RGB: return on(kExtRowQ7tc) ? GL_COMPRESSED_RGB_S3TC_DXT1_EXT : GL_RGB;
    case GL_COMPRESSED_RGBA: return on(kExtRowQ7tc) ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT : GL_RGBA;
    case GL_COMPRESSED_SRGB: return on(kExtRowQ7tc) ? GL_COMPRESSED_SRGB_S3TC_DXT1_EXT : GL_SRGB;
    case GL_COMPRESSED_SRGB_ALPHA:
      return on(kExtRowQ7tc) ? GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT : GL_SRGB_ALPHA;
    // Uncompressed, they keep their luminance (and alpha) base format.
    case GL_COMPRESSED_SLUMINANCE: return GL_SLUMINANCE;
    case GL_COMPRESSED_SLUMINANCE_ALPHA: return GL_SLUMINANCE_ALPHA;
    default:
      // Anything that is not a generic name passes through unchanged, so callers need not test for
      // one first.
      return f;
  }
}

// Gives the pixel path a format and a private type code in place of a GL type, so that blocks can
// be sent through the same interface as ordinary pixels.
void __glGetCompressedUnpackFormat(uint32_t f, uint32_t* pixelFormat, uint32_t* typeCode) {
  uint32_t format, code;
  switch (f) {
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
    case GL_COMPRESSED_SRGB_S3TC_DXT1_EXT: format = GL_RGB, code = 0x1FFFFF; break;
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT: format = GL_RGBA, code = 0x1FFFFF; break;
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT: format = GL_RGB, code = 0x2FFFFF; break;
    // The sRGB form shares the code of the linear one: the blocks are laid out alike, and only the
    // meaning of the decoded colours differs.
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT: format = GL_RGBA, code = 0x3FFFFF; break;
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT: format = GL_RGBA, code = 0x4FFFFF; break;
    case GL_COMPRESSED_LUMINANCE_LATC1_EXT: format = GL_LUMINANCE, code = 0x5FFFFF; break;
    case GL_COMPRESSED_SIGNED_LUMINANCE_LATC1_EXT: format = GL_LUMINANCE, code = 0x6FFFFF; break;
    case GL_COMPRESSED_LUMINANCE_ALPHA_LATC2_EXT: format = GL_LUMINANCE_ALPHA, code = 0x7FFFFF; break;
    case GL_COMPRESSED_SIGNED_LUMINANCE_ALPHA_LATC2_EXT:
      format = GL_LUMINANCE_ALPHA, code = 0x8FFFFF;
      break;
    case GL_COMPRESSED_RED_RGTC1: format = GL_RED, code = 0x9FFFFF; break;
    case GL_COMPRESSED_SIGNED_RED_RGTC1: format = GL_RED, code = 0xAFFFFF; break;
    case GL_COMPRESSED_RG_RGTC2: format = GL_RG, code = 0xBFFFFF; break;
    case GL_COMPRESSED_SIGNED_RG_RGTC2: format = GL_RG, code = 0xCFFFFF; break;
    // Leaves both outputs as they were, so a caller that may pass other formats has to set them
    // beforehand.
    default: return;
  }
  *pixelFormat = format;
  *typeCode = code;
}

void __glGetPaletteLayout(uint32_t f, int32_t* indexBits, int32_t* entryBytes) {
  // Guards the subtraction below, which would index outside the table for any other format. The
  // outputs are not written in that case.
  if (!__glIsPalettedFormat(f)) return;
  // GL_PALETTE8_R5_G6_B5_OES is entry 7: 8 index bits and 2 bytes per entry, hence a palette of
  // 256 x 2 = 512 bytes.
  const PaletteRow& r = kPalettes[f - GL_PALETTE4_RGB8_OES];
  *indexBits = r.indexBits;
  *entryBytes = r.entryBytes;
}

// Wraps each instance of expand in an ordinary function, so that all ten share one signature and
// fit the pointer table below. The leading pointer argument is ignored.
#define QM_PALETTE_EXPANDER(name, row)                                                         \
  void name(void*, int32_t width, int32_t height, const uint8_t* indices, const uint8_t* palette, \
            uint8_t* texels, uint32_t* format, uint32_t* type, uint32_t* internalFormat) {     \
    expand<row>(width, height, indices, palette, texels, format, type, internalFormat);        \
  }
// The number is the position in kPalettes, and the pointer table below follows the same order. The
// three have to change together, or a format would be expanded with another one's layout.
QM_PALETTE_EXPANDER(__glExpandPalette4RGB8, 0)
QM_PALETTE_EXPANDER(__glExpandPalette4RGBA8, 1)
QM_PALETTE_EXPANDER(__glExpandPalette4R5G6B5, 2)
QM_PALETTE_EXPANDER(__glExpandPalette4RGBA4, 3)
QM_PALETTE_EXPANDER(__glExpandPalette4RGB5A1, 4)
QM_PALETTE_EXPANDER(__glExpandPalette8RGB8, 5)
QM_PALETTE_EXPANDER(__glExpandPalette8RGBA8, 6)
QM_PALETTE_EXPANDER(__glExpandPalette8R5G6B5, 7)
QM_PALETTE_EXPANDER(__glExpandPalette8RGBA4, 8)
QM_PALETTE_EXPANDER(__glExpandPalette8RGB5A1, 9)
#undef QM_PALETTE_EXPANDER

const GLPaletteExpander __glPaletteExpanders[kGLPalettedFormatCount] = {
    __glExpandPalette4RGB8,  __glExpandPalette4RGBA8, __glExpandPalette4R5G6B5,
    __glExpandPalette4RGBA4, __glExpandPalette4RGB5A1, __glExpandPalette8RGB8,
    __glExpandPalette8RGBA8, __glExpandPalette8R5G6B5, __glExpandPalette8RGBA4,
    __glExpandPalette8RGB5A1,
};

// Reads the table built by the compiler. A result of 0 stands both for a row without a single
// component type and for an id outside the table, so the two cannot be told apart here.
uint32_t __glGetTexFormatComponentType(uint32_t rowId) {
  return rowId < kGLTexComponentTypeRows ? kTypeTable.type[rowId] : 0;
}
