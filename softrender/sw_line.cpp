// Lines: the aliased digital-line set-up with the diamond-exit rule, the
// antialiased line's footprint, the line functions that feed runs of at
// most 2048 pixels to the line stage lists, the per-vertex fog wrappers,
// the stage drivers, and the line pixel stages (clip rectangle, stipple,
// stencil, depth, coverage and the colour stores). Every stage re-walks the
// run with the same 31-bit DDA; a pixel outside a buffer it would touch is
// killed, never addressed.
#include <GL/gl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "gl/context.h"
#include "gl/drawable.h"
#include "softrender/sw_buffers.h"
#include "softrender/sw_fragment.h"
#include "softrender/sw_primitives.h"
#include "softrender/sw_span.h"
#include "softrender/sw_state.h"
#include "softrender/sw_vertex.h"

namespace {

// Window coordinates beyond this are not held by the walk; such lines are
// dropped (the clipper keeps drawn ones far inside it).
constexpr float kCoordinateLimit = 16777216.0f;
// One whole minor-axis pixel is 2^31 in the walk's fraction, so bits 0 to 30 hold the fraction and
// bit 31, the sign bit, shows a carry or a borrow.
constexpr double kFraction = 2147483648.0;

// NaN gives 0 and values outside the range saturate, because converting an out-of-range double to
// int32_t is undefined behaviour.
int32_t trunc32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

// The first depth value: even, formed through a 64-bit integer, held to the
// 32-bit range.
uint32_t startDepth(float z) {
  // Halving first keeps the value inside 31 bits, and doubling afterwards makes it even: z = 5
  // gives 2.5, then 2, then 4. The negated test also sends NaN to 0, and the cap makes 4294967294
  // the largest result.
  double h = double(z) * 0.5;
  if (!(h > 0.0)) return 0;
  if (h > 2147483647.0) h = 2147483647.0;
  return uint32_t(uint64_t(int64_t(h)) * 2u);
}

// Holds the length to 0 .. kSwSpanPixels, so a stage's loops and mask words stay within one run
// whatever the span record says.
int32_t runLength(const SwSpan& sp) {
  return sp.length < 0 ? 0 : sp.length > kSwSpanPixels ? kSwSpanPixels : sp.length;
}
int32_t wordsOf(int32_t n) { return (n + 31) / 32; }
// Mask of the pixels of word k that belong to an n-pixel run: n = 70 and k = 2 leave 6 pixels, so
// 0x3F. The full word is a case of its own because shifting a 32-bit value by 32 is undefined.
uint32_t validBits(int32_t n, int32_t k) {
  const int32_t rest = n - 32 * k;
  return rest >= 32 ? 0xFFFFFFFFu : rest <= 0 ? 0u : (1u << rest) - 1u;
}

// The walk of the current run: pixel (x, y), then step().
struct Walk {
  // x, y and fraction must start from the line record unchanged, or a stage would visit different
  // pixels from the stages before it.
  int32_t x, y, fraction;
  float along, perp;  // of an antialiased line's pixel centre
  const SwLineSetup* l;
  explicit Walk(const SwLineSetup& s)
      : x(s.x), y(s.y), fraction(s.fraction), along(s.along), perp(s.perp), l(&s) {}
  void step() {
    // The sum is formed unsigned so that wrapping is defined. With fraction 0x60000000 and step
    // 0x40000000 it is 0xA0000000: the sign bit is set, so the big step is taken and 0x20000000
    // remains. A negative step works alike, its borrow setting the same bit.
    const int32_t f = int32_t(uint32_t(fraction) + uint32_t(l->fractionStep));
    if (f < 0) {
      fraction = f & 0x7fffffff;
      x = int32_t(uint32_t(x) + uint32_t(l->xBig));
      y = int32_t(uint32_t(y) + uint32_t(l->yBig));
      along += l->alongBig, perp += l->perpBig;
    } else {
      fraction = f;
      x = int32_t(uint32_t(x) + uint32_t(l->xLittle));
      y = int32_t(uint32_t(y) + uint32_t(l->yLittle));
      along += l->alongLittle, perp += l->perpLittle;
    }
  }
  // The step that led here, undone.
  void back() {
    // Subtracting the step sets the sign bit exactly when the forward step carried or borrowed:
    // 0x20000000 - 0x40000000 is negative and masks back to 0x60000000. The big step is then the
    // one to undo.
    const int32_t f = int32_t(uint32_t(fraction) - uint32_t(l->fractionStep));
    if (f < 0) {
      fraction = f & 0x7fffffff;
      x = int32_t(uint32_t(x) - uint32_t(l->xBig));
      y = int32_t(uint32_t(y) - uint32_t(l->yBig));
      along -= l->alongBig, perp -= l->perpBig;
    } else {
      fraction = f;
      x = int32_t(uint32_t(x) - uint32_t(l->xLittle));
      y = int32_t(uint32_t(y) - uint32_t(l->yLittle));
      along -= l->alongLittle, perp -= l->perpLittle;
    }
  }
};

// The rectangle is half-open: r[0] and r[1] are the first column and row inside, r[2] and r[3] the
// first ones outside.
bool insideClip(const GLContext* gc, int32_t x, int32_t y) {
  const int32_t* r = gc->state.viewport.clipRect;
  return x >= r[0] && x < r[2] && y >= r[1] && y < r[3];
}

template <class B>
bool insideExtent(const B* b, int32_t x, int32_t y) {
  // A missing buffer or one without storage counts as having no pixels, so callers need no null
  // test of their own before forming an address.
  return b && b->data && x >= 0 && x < b->width && y >= 0 && y < b->height;
}

SwDepthBuffer* depthOf(const SwRasterStateRecord* rs) {
  return rs->drawSet ? rs->drawSet->depth : nullptr;
}
SwStencilBuffer* stencilOf(const SwRasterStateRecord* rs) {
  return rs->drawSet ? rs->drawSet->stencil : nullptr;
}

// The caller must have checked the extent first. The row is widened to 64 bits before it is
// multiplied by the pitch, so large buffers do not overflow the offset.
uint8_t* depthAddress(SwDepthBuffer* d, int32_t x, int32_t y) {
  return d->data + (int64_t(y) + d->yOffset) * d->pitchBytes +
         (int64_t(x) + d->xOffset) * d->bytesPerPixel;
}
// The stencil byte may lie inside a wider pixel; bitOffset / 8 moves to it, so a bit offset of 24
// selects the fourth byte.
uint8_t* stencilAddress(SwStencilBuffer* s, int32_t x, int32_t y) {
  return s->data + (int64_t(y) + s->yOffset) * s->pitchBytes +
         (int64_t(x) + s->xOffset) * s->bytesPerPixel + s->bitOffset / 8;
}

// A test stage over the run: pass(i, x, y) decides pixel i. kMasked tests
// only live pixels. The results follow the two lists' conventions.
template <bool kMasked, class Test>
uint8_t testRun(GLContext* gc, Test&& pass) {
  // In the first list 0 means that no pixel was killed and 1 that the mask must now be used, with
  // span.rejected telling that none is left. In the masked list 1 itself means that none is left.
  // runRange depends on this difference.
  SwRasterStateRecord* rs = __glSwState(gc);
  SwSpan& sp = rs->span;
  const int32_t n = runLength(sp);
  // Without a mask a partial kill could not be recorded, so the whole run is given up.
  if (!sp.mask) {
    sp.rejected = 1;
    return 1;
  }
  Walk w(rs->line);
  int32_t failed = 0, alive = 0;
  for (int32_t k = 0; k < wordsOf(n); ++k) {
    const uint32_t valid = validBits(n, k);
    // The first-list form ignores what the mask held and starts from all valid pixels; the masked
    // form narrows the existing mask. Bits beyond the run's length are cleared in both.
    uint32_t word = kMasked ? sp.mask[k] & valid : valid;
    // The walk advances in the loop header, so a dead pixel skipped by continue still moves it on;
    // otherwise the later pixels would be tested at the wrong position.
    for (int32_t b = 0; b < 32 && 32 * k + b < n; ++b, w.step()) {
      const uint32_t bit = 1u << b;
      if (!(word & bit)) continue;
      if (!pass(32 * k + b, w.x, w.y)) {
        word &= ~bit;
        ++failed;
      }
    }
    // Written even when nothing failed, so a word is complete by the time a masked stage reads it.
    sp.mask[k] = word;
    alive += std::popcount(word);
  }
  if constexpr (kMasked) {
    if (alive == 0) sp.rejected = 1;
    return alive == 0;
  } else {
    // An empty run has no failures and returns 0 here, while the masked form reports it as
    // rejected.
    if (failed == 0) return 0;
    if (alive == 0) sp.rejected = 1;
    return 1;
  }
}

// Carries of the fraction over k steps, without overflow.
int64_t carries(const SwLineSetup& l, int64_t k) {
  // A falling line is mirrored, fraction becoming 0x7fffffff - fraction, so that borrows are
  // counted as carries. With fraction 0x60000000, step 0x40000000 and k = 3 the sum is
  // 0x120000000, giving 2: the first and third steps are big.
  const int64_t step = l.fractionStep < 0 ? -int64_t(l.fractionStep) : int64_t(l.fractionStep);
  const int64_t f = l.fractionStep < 0 ? int64_t(0x7fffffff) - l.fraction : int64_t(l.fraction);
  return (f + k * step) >> 31;
}

template <bool kMasked>
uint8_t clipTest(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  const SwLineSetup& l = rs->line;
  if constexpr (!kMasked) {
    // A digital line is monotonic in x and y: both ends inside means every
    // pixel is.
    const int32_t n = runLength(rs->span);
    // This early way out returns 0 without writing the mask. That is allowed because a first-list
    // result of 0 leaves the run unmasked.
    if (n > 0 && insideClip(gc, l.x, l.y)) {
      const int64_t last = n - 1;
      // u is the number of big steps up to the last pixel, which lets the end point be computed
      // without walking the run.
      const int64_t u = std::min<int64_t>(carries(l, last), last);
      // The corner reached if every step were big. The box from the start to it holds the whole
      // run, so finding it inside is also enough.
      const int64_t bx = l.x + last * l.xBig, by = l.y + last * l.yBig;
      const int64_t ex = l.x + u * l.xBig + (last - u) * l.xLittle;
      const int64_t ey = l.y + u * l.yBig + (last - u) * l.yLittle;
      auto in = [&](int64_t x, int64_t y) {
        return x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX &&
               insideClip(gc, int32_t(x), int32_t(y));
      };
      if (in(bx, by) || in(ex, ey)) return 0;
    }
  }
  return testRun<kMasked>(gc, [&](int32_t, int32_t x, int32_t y) { return insideClip(gc, x, y); });
}

// Outside the stencil extent when bounded: not tested, not written, live.
bool boundedOutside(const SwRasterStateRecord* rs, const SwStencilBuffer* s, int32_t x,
                    int32_t y) {
  return (rs->enables & kSwEnableBounded) &&
         (x < s->xOffset || x >= s->width || y < s->yOffset || y >= s->height);
}

template <bool kMasked>
uint8_t stencilTest(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  SwStencilBuffer* s = stencilOf(rs);
  // Both tables are needed, one to decide and one to update, so a missing one rejects the run
  // before any stencil value is read.
  if (!s || !s->testTable || !s->failTable) {
    rs->span.rejected = 1;
    return 1;
  }
  // Limited to eight bits because the result indexes a table by a stencil byte.
  const uint32_t valueMask = gc->state.stencil.stencilEffective[0].valueMask & 0xFF;
  return testRun<kMasked>(gc, [&](int32_t, int32_t x, int32_t y) {
    if (!kMasked && boundedOutside(rs, s, x, y)) return true;
    if (!insideExtent(s, x, y)) return false;
    uint8_t* p = stencilAddress(s, x, y);
    // The whole byte is kept: the test table is indexed by the masked value, the fail table by the
    // unmasked one.
    const uint8_t v = *p;
    if (s->testTable[v & valueMask]) return true;
    *p = s->failTable[v];
    return false;
  });
}

// Walks the run's depth values in groups of 32, the value re-derived from z
// at each group's start; decide(pass, x, y) has the last word.
template <bool kMasked, class Decide>
uint8_t depthRun(GLContext* gc, Decide&& decide) {
  SwRasterStateRecord* rs = __glSwState(gc);
  SwSpan& sp = rs->span;
  SwDepthBuffer* d = depthOf(rs);
  SwDepthElementTestFn f = rs->depthTest;
  // No depth buffer or no test function kills the run; stages that should let pixels through
  // without a depth test must not go through here.
  if (!d || !f) {
    sp.rejected = 1;
    return 1;
  }
  // The span's depth is kept at a finer scale than the buffer's and shifted down by this amount.
  // The & 31 keeps the shift count defined.
  const uint32_t k = d->rightShift & 31;
  // zStep is signed, so the shift keeps the sign of a falling depth; the conversion to unsigned
  // then lets the later sums wrap to the right value.
  const uint32_t step = uint32_t(sp.zStep >> k);
  uint32_t group = 0, value = 0;
  int32_t groupIndex = -1;
  return testRun<kMasked>(gc, [&](int32_t i, int32_t x, int32_t y) {
    // Shifting the step loses its low bits, and restarting at each 32nd pixel keeps that loss from
    // growing along the run. With k = 8, pixel 37 gets ((z + zStep32) >> 8) + bias + 5 * (zStep >>
    // 8). Comparing group numbers also works when masked pixels are skipped.
    if ((i >> 5) != groupIndex) {
      groupIndex = i >> 5;
      group = sp.z + uint32_t(sp.zStep32) * uint32_t(groupIndex);
    }
    value = (group >> k) + uint32_t(d->bias) + step * uint32_t(i & 31);
    // A pixel outside the clip rectangle or the buffer dies before the depth function and decide
    // are called, so neither its depth nor its stencil is touched.
    if (!insideClip(gc, x, y) || !insideExtent(d, x, y)) return false;
    return decide(f(gc, value, depthAddress(d, x, y)) != 0, x, y);
  });
}

template <bool kMasked>
uint8_t depthStencil(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  SwStencilBuffer* s = stencilOf(rs);
  // Checked before the walk, so that a missing table stops the run before the depth function has
  // been called for any pixel.
  if (!s || !s->depthPassTable || !s->depthFailTable) {
    rs->span.rejected = 1;
    return 1;
  }
  return depthRun<kMasked>(gc, [&](bool pass, int32_t x, int32_t y) {
    if (!insideExtent(s, x, y)) return false;
    uint8_t* p = stencilAddress(s, x, y);
    *p = pass ? s->depthPassTable[*p] : s->depthFailTable[*p];
    return pass;
  });
}

template <bool kMasked>
uint8_t stencilPass(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  SwStencilBuffer* s = stencilOf(rs);
  // With no stencil buffer there is nothing to update and the pixels live on; unlike the tests,
  // this stage kills nothing and returns 0 on every path.
  if (!s || !s->depthPassTable) return 0;
  SwSpan& sp = rs->span;
  const int32_t n = runLength(sp);
  Walk w(rs->line);
  // Each live pixel is treated as one that passed the depth test, its stencil byte being replaced
  // through the pass table.
  for (int32_t i = 0; i < n; ++i, w.step()) {
    if (kMasked && !((sp.mask[i >> 5] >> (i & 31)) & 1)) continue;
    if (!kMasked && boundedOutside(rs, s, w.x, w.y)) continue;
    if (!insideExtent(s, w.x, w.y)) continue;
    uint8_t* p = stencilAddress(s, w.x, w.y);
    *p = s->depthPassTable[*p];
  }
  return 0;
}

// A channel value limited to 0 .. max and rounded to the nearest integer,
// ties to even, through the 1.5 * 2^23 addition.
uint32_t channel16(float v, int32_t max) {
  const float m = float(max);
  // The negated comparison turns NaN into 0 as well as negative values.
  if (!(v > 0.0f)) v = 0.0f;
  if (v > m) v = m;
  // Floats between 2^23 and 2^24 are one apart, so the addition itself rounds to an integer, which
  // then sits in the low mantissa bits above 0x400000. 2.5 becomes 2 and 3.5 becomes 4. This needs
  // the default rounding mode and single-precision arithmetic.
  float t = v + 12582912.0f;
  uint32_t bits;
  memcpy(&bits, &t, 4);
  return (bits & 0x7FFFFF) - 0x400000;
}

// 4 x 4 ordered dither offsets in 32nds, by row y mod 4 and column x mod 4.
constexpr float kSwDitherMatrix[16] = {
    -15 / 32.0f, 1 / 32.0f,  -11 / 32.0f, 5 / 32.0f,  9 / 32.0f,  -7 / 32.0f, 13 / 32.0f, -3 / 32.0f,
    -9 / 32.0f,  7 / 32.0f,  -13 / 32.0f, 3 / 32.0f,  15 / 32.0f, -1 / 32.0f, 11 / 32.0f, -5 / 32.0f};

// kFlat packs the first pixel's colour once for the run, kPerPixel packs each pixel's own, and
// kDither adds the matrix offset before packing.
enum class Store16 { kFlat, kPerPixel, kDither };

template <Store16 kKind, bool kMasked>
uint8_t store16(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  SwSpan& sp = rs->span;
  SwColorBuffer* b = sp.colorBuffer;
  if (!b || !b->data || b->bytesPerPixel != 2 || !sp.colors) return 0;
  const int32_t n = runLength(sp);
  // The offset is added before channel16 limits the value, so dithering cannot push a channel past
  // its maximum and into the neighbouring bit field. The colours must already be in the buffer's
  // scale.
  auto pack = [&](const float* c, float o) {
    return uint16_t(channel16(c[0] + o, b->redMaxI) << b->redShift |
                    channel16(c[1] + o, b->greenMaxI) << b->greenShift |
                    channel16(c[2] + o, b->blueMaxI) << b->blueShift);
  };
  const uint16_t flat = pack(sp.colors, 0.0f);
  Walk w(rs->line);
  for (int32_t i = 0; i < n; ++i, w.step()) {
    if (kMasked && !((sp.mask[i >> 5] >> (i & 31)) & 1)) continue;
    if (!__glSwInsideBuffer(b, w.x, w.y)) continue;
    uint16_t v = flat;
    if constexpr (kKind == Store16::kPerPixel) v = pack(sp.colors + 4 * i, 0.0f);
    if constexpr (kKind == Store16::kDither)
      v = pack(sp.colors + 4 * i, kSwDitherMatrix[(w.y & 3) * 4 + (w.x & 3)]);
    uint8_t* p = b->data + (int64_t(w.y) + b->yOffset) * b->pitchBytes +
                 (int64_t(w.x) + b->xOffset) * 2;
    // memcpy writes the two bytes without assuming anything about the address's alignment or the
    // type of the storage.
    memcpy(p, &v, 2);
  }
  return 0;
}

template <bool kMasked>
uint8_t storePixels(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  SwSpan& sp = rs->span;
  SwColorBuffer* b = sp.colorBuffer;
  if (!b || !b->data || !b->store || !sp.colors) return 0;
  const int32_t n = runLength(sp);
  // One fragment serves the whole run; position and colour are replaced for each pixel and its
  // other members stay zero.
  SwFragment f{};
  Walk w(rs->line);
  for (int32_t i = 0; i < n; ++i, w.step()) {
    if (kMasked && !((sp.mask[i >> 5] >> (i & 31)) & 1)) continue;
    if (!__glSwInsideBuffer(b, w.x, w.y)) continue;
    f.x = w.x, f.y = w.y;
    memcpy(f.color, sp.colors + 4 * i, sizeof(f.color));
    b->store(gc, b, &f);
  }
  return 0;
}

// Runs stages [from, to), starting in the list *masked says and moving to
// the masked list on the first kill. False when no pixel is left.
bool runRange(GLContext* gc, SwRasterStateRecord* rs, int32_t from, int32_t to, bool* masked) {
  // The limits are held to the slot arrays, and a range whose end lies before its start becomes
  // empty and returns true.
  from = std::clamp(from, 0, kSwLineStageSlots);
  to = std::clamp(to, from, kSwLineStageSlots);
  for (int32_t i = from; i < to; ++i) {
    // Both lists are indexed by the same stage number, so after a kill in stage i the run goes on
    // with stage i + 1 of the masked list. An empty slot is passed over.
    SwSpanStageFn f = *masked ? rs->lineMasked[i] : rs->lineFirst[i];
    if (!f) continue;
    if (!*masked) {
      if (f(gc)) {
        // The mask is only worth using if a pixel survived; rejected tells a partial kill from a
        // total one.
        if (rs->span.rejected) return false;
        *masked = true;
      }
    } else if (f(gc)) {
      return false;
    }
  }
  return true;
}

SwSpanStageFn slot(const SwRasterStateRecord* rs, int32_t i, bool masked) {
  // Slot numbers are computed from the list's limits, so one past the end has to read as empty.
  if (i < 0 || i >= kSwLineStageSlots) return nullptr;
  return masked ? rs->lineMasked[i] : rs->lineFirst[i];
}

void beginRun(SwRasterStateRecord* rs) {
  // Stages set this flag but do not clear it, so a value left by the previous run would turn a
  // partial kill into a total one.
  rs->span.rejected = 0;
  rs->span.colorBuffer = rs->drawBuffer;
}

SwColorBuffer* frontRecord(const SwFramebuffer* set) {
  return __glSwFrontBufferMode(set->drawable) == 1 ? set->front.record
                                                   : set->colors[kSwSecondFrontSlot].record;
}

// Stages N2 .. N3 - 1 into the front, then the back colour buffer, with the
// colours (and mask) they start from restored between.
uint8_t frontBack(GLContext* gc, bool masked) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !rs->drawSet || !rs->spanSave || !rs->span.colors) return 0;
  SwSpan& sp = rs->span;
  const int32_t n = runLength(sp);
  const size_t bytes = size_t(n) * 4 * sizeof(float);
  // The stages in this range may change the colours in place, as blending does, so the second
  // buffer must not start from the first one's results. At most 2048 pixels of four floats, 32768
  // bytes, are saved.
  memcpy(rs->spanSave, sp.colors, bytes);
  if (masked) memcpy(rs->lineBothMask, sp.mask, size_t(wordsOf(n)) * 4);
  SwColorBuffer* front = frontRecord(rs->drawSet);
  SwColorBuffer* back = rs->drawSet->colors[kSwBackSlot].record;
  auto pass = [&](SwColorBuffer* buffer) {
    if (!buffer) return;
    sp.colorBuffer = buffer;
    // A front pass that lost every pixel must not make the back pass look rejected.
    sp.rejected = 0;
    // Each pass begins with the caller's mask state; an unmasked pass builds its mask afresh, so
    // only the masked case needs it saved and restored.
    bool m = masked;
    runRange(gc, rs, rs->lineBeforeStore, rs->lineWithStore, &m);
  };
  pass(front);
  // When both names lead to the same record it is drawn once; a second pass would blend the line
  // onto itself.
  if (back && back != front) {
    memcpy(sp.colors, rs->spanSave, bytes);
    if (masked) memcpy(sp.mask, rs->lineBothMask, size_t(wordsOf(n)) * 4);
    pass(back);
  }
  sp.colorBuffer = rs->drawBuffer;
  return 0;
}

// One copy per unit of the aliased width, each one pixel further along the
// minor axis; the front-and-back slot follows each copy that kept a pixel.
uint8_t wideLine(GLContext* gc, bool masked) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return 0;
  // The copies are made by moving the record's start, since each stage builds its walk from it.
  // This stage runs lineLeading up to lineBeforeStore and then slot lineWithStore + 1, while the
  // stages before lineLeading have run once for all copies.
  SwLineSetup& l = rs->line;
  SwSpan& sp = rs->span;
  const int32_t n = runLength(sp);
  // Stages clear mask bits in place, so each later copy needs the mask that the leading stages
  // left.
  if (masked) memcpy(rs->lineWideMask, sp.mask, size_t(wordsOf(n)) * 4);
  const int32_t x = l.x, y = l.y;
  const int32_t copies = std::clamp(l.width, 1, 1 << 16);
  for (int32_t k = 0; k < copies; ++k) {
    if (k > 0 && masked) memcpy(sp.mask, rs->lineWideMask, size_t(wordsOf(n)) * 4);
    sp.rejected = 0;
    bool m = masked;
    // m says whether this copy's own stages killed pixels, and so from which list the following
    // slot is taken.
    if (runRange(gc, rs, rs->lineLeading, rs->lineBeforeStore, &m))
      if (SwSpanStageFn f = slot(rs, rs->lineWithStore + 1, m)) f(gc);
    if (l.yMajor)
      l.x = int32_t(uint32_t(l.x) + 1u);
    else
      l.y = int32_t(uint32_t(l.y) + 1u);
  }
  // Put back so that code running after this slot finds the line where the driver left it.
  l.x = x, l.y = y;
  sp.rejected = 0;
  return 0;
}

// z and the current colours of both vertices scaled for the length of a
// line, each colour storage once, and put back afterwards.
class ScaledLine {
 public:
  // The vertices stay scaled until this object goes out of scope, which covers the early returns
  // of the draw functions too. When both vertices are the same object its z is scaled once.
  ScaledLine(SwRasterStateRecord* rs, SwVertex* a, SwVertex* b) : a_(a), b_(b), za_(a->z), zb_(b->z) {
    a->z *= rs->depthMax;
    if (b != a) b->z *= rs->depthMax;
    for (float* c : {a->color, a->secondary, b->color, b->secondary}) scale(rs, c);
  }
  ~ScaledLine() {
    // Only the entries recorded by scale() are written back, from copies taken before the
    // multiplication, so no rounding error is left in the vertices.
    for (int i = count_ - 1; i >= 0; --i) memcpy(saved_[i].where, saved_[i].value, 16);
    a_->z = za_, b_->z = zb_;
  }
  ScaledLine(const ScaledLine&) = delete;
  ScaledLine& operator=(const ScaledLine&) = delete;

 private:
  void scale(const SwRasterStateRecord* rs, float* c) {
    if (!c) return;
    // Vertices may share colour storage; without this search a shared colour would be multiplied
    // by the maxima twice.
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
  // Four entries are enough: the constructor passes at most four different pointers.
  Saved saved_[4] = {};
  int count_ = 0;
  SwVertex *a_, *b_;
  float za_, zb_;
};

// The stipple position after n more pixels.
void advanceStipple(SwLineSetup& l, int32_t repeat, int64_t n) {
  const int64_t r = std::max<int32_t>(repeat, 1);
  // With repeat 3, bit 15, count 2 and n = 5, t is 7: two whole repeats move the bit to 17 % 16 =
  // 1, and a count of 1 remains.
  const int64_t t = l.stippleRepeat + n;
  l.stippleBit = int32_t((l.stippleBit + t / r) % 16);
  l.stippleRepeat = int32_t(t % r);
}

// The vertex colours are still in 0 .. 1 here (the line scales them to the
// colour buffer's maxima afterwards), so they are fogged with the fog
// colour itself, not with the fog colour in the buffer's scale.
void fogUnitColor(GLContext* gc, float* result, const float* color, float distance) {
  SwFragment f{};
  memcpy(f.color, color, sizeof(f.color));
  __glSwFogNormalizedColor(gc, &f, distance);
  memcpy(result, f.color, sizeof(f.color));
}

// Per-vertex fog around the wrapped line function: each vertex's own colour
// (smooth) or the provoking vertex's colour (flat), fogged with the
// vertex's fog coordinate, for the length of the call.
template <bool kOwnColour>
void fogLine(GLContext* gc, SwVertex* a, SwVertex* b) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !a || !b || !rs->wrappedLine) return;
  SwVertex* v[2] = {a, b};
  float fogged[2][4];
  float* saved[2];
  // With no provoking vertex recorded the second one is used, the vertex from which flat shading
  // takes its colour in setupInterpolants.
  const SwVertex* provoking = rs->provoking ? rs->provoking : b;
  for (int i = 0; i < 2; ++i) {
    saved[i] = v[i]->color;
    const float* in = kOwnColour ? v[i]->color : provoking->color;
    if (in)
      fogUnitColor(gc, fogged[i], in, v[i]->fog);
    else
      memset(fogged[i], 0, sizeof(fogged[i]));
  }
  // The pointers are exchanged only after both colours are fogged. Done in the first loop, the
  // second vertex of a flat line could be fogged from an already fogged colour.
  for (int i = 0; i < 2; ++i) v[i]->color = fogged[i];
  // The fogged colours live on this function's stack, so the vertices may point to them only
  // during this call.
  rs->wrappedLine(gc, a, b);
  for (int i = 1; i >= 0; --i) v[i]->color = saved[i];
}

}  // namespace

void __glSwFogSmoothLine(GLContext* gc, SwVertex* a, SwVertex* b) { fogLine<true>(gc, a, b); }
void __glSwFogFlatLine(GLContext* gc, SwVertex* a, SwVertex* b) { fogLine<false>(gc, a, b); }

// ---- set-up ----

void __glSwSetupLine(GLContext* gc, SwVertex* a, SwVertex* b) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !a || !b) return;
  SwLineSetup& l = rs->line;
  l.vertex0 = a, l.vertex1 = b;
  // Zero until the set-up succeeds: the early returns below leave it so, and the caller takes that
  // as nothing to draw.
  l.count = 0;
  l.width = std::max(gc->state.line.lineWidthInt, 1);
  const float x0 = a->x, y0 = a->y, x1 = b->x, y1 = b->y;
  // Written as a negated comparison so that NaN coordinates are dropped too.
  for (float v : {x0, y0, x1, y1})
    if (!(std::fabs(v) <= kCoordinateLimit)) return;
  const float X0 = std::round(x0), Y0 = std::round(y0), X1 = std::round(x1), Y1 = std::round(y1);
  const float ex0 = x0 - X0, ey0 = y0 - Y0, ex1 = x1 - X1, ey1 = y1 - Y1;
  const float dx = x1 - x0, dy = y1 - y0;
  if (dx == 0.0f && dy == 0.0f) return;
  // Equal extents count as y-major. The larger extent becomes the divisor below, so it is not zero
  // and the slope stays within -1 .. 1.
  l.yMajor = std::fabs(dx) > std::fabs(dy) ? 0 : 1;
  // Major axis: p is the major coordinate, q the minor one.
  const float p0 = l.yMajor ? y0 : x0, q0 = l.yMajor ? x0 : y0;
  const float P0 = l.yMajor ? Y0 : X0, P1 = l.yMajor ? Y1 : X1;
  const float ep0 = l.yMajor ? ey0 : ex0, ep1 = l.yMajor ? ey1 : ex1;
  // Distances to the nearest grid point; the minor one is taken without sign because the diamond
  // is symmetric about the major axis.
  const float eq0 = std::fabs(l.yMajor ? ex0 : ey0), eq1 = std::fabs(l.yMajor ? ex1 : ey1);
  const float dp = l.yMajor ? dy : dx, dq = l.yMajor ? dx : dy;
  int64_t S, count;
  float F;
  int32_t major;
  if (dp > 0.0f) {
    // Start and end use the same test, so joined segments neither share a pixel nor leave a gap.
    // From (2.2, 5) to (6.2, 5), S is 1 and count is 6 - 1 - 1 = 4, pixels 1 to 4; a segment going
    // on from 6.2 starts at 5.
    S = int64_t(P0) - (eq0 + ep0 <= 0.5f ? 1 : 0);
    F = float(S) + 1.0f - p0;
    count = int64_t(P1) - S - (eq1 + ep1 <= 0.5f ? 1 : 0);
    major = 1;
  } else {
    // The mirrored case: from 6.2 back to 2.2, S is 5 and count is 5 - 2 + 1 = 4, so pixels 5, 4,
    // 3 and 2 are drawn.
    S = int64_t(P0) - (eq0 - ep0 > 0.5f ? 2 : 1);
    F = p0 - float(S) - 1.0f;
    count = S - int64_t(P1) + (eq1 - ep1 > 0.5f ? 2 : 1);
    major = -1;
  }
  l.majorLength = std::fabs(dp);
  l.firstOffset = F;
  const float s = dq / l.majorLength;
  const int32_t minor = dq > 0.0f ? 1 : dq < 0.0f ? -1 : 0;
  // The minor coordinate at the first pixel, moved back by half the width so that the copies of a
  // wide line lie centred on it; a width of 3 moves it by 1.5.
  const double m0 = double(q0) + double(F) * s - double(l.width) * 0.5;
  const double floorM = std::floor(m0);
  l.fraction = std::min<int32_t>(trunc32((m0 - floorM) * kFraction), 0x7fffffff);
  const double step = std::trunc(double(s) * kFraction);
  // A slope of 1 gives 2^31, which int32_t cannot hold. INT32_MIN has the same bit pattern: adding
  // it flips the sign bit each time, so every step is big and the fraction stays as it is.
  l.fractionStep = step >= kFraction ? INT32_MIN : trunc32(step);
  const int32_t first = int32_t(S), minorStart = trunc32(floorM);
  if (l.yMajor) {
    l.x = minorStart, l.y = first;
    l.xLittle = 0, l.yLittle = major, l.xBig = minor, l.yBig = major;
  } else {
    l.x = first, l.y = minorStart;
    l.xLittle = major, l.yLittle = 0, l.xBig = major, l.yBig = minor;
  }
  // A line too short to leave a diamond can have a count of zero or less, which becomes 0 and
  // draws nothing.
  l.count = int32_t(std::clamp<int64_t>(count, 0, INT32_MAX));
}

// ---- the aliased line ----

namespace {

// The interpolants of the line's first pixel and their steps per pixel;
// returns the textured units. The antialiased line truncates its depth
// step before taking the start from it.
uint32_t setupInterpolants(GLContext* gc, SwRasterStateRecord* rs, SwVertex* a, SwVertex* b,
                           bool smoothLine) {
  SwLineSetup& l = rs->line;
  SwSpan& sp = rs->span;
  const uint32_t e = rs->enables;
  // Steps are per pixel along the major axis, so differences are divided by that length. F carries
  // depth and texture values from the vertex to the first pixel.
  const float F = l.firstOffset, inv = 1.0f / l.majorLength;
  if (e & kSwEnableDepthBuffer) {
    const float d = (b->z - a->z) * inv;
    sp.zStep = trunc32(d);
    sp.z = smoothLine ? startDepth(float(sp.zStep) * F + a->z) : startDepth(a->z + F * d);
    // 32 steps at once, multiplied by shifting unsigned bits so that a negative step is handled
    // too; depthRun and runLine move by whole groups with it.
    sp.zStep32 = int32_t(uint32_t(sp.zStep) << 5);
  }
  // The pattern restarts only while lineReset is clear. Setting it here lets following lines
  // continue the pattern where this one ended.
  if ((e & kSwEnableLineStipple) && !rs->lineReset) {
    l.stippleBit = 0, l.stippleRepeat = 0;
    rs->lineReset = 1;
  }
  const uint32_t units =
      (e & kSwEnableTexture) ? uint32_t(gc->state.enabledTargetUnits) & 0xFFu : 0u;
  for (uint32_t u = 0; u < 8; ++u) {
    if (!((units >> u) & 1)) continue;
    float c[2][5];
    const SwVertex* v[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
      // Coordinates multiplied by rhw vary linearly in window space, so the steps below are
      // constant along the line.
      const float m = (e & kSwEnableTexture2) ? v[i]->rhw : 1.0f;
      for (int k = 0; k < 4; ++k) c[i][k] = v[i]->texCoords[u][k] * m;
      SwLineLodFn hook = rs->units[u].lineLod;
      // The level of detail is multiplied by the already scaled fourth coordinate, so it is
      // interpolated in the same form as the others. Without a hook it is 0.
      c[i][4] = hook ? hook(gc, a, b, c[i], u) * c[i][3] : 0.0f;
    }
    SwSpanUnit& su = sp.units[u];
    float* start[5] = {&su.s, &su.t, &su.r, &su.q, &su.lod};
    for (int k = 0; k < 5; ++k) {
      const float g = (c[1][k] - c[0][k]) * inv;
      sp.texStep[u][k] = g;
      *start[k] = c[0][k] + F * g;
    }
  }
  const int sets = (e & kSwEnableSeparateSpecular) ? 2 : 1;
  for (int set = 0; set < sets; ++set) {
    const float* c0 = set ? a->secondary : a->color;
    const float* c1 = set ? b->secondary : b->color;
    for (int k = 0; k < 4; ++k) {
      // Smooth lines run from the first vertex's colour to the second's; flat ones hold the
      // second's with a zero step. A missing colour pointer reads as zero.
      if (e & kSwEnableSmooth) {
        sp.color[set][k] = c0 ? c0[k] : 0.0f;
        sp.colorStep[set][k] = c0 && c1 ? (c1[k] - c0[k]) * inv : 0.0f;
      } else {
        sp.color[set][k] = c1 ? c1[k] : 0.0f;
        sp.colorStep[set][k] = 0.0f;
      }
    }
  }
  return units;
}

// Hands the line to the driver in runs of at most 2048 pixels; the walk,
// the stipple and the interpolants continue from one run into the next. A
// run that lies wholly outside the colour buffer (with `extra` further
// minor-axis copies) is skipped. The line record's start and the
// interpolants are left where they began.
void runLine(GLContext* gc, SwRasterStateRecord* rs, uint32_t units, int64_t extra) {
  SwLineSetup& l = rs->line;
  SwSpan& sp = rs->span;
  const uint32_t e = rs->enables;
  const int sets = (e & kSwEnableSeparateSpecular) ? 2 : 1;
  const SwLineSetup saved = l;
  const SwSpan savedSpan = sp;
  const SwColorBuffer* cb = rs->drawBuffer;
  const int32_t repeat = gc->state.line.lineStippleRepeat;
  int64_t left = l.count;
  while (left > 0) {
    const int32_t n = int32_t(std::min<int64_t>(left, kSwSpanPixels));
    Walk w(l);
    // lx and ly end on the run's last pixel while w ends one step further, on the first pixel of
    // the next run.
    int32_t lx = l.x, ly = l.y;
    for (int32_t i = 0; i < n; ++i) {
      lx = w.x, ly = w.y;
      w.step();
    }
    // The two end pixels bound the run because the walk is monotonic. `extra` widens the box on
    // the minor axis, where the wide-line copies go.
    const bool visible = cb && std::max(l.x, lx) + (l.yMajor ? extra : 0) >= 0 &&
                         std::min(l.x, lx) < cb->width &&
                         std::max(l.y, ly) + (l.yMajor ? 0 : extra) >= 0 &&
                         std::min(l.y, ly) < cb->height;
    sp.length = n;
    if (visible) {
      rs->lineDriver(gc);
    } else if (e & kSwEnableLineStipple) {
      // The skipped pixels still use up pattern bits, so the position is moved on by arithmetic;
      // otherwise the dashes would shift where the line comes into view.
      advanceStipple(l, repeat, n);
    }
    left -= n;
    if (left <= 0) break;
    // The stages start their walks from the line record, so it has to hold the next run's first
    // pixel.
    l.x = w.x, l.y = w.y, l.fraction = w.fraction, l.along = w.along, l.perp = w.perp;
    // Only a full run of 2048 pixels gets here, the last one having left the loop, so n / 32 is
    // exact and no depth steps are lost.
    sp.z += uint32_t(sp.zStep32) * uint32_t(n / 32);
    for (int set = 0; set < sets; ++set)
      for (int k = 0; k < 4; ++k) sp.color[set][k] += sp.colorStep[set][k] * float(n);
    for (uint32_t u = 0; u < 8; ++u) {
      if (!((units >> u) & 1)) continue;
      SwSpanUnit& su = sp.units[u];
      float* start[5] = {&su.s, &su.t, &su.r, &su.q, &su.lod};
      for (int k = 0; k < 5; ++k) *start[k] += sp.texStep[u][k] * float(n);
    }
  }
  // The stipple position is the one thing that must outlive the restore, because the pattern goes
  // on into the next line.
  const int32_t bit = l.stippleBit, count = l.stippleRepeat;
  l = saved;
  l.stippleBit = bit, l.stippleRepeat = count;
  // The antialiased line calls this once for each copy and sets up its interpolants only once, so
  // they must be back at their start.
  sp.z = savedSpan.z;
  memcpy(sp.color, savedSpan.color, sizeof(sp.color));
  memcpy(sp.units, savedSpan.units, sizeof(sp.units));
}

}  // namespace

void __glSwDrawLine(GLContext* gc, SwVertex* a, SwVertex* b) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !a || !b || !rs->lineDriver) return;
  // Must come before setupInterpolants, which reads the scaled z and colours; every return below
  // puts the vertices back.
  ScaledLine scaled(rs, a, b);
  __glSwSetupLine(gc, a, b);
  SwLineSetup& l = rs->line;
  if (l.count <= 0) return;
  // An aliased line has no use for the distances, so they and their steps are cleared rather than
  // left from an antialiased one.
  l.along = l.perp = 0.0f;
  l.alongLittle = l.alongBig = l.perpLittle = l.perpBig = 0.0f;
  const uint32_t units = setupInterpolants(gc, rs, a, b, false);
  runLine(gc, rs, units, l.width);
}

// ---- the antialiased line ----

void __glSwSetupSmoothLine(GLContext* gc, SwVertex* a, SwVertex* b) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !a || !b) return;
  SwLineSetup& l = rs->line;
  l.vertex0 = a, l.vertex1 = b;
  l.count = 0;
  // Cleared before the checks, so that a dropped line cannot be drawn with the previous line's
  // length.
  l.majorLength = 0.0f;
  l.width = 0;
  for (float v : {a->x, a->y, b->x, b->y})
    if (!(std::fabs(v) <= kCoordinateLimit)) return;
  const float x0 = a->x, y0 = a->y, x1 = b->x, y1 = b->y;
  // Moved by half a pixel so that pixel centres fall on whole numbers.
  const float xs = x0 - 0.5f, ys = y0 - 0.5f;
  const float dx = x1 - x0, dy = y1 - y0;
  if (dx == 0.0f && dy == 0.0f) return;
  float W = gc->state.line.lineWidth;
  // Zero, negative and NaN widths become 1 and widths above 1024 become 1024. The coverage stage
  // repeats this rule and the two must agree, or footprint and coverage would differ.
  if (!(W > 0.0f) || !(W <= 1024.0f)) W = W > 1024.0f ? 1024.0f : 1.0f;
  l.length = std::sqrt(dx * dx + dy * dy);
  l.dirX = dx / l.length, l.dirY = dy / l.length;
  // The direction turned by a quarter, so perp is the signed distance from the line's axis.
  l.normalX = -l.dirY, l.normalY = l.dirX;
  l.yMajor = std::fabs(dx) > std::fabs(dy) ? 0 : 1;
  const float ps = l.yMajor ? ys : xs, qs = l.yMajor ? xs : ys;
  const float dp = l.yMajor ? dy : dx, dq = l.yMajor ? dx : dy;
  const float first = std::trunc(ps);
  const int32_t major = dp > 0.0f ? 1 : -1;
  const float F = dp > 0.0f ? first + 0.5f - ps : ps - (first + 0.5f);
  l.majorLength = std::fabs(dp);
  l.firstOffset = F;
  const double count = std::ceil(double(std::fabs(dp))) + 1.0;
  // The line's thickness measured along the minor axis. Width 1 at 45 degrees gives 1.41, rounded
  // up to 2; the extra copy added below makes 3.
  const double span = std::ceil(double(W) * l.length / l.majorLength);
  const int32_t minor = dq > 0.0f ? 1 : dq < 0.0f ? -1 : 0;
  const float s = dq / l.majorLength;
  const double m0 = double(qs) + double(F) * s - span * 0.5;
  const double floorM = std::floor(m0);
  l.fraction = std::min<int32_t>(trunc32((m0 - floorM) * kFraction), 0x7fffffff);
  const double step = std::trunc(double(s) * kFraction);
  l.fractionStep = step >= kFraction ? INT32_MIN : trunc32(step);
  const int32_t p0 = trunc32(first), q0 = trunc32(floorM);
  if (l.yMajor) {
    l.x = q0, l.y = p0;
    l.xLittle = 0, l.yLittle = major, l.xBig = minor, l.yBig = major;
  } else {
    l.x = p0, l.y = q0;
    l.xLittle = major, l.yLittle = 0, l.xBig = major, l.yBig = minor;
  }
  // Each pixel step is projected on the line's direction and normal, so the walk updates both
  // distances by additions. For direction (0.8, 0.6), the step (1, 0) adds 0.8 and -0.6, and the
  // step (1, 1) adds 1.4 and 0.2.
  l.alongLittle = float(l.xLittle) * l.dirX + float(l.yLittle) * l.dirY;
  l.alongBig = float(l.xBig) * l.dirX + float(l.yBig) * l.dirY;
  l.perpLittle = float(l.xLittle) * l.normalX + float(l.yLittle) * l.normalY;
  l.perpBig = float(l.xBig) * l.normalX + float(l.yBig) * l.normalY;
  l.count = int32_t(std::clamp(count, 0.0, 2147483647.0));
  l.width = int32_t(std::clamp(span + 1.0, 1.0, 2048.0));
}

void __glSwDrawSmoothLine(GLContext* gc, SwVertex* a, SwVertex* b) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !a || !b || !rs->lineDriver) return;
  ScaledLine scaled(rs, a, b);
  __glSwSetupSmoothLine(gc, a, b);
  SwLineSetup& l = rs->line;
  if (!(l.majorLength > 0.0f) || l.count <= 0) return;
  const uint32_t units = setupInterpolants(gc, rs, a, b, true);
  const int32_t factor = std::max<int32_t>(gc->state.line.lineStippleRepeat, 1);
  if (rs->enables & kSwEnableLineStipple) {
    // Read after setupInterpolants, which may have reset the position. The -0.5 cancels the
    // smallest distance of 0.5 used by the coverage stage, so the line's start falls exactly on
    // the stored position.
    l.stippleOffset = float(factor * l.stippleBit + l.stippleRepeat) - 0.5f;
    l.stippleInverseFactor = 1.0f / float(factor);
  }
  // The distances are taken from the first vertex to the centre of the start pixel, hence the 0.5.
  const float cx = float(l.x) + 0.5f - a->x, cy = float(l.y) + 0.5f - a->y;
  l.along = l.dirX * cx + l.dirY * cy;
  l.perp = l.normalX * cx + l.normalY * cy;
  const int32_t copies = l.width;
  for (int32_t k = 0; k < copies; ++k) {
    // Start the run at the first pixel whose along distance exceeds -0.5.
    Walk w(l);
    // Moving along the minor axis also changes the distance along a slanted line, so each copy
    // finds its own start: back until it is before the end cap, then forward into it. The fixed
    // limits bound both loops.
    for (int i = 0; i < 8 && w.along > -0.5f; ++i) w.back();
    for (int i = 0; i < 16 && w.along <= -0.5f; ++i) w.step();
    // Saved before the start is moved, so the next copy is displaced from the common origin and
    // not from this copy's adjusted start.
    const SwLineSetup start = l;
    l.x = w.x, l.y = w.y, l.fraction = w.fraction, l.along = w.along, l.perp = w.perp;
    runLine(gc, rs, units, 0);
    const int32_t bit = l.stippleBit, count = l.stippleRepeat;
    l = start;
    l.stippleBit = bit, l.stippleRepeat = count;
    if (l.yMajor)
      l.x = int32_t(uint32_t(l.x) + 1u), l.along += l.dirX, l.perp += l.normalX;
    else
      l.y = int32_t(uint32_t(l.y) + 1u), l.along += l.dirY, l.perp += l.normalY;
  }
  if (rs->enables & kSwEnableLineStipple) {
    const int64_t n = int64_t(std::ceil(double(l.length)));
    l.stippleBit = int32_t((n / factor + l.stippleBit) % 16);
    l.stippleRepeat = int32_t((n + l.stippleRepeat) % factor);
  }
}

// ---- drivers ----

uint8_t __glSwRunLineStages(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return 1;
  beginRun(rs);
  bool masked = false;
  if (!runRange(gc, rs, 0, rs->lineLeading, &masked)) return 1;
  // Leading stages run once per run, then this slot takes over. If it holds the wide-line
  // function, that one runs the middle stages for each copy and goes on to the next slot. Its
  // result is ignored.
  if (SwSpanStageFn f = slot(rs, rs->lineWithStore, masked)) f(gc);
  return 0;
}

uint8_t __glSwRunThreeLineStages(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return 1;
  beginRun(rs);
  SwSpanStageFn* a = rs->lineFirst;
  SwSpanStageFn* m = rs->lineMasked;
  // The short form needs all three first-list stages; if one is absent the general driver is used.
  if (!a[0] || !a[1] || !a[2]) return __glSwRunLineStages(gc);
  // The same switch of lists as in runRange, written out: a partial kill in stage 0 goes on with
  // masked stages 1 and 2, one in stage 1 with masked stage 2 alone.
  if (a[0](gc)) {
    if (rs->span.rejected) return 1;
    if (!m[1] || m[1](gc)) return 1;
    return m[2] && m[2](gc) ? 1 : 0;
  }
  if (a[1](gc)) {
    if (rs->span.rejected) return 1;
    return m[2] && m[2](gc) ? 1 : 0;
  }
  a[2](gc);
  return 0;
}

// The unmasked forms do not read the mask on entry, which may still hold an earlier run's bits;
// the masked forms take it as the set of live pixels.
uint8_t __glSwRunWideLineStages(GLContext* gc) { return wideLine(gc, false); }
uint8_t __glSwRunWideLineStagesMasked(GLContext* gc) { return wideLine(gc, true); }
uint8_t __glSwRunLineStagesFrontBack(GLContext* gc) { return frontBack(gc, false); }
uint8_t __glSwRunLineStagesFrontBackMasked(GLContext* gc) { return frontBack(gc, true); }

// ---- stages ----

uint8_t __glSwLineClipTest(GLContext* gc) { return clipTest<false>(gc); }
uint8_t __glSwLineClipTestMasked(GLContext* gc) { return clipTest<true>(gc); }

uint8_t __glSwLineStipple(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  SwLineSetup& l = rs->line;
  const uint32_t pattern = gc->state.line.lineStipplePattern;
  const int32_t repeat = std::max<int32_t>(gc->state.line.lineStippleRepeat, 1);
  // The stored position may come from a line with another repeat factor, so it is brought into
  // range before use.
  l.stippleBit &= 15;
  if (l.stippleRepeat < 0 || l.stippleRepeat >= repeat) l.stippleRepeat = 0;
  // The first-list form calls the test for every pixel of the run, and so the position moves once
  // per pixel. Pattern 0x00FF with repeat 2 draws 16 pixels and then leaves out 16, lowest bit
  // first.
  return testRun<false>(gc, [&](int32_t, int32_t, int32_t) {
    const bool on = (pattern >> l.stippleBit) & 1;
    if (++l.stippleRepeat >= repeat) {
      l.stippleRepeat = 0;
      l.stippleBit = (l.stippleBit + 1) & 15;
    }
    return on;
  });
}

template <bool kMasked>
uint8_t coverage(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  SwSpan& sp = rs->span;
  const SwLineSetup& l = rs->line;
  if (!sp.colors) return 0;
  float W = gc->state.line.lineWidth;
  if (!(W > 0.0f) || !(W <= 1024.0f)) W = W > 1024.0f ? 1024.0f : 1.0f;
  // Full coverage reaches v from the axis and then falls to zero over one pixel. For W = 3, v is
  // 1: a distance of 1.5 gives 0.5, and one of 2.5 is negative and killed.
  const float v = W * 0.5f - 0.5f, L = l.length;
  const bool stipple = (rs->enables & kSwEnableLineStipple) != 0;
  const uint32_t pattern = gc->state.line.lineStipplePattern;
  auto bit = [&](double k) {
    // The clamp keeps the conversion to an integer defined, and the double modulo maps negative
    // positions into the pattern: -1 becomes bit 15.
    const int64_t i = int64_t(std::clamp(k, -1e15, 1e15));
    return float((pattern >> (((i % 16) + 16) % 16)) & 1);
  };
  // testRun hands over x and y but not the distances, so a second walk is kept in step. `last` is
  // the newest pixel it has passed, letting it catch up over pixels the mask left out.
  Walk w(l);
  int32_t last = -1;
  return testRun<kMasked>(gc, [&](int32_t i, int32_t, int32_t) {
    while (last < i - 1) w.step(), ++last;
    const float a = w.along, p = w.perp;
    w.step(), last = i;
    float c = p > v ? v - p + 1.0f : p < -v ? v + p + 1.0f : 1.0f;
    if (c < 0.0f) return false;
    // The ends fade over one pixel: coverage rises from 0 at -0.5 to full at 0.5 and falls again
    // around L. With L = 10, a distance of 10.25 leaves 0.25.
    if (a < 0.5f)
      c *= 0.5f + a;
    else if (a > L - 0.5f)
      c *= L + 0.5f - a;
    if (c < 0.0f) return false;
    if (stipple) {
      // The pattern is sampled at two neighbouring positions and blended, which softens the dash
      // ends. With a repeat of 1 and B = 2.25, bit 2 weighs 0.75 and bit 3 weighs 0.25.
      const double B = double(l.stippleOffset) + std::max(double(a), 0.5);
      const double C = std::floor(B), t = B - C;
      const double r = l.stippleInverseFactor;
      c *= float(t * bit(std::trunc((C + 1.0) * r)) + (1.0 - t) * bit(std::trunc(C * r)));
    }
    // A pixel with no coverage is killed here, so it can change neither depth nor stencil in
    // stages that follow; NaN fails the comparison too.
    if (!(c > 0.0f)) return false;
    // Coverage goes into alpha alone, so it shows in the picture through a later stage that uses
    // alpha, such as blending.
    sp.colors[4 * i + 3] *= c;
    return true;
  });
}

uint8_t __glSwLineStencilTest(GLContext* gc) { return stencilTest<false>(gc); }
uint8_t __glSwLineStencilTestMasked(GLContext* gc) { return stencilTest<true>(gc); }
uint8_t __glSwLineDepthStencilOp(GLContext* gc) { return depthStencil<false>(gc); }
uint8_t __glSwLineDepthStencilOpMasked(GLContext* gc) { return depthStencil<true>(gc); }
uint8_t __glSwLineStencilPass(GLContext* gc) { return stencilPass<false>(gc); }
uint8_t __glSwLineStencilPassMasked(GLContext* gc) { return stencilPass<true>(gc); }
// The depth result decides alone here; the combined stage above uses the same walk but also
// updates the stencil byte.
uint8_t __glSwLineDepthTest(GLContext* gc) {
  return depthRun<false>(gc, [](bool pass, int32_t, int32_t) { return pass; });
}
uint8_t __glSwLineDepthTestMasked(GLContext* gc) {
  return depthRun<true>(gc, [](bool pass, int32_t, int32_t) { return pass; });
}
uint8_t __glSwLineStore16Flat(GLContext* gc) { return store16<Store16::kFlat, false>(gc); }
uint8_t __glSwLineStore16FlatMasked(GLContext* gc) { return store16<Store16::kFlat, true>(gc); }
uint8_t __glSwLineStore16(GLContext* gc) { return store16<Store16::kPerPixel, false>(gc); }
uint8_t __glSwLineStore16Masked(GLContext* gc) { return store16<Store16::kPerPixel, true>(gc); }
uint8_t __glSwLineStore16Dither(GLContext* gc) { return store16<Store16::kDither, false>(gc); }
uint8_t __glSwLineStore16DitherMasked(GLContext* gc) { return store16<Store16::kDither, true>(gc); }
uint8_t __glSwLineCoverage(GLContext* gc) { return coverage<false>(gc); }
uint8_t __glSwLineCoverageMasked(GLContext* gc) { return coverage<true>(gc); }
uint8_t __glSwLineStorePixels(GLContext* gc) { return storePixels<false>(gc); }
uint8_t __glSwLineStorePixelsMasked(GLContext* gc) { return storePixels<true>(gc); }
