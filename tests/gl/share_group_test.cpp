// The share group's lock as the contexts of a group hold it: none for a
// context alone, nested holds, the full release around a wait that lets
// another thread in and gives the depth back, the acting context, and the
// walk over the other members.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "gl/context.h"
#include "gl/share_group.h"

namespace {

struct ContextFree {
  void operator()(GLContext* gc) const { free(gc); }
};
using ContextPtr = std::unique_ptr<GLContext, ContextFree>;

ContextPtr zeroContext() { return ContextPtr(static_cast<GLContext*>(calloc(1, sizeof(GLContext)))); }

// A group of three zero-filled contexts, linked as joining links them.
struct Group {
  GLShareGroup group{};
  std::vector<ContextPtr> members;
  Group() {
    for (int i = 0; i < 3; ++i) {
      members.push_back(zeroContext());
      GLContext* gc = members.back().get();
      gc->shareGroup = &group;
      gc->shareNext = group.first;
      group.first = gc;
      ++group.members;
      gc->shareLock = &group.lock;
    }
  }
  GLContext* at(int i) { return members[size_t(i)].get(); }
};

bool lockedByAnotherThread(OsRecursiveLock* lock) {
  bool taken = false;
  std::thread([&] {
    taken = pthread_mutex_trylock(&lock->mutex) == 0;
    if (taken) pthread_mutex_unlock(&lock->mutex);
  }).join();
  return !taken;
}

TEST(ShareGroupLock, AContextAloneTakesNoLock) {
  ContextPtr alone = zeroContext();
  GLShareGroupGuard guard(alone.get());
  EXPECT_EQ(__glShareLockOf(alone.get()), nullptr);
  GLShareGroupRelease release(alone.get());  // nothing held, nothing to give back
}

TEST(ShareGroupLock, AWaitLetsAnotherThreadInAndGetsTheDepthBack) {
  Group g;
  OsRecursiveLock* lock = &g.group.lock;
  {
    GLShareGroupGuard outer(g.at(0));
    GLShareGroupGuard inner(g.at(1));  // the same lock, one level deeper
    EXPECT_EQ(lock->depth, 2u);
    EXPECT_EQ(__glShareActingContext(), g.at(1));
    EXPECT_TRUE(lockedByAnotherThread(lock));
    {
      GLShareGroupRelease waiting(g.at(0));
      EXPECT_EQ(lock->owner, 0ul);
      EXPECT_FALSE(lockedByAnotherThread(lock));
    }
    EXPECT_EQ(lock->depth, 2u);
    EXPECT_EQ(lock->owner, static_cast<unsigned long>(pthread_self()));
  }
  EXPECT_EQ(lock->owner, 0ul);
  EXPECT_EQ(lock->depth, 0u);
  // A release on a thread that does not hold the lock leaves it alone.
  GLShareGroupGuard held(g.at(2));
  std::thread([&] { GLShareGroupRelease other(g.at(2)); }).join();
  EXPECT_EQ(lock->depth, 1u);
  EXPECT_TRUE(lockedByAnotherThread(lock));
}

TEST(ShareGroupLock, TheWalkVisitsEveryOtherMemberOnce) {
  Group g;
  for (int self = 0; self < 3; ++self) {
    std::vector<GLContext*> seen;
    __glForEachSharingContext(
        g.at(self), [](GLContext* m, void* arg) { static_cast<std::vector<GLContext*>*>(arg)->push_back(m); },
        &seen);
    ASSERT_EQ(seen.size(), 2u);
    for (GLContext* m : seen) EXPECT_NE(m, g.at(self));
    EXPECT_NE(seen[0], seen[1]);
  }
  ContextPtr alone = zeroContext();
  int calls = 0;
  __glForEachSharingContext(alone.get(), [](GLContext*, void* arg) { ++*static_cast<int*>(arg); }, &calls);
  EXPECT_EQ(calls, 0);
}

}  // namespace
