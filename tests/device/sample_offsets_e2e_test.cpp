// Texel offsets from the client: GLSL lookups with constant offsets,
// compiled, linked and drawn through Mesa's loader; the pixel stage's code
// carries each offset in the SAMP_EX word behind its sampling word.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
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

class SampleOffsetsE2E : public qmtest::EglTest {};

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
  const char* vertex =
      "#version 130\nin vec4 p;\nout vec3 uv;\nvoid main() { uv = p.xyz; gl_Position = p; }\n";
  struct Case {
    const char* what;
    const char* lookup;  // the sampler declaration and the colour's expression
    bool offsets;
    int u, v, w;
  };
  const Case cases[] = {
      {"no offset", "uniform sampler2D t;\nvoid main() { c = texture(t, uv.xy); }", false, 0, 0, 0},
      {"textureOffset", "uniform sampler2D t;\nvoid main() { c = textureOffset(t, uv.xy, ivec2(1, -1)); }",
       true, 1, -1, 0},
      {"textureLodOffset at level 0",
       "uniform sampler2D t;\nvoid main() { c = textureLodOffset(t, uv.xy, 0.0, ivec2(-8, 7)); }",
       true, -8, 7, 0},
      {"textureProjOffset",
       "uniform sampler2D t;\nvoid main() { c = textureProjOffset(t, uv, ivec2(3, 2)); }", true, 3, 2, 0},
      {"three-dimensional offset",
       "uniform sampler3D t;\nvoid main() { c = textureOffset(t, uv, ivec3(2, -3, 4)); }", true, 2, -3, 4},
      {"textureGradOffset (a payload companion)",
       "uniform sampler2D t;\nvoid main() { c = textureGradOffset(t, uv.xy, vec2(0.5), vec2(0.25), "
       "ivec2(-1, 5)); }",
       true, -1, 5, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    qmtest::EglWindow window(16, 24, 0);
    ASSERT_TRUE(window.current());
    GLContext* gc = qmtest::eglCurrentGLContext();
    ASSERT_NE(gc, nullptr);
    const HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
    ASSERT_NE(hwc, nullptr);
    const std::string fragment =
        std::string("#version 130\nin vec3 uv;\nout vec4 c;\n") + k.lookup + "\n";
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
    ASSERT_EQ(linked, 1);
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

}  // namespace
