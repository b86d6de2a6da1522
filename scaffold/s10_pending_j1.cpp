// Stand-ins for the compile steps that another helper of this round writes
// (IL rewrites and phases): each succeeds and does the least the compile
// driver needs to go on. Deleted when the real functions arrive.
#include "shaderbackend/compile/steps.h"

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

