// The primitive render functions: each walks one draw's vertices (in stream
// order or through its index list), splits its mode into points, segments
// and triangles with the provoking vertex and edge flags of the mode, and
// hands them to the point, line and triangle functions. The clipping group
// rejects, draws or clips every primitive by its vertices' clip codes and
// draws the clipper's output. A primitive with a vertex beyond the stream is
// not drawn.
#include <GL/gl.h>

#include <cstring>

#include "gl/context.h"
#include "gl/drawable.h"
#include "gl/error.h"
#include "gl/raster_pos.h"
#include "gl/sw_vertices.h"
#include "softrender/sw_clip.h"
#include "softrender/sw_primitives.h"
#include "softrender/sw_state.h"
#include "softrender/sw_stream.h"
#include "softrender/sw_vertex.h"

namespace {

// Direct: the unclipped group. Fill and Outline: the clipping group for
// draws without and with a GL_LINE polygon mode.
enum class Variant { Direct, Fill, Outline };

// How a vertex's edge flag reaches the set-up: its own, 0 or 1.
enum Flag : uint8_t { kOwn, kZero, kOne };

// Gathers what one draw needs from the raster state. Nothing but init may be used until init has
// returned true, because the other methods read s and strideFloats without checks.
struct Draw {
  GLContext* gc;
  SwRasterStateRecord* rs;
  const SwStream* s;
  uint32_t count;
  uint32_t strideFloats;
  bool indexed;
  bool lineMode;

  bool init(GLContext* context, bool isIndexed) {
    gc = context;
    rs = __glSwState(gc);
    if (!rs) return false;
    s = &rs->stream;
    indexed = isIndexed;
    // The stride is in bytes and must hold at least four floats. Anything smaller, or a stream
    // without vertices, ends the draw before a vertex is read.
    if (!s->vertices || s->stride < 16) return false;
    strideFloats = s->stride / 4;
    // An indexed draw without an index list gets a count of 0. init still succeeds, and the
    // primitive loops then have nothing to walk.
    count = indexed ? (s->indices ? s->elementCount : 0) : s->vertexCount;
    const GLPolygonState& p = gc->state.polygon;
    lineMode = p.polygonModeFront == GL_LINE || p.polygonModeBack == GL_LINE;
    return true;
  }
  // The stream position of draw vertex k; false when it lies beyond the
  // captured vertices.
  bool position(uint32_t k, uint32_t* out) const {
    uint32_t v = k;
    if (indexed) {
      // The product is taken in 64 bits, so a large k times the index size cannot wrap around.
      const uint8_t* at = static_cast<const uint8_t*>(s->indices) + uint64_t(k) * s->indexSize;
      if (s->indexSize == 4) {
        // memcpy lets an index start at an address that is not a multiple of its size.
        memcpy(&v, at, 4);
      } else if (s->indexSize == 2) {
        uint16_t h;
        memcpy(&h, at, 2);
        v = h;
      } else {
        v = *at;
      }
    }
    // This test matters for indexed draws, where an index may name any number. Without indices k
    // is already below vertexCount.
    if (v >= s->vertexCount) return false;
    *out = v;
    return true;
  }
  // A stream without edge flags counts each vertex as starting a boundary edge.
  int8_t own(uint32_t p) const { return s->edgeFlags ? s->edgeFlags[p] : int8_t(1); }
  int8_t flag(uint32_t p, Flag f) const { return f == kOwn ? own(p) : f == kOne ? 1 : 0; }
  // A stream without clip codes yields 0, which the callers take as inside all planes, so such a
  // draw never reaches the clipper.
  uint32_t code(uint32_t p) const { return s->clipCodes ? s->clipCodes[p] & kSwClipCodeMask : 0; }
  void fetch(SwVertex* v, uint32_t p, int8_t f) const {
    __glSwFetchVertex(gc, v, s->vertices + uint64_t(p) * strideFloats, f);
  }
  void resetStipple() const { rs->lineReset = 0; }
};

bool twoSidedLighting(const GLContext* gc) {
  return gc->state.enables.lighting && gc->state.lighting.twoSide;
}

// The clip state's per-draw fields; null (with GL_OUT_OF_MEMORY recorded)
// when the context has no clip state.
SwClipState* setUpClip(const Draw& d, uint32_t provoking) {
  // The render functions call this once, before their loop. The clipper then reads the fields for
  // each primitive that needs clipping.
  SwClipState* cs = d.rs->clipState;
  if (!cs) {
    __glSetErrorOn(d.gc, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  const SwVertexArrays& sw = d.gc->swVertices;
  cs->outputIndexCount = cs->outputVertexCount = 0;
  // twoSided must be set before the layout is built, since the next call takes it as an argument.
  cs->twoSided = twoSidedLighting(d.gc) ? 1 : 0;
  cs->layout = __glSwBuildClipGroups(cs, d.s->clipLayout, cs->twoSided, sw.offsets, sw.components,
                                     sw.present, d.strideFloats);
  cs->stride = d.strideFloats;
  cs->vertices = d.s->vertices;
  cs->codes = d.s->clipCodes;
  cs->clipCoords = d.s->clipCoords;
  cs->vertexCount = d.s->clipCodes ? d.s->vertexCount : 0;
  cs->flat = d.gc->state.lighting.shadeModel == GL_FLAT ? 1 : 0;
  // Keeps the low six bits of the enabled mask, one for each of six user clip planes.
  cs->planeMask = d.gc->state.clip.enabledMask & 0x3F;
  cs->provoking = provoking;
  // Window y as the draw path wrote it, for the clipper's conversions.
  __glSwUpdateClipViewport(d.gc, cs);
  cs->yFlipped = __glRasterPosFlipped(d.gc) ? 1 : 0;
  // A height of -1 marks a context without a draw drawable.
  cs->drawableHeight = d.gc->drawDrawable ? float(d.gc->drawDrawable->height) : -1.0f;
  return cs;
}

// Draws what the clipper left in the clip state, then empties it.
void drawOutput(const Draw& d, SwClipState* cs, bool lines) {
  const uint32_t n = cs->outputIndexCount, m = cs->outputVertexCount;
  if (n && m) {
    SwRasterStateRecord* rs = d.rs;
    // renderLines sets the provoking pointer once for its whole loop, so it has to be put back
    // after pointing at the local vertices here.
    SwVertex* saved = rs->provoking;
    SwVertex a, b, c;
    auto fetch = [&](SwVertex* v, uint32_t k, int8_t f) {
      __glSwFetchVertex(d.gc, v, cs->outputVertices + uint64_t(k) * cs->stride, f);
    };
    const uint32_t* idx = cs->outputIndices;
    if (lines) {
      rs->provoking = &b;
      // Two indices make a segment. A leftover single index at the end is ignored.
      for (uint32_t i = 0; i + 1 < n; i += 2) {
        // An index at or past the output vertex count drops that segment alone, and the rest are
        // still drawn.
        if (idx[i] >= m || idx[i + 1] >= m) continue;
        fetch(&a, idx[i], 1);
        fetch(&b, idx[i + 1], 1);
        rs->lineFunction(d.gc, &a, &b);
      }
    } else {
      // Output triangles provoke from their third vertex whatever the mode, even for GL_POLYGON,
      // where setUpClip was given position 0.
      rs->provoking = &c;
      const uint8_t* fl = cs->outputEdgeFlags;
      for (uint32_t i = 0; i + 2 < n; i += 3) {
        if (idx[i] >= m || idx[i + 1] >= m || idx[i + 2] >= m) continue;
        // The clipper's edge flags run parallel to the index list, one for each index and not one
        // for each vertex, so a vertex shared by two triangles can carry a different flag in each.
        fetch(&a, idx[i], int8_t(fl[i]));
        fetch(&b, idx[i + 1], int8_t(fl[i + 1]));
        fetch(&c, idx[i + 2], int8_t(fl[i + 2]));
        rs->triangleEntry(d.gc, &a, &b, &c);
      }
    }
    rs->provoking = saved;
  }
  // The counts are cleared even when nothing was drawn, so the next clipped primitive does not
  // draw this one's output again.
  cs->outputIndexCount = cs->outputVertexCount = 0;
}

// ---- points ----

template <bool Indexed, Variant V>
void renderPoints(GLContext* gc) {
  Draw d;
  if (!d.init(gc, Indexed) || !d.rs->pointFunction) return;
  SwVertex a;
  // One local vertex is refilled for each point, so setting the pointer once is enough.
  d.rs->provoking = &a;
  for (uint32_t k = 0; k < d.count; ++k) {
    uint32_t p;
    if (!d.position(k, &p)) continue;
    // A point whose centre is outside a plane is dropped whatever its size.
    if (V != Variant::Direct && d.code(p)) continue;
    d.fetch(&a, p, 1);
    d.rs->pointFunction(gc, &a);
  }
  // The pointer refers to a local vertex and must not outlive this function.
  d.rs->provoking = nullptr;
}

// ---- segments ----

template <bool Indexed, Variant V, uint32_t Mode>
void renderLines(GLContext* gc) {
  Draw d;
  if (!d.init(gc, Indexed) || !d.rs->lineFunction) return;
  SwClipState* cs = nullptr;
  if constexpr (V != Variant::Direct) {
    // Position 1 makes the second end provoke, matching &b below and in drawOutput.
    cs = setUpClip(d, 1);
    if (!cs) return;
  }
  const uint32_t n = d.count;
  // With five vertices GL_LINES gives 2 segments and ignores the last vertex, a strip gives 4 and
  // a loop gives 5.
  uint32_t segments;
  if (Mode == GL_LINES)
    segments = n / 2;
  else if (Mode == GL_LINE_STRIP)
    segments = n >= 2 ? n - 1 : 0;
  else
    segments = n;
  SwVertex a, b;
  d.rs->provoking = &b;
  // Strips and loops restart the stipple once, so the pattern runs on across their joints.
  // Separate lines restart it for each segment in the loop below.
  if (Mode != GL_LINES && segments) d.resetStipple();
  for (uint32_t j = 0; j < segments; ++j) {
    uint32_t ka, kb;
    if (Mode == GL_LINES) {
      ka = 2 * j;
      kb = 2 * j + 1;
    } else if (Mode == GL_LINE_STRIP) {
      ka = j;
      kb = j + 1;
    } else {
      ka = j;
      // The last segment of a loop runs back to the start: with n = 5, j = 4 joins vertex 4 to
      // vertex 0.
      kb = j + 1 == n ? 0 : j + 1;
    }
    uint32_t pa, pb;
    if (!d.position(ka, &pa) || !d.position(kb, &pb)) continue;
    if constexpr (V == Variant::Direct) {
      if (Mode == GL_LINES) d.resetStipple();
      d.fetch(&a, pa, d.own(pa));
      d.fetch(&b, pb, d.own(pb));
      d.rs->lineFunction(gc, &a, &b);
    } else {
      const uint32_t ca = d.code(pa), cb = d.code(pb);
      // A shared bit means both ends lie beyond the same plane, so no part can be visible. Codes 1
      // and 3 share bit 0 and are dropped; codes 1 and 2 share none, and their segment goes to the
      // clipper.
      if (ca & cb) continue;
      if (Mode == GL_LINES) d.resetStipple();
      if ((ca | cb) == 0) {
        d.fetch(&a, pa, 1);
        d.fetch(&b, pb, 1);
        d.rs->lineFunction(gc, &a, &b);
      } else {
        // The clipper takes stream positions, not fetched vertices, and leaves its segments in the
        // clip state for drawOutput to draw and clear.
        __glSwClipLine(cs, pa, pb);
        drawOutput(d, cs, true);
      }
    }
  }
  d.rs->provoking = nullptr;
}

// ---- polygon kinds ----

// One primitive of a polygon kind: its vertices in perimeter order (draw
// positions), the triangles it is drawn as when unclipped (three vertex
// numbers each, with the flag each vertex carries), the flags the edge-flag
// clipper takes, and which vertex of each triangle provokes.
struct Primitive {
  uint32_t k[4];
  uint32_t n;
  uint32_t triangles;
  // The entries index k and are not stream positions. renderPolygons first resolves k into pos and
  // then looks up pos[tri[t][v]].
  uint8_t tri[2][3];
  Flag flags[2][3];
  // One flag for each entry of k. They are read just on the Outline path, which copies them into
  // the clip state.
  Flag clipFlags[4];
  uint32_t provoking;  // position within each triangle
};

// Primitive i of the mode under a variant, i from 0 to primitives - 1.
template <uint32_t Mode, Variant V>
Primitive primitiveOf(uint32_t i, uint32_t count) {
  Primitive p{};
  p.provoking = 2;
  p.triangles = 1;
  p.n = 3;
  const bool outline = V == Variant::Outline;
  for (Flag& f : p.clipFlags) f = kOwn;
  // A flag belongs to the edge that leaves its vertex: fa to a-b, fb to b-c and fc to c-a.
  // Reordering the vertices of a triangle therefore means reordering its flags too.
  auto triangle = [&](int t, uint8_t a, uint8_t b, uint8_t c, Flag fa, Flag fb, Flag fc) {
    p.tri[t][0] = a;
    p.tri[t][1] = b;
    p.tri[t][2] = c;
    p.flags[t][0] = fa;
    p.flags[t][1] = fb;
    p.flags[t][2] = fc;
  };
  switch (Mode) {
    case GL_TRIANGLES:
      p.k[0] = 3 * i, p.k[1] = 3 * i + 1, p.k[2] = 3 * i + 2;
      triangle(0, 0, 1, 2, kOwn, kOwn, kOwn);
      break;
    case GL_TRIANGLE_STRIP: {
      // The last triangle has no successor to draw the shared edge. With count 6 that is i = 3.
      const bool last = i + 3 == count;
      if (i % 2 == 0) {
        p.k[0] = i, p.k[1] = i + 1, p.k[2] = i + 2;
        // The edge from i + 1 to i + 2 is shared with the next triangle, which draws it as its own
        // first edge. Flag 0 here keeps it from being drawn twice.
        triangle(0, 0, 1, 2, kOwn, last || outline ? kOwn : kZero, kOwn);
      } else {
        // Odd triangles swap their first two vertices to keep the winding of the even ones. The
        // newest vertex stays third and still provokes: i = 1 gives 2, 1, 3.
        p.k[0] = i + 1, p.k[1] = i, p.k[2] = i + 2;
        triangle(0, 0, 1, 2, kOwn, kOwn, last || outline ? kOwn : kZero);
      }
      break;
    }
    case GL_TRIANGLE_FAN: {
      const bool last = i + 3 == count;
      p.k[0] = 0, p.k[1] = i + 1, p.k[2] = i + 2;
      // The edge from the newest vertex back to vertex 0 is the first edge of the next triangle,
      // so it is held back until the last one.
      triangle(0, 0, 1, 2, kOwn, kOwn, last || outline ? kOwn : kZero);
      break;
    }
    case GL_POLYGON: {
      const uint32_t k = i + 2;
      p.k[0] = 0, p.k[1] = k - 1, p.k[2] = k;
      // Inner fan edges are not part of the outline. For five vertices the middle triangle is 0,
      // 2, 3, and just its edge 2-3 keeps its flag; the edges at vertex 0 count in the first and
      // last triangles.
      const Flag first = k == 2 ? kOwn : kZero, newest = k + 1 == count ? kOwn : kZero;
      triangle(0, 0, 1, 2, first, kOwn, newest);
      p.clipFlags[0] = first;
      p.clipFlags[2] = newest;
      // A flat polygon takes its values from its first vertex, which is position 0 in each of its
      // triangles.
      p.provoking = 0;
      break;
    }
    case GL_QUADS:
      p.n = 4;
      p.triangles = 2;
      for (uint32_t v = 0; v < 4; ++v) p.k[v] = 4 * i + v;
      // The quad is split along the diagonal 1-3, whose flag is 0 in both halves. Vertex 3 is
      // third in both, so the two halves provoke from the same vertex.
      triangle(0, 0, 1, 3, kOwn, kZero, kOwn);
      triangle(1, 1, 2, 3, kOwn, kOwn, kZero);
      break;
    case GL_QUAD_STRIP: {
      const bool last = i + 2 == count / 2;
      p.n = 4;
      p.triangles = 2;
      const uint32_t b = 2 * i;
      // Stream order zigzags, so the last two are swapped to follow the perimeter: quad 1 has b =
      // 2 and takes 2, 3, 5, 4.
      p.k[0] = b, p.k[1] = b + 1, p.k[2] = b + 3, p.k[3] = b + 2;
      triangle(0, 0, 1, 2, kOwn, kOwn, kZero);
      // The far edge, from b + 3 to b + 2, is also the near edge of the next quad, which draws it.
      // Both halves end on b + 3, the provoking vertex.
      triangle(1, 3, 0, 2, kOwn, kZero, last || outline ? kOwn : kZero);
      break;
    }
    default:
      break;
  }
  // Fill overrides the flags chosen above, so the stream's own edge flags have no effect on it.
  if constexpr (V == Variant::Fill) {
    for (auto& t : p.flags)
      for (Flag& f : t) f = kOne;
    for (Flag& f : p.clipFlags) f = kOne;
  }
  return p;
}

// Leftover vertices are ignored: seven give 2 triangles, 1 quad, 2 quads of a strip, or 5
// triangles of a strip, fan or polygon.
template <uint32_t Mode>
uint32_t primitiveCount(uint32_t n) {
  switch (Mode) {
    case GL_TRIANGLES: return n / 3;
    case GL_QUADS: return n / 4;
    case GL_QUAD_STRIP: return n >= 4 ? n / 2 - 1 : 0;
    default: return n >= 3 ? n - 2 : 0;
  }
}

template <bool Indexed, Variant V, uint32_t Mode>
void renderPolygons(GLContext* gc) {
  Draw d;
  if (!d.init(gc, Indexed) || !d.rs->triangleEntry) return;
  constexpr bool perPrimitiveStipple = Mode == GL_TRIANGLES || Mode == GL_QUADS;
  // A position in Primitive::k, which must name the same vertex that primitiveOf puts at its
  // provoking place: k[3] for quads, k[0] for polygons and k[2] otherwise.
  constexpr uint32_t clipProvoking = Mode == GL_QUADS ? 3 : Mode == GL_POLYGON ? 0 : 2;
  SwClipState* cs = nullptr;
  if constexpr (V != Variant::Direct) {
    cs = setUpClip(d, clipProvoking);
    if (!cs) return;
  }
  const uint32_t primitives = primitiveCount<Mode>(d.count);
  if (!perPrimitiveStipple && d.lineMode && primitives && V != Variant::Fill) d.resetStipple();
  SwVertex rec[3];
  for (uint32_t i = 0; i < primitives; ++i) {
    const Primitive p = primitiveOf<Mode, V>(i, d.count);
    // Triangles leave the fourth entry at 0. It is still passed to the clipper, with quad set to
    // 0.
    uint32_t pos[4] = {0, 0, 0, 0};
    bool ok = true;
    for (uint32_t v = 0; v < p.n && ok; ++v) ok = d.position(p.k[v], &pos[v]);
    if (!ok) continue;
    // all starts full and is ANDed, any starts empty and is ORed. Codes 1, 3, 5 leave all = 1 and
    // are dropped; codes 1, 2, 0 leave all = 0 and any = 3 and are clipped. Direct keeps any at 0.
    uint32_t all = kSwClipCodeMask, any = 0;
    if constexpr (V != Variant::Direct) {
      for (uint32_t v = 0; v < p.n; ++v) {
        all &= d.code(pos[v]);
        any |= d.code(pos[v]);
      }
      if (all) continue;
    }
    if (perPrimitiveStipple && d.lineMode && V != Variant::Fill) d.resetStipple();
    if (V == Variant::Direct || any == 0) {
      // The pointer is to a slot of rec, not to a fixed vertex, so it stays right when the second
      // triangle of a quad refills the slots.
      d.rs->provoking = &rec[p.provoking];
      for (uint32_t t = 0; t < p.triangles; ++t) {
        for (int v = 0; v < 3; ++v) {
          const uint32_t at = pos[p.tri[t][v]];
          d.fetch(&rec[v], at, d.flag(at, p.flags[t][v]));
        }
        d.rs->triangleEntry(gc, &rec[0], &rec[1], &rec[2]);
      }
      continue;
    }
    const uint8_t quad = p.n == 4 ? 1 : 0;
    if constexpr (V == Variant::Outline) {
      // The flags must be in the clip state before the clipper is called, because they are not
      // among its arguments.
      for (uint32_t v = 0; v < p.n; ++v) cs->edgeFlags[v] = d.flag(pos[v], p.clipFlags[v]) ? 1 : 0;
      __glSwClipEdgeFlagPolygon(cs, pos[0], pos[1], pos[2], pos[3], quad);
    } else {
      __glSwClipPolygon(cs, pos[0], pos[1], pos[2], pos[3], quad);
    }
    drawOutput(d, cs, false);
  }
  // rec is local, so the pointer is cleared before it goes out of scope.
  d.rs->provoking = nullptr;
}

}  // namespace

#define QM_SW_RENDER_SET(Prefix, Indexed, V)                                                 \
  void __glSwRender##Prefix##Points(GLContext* gc) { renderPoints<Indexed, V>(gc); }         \
  void __glSwRender##Prefix##Lines(GLContext* gc) {                                          \
    renderLines<Indexed, V, GL_LINES>(gc);                                                   \
  }                                                                                          \
  void __glSwRender##Prefix##LineLoop(GLContext* gc) {                                       \
    renderLines<Indexed, V, GL_LINE_LOOP>(gc);                                               \
  }                                                                                          \
  void __glSwRender##Prefix##LineStrip(GLContext* gc) {                                      \
    renderLines<Indexed, V, GL_LINE_STRIP>(gc);                                              \
  }
// Suffix is separate from Prefix because the line-mode variants exist for polygon kinds alone.
// Points and lines have no polygon mode, so the LineMode rows of the table reuse the clipped point
// and line functions.
#define QM_SW_RENDER_POLYGONS(Prefix, Suffix, Indexed, V)                                    \
  void __glSwRender##Prefix##Triangles##Suffix(GLContext* gc) {                              \
    renderPolygons<Indexed, V, GL_TRIANGLES>(gc);                                            \
  }                                                                                          \
  void __glSwRender##Prefix##TriangleStrip##Suffix(GLContext* gc) {                          \
    renderPolygons<Indexed, V, GL_TRIANGLE_STRIP>(gc);                                       \
  }                                                                                          \
  void __glSwRender##Prefix##TriangleFan##Suffix(GLContext* gc) {                            \
    renderPolygons<Indexed, V, GL_TRIANGLE_FAN>(gc);                                         \
  }                                                                                          \
  void __glSwRender##Prefix##Quads##Suffix(GLContext* gc) {                                  \
    renderPolygons<Indexed, V, GL_QUADS>(gc);                                                \
  }                                                                                          \
  void __glSwRender##Prefix##QuadStrip##Suffix(GLContext* gc) {                              \
    renderPolygons<Indexed, V, GL_QUAD_STRIP>(gc);                                           \
  }                                                                                          \
  void __glSwRender##Prefix##Polygon##Suffix(GLContext* gc) {                                \
    renderPolygons<Indexed, V, GL_POLYGON>(gc);                                              \
  }

QM_SW_RENDER_SET(, false, Variant::Direct)
QM_SW_RENDER_SET(Indexed, true, Variant::Direct)
QM_SW_RENDER_SET(Clipped, false, Variant::Fill)
QM_SW_RENDER_SET(ClippedIndexed, true, Variant::Fill)
QM_SW_RENDER_POLYGONS(, , false, Variant::Direct)
QM_SW_RENDER_POLYGONS(Indexed, , true, Variant::Direct)
QM_SW_RENDER_POLYGONS(Clipped, , false, Variant::Fill)
QM_SW_RENDER_POLYGONS(ClippedIndexed, , true, Variant::Fill)
QM_SW_RENDER_POLYGONS(Clipped, LineMode, false, Variant::Outline)
QM_SW_RENDER_POLYGONS(ClippedIndexed, LineMode, true, Variant::Outline)
#undef QM_SW_RENDER_SET
#undef QM_SW_RENDER_POLYGONS

#define QM_SW_ROW(Prefix, Suffix)                                                            \
  __glSwRender##Prefix##Points, __glSwRender##Prefix##Lines, __glSwRender##Prefix##LineLoop,  \
      __glSwRender##Prefix##LineStrip, __glSwRender##Prefix##Triangles##Suffix,               \
      __glSwRender##Prefix##TriangleStrip##Suffix, __glSwRender##Prefix##TriangleFan##Suffix, \
      __glSwRender##Prefix##Quads##Suffix, __glSwRender##Prefix##QuadStrip##Suffix,           \
      __glSwRender##Prefix##Polygon##Suffix

const SwContextFn SwPrimitiveTable[kSwPrimitiveTableSize] = {
    QM_SW_ROW(, ),
    QM_SW_ROW(Indexed, ),
    QM_SW_ROW(Clipped, ),
    QM_SW_ROW(ClippedIndexed, ),
    QM_SW_ROW(Clipped, LineMode),
    QM_SW_ROW(ClippedIndexed, LineMode),
};
#undef QM_SW_ROW
