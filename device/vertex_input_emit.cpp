// The vertex-input and stream-output groups of the state emission: vertex
// elements (register block 12), vertex-buffer slots, the index buffer
// (block 2), and the stream-out mode, declaration, buffers and control
// register (block 15). Every mask is walked from its lowest set bit up.
#include "device/vertex_input_emit.h"
#include "device/bit_walk.h"

#include <algorithm>
#include <bit>

#include "device/emit.h"
#include "device/emit_group_work.h"
#include "device/emit_groups.h"
#include "device/emit_packets.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "hwlayer/resource.h"

namespace {

constexpr uint32_t kVertexBlock = 12;
constexpr uint32_t kIndexBlock = 2;
constexpr uint32_t kStreamOutBlock = 15;
constexpr uint32_t kElementsEmitted = 16;  // only elements 0-15 reach the hardware
constexpr uint32_t kSlotValid = 0x80000000u;
constexpr uint32_t kStrideMask = 0xFFF;
constexpr uint32_t kVertexBufferType = 3;
constexpr uint32_t kIndexBufferType = 4;
constexpr uint32_t kStreamOutBufferType = 35;

// Declaration packet words.
constexpr uint32_t kDeclControl = 1;
constexpr uint32_t kDeclRegisterCount = 7;
constexpr uint32_t kDeclStrides = 10;
constexpr uint32_t kDeclRegisterMask = 15;
constexpr uint32_t kDeclRouting = 20;
constexpr uint32_t kLow20 = 0xFFFFFu;

// The words each part writes at most, for the emission's staging bound.
constexpr uint32_t kElementDwords = kElementsEmitted * (3 + 2) + 2 * 3;
constexpr uint32_t kSlotDwords = kHwVertexSlots * (7 + 2 + 3);
constexpr uint32_t kIndexDwords = 4 + 2;
constexpr uint32_t kStreamOutDwords =
    kHwStreamOutModeWords + kHwStreamOutDeclarationWords + kHwStreamOutSlots * 6 + 3;
static_assert(kElementDwords + kSlotDwords + kIndexDwords == kEmitVertexInputDwords);
static_assert(kStreamOutDwords == kEmitStreamOutGroupDwords);


// The allocation behind a buffer and its GPU address; none for a buffer
// without storage.
struct BufferAddress {
  __SvcAllocation* allocation;
  uint32_t gpu;
};
BufferAddress addressOf(const HwBuffer* b) {
  const CilResource* r = __glQ7ExcBufferResource(b);
  if (!r || !r->allocations || !r->allocationCount) return {nullptr, 0};
  return {r->allocations[0].allocation, r->allocations[0].gpuAddress};
}

CommandManager* cmOf(HwContext* hwc) { return hwc->head.commandManager; }

// Routing halfword h of the declaration (words kDeclRouting on, two per word).
void setRouting(uint32_t* words, uint32_t h, uint16_t value) {
  uint32_t& w = words[kDeclRouting + h / 2];
  const uint32_t shift = (h & 1) * 16;
  w = (w & ~(0xFFFFu << shift)) | uint32_t(value) << shift;
}

// Bytes per vertex of a separate-mode entry's buffer by its component mask:
// only runs of components starting anywhere count; masks with gaps leave
// the stride word as it was (0).
constexpr uint8_t kMaskBytes[16] = {0, 4, 4, 8, 4, 0, 8, 12, 4, 0, 0, 0, 8, 0, 12, 16};

void rebuildDeclaration(HwStreamOutState& so) {
  uint32_t* w = so.declaration;
  w[kDeclControl] = (w[kDeclControl] | 1u << 20) & ~(7u << 21);
  w[kDeclRegisterMask] = 0;
  std::fill(w + kDeclRouting, w + kHwStreamOutDeclarationWords, 0u);
  uint32_t counters[kHwStreamOutSlots] = {};
  uint32_t strides[kHwStreamOutSlots] = {};  // separate mode: bytes per vertex of each buffer
  const HwStreamOutLayout* layout = so.layout ? so.layout : &so.internal;
  const uint32_t entries = layout->entries ? layout->entryCount : 0;
  for (uint32_t n = 0; n < entries; ++n) {
    const HwStreamOutEntry& e = layout->entries[n];
    if (e.buffer >= kHwStreamOutSlots) continue;
    const uint32_t mask = e.mask & 0xFu;
    if (layout->interleaved) {
      w[kDeclStrides] = (w[kDeclStrides] & ~kLow20) | (layout->stride & kLow20);
    } else if (kMaskBytes[mask]) {
      // A varying of several registers writes them all into its buffer: the
      // buffer's stride is the sum of its entries, not the last one's.
      strides[e.buffer] += kMaskBytes[mask];
      uint32_t& s = w[kDeclStrides + e.buffer];
      s = (s & ~kLow20) | (strides[e.buffer] & kLow20);
    }
    w[kDeclControl] |= 1u << (24 + e.buffer);
    uint32_t& counter = counters[e.buffer];
    if (e.reg < 0 || e.reg >= int32_t(kHwStreamOutRegisters)) {
      if (e.reg < 0) counter += uint32_t(std::popcount(mask));
      continue;
    }
    const uint32_t r = uint32_t(e.reg);
    for (uint32_t j = 0; j < 4; ++j) {
      if (!(mask >> j & 1)) continue;
      setRouting(w, 4 * r + j, uint16_t(1u << 9 | e.buffer << 7 | (counter & 0x7F)));
      ++counter;
      w[kDeclRegisterMask] |= 1u << r;
    }
  }
  const uint32_t used = w[kDeclRegisterMask];
  const uint32_t highest = used ? 31u - uint32_t(std::countl_zero(used)) : 0;
  w[kDeclRegisterCount] = (w[kDeclRegisterCount] & ~(0xFu << 9)) | (highest / 4 + 1) << 9;
}

}  // namespace

// ---- vertex input ----------------------------------------------------------------------

void __glQ7ExcEmitVertexElements(GLContext*, HwContext* hwc, EmitDirtyState* dirty) {
  uint32_t*& cursor = hwc->emit.cursor;
  uint32_t written = 0, instanced = 0;
  forEachBit(dirty->vertexElementMask & ((1u << kElementsEmitted) - 1), [&](uint32_t d) {
    const HwVertexElement& e = hwc->vertexInput.elements[d];
    const uint32_t words[2] = {(e.words[0] & 0x1F) | ((e.words[0] >> 16) & 0x3F) << 8,
                               e.words[1]};
    __glQ7ExcWriteRegs(cursor, kVertexBlock, 128 + 2 * d, words, 2);
    const uint32_t divisor = e.words[2];
    __glQ7ExcWriteReg(cursor, kVertexBlock, 192 + d, divisor);
    written |= 1u << d;
    if (divisor) instanced |= 1u << d;
  });
  if (!written) return;
  __glQ7ExcWriteMaskedReg(cursor, kVertexBlock, 224, instanced, written);
  __glQ7ExcWriteMaskedReg(cursor, kVertexBlock, 225, 0, written);
}

void __glQ7ExcEmitVertexBufferAddresses(GLContext*, HwContext* hwc, EmitDirtyState* dirty) {
  uint32_t*& cursor = hwc->emit.cursor;
  forEachBit(dirty->vertexBufferMask, [&](uint32_t b) {
    HwBuffer* buffer = hwc->vertexInput.slots[b].buffer;
    const BufferAddress a = addressOf(buffer);
    if (buffer) buffer->rebind = 0;  // its address is sent now
    if (a.allocation) buffer->contentsChanged = 0;
    *cursor++ = __glQ7ExcRegHeader(kVertexBlock, 4 * b);
    __glQ7ExcWriteAddress(cursor, cmOf(hwc), a.allocation, a.gpu, kEmitRead, kVertexBufferType, b,
                          0);
    __glQ7ExcWriteReg(cursor, kVertexBlock, 4 * b + 2, a.allocation ? buffer->size - 1 : 0);
    __glQ7ExcWriteMaskedReg(cursor, kVertexBlock, 4 * b + 3, a.allocation ? kSlotValid : 0,
                            kSlotValid);
  });
}

void __glQ7ExcEmitVertexBufferOffsets(GLContext*, HwContext* hwc, EmitDirtyState* dirty) {
  forEachBit(dirty->vertexOffsetMask, [&](uint32_t b) {
    __glQ7ExcWriteReg(hwc->emit.cursor, kVertexBlock, 4 * b + 1, hwc->vertexInput.slots[b].offset);
  });
}

void __glQ7ExcEmitVertexBufferStrides(GLContext*, HwContext* hwc, EmitDirtyState* dirty) {
  forEachBit(dirty->vertexStrideMask, [&](uint32_t b) {
    __glQ7ExcWriteMaskedReg(hwc->emit.cursor, kVertexBlock, 4 * b + 3,
                            hwc->vertexInput.slots[b].stride & kStrideMask, kStrideMask);
  });
}

void __glQ7ExcEmitIndexBuffer(GLContext*, HwContext* hwc, EmitDirtyState*) {
  uint32_t*& cursor = hwc->emit.cursor;
  const HwBuffer* buffer = hwc->vertexInput.index.buffer;
  const BufferAddress a = addressOf(buffer);
  *cursor++ = __glQ7ExcRegHeader(kIndexBlock, 1);
  __glQ7ExcWriteAddress(cursor, cmOf(hwc), a.allocation, a.gpu & ~0x1Fu, kEmitRead,
                        kIndexBufferType, 0, 0);
  __glQ7ExcWriteReg(cursor, kIndexBlock, 6, a.allocation ? buffer->size : 0);
}

// Whether the last validation made a geometry shader current.
bool __glQ7ExcGeometryShaderBound(const HwContext* hwc) {
  const HwShaderValidationState& s = hwc->shaderValidation;
  return s.geometryActive && s.geometryShader;
}

// The bound index buffer's size in bytes; 0 without one.
uint32_t __glQ7ExcIndexBufferSize(const HwContext* hwc) {
  const HwBuffer* buffer = hwc->vertexInput.index.buffer;
  return buffer ? buffer->size : 0;
}

void __glQ7ExcEmitIndexOffset(GLContext*, HwContext* hwc, EmitDirtyState*) {
  __glQ7ExcWriteReg(hwc->emit.cursor, kIndexBlock, 2, hwc->vertexInput.index.offset);
}

namespace {

[[gnu::noinline]] void emitWholeVertexInput(GLContext* gc, HwContext* hwc) {
  EmitDirtyState& d = hwc->emit.dirty;
  __glQ7ExcEmitVertexElements(gc, hwc, &d);
  __glQ7ExcEmitVertexBufferAddresses(gc, hwc, &d);
  __glQ7ExcEmitVertexBufferOffsets(gc, hwc, &d);
  __glQ7ExcEmitVertexBufferStrides(gc, hwc, &d);
  if (d.vertexInputBits & 0x1) __glQ7ExcEmitIndexBuffer(gc, hwc, &d);
  if (d.vertexInputBits & 0x2) __glQ7ExcEmitIndexOffset(gc, hwc, &d);
  d.vertexInputBits = d.vertexElementMask = d.vertexBufferMask = 0;
  d.vertexOffsetMask = d.vertexStrideMask = 0;
}

// A draw from the streaming buffer mostly changes only the offsets: they
// go without the walk of the other words.
[[gnu::noinline]] void emitDirtyVertexInput(GLContext* gc, HwContext* hwc) {
  EmitDirtyState& d = hwc->emit.dirty;
  if (d.vertexInputBits | d.vertexElementMask | d.vertexBufferMask | d.vertexStrideMask)
    return emitWholeVertexInput(gc, hwc);
  __glQ7ExcEmitVertexBufferOffsets(gc, hwc, &d);
  d.vertexOffsetMask = 0;
}

}  // namespace

void __glQ7ExcEmitVertexInputGroup(GLContext* gc, HwContext* hwc) {
  // Most draws change nothing of the vertex input: one test of its words.
  if (__glQ7ExcVertexInputGroupHasWork(hwc)) emitDirtyVertexInput(gc, hwc);
}

// ---- stream output ---------------------------------------------------------------------

void __glQ7ExcEmitStreamOutMode(GLContext*, HwContext* hwc, EmitDirtyState*) {
  const HwStreamOutState& so = hwc->streamOut;
  const uint32_t* block = so.modeBlocks[so.enable ? 1 : 0];
  // A block the hardware layer has not prepared (all zero) is no packet.
  if (block[0]) __glQ7ExcCopyWords(hwc->emit.cursor, block, kHwStreamOutModeWords);
}

void __glQ7ExcEmitStreamOutBuffers(GLContext*, HwContext* hwc, EmitDirtyState* dirty) {
  HwStreamOutState& so = hwc->streamOut;
  uint32_t*& cursor = hwc->emit.cursor;
  const uint32_t bits = dirty->streamOutBits;
  const HwStreamOutLayout* layout = so.layout ? so.layout : &so.internal;

  if ((bits & kHwStreamOutDirtyLayout) && so.enable) {
    rebuildDeclaration(so);
    __glQ7ExcCopyWords(cursor, so.declaration,
                       std::min(so.declarationCount, kHwStreamOutDeclarationWords));
  }
  if (bits & kHwStreamOutDirtySlots) {
    // One buffer interleaved; separate, one per output entry, never more
    // than the slots there are.
    const uint32_t entries = layout->entries ? layout->entryCount : 0;
    const uint32_t n = layout->interleaved ? 1 : std::min(entries, kHwStreamOutSlots);
    for (uint32_t i = 1; i <= n; ++i) {
      const HwStreamOutSlot& slot = so.slots[i - 1];
      const BufferAddress a = addressOf(slot.buffer);
      *cursor++ = __glQ7ExcRegHeader(kStreamOutBlock, i);
      __glQ7ExcWriteAddress(cursor, cmOf(hwc), a.allocation, a.gpu, kEmitWrite,
                            kStreamOutBufferType, i - 1, 0);
      __glQ7ExcWriteReg(cursor, kStreamOutBlock, 4 + i,
                        a.allocation ? slot.offset + slot.size - 1 : 0);
      __glQ7ExcWriteReg(cursor, kStreamOutBlock, 8 + i, a.allocation ? slot.offset : 0);
    }
  }
  if (bits & kHwStreamOutDirtyControl) {
    const uint32_t value = 0xFC + (so.control[kHwStreamOutBuffersOn] ? 0 : 2) +
                           (so.control[kHwStreamOutCountingOn] ? 0 : 1);
    __glQ7ExcWriteMaskedReg(cursor, kStreamOutBlock, 23, value, 3);
  }
}

void __glQ7ExcEmitStreamOutGroup(GLContext* gc, HwContext* hwc) {
  if (!__glQ7ExcStreamOutGroupHasWork(hwc)) return;
  EmitDirtyState& d = hwc->emit.dirty;
  d.streamOutBits |= hwc->streamOut.dirty;
  if (d.streamOutBits & kHwStreamOutDirtyLayout) __glQ7ExcEmitStreamOutMode(gc, hwc, &d);
  if (d.streamOutBits & 0x7) __glQ7ExcEmitStreamOutBuffers(gc, hwc, &d);
  d.streamOutBits = 0;
  hwc->streamOut.dirty = 0;
}
