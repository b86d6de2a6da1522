// glBitmap on the GPU (device slot 10). With no fragment operation in force
// and a 32-bit BGRA or 16-bit 565 colour target, the bitmap goes to the
// two-dimensional engine as a monochrome-expansion blit whose rows travel
// inline in the command. Otherwise it is expanded to one byte per pixel,
// uploaded as an 8-bit texture and drawn as a textured quad through the
// context's own GL entries, so that every fragment operation applies to it.
// The raster position is advanced by the GL side.
#include "device/bitmap.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "api_gen/dispatch_access.h"
#include "api_gen/slot_numbers.h"
#include "device/buffers.h"
#include "device/emit.h"
#include "device/hooks.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "gl/core_state.h"
#include "gl/drawable.h"
#include "hwlayer/blit.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/fences.h"
#include "hwlayer/formats.h"
#include "hwlayer/hazards.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/resource_create.h"
#include "hwlayer/surfaces.h"
#include "hwlayer/views.h"
#include "pixel/client_copy.h"
#include "pixel/pixel_commands.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_state.h"
#include "platform/cm.h"
#include "platform/os.h"
#include "context_access.h"

namespace {

using hwdev::hwOf;
using hwdev::release;
using hwdev::zeroAlloc;

constexpr uint32_t kFormatBGRA8 = 80;
constexpr uint32_t kFormatB5G6R5 = 82;
constexpr uint32_t kFormatR8 = 61;
constexpr uint32_t kTarget2D = 1;  // GL texture target index of a 2D texture
constexpr uint32_t kStagingUsage = 1;
constexpr uint32_t kSampledUsage = 6;
// Bit 14 of the chip's capability word: the engine honours the depth test.
constexpr uint64_t kCapsBitmapDepthTest = uint64_t(1) << 14;
// The fields the packet's position, size and clip words can hold.
constexpr int64_t kPositionLimit = 0xFFF;
constexpr int64_t kClipLimit = 0x7FFF;
constexpr int64_t kSizeLimit = 0xFFFF;
// The destination's relocation type and the engine the target is used by.
constexpr uint32_t kDestinationRelocation = 2;
constexpr uint32_t kEngineClass2d = 2;
constexpr uint32_t kUnit2d = 1;
// What the quad's state save covers: current values, polygon state and
// stipple, lighting, viewport, transform and enables.
constexpr GLbitfield kQuadAttribs = GL_CURRENT_BIT | GL_POLYGON_BIT | GL_POLYGON_STIPPLE_BIT |
                                    GL_LIGHTING_BIT | GL_VIEWPORT_BIT | GL_TRANSFORM_BIT |
                                    GL_ENABLE_BIT;
static_assert(kQuadAttribs == 0x3859);
// The emission words the quad marks: keyBits byte 0 bit 2 (pixel control)
// and byte 1 bit 4 (the bitmap texture); state-key byte 4 bit 7; and after
// it, the stipple and line state of the raster group.
constexpr uint32_t kKeyPixelControl = 1u << 2;
constexpr uint32_t kKeyBitmapTexture = 1u << 12;
constexpr uint8_t kStateKeyBitmap = 0x80;
constexpr uint32_t kRasterBitsAfterQuad = 0x44u << 8 | 0x01u << 16;
// What follows the rows: the flushes of the engine's caches and the idle word.
constexpr uint32_t kPacketTail[3] = {0xD0140000u, 0xD0180000u, 0xEF000400u};

HwDevice* deviceOf(HwContext* hwc) { return &hwc->head.device; }

// A window coordinate as a whole number, kept to a range every later sum
// fits in (far outside any surface; NaN counts as 0).
constexpr double kCoordinateLimit = double(int64_t(1) << 40);
int64_t whole(double v) {
  if (!(v == v)) return 0;
  return int64_t(std::clamp(v, -kCoordinateLimit, kCoordinateLimit));
}
int64_t truncated(float v) { return whole(std::trunc(double(v))); }

// ---- the bitmap's bytes ----------------------------------------------------------

int32_t rowBytes(int32_t width) { return (width + 7) / 8; }

// Bytes from the image's address to the end of its last byte under the
// unpack state; -1 when the layout does not fit.
int64_t clientExtent(GLContext* gc, int32_t width, int32_t height) {
  GLPixelPipeline* pipe = gc->pixelPipeline;
  if (!pipe) return -1;
  __glPixelResetPipeline(pipe);
  return __glPixelSetupClientSource(gc, pipe, width, height, 1, GL_COLOR_INDEX, GL_BITMAP, nullptr)
             ? pipe->source.extent
             : -1;
}

// The bitmap as the two ways read it: tightly packed rows, most significant
// bit first. The unpack buffer (mapped when it keeps no current CPU copy)
// and a repacked copy are released with it.
class BitmapSource {
 public:
  BitmapSource(GLContext* gc, HwContext* hwc, int32_t width, int32_t height,
               const uint8_t* bitmap, GLBufferObject* unpack)
      : hwc_(hwc) {
    const uint8_t* src = bitmap;
    if (unpack) {
      const uintptr_t offset = reinterpret_cast<uintptr_t>(bitmap);
      const uint8_t* base = nullptr;
      if (unpack->shadow && unpack->mapUsesShadow && unpack->shadowCurrent) {
        base = unpack->shadow;
      } else if (auto* b = unpack->hw) {
        map_ = {b, kHwLockRead, nullptr};
        if (__glQ7ExcMapBuffer(hwc, &map_) && map_.pointer) {
          mapped_ = true;
          base = static_cast<const uint8_t*>(map_.pointer);
        }
      }
      // The image's bytes under the unpack state lie inside the buffer.
      const int64_t extent = clientExtent(gc, width, height);
      if (!base || extent < 0 || offset > unpack->size || uint64_t(extent) > unpack->size - offset)
        return;
      src = base + offset;
    }
    if (!src) return;
    const GLPixelStoreState& u = gc->pixel.unpack;
    const int32_t alignment = u.alignment > 1 ? u.alignment : 1;
    const bool tight = rowBytes(width) % alignment == 0 && u.rowLength == 0 && u.skipRows == 0 &&
                       u.skipPixels == 0 && u.lsbFirst == 0;
    if (tight) {
      rows_ = src;
      return;
    }
    const size_t size = __glImageSize(width, height, GL_COLOR_INDEX, GL_BITMAP);
    if (!size) return;
    repacked_ = static_cast<uint8_t*>(zeroAlloc(hwc, 1, size));
    if (!repacked_) return;
    __glUnpackImage(gc, width, height, GL_COLOR_INDEX, GL_BITMAP, src, repacked_);
    rows_ = repacked_;
  }
  ~BitmapSource() {
    release(hwc_, repacked_);
    if (mapped_) __glQ7ExcUnmapBuffer(hwc_, &map_);
  }
  BitmapSource(const BitmapSource&) = delete;
  BitmapSource& operator=(const BitmapSource&) = delete;

  const uint8_t* rows() const { return rows_; }

 private:
  HwContext* hwc_;
  HwMapRequest map_{};
  bool mapped_ = false;
  uint8_t* repacked_ = nullptr;
  const uint8_t* rows_ = nullptr;
};

// ---- the two-dimensional way -------------------------------------------------------

// The GL state under which the engine's blit draws what the GL would.
bool fragmentOperationsOff(GLContext* gc, HwContext* hwc) {
  const GLEnableState& e = gc->state.enables;
  const HwAppFlags* caps = hwc->head.appFlags;
  const bool depthHonoured = caps && (caps->flagWord & kCapsBitmapDepthTest);
  const bool conditional =
      hwc->draw.conditionalRenderActive != 0 || deviceOf(hwc)->hw.conditionalRender != 0;
  return gc->state.enabledTargetUnits == 0 && !e.fragmentProgramARB && !e.fragmentShaderATI &&
         !e.fog && hwc->targets.samples <= 1 && !e.alphaTest && !e.stencilTest &&
         !e.stencilTestTwoSide && (!e.depthTest || depthHonoured) && !e.depthBoundsTest &&
         !e.blend[0] && !e.logicOp && !e.colorLogicOp && !e.indexLogicOp &&
         std::popcount(hwc->targets.colourEnableMask) <= 1 && !e.rasterizerDiscard &&
         !conditional;
}

HwResourceView* colourTarget0(HwContext* hwc) {
  HwResourceView* v = hwc->targets.colour[0];
  return v && v->resource ? v : nullptr;
}

bool engineFormat(uint32_t format) { return format == kFormatBGRA8 || format == kFormatB5G6R5; }

// A channel of the raster colour in the target's range: scaled by the
// drawable's factor, clamped to [0, max] and truncated.
uint32_t channel(float value, float scale, uint32_t max) {
  const float v = value * scale;
  if (!(v > 0.0f)) return 0;  // also NaN
  return v >= float(max) ? max : uint32_t(v);
}

struct ColourAndMask {
  uint32_t colour;
  uint32_t mask;
};

ColourAndMask colourFor(GLContext* gc, uint32_t format) {
  const float* c = gc->state.raster.color;
  const float* s = gc->swRaster.drawColor.scale;
  const uint8_t* m = gc->state.colorBuffer.colorMasks[0];
  if (format == kFormatBGRA8) {
    const uint32_t r = channel(c[0], s[0], 255), g = channel(c[1], s[1], 255);
    const uint32_t b = channel(c[2], s[2], 255), a = channel(c[3], s[3], 255);
    return {b | g << 8 | r << 16 | a << 24, (m[0] ? 0x00FF0000u : 0) | (m[1] ? 0x0000FF00u : 0) |
                                                (m[2] ? 0x000000FFu : 0) | (m[3] ? 0xFF000000u : 0)};
  }
  const uint32_t r = channel(c[0], s[0], 31), g = channel(c[1], s[1], 63);
  const uint32_t b = channel(c[2], s[2], 31);
  const uint32_t half = b | g << 5 | r << 11;
  return {half | half << 16, (m[0] ? 0xF800F800u : 0) | (m[1] ? 0x07E007E0u : 0) |
                                 (m[2] ? 0x001F001Fu : 0)};
}

uint32_t ceilLog2(uint32_t v) {
  uint32_t n = 0;
  while ((uint64_t(1) << n) < v) ++n;
  return n;
}

// The destination descriptor: the format code with the linear pitch in
// bytes, or the tiled layout; false when a field cannot hold it.
bool descriptorOf(HwDevice* device, const CilResource* r, const CilSubresource& sub,
                  uint32_t format, uint32_t* out) {
  const uint32_t bits = cilFormatBits(format);
  uint32_t d = (format & 0x7F) << kHwBitmapDescriptorFormatShift;
  if (!(r->flags & kCilFlagTiled)) {
    const uint64_t bytes = uint64_t(sub.paddedWidth) * bits / 8;
    if (bytes > 0xFFFFF) return false;
    *out = d | uint32_t(bytes);
    return true;
  }
  d |= kHwBitmapDescriptorTiled;
  if (sub.stateBits & kCilSubSmallTiled) {
    const uint32_t w = ceilLog2(sub.paddedWidth), h = ceilLog2(sub.paddedHeight);
    if (w > 15 || h > 15) return false;
    *out = d | kHwBitmapDescriptorPowerOfTwo | w | h << 4;
    return true;
  }
  const uint32_t a = cilGetSizeClassCapsA(device, bits, 0);
  const uint32_t b = cilGetSizeClassCapsB(device, bits, 0);
  if (!a || !b) return false;
  const uint32_t w = sub.paddedWidth / a, h = sub.paddedHeight / b;
  if (w > 0x3FF || h > 0x3FF) return false;
  *out = d | w | h << 10;
  return true;
}

// Brings the target into a state the engine can write; a negative status
// when the waits it needs cannot be written.
int32_t prepareTarget(HwDevice* device, CilResource* r, uint32_t subresource,
                      const CilSubresource& sub, const CilSliceLayout& slice) {
  if (r->usage != 1) cilResolveSurface(device, r, kCilResolveWrite, nullptr);
  const bool sliceState = (slice.stateBits & (kCilSliceFastClear | kCilSliceCompressed)) != 0;
  const bool compressed = (sub.stateBits & kCilSubCompressed) && !(sub.stateBits & kCilSubCurrent0);
  if (sliceState || compressed) cilPrepareSurfaceAccess(device, r, subresource, 1, nullptr);
  if (r->usage != 1) {
    const CilUseRequest use{r->bindingBlock, kEngineClass2d, kUnit2d};
    cilTrackResourceUse(device, &use);
  }
  return int32_t(cilFlushPending(device, nullptr));
}

// One row of the packet: the full dwords as the bytes come, then the
// partial dword with the bits past the row cleared.
uint32_t* putRow(uint32_t* p, const uint8_t* row, int32_t width) {
  const uint32_t full = uint32_t(width) / 32;
  memcpy(p, row, full * 4);
  p += full;
  if (const uint32_t rest = uint32_t(width) % 32) {
    uint8_t bytes[4] = {};
    const uint32_t n = (rest + 7) / 8;
    memcpy(bytes, row + full * 4, n);
    if (const uint32_t bits = uint32_t(width) % 8) bytes[n - 1] &= uint8_t(0xFF << (8 - bits));
    memcpy(p++, bytes, 4);
  }
  return p;
}

// ---- the textured quad ------------------------------------------------------------

// The bitmap texture: a host-memory staging image over the expanded bytes,
// copied into a sampled video-memory texture with its view.
struct QuadTexture {
  HwContext* hwc = nullptr;
  uint8_t* texels = nullptr;
  HwResourceRecord* staging = nullptr;
  HwResourceRecord* sampled = nullptr;
  HwResourceView* view = nullptr;

  ~QuadTexture() {
    if (view) release(hwc, view);
    for (HwResourceRecord* r : {staging, sampled})
      if (r) {
        cilDestroyResource(deviceOf(hwc), r->resource);
        release(hwc, r);
      }
    release(hwc, texels);
  }
};

HwResourceRecord* createTexture(HwContext* hwc, uint32_t width, uint32_t height, uint32_t usage,
                                uint64_t flags, const CilLayoutEntry* layout) {
  const CilResourceDesc desc = {flags, 0, 1, 1, kCilKind2D, kFormatR8};
  const uint32_t size = __glQ7ExcGetResourceRecordSize(hwc, &desc);
  void* block = size > kHwResourceOffset ? zeroAlloc(hwc, 1, size) : nullptr;
  if (!block) return nullptr;
  HwResourceRecord* holder = __glQ7ExcInitResourceRecord(block);
  holder->usage = usage;
  CilResource* r = holder->resource;
  r->usage = usage;
  r->kind = kCilKind2D;
  r->width = width;
  r->height = height;
  r->depth = r->levelCount = r->arraySize = r->subresourceCount = 1;
  r->flags = flags;
  r->format = kFormatR8;
  r->recordSize = size - uint32_t(kHwResourceOffset);
  CilCreateRequest request = {};
  request.resource = r;
  request.source = uint64_t(reinterpret_cast<uintptr_t>(layout));
  request.bindingRowCount = 1;
  if (cilCreateResource(deviceOf(hwc), &request) != 0) {
    release(hwc, block);
    return nullptr;
  }
  return holder;
}

// 255 for a set bit, 0 for a clear one, row after row.
void expand(const uint8_t* rows, int32_t width, int32_t height, uint8_t* out) {
  const int32_t stride = rowBytes(width);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = rows + size_t(y) * size_t(stride);
    for (int32_t x = 0; x < width; ++x)
      *out++ = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
  }
}

bool makeTexture(HwContext* hwc, const uint8_t* rows, int32_t width, int32_t height,
                 QuadTexture* t) {
  t->hwc = hwc;
  const size_t texels = size_t(width) * size_t(height);
  t->texels = static_cast<uint8_t*>(zeroAlloc(hwc, 1, texels));
  if (!t->texels) return false;
  expand(rows, width, height, t->texels);
  const CilLayoutEntry layout = {uint32_t(width), uint32_t(height), 1,
                                 uint64_t(reinterpret_cast<uintptr_t>(t->texels)),
                                 uint32_t(width), uint32_t(texels)};
  t->staging = createTexture(hwc, uint32_t(width), uint32_t(height), kStagingUsage,
                             kCilFlagCallerMemory, &layout);
  if (!t->staging) return false;
  t->sampled = createTexture(hwc, uint32_t(width), uint32_t(height), kSampledUsage,
                             kCilFlagBindShaderResource, nullptr);
  if (!t->sampled) return false;
  CilBlitRequest b = {};
  b.source = t->staging->resource;
  b.dest = t->sampled->resource;
  b.subresourceCount = 1;
  b.sourceBox = b.destBox = {0, 0, width, height, 0, 1};
  if (cilBlt(deviceOf(hwc), &b) != 0) return false;
  t->view = __glQ7ExcCreateShaderResourceView(hwc, t->sampled, kFormatR8, kTarget2D, 1, 1);
  return t->view != nullptr;
}

// Calls a GL entry of the block in force; glBegin switches the block, so it
// is looked up for every call.
template <uint32_t Slot, typename... Args>
void gl(GLContext* gc, Args... args) {
  if (auto fn = __glDispatchGet<Slot>(__glBlockAtOffset(gc, gc->dispatchOffset))) fn(args...);
}

// Pushes a stack level; false when the stack was full (nothing pushed).
template <uint32_t Slot, typename... Args>
bool pushed(GLContext* gc, Args... args) {
  gc->errorCode = 0;
  gl<Slot>(gc, args...);
  return gc->errorCode == 0;
}

constexpr GLenum kSavedMatrices[3] = {GL_MODELVIEW, GL_TEXTURE, GL_PROJECTION};

void popMatrices(GLContext* gc, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    gl<kSlotMatrixMode>(gc, kSavedMatrices[i]);
    gl<kSlotPopMatrix>(gc);
  }
}

// Saves the state the quad changes. False, with nothing left pushed, when a
// stack is full: popping after a failed push would take the application's
// own level.
bool saveState(GLContext* gc) {
  if (!pushed<kSlotPushAttrib>(gc, kQuadAttribs)) return false;
  for (uint32_t i = 0; i < 3; ++i) {
    gl<kSlotMatrixMode>(gc, kSavedMatrices[i]);
    if (!pushed<kSlotPushMatrix>(gc)) {
      popMatrices(gc, i);
      gl<kSlotPopAttrib>(gc);
      return false;
    }
  }
  return true;
}

// The target size the quad's viewport covers: the drawable's, or with a
// framebuffer object bound the bound targets'.
void viewportSize(GLContext* gc, HwContext* hwc, int32_t* width, int32_t* height) {
  const bool object = gc->drawFramebuffer && gc->drawFramebuffer->name != 0;
  if (!object && gc->drawDrawable) {
    *width = gc->drawDrawable->width;
    *height = gc->drawDrawable->height;
    return;
  }
  *width = int32_t(std::min<uint32_t>(hwc->targets.width, INT32_MAX));
  *height = int32_t(std::min<uint32_t>(hwc->targets.height, INT32_MAX));
}

void setupQuadState(GLContext* gc, HwContext* hwc) {
  gl<kSlotDisable>(gc, GLenum(GL_LIGHTING));
  gl<kSlotDisable>(gc, GLenum(GL_CULL_FACE));
  gl<kSlotPolygonMode>(gc, GLenum(GL_FRONT_AND_BACK), GLenum(GL_FILL));
  for (GLenum plane = GL_CLIP_PLANE0; plane <= GL_CLIP_PLANE5; ++plane) gl<kSlotDisable>(gc, plane);
  gl<kSlotDisable>(gc, GLenum(GL_POLYGON_STIPPLE));
  gl<kSlotDisable>(gc, GLenum(GL_VERTEX_PROGRAM_ARB));
  gl<kSlotDisable>(gc, GLenum(GL_VERTEX_SHADER_EXT));
  gl<kSlotMatrixMode>(gc, GLenum(GL_MODELVIEW));
  gl<kSlotLoadIdentity>(gc);
  gl<kSlotMatrixMode>(gc, GLenum(GL_PROJECTION));
  gl<kSlotLoadIdentity>(gc);
  int32_t width = 0, height = 0;
  viewportSize(gc, hwc, &width, &height);
  gl<kSlotViewport>(gc, 0, 0, width, height);
  gl<kSlotDepthRange>(gc, 0.0, 1.0);
}

void putConstant(HwContext* hwc, uint32_t word, float value) {
  uint32_t bits;
  memcpy(&bits, &value, 4);
  HwBuiltinConstants& b = hwc->builtinConstants;
  if (b.words[word] != bits) b.changed |= kHwBuiltinBitmapChanged;
  b.words[word] = bits;
}

// The hardware-context fields the bitmap variant of the pixel program and
// the special-texture group read while the quad is drawn.
void markQuad(HwContext* hwc, HwResourceView* view, int64_t x0, int64_t y0) {
  hwc->outputEnable.value |= kHwOutputEnableBitmap;
  hwc->outputEnable.changed |= kHwOutputEnableChanged;
  putConstant(hwc, kHwBuiltinBitmapOriginX, float(x0));
  putConstant(hwc, kHwBuiltinBitmapOriginY, float(y0));
  putConstant(hwc, kHwBuiltinBitmapHeight, float(hwc->targets.height));
  hwc->defaults.bitmapView = view;
  hwc->translated.rasterFlags |= kHwRasterBitmap;
  hwc->emit.dirty.keyBits |= kKeyPixelControl | kKeyBitmapTexture;
  hwc->stateKey.bytes[4] |= kStateKeyBitmap;
}

// Back to the ordinary draws: no bitmap texture, no bitmap bit, and the
// stipple and line state re-sent.
void unmarkQuad(HwContext* hwc) {
  hwc->defaults.bitmapView = nullptr;
  hwc->outputEnable.value &= ~kHwOutputEnableBitmap;
  hwc->outputEnable.changed |= kHwOutputEnableChanged;
  hwc->translated.rasterFlags &= uint8_t(~kHwRasterBitmap);
  hwc->emit.dirty.rasterBits |= kRasterBitsAfterQuad;
  hwc->stateKey.bytes[4] &= uint8_t(~kStateKeyBitmap);
}

void drawQuad(GLContext* gc, HwContext* hwc, int32_t width, int32_t height, float xorig,
              float yorig, HwResourceView* view) {
  const GLRasterState& r = gc->state.raster;
  const int64_t x0 = truncated(r.position[0] - xorig);
  const int64_t y0 = truncated(float(hwc->targets.height) - r.position[1] - yorig);
  markQuad(hwc, view, x0, y0);
  const float z = r.clip[2], w = r.clip[3];
  const float color[4] = {r.color[0], r.color[1], r.color[2], r.color[3]};
  const float secondary[3] = {r.secondaryColor[0], r.secondaryColor[1], r.secondaryColor[2]};
  gl<kSlotColor4f>(gc, color[0], color[1], color[2], color[3]);
  gl<kSlotSecondaryColor3f>(gc, secondary[0], secondary[1], secondary[2]);
  gl<kSlotBegin>(gc, GLenum(GL_QUADS));
  const float corners[4][2] = {{float(x0), float(y0)},
                               {float(x0), float(y0 + height)},
                               {float(x0 + width), float(y0 + height)},
                               {float(x0 + width), float(y0)}};
  for (const auto& c : corners) {
    float v[4] = {0, 0, z, w};
    __glWindowToNdcX(gc, &v[0], w, c[0]);
    __glWindowToNdcY(gc, &v[1], w, c[1]);
    gl<kSlotVertex4fv>(gc, static_cast<const GLfloat*>(v));
  }
  gl<kSlotEnd>(gc);
}

void drawTextured(GLContext* gc, HwContext* hwc, const uint8_t* rows, int32_t width,
                  int32_t height, float xorig, float yorig) {
  QuadTexture texture;
  if (!makeTexture(hwc, rows, width, height, &texture)) return;

  __glQ7ExcPauseStreamOut(gc, 1, 1);
  // The application never sees the errors of the internal calls, and keeps
  // the error it had before.
  const uint32_t pending = gc->errorCode;
  gc->errorCode = 0;
  if (saveState(gc)) {
    setupQuadState(gc, hwc);
    drawQuad(gc, hwc, width, height, xorig, yorig, texture.view);
    popMatrices(gc, 3);
    gl<kSlotPopAttrib>(gc);
    unmarkQuad(hwc);
  }
  gc->errorCode = pending;
}

}  // namespace

int32_t __glQ7ExcBitmap2D(GLContext* gc, int32_t width, int32_t height, const uint8_t* bitmap,
                          float xorig, float yorig) {
  HwContext* hwc = hwOf(gc);
  HwResourceView* view = hwc ? colourTarget0(hwc) : nullptr;
  if (!view || !bitmap || width <= 0 || height <= 0 || !hwc->head.commandManager) return -1;
  const GLRasterState& r = gc->state.raster;
  const bool inverted = hwc->targets.yInverted != 0;
  const int64_t x = truncated(r.position[0] - xorig);
  int64_t rowStart, rowEnd;
  if (inverted) {
    rowEnd = whole(std::ceil(double(r.position[1] + yorig)));
    rowStart = rowEnd - height;
  } else {
    rowStart = truncated(r.position[1] - yorig);
    rowEnd = rowStart + height;
  }

  __glUpdateScissorClip(gc);
  const int32_t* clip = gc->state.viewport.clipRect;
  const int64_t cx0 = clip[0], cy0 = clip[1], cx1 = clip[2], cy1 = clip[3];
  const int64_t padded = (int64_t(width) + 31) / 32 * 32;
  if (std::min(rowEnd, cy1 - 1) < std::max(rowStart, cy0) ||
      std::min(x + padded, cx1 - 1) < std::max(cx0, x))
    return 0;
  // The position, size and clip fields would wrap what they cannot hold (a
  // bitmap starting left of or above the surface among them): the textured
  // quad clips such a bitmap correctly.
  if (x < 0 || rowStart < 0 || x > kPositionLimit || rowStart > kPositionLimit ||
      padded > kSizeLimit || height > kSizeLimit || cx0 < 0 || cy0 < 0 || cx1 - 1 > kClipLimit ||
      cy1 - 1 > kClipLimit)
    return -1;

  const uint32_t format = view->format;
  if (!engineFormat(format)) return -1;
  CilResource* res = view->resource;
  if (!res->subresources || view->subresource >= res->subresourceCount) return -1;
  const CilSubresource& sub = res->subresources[view->subresource];
  if (!sub.slices || view->firstSlice >= sub.sliceCount) return -1;
  const CilSliceLayout& slice = sub.slices[view->firstSlice];
  const uint32_t k = (sub.stateBits & kCilSubAllocationMask) >> kCilSubAllocationShift;
  __SvcAllocation* allocation =
      res->allocations && k < res->allocationCount ? res->allocations[k].allocation : nullptr;
  if (!allocation) return -1;
  HwDevice* device = deviceOf(hwc);
  uint32_t descriptor = 0;
  if (!descriptorOf(device, res, sub, format, &descriptor)) return -1;

  const uint32_t full = uint32_t(width) / 32;
  const uint32_t perRow = full + (width % 32 ? 1 : 0);
  const uint64_t total = uint64_t(perRow) * uint64_t(height);
  if (total > kHwBitmapDataLengthMask) return -1;
  const ColourAndMask cm = colourFor(gc, format);

  const int32_t flushed = prepareTarget(device, res, view->subresource, sub, slice);
  if (flushed < 0) return flushed;

  __glQ7ExcBeginCommand(hwc, uint32_t(total) + kHwBitmapCommandSpare);
  uint32_t* p = hwc->emit.cursor;
  if (!p) {
    __glQ7ExcEndCommand(hwc);
    return -1;
  }
  memset(p, 0, 13 * 4);
  p[0] = kHwBitmapAddressHeader;
  p[1] = slice.offset;
  p[2] = 0;
  p[3] = kHwBitmapDescriptorHeader;
  p[4] = descriptor;
  p[5] = kHwBitmapMaskHeader;
  p[6] = cm.mask;
  p[7] = kHwBitmapClipOriginHeader;
  p[8] = uint32_t(cx0) | uint32_t(cy0) << 16;
  p[9] = kHwBitmapClipEndHeader;
  p[10] = uint32_t(cx1 - 1) | uint32_t(cy1 - 1) << 16;
  p[11] = kHwBitmapColourHeader;
  p[12] = cm.colour;
  p[13] = kHwBitmapExpandCommand;
  p[14] = 0;
  p[15] = uint32_t(x) | uint32_t(rowStart) << 16;
  p[16] = uint32_t(padded) | uint32_t(height) << 16;
  p[17] = kHwBitmapDataHeader | uint32_t(total);
  const CilRelocation destination{0, allocation, kCilRelocationWrite,
                                  CilRelocationTypeTable[kDestinationRelocation],
                                  kDestinationRelocation, slice.offset, p + 1};
  if (cmAddAllocation(device->commandManager, &destination) != kStatusSuccess) {
    // Without its relocation the address would be wrong: nothing is sent.
    __glQ7ExcEndCommand(hwc);
    return -1;
  }
  uint32_t* q = p + kHwBitmapPacketDwords;
  const size_t stride = size_t(rowBytes(width));
  for (int32_t i = 0; i < height; ++i) {
    const int32_t row = inverted ? height - 1 - i : i;
    q = putRow(q, bitmap + size_t(row) * stride, width);
  }
  const CilRelocation end{0, nullptr, 0, CilRelocationTypeTable[kDestinationRelocation],
                          kDestinationRelocation, 0, q};
  cmAddNullPatch(device->commandManager, &end);
  for (uint32_t word : kPacketTail) *q++ = word;
  hwc->emit.cursor = q;
  __glQ7ExcEndCommand(hwc);
  return 1;
}

uint32_t __glQ7ExcBitmap(GLContext* gc, int32_t width, int32_t height, const uint8_t* bitmap,
                         GLBufferObject* unpack, float xorig, float yorig, float, float) {
  if (width <= 0 || height <= 0) return 1;
  HwContext* hwc = hwOf(gc);
  if (!hwc) return 1;
  BitmapSource source(gc, hwc, width, height, bitmap, unpack);
  if (const uint8_t* rows = source.rows()) {
    HwResourceView* target = colourTarget0(hwc);
    const bool engine = target && engineFormat(target->format) && fragmentOperationsOff(gc, hwc);
    if (!engine || __glQ7ExcBitmap2D(gc, width, height, rows, xorig, yorig) < 0)
      drawTextured(gc, hwc, rows, width, height, xorig, yorig);
  }
  __glQ7ExcResumeStreamOut(gc, 1, 1);
  return 1;
}
