// Loop unrolling right after translation and loop rotation on the built
// blocks, on compiled programs: what each loop becomes (removed, unrolled
// fully, unrolled with peeled iterations and a new count, left alone), and
// the program's outputs, run in the test evaluator before and after, kept.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "listing_support.h"
#include "node_eval.h"
#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/block_build.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/isa/hw_opcode_words.h"
#include "shaderbackend/lowering/flow.h"
#include "shaderbackend/regalloc/values.h"
#include "shaderbackend/passes/loop_unroll.h"
#include "token_asm.h"

namespace unrolltest {

uint64_t gForced = 0;
std::function<uint32_t(ScCompileState*)> gUnrollStep;
std::function<uint32_t(ScCompileState*)> gRotateStep;
bool gSkipLoopCompares = false;
// Loops keep their branches, as uniform loops do, for the passes that run
// on loop blocks after the predication.
bool gKeepBranches = false;

uint32_t prepare(ScHost* host, ScCompileState* s) {
  const uint32_t r = scPrepareCompile(host, s);
  s->options |= gForced;
  return r;
}
uint32_t unroll(ScCompileState* s) { return gUnrollStep ? gUnrollStep(s) : scAnalyseLoopNests(s); }
uint32_t rotate(ScCompileState* s) { return gRotateStep ? gRotateStep(s) : scRewriteBranchConditions(s); }
uint32_t loopCompares(ScCompileState* s) { return gSkipLoopCompares ? kScOk : scLowerLoopCompares(s); }
uint32_t predicate(ScCompileState* s) { return gKeepBranches ? kScOk : scProcessSubroutineCalls(s); }

int32_t compile(const std::string& text, uint64_t forced) {
  std::vector<uint32_t> tokens;
  std::string error;
  EXPECT_TRUE(qmtest::assembleTokens(text, &tokens, &error)) << error;
  if (tokens.empty()) return -1;
  gForced = forced;
  ScCompileSteps steps = kScDefaultCompileSteps;
  steps.prepareCompile = prepare;
  steps.analyseLoopNests = unroll;
  steps.rewriteBranchConditions = rotate;
  steps.lowerLoopCompares = loopCompares;
  steps.processSubroutineCalls = predicate;
  scSetCompileStepsForTest(&steps);
  int32_t status;
  {
    qmtest::ScTestCompile c(tokens[0]);
    c.host.vertexFloatConstants = c.host.pixelFloatConstants = 256;
    c.host.vertexIntConstants = c.host.vertexBoolConstants = 16;
    auto shader = std::make_unique<ScCompiledShader>();
    status = c.compileTokens(tokens, shader.get());
    c.releaseCompile(shader.get());
  }
  scSetCompileStepsForTest(nullptr);
  gUnrollStep = gRotateStep = nullptr;
  gSkipLoopCompares = gKeepBranches = false;
  return status;
}

// What phase 0 emits, from inputs of small distinct floats.
std::vector<uint32_t> outputs(ScCompileState* s, std::string* error) {
  nodeeval::Machine m;
  m.hardwareArithmetic = true;
  m.stepLimit = 20000;
  for (uint32_t reg = 0; reg < 16; ++reg)
    for (uint32_t c = 0; c < 4; ++c) m.setInput(reg, c, nodeeval::asBits(0.25f * float(reg * 4 + c) - 1.5f));
  std::vector<uint32_t> out;
  if (!m.run(s->program->phases[0].first)) {
    *error = m.errors()[0];
    return out;
  }
  for (const auto& e : m.emitted()) out.push_back(e.bits);
  return out;
}

ScInstruction* firstOpening(ScCompileState* s) {
  const ScPhase& p = s->program->phases[0];
  for (ScInstruction* n = p.first; n; n = n->next)
    if (n->flowKind == kScFlowLoopHead || n->flowKind == kScFlowRepHead) return n;
  return nullptr;
}

// The SM1-3 lowering writes a loop's known count with a MOVIMM of its own
// right before the loop, where the trip count is looked for.
void expectCountKnown(ScCompileState* s) {
  ScInstruction* opening = firstOpening(s);
  ASSERT_NE(opening, nullptr);
  for (ScInstruction* n = opening->prev; n; n = n->prev) {
    if (n->dst.kind != opening->src[1].kind || n->dst.reg != opening->src[1].reg) continue;
    EXPECT_EQ(n->opcode, schw::kMovImm);
    EXPECT_EQ(n->src[0].kind, kScKindImmediate);
    int32_t count = 0;
    EXPECT_EQ(scConstantTripCount(s, opening, &count, 0), 1u);
    return;
  }
  FAIL() << "no count before the loop";
}

struct Shape {
  uint32_t openings = 0;  // loop-opening instructions left
  uint32_t body = 0;      // nodes of the loop body's kind (FADD)
  int64_t count = -1;     // the remaining loop's immediate count, -1 none
  uint32_t unrolledMarks = 0;
};
Shape shapeOf(ScCompileState* s) {
  Shape sh;
  for (ScInstruction* n = s->program->phases[0].first; n; n = n->next) {
    if (n->flowKind == kScFlowLoopHead || n->flowKind == kScFlowRepHead) {
      ++sh.openings;
      if (n->src[1].kind == kScKindImmediate) sh.count = n->src[1].reg;
      if (n->blockMarks & kScBlockMarkUnrolled) ++sh.unrolledMarks;
    }
    if (n->opcode == schw::kFadd) ++sh.body;
  }
  return sh;
}

// An SM1-3 loop of `count` iterations whose body is `adds` single adds and
// the two counter increments (0xFFFFFFFF: a repeat loop of three, one
// increment, whose count the unrolling does not know).
std::string sm3Loop(uint32_t count, uint32_t adds) {
  const bool rep = count == 0xFFFFFFFF;
  std::string p = "vs_3_0\ndcl_position v0\ndcl_position o0\ndefi i0, " +
                  std::to_string(rep ? 3 : count) + ", 0, 1, 0\nmov r0, v0\nmov r1, v0\n" +
                  (rep ? "rep i0\n" : "loop aL, i0\n");
  const char* const steps[] = {"add r0.x, r0.x, r1.y\n", "add r0.y, r0.y, r0.x\n",
                               "add r0.z, r0.z, r1.w\n", "add r0.w, r0.w, r0.z\n"};
  for (uint32_t k = 0; k < adds; ++k) p += steps[k % 4];
  return p + (rep ? "endrep\nmov o0, r0\n" : "endloop\nmov o0, r0\n");
}

constexpr uint64_t kPartial = 1ull << 16, kFull = 1ull << 17;

TEST(LoopUnroll, Sm3CountedLoopsAreRemovedUnrolledOrPeeledAndKeepTheirOutputs) {
  struct Case {
    const char* name;
    uint32_t count, adds;
    uint64_t bits;
    uint32_t bodySize;    // the loop's body as the unrolling sees it
    uint32_t openings;    // loops left
    uint32_t adds_after;  // FADD nodes after
    int64_t newCount;     // the count operand of the loop left, -1 none
  };
  const Case cases[] = {
      {"trip count 0: removed with its body", 0, 3, kFull | kPartial, 5, 0, 0, -1},
      {"3 x 40 fits: unrolled fully", 3, 38, kFull | kPartial, 40, 0, 3 * 38, -1},
      {"3 x 43 does not fit: by 2, one peeled, count 2", 3, 41, kFull | kPartial, 43, 1, 3 * 41, 2},
      {"7 x 20: by 4, three peeled, count 4", 7, 18, kFull | kPartial, 20, 1, 7 * 18, 4},
      {"7 x 20 without partial unrolling: left", 7, 18, kFull, 20, 1, 18, -1},
      {"3 x 40 without full unrolling: by 3", 3, 38, kPartial, 40, 1, 3 * 38, 3},
      {"unknown count: left", 0xFFFFFFFF, 3, kFull | kPartial, 4, 1, 3, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool known = c.count != 0xFFFFFFFF;
    std::vector<uint32_t> before, after;
    std::string error, listing;
    uint32_t bodySize = 0;
    gUnrollStep = [&](ScCompileState* s) {
      if (known) expectCountKnown(s);
      ScInstruction* opening = firstOpening(s);
      ScLoopSummary sum{};
      if (opening && opening->target && opening->target->prev) {
        for (ScInstruction* n = opening->next; n && n != opening->target->prev; n = n->next) ++bodySize;
      }
      before = outputs(s, &error);
      listing = listing::phaseListing(s);
      const uint32_t r = scAnalyseLoopNests(s);
      after = outputs(s, &error);
      const Shape sh = shapeOf(s);
      EXPECT_EQ(sh.openings, c.openings);
      EXPECT_EQ(sh.body, c.adds_after);
      EXPECT_EQ(sh.count, c.newCount);
      if (HasFailure()) printf("before:\n%s\nafter:\n%s\n", listing.c_str(), listing::phaseListing(s).c_str());
      (void)sum;
      return r;
    };
    std::string text = sm3Loop(c.count, c.adds);
    EXPECT_GE(compile(text, c.bits), 0);
    EXPECT_EQ(bodySize, c.bodySize);
    EXPECT_EQ(error, "");
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before, after);
  }
}

// SM4 loops left through their breaks get one more copy of the body inside
// the loop when it has at most one break and one other branch; a loop with
// two breaks, or one that tests its count at its top, is left alone.
TEST(LoopUnroll, Sm4LoopsLeftThroughOneBreakAreDoubled) {
  const std::string head =
      "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 3\n"
      "mov r0.xyzw, v0.xyzw\nmov r1.x, l(0)\n";
  struct Case {
    const char* name;
    std::string body;
    bool doubled;
    uint64_t bits = 0;  // 19: the compare and break right after loop fuse into its head
  };
  const Case cases[] = {
      {"one break", "loop\n  add r0.x, r0.x, r0.y\n  iadd r1.x, r1.x, l(1)\n  ige r1.y, r1.x, l(5)\n"
                    "  breakc_nz r1.y\nendloop\n", true},
      {"two breaks", "loop\n  add r0.x, r0.x, r0.y\n  lt r2.x, r0.x, l(0.0)\n  breakc_nz r2.x\n"
                     "  iadd r1.x, r1.x, l(1)\n  ige r1.y, r1.x, l(5)\n  breakc_nz r1.y\nendloop\n", false},
      {"count tested at the top", "loop\n  ige r1.y, r1.x, l(5)\n  breakc_nz r1.y\n"
                                  "  add r0.x, r0.x, r0.y\n  iadd r1.x, r1.x, l(1)\nendloop\n", false, 1ull << 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> before, after;
    std::string error;
    uint32_t nodesBefore = 0, nodesAfter = 0;
    gUnrollStep = [&](ScCompileState* s) {
      for (ScInstruction* n = s->program->phases[0].first; n; n = n->next) nodesBefore += n->opcode == schw::kFadd;
      before = outputs(s, &error);
      const uint32_t r = scAnalyseLoopNests(s);
      after = outputs(s, &error);
      for (ScInstruction* n = s->program->phases[0].first; n; n = n->next) nodesAfter += n->opcode == schw::kFadd;
      return r;
    };
    EXPECT_GE(compile(head + c.body + "mov o0.xyzw, r0.xyzw\nret\n", kPartial | kFull | c.bits), 0);
    EXPECT_EQ(error, "");
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before, after);
    EXPECT_EQ(nodesAfter, c.doubled ? 2 * nodesBefore : nodesBefore);
  }
}

// Rotation: an SM1-3 loop of a known count whose opening block holds only
// its opening branch (or, with loop compares lowered, the compare and the
// predicate branch reading it) loses it, and its closing branch tests
// "below the count" and goes back to the body (a closing IFANY through a
// compare into predicate 2112); the walk stops for the whole program at the
// first opening block with more in it.
TEST(LoopRotation, KnownLoopsTestAtTheirBottomUntilAnOpeningBlockHoldsMore) {
  struct Case {
    const char* name;
    bool lowered;  // the loop compares are lowered first
    bool more;     // another instruction stands in the opening block
    bool rotated;
    bool ifAny = false;  // the loop closes with an IFANY on the lanes that run
  };
  const Case cases[] = {{"opening branch alone", false, false, true},
                        {"lowered compare and branch", true, false, true},
                        {"more in the opening block", true, true, false},
                        {"closing IFANY", false, false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> before, after;
    std::string error;
    uint32_t openingsBefore = 0, openingsAfter = 0, bottomTests = 0;
    gSkipLoopCompares = !c.lowered;
    gKeepBranches = true;
    gUnrollStep = [&](ScCompileState* s) {
      expectCountKnown(s);
      return scAnalyseLoopNests(s);
    };
    gRotateStep = [&](ScCompileState* s) {
      if (c.ifAny) {
        ScInstruction* closing = firstOpening(s)->target->prev;
        closing->opcode = schw::kIfAny;
        closing->condition = 0;
        closing->src[0] = ScOperand{};
        closing->src[0].kind = kScKindPredicate;
        closing->src[0].reg = 6144;
        closing->src[0].relBase = -1;
        closing->src[1] = ScOperand{};
        closing->src[1].kind = kScKindNull;
        closing->src[1].relBase = -1;
      }
      if (c.more) {
        ScInstruction* at = firstOpening(s);
        const ScBlock& head = s->program->phases[0].blocks[at->blockIndex];
        at = head.first;
        EXPECT_EQ(scInsertInstruction(&at, s, nullptr, 1), kScOk);
        at->opcode = schw::kMovImm;
        at->dst.kind = kScKindGeneral;
        at->dst.reg = scNewTempRegisterId(s);
        at->dst.relBase = -1;
        at->src[0].kind = kScKindImmediate;
        at->src[0].relBase = -1;
      }
      openingsBefore = shapeOf(s).openings;
      before = outputs(s, &error);
      const uint32_t r = scRewriteBranchConditions(s);
      after = outputs(s, &error);
      openingsAfter = shapeOf(s).openings;
      // The bottom test: an IB, or a compare into the predicate the
      // closing predicate branch reads, "below the count".
      for (ScInstruction* n = s->program->phases[0].first; n; n = n->next) {
        if (n->flowKind != kScFlowCompareBranch) continue;
        const ScInstruction* decider = n->opcode == schw::kIb ? n : n->prev;
        if (!decider) {
          ADD_FAILURE() << "a predicate branch without its compare";
          continue;
        }
        if (n->opcode != schw::kIb) {
          EXPECT_TRUE(decider->dst.kind == kScKindPredicate && decider->dst.reg == n->src[0].reg);
        }
        ++bottomTests;
        EXPECT_EQ(decider->condition, kScCondLt);
        EXPECT_TRUE(n->target && n->target->isBranchTarget());
      }
      return r;
    };
    // A 43-instruction body, which the unrolling leaves alone.
    std::string text = sm3Loop(3, 41);
    EXPECT_GE(compile(text, 1ull << 18), 0);
    EXPECT_EQ(error, "");
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before, after);
    EXPECT_EQ(openingsBefore, 1u);
    EXPECT_EQ(openingsAfter, c.rotated ? 0u : 1u);
    EXPECT_EQ(bottomTests, c.rotated ? 1u : 0u);
  }
}

}  // namespace unrolltest
