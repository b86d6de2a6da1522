// The span pipeline: span stages that work on a whole span through a
// coverage mask of 32-pixel words, the two stage lists and their drivers,
// and the choosers of the derived-state update.
#include "softrender/sw_span.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "gl/context.h"
#include "gl/drawable.h"
#include "softrender/sw_buffers.h"
#include "softrender/sw_feedback.h"
#include "softrender/sw_fragment.h"
#include "softrender/sw_point.h"
#include "softrender/sw_primitives.h"

namespace {

// The choosers and runPieces test the result for null. The stages use it directly and so must run
// on a context that has raster state.
SwRasterStateRecord* state(GLContext* gc) { return __glSwState(gc); }

// Pixels of the span the stages work on: never more than the arrays hold.
int32_t spanLength(const SwSpan& sp) {
  // A negative length counts as empty. Longer spans are cut here, which is why runPieces splits
  // them beforehand.
  return sp.length < 0 ? 0 : sp.length > kSwSpanPixels ? kSwSpanPixels : sp.length;
}

// Rounds up, so 33 pixels need two words and 0 pixels need none.
int32_t wordsOf(int32_t n) { return (n + 31) / 32; }

// The bits of word k that stand for pixels of an n-pixel span.
uint32_t validBits(int32_t n, int32_t k) {
  // For n = 40, word 0 is full and word 1 has rest = 8, giving 0xFF. The first test also keeps the
  // shift below 32, where it would be undefined.
  const int32_t rest = n - 32 * k;
  return rest >= 32 ? 0xFFFFFFFFu : rest <= 0 ? 0u : (1u << rest) - 1u;
}

// The lowest bit stands for the first pixel of a word: pixel 37 is bit 5 of word 1.
bool alive(const uint32_t* mask, int32_t i) { return (mask[i >> 5] >> (i & 31)) & 1; }

int32_t aliveCount(const uint32_t* mask, int32_t n) {
  int32_t c = 0;
  // Bits past the end of the span are masked off before counting, because stipple writes whole
  // words.
  for (int32_t k = 0; k < wordsOf(n); ++k) c += std::popcount(mask[k] & validBits(n, k));
  return c;
}

// Rows count as inverted for a window drawn to directly, not when a framebuffer object with a
// nonzero name is bound. The stipple row and the triangle facing both depend on this.
bool yInverted(const GLContext* gc) {
  const bool object = gc->drawFramebuffer && gc->drawFramebuffer->name != 0;
  return !object && gc->drawDrawable && gc->drawDrawable->windowFlag;
}

SwDepthBuffer* drawDepth(const SwRasterStateRecord* rs) {
  return rs->drawSet ? rs->drawSet->depth : nullptr;
}
SwStencilBuffer* drawStencil(const SwRasterStateRecord* rs) {
  return rs->drawSet ? rs->drawSet->stencil : nullptr;
}

// The result of a first-list test stage that wrote a mask: true when some
// pixel failed, rejected when all did.
uint8_t firstResult(SwSpan& sp, int32_t failed, int32_t n) {
  // With no failure the result is 0 and the driver stays in the first list, which does not look at
  // the mask. An empty span also ends up here.
  if (failed == 0) return 0;
  if (failed >= n) sp.rejected = 1;
  return 1;
}

// A test stage over the span: pass(i) decides pixel i (and does its buffer
// operations); kMasked tests only alive pixels, ANDing into the mask.
template <bool kMasked, class Test>
uint8_t testSpan(SwSpan& sp, Test&& pass) {
  const int32_t n = spanLength(sp);
  uint32_t* mask = sp.mask;
  if (!mask) return 1;
  int32_t failed = 0;
  for (int32_t k = 0; k < wordsOf(n); ++k) {
    const uint32_t valid = validBits(n, k);
    // The first-list form starts from all valid pixels and ignores what the mask held before.
    uint32_t word = kMasked ? mask[k] & valid : valid;
    for (int32_t b = 0; b < 32 && 32 * k + b < n; ++b) {
      const uint32_t bit = 1u << b;
      // A dead pixel is skipped before pass is called, so its buffer operations do not take place.
      if (!(word & bit)) continue;
      if (!pass(32 * k + b)) {
        word &= ~bit;
        ++failed;
      }
    }
    mask[k] = word;
  }
  // The return value means different things in the two lists. From a masked stage 1 says the span
  // is dead, while from a first-list stage 1 says the mask was written and rejected tells whether
  // anything survives.
  if constexpr (kMasked) {
    if (aliveCount(mask, n) == 0) {
      sp.rejected = 1;
      return 1;
    }
    return 0;
  } else {
    return firstResult(sp, failed, n);
  }
}

// ---- stages ----

uint8_t stipple(GLContext* gc, bool masked) {
  SwRasterStateRecord* rs = state(gc);
  SwSpan& sp = rs->span;
  const int32_t h = gc->drawDrawable ? gc->drawDrawable->height : 0;
  // The pattern counts rows from the bottom, so an inverted window flips y: height 100 and y = 10
  // give 89, which is pattern row 25.
  const int64_t y = yInverted(gc) ? int64_t(h) - 1 - sp.y : sp.y;
  // The remainder of a negative y is negative in C++. Adding 32 and reducing again maps y = -1 to
  // row 31.
  const uint32_t row = uint32_t(((y % 32) + 32) % 32);
  const uint32_t pattern = rs->stipple[row];
  const uint32_t shift = uint32_t(sp.x) & 31u;
  // Rotates the pattern so that the bit for the span's first x lands in bit 0. With x = 35 the
  // shift is 3. The pattern repeats after 32 pixels, so this one word serves for the whole span.
  const uint32_t word = std::rotr(pattern, int(shift));
  // An empty row kills the span whatever its length, so this is settled before the mask is
  // touched.
  if (word == 0) {
    sp.rejected = 1;
    return 1;
  }
  const int32_t n = spanLength(sp);
  if (!sp.mask) return 1;
  for (int32_t k = 0; k < wordsOf(n); ++k) sp.mask[k] = masked ? sp.mask[k] & word : word;
  // The unmasked form reports a written mask even when the pattern word is all ones.
  if (!masked) return 1;
  if (aliveCount(sp.mask, n) == 0) {
    sp.rejected = 1;
    return 1;
  }
  return 0;
}

int32_t alphaIndex(const SwRasterStateRecord* rs, float alpha) {
  const float v = alpha * rs->alphaIndexScale;
  // Written as a negated comparison so that NaN also lands on entry 0, as do negative values. With
  // a scale of 255, alpha 0.5 becomes 127.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return int32_t(v);
}

template <bool kMasked>
uint8_t alphaTest(GLContext* gc) {
  SwRasterStateRecord* rs = state(gc);
  SwSpan& sp = rs->span;
  // The table comes from the front buffer's record, whichever buffer is being drawn. Without one,
  // each tested pixel fails.
  const SwColorBuffer* front = rs->drawSet ? rs->drawSet->front.record : nullptr;
  const uint8_t* table = front ? front->alphaTable : nullptr;
  const float* c = sp.colors;
  return testSpan<kMasked>(sp, [&](int32_t i) {
    return table && table[alphaIndex(rs, c[4 * i + 3])] != 0;
  });
}

template <bool kMasked>
uint8_t stencilTest(GLContext* gc) {
  SwRasterStateRecord* rs = state(gc);
  SwSpan& sp = rs->span;
  SwStencilBuffer* s = drawStencil(rs);
  if (!s || !s->testTable || !sp.stencilAddress) {
    sp.rejected = 1;
    return 1;
  }
  const int32_t stride = s->bytesPerPixel;
  const uint32_t valueMask = gc->state.stencil.stencilEffective[0].valueMask & 0xFF;
  uint8_t* base = sp.stencilAddress;
  return testSpan<kMasked>(sp, [&](int32_t i) {
    uint8_t* p = base + int64_t(i) * stride;
    const uint8_t v = *p;
    // A passing pixel keeps its stencil value for now; the depth-stencil or pass stage that
    // follows updates it. A failing one gets its new value at once, because later stages skip it.
    if (s->testTable[kMasked ? (v & valueMask) : v]) return true;
    *p = s->failTable[v];
    return false;
  });
}

// Walks the depth elements of the span in groups of 32, the depth value
// re-derived from z at each group's start.
template <bool kMasked, class Decide>
uint8_t depthWalk(GLContext* gc, Decide&& decide) {
  SwRasterStateRecord* rs = state(gc);
  SwSpan& sp = rs->span;
  SwDepthBuffer* d = drawDepth(rs);
  SwDepthElementTestFn f = rs->depthTest;
  const int32_t n = spanLength(sp);
  // Without a depth buffer, test function, address or mask the span is rejected and not drawn
  // untested.
  if (!d || !f || !sp.depthAddress || !sp.mask) {
    sp.rejected = 1;
    return 1;
  }
  const uint32_t k = d->rightShift & 31;
  const int32_t stride = d->bytesPerPixel;
  // The shift is done on the signed step. The result then wraps as unsigned, so adding a negative
  // step counts down.
  const uint32_t step = uint32_t(sp.zStep >> k);
  uint32_t z = sp.z;
  uint8_t* address = sp.depthAddress;
  int32_t failed = 0;
  for (int32_t w = 0; w < wordsOf(n); ++w) {
    const uint32_t valid = validBits(n, w);
    uint32_t word = kMasked ? sp.mask[w] & valid : valid;
    // Shifting the step drops its low bits, and the loss grows with each pixel. With zStep 3 and
    // shift 1 the step is 1, so 32 pixels advance by 32 where the exact value is 48. Restarting
    // from z for each word bounds that error.
    uint32_t value = (z >> k) + uint32_t(d->bias);
    for (int32_t b = 0; b < 32 && 32 * w + b < n; ++b) {
      const uint32_t bit = 1u << b;
      if (word & bit) {
        const bool pass = f(gc, value, address) != 0;
        // decide settles whether the pixel lives and may act on the outcome, as stencilDepth does.
        // It is called for living pixels alone.
        if (!decide(32 * w + b, pass)) {
          word &= ~bit;
          ++failed;
        }
      }
      // Address and value advance for dead pixels too, otherwise the next living pixel would be
      // tested against the wrong element.
      address += stride;
      value += step;
    }
    sp.mask[w] = word;
    z += uint32_t(sp.zStep32);
  }
  if constexpr (kMasked) {
    if (aliveCount(sp.mask, n) == 0) {
      sp.rejected = 1;
      return 1;
    }
    return 0;
  } else {
    return firstResult(sp, failed, n);
  }
}

// Runs after the stencil test, so the pixels seen here have passed it. Each gets its depth-pass or
// depth-fail stencil value, and the depth result alone decides whether it lives on.
template <bool kMasked>
uint8_t stencilDepth(GLContext* gc) {
  SwRasterStateRecord* rs = state(gc);
  SwStencilBuffer* s = drawStencil(rs);
  if (!s || !s->depthPassTable || !rs->span.stencilAddress) {
    rs->span.rejected = 1;
    return 1;
  }
  uint8_t* base = rs->span.stencilAddress;
  const int32_t stride = s->bytesPerPixel;
  return depthWalk<kMasked>(gc, [&](int32_t i, bool pass) {
    uint8_t* p = base + int64_t(i) * stride;
    *p = pass ? s->depthPassTable[*p] : s->depthFailTable[*p];
    return pass;
  });
}

// Takes the place of stencilDepth when the depth test is off. It updates stencil values but
// removes no pixel, so it returns 0 and leaves the driver in its current list.
template <bool kMasked>
uint8_t stencilPass(GLContext* gc) {
  SwRasterStateRecord* rs = state(gc);
  SwSpan& sp = rs->span;
  SwStencilBuffer* s = drawStencil(rs);
  if (!s || !s->depthPassTable || !sp.stencilAddress) return 0;
  const int32_t n = spanLength(sp);
  for (int32_t i = 0; i < n; ++i) {
    if (kMasked && !alive(sp.mask, i)) continue;
    uint8_t* p = sp.stencilAddress + int64_t(i) * s->bytesPerPixel;
    *p = s->depthPassTable[*p];
  }
  return 0;
}

// Pixel j gets the start colour plus j steps, built up by repeated addition. The mask is not
// consulted, which lets the same stage stand in both lists.
void shade(SwSpan& sp, int set, float* out, bool smooth) {
  const int32_t n = spanLength(sp);
  float c[4];
  memcpy(c, sp.color[set], sizeof(c));
  for (int32_t j = 0; j < n; ++j) {
    memcpy(out + 4 * j, c, sizeof(c));
    if (smooth)
      for (int k = 0; k < 4; ++k) c[k] += sp.colorStep[set][k];
  }
}

uint8_t shadeSpan(GLContext* gc, bool smooth) {
  SwRasterStateRecord* rs = state(gc);
  SwSpan& sp = rs->span;
  if (sp.colors) shade(sp, 0, sp.colors, smooth);
  // The secondary colours are filled just when separate specular is on, the same condition under
  // which the stage that adds them is listed.
  if ((rs->enables & kSwEnableSeparateSpecular) && sp.secondaryColors)
    shade(sp, 1, sp.secondaryColors, smooth);
  return 0;
}

// The bits of q read as a signed integer: above 0x3ffffe when q is positive
// and not a tiny denormal.
bool usableQ(float q) {
  int32_t bits;
  memcpy(&bits, &q, 4);
  return bits > 0x3ffffe;
}

template <bool kMasked>
uint8_t textureSpan(GLContext* gc) {
  SwRasterStateRecord* rs = state(gc);
  SwSpan& sp = rs->span;
  const int32_t n = spanLength(sp);
  if (!sp.colors) return 0;
  const uint32_t enabled = uint32_t(gc->state.enabledTargetUnits) & 0xFF;
  // The stepping works on a copy, so the start values in sp.units stay unchanged.
  float cur[8][5];
  for (int u = 0; u < 8; ++u) {
    const SwSpanUnit& su = sp.units[u];
    cur[u][0] = su.s, cur[u][1] = su.t, cur[u][2] = su.r, cur[u][3] = su.q, cur[u][4] = su.lod;
  }
  for (int32_t j = 0; j < n; ++j) {
    const bool live = !kMasked || alive(sp.mask, j);
    for (uint32_t u = 0; u < 8; ++u) {
      if (!((enabled >> u) & 1)) continue;
      SwSpanUnit& su = sp.units[u];
      if (live && usableQ(cur[u][3])) {
        // Dividing by q undoes the perspective: s = 2 with q = 4 gives 0.5. The lod value is
        // carried in the same form and is divided too.
        const float inv = 1.0f / cur[u][3];
        su.ps = cur[u][0] * inv;
        su.pt = cur[u][1] * inv;
        su.pr = cur[u][2] * inv;
        su.plod = cur[u][4] * inv;
      } else {
        // Dead pixels and unusable q values get zero coordinates, which avoids a division by zero.
        su.ps = su.pt = su.pr = su.plod = 0.0f;
      }
      su.fetched = 0;
      // The step is taken for dead pixels as well, to keep the coordinates in line with the pixel
      // number.
      for (int k = 0; k < 5; ++k) cur[u][k] += sp.texStep[u][k];
    }
    if (!live) continue;
    float* color = sp.colors + 4 * j;
    // Each unit receives the same untextured colour next to the running one, so the copy must be
    // taken before the first unit samples.
    float primary[4];
    memcpy(primary, color, sizeof(primary));
    // A second loop, so that the coordinates of the enabled units are ready before the first unit
    // samples.
    for (uint32_t u = 0; u < 8; ++u) {
      if (!((enabled >> u) & 1) || !rs->units[u].sample) continue;
      const SwSpanUnit& su = sp.units[u];
      const float coords[3] = {su.ps, su.pt, su.pr};
      rs->units[u].sample(gc, color, primary, coords, u, su.plod);
    }
  }
  return 0;
}

// ---- drivers ----

// Runs stages from..to-1 of the lists from `masked` on: the first list until
// a stage writes the mask, then the masked list. Returns 1 when the span
// died; *usingMask tells which list the caller continues with.
bool runStages(GLContext* gc, SwRasterStateRecord* rs, int32_t from, int32_t to,
               bool* usingMask) {
  SwSpan& sp = rs->span;
  for (int32_t i = from; i < to; ++i) {
    if (*usingMask) {
      // A null entry is passed over. The clip stage has no masked form, and as the first entry in
      // its list it cannot be reached here.
      SwSpanStageFn f = rs->maskedStages[i];
      if (f && f(gc)) return true;
      continue;
    }
    SwSpanStageFn f = rs->firstStages[i];
    if (!f || !f(gc)) continue;
    // A nonzero result ends the run if the span was rejected or no stage is left. Otherwise the
    // next stage comes from the masked list: if clipping at index 0 writes the mask, index 1
    // already runs masked.
    if (sp.rejected || i == rs->stageCount - 1) return true;
    *usingMask = true;
  }
  return false;
}

void runOnce(GLContext* gc, SwRasterStateRecord* rs) {
  // The flag must be cleared for each run, because stages set it but do not reset it.
  rs->span.rejected = 0;
  bool masked = false;
  runStages(gc, rs, 0, rs->stageCount, &masked);
}

SwColorBuffer* frontRecord(const SwFramebuffer* set) {
  return __glSwFrontBufferMode(set->drawable) == 1 ? set->front.record
                                                   : set->colors[kSwSecondFrontSlot].record;
}

void runFrontAndBack(GLContext* gc, SwRasterStateRecord* rs) {
  SwSpan& sp = rs->span;
  sp.rejected = 0;
  bool masked = false;
  const int32_t c = std::clamp(rs->colorPassStart, 0, rs->stageCount);
  // The stages before the colour pass run once for both buffers, so depth and stencil values are
  // not updated twice for one span.
  if (runStages(gc, rs, 0, c, &masked) || sp.rejected) return;
  const SwFramebuffer* set = rs->drawSet;
  if (!set || !rs->spanSave || !sp.colors) return;
  const size_t bytes = size_t(spanLength(sp)) * 4 * sizeof(float);
  // The colours are saved so that the second buffer starts from the same values even if writing
  // the first one changed them.
  memcpy(rs->spanSave, sp.colors, bytes);
  auto pass = [&](SwColorBuffer* buffer) {
    if (!buffer) return;
    sp.colorBuffer = buffer;
    // Both passes use the list the shared stages ended in. The stage results are ignored, since
    // the test stages are already done.
    for (int32_t i = c; i < rs->stageCount; ++i) {
      SwSpanStageFn f = masked ? rs->maskedStages[i] : rs->firstStages[i];
      if (f) f(gc);
    }
  };
  SwColorBuffer* front = frontRecord(set);
  SwColorBuffer* back = set->colors[kSwBackSlot].record;
  pass(front);
  memcpy(sp.colors, rs->spanSave, bytes);
  // When front and back resolve to the same record, it is written once.
  if (back != front) pass(back);
}

// Runs the span, in pieces of at most 2048 pixels when it is longer, each
// piece starting where the interpolants of the previous one ended.
template <void (*kRun)(GLContext*, SwRasterStateRecord*)>
uint8_t runPieces(GLContext* gc) {
  SwRasterStateRecord* rs = state(gc);
  if (!rs) return 0;
  SwSpan& sp = rs->span;
  sp.colorBuffer = rs->drawBuffer;
  SwColorBuffer* buffer = sp.colorBuffer;
  if (sp.length <= kSwSpanPixels) {
    kRun(gc, rs);
    // runFrontAndBack leaves the last buffer it wrote in colorBuffer, so the original is put back.
    sp.colorBuffer = buffer;
    return 0;
  }
  // Each piece is computed from this copy and not from the piece before, so rounding errors do not
  // add up. A span of 5000 pixels runs as 2048, 2048 and 904, starting at offsets 0, 2048 and
  // 4096.
  const SwSpan start = sp;
  const int32_t total = sp.length;
  const SwDepthBuffer* d = drawDepth(rs);
  const SwStencilBuffer* s = drawStencil(rs);
  for (int32_t done = 0; done < total;) {
    const int32_t n = std::min(kSwSpanPixels, total - done);
    const float off = float(done);
    sp.x = int32_t(int64_t(start.x) + done);
    sp.length = n;
    // Unsigned arithmetic wraps, which gives the right result for a negative step too.
    sp.z = start.z + uint32_t(start.zStep) * uint32_t(done);
    for (int set = 0; set < 2; ++set)
      for (int k = 0; k < 4; ++k)
        sp.color[set][k] = start.color[set][k] + start.colorStep[set][k] * off;
    for (int u = 0; u < 8; ++u) {
      SwSpanUnit& su = sp.units[u];
      const SwSpanUnit& s0 = start.units[u];
      const float* st = start.texStep[u];
      su.s = s0.s + st[0] * off;
      su.t = s0.t + st[1] * off;
      su.r = s0.r + st[2] * off;
      su.q = s0.q + st[3] * off;
      su.lod = s0.lod + st[4] * off;
    }
    // Depth and stencil move by their own pixel sizes. An address that was null at the start stays
    // null, and the test stages reject on that.
    sp.depthAddress =
        start.depthAddress && d ? start.depthAddress + int64_t(done) * d->bytesPerPixel : nullptr;
    sp.stencilAddress = start.stencilAddress && s
                            ? start.stencilAddress + int64_t(done) * s->bytesPerPixel
                            : nullptr;
    sp.colorBuffer = buffer;
    kRun(gc, rs);
    // Advances by n and not by sp.length, which the clip stage may have shortened during the run.
    done += n;
  }
  // The caller gets its span back unchanged except for the rejected flag, which is that of the
  // last piece.
  const uint8_t rejected = sp.rejected;
  sp = start;
  sp.rejected = rejected;
  return 0;
}

bool frontAndBack(const GLContext* gc) {
  const uint32_t b = gc->state.colorBuffer.drawBuffers[0];
  const bool doubled = gc->drawDrawable && gc->drawDrawable->config.doubleBufferMode;
  // GL_LEFT names both left buffers, so on a double-buffered drawable it means front and back as
  // well. With a single buffer one pass is enough.
  return doubled && (b == GL_FRONT_AND_BACK || b == GL_LEFT);
}

// Appends the buffer tests of the span lists; false when the depth function
// GL_NEVER made the span draw nothing.
struct Lists {
  SwSpanStageFn* first;
  SwSpanStageFn* masked;
  int32_t slots;
  int32_t n = 0;
  // Both arrays grow together, so an index means the same stage in either list. runStages relies
  // on this when it switches lists midway. A stage beyond the last slot is not added.
  void add(SwSpanStageFn f, SwSpanStageFn m) {
    if (n >= slots) return;
    first[n] = f;
    masked[n] = m;
    ++n;
  }
};

bool addBufferTests(GLContext* gc, Lists& l, uint32_t e) {
  // The stencil test must come before the depth stage, since the stencil update depends on the
  // depth result.
  if (e & kSwEnableStencil) {
    l.add(__glSwStencilTestSpan, __glSwStencilTestSpanMasked);
    if (e & kSwEnableDepth)
      l.add(__glSwStencilDepthTestSpan, __glSwStencilDepthTestSpanMasked);
    else
      l.add(__glSwStencilPassSpan, __glSwStencilPassSpanMasked);
  } else if (e & kSwEnableDepth) {
    // This shortcut applies just without stencil. With stencil on, GL_NEVER still has to update
    // stencil values, so the stages are kept.
    if (gc->state.depth.depthFunc == GL_NEVER) return false;
    l.add(__glSwDepthTestSpan, __glSwDepthTestSpanMasked);
  }
  return true;
}

void selectLine(GLContext* gc, SwVertex* a, SwVertex* b) { __glSwSelectLine(gc, a, b); }
void selectTriangle(GLContext* gc, SwVertex* a, SwVertex* b, SwVertex* c) {
  __glSwSelectTriangle(gc, a, b, c);
}
void feedbackPoint(GLContext* gc, SwVertex* v) { __glSwFeedbackPoint(gc, v); }
void selectPoint(GLContext* gc, SwVertex* v) { __glSwSelectVertex(gc, v); }

}  // namespace

// ---- stages ----

uint8_t __glSwClipSpan(GLContext* gc) {
  SwRasterStateRecord* rs = state(gc);
  SwSpan& sp = rs->span;
  // The rectangle is half open: r[0] and r[1] are the first column and row inside, r[2] and r[3]
  // the first ones outside.
  const int32_t* r = gc->state.viewport.clipRect;
  const int64_t minimum = r[0], maximum = r[2];
  // The end is computed in 64 bits so that a span near the integer limit does not wrap.
  const int64_t x = sp.x, end = x + (sp.length < 0 ? 0 : sp.length);
  // A row outside the rectangle has nothing inside it.
  if (sp.y < r[1] || sp.y >= r[3]) {
    sp.rejected = 1;
    return 1;
  }
  if (x >= minimum && end <= maximum) return 0;
  if (end <= minimum || x >= maximum) {
    sp.rejected = 1;
    return 1;
  }
  if (end > maximum) {
    // Pixels cut off on the right just shorten the span, which needs no mask. On the left the
    // start has to stay, because colours, depth and addresses belong to the first pixel, so those
    // pixels are masked out.
    sp.length = int32_t(maximum - x);
    if (x >= minimum) return 0;
  }
  const int32_t n = spanLength(sp);
  // For columns 10 to 50, a span at x = 4 with length 60 is first cut to 46. Then outside is 6,
  // word 0 becomes 0xFFFFFFC0 and word 1 keeps its 14 valid bits.
  const int64_t outside = minimum - x;
  if (!sp.mask) return 1;
  for (int32_t k = 0; k < wordsOf(n); ++k) {
    uint32_t word = validBits(n, k);
    const int64_t first = 32 * int64_t(k);
    if (outside >= first + 32)
      word = 0;
    else if (outside > first)
      word &= ~((1u << (outside - first)) - 1u);
    sp.mask[k] = word;
  }
  return 1;
}

uint8_t __glSwStippleSpan(GLContext* gc) { return stipple(gc, false); }
uint8_t __glSwStippleSpanMasked(GLContext* gc) { return stipple(gc, true); }
uint8_t __glSwAlphaTestSpan(GLContext* gc) { return alphaTest<false>(gc); }
uint8_t __glSwAlphaTestSpanMasked(GLContext* gc) { return alphaTest<true>(gc); }
uint8_t __glSwStencilTestSpan(GLContext* gc) { return stencilTest<false>(gc); }
uint8_t __glSwStencilTestSpanMasked(GLContext* gc) { return stencilTest<true>(gc); }
uint8_t __glSwStencilDepthTestSpan(GLContext* gc) { return stencilDepth<false>(gc); }
uint8_t __glSwStencilDepthTestSpanMasked(GLContext* gc) { return stencilDepth<true>(gc); }
uint8_t __glSwStencilPassSpan(GLContext* gc) { return stencilPass<false>(gc); }
uint8_t __glSwStencilPassSpanMasked(GLContext* gc) { return stencilPass<true>(gc); }
uint8_t __glSwDepthTestSpan(GLContext* gc) {
  return depthWalk<false>(gc, [](int32_t, bool pass) { return pass; });
}
uint8_t __glSwDepthTestSpanMasked(GLContext* gc) {
  return depthWalk<true>(gc, [](int32_t, bool pass) { return pass; });
}
uint8_t __glSwShadeSpanSmooth(GLContext* gc) { return shadeSpan(gc, true); }
uint8_t __glSwShadeSpanFlat(GLContext* gc) { return shadeSpan(gc, false); }
uint8_t __glSwTextureSpan(GLContext* gc) { return textureSpan<false>(gc); }
uint8_t __glSwTextureSpanMasked(GLContext* gc) { return textureSpan<true>(gc); }

uint8_t __glSwAddSpecularSpan(GLContext* gc) {
  SwRasterStateRecord* rs = state(gc);
  SwSpan& sp = rs->span;
  if (!sp.colors || !sp.secondaryColors) return 0;
  const SwColorBuffer* d = rs->drawBuffer;
  // The limits come from the draw buffer when there is one, otherwise from the raster state.
  const float max[3] = {d ? d->redMaxF : rs->colorMax[0], d ? d->greenMaxF : rs->colorMax[1],
                        d ? d->blueMaxF : rs->colorMax[2]};
  const int32_t n = spanLength(sp);
  for (int32_t j = 0; j < n; ++j) {
    float* c = sp.colors + 4 * j;
    const float* s = sp.secondaryColors + 4 * j;
    // Just red, green and blue are added; alpha keeps its value. The sum is limited from above
    // alone: 200 + 100 with a maximum of 255 gives 255.
    for (int k = 0; k < 3; ++k) {
      const float v = c[k] + s[k];
      c[k] = v > max[k] ? max[k] : v;
    }
  }
  return 0;
}

uint8_t __glSwWriteSpanStage(GLContext* gc) {
  // The target is taken from the span and not from rs->drawBuffer. That is how runFrontAndBack
  // sends the same stage to two buffers.
  SwColorBuffer* b = state(gc)->span.colorBuffer;
  if (b && b->writeSpan) b->writeSpan(gc);
  return 0;
}

uint8_t __glSwWriteMaskedSpanStage(GLContext* gc) {
  SwColorBuffer* b = state(gc)->span.colorBuffer;
  if (b && b->writeMaskedSpan) b->writeMaskedSpan(gc);
  return 0;
}

// ---- drivers ----

uint8_t __glSwRunSpan(GLContext* gc) { return runPieces<runOnce>(gc); }
uint8_t __glSwRunSpanFrontAndBack(GLContext* gc) { return runPieces<runFrontAndBack>(gc); }
uint8_t __glSwSkipSpan(GLContext*) { return 0; }
void __glSwSkipPrimitive(GLContext*) {}

// ---- choosers ----

void __glSwChooseSpanStages(GLContext* gc) {
  SwRasterStateRecord* rs = state(gc);
  if (!rs) return;
  // The enable bits must be up to date before this runs, because the whole stage choice follows
  // from them.
  const uint32_t e = rs->enables;
  Lists l{rs->firstStages, rs->maskedStages, kSwStageSlots};
  // Clipping has no masked form, so it has to stay the first entry, where no mask can be in use
  // yet.
  if (e & kSwEnableClipRect) l.add(__glSwClipSpan, nullptr);
  if (e & kSwEnablePolygonStipple) l.add(__glSwStippleSpan, __glSwStippleSpanMasked);
  const bool alphaTest = (e & kSwEnableAlphaTest) != 0;
  // Without an alpha test the buffer tests go before shading, so hidden pixels are not textured.
  // With it they must wait: a pixel that fails on alpha may not change depth or stencil, and its
  // alpha is known only after texturing.
  if (!alphaTest && !addBufferTests(gc, l, e)) {
    rs->spanFunction = __glSwSkipSpan;
    return;
  }
  if (e & kSwEnableSmooth)
    l.add(__glSwShadeSpanSmooth, __glSwShadeSpanSmooth);
  else
    l.add(__glSwShadeSpanFlat, __glSwShadeSpanFlat);
  if (e & kSwEnableTexture) l.add(__glSwTextureSpan, __glSwTextureSpanMasked);
  if (e & kSwEnableSeparateSpecular) l.add(__glSwAddSpecularSpan, __glSwAddSpecularSpan);
  if (alphaTest) {
    l.add(__glSwAlphaTestSpan, __glSwAlphaTestSpanMasked);
    if (!addBufferTests(gc, l, e)) {
      rs->spanFunction = __glSwSkipSpan;
      return;
    }
  }
  const bool both = frontAndBack(gc);
  const int32_t colorStart = l.n;
  l.add(__glSwWriteSpanStage, __glSwWriteMaskedSpanStage);
  // Clears the slots left over from an earlier, longer list.
  for (int32_t i = l.n; i < kSwStageSlots; ++i) rs->firstStages[i] = rs->maskedStages[i] = nullptr;
  rs->stageCount = l.n;
  // With clipping, depth, shading, texturing and writing there are 5 stages. Drawing to two
  // buffers starts the colour pass at 4, the write stage; otherwise the value equals the stage
  // count.
  rs->colorPassStart = both ? colorStart : l.n;
  rs->spanFunction = both ? __glSwRunSpanFrontAndBack : __glSwRunSpan;
}

void __glSwChooseLineStages(GLContext* gc) {
  SwRasterStateRecord* rs = state(gc);
  if (!rs) return;
  // Feedback and selection replace the line function and return early, so the stage lists keep
  // their earlier contents.
  if (gc->renderMode == GL_FEEDBACK) {
    rs->lineFunction = __glSwFeedbackLine;
    return;
  }
  if (gc->renderMode == GL_SELECT) {
    rs->lineFunction = selectLine;
    return;
  }
  const uint32_t e = rs->enables;
  const bool smooth = gc->state.enables.lineSmooth != 0;
  rs->lineFunction = smooth ? __glSwDrawSmoothLine : __glSwDrawLine;
  Lists l{rs->lineFirst, rs->lineMasked, kSwLineStageSlots};
  int32_t leading = 0;
  if (!smooth && (e & kSwEnableLineStipple)) {
    // The stipple stage has no masked form and must therefore stay first in the list.
    l.add(__glSwLineStipple, nullptr);
    leading = 1;
  }
  if (e & kSwEnableClipRect) l.add(__glSwLineClipTest, __glSwLineClipTestMasked);
  auto bufferTests = [&]() {
    if (e & kSwEnableStencil) {
      l.add(__glSwLineStencilTest, __glSwLineStencilTestMasked);
      if (e & kSwEnableDepth)
        l.add(__glSwLineDepthStencilOp, __glSwLineDepthStencilOpMasked);
      else
        l.add(__glSwLineStencilPass, __glSwLineStencilPassMasked);
    } else if (e & kSwEnableDepth) {
      if (gc->state.depth.depthFunc == GL_NEVER) return false;
      l.add(__glSwLineDepthTest, __glSwLineDepthTestMasked);
    }
    return true;
  };
  // For smooth lines the buffer tests wait until the coverage stage has been added further down.
  if (!smooth && !bufferTests()) {
    rs->lineDriver = __glSwSkipSpan;
    return;
  }
  if (e & kSwEnableSmooth)
    l.add(__glSwShadeSpanSmooth, __glSwShadeSpanSmooth);
  else
    l.add(__glSwShadeSpanFlat, __glSwShadeSpanFlat);
  if (e & kSwEnableTexture) l.add(__glSwTextureSpan, __glSwTextureSpanMasked);
  if (smooth) {
    l.add(__glSwLineCoverage, __glSwLineCoverageMasked);
    if (e & kSwEnableSeparateSpecular) l.add(__glSwAddSpecularSpan, __glSwAddSpecularSpan);
    if (!bufferTests()) {
      rs->lineDriver = __glSwSkipSpan;
      return;
    }
  } else if (e & kSwEnableSeparateSpecular) {
    l.add(__glSwAddSpecularSpan, __glSwAddSpecularSpan);
  }
  if (e & kSwEnableAlphaTest) l.add(__glSwAlphaTestSpan, __glSwAlphaTestSpanMasked);
  int32_t beforeStore = l.n;
  const SwColorBuffer* d = rs->drawBuffer;
  // The 16-bit stores are used for two-byte pixels with nothing to preserve, bound, blend or
  // combine. Any other case, or no draw buffer, takes the general store.
  const bool general = !d || d->keepMask != 0 ||
                       (e & (kSwEnableBounded | kSwEnableBlend | kSwEnableLogicOp)) ||
                       d->bytesPerPixel != 2;
  if (general)
    l.add(__glSwLineStorePixels, __glSwLineStorePixelsMasked);
  else if (e & kSwEnableDither)
    l.add(__glSwLineStore16Dither, __glSwLineStore16DitherMasked);
  else if (e & (kSwEnableSmooth | kSwEnableTexture))
    l.add(__glSwLineStore16, __glSwLineStore16Masked);
  else
    l.add(__glSwLineStore16Flat, __glSwLineStore16FlatMasked);
  const int32_t withStore = l.n;
  const bool wide = !smooth && gc->state.line.lineWidthInt > 1;
  const bool both = frontAndBack(gc);
  // These entries follow the store and are not counted in lineWithStore.
  if (wide) l.add(__glSwRunWideLineStages, __glSwRunWideLineStagesMasked);
  if (both)
    l.add(__glSwRunLineStagesFrontBack, __glSwRunLineStagesFrontBackMasked);
  else
    l.add(__glSwSkipSpan, __glSwSkipSpan);
  // Unless both buffers are drawn, the store counts among the stages before it. A thin line then
  // sets all three marks alike: depth, flat and store give 3, 3, 3. A wide, stippled line with
  // depth to two buffers gives leading 1, before store 3 and with store 4.
  if (!both) beforeStore = withStore;
  if (!wide) leading = beforeStore;
  rs->lineLeading = leading;
  rs->lineBeforeStore = beforeStore;
  rs->lineWithStore = withStore;
  rs->lineDriver = !wide && !both && withStore == 3 ? __glSwRunThreeLineStages
                                                     : __glSwRunLineStages;
  if (e & kSwEnableFog) {
    // The chosen function must be saved before it is replaced, so that the fog function can reach
    // it through wrappedLine.
    rs->wrappedLine = rs->lineFunction;
    rs->lineFunction = (e & kSwEnableSmoothFaces) ? __glSwFogSmoothLine : __glSwFogFlatLine;
  }
}

void __glSwChoosePointFunction(GLContext* gc) {
  SwRasterStateRecord* rs = state(gc);
  if (!rs) return;
  if (gc->renderMode == GL_FEEDBACK)
    rs->pointFunction = feedbackPoint;
  else if (gc->renderMode == GL_SELECT)
    rs->pointFunction = selectPoint;
  else if (gc->state.enables.pointSmooth)
    rs->pointFunction = __glSwDrawSmoothPoint;
  else if (gc->state.point.pointSize != 1.0f)
    rs->pointFunction = __glSwDrawWidePoint;
  else if (rs->enables & kSwEnableTexture)
    rs->pointFunction = __glSwDrawTexturedPoint;
  else
    rs->pointFunction = __glSwDrawPoint;
}

void __glSwChooseTriangleFunctions(GLContext* gc) {
  SwRasterStateRecord* rs = state(gc);
  if (!rs) return;
  const uint32_t e = rs->enables;
  const GLPolygonState& p = gc->state.polygon;
  // 0 stands for front and 1 for back, so 2 matches neither and culls nothing.
  rs->culledFace = 2;
  if (e & kSwEnableCull) {
    if (p.cullFaceMode == GL_FRONT_AND_BACK) {
      rs->triangleEntry = __glSwCullAllTriangles;
      rs->fillFunction = nullptr;
      return;
    }
    rs->culledFace = p.cullFaceMode == GL_FRONT ? 0 : 1;
  }
  const bool inverted = yInverted(gc);
  // Flipping y reverses the apparent winding, so the front-face setting and the inversion cancel
  // out when both are switched. GL_CCW without inversion gives faceForArea = {1, 0}, and with
  // inversion {0, 1}.
  const bool negativeBack = (p.frontFace == GL_CW && inverted) ||
                            (p.frontFace == GL_CCW && !inverted);
  rs->faceForArea[0] = negativeBack ? 1 : 0;
  rs->faceForArea[1] = negativeBack ? 0 : 1;
  // The low four bits tell the modes apart: GL_POINT gives 0, GL_LINE 1 and GL_FILL 2.
  rs->polygonMode[0] = uint8_t(p.polygonModeFront & 0xF);
  rs->polygonMode[1] = uint8_t(p.polygonModeBack & 0xF);
  if (gc->renderMode == GL_FEEDBACK || gc->renderMode == GL_SELECT) {
    rs->triangleEntry =
        gc->renderMode == GL_FEEDBACK ? __glSwFeedbackTriangle : selectTriangle;
    rs->fillFunction = nullptr;
    return;
  }
  rs->triangleEntry = __glSwDrawTriangle;
  rs->fillFunction =
      gc->state.enables.polygonSmooth ? __glSwFillSmoothTriangle : __glSwFillTriangle;
  if (e & kSwEnableFog) {
    // As with lines, the real fill function is saved first and the fog function takes its place.
    rs->wrappedFill = rs->fillFunction;
    rs->fillFunction =
        (e & kSwEnableSmoothFaces) ? __glSwFogSmoothTriangle : __glSwFogFlatTriangle;
  }
}

void __glSwChooseFogFunction(GLContext* gc) {
  SwRasterStateRecord* rs = state(gc);
  if (!rs) return;
  rs->fogFunction = __glSwFogNormalizedColor;
  gc->swRaster.fog = __glSwFogPixelFragment;
}

int32_t __glSwChooseDepthTest(GLContext* gc) {
  SwRasterStateRecord* rs = state(gc);
  SwDepthBuffer* d = rs ? drawDepth(rs) : nullptr;
  if (!d) return 0;
  const uint32_t func = gc->state.depth.depthFunc;
  // One index from function, write mask and depth size selects both the buffer's own test and the
  // element test that depthWalk calls, so the two agree.
  const uint32_t index = __glSwDepthTestIndex(func, !gc->state.depth.depthWriteMask, d->bits);
  d->depthFunc = func;
  if (d->pickTest) d->pickTest(gc, d, index);
  rs->depthTest = __glSwDepthElementTest(index);
  return int32_t(index);
}

void __glSwChoosePrimitiveFunction(GLContext* gc, uint32_t mode) {
  SwRasterStateRecord* rs = state(gc);
  if (!rs) return;
  // The mode check also keeps the table index below in range, since GL_POLYGON is the highest mode
  // with an entry.
  if (rs->discard != 0 || mode > GL_POLYGON) {
    rs->renderFunction = __glSwSkipPrimitive;
    return;
  }
  rs->enables |= kSwEnableBounded;
  const uint32_t indexed = gc->draw.drawRecord.indexCount != 0 ? 1 : 0;
  const GLPolygonState& p = gc->state.polygon;
  // The same test as in Draw::init, so a clipped draw in line mode gets the Outline functions.
  const uint32_t lineMode = p.polygonModeFront == GL_LINE || p.polygonModeBack == GL_LINE;
  // The table has rows of ten, in the order of the GL mode numbers: two unclipped, two clipped and
  // two clipped with line mode, the indexed row second in each pair. Indexed GL_QUADS, mode 7,
  // clipped in line mode gives 20 + 20 + 10 + 7 = 57. Rows and formula must change together.
  const uint32_t entry =
      rs->clip == 0 ? mode + 10 * indexed : 20 + 20 * lineMode + 10 * indexed + mode;
  rs->renderFunction = SwPrimitiveTable[entry];
}
