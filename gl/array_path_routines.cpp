// The specialised glArrayElement routines, one per interleaved-array layout.
// Each forms the element address of every array it uses and hands the
// addresses to the per-vertex commands of the current immediate-mode table,
// texture coordinates first and the position last. The table is read again
// before every call, so a call that switches tables sends the next ones to
// the new table. A negative index is refused before any array is read.
#include <GL/gl.h>

#include "api/glapi.h"
#include "api_gen/dispatch_access.h"
#include "api_gen/slot_numbers.h"
#include "gl/context.h"
#include "driver_gen/image_entries.h"
#include "gl/command.h"
#include "gl/vertex_array.h"

namespace {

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

// Calls the entry of a float-vector or byte-vector slot of the table in force.
template <uint32_t Slot>
void callf(GLContext* gc, const char* p) {
  __glDispatchGet<Slot>(gc->currentExecBlock)(reinterpret_cast<const GLfloat*>(p));
}

template <uint32_t Slot>
void callub(GLContext* gc, const char* p) {
  __glDispatchGet<Slot>(gc->currentExecBlock)(reinterpret_cast<const GLubyte*>(p));
}

}  // namespace

void __glArrayElement_V2F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  callf<kSlotVertex2fv>(gc, element(s, kGLArrayPosition, i));
}

void __glArrayElement_V3F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  callf<kSlotVertex3fv>(gc, element(s, kGLArrayPosition, i));
}

void __glArrayElement_C4UB_V2F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* c = element(s, kGLArrayColor, i);
  const char* v = element(s, kGLArrayPosition, i);
  callub<kSlotColor4ubv>(gc, c);
  callf<kSlotVertex2fv>(gc, v);
}

void __glArrayElement_C4UB_V3F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* c = element(s, kGLArrayColor, i);
  const char* v = element(s, kGLArrayPosition, i);
  callub<kSlotColor4ubv>(gc, c);
  callf<kSlotVertex3fv>(gc, v);
}

void __glArrayElement_C3F_V3F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* c = element(s, kGLArrayColor, i);
  const char* v = element(s, kGLArrayPosition, i);
  callf<kSlotColor3fv>(gc, c);
  callf<kSlotVertex3fv>(gc, v);
}

void __glArrayElement_N3F_V3F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* n = element(s, kGLArrayNormal, i);
  const char* v = element(s, kGLArrayPosition, i);
  callf<kSlotNormal3fv>(gc, n);
  callf<kSlotVertex3fv>(gc, v);
}

void __glArrayElement_C4F_N3F_V3F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* c = element(s, kGLArrayColor, i);
  const char* n = element(s, kGLArrayNormal, i);
  const char* v = element(s, kGLArrayPosition, i);
  callf<kSlotColor4fv>(gc, c);
  callf<kSlotNormal3fv>(gc, n);
  callf<kSlotVertex3fv>(gc, v);
}

void __glArrayElement_T2F_V3F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* t = element(s, kGLArrayTexCoord0, i);
  const char* v = element(s, kGLArrayPosition, i);
  callf<kSlotTexCoord2fv>(gc, t);
  callf<kSlotVertex3fv>(gc, v);
}

void __glArrayElement_T4F_V4F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* t = element(s, kGLArrayTexCoord0, i);
  const char* v = element(s, kGLArrayPosition, i);
  callf<kSlotTexCoord4fv>(gc, t);
  callf<kSlotVertex4fv>(gc, v);
}

void __glArrayElement_T2F_C4UB_V3F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* t = element(s, kGLArrayTexCoord0, i);
  const char* c = element(s, kGLArrayColor, i);
  const char* v = element(s, kGLArrayPosition, i);
  callf<kSlotTexCoord2fv>(gc, t);
  callub<kSlotColor4ubv>(gc, c);
  callf<kSlotVertex3fv>(gc, v);
}

void __glArrayElement_T2F_C3F_V3F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* t = element(s, kGLArrayTexCoord0, i);
  const char* c = element(s, kGLArrayColor, i);
  const char* v = element(s, kGLArrayPosition, i);
  callf<kSlotTexCoord2fv>(gc, t);
  callf<kSlotColor3fv>(gc, c);
  callf<kSlotVertex3fv>(gc, v);
}

void __glArrayElement_T2F_N3F_V3F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* t = element(s, kGLArrayTexCoord0, i);
  const char* n = element(s, kGLArrayNormal, i);
  const char* v = element(s, kGLArrayPosition, i);
  callf<kSlotTexCoord2fv>(gc, t);
  callf<kSlotNormal3fv>(gc, n);
  callf<kSlotVertex3fv>(gc, v);
}

void __glArrayElement_T2F_C4F_N3F_V3F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* t = element(s, kGLArrayTexCoord0, i);
  const char* c = element(s, kGLArrayColor, i);
  const char* n = element(s, kGLArrayNormal, i);
  const char* v = element(s, kGLArrayPosition, i);
  callf<kSlotTexCoord2fv>(gc, t);
  callf<kSlotColor4fv>(gc, c);
  callf<kSlotNormal3fv>(gc, n);
  callf<kSlotVertex3fv>(gc, v);
}

void __glArrayElement_T4F_C4F_N3F_V4F(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* t = element(s, kGLArrayTexCoord0, i);
  const char* c = element(s, kGLArrayColor, i);
  const char* n = element(s, kGLArrayNormal, i);
  const char* v = element(s, kGLArrayPosition, i);
  callf<kSlotTexCoord4fv>(gc, t);
  callf<kSlotColor4fv>(gc, c);
  callf<kSlotNormal3fv>(gc, n);
  callf<kSlotVertex4fv>(gc, v);
}

// The generic routine refuses a negative index itself.
void __glArrayElement_Generic(int32_t i) { __glim_ArrayElement(i); }
