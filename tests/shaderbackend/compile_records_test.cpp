// Compile set-up and release: the option mask, the body's starting counters,
// the state flags, the indexable-temporary records, and the release of what a
// compile and a compile state hold.
#include <gtest/gtest.h>

#include "shaderbackend/compile.h"
#include "shaderbackend/compile/prepare.h"
#include "shaderbackend/stage_code.h"
#include "sc_test_host.h"

namespace {

// Calls the set-up and release functions directly, without the driver. The helper prepare runs the
// prescan and then the set-up on an empty vertex program, and the tests check the resulting fields
// and compare the count of live host blocks before and after. Two releases are covered:
// scReleaseCompile gives back what one compile holds, while scReleaseCompileState frees the blocks
// hanging off the state and zeroes it apart from the constant slot checked here.
const uint32_t kVertex20[] = {0xFFFE0200, 0x0000FFFF};

uint32_t prepare(qmtest::ScTestCompile& f) {
  // The length here is in words, 2 for this array, whereas a compile request gives bytes. The
  // set-up is skipped if the prescan fails, and the prescan's status is returned.
  const uint32_t status = scPrescanTokens(f.state.get(), kVertex20, 2);
  return status != kScOk ? status : scPrepareCompile(&f.host, f.state.get());
}

TEST(CompileRecords, PrepareSetsUpAFreshCompile) {
  // 5 shows that any nonzero flag is meant to select mode 3, not just 1.
  for (uint32_t flag : {0u, 5u}) {
    SCOPED_TRACE(flag);
    qmtest::ScTestCompile f;
    f.host.optionWord = ~0ull;
    f.host.schedulingFlag = flag;
    // Starts with all eight low flags set, so the cleared ones show: 0xFF becomes 0x43, which is
    // bits 0, 1 and 6.
    f.state->stateFlags = 0xFF;
    const size_t before = qmtest::ScTestCompile::liveHostBlocks();
    ASSERT_EQ(prepare(f), kScOk);
    ScCompileState& s = *f.state;
    // With every option bit offered, the result is the mask itself. Nothing from bit 55 upwards
    // survives.
    EXPECT_EQ(s.options, 0x7fdffff0de7ffeull);
    for (uint32_t b : {0, 15, 16, 21, 24, 25, 26, 27, 45, 55, 60, 63})
      EXPECT_FALSE(s.options >> b & 1) << b;
    // Bits 0 and 1 stay, bit 5 is reset, bit 6 asks for the register values.
    EXPECT_EQ(s.stateFlags, 0x43);
    ASSERT_NE(s.program, nullptr);
    const ScProgram& p = *s.program;
    EXPECT_EQ(p.tempCounter, 5119u);
    EXPECT_EQ(p.tempReserve, 0u);
    // The limit lies 16 above the starting counter: 5119 + 16 = 5135.
    EXPECT_EQ(p.tempLimit, 5135u);
    EXPECT_EQ(p.predicateCounter, 2111u);
    EXPECT_EQ(p.freshIdCounter, 22400u);
    EXPECT_EQ(p.schedulingMode, flag ? 3u : 2u);
    EXPECT_EQ(p.hasCalls, 0u);
    EXPECT_EQ(p.phases, nullptr);
    EXPECT_EQ(p.elementPool.elementSize, 32u);
    EXPECT_EQ(p.elementPool.perBlock, 256u);
    ASSERT_NE(p.indexableTemps, nullptr);
    EXPECT_EQ(p.indexableTempCapacity, 16u);
    EXPECT_EQ(p.indexableTempCount, 0u);
    EXPECT_EQ(s.scratchArrays[0].count, 24u);
    // The set-up costs one host block in total, although the program and its indexable temporaries
    // are separate pointers.
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before + 1);

    scReleaseCompile(&f.host, f.state.get());
    EXPECT_EQ(s.program, nullptr);
    EXPECT_EQ(s.firstIl, nullptr);
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before);
  }
}

TEST(CompileRecords, PrepareFailsCleanlyWhenTheHostCannotAllocate) {
  bool succeeded = false;
  for (uint64_t n = 1; n < 100 && !succeeded; ++n) {
    SCOPED_TRACE(n);
    qmtest::ScTestCompile f;
    const size_t before = qmtest::ScTestCompile::liveHostBlocks();
    qmtest::ScTestCompile::failFrom(n);
    const uint32_t status = prepare(f);
    qmtest::ScTestCompile::failFrom(0);
    succeeded = status == kScOk;
    if (!succeeded) {
      EXPECT_EQ(status, kScOutOfMemory);
    }
    // Released after a failed set-up too, so the release has to cope with a state that was only
    // partly built.
    scReleaseCompile(&f.host, f.state.get());
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before);
  }
  EXPECT_TRUE(succeeded);
}

TEST(CompileRecords, ReleaseOfACompileStateFreesItsBlocksAndZeroesIt) {
  qmtest::ScTestCompile f;
  ScCompileState& s = *f.state;
  const size_t before = qmtest::ScTestCompile::liveHostBlocks();
  auto newRef = [&](ScSignatureRef* next) {
    void* p = nullptr;
    EXPECT_EQ(scAlloc(&f.host, sizeof(ScSignatureRef), &p), kScOk);
    auto* r = static_cast<ScSignatureRef*>(p);
    r->next = next;
    return r;
  };
  // A chain of two shows that the release follows next; the entry below uses the other list and a
  // distant slot, so that the whole table has to be walked.
  s.inputTable.entries[0][0].refs1 = newRef(newRef(nullptr));
  s.inputTable.entries[36][3].refs2 = newRef(nullptr);
  for (ScScratchArray& a : s.scratchArrays) {
    ASSERT_EQ(scAlloc(&f.host, 8, &a.data), kScOk);
    a.count = 2;
  }
  ASSERT_EQ(scAlloc(&f.host, 8, &s.scratchArray4), kScOk);
  ASSERT_EQ(scAlloc(&f.host, 8, &s.pendingHostBuffer), kScOk);
  s.versionWord = 0xFFFE0200;
  s.phaseCount = 3;
  s.constantSlots[16].entryCount = 9;  // the hardware layer's
  // Three references, three scratch arrays, scratchArray4 and pendingHostBuffer make eight.
  EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before + 8);

  EXPECT_EQ(scReleaseCompileState(&f.host, &s), 0u);
  EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before);
  EXPECT_EQ(s.versionWord, 0u);
  EXPECT_EQ(s.phaseCount, 0u);
  // The state's own host pointer is cleared too, so the second release below depends on the host
  // passed as an argument.
  EXPECT_EQ(s.host, nullptr);
  EXPECT_EQ(s.inputTable.entries[0][0].refs1, nullptr);
  EXPECT_EQ(s.scratchArrays[1].data, nullptr);
  EXPECT_EQ(s.constantSlots[16].entryCount, 9u);

  // Nothing left: a second release frees nothing.
  EXPECT_EQ(scReleaseCompileState(&f.host, &s), 0u);
  EXPECT_EQ(scReleaseCompileState(&f.host, nullptr), 0u);
  EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before);
  EXPECT_EQ(scGetCompileStateSize(), sizeof(ScCompileState));
}

}  // namespace
