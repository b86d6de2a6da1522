// The imports record: memory, messages, use-counted mutexes, the clock and
// the window-system operations that only the DRI layer can perform.
#include "driver/imports.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "driver/dri_common.h"
#include "driver/drawable_hooks.h"
#include "driver/image.h"
#include "driver/interop.h"
#include "driver/screen_bo.h"

// Supplies the table of functions through which the GL side allocates memory, prints messages,
// counts mutex uses, reads the clock and reaches the window system. __driFillImports installs them
// and leaves driContext null. The window-system functions here find their screen through that
// pointer, so they have no screen to work with until it is set. Image lookups cache what they
// build on the loader's image, and the EGL description is derived from the cached import record.
GLImports __driImports;
pthread_mutex_t __driImportsLock = PTHREAD_MUTEX_INITIALIZER;

namespace {

// These wrappers drop a leading argument that the record's signatures carry and the C library does
// not need. Blocks come from the C heap, so memory from malloc, calloc or realloc here can be
// released through importFree.
void* importMalloc(void*, size_t size) { return malloc(size); }
void* importCalloc(void*, size_t count, size_t size) { return calloc(count, size); }
void* importRealloc(void*, void* block, size_t size) { return realloc(block, size); }
void importFree(void*, void* block) { free(block); }
int importLock(pthread_mutex_t* m) { return pthread_mutex_lock(m); }
int importUnlock(pthread_mutex_t* m) { return pthread_mutex_unlock(m); }
int importAnswerZero() { return 0; }

// `form` must hold exactly one %s. The message is expanded first and then printed as an argument,
// so percent signs in the expanded text are not interpreted again.
void printMessage(const char* form, const char* format, va_list ap) {
  char text[4096];
  vsnprintf(text, sizeof text, format, ap);  // longer messages are cut
  fprintf(stderr, form, text);
}

}  // namespace

// Arguments 0 to 3 answer 2097152 (2 to the power 21); 4 and above answer 0.
uint32_t __driImportsHostMemory(uint32_t n) { return n < 4 ? 2097152u : 0u; }

void __driImportsWarning(void*, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  printMessage("QM WARNING:%s\n", format, ap);
  va_end(ap);
}

void __driImportsFatal(void*, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  printMessage("QM ERR:%s\n", format, ap);
  va_end(ap);
  // abort does not return and runs no exit handlers, so callers get no chance to clean up after a
  // fatal message.
  abort();
}

// The first use answers pthread_mutex_init's result, 0 on success; later uses answer the new
// count, so a second use returns 2 and that is no error. The count must start at zero. It rises
// before the mutex is initialised, so simultaneous first uses need ordering by the caller.
int __driUseCountedMutexInit(UseCountedMutex* m) {
  if (m->useCount++ == 0) return pthread_mutex_init(&m->mutex, nullptr);
  return m->useCount;
}

void __driUseCountedMutexRelease(UseCountedMutex* m) {
  if (m->useCount <= 0) return;  // never destroy a mutex nobody initialised
  // The comparison sees the count before the decrement: 2 drops to 1 and keeps the mutex, 1 drops
  // to 0 and destroys it. The mutex must be unlocked by then.
  if (m->useCount-- == 1) pthread_mutex_destroy(&m->mutex);
}

// Measures processor time used by the process, not wall time. POSIX fixes CLOCKS_PER_SEC at one
// million, so a tick is a microsecond and the result is in nanoseconds: 2500 ticks give 2500000.
uint64_t __driImportsClock() {
  clock_t ticks = clock();
  if (ticks == clock_t(-1)) return 0;
  return uint64_t(ticks) * 1000u;
}

void __driImportsOsCheck(...) {
  struct utsname u;
  if (uname(&u) != 0) return;
  // The match is case-sensitive and looks at the kernel's version string, not its release or
  // system name.
  if (strstr(u.version, "kylin")) __glEnableDesktopExtension(kExtRowNvVdpauInterop);
}

// Overwrites the fields without releasing anything, so it belongs before the owner stores its
// device and DRI context; a later call would reset both to null.
void __driFillImports(GLImports* im) {
  im->malloc = importMalloc;
  im->calloc = importCalloc;
  im->realloc = importRealloc;
  im->free = importFree;
  im->hostMemory = __driImportsHostMemory;
  im->warning = __driImportsWarning;
  im->fatal = __driImportsFatal;
  im->word7 = nullptr;
  im->mutexInit = __driUseCountedMutexInit;
  im->mutexRelease = __driUseCountedMutexRelease;
  im->mutexLock = importLock;
  im->mutexUnlock = importUnlock;
  im->answerZero = importAnswerZero;
  im->word13 = im->word14 = nullptr;
  im->flushFrontBuffer = __driFlushFrontBuffer;
  im->word16 = im->word17 = nullptr;
  im->indexToColor = nullptr;
  im->clock = __driImportsClock;
  im->word20 = nullptr;
  im->refreshDrawable = __driRefreshDrawable;
  im->importImage = __driImportImage;
  im->lookupEGLImage = __driLookupEGLImage;
  im->importVdpauSurface = __driImportVideoSurface;
  im->releaseImportedBuffer = __driReleaseImportedBuffer;
  im->osCheck = __driImportsOsCheck;
  im->device = nullptr;
  im->slotWords = {-1, -1};
  im->driContext = nullptr;
}

namespace {
// Needs a non-null context, since its imports are dereferenced; null means that no DRI context is
// attached yet.
DriScreen* screenOfContext(GLContext* gc) {
  auto* dc = static_cast<DriContext*>(__glContextImports(gc)->driContext);
  return dc ? dc->screen : nullptr;
}
}  // namespace

namespace {
// The loader's image behind an EGL image handle, null for none or one
// without a buffer object.
DriImage* lookupImage(GLContext* gc, void* handle) {
  DriScreen* s = gc ? screenOfContext(gc) : nullptr;
  // The lookup extension is optional for a loader, so both the record and its function are tested
  // before the call.
  if (!s || !s->imageLookup || !s->imageLookup->lookupEGLImage) return nullptr;
  auto* image = reinterpret_cast<DriImage*>(
      s->imageLookup->lookupEGLImage(s, handle, s->loaderPrivate));
  // importRecordOf asks the buffer object for its handle, so an image without one is turned away
  // here.
  return image && image->bo ? image : nullptr;
}

// Builds the record once and keeps it on the image, so repeated imports return the same pointer.
// It is a snapshot: later changes to the image's size or pitch do not reach it. Callers must not
// free it. A failed allocation caches nothing, so the next call tries again.
ImageImportRecord* importRecordOf(DriImage* image) {
  if (image->importRecord) return image->importRecord;
  auto* r = static_cast<ImageImportRecord*>(calloc(1, sizeof(ImageImportRecord)));
  if (!r) return nullptr;
  r->glFormat = __driGlFormatFromFormat(image->pixelFormat);
  r->glType = 0x1401;  // GL_UNSIGNED_BYTE
  r->width = image->width;
  r->height = image->height;
  r->handle = __driBufferObjectHandle(image->bo);
  r->offset = image->offset;
  r->pixelFormat = image->pixelFormat;
  r->surfaceFormat = __driSurfaceFormatFromFormat(image->pixelFormat);
  r->tiled = image->tiled;
  r->pitch = image->pitch;
  r->bitsPerPixel = image->bitsPerPixel;
  image->importRecord = r;
  return r;
}
}  // namespace

ImageImportRecord* __driImportImage(GLContext* gc, void* handle) {
  DriImage* image = lookupImage(gc, handle);
  return image ? importRecordOf(image) : nullptr;
}

// The loader's images are whole 2D images: level 0 of face 0, no border,
// whatever the texture target and unit asking for them.
const GLEGLImageDescription* __driLookupEGLImage(GLContext* gc, void* handle, uint32_t,
                                                 uint32_t) {
  DriImage* image = lookupImage(gc, handle);
  if (!image) return nullptr;
  // A cached description is returned as it stands; otherwise the import record is built or reused
  // first, because most fields are copied from it.
  if (image->eglDescription) return image->eglDescription;
  const ImageImportRecord* r = importRecordOf(image);
  if (!r) return nullptr;
  auto* d = static_cast<GLEGLImageDescription*>(calloc(1, sizeof(GLEGLImageDescription)));
  if (!d) return nullptr;
  d->internalFormat = r->glFormat;
  d->type = r->glType;
  d->width = int32_t(r->width);
  d->height = int32_t(r->height);
  d->handle = r->handle;
  d->offset = r->offset;
  d->pitch = r->pitch;
  d->layout = image->layout;
  d->pixelFormat = r->pixelFormat;
  d->surfaceFormat = r->surfaceFormat;
  d->tiled = r->tiled;
  d->bitsPerPixel = r->bitsPerPixel;
  // Stored only once it is filled, so a failure above leaves no partial description on the image.
  image->eglDescription = d;
  return d;
}

// Reports no status: on an early failure the record stays as the caller left it. The caller must
// therefore set `handle` beforehand to a value that it can tell from a real one.
void __driImportVideoSurface(GLContext* gc, VideoSurfaceImport* r) {
  if (!gc || !r) return;
  void* device = nullptr;
  VdpGetProcAddressFn getProc = nullptr;
  __glGetVideoInterop(gc, &device, &getProc);
  if (!getProc) return;
  VdpPrivateDescribeFn describe = nullptr;
  // The function is fetched by number from the VDPAU device; a zero status means success, and the
  // pointer is checked as well.
  if (getProc(device, 0xFFE, reinterpret_cast<void**>(&describe)) != 0 || !describe) return;
  VideoSurfaceDesc desc;
  memset(&desc, 0, sizeof desc);
  desc.videoSurface = r->videoSurface;
  if (describe(device, 0, &desc) != 0) return;
  r->pixelFormat = desc.pixelFormat;
  r->surfaceFormat = __driSurfaceFormatFromFormat(desc.pixelFormat);
  r->layout = desc.layout;
  r->width = desc.width;
  r->height = desc.height;
  r->tiled = desc.tiled;
  r->bitsPerPixel = desc.bitsPerPixel;
  // The destination arrays set the copy sizes: plane words start at descriptor word 0 and layout
  // words at word 8, so layoutWords[2] below is descriptor word 10.
  memcpy(r->planeWords, &desc.words[0], sizeof r->planeWords);
  memcpy(r->layoutWords, &desc.words[8], sizeof r->layoutWords);
  // The description is already copied by now, so without a screen the record still has its format
  // and size, just no new handle.
  DriScreen* s = screenOfContext(gc);
  if (!s) return;
  uint32_t handle = 0;
  if (__driImportBufferFromFd(s, int(desc.dmabufFd), desc.width, desc.height,
                              uint32_t(r->layoutWords[2]), desc.bitsPerPixel, desc.pixelFormat,
                              desc.tiled, &handle))
    r->handle = handle;
}

void __driReleaseImportedBuffer(GLContext* gc, void* record) {
  if (!gc || !record) return;
  // The record is read as plain 32-bit words, so whatever type is passed must keep its buffer
  // handle in the second word, with 0 for none.
  auto* words = static_cast<uint32_t*>(record);
  if (words[1] == 0) return;
  DriScreen* s = screenOfContext(gc);
  if (s) __driReleaseBufferHandle(s, words[1]);
  // Clearing the word makes a second release of the same record do nothing.
  words[1] = 0;
}
