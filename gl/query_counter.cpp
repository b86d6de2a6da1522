// glQueryCounter: checks, the query object of the name (created zeroed on
// first use), and the device's timestamp write into it.
#include <GL/gl.h>
#include <GL/glext.h>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/nametable.h"
#include "gl/query_counter.h"
#include "gl/query_object.h"

namespace {

// The object of id, created and entered into the table when there is none;
// null (GL_OUT_OF_MEMORY recorded, the table as it was) when that fails.
// The caller holds the table's lock.
GLQueryObject* findOrCreate(GLContext* gc, GLNameTable* table, GLuint id) {
  if (auto* q = __glLookupQueryObject(gc, id)) return q;
  auto* q = static_cast<GLQueryObject*>(gc->imports.calloc(nullptr, 1, sizeof(GLQueryObject)));
  if (!q) {
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  q->name = id;
  if (!__glStoreObject(gc, table, id, q)) {
    gc->imports.free(nullptr, q);
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  if (!__glMarkNameUsed(gc, table, id)) {
    // The name was free, so dropping it again splits no range; the table's
    // delete callback frees the object.
    __glDeleteNamedObject(gc, table, id);
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  return q;
}

}  // namespace

void __glim_QueryCounter(GLuint id, GLenum target) {
  GLContext* gc = __glCurrentContext();
  if (gc->beginEndState == kGLInsideBeginEnd || id == 0) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if (target != GL_TIMESTAMP) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  for (int k = 0; k < kGLQueryKindCount; ++k) {
    const GLQueryObject* current = gc->objects.currentQueries[k];
    if (k != kGLTimestampQuerySlot && current && current->name == id) {
      __glSetError(GL_INVALID_OPERATION);
      return;
    }
  }
  __glFlushHeldGeometry(gc);

  GLNameTable* table = gc->objects.queryNames;
  if (!table) {
    __glSetError(GL_OUT_OF_MEMORY);
    return;
  }
  GLNameTableGuard guard(table);
  GLQueryObject* q = findOrCreate(gc, table, id);
  if (!q) return;
  if (q->state == kGLQueryActive) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  gc->objects.currentQueries[kGLTimestampQuerySlot] = q;
  q->target = GL_TIMESTAMP;
  q->result = 0;
  q->state = kGLQueryIdle;
  __glDeviceCall<kDevQueryCounter>(gc, q);
  q->state = kGLQueryResultPending;
}
