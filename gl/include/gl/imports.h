// The OS-services imports record: the host callbacks every GL context copies
// at its creation, the records they exchange, and the use-counted mutex.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

struct GLContext;
struct GLDrawable;
struct GLTextureObject;

struct UseCountedMutex {
  pthread_mutex_t mutex;
  int32_t useCount;
};

// Two 32-bit words sharing import word 32.
struct GLImportsSlotWords {
  int32_t first;
  int32_t screenSlot;
};

struct ImageImportRecord {
  uint32_t reserved;
  uint32_t glFormat;
  uint32_t glType;
  uint32_t width, height;
  uint32_t handle;
  uint32_t offset;
  uint32_t pixelFormat;
  uint32_t surfaceFormat;
  uint32_t tiled;
  uint32_t pitch;
  uint32_t bitsPerPixel;
};

struct VideoSurfaceImport {
  uint32_t reserved;
  uint32_t handle;
  uint32_t videoSurface;
  uint32_t pixelFormat;
  uint32_t surfaceFormat;
  uint32_t layout;
  uint32_t width, height;
  uint32_t tiled;
  uint32_t bitsPerPixel;
  uint64_t layoutWords[4];
  uint64_t planeWords[4];
};
static_assert(offsetof(VideoSurfaceImport, layoutWords) == 40);

// What the loader knows of an EGL image a texture is to take (128 bytes):
// its internal format, type, size, border, face and level, the kernel
// buffer holding its texels with that buffer's layout, and a word the GL
// side fills with the texture bound to it (in its own copy).
struct GLEGLImageDescription {
  uint32_t internalFormat;
  uint32_t type;
  int32_t width, height;
  int32_t border;
  uint32_t face;
  int32_t level;
  uint32_t handle;  // the kernel buffer object's handle
  GLTextureObject* texture;
  uint32_t offset;
  uint32_t pitch;  // bytes
  uint32_t layout;
  uint32_t pixelFormat;
  uint32_t surfaceFormat;
  uint32_t tiled;
  uint32_t bitsPerPixel;
  uint32_t reserved[15];
};
static_assert(offsetof(GLEGLImageDescription, texture) == 32);
static_assert(offsetof(GLEGLImageDescription, offset) == 40);
static_assert(sizeof(GLEGLImageDescription) == 128);

using GLImportFn = void (*)();

// 37 words; callbacks that take an ignored first argument get the context or 0.
struct GLImports {
  void* (*malloc)(void* ignored, size_t size);                      // 0
  void* (*calloc)(void* ignored, size_t count, size_t size);        // 1
  void* (*realloc)(void* ignored, void* block, size_t size);        // 2
  void (*free)(void* ignored, void* block);                         // 3
  uint32_t (*hostMemory)(uint32_t n);                               // 4
  void (*warning)(void* ignored, const char* format, ...);          // 5
  void (*fatal)(void* ignored, const char* format, ...);            // 6
  GLImportFn word7;                                                 // 7
  int (*mutexInit)(UseCountedMutex* m);                             // 8
  void (*mutexRelease)(UseCountedMutex* m);                         // 9
  int (*mutexLock)(pthread_mutex_t* m);                             // 10
  int (*mutexUnlock)(pthread_mutex_t* m);                           // 11
  int (*answerZero)();                                              // 12
  GLImportFn word13, word14;                                        // 13, 14
  void (*flushFrontBuffer)(GLContext* gc);                          // 15
  GLImportFn word16, word17;                                        // 16, 17
  // The window system's colour of a colour index: (the context's index-mode
  // word, DriContext, index) -> the colour.
  uint32_t (*indexToColor)(uint32_t indexModeWord, void* driContext, int32_t index);  // 18
  uint64_t (*clock)();                                              // 19
  GLImportFn word20;                                                // 20
  int (*refreshDrawable)(GLDrawable* drawable);                     // 21
  ImageImportRecord* (*importImage)(GLContext* gc, void* image);    // 22
  // The EGL-image lookup: (context, image handle, target index, twice the
  // active unit) -> the image's description, null for an unknown image.
  const GLEGLImageDescription* (*lookupEGLImage)(GLContext* gc, void* image, uint32_t target,
                                                 uint32_t twiceUnit);  // 23
  void (*importVdpauSurface)(GLContext* gc, VideoSurfaceImport* r); // 24
  void (*releaseImportedBuffer)(GLContext* gc, void* record);       // 25
  GLImportFn word26, word27, word28;                                // 26-28
  void (*osCheck)(...);                                             // 29
  GLImportFn word30;                                                // 30
  void* device;                                                     // 31 DeviceRecord
  GLImportsSlotWords slotWords;                                     // 32
  void* driContext;                                                 // 33 DriContext
  // The kernel device a command manager bound to the context uses, and its
  // release: (DriContext) -> kernel device; (DriContext, kernel device).
  uint32_t (*kernelDevice)(void* driContext);                       // 34
  void (*releaseKernelDevice)(void* driContext, uint32_t kernelDevice);  // 35
  uint32_t apiKind;                                                 // 36
  uint32_t pad36;
};
static_assert(sizeof(GLImports) == 37 * 8);
static_assert(offsetof(GLImports, device) == 31 * 8);
static_assert(offsetof(GLImports, slotWords) == 32 * 8);
static_assert(offsetof(GLImports, driContext) == 33 * 8);
static_assert(offsetof(GLImports, apiKind) == 36 * 8);

// The context's copy of the imports is its first field.
inline GLImports* __glContextImports(GLContext* gc) { return reinterpret_cast<GLImports*>(gc); }
