// A sample of the shader corpus through Mesa's loader: each ES shader in an
// ES 2 context, each desktop shader in a compatibility context, every third
// entry of the manifest; glCompileShader gives the entry's status and the
// compile prints the entry's lines.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../../support/egl_support.h"
#include "corpus.h"

namespace {

class GlslCorpusLoader : public qmtest::EglTest {};

GLenum glStage(int32_t createCode) {
  return createCode == kCreateShaderGeometry   ? GL_GEOMETRY_SHADER
         : createCode == kCreateShaderFragment ? GL_FRAGMENT_SHADER
                                               : GL_VERTEX_SHADER;
}

TEST_F(GlslCorpusLoader, SampledShadersGiveTheirStatusAndLines) {
  const std::vector<corpus::Entry> entries = corpus::entries();
  ASSERT_FALSE(entries.empty());
  GLContext* es = makeCurrent(qmtest::EglApi::ES2);
  GLContext* desktop = makeCurrent(qmtest::EglApi::Compat);
  ASSERT_TRUE(es && desktop);
  auto createShader = proc<GLuint (*)(GLenum)>("glCreateShader");
  auto shaderSource = proc<void (*)(GLuint, GLsizei, const GLchar* const*, const GLint*)>("glShaderSource");
  auto compileShader = proc<void (*)(GLuint)>("glCompileShader");
  auto getShaderiv = proc<void (*)(GLuint, GLenum, GLint*)>("glGetShaderiv");
  auto deleteShader = proc<void (*)(GLuint)>("glDeleteShader");
  ASSERT_TRUE(createShader && shaderSource && compileShader && getShaderiv && deleteShader);
  for (size_t i = 0; i < entries.size(); i += 3) {
    const corpus::Entry& e = entries[i];
    if (corpus::pendingReason(e.file)) continue;
    SCOPED_TRACE(e.file);
    ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, made_[e.es ? 0 : 1]));
    const std::string text = corpus::readText(e.file);
    const char* source = text.c_str();
    const GLuint shader = createShader(glStage(e.createCode));
    ASSERT_NE(shader, 0u);
    shaderSource(shader, 1, &source, nullptr);
    testing::internal::CaptureStderr();
    compileShader(shader);
    const std::string err = testing::internal::GetCapturedStderr();
    GLint status = -1;
    getShaderiv(shader, GL_COMPILE_STATUS, &status);
    EXPECT_EQ(status, e.status) << err;
    EXPECT_EQ(corpus::splitLines(err), e.lines) << err;
    deleteShader(shader);
  }
}

}  // namespace
