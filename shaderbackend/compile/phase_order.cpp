// The phase order of a program with calls: the call graph's post-order from
// phase 0 (every callee before its callers), then the phases no call reaches,
// in index order. It is kept in the program body's phase-order array, which
// the program body releases.
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/memory.h"

void scOrderPhases(ScCompileState* state) {
  ScProgram* prog = state ? state->program : nullptr;
  if (!prog || !prog->phases || state->phaseCount == 0) return;
  const uint32_t n = state->phaseCount;
  if (!prog->phaseOrder) {
    void* block = nullptr;
    // Without room the phases keep their index order; nothing else changes.
    if (uint64_t(n) * 4 > UINT32_MAX || scAlloc(state->host, n * 4, &block) != kScOk || !block)
      return;
    prog->phaseOrder = static_cast<uint32_t*>(block);
  }
  uint32_t* order = prog->phaseOrder;
  for (uint32_t i = 0; i < n; ++i) prog->phases[i].onPath = 0;
  uint32_t count = 0;
  if (scPhasePostorder(state, 0, order, &count) != kScOk || count > n) {
    // No room for the walk: the phases keep their index order.
    count = 0;
    for (uint32_t i = 0; i < n; ++i) prog->phases[i].onPath = 0;
  }
  // The walk marks what it reached; the rest follow in index order.
  for (uint32_t p = 0; p < n; ++p) {
    if (!prog->phases[p].onPath && count < n) order[count++] = p;
    prog->phases[p].onPath = 0;
  }
}
