// Screen initialisation and destruction: the DriverScreen with its thread
// table, the buffer manager, the binding to the shared dispatch library, the
// device, the API versions, the screen's dispatch table and configurations.
#include "driver/screen.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/entry.h"
#include "api/glapi.h"
#include "driver/context.h"
#include "driver/device.h"
#include "driver/dri_driver.h"
#include "platform/mutex_guard.h"
#include "platform/os.h"

namespace {

std::atomic<const char*> gIssuePath{nullptr};
std::atomic<const char*> gCmdlinePath{nullptr};

const char* issuePath() {
  const char* p = gIssuePath.load(std::memory_order_acquire);
  return p ? p : "/etc/issue";
}

const char* cmdlinePath() {
  const char* p = gCmdlinePath.load(std::memory_order_acquire);
  return p ? p : "/proc/self/cmdline";
}

// 0 when the system names itself Ubuntu or Kylin in the first bytes of its
// issue file, else 1.
uint32_t loaderBufferLayout() {
  FILE* f = fopen(issuePath(), "rb");
  if (!f) return 1;
  char head[6] = {};
  const size_t n = fread(head, 1, sizeof head, f);
  fclose(f);
  if (n >= 6 && memcmp(head, "Ubuntu", 6) == 0) return 0;
  if (n >= 5 && memcmp(head, "Kylin", 5) == 0) return 0;
  return 1;
}

// Every process name read so far, each kept once: screens and drawables hold
// the text for as long as the module is loaded, on any thread. The list
// stays as short as the distinct names the process had.
struct ProcessName {
  ProcessName* next;
  char text[1];  // as long as the name
};
ProcessName* gProcessNames = nullptr;
pthread_mutex_t gProcessNamesLock = PTHREAD_MUTEX_INITIALIZER;

// The kept copy of name, null when memory runs out.
const char* keepProcessName(const char* name) {
  ProcessName* found;
  {
    OsMutexGuard guard(&gProcessNamesLock);
    found = gProcessNames;
    while (found && strcmp(found->text, name) != 0) found = found->next;
    if (!found) {
      const size_t length = strlen(name);
      found = static_cast<ProcessName*>(malloc(sizeof(ProcessName) + length));
      if (found) {
        memcpy(found->text, name, length + 1);
        found->next = gProcessNames;
        gProcessNames = found;
      }
    }
  }
  return found ? found->text : nullptr;
}

// Module unload: nothing is left that points at the names.
__attribute__((destructor)) void releaseProcessNames() {
  OsMutexGuard guard(&gProcessNamesLock);
  while (ProcessName* p = gProcessNames) {
    gProcessNames = p->next;
    free(p);
  }
}

void queryKernel(int fd, QmInfoQuery* query, uint32_t kind, uint32_t* answer) {
  query->kind = kind;
  qmQueryInfo(fd, query);  // a failed query leaves the answer as it was
  *answer = query->u.answer;
}

// Gives back everything a screen holds. Only the process that created the
// screen touches its device and thread slots.
void releaseScreen(DriScreen* screen, DriverScreen* ds) {
  ScreenThreadTable* table = &ds->threads;
  __driUnregisterThreadTable(table);
  if (table->initialised && getpid() == table->creatorPid) {
    DeviceRecord* dev = table->device;
    {
      OsMutexGuard guard(&table->mutex.mutex, __driImports.mutexLock, __driImports.mutexUnlock);
      for (ThreadSlot& slot : table->slots) {
        if (slot.index == -1) continue;
        __glRegisterCallback(slot.index, __driSlotRelease);
        if (dev && dev->hooks.releaseScreenSlot)
          dev->hooks.releaseScreenSlot(dev, uint32_t(slot.index), __driSlotRelease);
        slot.index = -1;
        slot.thread = 0;
        if (slot.perThread) __driSlotRelease(slot.perThread);
        slot.perThread = nullptr;
      }
      __driDestroyDevice(table);
    }
    __driImports.mutexRelease(&table->mutex);
  }
  if (ds->bufferManager) qm_bufmgr_destroy(ds->bufferManager);
  ds->bufferManager = nullptr;
  if (ds->glapiDispatch) osFreeMem(ds->glapiDispatch);
  ds->glapiDispatch = nullptr;
  osFreeMem(ds);
  screen->driverPrivate = nullptr;
}

}  // namespace

void __driSetIssuePathForTest(const char* path) {
  gIssuePath.store(path, std::memory_order_release);
}

void __driSetCmdlinePathForTest(const char* path) {
  gCmdlinePath.store(path, std::memory_order_release);
}

const char* __driGetProcessName() {
  FILE* f = fopen(cmdlinePath(), "rb");
  if (!f) return "Unknown";
  char* line = nullptr;
  size_t capacity = 0;
  const ssize_t n = getdelim(&line, &capacity, '\n', f);
  fclose(f);
  if (n < 0 || !line) {
    free(line);
    return "Unknown";
  }
  // The first argument ends at the first null; keep its last path component.
  const char* name = line;
  if (const char* slash = strrchr(line, '/')) name = slash + 1;
  if (char* blank = strchr(const_cast<char*>(name), ' ')) *blank = '\0';
  const char* kept = keepProcessName(name);
  free(line);
  return kept ? kept : "Unknown";
}

DriConfig** __driBuildScreenConfigs() {
  struct Pass {
    const uint8_t* depth;
    const uint8_t* stencil;
    unsigned pairs;
    const uint8_t* depth2;  // format 2
    const uint8_t* stencil2;
    unsigned pairs2;
    const uint32_t* dbModes;
    unsigned numDbModes;
    const uint8_t* samples;
    unsigned numSamples;
    bool accum;
  };
  static constexpr uint8_t kD1[] = {0, 24}, kS1[] = {0, 8};
  static constexpr uint8_t kD1b[] = {0, 16, 24}, kS1b[] = {0, 0, 8};
  static constexpr uint8_t kD2[] = {24}, kS2[] = {8};
  static constexpr uint8_t kD2b[] = {16}, kS2b[] = {0};
  static constexpr uint8_t kD3b[] = {0, 16}, kS3b[] = {0, 0};
  static constexpr uint32_t kDbBoth[] = {0x8063, 0x8000}, kDbDouble[] = {0x8063};
  static constexpr uint8_t kNoSamples[] = {0}, kMsaa[] = {4, 8};
  static constexpr Pass kPasses[] = {
      {kD1, kS1, 2, kD1b, kS1b, 3, kDbBoth, 2, kNoSamples, 1, false},
      {kD2, kS2, 1, kD2b, kS2b, 1, kDbDouble, 1, kNoSamples, 1, true},
      {kD1, kS1, 2, kD3b, kS3b, 2, kDbDouble, 1, kMsaa, 2, false},
  };
  static constexpr uint32_t kFormats[] = {7, 8, 2};

  DriConfig** all = nullptr;
  for (const Pass& p : kPasses) {
    for (uint32_t format : kFormats) {
      const bool rgb565 = format == 2;
      DriConfig** part = __driCreateConfigs(
          format, rgb565 ? p.depth2 : p.depth, rgb565 ? p.stencil2 : p.stencil,
          rgb565 ? p.pairs2 : p.pairs, p.dbModes, p.numDbModes, p.samples, p.numSamples, p.accum);
      if (!part) {
        __driFreeConfigs(all);
        return nullptr;
      }
      all = all ? __driConcatConfigs(all, part) : part;
      if (!all) return nullptr;
    }
  }
  return all;
}

uint32_t __driDestroyDevice(ScreenThreadTable* table) {
  if (table->device) __glQ7DestroyDevice(&table->device);
  osUnloadVmi(__glOptVmi);
  osTerminate();
  return 1;
}

const DriConfig** __driScreenInit(DriScreen* screen) {
  if (!screen) return nullptr;
  const char* processName = __driGetProcessName();

  DriverScreen* ds = nullptr;
  if (osAllocMemT(&ds) != kOsMemOk) return nullptr;
  ds->loaderBufferLayout = loaderBufferLayout();
  ds->fd = screen->fd;
  ds->bufferManager = qm_bufmgr_init(screen->fd);
  if (!ds->bufferManager || !__driLoadGlapi()) {
    releaseScreen(screen, ds);
    return nullptr;
  }

  // A context creation on another thread copies the record; never mid-fill.
  {
    OsMutexGuard guard(&__driImportsLock);
    __driFillImports(&__driImports);
  }

  ScreenThreadTable* table = &ds->threads;
  table->creatorPid = getpid();
  __driImports.mutexInit(&table->mutex);
  table->initialised = 1;
  for (ThreadSlot& slot : table->slots) {
    slot.thread = 0;
    slot.index = -1;
  }
  __driRegisterThreadTable(table);
  table->fd = screen->fd;

  __glQ7CreateDevice(table);
  DeviceRecord* dev = table->device;
  if (!dev) {
    releaseScreen(screen, ds);
    return nullptr;
  }
  ds->videoMemorySize = dev->videoMemorySize;
  ds->rendererName = dev->rendererName;

  QmInfoQuery query = {};
  queryKernel(screen->fd, &query, QM_QUERY_DEVICE_ID, &ds->deviceId);
  queryKernel(screen->fd, &query, QM_QUERY_VENDOR_ID, &ds->vendorId);

  ds->processName = processName;
  screen->driverPrivate = ds;
  screen->maxGLCoreVersion = kScreenVersionCore;
  screen->maxGLCompatVersion = kScreenVersionCompat;
  screen->maxGLES1Version = kScreenVersionES1;
  screen->maxGLES2Version =
      strcmp(processName, "gnome-shell") == 0 ? kScreenVersionES2GnomeShell : kScreenVersionES2;
  screen->extensions = __driScreenExtensions;

  __driBuildScreenDispatch(ds);
  DriConfig** configs = ds->glapiDispatch ? __driBuildScreenConfigs() : nullptr;
  if (!configs) {
    screen->extensions = __driEmptyExtensions;
    releaseScreen(screen, ds);
    return nullptr;
  }
  return const_cast<const DriConfig**>(configs);
}

void __driScreenDestroy(DriScreen* screen) {
  DriverScreen* ds = __driScreenPrivate(screen);
  if (!ds) return;
  releaseScreen(screen, ds);
}
