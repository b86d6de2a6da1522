// Component merging on one-block programs (each run through the test
// evaluator before and after), and input-load merging after allocation with
// hardware registers given by web colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare_program_fixture.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/passes/value_view.h"
#include "shaderbackend/regalloc/values.h"

namespace {

using cmptest::kA, cmptest::kB, cmptest::kFmov, cmptest::kImm;
using cmptest::Program;
constexpr uint32_t kFadd = 0x80070800, kFcmp = 0x80070806, kIld = 0x84131100;
// kR is a multiple of four, so kR to kR + 3 are the x, y, z and w places of one register and kR +
// 4 starts the next. The five-instruction row below crosses that border.
constexpr uint32_t kR = 0x1100;
constexpr uint32_t kGt = 1, kLt = 4;
constexpr uint32_t kPixel4 = 0xFFFF0400;

// Adds moves for z and w of both source vectors, each from the input that has the same number as
// the register it fills. Because of the shared number kInputs can be keyed by plain register ids.
// The call must come before the instructions under test are appended, since some of them read
// these registers.
void loadVectors(Program& p) {
  for (uint32_t r : {kA + 2, kA + 3, kB + 2, kB + 3}) {
    ScInstruction* n = p.op(kFmov, r, 0);
    n->src[0].kind = kScKindInput;
    n->src[0].reg = r;
  }
}

// Float bit patterns. The first set is A = (1, -2, 3, 0) and B = (0.5, 1, 3, -1); the second is A
// = (-1, 2, NaN, 8) and B = (0.25, -2, 0, 9). The z places are equal in the first set and hold a
// NaN in the second.
const std::vector<std::vector<std::pair<uint32_t, uint32_t>>> kInputs = {
    {{kA, 0x3f800000}, {kA + 1, 0xc0000000}, {kA + 2, 0x40400000}, {kA + 3, 0},
     {kB, 0x3f000000}, {kB + 1, 0x3f800000}, {kB + 2, 0x40400000}, {kB + 3, 0xbf800000}},
    {{kA, 0xbf800000}, {kA + 1, 0x40000000}, {kA + 2, 0x7fc00000}, {kA + 3, 0x41000000},
     {kB, 0x3e800000}, {kB + 1, 0xc0000000}, {kB + 2, 0}, {kB + 3, 0x41100000}},
};

// Gives one row of raw bits per input set. Reading kR to kR + 5 covers one place more than the
// widest case writes, so a merge that writes too far changes the result.
std::vector<std::vector<uint32_t>> allResults(Program& p) {
  std::vector<std::vector<uint32_t>> out;
  for (const auto& in : kInputs)
    out.push_back(p.results(in, {kR, kR + 1, kR + 2, kR + 3, kR + 4, kR + 5}));
  return out;
}

TEST(ComponentMerge, RunsOfLikeInstructionsBecomeOneInstruction) {
  // Each row: the instructions r[i] = op(a[i], b) appended in order.
  struct Op {
    uint32_t opcode, dst, a, b, condition;
  };
  struct Case {
    const char* name;
    std::vector<Op> ops;
    std::vector<uint32_t> counts;  // components minus one of the instructions left
  };
  // The counts list holds one entry per surviving instruction: {2} is a single FADD of three
  // components, {0, 0} two scalars left alone, and {3, 0} a full four-component FADD followed by
  // the fifth on its own.
  const Case cases[] = {
      {"three FADDs, source 0 advancing, source 1 replicated",
       {{kFadd, kR, kA, kB, 0}, {kFadd, kR + 1, kA + 1, kB, 0}, {kFadd, kR + 2, kA + 2, kB, 0}},
       {2}},
      {"the second reads the first's result",
       {{kFadd, kR, kA, kB, 0}, {kFadd, kR + 1, kR, kB, 0}},
       {0, 0}},
      {"compares with different conditions",
       {{kFcmp, kR, kA, kB, kGt}, {kFcmp, kR + 1, kA + 1, kB + 1, kLt}},
       {0, 0}},
      {"compares with one condition",
       {{kFcmp, kR, kA, kB, kGt}, {kFcmp, kR + 1, kA + 1, kB + 1, kGt}},
       {1}},
      {"five like instructions: four merge, the fifth starts anew",
       {{kFadd, kR, kA, kB, 0}, {kFadd, kR + 1, kA + 1, kB + 1, 0},
        {kFadd, kR + 2, kA + 2, kB + 2, 0}, {kFadd, kR + 3, kA + 3, kB + 3, 0},
        {kFadd, kR + 4, kA, kB, 0}},
       {3, 0}},
      {"a source neither repeated nor advancing",
       {{kFadd, kR, kA, kB, 0}, {kFadd, kR + 1, kA + 2, kB, 0}},
       {0, 0}},
      {"an immediate that differs",
       {{kFadd, kR, kA, kB, 0}, {kFadd, kR + 1, kA + 1, kB, 0}},
       {0, 0}},
  };
  for (const Case& k : cases) {
    Program p;
    loadVectors(p);
    std::vector<ScInstruction*> nodes;
    for (const Op& o : k.ops) {
      ScInstruction* n = p.op(o.opcode, o.dst, o.a, o.b);
      n->condition = o.condition;
      nodes.push_back(n);
    }
    // The rows can only carry register numbers, so this one is patched by name: the first FADD now
    // adds the immediate 1.0 while the second still reads kB.
    if (std::string(k.name) == "an immediate that differs") {
      Program::setImmediate(nodes[0]->src[1], 0x3f800000);
    }
    // The merge edits the program in place, so the reference results have to be taken first.
    const auto before = allResults(p);
    // The return value is 0 for merged and unmerged rows alike; whether a merge took place shows
    // only in the nodes.
    EXPECT_EQ(scMergeComponentInstructions(p.c.state, 0), 0u) << k.name;
    std::vector<uint32_t> counts;
    // A node that was merged away is no longer in the program, so only the nodes still there give
    // a count, in the order they were appended.
    for (ScInstruction* n : nodes)
      if (p.contains(n)) counts.push_back(n->extraComponents);
    EXPECT_EQ(counts, k.counts) << k.name;
    EXPECT_EQ(allResults(p), before) << k.name;
  }
}

TEST(ComponentMerge, TheMergedSourcesAreMarkedReplicatedOrAdvancing) {
  Program p;
  loadVectors(p);
  ScInstruction* s = p.op(kFadd, kR, kA, kB);
  p.op(kFadd, kR + 1, kA + 1, kB);
  p.op(kFadd, kR + 2, kA + 2, kB);
  scMergeComponentInstructions(p.c.state, 0);
  EXPECT_EQ(s->extraComponents, 2u);
  // Source 0 steps kA, kA + 1, kA + 2 and must not carry the scalar flag; source 1 reads kB three
  // times and must carry it, or the merged FADD would read kB + 1 and kB + 2.
  EXPECT_FALSE(s->src[0].latencyFlags & kScOperandScalar);
  EXPECT_TRUE(s->src[1].latencyFlags & kScOperandScalar);
}

constexpr uint32_t kCld = 0x84411000, kCldIo = 0x84131001, kIntpMovPos = 0x84811424;

// The registers `ids` after running `p` with the fixture's first inputs and
// a position of (3.5, -8.0, 0.25, 2.0).
std::vector<uint32_t> runWithPosition(Program& p, std::initializer_list<uint32_t> ids) {
  nodeeval::Machine m;
  m.hardwareArithmetic = true;
  for (auto [id, bits] : kInputs[0]) m.set(kScKindInput, id, bits);
  // These inputs are not in kInputs, so they get a defined value of zero here.
  for (uint32_t r : {cmptest::kP, cmptest::kQ, cmptest::kV, cmptest::kV + 1})
    m.set(kScKindInput, r, 0);
  const uint32_t position[4] = {0x40600000, 0xc1000000, 0x3e800000, 0x40000000};
  for (uint32_t c = 0; c < 4; ++c) m.setInput(nodeeval::kPositionInput, c, position[c]);
  // The first machine error goes into the failure message; the empty check keeps the index valid
  // when the list has none.
  EXPECT_TRUE(m.run(p.c.phase.first, nullptr)) << (m.errors().empty() ? "" : m.errors()[0]);
  std::vector<uint32_t> out;
  for (uint32_t id : ids) out.push_back(m.get(kScKindGeneral, id));
  return out;
}

// Constant loads through an index, position reads, nodes marked to stay
// apart, and pixel 1.x writes of texture coordinates.
TEST(ComponentMerge, LoadsPositionsAndMarkedNodesMergeByTheirOwnRules) {
  struct Case {
    const char* name;
    uint32_t opcode;
    uint32_t version;
    // Per instruction of the pair: source 0 (0: none), source 1 immediate.
    uint32_t src0[2], src1[2];
    uint32_t noMerge;  // instructions (bits) marked to stay apart
    uint32_t usage;    // of the signature entries the writes are tied to (0: none)
    bool merged;
  };
  // A CLD_IO immediate holds the bank in its low bits, the component from bit 8 and the offset
  // from bit 11. Bank 3, offset 5, component 3 is 0x2b03, and the wrapped partner with component 0
  // is 0x2803.
  const uint32_t kBank = 3, kOffset = 5u << 11;
  const Case cases[] = {
      {"CLD_IO, no index, the component field advancing", kCldIo, kPixel4, {0, 0},
       {kBank | kOffset | 1u << 8, kBank | kOffset | 2u << 8}, 0, 0, true},
      {"CLD_IO, one index, the component wrapping", kCldIo, kPixel4, {kA, kA},
       {kBank | kOffset | 3u << 8, kBank | kOffset}, 0, 0, true},
      {"CLD_IO, an advancing index", kCldIo, kPixel4, {kA, kA + 1},
       {kBank | kOffset, kBank | kOffset | 1u << 8}, 0, 0, false},
      {"CLD_IO, the component field repeated", kCldIo, kPixel4, {0, 0},
       {kBank | kOffset, kBank | kOffset}, 0, 0, false},
      {"CLD_IO, another offset", kCldIo, kPixel4, {0, 0},
       {kBank | kOffset, kBank | 6u << 11 | 1u << 8}, 0, 0, false},
      {"INTP_MOVPOS of x and y", kIntpMovPos, kPixel4, {0, 0}, {0, 0x100}, 0, 0, true},
      {"INTP_MOVPOS of x twice", kIntpMovPos, kPixel4, {0, 0}, {0, 0}, 0, 0, false},
      {"the first marked to stay apart", kFadd, kPixel4, {kA, kA + 1}, {kB, kB}, 1, 0, false},
      {"the second marked to stay apart", kFadd, kPixel4, {kA, kA + 1}, {kB, kB}, 2, 0, false},
      {"pixel 1.3 writes of texture coordinates", kFadd, 0xFFFF0103, {kA, kA + 1}, {kB, kB}, 0,
       5, false},
      {"pixel 1.4 writes of texture coordinates", kFadd, 0xFFFF0104, {kA, kA + 1}, {kB, kB}, 0,
       5, true},
      {"pixel 1.3 writes of colours", kFadd, 0xFFFF0103, {kA, kA + 1}, {kB, kB}, 0, 10, true},
  };
  for (const Case& k : cases) {
    Program p;
    p.c.state->versionWord = k.version;
    loadVectors(p);
    ScInstruction* n[2];
    for (uint32_t i = 0; i < 2; ++i) {
      // A source 0 of zero means none, but p.op is given a register all the same; kA fills the
      // place until the kind is set to null below.
      n[i] = p.op(k.opcode, kR + i, k.src0[i] ? k.src0[i] : kA, kB);
      if (k.opcode != kFadd) {
        if (!k.src0[i]) n[i]->src[0].kind = kScKindNull;
        Program::setImmediate(n[i]->src[1], k.src1[i]);
      }
      // Position reads name their component in the interpolation field.
      if (k.opcode == kIntpMovPos) n[i]->passFlags10 = uint8_t(i << 4);
      // Bit i marks instruction i: a value of 1 marks the first of the pair, 2 the second. Either
      // mark alone must prevent the merge.
      if (k.noMerge >> i & 1) n[i]->opFlags |= kScOpFlagNoComponentMerge;
      // Ties the two writes to neighbouring components of table entry 4. The same FADD pair then
      // merges or not depending on the usage and the version word: usage 5 blocks it for
      // 0xFFFF0103 but not for 0xFFFF0104.
      if (k.usage) {
        n[i]->inputReg = 4;
        n[i]->inputComponent = int32_t(i);
        p.c.state->inputTable.entries[4][i].usage = k.usage;
      }
    }
    const auto before = runWithPosition(p, {kR, kR + 1});
    scMergeComponentInstructions(p.c.state, 0);
    // A merge keeps the first instruction, widened to two components, and removes the second.
    EXPECT_EQ(!p.contains(n[1]), k.merged) << k.name;
    EXPECT_EQ(n[0]->extraComponents, k.merged ? 1u : 0u) << k.name;
    EXPECT_EQ(runWithPosition(p, {kR, kR + 1}), before) << k.name;
  }
  // CLD of one address twice: a merged CLD would read the next component.
  Program p;
  ScInstruction* a = p.op(kCld, kR, kImm + 3);
  ScInstruction* b = p.op(kCld, kR + 1, kImm + 3);
  const auto before = runWithPosition(p, {kR, kR + 1});
  scMergeComponentInstructions(p.c.state, 0);
  EXPECT_TRUE(p.contains(a) && p.contains(b));
  EXPECT_EQ(runWithPosition(p, {kR, kR + 1}), before);
}

// ILDs of consecutive inputs, four components each, given hardware
// registers through their webs' colours.
struct Loads {
  Program p;
  std::vector<ScInstruction*> loads;
  // The order of the calls matters: allocate pairs its list with the loads by index.
  void add(uint32_t input, uint32_t dst) {
    ScInstruction* n = p.op(kIld, dst, 0);
    n->src[0].kind = kScKindInput;
    n->src[0].reg = input;
    n->extraComponents = 3;
    loads.push_back(n);
  }
  // Colours the web of each load's destination component: hardware
  // register number (in components) of load i is given[i] + component.
  void allocate(const std::vector<uint32_t>& given) {
    // The values and webs must be rebuilt after all loads are added and before the view is taken,
    // because the loop below finds each load through the value it defines.
    ScCompileState* s = p.c.state;
    scSelectRegisterClass(s, kScClassTemp);
    ASSERT_EQ(scResetRegisterValues(s), kScOk);
    ASSERT_EQ(scRebuildRegisterValues(s), kScOk);
    scFreeBlockWorkArrays(s);
    const ScValueView t(s);
    // Values whose web number is not below webCount are skipped, as they have no entry to colour.
    // For a load given register 8, the value at dst.reg + 2 gets colour 8 + 2 = 10.
    for (uint32_t v = 0; v < t.valueCount; ++v)
      for (size_t i = 0; i < loads.size(); ++i)
        if (t.values[v].def == loads[i] && t.values[v].web < t.webCount)
          t.webs[t.values[v].web].colour = given[i] + ((t.values[v].id - loads[i]->dst.reg) & 3);
  }
  // The number of loads folded into this one, minus one, sits in bits 2 and 3: four merged loads
  // read back as 3, a load left alone as 0.
  uint32_t extra(const ScInstruction* n) const { return n->pass7[4] >> 2 & 3; }
};

TEST(ComponentMerge, InputLoadsIntoConsecutiveRegistersMerge) {
  struct Case {
    const char* name;
    std::vector<uint32_t> inputs, registers;
    uint32_t wantExtra;  // of the first load
    size_t wantLeft;     // loads left
  };
  const Case cases[] = {
      {"four consecutive", {0, 1, 2, 3}, {0, 4, 8, 12}, 3, 1},
      {"two consecutive", {4, 5}, {16, 20}, 1, 1},
      {"non-consecutive registers", {0, 1}, {0, 8}, 0, 2},
      {"the third lies elsewhere", {0, 1, 2}, {0, 4, 20}, 1, 2},
      // Inputs past the table's 32 entries are not entered (nor merged).
      {"inputs 32 and 33", {32, 33}, {0, 4}, 0, 2},
  };
  for (const Case& k : cases) {
    Loads l;
    // Destinations lie 16 apart, so the virtual registers are never adjacent; only the colours
    // given by allocate can make two loads consecutive.
    for (size_t i = 0; i < k.inputs.size(); ++i) l.add(k.inputs[i], 0x2000 + 16 * uint32_t(i));
    l.allocate(k.registers);
    scMergeInputLoads(l.p.c.state);
    EXPECT_EQ(l.extra(l.loads[0]), k.wantExtra) << k.name;
    size_t left = 0;
    for (ScInstruction* n : l.loads) left += l.p.contains(n);
    EXPECT_EQ(left, k.wantLeft) << k.name;
  }
}

}  // namespace
