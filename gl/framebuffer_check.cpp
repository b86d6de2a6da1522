// When the device's framebuffer completeness check runs and what its answer
// does: the check before every draw, clear, pixel and copy operation, which
// sets the context flags the rendering paths read and re-binds framebuffers
// whose attachments changed; glCheckFramebufferStatus; the argument, format
// and size rules of glBlitFramebuffer; glGenerateMipmap.
#include "gl/framebuffer_check.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/draw.h"
#include "gl/drawable.h"
#include "gl/error.h"
#include "gl/framebuffers.h"
#include "gl/objects.h"
#include "gl/texture_formats.h"
#include "gl/texture_teximage.h"
#include "gl/textures.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/dirty_bits.h"
#include "gl_gen/entries.h"
#include "pixel/pixel_commands.h"

namespace {

constexpr uint32_t kBlitMaskBits = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

// The bound records; nothing bound is the default framebuffer.
GLFramebufferObject* drawOf(GLContext* gc) {
  return gc->drawFramebuffer ? gc->drawFramebuffer : &gc->defaultFramebuffer;
}
GLFramebufferObject* readOf(GLContext* gc) {
  return gc->readFramebuffer ? gc->readFramebuffer : &gc->defaultFramebuffer;
}
bool named(const GLFramebufferObject* fb) { return fb->name != 0; }

// The device's answer for a framebuffer object; the default framebuffer is
// complete whatever its record holds.
bool complete(GLContext* gc, GLFramebufferObject* fb) {
  if (!named(fb)) return true;
  return __glDeviceCall<kDevCheckReadFramebuffer>(gc, fb) != 0;
}

// The draw framebuffer's flag is mirrored in the word the draw, clear and
// pixel paths test before they reach the device.
void setDrawIncomplete(GLContext* gc, bool incomplete) {
  if (incomplete) {
    gc->contextFlags |= kGLFlagFramebufferIncomplete;
    gc->draw.drawBlockFlags |= kGLDrawBlockFramebufferIncomplete;
  } else {
    gc->contextFlags &= ~(kGLFlagFramebufferIncomplete | kGLFlagNoDrawBuffers);
    gc->draw.drawBlockFlags &= ~kGLDrawBlockFramebufferIncomplete;
  }
}

bool esBelow32(const GLContext* gc) {
  return gc->version.major < 3 || (gc->version.major == 3 && gc->version.minor < 2);
}

// No drawable bound leaves nothing to check.
bool drawableValid(const GLContext* gc) {
  const GLDrawable* d = gc->drawDrawable;
  return !d || d->valid;
}

// ---- glBlitFramebuffer's format rules ----

// The buffer record whose formats the window-system framebuffer has.
const GLDrawableBuffers* drawableFormats(const GLContext* gc) {
  if (gc->drawBuffer) return gc->drawBuffer;
  return gc->drawDrawable ? gc->drawDrawable->buffers : nullptr;
}

struct ColorClass {
  bool integer, unsignedInteger, signedInteger;
  bool operator!=(const ColorClass& o) const {
    return integer != o.integer || unsignedInteger != o.unsignedInteger ||
           signedInteger != o.signedInteger;
  }
};
ColorClass classOf(uint32_t format) {
  return {__glIsIntegerColorFormat(format), __glIsUnsignedIntegerColorFormat(format),
          __glIsSignedIntegerColorFormat(format)};
}

uint32_t drawableColorFormat(const GLContext* gc) {
  const GLDrawableBuffers* b = drawableFormats(gc);
  return b ? b->colorFormat : 0;
}

// The colour rules; false once the error is recorded.
bool checkColor(GLContext* gc, GLFramebufferObject* read, GLFramebufferObject* draw,
                uint32_t filter) {
  ColorClass source = {false, false, false};
  if (named(read)) {
    const uint32_t rb = read->readBuffer;
    if (rb >= GL_COLOR_ATTACHMENT0 && rb < GL_COLOR_ATTACHMENT0 + 8) {
      uint32_t format = 0;
      if (!__glGetAttachmentFormat(gc, read, rb - GL_COLOR_ATTACHMENT0, &format)) return true;
      source = classOf(format);
    }
  } else {
    source = classOf(drawableColorFormat(gc));
  }
  if (named(draw)) {
    for (uint32_t i = 0; i < 8; ++i) {
      const GLAttachment& a = draw->attachments[i];
      if (!a.type || !a.name) continue;
      uint32_t format = 0;
      __glGetAttachmentFormat(gc, draw, i, &format);
      if (classOf(format) != source) {
        __glSetError(GL_INVALID_OPERATION);
        return false;
      }
    }
  } else if (classOf(drawableColorFormat(gc)) != source) {
    __glSetError(GL_INVALID_OPERATION);
    return false;
  }
  if (filter == GL_LINEAR && source.integer) {
    __glSetError(GL_INVALID_OPERATION);
    return false;
  }
  return true;
}

// The format at a depth or stencil point of a framebuffer object, or the
// drawable's when its configuration has such bits; 0 when there is none.
uint32_t depthStencilFormat(GLContext* gc, GLFramebufferObject* fb, uint32_t point) {
  uint32_t format = 0;
  if (named(fb)) {
    __glGetAttachmentFormat(gc, fb, point, &format);
    return format;
  }
  const GLDrawableBuffers* b = drawableFormats(gc);
  if (!b) return 0;
  if (point == uint32_t(kGLDepthAttachment)) return gc->config.depthBits > 0 ? b->depthFormat : 0;
  return gc->config.stencilBits > 0 ? b->stencilFormat : 0;
}

// Differing depth or stencil formats pass only between a framebuffer object
// and the default framebuffer, in the pairs that store the same values.
bool pairAllowed(uint32_t point, uint32_t namedFormat, uint32_t defaultFormat) {
  if (point == uint32_t(kGLDepthAttachment))
    return (namedFormat == GL_DEPTH24_STENCIL8 && defaultFormat == GL_DEPTH_COMPONENT24) ||
           (namedFormat == GL_DEPTH32F_STENCIL8 && defaultFormat == GL_DEPTH_COMPONENT32F);
  return (namedFormat == GL_DEPTH24_STENCIL8 || namedFormat == GL_DEPTH32F_STENCIL8) &&
         defaultFormat == GL_STENCIL_INDEX;
}

bool checkDepthStencil(GLContext* gc, GLFramebufferObject* read, GLFramebufferObject* draw,
                       uint32_t point) {
  const uint32_t source = depthStencilFormat(gc, read, point);
  const uint32_t dest = depthStencilFormat(gc, draw, point);
  if (!source || !dest || source == dest) return true;
  if (named(read) && !named(draw) && pairAllowed(point, source, dest)) return true;
  if (named(draw) && !named(read) && pairAllowed(point, dest, source)) return true;
  __glSetError(GL_INVALID_OPERATION);
  return false;
}

// ---- glGenerateMipmap ----

// The target index of a target glGenerateMipmap builds, false for others.
bool mipmapTarget(uint32_t target, uint32_t* index) {
  switch (target) {
    case GL_TEXTURE_1D: *index = kGLTexture1D; return true;
    case GL_TEXTURE_2D: *index = kGLTexture2D; return true;
    case GL_TEXTURE_3D: *index = kGLTexture3D; return true;
    case GL_TEXTURE_CUBE_MAP: *index = kGLTextureCubeMap; return true;
    case GL_TEXTURE_1D_ARRAY: *index = kGLTexture1DArray; return true;
    case GL_TEXTURE_2D_ARRAY: *index = kGLTexture2DArray; return true;
    default: return false;
  }
}

// The image of face at the texture's base level, null when the table has
// none there.
const GLTextureImage* baseImage(const GLTextureObject* t, uint32_t face) {
  const int32_t base = t->params.baseLevel;
  if (!t->images || face >= t->allocatedFaces || !t->images[face] || base < 0 ||
      uint32_t(base) >= t->allocatedLevels)
    return nullptr;
  return &t->images[face][base];
}

// The check of bound framebuffer objects, apart from the window-system
// framebuffer's, which most draws make.
[[gnu::noinline]] void checkFramebufferObjects(GLContext* gc, GLFramebufferObject* draw,
                                               GLFramebufferObject* read) {
  const bool drawComplete = complete(gc, draw);
  if (!drawComplete) __glSetError(GL_INVALID_FRAMEBUFFER_OPERATION);
  setDrawIncomplete(gc, !drawComplete);

  if (gc->apiKind == kGLApiES2 && esBelow32(gc)) {
    if (complete(gc, read)) {
      gc->contextFlags &= ~(kGLFlagReadFramebufferIncomplete | kGLFlagNoDrawBuffers);
    } else {
      __glSetError(GL_INVALID_FRAMEBUFFER_OPERATION);
      gc->contextFlags |= kGLFlagReadFramebufferIncomplete;
    }
  }

  if (draw->changeCounter != gc->cachedDrawCounter) {
    __glDeviceCall<kDevOnBindDrawFramebuffer>(gc, draw, draw);
    // The render-target bits of the fragment word.
    __glMarkGroupDirty(gc, kGLDirtyFragment, 0xC0000000u);
    gc->cachedDrawCounter = draw->changeCounter;
  }
  if (read->changeCounter != gc->cachedReadCounter) {
    __glDeviceCall<kDevOnBindReadFramebuffer>(gc, read, read);
    gc->cachedReadCounter = read->changeCounter;
  }
}

}  // namespace

void __glCheckFramebufferComplete(GLContext* gc) {
  GLFramebufferObject* draw = drawOf(gc);
  GLFramebufferObject* read = readOf(gc);
  if (!named(draw) && !named(read)) {
    if (gc->apiKind != kGLApiDesktop || drawableValid(gc)) return;
    __glSetError(GL_INVALID_FRAMEBUFFER_OPERATION);
    setDrawIncomplete(gc, true);
    return;
  }
  checkFramebufferObjects(gc, draw, read);
}

GLenum __glim_CheckFramebufferStatus(GLenum target) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return 0;
  GLFramebufferObject* fb;
  switch (target) {
    case GL_DRAW_FRAMEBUFFER:
    case GL_FRAMEBUFFER: fb = drawOf(gc); break;
    case GL_READ_FRAMEBUFFER: fb = readOf(gc); break;
    default: __glSetError(GL_INVALID_ENUM); return 0;
  }
  if (!named(fb)) return GL_FRAMEBUFFER_COMPLETE;
  __glDeviceCall<kDevCheckReadFramebuffer>(gc, fb);
  return fb->status;
}

void __glim_BlitFramebuffer(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0,
                            GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask,
                            GLenum filter) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (mask & ~kBlitMaskBits) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLFramebufferObject* draw = drawOf(gc);
  GLFramebufferObject* read = readOf(gc);
  const bool drawComplete = complete(gc, draw);
  const bool readComplete = complete(gc, read);
  if (!drawComplete || !readComplete) {
    __glSetError(GL_INVALID_FRAMEBUFFER_OPERATION);
    return;
  }
  if ((mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)) && filter != GL_NEAREST) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if ((mask & GL_COLOR_BUFFER_BIT) && !checkColor(gc, read, draw, filter)) return;
  if ((mask & GL_DEPTH_BUFFER_BIT) && !checkDepthStencil(gc, read, draw, kGLDepthAttachment)) return;
  if ((mask & GL_STENCIL_BUFFER_BIT) && !checkDepthStencil(gc, read, draw, kGLStencilAttachment))
    return;

  if (read->samples && draw->samples && read->samples != draw->samples) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // Widened: the differences of two GLints need not fit one.
  const auto span = [](GLint a, GLint b) { return std::llabs(int64_t{b} - int64_t{a}); };
  if ((read->samples || draw->samples) &&
      (span(srcX0, srcX1) != span(dstX0, dstX1) || span(srcY0, srcY1) != span(dstY0, dstY1))) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if (named(draw) && draw == read && srcX0 == dstX0 && srcY0 == dstY0 && srcX1 == dstX1 &&
      srcY1 == dstY1)
    return;

  __glValidateAndEmit(gc);
  __glPrepareReadBuffer(gc);
  __glDeviceCall<kDevBlitFramebuffer>(gc, srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1,
                                      uint32_t(mask), uint32_t(filter));
}

bool __glIsCubeComplete(GLContext*, GLTextureObject* texture) {
  if (!texture || texture->targetIndex != kGLTextureCubeMap) return false;
  const GLTextureImage* first = baseImage(texture, 0);
  if (!first || first->storedWidth == 0 || first->storedHeight == 0 || first->storedDepth == 0 ||
      first->width != first->height)
    return false;
  for (uint32_t face = 1; face < 6; ++face) {
    const GLTextureImage* image = baseImage(texture, face);
    if (!image || image->internalFormat != first->internalFormat ||
        image->border != first->border || image->width != first->width ||
        image->height != first->height)
      return false;
  }
  return true;
}

void __glim_GenerateMipmap(GLenum target) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  uint32_t index = 0;
  if (!mipmapTarget(target, &index)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  const uint32_t unit = gc->activeTextureUnit < uint32_t(kGLMaxTextureUnits)
                            ? gc->activeTextureUnit
                            : uint32_t(kGLMaxTextureUnits - 1);
  GLTextureObject* texture = gc->textures.bindings[unit].textures[index];
  if (!texture) return;
  // Integer and depth-stencil images have no filtered levels to build.
  if (const GLTextureImage* base = baseImage(texture, 0);
      base && base->format &&
      (__glIsIntegerFormat(base->internalFormat) || base->baseInternalFormat == GL_DEPTH_STENCIL)) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  uint32_t images = 1;
  if (index == kGLTextureCubeMap) {
    if (!__glIsCubeComplete(gc, texture)) {
      __glSetError(GL_INVALID_OPERATION);
      return;
    }
    images = 6;
  } else if (index == kGLTexture1DArray || index == kGLTexture2DArray) {
    const GLTextureImage* base = baseImage(texture, 0);
    images = base && base->layerCount > 0 ? uint32_t(base->layerCount) : 0;
  }
  __glFlushHeldGeometry(gc);
  texture->flags &= ~(kGLTextureCompleteCached | kGLTextureComplete);
  // The builder starts from the base level's image of each face or layer;
  // where the table has none there is nothing to build from.
  const int32_t base = texture->params.baseLevel;
  for (uint32_t i = 0; i < images; ++i)
    if (baseImage(texture, i)) __glGenerateMipmapLevels(gc, texture, i, base);
}
