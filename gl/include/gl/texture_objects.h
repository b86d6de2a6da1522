// Texture objects and the 48 texture units: creating an object on the first
// bind of its name, binding it to a unit's target slot (with the unit copy of
// its sampling state), deleting it with every hold this context has on it,
// the default and proxy objects, and the module's initialise, share and free
// functions. `__glBindTextureObject` and the module hooks are declared in
// gl/objects.h.
#pragma once

#include <cstdint>

#include "gl/imports.h"
#include "gl/texture_records.h"

struct GLContext;
struct GLDrawable;
struct GLFramebufferObject;

// The process-wide texture mutex: glBindTexture and each name of
// glDeleteTextures hold it. Every context takes a use of it at creation.
extern UseCountedMutex __glSharedTextureMutex;

// Fills a zeroed record from the template for name and target index: the
// target's own defaults, the face and level tables sized by the context's
// layer and level limits, and the sampling block's checksums.
void __glInitTextureObject(GLContext* gc, GLTextureObject* object, uint32_t name, uint32_t target);

// The texture table's delete callback: unbinds the object from this
// context, detaches it from framebuffers and destroys it (true), or leaves
// it delete pending while another context still binds it (false).
bool __glDeleteTextureObject(GLContext* gc, void* object);

// Releases the storage of a default or proxy object.
void __glFreeDefaultTexture(GLContext* gc, GLTextureObject* object);

// The target index glBindTexture binds for target in the context's API kind;
// false (GL_INVALID_ENUM recorded) for a target the API does not bind.
bool __glBindTextureTargetIndex(GLContext* gc, uint32_t target, uint32_t* index);

// The standard reflected CRC-32 (initial value and final inversion all ones).
uint32_t __glTextureCrc32(const void* data, size_t bytes);

// ---- services of the framebuffer and external-image code ----

// Attaches texture (null: detaches) at an attachment point 0-9 of a
// framebuffer, or at depth and stencil for GL_DEPTH_STENCIL_ATTACHMENT,
// dropping the reference the old attachment held.
void __glAttachTexture(GLContext* gc, GLFramebufferObject* framebuffer, uint32_t point,
                       GLTextureObject* texture, int32_t level, int32_t face, int32_t layer,
                       uint32_t layered);
// Releases a texture from the drawable buffer it is bound to.
void __glReleaseDrawableBinding(GLContext* gc, GLDrawable* drawable, int32_t drawableBuffer,
                                GLTextureObject* texture);

// ---- services of the texture environment ----

// Gives every unit its initial coordinate generation and environment.
void __glInitTextureEnvironment(GLContext* gc);
