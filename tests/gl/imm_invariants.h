// The invariants of the immediate vertex buffer, checked after any call:
// the write position inside the allocation, every slot of the layout tiling
// the vertex with its pointers set and its next write inside the buffer, and
// the Begin/End bookkeeping (primitive start, fixed layout, split, dispatch)
// agreeing with the Begin/End state word.
//
//   EXPECT_EQ(immtest::immInvariantViolation(gc), "");
#pragma once

#include <bit>
#include <cstdint>
#include <string>

#include "api_gen/slot_numbers.h"
#include "gl/context.h"
#include "gl/immediate.h"
#include "gl/lighting.h"

namespace immtest {

// Empty when the immediate-mode state of gc keeps its invariants, else a
// description of the first one broken.
inline std::string immInvariantViolation(const GLContext* gc) {
  const GLImmediateState& im = gc->imm;
  const uint32_t edgeBit = __glAttribBit(kGLAttribEdgeFlag);
  const uint64_t positions = __glImmBit(kImmBitPosition2) | __glImmBit(kImmBitPosition3) |
                             __glImmBit(kImmBitPosition4);
  const bool inside = gc->beginEndState == kGLInsideBeginEnd;
  const GLMaterialSplitState& split = gc->materialSplit;
  const bool splitHook =
      gc->insideBlock.slots[kSlotEnd] == reinterpret_cast<GLEntryPoint>(&__glEndSplitMaterialBatch);

  if (gc->beginEndState > kGLVerticesPending) return "Begin/End state word out of range";
  if (!inside) {
    if (im.immPrimStart) return "primitive start set outside glBegin/glEnd";
    if (im.immLayoutFixed) return "fixed layout outside glBegin/glEnd";
    if (im.immPendingBits) return "pending bits outside glBegin/glEnd";
    if (split.immSplitDrawn || split.immSplitStart) return "material split open outside glBegin/glEnd";
    if (splitHook) return "split glEnd installed outside glBegin/glEnd";
  }

  if (!im.immVertexBase) {  // not current: nothing attached
    if (im.immVertexStart || im.immWritePtr || im.immPrimStart || im.immEdgeFlags)
      return "buffer pointers left behind a detached buffer";
    for (const ImmAttribSlot& s : im.immSlots)
      if (s.firstSlot || s.lastSlot) return "slot pointer left behind a detached buffer";
    return "";
  }
  if (!im.immEdgeFlags || !im.immIndexBase) return "vertex buffer attached without its companions";

  const float* base = im.immVertexBase;
  const float* end = base + kImmVertexBufferWords;
  const float* start = im.immVertexStart;
  if (start < base || start > end) return "vertex start outside the buffer";
  if (!im.immWritePtr || im.immWritePtr < start || im.immWritePtr > end)
    return "write position outside the buffer";
  const uint32_t n = im.immSlots[kGLAttribPosition].count;
  if (n >= kImmMaxVertices) return "vertex count at or past the edge-flag capacity";
  if (im.immEdgeFlagCount > kImmMaxVertices) return "edge-flag count past the edge-flag buffer";
  if (!inside) return "";

  if (gc->list.listMode == 0 && gc->currentExecBlock != gc->insideBlockHeader)
    return "inside glBegin/glEnd without the inside dispatch table";
  if (!im.immPrimStart || im.immPrimStart < start || im.immPrimStart > im.immWritePtr)
    return "primitive start outside the batch";
  if (im.immPrimFirst > n) return "primitive's first vertex past the vertex count";
  if (split.immSplitDrawn && !splitHook) return "material split open without its glEnd";
  if (split.immSplitStart > n) return "material split start past the vertex count";

  const bool fixed = im.immLayoutFixed != 0;
  const bool building = !fixed && !(im.immBatchFormat & positions);
  uint32_t layout = 0;
  if (fixed) {
    layout = (im.immActiveMask | __glAttribBit(kGLAttribPosition)) & kImmLayoutAttribs;
  } else {
    for (uint64_t bits = im.immBatchFormat; bits; bits &= bits - 1)
      layout |= __glAttribBit(__glImmLayoutBitInfo[std::countr_zero(bits)].attribute);
  }
  layout &= ~(edgeBit | __glAttribBit(kGLAttribWeight));
  if (fixed && im.immBatchFormat) return "batch format set in the fixed layout";

  // The words a vertex spans: the whole stride, or what the first vertex
  // has built so far.
  const size_t span = building ? size_t(im.immWritePtr - im.immPrimStart) : im.immStride;
  if (!building && (im.immStride == 0 || im.immStride > kImmMaxStrideWords))
    return "stride out of range";
  if (span > kImmMaxStrideWords) return "first vertex wider than the widest vertex";
  uint32_t covered[kImmMaxStrideWords] = {};
  size_t sum = 0;
  for (uint32_t a = 0; a < kGLAttribCount; ++a) {
    if (!(layout & __glAttribBit(a))) continue;
    const ImmAttribSlot& s = im.immSlots[a];
    // Built only for a report: the check runs after every call.
    auto name = [a] { return "attribute " + std::to_string(a) + ": "; };
    if (!s.firstSlot || !s.lastSlot) return name() + "slot pointer null while in the layout";
    if (s.size < 1 || s.size > 4) return name() + "size out of range";
    if (s.offset + s.size > span) return name() + "offset outside the vertex";
    if (s.firstSlot != im.immPrimStart + s.offset) return name() + "first slot not at its offset";
    for (uint32_t w = s.offset; w < s.offset + s.size; ++w)
      if (covered[w]++) return name() + "overlaps another attribute";
    sum += s.size;
    if (building) {
      if (s.lastSlot != s.firstSlot) return name() + "last slot moved in the first vertex";
      continue;
    }
    const ptrdiff_t step = s.lastSlot - s.firstSlot;
    if (step % ptrdiff_t(im.immStride) != 0) return name() + "last slot off the vertex grid";
    const ptrdiff_t vertex = step / ptrdiff_t(im.immStride);
    if (vertex < -1 || vertex > ptrdiff_t(n - im.immPrimFirst))
      return name() + "last slot outside the open primitive";
    if (fixed && s.count > n + 1) return name() + "count ahead of the vertex being built";
  }
  if (sum != span) return "attributes do not tile the vertex";
  // The vertex being built, and every write before the next wrap check,
  // stays inside the allocation.
  if (building) {
    if (im.immWritePtr + kImmMaxStrideWords > end) return "no room to finish the first vertex";
  } else {
    const size_t open = n - im.immPrimFirst;
    if (im.immPrimStart + (open + 1) * im.immStride > end)
      return "the vertex being built would pass the buffer's end";
  }
  return "";
}

}  // namespace immtest
