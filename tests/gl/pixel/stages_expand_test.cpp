// Component expansion stages: where each input component lands, the zero
// and one fills (1.0, or the integer 1 for an integer source format), a full
// span expanded and taken back apart, the read-back reductions, and the
// distinct addresses of every stage. Output past the pixel count keeps its
// poison.
#include "pixel/stages_expand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "pixel/pixel_pipeline.h"
#include "pixel_test_support.h"
#include "span_guard.h"

namespace {

using pixeltest::bitsOf;
using pixeltest::GuardedOutput;

constexpr int Z = -1;  // the slot is zero
constexpr int O = -2;  // the slot is one

struct ExpandCase {
  const char* name;
  GLPixelStage stage;
  int components;      // per input pixel
  int slot[4];         // R, G, B, A: input component, Z or O
  uint32_t format;     // a normalised source format
  uint32_t intFormat;  // an integer source format, 0 when there is none
};

const ExpandCase kCases[] = {
    {"Red", __glSpanExpand_Red, 1, {0, Z, Z, O}, GL_RED, GL_RED_INTEGER},
    {"Green", __glSpanExpand_Green, 1, {Z, 0, Z, O}, GL_GREEN, GL_GREEN_INTEGER},
    {"Blue", __glSpanExpand_Blue, 1, {Z, Z, 0, O}, GL_BLUE, GL_BLUE_INTEGER},
    {"Alpha", __glSpanExpand_Alpha, 1, {Z, Z, Z, 0}, GL_ALPHA, GL_ALPHA_INTEGER},
    {"RG", __glSpanExpand_RG, 2, {0, 1, Z, O}, GL_RG, GL_RG_INTEGER},
    {"RGB", __glSpanExpand_RGB, 3, {0, 1, 2, O}, GL_RGB, GL_RGB_INTEGER},
    {"BGR", __glSpanExpand_BGR, 3, {2, 1, 0, O}, GL_BGR, GL_BGR_INTEGER},
    {"BGRA", __glSpanExpand_BGRA, 4, {2, 1, 0, 3}, GL_BGRA, GL_BGRA_INTEGER},
    {"ABGR", __glSpanExpand_ABGR, 4, {3, 2, 1, 0}, GL_ABGR_EXT, 0},
    {"Luminance", __glSpanExpand_Luminance, 1, {0, 0, 0, O}, GL_LUMINANCE,
     GL_LUMINANCE_INTEGER_EXT},
    {"LuminanceAlpha", __glSpanExpand_LuminanceAlpha, 2, {0, 0, 0, 1}, GL_LUMINANCE_ALPHA,
     GL_LUMINANCE_ALPHA_INTEGER_EXT},
    {"Intensity", __glSpanExpand_Intensity, 1, {0, 0, 0, 0}, GL_INTENSITY,
     kGLFormatIntensityInteger},
    {"RedOnly", __glSpanRedOnly, 4, {0, Z, Z, O}, GL_LUMINANCE, GL_LUMINANCE_INTEGER_EXT},
    {"RedOnlyAlt", __glSpanRedOnlyAlt, 4, {0, Z, Z, O}, GL_INTENSITY, kGLFormatIntensityInteger},
    {"RedAlphaOnly", __glSpanRedAlphaOnly, 4, {0, Z, Z, 3}, GL_LUMINANCE_ALPHA,
     GL_LUMINANCE_ALPHA_INTEGER_EXT},
};

const ExpandCase& kABGR = kCases[8];
const ExpandCase& kLuminance = kCases[9];
const ExpandCase& kIntensity = kCases[11];
const ExpandCase& kRedOnly = kCases[12];
const ExpandCase& kRedAlphaOnly = kCases[14];

class ExpandStages : public ::testing::Test {
 protected:
  // Expands `pixels` pixels of `in` (exactly their size) into RGBA.
  GuardedOutput expand(const ExpandCase& c, uint32_t format, const std::vector<uint32_t>& in,
                       int32_t pixels) {
    GLPixelPipeline* p = ctx_.pipe();
    p->sourceFormat = format;
    p->spanPixels = pixels;
    GuardedOutput out(size_t(pixels) * 16);
    c.stage(ctx_.gc(), p, in.data(), out.data());
    EXPECT_TRUE(out.guardIntact()) << c.name;
    return out;
  }

 private:
  pixeltest::BareContext ctx_;
};

// Two pixels with distinct components, normalised and integer: each slot
// holds its input component or the fill, one being 1.0 or the integer 1.
TEST_F(ExpandStages, EachStagePlacesComponentsAndFills) {
  for (const ExpandCase& c : kCases) {
    for (bool integer : {false, true}) {
      const uint32_t format = integer ? c.intFormat : c.format;
      if (!format) continue;
      const uint32_t one = integer ? 1u : bitsOf(1.0f);
      std::vector<uint32_t> in;
      for (int px = 0; px < 2; ++px)
        for (int k = 0; k < c.components; ++k)
          in.push_back(integer ? uint32_t(7 + 10 * px + k) : bitsOf(0.1f * float(1 + k + 4 * px)));
      const GuardedOutput out = expand(c, format, in, 2);
      for (int px = 0; px < 2; ++px)
        for (int slot = 0; slot < 4; ++slot) {
          const int from = c.slot[slot];
          const uint32_t want =
              from == Z ? 0u : from == O ? one : in[size_t(px * c.components + from)];
          EXPECT_EQ(out.at<uint32_t>(size_t(px * 4 + slot)), want)
              << c.name << (integer ? " integer" : "") << " pixel " << px << " slot " << slot;
        }
    }
  }
}

// The values the stages are known by.
TEST_F(ExpandStages, KnownPixels) {
  struct Known {
    const ExpandCase& stage;
    uint32_t format;
    std::vector<float> in;
    float rgba[4];
  };
  const Known known[] = {
      {kLuminance, GL_LUMINANCE, {0.25f}, {0.25f, 0.25f, 0.25f, 1.0f}},
      {kIntensity, GL_INTENSITY, {0.25f}, {0.25f, 0.25f, 0.25f, 0.25f}},
      {kABGR, GL_ABGR_EXT, {0.1f, 0.2f, 0.3f, 0.4f}, {0.4f, 0.3f, 0.2f, 0.1f}},
      {kRedOnly, GL_LUMINANCE, {0.6f, 0.6f, 0.6f, 1.0f}, {0.6f, 0.0f, 0.0f, 1.0f}},
      {kRedAlphaOnly, GL_LUMINANCE_ALPHA, {0.6f, 0.6f, 0.6f, 0.3f}, {0.6f, 0.0f, 0.0f, 0.3f}},
  };
  for (const Known& k : known) {
    std::vector<uint32_t> in;
    for (float v : k.in) in.push_back(bitsOf(v));
    const GuardedOutput out = expand(k.stage, k.format, in, 1);
    for (int slot = 0; slot < 4; ++slot)
      EXPECT_EQ(out.at<float>(size_t(slot)), k.rgba[slot]) << k.stage.name << " slot " << slot;
  }
  const GuardedOutput red = expand(kCases[0], GL_RED_INTEGER, {7u}, 1);
  EXPECT_EQ(red.values<uint32_t>(), (std::vector<uint32_t>{7, 0, 0, 1}));
}

// A full span of random components expanded and taken apart again (each
// input component read back from the first slot that holds it) gives the
// input back.
TEST_F(ExpandStages, FullSpanExpandsAndExtractsBack) {
  std::mt19937 rng(25);
  for (const ExpandCase& c : kCases) {
    std::vector<uint32_t> in(size_t(kGLPixelSpanPixels) * c.components);
    for (uint32_t& v : in) v = rng();
    const std::vector<uint32_t> rgba = expand(c, c.format, in, kGLPixelSpanPixels).values<uint32_t>();
    for (int k = 0; k < c.components; ++k) {
      const int* slot = std::find(std::begin(c.slot), std::end(c.slot), k);
      if (slot == std::end(c.slot)) continue;  // a reduction drops this component
      for (int32_t px = 0; px < kGLPixelSpanPixels; ++px)
        ASSERT_EQ(rgba[size_t(px) * 4 + size_t(slot - c.slot)], in[size_t(px) * c.components + k])
            << c.name << " pixel " << px << " component " << k;
    }
  }
}

// No pass reads or writes more than a span holds, whatever the record says.
TEST_F(ExpandStages, PassesStopAtTheSpanSize) {
  for (const ExpandCase& c : kCases) {
    const std::vector<uint32_t> in(size_t(kGLPixelSpanPixels) * c.components, 0);
    GuardedOutput out(size_t(kGLPixelSpanPixels) * 16);
    pixeltest::BareContext ctx;
    ctx.pipe()->spanPixels = kGLPixelSpanPixels + 1000;
    c.stage(ctx.gc(), ctx.pipe(), in.data(), out.data());
    EXPECT_TRUE(out.guardIntact()) << c.name;
  }
}

// The builder tells the stages apart by address, the twins included.
TEST(ExpandStageAddresses, AreDistinct) {
  std::set<GLPixelStage> seen;
  for (const ExpandCase& c : kCases) EXPECT_TRUE(seen.insert(c.stage).second) << c.name;
  EXPECT_NE(&__glSpanRedOnly, &__glSpanRedOnlyAlt);
}

}  // namespace
