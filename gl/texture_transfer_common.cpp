// The steps the sub-image, copy and read-back commands share.
#include "texture_transfer_common.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

#include "gl/context.h"
#include "gl/error.h"
#include "gl/strings.h"
#include "gl/texture_formats.h"
#include "gl/texture_image.h"
#include "gl/texture_records.h"
#include "gl/texture_teximage.h"
#include "gl/texture_validate.h"
#include "gl_gen/device_slots.h"
#include "pixel/pixel_pipeline.h"

namespace texture_transfer {

namespace {

// Desktop extension rows of the cube-map extensions.
constexpr uint32_t kRowArbCubeMap = 10;
constexpr uint32_t kRowExtCubeMap = 259;

// The six face enums are consecutive values, +X first and -Z last, so a range test is enough and
// subtracting +X yields the face number.
bool cubeFace(uint32_t target) {
  return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

bool cubeMapsEnabled() {
  return __glExtensionEnabled(kExtTableDesktop, kRowArbCubeMap) ||
         __glExtensionEnabled(kExtTableDesktop, kRowExtCubeMap);
}

// Maps a target to its index in a unit's binding table when the form accepts it. Every refusal
// comes back as kGLTextureTargetInvalid, which resolveTarget turns into GL_INVALID_ENUM.
uint32_t indexOf(Form form, uint32_t target) {
  switch (target) {
    case GL_TEXTURE_1D: return form == Form::k1D || form == Form::kGet ? kGLTexture1D : kGLTextureTargetInvalid;
    case GL_TEXTURE_2D:
    case GL_TEXTURE_RECTANGLE:
    case GL_TEXTURE_1D_ARRAY:
      if (form != Form::k2D && form != Form::kGet) return kGLTextureTargetInvalid;
      return target == GL_TEXTURE_2D ? kGLTexture2D
             : target == GL_TEXTURE_RECTANGLE ? kGLTextureRectangle
                                              : kGLTexture1DArray;
    case GL_TEXTURE_3D:
    case GL_TEXTURE_2D_ARRAY:
      if (form != Form::k3D && form != Form::kGet) return kGLTextureTargetInvalid;
      return target == GL_TEXTURE_3D ? kGLTexture3D : kGLTexture2DArray;
    default:
      // Six face targets share one cube-map index, so resolveTarget works out the face separately.
      // Read-backs skip the extension test that the 2D form makes.
      if (cubeFace(target) && (form == Form::kGet || (form == Form::k2D && cubeMapsEnabled())))
        return kGLTextureCubeMap;
      return kGLTextureTargetInvalid;
  }
}

}  // namespace

bool resolveTarget(GLContext* gc, Form form, uint32_t target, GLTextureObject** texture,
                   uint32_t* face) {
  const uint32_t index = indexOf(form, target);
  // The clamp keeps the index inside bindings even when the active unit lies beyond the last
  // texture unit held there.
  const uint32_t unit = std::min<uint32_t>(gc->activeTextureUnit, kGLMaxTextureUnits - 1);
  GLTextureObject* bound =
      index == kGLTextureTargetInvalid ? nullptr : gc->textures.bindings[unit].textures[index];
  // An accepted target with nothing bound ends in the same error as a refused one. The two outputs
  // stay unwritten on failure.
  if (!bound) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return false;
  }
  *texture = bound;
  *face = cubeFace(target) ? target - GL_TEXTURE_CUBE_MAP_POSITIVE_X : 0;
  return true;
}

GLTextureImage* imageAt(GLTextureObject* texture, uint32_t face, int32_t level) {
  // The face is checked against allocatedFaces before images[face] is read, and a face whose level
  // array is absent also gives null.
  if (!texture || !texture->images || level < 0 || face >= texture->allocatedFaces ||
      uint32_t(level) >= texture->allocatedLevels || !texture->images[face])
    return nullptr;
  return &texture->images[face][level];
}

void setLevelBit(GLTextureObject* texture, uint32_t face, int32_t level) {
  // A mask holds 32 levels and shifting by 32 or more is undefined, so other levels are ignored.
  // Level 3 sets the bit 8.
  if (texture->cpuCopyMasks && face < texture->allocatedFaces && level >= 0 && level < 32)
    texture->cpuCopyMasks[face] |= 1u << level;
}

void clearLevelBit(GLTextureObject* texture, uint32_t face, int32_t level) {
  if (texture->cpuCopyMasks && face < texture->allocatedFaces && level >= 0 && level < 32)
    texture->cpuCopyMasks[face] &= ~(1u << level);
}

void finishUpdate(GLContext* gc, GLTextureObject* texture, uint32_t face, int32_t level) {
  // Other levels are not the source of the generated chain, so changing them starts no generation.
  // The change is noted last, after the generated levels exist.
  if (texture->params.generateMipmap && level == texture->params.baseLevel)
    __glGenerateMipmapLevels(gc, texture, face, level);
  __glNoteTextureImageChanged(gc, texture, false);
}

void widenDirtyBox(GLTextureObject* texture, uint32_t face, int32_t level, int32_t xoffset,
                   int32_t yoffset, int32_t zoffset, int32_t width, int32_t height,
                   int32_t depth) {
  switch (texture->targetIndex) {
    // The y range selects layers and the box within a layer is one row high: yoffset 4 with height
    // 2 widens the boxes of layers 4 and 5 at row 0.
    case kGLTexture1DArray:
      __glWidenTexLayersDirtyBox(texture, uint32_t(level), yoffset, height, xoffset, 0, width, 1);
      return;
    case kGLTexture2DArray:
      __glWidenTexLayersDirtyBox(texture, uint32_t(level), zoffset, depth, xoffset, yoffset, width,
                                 height);
      return;
    default:
      __glWidenTexImageDirtyBox(imageAt(texture, face, level), xoffset, yoffset, zoffset, width,
                                height, depth);
      return;
  }
}

int64_t clientExtent(GLContext* gc, bool pack, bool threeD, int32_t width, int32_t height,
                     int32_t depth, uint32_t format, uint32_t type, const void* pixels) {
  GLPixelPipeline* pipe = gc->pixelPipeline;
  // The reset has to come before dimensionality is set, and both before the setup call that
  // computes the extent returned below.
  __glPixelResetPipeline(pipe);
  pipe->dimensionality = threeD ? 3 : 2;
  if (pack)
    return __glPixelSetupPackDest(gc, pipe, width, height, depth, format, type,
                                  const_cast<void*>(pixels))
               ? pipe->dest.extent
               : -1;
  return __glPixelSetupUnpackSource(gc, pipe, width, height, depth, format, type, pixels)
             ? pipe->source.extent
             : -1;
}

PixelBufferStep::~PixelBufferStep() { release(); }

void PixelBufferStep::release() {
  // Clearing buffer_ afterwards makes a second call harmless, so the destructor may follow an
  // explicit release.
  if (buffer_) __glDeviceCall<kDevUnmapBufferObject>(gc_, buffer_);
  buffer_ = nullptr;
}

bool PixelBufferStep::map(bool pack, int64_t bytes, const void** pixels) {
  bound_ = gc_->objects.bufferBindings[pack ? kBindingPack : kBindingUnpack].name != 0;
  if (!bound_) return true;
  // A bound name without an object ends the command with no error recorded here.
  GLBufferObject* buffer = __glPixelBufferFor(gc_, pack);
  if (!buffer) return false;
  // With a buffer bound, the caller's pointer is a byte offset into it. The range is checked
  // before mapping, so a refusal leaves nothing to unmap.
  const uintptr_t offset = reinterpret_cast<uintptr_t>(*pixels);
  if (!__glCheckPixelBufferRange(gc_, pack, buffer, offset, bytes)) return false;
  if (pack) {
    // The whole buffer is written back when it is unmapped.
    buffer->mapOffset = 0;
    buffer->mapLength = int64_t(buffer->size);
  }
  void* base = __glDeviceCall<kDevMapBufferObject>(gc_, buffer);
  // buffer_ is not set yet, so the destructor would not undo this attempt and the unmap is made
  // here.
  if (!base) {
    __glDeviceCall<kDevUnmapBufferObject>(gc_, buffer);
    __glSetErrorOn(gc_, GL_OUT_OF_MEMORY);
    return false;
  }
  // From here on release() or the destructor unmaps the buffer, and the address stored in *pixels
  // is valid until then.
  buffer_ = buffer;
  *pixels = static_cast<const uint8_t*>(base) + offset;
  return true;
}

}  // namespace texture_transfer
