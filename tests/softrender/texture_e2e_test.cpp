// Software texturing and fog end to end through Mesa's loader on a GBM
// window: glDrawPixels textured on one and two units with every
// environment mode and base format, GL_COMBINE, 1D, 2D, 3D and cube-map
// textures, every wrap mode on power-of-two and other sizes, mipmapped
// textures, and fog in its three modes, compared with images the test
// computes from GL's equations; glBitmap in GL_FEEDBACK and GL_SELECT; and
// bitmaps drawn through the software set's bitmap slot into the window.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "egl_support.h"
#include "gl/context.h"
#include "sw_gl_entry_points.h"
#include "sw_window.h"

namespace {

// Draws small rectangles with glDrawPixels under different texture and fog state, computes on the
// CPU what GL's equations should give, and compares the whole window at the end of each test. The
// window is a grid of 8 x 8 slots of 2 x 2 pixels; rect() fills one slot and writes the expected
// colour into the fixture's want image, and expectImage() reads the window back against it. The
// bitmap tests use the same comparison, either with want left black or with single pixels set by
// hand. State must be set before the raster position, because setting that position captures the
// current colour, texture coordinates and fog coordinate.
constexpr int kSize = 16;

// A compatibility context current on an 8-bit window with depth and
// stencil.
struct Window : swtest::VisualWindow {
  explicit Window(uint32_t visual) : VisualWindow(visual, kSize, 24, 8) {}
};

// Each row gives a GL function without its gl prefix, its return type and its parameter list. The
// tests make their GL calls as members of Gl, so a test that needs another function needs another
// row here.
#define QM_GL_FUNCTIONS(X)                                                                 \
  X(DrawPixels, void, (GLsizei, GLsizei, GLenum, GLenum, const void*))                     \
  X(ReadPixels, void, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))             \
  X(WindowPos2i, void, (GLint, GLint))                                                     \
  X(PixelTransferf, void, (GLenum, GLfloat))                                               \
  X(PixelStorei, void, (GLenum, GLint))                                                    \
  X(Enable, void, (GLenum))                                                                \
  X(Disable, void, (GLenum))                                                               \
  X(GetError, GLenum, ())                                                                  \
  X(GenTextures, void, (GLsizei, GLuint*))                                                 \
  X(DeleteTextures, void, (GLsizei, const GLuint*))                                        \
  X(BindTexture, void, (GLenum, GLuint))                                                   \
  X(ActiveTexture, void, (GLenum))                                                         \
  X(TexImage1D, void, (GLenum, GLint, GLint, GLsizei, GLint, GLenum, GLenum, const void*)) \
  X(TexImage2D, void,                                                                      \
    (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*))          \
  X(TexImage3D, void,                                                                      \
    (GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)) \
  X(TexParameteri, void, (GLenum, GLenum, GLint))                                          \
  X(TexParameterfv, void, (GLenum, GLenum, const GLfloat*))                                \
  X(TexEnvi, void, (GLenum, GLenum, GLint))                                                \
  X(TexEnvf, void, (GLenum, GLenum, GLfloat))                                              \
  X(TexEnvfv, void, (GLenum, GLenum, const GLfloat*))                                      \
  X(MultiTexCoord4f, void, (GLenum, GLfloat, GLfloat, GLfloat, GLfloat))                   \
  X(Fogi, void, (GLenum, GLint))                                                           \
  X(Fogf, void, (GLenum, GLfloat))                                                         \
  X(Fogfv, void, (GLenum, const GLfloat*))                                                 \
  X(FogCoordf, void, (GLfloat))                                                            \
  X(Color4f, void, (GLfloat, GLfloat, GLfloat, GLfloat))                                   \
  X(Scissor, void, (GLint, GLint, GLsizei, GLsizei))                                       \
  X(Bitmap, void, (GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*))  \
  X(RenderMode, GLint, (GLenum))                                                           \
  X(FeedbackBuffer, void, (GLsizei, GLenum, GLfloat*))                                     \
  X(SelectBuffer, void, (GLsizei, GLuint*))                                                \
  X(InitNames, void, ())                                                                   \
  X(PushName, void, (GLuint))                                                              \
  X(DrawBuffer, void, (GLenum))                                                            \
  X(ReadBuffer, void, (GLenum))

// The entry points are usable only after load() has succeeded, which SetUp asserts once a context
// is current.
struct Gl {
  SW_GL_ENTRY_POINTS(QM_GL_FUNCTIONS)
};

// RGB of a kSize x kSize window, bottom row first, 0 .. 255 as floats.
struct Rgb {
  float c[3];
};
using Image = std::vector<Rgb>;

// The fragment colour every rectangle is drawn with.
constexpr uint8_t kPixel[4] = {200, 100, 50, 160};

// Maps a byte to 0 .. 1. Many texels here use multiples of 51 because they come out as round
// fractions: 51 is 0.2, 102 is 0.4, 153 is 0.6 and 204 is 0.8.
float unit(uint8_t v) { return float(v) / 255.0f; }

// Each test gets a fresh window and context, so GL state such as enables, environments and filters
// starts at its defaults and need not be restored for the next test. Within a test the state
// carries over from one rectangle to the next.
class SoftTextureE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<Window>(GBM_FORMAT_XRGB8888);
    if (!window_->current()) window_ = std::make_unique<Window>(GBM_FORMAT_ARGB8888);
    if (!window_->current()) GTEST_SKIP() << "no 8-bit window with depth and stencil";
    ASSERT_TRUE(gl.load());
    gl.DrawBuffer(GL_BACK);
    gl.ReadBuffer(GL_BACK);
    // The expected image and the real window both start black. Pixels no test draws stay black in
    // want, so drawing outside the intended slots is reported as a mismatch too.
    want.assign(size_t(kSize) * kSize, Rgb{{0, 0, 0}});
    std::vector<uint8_t> black(size_t(kSize) * kSize * 4, 0);
    gl.WindowPos2i(0, 0);
    gl.DrawPixels(kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, black.data());
  }
  void TearDown() override {
    // The textures must be deleted while the context is still current, so this comes before the
    // window is released. After a skipped SetUp the list is empty and the unloaded entry points
    // are not called.
    if (!textures_.empty()) gl.DeleteTextures(GLsizei(textures_.size()), textures_.data());
    window_.reset();
  }

  // Creates a texture and binds it on whichever unit is active, so callers select the unit first.
  // The minification filter has to be changed: GL's default uses mipmaps, and a texture with only
  // level 0 would then be incomplete and be treated as disabled.
  GLuint texture(GLenum target) {
    GLuint t = 0;
    gl.GenTextures(1, &t);
    textures_.push_back(t);
    gl.BindTexture(target, t);
    gl.TexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return t;
  }

  // Draws a 2 x 2 rectangle of kPixel at slot (i, j) with the texture
  // coordinates of unit 0 (and unit 1) given, and records its expected RGB.
  void rect(int slot, const float* tc0, const float* tc1, const float* expected) {
    // Slots run left to right and then upwards, eight to a row: slot 9 starts at x = 2, y = 2. The
    // slot must be in 0 .. 63, since 64 would give y = 16, past the end of want.
    const int x = (slot % 8) * 2, y = (slot / 8) * 2;
    // glWindowPos copies the current texture coordinates into the raster position, and
    // glDrawPixels gives those same coordinates to all its fragments. Set after glWindowPos, they
    // would apply only to the next rectangle. The fog coordinate is captured in the same way, so
    // callers set it before calling rect().
    gl.MultiTexCoord4f(GL_TEXTURE0, tc0[0], tc0[1], tc0[2], tc0[3]);
    if (tc1) gl.MultiTexCoord4f(GL_TEXTURE1, tc1[0], tc1[1], tc1[2], tc1[3]);
    gl.WindowPos2i(x, y);
    uint8_t px[16];
    for (int i = 0; i < 4; ++i) memcpy(px + 4 * i, kPixel, 4);
    gl.DrawPixels(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, px);
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) {
        Rgb& w = want[size_t(y + dy) * kSize + size_t(x + dx)];
        // The equations may leave 0 .. 1, and the clamp stands for the one GL applies. For
        // example, 0.8 + 1.0 from an addition becomes 255, and 100/255 - 153/255 from a
        // subtraction becomes 0. The value stays a float, and rounding to 8 bits is left to the
        // tolerance.
        for (int k = 0; k < 3; ++k) w.c[k] = std::clamp(expected[k], 0.0f, 1.0f) * 255.0f;
      }
  }

  void expectImage(float tolerance, const char* what) {
    // A transfer that forces alpha to 1 sends the read through the software
    // path.
    std::vector<uint8_t> got(size_t(kSize) * kSize * 4, 0xEE);
    gl.PixelTransferf(GL_ALPHA_SCALE, 0.0f);
    gl.PixelTransferf(GL_ALPHA_BIAS, 1.0f);
    gl.ReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
    // Back to the defaults, because the transfer also applies to later glDrawPixels and texture
    // uploads, and a test may compare more than once.
    gl.PixelTransferf(GL_ALPHA_SCALE, 1.0f);
    gl.PixelTransferf(GL_ALPHA_BIAS, 0.0f);
    int bad = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        for (int k = 0; k < 3; ++k) {
          const float g = got[(size_t(y) * kSize + size_t(x)) * 4 + size_t(k)];
          const float w = want[size_t(y) * kSize + size_t(x)].c[k];
          // The increment runs for each mismatch, but only the first eight are printed; the final
          // check still reports the full count. Alpha is not compared.
          if (std::fabs(g - w) > tolerance && bad++ < 8)
            ADD_FAILURE() << what << ": slot " << (y / 2) * 8 + x / 2 << " pixel " << x << ","
                          << y << " channel " << k << " got " << g << " want " << w;
        }
    EXPECT_EQ(bad, 0) << what;
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR)) << what;
  }

  std::unique_ptr<Window> window_;
  Gl gl{};
  Image want;
  std::vector<GLuint> textures_;
};

// The coordinates of the middle of a texture with q = 1. For a 1 x 1 texture this is the texel's
// centre.
const float kOrigin[4] = {0.5f, 0.5f, 0.5f, 1.0f};
const float kEnvColor[4] = {0.5f, 0.25f, 1.0f, 0.5f};

// GL's fixed-function texture functions on RGB (normalised), for a texel
// of the base format (its components in t: L or I in t[0], A in t[3]).
void texFunction(GLenum mode, GLenum base, const float* f, const float* t, float* out) {
  // ct stays unset for GL_ALPHA, which has no colour; hasColor keeps the loop below from reading
  // it.
  float ct[3];
  bool hasColor = true;
  float at = 1.0f;
  switch (base) {
    case GL_ALPHA: hasColor = false, at = t[3]; break;
    case GL_LUMINANCE: ct[0] = ct[1] = ct[2] = t[0]; break;
    case GL_LUMINANCE_ALPHA: ct[0] = ct[1] = ct[2] = t[0], at = t[3]; break;
    case GL_INTENSITY: ct[0] = ct[1] = ct[2] = t[0], at = t[0]; break;
    case GL_RGB: ct[0] = t[0], ct[1] = t[1], ct[2] = t[2]; break;
    default: ct[0] = t[0], ct[1] = t[1], ct[2] = t[2], at = t[3]; break;
  }
  // Without texture colour the fragment's RGB passes through in every mode. As an example for red,
  // with f = 200/255 and ct = 0.2: GL_MODULATE gives 40/255, and GL_BLEND with an environment red
  // of 0.5 gives 0.784 * 0.8 + 0.5 * 0.2 = 0.727.
  for (int k = 0; k < 3; ++k) {
    float v = f[k];
    if (hasColor) switch (mode) {
        case GL_MODULATE: v = f[k] * ct[k]; break;
        case GL_REPLACE: v = ct[k]; break;
        case GL_ADD: v = f[k] + ct[k]; break;
        case GL_BLEND: v = f[k] * (1.0f - ct[k]) + kEnvColor[k] * ct[k]; break;
        // GL defines this mode only for RGB and RGBA textures; with other bases v keeps the
        // fragment colour. With RGBA, f = 0.784, ct = 0.2 and alpha 0.4 give 0.784 * 0.6 + 0.2 *
        // 0.4 = 0.55.
        case GL_DECAL:
          if (base == GL_RGB) v = ct[k];
          if (base == GL_RGBA) v = f[k] * (1.0f - at) + ct[k] * at;
          break;
      }
    out[k] = v;
  }
}

// Six formats times five modes fill slots 0 to 29, one rectangle for each pair. The expected
// colour comes from texFunction(), which takes the texel as R, G, B, A whatever the format, while
// the upload packs only the components the format has.
TEST_F(SoftTextureE2E, EveryEnvironmentModeOnEveryBaseFormat) {
  const GLenum formats[] = {GL_RGB, GL_RGBA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_ALPHA,
                            GL_INTENSITY};
  const GLenum modes[] = {GL_MODULATE, GL_DECAL, GL_BLEND, GL_REPLACE, GL_ADD};
  const uint8_t texel[4] = {51, 153, 204, 102};
  gl.Enable(GL_TEXTURE_2D);
  gl.TexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, kEnvColor);
  int slot = 0;
  for (GLenum format : formats) {
    texture(GL_TEXTURE_2D);
    // The texel's components in the format's own order.
    uint8_t data[4];
    float t[4] = {unit(texel[0]), unit(texel[1]), unit(texel[2]), unit(texel[3])};
    switch (format) {
      case GL_LUMINANCE:
      case GL_INTENSITY: data[0] = texel[0]; break;
      case GL_ALPHA: data[0] = texel[3]; break;
      case GL_LUMINANCE_ALPHA: data[0] = texel[0], data[1] = texel[3]; break;
      default: memcpy(data, texel, 4); break;
    }
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL_INTENSITY is an internal format only and is not accepted for client data. Uploading
    // luminance works because intensity is taken from the red component, which luminance expands
    // into.
    const GLenum client = format == GL_INTENSITY ? GL_LUMINANCE : format;
    gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(format), 1, 1, 0, client, GL_UNSIGNED_BYTE, data);
    for (GLenum mode : modes) {
      gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(mode));
      const float f[3] = {unit(kPixel[0]), unit(kPixel[1]), unit(kPixel[2])};
      float expected[3];
      texFunction(mode, format, f, t, expected);
      rect(slot++, kOrigin, nullptr, expected);
    }
  }
  expectImage(2.0f, "environments");
}

// Unit 0 runs one GL_COMBINE setup for each case, and each case carries its own formula as a
// lambda over the fragment and texel values. Unit 1 mainly serves as a second texture that unit 0
// can name as a source.
TEST_F(SoftTextureE2E, CombineFunctionsSourcesOperandsAndTextureOne) {
  const uint8_t tex0[4] = {51, 153, 204, 102};
  const uint8_t tex1[3] = {255, 102, 0};
  gl.ActiveTexture(GL_TEXTURE1);
  texture(GL_TEXTURE_2D);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, tex1);
  // Unit 1 replaces its input with the previous result, so enabling it does not change the colour
  // unit 0 produced. It is enabled just for the case that reads GL_TEXTURE1, since a texture named
  // as a source from another unit must be enabled there.
  gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  gl.TexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_REPLACE);
  gl.TexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PREVIOUS);
  gl.ActiveTexture(GL_TEXTURE0);
  texture(GL_TEXTURE_2D);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, tex0);
  gl.Enable(GL_TEXTURE_2D);
  gl.TexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, kEnvColor);
  gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  const float f[3] = {unit(kPixel[0]), unit(kPixel[1]), unit(kPixel[2])};
  const float t[4] = {unit(tex0[0]), unit(tex0[1]), unit(tex0[2]), unit(tex0[3])};
  const float t1[3] = {unit(tex1[0]), unit(tex1[1]), unit(tex1[2])};
  // Arguments a function does not use are left out of src and op and are therefore zero. The
  // lambdas capture f, t and t1 by reference, so they must be called while those arrays are in
  // scope.
  struct Case {
    GLenum fn;
    GLenum src[3], op[3];
    float scale;
    bool unit1;
    std::function<float(int)> expected;
  } cases[] = {
      {GL_REPLACE, {GL_TEXTURE}, {GL_SRC_COLOR}, 1, false, [&](int k) { return t[k]; }},
      {GL_MODULATE, {GL_TEXTURE, GL_PREVIOUS}, {GL_SRC_COLOR, GL_SRC_COLOR}, 1, false,
       [&](int k) { return t[k] * f[k]; }},
      {GL_ADD, {GL_TEXTURE, GL_CONSTANT}, {GL_SRC_COLOR, GL_SRC_COLOR}, 1, false,
       [&](int k) { return t[k] + kEnvColor[k]; }},
      {GL_ADD_SIGNED, {GL_TEXTURE, GL_PREVIOUS}, {GL_SRC_COLOR, GL_SRC_COLOR}, 1, false,
       [&](int k) { return t[k] + f[k] - 0.5f; }},
      {GL_INTERPOLATE, {GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT},
       {GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA}, 1, false,
       [&](int k) { return t[k] * kEnvColor[3] + f[k] * (1.0f - kEnvColor[3]); }},
      {GL_SUBTRACT, {GL_PREVIOUS, GL_TEXTURE}, {GL_SRC_COLOR, GL_SRC_COLOR}, 1, false,
       [&](int k) { return f[k] - t[k]; }},
      {GL_REPLACE, {GL_TEXTURE}, {GL_ONE_MINUS_SRC_COLOR}, 1, false,
       [&](int k) { return 1.0f - t[k]; }},
      {GL_REPLACE, {GL_TEXTURE}, {GL_SRC_ALPHA}, 1, false, [&](int) { return t[3]; }},
      {GL_MODULATE, {GL_PRIMARY_COLOR, GL_TEXTURE1}, {GL_SRC_COLOR, GL_SRC_COLOR}, 1, true,
       [&](int k) { return f[k] * t1[k]; }},
      {GL_MODULATE, {GL_TEXTURE, GL_PREVIOUS}, {GL_SRC_COLOR, GL_SRC_COLOR}, 2, false,
       [&](int k) { return std::min(1.0f, 2.0f * t[k] * f[k]); }},
  };
  int slot = 0;
  for (const Case& c : cases) {
    gl.ActiveTexture(GL_TEXTURE1);
    if (c.unit1)
      gl.Enable(GL_TEXTURE_2D);
    else
      gl.Disable(GL_TEXTURE_2D);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.TexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GLint(c.fn));
    const GLenum srcs[3] = {GL_SOURCE0_RGB, GL_SOURCE1_RGB, GL_SOURCE2_RGB};
    const GLenum ops[3] = {GL_OPERAND0_RGB, GL_OPERAND1_RGB, GL_OPERAND2_RGB};
    for (int n = 0; n < 3; ++n) {
      // A zero entry is an unused argument and gets a valid default, so that the arguments of an
      // earlier case do not stay in place.
      gl.TexEnvi(GL_TEXTURE_ENV, srcs[n], GLint(c.src[n] ? c.src[n] : GL_TEXTURE));
      gl.TexEnvi(GL_TEXTURE_ENV, ops[n], GLint(c.op[n] ? c.op[n] : GL_SRC_COLOR));
    }
    // Set for every case, so that a scale of 2 cannot leak into a case that expects 1.
    gl.TexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, c.scale);
    float expected[3];
    for (int k = 0; k < 3; ++k) expected[k] = c.expected(k);
    rect(slot++, kOrigin, kOrigin, expected);
  }
  expectImage(2.0f, "combine");
}

// Unit 1 takes the output of unit 0 as its fragment colour. For red under GL_MODULATE then GL_ADD,
// 200 * 0.2 = 40, and adding the second texel's 40 gives 80; the other order would give (200 + 40)
// * 0.2 = 48.
TEST_F(SoftTextureE2E, TwoUnitsApplyTheirEnvironmentsInOrder) {
  const uint8_t tex0[4] = {51, 153, 204, 102};
  const uint8_t tex1[4] = {40, 20, 200, 255};
  gl.ActiveTexture(GL_TEXTURE1);
  texture(GL_TEXTURE_2D);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, tex1);
  gl.Enable(GL_TEXTURE_2D);
  gl.ActiveTexture(GL_TEXTURE0);
  texture(GL_TEXTURE_2D);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, tex0);
  gl.Enable(GL_TEXTURE_2D);
  const float f[3] = {unit(kPixel[0]), unit(kPixel[1]), unit(kPixel[2])};
  const struct {
    GLenum mode0, mode1;
  } cases[] = {{GL_MODULATE, GL_ADD}, {GL_REPLACE, GL_MODULATE}, {GL_DECAL, GL_BLEND}};
  // Unit 1 has an environment colour of its own. texFunction() always blends with kEnvColor, so
  // the second stage is computed inline below with env1.
  const float env1[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  int slot = 0;
  for (const auto& c : cases) {
    gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(c.mode0));
    gl.ActiveTexture(GL_TEXTURE1);
    gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(c.mode1));
    gl.TexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, env1);
    // The loop expects unit 0 to be active when it starts, because mode0 is set before any unit is
    // selected.
    gl.ActiveTexture(GL_TEXTURE0);
    float t0[4] = {unit(tex0[0]), unit(tex0[1]), unit(tex0[2]), unit(tex0[3])};
    float t1[4] = {unit(tex1[0]), unit(tex1[1]), unit(tex1[2]), 1.0f};
    float mid[3], e[3];
    texFunction(c.mode0, GL_RGBA, f, t0, mid);
    for (int k = 0; k < 3; ++k) {
      const float v = mid[k];
      switch (c.mode1) {
        case GL_ADD: e[k] = v + t1[k]; break;
        case GL_MODULATE: e[k] = v * t1[k]; break;
        default: e[k] = v * (1.0f - t1[k]) + env1[k] * t1[k]; break;
      }
    }
    rect(slot++, kOrigin, kOrigin, e);
  }
  expectImage(2.0f, "two units");
}

// The texture targets take turns, each one disabled before the next is enabled. When several are
// enabled on one unit, GL uses cube map before 3D, 3D before 2D and 2D before 1D, so a target left
// on could hide a later one.
TEST_F(SoftTextureE2E, OneTwoThreeDimensionalCubeAndMipmappedTextures) {
  // Gives each index its own colour. Larger indices wrap modulo 256, for example red at 10 is 390
  // - 256 = 134, which does no harm since the upload and the expected value use the same function.
  auto color = [](int i) {
    return std::array<uint8_t, 4>{uint8_t(20 + 37 * i), uint8_t(230 - 29 * i),
                                  uint8_t((61 * i) % 256), 255};
  };
  auto expectedOf = [](const std::array<uint8_t, 4>& c, float* out) {
    for (int k = 0; k < 3; ++k) out[k] = unit(c[k]);
  };
  int slot = 0;
  float e[3];
  // 1D: four texels, s = 0.6 is texel 2.
  {
    std::vector<uint8_t> d;
    for (int i = 0; i < 4; ++i) {
      auto c = color(i);
      d.insert(d.end(), c.begin(), c.end());
    }
    gl.Enable(GL_TEXTURE_1D);
    texture(GL_TEXTURE_1D);
    gl.TexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, d.data());
    // This environment belongs to the unit and not to the texture, so it also holds for the 3D,
    // cube-map and mipmapped blocks below.
    gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    const float tc[4] = {0.6f, 0.5f, 0.5f, 1.0f};
    expectedOf(color(2), e);
    rect(slot++, tc, nullptr, e);
    // q = 2: s / q = 0.3 is texel 1.
    const float tq[4] = {0.6f, 0.5f, 0.5f, 2.0f};
    expectedOf(color(1), e);
    rect(slot++, tq, nullptr, e);
    gl.Disable(GL_TEXTURE_1D);
  }
  // 3D: 2 x 2 x 2 texels, (0.75, 0.25, 0.75) is (1, 0, 1).
  {
    std::vector<uint8_t> d;
    for (int i = 0; i < 8; ++i) {
      auto c = color(i);
      d.insert(d.end(), c.begin(), c.end());
    }
    gl.Enable(GL_TEXTURE_3D);
    texture(GL_TEXTURE_3D);
    gl.TexImage3D(GL_TEXTURE_3D, 0, GL_RGBA, 2, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, d.data());
    const float tc[4] = {0.75f, 0.25f, 0.75f, 1.0f};
    // Texels are stored with x varying fastest, then y, then z, so (1, 0, 1) is index 1 + 2 * 0 +
    // 4 * 1 = 5.
    expectedOf(color(1 + 4), e);
    rect(slot++, tc, nullptr, e);
    gl.Disable(GL_TEXTURE_3D);
  }
  // Cube map: one texel per face, selected by the major axis.
  {
    gl.Enable(GL_TEXTURE_CUBE_MAP);
    texture(GL_TEXTURE_CUBE_MAP);
    // The six face targets have consecutive values in the order +X, -X, +Y, -Y, +Z, -Z, which is
    // also the order of the face numbers in dirs.
    for (int face = 0; face < 6; ++face) {
      auto c = color(face);
      gl.TexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face), 0, GL_RGBA, 1, 1, 0, GL_RGBA,
                    GL_UNSIGNED_BYTE, c.data());
    }
    const struct {
      float tc[4];
      int face;
    } dirs[] = {{{1.0f, 0.2f, -0.3f, 1.0f}, 0}, {{-0.9f, 0.2f, 0.3f, 1.0f}, 1},
                {{0.1f, 0.8f, 0.3f, 1.0f}, 2}, {{0.1f, -0.8f, 0.3f, 1.0f}, 3},
                {{0.1f, 0.2f, 0.7f, 1.0f}, 4}, {{0.1f, -0.2f, -0.7f, 1.0f}, 5}};
    for (const auto& d : dirs) {
      expectedOf(color(d.face), e);
      rect(slot++, d.tc, nullptr, e);
    }
    gl.Disable(GL_TEXTURE_CUBE_MAP);
  }
  // Mipmapped: levels of one colour each; pixel rectangles magnify the
  // base level, whichever it is.
  {
    gl.Enable(GL_TEXTURE_2D);
    texture(GL_TEXTURE_2D);
    for (int level = 0; level < 3; ++level) {
      // The sizes 4, 2 and 1 form a complete chain, which the mipmap filter set below requires.
      // Since a level has a single colour, linear filtering inside it cannot change the result,
      // and the colour read tells which level was sampled.
      const int n = 4 >> level;
      std::vector<uint8_t> d;
      for (int i = 0; i < n * n; ++i) {
        auto c = color(level + 10);
        d.insert(d.end(), c.begin(), c.end());
      }
      gl.TexImage2D(GL_TEXTURE_2D, level, GL_RGBA, n, n, 0, GL_RGBA, GL_UNSIGNED_BYTE, d.data());
    }
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    expectedOf(color(10), e);
    rect(slot++, kOrigin, nullptr, e);
    // Levels 1 and 2 still form a complete chain, so the texture stays usable and now gives
    // color(11).
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 1);
    expectedOf(color(11), e);
    rect(slot++, kOrigin, nullptr, e);
    // A negative bias only pushes further towards magnification, so the expected colour in e is
    // still that of the base level.
    gl.TexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, -3.0f);
    rect(slot++, kOrigin, nullptr, e);
  }
  expectImage(2.0f, "texture kinds");
}

// GL's nearest texel index along an axis of n texels at coordinate s, -1
// for the border colour.
int glNearest(GLenum wrap, float s, int n) {
  // Below zero, floor gives the texel to the left where a plain cast would round towards zero: s =
  // -0.3 on 4 texels is -1.2, hence -2.
  const int i = int(std::floor(s * n));
  switch (wrap) {
    // The remainder of a negative number is negative in C++, so n is added before the second
    // remainder: -2 on 4 texels becomes 2.
    case GL_REPEAT: return ((i % n) + n) % n;
    case GL_CLAMP_TO_EDGE: return std::clamp(i, 0, n - 1);
    case GL_CLAMP_TO_BORDER: return i < 0 || i >= n ? -1 : i;
    case GL_MIRRORED_REPEAT: {
      const float fl = std::floor(s);
      const float fr = s - fl;
      // Odd repeats run backwards. s = 1.4 has floor 1, so m = 1 - 0.4 = 0.6, which is texel 2 of
      // 4. For s = -0.3 the floor is -1 and -1 % 2 is -1, not 0, so it counts as odd too and m =
      // 0.3 gives texel 1.
      const float m = (int(fl) % 2 == 0) ? fr : 1.0f - fr;
      return std::clamp(int(std::floor(m * n)), 0, n - 1);
    }
    // Clamping s first can give exactly 1, whose index would be n, so the index is clamped as
    // well.
    default: return std::clamp(int(std::floor(std::clamp(s, 0.0f, 1.0f) * n)), 0, n - 1);
  }
}

// A row of n texels is sampled left of 0, in the second repeat and in the third, for each wrap
// mode and for sizes 4 and 3. That fills slots 0 to 29, and two linearly filtered rectangles
// follow in 30 and 31.
TEST_F(SoftTextureE2E, EveryWrapModeOnPowerOfTwoAndOtherSizes) {
  auto color = [](int i) {
    return std::array<uint8_t, 4>{uint8_t(40 + 50 * i), uint8_t(200 - 40 * i), uint8_t(30 * i),
                                  255};
  };
  const float border[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  gl.Enable(GL_TEXTURE_2D);
  gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  const GLenum wraps[] = {GL_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_MIRRORED_REPEAT,
                          GL_CLAMP};
  int slot = 0;
  for (int n : {4, 3}) {
    texture(GL_TEXTURE_2D);
    std::vector<uint8_t> d;
    for (int i = 0; i < n; ++i) {
      auto c = color(i);
      d.insert(d.end(), c.begin(), c.end());
    }
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, n, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, d.data());
    gl.TexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    for (GLenum wrap : wraps) {
      gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(wrap));
      for (float s : {-0.3f, 1.4f, 2.6f}) {
        // t = 0.5 is the centre of the single row, so the vertical axis adds no blending, even
        // with the linear filter used at the end.
        const float tc[4] = {s, 0.5f, 0.0f, 1.0f};
        const int i = glNearest(wrap, s, n);
        float e[3];
        for (int k = 0; k < 3; ++k) e[k] = i < 0 ? border[k] : unit(color(i)[size_t(k)]);
        rect(slot++, tc, nullptr, e);
      }
    }
  }
  // Linear filtering across the wrap: GL_REPEAT at s = 0 on three texels
  // mixes the last and the first; GL_CLAMP left of the edge mixes the
  // border and the first texel.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  float e[3];
  const float s0[4] = {0.0f, 0.5f, 0.0f, 1.0f};
  // The last texture of the loop, with three texels, is still bound. The sample lies at 0 * 3 -
  // 0.5 = -0.5, halfway between texel -1, which repeats to 2, and texel 0. Red is (140 + 40) / 2 =
  // 90.
  for (int k = 0; k < 3; ++k) e[k] = 0.5f * (unit(color(2)[size_t(k)]) + unit(color(0)[size_t(k)]));
  rect(slot++, s0, nullptr, e);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  const float sl[4] = {-0.1f, 0.5f, 0.0f, 1.0f};
  // GL_CLAMP first brings s = -0.1 to 0, so the sample again lies at -0.5, but texel -1 is now the
  // border. The weights are therefore one half each, however far s is below 0: red is (51 + 40) /
  // 2 = 45.5.
  for (int k = 0; k < 3; ++k) e[k] = 0.5f * (border[k] + unit(color(0)[size_t(k)]));
  rect(slot++, sl, nullptr, e);
  expectImage(2.0f, "wrap modes");
}

// The factor in each case is the share of the fragment colour that remains. Linear gives (10 - 4)
// / 10 = 0.6, GL_EXP gives exp(-0.2 * 5), and GL_EXP2 gives exp(-(0.1 * 5)^2) = exp(-0.25).
TEST_F(SoftTextureE2E, FogInItsThreeModesAtTheRasterFogCoordinate) {
  const float fogColor[4] = {0.0f, 0.25f, 1.0f, 1.0f};
  gl.Enable(GL_FOG);
  gl.Fogfv(GL_FOG_COLOR, fogColor);
  // Makes the fog depend on the coordinate set by glFogCoord, not on the depth of the fragment.
  gl.Fogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
  const struct {
    GLenum mode;
    float density, coord, factor;
  } cases[] = {{GL_LINEAR, 0.0f, 4.0f, 0.6f},
               {GL_EXP, 0.2f, 5.0f, std::exp(-1.0f)},
               {GL_EXP2, 0.1f, 5.0f, std::exp(-0.25f)}};
  gl.Fogf(GL_FOG_START, 0.0f);
  gl.Fogf(GL_FOG_END, 10.0f);
  int slot = 0;
  for (const auto& c : cases) {
    gl.Fogi(GL_FOG_MODE, GLint(c.mode));
    gl.Fogf(GL_FOG_DENSITY, c.density);
    gl.FogCoordf(c.coord);
    float e[3];
    for (int k = 0; k < 3; ++k) e[k] = c.factor * unit(kPixel[k]) + (1.0f - c.factor) * fogColor[k];
    rect(slot++, kOrigin, nullptr, e);
  }
  // Textured and fogged: the texture first, then the fog.
  texture(GL_TEXTURE_2D);
  const uint8_t texel[4] = {255, 51, 102, 255};
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  gl.Enable(GL_TEXTURE_2D);
  gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  gl.Fogi(GL_FOG_MODE, GL_LINEAR);
  // The last case left the coordinate at 5, so it goes back to 4 for the factor 0.6. Green is then
  // 0.6 * 100 * 0.2 + 0.4 * 63.75 = 37.5.
  gl.FogCoordf(4.0f);
  float e[3];
  for (int k = 0; k < 3; ++k)
    e[k] = 0.6f * unit(kPixel[k]) * unit(texel[k]) + 0.4f * fogColor[k];
  rect(slot++, kOrigin, nullptr, e);
  gl.Disable(GL_FOG);
  expectImage(2.0f, "fog");
}

// Leaving feedback or selection mode with glRenderMode returns the number of values or hit records
// written. The image is compared with zero tolerance, as the window must still be exactly black.
TEST_F(SoftTextureE2E, BitmapsInFeedbackWriteATokenAndMoveAndInSelectionHitNothing) {
  std::vector<float> fb(32, -1.0f);
  // The buffer must be given before the mode is entered; GL rejects glRenderMode(GL_FEEDBACK)
  // without one. The same holds for glSelectBuffer below.
  gl.FeedbackBuffer(GLsizei(fb.size()), GL_2D, fb.data());
  gl.WindowPos2i(3, 4);
  gl.RenderMode(GL_FEEDBACK);
  const GLubyte bits[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  gl.Bitmap(8, 2, 0.0f, 0.0f, 5.0f, 1.0f, bits);
  gl.Bitmap(8, 2, 0.0f, 0.0f, 2.0f, 3.0f, bits);
  const GLint count = gl.RenderMode(GL_RENDER);
  ASSERT_EQ(count, 6);
  // Each bitmap writes its token and the x and y of the raster position, three values in all. The
  // first bitmap then moves the position by (5, 1), so the second reports (8, 5); its own move
  // leaves no trace in the buffer.
  const float expected[6] = {float(GL_BITMAP_TOKEN), 3, 4, float(GL_BITMAP_TOKEN), 8, 5};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(fb[size_t(i)], expected[i]) << i;
  expectImage(0.0f, "feedback draws nothing");

  std::vector<GLuint> sel(16, 0);
  gl.SelectBuffer(GLsizei(sel.size()), sel.data());
  gl.WindowPos2i(3, 4);
  gl.RenderMode(GL_SELECT);
  // The name stack works only in selection mode, and it must be initialised before a name is
  // pushed.
  gl.InitNames();
  gl.PushName(7);
  gl.Bitmap(8, 2, 0.0f, 0.0f, 1.0f, 1.0f, bits);
  EXPECT_EQ(gl.RenderMode(GL_RENDER), 0);
  expectImage(0.0f, "selection draws nothing");
}

// Calls the bitmap slot directly with the current context in place of glBitmap, so the raster
// position, unpack alignment and scissor have to be set through GL first.
TEST_F(SoftTextureE2E, BitmapsThroughTheSoftwareSlotLandInTheWindow) {
  GLContext* gc = qmtest::eglCurrentGLContext();
  ASSERT_NE(gc, nullptr);
  auto draw = [&](int w, int h, const std::vector<uint8_t>& bits, float xorig, float yorig) {
    EXPECT_EQ(__glSwDeviceCall<kDevBitmap>(gc, w, h, bits.data(),
                                           static_cast<GLBufferObject*>(nullptr), xorig, yorig,
                                           0.0f, 0.0f),
              1u);
  };
  // Marks one window pixel in the expected image; y counts from the bottom.
  auto set = [&](int x, int y, float r, float g, float b) {
    Rgb& w = want[size_t(y) * kSize + size_t(x)];
    w.c[0] = r * 255.0f, w.c[1] = g * 255.0f, w.c[2] = b * 255.0f;
  };
  // A 10 x 2 bitmap in the raster colour: row 0 columns 0, 2, 3, 8, 9;
  // row 1 column 1.
  gl.Color4f(1.0f, 0.5f, 0.25f, 1.0f);
  gl.WindowPos2i(2, 3);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // With alignment 1 a row of 10 bits takes two bytes, highest bit first. 0xB0 sets columns 0, 2
  // and 3, and of 0xFF only the top two bits, columns 8 and 9, lie inside the width.
  draw(10, 2, {0xB0, 0xFF, 0x40, 0x00}, 0.0f, 0.0f);
  for (int x : {2, 4, 5, 10, 11}) set(x, 3, 1.0f, 0.5f, 0.25f);
  set(3, 4, 1.0f, 0.5f, 0.25f);
  // Aligned rows, an origin, and the scissor cutting the left columns.
  gl.Color4f(0.0f, 1.0f, 0.0f, 1.0f);
  gl.WindowPos2i(6, 10);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.Enable(GL_SCISSOR_TEST);
  gl.Scissor(4, 0, 12, 16);
  // A GL command takes the new state in; its pixel is scissored away.
  const uint8_t black[4] = {0, 0, 0, 255};
  gl.WindowPos2i(0, 15);
  gl.DrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, black);
  // The pixel above moved the raster position to the corner, so it is set again.
  gl.WindowPos2i(6, 10);
  // With alignment 4 each row takes four bytes. The origin (3, 1) puts the lower left corner at
  // (3, 9). Row 0 covers x = 3 .. 6 and row 1 sets x = 3 and 6, and the scissor removes x = 3 from
  // both.
  draw(4, 2, {0xF0, 0, 0, 0, 0x90, 0, 0, 0}, 3.0f, 1.0f);
  gl.Disable(GL_SCISSOR_TEST);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int x : {4, 5, 6}) set(x, 9, 0.0f, 1.0f, 0.0f);
  set(6, 10, 0.0f, 1.0f, 0.0f);
  // A tolerance of 1 covers the rounding of 0.5 * 255 = 127.5, which may be stored as 127 or 128.
  expectImage(1.0f, "bitmaps");
}

}  // namespace
