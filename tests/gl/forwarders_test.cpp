// The generated exec forwarders: each runs the body of the context's API,
// nothing for an API the command does not have or an unknown API kind, and
// nothing without a current context.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include "../driver/context_test_support.h"
#include "gl_gen/entries.h"
#include "gl/context.h"

namespace {

// The __glexec_ functions are called directly and find their context as the current one, so the
// tests steer them by changing apiKind or by making no context current. Whether a body ran is read
// from the context's state. apiKind is put back to the desktop value before the context is
// destroyed.
class ExecForwarderTest : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    gc = createCurrent();
    ASSERT_NE(gc, nullptr);
  }
  void TearDown() override {
    // A test may have left no context current, so gc is made current again before it is destroyed.
    qmctx::setCurrent(gc);
    __glDestroyContext(gc);
    ContextEnv::TearDown();
  }
  GLContext* gc = nullptr;
};

// Per API kind (desktop, ES 1, ES 2, unknown): whether the command acts.
struct Case {
  const char* name;
  void (*call)();
  // Tells from a stored value whether the body ran, so each call must set something other than the
  // default.
  bool (*took)(const GLContext*);
  bool acts[4];
};

const Case kCases[] = {
    {"DepthFunc", [] { __glexec_DepthFunc(GL_GREATER); },
     [](const GLContext* gc) { return gc->state.depth.depthFunc == GL_GREATER; },
     {true, true, true, false}},
    {"AlphaFunc", [] { __glexec_AlphaFunc(GL_GREATER, 0.5f); },
     [](const GLContext* gc) { return gc->state.colorBuffer.alphaFunc == GL_GREATER; },
     {true, true, false, false}},
    {"BlendColor", [] { __glexec_BlendColor(0.25f, 0.5f, 0.75f, 1.0f); },
     [](const GLContext* gc) { return gc->state.colorBuffer.blendColor[0] == 0.25f; },
     {true, false, true, false}},
};

TEST_F(ExecForwarderTest, EachApiKindRunsItsOwnBodyOrNothing) {
  // Same order as Case::acts; 7 stands for a kind that does not exist.
  const uint32_t kinds[4] = {kGLApiDesktop, kGLApiES1, kGLApiES2, 7};
  for (const Case& c : kCases) {
    for (int k = 0; k < 4; ++k) {
      // A fresh context for every kind, so a value stored in an earlier round cannot pass for this
      // one's. gc always names the latest, which TearDown destroys.
      __glDestroyContext(gc);
      gc = createCurrent();
      ASSERT_NE(gc, nullptr);
      gc->apiKind = kinds[k];
      c.call();
      gc->apiKind = kGLApiDesktop;
      EXPECT_EQ(c.took(gc), c.acts[k]) << c.name << " with API kind " << kinds[k];
    }
  }
}

TEST_F(ExecForwarderTest, ValueForwardersAnswerZeroForAnUnknownApiKind) {
  // Enabled first, so the GL_FALSE below must come from the forwarder and not from the state.
  __glexec_Enable(GL_DEPTH_TEST);
  EXPECT_EQ(__glexec_IsEnabled(GL_DEPTH_TEST), GLboolean(GL_TRUE));
  gc->apiKind = 7;
  EXPECT_EQ(__glexec_IsEnabled(GL_DEPTH_TEST), GLboolean(GL_FALSE));
  gc->apiKind = kGLApiDesktop;
}

TEST_F(ExecForwarderTest, WithoutACurrentContextNothingRuns) {
  qmctx::setCurrent(nullptr);
  // With no context there is no state to inspect: the void calls need only return, and the value
  // calls answer zero.
  __glexec_DepthFunc(GL_GREATER);
  __glexec_StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  EXPECT_EQ(__glexec_IsEnabled(GL_DEPTH_TEST), GLboolean(GL_FALSE));
  EXPECT_EQ(__glexec_GetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
