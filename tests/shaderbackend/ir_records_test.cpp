// The initial values of fresh and re-initialised hardware nodes and of fresh
// IL records.
#include <gtest/gtest.h>

#include <cstring>

#include "sc_test_host.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"

namespace {

// Checks the values that creating and initialising records leaves in their storage. Each test gets
// a compile whose scratch and two chunked arrays SetUp has made ready, since nodes and IL records
// are drawn from those arrays. The tests on fresh records fill the next element with ones just
// before it is created, so stale contents would show up in the comparisons. The test on a used
// node starts from all ones instead and tells cleared bits from kept ones.
struct RecordArrays : ::testing::Test {
  qmtest::ScTestCompile compile{0xFFFE0300};
  ScCompileState* state = compile.state.get();

  void SetUp() override {
    ASSERT_EQ(scCreateScratch(state), kScOk);
    ASSERT_EQ(scChunkedArrayInit(&state->nodeArray, sizeof(ScInstruction), 4, state, 1), kScOk);
    ASSERT_EQ(scChunkedArrayInit(&state->ilArray, sizeof(ScIlInstruction), 4, state, 1), kScOk);
  }
  // Dirties the storage of the next element so that what creation leaves is visible.
  void dirtyNext(ScChunkedArray* array) {
    // The current count is the index the next creation takes, so this has to run directly before
    // the creating call.
    void* slot = scChunkedArrayAt(array, scChunkedArrayCount(array));
    ASSERT_NE(slot, nullptr);
    memset(slot, 0xFF, array->elementSize);
  }
};

// Runs both on a zeroed node and on one filled with ones. Initialisation therefore has to write
// the -1 bases and the zero component words itself and cannot lean on a cleared record.
void expectFreshOperands(const ScInstruction& n) {
  EXPECT_EQ(n.dst.relBase, -1);
  for (const ScOperand& s : n.src) {
    EXPECT_EQ(s.relBase, -1);
    for (uint32_t c : s.perComponent) EXPECT_EQ(c, 0u);
  }
}

TEST_F(RecordArrays, FreshNodeIsZeroedIndexedAndInitialised) {
  ScInstruction* first = scNewInstructionNode(state);
  ASSERT_NE(first, nullptr);
  dirtyNext(&state->nodeArray);
  ScInstruction* n = scNewInstructionNode(state);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(first->index, 0u);
  EXPECT_EQ(n->index, 1u);
  EXPECT_EQ(n->opcode, 0u);  // zeroed, whatever the storage held
  EXPECT_EQ(n->next, nullptr);
  EXPECT_EQ(n->condition, 0u);

  // Initialisation is a separate step after creation, and the defaults below are read only once it
  // has run.
  scInitInstructionNode(n);
  expectFreshOperands(*n);
  EXPECT_EQ(n->targetBlock, -1);
  EXPECT_EQ(n->target, nullptr);
  EXPECT_EQ(n->auxTarget, nullptr);
  EXPECT_EQ(n->flowKind, 0u);
  EXPECT_EQ(n->extraComponents, 0u);
  EXPECT_EQ(n->inputReg, -1);
  EXPECT_EQ(n->inputComponent, -1);
  EXPECT_EQ(n->sourceTag, -1);
  EXPECT_EQ(n->ilIndex, -1);
  EXPECT_EQ(n->codeWord, 0u);
  EXPECT_EQ(n->groupNext, nullptr);
  EXPECT_EQ(n->passFlags3, 0x20);
  // From zero, setting bits 1 and 2 gives 0x06. The next test repeats the step on 0xFF and keeps
  // 0xFF, which shows that the other bits are left alone.
  EXPECT_EQ(n->inputFlags, 0x06);
  EXPECT_EQ(n->componentFlags, 0x0F);
  EXPECT_EQ(n->pass19, 1u);
  EXPECT_EQ(n->index, 1u);
}

// Initialising a used node clears exactly the listed bits and fields and
// keeps everything else.
TEST_F(RecordArrays, InitKeepsWhatItDoesNotOwn) {
  ScInstruction* n = scNewInstructionNode(state);
  ASSERT_NE(n, nullptr);
  // All ones make each cleared bit visible. The links are set afterwards, because the fill would
  // overwrite them, and they get a known address to compare with.
  memset(n, 0xFF, sizeof *n);
  ScInstruction* const self = n;
  n->next = n->prev = self;
  scInitInstructionNode(n);

  // Not touched by initialisation.
  EXPECT_EQ(n->opcode, 0xFFFFFFFFu);
  EXPECT_EQ(n->index, 0xFFFFFFFFu);
  EXPECT_EQ(n->phaseIndex, 0xFFFFFFFFu);
  EXPECT_EQ(n->blockIndex, 0xFFFFFFFFu);
  EXPECT_EQ(n->next, self);
  EXPECT_EQ(n->prev, self);
  // Kept fields.
  EXPECT_EQ(n->condition, 0xFFFFFFFFu);
  EXPECT_EQ(n->componentMask, 0xFFFFFFFFu);
  EXPECT_EQ(n->interfaceIndex, 0xFFFFFFFFu);
  EXPECT_EQ(n->interfaceSlot, 0xFFFFFFFFu);
  EXPECT_EQ(n->passFlags10, 0xFF);
  EXPECT_EQ(n->lateFlags, 0xFF);
  EXPECT_EQ(n->pass0[2], 0xFFFFFFFFu);
  EXPECT_EQ(n->pass4[1], 0xFFFFFFFFu);
  EXPECT_EQ(n->unitType, 0xFFFFFFFFu);
  EXPECT_EQ(n->predicateResult, 0xFFFFFFFFu);
  EXPECT_EQ(n->dst.reg, 0xFFFFFFFFu);
  EXPECT_EQ(n->src[2].reg, 0xFFFFFFFFu);
  // The flag bytes: only the listed bits are cleared or set.
  struct Byte {
    const char* name;
    uint8_t value, expected;
  };
  // Expected values are 0xFF less the cleared bits: for markFlags, bits 2, 3, 4 and 7 add up to
  // 0x9C, and 0xFF - 0x9C = 0x63.
  const Byte bytes[] = {
      {"markFlags", n->markFlags, 0x63},        // bits 2, 3, 4, 7 cleared
      {"passFlags1", n->passFlags1, 0xE0},      // bits 0-4 cleared
      {"operandFlags", n->operandFlags, 0x2D},  // bits 1, 4, 6, 7 cleared
      {"auxFlags", n->auxFlags, 0xC9},          // bits 1, 2, 4, 5 cleared
      {"groupFlags", n->groupFlags, 0xF0},      // bits 0-3 cleared
      {"opFlags", n->opFlags, 0xF4},            // bits 0, 1, 3 cleared
      {"inputFlags", n->inputFlags, 0xFF},      // bits 1, 2 set
      {"startInfo", n->startInfo, 0xF3},        // bits 2, 3 cleared
      {"selector", n->src[1].selector, 0xFE},   // bit 0 cleared
  };
  for (const Byte& b : bytes) EXPECT_EQ(b.value, b.expected) << b.name;
  // Only the used mark is reset; the old register number stays behind it, so predReg means nothing
  // while predUsed is 0.
  for (const ScGuard& g : n->predicates) {
    EXPECT_EQ(g.predUsed, 0u);
    EXPECT_EQ(g.predReg, 0xFFFFFFFFu);
  }
  // The scheduler's words: 0, 0, -1, 0, 0, -1, 0, -1, 0 after the kept unit type.
  EXPECT_EQ(n->pressureCount, 0u);
  EXPECT_EQ(n->sequenceWord, 0u);
  const uint32_t sched[9] = {n->waitLevel,        n->savedWaitLevel,     n->graphGroup,
                             n->graphPosition,    uint32_t(n->registerDelta), n->savedGraphGroup,
                             n->savedGraphPosition, n->claimedRegister,  n->rawRegisterCount};
  const uint32_t expected[9] = {0, 0, kScNone, 0, 0, kScNone, 0, kScNone, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(sched[i], expected[i]) << i;
  EXPECT_EQ(n->issueGroup, -1);
  EXPECT_EQ(n->issueSlot, -1);
  EXPECT_EQ(n->consumers, nullptr);
  EXPECT_EQ(n->pass5, -1);
  EXPECT_EQ(n->pass17, -1);
  EXPECT_EQ(n->loopParent, nullptr);
  EXPECT_EQ(n->pass18, nullptr);
  EXPECT_EQ(n->pass20[39], 0);
  expectFreshOperands(*n);
}

TEST_F(RecordArrays, FreshIlRecord) {
  ScIlInstruction* first = scNewILInstruction(state);
  ASSERT_NE(first, nullptr);
  dirtyNext(&state->ilArray);
  ScIlInstruction* r = scNewILInstruction(state);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(first->index, 0u);
  EXPECT_EQ(r->index, 1u);
  // The program type is the upper half of the compile's version word 0xFFFE0300.
  EXPECT_EQ(r->programType, 0xFFFEu);
  EXPECT_EQ(r->state, state);
  EXPECT_EQ(r->next, nullptr);
  EXPECT_EQ(r->prev, nullptr);
  EXPECT_EQ(r->sourceTag, -1);
  EXPECT_EQ(r->control, 0u);
  EXPECT_EQ(r->predFlags, 0xFE);
  EXPECT_EQ(r->dec2, 0u);
  EXPECT_EQ(r->componentsCopy, 0u);
  // Bits 0, 2, 3, 10, 11, 19, 20 cleared, 12-17 the immediate register type.
  EXPECT_EQ(r->modeBits, 0xFFE653F2u);
  // 37 is binary 100101, so it sets bits 12, 14 and 17 of the mode word. With bit 18 kept and bit
  // 19 cleared, that gives the digits 6 and 5 in 0xFFE653F2.
  EXPECT_EQ(r->immediateType(), 37u);
  // Decoder fields are the decoder's.
  EXPECT_EQ(r->opcode, 0xFFFFFFFFu);
  // Unlike a hardware node, an IL record is not zeroed as a whole. A decoder field that nobody
  // writes keeps whatever the storage held, here all ones.
  EXPECT_EQ(r->presence, 0xFFFFFFFFu);
}

}  // namespace
