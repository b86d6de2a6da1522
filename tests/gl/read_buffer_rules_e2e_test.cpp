// The window's read buffer through Mesa's loader: a window context starts
// reading its back buffer, as GL's initial state says, so glReadPixels works
// without glReadBuffer (and in ES 2, which has no glReadBuffer at all); a
// context made current without a surface keeps GL_NONE.
#include "gl_rules_e2e.h"

namespace {

using namespace qmrules;

class ReadBufferRulesE2E : public RulesTest {};

TEST_F(ReadBufferRulesE2E, AWindowContextReadsItsBackBuffer) {
  for (EglApi api : kAll) {
    SCOPED_TRACE(apiName(api));
    qmtest::EglWindow window(16, 0, 0, api);
    ASSERT_TRUE(window.current());
    auto readPixels = gl<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels");
    ASSERT_TRUE(readPixels);
    error();
    if (api != EglApi::ES2) {
      EXPECT_EQ(integer(GL_READ_BUFFER), GL_BACK);
    }
    EXPECT_EQ(integer(GL_IMPLEMENTATION_COLOR_READ_FORMAT), GL_RGBA);
    EXPECT_EQ(integer(GL_IMPLEMENTATION_COLOR_READ_TYPE), GL_UNSIGNED_BYTE);
    uint8_t pixel[4] = {1, 2, 3, 4};
    readPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  }
}

TEST_F(ReadBufferRulesE2E, ASurfacelessContextReadsNothing) {
  for (EglApi api : kDesktop) {
    SCOPED_TRACE(apiName(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    error();
    EXPECT_EQ(integer(GL_READ_BUFFER), GL_NONE);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  }
}

}  // namespace
