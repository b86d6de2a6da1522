// Immediate-mode and vertex-array services of the context layer, until
// immediate mode is built: no vertex storage is kept, and glBegin and glEnd
// only switch between the outside and inside Begin/End blocks.
#include <GL/gl.h>

#include "api/glapi.h"
#include "driver/context.h"
#include "driver_gen/image_entries.h"
#include "gl/services.h"

void* __glVertexCachePageTable = nullptr;

void __glFlushPendingVertices(GLContext* gc) { gc->beginEndState = kGLOutsideBeginEnd; }
void __glImmVertexStoreCreate(GLContext*, int32_t) {}
void __glImmVertexStoreAttach(GLContext*, int32_t) {}
void __glImmVertexStoreFree(int32_t, void (*)(void*)) {}
void __glInitTransformFeedbackBuffers(GLContext*) {}
void __glFreeTransformFeedbackBuffers(GLContext*) {}
void __glVertexCacheDisable(GLContext*) {}
void __glVertexCacheInvalidate(GLContext*) {}
void __glVertexCacheDestroy(GLContext*) {}

void __glResetVertexBatch(GLContext* gc, uint8_t) {
  gc->insideBlockOffset = GL_BLOCK_OFFSET(insideBlock);
  gc->insideBlockHeader = &gc->insideBlock;
  const bool compiling = gc->list.listMode != 0;
  if (gc->beginEndState == kGLInsideBeginEnd) {
    gc->currentExecBlock = gc->insideBlockHeader;
    if (!compiling) gc->dispatchOffset = gc->insideBlockOffset;
  } else {
    gc->beginEndState = kGLOutsideBeginEnd;
    gc->currentExecBlock = &gc->outsideBlock;
    if (!compiling) gc->dispatchOffset = GL_BLOCK_OFFSET(outsideBlock);
  }
}

namespace {

GLContext* current() { return static_cast<GLContext*>(_glapi_get_context()); }

void endPrimitive(GLContext* gc) {
  gc->beginEndState = kGLOutsideBeginEnd;
  gc->currentExecBlock = &gc->outsideBlock;
  if (gc->list.listMode == 0) gc->dispatchOffset = GL_BLOCK_OFFSET(outsideBlock);
}
}  // namespace

void __glInitVertexArrayState(GLContext* gc) { gc->objects.vertexArrayNames = __glNewNameTableOfKind(gc, kGLNamesVertexArrays, nullptr); }

void __glFreeVertexArrayState(GLContext* gc) {
  __glFreeNameTable(gc, gc->objects.vertexArrayNames);
  gc->objects.vertexArrayNames = nullptr;
}

void __glim_Begin(GLenum mode) {
  GLContext* gc = current();
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if (mode > GL_POLYGON) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  gc->beginEndState = kGLInsideBeginEnd;
  gc->currentExecBlock = gc->insideBlockHeader;
  if (gc->list.listMode == 0) gc->dispatchOffset = gc->insideBlockOffset;
}

void __glim_End() {
  GLContext* gc = current();
  if (gc->beginEndState != kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  endPrimitive(gc);
}

void __glim_EndOutside() { __glim_End(); }
