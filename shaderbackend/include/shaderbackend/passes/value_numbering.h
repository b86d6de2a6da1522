// Local value numbering: an instruction that recomputes a value its block
// already computed becomes a move of that value, and the per-phase fixed
// point that alternates it with copy forwarding and move removal.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// One recorded computation of value numbering.
struct ScComputation {
  ScInstruction* instr;
  uint32_t result;  // the register holding the value once reused, kScNone before
  uint32_t next;    // next record of the list, kScNone ends
  uint32_t prev;
};

// 1 when `n` and the recorded `x` compute the same value from the same
// operands.
uint32_t scInstructionsEquivalent(const ScInstruction* n, const ScInstruction* x);
// 1 when the single-component `n` is the operation of the recorded `p` on
// the neighbouring component: `direction` 1 when n is p's next component,
// -1 its previous one.
uint32_t scInstructionsAdjacent(const ScInstruction* n, const ScInstruction* p,
                                int32_t* direction);
// 1 when `n` may be value-numbered.
uint32_t scIsValueNumberCandidate(const ScInstruction* n);
// A fresh pass temporary id with component `component`: 0 or kScLimit when
// the counter would leave the pass temporaries' range.
uint32_t scNewPassTemporary(ScCompileState* state, uint32_t component, uint32_t* id);
// One round over one block; `changed` is set when an instruction was
// rewritten. 0, kScOutOfMemory or kScLimit.
uint32_t scValueNumberBlock(ScCompileState* state, uint32_t phase, uint32_t block,
                            uint32_t* changed);
