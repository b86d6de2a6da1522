// The pixel path: before each pixel operation slot 26 points the context's
// functions in use at the hardware or the software set (and, while a pixel
// buffer is bound, plugs the buffer transfers into slots 7 and 8); slot 27
// frees what the operation kept and restores the defaults. The hardware set
// draws and copies no client pixels itself; it reads them back: the read
// surface's rectangle is copied by the GPU into host memory in a layout close
// to the surface's own, which the CPU pixel pipeline then converts; a read
// that changes only the byte order of 8-bit pixels whose rows lie side by
// side in the client's memory is copied there at once.
#include "device/pixel_path.h"
#include "device/flush_finish.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "context_access.h"
#include "device/draw_steps.h"
#include "device/framebuffers.h"
#include "device/hwcontext.h"
#include "device/pixel_buffers.h"
#include "device/resource_views.h"
#include "device_gen/device_slot_functions.h"
#include "device_gen/readback_format_table.h"
#include "gl/context.h"
#include "gl/drawable.h"
#include "gl/error.h"
#include "gl/matrix.h"
#include "hwlayer/blit.h"
#include "hwlayer/formats.h"
#include "hwlayer/resource_create.h"
#include "pixel/pixel_pipeline.h"
#include "platform/appprofile.h"

namespace {

using hwdev::hwOf;
using hwdev::release;
using hwdev::zeroAlloc;

// Operations of slots 26 and 27.
constexpr uint32_t kOpDrawPixels = 1, kOpReadPixels = 2, kOpCopyPixels = 3, kOpBitmap = 4;
// Buffer binding points of the pixel pack and unpack buffers.
constexpr int kBindingPack = 2, kBindingUnpack = 3;

constexpr uint32_t kStagingUsage = 1;
constexpr uint32_t kTiledUsage = 4;
constexpr uint32_t kShadowClassLinear = 1;
// Option bits of the staging copy: formats equal, and the pair one
// application needs.
constexpr uint8_t kCopyFormatsEqual = 1u << 0;
constexpr uint8_t kCopyApplicationBits = 0x0C;
constexpr uint32_t kAppReadbackBits = 130;

void useHardwareSet(GLContext* gc) { gc->deviceFunctions = gc->deviceTable.slots; }
void useSoftwareSet(GLContext* gc) { gc->deviceFunctions = gc->swDeviceFunctions.slots; }
bool softwareSetCurrent(const GLContext* gc) {
  return gc->deviceFunctions == gc->swDeviceFunctions.slots;
}

// ---- the pixel-transfer tests -----------------------------------------------------

// Exactly 1.0 and 0.0: a NaN is neither.
bool one(float v) { return v == 1.0f; }
bool zero(float v) { return v == 0.0f; }

bool colourTransferIdentity(const GLContext* gc) {
  const GLPixelTransferState& t = gc->pixel.transfer;
  const GLEnableState& on = gc->state.enables;
  const GLMatrix* colourMatrix = gc->matrices.colorStack.top;
  return one(t.redScale) && one(t.greenScale) && one(t.blueScale) && one(t.alphaScale) &&
         zero(t.redBias) && zero(t.greenBias) && zero(t.blueBias) && zero(t.alphaBias) &&
         !t.mapColor && !on.colorTable && !on.postConvolutionColorTable && !on.convolution2D &&
         !on.separable2D && !on.histogram && !on.minmax &&
         (!colourMatrix || colourMatrix->matrix.matrixClass == kGLMatrixIdentity);
}
bool depthTransferIdentity(const GLContext* gc) {
  const GLPixelTransferState& t = gc->pixel.transfer;
  return one(t.depthScale) && zero(t.depthBias);
}
bool indexTransferIdentity(const GLContext* gc) {
  const GLPixelTransferState& t = gc->pixel.transfer;
  return t.indexShift == 0 && t.indexOffset == 0 && !t.mapStencil;
}

}  // namespace

// A draw from an unpack buffer goes through a program that applies none of
// the pixel transfer, the zoom or these fragment operations: it is taken
// only when none of them would change the result.
bool __glQ7ExcPixelBufferDrawPossible(const GLContext* gc) {
  const GLPixelTransferState& t = gc->pixel.transfer;
  const GLEnableState& on = gc->state.enables;
  if (!colourTransferIdentity(gc) || !depthTransferIdentity(gc) || !indexTransferIdentity(gc))
    return false;
  if (t.zoomX != 1.0f || t.zoomY != 1.0f) return false;
  if (on.alphaTest || on.depthTest || on.stencilTest || on.colorLogicOp || on.logicOp) return false;
  return std::none_of(std::begin(on.blend), std::end(on.blend), [](uint8_t b) { return b != 0; });
}

namespace {

// ---- the read-back ------------------------------------------------------------------

// One surface the read copies from.
constexpr uint32_t kHwFormatB8G8R8X8 = 81;

struct ReadSource {
  CilResource* resource;
  uint32_t subresource;
  HwReadbackFormat format;
};

CilResource* stencilCompanion(const CilResource* r) {
  return r && r->depthStencilBlock ? r->depthStencilBlock->second : nullptr;
}

CilResource* resourceOf(const HwResourceView* view) { return view ? view->resource : nullptr; }

// The read framebuffer's attachment a format reads; null for the window
// framebuffer or a read buffer that names no colour attachment.
const GLAttachment* readAttachment(const GLContext* gc, uint32_t format) {
  const GLFramebufferObject* fb = gc->readFramebuffer;
  if (!fb || fb->name == 0) return nullptr;
  switch (format) {
    case GL_STENCIL_INDEX:
      return &fb->attachments[kGLStencilAttachment];
    case GL_DEPTH_COMPONENT:
    case GL_DEPTH_STENCIL:
      return &fb->attachments[kGLDepthAttachment];
    default: {
      const uint32_t index = fb->readBuffer - GL_COLOR_ATTACHMENT0;
      return index < kGLAttachments && index < 8 ? &fb->attachments[index] : nullptr;
    }
  }
}

// The sub-resource a read takes from a resource: 0 for the window
// framebuffer, the attachment's level and layer for a framebuffer object;
// false when the attachment names none of the resource's sub-resources.
bool readSubresource(const GLContext* gc, uint32_t format, const CilResource* r, uint32_t* sub) {
  *sub = 0;
  if (gc->readFramebuffer && gc->readFramebuffer->name != 0) {
    const GLAttachment* a = readAttachment(gc, format);
    if (!a || a->level < 0 || a->layer < 0) return false;
    const uint64_t index = uint64_t(a->level) + uint64_t(a->layer) * r->levelCount;
    if (index > UINT32_MAX) return false;
    *sub = uint32_t(index);
  }
  return r->subresources ? *sub < r->subresourceCount : *sub == 0;
}

void subresourceSize(const CilResource* r, uint32_t sub, int64_t* w, int64_t* h) {
  if (r->subresources) {
    *w = r->subresources[sub].width;
    *h = r->subresources[sub].height;
  } else {
    *w = r->width;
    *h = r->height;
  }
}

bool makeSource(const GLContext* gc, uint32_t format, CilResource* r, ReadSource* out) {
  if (!r || !readSubresource(gc, format, r, &out->subresource)) return false;
  HwReadbackFormat& f = out->format;
  out->resource = r;
  return __glQ7ExcGetReadbackFormat(r->format, &f.staging, &f.format, &f.type, &f.bytes);
}

// The surfaces a read of `format` copies: one, or two for depth and stencil
// in separate surfaces; 0 when a surface is missing or cannot be read back.
uint32_t readSources(GLContext* gc, HwContext* hwc, uint32_t format, ReadSource out[2]) {
  const HwTargetState& t = hwc->targets;
  switch (format) {
    case GL_DEPTH_COMPONENT:
      return makeSource(gc, format, resourceOf(t.readDepth), &out[0]) ? 1 : 0;
    case GL_DEPTH_STENCIL:
      if (!makeSource(gc, format, resourceOf(t.readDepth), &out[0])) return 0;
      if (t.readStencilInDepth) return 1;
      return makeSource(gc, format, resourceOf(t.readStencil), &out[1]) ? 2 : 0;
    case GL_STENCIL_INDEX: {
      const HwResourceView* view = t.readStencilInDepth ? t.readDepth : t.readStencil;
      CilResource* r = resourceOf(view);
      if (view && __glQ7ExcIsDepthStencilFormat(view->format)) r = stencilCompanion(r);
      return makeSource(gc, format, r, &out[0]) ? 1 : 0;
    }
    default:
      return makeSource(gc, format, resourceOf(t.readColour), &out[0]) ? 1 : 0;
  }
}

// Byte 3 of every whole group of four of the first `total` bytes becomes
// 0xFF: the alpha of staged BGRA pixels, four pixels a vector where SSE2 is
// there (x86 stores the byte highest in each word).
void setFourthBytes(uint8_t* bytes, uint64_t total) {
  const uint64_t words = total / 4;
  uint64_t w = 0;
#ifdef __SSE2__
  const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
  for (; w + 4 <= words; w += 4) {
    auto* at = reinterpret_cast<__m128i*>(bytes + w * 4);
    _mm_storeu_si128(at, _mm_or_si128(_mm_loadu_si128(at), alpha));
  }
#endif
  for (; w < words; ++w) bytes[w * 4 + 3] = 0xFF;
}

// One source copied into fresh host memory and recorded as read-back
// source `slot`; false, with nothing kept, when the memory or the copy fails.
bool readInto(GLContext* gc, HwContext* hwc, const ReadSource& s, const int32_t rect[4],
              uint32_t slot) {
  const uint64_t rowBytes = uint64_t(rect[2]) * s.format.bytes;
  const uint64_t total = rowBytes * uint64_t(rect[3]);
  if (rowBytes > INT32_MAX || total > UINT32_MAX) return false;
  // The context's kept block serves when it is large enough: the copy
  // writes every byte the read-back holds, so it needs no clearing.
  auto& store = hwc->readBackStore[slot];
  void* memory = nullptr;
  if (store.memory && store.bytes >= total) {
    memory = store.memory;
  } else {
    memory = zeroAlloc(hwc, 1, size_t(total));
    if (memory && total <= kHwReadBackStoreLimit) {
      __glQ7ExcFreeReadBackStore(hwc, slot);
      store.memory = memory;
      store.bytes = size_t(total);
    }
  }
  if (!memory) {
    // Reported where it happens: the caller's refusal then records nothing.
    __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
    return false;
  }
  const bool copied =
      memory == store.memory
          ? __glQ7ExcBlitToKeptStaging(hwc, slot, s.resource, s.subresource, rect[0], rect[1],
                                       rect[2], rect[3], s.format.staging, uint32_t(rowBytes),
                                       uint32_t(total))
          : __glQ7ExcBlitToStagingMemory(hwc, s.resource, s.subresource, rect[0], rect[1],
                                         rect[2], rect[3], s.format.staging, uint32_t(rowBytes),
                                         uint32_t(total), memory);
  if (!copied) {
    if (memory != store.memory) release(hwc, memory);
    return false;
  }
  // A B8G8R8X8 surface has no alpha and is staged as BGRA: its fourth byte
  // is whatever the surface holds there, and GL reads alpha 1.
  if (s.resource->format == kHwFormatB8G8R8X8) setFourthBytes(static_cast<uint8_t*>(memory), total);
  gc->pixelPipeline->readBack[slot] = {memory, int32_t(rowBytes), 1, s.format.format,
                                       s.format.type};
  return true;
}

// The staging format a source is copied as straight into the client's
// image of GL format `clientFormat` (GL_RGBA or GL_BGRA, unsigned bytes),
// for the four-channel 8-bit surfaces whose copy into that byte order takes
// the same way as their staging copy (a CPU copy when the CPU is preferred,
// else a draw): B8G8R8A8 (80) and B8G8R8X8 (81) in either order, R8G8B8A8
// (28) as B, G, R, A as it is always staged, its sRGB twin (29) as it is
// stored; 0 for any other pair. The copy gives a surface without alpha
// opaque alpha.
uint32_t directStagingFormat(uint32_t surface, uint32_t clientFormat) {
  constexpr uint32_t kRgba8 = 28, kRgba8Srgb = 29, kBgra8 = 80;
  switch (surface) {
    case kBgra8:
    case kHwFormatB8G8R8X8:
      return clientFormat == GL_RGBA ? kRgba8 : kBgra8;
    case kRgba8:
      return clientFormat == GL_BGRA ? kBgra8 : 0;
    case kRgba8Srgb:
      return clientFormat == GL_RGBA ? kRgba8Srgb : 0;
    default:
      return 0;
  }
}

// One colour source copied straight into the client's image the GL side
// offered (pipe->directRows), when the image's rows are the rectangle's
// rows side by side and hold it whole; false when the read does not allow
// that or the copy fails, and the read then stages as it always does.
bool readDirect(HwContext* hwc, GLPixelPipeline* pipe, const ReadSource& s, const int32_t rect[4],
                uint32_t format, uint32_t type) {
  if (!pipe->directRows || type != GL_UNSIGNED_BYTE || format != pipe->directFormat) return false;
  const uint32_t staging = directStagingFormat(s.resource->format, format);
  if (!staging || s.format.bytes != 4) return false;
  const int64_t dx = int64_t(rect[0]) - pipe->directX, dy = int64_t(rect[1]) - pipe->directY;
  const int64_t stride = pipe->directRowStride, rowBytes = int64_t(rect[2]) * 4;
  // Rows side by side (or one row): a copy never writes between them.
  if (dx < 0 || dy < 0 || (stride != rowBytes && rect[3] != 1) || rowBytes > INT32_MAX)
    return false;
  const int64_t offset = dy * stride + dx * 4;  // inside the image: no overflow
  const int64_t total = rowBytes * rect[3];
  if (total > UINT32_MAX || offset > pipe->directBytes || total > pipe->directBytes - offset)
    return false;
  uint8_t* memory = pipe->directRows + offset;
  if (reinterpret_cast<uintptr_t>(memory) % 4) return false;
  return __glQ7ExcBlitToClientMemory(hwc, s.resource, s.subresource, rect[0], rect[1], rect[2],
                                     rect[3], staging, uint32_t(rowBytes), uint32_t(total), memory);
}

void freeReadBack(HwContext* hwc, GLPixelPipeline* pipe) {
  for (GLPixelReadBackSource& rb : pipe->readBack) {
    // The context's kept blocks stay for the next read.
    bool kept = false;
    for (const auto& store : hwc->readBackStore) kept = kept || rb.memory == store.memory;
    if (!kept) release(hwc, rb.memory);
    rb = {};
  }
  pipe->readBackX = pipe->readBackY = pipe->readBackWidth = pipe->readBackHeight = 0;
}

}  // namespace

// ---- the read-back format table -------------------------------------------------------

uint32_t __glQ7ExcReadbackFormatCount() { return kReadbackFormatRowCount; }

bool __glQ7ExcGetReadbackFormat(uint32_t hardwareFormat, uint32_t* staging, uint32_t* format,
                                uint32_t* type, uint32_t* bytes) {
  const ReadbackFormatRow* end = kReadbackFormatRows + kReadbackFormatRowCount;
  const ReadbackFormatRow* row = std::lower_bound(
      kReadbackFormatRows, end, hardwareFormat,
      [](const ReadbackFormatRow& r, uint32_t code) { return r.source < code; });
  if (row == end || row->source != hardwareFormat) return false;
  *staging = row->staging;
  *format = row->format;
  *type = row->type;
  *bytes = row->bytes;
  return true;
}

// ---- the copy into host memory -------------------------------------------------------

namespace {

// What a staging resource was made for: a kept one serves a read with the
// same shape, format and memory.
struct StagingShape {
  uint32_t kind, format, width, height, rowBytes, totalBytes, sampleCount, sampleMode;
  void* memory;
  bool operator==(const StagingShape&) const = default;
};

StagingShape shapeOf(const CilResource* source, int32_t width, int32_t height,
                     uint32_t stagingFormat, uint32_t rowBytes, uint32_t totalBytes, void* memory) {
  // A cube face or a volume's slice is two-dimensional in the staging memory.
  const uint32_t kind = source->kind == kCilKindCube || source->kind == kCilKind3D ? kCilKind2D
                                                                                  : source->kind;
  return {kind, stagingFormat, uint32_t(width), uint32_t(height), rowBytes, totalBytes,
          source->sampleCount, source->sampleMode, memory};
}

// A one-slice staging resource of `shape` in the caller's memory, its record
// in a block of its own (*block); null when either cannot be made.
CilResource* makeStaging(HwContext* hwc, const StagingShape& shape, void** block) {
  const CilResourceDesc desc = {kCilFlagCallerMemory, 0, 1, 1, shape.kind, shape.format};
  const uint32_t size = __glQ7ExcGetResourceRecordSize(hwc, &desc);
  *block = size > kHwResourceOffset ? zeroAlloc(hwc, 1, size) : nullptr;
  if (!*block) return nullptr;
  HwResourceRecord* holder = __glQ7ExcInitResourceRecord(*block);
  holder->usage = kStagingUsage;
  CilResource* staging = holder->resource;
  staging->owner = holder;
  staging->usage = kStagingUsage;
  staging->kind = shape.kind;
  staging->width = shape.width;
  staging->height = shape.height;
  staging->depth = 1;
  staging->levelCount = 1;
  staging->arraySize = 1;
  staging->subresourceCount = 1;
  staging->sampleCount = shape.sampleCount;
  staging->sampleMode = shape.sampleMode;
  staging->flags = kCilFlagCallerMemory;
  staging->flags2 = 0;
  staging->format = shape.format;
  staging->recordSize = size - uint32_t(kHwResourceOffset);
  const CilLayoutEntry host = {shape.width, shape.height, 1,
                               uint64_t(reinterpret_cast<uintptr_t>(shape.memory)), shape.rowBytes,
                               shape.totalBytes};
  CilCreateRequest request = {};
  request.resource = staging;
  request.source = uint64_t(reinterpret_cast<uintptr_t>(&host));
  request.bindingRowCount = 1;
  if (cilCreateResource(&hwc->head.device, &request) != 0) {
    release(hwc, *block);
    *block = nullptr;
    return nullptr;
  }
  return staging;
}

void destroyStaging(HwContext* hwc, CilResource* staging, void* block) {
  if (staging) cilDestroyResource(&hwc->head.device, staging);
  release(hwc, block);
}

// The checks of a staging copy: the rectangle inside the sub-resource, rows
// that hold the staged pixels and memory that holds the rows.
bool stagingCopyFits(HwContext* hwc, const CilResource* source, uint32_t subresource, int32_t x,
                     int32_t y, int32_t width, int32_t height, uint32_t stagingFormat,
                     uint32_t rowBytes, uint32_t totalBytes, const void* memory) {
  if (!hwc || !source || !memory || width <= 0 || height <= 0 || x < 0 || y < 0) return false;
  if (source->subresources ? subresource >= source->subresourceCount : subresource != 0)
    return false;
  int64_t W = 0, H = 0;
  subresourceSize(source, subresource, &W, &H);
  if (int64_t(x) + width > W || int64_t(y) + height > H) return false;
  const uint64_t pixelBits = uint64_t(width) * cilFormatBits(stagingFormat);
  if (!pixelBits || uint64_t(rowBytes) * 8 < pixelBits) return false;
  return uint64_t(rowBytes) * uint32_t(height) <= totalBytes;
}

// Copies the rectangle into the staging resource (checked by the caller).
bool copyToStaging(HwContext* hwc, CilResource* source, uint32_t subresource, int32_t x, int32_t y,
                   int32_t width, int32_t height, CilResource* staging) {
  int64_t W = 0, H = 0;
  subresourceSize(source, subresource, &W, &H);
  CilBlitRequest q = {};
  q.source = source;
  q.dest = staging;
  q.sourceSubresource = subresource;
  q.destSubresource = 0;
  q.subresourceCount = 1;
  // The staged rows run bottom row first; a y-inverted surface stores its
  // top row first, so its box is taken upwards (top below bottom).
  if (hwc->targets.readYInverted) {
    const int32_t y1 = int32_t(H - y), y0 = y1 - height;
    q.sourceBox = {x, y1, x + width, y0, 0, 1};
  } else {
    q.sourceBox = {x, y, x + width, y + height, 0, 1};
  }
  q.destBox = {0, 0, width, height, 0, 1};
  if (source->format == staging->format) q.blitFlags |= kCopyFormatsEqual;
  HwDevice* device = &hwc->head.device;
  const HwAppRecord* app = device->appRecord;
  if (app && app->applicationId == kAppReadbackBits) q.blitFlags |= kCopyApplicationBits;

  if ((source->flags & kCilFlagTiled) && source->usage == kTiledUsage) {
    // A tiled surface goes through the staging resource's linear twin.
    CilCreateRequest twin = {};
    twin.source = uint64_t(reinterpret_cast<uintptr_t>(staging));
    twin.shadowClass = kShadowClassLinear;
    if (cilGetShadowResource(device, &twin, 0, staging->owner) != 0 || !twin.resource)
      return false;
    CilBlitRequest second = q;
    q.dest = twin.resource;
    second.source = twin.resource;
    second.sourceSubresource = 0;
    second.sourceBox = q.destBox;
    second.blitFlags = kCopyFormatsEqual | (q.blitFlags & kCopyApplicationBits);
    return cilBlt(device, &q) == 0 && cilBlt(device, &second) == 0;
  }
  return cilBlt(device, &q) == 0;
}

}  // namespace

bool __glQ7ExcBlitToStagingMemory(HwContext* hwc, CilResource* source, uint32_t subresource,
                                  int32_t x, int32_t y, int32_t width, int32_t height,
                                  uint32_t stagingFormat, uint32_t rowBytes, uint32_t totalBytes,
                                  void* memory) {
  if (!stagingCopyFits(hwc, source, subresource, x, y, width, height, stagingFormat, rowBytes,
                       totalBytes, memory))
    return false;
  void* block = nullptr;
  CilResource* staging = makeStaging(
      hwc, shapeOf(source, width, height, stagingFormat, rowBytes, totalBytes, memory), &block);
  if (!staging) return false;
  const bool ok = copyToStaging(hwc, source, subresource, x, y, width, height, staging);
  destroyStaging(hwc, staging, block);
  return ok;
}

namespace {

// The copy into `memory` (checked by the caller) through the staging
// resource kept in `kept`, made anew when the read's shape, format or
// memory differ from the one it was made for.
template <typename Kept>
bool copyThroughKept(HwContext* hwc, Kept& kept, CilResource* source, uint32_t subresource,
                     int32_t x, int32_t y, int32_t width, int32_t height, uint32_t stagingFormat,
                     uint32_t rowBytes, uint32_t totalBytes, void* memory) {
  const StagingShape shape =
      shapeOf(source, width, height, stagingFormat, rowBytes, totalBytes, memory);
  StagingShape made{};
  static_assert(sizeof made <= sizeof kept.shape);
  memcpy(&made, kept.shape, sizeof made);
  if (!kept.staging || !(made == shape)) {
    destroyStaging(hwc, kept.staging, kept.stagingBlock);
    kept.staging = nullptr;
    kept.stagingBlock = nullptr;
    kept.staging = makeStaging(hwc, shape, &kept.stagingBlock);
    if (!kept.staging) return false;
    memcpy(kept.shape, &shape, sizeof shape);
  }
  return copyToStaging(hwc, source, subresource, x, y, width, height, kept.staging);
}

}  // namespace

bool __glQ7ExcBlitToKeptStaging(HwContext* hwc, uint32_t slot, CilResource* source,
                                uint32_t subresource, int32_t x, int32_t y, int32_t width,
                                int32_t height, uint32_t stagingFormat, uint32_t rowBytes,
                                uint32_t totalBytes) {
  if (!hwc || slot >= std::size(hwc->readBackStore)) return false;
  auto& store = hwc->readBackStore[slot];
  if (!store.memory || totalBytes > store.bytes ||
      !stagingCopyFits(hwc, source, subresource, x, y, width, height, stagingFormat, rowBytes,
                       totalBytes, store.memory))
    return false;
  return copyThroughKept(hwc, store, source, subresource, x, y, width, height, stagingFormat,
                         rowBytes, totalBytes, store.memory);
}

bool __glQ7ExcBlitToClientMemory(HwContext* hwc, CilResource* source, uint32_t subresource,
                                 int32_t x, int32_t y, int32_t width, int32_t height,
                                 uint32_t stagingFormat, uint32_t rowBytes, uint32_t totalBytes,
                                 void* memory) {
  if (!stagingCopyFits(hwc, source, subresource, x, y, width, height, stagingFormat, rowBytes,
                       totalBytes, memory))
    return false;
  return copyThroughKept(hwc, hwc->directStaging, source, subresource, x, y, width, height,
                         stagingFormat, rowBytes, totalBytes, memory);
}

void __glQ7ExcFreeReadBackStore(HwContext* hwc, uint32_t slot) {
  if (!hwc || slot >= std::size(hwc->readBackStore)) return;
  auto& store = hwc->readBackStore[slot];
  destroyStaging(hwc, store.staging, store.stagingBlock);
  release(hwc, store.memory);
  store = {};
}

void __glQ7ExcFreeReadBackStore(HwContext* hwc) {
  if (!hwc) return;
  for (uint32_t slot = 0; slot < std::size(hwc->readBackStore); ++slot)
    __glQ7ExcFreeReadBackStore(hwc, slot);
  destroyStaging(hwc, hwc->directStaging.staging, hwc->directStaging.stagingBlock);
  hwc->directStaging = {};
}

// ---- the slots ---------------------------------------------------------------------

uint32_t __glQ7ExcDrawPixels(GLContext*, int32_t, int32_t, uint32_t, uint32_t, const void*) {
  return 0;
}

uint32_t __glQ7ExcCopyPixels(GLContext*, int32_t, int32_t, int32_t, int32_t, uint32_t) { return 0; }

void __glQ7ExcEmptyHook11(GLContext*, float, float, float, float) {}

// 1 when the rectangle is in host memory: recorded as the read-back
// sources, or written into the client's image the GL side offered (then
// readBackDirect is set and nothing is left to convert).
uint32_t __glQ7ExcReadPixels(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height,
                             uint32_t format, uint32_t type, void*) {
  HwContext* hwc = hwOf(gc);
  GLPixelPipeline* pipe = gc ? gc->pixelPipeline : nullptr;
  if (!hwc || !pipe) return 0;
  freeReadBack(hwc, pipe);
  ReadSource sources[2] = {};
  const uint32_t count = readSources(gc, hwc, format, sources);
  if (!count) return 0;

  // The rectangle clipped to every surface read, so that the read-back
  // holds only pixels that were copied.
  int64_t x0 = x, y0 = y, x1 = int64_t(x) + std::max(width, 0),
          y1 = int64_t(y) + std::max(height, 0);
  for (uint32_t i = 0; i < count; ++i) {
    int64_t W = 0, H = 0;
    subresourceSize(sources[i].resource, sources[i].subresource, &W, &H);
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min(x1, W);
    y1 = std::min(y1, H);
  }
  // Nothing of the rectangle lies on the surface: nothing to read.
  if (x1 <= x0 || y1 <= y0) return 1;
  const int32_t rect[4] = {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};

  // Colour whose pixels only change their byte order lands in the client's
  // image at once: no staging block and no second pass over the pixels.
  if (count == 1 && readDirect(hwc, pipe, sources[0], rect, format, type)) {
    pipe->readBackDirect = 1;
    return 1;
  }
  for (uint32_t i = 0; i < count; ++i)
    if (!readInto(gc, hwc, sources[i], rect, i)) {
      freeReadBack(hwc, pipe);
      return 0;
    }
  pipe->readBackX = rect[0];
  pipe->readBackY = rect[1];
  pipe->readBackWidth = rect[2];
  pipe->readBackHeight = rect[3];
  return 1;
}

void __glQ7ExcChoosePixelPath(GLContext* gc, uint32_t operation, uint32_t format) {
  if (!gc) return;
  switch (operation) {
    case kOpDrawPixels:
      if (gc->objects.bufferBindings[kBindingUnpack].name != 0 && __glQ7ExcPixelBufferDrawPossible(gc)) {
        useHardwareSet(gc);
        __glDeviceStore<kDevDrawPixels>(gc->deviceTable, &__glQ7ExcDrawPixelsFromBuffer);
      } else {
        useSoftwareSet(gc);
      }
      return;
    case kOpReadPixels: {
      bool hardware = true;
      switch (format) {
        case GL_RGBA:
          hardware = colourTransferIdentity(gc);
          break;
        case GL_DEPTH_COMPONENT:
          hardware = depthTransferIdentity(gc);
          break;
        case GL_DEPTH_STENCIL:
          hardware = depthTransferIdentity(gc) && indexTransferIdentity(gc);
          break;
        default:
          break;
      }
      if (gc->objects.bufferBindings[kBindingPack].name != 0) {
        hardware = true;
        __glDeviceStore<kDevReadPixels>(gc->deviceTable, &__glQ7ExcReadPixelsToBuffer);
      }
      if (hardware)
        useHardwareSet(gc);
      else
        useSoftwareSet(gc);
      return;
    }
    case kOpCopyPixels:
      useSoftwareSet(gc);
      return;
    case kOpBitmap:
      if (gc->renderMode == GL_RENDER)
        useHardwareSet(gc);
      else
        useSoftwareSet(gc);
      return;
    default:
      return;
  }
}

void __glQ7ExcFreePixelPathResources(GLContext* gc, uint32_t operation) {
  if (!gc) return;
  HwContext* hwc = hwOf(gc);
  if (hwc && gc->pixelPipeline) freeReadBack(hwc, gc->pixelPipeline);
  if (softwareSetCurrent(gc)) {
    if (hwc) __glQ7ExcClearTargetReadyFlag(hwc);
    useHardwareSet(gc);
  }
  __glDeviceStore<kDevReadPixels>(gc->deviceTable, &__glQ7ExcReadPixels);
  __glDeviceStore<kDevDrawPixels>(gc->deviceTable, &__glQ7ExcDrawPixels);
  // The changed markers: the front buffer's under front-buffer rendering,
  // and the drawable's for the operations that write pixels.
  GLDrawable* d = gc->drawDrawable;
  if ((gc->contextFlags & kGLFlagFrontRendering) && d) {
    __glQ7ExcMarkDrawable(d->hwBytes, kHwDrawableFrontWrittenByte);
    if (operation == kOpDrawPixels || operation == kOpCopyPixels || operation == kOpBitmap)
      __glQ7ExcMarkDrawable(d->hwBytes, kHwDrawableWrittenByte);
  }
}
