// Out-of-memory at every allocation of a compile's set-up: each failing
// step reports it at once, and once the scratch heap is destroyed nothing
// the host handed out is left.
#include <gtest/gtest.h>

#include <vector>

#include "sc_test_host.h"
#include "shaderbackend/ir/memory.h"
#include "sm4_tokens.h"

namespace {

constexpr uint64_t kMaxSteps = 1000;

// A program whose estimates ask for more than the heap's first chunk
// would need to be resized for: a few hundred instructions.
std::vector<uint32_t> samplePrograms() {
  using namespace sm4t;
  Program p(version(kPixel, 4, 0));
  const uint32_t r = Operand{reg4(kTemp)}.mask(15);
  const uint32_t v = Operand{reg4(kInput)}.swizzle(0, 1, 2, 3);
  for (uint32_t i = 0; i < 300; ++i) p.add({ilOpcode(0xB2, 9), r, i, v, 0, v, 1, v, 2});
  p.add({ilOpcode(0xBE, 1)});
  return p.finish();
}

TEST(IrFailure, PrescanAndProgramBodyFailAtEveryAllocation) {
  const std::vector<uint32_t> program = samplePrograms();
  bool succeeded = false;
  for (uint64_t n = 1; n <= kMaxSteps && !succeeded; ++n) {
    SCOPED_TRACE(n);
    qmtest::ScTestCompile tc;
    const size_t before = qmtest::ScTestCompile::liveHostBlocks();
    qmtest::ScTestCompile::failFrom(n);
    uint32_t status = scPrescanTokens(tc.state.get(), program.data(), uint32_t(program.size()));
    if (status == kScOk) status = scCreateProgramBody(tc.state.get());
    if (status == kScOk)
      succeeded = true;
    else
      EXPECT_EQ(status, kScOutOfMemory);
    scDestroyScratch(&tc.host);
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before);
  }
  EXPECT_TRUE(succeeded);
}

// The pre-scan sized the heap too small (a reservation of nothing): the
// carving has to grow the heap, and every chunk it asks for can fail.
TEST(IrFailure, ProgramBodyOnAnUndersizedHeap) {
  bool succeeded = false;
  uint64_t steps = 0;
  for (uint64_t n = 1; n <= kMaxSteps && !succeeded; ++n) {
    SCOPED_TRACE(n);
    qmtest::ScTestCompile tc;
    ASSERT_EQ(scCreateScratch(tc.state.get()), kScOk);
    tc.state->prescan.ilRecords = 2000;
    tc.state->prescan.hwInstructions = 4000;
    tc.state->prescan.values = 4000;
    tc.state->prescan.uses = 8000;
    qmtest::ScTestCompile::failFrom(n);
    const uint32_t status = scCreateProgramBody(tc.state.get());
    if (status == kScOk) {
      succeeded = true;
      steps = n;
    } else {
      EXPECT_EQ(status, kScOutOfMemory);
    }
    scDestroyScratch(&tc.host);
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), 0u);
  }
  EXPECT_TRUE(succeeded);
  EXPECT_GT(steps, 2u);  // the carving really did ask for chunks
}

TEST(IrFailure, PoolsAndQueuesReportAFailedBlockAtOnce) {
  qmtest::ScTestCompile tc;
  ScCompileState* state = tc.state.get();
  const size_t before = qmtest::ScTestCompile::liveHostBlocks();
  ScQueue q;
  ASSERT_EQ(scQueueInit(state, 20, &q), kScOk);
  const uint8_t payload[20] = {1, 2, 3};
  for (uint32_t i = 0; i < 32; ++i) ASSERT_EQ(scQueuePush(state, &q, payload), kScOk);
  // The 33rd node needs a second block.
  qmtest::ScTestCompile::failFrom(1);
  EXPECT_EQ(scQueuePush(state, &q, payload), kScOutOfMemory);
  ScPool pool;
  scPoolInit(state, &pool, 8, 4);
  EXPECT_EQ(scPoolAlloc(state, &pool), nullptr);
  EXPECT_EQ(pool.blocks, nullptr);
  qmtest::ScTestCompile::failFrom(0);
  // What was queued before the failure is intact.
  uint8_t out[20] = {};
  uint32_t popped = 0;
  while (scQueuePop(&q, out) == 1) {
    EXPECT_EQ(out[2], 3u);
    ++popped;
  }
  EXPECT_EQ(popped, 32u);
  scPoolDestroy(state, &q.pool);
  scPoolDestroy(state, &pool);
  EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before);
}

}  // namespace
