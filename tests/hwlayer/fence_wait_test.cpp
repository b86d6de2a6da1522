// Memory writes by the GPU and the waits on them: the packet with its
// relocation, the stand-in GPU storing the value, and the bounded wait that
// gives up when the value never arrives.
#include <gtest/gtest.h>

#include <chrono>

#include "fence_fixture.h"
#include "hwlayer/cache_flush.h"
#include "hwlayer/fences.h"

namespace {

using synctest::emitAt;
using synctest::Words;

class MemoryWrites : public synctest::StandinDevice {
 protected:
  // EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value. A
  // failed read is reported here, and v starts at 0 so the result is defined.
  uint64_t objectWord(const __SvcAllocation* a, uint64_t offset) {
    uint64_t v = 0;
    EXPECT_EQ(qmStandinReadObject(a->kernelHandle, offset, &v, sizeof v), 1);
    return v;
  }
};

// The 64-bit value goes out low half first: 0x1122334455667788ull becomes 0x55667788, 0x11223344.
// The word after each header stays 0 in the stream, since the target address comes from the
// relocation.
TEST_F(MemoryWrites, PacketCarriesItsRelocationAndTheGpuStoresTheValue) {
  __SvcAllocation* a = newAllocation();
  ASSERT_EQ(cilEmitMemoryWrite(dev.get(), nullptr, 0, 0x1122334455667788ull, a), 0u);
  ASSERT_EQ(cilEmitMemoryWrite(dev.get(), nullptr, 3, 7, a), 0u);
  EXPECT_EQ(flushCommands(),
            (Words{0x6C040001, 0, 0x55667788, 0x11223344, 0xEF000400, 0x6C040001, 0, 7, 0}));

  const QmStandinSubmission s = submission(0);
  // This must be an ASSERT, because the loop below indexes two patches and their allocations.
  ASSERT_EQ(s.patchCount, 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(s.patches[i].type, kCilMemoryWriteRelocation);
    EXPECT_EQ(s.patches[i].patchId, CilRelocationTypeTable[kCilMemoryWriteRelocation]);
    EXPECT_EQ(s.allocations[s.patches[i].allocationIndex].handle, a->kernelHandle);
    EXPECT_EQ(s.allocations[s.patches[i].allocationIndex].flags & 1, 1u);  // the GPU writes it
  }
  EXPECT_EQ(s.patches[0].byteOffset, 4u * 5);
  EXPECT_EQ(s.patches[0].offset, 0u);
  // The third argument of the emit call is a slot index, not a byte offset. Slots are 32 bytes
  // apart, so slot 3 lands at byte 96, where the value 7 is read back below.
  EXPECT_EQ(s.patches[1].offset, 3u * kCilMemoryWriteSlotBytes);

  EXPECT_EQ(objectWord(a, 0), 0x1122334455667788ull);
  EXPECT_EQ(objectWord(a, 96), 7u);
}

// With a cursor the caller reserves the space, the call writes at p and advances it, and end()
// takes the number of dwords written.
TEST_F(MemoryWrites, CursorFormAndRefusals) {
  __SvcAllocation* a = newAllocation();
  uint32_t* p = begin(8, 1, 1);
  ASSERT_NE(p, nullptr);
  uint32_t* const start = p;
  // The shift binds tighter than the or, so the value is 0x0000ABCD00000005: low word 5, high word
  // 0xABCD.
  ASSERT_EQ(cilEmitMemoryWrite(dev.get(), &p, 1, 0xABCDull << 32 | 5, a), 0u);
  EXPECT_EQ(Words(start, p), (Words{0x6C040001, 0, 5, 0xABCD}));
  end(p - start);
  // No allocation: nothing written.
  uint32_t* q = p;
  EXPECT_EQ(cilEmitMemoryWrite(dev.get(), &q, 1, 5, nullptr), kStatusFailure);
  EXPECT_EQ(q, p);
  // The value reaches the object only once the commands are submitted, so the flush has to come
  // before the read.
  cmFlush(cm_, 0);
  EXPECT_EQ(objectWord(a, 32), 0xABCD00000005ull);
}

TEST_F(MemoryWrites, WaitReturnsOnceTheValueArrives) {
  __SvcAllocation* a = newAllocation();
  ASSERT_EQ(cilEmitMemoryWrite(dev.get(), nullptr, 2, 40, a), 0u);
  ASSERT_EQ(cilFlushAndSync(dev.get(), 0), 0u);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(cilWaitMemoryValue(dev.get(), 0, 64, 40, a), 0u);
  // The slot holds 40 and a wait for 39 also succeeds, so the wait is satisfied by any value at or
  // above the one asked for. An equality test would run into the deadline here.
  EXPECT_EQ(cilWaitMemoryValue(dev.get(), 0, 64, 39, a), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  // Equal counts show that each wait that mapped the allocation also unmapped it.
  EXPECT_EQ(qmStandinCallCount("qm_bo_unmap"), qmStandinCallCount("qm_bo_map"));
}

TEST_F(MemoryWrites, WaitGivesUpWhenTheGpuNeverWrites) {
  // Switched off before the submission, so the packet is accepted as usual but its value is never
  // stored. The zero read back below confirms that before the wait is timed.
  qmStandinSetGpuWrites(0);
  __SvcAllocation* a = newAllocation();
  ASSERT_EQ(cilEmitMemoryWrite(dev.get(), nullptr, 1, 9, a), 0u);
  ASSERT_EQ(cilFlushAndSync(dev.get(), 0), 0u);
  EXPECT_EQ(objectWord(a, 32), 0u);

  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(cilWaitMemoryValue(dev.get(), 0, 32, 9, a), kCilWaitTimedOut);
  const auto took = std::chrono::steady_clock::now() - t0;
  // The lower bound catches a wait that gives up early, the upper one a wait that hangs. The extra
  // 1000 ms allows for scheduling delays.
  EXPECT_GE(took, std::chrono::milliseconds(kCilMemoryWaitDeadlineMs));
  EXPECT_LT(took, std::chrono::milliseconds(kCilMemoryWaitDeadlineMs + 1000));
  // The mapping is given back on the way out.
  EXPECT_EQ(qmStandinCallCount("qm_bo_unmap"), qmStandinCallCount("qm_bo_map"));
}

TEST_F(MemoryWrites, WaitWithoutAMappingFailsAtOnce) {
  __SvcAllocation* a = newAllocation();
  qmStandinFailNext("qm_bo_map", 2);
  EXPECT_EQ(cilWaitMemoryValue(dev.get(), 0, 0, 1, a), kCilWaitMapFailed);
  // A null allocation gives the same status as a mapping that failed, while the misaligned offset
  // below gives kStatusFailure, so a caller can tell a bad offset from missing memory.
  EXPECT_EQ(cilWaitMemoryValue(dev.get(), 0, 0, 1, nullptr), kCilWaitMapFailed);
  EXPECT_EQ(cilWaitMemoryValue(dev.get(), 0, 4, 1, a), kStatusFailure);  // not a whole word
}

TEST_F(MemoryWrites, FlushAndSyncSubmitsAlsoWithTheChipIdleOption) {
  ASSERT_EQ(cilEmitWaitIdle(dev.get(), nullptr), 0u);
  EXPECT_EQ(cilFlushAndSync(dev.get(), 0), 0u);
  EXPECT_EQ(qmStandinSubmissionCount(), 1);
  // The option is changed between two otherwise equal rounds. The count must go from 1 to 2, so
  // the option neither swallows the submission nor adds another.
  dev->options.Q7GDW_WaitChipIdlePerDraw = 1;
  ASSERT_EQ(cilEmitWaitIdle(dev.get(), nullptr), 0u);
  EXPECT_EQ(cilFlushAndSync(dev.get(), 0), 0u);
  EXPECT_EQ(qmStandinSubmissionCount(), 2);
  EXPECT_FALSE(cmHoldsCommands(cm_));
  synctest::BareDevice none;  // no command manager: nothing to submit
  EXPECT_EQ(cilFlushAndSync(none.get(), 0), 0u);
}

}  // namespace
