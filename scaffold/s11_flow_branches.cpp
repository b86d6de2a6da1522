// The branch emitter and the link-save temporaries of the flow-control
// lowering, until that lowering is built: what the call lowering needs.
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/lowering/flow.h"

int scEmitBranch(ScHost*, const ScIlInstruction* il, ScInstruction** cursor, uint32_t opcode,
                 ScInstruction* target) {
  if (!il || !il->state || !il->state->program || !cursor || !*cursor) return 0;
  ScIlInstruction w = *il;
  ScCompileState* state = il->state;
  state->program->flagByte |= kScProgramBranchesLowered;
  // Works on the copy, so il keeps its full swizzle; only the lowest selector remains, for example
  // 0xE4 becomes 0. Both sources below read that one component.
  w.predSwizzle &= 3;
  ScInstruction* node = *cursor;
  scBeginComponentInstruction(&w, opcode, cursor);
  node->condition = w.control;
  node->target = target;
  node->dst.reg = 0;
  if (!scSetComponentSource(&w, 0, 0, 0, w.predSwizzle, cursor, state) ||
      !scSetComponentSource(&w, 1, 0, 0, w.predSwizzle, cursor, state))
    return 0;
  // Turns the status code into the 1 or 0 that emitters return.
  return scLinkInstruction(cursor, state, nullptr, 0) == kScOk ? 1 : 0;
}

void scPhaseLinkSaveRegister(ScCompileState* state, uint32_t phase, uint32_t* type,
                             uint32_t* number) {
  *type = 0;
  ScPhase& p = state->program->phases[phase];
  // A known depth fixes the number directly: depth 3 gives 5475. Depths below 64 stay under the
  // 5536 range used otherwise.
  if (p.maxDepth != -1) {
    *number = 5472 + uint32_t(p.maxDepth);
    return;
  }
  // The number is drawn once from the program-wide counter and kept in the phase, so repeated
  // calls agree and phases numbered this way do not share a register.
  if (p.linkSaveReg == kScNone) p.linkSaveReg = 5536 + state->program->linkSaveCount++;
  *number = p.linkSaveReg;
}
