// Source legalisation on hand-built IL records: the operands left behind
// and the hardware instructions emitted for them.
#include "legalize_fixture.h"

#include "shaderbackend/il_opcode_table.h"

using namespace legaltest;

namespace {

constexpr uint32_t kVs3 = 0xFFFE0300, kPs3 = 0xFFFF0300, kVs5 = 0xFFFE0500;

void define(ScCompileState* st, uint32_t bank, uint32_t reg, const uint32_t v[4]) {
  // Each register takes four bits, one per component, and eight registers share an element:
  // register 5 sets bits 20 to 23 of element 0. All four bits are set at once, so the caller has
  // to supply four values.
  st->constantBanks[bank].definedMask[reg / 8] |= 15u << (4 * (reg % 8));
  for (int c = 0; c < 4; ++c) st->constantBanks[bank].values[reg][c] = v[c];
}

TEST(Legalize, FloatConstantBecomesBankOperandOrDefinedImmediate) {
  Emit e(kVs3);
  // c37 is register 5 of bank 2, since 2 x 16 + 5 = 37. The operand is rewritten in place to name
  // them, so a constant that no def supplied costs no instruction.
  e.source(0, 2, 37);
  ASSERT_TRUE(scLegalizeSources(&e.compile.host, &e.il, &e.cursor));
  EXPECT_EQ(e.il.slot[0].type, 43u);
  EXPECT_EQ(e.il.slot[0].index0, 2u);
  EXPECT_EQ(e.il.slot[0].index, 5u);
  EXPECT_EQ(scBankRegisterMask(e.state->constantBanks[2], 5), 15u);
  EXPECT_EQ(e.state->usedFloatConstants, 1u);
  EXPECT_TRUE(e.state->constantsUsed);
  EXPECT_TRUE(e.nodes().empty());

  // Defined by def: an immediate, the negate folded by opcode class.
  struct Case { uint32_t opcode; uint32_t modifier; uint32_t in; uint32_t out; uint32_t left; };
  // The last column is the modifier still on the operand afterwards; a folded one must be gone, or
  // it would apply twice. For -7 both abs and negate are folded: 7, then back to -7.
  const Case cases[] = {
      {0x0b6, kScModNegate, 0x3f800000, 0xbf800000, 0},           // float: sign flip
      {0x0b6, kScModAbs, 0xbf800000, 0x3f800000, 0},
      {kScIl4Iadd, kScModNegate, 5, uint32_t(-5), 0},               // integer negation
      {kScIl4Iadd, kScModAbsNegate, uint32_t(-7), uint32_t(-7), 0},
      {kScIl4Umax, kScModNegate, 5, 5, kScModNegate},               // unsigned: left alone
  };
  for (const Case& c : cases) {
    Emit d(kVs5);
    const uint32_t v[4] = {c.in, c.in, c.in, c.in};
    define(d.state, 2, 5, v);
    d.il.opcode = c.opcode;
    d.source(0, 2, 37).modifier = c.modifier;
    ASSERT_TRUE(scLegalizeSources(&d.compile.host, &d.il, &d.cursor));
    EXPECT_EQ(d.il.slot[0].type, 37u);
    EXPECT_EQ(d.il.slot[0].imm[0], c.out) << c.opcode;
    EXPECT_EQ(d.il.slot[0].modifier, c.left) << c.opcode;
  }
}

TEST(Legalize, IntegerAndBooleanConstants) {
  Emit e(kVs3);
  e.source(0, 7, 3);
  e.source(1, 14, 2);
  const uint32_t v[4] = {1, 0, 0, 0};
  // Booleans live in bank 16 and integers in bank 17, after the sixteen banks that 256 float
  // constants fill. Here b2 has defined values and becomes a temporary, while i3 stays a bank
  // operand.
  define(e.state, 16, 2, v);
  ASSERT_TRUE(scLegalizeSources(&e.compile.host, &e.il, &e.cursor));
  EXPECT_EQ(e.il.slot[0].type, 43u);
  EXPECT_EQ(e.il.slot[0].index0, 17u);
  EXPECT_EQ(e.state->bankSizes[17].size, 16u);
  EXPECT_EQ(e.il.slot[1].type, 0u);
  ASSERT_EQ(e.opcodes(), std::vector<uint32_t>(4, kMovImm));
  EXPECT_EQ(e.nodes()[0]->src[0].reg, 1u);
  // A constant register past its bank fails the instruction.
  Emit bad(kVs3);
  bad.source(0, 7, 16);
  EXPECT_FALSE(scLegalizeSources(&bad.compile.host, &bad.il, &bad.cursor));
  Emit badc(kVs3);
  badc.source(0, 2, 256);
  EXPECT_FALSE(scLegalizeSources(&badc.compile.host, &badc.il, &badc.cursor));
}

// c[a0.x + offset].xyzw: the offset split and the one load of four components.
TEST(Legalize, RelativeConstantOffsetSplit) {
  struct Case { int32_t offset; int32_t high; int32_t low; };
  // The load holds a signed 9-bit offset, -256 to 255. What does not fit is split off as a
  // multiple of 256 and added to the address by MOVIMM and IADD: 300 = 256 + 44 and -300 = -256 -
  // 44. The two range ends fit whole and need the load alone.
  const Case cases[] = {{300, 256, 44}, {-300, -256, -44}, {-256, 0, -256}, {255, 0, 255}};
  for (const Case& c : cases) {
    Emit e(kVs3);
    ScIlOperand& s = e.source(0, 2, uint32_t(c.offset));
    s.flags = kScIlOperandRelative | kScIlOperandIndexRelative;
    e.il.slot[scIlIndexAddressSlot(0)].type = 0;
    e.il.slot[scIlIndexAddressSlot(0)].index = 3;
    ASSERT_TRUE(scLegalizeSources(&e.compile.host, &e.il, &e.cursor));
    const auto ops = e.opcodes();
    const std::vector<uint32_t> want =
        c.high ? std::vector<uint32_t>{kMovImm, kIadd, kCldIo} : std::vector<uint32_t>{kCldIo};
    ASSERT_EQ(ops, want) << c.offset;
    if (c.high) {
      EXPECT_EQ(int32_t(e.nodes()[0]->src[0].reg), c.high);
    }
    const ScInstruction* load = e.nodes().back();
    EXPECT_EQ(load->dst.component(), 0u);
    EXPECT_EQ(load->extraComponents, 3u);
    const uint32_t field = load->src[1].reg >> 11 & 0x1FF;
    // Moving the 9-bit field up to bit 31 and back down copies its sign: -44 is stored as 0x1D4
    // and comes back as -44.
    EXPECT_EQ(int32_t(field << 23) >> 23, c.low) << c.offset;
    EXPECT_EQ(load->src[1].reg & 0x7FF, 255u);
    EXPECT_EQ(e.il.slot[0].type, 0u);
    EXPECT_FALSE(e.il.slot[0].flags & kScIlOperandRelative);
  }
}

TEST(Legalize, ImmediateConstantBuffer) {
  Emit e(kVs5);
  const uint32_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  e.program->icbData = data;
  e.program->icbElements = 4;
  // Element 2 starts at word 2 x 4 = 8, so its components are the values 9 to 12. Element 7 is
  // past the four declared and reads as zeros, where a constant register past its bank fails the
  // instruction.
  e.source(0, 44, 2);
  e.source(1, 44, 7);
  ASSERT_TRUE(scLegalizeSources(&e.compile.host, &e.il, &e.cursor));
  const auto n = e.nodes();
  ASSERT_EQ(n.size(), 8u);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(n[c]->src[0].reg, data[8 + c]);
    EXPECT_EQ(n[4 + c]->src[0].reg, 0u);  // past the buffer: zeros
  }
  EXPECT_EQ(e.il.slot[1].type, 0u);
}

TEST(Legalize, ModifierExpansion) {
  struct Case { uint32_t modifier; std::vector<uint32_t> ops; uint32_t left; };
  // Bias is x - 0.5: two MOVIMMs load the numbers, then one FMAD per component computes it. The
  // negated form emits the same nodes and leaves the negate on the operand, which now reads the
  // result.
  const Case cases[] = {
      {kScModBias, {kMovImm, kMovImm, kFmad, kFmad, kFmad, kFmad}, kScModNone},
      {kScModBiasNegate, {kMovImm, kMovImm, kFmad, kFmad, kFmad, kFmad}, kScModNegate},
      {kScModNegate, {}, kScModNegate},
      {kScModNot, {}, kScModNot},  // not on a non-predicate stays
  };
  for (const Case& c : cases) {
    Emit e(kPs3);
    ScIlOperand& s = e.source(0, 0, 2);
    s.modifier = c.modifier;
    // With a swizzle other than the identity the test can tell that the nodes compute each
    // component in place and the operand still does the selecting.
    s.swizzle[0] = 3;
    ASSERT_TRUE(scLegalizeSources(&e.compile.host, &e.il, &e.cursor));
    EXPECT_EQ(e.opcodes(), c.ops) << c.modifier;
    EXPECT_EQ(e.il.slot[0].modifier, c.left);
    EXPECT_EQ(e.il.slot[0].swizzle[0], 3u);  // the source's swizzle stays
    if (!c.ops.empty()) {
      EXPECT_NE(e.il.slot[0].index, 2u);
      const ScInstruction* mad = e.nodes()[2];
      EXPECT_EQ(mad->src[2].modifier, kScHwModNegate);  // x * 1 - 0.5
    }
  }
}

TEST(Legalize, NotOnPredicateSource) {
  Emit e(kPs3);
  e.source(0, 0, 1);
  ScIlOperand& p = e.source(1, 19, 0x1000);
  p.modifier = kScModNot;
  ASSERT_TRUE(scLegalizeSources(&e.compile.host, &e.il, &e.cursor));
  ASSERT_EQ(e.opcodes(), std::vector<uint32_t>{kNor});
  EXPECT_EQ(e.nodes()[0]->dst.component(), 1u);
  EXPECT_EQ(e.il.slot[1].type, 19u);
  EXPECT_EQ(e.il.slot[1].index, 4101u);
  EXPECT_EQ(e.il.slot[1].modifier, 0u);
  for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(e.il.slot[1].swizzle[c], 1u);
}

TEST(Legalize, PredicatedWriteOfItsOwnPredicateReadsACopy) {
  Emit e(kPs3);
  e.il.predFlags = kScPredicated;
  e.il.predReg = 0x1000;
  e.il.predSwizzle = 0;  // xxxx
  e.il.dst[0].type = 19;
  // Guard and destination are both p0, so the write could change the guard it depends on. The
  // guard is copied first and predReg moved to the copy, 4352; with the swizzle xxxx one component
  // is enough.
  e.il.dst[0].index = 0x1000;
  scApplyPredication(&e.compile.host, &e.il, &e.cursor);
  ASSERT_EQ(e.opcodes(), std::vector<uint32_t>{0x80030ca6u}) << "a predicate moves with MOV";
  EXPECT_EQ(e.nodes()[0]->dst.component(), 0u);
  EXPECT_EQ(e.il.predReg, 4352u);
  // Another destination keeps its guard.
  Emit f(kPs3);
  f.il.predFlags = kScPredicated;
  f.il.predReg = 0x1000;
  scApplyPredication(&f.compile.host, &f.il, &f.cursor);
  EXPECT_TRUE(f.nodes().empty());
  EXPECT_EQ(f.il.predReg, 0x1000u);
}

TEST(Legalize, IndexableTemporaries) {
  Emit e(kVs5);
  ScIndexableTemp arrays[2]{};
  // Array 0 has 4 elements mapped to registers from 40 on, so element 2 is register 42 and needs
  // no node. Array 1 has 8 elements in memory, and its element 3 is loaded by four nodes, one per
  // component.
  arrays[0] = ScIndexableTemp{kScIndexableInRegisters, {}, 0, 4, 40, 0, {}};
  arrays[1] = ScIndexableTemp{0, {}, 1, 8, 0, 0, {}};
  e.program->indexableTemps = arrays;
  e.program->indexableTempCount = 2;
  e.source(0, 42, 2).index0 = 0;
  e.source(1, 42, 3).index0 = 1;
  ASSERT_TRUE(scLegalizeSources(&e.compile.host, &e.il, &e.cursor));
  EXPECT_EQ(e.il.slot[0].type, 0u);
  EXPECT_EQ(e.il.slot[0].index, 42u);
  EXPECT_EQ(e.il.slot[1].type, 0u);
  const auto n = e.nodes();
  ASSERT_EQ(n.size(), 4u);
  EXPECT_EQ(n[0]->opcode, 0x84830e00u);
  EXPECT_EQ(n[0]->src[1].reg, 12u);  // element 3 x 4
  EXPECT_FALSE(n[0]->passFlags3 & kScNodeRangeCheck);
  EXPECT_EQ(e.state->indexableMemorySize, 8u);

  // An element past a register-mapped array fails; an undeclared array is left.
  Emit bad(kVs5);
  bad.program->indexableTemps = arrays;
  bad.program->indexableTempCount = 1;
  bad.source(0, 42, 4).index0 = 0;
  EXPECT_FALSE(scLegalizeSources(&bad.compile.host, &bad.il, &bad.cursor));
  Emit none(kVs5);
  none.source(0, 42, 0).index0 = 9;
  EXPECT_TRUE(scLegalizeSources(&none.compile.host, &none.il, &none.cursor));
  EXPECT_EQ(none.il.slot[0].type, 42u);
  // Legalising the whole instruction succeeds and leaves the undeclared array's operand as it is,
  // while the lowering step called by itself returns false for it.
  EXPECT_FALSE(scLowerIndexableTempSource(&none.compile.host, &none.il, 0, &none.cursor));
}

TEST(Legalize, NegateSourceModifier) {
  const uint32_t pairs[][2] = {{0, 1}, {2, 3}, {4, 5}, {7, 8}, {11, 12}};
  for (auto& p : pairs) {
    // Negation swaps the two of a pair, so applying it twice gives back the start. The modifiers
    // below have no negated partner and come back unchanged.
    EXPECT_EQ(scNegateSourceModifier(p[0]), p[1]);
    EXPECT_EQ(scNegateSourceModifier(p[1]), p[0]);
  }
  for (uint32_t m : {6u, 9u, 10u, 13u}) EXPECT_EQ(scNegateSourceModifier(m), m);
}

TEST(Legalize, ImmediateToTempAndResolveModifier) {
  Emit e(kVs5);
  ScIlOperand& s = e.source(0, 37, 0);
  s.imm[0] = 7;
  s.modifier = kScModAbs;
  // The swizzle becomes xxzw, so the second MOVIMM must load the x value, 7, and the operand goes
  // back to the identity. The abs is not applied to the value but stays on the operand.
  s.swizzle[1] = 0;
  ASSERT_TRUE(scImmediateToTemp(&e.compile.host, &e.il, 0, &e.cursor));
  EXPECT_EQ(e.il.slot[0].type, 0u);
  EXPECT_EQ(e.il.slot[0].modifier, kScModAbs);
  EXPECT_EQ(e.il.slot[0].swizzle[1], 1u);
  EXPECT_EQ(e.nodes()[1]->src[0].reg, 7u);  // the swizzle went onto the MOVIMM
  const size_t before = e.nodes().size();
  ASSERT_TRUE(scResolveSourceModifier(&e.compile.host, &e.il, 0, &e.cursor));
  EXPECT_GT(e.nodes().size(), before);
  EXPECT_EQ(e.il.slot[0].modifier, 0u);
  e.il.slot[0].modifier = kScModAbs;
  e.il.slot[0].usageMarks = 2;  // absolute may stay
  const size_t kept = e.nodes().size();
  ASSERT_TRUE(scResolveSourceModifier(&e.compile.host, &e.il, 0, &e.cursor));
  EXPECT_EQ(e.nodes().size(), kept);
}

}  // namespace
