// The translation of the IL program into hardware nodes: every IL
// instruction runs its descriptor row's slots around the generic operand
// steps on a private copy, all emitting at one insertion cursor; then the
// phases and the program are closed (end jump, output writes, the pixel
// input correction, the leading MOVIMM).
#include <cstring>
#include <initializer_list>

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/compile/signature.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/lowering/opcode_info.h"

namespace {

constexpr uint32_t kOpJump = 0x80401f08, kOpMovImm = 0x80411f00;
constexpr uint32_t kFlowEndJump = 21;
constexpr uint64_t kOptionFuseLoops = 1ull << 19;
constexpr uint32_t kHullForkMode = 3;
constexpr uint32_t kPhaseCodeFork = 70, kPhaseCodeJoin = 71;

// The node becomes the jump that ends the program's code.
void makeEndJump(ScInstruction* node) {
  node->opcode = kOpJump;
  node->markFlags |= 1u << 0;
  node->flowKind = kFlowEndJump;
  node->src[0].kind = kScKindImmediate;
  node->src[0].reg = 0;
}

ScLoopHeaderStep gTestLoopHeader = nullptr;

// The row of the working copy's opcode, or null.
const ScOpcodeInfo* rowOf(const ScCompileState* state, const ScIlInstruction* work) {
  const ScOpcodeInfo* row = nullptr;
  const uint32_t major = state->versionWord >> 8 & 0xFF;
  const uint32_t found = major > 3 ? scGetSm4OpcodeInfo(&row, work->opcode)
                                   : scGetSm3OpcodeInfo(&row, work->opcode);
  return found == kScOk ? row : nullptr;
}

// Copies `il` into the working copy and runs its row's check and prepare
// slots on it. kScOk with *rowOut set, or kScBadProgram.
uint32_t checkAndPrepare(ScHost* host, ScCompileState* state, ScIlInstruction* il,
                         ScIlInstruction* work, ScInstruction** cursor, const ScOpcodeInfo** rowOut) {
  il->firstNode = *cursor;
  memcpy(static_cast<void*>(work), il, sizeof *work);
  const ScOpcodeInfo* row = rowOf(state, work);
  if (!row) return kScBadProgram;
  if (row->check && !row->check(host, work)) return kScBadProgram;
  if (row->prepare && !row->prepare(host, work, cursor)) return kScBadProgram;
  *rowOut = row;
  return kScOk;
}

// The status of a failed step: memory when a node or IL record could not be
// created since the note was last cleared, the limit status when the
// group-shared regions do not fit, a bad program otherwise.
uint32_t failureStatus(const ScCompileState* state) {
  if (state->loweringOutOfMemory) return kScOutOfMemory;
  return state->sharedOverflow ? kScLimit : kScBadProgram;
}

// The operand steps and the lower slot of a checked and prepared working
// copy. kScOk, or with the lowering-failed word set kScOutOfMemory when a
// node or IL record could not be created on the way, kScBadProgram otherwise.
uint32_t lowerPrepared(ScHost* host, ScCompileState* state, const ScOpcodeInfo* row,
                       ScIlInstruction* il, ScIlInstruction* work, ScInstruction** cursor) {
  state->loweringOutOfMemory = 0;
  ScIlDestOperand saved[2] = {};
  uint32_t useTemp[2] = {0, 0};
  bool ok = scLegalizeSources(host, work, cursor) &&
            scSetupDestination(host, work, saved, useTemp, cursor);
  if (ok) {
    scApplyPredication(host, work, cursor);
    ok = row->lower && row->lower(host, work, cursor) &&
         scWriteBackDestination(host, work, saved, useTemp, cursor);
  }
  if (!ok) {
    state->loweringFailed = 1;
    return failureStatus(state);
  }
  // Every node of the instruction carries its unroll tag.
  for (ScInstruction* n = il->firstNode; n && n->opcode != 0; n = n->next)
    n->sourceTag = il->sourceTag;
  return kScOk;
}

// The slots and operand steps of one IL instruction on the working copy.
// kScOk, or kScBadProgram with the lowering-failed word set when a step
// after check and prepare failed.
uint32_t translateOne(ScHost* host, ScCompileState* state, ScIlInstruction* il,
                      ScIlInstruction* work, ScInstruction** cursor) {
  const ScOpcodeInfo* row = nullptr;
  const uint32_t status = checkAndPrepare(host, state, il, work, cursor, &row);
  if (status != kScOk) return status;
  return lowerPrepared(host, state, row, il, work, cursor);
}

// A loop offered to the fused loop head. The loop's own check and prepare
// run first, so that the flow checks open the loop that its endloop closes
// whether or not the head fuses; the records the head took over (the
// comparison and the breakc) still pass their checks. *il moves on to the
// instruction to translate next; *phaseDone is set when the head took the
// phase's last instruction.
uint32_t translateLoopHead(ScHost* host, ScCompileState* state, const ScPhase& phase,
                           ScIlInstruction** il, ScIlInstruction* work, ScInstruction** cursor,
                           bool* phaseDone) {
  ScIlInstruction* loop = *il;
  const ScOpcodeInfo* row = nullptr;
  uint32_t status = checkAndPrepare(host, state, loop, work, cursor, &row);
  if (status != kScOk) return status;
  ScIlInstruction* next = loop;
  status = (gTestLoopHeader ? gTestLoopHeader : scLowerLoopHeader)(host, state, &next, cursor);
  if (status != kScOk) return status;
  if (next == loop) {
    status = lowerPrepared(host, state, row, loop, work, cursor);
    *phaseDone = loop == phase.lastIl;
    *il = loop->next;
    return status;
  }
  *phaseDone = loop == phase.lastIl;
  for (ScIlInstruction* r = loop->next; r && r != next && !*phaseDone; r = r->next) {
    memcpy(static_cast<void*>(work), r, sizeof *work);
    const ScOpcodeInfo* taken = rowOf(state, work);
    if (!taken || (taken->check && !taken->check(host, work))) return kScBadProgram;
    *phaseDone = r == phase.lastIl;
  }
  *il = next;
  return kScOk;
}

uint32_t translatePhase(ScHost* host, ScCompileState* state, const ScPhase& phase,
                        ScIlInstruction* work, ScInstruction** cursor) {
  const bool sm4 = (state->versionWord >> 8 & 0xFF) > 3;
  for (ScIlInstruction* il = phase.firstIl; il;) {
    // The option is read at each loop: a smoothstep lowered earlier in the
    // compile clears it for the rest of the compile.
    if (sm4 && (state->options & kOptionFuseLoops) && il->opcode == kScIl4Loop) {
      bool phaseDone = false;
      const uint32_t status = translateLoopHead(host, state, phase, &il, work, cursor, &phaseDone);
      if (status != kScOk || phaseDone) return status;
      continue;
    }
    const uint32_t status = translateOne(host, state, il, work, cursor);
    if (status != kScOk) return status;
    if (il == phase.lastIl) break;
    il = il->next;
  }
  return kScOk;
}

// The node before the cursor: the last one emitted.
ScInstruction* lastEmitted(ScInstruction* cursor) { return cursor->prev ? cursor->prev : cursor; }

// Closes the translated program. kScOk, kScOutOfMemory or kScBadProgram.
uint32_t closeProgram(ScHost* host, ScCompileState* state, ScInstruction** cursor) {
  ScProgram* program = state->program;
  state->loweringOutOfMemory = 0;
  ScPhase& main = program->phases[0];
  const uint32_t type = state->versionWord >> 16;
  const uint32_t major = state->versionWord >> 8 & 0xFF;
  if (type == kScProgramPixel && major == 1 && !scEmitPs1xColorOutput(host, state, cursor))
    return failureStatus(state);

  ScInstruction* end = nullptr;
  if (main.last) {
    end = main.last;
    makeEndJump(end);
    ScPhase& tail = program->phases[state->phaseCount - 1];
    if (&tail != &main) {
      tail.last = lastEmitted(*cursor);
      if (tail.last == *cursor) tail.last = tail.first;
    }
    if (tail.last) tail.last->next = nullptr;
  } else {
    if (type != kScProgramHull && type != kScProgramGeometry && !program->relativeOutputInLoop &&
        !scEmitOutputExports(host, state, cursor))
      return failureStatus(state);
    end = *cursor;
    makeEndJump(end);
    main.last = end;
  }
  for (ScInstruction* r = program->returnList; r; r = r->flowChain) r->target = end;
  end->markFlags |= kScMarkBranchTarget;
  return kScOk;
}

uint32_t insertLeadingMovImm(ScCompileState* state) {
  ScPhase& main = state->program->phases[0];
  ScInstruction* node = scNewInstructionNode(state);
  if (!node) return kScOutOfMemory;
  scInitInstructionNode(node);
  node->opcode = kOpMovImm;
  node->dst.kind = kScKindGeneral;
  node->dst.reg = 4 * state->program->callTemp;
  node->src[0].kind = kScKindImmediate;
  node->src[0].reg = 0;
  ScInstruction* at = main.first;
  const uint32_t status = scLinkInstruction(&at, state, node, 1);
  if (status != kScOk) return status;
  main.first = node;
  if (state->firstIl) state->firstIl->firstNode = node;
  return kScOk;
}

// With relatively addressed inputs or outputs the signature tables' counts
// are dropped.
void resetSignatureCounts(ScHost* host, ScCompileState* state) {
  const uint32_t major = state->versionWord >> 8 & 0xFF;
  if (major != 3 && host->deviceKind != kScDeviceKind) return;
  if (!state->hasFlag(kScFlagInputsRelative) && !state->hasFlag(kScFlagDestRelative)) return;
  for (ScSignatureTable* t : {&state->inputTable, &state->outputTable}) {
    t->registerCount = 0;
    t->word1 = t->highestDeclared;
  }
}

uint32_t translateProgram(ScHost* host, ScCompileState* state, ScIlInstruction* work,
                          ScInstruction** cursor) {
  ScProgram* program = state->program;
  const uint32_t type = state->versionWord >> 16;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& phase = program->phases[p];
    program->currentPhase = p;  // the emitters read the phase being translated
    if (p > 0) phase.first = *cursor;
    uint32_t status = translatePhase(host, state, phase, work, cursor);
    if (status != kScOk) return status;
    if (p > 0 && p + 1 < state->phaseCount) phase.last = lastEmitted(*cursor);
    if (p != 0 || type != kScProgramHull) continue;
    const bool fork = program->hullPhaseKind == kHullForkMode;
    if (!scBeginPhaseCode(host, phase.lastIl, cursor, fork ? kPhaseCodeFork : kPhaseCodeJoin,
                          fork ? program->hullForkInstances : program->hullJoinInstances) ||
        !scEmitPhaseOutputs(host, state, cursor))
      return kScBadProgram;
    if (state->phaseCount > 1) {
      makeEndJump(*cursor);
      phase.last = *cursor;
      status = scLinkInstruction(cursor, state, nullptr, 0);
      if (status != kScOk) return status;
    }
  }
  uint32_t status = closeProgram(host, state, cursor);
  if (status != kScOk) return status;
  if (type == kScProgramPixel) {
    status = scCorrectInterpolatedInputs(host, state);
    if (status != kScOk) return status;
  }
  // The nesting counter of guarded calls and of the register stack starts at 0.
  if ((state->stateFlags & kScStateLeadingMovImm) || (program->hasCalls & 1) ||
      (program->flagByte & kScProgramNestingGuard)) {
    status = insertLeadingMovImm(state);
    if (status != kScOk) return status;
  }
  resetSignatureCounts(host, state);
  return kScOk;
}

}  // namespace

void scSetTestLoopHeader(ScLoopHeaderStep step) { gTestLoopHeader = step; }

uint32_t scTranslateIl(ScHost* host, ScCompileState* state) {
  if (!host || !state || !state->program || !state->program->phases || state->phaseCount == 0)
    return kScBadProgram;
  ScProgram* program = state->program;
  program->hullPhaseKind = 1;
  ScInstruction* cursor = scNewInstructionNode(state);
  if (!cursor) return kScOutOfMemory;
  scInitInstructionNode(cursor);
  void* block = nullptr;
  if (scAlloc(host, sizeof(ScIlInstruction), &block) != kScOk || !block) return kScOutOfMemory;
  auto* work = static_cast<ScIlInstruction*>(block);
  program->phases[0].first = cursor;
  const uint32_t status = translateProgram(host, state, work, &cursor);
  scFree(host, block);
  return status;
}
