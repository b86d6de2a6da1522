// Framebuffer attachments: the ten points of a framebuffer object holding
// texture images and renderbuffers, the reference every point counts on the
// object it holds and the list by which an object knows the framebuffers
// attaching it, the seven attach commands with their target and level rules,
// and glGetFramebufferAttachmentParameteriv for framebuffer objects and for
// the window-system framebuffer.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/drawable.h"
#include "gl/error.h"
#include "gl/framebuffers.h"
#include "gl/nametable.h"
#include "gl/texture_formats.h"
#include "gl/texture_image.h"
#include "gl/texture_objects.h"
#include "framebuffer_internal.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"
#include "pixel/tex_format.h"

namespace {

constexpr uint32_t kCubeFaces = 6;
// What an attachment enum names: a point 0-9, both depth and stencil, or
// nothing.
constexpr uint32_t kDepthStencilPoints = GL_DEPTH_STENCIL_ATTACHMENT;
// Neither an index 0 to 9 nor GL_DEPTH_STENCIL_ATTACHMENT has this value, so one uint32_t can
// carry all three outcomes of pointOf.
constexpr uint32_t kNoPoint = 0xFFFFFFFFu;

// Releases memory obtained through gc->imports.malloc, so allocation and release go through the
// same import table; a null block is ignored.
void freeBlock(GLContext* gc, void* block) {
  if (block) gc->imports.free(nullptr, block);
}

// Colour enums map to their offset from GL_COLOR_ATTACHMENT0, so GL_COLOR_ATTACHMENT3 gives 3. The
// combined depth-stencil enum comes back as itself and is no array index: callers have to expand
// it with pointsOf or pick one of its two points before touching fb->attachments.
uint32_t pointOf(uint32_t attachment) {
  if (attachment >= GL_COLOR_ATTACHMENT0 && attachment <= GL_COLOR_ATTACHMENT7)
    return attachment - GL_COLOR_ATTACHMENT0;
  if (attachment == GL_DEPTH_ATTACHMENT) return uint32_t(kGLDepthAttachment);
  if (attachment == GL_STENCIL_ATTACHMENT) return uint32_t(kGLStencilAttachment);
  if (attachment == GL_DEPTH_STENCIL_ATTACHMENT) return kDepthStencilPoints;
  return kNoPoint;
}

// The points a point argument stands for: one, or depth then stencil.
struct PointRange {
  uint32_t first;
  uint32_t last;
};
// The range is inclusive and callers walk it from first to last, which relies on the stencil index
// following directly after the depth index. On false, *r is left unwritten. The combined value
// must be tested before the bounds check, which would otherwise reject it.
bool pointsOf(uint32_t point, PointRange* r) {
  if (point == kDepthStencilPoints) {
    *r = {uint32_t(kGLDepthAttachment), uint32_t(kGLStencilAttachment)};
    return true;
  }
  if (point >= uint32_t(kGLAttachments)) return false;
  *r = {point, point};
  return true;
}

// Name 0 and a context without a texture table both give null, with no error recorded. It takes no
// lock itself, so callers that need the table held lock it first.
GLTextureObject* lookupTexture(GLContext* gc, uint32_t name) {
  const GLNameTable* table = gc->textures.textureNames;
  if (!name || !table) return nullptr;
  return static_cast<GLTextureObject*>(__glLookupObject(gc, table, name));
}

GLRenderbufferObject* lookupRenderbuffer(GLContext* gc, uint32_t name) {
  const GLNameTable* table = gc->objects.renderbufferNames;
  if (!name || !table) return nullptr;
  return static_cast<GLRenderbufferObject*>(__glLookupObject(gc, table, name));
}

// A linear walk, comparing framebuffers by address; an empty list answers false.
bool lists(const GLAttachmentRef* head, const GLFramebufferObject* fb) {
  for (const GLAttachmentRef* r = head; r; r = r->next)
    if (r->framebuffer == fb) return true;
  return false;
}

// A node for fb at the head of a list that lacks one; false when memory ran
// out (the list is unchanged).
bool listFramebuffer(GLContext* gc, GLAttachmentRef** head, GLFramebufferObject* fb) {
  // A framebuffer has one node however many of its points hold the object. A texture on colour
  // points 0 and 1 has two references in refCount but a single node here.
  if (lists(*head, fb)) return true;
  auto* node = static_cast<GLAttachmentRef*>(gc->imports.malloc(nullptr, sizeof(GLAttachmentRef)));
  if (!node) return false;
  *node = GLAttachmentRef{fb, nullptr, *head};
  *head = node;
  return true;
}

// Walking the links rather than the nodes lets the head and a middle node be removed by the same
// assignment. It stops at the first match, which is enough because listFramebuffer adds no second
// node for a framebuffer. A framebuffer that is not listed leaves the list as it was.
void unlistFramebuffer(GLContext* gc, GLAttachmentRef** head, const GLFramebufferObject* fb) {
  for (GLAttachmentRef** link = head; *link; link = &(*link)->next) {
    if ((*link)->framebuffer != fb) continue;
    GLAttachmentRef* node = *link;
    *link = node->next;
    // The callback runs after the node has left the list but before its memory is freed, since its
    // argument is read from the node. Nodes made by listFramebuffer carry a null callback.
    if (node->release) node->release(gc, uint64_t(reinterpret_cast<uintptr_t>(node->framebuffer)));
    freeBlock(gc, node);
    return;
  }
}

// Drops the cached completeness result, both that it was evaluated and what it was, and moves the
// change counter on so that a holder of an older count can tell that the attachments differ.
void invalidate(GLFramebufferObject* fb) {
  fb->flags &= ~(kGLFramebufferEvaluated | kGLFramebufferComplete);
  ++fb->changeCounter;
}

// The image an attachment of a texture names, null outside its tables.
const GLTextureImage* attachedImage(const GLTextureObject* texture, const GLAttachment& a) {
  // The signs are tested before the casts below: a level of -1 would turn into 4294967295 as
  // uint32_t.
  if (!texture || !texture->images || a.face < 0 || a.level < 0) return nullptr;
  if (uint32_t(a.face) >= texture->allocatedFaces || uint32_t(a.level) >= texture->allocatedLevels)
    return nullptr;
  // The attach commands check a level against the context limits and not against what the texture
  // has allocated, so a valid attachment may name an image that does not exist yet. A face whose
  // level table is missing yields null too.
  const GLTextureImage* levels = texture->images[a.face];
  return levels ? &levels[a.level] : nullptr;
}

// The format row of what a point holds; null when the object or its row is
// missing.
const GLTexFormat* attachedRow(GLContext* gc, const GLAttachment& a) {
  // Does its lookups without locking. queryObjectAttachment calls it while its own caller holds
  // both name tables, and the returned row is read under those same locks.
  if (a.type == GL_TEXTURE) {
    const GLTextureImage* image = attachedImage(lookupTexture(gc, a.name), a);
    return image ? image->format : nullptr;
  }
  if (a.type == GL_RENDERBUFFER) {
    const GLRenderbufferObject* rb = lookupRenderbuffer(gc, a.name);
    return rb ? rb->format : nullptr;
  }
  return nullptr;
}

}  // namespace

// ---- attachment points ----

void __glClearAttachment(GLContext*, GLFramebufferObject* fb, uint32_t point) {
  // Resets the slot only. The reference count and the user list of the object it held stay
  // untouched, so the caller must save type and name first and pass them to __glDetachObject.
  if (fb && point < uint32_t(kGLAttachments)) fb->attachments[point] = GLAttachment{};
}

// Gives back one point's reference on an object. It must run after the point has been cleared or
// overwritten, because it scans the points to learn whether the framebuffer still holds the object
// elsewhere.
void __glDetachObject(GLContext* gc, GLFramebufferObject* fb, uint32_t type, uint32_t name) {
  // An empty point has type 0, so callers can pass the old contents of a point without checking
  // whether it held anything.
  if (!fb || !type || !name) return;
  bool stillHeld = false;
  // Type and name are compared together because textures and renderbuffers are named in separate
  // tables: texture 5 and renderbuffer 5 are different objects.
  for (const GLAttachment& a : fb->attachments) stillHeld |= a.type == type && a.name == name;
  if (type == GL_TEXTURE) {
    GLNameTable* table = gc->textures.textureNames;
    if (!table) return;
    // The guard covers the lookup, the list change, the count and the removal, so the object found
    // stays the one being released.
    GLNameTableGuard guard(table);
    GLTextureObject* texture = lookupTexture(gc, name);
    if (!texture) return;
    // The node goes only with the last point. With a texture on depth and stencil, clearing depth
    // lowers the count from 2 to 1 and keeps the node; clearing stencil then removes the node and
    // brings the count to 0.
    if (!stillHeld) unlistFramebuffer(gc, &texture->framebufferUsers, fb);
    // A count of 0 alone does not remove the texture: it must also have been marked for deletion
    // while still in use. The test for a positive count keeps an already zero count from going
    // below zero. The node is unlinked before this, while the texture is certainly still there.
    if (texture->refCount > 0 && --texture->refCount == 0 && (texture->flags & kGLObjectDeletePending))
      __glRemoveReleasedObject(gc, table, name, texture);
  } else if (type == GL_RENDERBUFFER) {
    GLNameTable* table = gc->objects.renderbufferNames;
    if (!table) return;
    GLNameTableGuard guard(table);
    GLRenderbufferObject* rb = lookupRenderbuffer(gc, name);
    if (!rb) return;
    if (!stillHeld) unlistFramebuffer(gc, &rb->fboRefs, fb);
    // Same rule as for textures, with the renderbuffer's own pending flag.
    if (rb->refCount > 0 && --rb->refCount == 0 && (rb->flags & kGLRenderbufferDeletePending))
      __glRemoveReleasedObject(gc, table, name, rb);
  }
}

// Puts a texture image on one point, or on depth and stencil in turn, or detaches when texture is
// null. The arguments must already be validated, as the only error recorded here is running out of
// memory. Each point set to a new texture adds one reference, so a depth-stencil attach of a fresh
// texture adds two.
void __glAttachTexture(GLContext* gc, GLFramebufferObject* fb, uint32_t point, GLTextureObject* texture,
                       int32_t level, int32_t face, int32_t layer, uint32_t layered) {
  PointRange r;
  if (!fb || !pointsOf(point, &r)) return;
  const uint8_t layeredByte = layered ? 1 : 0;
  for (uint32_t p = r.first; p <= r.last; ++p) {
    GLAttachment& a = fb->attachments[p];
    if (texture && a.type == GL_TEXTURE && a.name == texture->name && a.level == level && a.face == face &&
        a.layer == layer && a.layered == layeredByte)
      return;
    // Moving to another level, face or layer of the texture already held, say from level 0 to
    // level 1, must not change its count, so both the increment and the release below are skipped.
    const bool sameTexture = texture && a.type == GL_TEXTURE && a.name == texture->name;
    // The node comes first: without it nothing changes.
    if (texture && !listFramebuffer(gc, &texture->framebufferUsers, fb)) {
      // For a depth-stencil attach the allocation can fail only at the first point that changes;
      // once that point is done the node exists and the next one reuses it.
      __glSetError(GL_OUT_OF_MEMORY);
      return;
    }
    // a refers to the slot that is cleared next, so the old contents are copied out first.
    const uint32_t oldType = a.type, oldName = a.name;
    __glClearAttachment(gc, fb, p);
    if (texture) {
      a = GLAttachment{GL_TEXTURE, texture->name, level, face, layer, layeredByte};
      if (!sameTexture) ++texture->refCount;
    }
    // The slot already holds its new contents here, so the scan for remaining uses in
    // __glDetachObject no longer counts this point for the old object.
    if (!sameTexture) __glDetachObject(gc, fb, oldType, oldName);
    // Done before the device is told, so the device call already sees the new attachment and a
    // completeness result marked as stale.
    invalidate(fb);
    // Called once per point, so a depth-stencil attach reaches the device as two calls. A null
    // texture reports a detach. Layer and layered are not arguments; they are stored in the
    // attachment of the fb that is passed.
    __glDeviceCall<kDevFramebufferTexture>(gc, fb, p, texture, level, uint32_t(face));
  }
}

// Follows the same order as __glAttachTexture: list node, save the old contents, clear, fill,
// release, invalidate, tell the device. A null rb detaches.
void __glAttachRenderbuffer(GLContext* gc, GLFramebufferObject* fb, uint32_t point, GLRenderbufferObject* rb) {
  PointRange r;
  if (!fb || !pointsOf(point, &r)) return;
  for (uint32_t p = r.first; p <= r.last; ++p) {
    GLAttachment& a = fb->attachments[p];
    if (rb && a.type == GL_RENDERBUFFER && a.name == rb->name) return;
    if (rb && !listFramebuffer(gc, &rb->fboRefs, fb)) {
      __glSetError(GL_OUT_OF_MEMORY);
      return;
    }
    const uint32_t oldType = a.type, oldName = a.name;
    __glClearAttachment(gc, fb, p);
    if (rb) {
      // Only type and name are set; level, face, layer and layered keep the values the clear gave
      // them, as a renderbuffer has none of these.
      a.type = GL_RENDERBUFFER;
      a.name = rb->name;
      // A renderbuffer with name 0 is not counted, which matches __glDetachObject, where name 0
      // returns before any count is lowered.
      if (rb->name) ++rb->refCount;
    }
    __glDetachObject(gc, fb, oldType, oldName);
    invalidate(fb);
    __glDeviceCall<kDevFramebufferRenderbuffer>(gc, fb, p, rb);
  }
}

// Takes a single point index, not the combined depth-stencil value, which fails the bounds check.
// *format is 0 whenever the result is false. It locks the table it needs by itself and copies the
// format while the lock is held.
bool __glGetAttachmentFormat(GLContext* gc, GLFramebufferObject* fb, uint32_t point, uint32_t* format) {
  *format = 0;
  if (!fb || point >= uint32_t(kGLAttachments)) return false;
  const GLAttachment& a = fb->attachments[point];
  if (a.type == GL_TEXTURE) {
    const GLNameTable* table = gc->textures.textureNames;
    if (!table) return false;
    GLNameTableGuard guard(table);
    const GLTextureImage* image = attachedImage(lookupTexture(gc, a.name), a);
    if (!image) return false;
    *format = image->internalFormat;
    return true;
  }
  if (a.type == GL_RENDERBUFFER) {
    const GLNameTable* table = gc->objects.renderbufferNames;
    if (!table) return false;
    GLNameTableGuard guard(table);
    const GLRenderbufferObject* rb = lookupRenderbuffer(gc, a.name);
    if (!rb) return false;
    *format = rb->internalFormat;
    return true;
  }
  return false;
}

// ---- the attach commands ----

namespace {

// Begin/End, the target and the window-system framebuffer; the framebuffer
// the command attaches to, or null after recording the error.
GLFramebufferObject* selectFramebuffer(GLContext* gc, uint32_t target) {
  if (__glRefuseInsideBeginEnd(gc)) return nullptr;
  GLFramebufferObject* fb;
  // GL_FRAMEBUFFER means the draw framebuffer here; the commands that also serve the read
  // framebuffer handle that later, in attachTextureImage.
  if (target == GL_READ_FRAMEBUFFER) {
    fb = gc->readFramebuffer;
  } else if (target == GL_DRAW_FRAMEBUFFER || target == GL_FRAMEBUFFER) {
    fb = gc->drawFramebuffer;
  } else {
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
  }
  // Name 0 is the window-system framebuffer, whose buffers cannot be replaced by attachments.
  if (!fb || fb->name == 0) {
    __glSetError(GL_INVALID_OPERATION);
    return nullptr;
  }
  return fb;
}

// The limit itself is excluded: with maxMipmapLevels at 15, levels 0 to 14 pass. It records its
// own error, so callers just return on false.
bool levelInRange(GLContext* gc, int32_t level) {
  if (level >= 0 && level < gc->limits.maxMipmapLevels) return true;
  __glSetError(GL_INVALID_VALUE);
  return false;
}

// The texture of a nonzero name; null after recording GL_INVALID_OPERATION.
GLTextureObject* findTexture(GLContext* gc, uint32_t name) {
  GLTextureObject* texture = lookupTexture(gc, name);
  if (!texture) __glSetError(GL_INVALID_OPERATION);
  return texture;
}

// Checks the kind of texture found against the kind the command or textarget asks for. It reads
// texture without a null test, so callers put the lookup check before it.
bool requireIndex(const GLTextureObject* texture, uint32_t index) {
  if (texture->targetIndex == index) return true;
  __glSetError(GL_INVALID_OPERATION);
  return false;
}

// What an attach command has worked out from its arguments. face selects a cube face or an array
// layer, while layer is used for a slice of a 3D texture. When texture is null the other members
// are ignored.
struct TextureImageChoice {
  GLTextureObject* texture;  // null: detach
  int32_t level, face, layer;
  uint32_t layered;
};

// The flush, the attachment's point and the attach itself; the layered
// commands also attach to a different named read framebuffer for
// GL_FRAMEBUFFER.
void attachTextureImage(GLContext* gc, GLFramebufferObject* fb, uint32_t target, uint32_t attachment,
                        const TextureImageChoice& c, bool alsoRead) {
  // Geometry still being held was issued for the present attachments, so it has to go out before
  // any of them changes.
  __glFlushHeldGeometry(gc);
  const uint32_t point = pointOf(attachment);
  if (point == kNoPoint) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glAttachTexture(gc, fb, point, c.texture, c.level, c.face, c.layer, c.layered);
  // With both bindings on the same object the first attach has done the work. With target
  // GL_FRAMEBUFFER, draw framebuffer 3 and read framebuffer 7, both get the image; a read binding
  // of 0 is skipped.
  GLFramebufferObject* read = gc->readFramebuffer;
  if (alsoRead && target == GL_FRAMEBUFFER && read && read != fb && read->name)
    __glAttachTexture(gc, read, point, c.texture, c.level, c.face, c.layer, c.layered);
}

}  // namespace

void __glim_FramebufferTexture1D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                                 GLint level) {
  GLContext* gc = __glCurrentContext();
  GLFramebufferObject* fb = selectFramebuffer(gc, target);
  if (!fb) return;
  TextureImageChoice c{nullptr, level, 0, 0, 0};
  if (texture) {
    // textarget is examined only for a nonzero texture, so a detach accepts any value. It is also
    // checked before the name, so a wrong textarget with an unknown name gives GL_INVALID_ENUM.
    if (textarget != GL_TEXTURE_1D) {
      __glSetError(GL_INVALID_ENUM);
      return;
    }
    c.texture = findTexture(gc, texture);
    // The tests short-circuit, and each records its own error on failure, so just one error comes
    // out of this line.
    if (!c.texture || !requireIndex(c.texture, kGLTexture1D) || !levelInRange(gc, level)) return;
  }
  attachTextureImage(gc, fb, target, attachment, c, false);
}

void __glim_FramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                                 GLint level) {
  GLContext* gc = __glCurrentContext();
  GLFramebufferObject* fb = selectFramebuffer(gc, target);
  if (!fb) return;
  TextureImageChoice c{nullptr, level, 0, 0, 0};
  if (texture) {
    // The name is looked up before textarget is examined, so an unknown name with a wrong
    // textarget gives GL_INVALID_OPERATION, unlike the 1D and 3D commands.
    c.texture = findTexture(gc, texture);
    if (!c.texture) return;
    if (textarget == GL_TEXTURE_2D) {
      if (!requireIndex(c.texture, kGLTexture2D) || !levelInRange(gc, level)) return;
    } else if (textarget >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && textarget <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z) {
      if (!requireIndex(c.texture, kGLTextureCubeMap) || !levelInRange(gc, level)) return;
      // The six face enums are consecutive, so the offset is the face index:
      // GL_TEXTURE_CUBE_MAP_NEGATIVE_X gives 1 and GL_TEXTURE_CUBE_MAP_NEGATIVE_Z gives 5.
      c.face = int32_t(textarget - GL_TEXTURE_CUBE_MAP_POSITIVE_X);
    } else if (textarget == GL_TEXTURE_RECTANGLE || textarget == GL_TEXTURE_2D_MULTISAMPLE) {
      if (!requireIndex(c.texture, textarget == GL_TEXTURE_RECTANGLE ? kGLTextureRectangle
                                                                     : kGLTexture2DMultisample))
        return;
      // Rectangle and multisample textures have no mipmaps, so level 0 is the only one accepted.
      if (level != 0) {
        __glSetError(GL_INVALID_VALUE);
        return;
      }
    } else {
      __glSetError(GL_INVALID_ENUM);
      return;
    }
  }
  attachTextureImage(gc, fb, target, attachment, c, false);
}

void __glim_FramebufferTexture3D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                                 GLint level, GLint zoffset) {
  GLContext* gc = __glCurrentContext();
  GLFramebufferObject* fb = selectFramebuffer(gc, target);
  if (!fb) return;
  // The slice travels in layer and face stays 0, because a 3D level is one image that contains all
  // its slices.
  TextureImageChoice c{nullptr, level, 0, zoffset, 0};
  if (texture) {
    if (textarget != GL_TEXTURE_3D) {
      __glSetError(GL_INVALID_ENUM);
      return;
    }
    c.texture = findTexture(gc, texture);
    if (!c.texture || !requireIndex(c.texture, kGLTexture3D) || !levelInRange(gc, level)) return;
    // A slice outside every possible 3D texture is refused here.
    if (zoffset < 0 || zoffset >= gc->limits.maxTextureSize) {
      __glSetError(GL_INVALID_VALUE);
      return;
    }
  }
  attachTextureImage(gc, fb, target, attachment, c, false);
}

void __glim_FramebufferTextureLayer(GLenum target, GLenum attachment, GLuint texture, GLint level,
                                    GLint layer) {
  GLContext* gc = __glCurrentContext();
  GLFramebufferObject* fb = selectFramebuffer(gc, target);
  if (!fb) return;
  TextureImageChoice c{nullptr, level, 0, 0, 0};
  if (texture) {
    c.texture = findTexture(gc, texture);
    if (!c.texture) return;
    // levelInRange records its own error, so only the negative layer needs one here. A negative
    // layer also short-circuits the level test.
    if (layer < 0 || !levelInRange(gc, level)) {
      if (layer < 0) __glSetError(GL_INVALID_VALUE);
      return;
    }
    int32_t limit;
    // The texture's own kind decides where the layer number goes. attachedImage picks the image
    // table by face, so an array layer goes into face, while a 3D slice goes into layer and leaves
    // face at 0.
    switch (c.texture->targetIndex) {
      case kGLTexture3D:
        c.layer = layer;
        limit = gc->limits.maxTextureSize;
        break;
      case kGLTexture2DMultisampleArray:
        // Multisample arrays have no mipmaps; after this extra check they follow the same path as
        // the other array kinds.
        if (level != 0) {
          __glSetError(GL_INVALID_VALUE);
          return;
        }
        [[fallthrough]];
      case kGLTexture1DArray:
      case kGLTexture2DArray:
        c.face = layer;
        limit = gc->limits.maxArrayTextureLayers;
        break;
      default:
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    // A layer no texture of the kind can have is refused here.
    if (layer >= limit) {
      __glSetError(GL_INVALID_VALUE);
      return;
    }
  }
  attachTextureImage(gc, fb, target, attachment, c, true);
}

// Takes no textarget, face or layer: the texture's own kind decides, face and layer stay 0, and
// the layered flag tells an attachment of the whole level from one of a single image.
void __glim_FramebufferTexture(GLenum target, GLenum attachment, GLuint texture, GLint level) {
  GLContext* gc = __glCurrentContext();
  GLFramebufferObject* fb = selectFramebuffer(gc, target);
  if (!fb) return;
  TextureImageChoice c{nullptr, level, 0, 0, 0};
  if (texture) {
    c.texture = findTexture(gc, texture);
    if (!c.texture || !levelInRange(gc, level)) return;
    const uint32_t index = c.texture->targetIndex;
    // A buffer texture takes its texels from a buffer object and has no image that could be
    // rendered to.
    if (index == kGLTextureBuffer) {
      __glSetError(GL_INVALID_OPERATION);
      return;
    }
    c.layered = index == kGLTexture3D || index == kGLTextureCubeMap || index == kGLTexture1DArray ||
                index == kGLTexture2DArray;
  }
  attachTextureImage(gc, fb, target, attachment, c, true);
}

void __glim_FramebufferTextureFace(GLenum target, GLenum attachment, GLuint texture, GLint level,
                                   GLenum face) {
  GLContext* gc = __glCurrentContext();
  GLFramebufferObject* fb = selectFramebuffer(gc, target);
  if (!fb) return;
  TextureImageChoice c{nullptr, level, 0, 0, 0};
  if (texture) {
    c.texture = findTexture(gc, texture);
    if (!c.texture) return;
    // The subtraction is unsigned, so one comparison rejects both sides: an enum one below
    // GL_TEXTURE_CUBE_MAP_POSITIVE_X wraps to 0xFFFFFFFF and one past the last face gives 6.
    if (uint32_t(face) - GL_TEXTURE_CUBE_MAP_POSITIVE_X >= kCubeFaces) {
      __glSetError(GL_INVALID_ENUM);
      return;
    }
    if (!requireIndex(c.texture, kGLTextureCubeMap) || !levelInRange(gc, level)) return;
    c.face = int32_t(face - GL_TEXTURE_CUBE_MAP_POSITIVE_X);
  }
  attachTextureImage(gc, fb, target, attachment, c, true);
}

// Only the framebuffer selected by target changes; GL_FRAMEBUFFER does not reach a separate read
// framebuffer here. Renderbuffer 0 leaves rb null, which detaches, and then renderbuffertarget is
// not examined.
void __glim_FramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbuffertarget,
                                    GLuint renderbuffer) {
  GLContext* gc = __glCurrentContext();
  GLFramebufferObject* fb = selectFramebuffer(gc, target);
  if (!fb) return;
  __glFlushHeldGeometry(gc);
  GLRenderbufferObject* rb = nullptr;
  if (renderbuffer) {
    rb = lookupRenderbuffer(gc, renderbuffer);
    if (!rb) {
      __glSetError(GL_INVALID_OPERATION);
      return;
    }
    if (renderbuffertarget != GL_RENDERBUFFER) {
      __glSetError(GL_INVALID_ENUM);
      return;
    }
  }
  const uint32_t point = pointOf(attachment);
  if (point == kNoPoint) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glAttachRenderbuffer(gc, fb, point, rb);
}

// ---- attachment queries ----

namespace {

// The six size enums are consecutive, running red, green, blue, alpha, depth, stencil.
bool isSizePname(uint32_t pname) {
  return pname >= GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE && pname <= GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE;
}

// kChannels follows that enum order, so GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE is offset 4 and picks
// kGLTexDepth. The offset is not checked, so pname must have passed isSizePname. A missing row
// counts as 0 bits.
GLint rowBits(const GLTexFormat* row, uint32_t pname) {
  static constexpr uint32_t kChannels[] = {kGLTexRed,   kGLTexGreen, kGLTexBlue,
                                           kGLTexAlpha, kGLTexDepth, kGLTexStencil};
  return row ? GLint(row->bits[kChannels[pname - GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE]]) : 0;
}

// Answers for a framebuffer object. The caller must hold both name tables, since the lookups made
// here do not lock. Where an error is recorded, *params is not written.
void queryObjectAttachment(GLContext* gc, GLFramebufferObject* fb, uint32_t attachment, uint32_t pname,
                           GLint* params) {
  uint32_t point = pointOf(attachment);
  if (point == kNoPoint) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  const bool depthStencil = point == kDepthStencilPoints;
  if (depthStencil) {
    const GLAttachment& d = fb->attachments[kGLDepthAttachment];
    const GLAttachment& s = fb->attachments[kGLStencilAttachment];
    // The combined enum can be answered only when both points hold the same object. Type and name
    // decide that, and the answers are then read from the depth point.
    if (d.type != s.type || d.name != s.name) {
      __glSetError(GL_INVALID_OPERATION);
      return;
    }
    point = uint32_t(kGLDepthAttachment);
  }
  const GLAttachment& a = fb->attachments[point];
  // An empty point still answers two questions: its type is 0, which is GL_NONE, and its name is
  // 0.
  if (!a.type) {
    if (pname == GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE || pname == GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME)
      *params = 0;
    else
      __glSetError(GL_INVALID_OPERATION);
    return;
  }
  const bool texture = a.type == GL_TEXTURE;
  const bool depthOrStencil = point >= uint32_t(kGLDepthAttachment);
  switch (pname) {
    case GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE: *params = GLint(a.type); return;
    case GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME: *params = GLint(a.name); return;
    // The depthOrStencil test comes first so that the sRGB array is indexed by colour points only.
    case GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING:
      *params = !depthOrStencil && gc->colorAttachmentSRGB[point] ? GL_SRGB : GL_LINEAR;
      return;
    case GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE: {
      // Depth and stencil have different component types, so the combined attachment has no single
      // answer.
      if (depthStencil) {
        __glSetError(GL_INVALID_OPERATION);
        return;
      }
      const GLTexFormat* row = attachedRow(gc, a);
      const uint32_t type = row ? __glGetTexFormatComponentType(row->id) : 0;
      if (!type || (depthOrStencil && (type == GL_INT || type == GL_UNSIGNED_INT))) return;
      *params = GLint(type);
      return;
    }
    default: break;
  }
  // Sizes apply to textures and renderbuffers alike, so they are handled before the parameters
  // that only a texture has.
  if (isSizePname(pname)) {
    *params = rowBits(attachedRow(gc, a), pname);
    return;
  }
  if (!texture) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  switch (pname) {
    case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL: *params = a.level; return;
    case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE: {
      // For array textures face holds a layer number, so the kind has to be checked before it is
      // turned into a face enum. Face 2 of a cube map gives GL_TEXTURE_CUBE_MAP_POSITIVE_Y; other
      // kinds give 0.
      const GLTextureObject* t = lookupTexture(gc, a.name);
      *params = t && t->targetIndex == kGLTextureCubeMap ? GLint(GL_TEXTURE_CUBE_MAP_POSITIVE_X + a.face) : 0;
      return;
    }
    case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER: *params = a.layer; return;
    case GL_FRAMEBUFFER_ATTACHMENT_LAYERED: *params = a.layered; return;
    default: __glSetError(GL_INVALID_ENUM); return;
  }
}

// The window-system framebuffer: its colour buffers by attachment enum, and
// depth and stencil.
enum class DefaultBuffer { Colour, Depth, Stencil };

// Answers for the window-system framebuffer from the context's configuration and the formats of
// the bound drawable. The colour numbers index the drawable's colour array: 0 to 3 for front left,
// front right, back left and back right, 4 to 7 for the auxiliary buffers, and 8 for front left
// during front rendering.
void queryDefaultAttachment(GLContext* gc, bool read, uint32_t attachment, uint32_t pname, GLint* params) {
  const DriConfig& cfg = gc->config;
  const bool stereo = cfg.stereoMode != 0, dbl = cfg.doubleBufferMode != 0;
  DefaultBuffer kind = DefaultBuffer::Colour;
  int32_t colour = -1;  // -1: an absent colour buffer
  switch (attachment) {
    case GL_FRONT_LEFT: colour = gc->contextFlags & kGLFlagFrontRendering ? 8 : 0; break;
    case GL_FRONT_RIGHT: colour = stereo ? 1 : -1; break;
    case GL_BACK_LEFT: colour = dbl ? 2 : -1; break;
    case GL_BACK_RIGHT: colour = dbl && stereo ? 3 : -1; break;
    case GL_AUX0:
    case GL_AUX1:
    case GL_AUX2:
    case GL_AUX3: {
      const int32_t aux = int32_t(attachment - GL_AUX0);
      // With numAuxBuffers at 2, GL_AUX1 gives slot 5 and GL_AUX2 gives -1.
      colour = aux < cfg.numAuxBuffers ? 4 + aux : -1;
      break;
    }
    case GL_DEPTH: kind = DefaultBuffer::Depth; break;
    case GL_STENCIL: kind = DefaultBuffer::Stencil; break;
    default: __glSetError(GL_INVALID_ENUM); return;
  }
  const GLDrawableBuffers* set = read ? gc->readBuffer : gc->drawBuffer;
  // An absent buffer or a missing drawable leaves the row null, which reads as 0 bits and as not
  // floating point further down.
  const GLTexFormat* colourRow = set && colour >= 0 ? set->colour[colour].format : nullptr;
  switch (pname) {
    case GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE: *params = GL_FRAMEBUFFER_DEFAULT; return;
    case GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME: *params = 0; return;
    case GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING:
      *params = kind == DefaultBuffer::Colour && colour >= 0 && cfg.sRGBCapable ? GL_SRGB : GL_LINEAR;
      return;
    case GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE:
      if (kind == DefaultBuffer::Depth) {
        // Without depth bits nothing is written, so the caller keeps its value; stencil and an
        // absent colour buffer behave the same way.
        if (cfg.depthBits) *params = GL_UNSIGNED_NORMALIZED;
      } else if (kind == DefaultBuffer::Stencil) {
        if (cfg.stencilBits) *params = GL_UNSIGNED_INT;
      } else if (colour >= 0) {
        // A float configuration is one whose colour layout stores floats.
        const bool floatColour = colourRow && colourRow->type[kGLTexRed] == GL_FLOAT;
        *params = !cfg.rgbMode ? GL_INDEX : floatColour ? GL_FLOAT : GL_UNSIGNED_NORMALIZED;
      }
      return;
    default: break;
  }
  if (!isSizePname(pname)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  // The alpha size is the last of the four colour sizes in enum order, so one comparison separates
  // them from depth and stencil. Asking a buffer for another kind's size gives 0 and no error.
  const bool colourSize = pname <= GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE;
  if (kind == DefaultBuffer::Colour) {
    *params = colourSize ? rowBits(colourRow, pname) : 0;
  } else if (kind == DefaultBuffer::Depth) {
    // A configuration without depth bits reports 0 even if the drawable has a depth format.
    const GLTexFormat* row = set && cfg.depthBits ? set->depth.format : nullptr;
    *params = pname == GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE ? rowBits(row, pname) : 0;
  } else {
    const GLTexFormat* row = set && cfg.stencilBits ? set->stencil.format : nullptr;
    *params = pname == GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE ? rowBits(row, pname) : 0;
  }
}

}  // namespace

void __glim_GetFramebufferAttachmentParameteriv(GLenum target, GLenum attachment, GLenum pname,
                                                GLint* params) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  GLFramebufferObject* fb;
  if (target == GL_READ_FRAMEBUFFER) {
    fb = gc->readFramebuffer;
  } else if (target == GL_DRAW_FRAMEBUFFER || target == GL_FRAMEBUFFER) {
    fb = gc->drawFramebuffer;
  } else {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  // Answers go through a local so that a null pointer is never written.
  GLint value = params ? *params : 0;
  if (fb && fb->name) {
    // The table pointers are kept in locals so that the tables unlocked below are the same ones
    // that were locked.
    const GLNameTable* textures = gc->textures.textureNames;
    const GLNameTable* renderbuffers = gc->objects.renderbufferNames;
    // Both tables are held because the attachment may be of either type. They are taken textures
    // first and released in reverse; other code that needs both must keep this order to avoid a
    // deadlock.
    if (textures) __glLockNameTable(textures);
    if (renderbuffers) __glLockNameTable(renderbuffers);
    queryObjectAttachment(gc, fb, attachment, pname, &value);
    if (renderbuffers) __glUnlockNameTable(renderbuffers);
    if (textures) __glUnlockNameTable(textures);
  } else {
    queryDefaultAttachment(gc, target == GL_READ_FRAMEBUFFER, attachment, pname, &value);
  }
  // value started out as the caller's own number, so a query that ends in an error or has no
  // answer writes back what was already there.
  if (params) *params = value;
}
