// Compares, selects, conversions, rounding and the short fixed sequences:
// node sequences of the opcode rows on hand-built SM1-3 and SM4 records.
#include <gtest/gtest.h>

#include "int_lowering_fixture.h"
#include "shaderbackend/lowering/emitters.h"

namespace {

using namespace lowtest;

// Lowers single hand-built records and checks the hardware nodes that come out, in order, field by
// field. A test creates a Lowering for a program version and sometimes a chip, builds a record
// with f.op, adjusts it, calls f.lower, which returns 1 on success and 0 on failure, and then
// reads f.nodes(). Adjustments have to come before f.lower because that call emits the nodes. The
// node count is asserted before any node is indexed. Register numbers are four times the temporary
// plus the component, so the components of r0 are simply 0 to 3.
constexpr uint32_t kSm3Vertex3 = 0xFFFE0300;

// Signed and unsigned integer compares share one opcode word and differ only in the sign flag, so
// both are checked. The version takes part in the choice as well: the ILT number in an SM3 program
// gives a float compare, not an integer one.
TEST(CompareLowering, CompareWordSignAndConditionFollowTheDecodedOpcode) {
  struct Case { uint32_t version, op, word; bool isSigned; uint32_t condition; };
  const Case cases[] = {
      {kSm4Vertex, kScIl4Ilt, schw::kIcmp, true, 4},  {kSm4Vertex, kScIl4Ult, schw::kIcmp, false, 4},
      {kSm4Vertex, kScIl4Ige, schw::kIcmp, true, 3},  {kSm4Vertex, kScIl4Uge, schw::kIcmp, false, 3},
      {kSm4Vertex, kScIl4Ieq, schw::kIcmp, true, 2},  {kSm4Vertex, kScIl4Ine, schw::kIcmp, true, 5},
      {kSm4Vertex, kScIl4Lt, schw::kFcmp, false, 4},  {kSm4Vertex, kScIl4Ge, schw::kFcmp, false, 3},
      {kSm4Vertex, kScIl4Eq, schw::kFcmp, false, 2},  {kSm4Vertex, kScIl4Deq, schw::kFcmp, false, 2},
      {kSm4Vertex, kScIl4Dlt, schw::kFcmp, false, 4}, {kSm4Vertex, kScIl4Dne, schw::kFcmp, false, 5},
      {kSm4Vertex, kScIl4Ne, schw::kFcmp, false, 5},  {kSm3Vertex3, kScIl3Sne, schw::kFcmp, false, 5},
      {kSm3Vertex3, kScIl3Sgt, schw::kFcmp, false, 1}, {kSm3Vertex3, kScIl4Lt, schw::kFcmp, false, 4},
      {kSm3Vertex3, kScIl4Ilt, schw::kFcmp, false, 4},
  };
  for (uint32_t chip : kChips)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << chip << " version " << std::hex << c.version << " op "
                                      << c.op);
      Lowering f(c.version, chip);
      // Mask 0x1 writes x alone, which is why exactly one node is expected; the two sources use
      // different components so that a mix-up would show.
      ScIlInstruction* il = f.op(c.op, rd(0, 0x1), {r(1, 2), r(2, 3)});
      ASSERT_EQ(f.lower(il), 1);
      const auto n = f.nodes();
      ASSERT_EQ(n.size(), 1u);
      EXPECT_EQ(n[0]->opcode, c.word);
      EXPECT_EQ(n[0]->isSigned(), c.isSigned);
      EXPECT_EQ(n[0]->condition, c.condition);
      EXPECT_EQ(n[0]->src[0].reg, tempId(1, 2));
      EXPECT_EQ(n[0]->src[1].reg, tempId(2, 3));
      // The sign belongs to the emitted node. The cursor handed to the next lowering must not
      // carry it, even after a signed compare.
      EXPECT_FALSE(f.cursor->isSigned());
    }
}

// Mask 0x5 writes x and z. Through the reversed selectors x reads component 3 and z reads
// component 1, paired with the literals 7 and 9; the selectors are indexed by destination
// component, not by the count of nodes emitted so far.
TEST(CompareLowering, EachWrittenComponentComparesItsOwnSelectors) {
  Lowering f;
  ScIlInstruction* il = f.op(kScIl4Ult, rd(0, 0x5), {reg(kTemp, 1, 3, 2, 1, 0), lit(7, 8, 9, 10)});
  // The record asks for saturation so that the check below shows the compare dropping it, since
  // clamping would alter a mask.
  il->dst[0].resultFlags = kScResultSaturate;
  ASSERT_EQ(f.lower(il), 1);
  const auto n = f.nodes();
  ASSERT_EQ(n.size(), 2u);
  const uint32_t comp[2] = {0, 2}, a[2] = {3, 1}, b[2] = {7, 9};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(n[i]->dst.reg, comp[i]);
    EXPECT_EQ(n[i]->src[0].reg, tempId(1, a[i]));
    EXPECT_EQ(n[i]->src[1].reg, b[i]);
    EXPECT_EQ(n[i]->dst.ilCopy[0] & kScResultSaturate, 0u) << "a compare writes plain masks";
  }
}

TEST(CompareLowering, ACompareWritesTheDestinationItsRecordAddresses) {
  // The compare nodes write the same register a plain emission of the
  // record's destination does, relative addressing included.
  Lowering f(kSm3Vertex3);
  ScIlInstruction* il = f.op(kScIl3Sne, dst(kTemp, 2, 0x2), {r(1), r(3)});
  il->dst[0].relative = 1;
  il->slot[kScIlDestAddressSlot] = r(7, 1);
  // Copied before lowering, so that changes lowering makes to the fields of il do not reach the
  // reference emission.
  ScIlInstruction plain = *il;
  ASSERT_EQ(f.lower(il), 1);
  // The reference goes into the same list after the compare, so n[0] is the node under test and
  // n[1] the one it has to match.
  ASSERT_EQ(scEmitBinary(&f.compile.host, &plain, schw::kFcmp, &f.cursor), 1);
  const auto n = f.nodes();
  ASSERT_EQ(n.size(), 2u);
  // Confirms that relative addressing took effect. Without this, two nodes that both ignored the
  // address would still compare equal.
  EXPECT_EQ(n[1]->dst.kind, kScKindSpecial1) << "the plain emission writes through the address";
  EXPECT_EQ(n[0]->dst.reg, n[1]->dst.reg);
  EXPECT_EQ(n[0]->dst.relBase, n[1]->dst.relBase);
  EXPECT_EQ(n[0]->dst.relReg, n[1]->dst.relReg);
  EXPECT_EQ(n[0]->dst.kind, n[1]->dst.kind);
}

// With the condition known, each component's source is decided while lowering and neither a
// compare nor a select is needed. The literals 1, 0, 0, 5 pick r1, r2, r2, r1, since any nonzero
// value counts as true.
TEST(CompareLowering, MovcWithAnImmediateConditionOnlyMoves) {
  for (uint32_t chip : kChips) {
    SCOPED_TRACE(chip);
    Lowering f(kSm4Vertex, chip);
    ScIlInstruction* il = f.op(kScIl4Movc, rd(0, 0xF), {lit(1, 0, 0, 5), reg(kTemp, 1, 0, 1, 2, 3),
                                                        reg(kTemp, 2, 0, 1, 2, 3)});
    ASSERT_EQ(f.lower(il), 1);
    const auto n = f.nodes();
    ASSERT_EQ(n.size(), 4u);
    const uint32_t from[4] = {1, 2, 2, 1};
    for (uint32_t c = 0; c < 4; ++c) {
      EXPECT_TRUE(isMove(n[c]));
      EXPECT_EQ(n[c]->dst.reg, c);
      EXPECT_EQ(n[c]->src[0].reg, tempId(from[c], c));
    }
  }
}

// Component x needs a compare and a select because 3 and 5 differ. Component y gives 4 whichever
// way its condition goes, so it becomes one move and the total is three nodes.
TEST(CompareLowering, MovcSelectsThroughTheScratchPredicateUnlessBothValuesAgree) {
  for (const uint32_t op : {kScIl4Movc, kScIl4Dmovc}) {
    SCOPED_TRACE(op);
    Lowering f;
    // y: both value sources hold 4; x: 3 against 5.
    ScIlInstruction* il = f.op(op, rd(0, 0x3), {reg(kTemp, 1, 2, 3, 0, 0), lit(3, 4, 0, 0),
                                                lit(5, 4, 0, 0)});
    ASSERT_EQ(f.lower(il), 1);
    const auto n = f.nodes();
    ASSERT_EQ(n.size(), 3u);
    // The condition is tested as an integer not-equal against 0, so the raw bits decide: -0.0,
    // which a float compare would call equal to zero, counts as true.
    EXPECT_EQ(n[0]->opcode, schw::kIcmp);
    EXPECT_FALSE(n[0]->isSigned());
    EXPECT_EQ(n[0]->condition, 5u);
    EXPECT_EQ(n[0]->src[0].reg, tempId(1, 2));
    EXPECT_EQ(n[0]->src[1].kind, kScKindImmediate);
    EXPECT_EQ(n[0]->src[1].reg, 0u);
    EXPECT_EQ(n[1]->opcode, schw::kSel);
    EXPECT_EQ(n[1]->dst.reg, 0u);
    EXPECT_EQ(n[1]->src[0].reg, 3u);
    EXPECT_EQ(n[1]->src[1].reg, 5u);
    EXPECT_EQ(n[1]->src[2].reg, n[0]->dst.reg) << "the select reads the compare's predicate";
    EXPECT_EQ(n[2]->opcode, schw::kFmov);
    EXPECT_EQ(n[2]->dst.reg, 1u);
    EXPECT_EQ(n[2]->src[0].reg, 4u);
  }
}

// The condition and both result values come from the call's arguments. The record is a less-than,
// yet the compares carry condition 1 as passed in.
TEST(CompareLowering, CompareSelectLoadsBothValuesOnceThenComparesAndSelects) {
  Lowering f;
  ScIlInstruction* il = f.op(kScIl4Lt, rd(0, 0x6), {reg(kTemp, 1, 0, 1, 2, 3), lit(0)});
  il->dst[0].resultFlags = kScResultSaturate;
  ASSERT_EQ(scLowerCompareSelect(&f.compile.host, il, &f.cursor, 1, 0x3F800000, 0), 1);
  const auto n = f.nodes();
  // Two loads, then a compare and select pair for y and another for z. The loads are shared, so a
  // further component costs two nodes, not four.
  ASSERT_EQ(n.size(), 6u);
  EXPECT_EQ(n[0]->opcode, schw::kMovImm);
  EXPECT_EQ(n[0]->src[0].reg, 0x3F800000u);
  EXPECT_EQ(n[1]->opcode, schw::kMovImm);
  EXPECT_EQ(n[1]->src[0].reg, 0u);
  for (uint32_t i = 0; i < 2; ++i) {
    // Pairs start at index 2: nodes 2 and 3 handle y, nodes 4 and 5 handle z. Each select must
    // directly follow the compare whose predicate it reads.
    const ScInstruction *cmp = n[2 + 2 * i], *sel = n[3 + 2 * i];
    EXPECT_EQ(cmp->opcode, schw::kFcmp);
    EXPECT_EQ(cmp->condition, 1u);
    EXPECT_EQ(cmp->src[0].reg, tempId(1, i + 1));
    EXPECT_EQ(sel->opcode, schw::kSel);
    EXPECT_EQ(sel->dst.reg, i + 1);
    EXPECT_EQ(sel->dst.ilCopy[0] & kScResultSaturate, 0u);
    EXPECT_EQ(sel->src[0].reg, n[0]->dst.reg);
    EXPECT_EQ(sel->src[1].reg, n[1]->dst.reg);
    EXPECT_EQ(sel->src[2].reg, cmp->dst.reg);
  }
}

// The record requests no saturation, so the flag on the float-to-integer nodes has to come from
// the lowering itself. Signed and unsigned forms share the word and the control immediate and
// differ in the sign flag.
TEST(CompareLowering, ConversionsCarryTheirControlImmediateSaturateAndSign) {
  using Lower = int (*)(ScHost*, ScIlInstruction*, ScInstruction**);
  struct Case { uint32_t op, word, control; bool isSigned, saturate; Lower direct; };
  const Case cases[] = {
      {kScIl4Ftoi, schw::kFltfx, 0x47C0, true, true, nullptr},
      {kScIl4Ftou, schw::kFltfx, 0x47C0, false, true, nullptr},
      {kScIl4Itof, schw::kFxtfl, 0x7C0, true, false, nullptr},
      {kScIl4Utof, schw::kFxtfl, 0x7C0, false, false, nullptr},
      // The twin of itof, which no row names, converts as itof does.
      {kScIl4Itof, schw::kFxtfl, 0x7C0, true, false, scLowerItofTwin},
  };
  for (uint32_t chip : kChips)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << chip << " op " << c.op);
      Lowering f(kSm4Vertex, chip);
      ScIlInstruction* il = f.op(c.op, rd(0, 0x9), {reg(kTemp, 1, 0, 1, 2, 3)});
      // A case with a direct handler bypasses the opcode lookup, because lowering its opcode
      // number through the table would run the ordinary handler instead.
      ASSERT_EQ(c.direct ? c.direct(&f.compile.host, il, &f.cursor) : f.lower(il), 1);
      const auto n = f.nodes();
      ASSERT_EQ(n.size(), 2u);
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(n[i]->opcode, c.word);
        EXPECT_EQ(n[i]->isSigned(), c.isSigned);
        EXPECT_EQ((n[i]->dst.ilCopy[0] & kScResultSaturate) != 0, c.saturate);
        EXPECT_EQ(n[i]->src[1].kind, kScKindImmediate);
        EXPECT_EQ(n[i]->src[1].reg, c.control);
      }
      // Mask 0x9 skips y and z, so the second node belongs to w and must read component 3, not
      // component 1.
      EXPECT_EQ(n[1]->src[0].reg, tempId(1, 3));
    }
}

TEST(CompareLowering, RoundingOpcodesAreOneInstructionPerComponent) {
  const uint32_t rows[][2] = {{kScIl4RoundNe, schw::kRoundNe}, {kScIl4RoundNi, schw::kRoundNi},
                              {kScIl4RoundPi, schw::kRoundPi}, {kScIl4RoundZ, schw::kRoundZ}};
  for (const auto& row : rows) {
    Lowering f;
    ASSERT_EQ(f.lower(f.op(row[0], rd(0, 0x3), {r(1)})), 1);
    EXPECT_EQ(f.opcodes(), (std::vector<uint32_t>{row[1], row[1]}));
  }
}

// The square root is formed as the reciprocal of the reciprocal square root, so clamping the first
// step would spoil the result. For 0.25 the RSQ gives 2 and the RCP 0.5; a clamped RSQ would give
// 1, and the RCP then 1 as well.
TEST(CompareLowering, SqrtSaturatesOnlyTheReciprocal) {
  Lowering f;
  ScIlInstruction* il = f.op(kScIl4Sqrt, rd(4, 0x1), {r(1, 2)});
  il->dst[0].resultFlags = kScResultSaturate;
  ASSERT_EQ(f.lower(il), 1);
  const auto n = f.nodes();
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0]->opcode, schw::kRsq);
  EXPECT_EQ(n[0]->dst.ilCopy[0] & kScResultSaturate, 0u);
  EXPECT_EQ(n[0]->src[0].reg, tempId(1, 2));
  EXPECT_EQ(n[1]->opcode, schw::kRcp);
  EXPECT_NE(n[1]->dst.ilCopy[0] & kScResultSaturate, 0u);
  EXPECT_EQ(n[1]->src[0].reg, tempId(4, 0)) << "the RCP reads what the RSQ wrote";
  EXPECT_EQ(n[1]->dst.reg, tempId(4, 0));
}

// For a source of 2.5 the results are x = 2^2 = 4, y = 0.5, z = 2^2.5 and w = 1. The floor sits in
// a temporary because x and y both need it, so it has to come before them; with mask 0x1 only the
// floor and x remain.
TEST(CompareLowering, ExppInOldVertexProgramsIsFiveStepsInOrder) {
  struct Case { uint32_t version, deviceKind, mask; std::vector<uint32_t> comps; };
  // Component written by each node; 4 marks the floor into the temporary.
  const Case cases[] = {
      {kVs11, kScDeviceKind, 0xF, {2, 4, 0, 1, 3}},
      {kVs11, kScDeviceKind, 0x1, {4, 0}},
      {kPs20, kScDeviceKind, 0xF, {2, 4, 0, 1, 3}},
  };
  const uint32_t words[4] = {schw::kExp, schw::kFadd, schw::kExp, schw::kMovImm};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.version << " mask " << c.mask);
    Lowering f(c.version);
    // The w selector names component 2, so the scalar operand is r1.z. The other selectors point
    // to component 0, which would expose a lowering that took the wrong one.
    ScIlInstruction* il = f.op(kScIl3Expp, rd(0, c.mask), {reg(kTemp, 1, 0, 0, 0, 2)});
    ASSERT_EQ(f.lower(il), 1);
    const auto n = f.nodes();
    ASSERT_EQ(n.size(), c.comps.size());
    for (size_t i = 0; i < n.size(); ++i) {
      SCOPED_TRACE(i);
      const uint32_t comp = c.comps[i];
      if (comp == 4) {
        EXPECT_EQ(n[i]->opcode, schw::kRoundNi);
        EXPECT_EQ(n[i]->src[0].reg, tempId(1, 2)) << "floor of the w source";
        // The floor goes to a temporary numbered 4096 or above, apart from the r0 that the other
        // steps write.
        EXPECT_GE(n[i]->dst.reg / 4, 4096u);
        continue;
      }
      EXPECT_EQ(n[i]->dst.reg, comp);
      if (comp == 0 || comp == 2) {
        EXPECT_EQ(n[i]->opcode, words[comp == 0 ? 2 : 0]);
      }
    }
    if (c.mask == 0xF) {
      EXPECT_EQ(n[0]->src[0].reg, tempId(1, 2));
      EXPECT_EQ(n[2]->src[0].reg, n[1]->dst.reg) << "2^floor";
      // The y step reads the source and the floor, the two inputs of the fractional part, so the
      // source must still be intact after z and x have been written.
      EXPECT_EQ(n[3]->src[0].reg, tempId(1, 2));
      EXPECT_EQ(n[3]->src[1].reg, n[1]->dst.reg);
      EXPECT_EQ(n[4]->opcode, schw::kMovImm);
      EXPECT_EQ(n[4]->src[0].reg, 0x3F800000u);
    }
  }
}

// The same ps_2_0 version takes the five-step path on the default device kind, so here the device
// kind alone makes the difference. It has to be set before the record is lowered.
TEST(CompareLowering, ExppOnAnotherDeviceKindInLaterProgramsIsExp) {
  Lowering f(kPs20);
  f.compile.host.deviceKind = 0x30000;
  ASSERT_EQ(f.lower(f.op(kScIl3Expp, rd(0, 0xF), {r(1, 3)})), 1);
  EXPECT_EQ(f.opcodes(), (std::vector<uint32_t>(4, schw::kExp)));
}

// A component takes two nodes, a move that sets the condition flags and a move that copies the
// flag into the destination.
TEST(CompareLowering, IsInfAndIsNanTestWithFlagWritesAndReadTheFlag) {
  for (const uint32_t op : {0x2a4u, 0x2a5u}) {
    SCOPED_TRACE(op);
    Lowering f(kSm4Pixel);
    ScIlInstruction* il = f.op(op, rd(0, 0x5), {reg(kTemp, 1, 3, 2, 1, 0)});
    ASSERT_EQ(f.lower(il), 1);
    const auto n = f.nodes();
    ASSERT_EQ(n.size(), 4u);
    EXPECT_NE(n[0]->dst.reg / 4, n[2]->dst.reg / 4) << "a temporary per component";
    for (uint32_t i = 0; i < 2; ++i) {
      const ScInstruction *test = n[2 * i], *mov = n[2 * i + 1];
      EXPECT_EQ(test->opcode, schw::kFmov);
      EXPECT_NE(test->groupFlags & kScGroupCarry, 0) << "writes the condition flags";
      EXPECT_EQ(test->src[0].reg, tempId(1, 3 - 2 * i));
      EXPECT_TRUE(isMove(mov));
      EXPECT_EQ(mov->groupFlags & kScGroupCarry, 0);
      EXPECT_EQ(mov->dst.reg, 2 * i);
      EXPECT_NE(mov->src[0].reg, test->dst.reg) << "reads the flag, not the temporary";
    }
    // Both components go through the same flag register. The copy for x therefore has to come
    // before the test for z, which would otherwise overwrite the flag.
    EXPECT_EQ(n[1]->src[0].reg, n[3]->src[0].reg);
  }
}

// The angle lives in r0 and the sine is written to r0 as well. Copying the angle first keeps the
// later cosines independent of that write, whichever component holds the angle.
TEST(CompareLowering, SincosCopiesTheAngleThenWritesSineAndCosine) {
  Lowering f;
  ScIlInstruction* il = f.op(kScIl4Sincos, rd(0, 0x1), {reg(kTemp, 0, 1, 1, 1, 1)});
  il->dst[1] = rd(5, 0x6);
  ASSERT_EQ(f.lower(il), 1);
  const auto n = f.nodes();
  // The minimum is four copies, one sine and two cosines; the sequences may contain further nodes,
  // so sines and cosines are picked out by opcode below.
  ASSERT_GE(n.size(), 7u);
  const uint32_t t = n[0]->dst.reg / 4;
  for (uint32_t c = 0; c < 4; ++c) {
    EXPECT_TRUE(isMove(n[c]));
    EXPECT_EQ(n[c]->dst.reg, tempId(t, c));
    EXPECT_EQ(n[c]->src[0].reg, tempId(0, 1));
  }
  // The sine of the copy into r0.x, then the cosines into r5.yz; the sine and
  // cosine sequences read the copy, never r0 itself.
  std::vector<const ScInstruction*> sines, cosines;
  for (size_t i = 4; i < n.size(); ++i) {
    if (n[i]->opcode == schw::kSin) sines.push_back(n[i]);
    if (n[i]->opcode == schw::kCos) cosines.push_back(n[i]);
    // Only general registers are examined, because the number held by another kind of operand,
    // such as an immediate, says nothing about r0.
    const ScOperand& s = n[i]->src[0];
    if (s.kind == kScKindGeneral) {
      EXPECT_NE(s.reg / 4, 0u) << "node " << i << " reads r0";
    }
  }
  ASSERT_EQ(sines.size(), 1u);
  EXPECT_EQ(sines[0]->dst.reg, tempId(0, 0));
  ASSERT_EQ(cosines.size(), 2u);
  EXPECT_EQ(cosines[0]->dst.reg, tempId(5, 1));
  EXPECT_EQ(cosines[1]->dst.reg, tempId(5, 2));
  // Ends the order check: the cosine for r5.z is the last node, with nothing emitted after it.
  EXPECT_EQ(n.back(), cosines[1]);
}

// All four literal components are loaded, though a two-component dot product uses only two of
// them. From the fifth node on, none of the three source slots may hold an immediate.
TEST(CompareLowering, Dp2MovesImmediatesIntoTemporariesFirst) {
  Lowering f;
  ScIlInstruction* il = f.op(kScIl4Dp2, rd(0, 0x1), {r(1), lit(1, 2, 3, 4)});
  ASSERT_EQ(f.lower(il), 1);
  const auto ops = f.opcodes();
  ASSERT_GE(ops.size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ops[i], schw::kMovImm);
  for (size_t i = 4; i < ops.size(); ++i) {
    for (int s = 0; s < 3; ++s) EXPECT_NE(f.nodes()[i]->src[s].kind, kScKindImmediate);
  }
}

// A buffer of fewer than four data words is one element in slot 15: its
// element count rounds up and the slot knows where the data ends.
TEST(CompareLowering, CustomDataOfAPartialElementCountsIt) {
  const uint32_t words[6] = {1, 2, 3, 4, 5, 6};
  struct Case { uint32_t length, entries; };
  for (const Case& c : {Case{1, 1}, Case{3, 1}, Case{6, 2}}) {
    SCOPED_TRACE(c.length);
    Lowering f;
    ScIlInstruction* il = f.op(kScIl4CustomData);
    il->customClass = 3;
    il->customLength = c.length;
    il->customData = words;
    EXPECT_EQ(f.lower(il), 1);
    const ScConstantSlot& slot = f.state->constantSlots[kScImmediateConstantSlot];
    EXPECT_EQ(slot.entryCount, c.entries);
    EXPECT_EQ(slot.dataWords, c.length);
    // This count rounds down while the slot's rounds up. Six words give entryCount 2 but
    // icbElements 1, and one or three words give 1 and 0.
    EXPECT_EQ(f.program->icbElements, c.length / 4) << "reads stay inside whole elements";
  }
}

// Of the classes tried, 3 is the one accepted. The row's check and the handler are asked
// separately and must agree, and a refused record must leave both the program and the slot
// untouched.
TEST(CompareLowering, CustomDataRecordsAnImmediateConstantBufferOnly) {
  const uint32_t words[12] = {};
  for (const uint32_t cls : {3u, 0u, 1u}) {
    SCOPED_TRACE(cls);
    Lowering f;
    f.program->flagByte = 1;
    ScIlInstruction* il = f.op(kScIl4CustomData);
    il->customClass = cls;
    il->customLength = 12;
    il->customData = words;
    const ScOpcodeInfo* row = scLookupOpcodeInfo(kScIl4CustomData);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->check(&f.compile.host, il), cls == 3 ? 1 : 0);
    EXPECT_EQ(f.lower(il), cls == 3 ? 1 : 0);
    EXPECT_TRUE(f.nodes().empty());
    // The buffer goes to constant slot 15 with its flags there; the program
    // body's flag byte (here the call-nesting guard) is left alone.
    const ScConstantSlot& slot = f.state->constantSlots[kScImmediateConstantSlot];
    EXPECT_EQ(f.program->flagByte, 1u);
    if (cls == 3) {
      EXPECT_EQ(f.program->icbElements, 3u);
      // Compares pointers, not contents: the program and the slot refer to the caller's words, so
      // that array has to outlive them.
      EXPECT_EQ(f.program->icbData, words);
      EXPECT_EQ(slot.entryCount, 3u);
      EXPECT_EQ(slot.data, words);
      EXPECT_EQ(slot.used, 4u);
    } else {
      EXPECT_EQ(f.program->icbData, nullptr);
      EXPECT_EQ(slot.used, 0u);
      EXPECT_EQ(slot.data, nullptr);
    }
  }
}

// Runs handlers with one step and with several, because a failure to create a node has to come
// back as 0 from either kind.
TEST(CompareLowering, AStepThatCannotCreateItsNodeFailsTheHandler) {
  for (const uint32_t op : {uint32_t(kScIl4Movc), uint32_t(kScIl4Ult), uint32_t(kScIl4Sqrt), 0x2a4u,
                           uint32_t(kScIl4Sincos)}) {
    SCOPED_TRACE(op);
    Lowering f(kSm4Vertex, 17, 2);
    ScIlInstruction* il = f.op(op, rd(0, 0xF), {r(1), r(2), r(3)});
    // One record shape serves all five opcodes; the second destination is there for SINCOS, which
    // writes two.
    il->dst[1] = rd(4, 0xF);
    // Switched on only after the Lowering and its record exist, so the failure falls inside
    // f.lower and not in the setup.
    qmtest::ScTestCompile::failFrom(1);
    EXPECT_EQ(f.lower(il), 0);
    // The setting is static and outlives this Lowering, so it is turned off again before the next
    // opcode or test builds its own.
    qmtest::ScTestCompile::failFrom(0);
  }
}

}  // namespace
