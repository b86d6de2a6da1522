// The share group of contexts that share objects: one recursive lock that
// every command of a member holds (the entry points take it), so the shared
// objects, their hardware records and the members' cached references to
// them change on one thread at a time; the list of members, so that what one
// member frees is let go by the others too. A context that shares with no
// other has no group and takes no lock.
#pragma once

#include <cstdint>

#include "gl/context.h"
#include "platform/mutex_guard.h"

struct GLShareGroup {
  OsRecursiveLock lock;
  uint32_t members;   // contexts on the list
  GLContext* first;   // the list, through GLContext::shareNext
};

// Puts gc into the group of share (making the group when share has none yet)
// and shares the modules' objects with it, under the group's lock. False
// when the group cannot be allocated (gc then shares nothing).
bool __glJoinShareGroup(GLContext* gc, GLContext* share);
// Takes gc off its group's list; the last member frees the group. The
// caller holds the group's lock through a GLShareGroupLeave scope.
void __glLeaveShareGroup(GLContext* gc);

// The lock of gc's group as the entry points read it, null without a group.
inline OsRecursiveLock* __glShareLockOf(const GLContext* gc) {
  return __atomic_load_n(&gc->shareLock, __ATOMIC_ACQUIRE);
}

// Holds gc's share-group lock for a scope (nothing without a group), and
// names gc as the context this thread works for meanwhile: binding and
// destruction run on contexts that need not be the thread's current one.
class GLShareGroupGuard {
 public:
  explicit GLShareGroupGuard(GLContext* gc);
  ~GLShareGroupGuard();
  GLShareGroupGuard(const GLShareGroupGuard&) = delete;
  GLShareGroupGuard& operator=(const GLShareGroupGuard&) = delete;

 private:
  OsRecursiveLock* lock_;
  GLContext* previous_;
};

// The context this thread works on under its group's lock: the one a
// GLShareGroupGuard names, else the thread's current context (whose
// commands hold the lock); null for none.
GLContext* __glShareActingContext();

// Lets go of gc's share-group lock for a scope when this thread holds it (a
// wait for the GPU, which another member's thread may need to submit to),
// and takes it back to the same depth at the end.
class GLShareGroupRelease {
 public:
  explicit GLShareGroupRelease(const GLContext* gc);
  ~GLShareGroupRelease();
  GLShareGroupRelease(const GLShareGroupRelease&) = delete;
  GLShareGroupRelease& operator=(const GLShareGroupRelease&) = delete;

 private:
  OsRecursiveLock* lock_;
  uint32_t depth_;
};

// Calls fn(member, arg) for every context of gc's group other than gc; the
// caller holds the group's lock. Nothing without a group.
void __glForEachSharingContext(GLContext* gc, void (*fn)(GLContext* member, void* arg), void* arg);
