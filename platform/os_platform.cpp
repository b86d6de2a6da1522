// The optional platform library "q7g_vmi.so", the life cycle of the layer
// and its fixed platform answers.
#include <dlfcn.h>

#include "platform/os.h"

namespace {
// Held between device creation and destruction, which the DRI layer
// serialises. The "ioctl" entry is kept, never called.
void* g_vmiHandle = nullptr;
void* g_vmiIoctl = nullptr;
uint32_t g_initialized = 0;

void platformCleanup() {}

struct DriverParameterDefault {
  int32_t id;
  uint32_t value;
};
constexpr DriverParameterDefault kDriverParameterDefaults[] = {
    {2, 1}, {10, 1}, {11, 4}, {12, 2048}, {-1, 0}};
}  // namespace

uint32_t osLoadVmi(uint32_t vmiOption) {
  if (vmiOption == 0) return 1;
  dlerror();
  g_vmiHandle = dlopen("q7g_vmi.so", RTLD_NOW | RTLD_GLOBAL);
  if (dlerror() != nullptr) return 0;
  g_vmiIoctl = dlsym(g_vmiHandle, "ioctl");
  return g_vmiIoctl ? 1 : 0;
}

uint32_t osUnloadVmi(uint32_t vmiOption) {
  if (g_vmiHandle) {
    if (vmiOption != 0) dlclose(g_vmiHandle);
    g_vmiHandle = nullptr;
    g_vmiIoctl = nullptr;
  }
  return 1;
}

uint32_t osVmiPresent() { return g_vmiIoctl ? 1 : 0; }

uint32_t osInitialize(uint64_t** record) {
  g_initialized = 1;
  if (record && *record) **record = 1;
  return 0;
}

uint32_t osTerminate() {
  platformCleanup();
  g_initialized = 0;
  return 0;
}

uint32_t osQueryPlatformCode() { return 0; }

uint32_t osReadPlatformAppProfile(void*, void** buffer, uint32_t* size) {
  *buffer = nullptr;
  *size = 0;
  return kStatusNotImplemented;
}

// No override record is ever installed, so every id answers its default.
uint32_t osQueryDriverParameter(uint32_t id) {
  for (const auto& d : kDriverParameterDefaults) {
    if (d.id == -1) break;
    if (uint32_t(d.id) == id) return d.value;
  }
  return 0;
}
