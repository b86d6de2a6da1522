// The draw entry points of the device table: the per-draw set-up before the
// emitter (slot 19) with the emitter choice, the alpha-test resolution and
// the draw parameters; the end of a draw (slot 22); the vertex-buffer release
// hooks (slots 31, 32, 193) and the geometry-input query (slot 223). A draw
// whose hardware-drawing flag is off runs on the software rasteriser: the GPU
// transforms and captures its vertices, the software set draws them.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

#include "device/draw.h"
#include "device/draw_steps.h"
#include "device/flush_finish.h"
#include "device/emit.h"
#include "device/ffx_keys.h"
#include "device/hooks.h"
#include "device/hwcontext.h"
#include "device_gen/device_slot_functions.h"
#include "gl/array_draw.h"
#include "gl/context.h"
#include "gl/drawable.h"
#include "hwlayer/context_state.h"
#include "hwlayer/draw_counters.h"
#include "platform/cm.h"

namespace {

HwContext* hwContextOf(GLContext* gc) { return __glDeviceHwContext(gc->deviceTable); }

bool feedbackOrSelect(const GLContext* gc) {
  return gc->renderMode == GL_FEEDBACK || gc->renderMode == GL_SELECT;
}

// Both halves of a draw ask this, __glQ7ExcPrepareDraw after the emitter choice and
// __glQ7ExcEndDraw at the end, and the answers must agree: the software path swaps
// gc->deviceFunctions in the first and only the same answer in the second swaps it back.
bool onHardware(const GLContext* gc, const HwContext* hwc) {
  return hwc->draw.hwDrawing || gc->draw.transformFeedbackActive;
}

// The range rests on the GL enum values: 4 (GL_TRIANGLES) to 9 (GL_POLYGON) takes in strips, fans
// and quads, while the adjacency modes lie beyond it and are named one by one.
bool isPolygonMode(uint32_t mode) {
  return (mode >= GL_TRIANGLES && mode <= GL_POLYGON) || mode == GL_TRIANGLES_ADJACENCY ||
         mode == GL_TRIANGLE_STRIP_ADJACENCY;
}

bool edgeFlagArrayEnabled(const GLContext* gc) {
  const GLDrawRecord& r = gc->draw.drawRecord;
  if (r.edgeFlags) return true;
  if (r.source != kGLDrawSourceArrays) return false;
  const GLVertexArrayState* vs = gc->vertexArrays.currentArrayState;
  if (!vs) vs = &gc->vertexArrays.defaultArrayState;
  return (vs->enabledMask & kGLDrawEdgeFlagBit) != 0;
}

void installEmitter(GLContext* gc, CommandEmitterFn emitter) {
  __glDeviceStore<kDevEmitPrimitive>(gc->deviceTable, emitter);
}

// Clamped to [0, 1] with NaN kept, so that an unordered comparison stays one.
float clampUnit(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// With a NaN on either side only GL_NOTEQUAL and GL_ALWAYS pass; an unknown function fails.
bool alphaPasses(uint32_t func, float a, float r) {
  switch (func) {
    case GL_NEVER: return false;
    case GL_LESS: return a < r;
    case GL_EQUAL: return a == r;
    case GL_LEQUAL: return a <= r;
    case GL_GREATER: return a > r;
    case GL_NOTEQUAL: return a != r;
    case GL_GEQUAL: return a >= r;
    case GL_ALWAYS: return true;
    default: return false;
  }
}

AlphaTestResult alphaTestOf(GLContext* gc, HwContext* hwc) {
  // Without the test nothing else is read.
  if (!gc->state.enables.alphaTest) return __glQ7ExcResolveAlphaTest(AlphaTestInputs{});
  const GLColorBufferState& cb = gc->state.colorBuffer;
  const bool clamp = cb.effectiveClampFragment != 0;
  AlphaTestInputs in{};
  in.enabled = gc->state.enables.alphaTest;
  in.func = cb.alphaFunc;
  in.reference = clamp ? clampUnit(cb.alphaRef) : cb.alphaRef;
  const HwDrawState& d = hwc->draw;
  const FfVertexKey& key = hwc->ffVertex.key;
  // The test is decided here against alpha 1: GL_GREATER with reference 0.5 passes for the whole
  // draw, GL_LESS with 0.5 rejects it.
  if (gc->state.enables.multisample && gc->state.enables.multisampleFollowing[1]) {
    in.alphaKnown = 1;
    in.alpha = 1.0f;
  } else if (d.vertexMode == kStageModeFixed && (key.currentValueLayout & kFfLayoutColor) &&
             !key.lighting && d.fragmentMode == kStageModeFixed &&
             !d.fragmentShaderFlag) {
    in.alphaKnown = 1;
    // Clamped under the same condition as the reference, so that the two sides of the comparison
    // share a range.
    const float a = gc->state.current.color[3];
    in.alpha = clamp ? clampUnit(a) : a;
  }
  return __glQ7ExcResolveAlphaTest(in);
}

// Compares with the previous draw's result, so an unchanged test marks nothing. The enable needs
// no mark of its own because hardwareTest is 0 exactly when resolved is 1. With alpha unknown,
// GL_GREATER going from reference 0.5 to 1 turns {1, 0, 0} into {0, 1, 1} and sets both groups of
// marks.
void resolveAlphaTest(GLContext* gc, HwContext* hwc) {
  HwDrawState& d = hwc->draw;
  const AlphaTestResult r = alphaTestOf(gc, hwc);
  d.alphaTestEnable = r.hardwareTest;
  EmitDirtyState& dirty = hwc->emit.dirty;
  if (r.killAll != d.alphaKillAll) {
    d.alphaKillAll = r.killAll;
    dirty.keyBits |= 1u << 6;
  }
  if (r.resolved != d.alphaTestResolved) {
    d.alphaTestResolved = r.resolved;
    dirty.keyBits |= 1u << 2;
    dirty.outputMergerBits[3] |= 1u << 6;
    d.pixelImageChanged |= kPixelImageAlphaTest;
  }
}

uint32_t indexBytes(uint32_t type) {
  switch (type) {
    case GL_UNSIGNED_BYTE: return 1;
    case GL_UNSIGNED_SHORT: return 2;
    case GL_UNSIGNED_INT: return 4;
    default: return 0;
  }
}

// Unbinds first, so that no binding is left on a destroyed buffer. The destroy call gets the
// address of the local parameter, so the caller's own pointer keeps its value.
void releaseBuffer(HwContext* hwc, HwBuffer* buffer) {
  if (!buffer) return;
  __glQ7ExcUnbindBuffer(hwc, buffer);
  __glQ7ExcDestroyBuffer(hwc, &buffer);
}

}  // namespace

void __glQ7ExcSetDrawParameters(GLContext* gc, HwContext* hwc) {
  HwDrawState& d = hwc->draw;
  const GLDrawRecord& r = gc->draw.drawRecord;
  d.smoothRow = gc->state.lighting.shadeModel == GL_SMOOTH;
  d.instanceCount = gc->draw.drawInstances;
  // A draw without indices leaves indexSize as an earlier draw set it.
  if (r.indexCount == 0) {
    d.drawCount = r.vertexCount;
    return;
  }
  d.indexSize = indexBytes(r.indexType);
  d.drawCount = r.indexCount;
  // An unknown index type becomes an empty draw, which also keeps a zero size out of the division
  // below.
  if (d.indexSize == 0) {
    d.drawCount = 0;
    return;
  }
  // Indices in an element buffer: never read past its end.
  if (r.source == kGLDrawSourceArrays && r.indexBuffer) {
    const GLBufferObject* element = __glCurrentElementBuffer(gc, nullptr);
    if (element) {
      // With 100 bytes, offset 40 and 2-byte indices, 60 / 2 = 30 indices fit, so a count of 50
      // becomes 30. The comparison comes before the subtraction because an offset past the end
      // would wrap the unsigned difference.
      const uint64_t fit =
          element->size > r.indexOffset ? (element->size - r.indexOffset) / d.indexSize : 0;
      d.drawCount = uint32_t(std::min<uint64_t>(d.drawCount, fit));
    }
  }
  // The vertex fetch widens 8-bit indices into the streaming buffer: the
  // draw reads the indices as they were bound.
  const HwIndexBinding& bound = hwc->vertexInput.index;
  // Has to follow the clamp, which counts in the index size of the element buffer, not in the
  // widened one.
  if (bound.buffer && (bound.indexSize == 2 || bound.indexSize == 4)) d.indexSize = bound.indexSize;
}

AlphaTestResult __glQ7ExcResolveAlphaTest(const AlphaTestInputs& in) {
  if (!in.enabled) return {0, 0, 1};
  if (in.alphaKnown) {
    return alphaPasses(in.func, in.alpha, in.reference) ? AlphaTestResult{0, 0, 1}
                                                        : AlphaTestResult{0, 1, 1};
  }
  const float r = in.reference;
  switch (in.func) {
    case GL_ALWAYS: return {0, 0, 1};
    // These end-point shortcuts take alpha to lie in [0, 1], where a <= 1 and a >= 0 hold and a <
    // 0 and a > 1 fail. The comparison is exact: a reference of 0.999 still goes to the hardware
    // test.
    case GL_LEQUAL: return r == 1.0f ? AlphaTestResult{0, 0, 1} : AlphaTestResult{1, 0, 0};
    case GL_GEQUAL: return r == 0.0f ? AlphaTestResult{0, 0, 1} : AlphaTestResult{1, 0, 0};
    case GL_NEVER: return {0, 1, 1};
    case GL_LESS: return r == 0.0f ? AlphaTestResult{0, 1, 1} : AlphaTestResult{1, 0, 0};
    case GL_GREATER: return r == 1.0f ? AlphaTestResult{0, 1, 1} : AlphaTestResult{1, 0, 0};
    // GL_EQUAL and GL_NOTEQUAL land here, since no reference within the range settles them for
    // every alpha.
    default: return {1, 0, 0};
  }
}

uint32_t __glQ7ExcGeometryInputFromDeclaration(uint16_t declaration) {
  static constexpr uint32_t kInputs[] = {GL_POINTS,          GL_LINES,
                                         GL_TRIANGLES,       GL_INVALID_ENUM,
                                         GL_INVALID_ENUM,    GL_LINES_ADJACENCY,
                                         GL_TRIANGLES_ADJACENCY};
  // Bits 6 to 11 hold the code plus one. 0x00C0 gives 3 - 1 = 2, GL_TRIANGLES; 0x0180 gives 5,
  // GL_LINES_ADJACENCY; a zero field gives -1 and so GL_INVALID_ENUM.
  const int32_t code = int32_t((declaration >> 6) & 0x3F) - 1;
  if (code < 0 || code >= int32_t(std::size(kInputs))) return GL_INVALID_ENUM;
  return kInputs[code];
}

// Keeps the installed emitter while nothing is marked. Only a change between indexed and
// non-indexed is noticed here; a new mode, polygon state or render mode takes effect only if
// primitiveDirty was set for it.
void __glQ7ExcChooseEmitter(GLContext* gc, HwContext* hwc, uint32_t mode) {
  HwDrawState& d = hwc->draw;
  const uint8_t indexed = gc->draw.drawRecord.indexCount != 0;
  if (indexed != d.emitterIndexed) {
    d.emitterIndexed = indexed;
    d.primitiveDirty |= 1;
  } else if (d.primitiveDirty == 0 && __glDeviceHas<kDevEmitPrimitive>(gc)) {
    return;  // a fresh context has no emitter yet: the first draw always chooses
  }
  const GLPolygonState& poly = gc->state.polygon;
  // Edge flags that are all off leave no boundary edge to draw as a line. GL applies them only to
  // separate triangles, quads and polygons, so strips and fans are not dropped.
  const bool linesOnly = poly.polygonModeFront == GL_LINE && poly.polygonModeBack == GL_LINE &&
                         !poly.edgeFlag && !edgeFlagArrayEnabled(gc) &&
                         (mode == GL_TRIANGLES || mode == GL_QUADS || mode == GL_POLYGON);
  // Culling does not touch points and lines, hence the mode check.
  const bool culledAll = gc->state.enables.cullFace && poly.cullFaceMode == GL_FRONT_AND_BACK &&
                         isPolygonMode(mode);
  // The mode bound and the table check protect the lookup below. This exit leaves hwDrawing as it
  // was.
  if (linesOnly || culledAll || mode >= kDrawModes || !hwc->emitterTable) {
    installEmitter(gc, &__glQ7ExcEmitNothing);
    d.primitiveDirty = 0;
    return;
  }
  // The table holds kDrawModes non-indexed emitters followed by as many indexed ones: GL_TRIANGLES
  // is entry 4, or kDrawModes + 4 with indices.
  installEmitter(gc, hwc->emitterTable->emitters[indexed * kDrawModes + mode]);
  d.hwDrawing = gc->renderMode == GL_RENDER;
  d.primitiveDirty = 0;
}

// The order matters: the emitter choice sets hwDrawing, which picks the path below, and the vertex
// fetch comes before __glQ7ExcSetDrawParameters, which reads the index binding.
uint32_t __glQ7ExcPrepareDraw(GLContext* gc, uint32_t mode) {
  HwContext* hwc = hwContextOf(gc);
  if (!hwc) return 0;
  __glQ7ExcChooseEmitter(gc, hwc, mode);
  __glQ7ExcValidateVertexProgram(gc, hwc);
  __glQ7ExcSetupVertexFetch(gc, hwc);
  resolveAlphaTest(gc, hwc);
  __glQ7ExcValidateShaderStages(gc, hwc);

  const bool feedback = gc->draw.transformFeedbackActive != 0;
  if (onHardware(gc, hwc)) {
    if (feedbackOrSelect(gc)) {
      // Feedback and selection produce no pixels, so rasterisation is off for this draw;
      // __glQ7ExcEndDraw puts the application's setting back. The dirty bit must be set before
      // __glQ7ExcEmitState runs.
      hwc->draw.rasterizerDiscard = 1;
      hwc->emit.dirty.vertexVariantBits |= 1;
    }
    __glQ7ExcSetDrawParameters(gc, hwc);
    if (!feedback && hwc->draw.streamOutOutputs > 0) __glQ7ExcPrepareStreamOutBuffers(gc, hwc);
    __glQ7ExcEmitState(gc, hwc);
    return 0;
  }

  __glQ7ExcPrepareSoftwareDraw(gc, hwc, mode);
  return 0;
}

void __glQ7ExcPrepareSoftwareDraw(GLContext* gc, HwContext* hwc, uint32_t mode) {
  // The GPU transforms every vertex once as a point and captures it; the
  // software rasteriser draws the captured vertices.
  __glQ7ExcSetDrawParameters(gc, hwc);
  __glQ7ExcPrepareStreamOutBuffers(gc, hwc);
  __glQ7ExcEmitState(gc, hwc);
  __glQ7ExcEmitDrawPoints(gc);
  // The point draw is closed and stamped here, because the software branch of __glQ7ExcEndDraw
  // does neither.
  __glQ7ExcEndCommand(hwc);
  if (hwc->head.commandManager) cmMarkCommandOffset(hwc->head.commandManager);
  // Comes before the read-back, so drawSync already stands for this draw when the captured
  // vertices are fetched.
  __glQ7ExcTrackDrawHazards(hwc);
  __glQ7ExcReadBackStreamOut(gc, hwc);
  // From here until __glQ7ExcEndDraw, calls through gc->deviceFunctions reach the software set.
  gc->deviceFunctions = gc->swDeviceFunctions.slots;
  __glSwDeviceCall<kDevPrepareDraw>(gc, mode);
}

uint32_t __glQ7ExcEndDraw(GLContext* gc) {
  HwContext* hwc = hwContextOf(gc);
  if (!hwc) return 0;
  HwDevice* device = &hwc->head.device;
  if (onHardware(gc, hwc)) {
    if (feedbackOrSelect(gc)) {
      // Back to the application's own setting, marked dirty again so that the next emission picks
      // it up.
      hwc->draw.rasterizerDiscard = gc->state.enables.rasterizerDiscard;
      hwc->emit.dirty.vertexVariantBits |= 1;
    }
    switch (device->options.Q7GDW_SignatureMode) {
      case 1:
        cilEmitUnitCounters(device, hwc->emit.cursor ? &hwc->emit.cursor : nullptr);
        break;
      case 2:
        device->hw.signaturePending = 1;
        break;
      default:
        break;
    }
    __glQ7ExcEndCommand(hwc);
    if (hwc->head.commandManager) cmMarkCommandOffset(hwc->head.commandManager);
    __glQ7ExcTrackDrawHazards(hwc);
    cilPerDrawKick(device, 1);
  } else {
    __glQ7ExcFinishStreamOut(gc, hwc);
    gc->deviceFunctions = gc->deviceTable.slots;
    __glQ7ExcClearTargetReadyFlag(hwc);
  }
  // Recorded on both paths for the next validation: when neither stage was fixed-function in this
  // draw, buildKeys rebuilds every key instead of following the marked words.
  hwc->draw.prevVertexMode = hwc->draw.vertexMode;
  hwc->draw.prevFragmentMode = hwc->draw.fragmentMode;
  GLFramebufferObject* fbo = gc->drawFramebuffer;
  // Name 0 is the window-system framebuffer; a draw into any other marks its textures and leaves
  // the drawable's marks alone.
  if (fbo && fbo->name != 0) {
    __glQ7ExcMarkRenderedTextures(gc, hwc, fbo);
    return 0;
  }
  // The window-system buffers are written: the front buffer's mark is what
  // glFlush and glFinish hand over.
  if (GLDrawable* d = gc->drawDrawable) {
    if (gc->contextFlags & kGLFlagFrontRendering)
      __glQ7ExcMarkDrawable(d->hwBytes, kHwDrawableFrontWrittenByte);
    __glQ7ExcMarkDrawable(d->hwBytes, kHwDrawableWrittenByte);
  }
  return 0;
}

uint32_t __glQ7ExcReleaseVertexBuffer(GLContext* gc, HwBuffer* buffer) {
  HwContext* hwc = hwContextOf(gc);
  if (hwc) releaseBuffer(hwc, buffer);
  return 0;
}

uint32_t __glQ7ExcFreeClientMemory(GLContext* gc, void* block) {
  if (gc->imports.free) gc->imports.free(gc, block);
  return 0;
}

// The array holds one pair for each kind: kind 0 releases entries 0 and 1, kind 1 entries 2 and 3.
// Each entry is cleared because releaseBuffer cannot reach it, so a repeated call finds null and
// does nothing.
uint32_t __glQ7ExcReleaseCachedVertexBuffers(GLContext* gc, HwBuffer** buffers, uint32_t kind) {
  HwContext* hwc = hwContextOf(gc);
  if (!hwc || !buffers || kind > 1) return 1;
  for (uint32_t i = 2 * kind; i < 2 * kind + 2; ++i) {
    releaseBuffer(hwc, buffers[i]);
    buffers[i] = nullptr;
  }
  return 1;
}

uint32_t __glQ7ExcGetGeometryInputPrimitive(GLContext* gc) {
  HwContext* hwc = hwContextOf(gc);
  if (!hwc) return GL_INVALID_ENUM;
  return __glQ7ExcGeometryInputFromDeclaration(hwc->draw.geometryDeclaration);
}
