// GLSL programs through Mesa's loader in a desktop and an ES 2 context: a
// trivial vertex and fragment shader compile, link, become current and
// validate; unlinked programs, bad locations and reserved names are
// refused, and nothing changes the program while transform feedback runs.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include "../support/egl_support.h"
#include "gl/context.h"

namespace {

class GlslProgramsE2E : public qmtest::EglTest {};

TEST_F(GlslProgramsE2E, TrivialProgramRunsAndMisuseIsRefused) {
  for (qmtest::EglApi api : {qmtest::EglApi::Compat, qmtest::EglApi::ES2}) {
    SCOPED_TRACE(api == qmtest::EglApi::Compat ? "desktop" : "ES 2");
    GLContext* gc = makeCurrent(api);
    ASSERT_NE(gc, nullptr);
    auto getError = proc<GLenum (*)()>("glGetError");
    auto createShader = proc<GLuint (*)(GLenum)>("glCreateShader");
    auto shaderSource =
        proc<void (*)(GLuint, GLsizei, const GLchar* const*, const GLint*)>("glShaderSource");
    auto compileShader = proc<void (*)(GLuint)>("glCompileShader");
    auto getShaderiv = proc<void (*)(GLuint, GLenum, GLint*)>("glGetShaderiv");
    auto createProgram = proc<GLuint (*)()>("glCreateProgram");
    auto attachShader = proc<void (*)(GLuint, GLuint)>("glAttachShader");
    auto linkProgram = proc<void (*)(GLuint)>("glLinkProgram");
    auto useProgram = proc<void (*)(GLuint)>("glUseProgram");
    auto validateProgram = proc<void (*)(GLuint)>("glValidateProgram");
    auto getProgramiv = proc<void (*)(GLuint, GLenum, GLint*)>("glGetProgramiv");
    auto getIntegerv = proc<void (*)(GLenum, GLint*)>("glGetIntegerv");
    auto uniformLocation = proc<GLint (*)(GLuint, const GLchar*)>("glGetUniformLocation");
    auto attribLocation = proc<GLint (*)(GLuint, const GLchar*)>("glGetAttribLocation");
    auto bindAttribLocation = proc<void (*)(GLuint, GLuint, const GLchar*)>("glBindAttribLocation");
    auto vertexAttribiv = proc<void (*)(GLuint, GLenum, GLint*)>("glGetVertexAttribiv");
    auto beginFeedback = proc<void (*)(GLenum)>("glBeginTransformFeedback");
    auto deleteProgram = proc<void (*)(GLuint)>("glDeleteProgram");
    ASSERT_TRUE(getError && createShader && shaderSource && compileShader && getShaderiv &&
                createProgram && attachShader && linkProgram && useProgram && validateProgram &&
                getProgramiv && getIntegerv && uniformLocation && attribLocation &&
                bindAttribLocation && vertexAttribiv && beginFeedback && deleteProgram);
    getError();

    const char* source = "void main() {}";
    const GLuint program = createProgram();
    for (GLenum type : {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER}) {
      const GLuint shader = createShader(type);
      shaderSource(shader, 1, &source, nullptr);
      compileShader(shader);
      GLint compiled = 0;
      getShaderiv(shader, GL_COMPILE_STATUS, &compiled);
      EXPECT_EQ(compiled, 1);
      attachShader(program, shader);
    }
    linkProgram(program);
    GLint value = 0;
    getProgramiv(program, GL_LINK_STATUS, &value);
    ASSERT_EQ(value, 1);
    useProgram(program);
    getIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, GLint(program));
    validateProgram(program);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));

    // Locations of names the program does not have, reserved names and bad
    // indices.
    EXPECT_EQ(uniformLocation(program, "nothing"), -1);
    EXPECT_EQ(uniformLocation(program, "gl_ModelViewMatrix"), -1);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(attribLocation(program, "gl_Vertex"), -1);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
    bindAttribLocation(program, 16, "a");
    EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
    vertexAttribiv(16, GL_VERTEX_ATTRIB_ARRAY_SIZE, &value);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));

    // An unlinked program is refused and the linked one stays current.
    const GLuint unlinked = createProgram();
    useProgram(unlinked);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(uniformLocation(unlinked, "a"), -1);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
    getIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, GLint(program));

    // A program without feedback varyings cannot start feedback; while
    // feedback runs the current program can be neither replaced nor
    // relinked.
    beginFeedback(GL_POINTS);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
    gc->draw.transformFeedbackActive = 1;
    linkProgram(unlinked);
    useProgram(unlinked);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
    linkProgram(program);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
    gc->draw.transformFeedbackActive = 0;

    useProgram(0);
    getIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, 0);
    deleteProgram(program);
    deleteProgram(unlinked);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  }
}

}  // namespace
