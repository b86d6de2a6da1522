// glRenderMode, feedback and selection through Mesa's EGL on the GBM device.
// The depths of hits come in the way the software rasteriser gives them.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "gl/context.h"
#include "egl_support.h"
#include "gl/feedback.h"

namespace {

// The three render modes are driven through glRenderMode, whose return value reports what the mode
// being left has written, or -1 when the buffer was too small. Nothing is drawn: the tests pass
// depths to __glSelectUpdateDepth and then inspect the application's buffer. Those buffers are
// locals of the tests, so each test goes back to GL_RENDER before its buffer goes out of scope.
class Feedback : public qmtest::EglTest {
 protected:
  void SetUp() override {
    qmtest::EglTest::SetUp();
    gc_ = makeCurrent(qmtest::EglApi::Compat);
    ASSERT_NE(gc_, nullptr);
  }
  GLContext* gc_ = nullptr;
  // These initialisers run when the fixture is constructed, so the entry points are looked up
  // before SetUp makes its context current.
  GLenum (*getError)() = proc<GLenum (*)()>("glGetError");
  GLint (*renderMode)(GLenum) = proc<GLint (*)(GLenum)>("glRenderMode");
  void (*selectBuffer)(GLsizei, GLuint*) = proc<void (*)(GLsizei, GLuint*)>("glSelectBuffer");
  void (*feedbackBuffer)(GLsizei, GLenum, GLfloat*) =
      proc<void (*)(GLsizei, GLenum, GLfloat*)>("glFeedbackBuffer");
  void (*pushName)(GLuint) = proc<void (*)(GLuint)>("glPushName");
  void (*popName)() = proc<void (*)()>("glPopName");
  void (*loadName)(GLuint) = proc<void (*)(GLuint)>("glLoadName");
  void (*initNames)() = proc<void (*)()>("glInitNames");
  void (*passThrough)(GLfloat) = proc<void (*)(GLfloat)>("glPassThrough");
};

TEST_F(Feedback, SelectionWritesHitRecordsOnNameChanges) {
  GLuint buf[16] = {};
  selectBuffer(16, buf);
  // Leaving GL_RENDER has nothing to report, so the answer is 0.
  EXPECT_EQ(renderMode(GL_SELECT), 0);
  EXPECT_EQ(gc_->renderMode, GLenum(GL_SELECT));
  initNames();
  pushName(7);
  pushName(9);
  // Two depths under the same names make one hit, which keeps the smallest and the largest.
  __glSelectUpdateDepth(gc_, 0.5f);
  __glSelectUpdateDepth(gc_, 0.25f);
  loadName(11);  // writes the pending hit first
  // A record is the number of names, the minimum depth, the maximum depth, then the names from the
  // bottom of the stack up. Two names take 3 + 2 = 5 words, so the next record starts at buf[5].
  EXPECT_EQ(buf[0], 2u);
  EXPECT_EQ(buf[1], 1073741824u);  // 0.25 * 4294967295 + 0.5
  EXPECT_EQ(buf[2], 2147483648u);  // 0.5
  EXPECT_EQ(buf[3], 7u);
  EXPECT_EQ(buf[4], 9u);
  // loadName replaced the top name, so this hit belongs to the names 7 and 11.
  __glSelectUpdateDepth(gc_, 1.0f);
  EXPECT_EQ(renderMode(GL_SELECT), 2);  // same mode: the pending hit is written, counting goes on
  EXPECT_EQ(buf[5], 2u);
  // Depth 1 must give the largest 32-bit value. Single precision would round 4294967295 up to
  // 4294967296, which no longer fits.
  EXPECT_EQ(buf[7], 4294967295u);
  EXPECT_EQ(buf[9], 11u);
  // Still 2: the call that asked for the same mode did not restart the count, and no hit was
  // pending.
  EXPECT_EQ(renderMode(GL_RENDER), 2);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

TEST_F(Feedback, ASelectionBufferTooSmallOverflows) {
  GLuint buf[4] = {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA};
  // The buffer is declared one word shorter than the array, so the last word shows any write past
  // the end. The record needs five words, and only its first three fit.
  selectBuffer(3, buf);
  renderMode(GL_SELECT);
  pushName(1);
  pushName(2);
  __glSelectUpdateDepth(gc_, 0.5f);
  EXPECT_EQ(renderMode(GL_RENDER), -1);
  EXPECT_EQ(buf[0], 2u);
  EXPECT_EQ(buf[2], 2147483648u);
  EXPECT_EQ(buf[3], 0xAAAAAAAAu);  // nothing past the buffer
}

TEST_F(Feedback, NameStackErrorsOnlyInSelectionMode) {
  loadName(1);  // GL_RENDER: nothing, no error
  popName();
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  GLuint buf[8];
  selectBuffer(8, buf);
  renderMode(GL_SELECT);
  // Both calls find an empty stack: loadName has no top name to replace and popName nothing to
  // remove.
  loadName(1);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  popName();
  EXPECT_EQ(getError(), GLenum(GL_STACK_UNDERFLOW));
  // Filling the stack exactly to its limit is allowed; only the next push overflows.
  for (int i = 0; i < gc_->limits.maxNameStackDepth; ++i) pushName(GLuint(i));
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  pushName(99);
  EXPECT_EQ(getError(), GLenum(GL_STACK_OVERFLOW));
  EXPECT_EQ(renderMode(GL_RENDER), -1);
}

TEST_F(Feedback, FeedbackBufferAndPassThrough) {
  EXPECT_EQ(renderMode(GL_FEEDBACK), 0);  // no buffer yet
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  GLfloat buf[3] = {};
  // Accepted, which also shows that the failed switch above left the context out of feedback mode.
  feedbackBuffer(3, GL_3D, buf);
  ASSERT_EQ(getError(), GLenum(GL_NO_ERROR));
  renderMode(GL_FEEDBACK);
  passThrough(3.0f);
  // 1792 is GL_PASS_THROUGH_TOKEN (0x0700). A pass-through writes two floats, the token and then
  // the value.
  EXPECT_EQ(buf[0], 1792.0f);
  EXPECT_EQ(buf[1], 3.0f);
  feedbackBuffer(3, GL_3D, buf);  // not while in feedback mode
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  // Asking for the same mode reports the two floats so far without rewinding: the next token lands
  // in buf[2].
  EXPECT_EQ(renderMode(GL_FEEDBACK), 2);
  passThrough(4.0f);  // the second float does not fit
  EXPECT_EQ(renderMode(GL_RENDER), -1);
  EXPECT_EQ(buf[2], 1792.0f);

  struct Case {
    GLsizei size;
    GLenum type;
    GLenum error;
  };
  // The first type lies just past the last valid one, and the second row has a negative size with
  // a valid type.
  for (const Case& c : {Case{4, GL_4D_COLOR_TEXTURE + 1, GL_INVALID_ENUM}, Case{-1, GL_2D, GL_INVALID_VALUE}}) {
    feedbackBuffer(c.size, c.type, buf);
    EXPECT_EQ(getError(), c.error);
  }
  EXPECT_EQ(renderMode(0x1234), 0);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  selectBuffer(-1, nullptr);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  gc_->beginEndState = kGLInsideBeginEnd;
  // The mode is valid, so the 0 and the error come from the Begin/End state alone.
  EXPECT_EQ(renderMode(GL_RENDER), 0);
  gc_->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
}

}  // namespace
