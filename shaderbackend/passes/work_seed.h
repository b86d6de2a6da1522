// The work arrays of a solve over all phases: seeding them before the solve
// and reading the solved meet sets back after it.
#pragma once

#include <cstdint>
#include <cstring>

#include "shaderbackend/compile.h"
#include "shaderbackend/regalloc/dataflow.h"

// Rebuilds every phase's work array in `order`: its entry, exit and meet
// sets start full and each in-range block's entry takes that block's gen and
// kill sets. `gen(p, b)` and `kill(p, b)` give block b of phase p's sets of `words` words.
template <class GenOf, class KillOf>
uint32_t scSeedPhaseWorkArrays(ScCompileState* state, uint32_t words, ScWorkOrder order,
                               GenOf&& gen, KillOf&& kill) {
  ScProgram* program = state->program;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    if (const uint32_t st = scPrepareWorkArray(state, p, words, order); st != kScOk) return st;
    ScPhase& ph = program->phases[p];
    ScPhaseWork* w = ph.workArrays;
    if (!w) continue;
    if (w->exitSet) scDfInitFull(w->exitSet, words);
    if (w->sets) scDfInitFull(w->sets, words);
    for (uint32_t i = 0; w->entries && i < w->entryCount; ++i) {
      ScWorkEntry& e = w->entries[i];
      scDfInitFull(e.meet, words);
      if (e.block < int32_t(kScFirstBlock) || uint32_t(e.block) >= ph.blockCount) continue;
      memcpy(e.gen, gen(p, uint32_t(e.block)), size_t(words) * 4);
      memcpy(e.kill, kill(p, uint32_t(e.block)), size_t(words) * 4);
    }
  }
  return kScOk;
}

// Copies each in-range, not skipped block's solved meet set into `dst(p, b)`.
template <class SetOf>
void scReadPhaseMeets(ScCompileState* state, uint32_t words, SetOf&& dst) {
  ScProgram* program = state->program;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& ph = program->phases[p];
    ScPhaseWork* w = ph.workArrays;
    for (uint32_t i = 0; w && w->entries && i < w->entryCount; ++i) {
      const ScWorkEntry& e = w->entries[i];
      if (e.block < int32_t(kScFirstBlock) || uint32_t(e.block) >= ph.blockCount) continue;
      if (ph.blocks[e.block].skip) continue;
      memcpy(dst(p, uint32_t(e.block)), e.meet, size_t(words) * 4);
    }
  }
}
