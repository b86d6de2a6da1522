// The colour, secondary-colour, fog-coordinate and edge-flag commands outside
// glBegin/glEnd: they build no vertex but set the current value.
//
// A colour the pipeline consumes waits in the deferred colour, so pending
// vertices keep the colour they were given; the readers apply it first. The
// secondary colour, the fog coordinate and the edge flag change at once, so
// pending vertices that consume them are drawn before the value changes, and
// an unchanged value keeps the batch alive.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/attrib_entries.h"
#include "gl/attrib_rows.h"
#include "gl/deferred.h"
#include "gl/immediate.h"
#include "gl/lists.h"

namespace {

// The colour once deferred list geometry is drawn and the consumed
// attributes are up to date.
inline void storeCurrentColor(GLContext* gc, GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  GLCoreState& s = gc->state;
  if (gc->imm.immNeededMask & __glAttribBit(kGLAttribColor)) {
    // One store per component, straight from the argument registers: the
    // compiler would first gather them into one register, which takes more
    // instructions than it saves.
    float* d = s.deferred.deferredColor;
    d[0] = r;
    asm("" ::: "memory");
    d[1] = g;
    asm("" ::: "memory");
    d[2] = b;
    asm("" ::: "memory");
    d[3] = a;
    s.deferredFlags |= kGLDeferredColor;
    return;
  }
  const float v[4] = {r, g, b, a};
  // Current at once; a colour that was still waiting is dropped (the flag
  // word is written only then, so a call does not wait on the last one's
  // store).
  memcpy(s.current.color, v, sizeof v);
  if (s.deferredFlags & kGLDeferredColor) s.deferredFlags &= static_cast<uint16_t>(~kGLDeferredColor);
  memcpy(s.deferred.deferredColor, v, sizeof v);
  if (s.enables.colorMaterial)
    __glUpdateColorMaterial(gc, s.lighting.colorMaterialFace, s.lighting.colorMaterialMode,
                            s.current.color);
}

[[gnu::noinline]] void currentColorAfterUpdates(GLContext* gc, GLfloat r, GLfloat g, GLfloat b,
                                                GLfloat a) {
  if (gc->beginEndState == kGLListGeometryPending) __glFlushDeferredListGeometry(gc);
  __glNeededAttribs(gc);
  storeCurrentColor(gc, r, g, b, a);
}

// The usual call stores at once; held list geometry or a stale attribute
// set is dealt with out of line first.
inline void currentColor(GLContext* gc, GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  if (gc->beginEndState == kGLListGeometryPending || gc->imm.immNeededStale) [[unlikely]]
    return currentColorAfterUpdates(gc, r, g, b, a);
  storeCurrentColor(gc, r, g, b, a);
}

void currentSecondary(GLContext* gc, GLfloat r, GLfloat g, GLfloat b) {
  float* c = gc->state.current.secondaryColor;
  // Floating-point comparison: NaN differs, +0.0 equals -0.0.
  if (!__glPrepareCurrentChange(gc, kGLAttribSecondaryColor,
                                [&] { return c[0] == r && c[1] == g && c[2] == b; }))
    return;
  c[0] = r;
  c[1] = g;
  c[2] = b;
  c[3] = 1.0f;
}

void currentFog(GLContext* gc, GLfloat f) {
  float* c = gc->state.current.fogCoord;
  if (!__glPrepareCurrentChange(gc, kGLAttribFogCoord, [&] { return c[0] == f; })) return;
  c[0] = f;
}

// The flag byte is stored as given, not normalised to 0 or 1.
void currentEdgeFlag(GLboolean flag) {
  GLContext* gc = __glCurrentContext();
  uint8_t& current = gc->state.polygon.edgeFlag;
  if (!__glPrepareCurrentChange(gc, kGLAttribEdgeFlag, [&] { return current == flag; })) return;
  current = flag;
}

}  // namespace

// A three-component colour takes alpha 1.0.
template <>
struct GLAttribStore<GLAttribCurrent, GLAttr::Color> {
  template <int N>
  static void put(GLContext* gc, uint32_t, const float* v) {
    currentColor(gc, v[0], v[1], v[2], N == 4 ? v[3] : 1.0f);
  }
};

template <>
struct GLAttribStore<GLAttribCurrent, GLAttr::SecondaryColor> {
  template <int N>
  static void put(GLContext* gc, uint32_t, const float* v) {
    currentSecondary(gc, v[0], v[1], v[2]);
  }
};

template <>
struct GLAttribStore<GLAttribCurrent, GLAttr::FogCoord> {
  template <int N>
  static void put(GLContext* gc, uint32_t, const float* v) {
    currentFog(gc, v[0]);
  }
};

QM_COLOR_ROWS(QM_ATTRIB_CURRENT)
QM_SECONDARY_COLOR_ROWS(QM_ATTRIB_CURRENT)
QM_FOG_COORD_ROWS(QM_ATTRIB_CURRENT)

// ---- glEdgeFlag* ----

void __glimCurrent_EdgeFlag(GLboolean flag) { currentEdgeFlag(flag); }
void __glimCurrent_EdgeFlagv(const GLboolean* flag) { currentEdgeFlag(*flag); }
