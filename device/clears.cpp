// glClear and glClearBuffer on the hardware. The GL side has checked the
// call and brought the state up to date; here every requested buffer becomes
// one clear request per hardware target, with the clear colour packed in the
// target's format (the sRGB curve included) and the rectangle cut by the
// scissor box, and goes to the hardware layer's clears.
#include "device/clears.h"


#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/draw_steps.h"
#include "device/flush_finish.h"
#include "device/hooks.h"
#include "device/hw_texture.h"
#include "device/hwcontext.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "gl/drawable.h"
#include "gl/nametable.h"
#include "gl/texture_image.h"
#include "hwlayer/clears.h"
#include "hwlayer/emit_services.h"
#include "hwlayer/resource.h"
#include "hwlayer/views.h"
#include "platform/os.h"

// Clear requests built below leave through this table: colour and accumulation clears use the
// first entry, while depth and stencil clears share the second. Replacing an entry redirects them
// all.
HwClearEntries __glQ7ExcClearEntries = {cilClearRenderTarget, cilClearDepthStencil};

namespace {

// HwDevice::boundDepthStencilTargets.
constexpr uint32_t kBoundDepth = 0x02;
constexpr uint32_t kBoundStencil = 0x04;
// A depth companion sub-resource whose compression is not usable.
constexpr uint16_t kCompressionUnusable = 0x10;

// Copying the bytes avoids the undefined behaviour of reading a float through an integer pointer.
uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
float floatOf(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

// Truncation toward zero that stays defined for any input: NaN gives 0, the
// rest saturates far outside every field.
int64_t truncToInt(double x) {
  // NaN is the one value that differs from itself.
  if (!(x == x)) return 0;
  // Casting an out-of-range double to int64_t is undefined, so the bounds stay below 2^63, about
  // 9.22e18.
  if (x > 4.0e18) return int64_t(4e18);
  if (x < -4.0e18) return -int64_t(4e18);
  return int64_t(x);
}

// trunc(x·n + 0.5) in float, or in double, masked to `bits`.
uint64_t unorm(float x, float n, uint32_t bits) {
  // For 0.5 with n 255: 127.5 + 0.5 = 128. The mask wraps and does not saturate (2.0 gives 510,
  // masked to 254), so x is expected in [0, 1] by this point.
  return uint64_t(truncToInt(double(x * n + 0.5f))) & ((1ull << bits) - 1);
}
// Forms the product in double, so it isn't rounded to float's 24 significant bits before the
// truncation. Near a rounding boundary the result can differ from unorm by one step, so the two
// aren't interchangeable.
uint64_t unormDouble(float x, double n, uint32_t bits) {
  return uint64_t(truncToInt(double(x) * n + 0.5)) & ((1ull << bits) - 1);
}

// Converts by rebiasing the exponent and dropping 13 mantissa bits, which truncates. 1.0 is
// 0x3f800000; minus 0x38000000 (a bias change of 112) leaves 0x07800000, and shifting by 13 gives
// 0x3c00.
uint32_t floatToHalf(float f) {
  const uint32_t b = bitsOf(f);
  const uint32_t s = (b >> 16) & 0x8000u;
  const uint32_t a = b & 0x7fffffffu;
  // Infinity keeps its sign. For NaN the three shifted copies together cover all 23 mantissa bits,
  // so a non-zero payload never folds to zero and NaN can't turn into infinity.
  if ((a & 0x7f800000u) == 0x7f800000u)
    return (a & 0x7fffffu) == 0 ? s | 0x7c00u : s | 0x7c00u | ((b | b >> 3 | b >> 13) & 0x3ffu);
  // Finite values above 65504, the largest finite half, saturate there and don't become infinity.
  if (a > 0x477fe000u) return s | 0x7bffu;
  if (a > 0x387fffffu) return s | ((a - 0x38000000u) >> 13);
  const uint32_t e = a >> 23;
  // Results below the normal half range become denormals: 2^-15 has e = 112, so 0x800000 shifts by
  // 1 and then 13 to 0x200. A shift above 23 would lose even the implicit leading bit, so a signed
  // zero is returned, which also keeps the shift count below 32.
  if (113 - e > 23) return s;
  return s | ((((b & 0x7fffffu) | 0x800000u) >> (113 - e)) >> 13);
}

// One channel of R11G11B10: `drop` is 17 for the 11-bit channels, 18 for
// the 10-bit one.
uint32_t packSmallFloat(float f, uint32_t drop) {
  // Same rebias as floatToHalf, without a sign bit and with 23 - drop mantissa bits, truncated.
  // 1.0 gives 0x3c0 with drop 17 and 0x1e0 with drop 18.
  const uint32_t b = bitsOf(f);
  const bool ten = drop == 18;
  const uint32_t a = b & 0x7fffffffu;
  // The order of these tests matters: NaN is caught before the sign, so a negative NaN stays NaN,
  // while negative infinity reaches the sign test and becomes 0.
  if (a > 0x7f800000u) return ten ? 0x3e1u : 0x7c1u;
  if (b & 0x80000000u) return 0;
  if (a == 0x7f800000u) return ten ? 0x3e0u : 0x7c0u;
  if (a > 0x477fe000u) return ten ? 0x3dfu : 0x7bfu;
  if (a > 0x387fffffu) return (a - 0x38000000u) >> drop;
  const uint32_t e = a >> 23;
  if (113 - e > 23) return 0;
  // The first shift by 13 and the second by drop - 13 add up to drop, so denormals lose as many
  // bits as normal values do.
  return ((((b & 0x7fffffu) | 0x800000u) >> (113 - e)) >> 13) >> (drop - 13);
}

// Packs three 9-bit mantissas, first channel lowest, under one 5-bit exponent taken from the
// largest channel. A channel reads back as mantissa × 2^(exponent - 24). For a maximum of 1.0, e
// is 127, the exponent 16 and the scale 2^-8, so the mantissa is 256.
uint32_t packSharedExponent(const float* rgb) {
  double c[3];
  for (int i = 0; i < 3; ++i) {
    double x = rgb[i];
    // The negated comparison also sends NaN to zero, along with negatives and tiny values.
    if (!(x >= 0x1p-23)) x = 0;
    // 65408 is 511 × 2^7, the largest value the word can hold. With this cap e is at most 142, so
    // the exponent stays within 31 and never spills out of its five bits.
    if (x >= 65408.0) x = 65408.0;
    c[i] = x;
  }
  const double m = std::max(c[0], std::max(c[1], c[2]));
  const uint32_t e = (bitsOf(float(m)) >> 23) & 0xff;
  uint32_t exponent = 0;
  double scale = 0x1p-24;
  if (e >= 111) {
    exponent = e - 111;
    scale = std::ldexp(1.0, int(e) - 135);
  }
  // Rounding can push the largest mantissa to 512, which needs ten bits. For 0.9999 the scale is
  // 2^-9 and the mantissa rounds to 512; doubling the scale gives 256 with exponent 16. This has
  // to happen before the channels are packed, since they share the scale.
  if (std::floor(m / scale + 0.5) == 512.0) {
    scale *= 2;
    ++exponent;
  }
  uint32_t word = exponent << 27;
  for (int i = 0; i < 3; ++i) word |= (uint32_t(std::floor(c[i] / scale + 0.5)) & 0x1ff) << (9 * i);
  return word;
}

// Input 0.5 gives about 0.7354, which the 8-bit packing turns into 188. NaN fails all the
// comparisons and comes out as 1.
float linearToSrgb(float x) {
  if (x <= 0.0f) return 0.0f;
  if (x < 0.0031308f) return 12.92f * x;
  if (x < 1.0f) return 1.055f * float(std::pow(double(x), 0.41666001081466675)) - 0.055f;
  return 1.0f;
}

// These are the formats that __glQ7ExcPackClearValue packs through rawBits. A format added to one
// of the two lists belongs in the other as well.
bool isRawInteger(uint32_t format) {
  switch (format) {
    case 3: case 4: case 12: case 14: case 17: case 18: case 25: case 30: case 32:
    case 36: case 38: case 42: case 43: case 50: case 52: case 57: case 59: case 62: case 64:
      return true;
    default:
      return false;
  }
}

HwDevice* deviceOf(HwContext* hwc) { return &hwc->head.device; }

// Returns null for a missing view, resource or sub-resource array and for an index out of range.
// __glQ7ExcComputeClearRect then sees a 0×0 target, and its caller skips the clear.
const CilSubresource* subresourceOf(const HwResourceView* view) {
  const CilResource* r = view ? view->resource : nullptr;
  if (!r || !r->subresources || view->subresource >= r->subresourceCount) return nullptr;
  return &r->subresources[view->subresource];
}

bool windowFramebuffer(const GLContext* gc) {
  return !gc->drawFramebuffer || gc->drawFramebuffer->name == 0;
}

// Whether draw buffer slot i of the bound framebuffer object renders into a
// texture image of internal format GL_RGB or GL_RGB8: its alpha is opaque.
bool rgbTextureAttachment(GLContext* gc, uint32_t slot) {
  const GLFramebufferObject* fb = gc->drawFramebuffer;
  if (!fb || slot >= 8 || slot >= fb->drawBufferCount) return false;
  // The slot is mapped to an attachment first: slot 1 holding GL_COLOR_ATTACHMENT2 looks at
  // attachment 2. GL_NONE wraps to a huge unsigned index, which the next test rejects before the
  // array is touched.
  const uint32_t index = fb->drawBuffers[slot] - GL_COLOR_ATTACHMENT0;
  if (fb->drawBuffers[slot] < GL_COLOR_ATTACHMENT0 || index >= 8) return false;
  const GLAttachment& a = fb->attachments[index];
  GLNameTable* names = gc->textures.textureNames;
  if (a.type != GL_TEXTURE || !names || a.level < 0) return false;
  // Stays in scope until the return, so both the lookup and the read of the image's format happen
  // under the guard.
  GLNameTableGuard guard(names);
  const auto* texture = static_cast<const GLTextureObject*>(__glLookupObject(gc, names, a.name));
  const GLTextureImage* image = __glQ7ExcTextureImage(texture, a.face, uint32_t(a.level));
  return image && (image->internalFormat == GL_RGB || image->internalFormat == GL_RGB8);
}

// A signed-normalised channel: clamped to [-1, 1], scaled to the largest
// positive value of its bits, rounded to nearest, in two's complement.
uint64_t snorm(float x, uint32_t bits) {
  // For 8 bits the scale is 127, so -1 becomes -127, stored as 0x81; 0x80 is never produced. The
  // range is clamped here whatever the caller's clamp flag says, and NaN becomes 0.
  const double m = double((1u << (bits - 1)) - 1);
  const double v = std::nearbyint(double(std::clamp(std::isnan(x) ? 0.0f : x, -1.0f, 1.0f)) * m);
  return uint64_t(int64_t(v)) & ((1ull << bits) - 1);
}

void fillRect(CilClearRequest* request, const int32_t* rect) {
  // The size comes from the destination array, so rect must point to at least that many values.
  std::memcpy(request->rect, rect, sizeof request->rect);
}

}  // namespace

// The four words of colour are read as floats or as integers depending on the format. Fields are
// gathered in lo and hi from the lowest bit up, and four words are written to out, with zero in
// those the format doesn't use. Format 28 with (1, 0.5, 0, 1) gives 0xff0080ff.
void __glQ7ExcPackClearValue(uint32_t format, const uint32_t* colour, bool clamp, bool opaqueAlpha,
                             uint32_t* out) {
  float f[4];
  for (int i = 0; i < 4; ++i) {
    f[i] = floatOf(colour[i]);
    if (clamp) f[i] = f[i] < 0.0f ? 0.0f : f[i] > 1.0f ? 1.0f : f[i];
  }
  // The curve is applied after the clamp and to the first three channels only; alpha stays linear.
  // Packing is then shared with format 28.
  if (format == 29)
    for (int i = 0; i < 3; ++i) f[i] = linearToSrgb(f[i]);
  const uint32_t* raw = colour;
  uint64_t lo = 0, hi = 0;
  auto rawBits = [&](int i, uint32_t bits) {
    // Integers are cut to their low bits and not saturated: 300 in an 8-bit channel is stored as
    // 44.
    return uint64_t(raw[i]) & (bits >= 32 ? 0xffffffffull : (1ull << bits) - 1);
  };
  auto h = [&](int i) { return uint64_t(floatToHalf(f[i])); };
  auto fb = [&](int i) { return uint64_t(bitsOf(f[i])); };
  switch (format) {
    case 2: lo = fb(0) | fb(1) << 32; hi = fb(2) | fb(3) << 32; break;
    case 3: case 4: lo = rawBits(0, 32) | rawBits(1, 32) << 32; hi = rawBits(2, 32) | rawBits(3, 32) << 32; break;
    case 6: lo = fb(0) | fb(1) << 32; hi = fb(2); break;
    case 10: lo = h(0) | h(1) << 16 | h(2) << 32 | h(3) << 48; break;
    case 13: lo = snorm(f[0], 16) | snorm(f[1], 16) << 16 | snorm(f[2], 16) << 32 | snorm(f[3], 16) << 48; break;
    case 31: lo = snorm(f[0], 8) | snorm(f[1], 8) << 8 | snorm(f[2], 8) << 16 | snorm(f[3], 8) << 24; break;
    case 37: lo = snorm(f[0], 16) | snorm(f[1], 16) << 16; break;
    case 51: lo = snorm(f[0], 8) | snorm(f[1], 8) << 8; break;
    case 58: lo = snorm(f[0], 16); break;
    case 63: lo = snorm(f[0], 8); break;
    case 11:
      lo = unorm(f[0], 65535, 16) | unorm(f[1], 65535, 16) << 16 | unorm(f[2], 65535, 16) << 32 |
           unorm(f[3], 65535, 16) << 48;
      break;
    case 12: case 14:
      lo = rawBits(0, 16) | rawBits(1, 16) << 16 | rawBits(2, 16) << 32 | rawBits(3, 16) << 48;
      break;
    case 16: lo = fb(0) | fb(1) << 32; break;
    case 17: case 18: lo = rawBits(0, 32) | rawBits(1, 32) << 32; break;
    case 24:
      lo = unorm(f[0], 1023, 10) | unorm(f[1], 1023, 10) << 10 | unorm(f[2], 1023, 10) << 20 |
           unorm(f[3], 3, 2) << 30;
      break;
    case 25: lo = rawBits(0, 10) | rawBits(1, 10) << 10 | rawBits(2, 10) << 20 | rawBits(3, 2) << 30; break;
    case 26:
      // Two 11-bit fields and one 10-bit field fill the 32 bits exactly; there is no alpha.
      lo = uint64_t(packSmallFloat(f[0], 17)) | uint64_t(packSmallFloat(f[1], 17)) << 11 |
           uint64_t(packSmallFloat(f[2], 18)) << 22;
      break;
    case 28: case 29:
      // Only formats 28 and 29 consult opaqueAlpha; elsewhere the flag has no effect.
      lo = unorm(f[0], 255, 8) | unorm(f[1], 255, 8) << 8 | unorm(f[2], 255, 8) << 16 |
           (opaqueAlpha ? 0xffull : unorm(f[3], 255, 8)) << 24;
      break;
    case 30: case 32: lo = rawBits(0, 8) | rawBits(1, 8) << 8 | rawBits(2, 8) << 16 | rawBits(3, 8) << 24; break;
    case 34: lo = h(0) | h(1) << 16; break;
    case 35: lo = unormDouble(f[0], 65535, 16) | unormDouble(f[1], 65535, 16) << 16; break;
    case 36: case 38: lo = rawBits(0, 16) | rawBits(1, 16) << 16; break;
    case 41: lo = fb(0); break;
    case 42: case 43: lo = rawBits(0, 32); break;
    case 49: lo = unormDouble(f[0], 255, 8) | unormDouble(f[1], 255, 8) << 8; break;
    case 50: case 52: lo = rawBits(0, 8) | rawBits(1, 8) << 8; break;
    case 54: lo = h(0); break;
    case 56: lo = unorm(f[0], 65535, 16); break;
    case 57: case 59: lo = rawBits(0, 16); break;
    case 61: lo = unorm(f[0], 255, 8); break;
    case 62: case 64: lo = rawBits(0, 8); break;
    case 67: lo = packSharedExponent(f); break;
    case 80:
      // From here on the formats place the third channel in the lowest bits and the first channel
      // above the second, so the indexes run backwards.
      lo = unorm(f[2], 255, 8) | unorm(f[1], 255, 8) << 8 | unorm(f[0], 255, 8) << 16 |
           unorm(f[3], 255, 8) << 24;
      break;
    case 81: {
      // Truncates without adding a half: 0.5 gives 127 here and 128 in format 80. The top byte is
      // filled with ones, whatever alpha was passed.
      auto t = [&](int i) { return uint64_t(truncToInt(double(f[i] * 255.0f))) & 0xff; };
      lo = t(2) | t(1) << 8 | t(0) << 16 | 0xffull << 24;
      break;
    }
    case 82: lo = unorm(f[2], 31, 5) | unorm(f[1], 63, 6) << 5 | unorm(f[0], 31, 5) << 11; break;
    case 84:
      // Alpha has a single bit, set for clamped values from 0.5 up.
      lo = unorm(f[2], 31, 5) | unorm(f[1], 31, 5) << 5 | unorm(f[0], 31, 5) << 10 |
           (uint64_t(truncToInt(double(f[3] + 0.5f))) & 1) << 15;
      break;
    case 85:
      lo = unorm(f[2], 15, 4) | unorm(f[1], 15, 4) << 4 | unorm(f[0], 15, 4) << 8 | unorm(f[3], 15, 4) << 12;
      break;
    case 88:
      lo = unorm(f[2], 1023, 10) | unorm(f[1], 1023, 10) << 10 | unorm(f[0], 1023, 10) << 20 |
           unorm(f[3], 3, 2) << 30;
      break;
    default:
      // lo and hi are still zero here, so the request goes out with a zero colour and isn't
      // dropped. Format 0, used when a view has no resource, ends here too.
      osDbgPrint(1, "clear: no packing for format %u; cleared to zero\n", format);
      break;
  }
  out[0] = uint32_t(lo);
  out[1] = uint32_t(lo >> 32);
  out[2] = uint32_t(hi);
  out[3] = uint32_t(hi >> 32);
}

void __glQ7ExcPackClearColor(GLContext* gc, HwContext*, const HwResourceView* view,
                             const uint8_t* writeMask, const uint32_t* colour, uint32_t slot,
                             CilClearRequest* request) {
  const uint32_t format = view && view->resource ? view->resource->format : 0;
  // Raw integer formats take the words as given; the clamp only touches floats.
  const bool clamp = gc->state.colorBuffer.effectiveClampFragment && !isRawInteger(format);
  const bool opaque = !windowFramebuffer(gc) && rgbTextureAttachment(gc, slot);
  request->writeMask = 0;
  // Channel i becomes bit i, so a mask of {1, 1, 1, 0} gives 7.
  for (uint32_t i = 0; i < 4; ++i)
    if (writeMask[i]) request->writeMask |= 1u << i;
  __glQ7ExcPackClearValue(format, colour, clamp, opaque, request->color);
}

// Returns false for an empty rectangle. Callers must test that before relying on whole, because a
// 0×0 target reports whole as true as well.
bool __glQ7ExcComputeClearRect(GLContext* gc, const HwResourceView* view, int32_t* rect,
                               bool* whole) {
  const CilSubresource* sub = subresourceOf(view);
  const int64_t W = sub ? sub->width : 0, H = sub ? sub->height : 0;
  int64_t x0 = 0, y0 = 0, x1 = W, y1 = H;
  if (gc->state.enables.scissorTest) {
    const int32_t* s = gc->state.viewport.scissor;
    // Widened to 64 bits so that sums such as sx + sw can't overflow for large scissor values.
    const int64_t sx = s[0], sy = s[1], sw = s[2], sh = s[3];
    x0 = std::min(W, std::max<int64_t>(0, sx));
    x1 = std::min(W, std::max<int64_t>(0, sx + sw));
    const GLDrawable* d = gc->drawDrawable;
    if (windowFramebuffer(gc) && d && d->windowFlag == 1) {
      // The box is flipped vertically here: with H = 600, sy = 10 and sh = 100, rows 490 to 590
      // are cleared. Framebuffer objects and other drawables take the branch below and keep y as
      // given.
      y0 = std::max<int64_t>(0, std::min(H, H - sh - sy));
      y1 = std::max(y0, std::min(H, H - sy));
    } else {
      y0 = std::min(sy, H);
      if (y0 < 0) y0 = 0;
      y1 = std::max(y0, std::min(H, sy + sh));
    }
  }
  // Narrowing is harmless because the bounds have been cut to the target's own size.
  rect[0] = int32_t(x0);
  rect[1] = int32_t(y0);
  rect[2] = int32_t(x1);
  rect[3] = int32_t(y1);
  *whole = x1 - x0 == W && y1 - y0 == H;
  return x0 < x1 && y0 < y1;
}

void __glQ7ExcClearColorTargets(GLContext* gc, HwContext* hwc, int32_t drawBuffer,
                                const uint32_t* colour) {
  HwDevice* device = deviceOf(hwc);
  for (uint32_t i = 0; i < kHwColourTargets; ++i) {
    HwResourceView* view = hwc->targets.colour[i];
    // Colour target i serves draw buffer i.
    if (!view || (drawBuffer != kHwClearEveryDrawBuffer && int32_t(i) != drawBuffer)) continue;
    // Built afresh for each target, so neither flags nor colour carry over from the previous one.
    CilClearRequest request{};
    request.colorView = view;
    request.clearFlags = kCilClearColour;
    request.slot = i;
    __glQ7ExcPackClearColor(gc, hwc, view, gc->state.colorBuffer.colorMasks[i], colour, i, &request);
    // Each target's rectangle comes from its own size.
    int32_t rect[4] = {};
    bool whole = false;
    // An empty rectangle skips just this target; a larger one later in the loop may still overlap
    // the scissor box.
    if (!__glQ7ExcComputeClearRect(gc, view, rect, &whole)) continue;
    fillRect(&request, rect);
    if (whole) request.clearFlags |= kCilClearWholeView;
    // Recorded before the request is sent, and only for resources that carry meta.
    if (view->resource && view->resource->meta) device->boundColourTargets |= 1u << i;
    __glQ7ExcClearEntries.clearRenderTarget(device, &request);
  }
}

void __glQ7ExcClearDepthTarget(GLContext* gc, HwContext* hwc, float depth) {
  HwResourceView* view = hwc->targets.depth;
  if (!view) return;
  HwDevice* device = deviceOf(hwc);
  CilClearRequest request{};
  request.dsView = view;
  request.depth = depth;
  const bool write = gc->state.depth.depthWriteMask != 0;
  // With depth writes masked off the request is still sent, but without the depth flag, and
  // neither the bound-target bit nor the companion is touched.
  if (write) request.clearFlags |= kCilClearDepth;
  bool whole = false;
  // An empty rectangle leaves before any device or companion state changes.
  if (!__glQ7ExcComputeClearRect(gc, view, request.rect, &whole)) return;
  if (whole) request.clearFlags |= kCilClearWholeView;
  CilResource* r = view->resource;
  if (write && r && r->meta) device->boundDepthStencilTargets |= kBoundDepth;
  __glQ7ExcClearEntries.clearDepthStencil(device, &request);
  // Cleared depth makes the compression of its companion usable again.
  CilResource* c = write && r && r->depthStencilBlock ? r->depthStencilBlock->first : nullptr;
  // Visits the same level in each slice of the view, treating a slice count of 0 as 1. With
  // sub-resource 1, 4 levels and 3 slices the indexes are 1, 5 and 9; the walk stops at the end of
  // the companion's array.
  if (c && c->subresources)
    for (uint32_t k = 0; k < std::max(view->sliceCount, 1u); ++k) {
      const uint64_t index = uint64_t(view->subresource) + uint64_t(k) * c->levelCount;
      if (index >= c->subresourceCount) break;
      c->subresources[index].stateBits &= uint16_t(~kCompressionUnusable);
    }
  __glQ7ExcUpdateTargetReadyFlag(hwc);
}

void __glQ7ExcClearStencilTarget(GLContext* gc, HwContext* hwc, int32_t stencil) {
  const HwTargetState& t = hwc->targets;
  // When depth and stencil share a target, the depth view is used for the stencil clear; the
  // separate stencil view serves otherwise.
  HwResourceView* view = t.depthStencilShared && t.depth ? t.depth : t.stencil;
  if (!view) return;
  HwDevice* device = deviceOf(hwc);
  CilClearRequest request{};
  request.dsView = view;
  request.stencil = uint32_t(stencil);
  // Entry 0 alone supplies the mask. If it is zero, the request carries no stencil flag and the
  // bound-target bit stays unset.
  const uint32_t mask = gc->state.stencil.stencilEffective[0].writeMask;
  if (mask) {
    request.clearFlags |= kCilClearStencil;
    request.stencilMask = mask;
  }
  bool whole = false;
  if (!__glQ7ExcComputeClearRect(gc, view, request.rect, &whole)) return;
  if (whole) request.clearFlags |= kCilClearWholeView;
  if (mask && view->resource && view->resource->meta) device->boundDepthStencilTargets |= kBoundStencil;
  __glQ7ExcClearEntries.clearDepthStencil(device, &request);
}

void __glQ7ExcClearAccumBuffer(GLContext* gc, HwContext* hwc) {
  GLDrawableBuffers* set = gc->drawBuffer;
  if (!set) return;
  // The size comes from the accumulation buffer's own record, not from the view's sub-resource, so
  // __glQ7ExcComputeClearRect isn't used here.
  const int64_t W = set->accum.width, H = set->accum.height;
  if (W <= 0 || H <= 0) return;
  HwResourceView* view = set->accum.surface ? __glQ7ExcSurfaceTargetView(set->accum.surface) : nullptr;
  if (!view || !view->resource) return;
  CilClearRequest request{};
  request.colorView = view;
  request.writeMask = 15;
  request.clearFlags = kCilClearColour;
  const uint32_t format = view->resource->format;
  uint32_t words[4];
  std::memcpy(words, gc->state.accum.clearAccum, sizeof words);
  // Only these two float formats are packed, unclamped because accumulation values may be negative
  // or exceed 1. With another format the colour stays zero.
  if (format == 2 || format == 10) __glQ7ExcPackClearValue(format, words, false, false, request.color);
  int64_t x0 = 0, y0 = 0, x1 = W, y1 = H;
  if (gc->state.enables.scissorTest) {
    const int32_t* s = gc->state.viewport.scissor;
    const int64_t sx = s[0], sy = s[1], sw = s[2], sh = s[3];
    x0 = std::min(W, std::max<int64_t>(0, sx));
    x1 = std::min(W, sx + sw);
    // The flip is unconditional here: with H = 480, sy = 0 and sh = 100, rows 380 to 480 are
    // cleared.
    const int64_t u = H - sy;
    y0 = std::max<int64_t>(0, u - sh);
    y1 = std::max<int64_t>(0, std::min(H, u));
  } else {
    // The whole-view flag depends on the scissor test being off; a scissor box that happens to
    // cover the buffer doesn't set it.
    request.clearFlags |= kCilClearWholeView;
  }
  if (!(x0 < x1 && y0 < y1)) return;
  const int32_t rect[4] = {int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)};
  fillRect(&request, rect);
  __glQ7ExcClearEntries.clearRenderTarget(deviceOf(hwc), &request);
}

void __glQ7ExcClearWindowBuffers(GLContext* gc, HwContext* hwc, uint32_t mask, int32_t drawBuffer,
                                 const uint32_t* colour, int32_t stencil, float depth) {
  GLDrawable* d = gc->drawDrawable;
  // Without a drawable the context's own config decides whether depth and stencil exist.
  const DriConfig& config = d ? d->config : gc->config;
  if (mask & GL_COLOR_BUFFER_BIT) {
    __glQ7ExcClearColorTargets(gc, hwc, drawBuffer, colour);
    // The content-changed markers: the drawable's, and its front buffer's
    // under front-buffer rendering.
    if (d) {
      // Marked after the colour clear was requested, even if the scissor box left nothing to
      // clear.
      __glQ7ExcMarkDrawable(d->hwBytes, kHwDrawableWrittenByte);
      if (gc->contextFlags & kGLFlagFrontRendering)
        __glQ7ExcMarkDrawable(d->hwBytes, kHwDrawableFrontWrittenByte);
    }
  }
  if ((mask & GL_DEPTH_BUFFER_BIT) && config.depthBits > 0) __glQ7ExcClearDepthTarget(gc, hwc, depth);
  if ((mask & GL_STENCIL_BUFFER_BIT) && config.stencilBits > 0)
    __glQ7ExcClearStencilTarget(gc, hwc, stencil);
  if (mask & GL_ACCUM_BUFFER_BIT) {
    // Must come first: __glQ7ExcClearAccumBuffer returns silently when there is no surface.
    __glQ7ExcEnsureAccumBuffer(gc);
    __glQ7ExcClearAccumBuffer(gc, hwc);
  }
}

void __glQ7ExcClearFramebufferBuffers(GLContext* gc, HwContext* hwc, uint32_t mask,
                                      int32_t drawBuffer, const uint32_t* colour, int32_t stencil,
                                      float depth) {
  if (mask & GL_COLOR_BUFFER_BIT) __glQ7ExcClearColorTargets(gc, hwc, drawBuffer, colour);
  // The attachments are known by the targets bound for them.
  if ((mask & GL_DEPTH_BUFFER_BIT) && hwc->targets.depth) __glQ7ExcClearDepthTarget(gc, hwc, depth);
  // A shared target is let through even without a separate stencil view, since
  // __glQ7ExcClearStencilTarget then picks the depth view. The accumulation bit is ignored on this
  // path.
  if ((mask & GL_STENCIL_BUFFER_BIT) && (hwc->targets.stencil || hwc->targets.depthStencilShared))
    __glQ7ExcClearStencilTarget(gc, hwc, stencil);
  __glQ7ExcMarkRenderedTextures(gc, hwc, gc->drawFramebuffer);
}

// Common end of the three entry points below: without a hardware context nothing happens;
// otherwise the bound framebuffer decides the path.
void __glQ7ExcClearBuffers(GLContext* gc, uint32_t mask, int32_t drawBuffer,
                           const uint32_t* colour, int32_t stencil, float depth) {
  HwContext* hwc = gc ? __glDeviceHwContext(gc->deviceTable) : nullptr;
  if (!hwc) return;
  if (windowFramebuffer(gc))
    __glQ7ExcClearWindowBuffers(gc, hwc, mask, drawBuffer, colour, stencil, depth);
  else
    __glQ7ExcClearFramebufferBuffers(gc, hwc, mask, drawBuffer, colour, stencil, depth);
}

uint32_t __glQ7ExcClear(GLContext* gc, uint32_t mask) {
  HwContext* hwc = gc ? __glDeviceHwContext(gc->deviceTable) : nullptr;
  if (!hwc) return 0;
  // A pending counter sample is taken before the clears are issued, and the pointer is then reset
  // so that it is taken once. The glClearBuffer entry points don't do this.
  if (void* sample = hwc->emit.pendingCounterSample) {
    cilSampleCounters(deviceOf(hwc), static_cast<CilCounterSample*>(sample), nullptr);
    hwc->emit.pendingCounterSample = nullptr;
  }
  __glQ7ExcClearBuffers(gc, mask, kHwClearEveryDrawBuffer, gc->state.colorBuffer.clearColor,
                        gc->state.stencil.stencilClear, gc->state.depth.clearDepth);
  return 0;
}

uint32_t __glQ7ExcClearBuffer(GLContext* gc, uint32_t buffer, int32_t drawBuffer, const void* value) {
  if (!gc || !value) return 0;
  switch (buffer) {
    case GL_COLOR:
      // The value stays as untyped words, since the target's format decides later whether they are
      // floats or integers. The zero stencil and depth are never read, because the mask selects
      // colour only.
      __glQ7ExcClearBuffers(gc, GL_COLOR_BUFFER_BIT, drawBuffer, static_cast<const uint32_t*>(value),
                            0, 0.0f);
      break;
    case GL_DEPTH: {
      float depth;
      // Copied out because value is untyped and need not be aligned for a float.
      std::memcpy(&depth, value, 4);
      __glQ7ExcClearBuffers(gc, GL_DEPTH_BUFFER_BIT, drawBuffer, gc->state.colorBuffer.clearColor, 0,
                            depth);
      break;
    }
    case GL_STENCIL: {
      int32_t stencil;
      std::memcpy(&stencil, value, 4);
      __glQ7ExcClearBuffers(gc, GL_STENCIL_BUFFER_BIT, drawBuffer, gc->state.colorBuffer.clearColor,
                            stencil, 0.0f);
      break;
    }
    default:
      break;
  }
  return 0;
}

uint32_t __glQ7ExcClearBufferfi(GLContext* gc, uint32_t buffer, int32_t drawBuffer, int32_t stencil,
                                float depth) {
  if (!gc || buffer != GL_DEPTH_STENCIL) return 0;
  // Both bits travel in one call but become two requests, depth first and then stencil. drawBuffer
  // is passed along, though only colour clears look at it.
  __glQ7ExcClearBuffers(gc, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, drawBuffer,
                        gc->state.colorBuffer.clearColor, stencil, depth);
  return 0;
}
