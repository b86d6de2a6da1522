// Compare-and-branch nodes into a compare and a predicate branch, before the
// predicates are coloured. A branch word keeps its offset in bits 12-29,
// where a compare branch would keep source B and its condition, so the
// compare goes into a predicate of its own (ICMP or FCMP) and the branch
// (B or BL) tests that predicate through its source A.
#include <cstdint>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/isa/hw_opcode_words.h"
#include "shaderbackend/lowering/flow.h"
#include "shaderbackend/regalloc/values.h"
#include "node_walk.h"

namespace {

// The fixed predicate that holds for every live lane (hardware predicate 7).
constexpr uint32_t kAlwaysPredicate = 6144;

struct Form {
  uint32_t branch;   // the predicate branch that replaces the node
  uint32_t compare;  // the compare that computes its predicate
};

// The predicate form of a compare branch; branch 0 for every other node.
Form formOf(uint32_t opcode) {
  switch (opcode) {
    case schw::kBCmp: return {schw::kB, schw::kFcmp};
    case schw::kBlCmp: return {schw::kBl, schw::kFcmp};
    case schw::kIb: return {schw::kB, schw::kIcmp};
    case schw::kIbl: return {schw::kBl, schw::kIcmp};
    default: return {0, 0};
  }
}

using scnode::nullOperand;

ScOperand predicateOperand(uint32_t id, bool negate) {
  ScOperand o = scnode::operandOf(kScKindPredicate, id);
  o.modifier = negate ? kScHwModNegate : kScHwModNone;
  return o;
}

// The branch tests `id` and reads nothing else.
void testPredicate(ScInstruction* n, uint32_t opcode, uint32_t id, bool negate) {
  n->opcode = opcode;
  n->src[0] = predicateOperand(id, negate);
  n->src[1] = nullOperand();
  n->src[2] = nullOperand();
}

// Rewrites one branch; false when the compare node cannot be had.
bool lowerBranch(ScCompileState* state, ScInstruction* n) {
  const Form f = formOf(n->opcode);
  if (!f.branch) return true;
  const uint32_t condition = n->condition & 7;
  // A never-taken IB is dropped at address assignment (an SM4 loop head
  // keeps its mark until then); a never-taken B goes the same way.
  if (condition == kScCondNone) {
    if (n->opcode == schw::kBCmp) n->opcode = schw::kIb;
    if (n->opcode == schw::kIb) return true;
    testPredicate(n, f.branch, kAlwaysPredicate, true);
    return true;
  }
  if (condition == kScCondAlways) {
    testPredicate(n, f.branch, kAlwaysPredicate, false);
    return true;
  }
  ScInstruction* cmp = scNewInstructionNode(state);
  if (!cmp) return false;
  scInitInstructionNode(cmp);
  cmp->phaseIndex = n->phaseIndex;
  cmp->blockIndex = n->blockIndex;
  cmp->sourceTag = n->sourceTag;
  cmp->ilIndex = n->ilIndex;
  cmp->opcode = f.compare;
  cmp->condition = condition;
  cmp->markFlags = uint8_t(n->markFlags & kScMarkSigned);
  cmp->dst.relBase = -1;
  cmp->dst.kind = kScKindPredicate;
  cmp->dst.reg = scNewPredicateRegisterId(state);
  cmp->dst.setComponent(0);
  cmp->src[0] = n->src[0];
  cmp->src[1] = n->src[1];
  cmp->src[2] = nullOperand();
  cmp->extraComponents = 0;
  // An index computed for a moved source now feeds the compare.
  for (uint32_t s = 0; s < 2; ++s) {
    ScInstruction* index = cmp->src[s].addressLink;
    if (index && index->indexUser == n) index->indexUser = cmp;
  }
  ScInstruction* at = n;
  if (scInsertInstruction(&at, state, cmp, 1) != kScOk) return false;
  testPredicate(n, f.branch, cmp->dst.reg, false);
  return true;
}

}  // namespace

uint32_t scLowerCompareBranches(ScCompileState* state) {
  if (!state->program || !state->program->phases) return kScOk;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& phase = state->program->phases[p];
    for (uint32_t b = kScFirstBlock; b < phase.blockCount && phase.blocks[b].valid; ++b) {
      ScBlock& block = phase.blocks[b];
      if (!block.first) continue;
      ScInstruction* const last = block.last;
      for (ScInstruction* n = block.first; n;) {
        ScInstruction* const next = n == last ? nullptr : n->next;
        if (n->isBranch() && !lowerBranch(state, n)) return kScOutOfMemory;
        n = next;
      }
    }
  }
  return kScOk;
}
