// The capture pass of the immediate-mode split draw: a stretch's vertices
// uploaded into the streaming buffer with their vertex elements, the capture
// layout of the vertex shader's outputs, and the capture buffer that grows
// from stretch to stretch while keeping what earlier stretches captured.
#include "device/immediate_capture.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "device/buffers.h"
#include "device/hooks.h"
#include "device/hw_shader.h"
#include "hwlayer/stage_registers.h"
#include "device/hwcontext.h"
#include "device/stream_out.h"
#include "device/vertex_fetch.h"
#include "device/vertex_formats.h"
#include "gl/context.h"
#include "gl/draw.h"
#include "gl/immediate.h"
#include "platform/os.h"
#include "shaderbackend/compiled_shader.h"

namespace {

// Rasteriser dirty bit of the first stretch of a primitive.
constexpr uint32_t kRasterImmediateBatch = 0x1000000;
// Attributes the fixed-function emulation can take as constants.
constexpr uint32_t kConstantAttribMask = 0xF1C;
constexpr uint32_t kCurrentValueBytes = 32 * 16;
// The first capture buffer holds this much whatever the stretch.
constexpr uint32_t kMinCaptureBytes = 0x3FFC00;
constexpr int32_t kCaptureUsageClass = 4;
constexpr uint32_t kTagCapture = osTag("DQ7C");

// The fixed-function inputs 0-15 feed their own elements and generic
// attribute 0 falls back to the position's.
int32_t elementOf(uint32_t attribute) {
  if (attribute < 16) return int32_t(attribute);
  return attribute == 16 ? 0 : -1;
}

uint32_t fourFloatFormat() {
  return vertexFormatCode(__glQ7ExcVertexFormatEntry(GL_FLOAT, 4, kVertexReadFloat));
}

const ScCompiledShader* vertexOutputs(HwContext* hwc) {
  const HwShader* vs = hwc->shaderValidation.vertexShader;
  return vs && vs->compileState ? vs->compileState->currentVariant : nullptr;
}

// The internal stream-out layout captures every written output register;
// the output map records where each attribute slot lies in the captured
// vertex. Returns the captured vertex's stride.
uint32_t buildCaptureLayout(HwContext* hwc) {
  HwStreamOutState& so = hwc->streamOut;
  HwImmediateCapture& cap = hwc->immediateCapture;
  for (HwCaptureOutput& out : cap.outputs) out = {};
  const ScCompiledShader* shader = vertexOutputs(hwc);
  uint32_t entries = 0, offset = 0;
  for (uint32_t r = 0; shader && r < kScOutputRegisters; ++r) {
    uint8_t mask = 0;
    for (uint32_t c = 0; c < kScComponents; ++c) {
      const ScSignatureEntry& e = shader->outputSignature[r][c];
      if (!(e.flags & kScSignatureUsed)) continue;
      mask |= uint8_t(1u << c);
      const int32_t slot = __glQ7ExcCaptureSlotOf(e.usage, e.usageIndex);
      if (slot >= 0) {
        HwCaptureOutput& out = cap.outputs[slot];
        if (!out.present) out.present = 1, out.offset = offset;
        out.size += 4;
      }
      offset += 4;
    }
    if (mask) so.internalEntries[entries++] = {0, 0, int32_t(r), mask};
  }
  for (HwCaptureOutput& out : cap.outputs)
    if (out.present)
      out.format = vertexFormatCode(__glQ7ExcVertexFormatEntry(
          GL_FLOAT, std::min(out.size / 4, 4u), kVertexReadFloat));

  so.internal = HwStreamOutLayout{so.internalEntries, entries, offset, {}, 1};
  so.layout = &so.internal;
  so.enable = 1;
  so.rasterizerDiscard = 1;
  hwc->draw.rasterizerDiscard = 1;
  so.geometrySerial = 0;
  so.dirty |= kHwStreamOutDirtyLayout;
  hwc->emit.dirty.streamOutBits |= kHwStreamOutDirtyLayout;
  return offset;
}

// A new capture buffer of `size` bytes, or null.
HwBuffer* createCaptureBuffer(HwContext* hwc, uint32_t size) {
  void* block = nullptr;
  if (osAllocMem(sizeof(HwBuffer), kTagCapture, &block) != kOsMemOk || !block) return nullptr;
  auto* t = static_cast<HwBuffer*>(block);
  t->bindFlags = kHwBufferBindStreamOut | kHwBufferBindVertex;
  t->usageClass = kCaptureUsageClass;
  t->size = size;
  HwBuffer* b = t;
  if (__glQ7ExcCreateBuffer(hwc, &b)) return b;
  osFreeMem(t);
  return nullptr;
}

// The capture buffer holds `needed` bytes afterwards, with the earlier
// stretches' vertices, or stays as it was when a larger one cannot be made.
void growCaptureBuffer(HwContext* hwc, uint32_t needed) {
  HwImmediateCapture& cap = hwc->immediateCapture;
  if (cap.buffer && cap.buffer->size >= needed) return;
  HwBuffer* made = createCaptureBuffer(hwc, std::max(needed, kMinCaptureBytes));
  if (!made) return;
  HwBuffer* old = cap.buffer;
  if (old) {
    bool copied = false;
    {
      HwScopedMapping from(hwc, old, kHwLockRead);
      HwScopedMapping to(hwc, made, kHwLockWrite);
      if (from.bytes() && to.bytes()) {
        memcpy(to.bytes(), from.bytes(), std::min(old->size, made->size));
        copied = true;
      }
    }
    if (!copied) {
      // The old buffer and what it holds stay in use.
      __glQ7ExcDestroyBuffer(hwc, &made);
      return;
    }
    HwStreamOutState& so = hwc->streamOut;
    if (so.slots[0].buffer == old) {
      so.slots[0] = {};
      so.boundMask &= ~1u;
    }
    __glQ7ExcUnbindBuffer(hwc, old);
    __glQ7ExcDestroyBuffer(hwc, &old);
  }
  cap.buffer = made;
}

}  // namespace

void __glQ7ExcMarkImmediateBatch(GLContext* gc) {
  HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
  if (hwc) hwc->emit.dirty.rasterBits |= kRasterImmediateBatch;
}

void __glQ7ExcUploadImmediateVertices(GLContext* gc, HwContext* hwc) {
  const GLDrawRecord& r = gc->draw.drawRecord;
  if (r.vertexCount <= r.firstVertex || gc->draw.streamGroupCount == 0) return;
  const GLStreamGroup& g = gc->draw.streamGroups[0];
  if (!g.base) return;

  const uint64_t* table = __glQ7ExcVertexFormatTable();
  for (uint32_t k = 0; k < g.count && k < uint32_t(kGLMaxStreamDescs); ++k) {
    const GLStreamDesc& d = g.descs[k];
    const int32_t e = elementOf(d.attribute);
    if (e < 0 || d.type < kVertexFormatFirstType ||
        d.type - kVertexFormatFirstType >= kVertexFormatTypeCount || d.components < 1 ||
        d.components > 4 || d.offset > g.stride)
      continue;
    const uint32_t index = (d.type - kVertexFormatFirstType) << 5 | uint32_t(d.components) << 2 |
                           (d.normalized ? 2u : 0u) | (d.integer ? 1u : 0u);
    const uint64_t entry = table[index];
    // Types and sizes the hardware cannot fetch have no element.
    if (vertexFetchFlags(entry) == kVertexFetchNotFetchable) continue;
    __glQ7ExcSetVertexElement(hwc, uint32_t(e), vertexFormatCode(entry), 0, uint32_t(d.offset), 0);
  }

  const uint64_t arrayBytes = uint64_t(g.stride) * (r.vertexCount - r.firstVertex);
  const uint32_t mask = r.constantMask;
  const bool currentBlock =
      mask && (hwc->draw.vertexMode != 0 || (mask & ~kConstantAttribMask) != 0);
  if (currentBlock) {
    for (uint32_t c = 0; c < kHwVertexElements; ++c)
      if (mask & (1u << c)) __glQ7ExcSetVertexElement(hwc, c, fourFloatFormat(), 1, 16 * c, 0);
  } else if (mask) {
    __glQ7ExcUpdateCurrentAttribConstants(gc);
  }
  __glQ7ExcUnbindVertexSlots(hwc, currentBlock ? 2 : 1);

  const uint64_t total = arrayBytes + (currentBlock ? kCurrentValueBytes : 0);
  if (total > UINT32_MAX) return;
  HwScreenStreams* streams = hwc->screenStreams;
  if (!streams || !streams->vertex) return;
  HwStreamRequest request{&streams->vertex, uint32_t(total), 0, nullptr};
  if (!__glQ7ExcStreamBufferAlloc(hwc, &request) || !request.pointer) return;
  memcpy(request.pointer, static_cast<const uint8_t*>(g.base) + uint64_t(r.firstVertex) * g.stride,
         size_t(arrayBytes));
  __glQ7ExcBindVertexSlot(hwc, 0, *request.buffer, g.stride, request.offset);
  if (currentBlock) {
    uint8_t* block = request.pointer + arrayBytes;
    for (uint32_t c = 0; c < 32; ++c) {
      static constexpr float kNone[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      const float* v = __glCurrentAttrib(gc, c);
      memcpy(block + 16 * c, v ? v : kNone, 16);
    }
    // Stride 0: every vertex reads the same values.
    __glQ7ExcBindVertexSlot(hwc, 1, *request.buffer, 0, request.offset + uint32_t(arrayBytes));
  }
  __glQ7ExcStreamBufferCommit(hwc, request.buffer);
}

void __glQ7ExcPrepareImmediateCapture(GLContext* gc, HwContext* hwc, uint32_t firstBatch) {
  HwImmediateCapture& cap = hwc->immediateCapture;
  if (firstBatch) cap.stride = buildCaptureLayout(hwc);

  const GLDrawRecord& r = gc->draw.drawRecord;
  const uint32_t batch = r.vertexCount > r.firstVertex ? r.vertexCount - r.firstVertex : 0;
  const uint64_t offset = uint64_t(cap.stride) * cap.count;
  const uint64_t needed = offset + uint64_t(cap.stride) * batch;
  if (needed > UINT32_MAX) return;
  growCaptureBuffer(hwc, uint32_t(needed));

  HwStreamOutState& so = hwc->streamOut;
  HwBuffer* b = cap.buffer;
  if (!b || b->size < needed) return;
  so.slots[0] = HwStreamOutSlot{b, cap.stride, uint32_t(offset), b->size - uint32_t(offset)};
  so.boundMask |= 1u;
  so.dirty |= kHwStreamOutDirtySlots;
  hwc->emit.dirty.streamOutBits |= kHwStreamOutDirtySlots;
}

void __glQ7ExcSetImmediateDrawParams(GLContext* gc, HwContext* hwc) {
  const GLDrawRecord& r = gc->draw.drawRecord;
  hwc->draw.drawCount = r.vertexCount > r.firstVertex ? r.vertexCount - r.firstVertex : 0;
  __glQ7ExcSaveDrawParameterWord(gc, hwc);
  hwc->immediateCapture.flatShading = gc->state.lighting.shadeModel == GL_FLAT;
}

void __glQ7ExcResetImmediateCapture(GLContext* gc) {
  HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
  if (!hwc) return;
  hwc->immediateCapture.count = 0;
  for (HwCaptureOutput& out : hwc->immediateCapture.outputs) out = {};
}
