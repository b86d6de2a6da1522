// A fixed-function draw through Mesa's loader uploads the code the back end
// compiled for it: glDrawArrays on a compatibility context of the GBM
// device, then the decoded submission's inline upload into the vertex code
// allocation and the stage code range relocated to that allocation, listed
// word by word against the compile's own words.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "device/hwcontext.h"
#include "direct_compile.h"
#include "egl_support.h"
#include "gl/context.h"
#include "hwlayer/stage_registers.h"
#include "platform/hwdevice.h"
#include "shaderbackend/compiled_shader.h"

namespace {

template <typename Fn>
Fn proc(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

struct Window : qmtest::EglWindow {
  Window() : EglWindow(32, 0, 0) {}
};

class FixedFunctionCodeE2E : public qmtest::EglTest {
 protected:
  void SetUp() override {
    EglTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(drawArrays_ && flush_ && getError_);
    window_ = std::make_unique<Window>();
    ASSERT_TRUE(window_->current());
    GLContext* gc = qmtest::eglCurrentGLContext();
    ASSERT_NE(gc, nullptr);
    hwc_ = __glDeviceHwContext(gc->deviceTable);
    ASSERT_NE(hwc_, nullptr);
  }
  void TearDown() override {
    window_.reset();
    EglTest::TearDown();
  }

  void (*drawArrays_)(GLenum, GLint, GLsizei) = proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  void (*flush_)() = proc<void (*)()>("glFlush");
  GLenum (*getError_)() = proc<GLenum (*)()>("glGetError");
  std::unique_ptr<Window> window_;
  HwContext* hwc_ = nullptr;
};

// The relocated allocation handle of a patch, 0 without one.
uint32_t handleOf(const std::optional<CsPatch>& p) { return p && !p->null() ? p->handle : 0; }

TEST_F(FixedFunctionCodeE2E, TheDrawUploadsTheVertexCodeTheBackEndCompiled) {
  const int first = qmStandinSubmissionCount();
  drawArrays_(GL_TRIANGLES, 0, 3);
  flush_();
  ASSERT_EQ(getError_(), GLenum(GL_NO_ERROR));
  const std::vector<CsPacket> packets = csDecodeAll(first);
  ASSERT_EQ(csFind<CsDraw>(packets).size(), 1u) << csDump(packets);

  // The fixed-function program the draw selected and the variant it drew.
  const HwShader* shader = hwc_->shaderValidation.vertexShader;
  ASSERT_NE(shader, nullptr);
  ASSERT_NE(shader->compileState, nullptr);
  const ScCompiledShader* v = shader->compileState->currentVariant;
  ASSERT_NE(v, nullptr);
  const std::vector<uint32_t> compiled = qmtest::codeDwords(v);
  ASSERT_GE(compiled.size(), 2u);
  ASSERT_EQ(compiled.size() % 2, 0u);
  EXPECT_EQ(v->codePair[0], compiled.size() / 2);
  const uint32_t version = shader->compileState->versionWord;
  EXPECT_EQ(version >> 16, kScProgramVertex);

  // The same tokens compiled straight through the back end give the same
  // words: the code is the back end's, not a stand-in's.
  const ScCompileState* state = shader->compileState;
  ASSERT_TRUE(state->tokenStart && state->tokenEnd > state->tokenStart);
  const std::vector<uint32_t> tokens(state->tokenStart, state->tokenEnd);
  const qmtest::DirectCompile direct = qmtest::compileDirect(&hwc_->compileHost, tokens);
  ASSERT_GE(direct.status, 0);
  EXPECT_EQ(qmtest::listWords(direct.code, version), qmtest::listWords(compiled, version));

  // The vertex stage's code range and, before it, the inline upload into
  // the allocation the range is relocated to.
  const uint32_t rangeHeader =
      hwc_->head.device.stages[kScProgramVertex - kHwProgramTypeFirst].words[17];
  const CsRange* range = nullptr;
  for (const CsRange* r : csFind<CsRange>(packets))
    if (r->header == rangeHeader && handleOf(r->startPatch)) range = r;
  ASSERT_NE(range, nullptr) << csDump(packets);
  const uint32_t handle = handleOf(range->startPatch);
  EXPECT_EQ(handleOf(range->endPatch), handle);
  const Cs2d* upload = nullptr;
  for (const Cs2d* d : csFind<Cs2d>(packets))
    if (d->kind == Cs2dKind::Inline && handleOf(d->destination.patch) == handle && d->pos < range->pos)
      upload = d;
  ASSERT_NE(upload, nullptr) << "no upload into the code range's allocation\n" << csDump(packets);
  ASSERT_GE(upload->data.size(), compiled.size());
  // The range runs from the code's first byte to 255 bytes past its end.
  EXPECT_EQ(range->startPatch->offset, 0u);
  EXPECT_EQ(range->end - range->start, v->codeLength + 255) << std::hex << range->start;

  // The uploaded words list as the compile's, and each is a known row.
  const std::vector<uint32_t> uploaded(upload->data.begin(), upload->data.begin() + compiled.size());
  const std::string listed = qmtest::listWords(uploaded, version);
  EXPECT_EQ(listed, qmtest::listWords(compiled, version));
  EXPECT_EQ(listed.find("Error"), std::string::npos) << listed;
}

}  // namespace
