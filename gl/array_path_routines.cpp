// The specialised glArrayElement routines, one per interleaved-array layout.
// Each forms the element address of every array it uses and hands the
// addresses to the per-vertex commands of the current immediate-mode table,
// texture coordinates first and the position last. The table is read again
// before every call, so a call that switches tables sends the next ones to
// the new table. A negative index is refused before any array is read.
#include <GL/gl.h>

#include "api/glapi.h"
#include "api_gen/slot_numbers.h"
#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/command.h"
#include "gl/vertex_array.h"

namespace {

using FloatvFn = void (*)(const GLfloat*);
using UbytevFn = void (*)(const GLubyte*);

const char* element(const GLVertexArrayState* s, int slot, int32_t i) {
  const GLVertexArrayRecord& r = s->arrays[slot];
  return static_cast<const char*>(r.pointer) + static_cast<intptr_t>(i) * r.effectiveStride;
}

// A negative index would address memory before the application's arrays:
// GL_INVALID_VALUE, and nothing is drawn.
bool badIndex(int32_t i) {
  if (i >= 0) return false;
  __glSetError(GL_INVALID_VALUE);
  return true;
}

template <typename Fn>
Fn slot(GLContext* gc, uint32_t n) {
  return reinterpret_cast<Fn>(gc->currentExecBlock->slots[n]);
}

void callf(GLContext* gc, uint32_t n, const char* p) {
  slot<FloatvFn>(gc, n)(reinterpret_cast<const GLfloat*>(p));
}

void callub(GLContext* gc, uint32_t n, const char* p) {
  slot<UbytevFn>(gc, n)(reinterpret_cast<const GLubyte*>(p));
}

}  // namespace

void __glArrayElement_V2F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  callf(gc, kSlotVertex2fv, element(s, kGLArrayPosition, i));
}

void __glArrayElement_V3F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  callf(gc, kSlotVertex3fv, element(s, kGLArrayPosition, i));
}

void __glArrayElement_C4UB_V2F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* c = element(s, kGLArrayColor, i);
  const char* v = element(s, kGLArrayPosition, i);
  callub(gc, kSlotColor4ubv, c);
  callf(gc, kSlotVertex2fv, v);
}

void __glArrayElement_C4UB_V3F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* c = element(s, kGLArrayColor, i);
  const char* v = element(s, kGLArrayPosition, i);
  callub(gc, kSlotColor4ubv, c);
  callf(gc, kSlotVertex3fv, v);
}

void __glArrayElement_C3F_V3F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* c = element(s, kGLArrayColor, i);
  const char* v = element(s, kGLArrayPosition, i);
  callf(gc, kSlotColor3fv, c);
  callf(gc, kSlotVertex3fv, v);
}

void __glArrayElement_N3F_V3F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* n = element(s, kGLArrayNormal, i);
  const char* v = element(s, kGLArrayPosition, i);
  callf(gc, kSlotNormal3fv, n);
  callf(gc, kSlotVertex3fv, v);
}

void __glArrayElement_C4F_N3F_V3F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* c = element(s, kGLArrayColor, i);
  const char* n = element(s, kGLArrayNormal, i);
  const char* v = element(s, kGLArrayPosition, i);
  callf(gc, kSlotColor4fv, c);
  callf(gc, kSlotNormal3fv, n);
  callf(gc, kSlotVertex3fv, v);
}

void __glArrayElement_T2F_V3F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* t = element(s, kGLArrayTexCoord0, i);
  const char* v = element(s, kGLArrayPosition, i);
  callf(gc, kSlotTexCoord2fv, t);
  callf(gc, kSlotVertex3fv, v);
}

void __glArrayElement_T4F_V4F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* t = element(s, kGLArrayTexCoord0, i);
  const char* v = element(s, kGLArrayPosition, i);
  callf(gc, kSlotTexCoord4fv, t);
  callf(gc, kSlotVertex4fv, v);
}

void __glArrayElement_T2F_C4UB_V3F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* t = element(s, kGLArrayTexCoord0, i);
  const char* c = element(s, kGLArrayColor, i);
  const char* v = element(s, kGLArrayPosition, i);
  callf(gc, kSlotTexCoord2fv, t);
  callub(gc, kSlotColor4ubv, c);
  callf(gc, kSlotVertex3fv, v);
}

void __glArrayElement_T2F_C3F_V3F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* t = element(s, kGLArrayTexCoord0, i);
  const char* c = element(s, kGLArrayColor, i);
  const char* v = element(s, kGLArrayPosition, i);
  callf(gc, kSlotTexCoord2fv, t);
  callf(gc, kSlotColor3fv, c);
  callf(gc, kSlotVertex3fv, v);
}

void __glArrayElement_T2F_N3F_V3F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* t = element(s, kGLArrayTexCoord0, i);
  const char* n = element(s, kGLArrayNormal, i);
  const char* v = element(s, kGLArrayPosition, i);
  callf(gc, kSlotTexCoord2fv, t);
  callf(gc, kSlotNormal3fv, n);
  callf(gc, kSlotVertex3fv, v);
}

void __glArrayElement_T2F_C4F_N3F_V3F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* t = element(s, kGLArrayTexCoord0, i);
  const char* c = element(s, kGLArrayColor, i);
  const char* n = element(s, kGLArrayNormal, i);
  const char* v = element(s, kGLArrayPosition, i);
  callf(gc, kSlotTexCoord2fv, t);
  callf(gc, kSlotColor4fv, c);
  callf(gc, kSlotNormal3fv, n);
  callf(gc, kSlotVertex3fv, v);
}

void __glArrayElement_T4F_C4F_N3F_V4F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* t = element(s, kGLArrayTexCoord0, i);
  const char* c = element(s, kGLArrayColor, i);
  const char* n = element(s, kGLArrayNormal, i);
  const char* v = element(s, kGLArrayPosition, i);
  callf(gc, kSlotTexCoord4fv, t);
  callf(gc, kSlotColor4fv, c);
  callf(gc, kSlotNormal3fv, n);
  callf(gc, kSlotVertex4fv, v);
}

// The generic routine refuses a negative index itself.
void __glArrayElement_Generic(int32_t i) { __glim_ArrayElement(i); }
