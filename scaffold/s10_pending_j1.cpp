// Stand-ins for the compile steps other helpers of this round write (token
// readers, IL rewrites, phases, constant propagation, I/O signature): each
// succeeds and does the least the compile driver needs to go on. Deleted
// when the real functions arrive.
#include "shaderbackend/compile/steps.h"

// Vertex and pixel programs only, as the reader takes them.
uint32_t scReadSm3Program(ScHost*, ScCompileState* state, const uint32_t*) {
  const uint32_t kind = state ? state->versionWord >> 16 : 0;
  return kind == kScProgramVertex || kind == kScProgramPixel ? kScOk : kScBadProgram;
}
uint32_t scReadSm4Program(ScHost*, ScCompileState*, const uint32_t*) { return kScOk; }

uint32_t scRewriteIlProgram(ScHost*, ScCompileState*, uint32_t* phaseCount) {
  if (phaseCount) *phaseCount = 1;
  return kScOk;
}
void scRewritePredicatedIfs(ScHost*, ScCompileState*) {}
uint32_t scExpandIndexedSamplers(ScHost*, ScCompileState*) { return kScOk; }

uint32_t scPrepareHullPhases(ScHost*, ScCompileState*, uint32_t*) { return kScOk; }
// One phase record, phase 0 over the whole IL list.
uint32_t scSplitIntoPhases(ScHost* host, ScCompileState* state, uint32_t phaseCount) {
  ScProgram* program = state ? state->program : nullptr;
  if (!program) return kScOk;
  const uint32_t records = phaseCount ? phaseCount : 1;
  void* mem = nullptr;
  if (scAlloc(host, uint32_t(records * sizeof(ScPhase)), &mem) != kScOk) return kScOutOfMemory;
  program->phases = static_cast<ScPhase*>(mem);
  ScPhase& main = program->phases[0];
  main.label = kScNone;
  main.callerHead = main.calleeHead = -1;
  main.firstIl = state->firstIl;
  state->phaseCount = 1;
  return kScOk;
}
uint32_t scBuildCallGraph(ScCompileState*) { return kScOk; }
void scResetCallGraph(ScCompileState*) {}
void scResetIlBlockFlags(ScHost*, ScCompileState*) {}

uint32_t scPropagateIlConstants(ScCompileState*) { return kScOk; }

void scInitSignatureTables(ScCompileState*) {}
void scQueryOutputSignature(ScCompileState*) {}
void scMarkInputRegister0Used(ScCompileState*) {}
uint32_t scSummariseSignature(ScSignatureSummary* summary, const ScSignatureTable*) {
  if (summary) *summary = ScSignatureSummary{};
  return 0;
}
