// Texture completeness: whether a texture's images form a chain it can be
// sampled with under its filters and level range, cached in the object's
// flags until an image or one of those parameters changes, and the
// effective last level the chain test walks to.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

#include "gl/objects.h"
#include "gl/texture_image.h"
#include "gl/texture_params.h"
#include "gl/validate.h"

namespace {

// The verdict lives in two bits of the texture's flags: one says an answer is cached, the other
// holds the answer, and each path through the test ends by writing both. The test moves from the
// base image through cube faces and integer filtering to the mip chain, cheapest checks first. It
// reads lastLevel without computing it, so __glUpdateTextureLastLevel has to run beforehand
// whenever the base level, maximum level, minifying filter or base image changes. Image lookups
// yield null outside the allocated faces and levels.
const GLTextureImage* imageAt(const GLTextureObject* t, uint32_t face, int64_t level) {
  if (!t->images || face >= t->allocatedFaces || level < 0 || level >= int64_t(t->allocatedLevels))
    return nullptr;
  const GLTextureImage* faceImages = t->images[face];
  return faceImages ? &faceImages[level] : nullptr;
}

bool mipmapped(uint32_t minFilter) { return minFilter != GL_NEAREST && minFilter != GL_LINEAR; }

bool incomplete(GLTextureObject* t) {
  t->flags = (t->flags | kGLTextureCompleteCached) & ~kGLTextureComplete;
  return false;
}

bool complete(GLTextureObject* t) {
  t->flags |= kGLTextureCompleteCached | kGLTextureComplete;
  return true;
}

// Levels above the base of one face, halving (w, h, d) to 1 and stopping
// once the previous level is 1 x 1 x 1; a missing level has size 0.
bool chainMatches(const GLTextureObject* t, uint32_t face, const GLTextureImage& base, bool withDepth) {
  int32_t w = base.width, h = base.height, d = withDepth ? base.depth : 1;
  for (int64_t l = int64_t(t->params.baseLevel) + 1; l <= t->lastLevel; ++l) {
    // An 8 x 2 x 1 base expects 4 x 1, 2 x 1 and 1 x 1, then stops here even if lastLevel is
    // higher.
    if (w == 1 && h == 1 && d == 1) break;
    w = std::max(w / 2, 1);
    h = std::max(h / 2, 1);
    d = std::max(d / 2, 1);
    const GLTextureImage* img = imageAt(t, face, l);
    if (!img || img->border != base.border || img->internalFormat != base.internalFormat ||
        img->width != w || img->height != h || (withDepth && img->depth != d))
      return false;
  }
  return true;
}

}  // namespace

void __glUpdateTextureLastLevel(GLTextureObject* t) {
  if (t->targetIndex == kGLTextureBuffer) {
    t->lastLevel = 0;
    return;
  }
  const int32_t base = t->params.baseLevel;
  int64_t candidate = base;
  if (mipmapped(t->params.minFilter)) {
    const GLTextureImage* img = imageAt(t, 0, base);
    const int32_t m = img ? std::max({img->log2Width, img->log2Height, img->log2Depth, 0}) : 0;
    // With base level 2 and a largest log2 of 4, the chain ends at level 6 unless maxLevel is
    // lower. A maxLevel below the base gives a last level below the base, which the completeness
    // test rejects.
    candidate = std::min<int64_t>(t->params.maxLevel, int64_t(base) + m);
  }
  t->lastLevel = t->baseLevelOnly ? base : int32_t(candidate);
}

bool __glIsTextureComplete(GLContext*, GLTextureObject* t) {
  if (!t) return false;
  if (t->flags & kGLTextureCompleteCached) return (t->flags & kGLTextureComplete) != 0;
  const GLTextureImage* base = imageAt(t, 0, t->params.baseLevel);
  if (!base || base->storedWidth == 0 || base->storedHeight == 0 || base->storedDepth == 0)
    return incomplete(t);

  const bool cube = t->targetIndex == kGLTextureCubeMap;
  if (cube) {
    if (base->width != base->height) return incomplete(t);
    for (uint32_t f = 1; f < 6; ++f) {
      const GLTextureImage* img = imageAt(t, f, t->params.baseLevel);
      if (!img || img->internalFormat != base->internalFormat || img->border != base->border ||
          img->width != base->width || img->height != base->height)
        return incomplete(t);
    }
  }
  // Returning before the filter tests lets a buffer texture with an integer format pass whatever
  // its filters are.
  if (t->targetIndex == kGLTextureBuffer) return complete(t);
  // Integer texels cannot be blended, so even GL_NEAREST_MIPMAP_LINEAR, which mixes two levels,
  // fails.
  if (__glIsIntegerFormat(base->internalFormat) &&
      (t->params.magFilter != GL_NEAREST ||
       (t->params.minFilter != GL_NEAREST && t->params.minFilter != GL_NEAREST_MIPMAP_NEAREST)))
    return incomplete(t);
  if (!mipmapped(t->params.minFilter)) return complete(t);
  if (t->params.baseLevel > t->lastLevel) return incomplete(t);

  if (!chainMatches(t, 0, *base, true)) return incomplete(t);
  if (cube) {
    // The dereferenced image cannot be null: the earlier cube loop has already found each face's
    // base level.
    for (uint32_t f = 1; f < 6; ++f)
      if (!chainMatches(t, f, *imageAt(t, f, t->params.baseLevel), false)) return incomplete(t);
  } else {
    // chainMatches does not compare layer counts, so array levels need this second walk.
    for (int64_t l = int64_t(t->params.baseLevel) + 1; l <= t->lastLevel; ++l) {
      const GLTextureImage* img = imageAt(t, 0, l);
      if (!img || img->layerCount != base->layerCount) return incomplete(t);
    }
  }
  return complete(t);
}
