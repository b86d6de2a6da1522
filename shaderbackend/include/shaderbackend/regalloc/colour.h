// Colouring of the predicate and temporary register classes: the two
// allocators the compile driver calls after scheduling, the colouring by
// simplification and optimistic selection over the interference graph, and
// the colour choice per node kind.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"
#include "shaderbackend/regalloc/graph.h"

// Some node of the graph got no colour.
inline constexpr uint32_t kScNotColoured = 0x80000001;

// Predicate allocation attempts before the compile gives up with kScLimit.
inline constexpr uint32_t kScPredicateAttempts = 64;

// Colour budget of temporaries (registers 0-62) and the default limit; the
// components 252-255 (register 63) hold spill reloads.
inline constexpr uint32_t kScTempBudget = 252;
inline constexpr uint32_t kScTempLimit = 256;

// The allocators: 0, kScOutOfMemory, or the failure of a step they call.
// Predicates that get no colour are spilled into temporaries and the
// allocation starts again (at most kScPredicateAttempts times, then kScLimit).
uint32_t scAllocatePredicateRegisters(ScCompileState* state);
// A compute program with a thread-group dimension of 0 is refused with
// kScBadProgram.
uint32_t scAllocateTempRegisters(ScCompileState* state);

// 0, kScNotColoured (nodes marked spilled, graph->spilledCount of them), or
// kScOutOfMemory. The graph's matrix is as built again afterwards.
uint32_t scColourPredicateGraph(ScCompileState* state, ScInterferenceGraph* graph, uint32_t budget);
uint32_t scColourTempGraph(ScCompileState* state, ScInterferenceGraph* graph, uint32_t budget);
// 1 with the node's colour set and the node marked coloured, else 0.
uint32_t scPickPredicateColour(ScCompileState* state, ScInterferenceGraph* graph, uint32_t node,
                               uint32_t budget);
uint32_t scPickTempColour(ScCompileState* state, ScInterferenceGraph* graph, uint32_t node,
                          uint32_t budget);
// The graph node of the value scLookupRegisterValue finds, or -1.
int32_t scFindUseNode(ScCompileState* state, uint32_t id, const ScInstruction* instr,
                      uint32_t byUse);

// The predicate register of colour c (registers 1-6 and 8 up; with the
// reduced-predicate flag 1-5, 10 and 12 up).
uint32_t scPredicateRegisterOfColour(uint32_t colour, uint32_t reduced);
// The temporary limit in components: 256, or for compute programs
// 1536 / ceil(x y z / 32) rounded up to a multiple of 4 when that is at most
// 256. kScBadProgram when a thread-group dimension is 0.
uint32_t scTempRegisterLimit(const ScCompileState* state, uint32_t* limit);
