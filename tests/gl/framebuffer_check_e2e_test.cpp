// glCheckFramebufferStatus and glBlitFramebuffer's argument errors through
// Mesa's loader, in a desktop and an ES context.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include "../support/egl_support.h"
#include "gl/context.h"

namespace {

// Checks the errors an application sees by fetching each entry point by name and calling it on a
// current context, once per API. The default framebuffer stays bound, so the statuses and blit
// results all concern the window system's surface.
class FramebufferCheckE2E : public qmtest::EglTest {};

TEST_F(FramebufferCheckE2E, DefaultFramebufferStatusAndBlitMaskErrors) {
  for (qmtest::EglApi api : {qmtest::EglApi::Compat, qmtest::EglApi::ES2}) {
    SCOPED_TRACE(api == qmtest::EglApi::Compat ? "desktop" : "ES");
    ASSERT_NE(makeCurrent(api), nullptr);
    auto getError = proc<GLenum (*)()>("glGetError");
    auto status = proc<GLenum (*)(GLenum)>("glCheckFramebufferStatus");
    auto blit = proc<void (*)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                              GLenum)>("glBlitFramebuffer");
    ASSERT_TRUE(getError && status && blit);
    // Reading the error also clears it, so anything left from making the context current is
    // dropped and later reads report just the calls under test.
    getError();
    EXPECT_EQ(status(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(status(GL_READ_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(status(GL_TEXTURE_2D), 0u);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
    blit(0, 0, 4, 4, 0, 0, 4, 4, 0x8000, GL_NEAREST);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
    blit(0, 0, 4, 4, 0, 0, 4, 4, GL_DEPTH_BUFFER_BIT, GL_LINEAR);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
    // A valid mask with nearest filtering passes even though source and destination are the same
    // rectangle.
    blit(0, 0, 4, 4, 0, 0, 4, 4, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  }
}

}  // namespace
