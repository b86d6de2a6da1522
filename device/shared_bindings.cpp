// The lock of the shared binding bookkeeping, and the patch lookups of a
// share group's members let go of a freed allocation.
#include "device/shared_bindings.h"

#include "context_access.h"
#include "platform/cm.h"

std::mutex& __glQ7ExcSharedBindingLock() {
  static std::mutex lock;
  return lock;
}

void __glQ7ExcForgetGroupAllocation(CommandManager*, const __SvcAllocation* allocation) {
  // The context that frees it holds its group's lock; without one it
  // shares nothing.
  GLContext* gc = __glShareActingContext();
  if (!gc || !__glShareLockOf(gc)) return;
  hwdev::forEachGroupHw(gc, [allocation](HwContext* member) {
    for (CmPatchLookup& lookup : member->head.patchSlots) {
      if (!lookup.entries) continue;
      for (uint32_t j = 0; j < lookup.entryCount; ++j)
        if (lookup.entries[j].allocation == allocation) {
          lookup.entries[j].allocation = nullptr;
          lookup.entries[j].offset = 0;
        }
    }
  });
}
