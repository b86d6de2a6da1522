// The build of a patched variant on hand-made code words: the exit forms,
// the end word, branch relocation, the failures, and the shared routines.
#include "stage_patch_fixture.h"

namespace {

using stagepatch::g_failAfter;
using stagepatch::g_live;
using stagepatch::StagePatch;

constexpr uint64_t kPlain = 0x0020000100000000ull;  // FMUL, operation 0x801
constexpr uint64_t kJump = 0x03FEF00800000005ull;
constexpr uint64_t kBranch = 0x0064000000000200ull;
constexpr uint64_t kEmit = 0x18ull << 50;           // operation 0x1800
constexpr uint64_t kEmitMask = 0x18ull << 50 | 0x05ull << 32;

uint64_t field(uint64_t w, int at, int n) { return w >> at & ((1ull << n) - 1); }

class Finalize : public StagePatch {
 protected:
  // A vertex program whose key selects a handler that changes nothing.
  void vertex(std::vector<uint64_t> words) {
    program(kScProgramVertex, 0x0300, std::move(words));
    vertexKey.options = 4;
    ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
  }
  void branches(std::vector<ScBranchRecord> records) {
    table = std::move(records);
    state->branchTable = table.data();
    state->branchCount = state->branchCapacity = uint32_t(table.size());
  }
  std::vector<ScBranchRecord> table;
};

// One exit: the final word gives way to the end word. The base code stays,
// the new variant is current and nothing of the build is held.
TEST_F(Finalize, OneExitReplacesTheFinalWord) {
  vertex({kPlain, kPlain + 1, kJump});
  const std::vector<uint64_t> before = code;
  ASSERT_EQ(scFinalizeStageCode(&context, state.get()), 0);
  EXPECT_EQ(result(), (std::vector<uint64_t>{kPlain, kPlain + 1, kScEndWord}));
  EXPECT_EQ(dest->codePair[0], 3u);
  EXPECT_EQ(code, before);
  EXPECT_EQ(state->currentVariant, dest.get());
  EXPECT_EQ(state->workBuffer, nullptr);
  EXPECT_EQ(g_live, 1) << "only the new code";
}

// Two exits: the exit word becomes a branch to the appended end word.
TEST_F(Finalize, SeveralExitsBranchToTheAppendedWords) {
  vertex({kPlain, kJump, kPlain + 1, kJump});
  state->exitCount = 2;
  state->exitJumpAddress = 1;
  ASSERT_EQ(scFinalizeStageCode(&context, state.get()), 0);
  EXPECT_EQ(result(),
            (std::vector<uint64_t>{kPlain, kBranch | 3ull << 12, kPlain + 1, kJump, kScEndWord}));
}

// Branch records: 18-bit offsets with their delay slots, 32-bit JUMP offsets.
TEST_F(Finalize, BranchOffsetsAreRewritten) {
  vertex({kBranch | 0x3FFFFull << 12 | 0x1Full << 40, 0x03FEF008FFFF0000ull, kPlain, kJump});
  branches({{0, 3, 0, 2, {}, 0}, {1, 0, 1, 1, {}, 1}});
  ASSERT_EQ(scFinalizeStageCode(&context, state.get()), 0);
  const std::vector<uint64_t> w = result();
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(field(w[0], 12, 18), 3u);
  EXPECT_EQ(field(w[0], 40, 5), 2u);
  EXPECT_EQ(field(w[0], 0, 12), 0x200u) << "bits 0-11 kept";
  EXPECT_EQ(uint32_t(w[1]), 0xFFFFFFFFu);
  EXPECT_EQ(w[1] >> 32, 0x03FEF008u);
  EXPECT_EQ(g_live, 1) << "the record copy is freed";
}

// A run of words moved by a handler: branches into it and out of it keep
// their instructions; marks keep a record from moving twice in a pass.
TEST_F(Finalize, MovedRunsKeepBranchTargets) {
  std::vector<ScBranchRecord> records = {{1, 3, 1, 2, {}, 0}, {3, 0, 3, 3, {}, 1}};
  ScStagePatchState ps{};
  ps.branchRecords = records.data();
  ps.branchCount = 2;
  // Two words inserted in front of word 2: words 2-3 move to 4-5.
  scClearBranchRecordMarks(&ps);
  scShiftBranchRecords(&ps, 2, 4, 2);
  scShiftBranchRecords(&ps, 3, 4, 2);  // already moved
  EXPECT_EQ(records[0].address, 1u);
  EXPECT_EQ(records[0].target, 5u);
  EXPECT_EQ(records[1].address, 5u);
  EXPECT_EQ(records[1].target, 0u);
  std::vector<uint64_t> words(6, kPlain);
  words[1] = kBranch;
  words[5] = kJump;
  scRewriteBranchOffsets(words.data(), &ps);
  EXPECT_EQ(field(words[1], 12, 18), 4u);
  EXPECT_EQ(field(words[1], 40, 5), 1u);
  EXPECT_EQ(uint32_t(words[5]), uint32_t(-5));
}

// Code that does not fit the budget fails with 0x80000008; the base code
// and the base variant stay, the new one holds no code.
TEST_F(Finalize, CodeBeyondTheBudgetFails) {
  vertex({kPlain, kPlain, kJump});
  state->exitCount = 2;
  state->patchState.budget = 3;  // no room for the end word
  EXPECT_EQ(uint32_t(scFinalizeStageCode(&context, state.get())), 0x80000008u);
  EXPECT_EQ(dest->code, nullptr);
  EXPECT_EQ(state->currentVariant, base.get());
  EXPECT_EQ(code[2], kJump);
  EXPECT_EQ(g_live, 0);
  state->patchState.budget = 2;  // smaller than the code
  EXPECT_EQ(uint32_t(scFinalizeStageCode(&context, state.get())), 0x80000008u);
  EXPECT_FALSE(scPatchWrite(state.get(), 0, 0)) << "no work buffer";
}

// Every host allocation of the build can fail (record copy, work buffer,
// final code): 0x80000002, nothing left allocated, no code in the variant,
// and a later build works.
TEST_F(Finalize, AllocationFailuresLeaveNothing) {
  vertex({kBranch, kPlain, kJump});
  branches({{0, 1, 0, 0, {}, 0}});
  for (int fail = 0; fail < 3; ++fail) {
    SCOPED_TRACE(fail);
    g_failAfter = fail;
    EXPECT_EQ(uint32_t(scFinalizeStageCode(&context, state.get())), 0x80000002u);
    EXPECT_EQ(g_live, 0);
    EXPECT_EQ(dest->code, nullptr);
    EXPECT_EQ(state->workBuffer, nullptr);
    EXPECT_EQ(state->patchState.branchRecords, nullptr);
    EXPECT_EQ(state->currentVariant, base.get());
  }
  g_failAfter = -1;
  ASSERT_EQ(scFinalizeStageCode(&context, state.get()), 0);
  EXPECT_EQ(result().back(), kScEndWord);
}

// The stage data goes with the variant; the summary words come from the
// patch state.
TEST_F(Finalize, StageDataAndRegisterSummary) {
  vertex({kPlain, kJump});
  base->outputSignature[3][1].usage = 5;
  base->outputMask[0] = 0x9;
  state->inputTable.roundedCount = 8;
  state->outputTable.roundedCount = 12;
  state->highestOutput = 6;
  state->tempRegisterCount = 9;
  state->highestResource = 4;
  ASSERT_EQ(scFinalizeStageCode(&context, state.get()), 0);
  EXPECT_EQ(dest->outputSignature[3][1].usage, 5u);
  EXPECT_EQ(dest->outputMask[0], 0x9u);
  EXPECT_EQ(dest->c1, 2u);
  EXPECT_EQ(dest->c2, 3u);
  EXPECT_EQ(dest->c3, 6u);
  EXPECT_EQ(dest->c4, 3u);
  EXPECT_EQ(dest->highestResource, 4u);
}

TEST(StageHandover, HandlerListLengths) {
  EXPECT_EQ(scStagePatchList(kScProgramPixel).length, 25u);
  EXPECT_EQ(scStagePatchList(kScProgramVertex).length, 12u);
  EXPECT_EQ(scStagePatchList(kScProgramGeometry).length, 6u);
  EXPECT_EQ(scStagePatchList(kScProgramHull).length, 1u);
  EXPECT_EQ(scStagePatchList(kScProgramDomain).length, 1u);
  EXPECT_EQ(scStagePatchList(kScProgramCompute).length, 0u);
  EXPECT_EQ(scStagePatchList(kScProgramGeometry).entries[2],
            scStagePatchList(kScProgramGeometry).entries[3]);
}

// Registers in range move by delta where the operation has the field and
// the bank is an ordinary one.
TEST(StageHandover, RenumberTemplateRegisters) {
  auto word = [](uint64_t op, uint32_t dst, uint32_t dbank, uint32_t a, uint32_t b) {
    return op | uint64_t(dst) << 40 | uint64_t(dbank) << 48 | a | uint64_t(b) << 12;
  };
  std::vector<uint64_t> w = {word(kPlain, 5, 0, 6, 7), word(kPlain, 5, 1, 6, 3),
                             word(kEmit, 4, 0, 4, 4)};
  scRenumberTemplateRegisters(w.data(), w.data() + w.size(), 4, 6, 10);
  EXPECT_EQ(w[0], word(kPlain, 15, 0, 16, 7));
  EXPECT_EQ(w[1], word(kPlain, 5, 1, 16, 3)) << "bank 1 destination kept";
  EXPECT_EQ(w[2], word(kEmit, 4, 0, 14, 4)) << "EMIT: only its first source";
  // SETA: its 13-bit index, in vec4s when bit 27 is set.
  const uint64_t seta = 0xA3ull << 32 | 0x0Cull << 50;
  std::vector<uint64_t> s = {seta | 8ull << 14, seta | 8ull << 14 | 1ull << 27};
  scRenumberTemplateRegisters(s.data(), s.data() + 2, 0, 0, 8);
  EXPECT_EQ(field(s[0], 14, 13), 16u);
  EXPECT_EQ(field(s[1], 14, 13), 10u);
}

TEST(StageHandover, OutputWordsAndMoves) {
  std::vector<uint64_t> w = {kPlain, kEmitMask, kPlain, kEmit};
  EXPECT_EQ(scFindNextOutputWord(w.data(), w.data() + 4), &w[1]);
  EXPECT_EQ(scFindNextOutputWord(w.data() + 2, w.data() + 3), nullptr);
  scWriteMoveWord(w.data(), 2, 4, 0);
  EXPECT_EQ(w[2], kScMoveWord);
  scWriteMoveWord(w.data(), 3, 4, 3);
  EXPECT_EQ(w[1], kScMoveWord) << "the EMITMSK before the limit";
  w[1] = kEmitMask;
  w[3] = kEmit;
  scWriteMoveWord(w.data(), 3, 4, 1);
  EXPECT_EQ(w[3], kScMoveWord);
}

// An output reading forwarding register 36 of a group that no word of the
// group reads: the group's first word writes the temporary instead.
TEST(StageHandover, GroupedOutputTakesATemporary) {
  const uint64_t first = kPlain | 1ull << 62 | 9ull << 40;
  std::vector<uint64_t> w = {first, kEmit | 0x224};
  uint32_t counter = 0;
  EXPECT_FALSE(scResolveGroupedOutput(w.data(), 1, 20, &counter));
  EXPECT_EQ(counter, 1u);
  EXPECT_EQ(field(w[0], 40, 10), 20u);
  EXPECT_EQ(w[0] >> 62, 0u);
  EXPECT_EQ(field(w[1], 0, 10), 20u);

  // Chip 17: the output reading 37 becomes a move of 32 into the
  // temporary, its writer writes 32 and the output follows, reading it.
  const uint64_t writer = kPlain | 1ull << 62 | 0x225ull << 40;
  std::vector<uint64_t> c = {writer, kEmit | 0x225 | 1ull << 63 | 2ull << 60, 0};
  counter = 0;
  EXPECT_EQ(scResolveGroupedOutput17(c.data(), 1, 2, 21, &counter), 1u);
  EXPECT_EQ(field(c[0], 40, 10), 0x220u);
  EXPECT_EQ(scWordOperation(c[1]), scWordOperation(kScMoveWord));
  EXPECT_EQ(field(c[1], 0, 10), 0x220u);
  EXPECT_EQ(field(c[1], 40, 8), 21u);
  EXPECT_EQ(field(c[1], 60, 2), 2u);
  EXPECT_EQ(field(c[2], 0, 10), 21u);
  EXPECT_EQ(counter, 1u);
}

}  // namespace
