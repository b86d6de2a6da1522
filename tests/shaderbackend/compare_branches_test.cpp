// Compare branches become a compare into a predicate and a predicate branch
// before the predicates are coloured: the compare keeps the branch's
// condition and sources and sits right before the branch in its block, the
// branch keeps its target, kind and delay slots, and an always-taken branch
// tests predicate 6144 without a compare. Left as compare branches, their
// words fail the decode check.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "code_checks.h"
#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/isa/hw_opcode_words.h"
#include "token_asm.h"

namespace {

constexpr uint32_t kAlwaysPredicate = 6144;

// The fields are copied because the lowering rewrites branch nodes in place, so a bare pointer
// would show the later state in both snapshots. `node` and `target` dangle once the compile is
// released: the tests compare them as addresses and must not dereference them.
struct Branch {
  const ScInstruction* node;
  uint32_t opcode, condition, flowKind, blockIndex, spanCount;
  ScOperand src0, src1;
  const ScInstruction* target;
  int32_t targetBlock;
  bool hasPrev;
  ScInstruction prev;  // a copy: the nodes go with the compile
};

std::vector<Branch> branchesOf(ScCompileState* s) {
  std::vector<Branch> out;
  for (uint32_t p = 0; p < s->phaseCount; ++p)
    for (ScInstruction* n = s->program->phases[p].first; n; n = n->next) {
      if (n->isBranch()) {
        out.push_back({n, n->opcode, n->condition, n->flowKind, n->blockIndex, n->spanCount,
                       n->src[0], n->src[1], n->target, n->targetBlock, n->prev != nullptr, {}});
        if (n->prev) out.back().prev = *n->prev;
      }
      // Tested after the node is handled, so the phase's last node is included and anything linked
      // behind it is left out.
      if (n == s->program->phases[p].last) break;
    }
  return out;
}

bool isCompareBranch(uint32_t op) {
  return op == schw::kBCmp || op == schw::kBlCmp || op == schw::kIb || op == schw::kIbl;
}

// `written` stays false until the code writer succeeds. It tells an empty `decodeFaults` that
// means no faults from one that means the decode check did not run.
struct Seen {
  std::vector<Branch> before, after;
  std::vector<std::string> decodeFaults;
  bool written = false;
};
// The compile steps receive the compile state alone, so the hooks reach the current result through
// this global. It is set only while compile() runs a program, and the hooks dereference it
// unchecked.
Seen* gSeen = nullptr;
bool gSkipPass = false;

// The predication would turn an if into mask writes; these compiles keep
// the program's branches for the lowering to meet.
uint32_t keepBranches(ScCompileState*) { return kScOk; }

uint32_t lowerThenInspect(ScCompileState* s) {
  gSeen->before = branchesOf(s);
  const uint32_t st = gSkipPass ? kScOk : scLowerCompareBranches(s);
  gSeen->after = branchesOf(s);
  return st;
}
uint32_t writeThenDecode(ScCompileState* s) {
  const uint32_t st = scWriteProgramCode(s);
  // Failures are the statuses that are negative as int32_t, so a success code other than kScOk
  // counts as written too. The decode check runs here because it needs the compile state, which is
  // gone when compile() returns.
  if (int32_t(st) >= 0) {
    gSeen->written = true;
    gSeen->decodeFaults = qmtest::CheckDecode(s);
  }
  return st;
}

// When assembly yields no tokens this returns early with `written` false, and the callers'
// ASSERT_TRUE then stops the test.
Seen compile(const std::string& program, bool skipPass = false) {
  Seen seen;
  std::vector<uint32_t> tokens;
  std::string error;
  EXPECT_TRUE(qmtest::assembleTokens(program, &tokens, &error)) << error;
  if (tokens.empty()) return seen;
  gSeen = &seen;
  gSkipPass = skipPass;
  ScCompileSteps steps = kScDefaultCompileSteps;
  steps.lowerCompareBranches = lowerThenInspect;
  steps.writeProgramCode = writeThenDecode;
  steps.processSubroutineCalls = keepBranches;
  // The loop-compare lowering before scheduling would leave no compare
  // branch to this one.
  steps.lowerLoopCompares = [](ScCompileState*) { return kScOk; };
  scSetCompileStepsForTest(&steps);
  {
    qmtest::ScTestCompile c(tokens[0]);
    c.host.vertexFloatConstants = c.host.pixelFloatConstants = 256;
    c.host.vertexIntConstants = c.host.vertexBoolConstants = 16;
    auto shader = std::make_unique<ScCompiledShader>();
    EXPECT_GE(c.compileTokens(tokens, shader.get()), 0) << program;
    c.releaseCompile(shader.get());
  }
  scSetCompileStepsForTest(nullptr);
  gSeen = nullptr;
  gSkipPass = false;
  return seen;
}

// The if needs one conditional branch; the jump from the end of the first arm over the else arm is
// the always-taken one.
const char kPixelIf[] =
    "ps_3_0\ndcl_texcoord0 v0\ndcl_color v1\ndef c0, 0.5, 0.25, 1.0, 0.0\n"
    "if_lt v0.x, c0.x\nmov r0, v1\nelse\nmul r0, v1, c0.y\nendif\nmov oC0, r0\n";
// The break on r1.x >= 4 is the one conditional branch and the jump back to the loop's top is
// always taken. The adds run for r1.x = 0, 1, 2 and 3.
const char kVertexLoop[] =
    "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 2\n"
    "mov r0.xyzw, v0.xyzw\nmov r1.x, l(0)\nloop\nige r1.y, r1.x, l(4)\nbreakc_nz r1.y\n"
    "add r0.xyzw, r0.xyzw, v0.xyzw\niadd r1.x, r1.x, l(1)\nendloop\n"
    "mov o0.xyzw, r0.xyzw\nret\n";
const char kVertexCall[] =
    "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 1\n"
    "mov r0.xyzw, v0.xyzw\ncall l0\nmov o0.xyzw, r0.xyzw\nret\n"
    "label l0\nadd r0.xyzw, r0.xyzw, r0.xyzw\nret\n";

TEST(CompareBranches, BecomeACompareAndAPredicateBranchInTheSameBlock) {
  struct Case {
    const char* name;
    const char* program;
    // Not read for the call row: its branches are expected to be always taken, and those leave the
    // loop body before the compare is checked.
    uint32_t compare;  // the compare a conditional branch needs
    uint32_t compares, always;  // conditional branches, always-taken ones
  };
  const Case cases[] = {
      {"float if/else", kPixelIf, schw::kFcmp, 1, 1},
      {"integer loop break", kVertexLoop, schw::kIcmp, 1, 1},
      {"call", kVertexCall, schw::kIcmp, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Seen seen = compile(c.program);
    ASSERT_TRUE(seen.written);
    // The lowering adds compares but no branches, so with equal sizes index i names the same
    // branch in both snapshots; the node check below confirms it.
    ASSERT_EQ(seen.before.size(), seen.after.size());
    uint32_t compares = 0, always = 0;
    for (size_t i = 0; i < seen.before.size(); ++i) {
      const Branch& was = seen.before[i];
      const Branch& now = seen.after[i];
      ASSERT_EQ(was.node, now.node);
      EXPECT_FALSE(isCompareBranch(now.opcode) && now.condition != 0) << std::hex << now.opcode;
      if (!isCompareBranch(was.opcode) || was.condition == 0) continue;
      const bool link = was.opcode == schw::kBlCmp || was.opcode == schw::kIbl;
      EXPECT_EQ(now.opcode, link ? schw::kBl : schw::kB);
      EXPECT_EQ(now.target, was.target);
      EXPECT_EQ(now.targetBlock, was.targetBlock);
      EXPECT_EQ(now.flowKind, was.flowKind);
      EXPECT_EQ(now.spanCount, was.spanCount);
      EXPECT_EQ(now.condition, was.condition);
      ASSERT_EQ(now.src0.kind, kScKindPredicate);
      EXPECT_EQ(now.src0.modifier, kScHwModNone);
      EXPECT_EQ(now.src1.kind, kScKindNull);
      const ScInstruction* cmp = &now.prev;
      if (was.condition == 7) {
        ++always;
        EXPECT_EQ(now.src0.reg, kAlwaysPredicate);
        // The node before an always-taken branch may be an unrelated instruction, even another
        // compare, so only a compare that writes the always predicate is rejected.
        EXPECT_TRUE(!now.hasPrev || (cmp->opcode != schw::kIcmp && cmp->opcode != schw::kFcmp) ||
                    cmp->dst.kind != kScKindPredicate || cmp->dst.reg != kAlwaysPredicate);
        continue;
      }
      ++compares;
      ASSERT_TRUE(now.hasPrev);
      EXPECT_EQ(cmp->opcode, c.compare);
      EXPECT_EQ(cmp->blockIndex, now.blockIndex);
      EXPECT_EQ(cmp->dst.kind, kScKindPredicate);
      EXPECT_EQ(cmp->dst.reg, now.src0.reg);
      // A compare writing 6144 would overwrite the predicate that always-taken branches read.
      EXPECT_NE(now.src0.reg, kAlwaysPredicate);
      EXPECT_EQ(cmp->condition, was.condition);
      EXPECT_EQ(cmp->src[0].kind, was.src0.kind);
      EXPECT_EQ(cmp->src[0].reg, was.src0.reg);
      EXPECT_EQ(cmp->src[1].kind, was.src1.kind);
      EXPECT_EQ(cmp->src[1].reg, was.src1.reg);
    }
    EXPECT_EQ(compares, c.compares);
    EXPECT_GE(always, c.always);
    for (const std::string& f : seen.decodeFaults) ADD_FAILURE() << f;
  }
}

// Counterpart of the test above: with the pass skipped the decode check has to report a fault,
// which shows that an empty fault list there carries meaning. The writer must still succeed, or
// nothing would be decoded.
TEST(CompareBranches, TheDecodeCheckFindsACompareBranchLeftInTheCode) {
  for (const char* program : {kPixelIf, kVertexCall}) {
    const Seen seen = compile(program, true);
    ASSERT_TRUE(seen.written);
    bool found = false;
    for (const std::string& f : seen.decodeFaults)
      found = found || f.find("compare branch") != std::string::npos;
    EXPECT_TRUE(found) << program;
  }
}

}  // namespace
