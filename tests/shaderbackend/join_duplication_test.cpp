// Join duplication inside the late constant propagation: a join fed the
// constant 0 by one arm is copied into the arm that jumps to it, so the next
// solve folds the copy; joins fed other constants, loop-ending joins and
// shapes it cannot follow are left alone; the SSA use lists stay those a
// walk over the records gives after every duplication; allocation failures
// end the pass cleanly.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "forced_compile.h"
#include "listing_support.h"
#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/passes/join_duplication.h"
#include "shaderbackend/passes/propagation.h"
#include "shaderbackend/passes/ssa.h"
#include "token_asm.h"

namespace {

constexpr uint64_t kPropagate = 1ull << 30, kDuplicate = 1ull << 32;
constexpr uint32_t kAnd = 0x850f088f;

struct Seen {
  bool ran = false;
  int32_t status = -1;
  uint32_t passStatus = 0xFFFFFFFF;
  std::string before, after;
  uint32_t duplications = 0;
  std::vector<std::string> inconsistencies;
  std::vector<ScInstruction> nodes;
};
Seen* gSeen = nullptr;
uint32_t (*gPass)(ScCompileState*) = nullptr;

uint32_t propagateRecorded(ScCompileState* s) {
  gSeen->ran = true;
  gSeen->before = listing::phaseListing(s);
  gSeen->passStatus = gPass ? gPass(s) : scPropagateConstants(s);
  gSeen->after = listing::phaseListing(s);
  for (uint32_t p = 0; p < s->phaseCount; ++p)
    for (const ScInstruction* n = s->program->phases[p].first; n; n = n->next) {
      gSeen->nodes.push_back(*n);
      if (n == s->program->phases[p].last) break;
    }
  return gSeen->passStatus;
}

Seen compile(const std::string& text, uint64_t forced) {
  Seen seen;
  gSeen = &seen;
  seen.status = qmtest::compileWithForcedOptions(
      text, {forced, kPropagate | kDuplicate},
      [](ScCompileSteps& st) { st.propagateConstants = propagateRecorded; });
  gSeen = nullptr;
  return seen;
}

uint32_t count(const Seen& s, uint32_t opcode) {
  uint32_t n = 0;
  for (const ScInstruction& x : s.nodes) n += x.opcode == opcode;
  return n;
}

// Moves of the immediate 0 into r1.x's register (the folded copies).
uint32_t zeroMovesInto(const Seen& s, uint32_t reg) {
  uint32_t n = 0;
  for (const ScInstruction& x : s.nodes)
    n += (x.opcode & 0xFFFF) == 0x0c04 && x.dst.reg == reg && x.src[0].kind == kScKindImmediate &&
         x.src[0].reg == 0;
  return n;
}

const char* const kHead =
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
    "dcl_output o1.xyzw\ndcl_temps 5\n";
// Arms long enough to stay real arms (not selects).
const char* const kArm =
    "  mul r2.xyzw, v0.xyzw, v1.xyzw\n  add r2.xyzw, r2.xyzw, v1.yzwx\n"
    "  mul r2.xyzw, r2.xyzw, r2.xyzw\n";

// Inside an outer if on v0.w: then: r1.x = <value>; else: r1.x from an
// input; the join (by default an AND of r1.x with another input) ends with
// the outer arm's jump over its else part.
std::string nestedJoin(const char* thenValue, const char* join, const char* in = "v0.w") {
  return std::string("lt r3.w, ") + in + ", v1.w\nif_nz r3.w\nlt r3.x, v0.x, v1.x\nif_nz r3.x\n"
         "  mov r1.x, l(" + thenValue + ")\n" + kArm + "else\n  mov r1.x, v0.x\n" + kArm + "endif\n" +
         join + "else\n" + kArm + "endif\n";
}
std::string joinProgram(const char* thenValue, const char* join = "and r4.x, r1.x, v1.y\n",
                        const char* out = "r4.xxxx") {
  return std::string(kHead) + "mov r2.xyzw, v1.xyzw\nmov r4.xyzw, v0.xyzw\nmov r1.xyzw, v1.xyzw\n" +
         nestedJoin(thenValue, join) + "mov o0.xyzw, r2.xyzw\nmov o1.xyzw, " + out + "\nret\n";
}

// ---- use lists against a walk over the records --------------------------------------------

using UseKey = std::pair<const void*, const void*>;  // cell, user

void checkUseLists(ScCompileState* s, std::vector<std::string>* out) {
  std::set<const void*> liveUsers, cells, phis;
  std::multiset<UseKey> wanted;
  std::set<UseKey> have;
  for (uint32_t ph = 0; ph < s->phaseCount; ++ph) {
    const ScPhase& p = s->program->phases[ph];
    for (uint32_t b = 0; p.blocks && b < p.blockCount && p.blocks[b].valid; ++b) {
      const ScBlock& blk = p.blocks[b];
      for (auto* phi = static_cast<const ScSsaPhi*>(blk.phis); phi; phi = phi->next) {
        liveUsers.insert(phi);
        phis.insert(phi);
        if (phi->cell) cells.insert(phi->cell);
        for (const ScSsaPhiArgument* a = phi->args; a; a = a->next)
          if (a->reached && a->def && a->cell) wanted.insert({a->cell, phi});
      }
      if (b < kScFirstBlock || blk.skip || blk.empty || !blk.first) continue;
      for (const ScInstruction* n = blk.first; n; n = n->next) {
        const auto* r = static_cast<const ScSsaInstruction*>(n->ssa);
        if (r) {
          liveUsers.insert(n);
          for (void* c : r->cells)
            if (c) cells.insert(c);
          for (const auto& src : r->lanes)
            for (const ScSsaLane& l : src) {
              const auto* c = static_cast<const ScLatticeCell*>(l.cell);
              if (l.hasDef && l.def && c && c->owner) wanted.insert({c, n});
            }
        }
        if (n == blk.last) break;
      }
    }
  }
  for (const void* c : cells)
    for (const ScCellUse* u = static_cast<const ScLatticeCell*>(c)->uses; u; u = u->next) {
      if (!liveUsers.count(u->user)) continue;  // readers that left the program
      have.insert({c, u->user});
      if (!wanted.count({c, u->user})) {
        const auto* cell = static_cast<const ScLatticeCell*>(c);
        const bool byPhi = u->isPhi;
        const bool ofPhi = cell->owner && phis.count(cell->owner);
        char text[200];
        snprintf(text, sizeof text, "after %u duplications: a use by %s %x of a cell of %s %x",
                 gSeen->duplications, byPhi ? "phi" : "instruction",
                 byPhi ? static_cast<const ScSsaPhi*>(u->user)->id
                       : static_cast<const ScInstruction*>(u->user)->opcode,
                 ofPhi ? "phi" : "instruction",
                 ofPhi ? static_cast<const ScSsaPhi*>(cell->owner)->id
                       : cell->owner ? static_cast<const ScInstruction*>(cell->owner)->opcode : 0);
        out->push_back(text);
      }
    }
  for (const UseKey& k : wanted)
    if (cells.count(k.first) && !have.count(k))
      out->push_back("a lane or argument missing from its definition's use list");
}

// The propagation with the use lists checked after every duplication.
uint32_t propagateChecked(ScCompileState* s) {
  uint32_t st = scBuildSsaForm(s);
  if (st != kScOk) {
    scFreeSsaPools(s);
    return st;
  }
  st = scInitPropagation(s);
  if (st == kScOk) st = scSolveConstants(s);
  if (st == kScOk) checkUseLists(s, &gSeen->inconsistencies);
  // The visited marks are the caller's to clear, as the propagation does.
  for (uint32_t ph = 0; ph < s->phaseCount; ++ph)
    for (uint32_t b = 0; b < s->program->phases[ph].blockCount; ++b)
      s->program->phases[ph].blocks[b].visited = 0;
  while (st == kScOk) {
    const uint32_t d = scDuplicateConstantJoins(s);
    if (d == 1) break;
    st = d;
    if (st != kScOk) break;
    ++gSeen->duplications;
    checkUseLists(s, &gSeen->inconsistencies);
    st = scSolveConstants(s);
  }
  scFreePropagationState(s);
  scFreeSsaPools(s);
  return st;
}

// ---- cases --------------------------------------------------------------------------------

// The main case: the join's AND of the arm's 0 is copied into the
// then-arm, where the next solve folds it to a move of 0; the else arm keeps
// the AND. Without bit 32 the join's AND stays alone and unfolded.
TEST(JoinDuplication, AJoinFedZeroIsCopiedAndTheCopyFolds) {
  const std::string text = joinProgram("0");
  const Seen off = compile(text, kPropagate);
  const Seen on = compile(text, kPropagate | kDuplicate);
  ASSERT_TRUE(on.ran && off.ran);
  EXPECT_EQ(off.status, 0);
  EXPECT_EQ(on.status, 0) << on.after;
  EXPECT_EQ(on.passStatus, 0u);
  EXPECT_EQ(count(off, kAnd), 1u) << off.after;
  EXPECT_EQ(count(on, kAnd), 1u) << "the else arm's AND stays:\n" << on.after;
  const uint32_t r4 = 4 * 4;  // r4.x
  EXPECT_EQ(zeroMovesInto(off, r4), 0u) << off.after;
  EXPECT_EQ(zeroMovesInto(on, r4), 1u) << "the then arm's copy is a move of 0:\n" << on.after;
}

// Joins the pass leaves alone: fed the constant 1, a join that ends a
// loop, and a join holding a sample (it would run under divergent flow). The listing equals the one without bit 32.
TEST(JoinDuplication, OtherJoinsAreLeftAlone) {
  const std::string loop =
      std::string(kHead) + "mov r2.xyzw, v1.xyzw\nmov r0.x, l(0)\nloop\n  ige r3.y, r0.x, l(3)\n"
      "  breakc_nz r3.y\n  lt r3.x, v0.x, v1.x\n  if_nz r3.x\n    mov r1.x, l(0)\n" + kArm +
      "  else\n    mov r1.x, v0.x\n" + kArm + "  endif\n  and r4.x, r1.x, v1.y\n  iadd r0.x, r0.x, l(1)\n"
      "endloop\nmov o0.xyzw, r2.xyzw\nmov o1.xyzw, r4.xxxx\nret\n";
  // A pixel program whose join samples with an implicit level of detail.
  const std::string sampling =
      "ps_4_0\ndcl_resource t0, texture2d, float\ndcl_sampler s0\ndcl_input_ps linear v0.xyzw\n"
      "dcl_input_ps linear v1.xyzw\ndcl_output o0.xyzw\ndcl_temps 5\nmov r2.xyzw, v1.xyzw\n"
      "mov r4.xyzw, v0.xyzw\nmov r1.xyzw, v1.xyzw\n" +
      nestedJoin("0", "and r4.x, r1.x, v1.y\n  sample r4.yzw, v0.xyxx, t0.xyzw, s0\n") +
      "add o0.xyzw, r2.xyzw, r4.xyzw\nret\n";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {{"fed 1", joinProgram("1")}, {"loop", loop}, {"sample in the join", sampling}};
  for (const Case& c : cases) {
    const Seen off = compile(c.text, kPropagate);
    const Seen on = compile(c.text, kPropagate | kDuplicate);
    ASSERT_TRUE(on.ran) << c.name;
    EXPECT_EQ(on.status, 0) << c.name;
    EXPECT_EQ(on.after, off.after) << c.name;
  }
}

// The use lists after every duplication are what the records give, and the
// copies leave the join's values for the later readers in new phis.
TEST(JoinDuplication, UseListsStayConsistentAcrossDuplications) {
  // Two joins in a row, each fed 0 by its then arm, values read after both.
  const std::string two = std::string(kHead) + "mov r2.xyzw, v1.xyzw\nmov r4.xyzw, v0.xyzw\n" +
                          nestedJoin("0", "and r4.x, r1.x, v1.y\nor r4.y, r4.x, v1.z\n") +
                          nestedJoin("0", "and r4.z, r1.x, r4.y\n", "v0.z") +
                          "mov o0.xyzw, r2.xyzw\nmov o1.xyzw, r4.xyzz\nret\n";
  gPass = propagateChecked;
  // r1.x's phi also read after the join: it stays at the join.
  const std::string readAfter = joinProgram("0", "and r4.x, r1.x, v1.y\n", "r1.xxxx");
  for (const std::string& text : {joinProgram("0"), two, readAfter}) {
    const Seen s = compile(text, kPropagate | kDuplicate);
    ASSERT_TRUE(s.ran);
    EXPECT_EQ(s.passStatus, 0u);
    EXPECT_GE(s.duplications, 1u) << s.before;
    for (const std::string& f : s.inconsistencies) ADD_FAILURE() << f;
  }
  gPass = nullptr;
}

// Every allocation may fail: the pass then ends the compile with 0x80000002
// and holds nothing afterwards.
using Failing = qmtest::FailingPass<scPropagateConstants>;

TEST(JoinDuplication, AllocationFailuresEndThePassCleanly) {
  const std::string text = joinProgram("0");
  gPass = Failing::run;
  uint32_t failures = 0;
  qmtest::expectCleanAllocationFailures<Failing>(
      600, [&] { return compile(text, kPropagate | kDuplicate); }, &failures);
  if (HasFatalFailure()) return;
  gPass = nullptr;
  EXPECT_GT(failures, 3u);
  EXPECT_LT(Failing::failAt, 600u);
}

}  // namespace
