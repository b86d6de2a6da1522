// Least-squares line fit shared by the block encoders (private to the folder).
#pragma once

#include <cstdint>

namespace qm_block {

// Fits x_i ~ a + (b - a) * t_i / n over `count` values with levels t_i in
// 0..n. With `boxed` the endpoints are held in [lo, hi]: clamp a, re-fit b
// for it and clamp, re-fit a for that b and clamp. Returns the squared
// residual.
inline double fitLine(int32_t count, const uint8_t* t, int32_t n, const double* x, int32_t xStride,
                      bool boxed, double lo, double hi, double* aOut, double* bOut) {
  double s00 = 0, s01 = 0, s11 = 0, x0 = 0, x1 = 0, sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    double s = double(t[i]) / double(n);
    double r = 1.0 - s;
    double v = x[i * xStride];
    s00 += r * r;
    s01 += r * s;
    s11 += s * s;
    x0 += r * v;
    x1 += s * v;
    sum += v;
  }
  auto clamp = [&](double v) { return v < lo ? lo : (v > hi ? hi : v); };
  double a, b;
  double det = s00 * s11 - s01 * s01;
  if (det <= 0.0 || s00 <= 0.0 || s11 <= 0.0) {
    // Every value on one level: the best line is constant.
    a = b = sum / double(count);
    if (boxed) a = b = clamp(a);
  } else {
    a = (x0 * s11 - x1 * s01) / det;
    b = (s00 * x1 - s01 * x0) / det;
    if (boxed) {
      a = clamp(a);
      b = clamp((x1 - a * s01) / s11);
      a = clamp((x0 - b * s01) / s00);
    }
  }
  double residual = 0;
  for (int32_t i = 0; i < count; ++i) {
    double s = double(t[i]) / double(n);
    double d = x[i * xStride] - (a * (1.0 - s) + b * s);
    residual += d * d;
  }
  *aOut = a;
  *bOut = b;
  return residual;
}

// Level of value p on n + 1 levels evenly from lo to hi: thresholds halfway
// between neighbouring levels, a value on a threshold goes to the upper level.
inline uint8_t levelOf(double p, double lo, double hi, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    double theta = lo + (hi - lo) * (double(k) + 0.5) / double(n);
    if (p < theta) return uint8_t(k);
  }
  return uint8_t(n);
}

// Trial single-value moves between neighbouring levels of an assignment: for
// each level from the bottom, its member of largest key moves up one level;
// then for each level from the second, its member of smallest key moves
// down (on equal keys the first member). Levels without members are skipped,
// and, when only two levels have members, levels with a single member.
// `accept(trial)` returns true to take a trial; the taken assignment is left
// in `trial` and true is returned.
template <typename Accept>
bool tryLevelMoves(int32_t count, const uint8_t* t, const double* key, int32_t n, uint8_t* trial,
                   Accept accept) {
  int32_t members[8] = {};
  int32_t used = 0;
  for (int32_t i = 0; i < count; ++i) members[t[i]]++;
  for (int32_t k = 0; k <= n; ++k) used += members[k] > 0;
  auto skip = [&](int32_t k) { return members[k] == 0 || (used == 2 && members[k] == 1); };
  for (int32_t dir = 0; dir < 2; ++dir) {
    for (int32_t l = dir == 0 ? 0 : 1; l <= (dir == 0 ? n - 1 : n); ++l) {
      if (skip(l)) continue;
      int32_t pick = -1;
      for (int32_t i = 0; i < count; ++i) {
        if (t[i] != l) continue;
        if (pick < 0 || (dir == 0 ? key[i] > key[pick] : key[i] < key[pick])) pick = i;
      }
      if (pick < 0) continue;
      for (int32_t i = 0; i < count; ++i) trial[i] = t[i];
      trial[pick] = uint8_t(dir == 0 ? l + 1 : l - 1);
      if (accept(trial)) return true;
    }
  }
  return false;
}

}  // namespace qm_block
