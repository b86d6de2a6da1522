// Fragment tests of single fragments: the clip rectangle, the alpha table,
// the stencil tables and operations, the depth records and their test
// table, the choice of the fragment function, and fog.
#include "softrender/sw_fragment.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "gl/context.h"
#include "gl/drawable.h"
#include "gl/error.h"
#include "softrender/sw_buffers.h"

namespace {

// Null when there is no raster state, no draw set or no depth buffer; callers test this single
// result for all three.
SwDepthBuffer* drawDepth(GLContext* gc) {
  const SwRasterStateRecord* rs = __glSwState(gc);
  return rs && rs->drawSet ? rs->drawSet->depth : nullptr;
}
SwStencilBuffer* drawStencil(GLContext* gc) {
  const SwRasterStateRecord* rs = __glSwState(gc);
  return rs && rs->drawSet ? rs->drawSet->stencil : nullptr;
}

// The rectangle is half open: with 0, 0, 640, 480 the column 639 is inside and 640 is not.
bool insideClip(const GLContext* gc, int32_t x, int32_t y) {
  const int32_t* r = gc->state.viewport.clipRect;
  return x >= r[0] && x < r[2] && y >= r[1] && y < r[3];
}

// An alpha value's index into the table, clamped to 0 .. 255 (unclamped
// colours give indices beyond the table).
int32_t alphaIndex(const SwRasterStateRecord* rs, float alpha) {
  const float v = alpha * rs->alphaIndexScale;
  // Written as a negated comparison so that a NaN also ends at index 0.
  if (!(v > 0.0f)) return 0;
  // Compared before the cast, because converting a float beyond the int32_t range is undefined.
  if (v >= 255.0f) return 255;
  return int32_t(v);
}

// Body shared by the eight fragment functions, with disabled tests compiled out. The order is
// fixed: clip, alpha, stencil, depth, colour. Each failure returns, so a later buffer is not
// touched by a fragment an earlier test rejected.
template <bool kAlpha, bool kStencil, bool kDepth>
void fragment(GLContext* gc, SwColorBuffer* buffer, SwFragment* f) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !insideClip(gc, f->x, f->y)) return;
  if constexpr (kAlpha) {
    // The table is kept on the front record, whichever buffer is drawn to. Without a table the
    // fragment is dropped.
    const SwColorBuffer* front = rs->drawSet ? rs->drawSet->front.record : nullptr;
    const uint8_t* table = front ? front->alphaTable : nullptr;
    if (!table || !table[alphaIndex(rs, f->color[3])]) return;
  }
  SwStencilBuffer* s = nullptr;
  if constexpr (kStencil) {
    s = drawStencil(gc);
    // An enabled stencil test without a buffer or tables rejects the fragment, as does an enabled
    // depth test without a test function.
    if (!s || !s->testTable) return;
    if (!s->test(gc, s, f->x, f->y)) {
      s->fail(s, f->x, f->y);
      return;
    }
  }
  if constexpr (kDepth) {
    SwDepthBuffer* d = drawDepth(gc);
    if (!d || !d->test) return;
    // The test function also writes the new depth when it passes, so there is no separate depth
    // store here.
    if (!d->test(d, f->x, f->y, f->z)) {
      if constexpr (kStencil) s->depthFail(s, f->x, f->y);
      return;
    }
  }
  // Runs after a passed depth test and also when depth testing is off, so the pass operation
  // covers both cases.
  if constexpr (kStencil) s->depthPass(s, f->x, f->y);
  if (rs->colorStore) rs->colorStore(gc, buffer, f);
}

// Indexed by bits: 1 for alpha, 2 for stencil, 4 for depth. Index 5 is therefore
// __glSwFragmentAlphaDepth; the order must agree with __glSwChooseFragmentFunction.
constexpr SwFragmentFn kFragmentFunctions[8] = {
    __glSwFragmentStore,       __glSwFragmentAlpha,       __glSwFragmentStencil,
    __glSwFragmentAlphaStencil, __glSwFragmentDepth,       __glSwFragmentAlphaDepth,
    __glSwFragmentStencilDepth, __glSwFragmentAlphaStencilDepth};

// ---- depth ----

uint8_t* depthAddress(SwDepthBuffer* d, int32_t x, int32_t y) {
  // Data is null while the buffer is unmapped or did not fit its layout. Null tells callers to
  // skip the pixel.
  if (!d->data || x < d->xOffset || y < d->yOffset || x >= d->width || y >= d->height)
    return nullptr;
  // Computed in 64 bits so that row times pitch cannot overflow. With zero offsets, pitch 1024 and
  // 2 bytes per pixel, x 3 and y 2 give 2048 + 6 = 2054.
  return d->data + (int64_t(y) + d->yOffset) * d->pitchBytes +
         (int64_t(x) + d->xOffset) * d->bytesPerPixel;
}

template <uint32_t kFunc, bool kWrite>
uint8_t depthTest16(SwDepthBuffer* d, int32_t x, int32_t y, uint32_t z) {
  uint8_t* p = depthAddress(d, x, y);
  if (!p) return 0;
  const uint32_t v = __glSwScaledDepth(d, z);
  uint16_t stored;
  // memcpy reads the word without assuming alignment or breaking the aliasing rules.
  memcpy(&stored, p, 2);
  if (!__glSwDepthPasses<kFunc>(v, stored)) return 0;
  // Function 2 is GL_EQUAL, where a pass means the stored value is already the new one, so the
  // write is saved.
  if (kWrite && kFunc != 2) {
    const uint16_t w = uint16_t(v);
    memcpy(p, &w, 2);
  }
  return 1;
}

template <uint32_t kFunc, bool kWrite>
uint8_t depthTest32(SwDepthBuffer* d, int32_t x, int32_t y, uint32_t z) {
  uint8_t* p = depthAddress(d, x, y);
  if (!p) return 0;
  // The value is brought into its place in the word and masked, so both sides of the comparison
  // have the same form.
  const uint32_t v = (__glSwScaledDepth(d, z) << (d->leftShift & 31)) & d->mask;
  uint32_t word;
  memcpy(&word, p, 4);
  if (!__glSwDepthPasses<kFunc>(v, word & d->mask)) return 0;
  if (kWrite && kFunc != 2) {
    // Bits outside the mask survive: with mask 0xFFFFFF, a word 0xAB123456 and a new depth 0x10
    // give 0xAB000010.
    word = v | (word & ~d->mask);
    memcpy(p, &word, 4);
  }
  return 1;
}

// Expands to the eight compare functions for one width and one write setting, in the order of the
// GL constants from GL_NEVER.
template <bool kWide, bool kWrite, size_t... I>
constexpr auto depthGroup(std::index_sequence<I...>) {
  if constexpr (kWide)
    return std::array<SwDepthTestFn, 8>{depthTest32<uint32_t(I), kWrite>...};
  else
    return std::array<SwDepthTestFn, 8>{depthTest16<uint32_t(I), kWrite>...};
}

// Four groups of eight: 16-bit writing, 16-bit without writes, 32-bit writing, 32-bit without
// writes. __glSwDepthTestIndex computes positions in this layout, so the two must change together.
constexpr auto kDepthTable = [] {
  std::array<SwDepthTestFn, 32> t{};
  const auto g0 = depthGroup<false, true>(std::make_index_sequence<8>());
  const auto g1 = depthGroup<false, false>(std::make_index_sequence<8>());
  const auto g2 = depthGroup<true, true>(std::make_index_sequence<8>());
  const auto g3 = depthGroup<true, false>(std::make_index_sequence<8>());
  for (size_t i = 0; i < 8; ++i) {
    t[i] = g0[i];
    t[8 + i] = g1[i];
    t[16 + i] = g2[i];
    t[24 + i] = g3[i];
  }
  return t;
}();

// Writes without comparing, for the pixel path. It takes z in the fragment scale, whereas the
// fetch functions return the stored scale.
void depthStore(SwDepthBuffer* d, int32_t x, int32_t y, uint32_t z) {
  uint8_t* p = depthAddress(d, x, y);
  if (!p) return;
  const uint32_t v = __glSwScaledDepth(d, z);
  if (d->bytesPerPixel == 2) {
    const uint16_t w = uint16_t(v);
    memcpy(p, &w, 2);
    return;
  }
  uint32_t word;
  memcpy(&word, p, 4);
  word = ((v << (d->leftShift & 31)) & d->mask) | (word & ~d->mask);
  memcpy(p, &word, 4);
}

// Call it after bits has been set, since the initial test, GL_LESS with writes on, is chosen by
// that width.
void initDepthCommon(SwDepthBuffer* d) {
  d->xOffset = d->yOffset = 0;
  d->bias = 0;
  d->leftShift = 0;
  d->depthFunc = GL_LESS;
  d->pickTest = __glSwPickDepthTest;
  d->store = depthStore;
  d->test = kDepthTable[__glSwDepthTestIndex(GL_LESS, false, d->bits)];
}

// ---- stencil ----

uint8_t* stencilAddress(SwStencilBuffer* s, int32_t x, int32_t y) {
  if (!s->data || x < s->xOffset || y < s->yOffset || x >= s->width || y >= s->height)
    return nullptr;
  // The bit offset is applied in whole bytes, as each stencil value is read and written as one
  // byte.
  return s->data + (int64_t(y) + s->yOffset) * s->pitchBytes +
         (int64_t(x) + s->xOffset) * s->bytesPerPixel + s->bitOffset / 8;
}

void replaceByTable(SwStencilBuffer* s, const uint8_t* table, int32_t x, int32_t y) {
  uint8_t* p = stencilAddress(s, x, y);
  // The tables hold the result for every old value, with the write mask already worked in, so one
  // lookup replaces the operation. The stored byte is the index, which needs 256 entries for 8
  // bits.
  if (p && table) *p = table[*p];
}

void rebuildStencilSlot(GLContext* gc) { __glSwBuildStencilTables(gc); }

// The reference stands on the left: with GL_LESS, reference 3 passes against a stored 5 and fails
// against 3. Values not listed, GL_ALWAYS among them, pass.
bool stencilCompare(uint32_t func, uint32_t ref, uint32_t m) {
  switch (func) {
    case GL_NEVER: return false;
    case GL_LESS: return ref < m;
    case GL_EQUAL: return ref == m;
    case GL_LEQUAL: return ref <= m;
    case GL_GREATER: return ref > m;
    case GL_NOTEQUAL: return ref != m;
    case GL_GEQUAL: return ref >= m;
    default: return true;
  }
}

// Memory comes from the drawable that owns the draw set, because __glSwFreeDrawableBuffers returns
// the tables through that drawable's own free hook.
uint8_t* drawableAllocate(GLContext* gc, size_t bytes) {
  const SwRasterStateRecord* rs = __glSwState(gc);
  GLDrawable* d = rs && rs->drawSet ? rs->drawSet->drawable : nullptr;
  if (!d || !d->window.allocate) return nullptr;
  return static_cast<uint8_t*>(d->window.allocate(bytes));
}

// ---- fog ----

void fogChannels(GLContext* gc, float* result, const float* color, float distance,
                 const float* scale) {
  const SwRasterStateRecord* rs = __glSwState(gc);
  const float f = __glSwFogFactor(gc, distance);
  const float* fog = rs ? rs->fogColor : gc->state.fog.color;
  // A factor of 1 keeps the colour and 0 gives pure fog. With f 0.25, colour 0.8, fog 0.4 and
  // scale 1 the result is 0.2 + 0.3 = 0.5. Each channel is read before it is written, so result
  // and color may be the same array.
  for (int k = 0; k < 3; ++k) result[k] = f * color[k] + (1.0f - f) * fog[k] * scale[k];
  // Fog leaves alpha unchanged.
  result[3] = color[3];
}

}  // namespace

// ---- fragment functions ----

void __glSwFragmentStore(GLContext* gc, SwColorBuffer* b, SwFragment* f) {
  fragment<false, false, false>(gc, b, f);
}
void __glSwFragmentAlpha(GLContext* gc, SwColorBuffer* b, SwFragment* f) {
  fragment<true, false, false>(gc, b, f);
}
void __glSwFragmentStencil(GLContext* gc, SwColorBuffer* b, SwFragment* f) {
  fragment<false, true, false>(gc, b, f);
}
void __glSwFragmentAlphaStencil(GLContext* gc, SwColorBuffer* b, SwFragment* f) {
  fragment<true, true, false>(gc, b, f);
}
void __glSwFragmentDepth(GLContext* gc, SwColorBuffer* b, SwFragment* f) {
  fragment<false, false, true>(gc, b, f);
}
void __glSwFragmentAlphaDepth(GLContext* gc, SwColorBuffer* b, SwFragment* f) {
  fragment<true, false, true>(gc, b, f);
}
void __glSwFragmentStencilDepth(GLContext* gc, SwColorBuffer* b, SwFragment* f) {
  fragment<false, true, true>(gc, b, f);
}
void __glSwFragmentAlphaStencilDepth(GLContext* gc, SwColorBuffer* b, SwFragment* f) {
  fragment<true, true, true>(gc, b, f);
}

// Used when no colour buffer is written; the fragment function still runs, so depth and stencil
// are updated as usual.
void __glSwStoreNothing(GLContext*, SwColorBuffer*, const SwFragment*) {}

// Ignores the buffer it is handed and looks up both records itself, with the same choice of front
// record as __glSwSelectDrawBuffer.
void __glSwStoreFrontAndBack(GLContext* gc, SwColorBuffer*, const SwFragment* f) {
  const SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !rs->drawSet) return;
  const SwFramebuffer* set = rs->drawSet;
  SwColorBuffer* front = __glSwFrontBufferMode(set->drawable) == 1
                             ? set->front.record
                             : set->colors[kSwSecondFrontSlot].record;
  SwColorBuffer* back = set->colors[kSwBackSlot].record;
  if (front && front->store) front->store(gc, front, f);
  // If both names led to one record, storing twice would apply an operation such as blending
  // twice.
  if (back && back != front && back->store) back->store(gc, back, f);
}

void __glSwChooseFragmentFunction(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs) return;
  const uint32_t e = rs->enables;
  const uint32_t index = ((e & kSwEnableAlphaTest) ? 1 : 0) | ((e & kSwEnableStencil) ? 2 : 0) |
                         ((e & kSwEnableDepth) ? 4 : 0);
  // Both bits are cleared first, so a test that has been switched off no longer asks for its
  // buffer to be mapped.
  rs->buffersToMap &= ~(kSwMapDepth | kSwMapStencil);
  if (e & kSwEnableDepth) rs->buffersToMap |= kSwMapDepth;
  if (e & kSwEnableStencil) rs->buffersToMap |= kSwMapStencil;
  const uint32_t drawBuffer = gc->state.colorBuffer.drawBuffers[0];
  const bool doubled = gc->drawDrawable && gc->drawDrawable->config.doubleBufferMode;
  if (drawBuffer == GL_NONE) {
    rs->fragmentFunction = kFragmentFunctions[index];
    rs->colorStore = __glSwStoreNothing;
  } else if ((drawBuffer == GL_LEFT || drawBuffer == GL_FRONT_AND_BACK) && doubled) {
    rs->fragmentFunction = kFragmentFunctions[index];
    rs->colorStore = __glSwStoreFrontAndBack;
  } else if (drawBuffer >= GL_FRONT_LEFT && drawBuffer <= GL_AUX3) {
    // The constants from GL_FRONT_LEFT to GL_AUX3 are consecutive. The selected record's store is
    // used, so __glSwSelectDrawBuffer has to run first. On a single-buffered drawable GL_LEFT and
    // GL_FRONT_AND_BACK also end here; a value outside the range keeps the earlier functions.
    SwStoreFn store = rs->drawBuffer ? rs->drawBuffer->store : nullptr;
    rs->colorStore = store ? store : __glSwStoreNothing;
    rs->fragmentFunction = kFragmentFunctions[index];
  }
}

void __glSwNextPixelFragment(GLContext* gc, const SwDrawColorAccessor*, SwFragment* fragment) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !rs->fragmentFunction) return;
  rs->fragmentFunction(gc, rs->drawBuffer, fragment);
}

// ---- depth records ----

uint32_t __glSwDepthTestIndex(uint32_t depthFunc, bool writesOff, int32_t bits) {
  // An unknown function counts as 1, GL_LESS. GL_LEQUAL with writes off on a 32-bit record gives 3
  // + 8 + 16 = 27.
  const uint32_t f = depthFunc >= GL_NEVER && depthFunc <= GL_ALWAYS ? depthFunc - GL_NEVER : 1;
  return f + (writesOff ? 8 : 0) + (bits > 16 ? 16 : 0);
}

// The mask keeps any index inside the 32 entries.
SwDepthTestFn __glSwDepthFragmentTest(uint32_t index) { return kDepthTable[index & 31]; }

uint32_t __glSwScaledDepth(const SwDepthBuffer* d, uint32_t z) {
  // Added in 64 bits so that a positive bias cannot wrap before the limit below is applied.
  const uint64_t v = uint64_t(z >> (d->rightShift & 31)) + uint64_t(int64_t(d->bias));
  // A 16-bit record turns 0x40000000 into 0x8000 by its shift of 15. A z above 0x7FFFFFFF would
  // exceed 16 bits and is held at 0xFFFF instead of losing its top bit.
  if (d->bytesPerPixel == 2) return v > 0xFFFF ? 0xFFFFu : uint32_t(v);
  return uint32_t(v);
}

void __glSwInitDepth16(SwDepthBuffer* d) {
  d->bytesPerPixel = 2;
  d->bits = 16;
  d->maxZ = 0x7FFFFFFF;
  // Shift, maxZ and mask must agree: maxZ shifted right gives exactly the mask. The float form of
  // maxZ is 2147483648 because a float cannot hold 0x7FFFFFFF.
  d->rightShift = 15;
  d->mask = 0xFFFF;
  d->offsetUnit = 65536.0f;
  d->maxZF = 2147483648.0f;
  d->fetch = __glSwFetchDepth16;
  initDepthCommon(d);
}

void __glSwInitDepth32(SwDepthBuffer* d) {
  d->bytesPerPixel = 4;
  // The word has 32 bits but the mask uses 24 of them: 0xFFFFFF00 >> 8 is 0xFFFFFF. The width of
  // 32 is what selects the 4-byte test functions.
  d->bits = 32;
  d->maxZ = 0xFFFFFF00u;
  d->rightShift = 8;
  d->mask = 0xFFFFFF;
  d->offsetUnit = 4096.0f;
  d->maxZF = 4294967040.0f;
  d->fetch = __glSwFetchDepth32;
  initDepthCommon(d);
}

void __glSwInitDepthBuffer(SwDepthBuffer* d, const DriConfig* config) {
  // Sizes 24 and 32 share one layout. Any other size leaves the record zeroed, so test, fetch and
  // store stay null and the callers' null checks take over.
  if (config->depthBits == 16)
    __glSwInitDepth16(d);
  else if (config->depthBits == 24 || config->depthBits == 32)
    __glSwInitDepth32(d);
}

void __glSwPickDepthTest(GLContext*, SwDepthBuffer* d, uint32_t index) {
  d->test = kDepthTable[index & 31];
}

uint32_t __glSwFetchDepth16(SwDepthBuffer* d, int32_t x, int32_t y) {
  const uint8_t* p = depthAddress(d, x, y);
  if (!p) return 0;
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}

uint32_t __glSwFetchDepth32(SwDepthBuffer* d, int32_t x, int32_t y) {
  const uint8_t* p = depthAddress(d, x, y);
  if (!p) return 0;
  uint32_t w;
  memcpy(&w, p, 4);
  // Returns the stored depth without the bits outside the mask; a pixel that cannot be reached
  // reads as 0.
  return (w >> (d->leftShift & 31)) & d->mask;
}

// ---- stencil records ----

void __glSwInitStencilBuffer(SwStencilBuffer* s, const DriConfig*) {
  s->xOffset = s->yOffset = 0;
  s->bytesPerPixel = 1;
  s->bits = 8;
  s->maxValue = 255;
  s->bitOffset = 0;
  // Only the hooks are set here. The tables stay null until __glSwBuildStencilTables runs, and
  // until then the stencil test rejects every fragment.
  s->rebuildTables = rebuildStencilSlot;
  s->store = __glSwStoreStencil;
  s->fetch = __glSwFetchStencil;
  s->test = __glSwStencilTest;
  s->fail = __glSwStencilFail;
  s->depthFail = __glSwStencilDepthFail;
  s->depthPass = __glSwStencilDepthPass;
}

void __glSwBuildStencilOpTable(GLContext* gc, uint8_t* table, uint32_t op, uint32_t reference,
                               uint32_t writeMask) {
  SwStencilBuffer* s = drawStencil(gc);
  const uint32_t bits = s ? uint32_t(s->bits) : 8;
  // One entry for each possible stencil value, at most 256, so the caller's table must have that
  // much room.
  const uint32_t n = bits >= 8 ? 256 : 1u << bits;
  const uint32_t top = n - 1;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t r;
    switch (op) {
      case GL_KEEP: r = i; break;
      case GL_ZERO: r = 0; break;
      case GL_REPLACE: r = reference; break;
      // GL_INCR and GL_DECR stop at the ends, the wrapping forms go round: with 8 bits, 255
      // becomes 255 or 0, and 0 becomes 0 or 255.
      case GL_INCR: r = i == top ? i : i + 1; break;
      case GL_INCR_WRAP: r = (i + 1) & top; break;
      case GL_DECR: r = i == 0 ? 0 : i - 1; break;
      case GL_DECR_WRAP: r = (i - 1) & top; break;
      case GL_INVERT: r = ~i & top; break;
      default: r = i; break;
    }
    // Bits outside the write mask keep the old value. With mask 0xF0, incrementing 0x0F gives
    // 0x10, and the entry becomes 0x1F.
    table[i] = uint8_t((i & ~writeMask) | (r & writeMask));
  }
}

void __glSwBuildStencilTables(GLContext* gc) {
  SwStencilBuffer* s = drawStencil(gc);
  if (!s) return;
  const uint32_t n = s->bits >= 8 ? 256 : 1u << s->bits;
  // Allocated once and refilled on later calls. The four tables share one block that starts at
  // testTable, the pointer by which it is freed.
  if (!s->testTable) {
    uint8_t* block = drawableAllocate(gc, size_t(n) * 4);
    if (!block) {
      // The table pointers are still null here, so stencil tests go on failing and a later call
      // tries the allocation again.
      __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
      return;
    }
    s->testTable = block;
    s->failTable = block + n;
    s->depthFailTable = block + 2 * n;
    s->depthPassTable = block + 3 * n;
  }
  const GLStencilFace& face = gc->state.stencil.stencilEffective[0];
  // Reference and stored value are both cut by the value mask before comparing: with mask 0x0F,
  // reference 0x35 matches every stored value that ends in 5.
  const uint32_t ref = uint32_t(face.ref) & 0xFF & face.valueMask;
  for (uint32_t i = 0; i < n; ++i)
    s->testTable[i] = stencilCompare(face.func, ref, i & 0xFF & face.valueMask) ? 1 : 0;
  // The value written by GL_REPLACE is not cut by the value mask; only the write mask limits it.
  const uint32_t reference = uint32_t(face.ref) & 0xFF;
  __glSwBuildStencilOpTable(gc, s->failTable, face.failOp, reference, face.writeMask);
  __glSwBuildStencilOpTable(gc, s->depthFailTable, face.depthFailOp, reference, face.writeMask);
  __glSwBuildStencilOpTable(gc, s->depthPassTable, face.depthPassOp, reference, face.writeMask);
}

uint8_t __glSwStencilTest(GLContext* gc, SwStencilBuffer* s, int32_t x, int32_t y) {
  const uint8_t* p = stencilAddress(s, x, y);
  if (!p || !s->testTable) return 0;
  // Masked in the same way as when the table was built. A missing table or an unreachable pixel
  // fails the test.
  return s->testTable[*p & gc->state.stencil.stencilEffective[0].valueMask & 0xFF];
}

void __glSwStencilFail(SwStencilBuffer* s, int32_t x, int32_t y) {
  replaceByTable(s, s->failTable, x, y);
}
void __glSwStencilDepthFail(SwStencilBuffer* s, int32_t x, int32_t y) {
  replaceByTable(s, s->depthFailTable, x, y);
}
void __glSwStencilDepthPass(SwStencilBuffer* s, int32_t x, int32_t y) {
  replaceByTable(s, s->depthPassTable, x, y);
}

void __glSwStoreStencil(GLContext* gc, SwStencilBuffer* s, int32_t x, int32_t y, uint32_t value) {
  uint8_t* p = stencilAddress(s, x, y);
  if (!p) return;
  // Direct stores honour the write mask as the operation tables do: value 0xFF with mask 0x0F over
  // 0x30 leaves 0x3F.
  const uint32_t w = gc->state.stencil.stencilEffective[0].writeMask;
  *p = uint8_t((value & w) | (*p & ~w));
}

uint32_t __glSwFetchStencil(SwStencilBuffer* s, int32_t x, int32_t y) {
  const uint8_t* p = stencilAddress(s, x, y);
  return p ? *p : 0;
}

// ---- alpha table ----

void __glSwBuildAlphaTable(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  // Must be the record that the fragment functions read the table from, even while drawing goes to
  // the back buffer.
  SwColorBuffer* front = rs && rs->drawSet ? rs->drawSet->front.record : nullptr;
  if (!front) return;
  if (!front->alphaTable) {
    front->alphaTable = drawableAllocate(gc, kSwAlphaTableSize);
    // Without memory the table stays null, and fragments with the alpha test enabled are dropped.
    if (!front->alphaTable) {
      __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
      return;
    }
  }
  const float v = rs->alphaRef * front->alphaMaxF * rs->alphaIndexScale;
  // Limited and truncated as in alphaIndex, so reference and fragment alpha meet on the same
  // steps. A scaled reference of 127.5 becomes 127, and GL_GEQUAL then passes entries 127 to 255.
  const int32_t b = !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : int32_t(v);
  const uint32_t func = gc->state.colorBuffer.alphaFunc;
  for (int32_t i = 0; i < kSwAlphaTableSize; ++i) {
    bool pass;
    switch (func) {
      case GL_NEVER: pass = false; break;
      case GL_LESS: pass = i < b; break;
      case GL_EQUAL: pass = i == b; break;
      case GL_LEQUAL: pass = i <= b; break;
      case GL_GREATER: pass = i > b; break;
      case GL_NOTEQUAL: pass = i != b; break;
      case GL_GEQUAL: pass = i >= b; break;
      default: pass = true; break;
    }
    front->alphaTable[i] = pass ? 1 : 0;
  }
}

// ---- fog ----

float __glSwFogFactor(const GLContext* gc, float distance) {
  const GLFogState& fog = gc->state.fog;
  // The sign of the distance is dropped, so points on either side of the eye are fogged alike.
  const float d = std::fabs(distance);
  float f;
  switch (fog.mode) {
    // Density 0.5 at distance 2 gives e to the power -1, about 0.37; GL_EXP2 squares the product
    // first.
    case GL_EXP: f = std::pow(2.7182817459106445f, -(fog.density * d)); break;
    case GL_EXP2: {
      const float t = fog.density * d;
      f = std::pow(2.7182817459106445f, -(t * t));
      break;
    }
    // Linear fog, also used for unknown modes: start 0, end 10 and distance 4 give 0.6.
    default: f = (fog.end - d) / (fog.end - fog.start); break;
  }
  // The negated test also catches a NaN, which arises when start, end and distance are all equal,
  // and turns it into full fog.
  if (!(f > 0.0f)) return 0.0f;
  return f > 1.0f ? 1.0f : f;
}

void __glSwFogColor(GLContext* gc, float* result, const float* color, float distance) {
  const SwRasterStateRecord* rs = __glSwState(gc);
  const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // The fog colour is scaled by the channel maxima to match a colour already in the buffer's
  // range; without raster state the range is 0 .. 1.
  fogChannels(gc, result, color, distance, rs ? rs->colorMax : ones);
}

void __glSwFogNormalizedColor(GLContext* gc, SwFragment* f, float distance) {
  const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // For colours still in 0 .. 1, so the fog colour is not scaled. Works in place on the fragment.
  fogChannels(gc, f->color, f->color, distance, ones);
}

void __glSwFogPixelFragment(float distance, GLContext* gc, SwFragment* f) {
  __glSwFogColor(gc, f->color, f->color, distance);
}
