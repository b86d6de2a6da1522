// The process's OS-services imports record and the DRI layer's callbacks
// stored in it (the record itself is gl/imports.h).
#pragma once

#include <pthread.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "gl/imports.h"

// The record exchanged with the video-interop library's private function 0xFFE.
struct VideoSurfaceDesc {
  uint32_t videoSurface;
  uint32_t words[16];  // four plane words then four layout words, 64-bit each, unaligned
  uint32_t pixelFormat;
  uint32_t width;
  uint32_t height;
  uint32_t layout;
  uint32_t tiled;
  uint32_t bitsPerPixel;
  uint32_t dmabufFd;
  uint32_t reserved;
};
static_assert(sizeof(VideoSurfaceDesc) == 100);
static_assert(offsetof(VideoSurfaceDesc, pixelFormat) == 68);
static_assert(offsetof(VideoSurfaceDesc, dmabufFd) == 92);

// The process's record; screen initialisation refills it.
extern GLImports __driImports;
// Serialises the writing of the per-context words and the copy into a new
// context, so two threads creating contexts never mix their words.
extern pthread_mutex_t __driImportsLock;

void __driFillImports(GLImports* imports);

uint32_t __driImportsHostMemory(uint32_t n);
void __driImportsWarning(void* ignored, const char* format, ...);
void __driImportsFatal(void* ignored, const char* format, ...);
int __driUseCountedMutexInit(UseCountedMutex* m);
void __driUseCountedMutexRelease(UseCountedMutex* m);
uint64_t __driImportsClock();
void __driImportsOsCheck(...);
ImageImportRecord* __driImportImage(GLContext* gc, void* imageHandle);
// The description of an EGL image a texture takes, kept with the image.
const GLEGLImageDescription* __driLookupEGLImage(GLContext* gc, void* imageHandle,
                                                 uint32_t target, uint32_t twiceUnit);
void __driImportVideoSurface(GLContext* gc, VideoSurfaceImport* r);
void __driReleaseImportedBuffer(GLContext* gc, void* record);

