// Input loading on hand-built IL records: the load chosen, its repeat count
// and the operand left reading the loaded temporary.
#include "legalize_fixture.h"

using namespace legaltest;

namespace {

// The tests compare opcodes as whole words, so a load that differs from these in a single bit
// fails.
constexpr uint32_t kIld = 0x84131100, kIldSgv = 0x84831104, kIntpConst = 0x84031400,
                   kIntpMovPos = 0x84811424;

// Gives all four components of a slot the same usage but marks just those in mask as declared and
// used, so mask 7 declares x, y and z.
void declare(ScCompileState* st, uint32_t slot, uint32_t mask, uint32_t usage, uint32_t flags) {
  for (uint32_t c = 0; c < 4; ++c) {
    ScSignatureEntry& e = st->inputTable.entries[slot][c];
    e.usage = usage;
    // Components outside the mask keep their flags, so repeated calls can give one slot components
    // with different flags.
    if (mask >> c & 1) e.flags = uint8_t(flags | kScSignatureDeclared | kScSignatureUsed);
  }
}

TEST(Inputs, OrdinaryInputRepeatCount) {
  struct Case { uint32_t version; uint32_t repeat; };
  for (const Case c : {Case{0xFFFD0400, 2}, Case{0xFFFE0400, 3}}) {
    Emit e(c.version);
    declare(e.state, 3, 7, 5, 0);
    ScIlOperand& s = e.source(0, 1, 3);
    // Only x and z are read and only xyz is declared. extraComponents counts those after the
    // first: 2 loads x to z, including the unread y, and 3 loads all four.
    s.swizzle[0] = 0, s.swizzle[1] = 2, s.swizzle[2] = 0, s.swizzle[3] = 2;  // xzxz
    ASSERT_TRUE(scLoadInputOperand(&e.compile.host, &e.il, 0, &e.cursor));
    ASSERT_EQ(e.opcodes(), std::vector<uint32_t>{kIld});
    EXPECT_EQ(e.nodes()[0]->extraComponents, c.repeat);
    EXPECT_EQ(e.nodes()[0]->src[0].reg, 3u);
    EXPECT_EQ(e.nodes()[0]->src[1].reg, 1u << 12);
    EXPECT_EQ(e.il.slot[0].type, 0u);
    // The operand now names a temporary, but its swizzle is unchanged, so its second component
    // still picks z.
    EXPECT_EQ(e.il.slot[0].swizzle[1], 2u);
    EXPECT_TRUE(e.il.slot[0].flags & kScIlOperandLoadedInput);
  }
}

TEST(Inputs, SlotMapAndOutsideSignature) {
  struct Case { uint32_t type; uint32_t index; uint32_t slot; };
  // For type 17 the slot is 10 plus the index, so index 1 gives 11; index 40 of type 1 is expected
  // to read slot 0.
  for (const Case c : {Case{17, 0, 10}, Case{17, 1, 11}, Case{1, 40, 0}}) {
    Emit e(0xFFFF0300);
    declare(e.state, c.slot, 15, 10, kScSignatureInterpolated);
    e.source(0, c.type, c.index);
    ASSERT_TRUE(scLoadInputOperand(&e.compile.host, &e.il, 0, &e.cursor));
    ASSERT_FALSE(e.nodes().empty());
    EXPECT_EQ(e.nodes()[0]->src[0].reg, c.slot) << c.type << " " << c.index;
  }
  // Registers that are no input stay as they are.
  Emit t(0xFFFE0400);
  t.source(0, 0, 1);
  ASSERT_TRUE(scLoadInputOperand(&t.compile.host, &t.il, 0, &t.cursor));
  EXPECT_TRUE(t.nodes().empty());
}

TEST(Inputs, FlatComponentGivesConstantInterpolation) {
  Emit e(0xFFFF0400);
  declare(e.state, 2, 1, 5, 0);
  // Component 0 stays flat while component 1 is interpolated. The one flat component must turn the
  // whole load into kIntpConst, yet inputsInterpolated is still set.
  declare(e.state, 2, 2, 5, kScSignatureInterpolated);
  e.state->inputTable.entries[2][0].flags = kScSignatureDeclared | kScSignatureUsed;
  e.source(0, 1, 2);
  ASSERT_TRUE(scLoadInputOperand(&e.compile.host, &e.il, 0, &e.cursor));
  EXPECT_EQ(e.opcodes(), std::vector<uint32_t>{kIntpConst});
  EXPECT_TRUE(e.state->inputsInterpolated);
}

TEST(Inputs, FragmentPositionYIsScaled) {
  Emit e(0xFFFF0400);
  declare(e.state, 0, 15, 0, 0);
  ScIlOperand& s = e.source(0, 1, 0);
  // Every component reads y, so one move and one multiply-add are enough.
  for (auto& c : s.swizzle) c = 1;
  ASSERT_TRUE(scLoadInputOperand(&e.compile.host, &e.il, 0, &e.cursor));
  ASSERT_EQ(e.opcodes(), (std::vector<uint32_t>{kIntpMovPos, kFmad}));
  EXPECT_EQ(e.nodes()[0]->src[0].reg, 0x100u);
  EXPECT_EQ(e.nodes()[1]->src[1].kind, kScKindConstant);
  // The constant's register word holds the bank from bit 14 up and a 12-bit index from bit 2: bank
  // 19 with index 4 is 19 * 16384 + 4 * 4 = 311312 for component 0.
  EXPECT_EQ(e.nodes()[1]->src[1].reg >> 14, 19u);
  EXPECT_EQ(e.nodes()[1]->src[1].reg >> 2 & 0xFFF, 4u);
  EXPECT_EQ(e.state->bankSizes[19].size, 16u);
}

TEST(Inputs, ComputeFlattenedThreadId) {
  struct Case { uint32_t x, y, z; size_t nodes; };
  // y > 1: ILD_SGV, two MOVIMMs, per product component IMUL32 and the move of
  // its low word, two IADDs.
  for (const Case c : {Case{8, 1, 1, 1}, Case{8, 2, 1, 9}}) {
    Emit e(0xFFFA0500);
    // The group size decides the sequence, so it is set before the load. With y and z both 1 the
    // flattened id equals the x id and one read is enough.
    e.state->threadGroup[0] = c.x, e.state->threadGroup[1] = c.y, e.state->threadGroup[2] = c.z;
    e.il.dst[0].writeMask = 1;
    e.source(0, 83, 0);
    ASSERT_TRUE(scLoadInputOperand(&e.compile.host, &e.il, 0, &e.cursor));
    EXPECT_EQ(e.opcodes()[0], kIldSgv);
    EXPECT_EQ(e.nodes().size(), c.nodes) << c.y;
  }
}

TEST(Inputs, ThreadGroupIdRead) {
  Emit e(0xFFFA0500);
  e.source(0, 80, 0);
  ASSERT_TRUE(scLoadInputOperand(&e.compile.host, &e.il, 0, &e.cursor));
  const auto n = e.nodes();
  ASSERT_EQ(n.size(), 7u);  // MOVIMM x, y, z; four reads
  // Nodes 3 to 6 must write components 0 to 3 in order, so node 5 writes component 2.
  for (size_t i = 3; i < 7; ++i) {
    EXPECT_EQ(n[i]->opcode, 0x8013112au);
    EXPECT_EQ(n[i]->predicates[0].predReg, 6144u);
    EXPECT_EQ(n[i]->dst.component(), uint32_t(i - 3));
  }
  // An opcode without an information row fails the read.
  Emit bad(0xFFFA0500);
  bad.il.opcode = 0x7FF;
  // The source is the one that loads successfully above, which leaves the opcode as the cause of
  // the failure.
  bad.source(0, 80, 0);
  EXPECT_FALSE(scLoadInputOperand(&bad.compile.host, &bad.il, 0, &bad.cursor));
}

}  // namespace
