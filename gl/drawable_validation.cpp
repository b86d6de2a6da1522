// The validation that draw, clear, pixel and copy operations run before they
// reach the hardware: the framebuffer check, the drawables' buffer records,
// the front-buffer hook and the dirty-state update; the drawable
// notifications to the device and the software set; the device flag query.
#include <GL/gl.h>

#include "gl/context.h"
#include "gl/core_state.h"
#include "gl/dispatch_blocks.h"
#include "gl/drawable.h"
#include "gl/objects.h"

namespace {

void warn(GLContext* gc, const char* text) {
  if (gc->imports.warning) gc->imports.warning(gc, "%s", text);
}

void dropReference(GLDrawable* drawable, GLDrawableBuffers* record, const char* lastMessage,
                   GLContext* gc) {
  if (--record->refCount > 0) return;
  if (lastMessage) warn(gc, lastMessage);
  __glDestroyDrawableRecord(drawable, record);
}

}  // namespace

void __glValidateAndEmit(GLContext* gc) {
  __glCheckFramebufferComplete(gc);
  __glValidateDrawables(gc);
  __glDeviceCall<kDevFlushFrontBuffer>(gc);
  if (__glDirtySummary(gc) != 0) __glDeltaUpdate(gc);
}

namespace {

constexpr uint32_t kRefreshBits = kGLDrawableRefresh | kGLDrawableRefresh7 | kGLDrawableRefresh8;
constexpr uint32_t kHandled = kRefreshBits | kGLDrawableCleared | kGLDrawableChanged |
                              kGLDrawableResized;

// The steps the drawable's flags ask for, under its lock.
[[gnu::noinline]] void handleDrawableFlags(GLContext* gc, GLDrawable* draw) {
  if (draw->window.lock) draw->window.lock(draw, gc);
  if (const uint32_t refresh = __glDrawableFlags(gc) & kRefreshBits) {
    __glRefreshDrawableBuffers(gc);
    __glClearDrawableFlags(gc, refresh);
  }
  __glClearDrawableFlags(gc, kGLDrawableCleared);
  if (__glTakeDrawableFlags(gc, kGLDrawableChanged)) __glNotifyDrawableChanged(gc);
  if (__glTakeDrawableFlags(gc, kGLDrawableResized)) __glNotifyDrawableResized(gc);
  if (draw->window.unlock) draw->window.unlock(draw);
}

}  // namespace

void __glValidateDrawables(GLContext* gc) {
  GLDrawable* draw = gc->drawDrawable;
  if (!draw) return;  // nothing bound: no buffer records to keep in step
  if (gc->createdByDri && gc->currentByDri && gc->imports.refreshDrawable)
    gc->imports.refreshDrawable(draw);
  // The lock guards the drawable's buffer records, which only the flagged
  // steps touch: without a flag there is nothing to lock for.
  if (__glDrawableFlags(gc) & kHandled) handleDrawableFlags(gc, draw);
}

void __glRefreshDrawableBuffers(GLContext* gc) {
  __glRefreshDrawableBuffer(gc, gc->drawDrawable, &gc->drawBuffer);
  if (gc->readDrawable && gc->readDrawable != gc->drawDrawable)
    __glRefreshDrawableBuffer(gc, gc->readDrawable, &gc->readBuffer);
}

void __glRefreshDrawableBuffer(GLContext* gc, GLDrawable* d, GLDrawableBuffers** held) {
  if (!d) return;
  GLDrawableBuffers* old = *held;
  GLDrawableBuffers* head = d->buffers;
  const bool windowFramebuffer = !gc->drawFramebuffer || gc->drawFramebuffer->name == 0;
  const int32_t flip = windowFramebuffer ? d->windowFlag : 0;
  const bool forced = __glDrawableFlags(gc) & (kGLDrawableRefresh7 | kGLDrawableRefresh8);
  const bool upToDate = head && head->width == d->width && head->height == d->height &&
                        d->updatePending == 0 && !forced;

  if (upToDate) {
    if (head != old) {
      if (old) {
        if (d->hw.hwUpdateSurfaces) d->hw.hwUpdateSurfaces(gc, d, old);
        dropReference(d, old, nullptr, gc);
      }
      warn(gc, "da spawn: switch to latest da\n");
      if (gc->readBuffer == old) gc->readBuffer = head;
      *held = head;
      ++head->refCount;
    }
  } else if (head && head == old && old->refCount == 1) {
    // No other context holds the record: update it in place.
    if (d->hw.hwUpdateSurfaces) d->hw.hwUpdateSurfaces(gc, d, old);
    __glUpdateDrawable(gc, d, head);
    d->updatePending = 0;
  } else {
    warn(gc, "da spawn: headda is kept and spawn a new da \n");
    GLDrawableBuffers* fresh = __glNewDrawableRecord(d);
    if (!fresh) return;  // keep the record held: it is still a valid one
    __glUpdateDrawable(gc, d, fresh);
    if (old) {
      if (d->hw.hwUpdateSurfaces) d->hw.hwUpdateSurfaces(gc, d, old);
      dropReference(d, old, "da spawn: multiple resize events were handled once \n", gc);
    }
    if (gc->readBuffer == old) gc->readBuffer = fresh;
    *held = fresh;
    ++fresh->refCount;
    d->updatePending = 0;
  }

  __glDeviceCall<kDevDrawableResized>(gc);
  __glSwDeviceCall<kDevDrawableResized>(gc);
  const GLDrawableBuffers* now = *held;
  gc->state.raster.yFlipHeight = flip && now ? static_cast<float>(now->height) : 0.0f;
  __glUpdateScissorClip(gc);
}

void __glNotifyDrawableChanged(GLContext* gc) {
  __glDeviceCall<kDevDrawableHook13>(gc);
  __glSwDeviceCall<kDevDrawableHook13>(gc);
}

void __glNotifyDrawableMoved(GLContext* gc) {
  __glDeviceCall<kDevDrawableChanged>(gc);
  __glSwDeviceCall<kDevDrawableChanged>(gc);
  __glUpdateScissorClip(gc);
}

void __glNotifyDrawableSwap(GLContext* gc) {
  __glDeviceCall<kDevDrawableHook16>(gc, gc->drawDrawable);
  __glSwDeviceCall<kDevDrawableHook16>(gc, gc->drawDrawable);
}

void __glNotifyDrawableResized(GLContext* gc) {
  if ((__glDrawableFlags(gc) & kGLDrawableVertexCacheThreads) && gc->vertexCacheRecord) {
    // The vertex cache is never switched on in this driver, so this stays
    // unreachable; it keeps the single-thread cache out of shared drawables.
    warn(gc, "Disable vertex cache for multithreading safe\n");
    __glSetVertexSlots(gc->insideBlock.slots);
    gc->vertexCacheEnable = 0;
    gc->vertexCacheRecord = 0;
    __glRestorePlainDrawSlots(gc);
    __glClearDrawableFlags(gc, kGLDrawableVertexCacheThreads);
  }
  __glDeviceCall<kDevRebindFramebuffers>(gc);
  __glSwDeviceCall<kDevRebindFramebuffers>(gc);
}

void __glQueryDeviceFlags(GLContext* gc, uint64_t* flags) {
  // A device without the slot reports no capability.
  *flags = 0;
  __glDeviceCall<kDevGetDeviceFlags>(gc, flags);
}

uint32_t __glVertexCacheUsable(GLContext* gc) {
  const uint32_t drawBuffer = gc->state.colorBuffer.drawBuffers[0];
  if (drawBuffer == GL_FRONT_LEFT || drawBuffer == GL_FRONT_RIGHT) return 0;
  if (gc->drawFramebuffer && gc->drawFramebuffer->name != 0) return 0;
  if (gc->readFramebuffer && gc->readFramebuffer->name != 0) return 0;
  if (gc->list.listMode != 0 || gc->list.listExecuting) return 0;
  return gc->vertexCacheEnable;
}
