// Interop queries through which other drivers reach a context's device and
// its buffer, renderbuffer and texture objects by GL name.
#include <GL/gl.h>
#include <GL/glext.h>

#include "driver/device.h"
#include "gl/context.h"
#include "driver/hooks.h"
#include "device/framebuffers.h"
#include "device/hw_texture.h"
#include "gl/nametable.h"
#include "gl/texture_image.h"
#include "gl/texture_records.h"
#include "gl/validate.h"

namespace {

DeviceRecord* deviceOf(GLContext* gc) {
  return gc ? static_cast<DeviceRecord*>(gc->imports.device) : nullptr;
}

uint64_t word(const void* p) { return reinterpret_cast<uint64_t>(p); }

// Face and texture kind of an interop target; false for any other target.
bool faceAndKind(uint32_t target, uint32_t* face, uint32_t* kind) {
  if (target == GL_TEXTURE_2D) {
    *face = 0;
    *kind = 1;
  } else if (target == GL_TEXTURE_RECTANGLE) {
    *face = 0;
    *kind = 4;
  } else if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z) {
    *face = target - GL_TEXTURE_CUBE_MAP_POSITIVE_X;
    *kind = 3;
  } else {
    return false;
  }
  return true;
}

// Both texture queries: the level's storage words, and the hardware record
// or the resource.
uint32_t textureQuery(GLContext* gc, void* request, bool image) {
  auto* r = static_cast<InteropTextureRequest*>(request);
  if (!gc || !r) return kInteropNoObject;
  uint32_t face = 0, kind = 0;
  if (!faceAndKind(r->target, &face, &kind)) return kInteropNoObject;
  GLNameTable* names = gc->textures.textureNames;
  if (!names) return kInteropNoObject;

  GLNameTableGuard guard(names);
  auto* texture = static_cast<GLTextureObject*>(__glLookupObject(gc, names, r->name));
  InteropTextureDesc desc = {};
  if (!texture || !__glDescribeTextureForInterop(texture, face, r->level, &desc) ||
      desc.kind != kind || !__glIsTextureComplete(gc, texture))
    return kInteropNoObject;
  if (int64_t(r->level) < desc.baseLevel || int64_t(r->level) > desc.maxLevel)
    return kInteropBadLevel;
  for (int i = 0; i < 4; ++i) r->levelWords[i] = desc.levelWords[i];
  r->object = image ? desc.resource : desc.hwRecord;
  return kInteropOk;
}

}  // namespace

uint32_t __glDescribeTextureForInterop(GLTextureObject* texture, uint32_t face, uint32_t level,
                                       InteropTextureDesc* desc) {
  if (!texture || !desc || !texture->hwTexture) return 0;
  const HwTexture* hw = texture->hwTexture;
  switch (texture->targetIndex) {
    case kGLTexture2D: desc->kind = 1; break;
    case kGLTextureCubeMap: desc->kind = 3; break;
    case kGLTextureRectangle: desc->kind = 4; break;
    default: desc->kind = 0; break;
  }
  desc->baseLevel = texture->params.baseLevel;
  desc->maxLevel = texture->params.maxLevel;
  const GLTextureImage* image = __glQ7ExcTextureImage(texture, face, level);
  desc->levelWords[0] = image ? image->internalFormat : 0;
  desc->levelWords[1] = image ? uint32_t(image->width) : 0;
  desc->levelWords[2] = image ? uint32_t(image->height) : 0;
  desc->levelWords[3] = word(hw->storage);
  desc->hwRecord = texture->hwTexture;
  desc->resource = hw->storage;
  desc->interopUse = nullptr;
  return 1;
}

uint32_t __glDescribeRenderbufferForInterop(void* object, uint64_t words[4]) {
  const auto* renderbuffer = static_cast<const GLRenderbufferObject*>(object);
  if (!renderbuffer || !words || !renderbuffer->hw) return 0;
  words[0] = renderbuffer->internalFormat;
  words[1] = uint32_t(renderbuffer->width);
  words[2] = uint32_t(renderbuffer->height);
  words[3] = word(renderbuffer->hw->holder);
  return 1;
}

uint32_t __glQ7ExcInteropGetDeviceInfo(GLContext* gc, void* request) {
  auto* r = static_cast<InteropInfoRequest*>(request);
  DeviceRecord* device = deviceOf(gc);
  if (!r || !device) return kInteropNoObject;
  r->words[3] = word(device);
  r->words[4] = word(device->adapter ? &device->adapter->info : nullptr);
  return kInteropOk;
}

// Answers 1, which the callers of the screen query take as its success.
uint32_t __glQ7ExcInteropGetScreenInfo(GLContext* gc, void* request) {
  auto* r = static_cast<InteropInfoRequest*>(request);
  DeviceRecord* device = deviceOf(gc);
  if (!r || !device) return kInteropNoObject;
  r->words[2] = word(device);
  r->words[3] = kInteropRecordSize;
  r->words[7] = word(device->adapter ? &device->adapter->info : nullptr);
  return 1;
}

uint32_t __glQ7ExcInteropGetBuffer(GLContext* gc, void* request) {
  auto* r = static_cast<InteropBufferRequest*>(request);
  GLNameTable* names = gc ? gc->objects.bufferNames : nullptr;
  if (!r || !names) return kInteropNoObject;
  GLNameTableGuard guard(names);
  void* buffer = __glLookupObject(gc, names, r->name);
  if (!buffer || !__glDescribeBufferForInterop(buffer, &r->hwWord)) return kInteropNoObject;
  return kInteropOk;
}

uint32_t __glQ7ExcInteropGetRenderbuffer(GLContext* gc, void* request) {
  auto* r = static_cast<InteropRenderbufferRequest*>(request);
  GLNameTable* names = gc ? gc->objects.renderbufferNames : nullptr;
  if (!r || !names) return kInteropNoObject;
  GLNameTableGuard guard(names);
  void* renderbuffer = __glLookupObject(gc, names, r->name);
  if (!renderbuffer || !__glDescribeRenderbufferForInterop(renderbuffer, r->words))
    return kInteropNoObject;
  return kInteropOk;
}

uint32_t __glQ7ExcInteropGetTexture(GLContext* gc, void* request) {
  return textureQuery(gc, request, false);
}

uint32_t __glQ7ExcInteropGetTextureImage(GLContext* gc, void* request) {
  return textureQuery(gc, request, true);
}

uint32_t __glQ7ExcInteropReleaseTexture(GLContext* gc, void* request) {
  auto* r = static_cast<InteropReleaseRequest*>(request);
  if (!gc || !r || r->kind != 1 || !r->target || r->target->bit >= 32) return kInteropOk;
  GLNameTable* names = gc->textures.textureNames;
  if (!names) return kInteropOk;
  GLNameTableGuard guard(names);
  auto* texture = static_cast<GLTextureObject*>(__glLookupObject(gc, names, r->target->name));
  InteropTextureDesc desc = {};
  if (texture && __glDescribeTextureForInterop(texture, 0, 0, &desc) && desc.interopUse)
    *desc.interopUse &= ~(1u << r->target->bit);
  return kInteropOk;
}

uint32_t __glQ7ExcEmptyHook219(GLContext*, void*) { return 0; }
