// Immutable storage (glTexStorage1D/2D/3D and their level operations),
// multisample images (glTexImage2DMultisample, glTexImage3DMultisample),
// sample positions and the sample mask (glGetMultisamplefv, glSampleMaski),
// and the image entries of the dispatch tables that do nothing.
#include "gl/texture_storage.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/error.h"
#include "gl/texture_formats.h"
#include "gl/texture_image.h"
#include "gl/texture_objects.h"
#include "gl/texture_records.h"
#include "gl/texture_validate.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"
#include "pixel/tex_format.h"

namespace {

// GL_MAX_SAMPLE_MASK_WORDS: the context keeps one sample-mask word.
constexpr uint32_t kSampleMaskWords = 1;

// Returns the binding slot's pointer for the unit selected by activeTextureUnit, so the storage
// commands below change whatever texture is bound there when they run.
GLTextureObject* activeTexture(GLContext* gc, uint32_t targetIndex) {
  return gc->textures.bindings[gc->activeTextureUnit].textures[targetIndex];
}

// Drops the cached marker and the verdict together, so no completeness result from before a level
// change survives it. The level operations call this after __glSetupTexImage succeeds and before
// the device call.
void clearCompleteness(GLTextureObject* t) {
  t->flags &= ~(kGLTextureCompleteCached | kGLTextureComplete);
}

// Ends the tie between the texture and a drawable that currently supplies its image; without one
// it does nothing. Callers run it before __glSetupTexImage, so the level is set up on a texture
// that no longer belongs to a drawable binding.
void releaseDrawable(GLContext* gc, GLTextureObject* t) {
  if (t->drawable) __glReleaseDrawableBinding(gc, t->drawable, t->drawableBuffer, t);
}

// The largest size level `level` may have: 2^(L - 1 - level) for the
// context's level limit L; -1 for a level outside [0, L - 1].
int64_t levelSizeLimit(GLContext* gc, int32_t level) {
  // The clamp keeps the shift below within 0 to 31, and the 64-bit one makes 2^31 representable.
  // With a limit of 15 levels, level 0 may be 16384, level 3 may be 2048, level 14 may be 1, and
  // level 15 gives -1.
  const int32_t levels = std::clamp(gc->limits.maxMipmapLevels, 1, 32);
  if (level < 0 || level > levels - 1) return -1;
  return int64_t{1} << (levels - 1 - level);
}

// The most layers an array texture can have: the context's limit, and no
// more than the texture has records for.
int32_t layerLimit(GLContext* gc, const GLTextureObject* t) {
  // allocatedFaces bounds the result because each layer takes a face record. A context limit of
  // 2048 on a texture with 512 records gives 512.
  return int32_t(std::min<int64_t>(gc->limits.maxArrayTextureLayers, t->allocatedFaces));
}

// A limit of -1, which levelSizeLimit returns for a bad level, fails here whatever the sizes are,
// so callers need no separate level check. Zero sizes pass; commands that must refuse them test
// for that themselves.
bool sizesWithin(int64_t limit, int32_t width, int32_t height) {
  return limit >= 0 && width >= 0 && height >= 0 && width <= limit && height <= limit;
}

// Records level as present in the face's word of cpuCopyMasks, one bit per level: level 3 sets
// 0x8. A texture without masks, a face beyond the allocated records or a level outside 0 to 31 is
// ignored, which keeps both the array index and the shift in range.
void setLevelBit(GLTextureObject* t, uint32_t face, int32_t level) {
  if (t->cpuCopyMasks && face < t->allocatedFaces && level >= 0 && level < 32)
    t->cpuCopyMasks[face] |= 1u << level;
}

// The texture and face a 2D storage target names, with the face count
// written; null after GL_INVALID_ENUM.
GLTextureObject* storageTarget2D(GLContext* gc, uint32_t target, uint32_t* face) {
  GLTextureObject* t = nullptr;
  uint32_t faces = 1;
  *face = 0;
  // Cube faces are six consecutive enum values, so the offset from POSITIVE_X is the face index:
  // NEGATIVE_Z gives 5. GL_TEXTURE_CUBE_MAP itself is not accepted here; glTexStorage2D passes the
  // single face targets instead.
  if (target == GL_TEXTURE_2D) {
    t = activeTexture(gc, kGLTexture2D);
  } else if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z) {
    t = activeTexture(gc, kGLTextureCubeMap);
    *face = target - GL_TEXTURE_CUBE_MAP_POSITIVE_X;
    faces = 6;
  } else if (target == GL_TEXTURE_2D_MULTISAMPLE) {
    t = activeTexture(gc, kGLTexture2DMultisample);
  }
  if (!t) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return nullptr;
  }
  // The face count is stored before the caller has checked format or size, so it is already
  // updated when a level operation later fails.
  t->faceCount = faces;
  return t;
}

// Unlike storageTarget2D this leaves faceCount alone, because for an array the count is the depth,
// which the caller stores once it has checked it.
GLTextureObject* storageTarget3D(GLContext* gc, uint32_t target) {
  if (target == GL_TEXTURE_3D) return activeTexture(gc, kGLTexture3D);
  if (target == GL_TEXTURE_2D_ARRAY) return activeTexture(gc, kGLTexture2DArray);
  __glSetErrorOn(gc, GL_INVALID_ENUM);
  return nullptr;
}

// The depth rule of the 3D level operations: a 3D depth is a size, a 2D
// array's depth its layer count.
bool depthWithin(GLContext* gc, const GLTextureObject* t, int64_t limit, int32_t depth) {
  // A negative depth must go first: it would pass both of the upper bounds below.
  if (depth < 0) return false;
  if (t->targetIndex == kGLTexture2DArray) return depth <= layerLimit(gc, t);
  return depth <= limit;
}

// Writes the level range and immutable words of a texture's sampling block
// into the object and into every unit copy that binds it, so that a rebind
// writing a unit copy back keeps them.
template <typename Fn>
void editSamplerBlock(GLContext* gc, GLTextureObject* t, Fn edit) {
  // The edit runs once on the object and once for each matching unit copy, so it must give the
  // same result when repeated and must not depend on which block it gets.
  edit(t->samplerBlock);
  for (const GLTextureObjectNode* n = t->boundUnits; n; n = n->next) {
    const uint64_t u = n->datum;
    // A node counts only when its unit number is in range and that unit still binds this texture
    // at this target. Otherwise the edit would land in a block that belongs to another texture.
    if (u >= uint64_t(kGLMaxTextureUnits) || gc->textures.bindings[u].textures[t->targetIndex] != t)
      continue;
    GLTextureUnitTarget& copy = gc->textures.units[u].target[t->targetIndex];
    edit(copy.samplerBlock);
    // The copy takes the object's checksum as it stands, so an edit to words that checksum B
    // covers must be preceded by recomputing t->samplerChecksumB, as clampLevelRange does.
    copy.samplerChecksumB = t->samplerChecksumB;
  }
}

// Writes the immutable flag and level count to the object and its unit copies in one go. Passing
// 0, 0 undoes it, which glTexStorage1D and 2D do when a level fails, so that refuseStorage does
// not reject a later attempt.
void setImmutable(GLContext* gc, GLTextureObject* t, uint32_t format, int32_t levels) {
  editSamplerBlock(gc, t, [&](GLTextureSamplerBlock& b) {
    b.immutableFormat = format;
    b.immutableLevels = levels;
  });
}

// glTexStorage2D's level range: the effective base and max levels within
// [0, levels - 1], with checksum B recomputed when either changed.
void clampLevelRange(GLContext* gc, GLTextureObject* t, int32_t levels) {
  // The parameters the application set stay untouched; only the effective values are bounded. With
  // 4 levels, base 0 and max 1000 become 0 and 3, while base 5 and max 1000 both become 3. Callers
  // guarantee levels is at least 1, otherwise levels - 1 would be negative.
  const int32_t b = std::min(t->params.baseLevel, levels - 1);
  int32_t m = std::min(std::max(t->params.maxLevel, b), levels - 1);
  if ((t->params.minFilter == GL_NEAREST || t->params.minFilter == GL_LINEAR) && m < b) m = b;
  const bool baseChanged = b != t->samplerBlock.effectiveBaseLevel;
  const bool maxChanged = m != t->samplerBlock.effectiveMaxLevel;
  if (!baseChanged && !maxChanged) return;
  t->samplerBlock.effectiveBaseLevel = b;
  t->samplerBlock.effectiveMaxLevel = m;
  // Checksum B covers the words that follow the checksum A words, hence the byte offset of 4 per
  // word. It has to be computed after the two effective levels are stored and before
  // editSamplerBlock hands it to the unit copies.
  const auto* words = reinterpret_cast<const uint8_t*>(&t->samplerBlock);
  t->samplerChecksumB =
      __glTextureCrc32(words + 4 * kGLSamplerChecksumAWords, 4 * kGLSamplerChecksumBWords);
  // The object already holds these values; this pass is for the unit copies, which receive the new
  // checksum along with them.
  editSamplerBlock(gc, t, [&](GLTextureSamplerBlock& block) {
    block.effectiveBaseLevel = b;
    block.effectiveMaxLevel = m;
  });
  __glMarkUnitDirty(gc, int(gc->activeTextureUnit), baseChanged ? kGLUnitBaseLevel : kGLUnitMaxLevel);
}

// floor(log2(size)) + 1: the most levels a chain from that size has.
int32_t chainLength(int32_t size) { return int32_t(std::bit_width(uint32_t(size))); }

// Checks run in a fixed order and the first failure alone picks the error: the default texture
// (name 0), then sizes and level count, unsized format, storage already immutable, and last a
// chain too long. A largest side of 256 has 9 levels, so asking for 10 gives GL_INVALID_OPERATION.
// Returns true when the command must stop; nothing but the error is changed.
bool refuseStorage(GLContext* gc, const GLTextureObject* t, int32_t levels, uint32_t internalFormat,
                   int32_t largest, bool sizesPositive) {
  uint32_t error = 0;
  if (t->name == 0)
    error = GL_INVALID_OPERATION;
  else if (!sizesPositive || levels <= 0)
    error = GL_INVALID_VALUE;
  else if (__glIsUnsizedBaseFormat(internalFormat))
    error = GL_INVALID_ENUM;
  else if (t->samplerBlock.immutableFormat)
    error = GL_INVALID_OPERATION;
  else if (levels > chainLength(largest))
    error = GL_INVALID_OPERATION;
  if (error) __glSetErrorOn(gc, error);
  return error != 0;
}

// The proxy level record a failed proxy request leaves: every field 0 (the
// requested format too) and the null format row.
void resetProxyLevel(GLTextureObject* proxy) {
  // A proxy without level records has nothing to reset. Only face 0, level 0 is cleared, the one
  // level a multisample request can describe.
  if (!proxy->images || !proxy->images[0]) return;
  GLTextureImage& image = proxy->images[0][0];
  memset(&image, 0, sizeof image);
  image.requestedFormat = 0;
  image.format = &__glNullTexFormat;
}

// The shared body of the two multisample image commands.
void texImageMultisample(GLContext* gc, uint32_t target, int32_t samples, uint32_t internalFormat,
                         int32_t width, int32_t height, int32_t depth, uint8_t fixedLocations,
                         bool array) {
  if (__glRefuseInsideBeginEnd(gc)) return;
  const uint32_t index = array ? kGLTexture2DMultisampleArray : kGLTexture2DMultisample;
  const uint32_t texTarget = array ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_MULTISAMPLE;
  const uint32_t proxyTarget =
      array ? GL_PROXY_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_PROXY_TEXTURE_2D_MULTISAMPLE;
  const bool proxy = target == proxyTarget;
  if (target != texTarget && !proxy) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  // Proxy requests work on the context's own proxy object, so nothing the application has bound is
  // changed by them.
  GLTextureObject* t = proxy ? &gc->textures.proxies[index] : activeTexture(gc, index);
  // Read before any check can record an error, because the proxy failure path hands the earlier
  // value to __glProxyCheckFailed.
  const uint32_t errorBefore = gc->errorCode;
  // A negative sample count is refused before it can reach the records.
  bool ok = samples >= 0;
  if (!ok) __glSetErrorOn(gc, GL_INVALID_VALUE);
  // The short circuit skips this check once a negative sample count has been refused, so one bad
  // call does not run into a second check.
  ok = ok && __glCheckTexImageMultisample(gc, target, internalFormat, width, height, depth, samples);
  // The layers must fit the texture's records before the face count says so.
  if (ok && array && (depth < 0 || depth > layerLimit(gc, t))) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    ok = false;
  }
  // A failed proxy request also clears its level record, so a query of the proxy shows zeros
  // instead of the last successful request. A failed real request leaves the texture as it was.
  if (!ok) {
    if (proxy) {
      resetProxyLevel(t);
      __glProxyCheckFailed(gc, errorBefore);
    }
    return;
  }
  // For an array depth is now known to lie between 0 and the layer limit, so the cast cannot wrap.
  // The count is stored before __glSetupTexImage, as in the other level operations.
  t->faceCount = array ? uint32_t(depth) : 1;
  // Vertices still held were issued against the old image, so they have to go out before it is
  // replaced.
  __glFlushHeldGeometry(gc);
  if (!array) releaseDrawable(gc, t);
  const uint32_t row =
      __glScreenChooseTexFormat(gc, internalFormat, t->params.generateMipmap, 0);
  if (!__glSetupTexImage(gc, t, 0, 0, row, internalFormat, width, height, array ? depth : 1, 0, proxy))
    return;
  // Sample count and location mode are stored only after the level was set up, and for a proxy
  // too, so a query of the proxy can report them.
  __glSetMultisampleParams(t, uint32_t(samples), fixedLocations);
  // A proxy describes an image without having one, so it stops before the level bits, the
  // completeness flags and the device call.
  if (proxy) return;
  if (array) {
    // Both bounds matter: faceCount is the number of layers in use, allocatedFaces the number of
    // records that exist.
    for (uint32_t f = 0; f < t->faceCount && f < t->allocatedFaces; ++f) setLevelBit(t, f, 0);
  } else {
    setLevelBit(t, 0, 0);
  }
  clearCompleteness(t);
  // The device is called after the records, level bits and flags are all written, and
  // __glNoteTextureImageChanged follows it, so both work from the finished description of the
  // level.
  if (array)
    __glDeviceCall<kDevTexImage3D>(gc, t, 0u, 1u);
  else
    __glDeviceCall<kDevTexImage2D>(gc, t, 0u, 0u, 1u);
  __glNoteTextureImageChanged(gc, t, true);
}

}  // namespace

// The enums from GL_ALPHA to GL_LUMINANCE_ALPHA are consecutive and are exactly ALPHA, RGB, RGBA,
// LUMINANCE and LUMINANCE_ALPHA, so a range test is enough. refuseStorage uses it because
// immutable storage needs a sized format.
bool __glIsUnsizedBaseFormat(uint32_t internalFormat) {
  return internalFormat >= GL_ALPHA && internalFormat <= GL_LUMINANCE_ALPHA;
}

// Any nonzero fixedLocations is stored as 1, so the comparison with the stored byte holds for
// callers that pass another true value. Each field is written only when it differs.
void __glSetMultisampleParams(GLTextureObject* texture, uint32_t samples, uint8_t fixedLocations) {
  if (texture->sampleCount != samples) texture->sampleCount = samples;
  const uint8_t fixed = fixedLocations ? 1 : 0;
  if (texture->fixedSampleLocations != fixed) texture->fixedSampleLocations = fixed;
}

// ---- level operations ----

bool __glTexStorageLevel2D(GLContext* gc, uint32_t target, int32_t level, uint32_t internalFormat,
                           int32_t width, int32_t height) {
  uint32_t face = 0;
  GLTextureObject* t = storageTarget2D(gc, target, &face);
  if (!t) return false;
  // Block-compressed formats have their own operation, __glTexStorageCompressedLevel2D;
  // glTexStorage2D picks between the two before calling.
  if (__glIsBlockCompressedFormat(internalFormat)) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return false;
  }
  // An out-of-range level and an oversized image both end here with GL_INVALID_VALUE. It must
  // precede the casts of level to unsigned below, which would turn -1 into a huge index.
  if (!sizesWithin(levelSizeLimit(gc, level), width, height)) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return false;
  }
  releaseDrawable(gc, t);
  const uint32_t row = __glScreenChooseTexFormat(gc, internalFormat, 0, 0);
  // A failed setup returns before the level bit and the device call, so neither ever refers to a
  // level that was not set up.
  if (!__glSetupTexImage(gc, t, face, uint32_t(level), row, internalFormat, width, height, 1, 0,
                         false))
    return false;
  setLevelBit(t, face, level);
  clearCompleteness(t);
  __glDeviceCall<kDevTexImage2D>(gc, t, face, uint32_t(level), 0u);
  __glNoteTextureImageChanged(gc, t, true);
  return true;
}

bool __glTexStorageLevel3D(GLContext* gc, uint32_t target, int32_t level, uint32_t internalFormat,
                           int32_t width, int32_t height, int32_t depth) {
  GLTextureObject* t = storageTarget3D(gc, target);
  if (!t) return false;
  if (__glIsBlockCompressedFormat(internalFormat)) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return false;
  }
  const int64_t limit = levelSizeLimit(gc, level);
  if (!sizesWithin(limit, width, height) || !depthWithin(gc, t, limit, depth)) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return false;
  }
  // For an array the layers are the faces, and depthWithin has already bounded them by the
  // records. A 3D texture keeps a single face and passes its depth to __glSetupTexImage as a size.
  t->faceCount = t->targetIndex == kGLTexture2DArray ? uint32_t(depth) : 1;
  const uint32_t row = __glScreenChooseTexFormat(gc, internalFormat, 0, 0);
  if (!__glSetupTexImage(gc, t, 0, uint32_t(level), row, internalFormat, width, height, depth, 0,
                         false))
    return false;
  for (uint32_t f = 0; f < t->faceCount && f < t->allocatedFaces; ++f) setLevelBit(t, f, level);
  clearCompleteness(t);
  __glDeviceCall<kDevTexImage3D>(gc, t, uint32_t(level), 0u);
  __glNoteTextureImageChanged(gc, t, true);
  return true;
}

// Takes the same path as __glTexStorageLevel2D but leaves the format, size and level checks to the
// shared texture image checks, and sets no bit in cpuCopyMasks.
bool __glTexStorageCompressedLevel2D(GLContext* gc, uint32_t target, int32_t level,
                                     uint32_t internalFormat, int32_t width, int32_t height) {
  uint32_t face = 0;
  GLTextureObject* t = storageTarget2D(gc, target, &face);
  if (!t) return false;
  if (!__glCheckCompressedFormat(gc, internalFormat, 0, false)) return false;
  // Storage comes without client pixels, so GL_RGBA with GL_UNSIGNED_BYTE only fills the format
  // and type arguments of the check.
  if (!__glCheckTexImage(gc, target, level, internalFormat, width, height, 1, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE))
    return false;
  const uint32_t row = __glScreenChooseTexFormat(gc, internalFormat, 0, 0);
  if (!__glSetupTexImage(gc, t, face, uint32_t(level), row, internalFormat, width, height, 1, 0,
                         false))
    return false;
  clearCompleteness(t);
  __glDeviceCall<kDevCompressedTexImage>(gc, t, face, uint32_t(level), 0u);
  __glNoteTextureImageChanged(gc, t, true);
  return true;
}

bool __glTexStorageCompressedLevel3D(GLContext* gc, uint32_t target, int32_t level,
                                     uint32_t internalFormat, int32_t width, int32_t height,
                                     int32_t depth) {
  GLTextureObject* t = storageTarget3D(gc, target);
  if (!t) return false;
  // Only a 2D array takes compressed layers; its depth is bounded by the
  // level's size and by the layers the texture can hold.
  const int64_t limit = levelSizeLimit(gc, level);
  if (t->targetIndex != kGLTexture2DArray || !sizesWithin(limit, width, height) ||
      !depthWithin(gc, t, limit, depth) || depth > limit) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return false;
  }
  // The checks above leave only 2D arrays, so the depth is always the layer count here.
  t->faceCount = uint32_t(depth);
  const uint32_t row = __glScreenChooseTexFormat(gc, internalFormat, 0, 0);
  if (!__glSetupTexImage(gc, t, 0, uint32_t(level), row, internalFormat, width, height, depth, 0,
                         false))
    return false;
  clearCompleteness(t);
  __glDeviceCall<kDevCompressedTexImage>(gc, t, 0u, uint32_t(level), 0u);
  __glNoteTextureImageChanged(gc, t, true);
  return true;
}

// ---- glTexStorage ----

void __glim_TexStorage1D(GLenum target, GLsizei levels, GLenum internalFormat, GLsizei width) {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  if (target != GL_TEXTURE_1D) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  GLTextureObject* t = activeTexture(gc, kGLTexture1D);
  // Nothing is written to the texture until this passes. With one dimension the width alone sets
  // the chain length: width 5 allows 3 levels.
  if (refuseStorage(gc, t, levels, internalFormat, width, width > 0)) return;
  // No block-compressed format has one dimension.
  if (__glIsBlockCompressedFormat(internalFormat)) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  t->faceCount = 1;
  // The flag goes up before the levels exist, so each early return in the loop has to take it
  // back.
  setImmutable(gc, t, 1, levels);
  clampLevelRange(gc, t, levels);
  releaseDrawable(gc, t);
  const uint32_t row = __glScreenChooseTexFormat(gc, internalFormat, 0, 0);
  for (int32_t i = 0; i < levels; ++i) {
    // Each level halves the width, rounding down and never below 1: width 5 gives 5, 2, 1.
    const int32_t w = std::max(width >> i, 1);
    // The height of 1 passes at any valid level, so this tests only the width and the level
    // number.
    if (!sizesWithin(levelSizeLimit(gc, i), w, 1)) {
      __glSetErrorOn(gc, GL_INVALID_VALUE);
      setImmutable(gc, t, 0, 0);
      return;
    }
    if (!__glSetupTexImage(gc, t, 0, uint32_t(i), row, internalFormat, w, 1, 1, 0, false)) {
      setImmutable(gc, t, 0, 0);
      return;
    }
    setLevelBit(t, 0, i);
    clearCompleteness(t);
    __glDeviceCall<kDevTexImage1D>(gc, t, uint32_t(i), 0u);
    __glNoteTextureImageChanged(gc, t, true);
  }
}

void __glim_TexStorage2D(GLenum target, GLsizei levels, GLenum internalFormat, GLsizei width,
                         GLsizei height) {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  uint32_t faces;
  GLTextureObject* t;
  if (target == GL_TEXTURE_2D) {
    t = activeTexture(gc, kGLTexture2D);
    faces = 1;
  } else if (target == GL_TEXTURE_CUBE_MAP) {
    t = activeTexture(gc, kGLTextureCubeMap);
    faces = 6;
  } else {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  t->faceCount = faces;
  // The longer side decides how many levels are allowed: 16 by 4 has 5, even though the height
  // reaches 1 at level 2.
  if (refuseStorage(gc, t, levels, internalFormat, std::max(width, height), width > 0 && height > 0))
    return;
  setImmutable(gc, t, 1, levels);
  clampLevelRange(gc, t, levels);
  const bool compressed = __glIsBlockCompressedFormat(internalFormat);
  for (int32_t i = 0; i < levels; ++i) {
    // The shorter side stays at 1 while the longer one keeps halving: 16 by 4 gives 16x4, 8x2,
    // 4x1, 2x1, 1x1.
    const int32_t w = std::max(width >> i, 1), h = std::max(height >> i, 1);
    for (uint32_t f = 0; f < faces; ++f) {
      // The face enums are consecutive, so adding f names each face in turn. Every face of a level
      // is set up before the next level starts; a cube map with 4 levels makes 24 calls.
      const uint32_t faceTarget = faces == 1 ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP_POSITIVE_X + f;
      const bool ok = compressed
                          ? __glTexStorageCompressedLevel2D(gc, faceTarget, i, internalFormat, w, h)
                          : __glTexStorageLevel2D(gc, faceTarget, i, internalFormat, w, h);
      if (!ok) {
        // The level operation or the setup has already dealt with the error, so only the immutable
        // mark is undone. Levels set up before the failure are not released here.
        setImmutable(gc, t, 0, 0);
        return;
      }
    }
  }
}

void __glim_TexStorage3D(GLenum target, GLsizei levels, GLenum internalFormat, GLsizei width,
                         GLsizei height, GLsizei depth) {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  GLTextureObject* t;
  bool array = false;
  if (target == GL_TEXTURE_3D) {
    t = activeTexture(gc, kGLTexture3D);
    t->faceCount = 1;
  } else if (target == GL_TEXTURE_2D_ARRAY) {
    // The layer count becomes the face count once a level takes it.
    t = activeTexture(gc, kGLTexture2DArray);
    array = true;
  } else {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  // Layers do not shrink from level to level, so an array's depth is left out of the chain length:
  // 4x4 with 100 layers still has 3 levels, while a 4x4x100 volume has 7.
  const int32_t largest = array ? std::max(width, height) : std::max({width, height, depth});
  if (refuseStorage(gc, t, levels, internalFormat, largest, width > 0 && height > 0 && depth > 0))
    return;
  const bool compressed = __glIsBlockCompressedFormat(internalFormat);
  for (int32_t i = 0; i < levels; ++i) {
    const int32_t w = std::max(width >> i, 1), h = std::max(height >> i, 1);
    // An array keeps all its layers at each level; a volume of depth 4 goes 4, 2, 1, 1.
    const int32_t d = array ? depth : std::max(depth >> i, 1);
    const bool ok = compressed
                        ? __glTexStorageCompressedLevel3D(gc, target, i, internalFormat, w, h, d)
                        : __glTexStorageLevel3D(gc, target, i, internalFormat, w, h, d);
    if (!ok) return;
  }
  // Here the flag is raised last, unlike in the 1D and 2D commands, so a level that fails in the
  // loop needs no undo: the texture was never marked.
  editSamplerBlock(gc, t, [](GLTextureSamplerBlock& b) { b.immutableFormat = 1; });
}

// ---- multisample images ----

void __glim_TexImage2DMultisample(GLenum target, GLsizei samples, GLenum internalFormat,
                                  GLsizei width, GLsizei height, GLboolean fixedSampleLocations) {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  // The depth of 1 stands for the single layer; with array false it is not used as a layer count.
  texImageMultisample(gc, target, samples, internalFormat, width, height, 1, fixedSampleLocations,
                      false);
}

void __glim_TexImage3DMultisample(GLenum target, GLsizei samples, GLenum internalFormat,
                                  GLsizei width, GLsizei height, GLsizei depth,
                                  GLboolean fixedSampleLocations) {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  texImageMultisample(gc, target, samples, internalFormat, width, height, depth,
                      fixedSampleLocations, true);
}

void __glim_GetMultisamplefv(GLenum pname, GLuint index, GLfloat* val) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  if (pname != GL_SAMPLE_POSITION) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  // A status of 0 means the status query itself failed, not that the framebuffer is incomplete, so
  // there is no sample count to rely on.
  if (__glexec_CheckFramebufferStatus(GL_FRAMEBUFFER) == 0) return;
  const GLFramebufferObject* fb = gc->drawFramebuffer;
  // A named framebuffer brings its own sample count, the default one takes the context's
  // configuration. Comparing in 64 bits keeps an index of 0xFFFFFFFF at 4294967295 instead of
  // letting it become -1 and pass. With 0 samples every index is refused.
  const int64_t samples = fb && fb->name ? int64_t{fb->samples} : int64_t{gc->config.samples};
  if (int64_t{index} >= samples) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return;
  }
  if (val) __glDeviceCall<kDevGetMultisamplefv>(gc, uint32_t(index), val);
}

void __glim_SampleMaski(GLuint index, GLbitfield mask) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  // With a single mask word only index 0 is accepted.
  if (index >= kSampleMaskWords) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return;
  }
  // Held geometry was issued under the old mask, so it must be sent before the new value is
  // stored. The dirty mark follows the store so that the new mask is picked up.
  __glFlushHeldGeometry(gc);
  gc->state.multisample.sampleMaskValue = mask;
  __glMarkGroupDirty(gc, kGLDirtyTransform, kGLDirtySampleMask);
}

// ---- entries of the ES tables that do nothing ----

void __glimES1_EGLImageTargetRenderbufferStorageOES(GLenum, GLeglImageOES) {}
void __glimES2_EGLImageTargetRenderbufferStorageOES(GLenum, GLeglImageOES) {}
// Like the other empty entries here, this records no GL error either, so glGetError does not tell
// a caller that the call had no effect.
void __glimES2_BindImageTexture(GLuint, GLuint, GLint, GLboolean, GLint, GLenum, GLenum) {}
void __glimES2_TexBufferRange(GLenum, GLenum, GLuint, GLintptr, GLsizeiptr) {}
void __glimES2_TexStorage2DMultisample(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLboolean) {}
void __glimES2_TexStorage3DMultisample(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLsizei,
                                       GLboolean) {}
void __glimES2_CopyImageSubData(GLuint, GLenum, GLint, GLint, GLint, GLint, GLuint, GLenum, GLint,
                                GLint, GLint, GLint, GLsizei, GLsizei, GLsizei) {}
void __glimES2_CopyTex2DToTex2DQ7(GLint, GLint, GLint, GLint) {}
void __glimES2_CopySubTex2DToSubTex2DQ7(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint,
                                        GLint, GLint, GLint, GLint) {}
void __glimES2_UpdateTex2DDataQ7(GLint, GLint, GLint, GLint, GLintptr) {}
void __glimES2_UpdateTex2DSubDataQ7(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint,
                                    GLintptr) {}
