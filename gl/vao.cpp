// Vertex array objects: the module's initialiser and free function, the
// object records with their array state, binding (which creates an object on
// its first bind), deletion with the release of the buffer references the
// object holds, and the glGen/glIs/glDelete commands.
#include <GL/gl.h>

#include "api/glapi.h"
#include "gl/error.h"
#include "gl/context.h"
#include "gl/imports.h"
#include "gl/command.h"
#include "gl/nametable.h"
#include "gl/objects.h"
#include "gl/vertex_state.h"
#include "gl/lists.h"
#include "gl/vertex_array.h"

namespace {

// Manages vertex array objects and the pointer to the array state in force, which refers either to
// the context's default state or to the state embedded in the bound object. Binding finds or
// creates the object under the name table's guard, moves that pointer and marks the array paths
// changed. Deletion empties the object's buffer slots, returns to the default state if the object
// was bound, then frees its name and memory. The commands check the begin/end state and, where
// arrays may change, flush pending geometry before calling these routines.
void initArrayState(GLVertexArrayState* s) {
  *s = GLVertexArrayState{};
  for (GLVertexArrayRecord& r : s->arrays) {
    // Four floats of 4 bytes make the 16-byte element, and the stride equals it, so the default
    // layout is tightly packed.
    r.size = 4;
    r.type = GL_FLOAT;
    r.elementBytes = 16;
    r.effectiveStride = 16;
  }
  s->elementATIType = GL_UNSIGNED_INT;
}

bool objectUses(const GLVertexArrayObject* object, const GLBufferObject* buffer) {
  // The element buffer counts as a use just like the array slots.
  if (object->elementBuffer == buffer) return true;
  for (const GLBufferObject* b : object->state.buffers)
    if (b == buffer) return true;
  return false;
}

void unlinkUser(GLContext* gc, GLBufferObject* buffer, GLVertexArrayObject* object) {
  // Walks the links rather than the nodes, so removing the first node needs no special case. It
  // stops at the first match, as an object has at most one node in the list.
  for (GLBufferVaoRef** link = &buffer->vaoRefs; *link; link = &(*link)->next) {
    if ((*link)->object != object) continue;
    GLBufferVaoRef* node = *link;
    *link = node->next;
    gc->imports.free(nullptr, node);
    return;
  }
}

}  // namespace

// Gives up one reference. The caller must clear its slot first, or the object still appears to use
// the buffer and the node stays. With a buffer in slots 0 and 3, releasing slot 0 finds slot 3 and
// keeps the node; releasing slot 3 removes it.
void __glReleaseArrayBuffer(GLContext* gc, GLVertexArrayObject* object, GLBufferObject* buffer) {
  if (!buffer) return;
  // The user list holds one node per object, however many of its slots use
  // the buffer: the node goes with the object's last use.
  if (!objectUses(object, buffer)) unlinkUser(gc, buffer, object);
  // Comes last, since the unlinking above still reads the buffer's user list.
  __glReleaseBufferObject(gc, buffer);
}

void __glInitVertexArrayObject(GLContext* gc, GLVertexArrayObject* object, uint32_t name) {
  // Name 0 stands for the context's default array state, which has no object record.
  if (name == 0 || !object) {
    initArrayState(&gc->vertexArrays.defaultArrayState);
    return;
  }
  object->name = name;
  initArrayState(&object->state);
}

void __glInitVertexArrayState(GLContext* gc) {
  GLVertexArrayContext& va = gc->vertexArrays;
  // Created only if absent. If creation fails the pointer stays null, which binding reports as out
  // of memory.
  if (!gc->objects.vertexArrayNames)
    gc->objects.vertexArrayNames =
        __glNewNameTableOfKind(gc, kGLNamesVertexArrays, &__glDeleteVertexArrayObject);
  __glInitVertexArrayObject(gc, nullptr, 0);
  // Every path bit is set, so nothing about the arrays counts as already known.
  va.arrayPathFlags = 0xFFFFFFFFu;
  gc->draw.drawFallback = 0;
  gc->draw.streamsUnchanged = 0;
  va.arraysLocked = 0;
  va.arrayStateChanged = 1;
  va.currentArrayState = &va.defaultArrayState;
  va.boundVertexArrayName = 0;
  va.boundVertexArrayObject = nullptr;
  __glResetArrayPaths(gc);
}

void __glFreeVertexArrayState(GLContext* gc) {
  __glFreeNameTable(gc, gc->objects.vertexArrayNames);
  // Cleared so that later commands see that there is no table instead of using a freed one.
  gc->objects.vertexArrayNames = nullptr;
}

void __glBindVertexArrayObject(GLContext* gc, uint32_t name) {
  GLVertexArrayContext& va = gc->vertexArrays;
  // Binding the same name again costs nothing, unless no array state is in force yet.
  if (name == va.boundVertexArrayName && va.currentArrayState) return;
  if (name == 0) {
    va.boundVertexArrayName = 0;
    va.boundVertexArrayObject = nullptr;
    va.currentArrayState = &va.defaultArrayState;
  } else {
    GLNameTable* table = gc->objects.vertexArrayNames;
    if (!table) {
      __glSetError(GL_OUT_OF_MEMORY);
      return;
    }
    // Held from the lookup through the store, so finding no object and adding one form a single
    // step for the table.
    GLNameTableGuard guard(table);
    auto* object = static_cast<GLVertexArrayObject*>(__glLookupObject(gc, table, name));
    if (!object) {
      object = static_cast<GLVertexArrayObject*>(
          gc->imports.calloc(nullptr, 1, sizeof(GLVertexArrayObject)));
      if (!object) {
        __glSetError(GL_OUT_OF_MEMORY);
        return;
      }
      __glInitVertexArrayObject(gc, object, name);
      // If the object cannot be stored it is freed and the function returns. Like the other
      // failures, this happens before any binding field is written, so the previous binding stays
      // in force.
      if (!__glStoreObject(gc, table, name, object)) {
        gc->imports.free(nullptr, object);
        return;
      }
      __glMarkNameUsed(gc, table, name);
    }
    va.boundVertexArrayObject = object;
    va.boundVertexArrayName = name;
    va.currentArrayState = &object->state;
  }
  // The new state may differ in used arrays, formats and buffers alike, so all three are marked
  // without comparing.
  va.arrayPathFlags |= kGLArrayUsedChanged | kGLArrayFormatChanged | kGLArrayBufferChanged;
  va.arrayStateChanged = 1;
  __glInvalidateArrayPaths(gc, kGLInvalidateLayout);
}

bool __glDeleteVertexArrayObject(GLContext* gc, void* raw) {
  auto* object = static_cast<GLVertexArrayObject*>(raw);
  if (!object) return true;
  for (GLBufferObject*& slot : object->state.buffers) {
    GLBufferObject* buffer = slot;
    // Emptied before the release, which searches the object's remaining slots for further uses.
    slot = nullptr;
    __glReleaseArrayBuffer(gc, object, buffer);
  }
  GLBufferObject* element = object->elementBuffer;
  object->elementBuffer = nullptr;
  __glReleaseArrayBuffer(gc, object, element);
  // The current state pointer points into this object, so it must move to the default state before
  // the memory is freed.
  if (gc->vertexArrays.boundVertexArrayObject == object) __glBindVertexArrayObject(gc, 0);
  if (gc->objects.vertexArrayNames)
    __glReleaseNames(gc, gc->objects.vertexArrayNames, object->name, 1);
  gc->imports.free(nullptr, object);
  return true;
}

// ---- GL commands ----

void __glim_BindVertexArray(uint32_t name) {
  GLContext* gc = __glCurrentContext();
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // Pending geometry goes out before the binding changes the arrays.
  if (gc->beginEndState == kGLListGeometryPending)
    __glFlushDeferredListGeometry(gc);
  else if (gc->beginEndState == kGLVerticesPending)
    __glFlushPendingVertices(gc);
  __glBindVertexArrayObject(gc, name);
}

void __glim_DeleteVertexArrays(int32_t n, const uint32_t* names) {
  GLContext* gc = __glCurrentContext();
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if (gc->beginEndState == kGLListGeometryPending)
    __glFlushDeferredListGeometry(gc);
  else if (gc->beginEndState == kGLVerticesPending)
    __glFlushPendingVertices(gc);
  GLNameTable* table = gc->objects.vertexArrayNames;
  if (n <= 0 || !names || !table) return;
  // Zeros in the list are skipped, as the default state cannot be deleted.
  for (int32_t i = 0; i < n; ++i)
    if (names[i] != 0) __glDeleteNamedObject(gc, table, names[i]);
}

void __glim_GenVertexArrays(int32_t n, uint32_t* names) {
  GLContext* gc = __glCurrentContext();
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // Checked before the count is cast to unsigned, where -1 would become 4294967295 names.
  if (n < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTable* table = gc->objects.vertexArrayNames;
  if (!names || n == 0 || !table) return;
  __glGenObjectNames(gc, table, static_cast<uint32_t>(n), names);
}

uint8_t __glim_IsVertexArray(uint32_t name) {
  GLContext* gc = __glCurrentContext();
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return 0;
  }
  GLNameTable* table = gc->objects.vertexArrayNames;
  // Without a name table no name can be an object, so the answer is 0.
  return table && __glIsObject(gc, table, name) ? 1 : 0;
}
