// Evaluation of the enabled maps at a parameter value, the grids, and the
// meshes. Every evaluated value is sent through the context's current
// dispatch table, so inside glBegin/glEnd it lands in the vertex stream like
// any vertex of the application.
#include <GL/gl.h>

#include <cstring>

#include "api/glapi.h"
#include "api_gen/dispatch_access.h"
#include "gl/error.h"
#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/command.h"
#include "gl/evaluators.h"
#include "gl/matrix.h"
#include "gl/core_state.h"

namespace {

// These values index the enable flags, the maps and their control points alike. kTex1 to kTex4
// must stay consecutive and ascending, because texMap walks down through them.
enum : int { kColor = 0, kIndex = 1, kNormal = 2, kTex1 = 3, kTex2 = 4, kTex3 = 5, kTex4 = 6, kVertex3 = 7, kVertex4 = 8 };
constexpr int kMaxOrder = 64;  // above any maximum evaluation order the device reports

// The entry of a slot in the block in force.
template <uint32_t Slot>
GLSlotFn<Slot> entry(GLContext* gc) {
  // The block is looked up again for each command, so a change of dispatchOffset between two sends
  // takes effect at once.
  return __glDispatchGet<Slot>(__glBlockAtOffset(gc, gc->dispatchOffset));
}
template <uint32_t Slot>
void sendv(GLContext* gc, const float* v) {
  // An empty slot drops the command silently.
  if (auto f = entry<Slot>(gc)) f(v);
}
void begin(GLContext* gc, GLenum mode) {
  if (auto f = entry<kSlotBegin>(gc)) f(mode);
}
void end(GLContext* gc) {
  if (auto f = entry<kSlotEnd>(gc)) f();
}
void sendTexCoord(GLContext* gc, int slot, const float* v) {
  switch (slot) {
    case kTex1: return sendv<kSlotTexCoord1fv>(gc, v);
    case kTex2: return sendv<kSlotTexCoord2fv>(gc, v);
    case kTex3: return sendv<kSlotTexCoord3fv>(gc, v);
    default: return sendv<kSlotTexCoord4fv>(gc, v);
  }
}
void sendVertex(GLContext* gc, bool four, const float* v) {
  four ? sendv<kSlotVertex4fv>(gc, v) : sendv<kSlotVertex3fv>(gc, v);
}

const uint8_t* enables1(GLContext* gc) { return gc->state.enables.map1; }
const uint8_t* enables2(GLContext* gc) { return gc->state.enables.map2; }

// The first enabled texture-coordinate map, 4 down to 1; -1 when none.
int texMap(const uint8_t* enabled) {
  // Only the highest enabled texture map is evaluated; with kTex2 and kTex4 both on, kTex4 is used
  // and kTex2 ignored.
  for (int s = kTex4; s >= kTex1; --s)
    if (enabled[s]) return s;
  return -1;
}

// Current values the evaluation saves and restores around its commands.
struct Saved {
  float color[4], normal[4], texCoord[4];
};
float* activeTexCoord(GLContext* gc) {
  const uint32_t unit = gc->activeTextureUnit;
  // Units from 8 up have no entry here; save and restore then both skip the texture coordinate.
  return unit < 8 ? gc->state.current.texCoords[unit] : nullptr;
}
Saved save(GLContext* gc) {
  Saved s{};
  memcpy(s.color, gc->state.current.color, sizeof s.color);
  memcpy(s.normal, gc->state.current.normal, sizeof s.normal);
  if (const float* t = activeTexCoord(gc)) memcpy(s.texCoord, t, sizeof s.texCoord);
  return s;
}
void restore(GLContext* gc, const Saved& s) {
  // The values are written straight into the state instead of being sent as commands, so restoring
  // adds nothing to the vertex stream. The active texture unit must be the one save saw, or the
  // coordinate would land in another unit.
  memcpy(gc->state.current.color, s.color, sizeof s.color);
  memcpy(gc->state.current.normal, s.normal, sizeof s.normal);
  if (float* t = activeTexCoord(gc)) memcpy(t, s.texCoord, sizeof s.texCoord);
}

float normalised(float x, float a, float b) { return (x - a) / (b - a); }

// Keeps the order within the fixed basis arrays on the stack, and at 1 or more because basis[0] is
// written in any case.
int32_t clampOrder(int32_t order) { return order < 1 ? 1 : order > kMaxOrder ? kMaxOrder : order; }

void evalMap1(const GLEvalMap1& m, const float* points, float u, float* out) {
  float basis[kMaxOrder];
  const int32_t order = clampOrder(m.order);
  __glBernsteinBasis(order, normalised(u, m.u1, m.u2), basis);
  for (int32_t c = 0; c < m.components; ++c) {
    float sum = 0.0f;
    // Control points are packed one after another: with 3 components, component 1 of point 2 is at
    // 2 * 3 + 1 = 7.
    for (int32_t j = 0; j < order; ++j) sum += basis[j] * points[j * m.components + c];
    out[c] = sum;
  }
}

// du and dv go together: du alone decides whether derivatives are computed, and dv is written
// whenever du is given.
void evalMap2(const GLEvalMap2& m, const float* points, float u, float v, float* out, float* du,
              float* dv) {
  float bu[kMaxOrder], bv[kMaxOrder], du_[kMaxOrder], dv_[kMaxOrder];
  const int32_t uo = clampOrder(m.uorder), vo = clampOrder(m.vorder);
  const float s = normalised(u, m.u1, m.u2), t = normalised(v, m.v1, m.v2);
  if (du) {
    __glBernsteinBasisDeriv(uo, s, bu, du_);
    __glBernsteinBasisDeriv(vo, t, bv, dv_);
  } else {
    __glBernsteinBasis(uo, s, bu);
    __glBernsteinBasis(vo, t, bv);
  }
  const int32_t k = m.components;
  for (int32_t c = 0; c < k; ++c) {
    float sum = 0.0f, sumU = 0.0f, sumV = 0.0f;
    for (int32_t i = 0; i < uo; ++i) {
      float row = 0.0f, rowV = 0.0f;
      for (int32_t j = 0; j < vo; ++j) {
        // The v index varies fastest: with vo = 4 and k = 3, component 0 of point (1, 2) is at (1
        // * 4 + 2) * 3 = 18.
        const float p = points[(i * vo + j) * k + c];
        row += bv[j] * p;
        if (du) rowV += dv_[j] * p;
      }
      sum += bu[i] * row;
      if (du) {
        // The sum over v is finished per u row, so the u derivative weights the same row by du_,
        // while the v derivative weights rowV by the plain u basis.
        sumU += du_[i] * row;
        sumV += bu[i] * rowV;
      }
    }
    out[c] = sum;
    if (du) {
      du[c] = sumU;
      dv[c] = sumV;
    }
  }
}

void homogeneousDerivs(const float* p, float* d) {
  // The quotient rule for x/w without its division by w squared, which changes only the length and
  // is lost when the normal is normalised. For p = (2, 0, 0, 2) and d = (1, 0, 0, 1), d[0] becomes
  // 1 * 2 - 2 * 1 = 0, as x/w does not move. d[3] is left unchanged because every pass reads it.
  for (int c = 0; c < 3; ++c) d[c] = d[c] * p[3] - p[c] * d[3];
}

void crossNormal(const float* du, const float* dv, float* n) {
  // The order du then dv fixes the side the normal points to: (1, 0, 0) and (0, 1, 0) give (0, 0,
  // 1).
  const float cross[3] = {du[1] * dv[2] - du[2] * dv[1], du[2] * dv[0] - du[0] * dv[2],
                          du[0] * dv[1] - du[1] * dv[0]};
  __glNormalizeVector(n, cross);
}

float gridValue(int64_t i, int32_t n, float a, float b) {
  // The last grid line returns b itself, so rounding cannot move it off the end of the domain.
  // With n = 4 over 0..2, i = 3 gives 0.5 * 3 = 1.5.
  return i == n ? b : (b - a) / float(n) * float(i) + a;
}

void store(GLEvalVertex* r, uint32_t flag, float* field, const float* v, int count) {
  if (!r) return;
  // Flags accumulate over the fields of one point, so a record that is reused must have them
  // cleared first, as meshPoint2 does.
  r->flags |= flag;
  memcpy(field, v, size_t(count) * sizeof(float));
}

void emitRecord(GLContext* gc, const GLEvalVertex& r) {
  // The flags name the fields that were evaluated when the record was filled, so a replay sends
  // the same commands as the evaluation did. The vertex has to go last, since it takes the color,
  // texture coordinate and normal current at that moment.
  if (r.flags & kGLEvalHasColor) {
    memcpy(gc->state.current.color, r.color, sizeof r.color);
    sendv<kSlotColor4fv>(gc, r.color);
  }
  if (r.flags & kGLEvalHasTexCoord) {
    if (float* t = activeTexCoord(gc)) memcpy(t, r.texCoord, sizeof r.texCoord);
    sendv<kSlotTexCoord4fv>(gc, r.texCoord);
  }
  if (r.flags & kGLEvalHasNormal) {
    memcpy(gc->state.current.normal, r.normal, 3 * sizeof(float));
    sendv<kSlotNormal3fv>(gc, r.normal);
  }
  if (r.flags & kGLEvalHasVertex4)
    sendv<kSlotVertex4fv>(gc, r.vertex);
  else if (r.flags & kGLEvalHasVertex3)
    sendv<kSlotVertex3fv>(gc, r.vertex);
}

// glMapGrid's preamble: refused inside Begin/End, held geometry drawn first.
bool gridPreamble(GLContext* gc) {
  if (__glRefuseInsideBeginEnd(gc)) return false;
  __glFlushHeldGeometry(gc);
  return true;
}

// glEvalMesh's preamble: the full command preamble with deferred current
// values applied.
bool meshPreamble(GLContext* gc) {
  if (!gridPreamble(gc)) return false;
  // Has to happen before the mesh calls save, so that the copy holds the up-to-date current
  // values.
  if (gc->state.deferredFlags) __glApplyDeferredCurrent(gc);
  return true;
}

GLEvalVertex* newRecords(GLContext* gc) {
  const size_t size = sizeof(GLEvalVertex) * kGLEvalMeshRecords;
  auto* r = static_cast<GLEvalVertex*>(gc->imports.malloc(gc, size));
  // Zeroed flags make an unfilled record replay as nothing. The caller owns the block and returns
  // it through imports.free.
  if (r) memset(r, 0, size);
  return r;
}

// A point of the two-dimensional grid: replayed from its record when one is
// kept, else evaluated (and stored when a record is given to fill).
void meshPoint2(GLContext* gc, const GLEvalVertex* replay, GLEvalVertex* fill, float u, float v) {
  if (replay) {
    emitRecord(gc, *replay);
    return;
  }
  // Without this, a field stored for an earlier row could be replayed with the new point.
  if (fill) fill->flags = 0;
  __glDoEvalCoord2(gc, fill, u, v);
}

}  // namespace

void __glBernsteinBasis(int32_t order, float t, float* basis) {
  basis[0] = 1.0f;
  // Order 1 is the constant 1, and a basis array of one element has no room for the writes below.
  if (order <= 1) return;
  const float s = 1.0f - t;
  basis[0] = s;
  basis[1] = t;
  // Each pass raises the degree by one: the new value j is s times the old value j plus t times
  // the old value j - 1. As the array is updated in place, d carries that last product forward.
  // For order 3 at t = 0.5, the start 0.5, 0.5 becomes 0.25, 0.5, 0.25.
  for (int32_t i = 2; i < order; ++i) {
    const float c = basis[0];
    basis[0] = c * s;
    float d = t * c;
    for (int32_t j = 1; j < i; ++j) {
      const float f = basis[j];
      basis[j] = f * s + d;
      d = t * f;
    }
    basis[i] = d;
  }
}

void __glBernsteinBasisDeriv(int32_t order, float t, float* basis, float* derivative) {
  if (order <= 1) {
    basis[0] = 1.0f;
    derivative[0] = 0.0f;
    return;
  }
  if (order == 2) {
    basis[0] = 1.0f - t;
    basis[1] = t;
    derivative[0] = -1.0f;
    derivative[1] = 1.0f;
    return;
  }
  // The derivative is the difference of neighbours in the basis one order lower. The constant
  // factor order - 1 is left out: order 3 at t = 0.5 gives -0.5, 0, 0.5 where the true slopes are
  // -1, 0, 1. That suits the automatic normal, which needs only directions; a caller wanting true
  // lengths must multiply.
  __glBernsteinBasis(order - 1, t, basis);
  derivative[0] = -basis[0];
  for (int32_t j = 1; j <= order - 2; ++j) derivative[j] = basis[j - 1] - basis[j];
  derivative[order - 1] = basis[order - 2];
  // One more step of the recurrence raises the basis to the full order.
  const int32_t i = order - 1;
  const float s = 1.0f - t;
  const float c = basis[0];
  // This overwrites the lower-order basis, so the derivative loop above has to be finished first.
  basis[0] = c * s;
  float d = t * c;
  for (int32_t j = 1; j < i; ++j) {
    const float f = basis[j];
    basis[j] = f * s + d;
    d = t * f;
  }
  basis[i] = d;
}

void __glDoEvalCoord1(GLContext* gc, float u) {
  const GLEvaluatorState& e = gc->evaluators;
  const uint8_t* on = enables1(gc);
  float out[4] = {0, 0, 0, 1};
  auto eval = [&](int s) {
    // An enabled map without control points reports false, and its command is then not sent.
    if (!e.points1[s]) return false;
    // Starting from fresh defaults for each map keeps components of the previous map out of this
    // one.
    float v[4] = {0, 0, 0, 1};
    evalMap1(e.map1[s], e.points1[s], u, v);
    memcpy(out, v, sizeof v);
    return true;
  };
  if (on[kColor] && eval(kColor)) sendv<kSlotColor4fv>(gc, out);
  const int tex = texMap(on);
  if (tex >= 0 && eval(tex)) sendTexCoord(gc, tex, out);
  if (on[kNormal] && eval(kNormal)) sendv<kSlotNormal3fv>(gc, out);
  // An enabled four-component map shuts out the three-component one even if it has no points. The
  // vertex comes after the other attributes because it picks them up.
  if (on[kVertex4]) {
    if (eval(kVertex4)) sendv<kSlotVertex4fv>(gc, out);
  } else if (on[kVertex3] && eval(kVertex3)) {
    sendv<kSlotVertex3fv>(gc, out);
  }
}

void __glDoEvalCoord2(GLContext* gc, GLEvalVertex* record, float u, float v) {
  const GLEvaluatorState& e = gc->evaluators;
  const uint8_t* on = enables2(gc);
  const int vertexMap = on[kVertex4] ? kVertex4 : on[kVertex3] ? kVertex3 : -1;
  float vertex[4] = {0, 0, 0, 1};
  bool vertexDone = false;
  auto eval = [&](int s, float* out, float* du, float* dv) {
    if (!e.points2[s]) return false;
    evalMap2(e.map2[s], e.points2[s], u, v, out, du, dv);
    return true;
  };
  // With automatic normals on, the normal map is not consulted, even when no vertex map is enabled
  // and no normal is sent.
  if (gc->state.enables.autoNormal) {
    if (vertexMap >= 0) {
      float du[4] = {0, 0, 0, 0}, dv[4] = {0, 0, 0, 0}, n[4] = {0, 0, 0, 0};
      if (eval(vertexMap, vertex, du, dv)) {
        // The position came out of the same evaluation as the derivatives, so the vertex step
        // below need not evaluate the map again.
        vertexDone = true;
        if (vertexMap == kVertex4) {
          // Four-component derivatives still include the change of w and must be turned into
          // directions in space before the cross product.
          homogeneousDerivs(vertex, du);
          homogeneousDerivs(vertex, dv);
        }
        crossNormal(du, dv, n);
        sendv<kSlotNormal3fv>(gc, n);
        if (record) store(record, kGLEvalHasNormal, record->normal, n, 3);
      }
    }
  } else if (on[kNormal]) {
    float n[4] = {0, 0, 0, 0};
    if (eval(kNormal, n, nullptr, nullptr)) {
      sendv<kSlotNormal3fv>(gc, n);
      if (record) store(record, kGLEvalHasNormal, record->normal, n, 3);
    }
  }
  if (on[kColor]) {
    float c[4] = {0, 0, 0, 1};
    if (eval(kColor, c, nullptr, nullptr)) {
      sendv<kSlotColor4fv>(gc, c);
      if (record) store(record, kGLEvalHasColor, record->color, c, 4);
    }
  }
  const int tex = texMap(on);
  if (tex >= 0) {
    float t[4] = {0, 0, 0, 1};
    if (eval(tex, t, nullptr, nullptr)) {
      sendTexCoord(gc, tex, t);
      if (record) store(record, kGLEvalHasTexCoord, record->texCoord, t, 4);
    }
  }
  if (vertexMap >= 0) {
    if (!vertexDone) vertexDone = eval(vertexMap, vertex, nullptr, nullptr);
    if (vertexDone) {
      sendVertex(gc, vertexMap == kVertex4, vertex);
      if (record)
        store(record, vertexMap == kVertex4 ? kGLEvalHasVertex4 : kGLEvalHasVertex3, record->vertex,
              vertex, 4);
    }
  }
}

void __glEvalCoord1Saved(GLContext* gc, float u) {
  // Evaluated attributes apply only to the vertex being generated, so the application's own
  // current values are put back afterwards.
  const Saved s = save(gc);
  __glDoEvalCoord1(gc, u);
  restore(gc, s);
}

void __glEvalCoord2Saved(GLContext* gc, float u, float v) {
  const Saved s = save(gc);
  __glDoEvalCoord2(gc, nullptr, u, v);
  restore(gc, s);
}

// ---- the entries ----

void __glim_EvalCoord1f(GLfloat u) {
  if (GLContext* gc = __glCurrentContext()) __glEvalCoord1Saved(gc, u);
}
void __glim_EvalCoord1fv(const GLfloat* u) { __glim_EvalCoord1f(u[0]); }
void __glim_EvalCoord1d(GLdouble u) { __glim_EvalCoord1f(float(u)); }
void __glim_EvalCoord1dv(const GLdouble* u) { __glim_EvalCoord1f(float(u[0])); }
void __glim_EvalCoord2f(GLfloat u, GLfloat v) {
  if (GLContext* gc = __glCurrentContext()) __glEvalCoord2Saved(gc, u, v);
}
void __glim_EvalCoord2fv(const GLfloat* u) { __glim_EvalCoord2f(u[0], u[1]); }
void __glim_EvalCoord2d(GLdouble u, GLdouble v) { __glim_EvalCoord2f(float(u), float(v)); }
void __glim_EvalCoord2dv(const GLdouble* u) { __glim_EvalCoord2f(float(u[0]), float(u[1])); }

void __glim_EvalPoint1(GLint i) {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  const GLEvalGrid1& g = gc->evaluators.grid1;
  __glEvalCoord1Saved(gc, gridValue(i, g.n, g.u1, g.u2));
}

void __glim_EvalPoint2(GLint i, GLint j) {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  const GLEvalGrid2& g = gc->evaluators.grid2;
  __glEvalCoord2Saved(gc, gridValue(i, g.nu, g.u1, g.u2), gridValue(j, g.nv, g.v1, g.v2));
}

void __glim_MapGrid1f(GLint n, GLfloat u1, GLfloat u2) {
  GLContext* gc = __glCurrentContext();
  if (!gc || !gridPreamble(gc)) return;
  gc->evaluators.grid1 = {n, u1, u2};
}
void __glim_MapGrid1d(GLint n, GLdouble u1, GLdouble u2) { __glim_MapGrid1f(n, float(u1), float(u2)); }

void __glim_MapGrid2f(GLint nu, GLfloat u1, GLfloat u2, GLint nv, GLfloat v1, GLfloat v2) {
  GLContext* gc = __glCurrentContext();
  if (!gc || !gridPreamble(gc)) return;
  gc->evaluators.grid2 = {nu, nv, u1, u2, v1, v2};
}
void __glim_MapGrid2d(GLint nu, GLdouble u1, GLdouble u2, GLint nv, GLdouble v1, GLdouble v2) {
  __glim_MapGrid2f(nu, float(u1), float(u2), nv, float(v1), float(v2));
}

void __glim_EvalMesh1(GLenum mode, GLint i1, GLint i2) {
  GLContext* gc = __glCurrentContext();
  if (!gc || !meshPreamble(gc)) return;
  if (mode != GL_POINT && mode != GL_LINE) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  const GLEvalGrid1 g = gc->evaluators.grid1;
  // Tested after mode, so a bad mode still raises its error on an empty grid, and before begin, so
  // no empty primitive is opened.
  if (g.n == 0) return;
  const Saved s = save(gc);
  begin(gc, mode == GL_POINT ? GL_POINTS : GL_LINE_STRIP);
  // The 64-bit counter lets the loop end even when i2 is the largest GLint, where a 32-bit one
  // would overflow.
  for (int64_t i = i1; i <= i2; ++i) __glDoEvalCoord1(gc, gridValue(i, g.n, g.u1, g.u2));
  end(gc);
  restore(gc, s);
}

void __glim_EvalMesh2(GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2) {
  GLContext* gc = __glCurrentContext();
  if (!gc || !meshPreamble(gc)) return;
  if (mode != GL_POINT && mode != GL_LINE && mode != GL_FILL) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  const GLEvalGrid2 g = gc->evaluators.grid2;
  auto u = [&](int64_t i) { return gridValue(i, g.nu, g.u1, g.u2); };
  auto v = [&](int64_t j) { return gridValue(j, g.nv, g.v1, g.v2); };
  if (mode == GL_POINT) {
    if (g.nu == 0 || g.nv == 0) return;
    const Saved s = save(gc);
    begin(gc, GL_POINTS);
    for (int64_t i = i1; i <= i2; ++i)
      for (int64_t j = j1; j <= j2; ++j) __glDoEvalCoord2(gc, nullptr, u(i), v(j));
    end(gc);
    restore(gc, s);
    return;
  }
  GLEvalVertex* records = newRecords(gc);
  if (!records) return;
  if (g.nu == 0 || g.nv == 0) {
    // The records are already allocated here, so this early exit has to release them.
    gc->imports.free(gc, records);
    return;
  }
  const Saved s = save(gc);
  // A column's record holds the point of the row evaluated last; it is
  // replayed as the same column's point of the next row.
  auto kept = [&](int64_t j) -> GLEvalVertex* {
    const int64_t c = j - j1;
    // Columns beyond the record count get null; their points are then evaluated each time instead
    // of replayed, which costs time but draws the same mesh.
    return c >= 0 && c < kGLEvalMeshRecords ? &records[c] : nullptr;
  };
  if (mode == GL_FILL) {
    // One strip joins rows i and i + 1, so i1 == i2 draws nothing in this mode.
    for (int64_t i = i1; i < i2; ++i) {
      begin(gc, GL_QUAD_STRIP);
      for (int64_t j = j2; j >= j1; --j) {
        GLEvalVertex* r = kept(j);
        // Replaying must come before the next call, which refills the same record with row i + 1.
        // The first row has nothing stored yet and is evaluated.
        meshPoint2(gc, i > i1 ? r : nullptr, nullptr, u(i), v(j));
        meshPoint2(gc, nullptr, r, u(i + 1), v(j));
      }
      end(gc);
    }
  } else {
    // Each strip of a row goes (u_i, v_j+1), (u_i, v_j), (u_i+1, v_j). At
    // column j the records j and j+1 still hold row i, so record j can take
    // the point of row i+1 at once.
    for (int64_t i = i1; i < i2; ++i) {
      for (int64_t j = j1; j <= j2; ++j) {
        begin(gc, GL_LINE_STRIP);
        // The last column has no right neighbour, so its strip is just the edge from row i to row
        // i + 1.
        if (j != j2) meshPoint2(gc, i > i1 ? kept(j + 1) : nullptr, nullptr, u(i), v(j + 1));
        meshPoint2(gc, i > i1 ? kept(j) : nullptr, nullptr, u(i), v(j));
        meshPoint2(gc, nullptr, kept(j), u(i + 1), v(j));
        end(gc);
      }
    }
    begin(gc, GL_LINE_STRIP);
    // The strips above draw the row edges of rows i1 to i2 - 1, so this one adds those of row i2.
    // For a single cell they leave three sides and this closes the fourth. After at least one pass
    // the records hold row i2; with i1 == i2 none was filled and the points are evaluated.
    for (int64_t j = j2; j >= j1; --j) meshPoint2(gc, i2 > i1 ? kept(j) : nullptr, nullptr, u(i2), v(j));
    end(gc);
  }
  gc->imports.free(gc, records);
  // One save and one restore enclose the whole mesh, since the points go through __glDoEvalCoord2,
  // which does not restore anything itself.
  restore(gc, s);
}
