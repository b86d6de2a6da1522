// Wrap and relayout of the immediate vertex buffer: a full buffer is drawn
// and the open primitive's tail carried into the next batch; a first vertex
// is begun again; a late attribute widens the layout; an attribute in a new
// format converts the batch to the full layout.
//
// Every relayout that grows the vertex checks that the open primitive still
// fits the buffer in the new stride; when it does not, the drawable part of
// the primitive is drawn first and only its tail is laid out again.
#include <bit>
#include <GL/gl.h>

#include <cstring>

#include "gl/conversion_tables.h"
#include "gl/context.h"
#include "gl/draw.h"
#include "gl/immediate.h"
#include "gl/lighting.h"
#include "gl/vertex_state.h"

namespace {

constexpr uint32_t kEdgeBit = __glAttribBit(kGLAttribEdgeFlag);
constexpr uint32_t kPositionBit = __glAttribBit(kGLAttribPosition);

// How a primitive of k vertices is cut: how many (from the batch start) are
// drawn now and which are carried, in order, into the next batch.
struct Cut {
  uint32_t drawn;
  uint32_t carried;
  uint32_t index[3];
  uint32_t mode;  // mode the drawn part is drawn in
  uint32_t skip;  // leading vertices the draw leaves out
};

Cut cutPrimitive(GLContext* gc, uint32_t k) {
  GLImmediateState& im = gc->imm;
  const uint32_t mode = im.immPrimMode;
  Cut c{};
  c.mode = mode;
  auto carryLast = [&](uint32_t n) {
    c.carried = n;
    for (uint32_t i = 0; i < n; ++i) c.index[i] = k - n + i;
  };
  switch (mode) {
    case GL_POINTS:
      c.drawn = k;
      break;
    case GL_LINES:
      c.drawn = k - k % 2;
      carryLast(k % 2);
      break;
    case GL_LINE_STRIP:
      c.drawn = k == 1 ? 0 : k;
      carryLast(k > 0 ? 1 : 0);
      break;
    case GL_LINE_LOOP:
      // Each part is drawn as a strip; vertex 0 keeps the loop's first vertex
      // for the closing segment, which only the last part draws.
      c.mode = GL_LINE_STRIP;
      if (k == 0) break;
      if (im.immLoopContinued) {
        c.skip = 1;
        c.drawn = k >= 3 ? k : 0;
      } else {
        c.drawn = k >= 2 ? k : 0;
      }
      c.carried = 2;
      c.index[0] = 0;
      c.index[1] = k - 1;
      break;
    case GL_TRIANGLES:
      c.drawn = k - k % 3;
      carryLast(k % 3);
      break;
    case GL_TRIANGLE_STRIP:
    case GL_QUAD_STRIP:
      if (k > 3) {
        c.drawn = k - k % 2;
        carryLast(2 + k % 2);
      } else {
        carryLast(k);
      }
      break;
    case GL_TRIANGLE_FAN:
    case GL_POLYGON:
      if (k > 1) {
        c.drawn = k;
        c.carried = 2;
        c.index[0] = 0;
        c.index[1] = k - 1;
      } else {
        carryLast(k);
      }
      break;
    case GL_QUADS:
      c.drawn = k - k % 4;
      carryLast(k % 4);
      break;
    default:  // the adjacency modes
      c.drawn = k;
      break;
  }
  return c;
}

// Draws the first `count` vertices of the batch as `cut` says.
void drawPart(GLContext* gc, const Cut& cut, uint32_t count) {
  GLImmediateState& im = gc->imm;
  if (count <= cut.skip) return;
  const uint32_t mode = im.immBatchMode;
  const uint32_t saved = im.immSlots[kGLAttribPosition].count;
  im.immSlots[kGLAttribPosition].count = count;
  im.immBatchMode = cut.mode;
  im.immDrawSkip = cut.skip;
  __glFlushImmediateVertices(gc);
  im.immDrawSkip = 0;
  im.immBatchMode = mode;
  im.immSlots[kGLAttribPosition].count = saved;
}

// A material change inside glBegin/glEnd has split the batch into parts.
bool splitOpen(const GLContext* gc) { return gc->materialSplit.immSplitDrawn != 0; }

void noteLoopPart(GLContext* gc, const Cut& cut) {
  if (gc->imm.immPrimMode == GL_LINE_LOOP && cut.carried) gc->imm.immLoopContinued = 1;
}

void appendCode(GLImmediateState& im, uint32_t bit) {
  im.immFormatCodes = (im.immFormatCodes << 6) | bit;
}

uint32_t pendingAttribs(const GLImmediateState& im) {
  uint32_t mask = 0;
  for (uint64_t bits = im.immPendingBits; bits; bits &= bits - 1)
    mask |= __glAttribBit(__glImmLayoutBitInfo[std::countr_zero(bits)].attribute);
  return mask;
}

size_t capacityWords(const GLImmediateState& im) {
  return size_t(im.immVertexBase + kImmVertexBufferWords - im.immVertexBase);
}

// The open primitive and the vertex being built, saved in a temporary
// block, with what a relayout needs of the old layout.
struct Saved {
  float* block = nullptr;
  uint32_t vertices = 0;  // complete vertices kept (the vertex being built follows)
  uint32_t oldStride = 0;
  uint8_t edge[4] = {};       // edge flags of the kept vertices when carried
  uint8_t pendingEdge = 0;
  bool carried = false;       // only the tail of the primitive was kept
  uint32_t carriedIndex[3] = {};
};

// Steps shared by the widening and the conversion: save the open primitive
// and the vertex being built, draw what must be drawn, update the current
// values and reset the buffer. newStride is the stride of the new layout.
bool saveAndReset(GLContext* gc, uint32_t newStride, Saved& sv) {
  GLImmediateState& im = gc->imm;
  im.immLayoutBits = im.immBatchFormat;
  __glComputeVertexAttribMask(gc);
  const uint32_t n = im.immSlots[kGLAttribPosition].count;
  const uint32_t c = n - im.immPrimFirst;
  sv.oldStride = im.immStride;
  const size_t words = size_t(c + 1) * sv.oldStride;
  sv.block = static_cast<float*>(gc->imports.malloc(nullptr, words * 4 + 4));
  if (!sv.block) return false;
  memcpy(sv.block, im.immPrimStart, words * 4);
  const bool edges = im.immPresentMask & kEdgeBit;
  sv.pendingEdge = im.immEdgeFlags[n < kImmMaxVertices ? n : kImmMaxVertices - 1];

  sv.vertices = c;
  const bool fits = size_t(c + 2) * newStride <= capacityWords(im);
  if (!fits && splitOpen(gc)) {
    // The split parts draw what they have; only the vertex being built stays.
    __glSplitMaterialBatch(gc, false);
    sv.carried = true;
    sv.vertices = 0;
  } else if (!fits) {
    // The primitive does not fit the wider vertex: draw what can be drawn.
    const Cut cut = cutPrimitive(gc, c);
    drawPart(gc, cut, im.immPrimFirst + cut.drawn);
    noteLoopPart(gc, cut);
    sv.carried = true;
    sv.vertices = cut.carried;
    for (uint32_t i = 0; i < cut.carried; ++i) {
      sv.carriedIndex[i] = cut.index[i];
      if (edges) sv.edge[i] = im.immEdgeFlags[im.immPrimFirst + cut.index[i]];
    }
  } else if (im.immPrimFirst != 0) {
    im.immSlots[kGLAttribPosition].count = im.immPrimFirst;
    __glFlushImmediateVertices(gc);
  }
  im.immSlots[kGLAttribPosition].count = im.immPrimFirst;
  __glUpdateCurrentFromVertex(gc);
  __glResetVertexBatch(gc, 0);
  gc->beginEndState = kGLInsideBeginEnd;
  if (sv.carried && splitOpen(gc)) gc->materialSplit.immSplitStart = 0;

  if (edges) {
    if (sv.carried) {
      for (uint32_t i = 0; i < sv.vertices; ++i) im.immEdgeFlags[i] = sv.edge[i];
    } else if (n != c) {
      memmove(im.immEdgeFlags, im.immEdgeFlags + (n - c), c);
    }
  }
  return true;
}

// Old vertex i of the kept ones.
const float* savedVertex(const Saved& sv, uint32_t i) {
  const uint32_t from = sv.carried ? sv.carriedIndex[i] : i;
  return sv.block + size_t(from) * sv.oldStride;
}

const float* savedBuilding(const Saved& sv, uint32_t openCount) {
  return sv.block + size_t(openCount) * sv.oldStride;
}

}  // namespace

void __glImmWrapPrimitive(GLContext* gc) {
  GLImmediateState& im = gc->imm;
  if (splitOpen(gc)) {
    __glImmWrapSplit(gc);
    return;
  }
  const uint64_t codes = im.immFormatCodes;
  if (!im.immLayoutFixed) im.immLayoutBits = im.immBatchFormat;
  __glComputeVertexAttribMask(gc);

  const uint32_t n = im.immSlots[kGLAttribPosition].count;
  const uint32_t k = n - im.immPrimFirst;
  const Cut cut = cutPrimitive(gc, k);
  im.immCarryCount = cut.carried;
  for (uint32_t i = 0; i < 3; ++i) im.immCarryIndex[i] = im.immPrimFirst + cut.index[i];
  const uint32_t drawnCount = im.immPrimFirst + cut.drawn;
  im.immWrapRemainder = n - drawnCount;
  drawPart(gc, cut, drawnCount);
  noteLoopPart(gc, cut);

  im.immSlots[kGLAttribPosition].count = drawnCount;
  __glUpdateCurrentFromVertex(gc);
  const uint32_t carried = cut.carried;
  uint32_t from[3];
  for (uint32_t i = 0; i < carried; ++i) from[i] = im.immCarryIndex[i];
  __glResetVertexBatch(gc, 0);
  im.immCarryCount = carried;

  float* base = im.immVertexBase;
  const uint32_t stride = im.immStride;
  const bool edges = im.immPresentMask & kEdgeBit;
  for (uint32_t i = 0; i < carried; ++i) {
    if (from[i] == i) continue;
    memmove(base + size_t(i) * stride, base + size_t(from[i]) * stride, stride * 4);
    if (edges) im.immEdgeFlags[i] = im.immEdgeFlags[from[i]];
  }

  im.immDrawMode = im.immPrimMode;
  im.immPrimStart = base;
  im.immWritePtr = base + size_t(carried) * stride;
  for (uint32_t bits = im.immPresentMask & ~kEdgeBit; bits; bits &= bits - 1) {
    ImmAttribSlot& s = im.immSlots[std::countr_zero(bits)];
    s.count = carried;
    s.firstSlot = base + s.offset;
    s.lastSlot = s.firstSlot + (ptrdiff_t(carried) - 1) * ptrdiff_t(stride);
  }
  if (edges) im.immEdgeFlagCount = carried;
  im.immFormatCodes = codes;
  if (!im.immLayoutFixed) im.immBatchFormat = im.immLayoutBits;
}

void __glImmRelayout1(GLContext* gc) {
  GLImmediateState& im = gc->imm;
  ++im.vcBatchEpoch;  // a recorded stream no longer matches the layout
  __glComputeVertexAttribMask(gc);
  if (im.immSlots[kGLAttribPosition].count != 0) __glFlushImmediateVertices(gc);

  // The pending values are taken aside first: their new places may overlap
  // their old ones.
  const uint32_t pending = pendingAttribs(im) & ~(kPositionBit | kEdgeBit);
  float values[kGLAttribCount][4];
  for (uint32_t bits = pending; bits; bits &= bits - 1) {
    const uint32_t a = std::countr_zero(bits);
    const ImmAttribSlot& s = im.immSlots[a];
    if (s.lastSlot && s.size <= 4) __glImmCopyWords(values[a], s.lastSlot, s.size);
  }
  const bool pendingEdge = im.immPendingBits & __glImmBit(kImmBitEdgeFlag);
  const uint8_t edgeFlag = im.immEdgeFlags[im.immPrimFirst];

  __glUpdateCurrentFromVertex(gc);
  const uint32_t state = gc->beginEndState;
  __glResetVertexBatch(gc, 0);
  gc->beginEndState = state;
  im.immPrimStart = im.immWritePtr;

  if (im.immPendingBits == 0) {
    im.immBatchFormat = 0;
    return;
  }
  for (uint32_t bits = pending; bits; bits &= bits - 1) {
    const uint32_t a = std::countr_zero(bits);
    ImmAttribSlot& s = im.immSlots[a];
    s.firstSlot = s.lastSlot = im.immWritePtr;
    s.offset = uint32_t(im.immWritePtr - im.immPrimStart);
    __glImmCopyWords(im.immWritePtr, values[a], s.size);
    im.immWritePtr += s.size;
    for (uint64_t b = im.immPendingBits & __glImmAttribLayoutBits[a]; b; b &= b - 1)
      appendCode(im, std::countr_zero(b));
  }
  if (pendingEdge) im.immEdgeFlags[0] = edgeFlag;
  im.immBatchFormat = im.immPendingBits;
}

void __glImmRelayout2(GLContext* gc, uint32_t layoutBit) {
  GLImmediateState& im = gc->imm;
  ++im.vcBatchEpoch;  // a recorded stream no longer matches the layout
  const ImmLayoutBitInfo info = __glImmLayoutBitInfo[layoutBit];
  const uint32_t a = info.attribute;
  const uint32_t e = info.size;
  const uint32_t oldStride = im.immStride;
  const uint32_t newStride = oldStride + e;
  const uint32_t openCount = im.immSlots[kGLAttribPosition].count - im.immPrimFirst;
  const uint32_t pendingBefore = pendingAttribs(im);

  Saved sv;
  if (!saveAndReset(gc, newStride, sv)) {
    if (gc->errorCode == 0) gc->errorCode = GL_OUT_OF_MEMORY;
    return;
  }
  const uint32_t c = sv.vertices;
  float* start = im.immVertexStart;

  ImmAttribSlot& ns = im.immSlots[a];
  if (a != kGLAttribEdgeFlag) {
    ns.offset = oldStride;
    ns.size = e;
    ns.firstSlot = ns.lastSlot = start + oldStride;
  }
  im.immStride = newStride;
  im.immSlots[kGLAttribPosition].count = c;
  im.immWritePtr = start + oldStride + e;
  im.immPrimStart = start;
  im.immLayoutBits |= __glImmBit(layoutBit);
  im.immBatchFormat = im.immLayoutBits;
  im.immPresentMask |= __glAttribBit(a);
  appendCode(im, layoutBit);

  float fill[4] = {};
  if (a == kGLAttribEdgeFlag) {
    for (uint32_t i = 0; i < c; ++i) im.immEdgeFlags[i] = gc->state.polygon.edgeFlag;
  } else if (const float* cur = __glCurrentAttrib(gc, a)) {
    if (layoutBit == kImmBitColorPacked) {
      const uint32_t packed = __glImmPackColor(cur);
      memcpy(fill, &packed, 4);
    } else {
      memcpy(fill, cur, e * 4);
    }
  }
  for (uint32_t i = 0; i < c; ++i) {
    float* dst = start + size_t(i) * newStride;
    memcpy(dst, savedVertex(sv, i), oldStride * 4);
    memcpy(dst + oldStride, fill, e * 4);
  }

  for (uint32_t bits = im.immPresentMask & ~kEdgeBit; bits; bits &= bits - 1) {
    ImmAttribSlot& s = im.immSlots[std::countr_zero(bits)];
    s.firstSlot = start + s.offset;
    s.lastSlot = s.firstSlot + (ptrdiff_t(c) - 1) * ptrdiff_t(newStride);
    s.count = c;
  }
  const float* building = savedBuilding(sv, openCount);
  for (uint32_t bits = pendingBefore & ~(kPositionBit | kEdgeBit); bits; bits &= bits - 1) {
    ImmAttribSlot& s = im.immSlots[std::countr_zero(bits)];
    s.lastSlot += newStride;
    __glImmCopyWords(s.lastSlot, building + s.offset, s.size);
  }
  if (pendingBefore & kEdgeBit) im.immEdgeFlags[c] = sv.pendingEdge;
  gc->imports.free(nullptr, sv.block);
}

void __glImmRelayout3(GLContext* gc) {
  GLImmediateState& im = gc->imm;
  ++im.vcBatchEpoch;  // a recorded stream no longer matches the layout
  const uint32_t active = (im.immActiveMask | kPositionBit) & kImmLayoutAttribs;
  uint32_t fullStride = 0;
  for (uint32_t bits = active & ~kEdgeBit; bits; bits &= bits - 1)
    fullStride += __glImmFullSize[std::countr_zero(bits)];
  const uint32_t openCount = im.immSlots[kGLAttribPosition].count - im.immPrimFirst;
  const uint32_t pendingBefore = pendingAttribs(im);
  const uint64_t oldBits = im.immBatchFormat;

  // The old layout: offset, size and whether the colour is packed.
  ImmAttribSlot old[kGLAttribCount];
  memcpy(old, im.immSlots, sizeof old);

  Saved sv;
  if (!saveAndReset(gc, fullStride, sv)) {
    if (gc->errorCode == 0) gc->errorCode = GL_OUT_OF_MEMORY;
    return;
  }
  const uint32_t oldPresent = im.immPresentMask;
  const uint32_t c = sv.vertices;
  float* start = im.immVertexStart;
  im.immPrimStart = start;

  for (uint32_t bits = active & ~kEdgeBit; bits; bits &= bits - 1) {
    const uint32_t a = std::countr_zero(bits);
    ImmAttribSlot& s = im.immSlots[a];
    s.count = 0;
    s.firstSlot = s.lastSlot = im.immWritePtr;
    s.offset = uint32_t(im.immWritePtr - start);
    s.size = __glImmFullSize[a];
    im.immWritePtr += s.size;
    appendCode(im, __glImmFullFormatBit[a]);
  }
  im.immStride = fullStride;

  auto convert = [&](uint32_t a, const float* src, float* dst) {
    const ImmAttribSlot& o = old[a];
    const uint32_t full = __glImmFullSize[a];
    if (a == kGLAttribColor && o.size == 1 && (oldBits & __glImmBit(kImmBitColorPacked))) {
      uint32_t packed;
      memcpy(&packed, src + o.offset, 4);
      for (int i = 0; i < 4; ++i) dst[i] = __glUByteToFloat[(packed >> (8 * i)) & 0xFF];
      return;
    }
    if (full == 4) {
      dst[0] = dst[1] = dst[2] = 0.0f;
      dst[3] = 1.0f;
    }
    memcpy(dst, src + o.offset, (o.size < full ? o.size : full) * 4);
  };

  for (uint32_t bits = oldPresent & active & ~kEdgeBit; bits; bits &= bits - 1) {
    const uint32_t a = std::countr_zero(bits);
    ImmAttribSlot& s = im.immSlots[a];
    for (uint32_t i = 0; i < c; ++i)
      convert(a, savedVertex(sv, i), s.firstSlot + size_t(i) * fullStride);
    s.count = c;
    s.lastSlot = s.firstSlot + (ptrdiff_t(c) - 1) * ptrdiff_t(fullStride);
  }
  im.immSlots[kGLAttribPosition].count = c;
  if (oldPresent & kEdgeBit) im.immEdgeFlagCount = c;

  uint64_t pendingBits = 0;
  const float* building = savedBuilding(sv, openCount);
  for (uint32_t bits = pendingBefore; bits; bits &= bits - 1) {
    const uint32_t a = std::countr_zero(bits);
    if (a != kGLAttribWeight) pendingBits |= __glImmBit(__glImmFullFormatBit[a]);
    if (a == kGLAttribPosition || a == kGLAttribEdgeFlag || !(active & __glAttribBit(a))) continue;
    ImmAttribSlot& s = im.immSlots[a];
    s.lastSlot = s.firstSlot + size_t(c) * fullStride;
    convert(a, building, s.lastSlot);
    ++s.count;
  }
  if (pendingBefore & kEdgeBit) {
    im.immEdgeFlags[c] = sv.pendingEdge;
    im.immEdgeFlagCount = c + 1;
  }
  im.immPendingBits = pendingBits;

  // Completing the earlier vertices runs against the fixed layout's masks.
  im.immLayoutFixed = 1;
  __glImmFillMissingAttribs(gc);
  gc->imports.free(nullptr, sv.block);

  im.immBatchFormat = 0;
  uint64_t layout = 0;
  for (uint32_t bits = active; bits; bits &= bits - 1)
    layout |= __glImmBit(__glImmFullFormatBit[std::countr_zero(bits)]);
  im.immLayoutBits = layout;
}

void __glImmFinishLoop(GLContext* gc) {
  GLImmediateState& im = gc->imm;
  if (!im.immLoopContinued || im.immPrimMode != GL_LINE_LOOP) return;
  // Close the loop on its first vertex, kept as vertex 0 of the batch.
  ImmAttribSlot& pos = im.immSlots[kGLAttribPosition];
  const uint32_t n = pos.count;
  if (n < 2 || n >= kImmMaxVertices) return;
  float* base = im.immVertexStart;
  memcpy(base + size_t(n) * im.immStride, base, im.immStride * 4);
  pos.count = n + 1;
  im.immBatchMode = GL_LINE_STRIP;
  im.immDrawSkip = 1;
}

void __glImmWrapSplit(GLContext* gc) {
  GLImmediateState& im = gc->imm;
  const uint64_t codes = im.immFormatCodes;
  if (!im.immLayoutFixed) im.immLayoutBits = im.immBatchFormat;
  __glComputeVertexAttribMask(gc);
  // The batch goes to the split draw as a part; nothing is carried.
  __glSplitMaterialBatch(gc, false);
  __glResetVertexBatch(gc, 0);
  gc->materialSplit.immSplitStart = 0;
  float* base = im.immVertexBase;
  im.immPrimStart = im.immWritePtr = base;
  for (uint32_t bits = im.immPresentMask & ~kEdgeBit; bits; bits &= bits - 1) {
    ImmAttribSlot& s = im.immSlots[std::countr_zero(bits)];
    s.count = 0;
    s.firstSlot = base + s.offset;
    s.lastSlot = s.firstSlot - ptrdiff_t(im.immStride);  // the next vertex is vertex 0
  }
  im.immFormatCodes = codes;
  if (!im.immLayoutFixed) im.immBatchFormat = im.immLayoutBits;
}

// Lose-current inside glBegin/glEnd. The buffer belongs to the thread slot
// and another context may fill it before this one is current again, so the
// open primitive cannot stay in it. Nothing the application gave is lost:
// when the batch holds more than three vertices, those that complete
// primitives are drawn now, as a wrap draws a full buffer (commands issued
// before a context switch are carried out); the vertices the open primitive
// still needs (at most three) and the values already given for the vertex
// being built are kept in the context, with the layout, and put back at the
// next make-current, so the primitive goes on as if nothing had happened.
void __glImmSuspendPrimitive(GLContext* gc) {
  GLImmediateState& im = gc->imm;
  ImmSuspendedPrimitive& sp = im.immSuspended;
  sp.held = 0;
  if (gc->beginEndState != kGLInsideBeginEnd || !im.immVertexBase || !im.immPrimStart) return;
  ImmAttribSlot& pos = im.immSlots[kGLAttribPosition];
  const uint64_t positions = __glImmBit(kImmBitPosition2) | __glImmBit(kImmBitPosition3) |
                             __glImmBit(kImmBitPosition4);
  const bool firstOpen = !im.immLayoutFixed && pos.count == im.immPrimFirst &&
                         !(im.immBatchFormat & positions);

  // Up to three vertices stay as they are; more are drawn as far as the
  // primitive allows, and the wrap leaves at most three.
  if (pos.count > 3) {
    const uint32_t n = pos.count;
    const uint32_t stride = im.immStride;
    const uint32_t pending = pendingAttribs(im);
    const uint8_t pendingEdge = im.immEdgeFlags[n];
    // The vertex being built follows the last one; the wrap only moves
    // vertices to lower places, so it stays where it is.
    const float* building = im.immPrimStart + size_t(n - im.immPrimFirst) * stride;
    __glImmWrapPrimitive(gc);
    const uint32_t carried = pos.count;
    float* record = im.immVertexStart + size_t(carried) * stride;
    if (record != building) memmove(record, building, size_t(stride) * 4);
    for (uint32_t bits = pending & ~(kPositionBit | kEdgeBit); bits; bits &= bits - 1) {
      ImmAttribSlot& s = im.immSlots[std::countr_zero(bits)];
      s.lastSlot = s.firstSlot + size_t(carried) * stride;
      if (im.immLayoutFixed) s.count = carried + 1;
    }
    if (pending & kEdgeBit) {
      im.immEdgeFlags[carried] = pendingEdge;
      if (im.immLayoutFixed) im.immEdgeFlagCount = carried + 1;
    }
  }

  const float* start = im.immVertexStart;
  const size_t words = firstOpen ? size_t(im.immWritePtr - start)
                                 : size_t(pos.count + 1) * im.immStride;
  if (words > sizeof sp.data / sizeof sp.data[0] || pos.count >= 4) return;  // cannot happen
  memcpy(sp.data, start, words * 4);
  sp.words = uint32_t(words);
  sp.vertexCount = pos.count;
  sp.edgeFlagCount = im.immEdgeFlagCount;
  sp.primFirst = im.immPrimFirst;
  sp.batchFormat = im.immBatchFormat;
  sp.formatCodes = im.immFormatCodes;
  sp.primStart = im.immPrimStart - start;
  sp.writePtr = im.immWritePtr - start;
  for (uint32_t a = 0; a < kGLAttribCount; ++a) {
    const ImmAttribSlot& s = im.immSlots[a];
    sp.slotSet[a] = s.firstSlot != nullptr && s.lastSlot != nullptr;
    sp.firstSlot[a] = sp.slotSet[a] ? s.firstSlot - start : 0;
    sp.lastSlot[a] = sp.slotSet[a] ? s.lastSlot - start : 0;
  }
  memcpy(sp.edgeFlags, im.immEdgeFlags, pos.count + 1);
  sp.held = 1;
}

void __glImmResumePrimitive(GLContext* gc) {
  GLImmediateState& im = gc->imm;
  ImmSuspendedPrimitive& sp = im.immSuspended;
  const bool held = sp.held;
  sp.held = 0;
  if (gc->beginEndState != kGLInsideBeginEnd) return;
  if (!im.immVertexBase || !im.immEdgeFlags || !im.immIndexBase) {
    // No buffer to go on in (the attachment recorded GL_OUT_OF_MEMORY): the
    // primitive is abandoned and the context is outside glBegin/glEnd.
    if (splitOpen(gc)) __glAbandonSplitMaterialBatch(gc);
    im.immSlots[kGLAttribPosition].count = 0;
    __glImmCloseBatch(gc);
    return;
  }
  float* base = im.immVertexBase;
  im.immVertexStart = base;
  if (!held) {
    // Nothing was kept: the primitive starts again with an empty layout.
    im.immPrimStart = im.immWritePtr = base;
    im.immBatchFormat = 0;
    im.immPendingBits = 0;
    im.immLayoutFixed = 0;
    im.immLoopContinued = 0;
    gc->materialSplit.immSplitStart = 0;
    return;
  }
  memcpy(base, sp.data, size_t(sp.words) * 4);
  memcpy(im.immEdgeFlags, sp.edgeFlags, sp.vertexCount + 1);
  im.immSlots[kGLAttribPosition].count = sp.vertexCount;
  im.immEdgeFlagCount = sp.edgeFlagCount;
  im.immPrimFirst = sp.primFirst;
  im.immBatchFormat = sp.batchFormat;
  im.immFormatCodes = sp.formatCodes;
  im.immPrimStart = base + sp.primStart;
  im.immWritePtr = base + sp.writePtr;
  for (uint32_t a = 0; a < kGLAttribCount; ++a) {
    ImmAttribSlot& s = im.immSlots[a];
    s.firstSlot = sp.slotSet[a] ? base + sp.firstSlot[a] : nullptr;
    s.lastSlot = sp.slotSet[a] ? base + sp.lastSlot[a] : nullptr;
  }
  if (gc->materialSplit.immSplitStart > sp.vertexCount)
    gc->materialSplit.immSplitStart = sp.vertexCount;
}
