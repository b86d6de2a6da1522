// Predication of divergent flow: post-dominators and control dependence over
// each phase's blocks, a condition id with a mask register for every
// distinct execution condition, the branches that decide them rewritten into
// compares that write those registers, every instruction of a conditional
// block guarded by its register and the phase's blocks merged into one.
// scProcessSubroutineCalls and scSaveRegistersAcrossCalls are declared with
// the compile steps.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// The mask register of condition id h is predicate 8192 + h; ids above
// kScMaxMaskId have no register.
inline constexpr uint32_t kScMaskRegisterBase = 8192, kScMaxMaskId = 4096;
// Phase entry ids come from a range of their own from here on, in steps of
// two; block ids skip them.
inline constexpr uint32_t kScEntryIdBase = 768;
inline constexpr uint32_t kScIdPoolGrowth = 128;
inline constexpr uint32_t kScMaxLoopLevels = 64;
// The unguarded mark: the instruction runs whatever its block's condition.
inline constexpr uint8_t kScMarkUnguarded = kScMarkLaneExchange;

// ---- condition-id sets over a pool ----
uint32_t scIdPoolInit(ScIdPool* pool, ScHost* host);  // 0 or kScOutOfMemory
void scIdPoolRelease(ScIdPool* pool);
void scIdSetClear(ScIdSet* set);
uint32_t scIdSetAdd(ScIdPool* pool, ScIdSet* set, int32_t value, uint32_t carried);
void scIdSetRemove(ScIdPool* pool, ScIdSet* set, int32_t value);
bool scIdSetContains(const ScIdPool* pool, const ScIdSet* set, int32_t value);
bool scIdSetIsSubset(const ScIdPool* pool, const ScIdSet* a, const ScIdSet* b);  // a in b
bool scIdSetCovers(const ScIdPool* pool, const ScIdSet* a, const ScIdSet* b);  // b covers a
bool scIdSetCoversNegated(const ScIdPool* pool, const ScIdSet* a, const ScIdSet* b);
uint32_t scIdSetCopy(ScIdPool* pool, ScIdSet* to, const ScIdSet* from);
bool scIdSetEquals(const ScIdPool* pool, const ScIdSet* a, const ScIdSet* b);
void scIdSetIntersect(ScIdPool* pool, ScIdSet* a, const ScIdSet* b);  // keeps what b holds too
// The entry after `entry` (-1: the first), or -1 at the end.
int32_t scIdSetNextEntry(const ScIdPool* pool, const ScIdSet* set, int32_t entry);
int32_t scIdSetEntryValue(const ScIdPool* pool, int32_t entry);
// 0 neither the value nor its negation, 2 the negation met first, 4 the
// value carried, 1 the value.
uint32_t scClassifyInIdSet(const ScIdPool* pool, const ScIdSet* set, int32_t value);

// ---- the steps, each 0 or a failure status ----
// Loop levels, return chains and two-way compare blocks; kScLimit for more
// than 64 nested loops, kScBadProgram for a two-way block without its
// branch successor.
uint32_t scPrepareFlowGraph(ScCompileState* state);
uint32_t scComputePostDominators(ScCompileState* state, uint32_t phase);
uint32_t scComputeControlDependence(ScCompileState* state, uint32_t phase);
// kScLimit when an id above kScMaxMaskId would be needed.
uint32_t scAssignConditionIds(ScCompileState* state, uint32_t phase);
uint32_t scPropagateConditionIds(ScCompileState* state, uint32_t phase, uint32_t startBlock);
uint32_t scPropagateConditionIdsFromEntry(ScCompileState* state, uint32_t phase);
void scInheritLoopConditionIds(ScCompileState* state, uint32_t phase);
// 1 when the phase holds only flow this pass predicates (ifs, elses,
// switches, predicated-break guards, calls, returns outside loops, counted
// loops and loops left by breaks or continued), else 0: a program with
// other flow keeps its branches.
uint32_t scPhaseCanBePredicated(ScCompileState* state, uint32_t phase);
uint32_t scPredicatePhase(ScCompileState* state, uint32_t phase);
// Keeps mask register `mask` across the call whose register-stack frame
// `store` writes and `load` reads back: bit `slot` of the frame's component
// z. kScLimit for a slot past 31, kScOutOfMemory when a node cannot be had.
uint32_t scSaveMaskAroundCall(ScCompileState* state, uint32_t phase, ScInstruction* store,
                              ScInstruction* load, uint32_t mask, uint32_t slot);
