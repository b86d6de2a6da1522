// The sample instruction builder on hand-made work records: the variant it
// picks, the payload it packs (read back through the node evaluator), the
// sampling node's fields, its SAMP_EX companions, the result move and the
// coordinate-copy cache.
#include <gtest/gtest.h>

#include <cstring>

#include "forced_compile.h"
#include "int_lowering_fixture.h"
#include "node_eval.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/lowering/resource_queries.h"
#include "shaderbackend/lowering/sampling.h"

namespace {

using namespace lowtest;

constexpr uint32_t kSm5Pixel = 0xFFFF0500, kSm5Vertex = 0xFFFE0500;
constexpr uint32_t kSamp = 0x80230f00, kSampB = 0x80230f04, kSampL = 0x80230f08,
                   kSampG = 0x80230f0c, kSampLd = 0x80230f10, kSampC = 0x80230f14,
                   kSampLd2dms = 0x80230f24, kSampleLz = 0x80230f2c, kSampLImm = 0x80230f30,
                   kSampLdImm = 0x80230f34, kSampLd2dmsImm = 0x80230f38, kSampEx = 0x80260ff0;
constexpr uint32_t kView = 3, kSampler = 10;

bool isSampling(const ScInstruction* n) {
  const uint32_t k = n->opcode & 0xFFFF;
  return k >= 0x0F00 && k <= 0x0FFF && k != 0x0FF0;
}

struct Sample : Lowering {
  explicit Sample(uint32_t version = kSm5Pixel, uint32_t chip = 17) : Lowering(version, chip) {}
  ScHost* host() { return &compile.host; }
  // A work record sampling view t1 with sampler s0 at r2 into r1, the extra
  // operands r3 and r4; the result swizzle is the identity.
  ScIlInstruction* work(uint32_t opcode, uint32_t dimension, uint32_t mask = 0xF) {
    state->resources[1].dimension = uint8_t(dimension);
    state->resources[1].sequence = 0;  // its size constants (dimension 11) are placed
    state->resourceSequenced[0] = 0x2;
    state->nextResourceSequence = 1;
    ScIlInstruction* w = op(opcode, rd(1, mask),
                            {reg(kTemp, 2, 0, 1, 2, 3), reg(kView, 1, 0, 1, 2, 3),
                             reg(kSampler, 0, 0, 1, 2, 3), reg(kTemp, 3, 0, 1, 2, 3),
                             reg(kTemp, 4, 0, 1, 2, 3)});
    w->blockIndex = 2;
    return w;
  }
  int build(ScIlInstruction* w, uint32_t count = 0) {
    ScIlInstruction copy = *w;
    return scBuildSampleInstruction(host(), &copy, w, &cursor, count);
  }
  ScInstruction* sampling() const {
    for (ScInstruction* n : nodes())
      if (isSampling(n)) return n;
    return nullptr;
  }
  // Runs the nodes before `end` over `in`, the sampling words left out.
  nodeeval::Machine run(nodeeval::Machine in, const ScInstruction* end) {
    for (const ScInstruction* n = first; n && n != end; n = n->next)
      if ((n->opcode & 0xFFFF) < 0x0F00 || (n->opcode & 0xFFFF) > 0x0FFF) in.run(n, n);
    EXPECT_TRUE(in.errors().empty()) << (in.errors().empty() ? "" : in.errors()[0]);
    return in;
  }
};

void setVector(nodeeval::Machine& m, uint32_t t, const float (&v)[4]) {
  for (uint32_t c = 0; c < 4; ++c) m.setFloat(kScKindGeneral, tempId(t, c), v[c]);
}
uint32_t payloadBits(const ScInstruction* n) { return n->componentMask >> 24 & 3; }

TEST(SamplePayload, TableRowsAndForms) {
  uint32_t count = 0;
  const ScSamplePayloadRow* rows = scSamplePayloadTable(&count);
  ASSERT_EQ(count, 24u);
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t j = i + 1; j < count; ++j) EXPECT_NE(rows[i].opcode, rows[j].opcode);
  struct Case {
    uint32_t op, c, dim;
    int buffer;
    uint32_t n;
  } cases[] = {
      {kSamp, 3, 5, 0, 3},        {kSampB, 2, 3, 0, 3},       {kSampL, 1, 1, 1, 1},
      {kSampL, 1, 1, 0, 2},       {kSampLd, 2, 3, 0, 3},      {0x80230f20, 3, 6, 0, 5},
      {kSampG, 3, 8, 0, 7},       {kSampG, 2, 3, 0, 6},       {0x80230f58, 3, 10, 0, 8},
      {0x80230f58, 2, 3, 0, 7},   {0x80230f50, 2, 3, 0, 5},   {kSampEx, 2, 3, 0, 0},
  };
  for (const Case& k : cases)
    EXPECT_EQ(scSamplePayloadCount(k.op, k.c, k.dim, k.buffer), k.n) << std::hex << k.op;
}

// sample_c for every dimension: the coordinates of the dimension, then the
// reference from r3.x; from five components on the rest goes to a companion.
TEST(SampleBuilder, CoordinatesAndPayloadByDimension) {
  const uint32_t coords[14] = {4, 1, 1, 2, 2, 3, 3, 2, 3, 3, 4, 2, 1, 2};
  for (const uint32_t chip : kChips)
    for (uint32_t dim = 1; dim <= 13; ++dim) {
      SCOPED_TRACE(testing::Message() << "chip " << chip << " dim " << dim);
      Sample f(kSm5Pixel, chip);
      ScIlInstruction* w = f.work(kSampC, dim, 0x1);
      w->slot[3] = reg(kTemp, 3, 1, 1, 1, 1);  // reference r3.y
      ASSERT_EQ(f.build(w), 1);
      ScInstruction* s = f.sampling();
      ASSERT_NE(s, nullptr);
      const uint32_t c = coords[dim], n = c + 1;
      EXPECT_EQ(s->opcode, kSampC);
      EXPECT_EQ(payloadBits(s), (n < 4 ? n : 4) - 1);
      EXPECT_EQ(s->addressMask(), (1u << (n < 4 ? n : 4)) - 1);
      EXPECT_EQ(s->componentMask >> 4 & 0xFF, 1u);
      EXPECT_EQ(bool(s->auxFlags & kScAuxCubeArray), dim == 10);
      EXPECT_EQ(f.state->highestResourceUsed, 1u);
      // The payload as the node reads it: its source register, then the companion's.
      nodeeval::Machine in;
      setVector(in, 2, {1, 2, 3, 4});
      setVector(in, 3, {8, 9, 10, 11});
      // A view of dimension 11 is divided by its size: 1 x 1 here.
      const uint32_t e = scDriverViewElement(f.state->driverConstants, 0);
      for (uint32_t i = 0; i < 4; ++i) in.set(kScKindConstant, 17u << 14 | e << 2 | i, 1);
      const nodeeval::Machine out = f.run(in, s);
      const uint32_t base = s->src[0].reg & ~3u;
      // Cube coordinates arrive divided by the major magnitude (3).
      const bool cube = dim == 6 || dim == 10;
      for (uint32_t i = 0; i < c; ++i)
        EXPECT_FLOAT_EQ(out.getFloat(0, base + i), cube && i < 3 ? (1.0f + i) / 3 : 1.0f + i);
      if (n <= 4) {
        EXPECT_FLOAT_EQ(out.getFloat(0, base + c), 9.0f);
        EXPECT_EQ(s->groupNext, nullptr);
        continue;
      }
      ScInstruction* ex = s->groupNext;
      ASSERT_NE(ex, nullptr);
      EXPECT_EQ(ex->opcode, kSampEx);
      EXPECT_EQ(ex->groupOwner, s);
      EXPECT_EQ(s->groupFlags & 6, 6);
      EXPECT_EQ(ex->extraComponents, 0u);
      EXPECT_EQ(ex->src[1].kind, uint32_t(kScKindNull));
      EXPECT_FLOAT_EQ(out.getFloat(0, ex->src[0].reg & ~3u), 9.0f);
    }
}

TEST(SampleBuilder, IdentitySampleNeedsNoCopy) {
  for (const uint32_t chip : kChips) {
    Sample f(kSm5Pixel, chip);
    ASSERT_EQ(f.build(f.work(kSamp, 3)), 1);
    const std::vector<ScInstruction*> n = f.nodes();
    ASSERT_EQ(n.size(), 1u) << "no copy, no move";
    EXPECT_EQ(n[0]->opcode, chip == 17 ? kSampleLz : kSamp);
    EXPECT_EQ(n[0]->src[0].reg, tempId(2, 0));
    EXPECT_EQ(n[0]->dst.reg, tempId(1, 0));
    EXPECT_EQ(n[0]->componentMask & 0xF, 0xFu);
    EXPECT_EQ(payloadBits(n[0]), 1u);
    EXPECT_EQ(n[0]->predicates[0].predUsed, 0u) << "pixel programs carry no guard";
    EXPECT_EQ(f.state->samplerUsedMask, 1u);
  }
  Sample v(kSm5Vertex, kOtherChip);
  ASSERT_EQ(v.build(v.work(kSamp, 3)), 1);
  EXPECT_EQ(v.sampling()->predicates[0].predReg, kScSampleGuardPredicate);
}

// Destination masks the hardware cannot write directly go through a
// temporary and a move; the move reads the result swizzle (SAMP_C: the
// components of the mask in order).
TEST(SampleBuilder, ResultMoveForGapsAndSwizzles) {
  struct Case {
    uint32_t op, mask;
    uint32_t swizzle[4];
    bool move;
    uint32_t nodeMask;
    uint32_t moveSelectors[2];  // of the first two components the move writes
  } cases[] = {
      {kSampB, 0x5, {0, 1, 2, 3}, true, 0xF, {0, 2}},  // a gap
      {kSampB, 0x3, {1, 0, 2, 3}, true, 0x3, {1, 0}},  // swizzled
      {kSampB, 0x6, {0, 3, 3, 3}, true, 0x8, {3, 3}},  // swizzled: reads w only
      {kSampC, 0x5, {0, 1, 2, 3}, true, 0x5, {0, 2}},
      {kSampB, 0x7, {0, 1, 2, 3}, false, 0x7, {0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.op << " mask " << k.mask);
    Sample f;
    ScIlInstruction* w = f.work(k.op, 3, k.mask);
    for (uint32_t i = 0; i < 4; ++i) w->slot[2].swizzle[i] = k.swizzle[i];
    ASSERT_EQ(f.build(w), 1);
    ScInstruction* s = f.sampling();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->componentMask & 0xF, k.nodeMask);
    std::vector<ScInstruction*> after;
    for (ScInstruction* n = s->next; n && n != f.cursor; n = n->next) after.push_back(n);
    if (!k.move) {
      EXPECT_TRUE(after.empty());
      EXPECT_EQ(s->dst.reg, tempId(1, 0));
      continue;
    }
    EXPECT_NE(s->dst.reg, tempId(1, 0));
    ASSERT_EQ(after.size(), size_t(__builtin_popcount(k.mask)));
    uint32_t i = 0;
    for (uint32_t c = 0; c < 4 && i < 2; ++c) {
      if (!(k.mask >> c & 1)) continue;
      EXPECT_EQ(after[i]->dst.reg, tempId(1, c));
      EXPECT_EQ(after[i]->src[0].reg, s->dst.reg + k.moveSelectors[i]) << c;
      ++i;
    }
  }
}

// sample_l with an immediate lod: the immediate-lod form on two
// coordinates without offsets, for a level that encodes as zero (the code
// words carry no immediate); otherwise the lod is a payload component.
TEST(SampleBuilder, ImmediateForms) {
  struct Case {
    uint32_t op, dim;
    uint32_t lod;  // operand 3's x
    uint32_t offsets;
    uint16_t capability;
    uint32_t want, immediate, payload;
  } cases[] = {
      {kSampL, 3, iltest::f2u(0.0f), 0, 0, kSampLImm, 0x200, 2},
      {kSampL, 3, iltest::f2u(0.001f), 0, 0, kSampLImm, 0x200, 2},  // rounds to zero
      {kSampL, 3, iltest::f2u(1.0f), 0, 0, kSampL, 0, 3},
      {kSampL, 3, iltest::f2u(1.5f), 0, 0, kSampL, 0, 3},
      {kSampL, 3, iltest::f2u(-20.0f), 0, 0, kSampL, 0, 3},
      {kSampL, 3, iltest::f2u(1.5f), 0x21F, 0, kSampL, 0x200 | 0x21F << 10, 3},
      {kSampL, 5, iltest::f2u(1.5f), 0, 0, kSampL, 0, 4},
      {kSampLd2dms, 4, 0, 0, 0, kSampLd2dmsImm, 0x200, 2},
      {kSampLd2dms, 4, 16, 0, 0, kSampLd2dms, 0, 3},  // past the 4-bit field
      {kSampLd2dms, 4, 5, 0, 0, kSampLd2dms, 0, 3},
      {kSampLd, 1, 0, 0, 1, kSampLdImm, 0x200, 1},
      {kSampLd, 1, 0, 0, 0, kSampLd, 0, 1},
  };
  for (const uint32_t chip : kChips)
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << "chip " << chip << " case " << (&k - cases));
      Sample f(kSm5Pixel, chip);
      f.compile.host.deviceWord = k.capability;
      ScIlInstruction* w = f.work(k.op, k.dim);
      w->slot[3] = iltest::lit(k.lod, 0, 0, 0);
      // The multisample load's separate operand differs from the tested one.
      w->slot[2] = iltest::lit(9);
      w->slot[2].type = kSampler;
      w->setTexelOffsets(k.offsets);
      ASSERT_EQ(f.build(w), 1);
      ScInstruction* s = f.sampling();
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->opcode, k.want);
      EXPECT_EQ(s->sampleImmediate & 0x7FFE00u, k.immediate);
      EXPECT_EQ(payloadBits(s), k.payload - 1);
      const bool explicitLod = chip == 17 && k.want == kSampL && k.dim == 3;
      EXPECT_EQ(bool(f.state->stateFlags & kScStateExplicitLod), explicitLod);
      EXPECT_EQ(f.state->explicitLodResources, explicitLod ? 2u : 0u);
    }
}

// A dynamically indexed sampler: its index is computed into a temporary
// that a second SAMP_EX names; no immediate encoding is done.
TEST(SampleBuilder, DynamicallyIndexedSampler) {
  for (const uint32_t chip : kChips) {
    Sample f(kSm5Vertex, chip);
    ScIlInstruction* w = f.work(kSampB, 3);
    w->setTexelOffsets(0x123);
    w->slot[2].index = 2;
    w->slot[2].flags = kScIlOperandRelative;
    w->slot[scIlIndexAddressSlot(2)] = reg(kTemp, 7, 1, 1, 1, 1);
    ASSERT_EQ(f.build(w), 1);
    ScInstruction* s = f.sampling();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->startInfo & (kScSampleDynamicResource | kScSampleDynamicSampler),
              kScSampleDynamicSampler);
    EXPECT_EQ(s->sampleImmediate & 0x7FFE00u, 0u) << "no offsets with a dynamic index";
    ASSERT_NE(s->samplerIndex, nullptr);
    ScInstruction* ex = s->groupNext;
    ASSERT_NE(ex, nullptr);
    EXPECT_EQ(ex->opcode, kSampEx);
    EXPECT_EQ(s->groupFlags & 6, 6);
    EXPECT_EQ(ex->src[0].kind, uint32_t(kScKindNull));
    EXPECT_EQ(ex->src[1].reg & ~3u, s->samplerIndex->dst.reg & ~3u);
    EXPECT_EQ(f.state->samplerUsedMask, 0xFFFF);
    nodeeval::Machine in;
    in.set(0, tempId(7, 1), 3);
    setVector(in, 2, {1, 2, 3, 4});
    setVector(in, 3, {1, 2, 3, 4});
    const nodeeval::Machine out = f.run(in, s);
    EXPECT_EQ(out.get(0, s->samplerIndex->dst.reg), 5u) << "base 2 + r7.y";
  }
}

// Samples with the same non-identity coordinate swizzle share one copy in a
// block; another block, another phase or wrapped temporaries do not. A
// repeated immediate bias is not loaded again while the component still
// holds it.
TEST(SampleBuilder, CoordinateCopyCache) {
  enum Between { kNothing, kOtherBlock, kOtherPhase, kRegisterBias, kWrap, kWritten };
  struct Case {
    Between between;
    bool shared, biasReused;
  } cases[] = {
      {kNothing, true, true},       {kOtherBlock, false, false}, {kOtherPhase, false, false},
      {kRegisterBias, true, false}, {kWrap, false, false},       {kWritten, true, false},
  };
  for (const uint32_t chip : kChips)
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << "chip " << chip << " case " << k.between);
      Sample f(kSm5Pixel, chip);
      auto sample = [&](uint32_t block, uint32_t phase, ScIlOperand bias) {
        ScIlInstruction* w = f.work(kSampB, 3);
        w->slot[0] = reg(kTemp, 2, 1, 0, 2, 3);
        w->slot[3] = bias;
        w->blockIndex = block;
        w->phaseIndex = phase;
        ScInstruction* at = f.cursor;
        EXPECT_EQ(f.build(w), 1);
        return at;
      };
      const ScIlOperand bias = iltest::lit(iltest::f2u(0.5f));
      sample(2, 0, bias);
      const uint32_t temp = f.program->sampleCoordCache.temp;
      if (k.between == kRegisterBias) sample(2, 0, reg(kTemp, 3, 0, 0, 0, 0));
      if (k.between == kWrap) {
        // The numbers start over and the copy's number goes to someone else.
        f.program->tempCounter = 5119;
        EXPECT_EQ(scNewTempRegisterId(f.state), temp);
      }
      if (k.between == kWritten) {
        // Something else writes the bias component of the shared copy.
        ScIlInstruction* m = f.op(0x1, {reg(kTemp, 5, 0, 0, 0, 0)});
        m->dst[0] = rd(temp, 0x4);
        m->presence |= kScPresenceDest;
        ASSERT_EQ(scLowerMov(f.host(), m, &f.cursor), 1);
      }
      const uint32_t block = k.between == kOtherBlock ? 3 : 2;
      const ScInstruction* second = sample(block, k.between == kOtherPhase ? 1 : 0, bias);
      EXPECT_EQ(f.program->sampleCoordCache.temp == temp, k.shared);
      // The second sample's bias move: from the temporary itself, or the immediate.
      const ScInstruction* biasMove = second;
      const uint32_t biasId = tempId(f.program->sampleCoordCache.temp, 2);
      while (biasMove && biasMove != f.cursor && biasMove->dst.reg != biasId)
        biasMove = biasMove->next;
      ASSERT_TRUE(biasMove && biasMove != f.cursor);
      EXPECT_EQ(biasMove->src[0].kind == kScKindImmediate, !k.biasReused);
      // The copy holds the coordinates and the bias whichever way it was filled.
      nodeeval::Machine in;
      setVector(in, 2, {1, 2, 3, 4});
      in.setFloat(0, tempId(3, 0), 7.0f);
      in.setFloat(0, tempId(5, 0), 0.5f);
      const nodeeval::Machine out = f.run(in, biasMove->next);
      const uint32_t t = f.program->sampleCoordCache.temp;
      EXPECT_FLOAT_EQ(out.getFloat(0, tempId(t, 0)), 2.0f);
      EXPECT_FLOAT_EQ(out.getFloat(0, tempId(t, 1)), 1.0f);
      EXPECT_FLOAT_EQ(out.getFloat(0, tempId(t, 2)), 0.5f);
    }
}

// A projected SM3 lookup through a sampler of type 5: the divide by w comes
// before the scale, which writes x and y only.
TEST(SampleBuilder, Sm3ProjectedScaledLookup) {
  for (const uint32_t chip : kChips) {
    Sample f(0xFFFF0300, chip);
    f.state->samplerTypes[2] = 5;
    ScIlInstruction* w = f.op(kSamp, rd(1, 0xF),
                              {reg(kTemp, 2, 0, 1, 2, 3), reg(kSampler, 2, 0, 1, 2, 3),
                               reg(kSampler, 2, 0, 1, 2, 3)});
    w->control = 1;
    ASSERT_EQ(f.build(w), 1);
    ScInstruction* s = f.sampling();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->opcode, chip == 17 ? kSampleLz : kSamp);
    EXPECT_EQ(payloadBits(s), 1u);
    nodeeval::Machine in;
    setVector(in, 2, {2, 4, 6, 2});
    for (const ScInstruction* n : f.nodes())
      if (n->src[1].kind == kScKindConstant) in.setFloat(n->src[1].kind, n->src[1].reg, 10.0f);
    const nodeeval::Machine out = f.run(in, s);
    const uint32_t base = s->src[0].reg & ~3u;
    EXPECT_FLOAT_EQ(out.getFloat(0, base), 10.0f);
    EXPECT_FLOAT_EQ(out.getFloat(0, base + 1), 20.0f);
  }
}

TEST(SampleBuilder, FailedStepFailsTheBuild) {
  Sample f;
  ScIlInstruction* w = f.work(kSampB, 3);
  w->slot[0] = reg(99, 0, 1, 0, 2, 3);  // a register type the mapping refuses
  EXPECT_EQ(f.build(w), 0);
  Sample g;
  EXPECT_EQ(g.build(g.work(kSampEx, 3)), 0) << "a word without a payload row";
  Sample h;
  EXPECT_EQ(h.build(h.work(0x80230f58, 0)), 0) << "gradients over four coordinates overflow";
}

}  // namespace

namespace {

// Whole compiles of explicit levels on a 2D texture: an immediate level of
// any value compiles (one the code words cannot carry stays in the payload)
// as a register level does.
TEST(SampleBuilderCompile, AnImmediateLevelOfAnyValueCompiles) {
  for (const char* level : {"l(0.0)", "l(1.0)", "l(-2.5)", "l(15.0)", "v1.z"}) {
    SCOPED_TRACE(level);
    const std::string text =
        std::string("ps_4_0\ndcl_resource t0, texture2d, float\ndcl_sampler s0\n"
                    "dcl_input_ps linear v1.xyzw\ndcl_output o0.xyzw\n"
                    "sample_l o0.xyzw, v1.xyxx, t0.xyzw, s0, ") +
        level + "\nret\n";
    EXPECT_GE(qmtest::compileWithForcedOptions(text, {}, [](ScCompileSteps&) {}), 0);
  }
}

}  // namespace
