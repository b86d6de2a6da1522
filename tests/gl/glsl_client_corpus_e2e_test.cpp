// GLSL shaders of the kinds applications ship, through Mesa's loader on a
// context of their API: each vertex and fragment pair compiles and links
// without a word on the standard error stream, its active names have
// locations, and a draw with it records no error. Shaders with the usual
// mistakes fail to compile with their report.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/egl_support.h"

namespace {

// Takes whole shader programs through compile, link, location queries and a draw, and takes faulty
// shaders through a compile that must fail with a given report. ClientGl holds the GL entry points
// and the helpers that need them, two tables hold the sources with what is expected of them, and
// one test walks each table. Every row makes a context current first and builds a new ClientGl
// after it, because the pointers are fetched during construction. What the driver prints is read
// by capturing the standard error stream around a compile or link, not from the info log alone.
// Errors are checked at several stages, so a failure points at the step that caused it.
struct ClientGl {
  // The cast trusts the caller to name the right signature; the members below take it from their
  // own declared type, so pointer and cast cannot drift apart. A name that is not found gives
  // null, which loaded() or a check at the point of use has to catch.
  template <typename Fn>
  static Fn get(const char* name) {
    return reinterpret_cast<Fn>(eglGetProcAddress(name));
  }
  // These default initialisers run as the object is built, which is why a context has to be
  // current before a ClientGl is created.
  GLuint (*createShader)(GLenum) = get<decltype(createShader)>("glCreateShader");
  void (*shaderSource)(GLuint, GLsizei, const GLchar* const*, const GLint*) =
      get<decltype(shaderSource)>("glShaderSource");
  void (*compileShader)(GLuint) = get<decltype(compileShader)>("glCompileShader");
  void (*getShaderiv)(GLuint, GLenum, GLint*) = get<decltype(getShaderiv)>("glGetShaderiv");
  void (*deleteShader)(GLuint) = get<decltype(deleteShader)>("glDeleteShader");
  GLuint (*createProgram)() = get<decltype(createProgram)>("glCreateProgram");
  void (*attachShader)(GLuint, GLuint) = get<decltype(attachShader)>("glAttachShader");
  // This pointer and the next may be null, since ES 2 has no such functions. loaded() leaves them
  // out, and the test asserts them for rows that bind colour outputs.
  void (*bindFragData)(GLuint, GLuint, const GLchar*) =
      get<decltype(bindFragData)>("glBindFragDataLocation");
  GLint (*fragDataLocation)(GLuint, const GLchar*) =
      get<decltype(fragDataLocation)>("glGetFragDataLocation");
  void (*linkProgram)(GLuint) = get<decltype(linkProgram)>("glLinkProgram");
  void (*getProgramiv)(GLuint, GLenum, GLint*) = get<decltype(getProgramiv)>("glGetProgramiv");
  void (*useProgram)(GLuint) = get<decltype(useProgram)>("glUseProgram");
  void (*validateProgram)(GLuint) = get<decltype(validateProgram)>("glValidateProgram");
  void (*getActiveUniform)(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*) =
      get<decltype(getActiveUniform)>("glGetActiveUniform");
  void (*uniform1i)(GLint, GLint) = get<decltype(uniform1i)>("glUniform1i");
  void (*deleteProgram)(GLuint) = get<decltype(deleteProgram)>("glDeleteProgram");
  GLint (*uniformLocation)(GLuint, const GLchar*) =
      get<decltype(uniformLocation)>("glGetUniformLocation");
  GLint (*attribLocation)(GLuint, const GLchar*) =
      get<decltype(attribLocation)>("glGetAttribLocation");
  void (*genBuffers)(GLsizei, GLuint*) = get<decltype(genBuffers)>("glGenBuffers");
  void (*bindBuffer)(GLenum, GLuint) = get<decltype(bindBuffer)>("glBindBuffer");
  void (*bufferData)(GLenum, GLsizeiptr, const void*, GLenum) =
      get<decltype(bufferData)>("glBufferData");
  void (*deleteBuffers)(GLsizei, const GLuint*) = get<decltype(deleteBuffers)>("glDeleteBuffers");
  // Vertex array objects are optional too: they are used if the pointers were found, and loaded()
  // does not ask for them.
  void (*genVertexArrays)(GLsizei, GLuint*) = get<decltype(genVertexArrays)>("glGenVertexArrays");
  void (*bindVertexArray)(GLuint) = get<decltype(bindVertexArray)>("glBindVertexArray");
  void (*deleteVertexArrays)(GLsizei, const GLuint*) =
      get<decltype(deleteVertexArrays)>("glDeleteVertexArrays");
  void (*attribPointer)(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*) =
      get<decltype(attribPointer)>("glVertexAttribPointer");
  void (*enableAttrib)(GLuint) = get<decltype(enableAttrib)>("glEnableVertexAttribArray");
  void (*disableAttrib)(GLuint) = get<decltype(disableAttrib)>("glDisableVertexAttribArray");
  void (*drawArrays)(GLenum, GLint, GLsizei) = get<decltype(drawArrays)>("glDrawArrays");
  void (*finish)() = get<decltype(finish)>("glFinish");
  GLenum (*getError)() = get<decltype(getError)>("glGetError");

  // True when every entry point that all rows depend on was found. The five left out are the two
  // for colour outputs and the three for vertex arrays, which callers test themselves; a new
  // member needs a place here or a check where it is called.
  bool loaded() const {
    return createShader && shaderSource && compileShader && getShaderiv && deleteShader &&
           createProgram && attachShader && linkProgram && getProgramiv && useProgram &&
           validateProgram && getActiveUniform && uniform1i &&
           deleteProgram && uniformLocation && attribLocation && genBuffers && bindBuffer &&
           bufferData && deleteBuffers && attribPointer && enableAttrib && disableAttrib &&
           drawArrays && finish && getError;
  }

  // Gives every sampler of the current program a texture unit of its own,
  // as an application does: samplers of different targets on one unit
  // fail validation.
  void separateSamplers(GLuint program) const {
    // The program must already be in use, because glUniform1i writes to the current program and
    // not to the one passed in here.
    GLint count = 0;
    getProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    GLint unit = 0;
    for (GLint i = 0; i < count; ++i) {
      char name[128] = {};
      GLsizei length = 0;
      GLint size = 0;
      GLenum type = 0;
      getActiveUniform(program, GLuint(i), sizeof name, &length, &size, &type, name);
      // Units are handed out from 0 in the order the driver lists the samplers, and other uniforms
      // do not use one up. A fragment shader with a 2D, a cube and a shadow sampler gets units 0,
      // 1 and 2 in some order, so no two targets meet on one unit.
      if (isSampler(type)) uniform1i(uniformLocation(program, name), unit++);
    }
  }
  // Relies on the GL headers numbering sampler types in runs. A type such as GL_FLOAT lies outside
  // them and gets no unit, while the external sampler's token stands apart from the runs and is
  // compared by itself.
  static bool isSampler(GLenum type) {
    return (type >= GL_SAMPLER_1D && type <= GL_SAMPLER_2D_RECT_SHADOW) ||
           (type >= GL_SAMPLER_1D_ARRAY && type <= GL_UNSIGNED_INT_SAMPLER_BUFFER) ||
           (type >= GL_SAMPLER_2D_MULTISAMPLE && type <= GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY) ||
           type == GL_SAMPLER_EXTERNAL_OES;
  }

  // One shader compiled: its name, its status and what the compile printed.
  GLuint compile(GLenum stage, const char* text, GLint* status, std::string* printed) const {
    // The caller owns the returned shader and must delete it, also when the compile failed.
    const GLuint shader = createShader(stage);
    shaderSource(shader, 1, &text, nullptr);
    // The capture redirects the process's error stream itself, so text written by the driver
    // library is caught as well. Googletest allows one capture at a time, so it must be closed
    // before another begins.
    testing::internal::CaptureStderr();
    compileShader(shader);
    *printed = testing::internal::GetCapturedStderr();
    *status = -1;
    // The status starts at -1, which is neither GL_TRUE nor GL_FALSE, so a query that writes
    // nothing fails both the tests that expect success and those that expect an error.
    getShaderiv(shader, GL_COMPILE_STATUS, status);
    return shader;
  }
};

// One program and what must hold once it is linked. The lists give names exactly as they are
// passed to the location queries, so a struct member is written as a path such as
// "lights[1].range". The last two lists default to empty, so rows without bound outputs or fixed
// locations can leave them out.
struct ClientPair {
  const char* name;
  qmtest::EglApi api;
  const char* vertex;
  const char* fragment;
  // The draw feeds these from one shared buffer. Built-in inputs such as gl_Vertex are not listed,
  // since they have no location to ask for.
  std::vector<const char*> attributes;  // active, each fed by the draw
  // Each must have a location of 0 or more, so a uniform the compiler could drop does not belong
  // here. Members of a uniform block do not either, as they have no location; the rows whose
  // shaders use a block leave its members out.
  std::vector<const char*> uniforms;    // active
  // The position in the list is the colour number: {"normals", "albedo"} asks for normals at 0 and
  // albedo at 1.
  std::vector<const char*> fragData = {};  // bound to colours 0, 1 ... before the link
  // Pairs of a name and the exact location its layout qualifier asks for, checked beyond the mere
  // presence of the attribute.
  std::vector<std::pair<const char*, GLint>> placed = {};  // attributes of a layout location
};

// GLSL 1.10: a light record and an array of them, a loop over them, calls
// with in, out and inout parameters, the lighting built-ins, a texture,
// macros and a conditional block.
const char* const kGl110Vertex = R"(#version 110
#define LIGHTS 2
struct Light { vec3 position; vec3 colour; float range; };
uniform Light lights[LIGHTS];
uniform mat4 modelView;
uniform mat4 projection;
uniform mat3 normalMatrix;
attribute vec3 position;
attribute vec3 normal;
attribute vec2 uv;
varying vec3 lit;
varying vec2 texCoord;
varying vec3 eyeNormal;

void shade(in Light l, in vec3 p, in vec3 n, out vec3 diffuse, inout float total) {
  vec3 toLight = l.position - p;
  float d = length(toLight);
  float k = max(dot(n, normalize(toLight)), 0.0) * clamp(1.0 - d / l.range, 0.0, 1.0);
  diffuse = l.colour * k;
  total += k;
}

void main() {
  vec4 eye = modelView * vec4(position, 1.0);
  vec3 n = normalize(normalMatrix * normal);
  lit = vec3(0.0);
  float total = 0.0;
  for (int i = 0; i < LIGHTS; ++i) {
    vec3 d;
    shade(lights[i], eye.xyz, n, d, total);
    lit += d;
  }
#if LIGHTS > 1
  lit /= max(total, 1.0);
#endif
  eyeNormal = n;
  texCoord = uv;
  gl_Position = projection * eye;
}
)";
// The three varyings repeat the names and types of the vertex shader, which is what the linker
// matches them by. All four uniforms feed the final colour, so they stay active for the location
// checks.
const char* const kGl110Fragment = R"(#version 110
uniform sampler2D diffuseMap;
uniform vec3 eyeDirection;
uniform float shininess;
uniform vec4 fogColour;
varying vec3 lit;
varying vec2 texCoord;
varying vec3 eyeNormal;
void main() {
  vec4 base = texture2D(diffuseMap, texCoord);
  if (base.a < 0.1) discard;
  vec3 r = reflect(-normalize(eyeDirection), normalize(eyeNormal));
  float spec = pow(max(r.z, 0.0), shininess);
  float edge = smoothstep(0.2, 0.8, base.g);
  vec3 colour = mix(base.rgb * lit, vec3(spec), edge);
  gl_FragColor = vec4(mix(colour, fogColour.rgb, fogColour.a), base.a);
}
)";

// No #version (1.10): the fixed-function inputs and outputs, function-like
// macros with #ifdef, #elif and defined(), swizzled writes, a do-while
// loop, projective, cube and shadow lookups and gl_FragData.
const char* const kNoVersionVertex = R"(#define SCALE(v, k) ((v) * (k))
#define USE_FOG
varying vec3 cubeDirection;
varying vec4 shadowCoord;
uniform mat4 shadowMatrix;
void main() {
  gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;
  cubeDirection = SCALE(gl_Normal, 2.0);
  shadowCoord = shadowMatrix * gl_Vertex;
  gl_FrontColor = gl_Color;
#ifdef USE_FOG
  gl_FogFragCoord = abs((gl_ModelViewMatrix * gl_Vertex).z);
#endif
  gl_Position = ftransform();
}
)";
// With QUALITY defined as 2 the first branch is skipped, its #error is never reached, and the
// #elif sets TAPS to 3. The do-while then runs for i = 0, 1 and 2, adding offsets of 0, 0.001 and
// 0.002 to the shadow coordinate, and the sum is divided by 3.
const char* const kNoVersionFragment = R"(#define QUALITY 2
#if !defined(QUALITY)
#error no quality
#elif QUALITY > 1
#define TAPS 3
#else
#define TAPS 1
#endif
uniform sampler2D projected;
uniform samplerCube environment;
uniform sampler2DShadow shadowMap;
varying vec3 cubeDirection;
varying vec4 shadowCoord;
void main() {
  vec4 c = texture2DProj(projected, gl_TexCoord[0]);
  c.rgb *= textureCube(environment, cubeDirection).bgr;
  float lit = 0.0;
  int i = 0;
  do {
    lit += shadow2DProj(shadowMap, shadowCoord + vec4(float(i) * 0.001)).r;
    i++;
  } while (i < TAPS);
  c.xz = c.zx * (lit / float(TAPS));
  float fog = clamp((gl_Fog.end - gl_FogFragCoord) * gl_Fog.scale, 0.0, 1.0);
  gl_FragData[0] = mix(gl_Fog.color, c * gl_Color, fog);
}
)";

// GLSL 1.20: array constructors and lengths, non-square matrices, a
// transpose, const arrays and invariance; the fixed-function built-ins
// beside the program's own. (A centroid varying is refused: "centroid"
// takes only "in" or "out" after it.)
const char* const kGl120Vertex = R"(#version 120
invariant gl_Position;
uniform mat4x3 skin[3];
uniform float weights[3];
attribute vec4 vertex;
varying vec4 tint;
const float scale[3] = float[3](1.0, 0.5, 0.25);
void main() {
  vec3 p = vec3(0.0);
  for (int i = 0; i < weights.length(); i++) p += skin[i] * vertex * weights[i] * scale[i];
  mat2 m = transpose(mat2(1.0, 2.0, 3.0, 4.0));
  tint = vec4(m[0], m[1]) * gl_Color;
  gl_Position = gl_ModelViewProjectionMatrix * vec4(p, 1.0);
}
)";
// Copies a whole uniform array into a local one, then packs its two vec2 elements into one vec4.
const char* const kGl120Fragment = R"(#version 120
varying vec4 tint;
uniform vec2 offsets[2];
void main() {
  vec2 o[2] = offsets;
  gl_FragColor = tint + vec4(o[0], o[1]) * 0.5;
}
)";

// GLSL 1.30: in and out, the texture overloads, integers, a switch, bit
// operations, centroid and flat varyings and a named colour output bound
// by number.
const char* const kGl130Vertex = R"(#version 130
in vec3 position;
in vec2 uv;
uniform mat4 mvp;
uniform int mode;
centroid out vec2 texCoord;
flat out int material;
void main() {
  texCoord = uv;
  switch (mode & 3) {
    case 0: material = 1; break;
    case 1: material = 2 << 1; break;
    default: material = mode ^ 5;
  }
  gl_Position = mvp * vec4(position, 1.0);
}
)";
// The flat integer decides the result. With mode 0 the vertex shader gives material 1; with mask 0
// the bits are 1 & 0 = 0, so the texture term vanishes and 1 % 3 = 1 leaves 0.1 in each channel.
const char* const kGl130Fragment = R"(#version 130
uniform sampler2D albedo;
uniform uint mask;
centroid in vec2 texCoord;
flat in int material;
out vec4 colour;
void main() {
  vec4 c = texture(albedo, texCoord) + textureLod(albedo, texCoord, 1.0);
  uint bits = uint(material) & mask;
  colour = c * float(bits) + vec4(ivec4(material) % 3) * 0.1;
}
)";

// GLSL 1.40: a uniform block with its layout, a rectangle texture and
// the instance number.
const char* const kGl140Vertex = R"(#version 140
layout(std140) uniform Transform { mat4 mvp; vec4 offset; };
in vec4 position;
out vec2 coord;
void main() {
  coord = position.xy * 16.0;
  gl_Position = mvp * position + offset * float(gl_InstanceID);
}
)";
// A rectangle sampler takes coordinates in texels, not in 0 to 1, which is why the vertex shader
// multiplies the position by 16.
const char* const kGl140Fragment = R"(#version 140
uniform sampler2DRect image;
uniform vec4 tint;
in vec2 coord;
out vec4 colour;
void main() { colour = texture(image, coord) * tint; }
)";

// GLSL 1.50 core: in and out blocks between the stages, a struct uniform,
// a loop with a break, a matrix inverse and a colour output bound by name.
const char* const kGl150Vertex = R"(#version 150 core
in vec3 position;
in vec3 normal;
uniform mat4 model;
uniform mat4 viewProjection;
out Varyings { vec3 normal; vec3 world; } vs;
void main() {
  vec4 w = model * vec4(position, 1.0);
  vs.world = w.xyz;
  vs.normal = mat3(transpose(inverse(model))) * normal;
  gl_Position = viewProjection * w;
}
)";
// The block name Varyings and its members must match the vertex shader, while the instance names,
// vs there and fs here, may differ. The loop counts in eighths until it passes the roughness: for
// 0.3 it goes 0.125, 0.25, 0.375 and then breaks. Without a break it ends at 1.0. The term
// fs.world * 0.0 reads the second member without changing a finite colour.
const char* const kGl150Fragment = R"(#version 150 core
struct Material { vec3 albedo; float roughness; };
uniform Material material;
uniform vec3 lightDirection;
uniform sampler2D ramp;
in Varyings { vec3 normal; vec3 world; } fs;
out vec4 fragColour;
void main() {
  float steps = 0.0;
  for (int i = 0; i < 8; i++) {
    if (steps > material.roughness) break;
    steps += 0.125;
  }
  float ndl = clamp(dot(normalize(fs.normal), -lightDirection), 0.0, 1.0);
  vec3 ramped = texture(ramp, vec2(ndl, steps)).rgb;
  fragColour = vec4(material.albedo * ramped + fs.world * 0.0, 1.0);
}
)";

// ES 1.00: precision qualifiers, attributes and varyings, a struct, a
// constant-bound loop, a function with an out parameter and discard.
const char* const kEs100Vertex = R"(attribute vec4 a_position;
attribute vec2 a_uv;
uniform mat4 u_mvp;
uniform float u_time;
varying mediump vec2 v_uv;
varying lowp vec4 v_colour;
void wave(in float t, out float y) { y = sin(t) * 0.1; }
void main() {
  float y;
  wave(u_time + a_position.x, y);
  v_uv = a_uv;
  v_colour = vec4(a_uv, 0.5, 1.0);
  gl_Position = u_mvp * (a_position + vec4(0.0, y, 0.0, 0.0));
}
)";
// ES 1.00 gives floats no default precision in a fragment shader, so the first line is required
// before any float is declared. The loop limit is a macro constant because that version only
// guarantees loops with constant bounds. Four samples are added and divided by 4.
const char* const kEs100Fragment = R"(precision mediump float;
#define TAPS 4
struct Fade { vec3 colour; float amount; };
uniform Fade u_fade;
uniform sampler2D u_texture;
uniform vec2 u_texel;
varying vec2 v_uv;
varying lowp vec4 v_colour;
void main() {
  vec4 sum = vec4(0.0);
  for (int i = 0; i < TAPS; i++) sum += texture2D(u_texture, v_uv + u_texel * float(i));
  sum /= float(TAPS);
  if (sum.a < 0.01) discard;
  vec3 c = mix(sum.rgb * v_colour.rgb, u_fade.colour, clamp(u_fade.amount, 0.0, 1.0));
  gl_FragColor = vec4(c, sum.a);
}
)";

// ES 3.00: explicit locations of the inputs and the output, integer
// uniforms, texture(), and a matrix product.
const char* const kEs300Vertex = R"(#version 300 es
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
uniform mat4 mvp;
uniform mat3 uvMatrix;
out vec2 vUv;
void main() {
  vUv = (uvMatrix * vec3(uv, 1.0)).xy;
  gl_Position = mvp * vec4(position, 1.0);
}
)";
// The max() keeps q at 1 or more, so a levels uniform of 0 causes no division by zero. With levels
// 4, a channel of 0.4 becomes floor(1.6 + 0.5) / 4 = 0.5.
const char* const kEs300Fragment = R"(#version 300 es
precision highp float;
uniform sampler2D image;
uniform int levels;
in vec2 vUv;
layout(location = 0) out vec4 outColour;
void main() {
  vec4 c = texture(image, vUv);
  float q = float(max(levels, 1));
  outColour = vec4(floor(c.rgb * q + 0.5) / q, c.a);
}
)";

// ES 1.00 as portable code writes it: a precision chosen under GL_ES and
// __VERSION__, a struct built, returned and passed, an array
// parameter, a uniform array of structs, the conditional operator,
// precision-qualified parameters and the comparison and geometric
// built-ins; the fragment position and facing.
const char* const kEs100PortableVertex = R"(#ifdef GL_ES
precision highp float;
#endif
struct Bone { mat4 m; float weight; };
uniform Bone bones[2];
attribute vec4 a_position;
attribute vec3 a_normal;
varying vec3 v_normal;
varying float v_depth;
vec4 skin(const in Bone b, in vec4 p) { return b.m * p * b.weight; }
void main() {
  vec4 p = skin(bones[0], a_position) + skin(bones[1], a_position);
  v_normal = faceforward(a_normal, vec3(0.0, 0.0, 1.0), a_normal);
  v_depth = p.z > 0.0 ? p.z : -p.z;
  gl_Position = p;
}
)";
// On an ES context __VERSION__ is 100 and GL_ES is defined, so EDGE is the clamp and not the
// constant 0.0. The weights 0.25, 0.5 and 0.25 add up to 1, so total(w) leaves the light value as
// it is. The terms multiplied by 0.0 put cross() and atan() through the compiler without altering
// a finite result.
const char* const kEs100PortableFragment = R"(#ifdef GL_ES
precision mediump float;
#endif
#if __VERSION__ == 100 && defined(GL_ES)
#define EDGE(x) clamp(x, 0.0, 0.01)
#else
#define EDGE(x) 0.0
#endif
struct Surface { vec3 colour; float alpha; };
uniform lowp sampler2D u_noise;
uniform vec3 u_light;
varying vec3 v_normal;
varying float v_depth;
Surface surface(in mediump vec3 c, float a) { return Surface(c, a); }
float total(float w[3]) { return w[0] + w[1] + w[2]; }
void main() {
  float w[3];
  w[0] = 0.25; w[1] = 0.5; w[2] = 0.25;
  vec3 n = normalize(v_normal);
  float ndl = max(dot(n, normalize(u_light)), 0.0);
  float noise = texture2D(u_noise, gl_FragCoord.xy / 64.0).r;
  Surface s = surface(vec3(ndl) * total(w), step(0.5, noise));
  bvec3 bright = greaterThan(s.colour, vec3(0.8));
  if (any(bright) && !gl_FrontFacing) s.colour = vec3(1.0);
  s.colour += vec3(EDGE(v_depth)) + cross(n, vec3(0.0, 1.0, 0.0)) * 0.0;
  s.colour = mod(s.colour + fract(v_depth), 1.0) * sign(ndl) + abs(atan(n.y, n.x)) * 0.0;
  gl_FragColor = vec4(s.colour, s.alpha);
}
)";

// ES 3.00 with integer and fetch built-ins: texelFetch and textureSize, a
// flat unsigned vector varying (a scalar integer one is refused in ES),
// unsigned literals, the vertex number, a while loop
// with continue, and a uniform block.
const char* const kEs300IntegerVertex = R"(#version 300 es
layout(location = 0) in vec4 position;
layout(std140) uniform Frame { mat4 viewProjection; vec4 time; };
flat out uvec2 cell;
void main() {
  cell = uvec2(uint(gl_VertexID) % 4u + 0x10u, 1u);
  gl_Position = viewProjection * position + vec4(time.x * 0.0);
}
)";
// An unsigned sampler has no default precision in ES 3.00, so highp is spelled out on cells;
// sampler2D has one. The loop raises i before the continue, otherwise a skipped bit would never
// let it end. For v = 5 the sum takes i = 1, 3, 4, 5, 6 and 7 and skips 2 and 8, and i is 8
// afterwards.
const char* const kEs300IntegerFragment = R"(#version 300 es
precision highp float;
precision highp int;
uniform highp usampler2D cells;
uniform sampler2D palette;
flat in uvec2 cell;
out vec4 colour;
void main() {
  ivec2 size = textureSize(palette, 0);
  uint v = texelFetch(cells, ivec2(cell), 0).r;
  int i = 0;
  float sum = 0.0;
  while (i < 8) {
    ++i;
    if ((uint(i) & v) == 0u) continue;
    sum += 1.0 / float(i);
  }
  colour = texelFetch(palette, ivec2(i % size.x, 0), 0) * sum;
}
)";

// Desktop idioms: prototypes before the definitions, user overloads,
// global constants, uniform initialisers, a struct with an array member
// inside another, element writes into a matrix, a lookup in the vertex
// stage, boolean uniforms, the point size and depth outputs, pragmas,
// #line, comments and a continued macro line.
const char* const kIdiomsVertex = R"(#version 120
#pragma optimize(on)
#pragma debug(off)
float luminance(vec3 c);
vec2 luminance(vec2 c);
const vec3 LUMA = vec3(0.299, 0.587, 0.114);
uniform float scale = 1.5;
uniform sampler2D heights;
uniform bool lifted;
attribute vec4 vertex;
varying float height;
void main() {
  mat4 m = mat4(1.0);
  m[3][1] = texture2DLod(heights, vertex.xy, 0.0).r * scale;
  height = luminance(vertex.xyz) + luminance(vertex.zw).x;
  gl_PointSize = lifted ? 4.0 : 1.0;
  gl_Position = gl_ModelViewProjectionMatrix * m * vertex;
}
float luminance(vec3 c) { return dot(c, LUMA); }
vec2 luminance(vec2 c) { return c * LUMA.x; }
)";
// The BLEND macro runs over two lines through its trailing backslash. The #line directive changes
// the numbers in later messages, so a report from inside main counts from about 100 and not from
// the top of this text. The uniform is a struct within a struct, and its array is looked up by the
// base name "kernel.taps.weights" with no index.
const char* const kIdiomsFragment = R"(#version 120
#define BLEND(a, b) \
  mix(a, b, 0.5)
struct Taps { float weights[3]; };
struct Kernel { Taps taps; vec2 step; };
uniform Kernel kernel;
uniform bvec2 flip;
varying float height; /* from the vertex stage */
#line 100
void main() {
  float sum = 0.0;
  for (int i = 0; i < 3; i += 1) sum += kernel.taps.weights[i]; // constant bound
  vec2 p = gl_FragCoord.xy * kernel.step;
  if (flip.x) p.x = 1.0 - p.x;
  if (all(flip)) p = p.yx;
  gl_FragDepth = clamp(height, 0.0, 1.0);
  gl_FragColor = BLEND(vec4(p, sum, 1.0), vec4(height));
}
)";

// GLSL 1.30 with two colour outputs, bound by name to colours 0 and 1 in
// the other order than declared.
const char* const kMrtVertex = R"(#version 130
in vec4 position;
out vec3 normal;
void main() { normal = normalize(position.xyz); gl_Position = position; }
)";
// albedo is declared first but bound to colour 1. A linker that ignored the bindings and numbered
// outputs as declared would give albedo 0, and the location check would fail.
const char* const kMrtFragment = R"(#version 130
in vec3 normal;
out vec4 albedo;
out vec4 normals;
void main() {
  albedo = vec4(1.0, 0.5, 0.25, 1.0);
  normals = vec4(normal * 0.5 + 0.5, 0.0);
}
)";

// ES 1.00 point sprites: the point size out, the point coordinate in.
const char* const kSpriteVertex = R"(attribute vec4 a_position;
attribute float a_size;
uniform mediump float u_scale;
void main() { gl_PointSize = a_size * u_scale; gl_Position = a_position; }
)";
// Keeps the disc inside the sprite: the corner (0, 0) is about 0.707 from the centre and is
// discarded, the centre is at 0 and stays. The draw uses triangles for this pair as for the
// others, so this tests compiling and linking, not how points look.
const char* const kSpriteFragment = R"(precision mediump float;
uniform sampler2D u_sprite;
void main() {
  vec4 c = texture2D(u_sprite, gl_PointCoord);
  if (length(gl_PointCoord - vec2(0.5)) > 0.5) discard;
  gl_FragColor = c;
}
)";

// Shorter pairs of one construct each beside a plain partner.
const char* const kPlainCompatVertex = "void main() { gl_Position = ftransform(); }\n";
// Reads no input from the vertex stage, so it links with vertex shaders whatever outputs they
// write.
const char* const kPlainCompatFragment = "void main() { gl_FragColor = vec4(1.0); }\n";

// The comparison l == u goes member by member and keeps u.a and u.b active. While u is zero it
// differs from (1, 1) and 2, so the colour is 0, the length 3, then b[1] = 2, then 1. The size of
// float[] comes from its three arguments.
const char* const kStructArrayFragment = R"(#version 120
struct S { vec2 a; float b; };
uniform S u;
void main() {
  S l = S(vec2(1.0), 2.0);
  float a[3];
  float b[3] = float[](1.0, 2.0, 3.0);
  a = b;
  gl_FragColor = vec4(l == u ? 1.0 : 0.0, float(a.length()), b[1], 1.0);
}
)";
// Mixes a skip and an early exit in the inner loop. For i = 0, j = 0 is skipped, j = 1 and 2 add 3
// * c[0] together, and j = 3 breaks. For i = 3 the test j == i comes first, so j = 3 is skipped
// instead. A value of n above 8 would index past c; the test leaves n at 0.
const char* const kNestedLoopsFragment = R"(#version 120
uniform int n;
uniform vec4 c[8];
void main() {
  vec4 s = vec4(0.0);
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < 4; j++) {
      if (j == i) continue;
      if (j > 2) break;
      s += c[i] * float(j);
    }
  }
  gl_FragColor = s;
}
)";
// In GLSL mat2x3 has two columns of three rows and mat3x2 three columns of two, so a * b is a mat3
// and b * a a mat2. Swapping either product would no longer fit the declared type.
const char* const kNonSquareVertex = R"(#version 120
uniform mat2x3 a;
uniform mat3x2 b;
void main() {
  mat3 m = a * b;
  mat2 k = b * a;
  bvec3 t = lessThanEqual(m[0], vec3(1.0));
  bvec2 q = notEqual(k[1], vec2(0.0));
  gl_Position = vec4(m[1], float(any(not(t)) || all(q)));
  gl_ClipVertex = gl_ModelViewMatrix * gl_Vertex;
}
)";
// Everything read here is built in, so this pair's row lists no attributes and no uniforms: names
// starting with gl_ have no location to query.
const char* const kFixedInputsVertex = R"(void main() {
  gl_TexCoord[1] = gl_MultiTexCoord1;
  gl_FrontSecondaryColor = gl_SecondaryColor;
  gl_FogFragCoord = gl_FogCoord;
  vec4 c = vec4(0.0);
  for (int i = 0; i < 2; i++) c += gl_LightSource[i].ambient * gl_FrontMaterial.ambient;
  gl_FrontColor = c + gl_LightModel.ambient;
  gl_Position = ftransform();
}
)";
// Without a #version this is 1.10, which has rectangle samplers only through the extension, and
// the directive has to precede the first declaration. gl_FragCoord is in pixels, which suits a
// lookup that takes texels.
const char* const kRectangleFragment = R"(#extension GL_ARB_texture_rectangle : enable
uniform sampler2DRect r;
void main() { gl_FragColor = texture2DRect(r, gl_FragCoord.xy); }
)";
// Version 1.20 has neither gl_VertexID nor integer varyings by itself; the extension adds both,
// and an integer varying has to be flat as it cannot be interpolated.
const char* const kGpuShader4Vertex = R"(#version 120
#extension GL_EXT_gpu_shader4 : enable
flat varying int k;
void main() { k = gl_VertexID; gl_Position = ftransform(); }
)";
// The unsigned sampler makes texture2D return a uvec4, hence the unsigned shift count 2u. For k =
// 2, ~k & 3 is 1; for k = 0 it is 3.
const char* const kGpuShader4Fragment = R"(#version 120
#extension GL_EXT_gpu_shader4 : enable
flat varying int k;
uniform usampler2D u;
void main() {
  uvec4 v = texture2D(u, vec2(0.5));
  gl_FragColor = vec4(float(v.x >> 2u), float(~k & 3), 0.0, 1.0);
}
)";
// The invariant qualifier is written on v in both stages, because ES 1.00 requires the two
// declarations to agree about it.
const char* const kEsPrecisionsVertex = R"(invariant varying vec4 v;
attribute vec4 p;
void main() { v = p; gl_Position = p; }
)";
// Reads l[0].c and l[1].k and leaves the other two members alone, so the row asks for the
// locations of just those two. The precision differs between the struct members, the parameter and
// the return value, and the conversions need no cast.
const char* const kEsPrecisionsFragment = R"(precision mediump float;
struct L { mediump vec3 c; highp float k; };
uniform L l[2];
invariant varying vec4 v;
highp float f(in lowp float x) { return x * 2.0; }
void main() { gl_FragData[0] = vec4(l[0].c * f(l[1].k), 1.0) + v; }
)";
// An array passed between stages needs the same size on both sides, here 2.
const char* const kEs300BuiltinsVertex = R"(#version 300 es
in vec4 p;
out vec2 uv[2];
void main() { uv[0] = p.xy; uv[1] = p.zw; gl_Position = p; }
)";
// The switch has no default, so for a mode other than 0 or 1 r keeps its 0.0. In case 1 the float
// goes to its bits and back unchanged, which exercises both conversions. The pack and unpack of
// uv[0] is such a round trip too, but through 16-bit floats, so values may lose precision.
const char* const kEs300BuiltinsFragment = R"(#version 300 es
precision highp float;
uniform int mode;
uniform mat3 m;
in vec2 uv[2];
out vec4 c;
void main() {
  float r = 0.0;
  switch (mode) {
    case 0: r = determinant(inverse(transpose(m))); break;
    case 1: r = isnan(uv[0].y) ? 1.0 : intBitsToFloat(floatBitsToInt(uv[1].x)); break;
  }
  r += round(uv[0].x) + trunc(uv[1].y);
  uint h = packHalf2x16(uv[0]);
  c = vec4(r, unpackHalf2x16(h), 1.0);
}
)";
// h() calls g() before its body appears, which the prototype allows. It is not recursion, since
// g() calls nothing: h(1.5) gives g(0.5) = 0.25, and h(0.5) returns 0.5.
const char* const kArrayTexturesVertex = R"(#version 150 core
in vec4 p;
out vec3 d;
float g(float x);
float h(float x) { if (x > 1.0) return g(x - 1.0); return x; }
float g(float x) { return x * 0.5; }
void main() { d = vec3(h(p.x), p.yz); gl_Position = p; }
)";
// The third coordinate of an array lookup is the layer, here 2.0. The cube shadow lookup takes a
// vec4 of direction and reference value 0.5, and yields one float that scales the whole vector.
// textureSize gives three integers for an array texture, so one more component fills the vec4.
const char* const kArrayTexturesFragment = R"(#version 150 core
uniform sampler2DArray layers;
uniform samplerCubeShadow cube;
in vec3 d;
out vec4 c;
void main() {
  c = texture(layers, vec3(d.xy, 2.0)) * texture(cube, vec4(d, 0.5)) + textureLod(layers, d, 0.0) +
      textureGrad(layers, d, vec2(0.0), vec2(0.0)) + texelFetch(layers, ivec3(0), 0) +
      vec4(textureSize(layers, 0), 1.0);
}
)";

// Each row names the context its shaders need: the 1.50 core sources run on Core32, those using
// fixed-function built-ins on Compat, the ES ones on ES2 or ES3. Fields are filled by position, so
// a row that needs a later list must write {} for an empty one before it, as the last row does
// ahead of its locations.
const ClientPair kClientPairs[] = {
    {"structs compared, arrays assigned", qmtest::EglApi::Compat, kPlainCompatVertex,
     kStructArrayFragment, {}, {"u.a", "u.b"}},
    {"nested loops", qmtest::EglApi::Compat, kPlainCompatVertex, kNestedLoopsFragment, {},
     {"n", "c"}},
    {"non-square matrices, clip vertex", qmtest::EglApi::Compat, kNonSquareVertex,
     kPlainCompatFragment, {}, {"a", "b"}},
    {"fixed-function inputs", qmtest::EglApi::Compat, kFixedInputsVertex, kPlainCompatFragment, {},
     {}},
    {"rectangle textures by extension", qmtest::EglApi::Compat, kPlainCompatVertex,
     kRectangleFragment, {}, {"r"}},
    {"integers by extension", qmtest::EglApi::Compat, kGpuShader4Vertex, kGpuShader4Fragment, {},
     {"u"}},
    {"ES 1.00 precisions, invariance, gl_FragData", qmtest::EglApi::ES2, kEsPrecisionsVertex,
     kEsPrecisionsFragment, {"p"}, {"l[0].c", "l[1].k"}},
    {"ES 3.00 switch, matrix and bit built-ins", qmtest::EglApi::ES3, kEs300BuiltinsVertex,
     kEs300BuiltinsFragment, {"p"}, {"mode", "m"}},
    {"1.50 array and shadow cube textures, prototypes", qmtest::EglApi::Core32,
     kArrayTexturesVertex, kArrayTexturesFragment, {"p"}, {"layers", "cube"}},
    {"no #version", qmtest::EglApi::Compat, kNoVersionVertex, kNoVersionFragment, {},
     {"shadowMatrix", "projected", "environment", "shadowMap"}},
    {"GLSL 1.10", qmtest::EglApi::Compat, kGl110Vertex, kGl110Fragment,
     {"position", "normal", "uv"},
     {"lights[0].position", "lights[1].range", "modelView", "projection", "normalMatrix",
      "diffuseMap", "eyeDirection", "shininess", "fogColour"}},
    {"GLSL 1.20", qmtest::EglApi::Compat, kGl120Vertex, kGl120Fragment, {"vertex"},
     {"skin", "weights", "offsets"}},
    {"GLSL 1.30", qmtest::EglApi::Compat, kGl130Vertex, kGl130Fragment, {"position", "uv"},
     {"mvp", "mode", "albedo", "mask"}, {"colour"}},
    {"GLSL 1.40", qmtest::EglApi::Compat, kGl140Vertex, kGl140Fragment, {"position"},
     {"image", "tint"}, {"colour"}},
    {"GLSL 1.30, two colour outputs", qmtest::EglApi::Compat, kMrtVertex, kMrtFragment,
     {"position"}, {}, {"normals", "albedo"}},
    {"GLSL 1.50 core", qmtest::EglApi::Core32, kGl150Vertex, kGl150Fragment, {"position", "normal"},
     {"model", "viewProjection", "material.albedo", "material.roughness", "lightDirection", "ramp"},
     {"fragColour"}},
    {"ES 1.00", qmtest::EglApi::ES2, kEs100Vertex, kEs100Fragment, {"a_position", "a_uv"},
     {"u_mvp", "u_time", "u_fade.colour", "u_fade.amount", "u_texture", "u_texel"}},
    {"desktop idioms", qmtest::EglApi::Compat, kIdiomsVertex, kIdiomsFragment, {"vertex"},
     {"scale", "heights", "lifted", "kernel.taps.weights", "kernel.step", "flip"}},
    {"ES 1.00 point sprites", qmtest::EglApi::ES2, kSpriteVertex, kSpriteFragment,
     {"a_position", "a_size"}, {"u_scale", "u_sprite"}},
    {"ES 1.00, portable", qmtest::EglApi::ES2, kEs100PortableVertex, kEs100PortableFragment,
     {"a_position", "a_normal"},
     {"bones[0].m", "bones[1].weight", "u_noise", "u_light"}},
    {"ES 3.00, integers", qmtest::EglApi::ES3, kEs300IntegerVertex, kEs300IntegerFragment,
     {"position"}, {"cells", "palette"}},
    {"ES 3.00", qmtest::EglApi::ES3, kEs300Vertex, kEs300Fragment, {"position", "uv"},
     {"mvp", "uvMatrix", "image", "levels"}, {}, {{"position", 0}, {"uv", 1}}},
};

// begin() has to succeed before a test builds its ClientGl or calls any GL function, because both
// work on the current context.
class GlslClientCorpusE2E : public qmtest::EglTest {
 protected:
  // A context of the API current without surfaces.
  bool begin(qmtest::EglApi api) { return makeCurrent(api) != nullptr; }
};

// Runs every pair through the same steps: compile and attach, bind outputs, link, query locations,
// draw, validate, clean up. EXPECT lets later pairs run after a mismatch, while ASSERT stops the
// whole test where the steps after it could not work at all.
TEST_F(GlslClientCorpusE2E, ApplicationShadersCompileLinkAndDraw) {
  for (const ClientPair& pair : kClientPairs) {
    SCOPED_TRACE(pair.name);
    ASSERT_TRUE(begin(pair.api));
    // Built anew for each pair, after begin(), so the pointers are fetched with this pair's
    // context current.
    const ClientGl gl;
    ASSERT_TRUE(gl.loaded());
    // Takes away an error that may be pending from making the context, so the checks below speak
    // of this pair alone.
    gl.getError();

    const GLuint program = gl.createProgram();
    // The casts to GLenum give both pairs the same type, which the braced list needs before the
    // loop can go over it.
    for (auto [stage, text] : {std::pair{GLenum(GL_VERTEX_SHADER), pair.vertex},
                               std::pair{GLenum(GL_FRAGMENT_SHADER), pair.fragment}}) {
      GLint status = 0;
      std::string printed;
      const GLuint shader = gl.compile(stage, text, &status, &printed);
      EXPECT_EQ(status, GL_TRUE) << text << printed;
      // A compile that succeeds but prints a warning still fails the test.
      EXPECT_EQ(printed, "");
      gl.attachShader(program, shader);
      // Deleting an attached shader just marks it: the program keeps it for the link, and it goes
      // away together with the program.
      gl.deleteShader(shader);
    }
    // Colour bindings are made before the link, as applications make them.
    if (!pair.fragData.empty()) {
      // Asked only of rows that bind outputs, so contexts without these two functions can still
      // run their own rows.
      ASSERT_TRUE(gl.bindFragData && gl.fragDataLocation);
    }
    for (size_t i = 0; i < pair.fragData.size(); ++i)
      gl.bindFragData(program, GLuint(i), pair.fragData[i]);
    // The link gets a capture of its own, since the driver may print there as well as during the
    // compiles.
    testing::internal::CaptureStderr();
    gl.linkProgram(program);
    const std::string printed = testing::internal::GetCapturedStderr();
    GLint linked = 0;
    gl.getProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE) << printed;
    EXPECT_EQ(printed, "");
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    // The location queries and the draw would raise errors of their own on a program that did not
    // link, so the pair ends here, with its program deleted.
    if (linked != GL_TRUE) {
      gl.deleteProgram(program);
      continue;
    }
    // Reads back the numbers bound before the link: entry i of the list must come out as colour i.
    for (size_t i = 0; i < pair.fragData.size(); ++i)
      EXPECT_EQ(gl.fragDataLocation(program, pair.fragData[i]), GLint(i)) << pair.fragData[i];
    // The GL answers -1 for a name that is unknown or was dropped as unused, so 0 or more shows
    // that the uniform is active.
    for (const char* name : pair.uniforms)
      EXPECT_GE(gl.uniformLocation(program, name), 0) << "uniform " << name;
    // Keeps a -1 too, after the failed check, so the loops below have to pass over negative
    // entries.
    std::vector<GLint> locations;
    for (const char* name : pair.attributes) {
      locations.push_back(gl.attribLocation(program, name));
      EXPECT_GE(locations.back(), 0) << "attribute " << name;
    }
    for (auto [name, location] : pair.placed)
      EXPECT_EQ(gl.attribLocation(program, name), location) << "attribute " << name;
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));

    // A triangle from a buffer, every active attribute reading it.
    GLuint vao = 0, buffer = 0;
    // A core context refuses to draw without a bound vertex array object, while ES 2 may not have
    // them. In that case vao stays 0, and the cleanup reads this as nothing to delete.
    if (gl.genVertexArrays && gl.bindVertexArray) {
      gl.genVertexArrays(1, &vao);
      gl.bindVertexArray(vao);
    }
    // Each vertex is a ready clip-space position with w = 1, so a shader that passes it through
    // draws a triangle without any matrix.
    const float vertices[3][4] = {{-1, -1, 0, 1}, {1, -1, 0, 1}, {0, 1, 0, 1}};
    gl.genBuffers(1, &buffer);
    gl.bindBuffer(GL_ARRAY_BUFFER, buffer);
    gl.bufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
    // Must come before separateSamplers(), which sets uniforms on the current program.
    gl.useProgram(program);
    // Samplers start out on unit 0 all together, so this has to happen before the draw and the
    // validation.
    gl.separateSamplers(program);
    for (GLint location : locations) {
      if (location < 0) continue;
      // Every attribute reads the same four floats, whatever its own size: a vec2 takes the first
      // two, and a float takes x, which is -1, 1 and 0. The stride is 16 bytes, and the null
      // pointer means offset 0 in the bound buffer, so the buffer has to be bound by now.
      gl.attribPointer(GLuint(location), 4, GL_FLOAT, GL_FALSE, sizeof vertices[0], nullptr);
      gl.enableAttrib(GLuint(location));
    }
    // Uniforms other than samplers keep their initial values, mostly zero, so a pair that
    // multiplies by a matrix uniform collapses its triangle to a point. The draw is judged by its
    // errors, not by its pixels.
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    // Waits until the draw has been carried out before the error state is read.
    gl.finish();
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    // The hardware code of both stages was made.
    gl.validateProgram(program);
    // Starts at 0, so a validation query that writes nothing counts as a failure.
    GLint valid = 0;
    gl.getProgramiv(program, GL_VALIDATE_STATUS, &valid);
    EXPECT_EQ(valid, GL_TRUE);
    // Without a vertex array object the enabled state belongs to the context itself, so it is
    // undone by hand before the buffer goes away.
    for (GLint location : locations)
      if (location >= 0) gl.disableAttrib(GLuint(location));
    // A program in use is only marked by glDeleteProgram; releasing it first lets the delete below
    // take effect at once.
    gl.useProgram(0);
    gl.deleteBuffers(1, &buffer);
    if (vao) gl.deleteVertexArrays(1, &vao);
    gl.deleteProgram(program);
  }
}

struct ClientMistake {
  const char* what;
  qmtest::EglApi api;
  GLenum stage;
  const char* text;
  std::vector<const char*> printed;  // lines of the report, in order
};

const ClientMistake kClientMistakes[] = {
    {"undeclared name", qmtest::EglApi::Compat, GL_FRAGMENT_SHADER,
     "#version 110\nuniform vec4 tint;\nvoid main() { gl_FragColor = tint * brightness; }\n",
     {"GLSL:3: error: 'brightness' undeclared (first use in this function)\n"}},
    {"vector of another size", qmtest::EglApi::Compat, GL_FRAGMENT_SHADER,
     "#version 110\nvoid main() {\n  vec3 v = vec4(1.0);\n  gl_FragColor = vec4(v, 1.0);\n}\n",
     {"GLSL:3: error: incompatible types when initializing type 'float __vector__' using type "
      "'float __vector__'\n"}},
    {"vector into a scalar", qmtest::EglApi::Core32, GL_FRAGMENT_SHADER,
     "#version 150 core\nout vec4 c;\nvoid main() { float f; f = vec2(1.0); c = vec4(f); }\n",
     {"GLSL:3: error: incompatible types when assigning to type 'float' from type 'float "
      "__vector__'\n"}},
    {"int into float in ES", qmtest::EglApi::ES2, GL_VERTEX_SHADER,
     "attribute vec4 p;\nvoid main() { float k = 2; gl_Position = p * k; }\n",
     {"GLSL:2: error: ES do not support type conversion\n"}},
    {"missing semicolon", qmtest::EglApi::ES2, GL_FRAGMENT_SHADER,
     "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0) }\n",
     {"GLSL:2: error: expected ';' before '}' token\n"}},
    {"missing closing brace", qmtest::EglApi::ES3, GL_FRAGMENT_SHADER,
     "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0);\n",
     {"error: expected declaration or statement at end of input\n"}},
    {"texture() before 1.30", qmtest::EglApi::Compat, GL_FRAGMENT_SHADER,
     "#version 120\nuniform sampler2D t;\nvoid main() { gl_FragColor = texture(t, vec2(0.5)); }\n",
     {"GLSL:3: error: Called object 'texture' is not a function\n",
      "GLSL:3: error: or parameter type miss-matching to function 'texture'\n"}},
    {"switch before 1.30", qmtest::EglApi::Compat, GL_VERTEX_SHADER,
     "#version 120\nuniform int m;\n"
     "void main() { switch (m) { default: break; } gl_Position = vec4(0.0); }\n",
     {"GLSL:3: error: Called object 'switch' is not a function\n"}},
    {"an unknown version", qmtest::EglApi::Compat, GL_FRAGMENT_SHADER,
     "#version 999\nvoid main() { gl_FragColor = vec4(1.0); }\n",
     {"GLSL:1:1: error: Miss or wrong GLSL version declaration for OpenGL\n"}},
    {"an ES version past 3.10", qmtest::EglApi::ES3, GL_FRAGMENT_SHADER,
     "#version 320 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n",
     {"error: Miss or wrong GLSL version declaration for OpenGL ES\n"}},
    {"a constant passed for an out parameter", qmtest::EglApi::Core32, GL_FRAGMENT_SHADER,
     "#version 150 core\nout vec4 c;\nvoid f(out float x) { x = 1.0; }\n"
     "void main() { f(2.0); c = vec4(1.0); }\n",
     {"GLSL:4: error: argument 1 of 'f' must be an lvalue for an out or inout parameter\n"}},
    {"an attribute written", qmtest::EglApi::ES2, GL_VERTEX_SHADER,
     "attribute vec4 p;\nvoid main() { p = vec4(0.0); gl_Position = p; }\n",
     {"GLSL:2: error: varying type could not be writed!\n"}},
    {"a call with too few arguments", qmtest::EglApi::Core32, GL_FRAGMENT_SHADER,
     "#version 150 core\nout vec4 c;\nfloat f(float a, float b) { return a + b; }\n"
     "void main() { c = vec4(f(1.0)); }\n",
     {"GLSL:4: error: "}},
    {"a local initialised twice", qmtest::EglApi::Core32, GL_FRAGMENT_SHADER,
     "#version 150 core\nout vec4 c;\nvoid main() { float a = 1.0; float a = 2.0; c = vec4(a); }\n",
     {"GLSL:3: error: redefinition of 'a'\n", "note: previous definition of 'a' was here\n"}},
    {"a global initialised twice", qmtest::EglApi::Compat, GL_FRAGMENT_SHADER,
     "#version 120\nfloat k = 1.0;\nfloat k = 2.0;\nvoid main() { gl_FragColor = vec4(k); }\n",
     {"GLSL:3: error: redefinition of 'k'\n", "GLSL:2: note: previous definition of 'k' was here\n"}},
    {"a value returned from main", qmtest::EglApi::Core32, GL_FRAGMENT_SHADER,
     "#version 150 core\nout vec4 c;\nvoid main() { c = vec4(1.0); return 1; }\n",
     {"GLSL:3: error: 'return' with a value, in function returning void\n"}},
};

// The compile fails, prints its report, and the shader's log length
// agrees with the log it gives.
TEST_F(GlslClientCorpusE2E, UsualMistakesFailWithTheirReport) {
  for (const ClientMistake& m : kClientMistakes) {
    SCOPED_TRACE(m.what);
    ASSERT_TRUE(begin(m.api));
    const ClientGl gl;
    ASSERT_TRUE(gl.loaded());
    // Fetched here because ClientGl has no member for it; it needs the current context just as the
    // members do.
    auto infoLog = ClientGl::get<void (*)(GLuint, GLsizei, GLsizei*, GLchar*)>("glGetShaderInfoLog");
    ASSERT_NE(infoLog, nullptr);
    GLint status = -1;
    std::string printed;
    // The report checked below is what the compile printed to the error stream; the info log is
    // examined separately further down.
    const GLuint shader = gl.compile(m.stage, m.text, &status, &printed);
    EXPECT_EQ(status, GL_FALSE) << m.text;
    // Marks where the last match ended, so entries must appear in the order listed. For a
    // redefinition the error has to come before the note about the earlier definition; the two in
    // reverse would fail.
    size_t at = 0;
    for (const char* line : m.printed) {
      const size_t found = printed.find(line, at);
      EXPECT_NE(found, std::string::npos) << "missing, in order: " << line << "in:\n" << printed;
      // A missing entry leaves the mark where it was, so the entries after it are still searched
      // for and reported on their own.
      if (found != std::string::npos) at = found + strlen(line);
    }
    // A crash inside the compiler would also make the compile fail, so it is ruled out as the
    // reason.
    EXPECT_THAT(printed, testing::Not(testing::HasSubstr("internal compiler error")));
    GLint length = -1;
    gl.getShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // Filled with x rather than zeros, so that the terminator found by strlen is one the GL wrote.
    // A log of up to 255 characters fits; a longer one would be cut and break the comparison of
    // lengths.
    std::vector<char> log(256, 'x');
    GLsizei written = -1;
    infoLog(shader, GLsizei(log.size()), &written, log.data());
    // The queried length counts the terminator and the written count does not: a query of 41 goes
    // with 40 characters written. An empty log is 0 in both, which is why 0 is not reduced to -1.
    EXPECT_EQ(written, length > 0 ? length - 1 : 0);
    EXPECT_EQ(strlen(log.data()), size_t(written));
    // A failed compile is reported through the status and the log, and must not raise a GL error.
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    gl.deleteShader(shader);
  }
}

}  // namespace
