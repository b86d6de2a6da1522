// Textures whose storage belongs to something else, and the small texture
// services of the device table: a drawable buffer bound as a texture, a
// buffer object as the storage of a buffer texture, the bindings a texture's
// storage needs when contexts start sharing, the list of compressed formats
// and the sample positions.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include "device/hooks.h"
#include "device/hw_texture.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "gl/drawable.h"
#include "gl/nametable.h"
#include "gl/strings.h"
#include "gl/texture_image.h"
#include "hwlayer/resource_bind.h"
#include "pixel/tex_format.h"
#include "platform/appprofile.h"
#include "platform/os.h"
#include "context_access.h"

namespace {

constexpr uint32_t kKindBuffer = 7;
constexpr uint32_t kAppPlainSurfaces = 69;
constexpr uint32_t kApiES2 = 2;

using hwdev::forEachGroupHw;
using hwdev::hwOf;

HwTexture* recordOf(GLContext* gc, GLTextureObject* texture) {
  if (!texture) return nullptr;
  if (!texture->hwTexture) __glQ7ExcCreateTexture(gc, texture);
  return texture->hwTexture;
}

uint32_t formatIdOf(const GLTextureImage* image) {
  return image && image->format ? image->format->id : kHwNoTexFormat;
}

HwTexLevel* levelRecord(HwTexture* hw, uint32_t face, uint32_t level) {
  if (!hw->levels || face >= hw->recordFaces || level >= hw->recordLevels || !hw->levels[face])
    return nullptr;
  return &hw->levels[face][level];
}


// Frees a sampling view the texture owns, clearing the bound sampling slot
// that still holds it.
void freeSamplingView(GLContext* gc, HwContext* hwc, HwTexture* hw) {
  if (!hw->samplingView) return;
  const HwResourceView* view = hw->samplingView;
  forEachGroupHw(gc, [view](HwContext* member) {
    for (void*& slot : member->resourceSlots)
      if (slot == view) slot = nullptr;
  });
  if (!(hw->borrowed & kHwTexBorrowedDrawable) && hwc->head.imports.free)
    hwc->head.imports.free(nullptr, hw->samplingView);
  hw->samplingView = nullptr;
}

// The level count of a drawable binding: at least the one level.
uint32_t drawableLevels(const GLTextureObject* texture) {
  return texture->drawableLevels ? texture->drawableLevels : 1;
}

}  // namespace

// ---- a drawable buffer as a texture ---------------------------------------------------

uint32_t __glQ7ExcBindTexImage(GLContext* gc, GLDrawable*, GLRegionBuffer* buffer,
                               GLTextureObject* texture) {
  HwContext* hwc = hwOf(gc);
  HwTexture* hw = hwc ? recordOf(gc, texture) : nullptr;
  if (!hw || !buffer) return 0;
  HwResourceRecord* record = __glQ7ExcSurfaceRecord(buffer->surface);
  // The texture's own storage goes; a binding of another drawable's buffer
  // is given up; the same buffer bound again keeps everything.
  if (!(hw->borrowed & kHwTexBorrowedDrawable))
    __glQ7ExcReleaseTextureStorage(gc, hwc, texture, hw, false);
  else if (hw->storage != record)
    __glQ7ExcReleaseStorageExcept(gc, hwc, texture, hw, false, -1);
  if (!record || !record->resource) return 0;

  const uint32_t faces = texture->faceCount ? texture->faceCount : 1;
  const uint32_t levels = drawableLevels(texture);
  hw->usage |= kHwTexUsageColour;
  hw->storage = record;
  hw->samplingView = __glQ7ExcSurfaceSampleView(buffer->surface);
  hw->borrowed = kHwTexBorrowedDrawable;
  hw->levelCount = levels;
  hw->faceCount = faces;
  hw->formatId = formatIdOf(__glQ7ExcTextureImage(texture, 0, 0));
  cilAddContextBinding(&hwc->head.device, record->resource);
  cilResolveSurface(&hwc->head.device, record->resource, kCilResolveWrite, nullptr);

  for (uint32_t f = 0; f < faces; ++f)
    for (uint32_t l = 0; l < levels; ++l) {
      const GLTextureImage* image = __glQ7ExcTextureImage(texture, f, l);
      if (HwTexLevel* r = levelRecord(hw, f, l); r && image) {
        r->width = uint32_t(image->width);
        r->height = uint32_t(image->height);
        r->depth = uint32_t(image->depth);
        r->formatId = formatIdOf(image);
      }
      __glQ7ExcSetLevelResident(hw, f, l, true);
      __glQ7ExcReleaseCpuCopy(gc, texture, f, l);
    }
  return 1;
}

uint32_t __glQ7ExcReleaseTexImage(GLContext* gc, GLTextureObject* texture) {
  HwContext* hwc = hwOf(gc);
  HwTexture* hw = texture ? texture->hwTexture : nullptr;
  if (!hwc || !hw) return 1;
  __glQ7ExcUnbindTextureViews(gc, texture);
  if (!(hw->borrowed & kHwTexBorrowedDrawable)) return 1;
  // The drawable's storage and view are forgotten, not destroyed; the
  // views the texture made over them go.
  const uint32_t faces = hw->faceCount;
  __glQ7ExcReleaseStorageExcept(gc, hwc, texture, hw, false, -1);
  const uint32_t levels = drawableLevels(texture);
  for (uint32_t f = 0; f < faces; ++f)
    for (uint32_t l = 0; l < levels; ++l) {
      if (HwTexLevel* r = levelRecord(hw, f, l)) {
        r->width = r->height = r->depth = 0;
        r->formatId = kHwNoTexFormat;
      }
      // Nothing to upload until the next definition.
      __glQ7ExcSetLevelResident(hw, f, l, true);
      __glQ7ExcReleaseCpuCopy(gc, texture, f, l);
    }
  return 1;
}

// ---- buffer textures -------------------------------------------------------------------

uint32_t __glQ7ExcTexBuffer(GLContext* gc, GLTextureObject* texture, uint32_t attach) {
  HwContext* hwc = hwOf(gc);
  GLBufferObject* object = texture ? texture->bufferObject : nullptr;
  // Detaching needs no buffer object: the callers have already forgotten
  // it, and the texture must still let go of the storage it borrowed.
  if (!hwc || !texture || (attach && !object)) return 0;
  HwTexture* hw = recordOf(gc, texture);
  if (!hw) return 0;
  // The units and stage slots of every member let go of the old view.
  forEachGroupHw(gc, [hw](HwContext* member) { __glQ7ExcReleaseTextureBindings(member, hw); });
  freeSamplingView(gc, hwc, hw);
  hw->storage = nullptr;
  hw->borrowed = 0;
  hw->levelCount = 0;
  hw->formatId = kHwNoTexFormat;
  if (!attach) return 1;

  const auto* buffer = object->hw;
  HwResourceRecord* holder = buffer ? buffer->holder : nullptr;
  GLTextureImage* image = __glQ7ExcTextureImage(texture, 0, 0);
  // A buffer object without storage has nothing to sample yet.
  if (!holder || !holder->resource || !image) return 0;
  const uint32_t formatId = formatIdOf(image);
  hw->storage = holder;
  hw->borrowed = kHwTexBorrowedBuffer;
  const uint32_t hwFormat = __glQ7DeviceStorageFormat(hwc->head.deviceLink, formatId);
  hw->samplingView = __glQ7ExcCreateShaderResourceView(hwc, holder, hwFormat, kKindBuffer, 1, 1);
  if (HwTexLevel* r = levelRecord(hw, 0, 0)) {
    r->width = uint32_t(image->width);
    r->height = 1;
    r->depth = 1;
    r->formatId = formatId;
  }
  hw->levelCount = 1;
  hw->faceCount = 1;
  hw->formatId = formatId;
  __glQ7ExcSetLevelResident(hw, 0, 0, true);
  __glQ7ExcReleaseCpuCopy(gc, texture, 0, 0);
  return 1;
}

// ---- sharing ---------------------------------------------------------------------------

uint32_t __glQ7ExcShareTextureObjects(GLContext* gc) {
  HwContext* hwc = hwOf(gc);
  if (!hwc) return 1;
  HwDevice* device = &hwc->head.device;
  const HwAppRecord* app = device->appRecord;
  if (app && app->applicationId == kAppPlainSurfaces) {
    HwOptionBlock& o = device->options;
    o.Q7GDW_DCompression = 0;
    o.Q7GDW_TexCompression = 0;
    o.Q7GDW_DAutoClear = 0;
    osDbgPrint(1,
               "%s(): clean d/tex compression for this chip, Compress[D,T,S,Z]-[%d, %d, %d, %d], "
               "AutoClear[D,S,Z]-[%d, %d, %d]\n",
               "__glQ7ExcShareTextureObjects", 0, 0, int(o.Q7GDW_SCompression),
               int(o.Q7GDW_ZCompression), 0, int(o.Q7GDW_SAutoClear), int(o.Q7GDW_ZAutoClear));
  }
  // Every texture with storage gets a binding for this context.
  const GLNameTable* names = gc->textures.textureNames;
  if (!names) return 1;
  const auto bind = [&](void* object) {
    const auto* texture = static_cast<const GLTextureObject*>(object);
    const HwTexture* hw = texture ? texture->hwTexture : nullptr;
    if (hw && hw->storage && hw->storage->resource)
      cilAddContextBinding(device, hw->storage->resource);
  };
  GLNameTableGuard guard(names);
  for (uint32_t i = 0; names->objects && i < names->arraySize; ++i) bind(names->objects[i]);
  for (uint32_t b = 0; names->buckets && b < names->bucketCount; ++b)
    for (const GLNameEntry* e = names->buckets[b]; e; e = e->next) bind(e->object);
  return 1;
}

// ---- queries ---------------------------------------------------------------------------

int32_t __glQ7ExcGetCompressedTexFormats(GLContext* gc, int32_t* list) {
  if (!gc) return 0;
  struct Group {
    uint32_t first, count;
    bool enabled;
  };
  const auto desktop = [](uint32_t row) { return __glExtensionEnabled(kExtTableDesktop, row) != 0; };
  const auto es2 = [](uint32_t row) { return __glExtensionEnabled(kExtTableES2, row) != 0; };
  // The general-purpose formats: the DXT group the generic compressed
  // formats choose (keyed on the row that choice reads); ES 2 also lists its
  // ETC1 and paletted formats. LATC and RGTC are special-purpose.
  const bool es2Context = gc->apiKind == kApiES2;
  const Group groups[] = {
      {GL_ETC1_RGB8_OES, 1, es2Context && es2(kExtES2_GL_OES_compressed_ETC1_RGB8_texture)},
      {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, desktop(kExtGL_GL_EXT_texture_compression_q7tc)},
      {GL_PALETTE4_RGB8_OES, 10, es2Context && es2(kExtES2_GL_OES_compressed_paletted_texture)},
  };
  int32_t n = 0;
  for (const Group& g : groups) {
    if (!g.enabled) continue;
    for (uint32_t i = 0; i < g.count; ++i, ++n)
      if (list) list[n] = int32_t(g.first + i);
  }
  return n;
}

void __glQ7ExcGetMultisamplefv(GLContext* gc, uint32_t index, float* position) {
  struct Point {
    float x, y;
  };
  static constexpr Point k2[] = {{0.25f, 0.25f}, {0.75f, 0.75f}};
  static constexpr Point k4[] = {
      {0.375f, 0.125f}, {0.875f, 0.375f}, {0.125f, 0.625f}, {0.625f, 0.875f}};
  static constexpr Point k8[] = {{0.5625f, 0.8333f}, {0.4375f, 0.6875f}, {0.8125f, 0.5625f},
                                 {0.3125f, 0.2f},    {0.2f, 0.8125f},    {0.0625f, 0.4375f},
                                 {0.6875f, 0.9375f}, {0.9375f, 0.0625f}};
  if (!position) return;
  uint32_t samples = 0;
  if (gc) {
    const GLFramebufferObject* fb = gc->drawFramebuffer;
    const int32_t n = fb && fb->name ? fb->samples : gc->config.samples;
    samples = n > 0 ? uint32_t(n) : 0;
  }
  const Point* table = samples == 2 ? k2 : samples == 4 ? k4 : samples == 8 ? k8 : nullptr;
  // A count without a table, or an index past it, reads the pixel centre.
  const Point p = table && index < samples ? table[index] : Point{0.5f, 0.5f};
  position[0] = p.x;
  position[1] = p.y;
}
