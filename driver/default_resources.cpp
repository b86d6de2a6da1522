// The per-context default textures: the 32 by 32 polygon-stipple mask that
// is repeated over the window, and the 64 by 64 disc that smooth points
// sample, created at the first make-current and freed with the hardware
// context together with the bitmap cache.
#include "driver/default_resources.h"

#include <cstring>

#include "driver/device.h"
#include "gl/context.h"
#include "driver/hwdrawable.h"
#include "hwlayer/blit.h"
#include "hwlayer/resource_create.h"
#include "platform/os.h"

namespace {

constexpr uint32_t kTagDQ70 = osTag("DQ70");
constexpr uint32_t kGLNearest = 0x2600;
constexpr uint32_t kGLLinearMipmapLinear = 0x2703;
constexpr uint32_t kGLRepeat = 0x2901;
constexpr uint32_t kGLClampToEdge = 0x812F;
constexpr uint32_t kGLNever = 0x0200;
constexpr uint32_t kTarget2D = 1;  // GL texture target index of a 2D texture

struct SamplerFields {
  uint32_t minFilter, mipFilter, magFilter;
  uint32_t wrap;  // S, T and R alike
  uint32_t compare;
  uint32_t maxLod;
};

// The hardware's packed sampler form: filters in byte 0, wrap codes from bit
// 6 on, the compare function in byte 2, the linear bits of the filters in
// byte 7 and the level-of-detail field in bytes 10-11.
void packSampler(uint64_t* words, const SamplerFields& f) {
  uint8_t d[32] = {};
  const uint32_t wrapS = f.wrap & 7;
  d[0] = uint8_t((f.magFilter & 3) | (f.minFilter & 3) << 2 | (f.mipFilter & 3) << 4 |
                 (wrapS & 3) << 6);
  d[1] = uint8_t((wrapS >> 2) | (f.wrap & 7) << 1 | (f.wrap & 7) << 4);
  d[2] = uint8_t(f.compare & 7);
  d[7] = uint8_t((f.magFilter & 1) << 4 | (f.minFilter & 1) << 5);
  d[10] = uint8_t(f.maxLod & 0xFF);
  d[11] = uint8_t((f.maxLod >> 8) & 0x0F);
  memcpy(words, d, sizeof d);
}

HwDevice* deviceOf(HwContext* hwc) { return &hwc->head.device; }

uint32_t usageCode(HwContext* hwc) {
  AdapterRecord* ad = __glQ7DeviceAdapter(hwc->head.deviceLink);
  return __glQ7ExcGetResourceUsageCode(ad ? ad->layoutConstants[1] : 0);
}

// A two-dimensional texture of one sample: what the stipple, the disc and
// their staging images are.
struct TextureDesc {
  uint32_t size;  // width and height
  uint32_t levels;
  uint32_t format;
};

// A resource record with its hardware resource, or null. `data` is the
// initial image of level 0, when there is one.
HwResourceRecord* createResource(HwContext* hwc, const TextureDesc& t, const void* data) {
  HwDevice* device = deviceOf(hwc);
  const CilResourceDesc desc = {kCilFlagBindShaderResource, 0, t.levels, 1, kCilKind2D, t.format};
  const uint32_t recordSize = __glQ7ExcGetResourceRecordSize(hwc, &desc);
  if (!recordSize) return nullptr;
  void* block = nullptr;
  if (osAllocMem(recordSize, kTagDQ70, &block) != kOsMemOk || !block) return nullptr;
  HwResourceRecord* r = __glQ7ExcInitResourceRecord(block);
  r->usage = usageCode(hwc);
  CilResource* res = __glQ7ExcRecordResource(r);
  res->usage = r->usage;
  res->kind = kCilKind2D;
  res->width = res->height = t.size;
  res->depth = 1;
  res->levelCount = t.levels;
  res->arraySize = 1;
  res->subresourceCount = t.levels;
  res->flags = desc.flags;
  res->flags2 = desc.flags2;
  res->format = t.format;
  res->recordSize = recordSize - uint32_t(kHwResourceOffset);
  CilInitialDataEntry entry = {nullptr, nullptr, data};
  CilCreateRequest request = {};
  request.resource = res;
  request.initialData = data ? &entry : nullptr;
  // A failed creation has given back what it took: the record only is freed.
  if (cilCreateResource(device, &request) != 0) {
    osFreeMem(r);
    return nullptr;
  }
  return r;
}

void destroyResource(HwContext* hwc, HwResourceRecord** r) {
  if (!*r) return;
  cilDestroyResource(deviceOf(hwc), __glQ7ExcRecordResource(*r));
  osFreeMem(*r);
  *r = nullptr;
}

// Copies a staging image over the whole of one level of a texture.
void blitLevel(HwContext* hwc, HwResourceRecord* staging, HwResourceRecord* texture, uint32_t size,
               uint32_t level) {
  CilBlitRequest b = {};
  b.source = __glQ7ExcRecordResource(staging);
  b.dest = __glQ7ExcRecordResource(texture);
  b.destSubresource = level;
  b.subresourceCount = 1;
  b.sourceBox = {0, 0, int32_t(size), int32_t(size), 0, 1};
  const int32_t levelSize = int32_t(size >> level);
  b.destBox = {0, 0, levelSize, levelSize, 0, 1};
  cilBlt(deviceOf(hwc), &b);
}

}  // namespace

bool __glQ7ExcExpandStipple(const uint8_t* pattern, uint32_t* rows, uint8_t* texels,
                            uint8_t* allOnes) {
  bool changed = false;
  *allOnes = 1;
  for (uint32_t k = 0; k < kStippleSize; ++k) {
    const uint8_t* bytes = pattern + 4 * k;
    uint32_t word;
    memcpy(&word, bytes, 4);
    if (word != rows[k]) {
      rows[k] = word;
      changed = true;
    }
    for (uint32_t b = 0; b < 4; ++b)
      for (uint32_t bit = 0; bit < 8; ++bit) {
        const bool set = (bytes[b] >> (7 - bit)) & 1;
        texels[k * kStippleSize + b * 8 + bit] = set ? 255 : 0;
        if (!set) *allOnes = 0;
      }
  }
  return changed;
}

void __glQ7ExcBuildDiscImage(uint8_t* image) {
  for (uint32_t j = 0; j < kDiscSize; ++j)
    for (uint32_t i = 0; i < kDiscSize; ++i) {
      const double x = i + 0.5 - 32.0, y = j + 0.5 - 32.0;
      image[j * kDiscSize + i] = x * x + y * y < 992.25 ? 0xFF : 0;
    }
}

uint32_t __glQ7ExcCreateStippleTexture(GLContext*, HwContext* hwc) {
  HwDefaultResources& s = hwc->defaults;
  HwResourceRecord* r = createResource(hwc, {kStippleSize, 1, kStippleFormat}, nullptr);
  if (!r) return 0;
  HwResourceView* view = __glQ7ExcCreateShaderResourceView(hwc, r, kStippleFormat, kTarget2D, 1, 1);
  if (!view) {
    destroyResource(hwc, &r);
    return 0;
  }
  memset(s.stippleSampler, 0, sizeof s.stippleSampler);
  packSampler(s.stippleSampler,
              {__glQ7ExcMapMinFilter(kGLNearest, 1), __glQ7ExcMapMipFilter(kGLNearest),
               __glQ7ExcMapMagFilter(kGLNearest, 1), __glQ7ExcMapWrapMode(kGLRepeat),
               __glQ7ExcMapCompareFunc(kGLNever), 0});
  s.stipple = r;
  s.stippleView = view;
  return 1;
}

uint32_t __glQ7ExcCreateDiscTexture(GLContext*, HwContext* hwc) {
  HwDefaultResources& s = hwc->defaults;
  HwResourceRecord* r = createResource(hwc, {kDiscSize, kDiscLevels, kDiscFormat}, nullptr);
  if (!r) return 0;
  HwResourceView* view = __glQ7ExcCreateShaderResourceView(hwc, r, kDiscFormat, kTarget2D, 1, kDiscLevels);
  if (!view) {
    destroyResource(hwc, &r);
    return 0;
  }
  s.disc = r;
  s.discView = view;
  packSampler(s.discSampler, {__glQ7ExcMapMinFilter(kGLLinearMipmapLinear, 1),
                              __glQ7ExcMapMipFilter(kGLLinearMipmapLinear),
                              __glQ7ExcMapMagFilter(kGLNearest, 1),
                              __glQ7ExcMapWrapMode(kGLClampToEdge),
                              __glQ7ExcMapCompareFunc(kGLNever), 0x180});

  uint8_t image[kDiscSize * kDiscSize];
  __glQ7ExcBuildDiscImage(image);
  HwResourceRecord* staging = createResource(hwc, {kDiscSize, 1, kDiscFormat}, image);
  if (!staging) {
    // The view stays and goes with the context.
    destroyResource(hwc, &s.disc);
    return 0;
  }
  for (uint32_t level = 0; level < kDiscLevels; ++level)
    blitLevel(hwc, staging, s.disc, kDiscSize, level);
  destroyResource(hwc, &staging);
  return 1;
}

void __glQ7ExcCreateDefaultResources(GLContext* gc, HwContext* hwc) {
  if (!gc || !hwc) return;
  __glQ7ExcCreateStippleTexture(gc, hwc);
  // A missing disc leaves smooth points without their texture; the context
  // still works.
  __glQ7ExcCreateDiscTexture(gc, hwc);
}

void __glQ7ExcUpdatePolygonStipple(GLContext* gc, HwContext* hwc) {
  if (!gc || !hwc) return;
  HwDefaultResources& s = hwc->defaults;
  uint8_t texels[kStippleSize * kStippleSize];
  if (!__glQ7ExcExpandStipple(gc->state.polygon.polygonStipplePattern, s.stippleRows, texels,
                              &s.stippleAllOnes))
    return;
  if (!s.stipple) return;
  HwResourceRecord* staging = createResource(hwc, {kStippleSize, 1, kStippleFormat}, texels);
  if (!staging) return;
  blitLevel(hwc, staging, s.stipple, kStippleSize, 0);
  destroyResource(hwc, &staging);
}

void __glQ7ExcFreeDefaultResources(GLContext* gc, HwContext* hwc) {
  if (!gc || !hwc) return;
  HwDefaultResources& s = hwc->defaults;
  auto freeTexture = [&](HwResourceRecord** r, HwResourceView** view) {
    if (*view) gc->imports.free(nullptr, *view);
    *view = nullptr;
    destroyResource(hwc, r);
  };
  freeTexture(&s.disc, &s.discView);
  freeTexture(&s.stipple, &s.stippleView);
  while (HwBitmapCacheNode* node = s.bitmapCache) {
    s.bitmapCache = node->next;
    destroyResource(hwc, &node->resource);
    if (node->cpuBuffer && hwc->head.imports.free) hwc->head.imports.free(nullptr, node->cpuBuffer);
    if (node->glBuffer) gc->imports.free(nullptr, node->glBuffer);
    gc->imports.free(nullptr, node);
  }
}
