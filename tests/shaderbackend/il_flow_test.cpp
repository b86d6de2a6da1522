// Known-branch removal, single-pass loops and loop unrolling over
// hand-built IL lists.
#include <gtest/gtest.h>

#include <vector>

#include "il_test_builder.h"
#include "shaderbackend/compile/il_passes.h"

namespace {

using namespace iltest;
using Ops = std::vector<uint32_t>;

// Each test appends instructions to an IlCompile list, runs one pass over it
// (scRemoveKnownIlBranches, scRemoveSinglePassLoops or scUnrollIlLoops) and compares the opcodes
// left behind, with operands or links checked where opcodes cannot tell two outcomes apart. Lists
// that must survive are recorded before the pass and compared whole. The failure tests make host
// allocations fail through failFrom, reset it with failFrom(0) straight after the pass, and
// require the count of live host blocks to be what it was before.
constexpr uint32_t If = kScIl4If, Endif = kScIl4Endif, Else = kScIl4Else, Mov = kScIl4Mov,
                   Loop = kScIl4Loop, Endloop = kScIl4Endloop, Brk = kScIl4Break;

// ---- known branches -------------------------------------------------------------------

TEST(IlKnownBranches, NestedIfOnSameRegister) {
  // The then part is a MOV and the else part an ADD, so the opcode list alone shows which of them
  // survived.
  struct Case {
    const char* name;
    bool innerNonzero;
    bool writeBetween;
    bool withElse;
    Ops want;
  };
  const Case cases[] = {
      {"if_nz in if_nz: inner brackets go", true, false, false, {If, Mov, Mov, Endif}},
      {"if_z in if_nz: inner if and body go", false, false, false, {If, Mov, Endif}},
      {"a write between keeps both", true, true, false,
       {If, Mov, If, Mov, Endif, Mov, Endif}},
      {"if_nz in if_nz with else: the else part goes", true, false, true,
       {If, Mov, Mov, Endif}},
      {"if_z in if_nz with else: the else part stays", false, false, true,
       {If, kScIl4Add, Mov, Endif}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IlCompile il;
    il.test(If, r(0));
    // r0 = r5 replaces the value the outer if tested, so nothing is known about r0 at the inner
    // one.
    if (c.writeBetween) il.op(Mov, rd(0), {r(5)});
    il.test(If, r(0), c.innerNonzero);
    il.op(Mov, rd(1), {r(2)});
    if (c.withElse) {
      il.op(Else);
      il.op(kScIl4Add, rd(1), {r(2), r(3)});
    }
    il.op(Endif);
    il.op(Mov, rd(4), {r(2)});
    il.op(Endif);
    ASSERT_EQ(scRemoveKnownIlBranches(il.state), kScOk);
    EXPECT_EQ(il.opcodes(), c.want);
  }
}

// A write later in an enclosing loop reaches the inner test on the next
// iteration: the test is not decided.
TEST(IlKnownBranches, LoopWriteAfterInnerTestKeepsIt) {
  IlCompile il;
  il.test(If, r(0));
  il.op(Loop);
  il.test(If, r(0));
  il.op(Mov, rd(1), {r(2)});
  il.op(Endif);
  il.op(Mov, rd(0), {r(3)});
  // This leaves the loop when r0 is zero, so the next iteration would in fact start with r0
  // nonzero. The pass is not expected to draw on that: the write alone keeps the inner test.
  il.test(kScIl4Breakc, r(0), false);
  il.op(Endloop);
  il.op(Endif);
  const Ops before = il.opcodes();
  ASSERT_EQ(scRemoveKnownIlBranches(il.state), kScOk);
  EXPECT_EQ(il.opcodes(), before);
}

// switch r0.x / case 1 / switch r0.x / case 2: the inner case's code goes,
// also from the inner switch's case chain.
TEST(IlKnownBranches, NestedSwitchDropsImpossibleCase) {
  IlCompile il;
  ScIlInstruction* outer = il.op(kScIl4Switch, {r(0)});
  ScIlInstruction* c1 = il.op(kScIl4Case, {lit(1)});
  // The test links the case chains by hand, because it checks below that the pass repairs them.
  outer->firstCase = c1;
  ScIlInstruction* inner = il.op(kScIl4Switch, {r(0)});
  ScIlInstruction* c2 = il.op(kScIl4Case, {lit(2)});
  ScIlInstruction* c1b = nullptr;
  inner->firstCase = c2;
  il.op(Mov, rd(1), {r(2)});
  il.op(Brk);
  c1b = il.op(kScIl4Case, {lit(1)});
  c2->nextCase = c1b;
  il.op(Mov, rd(3), {r(2)});
  il.op(Brk);
  il.op(kScIl4Endswitch);
  il.op(Brk);
  il.op(kScIl4Endswitch);
  ASSERT_EQ(scRemoveKnownIlBranches(il.state), kScOk);
  EXPECT_EQ(il.opcodes(), (Ops{kScIl4Switch, kScIl4Case, kScIl4Switch, kScIl4Case, Mov, Brk,
                               kScIl4Endswitch, Brk, kScIl4Endswitch}));
  // Both inner cases read Case, Mov, Brk, so the opcodes cannot show which one went. The links
  // can: the chain now starts at case 1 and ends there.
  EXPECT_EQ(inner->firstCase, c1b);
  EXPECT_EQ(c1b->nextCase, nullptr);
}

// A case reached by falling through from the case before it is not decided.
TEST(IlKnownBranches, FallThroughCaseIsKept) {
  IlCompile il;
  il.op(kScIl4Switch, {r(0)});
  il.op(kScIl4Case, {lit(1)});
  il.op(kScIl4Switch, {r(0)});
  il.op(kScIl4Case, {lit(1)});
  // No break follows this mov. With r0 = 1 control enters at case 1 and runs on into the code of
  // case 2, so dropping that case as impossible would lose the write to r3.
  il.op(Mov, rd(1), {r(2)});
  il.op(kScIl4Case, {lit(2)});
  il.op(Mov, rd(3), {r(2)});
  il.op(Brk);
  il.op(kScIl4Endswitch);
  il.op(Brk);
  il.op(kScIl4Endswitch);
  const Ops before = il.opcodes();
  ASSERT_EQ(scRemoveKnownIlBranches(il.state), kScOk);
  EXPECT_EQ(il.opcodes(), before);
}

TEST(IlKnownBranches, SinglePassLoops) {
  {
    IlCompile il;  // loop ... break endloop: the body runs once
    il.op(Loop);
    il.op(Mov, rd(1), {r(2)});
    il.op(Brk);
    il.op(Endloop);
    // The branch pass is called here, not scRemoveSinglePassLoops, so it has to take out
    // single-pass loops as well.
    ASSERT_EQ(scRemoveKnownIlBranches(il.state), kScOk);
    EXPECT_EQ(il.opcodes(), (Ops{Mov}));
  }
  {
    IlCompile il;  // a second break, or a continue, keeps the loop
    il.op(Loop);
    // This can leave before the mov; without the loop brackets it would have nothing to leave, and
    // the mov would always run.
    il.test(kScIl4Breakc, r(0));
    il.op(Mov, rd(1), {r(2)});
    il.op(Brk);
    il.op(Endloop);
    il.op(Loop);
    il.op(kScIl4Continue);
    il.op(Brk);
    il.op(Endloop);
    const Ops before = il.opcodes();
    ASSERT_EQ(scRemoveSinglePassLoops(il.state), kScOk);
    EXPECT_EQ(il.opcodes(), before);
  }
}

// 192 open levels are the most the passes accept. Each if tests its own register, so no outer if
// decides an inner one and only the depth matters. A refusal must also release whatever the pass
// had allocated by then.
TEST(IlKnownBranches, NestingBeyondTrackerIsRefused) {
  for (uint32_t levels : {192u, 193u}) {
    IlCompile il(kSm4Vertex, 512);
    for (uint32_t i = 0; i < levels; ++i) il.test(If, r(i));
    for (uint32_t i = 0; i < levels; ++i) il.op(Endif);
    const size_t held = qmtest::ScTestCompile::liveHostBlocks();
    EXPECT_EQ(scRemoveKnownIlBranches(il.state), levels > 192 ? kScBadProgram : kScOk);
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), held);
  }
  IlCompile il(kSm4Vertex, 512);
  for (uint32_t i = 0; i < 193; ++i) il.op(Loop);
  for (uint32_t i = 0; i < 193; ++i) il.op(Endloop);
  EXPECT_EQ(scRemoveSinglePassLoops(il.state), kScBadProgram);
  EXPECT_EQ(scUnrollIlLoops(il.state), kScBadProgram);
}

TEST(IlKnownBranches, AllocationFailuresFreeEverything) {
  // Failure is expected for each n up to 6, so the pass has to make at least six allocations on
  // this list. If it comes to need fewer, the last rounds return kScOk and this bound must drop.
  for (uint64_t n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    IlCompile il;
    il.test(If, r(0));
    il.test(If, r(0));
    il.op(Endif);
    il.op(Endif);
    const size_t held = qmtest::ScTestCompile::liveHostBlocks();
    qmtest::ScTestCompile::failFrom(n);
    const uint32_t st = scRemoveKnownIlBranches(il.state);
    qmtest::ScTestCompile::failFrom(0);
    EXPECT_EQ(st, kScOutOfMemory);
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), held);
  }
}

// ---- SM4/5 counted loops --------------------------------------------------------------

// mov r0.x, start; loop; <cmp> r1.x, r0.x, end; breakc r1.x; body...;
// iadd r0.x, r0.x, step; endloop.
struct Sm4Loop {
  ScIlInstruction* loop;
  ScIlInstruction* endloop;
};
// The exit test stands at the top, so a loop whose condition holds at the start runs zero times.
// With breakOnNonzero the loop ends once the comparison holds, without it once the comparison
// fails. The body movs read the counter, which lets a test see the value each copy received.
Sm4Loop buildSm4Loop(IlCompile& il, uint32_t cmp, uint32_t start, uint32_t end, uint32_t step,
                     bool breakOnNonzero, uint32_t bodyMovs) {
  il.op(Mov, rd(0), {lit(start)});
  Sm4Loop l{};
  l.loop = il.op(Loop);
  il.op(cmp, rd(1), {r(0), lit(end)});
  il.test(kScIl4Breakc, r(1), breakOnNonzero);
  for (uint32_t i = 0; i < bodyMovs; ++i) il.op(Mov, rd(10 + i), {r(0)});
  il.op(kScIl4Iadd, rd(0), {r(0), lit(step)});
  l.endloop = il.op(Endloop);
  return l;
}

TEST(IlUnroll, Sm4TripCounts) {
  struct Case {
    const char* name;
    uint32_t cmp, start, end, step;
    bool nz;
    uint32_t trips;  // kScNone: not unrolled
  };
  // Stepping by 3 tests r0 = 0, 3 and 6 and leaves at 6, so the body runs twice. Counting down
  // from 10 by 2 runs for 10, 8, 6 and 4 and leaves at 2. Zero trips is still a successful
  // analysis, unlike kScNone, where the analyser must return 0.
  const Case cases[] = {
      {"ige nz 0..4", kScIl4Ige, 0, 4, 1, true, 4},
      {"ilt z 0..4", kScIl4Ilt, 0, 4, 1, false, 4},
      {"ige nz by 3", kScIl4Ige, 0, 4, 3, true, 2},
      {"count down", kScIl4Ilt, 10, 4, uint32_t(-2), true, 4},
      {"never entered", kScIl4Ige, 5, 4, 1, true, 0},
      {"step 0", kScIl4Ige, 0, 4, 0, true, kScNone},
      {"step away from the end", kScIl4Ige, 0, 4, uint32_t(-1), true, kScNone},
      {"unsigned", kScIl4Uge, 0, 3, 1, true, 3},
      {"more than 1024", kScIl4Ige, 0, 1025, 1, true, kScNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IlCompile il;
    Sm4Loop l = buildSm4Loop(il, c.cmp, c.start, c.end, c.step, c.nz, 0);
    uint32_t start = 0, step = 0, trips = 0, integer = 0, partial = 0;
    ScIlDestOperand counter{};
    const uint32_t yes = scAnalyseSm4CountedLoop(il.state, l.loop, l.endloop, &start, &step,
                                                 &trips, &integer, &counter, &partial);
    EXPECT_EQ(yes, c.trips != kScNone ? 1u : 0u);
    if (yes) {
      EXPECT_EQ(trips, c.trips);
      EXPECT_EQ(start, c.start);
      EXPECT_EQ(integer, 1u);
      EXPECT_EQ(counter.index, 0u);
    }
  }
}

// The loop, compare, breakc and endloop vanish. Each of the four copies holds a mov of the counter
// value, the two body movs and the increment, so 1 + 4 * 4 = 17 instructions remain with the
// starting mov. Copy 2 reads r0 = 2, r10 = 2, r11 = 2, r0 = 3.
TEST(IlUnroll, Sm4FullUnrollFoldsCounter) {
  IlCompile il;
  buildSm4Loop(il, kScIl4Ige, 0, 4, 1, true, 2);
  ASSERT_EQ(scUnrollIlLoops(il.state), kScOk);
  auto l = il.list();
  ASSERT_EQ(l.size(), 1u + 4 * 4);
  for (uint32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    ScIlInstruction* const* it = &l[1 + 4 * k];
    EXPECT_TRUE(isLiteralMov(it[0], 0, k));
    EXPECT_TRUE(isLiteralMov(it[1], 10, k));
    EXPECT_TRUE(isLiteralMov(it[2], 11, k));
    EXPECT_TRUE(isLiteralMov(it[3], 0, k + 1));  // the increment folded too
    for (int i = 0; i < 4; ++i) EXPECT_EQ(it[i]->sourceTag, int32_t(k));
  }
}

// 1000 iterations of a 10-instruction body: by 50 within 768 slots, by 25
// within 384.
TEST(IlUnroll, Sm4PartialUnrollByBudget) {
  for (uint32_t kind : {kScDeviceKind, 0u}) {
    IlCompile il(kSm4Vertex, 64);
    il.compile.host.deviceKind = kind;
    Sm4Loop l = buildSm4Loop(il, kScIl4Ige, 0, 1000, 1, true, 9);
    uint32_t start, step, trips, integer, partial = 0;
    ScIlDestOperand counter{};
    ASSERT_EQ(scAnalyseSm4CountedLoop(il.state, l.loop, l.endloop, &start, &step, &trips,
                                      &integer, &counter, &partial), 1u);
    // These are the largest divisors of 1000 whose copies, at 10 instructions each, stay within
    // the limits: 50 take 500 of 768 where 100 would take 1000, and 25 take 250 of 384 where 40
    // would take 400. A divisor lets one exit test per round suffice, as 1000 / 50 = 20 whole
    // rounds.
    const uint32_t factor = kind == kScDeviceKind ? 50 : 25;
    EXPECT_EQ(trips, 1000u);
    // Counts the copies added to the original body, hence one less than the factor.
    EXPECT_EQ(partial, factor - 1);
    ASSERT_EQ(scUnrollIlLoops(il.state), kScOk);
    auto ops = il.opcodes();
    // The starting mov, then loop, compare and breakc once, then the bodies and endloop: 505
    // instructions for a factor of 50.
    ASSERT_EQ(ops.size(), 1u + 3 + 10 * factor + 1);
    EXPECT_EQ(ops[1], Loop);
    EXPECT_EQ(ops.back(), Endloop);
    // Bodies begin at index 4, so this is the first instruction of the last copy: index 494 with
    // tag 49 for a factor of 50.
    EXPECT_EQ(il.list()[4 + 10 * (factor - 1)]->sourceTag, int32_t(factor - 1));
  }
}

TEST(IlUnroll, Sm4LoopCopyFailureLeavesListAlone) {
  uint32_t failures = 0;
  for (uint64_t n = 1; n <= 40; ++n) {
    SCOPED_TRACE(n);
    IlCompile il(kSm4Vertex, 2);
    buildSm4Loop(il, kScIl4Ige, 0, 4, 1, true, 2);
    // With the scratch space used up, copying nodes has to allocate, which brings those
    // allocations within reach of the injected failures.
    il.exhaustScratch();
    const Ops before = il.opcodes();
    const size_t held = qmtest::ScTestCompile::liveHostBlocks();
    qmtest::ScTestCompile::failFrom(n);
    const uint32_t st = scUnrollIlLoops(il.state);
    qmtest::ScTestCompile::failFrom(0);
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), held);
    // Once n lies beyond the last allocation the pass succeeds and must give the full result of 17
    // instructions. Before that, a failure at any point must leave the list as it was, so no copy
    // may be linked in until all of them exist.
    if (st == kScOk) {
      EXPECT_EQ(il.opcodes().size(), 17u);
    } else {
      ++failures;
      EXPECT_EQ(st, kScOutOfMemory);
      EXPECT_EQ(il.opcodes(), before);
    }
  }
  EXPECT_GT(failures, 10u);  // the arrays, the tables and the nodes of every copy
}

// ---- the never-taken if ---------------------------------------------------------------

TEST(IlUnroll, IfAfterFalseIlt) {
  struct Case {
    const char* name;
    uint32_t condReg;
    uint32_t a, b;
    bool withElse;
    Ops want;
  };
  // 5 < 3 is false, so r1 is 0 and an if_nz on r1 is never taken; the ilt itself stays. With 3 < 5
  // the if would always be taken, yet it is kept: this step removes only an if that cannot be
  // entered.
  const Case cases[] = {
      {"tests the ilt: removed", 1, 5, 3, false, {kScIl4Ilt, Mov}},
      {"tests the ilt, with else: else part stays", 1, 5, 3, true, {kScIl4Ilt, kScIl4Add, Mov}},
      {"tests another register: kept", 2, 5, 3, false, {kScIl4Ilt, If, Mov, Endif, Mov}},
      {"ilt true: kept", 1, 3, 5, false, {kScIl4Ilt, If, Mov, Endif, Mov}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IlCompile il;
    il.op(kScIl4Ilt, rd(1), {lit(c.a), lit(c.b)});
    il.test(If, r(c.condReg));
    il.op(Mov, rd(3), {r(4)});
    if (c.withElse) {
      il.op(Else);
      il.op(kScIl4Add, rd(3), {r(4), r(4)});
    }
    il.op(Endif);
    il.op(Mov, rd(5), {r(4)});
    ASSERT_EQ(scUnrollIlLoops(il.state), kScOk);
    EXPECT_EQ(il.opcodes(), c.want);
  }
}

// ---- SM1-3 loops ----------------------------------------------------------------------

TEST(IlUnroll, Sm3DefiLoopBecomesCopies) {
  IlCompile il(kSm3Vertex, 16);
  // For an SM3 loop the integer constant gives the count, start and step: 5 rounds with aL = 0, 1,
  // 2, 3, 4.
  ScIlInstruction* defi = il.op(kScIl3Defi, dst(7, 0, 0xF), {lit(5, 0, 1, 0)});
  (void)defi;
  il.op(kScIl3Loop, {reg(15, 0), reg(7, 0)});
  il.op(kScIl3Add, rd(1), {r(1), reg(15, 0)});
  ScIlOperand rel = reg(2, 10);
  // The operand's index is a base of 10 plus the register placed in its address slot below, so
  // both the flags and that slot are needed to describe c[aL + 10].
  rel.flags = kScIlOperandRelative | kScIlOperandIndexRelative;
  ScIlInstruction* indexed = il.op(kScIl3Mov, rd(2), {rel});
  indexed->slot[scIlIndexAddressSlot(0)] = reg(15, 0);
  for (int i = 0; i < 8; ++i) il.op(kScIl3Mul, rd(3), {r(3), r(3)});
  il.op(kScIl3Endloop);
  ASSERT_EQ(scUnrollIlLoops(il.state), kScOk);
  auto l = il.list();
  // Each copy is a mov of the counter value into a temporary plus the 10 body instructions: add,
  // indexed mov and 8 muls. With the defi, which stays, that makes 56.
  ASSERT_EQ(l.size(), 1u + 5 * 11);
  for (uint32_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    ScIlInstruction* const* it = &l[1 + 11 * k];
    ASSERT_EQ(it[0]->opcode, kScIl3Mov);
    const uint32_t t = it[0]->dst[0].index;
    EXPECT_EQ(it[0]->slot[0].imm[0], k);
    EXPECT_EQ(it[1]->opcode, kScIl3Add);  // r1 is unknown: not folded
    EXPECT_EQ(it[1]->slot[1].type, kLiteral);
    EXPECT_EQ(it[1]->slot[1].imm[0], k);
    EXPECT_EQ(it[2]->slot[0].index, 10 + k);  // c[aL + 10] became c[10 + k]
    EXPECT_EQ(it[2]->slot[0].flags, 0u);
    EXPECT_EQ(it[10]->opcode, kScIl3Mul);
    if (k) {
      EXPECT_NE(t, l[1 + 11 * (k - 1)]->dst[0].index);  // a fresh temporary each time
    }
  }
}

// The label's code is shared by the calls and not copied with the loop body, so a read of aL there
// cannot be replaced by one literal per copy. When the subroutine reads r2 instead, the loop goes.
// Index 1 is where the loop stands, right after the defi.
TEST(IlUnroll, Sm3LoopKeptWhenSubroutineReadsCounter) {
  for (bool reads : {true, false}) {
    IlCompile il(kSm3Vertex, 16);
    il.op(kScIl3Defi, dst(7, 0, 0xF), {lit(3, 0, 1, 0)});
    il.op(kScIl3Loop, {reg(15, 0), reg(7, 0)});
    il.op(kScIl3Call, {reg(18, 4)});
    il.op(kScIl3Endloop);
    il.op(kScIl3Ret);
    il.op(kScIl3Label, {reg(18, 4)});
    il.op(kScIl3Mov, rd(1), {reads ? reg(15, 0) : r(2)});
    il.op(kScIl3Ret);
    ASSERT_EQ(scUnrollIlLoops(il.state), kScOk);
    const auto ops = il.opcodes();
    EXPECT_EQ(ops[1] == kScIl3Loop, reads);
  }
}

}  // namespace
