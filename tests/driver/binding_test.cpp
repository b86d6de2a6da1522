// Binding contexts to threads: the screen's thread slots, the default
// drawable of bindings without drawables, make-current and lose-current, and
// the release of a slot when its thread exits.
#include <GL/gl.h>

#include <cstring>
#include <thread>

#include "context_test_support.h"
#include "dri_fixture.h"
#include "driver/dri_driver.h"
#include "driver/gl_drawable.h"
#include "driver/screen.h"

namespace {

using qmctx::ContextEnv;

// Binds and unbinds contexts on a screen built by hand, then reads the records that the driver
// changed. Contexts reach the slot table, the dispatch table and the default drawable through the
// screen's private record, so those three are shared by the contexts of a test. A bind takes a
// slot for the calling thread, makes the context and the dispatch table current, and without
// drawables uses the default one. An unbind undoes this but leaves the slot to the thread, whose
// exit frees it while the table is registered and the thread key exists. The tests on ContextEnv
// call the GL layer directly, without a screen.
class DriBinding : public ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    // The imports have to be filled first, because the slot table's mutex is created through them
    // a few lines down.
    __driFillImports(&__driImports);
    memset(&screen_, 0, sizeof screen_);
    memset(&ds_, 0, sizeof ds_);
    // Contexts are given nothing but the screen, so this link is their way to the slots, the
    // dispatch table and the default drawable.
    screen_.driverPrivate = &ds_;
    __driImports.mutexInit(&ds_.threads.mutex);
    ds_.threads.initialised = 1;
    // A free slot has index -1. The memset above left 0, which is a valid index, so the slots have
    // to be marked free one by one.
    for (ThreadSlot& s : ds_.threads.slots) {
      s.thread = 0;
      s.index = -1;
      s.perThread = nullptr;
    }
    ds_.glapiDispatch = dispatch_;
    // Registration is what lets an exiting thread give its slot back to this table. It comes after
    // the mutex and the slots are ready.
    __driRegisterThreadTable(&ds_.threads);
    for (DriContext& c : contexts_) {
      memset(&c, 0, sizeof c);
      c.screen = &screen_;
      unsigned error = 0;
      ASSERT_TRUE(__driContextCreate(0, nullptr, &c, 1, 0, 0, false, &error, nullptr));
    }
  }
  void TearDown() override {
    // Teardown runs in reverse: contexts go while their screen is still whole, then the table is
    // unregistered so that no thread exit reaches it, and then its mutex is released.
    for (DriContext& c : contexts_) __driContextDestroy(&c);
    __driUnregisterThreadTable(&ds_.threads);
    __driImports.mutexRelease(&ds_.threads.mutex);
    ContextEnv::TearDown();
  }
  GLContext* gl(int i) { return contexts_[i].driverPrivate->glContext; }
  GLDrawable* defaultDrawable() { return __driGLDrawable(ds_.defaultDrawable); }

  DriScreen screen_;
  DriverScreen ds_;
  GLEntryPoint dispatch_[4] = {};
  DriContext contexts_[2];
};

TEST_F(DriBinding, ThreadsSharingTheLowByteGetNeighbouringSlots) {
  ScreenThreadTable* t = &ds_.threads;
  const pthread_t a = pthread_t(0x7f0000001005), b = pthread_t(0x7f0000002005);
  // The search starts at the low byte of the thread id. Both ids end in 0x05, so a gets slot 5 and
  // b, finding it held, gets 6. Asking again returns the slot already held.
  EXPECT_EQ(__driThreadSlotLookup(t, a), 5);
  EXPECT_EQ(__driThreadSlotLookup(t, b), 6);
  EXPECT_EQ(__driThreadSlotLookup(t, a), 5);
  EXPECT_EQ(__driThreadSlotLookup(t, b), 6);
  // The search wraps from the last slot to the first.
  const pthread_t c = pthread_t(0x10ff), d = pthread_t(0x20ff);
  // Both ids have the low byte 0xff, which is 255. The second finds that slot held and goes on to
  // slot 0, still free at this point.
  EXPECT_EQ(__driThreadSlotLookup(t, c), 255);
  EXPECT_EQ(__driThreadSlotLookup(t, d), 0);

  // The home slot's thread exits: the neighbour keeps its own slot instead
  // of claiming a second one, and the freed slot stays free.
  t->slots[5].index = -1;
  t->slots[5].thread = 0;
  // The lookup for b starts at slot 5, which is now free. It has to look further for a slot b
  // already holds before it claims a free one.
  EXPECT_EQ(__driThreadSlotLookup(t, b), 6);
  EXPECT_EQ(t->slots[5].index, -1);
  EXPECT_EQ(__driThreadSlotLookup(t, a), 5);  // a new thread of that low byte gets it
}

TEST_F(DriBinding, NoSlotIsSharedWhenAllAreHeldByOtherThreads) {
  for (uint32_t i = 0; i < kScreenThreadSlots; ++i) {
    ds_.threads.slots[i].index = int32_t(i);
    ds_.threads.slots[i].thread = pthread_t(0x5000 + i);  // none is this thread
  }
  // With neither a slot of this thread nor a free one, the lookup answers -1, and the bind below
  // fails without making the context current.
  EXPECT_EQ(__driThreadSlotLookup(&ds_.threads, pthread_self()), -1);
  EXPECT_FALSE(__driContextBind(&contexts_[0], nullptr, nullptr));
  EXPECT_EQ(qmctx::tCurrent, nullptr);
  EXPECT_EQ(gl(0)->currentByDri, 0);
  EXPECT_EQ(gl(0)->threadSlot, -1);
}

TEST_F(DriBinding, AFailedThreadKeyFailsTheBindingAndTheProcessGoesOn) {
  // The forced failure holds for one attempt: the first bind reports false and leaves nothing
  // current, the second succeeds.
  __driFailThreadKeyForTest();
  EXPECT_FALSE(__driContextBind(&contexts_[0], nullptr, nullptr));
  EXPECT_EQ(qmctx::tCurrent, nullptr);
  EXPECT_EQ(gl(0)->currentByDri, 0);
  EXPECT_TRUE(__driContextBind(&contexts_[0], nullptr, nullptr));  // the next one works
  EXPECT_TRUE(__driContextUnbind(&contexts_[0]));
}

TEST_F(DriBinding, BindingInstallsTheContextAndTheScreenTable) {
  ASSERT_TRUE(__driContextBind(&contexts_[0], nullptr, nullptr));
  GLContext* gc = gl(0);
  EXPECT_EQ(qmctx::tCurrent, gc);
  // The installed table is the screen's own, put into glapiDispatch by SetUp, and not one that
  // belongs to the context.
  EXPECT_EQ(qmctx::tDispatch, static_cast<void*>(dispatch_));
  EXPECT_EQ(gc->dispatchOffset, GL_BLOCK_OFFSET(outsideBlock));
  EXPECT_EQ(gc->currentByDri, 1);
  const int32_t slot = gc->threadSlot;
  ASSERT_GE(slot, 0);
  EXPECT_TRUE(pthread_equal(ds_.threads.slots[slot].thread, pthread_self()));
  // Draw and read are the same default drawable: counted and referenced once.
  GLDrawable* d = defaultDrawable();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(gc->drawDrawable, d);
  EXPECT_EQ(gc->readDrawable, d);
  // The two counters differ: useCount stands at 2 after this one bind, while the buffers record
  // holds a single reference because draw and read are the same drawable.
  EXPECT_EQ(d->useCount, 2);
  EXPECT_EQ(d->buffers->refCount, 1);
  EXPECT_EQ(d->config.rgbBits, 24);
  EXPECT_EQ(d->config.alphaBits, 0);
  EXPECT_EQ(ds_.defaultDrawable->driverPrivate->pixelFormat, 8u);

  EXPECT_TRUE(__driContextUnbind(&contexts_[0]));
  EXPECT_EQ(qmctx::tCurrent, nullptr);
  EXPECT_EQ(qmctx::tDispatch, nullptr);
  // The context forgets its slot number at the unbind, although the table entry stays with the
  // thread.
  EXPECT_EQ(gc->threadSlot, -1);
  EXPECT_EQ(gc->drawDrawable, nullptr);
  EXPECT_EQ(ds_.defaultDrawable, nullptr);
  // The thread keeps its slot until it exits.
  EXPECT_TRUE(pthread_equal(ds_.threads.slots[slot].thread, pthread_self()));
}

TEST_F(DriBinding, DefaultDrawableLivesWhileAContextIsBoundToIt) {
  // The same context bound twice, then unbound once: nothing is left.
  ASSERT_TRUE(__driContextBind(&contexts_[0], nullptr, nullptr));
  // The second bind must not leave an extra reference behind, or the single unbind below would not
  // bring the default drawable to its end.
  ASSERT_TRUE(__driContextBind(&contexts_[0], nullptr, nullptr));
  EXPECT_TRUE(__driContextUnbind(&contexts_[0]));
  EXPECT_EQ(ds_.defaultDrawable, nullptr);

  // Two contexts on it: the first unbinding leaves it to the second.
  ASSERT_TRUE(__driContextBind(&contexts_[0], nullptr, nullptr));
  // The first context is not unbound before this, so both now hold the same default drawable, and
  // each unbind gives back one context's share.
  ASSERT_TRUE(__driContextBind(&contexts_[1], nullptr, nullptr));
  GLDrawable* d = defaultDrawable();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(gl(1)->drawDrawable, d);
  EXPECT_TRUE(__driContextUnbind(&contexts_[0]));
  ASSERT_NE(ds_.defaultDrawable, nullptr);
  EXPECT_EQ(defaultDrawable(), d);
  EXPECT_EQ(gl(1)->drawDrawable, d);
  EXPECT_TRUE(__driContextUnbind(&contexts_[1]));
  EXPECT_EQ(ds_.defaultDrawable, nullptr);
}

// A result of 0 from the device's make-current hook means that it refuses.
uint32_t refuseMakeCurrent(GLContext*) { return 0; }

// A binding whose make-current the device refuses leaves nothing behind: the
// default drawable it made (or the reference it took) is given back, and the
// context holds no drawables.
TEST_F(DriBinding, AFailedMakeCurrentGivesBackTheDefaultDrawable) {
  // The hook is replaced in the first context's device table, and the second context can still be
  // bound further down.
  __glDeviceStore<kDevMakeCurrent>(gl(0)->deviceTable, &refuseMakeCurrent);
  EXPECT_FALSE(__driContextBind(&contexts_[0], nullptr, nullptr));
  EXPECT_EQ(ds_.defaultDrawable, nullptr);
  EXPECT_EQ(gl(0)->drawDrawable, nullptr);
  EXPECT_EQ(gl(0)->drawBuffer, nullptr);
  EXPECT_EQ(gl(0)->currentByDri, 0);

  // With another context bound to it, only the failed context's reference goes.
  ASSERT_TRUE(__driContextBind(&contexts_[1], nullptr, nullptr));
  GLDrawable* d = defaultDrawable();
  ASSERT_NE(d, nullptr);
  // The counts are taken while the second context is bound, so that the failed bind can be checked
  // to leave both where they were.
  const int32_t uses = d->useCount, refs = ds_.defaultDrawable->refCount;
  EXPECT_FALSE(__driContextBind(&contexts_[0], nullptr, nullptr));
  EXPECT_EQ(defaultDrawable(), d);
  EXPECT_EQ(d->useCount, uses);
  EXPECT_EQ(ds_.defaultDrawable->refCount, refs);
  EXPECT_EQ(d->buffers->refCount, 1);
  EXPECT_EQ(gl(0)->drawDrawable, nullptr);
  EXPECT_TRUE(__driContextUnbind(&contexts_[1]));
  EXPECT_EQ(ds_.defaultDrawable, nullptr);
}

TEST_F(DriBinding, EsContextsGetTheirBlockAtBinding) {
  // These contexts are local, and TearDown destroys just the fixture's two, so the loop has to
  // destroy them itself while the screen still exists.
  DriContext es[2] = {};
  const struct {
    int api;
    uint32_t offset;
  } cases[] = {{1, GL_BLOCK_OFFSET(es1Block)}, {4, GL_BLOCK_OFFSET(es2Block)}};
  for (int i = 0; i < 2; ++i) {
    es[i].screen = &screen_;
    unsigned error = 0;
    ASSERT_TRUE(__driContextCreate(cases[i].api, nullptr, &es[i], 2, 0, 0, false, &error, nullptr));
    ASSERT_TRUE(__driContextBind(&es[i], nullptr, nullptr));
    EXPECT_EQ(es[i].driverPrivate->glContext->dispatchOffset, cases[i].offset);
    EXPECT_EQ(es[i].driverPrivate->glContext->apiKind, i == 0 ? kGLApiES1 : kGLApiES2);
    EXPECT_TRUE(__driContextUnbind(&es[i]));
    __driContextDestroy(&es[i]);
  }
}

TEST_F(DriBinding, AThreadThatExitsGivesBackItsSlot) {
  // The worker returns early if its bind fails, and slot then stays -1. The check after the join
  // turns that into a test failure on the main thread.
  int32_t slot = -1;
  std::thread worker([&] {
    if (!__driContextBind(&contexts_[0], nullptr, nullptr)) return;
    slot = gl(0)->threadSlot;
    __driContextUnbind(&contexts_[0]);
  });
  // The join returns after the thread's exit functions have run, so the slot can be read without a
  // lock.
  worker.join();
  ASSERT_GE(slot, 0);
  EXPECT_EQ(ds_.threads.slots[slot].index, -1);
  EXPECT_EQ(ds_.threads.slots[slot].thread, pthread_t(0));
}

TEST_F(DriBinding, AThreadExitingAfterItsScreenLeavesTheTableAlone) {
  int32_t slot = -1;
  std::mutex m;
  std::condition_variable cv;
  bool screenGone = false, bound = false;
  std::thread worker([&] {
    int32_t s = -1;
    if (__driContextBind(&contexts_[0], nullptr, nullptr)) {
      s = gl(0)->threadSlot;
      __driContextUnbind(&contexts_[0]);
    }
    // The slot is published under the mutex together with the flag. The wait then keeps the thread
    // alive, already unbound but still holding its slot, until the main thread has removed the
    // table.
    std::unique_lock<std::mutex> lock(m);
    slot = s;
    bound = true;
    cv.notify_all();
    cv.wait(lock, [&] { return screenGone; });
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return bound; });
  }
  // The screen goes away first: the thread's exit must not touch its table.
  __driUnregisterThreadTable(&ds_.threads);
  {
    std::lock_guard<std::mutex> lock(m);
    screenGone = true;
  }
  cv.notify_all();
  worker.join();
  ASSERT_GE(slot, 0);
  // An index other than -1 shows that the exit left the entry as it was. The test then frees it by
  // hand.
  EXPECT_NE(ds_.threads.slots[slot].index, -1);
  ds_.threads.slots[slot].index = -1;
  ds_.threads.slots[slot].thread = 0;
}

// The module's unload deletes the thread key and frees every binding: a
// thread that exits afterwards runs nothing of the driver, and a binding
// made later creates the key again.
TEST_F(DriBinding, AThreadExitingAfterTheUnloadRunsNothingOfTheDriver) {
  int32_t slot = -1;
  std::mutex m;
  std::condition_variable cv;
  bool unloaded = false, bound = false;
  std::thread worker([&] {
    int32_t s = -1;
    if (__driContextBind(&contexts_[0], nullptr, nullptr)) {
      s = gl(0)->threadSlot;
      __driContextUnbind(&contexts_[0]);
    }
    std::unique_lock<std::mutex> lock(m);
    slot = s;
    bound = true;
    cv.notify_all();
    cv.wait(lock, [&] { return unloaded; });
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return bound; });
  }
  // The table stays registered here, unlike in the test before, so it is the deleted key alone
  // that keeps the thread's exit from freeing the slot.
  __driDeleteThreadKey();
  {
    std::lock_guard<std::mutex> lock(m);
    unloaded = true;
  }
  cv.notify_all();
  worker.join();
  ASSERT_GE(slot, 0);
  EXPECT_NE(ds_.threads.slots[slot].index, -1) << "the exit function ran after the unload";
  ds_.threads.slots[slot].index = -1;
  ds_.threads.slots[slot].thread = 0;

  ASSERT_TRUE(__driContextBind(&contexts_[0], nullptr, nullptr));
  EXPECT_TRUE(__driContextUnbind(&contexts_[0]));
}

TEST_F(DriBinding, ConcurrentCreationsKeepTheirOwnImportWords) {
  constexpr int kPerThread = 40;
  // Each thread writes to its own element, so the results need no lock. They are read after both
  // joins.
  struct Result {
    DriContext contexts[kPerThread] = {};
    bool ok = true;
  } results[2];
  auto creator = [&](int which) {
    const int api = which == 0 ? 0 : 2;
    for (DriContext& c : results[which].contexts) {
      c.screen = &screen_;
      unsigned error = 0;
      GLContext* gc = nullptr;
      if (__driContextCreate(api, nullptr, &c, 2, 0, 0, false, &error, nullptr))
        gc = c.driverPrivate->glContext;
      // Each context must carry its own address and API kind. If the two threads shared one set of
      // import words during creation, one could pick up the other's. A null gc ends the test early
      // and counts as a failure.
      results[which].ok &= gc && gc->imports.driContext == &c &&
                           gc->imports.apiKind == __driApiKind(uint32_t(api));
    }
  };
  std::thread a(creator, 0), b(creator, 1);
  a.join();
  b.join();
  EXPECT_TRUE(results[0].ok);
  EXPECT_TRUE(results[1].ok);
  for (Result& r : results)
    for (DriContext& c : r.contexts) __driContextDestroy(&c);
}

// ---- make-current and lose-current of the GL context ----

int gLoseCalls = 0;
// The starting value 99 is neither 0 nor 1, the two values the test expects, so a hook that was
// not called cannot pass.
uint32_t gLoseRealUnbind = 99;
uint32_t loseCurrent(GLContext*, uint32_t realUnbind) {
  ++gLoseCalls;
  gLoseRealUnbind = realUnbind;
  return 1;
}

TEST_F(ContextEnv, FirstMakeCurrentTakesTheDrawableSizeAndLaterOnesWarnOnAnotherSlot) {
  GLContext* gc = create();
  ASSERT_NE(gc, nullptr);
  qmctx::TestDrawable t(640, 480);
  __glBindDrawables(gc, &t.d, &t.d);
  void* record = nullptr;
  // The context has no earlier slot to compare with, so the first make-current must print nothing.
  std::string log = qmtest::captureStderr([&] { EXPECT_NE(__glMakeCurrent(gc, 1, &record), 0u); });
  EXPECT_EQ(log, "");
  EXPECT_EQ(gc->state.viewport.viewport[2], 640);
  EXPECT_EQ(gc->state.viewport.viewport[3], 480);
  EXPECT_EQ(gc->state.viewport.scissor[2], 640);
  EXPECT_FALSE(gc->contextFlags & kGLFlagFirstMakeCurrent);
  EXPECT_EQ(gc->dispatchOffset, GL_BLOCK_OFFSET(outsideBlock));
  EXPECT_EQ(gc->threadSlot, 1);
  EXPECT_TRUE(gc->contextFlags & kGLFlagNoClientArrayCache);  // the vertex cache is off
  EXPECT_NE(__glLoseCurrent(gc, &record), 0u);
  EXPECT_EQ(gc->threadSlot, -1);

  // Losing the context reset threadSlot, but lastThreadSlot still remembers 1. Making it current
  // on slot 3 therefore warns, and doing so on 3 again below does not.
  const std::string moved =
      qmtest::captureStderr([&] { EXPECT_NE(__glMakeCurrent(gc, 3, &record), 0u); });
  EXPECT_NE(moved.find("QM WARNING:The GC is transfering among different threads"),
            std::string::npos);
  // The second search starts one character after the first hit, so finding nothing means that the
  // warning was printed once.
  EXPECT_EQ(moved.find("transfering", moved.find("transfering") + 1), std::string::npos);
  __glLoseCurrent(gc, &record);
  log = qmtest::captureStderr([&] { __glMakeCurrent(gc, 3, &record); });
  EXPECT_EQ(log, "");
  EXPECT_EQ(gc->lastThreadSlot, 3);
  __glLoseCurrent(gc, &record);
  // The drawable lives on this test's stack, so the context has to let go of it before the
  // function ends.
  __glUnbindDrawables(gc);
  __glDestroyContext(gc);
}

TEST_F(ContextEnv, LoseCurrentFlushesPendingVerticesOnlyForARealUnbind) {
  GLContext* gc = create();
  ASSERT_NE(gc, nullptr);
  __glDeviceStore<kDevLoseCurrent>(gc->deviceTable, &loseCurrent);
  void* record = nullptr;
  gc->beginEndState = kGLVerticesPending;
  // A null record stands for a loss that is not a real unbind: the hook receives 0 and the pending
  // state stays. With a record the hook receives 1 and the state returns to outside begin and end.
  EXPECT_NE(__glLoseCurrent(gc, nullptr), 0u);
  EXPECT_EQ(gc->beginEndState, kGLVerticesPending);
  EXPECT_EQ(gLoseRealUnbind, 0u);
  EXPECT_NE(__glLoseCurrent(gc, &record), 0u);
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  EXPECT_EQ(gLoseRealUnbind, 1u);
  EXPECT_EQ(gLoseCalls, 2);
  __glDestroyContext(gc);
}

TEST_F(ContextEnv, BindingOneDrawableForDrawAndReadTakesOneReference) {
  GLContext* gc = create();
  ASSERT_NE(gc, nullptr);
  // The record starts with a count of 0, so the 1 expected below comes entirely from the bind, and
  // the unbind has to take it back to 0.
  GLDrawableBuffers record = {};
  GLDrawable d = {};
  d.buffers = &record;
  __glBindDrawables(gc, &d, &d);
  EXPECT_EQ(record.refCount, 1);
  EXPECT_EQ(gc->drawBuffer, &record);
  EXPECT_EQ(gc->readBuffer, &record);
  __glUnbindDrawables(gc);
  EXPECT_EQ(record.refCount, 0);
  EXPECT_EQ(gc->readBuffer, nullptr);
  EXPECT_EQ(gc->drawDrawable, nullptr);
  __glDestroyContext(gc);
}

}  // namespace
