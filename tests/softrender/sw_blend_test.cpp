// Software blending: the choosers' slots, the fused pairs and the scaled
// path, the equations (alpha by its own), constant colours under clamping
// and the separate path.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include "softrender/sw_blend.h"
#include "sw_fixture.h"

namespace {

using swtest::SwFixture;

// The cases fill this by position, so the field order matters: RGB source and destination factors,
// the alpha pair, then the RGB and alpha equations.
struct Blend {
  uint32_t srcRGB, dstRGB, srcAlpha, dstAlpha;
  uint32_t eqRGB, eqAlpha;
};

// Blends source and destination (both in the 8-bit scale) with the state.
struct Blender {
  // A constructor cannot use ASSERT_TRUE, which returns a value from the function it stands in, so
  // a failed attach is recorded here and the test runs on.
  Blender() {
    EXPECT_TRUE(f.attach());
    f.gc()->state.enables.blend[0] = 1;
  }
  // Validation comes last because it turns the GL state into the slots that blend() calls. A null
  // constant leaves the context's blend colour as it was.
  void set(const Blend& b, const float constant[4] = nullptr) {
    GLColorBufferState& c = f.gc()->state.colorBuffer;
    c.blendSrcRGB = b.srcRGB, c.blendDstRGB = b.dstRGB;
    c.blendSrcAlpha = b.srcAlpha, c.blendDstAlpha = b.dstAlpha;
    c.blendEquationRGB = b.eqRGB, c.blendEquationAlpha = b.eqAlpha;
    if (constant)
      for (int k = 0; k < 4; ++k) c.blendColor[k] = constant[k];
    f.validateAll();
  }
  void blend(const float* s, const float* d, float* r) {
    const SwRasterStateRecord* rs = f.rs();
    // The result starts as the source colour. __glSwBlendNone writes nothing, so with blending off
    // the 10 in r[0] comes from this copy.
    for (int k = 0; k < 4; ++k) r[k] = s[k];
    rs->blendPixel(f.gc(), s, d, r);
  }
  SwFixture f;
};

// Each case checks two choices: the pixel function and whether the destination is fetched. A zero
// destination factor alone does not save the fetch: GL_DST_COLOR as the source factor still reads
// the destination, and so does GL_MIN, while GL_CONSTANT_COLOR with GL_ZERO does without it. The
// last case has equal RGB and alpha source factors but different destination factors, which is
// enough for the separate path.
TEST(SwBlend, ChoosesFusedScaledAndSeparatePaths) {
  struct Case {
    Blend b;
    SwBlendPixelFn pixel;
    SwBlendWithDestinationFn fetch;
  } cases[] = {
      {{GL_SRC_ALPHA, GL_ZERO, GL_SRC_ALPHA, GL_ZERO, GL_FUNC_ADD, GL_FUNC_ADD},
       __glSwBlendSrcAlphaZero, __glSwBlendWithoutDestination},
      {{GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE, GL_FUNC_ADD, GL_FUNC_ADD},
       __glSwBlendSrcAlphaOne, __glSwBlendWithDestination},
      {{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD,
        GL_FUNC_ADD},
       __glSwBlendSrcAlphaOneMinusSrcAlpha, __glSwBlendWithDestination},
      {{GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_FUNC_ADD,
        GL_FUNC_ADD},
       __glSwBlendOneMinusSrcAlphaSrcAlpha, __glSwBlendWithDestination},
      // A fused pair with GL_MIN takes the scaled path.
      {{GL_SRC_ALPHA, GL_ZERO, GL_SRC_ALPHA, GL_ZERO, GL_MIN, GL_MIN}, __glSwBlendUnclamped,
       __glSwBlendWithDestination},
      {{GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_ADD, GL_FUNC_ADD}, __glSwBlendClamped,
       __glSwBlendWithDestination},
      {{GL_DST_COLOR, GL_ZERO, GL_DST_COLOR, GL_ZERO, GL_FUNC_ADD, GL_FUNC_ADD},
       __glSwBlendUnclamped, __glSwBlendWithDestination},
      {{GL_CONSTANT_COLOR, GL_ZERO, GL_CONSTANT_COLOR, GL_ZERO, GL_FUNC_ADD, GL_FUNC_ADD},
       __glSwBlendUnclamped, __glSwBlendWithoutDestination},
      {{GL_ONE, GL_ZERO, GL_ONE, GL_ONE, GL_FUNC_ADD, GL_FUNC_ADD}, __glSwBlendSeparate,
       __glSwBlendWithDestination},
  };
  for (const Case& c : cases) {
    Blender b;
    b.set(c.b);
    EXPECT_EQ(b.f.rs()->blendPixel, c.pixel) << c.b.srcRGB << " " << c.b.dstRGB;
    EXPECT_EQ(b.f.rs()->blendWithDestination, c.fetch) << c.b.srcRGB << " " << c.b.dstRGB;
  }
  // Blending off: the pixel blend does nothing.
  Blender b;
  b.f.gc()->state.enables.blend[0] = 0;
  b.set({GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_ADD, GL_FUNC_ADD});
  EXPECT_EQ(b.f.rs()->blendPixel, &__glSwBlendNone);
  const float s[4] = {10, 20, 30, 40}, d[4] = {1, 2, 3, 4};
  float r[4];
  b.blend(s, d, r);
  EXPECT_EQ(r[0], 10.0f);
}

// The expected values follow from a source alpha of 102 / 255 = 0.4. Source alpha with one gives
// red 200 * 0.4 + 100 = 180, and blue 51 * 0.4 + 255 = 275.4, limited to 255. Source alpha with
// one minus source alpha gives green 100 * 0.4 + 200 * 0.6 = 160. Minimum and maximum ignore the
// factors: red is min(200, 100) = 100. Subtraction is not limited at 0.
TEST(SwBlend, ResultsPerChannel) {
  const float src[4] = {200, 100, 51, 102};  // alpha 0.4
  const float dst[4] = {100, 200, 255, 51};
  struct Case {
    const char* name;
    Blend b;
    float expected[4];
  } cases[] = {
      {"min over a fused pair",
       {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_MIN, GL_MIN},
       {100, 100, 51, 51}},
      {"max over a fused pair",
       {GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE, GL_MAX, GL_MAX},
       {200, 200, 255, 102}},
      {"subtract goes below 0",
       {GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_SUBTRACT, GL_FUNC_SUBTRACT},
       {100, -100, -204, 51}},
      {"reverse subtract",
       {GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT},
       {-100, 100, 204, -51}},
      {"one minus source alpha twice",
       {GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
        GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_FUNC_ADD},
       {180, 180, 183.6f, 91.8f}},
      {"add limited to the maxima",
       {GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_ADD, GL_FUNC_ADD}, {255, 255, 255, 153}},
      {"fused source alpha, one",
       {GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE, GL_FUNC_ADD, GL_FUNC_ADD},
       {180, 240, 255, 91.8f}},
      {"fused source alpha, one minus source alpha",
       {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD,
        GL_FUNC_ADD},
       {140, 160, 173.4f, 71.4f}},
      // Alpha takes its own equation on the non-separate path.
      {"separate equations",
       {GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_ADD, GL_FUNC_SUBTRACT}, {255, 255, 255, 51}},
      // Dual-source factors weigh 0.
      {"dual-source factor",
       {GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_SRC1_ALPHA, GL_FUNC_ADD, GL_FUNC_ADD},
       {200, 100, 51, 102}},
  };
  for (const Case& c : cases) {
    Blender b;
    b.set(c.b);
    float r[4];
    b.blend(src, dst, r);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(r[k], c.expected[k], 1e-3f) << c.name << " " << k;
  }
}

// The constant {0.5, 2, -1, 2} is clamped to {0.5, 1, 0, 1}, so a source of 100 gives {50, 100, 0,
// 100}; unclamped, green would be 200. The destination is 0, which leaves the source factor alone
// to decide the result. In the last two cases the alpha factor differs from the RGB one; one minus
// the clamped constant alpha is 0, hence the final 0.
TEST(SwBlend, ConstantFactorsReadTheClampedCopyOnBothPaths) {
  const float constant[4] = {0.5f, 2.0f, -1.0f, 2.0f};
  const float src[4] = {100, 100, 100, 100};
  const float dst[4] = {0, 0, 0, 0};
  struct Case {
    Blend b;
    float expected[4];
  } cases[] = {
      {{GL_CONSTANT_COLOR, GL_ZERO, GL_CONSTANT_COLOR, GL_ZERO, GL_FUNC_ADD, GL_FUNC_ADD},
       {50, 100, 0, 100}},
      {{GL_CONSTANT_ALPHA, GL_ZERO, GL_CONSTANT_ALPHA, GL_ZERO, GL_FUNC_ADD, GL_FUNC_ADD},
       {100, 100, 100, 100}},
      {{GL_CONSTANT_ALPHA, GL_ZERO, GL_ONE, GL_ZERO, GL_FUNC_ADD, GL_FUNC_ADD},
       {100, 100, 100, 100}},
      {{GL_CONSTANT_COLOR, GL_ZERO, GL_ONE_MINUS_CONSTANT_ALPHA, GL_ZERO, GL_FUNC_ADD, GL_FUNC_ADD},
       {50, 100, 0, 0}},
  };
  for (const Case& c : cases) {
    Blender b;
    b.set(c.b, constant);
    float r[4];
    b.blend(src, dst, r);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(r[k], c.expected[k], 1e-3f) << c.b.srcRGB << " " << k;
  }
}

// Here the blend runs inside the store, which fetches the old pixel itself. Alpha 127.5 / 255 is
// 0.5, so red is 255 * 0.5 = 127.5 and blue keeps the same share of the old pixel; both round up
// to 128.
TEST(SwBlend, StoresBlendWithTheDestinationPixel) {
  Blender b;
  b.set({GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD,
         GL_FUNC_ADD});
  b.f.mapDraw();
  const uint32_t old = 0xFF0000FFu;  // blue, opaque
  memcpy(b.f.back().bytes.data(), &old, 4);
  SwColorBuffer* buf = b.f.rs()->drawBuffer;
  SwFragment frag = swtest::fragment(0, 0, 255, 0, 0, 127.5f);
  buf->store(b.f.gc(), buf, &frag);
  b.f.unmapDraw();
  const uint32_t w = b.f.pixel32(b.f.back(), 0, 0);
  EXPECT_EQ((w >> 16) & 0xFF, 128u);
  EXPECT_EQ(w & 0xFF, 128u);
}

}  // namespace
