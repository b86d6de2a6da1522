// Points: the vertex's depth and colours are brought to the buffers' scale
// for the call, the colour is textured, given its secondary colour and
// fogged once per point, and the fragments go to the state's fragment
// function, which holds them to the clip rectangle.
#include "softrender/sw_point.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gl/context.h"
#include "gl/drawable.h"
#include "softrender/sw_fragment.h"
#include "softrender/sw_state.h"
#include "softrender/sw_vertex.h"

namespace {

// trunc(v) held to the 32-bit range; NaN gives 0.
int32_t trunc32(double v) {
  if (!(v == v)) return 0;
  // The limits are exact in double, so everything that gets past both tests fits the cast.
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

// The vertex with its z and colours scaled for the length of a call.
class ScaledVertex {
 public:
  // Changes the caller's vertex in place, so the colour pointers must stay the same until the
  // destructor has run.
  ScaledVertex(SwRasterStateRecord* rs, SwVertex* v) : v_(v) {
    z_ = v->z;
    v->z *= rs->depthMax;
    if (v->color) {
      memcpy(color_, v->color, sizeof(color_));
      for (int k = 0; k < 4; ++k) v->color[k] *= rs->colorMax[k];
    }
    // Both pointers may name the same four floats; scaling them twice would square the factor.
    if (v->secondary && v->secondary != v->color) {
      memcpy(secondary_, v->secondary, sizeof(secondary_));
      for (int k = 0; k < 4; ++k) v->secondary[k] *= rs->colorMax[k];
    }
  }
  // Writes back the saved values instead of dividing, which returns the exact bits and works for a
  // scale of 0. As a destructor it also covers the early returns of the drawing functions.
  ~ScaledVertex() {
    v_->z = z_;
    if (v_->color) memcpy(v_->color, color_, sizeof(color_));
    if (v_->secondary && v_->secondary != v_->color)
      memcpy(v_->secondary, secondary_, sizeof(secondary_));
  }
  // A copy would restore the same vertex a second time.
  ScaledVertex(const ScaledVertex&) = delete;
  ScaledVertex& operator=(const ScaledVertex&) = delete;

 private:
  SwVertex* v_;
  float z_;
  float color_[4] = {0, 0, 0, 0};
  float secondary_[4] = {0, 0, 0, 0};
};

// The fragment depth: (z / 2, truncated) x 2, held to the 32-bit range.
uint32_t pointDepth(float z) {
  // The result is always even: 65535 halves to 32767.5, truncates to 32767 and comes out as 65534.
  // The largest depth is 4294967294. The test below also turns NaN into 0.
  double h = double(z) * 0.5;
  if (!(h > 0.0)) return 0;
  if (h > 2147483647.0) h = 2147483647.0;
  return uint32_t(int64_t(h) * 2);
}

// Flags chosen by the entry points. Each is only a permission: the matching enable bit must be set
// as well.
enum Steps : uint32_t { kTexture = 1, kSecondary = 2, kFog = 4 };

// The point's one colour: the scaled current colour, textured, with the
// secondary colour and fog as asked.
void pointFragment(GLContext* gc, SwRasterStateRecord* rs, const SwVertex* v, uint32_t steps,
                   SwFragment* f) {
  f->z = pointDepth(v->z);
  if (v->color)
    memcpy(f->color, v->color, sizeof(f->color));
  else
    memset(f->color, 0, sizeof(f->color));
  if ((steps & kTexture) && (rs->enables & kSwEnableTexture)) {
    // Every unit receives the untextured colour as primary, while f->color carries the result from
    // one unit to the next.
    float primary[4];
    memcpy(primary, f->color, sizeof(primary));
    const uint32_t enabled = uint32_t(gc->state.enabledTargetUnits) & 0xFF;
    // The coordinates of all units are stored before the first sampler runs, so no sampler can
    // find another unit's values left over from an earlier point.
    for (uint32_t u = 0; u < 8; ++u) {
      if (!((enabled >> u) & 1) || !rs->units[u].sample) continue;
      const float* tc = v->texCoords[u];
      // Divides by the fourth coordinate here, once, because a point has a single set of
      // coordinates for all its pixels.
      const float coords[3] = {tc[0] / tc[3], tc[1] / tc[3], tc[2] / tc[3]};
      SwSpanUnit& su = rs->span.units[u];
      su.ps = coords[0], su.pt = coords[1], su.pr = coords[2], su.plod = 1.0f;
      su.fetched = 0;
    }
    for (uint32_t u = 0; u < 8; ++u) {
      if (!((enabled >> u) & 1) || !rs->units[u].sample) continue;
      const SwSpanUnit& su = rs->span.units[u];
      const float coords[3] = {su.ps, su.pt, su.pr};
      rs->units[u].sample(gc, f->color, primary, coords, u, 1.0f);
    }
  }
  if ((steps & kSecondary) && (rs->enables & kSwEnableSeparateSpecular) && v->secondary) {
    const SwColorBuffer* d = rs->drawBuffer;
    const float max[3] = {d ? d->redMaxF : rs->colorMax[0], d ? d->greenMaxF : rs->colorMax[1],
                          d ? d->blueMaxF : rs->colorMax[2]};
    // Only red, green and blue are added and held to the buffer's maximum: 200 + 100 against 255
    // gives 255. Alpha stays as it was.
    for (int k = 0; k < 3; ++k) f->color[k] = std::min(f->color[k] + v->secondary[k], max[k]);
  }
  // Comes last, so that fog also covers the secondary colour.
  if ((steps & kFog) && (rs->enables & kSwEnableFog)) __glSwFogColor(gc, f->color, f->color, v->fog);
}

void send(GLContext* gc, SwRasterStateRecord* rs, SwFragment* f) {
  if (rs->fragmentFunction) rs->fragmentFunction(gc, rs->drawBuffer, f);
}

// The columns (rows) of [first, first + n) that the clip rectangle keeps:
// fragments outside it would be dropped anyway.
void clipRange(int64_t first, int64_t n, int32_t lo, int32_t hi, int64_t* from, int64_t* to) {
  *from = std::max<int64_t>(first, lo);
  *to = std::min<int64_t>(first + n, hi);
}

// Sends one fragment, at the truncated position: x 10.7 falls in column 10. No clipping is done
// here.
void onePixel(GLContext* gc, SwVertex* v, uint32_t steps) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !v) return;
  ScaledVertex scaled(rs, v);
  SwFragment f{};
  pointFragment(gc, rs, v, steps, &f);
  f.x = trunc32(v->x);
  f.y = trunc32(v->y);
  send(gc, rs, &f);
}

}  // namespace

void __glSwDrawPoint(GLContext* gc, SwVertex* v) { onePixel(gc, v, kSecondary | kFog); }

void __glSwDrawTexturedPoint(GLContext* gc, SwVertex* v) {
  onePixel(gc, v, kTexture | kSecondary | kFog);
}

void __glSwDrawWidePoint(GLContext* gc, SwVertex* v) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !v) return;
  ScaledVertex scaled(rs, v);
  SwFragment f{};
  pointFragment(gc, rs, v, kTexture | kSecondary | kFog, &f);
  const double size = double(gc->state.point.pointSize) + 0.5;
  // Rounds the size to the nearest whole number: 2.5 gives 3, and 0.4 gives 0 and draws nothing.
  // The cap of 2^30 keeps the conversion in range.
  const int64_t n = !(size > 0.0) ? 0 : size > 1073741824.0 ? 1073741824 : int64_t(size);
  if (n <= 0) return;
  const int64_t h = n >> 1;
  // Odd sizes centre on a pixel, even ones on a pixel boundary. At x 10.5, size 3 covers columns 9
  // to 11 and size 4 covers 8 to 11.
  const int64_t x0 = (n & 1) ? trunc32(double(v->x) - 0.5) - h : trunc32(v->x) - h;
  const int64_t y0 = (n & 1) ? trunc32(double(v->y) - 0.5) - h : trunc32(v->y) - h;
  const int32_t* r = gc->state.viewport.clipRect;
  int64_t xa, xb, ya, yb;
  clipRange(x0, n, r[0], r[2], &xa, &xb);
  clipRange(y0, n, r[1], r[3], &ya, &yb);
  for (int64_t y = ya; y < yb; ++y)
    for (int64_t x = xa; x < xb; ++x) {
      // Each pixel gets a fresh copy, so nothing the fragment function changes carries over to the
      // next.
      SwFragment g = f;
      g.x = int32_t(x);
      g.y = int32_t(y);
      send(gc, rs, &g);
    }
}

void __glSwDrawSmoothPoint(GLContext* gc, SwVertex* v) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !v) return;
  ScaledVertex scaled(rs, v);
  SwFragment f{};
  // Smooth points take texture only; secondary colour and fog are not applied.
  pointFragment(gc, rs, v, kTexture, &f);
  const float radius = 0.5f * gc->state.point.pointSize;
  if (!(radius > 0.0f)) return;
  // Bounding box of the disc, last column included: x 10.5 with radius 1.5 gives columns 9 to 12.
  // Column 12 turns out to have no coverage and is dropped in the loop.
  const int64_t x0 = trunc32(double(v->x) - radius);
  const int64_t nx = int64_t(trunc32(double(v->x) + radius)) + 1 - x0;
  const int64_t y0 = trunc32(double(v->y) - radius);
  const int64_t ny = int64_t(trunc32(double(v->y) + radius)) + 1 - y0;
  const int32_t* r = gc->state.viewport.clipRect;
  int64_t xa, xb, ya, yb;
  clipRange(x0, nx, r[0], r[2], &xa, &xb);
  clipRange(y0, ny, r[1], r[3], &ya, &yb);
  const float r2 = radius * radius;
  for (int64_t y = ya; y < yb; ++y)
    for (int64_t x = xa; x < xb; ++x) {
      const float c = __glSwPointCoverage(float(double(x) - v->x), float(double(y) - v->y), r2);
      if (!(c > 0.0f)) continue;
      SwFragment g = f;
      g.x = int32_t(x);
      g.y = int32_t(y);
      // Coverage scales alpha alone, leaving it to blending to soften the edge.
      g.color[3] = c * f.color[3];
      send(gc, rs, &g);
    }
}

// dx and dy run from the point's centre to the pixel's lower corner. Sixteen samples on a 4 x 4
// grid count 1/16 each, which sums exactly, up to 1. With dx and dy 0 and r2 0.25, three samples
// lie inside and the result is 0.1875.
float __glSwPointCoverage(float dx, float dy, float r2) {
  float c = 0.0f;
  for (int j = 0; j < 4; ++j) {
    const float oy = dy + 0.125f + 0.25f * float(j);
    for (int i = 0; i < 4; ++i) {
      const float ox = dx + 0.125f + 0.25f * float(i);
      if (ox * ox + oy * oy <= r2) c += 0.0625f;
    }
  }
  return c;
}
