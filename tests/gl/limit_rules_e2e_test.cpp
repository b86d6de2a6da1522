// Limits and context versions through Mesa's loader: the geometry component
// limits GL 3.2 names, a renderbuffer size both dimensions take (and ES 2's
// viewport meets), and no desktop context above the 3.2 the driver makes.
#include "gl_rules_e2e.h"

namespace {

using namespace qmrules;

class LimitRulesE2E : public RulesTest {};

TEST_F(LimitRulesE2E, GeometryComponentsAndTheRenderbufferSize) {
  for (EglApi api : kAll) {
    SCOPED_TRACE(apiName(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    auto genRenderbuffers = gl<void (*)(GLsizei, GLuint*)>("glGenRenderbuffers");
    auto bindRenderbuffer = gl<void (*)(GLenum, GLuint)>("glBindRenderbuffer");
    auto storage = gl<void (*)(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage");
    auto getIntegerv = gl<void (*)(GLenum, GLint*)>("glGetIntegerv");
    ASSERT_TRUE(genRenderbuffers && bindRenderbuffer && storage && getIntegerv);
    error();
    const bool es = api == EglApi::ES2;
    if (!es) {
      // GL 3.2's minimums: 64 input and 128 output components.
      EXPECT_GE(integer(GL_MAX_GEOMETRY_INPUT_COMPONENTS), 64);
      EXPECT_GE(integer(GL_MAX_GEOMETRY_OUTPUT_COMPONENTS), 128);
      EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    }
    const GLint size = integer(GL_MAX_RENDERBUFFER_SIZE);
    ASSERT_GT(size, 0);
    GLint viewport[2] = {};
    getIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    EXPECT_GE(viewport[0], size);
    EXPECT_GE(viewport[1], size);
    GLuint rb = 0;
    genRenderbuffers(1, &rb);
    bindRenderbuffer(GL_RENDERBUFFER, rb);
    // Both dimensions take the size (a square of it is accepted).
    storage(GL_RENDERBUFFER, GL_RGBA4, size, 1);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    storage(GL_RENDERBUFFER, GL_RGBA4, 1, size);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    storage(GL_RENDERBUFFER, GL_RGBA4, 1, size + 1);
    EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  }
}

TEST_F(LimitRulesE2E, NoDesktopContextAboveThreeTwo) {
  EGLConfig config = qmtest::eglConfigFor(EGL_OPENGL_BIT);
  ASSERT_NE(config, nullptr);
  ASSERT_TRUE(eglBindAPI(EGL_OPENGL_API));
  const struct {
    EGLint major, minor;
    bool made;
  } cases[] = {{3, 2, true}, {3, 3, false}, {4, 0, false}, {3, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, c.major, EGL_CONTEXT_MINOR_VERSION, c.minor,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext ctx = eglCreateContext(dpy_, config, EGL_NO_CONTEXT, attribs);
    if (c.made) {
      EXPECT_NE(ctx, EGL_NO_CONTEXT);
      if (ctx != EGL_NO_CONTEXT) made_.push_back(ctx);
    } else {
      EXPECT_EQ(ctx, EGL_NO_CONTEXT);
      EXPECT_EQ(eglGetError(), EGL_BAD_MATCH);
    }
  }
}

}  // namespace
