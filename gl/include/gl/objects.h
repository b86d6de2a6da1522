// GL objects: textures, samplers, buffers, framebuffers, queries, sync
// objects and interop: their initialisers, free and share functions and the
// object services other modules call.
#pragma once

#include <cstdint>

#include "gl/imports.h"
#include "gl/nametable.h"
#include "gl/state.h"

struct GLContext;
struct GLDrawable;

// Context exports 12 and 13: colour buffer `buffer` of a drawable becomes
// (stops being) the image of the active unit's texture of the drawable's
// target. The data word of the binding is not used.
void __glBindTexImage(GLContext* gc, GLDrawable* drawable, uint32_t data, uint32_t buffer);
void __glReleaseTexImage(GLContext* gc, GLDrawable* drawable, uint32_t buffer);
void __glInitTextureDefaults(GLContext* gc);
void __glInitBufferDefaults(GLContext* gc);
void __glInitSamplerDefaults(GLContext* gc);
void __glInitTextureState(GLContext* gc);
void __glInitBufferObjectState(GLContext* gc);
void __glInitQueryState(GLContext* gc);
void __glInitFramebufferState(GLContext* gc);
void __glInitCounterState(GLContext* gc);
void __glInitSamplerState(GLContext* gc);
void __glInitSyncState(GLContext* gc);
void __glInitVdpauState(GLContext* gc);
void __glFreeTextureState(GLContext* gc);
// Whether creation built the texture name table and the default and proxy objects.
bool __glTextureStateBuilt(const GLContext* gc);
void __glFreeBufferObjectState(GLContext* gc);
void __glFreeQueryState(GLContext* gc);
void __glFreeFramebufferState(GLContext* gc);
void __glFreeCounterState(GLContext* gc);
void __glFreeSamplerState(GLContext* gc);
void __glFreeSyncState(GLContext* gc);
void __glFreeVdpauState(GLContext* gc);
void __glShareTextures(GLContext* gc, GLContext* share);
void __glShareBufferObjects(GLContext* gc, GLContext* share);
void __glShareFramebufferObjects(GLContext* gc, GLContext* share);
void __glShareSyncObjects(GLContext* gc, GLContext* share);
void __glCheckFramebufferComplete(GLContext* gc);
// Whether an internal format stores unnormalised integers (the GL_*I and
// GL_*UI formats).
bool __glIsIntegerFormat(uint32_t internalFormat);
// Binds name to a target index (0-11) of a texture unit, creating the
// texture on first use.
void __glBindTextureObject(GLContext* gc, uint32_t unit, uint32_t target, uint32_t name);

// ---- buffer objects ----

// The process-wide buffer mutex: glBindBuffer and each name of
// glDeleteBuffers hold it. Every context takes a use of it at creation.
extern UseCountedMutex __glSharedBufferMutex;

// A target's binding point 0-9 (GL_ARRAY_BUFFER ... GL_COPY_WRITE_BUFFER),
// kGLNoBufferPoint for any other value; records nothing.
inline constexpr uint32_t kGLNoBufferPoint = 11;
uint32_t __glBufferBindingPoint(uint32_t target);
// The same with the narrower lists of glBufferData and glBufferSubData (ES 1:
// array and element array only; ES 2: all but GL_UNIFORM_BUFFER_EXT);
// kGLNoBufferPoint after recording GL_INVALID_ENUM.
uint32_t __glBufferTargetIndex(GLContext* gc, uint32_t target);
// Whether the usage is one the context's API accepts; GL_INVALID_ENUM
// recorded when not.
bool __glCheckBufferUsage(GLContext* gc, uint32_t usage);
// Binds name to a buffer binding point (0-9), creating the buffer on first
// use; name 0 unbinds. The buffer bound afterwards, null for none (and the
// binding unchanged when a new buffer cannot be made).
GLBufferObject* __glBindBufferObject(GLContext* gc, uint32_t point, uint32_t name);
// Copies the context's default buffer image into a new object and names it.
void __glInitBufferObject(GLContext* gc, GLBufferObject* object, uint32_t name);
// The buffer table's delete callback: drops the current context's hold on
// the buffer and destroys it when nothing else holds it (true), else leaves
// it delete pending (false).
bool __glDeleteBufferObject(GLContext* gc, void* object);
// Takes one reference on a buffer (a binding, indexed slot or array).
void __glHoldBufferObject(GLBufferObject* object);
// Drops one reference; a delete-pending buffer that nothing holds any more
// is destroyed and leaves the name table. Null does nothing.
void __glReleaseBufferObject(GLContext* gc, GLBufferObject* object);
// Fills indexed slot `slot` of binding point `point` with the buffer of name
// (looked up, not created), offset and size, moving the slot's reference.
void __glSetIndexedBufferBinding(GLContext* gc, uint32_t point, uint32_t slot, uint32_t name,
                                 int64_t offset, int64_t size);

// ---- interop ----

// What the GL object layer tells the interop queries about one object. The
// describe function answers 0 when the object has no such data.
uint32_t __glDescribeBufferForInterop(void* buffer, uint64_t* hwWord);

// The interop library's get-procedure function, and the interop device and
// get-procedure function handed to glVDPAUInitNV.
using VdpGetProcAddressFn = uint32_t (*)(void* device, uint32_t functionId, void** function);
void __glGetVideoInterop(GLContext* gc, void** device, VdpGetProcAddressFn* getProc);
