// The attribute and vertex protocols of the immediate vertex buffer: how a
// value given inside glBegin/glEnd lands in the vertex being built, and when
// the layout must be widened, converted or the batch wrapped.
#include <bit>
#include <GL/gl.h>

#include <cstring>

#include "gl/conversion_tables.h"
#include "gl/context.h"
#include "gl/deferred.h"
#include "gl/immediate.h"

namespace {

constexpr uint64_t kPositionBits = __glImmBit(kImmBitPosition2) | __glImmBit(kImmBitPosition3) |
                                   __glImmBit(kImmBitPosition4);

inline void appendCode(GLImmediateState& im, uint32_t bit) {
  im.immFormatCodes = (im.immFormatCodes << 6) | bit;
}

// The batch has not closed its first vertex: its layout is still being built.
inline bool buildingFirstVertex(const GLImmediateState& im) {
  return !im.immLayoutFixed && im.immSlots[kGLAttribPosition].count == im.immPrimFirst &&
         !(im.immBatchFormat & kPositionBits);
}

// The value of attribute a in its full format from words given in the
// format of layout bit b.
void toFullFormat(uint32_t b, const float* values, uint32_t fullSize, float* out) {
  const ImmLayoutBitInfo info = __glImmLayoutBitInfo[b];
  static constexpr float kDefaults[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  if (b == kImmBitColorPacked) {
    uint32_t packed;
    memcpy(&packed, values, 4);
    for (int i = 0; i < 4; ++i) out[i] = __glUByteToFloat[(packed >> (8 * i)) & 0xFF];
    return;
  }
  for (uint32_t i = 0; i < fullSize; ++i) out[i] = i < info.size ? values[i] : kDefaults[i];
}

// Step of the write protocol in a fixed (full) layout.
void writeFull(GLContext* gc, uint32_t a, uint32_t b, const float* values) {
  GLImmediateState& im = gc->imm;
  ImmAttribSlot& s = im.immSlots[a];
  const uint32_t fullBit = __glImmFullFormatBit[a];
  if (!s.firstSlot || s.size != __glImmFullSize[a]) return;  // not part of the full layout
  float full[4];
  toFullFormat(b, values, s.size, full);
  if (!(im.immPendingBits & __glImmBit(fullBit))) {
    s.lastSlot = s.firstSlot + size_t(s.count) * im.immStride;
    ++s.count;
  }
  __glImmCopyWords(s.lastSlot, full, s.size < 4 ? s.size : 4);  // full holds four words
  im.immPendingBits |= __glImmBit(fullBit);
}

void toCurrent(GLContext* gc, uint32_t a, uint32_t b, const float* values) {
  float* cur = __glCurrentAttrib(gc, a);
  if (!cur) return;
  const uint32_t size = __glImmLayoutBitInfo[b].size;
  if (b == kImmBitColorPacked) {
    toFullFormat(b, values, 4, cur);
  } else {
    __glImmCopyWords(cur, values, size);
    if (b == kImmBitColor3) cur[3] = 1.0f;
  }
  if (a == kGLAttribColor && gc->state.enables.colorMaterial)
    __glUpdateColorMaterial(gc, gc->state.lighting.colorMaterialFace,
                            gc->state.lighting.colorMaterialMode, cur);
}

bool equalsCurrent(GLContext* gc, uint32_t a, uint32_t b, const float* values) {
  const float* cur = __glCurrentAttrib(gc, a);
  if (!cur) return false;
  float full[4];
  toFullFormat(b, values, 4, full);
  const uint32_t n = __glImmFullSize[a];
  for (uint32_t i = 0; i < n; ++i)
    if (!(full[i] == cur[i])) return false;
  return true;
}

}  // namespace

void __glImmAttrib(GLContext* gc, uint32_t b, const float* values) {
  if (b >= kImmLayoutBitCount || b == kImmBitEdgeFlag || (kPositionBits & __glImmBit(b))) return;
  GLImmediateState& im = gc->imm;
  const ImmLayoutBitInfo info = __glImmLayoutBitInfo[b];
  const uint32_t a = info.attribute;
  const uint32_t words = info.size;
  const uint64_t bit = __glImmBit(b);
  if (words == 0) return;  // the weight is never stored

  if (__glImmStoreInLayout(im, b, values)) return;
  if (!(im.immNeededMask & __glAttribBit(a))) {
    toCurrent(gc, a, b, values);
    return;
  }
  const uint64_t attribBits = __glImmAttribLayoutBits[a];
  if (buildingFirstVertex(im)) {
    if (im.immPendingBits & attribBits & ~bit) {
      im.immPendingBits &= ~attribBits;
      __glImmRelayout1(gc);
    }
    __glImmAppendToFirstVertex(im, a, b, values, words);
    return;
  }
  if (im.immBatchFormat != 0 && !(im.immBatchFormat & attribBits)) {
    __glImmRelayout2(gc, b);
    if (!(im.immBatchFormat & bit)) {  // no room to widen: keep the value as current
      toCurrent(gc, a, b, values);
      return;
    }
    ImmAttribSlot& s = im.immSlots[a];
    s.lastSlot += im.immStride;
    __glImmCopyWords(s.lastSlot, values, words);
    im.immPendingBits |= bit;
    return;
  }
  if (!(im.immBatchFormat & attribBits) && !im.immLayoutFixed && equalsCurrent(gc, a, b, values))
    return;
  if (!im.immLayoutFixed) __glImmRelayout3(gc);
  if (!im.immLayoutFixed) {  // the conversion had no memory: keep the value as current
    toCurrent(gc, a, b, values);
    return;
  }
  // Only the active attributes have places in the full layout.
  if (!(im.immActiveMask & __glAttribBit(a))) {
    toCurrent(gc, a, b, values);
    return;
  }
  writeFull(gc, a, b, values);
}

void __glImmColorPacked(GLContext* gc, uint32_t rgba) {
  float word;
  memcpy(&word, &rgba, 4);
  __glImmAttrib(gc, kImmBitColorPacked, &word);
}

void __glImmEdgeFlag(GLContext* gc, uint8_t flag) {
  GLImmediateState& im = gc->imm;
  const uint64_t bit = __glImmBit(kImmBitEdgeFlag);
  // The flag byte is kept as passed, as the current edge flag is.
  const uint32_t n = im.immSlots[kGLAttribPosition].count;
  if (im.immBatchFormat & bit) {
    im.immEdgeFlags[n] = flag;
    im.immPendingBits |= bit;
    return;
  }
  if (!(im.immNeededMask & __glAttribBit(kGLAttribEdgeFlag))) {
    gc->state.polygon.edgeFlag = flag;
    return;
  }
  if (buildingFirstVertex(im)) {
    im.immEdgeFlags[n] = flag;
    im.immSlots[kGLAttribEdgeFlag].size = 0;
    im.immBatchFormat |= bit;
    im.immPendingBits |= bit;
    appendCode(im, kImmBitEdgeFlag);
    return;
  }
  if (im.immBatchFormat != 0) {
    __glImmRelayout2(gc, kImmBitEdgeFlag);
    if (!(im.immBatchFormat & bit)) {
      gc->state.polygon.edgeFlag = flag;
      return;
    }
    im.immEdgeFlags[im.immSlots[kGLAttribPosition].count] = flag;
    im.immPendingBits |= bit;
    return;
  }
  // Fixed layout: the flag of the vertex being built.
  if (!(im.immActiveMask & __glAttribBit(kGLAttribEdgeFlag))) {
    gc->state.polygon.edgeFlag = flag;
    return;
  }
  if (!(im.immPendingBits & bit) && im.immEdgeFlagCount < kImmMaxVertices) ++im.immEdgeFlagCount;
  if (im.immEdgeFlagCount > 0) im.immEdgeFlags[im.immEdgeFlagCount - 1] = flag;
  im.immPendingBits |= bit;
}

void __glImmVertex(GLContext* gc, uint32_t p, const float* values) {
  if (p > kImmBitPosition4) return;
  GLImmediateState& im = gc->imm;
  ImmAttribSlot& pos = im.immSlots[kGLAttribPosition];
  const uint32_t words = 2 + p;
  im.immPendingBits |= __glImmBit(p);

  if (im.immPendingBits == im.immBatchFormat) {
    pos.lastSlot += im.immStride;
    __glImmCopyWords(pos.lastSlot, values, words);
  } else if ((im.immPendingBits & ~im.immBatchFormat) ||
             (gc->state.deferredFlags & (kGLDeferredNormal | kGLDeferredColor))) {
    if (buildingFirstVertex(im)) {
      if (im.immPrimFirst != 0) __glImmRelayout1(gc);
      __glImmCloseFirstVertex(im, p, values, words);
    } else {
      if (!im.immLayoutFixed) __glImmRelayout3(gc);
      if (!im.immLayoutFixed) {  // the conversion had no memory: the vertex is dropped
        im.immPendingBits = 0;
        return;
      }
      im.immPendingBits =
          (im.immPendingBits & ~kPositionBits) | __glImmBit(kImmBitPosition4);
      if (im.immPendingBits != im.immLayoutBits) __glImmCopyCurrent(gc);
      float* dst = pos.firstSlot + size_t(pos.count) * im.immStride;
      dst[0] = values[0];
      dst[1] = values[1];
      dst[2] = words > 2 ? values[2] : 0.0f;
      dst[3] = words > 3 ? values[3] : 1.0f;
      pos.lastSlot = dst;
    }
  } else {
    const uint64_t missing = im.immBatchFormat & ~im.immPendingBits & ~kPositionBits;
    const uint32_t n = pos.count;
    for (uint64_t bits = missing; bits; bits &= bits - 1) {
      const uint32_t b = std::countr_zero(bits);
      const uint32_t a = __glImmLayoutBitInfo[b].attribute;
      if (a == kGLAttribEdgeFlag) {
        im.immEdgeFlags[n] = n > 0 ? im.immEdgeFlags[n - 1] : gc->state.polygon.edgeFlag;
        continue;
      }
      ImmAttribSlot& s = im.immSlots[a];
      const uint32_t size = __glImmLayoutBitInfo[b].size;
      float* dst = s.lastSlot + im.immStride;
      if (n > 0) {
        __glImmCopyWords(dst, s.lastSlot, size);
      } else if (const float* cur = __glCurrentAttrib(gc, a)) {
        if (b == kImmBitColorPacked) {
          const uint32_t packed = __glImmPackColor(cur);
          memcpy(dst, &packed, 4);
        } else {
          __glImmCopyWords(dst, cur, size);
        }
      }
      s.lastSlot = dst;
    }
    pos.lastSlot += im.immStride;
    __glImmCopyWords(pos.lastSlot, values, words);
  }

  ++pos.count;
  im.immPendingBits = 0;
  // Wrap when the edge-flag buffer is full, when the position passed the
  // limit, or when the next vertex would not fit in the buffer whole.
  const bool full = pos.count >= kImmMaxVertices || pos.lastSlot > im.immVertexLimit ||
                    (size_t(pos.count) + 1) * im.immStride >
                        size_t(im.immVertexBase + kImmVertexBufferWords - im.immVertexStart);
  if (full) __glImmWrapPrimitive(gc);
}
