// Rows: glCompileShader, glLinkProgram, glUseProgram, glValidateProgram, the attribute and fragment-data locations, the active-variable queries and the generic vertex-attribute queries.
#include <EGL/egl.h>

#include <cstdlib>

#include "gl/context.h"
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

// Shader pairs that compile and link on each kind: desktop without a
// version, the 3.30 core language, and ES 1.00; with attributes, varyings,
// uniforms of every shape the uniform rows set, a sampler, a loop and a
// discard.
struct ShaderPair {
  const char* vertex;
  const char* fragment;
};
const ShaderPair kCompatPairs[] = {
    {"attribute vec4 p; uniform mat4 m; uniform vec4 k; varying vec4 v;\n"
     "void main() { v = k * p + gl_Color; gl_TexCoord[0] = gl_MultiTexCoord0; gl_Position = m * gl_Vertex + p; }\n",
     "varying vec4 v; uniform sampler2D s; uniform float f;\n"
     "void main() { gl_FragColor = v * f + texture2D(s, gl_TexCoord[0].xy); }\n"},
    {"attribute vec3 p; uniform mat3 n; uniform vec2 k[2];\n"
     "void main() { gl_FrontColor = vec4(n * p, 1.0); gl_Position = ftransform() + vec4(k[1], k[0]); }\n",
     "uniform ivec2 i; uniform sampler2D s;\n"
     "void main() { vec4 a = gl_Color; for (int j = 0; j < i.x && j < 3; ++j) a += texture2D(s, a.xy);\n"
     "  if (a.w < 0.0) discard; gl_FragColor = a; }\n"},
};
const ShaderPair kCorePairs[] = {
    {"#version 330 core\nlayout(location = 0) in vec4 p; in vec2 t; uniform mat4 m; uniform vec4 k[3];\n"
     "out vec2 uv; out vec4 c;\nvoid main() { uv = t; c = k[gl_VertexID % 3]; gl_Position = m * p; }\n",
     "#version 330 core\nin vec2 uv; in vec4 c; uniform sampler2D s; uniform int n; out vec4 o;\n"
     "void main() { vec4 a = c; for (int i = 0; i < n && i < 4; ++i) a += texture(s, uv * float(i));\n"
     "  if (a.w < 0.0) discard; o = a; }\n"},
    {"#version 330 core\nin vec3 p; uniform mat3 r; uniform uvec2 u; flat out uint w;\n"
     "void main() { w = u.x ^ u.y; gl_Position = vec4(r * p, 1.0); }\n",
     "#version 330 core\nflat in uint w; uniform vec3 k; layout(location = 0) out vec4 o;\n"
     "void main() { o = vec4(k, float(w & 255u) / 255.0); }\n"},
};
const ShaderPair kEsPairs[] = {
    {"#version 100\nattribute vec4 p; attribute vec2 t; uniform mat4 m; varying vec2 uv;\n"
     "void main() { uv = t; gl_PointSize = 2.0; gl_Position = m * p; }\n",
     "#version 100\nprecision mediump float; varying vec2 uv; uniform sampler2D s; uniform vec4 k;\n"
     "void main() { gl_FragColor = texture2D(s, uv) * k; }\n"},
    {"#version 100\nattribute vec3 p; uniform mat2 r; uniform ivec3 i;\n"
     "void main() { gl_Position = vec4(r * p.xy, float(i.z), 1.0); }\n",
     "#version 100\nprecision mediump float; uniform bool b; uniform vec2 k[2];\n"
     "void main() { if (b) discard; gl_FragColor = vec4(k[0], k[1]); }\n"},
};

// The upload command of a uniform type, its components (the columns of a
// matrix) and its value type.
struct UniformForm {
  const char* name;
  uint32_t components;
  GLenum type;
  bool matrix;
};
UniformForm uniformForm(GLenum type) {
  switch (type) {
    case GL_FLOAT: return {"glUniform1fv", 1, GL_FLOAT, false};
    case GL_FLOAT_VEC2: return {"glUniform2fv", 2, GL_FLOAT, false};
    case GL_FLOAT_VEC3: return {"glUniform3fv", 3, GL_FLOAT, false};
    case GL_FLOAT_VEC4: return {"glUniform4fv", 4, GL_FLOAT, false};
    case GL_FLOAT_MAT2: return {"glUniformMatrix2fv", 2, GL_FLOAT, true};
    case GL_FLOAT_MAT3: return {"glUniformMatrix3fv", 3, GL_FLOAT, true};
    case GL_FLOAT_MAT4: return {"glUniformMatrix4fv", 4, GL_FLOAT, true};
    case GL_INT: case GL_BOOL: return {"glUniform1iv", 1, GL_INT, false};
    case GL_INT_VEC2: case GL_BOOL_VEC2: return {"glUniform2iv", 2, GL_INT, false};
    case GL_INT_VEC3: case GL_BOOL_VEC3: return {"glUniform3iv", 3, GL_INT, false};
    case GL_INT_VEC4: case GL_BOOL_VEC4: return {"glUniform4iv", 4, GL_INT, false};
    case GL_UNSIGNED_INT: return {"glUniform1uiv", 1, GL_UNSIGNED_INT, false};
    case GL_UNSIGNED_INT_VEC2: return {"glUniform2uiv", 2, GL_UNSIGNED_INT, false};
    case GL_UNSIGNED_INT_VEC3: return {"glUniform3uiv", 3, GL_UNSIGNED_INT, false};
    case GL_UNSIGNED_INT_VEC4: return {"glUniform4uiv", 4, GL_UNSIGNED_INT, false};
    default: return {nullptr, 0, 0, false};
  }
}

template <typename F>
F glslProc(const char* name) {
  return reinterpret_cast<F>(eglGetProcAddress(name));
}

// A program of two shaders that compile and link, made current most of the
// time with values in its uniforms, so that the draws and uniform rows run
// on linked programs too (the other rows rarely put one together). The
// previous program this row made is deleted.
//
// Off unless QM_RANDOM_LINKED_PROGRAMS=1: the linking and the draws on
// linked programs make the default runs about an eighth longer under the
// sanitizers; longer runs turn it on.
void linkedProgram(Call& c) {
  static const bool enabled = [] {
    const char* v = getenv("QM_RANDOM_LINKED_PROGRAMS");
    return v && *v && *v != '0';
  }();
  GLContext* gc = c.gc();
  if (!gc || !enabled) return;
  const bool es = gc->apiKind == kGLApiES2, core = !es && __glIsCoreProfile(gc);
  const ShaderPair& pair = es ? kEsPairs[c.r.below(2)] : core ? kCorePairs[c.r.below(2)] : kCompatPairs[c.r.below(2)];
  auto createShader = glslProc<GLuint (*)(GLenum)>("glCreateShader");
  auto shaderSource = glslProc<void (*)(GLuint, GLsizei, const GLchar* const*, const GLint*)>("glShaderSource");
  auto compileShader = glslProc<void (*)(GLuint)>("glCompileShader");
  auto deleteShader = glslProc<void (*)(GLuint)>("glDeleteShader");
  auto createProgram = glslProc<GLuint (*)()>("glCreateProgram");
  auto attachShader = glslProc<void (*)(GLuint, GLuint)>("glAttachShader");
  auto bindAttribLocation = glslProc<void (*)(GLuint, GLuint, const GLchar*)>("glBindAttribLocation");
  auto getProgramiv = glslProc<void (*)(GLuint, GLenum, GLint*)>("glGetProgramiv");
  auto useProgram = glslProc<void (*)(GLuint)>("glUseProgram");
  auto deleteProgram = glslProc<void (*)(GLuint)>("glDeleteProgram");
  auto getActiveUniform = glslProc<void (*)(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*)>("glGetActiveUniform");
  auto getUniformLocation = glslProc<GLint (*)(GLuint, const GLchar*)>("glGetUniformLocation");

  const GLuint program = createProgram();
  for (const auto& [type, text] : {std::pair{GLenum(GL_VERTEX_SHADER), pair.vertex},
                                   std::pair{GLenum(GL_FRAGMENT_SHADER), pair.fragment}}) {
    const GLuint shader = createShader(type);
    shaderSource(shader, 1, &text, nullptr);
    compileShader(shader);
    attachShader(program, shader);
    deleteShader(shader);  // goes with the program
  }
  // Location 0 fails the link of a shader that also reads gl_Vertex: rare.
  if (c.flag(50)) bindAttribLocation(program, c.flag(90) ? GLuint(c.small(1, 7)) : c.index(16), "p");
  QMR_CALL(c, void(GLuint), program);
  GLint linked = 0;
  getProgramiv(program, GL_LINK_STATUS, &linked);
  c.note("-> program %u %s", program, linked ? "linked" : "not linked");
  if (c.ctx().linkedProgram) deleteProgram(c.ctx().linkedProgram);
  c.ctx().linkedProgram = program;
  if (!linked || c.flag(20)) return;
  useProgram(program);
  // Every active uniform gets values through the command of its type; a
  // sampler a unit, mostly one of the first eight.
  GLint active = 0;
  getProgramiv(program, GL_ACTIVE_UNIFORMS, &active);
  for (GLint u = 0; u < active && u < 6; ++u) {
    GLchar name[64] = {};
    GLint size = 0;
    GLenum type = 0;
    getActiveUniform(program, GLuint(u), sizeof name, nullptr, &size, &type, name);
    const GLint location = getUniformLocation(program, name);
    const GLsizei count = size > 0 && size <= 4 ? size : 1;
    const UniformForm form = uniformForm(type);
    if (type == GL_SAMPLER_2D) {
      const GLint unit = c.flag(90) ? c.small(0, 7) : c.val<GLint>();
      glslProc<void (*)(GLint, GLsizei, const GLint*)>("glUniform1iv")(location, 1, &unit);
    } else if (form.matrix) {
      const size_t n = size_t(count) * form.components * form.components;
      glslProc<void (*)(GLint, GLsizei, GLboolean, const GLfloat*)>(form.name)(location, count, GL_FALSE, c.in<GLfloat>(n));
    } else if (form.name && form.type == GL_FLOAT) {
      glslProc<void (*)(GLint, GLsizei, const GLfloat*)>(form.name)(location, count, c.in<GLfloat>(size_t(count) * form.components));
    } else if (form.name) {
      // Signed and unsigned forms take the same bits.
      if (auto f = glslProc<void (*)(GLint, GLsizei, const GLint*)>(form.name))
        f(location, count, c.in<GLint>(size_t(count) * form.components));
    }
  }
}

constexpr Row kRows[] = {
    {"glLinkProgram", kD2, 1, linkedProgram},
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
