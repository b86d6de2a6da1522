// The translation, the pixel-input move fix-up and the register-usage
// summary, until they are built. The translation only gives phase 0 a first
// and last node.

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"

uint32_t scTranslateIl(ScHost*, ScCompileState* state) {
  ScProgram* program = state ? state->program : nullptr;
  if (!program || !program->phases || state->phaseCount == 0) return kScOk;
  ScPhase& main = program->phases[0];
  if (main.first) return kScOk;
  ScInstruction* node = scNewInstructionNode(state);
  if (!node) return kScOutOfMemory;
  scInitInstructionNode(node);
  main.first = main.last = node;
  return kScOk;
}

void scOrderPhases(ScCompileState*) {}
void scFixupRcpRsqMoves(ScCompileState*) {}
void scSummariseRegisterUsage(ScCompileState*) {}

