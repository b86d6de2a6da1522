// Compile-time evaluation of hardware instructions: the lanes each opcode
// word computes, the source modifiers, the destination scale and modifiers,
// and whole instructions with immediate sources.
#include "shaderbackend/passes/hw_eval.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "shaderbackend/isa/hw_opcodes.h"

namespace {

constexpr uint32_t kNan = 0x7fc00000u, kInf = 0x7f800000u, kNegInf = 0xff800000u;
constexpr uint32_t kOne = 0x3f800000u, kPosZero = 0, kNegZero = 0x80000000u, kDenorm = 0x00000123u;

uint32_t fb(float v) { return std::bit_cast<uint32_t>(v); }
bool nan(uint32_t bits) { return std::isnan(std::bit_cast<float>(bits)); }

// Sources given by lane 0 repeated; lanes of source 2 optional.
struct Lanes {
  uint32_t r[4] = {0xdeadbeef, 0xdeadbeef, 0xdeadbeef, 0xdeadbeef};
  uint32_t produced = 0;
};
Lanes eval(uint32_t opcode, uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t isSigned = 0,
           uint32_t condition = 0, int32_t shift = 0) {
  uint32_t src[3][4];
  for (uint32_t i = 0; i < 4; ++i) src[0][i] = a, src[1][i] = b, src[2][i] = c;
  Lanes out;
  out.produced = scEvaluateHwOpcode(opcode, isSigned, condition, shift, out.r, src);
  return out;
}

TEST(HwEval, EvaluatedWordsAreRowsOfTheInstructionSetTable) {
  std::set<uint32_t> words;
  for (uint32_t i = 0; i + 1 < kScHwOpcodeRowCount; ++i) words.insert(scHwOpcodeRow(i)->opcodeWord);
  std::set<uint32_t> seen;
  for (const ScEvalOpcode& e : kScEvalOpcodes) {
    SCOPED_TRACE(testing::Message() << std::hex << e.word);
    EXPECT_TRUE(seen.insert(e.word).second) << "listed once";
    if (e.word == 0x84078000u) {
      EXPECT_EQ(words.count(e.word), 0u) << "the integer multiply-add has no table row";
      continue;
    }
    EXPECT_EQ(words.count(e.word), 1u) << "a word of the instruction-set table";
  }
  EXPECT_EQ(kScEvalOpcodeCount, 58u);
  // The predicate branches B and BL (0x82021900, 0x82021901) are not compares.
  EXPECT_EQ(eval(0x82021900, kOne, kOne, 0, 0, 2).produced, 0u);
  EXPECT_EQ(eval(0x82061910, kOne, kOne, 0, 0, 2).produced, 1u);
}

struct Case {
  const char* what;
  uint32_t opcode, a, b, c, isSigned, condition;
  int32_t shift;
  uint32_t lane0, lane1;  // expected lanes 0 and 1
  bool anyNan = false;    // lane 0 is some NaN
};

TEST(HwEval, OpcodeTable) {
  const Case cases[] = {
      {"FMAD is not fused: 1e30 x 1e30 - inf", 0x80070000, fb(1e30f), fb(1e30f), kNegInf, 0, 0, 0,
       0, 0, true},
      {"FMAD2 3 x 4 x 0.5 + 1", 0x80070100, fb(3), fb(4), fb(1), 0, 0, 0, fb(7), fb(7)},
      {"FADD", 0x80070800, fb(1.5f), fb(2.25f), 0, 0, 0, 0, fb(3.75f), fb(3.75f)},
      {"FMUL", 0xa0070801, fb(-3), fb(0.5f), 0, 0, 0, 0, fb(-1.5f), fb(-1.5f)},
      {"FRC of -1.25", 0x80030c00, fb(-1.25f), 0, 0, 0, 0, 0, fb(0.75f), fb(0.75f)},
      {"ROUND_NE of 2.5 away from zero", 0x80030c10, fb(2.5f), 0, 0, 0, 0, 0, fb(3), fb(3)},
      {"ROUND_Z of -2.7", 0x80030c11, fb(-2.7f), 0, 0, 0, 0, 0, fb(-2), fb(-2)},
      {"ROUND_PI of 2.1", 0x80030c12, fb(2.1f), 0, 0, 0, 0, 0, fb(3), fb(3)},
      {"ROUND_NI of -2.1", 0x80030c13, fb(-2.1f), 0, 0, 0, 0, 0, fb(-3), fb(-3)},
      {"RCP of -0.0", 0x80030d00, kNegZero, 0, 0, 0, 0, 0, kNegInf, kNegInf},
      {"RCP of 4", 0x80030d00, fb(4), 0, 0, 0, 0, 0, fb(0.25f), fb(0.25f)},
      {"RSQ of 4", 0x80030d01, fb(4), 0, 0, 0, 0, 0, fb(0.5f), fb(0.5f)},
      {"RSQ of a negative value", 0x80030d01, fb(-4), 0, 0, 0, 0, 0, 0, 0, true},
      {"EXP of -inf", 0x80030d03, kNegInf, 0, 0, 0, 0, 0, 0, 0},
      {"EXP of 3", 0x80030d03, fb(3), 0, 0, 0, 0, 0, fb(8), fb(8)},
      {"CLAMP of NaN, 0.5", 0x80070803, kNan, fb(0.5f), 0, 0, 0, 0, kPosZero, kPosZero},
      {"CLAMP of 2.0, NaN", 0x80070803, fb(2), kNan, 0, 0, 0, 0, kNan, kNan},
      {"CLAMP of -3, 1", 0x80070803, fb(-3), kOne, 0, 0, 0, 0, kPosZero, kPosZero},
      {"CLAMP of 0.25, 1", 0x80070803, fb(0.25f), kOne, 0, 0, 0, 0, fb(0.25f), fb(0.25f)},
      {"MAX of NaN, 1 gives the second", 0x80070804, kNan, kOne, 0, 0, 0, 0, kOne, kOne},
      {"MIN of 1, NaN gives the second", 0x80070805, kOne, kNan, 0, 0, 0, 0, kNan, kNan},
      {"FCMP ne of NaN, NaN", 0x80070806, kNan, kNan, 0, 0, 5, 0, ~0u, ~0u},
      {"FCMP eq of NaN, NaN", 0x80070806, kNan, kNan, 0, 0, 2, 0, 0, 0},
      {"FCMP ge of 1, 1", 0x80070806, kOne, kOne, 0, 0, 3, 0, ~0u, ~0u},
      {"FCMP eq of +0, -0", 0x80070806, kPosZero, kNegZero, 0, 0, 2, 0, ~0u, ~0u},
      {"B compare lt", 0x82061910, fb(-1), kOne, 0, 0, 4, 0, ~0u, ~0u},
      {"ICMP signed gt of -1, 1", 0x8507088a, 0xffffffff, 1, 0, 1, 1, 0, 0, 0},
      {"ICMP unsigned gt of 0xffffffff, 1", 0x8507088a, 0xffffffff, 1, 0, 0, 1, 0, ~0u, ~0u},
      {"ICMPI le signed", 0x84830c8a, 0xfffffffe, 0xffffffff, 0, 1, 6, 0, ~0u, ~0u},
      {"IB eq", 0x86061912, 7, 7, 0, 0, 2, 0, ~0u, ~0u},
      {"IMUL32 signed 0x40000000 x 4", 0x84070400, 0x40000000, 4, 0, 1, 0, 0, 0, 1},
      {"IMUL32 unsigned 0x40000000 x 4", 0x84070400, 0x40000000, 4, 0, 0, 0, 0, 0, 0},
      {"IMUL32 signed -2 x 3", 0x84070400, 0xfffffffe, 3, 0, 1, 0, 0, 0xfffffffa, 0xffffffff},
      {"IMAD signed -1 x 1 + 0", 0x84078000, 0xffffffff, 1, 0, 1, 0, 0, 0xffffffff, 0xffffffff},
      {"IMAD unsigned 3 x 4 + 5", 0x84078000, 3, 4, 5, 0, 0, 0, 17, 0},
      {"IMUL24 wraps", 0xa5070880, 0x10000, 0x10000, 0, 0, 0, 0, 0, 0},
      {"IMUL16 signed of 0xffff x 2", 0xa5070881, 0x1ffff, 2, 0, 1, 0, 0, 0xfffffffe, 0xfffffffe},
      {"IMUL16 unsigned of 0xffff x 2", 0x84830c81, 0x1ffff, 2, 0, 0, 0, 0, 0x1fffe, 0x1fffe},
      {"SHL by 33 shifts by 1", 0x8507088c, 3, 33, 0, 0, 0, 0, 6, 6},
      {"SHR signed", 0x8507088d, 0x80000000, 31, 0, 1, 0, 0, 0xffffffff, 0xffffffff},
      {"SHRI unsigned", 0x84830c8d, 0x80000000, 31, 0, 0, 0, 0, 1, 1},
      {"IMAX signed", 0x850f0888, 0xffffffff, 1, 0, 1, 0, 0, 1, 1},
      {"IMAXI unsigned", 0x848b0c88, 0xffffffff, 1, 0, 0, 0, 0, 0xffffffff, 0xffffffff},
      {"IMIN signed", 0x850f0889, 0xffffffff, 1, 0, 1, 0, 0, 0xffffffff, 0xffffffff},
      {"ICLAMP signed of -5, 10", 0x850f088b, uint32_t(-5), 10, 0, 1, 0, 0, 0, 0},
      {"ICLAMP signed of 20, 10", 0x850f088b, 20, 10, 0, 1, 0, 0, 10, 10},
      {"ICLAMPI unsigned of -5, 10", 0x848b0c8b, uint32_t(-5), 10, 0, 0, 0, 0, 10, 10},
      {"IADD shift 2 of 3, 1", 0x8d0f0884, 3, 1, 0, 0, 0, 2, 13, 13},
      {"IADD shift -1 of -4, 5", 0x8d0f0884, uint32_t(-4), 5, 0, 0, 0, -1, 3, 3},
      {"ISUBI shift -1 of -4, 1", 0x8c8b0c86, uint32_t(-4), 1, 0, 0, 0, -1, uint32_t(-3),
       uint32_t(-3)},
      {"IADD wraps", 0x8d0f0884, 0xffffffff, 2, 0, 0, 0, 0, 1, 1},
      {"AND shift -1 of 0x80000000", 0x850f088f, 0x80000000, 0xffffffff, 0, 0, 0, -1, 0x40000000,
       0x40000000},
      {"ORI shift 33 counts 1", 0x848b0c90, 1, 0, 0, 0, 0, 33, 2, 2},
      {"NOR", 0x850f088e, 0xf0, 0x0f, 0, 0, 0, 0, 0xffffff00, 0xffffff00},
      {"XORI", 0x848b0c91, 0xff, 0x0f, 0, 0, 0, 0, 0xf0, 0xf0},
      {"FLTFX 3e9 unsigned", 0x80830c07, fb(3e9f), 0x47c0, 0, 0, 0, 0, 3000000000u, 3000000000u},
      {"FLTFX 3e9 signed", 0x80830c07, fb(3e9f), 0x47c0, 0, 1, 0, 0, 0x7fffffff, 0x7fffffff},
      {"FLTFX NaN", 0x80830c07, kNan, 0x47c0, 0, 1, 0, 0, 0, 0},
      {"FLTFX -1 unsigned", 0x80830c07, fb(-1), 0x47c0, 0, 0, 0, 0, 0, 0},
      {"FXTFL signed -3", 0x80830c08, uint32_t(-3), 0x47c0, 0, 1, 0, 0, fb(-3), fb(-3)},
      {"FXTFL unsigned 0xffffffff", 0x80830c08, 0xffffffff, 0x47c0, 0, 0, 0, 0, fb(4294967296.0f),
       fb(4294967296.0f)},
      {"FADD flushes a denormal source", 0x80070800, kDenorm, kNegZero, 0, 0, 0, 0, kPosZero,
       kPosZero},
      {"FMOV keeps a denormal", 0x80030c04, kDenorm, 0, 0, 0, 0, 0, kDenorm, kDenorm},
      {"MOVIMM keeps NaN bits", 0x80411f00, 0xffc12345, 0, 0, 0, 0, 0, 0xffc12345, 0xffc12345},
      {"IADD keeps a denormal bit pattern", 0x8d0f0884, kDenorm, 1, 0, 0, 0, 0, kDenorm + 1,
       kDenorm + 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Lanes r = eval(k.opcode, k.a, k.b, k.c, k.isSigned, k.condition, k.shift);
    ASSERT_EQ(r.produced, 1u);
    if (k.anyNan) {
      EXPECT_TRUE(nan(r.r[0])) << std::hex << r.r[0];
      continue;
    }
    EXPECT_EQ(r.r[0], k.lane0) << std::hex << r.r[0];
    EXPECT_EQ(r.r[1], k.lane1) << std::hex << r.r[1];
  }
}

TEST(HwEval, LaneRules) {
  // SEL: lane 0 of source 2 decides every lane; its sources are floats and
  // are flushed like any float source.
  uint32_t src[3][4] = {{fb(1), fb(2), fb(3), fb(4)}, {fb(5), fb(6), fb(7), fb(8)}, {0, 1, 1, 1}};
  uint32_t r[4] = {};
  ASSERT_EQ(scEvaluateHwOpcode(0x80070200, 0, 0, 0, r, src), 1u);
  EXPECT_EQ(r[0], fb(5));
  EXPECT_EQ(r[3], fb(8));
  src[2][0] = 0x80000000;
  ASSERT_EQ(scEvaluateHwOpcode(0x80070200, 0, 0, 0, r, src), 1u);
  EXPECT_EQ(r[0], fb(1)) << "any nonzero bit pattern selects a";
  src[2][0] = kDenorm;
  ASSERT_EQ(scEvaluateHwOpcode(0x80070200, 0, 0, 0, r, src), 1u);
  EXPECT_EQ(r[0], fb(5)) << "a denormal condition is flushed to zero first";
  // DEALI: lane j of a by bits 2j, 2j+1 of lane 0 of source 1.
  uint32_t d[3][4] = {{10, 11, 12, 13}, {0b00011011, 0, 0, 0}, {}};
  ASSERT_EQ(scEvaluateHwOpcode(0x84830ca0, 0, 0, 0, r, d), 1u);
  EXPECT_EQ(r[0], 13u);
  EXPECT_EQ(r[1], 12u);
  EXPECT_EQ(r[2], 11u);
  EXPECT_EQ(r[3], 10u);
  // IMUL32 leaves lanes 2 and 3 as they were.
  uint32_t m[3][4] = {{2, 2, 2, 2}, {3, 3, 3, 3}, {}};
  uint32_t out[4] = {7, 7, 7, 7};
  ASSERT_EQ(scEvaluateHwOpcode(0x84070400, 0, 0, 0, out, m), 1u);
  EXPECT_EQ(out[0], 6u);
  EXPECT_EQ(out[2], 7u);
  // The flush rewrites the source array in place.
  uint32_t fl[3][4] = {{kDenorm, kDenorm | 0x80000000u, 0, 0}, {}, {}};
  ASSERT_EQ(scEvaluateHwOpcode(0x80070800, 0, 0, 0, out, fl), 1u);
  EXPECT_EQ(fl[0][0], 0u);
  EXPECT_EQ(fl[0][1], 0x80000000u);
}

TEST(HwEval, WordsConditionsAndCodesNotEvaluated) {
  struct {
    const char* what;
    uint32_t opcode, b, condition;
  } cases[] = {
      {"an unknown word", 0x80030c05, 0, 0},
      {"REPL", 0x80830ca4, 0, 0},
      {"a word with the key of FADD but other class bits", 0x80070801, 0, 0},
      {"FCMP never", 0x80070806, 0, 0},
      {"FCMP always", 0x80070806, 0, 7},
      {"ICMP code 8", 0x8507088a, 0, 8},
      {"FLTFX with another code", 0x80830c07, 0x47c1, 0},
      {"FXTFL with the lowering's code", 0x80830c08, 0x7c0, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const Lanes r = eval(k.opcode, kOne, k.b, 0, 0, k.condition);
    EXPECT_EQ(r.produced, 0u);
    EXPECT_EQ(r.r[0], 0xdeadbeefu) << "nothing written";
  }
}

TEST(HwEval, SourceModifiers) {
  struct {
    uint32_t value, modifier, integer, expected;
  } cases[] = {
      {fb(2), 1, 0, fb(-2)},
      {kPosZero, 1, 0, kNegZero},
      {kNan, 1, 0, kNan | 0x80000000u},
      {5, 1, 1, uint32_t(-5)},
      {0x80000000, 1, 1, 0x80000000},
      {fb(-2), 2, 0, fb(2)},
      {kPosZero, 2, 0, kPosZero},  // the absolute value of +0.0 stays +0.0
      {kNegZero, 2, 0, kPosZero},
      {0xffc00000, 2, 0, 0x7fc00000},
      {uint32_t(-7), 2, 1, 7},
      {0x80000000, 2, 1, 0x80000000},
      {fb(3), 3, 0, fb(-3)},
      {fb(-3), 3, 0, fb(-3)},
      {kNegZero, 3, 0, kNegZero},  // -|-0.0| stays -0.0
      {kPosZero, 3, 0, kNegZero},
      {7, 3, 1, uint32_t(-7)},
      {uint32_t(-7), 3, 1, uint32_t(-7)},
      {fb(3), 0, 0, fb(3)},
      {fb(3), 4, 0, fb(3)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << k.value << " mod " << k.modifier << " int " << k.integer);
    EXPECT_EQ(scApplySourceModifier(k.value, k.modifier, k.integer), k.expected);
    uint32_t lanes[4] = {k.value, k.value, k.value, k.value};
    scApplySourceModifier4(lanes, k.modifier, k.integer);
    for (uint32_t l : lanes) EXPECT_EQ(l, k.expected);
  }
}

TEST(HwEval, ResultScaleAndModifiers) {
  const struct {
    uint32_t code;
    float factor;
  } scales[] = {{1, 2},      {2, 4},     {3, 8}, {12, 0.0625f}, {13, 0.125f},
                {14, 0.25f}, {15, 0.5f}, {0, 1}, {4, 1},        {11, 1}};
  for (const auto& s : scales) {
    uint32_t lanes[4] = {fb(3), fb(-1), kNan, kInf};
    scApplyResultScale(lanes, s.code);
    EXPECT_EQ(lanes[0], fb(3 * s.factor)) << s.code;
    EXPECT_EQ(lanes[1], fb(-s.factor)) << s.code;
    EXPECT_TRUE(nan(lanes[2]));
    EXPECT_EQ(lanes[3], kInf);
  }
  // Saturate: -0.0, NaN and negatives to +0.0, 1.0 and above to 1.0.
  uint32_t sat[4] = {kNegZero, kNan, fb(1.5f), fb(0.25f)};
  scApplyResultModifier(sat, kScDestSaturate, 0);
  EXPECT_EQ(sat[0], kPosZero);
  EXPECT_EQ(sat[1], kPosZero);
  EXPECT_EQ(sat[2], kOne);
  EXPECT_EQ(sat[3], fb(0.25f));
  // Not on integer results.
  uint32_t isat[4] = {uint32_t(-5), 7, 0, 0};
  scApplyResultModifier(isat, kScDestSaturate, 1);
  EXPECT_EQ(isat[0], uint32_t(-5));
  // Bias and scale: (x - 0.5) x 2, after the saturate.
  uint32_t bs[4] = {fb(0.75f), fb(2), fb(0), 0};
  scApplyResultModifier(bs, kScDestBiasScale, 0);
  EXPECT_EQ(bs[0], fb(0.5f));
  EXPECT_EQ(bs[1], fb(3));
  EXPECT_EQ(bs[2], fb(-1));
  uint32_t both[4] = {fb(2), 0, 0, 0};
  scApplyResultModifier(both, kScDestSaturate | kScDestBiasScale, 0);
  EXPECT_EQ(both[0], kOne);
}

ScInstruction node(uint32_t opcode) {
  ScInstruction n{};
  n.opcode = opcode;
  n.dst.kind = kScKindGeneral;
  for (ScOperand& s : n.src) s.kind = kScKindImmediate;
  return n;
}

TEST(HwEval, WholeInstructions) {
  ScOperand r{};
  // FMUL with a negated source, x4 and saturate.
  ScInstruction n = node(0xa0070801);
  n.src[0].reg = fb(0.125f);
  n.src[1].reg = fb(-0.5f);
  n.src[1].modifier = kScHwModNegate;
  n.dst.ilCopy[1] = 2;
  n.dst.ilCopy[0] = kScDestSaturate;
  ASSERT_EQ(scEvaluateInstruction(&n, &r), 0u);
  for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(scOperandLanes(r)[c], fb(0.25f));
  // The integer negate of an integer opcode (bit 26) is two's complement.
  n = node(0x8d0f0884);
  n.src[0].reg = 5;
  n.src[1].reg = 3;
  n.src[1].modifier = kScHwModNegate;
  ASSERT_EQ(scEvaluateInstruction(&n, &r), 0u);
  EXPECT_EQ(scOperandLanes(r)[0], 2u);
  // FXTFL reads its source as an integer: the negate is two's complement.
  n = node(0x80830c08);
  n.src[0].reg = 4;
  n.src[0].modifier = kScHwModNegate;
  n.src[1].reg = 0x47c0;
  n.markFlags = kScMarkSigned;
  ASSERT_EQ(scEvaluateInstruction(&n, &r), 0u);
  EXPECT_EQ(scOperandLanes(r)[0], fb(-4));
  // FLTFX gives an integer: no saturate.
  n = node(0x80830c07);
  n.src[0].reg = fb(5.5f);
  n.src[1].reg = 0x47c0;
  n.dst.ilCopy[0] = kScDestSaturate;
  ASSERT_EQ(scEvaluateInstruction(&n, &r), 0u);
  EXPECT_EQ(scOperandLanes(r)[0], 5u);
  // FMAD reads three sources; a register source stops it.
  n = node(0x80070000);
  n.src[0].reg = fb(2);
  n.src[1].reg = fb(3);
  n.src[2].reg = fb(1);
  ASSERT_EQ(scEvaluateInstruction(&n, &r), 0u);
  EXPECT_EQ(scOperandLanes(r)[0], fb(7));
  n.src[2].kind = kScKindGeneral;
  ScOperand untouched{};
  scOperandLanes(untouched)[0] = 99;
  EXPECT_EQ(scEvaluateInstruction(&n, &untouched), 1u);
  EXPECT_EQ(scOperandLanes(untouched)[0], 99u) << "nothing written";
  // A compare with condition 0 and an unknown word are not evaluable.
  n = node(0x80070806);
  EXPECT_EQ(scEvaluateInstruction(&n, &r), 1u);
  n = node(0x80830ca4);
  EXPECT_EQ(scEvaluateInstruction(&n, &r), 1u);
  // MOVIMM gives its immediate (source 0, which its word does not count).
  n = node(0x80411f00);
  n.src[0].reg = fb(3);
  ASSERT_EQ(scEvaluateInstruction(&n, &r), 0u);
  EXPECT_EQ(scOperandLanes(r)[3], fb(3));
  // IADDI with its shift word.
  n = node(0x8c8b0c84);
  n.src[0].reg = 3;
  n.src[1].reg = 1;
  n.srcShift = 2;
  ASSERT_EQ(scEvaluateInstruction(&n, &r), 0u);
  EXPECT_EQ(scOperandLanes(r)[0], 13u);
  EXPECT_EQ(scEvaluateInstruction(nullptr, &r), 1u);
}

TEST(HwEval, ConstantRegisterMoves) {
  ScInstruction n = node(0x80030c04);  // FMOV
  n.src[0].kind = kScKindConstant;
  n.src[0].reg = 17;
  n.src[0].selector = 0x80;
  ScOperand r{};
  ASSERT_EQ(scEvaluateInstruction(&n, &r), 0u);
  EXPECT_EQ(r.kind, uint32_t(kScKindConstant));
  EXPECT_EQ(r.reg, 17u);
  EXPECT_EQ(r.selector, 0x80);
  // Modifier bits 2 keep the case; what stops it.
  n.dst.ilCopy[0] = 2;
  EXPECT_EQ(scEvaluateInstruction(&n, &r), 0u);
  struct {
    const char* what;
    void (*change)(ScInstruction&);
  } stops[] = {
      {"a modifier", [](ScInstruction& m) { m.src[0].modifier = kScHwModNegate; }},
      {"a scale", [](ScInstruction& m) { m.dst.ilCopy[1] = 1; }},
      {"saturate", [](ScInstruction& m) { m.dst.ilCopy[0] = 1; }},
      // (x - 0.5) x 2 of the register is not the register: no copy of it.
      {"bias-and-scale", [](ScInstruction& m) { m.dst.ilCopy[0] = 0x10; }},
      {"the keep flag", [](ScInstruction& m) { m.passFlags1 |= kScKeepInstruction; }},
      {"the execution guard", [](ScInstruction& m) { m.predicates[3].predUsed = 1; }},
      {"a link-register destination", [](ScInstruction& m) { m.dst.kind = kScKindFixed62; }},
      {"a general source", [](ScInstruction& m) { m.src[0].kind = kScKindGeneral; }},
  };
  for (const auto& s : stops) {
    SCOPED_TRACE(s.what);
    ScInstruction m = n;
    m.dst.ilCopy[0] = 0;
    s.change(m);
    ScOperand out{};
    EXPECT_EQ(scEvaluateInstruction(&m, &out), 1u) << "not a constant and not evaluable";
  }
  // MOV into a predicate from a constant register is no such move.
  ScInstruction mov = node(0x80030ca6);
  mov.src[0].kind = kScKindConstant;
  mov.dst.kind = kScKindPredicate;
  EXPECT_EQ(scEvaluateInstruction(&mov, &r), 1u);
  mov.dst.kind = kScKindGeneral;
  EXPECT_EQ(scEvaluateInstruction(&mov, &r), 0u);
}

}  // namespace
