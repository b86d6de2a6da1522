// A context that leaves an ATI fragment shader for fixed-function fragment
// shading, through Mesa's loader on a GBM window: whichever way it leaves
// (the shading disabled, a name never defined or 0 bound, the bound shader
// deleted), its next draw runs the fixed-function pixel program, the code
// that a fresh context's fixed-function draw runs; the address of the
// draw's pixel code is read from the decoded submissions.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "egl_support.h"

namespace {

template <typename Fn>
Fn proc(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

// Where a draw's pixel code lies and the words uploaded there.
struct PixelCode {
  uint32_t handle = 0, offset = 0;
  std::vector<uint32_t> words;
};

// The relocation type of the pixel stage's code address.
constexpr uint32_t kPixelCodeRelocation = 36;

// The four floats the GPU reads for pixel constant `line`, through the last
// address written for the stage's constant block; false when none was.
bool gpuPixelConstant(const std::vector<CsPacket>& packets, uint32_t line, float out[4]) {
  constexpr uint32_t kPixelBlock = 18, kPixelBase = 4;
  const uint32_t reg = kPixelBase + line / 16;
  const CsRegWrite* last = nullptr;
  for (const CsRegWrite* w : csFind<CsRegWrite>(packets))
    if (w->block == kPixelBlock && w->index <= reg && w->index + w->count > reg) last = w;
  if (!last) return false;
  const uint32_t k = reg - last->index;
  if (k >= last->patches.size() || !last->patches[k] || last->patches[k]->null()) return false;
  const CsPatch& p = *last->patches[k];
  return qmStandinReadObject(p.handle, uint64_t(p.offset) + 16 * (line % 16), out, 16) == 1;
}

struct AtiGl {
  void (*enable)(GLenum) = proc<void (*)(GLenum)>("glEnable");
  void (*disable)(GLenum) = proc<void (*)(GLenum)>("glDisable");
  void (*drawArrays)(GLenum, GLint, GLsizei) =
      proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  void (*flush)() = proc<void (*)()>("glFlush");
  GLenum (*getError)() = proc<GLenum (*)()>("glGetError");
  void (*bind)(GLuint) = proc<void (*)(GLuint)>("glBindFragmentShaderATI");
  void (*remove)(GLuint) = proc<void (*)(GLuint)>("glDeleteFragmentShaderATI");
  void (*begin)() = proc<void (*)()>("glBeginFragmentShaderATI");
  void (*end)() = proc<void (*)()>("glEndFragmentShaderATI");
  void (*color1)(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint) =
      proc<void (*)(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint)>(
          "glColorFragmentOp1ATI");
  void (*constant)(GLuint, const GLfloat*) =
      proc<void (*)(GLuint, const GLfloat*)>("glSetFragmentShaderConstantATI");
  void (*texEnv)(GLenum, GLenum, const GLfloat*) =
      proc<void (*)(GLenum, GLenum, const GLfloat*)>("glTexEnvfv");
  bool loaded() const {
    return enable && disable && drawArrays && flush && getError && bind && remove && begin &&
           end && color1 && constant && texEnv;
  }
};

class AtiFragmentLeaveE2E : public ::testing::Test {
 protected:
  void TearDown() override { qmtest::closeEglDisplay(); }

  // Draws and returns the pixel code the draw runs: the address of the last
  // pixel code packet written up to the draw, in every submission of the
  // context, and the last upload into that allocation.
  static std::optional<PixelCode> drawnPixelCode(const AtiGl& gl, int firstSubmission) {
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    gl.flush();
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    const std::vector<CsPacket> packets = csDecodeAll(firstSubmission);
    std::optional<CsPatch> code, drawn;
    for (const CsPacket& p : packets) {
      if (const auto* w = std::get_if<CsRegWrite>(&p))
        for (const std::optional<CsPatch>& patch : w->patches)
          if (patch && !patch->null() && patch->type == kPixelCodeRelocation) code = patch;
      if (std::get_if<CsDraw>(&p)) drawn = code;
    }
    if (!drawn) return std::nullopt;
    PixelCode out{drawn->handle, drawn->offset, {}};
    for (const Cs2d* d : csFind<Cs2d>(packets))
      if (d->kind == Cs2dKind::Inline && d->destination.patch && !d->destination.patch->null() &&
          d->destination.patch->handle == out.handle)
        out.words = d->data;
    return out;
  }
};

TEST_F(AtiFragmentLeaveE2E, EveryWayOutRunsTheFixedFunctionPixelProgramAgain) {
  std::vector<uint32_t> fresh;
  {
    qmtest::EglWindow window(32, 0, 0);
    ASSERT_TRUE(window.current());
    const AtiGl gl;
    ASSERT_TRUE(gl.loaded());
    const std::optional<PixelCode> code = drawnPixelCode(gl, qmStandinSubmissionCount());
    ASSERT_TRUE(code);
    fresh = code->words;
    ASSERT_FALSE(fresh.empty());
  }

  enum class Way { Disable, BindUndefined, BindZero, DeleteBound };
  const struct {
    Way way;
    const char* name;
  } rows[] = {
      {Way::Disable, "disabled"},
      {Way::BindUndefined, "a name never generated bound"},
      {Way::BindZero, "name 0 bound"},
      {Way::DeleteBound, "the bound shader deleted"},
  };
  for (const auto& row : rows) {
    for (const bool fixedFirst : {true, false}) {
      SCOPED_TRACE(row.name);
      SCOPED_TRACE(fixedFirst ? "a fixed-function draw first" : "the shader's draw first");
      qmtest::EglWindow window(32, 0, 0);
      ASSERT_TRUE(window.current());
      const AtiGl gl;
      ASSERT_TRUE(gl.loaded());
      const int first = qmStandinSubmissionCount();
      std::optional<PixelCode> fixed;
      if (fixedFirst) {
        fixed = drawnPixelCode(gl, first);
        ASSERT_TRUE(fixed);
        EXPECT_EQ(fixed->words, fresh);
      }

      // The shader writes a constant, which no fixed-function program does.
      const GLfloat c0[4] = {0.25f, 0.5f, 0.75f, 1.0f};
      gl.bind(5);
      gl.begin();
      gl.constant(GL_CON_0_ATI, c0);
      gl.color1(GL_MOV_ATI, GL_REG_0_ATI, GL_NONE, GL_NONE, GL_CON_0_ATI, GL_NONE, GL_NONE);
      gl.end();
      gl.enable(GL_FRAGMENT_SHADER_ATI);
      const std::optional<PixelCode> shader = drawnPixelCode(gl, first);
      ASSERT_TRUE(shader);
      if (fixed) {
        EXPECT_FALSE(shader->handle == fixed->handle && shader->offset == fixed->offset);
      }

      switch (row.way) {
        case Way::Disable: gl.disable(GL_FRAGMENT_SHADER_ATI); break;
        case Way::BindUndefined: gl.bind(9); break;
        case Way::BindZero: gl.bind(0); break;
        case Way::DeleteBound: gl.remove(5); break;
      }
      EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
      const std::optional<PixelCode> after = drawnPixelCode(gl, first);
      ASSERT_TRUE(after);
      EXPECT_FALSE(after->handle == shader->handle && after->offset == shader->offset)
          << "the shader's code is still drawn";
      if (fixed) {
        EXPECT_EQ(after->handle, fixed->handle);
        EXPECT_EQ(after->offset, fixed->offset);
      }
      EXPECT_EQ(after->words, fresh);
    }
  }
}

// The way back: a context whose ATI shading is enabled with a shader that
// is not valid draws with fixed function; binding a valid shader then runs
// the shader, and the fixed-function constants written meanwhile (a unit's
// environment colour) do not land in the constants the shader reads.
TEST_F(AtiFragmentLeaveE2E, BindingAValidShaderAgainKeepsItsConstants) {
  qmtest::EglWindow window(32, 0, 0);
  ASSERT_TRUE(window.current());
  const AtiGl gl;
  ASSERT_TRUE(gl.loaded());
  const int first = qmStandinSubmissionCount();
  gl.bind(5);
  gl.begin();
  gl.color1(GL_MOV_ATI, GL_REG_0_ATI, GL_NONE, GL_NONE, GL_CON_1_ATI, GL_NONE, GL_NONE);
  gl.end();
  const GLfloat c1[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  gl.constant(GL_CON_1_ATI, c1);
  gl.enable(GL_FRAGMENT_SHADER_ATI);
  const std::optional<PixelCode> shader = drawnPixelCode(gl, first);
  ASSERT_TRUE(shader);

  gl.bind(9);  // never defined: fixed function
  const std::optional<PixelCode> fixed = drawnPixelCode(gl, first);
  ASSERT_TRUE(fixed);
  EXPECT_FALSE(fixed->handle == shader->handle && fixed->offset == shader->offset);

  gl.bind(5);
  const std::optional<PixelCode> again = drawnPixelCode(gl, first);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->handle, shader->handle);
  EXPECT_EQ(again->offset, shader->offset);
  const GLfloat colour[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  gl.texEnv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
  drawnPixelCode(gl, first);
  float read[4] = {};
  ASSERT_TRUE(gpuPixelConstant(csDecodeAll(first), 1, read));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(read[i], c1[i]) << i;
}

}  // namespace
