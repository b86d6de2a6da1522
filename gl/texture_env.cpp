// The texture environment (glTexEnv*: environment mode, constant colour,
// combine functions, sources, operands and scales, the unit's level-of-detail
// bias and point-sprite coordinate replacement) and texture-coordinate
// generation (glTexGen*: mode and planes per coordinate) of the active texture
// unit, with their queries, in desktop GL and GL ES 1. Every accepted change
// marks its bit in the unit's dirty word.
#include "gl/texture_env.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstring>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/error.h"
#include "gl/matrix.h"
#include "gl/query.h"
#include "gl/textures.h"
#include "gl/vertex_array.h"
#include "gl_gen/entries.h"

namespace {

GLTextureUnit& activeUnit(GLContext* gc) { return gc->textures.units[gc->activeTextureUnit]; }

// An enum from a value truncated toward zero; false for NaN and values an
// int cannot hold, which name no enum.
bool toEnum(double v, uint32_t& out) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return false;
  out = static_cast<uint32_t>(static_cast<int32_t>(v));
  return true;
}

// Truncation toward zero into an int, saturating; NaN gives 0.
int32_t truncSaturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}

// An enum as a 16.16 value: its bit pattern shifted up, as 32 bits hold it.
GLfixed enumFixed(uint32_t e) { return static_cast<GLfixed>(e << 16); }

float intColor(GLint c) { return static_cast<float>(static_cast<double>(c) * (1.0 / 2147483647.0)); }

GLint colorInt(float c) {
  if (std::isnan(c)) return 0;
  if (c < -1.0f) return -2147483647;
  if (c > 1.0f) return 2147483647;
  return static_cast<GLint>(std::floor(static_cast<double>(c) * 2147483647.0 + 0.5));
}

bool isEnvMode(uint32_t v) {
  switch (v) {
    case GL_ADD: case GL_BLEND: case GL_REPLACE: case GL_MODULATE: case GL_DECAL: case GL_COMBINE:
      return true;
    default:
      return false;
  }
}

bool isCombineAlpha(uint32_t v) {
  switch (v) {
    case GL_ADD: case GL_REPLACE: case GL_MODULATE: case GL_SUBTRACT: case GL_ADD_SIGNED:
    case GL_INTERPOLATE: case GL_MODULATE_ADD_ATI: case GL_MODULATE_SIGNED_ADD_ATI: case GL_MODULATE_SUBTRACT_ATI:
      return true;
    default:
      return false;
  }
}

bool isCombineRgb(uint32_t v) {
  switch (v) {
    case GL_DOT3_RGB: case GL_DOT3_RGBA: case GL_DOT3_RGB_EXT: case GL_DOT3_RGBA_EXT:
      return true;
    default:
      return isCombineAlpha(v);
  }
}

bool isSource(uint32_t v) {
  switch (v) {
    case GL_ZERO: case GL_ONE: case GL_TEXTURE: case GL_CONSTANT: case GL_PRIMARY_COLOR: case GL_PREVIOUS:
      return true;
    default:
      return v >= GL_TEXTURE0 && v <= GL_TEXTURE7;
  }
}

bool isRgbOperand(uint32_t v) { return v >= GL_SRC_COLOR && v <= GL_ONE_MINUS_SRC_ALPHA; }
bool isAlphaOperand(uint32_t v) { return v == GL_SRC_ALPHA || v == GL_ONE_MINUS_SRC_ALPHA; }

// The environment field a GL_TEXTURE_ENV pname names.
struct EnvField {
  enum Kind { kNone, kEnum, kColor, kScale } kind;
  uint32_t* word;  // kEnum
  float* value;    // kColor, kScale
  bool (*accepts)(uint32_t);
  uint64_t bit;
};

EnvField envField(GLTexEnvState& e, uint32_t pname) {
  switch (pname) {
    case GL_TEXTURE_ENV_MODE: return {EnvField::kEnum, &e.mode, nullptr, isEnvMode, kGLUnitEnvMode};
    case GL_TEXTURE_ENV_COLOR: return {EnvField::kColor, nullptr, e.color, nullptr, kGLUnitEnvColor};
    case GL_COMBINE_RGB: return {EnvField::kEnum, &e.combineRGB, nullptr, isCombineRgb, kGLUnitCombineRGB};
    case GL_COMBINE_ALPHA:
      return {EnvField::kEnum, &e.combineAlpha, nullptr, isCombineAlpha, kGLUnitCombineAlpha};
    case GL_RGB_SCALE: return {EnvField::kScale, nullptr, &e.rgbScale, nullptr, kGLUnitRGBScale};
    case GL_ALPHA_SCALE: return {EnvField::kScale, nullptr, &e.alphaScale, nullptr, kGLUnitAlphaScale};
    default: break;
  }
  if (pname >= GL_SRC0_RGB && pname <= GL_SRC2_RGB) {
    const uint32_t i = pname - GL_SRC0_RGB;
    return {EnvField::kEnum, &e.sourceRGB[i], nullptr, isSource, kGLUnitSource0RGB << i};
  }
  if (pname >= GL_SRC0_ALPHA && pname <= GL_SRC2_ALPHA) {
    const uint32_t i = pname - GL_SRC0_ALPHA;
    return {EnvField::kEnum, &e.sourceAlpha[i], nullptr, isSource, kGLUnitSource0Alpha << i};
  }
  if (pname >= GL_OPERAND0_RGB && pname <= GL_OPERAND2_RGB) {
    const uint32_t i = pname - GL_OPERAND0_RGB;
    return {EnvField::kEnum, &e.operandRGB[i], nullptr, isRgbOperand, kGLUnitOperand0RGB << i};
  }
  if (pname >= GL_OPERAND0_ALPHA && pname <= GL_OPERAND2_ALPHA) {
    const uint32_t i = pname - GL_OPERAND0_ALPHA;
    return {EnvField::kEnum, &e.operandAlpha[i], nullptr, isAlphaOperand, kGLUnitOperand0Alpha << i};
  }
  return {EnvField::kNone, nullptr, nullptr, nullptr, 0};
}

// ---- environment queries ----

// What a query reads, as floats: n values, and whether they are enums.
struct EnvValues {
  int n = 0;  // 0: the target or pname was refused
  bool enums = false;
  bool color = false;
  float v[4] = {0, 0, 0, 0};
};

EnvValues readEnv(GLContext* gc, GLenum target, GLenum pname) {
  EnvValues r;
  if (__glRefuseInsideBeginEnd(gc)) return r;
  GLTexEnvState& e = activeUnit(gc).env;
  if (target == GL_TEXTURE_FILTER_CONTROL && pname == GL_TEXTURE_LOD_BIAS) {
    r.n = 1;
    r.v[0] = e.lodBias;
    return r;
  }
  if (target == GL_POINT_SPRITE && pname == GL_COORD_REPLACE) {
    r.n = 1;
    r.enums = true;
    r.v[0] = static_cast<float>(e.coordReplace);
    return r;
  }
  const EnvField f = target == GL_TEXTURE_ENV ? envField(e, pname) : EnvField{};
  switch (f.kind) {
    case EnvField::kEnum:
      r.n = 1;
      r.enums = true;
      r.v[0] = static_cast<float>(*f.word);
      return r;
    case EnvField::kScale:
      r.n = 1;
      r.v[0] = *f.value;
      return r;
    case EnvField::kColor: {
      r.n = 4;
      r.color = true;
      const bool clamp = __glGetClampReadColor(gc) != 0;
      for (int i = 0; i < 4; ++i) {
        const float c = f.value[i];
        r.v[i] = clamp ? (c < 0.0f ? 0.0f : c > 1.0f ? 1.0f : c) : c;
      }
      return r;
    }
    case EnvField::kNone:
      break;
  }
  __glSetError(GL_INVALID_ENUM);
  return r;
}

// ---- coordinate generation ----

bool isGenMode(uint32_t m) {
  return m == GL_EYE_LINEAR || m == GL_OBJECT_LINEAR || m == GL_SPHERE_MAP || m == GL_NORMAL_MAP ||
         m == GL_REFLECTION_MAP;
}

// The coordinate's index 0-3 (S, T, R, Q), or -1.
int coordIndex(GLenum coord) {
  return coord >= GL_S && coord <= GL_Q ? static_cast<int>(coord - GL_S) : -1;
}

// Marks coordinate c of the active unit; S, T and R also make the vertex
// commands recompute the attributes the pipeline needs before they go on.
void markCoord(GLContext* gc, int c) {
  __glMarkUnitDirty(gc, static_cast<int>(gc->activeTextureUnit), kGLUnitTexGenS << c);
  if (c < 3) __glInvalidateArrayPaths(gc, kGLInvalidateAttribs);
}

void storeMode(GLTexGenCoord& g, double value) {
  uint32_t mode;
  if (!toEnum(value, mode) || !isGenMode(mode)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  g.mode = mode;
}

// The scalar forms: only the mode, any mode for any coordinate.
void texGenScalar(GLenum coord, GLenum pname, double value) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (pname != GL_TEXTURE_GEN_MODE) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  const int c = coordIndex(coord);
  if (c < 0) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  markCoord(gc, c);
  storeMode(activeUnit(gc).texGen[c], value);
}

// How many values a vector form reads for pname: 0 for an unknown pname.
int texGenCount(GLenum pname) {
  if (pname == GL_TEXTURE_GEN_MODE) return 1;
  if (pname == GL_OBJECT_PLANE || pname == GL_EYE_PLANE) return 4;
  return 0;
}

// The vector forms, with the values already converted (v[0] the mode as a
// double for GL_TEXTURE_GEN_MODE, else the plane).
void texGenVector(GLContext* gc, GLenum coord, GLenum pname, double mode, const float plane[4]) {
  __glFlushHeldGeometry(gc);
  const int c = coordIndex(coord);
  if (c < 0) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (pname == GL_TEXTURE_GEN_MODE && c >= 2) {
    uint32_t m;
    if (toEnum(mode, m) &&
        (m == GL_SPHERE_MAP || (c == 3 && (m == GL_NORMAL_MAP || m == GL_REFLECTION_MAP)))) {
      __glSetError(GL_INVALID_ENUM);
      return;
    }
  }
  markCoord(gc, c);
  GLTexGenCoord& g = activeUnit(gc).texGen[c];
  switch (pname) {
    case GL_OBJECT_PLANE:
      std::memcpy(g.objectPlane, plane, sizeof g.objectPlane);
      return;
    case GL_EYE_PLANE:
      // Kept in eye space: taken through the modelview matrix current now.
      if (GLMatrix* top = gc->matrices.modelviewStack.top)
        __glTransformByInverse(gc, g.eyePlane, plane, top, false);
      else
        std::memcpy(g.eyePlane, plane, sizeof g.eyePlane);
      return;
    case GL_TEXTURE_GEN_MODE:
      storeMode(g, mode);
      return;
    default:
      __glSetError(GL_INVALID_ENUM);
  }
}

// Converts the application's values, then the vector form's body.
template <typename T, typename Convert>
void texGenv(GLenum coord, GLenum pname, const T* params, Convert convert) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  double mode = 0.0;
  float plane[4] = {0, 0, 0, 0};
  const int n = texGenCount(pname);
  if (n == 1) mode = static_cast<double>(convert(params[0]));
  if (n == 4)
    for (int i = 0; i < 4; ++i) plane[i] = static_cast<float>(convert(params[i]));
  texGenVector(gc, coord, pname, mode, plane);
}

// The coordinate a query reads, or null with GL_INVALID_ENUM recorded.
GLTexGenCoord* queryCoord(GLContext* gc, GLenum coord) {
  const int c = coordIndex(coord);
  if (c < 0) {
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
  }
  return &activeUnit(gc).texGen[c];
}

// The desktop queries: the mode as one value, a plane as four.
template <typename T, typename Convert>
void getTexGen(GLenum coord, GLenum pname, T* params, Convert convert) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  GLTexGenCoord* g = queryCoord(gc, coord);
  if (!g) return;
  switch (pname) {
    case GL_TEXTURE_GEN_MODE:
      params[0] = static_cast<T>(g->mode);
      return;
    case GL_OBJECT_PLANE:
    case GL_EYE_PLANE: {
      const float* p = pname == GL_OBJECT_PLANE ? g->objectPlane : g->eyePlane;
      for (int i = 0; i < 4; ++i) params[i] = convert(p[i]);
      return;
    }
    default:
      __glSetError(GL_INVALID_ENUM);
  }
}

// The GL ES 1 integer and fixed-point queries: the mode only; a plane
// writes nothing and records nothing; a refused coordinate still writes 0
// as the mode.
template <typename T>
void getTexGenES1(GLenum coord, GLenum pname, T* params, T (*fromMode)(uint32_t)) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  GLTexGenCoord* g = queryCoord(gc, coord);
  if (!g) {
    if (pname == GL_TEXTURE_GEN_MODE) params[0] = 0;
    return;
  }
  if (pname == GL_TEXTURE_GEN_MODE)
    params[0] = fromMode(g->mode);
  else if (pname != GL_OBJECT_PLANE && pname != GL_EYE_PLANE)
    __glSetError(GL_INVALID_ENUM);
}

// The checks of glTexEnvfv before the shared body: true when refused.
bool refuseEnvVector(GLContext* gc, GLenum target) {
  if (__glRefuseInsideBeginEnd(gc)) return true;
  if (target == GL_TEXTURE_ENV && __glTextureLegacyRefused(gc)) {
    __glSetError(GL_INVALID_OPERATION);
    return true;
  }
  return false;
}

// The checks of glTexEnvf (and glTexEnvx): also the LOD bias in a refusing
// context and the colour, which a scalar cannot give.
bool refuseEnvScalar(GLContext* gc, GLenum target, GLenum pname) {
  if (__glRefuseInsideBeginEnd(gc)) return true;
  if ((target == GL_TEXTURE_ENV || (target == GL_TEXTURE_FILTER_CONTROL && pname == GL_TEXTURE_LOD_BIAS)) &&
      __glTextureLegacyRefused(gc)) {
    __glSetError(GL_INVALID_OPERATION);
    return true;
  }
  if (pname == GL_TEXTURE_ENV_COLOR) {
    __glSetError(GL_INVALID_ENUM);
    return true;
  }
  return false;
}

// What GL ES 1 defines of the environment commands: the texture environment
// with its own combiner functions and sources (no ATI or EXT function, no
// zero or one source, no other unit's texture) and the point sprites'
// coordinate replacement, but not the LOD bias of the filter control. value
// is the first parameter when the command sets one.
bool es1EnvValue(GLenum pname, double value) {
  uint32_t v = 0;
  if (!toEnum(value, v)) return true;  // the shared body judges it
  if (pname == GL_COMBINE_RGB || pname == GL_COMBINE_ALPHA)
    return v != GL_MODULATE_ADD_ATI && v != GL_MODULATE_SIGNED_ADD_ATI &&
           v != GL_MODULATE_SUBTRACT_ATI && v != GL_DOT3_RGB_EXT && v != GL_DOT3_RGBA_EXT;
  if ((pname >= GL_SRC0_RGB && pname <= GL_SRC2_RGB) ||
      (pname >= GL_SRC0_ALPHA && pname <= GL_SRC2_ALPHA))
    return v != GL_ZERO && v != GL_ONE && !(v >= GL_TEXTURE0 && v <= GL_TEXTURE7);
  return true;
}

bool es1EnvRefused(GLenum target, GLenum pname, const double* value) {
  bool known = false;
  if (target == GL_POINT_SPRITE) {
    known = pname == GL_COORD_REPLACE;
  } else if (target == GL_TEXTURE_ENV) {
    GLTexEnvState scratch{};
    known = envField(scratch, pname).kind != EnvField::kNone && (!value || es1EnvValue(pname, *value));
  }
  if (!known) __glSetError(GL_INVALID_ENUM);
  return !known;
}

// A value of glTexEnvx(v) as a float: an enumerated environment value is
// taken as the enum (or its 16.16 form), any other one as 16.16.
float envFixed(GLenum target, GLenum pname, GLfixed v) {
  GLTexEnvState scratch{};
  if (target == GL_TEXTURE_ENV && envField(scratch, pname).kind == EnvField::kEnum)
    return __glFixedEnumToFloat(v);
  return __glFixedToFloat(v);
}

// A value of glTexGenx(v) as a float: the mode as an enum (or its 16.16
// form), a plane component as 16.16.
float genFixed(GLenum pname, GLfixed v) {
  return pname == GL_TEXTURE_GEN_MODE ? __glFixedEnumToFloat(v) : __glFixedToFloat(v);
}

}  // namespace

void __glInitTextureEnvironment(GLContext* gc) {
  for (GLTextureUnit& u : gc->textures.units) {
    for (int c = 0; c < 4; ++c) {
      GLTexGenCoord& g = u.texGen[c];
      g.mode = GL_EYE_LINEAR;
      for (int i = 0; i < 4; ++i) g.eyePlane[i] = g.objectPlane[i] = (i == c && c < 2) ? 1.0f : 0.0f;
    }
    GLTexEnvState& e = u.env;
    e.mode = GL_MODULATE;
    for (float& c : e.color) c = 0.0f;
    e.combineRGB = GL_MODULATE;
    e.combineAlpha = GL_MODULATE;
    for (int i = 0; i < 3; ++i) {
      static constexpr uint32_t kSources[3] = {GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT};
      e.sourceRGB[i] = e.sourceAlpha[i] = kSources[i];
      e.operandRGB[i] = i < 2 ? GL_SRC_COLOR : GL_SRC_ALPHA;
      e.operandAlpha[i] = GL_SRC_ALPHA;
    }
    e.rgbScale = 1.0f;
    e.alphaScale = 1.0f;
    e.coordReplace = 0;
    e.lodBias = 0.0f;
  }
}

void __glSetTexEnv(GLContext* gc, uint32_t target, uint32_t pname, const float* params) {
  const int unit = static_cast<int>(gc->activeTextureUnit);
  GLTexEnvState& e = gc->textures.units[unit].env;
  switch (target) {
    case GL_TEXTURE_FILTER_CONTROL:
      if (pname != GL_TEXTURE_LOD_BIAS) break;
      __glFlushHeldGeometry(gc);
      e.lodBias = params[0];
      __glMarkUnitDirty(gc, unit, kGLUnitLodBias);
      return;
    case GL_POINT_SPRITE:
      if (pname != GL_COORD_REPLACE) break;
      __glFlushHeldGeometry(gc);
      e.coordReplace = static_cast<uint8_t>(truncSaturate(params[0]) & 0xFF);
      __glMarkUnitDirty(gc, unit, kGLUnitCoordReplace);
      return;
    case GL_TEXTURE_ENV: {
      const EnvField f = envField(e, pname);
      if (f.kind == EnvField::kNone) break;
      uint32_t value = 0;
      if (f.kind == EnvField::kEnum && (!toEnum(params[0], value) || !f.accepts(value))) break;
      __glFlushHeldGeometry(gc);
      if (f.kind == EnvField::kEnum)
        *f.word = value;
      else
        std::memcpy(f.value, params, (f.kind == EnvField::kColor ? 4 : 1) * sizeof(float));
      __glMarkUnitDirty(gc, unit, f.bit);
      return;
    }
    default:
      break;
  }
  __glSetError(GL_INVALID_ENUM);
}

// ---- glTexEnv ----

void __glim_TexEnvfv(GLenum target, GLenum pname, const GLfloat* params) {
  GLContext* gc = __glCurrentContext();
  if (refuseEnvVector(gc, target)) return;
  __glSetTexEnv(gc, target, pname, params);
}

void __glim_TexEnvf(GLenum target, GLenum pname, GLfloat param) {
  GLContext* gc = __glCurrentContext();
  if (refuseEnvScalar(gc, target, pname)) return;
  __glSetTexEnv(gc, target, pname, &param);
}

void __glim_TexEnviv(GLenum target, GLenum pname, const GLint* params) {
  GLContext* gc = __glCurrentContext();
  if (refuseEnvVector(gc, target)) return;
  float v[4] = {static_cast<float>(params[0]), 0, 0, 0};
  if (pname == GL_TEXTURE_ENV_COLOR)
    for (int i = 0; i < 4; ++i) v[i] = intColor(params[i]);
  __glSetTexEnv(gc, target, pname, v);
}

void __glim_TexEnvi(GLenum target, GLenum pname, GLint param) {
  GLContext* gc = __glCurrentContext();
  if (refuseEnvVector(gc, target)) return;
  if (pname == GL_TEXTURE_ENV_COLOR) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  const float v = static_cast<float>(param);
  __glSetTexEnv(gc, target, pname, &v);
}

void __glim_TexEnvx(GLenum target, GLenum pname, GLfixed param) {
  GLContext* gc = __glCurrentContext();
  if (refuseEnvScalar(gc, target, pname)) return;
  const float v = envFixed(target, pname, param);
  __glSetTexEnv(gc, target, pname, &v);
}

void __glimES1_TexEnvxv(GLenum target, GLenum pname, const GLfixed* params) {
  GLContext* gc = __glCurrentContext();
  const float first = envFixed(target, pname, params[0]);
  const double judged = first;
  if (refuseEnvVector(gc, target) || es1EnvRefused(target, pname, &judged)) return;
  float v[4] = {first, 0, 0, 0};
  if (pname == GL_TEXTURE_ENV_COLOR)
    for (int i = 1; i < 4; ++i) v[i] = __glFixedToFloat(params[i]);
  __glSetTexEnv(gc, target, pname, v);
}

void __glim_GetTexEnvfv(GLenum target, GLenum pname, GLfloat* params) {
  const EnvValues r = readEnv(__glCurrentContext(), target, pname);
  for (int i = 0; i < r.n; ++i) params[i] = r.v[i];
}

void __glim_GetTexEnviv(GLenum target, GLenum pname, GLint* params) {
  const EnvValues r = readEnv(__glCurrentContext(), target, pname);
  for (int i = 0; i < r.n; ++i) {
    if (r.color)
      params[i] = colorInt(r.v[i]);
    else if (r.enums)
      params[i] = static_cast<GLint>(static_cast<uint32_t>(r.v[i]));
    else
      params[i] = truncSaturate(r.v[i]);
  }
}

void __glimES1_GetTexEnvxv(GLenum target, GLenum pname, GLfixed* params) {
  if (es1EnvRefused(target, pname, nullptr)) return;
  const EnvValues r = readEnv(__glCurrentContext(), target, pname);
  for (int i = 0; i < r.n; ++i)
    params[i] = r.enums ? enumFixed(static_cast<uint32_t>(r.v[i])) : __glFloatToFixed(r.v[i]);
}

// ---- glTexGen ----

void __glim_TexGend(GLenum coord, GLenum pname, GLdouble param) { texGenScalar(coord, pname, param); }
void __glim_TexGenf(GLenum coord, GLenum pname, GLfloat param) { texGenScalar(coord, pname, param); }
void __glim_TexGeni(GLenum coord, GLenum pname, GLint param) { texGenScalar(coord, pname, param); }
void __glim_TexGenx(GLenum coord, GLenum pname, GLfixed param) {
  texGenScalar(coord, pname, genFixed(pname, param));
}

void __glim_TexGendv(GLenum coord, GLenum pname, const GLdouble* params) {
  texGenv(coord, pname, params, [](GLdouble v) { return static_cast<float>(v); });
}
void __glim_TexGenfv(GLenum coord, GLenum pname, const GLfloat* params) {
  texGenv(coord, pname, params, [](GLfloat v) { return v; });
}
void __glim_TexGeniv(GLenum coord, GLenum pname, const GLint* params) {
  texGenv(coord, pname, params, [](GLint v) { return static_cast<float>(v); });
}
void __glim_TexGenxv(GLenum coord, GLenum pname, const GLfixed* params) {
  texGenv(coord, pname, params, [pname](GLfixed v) { return genFixed(pname, v); });
}

void __glim_GetTexGendv(GLenum coord, GLenum pname, GLdouble* params) {
  getTexGen(coord, pname, params, [](float v) { return static_cast<GLdouble>(v); });
}
void __glim_GetTexGenfv(GLenum coord, GLenum pname, GLfloat* params) {
  getTexGen(coord, pname, params, [](float v) { return v; });
}
void __glim_GetTexGeniv(GLenum coord, GLenum pname, GLint* params) {
  getTexGen(coord, pname, params, [](float v) { return truncSaturate(v); });
}

void __glimES1_GetTexGeniv(GLenum coord, GLenum pname, GLint* params) {
  getTexGenES1<GLint>(coord, pname, params, [](uint32_t m) { return static_cast<GLint>(m); });
}
void __glim_GetTexGenxv(GLenum coord, GLenum pname, GLfixed* params) {
  getTexGenES1<GLfixed>(coord, pname, params, enumFixed);
}

// ---- exec dispatchers and GL ES 1 forms ----

#define QM_TEXENV_EXEC(Name, Params, Args)                    \
  void __glexec_##Name Params {                               \
    GLContext* gc = __glCurrentContext();                     \
    if (!gc) return;                                          \
    if (gc->apiKind == kGLApiDesktop) __glim_##Name Args;     \
    else if (gc->apiKind == kGLApiES1) __glimES1_##Name Args; \
  }
#define QM_TEXENV_DISPATCH(Name, Params, Args)         \
  void __glimES1_##Name Params { __glim_##Name Args; } \
  QM_TEXENV_EXEC(Name, Params, Args)
// The environment forms of GL ES 1 check its names first.
void __glimES1_TexEnvf(GLenum t, GLenum p, GLfloat v) {
  const double first = v;
  if (!es1EnvRefused(t, p, &first)) __glim_TexEnvf(t, p, v);
}
void __glimES1_TexEnvfv(GLenum t, GLenum p, const GLfloat* v) {
  const double first = v[0];
  if (!es1EnvRefused(t, p, &first)) __glim_TexEnvfv(t, p, v);
}
void __glimES1_TexEnvi(GLenum t, GLenum p, GLint v) {
  const double first = v;
  if (!es1EnvRefused(t, p, &first)) __glim_TexEnvi(t, p, v);
}
void __glimES1_TexEnviv(GLenum t, GLenum p, const GLint* v) {
  const double first = v[0];
  if (!es1EnvRefused(t, p, &first)) __glim_TexEnviv(t, p, v);
}
void __glimES1_GetTexEnvfv(GLenum t, GLenum p, GLfloat* v) {
  if (!es1EnvRefused(t, p, nullptr)) __glim_GetTexEnvfv(t, p, v);
}
void __glimES1_GetTexEnviv(GLenum t, GLenum p, GLint* v) {
  if (!es1EnvRefused(t, p, nullptr)) __glim_GetTexEnviv(t, p, v);
}
QM_TEXENV_EXEC(TexEnvf, (GLenum t, GLenum p, GLfloat v), (t, p, v))
QM_TEXENV_EXEC(TexEnvfv, (GLenum t, GLenum p, const GLfloat* v), (t, p, v))
QM_TEXENV_EXEC(TexEnvi, (GLenum t, GLenum p, GLint v), (t, p, v))
QM_TEXENV_EXEC(TexEnviv, (GLenum t, GLenum p, const GLint* v), (t, p, v))
QM_TEXENV_EXEC(GetTexEnvfv, (GLenum t, GLenum p, GLfloat* v), (t, p, v))
QM_TEXENV_EXEC(GetTexEnviv, (GLenum t, GLenum p, GLint* v), (t, p, v))
QM_TEXENV_DISPATCH(TexGenf, (GLenum c, GLenum p, GLfloat v), (c, p, v))
QM_TEXENV_DISPATCH(TexGenfv, (GLenum c, GLenum p, const GLfloat* v), (c, p, v))
QM_TEXENV_DISPATCH(TexGeni, (GLenum c, GLenum p, GLint v), (c, p, v))
QM_TEXENV_DISPATCH(TexGeniv, (GLenum c, GLenum p, const GLint* v), (c, p, v))
QM_TEXENV_DISPATCH(GetTexGenfv, (GLenum c, GLenum p, GLfloat* v), (c, p, v))

#undef QM_TEXENV_DISPATCH
#undef QM_TEXENV_EXEC

// glGetTexGeniv has a body of its own in GL ES 1.
void __glexec_GetTexGeniv(GLenum coord, GLenum pname, GLint* params) {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  if (gc->apiKind == kGLApiDesktop)
    __glim_GetTexGeniv(coord, pname, params);
  else if (gc->apiKind == kGLApiES1)
    __glimES1_GetTexGeniv(coord, pname, params);
}

void __glimES1_TexEnvx(GLenum target, GLenum pname, GLfixed param) {
  const double first = envFixed(target, pname, param);
  if (!es1EnvRefused(target, pname, &first)) __glim_TexEnvx(target, pname, param);
}
void __glimES1_TexGenx(GLenum coord, GLenum pname, GLfixed param) { __glim_TexGenx(coord, pname, param); }
void __glimES1_TexGenxv(GLenum coord, GLenum pname, const GLfixed* params) {
  __glim_TexGenxv(coord, pname, params);
}
void __glimES1_GetTexGenxv(GLenum coord, GLenum pname, GLfixed* params) {
  __glim_GetTexGenxv(coord, pname, params);
}
