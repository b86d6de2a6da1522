// The completeness check of a framebuffer object: every attachment must
// name an image that exists, suits its attachment point and agrees with the
// others in size, sample count and layering. The result is kept in the
// framebuffer until an attachment changes, with the size, sample count and
// colour kind that the other hardware-side paths read.
#include <algorithm>

#include <GL/gl.h>
#include <GL/glext.h>

#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "gl/nametable.h"
#include "gl/texture_image.h"

namespace {

// A colour format private to the driver.
constexpr uint32_t kPrivateColorFormat = 0xAFFFF;

// Texture target kinds.
constexpr uint32_t kKind3D = 2, kKindCube = 3, kKind1DArray = 5, kKind2DArray = 6, kKind2DMS = 8,
                   kKind2DMSArray = 9;

bool inRange(uint32_t f, uint32_t first, uint32_t last) { return f >= first && f <= last; }

bool integerColorFormat(uint32_t f) {
  switch (f) {
    case GL_RGBA32UI: case GL_RGB32UI: case GL_RGBA16UI: case GL_RGB16UI: case GL_RGBA8UI:
    case GL_RGB8UI: case GL_RGBA32I: case GL_RGB32I: case GL_RGBA16I: case GL_RGB16I:
    case GL_RGBA8I: case GL_RGB8I: case GL_RGB10_A2UI:
      return true;
    default:
      return inRange(f, GL_R8I, GL_RG32UI);
  }
}

bool floatColorFormat(uint32_t f) {
  return inRange(f, GL_R16F, GL_RG32F) || inRange(f, GL_RGBA32F, GL_ALPHA32F_ARB) ||
         inRange(f, GL_RGBA16F, GL_ALPHA16F_ARB) || inRange(f, GL_FLOAT_R_NV, GL_FLOAT_RGBA_NV) ||
         f == GL_R11F_G11F_B10F;
}

bool srgbColorFormat(uint32_t f) { return inRange(f, GL_SRGB, GL_SRGB8_ALPHA8); }

bool colorFormat(uint32_t f) {
  switch (f) {
    case GL_RED: case GL_RGB: case GL_RGBA: case GL_R3_G3_B2: case GL_BGR: case GL_BGRA:
    case GL_RGB565: case kPrivateColorFormat:
      return true;
    default:
      return inRange(f, GL_RGB4, GL_RGBA16) || inRange(f, GL_R8, GL_RG32UI) ||
             inRange(f, GL_RGBA32F, GL_ALPHA32F_ARB) || inRange(f, GL_RGBA16F, GL_ALPHA16F_ARB) ||
             inRange(f, GL_FLOAT_R_NV, GL_FLOAT_RGBA_NV) || f == GL_R11F_G11F_B10F ||
             srgbColorFormat(f) || integerColorFormat(f);
  }
}

bool depthFormat(uint32_t f) {
  switch (f) {
    case GL_DEPTH_COMPONENT: case GL_DEPTH_COMPONENT16: case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT32: case GL_DEPTH_STENCIL: case GL_DEPTH24_STENCIL8:
    case GL_DEPTH_COMPONENT32F: case GL_DEPTH32F_STENCIL8:
      return true;
    default:
      return false;
  }
}

bool stencilFormat(uint32_t f) {
  switch (f) {
    case GL_STENCIL_INDEX: case GL_DEPTH_STENCIL: case GL_DEPTH24_STENCIL8:
    case GL_DEPTH32F_STENCIL8: case GL_STENCIL_INDEX1: case GL_STENCIL_INDEX4:
    case GL_STENCIL_INDEX8: case GL_STENCIL_INDEX16:
      return true;
    default:
      return false;
  }
}

bool suits(int index, uint32_t format) {
  if (index == kGLDepthAttachment) return depthFormat(format);
  if (index == kGLStencilAttachment) return stencilFormat(format);
  return colorFormat(format);
}

// What the check needs of an attached image, copied out under its name
// table's lock.
struct Image {
  int32_t width, height;
  uint32_t internalFormat;
  uint32_t samples;  // 0 single-sampled
  uint8_t fixedSampleLocations;
  bool layered;
  uint32_t kind;        // texture kind of a layered attachment
  uint32_t layerCount;  // depth times faces of a layered attachment
};

uint32_t sampleWord(uint32_t count) { return count > 1 ? count : 0; }

bool describeRenderbuffer(GLContext* gc, const GLAttachment& a, Image* out) {
  const GLNameTable* names = gc->objects.renderbufferNames;
  if (!names) return false;
  GLNameTableGuard guard(names);
  const auto* rb = static_cast<const GLRenderbufferObject*>(__glLookupObject(gc, names, a.name));
  if (!rb || rb->width <= 0 || rb->height <= 0) return false;
  const uint32_t samples = rb->samples > 0 ? uint32_t(rb->samples) : 0;
  *out = {rb->width, rb->height, rb->internalFormat, sampleWord(samples), 1, false, 0, 0};
  return true;
}

// The attached image: a cube map's face, an array's layer (carried in the
// face word, with layer 0) or a slice of a 3D level (in layer). An index
// beyond the faces, layers in use or depth the texture has makes the
// attachment incomplete, so nothing is asked to address it.
bool describeTexture(GLContext* gc, const GLAttachment& a, Image* out) {
  const GLNameTable* names = gc->textures.textureNames;
  if (!names) return false;
  GLNameTableGuard guard(names);
  const auto* t = static_cast<const GLTextureObject*>(__glLookupObject(gc, names, a.name));
  if (!t || !t->images || a.level < 0 || uint32_t(a.level) >= t->allocatedLevels) return false;
  const uint32_t faces = t->faceCount ? t->faceCount : 1;
  const bool array = t->targetIndex == kKind1DArray || t->targetIndex == kKind2DArray ||
                     t->targetIndex == kKind2DMSArray;
  const bool oneLayer = array && !a.layered;
  // A negative face or layer reads as a huge one and is refused below.
  const uint32_t face = t->targetIndex == kKindCube || oneLayer ? uint32_t(a.face) : 0;
  if (oneLayer && (face >= faces || a.layer != 0)) return false;
  if (face >= t->allocatedFaces || !t->images[face]) return false;
  const GLTextureImage& image = t->images[face][a.level];
  if (image.width <= 0 || image.height <= 0) return false;
  const uint32_t depth = image.depth > 0 ? uint32_t(image.depth) : 1;
  if (t->targetIndex == kKind3D && !a.layered && (a.layer < 0 || uint32_t(a.layer) >= depth))
    return false;
  const bool multisample = t->targetIndex == kKind2DMS || t->targetIndex == kKind2DMSArray;
  *out = {image.width,
          image.height,
          image.internalFormat,
          sampleWord(t->sampleCount),
          uint8_t(multisample ? (t->fixedSampleLocations ? 1 : 0) : 1),
          a.layered != 0,
          t->targetIndex,
          depth * faces};
  return true;
}

bool sameImage(const GLAttachment& a, const GLAttachment& b) {
  if (a.type != b.type || a.name != b.name) return false;
  if (a.type == GL_RENDERBUFFER) return true;
  return a.level == b.level && a.face == b.face && a.layer == b.layer;
}

// The status of the framebuffer's attachments; on GL_FRAMEBUFFER_COMPLETE
// `common` holds what the attachments agree on and the colour kind of the
// last colour attachment, and `srgb` the sRGB flag of each colour attachment.
struct Common {
  int32_t width = 0, height = 0;
  uint32_t samples = 0;
  uint8_t fixedSampleLocations = 0;
  uint8_t integer = 0, floating = 0;
};

uint32_t evaluate(GLContext* gc, const GLFramebufferObject* fb, Common* common, uint8_t srgb[8]) {
  int attached = 0;
  bool layeredSeen = false;
  uint32_t layeredKind = 0, layerCount = 0;
  Image previous = {};
  for (int i = 0; i < kGLAttachments; ++i) {
    const GLAttachment& a = fb->attachments[i];
    if (a.type == 0) continue;
    Image image = {};
    bool found = false;
    if (a.type == GL_RENDERBUFFER)
      found = describeRenderbuffer(gc, a, &image);
    else if (a.type == GL_TEXTURE)
      found = describeTexture(gc, a, &image);
    if (!found) return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;

    // Either every attachment is layered or none is, each layered one of
    // the same kind and layer count.
    if (image.layered) {
      if (!layeredSeen) {
        if (attached) return GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS;
        layeredSeen = true;
        layeredKind = image.kind;
        layerCount = image.layerCount;
      } else if (image.kind != layeredKind) {
        return GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS;
      } else if (image.layerCount != layerCount) {
        return GL_FRAMEBUFFER_INCOMPLETE_LAYER_COUNT_ARB;
      }
    } else if (layeredSeen) {
      return GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS;
    }

    if (!suits(i, image.internalFormat)) return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
    if (i < kGLDepthAttachment) {
      common->integer = integerColorFormat(image.internalFormat) ? 1 : 0;
      common->floating = floatColorFormat(image.internalFormat) ? 1 : 0;
      srgb[i] = srgbColorFormat(image.internalFormat) ? 1 : 0;
    }

    if (!attached) {
      common->width = image.width;
      common->height = image.height;
      common->fixedSampleLocations = image.fixedSampleLocations;
      common->samples = image.samples;
    } else {
      // Images of different sizes are complete (the framebuffer is their
      // intersection), except in ES before 3.0.
      if ((image.width != common->width || image.height != common->height) &&
          gc->apiKind != kGLApiDesktop && gc->requestedMajor < 3)
        return GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT;
      common->width = std::min(common->width, image.width);
      common->height = std::min(common->height, image.height);
      if (image.fixedSampleLocations != previous.fixedSampleLocations ||
          image.samples != previous.samples)
        return GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE;
    }
    previous = image;
    ++attached;
  }
  if (!attached) return GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT;

  // Desktop GL: every draw buffer, and the read buffer, must name an
  // attachment point that has an image.
  if (gc->apiKind == kGLApiDesktop) {
    const auto empty = [fb](uint32_t buffer) {
      return buffer >= GL_COLOR_ATTACHMENT0 && buffer < GL_COLOR_ATTACHMENT0 + kGLDepthAttachment &&
             fb->attachments[buffer - GL_COLOR_ATTACHMENT0].type == 0;
    };
    for (uint32_t buffer : fb->drawBuffers)
      if (empty(buffer)) return GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER;
    if (empty(fb->readBuffer)) return GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER;
  }

  const GLAttachment& depth = fb->attachments[kGLDepthAttachment];
  const GLAttachment& stencil = fb->attachments[kGLStencilAttachment];
  if (depth.type && stencil.type && !sameImage(depth, stencil)) return GL_FRAMEBUFFER_UNSUPPORTED;
  return GL_FRAMEBUFFER_COMPLETE;
}

}  // namespace

uint32_t __glQ7ExcCheckReadFramebuffer(GLContext* gc, GLFramebufferObject* fb) {
  if (!gc || !fb) return 0;
  if (fb->flags & kGLFramebufferEvaluated) return (fb->flags & kGLFramebufferComplete) ? 1 : 0;

  Common common;
  uint8_t srgb[8] = {};
  const uint32_t status = evaluate(gc, fb, &common, srgb);
  const bool complete = status == GL_FRAMEBUFFER_COMPLETE;
  if (!complete) common = Common{};
  fb->status = status;
  fb->flags = (fb->flags & ~kGLFramebufferComplete) | kGLFramebufferEvaluated |
               (complete ? kGLFramebufferComplete : 0);
  fb->width = common.width;
  fb->height = common.height;
  fb->samples = int32_t(common.samples);
  fb->fixedSampleLocations = common.fixedSampleLocations;
  fb->integerColor = common.integer;
  fb->floatColor = common.floating;
  for (int i = 0; i < 8; ++i) gc->colorAttachmentSRGB[i] = complete ? srgb[i] : 0;
  return complete ? 1 : 0;
}
