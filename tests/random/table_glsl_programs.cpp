// Rows: glCompileShader, glLinkProgram, glUseProgram, glValidateProgram, the attribute and fragment-data locations, the active-variable queries and the generic vertex-attribute queries.
#include "rows.h"

namespace qmrandom {
namespace {

// The small names the shader and program rows of the object table create.
GLuint glslName(Call& c) { return GLuint(c.small(0, 10)); }
template <typename T>
Buf<T> orNull(Call& c, Buf<T> b, uint32_t percent) {
  if (c.flag(percent)) b.p = nullptr;
  return b;
}
// Names of attributes, uniforms, samplers and outputs, reserved ones and
// malformed subscripts among them, each in a buffer of its own size;
// sometimes null.
Buf<GLchar> variableName(Call& c) {
  static const char* const kNames[] = {"a",      "a[1]",       "a[99999999999]", "s",      "gl_Vertex",
                                       "webgl_x", "_webgl_y",  "x[",            "pos[0]", "",
                                       "a[ 2]",  "gl_FragColor"};
  const char* name = kNames[c.r.below(sizeof kNames / sizeof kNames[0])];
  Buf<GLchar> b = c.out<GLchar>(strlen(name) + 1);
  memcpy(b.p, name, b.n);
  return orNull(c, b, 4);
}
GLsizei nameSize(Call& c) { return c.flag(10) ? -c.small(1, 2) : c.small(0, 24); }

void activeVariable(Call& c) {
  const GLsizei size = nameSize(c);
  QMR_CALL(c, void(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*), glslName(c), c.index(6), size,
           orNull(c, c.out<GLsizei>(1), 20), orNull(c, c.out<GLint>(1), 5), orNull(c, c.out<GLenum>(1), 5),
           orNull(c, c.out<GLchar>(size > 0 ? size_t(size) : 0), 5));
}
void location(Call& c) {
  c.note("-> %d", QMR_CALL(c, GLint(GLuint, const GLchar*), glslName(c), variableName(c)));
}
void bindLocation(Call& c, GLuint limit) {
  QMR_CALL(c, void(GLuint, GLuint, const GLchar*), glslName(c), c.index(limit), variableName(c));
}

En attribPname(Call& c) {
  return c.e({GL_VERTEX_ATTRIB_ARRAY_ENABLED, GL_VERTEX_ATTRIB_ARRAY_SIZE, GL_VERTEX_ATTRIB_ARRAY_STRIDE,
              GL_VERTEX_ATTRIB_ARRAY_TYPE, GL_CURRENT_VERTEX_ATTRIB, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED,
              GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, GL_VERTEX_ATTRIB_ARRAY_INTEGER,
              GL_VERTEX_ATTRIB_ARRAY_DIVISOR, GL_VERTEX_ATTRIB_ARRAY_POINTER});
}
// glGetVertexAttrib*v: four values for the current value, one otherwise.
template <typename T>
void vertexAttrib(Call& c) {
  const En pname = attribPname(c);
  QMR_CALL(c, void(GLuint, GLenum, T*), attribIndex(c), pname,
           orNull(c, c.out<T>(pname.v == GL_CURRENT_VERTEX_ATTRIB ? 4 : 1), 3));
}

constexpr Row kRows[] = {
    {"glCompileShader", kD2, 4, [](Call& c) { QMR_CALL(c, void(GLuint), glslName(c)); }},
    {"glLinkProgram", kD2, 4, [](Call& c) { QMR_CALL(c, void(GLuint), glslName(c)); }},
    {"glUseProgram", kD2, 4, [](Call& c) { QMR_CALL(c, void(GLuint), c.flag(25) ? 0u : glslName(c)); }},
    {"glValidateProgram", kD2, 2, [](Call& c) { QMR_CALL(c, void(GLuint), glslName(c)); }},
    {"glBindAttribLocation", kD2, 2, [](Call& c) { bindLocation(c, 16); }},
    {"glGetAttribLocation", kD2, 1, location},
    {"glGetActiveAttrib", kD2, 1, activeVariable},
    {"glGetActiveUniform", kD2, 2, activeVariable},
    {"glGetUniformLocation", kD2, 2, location},
    {"glBindFragDataLocation", kDesk, 1, [](Call& c) { bindLocation(c, 8); }},
    {"glGetFragDataLocation", kD2, 1, location},
    {"glGetVertexAttribdv", kDesk, 1, vertexAttrib<GLdouble>},
    {"glGetVertexAttribfv", kD2, 1, vertexAttrib<GLfloat>},
    {"glGetVertexAttribiv", kD2, 1, vertexAttrib<GLint>},
    {"glGetVertexAttribIiv", kD2, 1, vertexAttrib<GLint>},
    {"glGetVertexAttribIuiv", kD2, 1, vertexAttrib<GLuint>},
    {"glGetVertexAttribPointerv", kD2, 1,
     [](Call& c) {
       QMR_CALL(c, void(GLuint, GLenum, void**), attribIndex(c),
                c.e({GL_VERTEX_ATTRIB_ARRAY_POINTER, GL_VERTEX_ATTRIB_ARRAY_SIZE}), orNull(c, c.out<void*>(1), 3));
     }},
};

}  // namespace

std::span<const Row> glslProgramRows() { return kRows; }

}  // namespace qmrandom
