// Texel offsets from the client: GLSL lookups with constant offsets,
// compiled, linked and drawn through Mesa's loader; the pixel stage's code
// carries each offset in the SAMP_EX word behind its sampling word.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "device/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"
#include "hwlayer/stage_registers.h"
#include "shaderbackend/compiled_shader.h"

namespace {

template <typename Fn>
Fn offsetsProc(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

class SampleOffsetsE2E : public qmtest::EglTest {
 protected:
  // An ES 3 context takes no configuration on this screen: it is made
  // current without surfaces.
  bool beginEs3() {
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return false;
    const EGLContext c = eglCreateContext(dpy_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, qmtest::kEglES3);
    if (c == EGL_NO_CONTEXT) return false;
    made_.push_back(c);
    return eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, c) && qmtest::eglCurrentGLContext() != nullptr;
  }
};

uint32_t wordKey(uint64_t w) { return uint32_t(w >> 32 & 0xFF) | uint32_t(w >> 50 & 0x1F) << 8; }
bool isSamplingWord(uint64_t w) {
  const uint32_t k = wordKey(w);
  return k >= 0xF00 && k <= 0xFFF && k != 0xFF0;
}
constexpr uint32_t kSampExKey = 0xFF0;

// u, v, w as the words carry them: four bits each, two's complement.
uint32_t packedOffsets(int u, int v, int w) {
  return uint32_t(u & 15) | uint32_t(v & 15) << 4 | uint32_t(w & 15) << 8;
}

TEST_F(SampleOffsetsE2E, ConstantOffsetsReachThePixelCodeInTheExtensionWord) {
  auto createShader = offsetsProc<PFNGLCREATESHADERPROC>("glCreateShader");
  auto shaderSource = offsetsProc<PFNGLSHADERSOURCEPROC>("glShaderSource");
  auto compileShader = offsetsProc<PFNGLCOMPILESHADERPROC>("glCompileShader");
  auto createProgram = offsetsProc<PFNGLCREATEPROGRAMPROC>("glCreateProgram");
  auto attachShader = offsetsProc<PFNGLATTACHSHADERPROC>("glAttachShader");
  auto linkProgram = offsetsProc<PFNGLLINKPROGRAMPROC>("glLinkProgram");
  auto getProgramiv = offsetsProc<PFNGLGETPROGRAMIVPROC>("glGetProgramiv");
  auto useProgram = offsetsProc<PFNGLUSEPROGRAMPROC>("glUseProgram");
  auto drawArrays = offsetsProc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  auto getError = offsetsProc<GLenum (*)()>("glGetError");
  auto flush = offsetsProc<void (*)()>("glFlush");
  ASSERT_TRUE(createShader && shaderSource && compileShader && createProgram && attachShader &&
              linkProgram && getProgramiv && useProgram && drawArrays && getError && flush);
  const char* vertex130 =
      "#version 130\nin vec4 p;\nout vec3 uv;\nvoid main() { uv = p.xyz; gl_Position = p; }\n";
  const char* vertex140 =
      "#version 140\nin vec4 p;\nout vec3 uv;\nvoid main() { uv = p.xyz; gl_Position = p; }\n";
  const char* vertex300 = "#version 300 es\nin vec4 p;\nout vec3 uv;\nvoid main() { uv = p.xyz; gl_Position = p; }\n";
  constexpr const char* k130 = "#version 130\nin vec3 uv;\nout vec4 c;\n";
  constexpr const char* k140 = "#version 140\nin vec3 uv;\nout vec4 c;\n";
  constexpr const char* k300 =
      "#version 300 es\nprecision mediump float;\nin vec3 uv;\nout vec4 c;\n";
  struct Case {
    const char* what;
    const char* head;    // version and interface of the pixel stage
    const char* lookup;  // the sampler declaration and the colour's expression
    bool offsets;
    int u, v, w;
    qmtest::EglApi api = qmtest::EglApi::Compat;  // or ES3
  };
  const Case cases[] = {
      {"no offset", k130, "uniform sampler2D t;\nvoid main() { c = texture(t, uv.xy); }", false, 0, 0, 0},
      {"textureOffset", k130, "uniform sampler2D t;\nvoid main() { c = textureOffset(t, uv.xy, ivec2(1, -1)); }",
       true, 1, -1, 0},
      {"textureLodOffset at level 0", k130,
       "uniform sampler2D t;\nvoid main() { c = textureLodOffset(t, uv.xy, 0.0, ivec2(-8, 7)); }",
       true, -8, 7, 0},
      {"textureProjOffset", k130,
       "uniform sampler2D t;\nvoid main() { c = textureProjOffset(t, uv, ivec2(3, 2)); }", true, 3, 2, 0},
      {"three-dimensional offset", k130,
       "uniform sampler3D t;\nvoid main() { c = textureOffset(t, uv, ivec3(2, -3, 4)); }", true, 2, -3, 4},
      {"textureGradOffset (a payload companion)", k130,
       "uniform sampler2D t;\nvoid main() { c = textureGradOffset(t, uv.xy, vec2(0.5), vec2(0.25), "
       "ivec2(-1, 5)); }",
       true, -1, 5, 0},
      {"texelFetchOffset", k130,
       "uniform sampler2D t;\nvoid main() { c = texelFetchOffset(t, ivec2(uv.xy), 0, ivec2(1, -1)); }", true,
       1, -1, 0},
      {"texelFetchOffset on a three-dimensional sampler", k130,
       "uniform sampler3D t;\nvoid main() { c = texelFetchOffset(t, ivec3(uv), 1, ivec3(-8, 0, 7)); }", true,
       -8, 0, 7},
      {"texelFetchOffset on a one-dimensional array", k130,
       "uniform sampler1DArray t;\nvoid main() { c = texelFetchOffset(t, ivec2(uv.xy), 0, -2); }", true, -2,
       0, 0},
      {"one-dimensional scalar offset", k130,
       "uniform sampler1D t;\nvoid main() { c = textureOffset(t, uv.x, -4); }", true, -4, 0, 0},
      {"two-dimensional array", k130,
       "uniform sampler2DArray t;\nvoid main() { c = textureOffset(t, uv, ivec2(5, -6)); }", true, 5, -6, 0},
      {"integer sampler", k130,
       "uniform isampler2D t;\nvoid main() { c = vec4(textureOffset(t, uv.xy, ivec2(6, 1))); }", true, 6, 1,
       0},
      {"shadow sampler", k130,
       "uniform sampler2DShadow t;\nvoid main() { c = vec4(textureOffset(t, uv, ivec2(-2, 3))); }", true, -2,
       3, 0},
      {"textureLodOffset on a shadow sampler", k130,
       "uniform sampler1DShadow t;\nvoid main() { c = vec4(textureLodOffset(t, uv, 0.0, 3)); }", true, 3, 0,
       0},
      {"textureProjLodOffset", k130,
       "uniform sampler2D t;\nvoid main() { c = textureProjLodOffset(t, uv, 0.0, ivec2(7, -8)); }", true, 7,
       -8, 0},
      {"textureProjGradOffset on a one-dimensional sampler", k130,
       "uniform sampler1D t;\nvoid main() { c = textureProjGradOffset(t, uv.xy, 0.5, 0.25, 6); }", true, 6, 0,
       0},
      {"textureProjGradOffset on a shadow sampler", k130,
       "uniform sampler2DShadow t;\nvoid main() { c = vec4(textureProjGradOffset(t, vec4(uv, 1.0), vec2(0.5), "
       "vec2(0.25), ivec2(-3, 1))); }",
       true, -3, 1, 0},
      {"offset in a constant variable", k130,
       "uniform sampler2D t;\nconst ivec2 o = ivec2(2, -2);\nvoid main() { c = textureOffset(t, uv.xy, o); }",
       true, 2, -2, 0},
      {"offset in a local constant", k130,
       "uniform sampler2D t;\nvoid main() { const ivec2 o = ivec2(1, 0); c = textureOffset(t, uv.xy, o); }",
       true, 1, 0, 0},
      {"scalar offset in a constant", k130,
       "uniform sampler1D t;\nconst int o = -3;\nvoid main() { c = textureOffset(t, uv.x, o); }", true, -3, 0,
       0},
      {"constant components", k130,
       "uniform sampler2D t;\nconst int k = -7;\nvoid main() { c = textureOffset(t, uv.xy, ivec2(k, 1)); }",
       true, -7, 1, 0},
      {"rectangle sampler", k140,
       "uniform sampler2DRect t;\nvoid main() { c = textureOffset(t, uv.xy, ivec2(2, 4)); }", true, 2, 4, 0},
      {"texelFetchOffset on a rectangle sampler", k140,
       "uniform sampler2DRect t;\nvoid main() { c = texelFetchOffset(t, ivec2(uv.xy), ivec2(-1, 3)); }", true,
       -1, 3, 0},
      {"ES textureOffset", k300,
       "uniform sampler2D t;\nvoid main() { c = textureOffset(t, uv.xy, ivec2(-5, 4)); }", true, -5, 4, 0,
       qmtest::EglApi::ES3},
      {"ES texelFetchOffset", k300,
       "uniform mediump sampler3D t;\nvoid main() { c = texelFetchOffset(t, ivec3(uv), 0, ivec3(1, 2, -3)); }", true,
       1, 2, -3, qmtest::EglApi::ES3},
      {"ES textureProjGradOffset", k300,
       "uniform sampler2D t;\nvoid main() { c = textureProjGradOffset(t, uv, vec2(0.5), vec2(0.25), "
       "ivec2(4, -4)); }",
       true, 4, -4, 0, qmtest::EglApi::ES3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::optional<qmtest::EglWindow> window;
    if (k.api == qmtest::EglApi::ES3) {
      ASSERT_TRUE(beginEs3());
    } else {
      window.emplace(16, 24, 0);
      ASSERT_TRUE(window->current());
    }
    GLContext* gc = qmtest::eglCurrentGLContext();
    ASSERT_NE(gc, nullptr);
    const HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
    ASSERT_NE(hwc, nullptr);
    const std::string fragment = std::string(k.head) + k.lookup + "\n";
    const char* vertex = k.head == k300 ? vertex300 : k.head == k140 ? vertex140 : vertex130;
    const char* texts[2] = {vertex, fragment.c_str()};
    const GLenum types[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    const GLuint program = createProgram();
    for (int i = 0; i < 2; ++i) {
      const GLuint s = createShader(types[i]);
      shaderSource(s, 1, &texts[i], nullptr);
      compileShader(s);
      attachShader(program, s);
    }
    linkProgram(program);
    GLint linked = 0;
    getProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, 1);
    if (linked != 1) continue;
    useProgram(program);
    drawArrays(GL_TRIANGLES, 0, 3);
    flush();
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    // The draw compiled the pixel stage: its code is there.
    const HwShader* ps = hwc->shaderValidation.pixelShader;
    ASSERT_NE(ps, nullptr);
    ASSERT_NE(ps->compileState, nullptr);
    const ScCompiledShader* variant = ps->compileState->currentVariant;
    ASSERT_TRUE(variant && variant->code && variant->codeLength >= 8);
    std::vector<uint64_t> words(variant->codeLength / 8);
    memcpy(words.data(), variant->code, words.size() * 8);
    size_t samples = 0;
    for (size_t i = 0; i < words.size(); ++i) {
      if (!isSamplingWord(words[i])) continue;
      ++samples;
      const bool extended = words[i] >> 62 == 3;
      EXPECT_EQ(extended, k.offsets) << "word " << i;
      if (!k.offsets) continue;
      ASSERT_LT(i + 1, words.size());
      const uint64_t ext = words[i + 1];
      ASSERT_EQ(wordKey(ext), kSampExKey) << "word " << i + 1;
      EXPECT_EQ(uint32_t(ext >> 16 & 0xFFF), packedOffsets(k.u, k.v, k.w));
    }
    EXPECT_EQ(samples, 1u);
  }
}

// An offset the sampling words cannot hold (outside -8..7) or that is not a
// constant expression fails the compile at the call's line.
TEST_F(SampleOffsetsE2E, OffsetsOutOfRangeOrNotConstantFailTheCompile) {
  constexpr const char* k130 = "#version 130\nin vec3 uv;\nout vec4 c;\n";
  constexpr const char* k140 = "#version 140\nin vec3 uv;\nout vec4 c;\n";
  constexpr const char* k300 = "#version 300 es\nprecision mediump float;\nin vec3 uv;\nout vec4 c;\n";
  constexpr const char* kRange = "must lie between -8 and 7";
  constexpr const char* kConstant = "must be an integer constant expression";
  struct Row {
    const char* head;
    const char* lookup;
    const char* message;  // the line and error the compile prints
  };
  const Row rows[] = {
      {k130, "uniform sampler2D t;\nvoid main() { c = textureOffset(t, uv.xy, ivec2(8, 0)); }",
       "GLSL:5: error: texture offset of 'textureOffset' must lie"},
      {k130, "uniform sampler2D t;\nvoid main() { c = textureOffset(t, uv.xy, ivec2(0, -9)); }", kRange},
      {k130, "uniform sampler1D t;\nvoid main() { c = textureOffset(t, uv.x, 8); }", kRange},
      {k130, "uniform sampler3D t;\nvoid main() { c = textureOffset(t, uv, ivec3(0, 0, 8)); }", kRange},
      {k130, "uniform sampler2D t;\nvoid main() { c = textureLodOffset(t, uv.xy, 0.0, ivec2(-8, 8)); }",
       kRange},
      {k130, "uniform sampler2D t;\nvoid main() { c = textureProjLodOffset(t, uv, 0.0, ivec2(16, 0)); }",
       kRange},
      {k130,
       "uniform sampler2D t;\nvoid main() { c = textureGradOffset(t, uv.xy, vec2(0.5), vec2(0.25), "
       "ivec2(-9, 0)); }",
       kRange},
      {k130,
       "uniform sampler2DShadow t;\nvoid main() { c = vec4(textureProjGradOffset(t, vec4(uv, 1.0), vec2(0.5), "
       "vec2(0.25), ivec2(0, 8))); }",
       kRange},
      {k130, "uniform sampler2D t;\nvoid main() {\n  c = texelFetchOffset(t, ivec2(uv.xy), 0, ivec2(1, 8));\n}",
       "GLSL:6: error: texture offset of 'texelFetchOffset' must lie"},
      {k140, "uniform sampler2DRect t;\nvoid main() { c = texelFetchOffset(t, ivec2(uv.xy), ivec2(-9, 0)); }",
       kRange},
      {k130, "uniform sampler2D t;\nconst ivec2 o = ivec2(9, 0);\nvoid main() { c = textureOffset(t, uv.xy, o); }",
       "GLSL:6: error: texture offset of 'textureOffset' must lie"},
      {k130, "uniform sampler2D t;\nuniform ivec2 o;\nvoid main() { c = textureOffset(t, uv.xy, o); }",
       "GLSL:6: error: texture offset of 'textureOffset' must be an integer constant expression"},
      {k130, "uniform sampler2D t;\nvoid main() {\n  ivec2 o = ivec2(1, 1);\n  c = textureOffset(t, uv.xy, o);\n}",
       "GLSL:7: error: texture offset of 'textureOffset' must be an integer constant expression"},
      {k130, "uniform sampler1D t;\nvoid main() { c = textureOffset(t, uv.x, int(uv.y)); }", kConstant},
      {k130, "uniform sampler2D t;\nvoid main() { c = texelFetchOffset(t, ivec2(uv.xy), 0, ivec2(uv.yx)); }",
       "GLSL:5: error: texture offset of 'texelFetchOffset' must be an integer constant expression"},
      {k300, "uniform sampler2D t;\nvoid main() { c = textureOffset(t, uv.xy, ivec2(7, -9)); }",
       "GLSL:6: error: texture offset of 'textureOffset' must lie"},
      {k300, "uniform sampler2D t;\nuniform ivec2 o;\nvoid main() { c = texelFetchOffset(t, ivec2(uv.xy), 0, o); }",
       "GLSL:7: error: texture offset of 'texelFetchOffset' must be an integer constant expression"},
  };
  for (const Row& row : rows) {
    const std::string source = std::string(row.head) + row.lookup + "\n";
    SCOPED_TRACE(source);
    if (row.head == k300) ASSERT_TRUE(beginEs3());
    else ASSERT_NE(makeCurrent(qmtest::EglApi::Compat), nullptr);
    auto createShader = offsetsProc<PFNGLCREATESHADERPROC>("glCreateShader");
    auto shaderSource = offsetsProc<PFNGLSHADERSOURCEPROC>("glShaderSource");
    auto compileShader = offsetsProc<PFNGLCOMPILESHADERPROC>("glCompileShader");
    auto getShaderiv = offsetsProc<PFNGLGETSHADERIVPROC>("glGetShaderiv");
    auto deleteShader = offsetsProc<PFNGLDELETESHADERPROC>("glDeleteShader");
    ASSERT_TRUE(createShader && shaderSource && compileShader && getShaderiv && deleteShader);
    const GLuint shader = createShader(GL_FRAGMENT_SHADER);
    const char* text = source.c_str();
    shaderSource(shader, 1, &text, nullptr);
    testing::internal::CaptureStderr();
    compileShader(shader);
    const std::string err = testing::internal::GetCapturedStderr();
    GLint status = -1;
    getShaderiv(shader, GL_COMPILE_STATUS, &status);
    EXPECT_EQ(status, 0);
    EXPECT_THAT(err, testing::HasSubstr(row.message));
    EXPECT_THAT(err, testing::Not(testing::HasSubstr("internal compiler error")));
    deleteShader(shader);
  }
}

}  // namespace
