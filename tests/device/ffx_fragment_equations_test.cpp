// The fixed-function fragment programs run on the constants the driver
// computes: each case sets texture environments, colour sum and fog through
// GL calls on a real context and draws one point, so that the draw
// validation builds the key, the constants and the program; the program is
// then run in the ps_2_0 interpreter on the context's fragment constant file
// with random colours, texels and fog coordinates, and its colour is
// compared with the texture environment, colour sum and fog equations
// evaluated here.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"
#include "ps_interpreter.h"

#include "driver/device.h"

namespace {

using V4 = std::array<float, 4>;

// One texture unit as a case describes it. The defaults are GL's initial environment, so a case
// names just what it changes, and applyUnit and the reference model read the same values.
struct UnitDesc {
  bool on = false;
  GLenum format = GL_RGBA;  // base format of the texture
  GLenum mode = GL_MODULATE;
  GLenum combineRGB = GL_MODULATE, combineAlpha = GL_MODULATE;
  GLenum srcRGB[3] = {GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT};
  GLenum srcAlpha[3] = {GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT};
  GLenum opRGB[3] = {GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA};
  GLenum opAlpha[3] = {GL_SRC_ALPHA, GL_SRC_ALPHA, GL_SRC_ALPHA};
  float rgbScale = 1, alphaScale = 1;
  V4 envColor{0, 0, 0, 0};
};

struct State {
  UnitDesc units[2];
  bool colorSum = false;
  GLenum fog = 0;  // 0: fog off
  float fogStart = 0, fogEnd = 1, fogDensity = 1;
  V4 fogColor{0, 0, 0, 0};
};

// The texels are stored after texelOf has expanded them for the unit's base format, so the model
// and the interpreter's sampler read identical values.
struct Inputs {
  V4 primary, secondary, texel[2];
  float fogCoord;
};

// ---- the reference model ---------------------------------------------------------------

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

// What the sampler returns for a base format, from four raw channels.
V4 texelOf(GLenum format, const V4& r) {
  // Colour that a format lacks reads as 0 and alpha that it lacks as 1. Raw (0.2, 0.4, 0.6, 0.8)
  // becomes (0.2, 0.2, 0.2, 1) for GL_LUMINANCE, (0, 0, 0, 0.8) for GL_ALPHA and 0.2 in all four
  // channels for GL_INTENSITY.
  switch (format) {
    case GL_ALPHA: return {0, 0, 0, r[3]};
    case GL_LUMINANCE: return {r[0], r[0], r[0], 1};
    case GL_LUMINANCE_ALPHA: return {r[0], r[0], r[0], r[3]};
    case GL_INTENSITY: return {r[0], r[0], r[0], r[0]};
    case GL_RGB: return {r[0], r[1], r[2], 1};
    default: return r;
  }
}

// The classic environments: colour and alpha from the previous result p,
// the texel t of the base format and the environment colour k.
V4 classic(const UnitDesc& u, const V4& p, const V4& t, const V4& k) {
  // Starting from the previous result makes pass-through the default: colour stays for GL_ALPHA
  // textures, and alpha stays for formats without alpha and for GL_DECAL.
  V4 r = p;
  const GLenum f = u.format;
  const bool hasColor = f != GL_ALPHA;
  const bool hasAlpha = f == GL_ALPHA || f == GL_LUMINANCE_ALPHA || f == GL_INTENSITY || f == GL_RGBA;
  for (int c = 0; c < 3; ++c) {
    if (!hasColor) break;
    switch (u.mode) {
      case GL_REPLACE: r[c] = t[c]; break;
      case GL_MODULATE: r[c] = p[c] * t[c]; break;
      case GL_ADD: r[c] = p[c] + t[c]; break;
      // The texel is the weight of its own channel: p = 0.8, t = 0.25 and k = 0.4 give 0.8 * 0.75
      // + 0.4 * 0.25 = 0.7.
      case GL_BLEND: r[c] = p[c] * (1 - t[c]) + k[c] * t[c]; break;
      case GL_DECAL:
        if (f == GL_RGB) r[c] = t[c];
        else if (f == GL_RGBA) r[c] = p[c] * (1 - t[3]) + t[c] * t[3];
        break;  // other formats: the driver keeps the previous colour
    }
  }
  if (hasAlpha && u.mode != GL_DECAL) {
    switch (u.mode) {
      case GL_REPLACE: r[3] = t[3]; break;
      case GL_MODULATE: r[3] = p[3] * t[3]; break;
      // Alpha is multiplied even though the colours are added. Intensity is the exception, since
      // its alpha is treated like a colour channel; GL_BLEND below splits the same way.
      case GL_ADD: r[3] = f == GL_INTENSITY ? p[3] + t[3] : p[3] * t[3]; break;
      case GL_BLEND:
        r[3] = f == GL_INTENSITY ? p[3] * (1 - t[3]) + k[3] * t[3] : p[3] * t[3];
        break;
    }
  }
  for (float& x : r) x = clamp01(x);
  return r;
}

struct UnitInputs {
  const Inputs& in;
  const V4& previous;
  int unit;
  const V4& constant;
};

V4 source(const UnitInputs& ui, GLenum src) {
  // A unit named outright is read whichever unit is combining, so unit 1 can take unit 0's texel.
  // GL_TEXTURE means the combining unit's own.
  if (src >= GL_TEXTURE0 && src <= GL_TEXTURE1) return ui.in.texel[src - GL_TEXTURE0];
  switch (src) {
    case GL_TEXTURE: return ui.in.texel[ui.unit];
    case GL_CONSTANT: return ui.constant;
    case GL_PREVIOUS: return ui.previous;
    default: return ui.in.primary;
  }
}

// Component 3 stays 0 and is not read by combine, which takes its alpha arguments from alphaArg.
V4 rgbArg(const UnitInputs& ui, GLenum src, GLenum op) {
  const V4 s = source(ui, src);
  V4 a{};
  for (int c = 0; c < 3; ++c) {
    switch (op) {
      case GL_ONE_MINUS_SRC_COLOR: a[c] = 1 - s[c]; break;
      case GL_SRC_ALPHA: a[c] = s[3]; break;
      case GL_ONE_MINUS_SRC_ALPHA: a[c] = 1 - s[3]; break;
      default: a[c] = s[c]; break;
    }
  }
  return a;
}

float alphaArg(const UnitInputs& ui, GLenum src, GLenum op) {
  const float a = source(ui, src)[3];
  return op == GL_ONE_MINUS_SRC_ALPHA ? 1 - a : a;
}

// Returns the raw value, which combine scales and clamps. Argument 2 is the weight of
// GL_INTERPOLATE and the factor of the ATI operations, which add or subtract argument 1. Arguments
// 0.5, 0.25 and 0.5 give 0.375 for GL_INTERPOLATE and 0.5 for GL_MODULATE_ADD_ATI.
float combineOne(GLenum op, float a0, float a1, float a2) {
  switch (op) {
    case GL_REPLACE: return a0;
    case GL_MODULATE: return a0 * a1;
    case GL_ADD: return a0 + a1;
    case GL_ADD_SIGNED: return a0 + a1 - 0.5f;
    case GL_INTERPOLATE: return a0 * a2 + a1 * (1 - a2);
    case GL_SUBTRACT: return a0 - a1;
    case GL_MODULATE_ADD_ATI: return a0 * a2 + a1;
    case GL_MODULATE_SIGNED_ADD_ATI: return a0 * a2 + a1 - 0.5f;
    case GL_MODULATE_SUBTRACT_ATI: return a0 * a2 - a1;
    default: return 0;
  }
}

bool isDot3(GLenum op) {
  return op == GL_DOT3_RGB || op == GL_DOT3_RGBA || op == GL_DOT3_RGB_EXT || op == GL_DOT3_RGBA_EXT;
}

V4 combine(const UnitDesc& u, const UnitInputs& ui) {
  V4 a[3];
  float al[3];
  for (int i = 0; i < 3; ++i) {
    a[i] = rgbArg(ui, u.srcRGB[i], u.opRGB[i]);
    al[i] = alphaArg(ui, u.srcAlpha[i], u.opAlpha[i]);
  }
  V4 r{};
  const GLenum op = u.combineRGB;
  // Both arguments are centred on 0.5 and the sum is multiplied by 4, so (1, 0.5, 0.5) with itself
  // gives 4 * 0.25 = 1. The EXT forms ignore the RGB scale.
  if (isDot3(op)) {
    float d = 0;
    for (int c = 0; c < 3; ++c) d += (a[0][c] - 0.5f) * (a[1][c] - 0.5f);
    const bool ext = op == GL_DOT3_RGB_EXT || op == GL_DOT3_RGBA_EXT;
    d = 4 * d * (ext ? 1 : u.rgbScale);
    r = {d, d, d, 0};
    // The RGBA forms write the dot product to alpha as well and return before the alpha combiner,
    // so the alpha operation and scale have no effect. The RGB forms go on, and the 0 in alpha is
    // overwritten.
    if (op == GL_DOT3_RGBA || op == GL_DOT3_RGBA_EXT) {
      r[3] = d;
      for (float& x : r) x = clamp01(x);
      return r;
    }
  } else {
    for (int c = 0; c < 3; ++c) r[c] = combineOne(op, a[0][c], a[1][c], a[2][c]) * u.rgbScale;
  }
  r[3] = combineOne(u.combineAlpha, al[0], al[1], al[2]) * u.alphaScale;
  for (float& x : r) x = clamp01(x);
  return r;
}

V4 reference(const State& s, const Inputs& in) {
  V4 previous = in.primary;
  for (int u = 0; u < 2; ++u) {
    const UnitDesc& d = s.units[u];
    if (!d.on) continue;
    V4 k;
    for (int c = 0; c < 4; ++c) k[c] = clamp01(d.envColor[c]);
    const UnitInputs ui{in, previous, u, k};
    // ui refers to previous, which is assigned after the call has returned its result by value, so
    // the unit still reads the earlier stage's colour.
    previous = d.mode == GL_COMBINE ? combine(d, ui) : classic(d, previous, in.texel[u], k);
  }
  V4 r = previous;
  // The sum is clamped before fog blends it and leaves alpha alone, as fog does.
  if (s.colorSum)
    for (int c = 0; c < 3; ++c) r[c] = clamp01(r[c] + in.secondary[c]);
  if (s.fog) {
    const float z = std::fabs(in.fogCoord);
    float f = 1;
    switch (s.fog) {
      // With start 0.5 and end 2.5, z = 1 gives 1.5 / 2 = 0.75, while z = 0 gives 1.25, which the
      // clamp below cuts to 1. Start and end must differ.
      case GL_LINEAR: f = (s.fogEnd - z) / (s.fogEnd - s.fogStart); break;
      case GL_EXP: f = std::exp(-s.fogDensity * z); break;
      case GL_EXP2: f = std::exp(-(s.fogDensity * z) * (s.fogDensity * z)); break;
    }
    f = clamp01(f);
    for (int c = 0; c < 3; ++c) r[c] = f * r[c] + (1 - f) * clamp01(s.fogColor[c]);
  }
  return r;
}

// ---- setting the state through GL --------------------------------------------------------

struct Gl {
  template <typename Fn>
  static Fn get(const char* name) {
    return reinterpret_cast<Fn>(eglGetProcAddress(name));
  }
// Members drop the gl prefix, which keeps them apart from the header's prototypes, and the lookup
// string puts it back. The function type is written out by hand and has to match the GL signature.
#define QM_GL(name, ...) \
  std::add_pointer_t<__VA_ARGS__> name = get<std::add_pointer_t<__VA_ARGS__>>("gl" #name)
  QM_GL(Enable, void(GLenum));
  QM_GL(Disable, void(GLenum));
  QM_GL(ActiveTexture, void(GLenum));
  QM_GL(GenTextures, void(GLsizei, GLuint*));
  QM_GL(BindTexture, void(GLenum, GLuint));
  QM_GL(TexImage2D, void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                         const void*));
  QM_GL(TexParameteri, void(GLenum, GLenum, GLint));
  QM_GL(TexEnvi, void(GLenum, GLenum, GLint));
  QM_GL(TexEnvf, void(GLenum, GLenum, GLfloat));
  QM_GL(TexEnvfv, void(GLenum, GLenum, const GLfloat*));
  QM_GL(Fogi, void(GLenum, GLint));
  QM_GL(Fogf, void(GLenum, GLfloat));
  QM_GL(Fogfv, void(GLenum, const GLfloat*));
  QM_GL(EnableClientState, void(GLenum));
  QM_GL(VertexPointer, void(GLint, GLenum, GLsizei, const void*));
  QM_GL(DrawArrays, void(GLenum, GLint, GLsizei));
  QM_GL(Flush, void());
  QM_GL(GetError, GLenum());
#undef QM_GL
};

void applyUnit(const Gl& gl, int unit, const UnitDesc& d, GLuint texture) {
  gl.ActiveTexture(GLenum(GL_TEXTURE0 + unit));
  if (!d.on) {
    gl.Disable(GL_TEXTURE_2D);
    return;
  }
  // These values do not reach a comparison, because the interpreter's sampler returns the random
  // texels of the run. What counts is the base format, passed as the internal format, which the
  // generated program depends on.
  static const GLubyte texel[4] = {10, 20, 30, 40};
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(d.format), 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.Enable(GL_TEXTURE_2D);
  gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(d.mode));
  gl.TexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, d.envColor.data());
  // Set for the classic modes too, where GL ignores it, so that a GL_COMBINE case does not depend
  // on what an earlier case left behind.
  gl.TexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GLint(d.combineRGB));
  gl.TexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GLint(d.combineAlpha));
  static const GLenum kSrcRGB[3] = {GL_SRC0_RGB, GL_SRC1_RGB, GL_SRC2_RGB};
  static const GLenum kSrcAlpha[3] = {GL_SRC0_ALPHA, GL_SRC1_ALPHA, GL_SRC2_ALPHA};
  static const GLenum kOpRGB[3] = {GL_OPERAND0_RGB, GL_OPERAND1_RGB, GL_OPERAND2_RGB};
  static const GLenum kOpAlpha[3] = {GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA, GL_OPERAND2_ALPHA};
  for (int i = 0; i < 3; ++i) {
    gl.TexEnvi(GL_TEXTURE_ENV, kSrcRGB[i], GLint(d.srcRGB[i]));
    gl.TexEnvi(GL_TEXTURE_ENV, kSrcAlpha[i], GLint(d.srcAlpha[i]));
    gl.TexEnvi(GL_TEXTURE_ENV, kOpRGB[i], GLint(d.opRGB[i]));
    gl.TexEnvi(GL_TEXTURE_ENV, kOpAlpha[i], GLint(d.opAlpha[i]));
  }
  gl.TexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, d.rgbScale);
  gl.TexEnvf(GL_TEXTURE_ENV, GL_ALPHA_SCALE, d.alphaScale);
}

// Sets or disables each piece of state, because a test may call check several times on the same
// context and anything left on would leak into the next case. Disabled units and fog keep their
// old parameters, which are written again in full when they are next enabled.
void apply(const Gl& gl, const State& s, const GLuint* textures) {
  for (int u = 0; u < 2; ++u) applyUnit(gl, u, s.units[u], textures[u]);
  if (s.colorSum) gl.Enable(GL_COLOR_SUM);
  else gl.Disable(GL_COLOR_SUM);
  if (!s.fog) {
    gl.Disable(GL_FOG);
    return;
  }
  gl.Enable(GL_FOG);
  gl.Fogi(GL_FOG_MODE, GLint(s.fog));
  gl.Fogf(GL_FOG_START, s.fogStart);
  gl.Fogf(GL_FOG_END, s.fogEnd);
  gl.Fogf(GL_FOG_DENSITY, s.fogDensity);
  gl.Fogfv(GL_FOG_COLOR, s.fogColor.data());
}

// ---- the cases ---------------------------------------------------------------------------

constexpr GLenum kFormats[] = {GL_ALPHA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_INTENSITY, GL_RGB, GL_RGBA};
constexpr GLenum kModes[] = {GL_REPLACE, GL_MODULATE, GL_ADD, GL_BLEND, GL_DECAL};
constexpr GLenum kRgbOperands[] = {GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
                                   GL_ONE_MINUS_SRC_ALPHA};
// GL_TEXTURE0 names a unit outright, so at unit 1 it differs from GL_TEXTURE. The combine test
// indexes this table modulo 5, its length.
constexpr GLenum kSources[] = {GL_TEXTURE, GL_CONSTANT, GL_PRIMARY_COLOR, GL_PREVIOUS, GL_TEXTURE0};

struct CombineCase {
  const char* name;
  GLenum op;
};

constexpr CombineCase kCombineCases[] = {
    {"Replace", GL_REPLACE},
    {"Modulate", GL_MODULATE},
    {"Add", GL_ADD},
    {"AddSigned", GL_ADD_SIGNED},
    {"Interpolate", GL_INTERPOLATE},
    {"Subtract", GL_SUBTRACT},
    {"Dot3Rgb", GL_DOT3_RGB},
    {"Dot3Rgba", GL_DOT3_RGBA},
    {"Dot3RgbExt", GL_DOT3_RGB_EXT},
    {"Dot3RgbaExt", GL_DOT3_RGBA_EXT},
    {"ModulateAddAti", GL_MODULATE_ADD_ATI},
    {"ModulateSignedAddAti", GL_MODULATE_SIGNED_ADD_ATI},
    {"ModulateSubtractAti", GL_MODULATE_SUBTRACT_ATI},
};

// Shared by the three suites below: SetUp makes a compatibility context current and points GL at a
// single vertex, and check does the rest for one State at a time. The generator starts from a
// fixed seed, so a failing case repeats with the same numbers.
class FfFragmentEquations : public qmtest::EglTest {
 protected:
  void SetUp() override {
    EglTest::SetUp();
    // Saved ahead of the assertions below, because TearDown runs even when SetUp fails and writes
    // this value back.
    saved = __glOptFfShaderCache;
    gc = makeCurrent(qmtest::EglApi::Compat);
    ASSERT_NE(gc, nullptr);
    hwc = __glDeviceHwContext(gc->deviceTable);
    ASSERT_NE(hwc, nullptr);
    ASSERT_TRUE(gl.DrawArrays && gl.TexEnvi && gl.TexEnvfv && gl.Fogfv && gl.ActiveTexture);
    gl.GenTextures(2, textures);
    // Static because GL keeps the pointer and reads the vertex at the draws in check, after SetUp
    // has returned.
    static const GLfloat vertex[3] = {0, 0, 0};
    gl.EnableClientState(GL_VERTEX_ARRAY);
    gl.VertexPointer(3, GL_FLOAT, 0, vertex);
  }
  void TearDown() override {
    __glOptFfShaderCache = saved;
    EglTest::TearDown();
  }

  V4 random4() { return {dist(rng), dist(rng), dist(rng), dist(rng)}; }

  // Sets the state, draws, and runs the program the draw made current on
  // random inputs against the reference.
  void check(const State& s, const std::string& what) {
    SCOPED_TRACE(what);
    apply(gl, s, textures);
    gl.DrawArrays(GL_POINTS, 0, 1);
    gl.Flush();
    ASSERT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
    const FfFragmentState& f = hwc->ffFragment;
    ASSERT_NE(f.current, nullptr) << "the draw made a program current";
    ASSERT_EQ(std::memcmp(&f.current->key, &f.key, sizeof f.key), 0);
    // The module keeps no token copy unless its option says so: the entry's
    // program is built again in place with the option on here.
    const FfFragmentCacheEntry* const entry = f.current;
    __glOptFfShaderCache = 1;
    // Requests a new build although the key is unchanged. The assertion after the call confirms
    // that the rebuild kept the same entry. The option set above stays on until TearDown.
    hwc->ffFragment.regenerate = 1;
    __glQ7ExcValidateFfFragmentProgram(hwc);
    ASSERT_EQ(f.current, entry);
    uint32_t id = 0, bytes = 0;
    const void* p = nullptr;
    ASSERT_TRUE(__glQ7ExcGetFfProgramCopy(hwc, 1, &id, &p, &bytes));
    ASSERT_GT(bytes, 0u);
    const uint32_t* tokens = static_cast<const uint32_t*>(p);

    for (int run = 0; run < 24; ++run) {
      Inputs in{random4(), random4(), {}, 0};
      for (int u = 0; u < 2; ++u) in.texel[u] = texelOf(s.units[u].format, random4());
      // Linear fog is sampled up to 1.2 times its end, so a run can fall past the end, where the
      // factor clamps to 0. The other cases take distances up to 3.
      in.fogCoord = (s.fog == GL_LINEAR ? s.fogEnd * 1.2f : 3.0f) * dist(rng);
      qmtest::PsIo io{};
      static_assert(sizeof io.constants <= sizeof f.constants->slots);
      std::memcpy(io.constants, f.constants->slots, sizeof io.constants);
      std::memcpy(io.inputs[0], in.primary.data(), sizeof(V4));
      std::memcpy(io.inputs[1], in.secondary.data(), sizeof(V4));
      // The coordinates are placeholders: the sampler below ignores them and picks the texel by
      // sampler number, which equals the texture unit.
      for (int t = 0; t < 8; ++t)
        for (int c = 0; c < 4; ++c) io.inputs[2 + t][c] = 0.5f;
      io.generic[0][0] = in.fogCoord;
      io.sample = [&](uint32_t sampler, const float*, uint32_t, float out[4]) {
        const V4 t = sampler < 2 ? in.texel[sampler] : V4{};
        std::memcpy(out, t.data(), sizeof t);
      };
      std::string error;
      ASSERT_TRUE(qmtest::runPs(tokens, bytes / 4, &io, &error)) << error;
      // Without this check, a program that did not write colour 0 would be compared on the zeros
      // that io started with.
      ASSERT_TRUE(io.colorWritten & 1);
      const V4 want = reference(s, in);
      bool ok = true;
      // Phrased as a <= test, so a NaN fails too. The tolerance of 0.002 is about half of an 8-bit
      // colour step, 1/255 = 0.0039.
      for (int c = 0; c < 4; ++c) ok = ok && std::fabs(io.colors[0][c] - want[c]) <= 2e-3f;
      ASSERT_TRUE(ok) << "run " << run << ": got (" << io.colors[0][0] << ", " << io.colors[0][1]
                      << ", " << io.colors[0][2] << ", " << io.colors[0][3] << "), want ("
                      << want[0] << ", " << want[1] << ", " << want[2] << ", " << want[3] << ")";
    }
  }

  const Gl gl;
  GLContext* gc = nullptr;
  HwContext* hwc = nullptr;
  GLuint textures[2] = {};
  uint8_t saved = 0;
  std::mt19937 rng{20240611};
  std::uniform_real_distribution<float> dist{0.0f, 1.0f};
};

class CombineEquations : public FfFragmentEquations,
                         public ::testing::WithParamInterface<CombineCase> {};

// Unit 0 modulates an RGBA texture, so that GL_PREVIOUS differs from the
// primary colour at unit 1, which combines with the operation under test
// over the scales, operands and sources; each step is drawn in turn.
TEST_P(CombineEquations, ProgramMatchesTheCombineEquations) {
  const GLenum op = GetParam().op;
  // The dot products are not valid alpha operations in GL, so alpha gets GL_ADD_SIGNED beside
  // them.
  const bool colourOnly = isDot3(op);
  State s;
  s.units[0].on = true;
  s.units[0].envColor = random4();
  s.units[1].on = true;
  s.units[1].mode = GL_COMBINE;
  s.units[1].envColor = random4();
  s.units[1].combineRGB = op;
  s.units[1].combineAlpha = colourOnly ? GL_ADD_SIGNED : op;
  for (int v = 0; v < 8; ++v) {
    UnitDesc& d = s.units[1];
    const float scale = float(1 << (v % 3));
    d.rgbScale = scale;
    // Equal scales in the first step, where both halves read alike and merge.
    d.alphaScale = v == 0 ? scale : float(1 << ((v + 1) % 3));
    for (int i = 0; i < 3; ++i) {
      // The strides make the arguments differ: in step 1 the colour sources are GL_CONSTANT,
      // GL_PREVIOUS and GL_TEXTURE, and the alpha sources are GL_TEXTURE0, GL_TEXTURE and
      // GL_CONSTANT.
      d.srcRGB[i] = kSources[(v + 2 * i) % 5];
      d.srcAlpha[i] = v == 0 ? d.srcRGB[i] : kSources[(v + i + 3) % 5];
      d.opRGB[i] = v == 0 ? GL_SRC_COLOR : kRgbOperands[(v + i) % 4];
      // The condition is the whole of v == 0 || (v + i) % 2: step 0 uses plain alpha throughout,
      // and later steps invert it where v + i is even.
      d.opAlpha[i] = v == 0 || (v + i) % 2 ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;
    }
    check(s, "step " + std::to_string(v));
    // A fatal assertion inside check returns from check alone, so the loop has to stop itself.
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, CombineEquations, ::testing::ValuesIn(kCombineCases),
    [](const ::testing::TestParamInfo<CombineCase>& info) { return std::string(info.param.name); });

class ClassicEquations : public FfFragmentEquations,
                         public ::testing::WithParamInterface<GLenum> {};

// Every classic mode on a texture of the base format, first at unit 0 (the
// previous colour is the primary colour), then at unit 1 after a unit 0
// that modulates an RGBA texture.
TEST_P(ClassicEquations, ProgramMatchesTheEnvironmentTables) {
  const GLenum format = GetParam();
  for (int at = 0; at < 2; ++at) {
    for (GLenum mode : kModes) {
      State s;
      // Unit 0 is on in both rounds. In the first it is the unit under test and unit 1 is off; in
      // the second it keeps the default RGBA modulate and feeds unit 1.
      s.units[0].on = true;
      s.units[at].format = format;
      s.units[at].mode = mode;
      s.units[at].envColor = random4();
      s.units[1].on = at == 1;
      check(s, "unit " + std::to_string(at) + " mode 0x" + std::to_string(mode));
      if (HasFatalFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ClassicEquations, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<GLenum>& info) {
                           switch (info.param) {
                             case GL_ALPHA: return std::string("Alpha");
                             case GL_LUMINANCE: return std::string("Luminance");
                             case GL_LUMINANCE_ALPHA: return std::string("LuminanceAlpha");
                             case GL_INTENSITY: return std::string("Intensity");
                             case GL_RGB: return std::string("Rgb");
                             default: return std::string("Rgba");
                           }
                         });

// A fog of 0 means fog off, and then start, end and density are not sent to GL. Otherwise all
// three are, including those the mode does not use.
struct FogCase {
  const char* name;
  GLenum fog;
  bool colorSum;
  bool textured;
  float start, end, density;
};

class FogEquations : public FfFragmentEquations, public ::testing::WithParamInterface<FogCase> {};

TEST_P(FogEquations, ProgramMatchesColourSumAndFog) {
  const FogCase& c = GetParam();
  State s;
  s.units[0].on = c.textured;
  s.colorSum = c.colorSum;
  s.fog = c.fog;
  s.fogStart = c.start;
  s.fogEnd = c.end;
  s.fogDensity = c.density;
  s.fogColor = random4();
  check(s, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FogEquations,
    ::testing::Values(FogCase{"ColourSumUntextured", 0, true, false, 0, 1, 1},
                      FogCase{"ColourSumTextured", 0, true, true, 0, 1, 1},
                      FogCase{"Linear", GL_LINEAR, false, true, 0.5f, 2.5f, 1},
                      FogCase{"LinearUntextured", GL_LINEAR, false, false, 1, 3, 1},
                      FogCase{"Exp", GL_EXP, false, true, 0, 1, 0.7f},
                      FogCase{"Exp2", GL_EXP2, true, true, 0, 1, 0.6f},
                      FogCase{"Exp2Untextured", GL_EXP2, false, false, 0, 1, 1.3f}),
    [](const ::testing::TestParamInfo<FogCase>& info) { return std::string(info.param.name); });

}  // namespace
