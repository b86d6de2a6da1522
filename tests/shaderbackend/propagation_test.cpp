// Late constant and copy propagation over whole programs: branches with a
// known direction folded (and the blocks rebuilt), constants met at joins,
// arms behind a branch known not to be taken, identities, multiply-accumulate
// chains, constant-buffer registers by shader model, calls under known
// conditions, the block limit and the edge-matrix bound, moves per constant
// component, and allocation failures.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "corpus_files.h"
#include "forced_compile.h"
#include "listing_support.h"
#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/passes/hw_eval.h"
#include "shaderbackend/passes/propagation.h"
#include "shaderbackend/passes/ssa.h"
#include "token_asm.h"

namespace {

constexpr uint32_t kFmov = 0x80030c04, kMovImm = 0x80411f00;
constexpr uint64_t kPropagate = 1ull << 30;

struct Node {
  uint32_t opcode, dstKind, dstReg, extra, flowKind, condition;
  uint32_t srcKind[3], srcReg[3], srcMod[3];
};

struct Seen {
  int32_t status = -1;
  uint32_t passStatus = 0xFFFFFFFF;
  bool ran = false;
  std::string before, after;
  std::vector<Node> nodes;  // every phase's list after the pass
  uint32_t flowFlag = 0, flowFlagBefore = 0;
  uint32_t blocksBefore = 0, blocksAfter = 0;
};
Seen* gSeen = nullptr;
// Runs in place of the pass when set (the failure cases).
uint32_t (*gPass)(ScCompileState*) = nullptr;

uint32_t propagateRecorded(ScCompileState* s) {
  Seen& seen = *gSeen;
  seen.ran = true;
  seen.before = listing::phaseListing(s);
  seen.flowFlagBefore = s->program->flowFlag;
  for (uint32_t p = 0; p < s->phaseCount; ++p) {
    const ScPhase& ph = s->program->phases[p];
    for (uint32_t b = kScFirstBlock; ph.blocks && b < ph.blockCount && ph.blocks[b].valid; ++b)
      if (!ph.blocks[b].skip) ++seen.blocksBefore;
  }
  seen.passStatus = gPass ? gPass(s) : scPropagateConstants(s);
  seen.after = listing::phaseListing(s);
  seen.flowFlag = s->program->flowFlag;
  for (uint32_t p = 0; p < s->phaseCount; ++p) {
    const ScPhase& ph = s->program->phases[p];
    for (uint32_t b = kScFirstBlock; ph.blocks && b < ph.blockCount && ph.blocks[b].valid; ++b)
      if (!ph.blocks[b].skip) ++seen.blocksAfter;
    for (const ScInstruction* n = ph.first; n; n = n->next) {
      Node x{n->opcode, n->dst.kind, n->dst.reg, n->extraComponents, n->flowKind, n->condition,
             {}, {}, {}};
      for (uint32_t i = 0; i < 3; ++i) {
        x.srcKind[i] = n->src[i].kind;
        x.srcReg[i] = n->src[i].reg;
        x.srcMod[i] = n->src[i].modifier;
      }
      seen.nodes.push_back(x);
      if (n == ph.last) break;
    }
  }
  return seen.passStatus;
}

Seen compile(const std::string& text, uint64_t forced = kPropagate) {
  Seen seen;
  gSeen = &seen;
  seen.status = qmtest::compileWithForcedOptions(text, {forced, 0}, [](ScCompileSteps& st) {
    st.propagateConstants = propagateRecorded;
  });
  gSeen = nullptr;
  return seen;
}


// The readers (by opcode) whose source `slot` is the immediate `value`.
uint32_t immediateReads(const Seen& s, uint32_t opcode, uint32_t slot, uint32_t value) {
  uint32_t n = 0;
  for (const Node& x : s.nodes)
    n += x.opcode == opcode && x.srcKind[slot] == kScKindImmediate && x.srcReg[slot] == value;
  return n;
}

constexpr uint32_t kFadd = 0x80070800, kFmul = 0xa0070801, kB = 0x82061910;
constexpr uint32_t kOne = 0x3f800000, kTwo = 0x40000000, kThree = 0x40400000, kFour = 0x40800000;

const char* const kSm3Head =
    "vs_3_0\ndcl_position v0\ndcl_color v1\ndcl_position o0\ndcl_texcoord0 o1\n"
    "def c0, 1.0, 2.0, 3.0, 4.0\n";

// if_ge 1.0, 2.0 branches over its arm by B with condition 4 (less) on the
// two immediates: known taken, the then arm goes; if_lt keeps it and the
// else arm goes.
TEST(ConstantPropagation, AKnownCompareAndBranchIsFoldedAndTheBlocksRebuilt) {
  const std::string arms =
      "mov r0, v0\n%s c0.x, c0.y\n  mul r0, r0, v1\n  add r0, r0, c0.z\n  mul r0, r0, r0\n"
      "else\n  add r0, r0, c0.w\n  mul r0, r0, v1.yzwx\nendif\nmov o0, r0\nmov o1, v0\n";
  struct Case {
    const char* test;
    uint32_t thenAdds, elseAdds;  // FADDs of 3.0 and of 4.0 left
  } cases[] = {{"if_ge", 0, 4}, {"if_lt", 4, 0}};
  for (const Case& c : cases) {
    char body[512];
    snprintf(body, sizeof body, arms.c_str(), c.test);
    const Seen off = compile(std::string(kSm3Head) + body, 0);
    const Seen on = compile(std::string(kSm3Head) + body);
    ASSERT_TRUE(on.ran) << c.test;
    EXPECT_FALSE(off.ran) << "the pass runs under its option bit only";
    EXPECT_EQ(on.status, 0) << on.after;
    EXPECT_EQ(on.passStatus, 0u);
    EXPECT_NE(on.before.find("B_"), std::string::npos) << on.before;
    EXPECT_EQ(on.after.find("B_"), std::string::npos) << on.after;
    EXPECT_EQ(immediateReads(on, kFadd, 1, kThree), c.thenAdds) << c.test << on.after;
    EXPECT_EQ(immediateReads(on, kFadd, 1, kFour), c.elseAdds) << c.test << on.after;
    EXPECT_LT(on.blocksAfter, on.blocksBefore) << "the blocks are rebuilt:\n" << on.after;
    // No conditional branch is left: the conditional-flow flag is cleared.
    EXPECT_EQ(on.flowFlagBefore, 1u);
    EXPECT_EQ(on.flowFlag, 0u);
  }
}

// Values met at the join of a real if (arms too long to become selects):
// 3 in both arms reaches the reader as the immediate 3; 3 and 4 stay a
// register. A definition in an arm behind a branch known not to be taken
// does not spoil the constant.
TEST(ConstantPropagation, ConstantsMeetAtJoinsAlongExecutableEdgesOnly) {
  const char* const head =
      "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
      "dcl_output o1.xyzw\ndcl_temps 4\n";
  const char* const arm =
      "  mul r2.xyzw, v0.xyzw, v1.xyzw\n  add r2.xyzw, r2.xyzw, v1.yzwx\n"
      "  mul r2.xyzw, r2.xyzw, r2.xyzw\n";
  auto program = [&](const char* cond, const char* thenValue, const char* elseValue) {
    return std::string(head) + "mov r1.x, l(3.0)\nmov r2.xyzw, v1.xyzw\n" + cond +
           "if_nz r3.x\n  mov r1.x, l(" + thenValue + ")\n" + arm + "else\n  mov r1.x, l(" +
           elseValue + ")\n" + arm + "endif\nadd o0.xyzw, r2.xyzw, r1.xxxx\nmov o1.xyzw, v0.xyzw\nret\n";
  };
  struct Case {
    std::string text;
    uint32_t threes;  // the output FADDs reading the immediate 3
  } cases[] = {
      {program("lt r3.x, v0.x, v1.x\n", "3.0", "3.0"), 4},
      {program("lt r3.x, v0.x, v1.x\n", "3.0", "4.0"), 0},
      // Known not taken: only the else arm's 3 reaches the join.
      {program("mov r3.x, l(0)\n", "4.0", "3.0"), 4},
  };
  for (const Case& c : cases) {
    const Seen s = compile(c.text);
    ASSERT_TRUE(s.ran);
    EXPECT_EQ(s.status, 0);
    uint32_t reads = 0;
    for (const Node& x : s.nodes)
      reads += x.opcode == kFadd && x.dstReg >= 0xC7000 && x.srcKind[1] == kScKindImmediate &&
               x.srcReg[1] == kThree;
    EXPECT_EQ(reads, c.threes) << c.text << s.after;
    EXPECT_EQ(s.flowFlag, &c == &cases[2] ? 0u : 1u) << "a branch is left unless it was folded";
  }
}

// Constant-buffer registers: a copy of themselves in every shader model,
// the value of the program's DEF in SM1-3 (the bank marked defined below,
// as a def leaves it).
uint32_t gBankVersion = 0;
uint32_t propagateWithDef(ScCompileState* s) {
  ScConstantBank& bank = s->constantBanks[0];
  const uint32_t saved = s->versionWord;
  for (uint32_t c = 0; c < 4; ++c) {
    bank.definedMask[0] |= 1u << (4 * 5 + c);
    bank.values[5][c] = kOne + (c << 23);  // 1, 2, 4, 8
  }
  s->versionWord = (s->versionWord & ~0xFF00u) | gBankVersion << 8;
  const uint32_t st = scPropagateConstants(s);
  s->versionWord = saved;
  return st;
}

TEST(ConstantPropagation, ConstantBufferRegistersAreCopiesAndDefValuesInOlderModels) {
  const std::string text = std::string(kSm3Head) +
                           "mov r0, c5\nadd r1, r0, v0\nmul r2, c6, c7.x\nmov o0, r1\nadd o1, r2, v1\n";
  // No DEF: the FADDs read c5 itself.
  const Seen plain = compile(text);
  uint32_t copies = 0;
  for (const Node& x : plain.nodes)
    copies += x.opcode == kFadd && x.srcKind[0] == kScKindConstant && (x.srcReg[0] >> 2) == 5;
  EXPECT_EQ(copies, 4u) << plain.after;
  gPass = propagateWithDef;
  for (uint32_t version : {3u, 4u}) {
    gBankVersion = version;
    const Seen s = compile(text);
    uint32_t values = 0, refs = 0;
    for (const Node& x : s.nodes) {
      if (x.opcode != kFadd) continue;
      values += x.srcKind[0] == kScKindImmediate;
      refs += x.srcKind[0] == kScKindConstant && (x.srcReg[0] >> 2) == 5;
    }
    EXPECT_EQ(values, version == 3 ? 4u : 0u) << version << s.after;
    EXPECT_EQ(refs, version == 3 ? 0u : 4u) << version << s.after;
    if (version == 3) {
      EXPECT_EQ(immediateReads(s, kFadd, 0, kOne + (3u << 23)), 1u) << s.after;
    }
  }
  gPass = nullptr;
}

// Calls under known conditions: the one behind a known-false condition goes,
// the one behind a known-true condition stays and runs unconditionally.
TEST(ConstantPropagation, CallsUnderKnownConditions) {
  const std::string text =
      "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
      "dcl_output o1.xyzw\ndcl_temps 4\nmov r0.x, l(0)\nmov r0.y, l(5)\nmov r3.xy, l(0, 0, 0, 0)\n"
      "callc_nz r0.x, l0\ncallc_nz r0.y, l1\nadd o0.xyzw, v0.xyzw, r3.xyxy\nmov o1.xyzw, v0.xyzw\n"
      "ret\nlabel l0\nmov r3.x, v1.x\nret\nlabel l1\nmov r3.y, v1.y\nret\n";
  const Seen s = compile(text);
  ASSERT_TRUE(s.ran);
  EXPECT_EQ(s.status, 0);
  EXPECT_NE(s.before.find("Routine=1"), std::string::npos) << s.before;
  EXPECT_EQ(s.after.find("Routine=1"), std::string::npos) << s.after;
  EXPECT_NE(s.after.find("IBL_ALWAYS               R16384,       R16384        Routine=2"),
            std::string::npos)
      << s.after;
  EXPECT_EQ(s.after.find("IB_EQ"), std::string::npos) << s.after;
  // r3.x keeps its 0 past the removed call; r3.y is the callee's.
  EXPECT_EQ(immediateReads(s, kFadd, 1, 0), 2u) << s.after;
}

// More than 2500 blocks in all phases: the pass gives up with 1, the
// program left as it was and nothing held. 2500 still run.
TEST(ConstantPropagation, MoreThan2500BlocksLeaveTheProgramUntouched) {
  for (const uint32_t second : {500u, 501u}) {
    qmtest::ScTestCompile c;
    std::unique_ptr<ScProgram> program(new ScProgram{});
    const uint32_t counts[2] = {2000, second};
    std::vector<ScPhase> phases(2);
    std::vector<std::vector<ScBlock>> blocks(2);
    program->phases = phases.data();
    c.state->program = program.get();
    c.state->phaseCount = 2;
    for (uint32_t p = 0; p < 2; ++p) {
      blocks[p].assign(counts[p] + kScFirstBlock + 1, ScBlock{});
      for (ScBlock& b : blocks[p]) scInitBlock(&b);
      for (uint32_t b = 0; b < counts[p] + kScFirstBlock; ++b) blocks[p][b].valid = 1, blocks[p][b].empty = 1;
      blocks[p].back().valid = 0;
      phases[p].blocks = blocks[p].data();
      phases[p].blockCount = uint32_t(blocks[p].size());
      phases[p].callerHead = phases[p].calleeHead = -1;
      ASSERT_EQ(scAddBlockEdge(c.state.get(), kScEntryBlock, kScFirstBlock, 0, p), kScOk);
      // A binary tree of blocks: its dominator tree stays shallow.
      for (uint32_t i = 0; i < counts[p]; ++i)
        for (uint32_t k = 1; k <= 2 && 2 * i + k < counts[p]; ++k)
          ASSERT_EQ(scAddBlockEdge(c.state.get(), kScFirstBlock + i, kScFirstBlock + 2 * i + k, k - 1, p),
                    kScOk);
    }
    const size_t live = qmtest::ScTestCompile::liveHostBlocks();
    EXPECT_EQ(scPropagateConstants(c.state.get()), second == 501 ? 1u : 0u) << second;
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), live);
    EXPECT_EQ(program->ssaReady, 0u);
    EXPECT_EQ(program->flowFlags & 2, 0) << "no control flow changed";
  }
}

// An instruction writing four constant components becomes four moves of one
// component each (the first FMOV of the program is widened to four
// components before the pass).
uint32_t propagateWidened(ScCompileState* s) {
  for (ScInstruction* n = s->program->phases[0].first; n; n = n->next)
    if (n->opcode == kFmov && n->src[0].kind == kScKindImmediate && n->dst.reg == 0) {
      n->extraComponents = 3;
      break;
    }
  return scPropagateConstants(s);
}

TEST(ConstantPropagation, FourConstantComponentsBecomeFourMoves) {
  gPass = propagateWidened;
  const Seen s = compile(
      "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_output o1.xyzw\n"
      "dcl_temps 2\nmov r0.xyzw, l(1.0, 2.0, 3.0, 4.0)\nmov r1.xyzw, v0.xyzw\n"
      "mul o0.xyzw, r1.xyzw, r0.xyzw\nmov o1.xyzw, v0.xyzw\nret\n");
  gPass = nullptr;
  ASSERT_TRUE(s.ran);
  size_t at = 0;
  while (at < s.nodes.size() && !(s.nodes[at].opcode == kFmov && s.nodes[at].dstReg == 0)) ++at;
  ASSERT_LT(at + 3, s.nodes.size()) << s.after;
  for (uint32_t j = 0; j < 4; ++j) {
    const Node& m = s.nodes[at + j];
    EXPECT_EQ(m.opcode, kFmov) << s.after;
    EXPECT_EQ(m.dstReg, j) << s.after;
    EXPECT_EQ(m.extra, 0u) << s.after;
    EXPECT_EQ(m.srcKind[0], kScKindImmediate);
    EXPECT_EQ(m.srcReg[0], kOne) << s.after;
  }
  // The readers still see 2.0, 3.0 and 4.0 from the later moves.
  EXPECT_EQ(immediateReads(s, kFmul, 1, kOne), 1u) << s.after;
  EXPECT_EQ(immediateReads(s, kFmul, 1, kTwo), 1u) << s.after;
  EXPECT_EQ(immediateReads(s, kFmul, 1, kFour), 1u) << s.after;
}

// Every allocation of the pass may fail: the pass then returns 0x80000002
// (the compile ends with it) with all it took freed, or it runs.
using Failing = qmtest::FailingPass<scPropagateConstants>;

TEST(ConstantPropagation, AllocationFailuresEndThePassCleanly) {
  const std::string text = std::string(kSm3Head) +
                           "mov r0, v0\nif_ge c0.x, c0.y\n  mul r0, r0, v1\nelse\n  add r0, r0, c0.w\n"
                           "endif\nmov r1, c5\nadd o0, r0, r1\nmov o1, v0\n";
  gPass = Failing::run;
  uint32_t failures = 0;
  qmtest::expectCleanAllocationFailures<Failing>(
      400, [&] { return compile(text); }, &failures);
  if (HasFatalFailure()) return;
  gPass = nullptr;
  EXPECT_GT(failures, 3u);
  EXPECT_LT(Failing::failAt, 400u) << "the pass completes once enough allocations succeed";
}

// ---- the transfer function on single instructions ------------------------------------

struct Lone {
  qmtest::ScTestCompile c;
  ScInstruction n{};
  ScSsaInstruction rec{};
  ScLatticeCell cells[3][4]{};
  explicit Lone(uint32_t opcode, uint32_t extra = 0) {
    n.opcode = opcode;
    n.extraComponents = extra;
    n.dst.kind = kScKindGeneral;
    n.dst.reg = 40;
    n.ssa = &rec;
    for (uint32_t i = 0; i < 3; ++i) {
      n.src[i].kind = kScKindGeneral;
      n.src[i].reg = 4 * (i + 1);
      n.src[i].relBase = -1;
      for (uint32_t j = 0; j < 4; ++j) {
        cells[i][j].kind = kScCellVarying;
        rec.lanes[i][j].cell = &cells[i][j];
      }
    }
  }
  void constant(uint32_t i, uint32_t j, uint32_t v) {
    cells[i][j].kind = kScCellConstant;
    cells[i][j].value = v;
  }
  void copy(uint32_t i, uint32_t reg) {
    for (uint32_t j = 0; j < 4; ++j) {
      cells[i][j].kind = kScCellCopy;
      cells[i][j].value = reg + j;
    }
  }
  ScLatticeCell eval(uint32_t component = 0) {
    ScLatticeCell r{};
    scEvaluateComponent(c.state.get(), &n, component, &r);
    return r;
  }
};

uint32_t f(float v) { return std::bit_cast<uint32_t>(v); }

TEST(ConstantPropagation, TransferFunctionCases) {
  {  // IMAC16 over four components: the products summed into component 0
    Lone l(0xe5070883, 3);
    for (uint32_t j = 0; j < 4; ++j) l.constant(0, j, j + 1), l.constant(1, j, j + 5);
    const ScLatticeCell r = l.eval();
    EXPECT_EQ(r.kind, kScCellConstant);
    EXPECT_EQ(r.value, 5u + 12 + 21 + 32);
    l.cells[1][3].kind = kScCellVarying;
    EXPECT_EQ(l.eval().kind, kScCellVarying) << "one varying product";
  }
  {  // FMAC likewise, in float
    Lone l(0xe0070802, 3);
    for (uint32_t j = 0; j < 4; ++j) l.constant(0, j, f(float(j + 1))), l.constant(1, j, f(2.0f));
    EXPECT_EQ(l.eval().value, f(20.0f));
  }
  {  // FMUL by the bits 0: IEEE (a NaN or negative other source) keeps it varying
    Lone l(kFmul);
    l.constant(1, 0, 0);
    EXPECT_EQ(l.eval().kind, kScCellVarying);
    l.constant(0, 0, f(2.5f));
    EXPECT_EQ(l.eval().value, 0u);
  }
  {  // AND with 0 decides the result whatever the other source
    Lone l(0x850f088f);
    l.constant(1, 0, 0);
    const ScLatticeCell r = l.eval();
    EXPECT_EQ(r.kind, kScCellConstant);
    EXPECT_EQ(r.value, 0u);
  }
  {  // FMUL by 1.0 of a constant-buffer copy: float arithmetic flushes
     // denormals where a copy would not, so it is no copy
    Lone l(kFmul);
    l.copy(0, 5 << 2);
    l.constant(1, 0, kOne);
    EXPECT_EQ(l.eval().kind, kScCellVarying);
  }
  {  // IADD of a copy and 0 is the copy; not under a destination scale or
     // the bias-and-scale bit, which a copy cannot carry
    Lone l(0x8d0f0884);
    l.copy(0, 6 << 2);
    l.constant(1, 0, 0);
    ScLatticeCell r = l.eval();
    EXPECT_EQ(r.kind, kScCellCopy);
    EXPECT_EQ(r.value, 6u << 2);
    l.n.dst.ilCopy[1] = 1;
    EXPECT_EQ(l.eval().kind, kScCellVarying) << "scale code";
    l.n.dst.ilCopy[1] = 0;
    l.n.dst.ilCopy[0] = kScDestBiasScale;
    EXPECT_EQ(l.eval().kind, kScCellVarying) << "bias and scale";
    l.n.dst.ilCopy[0] = kScDestSaturate;
    EXPECT_EQ(l.eval().kind, kScCellVarying) << "integer saturate";
  }
  {  // B with condition 4 on 1.0 and 2.0; condition 7 is always 1
    Lone l(kB);
    l.n.dst.kind = kScKindNull;
    l.n.condition = 4;
    l.constant(0, 0, kOne);
    l.constant(1, 0, kTwo);
    ScLatticeCell r = l.eval();
    EXPECT_EQ(r.kind, kScCellConstant);
    EXPECT_NE(r.value, 0u);
    l.constant(0, 0, f(3.0f));
    EXPECT_EQ(l.eval().value, 0u);
    l.n.condition = 0;
    EXPECT_EQ(l.eval().kind, kScCellVarying) << "never";
    l.n.condition = 7;
    EXPECT_EQ(l.eval().value, 1u);
  }
  {  // an undefined source leaves the result undefined; MOVIMM by its flag
    Lone l(kFadd);
    l.constant(0, 0, kOne);
    l.cells[1][0].kind = kScCellUndefined;
    EXPECT_EQ(l.eval().kind, kScCellUndefined);
    Lone m(kMovImm);
    m.n.src[0].kind = kScKindImmediate;
    m.n.src[0].reg = 77;
    EXPECT_EQ(m.eval().value, 77u);
    m.n.foldFlags = 1;
    EXPECT_EQ(m.eval().kind, kScCellVarying);
  }
  {  // never evaluated, whatever is known
    Lone l(0x80030d04);  // SIN
    l.constant(0, 0, kOne);
    EXPECT_EQ(l.eval().kind, kScCellVarying);
  }
}

TEST(ConstantPropagation, SourceModifiersCompose) {
  // [outer][inner]
  const uint32_t expected[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 2, 2, 2}, {3, 3, 3, 3}};
  for (uint32_t o = 0; o < 4; ++o)
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(scCombineSourceModifiers(o, i), expected[o][i]) << o << i;
}

// The executable-edge matrix is sized in 64 bits: many one-block phases
// beside one large phase would ask for hundreds of megabytes; above the
// bound the pass gives up with 1 and allocates nothing.
TEST(ConstantPropagation, TheEdgeMatrixIsBounded) {
  struct Case {
    uint32_t phases, largeBlocks;
    uint32_t status;
  } cases[] = {{31, 400, 1}, {4000, 600, 1}, {10, 400, 0}};
  for (const Case& k : cases) {
    qmtest::ScTestCompile c;
    std::unique_ptr<ScProgram> program(new ScProgram{});
    std::vector<ScPhase> phases(k.phases);
    std::vector<std::vector<ScBlock>> blocks(k.phases);
    for (uint32_t p = 0; p < k.phases; ++p) {
      const uint32_t real = p == 0 ? k.largeBlocks : 1;
      blocks[p].assign(real + kScFirstBlock + 1, ScBlock{});
      for (uint32_t b = 0; b < real + kScFirstBlock; ++b) blocks[p][b].valid = 1, blocks[p][b].empty = 1;
      phases[p].blocks = blocks[p].data();
      phases[p].blockCount = uint32_t(blocks[p].size());
    }
    program->phases = phases.data();
    c.state->program = program.get();
    c.state->phaseCount = k.phases;
    const size_t live = qmtest::ScTestCompile::liveHostBlocks();
    EXPECT_EQ(scInitPropagation(c.state.get()), k.status) << k.phases;
    if (k.status == 0) {
      EXPECT_EQ(program->edgeNodes, k.phases * (k.largeBlocks + kScFirstBlock));
      EXPECT_EQ(program->edgeStride, (program->edgeNodes + 31) / 32);
      EXPECT_NE(program->edgeMatrix, nullptr);
    } else {
      EXPECT_EQ(program->edgeMatrix, nullptr);
    }
    scFreePropagationState(c.state.get());
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), live);
  }
}

}  // namespace
