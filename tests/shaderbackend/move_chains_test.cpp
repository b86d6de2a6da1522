// Move coalescing and compares against zero: which compares give way to
// the producer's negative or zero flag (and which stay), the modifier folded
// into the condition on both sides of the zero, FMOVs whose producers write
// their destination directly, what the rewritten blocks compute, the source
// tables, and moving one use of a value to another reader.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "ir_list_fixture.h"
#include "node_eval.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/move_chains.h"
#include "shaderbackend/passes/source_tables.h"
#include "shaderbackend/regalloc/rebuild.h"
#include "shaderbackend/regalloc/values.h"

namespace {

constexpr uint32_t kFmul = 0xa0070801, kFadd = 0x80070800, kFmad = 0x80070000, kFmov = 0x80030c04, kIadd = 0x84070884,
                   kFcmp = 0x80070806, kIcmp = 0x8507088a, kMovImm = 0x80411f00, kSel = 0x80070200;
constexpr uint32_t kIld = 0x84131100;
constexpr uint32_t kR = 0, kP = 2, kImm = 3, kInput = 6, kNull = 9;
constexpr uint32_t kGt = 1, kEq = 2, kGe = 3, kLt = 4, kNe = 5, kLe = 6;
constexpr uint32_t kNeg = 1, kAbs = 2, kNegAbs = 3;
constexpr uint32_t kNegative = 5136, kZero = 5140, kPred = 2050, kGuardPred = 2060;

constexpr uint32_t R(uint32_t r, uint32_t c = 0) { return 4 * (1000 + r) + c; }
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// One block (2) between the entry and the exit, tables for every class.
struct Block {
  irtest::ListCompile c{64};
  ScCompileState* state = c.state;
  ScProgram* program = c.program.get();

  // The block starts by loading R(1) and R(2) from input 0 (a read of a
  // temporary nothing defines would be rebuilt as a read of 0).
  Block() {
    c.withValueTables();
    c.withOtherClassTables(64);
    for (ScBlock& b : c.blocks) b.valid = 1;
    c.linkOneBlock();
    op(kIld, kR, R(1), {{kInput, 0}})->extraComponents = 3;
    op(kIld, kR, R(2), {{kInput, 0}})->extraComponents = 3;
  }
  ~Block() {
    for (uint32_t k = 0; k < kScRegisterClasses; ++k) {
      scSelectRegisterClass(state, k);
      scFreeBlockWorkArrays(state);
    }
    scSelectRegisterClass(state, 0);
    scPoolFree(state, &program->notePool);
  }
  ScInstruction* op(uint32_t opcode, uint32_t dstKind, uint32_t dst,
                    std::vector<std::pair<uint32_t, uint32_t>> srcs) {
    ScInstruction* n = c.append(2, 1)[0];
    n->opcode = opcode;
    n->phaseIndex = 0;
    n->dst.kind = dstKind;
    n->dst.reg = dst;
    for (uint32_t i = 0; i < 3; ++i) {
      n->src[i].kind = i < srcs.size() ? srcs[i].first : kNull;
      n->src[i].reg = i < srcs.size() ? srcs[i].second : 0;
    }
    return n;
  }
  static void guard(ScInstruction* n, uint32_t pred, uint32_t negate = 0) {
    n->predicates[0].predUsed = 1;
    n->predicates[0].predReg = pred;
    n->predicates[0].predNegate = negate;
  }
  std::vector<ScInstruction*> list() const { return c.list(); }
  bool contains(const ScInstruction* n) const {
    for (const ScInstruction* m : list())
      if (m == n) return true;
    return false;
  }
  // The value of R(9) after a run with input 0 = a.
  bool run(uint32_t a, uint32_t* out) {
    std::vector<uint32_t> v = values(a, {R(9)});
    *out = v[0];
    return true;
  }
  // The values of `regs` after a run with input 0 = (a, 2a, 3a, 4a) (as
  // floats; a itself for every component when it is not finite).
  std::vector<uint32_t> values(uint32_t a, std::initializer_list<uint32_t> regs) {
    nodeeval::Machine m;
    m.hardwareArithmetic = true;
    m.unsetPredicates = false;
    for (uint32_t k = 0; k < 4; ++k) {
      const float f = std::bit_cast<float>(a);
      m.setInput(0, k, std::isfinite(f) ? bits(f * float(k + 1)) : a);
    }
    const bool ok = m.run(c.phase.first, c.phase.last);
    EXPECT_TRUE(ok) << (m.errors().empty() ? "" : m.errors()[0]);
    std::vector<uint32_t> out;
    for (uint32_t r : regs) out.push_back(m.get(kR, r));
    return out;
  }
};

// The inputs the blocks below run on: t = a + a takes each sign, both
// zeros, a NaN and an infinity.
const uint32_t kFloatInputs[] = {bits(-1.0f), bits(-0.0f), bits(0.0f), bits(1.5f),
                                 bits(std::numeric_limits<float>::quiet_NaN()),
                                 bits(std::numeric_limits<float>::infinity())};
const uint32_t kIntInputs[] = {0xFFFFFFFBu, 0, 7, 0x40000001u, 0x80000000u};

struct Case {
  const char* what;
  uint32_t producer, compare, condition;
  uint32_t zeroSide;   // 0: 0 op t, 1: t op 0
  uint32_t modifier;   // on t
  bool isSigned;
  bool folds;
  uint32_t flag;       // the predicate the reader reads after a fold
  bool inverted;       // the reader's guard sense flipped
  uint32_t condAfter;  // the compare's condition when it stays
};

// The block: t = a + a (or t = a * a + a for FMAD); p = t op 0; R(9) = 0,
// then R(9) = 1.0 under p. What the block computes is the same before and
// after the pass, for every input.
void runCase(const Case& k) {
  SCOPED_TRACE(k.what);
  Block b;
  const bool integer = k.compare != kFcmp;
  ScInstruction* p = k.producer == kFmad
                         ? b.op(kFmad, kR, R(3), {{kR, R(1)}, {kR, R(2)}, {kR, R(1)}})
                         : b.op(k.producer, kR, R(3), {{kR, R(1)}, {kR, R(2)}});
  ScInstruction* e = b.op(k.compare, kP, kPred, {});
  e->condition = k.condition;
  if (k.isSigned) e->markFlags |= kScMarkSigned;
  e->src[k.zeroSide] = ScOperand{};
  e->src[k.zeroSide].kind = kImm;
  e->src[1 - k.zeroSide].kind = kR;
  e->src[1 - k.zeroSide].reg = R(3);
  e->src[1 - k.zeroSide].modifier = k.modifier;
  e->src[2].kind = kNull;
  b.op(kMovImm, kR, R(9), {{kImm, 0}});
  ScInstruction* reader = b.op(kFmov, kR, R(9), {{kImm, bits(1.0f)}});
  Block::guard(reader, kPred);

  const auto& inputs = integer ? std::vector<uint32_t>(std::begin(kIntInputs), std::end(kIntInputs))
                               : std::vector<uint32_t>(std::begin(kFloatInputs), std::end(kFloatInputs));
  std::vector<uint32_t> before;
  for (uint32_t a : inputs) {
    uint32_t v = 0;
    b.run(a, &v);
    before.push_back(v);
  }
  ASSERT_EQ(scFoldZeroCompares(b.state), kScOk);
  EXPECT_EQ(!b.contains(e), k.folds);
  if (k.folds) {
    EXPECT_TRUE(p->groupFlags & kScGroupCarry);
    EXPECT_TRUE(b.program->flagByte & kScProgramFixedPredicate);
    EXPECT_EQ(scNodeGuard(reader).predReg, k.flag);
    EXPECT_EQ(scNodeGuard(reader).predNegate != 0, k.inverted);
  } else {
    EXPECT_FALSE(p->groupFlags & kScGroupCarry);
    EXPECT_EQ(scNodeGuard(reader).predReg, kPred);
    EXPECT_EQ(e->condition, k.condAfter);
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    uint32_t v = 0;
    b.run(inputs[i], &v);
    EXPECT_EQ(v, before[i]) << "input 0x" << std::hex << inputs[i];
  }
}

TEST(ZeroCompares, WhichComparesGiveWayToTheProducersFlags) {
  const Case cases[] = {
      {"t LT 0 reads the negative flag", kFadd, kFcmp, kLt, 1, 0, false, true, kNegative, false, 0},
      {"t GT 0 has no flag", kFadd, kFcmp, kGt, 1, 0, false, false, 0, false, kGt},
      {"0 GT t is t LT 0", kFadd, kFcmp, kGt, 0, 0, false, true, kNegative, false, 0},
      {"t EQ 0 reads the zero flag", kFadd, kFcmp, kEq, 1, 0, false, true, kZero, false, 0},
      {"t NE 0 reads the zero flag inverted", kFadd, kFcmp, kNe, 1, 0, false, true, kZero, true, 0},
      {"0 EQ |t| folds with EQ", kFadd, kFcmp, kEq, 0, kAbs, false, true, kZero, false, 0},
      {"-|t| GT 0 becomes never and stays", kFadd, kFcmp, kGt, 1, kNegAbs, false, false, 0, false, 0},
      {"-t GT 0 is t LT 0", kFadd, kFcmp, kGt, 1, kNeg, false, true, kNegative, false, 0},
      {"0 LT -t is t LT 0", kFadd, kFcmp, kLt, 0, kNeg, false, true, kNegative, false, 0},
      {"0 GE |t| becomes 0 EQ t", kFadd, kFcmp, kGe, 0, kAbs, false, true, kZero, false, 0},
      // A NaN would pass NE or always but fails GT against |t|: it stays.
      {"0 LT |t| stays", kFadd, kFcmp, kLt, 0, kAbs, false, false, 0, false, kLt},
      // The inverted negative flag also holds for a NaN: GE stays.
      {"t GE 0 stays for floats", kFadd, kFcmp, kGe, 1, 0, false, false, 0, false, kGe},
      {"a signed t GE 0 reads the negative flag inverted", kIadd, kIcmp, kGe, 1, 0, true, true,
       kNegative, true, 0},
      {"a signed t LT 0", kIadd, kIcmp, kLt, 1, 0, true, true, kNegative, false, 0},
      {"an unsigned t LT 0 stays", kIadd, kIcmp, kLt, 1, 0, false, false, 0, false, kLt},
      {"an unsigned t EQ 0 reads the zero flag", kIadd, kIcmp, kEq, 1, 0, false, true, kZero, false, 0},
      // The flags of an integer result do not answer a float compare.
      {"FCMP of an integer result stays", kIadd, kFcmp, kLt, 1, 0, false, false, 0, false, kLt},
      {"an FMAD producer has no flags", kFmad, kFcmp, kLt, 1, 0, false, false, 0, false, kLt},
  };
  for (const Case& k : cases) runCase(k);
}

// The modifier of the non-zero operand folded into the condition, with the
// zero on either side: the zero in source 0 mirrors the relation first.
TEST(ZeroCompares, TheModifierFoldsOnBothSidesOfTheZero) {
  struct Row {
    uint32_t condition, modifier, zeroSide;
    bool integer;
    uint32_t after;
    bool clears;
  } rows[] = {
      // x op 0
      {kGt, kNeg, 1, false, kLt, true},   {kGe, kNeg, 1, false, kLe, true},
      {kLt, kAbs, 1, false, 0, true},     {kLe, kAbs, 1, false, kEq, true},
      {kGt, kNegAbs, 1, false, 0, true},  {kGe, kNegAbs, 1, false, kEq, true},
      {kGt, kAbs, 1, false, kGt, false},  {kGe, kAbs, 1, false, kGe, false},
      {kLt, kNegAbs, 1, false, kLt, false}, {kLe, kNegAbs, 1, false, kLe, false},
      // 0 op x
      {kGt, kNeg, 0, false, kLt, true},   {kLe, kNeg, 0, false, kGe, true},
      {kGt, kAbs, 0, false, 0, true},     {kGe, kAbs, 0, false, kEq, true},
      {kLt, kNegAbs, 0, false, 0, true},  {kLe, kNegAbs, 0, false, kEq, true},
      {kLt, kAbs, 0, false, kLt, false},  {kLe, kAbs, 0, false, kLe, false},
      {kGt, kNegAbs, 0, false, kGt, false}, {kGe, kNegAbs, 0, false, kGe, false},
      // EQ and NE keep the modifier, and so do integer compares.
      {kEq, kAbs, 0, false, kEq, false},  {kNe, kNeg, 1, false, kNe, false},
      {kGt, kNeg, 1, true, kGt, false},   {kLe, kAbs, 1, true, kLe, false},
      {kLt, 0, 1, false, kLt, false},
  };
  for (const Row& r : rows) {
    bool clears = true;
    EXPECT_EQ(scFoldZeroCompareModifier(r.condition, r.modifier, r.zeroSide, r.integer, &clears), r.after)
        << r.condition << " " << r.modifier << " " << r.zeroSide;
    EXPECT_EQ(clears, r.clears) << r.condition << " " << r.modifier << " " << r.zeroSide;
  }
  // The flag table, both sides.
  struct Flag {
    uint32_t condition, zeroSide, flag;
    bool inverted;
  } flags[] = {{kGt, 0, kNegative, false}, {kEq, 0, kZero, false}, {kNe, 0, kZero, true},
               {kLe, 0, kNegative, true},  {kGe, 0, 0, false},     {kLt, 0, 0, false},
               {kGt, 1, 0, false},         {kEq, 1, kZero, false}, {kGe, 1, kNegative, true},
               {kLt, 1, kNegative, false}, {kNe, 1, kZero, true},  {kLe, 1, 0, false},
               {0, 1, 0, false},           {7, 0, 0, false}};
  for (const Flag& f : flags) {
    bool inverted = false;
    EXPECT_EQ(scZeroCompareFlag(f.condition, f.zeroSide, &inverted), f.flag) << f.condition << " " << f.zeroSide;
    if (f.flag) {
      EXPECT_EQ(inverted, f.inverted) << f.condition << " " << f.zeroSide;
    }
  }
}

// A zero in a temporary that a MOVIMM of 0 wrote: the compare folds and the
// MOVIMM, read by nothing else, goes too. A second definition of the
// compare's predicate, a MOVIMM of 0, goes with it.
TEST(ZeroCompares, AZeroFromAMoveAndTheOtherPredicateDefinitionGo) {
  Block b;
  ScInstruction* clear = b.op(kMovImm, kP, kPred, {{kImm, 0}});
  ScInstruction* zero = b.op(kMovImm, kR, R(4), {{kImm, 0}});
  ScInstruction* p = b.op(kFadd, kR, R(3), {{kR, R(1)}, {kR, R(2)}});
  ScInstruction* e = b.op(kFcmp, kP, kPred, {{kR, R(3)}, {kR, R(4)}});
  e->condition = kLt;
  b.op(kMovImm, kR, R(9), {{kImm, 0}});
  ScInstruction* reader = b.op(kFmov, kR, R(9), {{kImm, bits(1.0f)}});
  Block::guard(reader, kPred);
  ASSERT_EQ(scFoldZeroCompares(b.state), kScOk);
  EXPECT_FALSE(b.contains(e));
  EXPECT_FALSE(b.contains(zero));
  EXPECT_FALSE(b.contains(clear));
  EXPECT_TRUE(p->groupFlags & kScGroupCarry);
  EXPECT_EQ(scNodeGuard(reader).predReg, kNegative);
  for (uint32_t a : kFloatInputs) {
    uint32_t v = 0;
    b.run(a, &v);
    EXPECT_EQ(v, std::bit_cast<float>(a) + std::bit_cast<float>(a) < 0 ? bits(1.0f) : 0u) << a;
  }
}

// A guarded producer and compare: a MOVIMM before the producer gives the
// flag the compare's value for when neither runs.
TEST(ZeroCompares, AGuardedProducerGetsTheFlagClearedBeforeIt) {
  Block b;
  b.op(kMovImm, kP, kGuardPred, {{kImm, 1}});
  b.op(kMovImm, kP, kPred, {{kImm, 0}});
  ScInstruction* p = b.op(kFadd, kR, R(3), {{kR, R(1)}, {kR, R(2)}});
  ScInstruction* e = b.op(kFcmp, kP, kPred, {{kR, R(3)}, {kImm, 0}});
  e->condition = kEq;
  Block::guard(p, kGuardPred);
  Block::guard(e, kGuardPred);
  b.op(kMovImm, kR, R(9), {{kImm, 0}});
  ScInstruction* reader = b.op(kFmov, kR, R(9), {{kImm, bits(1.0f)}});
  Block::guard(reader, kPred);
  ASSERT_EQ(scFoldZeroCompares(b.state), kScOk);
  ASSERT_FALSE(b.contains(e));
  ASSERT_NE(p->prev, nullptr);
  EXPECT_EQ(p->prev->opcode, kMovImm);
  EXPECT_EQ(p->prev->dst.kind, kP);
  EXPECT_EQ(p->prev->dst.reg, kZero);
  EXPECT_EQ(p->prev->src[0].reg, 0u);
  uint32_t v = 0;
  b.run(bits(0.0f), &v);
  EXPECT_EQ(v, bits(1.0f));
  b.run(bits(2.0f), &v);
  EXPECT_EQ(v, 0u);
}

// What keeps a compare in place: a flag writer or reader between the
// producer and the compare, one between the compare and its reader, an
// inverted flag read as a source, a producer guarded differently, a
// producer in another block.
TEST(ZeroCompares, WhatKeepsTheCompare) {
  enum What { FlagWriterBefore, FlagReaderBefore, FlagWriterAfter, InvertedSource, OtherGuard, OtherBlock };
  for (What w : {FlagWriterBefore, FlagReaderBefore, FlagWriterAfter, InvertedSource, OtherGuard, OtherBlock}) {
    SCOPED_TRACE(int(w));
    Block b;
    ScInstruction* p = b.op(kFadd, kR, R(3), {{kR, R(1)}, {kR, R(2)}});
    if (w == OtherGuard) Block::guard(p, kGuardPred);
    if (w == FlagWriterBefore) b.op(kIadd, kR, R(5), {{kR, R(1)}, {kR, R(2)}})->groupFlags |= kScGroupCarry;
    if (w == FlagReaderBefore) b.op(kSel, kR, R(5), {{kR, R(1)}, {kR, R(2)}, {kP, 5148}});
    ScInstruction* e = b.op(kFcmp, kP, kPred, {{kR, R(3)}, {kImm, 0}});
    e->condition = w == InvertedSource ? kNe : kLt;
    if (w == OtherBlock) {
      // The compare and its reader in block 3, after block 2.
      b.c.blocks[2].last = p;
      b.c.blocks[3].first = e;
      e->blockIndex = 3;
    }
    if (w == FlagWriterAfter) b.op(kIadd, kR, R(5), {{kR, R(1)}, {kR, R(2)}})->groupFlags |= kScGroupCarry;
    ScInstruction* reader = b.op(kSel, kR, R(9), {{kR, R(1)}, {kR, R(2)}, {kP, kPred}});
    if (w == OtherBlock) {
      reader->blockIndex = 3;
      b.c.blocks[2].last = p;
      b.c.blocks[3].last = reader;
      b.c.blocks[2].succ[0] = 3;
      b.c.blocks[3].pred[0] = 2;
      b.c.blocks[3].succ[0] = 1;
      b.c.blocks[1].pred[0] = 3;
    }
    ASSERT_EQ(scFoldZeroCompares(b.state), kScOk);
    EXPECT_TRUE(b.contains(e));
    EXPECT_EQ(reader->src[2].reg, kPred);
    EXPECT_FALSE(p->groupFlags & kScGroupCarry);
  }
}

// Two compares whose producers write the flags in turn: once the first
// folds, its reader reads the negative flag after the second producer, so
// the second compare stays.
TEST(ZeroCompares, AFlagValueLiveAcrossAProducerKeepsTheSecondCompare) {
  Block b;
  ScInstruction* p1 = b.op(kFadd, kR, R(3, 0), {{kR, R(1, 0)}, {kR, R(2, 1)}});
  ScInstruction* p2 = b.op(kFadd, kR, R(3, 1), {{kR, R(1, 1)}, {kR, R(2, 3)}});
  ScInstruction* e1 = b.op(kFcmp, kP, kPred, {{kR, R(3, 0)}, {kImm, 0}});
  e1->condition = kLt;
  ScInstruction* e2 = b.op(kFcmp, kP, kPred + 1, {{kR, R(3, 1)}, {kImm, 0}});
  e2->condition = kEq;
  b.op(kMovImm, kR, R(9), {{kImm, 0}});
  b.op(kMovImm, kR, R(8), {{kImm, 0}});
  ScInstruction* r1 = b.op(kFmov, kR, R(9), {{kImm, bits(1.0f)}});
  Block::guard(r1, kPred);
  ScInstruction* r2 = b.op(kFmov, kR, R(8), {{kImm, bits(1.0f)}});
  Block::guard(r2, kPred + 1);
  std::vector<std::vector<uint32_t>> before;
  for (uint32_t a : kFloatInputs) before.push_back(b.values(a, {R(8), R(9)}));
  ASSERT_EQ(scFoldZeroCompares(b.state), kScOk);
  EXPECT_FALSE(b.contains(e1));
  EXPECT_TRUE(b.contains(e2));
  EXPECT_TRUE(p1->groupFlags & kScGroupCarry);
  EXPECT_FALSE(p2->groupFlags & kScGroupCarry);
  for (size_t i = 0; i < std::size(kFloatInputs); ++i)
    EXPECT_EQ(b.values(kFloatInputs[i], {R(8), R(9)}), before[i]) << i;
}

TEST(ZeroCompares, AFailingRebuildIsReportedAndLeavesNothing) {
  Block b;
  ScInstruction* p = b.op(kFadd, kR, R(3), {{kR, R(1)}, {kR, R(2)}});
  ScInstruction* e = b.op(kFcmp, kP, kPred, {{kR, R(3)}, {kImm, 0}});
  e->condition = kLt;
  ScInstruction* reader = b.op(kSel, kR, R(9), {{kR, R(1)}, {kR, R(2)}, {kP, kPred}});
  qmtest::ScTestCompile::failFrom(1);
  const uint32_t st = scFoldZeroCompares(b.state);
  qmtest::ScTestCompile::failFrom(0);
  EXPECT_EQ(st, kScOutOfMemory);
  EXPECT_TRUE(b.contains(e));
  EXPECT_EQ(reader->src[2].reg, kPred);
  EXPECT_FALSE(p->groupFlags & kScGroupCarry);
}

// The source tables: their row counts and a few opcodes of each kind.
TEST(SourceTables, CountsAndReadsByOpcode) {
  EXPECT_EQ(kScSourceReadRangesCount, 30u);
  EXPECT_EQ(kScNoModifierRangesCount, 10u);
  struct Row {
    uint32_t opcode;
    bool reads[3];
    bool noModifier[3];
  } rows[] = {
      {kFmad, {true, true, true}, {false, false, false}},
      {kFadd, {true, true, false}, {false, false, false}},
      {kSel, {true, true, true}, {false, false, true}},
      {kIadd, {true, true, false}, {false, true, false}},
      {0x80030ca5, {false, false, false}, {false, false, false}},  // BLR
      {0x84411000, {false, false, false}, {true, true, true}},     // CLD
      {0x84411001, {true, false, false}, {false, false, false}},
      {0x80131100, {true, false, false}, {true, true, true}},      // ILD
      {0x8013180a, {true, false, true}, {false, false, false}},    // EMIT_IOL
      {0x80021910, {true, true, false}, {false, false, false}},
      {0x80021920, {true, true, false}, {false, true, false}},
      {0x80021924, {false, false, false}, {false, false, false}},
      {0x80131812, {true, true, false}, {false, true, false}},
  };
  for (const Row& r : rows)
    for (uint32_t s = 0; s < 3; ++s) {
      EXPECT_EQ(scOpcodeReadsSource(r.opcode, s), r.reads[s]) << std::hex << r.opcode << " " << s;
      EXPECT_EQ(scSourceRejectsModifier(r.opcode, s), r.noModifier[s]) << std::hex << r.opcode << " " << s;
    }
  EXPECT_FALSE(scOpcodeReadsSource(kFadd, 3));
}

// Moving one use: a temporary read through source 1 and a predicate read
// as a guard move to another reader, operand and component; uses of other
// readers stay.
TEST(ReplaceValueUse, MovesOneUseOfTemporariesAndPredicates) {
  Block b;
  b.op(kMovImm, kR, R(1), {{kImm, 0}});
  b.op(kMovImm, kR, R(2) + 1, {{kImm, 0}});
  b.op(kMovImm, kP, kPred, {{kImm, 1}});
  ScInstruction* reader = b.op(kFadd, kR, R(3), {{kR, R(1)}, {kR, R(2)}});
  reader->extraComponents = 1;
  Block::guard(reader, kPred);
  ScInstruction* other = b.op(kFadd, kR, R(4), {{kR, R(2) + 1}, {kR, R(1)}});
  ScInstruction* target = b.op(kFmov, kR, R(5), {{kR, R(2) + 1}});
  ASSERT_EQ(scRebuildAllRegisterClasses(b.state), kScOk);
  scSelectRegisterClass(b.state, kScClassTemp);
  // Source 1, component 1: R(2) + 1.
  EXPECT_EQ(scReplaceValueUse(b.state, reader, 1, target, 0, 1, 0), 1u);
  uint32_t v = kScNone, u = kScNone;
  ASSERT_EQ(scFindValueUse(b.state, R(2) + 1, target, &v, &u), 1u);
  const ScUse& moved = scUseRecords(b.program->curUseTable)[u];
  EXPECT_EQ(moved.operand, 0u);
  EXPECT_EQ(moved.component, 0u);
  EXPECT_EQ(scFindValueUse(b.state, R(2) + 1, reader, &v, &u), 0u);
  EXPECT_EQ(scFindValueUse(b.state, R(2) + 1, other, &v, &u), 1u);
  // Nothing matches a component the reader does not read there.
  EXPECT_EQ(scReplaceValueUse(b.state, reader, 1, target, 0, 1, 0), 0u);
  // The guard (operand 5) in the predicate class.
  scSelectRegisterClass(b.state, kScClassPredicate);
  EXPECT_EQ(scReplaceValueUse(b.state, reader, 5, target, 5, 0, 0), 1u);
  ASSERT_EQ(scFindValueUse(b.state, kPred, target, &v, &u), 1u);
  EXPECT_EQ(scUseRecords(b.program->curUseTable)[u].operand, 5u);
  EXPECT_EQ(scFindValueUse(b.state, kPred, reader, &v, &u), 0u);
  scSelectRegisterClass(b.state, kScClassTemp);
}

// ---- move coalescing ---------------------------------------------------------------------

// Runs the coalescing and checks that `regs` hold what they held before,
// on a few inputs.
void coalesceKeepingValues(Block& b, std::initializer_list<uint32_t> regs) {
  const uint32_t inputs[] = {bits(1.0f), bits(-2.5f), bits(0.0f), bits(-0.0f), bits(3e38f)};
  std::vector<std::vector<uint32_t>> before;
  for (uint32_t a : inputs) before.push_back(b.values(a, regs));
  ASSERT_EQ(scCoalesceMoveChains(b.state), kScOk);
  for (size_t i = 0; i < std::size(inputs); ++i)
    EXPECT_EQ(b.values(inputs[i], regs), before[i]) << "input " << i;
}

// FMOV r.xy = t.xy, t.xy written by one two-component instruction that
// only the FMOV reads: it writes r.xy and the FMOV goes.
TEST(MoveChains, AProducerReadOnlyByTheMoveWritesItsDestination) {
  Block b;
  ScInstruction* p = b.op(kIld, kR, R(3), {{kInput, 0}});
  p->extraComponents = 1;
  ScInstruction* m = b.op(kFmov, kR, R(5), {{kR, R(3)}});
  m->extraComponents = 1;
  ScInstruction* use = b.op(kFadd, kR, R(6), {{kR, R(5)}, {kR, R(1)}});
  use->extraComponents = 1;
  coalesceKeepingValues(b, {R(6, 0), R(6, 1)});
  EXPECT_FALSE(b.contains(m));
  EXPECT_EQ(p->dst.reg, R(5));
  EXPECT_EQ(p->extraComponents, 1u);
}

// One FMUL per component; t.y is also read after r.y is overwritten: only
// x is coalesced and the FMOV keeps y.
TEST(MoveChains, AComponentReadElsewhereStaysWithTheMove) {
  Block b;
  ScInstruction* px = b.op(kFmul, kR, R(3, 0), {{kR, R(1, 0)}, {kR, R(2, 0)}});
  ScInstruction* py = b.op(kFmul, kR, R(3, 1), {{kR, R(1, 1)}, {kR, R(2, 1)}});
  ScInstruction* m = b.op(kFmov, kR, R(5), {{kR, R(3)}});
  m->extraComponents = 1;
  b.op(kFadd, kR, R(6, 0), {{kR, R(5, 0)}, {kR, R(5, 1)}});
  b.op(kFmov, kR, R(5, 1), {{kR, R(1, 2)}});
  b.op(kFadd, kR, R(7), {{kR, R(3, 1)}, {kR, R(5, 1)}});
  coalesceKeepingValues(b, {R(6), R(7)});
  EXPECT_EQ(px->dst.reg, R(5, 0));
  EXPECT_EQ(py->dst.reg, R(3, 1));
  ASSERT_TRUE(b.contains(m));
  EXPECT_EQ(m->dst.reg, R(5, 1));
  EXPECT_EQ(m->src[0].reg, R(3, 1));
  EXPECT_EQ(m->extraComponents, 0u);
}

// The kept components x and z: the FMOV becomes two.
TEST(MoveChains, KeptComponentsXAndZBecomeTwoMoves) {
  Block b;
  b.op(kFmul, kR, R(3, 0), {{kR, R(1, 0)}, {kR, R(2, 0)}});
  ScInstruction* py = b.op(kFmul, kR, R(3, 1), {{kR, R(1, 1)}, {kR, R(2, 1)}});
  b.op(kFmul, kR, R(3, 2), {{kR, R(1, 2)}, {kR, R(2, 2)}});
  ScInstruction* m = b.op(kFmov, kR, R(5), {{kR, R(3)}});
  m->extraComponents = 2;
  ScInstruction* use = b.op(kFadd, kR, R(6), {{kR, R(5)}, {kR, R(1)}});
  use->extraComponents = 2;
  // r.x and r.z are written again before t.x and t.z are read.
  b.op(kFmov, kR, R(5, 0), {{kR, R(1, 3)}});
  b.op(kFmov, kR, R(5, 2), {{kR, R(1, 3)}});
  b.op(kFadd, kR, R(7), {{kR, R(3, 0)}, {kR, R(3, 2)}});
  coalesceKeepingValues(b, {R(6, 0), R(6, 1), R(6, 2), R(7)});
  EXPECT_EQ(py->dst.reg, R(5, 1));
  ASSERT_TRUE(b.contains(m));
  EXPECT_EQ(m->dst.reg, R(5, 0));
  EXPECT_EQ(m->extraComponents, 0u);
  ScInstruction* second = m->next;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->opcode, kFmov);
  EXPECT_EQ(second->dst.reg, R(5, 2));
  EXPECT_EQ(second->src[0].reg, R(3, 2));
  EXPECT_EQ(second->extraComponents, 0u);
}

// A negating FMOV moves its negation into an FMUL; what else keeps the
// move: a negation over an FADD, a read of the destination between the
// two, a producer in another block of a phase with a back edge, a move
// guarded by a predicate written between the two.
TEST(MoveChains, NegationAndWhatKeepsTheMove) {
  enum What { NegatedFmul, NegatedFadd, ReadBetween, OtherBlock, GuardWrittenBetween };
  for (What w : {NegatedFmul, NegatedFadd, ReadBetween, OtherBlock, GuardWrittenBetween}) {
    SCOPED_TRACE(int(w));
    Block b;
    b.op(kMovImm, kP, kPred, {{kImm, 1}});
    b.op(kFmov, kR, R(5), {{kR, R(2)}});
    ScInstruction* p = b.op(w == NegatedFadd ? kFadd : kFmul, kR, R(3), {{kR, R(1)}, {kR, R(2)}});
    if (w == ReadBetween) b.op(kFadd, kR, R(8), {{kR, R(5)}, {kR, R(1)}});
    if (w == GuardWrittenBetween) b.op(kFcmp, kP, kPred, {{kR, R(1)}, {kImm, 0}})->condition = kLt;
    ScInstruction* m = b.op(kFmov, kR, R(5), {{kR, R(3)}});
    if (w == NegatedFmul || w == NegatedFadd) m->src[0].modifier = kNeg;
    if (w == GuardWrittenBetween) Block::guard(m, kPred);
    if (w == OtherBlock) {
      b.c.blocks[2].last = m->prev;
      b.c.blocks[3].first = b.c.blocks[3].last = m;
      m->blockIndex = 3;
      b.c.blocks[2].succ[0] = 3;
      b.c.blocks[3].pred[0] = 2;
      b.c.blocks[3].succ[0] = 1;
      b.c.blocks[1].pred[0] = 3;
      b.c.blocks[3].succ[1] = 2;
      b.c.blocks[2].pred[1] = 3;
    }
    ScInstruction* use = b.op(kFadd, kR, R(6), {{kR, R(5)}, {kR, R(1)}});
    if (w == OtherBlock) {
      use->blockIndex = 3;
      b.c.blocks[2].last = m->prev;
      b.c.blocks[3].last = use;
    }
    coalesceKeepingValues(b, {R(6), R(8)});
    EXPECT_EQ(b.contains(m), w != NegatedFmul);
    EXPECT_EQ(p->dst.reg, w == NegatedFmul ? R(5) : R(3));
    if (w == NegatedFmul) {
      EXPECT_EQ(p->src[0].modifier, kNeg);
    }
  }
}

// Narrowing a move by hand: records follow its kept components.
TEST(MoveChains, KeepingComponentsRenumbersTheRecords) {
  Block b;
  b.op(kFmul, kR, R(3), {{kR, R(1)}, {kR, R(2)}})->extraComponents = 3;
  ScInstruction* m = b.op(kFmov, kR, R(5), {{kR, R(3)}});
  m->extraComponents = 3;
  ScInstruction* use = b.op(kFadd, kR, R(6), {{kR, R(5)}, {kR, R(1)}});
  use->extraComponents = 3;
  ASSERT_EQ(scRebuildAllRegisterClasses(b.state), kScOk);
  scSelectRegisterClass(b.state, kScClassTemp);
  ASSERT_EQ(scKeepMoveComponents(b.state, 0, 2, m, 0b1101), kScOk);
  ScInstruction* second = m->next;
  ASSERT_NE(second, use);
  EXPECT_EQ(m->dst.reg, R(5, 0));
  EXPECT_EQ(m->extraComponents, 0u);
  EXPECT_EQ(second->dst.reg, R(5, 2));
  EXPECT_EQ(second->src[0].reg, R(3, 2));
  EXPECT_EQ(second->extraComponents, 1u);
  // The reads of t.z and t.w are the second move's, components 0 and 1.
  for (uint32_t c : {2u, 3u}) {
    uint32_t v = kScNone, u = kScNone;
    ASSERT_EQ(scFindValueUse(b.state, R(3, c), second, &v, &u), 1u) << c;
    EXPECT_EQ(scUseRecords(b.program->curUseTable)[u].component, c - 2);
    EXPECT_EQ(scFindValueUse(b.state, R(3, c), m, &v, &u), 0u) << c;
    const uint32_t def = scFindRegisterValue(b.state, R(5, c), second, 1);
    ASSERT_NE(def, kScNone) << c;
    EXPECT_EQ(scValueRecords(b.program->curValueTable)[def].component, c - 2);
  }
  // An empty mask removes the move.
  ASSERT_EQ(scKeepMoveComponents(b.state, 0, 2, second, 0), kScOk);
  EXPECT_FALSE(b.contains(second));
}

// The whole move: the definitions of its source in earlier blocks (here
// one on each side of a branch), read by the move alone, write the move's
// destination there. Not in a phase with a back edge.
TEST(MoveChains, AWholeMoveFromTheDefinitionsInEarlierBlocks) {
  constexpr uint32_t kBranch = 0x82061910;  // B: a float compare and branch
  for (bool backEdge : {false, true}) {
    SCOPED_TRACE(backEdge);
    Block b;
    ScInstruction* p1 = b.op(kFmul, kR, R(3), {{kR, R(1)}, {kR, R(2)}});
    ScInstruction* br = b.op(kBranch, kNull, 0, {{kR, R(1)}, {kImm, 0}});
    br->condition = kLt;
    ScInstruction* p2 = b.op(kFadd, kR, R(3), {{kR, R(1)}, {kR, R(2)}});
    ScInstruction* m = b.op(kFmov, kR, R(5), {{kR, R(3)}});
    ScInstruction* use = b.op(kFadd, kR, R(6), {{kR, R(5)}, {kR, R(1)}});
    br->target = m;
    br->targetBlock = 4;
    m->markFlags |= kScMarkBranchTarget;
    // Blocks 2 (to the branch), 3 (p2), 4 (the move and its reader).
    b.c.blocks[2].last = br;
    b.c.blocks[3].first = b.c.blocks[3].last = p2;
    p2->blockIndex = 3;
    b.c.blocks[4].first = m;
    b.c.blocks[4].last = use;
    m->blockIndex = use->blockIndex = 4;
    b.c.blocks[2].succ[0] = 3;
    b.c.blocks[2].succ[1] = 4;
    b.c.blocks[3].pred[0] = 2;
    b.c.blocks[3].succ[0] = 4;
    b.c.blocks[4].pred[0] = 2;
    b.c.blocks[4].pred[1] = 3;
    b.c.blocks[4].succ[0] = 1;
    b.c.blocks[1].pred[0] = 4;
    b.c.blocks[5].valid = 0;
    if (backEdge) {
      b.c.blocks[4].succ[1] = 2;
      b.c.blocks[2].pred[1] = 4;
    }
    coalesceKeepingValues(b, {R(6)});
    EXPECT_EQ(b.contains(m), backEdge);
    EXPECT_EQ(p1->dst.reg, backEdge ? R(3) : R(5));
    EXPECT_EQ(p2->dst.reg, backEdge ? R(3) : R(5));
    EXPECT_EQ(use->src[0].reg, R(5));
  }
}

// A producer in an earlier block of a phase that only branches forward
// writes the move's destination too, one component at a time.
TEST(MoveChains, AComponentFromAnEarlierBlock) {
  Block b;
  ScInstruction* p = b.op(kFmul, kR, R(3), {{kR, R(1)}, {kR, R(2)}});
  ScInstruction* m = b.op(kFmov, kR, R(5), {{kR, R(3)}});
  ScInstruction* use = b.op(kFadd, kR, R(6), {{kR, R(5)}, {kR, R(1)}});
  b.c.blocks[2].last = p;
  b.c.blocks[3].first = m;
  b.c.blocks[3].last = use;
  for (ScInstruction* n = m; n; n = n->next) n->blockIndex = 3;
  b.c.blocks[2].succ[0] = 3;
  b.c.blocks[3].pred[0] = 2;
  b.c.blocks[3].succ[0] = 1;
  b.c.blocks[1].pred[0] = 3;
  b.c.blocks[4].valid = 0;
  std::vector<uint32_t> before = b.values(bits(1.5f), {R(6)});
  ASSERT_EQ(scCoalesceMoveChains(b.state), kScOk);
  EXPECT_EQ(p->dst.reg, R(5));
  EXPECT_EQ(b.values(bits(1.5f), {R(6)}), before);
}

// A reader with both sources on the producer's value, before the move or
// after it: both read the move's destination.
TEST(MoveChains, AReaderOfTheValueInBothSources) {
  for (bool after : {false, true}) {
    SCOPED_TRACE(after);
    Block b;
    ScInstruction* p = b.op(kFmul, kR, R(3), {{kR, R(1)}, {kR, R(2)}});
    ScInstruction* twice = nullptr;
    if (!after) twice = b.op(kFadd, kR, R(7), {{kR, R(3)}, {kR, R(3)}});
    ScInstruction* m = b.op(kFmov, kR, R(5), {{kR, R(3)}});
    if (after) twice = b.op(kFadd, kR, R(7), {{kR, R(3)}, {kR, R(3)}});
    coalesceKeepingValues(b, {R(5), R(7)});
    EXPECT_FALSE(b.contains(m));
    EXPECT_EQ(p->dst.reg, R(5));
    for (uint32_t k : {0u, 1u}) {
      EXPECT_EQ(twice->src[k].kind, kR) << k;
      EXPECT_EQ(twice->src[k].reg, R(5)) << k;
    }
  }
}

// Other readers of the producer's value read the move's destination
// instead, before the move or after it; a guarded move gives its guard to
// the producer, and keeps other readers' values apart.
TEST(MoveChains, OtherReadersAndAGuardedMove) {
  {
    Block b;
    ScInstruction* p = b.op(kFmul, kR, R(3), {{kR, R(1)}, {kR, R(2)}});
    ScInstruction* early = b.op(kFadd, kR, R(7), {{kR, R(3)}, {kR, R(1)}});
    ScInstruction* m = b.op(kFmov, kR, R(5), {{kR, R(3)}});
    ScInstruction* late = b.op(kFadd, kR, R(8), {{kR, R(1)}, {kR, R(3)}});
    coalesceKeepingValues(b, {R(5), R(7), R(8)});
    EXPECT_FALSE(b.contains(m));
    EXPECT_EQ(p->dst.reg, R(5));
    EXPECT_EQ(early->src[0].reg, R(5));
    EXPECT_EQ(late->src[1].reg, R(5));
  }
  for (bool otherReader : {false, true}) {
    SCOPED_TRACE(otherReader);
    Block b;
    b.op(kFcmp, kP, kPred, {{kR, R(1)}, {kImm, 0}})->condition = kLt;
    b.op(kFmov, kR, R(5), {{kR, R(2)}});
    ScInstruction* p = b.op(kFmul, kR, R(3), {{kR, R(1)}, {kR, R(2)}});
    ScInstruction* m = b.op(kFmov, kR, R(5), {{kR, R(3)}});
    Block::guard(m, kPred);
    if (otherReader) b.op(kFadd, kR, R(7), {{kR, R(3)}, {kR, R(1)}});
    b.op(kFadd, kR, R(6), {{kR, R(5)}, {kR, R(1)}});
    coalesceKeepingValues(b, {R(6), R(7)});
    EXPECT_EQ(b.contains(m), otherReader);
    EXPECT_EQ(p->dst.reg, otherReader ? R(3) : R(5));
    EXPECT_EQ(scNodeGuard(p).predUsed != 0, !otherReader);
    if (!otherReader) {
      EXPECT_EQ(scNodeGuard(p).predReg, kPred);
    }
  }
}

}  // namespace
