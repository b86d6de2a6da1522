// Submission through the stand-in: the exact buffer, header and end marker,
// lists, the releases that waited for a submission, refused buffers,
// patches carried across a flush, fence writes and escapes.
#include <unistd.h>

#include "cm_fixture.h"

namespace {

using cmtest::CmFixture;
using cmtest::g_hook;
using cmtest::kDrmFd;

class SubmitTest : public CmFixture {
 protected:
  // An allocation made by the video-memory manager, as the driver makes them.
  __SvcAllocation* mmAllocation(__SvcResource* resource = nullptr) {
    MmAllocDesc desc{};
    desc.size = 4096;
    MmAllocEntry entry{0, 0, 0, &desc, kMmAllocDescSize};
    MmAllocRequest request{resource, nullptr, 0, 1, &entry};
    EXPECT_EQ(mmAlloc(cm_, &request), 0u);
    // The request carries no result of its own: the manager answers through the entry, whose
    // handleOrRecord field holds the address of the new allocation record after the call.
    return reinterpret_cast<__SvcAllocation*>(entry.handleOrRecord);
  }

  // Naming one allocation and no resource releases just that allocation. If an unsubmitted buffer
  // still refers to it, the call succeeds but the object lives on until the next flush, which is
  // what the tests on waiting releases build on.
  uint32_t mmRelease(__SvcAllocation* a) {
    MmFreeRequest request{nullptr, 1, &a};
    return mmFree(cm_, &request);
  }

  int callIndex(const char* function) { return qmStandinLastCall(function, nullptr); }

  // Copies the recorded dwords, including the end marker, so the vector can be one longer than
  // commandBytes suggests: 28 bytes are 7 dwords, yet the first test compares 8.
  std::vector<uint32_t> words(const QmStandinSubmission& s) {
    return std::vector<uint32_t>(s.dwords, s.dwords + s.dwordCount);
  }
};

TEST_F(SubmitTest, TheBufferGoesOutExactlyWithHeaderEndMarkerAndLists) {
  __SvcAllocation* a = newAllocation();
  // The packet is three dwords: the id, a slot for the patch and the inverted id. With the four
  // prologue dwords this makes 7 dwords, or 28 bytes.
  writePacket(a, 0xC0DE0001u, 1, kCilRelocationWrite, 0x10);
  ASSERT_EQ(cmFlush(cm_, 0), 0u);

  ASSERT_EQ(qmStandinSubmissionCount(), 1);
  const QmStandinSubmission s = submission(0);
  EXPECT_EQ(s.reason, uint32_t(QM_STANDIN_ACCEPTED));
  EXPECT_EQ(s.contextId, engine().kernelContext);
  EXPECT_EQ(s.commandBytes, 28u);
  // Dword 3 carries the buffer length in dwords from bit 5 upwards, here 7 << 5 = 0xE0. The final
  // value is the end marker, which lies behind the counted 28 bytes.
  const std::vector<uint32_t> expected = {
      cmtest::kPrologue0, 0x55, cmtest::kPrologue2, 7u << 5,
      0xC0DE0001u,        0,    ~0xC0DE0001u,       0x32423751u};
  EXPECT_EQ(words(s), expected);
  // Checks the marker by its bytes in memory: 0x32423751 is stored low byte first as 51 37 42 32,
  // which reads Q7B2.
  EXPECT_EQ(memcmp(&s.dwords[7], "Q7B2", 4), 0);
  ASSERT_EQ(s.allocationCount, 2u);
  // Entry 0 of the allocation list is reserved with a zero handle, so real allocations start at
  // index 1 and a single one gives a count of 2.
  EXPECT_EQ(s.allocations[0].handle, 0u);
  EXPECT_EQ(s.allocations[1].handle, a->kernelHandle);
  EXPECT_EQ(s.allocations[1].flags, 1u);
  ASSERT_EQ(s.patchCount, 1u);
  // The patch names allocation index 1 and byte offset 20: four prologue dwords plus the packet's
  // id come before the patched slot, (4 + 1) * 4.
  const PatchLocation patch{1, CilRelocationTypeTable[1], 1, 0x10, 20, 0};
  EXPECT_EQ(memcmp(&s.patches[0], &patch, sizeof patch), 0);

  QmStandinCall call{};
  ASSERT_GE(qmStandinLastCall("qmRender", &call), 0);
  EXPECT_EQ(call.args[0], uint64_t(kDrmFd));
  CmRenderRequest r;
  ASSERT_EQ(call.recordSize, sizeof r);
  memcpy(&r, call.record, sizeof r);
  EXPECT_EQ(r.contextId, engine().kernelContext);
  EXPECT_EQ(r.commandBytes, 28u);
  EXPECT_EQ(r.allocationCount, 2u);
  EXPECT_EQ(r.patchCount, 1u);
  EXPECT_EQ(r.word16, 0u);
  EXPECT_EQ(r.flags, 0u);
  EXPECT_EQ(r.word24, 1u);
  EXPECT_EQ(r.word28, 0u);
  // The request points at the engine's own arrays instead of copies, so these arrays have to stay
  // untouched until qmRender returns.
  EXPECT_EQ(r.allocations, engine().allocationList);
  EXPECT_EQ(r.patches, engine().patchList);
  EXPECT_EQ(r.syncRecords, engine().syncRecords);
  EXPECT_NE(r.descriptor, nullptr);

  // Accepted: the header is cleared, the engine is empty again and the
  // allocation is no longer in use.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(engine().buffer[i], 0u);
  EXPECT_EQ(engine().cursor, engine().buffer);
  // A reset buffer reports 11 dwords fewer than its capacity although nothing is in it. A fresh
  // engine reports the full 16384, so the free count alone cannot tell whether a buffer is empty.
  EXPECT_EQ(engine().freeDwords, 16384u - 11);
  EXPECT_EQ(engine().opened, 0u);
  EXPECT_EQ(a->usage, 0u);
  // Both slots must go back to kMmNoSlot. A slot kept from the submitted buffer would point into
  // lists that have since been emptied, and the next patch for this allocation would reuse a stale
  // index.
  EXPECT_EQ(a->listIndexSlots[0], kMmNoSlot);
  EXPECT_EQ(a->referenceSlots[0], kMmNoSlot);
  // An empty engine is not submitted again.
  EXPECT_EQ(cmFlush(cm_, 0), 0u);
  EXPECT_EQ(qmStandinSubmissionCount(), 1);
}

// The length bits are merged into what the callback put in dword 3. Bit 2 is cleared in each case,
// while bit 0 depends on the mode word: in mode 1 it follows the sticky request flag, in mode 0
// the callback's value stays.
TEST_F(SubmitTest, HeaderDwordThreeKeepsTheCallbacksBitsButBitTwo) {
  // The low five bits are all set, so a cleared bit shows up: 0x1F without bit 2 is 0x1B, and 0x1A
  // once bit 0 is taken out as well.
  g_hook.header3 = 0xF000001Fu;
  const struct {
    uint32_t mode, flags, bit0;
  } cases[] = {{1, kCmRequestStickyFlag, 1}, {1, 0, 0}, {0, kCmRequestStickyFlag, 1}, {0, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode * 10 + c.flags);
    cmSetModeWord(cm_, 0, c.mode);
    ASSERT_NE(begin(1, 0, 0, c.flags), nullptr);
    end(1);
    ASSERT_EQ(cmFlush(cm_, 0), 0u);
    const QmStandinSubmission s = submission(qmStandinSubmissionCount() - 1);
    // One content dword behind the four-dword prologue gives a length of 5, hence 5 << 5. For mode
    // 1 without the sticky flag the sum is 0xF00000BA, in the other three cases 0xF00000BB.
    EXPECT_EQ(s.dwords[3], 0xF000001Au | (5u << 5) | c.bit0);
  }
}

TEST_F(SubmitTest, EveryBufferWithContentIsSubmitted) {
  // Only the prologue; and eleven dwords in the buffer before its first
  // reset, when its free count equals that of an empty reset buffer.
  for (uint32_t dwords : {0u, 7u}) {
    SCOPED_TRACE(dwords);
    ASSERT_NE(begin(dwords), nullptr);
    end(dwords);
    const int before = qmStandinSubmissionCount();
    ASSERT_EQ(cmFlush(cm_, 0), 0u);
    ASSERT_EQ(qmStandinSubmissionCount(), before + 1);
    EXPECT_EQ(submission(before).commandBytes, (4 + dwords) * 4);
    EXPECT_EQ(submission(before).dwords[3], (4 + dwords) << 5);
    cmResetEngineLists(cm_, 0);
    // The flush leaves the reduced free count of a reset buffer behind. Restoring the full
    // capacity recreates the first-use state, without which the 7-dword round would not reach the
    // ambiguous count.
    engine().freeDwords = engine().capacity;  // as right after creation
  }
}

// Told to keep two, the stand-in drops older contents but keeps counting.
TEST_F(SubmitTest, TheStandInKeepsOnlyTheLastSubmissionsItIsToldTo) {
  qmStandinKeepSubmissions(2);
  const int before = qmStandinSubmissionCount();
  for (uint32_t dwords = 1; dwords <= 4; ++dwords) {
    ASSERT_NE(begin(dwords), nullptr);
    end(dwords);
    ASSERT_EQ(cmFlush(cm_, 0), 0u);
    cmResetEngineLists(cm_, 0);
  }
  ASSERT_EQ(qmStandinSubmissionCount(), before + 4);
  QmStandinSubmission s{};
  // Of the four submissions the last two remain, so the second one, at before + 1, is already
  // gone. Numbers do not shift when contents are dropped: before + 2 still means the third
  // submission, with 3 dwords of content.
  EXPECT_EQ(qmStandinGetSubmission(before + 1, &s), 0);
  ASSERT_EQ(qmStandinGetSubmission(before + 2, &s), 1);
  EXPECT_EQ(s.commandBytes, (4 + 3) * 4u);
  ASSERT_EQ(qmStandinGetSubmission(before + 3, &s), 1);
  EXPECT_EQ(s.commandBytes, (4 + 4) * 4u);
  // Zero lifts the limit, so later submissions are kept without a bound.
  qmStandinKeepSubmissions(0);
}

// Told to keep none, the stand-in gives no submission out yet counts each
// one and the time it spent on it.
TEST_F(SubmitTest, TheStandInKeepsNoSubmissionWhenToldToKeepNone) {
  // A negative value keeps nothing, unlike zero, which keeps everything.
  qmStandinKeepSubmissions(-1);
  const int before = qmStandinSubmissionCount();
  const uint64_t spent = qmStandinRenderNanoseconds();
  for (uint32_t dwords = 1; dwords <= 2; ++dwords) {
    ASSERT_NE(begin(dwords), nullptr);
    end(dwords);
    ASSERT_EQ(cmFlush(cm_, 0), 0u);
    cmResetEngineLists(cm_, 0);
  }
  // Switching back to keeping does not recover what was dropped: the two numbers queried below
  // still give nothing, although both submissions were counted.
  qmStandinKeepSubmissions(0);
  ASSERT_EQ(qmStandinSubmissionCount(), before + 2);
  QmStandinSubmission s{};
  EXPECT_EQ(qmStandinGetSubmission(before, &s), 0);
  EXPECT_EQ(qmStandinGetSubmission(before + 1, &s), 0);
  EXPECT_GT(qmStandinRenderNanoseconds(), spent);
  // Keeping all again, the next one is given out.
  ASSERT_NE(begin(1), nullptr);
  end(1);
  ASSERT_EQ(cmFlush(cm_, 0), 0u);
  cmResetEngineLists(cm_, 0);
  EXPECT_EQ(qmStandinGetSubmission(before + 2, &s), 1);
}

// Dropped submissions leave no slot behind and lend their arrays to the next
// one: a buffer without patches after one with a patch is still accepted, and
// keeping the last two afterwards gives out just those two.
TEST_F(SubmitTest, TheStandInKeepsCountingAfterDroppedSubmissions) {
  qmStandinKeepSubmissions(-1);
  const int before = qmStandinSubmissionCount();
  QmStandinCall call{};
  // The first submission carries a patch so that the reused arrays hold an old entry when the
  // next, patchless buffer arrives. The stored call result tells whether it was accepted, as the
  // submission itself is not kept.
  writePacket(newAllocation(), 0xC0DE0001u, 1, kCilRelocationWrite, 0x10);
  ASSERT_EQ(cmFlush(cm_, 0), 0u);
  ASSERT_GE(qmStandinLastCall("qmRender", &call), 0);
  EXPECT_EQ(call.result, 0);
  cmResetEngineLists(cm_, 0);
  ASSERT_NE(begin(1), nullptr);
  end(1);
  ASSERT_EQ(cmFlush(cm_, 0), 0u);
  ASSERT_GE(qmStandinLastCall("qmRender", &call), 0);
  EXPECT_EQ(call.result, 0);
  cmResetEngineLists(cm_, 0);

  qmStandinKeepSubmissions(2);
  for (uint32_t dwords = 1; dwords <= 3; ++dwords) {
    ASSERT_NE(begin(dwords), nullptr);
    end(dwords);
    ASSERT_EQ(cmFlush(cm_, 0), 0u);
    cmResetEngineLists(cm_, 0);
  }
  qmStandinKeepSubmissions(0);
  ASSERT_EQ(qmStandinSubmissionCount(), before + 5);
  QmStandinSubmission s{};
  // Five submissions were made: two while nothing was kept, then three with 1, 2 and 3 dwords.
  // Under a limit of two, numbers 0 to 2 are gone, 3 holds (4 + 2) * 4 = 24 bytes and 4 holds 28.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(qmStandinGetSubmission(before + i, &s), 0) << i;
  ASSERT_EQ(qmStandinGetSubmission(before + 3, &s), 1);
  EXPECT_EQ(s.commandBytes, (4 + 2) * 4u);
  ASSERT_EQ(qmStandinGetSubmission(before + 4, &s), 1);
  EXPECT_EQ(s.commandBytes, (4 + 3) * 4u);
  // The number after the last submission must fail too, which guards the upper bound of the
  // lookup.
  EXPECT_EQ(qmStandinGetSubmission(before + 5, &s), 0);
}

TEST_F(SubmitTest, AnEmptyFlushSubmitsNothingYetSendsTheEventPair) {
  qmStandinSetPerfStatus(1);
  svcRefreshPerfStatus(cm_);
  qmStandinSetPerfStatus(0);
  EXPECT_EQ(cmFlush(cm_, 0), 0u);
  EXPECT_EQ(qmStandinSubmissionCount(), 0);
  ASSERT_EQ(qmStandinCallCount("qmSendPerfEvent"), 2);
  std::vector<uint32_t> ids;
  QmStandinCall c{};
  for (int i = 0; qmStandinGetCall(i, &c); ++i) {
    if (std::string(c.function) != "qmSendPerfEvent") continue;
    EXPECT_EQ(c.args[0], uint64_t(kDrmFd));
    ApiPerfEvent ev;
    memcpy(&ev, c.record, sizeof ev);
    ids.push_back(ev.eventId);
  }
  // Begin and end arrive as a pair, in this order, even though the status already reads 0. The
  // refresh must therefore come after the end event has been decided, or the begin would stay
  // without its partner.
  EXPECT_EQ(ids, (std::vector<uint32_t>{0x1002, 0x1003}));
  // The flush refreshed the switch: it is off now.
  EXPECT_EQ(svcPerfEventsEnabled(), 0u);
  EXPECT_EQ(cmFlush(cm_, 0), 0u);
  EXPECT_EQ(qmStandinCallCount("qmSendPerfEvent"), 2);
}

TEST_F(SubmitTest, ARefusedSubmissionFailsTheFlushAndSignalsNothing) {
  __SvcAllocation* held = mmAllocation();
  __SvcAllocation* a = newAllocation();
  SvcFenceSyncRequest fence{3, 0, 0, 0};
  ASSERT_EQ(svcCreateFenceSyncObject(cm_, &fence), 1u);
  uint32_t* p = begin(4, 1, 1);
  ASSERT_NE(p, nullptr);
  // A sync packet is four dwords: header, fence id, then the low and high half of the value. The
  // queued sync record points at the value inside the packet, so p[2] and p[3] have to hold it by
  // the time of the submission.
  p[0] = QM_SYNC_PACKET_HEADER;
  p[1] = fence.fenceId;
  p[2] = 5;
  p[3] = 0;
  cmQueueSyncRecord(cm_, fence.fenceId, &p[2], 5);
  // The relocation is what puts the allocation in use. Without it the release below would destroy
  // the object at once instead of waiting for the flush.
  ASSERT_EQ(reloc(held, &p[2], 1), 0u);
  end(4);
  writePacket(a, 0x11, 1);
  ASSERT_EQ(mmRelease(held), 0u);  // deferred

  qmStandinFailNext("qmRender", 1);
  uint32_t status = 0;
  const std::string log = cmtest::captureLog([&] { status = cmFlush(cm_, 0); });
  EXPECT_EQ(status, kStatusFailure);
  EXPECT_EQ(log, "__svcRender():  fail!\nCM Render failed ! RetStatus = 0x80000008\n");
  ASSERT_EQ(qmStandinSubmissionCount(), 1);
  EXPECT_EQ(submission(0).reason, uint32_t(QM_STANDIN_REFUSED_INJECTED));
  // The buffer's commands are lost, the release after it still ran, the
  // header is left as it was.
  EXPECT_EQ(qmStandinCallCount("qm_bo_destroy_resource"), 1);
  EXPECT_EQ(engine().buffer[0], cmtest::kPrologue0);
  // The cursor is back at the start, so a refused buffer is not offered again by a later flush.
  EXPECT_EQ(engine().cursor, engine().buffer);

  uint64_t reached = 1;
  ASSERT_EQ(qmStandinFenceValue(fence.fenceId, &reached), 1);
  EXPECT_EQ(reached, 0u);
  // The fence was to reach 5 and still stands at 0, so a wait for 5 with no timeout budget must
  // report a timeout. The call itself succeeds; the outcome is in the status field.
  SvcFenceWaitRequest wait{1, 0, 0, fence.fenceId, 5, 0};
  ASSERT_EQ(svcWaitFenceSyncObject(cm_, &wait), 1u);
  EXPECT_EQ(wait.status, QM_WAIT_TIMEOUT);
  SvcFenceFdRequest fd{0, {0, 0}, 0};
  ASSERT_EQ(svcCreateFenceFd(cm_, &fd), 1u);
  SvcFenceFdWaitRequest fdWait{fd.fd, 0, 0, 0};
  // A descriptor made when nothing was submitted, or after an accepted submission, passes its wait
  // in other tests. This one follows a refused submission, and the wait call itself fails.
  EXPECT_EQ(svcFenceFdWait(cm_, &fdWait), 0u);
  close(fd.fd);
}

TEST_F(SubmitTest, TheStandInRefusesAnAllocationThatNoLongerExists) {
  __SvcAllocation* a = newAllocation();
  writePacket(a, 0x11, 1);
  qm_bo_unreference(svcGetBufferObject(cm_, a->kernelHandle));  // gone behind the driver's back
  EXPECT_EQ(cmFlush(cm_, 0), kStatusFailure);
  EXPECT_EQ(submission(0).reason, uint32_t(QM_STANDIN_REFUSED_ALLOCATION));
}

// The stand-in's own checks, on hand-made requests.
TEST_F(SubmitTest, TheStandInChecksEverySubmission) {
  __SvcAllocation* a = newAllocation();
  enum Fault {
    kNone,
    kLength,
    kBit2,
    kMarker,
    kPatchOutside,
    kPatchIndex,
    kEntryZero,
    kContext,
    kOddSize
  };
  const struct {
    Fault fault;
    uint32_t reason;
  } cases[] = {{kNone, QM_STANDIN_ACCEPTED},
               {kLength, QM_STANDIN_REFUSED_HEADER},
               {kBit2, QM_STANDIN_REFUSED_HEADER},
               {kMarker, QM_STANDIN_REFUSED_END_MARKER},
               {kPatchOutside, QM_STANDIN_REFUSED_PATCH},
               {kPatchIndex, QM_STANDIN_REFUSED_PATCH},
               {kEntryZero, QM_STANDIN_REFUSED_ALLOCATION},
               {kContext, QM_STANDIN_REFUSED_CONTEXT},
               {kOddSize, QM_STANDIN_REFUSED_SIZE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.fault));
    // A valid buffer of 6 dwords, 24 bytes, with its length in dword 3 and the end marker in the
    // seventh dword, outside the count. Each case then breaks one rule of this baseline, so the
    // reported reason can be tied to that rule.
    uint32_t buffer[7] = {1, 2, 3, 6u << 5, 0x11, 0x22, QM_END_MARKER};
    CmAllocationEntry allocations[2] = {{0, 0}, {a->kernelHandle, 0}};
    // Byte offset 20 is the last dword inside the 24 bytes, the highest offset that passes here.
    // The faulty case uses 24, which is where the end marker lies.
    PatchLocation patches[1] = {{1, 0, 0, 0, 20, 0}};
    CmBufferDescriptor d{buffer, 24, 0};
    CmRenderRequest r{
        engine().kernelContext, 24, 2, 1, 0, 0, 1, 0, allocations, patches, nullptr, &d};
    switch (c.fault) {
      case kLength: buffer[3] = 5u << 5; break;
      case kBit2: buffer[3] |= QM_HEADER_FLAG_BIT2; break;
      case kMarker: buffer[6] = 0; break;
      case kPatchOutside: patches[0].byteOffset = 24; break;
      // The list has 2 entries, so index 2 is the first one beyond it.
      case kPatchIndex: patches[0].allocationIndex = 2; break;
      case kEntryZero: allocations[0].handle = a->kernelHandle; break;
      case kContext: r.contextId = 999; break;
      // Request and descriptor change together, so they still agree and the odd size is the fault.
      // The header length no longer matches 22 bytes either, yet the expected reason is the size.
      case kOddSize: r.commandBytes = d.commandBytes = 22; break;
      case kNone: break;
    }
    EXPECT_EQ(qmRender(kDrmFd, &r) == 0, c.reason == QM_STANDIN_ACCEPTED);
    // Refused requests are recorded and counted like accepted ones, so the newest record belongs
    // to the call just made.
    EXPECT_EQ(submission(qmStandinSubmissionCount() - 1).reason, c.reason);
  }
}

TEST_F(SubmitTest, AnAcceptedSubmissionPerformsItsFenceWrites) {
  SvcFenceSyncRequest fence{3, 0, 0, 0};
  ASSERT_EQ(svcCreateFenceSyncObject(cm_, &fence), 1u);
  // The value needs both halves, low 2 and high 1. If the upper dword were lost, the fence would
  // reach only 2, and the later comparison would notice.
  const uint64_t value = 0x100000002ull;
  uint32_t* p = begin(4);
  ASSERT_NE(p, nullptr);
  p[0] = QM_SYNC_PACKET_HEADER;
  p[1] = fence.fenceId;
  p[2] = uint32_t(value);
  p[3] = uint32_t(value >> 32);
  cmQueueSyncRecord(cm_, fence.fenceId, &p[2], value);
  end(4);
  SvcFenceWaitRequest wait{1, 0, 0, fence.fenceId, value, 0};
  // The packet is complete but not flushed, so the fence has not moved yet. The same request is
  // waited on again after the flush, and only then is the value reached.
  ASSERT_EQ(svcWaitFenceSyncObject(cm_, &wait), 1u);
  EXPECT_EQ(wait.status, QM_WAIT_TIMEOUT);

  ASSERT_EQ(cmFlush(cm_, 0), 0u);
  EXPECT_EQ(submission(0).fenceWrites, 1u);
  uint64_t reached = 0;
  ASSERT_EQ(qmStandinFenceValue(fence.fenceId, &reached), 1);
  EXPECT_EQ(reached, value);
  ASSERT_EQ(svcWaitFenceSyncObject(cm_, &wait), 1u);
  EXPECT_EQ(wait.status, QM_WAIT_SIGNALED);
  SvcFenceFdRequest fd{0, {0, 0}, 0};
  ASSERT_EQ(svcCreateFenceFd(cm_, &fd), 1u);
  // Status starts at 9 so that the 0 seen afterwards must have been written by the wait.
  SvcFenceFdWaitRequest fdWait{fd.fd, 0, 0, 9};
  EXPECT_EQ(svcFenceFdWait(cm_, &fdWait), 1u);
  EXPECT_EQ(fdWait.status, 0u);
  close(fd.fd);
}

// ---- releases that wait for a submission ------------------------------------------

TEST_F(SubmitTest, AFreedAllocationInUseIsDestroyedRightAfterTheSubmission) {
  __SvcAllocation* a = mmAllocation();
  const uint32_t handle = a->kernelHandle;
  writePacket(a, 0x11, 1);
  EXPECT_EQ(mmGetAllocationUsage(cm_, 0, a), kMmUsageReferenced);
  ASSERT_EQ(mmRelease(a), 0u);
  EXPECT_TRUE(qmStandinObjectLive(handle));
  EXPECT_EQ(qmStandinCallCount("qm_bo_destroy_resource"), 0);

  ASSERT_EQ(cmFlush(cm_, 0), 0u);
  EXPECT_EQ(submission(0).reason, uint32_t(QM_STANDIN_ACCEPTED));
  EXPECT_FALSE(qmStandinObjectLive(handle));
  QmStandinCall destroy{};
  const int at = qmStandinLastCall("qm_bo_destroy_resource", &destroy);
  EXPECT_GT(at, callIndex("qmRender"));
  EXPECT_EQ(destroy.args[2], 1u);
  uint32_t destroyed;
  memcpy(&destroyed, destroy.record, 4);
  EXPECT_EQ(destroyed, handle);
  // The deferred list is circular: a head that points to itself means the list is empty and the
  // release will not run a second time.
  EXPECT_EQ(engine().deferredAllocations.next, &engine().deferredAllocations);
}

TEST_F(SubmitTest, DeferredAllocationsGoBackInBatchesOf51) {
  std::vector<__SvcAllocation*> all;
  for (int i = 0; i < 120; ++i) all.push_back(mmAllocation());
  // One packet of 120 dwords with a relocation in each puts every allocation in use at once, so
  // all 120 releases have to wait for the same flush.
  uint32_t* p = begin(120, 120, 120);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 120; ++i) ASSERT_EQ(reloc(all[i], &p[i], 1), 0u);
  end(120);
  for (__SvcAllocation* a : all) ASSERT_EQ(mmRelease(a), 0u);
  EXPECT_EQ(qmStandinObjectCount(), 120);

  ASSERT_EQ(cmFlush(cm_, 0), 0u);
  std::vector<uint64_t> counts;
  QmStandinCall c{};
  for (int i = 0; qmStandinGetCall(i, &c); ++i)
    if (std::string(c.function) == "qm_bo_destroy_resource") counts.push_back(c.args[2]);
  // Each destroy call takes at most 51 handles, so 120 split into 51, 51 and a rest of 18.
  EXPECT_EQ(counts, (std::vector<uint64_t>{51, 51, 18}));
  EXPECT_EQ(qmStandinObjectCount(), 0);
}

TEST_F(SubmitTest, AResourceWithOneAllocationInUseIsDestroyedWhole) {
  __SvcResource resource{};
  // The list head has to point to itself before use, since a circular list reads that as empty;
  // zeroed links would not.
  resource.allocations.next = resource.allocations.prev = &resource.allocations;
  MmAllocDesc desc[2] = {};
  desc[0].size = desc[1].size = 256;
  MmAllocEntry entries[2] = {{0, 0, 0, &desc[0], kMmAllocDescSize},
                             {0, 0, 0, &desc[1], kMmAllocDescSize}};
  MmAllocRequest request{&resource, nullptr, 0, 2, entries};
  ASSERT_EQ(mmAlloc(cm_, &request), 0u);
  const uint32_t handle = resource.kernelHandle;
  ASSERT_NE(handle, 0u);
  // Just the second allocation is referenced. That is enough to hold back the whole resource,
  // including the first allocation, which no command uses.
  writePacket(reinterpret_cast<__SvcAllocation*>(entries[1].handleOrRecord), 0x11, 1);

  // A count of zero together with a resource asks for the resource as a whole. The caller's
  // structure is cleared immediately, while both objects stay alive until the flush, so the
  // manager must have kept the handle elsewhere.
  MmFreeRequest release{&resource, 0, nullptr};
  ASSERT_EQ(mmFree(cm_, &release), 0u);
  const __SvcResource zero{};
  EXPECT_EQ(memcmp(&resource, &zero, sizeof zero), 0);
  EXPECT_EQ(qmStandinObjectCount(), 2);

  ASSERT_EQ(cmFlush(cm_, 0), 0u);
  QmStandinCall destroy{};
  EXPECT_GT(qmStandinLastCall("qm_bo_destroy_resource", &destroy), callIndex("qmRender"));
  // The destroy goes out with the handle saved before the release, since the resource structure no
  // longer holds it.
  EXPECT_EQ(destroy.args[4], handle);
  EXPECT_EQ(qmStandinObjectCount(), 0);
}

// ---- patches carried across a flush ------------------------------------------------

TEST_F(SubmitTest, AFlushInsideADirectWriteBlockMovesItsPatchesBehindTheNewPrologue) {
  __SvcAllocation* a = newAllocation();
  __SvcAllocation* b = newAllocation();
  writePacket(a, 0x11, 1);  // 7 dwords in the first buffer
  uint32_t* staged = nullptr;
  // Asks for a three-dword block outside the command buffer. Patches recorded for staged dwords
  // must end up at the place where the block is later copied, which changes if a flush comes in
  // between.
  CmCommandRequest block{0, 3, 2, 2, &staged, 0};
  ASSERT_EQ(cmBeginDirectWrite(cm_, &block), 0u);
  staged[0] = 0xD0;
  staged[1] = 0;
  staged[2] = 0;
  ASSERT_EQ(reloc(b, &staged[1], 2, 0, kCilRelocationWrite), 0u);

  ASSERT_EQ(cmFlush(cm_, 0), 0u);  // e.g. a mapping that waits for the GPU
  const QmStandinSubmission first = submission(0);
  EXPECT_EQ(first.patchCount, 1u);       // only the finished packet
  EXPECT_EQ(first.allocationCount, 2u);  // a, not b
  // The staged patch now sits right behind the new prologue.
  EXPECT_EQ(engine().opened, 1u);
  ASSERT_EQ(engine().patchesUsed, 1u);
  // The first buffer held 7 dwords when the patch was recorded, but the block now starts right
  // behind the four-dword prologue. Its second dword is therefore at (4 + 1) * 4 = 20.
  EXPECT_EQ(engine().patchList[0].byteOffset, (4 + 1) * 4u);
  EXPECT_EQ(engine().allocationList[1].handle, b->kernelHandle);
  EXPECT_EQ(engine().allocationList[1].flags, 1u);  // still written
  // Later patches of the block are measured the same way.
  ASSERT_EQ(reloc(a, &staged[2], 2), 0u);
  EXPECT_EQ(engine().patchList[1].byteOffset, (4 + 2) * 4u);

  uint32_t* p = begin(3);
  // The block has to land at dword 4, because the carried offsets were computed for that place. If
  // anything else were written first, both patches would hit the wrong dwords.
  ASSERT_EQ(p, engine().buffer + 4);
  memcpy(p, staged, 12);
  cmEndDirectWrite(cm_);
  end(3);
  ASSERT_EQ(cmFlush(cm_, 0), 0u);
  const QmStandinSubmission second = submission(1);
  ASSERT_EQ(second.reason, uint32_t(QM_STANDIN_ACCEPTED));
  EXPECT_EQ(second.dwords[4], 0xD0u);
  ASSERT_EQ(second.patchCount, 2u);
  EXPECT_EQ(second.patches[0].byteOffset, 20u);
  EXPECT_EQ(second.patches[0].allocationIndex, 1u);
  EXPECT_EQ(second.patches[1].byteOffset, 24u);
  // The lists were rebuilt in the new buffer: b was carried over first and got index 1, then a was
  // added again and got 2, although a had index 1 in the first buffer.
  EXPECT_EQ(second.patches[1].allocationIndex, 2u);
}

TEST_F(SubmitTest, AnUnfinishedCommandsPatchesFollowItIntoTheNextBuffer) {
  __SvcAllocation* a = newAllocation();
  __SvcAllocation* b = newAllocation();
  writePacket(a, 0x11, 1);
  uint32_t* p = begin(3, 1, 1);
  ASSERT_NE(p, nullptr);
  // No end follows, so the command is still open when the flush comes. Its patch must not go out
  // with the finished packet, as the dwords it refers to are not part of that buffer.
  ASSERT_EQ(reloc(b, &p[2], 5, 1, 0, 0x40), 0u);
  ASSERT_EQ(cmFlush(cm_, 0), 0u);
  EXPECT_EQ(submission(0).patchCount, 1u);
  EXPECT_EQ(submission(0).allocationCount, 2u);
  ASSERT_EQ(engine().patchesUsed, 1u);
  // Dword 2 of the command moves to (4 + 2) * 4 = 24 in the new buffer. The second field is the
  // table value for type 5 plus the 1 given to reloc.
  const PatchLocation expected{1, CilRelocationTypeTable[5] + 1, 5, 0x40, (4 + 2) * 4, 0};
  EXPECT_EQ(memcmp(&engine().patchList[0], &expected, sizeof expected), 0);
  // The allocation still counts as referenced after the flush; otherwise a release before the next
  // submission would destroy it at once.
  EXPECT_EQ(b->usage, kMmUsageReferenced);
}

TEST_F(SubmitTest, AFailedCloseEndsTheFlushAndKeepsTheBuffer) {
  __SvcAllocation* a = newAllocation();
  writePacket(a, 0x11, 1);
  uint32_t* p = begin(2, 1, 1);
  ASSERT_EQ(reloc(a, &p[1], 1), 0u);  // an unfinished command
  qmStandinSetPerfStatus(1);
  svcRefreshPerfStatus(cm_);
  const int refreshes = qmStandinCallCount("qmGetPerfStatus");
  g_hook.closeResult = 0;
  // Starts at 1 because the expected result is 0: a failed close is logged but does not turn into
  // an error status, so callers cannot tell it from success.
  uint32_t status = 1;
  const std::string log = cmtest::captureLog([&] { status = cmFlush(cm_, 0); });
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(log, "CM close buffer failed !\n");
  EXPECT_EQ(qmStandinSubmissionCount(), 0);
  EXPECT_EQ(engine().patchesUsed, 2u);
  // Four prologue dwords plus the finished packet of three. The open command's two dwords are not
  // counted before end, and the patch it recorded is still in the list.
  EXPECT_EQ(engine().cursor, engine().buffer + 7);
  EXPECT_EQ(qmStandinCallCount("qmSendPerfEvent"), 1);  // the bracket stays open
  // No refresh happened either, so the flush left before its closing steps.
  EXPECT_EQ(qmStandinCallCount("qmGetPerfStatus"), refreshes);

  g_hook.closeResult = 1;
  end(2);
  ASSERT_EQ(cmFlush(cm_, 0), 0u);
  EXPECT_EQ(submission(0).patchCount, 2u);
  // The retry sends everything once: 4 + 3 + 2 = 9 dwords, or 36 bytes, with both patches.
  EXPECT_EQ(submission(0).commandBytes, 36u);
}

// ---- escapes ---------------------------------------------------------------------------

TEST_F(SubmitTest, OnlyTheAllowedMiscEscapesPass) {
  std::vector<uint32_t> passed;
  for (uint32_t code = 0; code < 64; ++code) {
    SvcEscapeData data{};
    data.function = code;
    // The size of 32 marks the data as a misc escape; the query escapes below use 40.
    CmEscapeRequest r{cm_, 0, &data, 32};
    const uint32_t status = cmEscape(&r);
    if (status == 0)
      passed.push_back(code);
    else
      EXPECT_EQ(status, kStatusRefusedEscape) << code;
  }
  EXPECT_EQ(passed, (std::vector<uint32_t>{30, 31, 32, 33, 34, 36, 40, 46, 52, 53, 58, 59}));
  // Twelve calls for twelve passed codes: refused codes are stopped before they reach the library.
  EXPECT_EQ(qmStandinCallCount("qmCIL2Misc"), 12);

  SvcEscapeData refused{};
  refused.function = 44;
  CmEscapeRequest r{cm_, 0, &refused, 32};
  const std::string log =
      cmtest::captureLog([&] { EXPECT_EQ(cmEscape(&r), kStatusRefusedEscape); });
  EXPECT_EQ(log, "cmEscape(): interface-0x2c should not used!\n");
}

TEST_F(SubmitTest, MiscEscapesCarryTheContextAndAnswerInPlace) {
  const uint32_t answer[3] = {7, 8, 9};
  qmStandinSetEscapeAnswer(34, answer, sizeof answer);
  uint32_t input = 0x1234;
  uint32_t output[4] = {};
  // Input and output are passed as addresses split into a high and a low half, so the checks below
  // join them again. The answer of 12 bytes is written directly into the 16-byte output, whose
  // last dword stays 0.
  SvcEscapeRecord rec{cm_, 0, 34, &input, 4, output, sizeof output};
  ASSERT_EQ(svcEscape(&rec), 0u);
  EXPECT_EQ(output[0], 7u);
  EXPECT_EQ(output[2], 9u);
  EXPECT_EQ(output[3], 0u);
  QmStandinCall c{};
  ASSERT_GE(qmStandinLastCall("qmCIL2Misc", &c), 0);
  QmMiscRecord misc;
  ASSERT_EQ(c.recordSize, sizeof misc);
  memcpy(&misc, c.record, sizeof misc);
  EXPECT_EQ(misc.function, 34u);
  EXPECT_EQ(misc.deviceId, kernel().kernelDeviceId);
  EXPECT_EQ(misc.contextId, engine().kernelContext);
  EXPECT_EQ(misc.data.function, 34u);
  EXPECT_EQ(uint64_t(misc.data.inputHigh) << 32 | misc.data.inputLow, uint64_t(uintptr_t(&input)));
  EXPECT_EQ(misc.data.inputSize, 4u);
  EXPECT_EQ(uint64_t(misc.data.outputHigh) << 32 | misc.data.outputLow,
            uint64_t(uintptr_t(output)));
  EXPECT_EQ(misc.data.outputSize, 16u);

  qmStandinFailNext("qmCIL2Misc", 1);
  EXPECT_EQ(svcEscape(&rec), kStatusFailure);
  // An engine index without a context must fail too, as the escape record has to carry that
  // engine's context id.
  rec.engine = 5;  // no such engine
  EXPECT_EQ(svcEscape(&rec), kStatusFailure);
}

TEST_F(SubmitTest, QueryEscapes) {
  qmStandinSetQueryAnswer(QM_QUERY_ENGINE_COUNT, 3);
  qmStandinSetQueryAnswer(QM_QUERY_48, 0x48);
  // The clock cases divide by 10000 and round to nearest: 123454999 gives 12345 and 123455000
  // gives 12346. For 0xFFFFFFFF, adding half the divisor in 32 bits would wrap to 4999 and yield 0
  // instead of 429497.
  const struct {
    uint32_t function, code, clock, status, result;
  } cases[] = {
      {1, 12, 0, 0, 3},
      {2, 2, 0, 0, 0x48},
      {2, 4, 123454999, 0, 12345},
      {2, 4, 123455000, 0, 12346},
      {2, 4, 0xFFFFFFFFu, 0, 429497},  // no wrap in the rounding
      {2, 6, 0, 0, 0},
      {2, 3, 0, kStatusRefusedEscape, 0xEE},
      {1, 2, 0, kStatusRefusedEscape, 0xEE},
      {3, 12, 0, 0, 0xEE},  // other functions do nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function * 100 + c.code);
    qmStandinSetQueryAnswer(QM_QUERY_CLOCK, c.clock);
    CmQueryEscape q{};
    q.function = c.function;
    q.code = c.code;
    // The preset 0xEE shows whether the result was written. Refused codes and unhandled functions
    // must leave it as it is.
    q.result = 0xEE;
    CmEscapeRequest r{cm_, 0, &q, 40};
    EXPECT_EQ(cmEscapeForward(&r), c.status);
    EXPECT_EQ(q.result, c.result);
  }
  CmQueryEscape q{};
  q.function = 2;
  q.code = 3;
  CmEscapeRequest r{cm_, 0, &q, 40};
  std::string log = cmtest::captureLog([&] { cmEscape(&r); });
  EXPECT_EQ(log, "cmEscape(): func-0x2, OpCode-0x3 should not used!\n");
  q.code = 2;
  qmStandinFailNext("qmQueryInfo", 1);
  EXPECT_EQ(cmEscape(&r), kStatusFailure);
  // Any other size passes nothing.
  const int calls = qmStandinCallTotal();
  // A size that is neither 32 nor 40 is answered with success and ignored; the unchanged call
  // total proves that the library was not asked.
  CmEscapeRequest odd{cm_, 0, &q, 24};
  EXPECT_EQ(cmEscape(&odd), 0u);
  EXPECT_EQ(qmStandinCallTotal(), calls);
}

}  // namespace
