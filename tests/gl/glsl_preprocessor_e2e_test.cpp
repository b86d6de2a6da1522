// Shader text through Mesa's loader in an ES 2 and a desktop context:
// glCompileShader answers with the status and the standard-error lines the
// preprocessor gives for #version, #extension, #error, unknown directives,
// unterminated conditionals and reserved words, and for what macros and
// #if expressions let the compile see.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "../support/egl_support.h"

namespace {

// Each test hands compileRows a table of shader texts, and each row is compiled as a fresh
// fragment shader in the context its api names. The outcome is judged from the compile status and
// from what the compile writes on the standard error stream.
class GlslPreprocessorE2E : public qmtest::EglTest {
 protected:
  struct Row {
    qmtest::EglApi api;
    const char* source;
    GLint status;
    // It may not be null, because the check reads its first character. An empty string is a demand
    // in itself: nothing at all may be printed.
    const char* message;  // a line the compile prints, or "" for none
  };
  // With whole, the message is all that the compile may print.
  void compileRows(const Row* rows, size_t count, bool whole = false) {
    for (size_t i = 0; i < count; ++i) {
      const Row& row = rows[i];
      SCOPED_TRACE(row.source);
      // A table mixes ES 2 and desktop rows, so the context is switched for each row and the entry
      // points are looked up after that. A failed assertion leaves the helper, so the rows after
      // it are not run.
      ASSERT_NE(makeCurrent(row.api), nullptr);
      auto createShader = proc<GLuint (*)(GLenum)>("glCreateShader");
      auto shaderSource =
          proc<void (*)(GLuint, GLsizei, const GLchar* const*, const GLint*)>("glShaderSource");
      auto compileShader = proc<void (*)(GLuint)>("glCompileShader");
      auto getShaderiv = proc<void (*)(GLuint, GLenum, GLint*)>("glGetShaderiv");
      auto deleteShader = proc<void (*)(GLuint)>("glDeleteShader");
      ASSERT_TRUE(createShader && shaderSource && compileShader && getShaderiv && deleteShader);
      const GLuint shader = createShader(GL_FRAGMENT_SHADER);
      shaderSource(shader, 1, &row.source, nullptr);
      // The capture encloses the compile alone, so text printed by the other calls can neither
      // satisfy a row nor spoil it.
      testing::internal::CaptureStderr();
      compileShader(shader);
      const std::string err = testing::internal::GetCapturedStderr();
      // Neither success nor failure has the value -1, so a query that writes nothing fails every
      // row.
      GLint status = -1;
      getShaderiv(shader, GL_COMPILE_STATUS, &status);
      EXPECT_EQ(status, row.status);
      // By default a message needs only to occur somewhere in the output, which lets a row leave
      // out the position in front or accept further lines behind it.
      if (whole)
        EXPECT_EQ(err, row.message);
      else if (*row.message)
        EXPECT_THAT(err, testing::HasSubstr(row.message));
      else
        EXPECT_EQ(err, "");
      deleteShader(shader);
    }
  }
};

TEST_F(GlslPreprocessorE2E, CompileStatusAndMessages) {
  // The positions are line and column, counted from 1: goto starts at column 19 of its line.
  // #error and #include are reported at column 2, the word after the hash sign. The two
  // GL_ARB_uniform_buffer_object rows differ only in the behaviour asked for: require fails the
  // compile, while enable warns and still gives status 1.
  const Row rows[] = {
      {qmtest::EglApi::ES2, "/* before */\n#version 100\nvoid main() {}\n", 1, ""},
      {qmtest::EglApi::Compat, "// before\n#version 330 core\nvoid main() {}\n", 1, ""},
      {qmtest::EglApi::Compat, "#define A 1\n#version 330\nvoid main() {}\n", 0,
       "GLSL: error: #version must at first line of shader.\n"},
      {qmtest::EglApi::ES2, "#version 320 es\nvoid main() {}\n", 0,
       "GLSL:1:1: error: Miss or wrong GLSL version declaration for OpenGL ES\n"},
      {qmtest::EglApi::Compat, "#version 300 es\nvoid main() {}\n", 0,
       "GLSL:1:1: error: Miss or wrong GLSL version declaration for OpenGL\n"},
      {qmtest::EglApi::Compat, "#ifdef GL_core_profile\nvoid main() {}\n", 0,
       "GLSL:1:1: error: unterminated #ifdef\n"},
      {qmtest::EglApi::ES2, "#error not here\nvoid main() {}\n", 0,
       "GLSL:1:2: error: #error not here\n"},
      {qmtest::EglApi::Compat, "#include \"lib.glsl\"\nvoid main() {}\n", 0,
       "GLSL:1:2: error: invalid preprocessing directive #include\n"},
      {qmtest::EglApi::Compat, "#extension all : enable\nvoid main() {}\n", 0,
       "error: extension 'all' can not have 'require' or 'enable' behavior\n"},
      {qmtest::EglApi::ES2, "#extension GL_ARB_uniform_buffer_object : require\nvoid main() {}\n", 0,
       "error: Unsupported extension or extension behavior\n"},
      {qmtest::EglApi::ES2, "#extension GL_ARB_uniform_buffer_object : enable\nvoid main() {}\n", 1,
       "warning: Unsupported extension or extension behavior\n"},
      {qmtest::EglApi::Compat, "void main() { int goto; }\n", 0,
       "GLSL:1:19: error: Can not use reserved keyword.\n\n"},
  };
  compileRows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(GlslPreprocessorE2E, MacrosAndConditionsDecideWhatTheCompileSees) {
  const Row rows[] = {
      {qmtest::EglApi::ES2, "#define A 1\n#if A == 1 && defined(A)\n#error selected\n#endif\nvoid main() {}\n",
       0, "GLSL:3:2: error: #error selected\n"},
      {qmtest::EglApi::ES2, "#define A 2\n#if A == 1\n#error selected\n#endif\nvoid main() {}\n", 1, ""},
      {qmtest::EglApi::Compat, "#if 1 / 0\n#endif\nvoid main() {}\n", 0,
       "GLSL: error: division by zero in #if\n"},
      {qmtest::EglApi::Compat, "#if 0 && (1 / 0)\n#error no\n#endif\nvoid main() {}\n", 1, ""},
      {qmtest::EglApi::ES2, "#define g(a, b) a\nvoid main() { float x = g(1.0); }\n", 0,
       "error: macro \"g\" requires 2 arguments, but only 1 given\n"},
      {qmtest::EglApi::Compat, "#define A 1\n#define A 2\nvoid main() {}\n", 0,
       "GLSL:2:1: error: \"A\" redefined\nGLSL:1:1: error: this is the location of the previous definition\n"},
      {qmtest::EglApi::Compat, "#if 08\n#endif\nvoid main() {}\n", 0,
       "GLSL:1:5: error: invalid digit \"8\" in octal constant\n"},
      {qmtest::EglApi::ES2, "#define CAT(a, b) a##b\nvoid main() { int i = 1 CAT(+, -) 1; }\n", 0,
       "error: pasting \"+\" and \"-\" does not give a valid preprocessing token\n"},
      {qmtest::EglApi::ES2,
       "#if __VERSION__ != 100\n#error version\n#endif\n#if __FILE__ != 0\n#error file\n#endif\n"
       "#line 5 7\n#if __FILE__ != 7 || __LINE__ != 5\n#error line\n#endif\nvoid main() {}\n",
       1, ""},
      {qmtest::EglApi::Compat, "#version 330\n#if __VERSION__ == 330\n#error is330\n#endif\nvoid main() {}\n",
       0, "#error is330\n"},
  };
  compileRows(rows, sizeof rows / sizeof rows[0]);
}

// A #version after code fails the compile; the rest of the shader is still
// read in the version the compile began with (1.10, ES 1.00): its number,
// its keywords and its built-ins.
TEST_F(GlslPreprocessorE2E, ALateVersionLeavesTheCompileInItsFirstVersion) {
  // This is the whole output expected, so a second message, such as the #error for a changed
  // number or a complaint about gl_FragColor or switch, fails the row.
  static constexpr char kLate[] = "GLSL: error: #version must at first line of shader.\n";
  const Row rows[] = {
      {qmtest::EglApi::Compat,
       "float f;\n#version 330\n#if __VERSION__ != 100\n#error changed\n#endif\nvoid main() {}\n", 0,
       kLate},
      {qmtest::EglApi::ES2,
       "precision mediump float;\n#version 300 es\n#if __VERSION__ != 100\n#error changed\n#endif\n"
       "void main() { gl_FragColor = vec4(0.0); }\n",
       0, kLate},
      {qmtest::EglApi::Compat,
       "float f;\n#version 130\nvoid main() { int switch = 1; gl_FragColor = vec4(switch); }\n", 0,
       kLate},
  };
  // The last argument asks for the exact output; a substring match would let further errors pass
  // unseen.
  compileRows(rows, sizeof rows / sizeof rows[0], true);
}

}  // namespace
