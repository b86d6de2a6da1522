// The texture format table: ids, compressed rows, fetch slots, channel masks,
// sizes and types, storage formats and element sizes, the rows that look
// alike, and the empty record.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <iterator>
#include <set>
#include <utility>

#include "pixel/pixel.h"

namespace {

const GLTexFormat& row(uint32_t id) {
  const GLTexFormat* f = __glTexFormatRow(id);
  EXPECT_NE(f, nullptr) << id;
  return f ? *f : __glNullTexFormat;
}

bool inRanges(uint32_t id, std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
  for (auto [first, last] : ranges)
    if (id >= first && id <= last) return true;
  return false;
}

bool isCompressedId(uint32_t id) { return inRanges(id, {{55, 58}, {61, 68}, {82, 85}}); }

// The fields that describe storage: everything but the id and the fetch slots.
bool sameLayout(const GLTexFormat& a, const GLTexFormat& b) {
  return std::memcmp(&a.compressed, &b.compressed,
                     offsetof(GLTexFormat, fetch) - offsetof(GLTexFormat, compressed)) == 0;
}

TEST(TexFormatTable, EveryIdLooksUpItsOwnRow) {
  for (uint32_t id = 0; id < kGLTexFormatCount; ++id) {
    const GLTexFormat* f = __glTexFormatRow(id);
    ASSERT_NE(f, nullptr) << id;
    EXPECT_EQ(f->id, id);
    EXPECT_NE(f, &__glNullTexFormat);
  }
  for (uint32_t id : {119u, 120u, 0xFFFFu, 0xFFFFFFFFu}) EXPECT_EQ(__glTexFormatRow(id), nullptr) << id;
}

TEST(TexFormatTable, CompressedRowsAndTheirBlocks) {
  int compressed = 0;
  for (uint32_t id = 0; id < kGLTexFormatCount; ++id) {
    const GLTexFormat& f = row(id);
    EXPECT_EQ(f.compressed, isCompressedId(id) ? 1u : 0u) << id;
    if (!f.compressed) continue;
    ++compressed;
    for (uint32_t c = 0; c < kGLTexChannels; ++c) EXPECT_EQ(f.mask[c], 0u) << id << " channel " << c;
    EXPECT_TRUE(f.bitsPerTexel == 64 || f.bitsPerTexel == 128) << id;
    EXPECT_EQ(f.elementBytes, 1u) << id;
    // Block layouts are named by internal type codes 0x1FFFFF-0xCFFFFF.
    EXPECT_EQ(f.glType & 0xFFFFF, 0xFFFFFu) << id;
    EXPECT_GE(f.glType >> 20, 1u) << id;
    EXPECT_LE(f.glType >> 20, 12u) << id;
  }
  EXPECT_EQ(compressed, 16);
}

// Which rows fetch through which functions: each layout's functions sit in
// the row of that name.
TEST(TexFormatTable, FetchSlotsByLayout) {
  struct Full {
    uint32_t id;
    GLTexelFetch f2d, f2dBorder, f3d, f3dBorder;
  };
#define QM_FULL(L, id) \
  {id, __glFetchTexel2D_##L, __glFetchTexel2DBorder_##L, __glFetchTexel3D_##L, __glFetchTexel3DBorder_##L}
  const Full full[] = {
      QM_FULL(A8, 0),       QM_FULL(A16, 3),      QM_FULL(L8, 11),     QM_FULL(L16, 14),
      QM_FULL(I8, 22),      QM_FULL(I16, 25),     QM_FULL(L4A4, 33),   QM_FULL(L8A8, 34),
      QM_FULL(L16A16, 37),  QM_FULL(B5G6R5, 44),  QM_FULL(BGRA4, 45),  QM_FULL(BGR5A1, 46),
      QM_FULL(BGRA8, 47),   QM_FULL(BGRX8, 49),   QM_FULL(BGR10A2, 50), QM_FULL(RGBA8, 69),
      QM_FULL(RGBA8Signed, 70), QM_FULL(SRGBA8, 81), QM_FULL(RGB9E5, 86),
  };
#undef QM_FULL
  struct Block {
    uint32_t id;
    GLTexelFetch f2d;
  };
  const Block block[] = {
      {55, __glFetchTexel2D_DXT1},         {56, __glFetchTexel2D_DXT1A},
      {57, __glFetchTexel2D_DXT3},         {58, __glFetchTexel2D_DXT5},
      {61, __glFetchTexel2D_LBlock},       {62, __glFetchTexel2D_LBlockSigned},
      {63, __glFetchTexel2D_LABlock},      {64, __glFetchTexel2D_LABlockSigned},
      {65, __glFetchTexel2D_RBlock},       {66, __glFetchTexel2D_RBlockSigned},
      {67, __glFetchTexel2D_RGBlock},      {68, __glFetchTexel2D_RGBlockSigned},
      {82, __glFetchTexel2D_SRGBDXT1},     {83, __glFetchTexel2D_SRGBDXT1A},
      {84, __glFetchTexel2D_SRGBDXT3},     {85, __glFetchTexel2D_SRGBDXT5},
  };
  ASSERT_EQ(std::size(full), 19u);
  ASSERT_EQ(std::size(block), 16u);

  std::set<uint32_t> seen;
  for (const Full& e : full) {
    SCOPED_TRACE(e.id);
    const GLTexFormat& f = row(e.id);
    EXPECT_EQ(f.fetch[kGLTexFetch2D], e.f2d);
    EXPECT_EQ(f.fetch[kGLTexFetch2DBorder], e.f2dBorder);
    EXPECT_EQ(f.fetch[kGLTexFetch3D], e.f3d);
    EXPECT_EQ(f.fetch[kGLTexFetch3DBorder], e.f3dBorder);
    seen.insert(e.id);
  }
  for (const Block& e : block) {
    SCOPED_TRACE(e.id);
    const GLTexFormat& f = row(e.id);
    EXPECT_EQ(f.fetch[kGLTexFetch2D], e.f2d);
    EXPECT_EQ(f.fetch[kGLTexFetch2DBorder], &__glFetchTexelNop);
    // The border slot of a block row writes nothing.
    uint8_t texel[4] = {1, 2, 3, 4};
    f.fetch[kGLTexFetch2DBorder](nullptr, nullptr, 0, -1, -1, texel);
    EXPECT_EQ(texel[0] | texel[1] << 8 | texel[2] << 16 | uint32_t(texel[3]) << 24, 0x04030201u);
    EXPECT_EQ(f.fetch[kGLTexFetch3D], nullptr);
    EXPECT_EQ(f.fetch[kGLTexFetch3DBorder], nullptr);
    EXPECT_TRUE(f.compressed);
    seen.insert(e.id);
  }
  for (uint32_t id = 0; id < kGLTexFormatCount; ++id) {
    if (seen.count(id)) continue;
    for (GLTexelFetch fn : row(id).fetch) EXPECT_EQ(fn, nullptr) << id;
  }
}

TEST(TexFormatTable, ChannelSizesTypesAndMasksAgree) {
  for (uint32_t id = 0; id < kGLTexFormatCount; ++id) {
    SCOPED_TRACE(id);
    const GLTexFormat& f = row(id);
    uint32_t present = 0;
    for (uint32_t c = 0; c < kGLTexTypedChannels; ++c) {
      // A channel has a type exactly when it has a size.
      EXPECT_EQ(f.type[c] != 0, f.bits[c] != 0) << "channel " << c;
      if (f.type[c] != 0) {
        ++present;
        EXPECT_TRUE(f.type[c] == GL_UNSIGNED_NORMALIZED || f.type[c] == GL_SIGNED_NORMALIZED ||
                    f.type[c] == GL_UNSIGNED_INT || f.type[c] == GL_INT || f.type[c] == GL_FLOAT)
            << "channel " << c << " type 0x" << std::hex << f.type[c];
      }
      if (f.compressed) continue;
      EXPECT_EQ(f.mask[c] != 0, f.bits[c] != 0) << "channel " << c;
      // A mask lies inside one texel word.
      if (f.bitsPerTexel < 32) {
        EXPECT_LT(f.mask[c], 1u << f.bitsPerTexel) << "channel " << c;
      }
      // The size counts the mask's bits, but in the three 24-bit rows
      // declared as 32-bit channels.
      const bool wide24 = id == 7 || id == 18 || id == 29;
      EXPECT_EQ(f.bits[c], wide24 && f.mask[c] ? 32u : uint32_t(std::popcount(f.mask[c])))
          << "channel " << c;
    }
    EXPECT_GE(present, 1u);
    // The shared exponent has no mask anywhere and five bits in RGB9E5 only.
    EXPECT_EQ(f.mask[kGLTexSharedExponent], 0u);
    EXPECT_EQ(f.bits[kGLTexSharedExponent], id == 86 ? 5u : 0u);
  }
}

// The pixel path stores and reads a row's texels in its GL type with its
// element size: an uncompressed texel is a whole number of elements, so a
// store never writes past the bits per texel, and no element size is 0.
TEST(TexFormatTable, ElementsFitTheTexel) {
  for (uint32_t id = 0; id < kGLTexFormatCount; ++id) {
    SCOPED_TRACE(id);
    const GLTexFormat& f = row(id);
    EXPECT_TRUE(f.elementBytes == 1 || f.elementBytes == 2 || f.elementBytes == 4);
    EXPECT_NE(f.glFormat, 0u);
    EXPECT_NE(f.glType, 0u);
    if (f.compressed) continue;
    EXPECT_EQ(f.bitsPerTexel % 8, 0u);
    EXPECT_EQ(f.bitsPerTexel % (8 * f.elementBytes), 0u) << f.bitsPerTexel << " bits, "
                                                         << f.elementBytes << "-byte elements";
    // Plain GL types name their own element size; rows 88 and 112 read
    // their 32-bit packed words as bytes.
    uint32_t size = 0;
    switch (f.glType) {
      case GL_UNSIGNED_BYTE: case GL_BYTE: size = 1; break;
      case GL_UNSIGNED_SHORT: case GL_SHORT: case GL_HALF_FLOAT: size = 2; break;
      case GL_UNSIGNED_INT: case GL_INT: case GL_FLOAT: size = 4; break;
      default: break;
    }
    if (size) {
      EXPECT_EQ(f.elementBytes, size);
    }
  }
}

// Storage formats and types of a spread of rows: registry enums, the
// internal codes and the packed depth and stencil rows.
TEST(TexFormatTable, StorageFormatsAndTypes) {
  struct Case {
    uint32_t id, bits, format, type, elementBytes;
  } cases[] = {
      {0, 8, GL_ALPHA, GL_UNSIGNED_BYTE, 1},
      {7, 32, GL_ALPHA, 0x2FFFF, 4},
      {23, 8, 0xBFFFF, GL_UNSIGNED_BYTE, 1},
      {31, 32, 0xBFFFF, GL_INT, 4},
      {33, 8, GL_LUMINANCE_ALPHA, 0x1FFFF, 1},
      {35, 16, GL_LUMINANCE_ALPHA_INTEGER_EXT, GL_UNSIGNED_BYTE, 1},
      {44, 16, GL_BGR, GL_UNSIGNED_SHORT_5_6_5_REV, 2},
      {50, 32, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 4},
      {52, 32, GL_DEPTH_COMPONENT, 0x2FFFF, 4},
      {53, 32, GL_DEPTH_STENCIL, 0x5FFFF, 4},
      {55, 64, GL_RGB, 0x1FFFFF, 1},
      {59, 32, GL_DEPTH_COMPONENT, 0x4FFFF, 4},
      {60, 32, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4},
      {68, 128, GL_RG, 0xCFFFFF, 1},
      {69, 32, GL_RGBA, GL_UNSIGNED_BYTE, 1},
      {86, 32, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, 4},
      {88, 32, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 1},
      {90, 8, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, 1},
      {111, 64, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 4},
      {112, 32, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV, 1},
      {118, 8, GL_RED, GL_BYTE, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const GLTexFormat& f = row(c.id);
    EXPECT_EQ(f.bitsPerTexel, c.bits);
    EXPECT_EQ(f.glFormat, c.format);
    EXPECT_EQ(f.glType, c.type);
    EXPECT_EQ(f.elementBytes, c.elementBytes);
  }
}

// The two depth-stencil words and the one-byte stencil row.
TEST(TexFormatTable, DepthAndStencilRows) {
  struct Case {
    uint32_t id;
    uint32_t depthMask, depthBits, depthType;
    uint32_t stencilMask, stencilBits, stencilType;
  } cases[] = {
      {53, 0xFFFFFF, 24, GL_UNSIGNED_NORMALIZED, 0xFF000000, 8, GL_UNSIGNED_NORMALIZED},
      {60, 0xFFFFFF00, 24, GL_UNSIGNED_NORMALIZED, 0xFF, 8, GL_UNSIGNED_NORMALIZED},
      {90, 0, 0, 0, 0xFF, 8, GL_UNSIGNED_INT},
      {111, 0xFFFFFFFF, 32, GL_FLOAT, 0xFF, 8, GL_UNSIGNED_INT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const GLTexFormat& f = row(c.id);
    EXPECT_EQ(f.mask[kGLTexDepth], c.depthMask);
    EXPECT_EQ(f.bits[kGLTexDepth], c.depthBits);
    EXPECT_EQ(f.type[kGLTexDepth], c.depthType);
    EXPECT_EQ(f.mask[kGLTexStencil], c.stencilMask);
    EXPECT_EQ(f.bits[kGLTexStencil], c.stencilBits);
    EXPECT_EQ(f.type[kGLTexStencil], c.stencilType);
    for (uint32_t ch : {kGLTexRed, kGLTexGreen, kGLTexBlue, kGLTexAlpha, kGLTexLuminance,
                        kGLTexIntensity})
      EXPECT_EQ(f.bits[ch], 0u) << "channel " << ch;
  }
}

TEST(TexFormatTable, RowsThatLookAlike) {
  // RGBA8 and SRGBA8, and each DXT row and its sRGB form, differ in their
  // fetch functions only.
  for (auto [linear, srgb] : {std::pair{69u, 81u}, {55u, 82u}, {56u, 83u}, {57u, 84u}, {58u, 85u}}) {
    SCOPED_TRACE(srgb);
    EXPECT_TRUE(sameLayout(row(linear), row(srgb)));
    EXPECT_NE(row(linear).fetch[kGLTexFetch2D], row(srgb).fetch[kGLTexFetch2D]);
  }
  // Both hold four signed normalised bytes: 70 by position with fetches,
  // 116 by channel without.
  const GLTexFormat& positional = row(70);
  const GLTexFormat& perChannel = row(116);
  for (uint32_t c : {kGLTexRed, kGLTexGreen, kGLTexBlue, kGLTexAlpha}) {
    EXPECT_EQ(positional.type[c], uint32_t(GL_SIGNED_NORMALIZED));
    EXPECT_EQ(perChannel.type[c], uint32_t(GL_SIGNED_NORMALIZED));
    EXPECT_EQ(positional.mask[c], 0xFFu << (8 * c));
    EXPECT_EQ(perChannel.mask[c], 0xFFu);
  }
  EXPECT_NE(positional.fetch[kGLTexFetch2D], nullptr);
  EXPECT_EQ(perChannel.fetch[kGLTexFetch2D], nullptr);
  // Alpha, luminance and intensity in 24 of 32 bits.
  for (auto [id, channel] : {std::pair{7u, kGLTexAlpha}, {18u, kGLTexLuminance}, {29u, kGLTexIntensity}}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(row(id).bits[channel], 32u);
    EXPECT_EQ(row(id).mask[channel], 0xFFFFFFu);
    EXPECT_EQ(row(id).glType, 0x2FFFFu);
  }
  // The element size is the byte in the two 32-bit packed rows.
  EXPECT_EQ(row(88).elementBytes, 1u);
  EXPECT_EQ(row(112).elementBytes, 1u);
}

// Nominal sizes of the block rows.
TEST(TexFormatTable, BlockRowChannelSizes) {
  struct Case {
    uint32_t id;
    uint32_t r, g, b, a, l;
    uint32_t type;  // of every present channel
  } cases[] = {
      {55, 5, 5, 5, 0, 0, GL_UNSIGNED_NORMALIZED}, {56, 5, 5, 5, 1, 0, GL_UNSIGNED_NORMALIZED},
      {57, 4, 4, 4, 8, 0, GL_UNSIGNED_NORMALIZED}, {58, 4, 4, 4, 8, 0, GL_UNSIGNED_NORMALIZED},
      {61, 0, 0, 0, 0, 4, GL_UNSIGNED_NORMALIZED}, {62, 0, 0, 0, 0, 4, GL_SIGNED_NORMALIZED},
      {63, 0, 0, 0, 4, 4, GL_UNSIGNED_NORMALIZED}, {64, 0, 0, 0, 4, 4, GL_SIGNED_NORMALIZED},
      {65, 4, 0, 0, 0, 0, GL_UNSIGNED_NORMALIZED}, {66, 4, 0, 0, 0, 0, GL_SIGNED_NORMALIZED},
      {67, 4, 4, 0, 0, 0, GL_UNSIGNED_NORMALIZED}, {68, 4, 4, 0, 0, 0, GL_SIGNED_NORMALIZED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const GLTexFormat& f = row(c.id);
    const uint32_t sizes[] = {c.r, c.g, c.b, c.a, 0, 0, c.l, 0};
    for (uint32_t ch = 0; ch < kGLTexTypedChannels; ++ch) {
      EXPECT_EQ(f.bits[ch], sizes[ch]) << "channel " << ch;
      EXPECT_EQ(f.type[ch], sizes[ch] ? c.type : 0u) << "channel " << ch;
    }
  }
}

TEST(TexFormatTable, TheEmptyRecordIsAllZero) {
  static const unsigned char zero[sizeof(GLTexFormat)] = {};
  EXPECT_EQ(std::memcmp(&__glNullTexFormat, zero, sizeof zero), 0);
  for (uint32_t id = 0; id < kGLTexFormatCount; ++id) EXPECT_NE(__glTexFormatRow(id), &__glNullTexFormat);
}

}  // namespace
