// Stage output writes: the EMIT nodes programs of each stage end with (or a
// geometry emit writes), translated through the real slots, on chip type 17
// and on another chip.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "il_test_builder.h"
#include "listing_support.h"
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/lowering/opcode_info.h"

namespace {

using namespace iltest;

// isWrite takes the words from kEmit to kEmitClr as one range, so a new write opcode outside that
// range has to be added there as well.
constexpr uint32_t kEmit = 0x80821800, kEmitCut = 0x80821801, kEmitMsk = 0x80821805,
                   kEmitZ = 0x80821806, kEmitAlpha = 0x80821807, kEmitClr = 0x80821808,
                   kCut = 0x80401802, kMovImm = 0x80411f00, kFmov = 0x80030c04,
                   kIcmpi = 0x84830c8a, kIntpLinear = 0x84031401, kIntpSamp = 0x84831420;
constexpr uint32_t kSm4Geometry = 0xFFFD0400, kSm4Pixel = 0xFFFF0400, kSm3Pixel = 0xFFFF0300;
constexpr uint32_t kOutput = 41, kRastOut = 4, kTexOut = 6, kColourOut = 8, kDepthOut = 9,
                   kConservativeDepthGe = 85, kCoverageOut = 47;
// kLaneGuard is the predicate register that laneGuarded looks for; kOne is the bit pattern of the
// float 1.0.
constexpr uint32_t kLaneGuard = 6144, kOne = 0x3F800000;
constexpr uint32_t kOtherChip = 10, kChip17 = 17;

// kCut lies outside the range of the emit words and is therefore tested by itself.
bool isWrite(uint32_t op) { return (op >= kEmit && op <= kEmitClr) || op == kCut; }
// The control word is an immediate kept in the second source's reg field. In the expected values
// the low four bits name the first component, 0x20 marks the end, and the output register starts
// at bit 10: 0x12 | 1 << 10 is register 1 from y on.
uint32_t control(const ScInstruction* n) { return n->src[1].reg; }
// One plain use of the lane guard is enough; the node may carry other predicates beside it. A
// negated use doesn't count.
bool laneGuarded(const ScInstruction* n) {
  for (const ScGuard& g : n->predicates)
    if (g.predUsed && g.predReg == kLaneGuard && !g.predNegate) return true;
  return false;
}
// Stricter than the opposite of laneGuarded: no predicate of any kind may be in use.
bool unguarded(const ScInstruction* n) {
  for (const ScGuard& g : n->predicates)
    if (g.predUsed) return false;
  return true;
}

// One program of one phase, translated through the real slots.
struct OutputCompile : IlCompile {
  ScPhase phase{};
  // A changeable copy of an opcode row. The test hook is given its address, so it must live as
  // long as the hook is set.
  ScOpcodeInfo row{};

  explicit OutputCompile(uint32_t version, uint32_t chip = kOtherChip) : IlCompile(version) {
    // The node array has to exist before a test creates nodes or translates. EXPECT is used
    // because the fatal assertions return from the function, which a constructor doesn't allow.
    EXPECT_EQ(scChunkedArrayInit(&state->nodeArray, sizeof(ScInstruction), 16, state, 1), kScOk);
    compile.host.chipFamily = chip;
  }
  ~OutputCompile() {
    listing::printIfFailed(state);
    // Clears the hook, which may point at this object's own row; left set, it would dangle in the
    // next test.
    scSetTestOpcodeRow(nullptr);
  }
  // What the output declarations leave: the components marked declared.
  void declare(uint32_t reg, uint32_t mask) {
    // Bit c of the mask stands for component c, so 0x5 marks x and z.
    for (uint32_t c = 0; c < 4; ++c)
      if (mask >> c & 1) state->outputTable.entries[reg][c].flags |= kScSignatureDeclared;
  }
  // The written marks of output register `reg`. The per-component moves
  // below mark only their node's start component (x), so the tests set the
  // marks of the components they write themselves.
  void markWritten(uint32_t reg, uint32_t mask) {
    for (uint32_t c = 0; c < 4; ++c)
      if (mask >> c & 1) state->outputTable.entries[reg][c].flags |= kScSignatureUsed;
  }
  // A mov of temporary 1 into output register `outReg` (IL type and index).
  ScIlInstruction* write(uint32_t type, uint32_t index, uint32_t mask, uint32_t outReg) {
    // The major version is in bits 8 to 15: 0xFFFE0101 gives 1 and 0xFFFF0400 gives 4. It picks
    // the mov opcode of the matching decoder family.
    const bool sm4 = (state->versionWord >> 8 & 0xFF) > 3;
    // index is the number in the IL operand, outReg the row in the output table. They can differ:
    // oT0 of a vs_2_0 program has index 0 but row 5.
    markWritten(outReg, mask);
    return op(sm4 ? kScIl4Mov : kScIl3Mov, dst(type, index, mask), {reg(kTemp, 1, 0, 1, 2, 3)});
  }
  ScIlInstruction* write(uint32_t type, uint32_t index, uint32_t mask) {
    return write(type, index, mask, index);
  }
  // Makes one phase of the whole IL list built so far. Call it after the last op or write, because
  // the list's ends are taken here.
  uint32_t translate() {
    phase.firstIl = state->firstIl;
    phase.lastIl = last;
    program->phases = &phase;
    state->phaseCount = 1;
    return scTranslateIl(&compile.host, state);
  }
  std::vector<ScInstruction*> nodes() const {
    std::vector<ScInstruction*> out;
    // The limit of 1000 nodes ends the walk if a broken list runs in a circle.
    for (ScInstruction* n = phase.first; n && out.size() < 1000; n = n->next) out.push_back(n);
    return out;
  }
  // Keeps list order, so the position in the result is the order in which the outputs are sent.
  std::vector<ScInstruction*> writes() const {
    std::vector<ScInstruction*> out;
    for (ScInstruction* n : nodes())
      if (isWrite(n->opcode)) out.push_back(n);
    return out;
  }
  uint32_t count(uint32_t opcode) const {
    uint32_t k = 0;
    for (ScInstruction* n : nodes()) k += n->opcode == opcode;
    return k;
  }
  // Collects the written marks into a mask, with bit 0 for x. Used to show which marks a
  // translation added or left alone.
  uint32_t written(uint32_t reg) const {
    uint32_t m = 0;
    for (uint32_t c = 0; c < 4; ++c)
      if (state->outputTable.entries[reg][c].flags & kScSignatureUsed) m |= 1u << c;
    return m;
  }
};

// An expected write node.
struct Write {
  // addressMask counts from bit 0 whatever the first component is, and extra is the number of
  // components after the first. A yz run therefore has mask 3 and extra 1, while its start at y
  // shows in the control word.
  uint32_t opcode, control, addressMask, extra, srcReg;
};
void expectWrites(const OutputCompile& f, const std::vector<Write>& want) {
  const auto got = f.writes();
  // Stops this helper before it indexes past the shorter list. The calling test goes on, so a test
  // that indexes the writes itself needs its own size check.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "write " << i);
    EXPECT_EQ(got[i]->opcode, want[i].opcode);
    EXPECT_EQ(control(got[i]), want[i].control);
    EXPECT_EQ(got[i]->addressMask(), want[i].addressMask);
    EXPECT_EQ(got[i]->extraComponents, want[i].extra);
    EXPECT_EQ(got[i]->src[0].reg, want[i].srcReg);
    EXPECT_EQ(got[i]->src[1].kind, uint32_t(kScKindImmediate));
    EXPECT_TRUE(laneGuarded(got[i]));
  }
}
// Each output register takes four consecutive ids, one for each component: out(1, 1) is the base
// plus 5.
constexpr uint32_t out(uint32_t reg, uint32_t c = 0) { return kScIdOutputBase + 4 * reg + c; }

// Runs a test once for each chip value, for behaviour that has to be the same on both.
class OnBothChips : public testing::TestWithParam<uint32_t> {};
INSTANTIATE_TEST_SUITE_P(Chips, OnBothChips, testing::Values(kOtherChip, kChip17));

TEST_P(OnBothChips, GeometryEmitWritesEachDeclaredRunOnceWithTheEndOnTheLast) {
  struct Case {
    uint32_t opcode, word;
  };
  // Emit and emit-cut differ in the word their nodes carry; the runs and control words are the
  // same.
  for (const Case c : {Case{kScIl4Emit, kEmit}, Case{kScIl4Emitcut, kEmitCut}}) {
    OutputCompile f(kSm4Geometry, GetParam());
    f.declare(0, 0xF);
    f.declare(1, 0x3);
    f.write(kOutput, 0, 0xF);
    f.write(kOutput, 1, 0x3);
    f.op(c.opcode);
    ASSERT_EQ(f.translate(), kScOk);
    // Every node carries the word, not only the last; the program itself
    // adds no writes of its own.
    expectWrites(f, {{c.word, 0x11, 15, 3, out(0)}, {c.word, 0x11 | 1 << 10 | 0x20, 3, 1, out(1)}});
  }
}

TEST_P(OnBothChips, DeclaredComponentsWithAGapAreTwoWrites) {
  OutputCompile f(kSm4Geometry, GetParam());
  // x and z without y. A run has to be contiguous, so the gap forces two nodes, and the end mark
  // goes on the second.
  f.declare(2, 0x5);
  f.op(kScIl4Emit);
  ASSERT_EQ(f.translate(), kScOk);
  expectWrites(f, {{kEmit, 0x11 | 2 << 10, 1, 0, out(2, 0)},
                   {kEmit, 0x14 | 2 << 10 | 0x20, 1, 0, out(2, 2)}});
  EXPECT_EQ(f.written(2), 0u) << "sending an output does not mark it written";
}

TEST(StageOutputs, TheStreamGoesIntoTheGroupBits) {
  OutputCompile f(kSm4Geometry);
  f.declare(0, 0x1);
  ScIlInstruction* il = f.op(kScIl4Emit);
  // The emit function is called directly here, so the node it writes from must be created and
  // initialised by hand.
  ScInstruction* cursor = scNewInstructionNode(f.state);
  ASSERT_NE(cursor, nullptr);
  scInitInstructionNode(cursor);
  // The call moves the cursor on, so the first node is remembered for the check.
  ScInstruction* first = cursor;
  ASSERT_EQ(scEmitMarkedOutputs(&f.compile.host, il, &cursor, 2, kEmit), 1);
  // The stream number starts at bit 6: stream 2 adds 0x80, which with 0x11 and the end mark makes
  // 0xB1.
  EXPECT_EQ(control(first), 0x11u | 2u << 6 | 0x20u);
  EXPECT_EQ(f.state->outputCounters[1], f.state->outputCounters[0] + 1);
}

TEST_P(OnBothChips, CutIsOneGuardedNodeOnTheVoidRegister) {
  OutputCompile f(kSm4Geometry, GetParam());
  f.op(kScIl4Cut);
  ASSERT_EQ(f.translate(), kScOk);
  const auto w = f.writes();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0]->opcode, kCut);
  // A cut sends no value, so its source is the void register and not an output.
  EXPECT_EQ(w[0]->src[0].reg, 0x2F0u);
  EXPECT_TRUE(laneGuarded(w[0]));
}

TEST_P(OnBothChips, Sm4VertexOutputsAreRunsOrComponents) {
  OutputCompile f(kSm4Vertex, GetParam());
  f.declare(0, 0xF);
  f.declare(1, 0x6);
  f.declare(2, 0x5);
  f.write(kOutput, 0, 0xF);
  f.write(kOutput, 1, 0x6);
  f.write(kOutput, 2, 0x5);
  ASSERT_EQ(f.translate(), kScOk);
  // Register 0 goes out as one run, register 1 as the run yz, and register 2 as two single writes
  // because y is missing. The end mark is on the last write of the whole program, not on the last
  // of each register.
  expectWrites(f, {{kEmit, 0x11, 15, 3, out(0)},
                   {kEmit, 0x12 | 1 << 10, 3, 1, out(1, 1)},  // read from y on
                   {kEmit, 0x11 | 2 << 10, 1, 0, out(2, 0)},
                   {kEmit, 0x14 | 2 << 10 | 0x20, 1, 0, out(2, 2)}});
}

TEST(StageOutputs, DeclaredButUnwrittenComponentsAreSentAndTheEndIsOnTheLast) {
  // vs_3_0: the last register is declared xyzw but written xy; the end
  // mark must be on its w write, after which nothing is sent.
  OutputCompile f(kSm3Vertex);
  f.declare(0, 0xF);
  f.declare(1, 0xF);
  // Fully written, so it goes out as one run; register 1 is written in part and is split into one
  // write for each declared component.
  f.write(kTexOut, 0, 0xF);
  f.write(kTexOut, 1, 0x3);
  ASSERT_EQ(f.translate(), kScOk);
  expectWrites(f, {{kEmit, 0x11, 15, 3, out(0)},
                   {kEmit, 0x11 | 1 << 10, 1, 0, out(1, 0)},
                   {kEmit, 0x12 | 1 << 10, 1, 0, out(1, 1)},
                   {kEmit, 0x14 | 1 << 10, 1, 0, out(1, 2)},
                   {kEmit, 0x18 | 1 << 10 | 0x20, 1, 0, out(1, 3)}});
}

TEST_P(OnBothChips, Vs11TextureCoordinatesAreCompletedFromZeroZeroZeroOne) {
  struct Case {
    uint32_t version;
    bool forced;
  };
  // The same program in two versions: vs_1_1 has its texture coordinate completed to four
  // components, vs_2_0 sends just the two it wrote.
  for (const Case c : {Case{0xFFFE0101, true}, Case{0xFFFE0200, false}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.version);
    OutputCompile f(c.version, GetParam());
    f.write(kRastOut, 0, 0xF);  // oPos: register 0
    f.write(kTexOut, 0, 0x3, 5);  // oT0.xy: register 5
    ASSERT_EQ(f.translate(), kScOk);
    const auto w = f.writes();
    if (!c.forced) {
      expectWrites(f, {{kEmit, 0x11, 15, 3, out(0)}, {kEmit, 0x11 | 5 << 10 | 0x20, 3, 1, out(5)}});
      continue;
    }
    // The written x and y come from the output register, the missing z and w are the constants 0
    // and 1.
    expectWrites(f, {{kEmit, 0x11, 15, 3, out(0)},
                     {kEmit, 0x11 | 5 << 10, 1, 0, out(5, 0)},
                     {kEmit, 0x12 | 5 << 10, 1, 0, out(5, 1)},
                     {kEmit, 0x14 | 5 << 10, 1, 0, 0},
                     {kEmit, 0x18 | 5 << 10 | 0x20, 1, 0, kOne}});
    ASSERT_EQ(w.size(), 5u);
    // A source of 0 could also be a register number, so the kind is checked to make sure it is the
    // constant.
    EXPECT_EQ(w[3]->src[0].kind, uint32_t(kScKindImmediate));
    EXPECT_EQ(w[4]->src[0].kind, uint32_t(kScKindImmediate));
  }
}

TEST(StageOutputs, DeclaredOutputsCountAsWrittenWhenTheStateSaysSo) {
  OutputCompile f(kSm4Vertex);
  f.declare(0, 0x1);
  f.declare(3, 0x3);
  f.write(kOutput, 0, 0x1);
  // With this set, register 3 gets its written marks although no instruction writes it. It then
  // goes out as one run of two and not as single components.
  f.state->markDeclaredWritten = 1;
  ASSERT_EQ(f.translate(), kScOk);
  EXPECT_EQ(f.written(3), 0x3u);
  expectWrites(f, {{kEmit, 0x11, 1, 0, out(0)}, {kEmit, 0x11 | 3 << 10 | 0x20, 3, 1, out(3)}});
}

TEST(StageOutputs, ColourTargetsCountOnOtherChipsAndNameTheRegisterOnChip17) {
  struct Case {
    uint32_t chip, control;
    uint8_t slot1;
    bool lastMark;
  };
  // Targets 0 and 2 are written. Counting gives them slots 0 and 1, naming the register gives 0
  // and 2, so target 1 is skipped to tell the two apart.
  for (const Case c : {Case{kOtherChip, 0x11, 1, true}, Case{kChip17, 0x3F, 2, false}}) {
    SCOPED_TRACE(c.chip);
    OutputCompile f(kSm3Pixel, c.chip);
    f.write(kColourOut, 0, 0xF);
    f.write(kColourOut, 2, 0xF);
    ASSERT_EQ(f.translate(), kScOk);
    const auto w = f.writes();
    ASSERT_EQ(w.size(), 3u);
    // The w component of colour 0 is sent by itself ahead of the colours: address mask 8 is w
    // alone, read from out(0, 3).
    EXPECT_EQ(w[0]->opcode, kEmitAlpha);
    EXPECT_EQ(control(w[0]), 0x31u);
    EXPECT_EQ(w[0]->addressMask(), 8u);
    EXPECT_EQ(w[0]->src[0].reg, out(0, 3));
    for (int i : {1, 2}) {
      EXPECT_EQ(w[i]->opcode, kEmitClr);
      EXPECT_EQ(control(w[i]), c.control);
      EXPECT_EQ(w[i]->extraComponents, 3u);
      EXPECT_EQ(w[i]->addressMask(), 15u);
      EXPECT_TRUE(laneGuarded(w[i]));
    }
    EXPECT_EQ(w[1]->emitSlot, 0u);
    EXPECT_EQ(w[2]->emitSlot, c.slot1);
    EXPECT_FALSE(w[1]->startInfo & 2);
    // Off chip 17 the last colour write carries the mark; on chip 17 neither does.
    EXPECT_EQ(bool(w[2]->startInfo & 2), c.lastMark);
  }
}

TEST(StageOutputs, PartlyWrittenColoursAreFilledWithOneOnChip17AndShortenedElsewhere) {
  for (const uint32_t chip : {kOtherChip, kChip17}) {
    SCOPED_TRACE(chip);
    OutputCompile f(kSm3Pixel, chip);
    // x and y are written, z and w are left for the translation to deal with.
    f.write(kColourOut, 0, 0x3);
    ASSERT_EQ(f.translate(), kScOk);
    const auto w = f.writes();
    ASSERT_EQ(w.size(), 1u) << "no alpha write without w";
    // Chip 17 sends all four components after two moves have put 1.0 into z and w. The other chip
    // sends the two written ones and needs no moves.
    EXPECT_EQ(w[0]->extraComponents, chip == kChip17 ? 3u : 1u);
    EXPECT_EQ(w[0]->addressMask(), chip == kChip17 ? 15u : 3u);
    EXPECT_EQ(f.count(kMovImm), chip == kChip17 ? 2u : 0u);
    for (ScInstruction* n : f.nodes())
      if (n->opcode == kMovImm) {
        EXPECT_EQ(n->src[0].reg, kOne);
        // The fill must not reach x or y, which hold the program's own values.
        EXPECT_GE(n->dst.reg, out(0, 2));
      }
    EXPECT_EQ(f.written(0), 0x3u) << "the filled components stay unwritten";
  }
}

TEST(StageOutputs, Ps14SaturatesEachColourBeforeItsWrite) {
  OutputCompile f(0xFFFF0104);
  f.write(kColourOut, 0, 0x7);
  ASSERT_EQ(f.translate(), kScOk);
  const auto n = f.nodes();
  std::vector<ScInstruction*> sat;
  size_t clr = 0;
  for (size_t i = 0; i < n.size(); ++i) {
    // Plain moves share this opcode, so the saturate flag in the result word is what picks out the
    // clamping ones.
    if (n[i]->opcode == kFmov && (n[i]->dst.ilCopy[0] & kScResultSaturate)) sat.push_back(n[i]);
    if (n[i]->opcode == kEmitClr) clr = i;
  }
  ASSERT_EQ(sat.size(), 4u) << "xyzw, output 0 onto itself";
  for (uint32_t c = 0; c < 4; ++c) {
    EXPECT_EQ(sat[c]->dst.reg, out(0, c));
    EXPECT_EQ(sat[c]->src[0].reg, out(0, c));
  }
  // The last clamp has to come before the colour write, or the write would send a value that isn't
  // clamped yet.
  EXPECT_LT(sat.back()->index, n[clr]->index);
  // The ps 1.x colour move writes all of oC0 from r0; the saturating moves
  // add nothing to that.
  EXPECT_EQ(f.written(0), 0xFu);
}

TEST_P(OnBothChips, DepthIsWrittenBeforeTheColoursWhichStopAtIt) {
  OutputCompile f(kSm4Pixel, GetParam());
  // The colour is written first in the program, so finding the depth write in front shows that the
  // order comes from the translation.
  f.write(kOutput, 0, 0x7);
  f.write(kDepthOut, 0, 0x1, 8);
  ASSERT_EQ(f.translate(), kScOk);
  const auto w = f.writes();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0]->opcode, kEmitZ);
  EXPECT_EQ(control(w[0]), 0x31u);
  EXPECT_EQ(w[0]->addressMask(), 1u);
  EXPECT_EQ(w[0]->src[0].reg, out(8));
  EXPECT_TRUE(laneGuarded(w[0]));
  EXPECT_EQ(w[1]->opcode, kEmitClr);
  // Plain depth needs no interpolated input, unlike the conservative form in the next test.
  EXPECT_EQ(f.count(kIntpLinear) + f.count(kIntpSamp), 0u);
}

TEST(StageOutputs, ConservativeDepthInterpolatesInput33AndDeclaresItOnce) {
  struct Case {
    uint8_t perSample;
    uint32_t intp, flags;
    uint8_t flags2;
  };
  // Per-sample shading selects the other interpolation opcode and changes the flags of the added
  // input; the input itself stays the same.
  for (const Case c : {Case{0, kIntpLinear, 0x31, 0}, Case{1, kIntpSamp, 0x11, 1}}) {
    OutputCompile f(kSm4Pixel);
    f.state->perSampleShading = c.perSample;
    f.write(kConservativeDepthGe, 0, 0x1, 8);
    ASSERT_EQ(f.translate(), kScOk);
    EXPECT_EQ(f.count(c.intp), 1u);
    // The program declares no inputs, so what is in this entry was added by the translation.
    const ScSignatureEntry& in = f.state->inputTable.entries[33][0];
    EXPECT_EQ(in.usage, 36u);
    EXPECT_EQ(in.usageIndex, 0u);
    EXPECT_EQ(in.flags & ~0x08u, c.flags) << "flags beside the declared mark";
    EXPECT_EQ(in.flags2 & 1u, c.flags2);
    EXPECT_EQ(f.state->inputAddedFlags, 0x09u);
    EXPECT_EQ(f.count(kEmitZ), 1u);
  }
}

// The discard rows lower through the mask write in these programs.
int lowerDiscard(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  // Has the signature of a lowering slot, so that it can replace the one in the copied discard
  // row.
  return scEmitDiscardMask(host, il, cursor);
}

TEST_P(OnBothChips, DiscardsAndTheCoverageMaskEndWithOneUnguardedMaskWrite) {
  for (const bool coverage : {false, true}) {
    SCOPED_TRACE(coverage);
    OutputCompile f(kSm4Pixel, GetParam());
    // Starts from the real row and replaces its lowering, so decode, check and prepare stay as
    // they are and the shared table isn't changed.
    f.row = *scLookupOpcodeInfo(kScIl4Discard);
    f.row.lower = lowerDiscard;
    scSetTestOpcodeRow(&f.row);
    f.write(kOutput, 0, 0xF);
    if (coverage) f.write(kCoverageOut, 0, 0x1, 9);
    ScIlInstruction* d1 = f.op(kScIl4Discard, {r(2)});
    ScIlInstruction* d2 = f.op(kScIl4Discard, {r(3)});
    d2->predFlags = kScPredicated;  // the copy drops the guard it carries
    d2->predReg = 0x1000;
    ASSERT_EQ(f.translate(), kScOk);
    // The counter counts each request, two discards plus the coverage output if present, although
    // a single mask write remains in the list.
    EXPECT_EQ(f.state->coverageMaskWrites, coverage ? 3u : 2u);
    std::vector<ScInstruction*> masks;
    for (ScInstruction* n : f.nodes())
      if (n->opcode == kEmitMsk) masks.push_back(n);
    ASSERT_EQ(masks.size(), 1u);
    const ScInstruction* m = masks[0];
    EXPECT_TRUE(unguarded(m));
    EXPECT_TRUE(m->passFlags10 & (1u << 6)) << "the mask-write mark";
    EXPECT_EQ(control(m), 0x30u);
    // The remaining write takes its value from the last request: the coverage output in register
    // 9, or else temporary 3, whose x component has id 4 * 3.
    EXPECT_EQ(m->src[0].reg, coverage ? out(9) : 4 * 3u) << "the last of them";
    if (coverage) {
      // The coverage value goes through one integer compare that keeps the lane guard, even though
      // the mask write itself has none.
      EXPECT_EQ(f.count(kIcmpi), 1u);
      for (ScInstruction* n : f.nodes())
        if (n->opcode == kIcmpi) {
          EXPECT_EQ(n->condition, 5u);
          EXPECT_TRUE(n->markFlags & kScMarkSigned);
          EXPECT_TRUE(laneGuarded(n));
        }
    }
    // No record keeps a node that was taken out of the list.
    const auto all = f.nodes();
    // The earlier mask writes were removed, so each discard's firstNode must have been moved to a
    // node that is still in the list.
    for (const ScIlInstruction* d : {d1, d2})
      EXPECT_NE(std::find(all.begin(), all.end(), d->firstNode), all.end());
  }
}

TEST(StageOutputs, AnOutputThatCannotBeMappedFailsTheTranslation) {
  // A colour output whose target number lies outside the target mask: its
  // write cannot be built, and the compile must not report success.
  OutputCompile f(kSm4Pixel);
  // Writes a temporary, so the program is valid by itself and the failure can come from nothing
  // but the output entry set below.
  f.op(kScIl4Mov, rd(5, 0xF), {r(1)});
  f.state->outputTable.entries[1][0].flags = kScSignatureUsed | kScSignatureDeclared;
  f.state->outputTable.entries[1][0].usageIndex = 40;
  EXPECT_EQ(f.translate(), kScBadProgram);
}

TEST(StageOutputs, SignatureScansFindTheNextAndTheLastMarkedEntries) {
  // The table starts without marks, so both scans must report nothing found by returning 0.
  ScSignatureTable t{};
  uint32_t r = 0, c = 0;
  EXPECT_EQ(scNextUsedIoRegister(&t, &r), 0u);
  EXPECT_EQ(scLastUsedIoComponent(&t, &r, &c), 0);
  // Register 4 is marked used and register 36 just declared. The Used scans must see the first
  // alone, the Marked scans both.
  t.entries[4][1].flags = kScSignatureUsed;
  t.entries[36][2].flags = kScSignatureDeclared;
  // The register argument goes both ways: the scan starts at the value passed in and leaves the
  // register it found, so it is set before each scan.
  r = 0;
  EXPECT_EQ(scNextUsedIoRegister(&t, &r), 1u);
  EXPECT_EQ(r, 4u);
  // Starts behind register 4; the declared register 36 doesn't count as used, so nothing is found.
  r = 5;
  EXPECT_EQ(scNextUsedIoRegister(&t, &r), 0u);
  // The starting register itself is part of the scan.
  r = 36;
  EXPECT_EQ(scNextMarkedIoRegister(&t, &r), 1u);
  EXPECT_EQ(r, 36u);
  r = 37;
  EXPECT_EQ(scNextMarkedIoRegister(&t, &r), 0u) << "no register past the table";
  EXPECT_EQ(scLastUsedIoComponent(&t, &r, &c), 1);
  EXPECT_EQ(r, 4u);
  EXPECT_EQ(c, 1u);
  // The same table gives a later answer than the Used scan above, because the declared mark on
  // 36.z counts here.
  EXPECT_EQ(scLastMarkedIoComponent(&t, &r, &c), 1);
  EXPECT_EQ(r, 36u);
  EXPECT_EQ(c, 2u);
}

}  // namespace
