// ARB program environment and local parameters: the setters of one
// parameter (double and float, scalar and vector forms), the two plural EXT
// setters, and the queries. A setter changes state only when the four values
// differ from the stored ones; it then marks the target's parameter group and
// the parameter's bit in the target's dirty mask. Local parameters are kept
// in the context's copy and in the bound program, whose change counter the
// copy's stamp follows.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/program_arb.h"
#include "gl_gen/entries.h"

namespace {

enum class Kind { kEnv, kLocal };

// The limit of a target's parameters, bounded by the 256 the records hold.
uint32_t parameterLimit(const GLContext* gc, Kind kind, uint32_t t) {
  const int32_t limit = kind == Kind::kEnv ? gc->limits.maxProgramEnvParameters[t]
                                           : gc->limits.maxProgramLocalParameters[t];
  return uint32_t(std::clamp<int32_t>(limit, 0, int32_t(kGLProgramARBParameters)));
}

template <typename T>
void toFloats(const T* v, float out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = float(v[i]);
}

// What a setter of one parameter did.
enum class SetResult {
  kDone,       // stored, or unchanged
  kRefused,    // an error was recorded
  kPastLimit,  // the index is at or above the limit (error recorded unless lenient)
};

// The checks and the store of one parameter after the Begin/End check.
template <typename T>
SetResult setParameter(GLContext* gc, Kind kind, GLenum target, uint64_t index, const T* v) {
  GLProgramARBState& s = gc->programsARB;
  uint32_t t = 0;
  const bool knownTarget = target == GL_VERTEX_PROGRAM_ARB || target == GL_FRAGMENT_PROGRAM_ARB;
  if (knownTarget) t = target == GL_VERTEX_PROGRAM_ARB ? 0 : 1;
  const bool pastLimit = knownTarget && index >= parameterLimit(gc, kind, t);
  // With the lenient capability a local index past the limit is ignored.
  if (pastLimit && kind == Kind::kLocal && __glProgramARBLenient(gc)) return SetResult::kPastLimit;
  if (!__glProgramARBTargetIndex(target, &t)) return SetResult::kRefused;
  if (pastLimit) {
    __glSetError(GL_INVALID_VALUE);
    return SetResult::kPastLimit;
  }
  if (!v) {
    __glSetError(GL_INVALID_VALUE);
    return SetResult::kRefused;
  }
  float values[4];
  toFloats(v, values);
  const uint32_t i = uint32_t(index);
  GLProgramARBParameters& p = kind == Kind::kEnv ? s.env[t] : s.local[t];
  if (std::memcmp(p.values[i], values, sizeof values) == 0) return SetResult::kDone;

  __glFlushHeldGeometry(gc);
  std::memcpy(p.values[i], values, sizeof values);
  p.dirty[i >> 5] |= 1u << (i & 31);
  uint32_t bit = kGLProgramARBEnvChanged;
  if (kind == Kind::kLocal) {
    bit = kGLProgramARBLocalChanged;
    if (GLProgramARB* program = s.bound[t]) {
      std::memcpy(program->local[i], values, sizeof values);
      program->localChangeCounter++;
    }
    s.localStamp[t]++;
  }
  __glMarkGroupDirty(gc, kGLDirtyProgram, bit << t);
  return SetResult::kDone;
}

template <typename T>
void setOne(Kind kind, GLenum target, GLuint index, const T* v) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  setParameter(gc, kind, target, index, v);
}

// glProgram*Parameters4fvEXT: parameter after parameter, each as the vector
// setter. Once an index reaches the limit (or the target is refused) every
// later parameter fails the same way, so the loop ends there: the first
// error is the one recorded.
void setMany(Kind kind, GLenum target, GLuint index, GLsizei count, const GLfloat* params) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (count <= 0 || !params) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  for (GLsizei k = 0; k < count; ++k) {
    const uint64_t i = uint64_t(index) + uint64_t(k);
    if (setParameter(gc, kind, target, i, params + 4 * size_t(k)) != SetResult::kDone) return;
  }
}

template <typename T>
void getOne(Kind kind, GLenum target, GLuint index, T* params) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  uint32_t t;
  if (!__glProgramARBTargetIndex(target, &t)) return;
  if (index >= parameterLimit(gc, kind, t) || !params) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  const GLProgramARBState& s = gc->programsARB;
  const float* v = (kind == Kind::kEnv ? s.env[t] : s.local[t]).values[index];
  for (int i = 0; i < 4; ++i) params[i] = T(v[i]);
}

}  // namespace

// ---- environment parameters ----

void __glim_ProgramEnvParameter4dARB(GLenum target, GLuint index, GLdouble x, GLdouble y,
                                     GLdouble z, GLdouble w) {
  const GLdouble v[4] = {x, y, z, w};
  setOne(Kind::kEnv, target, index, v);
}
void __glim_ProgramEnvParameter4dvARB(GLenum target, GLuint index, const GLdouble* params) {
  setOne(Kind::kEnv, target, index, params);
}
void __glim_ProgramEnvParameter4fARB(GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z,
                                     GLfloat w) {
  const GLfloat v[4] = {x, y, z, w};
  setOne(Kind::kEnv, target, index, v);
}
void __glim_ProgramEnvParameter4fvARB(GLenum target, GLuint index, const GLfloat* params) {
  setOne(Kind::kEnv, target, index, params);
}
void __glim_ProgramEnvParameters4fvEXT(GLenum target, GLuint index, GLsizei count,
                                       const GLfloat* params) {
  setMany(Kind::kEnv, target, index, count, params);
}
void __glim_GetProgramEnvParameterdvARB(GLenum target, GLuint index, GLdouble* params) {
  getOne(Kind::kEnv, target, index, params);
}
void __glim_GetProgramEnvParameterfvARB(GLenum target, GLuint index, GLfloat* params) {
  getOne(Kind::kEnv, target, index, params);
}

// ---- local parameters ----

void __glim_ProgramLocalParameter4dARB(GLenum target, GLuint index, GLdouble x, GLdouble y,
                                       GLdouble z, GLdouble w) {
  const GLdouble v[4] = {x, y, z, w};
  setOne(Kind::kLocal, target, index, v);
}
void __glim_ProgramLocalParameter4dvARB(GLenum target, GLuint index, const GLdouble* params) {
  setOne(Kind::kLocal, target, index, params);
}
void __glim_ProgramLocalParameter4fARB(GLenum target, GLuint index, GLfloat x, GLfloat y,
                                       GLfloat z, GLfloat w) {
  const GLfloat v[4] = {x, y, z, w};
  setOne(Kind::kLocal, target, index, v);
}
void __glim_ProgramLocalParameter4fvARB(GLenum target, GLuint index, const GLfloat* params) {
  setOne(Kind::kLocal, target, index, params);
}
void __glim_ProgramLocalParameters4fvEXT(GLenum target, GLuint index, GLsizei count,
                                         const GLfloat* params) {
  setMany(Kind::kLocal, target, index, count, params);
}
void __glim_GetProgramLocalParameterdvARB(GLenum target, GLuint index, GLdouble* params) {
  getOne(Kind::kLocal, target, index, params);
}
void __glim_GetProgramLocalParameterfvARB(GLenum target, GLuint index, GLfloat* params) {
  getOne(Kind::kLocal, target, index, params);
}
