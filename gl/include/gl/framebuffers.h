// Framebuffer and renderbuffer objects: the records' defaults, binding a
// name for draw, read or as the current renderbuffer (made on the first bind
// of any name), deletion with the holds this context has on an object,
// renderbuffer storage, and the attachment points that tie framebuffers to
// textures and renderbuffers with their reference counts. The module hooks
// are declared in gl/objects.h, `__glAttachTexture` in gl/texture_objects.h.
#pragma once

#include <cstdint>

#include "gl/state.h"

struct GLContext;
struct GLTextureObject;

// Fill a zeroed record with the defaults of a new object of that name.
void __glInitFramebufferObject(GLContext* gc, GLFramebufferObject* framebuffer, uint32_t name);
void __glInitRenderbufferObject(GLContext* gc, GLRenderbufferObject* renderbuffer, uint32_t name);

// Bind name (0: the default record) to GL_DRAW_FRAMEBUFFER, GL_READ_FRAMEBUFFER
// or both (GL_FRAMEBUFFER); the target is not checked here.
void __glBindFramebufferObject(GLContext* gc, uint32_t target, uint32_t name);
// Make name (0: the default record) the current renderbuffer.
void __glBindRenderbufferObject(GLContext* gc, uint32_t target, uint32_t name);

// The storage of the current renderbuffer, with every check of
// glRenderbufferStorageMultisample.
void __glRenderbufferStorage(GLContext* gc, uint32_t target, int32_t samples,
                             uint32_t internalFormat, int32_t width, int32_t height);

// The delete callbacks of the two name tables: true when the object is
// destroyed, false when it stays delete pending (still bound elsewhere or,
// for a renderbuffer, attached to a framebuffer this context does not bind).
bool __glDeleteFramebufferObject(GLContext* gc, void* framebuffer);
bool __glDeleteRenderbufferObject(GLContext* gc, void* renderbuffer);

// Attach renderbuffer (null: detach) at a point 0-9 of a framebuffer object.
void __glAttachRenderbuffer(GLContext* gc, GLFramebufferObject* framebuffer, uint32_t point,
                            GLRenderbufferObject* renderbuffer);
// Set every field of a point to 0 (no reference is dropped).
void __glClearAttachment(GLContext* gc, GLFramebufferObject* framebuffer, uint32_t point);
// Drop the reference one attachment of the framebuffer held on the texture
// or renderbuffer of that name: the object forgets the framebuffer when no
// other point of it holds the object, and a delete-pending object that
// nothing holds any more is destroyed.
void __glDetachObject(GLContext* gc, GLFramebufferObject* framebuffer, uint32_t type, uint32_t name);
// The internal format of the image attached at a point; false (format 0)
// when nothing is attached or the object is gone.
bool __glGetAttachmentFormat(GLContext* gc, GLFramebufferObject* framebuffer, uint32_t point,
                             uint32_t* format);
