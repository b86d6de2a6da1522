// Dead-code elimination inside compiles: the step runs at its place, the
// node list is looked at right after it, and what the program emits on a
// few input sets is the same before and after.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "code_checks.h"
#include "corpus_files.h"
#include "listing_support.h"
#include "node_eval.h"
#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "step_look.h"
#include "token_asm.h"

namespace {

constexpr uint32_t kFadd = 0x80070800, kFmul = 0xa0070801, kFmov = 0x80030c04;

struct Seen {
  uint32_t status = 0;
  bool ran = false;
  std::vector<ScInstruction> nodes;  // copies of phase 0's nodes after the step
  std::string before, after;
};
Seen* gSeen = nullptr;
// Runs on the node list right before the step (the tests' own edits).
std::function<void(ScCompileState*)> gEdit;

// Runs right after the step.
std::function<void(ScCompileState*)> gAfter;

uint32_t eliminateAndLook(ScCompileState* s) {
  if (gEdit) gEdit(s);
  qmtest::runStepAndCompare(s, &gSeen->before, &gSeen->after, &gSeen->nodes, [&] {
    gSeen->status = scEliminateDeadCode(s);
    gSeen->ran = true;
  });
  if (gAfter) gAfter(s);
  return gSeen->status;
}

// What a program with calls emits on one input set; false when the test
// evaluator cannot run it.
bool emittedWithCalls(ScCompileState* s, std::vector<nodeeval::Machine::Emitted>* out) {
  nodeeval::Machine m;
  m.hardwareArithmetic = true;
  for (uint32_t r = 0; r < 8; ++r)
    for (uint32_t c = 0; c < 4; ++c) m.setInput(r, c, std::bit_cast<uint32_t>(float(r * 4 + c) - 2.5f));
  for (uint32_t p = 1; p < s->phaseCount; ++p)
    if (s->program->phases[p].first)
      m.setCallee(s->program->phases[p].label, s->program->phases[p].first);
  if (!m.run(s->program->phases[0].first, nullptr)) return false;
  *out = m.emitted();
  return true;
}

Seen compileWith(const std::string& text, std::function<void(ScCompileState*)> edit = nullptr) {
  Seen seen;
  gSeen = &seen;
  gEdit = std::move(edit);
  ScCompileSteps steps = kScDefaultCompileSteps;
  steps.eliminateDeadCode = eliminateAndLook;
  EXPECT_GE(qmtest::compileOnceWithSteps(text, steps, 1ull << 4), 0);
  gSeen = nullptr;
  gEdit = nullptr;
  EXPECT_TRUE(seen.ran);
  return seen;
}

uint32_t countOpcode(const Seen& s, uint32_t opcode) {
  uint32_t k = 0;
  for (const ScInstruction& n : s.nodes) k += n.opcode == opcode;
  return k;
}

TEST(DeadCode, AChainNobodyReadsGoesInOnePass) {
  const Seen s = compileWith(
      "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 3\n"
      "add r1.x, v0.x, v0.y\nmul r2.x, r1.x, v0.z\nmul r2.y, r2.x, r2.x\n"
      "mov o0.xyzw, v0.xyzw\nret\n");
  ASSERT_EQ(s.status, kScOk);
  EXPECT_EQ(countOpcode(s, kFadd), 0u) << s.after;
  EXPECT_EQ(countOpcode(s, kFmul), 0u) << s.after;
  EXPECT_NE(s.before.find("FMUL"), std::string::npos) << s.before;
}

TEST(DeadCode, WhatTheOutputsReadStaysAcrossBranchesAndLoops) {
  const Seen s = compileWith(
      "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 4\n"
      "mov r0.xyzw, v0.xyzw\nmul r3.xyzw, v0.xyzw, v0.xyzw\nlt r1.x, v0.x, v0.y\n"
      "if_nz r1.x\n  add r0.xyzw, r0.xyzw, v0.wzyx\n  mul r3.xyzw, r3.xyzw, r0.xyzw\nendif\n"
      "mov r2.x, l(0)\nloop\n  ige r2.y, r2.x, l(2)\n  breakc_nz r2.y\n"
      "  mul r0.xyzw, r0.xyzw, v0.yxwz\n  add r3.xyzw, r3.xyzw, r0.xyzw\n"
      "  iadd r2.x, r2.x, l(1)\nendloop\nmov o0.xyzw, r0.xyzw\nret\n");
  ASSERT_EQ(s.status, kScOk);
  // r3 is never read: its products and sums go; r0's stay (4 in the if,
  // 4 in the loop).
  EXPECT_EQ(countOpcode(s, kFmul), 4u) << s.after;
  EXPECT_EQ(countOpcode(s, kFadd), 4u) << s.after;
}

// An if whose body nobody reads: the body's block keeps its last
// instruction (no block is emptied), and that one still reads what it read,
// so the input load it reads stays too and the program runs as before.
TEST(DeadCode, ABlockThatWouldBeEmptiedKeepsItsLastInstructionWithWhatItReads) {
  const Seen s = compileWith(
      "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
      "dcl_temps 2\nmov r0.xyzw, v0.xyzw\nif_nz r0.x\n  max r1.xyzw, v1.zzyy, r0.xxxx\nendif\n"
      "mov o0.xyzw, r0.xyzw\nret\n");
  ASSERT_EQ(s.status, kScOk);
  // One MAX stays, with the load of v1 it reads.
  EXPECT_EQ(countOpcode(s, 0x80070804), 1u) << s.after;
  EXPECT_EQ(countOpcode(s, 0x84131100), 2u) << s.after;
}

TEST(DeadCode, AFourComponentSampleReadInXAndYWritesOnlyThem) {
  const Seen s = compileWith(
      "ps_4_0\ndcl_sampler s0, mode_default\ndcl_resource t0, texture2d, float\n"
      "dcl_input_ps linear v1.xy\ndcl_output o0.xyzw\ndcl_temps 1\n"
      "sample r0.xyzw, v1.xyxx, t0.xyzw, s0\nadd o0.xyzw, r0.xyxy, v1.xyxy\nret\n");
  ASSERT_EQ(s.status, kScOk);
  uint32_t samples = 0;
  for (const ScInstruction& n : s.nodes)
    if ((n.opcode & 0xFFFF) >= 0x0F00 && (n.opcode & 0xFFFF) <= 0x0FFF) {
      ++samples;
      EXPECT_EQ(n.componentMask & 0xF, 0x3u) << s.after;
      EXPECT_EQ(n.resourceField & 0xFu, 0x3u) << "the encoded mask";
    }
  EXPECT_EQ(samples, 1u) << s.after;
}

// A 2D sample reads the first two components of its coordinate register
// only: the products of a four-component coordinate's z and w go.
TEST(DeadCode, ATwoCoordinateSampleLeavesTheLastCoordinateComponentsUnread) {
  const Seen s = compileWith(
      "vs_4_0\ndcl_sampler s0, mode_default\ndcl_resource t0, texture2d, float\n"
      "dcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 2\n"
      "mul r1.xyzw, v0.xyzw, v0.wzyx\nsample_l r0.xyzw, r1.xyzw, t0.xyzw, s0, l(0.0)\n"
      "mov o0.xyzw, r0.xyzw\nret\n");
  ASSERT_EQ(s.status, kScOk);
  EXPECT_NE(s.before.find("FMUL"), std::string::npos) << s.before;
  EXPECT_EQ(countOpcode(s, kFmul), 2u) << s.after;
}

// An input load whose last components nobody reads keeps them in a vertex
// program and drops them in a geometry program.
TEST(DeadCode, InputLoadsLoseTheirUnreadLastComponentsOutsideVertexPrograms) {
  const struct {
    const char* text;
    uint32_t components;
  } cases[] = {
      {"vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\n"
       "mov o0.xyzw, v0.xyxy\nret\n",
       4},
      {"gs_4_0\ndcl_input_prim_type triangle\ndcl_output_prim_topology trianglestrip\n"
       "dcl_max_output_vertices 1\ndcl_input v[3][0].xyzw\ndcl_output_siv o0.xyzw, position\n"
       "mov o0.xyzw, v[0][0].xyxy\nemit\nret\n",
       2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    const Seen s = compileWith(k.text);
    ASSERT_EQ(s.status, kScOk);
    uint32_t loads = 0;
    for (const ScInstruction& n : s.nodes)
      if ((n.opcode & 0xFFFF) >= 0x1100 && (n.opcode & 0xFFFF) <= 0x1107 &&
          n.dst.kind == kScKindGeneral) {
        ++loads;
        EXPECT_EQ(n.extraComponents + 1, k.components) << s.after;
      }
    EXPECT_GT(loads, 0u) << s.after;
  }
}

// A move counts as a move into itself only when each component takes the
// same component unchanged: a negated, absolute or guarded move stays, and so
// does a move whose source was not the destination.
TEST(DeadCode, OnlyPlainMovesIntoThemselvesGoEvenWhenLive) {
  struct Case {
    const char* name;
    void (*edit)(ScInstruction* move);
    bool removed;
  } cases[] = {
      {"plain", [](ScInstruction*) {}, true},
      {"negated", [](ScInstruction* m) { m->src[0].modifier = kScHwModNegate; }, false},
      {"absolute", [](ScInstruction* m) { m->src[0].modifier = kScHwModAbs; }, false},
      {"guarded", [](ScInstruction* m) { m->predicates[0] = ScGuard{6144, 1, 0}; }, false},
      {"another component", [](ScInstruction* m) { m->src[0].reg ^= 1; }, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The move of r0.x into o0.x is made to read and write r0.x, then
    // o0.x is read from r0.x by the next move.
    uint32_t edited = ~0u;
    const Seen s = compileWith(
        "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 1\n"
        "add r0.xy, v0.xyxx, v0.zwzz\nmov r0.y, r0.y\nmov o0.xy, r0.xyxx\nmov o0.zw, v0.zzzw\nret\n",
        [&](ScCompileState* st) {
          for (ScInstruction* n = st->program->phases[0].first; n; n = n->next)
            if (n->opcode == kFmov && n->dst.kind == kScKindGeneral &&
                n->src[0].kind == kScKindGeneral && n->src[0].reg == n->dst.reg) {
              k.edit(n);
              edited = n->index;
              return;
            }
          ADD_FAILURE() << "no move of a register into itself";
        });
    ASSERT_EQ(s.status, kScOk);
    bool kept = false;
    for (const ScInstruction& n : s.nodes) kept |= n.index == edited;
    EXPECT_EQ(kept, !k.removed) << s.after;
  }
}

// In a program with calls, a sample whose results are all read in one later
// block with a single predecessor moves to the start of that block; its
// coordinates are copied first where something between may write them.
TEST(DeadCode, SamplesReadInOneLaterBlockMoveThereInProgramsWithCalls) {
  const std::string head =
      "vs_4_0\ndcl_resource t0, texture2d, float\ndcl_sampler s0, mode_default\n"
      "dcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 4\n";
  const std::string callee = "label l0\nmul r1.xyzw, r1.xyzw, v0.xxxx\nret\n";
  struct Case {
    const char* name;
    std::string body;
    bool calls, moves, copies;
  };
  const Case cases[] = {
      {"read in an if",
       "mov r3.xyzw, v0.xyzw\nsample_l r0.xyzw, r3.xyxx, t0.xyzw, s0, l(0.0)\n"
       "mov r1.xyzw, v0.xyzw\nlt r2.x, v0.x, v0.y\nif_nz r2.x\n"
       "  add r1.xyzw, r0.xyzw, v0.xyzw\nendif\ncall l0\nmov o0.xyzw, r1.xyzw\nret\n",
       true, true, false},
      {"coordinates written before the if",
       "mov r3.xyzw, v0.xyzw\nsample_l r0.xyzw, r3.xyxx, t0.xyzw, s0, l(0.0)\n"
       "mov r1.xyzw, v0.xyzw\nmov r3.xy, v0.yxyy\nlt r2.x, v0.x, v0.y\nif_nz r2.x\n"
       "  add r1.xyzw, r0.xyzw, r3.xyzw\nendif\ncall l0\nmov o0.xyzw, r1.xyzw\nret\n",
       true, true, true},
      // The callee may change the fixed predicate that guards the sample.
      {"a call between",
       "mov r3.xyzw, v0.xyzw\nsample_l r0.xyzw, r3.xyxx, t0.xyzw, s0, l(0.0)\n"
       "mov r1.xyzw, v0.xyzw\ncall l0\nlt r2.x, v0.x, v0.y\nif_nz r2.x\n"
       "  add r1.xyzw, r0.xyzw, r1.xyzw\nendif\nmov o0.xyzw, r1.xyzw\nret\n",
       true, false, false},
      {"read in the if and after it",
       "mov r3.xyzw, v0.xyzw\nsample_l r0.xyzw, r3.xyxx, t0.xyzw, s0, l(0.0)\n"
       "mov r1.xyzw, v0.xyzw\nlt r2.x, v0.x, v0.y\nif_nz r2.x\n"
       "  add r1.xyzw, r0.xyzw, v0.xyzw\nendif\ncall l0\nadd o0.xyzw, r1.xyzw, r0.xyzw\nret\n",
       true, false, false},
      {"read in a loop",
       "mov r3.xyzw, v0.xyzw\nsample_l r0.xyzw, r3.xyxx, t0.xyzw, s0, l(0.0)\n"
       "mov r1.xyzw, v0.xyzw\nmov r2.x, l(0)\nloop\n  ige r2.y, r2.x, l(2)\n  breakc_nz r2.y\n"
       "  add r1.xyzw, r1.xyzw, r0.xyzw\n  iadd r2.x, r2.x, l(1)\nendloop\ncall l0\n"
       "mov o0.xyzw, r1.xyzw\nret\n",
       true, false, false},
      // Moved under the branch its derivatives would come from other lanes.
      {"an implicit-level sample of a pixel program",
       "#ps_4_0\ndcl_resource t0, texture2d, float\ndcl_sampler s0, mode_default\n"
       "dcl_input_ps linear v0.xyzw\ndcl_output o0.xyzw\ndcl_temps 4\n"
       "mov r3.xyzw, v0.xyzw\nsample r0.xyzw, r3.xyxx, t0.xyzw, s0\n"
       "mov r1.xyzw, v0.xyzw\nlt r2.x, v0.x, v0.y\nif_nz r2.x\n"
       "  add r1.xyzw, r0.xyzw, v0.xyzw\nendif\ncall l0\nmov o0.xyzw, r1.xyzw\nret\n",
       true, false, false},
      {"no calls",
       "mov r3.xyzw, v0.xyzw\nsample_l r0.xyzw, r3.xyxx, t0.xyzw, s0, l(0.0)\n"
       "mov r1.xyzw, v0.xyzw\nlt r2.x, v0.x, v0.y\nif_nz r2.x\n"
       "  add r1.xyzw, r0.xyzw, v0.xyzw\nendif\nmov o0.xyzw, r1.xyzw\nret\n",
       false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    uint32_t sampleBlock = 0;
    std::vector<nodeeval::Machine::Emitted> before, after;
    // The evaluator loads no pixel inputs; the other programs must run.
    const bool runs = k.body[0] != '#';
    gAfter = [&](ScCompileState* st) { EXPECT_EQ(emittedWithCalls(st, &after), runs); };
    const std::string text = k.body[0] == '#' ? k.body.substr(1) : head + k.body;
    const Seen s = compileWith(text + (k.calls ? callee : ""), [&](ScCompileState* st) {
      st->options |= 1ull << 35;
      EXPECT_EQ(emittedWithCalls(st, &before), runs);
      for (ScInstruction* n = st->program->phases[0].first; n; n = n->next) {
        if ((n->opcode & 0xFFFF) >= 0x0F00 && (n->opcode & 0xFFFF) <= 0x0FFF)
          sampleBlock = n->blockIndex;
      }
    });
    gAfter = nullptr;
    ASSERT_EQ(s.status, kScOk);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].bits, after[i].bits) << i;
    const ScInstruction* sample = nullptr;
    for (const ScInstruction& n : s.nodes) {
      if ((n.opcode & 0xFFFF) >= 0x0F00 && (n.opcode & 0xFFFF) <= 0x0FFF) sample = &n;
    }
    ASSERT_NE(sample, nullptr) << s.after;
    EXPECT_EQ(sample->blockIndex != sampleBlock, k.moves) << s.before << "after:\n" << s.after;
    // A moved sample opens its new block and, copied, reads its coordinates
    // from a pass temporary.
    if (k.moves) {
      for (const ScInstruction& n : s.nodes)
        if (n.blockIndex == sample->blockIndex) {
          EXPECT_EQ(&n, sample) << s.after;
          break;
        }
      EXPECT_EQ(sample->src[0].reg >= 22404 && sample->src[0].reg < 0xE000, k.copies) << s.after;
    }
  }
}

// The compile records in the program body whether the program calls
// subroutines, and sample sinking runs under the kept option bit alone.
TEST(DeadCode, TheBodySaysWhetherTheProgramCallsAndSinkingFollowsTheOptionWord) {
  const std::string text =
      "vs_4_0\ndcl_resource t0, texture2d, float\ndcl_sampler s0, mode_default\n"
      "dcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 4\n"
      "mov r3.xyzw, v0.xyzw\nsample_l r0.xyzw, r3.xyxx, t0.xyzw, s0, l(0.0)\n"
      "mov r1.xyzw, v0.xyzw\nlt r2.x, v0.x, v0.y\nif_nz r2.x\n"
      "  add r1.xyzw, r0.xyzw, v0.xyzw\nendif\n";
  const std::string callee = "label l0\nmul r1.xyzw, r1.xyzw, v0.xxxx\nret\n";
  for (bool calls : {false, true}) {
    SCOPED_TRACE(calls ? "calls" : "no calls");
    Seen seen;
    gSeen = &seen;
    uint32_t word = 99, blockBefore = 0;
    gEdit = [&](ScCompileState* st) {
      word = st->program->hasCalls;
      for (ScInstruction* n = st->program->phases[0].first; n; n = n->next)
        if ((n->opcode & 0xFFFF) >= 0x0F00 && (n->opcode & 0xFFFF) <= 0x0FFF) blockBefore = n->blockIndex;
    };
    ScCompileSteps steps = kScDefaultCompileSteps;
    steps.eliminateDeadCode = eliminateAndLook;
    const std::string body = text + (calls ? "call l0\n" : "") + "mov o0.xyzw, r1.xyzw\nret\n";
    EXPECT_GE(qmtest::compileOnceWithSteps(body + (calls ? callee : ""), steps,
                                           1ull << 4 | 1ull << 35), 0);
    gSeen = nullptr;
    gEdit = nullptr;
    ASSERT_TRUE(seen.ran);
    EXPECT_EQ(word != 0, calls);
    uint32_t blockAfter = 0;
    for (const ScInstruction& n : seen.nodes)
      if ((n.opcode & 0xFFFF) >= 0x0F00 && (n.opcode & 0xFFFF) <= 0x0FFF) blockAfter = n.blockIndex;
    EXPECT_EQ(blockAfter != blockBefore, calls) << seen.after;
  }
}

// In a program with calls, an if whose condition is the same for every lane
// keeps its branch (kind 2) and its blocks are marked; conditions read from
// inputs, or from a value written under a divergent if, are not uniform, and
// nothing inside a divergent if is. A main program that may return early, or
// one without calls, is left alone.
TEST(DeadCode, IfsWithUniformConditionsAreMarkedInProgramsWithCalls) {
  const std::string head =
      "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 4\n"
      "mov r1.xyzw, v0.xyzw\n";
  const std::string tail = "mov o0.xyzw, r1.xyzw\nret\n";
  const std::string callee = "label l0\nmul r1.xyzw, r1.xyzw, v0.xxxx\nret\n";
  const std::string uniformIf = "mov r0.x, l(1)\niadd r0.y, r0.x, l(2)\nif_nz r0.y\n"
                                "  add r1.xyzw, r1.xyzw, v0.xyzw\n  call l0\nendif\n";
  const std::string kSwitch = "switch r0.x\ncase 1\n  call l0\n  break\ndefault\n"
                              "  add r1.xyzw, r1.xyzw, v0.xyzw\n  break\nendswitch\n";
  struct Case {
    const char* name;
    std::string body;
    bool calls;
    uint32_t marked;  // marked blocks in phase 0
  };
  const Case cases[] = {
      {"a counter from an immediate", uniformIf, true, 1},
      {"an input", "if_nz v0.x\n  add r1.xyzw, r1.xyzw, v0.xyzw\n  call l0\nendif\n", true, 0},
      {"a value written under a divergent if",
       "if_nz v0.y\n  mov r0.x, l(1)\n  call l0\nendif\nif_nz r0.x\n"
       "  add r1.xyzw, r1.xyzw, v0.xyzw\n  call l0\nendif\n",
       true, 0},
      {"inside a divergent if",
       "if_nz v0.y\n" + uniformIf + "  call l0\nendif\n", true, 0},
      {"a main program that returns early",
       uniformIf + "if_nz v0.z\n  ret\nendif\n", true, 0},
      {"no calls",
       "mov r0.x, l(1)\nif_nz r0.x\n  add r1.xyzw, r1.xyzw, v0.xyzw\n  mul r1.xyzw, r1.xyzw, r1.xyzw\n"
       "endif\n",
       false, 0},
      // The loop's opening and closing blocks and its break; the break's if
      // reads two values of the counter and stays predicated.
      {"a loop counted down from an immediate",
       "mov r2.x, l(3)\nloop\n  breakc_z r2.x\n  add r1.xyzw, r1.xyzw, v0.xyzw\n  call l0\n"
       "  iadd r2.x, r2.x, l(-1)\nendloop\n",
       true, 3},
      {"a loop counted on an input",
       "mov r2.x, v0.w\nloop\n  breakc_z r2.x\n  add r1.xyzw, r1.xyzw, v0.xyzw\n  call l0\n"
       "  iadd r2.x, r2.x, l(-1)\nendloop\n",
       true, 0},
      {"a loop with a divergent if",
       "mov r2.x, l(3)\nloop\n  breakc_z r2.x\n  if_nz v0.x\n    add r1.xyzw, r1.xyzw, v0.xyzw\n"
       "    call l0\n  endif\n  iadd r2.x, r2.x, l(-1)\nendloop\n",
       true, 0},
      {"a loop whose counter steps under a divergent if",
       "mov r2.x, l(3)\nloop\n  breakc_z r2.x\n  call l0\n  if_nz v0.x\n    iadd r2.x, r2.x, l(-1)\n"
       "    call l0\n  endif\n  iadd r2.x, r2.x, l(-1)\nendloop\n",
       true, 0},
      // A switch leaves the rest of its phase alone, not what comes before.
      {"a uniform if before a switch", uniformIf + kSwitch, true, 1},
      {"a uniform if after a switch", kSwitch + uniformIf, true, 0},
      {"a loop with a switch", "mov r2.x, l(3)\nloop\n  breakc_z r2.x\n" + kSwitch +
       "  iadd r2.x, r2.x, l(-1)\nendloop\n", true, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    uint32_t marked = 0, kindTwo = 0;
    gAfter = [&](ScCompileState* st) {
      const ScPhase& ph = st->program->phases[0];
      for (uint32_t b = kScFirstBlock; b < ph.blockCount && ph.blocks[b].valid; ++b) {
        marked += ph.blocks[b].predication.noPredication;
        kindTwo += ph.blocks[b].last && ph.blocks[b].last->flowKind == 2;
      }
    };
    const Seen s = compileWith(head + k.body + tail + (k.calls ? callee : ""),
                               [](ScCompileState* st) { st->options |= 1ull << 39; });
    gAfter = nullptr;
    ASSERT_EQ(s.status, kScOk);
    EXPECT_EQ(marked, k.marked) << s.after;
    // Ifs become kind 2; a loop keeps its kinds.
    EXPECT_EQ(kindTwo, k.marked == 1 ? 1u : 0u) << s.after;
  }
}

// The break of a uniform loop that leaves through the loop's closing block
// is aimed at the instruction after that block; the blocks are built again
// and keep their marks.
TEST(DeadCode, AUniformLoopsBreakThroughItsClosingBlockLeavesDirectly) {
  const std::string text =
      "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 4\n"
      "mov r1.xyzw, v0.xyzw\nmov r2.x, l(3)\nloop\n  breakc_z r2.x\n"
      "  add r1.xyzw, r1.xyzw, v0.xyzw\n  call l0\n  iadd r2.x, r2.x, l(-1)\nendloop\n"
      "mov o0.xyzw, r1.xyzw\nret\nlabel l0\nmul r1.xyzw, r1.xyzw, v0.xxxx\nret\n";
  ScInstruction* brk = nullptr;
  ScInstruction* after = nullptr;
  uint32_t marked = 0;
  const ScInstruction* aimedAt = nullptr;
  const ScInstruction* alsoAt = nullptr;
  gAfter = [&](ScCompileState* st) {
    const ScPhase& ph = st->program->phases[0];
    for (uint32_t b = kScFirstBlock; b < ph.blockCount && ph.blocks[b].valid; ++b)
      marked += ph.blocks[b].predication.noPredication;
    if (brk) {
      aimedAt = brk->target;
      alsoAt = brk->auxTarget;
    }
  };
  const Seen s = compileWith(text, [&](ScCompileState* st) {
    st->options |= 1ull << 39;
    ScPhase& ph = st->program->phases[0];
    ScBlock* closing = nullptr;
    for (uint32_t b = kScFirstBlock; b < ph.blockCount && ph.blocks[b].valid; ++b) {
      ScBlock& blk = ph.blocks[b];
      if (!blk.last) continue;
      if (blk.last->flowKind == 10) brk = blk.last;
      if (blk.last->flowKind == 7) closing = &blk;
    }
    ASSERT_NE(brk, nullptr);
    ASSERT_NE(closing, nullptr);
    after = closing->last->next;
    ASSERT_EQ(brk->target, after);
    // Through the closing block, as the block builder aims breaks once a
    // loop's closing sequence tests for its exit.
    brk->target = closing->first;
    brk->auxTarget = closing->first;
    closing->first->markFlags |= kScMarkBranchTarget;
  });
  gAfter = nullptr;
  ASSERT_EQ(s.status, kScOk);
  EXPECT_EQ(aimedAt, after);
  EXPECT_EQ(alsoAt, nullptr);
  // The opening and closing blocks and the break's block.
  EXPECT_EQ(marked, 3u) << s.after;
}

// The corpus compiled with dead-code elimination passes the decode,
// allocation and wait checks.
TEST(DeadCode, TheCorpusPassesTheChecksWithDeadCodeRemoved) {
  qmtest::expectCorpusPassesChecksWith(1ull << 4, "dead code");
}

}  // namespace
