// The SM5 integer extensions: the words, operands and order of their node
// sequences, and what the sequences compute in the test evaluator against
// plain C++ definitions of the operations.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "int_lowering_fixture.h"
#include "node_eval.h"

namespace {

using namespace lowtest;

// kUnmappable is an operand type that the lowering cannot turn into a register. The failure tests
// use it to make one chosen destination fail.
constexpr uint32_t kUnmappable = 200, kCarryFlagId = 5148, kShiftKind = kScKindFixed63;

// Lowers `il`, presets temporaries 1 to 4 from `regs` (four components
// each) and runs the nodes.
nodeeval::Machine evaluate(Lowering& f, ScIlInstruction* il,
                           const std::vector<std::vector<uint32_t>>& regs) {
  nodeeval::Machine m;
  // EXPECT is used because an ASSERT returns from the function without a value, and Google Test
  // allows that only in functions returning void.
  EXPECT_EQ(f.lower(il), 1);
  // Row 0 of regs goes to temporary 1, so temporary 0 is left unset and can serve as a
  // destination.
  for (uint32_t r = 0; r < regs.size(); ++r)
    for (uint32_t c = 0; c < 4; ++c) m.set(kScKindGeneral, tempId(r + 1, c), regs[r][c]);
  // The cursor is the node to be filled next, so the last emitted one is the node before it. A
  // null there would mean that nothing was emitted.
  EXPECT_NE(f.cursor->prev, nullptr);
  EXPECT_TRUE(m.run(f.first, f.cursor->prev)) << (m.errors().empty() ? "" : m.errors()[0]);
  return m;
}
uint32_t result(const nodeeval::Machine& m, uint32_t reg, uint32_t c) {
  return m.get(kScKindGeneral, tempId(reg, c));
}
ScIlOperand xyzw(uint32_t index) { return reg(kTemp, index, 0, 1, 2, 3); }

// ---- plain definitions of the operations ----

uint32_t bit(uint32_t v, uint32_t i) { return v >> i & 1; }
uint32_t countBits(uint32_t v) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < 32; ++i) n += bit(v, i);
  return n;
}
uint32_t reverseBits(uint32_t v) {
  uint32_t r = 0;
  for (uint32_t i = 0; i < 32; ++i) r |= bit(v, i) << (31 - i);
  return r;
}
// The first bit, searched from bit 31 down (counted from the top) or from bit
// 0 up, that is set; for the signed search of a negative value, that is clear.
uint32_t firstBit(uint32_t v, bool fromHigh, bool isSigned) {
  // The signed search looks for the first bit that differs from the sign bit. For 0xC0000000 bits
  // 31 and 30 are set and bit 29 is clear, so the result is 2.
  const uint32_t want = isSigned && bit(v, 31) ? 0 : 1;
  for (uint32_t k = 0; k < 32; ++k) {
    const uint32_t i = fromHigh ? 31 - k : k;
    // k counts steps from the starting end, so a search from the top returns a distance and not a
    // bit number: 0x00010000 gives 15 from the top and 16 from the bottom.
    if (bit(v, i) == want) return k;
  }
  // Nothing found gives all ones. That happens for 0, and in the signed search also for
  // 0xFFFFFFFF, which has no clear bit.
  return 0xFFFFFFFFu;
}
// The field of `width` bits at `offset` (each taken modulo 32; the field
// stops at bit 31), zero- or sign-extended from its top bit.
uint32_t extractField(uint32_t width, uint32_t offset, uint32_t v, bool isSigned) {
  // Width 32 wraps to 0 and makes an empty field, not a full one; 33 becomes 1 and offset 36
  // becomes 4.
  width &= 31, offset &= 31;
  uint32_t r = 0, n = 0;
  // n counts the bits really taken, which can be fewer than width. For width 5 at offset 28 the
  // loop stops after bit 31 with n = 4, so the sign is bit 3 of the result.
  for (uint32_t i = 0; i < width && offset + i < 32; ++i, ++n) r |= bit(v, offset + i) << i;
  // The check on n keeps an empty field at 0 and avoids asking for bit -1.
  if (isSigned && n > 0 && bit(r, n - 1))
    for (uint32_t i = n; i < 32; ++i) r |= 1u << i;
  return r;
}
uint32_t insertField(uint32_t width, uint32_t offset, uint32_t insert, uint32_t base) {
  width &= 31, offset &= 31;
  // Replaces the bits of the field and keeps the rest of the base, so an empty field returns the
  // base unchanged.
  for (uint32_t i = 0; i < width && offset + i < 32; ++i)
    base = (base & ~(1u << (offset + i))) | bit(insert, i) << (offset + i);
  return base;
}
uint32_t toHalf(uint32_t f) {
  float x;
  memcpy(&x, &f, 4);
  // The compiler's own conversion serves as the reference, independent of the evaluator. It rounds
  // to nearest, ties to even, in the default rounding mode.
  const _Float16 h = static_cast<_Float16>(x);
  uint16_t b;
  memcpy(&b, &h, 2);
  return b;
}
uint32_t fromHalf(uint32_t h) {
  _Float16 x;
  // The cast drops the upper 16 bits, so a value such as 0xABCD3C00 is read as 0x3C00.
  const uint16_t b = uint16_t(h);
  memcpy(&x, &b, 2);
  const float f = static_cast<float>(x);
  uint32_t out;
  memcpy(&out, &f, 4);
  return out;
}
// A NaN has all exponent bits set and a nonzero mantissa. The second test is what keeps infinity,
// 0x7C00, out.
bool isHalfNan(uint32_t h) { return (h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0; }
bool isFloatNan(uint32_t f) { return (f & 0x7F800000) == 0x7F800000 && (f & 0x7FFFFF) != 0; }

// ---- one instruction per component ----

TEST(BitOps, SingleInstructionRowsPickWordSecondSourceAndSign) {
  // Where hasImmediate is false, source 1 is not checked at all.
  struct Case {
    uint32_t op, word;
    bool hasImmediate;
    uint32_t immediate;
    bool isSigned;
  } cases[] = {
      {kScIl4F32tof16, schw::kFftp, true, 0x4000, true},
      {kScIl4F16tof32, schw::kFptf, false, 0, false},
      {kScIl4Countbits, schw::kCbs, false, 0, false},
      {kScIl4Bfrev, schw::kBfrev, false, 0, false},
      {kScIl4FirstbitHi, schw::kFfb, true, 1, false},
      {kScIl4FirstbitLo, schw::kFfb, true, 0, false},
      {kScIl4FirstbitShi, schw::kFfb, true, 1, true},
  };
  for (uint32_t chip : kChips)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "chip " << chip << " op 0x" << std::hex << c.op);
      Lowering f(kSm4Pixel, chip);
      ASSERT_EQ(f.lower(f.op(c.op, rd(0, 0x5), {reg(kTemp, 1, 3, 2, 1, 0)})), 1);
      const auto n = f.nodes();
      ASSERT_EQ(n.size(), 2u);
      // Mask 0x5 writes x and z. With the selectors reversed to wzyx, x reads w (3) and z reads y
      // (1), so a lowering that mixed up destination and source components would fail.
      const uint32_t comp[2] = {0, 2}, read[2] = {3, 1};
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(n[i]->opcode, c.word);
        EXPECT_EQ(n[i]->isSigned(), c.isSigned);
        EXPECT_EQ(n[i]->dst.reg, comp[i]);
        EXPECT_EQ(n[i]->src[0].reg, tempId(1, read[i]));
        if (c.hasImmediate) {
          EXPECT_EQ(n[i]->src[1].kind, kScKindImmediate);
          EXPECT_EQ(n[i]->src[1].reg, c.immediate);
        }
      }
      // The sign mark belongs to the nodes just emitted. If it stayed on the cursor, the next
      // instruction lowered would become signed by accident.
      EXPECT_FALSE(f.cursor->isSigned()) << "the next node starts unmarked";
    }
}

TEST(BitOps, CountReverseAndFirstBitMatchTheirDefinitions) {
  // Besides mixed patterns the list holds the values at which the searches find nothing, 0 and
  // 0xFFFFFFFF, and those where the hit is at the very top or bottom bit.
  const uint32_t values[] = {0,          1,          0x80000000, 0xFFFFFFFF, 0xFFFFFFFE,
                             0x7FFFFFFF, 0x00F0F000, 0x12345678, 0xC0000000, 0x00010000};
  struct Op {
    uint32_t op;
    uint32_t (*reference)(uint32_t);
  } ops[] = {
      {kScIl4Countbits, countBits},
      {kScIl4Bfrev, reverseBits},
      {kScIl4FirstbitHi, [](uint32_t v) { return firstBit(v, true, false); }},
      {kScIl4FirstbitLo, [](uint32_t v) { return firstBit(v, false, false); }},
      {kScIl4FirstbitShi, [](uint32_t v) { return firstBit(v, true, true); }},
  };
  for (const Op& o : ops)
    for (uint32_t v : values) {
      SCOPED_TRACE(testing::Message() << "op 0x" << std::hex << o.op << " of 0x" << v);
      Lowering f(kSm4Pixel);
      // The value sits in z with zeros around it, so reading a wrong component gives the result
      // for 0 and shows up for the other values.
      const nodeeval::Machine m = evaluate(f, f.op(o.op, rd(0, 0x1), {r(1, 2)}), {{0, 0, v, 0}});
      EXPECT_EQ(result(m, 0, 0), o.reference(v));
    }
}

TEST(BitOps, HalfConversionsRoundToNearestEvenAndKeepSpecialValues) {
  const uint32_t floats[] = {
      0x3F800000,  // 1.0
      0xBF800000,  // -1.0
      0x80000000,  // -0.0
      0x3F801000,  // 1 + 2^-11: a tie, stays at the even 1.0
      0x3F803000,  // 1 + 3 * 2^-11: a tie, rounds up to the even
      0x3F801001,  // just above a tie: up
      0x477FE000,  // 65504, the largest half
      0x477FF000,  // 65520: rounds to infinity
      0x7F7FFFFF,  // the largest float: infinity
      0x387FC000,  // just below the smallest normal half: a denormal
      0x33800000,  // 2^-24, the smallest half denormal
      0x33000000,  // 2^-25: a tie, to zero
      0x33000001,  // just above 2^-25: the smallest denormal
      0x387FF000,  // rounds up out of the denormals into the smallest normal
      0x00000001,  // a float denormal: zero
      0x7F800000,  // infinity
      0xFF800000,  // -infinity
      0x7FC00000,  // NaN
      0x7F800001,  // signalling NaN
  };
  for (uint32_t v : floats) {
    SCOPED_TRACE(testing::Message() << "f32tof16 of 0x" << std::hex << v);
    Lowering f(kSm4Pixel);
    const nodeeval::Machine m = evaluate(f, f.op(kScIl4F32tof16, rd(0, 0x1), {r(1, 0)}), {{v, 0, 0, 0}});
    const uint32_t got = result(m, 0, 0), want = toHalf(v);
    // A NaN need only stay a NaN: its payload and sign are not compared, as the reference
    // conversion and the evaluator may choose different ones.
    if (isHalfNan(want)) {
      EXPECT_TRUE(isHalfNan(got)) << std::hex << got;
    } else {
      EXPECT_EQ(got, want) << std::hex << got;
    }
  }
  const uint32_t halves[] = {0x3C00, 0xBC00, 0x8000, 0x0001, 0x03FF, 0x0200, 0x8001,
                             0x0400, 0x7BFF, 0x7C00, 0xFC00, 0x7E00, 0x7C01,
                             0xABCD3C00};  // the high half is not read
  for (uint32_t h : halves) {
    SCOPED_TRACE(testing::Message() << "f16tof32 of 0x" << std::hex << h);
    Lowering f(kSm4Pixel);
    const nodeeval::Machine m = evaluate(f, f.op(kScIl4F16tof32, rd(0, 0x1), {r(1, 0)}), {{h, 0, 0, 0}});
    // The reference gets the low half alone, so 0xABCD3C00 must convert to 1.0 just as 0x3C00
    // does.
    const uint32_t got = result(m, 0, 0), want = fromHalf(h & 0xFFFF);
    if (isFloatNan(want)) {
      EXPECT_TRUE(isFloatNan(got)) << std::hex << got;
    } else {
      EXPECT_EQ(got, want) << std::hex << got;
    }
  }
}

// ---- add with carry, subtract with borrow ----

TEST(BitOps, CarryFormsAddPerComponentOfEitherMaskThenCarryThenSum) {
  struct Case {
    uint32_t op, word, sumMask, carryMask;
    // The full node order is fixed, not just the set of nodes. Each addition is followed by the
    // moves for its component before the next addition, because that one overwrites both the
    // temporary and the flag.
    std::vector<uint32_t> words;
  } cases[] = {
      // Sum x, carry y: an add for x and for y; x's sum move, y's carry move.
      {kScIl4Uaddc, schw::kIadd, 0x1, 0x2, {schw::kIadd, schw::kFmov, schw::kIadd, schw::kMov}},
      // Only the carry written: still an add per carry component.
      {kScIl4Usubb, schw::kIsub, 0x0, 0x5, {schw::kIsub, schw::kMov, schw::kIsub, schw::kMov}},
      // Both for one component: the carry move before the sum move.
      {kScIl4Uaddc, schw::kIadd, 0x8, 0x8, {schw::kIadd, schw::kMov, schw::kFmov}},
  };
  for (uint32_t chip : kChips)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "chip " << chip << " op 0x" << std::hex << c.op
                                      << " masks " << c.sumMask << "/" << c.carryMask);
      Lowering f(kSm4Pixel, chip);
      // Source 0 is reversed and source 1 is straight, so the component of a node can be told from
      // source 1 and its source 0 must then be 3 minus that: y pairs r2.y with r1.z.
      ScIlInstruction* il = f.op(c.op, rd(0, c.sumMask), {reg(kTemp, 1, 3, 2, 1, 0), xyzw(2)});
      il->dst[1] = rd(5, c.carryMask);
      ASSERT_EQ(f.lower(il), 1);
      EXPECT_EQ(f.opcodes(), c.words);
      const auto n = f.nodes();
      uint32_t temp = kScNone;
      for (const ScInstruction* node : n) {
        if (node->opcode == c.word) {
          EXPECT_NE(node->groupFlags & kScGroupCarry, 0) << "writes the condition flags";
          const uint32_t j = node->src[1].reg % 4;  // source 1 reads r2 at the component
          EXPECT_EQ(node->src[0].reg, tempId(1, 3 - j));
          // The first addition fixes which temporary is expected, and the later ones must reuse
          // it.
          if (temp == kScNone) temp = node->dst.reg;
          EXPECT_EQ(node->dst.reg, temp) << "one temporary's x for every component";
        } else if (node->opcode == schw::kMov) {
          EXPECT_EQ(node->src[0].kind, kScKindPredicate);
          EXPECT_EQ(node->src[0].reg, kCarryFlagId) << "the C flag";
          // A register takes four consecutive ids, so dividing by 4 gives its number: ids 20 to 23
          // are r5, which receives the carry, and 0 to 3 are r0, which receives the sum.
          EXPECT_EQ(node->dst.reg / 4, 5u);
        } else {
          EXPECT_EQ(node->src[0].reg, temp);
          EXPECT_EQ(node->dst.reg / 4, 0u);
        }
        // The moves must not write the condition flags. With both results wanted, the MOV of the
        // carry stands between the addition and the FMOV of the sum.
        EXPECT_EQ(node->groupFlags & kScGroupCarry, node->opcode == c.word ? kScGroupCarry : 0);
      }
    }
}

TEST(BitOps, CarryAndBorrowComeFromTheConditionFlag) {
  struct Case {
    uint32_t op;
    // The carry is the number 1, not a mask of ones. 0x80000000 + 0x80000000 wraps to 0 with carry
    // 1, and 1 - 2 gives 0xFFFFFFFF with borrow 1, while 0 - 0 borrows nothing.
    uint32_t a[4], b[4], value[4], carry[4];
  } cases[] = {
      {kScIl4Uaddc,
       {0xFFFFFFFF, 0x80000000, 1, 0xFFFFFFFF},
       {1, 0x80000000, 2, 0xFFFFFFFF},
       {0, 0, 3, 0xFFFFFFFE},
       {1, 1, 0, 1}},
      {kScIl4Usubb, {1, 5, 0, 0x80000000}, {2, 3, 0, 0x7FFFFFFF}, {0xFFFFFFFF, 2, 0, 1}, {1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "op 0x" << std::hex << c.op);
    Lowering f(kSm4Pixel);
    // All four components are written, so the flag and the temporary are reused four times in one
    // sequence. A move placed too late would deliver a neighbour's carry or sum.
    ScIlInstruction* il = f.op(c.op, rd(0, 0xF), {xyzw(1), xyzw(2)});
    il->dst[1] = rd(5, 0xF);
    const nodeeval::Machine m = evaluate(
        f, il, {{c.a[0], c.a[1], c.a[2], c.a[3]}, {c.b[0], c.b[1], c.b[2], c.b[3]}});
    for (uint32_t j = 0; j < 4; ++j) {
      EXPECT_EQ(result(m, 0, j), c.value[j]) << j;
      EXPECT_EQ(result(m, 5, j), c.carry[j]) << j;
    }
  }
}

// ---- bit-field insert and extract ----

TEST(BitOps, BitFieldFormsGroupEachSetsrWithTheInstructionAfterIt) {
  struct Case {
    uint32_t op, word, sources;
    bool isSigned;
  } cases[] = {
      {kScIl4Bfi, schw::kBfi, 4, false},
      {kScIl4Ubfe, schw::kBfe, 3, false},
      {kScIl4Ibfe, schw::kBfe, 3, true},
  };
  for (uint32_t chip : kChips)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "chip " << chip << " op 0x" << std::hex << c.op);
      Lowering f(kSm4Pixel, chip);
      ScIlInstruction* il = c.sources == 4
                                ? f.op(c.op, rd(0, 0x5), {xyzw(1), xyzw(2), xyzw(3), xyzw(4)})
                                : f.op(c.op, rd(0, 0x5), {xyzw(1), xyzw(2), xyzw(3)});
      ASSERT_EQ(f.lower(il), 1);
      const auto n = f.nodes();
      // Two components, two nodes each: SETSR at the even positions and its user right behind it.
      ASSERT_EQ(n.size(), 4u);
      for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t comp = 2 * i;
        const ScInstruction *setsr = n[2 * i], *user = n[2 * i + 1];
        EXPECT_EQ(setsr->opcode, schw::kSetsr);
        EXPECT_EQ(setsr->dst.kind, kShiftKind);
        EXPECT_EQ(setsr->src[0].reg, tempId(1, comp)) << "width";
        EXPECT_EQ(setsr->src[1].reg, tempId(2, comp)) << "offset";
        // Width and offset go through the register that SETSR writes, and the following
        // instruction does not name them as operands. The group marks keep another node from
        // coming between the two and changing that register.
        EXPECT_EQ(setsr->groupFlags & (kScGroupNext | kScGroupPair), kScGroupNext | kScGroupPair);
        EXPECT_EQ(setsr->groupNext, user);
        EXPECT_EQ(user->opcode, c.word);
        EXPECT_EQ(user->isSigned(), c.isSigned);
        EXPECT_EQ(user->dst.reg, comp);
        // The first operand of the user is the third operand of the source instruction, since the
        // first two, width and offset, were taken by SETSR.
        EXPECT_EQ(user->src[0].reg, tempId(3, comp));
        if (c.sources == 4) {
          EXPECT_EQ(user->src[1].reg, tempId(4, comp)) << "base";
        }
      }
    }
}

TEST(BitOps, BitFieldsMatchTheirDefinitionsAtTheEdges) {
  // The edges are the empty field (width 0, and 32, which wraps to 0), a field cut off at bit 31
  // (5 at 28), the top bit alone (1 at 31) and values above 31 in either operand (33 at 2, 4 at
  // 36).
  struct Field {
    uint32_t width, offset;
  } fields[] = {{0, 5},  {8, 0},   {8, 4},  {5, 28}, {31, 1}, {16, 16},
                {32, 0}, {33, 2},  {4, 36}, {1, 31}, {31, 0}, {0, 0}};
  const uint32_t values[] = {0xF0F0A5C3, 0x80000001, 0x0000FFFF};
  // Alternating bits, so a bit changed outside the field is likely to be seen, as is a field
  // filled with a constant.
  const uint32_t base = 0xAAAAAAAA;
  for (const Field& k : fields)
    for (uint32_t v : values) {
      SCOPED_TRACE(testing::Message() << "width " << k.width << " offset " << k.offset << " value 0x"
                                      << std::hex << v);
      for (const bool isSigned : {false, true}) {
        Lowering f(kSm4Pixel);
        ScIlInstruction* il =
            f.op(isSigned ? kScIl4Ibfe : kScIl4Ubfe, rd(0, 0x2), {r(1, 1), r(2, 1), r(3, 1)});
        // The operands use y here and w in the insert below, with zeros in the other components,
        // so reading a wrong component gives a wrong field.
        const nodeeval::Machine m =
            evaluate(f, il, {{0, k.width, 0, 0}, {0, k.offset, 0, 0}, {0, v, 0, 0}});
        EXPECT_EQ(result(m, 0, 1), extractField(k.width, k.offset, v, isSigned)) << "signed " << isSigned;
      }
      Lowering f(kSm4Pixel);
      ScIlInstruction* il = f.op(kScIl4Bfi, rd(0, 0x8), {r(1, 3), r(2, 3), r(3, 3), r(4, 3)});
      const nodeeval::Machine m = evaluate(
          f, il, {{0, 0, 0, k.width}, {0, 0, 0, k.offset}, {0, 0, 0, v}, {0, 0, 0, base}});
      EXPECT_EQ(result(m, 0, 3), insertField(k.width, k.offset, v, base)) << "bfi";
    }
}

// ---- swapc ----

TEST(BitOps, SwapcSwapsAlsoWhenADestinationIsASource) {
  struct Case {
    const char* what;
    uint32_t dst0, dst1;
  } cases[] = {{"separate destinations", 0, 5}, {"dst0 is s1", 2, 5}, {"dst1 is s2", 0, 3},
               {"dst0 is s2 and dst1 is s1", 3, 2}};
  // The third condition is 1 rather than all ones: any nonzero value must select the swap, not
  // just a full mask.
  const uint32_t cond[4] = {0xFFFFFFFF, 0, 1, 0}, s1[4] = {10, 11, 12, 13}, s2[4] = {20, 21, 22, 23};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lowering f(kSm4Pixel);
    ScIlInstruction* il = f.op(kScIl4Swapc, rd(c.dst0, 0xF), {xyzw(1), xyzw(2), xyzw(3)});
    il->dst[1] = rd(c.dst1, 0xF);
    const nodeeval::Machine m = evaluate(f, il,
                                         {{cond[0], cond[1], cond[2], cond[3]},
                                          {s1[0], s1[1], s1[2], s1[3]},
                                          {s2[0], s2[1], s2[2], s2[3]}});
    for (uint32_t j = 0; j < 4; ++j) {
      // The expected values come from the arrays, not from registers that may have been
      // overwritten. With dst0 on s1, writing dst0 first would put 20 into r2.x, and dst1 would
      // then receive 20 instead of 10.
      EXPECT_EQ(result(m, c.dst0, j), cond[j] ? s2[j] : s1[j]) << "dst0 " << j;
      EXPECT_EQ(result(m, c.dst1, j), cond[j] ? s1[j] : s2[j]) << "dst1 " << j;
    }
  }
}

// ---- msad ----

// The accumulator plus, per byte whose reference byte is not zero, the
// absolute difference of the reference and source bytes.
uint32_t maskedSad(uint32_t ref, uint32_t src, uint32_t acc) {
  for (uint32_t k = 0; k < 4; ++k) {
    // The bytes are widened to signed integers so that the difference can be taken either way
    // round without wrapping.
    const int32_t a = int32_t(ref >> (8 * k) & 255), b = int32_t(src >> (8 * k) & 255);
    if (a != 0) acc += uint32_t(a > b ? a - b : b - a);
  }
  return acc;
}

TEST(BitOps, MsadSumsTheAbsoluteDifferencesOfTheNonzeroReferenceBytes) {
  // Components: every byte larger in the reference; every byte larger in the
  // source; zero reference bytes next to differing source bytes; mixed.
  const uint32_t ref[4] = {0xFF807F10, 0x01020304, 0x00FF0000, 0x80007F01};
  const uint32_t src[4] = {0x00000000, 0xFFFEFDFC, 0x12EE3456, 0x7FFF00FF};
  // The third accumulator tests wrap-around. Only the reference byte 0xFF counts there, against
  // 0xEE, so 17 is added to 0xFFFFFFF0 and the sum wraps to 1.
  const uint32_t acc[4] = {0, 5, 0xFFFFFFF0, 1000};
  for (uint32_t chip : kChips) {
    SCOPED_TRACE(chip);
    Lowering f(kSm4Pixel, chip);
    ScIlInstruction* il = f.op(kScIl4Msad, rd(0, 0xF), {xyzw(1), xyzw(2), xyzw(3)});
    const nodeeval::Machine m = evaluate(f, il,
                                         {{ref[0], ref[1], ref[2], ref[3]},
                                          {src[0], src[1], src[2], src[3]},
                                          {acc[0], acc[1], acc[2], acc[3]}});
    for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(result(m, 0, j), maskedSad(ref[j], src[j], acc[j])) << j;
    // The differences are built from integer maximum and subtraction nodes, so both sources of
    // those nodes have to be read as they are.
    for (const ScInstruction* n : f.nodes())
      if (n->opcode == schw::kImax || n->opcode == schw::kIsub) {
        EXPECT_EQ(n->src[0].modifier, kScHwModNone) << "no float modifier on an integer word";
        EXPECT_EQ(n->src[1].modifier, kScHwModNone);
      }
  }
}

TEST(BitOps, MsadComputesAllFourComponentsAndWritesOnlyTheMask) {
  Lowering f(kSm4Pixel);
  ScIlInstruction* il = f.op(kScIl4Msad, rd(0, 0x1), {xyzw(1), xyzw(2), xyzw(3)});
  const nodeeval::Machine m =
      evaluate(f, il, {{0x01010101, 2, 3, 4}, {0x03030303, 2, 3, 4}, {7, 7, 7, 7}});
  // The accumulator copy, four rounds of byte extraction, differences, mask
  // and sums, and the one move into x.
  const auto n = f.nodes();
  // The count is 4 + 176 + 1 = 181. The work is done for four components even though the mask asks
  // for x, and the mask takes effect in the final move.
  EXPECT_EQ(n.size(), 4u + 4 * 44 + 1);
  EXPECT_EQ(n.back()->opcode, schw::kMov);
  EXPECT_EQ(n.back()->dst.reg, 0u);
  // Each of the four reference bytes is 1 and each source byte is 3, so the differences add 4 * 2
  // = 8 to the accumulator 7 and give 15.
  EXPECT_EQ(result(m, 0, 0), 7u + 4 * 2);
  // Asks whether a value was written at all, as comparing with 0 would not tell an unwritten
  // component from one set to 0.
  for (uint32_t c = 1; c < 4; ++c) EXPECT_FALSE(m.has(kScKindGeneral, tempId(0, c))) << c;
}

// ---- failures ----

// A step that fails part-way fails the whole sequence.
TEST(BitOps, SequencesFailWhenALaterStepFails) {
  // The bad destination decides where the sequence breaks. For swapc a bad dst1 stops the second
  // select, while a bad dst0 is met at the final move, since dst0 is written last.
  struct Case {
    const char* what;
    uint32_t op;
    uint32_t sources;
    bool badDst0, badDst1;
  } cases[] = {
      {"uaddc carry move", kScIl4Uaddc, 2, false, true},
      {"usubb sum move", kScIl4Usubb, 2, true, false},
      {"bfi after its SETSR", kScIl4Bfi, 4, true, false},
      {"ubfe after its SETSR", kScIl4Ubfe, 3, true, false},
      {"ibfe after its SETSR", kScIl4Ibfe, 3, true, false},
      {"swapc second select", kScIl4Swapc, 3, false, true},
      {"swapc final move", kScIl4Swapc, 3, true, false},
      {"msad final move", kScIl4Msad, 3, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lowering f(kSm4Pixel);
    const ScIlDestOperand d0 = c.badDst0 ? dst(kUnmappable, 0, 0x1) : rd(0, 0x1);
    ScIlInstruction* il = c.sources == 2   ? f.op(c.op, d0, {xyzw(1), xyzw(2)})
                          : c.sources == 3 ? f.op(c.op, d0, {xyzw(1), xyzw(2), xyzw(3)})
                                           : f.op(c.op, d0, {xyzw(1), xyzw(2), xyzw(3), xyzw(4)});
    // Only these three operations have a second destination; the others keep the one that op()
    // gave them.
    if (c.op == kScIl4Uaddc || c.op == kScIl4Usubb || c.op == kScIl4Swapc)
      il->dst[1] = c.badDst1 ? dst(kUnmappable, 5, 0x1) : rd(5, 0x1);
    EXPECT_EQ(f.lower(il), 0);
    // The nodes emitted before the failing step stay in the list. Their presence shows that the
    // failure came part-way and was still passed up as 0.
    EXPECT_FALSE(f.nodes().empty()) << "the failing step is not the first";
  }
}

}  // namespace
