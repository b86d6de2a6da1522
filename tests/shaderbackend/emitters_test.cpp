// The input, constant and interpolation emitters, and the constant
// encodings, against the nodes they emit and the values they return.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "il_test_builder.h"
#include "listing_support.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/emitters.h"

namespace {

using namespace iltest;

// The emitter tests build an IL record in a fixture, call an emitter with the address of the
// fixture's cursor, and read back the nodes linked between the first node and that cursor. An
// emitter returns 1 on success and 0 on failure, and it moves the cursor on, so consecutive calls
// append to one list. Chip and program version vary because node counts, guards and marks can
// depend on them. The two encoding tests at the end need no fixture, since they only map values to
// results.
constexpr uint32_t kSm4Pixel = 0xFFFF0400, kSm3VertexV = 0xFFFE0300, kPs14 = 0xFFFF0104;
// Register type numbers of IL operands. After scEmitIntpSamp has run, a kPaired source 0 reads as
// type 1 and any other tested source as type 0.
constexpr uint32_t kNull = 46, kPaired = 61;
// Chip 17 and another chip type: the emitters below emit the same nodes on both.
constexpr uint32_t kChips[] = {17, 16};

// The cursor is the node to be filled next, not one already emitted. Emitters write into it and
// link it, after which the cursor is a fresh node.
struct Emitters : IlCompile {
  ScInstruction* first = nullptr;
  ScInstruction* cursor = nullptr;

  // The node array has to be set up before the first node is requested from the state. At this
  // point first and cursor are the same node, which is how an empty list looks.
  explicit Emitters(uint32_t version = kSm4Vertex, uint32_t chip = 0) : IlCompile(version) {
    compile.host.chipFamily = chip;
    EXPECT_EQ(scChunkedArrayInit(&state->nodeArray, sizeof(ScInstruction), 16, state, 1), kScOk);
    first = cursor = scNewInstructionNode(state);
    scInitInstructionNode(first);
  }
  // The base class is destroyed after this body runs, so the state can still be listed here.
  ~Emitters() { listing::printIfFailed(state); }
  ScHost* host() { return &compile.host; }
  // Stops short of the cursor, so the node still waiting to be filled is not counted. If nothing
  // was linked, the result is empty.
  std::vector<ScInstruction*> nodes() const {
    std::vector<ScInstruction*> out;
    for (ScInstruction* n = first; n && n != cursor; n = n->next) out.push_back(n);
    return out;
  }
  // A node with `opcode` linked before the cursor.
  ScInstruction* put(uint32_t opcode) {
    // The pointer is kept because scLinkInstruction replaces the cursor with the next node.
    ScInstruction* n = cursor;
    n->opcode = opcode;
    EXPECT_EQ(scLinkInstruction(&cursor, state, nullptr, 0), kScOk);
    return n;
  }
};

// Looks through all predicate slots, so a test need not know which one the emitter chose. A
// predReg counts only while predUsed is set.
bool guardedBy(const ScInstruction* n, uint32_t id) {
  for (const ScGuard& g : n->predicates)
    if (g.predUsed && g.predReg == id) return true;
  return false;
}

// ---- interpolation ----

struct IntpCase {
  uint32_t chip, opcode, mask;
  // One entry per expected node, so the length of extra is also the expected node count. On chip
  // 17 extra is the distance from lowest to highest component, not the number of set bits less
  // one: mask 0x5 covers components 0 to 2 and gives 2.
  std::vector<uint32_t> extra, start;
};

TEST(InterpolationEmitter, OneNodeOnChip17AndOnePerComponentElsewhere) {
  const IntpCase cases[] = {
      {17, schw::kIntpLinear, 0x5, {2}, {0}},
      {0, schw::kIntpLinear, 0x5, {0, 0}, {0, 2}},
      {17, schw::kIntpSamp, 0xB, {3}, {0}},
      {5, schw::kIntpSamp, 0xB, {0, 0, 0}, {0, 1, 3}},
      {17, schw::kIntpConst, 0x1, {0}, {0}},
      {0, schw::kIntpCentroid, 0x2, {0}, {1}},
  };
  for (const IntpCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "chip " << c.chip << " mask " << c.mask);
    Emitters f(kSm4Pixel, c.chip);
    // The record writes all four components while the mask argument is narrower, so the nodes can
    // only match if they follow the argument.
    ScIlInstruction* in = f.op(kScIl4Mov, rd(7, 0xF), {lit(3), lit(255)});
    const bool two = c.opcode == schw::kIntpSamp;
    // Without its presence bit the second source is not emitted, and the node's src[1].reg is
    // expected to stay 0.
    if (!two) in->presence &= ~scPresenceSource(1);
    ASSERT_EQ(scEmitIntpSamp(f.host(), in, &f.cursor, c.mask, c.opcode), 1);
    const auto n = f.nodes();
    ASSERT_EQ(n.size(), c.extra.size());
    for (size_t i = 0; i < n.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(n[i]->opcode, c.opcode);
      EXPECT_EQ(n[i]->extraComponents, c.extra[i]);
      EXPECT_EQ(n[i]->startComponent(), c.start[i]);
      // Registers are numbered per component, four to a register: register 7 starting at component
      // 2 is 4 * 7 + 2 = 30.
      EXPECT_EQ(n[i]->dst.reg, 4 * 7 + c.start[i]);
      EXPECT_TRUE(n[i]->markFlags & kScMarkLaneExchange);
      EXPECT_EQ(n[i]->ilIndex, int32_t(in->index));
      EXPECT_EQ(n[i]->src[0].reg, 3u);
      EXPECT_EQ(n[i]->src[1].reg, two ? 255u : 0u);
    }
    EXPECT_EQ(in->slot[0].type, 0u) << "no paired read: source 0 becomes type 0";
    EXPECT_EQ(in->dst[0].writeMask, 0xFu) << "the caller's record keeps its write mask";
  }
}

// The set-up that the emitter recognises is an add, an immediate move and a shift directly before
// the cursor. The add is the node that gets recorded.
TEST(InterpolationEmitter, AShiftedSampleIndexChainsItsAddOnce) {
  Emitters f(kSm4Pixel, 0);
  ScInstruction* add = f.put(schw::kIaddi);
  f.put(schw::kMovImm);
  f.put(schw::kShr);
  ScIlInstruction* in = f.op(kScIl4Mov, rd(7, 0x3), {reg(kPaired, 2, 0, 1, 2, 3), lit(9)});
  // Saved before the call because the emitter fills this very node first and then moves the cursor
  // past it.
  ScInstruction* firstIntp = f.cursor;
  ASSERT_EQ(scEmitIntpSamp(f.host(), in, &f.cursor, 0x3, schw::kIntpSamp), 1);
  EXPECT_EQ(in->slot[0].type, 1u);
  EXPECT_EQ(f.program->sampleIndexFixups, add);
  EXPECT_EQ(firstIntp->flowChain, add);
  EXPECT_EQ(f.state->sampleIndexUsed, 1);

  // A second interpolation behind the first finds the same set-up.
  in->slot[0].type = kPaired;
  // The first call rewrote the type to 1, so it had to be set back to kPaired for this call to
  // take the paired path again. Chaining the add a second time would make its flowChain point at
  // itself, because it is already the head of sampleIndexFixups.
  ASSERT_EQ(scEmitIntpSamp(f.host(), in, &f.cursor, 0x1, schw::kIntpSamp), 1);
  EXPECT_EQ(f.program->sampleIndexFixups, add);
  EXPECT_EQ(add->flowChain, nullptr) << "the set-up is chained once, not onto itself";
}

TEST(InterpolationEmitter, APairedReadWithoutAShiftBeforeItChainsNothing) {
  // In both cases the node before the cursor is not a shift. The source type still becomes 1, so
  // that rewrite does not depend on finding the set-up.
  for (uint32_t before : {schw::kMovImm, schw::kIaddi}) {
    Emitters f(kSm4Pixel, 17);
    f.put(schw::kIaddi);
    f.put(before);
    ScIlInstruction* in = f.op(kScIl4Mov, rd(7, 0x1), {reg(kPaired, 2, 0, 1, 2, 3)});
    ASSERT_EQ(scEmitIntpSamp(f.host(), in, &f.cursor, 0x1, schw::kIntpLinear), 1);
    EXPECT_EQ(in->slot[0].type, 1u);
    EXPECT_EQ(f.program->sampleIndexFixups, nullptr);
    EXPECT_EQ(f.state->sampleIndexUsed, 0);
  }
}

// ---- per-component emitters ----

using Emitter = int (*)(ScHost*, ScIlInstruction*, ScInstruction**);

TEST(PerComponentEmitters, OneNodePerComponentAndTheLaneMarkOnTheFirstWhereItBelongs) {
  struct Case {
    Emitter fn;
    uint32_t opcode;
    bool marked;
    uint32_t sources;
  };
  const Case cases[] = {
      {scEmitMovImm, schw::kMovImm, false, 1},         {scEmitEnum, schw::kEnum, false, 1},
      {scEmitIldSgv, schw::kIldSgv, true, 2},          {scEmitIntpMovIdxUnary, schw::kIntpMovidx, false, 1},
      {scEmitIntpMovPos, schw::kIntpMovpos, true, 2},  {scEmitIntpMovMsk, schw::kIntpMovmsk, false, 2},
  };
  for (const uint32_t chip : kChips)
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.opcode << " chip " << std::dec << chip);
    Emitters f(kSm4Pixel, chip);
    // Mask 0x6 selects y and z, so the nodes write 4 * 3 + 1 = 13 and 14 and read the matching
    // literals 20 and 30.
    ScIlInstruction* in = f.op(kScIl4Mov, rd(3, 0x6), {lit(10, 20, 30, 40), lit(5)});
    ASSERT_EQ(c.fn(f.host(), in, &f.cursor), 1);
    const auto n = f.nodes();
    ASSERT_EQ(n.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(n[i]->opcode, c.opcode);
      EXPECT_EQ(n[i]->dst.reg, 4 * 3 + 1 + i);
      EXPECT_EQ(n[i]->src[0].reg, 20 + 10 * i);
    }
    EXPECT_EQ(bool(n[0]->markFlags & kScMarkLaneExchange), c.marked);
    EXPECT_FALSE(n[1]->markFlags & kScMarkLaneExchange);
    // The record's second operand is the literal 5, yet the node is expected to carry the
    // immediate 4096 there.
    if (c.opcode == schw::kIldSgv) {
      EXPECT_EQ(n[0]->src[1].kind, kScKindImmediate);
      EXPECT_EQ(n[0]->src[1].reg, 4096u);
    }
  }
}

TEST(PerComponentEmitters, IntpMovIdxIsOneNodeAtTheLowestComponent) {
  // The lowest set bit picks the component: 0xC gives 2 and so register 14. An empty mask still
  // yields a node, at component 0.
  for (const uint32_t chip : kChips)
  for (const auto& [mask, component] : {std::pair{0xCu, 2u}, {0x0u, 0u}, {0xFu, 0u}}) {
    SCOPED_TRACE(testing::Message() << "chip " << chip << " mask " << mask);
    Emitters f(kSm4Pixel, chip);
    ScIlInstruction* in = f.op(kScIl4Mov, rd(3, mask), {});
    ASSERT_EQ(scEmitIntpMovIdx(f.host(), in, &f.cursor), 1);
    const auto n = f.nodes();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0]->opcode, schw::kIntpMovidx);
    EXPECT_EQ(n[0]->dst.reg, 4 * 3 + component);
    EXPECT_TRUE(n[0]->markFlags & kScMarkLaneExchange);
  }
}

TEST(ConstantLoads, EachComponentCarriesItsNumberInItsImmediateField) {
  struct Case {
    Emitter fn;
    // slot is the source that holds the immediate, and imm is its value before the component
    // number is put in.
    uint32_t opcode, slot, imm;
    // The component lands in a different place for each opcode. With y = 1: 0x1000 + (1 << 8) =
    // 0x1100, (0x5 << 3) + 1 = 0x29, (1 << 9) + 0x7 = 0x207 and (1 << 20) + 0x30 = 0x100030.
    uint32_t expected[2];  // components y and z
    bool selectorMark;
  };
  const Case cases[] = {
      {scEmitCldIo, schw::kCldIo, 1, 0x1000, {0x1100, 0x1200}, true},
      {scEmitCldIc, schw::kCldIc, 2, 0x5, {0x29, 0x2A}, false},
      {scEmitCldIco, schw::kCldIco, 2, 0x7, {0x207, 0x407}, true},
      {scEmitCldPerComponent, schw::kCld, 0, 0x30, {0x100030, 0x200030}, false},
  };
  for (const uint32_t chip : kChips)
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.opcode << " chip " << std::dec << chip);
    Emitters f(kSm4Vertex, chip);
    ScIlOperand srcs[3] = {reg(kTemp, 2, 0, 1, 2, 3), lit(0), lit(0)};
    // Replaces one of the default sources. For slot 0 that is the temporary itself, so this load
    // has no register source.
    srcs[c.slot] = lit(c.imm);
    ScIlInstruction* in = f.op(kScIl4Mov, rd(3, 0x6), {srcs[0], srcs[1], srcs[2]});
    ASSERT_EQ(c.fn(f.host(), in, &f.cursor), 1);
    const auto n = f.nodes();
    ASSERT_EQ(n.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(n[i]->opcode, c.opcode);
      EXPECT_EQ(n[i]->dst.reg, 4 * 3 + 1 + i);
      EXPECT_EQ(n[i]->src[c.slot].reg, c.expected[i]);
      EXPECT_EQ(bool(n[i]->src[0].selector & kScSrcThirdSource), c.selectorMark);
    }
    // If y's field were written into the record, z would build on it: 0x1100 with 0x200 added is
    // 0x1300 instead of 0x1200.
    EXPECT_EQ(in->slot[c.slot].imm[0], c.imm) << "the fields go into copies";
  }
}

TEST(ConstantLoads, AnUnmappableOperandFailsAfterTheNodesAlreadyLinked) {
  Emitters f;
  ScIlInstruction* in = f.op(kScIl4Mov, rd(3, 0x3), {reg(kTemp, 2), lit(0)});
  in->slot[0].type = 200;  // outside the register types
  // Operand mapping fails on the first component, before anything is linked, so the cursor is
  // untouched and the same record can be tried with the next emitter.
  EXPECT_EQ(scEmitCldIo(f.host(), in, &f.cursor), 0);
  EXPECT_EQ(scEmitIntpSamp(f.host(), in, &f.cursor, 0x3, schw::kIntpLinear), 0);
  EXPECT_TRUE(f.nodes().empty());
}

// ---- indexed temporaries ----

struct ItmCase {
  uint32_t version;
  // True when the nodes must run under predicate register 6144, which these tests expect for the
  // vertex version and not for the pixel version.
  bool guard;
};

TEST(IndexedTemporaries, StoresSplitIntoRunsOfConsecutiveComponents) {
  for (const uint32_t chip : kChips)
  for (const ItmCase& c : {ItmCase{kSm4Vertex, true}, ItmCase{kSm4Pixel, false}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.version << " chip " << std::dec << chip);
    Emitters f(c.version, chip);
    // Mask 0xB has a gap at z, so it splits into the run x to y and the run w. The immediate 40
    // moves along with the start component, giving 40 and 43.
    ScIlInstruction* in = f.op(kScIl4Mov, dst(kNull, 0, 0xB), {reg(kTemp, 5, 0, 1, 2, 3), lit(40)});
    // Set only on the node about to be filled. The second run uses a new node, so finding the bit
    // there shows that it was carried over.
    f.cursor->groupFlags |= 1;
    ASSERT_EQ(scEmitItms(f.host(), in, &f.cursor), 1);
    const auto n = f.nodes();
    ASSERT_EQ(n.size(), 2u);
    const uint32_t extra[2] = {1, 0}, start[2] = {0, 3};
    for (size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(n[i]->opcode, schw::kItms);
      EXPECT_EQ(n[i]->extraComponents, extra[i]);
      EXPECT_EQ(n[i]->dst.kind, kScKindNull);
      EXPECT_EQ(n[i]->src[0].reg, 4 * 5 + start[i]);
      EXPECT_EQ(n[i]->src[1].reg, 40 + start[i]);
      EXPECT_EQ(n[i]->groupFlags & 1, 1);
      EXPECT_EQ(n[i]->predicates[0].predUsed == 1 && n[i]->predicates[0].predReg == 6144, c.guard);
    }
  }
}

TEST(IndexedTemporaries, LoadsAreWholeNodesPerRunWithTheRecordsPredicate) {
  for (const uint32_t chip : kChips)
  for (const ItmCase& c : {ItmCase{kSm4Vertex, true}, ItmCase{kSm4Pixel, false}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.version << " chip " << std::dec << chip);
    Emitters f(c.version, chip);
    // Mask 0x5 has no neighbouring components, so each run is a single one: destinations 24 and
    // 26, immediates 8 and 10.
    ScIlInstruction* in = f.op(kScIl4Mov, rd(6, 0x5), {reg(kNull, 0), lit(8)});
    in->predFlags = kScPredicated;
    in->predReg = 4096;  // p0
    ASSERT_EQ(scEmitItml(f.host(), in, &f.cursor), 1);
    const auto n = f.nodes();
    ASSERT_EQ(n.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(n[i]->opcode, schw::kItml);
      EXPECT_EQ(n[i]->extraComponents, 0u);
      EXPECT_EQ(n[i]->dst.reg, 4 * 6 + 2 * i);
      EXPECT_EQ(n[i]->src[1].reg, 8 + 2 * i);
      // The record's own predicate and the 6144 guard have to sit on the same node in the vertex
      // case; neither may displace the other.
      EXPECT_TRUE(guardedBy(n[i], 4096));
      EXPECT_EQ(guardedBy(n[i], 6144), c.guard);
    }
  }
}

TEST(IndexedTemporaries, TheSplitLoadRunsOncePerLaneHalf) {
  for (const uint32_t chip : kChips)
  for (const ItmCase& c : {ItmCase{kSm4Vertex, true}, ItmCase{kSm4Pixel, false}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.version << " chip " << std::dec << chip);
    Emitters f(c.version, chip);
    f.compile.host.deviceWord = 0x10;
    ScIlInstruction* in = f.op(kScIl4Mov, rd(6, 0xF), {reg(kNull, 0), lit(8)});
    f.cursor->groupFlags |= 1;
    ASSERT_EQ(scEmitItml(f.host(), in, &f.cursor), 1);
    const auto n = f.nodes();
    // Each half takes a mask move and a load, plus an AND between them when the guard applies.
    ASSERT_EQ(n.size(), c.guard ? 6u : 4u);
    size_t i = 0;
    // The two masks do not overlap and together cover all 32 bits. Both halves reuse predicate
    // 5120, so the first load has to come before the second mask move overwrites it.
    for (uint32_t half : {0x0000ffffu, 0xffff0000u}) {
      SCOPED_TRACE(half);
      EXPECT_EQ(n[i]->opcode, schw::kMovImm);
      EXPECT_EQ(n[i]->dst.reg, 5120u);
      EXPECT_EQ(n[i]->src[0].reg, half);
      EXPECT_TRUE(n[i]->lateFlags & kScLateLaneMask);
      ++i;
      if (c.guard) {
        // Merges the 6144 guard into the half mask, which is why the load below is guarded by 5120
        // alone.
        EXPECT_EQ(n[i]->opcode, schw::kAnd);
        EXPECT_EQ(n[i]->dst.reg, 5120u);
        EXPECT_EQ(n[i]->src[0].reg, 5120u);
        EXPECT_EQ(n[i]->src[1].reg, 6144u);
        ++i;
      }
      EXPECT_EQ(n[i]->opcode, schw::kItml);
      EXPECT_EQ(n[i]->extraComponents, 3u);
      EXPECT_TRUE(guardedBy(n[i], 5120));
      EXPECT_FALSE(guardedBy(n[i], 6144));
      EXPECT_EQ(n[i]->groupFlags & 1, 1);
      ++i;
    }
  }
}

TEST(IndexedTemporaries, TheSplitNeedsBothTheDeviceWordAndTheGroupBit) {
  // The first pair has an accepted device word without the group bit, the second has the bit with
  // a device word that does not enable the split. Both fall back to one plain load for the
  // unbroken mask 0xF.
  for (const auto& [device, bit] : {std::pair{0x10u, 0u}, {0x1000u, 1u}}) {
    Emitters f;
    f.compile.host.deviceWord = uint16_t(device);
    ScIlInstruction* in = f.op(kScIl4Mov, rd(6, 0xF), {reg(kNull, 0), lit(8)});
    f.cursor->groupFlags = uint8_t(bit);
    ASSERT_EQ(scEmitItml(f.host(), in, &f.cursor), 1);
    ASSERT_EQ(f.nodes().size(), 1u);
    EXPECT_EQ(f.nodes()[0]->opcode, schw::kItml);
  }
}

TEST(IndexedTemporaries, ARecordWithoutOperandsIsRefused) {
  Emitters f;
  ScIlInstruction* in = f.op(kScIl4Mov, {});
  // Gives the record components to write, so the refusals come from the missing operands and not
  // from an empty mask.
  in->dst[0].writeMask = 0xF;
  EXPECT_EQ(scEmitItms(f.host(), in, &f.cursor), 0);
  EXPECT_EQ(scEmitItml(f.host(), in, &f.cursor), 0);
  f.compile.host.deviceWord = 1;
  // Tries the load again with a device word and the group bit set. It must fail without leaving
  // any node behind, a mask move included.
  f.cursor->groupFlags |= 1;
  EXPECT_EQ(scEmitItml(f.host(), in, &f.cursor), 0);
  EXPECT_TRUE(f.nodes().empty());
}

// ---- the ps 1.x colour output and the predicated pair ----

TEST(Ps1xColourOutput, MovesR0IntoTheColourOutput) {
  Emitters f(kPs14);
  // Takes the state rather than a record, since no IL instruction stands behind these moves.
  ASSERT_EQ(scEmitPs1xColorOutput(f.host(), f.state, &f.cursor), 1);
  const auto n = f.nodes();
  ASSERT_EQ(n.size(), 4u);
  for (uint32_t j = 0; j < 4; ++j) {
    EXPECT_EQ(n[j]->dst.component(), j);
    EXPECT_EQ(n[j]->src[0].kind, kScKindGeneral);
    // Register 0 occupies component numbers 0 to 3, so j is both the component and the register
    // number.
    EXPECT_EQ(n[j]->src[0].reg, j);
    EXPECT_FALSE(n[j]->predicates[0].predUsed || n[j]->predicates[1].predUsed);
  }
}

TEST(PredicatedPair, OnlyTheFirstOfAnSm3VertexProgramIsMarked) {
  for (const auto& [version, marked] : {std::pair{kSm3VertexV, true}, {kSm4Vertex, false}}) {
    Emitters f(version);
    ScIlInstruction* in = f.op(kScIl4Mov, rd(1, 0x1), {r(2), r(3)});
    ASSERT_EQ(scEmitPredicatedPair(f.host(), in, &f.cursor, schw::kAnd), 1);
    // The same record is passed twice, so the difference between the two nodes comes from what the
    // first call left behind in the compile. Each call links one node.
    ASSERT_EQ(scEmitPredicatedPair(f.host(), in, &f.cursor, schw::kAnd), 1);
    const auto n = f.nodes();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0]->opFlags & 1, marked ? 1 : 0);
    EXPECT_EQ(n[1]->opFlags & 1, 0);
  }
}

// ---- constant encodings ----

TEST(FloatToFixed4_8, RoundsToNearestEvenAndClamps) {
  const float inf = std::numeric_limits<float>::infinity();
  // The result is x * 256, rounded with ties to even and limited to -4096 through 4095. So 1.5 /
  // 256 and 2.5 / 256 both give 2, -15.998 scales to -4095.488 and gives -4095, and 16.0 would be
  // 4096 but stops at 4095. NaN of either sign gives 0.
  const struct {
    float x;
    int32_t v;
  } cases[] = {
      {1.0f, 256},       {-1.0f, -256},         {0.5f, 128},        {15.99609375f, 4095},
      {15.996f, 4095},   {16.0f, 4095},         {-15.998f, -4095},  {-15.999f, -4096},
      {-16.0f, -4096},   {inf, 4095},           {-inf, -4096},      {std::nanf(""), 0},
      {-std::nanf(""), 0}, {0.001f, 0},         {0.00390625f, 1},   {1.5f / 256, 2},
      {2.5f / 256, 2},   {-1.5f / 256, -2},     {-2.5f / 256, -2},  {std::ldexp(1.0f, -9), 0},
      {0.0f, 0},         {-0.0f, 0},            {3.0f / 512, 2},    {1e-40f, 0},
      {-0.75f / 256, -1}, {0.75f / 256, 1},     {7.25f, 1856},
  };
  for (const auto& c : cases) EXPECT_EQ(scFloatToFixed4_8(c.x), c.v) << c.x;
}

TEST(PredefinedConstants, NegatedConstantsOnlyForTheFloatKeys) {
  constexpr uint32_t kFmul = 0x801, kSel = 0x200, kIadd = 0x884, kFrc = 0xC00, kFcmp = 0x806;
  // Bit patterns accepted for every key tested: the integers 0, 1 and -1, and the floats 0.25,
  // 0.5, 1, 2 and 4.
  const uint32_t positives[] = {0, 1, 0xffffffff, 0x3e800000, 0x3f000000, 0x3f800000,
                                0x40000000, 0x40800000};
  // The floats above with the sign bit set, starting with -0.0. Only these depend on the key.
  const uint32_t negatives[] = {0x80000000, 0xbe800000, 0xbf000000, 0xbf800000, 0xc0000000,
                                0xc0800000};
  // Near misses, such as 0x3f800001, the next float after 1.0. The comparison is exact, with no
  // tolerance.
  const uint32_t never[] = {0x41000000 /* 8.0 */, 2, 0x3f800001, 0xc1000000, 0x7f800000};
  const struct {
    // 0xa0070801 behaves like 0x801, so its upper bits do not matter. Neighbouring keys can
    // differ, as 0x806 and 0x807 do, so a key's range alone does not decide the result.
    uint32_t key;
    bool negated;
  } keys[] = {{kFmul, true}, {0xa0070801, true}, {kSel, true}, {0, true}, {kFcmp, true},
              {kFrc, true}, {0x800, true}, {0x807, false}, {kIadd, false}, {0x201, false},
              {0xC07, false}};
  for (const auto& k : keys) {
    SCOPED_TRACE(testing::Message() << std::hex << k.key);
    for (uint32_t v : positives) EXPECT_EQ(scIsPredefinedConstant(k.key, v), 1) << v;
    for (uint32_t v : negatives) EXPECT_EQ(scIsPredefinedConstant(k.key, v), k.negated ? 1 : 0) << v;
    for (uint32_t v : never) EXPECT_EQ(scIsPredefinedConstant(k.key, v), 0) << v;
  }
}

}  // namespace
