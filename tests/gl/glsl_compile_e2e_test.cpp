// GLSL compiles through Mesa's loader in ES 2, compatibility and core 3.2
// contexts: valid shaders of each API compile and print nothing, and
// invalid ones fail with their message on the standard error stream.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "../support/egl_support.h"

namespace {

// Compiles GLSL shaders through a live GL context and checks two results for each: the compile
// status and the text printed on the standard error stream. The expectations sit in tables of
// rows, and each test loops over one table. For every row it makes a context of the row's API
// current, passes the stage and text to compile(), then compares the returned Result with the row.
// The context has to come first, because compile() creates its shader in whichever one is current.
class GlslCompileE2E : public qmtest::EglTest {
 protected:
  struct Result {
    // Stays -1 when the compile is never reached. That equals neither the 0 nor the 1 used in the
    // tables, so a row expecting failure can't pass just because an entry point or shader object
    // was missing.
    GLint status = -1;
    std::string err;
  };
  // Compiles one shader in the current context: its status and what the
  // compile printed on the standard error stream.
  Result compile(GLenum stage, const char* text) {
    Result r;
    // The lookups are by string, so the compiler can't check the pointer types given here; each
    // must match the GL signature of the function it names.
    auto createShader = proc<GLuint (*)(GLenum)>("glCreateShader");
    auto shaderSource = proc<void (*)(GLuint, GLsizei, const GLchar* const*, const GLint*)>("glShaderSource");
    auto compileShader = proc<void (*)(GLuint)>("glCompileShader");
    auto getShaderiv = proc<void (*)(GLuint, GLenum, GLint*)>("glGetShaderiv");
    auto deleteShader = proc<void (*)(GLuint)>("glDeleteShader");
    // Both early returns come before the capture starts, so none is left open for the next row.
    if (!createShader || !shaderSource || !compileShader || !getShaderiv || !deleteShader) return r;
    const GLuint shader = createShader(stage);
    if (!shader) return r;
    // A null length array tells GL that the string is null-terminated; text itself serves as the
    // one-element array of strings.
    shaderSource(shader, 1, &text, nullptr);
    // The capture encloses only the compile call, which keeps output from the lookups and from
    // shader creation out of err. googletest allows one stderr capture at a time, so each must be
    // ended before the next begins.
    testing::internal::CaptureStderr();
    compileShader(shader);
    r.err = testing::internal::GetCapturedStderr();
    // The status has to be read before the delete, after which the shader name is no longer valid
    // to query.
    getShaderiv(shader, GL_COMPILE_STATUS, &r.status);
    deleteShader(shader);
    return r;
  }
};

// One case: the context to compile in, the shader, and the outcome expected of it.
struct Row {
  qmtest::EglApi api;
  GLenum stage;
  const char* text;
  // Compared with GL_COMPILE_STATUS: 1 for a shader that compiles, 0 for one that is rejected.
  GLint status;
  const char* message;  // a line the compile prints (valid shaders print nothing)
  bool texture = false;  // calls a texture built-in
};

// Valid shaders: compiled, nothing printed.
const Row kValid[] = {
    {qmtest::EglApi::ES2, GL_VERTEX_SHADER,
     "attribute vec4 p;\nuniform mat4 m;\nvarying vec2 uv;\n"
     "void main() { uv = p.xy; gl_Position = m * p; }\n",
     1, ""},
    {qmtest::EglApi::ES2, GL_FRAGMENT_SHADER,
     "precision mediump float;\nuniform sampler2D t;\nuniform int n;\nvarying vec2 uv;\n"
     "void main() { vec4 c = texture2D(t, uv) * float(n); if (c.a < 0.5) discard; gl_FragColor = c.bgra; }\n",
     1, "", true},
    {qmtest::EglApi::Compat, GL_VERTEX_SHADER,
     "void main() { gl_FrontColor = gl_LightSource[0].diffuse * gl_FrontMaterial.diffuse;\n"
     "  gl_Position = ftransform(); }\n",
     1, ""},
    {qmtest::EglApi::Compat, GL_FRAGMENT_SHADER,
     "uniform sampler2D t;\nfloat f(float x) { return x * 2; }\n"
     "void main() { float s = f(1.0) + 1; gl_FragColor = texture2D(t, gl_TexCoord[0].st) * s; }\n",
     1, "", true},
    {qmtest::EglApi::Core32, GL_VERTEX_SHADER,
     "#version 150 core\nin vec4 p;\nlayout(std140) uniform B { mat4 m; };\nout vec4 c;\n"
     "void main() { c = p; gl_Position = m * p; }\n",
     1, ""},
    {qmtest::EglApi::Core32, GL_GEOMETRY_SHADER,
     "#version 150 core\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
     "void main() { for (int i = 0; i < 3; i++) { gl_Position = gl_in[i].gl_Position; EmitVertex(); }\n"
     "  EndPrimitive(); }\n",
     1, ""},
    {qmtest::EglApi::Core32, GL_FRAGMENT_SHADER,
     "#version 150 core\nin vec4 c;\nout vec4 colour;\nvoid main() { colour = c; }\n", 1, ""},
};

// Invalid shaders: failed, with the message.
const Row kInvalid[] = {
    {qmtest::EglApi::ES2, GL_FRAGMENT_SHADER,
     "precision mediump float;\nvoid main() { float f = 1; gl_FragColor = vec4(f); }\n", 0,
     "error: ES do not support type conversion\n"},
    {qmtest::EglApi::ES2, GL_FRAGMENT_SHADER,
     "precision mediump float;\nvoid main() { vec3 v = vec3(1.0, 2.0); gl_FragColor = vec4(v, 1.0); }\n", 0,
     "error: insufficient data to construct vector.\n"},
    {qmtest::EglApi::Compat, GL_VERTEX_SHADER,
     "void main() { vec4 v = vec4(0.0); v.xx = vec2(1.0); gl_Position = v; }\n", 0,
     "error: Vector ref swizzle can't be duplicate when be lvalue\n"},
    {qmtest::EglApi::ES2, GL_FRAGMENT_SHADER,
     "precision mediump float;\nattribute vec4 a;\nvoid main() { gl_FragColor = a; }\n", 0,
     "error: attribute could only declare at vs global scope.\n"},
    {qmtest::EglApi::Compat, GL_VERTEX_SHADER, "void main() { gl_Position = vec4(0.0); discard; }\n", 0,
     "error: discard could not used in vs.\n"},
    {qmtest::EglApi::Core32, GL_FRAGMENT_SHADER,
     "#version 150 core\nout vec4 colour;\nvoid main() { colour = shade; }\n", 0,
     "error: 'shade' undeclared (first use in this function)\n"},
    {qmtest::EglApi::Compat, GL_FRAGMENT_SHADER,
     "void main() {\n  float a = 1.0\n  gl_FragColor = vec4(a);\n}\n", 0,
     "GLSL:3: error: expected ',' or ';' before 'gl_FragColor'\n"},
    {qmtest::EglApi::Core32, GL_VERTEX_SHADER,
     "#version 150 core\nfloat main() { gl_Position = vec4(0.0); return 0.0; }\n", 0,
     "error: main function must return void.\n"},
};

// Texture and matrix built-ins whose expansion needs more than their
// declarations give: a projective lookup on an external sampler, a
// multisample fetch with its sample index, a shadow sampler's size at a
// level, matrix results used without a variable, roundEven; and an offset
// that is no constant, which is the shader's error.
const Row kBuiltinEdges[] = {
    {qmtest::EglApi::ES2, GL_FRAGMENT_SHADER,
     "#extension GL_OES_EGL_image_external : require\nprecision mediump float;\n"
     "uniform samplerExternalOES t;\nvarying vec3 uv;\n"
     "void main() { gl_FragColor = texture2DProj(t, uv) + texture2D(t, uv.xy); }\n",
     1, ""},
    {qmtest::EglApi::Core32, GL_FRAGMENT_SHADER,
     "#version 150 core\nuniform sampler2DMS m;\nuniform sampler2DShadow s;\nuniform int k;\nout vec4 colour;\n"
     "void main() { colour = texelFetch(m, ivec2(gl_FragCoord.xy), k) + vec4(textureSize(s, 1), 0, 0); }\n",
     1, ""},
    {qmtest::EglApi::Core32, GL_FRAGMENT_SHADER,
     "#version 150 core\nuniform mat3 m;\nuniform vec4 a;\nout vec4 colour;\n"
     "void main() { colour = vec4(transpose(m)[0] + matrixCompMult(m, m)[1] + outerProduct(a.xyz, a.zyx)[2]\n"
     "  + inverse(m)[0], 1.0) + roundEven(a); }\n",
     1, ""},
    {qmtest::EglApi::Core32, GL_FRAGMENT_SHADER,
     "#version 150 core\nuniform sampler2D t;\nuniform int i;\nin vec2 uv;\nout vec4 colour;\n"
     "void main() { colour = textureOffset(t, uv, ivec2(i)); }\n",
     0, "must be an integer constant expression"},
};

TEST_F(GlslCompileE2E, BuiltinEdgesCompileOrFailWithAMessage) {
  for (const Row& row : kBuiltinEdges) {
    SCOPED_TRACE(row.text);
    // A failed assertion leaves the test function, so the remaining rows are not run, whereas the
    // EXPECT checks below let the loop go on.
    ASSERT_NE(makeCurrent(row.api), nullptr);
    const Result r = compile(row.stage, row.text);
    EXPECT_EQ(r.status, row.status) << r.err;
    // Valid rows must be silent and their message is ignored. A failing row needs only to contain
    // its message: the textureOffset row, whose offset comes from a uniform, expects status 0 and
    // the words about an integer constant expression.
    if (row.status) EXPECT_EQ(r.err, "");
    else EXPECT_THAT(r.err, testing::HasSubstr(row.message));
    // This matters for the failing row, where the substring check alone would accept extra output;
    // for valid rows the empty comparison already covers it.
    EXPECT_THAT(r.err, testing::Not(testing::HasSubstr("internal compiler error")));
  }
}

TEST_F(GlslCompileE2E, ValidShadersCompileAndPrintNothing) {
  for (const Row& row : kValid) {
    SCOPED_TRACE(row.text);
    // Switched for each row because the tables mix APIs and the same construct can differ between
    // them: x * 2 with a float x compiles in the Compat row here, while float f = 1 is an error in
    // an ES2 row of kInvalid.
    ASSERT_NE(makeCurrent(row.api), nullptr);
    const Result r = compile(row.stage, row.text);
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(GlslCompileE2E, InvalidShadersFailWithTheirMessages) {
  for (const Row& row : kInvalid) {
    SCOPED_TRACE(row.text);
    ASSERT_NE(makeCurrent(row.api), nullptr);
    const Result r = compile(row.stage, row.text);
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_THAT(r.err, testing::HasSubstr(row.message));
  }
}

}  // namespace
