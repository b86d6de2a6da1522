// Display-list stand-ins until deferred list geometry is built: deferred
// geometry never arises.
#include <GL/gl.h>

#include <cstring>

#include "api/glapi.h"
#include "gl/context.h"
#include "gl/error.h"
#include "gl/lists.h"

void __glFlushDeferredListGeometry(GLContext* gc) { gc->beginEndState = kGLOutsideBeginEnd; }
void __glFreeListGeometryCache(GLContext*) {}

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
