// The device and adapter records of a screen: their creation on the screen's
// thread table, the module-wide settings taken from the driver options and
// the application flags, the hooks, and their destruction.
#include "driver/device.h"

#include <cstring>

#include "driver/screen.h"
#include "gl/error.h"
#include "hwlayer/device_setup.h"
#include "platform/mutex_guard.h"
#include "platform/options.h"
#include "platform/os.h"

uint32_t __glOptForceBlt;
uint32_t __glOptTexCacheAll[2];
// Partial-update tracking of texture images is on unless the option says 0.
uint8_t __glOptPartialUpdateTexture = 1;
uint8_t __glOptRedundantVertexCheck;
uint32_t __glOptVmi;
uint32_t __glOptDumpCommandData;
char __glOptChipImageDumpPath[kOptDumpPathSize];
uint8_t __glOptFfShaderCache;
uint32_t __glOptAppFlag23;
uint8_t __glOptTruncateStrings;
uint32_t __glHostMemoryFigure;
ScreenCopyState __glScreenCopyState;
uint64_t __glQ7AdapterLayerWords[3];
uint64_t __glQ7AdapterClearedWords[2];

namespace {

constexpr uint64_t kAppFlagForceBlt = 1ull << 4;
constexpr uint64_t kAppFlagNoRedundantVertexCheck = 1ull << 15;
constexpr uint64_t kAppFlag23 = 1ull << 23;

uint32_t deviceHookOne() { return 1; }

bool readDword(const char* key, uint32_t* value) {
  return osReadRegOption(nullptr, 0, key, value) == 0;
}

void releaseSlotRecord(ScreenSlotRecord** slot) {
  ScreenSlotRecord* s = *slot;
  if (!s) return;
  if (s->buffer) osFreeMem(s->buffer);
  if (s->list && __driImports.free) __driImports.free(nullptr, s->list);
  __driUseCountedMutexRelease(&s->mutex);
  osFreeMem(s);
  *slot = nullptr;
}

// The part of device creation that runs once per DeviceRecord. False when
// the device must be given up.
bool buildDevice(ScreenThreadTable* table, const SvcAdapterDesc& adapterDesc) {
  DeviceRecord* dev = nullptr;
  AdapterRecord* ad = nullptr;
  if (osAllocMemT(&dev) != kOsMemOk) return false;
  if (osAllocMemT(&ad) != kOsMemOk) {
    osFreeMem(dev);
    return false;
  }
  table->device = dev;
  dev->adapter = ad;

  SvcDeviceDesc desc = {};
  desc.creationWord = 0x1000;
  desc.adapterWord = 0;
  memcpy(desc.adapterName, adapterDesc.adapterName, sizeof desc.adapterName);
  memcpy(desc.deviceName, adapterDesc.deviceName, sizeof desc.deviceName);
  desc.device = dev;
  desc.adapterInfo = reinterpret_cast<uint8_t*>(&ad->info);
  desc.fd = uint32_t(table->fd);
  if (!svcCreateDevice(&desc)) return false;

  __glQ7KernelInfoWord = ad->info.infoWord;
  memcpy(__glQ7AdapterLayerWords, ad->info.layerWords, sizeof __glQ7AdapterLayerWords);
  memset(__glQ7AdapterClearedWords, 0, sizeof __glQ7AdapterClearedWords);

  __glQ7SetChipId(dev);
  __glQ7InitDeviceHooks(dev);
  ad->layoutConstants[0] = 4;
  ad->layoutConstants[1] = 4;
  ad->layoutConstants[2] = 1;

  // A screen command manager without kernel contexts cannot submit anything.
  if (!cmCreate(dev, &ad->screenManager, 0) || !ad->screenManager) return false;

  HwContextHead* state = &ad->screenState;
  state->firstBind = 0;
  state->deviceLink = dev;
  if (!osAlloc(nullptr, state)) return false;

  if (ad->chipId == 22) dev->rendererName = kRendererVelk;
  else if (ad->chipId == 23) dev->rendererName = kRendererOrvan;

  state->device.kernelDevice =
      reinterpret_cast<void*>(uintptr_t(ad->screenManager->kernelDeviceWord));
  __glQ7ExcInitChipCaps(state);
  cilInitBlitTemplate(&state->device);
  cilInitBlitTemplate2(&state->device);

  dev->videoMemorySize = ad->info.videoMemorySize;
  dev->doubledVideoMemory = 0;
  __driUseCountedMutexInit(&ad->mutex);
  __driUseCountedMutexInit(&ad->slotMutex);
  // osQueryPlatformCode never answers 200 here, so no screen-copy buffers.
  svcSetDeviceActive(ad->screenManager, 1);

  dev->kernel.vsyncOption = int32_t(state->device.options.Q7GDW_OGL_VSYNC);
  dev->kernel.vsyncDefault = 1;
  dev->kernel.vsyncWord = -1;

  __glOptReportErrors = state->device.userSettings[5] == 2 ? 1 : 0;
  __glOptTruncateStrings = state->device.userSettings[6] == 2 ? 1 : 0;

  const uint64_t flags = state->appFlags ? state->appFlags->flagWord : 0;
  if (flags & kAppFlagForceBlt) __glOptForceBlt = 1;
  if (flags & kAppFlagNoRedundantVertexCheck) __glOptRedundantVertexCheck = 0;
  if (flags & kAppFlag23) __glOptAppFlag23 = 1;
  return true;
}

}  // namespace

void __glQ7ReadOglOptions() {
  uint32_t v = 0;
  if (readDword("Q7GDW_OGL_FORCEBLT", &v)) __glOptForceBlt = v;
  if (readDword("Q7GDW_OGL_ENABLETEXCACHEALL", &v)) __glOptTexCacheAll[0] = __glOptTexCacheAll[1] = v;
  if (readDword("Q7GDW_OGL_ENABLEPARTIALUPDATETEXTURE", &v)) __glOptPartialUpdateTexture = uint8_t(v);
  // The check stays off whatever the option says.
  readDword("Q7GDW_OGL_ENABLESWREDUNDANTVERTICESCHECK", &v);
  __glOptRedundantVertexCheck = 0;
  if (readDword("Q7GDW_OGL_VMI", &v)) __glOptVmi = v;
  __glOptDumpCommandData = readDword("Q7GDW_Dump_Command_Data", &v) ? v : 0;

  static char path[kRegOptionStringCapacity];
  memset(path, 0, sizeof path);
  if (osReadRegOption(nullptr, 0, "Q7GSZ_ChipImage_Command_Dump_Path", path) == 0) {
    path[sizeof path - 1] = '\0';
    memcpy(__glOptChipImageDumpPath, path, sizeof __glOptChipImageDumpPath);
    __glOptChipImageDumpPath[kOptDumpPathSize - 1] = '\0';
  } else {
    memset(__glOptChipImageDumpPath, 0, sizeof __glOptChipImageDumpPath);
    memcpy(__glOptChipImageDumpPath, "C:\\", 4);
  }
  if (readDword("Q7GDW_OGL_ENABLEFFSHADERCACHE", &v)) __glOptFfShaderCache = uint8_t(v);
}

void __glQ7SetChipId(DeviceRecord* device) {
  static constexpr uint32_t kChipIds[4] = {18, 22, 22, 23};
  AdapterRecord* ad = device->adapter;
  const uint32_t index = uint32_t(ad->info.family) - 1;
  ad->chipId = index < 4 ? kChipIds[index] : 22;
}

void __glQ7InitDeviceHooks(DeviceRecord* device) {
  DeviceHooks& h = device->hooks;
  h = DeviceHooks{};
  h.hook0 = __glQ7ExcDeviceHookTrue;
  h.hook1 = __glQ7ExcDeviceHookTrue;
  h.hook2 = deviceHookOne;
  h.releaseScreenSlot = __glQ7DeviceReleaseScreenSlot;
  h.createContext = __glQ7ExcCreateContext;
  h.initDrawable = __glQ7ExcInitDrawableHooks;
  h.getString = __glQ7ExcGetString;
  h.hook8 = deviceHookOne;
  // Hooks 7, 9 and 11 (pixel-format list, lookup, screen copy) have no callers.
  AdapterRecord* ad = device->adapter;
  const uint32_t chip = ad->chipId;
  if (chip == 18 || chip == 22 || chip == 23) {
    ad->chipByteTable = __glQ7ChipByteTable;
    ad->emitterTable = &__glQ7CommandEmitterTable;
    h.chooseRenderFormat = __glQ7ExcChooseRenderFormat;
    h.chooseTextureFormat = __glQ7ExcChooseTextureFormat;
  }
}

uint32_t __glQ7CreateDevice(ScreenThreadTable* table) {
  __glQ7ReadOglOptions();
  memset(&__glScreenCopyState, 0, sizeof __glScreenCopyState);
  __glScreenCopyState.creatorPid = table->creatorPid;
  osLoadVmi(__glOptVmi);
  __glHostMemoryFigure = __driImports.hostMemory ? __driImports.hostMemory(0) : 0;

  SvcAdapterDesc adapterDesc = {};
  if (!svcOpenAdapter(table->fd, 0, &adapterDesc)) return 1;

  if (!table->device && !buildDevice(table, adapterDesc)) {
    __glQ7DestroyDevice(&table->device);
    return 1;
  }

  DeviceRecord* dev = table->device;
  const uint32_t index = adapterDesc.adapterIndex;
  if (index >= kDeviceScreenSlots) {  // an index the record has no room for
    __glQ7DestroyDevice(&table->device);
    return 1;
  }
  if (dev->screenSlots[index]) return 1;
  ScreenSlotRecord* slot = nullptr;
  if (osAllocMemT(&slot) != kOsMemOk) {
    __glQ7DestroyDevice(&table->device);
    return 1;
  }
  dev->screenSlots[index] = slot;
  return 1;
}

void __glQ7DestroyDevice(DeviceRecord** location) {
  if (!location || !*location) return;
  DeviceRecord* dev = *location;
  AdapterRecord* ad = dev->adapter;

  // The application rule for ids 105 and 94 would write a timeout 3000 bytes
  // into the kernel device; that field holds a kernel handle here, not the
  // address of a record, so nothing is written through it.
  for (ScreenSlotRecord*& slot : dev->screenSlots) releaseSlotRecord(&slot);

  if (ad) {
    // Streaming buffers of thread slots that were never let go go with the
    // device, while its screen state and managers still exist.
    for (uint32_t slot = 0; slot < kAdapterThreadSlots; ++slot)
      __glQ7ExcReleaseScreenBuffer(dev, slot, nullptr);
    if (ad->screenManager) svcSetDeviceActive(ad->screenManager, 0);
    // Only a state that osAlloc prepared holds anything to release.
    if (ad->screenState.device.clientKind != 0) osFree(nullptr, &ad->screenState);
    // The slot managers go first: what their unsubmitted commands used may
    // wait on the screen manager's deferred list.
    for (CommandManager*& cm : ad->slotManagers) {
      if (!cm) continue;
      const uint32_t id = cmDestroy(&cm);
      if (id < kAdapterThreadSlots) ad->idInUse[id] = 0;
    }
    cmDestroy(&ad->screenManager);
    // The screen state's release above still takes the adapter's mutexes.
    __driUseCountedMutexRelease(&ad->mutex);
    __driUseCountedMutexRelease(&ad->slotMutex);
  }
  if (dev->kernel.kernelDeviceCreated || dev->kernel.bufferManager) svcDestroyDevice(dev);
  if (ad) osFreeMem(ad);
  osFreeMem(dev);
  *location = nullptr;
}

HwScreenStreams** __glQ7DeviceScreenStreams(DeviceRecord* device, uint32_t slot) {
  AdapterRecord* ad = __glQ7DeviceAdapter(device);
  return ad && slot < kAdapterThreadSlots ? &ad->screenStreams[slot] : nullptr;
}

HwContextHead* __glQ7DeviceScreenState(DeviceRecord* device) {
  AdapterRecord* ad = __glQ7DeviceAdapter(device);
  return ad ? &ad->screenState : nullptr;
}

uint32_t __glQ7DeviceVideoMemory(const DeviceRecord* device) {
  return device ? device->videoMemorySize : 0;
}

uint32_t __glQ7DeviceReleaseScreenSlot(DeviceRecord* device, uint32_t slot,
                                       DriSlotReleaseFn release) {
  AdapterRecord* ad = __glQ7DeviceAdapter(device);
  if (!ad || slot >= kAdapterThreadSlots) return 1;
  const GLImports& im = ad->screenState.imports;
  {
    OsMutexGuard guard(&ad->slotMutex.mutex, im.mutexLock, im.mutexUnlock);
    __glQ7ExcReleaseScreenBuffer(device, slot, release);
    __glQ7ExcReleaseScreenSlot(device, slot);
  }
  return 1;
}
