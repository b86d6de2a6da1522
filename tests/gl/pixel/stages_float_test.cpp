// Half-float, 10F_11F_11F and shared-exponent stages: the bit algorithms on
// their boundary values, every finite half and every non-NaN small-float
// code through unpack and pack, normalised shared-exponent words, the
// four-row passes and the read-back readers at a source x other than 0.
// Output past the pixel count keeps its poison.
#include "pixel/stages_float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "pixel/pixel_pipeline.h"
#include "pixel_test_support.h"
#include "span_guard.h"

namespace {

using pixeltest::bitsOf;
using pixeltest::floatOf;
using pixeltest::GuardedOutput;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class FloatStages : public ::testing::Test {
 protected:
  GLPixelPipeline* pipe() { return ctx_.pipe(); }
  GLContext* gc() { return ctx_.gc(); }

  // Runs a pack or unpack stage over `pixels` pixels of `in`, into an output
  // of outBytes, and checks that nothing past it was written.
  template <typename In>
  GuardedOutput run(GLPixelStage stage, const std::vector<In>& in, int32_t pixels,
                    size_t outBytes) {
    pipe()->spanPixels = pixels;
    GuardedOutput out(outBytes);
    stage(gc(), pipe(), in.data(), out.data());
    EXPECT_TRUE(out.guardIntact());
    return out;
  }

  std::vector<uint16_t> packHalves(const std::vector<float>& in) {
    pipe()->dest.components = 1;
    return run(__glSpanPack_Half, in, int32_t(in.size()), in.size() * 2).values<uint16_t>();
  }
  std::vector<float> unpackHalves(const std::vector<uint16_t>& in) {
    pipe()->source.components = 1;
    return run(__glSpanUnpackNorm_Half, in, int32_t(in.size()), in.size() * 4).values<float>();
  }
  // Packs RGB float triples into words.
  std::vector<uint32_t> packWords(GLPixelStage stage, const std::vector<float>& rgb) {
    const int32_t n = int32_t(rgb.size() / 3);
    return run(stage, rgb, n, size_t(n) * 4).values<uint32_t>();
  }
  std::vector<float> unpackWords(GLPixelStage stage, const std::vector<uint32_t>& words) {
    return run(stage, words, int32_t(words.size()), words.size() * 12).values<float>();
  }

 private:
  pixeltest::BareContext ctx_;
};

// ---- half floats ----

TEST_F(FloatStages, HalfPackTable) {
  struct Case {
    float value;
    uint16_t half;
  };
  const Case cases[] = {
      {70000.0f, 0x7BFF},           // above the largest finite half: saturates, no infinity
      {-70000.0f, 0xFBFF},
      {65504.0f, 0x7BFF},           // the largest finite half itself
      {65520.0f, 0x7BFF},
      {1.000732421875f, 0x3C00},    // 1 + 3 x 2^-12: truncated, not rounded to 0x3C01
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {0x1p-14f, 0x0400},           // the smallest normal half
      {floatOf(0x387FFFFF), 0x03FF},  // just below it: the largest denormal
      {0x1p-24f, 0x0001},           // the smallest denormal
      {-0x1p-24f, 0x8001},
      {0x1p-25f, 0x0000},           // below every denormal: zero
      {-1e-30f, 0x8000},            // keeps its sign
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {kInf, 0x7C00},
      {-kInf, 0xFC00},
      {floatOf(0x7FC00000), 0x7E00},  // quiet NaN
      {floatOf(0x7F800001), 0x7C01},  // a NaN whose mantissa is only bit 0 stays a NaN
      {floatOf(0xFF802000), 0xFC01},  // its mantissa only in bit 13
  };
  std::vector<float> in;
  for (const Case& c : cases) in.push_back(c.value);
  const std::vector<uint16_t> out = packHalves(in);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(out[i], cases[i].half) << "value bits 0x" << std::hex << bitsOf(cases[i].value);
}

TEST_F(FloatStages, HalfUnpackTable) {
  struct Case {
    uint16_t half;
    uint32_t floatBits;
  };
  const Case cases[] = {
      {0x3C00, 0x3F800000},  // 1.0
      {0xC000, 0xC0000000},  // -2.0
      {0x7BFF, 0x477FE000},  // 65504
      {0x0400, 0x38800000},  // 2^-14
      {0x0001, 0x33800000},  // 2^-24
      {0x83FF, 0xB87FC000},  // the largest denormal, negative
      {0x0000, 0x00000000},
      {0x8000, 0x80000000},  // -0.0
      {0x7C00, 0x7F800000},  // infinities keep their sign
      {0xFC00, 0xFF800000},
      {0x7C01, 0x7F800001},  // every NaN gives the one NaN code, sign dropped
      {0x7E00, 0x7F800001},
      {0xFFFF, 0x7F800001},
  };
  std::vector<uint16_t> in;
  for (const Case& c : cases) in.push_back(c.half);
  const std::vector<float> out = unpackHalves(in);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(bitsOf(out[i]), cases[i].floatBits) << "half 0x" << std::hex << cases[i].half;
}

// Every half through unpack and pack: the finite ones and the infinities come
// back unchanged, every NaN comes back as the NaN 0x7C01. Four components a
// pixel, so two span passes hold them all.
TEST_F(FloatStages, EveryHalfRoundTrips) {
  pipe()->source.components = pipe()->dest.components = 4;
  constexpr uint32_t kPerPass = uint32_t(kGLPixelSpanPixels) * 4;
  int finite = 0;
  for (uint32_t first = 0; first < 65536; first += kPerPass) {
    std::vector<uint16_t> halves(kPerPass);
    for (uint32_t i = 0; i < kPerPass; ++i) halves[i] = uint16_t(first + i);
    const std::vector<float> floats =
        run(__glSpanUnpackNorm_Half, halves, kGLPixelSpanPixels, kPerPass * 4).values<float>();
    const std::vector<uint16_t> back =
        run(__glSpanPack_Half, floats, kGLPixelSpanPixels, kPerPass * 2).values<uint16_t>();
    for (uint32_t i = 0; i < kPerPass; ++i) {
      const uint32_t h = first + i;
      const bool nan = (h & 0x7C00) == 0x7C00 && (h & 0x3FF);
      finite += (h & 0x7C00) != 0x7C00;
      ASSERT_EQ(back[i], nan ? 0x7C01 : h) << "half 0x" << std::hex << h;
    }
  }
  EXPECT_EQ(finite, 63488);
}

// ---- 10F_11F_11F ----

TEST_F(FloatStages, Pack10F11F11FTable) {
  struct Case {
    float r, g, b;
    uint32_t word;
  };
  const Case cases[] = {
      {-1.0f, 0.0f, 0.0f, 0x00000000},        // negative values give 0
      {kInf, 0.0f, 0.0f, 0x000007C0},         // +infinity
      {kNaN, 0.0f, 0.0f, 0x000007C1},         // NaN code
      {-kNaN, kNaN, kNaN, 0x7C1u | 0x7C1u << 11 | 0x3E1u << 22},
      {-kInf, kInf, kInf, 0x7C0u << 11 | 0x3E0u << 22},
      {70000.0f, 70000.0f, 70000.0f, 0x7BFu | 0x7BFu << 11 | 0x3DFu << 22},  // largest finite
      {-70000.0f, 0.0f, -70000.0f, 0x00000000},
      {1.0f, 1.0f, 1.0f, 0x3C0u | 0x3C0u << 11 | 0x1E0u << 22},
      {1.99f, 0.0f, 1.99f, 0x3FFu | 0x1FFu << 22},  // mantissas truncated
      {0x1p-20f, 0.0f, 0x1p-19f, 0x001u | 0x001u << 22},  // the smallest denormals
      {0x1p-21f, 0.0f, 0x1p-20f, 0x00000000},  // below them
  };
  std::vector<float> in;
  for (const Case& c : cases) in.insert(in.end(), {c.r, c.g, c.b});
  const std::vector<uint32_t> out = packWords(__glSpanPack_10F11F11FRev, in);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(out[i], cases[i].word) << "case " << i;
}

TEST_F(FloatStages, Unpack10F11F11FTable) {
  struct Case {
    uint32_t word;
    uint32_t r, g, b;  // float bits
  };
  const Case cases[] = {
      {0x3C0u | 0x3C0u << 11 | 0x1E0u << 22, 0x3F800000, 0x3F800000, 0x3F800000},
      {0x7C0u | 0x7C1u << 11 | 0x3FFu << 22, 0x7F800000, 0x7F800001, 0x7F800001},
      {0x001u | 0x03Fu << 11 | 0x001u << 22, 0x35800000, 0x387C0000, 0x36000000},
      {0x7BFu | 0x3DFu << 22, 0x477E0000, 0x00000000, 0x477C0000},
  };
  std::vector<uint32_t> in;
  for (const Case& c : cases) in.push_back(c.word);
  const std::vector<float> out = unpackWords(__glSpanUnpackNorm_10F11F11FRev, in);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(bitsOf(out[3 * i]), cases[i].r) << "case " << i;
    EXPECT_EQ(bitsOf(out[3 * i + 1]), cases[i].g) << "case " << i;
    EXPECT_EQ(bitsOf(out[3 * i + 2]), cases[i].b) << "case " << i;
  }
}

// Every code of each channel that is not a NaN comes back from unpack and
// pack unchanged: word c has R = c, G = 2047 - c and B = c mod 1024.
TEST_F(FloatStages, Every10F11F11FCodeRoundTrips) {
  auto isNaN = [](uint32_t code, int mantissaBits) {
    return (code >> mantissaBits) == 31 && (code & ((1u << mantissaBits) - 1));
  };
  std::vector<uint32_t> words;
  for (uint32_t c = 0; c < 2048; ++c) {
    const uint32_t r = c, g = 2047 - c, b = c & 1023;
    if (isNaN(r, 6) || isNaN(g, 6) || isNaN(b, 5)) continue;
    words.push_back(r | g << 11 | b << 22);
  }
  const std::vector<float> rgb = unpackWords(__glSpanUnpackNorm_10F11F11FRev, words);
  const std::vector<uint32_t> back = packWords(__glSpanPack_10F11F11FRev, rgb);
  ASSERT_EQ(back.size(), words.size());
  for (size_t i = 0; i < words.size(); ++i)
    ASSERT_EQ(back[i], words[i]) << "word 0x" << std::hex << words[i];
}

// ---- shared exponent ----

constexpr uint32_t word5999(uint32_t r, uint32_t g, uint32_t b, uint32_t e) {
  return r | g << 9 | b << 18 | e << 27;
}

TEST_F(FloatStages, Pack5999Table) {
  struct Case {
    float r, g, b;
    uint32_t word;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0.0f, 0},
      {65500.0f, 0.0f, 0.0f, word5999(511, 0, 0, 31)},  // clamped to 65408
      {kInf, 1e9f, 0.0f, word5999(511, 511, 0, 31)},
      {511.0f, 0.0f, 0.0f, word5999(511, 0, 0, 24)},
      {511.75f, 0.0f, 0.0f, word5999(256, 0, 0, 25)},   // rounds to 512: the scale doubles
      {1.0f, 0.5f, 0.25f, word5999(256, 128, 64, 16)},
      {1.0f, -3.0f, kNaN, word5999(256, 0, 0, 16)},     // negative and NaN channels give 0
      {1e-7f, 0.0f, 0.0f, 0},                           // below 2^-23
      {0x1p-23f, 0.0f, 0.0f, word5999(2, 0, 0, 0)},
      {0x1p-24f * 511.7f, 0.0f, 0.0f, word5999(256, 0, 0, 1)},  // doubles from exponent 0
  };
  std::vector<float> in;
  for (const Case& c : cases) in.insert(in.end(), {c.r, c.g, c.b});
  const std::vector<uint32_t> out = packWords(__glSpanPack_5999Rev, in);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(out[i], cases[i].word) << "case " << i << ": 0x" << std::hex << out[i];
}

TEST_F(FloatStages, Unpack5999Table) {
  struct Case {
    uint32_t word;
    float r, g, b;
  };
  const Case cases[] = {
      {word5999(511, 0, 0, 24), 511.0f, 0.0f, 0.0f},
      {word5999(256, 0, 0, 25), 512.0f, 0.0f, 0.0f},
      {word5999(1, 2, 3, 0), 0x1p-24f, 0x1p-23f, 3 * 0x1p-24f},
      {word5999(511, 1, 0, 31), 65408.0f, 128.0f, 0.0f},
      {word5999(256, 128, 64, 16), 1.0f, 0.5f, 0.25f},
  };
  std::vector<uint32_t> in;
  for (const Case& c : cases) in.push_back(c.word);
  const std::vector<float> out = unpackWords(__glSpanUnpackNorm_5999Rev, in);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(out[3 * i], cases[i].r) << "case " << i;
    EXPECT_EQ(out[3 * i + 1], cases[i].g) << "case " << i;
    EXPECT_EQ(out[3 * i + 2], cases[i].b) << "case " << i;
  }
}

// A word whose largest mantissa uses all nine bits is the packing of its own
// values: every exponent, every such R (a value below 2^-23, mantissa 1 at
// exponent 0, packs to 0 and is left out).
TEST_F(FloatStages, Normalised5999WordsRoundTrip) {
  std::vector<uint32_t> words;
  for (uint32_t e = 0; e < 32; ++e)
    for (uint32_t r = 256; r < 512; ++r)
      if (e || r != 510) words.push_back(word5999(r, r / 3, 511 - r, e));
  const std::vector<float> rgb = unpackWords(__glSpanUnpackNorm_5999Rev, words);
  const std::vector<uint32_t> back = packWords(__glSpanPack_5999Rev, rgb);
  for (size_t i = 0; i < words.size(); ++i)
    ASSERT_EQ(back[i], words[i]) << "word 0x" << std::hex << words[i];
}

// ---- pass frames ----

// With four source rows per pass and an image of height 2, only two rows are
// read (one row stride apart) and written one after the other.
TEST_F(FloatStages, FourRowPassesConvertOnlyTheImageRows) {
  GLPixelPipeline* p = pipe();
  p->sourceRowsPerPass = 4;
  p->height = 2;
  p->width = 3;
  p->spanPixels = 12;
  p->source.components = 2;
  p->source.rowStride = 16;  // 12 bytes of halves, 4 of padding
  std::vector<uint16_t> halves(8 + 6);
  for (int i = 0; i < 6; ++i) halves[i] = halves[8 + i] = uint16_t(0x3C00 + i);  // 1 + i/1024
  halves[6] = halves[7] = 0xFFFF;  // row padding: never converted
  GuardedOutput out(2 * 3 * 2 * 4);
  __glSpanUnpackNorm_Half(gc(), p, halves.data(), out.data());
  EXPECT_TRUE(out.guardIntact());
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out.at<float>(i), 1.0f + (i % 6) / 1024.0f) << i;

  p->source.rowStride = 8;  // two words and a padding word
  for (GLPixelStage stage : {__glSpanUnpackNorm_10F11F11FRev, __glSpanUnpackNorm_5999Rev}) {
    p->width = 1;
    const std::vector<uint32_t> words = {0x3C0, 0xFFFFFFFF, 0x3C0};  // R 1.0 (5999: 448 x 2^-24)
    GuardedOutput rows(2 * 3 * 4);
    stage(gc(), p, words.data(), rows.data());
    EXPECT_TRUE(rows.guardIntact());
    EXPECT_EQ(rows.at<float>(0), rows.at<float>(3));
    EXPECT_NE(rows.at<float>(0), 0.0f);
  }
}

// A span pass never converts more pixels than a span holds, whatever the
// record says.
TEST_F(FloatStages, PassesStopAtTheSpanSize) {
  pipe()->dest.components = 4;
  const std::vector<float> in(size_t(kGLPixelSpanPixels) * 4, 0.5f);
  const GuardedOutput out =
      run(__glSpanPack_Half, in, kGLPixelSpanPixels + 100, size_t(kGLPixelSpanPixels) * 8);
  EXPECT_EQ(out.at<uint16_t>(kGLPixelSpanPixels * 4 - 1), 0x3800);
}

// ---- read-back readers ----

// The readers take the row at source y and the pixel at source x of the
// read-back surface: a read at x = 3 of a row converts pixels 3 and 4. The
// surfaces end with the last pixel read.
TEST_F(FloatStages, ReadersStartAtTheSourcePixel) {
  constexpr int kWidth = 5;
  GLPixelPipeline* p = pipe();
  p->sourceX = 3.0f;
  p->sourceY = 1.0f;
  p->width = 2;

  // The device layer's read-back: RGBA halves in rows of 48 bytes, component
  // c of pixel k (counted across rows) holds 1 + (4k + c)/1024.
  p->source.components = 4;
  std::vector<uint16_t> halves(24 + kWidth * 4);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 4; ++c)
        halves[y * 24 + x * 4 + c] = uint16_t(0x3C00 + 4 * (y * kWidth + x) + c);
  p->readBack[0] = {halves.data(), 48, 1, GL_RGBA, GL_HALF_FLOAT};
  GuardedOutput colors(2 * 4 * 4);
  __glSpanReadMemColor_Half(gc(), p, colors.data());
  EXPECT_TRUE(colors.guardIntact());
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(colors.at<float>(i), 1.0f + (4 * (kWidth + 3) + i) / 1024.0f) << i;

  // A mapped source surface (no valid read-back) with the source row
  // stride: packed words, R of pixel k holds 1 + k/64.
  p->readBack[0] = {};
  p->source.rowStride = 24;
  std::vector<uint32_t> words(6 + kWidth);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < kWidth; ++x) words[y * 6 + x] = 0x3C0u + uint32_t(y * kWidth + x);
  p->sourceSurface = words.data();
  GuardedOutput rgb(2 * 3 * 4);
  __glSpanReadMemColor_10F11F11FRev(gc(), p, rgb.data());
  EXPECT_TRUE(rgb.guardIntact());
  EXPECT_EQ(rgb.at<float>(0), 1.0f + (kWidth + 3) / 64.0f);
  EXPECT_EQ(rgb.at<float>(3), 1.0f + (kWidth + 4) / 64.0f);
  EXPECT_EQ(rgb.at<float>(4), 0.0f);
}

}  // namespace
