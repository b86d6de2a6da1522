// Stream-out capture for the software paths. Before the capture draw the
// vertex shader's written outputs become the internal stream-out layout and
// the thread slot's capture buffer is bound to slot 0 (the application's
// transform feedback paused); after it the GPU is waited for and the
// captured vertices are converted into the software rasteriser's vertex
// arrays: window positions, attributes, raw copies, clip codes and the user
// clip planes in the rasteriser's spaces. The finish puts the stream-out
// state back.
#include "device/soft_capture.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "device/buffers.h"
#include "device/draw_steps.h"
#include "device/hooks.h"
#include "device/hw_shader.h"
#include "device/hwcontext.h"
#include "device/stream_out.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "gl/drawable.h"
#include "gl/matrix.h"
#include "gl/raster_pos.h"
#include "hwlayer/fences.h"
#include "hwlayer/stage_registers.h"
#include "platform/os.h"
#include "shaderbackend/compiled_shader.h"

namespace {

constexpr uint32_t kTagCapture = osTag("DQ7C");
// The emission's state-key dirty bit the finish raises.
constexpr uint32_t kKeyStateKey = 0x4;
constexpr uint32_t kClipDistanceSlot = 15;
constexpr uint32_t kClipDistances = 6;

const ScCompiledShader* vertexOutputs(const HwContext* hwc) {
  const HwShader* vs = hwc->shaderValidation.vertexShader;
  return vs && vs->compileState ? vs->compileState->currentVariant : nullptr;
}

void markStreamOut(HwContext* hwc, uint8_t bits) {
  hwc->streamOut.dirty |= bits;
  hwc->emit.dirty.streamOutBits |= bits;
}

// The vertices the capture draw writes: the span of a non-indexed array
// draw, else the draw's count.
uint32_t captureCount(const GLDrawRecord& r) {
  if (r.indexCount) return r.indexCount;
  return r.vertexCount;
}

// One entry per output register with a written component; the internal
// layout captures them interleaved into slot 0. Returns the stride.
uint32_t buildCaptureLayout(HwContext* hwc) {
  HwStreamOutState& so = hwc->streamOut;
  const ScCompiledShader* shader = vertexOutputs(hwc);
  uint32_t entries = 0, stride = 0;
  for (uint32_t r = 0; shader && r < kScOutputRegisters && r < kHwStreamOutRegisters; ++r) {
    uint8_t mask = 0;
    for (uint32_t c = 0; c < kScComponents; ++c)
      if (shader->outputSignature[r][c].flags & kScSignatureUsed) mask |= uint8_t(1u << c);
    if (!mask) continue;
    so.internalEntries[entries++] = {0, 0, int32_t(r), mask};
    stride += 4 * uint32_t(__builtin_popcount(mask));
  }
  so.internal = HwStreamOutLayout{so.internalEntries, entries, stride, {}, 1};
  so.layout = &so.internal;
  return stride;
}

// The slot's capture buffer, at least `size` bytes: kept when large enough,
// else replaced. Null when a new one cannot be made.
HwBuffer* captureBuffer(HwContext* hwc, uint32_t size) {
  HwScreenStreams* streams = hwc->screenStreams;
  if (!streams) return nullptr;
  HwBuffer*& kept = streams->third;
  if (kept && kept->size >= size) return kept;
  if (kept) {
    HwStreamOutState& so = hwc->streamOut;
    if (so.slots[0].buffer == kept) {
      so.slots[0] = {};
      so.boundMask &= ~1u;
    }
    __glQ7ExcUnbindBuffer(hwc, kept);
    __glQ7ExcDestroyBuffer(hwc, &kept);
  }
  void* block = nullptr;
  if (osAllocMem(sizeof(HwBuffer), kTagCapture, &block) != kOsMemOk || !block) return nullptr;
  auto* t = static_cast<HwBuffer*>(block);
  t->bindFlags = kHwBufferBindStreamOut;
  t->usageClass = kHwSoftCaptureUsageClass;
  t->size = size;
  HwBuffer* b = t;
  if (!__glQ7ExcCreateBuffer(hwc, &b)) {
    osFreeMem(t);
    return nullptr;
  }
  kept = b;
  return b;
}

// Grows one of the software buffers to `bytes`, keeping its contents. A
// failed growth leaves the buffer and its capacity as they were.
template <typename T>
bool grow(GLContext* gc, T*& buffer, uint32_t& capacity, uint64_t bytes) {
  if (bytes > UINT32_MAX) return false;
  if (buffer && capacity >= bytes) return true;
  if (bytes == 0) return true;
  if (!gc->imports.realloc) return false;
  void* made = gc->imports.realloc(gc, buffer, size_t(bytes));
  if (!made) return false;
  buffer = static_cast<T*>(made);
  capacity = uint32_t(bytes);
  return true;
}

// Code of a texture coordinate's component count in the format word.
uint32_t texCodeOf(uint32_t components) {
  switch (components) {
    case 1: return 3;
    case 3: return 1;
    case 4: return 2;
    default: return 0;
  }
}

// The software vertex layout from the output map: window position first,
// then point size, colours, fog and the texture coordinates up to the
// highest one captured.
void buildSoftwareFormat(SwVertexArrays& sw, const HwCaptureOutput* out) {
  for (uint32_t a = 0; a < kSwVertexAttributes; ++a) sw.offsets[a] = sw.components[a] = 0;
  uint32_t format = kSwFormatBase;
  uint32_t size = 16;
  sw.components[kSwAttribPosition] = 4;
  sw.present = 1u << kSwAttribPosition;
  auto take = [&](uint32_t a, uint32_t components, uint32_t bit) {
    if (out[a].present) sw.present |= 1u << a;
    sw.offsets[a] = size;
    sw.components[a] = components;
    size += 4 * components;
    format |= bit;
  };
  if (out[kSwAttribPointSize].present) take(kSwAttribPointSize, 1, kSwFormatPointSize);
  for (uint32_t c = 0; c < 4; ++c) {
    const uint32_t bit = c == 0 ? kSwFormatColor0 : c == 1 ? kSwFormatColor1 : 0;
    if (out[kSwAttribColor0 + c].present) take(kSwAttribColor0 + c, 4, bit);
  }
  if (out[kSwAttribFog].present) take(kSwAttribFog, 1, kSwFormatFog);
  uint32_t coords = 0;
  for (uint32_t j = 0; j < kSwTexCoords; ++j)
    if (out[kSwAttribTexCoord0 + j].present) coords = j + 1;
  for (uint32_t j = 0; j < coords; ++j) {
    const HwCaptureOutput& o = out[kSwAttribTexCoord0 + j];
    const uint32_t c = o.present ? std::clamp(o.size / 4, 1u, 4u) : 2;
    take(kSwAttribTexCoord0 + j, c, 0);
    if (o.present) format |= texCodeOf(c) << (kSwFormatTexCodeShift + 2 * j);
  }
  sw.format = format | coords << kSwFormatTexCountShift;
  sw.vertexSize = size;
}

// The captured clip position of a vertex: components the vertex does not
// hold read as (0, 0, 0, 1).
void clipPositionOf(const uint8_t* vertex, uint32_t stride, const HwCaptureOutput& position,
                    float c[4]) {
  c[0] = c[1] = c[2] = 0.0f;
  c[3] = 1.0f;
  if (!position.present) return;
  for (uint32_t k = 0; k < 4 && 4 * k < position.size; ++k)
    if (uint64_t(position.offset) + 4 * k + 4 <= stride) memcpy(&c[k], vertex + position.offset + 4 * k, 4);
}

uint32_t clipCodeOf(const float c[4]) {
  const float x = c[0], y = c[1], z = c[2], w = c[3];
  uint32_t code = 0;
  if (x < -w) code |= kSwClipLeft;
  if (x > w) code |= kSwClipRight;
  if (y > w) code |= kSwClipTop;
  if (y < -w) code |= kSwClipBottom;
  if (z < -w) code |= kSwClipNear;
  if (z > w) code |= kSwClipFar;
  return code;
}

GLMatrixValue general() {
  GLMatrixValue m{};
  m.matrixClass = kGLMatrixGeneral;
  return m;
}

// plane' = M^-T x plane, the plane as a column.
void transformPlane(const GLMatrixValue& inverseTranspose, const float in[4], float out[4]) {
  for (int r = 0; r < 4; ++r) {
    const float* m = inverseTranspose.m;
    out[r] = ((m[r] * in[0] + m[4 + r] * in[1]) + m[8 + r] * in[2]) + m[12 + r] * in[3];
  }
}

// The enabled user clip planes into the [0, 1] cube (projection, then
// bias) and into window coordinates (then the viewport).
void transformClipPlanes(GLContext* gc, SwVertexArrays& sw) {
  const GLMatrixStack& ps = gc->matrices.projectionStack;
  if (!ps.top) return;
  GLMatrixValue bias = general();
  bias.m[0] = bias.m[5] = bias.m[10] = 0.5f;
  bias.m[12] = bias.m[13] = bias.m[14] = 0.5f;
  bias.m[15] = 1.0f;
  const int32_t* v = gc->state.viewport.viewport;
  const float x0 = float(v[0]), y0 = float(v[1]), width = float(v[2]), height = float(v[3]);
  const float nearZ = float(gc->state.depth.depthRange[0]);
  const float farZ = float(gc->state.depth.depthRange[1]);
  GLMatrixValue window = general();
  window.m[0] = width;
  window.m[5] = -height;
  window.m[10] = farZ - nearZ;
  window.m[12] = x0;
  window.m[13] = height + y0;
  window.m[14] = nearZ;
  window.m[15] = 1.0f;

  GLMatrixValue projection = ps.top->matrix;
  projection.matrixClass = kGLMatrixGeneral;
  GLMatrixValue biased = general(), windowed = general();
  __glMultMatrices(&biased, &projection, &bias);
  biased.matrixClass = kGLMatrixGeneral;
  __glMultMatrices(&windowed, &biased, &window);
  windowed.matrixClass = kGLMatrixGeneral;
  GLMatrixValue biasedT = general(), windowedT = general();
  __glInvertMatrix(&biasedT, &biased);
  __glInvertMatrix(&windowedT, &windowed);

  const GLClipPlaneState& clip = gc->state.clip;
  const uint32_t planes =
      uint32_t(std::clamp(gc->limits.maxClipPlanes, 0, int32_t(kGLMaxClipPlaneRecords)));
  for (uint32_t i = 0; i < planes; ++i) {
    if (!(clip.enabledMask >> i & 1)) continue;
    transformPlane(biasedT, clip.eyePlanes[i], sw.clipPlanes[i]);
    transformPlane(windowedT, clip.eyePlanes[i], sw.windowClipPlanes[i]);
  }
}

// No software vertices: nothing for the rasteriser to read.
void noVertices(SwVertexArrays& sw) {
  sw.count = 0;
  sw.valid = 0;
  sw.clipAnd = sw.clipOr = 0;
  sw.vertices = sw.rawVertices = nullptr;
  sw.codes = nullptr;
  sw.clip = nullptr;
  sw.indices = nullptr;
  sw.indexCount = 0;
}

uint32_t indexSizeOf(uint32_t type) {
  switch (type) {
    case GL_UNSIGNED_BYTE: return 1;
    case GL_UNSIGNED_SHORT: return 2;
    case GL_UNSIGNED_INT: return 4;
    default: return 0;
  }
}

// The index list the software rasteriser reads: client indices in place,
// an element buffer's through a CPU mapping into a copy, never more indices
// than the buffer holds after the offset.
void readBackIndices(GLContext* gc, HwContext* hwc, SwVertexArrays& sw) {
  const GLDrawRecord& r = gc->draw.drawRecord;
  const uint32_t size = indexSizeOf(r.indexType);
  if (!r.indexCount || !size) return;
  if (!r.indexBuffer) {
    if (!r.indexPointer) return;
    sw.indices = static_cast<const uint8_t*>(r.indexPointer) + r.indexOffset;
    sw.indexCount = r.indexCount;
    return;
  }
  HwScopedMapping mapping(hwc, static_cast<HwBuffer*>(r.indexBuffer), kHwLockRead);
  const uint8_t* at = mapping.at(r.indexOffset);
  if (!at) return;
  const uint32_t n = uint32_t(std::min<uint64_t>(r.indexCount, mapping.bytesFrom(r.indexOffset) / size));
  if (!n || !grow(gc, sw.indexCopy, sw.indexCopyCapacity, uint64_t(n) * size)) return;
  memcpy(sw.indexCopy, at, size_t(n) * size);
  sw.indices = sw.indexCopy;
  sw.indexCount = n;
}

}  // namespace

void __glQ7ExcPrepareStreamOutBuffers(GLContext* gc, HwContext* hwc) {
  HwSoftCapture& cap = hwc->softCapture;
  HwStreamOutState& so = hwc->streamOut;
  cap.buffer = nullptr;
  const uint32_t n = captureCount(gc->draw.drawRecord);

  cap.stride = buildCaptureLayout(hwc);
  markStreamOut(hwc, kHwStreamOutDirtyLayout);
  so.enable = 1;
  so.rasterizerDiscard = 1;
  hwc->draw.rasterizerDiscard = 1;
  hwc->emit.dirty.vertexVariantBits |= 1;

  // The application's transform feedback is paused even when no capture
  // buffer can be had: its buffers must not take the capture draw's points.
  __glQ7ExcPauseStreamOut(gc, 1, 1);
  const uint64_t bytes = uint64_t(n) * cap.stride;
  HwBuffer* buffer =
      bytes == 0 || bytes > UINT32_MAX ? nullptr : captureBuffer(hwc, uint32_t(bytes));
  if (!buffer) return;
  so.slots[0] = HwStreamOutSlot{buffer, cap.stride, 0, buffer->size};
  so.boundMask |= 1u;
  markStreamOut(hwc, kHwStreamOutDirtySlots);
  cap.buffer = buffer;
  cap.bufferSize = buffer->size;
  cap.flatShading = gc->state.lighting.shadeModel == GL_FLAT;
  cap.vertexCount = n;
  __glQ7ExcSaveDrawParameterWord(gc, hwc);
}

void __glQ7ExcReadBackStreamOut(GLContext* gc, HwContext* hwc) {
  HwSoftCapture& cap = hwc->softCapture;
  SwVertexArrays& sw = gc->swVertices;
  const GLDrawRecord& r = gc->draw.drawRecord;
  uint32_t count = captureCount(r);
  const uint32_t first = r.indexCount ? r.firstVertex : 0;
  cilFlushAndSync(&hwc->head.device, 0);

  const uint32_t stride = __glQ7ExcMapCaptureOutputs(vertexOutputs(hwc), cap.outputs);
  buildSoftwareFormat(sw, cap.outputs);
  sw.rawStride = stride;

  // Without a capture there are no vertices; nor when a buffer cannot grow.
  noVertices(sw);
  HwBuffer* buffer = cap.buffer;
  if (!buffer || stride == 0 || stride != cap.stride) return;
  count = std::min(count, buffer->size / stride);
  if (first >= count) return;
  HwScopedMapping mapping(hwc, buffer, kHwLockRead);
  const uint8_t* captured = mapping.bytes();
  if (!captured) return;
  const uint64_t vertexBytes = uint64_t(count) * sw.vertexSize;
  const uint64_t rawBytes = uint64_t(count) * stride;
  if (!grow(gc, sw.transformed, sw.transformedCapacity, vertexBytes) ||
      !grow(gc, sw.raw, sw.rawCapacity, rawBytes) ||
      !grow(gc, sw.clipCodes, sw.clipCodeCapacity, uint64_t(count) * 4) ||
      !grow(gc, sw.clipCoordinates, sw.clipCoordinateCapacity, uint64_t(count) * 16))
    return;

  const int32_t* v = gc->state.viewport.viewport;
  const float x0 = float(v[0]), y0 = float(v[1]), width = float(v[2]), height = float(v[3]);
  const float nearZ = float(gc->state.depth.depthRange[0]);
  const float farZ = float(gc->state.depth.depthRange[1]);
  const bool flipped = __glRasterPosFlipped(gc);
  const float drawableHeight = flipped ? float(gc->drawDrawable->height) : 0.0f;
  const HwCaptureOutput& position = cap.outputs[kSwAttribPosition];

  for (uint32_t i = first; i < count; ++i) {
    const uint8_t* in = captured + uint64_t(i) * stride;
    uint8_t* out = sw.transformed + uint64_t(i) * sw.vertexSize;
    float c[4];
    clipPositionOf(in, stride, position, c);
    float win[4];
    win[0] = width / 2 * (c[0] / c[3]) + x0 + width / 2;
    win[1] = height / 2 * (c[1] / c[3]) + y0 + height / 2;
    if (flipped) win[1] = drawableHeight - win[1];
    win[2] = (farZ - nearZ) / 2 * (c[2] / c[3]) + (nearZ + farZ) / 2;
    win[3] = 1.0f / c[3];
    memcpy(out, win, sizeof win);
    for (uint32_t a = 1; a < kSwVertexAttributes; ++a) {
      const HwCaptureOutput& o = cap.outputs[a];
      if (!o.present || !sw.components[a]) continue;
      const uint32_t bytes = std::min(o.size, 4 * sw.components[a]);
      if (uint64_t(o.offset) + bytes > stride) continue;
      memcpy(out + sw.offsets[a], in + o.offset, bytes);
    }
  }
  memcpy(sw.raw, captured, size_t(rawBytes));

  uint32_t all = ~0u, any = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* in = captured + uint64_t(i) * stride;
    float c[4];
    clipPositionOf(in, stride, position, c);
    memcpy(sw.clipCoordinates + uint64_t(i) * 4, c, sizeof c);
    uint32_t code = clipCodeOf(c);
    for (uint32_t d = 0; d < kClipDistances; ++d) {
      const HwCaptureOutput& o = cap.outputs[kClipDistanceSlot + d];
      if (!o.present || uint64_t(o.offset) + 4 > stride) continue;
      float distance;
      memcpy(&distance, in + o.offset, 4);
      if (distance < 0.0f) code |= kSwClipDistance0 << d;
    }
    sw.clipCodes[i] = code;
    all &= code;
    any |= code;
  }

  transformClipPlanes(gc, sw);

  sw.clipAnd = all;
  sw.clipOr = any;
  sw.valid = 1;
  sw.vertices = sw.transformed;
  sw.rawVertices = sw.raw;
  sw.codes = sw.clipCodes;
  sw.clip = sw.clipCoordinates;
  sw.count = count;
  readBackIndices(gc, hwc, sw);
}

void __glQ7ExcFinishStreamOut(GLContext* gc, HwContext* hwc) {
  HwStreamOutState& so = hwc->streamOut;
  so.slots[0] = {};
  so.boundMask &= ~1u;
  markStreamOut(hwc, kHwStreamOutDirtySlots);
  hwc->softCapture.buffer = nullptr;
  __glQ7ExcResumeStreamOut(gc, 1, 1);
  // The capture's layout is over; the unit stays on only for the
  // application's transform feedback or running statistics queries.
  if (so.layout == &so.internal) so.internal.entryCount = 0;
  so.enable = gc->draw.transformFeedbackActive || so.activeQueries > 0;
  markStreamOut(hwc, kHwStreamOutDirtyLayout);
  so.rasterizerDiscard = gc->state.enables.rasterizerDiscard;
  hwc->draw.rasterizerDiscard = gc->state.enables.rasterizerDiscard;
  hwc->emit.dirty.vertexVariantBits |= 1;
  const HwShader* geometry = hwc->shaderValidation.geometryShader;
  so.geometrySerial = geometry ? geometry->serial : 0;
  hwc->emit.dirty.keyBits |= kKeyStateKey;
}
