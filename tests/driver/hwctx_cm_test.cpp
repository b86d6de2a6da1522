// Command managers of an adapter on the kernel-interface stand-in: what a
// new manager holds per engine, the id table of the thread slots, failures
// while a manager is made, and a slot manager submitting and releasing what
// waited for its submission.
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "driver/hwctx_cm.h"
#include "platform/mm.h"
#include "screen_test_support.h"

namespace {

using qmscreen::ScreenEnv;

// These two stubs match the allocator entries of __driImports, whose first parameter goes unused
// here, and answer null for every size. A test installs one around a single call and then lets
// __driFillImports put the working entries back.
void* failingCalloc(void*, size_t, size_t) { return nullptr; }
void* failingMalloc(void*, size_t) { return nullptr; }

// Each test makes its device through table_, and TearDown destroys whatever that field still
// holds. The first test destroys its device itself, so the destroy call is also made on a field
// whose device is already gone.
class HwCtxCm : public ScreenEnv {
 protected:
  void SetUp() override {
    ScreenEnv::SetUp();
    __driFillImports(&__driImports);
    memset(&table_, 0, sizeof table_);
    table_.creatorPid = getpid();
    table_.fd = fd_;
  }
  void TearDown() override {
    // The device goes first, while the base environment it was made in still stands. Refilling the
    // imports afterwards keeps a stub left by one test out of the next.
    __glQ7DestroyDevice(&table_.device);
    __driFillImports(&__driImports);
    ScreenEnv::TearDown();
  }

  // The engine count has to be answered before the device is made, because making it already opens
  // the screen manager's kernel contexts, one per engine. A failure is only recorded here, so
  // callers check the returned pointer themselves.
  DeviceRecord* create(uint32_t engines = 1) {
    qmStandinSetQueryAnswer(QM_QUERY_ENGINE_COUNT, engines);
    EXPECT_EQ(__glQ7CreateDevice(&table_), 1u);
    return table_.device;
  }

  // Gives the slot its manager and answers the manager's id (0 for none).
  uint32_t slotId(DeviceRecord* dev, uint32_t slot) {
    // Success is expected here, so tests of a refused slot call the function directly. Answering 0
    // for "none" is unambiguous because id 0 belongs to the screen's manager.
    EXPECT_EQ(__glQ7ExcGetSlotCommandManager(dev, slot), 1u) << "slot " << slot;
    CommandManager* cm = dev->adapter->slotManagers[slot];
    return cm ? cm->id : 0;
  }

  // The lists are circular with the head as sentinel, so an empty one points at itself both ways.
  // A zero-filled head fails this check, which means it also proves that the head was initialised.
  static bool listEmpty(const IntrusiveListNode& head) {
    return head.next == &head && head.prev == &head;
  }

  ScreenThreadTable table_;
};

TEST_F(HwCtxCm, ANewManagerHasAKernelContextBuffersAndAStagingBlockPerEngine) {
  for (uint32_t engines : {1u, 3u}) {
    DeviceRecord* dev = create(engines);
    ASSERT_NE(dev, nullptr);
    AdapterRecord* ad = dev->adapter;
    // The device's own contexts are the baseline for the counts below. With 3 engines the count
    // goes from 3 to 6 when slot 5 gets its manager, back to 3 on release and to 0 when the device
    // is destroyed.
    const int screenContexts = qmStandinContextCount();
    EXPECT_EQ(screenContexts, int(engines));
    EXPECT_EQ(ad->screenManager->id, 0u);
    EXPECT_EQ(ad->screenManager->screenManager, 1u);

    ASSERT_EQ(slotId(dev, 5), 1u);
    CommandManager* cm = ad->slotManagers[5];
    EXPECT_EQ(ad->idInUse[1], 1u);
    EXPECT_EQ(cm->screenManager, 0u);
    EXPECT_EQ(cm->bound, 0u);
    EXPECT_EQ(cm->engineCount, engines);
    EXPECT_EQ(cm->creationWord, 1u);
    EXPECT_EQ(cm->modeWord, 1u);
    EXPECT_EQ(cm->device, dev);
    EXPECT_EQ(cm->kernelDeviceWord, dev->kernel.kernelDeviceId);
    EXPECT_EQ(cm->bufferCallback, &__glQ7ExcCommandBufferHook);
    EXPECT_EQ(cm->requestedMask, 1u);
    EXPECT_EQ(cm->owner, nullptr);
    EXPECT_EQ(qmStandinContextCount(), screenContexts + int(engines));
    std::set<uint32_t> contexts;
    // The loop runs over the whole array, not just the engines in use, to show that records past
    // the engine count stay empty. Contexts are gathered in a set, so two engines sharing one
    // would make it smaller than the engine count.
    for (uint32_t i = 0; i < kCmMaxEngines; ++i) {
      const CommandEngine& e = cm->engines[i];
      if (i >= engines) {
        EXPECT_EQ(e.stagingArea, nullptr) << i;
        EXPECT_EQ(e.buffer, nullptr) << i;
        continue;
      }
      contexts.insert(e.kernelContext);
      EXPECT_NE(e.buffer, nullptr) << i;
      EXPECT_NE(e.stagingArea, nullptr) << i;
      EXPECT_TRUE(listEmpty(e.deferredAllocations)) << i;
      EXPECT_TRUE(listEmpty(e.deferredResources)) << i;
      EXPECT_EQ(e.patchLookup, nullptr) << i;  // set when a context is attached
    }
    EXPECT_EQ(contexts.size(), engines);

    EXPECT_EQ(__glQ7ExcReleaseScreenSlot(dev, 5), 1u);
    EXPECT_EQ(ad->slotManagers[5], nullptr);
    EXPECT_EQ(ad->idInUse[1], 0u);
    EXPECT_EQ(qmStandinContextCount(), screenContexts);
    // Nothing to release on an empty slot or beyond the table.
    EXPECT_EQ(__glQ7ExcReleaseScreenSlot(dev, 5), 1u);
    EXPECT_EQ(__glQ7ExcReleaseScreenSlot(dev, 256), 1u);
    // Destroying inside the loop lets the next round start from zero contexts; otherwise the
    // comparison of the screen's contexts with the engine count would include those of the
    // previous device.
    __glQ7DestroyDevice(&table_.device);
    EXPECT_EQ(qmStandinContextCount(), 0);
  }
}

TEST_F(HwCtxCm, SlotsTakeTheSmallestFreeIdAndReleaseFreesIt) {
  DeviceRecord* dev = create();
  ASSERT_NE(dev, nullptr);
  AdapterRecord* ad = dev->adapter;
  EXPECT_EQ(slotId(dev, 3), 1u);
  EXPECT_EQ(slotId(dev, 9), 2u);
  EXPECT_EQ(slotId(dev, 255), 3u);
  // A slot that has its manager keeps it.
  CommandManager* nine = ad->slotManagers[9];
  const int contexts = qmStandinContextCount();
  EXPECT_EQ(slotId(dev, 9), 2u);
  EXPECT_EQ(ad->slotManagers[9], nine);
  EXPECT_EQ(qmStandinContextCount(), contexts);

  // Releasing slot 3 frees id 1, which slot 50 takes; releasing slot 9 frees id 2, which slot 3
  // takes. Ids 1, 2 and 3 are then held by slots 50, 3 and 255, so slot 4 gets 4.
  ASSERT_EQ(__glQ7ExcReleaseScreenSlot(dev, 3), 1u);
  EXPECT_EQ(slotId(dev, 50), 1u);
  ASSERT_EQ(__glQ7ExcReleaseScreenSlot(dev, 9), 1u);
  EXPECT_EQ(slotId(dev, 3), 2u);
  EXPECT_EQ(slotId(dev, 4), 4u);
  // Both managers of a context that moved between slots stay alive.
  EXPECT_NE(ad->slotManagers[50], nullptr);
  EXPECT_NE(ad->slotManagers[3], nullptr);

  // Slot 255 is the last one. Asking for 256 is refused with 0, whereas releasing 256 in the test
  // above answers 1.
  EXPECT_EQ(__glQ7ExcGetSlotCommandManager(dev, 256), 0u);
  EXPECT_EQ(__glQ7ExcGetSlotCommandManager(nullptr, 0), 0u);
}

TEST_F(HwCtxCm, WithEveryIdInUseASlotGetsNoManager) {
  DeviceRecord* dev = create();
  ASSERT_NE(dev, nullptr);
  AdapterRecord* ad = dev->adapter;
  // The marks are set by hand, with no managers behind them, so clearing entry 255 later is enough
  // to free that id. Being the sole free one, it also shows that the search reaches the end of the
  // table.
  for (uint32_t id = 1; id <= 255; ++id) ad->idInUse[id] = 1;
  const int contexts = qmStandinContextCount();
  EXPECT_EQ(__glQ7ExcGetSlotCommandManager(dev, 7), 0u);
  EXPECT_EQ(ad->slotManagers[7], nullptr);
  EXPECT_EQ(qmStandinContextCount(), contexts);
  EXPECT_EQ(ad->idInUse[0], 0u);  // the screen's id is never handed out

  ad->idInUse[255] = 0;
  EXPECT_EQ(slotId(dev, 7), 255u);
}

TEST_F(HwCtxCm, AManagerWithoutKernelContextsStaysStoredUntilReleased) {
  DeviceRecord* dev = create(2);
  ASSERT_NE(dev, nullptr);
  AdapterRecord* ad = dev->adapter;
  const int screenContexts = qmStandinContextCount();
  // The screen's contexts already exist, so the armed failure hits the new slot manager. The call
  // answers 0, yet the manager stays in its slot with id 1 reserved, and its list heads must be
  // well formed for the flush and release that follow.
  qmStandinFailNext("qmCreateContext", 1);
  EXPECT_EQ(__glQ7ExcGetSlotCommandManager(dev, 2), 0u);
  CommandManager* cm = ad->slotManagers[2];
  ASSERT_NE(cm, nullptr);
  EXPECT_EQ(cm->id, 1u);
  EXPECT_EQ(ad->idInUse[1], 1u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(listEmpty(cm->engines[i].deferredAllocations)) << i;
    EXPECT_TRUE(listEmpty(cm->engines[i].deferredResources)) << i;
  }
  // Flushing it submits nothing and does not crash.
  EXPECT_EQ(cmFlush(cm, 0), 0u);
  EXPECT_EQ(qmStandinSubmissionCount(), 0);
  // The slot has its (broken) manager, as make-current finds it.
  EXPECT_EQ(__glQ7ExcGetSlotCommandManager(dev, 2), 1u);

  EXPECT_EQ(__glQ7ExcReleaseScreenSlot(dev, 2), 1u);
  EXPECT_EQ(ad->slotManagers[2], nullptr);
  EXPECT_EQ(ad->idInUse[1], 0u);
  EXPECT_EQ(qmStandinContextCount(), screenContexts);
}

TEST_F(HwCtxCm, MemoryFailuresAreReported) {
  DeviceRecord* dev = create();
  ASSERT_NE(dev, nullptr);
  AdapterRecord* ad = dev->adapter;

  // No manager: the slot stays empty and its id free.
  __driImports.calloc = failingCalloc;
  EXPECT_EQ(__glQ7ExcGetSlotCommandManager(dev, 1), 0u);
  __driFillImports(&__driImports);
  EXPECT_EQ(ad->slotManagers[1], nullptr);
  EXPECT_EQ(ad->idInUse[1], 0u);

  // No staging block: a failure, and no direct-write block on it.
  __driImports.malloc = failingMalloc;
  EXPECT_EQ(__glQ7ExcGetSlotCommandManager(dev, 1), 0u);
  __driFillImports(&__driImports);
  CommandManager* cm = ad->slotManagers[1];
  ASSERT_NE(cm, nullptr);
  EXPECT_EQ(cm->engines[0].stagingArea, nullptr);
  uint32_t* staged = nullptr;
  CmCommandRequest request{0, 4, 0, 0, &staged, 0};
  EXPECT_EQ(cmBeginDirectWrite(cm, &request), kStatusFailure);
  EXPECT_EQ(staged, nullptr);
  EXPECT_EQ(__glQ7ExcReleaseScreenSlot(dev, 1), 1u);
  EXPECT_EQ(ad->idInUse[1], 0u);

  CommandManager* none = nullptr;
  EXPECT_EQ(cmCreate(nullptr, &none, 4), 0u);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(cmDestroy(&none), 0u);
  EXPECT_EQ(cmDestroy(nullptr), 0u);
}

TEST_F(HwCtxCm, DumpOptionsAreCopiedWithinTheirLength) {
  DeviceRecord* dev = create();
  ASSERT_NE(dev, nullptr);
  __glOptDumpCommandData = 9;
  // Since the source holds no zero byte, strlen of the copy equals its size less one only if
  // copying stops at the destination's end and puts a terminator in the last byte.
  memset(__glOptChipImageDumpPath, 'x', sizeof __glOptChipImageDumpPath);  // no terminator
  CommandManager* cm = nullptr;
  EXPECT_EQ(cmCreate(dev, &cm, 7), 1u);
  ASSERT_NE(cm, nullptr);
  EXPECT_EQ(cm->dumpSwitch, 9u);
  EXPECT_EQ(strlen(cm->dumpPath), sizeof cm->dumpPath - 1);
  EXPECT_EQ(cm->dumpPath[0], 'x');
  // cmDestroy answers the id given to cmCreate, here 7, and clears the caller's pointer. With
  // nothing to destroy it answers 0, as the previous test shows.
  EXPECT_EQ(cmDestroy(&cm), 7u);
  EXPECT_EQ(cm, nullptr);
  __glQ7ReadOglOptions();  // back to the defaults of the empty option file
  EXPECT_STREQ(__glOptChipImageDumpPath, "C:\\");
}

TEST_F(HwCtxCm, ASlotManagerSubmitsAndThenReleasesWhatWaitedForIt) {
  DeviceRecord* dev = create();
  ASSERT_NE(dev, nullptr);
  ASSERT_EQ(slotId(dev, 0), 1u);
  CommandManager* cm = dev->adapter->slotManagers[0];
  CommandEngine& e = cm->engines[0];

  MmAllocDesc desc{};
  desc.size = 4096;
  MmAllocEntry entry{0, 0, 0, &desc, kMmAllocDescSize};
  MmAllocRequest alloc{nullptr, nullptr, 0, 1, &entry};
  ASSERT_EQ(mmAlloc(cm, &alloc), 0u);
  __SvcAllocation* a = reinterpret_cast<__SvcAllocation*>(entry.handleOrRecord);
  ASSERT_NE(a, nullptr);
  // The handle is kept aside because the record behind a must not be read once it has been
  // released; the liveness checks below go by handle.
  const uint32_t handle = a->kernelHandle;

  uint32_t* p = nullptr;
  CmCommandRequest begin{0, 3, 1, 1, &p, 0};
  ASSERT_EQ(cmBeginCommand(cm, &begin), 0u);
  ASSERT_NE(p, nullptr);
  p[0] = 0x6C020001u;
  p[1] = 0;
  p[2] = 0x3F800000u;
  CilRelocation rel{0, a, 0, CilRelocationTypeTable[4], 4, 0, &p[1]};
  ASSERT_EQ(cmAddAllocation(cm, &rel), 0u);
  CmCommandRequest end{0, 3, 0, 0, nullptr, 0};
  cmEndCommand(cm, &end);

  MmFreeRequest release{nullptr, 1, &a};
  // The unsubmitted command still refers to the allocation, so the free is put on the engine's
  // deferred list and the kernel object lives on until the flush has submitted the buffer.
  ASSERT_EQ(mmFree(cm, &release), 0u);
  EXPECT_FALSE(listEmpty(e.deferredAllocations));
  EXPECT_TRUE(qmStandinObjectLive(handle));

  ASSERT_EQ(cmFlush(cm, 0), 0u);
  ASSERT_EQ(qmStandinSubmissionCount(), 1);
  QmStandinSubmission s{};
  ASSERT_EQ(qmStandinGetSubmission(0, &s), 1);
  EXPECT_EQ(s.reason, uint32_t(QM_STANDIN_ACCEPTED));
  EXPECT_EQ(s.contextId, e.kernelContext);
  const std::vector<uint32_t> words(s.dwords, s.dwords + s.dwordCount);
  EXPECT_EQ(words, (std::vector<uint32_t>{0x90885333u, 0, 0x10032009u, 7u << 5, 0x6C020001u, 0,
                                          0x3F800000u, QM_END_MARKER}));
  // Entry 0 is taken before the test adds anything, as allocationsUsed being 1 after a reset
  // shows, so the test's allocation is entry 1.
  ASSERT_EQ(s.allocationCount, 2u);
  EXPECT_EQ(s.allocations[1].handle, handle);
  ASSERT_EQ(s.patchCount, 1u);
  EXPECT_EQ(s.patches[0].allocationIndex, 1u);
  // Four words stand ahead of the command, which makes p[1] word 5 of the submission, at byte 5 *
  // 4 = 20.
  EXPECT_EQ(s.patches[0].byteOffset, 20u);
  EXPECT_TRUE(listEmpty(e.deferredAllocations));
  EXPECT_FALSE(qmStandinObjectLive(handle));

  // Lists reset for a context that starts writing: nothing is left to submit.
  ASSERT_EQ(cmBeginCommand(cm, &begin), 0u);
  cmEndCommand(cm, &end);
  __glQ7ExcResetCommandLists(cm);
  // With the cursor back at the start of the buffer the three words just begun are dropped, so the
  // flush succeeds without submitting and the count stays at 1.
  EXPECT_EQ(e.cursor, e.buffer);
  EXPECT_EQ(e.allocationsUsed, 1u);
  ASSERT_EQ(cmFlush(cm, 0), 0u);
  EXPECT_EQ(qmStandinSubmissionCount(), 1);
}

TEST_F(HwCtxCm, ThreadsTakingNewSlotsAtOnceGetDistinctIds) {
  DeviceRecord* dev = create();
  ASSERT_NE(dev, nullptr);
  constexpr uint32_t kThreads = 8;
  std::vector<std::thread> threads;
  uint32_t results[kThreads] = {};
  // The lambda takes t by value because the loop changes it while earlier threads run. Each thread
  // writes its own element of results, and these are read after the joins, so the array needs no
  // lock.
  for (uint32_t t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] { results[t] = __glQ7ExcGetSlotCommandManager(dev, 10 + t); });
  for (std::thread& t : threads) t.join();
  std::set<uint32_t> ids;
  for (uint32_t t = 0; t < kThreads; ++t) {
    EXPECT_EQ(results[t], 1u) << t;
    ASSERT_NE(dev->adapter->slotManagers[10 + t], nullptr) << t;
    ids.insert(dev->adapter->slotManagers[10 + t]->id);
  }
  // Comparing the whole set catches both errors of a race: a shared id would shrink it, and a
  // skipped id would bring in a number above 8.
  EXPECT_EQ(ids, (std::set<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
