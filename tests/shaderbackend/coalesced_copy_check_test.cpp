// The allocation check on a coalesced copy: dp3 r2.x sums into a temporary
// that is copied into r2.x, the colouring gives the copy's two sides the
// component the earlier r2.x held, and the final fix-ups drop the move. The
// readers of r2.x read the sum by content; a write into that component while
// they still read it is a clobber.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "code_checks.h"
#include "shaderbackend/regalloc/hw_registers.h"
#include "shaderbackend/regalloc/spill.h"
#include "token_asm.h"

namespace {

constexpr const char* kProgram = R"(vs_2_0
dcl_position v0
dcl_normal v1
def c0, 1.0, 0.5, 0.25, 0.0
mul r2, v0, c1
dp3 r2.x, r2, v1
add r0, r2.x, c0
mov oPos, r0
)";

constexpr uint32_t kR2x = 8;

bool anyFaultHas(const std::vector<std::string>& faults, const std::string& text) {
  for (const std::string& f : faults)
    if (f.find(text) != std::string::npos) return true;
  return false;
}

uint32_t hwOf(ScCompileState* s, const ScInstruction* n, uint32_t kind, uint32_t id,
              uint32_t isUse) {
  const ScHwOperand q{kind, id};
  ScHwRegister r{~0u, ~0u, 0};
  return scOperandHwRegister(s, &q, n, isUse, &r) && r.cls == kScHwClassGeneral ? r.number : ~0u;
}

TEST(AllocationCheck, ReadsADroppedCopyByContentAndFindsAClobberOfIt) {
  std::vector<uint32_t> tokens;
  std::string error;
  ASSERT_TRUE(qmtest::assembleTokens(kProgram, &tokens, &error)) << error;
  bool inspected = false;
  qmtest::CheckOptions options;
  // The copy is coalesced in the unscheduled order.
  options.optionWord = 0;
  options.inspect = [&](ScCompileState* s) {
    inspected = true;
    EXPECT_TRUE(qmtest::CheckAllocation(s).empty());
    // The readers of r2.x, in list order: the first of them leaves the sum
    // for the others.
    std::vector<ScInstruction*> readers;
    for (ScInstruction* n = s->program->phases[0].first; n; n = n->next)
      if (n->src[0].kind == kScKindGeneral && n->src[0].reg == kR2x && n->writesDest() &&
          n->dst.kind == kScKindGeneral && n->dst.reg < 4)
        readers.push_back(n);
    ASSERT_EQ(readers.size(), 4u) << "add r0, r2.x, c0 reads r2.x for each component";
    ScInstruction* first = readers[0];
    const uint32_t sum = hwOf(s, first, kScKindGeneral, kR2x, 1);
    ASSERT_NE(sum, ~0u);
    ASSERT_NE(hwOf(s, first, kScKindGeneral, first->dst.reg, 0), sum);
    // No move into r2.x is left in the code: the copy was coalesced.
    for (ScInstruction* n = s->program->phases[0].first; n; n = n->next) {
      const uint32_t op = n->opcode & 0xFFFF;
      EXPECT_FALSE((op == 0x0C04 || op == 0x0CA6) && n->dst.reg == kR2x);
    }

    // The first reader writes its result over the sum the others still read.
    const ScDestOperand dst = first->dst;
    scSpilledOperandOldId(first->dst) = dst.reg;
    first->dst.kind = 16;
    first->dst.reg = sum;
    const std::string clobber =
        "writes component " + std::to_string(sum) + " (value 0) while it holds live value 8";
    EXPECT_TRUE(anyFaultHas(qmtest::CheckAllocation(s), clobber));
    first->dst = dst;
    EXPECT_TRUE(qmtest::CheckAllocation(s).empty());
  };
  const qmtest::CheckedCompile r = qmtest::CompileChecked(tokens, options);
  EXPECT_GE(r.status, 0);
  EXPECT_TRUE(inspected) << "the code was written";
  for (const std::string& f : r.faults) ADD_FAILURE() << f;
}

}  // namespace
