// Constant identities: the operation kinds, the in-place rewrites and the
// identity operand. Every rewrite runs before and after in the test
// evaluator over special values (infinities, NaN, signed zeros, wide
// integers) and must give the same result; a denormal a copy keeps where
// the arithmetic flushed it counts as that zero.
#include "shaderbackend/passes/identities.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "node_eval.h"

namespace {

// Builds single instructions over register x, register y or an immediate, then checks what
// scSimplifyConstantOperands makes of them and what scIdentityOperand answers about them. make
// reads registers 1 and 2 and writes register 10, the same numbers run seeds and reads back, so
// the two must agree. The Rewrites test compares the new fields and then executes both forms
// through expectSameResults, while LeftAlone compares fields without executing. The tests share
// only these constants and helpers, so their order is free.
constexpr uint32_t kFadd = 0x80070800, kFmul = 0xa0070801, kFmad = 0x80070000, kFmad2 = 0x80070100,
                   kIadd = 0x8d0f0884, kImul32 = 0x84070400, kImul24 = 0xa5070880,
                   kImul16 = 0xa5070881, kOr = 0x850f0890, kAnd = 0x850f088f, kSel = 0x80070200,
                   kBli = 0x82061921, kFmov = 0x80030c04, kRcp = 0x80030d00, kExp = 0x80030d03;
constexpr uint32_t kOne = 0x3f800000, kMinusOne = 0xbf800000, kMinusZero = 0x80000000;

uint32_t fb(float f) { return std::bit_cast<uint32_t>(f); }

// For an immediate, reg carries the 32-bit value itself, so comparing reg after a rewrite compares
// either a register number or a constant.
struct Src {
  uint32_t kind, reg, modifier;
};
Src x(uint32_t m = 0) { return {kScKindGeneral, 1, m}; }
Src y(uint32_t m = 0) { return {kScKindGeneral, 2, m}; }
Src imm(uint32_t v, uint32_t m = 0) { return {kScKindImmediate, v, m}; }

// Sources fill the slots from 0 in the order given; the other fields, extraComponents included,
// stay zero, which makes the instruction scalar.
ScInstruction make(uint32_t opcode, std::initializer_list<Src> srcs, int32_t shift = 0) {
  ScInstruction n{};
  n.opcode = opcode;
  n.dst.kind = kScKindGeneral;
  n.dst.reg = 10;
  n.srcShift = shift;
  uint32_t i = 0;
  for (const Src& s : srcs)
    n.src[i].kind = s.kind, n.src[i].reg = s.reg, n.src[i].modifier = s.modifier, ++i;
  return n;
}

// Turns a denormal into the zero of its sign: 0x00000123 becomes 0 and 0x80000001 becomes
// 0x80000000. Zeros, normal numbers, infinities and NaN pass unchanged.
uint32_t flushed(uint32_t v) {
  return ((v & 0x7f800000u) == 0 && (v & 0x7fffffu)) ? v & 0x80000000u : v;
}
// The mantissa must be nonzero too: 0x7fc00000 counts, but 0x7f800000 is infinity.
bool nan(uint32_t v) { return (v & 0x7f800000u) == 0x7f800000u && (v & 0x7fffffu); }

uint32_t run(const ScInstruction& n, uint32_t a, uint32_t b) {
  nodeeval::Machine m;
  m.hardwareArithmetic = true;
  m.set(kScKindGeneral, 1, a);
  m.set(kScKindGeneral, 2, b);
  ScInstruction copy = n;
  // The copy runs as a list of one node, so it must carry no links to neighbours.
  copy.next = copy.prev = nullptr;
  EXPECT_TRUE(m.run(&copy, &copy)) << (m.errors().empty() ? "" : m.errors()[0]);
  return m.get(kScKindGeneral, 10);
}

// Tries all 169 pairs of the 13 values, which serve as floats and as integers: 5 is a denormal
// float, and 0xfffffffb is both the integer -5 and a NaN. Two NaN results match whatever their
// payload.
void expectSameResults(const ScInstruction& before, const ScInstruction& after) {
  const uint32_t values[] = {0,          kMinusZero, kOne,       kMinusOne, 0x7fc00000,
                             0x7f800000, 0xff800000, 0x00000123, 5,         0xfffffffb,
                             0x80000001, fb(2.5f),   0xffffffff};
  for (uint32_t a : values)
    for (uint32_t b : values) {
      const uint32_t r0 = run(before, a, b), r1 = run(after, a, b);
      EXPECT_TRUE(flushed(r0) == flushed(r1) || (nan(r0) && nan(r1)))
          << std::hex << "x " << a << " y " << b << ": " << r0 << " before, " << r1 << " after";
    }
}

// The kind alone does not settle a rewrite. FMAD and FMAD2 share kind 2 although FMAD2 x, 1.0, y
// must stay, and SEL falls into kind 11 together with opcode 0 although it does get rewritten.
TEST(ConstantIdentities, ArithmeticKinds) {
  const struct {
    uint32_t opcode, kind;
  } kinds[] = {{kFadd, 0},       {kFmul, 1},      {kFmad, 2},       {kFmad2, 2}, {kIadd, 3},
               {kImul32, 4},     {kImul24, 5},    {kImul16, 6},     {kOr, 7},    {kAnd, 8},
               {kRcp, 9},        {0x80030d01, 9}, {0x80030d02, 10}, {kExp, 10},  {kSel, 11},
               {0x8c8b0c84, 11}, {0, 11}};
  for (const auto& k : kinds) EXPECT_EQ(scArithmeticKind(k.opcode), k.kind) << std::hex << k.opcode;
}

struct Rewrite {
  const char* what;
  ScInstruction before;
  uint32_t opcode;  // after
  Src src0, src1;   // after (src1 only checked when the opcode is not FMOV)
};

TEST(ConstantIdentities, Rewrites) {
  // SEL yields source 0 when source 2 is nonzero and source 1 when it is zero. The last case needs
  // fb(5), which is 0x40a00000: the bare integer 5 is a denormal, counts as zero and would select
  // y.
  const Rewrite cases[] = {
      {"x * 1.0", make(kFmul, {x(), imm(kOne)}), kFmov, x(), {}},
      {"1.0 * -x", make(kFmul, {imm(kOne), x(kScHwModNegate)}), kFmov, x(kScHwModNegate), {}},
      {"x + -0.0", make(kFadd, {x(), imm(kMinusZero)}), kFmov, x(), {}},
      {"x + -(+0.0)", make(kFadd, {x(), imm(0, kScHwModNegate)}), kFmov, x(), {}},
      {"x + 0", make(kIadd, {x(), imm(0)}), kFmov, x(), {}},
      {"0 + x with a shift word", make(kIadd, {imm(0), x()}, 2), kFmov, x(), {}},
      {"x | 0", make(kOr, {x(), imm(0)}), kFmov, x(), {}},
      {"x | ~0", make(kOr, {x(), imm(0xffffffff)}), kFmov, imm(0xffffffff), {}},
      {"x & ~0", make(kAnd, {x(), imm(0xffffffff)}), kFmov, x(), {}},
      {"x & 0", make(kAnd, {x(), imm(0)}), kFmov, imm(0), {}},
      {"IMUL24 x, 0", make(kImul24, {x(), imm(0)}), kFmov, imm(0), {}},
      {"IMUL16 0, x", make(kImul16, {imm(0), x()}), kFmov, imm(0), {}},
      {"FMAD x, 1.0, y", make(kFmad, {x(), imm(kOne), y()}), kFadd, x(), y()},
      {"FMAD -1.0, x, y", make(kFmad, {imm(kMinusOne), x(), y()}), kFadd, x(kScHwModNegate), y()},
      {"FMAD x, y, -0.0", make(kFmad, {x(), y(), imm(kMinusZero)}), kFmul, x(), y()},
      {"FMAD x, 1.0, -0.0 (FADD, then its identity)",
       make(kFmad, {x(), imm(kOne), imm(kMinusZero)}),
       kFmov,
       x(),
       {}},
      {"SEL a, b, 0", make(kSel, {x(), y(), imm(0)}), kFmov, y(), {}},
      {"SEL a, b, 5", make(kSel, {x(), y(), imm(fb(5))}), kFmov, x(), {}},
  };
  for (const Rewrite& k : cases) {
    SCOPED_TRACE(k.what);
    // The rewrite happens in place, and k.before is still needed for the evaluator.
    ScInstruction n = k.before;
    scSimplifyConstantOperands(nullptr, &n);
    EXPECT_EQ(n.opcode, k.opcode);
    EXPECT_EQ(n.src[0].kind, k.src0.kind);
    EXPECT_EQ(n.src[0].reg, k.src0.reg);
    EXPECT_EQ(n.src[0].modifier, k.src0.modifier);
    if (k.opcode != kFmov) {
      EXPECT_EQ(n.src[1].kind, k.src1.kind);
      EXPECT_EQ(n.src[1].reg, k.src1.reg);
    }
    // Also covers what the field checks skip, such as the modifier of source 1.
    expectSameResults(k.before, n);
  }
}

TEST(ConstantIdentities, LeftAlone) {
  // The shift cases fit a shift that acts on source 0. x + 0 then yields a shifted x, and ~0
  // shifted left by 1 is 0xfffffffe, no longer all ones; a 0 there stays 0, so 0 + x can still be
  // rewritten. FMOV cannot replace -x + 0 either: its negate flips the sign bit and gives
  // 0x80000005 for 5, where the integer result is 0xfffffffb.
  const struct {
    const char* what;
    ScInstruction n;
  } cases[] = {
      {"x * 1.0 with the negate on the immediate", make(kFmul, {x(), imm(kOne, kScHwModNegate)})},
      {"x * 0: inf and NaN give NaN", make(kFmul, {x(), imm(0)})},
      {"x * -0.0", make(kFmul, {x(), imm(kMinusZero)})},
      {"x + +0.0: -0.0 + 0.0 is +0.0", make(kFadd, {x(), imm(0)})},
      {"FMAD x, 0, y", make(kFmad, {x(), imm(0), y()})},
      {"FMAD x, y, +0.0", make(kFmad, {x(), y(), imm(0)})},
      {"FMAD2 x, 1.0, y halves the product", make(kFmad2, {x(), imm(kOne), y()})},
      {"IMUL32 x, 0 writes a high word", make(kImul32, {x(), imm(0)})},
      {"x + 0 with a shift word", make(kIadd, {x(), imm(0)}, 2)},
      {"~0 & x with a shift word", make(kAnd, {imm(0xffffffff), x()}, -1)},
      {"~0 | x with a shift word", make(kOr, {imm(0xffffffff), x()}, 1)},
      {"-x + 0 (an integer negate)", make(kIadd, {x(kScHwModNegate), imm(0)})},
      {"RCP", make(kRcp, {imm(kOne)})},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ScInstruction n = k.n;
    scSimplifyConstantOperands(nullptr, &n);
    EXPECT_EQ(n.opcode, k.n.opcode);
    EXPECT_EQ(n.src[0].reg, k.n.src[0].reg);
  }
  // A vector instruction is never rewritten.
  ScInstruction v = make(kFmul, {x(), imm(kOne)});
  // The operands are those of the x * 1.0 case that turns into FMOV, so the extra components alone
  // must stop the rewrite.
  v.extraComponents = 3;
  scSimplifyConstantOperands(nullptr, &v);
  EXPECT_EQ(v.opcode, kFmul);
  // BLI with an all-ones condition reads the always-true predicate.
  ScInstruction bli = make(kBli, {imm(0xffffffff), imm(7)});
  scSimplifyConstantOperands(nullptr, &bli);
  EXPECT_EQ(bli.src[0].kind, uint32_t(kScKindPredicate));
  EXPECT_EQ(bli.src[0].reg, 0x1804u);
  scSimplifyConstantOperands(nullptr, nullptr);
}

// The answer is the index of the source the whole instruction would equal if value stood in slot,
// or -1 if there is none. It can be the slot itself: AND with 0 in slot 1 gives 1, since the
// result is that 0. The slot's own modifier and the shift still count, so 1.0 in a negated FMUL
// slot gives -1.
TEST(ConstantIdentities, IdentityOperand) {
  const struct {
    const char* what;
    ScInstruction n;
    uint32_t value, slot;
    int32_t expected;
  } cases[] = {
      {"FADD with -0.0 in slot 1", make(kFadd, {x(), y()}), kMinusZero, 1, 0},
      {"FADD with +0.0 in slot 1", make(kFadd, {x(), y()}), 0, 1, -1},
      {"FMUL with 1.0 in slot 0", make(kFmul, {x(), y()}), kOne, 0, 1},
      {"FMUL with 1.0 negated", make(kFmul, {x(kScHwModNegate), y()}), kOne, 0, -1},
      {"FMUL with 0", make(kFmul, {x(), y()}), 0, 1, -1},
      {"IADD with 0", make(kIadd, {x(), y()}), 0, 0, 1},
      {"IADD with 0 in slot 1 and a shift word", make(kIadd, {x(), y()}, 3), 0, 1, -1},
      {"IADD with 0 in slot 0 and a shift word", make(kIadd, {x(), y()}, 3), 0, 0, 1},
      {"AND with ~0 in slot 1", make(kAnd, {x(), y()}), 0xffffffff, 1, 0},
      {"AND with ~0 in slot 0", make(kAnd, {x(), y()}), 0xffffffff, 0, 1},
      {"AND with ~0 and a shift word", make(kAnd, {x(), y()}, 1), 0xffffffff, 0, -1},
      {"AND with 0", make(kAnd, {x(), y()}), 0, 1, 1},
      {"OR with ~0 in slot 1", make(kOr, {x(), y()}), 0xffffffff, 1, 1},
      {"OR with ~0 in slot 0 and a shift word", make(kOr, {x(), y()}, 1), 0xffffffff, 0, -1},
      {"IMUL24 with 0", make(kImul24, {x(), y()}), 0, 0, 0},
      {"IMUL32 with 0", make(kImul32, {x(), y()}), 0, 0, -1},
      {"FMAD with 0 in slot 2", make(kFmad, {x(), y(), x()}), 0, 2, -1},
      {"FMAD with 0 in slot 0", make(kFmad, {x(), y(), x()}), 0, 0, -1},
      {"SEL with 0 in slot 2", make(kSel, {x(), y(), x()}), 0, 2, 1},
      {"SEL with 3 in slot 2", make(kSel, {x(), y(), x()}), 3, 2, 1},  // a denormal, flushed
      {"SEL with 1.0 in slot 2", make(kSel, {x(), y(), x()}), kOne, 2, 0},
      {"RCP", make(kRcp, {x()}), kOne, 0, -1},
  };
  for (const auto& k : cases)
    EXPECT_EQ(scIdentityOperand(&k.n, k.value, k.slot), k.expected) << k.what;
  EXPECT_EQ(scIdentityOperand(nullptr, 0, 0), -1);
}

}  // namespace
