// What the generated entry points need: the current context, the slot of the
// block in force, and the trace-event sender.
#pragma once

#include <cstdint>
#include <cstring>

#include "api/entry.h"
#include "api/glapi.h"
#include "api_gen/dispatch_access.h"
#include "api_gen/entry_decls.h"
#include "platform/mutex_guard.h"

struct GLContext;

inline GLContext* __glEntryContext() { return static_cast<GLContext*>(__glapiCurrentContext()); }

// A word of the context record at a byte offset the dispatch face gives.
template <typename T>
inline T __glEntryContextWord(const GLContext* gc, size_t at) {
  T word;
  memcpy(&word, reinterpret_cast<const char*>(gc) + at, sizeof word);
  return word;
}

// The block a context has in force, fetched anew (the dispatch offset is
// the byte offset of the block's first slot).
inline const GLDispatchTable* __glEntryBlockOf(const GLContext* gc) {
  const uint32_t offset = __glEntryContextWord<uint32_t>(gc, kGLContextDispatchOffsetAt);
  return reinterpret_cast<const GLDispatchTable*>(reinterpret_cast<const char*>(gc) + offset -
                                                  offsetof(GLDispatchTable, slots));
}
inline const GLDispatchTable* __glEntryBlock() { return __glEntryBlockOf(__glEntryContext()); }

// The share group's lock of a context that shares objects with others,
// null for a context alone (one load: the entry points read it per call).
inline OsRecursiveLock* __glEntryShareLock(const GLContext* gc) {
  return __atomic_load_n(reinterpret_cast<OsRecursiveLock* const*>(
                             reinterpret_cast<const char*>(gc) + kGLContextShareLockAt),
                         __ATOMIC_ACQUIRE);
}

// The word that counts how deep gc's thread is inside entry points of gc.
inline uint32_t* __glEntryDepthOf(const GLContext* gc) {
  return reinterpret_cast<uint32_t*>(const_cast<char*>(reinterpret_cast<const char*>(gc)) +
                                     kGLContextCommandDepthAt);
}

// Counts one command of gc on this thread for its duration. A context alone
// runs its commands without a lock; the thread that makes a first context
// sharing with it publishes the group's lock and then waits until the count
// is 0. The raise is ordered before the lock's load by the compiler only:
// that thread's process-wide memory barrier orders it for the processor.
class GLEntryCommandScope {
 public:
  [[gnu::always_inline]] explicit GLEntryCommandScope(const GLContext* gc)
      : depth_(__glEntryDepthOf(gc)) {
    __atomic_store_n(depth_, __atomic_load_n(depth_, __ATOMIC_RELAXED) + 1, __ATOMIC_RELAXED);
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
  }
  [[gnu::always_inline]] ~GLEntryCommandScope() {
    __atomic_store_n(depth_, __atomic_load_n(depth_, __ATOMIC_RELAXED) - 1, __ATOMIC_RELEASE);
  }
  GLEntryCommandScope(const GLEntryCommandScope&) = delete;
  GLEntryCommandScope& operator=(const GLEntryCommandScope&) = delete;

 private:
  uint32_t* depth_;
};

// The same count for a command that no other command of gc encloses on this
// thread (the entry points test that first): the count goes from 0 to 1 and
// back by storing constants, so one call's count does not wait for the last
// call's store to be read back.
class GLEntryOuterCommandScope {
 public:
  [[gnu::always_inline]] explicit GLEntryOuterCommandScope(const GLContext* gc)
      : depth_(__glEntryDepthOf(gc)) {
    __atomic_store_n(depth_, 1u, __ATOMIC_RELAXED);
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
  }
  [[gnu::always_inline]] ~GLEntryOuterCommandScope() {
    __atomic_store_n(depth_, 0u, __ATOMIC_RELEASE);
  }
  GLEntryOuterCommandScope(const GLEntryOuterCommandScope&) = delete;
  GLEntryOuterCommandScope& operator=(const GLEntryOuterCommandScope&) = delete;

 private:
  uint32_t* depth_;
};

// Whether a command of gc is running on this thread already.
inline bool __glEntryInsideCommand(const GLContext* gc) {
  return __atomic_load_n(__glEntryDepthOf(gc), __ATOMIC_RELAXED) != 0;
}

// Holds the share group's lock for one command.
class GLEntryShareScope {
 public:
  explicit GLEntryShareScope(OsRecursiveLock* lock) : lock_(lock) { osRecursiveLock(lock_); }
  ~GLEntryShareScope() { osRecursiveUnlock(lock_); }
  GLEntryShareScope(const GLEntryShareScope&) = delete;
  GLEntryShareScope& operator=(const GLEntryShareScope&) = delete;

 private:
  OsRecursiveLock* lock_;
};

// A command of a context in a share group: the slot's function under the
// group's lock. Kept out of line, so the entry points of a context alone
// save no register for it.
template <typename Fn, typename... Args>
[[gnu::noinline, gnu::cold]] auto __glEntryShared(OsRecursiveLock* lock, Fn fn, Args... args) {
  GLEntryShareScope share(lock);
  return fn(args...);
}

// A command of gc entered while another command of gc runs on this thread
// (one the application makes from inside a command): counted on top of the
// enclosing one, under the group's lock when gc shares. Out of line too.
template <typename Fn, typename... Args>
[[gnu::noinline, gnu::cold]] auto __glEntryNested(const GLContext* gc, Fn fn, Args... args) {
  GLEntryCommandScope command(gc);
  if (OsRecursiveLock* lock = __glEntryShareLock(gc)) {
    GLEntryShareScope share(lock);
    return fn(args...);
  }
  return fn(args...);
}

// Sends a trace event to the kernel device of the context's screen.
void __glPerfEventSend(const GLContext* gc, uint32_t id);
