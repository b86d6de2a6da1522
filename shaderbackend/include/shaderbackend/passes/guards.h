// Instruction guards: the guard table of every instruction (entries 0-2 set
// by the lowering and the predication, entry 3 the predicate operand the
// hardware encodes) and the loop-start hazard NOPs of SM4/5 programs.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// The guard entries the combining reads, and the predicate operand.
inline constexpr uint32_t kScGuardEntries = 3, kScPredicateOperand = 3;

// Combinations of guards already made in the current block: the register
// that holds each and the guards it combined.
struct ScPredicateCacheEntry {
  uint32_t valid;
  uint32_t reg;
  uint32_t negate;
  uint32_t mask;  // bit i: entry i took part
  uint32_t extra[kScGuardEntries];
  uint32_t value[kScGuardEntries];
};
inline constexpr uint32_t kScPredicateCacheEntries = 8;
struct ScPredicateCache {
  uint32_t next;  // cyclic index 0-7
  ScPredicateCacheEntry entries[kScPredicateCacheEntries];
};

void scPredicateCacheClear(ScPredicateCache* cache);
// The entry combining the same guards (mask and, per present guard, value
// and extra), or -1.
int32_t scPredicateCacheFind(const ScPredicateCache* cache, uint32_t mask, const ScGuard* guards);
void scPredicateCacheAdd(ScPredicateCache* cache, uint32_t mask, const ScGuard* guards,
                         uint32_t reg, uint32_t negate);
// Forgets every combination that read `reg`.
void scPredicateCacheInvalidate(ScPredicateCache* cache, uint32_t reg);
// OR (negated result) when both guards are negated, else AND.
uint32_t scPredicateCombineOpcode(const ScGuard& a, const ScGuard& b);

// Each instruction's guards into its predicate operand; 0 or kScOutOfMemory.
uint32_t scCombinePredicates(ScCompileState* state, uint32_t phase);
// The predicate operand back into the first present guard; the phase and
// block marks cleared.
void scResetInstructionCounters(ScCompileState* state);
// The SM4/5 loop-start markers become NOPs that separate producers before
// the loop from consumers at its start, or go. Nothing is allocated, so
// nothing fails.
void scInsertHazardNops(ScCompileState* state, uint32_t phase);
