// Query objects: the context's query name table, created and freed with the
// context (objects go with it), the lookup by name, and the ES 2 entries of
// the 64-bit result queries.
#include <GL/gl.h>
#include <GL/glext.h>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/objects.h"
#include "gl/query_object.h"
#include "gl_gen/entries.h"

namespace {

// Frees an object, giving its hardware query back to the device first (the
// context's hardware side still exists while the name table is freed).
bool freeQueryObject(GLContext* gc, void* object) {
  if (!object) return true;
  auto* q = static_cast<GLQueryObject*>(object);
  if (q->hw) __glDeviceCall<kDevDeleteQuery>(gc, q);
  gc->imports.free(nullptr, object);
  return true;
}

// The shared body of the 64-bit result queries: GL_QUERY_RESULT gives the
// two result words as one value, GL_QUERY_RESULT_AVAILABLE whether they hold
// it (the device records a query in one step, so every object that is not
// active has its result).
template <typename T>
void getQueryObject64(GLuint id, GLenum pname, T* params) {
  GLContext* gc = __glCurrentContext();
  if (pname != GL_QUERY_RESULT && pname != GL_QUERY_RESULT_AVAILABLE) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  GLNameTable* table = gc->objects.queryNames;
  if (!table) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  GLNameTableGuard guard(table);
  const GLQueryObject* q = __glLookupQueryObject(gc, id);
  if (!q || q->state == kGLQueryActive) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if (!params) return;
  *params = pname == GL_QUERY_RESULT ? static_cast<T>(__glQueryResult64(*q)) : T{1};
}

}  // namespace

void __glInitQueryState(GLContext* gc) {
  gc->objects.queryNames = __glNewNameTableOfKind(gc, kGLNamesQueries, &freeQueryObject);
}

void __glFreeQueryState(GLContext* gc) {
  for (GLQueryObject*& q : gc->objects.currentQueries) q = nullptr;
  __glFreeNameTable(gc, gc->objects.queryNames);
  gc->objects.queryNames = nullptr;
}

GLQueryObject* __glLookupQueryObject(GLContext* gc, uint32_t name) {
  const GLNameTable* table = gc->objects.queryNames;
  if (!table || name == 0) return nullptr;
  return static_cast<GLQueryObject*>(__glLookupObject(gc, table, name));
}

void __glimES2_GetQueryObjecti64v(GLuint id, GLenum pname, GLint64* params) {
  getQueryObject64(id, pname, params);
}

void __glimES2_GetQueryObjectui64v(GLuint id, GLenum pname, GLuint64* params) {
  getQueryObject64(id, pname, params);
}
