// Whole-block decoders against blocks written here byte by byte from the
// block layouts, with palettes worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pixel/block_codec.h"

namespace {

// Two index patterns that put every index at several positions of the 4x4
// grid, in different rows and columns.
constexpr int kPatterns = 2;
int channelIndex(int pattern, int t) { return pattern == 0 ? t % 8 : 7 - (t * 3 + t / 8) % 8; }
int colorIndex(int pattern, int t) { return pattern == 0 ? t % 4 : (t + t / 4) % 4; }

// One-channel block: endpoints in bytes 0 and 1, texel t's 3-bit index at
// bit 3t of the 48-bit little-endian field in bytes 2-7.
void writeChannelBlock(int e0, int e1, int pattern, uint8_t* block) {
  block[0] = uint8_t(e0);
  block[1] = uint8_t(e1);
  uint64_t bits = 0;
  for (int t = 0; t < 16; ++t) bits |= uint64_t(channelIndex(pattern, t)) << (3 * t);
  for (int i = 0; i < 6; ++i) block[2 + i] = uint8_t(bits >> (8 * i));
}

// DXT colour block: two 16-bit words, then byte 4 + r holds row r, texel
// (r, c) in bits 2c and 2c + 1.
void writeColorBlock(uint16_t w0, uint16_t w1, int pattern, uint8_t* block) {
  block[0] = uint8_t(w0);
  block[1] = uint8_t(w0 >> 8);
  block[2] = uint8_t(w1);
  block[3] = uint8_t(w1 >> 8);
  for (int r = 0; r < 4; ++r) {
    block[4 + r] = 0;
    for (int c = 0; c < 4; ++c) block[4 + r] |= uint8_t(colorIndex(pattern, 4 * r + c) << (2 * c));
  }
}

struct ChannelCase {
  int e0, e1;
  int palette[8];
};

// Unsigned: e0 > e1 interpolates six entries, otherwise four then 0 and 255.
const ChannelCase kUnsignedCases[] = {
    {200, 100, {200, 100, 186, 171, 157, 143, 129, 114}},
    {100, 200, {100, 200, 120, 140, 160, 180, 0, 255}},
    {255, 0, {255, 0, 219, 182, 146, 109, 73, 36}},
    {7, 7, {7, 7, 7, 7, 7, 7, 0, 255}},
};
// Signed: compared and interpolated as signed bytes, division toward zero.
const ChannelCase kSignedCases[] = {
    {-10, -100, {-10, -100, -22, -35, -48, -61, -73, -86}},
    {-100, -10, {-100, -10, -81, -63, -45, -27, -128, 127}},
    {127, -128, {127, -128, 91, 54, 18, -18, -54, -91}},
    {-128, 127, {-128, 127, -76, -25, 25, 76, -128, 127}},
};

using ChannelDecoder = void (*)(const uint8_t*, uint8_t*);
using SignedChannelDecoder = void (*)(const uint8_t*, int8_t*);

TEST(BlockDecode, OneChannelBlocksGiveTheirPaletteAtEveryIndexAndPosition) {
  const ChannelDecoder decoders[] = {__glDecodeBlock_RBlock, __glDecodeBlock_LBlock};
  for (ChannelDecoder decode : decoders) {
    for (const ChannelCase& tc : kUnsignedCases) {
      for (int pattern = 0; pattern < kPatterns; ++pattern) {
        uint8_t block[8], out[16];
        writeChannelBlock(tc.e0, tc.e1, pattern, block);
        decode(block, out);
        for (int r = 0; r < 4; ++r)
          for (int c = 0; c < 4; ++c)
            EXPECT_EQ(out[4 * r + c], tc.palette[channelIndex(pattern, 4 * r + c)])
                << "e0 " << tc.e0 << " e1 " << tc.e1 << " row " << r << " column " << c;
      }
    }
  }
  const SignedChannelDecoder signedDecoders[] = {__glDecodeBlock_RBlockSigned,
                                                 __glDecodeBlock_LBlockSigned};
  for (SignedChannelDecoder decode : signedDecoders) {
    for (const ChannelCase& tc : kSignedCases) {
      for (int pattern = 0; pattern < kPatterns; ++pattern) {
        uint8_t block[8];
        int8_t out[16];
        writeChannelBlock(tc.e0, tc.e1, pattern, block);
        decode(block, out);
        for (int r = 0; r < 4; ++r)
          for (int c = 0; c < 4; ++c)
            EXPECT_EQ(out[4 * r + c], tc.palette[channelIndex(pattern, 4 * r + c)])
                << "e0 " << tc.e0 << " e1 " << tc.e1 << " row " << r << " column " << c;
      }
    }
  }
}

TEST(BlockDecode, SignedBlocksReadTheirIndexBitsUnsigned) {
  // Every index 7: all index bytes 0xFF, top bits set.
  uint8_t block[8] = {uint8_t(int8_t(-10)), uint8_t(int8_t(-100)), 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  int8_t out[16];
  __glDecodeBlock_RBlockSigned(block, out);
  for (int t = 0; t < 16; ++t) EXPECT_EQ(out[t], -86) << t;
  // Index 4 everywhere (100 in binary): bytes with the top bit set and clear.
  uint64_t bits = 0;
  for (int t = 0; t < 16; ++t) bits |= uint64_t(4) << (3 * t);
  for (int i = 0; i < 6; ++i) block[2 + i] = uint8_t(bits >> (8 * i));
  uint8_t unsignedOut[16];
  __glDecodeBlock_RBlockSigned(block, out);
  block[0] = 200;
  block[1] = 100;
  __glDecodeBlock_RBlock(block, unsignedOut);
  for (int t = 0; t < 16; ++t) {
    EXPECT_EQ(out[t], -48) << t;
    EXPECT_EQ(unsignedOut[t], 157) << t;
  }
}

TEST(BlockDecode, TwoChannelBlocksDecodeEachHalfIntoItsOwnByte) {
  // Each case's pair in the first half, the next case's in the second, with
  // different index patterns.
  const ChannelDecoder decoders[] = {__glDecodeBlock_RGBlock, __glDecodeBlock_LABlock};
  for (ChannelDecoder decode : decoders) {
    for (int n = 0; n < 4; ++n) {
      const ChannelCase& first = kUnsignedCases[n];
      const ChannelCase& second = kUnsignedCases[(n + 1) % 4];
      uint8_t block[16], out[32];
      writeChannelBlock(first.e0, first.e1, 0, block);
      writeChannelBlock(second.e0, second.e1, 1, block + 8);
      decode(block, out);
      for (int t = 0; t < 16; ++t) {
        EXPECT_EQ(out[2 * t], first.palette[channelIndex(0, t)]) << n << " texel " << t;
        EXPECT_EQ(out[2 * t + 1], second.palette[channelIndex(1, t)]) << n << " texel " << t;
      }
    }
  }
  const SignedChannelDecoder signedDecoders[] = {__glDecodeBlock_RGBlockSigned,
                                                 __glDecodeBlock_LABlockSigned};
  for (SignedChannelDecoder decode : signedDecoders) {
    for (int n = 0; n < 4; ++n) {
      const ChannelCase& first = kSignedCases[n];
      const ChannelCase& second = kSignedCases[(n + 1) % 4];
      uint8_t block[16];
      int8_t out[32];
      writeChannelBlock(first.e0, first.e1, 1, block);
      writeChannelBlock(second.e0, second.e1, 0, block + 8);
      decode(block, out);
      for (int t = 0; t < 16; ++t) {
        EXPECT_EQ(out[2 * t], first.palette[channelIndex(1, t)]) << n << " texel " << t;
        EXPECT_EQ(out[2 * t + 1], second.palette[channelIndex(0, t)]) << n << " texel " << t;
      }
    }
  }
}

// Colour words with their expanded bytes and the palettes they give.
// A = codes (20, 40, 10), bytes (165, 162, 82); B = codes (5, 10, 25),
// bytes (41, 40, 206).
constexpr uint16_t kWordA = 20 << 11 | 40 << 5 | 10;
constexpr uint16_t kWordB = 5 << 11 | 10 << 5 | 25;

struct ColorCase {
  uint16_t w0, w1;
  bool threeColors;    // the DXT1 rule picks three colours
  int palette[4][3];   // DXT1/DXT1A palette
  int fourColor[4][3]; // the palette of the same words in a DXT3/DXT5 block
};

const ColorCase kColorCases[] = {
    {kWordA, kWordB, false,
     {{165, 162, 82}, {41, 40, 206}, {124, 121, 123}, {82, 81, 165}},
     {{165, 162, 82}, {41, 40, 206}, {124, 121, 123}, {82, 81, 165}}},
    {kWordB, kWordA, true,
     {{41, 40, 206}, {165, 162, 82}, {103, 101, 144}, {0, 0, 0}},
     {{41, 40, 206}, {165, 162, 82}, {82, 81, 165}, {124, 121, 123}}},
    // Equal words take the three-colour rule.
    {kWordA, kWordA, true,
     {{165, 162, 82}, {165, 162, 82}, {165, 162, 82}, {0, 0, 0}},
     {{165, 162, 82}, {165, 162, 82}, {165, 162, 82}, {165, 162, 82}}},
    // Fields of 31 and 63 expand to 255.
    {0xFFFF, 0x0000, false,
     {{255, 255, 255}, {0, 0, 0}, {170, 170, 170}, {85, 85, 85}},
     {{255, 255, 255}, {0, 0, 0}, {170, 170, 170}, {85, 85, 85}}},
};

TEST(BlockDecode, DxtColorBlocksFollowTheFourAndThreeColourRules) {
  for (const ColorCase& tc : kColorCases) {
    for (int pattern = 0; pattern < kPatterns; ++pattern) {
      SCOPED_TRACE(testing::Message() << std::hex << "words " << tc.w0 << " " << tc.w1
                                      << " pattern " << pattern);
      uint8_t dxt1[8], rgb[48], rgba[64];
      writeColorBlock(tc.w0, tc.w1, pattern, dxt1);
      __glDecodeBlock_DXT1(dxt1, rgb);
      std::memset(rgba, 0x5A, sizeof rgba);
      __glDecodeBlock_DXT1A(dxt1, rgba);
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
          int t = 4 * r + c, k = colorIndex(pattern, t);
          for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(rgb[12 * r + 3 * c + ch], tc.palette[k][ch]) << "texel " << t;
            EXPECT_EQ(rgba[16 * r + 4 * c + ch], tc.palette[k][ch]) << "texel " << t;
          }
          // Only index 3 of a three-colour block is transparent.
          EXPECT_EQ(rgba[16 * r + 4 * c + 3], tc.threeColors && k == 3 ? 0 : 255) << "texel " << t;
        }
      }

      // DXT3 and DXT5 always take four colours from the same words.
      uint8_t dxt3[16] = {}, dxt5[16] = {0, 0};
      std::memcpy(dxt3 + 8, dxt1, 8);
      std::memcpy(dxt5 + 8, dxt1, 8);
      uint8_t out3[64], out5[64];
      __glDecodeBlock_DXT3(dxt3, out3);
      __glDecodeBlock_DXT5(dxt5, out5);
      for (int t = 0; t < 16; ++t) {
        int k = colorIndex(pattern, t);
        for (int ch = 0; ch < 3; ++ch) {
          EXPECT_EQ(out3[4 * t + ch], tc.fourColor[k][ch]) << "texel " << t;
          EXPECT_EQ(out5[4 * t + ch], tc.fourColor[k][ch]) << "texel " << t;
        }
      }
    }
  }
}

TEST(BlockDecode, Dxt3AlphaIsTheNibbleTimesSixteen) {
  // Texel t holds nibble (t * 7) % 16: every value 0-15 once, out of order.
  uint8_t block[16];
  for (int r = 0; r < 4; ++r) {
    uint16_t word = 0;
    for (int c = 0; c < 4; ++c) word |= uint16_t(((4 * r + c) * 7 % 16) << (4 * c));
    block[2 * r] = uint8_t(word);
    block[2 * r + 1] = uint8_t(word >> 8);
  }
  writeColorBlock(kWordA, kWordB, 0, block + 8);
  uint8_t out[64];
  __glDecodeBlock_DXT3(block, out);
  for (int t = 0; t < 16; ++t) EXPECT_EQ(out[4 * t + 3], (t * 7 % 16) * 16) << "texel " << t;
  // The texel holding 15 gives 240, not 255.
  EXPECT_EQ(out[4 * 9 + 3], 240);
}

TEST(BlockDecode, Dxt5AlphaIsAnUnsignedChannelPalette) {
  for (const ChannelCase& tc : kUnsignedCases) {
    for (int pattern = 0; pattern < kPatterns; ++pattern) {
      uint8_t block[16], out[64];
      writeChannelBlock(tc.e0, tc.e1, pattern, block);
      writeColorBlock(kWordA, kWordB, 1 - pattern, block + 8);
      __glDecodeBlock_DXT5(block, out);
      for (int t = 0; t < 16; ++t) {
        EXPECT_EQ(out[4 * t + 3], tc.palette[channelIndex(pattern, t)]) << "texel " << t;
        EXPECT_EQ(out[4 * t], kColorCases[0].palette[colorIndex(1 - pattern, t)][0]) << t;
      }
    }
  }
}

TEST(BlockDecode, ChannelPalettesMatchTheDecodedBlocks) {
  for (const ChannelCase& tc : kUnsignedCases) {
    uint8_t palette[8];
    __glBlockChannelPalette(uint8_t(tc.e0), uint8_t(tc.e1), palette);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(palette[k], tc.palette[k]) << tc.e0 << " " << k;
  }
  for (const ChannelCase& tc : kSignedCases) {
    int8_t palette[8];
    __glBlockChannelPaletteSigned(int8_t(tc.e0), int8_t(tc.e1), palette);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(palette[k], tc.palette[k]) << tc.e0 << " " << k;
  }
}

}  // namespace
