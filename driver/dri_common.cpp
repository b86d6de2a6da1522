// The DRI common layer: keeps the loader's handles and forwards each request
// to the screen's driver operation record.
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <cstddef>

#include <xf86drm.h>

#include "driver/dri_common.h"
#include "platform/mutex_guard.h"

// Sits between the loader and the driver: handles for screens, contexts and drawables are
// allocated here, and the driver attaches its own data to them through the operation record chosen
// when the screen is made. Creation fills a zeroed handle, calls the driver and frees the handle
// if the driver refuses; destruction calls the driver before the handle is freed. Drawables carry
// an atomic reference count and sit on a per-screen list under one global lock, which lets a dying
// context be cleared from them. Configurations live in null-terminated arrays that are built,
// joined, queried and freed here.
const __DRIextension* __driEmptyExtensions[] = {nullptr};

namespace {

// The memory comes from calloc and must be released with free. Callers rely on the zeros for unset
// fields, null links and array terminators.
template <typename T>
T* allocZeroed(size_t count = 1) {
  return static_cast<T*>(calloc(count, sizeof(T)));
}

// Answers null for a null screen as well, so one test in the caller covers both a missing screen
// and a missing driver.
const DriDriverVtable* driverOf(const DriScreen* screen) {
  return screen ? screen->driver : nullptr;
}

// Stores a loader extension in the screen field that carries its name.
void storeLoaderExtension(DriScreen* s, const __DRIextension* ext) {
  // Only the pointer is kept, so the extension must outlive the screen. An unknown name is
  // ignored, and a repeated name replaces the earlier entry.
  const char* name = ext->name;
  if (!name) return;
  if (!strcmp(name, __DRI_SWRAST_LOADER))
    s->swrastLoader = reinterpret_cast<const __DRIswrastLoaderExtension*>(ext);
  else if (!strcmp(name, __DRI_DRI2_LOADER))
    s->dri2Loader = reinterpret_cast<const __DRIdri2LoaderExtension*>(ext);
  else if (!strcmp(name, __DRI_IMAGE_LOOKUP))
    s->imageLookup = reinterpret_cast<const __DRIimageLookupExtension*>(ext);
  else if (!strcmp(name, __DRI_USE_INVALIDATE))
    s->useInvalidate = reinterpret_cast<const __DRIuseInvalidateExtension*>(ext);
  else if (!strcmp(name, __DRI_BACKGROUND_CALLABLE))
    s->backgroundCallable = reinterpret_cast<const __DRIbackgroundCallableExtension*>(ext);
  else if (!strcmp(name, __DRI_IMAGE_LOADER))
    s->imageLoader = reinterpret_cast<const __DRIimageLoaderExtension*>(ext);
}

// Attribute rows: DRI attribute number and the byte offset of its field.
enum : int { kSpecial = -1 };
// An offset of kSpecial means that attribValue works out the answer from attrib instead of reading
// a field.
struct AttribRow {
  unsigned attrib;
  int offset;
};
// Byte offsets let attribValue read nearly every row with the same code.
#define QM_FIELD(f) static_cast<int>(offsetof(DriConfig, f))
// Row order is visible to callers: __driCoreIndexConfigAttrib uses the position as its index, and
// __driCoreGetConfigAttrib stops at the first matching number. __DRI_ATTRIB_SWAP_METHOD is listed
// twice, so a lookup by number reads swapMethod, while a walk by index also meets the special row
// at the end. If rows are removed, kDriConfigAttribRows must shrink with them, or zero-filled rows
// remain that answer for attribute 0.
constexpr AttribRow kAttribMap[kDriConfigAttribRows] = {
    {__DRI_ATTRIB_BUFFER_SIZE, QM_FIELD(rgbBits)},
    {__DRI_ATTRIB_LEVEL, QM_FIELD(level)},
    {__DRI_ATTRIB_RED_SIZE, QM_FIELD(redBits)},
    {__DRI_ATTRIB_GREEN_SIZE, QM_FIELD(greenBits)},
    {__DRI_ATTRIB_BLUE_SIZE, QM_FIELD(blueBits)},
    {__DRI_ATTRIB_ALPHA_SIZE, QM_FIELD(alphaBits)},
    {__DRI_ATTRIB_DEPTH_SIZE, QM_FIELD(depthBits)},
    {__DRI_ATTRIB_STENCIL_SIZE, QM_FIELD(stencilBits)},
    {__DRI_ATTRIB_ACCUM_RED_SIZE, QM_FIELD(accumRedBits)},
    {__DRI_ATTRIB_ACCUM_GREEN_SIZE, QM_FIELD(accumGreenBits)},
    {__DRI_ATTRIB_ACCUM_BLUE_SIZE, QM_FIELD(accumBlueBits)},
    {__DRI_ATTRIB_ACCUM_ALPHA_SIZE, QM_FIELD(accumAlphaBits)},
    {__DRI_ATTRIB_SAMPLE_BUFFERS, QM_FIELD(sampleBuffers)},
    {__DRI_ATTRIB_SAMPLES, QM_FIELD(samples)},
    {__DRI_ATTRIB_DOUBLE_BUFFER, QM_FIELD(doubleBufferMode)},
    {__DRI_ATTRIB_STEREO, QM_FIELD(stereoMode)},
    {__DRI_ATTRIB_AUX_BUFFERS, QM_FIELD(numAuxBuffers)},
    {__DRI_ATTRIB_TRANSPARENT_TYPE, QM_FIELD(transparentPixel)},
    // The index value row answers the transparent type, as it always has.
    {__DRI_ATTRIB_TRANSPARENT_INDEX_VALUE, QM_FIELD(transparentPixel)},
    {__DRI_ATTRIB_TRANSPARENT_RED_VALUE, QM_FIELD(transparentRed)},
    {__DRI_ATTRIB_TRANSPARENT_GREEN_VALUE, QM_FIELD(transparentGreen)},
    {__DRI_ATTRIB_TRANSPARENT_BLUE_VALUE, QM_FIELD(transparentBlue)},
    {__DRI_ATTRIB_TRANSPARENT_ALPHA_VALUE, QM_FIELD(transparentAlpha)},
    {__DRI_ATTRIB_RED_MASK, QM_FIELD(redMask)},
    {__DRI_ATTRIB_GREEN_MASK, QM_FIELD(greenMask)},
    {__DRI_ATTRIB_BLUE_MASK, QM_FIELD(blueMask)},
    {__DRI_ATTRIB_ALPHA_MASK, QM_FIELD(alphaMask)},
    {__DRI_ATTRIB_MAX_PBUFFER_WIDTH, QM_FIELD(maxPbufferWidth)},
    {__DRI_ATTRIB_MAX_PBUFFER_HEIGHT, QM_FIELD(maxPbufferHeight)},
    {__DRI_ATTRIB_MAX_PBUFFER_PIXELS, QM_FIELD(maxPbufferPixels)},
    {__DRI_ATTRIB_OPTIMAL_PBUFFER_WIDTH, QM_FIELD(optimalPbufferWidth)},
    {__DRI_ATTRIB_OPTIMAL_PBUFFER_HEIGHT, QM_FIELD(optimalPbufferHeight)},
    {__DRI_ATTRIB_SWAP_METHOD, QM_FIELD(swapMethod)},
    {__DRI_ATTRIB_BIND_TO_TEXTURE_RGB, QM_FIELD(bindToTextureRgb)},
    {__DRI_ATTRIB_BIND_TO_TEXTURE_RGBA, QM_FIELD(bindToTextureRgba)},
    {__DRI_ATTRIB_BIND_TO_MIPMAP_TEXTURE, QM_FIELD(bindToMipmapTexture)},
    {__DRI_ATTRIB_BIND_TO_TEXTURE_TARGETS, QM_FIELD(bindToTextureTargets)},
    {__DRI_ATTRIB_YINVERTED, QM_FIELD(yInverted)},
    {__DRI_ATTRIB_FRAMEBUFFER_SRGB_CAPABLE, QM_FIELD(sRGBCapable)},
    {__DRI_ATTRIB_RENDER_TYPE, kSpecial},
    {__DRI_ATTRIB_CONFIG_CAVEAT, kSpecial},
    {__DRI_ATTRIB_SWAP_METHOD, kSpecial},
};
#undef QM_FIELD

// The value of one row; false when the row writes no value.
int attribValue(const DriConfig* config, const AttribRow& row, unsigned* value) {
  if (row.offset == kSpecial) {
    switch (row.attrib) {
      case __DRI_ATTRIB_RENDER_TYPE:
        *value = __DRI_ATTRIB_RGBA_BIT;
        return 1;
      case __DRI_ATTRIB_CONFIG_CAVEAT:
        // __driCreateConfigs rates records with an accumulation buffer 0x8001, reported here as
        // slow, and the others 0x8000, which falls through to 0.
        if (config->visualRating == 0x800D)
          *value = __DRI_ATTRIB_NON_CONFORMANT_CONFIG;
        else if (config->visualRating == 0x8001)
          *value = __DRI_ATTRIB_SLOW_BIT;
        else
          *value = 0;
        return 1;
      default:  // swap method: answered true, no value written
        return 1;
    }
  }
  const auto* base = reinterpret_cast<const unsigned char*>(config);
  // Read as a single byte, because the four-byte copy below would also take in the three bytes
  // that follow it.
  if (row.offset == static_cast<int>(offsetof(DriConfig, sRGBCapable))) {
    *value = base[row.offset];
    return 1;
  }
  // Copying the bytes avoids reading the field through a pointer of another type. Negative values
  // arrive as their bit pattern: a transparentRed of -1 is reported as 0xffffffff.
  uint32_t word;
  memcpy(&word, base + row.offset, sizeof word);
  *value = word;
  return 1;
}

// Stops at the first null entry, so the array must be terminated. A partly filled array from
// allocZeroed qualifies, since its unused entries are null.
void freeConfigArray(DriConfig** configs) {
  if (!configs) return;
  for (DriConfig** c = configs; *c; ++c) free(*c);
  free(configs);
}

// Guards the screens' drawable lists: drawables and contexts come and go on
// any thread.
pthread_mutex_t gDrawableListLock = PTHREAD_MUTEX_INITIALIZER;

// The drawable's screen must already be set; the new entry becomes the head of that screen's list.
void linkDrawable(DriDrawable* d) {
  OsMutexGuard guard(&gDrawableListLock);
  d->nextOnScreen = d->screen->drawables;
  d->screen->drawables = d;
}

// The walk holds the address of the link and not the node, so removing the head needs no special
// case. A drawable that is not listed changes nothing.
void unlinkDrawable(DriDrawable* d) {
  OsMutexGuard guard(&gDrawableListLock);
  for (DriDrawable** p = &d->screen->drawables; *p; p = &(*p)->nextOnScreen)
    if (*p == d) {
      *p = d->nextOnScreen;
      break;
    }
}

// A destroyed context is forgotten by every drawable that last had it.
void forgetContext(DriContext* ctx) {
  if (!ctx->screen) return;
  // The caller frees ctx right after this, so a match left in place would dangle.
  OsMutexGuard guard(&gDrawableListLock);
  for (DriDrawable* d = ctx->screen->drawables; d; d = d->nextOnScreen)
    if (d->lastContext == ctx) d->lastContext = nullptr;
}

// Binding notes the drawable's last context under the same lock that a
// context's destruction on another thread walks the drawables with.
void noteLastContext(DriDrawable* d, DriContext* ctx) {
  OsMutexGuard guard(&gDrawableListLock);
  d->lastContext = ctx;
}

// A null array counts as 0, which lets __driConcatConfigs treat null and empty inputs alike.
unsigned countConfigs(DriConfig** configs) {
  unsigned n = 0;
  if (configs)
    while (configs[n]) ++n;
  return n;
}

}  // namespace

// ---- screens ---------------------------------------------------------------

DriScreen* __driCommonCreateScreen(int screenNumber, int fd,
                                   const __DRIextension** loaderExtensions,
                                   const __DRIextension** driverExtensions,
                                   const DriConfig*** configs, void* loaderPrivate) {
  DriScreen* s = allocZeroed<DriScreen>();
  if (!s) return nullptr;

  // The global record is the default. A vtable extension in driverExtensions overrides it, the
  // last one winning, and an extension whose vtable is null leaves the choice as it was.
  s->driver = __driGlobalDriverVtable;
  if (driverExtensions) {
    for (const __DRIextension** e = driverExtensions; *e; ++e) {
      if ((*e)->name && !strcmp((*e)->name, __DRI_DRIVER_VTABLE)) {
        auto* vt = reinterpret_cast<const __DRIDriverVtableExtension*>(*e);
        if (vt->vtable) s->driver = &vt->vtable->ops;
      }
    }
  }
  if (loaderExtensions)
    for (const __DRIextension** e = loaderExtensions; *e; ++e) storeLoaderExtension(s, *e);

  // With an fd of -1, or when the version query fails, creation goes on and the three DRM version
  // fields stay 0.
  if (fd != -1) {
    if (drmVersionPtr v = drmGetVersion(fd)) {
      s->drmMajor = v->version_major;
      s->drmMinor = v->version_minor;
      s->drmPatch = v->version_patchlevel;
      drmFreeVersion(v);
    }
  }

  // These fields are set before screenInit runs, so the driver can read them and can replace the
  // empty extension list.
  s->loaderPrivate = loaderPrivate;
  s->fd = fd;
  s->screenNumber = screenNumber;
  s->extensions = __driEmptyExtensions;

  const DriConfig** result = nullptr;
  if (s->driver && s->driver->screenInit) result = s->driver->screenInit(s);
  // Written on failure too, so the caller finds null there and not an old value.
  if (configs) *configs = result;
  if (!result) {
    // screenDestroy does not run on this path, so a screenInit that answers null has to release
    // whatever it attached to the screen.
    free(s);
    return nullptr;
  }

  // The mask has to wait for screenInit, because nothing here sets the version limits and they
  // start at 0. A maxGLES2Version of 20 gives GLES2 alone, while 30 or more adds GLES3.
  s->apiMask = kDriApiMaskGL;
  if (s->maxGLCoreVersion > 0) s->apiMask |= kDriApiMaskGLCore;
  if (s->maxGLES1Version > 0) s->apiMask |= kDriApiMaskGLES1;
  if (s->maxGLES2Version > 0) {
    s->apiMask |= kDriApiMaskGLES2;
    if (s->maxGLES2Version >= 30) s->apiMask |= kDriApiMaskGLES3;
  }
  return s;
}

// Passes no driver extensions, so the screen takes its operations from __driGlobalDriverVtable.
DriScreen* __driDri2CreateScreen(int screen, int fd, const __DRIextension** loaderExtensions,
                                 const DriConfig*** configs, void* loaderPrivate) {
  return __driCommonCreateScreen(screen, fd, loaderExtensions, nullptr, configs, loaderPrivate);
}

// Contexts and drawables reach the driver through their screen pointer when they are destroyed, so
// they must be gone before the screen is.
void __driCoreDestroyScreen(DriScreen* screen) {
  if (!screen) return;
  if (screen->driver && screen->driver->screenDestroy) screen->driver->screenDestroy(screen);
  free(screen);
}

// A null screen gets the empty, terminated list, which a caller can walk like any other.
const __DRIextension** __driCoreGetExtensions(DriScreen* screen) {
  return screen ? screen->extensions : __driEmptyExtensions;
}

unsigned __driCommonGetApiMask(DriScreen* screen) { return screen ? screen->apiMask : 0; }

// Null stands for a missing screen, a driver without this slot, or whatever failure the driver
// itself reports that way.
DriBuffer* __driDri2AllocateBuffer(DriScreen* screen, unsigned attachment, unsigned format,
                                   int width, int height) {
  const DriDriverVtable* d = driverOf(screen);
  if (!d || !d->bufferAllocate) return nullptr;
  return d->bufferAllocate(screen, attachment, format, width, height);
}

void __driDri2ReleaseBuffer(DriScreen* screen, DriBuffer* buffer) {
  const DriDriverVtable* d = driverOf(screen);
  if (d && d->bufferRelease) d->bufferRelease(screen, buffer);
}

// ---- contexts --------------------------------------------------------------

DriContext* __driCommonCreateContextAttribs(DriScreen* screen, int api, const DriConfig* config,
                                            DriContext* shared, unsigned numAttribs,
                                            const uint32_t* attribs, unsigned* error,
                                            void* loaderPrivate) {
  unsigned localError = 0;
  if (!error) error = &localError;
  DriverContext* share = shared ? shared->driverPrivate : nullptr;

  // Version 1.0 with no flags applies unless the attributes say otherwise.
  unsigned major = 1, minor = 0;
  uint32_t flags = 0;
  bool notifyReset = false;
  if (numAttribs && !attribs) {
    *error = __DRI_CTX_ERROR_UNKNOWN_ATTRIBUTE;
    return nullptr;
  }
  // numAttribs counts name and value pairs, so 2 reads attribs[0] to attribs[3]. A repeated name
  // keeps its last value, and one unknown name refuses the whole request before anything is
  // allocated.
  for (unsigned i = 0; i < numAttribs; ++i) {
    uint32_t name = attribs[2 * i], value = attribs[2 * i + 1];
    switch (name) {
      case __DRI_CTX_ATTRIB_MAJOR_VERSION: major = value; break;
      case __DRI_CTX_ATTRIB_MINOR_VERSION: minor = value; break;
      case __DRI_CTX_ATTRIB_FLAGS: flags = value; break;
      case __DRI_CTX_ATTRIB_RESET_STRATEGY: notifyReset = value != 0; break;
      default:
        *error = __DRI_CTX_ERROR_UNKNOWN_ATTRIBUTE;
        return nullptr;
    }
  }

  const DriDriverVtable* d = driverOf(screen);
  if (!d) return nullptr;

  DriContext* ctx = allocZeroed<DriContext>();
  if (!ctx) {
    *error = __DRI_CTX_ERROR_NO_MEMORY;
    return nullptr;
  }
  // The driver's contextCreate finds its screen through the handle, so this must be set before the
  // call.
  ctx->screen = screen;
  ctx->loaderPrivate = loaderPrivate;

  if (d->contextCreate &&
      d->contextCreate(api, config, ctx, major, minor, flags, notifyReset, error, share)) {
    *error = __DRI_CTX_ERROR_SUCCESS;
    return ctx;
  }
  // Only the handle is freed here: __driContextCreate releases its own part when it fails, and the
  // error code it wrote is left for the caller.
  free(ctx);
  return nullptr;
}

// With no attributes the request is for version 1.0 without flags. The error code is dropped, so
// the caller learns of a failure only from the null result.
DriContext* __driCommonCreateContextForApi(DriScreen* screen, int api, const DriConfig* config,
                                           DriContext* shared, void* loaderPrivate) {
  unsigned error;
  return __driCommonCreateContextAttribs(screen, api, config, shared, 0, nullptr, &error,
                                         loaderPrivate);
}

DriContext* __driCommonCreateContext(DriScreen* screen, const DriConfig* config,
                                     DriContext* shared, void* loaderPrivate) {
  return __driCommonCreateContextForApi(screen, __DRI_API_OPENGL, config, shared, loaderPrivate);
}

// Copies nothing and answers 0 for every request.
int __driCoreCopyContext(DriContext*, DriContext*, unsigned long) { return 0; }

// The driver's part goes first, while the handle is still whole. References taken by
// __driCoreBindContext are not given back here, so a bound context should be unbound before it is
// destroyed.
void __driCoreDestroyContext(DriContext* context) {
  if (!context) return;
  const DriDriverVtable* d = driverOf(context->screen);
  if (d && d->contextDestroy) d->contextDestroy(context);
  forgetContext(context);
  free(context);
}

// ---- drawables -------------------------------------------------------------

DriDrawable* __driCommonCreateDrawable(DriScreen* screen, const DriConfig* config,
                                       void* loaderPrivate) {
  const DriDriverVtable* d = driverOf(screen);
  if (!d) return nullptr;
  DriDrawable* dw = allocZeroed<DriDrawable>();
  if (!dw) return nullptr;
  dw->loaderPrivate = loaderPrivate;
  dw->screen = screen;
  // This first reference belongs to the creator and is given back through
  // __driCoreDestroyDrawable.
  dw->refCount = 1;
  // The drawable is not on the screen's list yet, so freeing the handle is enough when the driver
  // refuses or has no such slot.
  if (!d->drawableCreate || !d->drawableCreate(screen, dw, config, false)) {
    free(dw);
    return nullptr;
  }
  // A stamp ahead of lastStamp marks the drawable as not yet refreshed: with lastStamp still 0 the
  // stamp becomes 1. makeDefaultDrawable sets the two equal for the opposite effect.
  dw->stamp = dw->lastStamp + 1;
  // Linked only once the driver has finished with it, so a thread walking the list does not meet a
  // half-made drawable.
  linkDrawable(dw);
  return dw;
}

void __driReferenceDrawable(DriDrawable* drawable) {
  // Drawables can be bound by contexts on several threads (a shared read
  // drawable), so the count changes atomically.
  if (drawable) __atomic_add_fetch(&drawable->refCount, 1, __ATOMIC_RELAXED);
}

void __driUnreferenceDrawable(DriDrawable* drawable) {
  if (!drawable) return;
  // The result is the count after the decrement: from 2, the first call leaves 1 and returns, and
  // the second reaches 0 and destroys. Acquire and release ordering lets the destroying thread see
  // what other threads wrote before they dropped their references.
  if (__atomic_sub_fetch(&drawable->refCount, 1, __ATOMIC_ACQ_REL) > 0) return;
  // Leaving the list comes first, so that forgetContext on another thread cannot reach the
  // drawable while it is being taken apart.
  if (drawable->screen) unlinkDrawable(drawable);
  const DriDriverVtable* d = driverOf(drawable->screen);
  if (d && d->drawableDestroy) d->drawableDestroy(drawable);
  free(drawable);
}

// Gives up one reference only, so a drawable that a context still has bound lives on until the
// unbind.
void __driCoreDestroyDrawable(DriDrawable* drawable) { __driUnreferenceDrawable(drawable); }

void __driCoreSwapBuffers(DriDrawable* drawable) {
  // The driver leaves this slot empty; a call through it does nothing.
  if (!drawable) return;
  const DriDriverVtable* d = driverOf(drawable->screen);
  if (d && d->swapBuffers) d->swapBuffers(drawable);
}

// ---- binding ---------------------------------------------------------------

int __driCoreBindContext(DriContext* ctx, DriDrawable* draw, DriDrawable* read) {
  if (!ctx) return 0;
  // Kept so that __driCoreUnbindContext knows which references to give back.
  ctx->drawDrawable = draw;
  ctx->readDrawable = read;
  if (draw) {
    __driReferenceDrawable(draw);
    noteLastContext(draw, ctx);
  }
  // A drawable used for both drawing and reading takes one reference, not two; unbinding makes the
  // same test, and the two must stay in step.
  if (read && read != draw) __driReferenceDrawable(read);
  const DriDriverVtable* d = driverOf(ctx->screen);
  if (!d || !d->contextBind) return 0;
  return d->contextBind(ctx, draw, read) ? 1 : 0;
}

int __driCoreUnbindContext(DriContext* ctx) {
  if (!ctx) return 0;
  const DriDriverVtable* d = driverOf(ctx->screen);
  // The driver goes first, while the references still keep both drawables alive, because it lowers
  // their use counts during its own unbind. Its result does not affect the answer given here.
  if (d && d->contextUnbind) d->contextUnbind(ctx);

  DriDrawable* draw = ctx->drawDrawable;
  DriDrawable* read = ctx->readDrawable;
  // A context bound without drawables took no references in this layer, so there is nothing to
  // give back.
  if (!draw && !read) return 1;
  if (draw) {
    if (__atomic_load_n(&draw->refCount, __ATOMIC_RELAXED) == 0) return 0;
    __driUnreferenceDrawable(draw);
  }
  if (read && read != draw) {
    if (__atomic_load_n(&read->refCount, __ATOMIC_RELAXED) == 0) return 0;
    __driUnreferenceDrawable(read);
  }
  // Cleared so that a second unbind does not drop the same references again.
  ctx->drawDrawable = nullptr;
  ctx->readDrawable = nullptr;
  return 1;
}

// ---- configurations --------------------------------------------------------

int __driCoreGetConfigAttrib(const DriConfig* config, unsigned attrib, unsigned* value) {
  // A null argument or an unlisted attribute answers 0 and leaves *value untouched.
  if (!config || !value) return 0;
  for (const AttribRow& row : kAttribMap)
    if (row.attrib == attrib) return attribValue(config, row, value);
  return 0;
}

int __driCoreIndexConfigAttrib(const DriConfig* config, int index, unsigned* attrib,
                               unsigned* value) {
  // Valid indexes run from 0 to kDriConfigAttribRows - 1, so a caller counting upwards can stop at
  // the first index past the end, which answers 0.
  if (!config || !attrib || !value || index < 0 || index >= kDriConfigAttribRows) return 0;
  *attrib = kAttribMap[index].attrib;
  return attribValue(config, kAttribMap[index], value);
}

// Makes one record for each combination of depth/stencil pair, buffer mode, sample count and
// accumulation variant. With 3 pairs, 2 modes, 2 sample counts and accumulation enabled that is 3
// * 2 * 2 * 2 = 24 records, the accumulation variant changing fastest. depthBits and stencilBits
// are read in parallel, so both need numDepthStencil entries. The caller owns the result and
// releases it with __driFreeConfigs.
DriConfig** __driCreateConfigs(uint32_t format, const uint8_t* depthBits,
                               const uint8_t* stencilBits, unsigned numDepthStencil,
                               const uint32_t* dbModes, unsigned numDbModes,
                               const uint8_t* msaaSamples, unsigned numMsaa, bool enableAccum) {
  // Bits and masks are in the order red, green, blue, alpha. Codes 2, 7 and 8 are the ones that
  // pixelFormatOf gives for the same channel sizes.
  struct Layout {
    uint32_t code;
    int bits[4];
    uint32_t masks[4];
  };
  static constexpr Layout kLayouts[] = {
      {2, {5, 6, 5, 0}, {0xf800, 0x7e0, 0x1f, 0}},
      {7, {8, 8, 8, 8}, {0xff0000, 0xff00, 0xff, 0xff000000}},
      {8, {8, 8, 8, 0}, {0xff0000, 0xff00, 0xff, 0}},
      {24, {10, 10, 10, 2}, {0x3ff00000, 0xffc00, 0x3ff, 0xc0000000}},
  };
  const Layout* layout = nullptr;
  for (const Layout& l : kLayouts)
    if (l.code == format) layout = &l;
  if (!layout) return nullptr;
  // A null array is accepted only with a count of 0. Any count of 0 makes the total 0, and the
  // result is then an empty, terminated array and not null.
  if ((numDepthStencil && (!depthBits || !stencilBits)) || (numDbModes && !dbModes) ||
      (numMsaa && !msaaSamples))
    return nullptr;

  const unsigned variants = enableAccum ? 2 : 1;
  // Widening the first factor makes the whole product size_t arithmetic, and the extra entry in
  // the allocation below holds the terminator.
  const size_t total = size_t(numDepthStencil) * numDbModes * numMsaa * variants;
  DriConfig** configs = allocZeroed<DriConfig*>(total + 1);
  if (!configs) return nullptr;

  size_t n = 0;
  for (unsigned i = 0; i < numDepthStencil; ++i)
    for (unsigned m = 0; m < numDbModes; ++m)
      for (unsigned s = 0; s < numMsaa; ++s)
        for (unsigned j = 0; j < variants; ++j) {
          DriConfig* c = allocZeroed<DriConfig>();
          if (!c) {  // a partial list is worse than none
            // Entries from n onwards are still null from the zeroed allocation, so the free stops
            // right after the last finished record.
            freeConfigArray(configs);
            return nullptr;
          }
          c->rgbMode = 1;
          c->redBits = layout->bits[0];
          c->greenBits = layout->bits[1];
          c->blueBits = layout->bits[2];
          c->alphaBits = layout->bits[3];
          c->redMask = layout->masks[0];
          c->greenMask = layout->masks[1];
          c->blueMask = layout->masks[2];
          c->alphaMask = layout->masks[3];
          // Alpha is counted in: 5/6/5/0 gives 16, and both 8/8/8/8 and 10/10/10/2 give 32.
          c->rgbBits = c->redBits + c->greenBits + c->blueBits + c->alphaBits;
          // The variant j = 0 has no accumulation bits. With j = 1 each colour channel gets 16,
          // and alpha too if the format has an alpha mask, so accumBits is 64 with alpha and 48
          // without.
          c->accumRedBits = c->accumGreenBits = c->accumBlueBits = 16 * int(j);
          c->accumAlphaBits = c->alphaMask ? 16 * int(j) : 0;
          c->accumBits = c->accumRedBits + c->accumGreenBits + c->accumBlueBits + c->accumAlphaBits;
          c->visualRating = j ? 0x8001 : 0x8000;
          c->transparentPixel = 0x8000;
          c->transparentRed = c->transparentGreen = c->transparentBlue = -1;
          c->transparentAlpha = c->transparentIndex = -1;
          c->depthBits = depthBits[i];
          c->stencilBits = stencilBits[i];
          c->samples = msaaSamples[s];
          // A sample count of 0 means no multisample buffer; any other count, even 1, sets this to
          // 1.
          c->sampleBuffers = c->samples ? 1 : 0;
          c->haveAccumBuffer = c->accumBits > 0;
          c->haveDepthBuffer = c->depthBits > 0;
          c->haveStencilBuffer = c->stencilBits > 0;
          // The mode 0x8000 makes a single-buffered record, whose doubleBufferMode and swapMethod
          // stay 0. Other modes are double-buffered and are stored as the swap method.
          if (dbModes[m] != 0x8000) {
            c->doubleBufferMode = 1;
            c->swapMethod = int32_t(dbModes[m]);
          }
          c->bindToTextureRgb = 1;
          c->bindToTextureRgba = 1;
          c->bindToMipmapTexture = 0;
          c->bindToTextureTargets = 7;
          c->yInverted = 1;
          c->sRGBCapable = 0;
          configs[n++] = c;
        }
  configs[n] = nullptr;
  return configs;
}

// The result lists a's entries before b's. The DriConfig records are handed over, not copied, so
// after a successful join they belong to the returned array alone.
DriConfig** __driConcatConfigs(DriConfig** a, DriConfig** b) {
  const unsigned na = countConfigs(a), nb = countConfigs(b);
  // Both inputs are consumed; an empty array is released with them.
  if (na == 0) {
    // If both arguments are the same empty array, it is also the result and must not be freed.
    if (a != b) free(a);
    return b;
  }
  if (nb == 0) {
    // No such test is needed here: a has entries and b has none, so they cannot be the same array.
    free(b);
    return a;
  }
  DriConfig** all = allocZeroed<DriConfig*>(size_t(na) + nb + 1);
  if (!all) return nullptr;
  memcpy(all, a, na * sizeof *all);
  memcpy(all + na, b, nb * sizeof *all);
  all[na + nb] = nullptr;
  // Only the two pointer arrays go; the records they listed are now reached through the joined
  // one.
  free(a);
  free(b);
  return all;
}

// Frees the records together with the array, so it must not be given an array that
// __driConcatConfigs has already consumed.
void __driFreeConfigs(DriConfig** configs) { freeConfigArray(configs); }
