// The coordinate fix-ups before sampling, run through the node evaluator:
// what the rewritten coordinate operand reads after the emitted arithmetic.
#include <gtest/gtest.h>

#include "int_lowering_fixture.h"
#include "node_eval.h"
#include "shaderbackend/driver_constants.h"
#include "shaderbackend/lowering/sampling.h"

namespace {

using namespace lowtest;
using nodeeval::asBits;

// Runs each coordinate fix-up on a hand-built sampling record and checks the values it produces,
// not the instructions. A fix-up inserts nodes in front of the cursor and points the record's
// slots at the registers they write; the evaluator then executes those nodes on chosen inputs, and
// the test reads back through the slot. Call order matters within a test, because gradient
// projection takes the register returned by cube normalisation.
constexpr uint32_t kSm5Pixel = 0xFFFF0500, kPs30 = 0xFFFF0300;

struct Fixups : Lowering {
  explicit Fixups(uint32_t version, uint32_t chip = 17) : Lowering(version, chip) {}
  ScHost* host() { return &compile.host; }
  // A work record sampling through resource (type, index) at temporary 2.
  ScIlInstruction* work(uint32_t resourceType, uint32_t index) {
    // Slot 0 holds the coordinates, and slot 3 is a spare temporary that serves as gradient or
    // bias. Type 10 fills the resource and sampler slots alike; other types pair with a type 4
    // sampler.
    ScIlInstruction* w = op(0x80230f00u, rd(1, 0xF),
                            {reg(kTemp, 2, 0, 1, 2, 3), reg(resourceType, index, 0, 1, 2, 3),
                             reg(resourceType == 10 ? 10 : 4, index, 0, 1, 2, 3), reg(kTemp, 3, 0, 1, 2, 3)});
    return w;
  }
  // What operand 0 reads at component c after running the emitted nodes.
  static float read(const nodeeval::Machine& m, const ScIlOperand& o, uint32_t c) {
    EXPECT_EQ(o.type, kTemp);
    return m.getFloat(kScKindGeneral, tempId(o.index, o.swizzle[c]));
  }
  nodeeval::Machine run(nodeeval::Machine m) {
    // Emitted nodes end just before the cursor. If the cursor is still the first node, nothing was
    // emitted and there is no range to run.
    if (cursor != first) m.run(first, cursor->prev);
    EXPECT_TRUE(m.errors().empty()) << (m.errors().empty() ? "" : m.errors()[0]);
    return m;
  }
};

void setVector(nodeeval::Machine& m, uint32_t t, const float (&v)[4]) {
  for (uint32_t c = 0; c < 4; ++c) m.setFloat(kScKindGeneral, tempId(t, c), v[c]);
}

TEST(CubeFixup, CoordinatesAreDividedByTheMajorMagnitude) {
  struct Case {
    uint32_t version, type, dimension, control;
    bool cube, wCopied;
  };
  // Which dimension counts as a cube depends on the register type: 3 does for type 10 but not for
  // type 3, where 6 and 10 do. Component w is expected only for dimension 10 or control 1.
  const Case cases[] = {
      {kSm5Pixel, 3, 6, 0, true, false},  {kSm5Pixel, 3, 10, 0, true, true},
      {kSm5Pixel, 3, 3, 0, false, false}, {kPs30, 10, 3, 0, true, false},
      {kPs30, 10, 3, 1, true, true},      {kPs30, 10, 2, 0, false, false},
  };
  for (const uint32_t chip : kChips)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << c.version << std::dec << " dim " << c.dimension
                                      << " control " << c.control << " chip " << chip);
      Fixups f(c.version, chip);
      if (c.type == 10) f.state->samplerTypes[1] = c.dimension;
      else f.state->resources[1].dimension = uint8_t(c.dimension);
      ScIlInstruction* w = f.work(c.type, 1);
      w->control = c.control;
      uint32_t m = 0;
      ASSERT_EQ(scNormalizeCubeCoords(f.host(), w, w, &f.cursor, &m), 1);
      if (!c.cube) {
        EXPECT_EQ(m, kScNone);
        EXPECT_EQ(f.cursor, f.first) << "nothing is emitted for other resources";
        EXPECT_EQ(w->slot[0].index, 2u);
        continue;
      }
      nodeeval::Machine in;
      // The largest magnitude among x, y and z is 2, so all three are halved and keep their signs.
      // The 7 in w must not be chosen.
      setVector(in, 2, {0.5f, -2.0f, 1.0f, 7.0f});
      const nodeeval::Machine out = f.run(in);
      EXPECT_FLOAT_EQ(Fixups::read(out, w->slot[0], 0), 0.25f);
      EXPECT_FLOAT_EQ(Fixups::read(out, w->slot[0], 1), -1.0f);
      EXPECT_FLOAT_EQ(Fixups::read(out, w->slot[0], 2), 0.5f);
      EXPECT_EQ(out.has(kScKindGeneral, tempId(w->slot[0].index, 3)), c.wCopied);
      // Register m carries the magnitude in x and its reciprocal in y, here 2 and 1/2.
      EXPECT_FLOAT_EQ(out.getFloat(kScKindGeneral, tempId(m, 0)), 2.0f);
      EXPECT_FLOAT_EQ(out.getFloat(kScKindGeneral, tempId(m, 1)), 0.5f);
    }
}

TEST(CubeFixup, GradientsAreProjectedOntoTheMajorFace) {
  Fixups f(kSm5Pixel);
  f.state->resources[1].dimension = 6;
  ScIlInstruction* w = f.work(3, 1);
  w->opcode = 0x80230f0c;  // SAMP_G
  w->slot[4] = reg(kTemp, 4, 0, 1, 2, 3);
  w->presence |= scPresenceSource(4);
  // Copied before normalisation redirects slot 0, so that the projection can still be given the
  // undivided coordinates.
  const ScIlInstruction before = *w;
  uint32_t m = 0;
  ASSERT_EQ(scNormalizeCubeCoords(f.host(), w, w, &f.cursor, &m), 1);
  ASSERT_EQ(scProjectCubeGradients(f.host(), w, &before, &f.cursor, m), 1);
  nodeeval::Machine in;
  // Major axis -y (magnitude 2): the derivative of c / |c.y| along dx.
  setVector(in, 2, {0.5f, -2.0f, 1.0f, 0.0f});
  setVector(in, 3, {0.1f, 0.2f, 0.3f, 0.0f});
  setVector(in, 4, {0.0f, 0.4f, 0.0f, 0.0f});
  in.setPredicate(1, true);
  const nodeeval::Machine out = f.run(in);
  // t = (0.25, -1, 0.5); px = (t * -dx.y - dx) / 2 for a negative major axis.
  const float t[3] = {0.25f, -1.0f, 0.5f}, dx[3] = {0.1f, 0.2f, 0.3f}, dy[3] = {0.0f, 0.4f, 0.0f};
  // For k = 0 along dx this is (0.25 * -0.2 - 0.1) * 0.5 = -0.075; for k = 1, the major axis, the
  // terms cancel to 0.
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(Fixups::read(out, w->slot[3], k), (t[k] * -dx[1] - dx[k]) * 0.5f, 1e-6f) << k;
    EXPECT_NEAR(Fixups::read(out, w->slot[4], k), (t[k] * -dy[1] - dy[k]) * 0.5f, 1e-6f) << k;
  }
  EXPECT_TRUE(out.predicate(1)) << "predicate 1 is restored";
}

TEST(RectFixup, CoordinatesAreDividedByTheSizeInBufferSeventeen) {
  for (const uint32_t chip : kChips) {
    Fixups f(kSm5Pixel, chip);
    f.state->resources[0].dimension = 3;
    f.state->resources[5].dimension = 11;
    f.state->resources[5].sequence = 1;
    f.state->resources[0].sequence = 0;
    f.state->resourceSequenced[0] = 0x21;
    f.state->nextResourceSequence = 2;
    ScIlInstruction* w = f.work(3, 5);
    w->slot[0] = reg(kTemp, 2, 1, 0, 2, 3);  // coordinates read as (y, x)
    ASSERT_EQ(scNormalizeRectCoords(f.state, w, w, &f.cursor), 1);
    nodeeval::Machine in;
    // Through the swapped swizzle the coordinates are (32, 16), so 32 / 64 and 16 / 32 both give
    // 0.5. Ignoring the swizzle would give 0.25 and 1.
    setVector(in, 2, {16.0f, 32.0f, 0.0f, 0.0f});
    // The element is looked up by resource 5's sequence number, 1, not by its index.
    const uint32_t e = scDriverViewElement(f.state->driverConstants, 1);
    const uint32_t size[4] = {64, 32, 1, 1};
    // A constant id packs the buffer from bit 14, the element from bit 2 and the component in the
    // low two bits. Sizes are stored as integers, so the emitted code has to convert them before
    // dividing.
    for (uint32_t c = 0; c < 4; ++c) in.set(kScKindConstant, 17u << 14 | e << 2 | c, size[c]);
    const nodeeval::Machine out = f.run(in);
    EXPECT_FLOAT_EQ(Fixups::read(out, w->slot[0], 0), 0.5f);
    EXPECT_FLOAT_EQ(Fixups::read(out, w->slot[0], 1), 0.5f);
    EXPECT_TRUE(f.state->viewConstantsRead[0] >> 5 & 1);
  }
}

TEST(Sm3Fixups, ProjectedLookupAndSamplerScale) {
  Fixups f(kPs30);
  ScIlInstruction* w = f.work(10, 2);
  ASSERT_EQ(scProjectCoords(f.state, w, &f.cursor), 1);
  for (const ScInstruction* n : f.nodes()) EXPECT_TRUE(n->markFlags & kScMarkLaneExchange);
  EXPECT_EQ(w->slot[3].index, w->slot[0].index) << "a bias reads the projected register";
  ASSERT_EQ(scScaleSm3SamplerCoords(f.state, w, w, &f.cursor), 1);
  nodeeval::Machine in;
  setVector(in, 2, {1.0f, 2.0f, 3.0f, 4.0f});
  in.set(kScKindConstant, 0, 0);
  const std::vector<ScInstruction*> n = f.nodes();
  // The last two nodes must be the scales of x and then y, with the constant in source 1.
  // Projection by w = 4 gives 0.25 and 0.5, and the unequal factors 100 and 10 turn these into 25
  // and 5, which exposes a swap.
  const ScInstruction* scale = n.back();
  // c[250] is the scale of sampler 2.
  in.setFloat(scale->src[1].kind, scale->src[1].reg, 10.0f);
  in.setFloat(n[n.size() - 2]->src[1].kind, n[n.size() - 2]->src[1].reg, 100.0f);
  const nodeeval::Machine out = f.run(in);
  EXPECT_FLOAT_EQ(Fixups::read(out, w->slot[0], 0), 100.0f * 0.25f);
  EXPECT_FLOAT_EQ(Fixups::read(out, w->slot[0], 1), 10.0f * 0.5f);
}

// Every SM1-3 sampler's scale is a constant inside the 256 float constants:
// samplers 0-7 at c[248 + s], samplers 8-15 at c[240 + s - 8], each read
// from its own register; no sampler past 15 has one.
TEST(Sm3Fixups, EachSamplerScalesByItsOwnConstant) {
  struct Case {
    uint32_t sampler;
    int constant;  // -1: refused
  };
  // Covers both ends of each run of eight and the first sampler that is refused; sampler 9 gives
  // 240 + 9 - 8 = 241.
  const Case cases[] = {{0, 248}, {2, 250}, {7, 255}, {8, 240}, {9, 241}, {15, 247}, {16, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sampler);
    Fixups f(kPs30);
    ScIlInstruction* w = f.work(10, c.sampler);
    if (c.constant < 0) {
      EXPECT_EQ(scScaleSm3SamplerCoords(f.state, w, w, &f.cursor), 0);
      EXPECT_TRUE(f.nodes().empty());
      continue;
    }
    ASSERT_EQ(scScaleSm3SamplerCoords(f.state, w, w, &f.cursor), 1);
    // Banks hold 16 constants each, so c[250] is register 10 of bank 15.
    EXPECT_EQ(scBankRegisterMask(f.state->constantBanks[c.constant / 16], c.constant % 16) & 3, 3u)
        << "the program reads the scale's x and y";
    nodeeval::Machine in;
    setVector(in, 2, {3.0f, 5.0f, 0.0f, 0.0f});
    uint32_t reads = 0;
    for (const ScInstruction* n : f.nodes()) {
      const ScOperand& scale = n->src[1];
      if (scale.kind != kScKindConstant) continue;
      EXPECT_EQ((scale.reg >> 14) * 16 + (scale.reg >> 2 & 15), uint32_t(c.constant));
      in.setFloat(scale.kind, scale.reg, (scale.reg & 3) == 0 ? 0.5f : 0.25f);
      ++reads;
    }
    // Without this count the test could not tell that the loop had met a constant operand at all.
    EXPECT_GT(reads, 0u);
    const nodeeval::Machine out = f.run(in);
    EXPECT_FLOAT_EQ(Fixups::read(out, w->slot[0], 0), 1.5f);
    EXPECT_FLOAT_EQ(Fixups::read(out, w->slot[0], 1), 1.25f);
  }
}

}  // namespace
