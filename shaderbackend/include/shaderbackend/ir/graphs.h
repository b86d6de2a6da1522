// Control-flow and call graphs: block edges and depth-first block orders,
// jump resolution, call edges between phases with the recursion and call
// depth analysis, removal of unreached phases, and the SM5 interface,
// function-table and function-body tables.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// The deepest call path a phase may have (one more while the hull phases are
// not subroutines).
inline constexpr uint32_t kScMaxCallDepth = 33;

void scInitBlock(ScBlock* block);
// 0, or kScLimit when `to` has no free predecessor slot (nothing changed);
// kScBadProgram for a phase, block or slot outside its table.
uint32_t scAddBlockEdge(ScCompileState* state, uint32_t from, uint32_t to, uint32_t slot,
                        uint32_t phase);
void scRemoveBlockEdge(ScCompileState* state, uint32_t from, uint32_t to, uint32_t slot,
                       uint32_t phase);
// The walks store block indexes in the first 32-bit field of records of
// `recordSize` bytes, from records[*count] on. They keep their path on a
// stack from the host: 0, or kScOutOfMemory when it cannot be had (nothing
// walked).
uint32_t scBlockPreorder(ScCompileState* state, uint32_t phase, uint32_t block, void* records,
                         uint32_t recordSize, uint32_t* count);
uint32_t scBlockPostorder(ScCompileState* state, uint32_t phase, uint32_t block, void* records,
                          uint32_t recordSize, uint32_t* count);
uint32_t scBlockPreorderAlt(ScCompileState* state, uint32_t phase, uint32_t block, void* records,
                            uint32_t recordSize, uint32_t* count, uint32_t extra0,
                            uint32_t extra1);
void scResolveBranchTargets(ScCompileState* state);

// Edge index, or -1 when the array cannot grow.
int32_t scNewCallEdge(ScCompileState* state);
// 0, kScOutOfMemory (both lists unchanged), or kScBadProgram for a phase
// outside the phase array.
uint32_t scAddCallEdge(ScCompileState* state, uint32_t caller, uint32_t callee,
                       uint32_t callSite);
int32_t scFindPhaseByLabel(ScCompileState* state, uint32_t label);
// Walks over callee lists; `order` has room for every phase. 0, or
// kScOutOfMemory when the walk's stack cannot be had (nothing walked).
uint32_t scPhasePreorder(ScCompileState* state, uint32_t phase, uint32_t* order, uint32_t* count);
uint32_t scPhasePostorder(ScCompileState* state, uint32_t phase, uint32_t* order, uint32_t* count);
// Uses onPath as its mark: expects every onPath clear and leaves them so.
void scMarkCallers(ScCompileState* state, uint32_t phase);
uint32_t scAnalyseCallDepth(ScCompileState* state);
uint32_t scRemoveUnreachablePhases(ScCompileState* state);  // 1 none removed, 0 removed, or kScOutOfMemory

uint32_t scReserveFunctionBodies(ScCompileState* state, uint32_t index);
uint32_t scReserveFunctionTables(ScCompileState* state, uint32_t index);
uint32_t scReserveInterfaces(ScCompileState* state, uint32_t index);
uint32_t scAddDirectCallInterface(ScCompileState* state, uint32_t label);
uint32_t scNextInterfaceCallTarget(ScCompileState* state, uint32_t interfaceIndex, int32_t* cursor,
                                   uint32_t slot, uint32_t* out);
