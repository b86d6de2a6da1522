// The internal-format vocabulary: every class and base-format set counted
// over the whole enum range (so a missing or stray member shows), block
// sizes, the generic compressed resolution with each extension row on and
// off, the pixel-path codes of compressed blocks, the palette layouts and
// expanders, and the component-type table.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "gl/objects.h"
#include "gl/strings.h"
#include "gl/texture_formats.h"

namespace {

// Checks the texture format queries against fixed tables of expected answers. Several tests pair a
// count taken over forEachFormat's range with hand-picked rows: the count shows a member gained or
// lost, and the rows show one swapped for another. The tests create no context and share no
// variables, so their order does not matter. The one outside state they change is the desktop
// extension table, which the generic compression test saves first and puts back at the end.
constexpr uint32_t kPrivateColor32 = 0xAFFFF;

// Every GL enum value below 0x10000, and the private colour format.
template <class F>
void forEachFormat(F f) {
  // The loop ends at 0xFFFF and kPrivateColor32 lies above that, so it needs its own call. It must
  // stay outside the loop's range, or it would be counted twice.
  for (uint32_t v = 0; v < 0x10000; ++v) f(v);
  f(kPrivateColor32);
}

// Each predicate is asked 65537 times. Its answer is reduced to 1 or 0 before adding, so a
// predicate that returns some other nonzero value would still count once.
template <class P>
int countOf(P predicate) {
  int n = 0;
  forEachFormat([&](uint32_t v) { n += predicate(v) ? 1 : 0; });
  return n;
}

TEST(TextureFormats, ClassSizesAndMembers) {
  // The numbers are linked: 13 unsigned and 12 signed formats make up the 25 integer colour
  // formats. Keep that sum when a format is added to either side.
  EXPECT_EQ(countOf(__glIsIntegerFormat), 49);
  EXPECT_EQ(countOf(__glIsFloatFormat), 19);
  EXPECT_EQ(countOf(__glIsIntegerColorFormat), 25);
  EXPECT_EQ(countOf(__glIsUnsignedIntegerColorFormat), 13);
  EXPECT_EQ(countOf(__glIsSignedIntegerColorFormat), 12);
  EXPECT_EQ(countOf(__glIsCopyableIntegerFormat), 30);
  EXPECT_EQ(countOf(__glIsBlockCompressedFormat), 25);
  EXPECT_EQ(countOf(__glIsPalettedFormat), 10);

  struct Row {
    uint32_t f;
    bool integer, flt, color, uns, sgn, copyable, block, paletted;
  };
  // The eight flags are positional, in the order of the Row fields, so two swapped columns still
  // compile. The rows include edge members: GL_ALPHA8I_EXT is an integer format but neither a
  // colour nor a copyable one, and GL_ETC1_RGB8_OES belongs to no class at all.
  const Row rows[] = {
      {GL_R8I, true, false, true, false, true, false, false, false},
      {GL_RG32UI, true, false, true, true, false, false, false, false},
      {GL_RGB10_A2UI, true, false, true, true, false, false, false, false},
      {GL_RGBA32UI, true, false, true, true, false, true, false, false},
      {GL_ALPHA8I_EXT, true, false, false, false, false, false, false, false},
      {GL_LUMINANCE_ALPHA8I_EXT, true, false, false, false, false, true, false, false},
      {GL_INTENSITY16UI_EXT, true, false, false, false, false, true, false, false},
      {GL_RGBA16F, false, true, false, false, false, false, false, false},
      {GL_LUMINANCE_ALPHA16F_ARB, false, true, false, false, false, false, false, false},
      {GL_RGB9_E5, false, true, false, false, false, false, false, false},
      {GL_DEPTH_COMPONENT32F, false, true, false, false, false, false, false, false},
      {GL_RGBA8, false, false, false, false, false, false, false, false},
      {0x83A3, false, false, false, false, false, false, true, false},
      {GL_COMPRESSED_SIGNED_RG_RGTC2, false, false, false, false, false, false, true, false},
      {GL_ETC1_RGB8_OES, false, false, false, false, false, false, false, false},
      {GL_PALETTE8_RGB5_A1_OES, false, false, false, false, false, false, false, true},
  };
  for (const Row& r : rows) {
    // The trace prints the enum in decimal, so a failure on GL_RGBA8 (0x8058) reads 32856.
    SCOPED_TRACE(r.f);
    EXPECT_EQ(__glIsIntegerFormat(r.f), r.integer);
    EXPECT_EQ(__glIsFloatFormat(r.f), r.flt);
    EXPECT_EQ(__glIsIntegerColorFormat(r.f), r.color);
    EXPECT_EQ(__glIsUnsignedIntegerColorFormat(r.f), r.uns);
    EXPECT_EQ(__glIsSignedIntegerColorFormat(r.f), r.sgn);
    EXPECT_EQ(__glIsCopyableIntegerFormat(r.f), r.copyable);
    EXPECT_EQ(__glIsBlockCompressedFormat(r.f), r.block);
    EXPECT_EQ(__glIsPalettedFormat(r.f), r.paletted);
  }
}

// Builds a histogram from base format to the number of internal formats that map to it, then pins
// single formats whose base is hard to guess.
TEST(TextureFormats, BaseFormatSetsAndSpecialMembers) {
  std::map<uint32_t, int> sizes;
  forEachFormat([&](uint32_t v) {
    // Zero means the value has no base format. Without this test the map would gain a key 0 and
    // could not equal the expected one.
    if (uint32_t base = __glGetBaseInternalFormat(v)) ++sizes[base];
  });
  const std::map<uint32_t, int> expected = {
      {GL_ALPHA, 14}, {GL_LUMINANCE, 22}, {GL_LUMINANCE_ALPHA, 24}, {GL_INTENSITY, 14},
      {GL_RED, 14},   {GL_RG, 13},        {GL_RGB, 34},             {GL_RGBA, 34},
      {GL_DEPTH_COMPONENT, 5}, {GL_DEPTH_STENCIL, 3}, {GL_RGBA_INTEGER, 1},
  };
  // Comparing whole maps also fails on a base format that is not listed, which checking the listed
  // keys one by one would miss.
  EXPECT_EQ(sizes, expected);

  // The RGTC formats answer GL_RGB here, while __glGetCompressedUnpackFormat gives GL_RED or GL_RG
  // for them, so the two queries cannot stand in for each other. 1 and 4 are the old component
  // counts accepted as internal formats. GL_RGB10_A2UI is the single member counted under
  // GL_RGBA_INTEGER above.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {GL_RGB10_A2UI, GL_RGBA_INTEGER},
      {GL_COMPRESSED_RED_RGTC1, GL_RGB},
      {GL_COMPRESSED_SIGNED_RG_RGTC2, GL_RGB},
      {1, GL_LUMINANCE},
      {4, GL_RGBA},
      {0x83A3, GL_LUMINANCE},
      {0x83A8, GL_LUMINANCE_ALPHA},
      {GL_COMPRESSED_SIGNED_LUMINANCE_ALPHA_LATC2_EXT, GL_LUMINANCE_ALPHA},
      {GL_INTENSITY8I_EXT, GL_INTENSITY},
      {kPrivateColor32, GL_RGBA},
      {GL_ETC1_RGB8_OES, 0},
      {GL_PALETTE4_RGB8_OES, 0},
      {GL_RGB565, 0},
  };
  for (const auto& [f, base] : cases) EXPECT_EQ(__glGetBaseInternalFormat(f), base) << f;
}

TEST(TextureFormats, CompressedImageSizes) {
  int32_t block = -1;
  // Sizes round up to whole 4x4 blocks: 5x5 takes 2x2 blocks of 8 bytes, which is 32. The 5x1
  // level below takes 2x1 blocks of 16 bytes, also 32.
  EXPECT_EQ(__glGetCompressedImageSize(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 5, 5, &block), 32);
  EXPECT_EQ(block, 8);
  EXPECT_EQ(__glGetCompressedImageSize(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 5, 1, &block), 32);
  EXPECT_EQ(block, 16);
  // A zero width holds no blocks, so a result of 0 can come from an empty image as well as from a
  // format without a block size.
  EXPECT_EQ(__glGetCompressedImageSize(GL_COMPRESSED_RED_RGTC1, 0, 4, &block), 0);
  // No block size: 0, and the block bytes stay as they were.
  block = -1;
  for (uint32_t f : {0x83A3u, 0x83A4u, 0x83A7u, 0x83A8u, uint32_t(GL_RGBA8)}) {
    EXPECT_EQ(__glGetCompressedImageSize(f, 5, 5, &block), 0) << f;
    EXPECT_EQ(block, -1);
  }
  // Large layers are counted without wrapping.
  EXPECT_EQ(__glGetCompressedImageSize(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 65536, 65536, &block),
            int64_t{1} << 32);
  // Every block format but the four without a size has 8 or 16 bytes.
  int sized = 0;
  forEachFormat([&](uint32_t v) {
    int32_t b = 0;
    // 4x4 is exactly one block, so every format with a block size gives a nonzero result and the
    // others are skipped.
    if (__glGetCompressedImageSize(v, 4, 4, &b)) {
      EXPECT_TRUE(__glIsBlockCompressedFormat(v)) << v;
      EXPECT_TRUE(b == 8 || b == 16) << v;
      ++sized;
    }
  });
  // 25 block compressed formats, less the four without a size, leave 21.
  EXPECT_EQ(sized, 21);
}

// Resolves each requested format twice, once with its deciding row on and once with it off, and
// expects the specific format or the fallback.
TEST(TextureFormats, GenericCompressedResolutionFollowsTheExtensionRows) {
  constexpr uint32_t kQ7tc = kExtGL_GL_EXT_texture_compression_q7tc;
  constexpr uint32_t kLatc = kExtGL_GL_EXT_texture_compression_latc;
  constexpr uint32_t kRgtc = kExtGL_GL_EXT_texture_compression_rgtc;
  // The rows are not tied to a context or to this test, so their values are kept for the restore
  // at the end.
  const uint8_t saved[] = {__glExtensionEnabled(kExtTableDesktop, kQ7tc),
                           __glExtensionEnabled(kExtTableDesktop, kLatc),
                           __glExtensionEnabled(kExtTableDesktop, kRgtc)};
  struct Row {
    uint32_t requested, row, on, off;
  };
  // Where on and off are equal, the request has no block format to resolve to, as with
  // GL_COMPRESSED_ALPHA, or is not a generic format, as with GL_RGBA8. Such requests must ignore
  // the rows.
  const Row rows[] = {
      {GL_COMPRESSED_RED, kRgtc, GL_COMPRESSED_RED_RGTC1, GL_R8},
      {GL_COMPRESSED_RG, kRgtc, GL_COMPRESSED_RG_RGTC2, GL_RG8},
      {GL_COMPRESSED_ALPHA, kQ7tc, GL_ALPHA, GL_ALPHA},
      {GL_COMPRESSED_LUMINANCE, kLatc, GL_COMPRESSED_LUMINANCE_LATC1_EXT, GL_LUMINANCE},
      {GL_COMPRESSED_LUMINANCE_ALPHA, kLatc, GL_COMPRESSED_LUMINANCE_ALPHA_LATC2_EXT,
       GL_LUMINANCE_ALPHA},
      {GL_COMPRESSED_INTENSITY, kQ7tc, GL_INTENSITY, GL_INTENSITY},
      {GL_COMPRESSED_RGB, kQ7tc, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_RGB},
      {GL_COMPRESSED_RGBA, kQ7tc, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA},
      {GL_COMPRESSED_SRGB, kQ7tc, GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, GL_SRGB},
      {GL_COMPRESSED_SRGB_ALPHA, kQ7tc, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, GL_SRGB_ALPHA},
      {GL_COMPRESSED_SLUMINANCE, kQ7tc, GL_SLUMINANCE, GL_SLUMINANCE},
      {GL_COMPRESSED_SLUMINANCE_ALPHA, kLatc, GL_SLUMINANCE_ALPHA, GL_SLUMINANCE_ALPHA},
      {GL_RGBA8, kQ7tc, GL_RGBA8, GL_RGBA8},
      {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, kQ7tc, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,
       GL_COMPRESSED_RGBA_S3TC_DXT1_EXT},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.requested);
    // Only the row that names the block format decides.
    for (uint32_t row : {kQ7tc, kLatc, kRgtc}) __glSetExtensionEnabled(kExtTableDesktop, row, 1);
    __glSetExtensionEnabled(kExtTableDesktop, r.row, 1);
    EXPECT_EQ(__glResolveGenericCompressedFormat(r.requested), r.on);
    // The other two rows stay on, so the fallback shows that neither can stand in.
    // GL_COMPRESSED_RED becomes GL_R8 here although the other two compression rows are enabled.
    __glSetExtensionEnabled(kExtTableDesktop, r.row, 0);
    EXPECT_EQ(__glResolveGenericCompressedFormat(r.requested), r.off);
  }
  // The checks above use EXPECT, which does not leave the test, so this restore is reached even
  // after a mismatch.
  __glSetExtensionEnabled(kExtTableDesktop, kQ7tc, saved[0]);
  __glSetExtensionEnabled(kExtTableDesktop, kLatc, saved[1]);
  __glSetExtensionEnabled(kExtTableDesktop, kRgtc, saved[2]);
}

TEST(TextureFormats, CompressedUnpackCodes) {
  struct Row {
    uint32_t f, format, code;
  };
  // The low 20 bits are set in each code, so the leading digit alone tells the block layouts
  // apart. The DXT3 and DXT5 formats share format and code with their sRGB forms, but the two DXT1
  // formats with alpha differ in both.
  const Row rows[] = {
      {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_RGB, 0x1FFFFF},
      {GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, GL_RGB, 0x1FFFFF},
      {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_RGBA, 0x1FFFFF},
      {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, GL_RGB, 0x2FFFFF},
      {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_RGBA, 0x3FFFFF},
      {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, GL_RGBA, 0x3FFFFF},
      {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, 0x4FFFFF},
      {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, GL_RGBA, 0x4FFFFF},
      {GL_COMPRESSED_LUMINANCE_LATC1_EXT, GL_LUMINANCE, 0x5FFFFF},
      {GL_COMPRESSED_SIGNED_LUMINANCE_LATC1_EXT, GL_LUMINANCE, 0x6FFFFF},
      {GL_COMPRESSED_LUMINANCE_ALPHA_LATC2_EXT, GL_LUMINANCE_ALPHA, 0x7FFFFF},
      {GL_COMPRESSED_SIGNED_LUMINANCE_ALPHA_LATC2_EXT, GL_LUMINANCE_ALPHA, 0x8FFFFF},
      {GL_COMPRESSED_RED_RGTC1, GL_RED, 0x9FFFFF},
      {GL_COMPRESSED_SIGNED_RED_RGTC1, GL_RED, 0xAFFFFF},
      {GL_COMPRESSED_RG_RGTC2, GL_RG, 0xBFFFFF},
      {GL_COMPRESSED_SIGNED_RG_RGTC2, GL_RG, 0xCFFFFF},
  };
  for (const Row& r : rows) {
    uint32_t format = 0, code = 0;
    __glGetCompressedUnpackFormat(r.f, &format, &code);
    EXPECT_EQ(format, r.format) << r.f;
    EXPECT_EQ(code, r.code) << r.f;
  }
  // A format without a code leaves both outputs alone, so callers must set them beforehand. 7
  // appears nowhere in the table, which makes a stray write visible.
  for (uint32_t f : {0x83A0u, uint32_t(GL_RGBA8), uint32_t(GL_ETC1_RGB8_OES)}) {
    uint32_t format = 7, code = 7;
    __glGetCompressedUnpackFormat(f, &format, &code);
    EXPECT_EQ(format, 7u);
    EXPECT_EQ(code, 7u);
  }
}

TEST(TextureFormats, PaletteLayoutsAndExpanders) {
  struct Row {
    int32_t bits, bytes;
    uint32_t format, type;
  };
  // The order is fixed: row r describes GL_PALETTE4_RGB8_OES + r and is checked against
  // __glPaletteExpanders[r].
  const Row rows[kGLPalettedFormatCount] = {
      {4, 3, GL_RGB, GL_UNSIGNED_BYTE},           {4, 4, GL_RGBA, GL_UNSIGNED_BYTE},
      {4, 2, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},    {4, 2, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
      {4, 2, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1}, {8, 3, GL_RGB, GL_UNSIGNED_BYTE},
      {8, 4, GL_RGBA, GL_UNSIGNED_BYTE},          {8, 2, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
      {8, 2, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4}, {8, 2, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1},
  };
  // Palette byte i holds i: entry n, byte k is n x entry bytes + k.
  std::vector<uint8_t> palette(256 * 4);
  // The byte wraps after 255: entry 200 of a four-byte palette starts at byte 800, which holds 32.
  // The expected value below is cut to a byte in the same way.
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i);
  for (int r = 0; r < kGLPalettedFormatCount; ++r) {
    SCOPED_TRACE(r);
    const uint32_t f = GL_PALETTE4_RGB8_OES + uint32_t(r);
    int32_t bits = 0, bytes = 0;
    __glGetPaletteLayout(f, &bits, &bytes);
    EXPECT_EQ(bits, rows[r].bits);
    EXPECT_EQ(bytes, rows[r].bytes);

    // Three texels of a 3 x 1 image: 4-bit indices 1, 2, 15 (high nibble
    // first), 8-bit indices 1, 2, 200.
    const std::vector<uint8_t> indices =
        bits == 4 ? std::vector<uint8_t>{0x12, 0xF0} : std::vector<uint8_t>{1, 2, 200};
    const uint32_t third = bits == 4 ? 15 : 200;
    // One byte more than three texels need, so that a write past the end changes the 0xEE marker.
    std::vector<uint8_t> texels(3 * size_t(bytes) + 1, 0xEE);
    uint32_t format = 0, type = 0, internal = 0;
    __glPaletteExpanders[r](nullptr, 3, 1, indices.data(), palette.data(), texels.data(), &format,
                            &type, &internal);
    EXPECT_EQ(format, rows[r].format);
    EXPECT_EQ(type, rows[r].type);
    EXPECT_EQ(internal, rows[r].format);
    const uint32_t expectIndex[] = {1, 2, third};
    // Texel t must equal the palette entry its index names. With 4-bit indices and three-byte
    // entries, texel 2 uses entry 15 and so holds 45, 46 and 47.
    for (int t = 0; t < 3; ++t)
      for (int k = 0; k < bytes; ++k)
        EXPECT_EQ(texels[size_t(t * bytes + k)], uint8_t(expectIndex[t] * uint32_t(bytes) + uint32_t(k)))
            << "texel " << t << " byte " << k;
    EXPECT_EQ(texels.back(), 0xEE);  // nothing past the last texel

    // Without a palette only the format words are written.
    std::fill(texels.begin(), texels.end(), 0xEE);
    // Cleared so that the next check cannot pass on the words left by the first call.
    format = type = internal = 0;
    __glPaletteExpanders[r](nullptr, 3, 1, indices.data(), nullptr, texels.data(), &format, &type,
                            &internal);
    EXPECT_EQ(format, rows[r].format);
    EXPECT_EQ(texels[0], 0xEE);
  }
  int32_t bits = -1, bytes = -1;
  __glGetPaletteLayout(GL_RGBA8, &bits, &bytes);
  EXPECT_EQ(bits, -1);
  EXPECT_EQ(bytes, -1);
}

TEST(TextureFormats, ComponentTypeTable) {
  std::map<uint32_t, int> counts;
  // Rows without a type are counted under key 0, so the expected counts add up to the table
  // length: 41 + 23 + 22 + 18 + 5 + 4 = 113.
  for (uint32_t id = 0; id < kGLTexComponentTypeRows; ++id) ++counts[__glGetTexFormatComponentType(id)];
  const std::map<uint32_t, int> expected = {
      {GL_UNSIGNED_NORMALIZED, 41}, {GL_UNSIGNED_INT, 23}, {GL_INT, 22},
      {GL_FLOAT, 18},               {GL_SIGNED_NORMALIZED, 5}, {0, 4},
  };
  EXPECT_EQ(counts, expected);
  EXPECT_EQ(kGLTexComponentTypeRows, 113u);
  // Rows whose layout makes the type plain.
  EXPECT_EQ(__glGetTexFormatComponentType(69), uint32_t(GL_UNSIGNED_NORMALIZED));  // RGBA8
  EXPECT_EQ(__glGetTexFormatComponentType(70), uint32_t(GL_SIGNED_NORMALIZED));
  EXPECT_EQ(__glGetTexFormatComponentType(71), uint32_t(GL_UNSIGNED_INT));
  EXPECT_EQ(__glGetTexFormatComponentType(72), uint32_t(GL_INT));
  EXPECT_EQ(__glGetTexFormatComponentType(87), uint32_t(GL_FLOAT));
  // Row 86 lies inside the table and still answers 0, as do ids past the end, so 0 alone does not
  // mean that an id is out of range.
  EXPECT_EQ(__glGetTexFormatComponentType(86), 0u);
  EXPECT_EQ(__glGetTexFormatComponentType(112), uint32_t(GL_UNSIGNED_INT));
  EXPECT_EQ(__glGetTexFormatComponentType(113), 0u);
  // The largest id would be -1 if read as signed, so the bounds check has to compare unsigned
  // values.
  EXPECT_EQ(__glGetTexFormatComponentType(0xFFFFFFFFu), 0u);
}

}  // namespace
