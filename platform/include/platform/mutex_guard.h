// A mutex held for the length of a scope. The lock and unlock functions are
// pthread's unless the caller passes others (the entries of an import table,
// say); a null function is not called.
#pragma once

#include <pthread.h>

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
