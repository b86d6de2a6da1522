// Share groups: made when a context first shares with another, joined by
// every further sharing context, freed with the last member.
#include "gl/share_group.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>

#include "gl/context.h"
#include "api/glapi.h"
#include "gl/modules.h"
#include "platform/os.h"

namespace {

// Guards the making of groups and the members' lists: two creations that
// share with the same context on different threads find one group.
pthread_mutex_t gGroupListLock = PTHREAD_MUTEX_INITIALIZER;

// The context a GLShareGroupGuard of this thread names.
thread_local GLContext* tActing = nullptr;

void publishLock(GLContext* gc, OsRecursiveLock* lock) {
  __atomic_store_n(&gc->shareLock, lock, __ATOMIC_RELEASE);
}

// Waits until a command of share that began before its lock was published,
// and so runs without it, has ended. The command raised share's command
// depth before it loaded the lock; the process-wide barrier makes that raise
// visible here. No command of share runs on this thread now.
void waitForUnlockedCommand(GLContext* share) {
  if (__glShareActingContext() == share) return;
  osProcessMemoryBarrier();
  std::atomic_ref<uint32_t> depth(share->commandDepth);
  while (depth.load(std::memory_order_acquire) != 0) sched_yield();
}

void addMember(GLShareGroup* g, GLContext* gc) {
  gc->shareGroup = g;
  gc->shareNext = g->first;
  g->first = gc;
  ++g->members;
}

}  // namespace

bool __glJoinShareGroup(GLContext* gc, GLContext* share) {
  GLShareGroup* g = nullptr;
  {
    OsMutexGuard list(&gGroupListLock);
    g = share->shareGroup;
    if (!g) {
      g = static_cast<GLShareGroup*>(share->imports.calloc(nullptr, 1, sizeof(GLShareGroup)));
      if (!g) return false;
      // share may be running a command on another thread without a lock:
      // its further commands take the lock once it is published, and the
      // one in flight is waited for before anything of share changes.
      // Other joiners wait on the list lock meanwhile.
      publishLock(share, &g->lock);
      waitForUnlockedCommand(share);
      OsRecursiveGuard locked(&g->lock);
      addMember(g, share);
    }
    // The newcomer is not current anywhere yet; the list changes under both
    // locks so a member's walk under the group's lock sees it whole.
    OsRecursiveGuard locked(&g->lock);
    addMember(g, gc);
    publishLock(gc, &g->lock);
  }
  OsRecursiveGuard locked(&g->lock);
  __glShareModules(gc, share);
  return true;
}

void __glLeaveShareGroup(GLContext* gc) {
  GLShareGroup* g = gc->shareGroup;
  if (!g) return;
  bool last = false;
  {
    OsMutexGuard list(&gGroupListLock);
    OsRecursiveGuard locked(&g->lock);
    for (GLContext** at = &g->first; *at; at = &(*at)->shareNext)
      if (*at == gc) {
        *at = gc->shareNext;
        break;
      }
    last = --g->members == 0;
    gc->shareGroup = nullptr;
    gc->shareNext = nullptr;
    publishLock(gc, nullptr);
  }
  // Nothing else reaches a group without members.
  if (last) gc->imports.free(nullptr, g);
}

GLShareGroupGuard::GLShareGroupGuard(GLContext* gc)
    : lock_(gc ? __glShareLockOf(gc) : nullptr), previous_(tActing) {
  if (!lock_) return;
  osRecursiveLock(lock_);
  tActing = gc;
}

GLShareGroupGuard::~GLShareGroupGuard() {
  if (!lock_) return;
  tActing = previous_;
  osRecursiveUnlock(lock_);
}

GLContext* __glShareActingContext() {
  if (tActing) return tActing;
  // Before the dispatch library is bound no context is current anywhere.
  if (!__glapiContextAt && !_glapi_get_context) return nullptr;
  return static_cast<GLContext*>(__glapiCurrentContext());
}

GLShareGroupRelease::GLShareGroupRelease(const GLContext* gc)
    : lock_(gc ? __glShareLockOf(gc) : nullptr), depth_(0) {
  if (!lock_) return;
  const unsigned long self = pthread_self();
  if (std::atomic_ref<unsigned long>(lock_->owner).load(std::memory_order_relaxed) != self) {
    lock_ = nullptr;
    return;
  }
  depth_ = lock_->depth;
  lock_->depth = 1;
  osRecursiveUnlock(lock_);
}

GLShareGroupRelease::~GLShareGroupRelease() {
  if (!lock_) return;
  osRecursiveLock(lock_);
  lock_->depth = depth_;
}

void __glForEachSharingContext(GLContext* gc, void (*fn)(GLContext* member, void* arg), void* arg) {
  const GLShareGroup* g = gc ? gc->shareGroup : nullptr;
  if (!g) return;
  for (GLContext* m = g->first; m; m = m->shareNext)
    if (m != gc) fn(m, arg);
}
