// Integer source modifiers and the one-instruction emitters: the nodes they
// emit, and the values the absolute-value sequences compute when the nodes
// are run.
#include <gtest/gtest.h>

#include <vector>

#include "il_test_builder.h"
#include "listing_support.h"
#include "node_eval.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/lowering/int_modifiers.h"

namespace {

using namespace iltest;

// Operand type for a constant buffer source. The operand's index picks the element and index0 the
// buffer, so index 2 with index0 1 reads cb1[2].
constexpr uint32_t kBankConst = 43;

// Holds a chain of nodes that the emitters extend. first and cursor start on the same blank node.
// An emitter fills nodes through &cursor and moves it on, so cursor rests on the node still to be
// filled and first keeps the head of the chain.
struct IntFixture : IlCompile {
  ScInstruction* first = nullptr;
  ScInstruction* cursor = nullptr;

  explicit IntFixture(uint32_t version = kSm4Vertex, uint32_t chip = 0) : IlCompile(version) {
    compile.host.chipFamily = chip;
    // The store has to be set up before scNewInstructionNode draws the first node from it.
    EXPECT_EQ(scChunkedArrayInit(&state->nodeArray, sizeof(ScInstruction), 16, state, 1), kScOk);
    first = cursor = scNewInstructionNode(state);
    scInitInstructionNode(first);
  }
  // Runs before the base class is destroyed, so state can still be listed here.
  ~IntFixture() { listing::printIfFailed(state); }
  ScHost* host() { return &compile.host; }
  std::vector<ScInstruction*> nodes() const {
    std::vector<ScInstruction*> out;
    // Stops short of cursor because that node has not been emitted. The list is empty while cursor
    // still equals first.
    for (ScInstruction* n = first; n && n != cursor; n = n->next) out.push_back(n);
    return out;
  }
  std::vector<uint32_t> opcodes() const {
    std::vector<uint32_t> out;
    for (ScInstruction* n : nodes()) out.push_back(n->opcode);
    return out;
  }
};

// Takes |r1| into r9. For each component a signed compare sets a predicate, then a subtraction and
// a move both write the same register. Their guards name the same predicate with opposite
// negation, so one of the two writes takes effect whatever the sign of the input.
TEST(IntegerAbs, EachComponentIsWrittenByExactlyOneOfTheTwoGuardedNodes) {
  IntFixture f;
  ScIlInstruction* in = f.op(kScIl4Mov, rd(9, 0xF), {reg(kTemp, 1, 0, 1, 2, 3)});
  ASSERT_EQ(scEmitIntegerAbs(f.host(), in, &f.cursor), 1);
  const auto n = f.nodes();
  // Stops the test before the indexing below could run past the end of a shorter list.
  ASSERT_EQ(n.size(), 12u);
  for (uint32_t j = 0; j < 4; ++j) {
    SCOPED_TRACE(j);
    // The three nodes of a component are adjacent and components follow in order: z (j = 2) has
    // its compare, subtraction and move at 6, 7 and 8.
    const ScInstruction *cmp = n[3 * j], *neg = n[3 * j + 1], *keep = n[3 * j + 2];
    EXPECT_EQ(cmp->opcode, schw::kIcmp);
    EXPECT_TRUE(cmp->isSigned());
    EXPECT_EQ(cmp->dst.reg, 3076 + j);  // predicate 3073.j
    EXPECT_EQ(neg->opcode, schw::kIsub);
    EXPECT_TRUE(neg->isSigned());
    EXPECT_EQ(keep->opcode, schw::kFmov);
    EXPECT_FALSE(keep->isSigned());
    for (const ScInstruction* w : {neg, keep}) EXPECT_EQ(w->dst.reg, 4 * 9 + j);
    const ScGuard& a = neg->predicates[scPredicateSlotOfId(3076 + j)];
    const ScGuard& b = keep->predicates[scPredicateSlotOfId(3076 + j)];
    EXPECT_EQ(a.predUsed, 1u);
    EXPECT_EQ(b.predUsed, 1u);
    EXPECT_EQ(a.predReg, 3076 + j);
    EXPECT_EQ(b.predReg, 3076 + j);
    // The subtraction runs when the predicate is true and the move when it is false. Equal flags
    // would leave the component written twice or not at all.
    EXPECT_EQ(a.predNegate, 0u);
    EXPECT_EQ(b.predNegate, 1u);
  }
}

// Checks results instead of node shapes by running the emitted chain on a small evaluator. Each
// modifier is tried signed and unsigned with the same expected bits, since two's complement
// subtraction from zero gives the same word either way.
TEST(IntegerSourceModifier, AbsoluteAndNegatedAbsoluteValuesComputeTheirValues) {
  const int32_t inputs[4] = {-5, 7, 0, 5};
  const struct {
    uint32_t modifier;
    int32_t out[4];
  } cases[] = {
      {kScModAbs, {5, 7, 0, 5}},
      {kScModAbsNegate, {-5, -7, 0, -5}},
      {kScModNegate, {5, -7, 0, -5}},
  };
  for (const auto& c : cases) {
    for (const int isSigned : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "modifier " << c.modifier << " signed " << isSigned);
      IntFixture f;
      ScIlOperand a = reg(kTemp, 1, 0, 1, 2, 3);
      a.modifier = c.modifier;
      ScIlInstruction* in = f.op(kScIl4Imin, rd(0, 0xF), {r(3), a});
      ASSERT_EQ(scResolveIntegerSourceModifier(f.host(), in, &f.cursor, 1, isSigned), 1);
      const ScIlOperand& s = in->slot[1];
      EXPECT_EQ(s.type, kTemp);
      // The value goes to a new temporary and the record is redirected to it. Writing it back to
      // r1 would change r1 for other readers.
      EXPECT_NE(s.index, 1u);
      EXPECT_EQ(s.modifier, kScModNone);
      EXPECT_EQ(in->slot[0].index, 3u) << "the other source is left alone";
      nodeeval::Machine m;
      // Component j of temporary t has id 4 * t + j, so r1 takes ids 4 to 7.
      for (uint32_t j = 0; j < 4; ++j) m.set(kScKindGeneral, 4 + j, uint32_t(inputs[j]));
      // The cursor's node is still blank, so the last node to run is the one before it. The
      // streamed message is evaluated only on failure, so errors()[0] is not read from an empty
      // list.
      ASSERT_TRUE(m.run(f.first, f.cursor->prev)) << m.errors()[0];
      for (uint32_t j = 0; j < 4; ++j)
        EXPECT_EQ(int32_t(m.get(kScKindGeneral, 4 * s.index + j)), c.out[j]) << j;
    }
  }
}

TEST(IntegerSourceModifier, TheNegationIsSignedOnlyWhenAskedFor) {
  for (const int isSigned : {1, 0}) {
    IntFixture f;
    ScIlOperand a = r(1);
    a.modifier = kScModNegate;
    ScIlInstruction* in = f.op(isSigned ? kScIl4Imin : kScIl4Umin, rd(0, 0x1), {a, r(2)});
    ASSERT_EQ(scResolveIntegerSourceModifier(f.host(), in, &f.cursor, 0, isSigned), 1);
    const auto n = f.nodes();
    // The record writes only x, yet the whole temporary is filled. Since r(1) selects x
    // everywhere, all four subtractions read id 4.
    ASSERT_EQ(n.size(), 4u) << "0 - r1 into all four components of the temporary";
    for (const ScInstruction* node : n) {
      EXPECT_EQ(node->opcode, schw::kIsub);
      EXPECT_EQ(node->isSigned(), isSigned == 1);
      EXPECT_EQ(node->src[0].kind, kScKindImmediate);
      EXPECT_EQ(node->src[0].reg, 0u);
      EXPECT_EQ(node->src[1].reg, 4u);  // r1.x
    }
    // Resolving rewrites the operand in place: its new index times 4 is the id of the temporary's
    // x.
    EXPECT_EQ(in->slot[0].index * 4, n[0]->dst.reg);
  }
}

// The negation becomes two groups of four nodes: moves that bring the constants into a temporary,
// then subtractions from zero that read it.
TEST(IntegerSourceModifier, ANegatedConstantBufferSourceIsCopiedFirst) {
  IntFixture f;
  ScIlOperand cb = reg(kBankConst, 2, 1, 1, 3, 0);
  cb.index0 = 1;  // cb1[2].yywx
  cb.modifier = kScModNegate;
  ScIlInstruction* in = f.op(kScIl4Imax, rd(0, 0xF), {cb, r(2)});
  ASSERT_EQ(scResolveIntegerSourceModifier(f.host(), in, &f.cursor, 0, 1), 1);
  const auto op = f.opcodes();
  ASSERT_EQ(op.size(), 8u);
  const auto n = f.nodes();
  for (uint32_t j = 0; j < 4; ++j) {
    EXPECT_EQ(op[j], schw::kFmov);
    EXPECT_EQ(n[j]->src[0].kind, kScKindConstant);
    // The copy must not carry the negation as well, or it would cancel against the subtraction.
    EXPECT_EQ(n[j]->src[0].modifier, kScHwModNone);
    EXPECT_EQ(op[4 + j], schw::kIsub);
  }
  // The subtraction reads the copy with the source's selectors.
  const uint32_t copy = n[0]->dst.reg / 4;
  // The selectors of .yywx: for z (j = 2) the subtraction reads the copy's w, id 4 * copy + 3.
  const uint32_t sel[4] = {1, 1, 3, 0};
  for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(n[4 + j]->src[1].reg, 4 * copy + sel[j]);
}

// With no modifier the call succeeds without emitting anything, and the operand keeps its index
// and its .zyxw swizzle. Success therefore does not imply that a temporary was made.
TEST(IntegerSourceModifier, AnUnmodifiedSourceIsLeftAsItIs) {
  {
    const uint32_t modifier = kScModNone;
    IntFixture f;
    ScIlOperand a = reg(kTemp, 1, 2, 1, 0, 3);
    a.modifier = modifier;
    ScIlInstruction* in = f.op(kScIl4Imin, rd(0, 0xF), {a, r(2)});
    ASSERT_EQ(scResolveIntegerSourceModifier(f.host(), in, &f.cursor, 0, 1), 1);
    EXPECT_TRUE(f.nodes().empty());
    EXPECT_EQ(in->slot[0].index, 1u);
    EXPECT_EQ(in->slot[0].swizzle[0], 2u);
    EXPECT_EQ(in->slot[0].modifier, modifier);
  }
}

// The first call fails on an operand type that has no register, and the second asks for source 7
// of a record built with two. Both must report 0 to the caller.
TEST(IntegerSourceModifier, AFailedStepFailsTheResolution) {
  IntFixture f;
  ScIlOperand a = r(1);
  a.modifier = kScModAbs;
  a.type = 200;  // no register type
  ScIlInstruction* in = f.op(kScIl4Imin, rd(0, 0x1), {a, r(2)});
  EXPECT_EQ(scResolveIntegerSourceModifier(f.host(), in, &f.cursor, 0, 1), 0);
  EXPECT_EQ(scResolveIntegerSourceModifier(f.host(), in, &f.cursor, 7, 1), 0);
}

using Emitter = int (*)(ScHost*, ScIlInstruction*, ScInstruction**);

// Write mask 0x5 selects x and z, so each emitter gives two nodes: r4.x and r4.z (ids 16 and 18)
// from r1.x and r1.z (ids 4 and 6). An immediate source keeps its value in reg, hence 6 and 8 from
// the literal.
TEST(SingleInstructionEmitters, OneNodePerComponentWithTheirWord) {
  const struct {
    Emitter fn;
    uint32_t opcode;
  } cases[] = {
      {scLowerAnd, schw::kAnd},   {scLowerOr, schw::kOr},       {scLowerNor, schw::kNor},
      {scEmitIadd, schw::kIadd},  {scEmitIaddi, schw::kIaddi},  {scEmitIsubi, schw::kIsubi},
      {scEmitFmac, schw::kFmac},  {scEmitLd, schw::kLd},        {scEmitSt, schw::kSt},
      {scEmitFmovCopy, schw::kFmov},
  };
  for (uint32_t chip : {17u, 0u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << c.opcode << " chip " << std::dec << chip);
      IntFixture f(kSm4Vertex, chip);
      ScIlInstruction* in = f.op(kScIl4And, rd(4, 0x5), {reg(kTemp, 1, 0, 1, 2, 3), lit(6, 7, 8, 9)});
      const ScIlInstruction before = *in;
      ASSERT_EQ(c.fn(f.host(), in, &f.cursor), 1);
      const auto n = f.nodes();
      ASSERT_EQ(n.size(), 2u);
      for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(n[i]->opcode, c.opcode);
        EXPECT_EQ(n[i]->dst.reg, 4 * 4 + 2 * i);
        EXPECT_EQ(n[i]->src[0].reg, 4 + 2 * i);
        // The move has one source, so there is no second operand to compare.
        if (c.opcode != schw::kFmov) {
          EXPECT_EQ(n[i]->src[1].reg, 6 + 2 * i);
        }
      }
      EXPECT_EQ(memcmp(&before, in, sizeof before), 0) << "the record is not changed";
    }
  }
}

// One temporary T plays every part: four moves fill it with ones, the write takes T.x as both of
// its first two sources, and the read then replaces T.x with its result.
TEST(SharedIndexedAccess, FillsReadsAndWritesTheScratchDwordUnderTheLaneGuard) {
  IntFixture f;
  ScIlInstruction* in = f.op(kScIl4Mov, rd(0, 0x1), {});
  ASSERT_EQ(scEmitSharedIndexedAccess(f.host(), in, &f.cursor), 1);
  const auto n = f.nodes();
  ASSERT_EQ(n.size(), 6u);
  for (uint32_t j = 0; j < 4; ++j) {
    EXPECT_EQ(n[j]->opcode, schw::kMovImm);
    EXPECT_EQ(n[j]->src[0].reg, 0xFFFFFFFFu);
  }
  const uint32_t t = n[0]->dst.reg;
  // From here on rd names the read node and hides the operand builder of the same name used above.
  const ScInstruction *wr = n[4], *rd = n[5];
  EXPECT_EQ(wr->opcode, schw::kSmWrInd);
  EXPECT_EQ(wr->dst.kind, kScKindNull);
  EXPECT_EQ(wr->src[0].reg, t);
  EXPECT_EQ(wr->src[1].reg, t);
  EXPECT_EQ(wr->src[2].reg, 4095u);
  EXPECT_EQ(rd->opcode, schw::kSmRdInd);
  EXPECT_EQ(rd->dst.reg, t);
  EXPECT_EQ(rd->src[0].reg, t);
  EXPECT_EQ(rd->src[1].reg, 4095u);
  // Both accesses need the same guard and a single component. A guard on only one of them would
  // let the write and the read run on different lanes.
  for (const ScInstruction* m : {wr, rd}) {
    EXPECT_EQ(m->extraComponents, 0u);
    EXPECT_EQ(m->predicates[0].predReg, 6144u);
    EXPECT_EQ(m->predicates[0].predUsed, 1u);
  }
}

}  // namespace
