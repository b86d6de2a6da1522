// The context layer: DRI contexts and their per-thread binding, creation of
// the GL context record, making current, sharing and destroying contexts,
// versions and profiles, draw-time validation and limits.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "driver/dri_common.h"
#include "gl/context.h"
#include "gl/conversion_tables.h"
#include "gl/dispatch_blocks.h"
#include "gl/drawable.h"
#include "gl/error.h"
#include "gl/objects.h"
#include "gl/texture_objects.h"

struct GLDrawable;
struct ScreenThreadTable;

// ---- DRI contexts ----

// DRI API numbers.
inline constexpr uint32_t kDriApiCompat = 0;
inline constexpr uint32_t kDriApiES1 = 1;
inline constexpr uint32_t kDriApiES2 = 2;
inline constexpr uint32_t kDriApiCore = 3;
inline constexpr uint32_t kDriApiES3 = 4;

struct DriverContext {
  uint32_t apiNumber;  // as requested
  GLContext* glContext;
  ContextVersion version;
};

// The per-thread record of the driver's thread key.
struct ThreadBinding {
  uint32_t slot;
  pthread_t thread;  // the slot's key
  ScreenThreadTable* table;  // of the screen last bound on the thread
  ThreadBinding* next;       // every live binding, for the module's unload
};

// API kind of a context of a DRI API number (0 for numbers out of range).
uint32_t __driApiKind(uint32_t apiNumber);
// Offset of the dispatch block the binding installs for a DRI API number; 0
// for a number the driver does not know.
uint32_t __driApiBlockOffset(uint32_t apiNumber);

// Slot index 0..255 of the thread in the table, claimed when the thread has
// none; -1 when every slot is held by another thread.
int32_t __driThreadSlotLookup(ScreenThreadTable* table, pthread_t thread);
// Frees a block a thread slot held, through the process's imports.
void __driSlotRelease(void* block);
// The driver's thread key, created once per process; false when it cannot be.
bool __driCreateThreadKey();
void __driThreadExit(void* binding);
// Deletes the thread key and frees every thread's binding, so that no thread
// exiting after the module is unloaded runs its exit function (the module's
// unload calls it; a later binding creates the key again).
void __driDeleteThreadKey();

// Test seam: the next binding finds the thread key failing, once.
void __driFailThreadKeyForTest();

// ---- GL context record and creation ----

GLContext* __glCreateContext(GLImports* imports, const DriConfig* config);
void __glInitGlobalTables(GLContext* gc);
uint32_t __glInitCompilerInterface(GLContext* gc);
void __glInitObjectDefaults(GLContext* gc);
void __glInitDeviceTableDefaults(GLDeviceTable* table);
void __glInitDefaultConfig(DriConfig* config);
void __glSetContextFlag15(GLContext* gc);
void __glClearContextFlag15(GLContext* gc);

// Process-wide tables built by the first context creation.
extern uint32_t __glGlobalInitPending;

// Uses of the shared texture and buffer mutexes: each context holds one of
// each from creation to destruction.
void __glTakeSharedMutexUses(GLContext* gc);
void __glReleaseSharedMutexUses(GLContext* gc);

// ---- making current, sharing and destroying ----

uint32_t __glMakeCurrent(GLContext* gc, int32_t slot, void** perThread);
// Gives the window-system read buffer its initial value, the back buffer
// (the front one when single-buffered), unless it was chosen before: called
// when a window or pixmap drawable is bound, never for the surfaceless
// binding, which keeps GL_NONE.
void __glChooseWindowReadBuffer(GLContext* gc);
uint32_t __glLoseCurrent(GLContext* gc, void** perThread);
uint32_t __glShareContext(GLContext* gc, GLContext* share);
uint32_t __glDestroyContext(GLContext* gc);
void __glBindDrawables(GLContext* gc, GLDrawable* draw, GLDrawable* read);
void __glUnbindDrawables(GLContext* gc);
void __glBindDrawableBuffers(GLContext* gc, GLDrawable* draw, GLDrawableBuffers* drawRecord,
                             GLDrawable* read, GLDrawableBuffers* readRecord);
void __glUnbindDrawableBuffers(GLContext* gc);
void __glReleaseContextBuffers(GLContext* gc);
uint32_t __glRegisterCallback(int32_t slot, void (*release)(void* block));
// Frees the extension string and runs every module's free function.
void __glFreeContextState(GLContext* gc);

// ---- the other context exports ----

void __glSetContextFlags(GLContext* gc, uint32_t flags, uint8_t enable);
void __glSetVertexCacheMode(GLContext* gc, uint32_t mode);
void __glRefreshDrawableConfig(GLContext* gc);
uint32_t __glExportDeviceHook187(GLContext* gc, void* ignored, uint32_t flag);
uint32_t __glExportNewBufferRegion(GLContext* gc, uint32_t mask);
void __glExportDeleteBufferRegion(GLContext* gc, uint32_t id);
uint32_t __glExportReadBufferRegion(GLContext* gc, uint32_t id, int32_t x, int32_t y,
                                    int32_t width, int32_t height);
uint32_t __glExportDrawBufferRegion(GLContext* gc, uint32_t id, int32_t x, int32_t y,
                                    int32_t width, int32_t height, int32_t xDest, int32_t yDest);
uint32_t __glExportInteropDeviceInfo(GLContext* gc, void* request);
uint32_t __glExportInteropGetBuffer(GLContext* gc, void* request);
uint32_t __glExportInteropGetTexture(GLContext* gc, void* request);
uint32_t __glExportInteropGetRenderbuffer(GLContext* gc, void* request);
uint32_t __glExportInteropScreenInfo(GLContext* gc, void* request);
uint32_t __glExportInteropGetTextureImage(GLContext* gc, void* request);
uint32_t __glExportInteropHook219(GLContext* gc, void* request);
uint32_t __glExportInteropReleaseTexture(GLContext* gc, void* request);

// ---- version and profile ----

void __glSetContextVersion(GLContext* gc, const ContextVersion* version);
uint32_t __glIsForwardCompatRequested(GLContext* gc);
void __glInstallCoreProfileBlock(GLContext* gc, uint8_t flag);
void __glInstallForwardCompatBlock(GLContext* gc, uint8_t flag);

// ---- implementation limits (the default state is gl/core_state.h) ----

void __glInitImplementationLimits(GLLimits* limits);
