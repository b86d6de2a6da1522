// Loops: the SM1-3 loop and rep with the loop counter aL, the SM4 loop, and
// the fused SM4 head of a loop whose first instructions are a compare and a
// breakc. Every loop is a head branch, a body, the counter increments and a
// back-branch to the head; the open loops sit on the program body's loop
// stack, and their heads form the loop tree the later loop passes read.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"
#include "shaderbackend/ir/records.h"

// Opens loop-stack entry loopDepth with head node `head` (the cursor node the head branch will fill):
// loop-tree links when linkTree, else all four tree links cleared.
// False (nothing changed) when 64 loops are open already.
bool scOpenLoop(ScProgram* program, ScInstruction* head, bool linkTree);
// First half of closing the innermost loop, before its increments: the continues get `first` as target
// (with the branch-target mark when any), the breaks get it as auxTarget.
void scBeginLoopClose(ScProgram* program, ScInstruction* first);
// Second half: the back-branch (IB ALWAYS, both sources temporary 4096, target the head, flowKind,
// backMarks ORed into its markFlags), the head's and the breaks' target = the node after it (with marks),
// the entry above the top cleared and loopDepth decremented. 0 when the emission failed.
int scEndLoopClose(ScHost* host, const ScIlInstruction* il, ScInstruction** cursor, uint32_t flowKind,
                   uint8_t backMarks);

int scLowerLoopSm3(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerEndloopSm3(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerRep(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerEndrep(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerLoop(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerEndloop(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
// scLowerLoopHeader, the fused head the translation calls, is declared in compile/emit.h.
