// Per-component emission and the destination steps, on hand-built IL
// instructions against the nodes they emit.
#include <gtest/gtest.h>

#include <vector>

#include "il_test_builder.h"
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/operands.h"

namespace {

using namespace iltest;

constexpr uint32_t kOpFmov = 0x80030c04, kOpFmul = 0xa0070801, kOpEmit = 0x80821800,
                   kOpItms = 0x84820e01;
constexpr uint32_t kRastOut = 4, kOutput = 41, kPredicate = 19;

struct EmitFixture : IlCompile {
  ScInstruction* first = nullptr;
  ScInstruction* cursor = nullptr;

  explicit EmitFixture(uint32_t version = kSm4Vertex) : IlCompile(version) {
    EXPECT_EQ(scChunkedArrayInit(&state->nodeArray, sizeof(ScInstruction), 16, state, 1), kScOk);
    first = cursor = scNewInstructionNode(state);
    scInitInstructionNode(first);
  }
  // The emitted nodes: from the first up to the cursor's fresh node.
  std::vector<ScInstruction*> nodes() const {
    std::vector<ScInstruction*> out;
    for (ScInstruction* n = first; n && n != cursor; n = n->next) out.push_back(n);
    return out;
  }
  // Setup, a binary lowering with `word`, write-back: the nodes emitted.
  std::vector<ScInstruction*> lowerBinary(ScIlInstruction* r, uint32_t word, int* backOk = nullptr) {
    ScIlDestOperand saved[2] = {};
    uint32_t useTemp[2] = {};
    EXPECT_EQ(scSetupDestination(&compile.host, r, saved, useTemp, &cursor), 1);
    EXPECT_EQ(scEmitBinary(&compile.host, r, word, &cursor), 1);
    const int ok = scWriteBackDestination(&compile.host, r, saved, useTemp, &cursor);
    if (backOk) *backOk = ok;
    else EXPECT_EQ(ok, 1);
    return nodes();
  }
};

float asFloat(uint32_t u) {
  float f;
  memcpy(&f, &u, sizeof f);
  return f;
}

TEST(PerComponentEmission, OneNodePerWrittenComponentWithSwizzledSourcesAndModifiers) {
  EmitFixture f;
  ScIlOperand a = reg(kTemp, 1, 1, 0, 3, 2);  // r1.yxwz
  a.modifier = 1;                             // negate
  ScIlOperand b = lit(10, 20, 30, 40);
  b.swizzle[2] = 3;
  b.modifier = 11;  // absolute
  ScIlInstruction* in = f.op(kScIl4Add, rd(0, 0x5), {a, b});  // add r0.xz
  f.cursor->markFlags |= kScMarkSigned;
  ASSERT_EQ(scEmitPerComponent2(in, kOpFmul, &f.cursor), 1);
  const auto n = f.nodes();
  ASSERT_EQ(n.size(), 2u);
  const uint32_t comps[2] = {0, 2}, srcA[2] = {4 + 1, 4 + 3}, srcB[2] = {10, 40};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(n[i]->opcode, kOpFmul);
    EXPECT_EQ(n[i]->dst.reg, comps[i]);
    EXPECT_EQ(n[i]->dst.component(), comps[i]);
    EXPECT_EQ(n[i]->src[0].reg, srcA[i]);
    EXPECT_EQ(n[i]->src[0].modifier, kScHwModNegate);
    EXPECT_EQ(n[i]->src[1].kind, kScKindImmediate);
    EXPECT_EQ(n[i]->src[1].reg, srcB[i]);
    EXPECT_EQ(n[i]->src[1].modifier, kScHwModAbs);
    EXPECT_TRUE(n[i]->isSigned()) << "the cursor's signed mark goes to every node";
  }
}

TEST(PerComponentEmission, ThePredicateIsNarrowedToEachComponent) {
  EmitFixture f;
  ScIlInstruction* in = f.op(kScIl4Mul, rd(0, 0x3), {r(1), r(2)});
  in->predFlags = kScPredicated | kScPredicateNegated;
  in->predReg = 0x1000;                          // p0
  in->predSwizzle = 1 | 0 << 2 | 2 << 4 | 3 << 6;  // .yxzw
  ASSERT_EQ(scEmitBinary(&f.compile.host, in, kOpFmul, &f.cursor), 1);
  const auto n = f.nodes();
  ASSERT_EQ(n.size(), 2u);
  const uint32_t guard[2] = {1, 0};  // x by p0.y, y by p0.x
  for (size_t i = 0; i < 2; ++i) {
    const ScMapOperand op{kPredicate, 0, 0x1000, 0, guard[i]};
    ScMappedRegister m{};
    ASSERT_EQ(scMapIlOperandRegister(&op, &m, f.state, in, n[i], 0), 1u);
    const ScGuard& g = n[i]->predicates[scPredicateSlotOfId(m.id)];
    EXPECT_EQ(g.predReg, m.id);
    EXPECT_EQ(g.predUsed, 1u);
    EXPECT_EQ(g.predNegate, 1u);
  }
}

TEST(PerComponentEmission, NothingPresentOrAnUnmappedOperandFails) {
  EmitFixture f;
  ScIlInstruction* empty = f.op(kScIl4Mov, {});
  empty->dst[0].writeMask = 0xF;
  EXPECT_EQ(scEmitUnary(&f.compile.host, empty, kOpFmov, &f.cursor), 0);
  EXPECT_TRUE(f.nodes().empty());
  ScIlInstruction* bad = f.op(kScIl4Mov, rd(0, 1), {reg(7, 0)});  // type 7 is not mapped
  EXPECT_EQ(scEmitUnary(&f.compile.host, bad, kOpFmov, &f.cursor), 0);
}

TEST(ComponentHazard, ASourceReadingAComponentWrittenBeforeGoesThroughATemporary) {
  struct Case {
    uint32_t mask;
    uint32_t s[4];
    int hazard;
  } const cases[] = {
      {0x6, {0, 0, 0, 0}, 0},  // mov r0.yz, r0.xxxx: x is not written
      {0x3, {1, 0, 0, 0}, 1},  // mov r0.xy, r0.yxxx: y reads x, written first
      {0x6, {0, 0, 1, 1}, 1},  // mov r0.yz, r0.xxyy: z reads y
      {0x9, {0, 0, 0, 2}, 0},  // w reads z, which is not written
      {0x9, {0, 0, 0, 0}, 1},  // w reads x
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EmitFixture f;
    ScIlInstruction* in = f.op(kScIl4Mov, rd(0, c.mask), {reg(kTemp, 0, c.s[0], c.s[1], c.s[2], c.s[3])});
    EXPECT_EQ(scHasComponentHazard(&f.compile.host, in, 0), c.hazard);
    ScIlInstruction* other = f.op(kScIl4Mov, rd(0, c.mask), {reg(kTemp, 1, c.s[0], c.s[1], c.s[2], c.s[3])});
    EXPECT_EQ(scHasComponentHazard(&f.compile.host, other, 0), 0) << "another register";

    ScIlDestOperand saved[2] = {};
    uint32_t useTemp[2] = {};
    ASSERT_EQ(scSetupDestination(&f.compile.host, in, saved, useTemp, &f.cursor), 1);
    EXPECT_EQ(useTemp[0], uint32_t(c.hazard));
    if (c.hazard) {
      EXPECT_EQ(saved[0].index, 0u);
      EXPECT_NE(in->dst[0].index, 0u);
      EXPECT_EQ(in->dst[0].writeMask, c.mask);
    }
  }
}

TEST(DestinationShift, ScaledResultsGoThroughAMultiplyUnlessTheWordScalesThem) {
  struct Case {
    uint32_t version, opcode, shift;
    bool multiply;
    float factor;
  } const cases[] = {
      {0xFFFF0104, kScIl3Dp3, 2, true, 4.0f},    // dp3_x4 in ps 1.4
      {0xFFFF0104, kScIl3Mul, 2, false, 0},      // mul_x4: the word scales
      {0xFFFF0104, kScIl3Mul, 0xF, true, 0.5f},  // shift -1
      {0xFFFF0104, kScIl3Dp3, 0xD, true, 0.125f},
      {0xFFFF0104, kScIl3Add, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcode * 100 + c.shift);
    EmitFixture f(c.version);
    ScIlDestOperand d = rd(3, 0xF);
    d.shift = c.shift;
    ScIlInstruction* in = f.op(c.opcode, d, {r(1), r(2)});
    const auto n = f.lowerBinary(in, kOpFmul);
    if (!c.multiply) {
      ASSERT_EQ(n.size(), 4u);
      EXPECT_EQ(n[0]->dst.reg, 12u) << "written in place";
      continue;
    }
    ASSERT_EQ(n.size(), 8u);
    const uint32_t temp = in->dst[0].index;
    EXPECT_NE(temp, 3u);
    for (uint32_t j = 0; j < 4; ++j) {
      EXPECT_EQ(n[j]->dst.reg, 4 * temp + j);
      const ScInstruction* back = n[4 + j];
      EXPECT_EQ(back->src[0].reg, 4 * temp + j);
      EXPECT_EQ(back->dst.reg, 12 + j);
      EXPECT_EQ(back->dst.ilCopy[1], 0u) << "the shift is applied once";
      EXPECT_EQ(back->src[1].kind, kScKindImmediate);
      EXPECT_EQ(asFloat(back->src[1].reg), c.factor);
    }
  }
}

TEST(DestinationSetup, FogAndPointSizeAreWrittenWithMaskX) {
  EmitFixture f(0xFFFE0200);
  ScIlInstruction* fog = f.op(kScIl3Mov, dst(kRastOut, 1, 0xF), {r(1)});
  ScIlInstruction* pos = f.op(kScIl3Mov, dst(kRastOut, 0, 0xF), {r(1)});
  for (ScIlInstruction* in : {fog, pos}) {
    ScIlDestOperand saved[2] = {};
    uint32_t useTemp[2] = {};
    ASSERT_EQ(scSetupDestination(&f.compile.host, in, saved, useTemp, &f.cursor), 1);
  }
  EXPECT_EQ(fog->dst[0].writeMask, 1u);
  EXPECT_EQ(pos->dst[0].writeMask, 0xFu);
}

TEST(DestinationWriteBack, OutputsOfAnEmitProgramAreWrittenByEmitNodes) {
  EmitFixture f;
  f.program->outputsByEmit = 1;
  ScIlInstruction* in = f.op(kScIl4Mov, dst(kOutput, 2, 0x5), {r(1), r(1)});  // o2.xz
  const auto n = f.lowerBinary(in, kOpFmul);
  ASSERT_EQ(n.size(), 4u);
  const uint32_t temp = in->dst[0].index;
  const uint32_t imm[2] = {0x11 | 2u << 10, 0x14 | 2u << 10};
  for (uint32_t i = 0; i < 2; ++i) {
    const ScInstruction* e = n[2 + i];
    EXPECT_EQ(e->opcode, kOpEmit);
    EXPECT_EQ(e->src[0].reg, 4 * temp + 2 * i);
    EXPECT_EQ(e->src[1].kind, kScKindImmediate);
    EXPECT_EQ(e->src[1].reg, imm[i]);
    EXPECT_EQ(e->predicates[0].predReg, 6144u);
    EXPECT_EQ(e->predicates[0].predUsed, 1u);
    EXPECT_EQ(e->componentMask, 1u);
  }
}

struct IndexableFixture : EmitFixture {
  void addArray(uint32_t number, uint8_t flags, uint32_t base, uint32_t length) {
    if (!program->indexableTemps) {
      ASSERT_EQ(scAddIndexableTemp(state), kScOk);  // the spare
    }
    ASSERT_EQ(scAddIndexableTemp(state), kScOk);
    ScIndexableTemp& t = program->indexableTemps[program->indexableTempCount - 1];
    t.regNumber = number;
    t.flags = flags;
    t.base = base;
    t.length = length;
  }
  ScIlInstruction* store(uint32_t array, uint32_t element) {
    ScIlDestOperand d = dst(kIndexable, element, 0x3);
    d.index0 = array;
    return op(kScIl4Mov, d, {r(1), r(1)});
  }
  ~IndexableFixture() { scFree(&compile.host, program->indexableTemps); }
};

TEST(IndexableDestination, ArraysInRegistersAreWrittenInPlaceAndInMemoryStored) {
  IndexableFixture f;
  f.addArray(1, kScIndexableInRegisters, 20, 4);
  f.addArray(2, 0, 8, 4);
  ScIlInstruction* inRegs = f.store(1, 3);
  ScIlDestOperand saved[2] = {};
  uint32_t useTemp[2] = {};
  ASSERT_EQ(scSetupDestination(&f.compile.host, inRegs, saved, useTemp, &f.cursor), 1);
  EXPECT_EQ(useTemp[0], 0u);
  EXPECT_EQ(inRegs->dst[0].type, kTemp);
  EXPECT_EQ(inRegs->dst[0].index, 23u);

  ScIlInstruction* inMemory = f.store(2, 1);
  const auto n = f.lowerBinary(inMemory, kOpFmul);
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[2]->opcode, kOpItms);
  EXPECT_EQ(n[2]->src[0].reg, 4 * inMemory->dst[0].index);
  EXPECT_EQ(n[2]->src[1].reg, (1u + 8u) * 4);
  EXPECT_EQ(n[2]->dst.kind, kScKindNull);
  EXPECT_EQ(n[2]->componentMask, 0x3u);
}

TEST(IndexableDestination, AStoreToAnArrayWithoutARecordFailsTheWriteBack) {
  IndexableFixture f;
  ScIlInstruction* in = f.store(5, 0);
  int ok = 1;
  f.lowerBinary(in, kOpFmul, &ok);
  EXPECT_EQ(ok, 0);
}

}  // namespace
