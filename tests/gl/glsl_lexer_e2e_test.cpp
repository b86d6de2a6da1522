// Shader text through Mesa's loader: the lexer interface's messages reach
// glCompileShader, stray characters and bad suffixes fail the compile, a
// decimal constant above the int range only warns, and the optimize pragma
// reaches its handler with its option strings.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "../support/egl_support.h"

namespace {

class GlslLexerE2E : public qmtest::EglTest {};

TEST_F(GlslLexerE2E, StrayCharactersSuffixesAndLargeConstants) {
  struct Row {
    const char* source;
    GLint status;
    const char* message;
  };
  const Row rows[] = {
      {"void main() { int a = 1 @ 2; }\n", 0, "error: stray '@' in program\n"},
      {"void main() { float f = 1.0q; }\n", 0, "error: unsupported non-standard suffix on floating constant\n"},
      {"void main() { int a = '; }\n", 0, "error: missing terminating ' character\n"},
      {"void main() { int a = 3000000000; }\n", 1, "warning: this decimal constant is unsigned only in ISO C90\n"},
      // The optimize pragma reaches its handler; other pragmas pass silently.
      {"#pragma SL optimize(on)\nvoid main() {}\n", 1,
       "warning: '#pragma SL optimize' is not a string or number\n"},
      {"#pragma SL optimize(\"O2\")\n#pragma debug(on)\nvoid main() {}\n", 1, ""},
      // A rejected option piece only warns; the largest number has room for its text.
      {"#pragma SL optimize(\"unroll-loops,-g\")\nvoid main() {}\n", 1,
       "warning: Bad option -g to pragma attribute\n"},
      {"#pragma SL optimize(9223372036854775807)\nvoid main() {}\n", 1,
       "warning: integer constant is too large for 'long' type\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    ASSERT_NE(makeCurrent(qmtest::EglApi::Compat), nullptr);
    auto createShader = proc<GLuint (*)(GLenum)>("glCreateShader");
    auto shaderSource = proc<void (*)(GLuint, GLsizei, const GLchar* const*, const GLint*)>("glShaderSource");
    auto compileShader = proc<void (*)(GLuint)>("glCompileShader");
    auto getShaderiv = proc<void (*)(GLuint, GLenum, GLint*)>("glGetShaderiv");
    auto deleteShader = proc<void (*)(GLuint)>("glDeleteShader");
    ASSERT_TRUE(createShader && shaderSource && compileShader && getShaderiv && deleteShader);
    const GLuint shader = createShader(GL_FRAGMENT_SHADER);
    shaderSource(shader, 1, &row.source, nullptr);
    testing::internal::CaptureStderr();
    compileShader(shader);
    const std::string err = testing::internal::GetCapturedStderr();
    GLint status = -1;
    getShaderiv(shader, GL_COMPILE_STATUS, &status);
    EXPECT_EQ(status, row.status);
    if (*row.message)
      EXPECT_THAT(err, testing::HasSubstr(row.message));
    else
      EXPECT_EQ(err, "");
    deleteShader(shader);
  }
}

}  // namespace
