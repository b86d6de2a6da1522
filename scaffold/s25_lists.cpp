// Display-list services of the context layer, until display lists are built:
// list names live in an empty table shared by reference, and glNewList and
// glEndList only switch to the list-compile block and back.
#include <GL/gl.h>

#include "api/glapi.h"
#include "driver/context.h"
#include "gl_gen/entries.h"
#include "gl/lists.h"
#include "gl/nametable.h"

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
  auto* gc = static_cast<GLContext*>(__glapiCurrentContext());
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
  auto* gc = static_cast<GLContext*>(__glapiCurrentContext());
  if (gc->list.listMode == 0) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  gc->dispatchOffset = gc->savedDispatchOffset;
  gc->list.listMode = 0;
  gc->list.listName = 0;
}

// The element fetch of glArrayElement, until display lists are built: client
// arrays of floats (and colours of four unsigned bytes) only; arrays in
// buffer objects and other types are not fetched.
#include <cstring>

#include "gl/array_draw.h"
#include "gl/vertex_array.h"

uint32_t __glFetchArrayVertices(GLContext* gc, int32_t index, void*, float** data,
                                uint8_t* edgeFlag, uint32_t* codes) {
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  uint32_t n = 0;
  codes[0] = 0;
  if (!s) return 0;
  auto element = [&](int slot) {
    const GLVertexArrayRecord& r = s->arrays[slot];
    return static_cast<const char*>(r.pointer) + int64_t(index) * r.effectiveStride;
  };
  auto usable = [&](int slot) {
    return (s->enabledMask >> slot & 1) && s->arrays[slot].bufferName == 0 && s->arrays[slot].pointer;
  };
  auto put = [&](uint32_t code, int slot, int components) {
    memcpy(*data, element(slot), size_t(components) * 4);
    *data += components;
    codes[n++] = code;
  };
  if (usable(kGLArrayEdgeFlag)) {
    *edgeFlag = static_cast<uint8_t>(*element(kGLArrayEdgeFlag));
    codes[n++] = kGLFetchEdgeFlag;
  }
  for (int u = 0; u < 8; ++u) {
    const GLVertexArrayRecord& r = s->arrays[kGLArrayTexCoord0 + u];
    if (usable(kGLArrayTexCoord0 + u) && r.type == GL_FLOAT && r.size >= 2) {
      const uint32_t base = r.size == 2 ? kGLFetchTexCoord2 : r.size == 3 ? kGLFetchTexCoord3 : kGLFetchTexCoord4;
      put(base + uint32_t(u), kGLArrayTexCoord0 + u, r.size);
    }
  }
  const GLVertexArrayRecord& c = s->arrays[kGLArrayColor];
  if (usable(kGLArrayColor)) {
    if (c.type == GL_FLOAT && c.size >= 3)
      put(c.size == 3 ? kGLFetchColor3 : kGLFetchColor4, kGLArrayColor, c.size);
    else if (c.type == GL_UNSIGNED_BYTE && c.size == 4)
      put(kGLFetchColor4ub, kGLArrayColor, 1);
  }
  if (usable(kGLArrayNormal) && s->arrays[kGLArrayNormal].type == GL_FLOAT)
    put(kGLFetchNormal, kGLArrayNormal, 3);
  const GLVertexArrayRecord& v = s->arrays[kGLArrayPosition];
  if (usable(kGLArrayPosition) && v.type == GL_FLOAT && v.size >= 2)
    put(kGLFetchVertex2 + uint32_t(v.size - 2), kGLArrayPosition, v.size);
  codes[n] = 0;
  return 0;
}
