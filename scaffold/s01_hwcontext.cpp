// Hardware-context services that device creation calls, until the hardware
// context is built: the screen-level state gets its HwDevice and application
// flags, command managers get their kernel contexts, and the device hooks
// answer without doing anything.
#include <cstring>

#include "driver/device.h"
#include "driver/imports.h"
#include "platform/os.h"

namespace {

uint32_t commandBufferHook(CommandManager*, CmBufferRequest* request) {
  if (request) request->dwordCount = request->mode == kCmBufferQuery ? CilRelocationTypeTable[95] : 0;
  return 1;
}

}  // namespace

uint32_t osAlloc(GLContext* gc, HwContextHead* state) {
  AdapterRecord* ad = state->deviceLink ? state->deviceLink->adapter : nullptr;
  if (!ad) return 0;
  state->commandManager = ad->screenManager;
  state->device.commandManager = ad->screenManager;
  if (!gc && ad->screenManager) {
    ad->screenManager->owner = reinterpret_cast<HwContext*>(state);
    ad->screenManager->bound = 1;
  }
  state->imports = gc ? *__glContextImports(gc) : __driImports;

  HwInitRequest request = {};
  request.clientKind = kHwClientOpenGL;
  request.commandManager = state->commandManager;
  request.deviceInformation = &ad->info;
  request.device = &state->device;
  if (__glQ7InitHwDevice(&request) != 0) return 0;

  if (osAllocMemT(&state->appFlags) != kOsMemOk) return 0;
  state->appFlags->appRecord = state->device.appRecord;
  return 1;
}

void osFree(GLContext*, HwContextHead* state) {
  __glQ7ReleaseHwDevice(&state->device);
  if (state->appFlags) osFreeMem(state->appFlags);
  state->appFlags = nullptr;
}

void __glQ7ExcInitChipCaps(HwContextHead* state) {
  if (state->appFlags) state->appFlags->flagWord = 0;
}

uint32_t cmCreate(DeviceRecord* device, CommandManager** manager, uint32_t id) {
  auto* cm = static_cast<CommandManager*>(__driImports.calloc(nullptr, 1, sizeof(CommandManager)));
  *manager = cm;
  if (!cm) return 0;
  cm->device = device;
  cm->engineCount = svcQueryEngineCount(cm);
  cm->creationWord = 1;
  cm->id = id;
  cm->bufferCallback = commandBufferHook;
  cm->screenManager = id == 0 ? 1 : 0;
  cm->dumpSwitch = __glOptDumpCommandData;
  memcpy(cm->dumpPath, __glOptChipImageDumpPath, sizeof cm->dumpPath);
  cm->dumpPath[sizeof cm->dumpPath - 1] = '\0';
  cm->kernelDeviceWord = device->kernel.kernelDeviceId;
  cmSetModeWord(cm, 0, 1);
  if (!svcCreateContexts(cm)) return 0;
  for (uint32_t i = 0; i < cm->engineCount && i < kCmMaxEngines; ++i) {
    CommandEngine& e = cm->engines[i];
    e.deferredAllocations.next = e.deferredAllocations.prev = &e.deferredAllocations;
    e.deferredResources.next = e.deferredResources.prev = &e.deferredResources;
    e.stagingArea = static_cast<uint32_t*>(__driImports.malloc(nullptr, kCmStagingBytes));
  }
  return 1;
}

uint32_t cmDestroy(CommandManager** manager) {
  CommandManager* cm = manager ? *manager : nullptr;
  if (!cm) return 0;
  const uint32_t id = cm->id;
  svcDestroyContexts(cm);
  for (CommandEngine& e : cm->engines) {
    if (e.stagingArea) __driImports.free(nullptr, e.stagingArea);
    e.stagingArea = nullptr;
  }
  __driImports.free(nullptr, cm);
  *manager = nullptr;
  return id;
}

uint32_t __glQ7ExcReleaseScreenSlot(DeviceRecord* device, uint32_t slot) {
  AdapterRecord* ad = __glQ7DeviceAdapter(device);
  if (!ad || slot >= kAdapterThreadSlots || !ad->slotManagers[slot]) return 1;
  const uint32_t id = cmDestroy(&ad->slotManagers[slot]);
  if (id < kAdapterThreadSlots) ad->idInUse[id] = 0;
  return 1;
}

