// Integer and bitwise lowering: the node sequences of the opcode rows on
// hand-built SM4 records, on chip 17 and another chip.
#include <gtest/gtest.h>

#include "int_lowering_fixture.h"

namespace {

using namespace lowtest;

// Runs each row's lowering slot and checks word, operand form and sign together. The sign has to
// be checked apart from the word because some rows share one: IMAX and UMAX both give kImax, and
// only the mark on the node tells them apart.
TEST(IntegerLowering, SingleInstructionRowsPickWordImmediateFormAndSign) {
  struct Case { uint32_t op; bool immediate; uint32_t word; bool isSigned; };
  const Case cases[] = {
      {kScIl4Imax, false, schw::kImax, true},  {kScIl4Imin, false, schw::kImin, true},
      {kScIl4Umax, false, schw::kImax, false}, {kScIl4Umin, false, schw::kImin, false},
      {kScIl4Ishl, false, schw::kShl, false},  {kScIl4Ishl, true, schw::kShli, false},
      {kScIl4Ishr, false, schw::kShr, true},   {kScIl4Ishr, true, schw::kShri, true},
      {kScIl4Ushr, false, schw::kShr, false},  {kScIl4Ushr, true, schw::kShri, false},
      {kScIl4Xor, false, schw::kXor, false},   {kScIl4Iadd, false, schw::kIadd, true},
      {kScIl4Iadd, true, schw::kIaddi, true},
  };
  for (uint32_t chip : kChips)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "chip " << chip << " op 0x" << std::hex << c.op
                                      << " imm " << c.immediate);
      Lowering f(kSm4Vertex, chip);
      const ScIlOperand b = c.immediate ? lit(3, 4, 5, 6) : reg(kTemp, 2, 3, 2, 1, 0);
      ScIlInstruction* il = f.op(c.op, rd(0, 0x5), {reg(kTemp, 1, 1, 0, 3, 2), b});
      ASSERT_EQ(f.lower(il), 1);
      const auto n = f.nodes();
      ASSERT_EQ(n.size(), 2u);
      // Mask 0x5 writes x and z. Through r1.yxwz these read y and w (1, 3), through r2.wzyx they
      // read w and y (3, 1), and from the literal 3, 4, 5, 6 they take 3 and 5.
      const uint32_t comp[2] = {0, 2}, a[2] = {1, 3}, bs[2] = {3, 1}, imm[2] = {3, 5};
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(n[i]->opcode, c.word);
        EXPECT_EQ(n[i]->isSigned(), c.isSigned);
        EXPECT_EQ(n[i]->dst.reg, comp[i]);
        EXPECT_EQ(n[i]->src[0].reg, tempId(1, a[i]));
        EXPECT_EQ(n[i]->src[1].reg, c.immediate ? imm[i] : tempId(2, bs[i]));
      }
      // The cursor's node is the one the next lowering fills, so a mark left there would make an
      // unrelated instruction signed.
      EXPECT_FALSE(f.cursor->isSigned()) << "the next node starts unmarked";
    }
}

// Adding zero is a copy, so components whose immediate is 0 become moves of the other operand. The
// choice is made per component, and one record can give both moves and adds.
TEST(IntegerLowering, IaddFoldsZeroImmediateComponentsIntoMoves) {
  for (uint32_t chip : kChips) {
    SCOPED_TRACE(chip);
    Lowering f(kSm4Vertex, chip);
    ScIlInstruction* il = f.op(kScIl4Iadd, rd(0, 0xF), {r(1, 0), lit(0, 5, 0, 7)});
    il->dst[0].resultFlags = 0;
    ASSERT_EQ(f.lower(il), 1);
    const auto n = f.nodes();
    ASSERT_EQ(n.size(), 4u);
    // Moves come out ahead of adds, so nodes do not follow component order: with 0, 5, 0, 7 the
    // moves write x and z, then the adds write y and w.
    const uint32_t word[4] = {schw::kMov, schw::kMov, schw::kIaddi, schw::kIaddi};
    const uint32_t comp[4] = {0, 2, 1, 3};
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(n[i]->opcode, word[i]);
      EXPECT_EQ(n[i]->dst.reg, comp[i]);
      EXPECT_EQ(n[i]->src[0].reg, tempId(1, 0)) << "the other operand is what moves";
      // Only the adds, the last two nodes, carry the sign.
      EXPECT_EQ(n[i]->isSigned(), i >= 2);
    }
    EXPECT_EQ(n[2]->src[1].reg, 5u);
    EXPECT_EQ(n[3]->src[1].reg, 7u);
  }
}

// The signed IADDI holds immediates below 512; one value past that sends the
// whole add to IADD, which takes the immediate as a source.
TEST(IntegerLowering, IaddTakesTheShortFormOnlyForImmediatesThatFit) {
  struct Case { uint32_t y; uint32_t word; };
  // The form is chosen once per record: x holds 5, which would fit, but it follows y into kIadd
  // when y is 512. 0xFFFFFFFF is -1 as a signed value and still takes the long form, so small
  // negative numbers do not count as short.
  const Case cases[] = {{511, schw::kIaddi}, {512, schw::kIadd}, {0xFFFFFFFFu, schw::kIadd},
                        {0x12345, schw::kIadd}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    Lowering f;
    ScIlInstruction* il = f.op(kScIl4Iadd, rd(0, 0x3), {r(1, 0), lit(5, c.y, 0, 0)});
    ASSERT_EQ(f.lower(il), 1);
    const auto n = f.nodes();
    ASSERT_EQ(n.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(n[i]->opcode, c.word);
      EXPECT_TRUE(n[i]->isSigned());
      EXPECT_EQ(n[i]->src[1].kind, kScKindImmediate);
    }
    EXPECT_EQ(n[0]->src[1].reg, 5u);
    EXPECT_EQ(n[1]->src[1].reg, c.y);
  }
}

// Covers zeros in either source, and in both at once, with every written component folding to a
// move.
TEST(IntegerLowering, IaddOfZerosIsOnlyMovesAndLeavesNoSignedMark) {
  Lowering f;
  // Source 0 is zero in x and y, source 1 in z; w stays an add.
  ScIlInstruction* il = f.op(kScIl4Iadd, rd(0, 0x7), {lit(0, 0, 9, 9), lit(4, 0, 0, 0)});
  ASSERT_EQ(f.lower(il), 1);
  const auto n = f.nodes();
  ASSERT_EQ(n.size(), 3u);
  // The sums are 0 + 4, 0 + 0 and 9 + 0. In each the nonzero side is moved, and where both are
  // zero the move carries 0.
  const uint32_t moved[3] = {4, 0, 9};  // x from source 1, y source 1, z source 0
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(n[i]->opcode, schw::kMov);
    EXPECT_EQ(n[i]->src[0].kind, kScKindImmediate);
    EXPECT_EQ(n[i]->src[0].reg, moved[i]);
  }
  EXPECT_FALSE(f.cursor->isSigned()) << "an add with nothing left to emit marks no node";
}

// The record has two destinations: dst[0] takes the high word of the product and dst[1] the low
// word. Each component multiplies into a temporary T and then moves the halves out. An empty mask
// on dst[0] drops the high move but leaves the multiply as it was.
TEST(IntegerLowering, ImulWritesHighAndLowWordsThroughOneProduct) {
  for (uint32_t chip : kChips)
    for (const bool bothDests : {true, false}) {
      SCOPED_TRACE(testing::Message() << chip << " both " << bothDests);
      Lowering f(kSm4Vertex, chip);
      ScIlInstruction* il = f.op(kScIl4Imul, rd(3, bothDests ? 0x3 : 0), {reg(kTemp, 1, 0, 1, 2, 3),
                                                                          reg(kTemp, 2, 3, 2, 1, 0)});
      // The builder call sets only the first destination, so the second is filled in by hand
      // before lowering.
      il->dst[1] = rd(4, 0x3);
      ASSERT_EQ(f.lower(il), 1);
      const auto n = f.nodes();
      // With both destinations a component takes a multiply, a high move and a low move, so the
      // second component starts at node 3. Without the high word it starts at node 2.
      const size_t per = bothDests ? 3 : 2;
      ASSERT_EQ(n.size(), 2 * per);
      for (uint32_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const ScInstruction* mul = n[c * per];
        EXPECT_EQ(mul->opcode, schw::kImul32);
        EXPECT_TRUE(mul->isSigned());
        EXPECT_EQ(mul->extraComponents, 1u) << "the product fills T.x and T.y";
        EXPECT_EQ(mul->src[0].reg, tempId(1, c));
        // Source 1 is r2.wzyx, so component c reads 3 - c.
        EXPECT_EQ(mul->src[1].reg, tempId(2, 3 - c));
        const uint32_t t = mul->dst.reg / 4;
        // The product has to start at T.x, since it also fills the component after its
        // destination.
        EXPECT_EQ(mul->dst.reg % 4, 0u);
        if (bothDests) {
          EXPECT_TRUE(isMove(n[c * per + 1]));
          EXPECT_EQ(n[c * per + 1]->dst.reg, tempId(3, c));
          EXPECT_EQ(n[c * per + 1]->src[0].reg, tempId(t, 1)) << "high word";
        }
        // The low move is the last node of its component in both layouts.
        const ScInstruction* low = n[c * per + per - 1];
        EXPECT_TRUE(isMove(low));
        EXPECT_EQ(low->dst.reg, tempId(4, c));
        EXPECT_EQ(low->src[0].reg, tempId(t, 0)) << "low word";
      }
    }
}

// When the high word is discarded, an unsigned multiply by a power of two becomes a left shift by
// its exponent (8 gives 3, 0x80000000 gives 31), by 1 a move and by 0 a load of zero. 6 is none of
// these and keeps the real multiply.
TEST(IntegerLowering, UmulByAConstantWithoutHighWordAvoidsTheMultiply) {
  // The length of words is the expected node count. Only its first entry is compared, so the zeros
  // in the last row merely stand for the two moves after the multiply, and that row's immediate is
  // not read.
  struct Case { uint32_t factor; bool factorFirst; std::vector<uint32_t> words; uint32_t immediate; };
  const Case cases[] = {
      {8, false, {schw::kShli}, 3},
      {0x80000000u, true, {schw::kShli}, 31},
      {1, false, {schw::kMov}, 0},
      {0, true, {schw::kMovImm}, 0},
      {6, false, {schw::kImul32, 0, 0}, 6},  // the general path: high word into null
  };
  for (uint32_t chip : kChips)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << chip << " factor " << c.factor);
      Lowering f(kSm4Vertex, chip);
      const ScIlOperand k = lit(c.factor), x = r(1, 2);
      // The null destination has a full mask, unlike the empty mask of the signed test below, so
      // in the general path the high word still gets a move.
      ScIlInstruction* il = f.op(kScIl4Umul, dst(kNull, 0, 0xF), {c.factorFirst ? k : x,
                                                                 c.factorFirst ? x : k});
      il->dst[1] = rd(5, 0x1);
      ASSERT_EQ(f.lower(il), 1);
      const auto n = f.nodes();
      ASSERT_EQ(n.size(), c.words.size());
      EXPECT_EQ(n[0]->opcode, c.words[0]);
      EXPECT_FALSE(n[0]->isSigned());
      if (c.words.size() > 1) {
        EXPECT_TRUE(isMove(n.back()));
        EXPECT_EQ(n.back()->dst.reg, tempId(5, 0));
        continue;
      }
      EXPECT_EQ(n[0]->dst.reg, tempId(5, 0));
      if (c.words[0] == schw::kMovImm) {
        EXPECT_EQ(n[0]->src[0].reg, 0u);
        continue;
      }
      // The operand that remains is r1.z whichever side the constant was on.
      EXPECT_EQ(n[0]->src[0].reg, tempId(1, 2));
      if (c.words[0] == schw::kShli) {
        EXPECT_EQ(n[0]->src[1].reg, c.immediate);
      }
    }
}

// The factor 8 that gives a shift in the unsigned test must give a multiply here. The empty high
// mask leaves two nodes, the multiply and the low move.
TEST(IntegerLowering, SignedImulNeverTakesTheConstantShortcut) {
  Lowering f;
  ScIlInstruction* il = f.op(kScIl4Imul, dst(kNull, 0, 0), {r(1), lit(8)});
  il->dst[1] = rd(5, 0x1);
  ASSERT_EQ(f.lower(il), 1);
  const auto ops = f.opcodes();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0], schw::kImul32);
  EXPECT_TRUE(f.nodes()[0]->isSigned());
}

// Each component gives a product in T and an add that reads only T.x, its low word. The add is
// unsigned even for IMAD, because the low 32 bits of a sum do not depend on the sign.
TEST(IntegerLowering, MultiplyAddIsAProductThenAnUnsignedAdd) {
  for (uint32_t chip : kChips)
    for (const uint32_t op : {kScIl4Imad, kScIl4Umad})
      for (const bool immediate : {false, true}) {
        SCOPED_TRACE(testing::Message() << chip << " op " << op << " imm " << immediate);
        Lowering f(kSm4Vertex, chip);
        ScIlInstruction* il = f.op(op, rd(0, 0x6), {reg(kTemp, 1, 0, 1, 2, 3), reg(kTemp, 2, 3, 2, 1, 0),
                                                    immediate ? lit(10, 20, 30, 40) : r(3, 3)});
        ASSERT_EQ(f.lower(il), 1);
        const auto n = f.nodes();
        ASSERT_EQ(n.size(), 4u);
        for (uint32_t i = 0; i < 2; ++i) {
          // Mask 0x6 writes y and z, so i = 0 stands for component 1. The immediate there is 10 *
          // (1 + 1) = 20, and the register form reads r3.w for both.
          const uint32_t c = i + 1;
          SCOPED_TRACE(c);
          const ScInstruction *mul = n[2 * i], *add = n[2 * i + 1];
          EXPECT_EQ(mul->opcode, schw::kImul32);
          EXPECT_EQ(mul->isSigned(), op == kScIl4Imad);
          EXPECT_EQ(mul->extraComponents, 1u);
          EXPECT_EQ(mul->src[0].reg, tempId(1, c));
          EXPECT_EQ(mul->src[1].reg, tempId(2, 3 - c));
          EXPECT_EQ(add->opcode, immediate ? schw::kIaddi : schw::kIadd);
          EXPECT_FALSE(add->isSigned());
          EXPECT_EQ(add->extraComponents, 0u);
          EXPECT_EQ(add->dst.reg, tempId(0, c));
          EXPECT_EQ(add->src[0].reg, mul->dst.reg) << "T.x";
          EXPECT_EQ(add->src[1].reg, immediate ? 10 * (c + 1) : tempId(3, 3));
        }
      }
}

TEST(IntegerLowering, InegSubtractsFromZeroAndNotIsNorWithItself) {
  Lowering f;
  ASSERT_EQ(f.lower(f.op(kScIl4Ineg, rd(0, 0x2), {reg(kTemp, 1, 0, 3, 0, 0)})), 1);
  auto n = f.nodes();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0]->opcode, schw::kIsub);
  EXPECT_TRUE(n[0]->isSigned());
  EXPECT_EQ(n[0]->src[0].kind, kScKindImmediate);
  EXPECT_EQ(n[0]->src[0].reg, 0u);
  // The mask writes y, and the swizzle .xwxx makes y read r1.w, id 7.
  EXPECT_EQ(n[0]->src[1].reg, tempId(1, 3));

  // A second fixture gives the NOT an empty chain, so its four nodes are counted on their own.
  Lowering g;
  ScIlInstruction* no = g.op(kScIl4Not, rd(0, 0xF), {reg(kTemp, 1, 0, 1, 2, 3)});
  no->slot[1] = lit(0);  // what the prepare slot leaves
  ASSERT_EQ(g.lower(no), 1);
  n = g.nodes();
  ASSERT_EQ(n.size(), 4u);
  for (uint32_t c = 0; c < 4; ++c) {
    EXPECT_EQ(n[c]->opcode, schw::kNor);
    EXPECT_FALSE(n[c]->isSigned());
    EXPECT_EQ(n[c]->src[0].reg, tempId(1, c));
    // NOR of a value with itself is ~(a | a) = ~a. The literal 0 in the record's second source
    // must not reach the node.
    EXPECT_EQ(n[c]->src[1].reg, tempId(1, c));
    EXPECT_EQ(n[c]->src[1].kind, n[c]->src[0].kind);
  }
}

// A failed node allocation in the middle of a sequence has to come back as 0 from the handler.
TEST(IntegerLowering, AStepThatCannotCreateItsNodeFailsTheHandler) {
  for (const uint32_t op : {kScIl4Imul, kScIl4Imad, kScIl4Iadd}) {
    SCOPED_TRACE(op);
    // Chunks of two nodes, one already taken by the fixture, make a four-component lowering ask
    // for more memory almost at once.
    Lowering f(kSm4Vertex, 17, 2);
    ScIlInstruction* il = f.op(op, rd(0, 0xF), {r(1), lit(0, 5, 0, 7), r(2)});
    il->dst[1] = rd(4, 0xF);
    // Switched on only after the fixture and the record exist, since building them allocates too.
    qmtest::ScTestCompile::failFrom(1);
    // A check that carries on after failure is needed here: an ASSERT would return before the
    // reset below and leave allocation failing for later tests.
    EXPECT_EQ(f.lower(il), 0);
    // The setting is static and outlives the fixture, so it is cleared before the next opcode
    // builds its own.
    qmtest::ScTestCompile::failFrom(0);
  }
}

}  // namespace
