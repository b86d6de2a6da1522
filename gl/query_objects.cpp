// Query objects and conditional rendering: the context's query name table
// (not shared), the active query of each slot, the commands that generate,
// delete, begin, end and read queries, and rendering predicated on an
// occlusion query. The hardware side (query slots, result collection,
// predication) is reached through the device table.
#include <GL/gl.h>
#include <GL/glext.h>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/objects.h"
#include "gl/query_object.h"
#include "gl/strings.h"
#include "gl_gen/entries.h"

namespace {

// Desktop extension rows that make the timer and primitive targets
// available (in every API kind).
constexpr uint32_t kExtRowTimerQuery = 280;
constexpr uint32_t kExtRowTransformFeedback = 283;

// These index currentQueries and must stay below kGLQueryKindCount. The timestamp slot has its own
// constant and is not listed, because slotOf does not hand it out: that slot is filled by
// glQueryCounter and not by a begin/end pair.
constexpr int kSlotSamples = 0;
constexpr int kSlotTimeElapsed = 1;
constexpr int kSlotPrimitivesGenerated = 3;
constexpr int kSlotPrimitivesWritten = 4;

bool extensionOn(uint32_t row) { return __glExtensionEnabled(kExtTableDesktop, row) != 0; }

// The slot of an available target, -1 for any other.
int slotOf(GLenum target) {
  // GL_TIMESTAMP falls into the default case, so begin, end and glGetQueryiv answer it with
  // GL_INVALID_ENUM. Callers must test for -1 before indexing currentQueries with the result.
  switch (target) {
    case GL_SAMPLES_PASSED:
    case GL_ANY_SAMPLES_PASSED: return kSlotSamples;
    case GL_TIME_ELAPSED: return extensionOn(kExtRowTimerQuery) ? kSlotTimeElapsed : -1;
    case GL_PRIMITIVES_GENERATED:
      return extensionOn(kExtRowTransformFeedback) ? kSlotPrimitivesGenerated : -1;
    case GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN:
      return extensionOn(kExtRowTransformFeedback) ? kSlotPrimitivesWritten : -1;
    default: return -1;
  }
}

// The target is not compared here. While a GL_SAMPLES_PASSED query runs, this is also true for a
// begin of GL_ANY_SAMPLES_PASSED, which is then refused because both use one slot.
bool slotActive(const GLContext* gc, int slot) {
  const GLQueryObject* q = gc->objects.currentQueries[slot];
  return q && q->state == kGLQueryActive;
}

// The query in progress for target itself: the two occlusion targets share
// the hardware slot but each has its own current query.
GLQueryObject* activeFor(const GLContext* gc, int slot, GLenum target) {
  // With GL_SAMPLES_PASSED in progress, asking for GL_ANY_SAMPLES_PASSED gives null, so ending the
  // wrong occlusion target is an error and leaves the running query alone.
  GLQueryObject* q = gc->objects.currentQueries[slot];
  return q && q->state == kGLQueryActive && q->target == target ? q : nullptr;
}

// True when id names the active query of a slot whose query the context
// still uses, or the query conditional rendering is predicated on.
bool referencedByContext(const GLContext* gc, GLuint id, bool withTimestamp) {
  for (int k = 0; k < kGLQueryKindCount; ++k) {
    // The timestamp slot keeps its object after glQueryCounter has returned, so a match there does
    // not mean a query in progress. glBeginQuery passes true and refuses that name as well.
    if (k == kGLTimestampQuerySlot && !withTimestamp) continue;
    const GLQueryObject* q = gc->objects.currentQueries[k];
    if (q && q->name == id) return true;
  }
  const GLQueryObject* c = gc->objects.conditionalRenderQuery;
  return c && c->name == id;
}

}  // namespace

// The name table calls this as its delete callback, installed by __glInitQueryState. A null object
// counts as deleted.
bool __glDeleteQueryObject(GLContext* gc, void* object) {
  if (!object) return true;
  auto* q = static_cast<GLQueryObject*>(object);
  // The device is given the object itself, so this has to run before the free below.
  __glDeviceCall<kDevDeleteQuery>(gc, q);
  // Nothing the context keeps may point at a freed object (the timestamp
  // query stays current after glQueryCounter; at context destruction any
  // slot may still hold one).
  for (GLQueryObject*& current : gc->objects.currentQueries)
    if (current == q) current = nullptr;
  if (gc->objects.conditionalRenderQuery == q) gc->objects.conditionalRenderQuery = nullptr;
  gc->imports.free(nullptr, object);
  return true;
}

void __glInitQueryState(GLContext* gc) {
  // A second call keeps the existing table with its names and objects. The commands test
  // queryNames for null before they use it.
  if (gc->objects.queryNames) return;
  gc->objects.queryNames = __glNewNameTableOfKind(gc, kGLNamesQueries, &__glDeleteQueryObject);
}

void __glFreeQueryState(GLContext* gc) {
  // The context's pointers are cleared before the table goes, so none of them is left aimed at an
  // object that is freed with it.
  for (GLQueryObject*& q : gc->objects.currentQueries) q = nullptr;
  gc->objects.conditionalRenderQuery = nullptr;
  gc->objects.conditionalRenderActive = 0;
  gc->objects.conditionalRenderMode = 0;
  __glFreeNameTable(gc, gc->objects.queryNames);
  gc->objects.queryNames = nullptr;
}

GLQueryObject* __glLookupQueryObject(GLContext* gc, uint32_t name) {
  const GLNameTable* table = gc->objects.queryNames;
  // Null also results for a name that glGenQueries reserved but no command has used yet, since
  // generating creates no object. __glim_BeginQuery relies on that to recognise a first use.
  if (!table || name == 0) return nullptr;
  return static_cast<GLQueryObject*>(__glLookupObject(gc, table, name));
}

void __glim_GenQueries(GLsizei n, GLuint* ids) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc) || !ids) return;
  if (n < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTable* table = gc->objects.queryNames;
  if (n == 0 || !table) return;
  // The names come as one consecutive run and only its first is returned: with n = 3 and first = 5
  // the client receives 5, 6 and 7. Since 0 is not a valid name, it can signal failure.
  const uint32_t first = __glReserveNames(gc, table, uint32_t(n));
  if (first == 0) {
    __glSetError(GL_OUT_OF_MEMORY);  // no run of n free names
    return;
  }
  for (GLsizei i = 0; i < n; ++i) ids[i] = first + uint32_t(i);
}

void __glim_DeleteQueries(GLsizei n, const GLuint* ids) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (n <= 0 || !ids) return;
  // The query conditional rendering reads cannot go: nothing is deleted.
  const GLQueryObject* predicate = gc->objects.conditionalRenderQuery;
  // This pass runs to its end before anything is changed. With ids {3, 4} and 4 as the predicate,
  // name 3 survives too.
  for (GLsizei i = 0; i < n; ++i) {
    if (ids[i] != 0 && predicate && predicate->name == ids[i]) {
      __glSetError(GL_INVALID_OPERATION);
      return;
    }
  }
  __glFlushHeldGeometry(gc);
  GLNameTable* table = gc->objects.queryNames;
  if (!table) return;
  for (GLsizei i = 0; i < n; ++i) {
    if (ids[i] == 0) continue;
    // Deleting a query in progress ends it first.
    for (int k = 0; k < kGLQueryKindCount; ++k) {
      GLQueryObject* q = gc->objects.currentQueries[k];
      if (k == kGLTimestampQuerySlot || !q || q->name != ids[i] || q->state != kGLQueryActive) continue;
      // The device has to see the end before the delete that follows. The timestamp slot is
      // skipped above because its object is not between a begin and an end; the delete callback
      // clears that slot.
      __glDeviceCall<kDevEndQuery>(gc, q);
      q->state = kGLQueryEnded;
      gc->objects.currentQueries[k] = nullptr;
    }
    // The table reaches __glDeleteQueryObject from here, which releases the device side and frees
    // the memory, so no pointer to the object may be used after this call.
    __glDeleteNamedObject(gc, table, ids[i]);
  }
}

GLboolean __glim_IsQuery(GLuint id) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return GL_FALSE;
  const GLNameTable* table = gc->objects.queryNames;
  // The && binds tighter than the ?:, so a null table yields GL_FALSE.
  return table && __glIsObject(gc, table, id) ? GL_TRUE : GL_FALSE;
}

void __glim_BeginQuery(GLenum target, GLuint id) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // Zero is tested ahead of the target, so a bad target together with id 0 reports
  // GL_INVALID_OPERATION and not GL_INVALID_ENUM.
  if (id == 0) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  const int slot = slotOf(target);
  if (slot < 0) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  GLNameTable* table = gc->objects.queryNames;
  // The name must already be marked used, unlike in glQueryCounter, which creates an unknown name.
  // One object also cannot serve two slots, nor be restarted while conditional rendering depends
  // on it.
  if (slotActive(gc, slot) || !table || !__glIsNameUsed(gc, table, id) ||
      referencedByContext(gc, id, true)) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // Null means the first use of a reserved name; the object is created further down, once no check
  // can fail any more. A name first used by glQueryCounter carries GL_TIMESTAMP and so cannot be
  // begun here with another target.
  GLQueryObject* q = __glLookupQueryObject(gc, id);
  // A query object keeps the target of its first use.
  if (q && q->target != 0 && q->target != target) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // Held geometry was issued before the query and has to reach the device ahead of kDevBeginQuery,
  // or it would be counted.
  __glFlushHeldGeometry(gc);
  if (!q) {
    q = static_cast<GLQueryObject*>(gc->imports.calloc(nullptr, 1, sizeof(GLQueryObject)));
    if (!q) {
      __glSetError(GL_OUT_OF_MEMORY);
      return;
    }
    q->name = id;
    if (!__glStoreObject(gc, table, id, q)) {
      // The table did not take the object and the device has not seen it, so it is freed directly
      // and not through the delete callback.
      gc->imports.free(nullptr, q);
      __glSetError(GL_OUT_OF_MEMORY);
      return;
    }
  }
  // Results of an earlier run are dropped here. Clearing available is what makes the next read ask
  // the device again and not return the old value. The fields are set before the device call,
  // which receives the object.
  q->target = target;
  q->result = 0;
  q->available = 0;
  q->state = kGLQueryActive;
  gc->objects.currentQueries[slot] = q;
  __glDeviceCall<kDevBeginQuery>(gc, q);
}

void __glim_EndQuery(GLenum target) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  const int slot = slotOf(target);
  if (slot < 0) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  GLQueryObject* q = activeFor(gc, slot, target);
  if (!q) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // Geometry issued inside the query must be drawn before the end call, or it would be left out of
  // the count.
  __glFlushHeldGeometry(gc);
  __glDeviceCall<kDevEndQuery>(gc, q);
  // The slot is free for another query from here on, while the object stays in the table so that
  // its result can be read later. available is still 0 unless the device has set it.
  q->state = kGLQueryEnded;
  gc->objects.currentQueries[slot] = nullptr;
}

// The target is fixed, and the call goes through the __glexec_ entry and not straight to
// __glim_BeginQuery.
void __glim_BeginQueryNV(GLuint id) { __glexec_BeginQuery(GL_SAMPLES_PASSED, id); }

void __glim_EndQueryNV() { __glexec_EndQuery(GL_SAMPLES_PASSED); }

void __glim_GetQueryiv(GLenum target, GLenum pname, GLint* params) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  const int slot = slotOf(target);
  if (slot < 0) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  // Zero is the answer to GL_CURRENT_QUERY when nothing runs for this exact target. If query 7
  // runs as GL_SAMPLES_PASSED, that target reports 7 and GL_ANY_SAMPLES_PASSED reports 0.
  GLint value = 0;
  switch (pname) {
    case GL_QUERY_COUNTER_BITS: value = gc->limits.queryCounterBits; break;
    case GL_CURRENT_QUERY:
      if (const GLQueryObject* q = activeFor(gc, slot, target)) value = GLint(q->name);
      break;
    default: __glSetError(GL_INVALID_ENUM); return;
  }
  // A null params is tolerated only at the end, so a bad target or pname still records its error.
  if (params) *params = value;
}

void __glGetQueryObject(GLuint id, GLenum pname, GLuint64* params) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  __glFlushHeldGeometry(gc);
  GLQueryObject* q = __glLookupQueryObject(gc, id);
  // A query in progress has no result yet. An unknown name and id 0 end in the same error, and
  // params is not written.
  if (!q || q->state == kGLQueryActive) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  uint64_t value;
  switch (pname) {
    case GL_QUERY_RESULT:
      // The device flushes and waits; it sets result and available.
      if (!q->available) __glDeviceCall<kDevGetQueryResult>(gc, uint32_t(GL_QUERY_RESULT), q);
      // The any-samples target shares the counting slot, so its count is reduced to a yes or no: a
      // result of 250 reads as 1.
      value = q->target == GL_ANY_SAMPLES_PASSED ? (q->result != 0 ? 1 : 0) : q->result;
      break;
    case GL_QUERY_RESULT_AVAILABLE:
      // Once available is set, later polls are answered from the object without a device call.
      if (!q->available)
        __glDeviceCall<kDevGetQueryResult>(gc, uint32_t(GL_QUERY_RESULT_AVAILABLE), q);
      value = q->available;
      break;
    // The ES 2 entries test pname themselves beforehand because they need a different error code.
    default: __glSetError(GL_INVALID_VALUE); return;
  }
  if (params) *params = value;
}

void __glim_GetQueryObjectiv(GLuint id, GLenum pname, GLint* params) {
  GLuint64 value = 0;
  __glGetQueryObject(id, pname, &value);
  // Only the low 32 bits survive: a result of 4294967301 (2^32 + 5) reads as 5.
  if (params) *params = GLint(uint32_t(value));
}

void __glim_GetQueryObjectuiv(GLuint id, GLenum pname, GLuint* params) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  GLuint64 value = 0;
  __glGetQueryObject(id, pname, &value);
  if (gc->errorCode == 0 && params) *params = GLuint(value);
}

void __glim_GetQueryObjecti64vEXT(GLuint id, GLenum pname, GLint64* params) {
  __glGetQueryObject(id, pname, reinterpret_cast<GLuint64*>(params));
}

void __glim_GetQueryObjectui64vEXT(GLuint id, GLenum pname, GLuint64* params) {
  __glGetQueryObject(id, pname, params);
}

// The ES 2 image's 64-bit result queries: an unknown pname is an invalid
// enum there; the rest is the common body.
void __glimES2_GetQueryObjecti64v(GLuint id, GLenum pname, GLint64* params) {
  if (pname != GL_QUERY_RESULT && pname != GL_QUERY_RESULT_AVAILABLE) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glGetQueryObject(id, pname, reinterpret_cast<GLuint64*>(params));
}

void __glimES2_GetQueryObjectui64v(GLuint id, GLenum pname, GLuint64* params) {
  if (pname != GL_QUERY_RESULT && pname != GL_QUERY_RESULT_AVAILABLE) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glGetQueryObject(id, pname, params);
}

void __glim_BeginConditionalRender(GLuint id, GLenum mode) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  switch (mode) {
    case GL_QUERY_WAIT:
    case GL_QUERY_NO_WAIT:
    case GL_QUERY_BY_REGION_WAIT:
    case GL_QUERY_BY_REGION_NO_WAIT: break;
    default: __glSetError(GL_INVALID_ENUM); return;
  }
  // This loop includes the timestamp slot. Id 0 matches no object here and is turned away by the
  // lookup below with GL_INVALID_VALUE.
  for (const GLQueryObject* q : gc->objects.currentQueries) {
    if (q && q->name == id) {
      __glSetError(GL_INVALID_OPERATION);
      return;
    }
  }
  if (gc->objects.conditionalRenderActive) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  GLQueryObject* q = __glLookupQueryObject(gc, id);
  if (!q) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // Only occlusion results can act as a predicate, so timer and primitive queries are refused.
  if (q->target != GL_SAMPLES_PASSED && q->target != GL_ANY_SAMPLES_PASSED) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // Geometry issued before this command must be drawn without the condition.
  __glFlushHeldGeometry(gc);
  // The device call passes the query but not the mode, so the mode has to be in the context first.
  // While conditionalRenderQuery is set, the query can be neither deleted nor begun again.
  gc->objects.conditionalRenderQuery = q;
  gc->objects.conditionalRenderMode = mode;
  gc->objects.conditionalRenderActive = 1;
  __glDeviceCall<kDevBeginConditionalRender>(gc, q);
}

void __glim_EndConditionalRender() {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (!gc->objects.conditionalRenderActive) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // Geometry held from inside the conditional section has to go out while the predicate still
  // applies.
  __glFlushHeldGeometry(gc);
  __glDeviceCall<kDevEndConditionalRender>(gc);
  gc->objects.conditionalRenderQuery = nullptr;
  gc->objects.conditionalRenderMode = 0;
  gc->objects.conditionalRenderActive = 0;
}
