// Registration of the entry tables' names with the shared dispatch library,
// and the screen tables built from the offsets it hands out.
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>

#include "api/entry.h"
#include "api/glapi.h"
#include "platform/mutex_guard.h"
#include "platform/os.h"

int32_t* __driEntryOffsets;

namespace {

pthread_once_t gPlainOnce = PTHREAD_ONCE_INIT;
pthread_once_t gTracedOnce = PTHREAD_ONCE_INIT;

// Every offset array a registration made (at most one per once-flag). An
// array stays while the module is loaded, as a screen of the other kind may
// still be reading it; all go when the module is unloaded.
constexpr int kMaxRegistrations = 2;
int32_t* gRegistrations[kMaxRegistrations];
pthread_mutex_t gRegistrationsLock = PTHREAD_MUTEX_INITIALIZER;

// Keeps the array for the unload; false when every place is taken.
bool keepRegistration(int32_t* offsets) {
  OsMutexGuard guard(&gRegistrationsLock);
  for (int32_t*& slot : gRegistrations) {
    if (!slot) {
      slot = offsets;
      return true;
    }
  }
  return false;
}

// Module unload: no screen is left to read the arrays. The published pointer
// is cleared first, so a late reader finds no table rather than freed memory.
__attribute__((destructor)) void releaseRegistrations() {
  __atomic_store_n(&__driEntryOffsets, nullptr, __ATOMIC_RELEASE);
  OsMutexGuard guard(&gRegistrationsLock);
  for (int32_t*& slot : gRegistrations) {
    if (slot) osFreeMem(slot);
    slot = nullptr;
  }
}

// The library's table can be no larger than this; a larger size is refused.
constexpr int32_t kMaxLibraryTableSize = 1 << 20;

const GLEntryTable& chosenTable(bool traced) {
  return traced ? __driPerfEventEntryTable : __driEntryTable;
}

}  // namespace

bool __driPerfEventRequested() {
  if (getenv("OGL_PERF_EVENT") != nullptr) return true;
  return access("/etc/Enable_PerfEvent", F_OK) == 0;
}

uint64_t __driEntryNop() { return 0; }

void __driRegisterEntryTable() {
  const GLEntryTable& table = chosenTable(__driPerfEventRequested());
  int32_t* offsets = nullptr;
  if (osAllocMem(uint32_t(sizeof(int32_t)) * uint32_t(table.count), kTagDQ7,
                 reinterpret_cast<void**>(&offsets)) != kOsMemOk) {
    return;
  }
  for (int32_t i = 0; i < table.count; ++i) {
    offsets[i] = _glapi_add_dispatch ? _glapi_add_dispatch(table.rows[i].names, nullptr) : -1;
  }
  // Only the once-flags call this; a further call finds no place to keep its
  // array and leaves the published one as it was.
  if (!keepRegistration(offsets)) {
    osFreeMem(offsets);
    return;
  }
  // Published only when complete: a screen of the other kind may be reading
  // the earlier array at this moment (it holds the same values).
  __atomic_store_n(&__driEntryOffsets, offsets, __ATOMIC_RELEASE);
}

GLEntryPoint* __driBuildDispatchArray() {
  const bool traced = __driPerfEventRequested();
  if (!_glapi_get_dispatch_table_size || !_glapi_add_dispatch) return nullptr;
  const int32_t n = _glapi_get_dispatch_table_size();
  if (n <= 0 || n > kMaxLibraryTableSize) return nullptr;

  GLEntryPoint* entries = nullptr;
  if (osAllocMem(uint32_t(sizeof(GLEntryPoint)) * uint32_t(n), kTagDQ7,
                 reinterpret_cast<void**>(&entries)) != kOsMemOk) {
    return nullptr;
  }
  pthread_once(traced ? &gTracedOnce : &gPlainOnce, __driRegisterEntryTable);

  // An entry the library knows but no row fills would otherwise be a null
  // the library jumps through.
  for (int32_t i = 0; i < n; ++i) entries[i] = reinterpret_cast<GLEntryPoint>(&__driEntryNop);

  const int32_t* offsets = __atomic_load_n(&__driEntryOffsets, __ATOMIC_ACQUIRE);
  if (offsets) {
    const GLEntryTable& table = chosenTable(traced);
    for (int32_t i = 0; i < table.count; ++i) {
      const int32_t offset = offsets[i];
      if (offset < 0 || offset >= n) continue;
      entries[offset] = table.rows[i].entry;  // a later row sharing an offset wins
    }
  }
  return entries;
}
