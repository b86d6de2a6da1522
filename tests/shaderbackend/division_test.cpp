// Division lowering: the node sequences of div, udiv and idiv and what they
// compute when run through the test evaluator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "int_lowering_fixture.h"
#include "node_eval.h"

namespace {

using namespace lowtest;

// r3 = quotient, r4 = remainder of r1 / r2 (register or immediate divisor).
ScIlInstruction* division(Lowering& f, uint32_t opcode, uint32_t qMask, uint32_t rMask,
                          const ScIlOperand& divisor) {
  // The identity swizzle on r1 makes component c of both results divide r1's component c. The
  // builder call takes one destination, so the remainder's is filled in by hand on the next line.
  ScIlInstruction* il = f.op(opcode, rd(3, qMask), {reg(kTemp, 1, 0, 1, 2, 3), divisor, r(5)});
  il->dst[1] = rd(4, rMask);
  // Only udiv drops the presence bit of the third source; for the other opcodes r5 stays present.
  if (opcode == kScIl4Udiv) il->presence &= ~scPresenceSource(2);
  return il;
}

// Both arrays are indexed by component. Only components in the masks given to division() hold
// results, so a test with a partial mask must look at those alone.
struct Results {
  uint32_t q[4], r[4];
};

// Lowers `il`, presets r1 and r2 and runs the nodes.
Results run(Lowering& f, ScIlInstruction* il, const uint32_t (&n)[4], const uint32_t (&d)[4]) {
  Results out{};
  EXPECT_EQ(f.lower(il), 1);
  // The lowering must come first: it builds the node list the machine walks. Registers are preset
  // per component, so one run can carry four independent divisions.
  nodeeval::Machine m;
  m.unsetPredicates = false;
  for (uint32_t c = 0; c < 4; ++c) {
    m.set(kScKindGeneral, tempId(1, c), n[c]);
    m.set(kScKindGeneral, tempId(2, c), d[c]);
  }
  // The cursor stands one node past the last emitted one, so the run has to end at its
  // predecessor.
  EXPECT_NE(f.cursor->prev, nullptr);
  EXPECT_TRUE(m.run(f.first, f.cursor->prev)) << (m.errors().empty() ? "" : m.errors()[0]);
  for (uint32_t c = 0; c < 4; ++c) {
    out.q[c] = m.get(kScKindGeneral, tempId(3, c));
    out.r[c] = m.get(kScKindGeneral, tempId(4, c));
  }
  return out;
}

size_t count(const std::vector<uint32_t>& ops, uint32_t opcode) {
  size_t k = 0;
  for (uint32_t o : ops) k += o == opcode;
  return k;
}

TEST(DivisionLowering, UdivByARegisterGivesQuotientAndRemainder) {
  // The rows sit at the edges of the 32-bit range, where a float estimate is least exact. For
  // example 0xFFFFFFFF / 0x80000001 is 1 with 0x7FFFFFFE left over. A zero divisor gives all ones
  // in both results, even for 0 / 0.
  struct Case {
    uint32_t n, d, q, r;
  } cases[] = {
      {0xFFFFFFFFu, 3, 0x55555555u, 0},  {100, 7, 14, 2},
      {6, 0xFFFFFFFFu, 0, 6},            {12345, 0, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu},  {0xFFFFFFFFu, 1, 0xFFFFFFFFu, 0},
      {0x80000000u, 8, 0x10000000u, 0},  {0xFFFFFFFFu, 0x80000001u, 1, 0x7FFFFFFEu},
      {0xFFFFFFFEu, 0xFFFFFFFFu, 0, 0xFFFFFFFEu}, {0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0},
      {0x7FFFFFFFu, 10, 0x0CCCCCCCu, 7}, {5, 5, 1, 0},
  };
  for (const uint32_t chip : kChips)
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << "chip " << chip << ": " << k.n << " / " << k.d);
      Lowering f(kSm4Vertex, chip, 64);
      const uint32_t n[4] = {k.n, k.n, k.n, k.n}, d[4] = {k.d, k.d, k.d, k.d};
      // The masks are disjoint: 0x5 writes the quotient to x and z, 0xA the remainder to y and w.
      // All four components divide the same pair, so every checked component has the same expected
      // value.
      const Results res = run(f, division(f, kScIl4Udiv, 0x5, 0xA, reg(kTemp, 2, 0, 1, 2, 3)), n, d);
      EXPECT_EQ(res.q[0], k.q);
      EXPECT_EQ(res.q[2], k.q);
      EXPECT_EQ(res.r[1], k.r);
      EXPECT_EQ(res.r[3], k.r);
    }
}

// Many dividend and divisor sizes against the exact result: the two
// correction steps must cover every rounding of the float estimates.
TEST(DivisionLowering, UdivSweepMatchesExactDivision) {
  // A fixed seed keeps the 256 pairs identical from run to run, so a failure can be repeated. The
  // generator relies on unsigned arithmetic wrapping modulo 2^32.
  uint32_t seed = 0x12345678u;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (uint32_t round = 0; round < 64; ++round) {
    uint32_t n[4], d[4];
    for (uint32_t c = 0; c < 4; ++c) {
      // The random shift of 0 to 31 spreads the values over all magnitudes; without it nearly all
      // would be close to 32 bits wide and small operands would hardly occur.
      n[c] = next() >> (next() % 32);
      // Setting the low bit keeps the divisor from being zero, for which the plain C++ division in
      // the checks below would be undefined. Zero divisors are covered by the table test instead.
      d[c] = (next() >> (next() % 32)) | 1;
    }
    Lowering f(kSm4Vertex, 17, 256);
    const Results res = run(f, division(f, kScIl4Udiv, 0xF, 0xF, reg(kTemp, 2, 0, 1, 2, 3)), n, d);
    for (uint32_t c = 0; c < 4; ++c) {
      EXPECT_EQ(res.q[c], n[c] / d[c]) << n[c] << " / " << d[c];
      EXPECT_EQ(res.r[c], n[c] % d[c]) << n[c] << " % " << d[c];
    }
  }
}

TEST(DivisionLowering, UdivGeneralSequenceNodes) {
  for (const uint32_t chip : kChips) {
    SCOPED_TRACE(chip);
    Lowering f(kSm4Vertex, chip, 64);
    ASSERT_EQ(f.lower(division(f, kScIl4Udiv, 0x1, 0x1, r(2))), 1);
    const std::vector<ScInstruction*> n = f.nodes();
    // The checks below address nodes by position in this list. Nodes 2 to 7 make a quotient
    // estimate through a reciprocal, 8 to 15 multiply it back and add a second estimate made from
    // what is left, 16 to 19 form the remainder, 20 to 22 compare and correct by one, 23 to 25
    // select the zero-divisor result, and 26 and 27 write r3.x and r4.x.
    const uint32_t expected[] = {
        schw::kMovImm, schw::kAnd,  schw::kFxtfl, schw::kFxtfl, schw::kRcp,  schw::kIsubi,
        schw::kFmul,   schw::kFltfx, schw::kImul32, schw::kFmov, schw::kFmov, schw::kIsub,
        schw::kFxtfl,  schw::kFmul, schw::kFltfx, schw::kIadd,  schw::kImul32, schw::kFmov,
        schw::kFmov,   schw::kIsub, schw::kIcmp,  schw::kIadd,  schw::kIsub, schw::kIcmpi,
        schw::kSel,    schw::kSel,  schw::kFmov,  schw::kFmov};
    // This has to stop the test on a mismatch, because the checks below index up to node 24
    // without looking at the size again.
    ASSERT_EQ(n.size(), std::size(expected));
    // Any form of move is accepted where FMOV is listed; every other node must match its opcode
    // exactly.
    for (size_t i = 0; i < n.size(); ++i)
      EXPECT_TRUE(n[i]->opcode == expected[i] || (isMove(n[i]) && expected[i] == schw::kFmov)) << i;
    EXPECT_EQ(n[1]->isSigned(), false);
    EXPECT_EQ(n[2]->src[1].reg, 0x7C0u);
    // Taking 3 from the bits of a positive float gives a slightly smaller one, so the estimate
    // leans low and the later steps (the IADDs at 15 and 21) add to it.
    EXPECT_EQ(n[5]->src[1].reg, 3u) << "the reciprocal is lowered by 3 units";
    EXPECT_EQ(n[7]->src[1].reg, 0x47C0u);
    EXPECT_NE(n[7]->dst.ilCopy[0] & kScResultSaturate, 0u);
    EXPECT_TRUE(n[8]->isSigned());
    EXPECT_EQ(n[20]->condition, 3u);
    // The compare has to be unsigned: a remainder such as 0xFFFFFFFE, from 0xFFFFFFFE /
    // 0xFFFFFFFF, would count as negative in a signed one.
    EXPECT_FALSE(n[20]->isSigned());
    // The last correction runs under the compare's predicate, the rest not.
    for (size_t i : {21, 22}) {
      // Every guard slot is searched, so the check does not depend on which slot the compare's
      // predicate lands in.
      bool guarded = false;
      for (const ScGuard& g : n[i]->predicates)
        if (g.predUsed && !g.predNegate && g.predReg == n[20]->dst.reg) guarded = true;
      EXPECT_TRUE(guarded) << i;
    }
    // The instruction has no predicate of its own here, so the nodes around the correction must
    // carry no guard at all.
    for (size_t i : {19, 23, 24})
      for (const ScGuard& g : n[i]->predicates) EXPECT_FALSE(g.predUsed) << i;
    EXPECT_EQ(n[23]->condition, 5u);
    // This is the all-ones value selected for a zero divisor, as in the table row 12345 / 0.
    EXPECT_EQ(n[24]->src[1].reg, 0xFFFFFFFFu);
  }
}

// The correction steps run under the compare's predicate alone; every
// other node, the writes of the destinations above all, keeps the
// instruction's own predicate.
TEST(DivisionLowering, UdivKeepsTheInstructionsPredicateAfterTheCorrection) {
  constexpr uint32_t kOwnPredicate = 4609;
  Lowering f(kSm4Vertex, 17, 64);
  ScIlInstruction* il = division(f, kScIl4Udiv, 0x1, 0x1, r(2));
  il->predFlags = kScPredicated;
  il->predReg = kOwnPredicate;
  // A zero swizzle selects the predicate's x component for all four components.
  il->predSwizzle = 0;
  ASSERT_EQ(f.lower(il), 1);
  const std::vector<ScInstruction*> n = f.nodes();
  // The count equals that of the unpredicated sequence: a predicate adds guards but no nodes.
  ASSERT_EQ(n.size(), 28u);
  auto guards = [](const ScInstruction* node) {
    uint32_t used = 0;
    for (const ScGuard& g : node->predicates) used += g.predUsed;
    return used;
  };
  // Exactly one guard per node means the correction nodes swap the instruction's guard for the
  // compare's and do not carry both.
  for (size_t i = 0; i < n.size(); ++i) EXPECT_EQ(guards(n[i]), 1u) << i;
  // The destination writes carry the same guard as the first node.
  for (size_t i : {26, 27, 23, 19}) {
    for (uint32_t slot = 0; slot < 4; ++slot) {
      EXPECT_EQ(n[i]->predicates[slot].predUsed, n[0]->predicates[slot].predUsed) << i;
      EXPECT_EQ(n[i]->predicates[slot].predReg, n[0]->predicates[slot].predReg) << i;
    }
  }
  // The loop above proved that node 21 has a single guard, so this pins that guard to the
  // compare's result.
  for (uint32_t slot = 0; slot < 4; ++slot) {
    if (n[21]->predicates[slot].predUsed) {
      EXPECT_EQ(n[21]->predicates[slot].predReg, n[20]->dst.reg);
    }
  }
}

// An immediate divisor l(0, 1, 8, 6) takes a different path per component.
TEST(DivisionLowering, UdivByImmediatesTakesThePathOfEachValue) {
  for (const uint32_t chip : kChips) {
    SCOPED_TRACE(chip);
    Lowering f(kSm4Vertex, chip, 64);
    // Division by 0 gives all ones twice, by 1 the dividend and 0, by 8 a shift and a mask, and
    // only 6 needs the general sequence: 0xFFFFFFFF / 6 is 0x2AAAAAAA with 3 left over.
    ScIlInstruction* il = division(f, kScIl4Udiv, 0xF, 0xF, lit(0, 1, 8, 6));
    // The divisor is a literal, so the zeros preset in r2 must not matter. Reading r2 by mistake
    // would give all ones in every component.
    const uint32_t n[4] = {77, 0x89ABCDEFu, 0x80000000u, 0xFFFFFFFFu}, d[4] = {};
    const Results res = run(f, il, n, d);
    const uint32_t q[4] = {0xFFFFFFFFu, 0x89ABCDEFu, 0x10000000u, 0x2AAAAAAAu};
    const uint32_t r[4] = {0xFFFFFFFFu, 0, 0, 3};
    for (uint32_t c = 0; c < 4; ++c) {
      EXPECT_EQ(res.q[c], q[c]) << c;
      EXPECT_EQ(res.r[c], r[c]) << c;
    }
    const std::vector<uint32_t> ops = f.opcodes();
    EXPECT_EQ(count(ops, schw::kIcmpi), 0u) << "an immediate divisor needs no zero check";
    EXPECT_EQ(count(ops, schw::kIcmp), 1u) << "one general sequence (by 6)";
    EXPECT_EQ(count(ops, schw::kShri), 1u);
    for (ScInstruction* node : f.nodes())
      if (node->opcode == schw::kShri) {
        // A signed shift would copy the top bit down and turn 0x80000000 >> 3 into 0xF0000000
        // instead of 0x10000000.
        EXPECT_FALSE(node->isSigned());
        // For 8 = 1 << 3 the shift count is 3 and the remainder mask is 8 - 1 = 7.
        EXPECT_EQ(node->src[1].reg, 3u);
        EXPECT_EQ(node->next->opcode, schw::kAnd);
        EXPECT_EQ(node->next->src[1].reg, 7u);
      }
  }
}

TEST(DivisionLowering, UdivByEightIsOneShiftAndOneAnd) {
  Lowering f(kSm4Vertex, 17, 64);
  ScIlInstruction* il = division(f, kScIl4Udiv, 0x1, 0x1, lit(8));
  ASSERT_EQ(f.lower(il), 1);
  // The immediate moves into a temporary first (read by no case here).
  const std::vector<uint32_t> ops = f.opcodes();
  // One component is written, yet all four literals are moved. The two FMOVs at the end write the
  // quotient and the remainder.
  const std::vector<uint32_t> expected = {schw::kMovImm, schw::kMovImm, schw::kMovImm,
                                          schw::kMovImm, schw::kShri,   schw::kAnd,
                                          schw::kFmov,   schw::kFmov};
  EXPECT_EQ(ops, expected);
}

TEST(DivisionLowering, UdivWithOnlyTheRemainderWritesNothingIntoTheQuotient) {
  Lowering f(kSm4Vertex, 17, 64);
  ScIlInstruction* il = division(f, kScIl4Udiv, 0, 0x3, reg(kTemp, 2, 0, 1, 2, 3));
  // The quotient is dropped both ways, by an empty mask and by the null type.
  il->dst[0].type = kNull;
  const uint32_t n[4] = {100, 0xFFFFFFFFu, 0, 0}, d[4] = {7, 0, 0, 0};
  const Results res = run(f, il, n, d);
  EXPECT_EQ(res.r[0], 2u);
  EXPECT_EQ(res.r[1], 0xFFFFFFFFu);
  const std::vector<uint32_t> ops = f.opcodes();
  // One compare is expected per remainder component, x and y, since the remainder is derived from
  // the corrected quotient.
  EXPECT_EQ(count(ops, schw::kIcmp), 2u) << "the quotient steps still run";
  for (ScInstruction* node : f.nodes()) EXPECT_NE(node->dst.kind, kScKindNull);
}

TEST(DivisionLowering, IdivTruncatesTowardZeroAndTheRemainderTakesTheDividendsSign) {
  // The expected values are written out because C++ leaves INT32_MIN / -1 and division by zero
  // undefined. The quotient 2^31 does not fit in 32 signed bits and wraps back to INT32_MIN. With
  // a zero divisor, a zero dividend counts as positive and gives -1.
  struct Case {
    int32_t n, d, q, r;
  } cases[] = {
      {7, 2, 3, 1},     {-7, 2, -3, -1},  {7, -2, -3, 1},  {-7, -2, 3, -1},
      {0, -5, 0, 0},    {-6, 3, -2, 0},   {1, 7, 0, 1},    {-1, 7, 0, -1},
      {INT32_MIN, -1, INT32_MIN, 0},      {INT32_MIN, 1, INT32_MIN, 0},
      {INT32_MIN, 3, -715827882, -2},     {INT32_MAX, -1, -INT32_MAX, 0},
      // A zero divisor: the unsigned all-ones, signed by the dividend.
      {5, 0, -1, -1},   {-5, 0, 1, 1},   {0, 0, -1, -1},  {INT32_MIN, 0, 1, 1},
  };
  for (const uint32_t chip : kChips)
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << "chip " << chip << ": " << k.n << " / " << k.d);
      Lowering f(kSm4Vertex, chip, 128);
      // Mask 0x9 writes x and w only; y and z divide 0 by 1 and are not checked.
      const uint32_t n[4] = {uint32_t(k.n), 0, 0, uint32_t(k.n)};
      const uint32_t d[4] = {uint32_t(k.d), 1, 1, uint32_t(k.d)};
      const Results res = run(f, division(f, kScIlGIdiv, 0x9, 0x9, reg(kTemp, 2, 0, 1, 2, 3)), n, d);
      for (uint32_t c : {0u, 3u}) {
        EXPECT_EQ(int32_t(res.q[c]), k.q) << c;
        EXPECT_EQ(int32_t(res.r[c]), k.r) << c;
      }
    }
}

TEST(DivisionLowering, DivIsTheReciprocalOfAllFourComponentsTimesTheDividend) {
  for (const uint32_t chip : kChips) {
    SCOPED_TRACE(chip);
    Lowering f(kSm4Vertex, chip, 64);
    // The divisor's swizzle is reversed, so component c reads r2's component 3 - c; a lowering
    // that ignored the swizzle would fail the register check below.
    ScIlInstruction* il = f.op(kScIl4Div, rd(3, 0x2), {reg(kTemp, 1, 0, 1, 2, 3), reg(kTemp, 2, 3, 2, 1, 0)});
    ASSERT_EQ(f.lower(il), 1);
    const std::vector<ScInstruction*> n = f.nodes();
    // All four reciprocals are emitted although only y is written, but there is just one multiply.
    ASSERT_EQ(n.size(), 5u);
    for (uint32_t c = 0; c < 4; ++c) {
      EXPECT_EQ(n[c]->opcode, schw::kRcp);
      EXPECT_EQ(n[c]->dst.reg % 4, c);
      EXPECT_EQ(n[c]->src[0].reg, tempId(2, 3 - c));
    }
    EXPECT_EQ(n[4]->opcode, schw::kFmul);
    EXPECT_EQ(n[4]->dst.reg, tempId(3, 1));
    nodeeval::Machine m;
    for (uint32_t c = 0; c < 4; ++c) {
      // The dividends are 6, 12, 18, 24 and the divisors 1, 2, 3, 4. The written y takes r1.y = 12
      // over r2.z = 3, which is 4. The tolerance allows for the rounding of the reciprocal and the
      // product.
      m.setFloat(kScKindGeneral, tempId(1, c), 6.0f * float(c + 1));
      m.setFloat(kScKindGeneral, tempId(2, c), float(c + 1));
    }
    ASSERT_TRUE(m.run(f.first, f.cursor->prev)) << m.errors()[0];
    EXPECT_NEAR(m.getFloat(kScKindGeneral, tempId(3, 1)), 12.0f / 3.0f, 1e-6f);
  }
}

// A step that fails fails the whole handler, wherever it is in the
// sequence: the first node cannot be created, or an operand first read
// (or written) part-way through cannot be mapped.
TEST(DivisionLowering, AFailedStepFailsTheHandler) {
  constexpr uint32_t kBadType = 200;
  // Each value names the one thing broken in a case; everything else in the instruction stays
  // valid, so the failure can be traced to it.
  enum Bad { kNoNode, kSource0, kSource1, kDest0, kDest1 };
  struct Case {
    uint32_t opcode;
    bool immediate;
    Bad bad;
  } cases[] = {
      {kScIl4Div, false, kNoNode},  {kScIl4Div, false, kSource0},  {kScIl4Div, false, kSource1},
      {kScIl4Udiv, false, kNoNode}, {kScIl4Udiv, false, kSource1}, {kScIl4Udiv, false, kDest1},
      {kScIl4Udiv, true, kSource0}, {kScIl4Udiv, true, kDest0},    {kScIlGIdiv, false, kNoNode},
      {kScIlGIdiv, false, kSource1}, {kScIlGIdiv, false, kDest0},  {kScIlGIdiv, false, kDest1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "opcode " << k.opcode << " immediate " << k.immediate
                                    << " bad " << k.bad);
    Lowering f(kSm4Vertex, 17, 2);
    ScIlInstruction* il =
        division(f, k.opcode, 0xF, 0xF, k.immediate ? lit(0, 1, 8, 6) : reg(kTemp, 2, 0, 1, 2, 3));
    // div has a single result, so the second destination added by division() is cleared again.
    if (k.opcode == kScIl4Div) il->dst[1] = ScIlDestOperand{};
    if (k.bad == kSource0) il->slot[0].type = kBadType;
    if (k.bad == kSource1) il->slot[1].type = kBadType;
    if (k.bad == kDest0) il->dst[0].type = kBadType;
    if (k.bad == kDest1) il->dst[1].type = kBadType;
    // Node creation is made to fail only after the fixture and the instruction are built, and is
    // restored right after the lowering so that the next case can set itself up.
    if (k.bad == kNoNode) qmtest::ScTestCompile::failFrom(1);
    EXPECT_EQ(f.lower(il), 0);
    qmtest::ScTestCompile::failFrom(0);
    // div reads its divisor first; everything else fails part-way through.
    if (k.bad != kNoNode && !(k.opcode == kScIl4Div && k.bad == kSource1)) {
      EXPECT_GT(f.nodes().size(), 0u) << "the failure came part-way through";
    }
  }
}

}  // namespace
