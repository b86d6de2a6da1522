// Small node and block helpers the machine-IR passes share: component
// counts and component steps of register ids, guards, plain operands and
// the values of immediates, the real nodes of a list, the walk over every
// live block and the stale mark of the value tables.
#pragma once

#include <cstdint>

#include "shaderbackend/compile.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/ir/records.h"
#include "shaderbackend/passes/immediate_fold.h"
#include "shaderbackend/regalloc/values.h"

namespace scnode {

// The components an instruction spans, less one.
inline uint32_t count(const ScInstruction* n) { return n->extraComponents & 3; }
// Component c of register id r: the component wraps within the register.
inline uint32_t advance(uint32_t r, uint32_t c) { return (r & ~3u) + ((r + c) & 3); }
// The operand reads one component for all of them.
inline bool replicated(const ScOperand& o) { return o.latencyFlags & kScOperandScalar; }
inline bool guarded(const ScInstruction* n) {
  for (const ScGuard& g : n->predicates)
    if (g.predUsed) return true;
  return false;
}
// An operand of `kind` naming `reg` (an immediate's bits for kind 3):
// unmodified, not relatively addressed.
inline ScOperand operandOf(uint32_t kind, uint32_t reg = 0) {
  ScOperand o{};
  o.relBase = -1;
  o.kind = kind;
  o.reg = reg;
  return o;
}
inline ScOperand nullOperand() { return operandOf(kScKindNull); }
inline ScOperand immediateOperand(uint32_t bits) { return operandOf(kScKindImmediate, bits); }
// Immediates and the inline constants.
inline bool isImmediate(const ScOperand& o) { return o.kind == kScKindImmediate || o.kind == kScKindInline; }
// The value of an immediate operand (an inline constant's value).
inline uint32_t immediateBits(const ScOperand& o) {
  if (o.kind == kScKindInline) return o.reg < kScInlineConstantCount ? kScInlineConstants[o.reg] : 0;
  return o.reg;
}
// Not null and not the entry or exit pseudo node.
inline bool realNode(const ScInstruction* n) {
  return n && n != scPseudoInstruction(kScPseudoEntry) && n != scPseudoInstruction(kScPseudoExit);
}
// Block `block` of phase `phase`, or null when out of range.
inline ScBlock* blockOf(ScCompileState* state, uint32_t phase, uint32_t block) {
  ScProgram* p = state->program;
  if (!p || !p->phases || phase >= state->phaseCount) return nullptr;
  ScPhase& ph = p->phases[phase];
  if (!ph.blocks || block >= ph.blockCount) return nullptr;
  return &ph.blocks[block];
}
// The register value tables must be rebuilt before they are read again.
inline void markStale(ScCompileState* state) { state->stateFlags |= kScStateRebuildValues; }

// Calls f(phase, block) for every valid, not skipped block of every phase.
template <typename F>
void forEachBlock(ScCompileState* state, F&& f) {
  ScProgram* p = state->program;
  for (uint32_t ph = 0; ph < state->phaseCount; ++ph)
    for (uint32_t b = kScFirstBlock;; ++b) {
      ScPhase& phase = p->phases[ph];
      if (!phase.blocks || b >= phase.blockCount || !phase.blocks[b].valid) break;
      if (!phase.blocks[b].skip) f(ph, b);
    }
}

// Rebuilds the value tables of register class `cls`.
inline uint32_t rebuildClass(ScCompileState* state, uint32_t cls) {
  scSelectRegisterClass(state, cls);
  uint32_t st = scResetRegisterValues(state);
  if (st == kScOk) st = scRebuildRegisterValues(state);
  scFreeBlockWorkArrays(state);
  return st;
}

}  // namespace scnode
