// glCopyTexImage1D/2D and glCopyTexSubImage1D/2D/3D: texels copied from the
// read framebuffer. The read framebuffer is checked first (complete,
// single-sampled, with a read buffer, integer sources only into integer
// textures), the destination's internal format picks the source format and
// the buffers it needs, and the copy is offered to the device, which does it
// on the GPU (the level's mask bit is then cleared) or leaves it to the CPU
// copy through the pixel path (which sets the bit).
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/drawable.h"
#include "gl/error.h"
#include "gl/framebuffers.h"
#include "gl/objects.h"
#include "gl/strings.h"
#include "gl/texture_formats.h"
#include "gl/texture_image.h"
#include "gl/texture_objects.h"
#include "gl/texture_records.h"
#include "gl/texture_teximage.h"
#include "gl/texture_transfer.h"
#include "gl/texture_validate.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"
#include "pixel/pixel_commands.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_run.h"
#include "texture_transfer_common.h"

namespace {

using namespace texture_transfer;

// Desktop extension rows the source-format table tests.
constexpr uint32_t kRowTextureInteger = 268;
constexpr uint32_t kRowDepthBufferFloat = 292;

bool extensionOn(uint32_t row) { return __glExtensionEnabled(kExtTableDesktop, row) != 0; }

GLFramebufferObject* boundReadFramebuffer(GLContext* gc) {
  GLFramebufferObject* fb = gc->readFramebuffer;
  return fb && fb->name != 0 ? fb : nullptr;
}

// The read buffer of a bound framebuffer object holds integer texels.
bool integerReadBuffer(GLContext* gc, GLFramebufferObject* fb) {
  if (!fb || fb->readBuffer < GL_COLOR_ATTACHMENT0 || fb->readBuffer > GL_COLOR_ATTACHMENT7)
    return false;
  uint32_t format = 0;
  return __glGetAttachmentFormat(gc, fb, fb->readBuffer - GL_COLOR_ATTACHMENT0, &format) &&
         __glIsIntegerFormat(format);
}

bool refuse(GLContext* gc, uint32_t error) {
  __glSetErrorOn(gc, error);
  return false;
}

// Which copy runs the checks: glCopyTexImage2D, glCopyTexImage1D or one of
// the sub-image copies.
enum class Copy { kImage2D, kImage1D, kSubImage };

// The source of a copy: its pixel format and type, and whether it is the
// colour buffer.
struct Source {
  uint32_t format;
  uint32_t type;
  bool color;
};

// The read-framebuffer checks.
bool checkReadFramebuffer(GLContext* gc, Copy copy, uint32_t internalFormat) {
  if (GLFramebufferObject* fb = boundReadFramebuffer(gc)) {
    if (!__glDeviceCall<kDevCheckReadFramebuffer>(gc, fb) || fb->samples > 0)
      return refuse(gc, GL_INVALID_FRAMEBUFFER_OPERATION);
    if (integerReadBuffer(gc, fb) && !__glIsCopyableIntegerFormat(internalFormat) &&
        !(copy != Copy::kSubImage && internalFormat == GL_RGB10_A2UI))
      return refuse(gc, GL_INVALID_OPERATION);
    return true;
  }
  if (copy == Copy::kImage2D && gc->apiKind != kGLApiDesktop) return true;
  if (!gc->readDrawable) return refuse(gc, GL_INVALID_FRAMEBUFFER_OPERATION);
  return true;
}

// The source format and type by the destination's internal format, with the
// buffers that source needs: a bound read framebuffer object's depth and
// stencil attachments, else the drawable's.
bool sourceFor(GLContext* gc, Copy copy, uint32_t internalFormat, Source* out) {
  const bool image = copy != Copy::kSubImage;
  GLFramebufferObject* fb = boundReadFramebuffer(gc);
  const bool attachments = fb != nullptr;
  const bool depth = attachments ? fb->attachments[kGLDepthAttachment].type != 0
                                 : gc->config.depthBits > 0;
  const bool stencil = attachments ? fb->attachments[kGLStencilAttachment].type != 0
                                   : gc->config.stencilBits > 0;
  switch (internalFormat) {
    case 1:
    case 2:
    case 3:
    case 4:
      if (image) return refuse(gc, GL_INVALID_ENUM);
      break;
    case GL_DEPTH_COMPONENT32F:
      if (!image) break;
      [[fallthrough]];
    case GL_DEPTH_COMPONENT:
    case GL_DEPTH_COMPONENT16:
    case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT32:
      if (!depth) return refuse(gc, GL_INVALID_OPERATION);
      *out = {GL_DEPTH_COMPONENT, GL_FLOAT, false};
      return true;
    case GL_DEPTH_STENCIL:
    case GL_DEPTH24_STENCIL8:
      if (!depth || !stencil) return refuse(gc, GL_INVALID_OPERATION);
      *out = {GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false};
      return true;
    case GL_DEPTH32F_STENCIL8:
      if (!image) break;
      if (!extensionOn(kRowDepthBufferFloat)) return refuse(gc, GL_INVALID_ENUM);
      if (!depth || !stencil) return refuse(gc, GL_INVALID_OPERATION);
      *out = {GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, false};
      return true;
    case GL_RGB10_A2UI:
      if (!image) break;
      if (!integerReadBuffer(gc, fb)) return refuse(gc, GL_INVALID_OPERATION);
      *out = {GL_RGBA_INTEGER, GL_UNSIGNED_INT_10_10_10_2, true};
      return true;
    default:
      break;
  }
  if (__glIsCopyableIntegerFormat(internalFormat)) {
    if (!extensionOn(kRowTextureInteger)) return refuse(gc, GL_INVALID_ENUM);
    if (!integerReadBuffer(gc, fb)) return refuse(gc, GL_INVALID_OPERATION);
    *out = {GL_RGBA_INTEGER, GL_INT, true};
    return true;
  }
  *out = {GL_RGBA, GL_FLOAT, true};
  return true;
}

// The front buffer's pending output is presented before a colour copy from
// it.
void flushFrontForColor(GLContext* gc, const Source& source) {
  if (!source.color || boundReadFramebuffer(gc)) return;
  if (gc->state.colorBuffer.readBuffer != GL_FRONT_LEFT) return;
  gc->frontBufferRead = 1;
  __glDeviceCall<kDevFlushFrontBuffer>(gc);
}

// One CPU copy of the window rectangle (x, y, width, height) into a region
// of image at its offsets; false when the clip leaves nothing.
bool copyRect(GLContext* gc, GLTextureObject* t, GLTextureImage* image, const Source& source,
              int32_t x, int32_t y, int32_t width, int32_t height, int32_t xoffset,
              int32_t yoffset, int32_t zoffset) {
  GLPixelPipeline* pipe = gc->pixelPipeline;
  __glPixelResetPipeline(pipe);
  __glPixelSetupFramebufferSource(gc, pipe, x, y, width, height,
                                  source.color ? GL_RGBA : source.format);
  if (GLFramebufferObject* fb = boundReadFramebuffer(gc)) {
    pipe->readBoundsWidth = fb->width;
    pipe->readBoundsHeight = fb->height;
  }
  if (!image || !image->storage ||
      !__glPixelSetupTexSubImageDest(gc, pipe, t, image, xoffset, yoffset, zoffset) ||
      !__glPixelInitSource(gc, pipe) || !__glPixelInitDest(gc, pipe))
    return true;
  if (!__glClipReadRect(gc, pipe)) return false;
  __glPixelRunCopyTexImage(gc, pipe);
  return true;
}

// The CPU copy into a region of a level: the rows of a 1D array are its
// layers, each copied into its own layer's image. False when the clip
// leaves nothing of the rectangle.
bool copyRegion(GLContext* gc, GLTextureObject* t, uint32_t face, int32_t level,
                const Source& source, int32_t x, int32_t y, int32_t width, int32_t height,
                int32_t xoffset, int32_t yoffset, int32_t zoffset) {
  if (t->targetIndex == kGLTexture1DArray) {
    bool any = false;
    for (int32_t i = 0; i < height; ++i)
      any |= copyRect(gc, t, imageAt(t, uint32_t(yoffset + i), level), source, x, y + i, width, 1,
                      xoffset, 0, 0);
    return any;
  }
  if (t->targetIndex == kGLTexture2DArray)
    return copyRect(gc, t, imageAt(t, uint32_t(zoffset), level), source, x, y, width, height,
                    xoffset, yoffset, 0);
  return copyRect(gc, t, imageAt(t, face, level), source, x, y, width, height, xoffset, yoffset,
                  zoffset);
}

// glCopyTexSubImage1D/2D/3D; dims 1, 2 or 3.
void copyTexSubImage(int dims, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                     GLint zoffset, GLint x, GLint y, GLsizei width, GLsizei height) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (level < 0 || level > gc->limits.maxMipmapLevels - 1) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return;
  }
  GLTextureObject* t = nullptr;
  uint32_t face = 0;
  const Form form = dims == 1 ? Form::k1D : dims == 2 ? Form::k2D : Form::k3D;
  if (!resolveTarget(gc, form, target, &t, &face)) return;
  const GLTextureImage* image = imageAt(t, face, level);
  const uint32_t internalFormat = image ? image->internalFormat : 0;
  Source source{};
  if (!checkReadFramebuffer(gc, Copy::kSubImage, internalFormat) ||
      !sourceFor(gc, Copy::kSubImage, internalFormat, &source))
    return;
  // One slice or layer at zoffset, which must lie inside the level as the
  // rectangle must.
  if (!__glCheckTexSubImage(gc, t, face, level, xoffset, yoffset, zoffset, width, height, 1,
                            source.format, source.type))
    return;

  __glFlushHeldGeometry(gc);
  flushFrontForColor(gc, source);
  __glValidateAndEmit(gc);
  uint32_t gpu = 0;
  switch (dims) {
    case 1:
      gpu = __glDeviceCall<kDevCopyTexSubImage1D>(gc, t, uint32_t(level), x, y, width, xoffset);
      break;
    case 2:
      gpu = __glDeviceCall<kDevCopyTexSubImage2D>(gc, t, face, uint32_t(level), x, y, width,
                                                  height, xoffset, yoffset);
      break;
    default:
      gpu = __glDeviceCall<kDevCopyTexSubImage3D>(gc, t, uint32_t(level), x, y, width, height,
                                                  xoffset, yoffset, zoffset);
      break;
  }
  const uint32_t maskFace = t->targetIndex == kGLTexture2DArray ? uint32_t(zoffset)
                            : t->targetIndex == kGLTexture3D    ? 0
                                                                : face;
  if (gpu) {
    clearLevelBit(t, maskFace, level);
  } else {
    __glDeviceCall<kDevReadBackTexLevel>(gc, t, uint32_t(level));
    if (!copyRegion(gc, t, face, level, source, x, y, width, height, xoffset, yoffset, zoffset))
      return;
    setLevelBit(t, maskFace, level);
  }
  widenDirtyBox(t, face, level, xoffset, yoffset, zoffset, width, height, 1);
  finishUpdate(gc, t, dims == 2 ? face : 0, level);
}

// glCopyTexImage1D and glCopyTexImage2D.
void copyTexImage(int dims, GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y,
                  GLsizei width, GLsizei height, GLint border) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  const uint32_t f = __glResolveGenericCompressedFormat(internalFormat);
  const Copy copy = dims == 1 ? Copy::kImage1D : Copy::kImage2D;
  if (!checkReadFramebuffer(gc, copy, f)) return;
  GLTextureObject* t = nullptr;
  uint32_t face = 0;
  if (!resolveTarget(gc, dims == 1 ? Form::k1D : Form::k2D, target, &t, &face)) return;
  // Compressed blocks span four rows and have no border texels: refused in
  // layer rows and with a border, as glTexImage2D refuses them.
  if (__glIsBlockCompressedFormat(f) && (t->targetIndex == kGLTexture1DArray || border != 0)) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return;
  }
  Source source{};
  if (!sourceFor(gc, copy, f, &source)) return;
  const int32_t unused = 2 * border + 1;
  if (!__glCheckTexImage(gc, target, level, f, width, dims == 1 ? unused : height, unused, border,
                         source.format, source.type))
    return;
  if (int64_t{width} * (dims == 1 ? 1 : height) == 0) return;

  __glFlushHeldGeometry(gc);
  if (t->drawable) __glReleaseDrawableBinding(gc, t->drawable, t->drawableBuffer, t);
  if (dims == 2) __glTexImageMipmapGuard(gc, t, face);
  t->faceCount = t->targetIndex == kGLTextureCubeMap   ? 6
                 : t->targetIndex == kGLTexture1DArray ? uint32_t(height)
                                                       : 1;
  const uint32_t row = __glScreenChooseTexFormat(gc, f, t->params.generateMipmap, 0);
  if (!__glSetupTexImage(gc, t, face, uint32_t(level), row, f, width, dims == 1 ? 1 : height, 1,
                         border, false))
    return;
  t->flags &= ~(kGLTextureCompleteCached | kGLTextureComplete);

  flushFrontForColor(gc, source);
  __glValidateAndEmit(gc);
  if (dims == 2) __glPrepareReadBuffer(gc);
  const uint32_t gpu =
      dims == 1 ? __glDeviceCall<kDevCopyTexImage1D>(gc, t, uint32_t(level), x, y)
                : __glDeviceCall<kDevCopyTexImage2D>(gc, t, face, uint32_t(level), x, y);
  if (gpu) {
    clearLevelBit(t, face, level);
  } else {
    // The whole image, border texels included: the rectangle starts at the
    // border's first texel.
    const GLTextureImage* image = imageAt(t, face, level);
    const int32_t b = image ? image->border : 0;
    const bool rows = t->targetIndex == kGLTexture1DArray || dims == 1;
    if (!copyRegion(gc, t, face, level, source, x, y, width, dims == 1 ? 1 : height, -b,
                    rows ? 0 : -b, 0))
      return;
    setLevelBit(t, face, level);
  }
  if (t->params.generateMipmap && level == t->params.baseLevel)
    __glGenerateMipmapLevels(gc, t, face, level);
  __glNoteTextureImageChanged(gc, t, false);
  ++t->changeStamp;
}

}  // namespace

void __glim_CopyTexImage1D(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y,
                           GLsizei width, GLint border) {
  copyTexImage(1, target, level, internalFormat, x, y, width, 1, border);
}

void __glim_CopyTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y,
                           GLsizei width, GLsizei height, GLint border) {
  copyTexImage(2, target, level, internalFormat, x, y, width, height, border);
}

void __glim_CopyTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLint x, GLint y,
                              GLsizei width) {
  copyTexSubImage(1, target, level, xoffset, 0, 0, x, y, width, 1);
}

void __glim_CopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x,
                              GLint y, GLsizei width, GLsizei height) {
  copyTexSubImage(2, target, level, xoffset, yoffset, 0, x, y, width, height);
}

void __glim_CopyTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                              GLint zoffset, GLint x, GLint y, GLsizei width, GLsizei height) {
  copyTexSubImage(3, target, level, xoffset, yoffset, zoffset, x, y, width, height);
}
