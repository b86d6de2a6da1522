// The driver's screen: the DriverScreen record behind a DriScreen with its
// per-thread slot table, screen initialisation and destruction, the
// configuration list, the screen's extension records and the renderer and
// configuration queries.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "api/dispatch.h"
#include "driver/dri_common.h"
#include "driver/imports.h"
#include "platform/keinterface.h"

struct DeviceRecord;

inline constexpr uint32_t kScreenThreadSlots = 256;

struct ThreadSlot {
  pthread_t thread;  // 0 when free
  int32_t index;     // -1 when free, else the entry's own index
  void* perThread;   // the slot's per-thread record; binding hands out its location
};

struct ScreenThreadTable {
  UseCountedMutex mutex;
  ThreadSlot slots[kScreenThreadSlots];
  uint8_t initialised;
  int32_t creatorPid;
  DeviceRecord* device;
  int32_t fd;  // a second copy for the device creation
};

struct DriverScreen {
  QmBufMgr* bufferManager;
  int32_t fd;
  // 0: the loader's DRI2 buffer records have six words, 1: five.
  uint32_t loaderBufferLayout;
  ScreenThreadTable threads;
  GLEntryPoint* glapiDispatch;  // the screen's table in the dispatch library's order
  uint32_t deviceId;
  uint32_t vendorId;
  uint64_t videoMemorySize;
  const char* rendererName;
  const char* processName;
  DriDrawable* defaultDrawable;  // made by the first binding without drawables
};

inline DriverScreen* __driScreenPrivate(DriScreen* screen) {
  return screen ? screen->driverPrivate : nullptr;
}

// ---- screen initialisation ----------------------------------------------------

// The process name: the last path component of the first word of the
// process's command line, cut at its first blank; "Unknown" when it cannot
// be read. The text is kept once per distinct name, process-wide, until the
// module is unloaded.
const char* __driGetProcessName();
// The 32 configurations of a screen (null when memory runs out).
DriConfig** __driBuildScreenConfigs();
// Destroys the table's device, then closes the platform library and ends the
// OS layer; answers 1.
uint32_t __driDestroyDevice(ScreenThreadTable* table);

// Live thread tables: registered by screen initialisation, unregistered by
// screen destruction. __driLockLiveThreadTable answers true, holding the
// registry's lock, when the table is still live; release it with
// __driUnlockLiveThreadTables.
void __driRegisterThreadTable(ScreenThreadTable* table);
void __driUnregisterThreadTable(ScreenThreadTable* table);
bool __driLockLiveThreadTable(ScreenThreadTable* table);
void __driUnlockLiveThreadTables();

inline constexpr int32_t kScreenVersionCore = 32;
inline constexpr int32_t kScreenVersionCompat = 30;
inline constexpr int32_t kScreenVersionES1 = 11;
inline constexpr int32_t kScreenVersionES2 = 20;
inline constexpr int32_t kScreenVersionES2GnomeShell = 30;

// The driver version "21.00.26" as the renderer query reports it.
inline constexpr const char* kDriverVersionText = "21.00.26";

// Test seam: paths read instead of "/etc/issue" and "/proc/self/cmdline"
// (null restores the real path).
void __driSetIssuePathForTest(const char* path);
void __driSetCmdlinePathForTest(const char* path);

// ---- the screen's extension records --------------------------------------------

extern const __DRItexBufferExtension __driTexBufferExtension;
extern const __DRI2flushExtension __driFlushExtension;
extern const __DRIimageExtension __driImageExtension;
extern const __DRI2rendererQueryExtension __driRendererQueryExtension;
extern const __DRI2configQueryExtension __driConfigQueryExtension;
extern const __DRIextension* __driScreenExtensions[];

// ---- renderer and configuration queries ------------------------------------------

int __driQueryRendererInteger(DriScreen* screen, int parameter, unsigned int* values);
int __driQueryRendererString(DriScreen* screen, int parameter, const char** value);
int __driConfigQueryBool(DriScreen* screen, const char* name, unsigned char* value);
int __driConfigQueryInt(DriScreen* screen, const char* name, int* value);
int __driConfigQueryString(DriScreen* screen, const char* name, char** value);

inline constexpr const char* kDriverVendorString = "QM Technologies";

// ---- operations behind the flush, texture-buffer and image records --------------

void __driFlushDrawable(DriDrawable* drawable);
void __driInvalidateDrawable(DriDrawable* drawable);
void __driFlushWithFlags(DriContext* context, DriDrawable* drawable, unsigned flags,
                         enum __DRI2throttleReason reason);
void __driSetTexBuffer(DriContext* context, int target, DriDrawable* drawable);
void __driSetTexBuffer2(DriContext* context, int target, int format, DriDrawable* drawable);
void __driReleaseTexBuffer(DriContext* context, int target, DriDrawable* drawable);

__DRIimage* __driImageFromName(DriScreen* screen, int width, int height, int format, int name,
                               int pitch, void* loaderPrivate);
__DRIimage* __driImageFromRenderbuffer(DriContext* context, int renderbuffer,
                                       void* loaderPrivate);
void __driImageDestroy(__DRIimage* image);
__DRIimage* __driImageCreate(DriScreen* screen, int width, int height, int format,
                             unsigned int use, void* loaderPrivate);
unsigned char __driImageQuery(__DRIimage* image, int attribute, int* value);
__DRIimage* __driImageDup(__DRIimage* image, void* loaderPrivate);
unsigned char __driImageValidateUsage(__DRIimage* image, unsigned int use);
__DRIimage* __driImageFromNames(DriScreen* screen, int width, int height, int fourcc,
                                int* names, int numNames, int* strides, int* offsets,
                                void* loaderPrivate);
__DRIimage* __driImageFromPlanar(__DRIimage* image, int plane, void* loaderPrivate);
__DRIimage* __driImageFromTexture(DriContext* context, int target, unsigned texture, int depth,
                                  int level, unsigned* error, void* loaderPrivate);
__DRIimage* __driImageFromFds(DriScreen* screen, int width, int height, int fourcc, int* fds,
                              int numFds, int* strides, int* offsets, void* loaderPrivate);
__DRIimage* __driImageFromDmaBufs(DriScreen* screen, int width, int height, int fourcc,
                                  int* fds, int numFds, int* strides, int* offsets,
                                  enum __DRIYUVColorSpace colorSpace,
                                  enum __DRISampleRange sampleRange,
                                  enum __DRIChromaSiting horizontalSiting,
                                  enum __DRIChromaSiting verticalSiting, unsigned* error,
                                  void* loaderPrivate);
void __driImageBlit(DriContext* context, __DRIimage* dst, __DRIimage* src, int dstx0,
                    int dsty0, int dstwidth, int dstheight, int srcx0, int srcy0, int srcwidth,
                    int srcheight, int flushFlag);
int __driImageGetCaps(DriScreen* screen);
void* __driImageMap(DriContext* context, __DRIimage* image, int x0, int y0, int width,
                    int height, unsigned int flags, int* stride, void** data);
void __driImageUnmap(DriContext* context, __DRIimage* image, void* data);
__DRIimage* __driImageCreateWithModifiers(DriScreen* screen, int width, int height, int format,
                                          const uint64_t* modifiers, const unsigned int count,
                                          void* loaderPrivate);
__DRIimage* __driImageFromDmaBufs2(DriScreen* screen, int width, int height, int fourcc,
                                   uint64_t modifier, int* fds, int numFds, int* strides,
                                   int* offsets, enum __DRIYUVColorSpace colorSpace,
                                   enum __DRISampleRange sampleRange,
                                   enum __DRIChromaSiting horizontalSiting,
                                   enum __DRIChromaSiting verticalSiting, unsigned* error,
                                   void* loaderPrivate);
unsigned char __driImageQueryFormats(DriScreen* screen, int max, int* formats, int* count);
unsigned char __driImageQueryModifiers(DriScreen* screen, int fourcc, int max, uint64_t* modifiers,
                                   unsigned int* externalOnly, int* count);
unsigned char __driImageQueryModifierAttribs(DriScreen* screen, uint32_t fourcc, uint64_t modifier,
                                         int attribute, uint64_t* value);
__DRIimage* __driImageFromRenderbuffer2(DriContext* context, int renderbuffer,
                                        void* loaderPrivate, unsigned* error);
