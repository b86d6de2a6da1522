// The wait check on compiled samples: a compiled program passes; the same
// code without its wait moves fails, with a group that reads two pending
// samples, or with a sample that nothing waits for before the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "code_checks.h"
#include "compile_examine.h"
#include "shaderbackend/regalloc/wait_moves.h"

namespace {

bool isWaitMove(const ScInstruction* n) {
  return n->opcode == kScWaitMoveOpcode && (n->src[0].latencyFlags & kScWaitMoveKeep) &&
         n->dst.kind == n->src[0].kind && n->dst.reg == n->src[0].reg;
}

// Takes n out of its phase's list and block (a straight program's phase
// without built blocks is one block).
void unlink(ScCompileState* s, ScInstruction* n) {
  ScPhase& ph = s->program->phases[n->phaseIndex];
  if (ph.first == n) ph.first = n->next;
  if (ph.last == n) ph.last = n->prev;
  if (ph.blocks && n->blockIndex < ph.blockCount) {
    ScBlock& b = ph.blocks[n->blockIndex];
    if (b.first == n) b.first = n == b.last ? nullptr : n->next;
    if (b.last == n) b.last = n == b.first ? nullptr : n->prev;
  }
  if (n->prev) n->prev->next = n->next;
  if (n->next) n->next->prev = n->prev;
}

TEST(WaitCheck, CatchesAReadOfASampleBeforeItsWaitAndASampleNeverWaitedFor) {
  const std::string head =
      "ps_4_0\n"
      "dcl_resource t0, texture2d, float\n"
      "dcl_resource t1, texture2d, float\n"
      "dcl_sampler s0\n"
      "dcl_sampler s1\n"
      "dcl_input_ps linear v1.xy\n"
      "dcl_output o0.xyzw\n"
      "dcl_temps 2\n"
      "sample r0.xyzw, v1.xyxx, t0.xyzw, s0\n"
      "sample r1.xyzw, v1.xyxx, t1.xyzw, s1\n";
  struct Case {
    const char* what;
    std::string tail;
    const char* fault;
  } cases[] = {
      {"one add reads both results", "add o0.xyzw, r0.xyzw, r1.xyzw\nret\n",
       "the issue group waits for 2 samples"},
      {"the second result is never read", "mov o0.xyzw, r0.xyzw\nret\n",
       "still pending at the program's end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool inspected = false;
    qmtest::compileAndExamine(head + c.tail, [&](ScCompileState* s) {
      inspected = true;
      EXPECT_EQ(qmtest::CheckWaits(s), std::vector<std::string>{});
      std::vector<ScInstruction*> waits;
      for (ScInstruction* n = s->program->phases[0].first; n && waits.size() < 64; n = n->next)
        if (isWaitMove(n)) waits.push_back(n);
      ASSERT_FALSE(waits.empty()) << "the compile waits for a sample";
      for (ScInstruction* w : waits) unlink(s, w);
      const std::vector<std::string> faults = qmtest::CheckWaits(s);
      bool found = false;
      for (const std::string& f : faults) found |= f.find(c.fault) != std::string::npos;
      EXPECT_TRUE(found) << "faults: " << ::testing::PrintToString(faults);
      // Put them back, so the compile releases every node.
      for (auto it = waits.rbegin(); it != waits.rend(); ++it) {
        ScInstruction* w = *it;
        if (w->prev) w->prev->next = w;
        if (w->next) w->next->prev = w;
        ScPhase& ph = s->program->phases[w->phaseIndex];
        if (ph.first == w->next) ph.first = w;
        if (ph.blocks && w->blockIndex < ph.blockCount && ph.blocks[w->blockIndex].first == w->next)
          ph.blocks[w->blockIndex].first = w;
      }
      EXPECT_EQ(qmtest::CheckWaits(s), std::vector<std::string>{});
    });
    EXPECT_TRUE(inspected) << "the code was written";
  }
}

}  // namespace
