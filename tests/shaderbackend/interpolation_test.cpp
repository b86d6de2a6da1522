// Pull-model interpolation: eval_snapped, eval_sample_index and
// eval_centroid on hand-built SM5 pixel records.
#include <gtest/gtest.h>

#include "int_lowering_fixture.h"
#include "node_eval.h"
#include "shaderbackend/lowering/interpolation.h"

namespace {

using namespace lowtest;

// Lowers single hand-built evaluation instructions and inspects the hardware nodes that come out.
// Each test builds an IL record with the fixture's op, passes it to lower, which returns 1 on
// success and 0 on failure, and reads the result from nodes. The expected order is offset shifts
// where the offset is a register, then one interpolation into a temporary, then one move per
// written component; expectInterpolationAndMoves checks that tail. Where the value of an offset
// matters, nodeeval::Machine executes the shift nodes.
constexpr uint32_t kSm5Pixel = 0xFFFF0500, kInput = 1, kUnmappable = 200;

ScIlOperand attribute(uint32_t reg, uint32_t sx, uint32_t sy, uint32_t sz, uint32_t sw) {
  return iltest::reg(kInput, reg, sx, sy, sz, sw);
}

// The interpolation node and the result moves behind it: the node writes
// four components from a temporary's x, notes its IL record, and each move
// reads the temporary through the attribute's swizzle.
void expectInterpolationAndMoves(const std::vector<ScInstruction*>& n, size_t at, uint32_t word,
                                 const ScIlInstruction* il, const uint32_t (&swizzle)[4],
                                 uint32_t mask) {
  // A fatal assertion returns from this helper only, so the calling test carries on after it; the
  // size check here keeps n[at] in range.
  ASSERT_GT(n.size(), at);
  const ScInstruction* intp = n[at];
  EXPECT_EQ(intp->opcode, word);
  // The field counts components beyond the first: 3 stands for four written components, and the
  // single-component moves below have 0.
  EXPECT_EQ(intp->extraComponents, 3u);
  EXPECT_EQ(intp->ilIndex, int32_t(il->index));
  // Register numbers count components, four to a register, so a multiple of 4 is an x and the
  // division by 4 gives the temporary's index.
  EXPECT_EQ(intp->dst.reg % 4, 0u) << "from the temporary's x";
  const uint32_t t = intp->dst.reg / 4;
  size_t i = at + 1;
  for (uint32_t c = 0; c < 4; ++c) {
    // A component outside the mask has no move, and i stays where it is. With mask 0x6 and swizzle
    // {3, 2, 1, 0} the moves are y from the temporary's z, then z from its y.
    if (!(mask >> c & 1)) continue;
    ASSERT_LT(i, n.size());
    EXPECT_EQ(n[i]->opcode, schw::kFmov);
    EXPECT_EQ(n[i]->extraComponents, 0u);
    EXPECT_EQ(n[i]->dst.reg, c) << "only the write mask's components";
    EXPECT_EQ(n[i]->src[0].reg, tempId(t, swizzle[c])) << c;
    ++i;
  }
  // Fails on surplus nodes, so the moves have to be the last thing the lowering emitted.
  EXPECT_EQ(i, n.size());
}

TEST(Interpolation, SnappedImmediateOffsetPacksBothNibblesIntoOneByte) {
  struct Case {
    // The byte is the low nibble of y shifted left by 4, ORed with the low nibble of x. For x 0x13
    // and y 0x21 the nibbles are 3 and 1, which gives 0x13; higher bits of either offset are
    // dropped.
    uint32_t x, y, packed;
  } cases[] = {{0xFFFFFFFF, 7, 0x7F}, {0, 0, 0}, {7, 0xFFFFFFF8, 0x87}, {0x13, 0x21, 0x13}};
  for (uint32_t chip : kChips)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "chip " << chip << " packed 0x" << std::hex << c.packed);
      Lowering f(kSm5Pixel, chip);
      ScIlInstruction* il = f.op(kScIl4EvalSnapped, rd(0, 0x6),
                                 {attribute(2, 3, 2, 1, 0), lit(c.x, c.y, 5, 6)});
      ASSERT_EQ(f.lower(il), 1);
      const auto n = f.nodes();
      // One interpolation plus two moves for mask 0x6: an immediate offset is folded into the
      // source and costs no shift nodes.
      ASSERT_EQ(n.size(), 3u);
      EXPECT_EQ(n[0]->src[1].kind, kScKindImmediate);
      EXPECT_EQ(n[0]->src[1].reg, c.packed);
      expectInterpolationAndMoves(n, 0, schw::kIntpProgLineari, il, {3, 2, 1, 0}, 0x6);
    }
}

TEST(Interpolation, SnappedRegisterOffsetSignExtendsTheLowNibbles) {
  for (uint32_t chip : kChips) {
    SCOPED_TRACE(chip);
    Lowering f(kSm5Pixel, chip);
    // The offset read as .xyxx: x and y are shifted.
    ScIlInstruction* il =
        f.op(kScIl4EvalSnapped, rd(0, 0xF), {attribute(2, 0, 1, 2, 3), reg(kTemp, 1, 0, 1, 0, 0)});
    ASSERT_EQ(f.lower(il), 1);
    const auto n = f.nodes();
    // Two left shifts, two right shifts, the interpolation and four moves for the full mask.
    ASSERT_EQ(n.size(), 9u);
    for (uint32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(n[i]->opcode, schw::kShli);
      EXPECT_FALSE(n[i]->isSigned());
      EXPECT_EQ(n[2 + i]->opcode, schw::kShri);
      EXPECT_TRUE(n[2 + i]->isSigned()) << "an arithmetic shift";
      // Shifting by 28 leaves four bits: 0x0000000F becomes 0xF0000000 and comes back as
      // 0xFFFFFFFF, while 0xFFFFFF17 becomes 0x70000000 and comes back as 7.
      EXPECT_EQ(n[i]->src[1].reg, 28u);
      EXPECT_EQ(n[2 + i]->src[1].reg, 28u);
    }
    EXPECT_EQ(n[4]->src[1].reg, n[2]->dst.reg) << "the interpolation reads the shifted x";
    expectInterpolationAndMoves(n, 4, schw::kIntpProgLinear, il, {0, 1, 2, 3}, 0xF);

    // x 0xf is -1, y 0x17 is 7, and only the low nibble counts.
    nodeeval::Machine m;
    m.set(kScKindGeneral, tempId(1, 0), 0x0000000F);
    m.set(kScKindGeneral, tempId(1, 1), 0xFFFFFF17);
    // Only the four shifts are executed, since their results are what the interpolation takes as
    // its offset. The streamed error text is evaluated only when the run fails.
    ASSERT_TRUE(m.run(n[0], n[3])) << m.errors()[0];
    EXPECT_EQ(m.get(kScKindGeneral, n[2]->dst.reg), 0xFFFFFFFFu);
    EXPECT_EQ(m.get(kScKindGeneral, n[3]->dst.reg), 7u);
  }
}

TEST(Interpolation, SampleIndexAndCentroidInterpolateIntoATemporary) {
  for (uint32_t chip : kChips) {
    SCOPED_TRACE(chip);
    Lowering f(kSm5Pixel, chip);
    ScIlInstruction* sample =
        f.op(kScIl4EvalSampleIndex, rd(0, 0x3), {attribute(3, 1, 1, 0, 0), r(4, 2)});
    ASSERT_EQ(f.lower(sample), 1);
    auto n = f.nodes();
    ASSERT_EQ(n.size(), 3u);
    EXPECT_EQ(n[0]->src[1].reg, tempId(4, 2)) << "the sample index as it stands";
    expectInterpolationAndMoves(n, 0, schw::kIntpSamp, sample, {1, 1, 0, 0}, 0x3);

    // A second fixture, so that the node list holds nothing from the sample-index lowering.
    Lowering g(kSm5Pixel, chip);
    ScIlInstruction* centroid = g.op(kScIl4EvalCentroid, rd(0, 0x8), {attribute(3, 0, 1, 2, 2)});
    centroid->slot[1] = r(7, 0);  // whatever the unused slot holds is not read
    ASSERT_EQ(g.lower(centroid), 1);
    n = g.nodes();
    // Mask 0x8 writes w alone, so a single move follows, reading the temporary's z through
    // swizzle[3].
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0]->src[1].kind, kScKindNull);
    expectInterpolationAndMoves(n, 0, schw::kIntpCentroid, centroid, {0, 1, 2, 2}, 0x8);
  }
}

TEST(Interpolation, RequirementFlagsFollowTheComponentsTheAttributeReads) {
  // In these rows a read of z or w raises the attribute flag by itself, while a read of x or y
  // raises it only when the entry has a usage. The centroid flag lives in the second word and is
  // raised whichever component is read.
  struct Case {
    const char* what;
    uint32_t op;
    uint32_t swizzle[4];
    uint32_t usage;  // of input 2's x and y entries
    uint8_t flags, flags2;
  } cases[] = {
      {"zw read, no usage", kScIl4EvalSampleIndex, {2, 3, 2, 3}, 0, kScRequireAttributeEval, 0},
      {"x read, no usage", kScIl4EvalSampleIndex, {0, 0, 0, 0}, 0, 0, 0},
      {"y read with a usage", kScIl4EvalSnapped, {1, 1, 1, 1}, 5, kScRequireAttributeEval, 0},
      {"centroid of x", kScIl4EvalCentroid, {0, 0, 0, 0}, 0, 0, kScRequireCentroidEval},
      {"centroid of w", kScIl4EvalCentroid, {3, 3, 3, 3}, 0, kScRequireAttributeEval,
       kScRequireCentroidEval},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lowering f(kSm5Pixel);
    f.state->inputTable.entries[2][0].usage = c.usage;
    f.state->inputTable.entries[2][1].usage = c.usage;
    const ScIlOperand a = attribute(2, c.swizzle[0], c.swizzle[1], c.swizzle[2], c.swizzle[3]);
    // The centroid form takes the attribute alone; the other two need a second operand, here a
    // zero literal.
    ScIlInstruction* il = c.op == kScIl4EvalCentroid ? f.op(c.op, rd(0, 0x1), {a})
                                                     : f.op(c.op, rd(0, 0x1), {a, lit(0)});
    ASSERT_EQ(f.lower(il), 1);
    EXPECT_EQ(f.state->requirementFlags, c.flags);
    EXPECT_EQ(f.state->requirementFlags2, c.flags2);
  }
}

TEST(Interpolation, AFailedStepFailsTheInstruction) {
  for (const uint32_t op : {kScIl4EvalSnapped, kScIl4EvalSampleIndex, kScIl4EvalCentroid}) {
    SCOPED_TRACE(op);
    Lowering f(kSm5Pixel);
    ScIlInstruction* il = f.op(op, dst(kUnmappable, 0, 0x1), {attribute(2, 0, 1, 2, 3), r(1, 0)});
    EXPECT_EQ(f.lower(il), 0) << "the result move cannot be mapped";
    // A failed lowering does not take back what it has emitted: the interpolation stays in the
    // list although the instruction as a whole reports 0.
    EXPECT_FALSE(f.nodes().empty()) << "after the interpolation";
  }
}

}  // namespace
