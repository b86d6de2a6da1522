// DXT block encoder: a weighted least-squares line through the texel colours
// (principal axis, iterative partition into palette levels, endpoints fitted
// free and then held in the colour cube), rounded to 5:6:5 with a per-channel
// choice of neighbouring codes; nearly uniform blocks take a table-driven
// path that hits the colour exactly where some endpoint pair can.
#include <cmath>

#include "block_fit.h"
#include "pixel/block_codec.h"

namespace {

using qm_block::fitLine;
using qm_block::levelOf;
using qm_block::tryLevelMoves;

constexpr int32_t kMaxIterations = 20;
constexpr int32_t kChannelBits[3] = {5, 6, 5};
// Channel weights of the fit: R, G, B.
constexpr float kWeights[3] = {0.309f, 0.609f, 0.082f};
// A texel this close to texel 0 in every channel counts as the same colour.
constexpr double kUniformTolerance = 0.00048828125;

constexpr int32_t expandCode(int32_t q, int32_t bits) {
  return (q << (8 - bits)) | (q >> (2 * bits - 8));
}

// Single-colour tables: for a channel width (5 or 6 bits), a target byte T
// and a palette position k (0 an endpoint, 1 the three-colour midpoint, 2 the
// four-colour entry next to endpoint 1), the endpoint codes (h, l) whose
// position-k value is T with the least difference, if any pair reaches T.
struct SingleColorEntry {
  uint8_t high, low;
  bool filled;
};
struct SingleColorTables {
  SingleColorEntry entry[2][3][256];
};

consteval SingleColorTables buildSingleColorTables() {
  SingleColorTables tables{};
  for (int32_t wide = 0; wide < 2; ++wide) {
    const int32_t bits = wide ? 6 : 5;
    const int32_t top = (1 << bits) - 1;
    for (int32_t qh = top; qh >= 0; --qh) {
      for (int32_t ql = top; ql >= 0; --ql) {
        int32_t h = expandCode(qh, bits), l = expandCode(ql, bits);
        int32_t value[3] = {h, (h + l) / 2, (h + 2 * l + 1) / 3};
        int32_t diff = h > l ? h - l : l - h;
        for (int32_t k = 0; k < 3; ++k) {
          SingleColorEntry& e = tables.entry[wide][k][value[k]];
          // The kept pair's difference is taken on its codes shifted to the
          // top of the byte.
          int32_t kept = (e.high > e.low ? e.high - e.low : e.low - e.high) << (8 - bits);
          if (!e.filled || diff < kept) e = {uint8_t(qh), uint8_t(ql), true};
        }
      }
    }
  }
  return tables;
}

// Built by the compiler: read-only, shared by every encoder.
constexpr SingleColorTables kSingleColor = buildSingleColorTables();

// Per-call working set of a colour fit.
struct ColorWork {
  int32_t count;
  double w[3];         // channel weights, negative ones as 0
  double x[16][3];     // weighted colours
  double m[3];         // mean of x
  double y[16][3];     // centred colours
  double lo[3], hi[3]; // box of centred endpoints (the colour cube)
};

// Assignment and line of one pass.
struct LineFit {
  uint8_t t[16];
  double a[3], b[3];  // centred endpoints of the line
  int32_t levels;     // palette size after the collapse
  int32_t used;       // levels with members
};

double dot(const double u[3], const double v[3]) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }

// Fits the per-channel lines for assignment t; returns the summed residual.
double fitColorLine(const ColorWork& cw, const uint8_t* t, int32_t n, bool boxed, double a[3],
                    double b[3]) {
  double residual = 0;
  for (int32_t c = 0; c < 3; ++c)
    residual += fitLine(cw.count, t, n, &cw.y[0][c], 3, boxed, cw.lo[c], cw.hi[c], &a[c], &b[c]);
  return residual;
}

// Explained part of the colours for assignment t:
// sum over channels of (sum y t)^2 / sum (t - mean t)^2.
double explained(const ColorWork& cw, const uint8_t* t) {
  double mean = 0;
  for (int32_t i = 0; i < cw.count; ++i) mean += t[i];
  mean /= double(cw.count);
  double spread = 0;
  double cross[3] = {0, 0, 0};
  for (int32_t i = 0; i < cw.count; ++i) {
    double d = double(t[i]) - mean;
    spread += d * d;
    for (int32_t c = 0; c < 3; ++c) cross[c] += cw.y[i][c] * d;
  }
  if (spread <= 0) return 0;
  return (cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]) / spread;
}

// One pass: levels from the smallest to the largest projection on `dir`,
// then partition and re-fit until stable. Pass 2 holds the line in the box.
// Leaves the direction of the last line in dir.
void runPass(const ColorWork& cw, int32_t levels, bool boxed, double dir[3], LineFit* fit) {
  const int32_t n = levels - 1;
  double p[16];
  double plo = 0, phi = 0;
  for (int32_t i = 0; i < cw.count; ++i) {
    p[i] = dot(cw.y[i], dir);
    if (i == 0 || p[i] < plo) plo = p[i];
    if (i == 0 || p[i] > phi) phi = p[i];
  }
  for (int32_t c = 0; c < 3; ++c) {
    fit->a[c] = plo * dir[c];
    fit->b[c] = phi * dir[c];
  }
  auto reproject = [&]() {
    double d[3] = {fit->b[0] - fit->a[0], fit->b[1] - fit->a[1], fit->b[2] - fit->a[2]};
    double len = std::sqrt(dot(d, d));
    if (len <= 0) return false;
    for (int32_t c = 0; c < 3; ++c) dir[c] = d[c] / len;
    for (int32_t i = 0; i < cw.count; ++i) p[i] = dot(cw.y[i], dir);
    plo = dot(fit->a, dir);
    phi = dot(fit->b, dir);
    return true;
  };
  for (int32_t i = 0; i < cw.count; ++i) fit->t[i] = 0xFF;
  for (int32_t iter = 0; iter < kMaxIterations; ++iter) {
    bool changed = false;
    int32_t members[4] = {};
    for (int32_t i = 0; i < cw.count; ++i) {
      uint8_t k = levelOf(p[i], plo, phi, n);
      changed |= k != fit->t[i];
      fit->t[i] = k;
      members[k]++;
    }
    int32_t used = 0;
    for (int32_t k = 0; k <= n; ++k) used += members[k] > 0;
    if (used <= 1) break;
    if (!changed) {
      // Stable partition: look for a single-texel move that fits no worse.
      double current = boxed ? fitColorLine(cw, fit->t, n, true, fit->a, fit->b)
                             : explained(cw, fit->t);
      uint8_t trial[16];
      bool moved = tryLevelMoves(cw.count, fit->t, p, n, trial, [&](const uint8_t* tt) {
        if (!boxed) return explained(cw, tt) >= current;
        double ta[3], tb[3];
        return fitColorLine(cw, tt, n, true, ta, tb) <= current;
      });
      if (!moved) break;
      for (int32_t i = 0; i < cw.count; ++i) fit->t[i] = trial[i];
    }
    fitColorLine(cw, fit->t, n, boxed, fit->a, fit->b);
    if (!reproject()) break;
  }
  // Collapse onto the levels in use.
  bool usedLevel[4] = {};
  fit->used = 0;
  for (int32_t i = 0; i < cw.count; ++i) usedLevel[fit->t[i]] = true;
  for (int32_t k = 0; k <= n; ++k) fit->used += usedLevel[k];
  fit->levels = levels;
  if (fit->used == 2 && !(usedLevel[0] && usedLevel[n])) {
    int32_t l1 = -1, l2 = -1;
    for (int32_t k = 0; k <= n; ++k)
      if (usedLevel[k]) (l1 < 0 ? l1 : l2) = k;
    for (int32_t c = 0; c < 3; ++c) {
      double a = fit->a[c], b = fit->b[c];
      fit->a[c] = a + (b - a) * double(l1) / double(n);
      fit->b[c] = a + (b - a) * double(l2) / double(n);
    }
    for (int32_t i = 0; i < cw.count; ++i) fit->t[i] = fit->t[i] == l1 ? 0 : uint8_t(n);
  } else if (levels == 4 && fit->used == 3 && !(usedLevel[0] && usedLevel[3])) {
    for (int32_t c = 0; c < 3; ++c) {
      double a = fit->a[c], b = fit->b[c];
      if (usedLevel[0])
        fit->b[c] = (2.0 * b + a) / 3.0;
      else
        fit->a[c] = (2.0 * a + b) / 3.0;
    }
    if (!usedLevel[0])
      for (int32_t i = 0; i < cw.count; ++i) fit->t[i] = uint8_t(fit->t[i] - 1);
    fit->levels = 3;
  }
}

bool insideBox(const ColorWork& cw, const LineFit& fit) {
  for (int32_t c = 0; c < 3; ++c) {
    if (fit.a[c] < cw.lo[c] || fit.a[c] > cw.hi[c]) return false;
    if (fit.b[c] < cw.lo[c] || fit.b[c] > cw.hi[c]) return false;
  }
  return true;
}

void setupWork(const GLDXTColorBlock* block, ColorWork* cw) {
  cw->count = block->count;
  for (int32_t c = 0; c < 3; ++c) cw->w[c] = block->weights[c] > 0 ? double(block->weights[c]) : 0.0;
  for (int32_t i = 0; i < block->count; ++i)
    for (int32_t c = 0; c < 3; ++c) cw->x[i][c] = double(block->colors[i][c]) * cw->w[c];
}

// Single-colour search of one channel at palette position k: the reachable
// target byte of least error, and its error.
double singleColorChannel(const ColorWork& cw, int32_t c, int32_t k, int32_t* target) {
  const SingleColorEntry* row = kSingleColor.entry[kChannelBits[c] == 6][k];
  const double w = cw.w[c];
  double exact = w > 0 ? cw.x[0][c] * 255.0 / w : 0.0;
  double rounded = std::floor(0.5 + exact);
  int32_t t = int32_t(rounded < 0 ? 0 : (rounded > 255 ? 255 : rounded));
  int32_t up = t, down = t;
  if (!row[t].filled || exact > double(t)) {
    up = t + 1;
    while (up <= 255 && !row[up].filled) ++up;
    if (up > 255) up = t;  // nothing above: only when t is 255, which is reachable
  }
  if (!row[t].filled || exact < double(t)) {
    down = t - 1;
    while (down >= 0 && !row[down].filled) --down;
    if (down < 0) down = t;
  }
  auto error = [&](int32_t value) {
    double e = 0;
    for (int32_t i = 0; i < cw.count; ++i) {
      double d = double(value) * w - 255.0 * cw.x[i][c];
      e += d * d;
    }
    return e;
  };
  double eu = error(up), ed = error(down);
  bool takeDown = ed < eu || (ed == eu && t % 2 == 0);
  *target = takeDown ? down : up;
  return takeDown ? ed : eu;
}

double singleColor(const ColorWork& cw, int32_t requested, bool fourOnly, int32_t* paletteSize,
                   int32_t e0[3], int32_t e1[3], uint8_t* indices) {
  double error[3] = {0, 0, 0};
  int32_t target[3][3] = {};
  const int32_t positions = requested - 1;
  for (int32_t k = 0; k < positions; ++k)
    for (int32_t c = 0; c < 3; ++c) error[k] += singleColorChannel(cw, c, k, &target[k][c]);
  int32_t k = 0;
  if (requested == 4 && fourOnly) {
    k = error[2] < error[0] ? 2 : 0;
  } else if (requested == 4) {
    if (!(error[0] <= error[1] && error[0] <= error[2])) k = error[1] <= error[2] ? 1 : 2;
  } else {
    k = error[1] < error[0] ? 1 : 0;
  }
  for (int32_t c = 0; c < 3; ++c) {
    const SingleColorEntry& e = kSingleColor.entry[kChannelBits[c] == 6][k][target[k][c]];
    e0[c] = e.high;
    e1[c] = e.low;
  }
  for (int32_t i = 0; i < cw.count; ++i) indices[i] = uint8_t(k + 1);
  *paletteSize = k == 0 ? requested : (k == 1 ? 3 : 4);
  // In the weighted squared units of the other fits.
  return error[k] / (255.0 * 255.0);
}

// Palette bytes of one channel in line order (endpoint 0 first).
void linePalette(int32_t size, int32_t e0, int32_t e1, int32_t out[4]) {
  if (size == 4) {
    out[0] = e0;
    out[1] = (2 * e0 + e1 + 1) / 3;
    out[2] = (e0 + 2 * e1 + 1) / 3;
    out[3] = e1;
  } else {
    out[0] = e0;
    out[1] = (e0 + e1) / 2;
    out[2] = e1;
  }
}

double refine(const ColorWork& cw, int32_t size, const double f0[3], const double f1[3],
              int32_t out0[3], int32_t out1[3], uint8_t* indices) {
  for (int32_t c = 0; c < 3; ++c) {
    const int32_t bits = kChannelBits[c];
    const int32_t top = (1 << bits) - 1;
    const double w = cw.w[c];
    int32_t codes[2][2];  // [endpoint][low, high]
    const double* fitted[2] = {f0, f1};
    for (int32_t e = 0; e < 2; ++e) {
      if (w <= 0) {
        codes[e][0] = 0;
        codes[e][1] = 1;
        continue;
      }
      double exact = fitted[e][c] / w * 255.0;
      double v = std::floor(exact);
      int32_t q = v < 0 ? 0 : (v >= 256 ? top : int32_t(v) >> (8 - bits));
      if (q > 0 && double(expandCode(q, bits)) > exact) --q;
      codes[e][0] = q;
      codes[e][1] = q < top ? q + 1 : q;
    }
    int32_t members[4] = {};
    double sums[4] = {};
    for (int32_t i = 0; i < cw.count; ++i) {
      members[indices[i]]++;
      sums[indices[i]] += cw.x[i][c];
    }
    double best = 0;
    for (int32_t combo = 0; combo < 4; ++combo) {
      int32_t q0 = codes[0][combo >> 1], q1 = codes[1][combo & 1];
      int32_t pal[4];
      linePalette(size, expandCode(q0, bits), expandCode(q1, bits), pal);
      double s = 0;
      for (int32_t k = 0; k < size; ++k) {
        double pk = double(pal[k]) * w / 255.0;
        s += double(members[k]) * pk * pk - 2.0 * sums[k] * pk;
      }
      if (combo == 0 || s < best) {
        best = s;
        out0[c] = q0;
        out1[c] = q1;
      }
    }
  }
  // Palette in DXT order (0, 1 the endpoints), weighted units.
  double palette[4][3];
  for (int32_t c = 0; c < 3; ++c) {
    int32_t pal[4];
    linePalette(size, expandCode(out0[c], kChannelBits[c]), expandCode(out1[c], kChannelBits[c]),
                pal);
    const double w = cw.w[c];
    palette[0][c] = double(pal[0]) * w / 255.0;
    palette[1][c] = double(pal[size - 1]) * w / 255.0;
    palette[2][c] = double(pal[1]) * w / 255.0;
    palette[3][c] = size == 4 ? double(pal[2]) * w / 255.0 : 0.0;
  }
  double error = 0;
  for (int32_t i = 0; i < cw.count; ++i) {
    double best = 0;
    uint8_t bestIndex = 0;
    for (int32_t k = 0; k < size; ++k) {
      double d = 0;
      for (int32_t c = 0; c < 3; ++c) {
        double diff = cw.x[i][c] - palette[k][c];
        d += diff * diff;
      }
      if (k == 0 || d < best) {
        best = d;
        bestIndex = uint8_t(k);
      }
    }
    indices[i] = bestIndex;
    error += best;
  }
  return error;
}

uint32_t packColor(const int32_t e[3]) { return uint32_t(e[0] << 11 | e[1] << 5 | e[2]); }

enum class AlphaMode { kNone, kOneBit };

// The colour half: 8 bytes of colour words and 2-bit indices. `stride` is
// the bytes per source texel; with kOneBit, alpha below 128 is transparent.
void encodeColorHalf(int32_t width, int32_t height, const uint8_t* src, int32_t stride,
                     AlphaMode alpha, bool fourOnly, uint8_t* block) {
  GLDXTColorBlock rec{};
  int8_t position[16];
  bool transparent[16] = {};
  bool anyTransparent = false;
  for (int32_t p = 0; p < 16; ++p) {
    int32_t r = p / 4, c = p % 4;
    if (c >= width || r >= height) {
      position[p] = -1;
      continue;
    }
    const uint8_t* texel = src + p * stride;
    int32_t i = rec.count++;
    position[p] = int8_t(i);
    for (int32_t ch = 0; ch < 3; ++ch) rec.colors[i][ch] = float(texel[ch]) * 0.003921569f;
    if (alpha == AlphaMode::kOneBit && texel[3] < 128) transparent[i] = anyTransparent = true;
  }
  for (int32_t c = 0; c < 3; ++c) rec.weights[c] = kWeights[c];
  rec.fourColorsOnly = fourOnly;
  if (alpha == AlphaMode::kOneBit)
    rec.requestedSize = anyTransparent ? 3 : 4;
  else
    rec.requestedSize = !fourOnly && (width > 4 || height > 4) ? 3 : 4;
  int32_t size = rec.requestedSize;
  uint32_t p0 = 0, p1 = 0;
  if (rec.count > 0) {
    __glFitDXTColorEndpoints(&rec);
    size = rec.paletteSize;
    p0 = packColor(rec.endpoint0);
    p1 = packColor(rec.endpoint1);
  }
  if (p0 == p1) {
    // One colour: index 0 in the three-colour order. A word of 0xFFFF stays
    // as two equal words, which still decode with three colours.
    for (int32_t i = 0; i < rec.count; ++i) rec.indices[i] = 0;
    size = 3;
    if (p0 != 0xFFFF) p1 = p0 + 1;
  }
  // Four colours need colour 0 > colour 1, three colour 0 <= colour 1.
  if ((size == 3) == (p1 < p0)) {
    uint32_t swapped = p0;
    p0 = p1;
    p1 = swapped;
    for (int32_t i = 0; i < rec.count; ++i) {
      uint8_t k = rec.indices[i];
      rec.indices[i] = k < 2 ? uint8_t(k ^ 1) : (size == 4 ? uint8_t(k ^ 1) : k);
    }
  }
  block[0] = uint8_t(p0);
  block[1] = uint8_t(p0 >> 8);
  block[2] = uint8_t(p1);
  block[3] = uint8_t(p1 >> 8);
  for (int32_t r = 0; r < 4; ++r) {
    uint8_t row = 0;
    for (int32_t c = 0; c < 4; ++c) {
      int32_t i = position[4 * r + c];
      uint8_t index = i < 0 || transparent[i] ? 3 : rec.indices[i];
      row |= uint8_t(index << (2 * c));
    }
    block[4 + r] = row;
  }
}

}  // namespace

double __glFitDXTSingleColor(const GLDXTColorBlock* block, int32_t* paletteSize,
                             int32_t endpoint0[3], int32_t endpoint1[3], uint8_t* indices) {
  ColorWork cw;
  setupWork(block, &cw);
  return singleColor(cw, *paletteSize, block->fourColorsOnly, paletteSize, endpoint0, endpoint1,
                     indices);
}

double __glRefineDXTEndpoints(const GLDXTColorBlock* block, int32_t paletteSize,
                              const double fitted0[3], const double fitted1[3],
                              int32_t endpoint0[3], int32_t endpoint1[3], uint8_t* indices) {
  ColorWork cw;
  setupWork(block, &cw);
  return refine(cw, paletteSize, fitted0, fitted1, endpoint0, endpoint1, indices);
}

double __glFitDXTColorEndpoints(GLDXTColorBlock* block) {
  ColorWork cw;
  setupWork(block, &cw);
  const int32_t requested = block->requestedSize;
  const bool fourOnly = block->fourColorsOnly;
  if (cw.count <= 0) {
    block->paletteSize = requested;
    for (int32_t c = 0; c < 3; ++c) block->endpoint0[c] = block->endpoint1[c] = 0;
    return 0;
  }
  auto single = [&]() {
    block->paletteSize = requested;
    return singleColor(cw, requested, fourOnly, &block->paletteSize, block->endpoint0,
                       block->endpoint1, block->indices);
  };
  bool uniform = true;
  for (int32_t i = 1; i < cw.count && uniform; ++i)
    for (int32_t c = 0; c < 3; ++c)
      if (std::fabs(double(block->colors[i][c]) - double(block->colors[0][c])) >= kUniformTolerance)
        uniform = false;
  if (uniform) return single();

  // Mean, centred colours, box and covariance.
  for (int32_t c = 0; c < 3; ++c) {
    double s = 0;
    for (int32_t i = 0; i < cw.count; ++i) s += cw.x[i][c];
    cw.m[c] = s / double(cw.count);
    cw.lo[c] = -cw.m[c];
    cw.hi[c] = cw.w[c] - cw.m[c];
  }
  double cov[3][3] = {};
  for (int32_t i = 0; i < cw.count; ++i) {
    for (int32_t c = 0; c < 3; ++c) cw.y[i][c] = cw.x[i][c] - cw.m[c];
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t c = 0; c < 3; ++c) cov[r][c] += cw.y[i][r] * cw.y[i][c];
  }
  // Principal axis: three steps of normalising the trace to 3.5 and squaring
  // four times.
  for (int32_t step = 0; step < 3; ++step) {
    double trace = cov[0][0] + cov[1][1] + cov[2][2];
    if (!(trace > 0)) return single();
    double scale = 3.5 / trace;
    for (auto& row : cov)
      for (double& v : row) v *= scale;
    for (int32_t sq = 0; sq < 4; ++sq) {
      double next[3][3];
      for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c)
          next[r][c] = cov[r][0] * cov[0][c] + cov[r][1] * cov[1][c] + cov[r][2] * cov[2][c];
      for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c) cov[r][c] = next[r][c];
    }
  }
  int32_t row = 2;
  if (cov[0][0] > cov[1][1] && cov[0][0] > cov[2][2])
    row = 0;
  else if (cov[1][1] > cov[2][2])
    row = 1;
  if (!(cov[row][row] > 0)) return single();
  double axis[3];
  double norm = std::sqrt(cov[row][row]);
  for (int32_t c = 0; c < 3; ++c) axis[c] = cov[row][c] / norm;

  LineFit fit;
  runPass(cw, requested, false, axis, &fit);
  if (fit.used > 1 && !insideBox(cw, fit)) runPass(cw, requested, true, axis, &fit);
  if (fit.used <= 1) return single();

  // Endpoints in weighted, uncentred units; refine the three- or four-level
  // result and, for a four-colour request that kept three levels, the two
  // four-colour palettes holding those levels on consecutive entries.
  double a[3], b[3];
  for (int32_t c = 0; c < 3; ++c) {
    a[c] = fit.a[c] + cw.m[c];
    b[c] = fit.b[c] + cw.m[c];
  }
  double bestError = 0;
  bool haveBest = false;
  auto consider = [&](int32_t size, const double f0[3], const double f1[3], int32_t shift) {
    int32_t e0[3], e1[3];
    uint8_t idx[16];
    for (int32_t i = 0; i < cw.count; ++i) idx[i] = uint8_t(fit.t[i] + shift);
    double error = refine(cw, size, f0, f1, e0, e1, idx);
    if (haveBest && !(error < bestError)) return;
    haveBest = true;
    bestError = error;
    block->paletteSize = size;
    for (int32_t c = 0; c < 3; ++c) {
      block->endpoint0[c] = e0[c];
      block->endpoint1[c] = e1[c];
    }
    for (int32_t i = 0; i < cw.count; ++i) block->indices[i] = idx[i];
  };
  const bool reexpress = requested == 4 && fit.levels == 3;
  if (!(reexpress && fourOnly)) consider(fit.levels == 4 ? 4 : 3, a, b, 0);
  if (reexpress) {
    double lowered[3], raised[3];
    for (int32_t c = 0; c < 3; ++c) {
      lowered[c] = 1.5 * a[c] - 0.5 * b[c];
      raised[c] = 1.5 * b[c] - 0.5 * a[c];
    }
    consider(4, lowered, b, 1);
    consider(4, a, raised, 0);
  }
  return bestError;
}

void __glEncodeBlock_DXT1(int32_t width, int32_t height, const uint8_t* src, uint8_t* block) {
  encodeColorHalf(width, height, src, 3, AlphaMode::kNone, false, block);
}

void __glEncodeBlock_DXT1A(int32_t width, int32_t height, const uint8_t* src, uint8_t* block) {
  encodeColorHalf(width, height, src, 4, AlphaMode::kOneBit, false, block);
}

void __glEncodeDXTColorBlock(int32_t width, int32_t height, const uint8_t* src, uint8_t* block) {
  encodeColorHalf(width, height, src, 4, AlphaMode::kNone, true, block);
}

void __glEncodeBlock_DXT3(int32_t width, int32_t height, const uint8_t* src, uint8_t* block) {
  for (int32_t r = 0; r < 4; ++r) {
    uint32_t word = 0;
    for (int32_t c = 0; c < 4; ++c) {
      if (c >= width || r >= height) continue;
      float a = float(src[(4 * r + c) * 4 + 3]);
      uint32_t nibble = uint32_t(std::floor(a * 0.003921569f * 15.0f + 0.5f));
      word |= nibble << (4 * c);
    }
    block[2 * r] = uint8_t(word);
    block[2 * r + 1] = uint8_t(word >> 8);
  }
  __glEncodeDXTColorBlock(width, height, src, block + 8);
}

void __glEncodeBlock_DXT5(int32_t width, int32_t height, const uint8_t* src, uint8_t* block) {
  uint8_t alpha[16] = {};
  for (int32_t p = 0; p < 16; ++p)
    if (p % 4 < width && p / 4 < height) alpha[p] = src[p * 4 + 3];
  __glEncodeBlock_RBlock(width, height, alpha, block);
  __glEncodeDXTColorBlock(width, height, src, block + 8);
}
