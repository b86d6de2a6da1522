// GLSL programs as applications write them (lighting, skinning, texture
// atlases, shadow lookups, deferred outputs), each on a context of its API
// through Mesa's loader: both stages compile and the program links without
// a word on the standard error stream, the active attributes and uniforms
// are exactly the ones the shaders read, with their types, sizes and
// locations, the outputs sit on their colours, and a draw into a
// framebuffer object reaches the stand-in with the code of both stages.
// Shaders with the mistakes applications make fail with a report that
// names the line at fault.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "../support/egl_support.h"
#include "control.h"
#include "cs_decoder.h"

namespace app_shaders {

struct Gl {
  template <typename Fn>
  static Fn get(const char* name) {
    return reinterpret_cast<Fn>(eglGetProcAddress(name));
  }
#define QM_ENTRY(member, name) decltype(&::name) member = get<decltype(&::name)>(#name)
  QM_ENTRY(createShader, glCreateShader);
  QM_ENTRY(shaderSource, glShaderSource);
  QM_ENTRY(compileShader, glCompileShader);
  QM_ENTRY(getShaderiv, glGetShaderiv);
  QM_ENTRY(shaderInfoLog, glGetShaderInfoLog);
  QM_ENTRY(deleteShader, glDeleteShader);
  QM_ENTRY(createProgram, glCreateProgram);
  QM_ENTRY(attachShader, glAttachShader);
  QM_ENTRY(linkProgram, glLinkProgram);
  QM_ENTRY(getProgramiv, glGetProgramiv);
  QM_ENTRY(programInfoLog, glGetProgramInfoLog);
  QM_ENTRY(useProgram, glUseProgram);
  QM_ENTRY(deleteProgram, glDeleteProgram);
  QM_ENTRY(activeUniform, glGetActiveUniform);
  QM_ENTRY(activeAttrib, glGetActiveAttrib);
  QM_ENTRY(uniformLocation, glGetUniformLocation);
  QM_ENTRY(attribLocation, glGetAttribLocation);
  QM_ENTRY(uniform1i, glUniform1i);
  QM_ENTRY(genBuffers, glGenBuffers);
  QM_ENTRY(bindBuffer, glBindBuffer);
  QM_ENTRY(bufferData, glBufferData);
  QM_ENTRY(deleteBuffers, glDeleteBuffers);
  QM_ENTRY(attribPointer, glVertexAttribPointer);
  QM_ENTRY(attribIPointer, glVertexAttribIPointer);
  QM_ENTRY(enableAttrib, glEnableVertexAttribArray);
  QM_ENTRY(disableAttrib, glDisableVertexAttribArray);
  QM_ENTRY(genFramebuffers, glGenFramebuffers);
  QM_ENTRY(bindFramebuffer, glBindFramebuffer);
  QM_ENTRY(checkFramebuffer, glCheckFramebufferStatus);
  QM_ENTRY(framebufferRenderbuffer, glFramebufferRenderbuffer);
  QM_ENTRY(deleteFramebuffers, glDeleteFramebuffers);
  QM_ENTRY(genRenderbuffers, glGenRenderbuffers);
  QM_ENTRY(bindRenderbuffer, glBindRenderbuffer);
  QM_ENTRY(renderbufferStorage, glRenderbufferStorage);
  QM_ENTRY(deleteRenderbuffers, glDeleteRenderbuffers);
  QM_ENTRY(drawBuffers, glDrawBuffers);
  QM_ENTRY(viewport, glViewport);
  QM_ENTRY(genTextures, glGenTextures);
  QM_ENTRY(bindTexture, glBindTexture);
  QM_ENTRY(deleteTextures, glDeleteTextures);
  QM_ENTRY(activeTexture, glActiveTexture);
  QM_ENTRY(drawArrays, glDrawArrays);
  QM_ENTRY(flush, glFlush);
  QM_ENTRY(getError, glGetError);
#undef QM_ENTRY
  void (*genVertexArrays)(GLsizei, GLuint*) = get<decltype(genVertexArrays)>("glGenVertexArrays");
  void (*bindVertexArray)(GLuint) = get<decltype(bindVertexArray)>("glBindVertexArray");
  void (*deleteVertexArrays)(GLsizei, const GLuint*) =
      get<decltype(deleteVertexArrays)>("glDeleteVertexArrays");
  void (*bindFragData)(GLuint, GLuint, const GLchar*) =
      get<decltype(bindFragData)>("glBindFragDataLocation");
  GLint (*fragDataLocation)(GLuint, const GLchar*) =
      get<decltype(fragDataLocation)>("glGetFragDataLocation");
  void (*texBuffer)(GLenum, GLenum, GLuint) = get<decltype(texBuffer)>("glTexBuffer");
  void (*blockiv)(GLuint, GLuint, GLenum, GLint*) = get<decltype(blockiv)>("glGetActiveUniformBlockiv");
  void (*blockBinding)(GLuint, GLuint, GLuint) = get<decltype(blockBinding)>("glUniformBlockBinding");
  void (*bindBufferBase)(GLenum, GLuint, GLuint) = get<decltype(bindBufferBase)>("glBindBufferBase");

  bool loaded() const {
    return createShader && shaderSource && compileShader && getShaderiv && shaderInfoLog &&
           deleteShader && createProgram && attachShader && linkProgram && getProgramiv &&
           programInfoLog && useProgram && deleteProgram && activeUniform && activeAttrib &&
           uniformLocation && attribLocation && uniform1i && genBuffers && bindBuffer &&
           bufferData && deleteBuffers && attribPointer && enableAttrib && disableAttrib &&
           genFramebuffers && bindFramebuffer && checkFramebuffer && framebufferRenderbuffer &&
           deleteFramebuffers && genRenderbuffers && bindRenderbuffer && renderbufferStorage &&
           deleteRenderbuffers && viewport && genTextures && bindTexture && deleteTextures &&
           activeTexture && drawArrays && flush && getError;
  }

  // One shader compiled: its name, its status, what the compile printed
  // and its info log.
  GLuint compile(GLenum stage, const char* text, GLint* status, std::string* printed,
                 std::string* log) const {
    const GLuint shader = createShader(stage);
    shaderSource(shader, 1, &text, nullptr);
    testing::internal::CaptureStderr();
    compileShader(shader);
    *printed = testing::internal::GetCapturedStderr();
    *status = -1;
    getShaderiv(shader, GL_COMPILE_STATUS, status);
    GLint length = 0;
    getShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> text_(size_t(std::max(length, 1)), '\0');
    GLsizei written = 0;
    shaderInfoLog(shader, GLsizei(text_.size()), &written, text_.data());
    log->assign(text_.data(), size_t(written));
    return shader;
  }
};

// An active variable as the program lists it.
struct Active {
  std::string name;
  GLenum type;
  GLint size = 1;
  bool operator==(const Active&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Active& a) {
  return os << a.name << " 0x" << std::hex << a.type << std::dec << "[" << a.size << "]";
}

// The members of every element of an array of structures, as the program
// lists them: name[0].member, name[1].member ...
std::vector<Active> structElements(const char* array, int count, const std::vector<Active>& members) {
  std::vector<Active> out;
  for (int i = 0; i < count; ++i)
    for (const Active& m : members)
      out.push_back({std::string(array) + "[" + std::to_string(i) + "]." + m.name, m.type, m.size});
  return out;
}
std::vector<Active> join(std::vector<Active> a, const std::vector<Active>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct AppProgram {
  const char* name;
  qmtest::EglApi api;
  const char* vertex;
  const char* fragment;
  std::vector<Active> attributes;  // every active one
  std::vector<Active> uniforms;    // every active one
  // Colour outputs and the colour each lands on; `bound` ones are bound by
  // name before the link, the others are placed by the shader.
  std::vector<std::pair<const char*, GLint>> outputs = {};
  bool bound = false;
  std::vector<std::pair<const char*, GLint>> placed = {};  // attributes of a layout location
  std::vector<std::string> blockMembers = {};  // uniforms of a named block: no location
};

// GLSL 1.10 per-pixel lighting: lights and a material as structures, a
// uniform array of lights walked by a loop that stops at the light count
// and skips disabled ones, a helper with inout parameters, macros with
// arguments, constant globals, two-sided normals by gl_FrontFacing and
// swizzled writes of the colour.
const char* const kPhongVertex = R"(#version 110
uniform mat4 u_model;
uniform mat4 u_viewProjection;
uniform mat3 u_normalMatrix;
attribute vec3 a_position;
attribute vec3 a_normal;
attribute vec2 a_uv;
varying vec3 v_world;
varying vec3 v_normal;
varying vec2 v_uv;
void main() {
  vec4 world = u_model * vec4(a_position, 1.0);
  v_world = world.xyz;
  v_normal = u_normalMatrix * a_normal;
  v_uv = a_uv;
  gl_Position = u_viewProjection * world;
}
)";
const char* const kPhongFragment = R"(#version 110
#define MAX_LIGHTS 4
#define SQR(x) ((x) * (x))
#define LIT(ndl, v) ((ndl) > 0.0 ? (v) : 0.0)
struct Light { vec3 position; vec3 colour; float radius; bool enabled; };
struct Material { vec3 ambient; vec3 diffuse; vec3 specular; float shininess; };
const float kMinAttenuation = 0.01;
const vec3 kNoLight = vec3(0.0);
uniform Light u_lights[MAX_LIGHTS];
uniform int u_lightCount;
uniform Material u_material;
uniform vec3 u_eye;
uniform sampler2D u_diffuseMap;
varying vec3 v_world;
varying vec3 v_normal;
varying vec2 v_uv;

float attenuation(float d, float r) { return max(1.0 - SQR(d / r), kMinAttenuation); }

void accumulate(in Light l, in vec3 n, in vec3 v, inout vec3 diffuse, inout vec3 specular) {
  vec3 toLight = l.position - v_world;
  float d = length(toLight);
  vec3 L = toLight / d;
  float a = attenuation(d, l.radius);
  float ndl = max(dot(n, L), 0.0);
  diffuse += l.colour * ndl * a;
  vec3 h = normalize(L + v);
  specular += l.colour * LIT(ndl, pow(max(dot(n, h), 0.0), u_material.shininess) * a);
}

void main() {
  vec3 n = normalize(v_normal);
  n = gl_FrontFacing ? n : -n;
  vec3 v = normalize(u_eye - v_world);
  vec3 diffuse = kNoLight;
  vec3 specular = kNoLight;
  for (int i = 0; i < MAX_LIGHTS; i++) {
    if (i >= u_lightCount) break;
    if (!u_lights[i].enabled) continue;
    accumulate(u_lights[i], n, v, diffuse, specular);
  }
  vec4 base = texture2D(u_diffuseMap, v_uv);
  vec4 c;
  c.rgb = u_material.ambient + base.rgb * u_material.diffuse * diffuse;
  c.rgb += u_material.specular * specular;
  c.a = base.a;
  gl_FragColor = c;
}
)";

// GLSL 1.20 skinning: a uniform mat4 array indexed by attribute values,
// through a helper and directly, a weighted sum of matrices, a mat3 cut
// from a mat4, and a constant array of colours indexed by a computed band.
const char* const kSkinVertex = R"(#version 120
const int MAX_BONES = 32;
uniform mat4 u_bones[MAX_BONES];
uniform mat4 u_viewProjection;
attribute vec3 a_position;
attribute vec3 a_normal;
attribute vec4 a_boneIndices;
attribute vec4 a_boneWeights;
varying vec3 v_normal;
varying float v_weightSum;
mat4 boneMatrix(float index) { return u_bones[int(index)]; }
void main() {
  mat4 skin = boneMatrix(a_boneIndices.x) * a_boneWeights.x;
  skin += boneMatrix(a_boneIndices.y) * a_boneWeights.y;
  skin += u_bones[int(a_boneIndices.z)] * a_boneWeights.z;
  skin += u_bones[int(a_boneIndices[3])] * a_boneWeights[3];
  vec4 p = skin * vec4(a_position, 1.0);
  mat3 rotation = mat3(skin);
  v_normal = normalize(rotation * a_normal);
  v_weightSum = dot(a_boneWeights, vec4(1.0));
  gl_Position = u_viewProjection * p;
}
)";
const char* const kSkinFragment = R"(#version 120
uniform vec3 u_lightDirection;
varying vec3 v_normal;
varying float v_weightSum;
const vec3 kPalette[3] = vec3[3](vec3(1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0), vec3(0.0, 0.0, 1.0));
void main() {
  float ndl = max(dot(normalize(v_normal), -u_lightDirection), 0.0);
  int band = int(clamp(ndl * 3.0, 0.0, 2.0));
  mat2 m = mat2(vec2(ndl, 0.0), vec2(0.0, 1.0));
  vec2 t = m * vec2(1.0, v_weightSum);
  gl_FragColor = vec4(kPalette[band] * t.x, t.y);
}
)";

// GLSL 1.30 sprite atlas: a tile number attribute, integer division and
// remainder into flat varyings, tile rectangles from a uniform array,
// texture, textureSize, texelFetch and textureLod on the atlas, a shadow
// lookup, unsigned flags tested with shifts and masks, exclusive or and
// complement, and ternaries choosing vectors.
const char* const kAtlasVertex = R"(#version 130
in vec2 position;
in vec2 uv;
in float tileIndex;
uniform vec2 u_screen;
uniform int u_columns;
out vec2 v_uv;
flat out int v_tile;
flat out ivec2 v_cell;
void main() {
  int tile = int(tileIndex);
  v_tile = tile;
  v_cell = ivec2(tile % u_columns, tile / u_columns);
  v_uv = uv;
  gl_Position = vec4(position / u_screen * 2.0 - 1.0, 0.0, 1.0);
}
)";
const char* const kAtlasFragment = R"(#version 130
uniform sampler2D u_atlas;
uniform sampler2DShadow u_shadow;
uniform vec4 u_tileRects[16];
uniform uint u_flags;
in vec2 v_uv;
flat in int v_tile;
flat in ivec2 v_cell;
out vec4 fragColour;
void main() {
  vec4 rect = u_tileRects[v_tile & 15];
  vec2 uv = rect.xy + fract(v_uv) * rect.zw;
  vec4 c = texture(u_atlas, uv);
  ivec2 size = textureSize(u_atlas, 0);
  vec4 exact = texelFetch(u_atlas, ivec2(uv * vec2(size)), 0);
  vec4 coarse = textureLod(u_atlas, uv, 2.0);
  bool useExact = ((u_flags >> 1u) & 1u) != 0u;
  bool useCoarse = (u_flags & 0x4u) == 0x4u;
  c = useExact ? exact : c;
  c = mix(c, coarse, useCoarse ? 0.5 : 0.0);
  int parity = (v_cell.x ^ v_cell.y) & 1;
  c.rgb *= float(parity | 2) * 0.5;
  c.a *= texture(u_shadow, vec3(uv, 0.5));
  uint packed = (uint(c.r * 255.0) << 24) | (uint(c.g * 255.0) << 16) | ~0xFFFFu;
  fragColour = vec4(c.rgb, float(packed % 7u) / 7.0 * c.a);
}
)";

// GLSL 1.40 geometry pass of a deferred renderer: matrices cut and grown
// by constructors, three colour outputs bound by name, swizzled writes
// and a vector comparison.
const char* const kGBufferVertex = R"(#version 140
in vec4 position;
in vec3 normal;
uniform mat4 u_mvp;
uniform mat4 u_model;
out vec3 v_normal;
out vec4 v_position;
void main() {
  mat3 m = mat3(u_model);
  mat4 back = mat4(m);
  v_normal = m * normal;
  v_position = back * position;
  gl_Position = u_mvp * position;
}
)";
const char* const kGBufferFragment = R"(#version 140
in vec3 v_normal;
in vec4 v_position;
uniform vec4 u_albedo;
out vec4 g_albedo;
out vec4 g_normal;
out vec4 g_position;
void main() {
  vec3 n = normalize(v_normal);
  bvec3 negative = lessThan(n, vec3(0.0));
  g_normal.xyz = n * 0.5 + 0.5;
  g_normal.w = any(negative) ? 1.0 : 0.0;
  g_albedo = u_albedo;
  g_albedo.a = 1.0;
  g_position = vec4(v_position.xyz / v_position.w, gl_FragCoord.z);
}
)";

// GLSL 1.50 core: skinning by an integer vector attribute (which takes the
// integer-attribute extension) in a loop that
// skips zero weights, and percentage-closer shadows over nested loops with
// a helper, textureProj on the shadow map.
const char* const kCoreSkinVertex = R"(#version 150 core
#extension GL_EXT_gpu_shader4 : enable
in vec3 position;
in ivec4 bones;
in vec4 weights;
uniform mat4 u_bones[24];
uniform mat4 u_viewProjection;
out vec4 v_weights;
flat out int v_firstBone;
void main() {
  vec4 p = vec4(0.0);
  for (int i = 0; i < 4; ++i) {
    if (weights[i] == 0.0) continue;
    p += u_bones[bones[i]] * vec4(position, 1.0) * weights[i];
  }
  v_weights = weights;
  v_firstBone = bones.x;
  gl_Position = u_viewProjection * p;
}
)";
const char* const kCoreShadowFragment = R"(#version 150 core
in vec4 v_weights;
flat in int v_firstBone;
uniform sampler2DShadow u_shadowMap;
uniform sampler2D u_ramp;
uniform mat4 u_shadowMatrix;
out vec4 colour;
float shadowTap(vec2 offset) {
  vec4 s = u_shadowMatrix * vec4(v_weights.xyz, 1.0);
  return texture(u_shadowMap, vec3(s.xy / s.w + offset, s.z / s.w));
}
void main() {
  float lit = 0.0;
  int taps = 0;
  for (int x = -1; x <= 1; x++) {
    for (int y = -1; y <= 1; y++) {
      lit += shadowTap(vec2(x, y) * 0.001);
      taps++;
    }
  }
  lit /= float(taps);
  vec3 ramp = texture(u_ramp, vec2(lit, float(v_firstBone % 4) * 0.25)).rgb;
  colour = vec4(ramp, textureProj(u_shadowMap, vec4(v_weights.xyz, 1.0)));
}
)";

// GLSL 1.50 compatibility: new inputs and outputs beside the fixed-function
// built-ins.
const char* const kCompat150Vertex = R"(#version 150 compatibility
in vec4 tangent;
out vec3 v_tangent;
out vec2 v_uv;
void main() {
  v_tangent = gl_NormalMatrix * tangent.xyz * tangent.w;
  v_uv = gl_MultiTexCoord0.st;
  gl_FrontColor = gl_Color;
  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
)";
const char* const kCompat150Fragment = R"(#version 150 compatibility
in vec3 v_tangent;
in vec2 v_uv;
uniform sampler2D u_normalMap;
void main() {
  vec3 n = texture(u_normalMap, v_uv).xyz * 2.0 - 1.0;
  gl_FragColor = vec4(n * v_tangent, 1.0) * gl_Color;
}
)";

// ES 1.00 as portable code writes it: precisions under #ifdef GL_ES,
// skinning with a uniform matrix array indexed by attributes in the vertex
// stage, a blur whose taps a loop index picks, feature macros under #if
// defined() and gl_FragData.
const char* const kEsSkinVertex = R"(#ifdef GL_ES
precision highp float;
#endif
#define TRANSFORM(m, v) ((m) * vec4((v), 1.0))
uniform mat4 u_mvp;
uniform mat4 u_bones[8];
attribute vec3 a_position;
attribute vec2 a_boneIndex;
attribute vec2 a_boneWeight;
varying vec2 v_uv;
void main() {
  mat4 skin = u_bones[int(a_boneIndex.x)] * a_boneWeight.x +
              u_bones[int(a_boneIndex.y)] * a_boneWeight.y;
  v_uv = a_boneWeight;
  gl_Position = u_mvp * TRANSFORM(skin, a_position);
}
)";
const char* const kEsBlurFragment = R"(#ifdef GL_ES
precision mediump float;
#endif
#if defined(GL_ES) && __VERSION__ >= 100
#define HIGH_QUALITY 1
#endif
uniform sampler2D u_texture;
uniform vec2 u_direction;
uniform float u_weights[5];
varying vec2 v_uv;
void main() {
  vec4 sum = texture2D(u_texture, v_uv) * u_weights[0];
#ifdef HIGH_QUALITY
  for (int i = 1; i < 8; i++) {
    if (i > 4) break;
    if (u_weights[i] == 0.0) continue;
    vec2 step = u_direction * float(i);
    sum += (texture2D(u_texture, v_uv + step) + texture2D(u_texture, v_uv - step)) * u_weights[i];
  }
#endif
  gl_FragData[0] = sum;
}
)";

// ES 3.00 forward pass: explicit input and output locations, joints as an
// unsigned vector attribute indexing the joint matrices, a structure array
// of lights under constant bounds, a shadow sampler of a declared
// precision, textureLod at the point coordinate, texelFetch at the
// fragment position, discard, a switch over a debug mode, two-sided
// normals and an unsigned output built by bit operations.
const char* const kEsForwardVertex = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in uvec4 a_joints;
layout(location = 3) in vec4 a_weights;
uniform mat4 u_joints[16];
uniform mat4 u_viewProjection;
out vec3 v_normal;
out highp vec4 v_shadow;
flat out uvec2 v_joint;
void main() {
  mat4 skin = mat4(0.0);
  for (int i = 0; i < 4; i++) skin += u_joints[a_joints[i]] * a_weights[i];
  v_normal = mat3(skin) * a_normal;
  v_shadow = vec4(a_position, 1.0);
  v_joint = uvec2(a_joints.x & 0xFu, a_joints.y);
  gl_PointSize = 4.0;
  gl_Position = u_viewProjection * skin * vec4(a_position, 1.0);
}
)";
const char* const kEsForwardFragment = R"(#version 300 es
precision highp float;
precision highp int;
struct PointLight { vec3 position; vec3 colour; };
const int kLights = 2;
const float kAmbient = 0.1;
uniform PointLight u_lights[kLights];
uniform mediump sampler2DShadow u_shadowMap;
uniform sampler2D u_albedo;
uniform int u_debugMode;
in vec3 v_normal;
in highp vec4 v_shadow;
flat in uvec2 v_joint;
layout(location = 0) out vec4 o_colour;
layout(location = 1) out vec4 o_normal;
layout(location = 2) out uvec4 o_ids;
void main() {
  vec3 n = normalize(gl_FrontFacing ? v_normal : -v_normal);
  vec4 albedo = textureLod(u_albedo, gl_PointCoord, 0.0);
  if (albedo.a < 0.5) discard;
  vec3 light = vec3(kAmbient);
  for (int i = 0; i < kLights; ++i) {
    vec3 l = normalize(u_lights[i].position - v_shadow.xyz);
    light += u_lights[i].colour * max(dot(n, l), 0.0);
  }
  float shadow = texture(u_shadowMap, v_shadow.xyz);
  vec4 exact = texelFetch(u_albedo, ivec2(gl_FragCoord.xy) & ivec2(63), 0);
  switch (u_debugMode) {
    case 1: o_colour = vec4(n * 0.5 + 0.5, 1.0); break;
    case 2: o_colour = exact; break;
    default: o_colour = vec4(albedo.rgb * light * shadow, albedo.a);
  }
  o_normal = vec4(n, 0.0);
  o_ids = uvec4(v_joint.x, v_joint.y >> 2u, v_joint.x | 0x100u, ~v_joint.y);
}
)";

// GLSL 1.30 matrix and scalar constructors and casts: matrices cut from
// and grown into others, built from a vector, a scalar and columns, a
// vector from a matrix, truncating and boolean casts, and the integer
// operators with their compound assignments.
const char* const kCastsVertex = R"(#version 130
in vec4 position;
uniform mat4 u_mvp;
uniform mat2x3 u_warp;
uniform int u_seed;
out vec4 v_colour;
flat out uint v_hash;
void main() {
  mat3 r = mat3(u_mvp);
  mat4 grown = mat4(r);
  mat2 small = mat2(r);
  mat3x2 t = transpose(u_warp);
  mat2 fromVector = mat2(position);
  mat3 diagonal = mat3(2.0);
  mat4 columns = mat4(vec4(1.0, 0.0, 0.0, 0.0), vec4(0.0, 1.0, 0.0, 0.0),
                      vec4(0.0, 0.0, 1.0, 0.0), position);
  vec4 flattened = vec4(small);
  ivec3 cells = ivec3(position.xyz * 10.0);
  uvec2 masked = uvec2(cells.xy & ivec2(0xFF));
  bvec4 set = bvec4(position);
  vec3 fromBools = vec3(set.xyz);
  int truncated = int(-2.7);
  uint hash = uint(u_seed + truncated) * 2654435761u;
  hash ^= hash >> 16;
  hash <<= 1;
  hash |= masked.x;
  hash &= 0x7FFFFFFFu;
  int k = u_seed;
  k %= 7;
  k += abs(min(cells.x, -1)) + clamp(cells.y, 0, 3);
  v_hash = hash + uint(k);
  v_colour = vec4(diagonal * fromBools, float(masked.y) + float(set.w)) +
             vec4(t * vec3(1.0), 0.0, 0.0) + flattened + fromVector[1].xyxy;
  gl_Position = u_mvp * grown * columns * position;
}
)";
const char* const kCastsFragment = R"(#version 130
in vec4 v_colour;
flat in uint v_hash;
out vec4 colour;
void main() {
  uvec4 bytes = uvec4(v_hash, v_hash >> 8u, v_hash >> 16u, v_hash >> 24u) & uvec4(0xFFu);
  colour = v_colour * vec4(bytes) / 255.0;
}
)";

// No #version: the preprocessor as engines use it (#undef and redefinition,
// #elif chains over arithmetic, function-like macros calling each other),
// an atlas tile picked by a computed index, a shadow lookup with a helper
// returning through an out parameter, and two colour outputs through
// gl_FragData.
const char* const kLegacyVertex = R"(#define ATLAS_COLUMNS 4
#define TILE_SIZE (1.0 / float(ATLAS_COLUMNS))
uniform float u_tile;
uniform mat4 u_shadowMatrix;
varying vec2 v_uv;
varying vec4 v_shadow;
void main() {
  float column = mod(u_tile, float(ATLAS_COLUMNS));
  float row = floor(u_tile / float(ATLAS_COLUMNS));
  v_uv = (vec2(column, row) + gl_MultiTexCoord0.st) * TILE_SIZE;
  v_shadow = u_shadowMatrix * gl_Vertex;
  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
)";
const char* const kLegacyFragment = R"(#define QUALITY 3
#define SQUARE(x) ((x) * (x))
#define LUMA(c) dot((c).rgb, vec3(0.299, 0.587, 0.114))
#define BRIGHT(c) (LUMA(c) > 0.5)
#if QUALITY >= 3 && defined(SQUARE)
#define TAPS 4
#elif QUALITY == 2
#define TAPS 2
#else
#define TAPS 1
#endif
#undef QUALITY
#define QUALITY 1
uniform sampler2D u_atlas;
uniform sampler2DShadow u_shadowMap;
varying vec2 v_uv;
varying vec4 v_shadow;
void lit(in vec4 coord, out float visible, out float depth) {
  visible = shadow2DProj(u_shadowMap, coord).r;
  depth = coord.z / coord.w;
}
void main() {
  vec4 c = texture2D(u_atlas, v_uv);
  float visible = 0.0;
  for (int i = 0; i < TAPS; ++i) {
    float v, d;
    lit(v_shadow + vec4(float(i) * 0.001, 0.0, 0.0, 0.0), v, d);
    visible += v * SQUARE(d);
  }
  visible /= float(TAPS * QUALITY);
  gl_FragData[0] = vec4(c.rgb * visible, c.a);
  gl_FragData[1] = BRIGHT(c) ? c : vec4(0.0);
}
)";

// GLSL 1.20 particles: the point size from the distance, gl_PointCoord
// shaping a round sprite with discard, and a colour ramp read through a
// constant function of the age.
const char* const kParticleVertex = R"(#version 120
attribute vec4 a_position;
attribute float a_age;
uniform float u_pointScale;
varying float v_age;
void main() {
  vec4 eye = gl_ModelViewMatrix * a_position;
  gl_PointSize = u_pointScale / max(-eye.z, 0.1);
  v_age = clamp(a_age, 0.0, 1.0);
  gl_Position = gl_ProjectionMatrix * eye;
}
)";
const char* const kParticleFragment = R"(#version 120
uniform sampler2D u_ramp;
varying float v_age;
float fade(float age) { return 1.0 - age * age; }
void main() {
  vec2 p = gl_PointCoord * 2.0 - 1.0;
  float r2 = dot(p, p);
  if (r2 > 1.0) discard;
  vec4 c = texture2D(u_ramp, vec2(v_age, 0.5));
  c.a *= fade(v_age) * (1.0 - r2);
  gl_FragColor = c;
}
)";

// ES 3.00 post-processing: a uniform array of structures holding arrays, a
// helper with inout and out parameters, textureGrad with derivatives,
// textureLod and textureSize, mix by a boolean vector, vector ternaries, integer
// and unsigned bit operations on vectors' components and a while loop
// with break and continue.
const char* const kEsPostVertex = R"(#version 300 es
in vec2 a_corner;
out vec2 v_uv;
void main() {
  v_uv = a_corner * 0.5 + 0.5;
  gl_Position = vec4(a_corner, 0.0, 1.0);
}
)";
const char* const kEsPostFragment = R"(#version 300 es
precision highp float;
precision highp int;
struct Pass { float weights[3]; vec2 offset; };
uniform Pass u_passes[2];
uniform sampler2D u_scene;
uniform uint u_frame;
uniform bvec3 u_channels;
in vec2 v_uv;
out vec4 o_colour;
void blend(in vec4 sample_, inout vec4 sum, out float weight) {
  weight = max(sample_.a, 0.25);
  sum += sample_ * weight;
}
void main() {
  vec4 sum = vec4(0.0);
  float total = 0.0;
  int i = 0;
  while (true) {
    if (i >= 6) break;
    int pass = i / 3;
    float w = u_passes[pass].weights[i % 3];
    i++;
    if (w <= 0.0) continue;
    float taken;
    blend(texture(u_scene, v_uv + u_passes[pass].offset * float(i)) * w, sum, taken);
    total += taken;
  }
  vec4 fine = textureGrad(u_scene, v_uv, dFdx(v_uv), dFdy(v_uv));
  vec4 side = textureLod(u_scene, v_uv + vec2(1.0, -1.0) / vec2(textureSize(u_scene, 1)), 1.0);
  vec3 chosen = mix(fine.rgb, side.rgb, u_channels);
  uint dither = (u_frame * 1664525u + 1013904223u) >> 24u;
  int bits = int(dither & 3u) | (int(u_frame) << 2);
  vec3 noise = vec3(float(bits & 0xF), float((bits >> 2) ^ 5), float(~bits & 1)) / 16.0;
  vec3 base = total > 0.0 ? sum.rgb / total : chosen;
  o_colour = vec4(all(u_channels) ? base : base + noise, 1.0);
}
)";

// ES 1.00 Gouraud lighting: lights as a uniform array of structures walked
// under a constant bound with a break, a helper returning through an out
// parameter, function-like macros, low-precision varyings and two-sided
// colour by gl_FrontFacing.
const char* const kEsGouraudVertex = R"(#define MAX_LIGHTS 3
#define DIFFUSE(n, l) max(dot((n), (l)), 0.0)
struct DirectionalLight { vec3 direction; vec3 colour; };
uniform DirectionalLight u_lights[MAX_LIGHTS];
uniform int u_lightCount;
uniform mat4 u_mvp;
uniform mat3 u_normalMatrix;
attribute vec4 a_position;
attribute vec3 a_normal;
varying lowp vec3 v_front;
varying lowp vec3 v_back;
void light(in vec3 n, in DirectionalLight l, out vec3 front, out vec3 back) {
  front = l.colour * DIFFUSE(n, -l.direction);
  back = l.colour * DIFFUSE(-n, -l.direction);
}
void main() {
  vec3 n = normalize(u_normalMatrix * a_normal);
  v_front = vec3(0.0);
  v_back = vec3(0.0);
  for (int i = 0; i < MAX_LIGHTS; i++) {
    if (i >= u_lightCount) break;
    vec3 f, b;
    light(n, u_lights[i], f, b);
    v_front += f;
    v_back += b;
  }
  gl_Position = u_mvp * a_position;
}
)";
const char* const kEsGouraudFragment = R"(precision mediump float;
uniform lowp vec4 u_tint;
varying lowp vec3 v_front;
varying lowp vec3 v_back;
void main() {
  lowp vec3 c = gl_FrontFacing ? v_front : v_back;
  gl_FragColor = vec4(c, 1.0) * u_tint;
}
)";

// GLSL 1.40 instancing: per-instance transforms from a buffer texture by
// gl_InstanceID, a std140 uniform block holding an array and a structure,
// and the rectangle texture of a screen-space effect.
const char* const kInstancedVertex = R"(#version 140
struct Fog { vec4 colour; float density; };
layout(std140) uniform Scene {
  mat4 viewProjection;
  vec4 clipPlanes[2];
  Fog fog;
};
uniform samplerBuffer u_instances;
in vec3 position;
out float v_fog;
out vec2 v_screen;
void main() {
  int base = gl_InstanceID * 4;
  mat4 model = mat4(texelFetch(u_instances, base), texelFetch(u_instances, base + 1),
                    texelFetch(u_instances, base + 2), texelFetch(u_instances, base + 3));
  vec4 world = model * vec4(position, 1.0);
  float clipped = dot(world, clipPlanes[0]) * dot(world, clipPlanes[1]);
  v_fog = exp(-fog.density * length(world.xyz)) * step(0.0, clipped);
  gl_Position = viewProjection * world;
  v_screen = gl_Position.xy / gl_Position.w * 0.5 + 0.5;
}
)";
const char* const kInstancedFragment = R"(#version 140
struct Fog { vec4 colour; float density; };
layout(std140) uniform Scene {
  mat4 viewProjection;
  vec4 clipPlanes[2];
  Fog fog;
};
uniform sampler2DRect u_ambientOcclusion;
uniform vec2 u_screenSize;
in float v_fog;
in vec2 v_screen;
out vec4 colour;
void main() {
  float occlusion = texture(u_ambientOcclusion, v_screen * u_screenSize).r;
  colour = mix(fog.colour, vec4(vec3(occlusion), 1.0), v_fog);
}
)";

// ES 3.00 blocks as engines share them between the stages: a camera block
// with an instance name and a block of a light array with a count.
const char* const kEsBlocksVertex = R"(#version 300 es
struct Light { vec4 position; vec4 colour; };
layout(std140) uniform Camera { mat4 view; mat4 projection; vec4 eye; } camera;
layout(std140) uniform Lights { Light lights[4]; int count; };
layout(location = 0) in vec3 a_position;
out vec3 v_world;
void main() {
  v_world = a_position;
  gl_Position = camera.projection * camera.view * vec4(a_position, 1.0);
}
)";
const char* const kEsBlocksFragment = R"(#version 300 es
precision highp float;
struct Light { vec4 position; vec4 colour; };
layout(std140) uniform Camera { mat4 view; mat4 projection; vec4 eye; } camera;
layout(std140) uniform Lights { Light lights[4]; int count; };
in vec3 v_world;
out vec4 o_colour;
void main() {
  vec3 c = vec3(0.0);
  for (int i = 0; i < 4; ++i) {
    if (i >= count) break;
    vec3 l = normalize(lights[i].position.xyz - v_world);
    c += lights[i].colour.rgb * max(dot(l, normalize(camera.eye.xyz - v_world)), 0.0);
  }
  o_colour = vec4(c, 1.0);
}
)";

const AppProgram kAppPrograms[] = {
    {"1.10 per-pixel lighting", qmtest::EglApi::Compat, kPhongVertex, kPhongFragment,
     {{"a_position", GL_FLOAT_VEC3}, {"a_normal", GL_FLOAT_VEC3}, {"a_uv", GL_FLOAT_VEC2}},
     join(structElements("u_lights", 4,
                         {{"position", GL_FLOAT_VEC3}, {"colour", GL_FLOAT_VEC3},
                          {"radius", GL_FLOAT}, {"enabled", GL_BOOL}}),
          {{"u_model", GL_FLOAT_MAT4}, {"u_viewProjection", GL_FLOAT_MAT4},
           {"u_normalMatrix", GL_FLOAT_MAT3}, {"u_lightCount", GL_INT},
           {"u_material.ambient", GL_FLOAT_VEC3}, {"u_material.diffuse", GL_FLOAT_VEC3},
           {"u_material.specular", GL_FLOAT_VEC3}, {"u_material.shininess", GL_FLOAT},
           {"u_eye", GL_FLOAT_VEC3}, {"u_diffuseMap", GL_SAMPLER_2D}})},
    {"1.20 skinning", qmtest::EglApi::Compat, kSkinVertex, kSkinFragment,
     {{"a_position", GL_FLOAT_VEC3}, {"a_normal", GL_FLOAT_VEC3},
      {"a_boneIndices", GL_FLOAT_VEC4}, {"a_boneWeights", GL_FLOAT_VEC4}},
     {{"u_bones[0]", GL_FLOAT_MAT4, 32}, {"u_viewProjection", GL_FLOAT_MAT4},
      {"u_lightDirection", GL_FLOAT_VEC3}}},
    {"1.30 sprite atlas", qmtest::EglApi::Compat, kAtlasVertex, kAtlasFragment,
     {{"position", GL_FLOAT_VEC2}, {"uv", GL_FLOAT_VEC2}, {"tileIndex", GL_FLOAT}},
     {{"u_screen", GL_FLOAT_VEC2}, {"u_columns", GL_INT}, {"u_atlas", GL_SAMPLER_2D},
      {"u_shadow", GL_SAMPLER_2D_SHADOW}, {"u_tileRects[0]", GL_FLOAT_VEC4, 16},
      {"u_flags", GL_UNSIGNED_INT}},
     {{"fragColour", 0}}, true},
    {"1.40 deferred geometry pass", qmtest::EglApi::Compat, kGBufferVertex, kGBufferFragment,
     {{"position", GL_FLOAT_VEC4}, {"normal", GL_FLOAT_VEC3}},
     {{"u_mvp", GL_FLOAT_MAT4}, {"u_model", GL_FLOAT_MAT4}, {"u_albedo", GL_FLOAT_VEC4}},
     {{"g_albedo", 0}, {"g_normal", 1}, {"g_position", 2}}, true},
    {"1.50 core skinning and soft shadows", qmtest::EglApi::Core32, kCoreSkinVertex,
     kCoreShadowFragment,
     {{"position", GL_FLOAT_VEC3}, {"bones", GL_INT_VEC4}, {"weights", GL_FLOAT_VEC4}},
     {{"u_bones[0]", GL_FLOAT_MAT4, 24}, {"u_viewProjection", GL_FLOAT_MAT4},
      {"u_shadowMap", GL_SAMPLER_2D_SHADOW}, {"u_ramp", GL_SAMPLER_2D},
      {"u_shadowMatrix", GL_FLOAT_MAT4}},
     {{"colour", 0}}, true},
    {"1.50 compatibility", qmtest::EglApi::Compat, kCompat150Vertex, kCompat150Fragment,
     {{"tangent", GL_FLOAT_VEC4}, {"gl_Vertex", GL_FLOAT_VEC4}, {"gl_Color", GL_FLOAT_VEC4},
      {"gl_MultiTexCoord0", GL_FLOAT_VEC4}},
     {{"u_normalMap", GL_SAMPLER_2D}, {"gl_NormalMatrix", GL_FLOAT_MAT3},
      {"gl_ModelViewProjectionMatrix", GL_FLOAT_MAT4}}},
    {"ES 1.00 skinning and blur", qmtest::EglApi::ES2, kEsSkinVertex, kEsBlurFragment,
     {{"a_position", GL_FLOAT_VEC3}, {"a_boneIndex", GL_FLOAT_VEC2},
      {"a_boneWeight", GL_FLOAT_VEC2}},
     {{"u_mvp", GL_FLOAT_MAT4}, {"u_bones[0]", GL_FLOAT_MAT4, 8}, {"u_texture", GL_SAMPLER_2D},
      {"u_direction", GL_FLOAT_VEC2}, {"u_weights[0]", GL_FLOAT, 5}}},
    {"ES 3.00 forward pass", qmtest::EglApi::ES3, kEsForwardVertex, kEsForwardFragment,
     {{"a_position", GL_FLOAT_VEC3}, {"a_normal", GL_FLOAT_VEC3},
      {"a_joints", GL_UNSIGNED_INT_VEC4}, {"a_weights", GL_FLOAT_VEC4}},
     join(structElements("u_lights", 2, {{"position", GL_FLOAT_VEC3}, {"colour", GL_FLOAT_VEC3}}),
          {{"u_joints[0]", GL_FLOAT_MAT4, 16}, {"u_viewProjection", GL_FLOAT_MAT4},
           {"u_shadowMap", GL_SAMPLER_2D_SHADOW}, {"u_albedo", GL_SAMPLER_2D},
           {"u_debugMode", GL_INT}}),
     {{"o_colour", 0}, {"o_normal", 1}, {"o_ids", 2}}, false,
     {{"a_position", 0}, {"a_normal", 1}, {"a_joints", 2}, {"a_weights", 3}}},
    {"1.30 constructors, casts and integer operators", qmtest::EglApi::Compat, kCastsVertex,
     kCastsFragment, {{"position", GL_FLOAT_VEC4}},
     {{"u_mvp", GL_FLOAT_MAT4}, {"u_warp", GL_FLOAT_MAT2x3}, {"u_seed", GL_INT}},
     {{"colour", 0}}, true},
    {"no #version, preprocessor, atlas, shadows and gl_FragData", qmtest::EglApi::Compat,
     kLegacyVertex, kLegacyFragment,
     {{"gl_Vertex", GL_FLOAT_VEC4}, {"gl_MultiTexCoord0", GL_FLOAT_VEC4}},
     {{"u_tile", GL_FLOAT}, {"u_shadowMatrix", GL_FLOAT_MAT4},
      {"gl_ModelViewProjectionMatrix", GL_FLOAT_MAT4}, {"u_atlas", GL_SAMPLER_2D},
      {"u_shadowMap", GL_SAMPLER_2D_SHADOW}},
     {{"gl_FragData[0]", -1}, {"gl_FragData[1]", -1}}},
    {"1.20 particles", qmtest::EglApi::Compat, kParticleVertex, kParticleFragment,
     {{"a_position", GL_FLOAT_VEC4}, {"a_age", GL_FLOAT}},
     {{"u_pointScale", GL_FLOAT}, {"gl_ModelViewMatrix", GL_FLOAT_MAT4},
      {"gl_ProjectionMatrix", GL_FLOAT_MAT4}, {"u_ramp", GL_SAMPLER_2D}}},
    {"ES 3.00 post-processing", qmtest::EglApi::ES3, kEsPostVertex, kEsPostFragment,
     {{"a_corner", GL_FLOAT_VEC2}},
     join(structElements("u_passes", 2, {{"weights[0]", GL_FLOAT, 3}, {"offset", GL_FLOAT_VEC2}}),
          {{"u_scene", GL_SAMPLER_2D}, {"u_frame", GL_UNSIGNED_INT},
           {"u_channels", GL_BOOL_VEC3}}),
     {{"o_colour", 0}}},
    {"ES 1.00 Gouraud lighting", qmtest::EglApi::ES2, kEsGouraudVertex, kEsGouraudFragment,
     {{"a_position", GL_FLOAT_VEC4}, {"a_normal", GL_FLOAT_VEC3}},
     join(structElements("u_lights", 3, {{"direction", GL_FLOAT_VEC3}, {"colour", GL_FLOAT_VEC3}}),
          {{"u_lightCount", GL_INT}, {"u_mvp", GL_FLOAT_MAT4}, {"u_normalMatrix", GL_FLOAT_MAT3},
           {"u_tint", GL_FLOAT_VEC4}})},
    {"1.40 instancing", qmtest::EglApi::Compat, kInstancedVertex, kInstancedFragment,
     {{"position", GL_FLOAT_VEC3}},
     {{"viewProjection", GL_FLOAT_MAT4}, {"clipPlanes[0]", GL_FLOAT_VEC4, 2},
      {"fog.colour", GL_FLOAT_VEC4}, {"fog.density", GL_FLOAT}, {"u_instances", GL_SAMPLER_BUFFER},
      {"u_ambientOcclusion", GL_SAMPLER_2D_RECT}, {"u_screenSize", GL_FLOAT_VEC2}},
     {{"colour", 0}}, true, {},
     {"viewProjection", "clipPlanes[0]", "fog.colour", "fog.density"}},
    {"ES 3.00 shared blocks", qmtest::EglApi::ES3, kEsBlocksVertex, kEsBlocksFragment,
     {{"a_position", GL_FLOAT_VEC3}},
     join(structElements("lights", 4, {{"position", GL_FLOAT_VEC4}, {"colour", GL_FLOAT_VEC4}}),
          {{"Camera.view", GL_FLOAT_MAT4}, {"Camera.projection", GL_FLOAT_MAT4},
           {"Camera.eye", GL_FLOAT_VEC4}, {"count", GL_INT}}),
     {{"o_colour", 0}}, false, {{"a_position", 0}},
     {"Camera.view", "Camera.projection", "Camera.eye", "lights[0].position", "lights[0].colour",
      "lights[1].position", "lights[1].colour", "lights[2].position", "lights[2].colour",
      "lights[3].position", "lights[3].colour", "count"}},
};

bool integerType(GLenum type) {
  switch (type) {
    case GL_INT: case GL_INT_VEC2: case GL_INT_VEC3: case GL_INT_VEC4:
    case GL_UNSIGNED_INT: case GL_UNSIGNED_INT_VEC2: case GL_UNSIGNED_INT_VEC3:
    case GL_UNSIGNED_INT_VEC4:
      return true;
    default:
      return false;
  }
}
bool samplerType(GLenum type) {
  return type == GL_SAMPLER_2D || type == GL_SAMPLER_2D_SHADOW || type == GL_SAMPLER_CUBE ||
         type == GL_SAMPLER_BUFFER || type == GL_SAMPLER_2D_RECT;
}

class GlslAppShadersE2E : public qmtest::EglTest {
 protected:
  // A context of the API current without surfaces.
  bool begin(qmtest::EglApi api) { return makeCurrent(api) != nullptr; }

  // Draws one triangle with the linked program into a framebuffer object
  // of `outputs` colour buffers (at least one), every active attribute of
  // the program's own reading a buffer and every sampler on a unit of its
  // own; the draw must go out with the code of both stages.
  void drawOnce(const Gl& gl, GLuint program, qmtest::EglApi api, size_t outputs) {
    const std::vector<Active> attributes =
        actives(gl, program, GL_ACTIVE_ATTRIBUTES, gl.activeAttrib);
    const std::vector<Active> uniforms = actives(gl, program, GL_ACTIVE_UNIFORMS, gl.activeUniform);

    // A framebuffer object with a colour buffer for every output.
    GLuint framebuffer = 0;
    std::vector<GLuint> colours(std::max<size_t>(outputs, 1));
    gl.genFramebuffers(1, &framebuffer);
    gl.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.genRenderbuffers(GLsizei(colours.size()), colours.data());
    std::vector<GLenum> drawBuffers;
    for (size_t i = 0; i < colours.size(); ++i) {
      gl.bindRenderbuffer(GL_RENDERBUFFER, colours[i]);
      gl.renderbufferStorage(GL_RENDERBUFFER, api == qmtest::EglApi::ES2 ? GL_RGBA4 : GL_RGBA8,
                             16, 16);
      gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), GL_RENDERBUFFER,
                                 colours[i]);
      drawBuffers.push_back(GLenum(GL_COLOR_ATTACHMENT0 + i));
    }
    if (colours.size() > 1) gl.drawBuffers(GLsizei(drawBuffers.size()), drawBuffers.data());
    EXPECT_EQ(gl.checkFramebuffer(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl.viewport(0, 0, 16, 16);

    // A triangle from buffers, every active attribute of the program's own
    // reading one: floats from the positions, integers from zeros.
    GLuint vao = 0, buffers[2] = {};
    if (gl.genVertexArrays && gl.bindVertexArray) {
      gl.genVertexArrays(1, &vao);
      gl.bindVertexArray(vao);
    }
    const float vertices[3][4] = {{-1, -1, 0, 1}, {1, -1, 0, 1}, {0, 1, 0, 1}};
    const GLint zeros[3][4] = {};
    gl.genBuffers(2, buffers);
    gl.bindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    gl.bufferData(GL_ARRAY_BUFFER, sizeof zeros, zeros, GL_STATIC_DRAW);
    gl.bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    gl.bufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
    gl.useProgram(program);
    // Every sampler on a unit of its own; a buffer texture reads the
    // vertex buffer.
    GLint unit = 0;
    std::vector<GLuint> textures;
    for (const Active& u : uniforms) {
      if (!samplerType(u.type)) continue;
      if (u.type == GL_SAMPLER_BUFFER) {
        ASSERT_TRUE(gl.texBuffer);
        textures.push_back(0);
        gl.genTextures(1, &textures.back());
        gl.activeTexture(GLenum(GL_TEXTURE0 + unit));
        gl.bindTexture(GL_TEXTURE_BUFFER, textures.back());
        gl.texBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, buffers[0]);
        gl.activeTexture(GL_TEXTURE0);
      }
      gl.uniform1i(gl.uniformLocation(program, u.name.c_str()), unit++);
    }
    // Every uniform block reads a buffer of its size at a binding of its own.
    GLint blocks = 0;
    gl.getProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
    std::vector<GLuint> blockBuffers(size_t(std::max(blocks, 0)));
    if (blocks > 0) {
      ASSERT_TRUE(gl.blockiv && gl.blockBinding && gl.bindBufferBase);
      gl.genBuffers(blocks, blockBuffers.data());
    }
    for (GLint b = 0; b < blocks; ++b) {
      GLint bytes = 0;
      gl.blockiv(program, GLuint(b), GL_UNIFORM_BLOCK_DATA_SIZE, &bytes);
      EXPECT_GT(bytes, 0);
      const std::vector<uint8_t> zero(size_t(std::max(bytes, 16)));
      gl.bindBuffer(GL_UNIFORM_BUFFER, blockBuffers[size_t(b)]);
      gl.bufferData(GL_UNIFORM_BUFFER, GLsizeiptr(zero.size()), zero.data(), GL_STATIC_DRAW);
      gl.blockBinding(program, GLuint(b), GLuint(b));
      gl.bindBufferBase(GL_UNIFORM_BUFFER, GLuint(b), blockBuffers[size_t(b)]);
    }
    gl.bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    std::vector<GLint> enabled;
    for (const Active& a : attributes) {
      if (a.name.rfind("gl_", 0) == 0) continue;
      const GLint location = gl.attribLocation(program, a.name.c_str());
      if (location < 0) continue;
      if (integerType(a.type)) {
        ASSERT_TRUE(gl.attribIPointer);
        gl.bindBuffer(GL_ARRAY_BUFFER, buffers[1]);
        gl.attribIPointer(GLuint(location), 4, GL_INT, sizeof zeros[0], nullptr);
        gl.bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
      } else {
        gl.attribPointer(GLuint(location), 4, GL_FLOAT, GL_FALSE, sizeof vertices[0], nullptr);
      }
      gl.enableAttrib(GLuint(location));
      enabled.push_back(location);
    }
    const int first = qmStandinSubmissionCount();
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    gl.flush();
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));

    // The draw went out with the code of both stages in their ranges.
    const std::vector<CsPacket> packets = csDecodeAll(first);
    EXPECT_EQ(csFind<CsDraw>(packets).size(), 1u) << csDump(packets);
    std::vector<uint32_t> ranges;
    for (const CsRange* r : csFind<CsRange>(packets)) ranges.push_back(r->header);
    EXPECT_THAT(ranges, testing::Contains(0xD8D01000u)) << csDump(packets);
    EXPECT_THAT(ranges, testing::Contains(0xD9201000u)) << csDump(packets);

    for (GLint location : enabled) gl.disableAttrib(GLuint(location));
    gl.useProgram(0);
    if (!textures.empty()) gl.deleteTextures(GLsizei(textures.size()), textures.data());
    if (blocks > 0) gl.deleteBuffers(blocks, blockBuffers.data());
    gl.deleteBuffers(2, buffers);
    if (vao) gl.deleteVertexArrays(1, &vao);
    gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.deleteFramebuffers(1, &framebuffer);
    gl.deleteRenderbuffers(GLsizei(colours.size()), colours.data());
  }

  // Every program of the table of one family (ES or desktop): compiled,
  // linked, its names listed and a draw made with it.
  void checkPrograms(bool es);

  template <typename Get>
  static std::vector<Active> actives(const Gl& gl, GLuint program, GLenum count, Get get) {
    GLint n = 0;
    gl.getProgramiv(program, count, &n);
    std::vector<Active> out;
    for (GLint i = 0; i < n; ++i) {
      char name[256] = {};
      GLsizei length = 0;
      GLint size = 0;
      GLenum type = 0;
      get(program, GLuint(i), sizeof name, &length, &size, &type, name);
      out.push_back({std::string(name, size_t(std::max(length, 0))), type, size});
    }
    return out;
  }
};

std::vector<Active> sorted(std::vector<Active> v) {
  std::sort(v.begin(), v.end(), [](const Active& a, const Active& b) { return a.name < b.name; });
  return v;
}

void GlslAppShadersE2E::checkPrograms(bool es) {
  for (const AppProgram& app : kAppPrograms) {
    if ((app.api == qmtest::EglApi::ES2 || app.api == qmtest::EglApi::ES3) != es) continue;
    SCOPED_TRACE(app.name);
    ASSERT_TRUE(begin(app.api));
    const Gl gl;
    ASSERT_TRUE(gl.loaded());
    gl.getError();

    const GLuint program = gl.createProgram();
    for (auto [stage, text] : {std::pair{GLenum(GL_VERTEX_SHADER), app.vertex},
                               std::pair{GLenum(GL_FRAGMENT_SHADER), app.fragment}}) {
      GLint status = 0;
      std::string printed, log;
      const GLuint shader = gl.compile(stage, text, &status, &printed, &log);
      EXPECT_EQ(status, GL_TRUE) << text << printed;
      EXPECT_EQ(printed, "");
      EXPECT_EQ(log, "");
      gl.attachShader(program, shader);
      gl.deleteShader(shader);
    }
    if (app.bound) {
      ASSERT_TRUE(gl.bindFragData);
      for (auto [name, colour] : app.outputs) gl.bindFragData(program, GLuint(colour), name);
    }
    testing::internal::CaptureStderr();
    gl.linkProgram(program);
    const std::string printed = testing::internal::GetCapturedStderr();
    GLint linked = 0;
    gl.getProgramiv(program, GL_LINK_STATUS, &linked);
    char log[1024] = {};
    gl.programInfoLog(program, sizeof log, nullptr, log);
    EXPECT_EQ(linked, GL_TRUE) << printed << log;
    EXPECT_EQ(printed, "");
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    if (linked != GL_TRUE) {
      gl.deleteProgram(program);
      continue;
    }

    // Exactly the names the shaders read, each with a location.
    const std::vector<Active> attributes =
        actives(gl, program, GL_ACTIVE_ATTRIBUTES, gl.activeAttrib);
    const std::vector<Active> uniforms = actives(gl, program, GL_ACTIVE_UNIFORMS, gl.activeUniform);
    EXPECT_EQ(sorted(attributes), sorted(app.attributes));
    EXPECT_EQ(sorted(uniforms), sorted(app.uniforms));
    // Built-in state is listed too, but has no location of its own; nor
    // has a member of a named block.
    for (const Active& u : uniforms) {
      const bool inBlock = std::count(app.blockMembers.begin(), app.blockMembers.end(), u.name) != 0;
      if (u.name.rfind("gl_", 0) != 0 && !inBlock) {
        EXPECT_GE(gl.uniformLocation(program, u.name.c_str()), 0) << u;
      } else {
        EXPECT_EQ(gl.uniformLocation(program, u.name.c_str()), -1) << u;
      }
    }
    for (const Active& a : attributes) {
      if (a.name.rfind("gl_", 0) != 0) {
        EXPECT_GE(gl.attribLocation(program, a.name.c_str()), 0) << a;
      }
    }
    for (auto [name, location] : app.placed)
      EXPECT_EQ(gl.attribLocation(program, name), location) << name;
    if (!app.outputs.empty()) {
      ASSERT_TRUE(gl.fragDataLocation);
    }
    for (auto [name, colour] : app.outputs) {
      if (std::string(name).rfind("gl_", 0) == 0) continue;  // a built-in output has no location
      EXPECT_EQ(gl.fragDataLocation(program, name), colour) << name;
    }
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));

    drawOnce(gl, program, app.api, app.outputs.size());
    gl.deleteProgram(program);
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  }
}

TEST_F(GlslAppShadersE2E, DesktopProgramsListTheirNamesAndDraw) { checkPrograms(false); }
TEST_F(GlslAppShadersE2E, EsProgramsListTheirNamesAndDraw) { checkPrograms(true); }

// A std140 block keeps the layout its declaration gives, whichever of its
// members each stage reads: the program links, every member is listed at
// its offset, the block's size is the whole declaration's, and the draw goes
// out. (The members a stage did not read had no place, so the others moved
// up, and two stages reading different members failed the link.)
TEST_F(GlslAppShadersE2E, AStd140BlockKeepsItsLayoutWhateverEachStageReads) {
  const char* const block =
      "struct Fog { vec4 colour; float density; };\n"
      "layout(std140) uniform Scene { float x; float y; vec2 v; vec3 w; float z; float f[2];\n"
      "  Fog fog; mat3 r; };\n";
  const struct {
    const char* what;
    const char* vertexRead;    // a float
    const char* fragmentRead;  // a float, or null: the fragment stage declares no block
  } rows[] = {
      {"both stages read the same member", "z", "z"},
      {"each stage reads other members", "r[2].y + w.x", "fog.density + f[1]"},
      {"the last member alone, and the first", "r[2].z", "x"},
      {"the vertex stage alone", "v.y", nullptr},
  };
  const std::pair<const char*, GLint> offsets[] = {
      {"x", 0},  {"y", 4},           {"v", 8},             {"w", 16}, {"z", 28},
      {"f", 32}, {"fog.colour", 64}, {"fog.density", 80}, {"r", 96},
  };
  ASSERT_TRUE(begin(qmtest::EglApi::Compat));
  const Gl gl;
  ASSERT_TRUE(gl.loaded());
  auto indices = Gl::get<decltype(&::glGetUniformIndices)>("glGetUniformIndices");
  auto uniformsiv = Gl::get<decltype(&::glGetActiveUniformsiv)>("glGetActiveUniformsiv");
  auto blockIndex = Gl::get<decltype(&::glGetUniformBlockIndex)>("glGetUniformBlockIndex");
  ASSERT_TRUE(indices && uniformsiv && blockIndex && gl.blockiv);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string vertex = std::string("#version 140\n") + block +
                               "in vec4 position;\nout float v_k;\n"
                               "void main() { v_k = " + r.vertexRead + "; gl_Position = position; }\n";
    const std::string fragment =
        r.fragmentRead ? std::string("#version 140\n") + block +
                             "in float v_k;\nout vec4 colour;\n"
                             "void main() { colour = vec4(v_k + " + r.fragmentRead + "); }\n"
                       : "#version 140\nin float v_k;\nout vec4 colour;\nvoid main() { colour = vec4(v_k); }\n";
    const GLuint program = gl.createProgram();
    for (auto [stage, text] : {std::pair{GLenum(GL_VERTEX_SHADER), vertex.c_str()},
                               std::pair{GLenum(GL_FRAGMENT_SHADER), fragment.c_str()}}) {
      GLint status = 0;
      std::string printed, log;
      const GLuint shader = gl.compile(stage, text, &status, &printed, &log);
      EXPECT_EQ(status, GL_TRUE) << text << printed;
      gl.attachShader(program, shader);
      gl.deleteShader(shader);
    }
    testing::internal::CaptureStderr();
    gl.linkProgram(program);
    const std::string printed = testing::internal::GetCapturedStderr();
    GLint linked = 0;
    gl.getProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE) << printed;
    if (linked != GL_TRUE) {
      gl.deleteProgram(program);
      continue;
    }
    for (auto [name, offset] : offsets) {
      GLuint index = GL_INVALID_INDEX;
      indices(program, 1, &name, &index);
      ASSERT_NE(index, GL_INVALID_INDEX) << name;
      GLint at = -1;
      uniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &at);
      EXPECT_EQ(at, offset) << name;
    }
    const GLuint scene = blockIndex(program, "Scene");
    ASSERT_NE(scene, GL_INVALID_INDEX);
    GLint size = 0;
    gl.blockiv(program, scene, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    EXPECT_EQ(size, 144);
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    drawOnce(gl, program, qmtest::EglApi::Compat, 1);
    gl.deleteProgram(program);
  }
}

}  // namespace app_shaders

namespace app_mistakes {

struct Mistake {
  const char* what;
  qmtest::EglApi api;
  GLenum stage;
  const char* text;
  const char* line;  // the start of the report's line on the line at fault
};

constexpr GLenum kV = GL_VERTEX_SHADER, kF = GL_FRAGMENT_SHADER;
constexpr qmtest::EglApi kCompat = qmtest::EglApi::Compat, kCore = qmtest::EglApi::Core32,
                         kEs2 = qmtest::EglApi::ES2, kEs3 = qmtest::EglApi::ES3;

// Each shader is right but for one line, which is not its first.
const Mistake kMistakes[] = {
    // Features of a later version.
    {"flat before 1.30", kCompat, kF,
     "#version 120\nflat varying vec4 c;\nvoid main() { gl_FragColor = c; }\n", "GLSL:2: error"},
    {"uint before 1.30", kCompat, kF,
     "#version 120\nvoid main() {\n  uint u = 1u;\n  gl_FragColor = vec4(float(u));\n}\n",
     "GLSL:3: error"},
    {"texelFetch before 1.30", kCompat, kF,
     "#version 120\nuniform sampler2D t;\nvoid main() {\n"
     "  gl_FragColor = texelFetch(t, ivec2(0), 0);\n}\n",
     "GLSL:4: error"},
    {"switch in ES 1.00", kEs2, kF,
     "precision mediump float;\nuniform int m;\nvoid main() {\n"
     "  switch (m) { default: gl_FragColor = vec4(1.0); }\n}\n",
     "GLSL:4: error"},
    {"discard in a vertex shader", kCompat, kV,
     "#version 120\nvoid main() {\n  gl_Position = vec4(0.0);\n  discard;\n}\n", "GLSL:4: error"},
    {"gl_FragColor in a vertex shader", kCompat, kV,
     "#version 120\nvoid main() {\n  gl_Position = vec4(0.0);\n  gl_FragColor = vec4(1.0);\n}\n",
     "GLSL:4: error"},
    // Types that do not match.
    {"a vec4 into a vec3", kCompat, kF,
     "#version 120\nuniform sampler2D t;\nvoid main() {\n  vec3 c = texture2D(t, vec2(0.5));\n"
     "  gl_FragColor = vec4(c, 1.0);\n}\n",
     "GLSL:4: error"},
    {"an int added to a vector in ES", kEs2, kV,
     "attribute vec4 p;\nvoid main() {\n  vec4 q = p + 1;\n  gl_Position = q;\n}\n",
     "GLSL:3: error"},
    {"a vector of the wrong size returned", kCore, kF,
     "#version 150 core\nout vec4 c;\nvec3 f() {\n  return vec2(1.0);\n}\n"
     "void main() { c = vec4(f(), 1.0); }\n",
     "GLSL:4: error"},
    {"a constructor with too few components", kCore, kV,
     "#version 150 core\nin vec3 p;\nvoid main() {\n  gl_Position = vec4(p.xy, 1.0);\n}\n",
     "GLSL:4: error"},
    {"an argument of the wrong type", kCompat, kF,
     "#version 120\nfloat half_(float x) { return x * 0.5; }\nvoid main() {\n"
     "  gl_FragColor = vec4(half_(vec2(1.0)));\n}\n",
     "GLSL:4: error"},
    {"a sampler assigned", kCompat, kF,
     "#version 120\nuniform sampler2D a;\nuniform sampler2D b;\nvoid main() {\n  a = b;\n"
     "  gl_FragColor = texture2D(a, vec2(0.5));\n}\n",
     "GLSL:5: error"},
    // Names that are not there, or not writable.
    {"an undeclared function", kCompat, kF,
     "#version 120\nvoid main() {\n  gl_FragColor = vec4(saturate(0.5));\n}\n", "GLSL:3: error"},
    {"a missing structure member", kCompat, kF,
     "#version 120\nstruct Light { vec3 color; };\nuniform Light l;\n"
     "void main() {\n  gl_FragColor = vec4(l.colour, 1.0);\n}\n",
     "GLSL:5: error"},
    {"a swizzle past the vector", kEs2, kF,
     "precision mediump float;\nuniform vec2 v;\nvoid main() {\n  gl_FragColor = vec4(v.xyz, 1.0);\n}\n",
     "GLSL:4: error"},
    {"a swizzle writing one component twice", kCompat, kF,
     "#version 120\nvoid main() {\n  vec4 c = vec4(0.0);\n  c.xx = vec2(1.0);\n"
     "  gl_FragColor = c;\n}\n",
     "GLSL:4: error"},
    {"a constant index past the array", kCompat, kF,
     "#version 120\nuniform vec4 colours[4];\nvoid main() {\n  gl_FragColor = colours[4];\n}\n",
     "GLSL:4: error"},
    {"a constant assigned", kCore, kF,
     "#version 150 core\nconst float kScale = 2.0;\nout vec4 c;\nvoid main() {\n  kScale = 1.0;\n"
     "  c = vec4(kScale);\n}\n",
     "GLSL:5: error"},
    {"a varying written in the fragment shader", kCompat, kF,
     "#version 120\nvarying vec4 c;\nvoid main() {\n  c = vec4(1.0);\n  gl_FragColor = c;\n}\n",
     "GLSL:4: error"},
    {"break outside a loop", kCompat, kF,
     "#version 120\nvoid main() {\n  gl_FragColor = vec4(1.0);\n  break;\n}\n", "GLSL:4: error"},
    {"a prototype of another return type", kCompat, kF,
     "#version 120\nfloat f(float x);\nvec2 f(float x) { return vec2(x); }\n"
     "void main() { gl_FragColor = vec4(f(1.0), 0.0, 1.0); }\n",
     "GLSL:3: error"},
    {"a macro called with too few arguments", kCompat, kF,
     "#version 120\n#define MIX(a, b, t) mix(a, b, t)\nvoid main() {\n"
     "  gl_FragColor = MIX(vec4(0.0), vec4(1.0));\n}\n",
     "GLSL:4: error"},
    {"#error under a condition", kEs2, kF,
     "precision mediump float;\n#ifdef GL_ES\n#error no ES path\n#endif\n"
     "void main() { gl_FragColor = vec4(1.0); }\n",
     "GLSL:3:"},
    {"an unterminated #if", kCompat, kF,
     "#version 120\n#if defined(GL_ES)\nvoid main() { gl_FragColor = vec4(1.0); }\n", "GLSL:"},
};

// Forms the language refuses that this compiler takes from applications
// (features of later versions and of desktop GLSL, conversions and
// assignments the language forbids). Each either fails with the report of
// its line, or compiles, links with a plain partner and draws.
const Mistake kLenientForms[] = {
    {"in and out before 1.30", kCompat, kV,
     "#version 110\nin vec4 p;\nvoid main() { gl_Position = p; }\n", "GLSL:2: error"},
    {"shift before 1.30", kCompat, kF,
     "#version 120\nuniform int k;\nvoid main() {\n  int m = k << 2;\n  gl_FragColor = vec4(m);\n}\n",
     "GLSL:4: error"},
    {"remainder in ES 1.00", kEs2, kV,
     "attribute vec4 p;\nuniform int n;\nvoid main() {\n  int r = n % 3;\n"
     "  gl_Position = p * float(r);\n}\n",
     "GLSL:4: error"},
    {"bit and in ES 1.00", kEs2, kV,
     "attribute vec4 p;\nuniform int n;\nvoid main() {\n  int r = n & 3;\n"
     "  gl_Position = p * float(r);\n}\n",
     "GLSL:4: error"},
    {"gl_FragColor in ES 3.00", kEs3, kF,
     "#version 300 es\nprecision mediump float;\nvoid main() {\n  gl_FragColor = vec4(1.0);\n}\n",
     "GLSL:4: error"},
    {"attribute in ES 3.00", kEs3, kV,
     "#version 300 es\nattribute vec4 p;\nvoid main() { gl_Position = p; }\n", "GLSL:2: error"},
    {"texture2D in ES 3.00", kEs3, kF,
     "#version 300 es\nprecision mediump float;\nuniform sampler2D t;\nout vec4 c;\n"
     "void main() {\n  c = texture2D(t, vec2(0.5));\n}\n",
     "GLSL:6: error"},
    {"no default float precision in ES", kEs2, kF,
     "uniform sampler2D t;\nvoid main() {\n  float k = 0.5;\n  gl_FragColor = vec4(k);\n}\n",
     "GLSL:3: error"},
    {"a float into an int", kCore, kF,
     "#version 150 core\nout vec4 c;\nuniform float f;\nvoid main() {\n  int i = f;\n"
     "  c = vec4(i);\n}\n",
     "GLSL:5: error"},
    {"a float condition", kCompat, kF,
     "#version 120\nuniform float k;\nvoid main() {\n  if (k) discard;\n"
     "  gl_FragColor = vec4(1.0);\n}\n",
     "GLSL:4: error"},
    {"a uniform assigned", kEs2, kF,
     "precision mediump float;\nuniform vec4 tint;\nvoid main() {\n  tint = vec4(1.0);\n"
     "  gl_FragColor = tint;\n}\n",
     "GLSL:4: error"},
};

class GlslAppMistakesE2E : public app_shaders::GlslAppShadersE2E {};

// The compile fails without an internal error, its report names the line
// at fault, and the info log holds the report.
TEST_F(GlslAppMistakesE2E, MistakesFailWithTheirLine) {
  for (const Mistake& m : kMistakes) {
    SCOPED_TRACE(m.what);
    ASSERT_TRUE(begin(m.api));
    const app_shaders::Gl gl;
    ASSERT_TRUE(gl.loaded());
    GLint status = -1;
    std::string printed, log;
    const GLuint shader = gl.compile(m.stage, m.text, &status, &printed, &log);
    EXPECT_EQ(status, GL_FALSE) << m.text;
    EXPECT_THAT(printed, testing::HasSubstr(m.line)) << m.text;
    EXPECT_THAT(printed, testing::Not(testing::HasSubstr("internal compiler error")));
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    gl.deleteShader(shader);
  }
}

// A plain shader of the stage in each API, the partner of a form of the
// other stage.
const char* partner(qmtest::EglApi api, GLenum stage) {
  const bool vertex = stage == kV;
  switch (api) {
    case qmtest::EglApi::Core32:
      return vertex ? "#version 150 core\nin vec4 p;\nvoid main() { gl_Position = p; }\n"
                    : "#version 150 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    case qmtest::EglApi::ES2:
      return vertex ? "attribute vec4 p;\nvoid main() { gl_Position = p; }\n"
                    : "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n";
    case qmtest::EglApi::ES3:
      return vertex ? "#version 300 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n"
                    : "#version 300 es\nprecision mediump float;\nout vec4 c;\n"
                      "void main() { c = vec4(1.0); }\n";
    default:
      return vertex ? "void main() { gl_Position = ftransform(); }\n"
                    : "void main() { gl_FragColor = vec4(1.0); }\n";
  }
}

TEST_F(GlslAppMistakesE2E, LenientFormsFailWithTheirLineOrWork) {
  for (const Mistake& m : kLenientForms) {
    SCOPED_TRACE(m.what);
    ASSERT_TRUE(begin(m.api));
    const app_shaders::Gl gl;
    ASSERT_TRUE(gl.loaded());
    GLint status = -1;
    std::string printed, log;
    const GLuint shader = gl.compile(m.stage, m.text, &status, &printed, &log);
    EXPECT_THAT(printed, testing::Not(testing::HasSubstr("internal compiler error")));
    if (status != GL_TRUE) {
      EXPECT_THAT(printed, testing::HasSubstr(m.line)) << m.text;
      gl.deleteShader(shader);
      continue;
    }
    const GLenum otherStage = m.stage == kV ? kF : kV;
    const GLuint other = gl.compile(otherStage, partner(m.api, otherStage), &status, &printed, &log);
    EXPECT_EQ(status, GL_TRUE) << printed;
    const GLuint program = gl.createProgram();
    gl.attachShader(program, shader);
    gl.attachShader(program, other);
    gl.deleteShader(shader);
    gl.deleteShader(other);
    testing::internal::CaptureStderr();
    gl.linkProgram(program);
    printed = testing::internal::GetCapturedStderr();
    GLint linked = 0;
    gl.getProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE) << printed;
    if (linked == GL_TRUE) drawOnce(gl, program, m.api, 1);
    gl.deleteProgram(program);
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  }
}

// A stage without main compiles, as a part of a stage may, but the program
// of it does not link (it linked, and its draws were dropped without an
// error), so using it records an error.
TEST_F(GlslAppMistakesE2E, AStageWithoutMainDoesNotLink) {
  for (auto [api, stage, text] :
       {std::tuple{kCompat, kF, "#version 120\nuniform vec4 c;\nvec4 shade() { return c; }\n"},
        std::tuple{kEs2, kV, "attribute vec4 p;\nvec4 place() { return p; }\n"}}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(begin(api));
    const app_shaders::Gl gl;
    ASSERT_TRUE(gl.loaded());
    GLint status = -1;
    std::string printed, log;
    const GLuint shader = gl.compile(stage, text, &status, &printed, &log);
    EXPECT_EQ(status, GL_TRUE) << printed;
    const GLenum otherStage = stage == kV ? kF : kV;
    const GLuint other = gl.compile(otherStage, partner(api, otherStage), &status, &printed, &log);
    const GLuint program = gl.createProgram();
    gl.attachShader(program, shader);
    gl.attachShader(program, other);
    gl.deleteShader(shader);
    gl.deleteShader(other);
    testing::internal::CaptureStderr();
    gl.linkProgram(program);
    printed = testing::internal::GetCapturedStderr();
    GLint linked = -1;
    gl.getProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_FALSE) << printed;
    EXPECT_EQ(printed, "link error: function main is called but not defined\n");
    gl.useProgram(program);
    EXPECT_EQ(gl.getError(), GLenum(GL_INVALID_OPERATION));
    gl.deleteProgram(program);
  }
}

}  // namespace app_mistakes
