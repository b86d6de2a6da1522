// Hardware-context services that device creation calls, until the hardware
// context is built: the screen-level state gets its HwDevice and application
// flags.
#include <cstring>

#include "driver/device.h"
#include "driver/imports.h"
#include "platform/os.h"

// Prepares hardware state from its adapter: it takes over the screen's command manager,
// initialises the device on it, then allocates the application flags. It returns 1 when all of
// that works and 0 otherwise; osFree releases the device and the flags.
uint32_t osAlloc(GLContext* gc, HwContextHead* state) {
  AdapterRecord* ad = state->deviceLink ? state->deviceLink->adapter : nullptr;
  if (!ad) return 0;
  state->commandManager = ad->screenManager;
  state->device.commandManager = ad->screenManager;
  // Only a call without a GL context claims the manager, so later per-context calls leave its
  // owner unchanged.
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
  // Zero means success here, the reverse of this function's own result.
  if (__glQ7InitHwDevice(&request) != 0) return 0;

  if (osAllocMemT(&state->appFlags) != kOsMemOk) return 0;
  // Read after device initialisation, which receives this device through the request.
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

