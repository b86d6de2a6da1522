// Input-load hoisting inside compiles: the step runs at its place, the node
// list is looked at right after it, and what the program emits on a few
// input sets is the same before and after.
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "listing_support.h"
#include "node_eval.h"
#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "step_look.h"
#include "token_asm.h"

namespace {

constexpr uint32_t kIld = 0x84131100, kFmov = 0x80030c04;

struct Seen {
  uint32_t status = 0;
  bool ran = false;
  std::vector<ScInstruction> nodes;  // copies of phase 0's nodes after the step
  std::string before, after;
};
Seen* gSeen = nullptr;

uint32_t hoistAndLook(ScCompileState* s) {
  qmtest::runStepAndCompare(s, &gSeen->before, &gSeen->after, &gSeen->nodes, [&] {
    gSeen->status = scEliminateRedundantInputLoads(s);
    gSeen->ran = true;
  });
  return gSeen->status;
}

Seen compileWith(const std::string& text) {
  Seen seen;
  gSeen = &seen;
  ScCompileSteps steps = kScDefaultCompileSteps;
  steps.eliminateRedundantInputLoads = hoistAndLook;
  EXPECT_GE(qmtest::compileOnceWithSteps(text, steps, 1ull << 51), 0);
  gSeen = nullptr;
  return seen;
}

// The loads of input register `reg`.
uint32_t loadsOf(const Seen& s, uint32_t reg) {
  uint32_t k = 0;
  for (const ScInstruction& n : s.nodes) k += n.opcode == kIld && n.src[0].reg == reg;
  return k;
}

const char* const kHead =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\n"
    "def c0, 1.0, 0.5, 0.25, 0.0\nmov r0, v1\nif_lt v1.x, c0.x\n";

TEST(InputLoadHoisting, ALoadInBothArmsOfAnIfBecomesOneLoadBeforeTheBranch) {
  const Seen s = compileWith(std::string(kHead) +
                             "  add r0, r0, v0\nelse\n  mul r0, r0, v0\nendif\nmov o0, r0\n");
  ASSERT_EQ(s.status, kScOk);
  // The hoisted load lies before the branch of the first block; every load
  // of the arms became a move of its register.
  const ScInstruction* hoisted = nullptr;
  uint32_t moves = 0;
  for (const ScInstruction& n : s.nodes) {
    if (n.opcode == kIld && n.dst.reg >= 22404 && n.dst.reg < 0xE000 && !hoisted) hoisted = &n;
    if (hoisted && n.opcode == kFmov && (n.src[0].reg & ~3u) == (hoisted->dst.reg & ~3u)) ++moves;
  }
  ASSERT_NE(hoisted, nullptr) << s.after;
  EXPECT_EQ(hoisted->blockIndex, uint32_t(kScFirstBlock)) << s.after;
  EXPECT_EQ(moves, 2u) << s.after;
  // v0 is loaded once, by the hoisted load.
  EXPECT_EQ(loadsOf(s, hoisted->src[0].reg), 1u) << s.after;
}

TEST(InputLoadHoisting, ALoadInOneArmStaysAndPixelProgramsAreLeftAlone) {
  const Seen one = compileWith(std::string(kHead) +
                               "  add r0, r0, v0\nelse\n  mul r0, r0, r0\nendif\nmov o0, r0\n");
  ASSERT_EQ(one.status, kScOk);
  for (const ScInstruction& n : one.nodes)
    EXPECT_FALSE(n.opcode == kIld && n.dst.reg >= 22404 && n.dst.reg < 0xE000) << one.after;
  EXPECT_EQ(one.before, one.after);
  const Seen pixel = compileWith(
      "ps_4_0\ndcl_input_ps linear v1.xyzw\ndcl_output o0.xyzw\ndcl_temps 2\n"
      "lt r1.x, v1.x, v1.y\nif_nz r1.x\n  mul r0.xyzw, v1.xyzw, v1.yxwz\nelse\n"
      "  add r0.xyzw, v1.wzyx, v1.xyzw\nendif\nmov o0.xyzw, r0.xyzw\nret\n");
  ASSERT_EQ(pixel.status, kScOk);
  EXPECT_EQ(pixel.before, pixel.after);
}

}  // namespace
