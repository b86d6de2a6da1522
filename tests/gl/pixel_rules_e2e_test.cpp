// Integer pixel data through Mesa's loader, as GL 3.0 and 3.2 core require:
// glReadPixels and glDrawPixels move integer data only from and to integer
// colour buffers; normalised buffers (the window's among them) refuse it.
#include "gl_rules_e2e.h"

namespace {

using namespace qmrules;

// Walks the same checks over each desktop API: first the window's own buffers, then a framebuffer
// object with one renderbuffer, once normalised and once integer. Each GL call is followed at once
// by error(), so an expectation speaks of that call alone. glDrawPixels is tried just on the
// compatibility API, where it must fail or pass exactly as an integer glReadPixels does.
class PixelRulesE2E : public RulesTest {};

TEST_F(PixelRulesE2E, IntegerDataNeedsAnIntegerColourBuffer) {
  for (EglApi api : kDesktop) {
    SCOPED_TRACE(apiName(api));
    qmtest::EglWindow window(16, 0, 0, api);
    ASSERT_TRUE(window.current());
    auto readPixels = gl<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels");
    auto drawPixels = gl<void (*)(GLsizei, GLsizei, GLenum, GLenum, const void*)>("glDrawPixels");
    auto genFramebuffers = gl<void (*)(GLsizei, GLuint*)>("glGenFramebuffers");
    auto bindFramebuffer = gl<void (*)(GLenum, GLuint)>("glBindFramebuffer");
    auto genRenderbuffers = gl<void (*)(GLsizei, GLuint*)>("glGenRenderbuffers");
    auto bindRenderbuffer = gl<void (*)(GLenum, GLuint)>("glBindRenderbuffer");
    auto storage = gl<void (*)(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage");
    auto attach = gl<void (*)(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer");
    auto status = gl<GLenum (*)(GLenum)>("glCheckFramebufferStatus");
    // drawPixels is not asked for here: the core profile has no glDrawPixels, and it is called
    // under compat alone.
    ASSERT_TRUE(readPixels && genFramebuffers && bindFramebuffer && genRenderbuffers && bindRenderbuffer &&
                storage && attach && status);
    const bool compat = api == EglApi::Compat;
    // Drops an error left by the setup, which the first check would otherwise pick up.
    error();
    uint8_t pixels[16] = {};
    // The window's buffers are normalised.
    readPixels(0, 0, 1, 1, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, pixels);
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    if (compat) {
      drawPixels(1, 1, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, pixels);
      EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    }
    // Each row mirrors the other: RGBA8 refuses GL_RGBA_INTEGER and takes GL_RGBA, RGBA8UI the
    // reverse.
    const struct {
      GLenum internalFormat;
      GLenum integerError, normalisedError;
    } cases[] = {
        {GL_RGBA8, GL_INVALID_OPERATION, GL_NO_ERROR},
        {GL_RGBA8UI, GL_NO_ERROR, GL_INVALID_OPERATION},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.internalFormat);
      GLuint fb = 0, rb = 0;
      genFramebuffers(1, &fb);
      bindFramebuffer(GL_FRAMEBUFFER, fb);
      genRenderbuffers(1, &rb);
      bindRenderbuffer(GL_RENDERBUFFER, rb);
      storage(GL_RENDERBUFFER, c.internalFormat, 4, 4);
      attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
      // An incomplete framebuffer would fail the reads with GL_INVALID_FRAMEBUFFER_OPERATION,
      // hiding the format rule under test.
      ASSERT_EQ(status(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
      readPixels(0, 0, 1, 1, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, pixels);
      EXPECT_EQ(error(), c.integerError);
      readPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
      EXPECT_EQ(error(), c.normalisedError);
      if (compat) {
        drawPixels(1, 1, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, pixels);
        EXPECT_EQ(error(), c.integerError);
      }
      bindFramebuffer(GL_FRAMEBUFFER, 0);
    }
  }
}

}  // namespace
