// Spill costs of the interference graph's nodes, and the two spillers: the
// predicate spiller, which moves predicate webs into temporaries with short
// reload ranges, and the temporary spiller, which stores temporaries to
// indexed temporary memory and reloads them into the reserved register.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"
#include "shaderbackend/regalloc/graph.h"

// Bit of ScProgram::flagByte: the predicate spiller rewrote the program.
inline constexpr uint8_t kScProgramPredicatesSpilled = 1u << 2;

// Spill ids: the temporary of a spilled predicate web is kScPredicateSpillBase
// + the spill slot counter; the reload predicates count from
// kScReloadPredicateFirst; 0xFFFF is the scratch predicate of issue groups.
inline constexpr uint32_t kScPredicateSpillBase = 21632;
inline constexpr uint32_t kScReloadPredicateFirst = 12300;
inline constexpr uint32_t kScScratchPredicate = 0xFFFF;
// Indexed-temporary-memory slots of spilled temporaries start here; short
// saves inside one issue group use the slots below.
inline constexpr uint32_t kScFirstSpillSlot = 20;

// An operand the temporary spiller rewrote to a hardware register (kind 16)
// keeps the temporary id it had before in its first spare word.
template <typename Operand>
inline uint32_t& scSpilledOperandOldId(Operand& o) {
  return o.pass0[0];
}
template <typename Operand>
inline uint32_t scSpilledOperandOldId(const Operand& o) {
  return o.pass0[0];
}

// The weight of an instruction of `components` components at loop depth
// `depth`: 256 x 8^depth x components, saturating at 0xFFFFFFFF.
uint32_t scSpillWeight(uint32_t depth, uint32_t components);
// Writes every node's spill cost (sums saturate). 0, or kScOutOfMemory.
uint32_t scComputeSpillCosts(ScCompileState* state, ScInterferenceGraph* graph);

// Rewrites every spilled predicate web into a temporary with reloads in
// front of its uses. 0, or kScOutOfMemory on a failed allocation or
// insertion (the program is then partly rewritten).
uint32_t scSpillPredicates(ScCompileState* state, ScInterferenceGraph* graph);
// In place: the instruction's first source reads the temporary. Otherwise
// a MOV predicate := temporary is inserted in front of it (or of its issue
// group, unless noGroupStep). 0 or kScOutOfMemory.
uint32_t scRewriteSpilledOperand(ScCompileState* state, ScInstruction* instr, uint32_t inPlace,
                                 uint32_t predicate, uint32_t temporary, uint32_t noGroupStep);
// Moves a predicate that another member of u's issue group reads through
// the scratch predicate around u. 0 or kScOutOfMemory.
uint32_t scIsolateGroupPredicate(ScCompileState* state, ScInstruction* u, uint32_t spilled);

// Stores every node coloured at or above `budget` (or not coloured) to
// indexed temporary memory after its definitions and reloads it in front of
// its readers. 0, or kScOutOfMemory when an instruction cannot be inserted.
uint32_t scSpillTempRegisters(ScCompileState* state, ScInterferenceGraph* graph, uint32_t budget);
void scMarkSpilledTemps(ScInterferenceGraph* graph, uint32_t budget);
