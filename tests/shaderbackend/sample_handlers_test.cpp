// The SM4/SM5 texture-read handlers through their opcode rows: the table
// against the descriptor rows, the operand arrangement each row hands the
// sample builder (result swizzle, gather channel, packed gather offsets, the
// multisample load's sample index) and the payloads read back through the
// node evaluator.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "int_lowering_fixture.h"
#include "node_eval.h"
#include "shaderbackend/lowering/sample_handlers.h"
#include "shaderbackend/lowering/sampling.h"

namespace {

using namespace lowtest;

constexpr uint32_t kSm5Pixel = 0xFFFF0500, kPs30 = 0xFFFF0300;
constexpr uint32_t kView = 3, kSampler = 10;
constexpr uint32_t kSampLd = 0x80230f10, kSampLd2dms = 0x80230f24, kSampLd2dmsImm = 0x80230f38,
                   kSampL = 0x80230f08, kSampLImm = 0x80230f30, kSampC = 0x80230f14,
                   kSampGth4 = 0x80230f80,
                   kSampGth4Po = 0x80230fa0, kSampGth4PoC = 0x80230fb0, kSampEx = 0x80260ff0;

bool isSampling(const ScInstruction* n) {
  const uint32_t k = n->opcode & 0xFFFF;
  return k >= 0x0F00 && k <= 0x0FFF && k != 0x0FF0;
}
bool isBfi(const ScInstruction* n) { return (n->opcode & 0xFFFF) == 0x08a4; }

struct Handlers : Lowering {
  explicit Handlers(uint32_t version = kSm5Pixel, uint32_t chip = 17) : Lowering(version, chip) {}
  ScIlInstruction* in(uint32_t opcode, uint32_t mask, std::initializer_list<ScIlOperand> srcs) {
    ScIlInstruction* w = op(opcode, rd(1, mask), srcs);
    w->blockIndex = 2;
    return w;
  }
  void declare(uint32_t t, uint32_t dimension) { state->resources[t].dimension = uint8_t(dimension); }
  ScInstruction* sampling() const {
    for (ScInstruction* n : nodes())
      if (isSampling(n)) return n;
    return nullptr;
  }
  uint32_t count(bool (*what)(const ScInstruction*)) const {
    uint32_t k = 0;
    for (ScInstruction* n : nodes()) k += what(n);
    return k;
  }
  // Runs the nodes before the sampling node over `m`.
  nodeeval::Machine run(nodeeval::Machine m) const {
    const ScInstruction* end = sampling();
    for (const ScInstruction* n = first; n && n != end; n = n->next) m.run(n, n);
    EXPECT_TRUE(m.errors().empty()) << (m.errors().empty() ? "" : m.errors()[0]);
    return m;
  }
  // Payload component i: in the sampling node's register, from 4 on in its
  // companion's.
  uint32_t payload(const nodeeval::Machine& m, uint32_t i) const {
    const ScInstruction* s = sampling();
    if (i < 4) return m.get(0, (s->src[0].reg & ~3u) + i);
    EXPECT_NE(s->groupNext, nullptr);
    return s->groupNext ? m.get(0, (s->groupNext->src[0].reg & ~3u) + i - 4) : 0;
  }
};

void setVector(nodeeval::Machine& m, uint32_t t, const uint32_t (&v)[4]) {
  for (uint32_t c = 0; c < 4; ++c) m.set(kScKindGeneral, tempId(t, c), v[c]);
}
uint32_t channelOf(const ScInstruction* n) { return n->componentMask >> 22 & 3; }
uint32_t samplerOf(const ScInstruction* n) { return n->componentMask >> 12 & 0xFF; }
uint32_t resourceOf(const ScInstruction* n) { return n->componentMask >> 4 & 0xFF; }

TEST(SampleHandlers, TableAgreesWithTheOpcodeRows) {
  uint32_t count = 0;
  const ScSampleHandlerRow* rows = scSampleHandlerTable(&count);
  ASSERT_EQ(count, 19u);
#define SC_SLOT_ADDRESS(name) &name,
  const std::set<ScLowerSlot> handlers{SC_SAMPLE_HANDLER_SLOTS(SC_SLOT_ADDRESS)};
#undef SC_SLOT_ADDRESS
  EXPECT_EQ(handlers.size(), 18u);
  std::set<uint32_t> seen;
  for (uint32_t i = 0; i < count; ++i) {
    SCOPED_TRACE(rows[i].mnemonic);
    EXPECT_TRUE(seen.insert(rows[i].ilOpcode).second);
    EXPECT_EQ(scFindSampleHandlerRow(rows[i].ilOpcode), &rows[i]);
    const ScOpcodeInfo* row = scLookupOpcodeInfo(rows[i].ilOpcode);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(handlers.count(row->lower));
    EXPECT_NE(scSamplePayloadCount(rows[i].hwOpcode, 2, 3, 0), 0u) << "the builder knows the word";
  }
  EXPECT_EQ(scFindSampleHandlerRow(0xc4), nullptr);
}

// The common rows on a three-dimensional view (no chip-17 variant change):
// the row's word reaches the node with t2 and s1, the result swizzle is the
// resource's; a sampler-less load names sampler 0 and marks no sampler used.
TEST(SampleHandlers, CommonRowsCarryWordIndicesAndResultSwizzle) {
  struct Case {
    uint32_t il, word;
    bool sampler;
  } cases[] = {
      {0xc5, 0x80230f00, true},  {0xc6, kSampC, true},      {0xc7, 0x80230f18, true},
      {0xc8, 0x80230f08, true},  {0xca, 0x80230f04, true},  {0xc9, 0x80230f0c, true},
      {0x293, 0x80230f58, true}, {0x291, 0x80230f20, true}, {0x292, 0x80230f1c, true},
      {0xec, 0x80230f28, true},  {0xfe, 0x80230f90, true},  {0xad, kSampLd, false},
      {0xf0, 0x80230f50, true},
  };
  for (const uint32_t chip : kChips)
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << "chip " << chip << " il " << std::hex << k.il);
      Handlers f(kSm5Pixel, chip);
      f.declare(2, 5);
      const ScIlOperand resource = reg(kView, 2, 2, 1, 0, 3);  // .zyxw
      std::initializer_list<ScIlOperand> sampled = {
          reg(kTemp, 2, 0, 1, 2, 3), resource, reg(kSampler, 1, 0, 0, 0, 0),
          reg(kTemp, 3, 0, 1, 2, 3), reg(kTemp, 4, 0, 1, 2, 3)};
      ScIlInstruction* w = k.sampler ? f.in(k.il, 0x3, sampled)
                                     : f.in(k.il, 0x3, {reg(kTemp, 2, 0, 1, 2, 3), resource});
      ASSERT_EQ(f.lower(w), 1);
      ScInstruction* s = f.sampling();
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->opcode, k.word);
      EXPECT_EQ(resourceOf(s), 2u);
      EXPECT_EQ(samplerOf(s), k.sampler ? 1u : 0u);
      EXPECT_EQ(f.state->samplerUsedMask, k.sampler ? 2u : 0u);
      // x reads z of the result and y reads y: through a temporary, then a move.
      std::vector<ScInstruction*> moves;
      for (ScInstruction* n = s->next; n && n != f.cursor; n = n->next)
        if (isMove(n)) moves.push_back(n);
      ASSERT_EQ(moves.size(), 2u);
      EXPECT_EQ(moves[0]->dst.reg, tempId(1, 0));
      EXPECT_EQ(moves[0]->src[0].reg, s->dst.reg + (k.word == kSampC ? 0 : 2));
      EXPECT_EQ(moves[1]->src[0].reg, s->dst.reg + 1);
    }
}

// gather4: the sampler's x selector is the gathered channel, the resource's
// swizzle the result swizzle; gather4_c likewise with the reference.
TEST(SampleHandlers, GatherChannelAndResultSwizzle) {
  for (const uint32_t chip : kChips)
    for (const uint32_t channel : {0u, 1u, 3u}) {
      SCOPED_TRACE(testing::Message() << "chip " << chip << " channel " << channel);
      Handlers f(kSm5Pixel, chip);
      f.declare(0, 5);
      ScIlInstruction* w = f.in(0xed, 0xF,
                                {reg(kTemp, 2, 0, 1, 2, 3), reg(kView, 0, 0, 1, 2, 3),
                                 reg(kSampler, 0, channel, channel, channel, channel)});
      ASSERT_EQ(f.lower(w), 1);
      ScInstruction* s = f.sampling();
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->opcode, kSampGth4);
      EXPECT_EQ(channelOf(s), channel);
      EXPECT_EQ(s->dst.reg, tempId(1, 0)) << "the resource's identity swizzle: no move";
    }
  // Two coordinates on chip 17: the two-coordinate gather keeps the channel.
  Handlers g;
  g.declare(0, 3);
  ASSERT_EQ(g.lower(g.in(0xed, 0xF, {reg(kTemp, 2, 0, 1, 2, 3), reg(kView, 0, 0, 1, 2, 3),
                                     reg(kSampler, 0, 2, 2, 2, 2)})),
            1);
  EXPECT_EQ(g.sampling()->opcode, kScSampGather2);
  EXPECT_EQ(channelOf(g.sampling()), 2u);
}

// gather4_po and gather4_po_c: the offsets packed into one component by
// BFI (in place in a register, through a temporary for an immediate), that
// component after the coordinates, the reference behind it.
TEST(SampleHandlers, GatherOffsetPacking) {
  const uint32_t minus1 = 0xFFFFFFFFu, two = 2, three = 3;
  struct Case {
    uint32_t il, dim;
    bool immediate;
    uint32_t sx, sy;  // the offset operand's x and y selectors
    uint32_t bfis, packed;
  } cases[] = {
      {0xff, 3, false, 0, 1, 1, 0xFFFF02FF},   // r1.xy = (-1, 2): the Part's example
      {0xff, 3, false, 2, 3, 1, 0xFFFF02FF},   // through .zw: component z is packed
      {0xff, 3, true, 0, 1, 1, 0xFFFF02FF},    // an immediate goes to a temporary first
      {0x100, 3, false, 0, 1, 1, 0xFFFF02FF},
      {0x100, 0, false, 0, 1, 1, 0xFFFF02FF},
      {0x100, 5, false, 0, 1, 2, 0xFF0302FF},  // three offsets: z in bits 16-23
      {0x100, 9, false, 0, 1, 2, 0xFF0302FF},
      {0x100, 5, true, 0, 1, 2, 0xFF0302FF},
      {0x100, 1, false, 0, 1, 0, minus1},      // a buffer: passed unchanged
      {0x100, 7, false, 0, 1, 0, minus1},
  };
  for (const uint32_t chip : kChips)
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << "chip " << chip << " case " << (&k - cases));
      Handlers f(kSm5Pixel, chip);
      f.declare(4, k.dim);
      uint32_t values[4] = {};
      values[k.sx] = minus1, values[k.sy] = two;
      values[(k.sy + 1) & 3] = three;  // the z offset follows y
      const uint32_t sz = (k.sy + 1) & 3;
      ScIlOperand offset = k.immediate ? lit(minus1, two, three, 0) : reg(kTemp, 1, k.sx, k.sy, sz, sz);
      std::initializer_list<ScIlOperand> po = {reg(kTemp, 2, 0, 1, 2, 3), offset,
                                               reg(kView, 4, 0, 1, 2, 3), reg(kSampler, 3, 1, 1, 1, 1),
                                               reg(kTemp, 5, 0, 0, 0, 0)};
      ScIlInstruction* w = f.in(k.il, 0xF, po);
      ASSERT_EQ(f.lower(w), 1);
      ScInstruction* s = f.sampling();
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->opcode, k.il == 0xff ? kSampGth4Po : kSampGth4PoC);
      EXPECT_EQ(resourceOf(s), 4u);
      EXPECT_EQ(samplerOf(s), 3u);
      EXPECT_EQ(channelOf(s), 1u);
      EXPECT_EQ(f.count(isBfi), k.bfis);
      for (ScInstruction* n : f.nodes()) {
        if (isBfi(n)) {
          EXPECT_NE(n->dst.kind, uint32_t(kScKindImmediate));
        }
      }
      nodeeval::Machine m;
      setVector(m, 2, {10, 20, 30, 40});
      if (!k.immediate) setVector(m, 1, values);
      m.set(0, tempId(5, 0), 77);
      const nodeeval::Machine out = f.run(m);
      const uint32_t dims[14] = {4, 1, 1, 2, 2, 3, 3, 2, 3, 3, 4, 2, 1, 2};
      const uint32_t c = dims[k.dim];
      // The program's offset register keeps its offsets; the packing goes
      // to a temporary of its own.
      if (!k.immediate)
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(out.get(0, tempId(1, i)), values[i]) << i;
      else
        EXPECT_FALSE(out.has(0, tempId(1, 0))) << "nothing written to r1";
      for (uint32_t i = 0; i < c; ++i) EXPECT_EQ(f.payload(out, i), 10 * (i + 1));
      EXPECT_EQ(f.payload(out, c), k.packed);
      if (k.il == 0x100) {
        EXPECT_EQ(f.payload(out, c + 1), 77u) << "the reference";
      }
    }
}

// ld: the mip level (the address's w) after the coordinates, none for a
// buffer. ld_ms: the sample index is the address's w; the token's own
// sample-index operand is neither read nor taken for a sampler.
TEST(SampleHandlers, LoadsAndMultisampleLoads) {
  struct Case {
    uint32_t il, dim;
    ScIlOperand third;
    uint32_t word, payload;
  } cases[] = {
      {0xad, 3, {}, kSampLd, 3},
      {0xad, 1, {}, kSampLd, 1},
      {0xae, 4, reg(kTemp, 9, 0, 0, 0, 0), kSampLd2dms, 3},
      {0xae, 9, reg(kTemp, 9, 2, 2, 2, 2), kSampLd2dms, 4},
  };
  for (const uint32_t chip : kChips)
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << "chip " << chip << " case " << (&k - cases));
      Handlers f(kSm5Pixel, chip);
      f.declare(1, k.dim);
      ScIlInstruction* w =
          k.il == 0xad ? f.in(k.il, 0xF, {reg(kTemp, 2, 0, 1, 2, 3), reg(kView, 1, 0, 1, 2, 3)})
                       : f.in(k.il, 0xF, {reg(kTemp, 2, 0, 1, 2, 3), reg(kView, 1, 0, 1, 2, 3), k.third});
      if (k.il == 0xae) {
        // A sample-index operand read through an index must not make a dynamic sampler.
        w->slot[2].flags = kScIlOperandRelative;
        w->slot[scIlIndexAddressSlot(2)] = reg(kTemp, 8, 0, 0, 0, 0);
      }
      ASSERT_EQ(f.lower(w), 1);
      ScInstruction* s = f.sampling();
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->opcode, k.word);
      EXPECT_EQ(samplerOf(s), 0u);
      EXPECT_EQ(s->startInfo & kScSampleDynamicSampler, 0);
      EXPECT_EQ(s->groupNext, nullptr);
      EXPECT_EQ(s->componentMask >> 24 & 3, k.payload - 1);
      EXPECT_EQ(f.state->samplerUsedMask, 0u);
      EXPECT_EQ(bool(f.state->shaderInfo & kScShaderInfoMultisampleLoad), k.il == 0xae);
      EXPECT_EQ(f.program->flagByte & kScProgramMultisampleLoad, 0) << "only for the build";
      nodeeval::Machine m;
      setVector(m, 2, {10, 20, 30, 40});
      setVector(m, 9, {91, 92, 93, 94});
      const nodeeval::Machine out = f.run(m);
      for (uint32_t i = 0; i + 1 < k.payload; ++i) EXPECT_EQ(f.payload(out, i), 10 * (i + 1));
      if (k.payload > 1) {
        EXPECT_EQ(f.payload(out, k.payload - 1), 40u) << "the address's w";
      }
    }
  // An immediate address: its w is the immediate sample index, whatever the
  // token's own operand holds; only index 0 takes the immediate form (the
  // code words carry no other), index 5 stays in the payload.
  for (const auto& [index, word] : {std::pair{0u, kSampLd2dmsImm}, std::pair{5u, kSampLd2dms}}) {
    Handlers f;
    f.declare(1, 4);
    ScIlInstruction* w = f.in(0xae, 0xF, {lit(1, 2, 0, index), reg(kView, 1, 0, 1, 2, 3), lit(9)});
    ASSERT_EQ(f.lower(w), 1);
    EXPECT_EQ(f.sampling()->opcode, word) << index;
    EXPECT_EQ(f.sampling()->sampleImmediate & 0x7FFE00u, index ? 0u : 0x200u) << index;
  }
}

// sample_l keeps an immediate lod for the immediate-lod form, taken by a
// lod that encodes as zero (a lod of 1.5 stays in the payload); sample
// moves every immediate operand into a temporary first.
TEST(SampleHandlers, ImmediateOperands) {
  for (const uint32_t chip : kChips) {
    for (const auto& [lod, word] : {std::pair{0.0f, kSampLImm}, std::pair{1.5f, kSampL}}) {
      Handlers f(kSm5Pixel, chip);
      f.declare(0, 3);
      ScIlInstruction* w = f.in(0xc8, 0xF, {reg(kTemp, 2, 0, 1, 2, 3), reg(kView, 0, 0, 1, 2, 3),
                                            reg(kSampler, 0, 0, 1, 2, 3), lit(f2u(lod))});
      ASSERT_EQ(f.lower(w), 1);
      EXPECT_EQ(f.sampling()->opcode, word) << lod;
      EXPECT_EQ(f.sampling()->sampleImmediate >> 10 & 0x1FFF, 0u) << lod;
    }

    Handlers g(kSm5Pixel, chip);
    g.declare(0, 3);
    ScIlInstruction* v = g.in(0xc5, 0xF, {lit(f2u(0.25f), f2u(0.75f), 0, 0),
                                          reg(kView, 0, 0, 1, 2, 3), reg(kSampler, 0, 0, 1, 2, 3)});
    ASSERT_EQ(g.lower(v), 1);
    ScInstruction* s = g.sampling();
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s->src[0].kind, uint32_t(kScKindImmediate));
    const nodeeval::Machine out = g.run({});
    EXPECT_FLOAT_EQ(nodeeval::asFloat(g.payload(out, 0)), 0.25f);
    EXPECT_FLOAT_EQ(nodeeval::asFloat(g.payload(out, 1)), 0.75f);
  }
}

// The private sample_c of the SM1-3 space as the fixed-function fragment
// programs write it (t0, t0, s0, t0.zzzz): the reference after x and y.
// tex_flt4_po_w: the sampler register names resource and sampler, operand
// 2's register components follow the coordinates.
TEST(SampleHandlers, Sm3SpaceRows) {
  for (const uint32_t chip : kChips) {
    SCOPED_TRACE(testing::Message() << "chip " << chip);
    Handlers f(kPs30, chip);
    f.state->samplerTypes[0] = 2;
    ScIlInstruction* w = f.in(0x6c, 0xF, {reg(kTemp, 2, 0, 1, 2, 3), reg(kView, 0, 0, 1, 2, 3),
                                          reg(kSampler, 0, 0, 1, 2, 3), reg(kTemp, 2, 2, 2, 2, 2)});
    ASSERT_EQ(f.lower(w), 1);
    ASSERT_NE(f.sampling(), nullptr);
    EXPECT_EQ(f.sampling()->opcode, kSampC);
    nodeeval::Machine m;
    setVector(m, 2, {11, 12, 13, 14});
    nodeeval::Machine out = f.run(m);
    EXPECT_EQ(f.payload(out, 0), 11u);
    EXPECT_EQ(f.payload(out, 1), 12u);
    EXPECT_EQ(f.payload(out, 2), 13u);

    Handlers g(kPs30, chip);
    g.state->samplerTypes[1] = 2;
    ScIlInstruction* v = g.in(0x73, 0x1, {reg(kTemp, 2, 0, 1, 2, 3), reg(kSampler, 1, 3, 3, 3, 3),
                                          reg(kTemp, 3, 3, 2, 1, 0)});
    ASSERT_EQ(g.lower(v), 1);
    ScInstruction* s = g.sampling();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->opcode, kScSampFilter4);
    EXPECT_EQ(resourceOf(s), 1u);
    EXPECT_EQ(samplerOf(s), 1u);
    EXPECT_EQ(s->componentMask & 0xF, 0x8u) << "x reads the result's w";
    setVector(m, 3, {31, 32, 33, 34});
    out = g.run(m);
    EXPECT_EQ(g.payload(out, 2), 31u) << "operand 2's register, its swizzle not applied";
    EXPECT_EQ(g.payload(out, 3), 32u);
    ScInstruction* ex = s->groupNext;
    ASSERT_NE(ex, nullptr);
    EXPECT_EQ(ex->opcode, kSampEx);
    EXPECT_EQ(out.get(0, ex->src[0].reg & ~3u), 32u) << "operand 2's selector at index 2";
  }
}

// The four-sample filters need a view and a sampler (0xf0) or a sampler
// register (0x73); anything else is refused, not sampled.
TEST(SampleHandlers, FilterRowsRefuseOtherOperands) {
  Handlers f;
  EXPECT_EQ(f.lower(f.in(0xf0, 0xF, {reg(kTemp, 2, 0, 1, 2, 3), reg(kTemp, 0, 0, 1, 2, 3),
                                     reg(kSampler, 0, 0, 1, 2, 3), reg(kTemp, 3, 0, 1, 2, 3)})),
            0);
  Handlers g(kPs30);
  EXPECT_EQ(g.lower(g.in(0x73, 0xF, {reg(kTemp, 2, 0, 1, 2, 3), reg(kView, 1, 0, 1, 2, 3),
                                     reg(kTemp, 3, 0, 1, 2, 3)})),
            0);
  EXPECT_EQ(f.sampling(), nullptr);
  EXPECT_EQ(g.sampling(), nullptr);
}

}  // namespace
