// Transform feedback on the hardware: the stream-out layout of the current
// program's captured varyings, the buffer slots from the binding points,
// begin and end, pause and resume around the driver's own draws, and the
// statistics-query hooks that keep the unit running without buffers.
#include "device/stream_out.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

#include "device/hooks.h"
#include "device/hw_program.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/stage_registers.h"
#include "context_access.h"

namespace {

// Resolve access of a buffer that a program writes.
constexpr uint32_t kResolveProgramWrite = kCilResolveWrite | 1;
// The emission's keyBits byte 1 bit 2: the linkage is rebuilt.
constexpr uint32_t kKeyLinkage = 1u << 10;

using hwdev::hwOf;

void markDirty(HwContext* hwc, uint8_t bits) {
  hwc->streamOut.dirty |= bits;
  hwc->emit.dirty.streamOutBits |= bits;
}

HwStreamOutLayout* layoutInUse(HwStreamOutState& so) {
  return so.layout ? so.layout : &so.internal;
}

const GLProgramObject* programOf(const GLContext* gc) { return gc->state.shading.currentProgram; }

// The varyings the program's last link captures (a list given since then
// waits for the next link).
uint32_t capturedVaryings(const GLProgramObject* p) {
  return p && p->feedbackTables ? p->feedbackLinkedCount : 0;
}

bool separateMode(const GLProgramObject* p) {
  return p && p->feedbackBufferMode == GL_SEPARATE_ATTRIBS;
}

// Slots the application's feedback writes: one interleaved, one per
// captured varying (at most the four that exist) separate.
uint32_t slotsInUse(const GLContext* gc) {
  const GLProgramObject* p = programOf(gc);
  if (!separateMode(p)) return 1;
  return std::min(capturedVaryings(p), kHwStreamOutSlots);
}

// Slot i of the unit leaves (or takes) the fence record's stream-output bit.
void markSlot(CilResourceFences* fences, uint32_t i, bool bound) {
  cilUpdateBindingBits(fences, &CilBindingMasks::streamOut, 1u << i, bound ? 1u << i : 0);
}

void clearSlots(HwContext* hwc, uint32_t n) {
  HwStreamOutState& so = hwc->streamOut;
  HwHazardBindings& bound = hwc->hazards.bound;
  for (uint32_t i = 0; i < n && i < kHwStreamOutSlots; ++i) {
    so.slots[i] = HwStreamOutSlot{};
    so.boundMask &= ~(1u << i);
    markSlot(bound.streamOut[i], i, false);
    bound.streamOut[i] = nullptr;
  }
  if (!so.boundMask) bound.streamOutCount = 0;
}

// Binding i into slot i: an offset outside the buffer gives an empty slot, a
// whole-buffer or overlong range what is left, rounded down to even.
void fillSlots(GLContext* gc, HwContext* hwc) {
  HwStreamOutState& so = hwc->streamOut;
  const uint32_t n = slotsInUse(gc);
  for (uint32_t i = 0; i < kHwStreamOutSlots; ++i) {
    HwStreamOutSlot& slot = so.slots[i];
    slot = HwStreamOutSlot{};
    constexpr uint32_t kFeedbackPoint = 6;
    if (i >= n || i >= gc->objects.bufferIndexedCount[kFeedbackPoint] ||
        !gc->objects.bufferIndexed[kFeedbackPoint])
      continue;
    const GLIndexedBufferBinding& b = gc->objects.bufferIndexed[kFeedbackPoint][i];
    HwBuffer* buffer = b.buffer ? b.buffer->hw : nullptr;
    if (!buffer) continue;
    const int64_t s = buffer->size, o = b.offset, size = b.size;
    if (o < 0 || o > s) continue;
    const uint32_t bytes = size < 0 || o + size > s ? uint32_t(s - o) & ~1u : uint32_t(size);
    // Nothing left to write gives an empty slot: the unit's end address
    // (start + size - 1) would otherwise lie before its start.
    if (!bytes) continue;
    slot = HwStreamOutSlot{buffer, 0, uint32_t(o), bytes};
  }
}

// Makes the slots' resources ready for the unit's writes and hands their
// fence records to the draw hazards.
void prepareBuffers(GLContext* gc, HwContext* hwc) {
  HwStreamOutState& so = hwc->streamOut;
  HwHazardBindings& bound = hwc->hazards.bound;
  const uint32_t n = slotsInUse(gc);
  for (uint32_t i = 0; i < kHwStreamOutSlots; ++i) {
    const uint32_t bit = 1u << i;
    so.boundMask &= ~bit;
    markSlot(bound.streamOut[i], i, false);
    bound.streamOut[i] = nullptr;
    CilResource* r = i < n ? __glQ7ExcBufferResource(so.slots[i].buffer) : nullptr;
    if (!r) continue;
    cilResolveSurface(&hwc->head.device, r, kResolveProgramWrite, nullptr);
    bound.streamOut[i] = r->bindingBlock;
    markSlot(r->bindingBlock, i, true);
    so.boundMask |= bit;
  }
  bound.streamOutCount = so.boundMask ? n : 0;
}

// The unit off or on for the statistics queries alone: interleaved, no buffer.
void setQueryOnly(HwContext* hwc, uint8_t enable) {
  HwStreamOutState& so = hwc->streamOut;
  so.enable = enable;
  markDirty(hwc, kHwStreamOutDirtyLayout);
  layoutInUse(so)->interleaved = 1;
  clearSlots(hwc, 1);
  markDirty(hwc, kHwStreamOutDirtySlots);
}

}  // namespace

uint32_t __glQ7ExcBuildStreamOutLayout(GLContext* gc, HwContext* hwc, uint32_t resetByte3) {
  HwStreamOutState& so = hwc->streamOut;
  const GLProgramObject* p = programOf(gc);
  const bool separate = separateMode(p);
  const uint32_t varyings = capturedVaryings(p);
  if (separate && varyings > kHwStreamOutSlots) return 0;

  HwShader* geometry = p ? __glQ7ExcProgramShader(p->hwProgram, kGLStageGeometry) : nullptr;
  HwShader* source = geometry ? geometry : p ? __glQ7ExcProgramShader(p->hwProgram, kGLStageVertex) : nullptr;
  const ScCompiledShader* compiled =
      source && source->compileState ? source->compileState->currentVariant : nullptr;

  HwStreamOutEntry entries[kHwStreamOutEntries] = {};
  uint32_t n = 0, total = 0, stride = 0;
  for (uint32_t k = 0; compiled && k < varyings; ++k) {
    const GLFeedbackVarying& v = p->feedbackTables[k];
    if (uint64_t(v.firstRegister) + v.registerCount > kScOutputRegisters) return 0;
    uint32_t bytes = 0;
    for (uint32_t r = v.firstRegister; r < v.firstRegister + v.registerCount; ++r) {
      for (uint32_t j = 0; j < kScComponents; ++j)
        if ((compiled->outputSignature[r][j].flags & kScSignatureUsed) && (v.componentMask >> j & 1))
          bytes += 4;
      if (n == kHwStreamOutEntries) return 0;
      entries[n++] = {0, separate ? k : 0, int32_t(r), uint8_t(v.componentMask & 0xF)};
    }
    // Five bits hold a buffer's bytes per vertex: wider does not fit.
    if (separate && bytes > kHwStreamOutSeparateBytes) return 0;
    if (separate) stride |= bytes << (5 * k);
    total += bytes;
  }

  std::copy(entries, entries + n, so.feedbackEntries);
  so.feedback = HwStreamOutLayout{so.feedbackEntries, n, separate ? stride : total, {}, !separate};
  so.bufferCount = separate ? varyings : 1;
  so.layout = &so.feedback;
  markDirty(hwc, kHwStreamOutDirtyLayout);
  so.enable = 1;
  so.geometrySerial = geometry ? geometry->serial : 0;
  hwc->emit.dirty.keyBits |= kKeyLinkage;

  fillSlots(gc, hwc);
  so.control[kHwStreamOutBuffersOn] = so.control[kHwStreamOutCountingOn] = 1;
  markDirty(hwc, kHwStreamOutDirtySlots | kHwStreamOutDirtyControl);
  if (resetByte3) so.control[kHwStreamOutByte3] = 0;
  so.control[kHwStreamOutRunning] = 1;
  prepareBuffers(gc, hwc);
  return 1;
}

void __glQ7ExcEndStreamOut(GLContext* gc, HwContext* hwc) {
  HwStreamOutState& so = hwc->streamOut;
  clearSlots(hwc, slotsInUse(gc));
  so.control[kHwStreamOutCountingOn] = 0;
  so.control[kHwStreamOutRunning] = 0;
  so.enable = so.activeQueries > 0;
  so.internal.entryCount = 0;
  so.layout = &so.internal;
  markDirty(hwc, kHwStreamOutDirtyLayout | kHwStreamOutDirtySlots | kHwStreamOutDirtyControl);
}

void __glQ7ExcReleaseStreamOutBuffer(HwContext* hwc, const HwBuffer* buffer) {
  if (!hwc || !buffer) return;
  HwStreamOutState& so = hwc->streamOut;
  HwHazardBindings& bound = hwc->hazards.bound;
  const CilResource* r = __glQ7ExcBufferResource(buffer);
  for (uint32_t i = 0; i < kHwStreamOutSlots; ++i) {
    // A slot's hazard record is its buffer's: both go together (a storage
    // whose re-creation failed has no record left to clear bits in).
    const bool held = so.slots[i].buffer == buffer;
    const bool tracked = r && bound.streamOut[i] && bound.streamOut[i] == r->bindingBlock;
    if (!held && !tracked) continue;
    if (tracked) markSlot(bound.streamOut[i], i, false);
    bound.streamOut[i] = nullptr;
    so.slots[i] = HwStreamOutSlot{};
    so.boundMask &= ~(1u << i);
    markDirty(hwc, kHwStreamOutDirtySlots);
  }
  if (!so.boundMask) bound.streamOutCount = 0;
}

void __glQ7ExcBeginStreamOutQuery(GLContext*, HwContext* hwc) {
  HwStreamOutState& so = hwc->streamOut;
  ++so.activeQueries;
  if (!so.enable) setQueryOnly(hwc, 1);
}

void __glQ7ExcEndStreamOutQuery(GLContext* gc, HwContext* hwc) {
  HwStreamOutState& so = hwc->streamOut;
  if (!so.activeQueries) return;
  if (--so.activeQueries == 0 && !gc->draw.transformFeedbackActive) setQueryOnly(hwc, 0);
}

uint32_t __glQ7ExcBeginTransformFeedback(GLContext* gc) {
  HwContext* hwc = hwOf(gc);
  return hwc ? __glQ7ExcBuildStreamOutLayout(gc, hwc, 1) : 0;
}

uint32_t __glQ7ExcEndTransformFeedback(GLContext* gc) {
  HwContext* hwc = hwOf(gc);
  if (!hwc) return 0;
  __glQ7ExcEndStreamOut(gc, hwc);
  return 1;
}

uint32_t __glQ7ExcPauseStreamOut(GLContext* gc, uint32_t buffers, uint32_t counting) {
  HwContext* hwc = hwOf(gc);
  if (!hwc || !gc->draw.transformFeedbackActive || hwc->streamOut.paused) return 0;
  HwStreamOutState& so = hwc->streamOut;
  clearSlots(hwc, slotsInUse(gc));
  so.layout = &so.internal;
  markDirty(hwc, kHwStreamOutDirtySlots);
  if (buffers) {
    so.savedControl[kHwStreamOutBuffersOn] = so.control[kHwStreamOutBuffersOn];
    so.control[kHwStreamOutBuffersOn] = 0;
    markDirty(hwc, kHwStreamOutDirtySlots | kHwStreamOutDirtyControl);
  }
  if (counting) {
    so.savedControl[kHwStreamOutCountingOn] = so.control[kHwStreamOutCountingOn];
    so.control[kHwStreamOutCountingOn] = 0;
    markDirty(hwc, kHwStreamOutDirtyControl);
  }
  gc->draw.savedTransformFeedbackActive = gc->draw.transformFeedbackActive;
  gc->draw.transformFeedbackActive = 0;
  so.savedRunning = so.control[kHwStreamOutRunning];
  so.control[kHwStreamOutRunning] = 0;
  markDirty(hwc, kHwStreamOutDirtyLayout);
  so.paused = 1;
  return 1;
}

uint32_t __glQ7ExcResumeStreamOut(GLContext* gc, uint32_t buffers, uint32_t counting) {
  HwContext* hwc = hwOf(gc);
  if (!hwc || gc->draw.transformFeedbackActive || !hwc->streamOut.paused) return 0;
  HwStreamOutState& so = hwc->streamOut;
  fillSlots(gc, hwc);
  markDirty(hwc, kHwStreamOutDirtySlots);
  so.layout = &so.feedback;
  if (buffers) {
    so.control[kHwStreamOutBuffersOn] = so.savedControl[kHwStreamOutBuffersOn];
    markDirty(hwc, kHwStreamOutDirtySlots | kHwStreamOutDirtyControl);
  }
  if (counting) {
    so.control[kHwStreamOutCountingOn] = so.savedControl[kHwStreamOutCountingOn];
    markDirty(hwc, kHwStreamOutDirtyControl);
  }
  gc->draw.transformFeedbackActive = gc->draw.savedTransformFeedbackActive;
  so.control[kHwStreamOutRunning] = so.savedRunning;
  markDirty(hwc, kHwStreamOutDirtyLayout);
  so.paused = 0;
  prepareBuffers(gc, hwc);
  return 1;
}
