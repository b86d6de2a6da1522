// Web renumbering inside compiles: the step runs at its place and the node
// list is looked at right after it, and what the program emits on a few
// input sets is the same before and after.
#include "shaderbackend/passes/web_renumber.h"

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
#include "shaderbackend/regalloc/values.h"
#include "step_look.h"
#include "token_asm.h"

namespace {

constexpr uint32_t kFirstTemp = 0xE000, kFirstPredicate = 9472, kAlways = 6144;
constexpr uint32_t kFadd = 0x80070800, kFmul = 0xa0070801;

struct Seen {
  uint32_t status = 0;
  std::vector<ScInstruction> nodes;  // copies of phase 0's nodes after the step
  std::string before, after;
};

// Runs in place of the step: `firstGroup` is where the temporary counter starts.
uint32_t gFirstGroup = 0;
Seen* gSeen = nullptr;

uint32_t renumberAndLook(ScCompileState* s) {
  qmtest::runStepAndCompare(s, &gSeen->before, &gSeen->after, &gSeen->nodes, [&] {
    gSeen->status = scRenumberWebsFrom(s, gFirstGroup);
  });
  // Class 0 describes the renamed program: every value's id is still the
  // one its defining instruction writes.
  scSelectRegisterClass(s, kScClassTemp);
  const ScValueTables& t = s->program->classTables[0];
  const ScValue* values = static_cast<const ScValue*>(t.values.storage);
  for (uint32_t v = 0; v < t.values.count; ++v) {
    const ScValue& value = values[v];
    if (!value.def || value.def == scPseudoInstruction(kScPseudoEntry) ||
        value.def->dst.kind != kScKindGeneral || value.id > 0xC5FFF)
      continue;
    EXPECT_EQ(value.id & ~3u, value.def->dst.reg & ~3u) << "value " << v;
    EXPECT_EQ(scFindRegisterValue(s, value.id, value.def, 1) != kScNone, true) << "value " << v;
  }
  return gSeen->status;
}

Seen compileWith(const std::string& text, uint32_t firstGroup = 0) {
  Seen seen;
  gSeen = &seen;
  gFirstGroup = firstGroup;
  ScCompileSteps steps = kScDefaultCompileSteps;
  steps.renumberWebs = renumberAndLook;
  qmtest::compileOnceWithSteps(text, steps, 1ull << 2);
  gSeen = nullptr;
  gFirstGroup = 0;
  return seen;
}

std::vector<const ScInstruction*> withOpcode(const Seen& s, uint32_t opcode) {
  std::vector<const ScInstruction*> out;
  for (const ScInstruction& n : s.nodes)
    if (n.opcode == opcode) out.push_back(&n);
  return out;
}

TEST(WebRenumbering, ATemporaryWrittenAndReadTwiceEndsAsTwoRegisters) {
  const Seen s = compileWith(
      "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_output o1.xyzw\n"
      "dcl_temps 1\nadd r0.x, v0.x, v0.y\nmul o0.x, r0.x, v0.z\nadd r0.x, v0.z, v0.w\n"
      "mul o1.x, r0.x, v0.y\nmov o0.yzw, v0.yyzw\nmov o1.yzw, v0.yyzw\nret\n");
  ASSERT_EQ(s.status, kScOk);
  const auto adds = withOpcode(s, kFadd), muls = withOpcode(s, kFmul);
  ASSERT_EQ(adds.size(), 2u) << s.after;
  ASSERT_EQ(muls.size(), 2u) << s.after;
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_GE(adds[i]->dst.reg, kFirstTemp) << s.after;
    EXPECT_LT(adds[i]->dst.reg, 0xC6000u);
    EXPECT_EQ(muls[i]->src[0].reg, adds[i]->dst.reg) << s.after;
  }
  EXPECT_NE(adds[0]->dst.reg & ~3u, adds[1]->dst.reg & ~3u) << s.after;
}

TEST(WebRenumbering, AFourComponentSampleKeepsOneRegisterAtItsComponents) {
  const Seen s = compileWith(
      "ps_4_0\ndcl_sampler s0, mode_default\ndcl_resource t0, texture2d, float\n"
      "dcl_input_ps linear v1.xy\ndcl_output o0.xyzw\ndcl_temps 1\n"
      "sample r0.xyzw, v1.xyxx, t0.xyzw, s0\nadd o0.x, r0.x, r0.y\nmul o0.y, r0.z, r0.w\n"
      "mul o0.z, r0.y, r0.w\nmov o0.w, r0.z\nret\n");
  ASSERT_EQ(s.status, kScOk);
  const ScInstruction* sample = nullptr;
  for (const ScInstruction& n : s.nodes)
    if ((n.opcode & 0xFFFF) >= 0x0F00 && (n.opcode & 0xFFFF) <= 0x0FFF) sample = &n;
  ASSERT_NE(sample, nullptr) << s.after;
  const uint32_t reg = sample->dst.reg;
  ASSERT_GE(reg, kFirstTemp) << s.after;
  // Every reader of the sample reads the same register, each component where it was.
  uint32_t read = 0;
  for (const ScInstruction& n : s.nodes)
    for (const ScOperand& o : n.src)
      if (&n != sample && o.kind == kScKindGeneral && (o.reg & ~3u) == (reg & ~3u))
        read |= 1u << (o.reg & 3);
  EXPECT_EQ(read, 0xFu) << s.after;
}

TEST(WebRenumbering, PredicatesTakeFreshIdsInWebOrderButTheFixedOneStays) {
  const Seen s = compileWith(
      "vs_3_0\ndcl_position v0\ndcl_position o0\ndef c0, 1.0, 0.5, 0.25, 0.0\nmov r0, v0\n"
      "setp_gt p0.x, v0.x, c0.y\n(p0.x) mul r0.x, r0.x, c0.z\nsetp_lt p0.x, v0.y, c0.x\n"
      "(p0.x) add r0.x, r0.x, c0.y\nmov o0, r0\n");
  ASSERT_EQ(s.status, kScOk);
  std::vector<uint32_t> written;
  bool always = false;
  for (const ScInstruction& n : s.nodes) {
    if (n.writesDest() && n.dst.kind == kScKindPredicate) written.push_back(n.dst.reg);
    for (const ScGuard& g : n.predicates) always |= g.predUsed && g.predReg == kAlways;
  }
  ASSERT_EQ(written.size(), 2u) << s.after;
  EXPECT_EQ(written[0], kFirstPredicate) << s.after;
  EXPECT_EQ(written[1], kFirstPredicate + 1) << s.after;
  EXPECT_TRUE(always) << "predicate 6144 is still read\n" << s.after;
}

// A coordinate component written again between two samples that read the
// register whole: the value tables join the register's webs, and the
// overwrite must land in the register the second sample reads.
TEST(WebRenumbering, AnOverwriteBetweenTwoWholeReadsStaysInTheReadRegister) {
  const Seen s = compileWith(
      "ps_4_0\ndcl_sampler s0, mode_default\ndcl_resource t0, texture2d, float\n"
      "dcl_input_ps linear v1.xy\ndcl_output o0.xyzw\ndcl_temps 3\n"
      "mul r0.xy, v1.xyxx, v1.yxyy\nsample r1.xyzw, r0.xyxx, t0.xyzw, s0\nmov r0.y, v1.x\n"
      "sample r2.xyzw, r0.xyxx, t0.xyzw, s0\nadd r1.xyzw, r1.xyzw, r2.xyzw\n"
      "add o0.xyzw, r1.xyzw, v1.xyxy\nret\n");
  ASSERT_EQ(s.status, kScOk);
  std::vector<const ScInstruction*> samples;
  for (const ScInstruction& n : s.nodes)
    if ((n.opcode & 0xFFFF) >= 0x0F00 && (n.opcode & 0xFFFF) <= 0x0FFF) samples.push_back(&n);
  ASSERT_EQ(samples.size(), 2u) << s.after;
  const uint32_t reg = samples[1]->src[0].reg & ~3u;
  EXPECT_GE(reg, kFirstTemp) << s.after;
  // The last write of the coordinate's y before the second sample.
  const ScInstruction* lastY = nullptr;
  for (const ScInstruction& n : s.nodes) {
    if (&n == samples[1]) break;
    if (&n > samples[0] && n.writesDest() && n.dst.kind == kScKindGeneral &&
        n.opcode == 0x80030c04)
      lastY = &n;
  }
  ASSERT_NE(lastY, nullptr) << s.after;
  EXPECT_EQ(lastY->dst.reg, reg + 1) << s.after;
}

TEST(WebRenumbering, ACounterLeavingTheRenumberedRangeFailsTheCompileUnchanged) {
  const std::string text =
      "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 1\n"
      "add r0.x, v0.x, v0.y\nmul o0.x, r0.x, v0.z\nmov o0.yzw, v0.yyzw\nret\n";
  // The last group below 0xC6000 is 0x2E7FF; the ones after it may not be taken.
  const Seen last = compileWith(text, (0xC6000 - kFirstTemp) / 4 - 1);
  EXPECT_EQ(last.status, kScLimit);
  EXPECT_EQ(last.before, last.after);
  const Seen fits = compileWith(text, (0xC6000 - kFirstTemp) / 4 - 64);
  EXPECT_EQ(fits.status, kScOk);
  for (const ScInstruction& n : fits.nodes)
    if (n.writesDest() && n.dst.kind == kScKindGeneral && n.dst.reg >= kFirstTemp &&
        n.dst.reg < 0xC7000) {
      EXPECT_LT(n.dst.reg, 0xC6000u);
    }
}

// The corpus compiled with renumbered webs passes the decode, allocation and
// wait checks, and the renumbering changes the code of some programs.
TEST(WebRenumbering, TheCorpusPassesTheChecksWithRenumberedWebs) {
  qmtest::expectCorpusPassesChecksWith(1ull << 2, "renumber");
}

}  // namespace
