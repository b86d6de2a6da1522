// Shaders of every accepted version and stage through Mesa's loader, with
// the built-in functions and variables of their version, stage and
// #extension directives declared: each compiles and prints nothing.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <string>

#include "../support/egl_support.h"

namespace {

// Feeds short GLSL sources to the driver on a live context and demands that they compile with an
// empty info log. Both tests walk a table of cases, pass stage and text to compile(), and hand the
// status and log to expectCompiled(). compile() works on whichever context is current, so a test
// must make one current first: the desktop test uses a single compatibility context for its whole
// table, the ES test one context per API. Nothing is linked or drawn, so a shader needs no partner
// stage.
class GlslBuiltinsE2E : public qmtest::EglTest {
 protected:
  // A context of the API current without surfaces.
  GLContext* makeFresh(qmtest::EglApi api) { return makeCurrent(api); }
  // Compiles one shader in the current context: its status and info log.
  bool compile(GLenum stage, const char* text, std::string* log) {
    // The entry points are looked up on every call rather than kept, so none outlives a change of
    // context between two cases. If one is missing the method returns false and leaves the log as
    // the caller passed it, so the status check is the one that fails.
    auto createShader = proc<GLuint (*)(GLenum)>("glCreateShader");
    auto shaderSource = proc<void (*)(GLuint, GLsizei, const GLchar* const*, const GLint*)>("glShaderSource");
    auto compileShader = proc<void (*)(GLuint)>("glCompileShader");
    auto getShaderiv = proc<void (*)(GLuint, GLenum, GLint*)>("glGetShaderiv");
    auto getShaderInfoLog = proc<void (*)(GLuint, GLsizei, GLsizei*, GLchar*)>("glGetShaderInfoLog");
    auto deleteShader = proc<void (*)(GLuint)>("glDeleteShader");
    if (!createShader || !shaderSource || !compileShader || !getShaderiv || !getShaderInfoLog || !deleteShader)
      return false;
    const GLuint shader = createShader(stage);
    if (!shader) return false;
    // A count of 1 with null lengths tells the GL to read one string up to its terminator.
    shaderSource(shader, 1, &text, nullptr);
    compileShader(shader);
    GLint status = 0;
    getShaderiv(shader, GL_COMPILE_STATUS, &status);
    // A longer log is cut to 2047 characters and a terminator, which still leaves it non-empty for
    // the check that follows.
    char buffer[2048] = {};
    GLsizei length = 0;
    getShaderInfoLog(shader, sizeof buffer, &length, buffer);
    *log = std::string(buffer, length > 0 ? size_t(length) : 0);
    deleteShader(shader);
    return status == GL_TRUE;
  }
};

struct ShaderCase {
  GLenum stage;
  const char* text;
  bool texture = false;  // calls a texture built-in
};

// Every case compiles quietly.
void expectCompiled(const ShaderCase& c, bool compiled, const std::string& log) {
  // EXPECT rather than ASSERT, so one failing case does not hide the results of the cases after
  // it.
  EXPECT_TRUE(compiled) << c.text << "\n" << log;
  // A shader that compiles but earns a warning fails here, because any text in the log counts.
  EXPECT_EQ(log, "") << c.text;
}

TEST_F(GlslBuiltinsE2E, DesktopVersionsAndStagesCompileWithTheirBuiltins) {
  ASSERT_NE(makeCurrent(qmtest::EglApi::Compat), nullptr);
  // The first case has no #version line and so is taken as 1.10, where ftransform() is a built-in.
  // Two later cases stay at 1.20 and reach newer names through #extension; one of them repeats its
  // directive, which must be accepted without complaint.
  const ShaderCase cases[] = {
      {GL_VERTEX_SHADER, "void main() { gl_Position = ftransform(); }"},
      {GL_VERTEX_SHADER, "#version 110\nvoid main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }"},
      {GL_FRAGMENT_SHADER, "#version 110\nuniform sampler2D s;\nvoid main() { gl_FragColor = texture2D(s, gl_TexCoord[0].xy); }", true},
      {GL_VERTEX_SHADER, "#version 120\n#extension GL_EXT_gpu_shader4 : enable\n#extension GL_EXT_gpu_shader4 : enable\n"
                         "void main() { gl_Position = vec4(float(gl_VertexID)); }"},
      {GL_FRAGMENT_SHADER, "#version 120\n#extension GL_EXT_gpu_shader4 : enable\nuniform sampler2D s;\n"
                           "void main() { gl_FragColor = texelFetch2D(s, ivec2(0), 0); }", true},
      {GL_VERTEX_SHADER, "#version 120\n#extension GL_ARB_draw_instanced : enable\n"
                         "void main() { gl_Position = vec4(float(gl_InstanceIDARB)); }"},
      {GL_VERTEX_SHADER, "#version 130\nuniform sampler2D s;\nvoid main() { gl_Position = texture(s, vec2(0.5)); }", true},
      {GL_FRAGMENT_SHADER, "#version 130\nuniform sampler2D s;\nvoid main() { gl_FragColor = texture(s, vec2(0.5), 1.0) + dFdx(vec4(1.0)); }", true},
      {GL_VERTEX_SHADER, "#version 140\nvoid main() { gl_Position = vec4(float(gl_InstanceID + gl_MaxCombinedTextureImageUnits)); }"},
      {GL_FRAGMENT_SHADER, "#version 140\nvoid main() { gl_FragData[0] = vec4(sin(1.0)); }"},
      {GL_VERTEX_SHADER, "#version 150\nvoid main() { gl_Position = vec4(float(gl_MaxTextureUnits)); }"},
      {GL_GEOMETRY_SHADER, "#version 150\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
                           "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); EndPrimitive(); }"},
      {GL_GEOMETRY_SHADER, "#version 120\n#extension GL_EXT_geometry_shader4 : enable\n"
                           "void main() { gl_Position = gl_PositionIn[0]; EmitVertex(); }"},
      {GL_FRAGMENT_SHADER, "#version 150\nvoid main() { gl_FragColor = gl_FragCoord; }"},
  };
  for (const ShaderCase& c : cases) {
    std::string log;
    const bool compiled = compile(c.stage, c.text, &log);
    expectCompiled(c, compiled, log);
  }
}

TEST_F(GlslBuiltinsE2E, EsVersionsAndStagesCompileWithTheirBuiltins) {
  // The vertex case has no #version and the fragment case says 100; an ES context reads both as
  // GLSL ES 1.00.
  const ShaderCase es2[] = {
      {GL_VERTEX_SHADER, "attribute vec4 p;\nvoid main() { gl_Position = p; gl_PointSize = 1.0; }"},
      {GL_FRAGMENT_SHADER, "#version 100\nprecision mediump float;\nuniform sampler2D s;\n"
                           "void main() { gl_FragData[0] = texture2D(s, gl_PointCoord) + gl_FragCoord; }", true},
  };
  const ShaderCase es3[] = {
      {GL_VERTEX_SHADER, "#version 300 es\nvoid main() { gl_Position = vec4(float(gl_VertexID + gl_MinProgramTexelOffset)); }"},
      {GL_FRAGMENT_SHADER, "#version 300 es\nprecision mediump float;\nout vec4 c;\n"
                           "void main() { c = vec4(dFdx(gl_FragCoord.x)); }"},
  };
  // Ties each API to the shaders written in its language. The pointer drops the array length, so
  // both arrays must hold exactly the two cases that the inner loop counts to.
  const struct {
    qmtest::EglApi api;
    const ShaderCase* shaders;
  } apis[] = {{qmtest::EglApi::ES2, es2}, {qmtest::EglApi::ES3, es3}};
  for (const auto& a : apis) {
    // Has to come before the shaders of this row, since they would otherwise go to the previous
    // API's context. A failure ends the test, as no later compile would mean anything.
    ASSERT_NE(makeFresh(a.api), nullptr);
    for (int i = 0; i < 2; ++i) {
      std::string log;
      const bool compiled = compile(a.shaders[i].stage, a.shaders[i].text, &log);
      expectCompiled(a.shaders[i], compiled, log);
    }
  }
}

}  // namespace
