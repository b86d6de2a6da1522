// The lock of the shared binding bookkeeping.
#include "device/shared_bindings.h"

std::mutex& __glQ7ExcSharedBindingLock() {
  static std::mutex lock;
  return lock;
}
