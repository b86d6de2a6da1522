// The device behind a screen: the DeviceRecord with its kernel device, hooks
// and renderer name, the AdapterRecord with the kernel information, the
// screen-level hardware state and the command managers, the per-slot
// ScreenSlotRecord, and the module-wide settings device creation derives
// from the driver options and the application flags.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/imports.h"
#include "platform/cm.h"
#include "platform/mutex_guard.h"
#include "platform/hwdevice.h"
#include "platform/svc.h"
#include "device/hooks.h"
#include "device/hwcontext.h"

struct AdapterRecord;
struct CommandEmitterTable;
struct DeviceRecord;
struct GLContext;
struct GLDrawable;
struct GLLimits;
struct ScreenThreadTable;

// ---- the kernel information block --------------------------------------------

// The block that the kernel-interface library fills for query kind 47. Only
// the fields the driver reads are named.
struct AdapterInfoBlock {
  uint32_t chipCode;         // read by the allocation descriptions
  uint8_t family;            // chip family, 1 based
  uint8_t reserved5[3];
  uint32_t videoMemorySize;  // bytes
  uint32_t reserved12;
  uint64_t layerWords[3];    // copied into module-wide words of the lower layers
  uint8_t reserved40[156];
  uint32_t infoWord;         // the kernel information word
  uint8_t reserved200[8];
};
static_assert(offsetof(AdapterInfoBlock, family) == 4);
static_assert(offsetof(AdapterInfoBlock, videoMemorySize) == 8);
static_assert(offsetof(AdapterInfoBlock, layerWords) == 16);
static_assert(offsetof(AdapterInfoBlock, infoWord) == QM_ADAPTER_INFO_WORD_OFFSET);
static_assert(sizeof(AdapterInfoBlock) == QM_ADAPTER_INFO_SIZE);

// ---- the screen's hardware state -----------------------------------------------


// ---- records ------------------------------------------------------------------

// Frees a block that a thread slot held (handed to the slot release paths).
using DriSlotReleaseFn = void (*)(void* block);

using DeviceHookTrueFn = uint32_t (*)();
using DeviceReleaseSlotFn = uint32_t (*)(DeviceRecord* device, uint32_t slot,
                                         DriSlotReleaseFn release);
using DeviceCreateContextFn = uint32_t (*)(GLContext* gc);
using DeviceInitDrawableFn = void* (*)(GLDrawable* drawable, uint32_t handle);
using DeviceGetStringFn = uint32_t (*)(GLContext* gc, GLLimits* limits);
using DeviceChooseFormatFn = uint32_t (*)(uint32_t glFormat, uint32_t decompress);
using DeviceUnusedFn = void (*)();

// Hooks through which the GL side reaches the device; 0, 1, 2, 7, 8, 9 and 11
// have no callers.
struct DeviceHooks {
  DeviceHookTrueFn hook0;
  DeviceHookTrueFn hook1;
  DeviceHookTrueFn hook2;
  DeviceReleaseSlotFn releaseScreenSlot;  // 3
  DeviceCreateContextFn createContext;    // 4
  DeviceInitDrawableFn initDrawable;      // 5
  DeviceGetStringFn getString;            // 6
  DeviceUnusedFn pixelFormatList;         // 7
  DeviceHookTrueFn hook8;
  DeviceUnusedFn pixelFormatLookup;       // 9
  DeviceUnusedFn hook10;                  // always null
  DeviceUnusedFn screenCopySetup;         // 11
  DeviceChooseFormatFn chooseRenderFormat;   // 12: chip ids 18, 22, 23 only
  DeviceChooseFormatFn chooseTextureFormat;  // 13: chip ids 18, 22, 23 only
};
static_assert(sizeof(DeviceHooks) == 14 * 8);

inline constexpr uint32_t kDeviceScreenSlots = 3;
inline constexpr uint32_t kAdapterThreadSlots = 256;

struct ScreenSlotRecord {
  UseCountedMutex mutex;
  void* list;           // released through the imports' free
  uint8_t exclusion;
  void* buffer;         // released with osFreeMem
  uint32_t presentStatus;
  uint32_t word;
};

struct DeviceRecord {
  SvcDeviceFields kernel;  // written by svcCreateDevice, with the vsync words
  DeviceHooks hooks;
  AdapterRecord* adapter;
  uint32_t videoMemorySize;
  uint32_t doubledVideoMemory;  // set by GL context creation
  uint32_t resolveWord;         // drawables resolve internally only while 0
  uint64_t clearedWord;
  ScreenSlotRecord* screenSlots[kDeviceScreenSlots];
  const char* rendererName;     // null for chip id 18
};
static_assert(offsetof(DeviceRecord, kernel) == 0);

struct AdapterRecord {
  AdapterInfoBlock info;
  HwContextHead screenState;
  UseCountedMutex mutex;  // first adapter mutex
  CommandManager* slotManagers[kAdapterThreadSlots];
  CommandManager* screenManager;  // id 0
  uint32_t idInUse[kAdapterThreadSlots];
  UseCountedMutex slotMutex;  // held while a thread slot's resources are released
  uint32_t layoutConstants[3];  // 4, 4, 1
  uint32_t chipId;              // 18, 22 or 23
  const uint8_t* chipByteTable;
  const CommandEmitterTable* emitterTable;
  HwScreenStreams* screenStreams[kAdapterThreadSlots];  // per thread slot, made at make-current
};
static_assert(offsetof(AdapterRecord, info) == 0);
static_assert(offsetof(AdapterRecord, screenManager) ==
              offsetof(AdapterRecord, slotManagers) + 8 * kAdapterThreadSlots);
static_assert(offsetof(AdapterRecord, slotMutex) ==
              offsetof(AdapterRecord, idInUse) + 4 * kAdapterThreadSlots);

// Holds the adapter's first mutex for a scope. Every use of the screen's own
// command manager takes it: contexts are created, made current for the first
// time and destroyed, and drawables get and lose their region buffers, on any
// thread, and all of them reach that one manager. A null adapter locks nothing.
class ScreenManagerGuard {
 public:
  explicit ScreenManagerGuard(AdapterRecord* ad)
      : guard_(ad ? &ad->mutex.mutex : nullptr, ad ? ad->screenState.imports.mutexLock : nullptr,
               ad ? ad->screenState.imports.mutexUnlock : nullptr) {}

 private:
  OsMutexGuard guard_;
};

// ---- operations -----------------------------------------------------------------

// Builds the device and adapter on the table (always answers 1; the table's
// DeviceRecord pointer is null when creation failed).
uint32_t __glQ7CreateDevice(ScreenThreadTable* table);
// Destroys the device at *device and clears the pointer.
void __glQ7DestroyDevice(DeviceRecord** device);
void __glQ7ReadOglOptions();
void __glQ7SetChipId(DeviceRecord* device);
void __glQ7InitDeviceHooks(DeviceRecord* device);
// Hook 3: releases what a thread slot holds on the device.
uint32_t __glQ7DeviceReleaseScreenSlot(DeviceRecord* device, uint32_t slot,
                                       DriSlotReleaseFn release);

// ---- the adapter's storage formats --------------------------------------------

// The hardware format code of a texture format row on the adapter (R8G8B8A8
// for rows with no layout of their own and for ids past the table).
uint32_t __glQ7DeviceStorageFormat(DeviceRecord* device, uint32_t formatId);
// The adapter's resource usage class (0 without an adapter).
uint32_t __glQ7DeviceUsageClass(DeviceRecord* device);
// The device's format hook: the texture format row of an external image's
// format words (internal format, 0, type), or kDeviceNoImageFormat when the
// words name no format of the loader's images.
uint32_t __glQ7DeviceImageFormat(DeviceRecord* device, uint32_t format, uint32_t zero,
                                 uint32_t format2);
inline constexpr uint32_t kDeviceNoImageFormat = 119;
// Rows of the row-to-code table and of the image format table.
uint32_t __glQ7DeviceFormatCodeCount();
uint32_t __glQ7DeviceImageFormatCount();

inline AdapterRecord* __glQ7DeviceAdapter(DeviceRecord* device) {
  return device ? device->adapter : nullptr;
}

inline constexpr const char* kRendererVelk = "QM Velk GPU";
inline constexpr const char* kRendererOrvan = "QM Orvan GPU";

// ---- module-wide settings written by device creation ----------------------------

extern uint32_t __glOptForceBlt;
extern uint32_t __glOptTexCacheAll[2];  // two copies of one value
extern uint8_t __glOptPartialUpdateTexture;
extern uint8_t __glOptRedundantVertexCheck;
extern uint32_t __glOptVmi;
extern uint32_t __glOptDumpCommandData;
inline constexpr uint32_t kOptDumpPathSize = 4096;
extern char __glOptChipImageDumpPath[kOptDumpPathSize];
extern uint8_t __glOptFfShaderCache;
extern uint32_t __glOptAppFlag23;
extern uint8_t __glOptTruncateStrings;
extern uint32_t __glHostMemoryFigure;

struct ScreenCopyState {
  int32_t creatorPid;
  uint32_t words[15];
};
extern ScreenCopyState __glScreenCopyState;

// Values of the kernel information block kept for the lower layers.
extern uint64_t __glQ7AdapterLayerWords[3];
extern uint64_t __glQ7AdapterClearedWords[2];

// ---- neighbours called by device creation and destruction ---------------------------

// Hardware-context services (built with the hardware context).
uint32_t osAlloc(GLContext* gc, HwContextHead* state);
void osFree(GLContext* gc, HwContextHead* state);
void __glQ7ExcInitChipCaps(HwContextHead* state);
uint32_t cmCreate(DeviceRecord* device, CommandManager** manager, uint32_t id);
uint32_t cmDestroy(CommandManager** manager);
uint32_t __glQ7ExcReleaseScreenSlot(DeviceRecord* device, uint32_t slot);
// The device hooks' own functions.
uint32_t __glQ7ExcDeviceHookTrue();
uint32_t __glQ7ExcCreateContext(GLContext* gc);
void* __glQ7ExcInitDrawableHooks(GLDrawable* drawable, uint32_t handle);
uint32_t __glQ7ExcGetString(GLContext* gc, GLLimits* limits);
uint32_t __glQ7ExcChooseRenderFormat(uint32_t glFormat, uint32_t decompress);
uint32_t __glQ7ExcChooseTextureFormat(uint32_t glFormat, uint32_t decompress);
// Device layer: the per-screen buffer record a thread slot holds.
// Draw emission: the per-chip byte table and the primitive emitters that an
// adapter of chip id 18, 22 or 23 links.
struct CommandEmitterTable;
