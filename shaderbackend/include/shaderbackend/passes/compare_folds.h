// Compare folds on the hardware instructions of each block, and the compare
// vocabulary the other compare passes share: condition codes, inline
// constants, the single-use test and fused pairs.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// Condition codes of compares: 1 GT, 2 EQ, 3 GE, 4 LT, 5 NE, 6 LE.
// The code that holds when the compare is false (for integer compares; a
// float compare with a NaN operand is false under both).
constexpr uint32_t scInverseCondition(uint32_t code) { return code <= 7 ? 7 - code : code; }
// The code that tests the same relation with the two sources exchanged.
constexpr uint32_t scSwappedCondition(uint32_t code) {
  switch (code) {
    case 1: return 4;
    case 4: return 1;
    case 3: return 6;
    case 6: return 3;
    default: return code;
  }
}

// 1 when the bits are one of the fourteen inline constant patterns.
uint32_t scIsInlineConstantBits(uint32_t bits);

// The value `instr` defines (byUse 0) or reads (byUse 1) of `id` in the
// current class, when it is the only value of its web and, with singleUse
// set, has exactly one use; kScNone otherwise.
uint32_t scSingleUseValue(ScCompileState* state, uint32_t id, const ScInstruction* instr,
                          uint32_t byUse, uint32_t singleUse);

// 1 when `w` may change a component that operand `o` of an instruction
// with `components` components (minus one) reads: its destination span, any
// component for a relative write, every register for a call.
uint32_t scWritesOperandComponents(const ScInstruction* w, const ScOperand& o, uint32_t components);

// Producer and consumer of a fused pair: the producer forwards its result
// (register type SFWD) to the consumer it links.
inline constexpr uint8_t kScFusedProducer = kScGroupNext | kScGroupPair;
inline bool scIsFusedConsumer(const ScInstruction* n) {
  const ScInstruction* p = n ? n->prev : nullptr;
  return p && (p->groupFlags & kScFusedProducer) == kScFusedProducer && p->groupNext == n;
}

// The four steps, each on one block of one phase; the result is the number
// of rewrites made (a negative status for the predicate rebuild of step 2).
uint32_t scFoldAddIntoCompare(ScCompileState* state, uint32_t block, uint32_t phase);
uint32_t scFoldSelectIntoCompare(ScCompileState* state, uint32_t block, uint32_t phase);
uint32_t scFuseCompareAnd(ScCompileState* state, uint32_t block, uint32_t phase);
uint32_t scMergeNestedSelects(ScCompileState* state, uint32_t block, uint32_t phase);
