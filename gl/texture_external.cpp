// Images that come from outside the GL: an EGL image taken as a texture's
// level (glEGLImageTargetTexture2DOES), a window-system drawable's colour
// buffer bound as a texture (the context exports __glBindTexImage and
// __glReleaseTexImage), and the release of such levels.
//
// A drawable's buffer set keeps, per colour buffer, the name of the texture
// bound to it and the context that bound it; the texture keeps the drawable
// and the buffer index, so either side finds the other.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstring>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/drawable.h"
#include "gl/error.h"
#include "gl/imports.h"
#include "gl/nametable.h"
#include "gl/objects.h"
#include "gl/texture_formats.h"
#include "gl/texture_image.h"
#include "gl/texture_objects.h"
#include "gl/texture_records.h"
#include "gl/texture_storage.h"
#include "gl/texture_validate.h"
#include "gl_gen/device_slots.h"
#include "pixel/tex_format.h"

namespace {

constexpr uint32_t kDrawableColourBuffers = kGLDrawableColourBuffers + kGLDrawableExtraColourBuffers;

void clearCompleteness(GLTextureObject* t) {
  t->flags &= ~(kGLTextureCompleteCached | kGLTextureComplete);
}

GLTextureImage* imageAt(GLTextureObject* t, uint32_t face, uint32_t level) {
  if (!t->images || face >= t->allocatedFaces || level >= t->allocatedLevels || !t->images[face])
    return nullptr;
  return &t->images[face][level];
}

// The record of colour buffer `buffer` in the drawable's current buffer set.
GLRegionBuffer* drawableBuffer(GLDrawable* drawable, int64_t buffer) {
  if (!drawable || !drawable->buffers || buffer < 0 || buffer >= int64_t{kDrawableColourBuffers})
    return nullptr;
  return &drawable->buffers->colour[buffer];
}

// The target index and face count a drawable bound as a texture asks for.
bool drawableTarget(const GLDrawable* drawable, uint32_t* index, uint32_t* faces) {
  const TexBufferRecord* d = drawable ? drawable->texBufferRecord : nullptr;
  *faces = 1;
  switch (d ? d->target : 0) {
    case GL_TEXTURE_1D:
      *index = kGLTexture1D;
      return true;
    case GL_TEXTURE_2D:
      *index = kGLTexture2D;
      return true;
    case GL_TEXTURE_RECTANGLE:
      *index = kGLTextureRectangle;
      return true;
    case GL_TEXTURE_CUBE_MAP:
      *index = kGLTextureCubeMap;
      *faces = 6;
      return true;
    default:
      return false;
  }
}

// The texture a buffer record names, as this context sees it: its name in
// the texture table, or name 0 the default object of the target.
GLTextureObject* boundTextureOf(GLContext* gc, uint32_t name, uint32_t index) {
  if (name == 0) return &gc->textures.defaults[index];
  GLNameTable* table = gc->textures.textureNames;
  return table ? static_cast<GLTextureObject*>(__glLookupObject(gc, table, name)) : nullptr;
}

void unbindRecord(GLRegionBuffer* record) {
  record->boundContext = nullptr;
  record->boundTexture = 0;
}

}  // namespace

// ---- releasing outside levels ----

bool __glReleaseTexStorage(GLContext* gc, GLTextureObject* texture) {
  __glFlushHeldGeometry(gc);
  __glDeviceCall<kDevReleaseTexImage>(gc, texture);
  for (uint32_t f = 0; f < texture->faceCount; ++f)
    for (uint32_t l = 0; l < texture->drawableLevels; ++l)
      if (GLTextureImage* image = imageAt(texture, f, l)) __glClearTexImage(gc, image);
  texture->drawableBuffer = -1;
  texture->drawable = nullptr;
  clearCompleteness(texture);
  __glNoteTextureImageChanged(gc, texture, false);
  return true;
}

void __glReleaseDrawableBinding(GLContext* gc, GLDrawable* drawable, int32_t buffer,
                                GLTextureObject* texture) {
  // The buffer forgets the texture unless it has been bound to another since.
  GLRegionBuffer* record = drawableBuffer(drawable, buffer);
  if (record && record->boundContext == gc && record->boundTexture == texture->name)
    unbindRecord(record);
  __glReleaseTexStorage(gc, texture);
}

// ---- texture from a drawable ----

void __glBindTexImage(GLContext* gc, GLDrawable* drawable, uint32_t, uint32_t buffer) {
  if (!gc) return;
  __glFlushHeldGeometry(gc);
  uint32_t index = 0, faces = 1;
  if (!drawableTarget(drawable, &index, &faces)) return;
  GLTextureObject* texture = gc->textures.bindings[gc->activeTextureUnit].textures[index];
  GLRegionBuffer* record = drawableBuffer(drawable, buffer);
  if (!record) return;
  if (record->boundContext) {
    if (record->boundContext == gc && record->boundTexture == texture->name) return;
    // Bound to another texture: that texture lets the buffer go first.
    GLTextureObject* previous =
        record->boundContext == gc ? boundTextureOf(gc, record->boundTexture, index) : nullptr;
    unbindRecord(record);
    if (previous && previous->drawable == drawable) __glReleaseTexStorage(gc, previous);
  }
  // A texture bound to some other drawable buffer leaves it.
  if (texture->drawable) __glReleaseDrawableBinding(gc, texture->drawable, texture->drawableBuffer, texture);

  const TexBufferRecord* desc = drawable->texBufferRecord;
  const uint32_t internalFormat = desc->glFormat ? desc->glFormat : GL_RGBA;
  const uint32_t row = record->format ? record->format->id
                                      : __glScreenChooseTexFormat(gc, internalFormat, 0, 0);
  // A drawable's buffer is one level.
  texture->drawableLevels = 1;
  texture->faceCount = faces;
  for (uint32_t f = 0; f < faces; ++f)
    if (!__glSetupTexImage(gc, texture, f, 0, row, internalFormat, record->width, record->height, 1, 0,
                           false))
      return;

  __glDeviceCall<kDevBindTexImage>(gc, drawable, record, texture);
  texture->drawableBuffer = int32_t(buffer);
  texture->drawable = drawable;
  record->boundContext = gc;
  record->boundTexture = texture->name;
  clearCompleteness(texture);
  __glNoteTextureImageChanged(gc, texture, true);
}

void __glReleaseTexImage(GLContext* gc, GLDrawable* drawable, uint32_t buffer) {
  if (!gc) return;
  GLRegionBuffer* record = drawableBuffer(drawable, buffer);
  if (!record || !record->width || !record->boundContext) return;
  GLTextureObject* texture = nullptr;
  if (record->boundTexture) {
    texture = boundTextureOf(gc, record->boundTexture, 0);
    if (!texture) {
      record->boundContext = nullptr;
      return;
    }
  } else {
    uint32_t index = 0, faces = 1;
    if (!drawableTarget(drawable, &index, &faces)) return;
    texture = &gc->textures.defaults[index];
  }
  unbindRecord(record);
  // A texture that has since taken other images keeps them.
  if (texture->drawable == drawable) __glReleaseTexStorage(gc, texture);
}

// ---- EGL images ----

void __glim_EGLImageTargetTexture2DOES(GLenum target, GLeglImageOES image) {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  uint32_t index;
  if (target == GL_TEXTURE_2D) {
    index = kGLTexture2D;
  } else if (target == GL_TEXTURE_EXTERNAL_OES) {
    index = kGLTextureExternal;
  } else {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  GLTextureObject* texture = gc->textures.bindings[gc->activeTextureUnit].textures[index];
  texture->faceCount = 1;
  const GLEGLImageDescription* desc =
      gc->imports.lookupEGLImage
          ? gc->imports.lookupEGLImage(gc, image, index, 2 * gc->activeTextureUnit)
          : nullptr;
  // An image the loader does not know, or one naming a face or level the
  // texture does not have, changes nothing.
  if (!desc || desc->face >= texture->faceCount || desc->face >= texture->allocatedFaces ||
      desc->level < 0 || uint32_t(desc->level) >= texture->allocatedLevels) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return;
  }
  if (!texture->eglImageDescription) {
    texture->eglImageDescription =
        static_cast<GLEGLImageDescription*>(gc->imports.calloc(nullptr, 1, sizeof(GLEGLImageDescription)));
    if (!texture->eglImageDescription) {
      __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
      return;
    }
  }

  const uint32_t format = __glResolveGenericCompressedFormat(desc->internalFormat);
  if (texture->drawable) __glReleaseDrawableBinding(gc, texture->drawable, texture->drawableBuffer, texture);
  clearCompleteness(texture);
  for (uint32_t l = 0; l < texture->allocatedLevels; ++l) {
    if (GLTextureImage* im = imageAt(texture, 0, l)) __glClearTexImage(gc, im);
    __glDeviceCall<kDevTexImage2D>(gc, texture, 0u, l, 1u);
  }
  if (!__glCheckTexImage(gc, target, desc->level, format, desc->width, desc->height, 1, desc->border,
                         format, desc->type))
    return;
  const uint32_t row = __glScreenChooseTexFormat(gc, format, 0, desc->type);
  if (!__glSetupTexImage(gc, texture, desc->face, uint32_t(desc->level), row, format, desc->width,
                         desc->height, 1, desc->border, false))
    return;

  if (texture->cpuCopyMasks && desc->level < 32) texture->cpuCopyMasks[desc->face] |= 1u << desc->level;
  texture->eglImage = 1;
  if (GLTextureImage* im = imageAt(texture, desc->face, uint32_t(desc->level))) im->externalBacked = 1;
  memcpy(texture->eglImageDescription, desc, sizeof *desc);
  texture->eglImageDescription->texture = texture;
  // What the device opens the image's storage by.
  GLTextureExternalImage& e = texture->eglImageRecord;
  e.formatWords[0] = desc->internalFormat;
  e.formatWords[1] = desc->type;
  e.layoutWords[0] = desc->layout;
  e.layoutWords[1] = desc->pitch;
  e.handle = desc->handle;
  e.width = uint32_t(desc->width);
  e.height = uint32_t(desc->height);

  clearCompleteness(texture);
  __glDeviceCall<kDevTexImage2D>(gc, texture, desc->face, uint32_t(desc->level), 1u);
  __glNoteTextureImageChanged(gc, texture, true);
}
