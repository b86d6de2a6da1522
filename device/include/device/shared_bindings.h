// The binding bookkeeping of resources that several contexts of a share
// group bind, each from its own thread: a buffer's stage slot masks and use
// count, a resource record's use count. It changes only under this lock,
// together with what the last use releases, so that one context's last
// unbinding and another's first binding never interleave.
#pragma once

#include <mutex>

std::mutex& __glQ7ExcSharedBindingLock();

// Holds the lock for a scope.
class HwSharedBindingGuard {
 public:
  HwSharedBindingGuard() : lock_(__glQ7ExcSharedBindingLock()) {}

 private:
  std::lock_guard<std::mutex> lock_;
};

struct CommandManager;
struct __SvcAllocation;

// Clears the patch lookups of the other members of the share group of the
// context bound to cm that name an allocation being freed; they would
// re-emit its address at their next command buffer. Nothing for a context
// that shares with none.
void __glQ7ExcForgetGroupAllocation(CommandManager* cm, const __SvcAllocation* allocation);
