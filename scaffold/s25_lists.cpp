// Display-list services of the context layer, until display lists are built:
// list names live in an empty table shared by reference, and glNewList and
// glEndList only switch to the list-compile block and back.
#include <GL/gl.h>

#include "api/glapi.h"
#include "driver/context.h"
#include "driver_gen/image_entries.h"
#include "gl/services.h"

void __glFlushDeferredListGeometry(GLContext* gc) { gc->beginEndState = kGLOutsideBeginEnd; }

void __glInitListState(GLContext* gc) {
  gc->objects.listNames = __glNewNameTableOfKind(gc, kGLNamesDisplayLists, nullptr);
}

void __glFreeListState(GLContext* gc) {
  __glFreeNameTable(gc, gc->objects.listNames);
  gc->objects.listNames = nullptr;
}

void __glShareListState(GLContext* gc, GLContext* share) {
  GLNameTable* theirs = share->objects.listNames;
  if (!theirs || gc->objects.listNames == theirs) return;
  __glFreeNameTable(gc, gc->objects.listNames);
  gc->objects.listNames = __glReferenceNameTable(gc, theirs);
}

void __glReleaseListBuffers(GLContext*) {}
void __glFreeListGeometryCache(GLContext*) {}

void __glim_NewList(GLuint list, GLenum mode) {
  auto* gc = static_cast<GLContext*>(_glapi_get_context());
  if (gc->beginEndState == kGLInsideBeginEnd || gc->list.listMode != 0) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if (list == 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (mode != GL_COMPILE && mode != GL_COMPILE_AND_EXECUTE) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  gc->savedDispatchOffset = gc->dispatchOffset;
  gc->list.listMode = mode;
  gc->list.listName = list;
  gc->dispatchOffset = GL_BLOCK_OFFSET(listCompileBlock);
}

void __glim_EndList() {
  auto* gc = static_cast<GLContext*>(_glapi_get_context());
  if (gc->list.listMode == 0) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  gc->dispatchOffset = gc->savedDispatchOffset;
  gc->list.listMode = 0;
  gc->list.listName = 0;
}
