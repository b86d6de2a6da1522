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
#include "gl_gen/entries.h"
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

// One array an element routine reads: the array, the command slot its
// element goes to and whether that command takes unsigned bytes.
struct ElementPart {
  int array;
  uint32_t slot;
  bool ubyte;
};

constexpr ElementPart kT2F{kGLArrayTexCoord0, kSlotTexCoord2fv, false};
constexpr ElementPart kT4F{kGLArrayTexCoord0, kSlotTexCoord4fv, false};
constexpr ElementPart kC4UB{kGLArrayColor, kSlotColor4ubv, true};
constexpr ElementPart kC3F{kGLArrayColor, kSlotColor3fv, false};
constexpr ElementPart kC4F{kGLArrayColor, kSlotColor4fv, false};
constexpr ElementPart kN3F{kGLArrayNormal, kSlotNormal3fv, false};
constexpr ElementPart kV2F{kGLArrayPosition, kSlotVertex2fv, false};
constexpr ElementPart kV3F{kGLArrayPosition, kSlotVertex3fv, false};
constexpr ElementPart kV4F{kGLArrayPosition, kSlotVertex4fv, false};

template <ElementPart P>
inline void send(GLContext* gc, const char* p) {
  if constexpr (P.ubyte)
    callub<P.slot>(gc, p);
  else
    callf<P.slot>(gc, p);
}

// Every address is formed before the first command runs; the commands then
// run in the order of the parts.
template <ElementPart... Parts>
inline void arrayElement(int32_t i) {
  if (badIndex(i)) return;
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  const char* const at[] = {element(s, Parts.array, i)...};
  size_t k = 0;
  (send<Parts>(gc, at[k++]), ...);
}

}  // namespace

// One row per layout: its name and its parts, texture coordinate first and
// position last.
#define QM_ELEMENT_LAYOUTS(X)                \
  X(V2F, kV2F)                               \
  X(V3F, kV3F)                               \
  X(C4UB_V2F, kC4UB, kV2F)                   \
  X(C4UB_V3F, kC4UB, kV3F)                   \
  X(C3F_V3F, kC3F, kV3F)                     \
  X(N3F_V3F, kN3F, kV3F)                     \
  X(C4F_N3F_V3F, kC4F, kN3F, kV3F)           \
  X(T2F_V3F, kT2F, kV3F)                     \
  X(T4F_V4F, kT4F, kV4F)                     \
  X(T2F_C4UB_V3F, kT2F, kC4UB, kV3F)         \
  X(T2F_C3F_V3F, kT2F, kC3F, kV3F)           \
  X(T2F_N3F_V3F, kT2F, kN3F, kV3F)           \
  X(T2F_C4F_N3F_V3F, kT2F, kC4F, kN3F, kV3F) \
  X(T4F_C4F_N3F_V4F, kT4F, kC4F, kN3F, kV4F)

#define QM_ELEMENT_ROUTINE(name, ...) \
  void __glArrayElement_##name(int32_t i) { arrayElement<__VA_ARGS__>(i); }
QM_ELEMENT_LAYOUTS(QM_ELEMENT_ROUTINE)
#undef QM_ELEMENT_ROUTINE
#undef QM_ELEMENT_LAYOUTS

// The generic routine refuses a negative index itself.
void __glArrayElement_Generic(int32_t i) { __glim_ArrayElement(i); }
