// Framebuffer objects through Mesa's loader as GL 3.0, 3.2 core and ES 2
// require: sizes, draw and read buffers, renderable storage formats, and
// depth copies that read the bound read framebuffer.
#include "gl_rules_e2e.h"

namespace {

using namespace qmrules;

// Builds framebuffers through the loader and checks what GL reports about their completeness and
// about copies from them. A test makes a context current, calls load(), then framebuffer(), then
// renderbuffer() for each image; that order matters, because renderbuffer() attaches to whatever
// framebuffer is bound at that moment.
class FramebufferRulesE2E : public RulesTest {
 protected:
  // Called again after each context switch, so the entry points are looked up with the context
  // under test current.
  void load() {
    genFramebuffers = gl<void (*)(GLsizei, GLuint*)>("glGenFramebuffers");
    bindFramebuffer = gl<void (*)(GLenum, GLuint)>("glBindFramebuffer");
    genRenderbuffers = gl<void (*)(GLsizei, GLuint*)>("glGenRenderbuffers");
    bindRenderbuffer = gl<void (*)(GLenum, GLuint)>("glBindRenderbuffer");
    storage = gl<void (*)(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage");
    attach = gl<void (*)(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer");
    status = gl<GLenum (*)(GLenum)>("glCheckFramebufferStatus");
    ASSERT_TRUE(genFramebuffers && bindFramebuffer && genRenderbuffers && bindRenderbuffer && storage &&
                attach && status);
  }
  // A renderbuffer of the format and size attached at the point of the
  // bound framebuffer.
  void renderbuffer(GLenum point, GLenum format, GLsizei size) {
    GLuint rb = 0;
    genRenderbuffers(1, &rb);
    bindRenderbuffer(GL_RENDERBUFFER, rb);
    storage(GL_RENDERBUFFER, format, size, size);
    // The new renderbuffer stays bound on return, so a later storage() call addresses the one made
    // last.
    attach(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, rb);
  }
  GLuint framebuffer() {
    GLuint fb = 0;
    genFramebuffers(1, &fb);
    // Binds for drawing and reading at once, replacing the previous framebuffer on both sides.
    bindFramebuffer(GL_FRAMEBUFFER, fb);
    return fb;
  }

  void (*genFramebuffers)(GLsizei, GLuint*) = nullptr;
  void (*bindFramebuffer)(GLenum, GLuint) = nullptr;
  void (*genRenderbuffers)(GLsizei, GLuint*) = nullptr;
  void (*bindRenderbuffer)(GLenum, GLuint) = nullptr;
  void (*storage)(GLenum, GLenum, GLsizei, GLsizei) = nullptr;
  void (*attach)(GLenum, GLenum, GLenum, GLuint) = nullptr;
  GLenum (*status)(GLenum) = nullptr;
};

TEST_F(FramebufferRulesE2E, SizesIntersectAndDrawAndReadBuffersNeedImages) {
  for (EglApi api : kAll) {
    SCOPED_TRACE(apiName(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    load();
    const bool es = api == EglApi::ES2;
    // Drops any error left from setup, so the assertion below concerns the attachments.
    error();
    framebuffer();
    // Colour is 64 by 64 and depth 32 by 32. Desktop GL accepts this and draws to the common 32 by
    // 32 area; ES 2 reports mismatched dimensions.
    renderbuffer(GL_COLOR_ATTACHMENT0, es ? GL_RGBA4 : GL_RGBA8, 64);
    renderbuffer(GL_DEPTH_ATTACHMENT, es ? GL_DEPTH_COMPONENT16 : GL_DEPTH_COMPONENT24, 32);
    ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
    // ES 2.0 alone still wants one size.
    EXPECT_EQ(status(GL_FRAMEBUFFER),
              GLenum(es ? GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT : GL_FRAMEBUFFER_COMPLETE));
    // Shared-exponent colour can be sampled, never rendered to.
    storage(GL_RENDERBUFFER, GL_RGB9_E5, 8, 8);
    // The refusal leaves the depth renderbuffer's earlier storage in place, which the later
    // complete results rely on.
    EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
    // The remaining checks need glDrawBuffers and glReadBuffer, which ES 2.0 itself does not have.
    if (es) continue;

    auto drawBuffers = gl<void (*)(GLsizei, const GLenum*)>("glDrawBuffers");
    auto readBuffer = gl<void (*)(GLenum)>("glReadBuffer");
    ASSERT_TRUE(drawBuffers && readBuffer);
    const GLenum two[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    // Colour point 1 has no image, so naming it as a draw buffer is what makes the framebuffer
    // incomplete.
    drawBuffers(2, two);
    EXPECT_EQ(status(GL_DRAW_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER));
    // Back to point 0 alone, so the next failure can come only from the read buffer.
    drawBuffers(1, two);
    readBuffer(GL_COLOR_ATTACHMENT2);
    EXPECT_EQ(status(GL_READ_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER));
    readBuffer(GL_COLOR_ATTACHMENT0);
    EXPECT_EQ(status(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // A framebuffer of depth alone asks for no colour buffers.
    framebuffer();
    renderbuffer(GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT24, 16);
    // A new framebuffer draws to and reads from colour point 0, which is empty here. The draw
    // buffer is reported first; both have to be set to GL_NONE before the status turns complete.
    EXPECT_EQ(status(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER));
    const GLenum none = GL_NONE;
    drawBuffers(1, &none);
    readBuffer(GL_NONE);
    EXPECT_EQ(status(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  }
}

// glCopyTexSubImage2D into a depth texture reads depth from the bound read
// framebuffer: its attachment decides, not the window's configuration.
TEST_F(FramebufferRulesE2E, DepthCopiesReadTheReadFramebuffersDepth) {
  for (EglApi api : kDesktop) {
    SCOPED_TRACE(apiName(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    load();
    auto genTextures = gl<void (*)(GLsizei, GLuint*)>("glGenTextures");
    auto bindTexture = gl<void (*)(GLenum, GLuint)>("glBindTexture");
    auto texImage2D = gl<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                  const void*)>("glTexImage2D");
    auto copySub = gl<void (*)(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>(
        "glCopyTexSubImage2D");
    auto drawBuffer = gl<void (*)(GLenum)>("glDrawBuffer");
    auto readBuffer = gl<void (*)(GLenum)>("glReadBuffer");
    ASSERT_TRUE(genTextures && bindTexture && texImage2D && copySub && drawBuffer && readBuffer);
    error();
    GLuint tex = 0;
    genTextures(1, &tex);
    bindTexture(GL_TEXTURE_2D, tex);
    // The null pointer allocates the 4 by 4 depth image without filling it.
    texImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 4, 4, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    ASSERT_EQ(error(), GLenum(GL_NO_ERROR));

    framebuffer();  // colour only
    renderbuffer(GL_COLOR_ATTACHMENT0, GL_RGBA8, 16);
    // Asserted so that the error below cannot stem from an incomplete framebuffer: it is complete
    // and merely has no depth to copy.
    ASSERT_EQ(status(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    copySub(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 4, 4);
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));

    framebuffer();  // depth only
    renderbuffer(GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT24, 16);
    // Without these two calls the depth-only framebuffer would be incomplete and the copy would
    // fail for that reason.
    drawBuffer(GL_NONE);
    readBuffer(GL_NONE);
    ASSERT_EQ(status(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // The same copy now succeeds even with the read buffer at GL_NONE, which governs colour reads
    // and not depth.
    copySub(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 4, 4);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  }
}

}  // namespace
