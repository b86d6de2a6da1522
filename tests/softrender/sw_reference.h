// Reference rasterisers built from the sampling rules alone, against which
// the software rasteriser's images are compared: aliased triangles sample
// pixel (c, r) at (c + 1, r + 1), strictly right of the left edge and at or
// left of the right edge; aliased lines follow the diamond-exit rule with
// diamonds centred on integer coordinates; antialiased polygons count a
// 4 x 4 grid of samples around the pixel centre (c + 0.5, r + 0.5).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>

namespace swref {

using Pixels = std::set<std::pair<int, int>>;

struct P2 {
  double x, y;
};

// The pixels of a w x h buffer an aliased triangle covers.
inline Pixels triangle(P2 a, P2 b, P2 c, int w, int h) {
  P2 v[3] = {a, b, c};
  Pixels out;
  for (int r = 0; r < h; ++r) {
    const double sy = r + 1;
    double ymin = std::min({a.y, b.y, c.y}), ymax = std::max({a.y, b.y, c.y});
    if (!(std::floor(ymin) <= r && r < std::floor(ymax))) continue;
    // The x of the edges that span the sample row: left and right bounds.
    double xs[3];
    int n = 0;
    for (int i = 0; i < 3; ++i) {
      P2 p = v[i], q = v[(i + 1) % 3];
      if (p.y > q.y) std::swap(p, q);
      const int64_t pt = int64_t(std::floor(p.y)), qt = int64_t(std::floor(q.y));
      if (!(pt <= r && r < qt)) continue;
      xs[n++] = p.x + (sy - p.y) * (q.x - p.x) / (q.y - p.y);
    }
    if (n < 2) continue;
    const double lo = std::min(xs[0], xs[1]), hi = std::max(xs[0], xs[1]);
    for (int col = 0; col < w; ++col)
      if (col + 1 > lo && col + 1 <= hi) out.insert({col, r});
  }
  return out;
}

// The pixels of a w x h buffer an aliased line of width 1 draws: pixel
// (c, r) owns the diamond |x - (c + 1)| + |y - (r + 1)| <= 0.5 and is drawn
// when the segment from the first vertex, half open at the second, leaves
// it. `ambiguous` is set when the line passes within a thousandth of a
// diamond's corner or of where the rule changes its answer, so that
// rounding decides it.
inline Pixels diamondExit(double x0, double y0, double x1, double y1, int w, int h,
                          bool* ambiguous) {
  constexpr double margin = 1e-3;
  Pixels out;
  const double dx = x1 - x0, dy = y1 - y0;
  for (int r = -1; r <= h; ++r)
    for (int c = -1; c <= w; ++c) {
      const double cx = c + 1.0, cy = r + 1.0;
      // The line's parameter interval inside the closed diamond.
      double ta = -1e300, tb = 1e300;
      bool empty = false;
      for (int sx : {-1, 1})
        for (int sy : {-1, 1}) {
          // sx (x - cx) + sy (y - cy) <= 0.5 along p0 + t d.
          const double a = sx * dx + sy * dy;
          const double b = 0.5 - (sx * (x0 - cx) + sy * (y0 - cy));
          if (a == 0.0) {
            if (b < 0.0) empty = true;
            if (std::fabs(b) < margin) *ambiguous = true;
          } else if (a > 0.0) {
            tb = std::min(tb, b / a);
          } else {
            ta = std::max(ta, b / a);
          }
        }
      const double len = std::max(std::fabs(dx), std::fabs(dy));
      if (empty || (ta - tb) * len > margin) continue;
      if (std::fabs(tb - ta) * len < margin || std::fabs(tb * len) < margin ||
          std::fabs((tb - 1.0) * len) < margin)
        *ambiguous = true;
      if (ta < tb && tb >= 0.0 && tb < 1.0 && c >= 0 && c < w && r >= 0 && r < h)
        out.insert({c, r});
    }
  return out;
}

// The samples of pixel (c, r) an antialiased triangle covers, of the 16 at
// (c + 0.125 + i / 4, r + 0.125 + j / 4); -1 when a sample lies on an edge
// line, where the tie rule decides.
inline int coveredSamples(const double* x, const double* y, int c, int r) {
  const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
  int n = 0;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      const double sx = c + 0.125 + i * 0.25, sy = r + 0.125 + j * 0.25;
      bool inside = true;
      for (int k = 0; k < 3; ++k) {
        const int a = k, b = (k + 1) % 3;
        const double e = (x[b] - x[a]) * (sy - y[a]) - (y[b] - y[a]) * (sx - x[a]);
        if (e == 0.0) return -1;
        inside = inside && (e > 0.0) == (area > 0.0);
      }
      n += inside;
    }
  return n;
}

}  // namespace swref
