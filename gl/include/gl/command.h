// Small helpers every GL command body shares: the current context, the
// Begin/End refusal, the preamble's flush of held geometry and the GL ES 1
// fixed-point conversion.
#pragma once

#include <cstdint>

#include "api/glapi.h"
#include "gl/error.h"
#include "gl/context.h"
#include "gl/vertex_state.h"
#include "gl/lists.h"

// The calling thread's current context, from the shared dispatch library.
inline GLContext* __glCurrentContext() { return static_cast<GLContext*>(__glapiCurrentContext()); }

// True (and GL_INVALID_OPERATION recorded) between glBegin and glEnd.
inline bool __glRefuseInsideBeginEnd(GLContext* gc) {
  if (gc->beginEndState != kGLInsideBeginEnd) return false;
  __glSetError(0x0502 /* GL_INVALID_OPERATION */);
  return true;
}

// The preamble's flush: deferred list geometry or a pending immediate batch.
inline void __glFlushHeldGeometry(GLContext* gc) {
  if (gc->beginEndState == kGLListGeometryPending)
    __glFlushDeferredListGeometry(gc);
  else if (gc->beginEndState == kGLVerticesPending)
    __glFlushPendingVertices(gc);
}

// 16.16 fixed point to float, as the GL ES 1 x-forms convert.
inline float __glFixedToFloat(int32_t v) { return static_cast<float>(v) * (1.0f / 65536.0f); }

// An enumerated value given to a GL ES 1 x-form: the enum itself, or its
// 16.16 form (a multiple of 65536, which no enum is), so either spelling
// names the same enum; the unsigned shift keeps enums of 0x8000 and up.
inline float __glFixedEnumToFloat(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  return (u & 0xFFFFu) == 0 ? static_cast<float>(u >> 16) : static_cast<float>(v);
}
