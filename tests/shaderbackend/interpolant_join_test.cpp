// A pixel program whose branch arms both define r0 from an interpolated
// input: in one arm the copy of the input is coalesced away, so the
// interpolated input's perspective correction itself writes r0's
// components, and at the join r0 is held under two names (the corrected
// input's and r0's own). Both arms must leave
// r0.w in the component the join reads. The allocation check passes the
// code and still finds an arm that overwrites an interpolated component
// before it is read. The arms are kept as branches (not predicated).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "code_checks.h"
#include "compile_examine.h"
#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/regalloc/hw_registers.h"
#include "token_asm.h"

namespace {

using qmtest::compileAndExamine;

constexpr uint32_t kIntpLinear = 0x1401, kFmul = 0x0801;
constexpr uint32_t kWInput = 32, kLinearRcpW = 16384;  // the interpolated w and its reciprocal

// The swizzle .xyww reads r0.w twice and never r0.z, so the output is not a
// plain copy of r0 and r0 keeps its own registers.
constexpr const char* kJoinProgram =
    "ps_3_0\n"
    "dcl_color v0\n"
    "def c0, 0.5, 0.25, 1.0, 0.0\n"
    "if_lt v0.x, c0.x\n"
    "  mov r0, v0\n"
    "else\n"
    "  mul r0, v0, c0.y\n"
    "endif\n"
    "mov oC0, r0.xyww\n";

// The general hardware component of component j of an operand, or ~0.
uint32_t hwComponent(ScCompileState* s, const ScInstruction* n, uint32_t kind, uint32_t id,
                     uint32_t j, uint32_t isUse) {
  const ScHwOperand q{kind, (id & ~3u) | ((id + j) & 3)};
  ScHwRegister r{~0u, ~0u, 0};
  if (!scOperandHwRegister(s, &q, n, isUse, &r) || r.cls != kScHwClassGeneral) return ~0u;
  return r.number;
}

TEST(InterpolantJoin, BothArmsLeaveTheJoinedValueWhereTheJoinReadsIt) {
  bool inspected = false;
  compileAndExamine(kJoinProgram, [&](ScCompileState* s) {
    inspected = true;
    std::vector<ScInstruction*> nodes;
    for (ScInstruction* n = s->program->phases[0].first; n && nodes.size() < 1000; n = n->next)
      nodes.push_back(n);
    // The interpolations of v0 and the multiplies of the program's own mul;
    // each interpolation of v0 is followed by its perspective correction, a
    // multiply per component by the reciprocal w, which holds the input's
    // value from then on.
    std::vector<ScInstruction*> intp, fmul, corrected;
    for (ScInstruction* n : nodes) {
      if ((n->opcode & 0xFFFF) == kIntpLinear && n->src[0].reg != kWInput) intp.push_back(n);
      if ((n->opcode & 0xFFFF) != kFmul) continue;
      const bool correction = n->src[1].kind == kScKindGeneral && n->src[1].reg == kLinearRcpW;
      (correction ? corrected : fmul).push_back(n);
    }
    // The compare's input, the then arm's v0 (r0 itself), the else arm's v0.
    ASSERT_EQ(intp.size(), 3u);
    ASSERT_EQ(fmul.size(), 4u);
    ASSERT_EQ(corrected.size(), 12u);
    ScInstruction* const thenW = corrected[7];
    ScInstruction* const elseValueW = corrected[11];
    ScInstruction* const elseW = fmul[3];
    ASSERT_EQ(elseW->dst.reg & 3, 3u) << "the else arm writes r0.w last";
    // The first general read after the else arm reads r0.w for the output.
    ScInstruction* join = nullptr;
    for (size_t i = 0; i < nodes.size() && !join; ++i)
      if (nodes[i] == elseW)
        for (size_t k = i + 1; k < nodes.size() && !join; ++k)
          if (nodes[k]->src[0].kind == kScKindGeneral) join = nodes[k];
    ASSERT_NE(join, nullptr);
    const uint32_t read = hwComponent(s, join, join->src[0].kind, join->src[0].reg, 0, 1);
    ASSERT_NE(read, ~0u);
    ASSERT_EQ(thenW->dst.reg & 3, 3u);
    EXPECT_EQ(hwComponent(s, thenW, thenW->dst.kind, thenW->dst.reg, 0, 0), read) << "the then arm's r0.w";
    EXPECT_EQ(hwComponent(s, elseW, elseW->dst.kind, elseW->dst.reg, 0, 0), read) << "the else arm's r0.w";

    const std::vector<std::string> clean = qmtest::CheckAllocation(s);
    for (const std::string& f : clean) ADD_FAILURE() << f;

    // The else arm's r0.x written over the interpolated w that its r0.w
    // still reads: a clobber the check must find.
    ScInstruction* const elseX = fmul[0];
    ASSERT_EQ(elseValueW->dst.reg & 3, 3u);
    const uint32_t interpolatedW =
        hwComponent(s, elseValueW, elseValueW->dst.kind, elseValueW->dst.reg, 0, 0);
    ASSERT_NE(interpolatedW, ~0u);
    const ScDestOperand dst = elseX->dst;
    elseX->dst.kind = 16;  // a hardware register number
    elseX->dst.reg = interpolatedW;
    bool found = false;
    for (const std::string& f : qmtest::CheckAllocation(s))
      found |= f.find("writes component " + std::to_string(interpolatedW)) != std::string::npos;
    EXPECT_TRUE(found) << "the clobber of component " << interpolatedW;
    elseX->dst = dst;
    EXPECT_EQ(qmtest::CheckAllocation(s), clean);
  }, true);
  EXPECT_TRUE(inspected) << "the code was written";
}

}  // namespace
