// A mutex held for the length of a scope. The lock and unlock functions are
// pthread's unless the caller passes others (the entries of an import table,
// say); a null function is not called.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <type_traits>

class OsMutexGuard {
 public:
  using LockFn = int (*)(pthread_mutex_t*);

  explicit OsMutexGuard(pthread_mutex_t* m, LockFn lock = pthread_mutex_lock,
                        LockFn unlock = pthread_mutex_unlock)
      : mutex_(m), unlock_(unlock) {
    if (lock) lock(mutex_);
  }
  ~OsMutexGuard() {
    if (unlock_) unlock_(mutex_);
  }
  OsMutexGuard(const OsMutexGuard&) = delete;
  OsMutexGuard& operator=(const OsMutexGuard&) = delete;

 private:
  pthread_mutex_t* mutex_;
  LockFn unlock_;
};

// A recursive lock that is valid when zero-filled (a glibc mutex of all zero
// bytes is an unlocked default mutex), so records made with calloc or memset
// need no construction.
struct OsRecursiveLock {
  pthread_mutex_t mutex;
  unsigned long owner;  // pthread_self() of the holder, 0 when free
  uint32_t depth;
};
static_assert(std::is_integral_v<pthread_t> && sizeof(pthread_t) == sizeof(unsigned long));

inline void osRecursiveLock(OsRecursiveLock* l) {
  const unsigned long self = pthread_self();
  std::atomic_ref<unsigned long> owner(l->owner);
  // Only this thread ever stores its own id, so seeing it means it holds it.
  if (owner.load(std::memory_order_relaxed) == self) {
    l->depth++;
    return;
  }
  pthread_mutex_lock(&l->mutex);
  owner.store(self, std::memory_order_relaxed);
  l->depth = 1;
}

inline void osRecursiveUnlock(OsRecursiveLock* l) {
  if (--l->depth != 0) return;
  std::atomic_ref<unsigned long>(l->owner).store(0, std::memory_order_relaxed);
  pthread_mutex_unlock(&l->mutex);
}

class OsRecursiveGuard {
 public:
  explicit OsRecursiveGuard(OsRecursiveLock* l) : lock_(l) { osRecursiveLock(lock_); }
  ~OsRecursiveGuard() { osRecursiveUnlock(lock_); }
  OsRecursiveGuard(const OsRecursiveGuard&) = delete;
  OsRecursiveGuard& operator=(const OsRecursiveGuard&) = delete;

 private:
  OsRecursiveLock* lock_;
};
