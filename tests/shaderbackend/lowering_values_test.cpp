// What the lowered sequences compute: the handlers' node lists run through
// the test evaluator on input values.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "int_lowering_fixture.h"
#include "node_eval.h"

namespace {

using namespace lowtest;
using nodeeval::asBits;

constexpr uint32_t kSm3Pixel = 0xFFFF0300, kSgn = 0x22, kLogp = 0x4f, kPow = 0x20;

// Lowers `il` and runs its nodes with r1 (and r2) preset; returns the machine.
nodeeval::Machine evaluate(Lowering& f, ScIlInstruction* il, const float (&r1)[4],
                           const float* r2 = nullptr) {
  nodeeval::Machine m;
  // A refused lowering is recorded without ending the test, so a failure here is usually followed
  // by further ones from the run and the value checks.
  EXPECT_EQ(f.lower(il), 1);
  for (uint32_t c = 0; c < 4; ++c) {
    m.setFloat(kScKindGeneral, tempId(1, c), r1[c]);
    // Without an r2 argument the register stays unset rather than zero, so only callers whose
    // instruction reads r2 pass one.
    if (r2) m.setFloat(kScKindGeneral, tempId(2, c), r2[c]);
  }
  // The cursor must stand just behind the last lowered node, because the run takes its final node
  // from cursor->prev.
  EXPECT_NE(f.cursor->prev, nullptr);
  EXPECT_TRUE(m.run(f.first, f.cursor->prev)) << (m.errors().empty() ? "" : m.errors()[0]);
  return m;
}

TEST(LoweringValues, PowOfZeroIsZeroAlsoForAZeroExponent) {
  // The first row departs from C's pow, which gives 1 for pow(0, 0); here a zero base wins over
  // the exponent. The last two rows check ordinary powers: 2^3 = 8 and 4^0.5 = 2.
  struct Case {
    float x, y, result;
  } cases[] = {{0.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f}, {2.0f, 3.0f, 8.0f}, {4.0f, 0.5f, 2.0f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "pow(" << k.x << ", " << k.y << ")");
    Lowering f(kSm3Vertex, 17);
    ScIlInstruction* il = f.op(kPow, rd(0, 0x1), {r(1, 0), r(2, 0)});
    const float x[4] = {k.x, 0, 0, 0}, y[4] = {k.y, 0, 0, 0};
    const nodeeval::Machine m = evaluate(f, il, x, y);
    EXPECT_NEAR(m.getFloat(kScKindGeneral, tempId(0, 0)), k.result, 1e-5f);
  }
}

TEST(LoweringValues, SgnGivesMinusOneZeroAndOne) {
  for (const uint32_t chip : kChips) {
    Lowering f(kSm3Pixel, chip);
    // sgn r0.xyz, r1, r2, r3: sources 1 and 2 are the scratch registers.
    ScIlInstruction* il =
        f.op(kSgn, rd(0, 0x7), {reg(kTemp, 1, 0, 1, 2, 3), reg(kTemp, 2, 0, 1, 2, 3),
                                reg(kTemp, 3, 0, 1, 2, 3)});
    // Only r1 is preset; r2 and r3 get no value from the test. The w input is filler, since the
    // mask 0x7 writes xyz only.
    const float v[4] = {-3.5f, 0.0f, 2.0f, 0.0f};
    const nodeeval::Machine m = evaluate(f, il, v);
    const float expected[3] = {-1.0f, 0.0f, 1.0f};
    // Compared exactly: a result merely close to -1, 0 or 1 fails.
    for (uint32_t c = 0; c < 3; ++c)
      EXPECT_EQ(m.getFloat(kScKindGeneral, tempId(0, c)), expected[c]) << "chip " << chip << " c " << c;
  }
}

TEST(LoweringValues, LogpSplitsExponentAndMantissa) {
  // The outputs are exponent, mantissa, full log2 and 1. 8.0 is 1.0 * 2^3, giving 3, 1, 3, 1. 0.75
  // is 1.5 * 2^-1, so the exponent rounds down to -1 and the mantissa stays in [1, 2). The zeros
  // in that row are filler for the components its mask 0x3 leaves out.
  struct Case {
    float in;
    float out[4];
    uint32_t mask;
  } cases[] = {{8.0f, {3.0f, 1.0f, 3.0f, 1.0f}, 0xF}, {0.75f, {-1.0f, 1.5f, 0, 0}, 0x3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.in);
    Lowering f(kSm3Vertex, 17);
    ScIlInstruction* il = f.op(kLogp, rd(0, k.mask), {r(1, 0)});
    const float v[4] = {k.in, k.in, k.in, k.in};
    const nodeeval::Machine m = evaluate(f, il, v);
    for (uint32_t c = 0; c < 4; ++c) {
      if (k.mask >> c & 1) {
        EXPECT_NEAR(m.getFloat(kScKindGeneral, tempId(0, c)), k.out[c], 1e-6f) << c;
      }
    }
  }
}

TEST(LoweringValues, FloatToIntegerConversionsTruncateAndSaturate) {
  // NaN becomes 0. 3e9 exceeds 2^31 - 1 and 5e9 exceeds 2^32 - 1, so each takes the largest value
  // of its type. -2.5 gives -2, where rounding down would give -3, and a negative input to the
  // unsigned conversion gives 0.
  struct Case {
    uint32_t opcode;
    float in;
    uint32_t out;
  } cases[] = {{kScIl4Ftoi, NAN, 0},          {kScIl4Ftoi, 3e9f, 0x7FFFFFFF},
               {kScIl4Ftoi, -2.5f, uint32_t(-2)}, {kScIl4Ftou, -1.5f, 0},
               {kScIl4Ftou, 3.7f, 3},          {kScIl4Ftou, 5e9f, 0xFFFFFFFF}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.opcode << " " << k.in);
    Lowering f;
    ScIlInstruction* il = f.op(k.opcode, rd(0, 0x1), {r(1, 0)});
    const float v[4] = {k.in, 0, 0, 0};
    const nodeeval::Machine m = evaluate(f, il, v);
    // Reads the raw register word, as the result is an integer and not a float.
    EXPECT_EQ(m.get(kScKindGeneral, tempId(0, 0)), k.out);
  }
}

// lit: (1, max(x, 0), x > 0 and y > 0 ? y^w : 0, 1) with the power w
// clamped to +-127.9961, into another register and into its own source.
TEST(LoweringValues, LitTakesTheDiffuseAndSpecularTermsOnlyWhenLit) {
  // This is 128 - 1/256, so two to this power still fits a finite float. The last two rows both
  // reach it: 2^200 is clamped to 2^127.996, and 0.5^-200 to 0.5^-127.996, which is the same
  // number.
  const float kPowerMax = 127.99609375f;
  struct Case {
    float in[4];
    float out[4];
  } cases[] = {
      {{0.5f, 2.0f, 0.0f, 3.0f}, {1, 0.5f, 8.0f, 1}},
      {{-1.0f, 2.0f, 0.0f, 3.0f}, {1, 0, 0, 1}},
      {{0.0f, 2.0f, 0.0f, 3.0f}, {1, 0, 0, 1}},
      {{0.5f, -2.0f, 0.0f, 3.0f}, {1, 0.5f, 0, 1}},
      {{0.5f, 2.0f, 0.0f, 200.0f}, {1, 0.5f, std::exp2(kPowerMax), 1}},
      {{0.5f, 0.5f, 0.0f, -200.0f}, {1, 0.5f, std::exp2(kPowerMax), 1}},
  };
  // With r1 as destination, writing a result component too early would destroy an input that a
  // later term still needs, for example the 1 in x before max(x, 0) is taken.
  for (const uint32_t dstReg : {0u, 1u}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << "lit r" << dstReg << ", r1 = (" << k.in[0] << ", "
                                      << k.in[1] << ", " << k.in[2] << ", " << k.in[3] << ")");
      Lowering f(kSm3Vertex, 17);
      ScIlInstruction* il = f.op(kScIl3Lit, rd(dstReg, 0xF), {reg(kTemp, 1, 0, 1, 2, 3)});
      const nodeeval::Machine m = evaluate(f, il, k.in);
      for (uint32_t c = 0; c < 4; ++c) {
        const float got = m.getFloat(kScKindGeneral, tempId(dstReg, c));
        // The tolerance scales with the expected value: about 8e-5 for 8.0, but zero for an
        // expected 0, so an unlit term must be exactly 0.
        EXPECT_NEAR(got, k.out[c], std::fabs(k.out[c]) * 1e-5f) << "xyzw"[c];
      }
    }
  }
}

// sincos (SM1-3: x the cosine, y the sine), sin of every component and the
// SM4 sincos (destination 0 the sines, destination 1 the cosines): each
// angle, scaled in two parts, reaches the sine and cosine units.
TEST(LoweringValues, SineAndCosineOfTheSelectedAngles) {
  // The inputs include a negative angle, one near pi whose sine is almost 0, and 10.0, which lies
  // beyond a full turn.
  const float angles[4] = {0.5f, -2.0f, 3.14159265f, 10.0f};
  // One expected result: the component of r0 or r5 it lands in, the index into angles after the
  // source selectors are applied, and whether it is the sine or the cosine. For r1.wzyx, r0.x
  // expects the sine of angles[3], that is of 10.0.
  struct Written {
    uint32_t reg, component, angle;
    bool sine;
  };
  struct Case {
    const char* name;
    uint32_t version, opcode;
    uint32_t selectors[4];
    ScIlDestOperand d0, d1;
    std::vector<Written> written;  // everything else of r0 and r5 stays unwritten
  } cases[] = {
      {"sincos r0.xy, r1.z", kSm3Vertex, kScIl3Sincos, {2, 1, 0, 3}, rd(0, 0x3), {},
       {{0, 0, 2, false}, {0, 1, 2, true}}},
      {"sincos r0.y, r1.w: the sine only", kSm3Vertex, kScIl3Sincos, {3, 3, 3, 3}, rd(0, 0x2), {},
       {{0, 1, 3, true}}},
      {"sin r0, r1.wzyx", kSm3Pixel, kScIl3Sin, {3, 2, 1, 0}, rd(0, 0xF), {},
       {{0, 0, 3, true}, {0, 1, 2, true}, {0, 2, 1, true}, {0, 3, 0, true}}},
      {"SM4 sincos r0.xw, r5.yz, r1", kSm4Vertex, kScIl4Sincos, {0, 1, 2, 3}, rd(0, 0x9),
       rd(5, 0x6), {{0, 0, 0, true}, {0, 3, 3, true}, {5, 1, 1, false}, {5, 2, 2, false}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Lowering f(k.version, 17);
    ScIlInstruction* il = f.op(k.opcode, k.d0, {reg(kTemp, 1, k.selectors[0], k.selectors[1],
                                                    k.selectors[2], k.selectors[3])});
    // The second destination is filled in by hand and has to be in place before evaluate lowers
    // the instruction. Rows with a single destination store an empty operand.
    il->dst[1] = k.d1;
    const nodeeval::Machine m = evaluate(f, il, angles);
    // Both registers are checked in every case, so a stray write to r5 by a form with one
    // destination is caught too.
    for (const uint32_t reg : {0u, 5u}) {
      for (uint32_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(testing::Message() << "r" << reg << "." << "xyzw"[c]);
        const Written* w = nullptr;
        for (const Written& x : k.written)
          if (x.reg == reg && x.component == c) w = &x;
        if (!w) {
          // A component outside the write masks must stay unwritten, which also bars the lowering
          // from using it for intermediate values.
          EXPECT_FALSE(m.has(kScKindGeneral, tempId(reg, c)));
          continue;
        }
        const float a = angles[w->angle];
        // The tolerance is absolute because the sine near pi is almost 0, where a relative one
        // would leave practically no room.
        EXPECT_NEAR(m.getFloat(kScKindGeneral, tempId(reg, c)), w->sine ? std::sin(a) : std::cos(a),
                    2e-6f);
      }
    }
  }
}

}  // namespace
