// Fence sync objects: the sync name table (shared between the contexts of a
// share group), the records, and the waiter accounting that lets one thread
// delete an object while others wait on it. The fence itself is the device
// layer's.
//
// Threads: the table's lock serialises creation, deletion, and each lookup
// together with what the caller does to the object before it lets go (a
// waiter registers itself, a reader reads), so no thread reaches an object
// another one frees. The device wait runs with no lock held; the object's
// own counted mutex guards its status, deletion bit and waiter count.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/finish.h"
#include "gl/objects.h"
#include "gl/share_group.h"
#include "gl/sync_object.h"
#include "gl_gen/entries.h"

namespace {

uint32_t nameOf(GLsync sync) { return uint32_t(reinterpret_cast<uintptr_t>(sync)); }
GLsync handleOf(uint32_t name) { return reinterpret_cast<GLsync>(uintptr_t{name}); }

class SyncLock {
 public:
  SyncLock(GLContext* gc, GLSyncObject* s) : gc_(gc), s_(s) { gc_->imports.mutexLock(&s_->lock.mutex); }
  ~SyncLock() { gc_->imports.mutexUnlock(&s_->lock.mutex); }
  SyncLock(const SyncLock&) = delete;
  SyncLock& operator=(const SyncLock&) = delete;

 private:
  GLContext* gc_;
  GLSyncObject* s_;
};

void __glSyncAddWaiter(GLContext* gc, GLSyncObject* s) {
  SyncLock lock(gc, s);
  ++s->waiterCount;
}

void __glSyncRemoveWaiter(GLContext* gc, GLSyncObject* s) {
  SyncLock lock(gc, s);
  --s->waiterCount;
}

void __glSyncRequestDelete(GLContext* gc, GLSyncObject* s) {
  SyncLock lock(gc, s);
  s->stateBits |= kGLSyncDeleteRequested;
}

void __glSyncUpdateStatus(GLContext* gc, GLSyncObject* s, GLenum result) {
  SyncLock lock(gc, s);
  if ((result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED) && s->status != GL_SIGNALED)
    s->status = GL_SIGNALED;
}

bool __glSyncMayDelete(GLContext* gc, GLSyncObject* s) {
  SyncLock lock(gc, s);
  return (s->stateBits & kGLSyncDeleteRequested) != 0 && s->waiterCount == 0;
}

uint32_t statusOf(GLContext* gc, GLSyncObject* s) {
  SyncLock lock(gc, s);
  return s->status;
}

bool deleteRequested(GLContext* gc, GLSyncObject* s) {
  SyncLock lock(gc, s);
  return (s->stateBits & kGLSyncDeleteRequested) != 0;
}

// The object of a handle (its low 32 bits name it), null for the zero
// handle and for a name without an object. The caller holds the table's
// lock for as long as it uses the object without being one of its waiters.
GLSyncObject* lookup(GLContext* gc, const GLNameTable* table, GLsync sync) {
  if (!sync || !table) return nullptr;
  return static_cast<GLSyncObject*>(__glLookupObject(gc, table, nameOf(sync)));
}

// After the device wait: the status the wait found, then the waiter leaves;
// the last waiter of an object whose deletion was requested deletes it.
void finishWait(GLContext* gc, GLNameTable* table, GLSyncObject* s, GLenum result) {
  __glSyncUpdateStatus(gc, s, result);
  GLNameTableGuard guard(table);
  __glSyncRemoveWaiter(gc, s);
  if (__glSyncMayDelete(gc, s)) __glDeleteNamedObject(gc, table, s->name);
}

}  // namespace

bool __glDeleteSyncObject(GLContext* gc, void* object) {
  if (!object) return true;
  auto* s = static_cast<GLSyncObject*>(object);
  if (GLNameTable* table = gc->objects.syncNames) __glReleaseNames(gc, table, s->name, 1);
  __glDeviceCall<kDevDeleteSync>(gc, s);
  gc->imports.mutexRelease(&s->lock);
  gc->imports.free(nullptr, s);
  return true;
}

void __glInitSyncState(GLContext* gc) {
  if (gc->objects.syncNames) return;
  gc->objects.syncNames = __glNewNameTableOfKind(gc, kGLNamesSyncs, &__glDeleteSyncObject);
}

void __glShareSyncObjects(GLContext* gc, GLContext* share) {
  GLNameTable* theirs = share->objects.syncNames;
  if (!theirs || gc->objects.syncNames == theirs) return;
  __glFreeNameTable(gc, gc->objects.syncNames);
  gc->objects.syncNames = __glReferenceNameTable(gc, theirs);
}

void __glFreeSyncState(GLContext* gc) {
  __glFreeNameTable(gc, gc->objects.syncNames);
  gc->objects.syncNames = nullptr;
}

GLsync __glim_FenceSync(GLenum condition, GLbitfield flags) {
  GLContext* gc = __glCurrentContext();
  if (condition != GL_SYNC_GPU_COMMANDS_COMPLETE) {
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
  }
  if (flags != 0) {
    __glSetError(GL_INVALID_VALUE);
    return nullptr;
  }
  GLNameTable* table = gc->objects.syncNames;
  if (!table) {
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  GLNameTableGuard guard(table);
  const uint32_t name = __glReserveNames(gc, table, 1);
  if (name == 0) {
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  auto* s = static_cast<GLSyncObject*>(gc->imports.calloc(nullptr, 1, sizeof(GLSyncObject)));
  if (!s) {
    __glReleaseNames(gc, table, name, 1);
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  s->name = name;
  s->type = GL_SYNC_FENCE;
  s->condition = GL_SYNC_GPU_COMMANDS_COMPLETE;
  s->status = GL_UNSIGNALED;
  s->flags = 0;
  if (!__glDeviceCall<kDevFenceSync>(gc, s, uint32_t(condition), uint32_t(flags))) {
    gc->imports.free(nullptr, s);
    __glReleaseNames(gc, table, name, 1);
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  gc->imports.mutexInit(&s->lock);
  if (!__glStoreObject(gc, table, name, s)) {
    __glDeviceCall<kDevDeleteSync>(gc, s);
    gc->imports.mutexRelease(&s->lock);
    gc->imports.free(nullptr, s);
    __glReleaseNames(gc, table, name, 1);
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  return handleOf(name);
}

void __glim_DeleteSync(GLsync sync) {
  GLContext* gc = __glCurrentContext();
  if (!sync) return;
  GLNameTable* table = gc->objects.syncNames;
  if (!table) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTableGuard guard(table);
  GLSyncObject* s = lookup(gc, table, sync);
  if (!s) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  __glSyncRequestDelete(gc, s);
  if (!__glSyncMayDelete(gc, s)) return;  // the last waiter deletes it
  // glFlush is refused between glBegin and glEnd, where this command is not.
  if (gc->beginEndState != kGLInsideBeginEnd) __glexec_Flush();
  __glDeleteNamedObject(gc, table, s->name);
}

GLenum __glim_ClientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
  GLContext* gc = __glCurrentContext();
  if (flags & ~GLbitfield(GL_SYNC_FLUSH_COMMANDS_BIT)) {
    __glSetError(GL_INVALID_VALUE);
    return GL_WAIT_FAILED;
  }
  GLNameTable* table = gc->objects.syncNames;
  GLSyncObject* s = nullptr;
  {
    if (!table) {
      __glSetError(GL_INVALID_VALUE);
      return GL_WAIT_FAILED;
    }
    GLNameTableGuard guard(table);
    s = lookup(gc, table, sync);
    if (!s) {
      __glSetError(GL_INVALID_VALUE);
      return GL_WAIT_FAILED;
    }
    if (statusOf(gc, s) == GL_SIGNALED) return GL_ALREADY_SIGNALED;
    __glSyncAddWaiter(gc, s);
  }
  GLenum result = 0;
  {
    // The wait holds no share-group lock: the member that deletes the
    // object or flushes what it waits behind may be on another thread.
    GLShareGroupRelease unlocked(gc);
    result = __glDeviceCall<kDevClientWaitSync>(gc, s, uint32_t(flags), uint64_t(timeout), 0u);
  }
  finishWait(gc, table, s, result);
  return result;
}

void __glim_WaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
  GLContext* gc = __glCurrentContext();
  if (flags != 0 || timeout != GL_TIMEOUT_IGNORED) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTable* table = gc->objects.syncNames;
  GLSyncObject* s = nullptr;
  {
    if (!table) {
      __glSetError(GL_INVALID_VALUE);
      return;
    }
    GLNameTableGuard guard(table);
    s = lookup(gc, table, sync);
    if (!s) {
      __glSetError(GL_INVALID_VALUE);
      return;
    }
    if (statusOf(gc, s) == GL_SIGNALED) return;
    __glSyncAddWaiter(gc, s);
  }
  GLenum result = 0;
  {
    GLShareGroupRelease unlocked(gc);
    result = __glDeviceCall<kDevClientWaitSync>(gc, s, 0u, uint64_t(GL_TIMEOUT_IGNORED), 1u);
  }
  finishWait(gc, table, s, result);
}

void __glim_GetSynciv(GLsync sync, GLenum pname, GLsizei bufSize, GLsizei* length, GLint* values) {
  GLContext* gc = __glCurrentContext();
  const GLNameTable* table = gc->objects.syncNames;
  if (!table) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTableGuard guard(table);
  GLSyncObject* s = lookup(gc, table, sync);
  if (!s) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLint value;
  switch (pname) {
    case GL_OBJECT_TYPE: value = GLint(s->type); break;
    case GL_SYNC_CONDITION: value = GLint(s->condition); break;
    case GL_SYNC_STATUS:
      // A fence not yet seen complete is polled: glFinish, or work the
      // device finished meanwhile, has signalled it.
      if (statusOf(gc, s) != GL_SIGNALED)
        __glSyncUpdateStatus(gc, s, __glDeviceCall<kDevClientWaitSync>(gc, s, 0u, uint64_t{0}, 0u));
      value = GLint(statusOf(gc, s));
      break;
    case GL_SYNC_FLAGS: value = GLint(s->flags); break;
    default: __glSetError(GL_INVALID_ENUM); return;
  }
  if (bufSize <= 0) return;
  if (length) *length = 1;
  if (values) values[0] = value;
}

GLboolean __glim_IsSync(GLsync sync) {
  GLContext* gc = __glCurrentContext();
  const GLNameTable* table = gc->objects.syncNames;
  if (!sync || !table) return GL_FALSE;
  GLNameTableGuard guard(table);
  GLSyncObject* s = lookup(gc, table, sync);
  return s && !deleteRequested(gc, s) ? GL_TRUE : GL_FALSE;
}

// Runs for desktop and ES 2 contexts; an ES 1 context has no sync objects.
GLenum __glexec_ClientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
  GLContext* gc = __glCurrentContext();
  if (!gc || (gc->apiKind != kGLApiDesktop && gc->apiKind != kGLApiES2)) return GL_WAIT_FAILED;
  return __glim_ClientWaitSync(sync, flags, timeout);
}
