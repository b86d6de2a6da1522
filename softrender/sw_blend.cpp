// Blending of fragment colours with the colour buffer: the non-separate
// chooser with its fused pairs and scaled path, the separate path, and the
// factor and equation functions they install.
#include "softrender/sw_blend.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <utility>

#include "gl/context.h"
#include "softrender/sw_state.h"

namespace {

// Chooses how fragment colours mix with the colour buffer and does the mixing. __glSwChooseBlend
// turns the GL blend state into function pointers in the state record. For a fragment,
// blendWithDestination fetches the stored colour, or passes null when it is not needed, and calls
// blendPixel. The general blendPixel runs srcFactor and then dstFactor, which calls the equation
// itself; the fused and separate functions bypass those three pointers. Colours stay in the
// buffer's scale and are normalised to 0..1 for the factors, so the chooser has to run again when
// the blend state changes.
constexpr uint32_t kFactors[] = {GL_ZERO,
                                 GL_ONE,
                                 GL_SRC_COLOR,
                                 GL_ONE_MINUS_SRC_COLOR,
                                 GL_SRC_ALPHA,
                                 GL_ONE_MINUS_SRC_ALPHA,
                                 GL_DST_ALPHA,
                                 GL_ONE_MINUS_DST_ALPHA,
                                 GL_DST_COLOR,
                                 GL_ONE_MINUS_DST_COLOR,
                                 GL_SRC_ALPHA_SATURATE,
                                 GL_CONSTANT_COLOR,
                                 GL_ONE_MINUS_CONSTANT_COLOR,
                                 GL_CONSTANT_ALPHA,
                                 GL_ONE_MINUS_CONSTANT_ALPHA};
constexpr size_t kFactorCount = sizeof(kFactors) / sizeof(kFactors[0]);

constexpr uint32_t kEquations[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN,
                                   GL_MAX};
// Written out by hand, unlike kFactorCount, so it must change together with kEquations.
constexpr size_t kEquationCount = 5;

// Returns -1 for an unknown equation and leaves the fallback to the caller.
int equationIndex(uint32_t e) {
  for (size_t i = 0; i < kEquationCount; ++i)
    if (kEquations[i] == e) return int(i);
  return -1;
}
bool isMinMax(uint32_t e) { return e == GL_MIN || e == GL_MAX; }

const float* maxima(const GLContext* gc) { return __glSwState(gc)->colorMax; }

// The front record's inverses of the channel maxima.
void inverses(const GLContext* gc, float* inv) {
  const SwRasterStateRecord* rs = __glSwState(gc);
  const SwColorBuffer* front = rs->drawSet ? rs->drawSet->front.record : nullptr;
  // With no front record the inverse comes from colorMax, and a channel whose maximum is 0 gets 0
  // instead of a division by zero. A maximum of 255 gives 1/255.
  for (int k = 0; k < 4; ++k)
    inv[k] = front ? front->inverse[k] : (rs->colorMax[k] > 0.0f ? 1.0f / rs->colorMax[k] : 0.0f);
}

// A null colour normalises to zeros, which is how a destination that was not read enters the
// factors.
void normalise(const GLContext* gc, const float* c, float* n) {
  float inv[4];
  inverses(gc, inv);
  for (int k = 0; k < 4; ++k) n[k] = c ? c[k] * inv[k] : 0.0f;
}

float combine(uint32_t e, float s, float d) {
  switch (e) {
    case GL_FUNC_SUBTRACT: return s - d;
    case GL_FUNC_REVERSE_SUBTRACT: return d - s;
    case GL_MIN: return s < d ? s : d;
    case GL_MAX: return s > d ? s : d;
    default: return s + d;
  }
}

// One instance exists per entry of kFactors. The factor is computed from normalised colours but
// multiplies the unnormalised source, so the result keeps the buffer's scale: 200 with a factor of
// 0.5 gives 100. The source must not be null; the destination may be.
template <size_t F>
void srcFactor(GLContext* gc, const float* s, const float* d, float* r) {
  float sn[4], dn[4];
  normalise(gc, s, sn);
  normalise(gc, d, dn);
  const float* bc = __glSwState(gc)->blendColor;
  for (int k = 0; k < 4; ++k) r[k] = s[k] * __glSwBlendFactor(kFactors[F], k, sn, dn, bc);
}

// Weighs the destination and finishes the blend. On entry r must already hold the weighted source
// from srcFactor, because the equation called at the end reads it as well as writing it.
template <size_t F>
void dstFactor(GLContext* gc, const float* s, const float* d, float* r) {
  const SwRasterStateRecord* rs = __glSwState(gc);
  float sn[4], dn[4], t[4];
  normalise(gc, s, sn);
  normalise(gc, d, dn);
  for (int k = 0; k < 4; ++k) {
    const float dk = d ? d[k] : 0.0f;
    // GL_MIN and GL_MAX ignore the factors, so channels flagged in blendMinMax keep their plain
    // destination value.
    t[k] = (rs->blendMinMax >> k) & 1 ? dk
                                      : dk * __glSwBlendFactor(kFactors[F], k, sn, dn, rs->blendColor);
  }
  rs->equation(gc, s, t, r);
}

// The RGB channels by one equation, alpha by the other.
template <size_t E, size_t A>
void equation(GLContext*, const float* s, const float* t, float* r) {
  // Minimum and maximum compare the unweighted source s, while the other equations use the
  // weighted source waiting in r. With s 200, r 50 and t 100, GL_MAX gives 200 and GL_FUNC_ADD
  // gives 150.
  for (int k = 0; k < 3; ++k)
    r[k] = isMinMax(kEquations[E]) ? combine(kEquations[E], s[k], t[k])
                                   : combine(kEquations[E], r[k], t[k]);
  r[3] = isMinMax(kEquations[A]) ? combine(kEquations[A], s[3], t[3])
                                 : combine(kEquations[A], r[3], t[3]);
}

template <size_t... I>
constexpr std::array<SwBlendFactorFn, kFactorCount> srcTable(std::index_sequence<I...>) {
  return {srcFactor<I>...};
}
template <size_t... I>
constexpr std::array<SwBlendFactorFn, kFactorCount> dstTable(std::index_sequence<I...>) {
  return {dstFactor<I>...};
}
template <size_t E, size_t... A>
constexpr std::array<SwBlendEquationFn, kEquationCount> equationRow(std::index_sequence<A...>) {
  return {equation<E, A>...};
}
template <size_t... E>
constexpr std::array<std::array<SwBlendEquationFn, kEquationCount>, kEquationCount> equationTable(
    std::index_sequence<E...>) {
  return {equationRow<E>(std::make_index_sequence<kEquationCount>())...};
}

// Both factor tables follow the order of kFactors, so an index from factorIndex selects the
// matching instance in either one.
constexpr auto kSrcFactors = srcTable(std::make_index_sequence<kFactorCount>());
constexpr auto kDstFactors = dstTable(std::make_index_sequence<kFactorCount>());
// The first index is the RGB equation and the second the alpha equation, both as positions in
// kEquations.
constexpr auto kEquationFns = equationTable(std::make_index_sequence<kEquationCount>());

// Factors outside the tables (the dual-source ones) weigh 0.
size_t factorIndex(uint32_t f) {
  for (size_t i = 0; i < kFactorCount; ++i)
    if (kFactors[i] == f) return i;
  // Entry 0 is GL_ZERO, so that factor has to stay first in kFactors for this fallback to hold.
  return 0;
}

void chooseEquation(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  const GLColorBufferState& c = gc->state.colorBuffer;
  const int e = equationIndex(c.blendEquationRGB);
  const int a = equationIndex(c.blendEquationAlpha);
  // An unknown RGB equation leaves the previously installed equation and mask in place.
  if (e < 0) return;
  // An unknown alpha equation falls back to the RGB one.
  const int alpha = a < 0 ? e : a;
  rs->equation = kEquationFns[size_t(e)][size_t(alpha)];
  // Bits 0 to 2 cover RGB and bit 3 covers alpha: GL_MIN for RGB with GL_FUNC_ADD for alpha gives
  // 0x7, and GL_MIN for both gives 0xF.
  rs->blendMinMax = (isMinMax(c.blendEquationRGB) ? 0x7u : 0u) |
                    (isMinMax(kEquations[alpha]) ? 0x8u : 0u);
}

// Relies on the GL values from GL_DST_ALPHA to GL_SRC_ALPHA_SATURATE being consecutive. The last
// one belongs here because it uses destination alpha.
bool readsDestination(uint32_t s) { return s >= GL_DST_ALPHA && s <= GL_SRC_ALPHA_SATURATE; }

float limit(float v, float max) { return v > max ? max : v; }

void scaled(GLContext* gc, const float* s, const float* d, float* r, bool clamp) {
  const SwRasterStateRecord* rs = __glSwState(gc);
  // Without a full set of functions the source colour passes through unblended.
  if (!rs->srcFactor || !rs->dstFactor || !rs->equation) {
    for (int k = 0; k < 4; ++k) r[k] = s[k];
    return;
  }
  const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  const float* dst = d ? d : zero;
  float source[4];
  rs->srcFactor(gc, s, dst, source);
  // Seeds the output with the weighted source, which the equation inside dstFactor reads back.
  // Working in locals and writing r last also lets r be the same array as s.
  float out[4] = {source[0], source[1], source[2], source[3]};
  rs->dstFactor(gc, s, dst, out);
  const float* max = maxima(gc);
  // Only the upper end is limited: 200 + 100 against a maximum of 255 becomes 255, while a
  // negative difference from a subtract equation is kept.
  for (int k = 0; k < 4; ++k) r[k] = clamp ? limit(out[k], max[k]) : out[k];
}

}  // namespace

// Returns the weight for channel k, with channel 3 being alpha. The source and destination colours
// must already be normalised, since the "one minus" cases subtract them from 1.
float __glSwBlendFactor(uint32_t f, int k, const float* sn, const float* dn, const float* bc) {
  switch (f) {
    case GL_ZERO: return 0.0f;
    case GL_ONE: return 1.0f;
    case GL_SRC_COLOR: return sn[k];
    case GL_ONE_MINUS_SRC_COLOR: return 1.0f - sn[k];
    case GL_SRC_ALPHA: return sn[3];
    case GL_ONE_MINUS_SRC_ALPHA: return 1.0f - sn[3];
    case GL_DST_ALPHA: return dn[3];
    case GL_ONE_MINUS_DST_ALPHA: return 1.0f - dn[3];
    case GL_DST_COLOR: return dn[k];
    case GL_ONE_MINUS_DST_COLOR: return 1.0f - dn[k];
    case GL_SRC_ALPHA_SATURATE: {
      if (k == 3) return 1.0f;
      // The smaller of source alpha and the room left in destination alpha: 0.75 against a stored
      // alpha of 0.5 gives 0.5.
      const float a = sn[3], b = 1.0f - dn[3];
      return a < b ? a : b;
    }
    case GL_CONSTANT_COLOR: return bc[k];
    case GL_ONE_MINUS_CONSTANT_COLOR: return 1.0f - bc[k];
    case GL_CONSTANT_ALPHA: return bc[3];
    case GL_ONE_MINUS_CONSTANT_ALPHA: return 1.0f - bc[3];
    default: return 0.0f;
  }
}

bool __glSwBlendIsMinMax(const GLContext* gc) {
  return isMinMax(gc->state.colorBuffer.blendEquationRGB);
}

void __glSwBlendWithDestination(GLContext* gc, SwColorBuffer* b, const SwFragment* f,
                                float* result) {
  const SwRasterStateRecord* rs = __glSwState(gc);
  // With no blend function installed the result is left untouched.
  if (!rs->blendPixel) return;
  // These zeros stand in for the stored colour when there is no buffer or no read function.
  float d[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (b && b->readPixel) b->readPixel(gc, b, f->x, f->y, d);
  rs->blendPixel(gc, f->color, d, result);
}

void __glSwBlendWithoutDestination(GLContext* gc, SwColorBuffer*, const SwFragment* f,
                                   float* result) {
  const SwRasterStateRecord* rs = __glSwState(gc);
  // The null destination tells the blend function to treat the stored colour as zero, which saves
  // the read.
  if (rs->blendPixel) rs->blendPixel(gc, f->color, nullptr, result);
}

// Writes nothing, so the result keeps what the caller put there.
void __glSwBlendNone(GLContext*, const float*, const float*, float*) {}

void __glSwBlendClamped(GLContext* gc, const float* s, const float* d, float* r) {
  scaled(gc, s, d, r, true);
}
void __glSwBlendUnclamped(GLContext* gc, const float* s, const float* d, float* r) {
  scaled(gc, s, d, r, false);
}

void __glSwBlendSrcAlphaZero(GLContext* gc, const float* s, const float*, float* r) {
  float sn[4];
  normalise(gc, s, sn);
  for (int k = 0; k < 4; ++k) r[k] = s[k] * sn[3];
}

void __glSwBlendSrcAlphaOne(GLContext* gc, const float* s, const float* d, float* r) {
  float sn[4];
  normalise(gc, s, sn);
  const float* max = maxima(gc);
  // Needs the limit because the destination is added at full weight: 200 at alpha 1 over 100 makes
  // 300, held to 255.
  for (int k = 0; k < 4; ++k) r[k] = limit(s[k] * sn[3] + (d ? d[k] : 0.0f), max[k]);
}

void __glSwBlendSrcAlphaOneMinusSrcAlpha(GLContext* gc, const float* s, const float* d,
                                         float* r) {
  float sn[4];
  normalise(gc, s, sn);
  // The weights add up to 1, so for alpha in 0..1 the result lies between the two colours and
  // needs no limit. Source 200 over 100 at alpha 0.25 gives 50 + 75 = 125.
  for (int k = 0; k < 4; ++k) r[k] = s[k] * sn[3] + (d ? d[k] : 0.0f) * (1.0f - sn[3]);
}

void __glSwBlendOneMinusSrcAlphaSrcAlpha(GLContext* gc, const float* s, const float* d,
                                         float* r) {
  float sn[4];
  normalise(gc, s, sn);
  // The mirror of the previous function: the same 200, 100 and 0.25 give 150 + 25 = 175.
  for (int k = 0; k < 4; ++k) r[k] = s[k] * (1.0f - sn[3]) + (d ? d[k] : 0.0f) * sn[3];
}

// Reads factors and equations from the GL state for each fragment instead of using the installed
// pointers. It works in 0..1 and returns to the buffer's scale at the end: 0.8 and 0.4, both
// weighted 0.5 and added, give 0.6, or 153 for a maximum of 255.
void __glSwBlendSeparate(GLContext* gc, const float* s, const float* d, float* r) {
  const SwRasterStateRecord* rs = __glSwState(gc);
  const GLColorBufferState& c = gc->state.colorBuffer;
  float sn[4], dn[4], a[4], b[4];
  normalise(gc, s, sn);
  normalise(gc, d, dn);
  for (int k = 0; k < 4; ++k) {
    const uint32_t sf = k < 3 ? c.blendSrcRGB : c.blendSrcAlpha;
    const uint32_t df = k < 3 ? c.blendDstRGB : c.blendDstAlpha;
    a[k] = sn[k] * __glSwBlendFactor(sf, k, sn, dn, rs->blendColor);
    b[k] = dn[k] * __glSwBlendFactor(df, k, sn, dn, rs->blendColor);
  }
  const float* max = maxima(gc);
  for (int k = 0; k < 4; ++k) {
    const uint32_t e = k < 3 ? c.blendEquationRGB : c.blendEquationAlpha;
    float v = combine(equationIndex(e) < 0 ? GL_FUNC_ADD : e, a[k], b[k]);
    // The order of the tests sends NaN to 0, because it fails both comparisons.
    v = v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f);
    r[k] = limit(v * max[k], max[k]);
  }
}

void __glSwChooseSeparateBlend(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  rs->blendWithDestination = __glSwBlendWithDestination;
  rs->blendPixel = __glSwBlendSeparate;
  // __glSwBlendSeparate does not use these pointers, and clearing them drops the ones left by an
  // earlier choice.
  rs->srcFactor = nullptr;
  rs->dstFactor = nullptr;
  chooseEquation(gc);
}

void __glSwChooseBlend(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return;
  const GLColorBufferState& c = gc->state.colorBuffer;
  // Only differing factors need the separate path. Equations that differ between RGB and alpha are
  // handled by the two-index equation table.
  if (c.blendSrcRGB != c.blendSrcAlpha || c.blendDstRGB != c.blendDstAlpha) {
    __glSwChooseSeparateBlend(gc);
    return;
  }
  const uint32_t s = c.blendSrcRGB, d = c.blendDstRGB, e = c.blendEquationRGB;
  const uint32_t ea = c.blendEquationAlpha;
  const bool minMax = isMinMax(e) || isMinMax(ea);
  // The read is skipped only when the destination has weight zero, the source factor does not
  // depend on it, and neither equation is a minimum or maximum, which would compare against it
  // regardless of factors.
  rs->blendWithDestination = (minMax || d != GL_ZERO || readsDestination(s))
                                 ? __glSwBlendWithDestination
                                 : __glSwBlendWithoutDestination;
  chooseEquation(gc);
  if (!gc->state.enables.blend[0]) {
    rs->blendPixel = __glSwBlendNone;
    return;
  }
  // The fused functions have addition built in, so both equations must be GL_FUNC_ADD.
  if (e == GL_FUNC_ADD && ea == GL_FUNC_ADD) {
    SwBlendPixelFn fused = nullptr;
    if (s == GL_SRC_ALPHA && d == GL_ZERO) fused = __glSwBlendSrcAlphaZero;
    if (s == GL_SRC_ALPHA && d == GL_ONE) fused = __glSwBlendSrcAlphaOne;
    if (s == GL_SRC_ALPHA && d == GL_ONE_MINUS_SRC_ALPHA) fused = __glSwBlendSrcAlphaOneMinusSrcAlpha;
    if (s == GL_ONE_MINUS_SRC_ALPHA && d == GL_SRC_ALPHA) fused = __glSwBlendOneMinusSrcAlphaSrcAlpha;
    if (fused) {
      rs->blendPixel = fused;
      return;
    }
  }
  // Some of these pairs cannot exceed the maximum when added: the two destination-alpha pairs have
  // weights that sum to 1, and a GL_ZERO factor leaves a single weighted term.
  const bool unclamped = (s == GL_DST_ALPHA && d == GL_ONE_MINUS_DST_ALPHA) ||
                         (s == GL_ONE_MINUS_DST_ALPHA && d == GL_DST_ALPHA) ||
                         d == GL_ONE_MINUS_SRC_COLOR || s == GL_ONE_MINUS_DST_ALPHA ||
                         d == GL_ZERO || s == GL_ZERO;
  rs->blendPixel = unclamped ? __glSwBlendUnclamped : __glSwBlendClamped;
  // Set only on the general path. After the disabled or fused returns above, these pointers may
  // still hold an earlier choice, which the functions installed there do not consult.
  rs->srcFactor = kSrcFactors[factorIndex(s)];
  rs->dstFactor = kDstFactors[factorIndex(d)];
}
