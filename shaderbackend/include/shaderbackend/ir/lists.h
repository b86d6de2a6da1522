// Edits of the global list of hardware instruction nodes and of the IL
// list: creation, linking, insertion around issue groups, moves, copies and
// removal, each keeping block and phase ends and branch targets right.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

ScInstruction* scNewInstructionNode(ScCompileState* state);  // null when the array cannot grow
void scInitInstructionNode(ScInstruction* node);
ScIlInstruction* scNewILInstruction(ScCompileState* state);

// The position moves to the linked node on success; 0 or kScOutOfMemory.
uint32_t scLinkInstruction(ScInstruction** position, ScCompileState* state, ScInstruction* node,
                           uint32_t before);
uint32_t scLinkILInstruction(ScIlInstruction** position, ScCompileState* state,
                             ScIlInstruction* record, uint32_t before);
// where 1: before the position's issue group; else after it.
uint32_t scInsertInstruction(ScInstruction** position, ScCompileState* state, ScInstruction* node,
                             uint32_t where);
void scRetargetBranches(ScCompileState* state, uint32_t phaseIndex, ScInstruction* oldFirst,
                        ScInstruction* newFirst);

void scMoveInstructionToBlock(ScCompileState* state, uint32_t phaseIndex, uint32_t fromBlock,
                              ScInstruction* node, uint32_t toBlock, ScInstruction* after);
void scMoveInstruction(ScCompileState* state, uint32_t phaseIndex, ScInstruction* node,
                       ScInstruction* position, uint32_t before);
void scCopyInstruction(const ScInstruction* from, ScInstruction* to);
void scCopyIlInstruction(const ScIlInstruction* from, ScIlInstruction* to);

ScInstruction* scRemoveInstruction(ScCompileState* state, uint32_t phaseIndex, uint32_t block,
                                   ScInstruction* node);
void scUnlinkILInstruction(ScCompileState* state, uint32_t phaseIndex, uint32_t block,
                           ScIlInstruction* record);
void scUnlinkIlNode(ScIlInstruction* record);

int32_t scInstructionDistance(ScCompileState* state, ScInstruction* a, ScInstruction* b,
                              uint32_t byGroups);
uint32_t scIsReturnTwoAhead(ScCompileState* state, ScInstruction* node);
// Marker values callers pass in place of a node.
inline ScInstruction* const kScNodeMarker2 = reinterpret_cast<ScInstruction*>(intptr_t(-2));
inline ScInstruction* const kScNodeMarker3 = reinterpret_cast<ScInstruction*>(intptr_t(-3));
int32_t scInstructionIndex(const ScInstruction* node);

// The block a node belongs to.
ScBlock* scNodeBlock(ScCompileState* state, const ScInstruction* node);
