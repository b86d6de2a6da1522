// Structured flow control: if in its boolean, compare, zero-test and
// predicate forms, else, endif, the breaks and continues, switch with its
// case and default labels, and the label that starts a subroutine phase.
// Forward branches are emitted with no target and remembered on the
// program body's if, switch and loop stacks until their construct closes.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"
#include "shaderbackend/ir/records.h"

// Condition codes of branch nodes: a mask over the outcome of comparing
// source 0 with source 1 (bit 0 greater, bit 1 equal, bit 2 less).
inline constexpr uint32_t kScCondNone = 0, kScCondGt = 1, kScCondEq = 2, kScCondGe = 3,
                          kScCondLt = 4, kScCondNe = 5, kScCondLe = 6, kScCondAlways = 7;

// ScInstruction::flowKind of the flow nodes.
inline constexpr uint32_t kScFlowIfBool = 1, kScFlowIfCompare = 3, kScFlowIfPredicate = 4,
                          kScFlowElse = 5, kScFlowLoopHead = 6, kScFlowLoopBack = 7,
                          kScFlowRepHead = 8, kScFlowRepBack = 9, kScFlowLoopBreak = 10,
                          kScFlowContinue = 11, kScFlowCaseTest = 12, kScFlowSwitchDefault = 13,
                          kScFlowSwitchBreak = 14;

// The temporary that names both sources of an unconditional branch.
inline constexpr uint32_t kScBranchPlaceholderTemp = 4096;

// One branch node at the cursor from a private copy of `il`: its predicate
// (first selector only), its control field as the condition, sources 0 and
// 1 read at their x selectors, and `target`. 0 when a source cannot be
// mapped or no fresh node can be linked.
int scEmitBranch(ScHost* host, const ScIlInstruction* il, ScInstruction** cursor, uint32_t opcode,
                 ScInstruction* target);

int scLowerIf(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerIfCompare(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerIfSm4(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerIfPredicate(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerElse(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerEndif(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerBreak(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerLoopBreak(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerSwitchBreak(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerBreakc(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerBreakp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerContinue(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerContinuec(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerSwitch(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerCase(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDefault(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerEndswitch(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerLabel(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);

// The temporary a call from `phase` saves the link register in: register type (always 0) and number.
void scPhaseLinkSaveRegister(ScCompileState* state, uint32_t phase, uint32_t* type, uint32_t* number);

// Refuses at if depth 64; otherwise passes when source 0 is a predicate register.
int scCheckIfBoolUnused(ScHost* host, ScIlInstruction* il);
