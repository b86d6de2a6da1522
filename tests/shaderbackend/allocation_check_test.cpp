// The allocation check on spill code: a spill store copies the name its
// component holds into the slot, a reload loads the slot's name, and a write
// under the lane predicate replaces the component's content. A spilling
// program passes; the same code with one reload taken from another slot, or
// made conditional, fails. Across a call the check follows the callee:
// a callee write into a caller value's component, or a callee read of a
// component nothing writes, fails. A write under a guard ends a value that
// only reads under the same guard still need, until that guard's predicate
// is written.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "code_checks.h"
#include "compile_examine.h"
#include "corpus_files.h"
#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/regalloc/hw_registers.h"
#include "shaderbackend/regalloc/spill.h"
#include "token_asm.h"

namespace {

using qmtest::compileAndExamine;

constexpr uint32_t kItms = 0x84820e01, kItml = 0x84830e00;

bool anyFaultHas(const std::vector<std::string>& faults, const std::string& text) {
  for (const std::string& f : faults)
    if (f.find(text) != std::string::npos) return true;
  return false;
}

TEST(AllocationCheck, NamesSpillSlotsAndCatchesAWrongOrConditionalReload) {
  bool inspected = false;
  compileAndExamine(qmtest::pressureProgram(70), [&](ScCompileState* s) {
    inspected = true;
    std::vector<ScInstruction*> nodes;
    for (ScInstruction* n = s->program->phases[0].first; n && nodes.size() < 100000; n = n->next)
      nodes.push_back(n);
    const std::vector<std::string> clean = qmtest::CheckAllocation(s);
    for (const std::string& f : clean) ADD_FAILURE() << f;
    // The first reload of a spill slot with another slot stored before it.
    ScInstruction* reload = nullptr;
    uint32_t otherSlot = 0;
    std::vector<uint32_t> stored;
    for (ScInstruction* n : nodes) {
      if (n->opcode == kItms && n->src[1].reg >= kScFirstSpillSlot) stored.push_back(n->src[1].reg);
      if (n->opcode != kItml || n->src[1].reg < kScFirstSpillSlot) continue;
      for (uint32_t slot : stored)
        if (slot != n->src[1].reg) otherSlot = slot;
      if (otherSlot) {
        reload = n;
        break;
      }
    }
    ASSERT_NE(reload, nullptr) << "the program spills";
    const std::string component = "writes component " + std::to_string(reload->dst.reg);

    // Another slot's value: the reload overwrites the value its reader needs.
    const uint32_t slot = reload->src[1].reg;
    reload->src[1].reg = otherSlot;
    EXPECT_TRUE(anyFaultHas(qmtest::CheckAllocation(s), component)) << "slot " << otherSlot;
    reload->src[1].reg = slot;

    // Under a predicate other than the lane predicate the reload may leave
    // the component's earlier content, which a later write clobbers.
    const ScGuard guard = reload->predicates[3];
    EXPECT_TRUE(guard.predUsed);
    reload->predicates[3].predNegate = 1;
    EXPECT_FALSE(qmtest::CheckAllocation(s).empty());
    reload->predicates[3] = guard;

    EXPECT_EQ(qmtest::CheckAllocation(s), clean);
  });
  EXPECT_TRUE(inspected) << "the code was written";
}

// r1 is live across the call; the callee reads and writes r0.
constexpr const char* kCallProgram =
    "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 2\n"
    "mul r1.xyzw, v0.xyzw, l(2.0, 3.0, 4.0, 5.0)\nmov r0.xyzw, v0.xyzw\ncall l0\n"
    "add o0.xyzw, r0.xyzw, r1.xyzw\nret\nlabel l0\n"
    "mul r0.xyzw, r0.xyzw, l(0.5, 0.5, 0.5, 0.5)\nret\n";

TEST(AllocationCheck, FollowsACallIntoItsCalleeAndBack) {
  bool inspected = false;
  compileAndExamine(
      kCallProgram, [&](ScCompileState* s) {
        inspected = true;
        ASSERT_EQ(s->phaseCount, 2u);
        const std::vector<std::string> clean = qmtest::CheckAllocation(s);
        for (const std::string& f : clean) ADD_FAILURE() << f;
        // The component that holds r1.x (id 4) across the call.
        uint32_t r1x = ~0u;
        for (ScInstruction* n = s->program->phases[0].first; n; n = n->next) {
          if (n->phaseIndex != 0 || !n->writesDest() || n->dst.kind != kScKindGeneral ||
              n->dst.reg != 4)
            continue;
          const ScHwOperand q{n->dst.kind, n->dst.reg};
          ScHwRegister r{~0u, ~0u, 0};
          if (scOperandHwRegister(s, &q, n, 0, &r) && r.cls == kScHwClassGeneral) r1x = r.number;
        }
        ASSERT_NE(r1x, ~0u) << "r1.x is written in a general register";
        ScInstruction* write = s->program->phases[1].first;
        ASSERT_TRUE(write && write->writesDest() && write->dst.kind == kScKindGeneral);

        // The callee's first write moved into r1.x's component clobbers it.
        const ScDestOperand dst = write->dst;
        write->dst.kind = 16;
        write->dst.reg = r1x;
        scSpilledOperandOldId(write->dst) = dst.reg;
        EXPECT_TRUE(anyFaultHas(qmtest::CheckAllocation(s),
                                "writes component " + std::to_string(r1x) + " (value " +
                                    std::to_string(dst.reg) + ") while it holds live value 4"));
        write->dst = dst;

        // A callee read of a component that no caller or callee writes.
        const ScOperand src = write->src[0];
        write->src[0].kind = 16;
        write->src[0].reg = 200;
        scSpilledOperandOldId(write->src[0]) = src.reg;
        EXPECT_TRUE(anyFaultHas(qmtest::CheckAllocation(s),
                                "reads component 200 (value " + std::to_string(src.reg) +
                                    "), not written on every path"));
        write->src[0] = src;
        EXPECT_EQ(qmtest::CheckAllocation(s), clean);
      });
  EXPECT_TRUE(inspected) << "the code was written";
}

// Both arms of a predicated if load the same array element into r3 and
// copy it under their arm's guard; each arm reads its copy of r3.w (id 15)
// under that guard only, so the else arm may load into the component where
// the then arm's copy was.
constexpr const char* kArmsProgram =
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
    "dcl_output o1.xyzw\ndcl_temps 6\ndcl_indexableTemp x0[2], 4\n"
    "mov x0[0].xyzw, v0.xyzw\nmov x0[1].xyzw, v1.xyzw\nlt r2.x, v0.x, v0.y\nif_nz r2.x\n"
    "mov r3.xyzw, x0[1].xyzw\nadd r0.xyzw, v0.xyzw, r3.xyzw\nelse\n"
    "mov r3.xyzw, x0[1].xyzw\nmul r0.xyzw, v0.xyzw, r3.xyzw\nendif\n"
    "mov r2.xyzw, x0[1].xyzw\nadd o0.xyzw, r0.xyzw, r2.xyzw\nmov o1.xyzw, v0.xyzw\nret\n";

// Moves `n` in its block to just after `after`; returns the node it followed.
ScInstruction* moveAfter(ScInstruction* n, ScInstruction* after) {
  ScInstruction* was = n->prev;
  n->prev->next = n->next;
  n->next->prev = n->prev;
  n->next = after->next;
  n->prev = after;
  after->next->prev = n;
  after->next = n;
  return was;
}

TEST(AllocationCheck, AGuardedWriteEndsWhatOnlyReadsUnderItsGuardNeed) {
  constexpr uint32_t kR3w = 15;
  const std::string clobber = "while it holds live value f";
  bool inspected = false;
  compileAndExamine(kArmsProgram, [&](ScCompileState* s) {
    inspected = true;
    std::vector<ScInstruction*> nodes;
    for (ScInstruction* n = s->program->phases[0].first; n; n = n->next) nodes.push_back(n);
    // The else arm's copy of r3.w, its reader and the write of its guard.
    ScInstruction *write = nullptr, *reader = nullptr, *guardWrite = nullptr;
    uint32_t copies = 0;
    for (ScInstruction* n : nodes) {
      if (!write && n->writesDest() && n->dst.kind == kScKindPredicate) guardWrite = n;
      if (n->writesDest() && n->dst.kind == kScKindGeneral && n->dst.reg == kR3w &&
          n->predicates[3].predUsed && ++copies == 2)
        write = n;
      else if (write && !reader)
        for (const ScOperand& o : n->src)
          if (o.kind == kScKindGeneral && o.reg == kR3w) reader = n;
    }
    ASSERT_TRUE(write && reader && guardWrite) << "both arms are predicated";
    ASSERT_EQ(guardWrite->dst.reg, write->predicates[3].predReg);
    ASSERT_EQ(reader->predicates[3].predReg, write->predicates[3].predReg);
    const std::vector<std::string> clean = qmtest::CheckAllocation(s);
    for (const std::string& f : clean) ADD_FAILURE() << f;

    // The read, or the write, in the other arm's lanes: the then arm's copy
    // is still needed where the else arm loads over it.
    for (ScInstruction* n : {reader, write}) {
      n->predicates[3].predNegate ^= 1;
      EXPECT_TRUE(anyFaultHas(qmtest::CheckAllocation(s), clobber)) << n->index;
      n->predicates[3].predNegate ^= 1;
    }
    // The guard's predicate written between the write and the read: the
    // read's lanes are not the write's any more.
    ScInstruction* was = moveAfter(guardWrite, write);
    EXPECT_TRUE(anyFaultHas(qmtest::CheckAllocation(s), clobber));
    moveAfter(guardWrite, was);

    EXPECT_EQ(qmtest::CheckAllocation(s), clean);
  });
  EXPECT_TRUE(inspected) << "the code was written";
}

}  // namespace
