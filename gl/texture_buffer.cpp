// Buffer textures: glTexBuffer attaches a buffer object's data to the
// active unit's buffer texture, and each buffer keeps the list of the
// textures that use it (the buffer's deletion detaches them).
#include <GL/gl.h>
#include <GL/glext.h>

#include <climits>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/error.h"
#include "gl/nametable.h"
#include "gl/state.h"
#include "gl/texture_formats.h"
#include "gl/texture_image.h"
#include "gl/texture_records.h"
#include "gl/texture_storage.h"
#include "gl/texture_validate.h"
#include "gl_gen/device_slots.h"

namespace {

// Takes the texture off the list of the buffer it uses and forgets it.
void unlistTexture(GLContext* gc, GLTextureObject* texture) {
  GLBufferObject* buffer = texture->bufferObject;
  if (!buffer) return;
  for (GLBufferTextureNode** link = &buffer->textureUsers; *link; link = &(*link)->next) {
    if ((*link)->texture != texture) continue;
    GLBufferTextureNode* node = *link;
    *link = node->next;
    gc->imports.free(nullptr, node);
    break;
  }
  texture->bufferObject = nullptr;
}

bool listed(const GLBufferObject* buffer, const GLTextureObject* texture) {
  for (const GLBufferTextureNode* n = buffer->textureUsers; n; n = n->next)
    if (n->texture == texture) return true;
  return false;
}

}  // namespace

void __glim_TexBuffer(GLenum target, GLenum internalFormat, GLuint buffer) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  uint32_t components = 0, componentBytes = 0;
  if (!__glCheckTexBufferFormat(gc, target, internalFormat, &components, &componentBytes)) return;
  __glFlushHeldGeometry(gc);
  GLTextureObject* texture = gc->textures.bindings[gc->activeTextureUnit].textures[kGLTextureBuffer];
  GLBufferObject* old = texture->bufferObject;
  const uint32_t row = __glScreenChooseTexFormat(gc, internalFormat, 0, 0);

  if (buffer == 0) {
    if (old) {
      unlistTexture(gc, texture);
      __glDeviceCall<kDevTexBuffer>(gc, texture, 0u);
    }
    return;
  }
  GLNameTable* table = gc->objects.bufferNames;
  auto* object = table ? static_cast<GLBufferObject*>(__glLookupObject(gc, table, buffer)) : nullptr;
  if (!object) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return;
  }

  const GLTextureImage* level0 =
      texture->images && texture->images[0] ? &texture->images[0][0] : nullptr;
  if (object == old && level0 && level0->layerSize) return;
  // The texel count of the buffer's bytes; one too large for the record is
  // refused by the image definition.
  const uint64_t texelBytes = uint64_t{components} * componentBytes;
  const uint64_t texels = texelBytes ? object->size / texelBytes : 0;
  const int32_t width = texels > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(texels);
  if (!__glSetupTexImage(gc, texture, 0, 0, row, internalFormat, width, 1, 1, 0, false)) return;

  if (old) unlistTexture(gc, texture);
  if (!listed(object, texture)) {
    auto* node = static_cast<GLBufferTextureNode*>(gc->imports.malloc(nullptr, sizeof(GLBufferTextureNode)));
    if (!node) {
      // The texture has no buffer now; the device lets the old one go.
      if (old) __glDeviceCall<kDevTexBuffer>(gc, texture, 0u);
      __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
      return;
    }
    node->texture = texture;
    node->release = nullptr;
    node->next = object->textureUsers;
    object->textureUsers = node;
  }
  texture->bufferObject = object;
  __glDeviceCall<kDevTexBuffer>(gc, texture, 1u);
}

void __glReattachBufferTextures(GLContext* gc, GLBufferObject* buffer) {
  if (!gc || !buffer) return;
  for (GLBufferTextureNode* n = buffer->textureUsers; n; n = n->next) {
    GLTextureObject* texture = n->texture;
    if (!texture || texture->bufferObject != buffer) continue;
    GLTextureImage* level0 = texture->images && texture->images[0] ? &texture->images[0][0] : nullptr;
    if (!level0) continue;
    // The texel count follows the new size; the format stays.
    uint32_t components = 0, componentBytes = 0;
    const uint32_t internalFormat = level0->internalFormat;
    if (__glCheckTexBufferFormat(gc, GL_TEXTURE_BUFFER, internalFormat, &components,
                                 &componentBytes)) {
      const uint64_t texelBytes = uint64_t{components} * componentBytes;
      const uint64_t texels = texelBytes ? buffer->size / texelBytes : 0;
      const int32_t width = texels > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(texels);
      const uint32_t row = __glScreenChooseTexFormat(gc, internalFormat, 0, 0);
      __glSetupTexImage(gc, texture, 0, 0, row, internalFormat, width, 1, 1, 0, false);
    }
    // The device drops its view of the storage that went and takes one of
    // the new storage (none while the buffer has no storage).
    __glDeviceCall<kDevTexBuffer>(gc, texture, 1u);
  }
}
