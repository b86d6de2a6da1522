// Software texturing: the per-unit choices, the scales and level clamp, the
// wrap modes of the nearest and linear samplers on power-of-two and other
// sizes, cube-map faces, mipmap levels, the environments per mode and
// format, and GL_COMBINE with its sources, operands, functions and scales.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "softrender/sw_span.h"
#include "softrender/sw_texture.h"
#include "sw_fixture.h"
#include "sw_texture_fixture.h"

namespace {

using swtest::SwFixture;
using swtest::TestTexture;

// A validated context on an 8-bit RGBA window.
struct Textured {
  // The expectation is non-fatal because gtest's ASSERT macros return from the function and cannot
  // be used in a constructor.
  Textured() { EXPECT_TRUE(f.attach()); }
  // Tests call this after changing context state by hand and before they read rs(), so that the
  // raster records reflect the new bindings, filters and environments.
  void validate() { f.validateAll(); }
  GLContext* gc() { return f.gc(); }
  SwRasterStateRecord* rs() { return f.rs(); }
  SwFixture f;
};

// Colours here run from 0 to 255, so the tolerance of 1e-3 only absorbs float rounding. The
// non-fatal check lets one failure report all four channels.
void expectColor(const float* got, const float* want, const char* what) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-3f) << what << " channel " << k;
}

// Equal filters without mipmaps need no scale, so the table expects the entry without a level of
// detail. Two different filters need the choosing entry, and a mipmap minification filter needs
// the mipmapped one. The switch-over is compared with a squared scale: 2.0 there stands for a
// lambda of log2(2) / 2 = 0.5, and 1.0 for a lambda of 0.
TEST(SwTextureSetup, EntryAndSwitchOverFollowTheFilters) {
  struct Case {
    uint32_t minF, magF;
    SwSampleUnitFn entry;
    float switchOver;
    SwFilterFn minify;
  } cases[] = {
      {GL_NEAREST, GL_NEAREST, __glSwSampleUnitNoLod, 1.0f, __glSwFilterNearest},
      {GL_LINEAR, GL_LINEAR, __glSwSampleUnitNoLod, 1.0f, __glSwFilterLinear},
      {GL_NEAREST, GL_LINEAR, __glSwSampleUnit, 1.0f, __glSwFilterNearest},
      {GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, __glSwSampleUnitMipmapped, 2.0f,
       __glSwFilterLinearMipmapNearest},
      {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, __glSwSampleUnitMipmapped, 2.0f,
       __glSwFilterNearestMipmapNearest},
      {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, __glSwSampleUnitMipmapped, 1.0f,
       __glSwFilterLinearMipmapNearest},
      {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, __glSwSampleUnitMipmapped, 1.0f,
       __glSwFilterNearestMipmapLinear},
      {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, __glSwSampleUnitMipmapped, 1.0f,
       __glSwFilterLinearMipmapLinear},
  };
  for (const Case& c : cases) {
    Textured t;
    TestTexture tex;
    // The callback writes nothing, so the texels stay zero. Only the choice of functions is under
    // test here, not sampled values.
    tex.defineRgba(0, 0, 4, 4, 1, GL_RGBA, [](int, int, int, uint8_t*) {});
    tex.params().minFilter = c.minF;
    tex.params().magFilter = c.magF;
    // Unit 2 is used instead of unit 0 so that the last check of the loop can also show that an
    // unbound unit gets no sampling function.
    tex.bind(t.gc(), 2, 2);
    swtest::defaultEnv(t.gc(), 2, GL_MODULATE);
    t.validate();
    const SwTextureUnit& u = t.rs()->units[2];
    EXPECT_EQ(u.sample, c.entry) << c.minF << " " << c.magF;
    EXPECT_EQ(u.functions.minify, c.minify);
    EXPECT_EQ(u.functions.magnify, c.magF == GL_NEAREST ? &__glSwFilterNearest : &__glSwFilterLinear);
    // The triangle hook goes with the entry: where the sampler ignores the scale, the hook that
    // does no scale work is expected too.
    EXPECT_EQ(u.triangleLod, c.entry == &__glSwSampleUnitNoLod ? &__glSwTriangleLodNone
                                                               : &__glSwTriangleLod);
    // This has to be fatal, because the next line dereferences the record that validation attached
    // to the texture object.
    ASSERT_NE(tex.object()->swData, nullptr);
    EXPECT_EQ(static_cast<SwTextureLod*>(tex.object()->swData)->switchOver, c.switchOver);
    EXPECT_EQ(t.rs()->units[0].sample, nullptr);  // no texture there
    // The record is released while the context still exists, since the call needs it. The
    // texture's own destructor has no context and only passes what is left in swData to
    // countedFree.
    __glSwReleaseObjectData(t.gc(), tex.object());
  }
}

// The scales are squared, so a level limit L becomes 4 to the power L: -1 gives 0.25, 0.5 gives 2,
// 2 gives 16 and 5 gives 1024. A limit of 64 would be 2 to the power 128, beyond float, and is
// held at FLT_MAX. The level clamp is base + maxLod, limited by the top level and the maximum
// level and never under the base: base 1 with maxLod 0.5 gives 1.5.
TEST(SwTextureSetup, ScalesAndLevelClamp) {
  struct Case {
    float minLod, maxLod;
    int32_t base, maxLevel;
    float minScale, maxScale, clamp;
  } cases[] = {
      {-1000.0f, 1000.0f, 0, 1000, -FLT_MAX, FLT_MAX, 3.0f},  // the defaults; top level 3
      {-1.0f, 2.0f, 0, 1000, 0.25f, 16.0f, 2.0f},
      {0.0f, 0.5f, 1, 1000, 1.0f, 2.0f, 1.5f},
      {0.0f, -2.0f, 1, 1000, 1.0f, 0.0625f, 1.0f},  // below the base: the base
      {0.0f, 1000.0f, 0, 2, 1.0f, FLT_MAX, 2.0f},   // GL_TEXTURE_MAX_LEVEL
      {64.0f, 5.0f, 0, 1000, FLT_MAX, 1024.0f, 3.0f},
  };
  for (const Case& c : cases) {
    Textured t;
    TestTexture tex(1, 4);
    // Sizes 8, 4, 2 and 1 make a complete chain, which is why the top level is expected to be 3
    // whatever base or maximum level a row sets.
    for (int l = 0; l < 4; ++l)
      tex.defineRgba(0, l, 8 >> l, 8 >> l, 1, GL_RGBA, [](int, int, int, uint8_t*) {});
    GLTextureParams& p = tex.params();
    p.minLod = c.minLod, p.maxLod = c.maxLod, p.baseLevel = c.base, p.maxLevel = c.maxLevel;
    // A mipmapping filter is chosen so that the levels above the base matter to the record under
    // test.
    p.minFilter = GL_LINEAR_MIPMAP_LINEAR;
    tex.bind(t.gc(), 0, 2);
    t.validate();
    const auto* lod = static_cast<const SwTextureLod*>(tex.object()->swData);
    ASSERT_NE(lod, nullptr);
    EXPECT_EQ(lod->topLevel, 3);
    EXPECT_FLOAT_EQ(lod->minScale, c.minScale) << c.minLod;
    EXPECT_FLOAT_EQ(lod->maxScale, c.maxScale) << c.maxLod;
    EXPECT_FLOAT_EQ(lod->levelClamp, c.clamp) << c.maxLod << " " << c.base;
    __glSwReleaseObjectData(t.gc(), tex.object());
  }
}

// The failure is injected by counting allocations, so the test depends on the texture record being
// the next allocation once the drawable's tables exist.
TEST(SwTextureSetup, AFailedRecordAllocationRecordsOutOfMemoryAndSkipsTheUnit) {
  Textured t;
  TestTexture tex;
  tex.defineRgba(0, 0, 2, 2, 1, GL_RGBA, [](int, int, int, uint8_t*) {});
  t.validate();  // the drawable's tables are allocated first
  tex.bind(t.gc(), 0, 2);
  // Clearing the error first makes sure that the code checked below comes from the second
  // validation.
  t.gc()->errorCode = 0;
  // The counter holds the calls made so far, so adding one makes the very next allocation fail.
  swtest::gAlloc.failAt = swtest::gAlloc.calls + 1;
  t.validate();
  // Injection is switched off straight after the call, so that later allocations in this or
  // another test do not fail by accident.
  swtest::gAlloc.failAt = 0;
  EXPECT_EQ(t.gc()->errorCode, uint32_t(GL_OUT_OF_MEMORY));
  // A unit whose record could not be allocated must have no sampling function. The unit is then
  // skipped, not sampled without its record.
  EXPECT_EQ(t.rs()->units[0].sample, nullptr);
  EXPECT_EQ(tex.object()->swData, nullptr);
}

// The expected values include the extremes. With three texels, -0.5 lies in texel -1 and wraps to
// 2. A coordinate of 3.0e38 still gives an exact remainder of 2, so its negative gives 3 - 2 = 1.
// NaN is expected to give index 0 in the modes tried with it.
TEST(SwTextureWrap, NearestIndexPerWrapMode) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    uint32_t wrap;
    int32_t n;
    // The coordinate is already scaled to texels, not 0 to 1: on a four-texel axis 2.9 lies in
    // texel 2. The mirrored rows fit a reflection of the coordinate as 2n - c before rounding
    // down: 5.0 becomes 8 - 5 = 3, and 4.0 becomes 4, which is held at the last texel, 3.
    float c;
    // An index of -1 or n is a legal result for GL_CLAMP_TO_BORDER and means the border, so
    // callers cannot use it to address texels without a check.
    int32_t index;
  } cases[] = {
      {GL_REPEAT, 4, -0.25f, 3},      {GL_REPEAT, 4, 4.2f, 0},       {GL_REPEAT, 4, 2.9f, 2},
      {GL_REPEAT, 3, -0.5f, 2},       {GL_REPEAT, 3, 3.5f, 0},       {GL_REPEAT, 3, 7.2f, 1},
      {GL_REPEAT, 5, -11.0f, 4},      {GL_REPEAT, 3, 3.0e38f, 2},    {GL_REPEAT, 3, -3.0e38f, 1},
      {GL_REPEAT, 3, nan, 0},         {GL_CLAMP_TO_EDGE, 4, 0.5f, 0}, {GL_CLAMP_TO_EDGE, 4, 3.5f, 3},
      {GL_CLAMP_TO_EDGE, 4, 2.7f, 2}, {GL_CLAMP_TO_EDGE, 4, 1e30f, 3},
      {GL_CLAMP_TO_BORDER, 4, -0.5f, -1}, {GL_CLAMP_TO_BORDER, 4, -0.4f, -1},
      {GL_CLAMP_TO_BORDER, 4, 4.5f, 4}, {GL_CLAMP_TO_BORDER, 4, 4.2f, 4},
      {GL_MIRRORED_REPEAT, 4, 5.0f, 3}, {GL_MIRRORED_REPEAT, 4, 1.5f, 1},
      {GL_MIRRORED_REPEAT, 3, 4.5f, 1}, {GL_MIRRORED_REPEAT, 4, 4.0f, 3},
      {GL_CLAMP, 4, -2.0f, 0},        {GL_CLAMP, 4, 4.0f, 3},        {GL_CLAMP, 4, 2.5f, 2},
      {GL_CLAMP, 4, nan, 0},
  };
  // The wrap mode is printed in hexadecimal, the form in which the GL headers list it. The stream
  // goes back to decimal for the size.
  for (const Case& c : cases)
    EXPECT_EQ(__glSwNearestIndex(c.c, c.n, c.wrap), c.index)
        << std::hex << c.wrap << std::dec << " n=" << c.n << " c=" << c.c;
}

// The pair starts at the coordinate minus half a texel, rounded down. With GL_REPEAT and n = 4,
// 0.25 becomes -0.25, which gives texel -1, wrapped to 3, and texel 0 with weight 0.75. GL_CLAMP
// limits the coordinate to 0 .. n first, so -7 acts as 0 and gives -1 and 0 at one half each.
TEST(SwTextureWrap, LinearIndicesAndWeightPerWrapMode) {
  struct Case {
    uint32_t wrap;
    int32_t n;
    float c;
    int32_t i0, i1;
    // This is the share of the second texel, i1. The first gets the rest, so a zero weight makes
    // i1 harmless even where it is n, as in the GL_CLAMP_TO_EDGE row for 3.9.
    float weight;
  } cases[] = {
      {GL_REPEAT, 4, 0.25f, 3, 0, 0.75f},  {GL_REPEAT, 3, 0.25f, 2, 0, 0.75f},
      {GL_REPEAT, 3, 3.0f, 2, 0, 0.5f},    {GL_REPEAT, 3, 3.0e38f, 2, 0, 0.0f},
      {GL_CLAMP_TO_EDGE, 4, 0.1f, 0, 1, 0.0f}, {GL_CLAMP_TO_EDGE, 4, 3.9f, 3, 4, 0.0f},
      {GL_CLAMP_TO_BORDER, 4, -3.0f, -1, 0, 0.0f}, {GL_CLAMP_TO_BORDER, 4, 1.75f, 1, 2, 0.25f},
      {GL_CLAMP, 4, 0.0f, -1, 0, 0.5f},    {GL_CLAMP, 4, -7.0f, -1, 0, 0.5f},
      {GL_CLAMP, 4, 4.0f, 3, 4, 0.5f},     {GL_CLAMP, 4, 2.0f, 1, 2, 0.5f},
  };
  for (const Case& c : cases) {
    // The outputs start at values that no row expects, so an output the function fails to write
    // shows up as a mismatch.
    int32_t i0 = 99, i1 = 99;
    float w = -1.0f;
    __glSwLinearIndices(c.c, c.n, c.wrap, &i0, &i1, &w);
    EXPECT_EQ(i0, c.i0) << std::hex << c.wrap << std::dec << " n=" << c.n << " c=" << c.c;
    EXPECT_EQ(i1, c.i1) << std::hex << c.wrap << std::dec << " n=" << c.n << " c=" << c.c;
    EXPECT_NEAR(w, c.weight, 1e-6f) << c.c;
  }
}

// A coordinate of -0.3 is clamped to 0, which lies half a texel before the centre of texel 0. The
// black border and that texel therefore weigh one half each: red 200 becomes 100 and green 100
// becomes 50.
TEST(SwTextureWrap, LinearClampAtTheEdgeMixesBorderAndTexelZeroHalfAndHalf) {
  TestTexture tex;
  tex.defineRgba(0, 0, 4, 1, 1, GL_RGBA, [](int i, int, int, uint8_t* p) {
    p[0] = uint8_t(200 + i), p[1] = 100, p[2] = 0, p[3] = 255;
  });
  tex.params().wrapS = tex.params().wrapT = GL_CLAMP;
  for (float& b : tex.params().borderColor) b = 0.0f;
  // The samplers are called directly with the object and its level, so this test needs no context
  // and no validation.
  const GLTextureImage* im = &tex.object()->images[0][0];
  uint8_t texel[4];
  const float c[3] = {-0.3f, 0.5f, 0.0f};
  __glSwLinear1D(tex.object(), im, c, texel);
  EXPECT_EQ(texel[0], 100);
  EXPECT_EQ(texel[1], 50);
  // Huge and NaN coordinates stay inside the image (or on its border).
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Nothing is compared in this loop. The calls only have to return without touching memory
  // outside the four texels, so a memory checker makes the test much stronger.
  for (uint32_t wrap : {GL_REPEAT, GL_CLAMP, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_MIRRORED_REPEAT}) {
    tex.params().wrapS = tex.params().wrapT = wrap;
    for (float v : {3.0e38f, -3.0e38f, nan, std::numeric_limits<float>::infinity()}) {
      const float w[3] = {v, v, v};
      __glSwLinear2D(tex.object(), im, w, texel);
      __glSwNearest2D(tex.object(), im, w, texel);
    }
  }
}

// The first row has x as its major axis, so s comes from -z and t from -y: (0.4 + 1) / 2 = 0.7 and
// (-0.2 + 1) / 2 = 0.4. The zero vector has no major axis and is expected to give the centre of
// face 0.
TEST(SwTextureCube, TheMajorAxisSelectsTheFaceAndItsCoordinates) {
  struct Case {
    float r[3];
    uint32_t face;
    float s, t;
  } cases[] = {
      {{1.0f, 0.2f, -0.4f}, 0, 0.7f, 0.4f},  {{-1.0f, 0.2f, -0.4f}, 1, 0.3f, 0.4f},
      {{0.2f, 1.0f, 0.4f}, 2, 0.6f, 0.7f},   {{0.2f, -1.0f, 0.4f}, 3, 0.6f, 0.3f},
      {{0.2f, 0.4f, 1.0f}, 4, 0.6f, 0.3f},   {{0.2f, 0.4f, -1.0f}, 5, 0.4f, 0.3f},
      {{0.0f, 0.0f, 0.0f}, 0, 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    // The function overwrites the direction with the face coordinates, so it works on a copy. The
    // table's own vector is needed again by the sampling loop below.
    float v[3] = {c.r[0], c.r[1], c.r[2]};
    EXPECT_EQ(__glSwSelectCubeFace(v), c.face) << c.r[0] << " " << c.r[1] << " " << c.r[2];
    EXPECT_NEAR(v[0], c.s, 1e-6f);
    EXPECT_NEAR(v[1], c.t, 1e-6f);
  }
  // Sampling a cube map reads the selected face's image.
  Textured t;
  TestTexture cube(6, 1);
  for (int face = 0; face < 6; ++face)
    cube.defineRgba(face, 0, 2, 2, 1, GL_RGBA, [face](int, int, int, uint8_t* p) {
      // Each face has a single red value from 40 to 240, so the sampled colour names the face
      // wherever on it the coordinates land.
      p[0] = uint8_t(40 * (face + 1)), p[1] = p[2] = 0, p[3] = 255;
    });
  cube.bind(t.gc(), 0, 4);
  // GL_REPLACE lets the texel through unchanged, so the red that is read back is the red of the
  // image.
  swtest::defaultEnv(t.gc(), 0, GL_REPLACE);
  t.validate();
  ASSERT_NE(t.rs()->units[0].sample, nullptr);
  for (const Case& c : cases) {
    if (c.r[0] == 0.0f && c.r[1] == 0.0f && c.r[2] == 0.0f) continue;
    float color[4] = {0, 0, 0, 0};
    const float primary[4] = {0, 0, 0, 0};
    // The whole sampling path is given the raw direction. Selecting the face is its task, not the
    // caller's.
    t.rs()->units[0].sample(t.gc(), color, primary, c.r, 0, 0.0f);
    EXPECT_NEAR(color[0], float(40 * (c.face + 1)), 1e-3f) << c.face;
  }
  __glSwReleaseObjectData(t.gc(), cube.object());
}

// Each level has one red value, 10, 20, 30 or 40, so the result shows which levels were mixed and
// in what shares, whatever the coordinates.
TEST(SwTextureMipmap, LevelsStayBetweenTheBaseLevelAndTheClamp) {
  Textured t;
  TestTexture tex(1, 4);
  for (int l = 0; l < 4; ++l)
    tex.defineRgba(0, l, 8 >> l, 8 >> l, 1, GL_RGBA, [l](int, int, int, uint8_t* p) {
      p[0] = uint8_t(10 * (l + 1)), p[1] = p[2] = 0, p[3] = 255;
    });
  tex.params().minFilter = GL_LINEAR_MIPMAP_LINEAR;
  tex.params().magFilter = GL_LINEAR;
  tex.bind(t.gc(), 0, 2);
  t.validate();
  struct Case {
    float lambda;
    int32_t nearestLevel;
    // For lambda 1.25 the mix is 0.75 * 20 + 0.25 * 30 = 22.5, stored as the byte 22, so the
    // fraction is dropped and not rounded. Lambda 10 stays on the last level and gives 40, and
    // both NaN and -3 give the base level's 10.
    int texel;  // the linear mix's red
  } cases[] = {{-3.0f, 0, 10}, {0.0f, 0, 10}, {0.5f, 0, 15}, {1.25f, 2, 22}, {2.75f, 3, 37},
               {10.0f, 3, 40}, {std::numeric_limits<float>::quiet_NaN(), 0, 10}};
  for (const Case& c : cases) {
    EXPECT_EQ(__glSwNearestMipmapLevel(tex.object(), c.lambda), c.nearestLevel) << c.lambda;
    float coords[3] = {0.5f, 0.5f, 0.0f};
    uint8_t texel[4];
    __glSwFilterLinearMipmapLinear(t.gc(), tex.object(), coords, texel, 0, c.lambda);
    EXPECT_EQ(int(texel[0]), c.texel) << c.lambda;
  }
  // A negative bias keeps the minification on the base level.
  float color[4] = {255, 255, 255, 255};
  const float primary[4] = {255, 255, 255, 255};
  const float coords[3] = {0.5f, 0.5f, 0.0f};
  swtest::defaultEnv(t.gc(), 0, GL_REPLACE);
  // The squared scale 64 passed below is a lambda of log2(64) / 2 = 3, which alone would reach the
  // last level. The bias makes it -1, and the result must then be the base level's red, 10, not an
  // index below it.
  t.gc()->textures.units[0].env.lodBias = -4.0f;
  // The environment changed after the first validation, so the state is validated again before the
  // unit is used.
  t.validate();
  t.rs()->units[0].sample(t.gc(), color, primary, coords, 0, 64.0f);
  EXPECT_NEAR(color[0], 10.0f, 1e-3f);
  __glSwReleaseObjectData(t.gc(), tex.object());
}

// Powers of two come out exact, and values between them follow straight lines: 6 lies halfway
// between 4 and 8 and gives 2.5, where the true logarithm is about 2.585. The expected numbers
// belong to the approximation, so a more accurate function would fail here.
TEST(SwTextureLod, PiecewiseLog2AndTheSwitchOver) {
  struct Log {
    float t, l;
  } logs[] = {{1.2f, 0.2f}, {1.5f, 0.75f}, {2.0f, 1.0f}, {4.0f, 2.0f}, {6.0f, 2.5f}, {16.0f, 4.0f}};
  for (const Log& c : logs) EXPECT_NEAR(__glSwLog2Approx(c.t), c.l, 1e-6f) << c.t;
  // FLT_MAX is a value the scale limits really take, as the clamp test shows, so its logarithm
  // must not become infinite.
  EXPECT_TRUE(std::isfinite(__glSwLog2Approx(FLT_MAX)));

  // GL_LINEAR magnification with GL_NEAREST minification: squared scales
  // up to 1.0 magnify (a linear mix), above it minify (the nearest texel).
  Textured t;
  TestTexture tex;
  tex.defineRgba(0, 0, 2, 1, 1, GL_RGBA, [](int i, int, int, uint8_t* p) {
    p[0] = uint8_t(i ? 200 : 100), p[1] = p[2] = 0, p[3] = 255;
  });
  tex.params().minFilter = GL_NEAREST;
  tex.params().magFilter = GL_LINEAR;
  tex.bind(t.gc(), 0, 2);
  swtest::defaultEnv(t.gc(), 0, GL_REPLACE);
  t.validate();
  // On the two-texel axis s = 0.5 is texel coordinate 1.0. The linear filter mixes both texels
  // equally to 150, while the nearest filter takes texel 1 with 200, so red tells which filter
  // ran.
  const float coords[3] = {0.5f, 0.5f, 0.0f};
  const float primary[4] = {0, 0, 0, 0};
  struct Pick {
    float lod, red;
  } picks[] = {{0.5f, 150.0f}, {1.0f, 150.0f}, {1.5f, 200.0f}, {1e30f, 200.0f}};
  for (const Pick& p : picks) {
    float color[4] = {0, 0, 0, 0};
    // The entry is called by name and not through the unit's pointer. For this pair of filters it
    // is the one that validation selects.
    __glSwSampleUnit(t.gc(), color, primary, coords, 0, p.lod);
    EXPECT_NEAR(color[0], p.red, 1e-3f) << p.lod;
  }
  // The triangle hook on the 2-texel axis: s steps by 1/8 per pixel, so
  // the central difference is 1/4 of the texture, half a texel.
  const float gradients[8] = {0.125f, 0, 0, 0, 0, 0, 0, 0};
  const float vertex[4] = {0.5f, 0.5f, 0.0f, 1.0f};
  // The central difference spans two pixels and half a texel, so one pixel covers 0.25 texel. The
  // hook returns the square, 0.0625, the same unit the switch-over is compared in.
  EXPECT_FLOAT_EQ(__glSwTriangleLod(t.gc(), gradients, vertex, 0), 0.0625f);
  __glSwReleaseObjectData(t.gc(), tex.object());
}

// The texel bytes are 0.2, 0.4, 0.6 and 0.8 of 255, which keeps the products easy to check.
// Modulating red gives 0.2 * 100 = 20, decal gives 0.2 * 100 + 0.8 * 51 = 60.8, and blend gives
// 0.8 * 100 + 0.2 * 127.5 = 105.5. Sums are not limited at this stage: the add rows expect up to
// 353.
TEST(SwTexEnv, ResultsPerModeAndFormat) {
  Textured t;
  t.validate();
  // Environment colours are stored as 0 to 1, unlike the fragment colours, and are written after
  // validation so that it cannot replace them.
  t.rs()->envColors[1][0] = 0.5f, t.rs()->envColors[1][1] = 0.25f;
  t.rs()->envColors[1][2] = 1.0f, t.rs()->envColors[1][3] = 0.5f;
  const uint8_t rgba[4] = {51, 102, 153, 204}, lum[4] = {51, 51, 51, 204};
  struct Case {
    SwTexEnvFn fn;
    // The functions for luminance and intensity formats get a texel with equal red, green and
    // blue. The others get three different values, so a mixed-up channel is noticed.
    bool luminance;
    float out[4];
  } cases[] = {
      {__glSwTexEnvModulateL, true, {20, 30, 40, 250}},
      {__glSwTexEnvModulateLA, true, {20, 30, 40, 200}},
      {__glSwTexEnvModulateRGB, false, {20, 60, 120, 250}},
      {__glSwTexEnvModulateRGBA, false, {20, 60, 120, 200}},
      {__glSwTexEnvModulateR, false, {20, 150, 200, 250}},
      {__glSwTexEnvModulateRG, false, {20, 60, 200, 250}},
      {__glSwTexEnvModulateA, false, {100, 150, 200, 200}},
      {__glSwTexEnvModulateI, true, {20, 30, 40, 50}},
      {__glSwTexEnvDecalRGBA, false, {60.8f, 111.6f, 162.4f, 250}},
      {__glSwTexEnvDecalR, false, {51, 150, 200, 250}},
      {__glSwTexEnvBlendL, true, {105.5f, 132.75f, 211, 250}},
      {__glSwTexEnvBlendLA, true, {105.5f, 132.75f, 211, 200}},
      {__glSwTexEnvBlendRGB, false, {105.5f, 115.5f, 233, 250}},
      {__glSwTexEnvBlendRGBA, false, {105.5f, 115.5f, 233, 200}},
      {__glSwTexEnvBlendR, false, {105.5f, 150, 200, 250}},
      {__glSwTexEnvBlendRG, false, {105.5f, 115.5f, 200, 250}},
      {__glSwTexEnvBlendA, false, {100, 150, 200, 200}},
      {__glSwTexEnvBlendI, true, {105.5f, 132.75f, 211, 225.5f}},
      {__glSwTexEnvReplaceL, true, {51, 51, 51, 250}},
      {__glSwTexEnvReplaceLA, true, {51, 51, 51, 204}},
      {__glSwTexEnvReplaceRGB, false, {51, 102, 153, 250}},
      {__glSwTexEnvReplaceRGBA, false, {51, 102, 153, 204}},
      {__glSwTexEnvReplaceR, false, {51, 150, 200, 250}},
      {__glSwTexEnvReplaceRG, false, {51, 102, 200, 250}},
      {__glSwTexEnvReplaceA, false, {100, 150, 200, 204}},
      {__glSwTexEnvReplaceI, true, {51, 51, 51, 51}},
      {__glSwTexEnvAddL, true, {151, 201, 251, 250}},
      {__glSwTexEnvAddLA, true, {151, 201, 251, 200}},
      {__glSwTexEnvAddRGB, false, {151, 252, 353, 250}},
      {__glSwTexEnvAddRGBA, false, {151, 252, 353, 200}},
      {__glSwTexEnvAddR, false, {151, 150, 200, 250}},
      {__glSwTexEnvAddRG, false, {151, 252, 200, 250}},
      {__glSwTexEnvAddA, false, {100, 150, 200, 200}},
      {__glSwTexEnvAddI, true, {151, 201, 251, 301}},
      {__glSwTexEnvNone, false, {100, 150, 200, 250}},
  };
  int row = 0;
  for (const Case& c : cases) {
    float color[4] = {100, 150, 200, 250};
    // The same array serves as the incoming colour, the result and the primary colour, so a
    // function must read a channel before it overwrites it.
    c.fn(t.gc(), color, color, c.luminance ? lum : rgba, 1);
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // during the call. The row number identifies the table entry when a check fails.
    expectColor(color, c.out, ("row " + std::to_string(row++)).c_str());
  }
}

// Unknown modes, and formats that a mode does not cover, are expected to give the function that
// leaves the colour alone, not a null pointer. Decal has no alpha to blend by for GL_RGB and
// GL_RG, so those use the replace functions.
TEST(SwTexEnv, TheTableByModeAndBaseFormat) {
  struct Case {
    uint32_t mode, format;
    SwTexEnvFn fn;
  } cases[] = {
      {GL_DECAL, GL_LUMINANCE, __glSwTexEnvNone},   {GL_DECAL, GL_RGB, __glSwTexEnvReplaceRGB},
      {GL_DECAL, GL_RGBA, __glSwTexEnvDecalRGBA},   {GL_DECAL, GL_ALPHA, __glSwTexEnvNone},
      {GL_DECAL, GL_RG, __glSwTexEnvReplaceRG},     {GL_DECAL, GL_RED, __glSwTexEnvDecalR},
      {GL_MODULATE, GL_COLOR_INDEX, __glSwTexEnvModulateRGBA},
      {GL_BLEND, GL_INTENSITY, __glSwTexEnvBlendI}, {GL_ADD, GL_LUMINANCE_ALPHA, __glSwTexEnvAddLA},
      {GL_REPLACE, GL_DEPTH_COMPONENT, __glSwTexEnvNone}, {GL_COMBINE, GL_ALPHA, __glSwTexEnvCombine},
      {0x1234, GL_RGBA, __glSwTexEnvNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(__glSwTexEnvFor(c.mode, c.format), c.fn) << std::hex << c.mode << " " << c.format;
}

// Add signed subtracts half of 255: 51 + 100 - 127.5 = 23.5. Interpolate uses the constant's
// alpha, 0.5, to give 75.5. With a scale of 1 the results are left out of range, as -49 and 353
// show, while larger scales limit them: (51 + 100) * 2 = 302 becomes 255.
TEST(SwTexCombine, FunctionsSourcesOperandsAndScales) {
  Textured t;
  TestTexture tex;
  tex.defineRgba(0, 0, 1, 1, 1, GL_RGBA, [](int, int, int, uint8_t*) {});
  tex.bind(t.gc(), 0, 2);
  swtest::defaultEnv(t.gc(), 0, GL_COMBINE);
  t.validate();
  ASSERT_EQ(t.rs()->units[0].functions.environment, &__glSwTexEnvCombine);
  t.rs()->envColors[0][0] = 0.5f, t.rs()->envColors[0][1] = 0.25f;
  t.rs()->envColors[0][2] = 1.0f, t.rs()->envColors[0][3] = 0.5f;
  const uint8_t texel[4] = {51, 102, 153, 204};
  struct Case {
    const char* name;
    uint32_t rgbFn, alphaFn;
    // Rows list only the arguments their function uses. The remaining entries are zero by
    // aggregate initialisation and are replaced by defaults in the loop.
    uint32_t src[3], op[3], asrc[3], aop[3];
    float rgbScale, alphaScale;
    float out[4];
  } cases[] = {
      {"replace texture", GL_REPLACE, GL_REPLACE, {GL_TEXTURE}, {GL_SRC_COLOR}, {GL_TEXTURE},
       {GL_SRC_ALPHA}, 1, 1, {51, 102, 153, 204}},
      {"modulate", GL_MODULATE, GL_MODULATE, {GL_TEXTURE, GL_PREVIOUS},
       {GL_SRC_COLOR, GL_SRC_COLOR}, {GL_TEXTURE, GL_PREVIOUS}, {GL_SRC_ALPHA, GL_SRC_ALPHA}, 1, 1,
       {20, 60, 120, 200}},
      {"add", GL_ADD, GL_ADD, {GL_TEXTURE, GL_PREVIOUS}, {GL_SRC_COLOR, GL_SRC_COLOR},
       {GL_TEXTURE, GL_PREVIOUS}, {GL_SRC_ALPHA, GL_SRC_ALPHA}, 1, 1, {151, 252, 353, 454}},
      {"add signed", GL_ADD_SIGNED, GL_ADD_SIGNED, {GL_TEXTURE, GL_PREVIOUS},
       {GL_SRC_COLOR, GL_SRC_COLOR}, {GL_TEXTURE, GL_PREVIOUS}, {GL_SRC_ALPHA, GL_SRC_ALPHA}, 1, 1,
       {23.5f, 124.5f, 225.5f, 326.5f}},
      {"subtract", GL_SUBTRACT, GL_SUBTRACT, {GL_TEXTURE, GL_PREVIOUS},
       {GL_SRC_COLOR, GL_SRC_COLOR}, {GL_TEXTURE, GL_PREVIOUS}, {GL_SRC_ALPHA, GL_SRC_ALPHA}, 1, 1,
       {-49, -48, -47, -46}},
      {"interpolate", GL_INTERPOLATE, GL_INTERPOLATE, {GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT},
       {GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA}, {GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT},
       {GL_SRC_ALPHA, GL_SRC_ALPHA, GL_SRC_ALPHA}, 1, 1, {75.5f, 126, 176.5f, 227}},
      {"one minus", GL_REPLACE, GL_REPLACE, {GL_TEXTURE}, {GL_ONE_MINUS_SRC_COLOR}, {GL_TEXTURE},
       {GL_ONE_MINUS_SRC_ALPHA}, 1, 1, {204, 153, 102, 51}},
      {"texture alpha as colour", GL_REPLACE, GL_REPLACE, {GL_TEXTURE}, {GL_SRC_ALPHA},
       {GL_PREVIOUS}, {GL_SRC_ALPHA}, 1, 1, {204, 204, 204, 250}},
      {"constant", GL_REPLACE, GL_REPLACE, {GL_CONSTANT}, {GL_SRC_COLOR}, {GL_CONSTANT},
       {GL_SRC_ALPHA}, 1, 1, {127.5f, 63.75f, 255, 127.5f}},
      {"primary", GL_REPLACE, GL_REPLACE, {GL_PRIMARY_COLOR}, {GL_SRC_COLOR}, {GL_PRIMARY_COLOR},
       {GL_SRC_ALPHA}, 1, 1, {10, 20, 30, 40}},
      {"previous alpha as colour", GL_REPLACE, GL_REPLACE, {GL_PREVIOUS}, {GL_ONE_MINUS_SRC_ALPHA},
       {GL_PREVIOUS}, {GL_SRC_ALPHA}, 1, 1, {5, 5, 5, 250}},
      {"scales limit to the maximum", GL_ADD, GL_MODULATE, {GL_TEXTURE, GL_PREVIOUS},
       {GL_SRC_COLOR, GL_SRC_COLOR}, {GL_TEXTURE, GL_PREVIOUS}, {GL_SRC_ALPHA, GL_SRC_ALPHA}, 2, 4,
       {255, 255, 255, 255}},
      {"scale 2 under the maximum", GL_MODULATE, GL_REPLACE, {GL_TEXTURE, GL_PREVIOUS},
       {GL_SRC_COLOR, GL_SRC_COLOR}, {GL_TEXTURE}, {GL_SRC_ALPHA}, 2, 1, {40, 120, 240, 204}},
      {"dot products leave the colour", GL_DOT3_RGB, GL_REPLACE, {GL_TEXTURE, GL_PREVIOUS},
       {GL_SRC_COLOR, GL_SRC_COLOR}, {GL_TEXTURE}, {GL_SRC_ALPHA}, 1, 1, {100, 150, 200, 204}},
  };
  for (const Case& c : cases) {
    GLTexEnvState& e = t.gc()->textures.units[0].env;
    // The environment changes in every round without another validation, so the combine function
    // has to read it at the time of the call.
    e.combineRGB = c.rgbFn;
    e.combineAlpha = c.alphaFn;
    for (int n = 0; n < 3; ++n) {
      e.sourceRGB[n] = c.src[n] ? c.src[n] : GL_TEXTURE;
      e.operandRGB[n] = c.op[n] ? c.op[n] : GL_SRC_COLOR;
      e.sourceAlpha[n] = c.asrc[n] ? c.asrc[n] : GL_TEXTURE;
      e.operandAlpha[n] = c.aop[n] ? c.aop[n] : GL_SRC_ALPHA;
    }
    e.rgbScale = c.rgbScale;
    e.alphaScale = c.alphaScale;
    // Unit 1 so that GL_PREVIOUS is the incoming colour, not the primary.
    t.rs()->units[1] = t.rs()->units[0];
    // The unit record, the environment and the constant colour must all be copied to unit 1,
    // because the call below passes that unit's number.
    t.gc()->textures.units[1].env = e;
    for (int k = 0; k < 4; ++k) t.rs()->envColors[1][k] = t.rs()->envColors[0][k];
    float color[4] = {100, 150, 200, 250};
    // The primary colour differs from the incoming colour in every channel, so a mix-up of
    // GL_PRIMARY_COLOR and GL_PREVIOUS cannot pass.
    const float primary[4] = {10, 20, 30, 40};
    __glSwTexEnvCombine(t.gc(), color, primary, texel, 1);
    expectColor(color, c.out, c.name);
  }
  // The copied record shares its contents with unit 0, so it is cleared before the texture's data
  // is released and the context is torn down.
  t.rs()->units[1] = SwTextureUnit{};
  __glSwReleaseObjectData(t.gc(), tex.object());
}

// The four possible reds are 10, 20, 100 and 200, so the final red shows both which texture was
// read and at which texel.
TEST(SwTexCombine, TextureOneOnUnitZeroSamplesUnitOneAtItsOwnCoordinates) {
  Textured t;
  TestTexture tex0, tex1;
  tex0.defineRgba(0, 0, 2, 1, 1, GL_RGBA, [](int i, int, int, uint8_t* p) {
    p[0] = uint8_t(i ? 20 : 10), p[3] = 255;
  });
  tex1.defineRgba(0, 0, 2, 1, 1, GL_RGB, [](int i, int, int, uint8_t* p) {
    p[0] = uint8_t(i ? 200 : 100), p[3] = 255;
  });
  tex0.bind(t.gc(), 0, 2);
  tex1.bind(t.gc(), 1, 2);
  swtest::defaultEnv(t.gc(), 0, GL_COMBINE);
  swtest::defaultEnv(t.gc(), 1, GL_COMBINE);
  GLTexEnvState& e0 = t.gc()->textures.units[0].env;
  e0.combineRGB = e0.combineAlpha = GL_REPLACE;
  // Only the colour source is redirected. The alpha source keeps the GL_TEXTURE that defaultEnv
  // set.
  e0.sourceRGB[0] = GL_TEXTURE1;
  // Unit 1 passes the colour on and never uses its own texel.
  GLTexEnvState& e1 = t.gc()->textures.units[1].env;
  e1.combineRGB = e1.combineAlpha = GL_REPLACE;
  e1.sourceRGB[0] = e1.sourceAlpha[0] = GL_PREVIOUS;
  t.validate();
  SwRasterStateRecord* rs = t.rs();
  // Unit 1 must have a sampling function although its own environment ignores the texel, since
  // unit 0 reads through it.
  ASSERT_NE(rs->units[1].sample, nullptr);
  SwSpan& sp = rs->span;
  sp.length = 1;
  sp.x = sp.y = 0;
  // The incoming colour is black, so any red in the result must come from a texture.
  for (float* c : {sp.color[0], sp.color[1]}) c[0] = c[1] = c[2] = c[3] = 0.0f;
  // Unit 0 at s = 0.25 (its texel 0), unit 1 at s = 0.75 (its texel 1), q = 2.
  sp.units[0] = SwSpanUnit{0.5f, 1.0f, 0.0f, 2.0f, 0.0f, 0, 0, 0, 0, 0, {0, 0, 0, 0}};
  // Dividing by q gives s = 1.5 / 2 = 0.75, which on two texels is 1.5 and so texel 1 with red
  // 200. Unit 0's own coordinates would have picked texel 0 with red 100.
  sp.units[1] = SwSpanUnit{1.5f, 1.0f, 0.0f, 2.0f, 0.0f, 0, 0, 0, 0, 0, {0, 0, 0, 0}};
  // Shading comes first because it fills the span's colours, which texturing then changes in
  // place. The loop below repeats both steps for the same reason.
  __glSwShadeSpanFlat(t.gc());
  __glSwTextureSpan(t.gc());
  EXPECT_NEAR(sp.colors[0], 200.0f, 1e-3f);
  // q <= 0 gives all-zero coordinates: unit 1's texel 0.
  for (float q : {0.0f, -1.0f, 1e-44f}) {
    sp.units[1].q = q;
    __glSwShadeSpanFlat(t.gc());
    __glSwTextureSpan(t.gc());
    EXPECT_EQ(sp.units[1].ps, 0.0f) << q;
    EXPECT_NEAR(sp.colors[0], 100.0f, 1e-3f) << q;
  }
  __glSwReleaseObjectData(t.gc(), tex0.object());
  __glSwReleaseObjectData(t.gc(), tex1.object());
}

}  // namespace
