// What the lowered sequences compute: the handlers' node lists run through
// the test evaluator on input values.
#include <gtest/gtest.h>

#include <cmath>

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
  EXPECT_EQ(f.lower(il), 1);
  for (uint32_t c = 0; c < 4; ++c) {
    m.setFloat(kScKindGeneral, tempId(1, c), r1[c]);
    if (r2) m.setFloat(kScKindGeneral, tempId(2, c), r2[c]);
  }
  EXPECT_NE(f.cursor->prev, nullptr);
  EXPECT_TRUE(m.run(f.first, f.cursor->prev)) << (m.errors().empty() ? "" : m.errors()[0]);
  return m;
}

TEST(LoweringValues, PowOfZeroIsZeroAlsoForAZeroExponent) {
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
    const float v[4] = {-3.5f, 0.0f, 2.0f, 0.0f};
    const nodeeval::Machine m = evaluate(f, il, v);
    const float expected[3] = {-1.0f, 0.0f, 1.0f};
    for (uint32_t c = 0; c < 3; ++c)
      EXPECT_EQ(m.getFloat(kScKindGeneral, tempId(0, c)), expected[c]) << "chip " << chip << " c " << c;
  }
}

TEST(LoweringValues, LogpSplitsExponentAndMantissa) {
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
    EXPECT_EQ(m.get(kScKindGeneral, tempId(0, 0)), k.out);
  }
}

}  // namespace
