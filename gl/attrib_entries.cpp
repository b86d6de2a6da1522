// The secondary-colour, fog-coordinate and edge-flag commands of the
// immediate vertex buffer. Each converts its arguments and hands the value to
// the buffer's attribute write, which stores it into the vertex being built,
// or makes it the current value when the pipeline does not consume it.
#include <GL/gl.h>
#include <GL/glext.h>

#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/attrib_entries.h"
#include "gl/attrib_rows.h"
#include "gl/vertex_cache_record.h"
#include "gl/immediate.h"

template <>
struct GLAttribStore<GLAttribImmediate, GLAttr::SecondaryColor> {
  template <int N>
  static void put(GLContext* gc, uint32_t, const float* v) {
    __glImmAttrib(gc, kImmBitSecondaryColor3, v);
  }
};

template <>
struct GLAttribStore<GLAttribImmediate, GLAttr::FogCoord> {
  template <int N>
  static void put(GLContext* gc, uint32_t, const float* v) {
    __glImmAttrib(gc, kImmBitFogCoord1, v);
  }
};

QM_SECONDARY_COLOR_ROWS(QM_ATTRIB_IMMEDIATE)
QM_FOG_COORD_ROWS(QM_ATTRIB_IMMEDIATE)
// The recording forms, for the vertex cache.
QM_SECONDARY_COLOR_ROWS(QM_ATTRIB_RECORD)
QM_FOG_COORD_ROWS(QM_ATTRIB_RECORD)

namespace {

// Primitives without polygon edges (strips, fans, points, lines) and a
// pipeline that ignores edge flags take the flag as the current one only.
void edgeFlag(GLboolean flag) {
  GLContext* gc = __glCurrentContext();
  if (!(gc->imm.immBatchFormat & __glImmBit(kImmBitEdgeFlag)) &&
      !(gc->imm.immActiveMask & __glAttribBit(kGLAttribEdgeFlag))) {
    gc->state.polygon.edgeFlag = flag;
    return;
  }
  __glImmEdgeFlag(gc, flag);
}

}  // namespace

void __glim_EdgeFlag(GLboolean flag) { edgeFlag(flag); }
void __glim_EdgeFlagv(const GLboolean* flag) { edgeFlag(*flag); }
