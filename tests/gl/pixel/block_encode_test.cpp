// Block encoders: exact results for the blocks whose encoding is fixed,
// decode(encode(x)) round trips, error bounds on random blocks against a
// bounding-box encoding computed here, determinism and encoding on several
// threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "pixel/block_codec.h"

namespace {

// Index of texel t of a one-channel block (48 bits from byte 2).
int channelIndexAt(const uint8_t* block, int t) {
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
  return int((bits >> (3 * t)) & 7);
}

// Index of texel t of a DXT colour block.
int colorIndexAt(const uint8_t* colorBlock, int t) {
  return (colorBlock[4 + t / 4] >> (2 * (t % 4))) & 3;
}

uint16_t word0(const uint8_t* colorBlock) { return uint16_t(colorBlock[0] | colorBlock[1] << 8); }
uint16_t word1(const uint8_t* colorBlock) { return uint16_t(colorBlock[2] | colorBlock[3] << 8); }

// A 5:6:5 code triple expanded to bytes by bit replication.
void expandCodes(int r, int g, int b, uint8_t* rgb) {
  rgb[0] = uint8_t(r << 3 | r >> 2);
  rgb[1] = uint8_t(g << 2 | g >> 4);
  rgb[2] = uint8_t(b << 3 | b >> 2);
}

// ---------------------------------------------------------------------------
// One- and two-channel encoder

TEST(BlockEncodeChannel, UniformBlocksTakeTheSixValueOrderWithANeighbour) {
  struct Case {
    uint8_t value;
    uint8_t e0, e1;
    int index;
  };
  const Case cases[] = {{0, 0, 1, 0}, {1, 1, 2, 0}, {100, 100, 101, 0}, {254, 254, 255, 0},
                        {255, 254, 255, 1}};
  for (const Case& tc : cases) {
    uint8_t src[16], block[8], out[16];
    std::memset(src, tc.value, sizeof src);
    __glEncodeBlock_RBlock(4, 4, src, block);
    EXPECT_EQ(block[0], tc.e0) << int(tc.value);
    EXPECT_EQ(block[1], tc.e1) << int(tc.value);
    for (int t = 0; t < 16; ++t) EXPECT_EQ(channelIndexAt(block, t), tc.index) << int(tc.value);
    __glDecodeBlock_RBlock(block, out);
    for (int t = 0; t < 16; ++t) EXPECT_EQ(out[t], tc.value);
  }
}

TEST(BlockEncodeChannel, OnlyZeroAndFullIsWrittenWithTheEightValueOrder) {
  uint8_t src[16], block[8];
  for (int t = 0; t < 16; ++t) src[t] = (t * 5) % 3 == 0 ? 255 : 0;
  __glEncodeBlock_RBlock(4, 4, src, block);
  EXPECT_EQ(block[0], 255);
  EXPECT_EQ(block[1], 0);
  for (int t = 0; t < 16; ++t) EXPECT_EQ(channelIndexAt(block, t), src[t] == 255 ? 0 : 1) << t;
}

TEST(BlockEncodeChannel, ExactEndValuesBesideATightClusterTakeTheReservedIndices) {
  // Beside a tight cluster the six-value palette that keeps the end value
  // exact wins: 0 (and signed -128 and -127, both -1.0) take index 6, 255
  // (signed 127) index 7.
  struct Case {
    bool isSigned;
    int ends[2];     // texels t % 4 == 0 and t % 4 == 1
    int cluster[2];  // the other texels, alternating
    int index;
    int decoded;
  };
  const Case cases[] = {
      {false, {0, 0}, {200, 201}, 6, 0},
      {false, {255, 255}, {20, 21}, 7, 255},
      {true, {-128, -127}, {100, 101}, 6, -128},
      {true, {127, 127}, {-60, -59}, 7, 127},
  };
  for (const Case& tc : cases) {
    uint8_t src[16], block[8];
    for (int t = 0; t < 16; ++t)
      src[t] = uint8_t(t % 4 < 2 ? tc.ends[t % 4] : tc.cluster[t % 2]);
    int decoded[16];
    if (tc.isSigned) {
      int8_t out[16];
      __glEncodeBlock_RBlockSigned(4, 4, reinterpret_cast<const int8_t*>(src), block);
      __glDecodeBlock_RBlockSigned(block, out);
      EXPECT_LE(int8_t(block[0]), int8_t(block[1])) << "six-value order";
      for (int t = 0; t < 16; ++t) decoded[t] = out[t];
    } else {
      uint8_t out[16];
      __glEncodeBlock_RBlock(4, 4, src, block);
      __glDecodeBlock_RBlock(block, out);
      EXPECT_LE(block[0], block[1]) << "six-value order";
      for (int t = 0; t < 16; ++t) decoded[t] = out[t];
    }
    for (int t = 0; t < 16; t += 4) {
      for (int e = 0; e < 2; ++e) {
        EXPECT_EQ(channelIndexAt(block, t + e), tc.index) << tc.ends[e] << " texel " << t + e;
        EXPECT_EQ(decoded[t + e], tc.decoded) << tc.ends[e] << " texel " << t + e;
      }
    }
  }
}

TEST(BlockEncodeChannel, SignedEndpointsComeFromTheUnsignedFit) {
  // One value whose unsigned fit gives endpoint e: the signed endpoint is
  // e - 128, or e - 127 for 64 <= e <= 126.
  struct Case {
    int e;
    int expected;
  };
  const Case cases[] = {{0, -128}, {63, -65}, {64, -63}, {100, -27}, {126, -1},
                        {128, 0},  {200, 72}, {255, 127}};
  for (const Case& tc : cases) {
    GLBlockChannel ch{};
    ch.count = 1;
    ch.values[0] = (float(tc.e) / 255.0f - 0.5f) * 2.0f;
    __glChooseBlockChannelEncodingSigned(&ch);
    EXPECT_EQ(ch.endpoint0, tc.expected) << tc.e;
    EXPECT_EQ(ch.endpoint1, tc.expected) << tc.e;
  }
}

TEST(BlockEncodeChannel, PartialBlocksReadOnlyTheTakenTexelsAndStoreIndexZeroElsewhere) {
  const int sizes[][2] = {{1, 1}, {2, 3}, {3, 4}, {4, 2}, {0, 4}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    uint8_t a[16], b[16];
    for (int t = 0; t < 16; ++t) {
      bool taken = t % 4 < w && t / 4 < h;
      a[t] = taken ? uint8_t(t % 2 ? 255 : 0) : 17;
      b[t] = taken ? a[t] : 230;
    }
    uint8_t blockA[8], blockB[8];
    __glEncodeBlock_RBlock(w, h, a, blockA);
    __glEncodeBlock_RBlock(w, h, b, blockB);
    EXPECT_EQ(std::memcmp(blockA, blockB, 8), 0) << w << "x" << h;
    uint8_t out[16];
    __glDecodeBlock_RBlock(blockA, out);
    for (int t = 0; t < 16; ++t) {
      if (t % 4 < w && t / 4 < h)
        EXPECT_EQ(out[t], a[t]) << w << "x" << h << " texel " << t;
      else
        EXPECT_EQ(channelIndexAt(blockA, t), 0) << w << "x" << h << " texel " << t;
    }
  }
  // No texel taken: the fixed empty block.
  uint8_t src[16] = {}, block[8];
  __glEncodeBlock_RBlock(0, 0, src, block);
  const uint8_t empty[8] = {0, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(block, empty, 8), 0);
}

TEST(BlockEncodeChannel, ValuesOnAnEightValuePaletteRoundTripExactly) {
  std::mt19937 rng(24);
  for (int trial = 0; trial < 400; ++trial) {
    int e0 = int(rng() % 256), e1 = int(rng() % 256);
    if (e0 == e1) continue;
    if (e0 < e1) std::swap(e0, e1);
    uint8_t palette[8];
    __glBlockChannelPalette(uint8_t(e0), uint8_t(e1), palette);
    // Both endpoints in the block, the rest anywhere on the palette.
    uint8_t src[16];
    for (int t = 0; t < 16; ++t) src[t] = palette[t < 2 ? t : rng() % 8];
    std::shuffle(src, src + 16, rng);
    uint8_t block[8], out[16];
    __glEncodeBlock_RBlock(4, 4, src, block);
    __glDecodeBlock_RBlock(block, out);
    for (int t = 0; t < 16; ++t) ASSERT_EQ(out[t], src[t]) << "e0 " << e0 << " e1 " << e1;
  }
}

// ---------------------------------------------------------------------------
// DXT encoder

TEST(BlockEncodeDxt, Dxt3AlphaRoundsToNibbles) {
  const uint8_t alphas[] = {0, 8, 9, 255, 17, 136, 119, 128};
  const int nibbles[] = {0, 0, 1, 15, 1, 8, 7, 8};
  uint8_t src[64] = {}, block[16];
  for (int t = 0; t < 16; ++t) src[4 * t + 3] = alphas[t % 8];
  __glEncodeBlock_DXT3(4, 4, src, block);
  for (int t = 0; t < 16; ++t) {
    int nibble = (block[2 * (t / 4)] | block[2 * (t / 4) + 1] << 8) >> (4 * (t % 4)) & 15;
    EXPECT_EQ(nibble, nibbles[t % 8]) << "alpha " << int(alphas[t % 8]);
  }
}

TEST(BlockEncodeDxt, OneExactColourTakesTheNextWordAndIndexZero) {
  // Codes (20, 40, 10) are word 0xA50A; white is 0xFFFF, where the next word
  // would wrap to 0 and so both words stay equal.
  struct Case {
    int r, g, b;
    uint16_t w0, w1;
  };
  const Case cases[] = {{20, 40, 10, 0xA50A, 0xA50B}, {0, 0, 0, 0x0000, 0x0001},
                        {31, 63, 31, 0xFFFF, 0xFFFF}, {31, 63, 30, 0xFFFE, 0xFFFF}};
  for (const Case& tc : cases) {
    uint8_t rgb[3];
    expandCodes(tc.r, tc.g, tc.b, rgb);
    uint8_t src3[48], src4[64];
    for (int t = 0; t < 16; ++t) {
      std::memcpy(src3 + 3 * t, rgb, 3);
      std::memcpy(src4 + 4 * t, rgb, 3);
      src4[4 * t + 3] = 255;
    }
    uint8_t dxt1[8], dxt1a[8], dxt3[16], dxt5[16];
    __glEncodeBlock_DXT1(4, 4, src3, dxt1);
    __glEncodeBlock_DXT1A(4, 4, src4, dxt1a);
    __glEncodeBlock_DXT3(4, 4, src4, dxt3);
    __glEncodeBlock_DXT5(4, 4, src4, dxt5);
    for (const uint8_t* color : {dxt1, dxt1a, dxt3 + 8, dxt5 + 8}) {
      EXPECT_EQ(word0(color), tc.w0) << std::hex << tc.w0;
      EXPECT_EQ(word1(color), tc.w1) << std::hex << tc.w0;
      for (int t = 0; t < 16; ++t) EXPECT_EQ(colorIndexAt(color, t), 0) << std::hex << tc.w0;
    }
  }
}

TEST(BlockEncodeDxt, TransparentTexelsTakeIndexThreeInTheThreeColourOrder) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 200; ++trial) {
    uint8_t src[64];
    for (uint8_t& v : src) v = uint8_t(rng());
    // Mostly opaque, texel `clear` with alpha 127; white blocks for the
    // word that cannot take a neighbour above it.
    const bool white = trial % 10 == 0;
    const int clear = int(rng() % 16);
    for (int t = 0; t < 16; ++t) {
      if (white) std::memset(src + 4 * t, 255, 3);
      src[4 * t + 3] = t == clear ? 127 : uint8_t(128 + rng() % 128);
    }
    uint8_t block[8], out[64];
    __glEncodeBlock_DXT1A(4, 4, src, block);
    EXPECT_LE(word0(block), word1(block)) << trial;
    EXPECT_EQ(colorIndexAt(block, clear), 3) << trial;
    __glDecodeBlock_DXT1A(block, out);
    for (int t = 0; t < 16; ++t) {
      EXPECT_EQ(out[4 * t + 3], t == clear ? 0 : 255) << trial << " texel " << t;
      if (white && t != clear) {
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(out[4 * t + ch], 255) << trial;
      }
    }
  }
}

TEST(BlockEncodeDxt, PartialBlocksStoreIndexThreeOutsideAndNeverReadThere) {
  const int sizes[][2] = {{1, 1}, {2, 3}, {3, 4}, {4, 2}, {0, 4}};
  std::mt19937 rng(11);
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    uint8_t a[64], b[64];
    for (int t = 0; t < 16; ++t) {
      bool taken = t % 4 < w && t / 4 < h;
      for (int ch = 0; ch < 4; ++ch) {
        a[4 * t + ch] = uint8_t(rng());
        b[4 * t + ch] = taken ? a[4 * t + ch] : uint8_t(~a[4 * t + ch]);
      }
    }
    using Encoder = void (*)(int32_t, int32_t, const uint8_t*, uint8_t*);
    const Encoder encoders[] = {__glEncodeBlock_DXT1A, __glEncodeBlock_DXT3, __glEncodeBlock_DXT5};
    const int colorOffset[] = {0, 8, 8};
    for (int e = 0; e < 3; ++e) {
      uint8_t blockA[16], blockB[16];
      encoders[e](w, h, a, blockA);
      encoders[e](w, h, b, blockB);
      EXPECT_EQ(std::memcmp(blockA, blockB, e == 0 ? 8 : 16), 0) << w << "x" << h << " kind " << e;
      if (e == 1) {
        // DXT3 alpha outside the block is 0.
        for (int t = 0; t < 16; ++t) {
          int nibble = (blockA[2 * (t / 4)] | blockA[2 * (t / 4) + 1] << 8) >> (4 * (t % 4)) & 15;
          if (!(t % 4 < w && t / 4 < h)) {
            EXPECT_EQ(nibble, 0) << w << "x" << h << " " << t;
          }
        }
      }
      for (int t = 0; t < 16; ++t) {
        if (!(t % 4 < w && t / 4 < h)) {
          EXPECT_EQ(colorIndexAt(blockA + colorOffset[e], t), 3) << w << "x" << h << " " << t;
        }
      }
    }
    // DXT1 reads three bytes a texel.
    uint8_t a3[48], b3[48], blockA[8], blockB[8];
    for (int t = 0; t < 16; ++t)
      for (int ch = 0; ch < 3; ++ch) {
        a3[3 * t + ch] = a[4 * t + ch];
        b3[3 * t + ch] = b[4 * t + ch];
      }
    __glEncodeBlock_DXT1(w, h, a3, blockA);
    __glEncodeBlock_DXT1(w, h, b3, blockB);
    EXPECT_EQ(std::memcmp(blockA, blockB, 8), 0) << w << "x" << h;
    for (int t = 0; t < 16; ++t) {
      if (!(t % 4 < w && t / 4 < h)) {
        EXPECT_EQ(colorIndexAt(blockA, t), 3);
      }
    }
  }
}

// A random colour that is exact in 5:6:5 both for the encoder, which
// expands codes by bit replication, and for the decoder, which rounds
// code * 255 / 31 (or 63): the two differ by one for a few codes (5-bit 3,
// 7, 24, 28; 6-bit 11-15 and 48-52), which are left out.
void drawExactColor(std::mt19937& rng, uint8_t* rgb) {
  for (;;) {
    int r = int(rng() % 32), g = int(rng() % 64), b = int(rng() % 32);
    expandCodes(r, g, b, rgb);
    uint16_t word = uint16_t(r << 11 | g << 5 | b);
    uint8_t block[8] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word), uint8_t(word >> 8)};
    uint8_t out[48];
    __glDecodeBlock_DXT1(block, out);
    if (std::memcmp(out, rgb, 3) == 0) return;
  }
}

TEST(BlockEncodeDxt, BlocksOfAtMostTwoExactColoursRoundTripExactly) {
  std::mt19937 rng(565);
  for (int trial = 0; trial < 400; ++trial) {
    uint8_t colors[2][3];
    for (auto& c : colors) drawExactColor(rng, c);
    const bool two = trial % 4 != 0;
    uint8_t src3[48], src4[64];
    for (int t = 0; t < 16; ++t) {
      const uint8_t* c = colors[two ? (t == 0 ? 0 : t == 1 ? 1 : rng() % 2) : 0];
      std::memcpy(src3 + 3 * t, c, 3);
      std::memcpy(src4 + 4 * t, c, 3);
      src4[4 * t + 3] = 255;
    }
    uint8_t block[16], out[64], out3[48];
    __glEncodeBlock_DXT1(4, 4, src3, block);
    __glDecodeBlock_DXT1(block, out3);
    ASSERT_EQ(std::memcmp(out3, src3, 48), 0) << "DXT1 trial " << trial;
    __glEncodeBlock_DXT1A(4, 4, src4, block);
    __glDecodeBlock_DXT1A(block, out);
    ASSERT_EQ(std::memcmp(out, src4, 64), 0) << "DXT1A trial " << trial;
    __glEncodeBlock_DXT3(4, 4, src4, block);
    __glDecodeBlock_DXT3(block, out);
    for (int t = 0; t < 16; ++t) out[4 * t + 3] = 255;  // alpha 255 decodes to 240
    ASSERT_EQ(std::memcmp(out, src4, 64), 0) << "DXT3 trial " << trial;
    __glEncodeBlock_DXT5(4, 4, src4, block);
    __glDecodeBlock_DXT5(block, out);
    ASSERT_EQ(std::memcmp(out, src4, 64), 0) << "DXT5 trial " << trial;
  }
}

// ---------------------------------------------------------------------------
// Random blocks

// Random 4x4 blocks of `channels` bytes a texel: noise, gradients with a
// little noise, a few distinct values, and one value.
std::vector<uint8_t> randomBlocks(uint32_t seed, int count, int channels) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> data(size_t(count) * 16 * channels);
  for (int n = 0; n < count; ++n) {
    uint8_t* block = data.data() + size_t(n) * 16 * channels;
    const int kind = n % 4;
    int base[4], slope[4][2], pick[4][4];
    for (int ch = 0; ch < channels; ++ch) {
      base[ch] = int(rng() % 256);
      slope[ch][0] = int(rng() % 41) - 20;
      slope[ch][1] = int(rng() % 41) - 20;
      for (int& p : pick[ch]) p = int(rng() % 256);
    }
    for (int t = 0; t < 16; ++t) {
      const int r = t / 4, c = t % 4;
      const int which = int(rng() % 4);
      for (int ch = 0; ch < channels; ++ch) {
        int v;
        if (kind == 0)
          v = int(rng() % 256);
        else if (kind == 1)
          v = base[ch] + slope[ch][0] * r + slope[ch][1] * c + int(rng() % 7) - 3;
        else if (kind == 2)
          v = pick[ch][which];
        else
          v = pick[ch][0];
        block[t * channels + ch] = uint8_t(std::clamp(v, 0, 255));
      }
    }
  }
  return data;
}

// Squared error of a channel's decoded bytes against the source.
double channelError(const uint8_t* src, int srcStride, const uint8_t* decoded, int decodedStride,
                    int t) {
  double d = double(src[t * srcStride]) - double(decoded[t * decodedStride]);
  return d * d;
}

// The bounding-box encoding of one channel: endpoints at the block's largest
// and smallest byte (eight values), each texel the nearest palette entry.
// Returns the squared error of every texel.
void boundingBoxChannel(const uint8_t* src, int stride, double errors[16]) {
  int lo = 255, hi = 0;
  for (int t = 0; t < 16; ++t) {
    lo = std::min(lo, int(src[t * stride]));
    hi = std::max(hi, int(src[t * stride]));
  }
  // Eight entries evenly from hi to lo, rounded as the decoder does.
  int palette[8] = {hi, lo};
  for (int k = 1; k <= 6; ++k) palette[1 + k] = ((7 - k) * hi + k * lo + 3) / 7;
  for (int t = 0; t < 16; ++t) {
    double best = 1e30;
    for (int k = 0; k < (hi > lo ? 8 : 1); ++k) {
      double d = double(src[t * stride]) - double(palette[k]);
      best = std::min(best, d * d);
    }
    errors[t] = best;
  }
}

// Checks one block's channel: every texel within the bound derived from the
// bounding-box encoding, and adds both squared errors to the totals. The
// encoder's block error never exceeds the bounding box's by much, so no
// texel's error exceeds the square root of 16 times the box's largest texel
// error plus one step of endpoint rounding.
void checkChannel(const uint8_t* src, int srcStride, const uint8_t* decoded, int decodedStride,
                  double* encoderTotal, double* boxTotal) {
  double box[16];
  boundingBoxChannel(src, srcStride, box);
  double boxMax = *std::max_element(box, box + 16);
  double bound = std::sqrt(16.0 * boxMax) + 1.0;
  for (int t = 0; t < 16; ++t) {
    double e = channelError(src, srcStride, decoded, decodedStride, t);
    EXPECT_LE(std::sqrt(e), bound) << "texel " << t;
    *encoderTotal += e;
    *boxTotal += box[t];
  }
}

TEST(BlockEncodeChannel, RandomBlocksStayWithinTheBoundAndBeatTheBoundingBox) {
  const int count = 3000;
  std::vector<uint8_t> one = randomBlocks(1, count, 1);
  std::vector<uint8_t> two = randomBlocks(2, count, 2);
  double enc = 0, box = 0, enc2 = 0, box2 = 0;
  for (int n = 0; n < count; ++n) {
    const uint8_t* src = one.data() + n * 16;
    uint8_t block[16], again[16], out[32];
    __glEncodeBlock_RBlock(4, 4, src, block);
    __glEncodeBlock_RBlock(4, 4, src, again);
    ASSERT_EQ(std::memcmp(block, again, 8), 0) << "same input, same bytes";
    __glEncodeBlock_LBlock(4, 4, src, again);
    ASSERT_EQ(std::memcmp(block, again, 8), 0) << "luminance forwards to red";
    __glDecodeBlock_RBlock(block, out);
    SCOPED_TRACE(testing::Message() << "one-channel block " << n);
    checkChannel(src, 1, out, 1, &enc, &box);

    const uint8_t* src2 = two.data() + n * 32;
    __glEncodeBlock_RGBlock(4, 4, src2, block);
    __glEncodeBlock_LABlock(4, 4, src2, again);
    ASSERT_EQ(std::memcmp(block, again, 16), 0) << "luminance forwards to red";
    __glDecodeBlock_RGBlock(block, out);
    checkChannel(src2, 2, out, 2, &enc2, &box2);
    checkChannel(src2 + 1, 2, out + 1, 2, &enc2, &box2);
    if (HasFailure()) return;
  }
  EXPECT_LE(enc, box);
  EXPECT_LE(enc2, box2);
}

TEST(BlockEncodeChannel, RandomSignedBlocksStayNearTheirValues) {
  // Signed endpoints land within one step of the unsigned fit's, so the
  // bound of the unsigned blocks gets two more.
  std::vector<uint8_t> data = randomBlocks(3, 2000, 2);
  for (int n = 0; n < 2000; ++n) {
    const int8_t* src = reinterpret_cast<const int8_t*>(data.data() + n * 32);
    uint8_t block[16];
    int8_t out[32];
    __glEncodeBlock_RGBlockSigned(4, 4, src, block);
    uint8_t again[16];
    __glEncodeBlock_LABlockSigned(4, 4, src, again);
    ASSERT_EQ(std::memcmp(block, again, 16), 0) << "luminance forwards to red";
    __glEncodeBlock_LBlockSigned(4, 4, src, again);
    uint8_t first[8];
    __glEncodeBlock_RBlockSigned(4, 4, src, first);
    ASSERT_EQ(std::memcmp(first, again, 8), 0) << "luminance forwards to red";
    __glDecodeBlock_RGBlockSigned(block, out);
    for (int ch = 0; ch < 2; ++ch) {
      // Shift to unsigned bytes for the bounding box (-127 stands for -128).
      uint8_t shifted[16];
      for (int t = 0; t < 16; ++t) shifted[t] = uint8_t(std::max<int>(src[2 * t + ch], -127) + 128);
      double box[16];
      boundingBoxChannel(shifted, 1, box);
      double bound = std::sqrt(16.0 * *std::max_element(box, box + 16)) + 3.0;
      for (int t = 0; t < 16; ++t) {
        int want = std::max<int>(src[2 * t + ch], -127);
        int got = std::max<int>(out[2 * t + ch], -127);
        ASSERT_LE(std::abs(want - got), bound) << "block " << n << " texel " << t;
      }
    }
  }
}

constexpr double kWeights[3] = {0.309, 0.609, 0.082};

// Weighted squared distance of two colours in bytes.
double weightedError(const uint8_t* a, const uint8_t* b) {
  double e = 0;
  for (int ch = 0; ch < 3; ++ch) {
    double d = (double(a[ch]) - double(b[ch])) * kWeights[ch];
    e += d * d;
  }
  return e;
}

// The bounding-box DXT encoding: endpoints at the per-channel largest and
// smallest bytes rounded to the nearest code, four colours, each texel the
// nearest of them. Returns each texel's weighted squared error.
void boundingBoxColor(const uint8_t* src, int stride, double errors[16]) {
  int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  for (int t = 0; t < 16; ++t)
    for (int ch = 0; ch < 3; ++ch) {
      lo[ch] = std::min(lo[ch], int(src[t * stride + ch]));
      hi[ch] = std::max(hi[ch], int(src[t * stride + ch]));
    }
  const int tops[3] = {31, 63, 31};
  uint8_t c0[3], c1[3];
  int q0[3], q1[3];
  for (int ch = 0; ch < 3; ++ch) {
    q0[ch] = (hi[ch] * tops[ch] + 127) / 255;
    q1[ch] = (lo[ch] * tops[ch] + 127) / 255;
  }
  expandCodes(q0[0], q0[1], q0[2], c0);
  expandCodes(q1[0], q1[1], q1[2], c1);
  uint8_t palette[4][3];
  for (int ch = 0; ch < 3; ++ch) {
    palette[0][ch] = c0[ch];
    palette[1][ch] = c1[ch];
    palette[2][ch] = uint8_t((2 * c0[ch] + c1[ch] + 1) / 3);
    palette[3][ch] = uint8_t((c0[ch] + 2 * c1[ch] + 1) / 3);
  }
  for (int t = 0; t < 16; ++t) {
    double best = 1e30;
    for (const auto& p : palette) best = std::min(best, weightedError(src + t * stride, p));
    errors[t] = best;
  }
}

// Same shape as checkChannel, on weighted colour errors.
void checkColor(const uint8_t* src, int srcStride, const uint8_t* decoded, int decodedStride,
                double* encoderTotal, double* boxTotal) {
  double box[16];
  boundingBoxColor(src, srcStride, box);
  double boxMax = *std::max_element(box, box + 16);
  // One step of 5-bit rounding on each channel, weighted.
  const double step = std::sqrt(weightedError((const uint8_t[]){8, 4, 8}, (const uint8_t[]){0, 0, 0}));
  double bound = std::sqrt(16.0 * boxMax) + step;
  for (int t = 0; t < 16; ++t) {
    double e = weightedError(src + t * srcStride, decoded + t * decodedStride);
    EXPECT_LE(std::sqrt(e), bound) << "texel " << t;
    *encoderTotal += e;
    *boxTotal += box[t];
  }
}

TEST(BlockEncodeDxt, RandomBlocksStayWithinTheBoundAndBeatTheBoundingBox) {
  const int count = 3000;
  std::vector<uint8_t> rgba = randomBlocks(4, count, 4);
  double enc[3] = {}, box[3] = {};
  for (int n = 0; n < count; ++n) {
    uint8_t* src = rgba.data() + n * 64;
    for (int t = 0; t < 16; ++t) src[4 * t + 3] = 255;
    uint8_t src3[48];
    for (int t = 0; t < 16; ++t) std::memcpy(src3 + 3 * t, src + 4 * t, 3);
    uint8_t block[16], again[16], out[64];
    SCOPED_TRACE(testing::Message() << "block " << n);

    __glEncodeBlock_DXT1(4, 4, src3, block);
    __glEncodeBlock_DXT1(4, 4, src3, again);
    ASSERT_EQ(std::memcmp(block, again, 8), 0) << "same input, same bytes";
    // A three-colour block never gives a texel the black index 3.
    if (word0(block) <= word1(block)) {
      for (int t = 0; t < 16; ++t) ASSERT_NE(colorIndexAt(block, t), 3) << t;
    }
    __glDecodeBlock_DXT1(block, out);
    checkColor(src3, 3, out, 3, &enc[0], &box[0]);

    __glEncodeBlock_DXT3(4, 4, src, block);
    __glEncodeBlock_DXT3(4, 4, src, again);
    ASSERT_EQ(std::memcmp(block, again, 16), 0) << "same input, same bytes";
    __glDecodeBlock_DXT3(block, out);
    checkColor(src, 4, out, 4, &enc[1], &box[1]);

    __glEncodeBlock_DXT5(4, 4, src, block);
    __glDecodeBlock_DXT5(block, out);
    checkColor(src, 4, out, 4, &enc[2], &box[2]);
    if (HasFailure()) return;
  }
  for (int k = 0; k < 3; ++k) EXPECT_LE(enc[k], box[k]) << "kind " << k;
}

TEST(BlockEncodeDxt, FourColourFitsNeverReturnThreeColours) {
  // The colour half of DXT3 and DXT5 always decodes with four colours: its
  // fit keeps four-colour palettes only. Without that request, one-colour
  // blocks often take the three-colour midpoint.
  std::vector<uint8_t> blocks = randomBlocks(6, 800, 3);
  int threeWithout = 0;
  for (int n = 0; n < 800; ++n) {
    GLDXTColorBlock rec{};
    rec.count = 16;
    for (int t = 0; t < 16; ++t)
      for (int ch = 0; ch < 3; ++ch) rec.colors[t][ch] = float(blocks[n * 48 + 3 * t + ch]) * 0.003921569f;
    rec.weights[0] = 0.309f;
    rec.weights[1] = 0.609f;
    rec.weights[2] = 0.082f;
    rec.requestedSize = 4;
    GLDXTColorBlock free = rec;
    rec.fourColorsOnly = true;
    __glFitDXTColorEndpoints(&rec);
    ASSERT_EQ(rec.paletteSize, 4) << "block " << n;
    __glFitDXTColorEndpoints(&free);
    threeWithout += free.paletteSize == 3;
  }
  EXPECT_GT(threeWithout, 20);
}

// ---------------------------------------------------------------------------
// Threads

using Encoder = void (*)(int32_t, int32_t, const uint8_t*, uint8_t*);
struct EncoderRow {
  Encoder encode;
  int texelBytes;
  int blockBytes;
};
void encodeSignedR(int32_t w, int32_t h, const uint8_t* s, uint8_t* b) {
  __glEncodeBlock_RBlockSigned(w, h, reinterpret_cast<const int8_t*>(s), b);
}
void encodeSignedRG(int32_t w, int32_t h, const uint8_t* s, uint8_t* b) {
  __glEncodeBlock_RGBlockSigned(w, h, reinterpret_cast<const int8_t*>(s), b);
}
const EncoderRow kEncoders[] = {
    {__glEncodeBlock_DXT1, 3, 8},    {__glEncodeBlock_DXT1A, 4, 8}, {__glEncodeBlock_DXT3, 4, 16},
    {__glEncodeBlock_DXT5, 4, 16},   {__glEncodeBlock_RBlock, 1, 8}, {encodeSignedR, 1, 8},
    {__glEncodeBlock_RGBlock, 2, 16}, {encodeSignedRG, 2, 16},
};

// Every encoder over the same blocks, with partial sizes mixed in.
std::vector<uint8_t> encodeAll(const std::vector<uint8_t>& rgba, int count) {
  std::vector<uint8_t> out;
  out.reserve(size_t(count) * 96);
  for (int n = 0; n < count; ++n) {
    const uint8_t* src = rgba.data() + size_t(n) * 64;
    const int w = n % 5 == 0 ? 1 + n % 4 : 4, h = n % 7 == 0 ? 1 + n % 3 : 4;
    for (const EncoderRow& row : kEncoders) {
      uint8_t texels[64], block[16];
      for (int t = 0; t < 16; ++t) std::memcpy(texels + t * row.texelBytes, src + 4 * t, row.texelBytes);
      row.encode(w, h, texels, block);
      out.insert(out.end(), block, block + row.blockBytes);
    }
  }
  return out;
}

TEST(BlockEncodeThreads, EncodersOnSeveralThreadsGiveTheOneThreadBytes) {
  const int count = 600;
  std::vector<uint8_t> rgba = randomBlocks(5, count, 4);
  const std::vector<uint8_t> expected = encodeAll(rgba, count);
  constexpr int kThreads = 6;
  std::vector<std::vector<uint8_t>> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] { results[i] = encodeAll(rgba, count); });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_TRUE(results[i] == expected) << "thread " << i;
}

}  // namespace
