// The thread tables of live screens. A thread that exits after its screen
// was destroyed must not touch the freed table, so thread exit works on a
// table only while it is still registered, under the registry's lock.
#include <pthread.h>

#include "driver/screen.h"
#include "platform/mutex_guard.h"

namespace {
constexpr unsigned kMaxLiveTables = 256;
pthread_mutex_t gRegistryLock = PTHREAD_MUTEX_INITIALIZER;
ScreenThreadTable* gLiveTables[kMaxLiveTables];
}  // namespace

void __driRegisterThreadTable(ScreenThreadTable* table) {
  OsMutexGuard guard(&gRegistryLock);
  for (ScreenThreadTable*& entry : gLiveTables)
    if (!entry) {
      entry = table;
      break;
    }
}

void __driUnregisterThreadTable(ScreenThreadTable* table) {
  OsMutexGuard guard(&gRegistryLock);
  for (ScreenThreadTable*& entry : gLiveTables)
    if (entry == table) entry = nullptr;
}

bool __driLockLiveThreadTable(ScreenThreadTable* table) {
  pthread_mutex_lock(&gRegistryLock);
  for (ScreenThreadTable* entry : gLiveTables)
    if (entry && entry == table) return true;
  pthread_mutex_unlock(&gRegistryLock);
  return false;
}

void __driUnlockLiveThreadTables() { pthread_mutex_unlock(&gRegistryLock); }
