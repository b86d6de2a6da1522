// IL-level passes before translation: constant folding and propagation,
// removal of known branches and loop unrolling.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"

uint32_t scPropagateIlConstants(ScCompileState* state);  // 0 or kScOutOfMemory
// Over first up to, not including, end (null: the list's end).
uint32_t scPropagateIlConstantsPass(ScCompileState* state, ScIlInstruction* first,
                                    ScIlInstruction* end);
// 1 when the opcode was evaluated into result1/result2 (four components each).
uint32_t scEvalIlInstruction(ScCompileState* state, const ScIlInstruction* record,
                             uint32_t result1[4], uint32_t result2[4]);

uint32_t scRemoveKnownIlBranches(ScCompileState* state);  // 0, kScOutOfMemory or kScBadProgram
uint32_t scUnrollIlLoops(ScCompileState* state);          // 0, kScOutOfMemory or kScBadProgram

// ---- IL constant folding ----

// Known values of one register: raw component bits and the mask of the
// components that are known. Indexable temporaries are keyed by array
// (index0) and element (number).
struct ScIlConstantEntry {
  uint32_t inUse;
  uint32_t type;
  uint32_t number;
  uint32_t index0;
  uint32_t value[4];
  uint8_t known;  // bit c: component c known
};
// A growable table of entries allocated through the host (64 first, then 32
// more at a time).
struct ScIlConstantTable {
  ScIlConstantEntry* entries;
  uint32_t capacity;
};

// Folds one instruction whose sources are all literals into a mov of a
// literal, and records or forgets what it writes; 0 or kScOutOfMemory.
uint32_t scFoldConstantIlInstruction(ScCompileState* state, ScIlInstruction* record,
                                     ScIlConstantTable* temps, ScIlConstantTable* indexable);
// Denormal float components of the first count sources become signed zeros.
void scFlushDenormSources(uint32_t sources[][4], uint32_t count);
// Apply a literal operand's negate / absolute / negated-absolute modifier to
// its values and clear it (other modifiers stay).
void scApplyIntSourceModifier(ScIlOperand* operand);
void scApplyFloatSourceModifier(ScIlOperand* operand);
// Clamps a folded result to 0..1 when the destination saturates, and clears
// the saturate bit.
void scSaturateFoldedResult(ScIlDestOperand* dest, uint32_t result[4]);

// ---- IL control flow and loop unrolling ----

inline constexpr uint32_t kScIlNestingLevels = 192;

uint32_t scRemoveSinglePassLoops(ScCompileState* state);  // 0, kScOutOfMemory or kScBadProgram

// Counted-loop analysis: 1 when the loop is to be unrolled. partialFactor is
// 0 for a full unroll, else the number of extra body copies.
uint32_t scAnalyseSm4CountedLoop(ScCompileState* state, ScIlInstruction* loop,
                                 ScIlInstruction* endloop, uint32_t* start, uint32_t* step,
                                 uint32_t* tripCount, uint32_t* counterIsInteger,
                                 ScIlDestOperand* counter, uint32_t* partialFactor);
uint32_t scAnalyseSm3CountedLoop(ScCompileState* state, ScIlInstruction* loop,
                                 ScIlInstruction* endloop, uint32_t* start, uint32_t* step,
                                 uint32_t* count);
// 0, kScOutOfMemory (the list is left as it was) or kScBadProgram.
uint32_t scUnrollSm4Loop(ScCompileState* state, ScIlInstruction* loop, ScIlInstruction* endloop,
                         uint32_t start, uint32_t step, uint32_t tripCount,
                         uint32_t counterIsInteger, const ScIlDestOperand* counter,
                         uint32_t partialFactor);
uint32_t scUnrollSm3Loop(ScCompileState* state, ScIlInstruction* loop, ScIlInstruction* endloop,
                         uint32_t start, uint32_t step, uint32_t count);
// Copies first..last (inclusive) after *position, which moves to the last
// copy; copied switches get chains of their copied cases. Every copy gets
// the tag. 0, kScOutOfMemory or kScBadProgram; on failure the copies made
// so far stay linked after the old position for the caller to remove.
uint32_t scCopyIlLoopBody(ScCompileState* state, ScIlInstruction* first, ScIlInstruction* last,
                          ScIlInstruction** position, int32_t tag);
