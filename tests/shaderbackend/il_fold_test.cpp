// Constant folding and propagation over hand-built IL lists.
#include <gtest/gtest.h>

#include "il_test_builder.h"
#include "shaderbackend/compile/il_passes.h"

namespace {

using namespace iltest;

// One instruction with literal sources folds into a mov of the expected
// value (and, for two-destination opcodes, a second mov after it).
struct FoldCase {
  const char* name;
  uint32_t opcode;
  uint32_t a, b;
  bool saturate;
  uint32_t want1, want2;  // want2 only for two destinations
  bool two;
};

TEST(IlFold, EvaluatesTable) {
  const FoldCase cases[] = {
      {"iadd", kScIl4Iadd, 3, 4, false, 7, 0, false},
      {"udiv by 0", kScIl4Udiv, 10, 0, false, 0xFFFFFFFF, 0xFFFFFFFF, true},
      {"udiv", kScIl4Udiv, 17, 5, false, 3, 2, true},
      {"ishl by 33", kScIl4Ishl, 1, 33, false, 2, 0, false},
      {"ishr arithmetic", kScIl4Ishr, 0x80000000u, 31, false, 0xFFFFFFFF, 0, false},
      {"imul", kScIl4Imul, 0x10000, 0x10000, false, 1, 0, true},
      {"imul signed", kScIl4Imul, 0xFFFFFFFF, 2, false, 0xFFFFFFFF, 0xFFFFFFFE, true},
      {"umul", kScIl4Umul, 0xFFFFFFFF, 2, false, 1, 0xFFFFFFFE, true},
      {"mul_sat", kScIl4Mul, f2u(2.5f), f2u(1.0f), true, f2u(1.0f), 0, false},
      {"ilt signed", kScIl4Ilt, 0xFFFFFFFF, 0, false, 0xFFFFFFFF, 0, false},
      {"ult unsigned", kScIl4Ult, 0xFFFFFFFF, 0, false, 0, 0, false},
      {"min", kScIl4Min, f2u(-1.0f), f2u(2.0f), false, f2u(-1.0f), 0, false},
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    IlCompile il;
    ScIlInstruction* n = il.op(c.opcode, rd(0), {lit(c.a), lit(c.b)});
    if (c.saturate) n->dst[0].resultFlags = kScResultSaturate;
    if (c.two) n->dst[1] = rd(1);
    il.op(kScIl4Mov, rd(2), {r(0)});
    ASSERT_EQ(scPropagateIlConstants(il.state), kScOk);
    auto l = il.list();
    ASSERT_EQ(l.size(), c.two ? 3u : 2u);
    EXPECT_TRUE(isLiteralMov(l[0], 0, c.want1));
    EXPECT_EQ(l[0]->presence, kScPresenceDest | scPresenceSource(0));
    EXPECT_EQ(l[0]->dst[0].resultFlags & kScResultSaturate, 0u);
    if (c.two) {
      EXPECT_TRUE(isLiteralMov(l[1], 1, c.want2));
    }
    // The later read of r0.x became the literal.
    EXPECT_TRUE(isLiteralMov(l.back(), 2, c.want1));
  }
}

TEST(IlFold, FlowControlStopsPropagation) {
  for (uint32_t barrier : {kScIl4Label, kScIl4Loop, kScIl4Endif}) {
    IlCompile il;
    il.op(kScIl4Iadd, rd(0), {lit(3), lit(4)});
    il.op(barrier, {});
    ScIlInstruction* use = il.op(kScIl4Mov, rd(1), {r(0)});
    ASSERT_EQ(scPropagateIlConstants(il.state), kScOk);
    EXPECT_EQ(use->slot[0].type, kTemp) << std::hex << barrier;
  }
}

// Partly known registers and writes that kill knowledge.
TEST(IlFold, TracksComponentsAndForgetsWrites) {
  IlCompile il;
  il.op(kScIl4Mov, rd(0, 0x3), {lit(1, 2, 0, 0)});
  ScIlInstruction* full = il.op(kScIl4Mov, rd(1, 0xF), {reg(kTemp, 0, 1, 0, 1, 0)});
  ScIlInstruction* partial = il.op(kScIl4Mov, rd(2, 0xF), {reg(kTemp, 0, 0, 1, 2, 3)});
  il.op(kScIl4Sample, rd(0, 0x1), {r(5), reg(3, 0), reg(10, 0)});
  ScIlInstruction* afterSample = il.op(kScIl4Mov, rd(3), {r(0, 0)});
  ScIlInstruction* stillKnown = il.op(kScIl4Mov, rd(4), {r(0, 1)});
  ASSERT_EQ(scPropagateIlConstants(il.state), kScOk);
  EXPECT_EQ(full->slot[0].type, kLiteral);
  EXPECT_EQ(full->slot[0].imm[0], 2u);
  EXPECT_EQ(full->slot[0].imm[1], 1u);
  EXPECT_EQ(partial->slot[0].type, kTemp);  // z and w unknown
  EXPECT_EQ(afterSample->slot[0].type, kTemp);
  EXPECT_TRUE(isLiteralMov(stillKnown, 4, 2));
}

TEST(IlFold, NegatedSourceBecomesNegatedLiteral) {
  IlCompile il;
  il.op(kScIl4Mov, rd(0), {lit(f2u(2.0f))});
  ScIlOperand neg = r(0);
  neg.modifier = kScModNegate;
  il.op(kScIl4Add, rd(1), {neg, lit(f2u(0.5f))});
  il.op(kScIl4Mov, rd(2), {lit(5)});
  ScIlOperand ni = r(2);
  ni.modifier = kScModNegate;
  ScIlInstruction* isum = il.op(kScIl4Iadd, rd(3), {ni, lit(1)});
  ASSERT_EQ(scPropagateIlConstants(il.state), kScOk);
  auto l = il.list();
  EXPECT_TRUE(isLiteralMov(l[1], 1, f2u(-1.5f)));
  EXPECT_TRUE(isLiteralMov(isum, 3, uint32_t(-4)));
}

// icb[3].yx reads element 3; an element past the buffer reads zeros.
TEST(IlFold, ImmediateConstantBufferReads) {
  IlCompile il;
  uint32_t data[16];
  for (uint32_t i = 0; i < 16; ++i) data[i] = 100 + i;
  il.program->icbData = data;
  il.program->icbElements = 4;
  ScIlOperand e3 = reg(kIcb, 3, 1, 0, 0, 0);
  ScIlInstruction* in = il.op(kScIl4Mov, rd(0, 3), {e3});
  ScIlInstruction* out = il.op(kScIl4Mov, rd(1, 3), {reg(kIcb, 4, 1, 0, 0, 0)});
  ScIlInstruction* huge = il.op(kScIl4Mov, rd(2, 3), {reg(kIcb, 0x40000000, 0, 0, 0, 0)});
  ASSERT_EQ(scPropagateIlConstants(il.state), kScOk);
  EXPECT_EQ(in->slot[0].type, kLiteral);
  EXPECT_EQ(in->slot[0].imm[0], 113u);
  EXPECT_EQ(in->slot[0].imm[1], 112u);
  for (ScIlInstruction* n : {out, huge}) {
    EXPECT_EQ(n->slot[0].type, kLiteral);
    EXPECT_EQ(n->slot[0].imm[0], 0u);
    EXPECT_EQ(n->slot[0].imm[1], 0u);
  }
}

// A known index register folds into the relative index (never below 0).
TEST(IlFold, KnownRelativeIndexes) {
  IlCompile il;
  il.op(kScIl4Mov, rd(0, 3), {lit(2, uint32_t(-9), 0, 0)});
  auto relative = [&](uint32_t type, uint32_t base, uint32_t comp) {
    ScIlOperand o = reg(type, base);
    o.flags = kScIlOperandRelative | kScIlOperandIndexRelative;
    ScIlInstruction* n = il.op(kScIl4Mov, rd(7, 0xF), {o});
    n->slot[scIlIndexAddressSlot(0)] = r(0, comp);
    return n;
  };
  ScIlInstruction* cb = relative(43, 5, 0);
  ScIlInstruction* low = relative(43, 5, 1);
  ScIlInstruction* input = relative(1, 1, 0);  // inputs of SM4 programs stay relative
  ASSERT_EQ(scPropagateIlConstants(il.state), kScOk);
  EXPECT_EQ(cb->slot[0].index, 7u);
  EXPECT_EQ(cb->slot[0].flags, 0u);
  EXPECT_EQ(low->slot[0].index, 0u);
  EXPECT_NE(input->slot[0].flags & kScIlOperandIndexRelative, 0u);
}

// Predicated SM1-3 instructions keep their predicate: not folded, and what
// they write is unknown afterwards.
TEST(IlFold, PredicatedWriteIsNotFolded) {
  IlCompile il(kSm3Vertex);
  il.op(kScIl3Mov, rd(0), {lit(1)});
  ScIlInstruction* p = il.op(kScIl3Mov, rd(0), {lit(2)});
  p->predFlags = kScPredicated;
  ScIlInstruction* use = il.op(kScIl3Mov, rd(1), {r(0)});
  ASSERT_EQ(scPropagateIlConstantsPass(il.state, il.state->firstIl, nullptr), kScOk);
  EXPECT_TRUE(p->predicated());
  EXPECT_EQ(use->slot[0].type, kTemp);
}

TEST(IlFold, SkipsSm3ProgramsAsAWhole) {
  IlCompile il(kSm3Vertex);
  il.op(kScIl3Mov, rd(0), {lit(1)});
  ScIlInstruction* use = il.op(kScIl3Mov, rd(1), {r(0)});
  ASSERT_EQ(scPropagateIlConstants(il.state), kScOk);
  EXPECT_EQ(use->slot[0].type, kTemp);
}

// Table allocation, table growth past 64 registers and the second mov's
// node: each failure is reported and leaves no host block behind.
TEST(IlFold, AllocationFailuresAreReported) {
  for (uint64_t n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    IlCompile il(kSm4Vertex, 80);
    for (uint32_t i = 0; i < 70; ++i) il.op(kScIl4Mov, rd(i), {lit(i)});
    ScIlInstruction* last = il.op(kScIl4Udiv, rd(100), {lit(9), lit(2)});
    last->dst[1] = rd(101);
    const size_t before = qmtest::ScTestCompile::liveHostBlocks();
    qmtest::ScTestCompile::failFrom(n);
    const uint32_t st = scPropagateIlConstants(il.state);
    qmtest::ScTestCompile::failFrom(0);
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before);
    if (n <= 3) {
      EXPECT_EQ(st, kScOutOfMemory);
    } else {
      // The fourth request is the node of the second mov; its chunk
      // came with the list's 80 records, so the pass completes.
      EXPECT_EQ(st, kScOk);
      auto l = il.list();
      ASSERT_EQ(l.size(), 72u);
      EXPECT_TRUE(isLiteralMov(l[70], 100, 4));
      EXPECT_TRUE(isLiteralMov(l[71], 101, 1));
    }
  }
}

// Without a node for the second result the instruction stays as it was.
TEST(IlFold, NoNodeForSecondResultKeepsInstruction) {
  IlCompile il(kSm4Vertex, 1);
  ScIlInstruction* d = il.op(kScIl4Udiv, rd(0), {lit(9), lit(2)});
  d->dst[1] = rd(1);
  il.exhaustScratch();
  qmtest::ScTestCompile::failFrom(3);  // the two tables, then the node
  EXPECT_EQ(scPropagateIlConstants(il.state), kScOutOfMemory);
  qmtest::ScTestCompile::failFrom(0);
  EXPECT_EQ(d->opcode, kScIl4Udiv);
  EXPECT_EQ(il.list().size(), 1u);
}

}  // namespace
