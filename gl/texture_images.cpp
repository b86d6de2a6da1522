// Level images of texture objects: defining one (sizes, format row, fetch
// choice and its system copy), emptying one, the bookkeeping after an image
// change, and the dirty boxes the sub-image commands widen.
//
// The system copy of an array level is one block owned by its first layer;
// every layer's record points layerSize bytes further into it. The device
// layer reads and keeps the same records: byteSize is the bytes one image's
// copy spans, shareCount how many images share the block (1 for a block of
// its own), readBack marks a copy the device allocated to read texels back.
#include <GL/gl.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/error.h"
#include "gl/texture_formats.h"
#include "gl/texture_image.h"
#include "gl/texture_params.h"
#include "gl/texture_records.h"
#include "pixel/tex_format.h"

namespace {

constexpr uint32_t kRGBA8Row = 69;

// Targets whose levels keep one record per array layer.
bool layered(uint32_t target) {
  return target == kGLTexture1DArray || target == kGLTexture2DArray ||
         target == kGLTexture2DMultisampleArray;
}

GLTextureImage* imageAt(GLTextureObject* t, uint32_t face, uint32_t level) {
  if (!t->images || face >= t->allocatedFaces || level >= t->allocatedLevels || !t->images[face])
    return nullptr;
  return &t->images[face][level];
}

// Marks every unit whose slot for the texture's target holds it.
void markBindingUnits(GLContext* gc, const GLTextureObject* t, uint64_t bits) {
  if (t->targetIndex >= uint32_t(kGLTextureTargetCount)) return;
  for (int u = 0; u < kGLMaxTextureUnits; ++u) {
    const GLTextureObject* bound = gc->textures.bindings[u].textures[t->targetIndex];
    if (bound && bound->name == t->name) __glMarkUnitDirty(gc, u, bits);
  }
}

// Bytes of the block an image's copy starts.
int64_t blockBytes(const GLTextureImage* im) {
  return int64_t{im->byteSize} * std::max<uint32_t>(im->shareCount, 1);
}

void forgetCopy(GLTextureImage* im) {
  im->storage = nullptr;
  im->byteSize = 0;
  im->shareCount = 0;
  im->readBack = 0;
  im->layerSize = 0;
}

void freeBlock(GLContext* gc, void* block) {
  if (block) gc->imports.free(nullptr, block);
}

// The copies of an array level's other layers [from, allocated faces): a
// pointer into the first layer's block is forgotten (the block goes with
// the first layer), a block of a layer's own is freed.
void dropLayerCopies(GLContext* gc, GLTextureObject* t, uint32_t level, uint32_t from,
                     const GLTextureImage* first) {
  const uintptr_t begin = reinterpret_cast<uintptr_t>(first->storage);
  const uintptr_t end = begin + uintptr_t(first->storage ? blockBytes(first) : 0);
  // The first layer's copy already let go (the device releases copies one by
  // one): the block goes with the first later layer that still points into it.
  if (!first->storage) {
    for (uint32_t f = from; f < t->allocatedFaces; ++f) {
      GLTextureImage* im = imageAt(t, f, level);
      if (!im || !im->storage || im->shareCount <= 1) continue;
      freeBlock(gc, static_cast<uint8_t*>(im->storage) - size_t(f) * im->byteSize);
      for (uint32_t g = f; g < t->allocatedFaces; ++g) {
        GLTextureImage* shared = imageAt(t, g, level);
        if (shared && shared->shareCount > 1) forgetCopy(shared);
      }
      break;
    }
  }
  for (uint32_t f = from; f < t->allocatedFaces; ++f) {
    GLTextureImage* im = imageAt(t, f, level);
    if (!im || !im->storage) continue;
    const uintptr_t p = reinterpret_cast<uintptr_t>(im->storage);
    if (!(p >= begin && p < end) && im->shareCount <= 1) freeBlock(gc, im->storage);
    forgetCopy(im);
  }
}

// A level that cannot be stored: no copy, every field 0, the null format row.
bool failLevel(GLContext* gc, GLTextureObject* t, uint32_t face, uint32_t level,
               GLTextureImage* image) {
  if (layered(t->targetIndex)) dropLayerCopies(gc, t, level, face + 1, image);
  freeBlock(gc, image->storage);
  memset(image, 0, sizeof *image);
  image->format = &__glNullTexFormat;
  __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
  return false;
}

int32_t floorLog2(int32_t n) { return n >= 2 ? int32_t(std::bit_width(uint32_t(n))) - 1 : 0; }

// a x b x c, false when it does not fit 64 bits.
bool product(int64_t a, int64_t b, int64_t c, int64_t* out) {
  int64_t ab;
  return !__builtin_mul_overflow(a, b, &ab) && !__builtin_mul_overflow(ab, c, out);
}

int32_t saturatingEnd(int32_t start, int32_t size) {
  return int32_t(std::clamp<int64_t>(int64_t{start} + size, INT32_MIN, INT32_MAX));
}

void widen(int32_t* box, int32_t x, int32_t y, int32_t z, int32_t width, int32_t height,
           int32_t depth) {
  box[0] = std::min(box[0], x);
  box[1] = std::max(box[1], saturatingEnd(x, width));
  box[2] = std::min(box[2], y);
  box[3] = std::max(box[3], saturatingEnd(y, height));
  box[4] = std::min(box[4], z);
  box[5] = std::max(box[5], saturatingEnd(z, depth));
}

}  // namespace

bool __glSetupTexImage(GLContext* gc, GLTextureObject* texture, uint32_t face, uint32_t level,
                       uint32_t formatRow, uint32_t internalFormat, int32_t width, int32_t height,
                       int32_t depth, int32_t border, bool noStorage) {
  GLTextureImage* image = imageAt(texture, face, level);
  const GLTexFormat* format = __glTexFormatRow(formatRow);
  if (!image || !format || width < 0 || height < 0 || depth < 0) return false;
  const uint32_t target = texture->targetIndex;
  const bool array = layered(target);
  const int32_t layers = target == kGLTexture1DArray ? height : array ? depth : 1;
  // An array level is defined whole, from its first layer, and every layer
  // needs a record of its own.
  if (array && face != 0) return false;
  if (layers > int64_t{texture->allocatedFaces}) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return false;
  }

  const uint32_t base = __glGetBaseInternalFormat(internalFormat);
  if (base != image->baseInternalFormat) {
    image->baseInternalFormat = base;
    markBindingUnits(gc, texture, kGLUnitFormat);
  }

  const bool compressed = __glIsBlockCompressedFormat(internalFormat) && format->compressed;
  image->internalFormat = internalFormat;
  image->requestedFormat = internalFormat;
  image->specFlag = 0;
  image->storedWidth = width;
  image->storedHeight = height;
  image->storedDepth = depth;
  image->border = border;
  image->compressed = compressed ? 1 : 0;

  // Sizes in 64 bits; each must fit its field of the record.
  const int64_t area = target == kGLTexture1DArray ? int64_t{width} : int64_t{width} * height;
  int64_t layerBytes = 0, total = 0;
  bool fits = area <= INT32_MAX;
  if (compressed) {
    layerBytes = __glGetCompressedImageSize(internalFormat, width, height, nullptr);
    fits = fits && layerBytes <= INT32_MAX && product(layerBytes, depth, 1, &total);
  } else {
    fits = fits && product(int64_t{width} * height, depth, (format->bitsPerTexel + 7) / 8, &total);
  }
  if (!noStorage) fits = fits && total <= INT32_MAX;
  if (!fits) return failLevel(gc, texture, face, level, image);
  image->area = int32_t(area);
  image->sliceSize = int32_t(area);
  if (compressed) image->compressedSize = int32_t(layerBytes);

  if (!noStorage) {
    int64_t perLayer = total;
    if (target == kGLTexture1DArray)
      perLayer = height > 0 ? total / height : 0;
    else if (array && depth > 0)
      perLayer = total / depth;

    if (target == kGLTextureBuffer) {
      image->layerSize = int32_t(perLayer);  // the texels live in the buffer object
    } else {
      if (array) dropLayerCopies(gc, texture, level, face + 1, image);
      // The image owns its block (an array level's first layer owns the
      // level's): kept only for an unchanged total.
      if (image->storage && blockBytes(image) != total) {
        freeBlock(gc, image->storage);
        forgetCopy(image);
      }
      if (!image->storage) {
        if (total == 0) {
          image->layerSize = 0;
          return false;
        }
        image->storage = gc->imports.malloc(nullptr, size_t(total));
        if (!image->storage) return failLevel(gc, texture, face, level, image);
        image->readBack = 0;
      }
      image->layerSize = int32_t(perLayer);
      image->byteSize = uint32_t(perLayer);
      image->shareCount = uint32_t(std::max(layers, 1));
    }
  }

  int32_t innerHeight = height - 2 * border, innerDepth = 1;
  int32_t count = 1;
  switch (target) {
    case kGLTexture1D:
    case kGLTextureBuffer:
      innerHeight = 1;
      break;
    case kGLTexture3D:
      innerDepth = depth - 2 * border;
      break;
    case kGLTexture1DArray:
      innerHeight = 1;
      count = height;
      image->storedHeight = 1;
      break;
    case kGLTexture2DArray:
    case kGLTexture2DMultisampleArray:
      count = depth;
      image->storedDepth = 1;
      break;
    case kGLTextureCubeMapArray:
    case kGLTextureExternal:
      innerHeight = image->height;
      innerDepth = image->depth;
      break;
    default:  // 2D, cube map, rectangle, 2D multisample
      break;
  }
  image->width = width - 2 * border;
  image->height = innerHeight;
  image->depth = innerDepth;
  image->widthF = float(image->width);
  image->heightF = float(innerHeight);
  image->depthF = float(innerDepth);
  image->log2Width = floorLog2(image->width);
  image->log2Height = floorLog2(innerHeight);
  image->log2Depth = floorLog2(innerDepth);

  const bool volume = target == kGLTexture3D;
  image->fetch = format->fetch[volume ? (border ? kGLTexFetch3DBorder : kGLTexFetch3D)
                                      : (border ? kGLTexFetch2DBorder : kGLTexFetch2D)];
  image->format = format;

  ++image->stamp;
  if (face == 0 && int64_t{level} == texture->params.baseLevel)
    __glUpdateTextureLastLevel(texture);

  // The whole image is new to the device layer, in the texel coordinates it
  // uploads with.
  image->layerCount = count;
  image->dirtyBox[0] = 0;
  image->dirtyBox[1] = image->width;
  image->dirtyBox[2] = 0;
  image->dirtyBox[3] = image->height;
  image->dirtyBox[4] = 0;
  image->dirtyBox[5] = image->depth;

  auto* block = static_cast<uint8_t*>(image->storage);
  for (int32_t i = 1; i < count; ++i) {
    GLTextureImage* layer = imageAt(texture, face + uint32_t(i), level);
    if (!layer) continue;
    void* kept = layer->storage;
    *layer = *image;
    layer->storage = noStorage ? kept : block ? block + int64_t{i} * image->layerSize : nullptr;
  }
  return true;
}

void __glClearTexImage(GLContext* gc, GLTextureImage* image) {
  image->storedWidth = image->storedHeight = image->storedDepth = 0;
  image->width = image->height = image->depth = 0;
  image->area = image->sliceSize = 0;
  image->widthF = image->heightF = image->depthF = 0.0f;
  image->log2Width = image->log2Height = image->log2Depth = 0;
  memset(image->dirtyBox, 0, sizeof image->dirtyBox);
  // A layer of a shared array block does not own it.
  if (image->shareCount <= 1) freeBlock(gc, image->storage);
  forgetCopy(image);
  ++image->stamp;
  image->format = __glTexFormatRow(kRGBA8Row);
}

void __glNoteTextureImageChanged(GLContext* gc, GLTextureObject* texture, bool incrementStamp) {
  if (incrementStamp) {
    for (GLAttachmentRef* n = texture->framebufferUsers; n; n = n->next) {
      if (!n->framebuffer) continue;
      n->framebuffer->flags &= ~(kGLFramebufferEvaluated | kGLFramebufferComplete);
      ++n->framebuffer->changeCounter;
    }
  }
  markBindingUnits(gc, texture, kGLUnitImages);
  if (incrementStamp) ++texture->changeStamp;
}

void __glWidenTexImageDirtyBox(GLTextureImage* image, int32_t x, int32_t y, int32_t z,
                               int32_t width, int32_t height, int32_t depth) {
  if (!image || width <= 0 || height <= 0 || depth <= 0) return;
  widen(image->dirtyBox, x, y, z, width, height, depth);
}

void __glWidenTexLayersDirtyBox(GLTextureObject* texture, uint32_t level, int32_t firstLayer,
                                int32_t layers, int32_t x, int32_t y, int32_t width,
                                int32_t height) {
  if (width <= 0 || height <= 0) return;
  const int64_t first = std::max(firstLayer, 0);
  const int64_t end = std::min<int64_t>(int64_t{firstLayer} + layers, texture->allocatedFaces);
  for (int64_t f = first; f < end; ++f)
    if (GLTextureImage* im = imageAt(texture, uint32_t(f), level))
      widen(im->dirtyBox, x, y, 0, width, height, 1);
}
