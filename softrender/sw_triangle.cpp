// Triangles: the entry decides facing, culling, the face's colours and its
// polygon mode; the aliased fill walks both halves of the triangle with a
// 31-bit fixed-point edge walk and hands one span per row to the span
// function; the fog wrappers fog the vertex colours around the fill.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gl/context.h"
#include "softrender/sw_fragment.h"
#include "gl/drawable.h"
#include "softrender/sw_point.h"
#include "softrender/sw_primitives.h"
#include "softrender/sw_state.h"
#include "softrender/sw_vertex.h"

namespace {

// Window coordinates beyond this are not held by the fixed-point walk; such
// triangles are dropped (the clipper keeps drawn ones far inside it).
constexpr float kCoordinateLimit = 16777216.0f;
// Slopes are held to this so one row step cannot overflow the edge's x.
constexpr double kSlopeLimit = 33554432.0;
// One whole pixel in the fraction of an edge. SwEdge::fraction stays in 0 .. 2^31 - 1, which
// leaves bit 31 free to show a carry or a borrow when a row step is added.
constexpr double kFraction = 2147483648.0;

// trunc(v) held to the 32-bit range; NaN gives 0.
int32_t trunc32(double v) {
  // NaN is the one value that differs from itself. The range tests come before the cast because
  // converting an out-of-range double to int32_t is undefined in C++.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

// Null when no draw set is bound, so callers test the result as well as the enable bit.
SwDepthBuffer* depthOf(const SwRasterStateRecord* rs) {
  return rs->drawSet ? rs->drawSet->depth : nullptr;
}
SwStencilBuffer* stencilOf(const SwRasterStateRecord* rs) {
  return rs->drawSet ? rs->drawSet->stencil : nullptr;
}

// Returns the vertex's own storage, not a copy; f is 0 for front and nonzero for back.
float* faceColor(SwVertex* v, uint32_t f) { return f ? v->backColor : v->frontColor; }
float* faceSecondary(SwVertex* v, uint32_t f) { return f ? v->backSecondary : v->frontSecondary; }

// The colour arrays of the three vertices scaled by the channel scales and
// z by the depth scale for the length of a fill, each storage once, every
// value put back into the place it came from.
class ScaledTriangle {
 public:
  // Scales in place, so the vertices hold buffer-scale values until the destructor runs. The fills
  // build this object after their coordinate test and before anything reads a colour or z.
  ScaledTriangle(SwRasterStateRecord* rs, SwVertex* const* v) {
    for (int i = 0; i < 3; ++i) {
      vertices_[i] = v[i];
      z_[i] = v[i]->z;
      v[i]->z *= rs->depthMax;
    }
    // The provoking vertex may lie outside the three, and a flat fill reads its colour, so its
    // arrays are scaled too. If it is one of the three, scale() finds the storage already listed
    // and leaves it alone.
    SwVertex* p = rs->provoking;
    if (p) {
      scale(rs, p->color);
      scale(rs, p->secondary);
    }
    for (int i = 0; i < 3; ++i) scale(rs, v[i]->color);
    for (int i = 0; i < 3; ++i) scale(rs, v[i]->secondary);
  }
  // Restores through the saved addresses rather than the vertices' colour pointers, so the right
  // storage is written even if a pointer has moved meanwhile. Being a destructor, it also covers
  // the early returns of the fills.
  ~ScaledTriangle() {
    for (int i = count_ - 1; i >= 0; --i) memcpy(saved_[i].where, saved_[i].value, 16);
    for (int i = 0; i < 3; ++i) vertices_[i]->z = z_[i];
  }
  ScaledTriangle(const ScaledTriangle&) = delete;
  ScaledTriangle& operator=(const ScaledTriangle&) = delete;
  // The value a colour array held before scaling.
  void original(const float* c, float* out) const {
    // A null array gives zeros, and an array that was not scaled gives its present contents.
    memset(out, 0, 16);
    if (!c) return;
    memcpy(out, c, 16);
    for (int i = 0; i < count_; ++i)
      if (saved_[i].where == c) memcpy(out, saved_[i].value, 16);
  }
  float originalZ(int i) const { return z_[i]; }

 private:
  // Flat shading points all three vertices at one array, so storage is recognised by address. With
  // a channel maximum of 255, a shared 0.5 becomes 127.5 once; without the check it would be
  // multiplied by 255 for every vertex that refers to it.
  void scale(const SwRasterStateRecord* rs, float* c) {
    if (!c) return;
    for (int i = 0; i < count_; ++i)
      if (saved_[i].where == c) return;
    saved_[count_].where = c;
    memcpy(saved_[count_].value, c, 16);
    ++count_;
    for (int k = 0; k < 4; ++k) c[k] *= rs->colorMax[k];
  }
  struct Saved {
    float* where;
    float value[4];
  };
  // Eight entries are the most that can be needed: two arrays from the provoking vertex and two
  // from each of the three vertices. A further array per vertex would need a larger table, since
  // scale() does not test the count.
  Saved saved_[8] = {};
  int count_ = 0;
  SwVertex* vertices_[3] = {};
  float z_[3] = {};
};

// The enabled units that texture spans.
uint32_t texturedUnits(const GLContext* gc, const SwRasterStateRecord* rs) {
  // Masked to eight bits because the unit loops here run over u < 8 and the per-unit arrays are
  // indexed by the same number.
  if (!(rs->enables & kSwEnableTexture)) return 0;
  return uint32_t(gc->state.enabledTargetUnits) & 0xFFu;
}

// A vertex's s, t, r, q of a unit as interpolated (times 1/w when asked).
void texCoordsOf(const SwRasterStateRecord* rs, const SwVertex* v, uint32_t u, float* out) {
  // With the second texture bit set the coordinates are multiplied by rhw, q included, so that
  // they can be stepped linearly in window space and divided by q per pixel.
  const float m = (rs->enables & kSwEnableTexture2) ? v->rhw : 1.0f;
  for (int k = 0; k < 4; ++k) out[k] = v->texCoords[u][k] * m;
}

// Gradients of an attribute over the triangle of the fill.
struct Plane {
  // Solves two equations, one along T - B and one along M - B, for the change per pixel in x and
  // y; k must be 1 / (tx * my - mx * ty). With T (0,0), M (4,2), B (0,4) that determinant is 16,
  // and an attribute equal to x (0, 4, 0) gives dx = (0 * -2 - 4 * -4) / 16 = 1 and dy = 0.
  float tx, ty, mx, my, bx, by;  // T - B and M - B in x and y
  float k;
  void gradient(float aT, float aM, float aB, float* dx, float* dy) const {
    const float t = aT - aB, m = aM - aB;
    *dx = (t * my - m * ty) * k;
    *dy = (m * tx - t * mx) * k;
  }
};

// One textured unit's coordinates at T, M and B, their gradients over the
// triangle and the level-of-detail term at each vertex; the left edge and
// the span take the gradients as their steps.
void unitTextureGradients(GLContext* gc, SwRasterStateRecord* rs, const Plane& pl, const SwVertex* T,
                          const SwVertex* M, const SwVertex* B, uint32_t u, float c[3][4], float lod[3]) {
  // The rows of c are in the order T, M, B, the same order that gradient() and the lod array use.
  texCoordsOf(rs, T, u, c[0]);
  texCoordsOf(rs, M, u, c[1]);
  texCoordsOf(rs, B, u, c[2]);
  // g holds the four x gradients in 0 .. 3 and the four y gradients in 4 .. 7, and the hook
  // receives it in that layout.
  float g[8];
  for (int k = 0; k < 4; ++k) pl.gradient(c[0][k], c[1][k], c[2][k], &g[k], &g[4 + k]);
  lod[0] = lod[1] = lod[2] = 0;
  // The term is multiplied by q at the vertex so that it interpolates like s, t and r; smoothRow
  // divides by q again. Without a hook the three terms stay zero, and so do their gradients.
  if (SwTriangleLodFn hook = rs->units[u].triangleLod)
    for (int i = 0; i < 3; ++i) lod[i] = hook(gc, g, c[i], u) * c[i][3];
  SwLeftEdge& l = rs->left;
  for (int k = 0; k < 4; ++k) l.texDx[u][k] = g[k], l.texDy[u][k] = g[4 + k];
  pl.gradient(lod[0], lod[1], lod[2], &l.texDx[u][4], &l.texDy[u][4]);
  // Index 4 is the level-of-detail term. The span steps equal the left edge's x gradients because
  // both describe a move of one column.
  for (int k = 0; k < 5; ++k) rs->span.texStep[u][k] = l.texDx[u][k];
}

// The first depth value of a row: even, formed through a 64-bit integer,
// held to the 32-bit range.
uint32_t startDepth(float z) {
  // Halving, truncating and doubling clears the low bit: 7.0 gives 3.5, then 3, then 6. The
  // largest result is 4294967294. Negative values and NaN fail the first test and give 0.
  double h = double(z) * 0.5;
  if (!(h > 0.0)) return 0;
  if (h > 2147483647.0) h = 2147483647.0;
  return uint32_t(uint64_t(int64_t(h)) * 2u);
}

// The sum is made unsigned so that it wraps, and bit 31 then tells whether a whole pixel was
// crossed: upwards for a positive step, downwards for a negative one. Slope 1.5 has little 1, big
// 2 and step 2^30, so from fraction 0 the edge moves 1, then 2, which is 3 columns in two rows.
void stepEdge(SwEdge& e, bool* big) {
  const int32_t f = int32_t(uint32_t(e.fraction) + uint32_t(e.fractionStep));
  *big = f < 0;
  // Clearing bit 31 takes one pixel off after a carry and adds one after a borrow, so the fraction
  // is back in 0 .. 2^31 - 1 in both cases.
  e.fraction = f & 0x7fffffff;
  const int64_t x = int64_t(e.x) + (*big ? e.big : e.little);
  // Holding x to 2^30 either way keeps later sums such as leftEdge.x + 1 within 32 bits, however
  // many rows are walked.
  e.x = int32_t(std::clamp<int64_t>(x, -(int64_t(1) << 30), int64_t(1) << 30));
}

}  // namespace

// ---- entry ----

void __glSwCullAllTriangles(GLContext*, SwVertex*, SwVertex*, SwVertex*) {}

// Colour pointers are set for the chosen face before the point, line or fill function runs, and
// put back to the front arrays afterwards. Callers must not expect a colour pointer of their own
// to survive the call.
void __glSwDrawTriangle(GLContext* gc, SwVertex* p0, SwVertex* p1, SwVertex* p2) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !p0 || !p1 || !p2) return;
  // Twice the signed area. The sign bit picks the entry of faceForArea, so a zero area is still
  // given a face and can still be culled or drawn as points or lines.
  const float area = (p1->y - p2->y) * (p0->x - p2->x) - (p0->y - p2->y) * (p1->x - p2->x);
  const uint32_t f = std::signbit(area) ? rs->faceForArea[0] & 1 : rs->faceForArea[1] & 1;
  // f is 0 or 1 here, so any other value in culledFace culls neither face.
  if (f == rs->culledFace) return;
  SwVertex* v[3] = {p0, p1, p2};
  const bool secondary = (rs->enables & kSwEnableSeparateSpecular) != 0;
  SwVertex* provoking = rs->provoking;
  if (rs->enables & kSwEnableSmoothFaces) {
    for (SwVertex* x : v) {
      x->color = faceColor(x, f);
      if (secondary) x->secondary = faceSecondary(x, f);
    }
  } else {
    // Flat faces point all three vertices at one vertex's arrays without copying. The last vertex,
    // p2, stands in when no provoking vertex is set.
    SwVertex* p = provoking ? provoking : p2;
    float* c = faceColor(p, f);
    float* s = faceSecondary(p, f);
    // The provoking vertex's own pointer has to move as well, because it may be none of the three
    // and the fills read its colour directly.
    p->color = c;
    if (secondary) p->secondary = s;
    for (SwVertex* x : v) {
      x->color = c;
      if (secondary) x->secondary = s;
    }
  }
  // Mode 0 draws points, 1 lines and 2 the filled triangle. An edge belongs to the vertex it
  // starts at: v[i]'s edge flag governs the line from v[i] to the next vertex, and the modulo
  // closes the loop from the third back to the first.
  switch (rs->polygonMode[f]) {
    case 0:
      if (rs->pointFunction)
        for (SwVertex* x : v)
          if (x->edgeFlag) rs->pointFunction(gc, x);
      break;
    case 1:
      if (rs->lineFunction)
        for (int i = 0; i < 3; ++i)
          if (v[i]->edgeFlag) rs->lineFunction(gc, v[i], v[(i + 1) % 3]);
      break;
    case 2:
      // A zero-area triangle has no interior, and the fills divide by its determinant.
      if (area != 0.0f && rs->fillFunction) rs->fillFunction(gc, p0, p1, p2);
      break;
    default:
      break;
  }
  // Back to the front colours: the vertices may be shared with the next
  // triangle of a strip or fan.
  for (SwVertex* x : v) {
    x->color = x->frontColor;
    if (secondary) x->secondary = x->frontSecondary;
  }
  if (provoking) {
    provoking->color = provoking->frontColor;
    if (secondary) provoking->secondary = provoking->frontSecondary;
  }
}

// ---- per-vertex fog ----

namespace {

// The vertex colours are still in 0 .. 1 here (the fill scales them to the
// colour buffer's maxima afterwards), so they are fogged with the fog
// colour itself, not with the fog colour in the buffer's scale.
void fogUnitColor(GLContext* gc, float* result, const float* color, float distance) {
  // Works on a local fragment, so the source colour is left as it was; the other fields of the
  // fragment are zero.
  SwFragment f{};
  memcpy(f.color, color, sizeof(f.color));
  __glSwFogNormalizedColor(gc, &f, distance);
  memcpy(result, f.color, sizeof(f.color));
}

// With kOwnColour each vertex's own colour is fogged. Without it the provoking colour is fogged
// three times, once with each vertex's distance, so the three results differ by fog alone. The
// secondary colours are left alone in both forms.
template <bool kOwnColour>
void fogTriangle(GLContext* gc, SwVertex* p0, SwVertex* p1, SwVertex* p2) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !p0 || !p1 || !p2 || !rs->wrappedFill) return;
  SwVertex* v[3] = {p0, p1, p2};
  // The fogged colours live on this stack frame and the vertices point at them just for the
  // wrapped call, so every pointer has to be restored before returning.
  float fogged[3][4];
  float* saved[3];
  const SwVertex* provoking = rs->provoking ? rs->provoking : p2;
  for (int i = 0; i < 3; ++i) {
    // The pointers are saved here but swapped in a later loop. Swapping at once would make the
    // flat form read an already fogged provoking colour for the vertices after it and fog them
    // twice.
    saved[i] = v[i]->color;
    const float* in = kOwnColour ? v[i]->color : provoking->color;
    if (in)
      fogUnitColor(gc, fogged[i], in, v[i]->fog);
    else
      memset(fogged[i], 0, sizeof(fogged[i]));
  }
  // The provoking vertex may be none of the three: its colour is fogged
  // with the first vertex's distance in that case.
  SwVertex* p = rs->provoking;
  float* provokingSaved = p ? p->color : nullptr;
  float provokingFogged[4];
  // When the provoking vertex is one of the three, the loops over v already swap and restore its
  // pointer; it is treated apart just when it lies outside.
  const bool outside = p && p != p0 && p != p1 && p != p2;
  if (outside && p->color) fogUnitColor(gc, provokingFogged, p->color, p0->fog);
  for (int i = 0; i < 3; ++i) v[i]->color = fogged[i];
  if (outside && provokingSaved) p->color = provokingFogged;
  // The wrapped fill scales the arrays the vertices point at now, which are the fogged copies, and
  // not the vertices' own colours.
  rs->wrappedFill(gc, p0, p1, p2);
  for (int i = 0; i < 3; ++i) v[i]->color = saved[i];
  if (outside) p->color = provokingSaved;
}

}  // namespace

void __glSwFogSmoothTriangle(GLContext* gc, SwVertex* a, SwVertex* b, SwVertex* c) {
  fogTriangle<true>(gc, a, b, c);
}
void __glSwFogFlatTriangle(GLContext* gc, SwVertex* a, SwVertex* b, SwVertex* c) {
  fogTriangle<false>(gc, a, b, c);
}

// ---- edges ----

void __glSwSnapRightEdge(SwEdge* e, float x, float slope) {
  // Turns a position and a slope into the integer walk that stepEdge takes. Although named for the
  // right edge, it also does the work for the left one, through __glSwSnapLeftEdge.
  if (!e) return;
  // x to a multiple of 0.00001, through a 64-bit integer.
  const double held = std::clamp(double(x), -67108864.0, 67108864.0);
  // Rounding puts an x that is a hair below a column onto it: 2.999999 becomes 300000
  // hundred-thousandths, which is 3.0, and floors to 3 instead of 2. NaN passes through the clamp
  // and is turned into 0 here.
  const float snapped = held == held ? float(double(int64_t(held * 100000.0 + 0.5)) / 100000.0) : 0.0f;
  // Floor and not truncation, so that the fraction is positive left of zero as well: -1.25 becomes
  // column -2 with fraction 0.75.
  const double fl = std::floor(double(snapped));
  e->x = int32_t(fl);
  double fraction = (double(snapped) - fl) * kFraction;
  if (fraction >= kFraction) fraction = 0.0, e->x += 1;
  e->fraction = int32_t(fraction);
  if (e->fraction < 0) e->fraction = 0;
  double s = double(slope);
  // A horizontal edge gives an infinite slope or, with 0 / 0, NaN. NaN becomes 0 and infinity is
  // held by the clamp, so the casts below stay in range.
  if (!(s == s)) s = 0.0;
  s = std::clamp(s, -kSlopeLimit, kSlopeLimit);
  // little is the slope cut towards zero and big is one column further from zero. Slope 1.5 gives
  // 1, 2 and a step of 2^30; slope -0.25 gives 0, -1 and a step of -2^29, so from fraction 0 the
  // first row borrows and moves one column left.
  e->little = int32_t(s);
  if (s >= 0.0) {
    e->fractionStep = int32_t((s - e->little) * kFraction);
    e->big = e->little + 1;
  } else {
    e->fractionStep = -int32_t((e->little - s) * kFraction);
    e->big = e->little - 1;
  }
}

// Has to run before __glSwSetupLeftEdgeAttributes, which reads the edge's x, little and big from
// the state.
void __glSwSnapLeftEdge(GLContext* gc, float x, float slope) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return;
  __glSwSnapRightEdge(&rs->leftEdge, x, slope);
  const SwEdge& e = rs->leftEdge;
  SwLeftEdge& l = rs->left;
  if (const SwDepthBuffer* d = depthOf(rs); d && (rs->enables & kSwEnableDepth)) {
    // Bytes from one row's address to the next: a full pitch plus the columns the edge moves. With
    // 640 pixels of pitch at 4 bytes and a little step of 1, that is (640 + 1) * 4 = 2564.
    l.depthLittle = trunc32((double(d->pitchPixels) + e.little) * d->bytesPerPixel);
    l.depthBig = trunc32((double(d->pitchPixels) + e.big) * d->bytesPerPixel);
  }
  if (const SwStencilBuffer* s = stencilOf(rs); s && (rs->enables & kSwEnableStencil)) {
    l.stencilLittle = trunc32((double(s->pitchPixels) + e.little) * s->bytesPerPixel);
    l.stencilBig = trunc32((double(s->pitchPixels) + e.big) * s->bytesPerPixel);
  }
}

void __glSwSetupLeftEdgeAttributes(GLContext* gc, const SwVertex* v, const float* color,
                                   const float* secondary, const float* lod, float dx, float dy) {
  // Needs the x and y gradients already stored in rs->left. dx and dy are the offsets from v to
  // the point where the first row is evaluated.
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !v) return;
  SwLeftEdge& l = rs->left;
  // One row down moves the edge by L columns, so an attribute changes by ddx * L + ddy. A big step
  // moves one column more, to the right when big exceeds little and to the left otherwise, hence
  // the added or subtracted ddx.
  const float L = float(rs->leftEdge.little);
  const bool up = rs->leftEdge.big > rs->leftEdge.little;
  auto setup = [&](float start, float ddx, float ddy, float* value, float* little, float* big) {
    *value = start + ddx * dx + ddy * dy;
    *little = ddx * L + ddy;
    *big = up ? *little + ddx : *little - ddx;
  };
  if (rs->enables & kSwEnableSmooth) {
    const int sets = (rs->enables & kSwEnableSeparateSpecular) ? 2 : 1;
    for (int set = 0; set < sets; ++set) {
      // A null colour array starts the set at zero.
      const float* c = set ? secondary : color;
      for (int k = 0; k < 4; ++k)
        setup(c ? c[k] : 0.0f, l.colorDx[set][k], l.colorDy[set][k], &l.color[set][k],
              &l.colorLittle[set][k], &l.colorBig[set][k]);
    }
  }
  const uint32_t units = texturedUnits(gc, rs);
  for (uint32_t u = 0; u < 8; ++u) {
    if (!((units >> u) & 1)) continue;
    float c[5];
    // Fills the first four entries; the fifth is the level-of-detail term, taken from the caller
    // because it was computed together with the gradients.
    texCoordsOf(rs, v, u, c);
    c[4] = lod ? lod[u] : 0.0f;
    for (int k = 0; k < 5; ++k)
      setup(c[k], l.texDx[u][k], l.texDy[u][k], &l.tex[u][k], &l.texLittle[u][k],
            &l.texBig[u][k]);
  }
  // Depth is walked in integers, so its steps are truncated once here and the row loop adds them
  // without conversion.
  if (rs->enables & kSwEnableDepthBuffer) {
    const float little = l.zDx * L + l.zDy;
    l.zLittle = trunc32(little);
    l.zBig = trunc32(up ? little + l.zDx : little - l.zDx);
    l.z = startDepth(v->z + l.zDx * dx + l.zDy * dy);
  }
}

// ---- row walk ----

void __glSwFillSubTriangle(GLContext* gc, int32_t first, int32_t end) {
  // Walks rows first .. end - 1 and leaves both edges and the left attributes at row end. The fill
  // relies on this to carry the long edge from the upper half into the lower one without setting
  // it again.
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !rs->spanFunction) return;
  SwSpan& sp = rs->span;
  SwLeftEdge& l = rs->left;
  SwColorBuffer* buffer = rs->drawBuffer;
  // The rows and columns a span may touch: the clip rectangle within the
  // colour buffer and, where they are addressed, the depth and stencil
  // buffers, so that no address of a span lies outside its buffer.
  const int32_t* clip = gc->state.viewport.clipRect;
  int64_t x0 = std::max<int64_t>(clip[0], 0), x1 = clip[2];
  int64_t y0 = std::max<int64_t>(clip[1], 0), y1 = clip[3];
  if (buffer) x1 = std::min<int64_t>(x1, buffer->width), y1 = std::min<int64_t>(y1, buffer->height);
  SwDepthBuffer* d = (rs->enables & kSwEnableDepth) ? depthOf(rs) : nullptr;
  SwStencilBuffer* s = (rs->enables & kSwEnableStencil) ? stencilOf(rs) : nullptr;
  if (d) x1 = std::min<int64_t>(x1, d->width), y1 = std::min<int64_t>(y1, d->height);
  if (s) x1 = std::min<int64_t>(x1, s->width), y1 = std::min<int64_t>(y1, s->height);
  const bool smooth = (rs->enables & kSwEnableSmooth) != 0;
  const int sets = (rs->enables & kSwEnableSeparateSpecular) ? 2 : 1;
  const uint32_t units = texturedUnits(gc, rs);
  const bool depth = (rs->enables & kSwEnableDepthBuffer) != 0;
  for (int64_t a = first; a < end; ++a) {
    // A span runs from the left column up to but not including the right one: left 3 and right 7
    // give columns 3 to 6. Crossed or equal edges give no span.
    const int64_t left = rs->leftEdge.x, right = rs->rightEdge.x;
    const int64_t from = std::max(left, x0), to = std::min(right, x1);
    if (a >= y0 && a < y1 && to > from) {
      // Columns cut off on the left still count for the attributes. With left at -3 and the bound
      // at 0, skip is 3 and the values are moved on by three x gradients.
      const float skip = float(from - left);
      sp.x = int32_t(from);
      sp.y = int32_t(a);
      sp.length = int32_t(to - from);
      if (smooth)
        for (int set = 0; set < sets; ++set)
          for (int k = 0; k < 4; ++k) sp.color[set][k] = l.color[set][k] + l.colorDx[set][k] * skip;
      for (uint32_t u = 0; u < 8; ++u) {
        if (!((units >> u) & 1)) continue;
        SwSpanUnit& su = sp.units[u];
        const float* t = l.tex[u];
        const float* g = l.texDx[u];
        su.s = t[0] + g[0] * skip, su.t = t[1] + g[1] * skip, su.r = t[2] + g[2] * skip;
        su.q = t[3] + g[3] * skip, su.lod = t[4] + g[4] * skip;
      }
      // Unsigned arithmetic wraps modulo 2^32, so a negative zStep lowers the depth as intended
      // without signed overflow.
      if (depth) sp.z = l.z + uint32_t(sp.zStep) * uint32_t(from - left);
      // The row and column are 64-bit here, so the offsets are formed in 64 bits. The span
      // function gets null when depth is off or the buffer has no storage.
      sp.depthAddress = d && d->data ? d->data + (a + d->yOffset) * d->pitchBytes +
                                           (from + d->xOffset) * d->bytesPerPixel
                                     : nullptr;
      sp.stencilAddress = s && s->data ? s->data + (a + s->yOffset) * s->pitchBytes +
                                             (from + s->xOffset) * s->bytesPerPixel +
                                             s->bitOffset / 8
                                       : nullptr;
      sp.colorBuffer = buffer;
      rs->spanFunction(gc);
    }
    bool big;
    // Runs for rows outside the bounds as well, since the walk must stay in step with the row
    // number. The left edge's big flag picks the attribute steps, so those are added before the
    // right edge's step overwrites it.
    stepEdge(rs->leftEdge, &big);
    if (smooth)
      for (int set = 0; set < sets; ++set)
        for (int k = 0; k < 4; ++k)
          l.color[set][k] += big ? l.colorBig[set][k] : l.colorLittle[set][k];
    for (uint32_t u = 0; u < 8; ++u) {
      if (!((units >> u) & 1)) continue;
      for (int k = 0; k < 5; ++k) l.tex[u][k] += big ? l.texBig[u][k] : l.texLittle[u][k];
    }
    if (depth) l.z += uint32_t(big ? l.zBig : l.zLittle);
    stepEdge(rs->rightEdge, &big);
  }
}

// ---- aliased fill ----

void __glSwFillTriangle(GLContext* gc, SwVertex* p0, SwVertex* p1, SwVertex* p2) {
  // The triangle is split at the middle vertex into an upper and a lower half. The edge T - B
  // spans both halves and the two short edges meet at M.
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !p0 || !p1 || !p2) return;
  SwVertex* v[3] = {p0, p1, p2};
  // Written as a negated <= so that NaN fails it too.
  for (const SwVertex* x : v)
    if (!(std::fabs(x->x) <= kCoordinateLimit && std::fabs(x->y) <= kCoordinateLimit)) return;
  // Must outlive every use of the vertices' colours and z below; each return after this point
  // restores them.
  ScaledTriangle scaled(rs, v);
  // Ascending y; equal y puts the later-submitted vertex first.
  SwVertex* T = p2;
  SwVertex* M = p1;
  SwVertex* B = p0;
  // Three compare-and-swap steps sort three vertices. The strict < leaves equal rows in the
  // starting order p2, p1, p0.
  if (M->y < T->y) std::swap(T, M);
  if (B->y < M->y) std::swap(M, B);
  if (M->y < T->y) std::swap(T, M);
  Plane pl;
  pl.tx = T->x - B->x, pl.ty = T->y - B->y;
  pl.mx = M->x - B->x, pl.my = M->y - B->y;
  // Twice the signed area in the sorted order. Zero, infinity and NaN are dropped because the
  // gradients multiply by 1 / D.
  const float D = pl.tx * pl.my - pl.mx * pl.ty;
  if (D == 0.0f || !std::isfinite(D)) return;
  // A positive D means that M lies to the right of the long edge, which is then the left one. T
  // (0,0), M (4,2), B (0,4) gives D = 0 * -2 - 4 * -4 = 16, so the long edge at x = 0 is on the
  // left.
  const bool longLeft = !std::signbit(D);
  pl.k = 1.0f / D;
  SwLeftEdge& l = rs->left;
  SwSpan& sp = rs->span;
  const uint32_t e = rs->enables;

  // Colours.
  const int sets = (e & kSwEnableSeparateSpecular) ? 2 : 1;
  if (e & kSwEnableSmooth) {
    for (int set = 0; set < sets; ++set) {
      const float* cT = set ? T->secondary : T->color;
      const float* cM = set ? M->secondary : M->color;
      const float* cB = set ? B->secondary : B->color;
      for (int k = 0; k < 4; ++k) {
        if (cT && cM && cB)
          pl.gradient(cT[k], cM[k], cB[k], &l.colorDx[set][k], &l.colorDy[set][k]);
        else
          l.colorDx[set][k] = l.colorDy[set][k] = 0.0f;
        sp.colorStep[set][k] = l.colorDx[set][k];
      }
    }
  } else {
    // A flat colour is written to the span once for the whole triangle; the row walk leaves it
    // alone when smooth shading is off.
    const SwVertex* p = rs->provoking ? rs->provoking : p2;
    for (int set = 0; set < sets; ++set) {
      const float* c = set ? p->secondary : p->color;
      for (int k = 0; k < 4; ++k) sp.color[set][k] = c ? c[k] : 0.0f, sp.colorStep[set][k] = 0.0f;
    }
  }
  // Texture coordinates with their level-of-detail terms.
  float lodT[8] = {}, lodM[8] = {};
  const uint32_t units = texturedUnits(gc, rs);
  for (uint32_t u = 0; u < 8; ++u) {
    if (!((units >> u) & 1)) continue;
    float c[3][4], lod[3];
    unitTextureGradients(gc, rs, pl, T, M, B, u, c, lod);
    // The terms of T and M are enough, because a left edge starts at one of these two and not at
    // B.
    lodT[u] = lod[0], lodM[u] = lod[1];
  }
  // Depth.
  if (e & kSwEnableDepthBuffer) {
    pl.gradient(T->z, M->z, B->z, &l.zDx, &l.zDy);
    sp.zStep = trunc32(l.zDx);
    // The depth step over 32 pixels, shifted as unsigned so that a large or negative step wraps.
    sp.zStep32 = int32_t(uint32_t(sp.zStep) << 5);
  }

  // Rows: the truncated row bounds, walked only within the rows a span can
  // reach; an edge is set at the first row walked.
  const int64_t t = int64_t(std::floor(T->y)), m = int64_t(std::floor(M->y)),
                b = int64_t(std::floor(B->y));
  const int32_t* clip = gc->state.viewport.clipRect;
  int64_t top = std::max<int64_t>(clip[1], 0), bottom = clip[3];
  if (rs->drawBuffer) bottom = std::min<int64_t>(bottom, rs->drawBuffer->height);
  // Row r is evaluated at y = r + 1. With T, M and B at y 2.5, 5.2 and 9.7 the upper half has rows
  // 2 to 4 and the lower half rows 5 to 8; row 9 would be evaluated at 10, below B, and is left
  // out.
  const int64_t r0 = std::max(t, top), upperEnd = std::min(m, bottom);
  const int64_t r1 = std::max(m, top), lowerEnd = std::min(b, bottom);
  // Past this test T and B lie in different rows, so the slope of the long edge has a nonzero
  // divisor. The tests for upper and lower do the same for the short edges.
  if (r0 >= std::min(b, bottom)) return;
  auto slope = [](const SwVertex* a, const SwVertex* c) { return (a->x - c->x) / (a->y - c->y); };
  const float sTB = slope(T, B);
  // Distance from T down to the line where the first walked row is evaluated: T at 2.5 and r0 = 2
  // give 0.5. Rows clipped off at the top are jumped over by this offset instead of being walked.
  const float dyT = float(double(r0) + 1.0 - T->y);
  const bool upper = r0 < upperEnd, lower = r1 < lowerEnd;
  if (longLeft) {
    __glSwSnapLeftEdge(gc, T->x + dyT * sTB, sTB);
    // Evaluated at the right border of the edge's column, hence x + 1, to match the row's
    // evaluation at its lower border. The snap before it has to come first because this reads
    // leftEdge.x.
    __glSwSetupLeftEdgeAttributes(gc, T, T->color, T->secondary, lodT,
                                  float(rs->leftEdge.x + 1) - T->x, dyT);
    if (upper) {
      __glSwSnapRightEdge(&rs->rightEdge, T->x + dyT * slope(T, M), slope(T, M));
      __glSwFillSubTriangle(gc, int32_t(r0), int32_t(upperEnd));
    }
    if (lower) {
      // When the upper half is not walked, r1 is r0 and the long edge is
      // already at the first row.
      const float dyM = float(double(r1) + 1.0 - M->y);
      // Just the right edge changes at M. The left edge and its attributes carry on from where the
      // upper half left them.
      __glSwSnapRightEdge(&rs->rightEdge, M->x + dyM * slope(M, B), slope(M, B));
      __glSwFillSubTriangle(gc, int32_t(r1), int32_t(lowerEnd));
    }
  } else {
    if (upper) {
      __glSwSnapRightEdge(&rs->rightEdge, T->x + dyT * sTB, sTB);
      const float sTM = slope(T, M);
      __glSwSnapLeftEdge(gc, T->x + dyT * sTM, sTM);
      __glSwSetupLeftEdgeAttributes(gc, T, T->color, T->secondary, lodT,
                                    float(rs->leftEdge.x + 1) - T->x, dyT);
      __glSwFillSubTriangle(gc, int32_t(r0), int32_t(upperEnd));
    }
    if (lower) {
      // If the upper half was not walked, the long edge has not been set. In that case r1 equals
      // r0, so dyT still belongs to the first row walked.
      if (!upper) __glSwSnapRightEdge(&rs->rightEdge, T->x + dyT * sTB, sTB);
      const float dyM = float(double(r1) + 1.0 - M->y);
      const float sMB = slope(M, B);
      // The left edge turns at M, so the edge and its attributes restart from M with M's own
      // level-of-detail terms. The right edge keeps going.
      __glSwSnapLeftEdge(gc, M->x + dyM * sMB, sMB);
      __glSwSetupLeftEdgeAttributes(gc, M, M->color, M->secondary, lodM,
                                    float(rs->leftEdge.x + 1) - M->x, dyM);
      __glSwFillSubTriangle(gc, int32_t(r1), int32_t(lowerEnd));
    }
  }
}

// ---- antialiased fill ----

void __glSwInitCoverageGrid(SwCoverageGrid* g, int32_t n) {
  // Samples sit at the centres of n by n cells, as offsets from the pixel centre. For n = 4 they
  // run from -0.375 to 0.375 in steps of 0.25, and each of the 16 is worth 0.0625.
  if (!g) return;
  if (n < 1) n = 1;
  const float inv = 1.0f / float(n);
  g->stepX = g->stepY = inv;
  g->n = n;
  g->samples = n * n;
  g->sampleCoverage = 1.0f / float(n * n);
  g->firstX = g->firstY = 0.5f * inv - 0.5f;
  g->lastX = g->lastY = 0.5f - 0.5f * inv;
}

void __glSwSetupCoverageEdge(SwCoverageEdge* e, float px, float py, float qx, float qy, float rx,
                             float ry) {
  // Describes the line through p and q as A * x + B * y + C = 0 and records on which side the
  // third vertex r lies.
  if (!e) return;
  // The end points are put in a fixed order, so two triangles that share an edge get the same
  // coefficients from it. A sample exactly on the line evaluates to 0 for both and falls to the
  // one whose inside flag is false.
  if (qy < py || (qy == py && qx < px)) std::swap(px, qx), std::swap(py, qy);
  e->A = -(qy - py);
  e->B = qx - px;
  e->C = (qy - py) * px - py * (qx - px);
  e->inside = e->A * rx + e->B * ry + e->C > 0.0f;
}

void __glSwSetupAttributePlane(GLContext*, SwAttributePlane* p, const SwVertex* v0,
                               const SwVertex* v1, const SwVertex* v2, float u0, float u1,
                               float u2) {
  // Solves a * x + b * y + u + d = 0 through the three vertices, so a and b are the negated
  // gradients. N is twice the signed area and must not be zero.
  if (!p || !v0 || !v1 || !v2) return;
  const float x1 = v1->x - v0->x, y1 = v1->y - v0->y, x2 = v2->x - v0->x, y2 = v2->y - v0->y;
  const float N = x1 * y2 - x2 * y1;
  const float du1 = u1 - u0, du2 = u2 - u0;
  p->a = (y1 * du2 - du1 * y2) / N;
  p->b = (du1 * x2 - du2 * x1) / N;
  p->c = 1.0f;
  // The vertices enter shifted by half a pixel: evaluating at (x, y) gives the attribute at window
  // position (x + 0.5, y + 0.5). From a pixel centre that is the pixel's far corner, the point the
  // left edge attributes use as well.
  p->d = -(u0 + p->b * (v0->y - 0.5f) + p->a * (v0->x - 0.5f));
}

float __glSwEvalAttributePlane(const SwAttributePlane* p, float x, float y) {
  // c is 1, so solving the plane equation for u needs a negation but no division.
  return -(p->a * x + p->b * y + p->d);
}

float __glSwComputePixelCoverage(const SwCoverageEdge* e, float* px, float* py,
                                 const SwCoverageGrid* g) {
  // e points at three edges. On entry px and py hold the pixel centre; when something is covered
  // they are moved to the middle of the covered samples' bounding box, so that attributes are
  // taken near the covered part. With no coverage they keep their values.
  const int32_t n = g->n;
  int32_t covered = 0;
  float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float sx = *px + g->firstX + float(i) * g->stepX;
    for (int32_t k = 0; k < n; ++k) {
      const float sy = *py + g->firstY + float(k) * g->stepY;
      bool in = true;
      // A sample counts when it is on the same side as the opposite vertex for all three edges;
      // the loop ends at the first edge that fails.
      for (int j = 0; j < 3 && in; ++j)
        in = (e[j].A * sx + e[j].B * sy + e[j].C > 0.0f) == bool(e[j].inside);
      if (!in) continue;
      if (covered++ == 0) {
        x0 = x1 = sx, y0 = y1 = sy;
      } else {
        x0 = std::min(x0, sx), x1 = std::max(x1, sx);
        y0 = std::min(y0, sy), y1 = std::max(y1, sy);
      }
    }
  }
  if (covered == 0) return 0.0f;
  *px = (x0 + x1) * 0.5f;
  *py = (y0 + y1) * 0.5f;
  // Six of 16 samples give 0.375. Full coverage is returned as the literal 1 because smoothRow
  // compares with 1.0f exactly.
  return covered == g->samples ? 1.0f : float(covered) * g->sampleCoverage;
}

void __glSwSetupSmoothLeftEdgeAttributes(GLContext* gc, const SwVertex* v, const float* color,
                                         const float* lod, float dx, float dy) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return;
  // The secondary set is not interpolated on this path.
  const uint32_t saved = rs->enables;
  rs->enables &= ~kSwEnableSeparateSpecular;
  __glSwSetupLeftEdgeAttributes(gc, v, color, nullptr, lod, dx, dy);
  rs->enables = saved;
}

namespace {

// True when drawing goes to a drawable with its window flag set and no framebuffer object with a
// nonzero name is bound.
bool drawYInverted(const GLContext* gc) {
  const bool object = gc->drawFramebuffer && gc->drawFramebuffer->name != 0;
  return !object && gc->drawDrawable && gc->drawDrawable->windowFlag;
}

// The rows and columns the antialiased walk may touch.
struct Bounds {
  // Half open: x1 and y1 are the first column and row outside.
  int64_t x0, x1, y0, y1;
};

Bounds spanBounds(GLContext* gc, SwRasterStateRecord* rs) {
  const int32_t* clip = gc->state.viewport.clipRect;
  Bounds b{std::max<int64_t>(clip[0], 0), clip[2], std::max<int64_t>(clip[1], 0), clip[3]};
  auto hold = [&](int64_t w, int64_t h) { b.x1 = std::min(b.x1, w), b.y1 = std::min(b.y1, h); };
  if (rs->drawBuffer) hold(rs->drawBuffer->width, rs->drawBuffer->height);
  if (SwDepthBuffer* d = depthOf(rs); d && (rs->enables & kSwEnableDepth)) hold(d->width, d->height);
  if (SwStencilBuffer* s = stencilOf(rs); s && (rs->enables & kSwEnableStencil))
    hold(s->width, s->height);
  return b;
}

// Buffers of up to 16 bits keep the low bit that startDepth would clear. The comparison with 2^32
// comes before the cast, which would be undefined for larger values.
uint32_t planeDepth(const SwRasterStateRecord* rs, float z) {
  const SwDepthBuffer* d = depthOf(rs);
  if (d && d->bits <= 16) {
    if (!(z > 0.0f)) return 0;
    return z >= 4294967295.0f ? 0xFFFFFFFFu : uint32_t(z);
  }
  return startDepth(z);
}

// One antialiased row: emits each partly covered pixel once and sends the
// fully covered interior as one span.
int32_t smoothRow(GLContext* gc, SwRasterStateRecord* rs, int64_t y, const Bounds& bd,
                  const SwSmoothTriangleSetup* st, int64_t* advance) {
  const int64_t L = rs->leftEdge.x;
  const uint32_t e = rs->enables;
  const bool stipple = (e & kSwEnablePolygonStipple) != 0;
  uint32_t stippleRow = 0;
  if (stipple) {
    // The pattern row is mirrored for window drawables: at height 480, y = 0 becomes 479, which is
    // pattern row 31.
    const int64_t h = gc->drawDrawable ? gc->drawDrawable->height : 0;
    const int64_t r = drawYInverted(gc) ? h - 1 - y : y;
    // The second modulo keeps the index in 0 .. 31 for negative rows, since % keeps the sign in
    // C++: -1 gives 31.
    stippleRow = rs->stipple[((r % 32) + 32) % 32];
  }
  const int32_t* clip = gc->state.viewport.clipRect;
  const uint32_t units = texturedUnits(gc, rs);
  int32_t count = 0;
  // Visits pixel x: its coverage; a partly covered pixel is emitted.
  auto visit = [&](int64_t x) -> float {
    float sx = float(x) + 0.5f, sy = float(y) + 0.5f;
    const float c = __glSwComputePixelCoverage(st->edges, &sx, &sy, &st->grid);
    // A fully covered pixel is reported but not emitted, because the span draws it.
    if (c == 0.0f || c == 1.0f) return c;
    if (stipple && !((stippleRow >> (uint64_t(x) & 31)) & 1)) return c;
    // Counted before the clip tests, so the caller learns that the triangle reached a sample even
    // where the pixel itself is clipped away.
    ++count;
    if (!(sx >= float(clip[0]) && sx < float(clip[2]) && sy >= float(clip[1]) &&
          sy < float(clip[3])))
      return c;
    SwFragment f{};
    f.x = trunc32(sx);
    f.y = trunc32(sy);
    if (e & kSwEnableSmooth) {
      for (int k = 0; k < 4; ++k) f.color[k] = __glSwEvalAttributePlane(&st->color[k], sx, sy);
    } else {
      for (int k = 0; k < 4; ++k) f.color[k] = rs->span.color[0][k];
    }
    // Coverage goes into alpha before the texture units run. The copy in primary therefore holds
    // it as well, and each unit gets that same copy while f.color is passed on from unit to unit.
    f.color[3] *= c;
    if (units) {
      float primary[4];
      memcpy(primary, f.color, sizeof(primary));
      for (uint32_t u = 0; u < 8; ++u) {
        if (!((units >> u) & 1) || !rs->units[u].sample) continue;
        const float q = __glSwEvalAttributePlane(&st->tex[u][3], sx, sy);
        // Coordinates and level of detail were interpolated with q in them; dividing at the sample
        // position gives the perspective-correct values.
        const float iq = 1.0f / q;
        const float coords[3] = {__glSwEvalAttributePlane(&st->tex[u][0], sx, sy) * iq,
                                 __glSwEvalAttributePlane(&st->tex[u][1], sx, sy) * iq,
                                 __glSwEvalAttributePlane(&st->tex[u][2], sx, sy) * iq};
        const float lod = __glSwEvalAttributePlane(&st->tex[u][4], sx, sy) * iq;
        rs->units[u].sample(gc, f.color, primary, coords, u, lod);
      }
    }
    if (e & kSwEnableDepthBuffer) f.z = planeDepth(rs, __glSwEvalAttributePlane(&st->depth, sx, sy));
    // Needed besides the clip test because the scan may visit one column outside the bounds on
    // each side, and the buffers may be smaller than the clip rectangle.
    if (f.x >= bd.x0 && f.x < bd.x1 && f.y >= bd.y0 && f.y < bd.y1 && rs->fragmentFunction)
      rs->fragmentFunction(gc, rs->drawBuffer, &f);
    return c;
  };
  // The columns the triangle reaches within the row: every pixel between
  // them is visited once, from the left up to the first fully covered one
  // and from the right down to the last, so no pixel is emitted twice and
  // none is missed where the edges' row positions overshoot a vertex.
  double xa = INFINITY, xb = -INFINITY;
  const double top = double(y), bottom = double(y) + 1.0;
  for (int i = 0; i < 3; ++i) {
    const double px = st->vx[i], py = st->vy[i];
    const double qx = st->vx[(i + 1) % 3], qy = st->vy[(i + 1) % 3];
    // The row's extent comes from the vertices inside it and from the points where edges cross its
    // upper and lower border. The crossing test is strict, so qy - py is not zero in the division.
    if (py >= top && py <= bottom) xa = std::min(xa, px), xb = std::max(xb, px);
    for (double line : {top, bottom})
      if ((py < line && qy > line) || (py > line && qy < line)) {
        const double x = px + (line - py) * (qx - px) / (qy - py);
        xa = std::min(xa, x), xb = std::max(xb, x);
      }
  }
  // Fails when nothing of the triangle touches the row, as xa is still infinite and xb minus
  // infinity.
  if (!(xa <= xb)) return 0;
  // The extents are held to 4e9 either way before the cast, then to one column beyond each bound,
  // so a very wide triangle does not cost a visit per column off the screen.
  const int64_t first = std::max<int64_t>(int64_t(std::floor(std::max(xa, -4e9))), bd.x0 - 1);
  const int64_t last = std::min<int64_t>(int64_t(std::floor(std::min(xb, 4e9))), bd.x1);
  int64_t F = INT64_MIN, G = INT64_MIN;
  for (int64_t x = first; x <= last; ++x)
    if (visit(x) == 1.0f) {
      F = x;
      break;
    }
  if (F != INT64_MIN) {
    G = F;
    // Stops short of F, which the first scan has visited. If no other full pixel is found, G stays
    // F and the interior is one pixel wide. A triangle is convex, so the pixels between two fully
    // covered ones are full too and need no visit.
    for (int64_t x = last; x > F; --x)
      if (visit(x) == 1.0f) {
        G = x;
        break;
      }
  }
  *advance = 0;
  if (F != INT64_MIN && G != INT64_MIN && G >= F && y >= bd.y0 && y < bd.y1 && rs->spanFunction) {
    // G is inclusive and the span's end is not: F = 3 and G = 7 give columns 3 up to 8, a length
    // of 5.
    const int64_t from = std::max(F, bd.x0), to = std::min(G + 1, bd.x1);
    if (to > from) {
      SwSpan& sp = rs->span;
      SwLeftEdge& l = rs->left;
      // Columns from the edge's position to the span's start. It can be negative, as the interior
      // is found by coverage and not from the edge; the depth below handles that through unsigned
      // wraparound.
      const float b = float(from - L);
      if (e & kSwEnableSmooth)
        for (int k = 0; k < 4; ++k) sp.color[0][k] = l.color[0][k] + l.colorDx[0][k] * b;
      for (uint32_t u = 0; u < 8; ++u) {
        if (!((units >> u) & 1)) continue;
        SwSpanUnit& su = sp.units[u];
        const float* t = l.tex[u];
        const float* g = l.texDx[u];
        su.s = t[0] + g[0] * b, su.t = t[1] + g[1] * b, su.r = t[2] + g[2] * b;
        su.q = t[3] + g[3] * b, su.lod = t[4] + g[4] * b;
      }
      if (e & kSwEnableDepthBuffer) sp.z = l.z + uint32_t(sp.zStep) * uint32_t(from - L);
      SwDepthBuffer* d = (e & kSwEnableDepth) ? depthOf(rs) : nullptr;
      SwStencilBuffer* s = (e & kSwEnableStencil) ? stencilOf(rs) : nullptr;
      sp.depthAddress = d && d->data ? d->data + (y + d->yOffset) * d->pitchBytes +
                                           (from + d->xOffset) * d->bytesPerPixel
                                     : nullptr;
      sp.stencilAddress = s && s->data ? s->data + (y + s->yOffset) * s->pitchBytes +
                                             (from + s->xOffset) * s->bytesPerPixel +
                                             s->bitOffset / 8
                                       : nullptr;
      sp.x = int32_t(from);
      sp.y = int32_t(y);
      sp.length = int32_t(to - from);
      sp.colorBuffer = rs->drawBuffer;
      rs->spanFunction(gc);
    }
  }
  return count;
}

}  // namespace

int32_t __glSwFillSmoothRows(GLContext* gc, int32_t first, int32_t last,
                             const SwSmoothTriangleSetup* st) {
  // Here last is included, unlike the end of __glSwFillSubTriangle. The result is the number of
  // partly covered pixels, and both edges are left at row last + 1 for the next half.
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !st) return 0;
  const Bounds bd = spanBounds(gc, rs);
  const uint32_t e = rs->enables;
  const bool smooth = (e & kSwEnableSmooth) != 0;
  const uint32_t units = texturedUnits(gc, rs);
  SwLeftEdge& l = rs->left;
  int32_t count = 0;
  for (int64_t y = first; y <= last; ++y) {
    int64_t advance = 0;
    count += smoothRow(gc, rs, y, bd, st, &advance);
    bool big;
    stepEdge(rs->leftEdge, &big);
    if (smooth)
      for (int k = 0; k < 4; ++k) l.color[0][k] += big ? l.colorBig[0][k] : l.colorLittle[0][k];
    for (uint32_t u = 0; u < 8; ++u) {
      if (!((units >> u) & 1)) continue;
      for (int k = 0; k < 5; ++k) l.tex[u][k] += big ? l.texBig[u][k] : l.texLittle[u][k];
    }
    if (e & kSwEnableDepthBuffer) l.z += uint32_t(big ? l.zBig : l.zLittle);
    stepEdge(rs->rightEdge, &big);
  }
  return count;
}

void __glSwFillSmoothTriangle(GLContext* gc, SwVertex* p0, SwVertex* p1, SwVertex* p2) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !p0 || !p1 || !p2) return;
  SwVertex* v[3] = {p0, p1, p2};
  for (const SwVertex* x : v)
    if (!(std::fabs(x->x) <= kCoordinateLimit && std::fabs(x->y) <= kCoordinateLimit)) return;
  ScaledTriangle scaled(rs, v);
  SwVertex* T = p2;
  SwVertex* M = p1;
  SwVertex* B = p0;
  if (M->y < T->y) std::swap(T, M);
  if (B->y < M->y) std::swap(M, B);
  if (M->y < T->y) std::swap(T, M);
  // Snapped positions: multiples of 2^-s.
  const float unit = std::ldexp(1.0f, int(uint32_t(gc->limits.subpixelBits) % 32));
  auto snap = [&](float a) { return float(std::trunc(double(a) * unit) / unit); };
  const float Tx = snap(T->x), Ty = snap(T->y), Mx = snap(M->x), My = snap(M->y),
              Bx = snap(B->x), By = snap(B->y);
  // Gradients, slopes and coverage edges use the snapped positions, while the row bounds and
  // attribute planes below use the vertices' own.
  Plane pl;
  pl.tx = Tx - Bx, pl.ty = Ty - By, pl.mx = Mx - Bx, pl.my = My - By;
  const float D = pl.tx * pl.my - pl.mx * pl.ty;
  if (D == 0.0f || !std::isfinite(D)) return;
  const bool longLeft = !std::signbit(D);
  pl.k = 1.0f / D;
  // Zeroed so that a plane which is not set up, such as a colour with a missing array, evaluates
  // to 0.
  SwSmoothTriangleSetup st{};
  // The last pair of arguments is the vertex opposite the edge, which tells the setup which side
  // is inside.
  __glSwSetupCoverageEdge(&st.edges[0], Tx, Ty, Mx, My, Bx, By);
  __glSwSetupCoverageEdge(&st.edges[1], Mx, My, Bx, By, Tx, Ty);
  __glSwSetupCoverageEdge(&st.edges[2], Bx, By, Tx, Ty, Mx, My);
  __glSwInitCoverageGrid(&st.grid, 4);
  st.vx[0] = Tx, st.vx[1] = Mx, st.vx[2] = Bx;
  st.vy[0] = Ty, st.vy[1] = My, st.vy[2] = By;
  SwLeftEdge& l = rs->left;
  SwSpan& sp = rs->span;
  const uint32_t e = rs->enables;
  if (e & kSwEnableSmooth) {
    const float* cT = T->color;
    const float* cM = M->color;
    const float* cB = B->color;
    for (int k = 0; k < 4; ++k) {
      if (cT && cM && cB) {
        pl.gradient(cT[k], cM[k], cB[k], &l.colorDx[0][k], &l.colorDy[0][k]);
        __glSwSetupAttributePlane(gc, &st.color[k], T, M, B, cT[k], cM[k], cB[k]);
      } else {
        l.colorDx[0][k] = l.colorDy[0][k] = 0.0f;
      }
      sp.colorStep[0][k] = l.colorDx[0][k];
    }
  } else {
    const SwVertex* p = rs->provoking ? rs->provoking : p2;
    for (int k = 0; k < 4; ++k) sp.color[0][k] = p->color ? p->color[k] : 0.0f;
    for (int k = 0; k < 4; ++k) sp.colorStep[0][k] = 0.0f;
  }
  float lodT[8] = {}, lodM[8] = {};
  const uint32_t units = texturedUnits(gc, rs);
  for (uint32_t u = 0; u < 8; ++u) {
    if (!((units >> u) & 1)) continue;
    float c[3][4], lod[3];
    unitTextureGradients(gc, rs, pl, T, M, B, u, c, lod);
    lodT[u] = lod[0], lodM[u] = lod[1];
    for (int k = 0; k < 4; ++k)
      __glSwSetupAttributePlane(gc, &st.tex[u][k], T, M, B, c[0][k], c[1][k], c[2][k]);
    // Slot 4 holds the level-of-detail term, the same index as in the left edge's arrays.
    __glSwSetupAttributePlane(gc, &st.tex[u][4], T, M, B, lod[0], lod[1], lod[2]);
  }
  if (e & kSwEnableDepthBuffer) {
    pl.gradient(T->z, M->z, B->z, &l.zDx, &l.zDy);
    sp.zStep = trunc32(l.zDx);
    sp.zStep32 = int32_t(uint32_t(sp.zStep) << 5);
    __glSwSetupAttributePlane(gc, &st.depth, T, M, B, T->z, M->z, B->z);
  }

  // Rows: the upper half through the row before M's, the lower half from
  // M's row, so that no row is walked twice; only rows a pixel can be drawn
  // in are walked.
  const int64_t t = int64_t(std::floor(T->y)), m = int64_t(std::floor(M->y)),
                b = int64_t(std::floor(B->y));
  const Bounds bd = spanBounds(gc, rs);
  // The bounds are inclusive here. With T, M and B at y 2.5, 5.2 and 9.7 the upper half is rows 2
  // to 4 and the lower half 5 to 9; row 9 is included since B's row can hold partly covered
  // pixels. If M and B share a row there is no lower half, and the upper one takes that row.
  const int64_t upperLast = std::min((m == b ? m : m - 1), bd.y1 - 1);
  const int64_t r0 = std::max(t, bd.y0), r1 = std::max(m, bd.y0);
  const int64_t lowerLast = std::min(b, bd.y1 - 1);
  auto slope = [](float ax, float ay, float cx, float cy) { return (ax - cx) / (ay - cy); };
  // Computed before it is known which halves are walked, so a horizontal edge may give infinity or
  // NaN; __glSwSnapRightEdge holds both.
  const float sTB = slope(Tx, Ty, Bx, By), sTM = slope(Tx, Ty, Mx, My),
              sMB = slope(Mx, My, Bx, By);
  const float dyT = float(double(r0) + 1.0 - T->y);
  // A triangle within one row is walked as an upper half of that row.
  const bool upper = (t != m || m == b) && r0 <= upperLast;
  const bool lower = m != b && r1 <= lowerLast;
  int32_t found = 0;
  if (longLeft) {
    __glSwSnapLeftEdge(gc, T->x + dyT * sTB, sTB);
    __glSwSetupSmoothLeftEdgeAttributes(gc, T, T->color, lodT, float(rs->leftEdge.x + 1) - T->x,
                                        dyT);
    if (upper) {
      __glSwSnapRightEdge(&rs->rightEdge, T->x + dyT * sTM, sTM);
      found += __glSwFillSmoothRows(gc, int32_t(r0), int32_t(upperLast), &st);
    }
    if (lower) {
      const float dyM = float(double(r1) + 1.0 - M->y);
      // The long left edge and its attributes continue from the upper half. If that was not walked
      // they are still at r0, which equals r1 then.
      __glSwSnapRightEdge(&rs->rightEdge, M->x + dyM * sMB, sMB);
      found += __glSwFillSmoothRows(gc, int32_t(r1), int32_t(lowerLast), &st);
    }
  } else {
    if (upper) {
      __glSwSnapRightEdge(&rs->rightEdge, T->x + dyT * sTB, sTB);
      __glSwSnapLeftEdge(gc, T->x + dyT * sTM, sTM);
      __glSwSetupSmoothLeftEdgeAttributes(gc, T, T->color, lodT,
                                          float(rs->leftEdge.x + 1) - T->x, dyT);
      found += __glSwFillSmoothRows(gc, int32_t(r0), int32_t(upperLast), &st);
    }
    if (lower) {
      // As in the aliased fill, the long right edge is set here when the upper half did not do it.
      if (!upper) __glSwSnapRightEdge(&rs->rightEdge, T->x + dyT * sTB, sTB);
      const float dyM = float(double(r1) + 1.0 - M->y);
      __glSwSnapLeftEdge(gc, M->x + dyM * sMB, sMB);
      __glSwSetupSmoothLeftEdgeAttributes(gc, M, M->color, lodM,
                                          float(rs->leftEdge.x + 1) - M->x, dyM);
      found += __glSwFillSmoothRows(gc, int32_t(r1), int32_t(lowerLast), &st);
    }
  }
  // A sliver that covers no sample: one smooth point at the centroid.
  if (found == 0 && std::fabs(D) >= 2.0f) {
    SwVertex c = *p0;
    c.x = (p0->x + p1->x + p2->x) / 3.0f;
    c.y = (p0->y + p1->y + p2->y) / 3.0f;
    // The vertices still hold scaled values while scaled is alive, so the point is built from the
    // values saved before scaling.
    c.z = (scaled.originalZ(0) + scaled.originalZ(1) + scaled.originalZ(2)) / 3.0f;
    scaled.original(p0->color, c.frontColor);
    scaled.original(p0->secondary, c.frontSecondary);
    // The copied pointers still refer to p0's scaled arrays and have to be turned to the copy's
    // own storage.
    c.color = c.frontColor;
    c.secondary = c.frontSecondary;
    __glSwDrawSmoothPoint(gc, &c);
  }
}
