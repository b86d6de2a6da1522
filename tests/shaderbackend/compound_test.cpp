// Dot products, matrices and the compound float operations: the node
// sequences they emit for hand-built IL instructions, on chip type 17 and
// another chip, for SM1-3 and SM4 records; and the failure of a handler
// when any of its steps fails.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "il_test_builder.h"
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/compound.h"
#include "shaderbackend/lowering/emitters.h"

namespace {

using namespace iltest;
using Lower = int (*)(ScHost*, ScIlInstruction*, ScInstruction**);

constexpr uint32_t kSm3Pixel = 0xFFFF0300, kSm4Pixel = 0xFFFF0400;
// kBad is an operand type the register mapping has to reject; the failure test at the end uses it
// to break one chosen step.
constexpr uint32_t kConst = 2, kPred = 19, kBad = 200;
constexpr uint32_t kOne = 0x3f800000;
// Bit 33 turns a dot product into a single FMAC. Bit 49 lets the compares of cmp and cnd go
// through a temporary instead of a predicate, under the conditions tested below.
constexpr uint64_t kBit33 = 1ull << 33, kBit49 = 1ull << 49;

using namespace schw;

// A compile state with an empty instruction list, ready for one handler call. A test builds its IL
// with op, passes the host and the address of cursor to a handler, then inspects nodes().
struct Lowering : IlCompile {
  ScInstruction* first = nullptr;
  ScInstruction* cursor = nullptr;

  Lowering(uint32_t version, uint32_t chip, uint64_t options = 0) : IlCompile(version) {
    // Chip and options must be in place before a handler runs, as the emitted sequence can depend
    // on them.
    compile.host.chipFamily = chip;
    state->options = options;
    EXPECT_EQ(scChunkedArrayInit(&state->nodeArray, sizeof(ScInstruction), 16, state, 1), kScOk);
    // One blank node serves as both head and cursor. A handler fills from there and leaves cursor
    // on the node after its last one, so first stays the head of the emitted sequence.
    first = cursor = scNewInstructionNode(state);
    scInitInstructionNode(first);
  }
  // Stops before cursor, which is the still unused node; if nothing was emitted, first equals
  // cursor and the list is empty.
  std::vector<ScInstruction*> nodes() const {
    std::vector<ScInstruction*> out;
    for (ScInstruction* n = first; n && n != cursor; n = n->next) out.push_back(n);
    return out;
  }
  // The opcode words of the nodes, in order.
  std::vector<uint32_t> words() const {
    std::vector<uint32_t> out;
    for (ScInstruction* n : nodes()) out.push_back(n->opcode);
    return out;
  }
  // Keeps the order of emission, so an index into the result means the n-th node with that opcode.
  std::vector<ScInstruction*> withWord(uint32_t word) const {
    std::vector<ScInstruction*> out;
    for (ScInstruction* n : nodes())
      if (n->opcode == word) out.push_back(n);
    return out;
  }
};

ScIlOperand sw(uint32_t type, uint32_t index, uint32_t x, uint32_t y, uint32_t z, uint32_t w,
               uint32_t modifier = 0) {
  ScIlOperand o = reg(type, index, x, y, z, w);
  o.modifier = modifier;
  return o;
}
ScIlOperand id(uint32_t type, uint32_t index) { return sw(type, index, 0, 1, 2, 3); }

// True as soon as one of the node's guards is in use, whichever slot holds it.
bool predicated(const ScInstruction* n) {
  for (const ScGuard& g : n->predicates)
    if (g.predUsed) return true;
  return false;
}

// One row of the table. build receives the Lowering because the IL instruction has to be created
// in the same state the handler will work on.
struct SequenceCase {
  const char* name;
  uint32_t version;
  uint64_t options;
  std::function<ScIlInstruction*(Lowering&)> build;
  Lower lower;
  std::vector<uint32_t> expected;
};

std::vector<SequenceCase> sequenceCases() {
  // The lengths follow from the parts. A dot product of n components is one FMUL and n - 1 FMADs,
  // and each further written component costs one FMOV: dp3 into xyz gives 3 + 2 = 5 nodes. When
  // the destination is also a source, the result is built apart and every written component is
  // moved: dp4 r0, r0, c1 gives 4 + 4 = 8, and m4x4 r0, r0, c0 gives 4 * 4 + 4 = 20.
  return {
      {"dp3 r1.xyz, r0, r0: no copies, two moves of x", kSm3Vertex, 0,
       [](Lowering& f) { return f.op(0x08, rd(1, 0x7), {id(kTemp, 0), id(kTemp, 0)}); },
       scLowerDp3, {kFmul, kFmad, kFmad, kFmov, kFmov}},
      {"dp4 r0, r0, c1: through a temporary, four moves", kSm3Vertex, 0,
       [](Lowering& f) { return f.op(0x09, rd(0, 0xF), {id(kTemp, 0), id(kConst, 1)}); },
       scLowerDp4, {kFmul, kFmad, kFmad, kFmad, kFmov, kFmov, kFmov, kFmov}},
      {"dp3 r0.y, r1.zyx, r2: copy of source 0, no replication", kSm3Vertex, 0,
       [](Lowering& f) { return f.op(0x08, rd(0, 0x2), {sw(kTemp, 1, 2, 1, 0, 0), id(kTemp, 2)}); },
       scLowerDp3, {kFmov, kFmov, kFmov, kFmul, kFmad, kFmad}},
      {"dp3 of a swizzled value with itself: one copy", kSm4Vertex, 0,
       [](Lowering& f) {
         // Both sources are the same register with the same swizzle, so three FMOVs serve both;
         // separate copies would take six.
         return f.op(0x90, rd(4, 0x1), {sw(kTemp, 1, 2, 1, 0, 0), sw(kTemp, 1, 2, 1, 0, 0)});
       },
       scLowerDp3, {kFmov, kFmov, kFmov, kFmul, kFmad, kFmad}},
      {"dp4 with option bit 33: one FMAC", kSm4Vertex, kBit33,
       [](Lowering& f) { return f.op(0x91, rd(1, 0x1), {id(kTemp, 2), id(kTemp, 3)}); },
       scLowerDp4, {kFmac}},
      {"dp2add r0.x: products and the add", kSm3Pixel, 0,
       [](Lowering& f) {
         // The two products are summed and r3.x is added, all directly in r0.x, so no move is
         // needed.
         return f.op(0x5a, rd(0, 0x1), {id(kTemp, 1), id(kTemp, 2), r(3, 0)});
       },
       scLowerDp2add, {kFmul, kFmad, kFadd}},
      {"dp2add r0.y: through a temporary", kSm3Pixel, 0,
       [](Lowering& f) {
         // The same operation written to y takes one more FMOV, as the sum is formed in a
         // temporary first.
         return f.op(0x5a, rd(0, 0x2), {id(kTemp, 1), id(kTemp, 2), r(3, 0)});
       },
       scLowerDp2add, {kFmul, kFmad, kFadd, kFmov}},
      {"m4x4 r0, r0, c0: rows into a temporary, then the moves", kSm3Vertex, 0,
       [](Lowering& f) { return f.op(0x14, rd(0, 0xF), {id(kTemp, 0), id(kConst, 0)}); },
       scLowerM4x4,
       {kFmul, kFmad, kFmad, kFmad, kFmul, kFmad, kFmad, kFmad, kFmul, kFmad, kFmad, kFmad,
        kFmul, kFmad, kFmad, kFmad, kFmov, kFmov, kFmov, kFmov}},
      {"m3x4 r0, r1, c4: four dp3 rows straight into the destination", kSm3Vertex, 0,
       [](Lowering& f) { return f.op(0x16, rd(0, 0xF), {id(kTemp, 1), id(kConst, 4)}); },
       scLowerM3x4,
       {kFmul, kFmad, kFmad, kFmul, kFmad, kFmad, kFmul, kFmad, kFmad, kFmul, kFmad, kFmad}},
      {"m3x3 r0, r1, r0: the first row is the destination", kSm3Vertex, 0,
       [](Lowering& f) { return f.op(0x17, rd(0, 0x7), {id(kTemp, 1), id(kTemp, 0)}); },
       scLowerM3x3,
       {kFmul, kFmad, kFmad, kFmul, kFmad, kFmad, kFmul, kFmad, kFmad, kFmov, kFmov, kFmov}},
      {"m3x2 r5.xy, r1, c4: rows straight into the destination", kSm3Vertex, 0,
       [](Lowering& f) { return f.op(0x18, rd(5, 0x3), {id(kTemp, 1), id(kConst, 4)}); },
       scLowerM3x2, {kFmul, kFmad, kFmad, kFmul, kFmad, kFmad}},
      {"m4x3 r2.xyz, r6, c8", kSm3Vertex, 0,
       [](Lowering& f) { return f.op(0x15, rd(2, 0x7), {id(kTemp, 6), id(kConst, 8)}); },
       scLowerM4x3,
       {kFmul, kFmad, kFmad, kFmad, kFmul, kFmad, kFmad, kFmad, kFmul, kFmad, kFmad, kFmad}},
      {"nrm r0, r1", kSm3Pixel, 0,
       [](Lowering& f) { return f.op(0x24, rd(0, 0x7), {id(kTemp, 1)}); }, scLowerNrm,
       {kFmul, kFmad, kFmad, kRsq, kFmov, kFmul, kFmul, kFmul}},
      {"dph r0, r1, c2: the product in xyzw, then the add of w", kSm3Vertex, 0,
       [](Lowering& f) { return f.op(0x66, rd(0, 0xF), {id(kTemp, 1), id(kConst, 2)}); },
       scLowerDph, {kFmul, kFmad, kFmad, kFmov, kFmov, kFmov, kFadd, kFadd, kFadd, kFadd}},
      {"pow r0.x (SM1-3)", kSm3Pixel, 0,
       [](Lowering& f) { return f.op(0x20, rd(0, 0x1), {r(1, 0), r(2, 1)}); }, scLowerPow,
       {kFcmp, kLog, kFmul, kExp, kFmov, kSel}},
      {"pow r0 (SM4)", kSm4Pixel, 0,
       [](Lowering& f) { return f.op(0x282, rd(0, 0xF), {id(kTemp, 1), id(kTemp, 2)}); },
       scLowerPow,
       {kFcmp, kFcmp, kFcmp, kFcmp, kLog, kLog, kLog, kLog, kFmul, kFmul, kFmul, kFmul,
        kExp, kExp, kExp, kExp, kFmov, kFmov, kFmov, kFmov, kSel, kSel, kSel, kSel}},
      {"lit r0, r1", kSm3Vertex, 0,
       [](Lowering& f) { return f.op(0x10, rd(0, 0xF), {id(kTemp, 1)}); }, scLowerLit,
       {kMovImm, kMovImm, kMovImm, kMovImm, kMin, kMax, kBCmp, kFmov, kBCmp, kFcmp, kLog, kFmul,
        kExp, kFmov, kSel}},
      {"lit r1, r1: built in a temporary, then moved", kSm3Vertex, 0,
       [](Lowering& f) { return f.op(0x10, rd(1, 0xF), {id(kTemp, 1)}); }, scLowerLit,
       {kMovImm, kMovImm, kMovImm, kMovImm, kMin, kMax, kBCmp, kFmov, kBCmp, kFcmp, kLog, kFmul,
        kExp, kFmov, kSel, kFmov, kFmov, kFmov, kFmov}},
      {"dst r0, r1, r2", kSm3Vertex, 0,
       [](Lowering& f) { return f.op(0x11, rd(0, 0xF), {id(kTemp, 1), id(kTemp, 2)}); },
       scLowerDst, {kMovImm, kFmul, kFmov, kFmov}},
      {"sge r0.xy", kSm3Vertex, 0,
       [](Lowering& f) { return f.op(0x0d, rd(0, 0x3), {id(kTemp, 1), id(kTemp, 2)}); },
       scLowerSge, {kMovImm, kFcmp, kSel, kFcmp, kSel}},
      {"sgn r0.x, r1, r2, r3", kSm3Vertex, 0,
       [](Lowering& f) {
         // Only x is written, yet each of the two halves compares all four components: one MOVIMM
         // and four FCMP and SEL pairs, 9 nodes. Two halves and the closing FADD make 19.
         return f.op(0x22, rd(0, 0x1), {id(kTemp, 1), id(kTemp, 2), id(kTemp, 3)});
       },
       scLowerSgn,
       {kMovImm, kFcmp, kSel, kFcmp, kSel, kFcmp, kSel, kFcmp, kSel, kMovImm, kFcmp, kSel,
        kFcmp, kSel, kFcmp, kSel, kFcmp, kSel, kFadd}},
      {"cmp r0.xy: compares first, then selects", kSm3Pixel, 0,
       [](Lowering& f) {
         // Unlike sge above, where each FCMP is directly followed by its SEL, cmp emits all its
         // compares before the first select.
         return f.op(0x58, rd(0, 0x3), {id(kTemp, 1), id(kTemp, 2), id(kTemp, 3)});
       },
       scLowerCmp, {kFcmp, kFcmp, kSel, kSel}},
      {"logp r0", kSm3Vertex, 0,
       [](Lowering& f) { return f.op(0x4f, rd(0, 0xF), {r(1, 3)}); }, scLowerLogp,
       {kFmov, kShr, kAndi, kIsubi, kFxtfl, kAnd, kOr, kLog, kMovImm}},
      {"logp r0.w: only the constant", kSm3Vertex, 0,
       [](Lowering& f) { return f.op(0x4f, rd(0, 0x8), {r(1, 3)}); }, scLowerLogp, {kMovImm}},
      {"flr r0.xy, r1: the fraction, then the difference", kSm3Vertex, 0,
       [](Lowering& f) { return f.op(0x67, rd(0, 0x3), {id(kTemp, 1)}); }, scLowerFlr,
       {kFrc, kFrc, kFadd, kFadd}},
      {"private lit of an immediate: moved into a temporary first", kSm3Vertex, 0,
       [](Lowering& f) { return f.op(0x6d, rd(0, 0xF), {lit(kOne, kOne, 0, 0x40000000)}); },
       scLowerLitPriv,
       {kMovImm, kMovImm, kMovImm, kMovImm, kMovImm, kMovImm, kMovImm, kMovImm, kMin, kMax,
        kBCmp, kFmov, kBCmp, kFcmp, kLog, kFmul, kExp, kFmov, kSel}},
      {"swz r0, r1", kSm3Vertex, 0,
       [](Lowering& f) {
         ScIlInstruction* n = f.op(0x68, rd(0, 0xF), {id(kTemp, 1)});
         return n;
       },
       scLowerSwz, {kFmad, kFmad, kFmad, kFmad}},
      {"arl a0.x, r1", kSm3Vertex, 0,
       [](Lowering& f) { return f.op(0x65, dst(3, 0, 0x1), {r(1, 0)}); }, scLowerArl, {kFltfx}},
      {"deal", kSm4Vertex, 0,
       [](Lowering& f) { return f.op(0x294, rd(0, 0x3), {id(kTemp, 1), id(kTemp, 2)}); },
       scLowerDeal, {kDeal, kDeal}},
  };
}

TEST(CompoundLowering, NodeSequencesOnBothChips) {
  for (const SequenceCase& c : sequenceCases()) {
    // The expected words are the same for both chips. Each run gets a new Lowering, since both
    // build and the handler change the state.
    for (uint32_t chip : {17u, 5u}) {
      SCOPED_TRACE(std::string(c.name) + " chip " + std::to_string(chip));
      Lowering f(c.version, chip, c.options);
      ScIlInstruction* il = c.build(f);
      EXPECT_EQ(c.lower(&f.compile.host, il, &f.cursor), 1);
      EXPECT_EQ(f.words(), c.expected);
    }
  }
}

TEST(CompoundLowering, DotProductPlacesAndReplicates) {
  {  // dp3 r1.xyz, r0, r0: x is the result place, y and z read r1.x
    Lowering f(kSm3Vertex, 17);
    ScIlInstruction* il = f.op(0x08, rd(1, 0x7), {id(kTemp, 0), id(kTemp, 0)});
    ASSERT_EQ(scLowerDp3(&f.compile.host, il, &f.cursor), 1);
    auto n = f.nodes();
    ASSERT_EQ(n.size(), 5u);
    // The product and both FMADs write one place, each taking the next component: x * x, then + y
    // * y, then + z * z. As dst.reg includes the component, equal numbers mean the same scalar and
    // not just the same register.
    for (uint32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(n[k]->dst.reg, n[0]->dst.reg);
      EXPECT_EQ(n[k]->src[0].component(), k);
      EXPECT_EQ(n[k]->src[1].component(), k);
    }
    EXPECT_EQ(n[1]->src[2].reg, n[0]->dst.reg);  // accumulates into the result place
    // The result already sits in r1.x, so only y and z need a move, and both moves read x.
    EXPECT_EQ(n[3]->dst.component(), 1u);
    EXPECT_EQ(n[4]->dst.component(), 2u);
    EXPECT_EQ(n[3]->src[0].reg, n[0]->dst.reg);
  }
  {  // dp3 r0.y, r1.zyx, r2: the scalar lands in r0.y
    Lowering f(kSm3Vertex, 5);
    ScIlInstruction* il = f.op(0x08, rd(0, 0x2), {sw(kTemp, 1, 2, 1, 0, 0), id(kTemp, 2)});
    ASSERT_EQ(scLowerDp3(&f.compile.host, il, &f.cursor), 1);
    auto n = f.nodes();
    ASSERT_EQ(n.size(), 6u);
    EXPECT_EQ(n[0]->src[0].component(), 2u);  // the copy reads r1.zyx
    EXPECT_EQ(n[3]->src[0].reg, n[0]->dst.reg);  // the product reads the copy
    // A single written component needs no replication: the sum is accumulated directly in y by all
    // three arithmetic nodes.
    for (size_t k = 3; k < 6; ++k) EXPECT_EQ(n[k]->dst.component(), 1u);
  }
  {  // dp4 r0, r0, c1: the result is built apart, then moved into r0.xyzw
    Lowering f(kSm3Vertex, 17);
    ScIlInstruction* il = f.op(0x09, rd(0, 0xF), {id(kTemp, 0), id(kConst, 1)});
    ASSERT_EQ(scLowerDp4(&f.compile.host, il, &f.cursor), 1);
    auto n = f.nodes();
    ASSERT_EQ(n.size(), 8u);
    // r0 is read by the products, so writing the sum there early would spoil a later factor. All
    // four moves read this one scalar place, and none of them may write back to it.
    const uint32_t tmp = n[0]->dst.reg;
    for (size_t k = 4; k < 8; ++k) {
      EXPECT_EQ(n[k]->src[0].reg, tmp);
      EXPECT_EQ(n[k]->dst.component(), k - 4);
      EXPECT_NE(n[k]->dst.reg, tmp);
    }
  }
}

// Even without overlap between sources and destination, a predicate forces the detour through a
// temporary: two written components take two moves here, where the unpredicated form leaves the
// first in place. The products write only the temporary and can run unguarded; r1 changes only
// through the guarded moves.
TEST(CompoundLowering, PredicatedDotProductGuardsOnlyTheMoves) {
  for (uint32_t chip : {17u, 5u}) {
    Lowering f(kSm3Vertex, chip);
    ScIlInstruction* il = f.op(0x08, rd(1, 0x3), {id(kTemp, 2), id(kTemp, 3)});
    il->predFlags = kScPredicated;
    il->predReg = 0x1000;
    ASSERT_EQ(scLowerDp3(&f.compile.host, il, &f.cursor), 1);
    auto n = f.nodes();
    ASSERT_EQ(f.words(), (std::vector<uint32_t>{kFmul, kFmad, kFmad, kFmov, kFmov}));
    // Nodes 0 to 2 are the products, nodes 3 and 4 the moves into r1.x and r1.y.
    for (size_t k = 0; k < 3; ++k) EXPECT_FALSE(predicated(n[k])) << k;
    for (size_t k = 3; k < 5; ++k) EXPECT_TRUE(predicated(n[k])) << k;
  }
}

// With option bit 33 the whole dot product is one node, so its length has to be stored in the
// node: extraComponents is 2 for dp3 and 3 for dp4. Saturation also rides on that node's
// destination, with no move after it.
TEST(CompoundLowering, SingleFmacCarriesTheComponentCount) {
  for (uint32_t n : {3u, 4u}) {
    Lowering f(kSm4Vertex, 17, kBit33);
    ScIlInstruction* il =
        f.op(n == 3 ? 0x90 : 0x91, rd(1, 0x1), {id(kTemp, 2), id(kTemp, 3)});
    il->dst[0].resultFlags = kScResultSaturate;
    ASSERT_EQ((n == 3 ? scLowerDp3 : scLowerDp4)(&f.compile.host, il, &f.cursor), 1);
    auto nodes = f.nodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->opcode, kFmac);
    EXPECT_EQ(nodes[0]->extraComponents, n - 1);
    EXPECT_EQ(nodes[0]->dst.ilCopy[0], kScResultSaturate);
  }
}

TEST(CompoundLowering, MatrixRowsReadConsecutiveRegisters) {
  Lowering f(kSm3Vertex, 5);
  ScIlInstruction* il = f.op(0x18, rd(9, 0x3), {id(kTemp, 1), id(kTemp, 4)});
  ASSERT_EQ(scLowerM3x2(&f.compile.host, il, &f.cursor), 1);
  auto n = f.nodes();
  ASSERT_EQ(n.size(), 6u);
  // Each row takes three nodes, so node 3 opens the second row. Register numbers count components,
  // which makes the next register + 4.
  EXPECT_EQ(n[3]->src[1].reg, n[0]->src[1].reg + 4);  // r5 after r4
  // Row 0 lands in r9.x and row 1 in r9.y; r9 is not read, so neither row needs a temporary.
  EXPECT_EQ(n[0]->dst.component(), 0u);
  EXPECT_EQ(n[3]->dst.component(), 1u);
}

TEST(CompoundLowering, SetCompareConditionsAndSelects) {
  struct Case {
    Lower lower;
    uint32_t opcode, condition;
  };
  // sge and slt emit the same shape and differ only in the compare condition, 3 against 4.
  for (const uint32_t chip : {17u, 5u})
  for (const Case c : {Case{scLowerSge, 0x0d, 3}, Case{scLowerSlt, 0x0c, 4}}) {
    SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " chip " << chip);
    Lowering f(kSm3Vertex, chip);
    // Mask 0x5 writes x and z, leaving a gap at y: one MOVIMM for 1.0 and two pairs of compare and
    // select, 5 nodes.
    ScIlInstruction* il = f.op(c.opcode, rd(0, 0x5), {id(kTemp, 1), id(kTemp, 2)});
    ASSERT_EQ(c.lower(&f.compile.host, il, &f.cursor), 1);
    auto n = f.nodes();
    ASSERT_EQ(n.size(), 5u);
    EXPECT_EQ(n[0]->src[0].reg, kOne);
    // The compares are nodes 1 and 3, each followed by its select. The component comes from the
    // mask and not from a running count, so the second pair works on 2 (z), not 1.
    for (size_t k : {1u, 3u}) {
      EXPECT_EQ(n[k]->condition, c.condition);
      EXPECT_EQ(n[k]->dst.kind, uint32_t(kScKindPredicate));
      const uint32_t comp = k == 1 ? 0 : 2;
      EXPECT_EQ(n[k]->src[0].component(), comp);
      EXPECT_EQ(n[k + 1]->dst.component(), comp);
      EXPECT_EQ(n[k + 1]->src[0].reg, n[0]->dst.reg);  // t.x = 1.0
      EXPECT_EQ(n[k + 1]->src[1].kind, uint32_t(kScKindImmediate));
      // Each select must read the predicate of the compare just before it.
      EXPECT_EQ(n[k + 1]->src[2].reg, n[k]->dst.reg);
    }
  }
}

TEST(CompoundLowering, ConditionalSelectCompareForms) {
  struct Case {
    const char* name;
    Lower lower;
    uint32_t opcode;
    uint64_t options;
    uint32_t one, two;  // sources 1 and 2 (immediates)
    uint32_t condition, reference;
    // True when the compare result goes to a temporary rather than a predicate. In these rows that
    // takes bit 49 together with two predefined immediates; the last block adds that a single
    // written component never does it.
    bool viaTemp;
  };
  // cmp tests source 0 against 0 with condition 3, cnd against 0.5 with condition 1. The first
  // three rows change one thing at a time: removing bit 49, or replacing 1.0 by 8.0, brings back
  // the predicate form.
  const Case cases[] = {
      {"cmp, bit 49, 1.0 and 0.0", scLowerCmp, 0x58, kBit49, kOne, 0, 3, 0, true},
      {"cmp without bit 49", scLowerCmp, 0x58, 0, kOne, 0, 3, 0, false},
      {"cmp, bit 49, 8.0 is not predefined", scLowerCmp, 0x58, kBit49, 0x41000000, 0, 3, 0, false},
      {"cnd against 0.5", scLowerCnd, 0x50, kBit49, kOne, 0, 1, 0x3f000000, true},
  };
  for (const uint32_t chip : {17u, 5u})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " chip " + std::to_string(chip));
    Lowering f(kSm3Pixel, chip, c.options);
    ScIlInstruction* il = f.op(c.opcode, rd(0, 0xF), {id(kTemp, 1), lit(c.one), lit(c.two)});
    ASSERT_EQ(c.lower(&f.compile.host, il, &f.cursor), 1);
    auto n = f.nodes();
    // Four written components give four compares and then four selects, so select 4 + k belongs to
    // compare k.
    ASSERT_EQ(n.size(), 8u);
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(n[k]->opcode, kFcmp);
      EXPECT_EQ(n[k]->condition, c.condition);
      EXPECT_EQ(n[k]->src[1].reg, c.reference);
      EXPECT_EQ(n[k]->dst.kind == kScKindPredicate, !c.viaTemp);
      // Bit 0 of startInfo goes with the temporary form: it is set on each compare that writes a
      // temporary and clear on each that writes a predicate.
      EXPECT_EQ((n[k]->startInfo & 1) != 0, c.viaTemp);
      EXPECT_EQ(n[4 + k]->opcode, kSel);
      EXPECT_EQ(n[4 + k]->src[0].reg, c.one);
      EXPECT_EQ(n[4 + k]->src[1].reg, c.two);
      // Whichever form is used, the select takes its condition from the exact place its own
      // compare wrote.
      EXPECT_EQ(n[4 + k]->src[2].reg, n[k]->dst.reg);
    }
  }
  {  // one component: never through a temporary
    Lowering f(kSm3Pixel, 5, kBit49);
    ScIlInstruction* il = f.op(0x58, rd(0, 0x1), {id(kTemp, 1), lit(kOne), lit(0)});
    ASSERT_EQ(scLowerCmp(&f.compile.host, il, &f.cursor), 1);
    EXPECT_EQ(f.nodes()[0]->dst.kind, uint32_t(kScKindPredicate));
  }
}

TEST(CompoundLowering, SelectSaturatesWithAMove) {
  Lowering f(kSm3Pixel, 17);
  // Source 2 is already a predicate register, so scEmitSelect can be called directly without a
  // compare before it.
  ScIlInstruction* il =
      f.op(0x58, rd(0, 0x1), {id(kTemp, 1), id(kTemp, 2), reg(kPred, 0x1000, 0)});
  il->dst[0].resultFlags = kScResultSaturate;
  ASSERT_EQ(scEmitSelect(&f.compile.host, il, &f.cursor), 1);
  auto n = f.nodes();
  ASSERT_EQ(f.words(), (std::vector<uint32_t>{kSel, kFmov}));
  // The saturate flag has to leave the select and appear on the move that follows; the move reads
  // the select's result, so the clamp is still applied to the final value.
  EXPECT_EQ(n[0]->dst.ilCopy[0] & kScResultSaturate, 0u);
  EXPECT_EQ(n[1]->dst.ilCopy[0] & kScResultSaturate, kScResultSaturate);
  EXPECT_EQ(n[1]->src[0].reg, n[0]->dst.reg);
}

TEST(CompoundLowering, PowZeroTestAndSelect) {
  for (uint32_t chip : {17u, 5u}) {
    // pow r3.yz, r1, r2 (SM4): every written component reads itself back.
    Lowering f(kSm4Pixel, chip);
    // The mask writes y and z. Through the swizzle (x, z, y, y), y is computed from r1.z and z
    // from r1.y, so the components of source and destination cross over.
    ScIlInstruction* il = f.op(0x282, rd(3, 0x6), {sw(kTemp, 1, 0, 2, 1, 1), id(kTemp, 2)});
    ASSERT_EQ(scLowerPow(&f.compile.host, il, &f.cursor), 1);
    auto cmp = f.withWord(kFcmp);
    // The number of compares follows the distinct components in the whole swizzle, not the mask:
    // three compares serve two selects.
    ASSERT_EQ(cmp.size(), 3u);  // x.x, x.z and x.y are read: components x, y, z of the test
    for (ScInstruction* n : cmp) {
      EXPECT_EQ(n->condition, 5u);
      EXPECT_EQ(n->dst.kind, uint32_t(kScKindPredicate));
      // Each test is stored under the component it read, which is what lets a select find it
      // through the selector.
      EXPECT_EQ(n->src[0].component(), n->dst.component());
      EXPECT_EQ(n->src[1].kind, uint32_t(kScKindImmediate));
      EXPECT_EQ(n->src[1].reg, 0u);
    }
    auto sel = f.withWord(kSel);
    ASSERT_EQ(sel.size(), 2u);
    for (ScInstruction* n : sel) {
      // Source 0 is the destination itself and source 1 is 0: the power already written is either
      // kept or replaced by 0, depending on the test. The select must therefore come after the
      // final move of the power.
      EXPECT_EQ(n->src[0].reg, n->dst.reg);
      EXPECT_EQ(n->src[1].reg, 0u);
      // the test of the component x's selector names for this component
      EXPECT_EQ(n->src[2].component(), n->dst.component() == 1 ? 2u : 1u);
    }
  }
}

// The lit power is clamped by the MIN and MAX nodes before pow's product reads it. The test
// follows that product's source 1 to see which component and which register the clamp used.
TEST(CompoundLowering, LitClampsThePowerOfTheWSelector) {
  struct Case {
    const char* name;
    ScIlOperand source;
    uint32_t dstIndex;
    bool ownRegister;  // the clamp writes the source register
  };
  const Case cases[] = {
      {"temporary source: clamped in place", sw(kTemp, 1, 0, 1, 2, 3), 0, true},
      {"negated input source: into a temporary", sw(1, 0, 0, 1, 2, 3, kScModNegate), 0, false},
      {"w selector z", sw(kTemp, 1, 0, 1, 2, 2), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lowering f(kSm3Vertex, 17);
    ScIlInstruction* il = f.op(0x10, rd(c.dstIndex, 0xF), {c.source});
    ASSERT_EQ(scLowerLit(&f.compile.host, il, &f.cursor), 1);
    auto movimm = f.withWord(kMovImm);
    ASSERT_EQ(movimm.size(), 4u);
    // The MOVIMMs come in the order x, w, y, z: first the two ones, then the two zeros.
    EXPECT_EQ(movimm[0]->src[0].reg, kOne);  // x
    EXPECT_EQ(movimm[1]->src[0].reg, kOne);  // w
    EXPECT_EQ(movimm[2]->src[0].reg, 0u);    // y
    EXPECT_EQ(movimm[3]->src[0].reg, 0u);    // z
    auto mul = f.withWord(kFmul);  // pow's product reads the clamped power
    ASSERT_EQ(mul.size(), 1u);
    // The power is found through the w selector: component 3 for the plain swizzle, 2 when w
    // selects z.
    EXPECT_EQ(mul[0]->src[1].component(), c.source.swizzle[3]);
    if (c.ownRegister) {
      // A mov of the same source in a second, fresh state shows which hardware register r1 is
      // mapped to. Subtracting the component from both numbers compares whole registers, since the
      // mov reads x while the product reads the w selector.
      Lowering g(kSm3Vertex, 17);
      ScIlInstruction* m = g.op(0x01, rd(1, 1), {c.source});
      ASSERT_EQ(scLowerMov(&g.compile.host, m, &g.cursor), 1);
      EXPECT_EQ(mul[0]->src[1].reg - mul[0]->src[1].component(),
                g.nodes()[0]->src[0].reg - g.nodes()[0]->src[0].component());
    }
  }
}

TEST(CompoundLowering, LogpComponentsAndConstants) {
  Lowering f(kSm3Vertex, 5);
  ScIlInstruction* il = f.op(0x4f, rd(0, 0xF), {r(1, 3)});
  ASSERT_EQ(scLowerLogp(&f.compile.host, il, &f.cursor), 1);
  auto n = f.nodes();
  // These nodes split a float into exponent and mantissa. For 10.0 = 0x41200000, the shift by 23
  // and the mask 255 give 130, and minus 127 that is 3, so x is 3.0. The mantissa bits 0x200000
  // combined with 1.0 give 0x3fa00000 = 1.25 in y, and 8 * 1.25 is 10 again.
  const std::vector<uint32_t> words = {kShr, kAndi, kIsubi, kFxtfl, kAnd, kOr, kMovImm};
  const uint32_t imm[] = {23, 255, 127, 0x07c0, 0x7fffff, kOne};
  // The scan moves only forward, so the words must appear in this order, though others may lie
  // between them. It stays on a match; as neighbouring words differ, the next round moves on by
  // itself.
  size_t at = 0;
  for (size_t w = 0; w < words.size(); ++w) {
    while (at < n.size() && n[at]->opcode != words[w]) ++at;
    ASSERT_LT(at, n.size()) << w;
    // imm has six entries for the first six words. The MOVIMM at index 6 must not be looked up
    // there; it keeps its constant in source 0.
    if (w < 6) {
      EXPECT_EQ(n[at]->src[1].reg, imm[w]) << w;
    }
  }
  auto cvt = f.withWord(kFxtfl);
  // The conversion has to be signed, because the exponent is negative below 1.0: for 0.5 it is 126
  // - 127 = -1.
  EXPECT_NE(cvt[0]->markFlags & kScMarkSigned, 0);
  EXPECT_EQ(cvt[0]->dst.component(), 0u);
  EXPECT_EQ(f.withWord(kOr)[0]->dst.component(), 1u);
  EXPECT_EQ(f.withWord(kMovImm)[0]->dst.component(), 3u);
}

// Each component becomes source * multiplier + addend, where both factors are picked from
// constants by component number.
TEST(CompoundLowering, SwzMultipliersAndAddends) {
  Lowering f(kSm3Vertex, 17);
  // (x, -y, 0, 1)
  ScIlInstruction* il = f.op(0x68, rd(0, 0xF), {sw(kTemp, 1, 0, 1 | 0x10, 4, 5)});
  ASSERT_EQ(scLowerSwz(&f.compile.host, il, &f.cursor), 1);
  auto n = f.nodes();
  ASSERT_EQ(n.size(), 4u);
  // With multiplier components 2, 1 and 0 standing for 1, -1 and 0, the rows read x * 1 + 0, y *
  // -1 + 0, x * 0 + 0 and x * 0 + 1. For the constant selectors 4 and 5 the source component does
  // not matter, and x is used.
  const uint32_t mul[4] = {2, 1, 0, 0}, add[4] = {0, 0, 0, 2}, sel[4] = {0, 1, 0, 0};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(n[i]->src[0].component(), sel[i]) << i;
    EXPECT_EQ(n[i]->src[1].component(), mul[i]) << i;
    EXPECT_EQ(n[i]->src[2].component(), add[i]) << i;
    // The minus sign is already in the multiplier; a negate modifier as well would cancel it.
    EXPECT_EQ(n[i]->src[0].modifier, 0u);
  }
  Lowering g(kSm3Vertex, 17);
  ScIlInstruction* bad = g.op(0x68, rd(0, 0xF), {sw(kTemp, 1, 0, 1, 6, 3)});
  EXPECT_EQ(scLowerSwz(&g.compile.host, bad, &g.cursor), 0);  // no selector code 6
}

TEST(CompoundLowering, SetpChoosesTheCompare) {
  struct Case {
    uint32_t version, opcode, word;
    bool marked;
  };
  // The opcode alone does not decide: 0xa0 gives a signed integer compare in an SM4 shader and a
  // plain float compare in an SM3 one. Only 0xa0 and 0xa7 among the SM4 rows are marked signed.
  const Case cases[] = {
      {kSm3Pixel, 0x5e, kFcmp, false},  {kSm4Pixel, 0xa0, kIcmp, true},
      {kSm4Pixel, 0xa7, kIcmp, true},   {kSm4Pixel, 0xcf, kIcmp, false},
      {kSm4Pixel, 0xb7, kIcmp, false},  {kSm4Pixel, 0x134, kIcmp, false},
      {kSm4Pixel, 0x13d, kIcmp, false}, {kSm4Pixel, 0x13e, kFcmp, false},
      {kSm4Pixel, 0x80, kFcmp, false},  {kSm3Pixel, 0xa0, kFcmp, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcode);
    Lowering f(c.version, 17);
    ScIlInstruction* il = f.op(c.opcode, dst(kPred, 0x1000, 0x3), {id(kTemp, 1), id(kTemp, 2)});
    // The condition is taken unchanged from the IL control field, for the integer and the float
    // form alike.
    il->control = 6;
    ASSERT_EQ(scLowerSetp(&f.compile.host, il, &f.cursor), 1);
    auto n = f.nodes();
    // Mask 0x3 writes two predicate components, one compare each.
    ASSERT_EQ(n.size(), 2u);
    for (ScInstruction* x : n) {
      EXPECT_EQ(x->opcode, c.word);
      EXPECT_EQ(x->condition, 6u);
      EXPECT_EQ((x->markFlags & kScMarkSigned) != 0, c.marked);
    }
  }
}

TEST(CompoundLowering, ArlConvertsWithItsFormat) {
  Lowering f(kSm3Vertex, 5);
  ScIlInstruction* il = f.op(0x65, dst(3, 0, 0x1), {r(1, 0)});
  ASSERT_EQ(scLowerArl(&f.compile.host, il, &f.cursor), 1);
  ASSERT_EQ(f.nodes().size(), 1u);
  // The target format is passed as an immediate in source 1, next to the value being converted.
  EXPECT_EQ(f.nodes()[0]->src[1].reg, 0xc7c0u);
  EXPECT_EQ(f.nodes()[0]->src[1].kind, uint32_t(kScKindImmediate));
}

// A step that cannot map its operand fails the whole handler, also where a
// later step succeeds.
TEST(CompoundLowering, AFailingStepFailsTheHandler) {
  struct Case {
    const char* name;
    uint32_t version;
    std::function<ScIlInstruction*(Lowering&)> build;
    Lower lower;
  };
  const Case cases[] = {
      {"lit whose power cannot be read", kSm3Vertex,
       [](Lowering& f) { return f.op(0x10, rd(0, 0xF), {id(kBad, 1)}); }, scLowerLit},
      {"pow whose exponent cannot be read", kSm3Pixel,
       [](Lowering& f) { return f.op(0x20, rd(0, 0x1), {r(1, 0), reg(kBad, 2, 0)}); },
       scLowerPow},
      {"cmp whose test cannot be read", kSm3Pixel,
       [](Lowering& f) {
         // Only the compares read the bad operand. The selects read valid registers and could
         // succeed, so the handler must keep the earlier failure instead of returning the result
         // of its last step.
         return f.op(0x58, rd(0, 0x3), {id(kBad, 1), id(kTemp, 2), id(kTemp, 3)});
       },
       scLowerCmp},
      {"sge whose second source cannot be read", kSm3Vertex,
       [](Lowering& f) { return f.op(0x0d, rd(0, 0x3), {id(kTemp, 1), id(kBad, 2)}); },
       scLowerSge},
      {"dst whose first source cannot be read", kSm3Vertex,
       [](Lowering& f) { return f.op(0x11, rd(0, 0xF), {id(kBad, 1), id(kTemp, 2)}); },
       scLowerDst},
      {"dph whose first source cannot be read", kSm3Vertex,
       [](Lowering& f) { return f.op(0x66, rd(0, 0xF), {id(kBad, 1), id(kTemp, 2)}); },
       scLowerDph},
      {"predicated dp3 whose products fail", kSm3Vertex,
       [](Lowering& f) {
         // With a predicate the products go to a temporary and guarded moves follow. Those moves
         // do not touch the bad source, so their success must not hide the failed products.
         ScIlInstruction* il = f.op(0x08, rd(0, 0x3), {id(kTemp, 1), id(kBad, 2)});
         il->predFlags = kScPredicated;
         il->predReg = 0x1000;
         return il;
       },
       scLowerDp3},
      {"sgn whose source cannot be read", kSm3Vertex,
       [](Lowering& f) {
         // The bad operand is the first source, read by the compares; the closing FADD only adds
         // the results of the two halves.
         return f.op(0x22, rd(0, 0x1), {id(kBad, 1), id(kTemp, 2), id(kTemp, 3)});
       },
       scLowerSgn},
      {"m4x4 with a matrix that cannot be read", kSm3Vertex,
       [](Lowering& f) { return f.op(0x14, rd(0, 0xF), {id(kTemp, 0), id(kBad, 0)}); },
       scLowerM4x4},
  };
  for (const Case& c : cases) {
    for (uint32_t chip : {17u, 5u}) {
      SCOPED_TRACE(std::string(c.name) + " chip " + std::to_string(chip));
      Lowering f(c.version, chip);
      ScIlInstruction* il = c.build(f);
      // Only the return value is checked. Nodes emitted before the failing step may remain in the
      // list, so nothing is expected of f.nodes() here.
      EXPECT_EQ(c.lower(&f.compile.host, il, &f.cursor), 0);
    }
  }
}

}  // namespace
