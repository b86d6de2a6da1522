// Context lifetime operations of the export table: binding a context to the
// calling thread's slot and its drawables, releasing it, sharing objects with
// another context and destroying it.
#include <GL/gl.h>

#include "driver/context.h"
#include "driver/gl_drawable.h"
#include "gl/immediate.h"
#include "gl/core_state.h"
#include "gl/dirty.h"
#include "gl/vertex_state.h"
#include "gl/shading.h"
#include "gl/lists.h"
#include "gl/modules.h"
#include "gl/share_group.h"
#include "softrender/softrender.h"

namespace {

constexpr const char* kThreadTransferMessage =
    "The GC is transfering among different threads, \n If you meet hang or corruption on "
    "\"VISTA\", please enable KMD render/patch/submit tracing. \n If found command queue is "
    "disorder, add mmSync_dst before dpMadeCurrent \n";

void lockDrawable(GLDrawable* d, GLContext* gc) {
  if (d && d->window.lock) d->window.lock(d, gc);
}

void unlockDrawable(GLDrawable* d) {
  if (d && d->window.unlock) d->window.unlock(d);
}

}  // namespace

void __glChooseWindowReadBuffer(GLContext* gc) {
  if (gc->contextFlags & kGLFlagReadBufferChosen) return;
  GLColorBufferState& cb = gc->state.colorBuffer;
  cb.readBuffer = cb.readBufferRequested = gc->config.doubleBufferMode ? GL_BACK : GL_FRONT;
  gc->contextFlags |= kGLFlagReadBufferChosen;
  __glMarkPixelDirty(gc, kGLDirtyReadBuffer);
}

uint32_t __glMakeCurrent(GLContext* gc, int32_t slot, void** perThread) {
  // Binding validates state and binds resources the group's members share.
  GLShareGroupGuard group(gc);
  (void)perThread;
  __glInitShaderCompiler(gc);
  __glImmVertexStoreCreate(gc, slot);
  __glImmVertexStoreAttach(gc, slot);
  __glInitTransformFeedbackBuffers(gc);

  uint64_t deviceFlags = 0;
  __glQueryDeviceFlags(gc, &deviceFlags);
  if (deviceFlags & kGLDeviceFlagResetBuffers) {
    const uint32_t buffer = gc->config.doubleBufferMode ? GL_BACK : GL_FRONT;
    GLColorBufferState& cb = gc->state.colorBuffer;
    cb.drawBuffers[0] = cb.drawBufferRequested = buffer;
    cb.readBuffer = cb.readBufferRequested = buffer;
    if (!gc->config.rgbMode) cb.indexWriteMask = gc->config.redMask;
    gc->contextFlags |= kGLFlagReadBufferChosen;
  }

  if (gc->contextFlags & kGLFlagFirstMakeCurrent) {
    const int32_t width = gc->drawDrawable ? gc->drawDrawable->width : 0;
    const int32_t height = gc->drawDrawable ? gc->drawDrawable->height : 0;
    __glSetViewportUnchecked(gc, 0, 0, width, height);
    __glSetScissorUnchecked(gc, 0, 0, width, height);
    gc->vertexPath.drawPathWord = 0;
    gc->vertexPath.vertexPathWord = 1;
    gc->vertexPath.drawValidateWord = 1;
    __glMarkAllDirty(gc);
    gc->contextFlags &= ~kGLFlagFirstMakeCurrent;
  } else if (slot != gc->lastThreadSlot && gc->imports.warning) {
    gc->imports.warning(gc, "%s", kThreadTransferMessage);
  }

  gc->lastThreadSlot = slot;
  gc->threadSlot = slot;  // the device's make-current picks the slot's command manager by it

  if (__glDeviceCall<kDevMakeCurrent>(gc) == 0) return 0;
  const uint32_t result = __glSwDeviceCall<kDevMakeCurrent>(gc);
  if (result == 0) return 0;

  __glSetDrawableFlags(gc, kGLDrawableRefresh);
  __glInstallOutsideBlock(gc);
  __glValidateDrawables(gc);
  if (gc->drawDrawable && gc->drawDrawable->stamp != gc->state.viewport.clipRectStamp)
    __glUpdateScissorClip(gc);
  if (__glDirtySummary(gc) != 0) __glDeltaUpdate(gc);
  __glResetVertexBatch(gc, gc->vertexCacheRecord);
  // Made current inside glBegin/glEnd: the open primitive goes on in the
  // buffer just attached.
  __glImmResumePrimitive(gc);

  if (deviceFlags & kGLDeviceFlagClientArrayCache)
    gc->contextFlags &= ~kGLFlagNoClientArrayCache;
  else
    gc->contextFlags |= kGLFlagNoClientArrayCache;
  if (!__glVertexCachePageTable.firstLevel.load(std::memory_order_acquire) || gc->hwPlatformByte == 0)
    gc->contextFlags |= kGLFlagNoClientArrayCache;
  return result;
}

uint32_t __glLoseCurrent(GLContext* gc, void** perThread) {
  GLShareGroupGuard group(gc);
  if (perThread) {
    if (gc->beginEndState == kGLListGeometryPending) __glFlushDeferredListGeometry(gc);
    if (gc->beginEndState == kGLVerticesPending) __glFlushPendingVertices(gc);
  }
  // Released inside glBegin/glEnd: the buffer goes back to the thread slot,
  // so the open primitive is drawn as far as it can be and the rest kept.
  __glImmSuspendPrimitive(gc);
  if (gc->state.deferredFlags) __glApplyDeferredCurrent(gc);
  __glValidateDrawables(gc);
  if (__glDirtySummary(gc) != 0) __glDeltaUpdate(gc);
  __glReleaseContextBuffers(gc);
  __glVertexCacheDisable(gc);
  __glFreeTransformFeedbackBuffers(gc);

  const uint32_t realUnbind = perThread != nullptr;
  if (__glDeviceCall<kDevLoseCurrent>(gc, realUnbind) == 0) return 0;
  const uint32_t result = __glSwDeviceCall<kDevLoseCurrent>(gc, realUnbind);
  if (result == 0) return 0;
  gc->threadSlot = -1;
  return result;
}

uint32_t __glShareContext(GLContext* gc, GLContext* share) {
  if (!__glJoinShareGroup(gc, share)) return 0;
  GLShareGroupGuard group(gc);
  __glDeviceCallIn<kDevShareContext>(share->deviceTable, gc);
  return 1;
}

void __glFreeContextState(GLContext* gc) {
  if (gc->limits.extensions) gc->imports.free(gc, gc->limits.extensions);
  gc->limits.extensions = nullptr;
  __glFreeModules(gc);
  __glSwFreeClipState(gc, &gc->swClipState);
}

uint32_t __glDestroyContext(GLContext* gc) {
  if (!gc->imports.driContext) {
    gc->imports.free(nullptr, gc);
    return 1;
  }
  uint32_t result = 0;
  {
    // The context's references to the group's objects go while no other
    // member works on them; then it leaves the group.
    GLShareGroupGuard group(gc);
    __glFreeContextState(gc);
    __glVertexCacheDestroy(gc);  // the page nodes of the cache's records
    result = __glDeviceCall<kDevDestroyContext>(gc);
    // The software state goes whatever the hardware side answered.
    const uint32_t software = __glSwDeviceCall<kDevDestroyContext>(gc);
    if (result != 0) result = software;
  }
  __glLeaveShareGroup(gc);
  // The module state is gone and nothing can reach the record any more, so a
  // refusal is reported but the record and its mutex uses are given back.
  __glReleaseSharedMutexUses(gc);
  gc->imports.free(nullptr, gc);
  return result;
}

void __glBindDrawables(GLContext* gc, GLDrawable* draw, GLDrawable* read) {
  gc->drawDrawable = draw;
  gc->readDrawable = read;
  __glBindDrawableBuffers(gc, draw, draw ? draw->buffers : nullptr, read,
                          read ? read->buffers : nullptr);
}

void __glBindDrawableBuffers(GLContext* gc, GLDrawable* draw, GLDrawableBuffers* drawRecord,
                             GLDrawable* read, GLDrawableBuffers* readRecord) {
  lockDrawable(draw, gc);
  gc->drawBuffer = drawRecord;
  if (drawRecord) ++drawRecord->refCount;
  unlockDrawable(draw);
  if (read == draw) {
    gc->readBuffer = drawRecord;
    return;
  }
  lockDrawable(read, gc);
  gc->readBuffer = readRecord;
  if (readRecord) ++readRecord->refCount;
  unlockDrawable(read);
}

void __glUnbindDrawables(GLContext* gc) {
  __glDeviceCall<kDevUnbindDrawablesHook>(gc);
  __glUnbindDrawableBuffers(gc);
  gc->drawDrawable = nullptr;
  gc->readDrawable = nullptr;
}

void __glUnbindDrawableBuffers(GLContext* gc) {
  GLDrawable* draw = gc->drawDrawable;
  GLDrawable* read = gc->readDrawable;
  lockDrawable(draw, gc);
  if (gc->drawBuffer) --gc->drawBuffer->refCount;  // a record at 0 is the drawable's to free
  gc->drawBuffer = nullptr;
  unlockDrawable(draw);
  if (read != draw) {
    lockDrawable(read, gc);
    if (gc->readBuffer) --gc->readBuffer->refCount;
    gc->readBuffer = nullptr;
    unlockDrawable(read);
  } else {
    gc->readBuffer = nullptr;
  }
}

void __glReleaseContextBuffers(GLContext* gc) {
  __glVertexCacheInvalidate(gc);
  __glReleaseListBuffers(gc);
  __glFreeListGeometryCache(gc);
}

uint32_t __glRegisterCallback(int32_t slot, void (*release)(void* block)) {
  __glImmVertexStoreFree(slot, release);
  return 1;
}
