// The immediate-mode split draw (device slot 6). A glBegin/glEnd primitive
// whose material changes inside it is drawn in stretches: each stretch is
// transformed and lit on the GPU as points and captured with stream-out;
// the final call draws every captured vertex at once with the fixed-function
// pass-through program, on the GPU or through the software rasteriser.
#include <GL/gl.h>

#include <cstring>

#include "device/buffers.h"
#include "device/draw.h"
#include "device/draw_steps.h"
#include "device/emit.h"
#include "device/ffx_keys.h"
#include "device/flush_finish.h"
#include "device/hooks.h"
#include "device/hw_program.h"
#include "device/hw_shader.h"
#include "device/hwcontext.h"
#include "device/immediate_capture.h"
#include "device/resource_views.h"
#include "device/vertex_fetch.h"
#include "device/vertex_formats.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "hwlayer/context_state.h"
#include "hwlayer/stage_registers.h"
#include "hwlayer/resource_bind.h"
#include "platform/cm.h"

namespace {

// Slots of the replay's vertex buffers: the capture, and the default vertex.
constexpr uint32_t kReplayCaptureSlot = 0;
constexpr uint32_t kReplayDefaultSlot = 1;
constexpr uint32_t kReplaySlotsUsed = 2;

// The pass-through parameter of the replay's vertex program.

// What a replay marks for re-emission, and what the next validation redoes.
constexpr uint32_t kReplayRasterBits = 1u << 24;  // byte 3 bit 0
constexpr uint32_t kReplayStreamOutBits = kHwStreamOutDirtyLayout | kHwStreamOutDirtySlots;
constexpr uint32_t kReplayVertexVariantBits = 1u << 0;
constexpr uint32_t kReplayKeyBits = 1u << 10;  // byte 1 bit 2
constexpr uint32_t kReplayProgramDirty = 0x51811;

// The fixed-function inputs 0-15 feed their own vertex elements and generic
// attribute 0 takes the position's; the other inputs have none.
int32_t elementOfInput(int32_t input) {
  if (input >= 0 && input < 16) return input;
  return input == 16 ? 0 : -1;
}

uint32_t fourFloatFormat() {
  return vertexFormatCode(__glQ7ExcVertexFormatEntry(GL_FLOAT, 4, kVertexReadFloat));
}

// One stretch: its vertices uploaded, transformed and captured as points.
void captureStretch(GLContext* gc, HwContext* hwc, bool first) {
  HwDrawState& d = hwc->draw;
  HwImmediateCapture& cap = hwc->immediateCapture;
  const GLDrawRecord& r = gc->draw.drawRecord;
  const uint32_t vertices = r.vertexCount - r.firstVertex;

  // The capture draw is always a GPU draw; the flag the draw had comes back
  // afterwards, so a draw in feedback or selection still replays in software.
  const uint8_t hwDrawing = d.hwDrawing;
  d.hwDrawing = 0;
  if (first) __glQ7ExcValidateVertexProgram(gc, hwc);
  __glQ7ExcUploadImmediateVertices(gc, hwc);
  __glQ7ExcValidateShaderStages(gc, hwc);
  __glQ7ExcPrepareImmediateCapture(gc, hwc, first ? 1u : 0u);
  __glQ7ExcSetImmediateDrawParams(gc, hwc);
  __glQ7ExcEmitState(gc, hwc);

  __glQ7ExcEmitDrawPoints(gc);

  d.hwDrawing = hwDrawing;
  __glQ7ExcEndCommand(hwc);
  if (hwc->head.commandManager) cmMarkCommandOffset(hwc->head.commandManager);
  __glQ7ExcTrackDrawHazards(hwc);
  cap.count += vertices;
}

// The replay's state: stream-out and rasterisation discard off, the capture
// buffer readable by the vertex fetch.
void replayState(HwContext* hwc) {
  EmitDirtyState& dirty = hwc->emit.dirty;
  dirty.rasterBits |= kReplayRasterBits;
  dirty.streamOutBits |= kReplayStreamOutBits;
  dirty.vertexVariantBits |= kReplayVertexVariantBits;
  dirty.keyBits |= kReplayKeyBits;

  HwStreamOutState& so = hwc->streamOut;
  so.enable = 0;
  so.rasterizerDiscard = 0;
  hwc->draw.rasterizerDiscard = 0;
  so.dirty |= kReplayStreamOutBits;
  const HwShader* geometry = hwc->shaderValidation.geometryShader;
  so.geometrySerial = geometry ? geometry->serial : 0;

  HwImmediateCapture& cap = hwc->immediateCapture;
  if (CilResource* r = __glQ7ExcBufferResource(cap.buffer))
    cilResolveSurface(&hwc->head.device, r, kCilResolveWrite, nullptr);
  so.slots[0] = {};
  so.boundMask &= ~1u;
}

// The replay's vertex fetch: every input the pass-through program reads
// comes from the capture buffer, or from one default vertex (0, 0, 0, 1)
// when its output was not captured.
void replayVertexFetch(GLContext* gc, HwContext* hwc) {
  HwImmediateCapture& cap = hwc->immediateCapture;
  GLDrawRecord& r = gc->draw.drawRecord;
  r.firstVertex = 0;
  r.vertexCount = cap.count;
  r.indexCount = 0;

  bool needDefault = false;
  for (uint32_t i = 0; i < kHwCaptureOutputs; ++i) {
    const int32_t e = elementOfInput(kHwCaptureReplayInputs[i]);
    if (e < 0) continue;
    const HwCaptureOutput& out = cap.outputs[i];
    if (out.present) {
      __glQ7ExcSetVertexElement(hwc, uint32_t(e), out.format, kReplayCaptureSlot, out.offset, 0);
    } else {
      __glQ7ExcSetVertexElement(hwc, uint32_t(e), fourFloatFormat(), kReplayDefaultSlot, 0, 0);
      needDefault = true;
    }
  }
  __glQ7ExcBindVertexSlot(hwc, kReplayCaptureSlot, cap.buffer, cap.stride, 0);

  if (needDefault) {
    HwScreenStreams* streams = hwc->screenStreams;
    if (!streams || !streams->vertex) return;
    HwStreamRequest request{&streams->vertex, 16, 0, nullptr};
    if (!__glQ7ExcStreamBufferAlloc(hwc, &request) || !request.pointer) return;
    static constexpr float kDefault[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    memcpy(request.pointer, kDefault, sizeof kDefault);
    __glQ7ExcBindVertexSlot(hwc, kReplayDefaultSlot, *request.buffer, 0, request.offset);
    __glQ7ExcStreamBufferCommit(hwc, request.buffer);
  }
  __glQ7ExcUnbindVertexSlots(hwc, kReplaySlotsUsed);
}

// The replay draw of every captured vertex.
void replay(GLContext* gc, HwContext* hwc) {
  HwDrawState& d = hwc->draw;
  replayState(hwc);

  const uint32_t mode = gc->draw.drawMode;
  __glQ7ExcChooseEmitter(gc, hwc, mode);
  d.vertexMode = kStageModeFixed;
  FfVertexState& vs = hwc->ffVertex;
  vs.kind = 1;
  vs.internalCode = kFfInternalPassThrough;
  vs.dirty = 1;
  __glQ7ExcValidateVertexProgram(gc, hwc);
  replayVertexFetch(gc, hwc);
  __glQ7ExcValidateShaderStages(gc, hwc);

  const bool onHardware = d.hwDrawing != 0;
  if (onHardware) {
    __glQ7ExcSetDrawParameters(gc, hwc);
    __glQ7ExcEmitState(gc, hwc);
  } else {
    __glQ7ExcPrepareSoftwareDraw(gc, hwc, mode);
  }

  __glCurrentDeviceCall<kDevEmitPrimitive>(gc);

  if (onHardware) {
    __glQ7ExcEndCommand(hwc);
    if (hwc->head.commandManager) cmMarkCommandOffset(hwc->head.commandManager);
    __glQ7ExcTrackDrawHazards(hwc);
    cilPerDrawKick(&hwc->head.device, 1);
  } else {
    __glQ7ExcFinishStreamOut(gc, hwc);
    gc->deviceFunctions = gc->deviceTable.slots;
    __glQ7ExcClearTargetReadyFlag(hwc);
  }
  if (hwc->head.device.options.Q7GDW_DumpChipImagePerDraw)
    __glQ7ExcDumpDraw(gc->draw.batchCount, hwc);
  GLFramebufferObject* fbo = gc->drawFramebuffer;
  if (fbo && fbo->name != 0) __glQ7ExcMarkRenderedTextures(gc, hwc, fbo);
  if (gc->contextFlags & kGLFlagFrontRendering) {
    __glQ7ExcFlushDevice(hwc);
    if (gc->imports.flushFrontBuffer) gc->imports.flushFrontBuffer(gc);
  }

  // The next validation selects the programs and the vertex key again.
  vs.kind = 0;
  vs.dirty = 1;
  GLDirtyState& pending = gc->state.pendingDirty;
  pending.words[kGLDirtyProgram] |= kReplayProgramDirty;
  pending.words[kGLDirtySummaryWord] |= kGLSummaryProgram;
}

}  // namespace

uint32_t __glQ7ExcDrawImmediate(GLContext* gc, uint32_t final) {
  HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
  if (!hwc) return 0;
  HwImmediateCapture& cap = hwc->immediateCapture;
  // A primitive the GL side abandoned (glBegin/glEnd left without its final
  // call) leaves its capture behind: a new primitive, one the GL side has
  // drawn nothing of, starts from an empty capture.
  if (gc->materialSplit.immSplitDrawn == 0 && cap.count != 0) __glQ7ExcResetImmediateCapture(gc);
  const bool first = cap.count == 0;
  if (first) __glQ7ExcMarkImmediateBatch(gc);

  const GLDrawRecord& r = gc->draw.drawRecord;
  if (r.vertexCount > r.firstVertex) captureStretch(gc, hwc, first);
  if (!final) return 0;

  replay(gc, hwc);
  __glQ7ExcResetImmediateCapture(gc);
  return 0;
}
