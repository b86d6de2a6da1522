// The SM1-3 texture operations, texkill and discard through their opcode
// rows' lowering slots, on both chip types: the lookups they arrange (read
// back through the node evaluator), the matrix rows recorded across IL
// records, and the live mask the kill sequences leave.
#include <gtest/gtest.h>

#include <set>

#include "int_lowering_fixture.h"
#include "node_eval.h"
#include "shaderbackend/driver_constants.h"
#include "shaderbackend/lowering/texture_ops.h"

namespace {

using namespace lowtest;

constexpr uint32_t kTexture = 3, kSampler = 10;
constexpr uint32_t kPs11 = 0xFFFF0101, kPs14 = 0xFFFF0104, kPs30 = 0xFFFF0300;
constexpr uint32_t kOpTexcoord = 0x40, kOpTexkill = 0x41, kOpTex = 0x42, kOpTexbeml = 0x44,
                   kOpM3x3pad = 0x49, kOpM3x3tex = 0x4a, kOpDiscard = 0x8d;

bool isSampling(const ScInstruction* n) {
  const uint32_t k = n->opcode & 0xFFFF;
  return k >= 0x0F00 && k <= 0x0FFF;
}

struct Tex : Lowering {
  explicit Tex(uint32_t version, uint32_t chip = 17) : Lowering(version, chip) {}
  ScInstruction* sampling() const {
    for (ScInstruction* n : nodes())
      if (isSampling(n)) return n;
    return nullptr;
  }
  // Runs every node before `end` (to the cursor when null) but the sampling
  // and pixel-mask words; inputs read anywhere hold `input`.
  nodeeval::Machine run(nodeeval::Machine in, const ScInstruction* end = nullptr,
                        float input = 0) {
    for (const ScInstruction* n : nodes())
      for (const ScOperand& s : n->src)
        if (s.kind == kScKindInput && !in.has(s.kind, s.reg)) in.setFloat(s.kind, s.reg, input);
    for (const ScInstruction* n = first; n && n != cursor && n != end; n = n->next)
      if (!isSampling(n) && (n->opcode & 0xFFFF) != 0x1805) in.run(n, n);
    EXPECT_TRUE(in.errors().empty()) << (in.errors().empty() ? "" : in.errors()[0]);
    return in;
  }
};

void setVector(nodeeval::Machine& m, uint32_t t, const float (&v)[4]) {
  for (uint32_t c = 0; c < 4; ++c) m.setFloat(kScKindGeneral, tempId(t, c), v[c]);
}

TEST(TextureOps, TexcoordClampsOnlyBelow14) {
  for (const uint32_t chip : kChips) {
    Tex a(kPs11, chip);
    ASSERT_EQ(a.lower(a.op(kOpTexcoord, dst(kTexture, 0, 0xF), {})), 1);
    ASSERT_FALSE(a.nodes().empty());
    const ScInstruction* w = a.nodes().back();
    EXPECT_FLOAT_EQ(a.run({}, nullptr, 1.5f).getFloat(w->dst.kind, w->dst.reg), 1.0f);

    Tex b(kPs14, chip);
    ASSERT_EQ(b.lower(b.op(kOpTexcoord, rd(0, 0xF), {reg(kTexture, 0, 0, 1, 2, 3)})), 1);
    ASSERT_FALSE(b.nodes().empty());
    EXPECT_FLOAT_EQ(b.run({}, nullptr, 1.5f).getFloat(0, tempId(0, 3)), 1.5f);

    Tex c(0xFFFF0200, chip);
    ASSERT_EQ(c.lower(c.op(kOpTexcoord, rd(0, 0xF), {reg(kTexture, 0, 0, 1, 2, 3)})), 1);
    EXPECT_TRUE(c.nodes().empty());
  }
}

// texld with control 1 reads (x/w, y/w, z/w); a cube sampler's coordinates
// arrive divided by their major magnitude.
TEST(TextureOps, ProjectedAndCubeTexld) {
  struct Case {
    uint32_t control, samplerType;
    float in[4], expect[3];
  } cases[] = {
      {1, 4, {2, 4, 6, 2}, {1, 2, 3}},
      {0, 3, {0.5f, -2, 1, 1}, {0.25f, -1, 0.5f}},
  };
  for (const uint32_t chip : kChips)
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << "chip " << chip << " control " << k.control);
      Tex f(kPs30, chip);
      f.state->samplerTypes[0] = uint8_t(k.samplerType);
      ScIlInstruction* il =
          f.op(kOpTex, rd(1, 0xF), {reg(kTemp, 2, 0, 1, 2, 3), reg(kSampler, 0, 0, 1, 2, 3)});
      il->control = k.control;
      ASSERT_EQ(f.lower(il), 1);
      ScInstruction* s = f.sampling();
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->componentMask >> 24 & 3, 2u) << "three coordinates";
      nodeeval::Machine in;
      setVector(in, 2, k.in);
      const nodeeval::Machine out = f.run(in, s);
      for (uint32_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(out.getFloat(0, (s->src[0].reg & ~3u) + i), k.expect[i]) << i;
    }
}

// texm3x3pad t1, t0 / texm3x3pad t2, t0 / texm3x3tex t3, t0: the dot
// products read inputs 1, 2, 3, and the pending rows are used up.
TEST(TextureOps, MatrixPadsAcrossRecords) {
  for (const uint32_t chip : kChips) {
    Tex f(kPs11, chip);
    const ScIlOperand t0 = reg(kTexture, 0, 0, 1, 2, 3);
    ASSERT_EQ(f.lower(f.op(kOpM3x3pad, dst(kTexture, 1, 0xF), {t0})), 1);
    ASSERT_EQ(f.lower(f.op(kOpM3x3pad, dst(kTexture, 2, 0xF), {t0})), 1);
    EXPECT_TRUE(f.nodes().empty()) << "pads emit nothing";
    EXPECT_EQ(f.program->texMatrixRowCount, 2u);
    ASSERT_EQ(f.lower(f.op(kOpM3x3tex, dst(kTexture, 3, 0xF), {t0})), 1);
    EXPECT_EQ(f.program->texMatrixRowCount, 0u);
    ScInstruction* s = f.sampling();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->componentMask >> 24 & 3, 2u);
    EXPECT_EQ(s->componentMask >> 4 & 0xFF, 3u) << "view 3";
    std::set<uint32_t> inputs;
    for (ScInstruction* n : f.nodes())
      for (const ScOperand& o : n->src)
        if (o.kind == kScKindInput) inputs.insert(o.reg);
    // Texture-coordinate inputs k sit in input registers k + 2.
    EXPECT_EQ(inputs, (std::set<uint32_t>{3, 4, 5}));
  }
  Tex g(kPs11);
  EXPECT_EQ(g.lower(g.op(kOpM3x3tex, dst(kTexture, 3, 0xF), {reg(kTexture, 0)})), 0)
      << "no recorded rows";
  for (uint32_t i = 0; i < 2; ++i)
    ASSERT_EQ(g.lower(g.op(kOpM3x3pad, dst(kTexture, 1 + i, 0xF), {reg(kTexture, 0)})), 1);
  EXPECT_EQ(g.lower(g.op(kOpM3x3pad, dst(kTexture, 3, 0xF), {reg(kTexture, 0)})), 0)
      << "a third pending row";
}

// texkill keeps the pixel only when every tested component is at least 0:
// x, y and z below 2.0, the write mask from 2.0.
TEST(TextureOps, TexkillTestsEachComponent) {
  struct Case {
    uint32_t version, mask;
    float r0[4];
    bool alive;
  } cases[] = {
      {0xFFFF0200, 0x9, {1, -1, -1, 1}, true},  {0xFFFF0200, 0x9, {1, 1, 1, -1}, false},
      {0xFFFF0200, 0x9, {-1, 1, 1, 1}, false},  {kPs14, 0x9, {1, 1, 1, -1}, true},
      {kPs14, 0x1, {1, 1, -0.5f, 1}, false},    {0xFFFF0200, 0x2, {-1, 0, -1, -1}, true},
  };
  for (const uint32_t chip : kChips)
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << "chip " << chip << std::hex << " v " << k.version
                                      << " mask " << k.mask << std::dec << " " << k.r0[0] << " "
                                      << k.r0[1] << " " << k.r0[2] << " " << k.r0[3]);
      Tex f(k.version, chip);
      ASSERT_EQ(f.lower(f.op(kOpTexkill, rd(0, k.mask), {})), 1);
      const std::vector<ScInstruction*> n = f.nodes();
      ASSERT_FALSE(n.empty());
      EXPECT_EQ(n.back()->opcode & 0xFFFF, 0x1805u) << "the pixel mask follows";
      const ScInstruction* live = n[n.size() - 2];
      nodeeval::Machine in;
      setVector(in, 0, k.r0);
      const nodeeval::Machine out = f.run(in);
      EXPECT_EQ(out.predicate(live->dst.reg), k.alive);
    }
}

// discard_nz on r0.x keeps the pixel when r0.x is 0, discard_z when it is not.
TEST(TextureOps, DiscardTestAndInformationBit) {
  struct Case {
    bool nonzero;
    uint32_t x;
    bool alive;
  } cases[] = {{true, 0, true}, {true, 3, false}, {false, 0, false}, {false, 3, true}};
  for (const uint32_t chip : kChips)
    for (const Case& k : cases) {
      Tex f(kSm4Pixel, chip);
      ASSERT_EQ(f.lower(f.test(kOpDiscard, r(0), k.nonzero)), 1);
      EXPECT_EQ(f.state->shaderInfo & 4u, 4u);
      EXPECT_EQ(f.state->shaderInfo & 1u, 0u);
      const std::vector<ScInstruction*> n = f.nodes();
      ASSERT_GE(n.size(), 3u);
      EXPECT_EQ(n.back()->opcode & 0xFFFF, 0x1805u);
      nodeeval::Machine in;
      in.set(kScKindGeneral, tempId(0, 0), k.x);
      const nodeeval::Machine out = f.run(in);
      EXPECT_EQ(out.predicate(n[n.size() - 2]->dst.reg), k.alive) << k.nonzero << " " << k.x;
    }
  Tex v(kSm4Vertex);
  ASSERT_EQ(v.lower(v.test(kOpDiscard, r(0), true)), 1);
  for (ScInstruction* n : v.nodes()) EXPECT_NE(n->opcode & 0xFFFF, 0x1805u) << "pixels only";
}

// texdepth r5: depth r5.x / r5.y, 1.0 when r5.y is 0; the program is
// marked as writing depth.
TEST(TextureOps, TexdepthDividesOrWritesOne) {
  struct Case {
    float x, y, depth;
  } cases[] = {{3, 0, 1.0f}, {3, 2, 1.5f}, {-1, 4, -0.25f}};
  for (const uint32_t chip : kChips)
    for (const Case& k : cases) {
      Tex f(kPs14, chip);
      ASSERT_EQ(f.lower(f.op(0x57, rd(5, 0xF), {})), 1);
      EXPECT_EQ(f.state->shaderInfo & 1u, 1u);
      const std::vector<ScInstruction*> n = f.nodes();
      ASSERT_FALSE(n.empty());
      // The depth output is what the move of 1.0 writes.
      const ScInstruction* depth = nullptr;
      for (const ScInstruction* m : n)
        if (m->src[0].kind == kScKindImmediate && m->src[0].reg == 0x3F800000u) depth = m;
      ASSERT_NE(depth, nullptr);
      nodeeval::Machine in;
      setVector(in, 5, {k.x, k.y, 0, 0});
      ASSERT_TRUE(in.run(f.first, n.back())) << in.errors()[0];
      EXPECT_FLOAT_EQ(in.getFloat(depth->dst.kind, depth->dst.reg), k.depth) << k.x << "/" << k.y;
    }
}

// texbeml t1, t0: the matrix of stage 1 (buffer 14, element 3) and the
// luminance constant 235.
TEST(TextureOps, BumpEnvironmentConstants) {
  for (const uint32_t chip : kChips) {
    Tex f(kPs11, chip);
    ASSERT_EQ(f.lower(f.op(kOpTexbeml, dst(kTexture, 1, 0xF), {reg(kTexture, 0, 0, 1, 2, 3)})), 1);
    std::set<uint32_t> constants;
    for (ScInstruction* n : f.nodes())
      for (const ScOperand& o : n->src)
        if (o.kind == kScKindConstant) constants.insert(o.reg >> 2);
    const uint32_t lum = kScBumpEnvLuminanceConstant + 1;
    EXPECT_EQ(constants, (std::set<uint32_t>{kScBumpEnvMatrixBuffer << 12 | 3,
                                             (lum / 16) << 12 | lum % 16}));
    EXPECT_EQ(scBankRegisterMask(f.state->constantBanks[kScBumpEnvMatrixBuffer], 3), 0xFu);
    ScInstruction* s = f.sampling();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->componentMask >> 24 & 3, 1u) << "two coordinates";
  }
}

}  // namespace
