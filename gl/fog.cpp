// Fog state and the glFog commands of desktop GL and GL ES 1. Every accepted
// call marks its bit of dirty word 34, changed or not.
#include <GL/gl.h>
#include <GL/glext.h>

#include "api/glapi.h"
#include "gl/error.h"
#include "gl/context.h"
#include "gl/command.h"
#include "gl/dirty.h"
#include "gl/core_state.h"
#include "gl/vertex_array.h"

namespace {

// Truncation toward zero; values an int cannot hold give a value no enum has.
int32_t truncToInt(float v) {
  if (!(v > -2147483648.0f && v < 2147483648.0f)) return -1;
  return static_cast<int32_t>(v);
}


float intColor(GLint c) {
  return static_cast<float>(static_cast<double>(static_cast<float>(c)) * 4.656612875245797e-10);
}

// The fog index as stored: masked to the configuration's colour-index bits.
// Without index bits (every RGBA configuration) nothing is masked and the
// index is kept as given.
float fogIndex(const GLContext* gc, float v) {
  const int32_t bits = gc->configIndexBits;
  if (bits <= 0) return v;
  const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
  return static_cast<float>(static_cast<uint32_t>(truncToInt(v)) & mask);
}

void mark(GLContext* gc, uint32_t bit) { __glMarkGroupDirty(gc, kGLDirtyRaster, bit); }

// One fog parameter: v holds four values for GL_FOG_COLOR (vector forms)
// and one otherwise.
void setFog(GLenum pname, const float* v, bool vector) {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  GLFogState& fog = gc->state.fog;
  switch (pname) {
    case GL_FOG_MODE: {
      const int32_t mode = truncToInt(v[0]);
      if (mode != GL_EXP && mode != GL_EXP2 && mode != GL_LINEAR) {
        __glSetError(GL_INVALID_ENUM);
        return;
      }
      __glFlushHeldGeometry(gc);
      fog.mode = static_cast<uint32_t>(mode);
      mark(gc, kGLDirtyFogMode);
      return;
    }
    case GL_FOG_DENSITY:
      __glFlushHeldGeometry(gc);
      if (v[0] < 0.0f) {
        __glSetError(GL_INVALID_VALUE);
        return;
      }
      fog.density = v[0];
      mark(gc, kGLDirtyFogDensity);
      return;
    case GL_FOG_START:
      __glFlushHeldGeometry(gc);
      fog.start = v[0];
      mark(gc, kGLDirtyFogStart);
      return;
    case GL_FOG_END:
      __glFlushHeldGeometry(gc);
      fog.end = v[0];
      mark(gc, kGLDirtyFogEnd);
      return;
    case GL_FOG_INDEX:
      __glFlushHeldGeometry(gc);
      fog.index = fogIndex(gc, v[0]);
      mark(gc, kGLDirtyFogIndex);
      return;
    case GL_FOG_COLOR:
      if (!vector) break;
      __glFlushHeldGeometry(gc);
      for (int i = 0; i < 4; ++i) fog.color[i] = v[i];
      mark(gc, kGLDirtyFogColor);
      return;
    case GL_FOG_COORDINATE_SOURCE: {
      __glFlushHeldGeometry(gc);
      const int32_t source = truncToInt(v[0]);
      if (source != GL_FOG_COORDINATE && source != GL_FRAGMENT_DEPTH) {
        __glSetError(GL_INVALID_ENUM);
        return;
      }
      fog.coordSource = static_cast<uint32_t>(source);
      // The source decides whether the fog-coordinate attribute is consumed.
      __glInvalidateArrayPaths(gc, kGLInvalidateAttribs);
      mark(gc, kGLDirtyFogCoordSource);
      return;
    }
    default:
      break;
  }
  __glSetError(GL_INVALID_ENUM);
}

}  // namespace

void __glInitFog(GLContext* gc) {
  GLFogState& fog = gc->state.fog;
  fog.mode = GL_EXP;
  for (float& c : fog.color) c = 0.0f;
  fog.density = 1.0f;
  fog.start = 0.0f;
  fog.end = 1.0f;
  fog.index = 0.0f;
  fog.coordSource = GL_FRAGMENT_DEPTH;
}

void __glim_Fogf(GLenum pname, GLfloat param) { setFog(pname, &param, false); }
void __glim_Fogfv(GLenum pname, const GLfloat* params) { setFog(pname, params, true); }

void __glim_Fogi(GLenum pname, GLint param) {
  const float v = static_cast<float>(param);
  setFog(pname, &v, false);
}

void __glim_Fogiv(GLenum pname, const GLint* params) {
  float v[4] = {static_cast<float>(params[0]), 0, 0, 0};
  if (pname == GL_FOG_COLOR)
    for (int i = 0; i < 4; ++i) v[i] = intColor(params[i]);
  setFog(pname, v, true);
}

namespace {
// GL ES 1 has no fog index nor fog-coordinate source: those names are
// unknown there.
bool fogRefusedByES1(GLenum pname) {
  if (pname != GL_FOG_INDEX && pname != GL_FOG_COORDINATE_SOURCE) return false;
  __glSetError(GL_INVALID_ENUM);
  return true;
}
}  // namespace

void __glimES1_Fogf(GLenum pname, GLfloat param) {
  if (!fogRefusedByES1(pname)) __glim_Fogf(pname, param);
}
void __glimES1_Fogfv(GLenum pname, const GLfloat* params) {
  if (!fogRefusedByES1(pname)) __glim_Fogfv(pname, params);
}

// GL_FOG_MODE takes the enumerant itself; every other value is 16.16.
void __glimES1_Fogx(GLenum pname, GLfixed param) {
  __glimES1_Fogf(pname, pname == GL_FOG_MODE ? static_cast<float>(param) : __glFixedToFloat(param));
}

void __glimES1_Fogxv(GLenum pname, const GLfixed* params) {
  float v[4] = {0, 0, 0, 0};
  if (pname == GL_FOG_COLOR) {
    for (int i = 0; i < 4; ++i) v[i] = __glFixedToFloat(params[i]);
  } else {
    v[0] = pname == GL_FOG_MODE ? static_cast<float>(params[0]) : __glFixedToFloat(params[0]);
  }
  __glimES1_Fogfv(pname, v);
}
