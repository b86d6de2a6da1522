// DRI contexts: creation of the GL context behind a loader context, binding
// to the calling thread with its drawables and its slot of the screen's
// thread table, unbinding, destruction, and the release of a thread's slot
// when the thread exits.
#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include "api/glapi.h"
#include "driver/context.h"
#include "driver/device.h"
#include "driver/dri_driver.h"
#include "driver/gl_drawable.h"
#include "driver/screen.h"
#include "platform/mutex_guard.h"

namespace {

pthread_mutex_t gThreadKeyLock = PTHREAD_MUTEX_INITIALIZER;
pthread_key_t gThreadKey;
bool gThreadKeyCreated = false;
ThreadBinding* gBindings = nullptr;  // under gThreadKeyLock
bool gFailNextThreadKey = false;

// The front-buffer flush before pixel copies does nothing for DRI contexts.
void noFrontBufferFlush(GLContext*) {}

uint32_t homeSlot(pthread_t thread) { return uint32_t(uint64_t(thread) % kScreenThreadSlots); }

void lockTable(ScreenThreadTable* table) { __driImports.mutexLock(&table->mutex.mutex); }
void unlockTable(ScreenThreadTable* table) { __driImports.mutexUnlock(&table->mutex.mutex); }

// The configuration of the default drawable: 24-bit RGB, nothing else.
DriConfig defaultDrawableConfig() {
  DriConfig c;
  memset(&c, 0, sizeof c);
  c.rgbMode = 1;
  c.redBits = c.greenBits = c.blueBits = 8;
  c.redMask = 0xff0000;
  c.greenMask = 0xff00;
  c.blueMask = 0xff;
  c.rgbBits = 24;
  return c;
}

DriDrawable* makeDefaultDrawable(DriScreen* screen) {
  auto* dd = static_cast<DriDrawable*>(calloc(1, sizeof(DriDrawable)));
  if (!dd) return nullptr;
  dd->screen = screen;
  dd->refCount = 1;
  dd->stamp = 1;
  // No loader stands behind it, so there is nothing to fetch: it counts as
  // refreshed, and the refresh that every context bound to it runs from its
  // own thread leaves it alone instead of rewriting its request masks.
  dd->lastStamp = dd->stamp;
  const DriConfig config = defaultDrawableConfig();
  if (!__driDrawableCreate(screen, dd, &config, false) || !__driGLDrawable(dd)) {
    free(dd);
    return nullptr;
  }
  // The process-name rules of loader drawables do not apply here.
  __driGLDrawable(dd)->config = config;
  dd->driverPrivate->pixelFormat = 8;
  return dd;
}

// Every surfaceless context of a screen binds the screen's default drawable,
// from whatever thread makes it current, and the loader serialises none of
// that. Its creation, its reference count and the screen's pointer to it
// change only under this lock; a context touches the drawable only while it
// holds a reference, so the last release can destroy it outside the lock.
pthread_mutex_t gDefaultDrawableLock = PTHREAD_MUTEX_INITIALIZER;

bool boundToDefault(const DriverScreen* screen, const GLContext* gc) {
  return screen->defaultDrawable && gc->drawDrawable &&
         gc->drawDrawable == __driGLDrawable(screen->defaultDrawable);
}

// The screen's default drawable with one more reference for the context:
// made by the first binding, counted once per context bound to it. Null when
// it cannot be made.
GLDrawable* takeDefaultDrawable(DriScreen* driScreen, DriverScreen* screen, GLContext* gc) {
  OsMutexGuard guard(&gDefaultDrawableLock);
  if (!screen->defaultDrawable)
    screen->defaultDrawable = makeDefaultDrawable(driScreen);
  else if (!boundToDefault(screen, gc))
    ++screen->defaultDrawable->refCount;
  return screen->defaultDrawable ? __driGLDrawable(screen->defaultDrawable) : nullptr;
}

// Drops the reference a context bound to the default drawable held; the last
// one destroys it.
void releaseDefaultDrawable(DriverScreen* screen) {
  DriDrawable* dd;
  bool last;
  {
    OsMutexGuard guard(&gDefaultDrawableLock);
    dd = screen->defaultDrawable;
    if (!dd) return;
    // Made by the driver, it has no loader private; the word is read by the
    // refresh of other contexts bound to it, so it is written only if set.
    if (dd->loaderPrivate) dd->loaderPrivate = nullptr;
    last = --dd->refCount <= 0;
    if (last) screen->defaultDrawable = nullptr;
  }
  if (!last) return;
  __driDrawableDestroy(dd);
  free(dd);
}

// Use counts of a drawable bound by contexts on several threads change under
// the drawable's own lock.
void countUse(GLDrawable* d, GLContext* gc, int32_t delta) {
  if (!d) return;
  if (d->window.lock) d->window.lock(d, gc);
  d->useCount += delta;
  if (d->window.unlock) d->window.unlock(d);
}

void countUses(GLContext* gc, int32_t delta) {
  countUse(gc->drawDrawable, gc, delta);
  if (gc->readDrawable != gc->drawDrawable) countUse(gc->readDrawable, gc, delta);
}

// Gives back what binding took for the context's drawables: their use
// counts, the binding itself and the context's reference to the default
// drawable.
void unbindContextDrawables(DriverScreen* screen, GLContext* gc) {
  countUses(gc, -1);
  bool onDefault;
  {
    OsMutexGuard guard(&gDefaultDrawableLock);
    onDefault = boundToDefault(screen, gc);
  }
  gc->exports.unbindDrawables(gc);
  if (onDefault) releaseDefaultDrawable(screen);
}

ThreadBinding* threadBinding() {
  auto* binding = static_cast<ThreadBinding*>(pthread_getspecific(gThreadKey));
  if (binding) return binding;
  binding = static_cast<ThreadBinding*>(__driImports.calloc(nullptr, 1, sizeof(ThreadBinding)));
  if (binding && pthread_setspecific(gThreadKey, binding) != 0) {
    __driImports.free(nullptr, binding);
    binding = nullptr;
  }
  if (binding) {
    OsMutexGuard guard(&gThreadKeyLock);
    binding->next = gBindings;
    gBindings = binding;
  }
  return binding;
}

}  // namespace

uint32_t __driApiKind(uint32_t apiNumber) {
  switch (apiNumber) {
    case kDriApiES1:
      return kGLApiES1;
    case kDriApiES2:
    case kDriApiES3:
      return kGLApiES2;
    default:
      return kGLApiDesktop;
  }
}

uint32_t __driApiBlockOffset(uint32_t apiNumber) {
  switch (apiNumber) {
    case kDriApiCompat:
    case kDriApiCore:
      return GL_BLOCK_OFFSET(outsideBlock);
    case kDriApiES1:
      return GL_BLOCK_OFFSET(es1Block);
    case kDriApiES2:
    case kDriApiES3:
      return GL_BLOCK_OFFSET(es2Block);
    default:
      return 0;
  }
}

void __driFailThreadKeyForTest() {
  OsMutexGuard guard(&gThreadKeyLock);
  gFailNextThreadKey = true;
}

bool __driCreateThreadKey() {
  OsMutexGuard guard(&gThreadKeyLock);
  if (gFailNextThreadKey) {
    gFailNextThreadKey = false;  // the test seam stands for a failed creation
    return false;
  }
  if (!gThreadKeyCreated)
    gThreadKeyCreated = pthread_key_create(&gThreadKey, __driThreadExit) == 0;
  return gThreadKeyCreated;
}

void __driDeleteThreadKey() {
  OsMutexGuard guard(&gThreadKeyLock);
  if (gThreadKeyCreated) {
    pthread_key_delete(gThreadKey);
    gThreadKeyCreated = false;
  }
  for (ThreadBinding* b = gBindings; b;) {
    ThreadBinding* next = b->next;
    __driImports.free(nullptr, b);
    b = next;
  }
  gBindings = nullptr;
}

namespace {
__attribute__((destructor)) void deleteThreadKeyAtUnload() { __driDeleteThreadKey(); }
}  // namespace

void __driSlotRelease(void* block) {
  if (block) __driImports.free(nullptr, block);
}

int32_t __driThreadSlotLookup(ScreenThreadTable* table, pthread_t thread) {
  lockTable(table);
  const uint32_t home = homeSlot(thread);
  int32_t found = -1;
  ThreadSlot* slots = table->slots;
  // The thread's own slot wins, wherever it is: a thread that took a later
  // slot while its home slot was held keeps that one when the home slot is
  // given back, or it would hold two and move its contexts between them.
  for (uint32_t i = 0; found < 0 && i < kScreenThreadSlots; ++i) {
    const uint32_t s = (home + i) % kScreenThreadSlots;
    if (slots[s].index != -1 && pthread_equal(slots[s].thread, thread)) found = int32_t(s);
  }
  for (uint32_t i = 0; found < 0 && i < kScreenThreadSlots; ++i) {
    const uint32_t s = (home + i) % kScreenThreadSlots;
    if (slots[s].index == -1) {
      slots[s].index = int32_t(s);
      slots[s].thread = thread;
      found = int32_t(s);
    }
  }
  // With every slot held by other threads there is none for this one.
  unlockTable(table);
  return found;
}

bool __driContextCreate(int api, const DriConfig* config, DriContext* context, unsigned major,
                        unsigned minor, uint32_t flags, bool, unsigned* error,
                        DriverContext* shared) {
  // Desktop GL goes up to 3.2: a later version is not one this driver makes.
  const bool desktop = api == int(kDriApiCompat) || api == int(kDriApiCore);
  if (major > 3 || (desktop && major == 3 && minor > 2)) {
    if (error) *error = __DRI_CTX_ERROR_BAD_VERSION;
    return false;
  }
  if (api < 0 || uint32_t(api) > kDriApiES3) {
    if (error) *error = __DRI_CTX_ERROR_BAD_API;
    return false;
  }
  DriverScreen* screen = __driScreenPrivate(context->screen);
  const uint32_t apiNumber = uint32_t(api);
  auto* dc = static_cast<DriverContext*>(calloc(1, sizeof(DriverContext)));
  if (!dc) {
    if (error) *error = __DRI_CTX_ERROR_NO_MEMORY;
    return false;
  }
  context->driverPrivate = dc;

  // The per-creation words and the copy the context keeps are taken together,
  // so two creations on different threads never mix their words.
  GLImports imports;
  {
    OsMutexGuard guard(&__driImportsLock);
    __driImports.driContext = context;
    __driImports.slotWords = {0, 0};
    __driImports.device = screen ? screen->threads.device : nullptr;
    __driImports.apiKind = __driApiKind(apiNumber);
    imports = __driImports;
  }

  GLContext* gc = __glCreateContext(&imports, config);
  if (!gc) {
    free(dc);
    context->driverPrivate = nullptr;
    if (error) *error = __DRI_CTX_ERROR_NO_MEMORY;
    return false;
  }
  __glDeviceStore<kDevFlushFrontBuffer>(gc->deviceTable, &noFrontBufferFlush);
  gc->apiKind = __driApiKind(apiNumber);
  gc->requestedMajor = major;
  gc->requestedMinor = minor;

  dc->apiNumber = apiNumber;
  dc->version.major = major;
  dc->version.minor = minor;
  dc->version.flags = flags;
  dc->version.shared = shared != nullptr;
  if (apiNumber == kDriApiCore && major == 3 && minor > 1) {
    dc->version.core = 1;
    dc->version.profile = kContextProfileCore;
  } else {
    dc->version.core = 0;
    dc->version.profile = kContextProfileCompat;
  }
  if (apiNumber == kDriApiCore) gc->exports.setContextVersion(gc, &dc->version);

  gc->createdByDri = 1;
  dc->glContext = gc;
  if (shared && shared->glContext && !__glShareContext(gc, shared->glContext)) {
    // No share group could be made: a context that shares nothing where
    // sharing was asked for would be a different context.
    gc->exports.destroyContext(gc);
    free(dc);
    context->driverPrivate = nullptr;
    if (error) *error = __DRI_CTX_ERROR_NO_MEMORY;
    return false;
  }
  return true;
}

void __driContextDestroy(DriContext* context) {
  DriverContext* dc = context ? context->driverPrivate : nullptr;
  if (!dc) return;
  if (dc->glContext) dc->glContext->exports.destroyContext(dc->glContext);
  free(dc);
  context->driverPrivate = nullptr;
}

bool __driContextBind(DriContext* context, DriDrawable* draw, DriDrawable* read) {
  DriverScreen* screen = __driScreenPrivate(context->screen);
  DriverContext* dc = context->driverPrivate;
  GLContext* gc = dc ? dc->glContext : nullptr;
  const uint32_t blockOffset = dc ? __driApiBlockOffset(dc->apiNumber) : 0;
  if (!screen || !gc || blockOffset == 0) return false;
  ScreenThreadTable* table = &screen->threads;

  // A binding the driver cannot record for the thread fails before anything
  // is bound.
  if (!__driCreateThreadKey()) return false;
  ThreadBinding* binding = threadBinding();
  if (!binding) return false;
  const pthread_t self = pthread_self();
  const int32_t slot = __driThreadSlotLookup(table, self);
  if (slot < 0) return false;

  if (draw && !read) read = draw;
  if (read && !draw) draw = read;
  GLDrawable* glDraw;
  GLDrawable* glRead;
  if (draw) {
    context->drawStamp = draw->stamp - 1;
    context->readStamp = read->stamp - 1;
    __driUpdateDrawableBuffers(draw);
    if (read != draw) __driUpdateReadDrawableBuffers(read, context);
    glDraw = __driGLDrawable(draw);
    glRead = __driGLDrawable(read);
    if (!glDraw || !glRead) return false;
    __glChooseWindowReadBuffer(gc);
  } else {
    // A context bound to it already keeps the one reference it holds.
    glDraw = glRead = takeDefaultDrawable(context->screen, screen, gc);
    if (!glDraw) return false;
  }

  gc->currentByDri = 1;
  gc->exports.bindDrawables(gc, glDraw, glRead);
  countUses(gc, +1);

  if (!gc->exports.makeCurrent(gc, slot, &table->slots[slot].perThread)) {
    // Nothing of the failed binding stays behind: the drawables are unbound
    // and the default drawable's reference is given back.
    gc->currentByDri = 0;
    unbindContextDrawables(screen, gc);
    return false;
  }
  _glapi_set_context(gc);
  // A desktop context made current inside glBegin/glEnd or while a list is
  // compiled keeps the block make-current chose for that state.
  const bool keepBlock = blockOffset == GL_BLOCK_OFFSET(outsideBlock) &&
                         (gc->beginEndState == kGLInsideBeginEnd || gc->list.listMode != 0);
  if (!keepBlock) gc->dispatchOffset = blockOffset;
  _glapi_set_dispatch(screen->glapiDispatch);

  binding->table = table;
  binding->slot = uint32_t(slot);
  binding->thread = table->slots[slot].thread;
  return true;
}

bool __driContextUnbind(DriContext* context) {
  DriverScreen* screen = __driScreenPrivate(context->screen);
  DriverContext* dc = context->driverPrivate;
  GLContext* gc = dc ? dc->glContext : nullptr;
  if (!screen || !gc) return false;
  ScreenThreadTable* table = &screen->threads;

  const int32_t slot = __driThreadSlotLookup(table, pthread_self());
  void* noRecord = nullptr;
  void** perThread = slot >= 0 ? &table->slots[slot].perThread : &noRecord;
  gc->currentByDri = 0;
  bool result = false;
  if (gc->exports.loseCurrent(gc, perThread)) {
    _glapi_set_context(nullptr);
    _glapi_set_dispatch(nullptr);
    result = true;
  }

  unbindContextDrawables(screen, gc);
  return result;
}

void __driThreadExit(void* value) {
  auto* binding = static_cast<ThreadBinding*>(value);
  if (!binding) return;
  // A binding the unload already freed is not listed and not touched.
  bool listed = false;
  {
    OsMutexGuard guard(&gThreadKeyLock);
    for (ThreadBinding** link = &gBindings; *link; link = &(*link)->next) {
      if (*link == binding) {
        *link = binding->next;
        listed = true;
        break;
      }
    }
  }
  if (!listed) return;
  ScreenThreadTable* table = binding->table;
  if (table && binding->slot < kScreenThreadSlots && __driLockLiveThreadTable(table)) {
    const uint32_t slot = binding->slot;
    __glRegisterCallback(int32_t(slot), __driSlotRelease);
    DeviceRecord* device = table->device;
    if (device && device->hooks.releaseScreenSlot)
      device->hooks.releaseScreenSlot(device, slot, __driSlotRelease);
    lockTable(table);
    table->slots[slot].index = -1;
    table->slots[slot].thread = 0;
    __driSlotRelease(table->slots[slot].perThread);
    table->slots[slot].perThread = nullptr;
    unlockTable(table);
    __driUnlockLiveThreadTables();
  }
  __driImports.free(nullptr, binding);
}
