// The GLSL built-in functions: the words they emit on chip 17 and another
// chip, what the sequences compute through the test evaluator, and the
// failure of a function when any of its steps fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "int_lowering_fixture.h"
#include "node_eval.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/lowering/builtins.h"

namespace {

using namespace lowtest;
using namespace schw;
using nodeeval::asBits;

constexpr uint32_t kSm3Pixel = 0xFFFF0300;
constexpr uint32_t kExpe = 0x283, kLoge = 0x284, kSign = 0x285, kMod = 0x286, kMix = 0x287,
                   kStep = 0x288, kSstep = 0x289, kNrm2 = 0x28b, kNrm3 = 0x28c, kNrm4 = 0x28d,
                   kAny = 0x28e, kAll = 0x28f, kPack = 0x296, kUnpack = 0x297, kAveOp = 0x29b,
                   kClampOp = 0x29c, kIclampOp = 0x29d;
// A register type the lowering cannot read; an operand with it makes the step that loads it fail.
constexpr uint32_t kBad = 200;
constexpr uint64_t kSimplifyBit = 1ull << 19;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

ScIlOperand id(uint32_t index) { return reg(kTemp, index, 0, 1, 2, 3); }

bool predicated(const ScInstruction* n) {
  for (const ScGuard& g : n->predicates)
    if (g.predUsed) return true;
  return false;
}

// The component of IL temporary t that node n writes (1 << c), or 0.
uint32_t writtenBit(const ScInstruction* n, uint32_t t) {
  // Relies on the four component ids of a temporary being consecutive: a write of tempId(t, 2)
  // gives 1 << 2 = 4. Writes to any other register, and to other kinds, give 0.
  return n->dst.kind == kScKindGeneral && n->dst.reg >= tempId(t, 0) && n->dst.reg <= tempId(t, 3)
             ? 1u << (n->dst.reg - tempId(t, 0))
             : 0;
}
// The components of IL temporary t that the nodes write.
uint32_t writtenMask(const std::vector<ScInstruction*>& nodes, uint32_t t) {
  uint32_t mask = 0;
  for (const ScInstruction* n : nodes) mask |= writtenBit(n, t);
  return mask;
}

std::string hex(const std::vector<uint32_t>& words) {
  std::string s;
  char b[16];
  for (uint32_t w : words) {
    std::snprintf(b, sizeof b, "%08x ", w);
    s += b;
  }
  return s;
}

// The words of the functions that emit directly, in order.
TEST(BuiltinLowering, DirectSequencesEmitTheirWords) {
  // The lists show what repeats per component. SM4 loge with mask 0x3 takes two logarithms and
  // then two multiplications, while SM3 loge with mask 0x5 computes once and moves the result
  // twice; iclamp with 0x9 gives one word each for x and w. SM4 expe keeps four multiplications
  // even for a single component.
  struct Case {
    const char* name;
    uint32_t version, opcode, mask;
    std::vector<uint32_t> words;
  } cases[] = {
      {"SM4 loge", kSm4Vertex, kLoge, 0x3, {kLog, kLog, kFmul, kFmul}},
      {"SM3 loge", kSm3Pixel, kLoge, 0x5, {kLog, kFmul, kFmov, kFmov}},
      {"SM4 expe", kSm4Vertex, kExpe, 0x1, {kFmul, kFmul, kFmul, kFmul, kExp}},
      {"SM3 expe", kSm3Pixel, kExpe, 0x2, {kFmul, kExp, kFmov}},
      {"pack", kSm4Vertex, kPack, 0x3, {kPackl, kPackl, kPackh, kPackh}},
      {"unpack", kSm4Vertex, kUnpack, 0x1, {kUnpackl, kUnpackh}},
      {"ave", kSm4Vertex, kAveOp, 0x3, {kAve, kAve}},
      {"clamp", kSm4Vertex, kClampOp, 0x1, {kClamp}},
      {"iclamp", kSm4Vertex, kIclampOp, 0x9, {kIclamp, kIclamp}},
  };
  for (const Case& c : cases) {
    for (const uint32_t chip : kChips) {
      SCOPED_TRACE(std::string(c.name) + " chip " + std::to_string(chip));
      Lowering f(c.version, chip);
      // Every function gets three sources, so the one-source functions must ignore the other two.
      ScIlInstruction* il = f.op(c.opcode, rd(0, c.mask), {id(1), id(2), id(3)});
      ASSERT_EQ(f.lower(il), 1);
      EXPECT_EQ(f.opcodes(), c.words) << hex(f.opcodes());
    }
  }
}

// The SM1-3 forms compute into t.x without the predicate and move the
// result under it; the saturate sits on the step into t only, so the value
// is clamped once.
TEST(BuiltinLowering, Sm3LogeAndExpeMoveUnderThePredicateAndSaturateOnce) {
  for (const uint32_t op : {kLoge, kExpe}) {
    for (const uint32_t chip : kChips) {
      SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << op << " chip " << chip);
      Lowering f(kSm3Pixel, chip);
      ScIlInstruction* il = f.op(op, rd(0, 0x1), {reg(kTemp, 1, 0)});
      il->dst[0].resultFlags = kScResultSaturate;
      il->predFlags = kScPredicated;
      il->predReg = 0x1000;
      ASSERT_EQ(f.lower(il), 1);
      const std::vector<ScInstruction*> n = f.nodes();
      // Both functions come to two computing steps and one move: n[0] and n[1] work in the
      // temporary, n[2] writes the destination. The checks below index on that order.
      ASSERT_EQ(n.size(), 3u);
      EXPECT_FALSE(predicated(n[0]));
      EXPECT_FALSE(predicated(n[1]));
      EXPECT_TRUE(predicated(n[2]));
      EXPECT_EQ(n[0]->dst.ilCopy[0] & kScResultSaturate, 0u);
      // Saturating only here clamps the finished value; a clamp on n[0] would distort the input of
      // the second step.
      EXPECT_NE(n[1]->dst.ilCopy[0] & kScResultSaturate, 0u);
      EXPECT_EQ(n[2]->dst.ilCopy[0] & kScResultSaturate, 0u);
      if (op == kLoge) {
        // The logarithm is taken of the absolute value, so the source modifier is set on the first
        // step.
        EXPECT_EQ(n[0]->src[0].modifier, uint32_t(kScHwModAbs));
      }
    }
  }
}

// The normalisations write only the components of their size.
TEST(BuiltinLowering, NormalisationsNarrowTheWriteMask) {
  // The written set is the mask cut to the size of the vector. For nrm2 with mask 0x4 that is 0x4
  // & 0x3 = 0, so nothing reaches the destination, yet the reciprocal square root is still
  // expected among the words.
  struct Case {
    uint32_t opcode, mask, written;
  } cases[] = {{kNrm3, 0xF, 0x7}, {kNrm2, 0x4, 0x0}, {kNrm2, 0xF, 0x3}, {kNrm4, 0xA, 0xA}};
  for (const Case& c : cases) {
    for (const uint32_t version : {kSm4Vertex, kSm3Pixel}) {
      for (const uint32_t chip : kChips) {
        SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << c.opcode << " mask "
                                        << c.mask << " version " << version << std::dec
                                        << " chip " << chip);
        Lowering f(version, chip);
        ScIlInstruction* il = f.op(c.opcode, rd(0, c.mask), {id(1)});
        ASSERT_EQ(f.lower(il), 1);
        EXPECT_EQ(writtenMask(f.nodes(), 0), c.written);
        const std::vector<uint32_t> w = f.opcodes();
        EXPECT_NE(std::find(w.begin(), w.end(), kRsq), w.end());
      }
    }
  }
}

// The dot product and its reciprocal square root run unpredicated into a
// temporary; only the writes of the destination are predicated.
TEST(BuiltinLowering, NormalisationsWriteOnlyTheDestinationUnderThePredicate) {
  for (const uint32_t op : {kNrm2, kNrm3, kNrm4}) {
    for (const uint32_t version : {kSm4Vertex, kSm3Pixel}) {
      for (const uint32_t chip : kChips) {
        SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << op << " version " << version
                                        << std::dec << " chip " << chip);
        Lowering f(version, chip);
        ScIlInstruction* il = f.op(op, rd(0, 0xF), {id(1)});
        il->predFlags = kScPredicated;
        il->predReg = 0x1000;
        ASSERT_EQ(f.lower(il), 1);
        for (const ScInstruction* n : f.nodes()) {
          const bool writesDest = writtenBit(n, 0) != 0;
          // Equality covers both mistakes: a destination write without the predicate would take
          // effect where the predicate is false, and a predicated helper step could leave the
          // temporary unset.
          EXPECT_EQ(predicated(n), writesDest) << "node " << n->index;
        }
      }
    }
  }
}

TEST(BuiltinLowering, SmoothstepClearsTheSimplificationBitForTheCompile) {
  for (const uint32_t chip : kChips) {
    Lowering f(kSm4Vertex, chip);
    // With every option on, the comparison below shows that bit 19 is cleared and the other bits
    // are left alone.
    f.state->options = ~0ull;
    ScIlInstruction* il = f.op(kSstep, rd(0, 0x1), {id(1), id(2), id(3)});
    ASSERT_EQ(f.lower(il), 1);
    EXPECT_EQ(f.state->options, ~kSimplifyBit);
    const std::vector<uint32_t> w = f.opcodes();
    EXPECT_NE(std::find(w.begin(), w.end(), kClamp), w.end()) << hex(w);
    // Another function leaves the bit alone.
    Lowering g(kSm4Vertex, chip);
    // A second compile with that one bit set, so equality also shows that mix switches no other
    // option on.
    g.state->options = kSimplifyBit;
    ASSERT_EQ(g.lower(g.op(kMix, rd(0, 0x1), {id(1), id(2), id(3)})), 1);
    EXPECT_EQ(g.state->options, kSimplifyBit);
  }
}

// ---- what the sequences compute ----

struct Inputs {
  // The values of temporaries 1 to 3 by component. The last two default to zero so that a function
  // of one source can leave them out.
  float r1[4], r2[4] = {}, r3[4] = {};
};

// Lowers the instruction, loads the inputs into temporaries 1 to 3 and runs the emitted nodes; the
// caller reads the result from temporary 0 of the returned machine. Uses EXPECT throughout because
// the ASSERT forms cannot be used in a function that returns a value.
nodeeval::Machine evaluate(Lowering& f, ScIlInstruction* il, const Inputs& in) {
  nodeeval::Machine m;
  EXPECT_EQ(f.lower(il), 1);
  for (uint32_t c = 0; c < 4; ++c) {
    m.setFloat(kScKindGeneral, tempId(1, c), in.r1[c]);
    m.setFloat(kScKindGeneral, tempId(2, c), in.r2[c]);
    m.setFloat(kScKindGeneral, tempId(3, c), in.r3[c]);
  }
  // The new nodes lie in front of the cursor, so its predecessor is the last one to run; none
  // there would mean nothing was emitted.
  EXPECT_NE(f.cursor->prev, nullptr);
  EXPECT_TRUE(m.run(f.first, f.cursor->prev)) << (m.errors().empty() ? "" : m.errors()[0]);
  return m;
}

TEST(BuiltinValues, FloatFunctionsComputeTheirResults) {
  // The mod results match s0 - s1 * floor(s0 / s1): 5 and -3 give floor(-1.67) = -2 and 5 - 6 =
  // -1. In smoothstep the last component has edges 2 and 4 with x = 3, so t = 0.5 and t * t * (3 -
  // 2 * t) = 0.5; x below or above the edges gives 0 or 1. For nrm4 the length is sqrt(4) = 2,
  // hence the halves.
  struct Case {
    const char* name;
    uint32_t opcode, sources;
    Inputs in;
    float result[4];
  } cases[] = {
      // +0, -0 and NaN fail both compares and give +0.
      {"sign", kSign, 1, {{5.0f, -3.0f, -0.0f, kNaN}}, {1.0f, -1.0f, 0.0f, 0.0f}},
      {"sign of +0", kSign, 1, {{0.0f, 0.0f, 0.0f, 0.0f}}, {0.0f, 0.0f, 0.0f, 0.0f}},
      // The result takes the sign of s1.
      {"mod", kMod, 2, {{5.0f, -5.0f, 7.5f, 6.0f}, {-3.0f, 3.0f, 2.0f, 3.0f}},
       {-1.0f, 1.0f, 1.5f, 0.0f}},
      {"mix", kMix, 3, {{1.0f, 2.0f, -4.0f, 0.0f}, {3.0f, 2.0f, 4.0f, 8.0f},
                        {0.5f, 0.25f, 0.0f, 1.0f}},
       {2.0f, 2.0f, -4.0f, 8.0f}},
      // 1.0 exactly where s0 <= s1; a NaN on either side gives 0.0.
      {"step", kStep, 2, {{1.0f, 2.0f, kNaN, 0.0f}, {1.0f, 1.0f, 0.0f, kNaN}},
       {1.0f, 0.0f, 0.0f, 0.0f}},
      {"smoothstep", kSstep, 3, {{0.0f, 0.0f, 0.0f, 2.0f}, {1.0f, 1.0f, 1.0f, 4.0f},
                                 {0.5f, -1.0f, 2.0f, 3.0f}},
       {0.5f, 0.0f, 1.0f, 0.5f}},
      {"expe", kExpe, 1, {{0.0f, 1.0f, 2.0f, -1.0f}},
       {1.0f, 2.7182817f, 7.389056f, 0.36787945f}},
      {"nrm4", kNrm4, 1, {{1.0f, -1.0f, 1.0f, -1.0f}}, {0.5f, -0.5f, 0.5f, -0.5f}},
      {"loge", kLoge, 1, {{1.0f, 2.7182817f, 10.0f, 0.5f}},
       {0.0f, 1.0f, 2.3025851f, -0.6931472f}},
  };
  for (const Case& k : cases) {
    for (const uint32_t chip : kChips) {
      SCOPED_TRACE(std::string(k.name) + " chip " + std::to_string(chip));
      Lowering f(kSm4Vertex, chip);
      const ScIlOperand all[3] = {id(1), id(2), id(3)};
      ScIlInstruction* il = k.sources == 1   ? f.op(k.opcode, rd(0, 0xF), {all[0]})
                            : k.sources == 2 ? f.op(k.opcode, rd(0, 0xF), {all[0], all[1]})
                                             : f.op(k.opcode, rd(0, 0xF), {all[0], all[1], all[2]});
      const nodeeval::Machine m = evaluate(f, il, k.in);
      for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t bits = m.get(kScKindGeneral, tempId(0, c));
        // sign and step must give exact words, and a float comparison would take -0 for +0; the
        // other functions are approximated and get a tolerance.
        if (k.opcode == kSign || k.opcode == kStep)
          EXPECT_EQ(bits, asBits(k.result[c])) << "component " << c;  // +0 exactly
        else
          EXPECT_NEAR(nodeeval::asFloat(bits), k.result[c], 1e-5f) << "component " << c;
      }
    }
  }
}

// The result is itself a full word of ones or zero. A lone 1 among three trues makes all false
// while any stays true, and 1 in every component is false for both.
TEST(BuiltinValues, AnyAndAllCountOnlyAllOnesAsTrue) {
  struct Case {
    uint32_t v[4];
    uint32_t any, all;
  } cases[] = {
      {{0, 0, 0, 0}, 0, 0},
      {{0, 0, 0, ~0u}, ~0u, 0},
      {{~0u, ~0u, ~0u, ~0u}, ~0u, ~0u},
      {{1, 1, 1, 1}, 0, 0},  // 1 is not true
      {{~0u, ~0u, ~0u, 1}, ~0u, 0},
  };
  for (const Case& k : cases) {
    for (const uint32_t op : {kAny, kAll}) {
      for (const uint32_t chip : kChips) {
        SCOPED_TRACE(testing::Message() << (op == kAny ? "any" : "all") << " of " << k.v[0] << ","
                                        << k.v[1] << "," << k.v[2] << "," << k.v[3] << " chip "
                                        << chip);
        Lowering f(kSm4Vertex, chip);
        ScIlInstruction* il = f.op(op, rd(0, 0x1), {id(1)});
        ASSERT_EQ(f.lower(il), 1);
        nodeeval::Machine m;
        for (uint32_t c = 0; c < 4; ++c) m.set(kScKindGeneral, tempId(1, c), k.v[c]);
        EXPECT_TRUE(m.run(f.first, f.cursor->prev)) << (m.errors().empty() ? "" : m.errors()[0]);
        EXPECT_EQ(m.get(kScKindGeneral, tempId(0, 0)), op == kAny ? k.any : k.all);
      }
    }
  }
}

// A step that cannot read its operand, or cannot get a node, fails the
// function, also where later steps succeed.
TEST(BuiltinLowering, AFailingStepFailsTheFunction) {
  // In the rows with two or three operands the others are readable, so a step that works must not
  // hide the failure of the one that does not.
  struct Case {
    const char* name;
    uint32_t version, opcode;
    std::vector<ScIlOperand> sources;
  } cases[] = {
      {"SM4 loge", kSm4Vertex, kLoge, {reg(kBad, 1, 0)}},
      {"SM3 loge", kSm3Pixel, kLoge, {reg(kBad, 1, 0)}},
      {"SM4 expe", kSm4Vertex, kExpe, {reg(kBad, 1, 0)}},
      {"SM3 expe", kSm3Pixel, kExpe, {reg(kBad, 1, 0)}},
      {"sign", kSm4Vertex, kSign, {reg(kBad, 1, 0)}},
      {"mod with a bad divisor", kSm4Vertex, kMod, {id(1), reg(kBad, 2, 0)}},
      {"mix with a bad end", kSm4Vertex, kMix, {id(1), reg(kBad, 2, 0), id(3)}},
      {"mix with a bad weight", kSm4Vertex, kMix, {id(1), id(2), reg(kBad, 3, 0)}},
      {"step", kSm4Vertex, kStep, {id(1), reg(kBad, 2, 0)}},
      {"smoothstep with a bad x", kSm4Vertex, kSstep, {id(1), id(2), reg(kBad, 3, 0)}},
      {"nrm3", kSm4Vertex, kNrm3, {reg(kBad, 1, 0)}},
      {"SM3 nrm4", kSm3Pixel, kNrm4, {reg(kBad, 1, 0)}},
      {"any", kSm4Vertex, kAny, {reg(kBad, 1, 0)}},
      {"all", kSm4Vertex, kAll, {reg(kBad, 1, 0)}},
      {"pack", kSm4Vertex, kPack, {reg(kBad, 1, 0), id(2), id(3)}},
      {"unpack", kSm4Vertex, kUnpack, {id(1), reg(kBad, 2, 0)}},
      {"ave", kSm4Vertex, kAveOp, {id(1), reg(kBad, 2, 0)}},
      {"clamp", kSm4Vertex, kClampOp, {reg(kBad, 1, 0), id(2)}},
      {"iclamp", kSm4Vertex, kIclampOp, {id(1), reg(kBad, 2, 0)}},
  };
  for (const Case& c : cases) {
    for (const uint32_t chip : kChips) {
      SCOPED_TRACE(std::string(c.name) + " chip " + std::to_string(chip));
      Lowering f(c.version, chip);
      // Built without sources because their number varies by row; each slot filled by hand also
      // needs its presence bit, or the operand would not count as given.
      ScIlInstruction* il = f.op(c.opcode, rd(0, 0xF), {});
      for (uint32_t i = 0; i < c.sources.size(); ++i) {
        il->slot[i] = c.sources[i];
        il->presence |= scPresenceSource(i);
      }
      EXPECT_EQ(f.lower(il), 0);
    }
  }
  // Out of nodes part-way through.
  for (const uint32_t op : {kSign, kMod, kMix, kSstep, kNrm3, kAny, kPack}) {
    SCOPED_TRACE(op);
    Lowering f(kSm4Vertex, 17, 2);
    ScIlInstruction* il = f.op(op, rd(0, 0xF), {id(1), id(2), id(3)});
    // Armed only now, when the compile and the instruction are built, so that the failure hits the
    // lowering and not the set-up.
    qmtest::ScTestCompile::failFrom(1);
    EXPECT_EQ(f.lower(il), 0);
    // Put back before the next round builds its compile, as the switch is static.
    qmtest::ScTestCompile::failFrom(0);
  }
}

// Through the translation: a built-in whose step fails ends the compile with
// the bad-program status instead of reporting a partial sequence as done.
TEST(BuiltinLowering, AFailedStepFailsTheTranslation) {
  for (const bool bad : {false, true}) {
    SCOPED_TRACE(bad);
    IlCompile p(kSm4Vertex);
    ASSERT_EQ(scChunkedArrayInit(&p.state->nodeArray, sizeof(ScInstruction), 16, p.state, 1), kScOk);
    p.op(kMix, rd(0, 0xF), {id(1), bad ? reg(kBad, 2, 0) : id(2), id(3)});
    ScPhase phase{};
    // One phase holding the single instruction. It lives on the stack and the program keeps only
    // its address, so it must stay alive until the translation returns.
    phase.firstIl = phase.lastIl = p.state->firstIl;
    p.program->phases = &phase;
    p.state->phaseCount = 1;
    EXPECT_EQ(scTranslateIl(&p.compile.host, p.state), bad ? kScBadProgram : kScOk);
    // The handler's failure must be seen in the state as well as in the status; the good run shows
    // that neither is set without a bad operand.
    EXPECT_EQ(p.state->loweringFailed, bad ? 1u : 0u);
  }
}

}  // namespace
