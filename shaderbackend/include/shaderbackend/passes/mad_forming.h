// Multiply-add forming: scalar multiply chains into dot products, the FMAC
// operands loaded by immediate moves, scalar factors moved into the head of
// a vector chain, and FMADs from an FADD of a product or a product by
// x + 1.0.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// For each component of `instr`'s result (`components` minus one), the
// index of its only use (a single-value web, one use); 0 when a component
// has no value, no use or more than one.
uint32_t scFindSingleUses(ScCompileState* state, const ScInstruction* instr, uint32_t components,
                          uint32_t* uses);
// FMUL, FMAD, FMAD, FMAD over consecutive (or repeated) components, each
// reading the last result alone, becomes one FMAC; 1 when it did.
uint32_t scFormDotFromMultiplyChain(ScCompileState* state, uint32_t phase, uint32_t block,
                                    ScInstruction* m0);
// 1 when an instruction from `start` up to `end` (excluded) writes `m`'s
// destination or a component `m`'s sources read.
uint32_t scOperandsChangedBetween(const ScInstruction* start, const ScInstruction* end,
                                  const ScInstruction* m);
// FADD `a` of the result of FMUL `m` (read by `a` alone) becomes FMAD; 1
// when it did.
uint32_t scFoldMultiplyIntoAdd(ScCompileState* state, uint32_t phase, uint32_t block,
                               ScInstruction* m, ScInstruction* a);
// Every FMUL reading FADD `f` = x + 1.0 becomes FMAD x * y + y; 1 when `f`
// changed its readers.
uint32_t scFoldAddOneIntoMultiply(ScCompileState* state, uint32_t phase, uint32_t block,
                                  ScInstruction* f);
// Moves `x` (between the head and the consumer `s`) before the head, or the
// head before `s`, so that `s` may read what the head will compute; 1 when
// it moved one of them.
uint32_t scClearPathToConsumer(ScCompileState* state, ScInstruction* head, ScInstruction* x,
                               ScInstruction* s, uint32_t phase);
