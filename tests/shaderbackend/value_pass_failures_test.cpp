// Host allocation failures inside input-load hoisting, dead-code
// elimination, web renumbering and redundancy elimination: each step fails
// with 0x80000002 (or gets by without the allocation) and the compile ends
// with the failure; all but renumbering hold no more host blocks afterwards
// than after a run that succeeds (the value tables kept for later passes).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "token_asm.h"

namespace {

using Step = uint32_t (*)(ScCompileState*);

struct Probe {
  Step step = nullptr;
  uint64_t failAt = 0;
  bool ran = false;
  uint32_t status = 0;
  size_t heldBefore = 0, heldAfter = 0;
};
Probe gProbe;

uint32_t failing(ScCompileState* s) {
  gProbe.ran = true;
  gProbe.heldBefore = qmtest::ScTestCompile::liveHostBlocks();
  qmtest::ScTestCompile::failFrom(gProbe.failAt);
  gProbe.status = gProbe.step(s);
  qmtest::ScTestCompile::failFrom(0);
  gProbe.heldAfter = qmtest::ScTestCompile::liveHostBlocks();
  return gProbe.status;
}

TEST(ValuePassFailures, EveryAllocationFailureIsReportedAndFreed) {
  const std::string text =
      "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\n"
      "def c0, 1.0, 0.5, 0.25, 0.0\nmov r0, v1\nmul r2, v1, v0\nif_lt v1.x, c0.x\n"
      "  add r0, r0, v0\n  setp_gt p0.x, r0.x, c0.y\n  (p0.x) mul r0.x, r0.x, c0.z\nelse\n"
      "  mul r0, r0, v0\nendif\nmov o0, r0\nmov o1, v1\n";
  std::vector<uint32_t> tokens;
  std::string error;
  ASSERT_TRUE(qmtest::assembleTokens(text, &tokens, &error)) << error;
  const struct {
    const char* name;
    Step step;
    uint64_t option;
    void (*install)(ScCompileSteps&);
    bool counted;  // its blocks are compared (renumbering's tables are the compile's)
  } steps[] = {
      {"input-load hoisting", scEliminateRedundantInputLoads, 1ull << 51,
       [](ScCompileSteps& s) { s.eliminateRedundantInputLoads = failing; }, true},
      {"dead code", scEliminateDeadCode, 1ull << 4,
       [](ScCompileSteps& s) { s.eliminateDeadCode = failing; }, true},
      {"web renumbering", scRenumberWebs, 1ull << 2,
       [](ScCompileSteps& s) { s.renumberWebs = failing; }, false},
      {"redundancy elimination", scEliminatePartialRedundancies, 1ull << 3 | 1ull << 6,
       [](ScCompileSteps& s) { s.eliminatePartialRedundancies = failing; }, true},
  };
  for (const auto& k : steps) {
    uint32_t failures = 0;
    size_t kept = 0;  // blocks a successful run keeps
    for (uint64_t at = 0; at <= 40; ++at) {
      SCOPED_TRACE(std::string(k.name) + ", allocation " + std::to_string(at));
      gProbe = Probe{k.step, at};
      ScCompileSteps table = kScDefaultCompileSteps;
      k.install(table);
      scSetCompileStepsForTest(&table);
      int32_t status = 0;
      {
        qmtest::ScTestCompile c(tokens[0]);
        c.host.vertexFloatConstants = 256;
        c.host.optionWord = k.option;
        auto shader = std::make_unique<ScCompiledShader>();
        status = c.compileTokens(tokens, shader.get());
        c.releaseCompile(shader.get());
      }
      scSetCompileStepsForTest(nullptr);
      ASSERT_TRUE(gProbe.ran);
      if (at == 0) {
        ASSERT_EQ(gProbe.status, 0u);
        kept = gProbe.heldAfter - gProbe.heldBefore;
      }
      if (gProbe.status == 0) continue;
      ++failures;
      EXPECT_EQ(gProbe.status, 0x80000002u);
      EXPECT_EQ(status, int32_t(0x80000002u));
      if (k.counted) {
        EXPECT_LE(gProbe.heldAfter, gProbe.heldBefore + kept) << "blocks left by the failure";
      }
    }
    EXPECT_GT(failures, 0u) << k.name;
  }
}

}  // namespace
