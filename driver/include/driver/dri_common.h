// The DRI common layer: the loader-visible screen, context, drawable and
// configuration records, and the driver operation record beneath them.
#pragma once

#include <cstdint>

#include <GL/internal/dri_interface.h>

#include "gl/config.h"

// The loader's handles are this layer's own records.
using DriScreen = __DRIscreen;
using DriContext = __DRIcontext;
using DriDrawable = __DRIdrawable;
using DriBuffer = __DRIbuffer;

// Lays out the screen, context and drawable records that the DRI loader holds as opaque handles,
// and declares the operations on them. A screen carries a table of driver operations, which is how
// the common layer reaches the driver without naming its functions. Contexts and drawables point
// back to their screen, and each of the three records pairs a driver-private pointer with a
// loader-private one. Drawables are also reference counted and linked into a list on their screen.
struct DriverScreen;
struct DriverContext;
struct DriverDrawable;

// API mask bits of a screen.
enum : uint32_t {
  // Each bit is 1 shifted by the matching DRI API number, so the core profile, number 3, is 8. A
  // screen offering compatibility and core GL has the mask 9.
  kDriApiMaskGL = 1u << 0,
  kDriApiMaskGLES1 = 1u << 1,
  kDriApiMaskGLES2 = 1u << 2,
  kDriApiMaskGLCore = 1u << 3,
  kDriApiMaskGLES3 = 1u << 4,
};

// The driver operation record: twelve slots the common layer forwards to.
struct DriDriverVtable {
  // Answers the screen's configurations, so the driver decides what the loader can choose from.
  const DriConfig** (*screenInit)(DriScreen* screen);
  void (*screenDestroy)(DriScreen* screen);
  // `shared` is the driver's own context, while the loader-facing creators take a DriContext, so
  // the common layer must pass on that context's driverPrivate. The bool tells success and `error`
  // carries the reason for a failure.
  bool (*contextCreate)(int api, const DriConfig* config, DriContext* context,
                        unsigned major, unsigned minor, uint32_t flags,
                        bool notifyReset, unsigned* error,
                        DriverContext* shared);
  void (*contextDestroy)(DriContext* context);
  // Windows and pixmaps share this slot; `isPixmap` is what tells them apart.
  bool (*drawableCreate)(DriScreen* screen, DriDrawable* drawable,
                         const DriConfig* config, bool isPixmap);
  void (*drawableDestroy)(DriDrawable* drawable);
  void (*swapBuffers)(DriDrawable* drawable);
  bool (*contextBind)(DriContext* context, DriDrawable* draw, DriDrawable* read);
  bool (*contextUnbind)(DriContext* context);
  // A buffer obtained here goes back through bufferRelease with the same screen.
  DriBuffer* (*bufferAllocate)(DriScreen* screen, unsigned attachment,
                               unsigned format, int width, int height);
  void (*bufferRelease)(DriScreen* screen, DriBuffer* buffer);
  void (*copySubBuffer)(DriDrawable* drawable, int x, int y, int w, int h);
};

extern "C" {
// The loader's record names this type only by pointer.
struct __DriverAPIRec {
  // As the first and only member, the table has the same address as the record around it.
  DriDriverVtable ops;
};
}

// The struct tag must stay as it is: dri_interface.h declares __DRIscreen as this tag, and the
// definition here completes that type. The same holds for the context and drawable records below.
struct __DRIscreenRec {
  const DriDriverVtable* driver;
  int32_t screenNumber;
  int32_t fd;
  int32_t drmMajor, drmMinor, drmPatch;
  // Owned by the driver side; the common layer sees only an incomplete type and can pass the
  // pointer on but not look inside.
  DriverScreen* driverPrivate;
  // The loader's own pointer, handed back unchanged in callbacks, as the EGL image lookup does.
  // The driver must not interpret it.
  void* loaderPrivate;
  int32_t maxGLCoreVersion;
  int32_t maxGLCompatVersion;
  int32_t maxGLES1Version;
  int32_t maxGLES2Version;
  const __DRIextension** extensions;
  // This and the next five pointers refer to extensions the loader may supply. One that it did not
  // supply is null, so test before use.
  const __DRIswrastLoaderExtension* swrastLoader;
  const __DRIdri2LoaderExtension* dri2Loader;
  const __DRIimageLookupExtension* imageLookup;
  const __DRIuseInvalidateExtension* useInvalidate;
  const __DRIbackgroundCallableExtension* backgroundCallable;
  const __DRIimageLoaderExtension* imageLoader;
  // Combination of the kDriApiMask bits.
  uint32_t apiMask;
  // Head of a singly linked list that runs through each drawable's nextOnScreen.
  DriDrawable* drawables;  // every live drawable of the screen
};

// Reached from a GL context through the driContext word of its imports; `screen` is then the way
// to the loader's extensions.
struct __DRIcontextRec {
  DriverContext* driverPrivate;
  void* loaderPrivate;
  DriDrawable* drawDrawable;
  DriDrawable* readDrawable;
  DriScreen* screen;
  uint32_t drawStamp;
  uint32_t readStamp;
};

struct __DRIdrawableRec {
  DriverDrawable* driverPrivate;
  void* loaderPrivate;
  DriContext* lastContext;
  DriScreen* screen;
  // Binding adds a reference, so a drawable destroyed by the loader while still bound lasts until
  // the unbinding drops the final one.
  int32_t refCount;
  uint32_t lastStamp;
  int32_t width, height;
  uint32_t stamp;
  // The bits combine: 1 asks for the back buffer, 2 for the front and 3 for both.
  uint32_t requestedBuffers;     // bit 0 back, bit 1 front
  uint32_t newlyRequestedBuffers;
  // The link is part of the drawable, so it can be on one list only and must be unlinked before
  // its memory is freed. Removal has to walk from the screen's head, as there is no backward link.
  DriDrawable* nextOnScreen;  // the screen's drawable list
};

extern "C" {
// Exported entry (the only two symbols the module exports).
__attribute__((visibility("default"))) extern const __DRIextension* __driDriverExtensions[];
// C linkage keeps the name unmangled and default visibility keeps it in the dynamic symbol table;
// a loader that looks it up by name needs both.
__attribute__((visibility("default"))) const __DRIextension** __driDriverGetExtensions_qm(void);
}

extern const DriDriverVtable __driDriverVtable;
extern const DriDriverVtable __driStubDriverVtable;
// The pointer can be changed but the table behind it is constant, so switching drivers means
// pointing at another table, not editing slots.
extern const DriDriverVtable* __driGlobalDriverVtable;
extern const __DRIextension* __driEmptyExtensions[];

extern const __DRIcoreExtension __driCoreExtension;
extern const __DRIimageDriverExtension __driImageDriverExtension;
extern const __DRIdri2Extension __driDri2Extension;
// Carries a pointer to a __DriverAPIRec, which lets the operation table travel inside an ordinary
// extension list.
extern const __DRIDriverVtableExtension __driVtableExtension;

// Loader-facing operations of the common layer.
DriScreen* __driCommonCreateScreen(int screen, int fd,
                                   const __DRIextension** loaderExtensions,
                                   const __DRIextension** driverExtensions,
                                   const DriConfig*** configs, void* loaderPrivate);
// Takes no driver extension list, unlike the common form above, so the caller has no say in which
// driver table is used.
DriScreen* __driDri2CreateScreen(int screen, int fd,
                                 const __DRIextension** loaderExtensions,
                                 const DriConfig*** configs, void* loaderPrivate);
DriDrawable* __driCommonCreateDrawable(DriScreen* screen, const DriConfig* config,
                                       void* loaderPrivate);
// `attribs` holds name and value pairs and `numAttribs` counts the pairs, so a count of 2 means
// four words.
DriContext* __driCommonCreateContextAttribs(DriScreen* screen, int api,
                                            const DriConfig* config,
                                            DriContext* shared, unsigned numAttribs,
                                            const uint32_t* attribs, unsigned* error,
                                            void* loaderPrivate);
// Has no attributes and no error output, so a caller that needs a version, flags or a failure
// reason must use the attribute form.
DriContext* __driCommonCreateContextForApi(DriScreen* screen, int api,
                                           const DriConfig* config,
                                           DriContext* shared, void* loaderPrivate);
DriContext* __driCommonCreateContext(DriScreen* screen, const DriConfig* config,
                                     DriContext* shared, void* loaderPrivate);
unsigned __driCommonGetApiMask(DriScreen* screen);
DriBuffer* __driDri2AllocateBuffer(DriScreen* screen, unsigned attachment,
                                   unsigned format, int width, int height);
// Takes the screen as well as the buffer, matching the driver's bufferRelease slot.
void __driDri2ReleaseBuffer(DriScreen* screen, DriBuffer* buffer);
const __DRIextension** __driCoreGetExtensions(DriScreen* screen);
void __driCoreDestroyScreen(DriScreen* screen);
int __driCoreGetConfigAttrib(const DriConfig* config, unsigned attrib, unsigned* value);
// Selects by row position instead of attribute number and writes both the number and its value, so
// a caller can list a configuration's attributes without knowing them.
int __driCoreIndexConfigAttrib(const DriConfig* config, int index, unsigned* attrib,
                               unsigned* value);
void __driCoreDestroyDrawable(DriDrawable* drawable);
void __driCoreSwapBuffers(DriDrawable* drawable);
int __driCoreCopyContext(DriContext* dest, DriContext* src, unsigned long mask);
void __driCoreDestroyContext(DriContext* context);
int __driCoreBindContext(DriContext* context, DriDrawable* draw, DriDrawable* read);
int __driCoreUnbindContext(DriContext* context);

// Drawable references: binding takes them, unbinding and destroying drop them.
void __driReferenceDrawable(DriDrawable* drawable);
// May drop the last reference, so the caller must not use the drawable afterwards unless it holds
// another one.
void __driUnreferenceDrawable(DriDrawable* drawable);

// Configuration builder used by screen initialisation.
DriConfig** __driCreateConfigs(uint32_t format, const uint8_t* depthBits,
                               const uint8_t* stencilBits, unsigned numDepthStencil,
                               const uint32_t* dbModes, unsigned numDbModes,
                               const uint8_t* msaaSamples, unsigned numMsaa,
                               bool enableAccum);
DriConfig** __driConcatConfigs(DriConfig** a, DriConfig** b);
// Frees a null-terminated configuration array and its records.
void __driFreeConfigs(DriConfig** configs);

// The attribute map: 42 rows searched in order.
inline constexpr int kDriConfigAttribRows = 42;
