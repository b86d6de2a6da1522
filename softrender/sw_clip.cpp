// The software rasteriser's clipper: the clip state with its viewport
// parameters and user planes, the clip-vertex interpolation, and the
// polygon, edge-flag polygon and line clippers. Primitives are cut plane by
// plane in clipper coordinates, near plane first, and written back as packed
// vertices in the layout of the input with a fan (or a segment) of indices.
#include "softrender/sw_clip.h"

#include <cmath>
#include <cstring>

#include "gl/context.h"
#include "gl/drawable.h"
#include "gl/matrix.h"
#include "gl/raster_pos.h"

namespace {

constexpr float kLargest = 3.4028235e38f;

// A zero scale, such as zScale when both ends of the depth range are equal, gives the largest
// finite float. The zero differences that come with it then multiply to 0, where an infinity would
// give NaN.
float inverseOf(float v) { return v == 0.0f ? kLargest : 1.0f / v; }

// Components of texture set i in the layout word.
uint32_t setComponents(uint32_t layout, uint32_t i) {
  // Indexed by the set's two-bit code: 0 means 2 components, 1 means 3, 2 means 4 and 3 means 1.
  static constexpr uint32_t kCounts[4] = {2, 3, 4, 1};
  return kCounts[(layout >> (kSwFormatTexCodeShift + 2 * i)) & 3];
}
uint32_t setCount(uint32_t layout) {
  const uint32_t n = (layout & kSwClipLayoutTexCountMask) >> kSwFormatTexCountShift;
  // Eight sets of at most four components are the 32 floats allowed from word 22 on.
  return n > 8 ? 8 : n;
}

// ---- conversions ----

// The drawable's y of a window y the stream holds, and back.
float glWindowY(const SwClipState* cs, float y) { return cs->yFlipped ? cs->drawableHeight - y : y; }

// Clipper coordinates put the view volume at 0 <= x, y, z <= w, so a plane test is the sign of a
// coordinate or of w minus it. Clip coordinates are used when present; otherwise the window
// position is taken back through the viewport.
void toClipper(const SwClipState* cs, uint32_t k, SwClipVertex* out) {
  if (cs->clipCoords) {
    const float* c = cs->clipCoords + uint64_t(k) * 4;
    // Clip coordinates run from -w to w, and this moves them to 0 to w: with w = 2, x = -2 gives 0
    // and x = 2 gives 2.
    out->coords[0] = 0.5f * c[3] + 0.5f * c[0];
    out->coords[1] = 0.5f * c[3] + 0.5f * c[1];
    out->coords[2] = 0.5f * c[3] + 0.5f * c[2];
    out->coords[3] = c[3];
    return;
  }
  const float* p = cs->vertices + uint64_t(k) * cs->stride;
  // The fourth float of a packed vertex is 1 / w, so its reciprocal restores w. With xOffset 10
  // and xScale 100, window x 60 becomes 0.5 * w.
  const float w = 1.0f / p[3];
  // yScale is the negated viewport height and yOffset is y plus height, so their sum is the
  // viewport's y: height 100 at y 20 is held as -100 and 120, and y0 comes out as 20.
  const float height = -cs->yScale, y0 = cs->yOffset + cs->yScale;
  out->coords[0] = (p[0] - cs->xOffset) * inverseOf(cs->xScale) * w;
  out->coords[1] = (glWindowY(cs, p[1]) - y0) * inverseOf(height) * w;
  out->coords[2] = (p[2] - cs->zOffset) * inverseOf(cs->zScale) * w;
  out->coords[3] = w;
}

void toWindow(const SwClipState* cs, const SwClipVertex* v, float* out) {
  const float r = 1.0f / v->coords[3];
  const float height = -cs->yScale, y0 = cs->yOffset + cs->yScale;
  out[0] = v->coords[0] * r * cs->xScale + cs->xOffset;
  out[1] = glWindowY(cs, v->coords[1] * r * height + y0);
  // Rounding can push a depth just past the ends of the range, so it is limited before it is
  // stored.
  float z = v->coords[2] * r * cs->zScale + cs->zOffset;
  if (z < 0.0f) z = 0.0f;
  if (z > 1.0f) z = 1.0f;
  out[2] = z;
  out[3] = r;
}

// Addresses a clip vertex as a run of floats: coordinates at word 0, point size 4, colours 5 and
// 9, back colours 13 and 17, fog 21, texture sets from 22. The interpolation and
// __glSwBuildClipGroups use the same numbers, so they and the struct must change together.
float* word(SwClipVertex* v, uint32_t w) { return reinterpret_cast<float*>(v) + w; }
const float* word(const SwClipVertex* v, uint32_t w) {
  return reinterpret_cast<const float*>(v) + w;
}

// Copies a packed vertex's groups into a clip vertex (colours alpha first).
void loadGroups(const SwClipState* cs, const float* p, SwClipVertex* v) {
  // Words without a group keep what an earlier primitive left there. storeGroups walks the same
  // list, so they do not reach the output.
  for (uint32_t g = 0; g < cs->groupCount; ++g) {
    const SwClipGroup& gr = cs->groups[g];
    float* to = word(v, gr.word);
    const float* from = p + gr.offset;
    if (gr.color) {
      to[0] = from[3];
      to[1] = from[0];
      to[2] = from[1];
      to[3] = from[2];
    } else {
      for (uint32_t k = 0; k < gr.count; ++k) to[k] = from[k];
    }
  }
}

// Undoes the rotation of loadGroups: word 0, the alpha, goes back to float 3.
void storeGroups(const SwClipState* cs, const SwClipVertex* v, float* p) {
  for (uint32_t g = 0; g < cs->groupCount; ++g) {
    const SwClipGroup& gr = cs->groups[g];
    const float* from = word(v, gr.word);
    float* to = p + gr.offset;
    if (gr.color) {
      to[0] = from[1];
      to[1] = from[2];
      to[2] = from[3];
      to[3] = from[0];
    } else {
      for (uint32_t k = 0; k < gr.count; ++k) to[k] = from[k];
    }
  }
}

// ---- plane distances ----

struct Near { float operator()(const SwClipState*, const SwClipVertex* v) const { return v->coords[2]; } };
// The distances are negative on the cut side and 0 on the plane itself. Here w = 2 and z = 3 give
// -1.
struct Far { float operator()(const SwClipState*, const SwClipVertex* v) const { return v->coords[3] - v->coords[2]; } };
struct Left { float operator()(const SwClipState*, const SwClipVertex* v) const { return v->coords[0]; } };
struct Right { float operator()(const SwClipState*, const SwClipVertex* v) const { return v->coords[3] - v->coords[0]; } };
struct Bottom { float operator()(const SwClipState*, const SwClipVertex* v) const { return v->coords[1]; } };
struct Top { float operator()(const SwClipState*, const SwClipVertex* v) const { return v->coords[3] - v->coords[1]; } };
// Uses the plane as __glSwUpdateClipPlanes left it in cs->planes, already in clipper coordinates,
// so no eye position is needed.
struct User {
  uint32_t plane;
  float operator()(const SwClipState* cs, const SwClipVertex* v) const {
    const float* p = cs->planes[plane];
    return p[0] * v->coords[0] + p[1] * v->coords[1] + p[2] * v->coords[2] + p[3] * v->coords[3];
  }
};

// A fresh pool vertex, or null when the pool is used up (the primitive is
// then dropped).
SwClipVertex* newVertex(SwClipState* cs) {
  // setUp restarts the pool for each primitive, so a pointer from here is good only until the next
  // one begins.
  if (cs->poolCount >= kSwClipPoolSize) return nullptr;
  return &cs->pool[cs->poolCount++];
}

// Clips the polygon `in` (n vertices) against one plane into `out`. The
// view-volume planes repeat the inside vertex instead of cutting towards a
// vertex with w exactly 0. Returns the new count; 0 when the polygon is gone
// or would exceed the lists or the pool.
template <bool EdgeFlags, typename D>
uint32_t clipPolygonPlane(SwClipState* cs, SwClipVertex** in, SwClipVertex** out, uint32_t n,
                          uint8_t twoSided, D d, bool wRule) {
  // The new flags gather here because the loop still reads the input polygon's flags from
  // cs->edgeFlags.
  uint8_t flags[kSwClipListSize + 1];
  uint32_t m = 0;
  bool failed = false;
  auto emit = [&](SwClipVertex* v, uint8_t flag) {
    // A null vertex or a full list fails the whole polygon, so one with missing corners is not
    // handed on.
    if (!v || m >= kSwClipListSize) {
      failed = true;
      return;
    }
    if constexpr (EdgeFlags) flags[m] = flag;
    out[m++] = v;
  };
  auto cut = [&](SwClipVertex* inside, SwClipVertex* outside, float di, float dO, uint8_t flag) {
    // The repeated vertex counts in m, so the polygon can hold two equal corners and the fan a
    // triangle without area.
    if (wRule && outside->coords[3] == 0.0f) {
      emit(inside, flag);
      return;
    }
    SwClipVertex* v = newVertex(cs);
    if (!v) {
      failed = true;
      return;
    }
    // di is at least 0 and dO below 0, so the divisor is positive and t lies between 0 and 1: di =
    // 1 and dO = -3 give 0.25. Starting from the inside vertex gives two polygons that share an
    // edge the same point, whichever way each walks it.
    __glSwInterpolateClipVertex(v, inside, outside, cs->layout, twoSided, di / (di - dO));
    emit(v, flag);
  };
  if (n == 0 || n > kSwClipListSize) return 0;
  // The walk starts with the edge from the last vertex to the first, so an uncut list a, b, c
  // leaves as c, a, b. The winding is kept, and setUp has already spread the flat colour, so the
  // shift does not change the shading.
  uint32_t prevIndex = n - 1;
  SwClipVertex* prev = in[prevIndex];
  float dPrev = d(cs, prev);
  for (uint32_t i = 0; i < n && !failed; ++i) {
    SwClipVertex* cur = in[i];
    const float dCur = d(cs, cur);
    const uint8_t prevFlag = EdgeFlags ? cs->edgeFlags[prevIndex] : 1;
    // Each turn handles the edge from prev to cur and emits prev, not cur. A distance of exactly 0
    // counts as inside.
    if (dPrev >= 0.0f) {
      emit(prev, prevFlag);
      // The edge that leaves this new vertex runs along the clip plane and was not part of the
      // primitive, so its flag is 0.
      if (dCur < 0.0f) cut(prev, cur, dPrev, dCur, 0);
    } else if (dCur >= 0.0f) {
      // On the way back in, the new vertex starts the rest of the original edge and takes over
      // that edge's flag.
      cut(cur, prev, dCur, dPrev, prevFlag);
    }
    prev = cur;
    dPrev = dCur;
    prevIndex = i;
  }
  if (failed) return 0;
  // Flag i belongs to the edge from out[i] to the vertex after it.
  if constexpr (EdgeFlags) memcpy(cs->edgeFlags, flags, m);
  return m;
}

// Shortens the segment in place: an outside end is overwritten with the crossing point and the
// pointers in line stay as they are. Returns 0 when both ends are outside, otherwise 2.
template <typename D>
uint32_t clipLinePlane(SwClipState* cs, SwClipVertex** line, uint8_t twoSided, D d) {
  SwClipVertex* p = line[0];
  SwClipVertex* q = line[1];
  const float dp = d(cs, p), dq = d(cs, q);
  if (dp < 0.0f && dq < 0.0f) return 0;
  if (dp < 0.0f || dq < 0.0f) {
    // Interpolate from copies: the result overwrites one of the ends.
    const SwClipVertex a = *p, b = *q;
    SwClipVertex* target = dp < 0.0f ? p : q;
    // t runs from a to b whichever end is outside: distances -1 and 3 give 0.25, 3 and -1 give
    // 0.75.
    __glSwInterpolateClipVertex(target, &a, &b, cs->layout, twoSided, dp / (dp - dq));
  }
  return 2;
}

// Fills the input clip vertices of a primitive; false when a vertex number
// is outside the arrays.
bool setUp(SwClipState* cs, const uint32_t* k, uint32_t n, uint32_t* combined) {
  cs->poolCount = 0;
  uint32_t c = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // A bad number abandons the primitive before anything is appended, and leaves combined unset.
    if (k[i] >= cs->vertexCount || !cs->vertices || !cs->codes) return false;
    SwClipVertex* v = &cs->input[i];
    toClipper(cs, k[i], v);
    v->code = cs->codes[k[i]];
    loadGroups(cs, cs->vertices + uint64_t(k[i]) * cs->stride, v);
    c |= v->code;
  }
  // Flat shading is settled before the cuts: each colour group of the provoking vertex, four
  // floats, is copied to the other vertices. Interpolating between equal colours then changes
  // nothing.
  if (cs->flat && cs->provoking < n) {
    const SwClipVertex* p = &cs->input[cs->provoking];
    for (uint32_t g = 0; g < cs->groupCount; ++g) {
      const SwClipGroup& gr = cs->groups[g];
      if (!gr.color) continue;
      for (uint32_t i = 0; i < n; ++i)
        if (i != cs->provoking) memcpy(word(&cs->input[i], gr.word), word(p, gr.word), 16);
    }
  }
  *combined = c;
  return true;
}

// Writes the final list as packed vertices; false when it does not fit the
// output arrays (nothing is then appended).
bool writeVertices(SwClipState* cs, SwClipVertex* const* list, uint32_t m, uint32_t indices) {
  const uint64_t h = cs->outputVertexCount;
  // The sums and the product are formed in 64 bits so that they cannot wrap below the limits. The
  // stride must cover the four floats toWindow writes. Advancing the counts is left to the
  // callers.
  if (cs->stride < 4 || (h + m) * cs->stride > kSwClipOutputFloats ||
      uint64_t(cs->outputIndexCount) + indices > kSwClipOutputIndices)
    return false;
  for (uint32_t k = 0; k < m; ++k) {
    float* p = cs->outputVertices + (h + k) * cs->stride;
    toWindow(cs, list[k], p);
    storeGroups(cs, list[k], p);
  }
  return true;
}

// Rebuilds the combined code from the vertices now in the list. Interpolated vertices carry
// kSwClipNewVertex and are coded here, the others keep the code they came with.
void computeCodes(const SwClipState* cs, SwClipVertex* const* list, uint32_t m, uint32_t* c) {
  uint32_t all = 0;
  for (uint32_t i = 0; i < m; ++i) {
    SwClipVertex* v = list[i];
    if (v->code == kSwClipNewVertex) v->code = __glSwClipCodeOf(cs, v);
    all |= v->code;
  }
  *c = all;
}

// Body of both polygon entry points; d is used only for a quad. With edge flags, cs->edgeFlags
// must hold one flag per input vertex on entry. Returns the number of vertices appended, or 0 with
// nothing appended.
template <bool EdgeFlags>
uint32_t clipPolygon(SwClipState* cs, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                     uint8_t quad) {
  if (!cs) return 0;
  const uint32_t k[4] = {a, b, c, d};
  const uint32_t n0 = quad ? 4 : 3;
  uint32_t code = 0;
  if (!setUp(cs, k, n0, &code)) return 0;
  SwClipVertex* start[4] = {&cs->input[0], &cs->input[1], &cs->input[2], &cs->input[3]};
  SwClipVertex** in = start;
  uint32_t n = n0;
  int list = 0;
  const uint8_t two = cs->twoSided;
  auto step = [&](auto plane, bool wRule) {
    // The two lists take turns as output, so a pass does not write the list it reads; the first
    // pass reads start.
    SwClipVertex** out = cs->lists[list];
    n = clipPolygonPlane<EdgeFlags>(cs, in, out, n, two, plane, wRule);
    in = out;
    list ^= 1;
    // Fewer than three vertices enclose no area. Stopping here also keeps n - 2 below at 1 or
    // more.
    return n >= 3;
  };
  // The code is rebuilt after this cut, since some of its bits may have come only from vertices
  // that are now gone.
  if (code & kSwClipNear) {
    if (!step(Near{}, true)) return 0;
    computeCodes(cs, in, n, &code);
  }
  // From here the code is not refreshed. A crossing point lies between two existing vertices, so
  // it cannot be outside a plane that both are inside, and a stale bit only costs a pass that cuts
  // nothing.
  if ((code & kSwClipFar) && !step(Far{}, true)) return 0;
  if ((code & kSwClipLeft) && !step(Left{}, true)) return 0;
  if ((code & kSwClipRight) && !step(Right{}, true)) return 0;
  if ((code & kSwClipBottom) && !step(Bottom{}, true)) return 0;
  if ((code & kSwClipTop) && !step(Top{}, true)) return 0;
  for (uint32_t i = 0; i < 6; ++i)
    if ((code & (kSwClipDistance0 << i)) && !step(User{i}, false)) return 0;

  const uint32_t h = cs->outputVertexCount;
  // The fan turns around the first vertex: a triangle that lost one corner has n = 4, which gives
  // h, h + 1, h + 2 and h, h + 2, h + 3.
  const uint32_t triangles = n - 2;
  if (!writeVertices(cs, in, n, 3 * triangles)) return 0;
  uint32_t* idx = cs->outputIndices + cs->outputIndexCount;
  uint8_t* fl = cs->outputEdgeFlags + cs->outputIndexCount;
  for (uint32_t t = 0; t < triangles; ++t) {
    idx[3 * t] = h;
    idx[3 * t + 1] = h + t + 1;
    idx[3 * t + 2] = h + t + 2;
    if constexpr (EdgeFlags) {
      // Outline edges keep their flags and the fan's inner diagonals get 0. For n = 4 the first
      // triangle gets polygon flags 0 and 1 and then a 0, the second a 0 and then flags 2 and 3.
      fl[3 * t] = t == 0 ? cs->edgeFlags[0] : 0;
      fl[3 * t + 1] = cs->edgeFlags[t + 1];
      fl[3 * t + 2] = t == triangles - 1 ? cs->edgeFlags[n - 1] : 0;
    } else {
      fl[3 * t] = fl[3 * t + 1] = fl[3 * t + 2] = 1;
    }
  }
  cs->outputVertexCount += n;
  cs->outputIndexCount += 3 * triangles;
  return n;
}

}  // namespace

// ---- the record ----

void __glSwCreateClipState(GLContext* gc, void** state) {
  *state = nullptr;
  if (!gc->imports.calloc) return;
  // calloc leaves the rest of the record zero, so planeMask and groupCount start empty.
  auto* cs = static_cast<SwClipState*>(gc->imports.calloc(gc, 1, sizeof(SwClipState)));
  if (!cs) return;  // software draws that need it then draw nothing
  __glSwResetClipPools(cs);
  // -1 means that no drawable height is known, as in __glSwUpdateClipViewport without a drawable.
  cs->drawableHeight = -1.0f;
  cs->projectionChanged = 1;  // the first plane update forms the inverse
  *state = cs;
}

void __glSwFreeClipState(GLContext* gc, void** state) {
  if (*state && gc->imports.free) gc->imports.free(gc, *state);
  *state = nullptr;
  // The vertex arrays the draw path's read-back grows go with the clip state.
  SwVertexArrays& sw = gc->swVertices;
  if (gc->imports.free) {
    if (sw.transformed) gc->imports.free(gc, sw.transformed);
    if (sw.raw) gc->imports.free(gc, sw.raw);
    if (sw.clipCodes) gc->imports.free(gc, sw.clipCodes);
    if (sw.clipCoordinates) gc->imports.free(gc, sw.clipCoordinates);
    if (sw.indexCopy) gc->imports.free(gc, sw.indexCopy);
  }
  // Drops the pointers just freed, so that a later draw cannot pick them up.
  sw = SwVertexArrays{};
}

// Must run before the first clip, because the clippers write through these pointers. It also
// empties the output that gathers over successive primitives.
void __glSwResetClipPools(SwClipState* cs) {
  cs->outputVertices = cs->outputVertexArray;
  cs->outputIndices = cs->outputIndexArray;
  cs->outputEdgeFlags = cs->outputEdgeFlagArray;
  cs->outputVertexCount = cs->outputIndexCount = 0;
  cs->poolCount = 0;
}

void __glSwUpdateClipViewport(GLContext* gc, SwClipState* cs) {
  const int32_t* v = gc->state.viewport.viewport;
  // An empty viewport keeps the former scales, so xScale and yScale do not become 0 here.
  if (v[2] == 0 || v[3] == 0) return;
  const float nearZ = float(gc->state.depth.depthRange[0]);
  const float farZ = float(gc->state.depth.depthRange[1]);
  cs->xScale = float(v[2]);
  cs->yScale = -float(v[3]);
  cs->zScale = farZ - nearZ;
  cs->xOffset = float(v[0]);
  cs->yOffset = float(int64_t(v[1]) + v[3]);
  cs->zOffset = nearZ;
  cs->drawableHeight = gc->drawDrawable ? float(gc->drawDrawable->height) : -1.0f;
}

void __glSwUpdateClipPlanes(GLContext* gc, SwClipState* cs) {
  if (cs->projectionChanged) {
    const GLMatrixStack& ps = gc->matrices.projectionStack;
    if (ps.top) {
      GLMatrixValue bias{};
      // This matrix makes 0.5 * x + 0.5 * w of each coordinate, the same mapping toClipper applies
      // to clip coordinates, so planes and vertices meet in one space.
      bias.m[0] = bias.m[5] = bias.m[10] = 0.5f;
      bias.m[12] = bias.m[13] = bias.m[14] = 0.5f;
      bias.m[15] = 1.0f;
      bias.matrixClass = kGLMatrixGeneral;
      GLMatrixValue projection = ps.top->matrix;
      GLMatrixValue product{};
      __glMultMatrices(&product, &projection, &bias);
      product.matrixClass = kGLMatrixGeneral;
      GLMatrixValue inverse{};
      // Seeded with the current values, so an entry the inversion does not write keeps its old
      // one.
      memcpy(inverse.m, cs->clipInverse, sizeof cs->clipInverse);
      __glInvertMatrix(&inverse, &product);
      memcpy(cs->clipInverse, inverse.m, sizeof cs->clipInverse);
      cs->clipInverseKind = inverse.matrixClass;
    }
  }
  if (!cs->projectionChanged && !cs->viewportChanged && !cs->planesChanged) return;
  cs->projectionChanged = cs->viewportChanged = 0;
  cs->planesChanged = 0;
  const float* t = cs->clipInverse;
  for (uint32_t i = 0; i < 6; ++i) {
    // A disabled plane keeps its old coefficients, so enabling one has to come with planesChanged.
    if (!(gc->state.clip.enabledMask >> i & 1)) continue;
    const float* p = gc->state.clip.eyePlanes[i];
    for (int k = 0; k < 4; ++k)
      cs->planes[i][k] = p[0] * t[k] + p[1] * t[4 + k] + p[2] * t[8 + k] + p[3] * t[12 + k];
  }
}

// Blends the coordinates and the attributes of the layout with the same t. This happens before the
// division by w, so the linear blend is correct in perspective. Words outside the layout are not
// written.
void __glSwInterpolateClipVertex(SwClipVertex* out, const SwClipVertex* start,
                                 const SwClipVertex* end, uint32_t layout, uint8_t twoSided,
                                 float t) {
  auto lerp = [&](uint32_t w, uint32_t n) {
    const float* a = word(start, w);
    const float* b = word(end, w);
    float* o = word(out, w);
    for (uint32_t k = 0; k < n; ++k) o[k] = (b[k] - a[k]) * t + a[k];
  };
  out->code = kSwClipNewVertex;
  lerp(0, 4);
  if (layout & kSwFormatPointSize) lerp(4, 1);
  if (layout & kSwFormatColor0) lerp(5, 4);
  if (layout & kSwFormatColor1) lerp(9, 4);
  // Back colours have no layout bits of their own and follow the front colour's.
  if (twoSided) {
    if (layout & kSwFormatColor0) lerp(13, 4);
    if (layout & kSwFormatColor1) lerp(17, 4);
  }
  if (layout & kSwFormatFog) lerp(21, 1);
  // The sets lie back to back, so one run covers them: sets of 2 and 3 components are words 22 to
  // 26.
  uint32_t floats = 0;
  for (uint32_t i = 0, n = setCount(layout); i < n; ++i) floats += setComponents(layout, i);
  lerp(22, floats > 32 ? 32 : floats);
}

uint32_t __glSwClipCodeOf(const SwClipState* cs, const SwClipVertex* v) {
  const float x = v->coords[0], y = v->coords[1], z = v->coords[2], w = v->coords[3];
  uint32_t code = 0;
  // The sign bit also catches -0.0, which the distance test takes as inside; such a vertex costs a
  // pass but is not cut.
  if (std::signbit(x)) code |= kSwClipLeft;
  if (std::signbit(w - x)) code |= kSwClipRight;
  if (std::signbit(w - y)) code |= kSwClipTop;
  if (std::signbit(y)) code |= kSwClipBottom;
  if (std::signbit(w - z)) code |= kSwClipFar;
  for (uint32_t i = 0; i < 6; ++i)
    if ((cs->planeMask >> i & 1) && User{i}(cs, v) < 0.0f) code |= kSwClipDistance0 << i;
  return code;
}

// Maps packed attributes to clip vertex words and returns the layout that can be served. An
// attribute that does not fit loses its bit, so the caller must go on with the result, not with
// the layout it asked for.
uint32_t __glSwBuildClipGroups(SwClipState* cs, uint32_t layout, uint8_t twoSided,
                               const uint32_t* offsets, const uint32_t* components,
                               uint32_t present, uint32_t strideFloats) {
  cs->groupCount = 0;
  uint32_t result = kSwFormatBase;
  // Offsets come in bytes and the stride in floats: offset 16 with 4 components needs a stride of
  // at least 8.
  auto fits = [&](uint32_t a, uint32_t count) {
    return (present >> a & 1) && components[a] >= count && offsets[a] % 4 == 0 &&
           uint64_t(offsets[a] / 4) + count <= strideFloats;
  };
  auto add = [&](uint32_t a, uint32_t count, uint32_t w, uint8_t color) {
    cs->groups[cs->groupCount++] = {uint16_t(offsets[a] / 4), uint8_t(count), uint8_t(w), color};
  };
  if ((layout & kSwFormatPointSize) && fits(kSwAttribPointSize, 1)) {
    add(kSwAttribPointSize, 1, 4, 0);
    result |= kSwFormatPointSize;
  }
  const bool color = (layout & kSwFormatColor0) && fits(kSwAttribColor0, 4);
  const bool secondary = (layout & kSwFormatColor1) && fits(kSwAttribColor0 + 1, 4);
  if (color) {
    add(kSwAttribColor0, 4, 5, 1);
    result |= kSwFormatColor0;
  }
  if (secondary) {
    add(kSwAttribColor0 + 1, 4, 9, 1);
    result |= kSwFormatColor1;
  }
  if (twoSided && color && fits(kSwAttribColor0 + 2, 4)) add(kSwAttribColor0 + 2, 4, 13, 1);
  if (twoSided && secondary && fits(kSwAttribColor0 + 3, 4)) add(kSwAttribColor0 + 3, 4, 17, 1);
  if ((layout & kSwFormatFog) && fits(kSwAttribFog, 1)) {
    add(kSwAttribFog, 1, 21, 0);
    result |= kSwFormatFog;
  }
  uint32_t w = 22, sets = 0;
  for (uint32_t i = 0, n = setCount(layout); i < n; ++i) {
    const uint32_t a = kSwAttribTexCoord0 + i;
    const uint32_t c = setComponents(layout, i);
    // A set the program does not write still takes its room.
    const bool ok = components[a] >= c && offsets[a] % 4 == 0 &&
                    uint64_t(offsets[a] / 4) + c <= strideFloats && w + c <= 54;
    // Ends at the first set that does not fit, because a set's word depends on the sizes before
    // it: after sets of 2 and 3 components the next starts at word 27.
    if (!ok) break;
    cs->groups[cs->groupCount++] = {uint16_t(offsets[a] / 4), uint8_t(c), uint8_t(w), 0};
    result |= layout & (3u << (kSwFormatTexCodeShift + 2 * i));
    w += c;
    sets = i + 1;
  }
  return result | sets << kSwFormatTexCountShift;
}

// ---- the clippers ----

uint32_t __glSwClipPolygon(SwClipState* cs, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                           uint8_t quad) {
  return clipPolygon<false>(cs, a, b, c, d, quad);
}

uint32_t __glSwClipEdgeFlagPolygon(SwClipState* cs, uint32_t a, uint32_t b, uint32_t c,
                                   uint32_t d, uint8_t quad) {
  return clipPolygon<true>(cs, a, b, c, d, quad);
}

uint32_t __glSwClipLine(SwClipState* cs, uint32_t a, uint32_t b) {
  if (!cs) return 0;
  const uint32_t k[2] = {a, b};
  uint32_t code = 0;
  const uint32_t saved = cs->provoking;
  // A segment has only vertices 0 and 1, so a provoking number of 2 is lowered for setUp's flat
  // colour and put back afterwards for the polygon clippers.
  if (cs->provoking > 1) cs->provoking = 1;
  const bool ok = setUp(cs, k, 2, &code);
  cs->provoking = saved;
  if (!ok) return 0;
  SwClipVertex* line[2] = {&cs->input[0], &cs->input[1]};
  const uint8_t two = cs->twoSided;
  if (code & kSwClipNear) {
    // The line passes change the vertices in cs->input themselves, so the same two pointers serve
    // each plane.
    if (!__glSwClipLineNear(cs, line, two)) return 0;
    computeCodes(cs, line, 2, &code);
  }
  if ((code & kSwClipFar) && !__glSwClipLineFar(cs, line, two)) return 0;
  if ((code & kSwClipLeft) && !__glSwClipLineLeft(cs, line, two)) return 0;
  if ((code & kSwClipRight) && !__glSwClipLineRight(cs, line, two)) return 0;
  if ((code & kSwClipBottom) && !__glSwClipLineBottom(cs, line, two)) return 0;
  if ((code & kSwClipTop) && !__glSwClipLineTop(cs, line, two)) return 0;
  for (uint32_t i = 0; i < 6; ++i)
    if ((code & (kSwClipDistance0 << i)) && !__glSwClipLineUserPlane(cs, line, two, 2, i))
      return 0;
  const uint32_t h = cs->outputVertexCount;
  if (!writeVertices(cs, line, 2, 2)) return 0;
  cs->outputIndices[cs->outputIndexCount] = h;
  cs->outputIndices[cs->outputIndexCount + 1] = h + 1;
  cs->outputVertexCount += 2;
  cs->outputIndexCount += 2;
  return 2;
}

// Defines a polygon, an edge-flag polygon and a line routine for one view-volume plane, the
// polygon ones with the rule for w = 0 switched on.
#define QM_SW_PLANE_ROUTINES(Name, D)                                                          \
  uint32_t __glSwClipPolygon##Name(SwClipState* cs, SwClipVertex** in, SwClipVertex** out,     \
                                   uint32_t n, uint8_t two) {                                  \
    return clipPolygonPlane<false>(cs, in, out, n, two, D{}, true);                            \
  }                                                                                            \
  uint32_t __glSwClipEdgeFlagPolygon##Name(SwClipState* cs, SwClipVertex** in,                 \
                                           SwClipVertex** out, uint32_t n, uint8_t two) {      \
    return clipPolygonPlane<true>(cs, in, out, n, two, D{}, true);                             \
  }                                                                                            \
  uint32_t __glSwClipLine##Name(SwClipState* cs, SwClipVertex** line, uint8_t two) {           \
    return clipLinePlane(cs, line, two, D{});                                                  \
  }
QM_SW_PLANE_ROUTINES(Near, Near)
QM_SW_PLANE_ROUTINES(Far, Far)
QM_SW_PLANE_ROUTINES(Left, Left)
QM_SW_PLANE_ROUTINES(Right, Right)
QM_SW_PLANE_ROUTINES(Bottom, Bottom)
QM_SW_PLANE_ROUTINES(Top, Top)
#undef QM_SW_PLANE_ROUTINES

uint32_t __glSwClipPolygonUserPlane(SwClipState* cs, SwClipVertex** in, SwClipVertex** out,
                                    uint32_t n, uint8_t two, uint32_t plane) {
  // A number beyond the six planes returns n without filling out, so the polygon is then still the
  // one in in.
  if (plane >= 6) return n;
  return clipPolygonPlane<false>(cs, in, out, n, two, User{plane}, false);
}
uint32_t __glSwClipEdgeFlagPolygonUserPlane(SwClipState* cs, SwClipVertex** in,
                                            SwClipVertex** out, uint32_t n, uint8_t two,
                                            uint32_t plane) {
  if (plane >= 6) return n;
  return clipPolygonPlane<true>(cs, in, out, n, two, User{plane}, false);
}
uint32_t __glSwClipLineUserPlane(SwClipState* cs, SwClipVertex** line, uint8_t two, uint32_t,
                                 uint32_t plane) {
  // The unnamed parameter is a vertex count, which a segment does not need. Here 2 reports the
  // line as unchanged.
  if (plane >= 6) return 2;
  return clipLinePlane(cs, line, two, User{plane});
}
