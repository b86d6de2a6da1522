// The scheduling driver: under option bit 40 or 49 every block of every
// phase gets its unit types and group graph, is analysed, merged and list
// scheduled, then finished; the register values are rebuilt when a step
// rewrote operands.
#include <cstring>

#include "shaderbackend/compile.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/values.h"
#include "shaderbackend/schedule/schedule.h"
#include "sched_rules.h"

namespace {

constexpr uint32_t kFmad = 0x80070000;

bool option(const ScCompileState* s, uint32_t bit) { return s->options >> bit & 1; }

uint32_t blockLength(const ScBlock& b) {
  uint32_t n = 0;
  for (const ScInstruction* i = b.first; i; i = i == b.last ? nullptr : i->next) ++n;
  return n;
}

// The steps of one block, from its graph to its list scheduling. A merge
// that retires a move rewrites the block under its graph (which keeps the
// move's orderings): *rebuild then tells the caller to schedule the block
// again from a graph built anew.
uint32_t scheduleBlock(ScCompileState* state, ScSchedState* s, uint32_t p, uint32_t bi, uint32_t pairing,
                       uint32_t listPairing, bool second, bool mayRebuild, bool* rebuild) {
  ScProgram* program = state->program;
  ScBlock& b = program->phases[p].blocks[bi];
  const bool mode3 = program->schedulingMode == 3;
  *rebuild = false;
  uint32_t status = kScOk;
  scAssignUnitTypes(state, p, bi);
  if (!second && option(state, 40) && option(state, 49)) status = scSplitFmadFeedingSelect(state, p, bi);
  if (int32_t(status) >= 0) status = scBuildGroupDag(p, bi, s);
  if (int32_t(status) < 0) return status;
  const uint32_t length = blockLength(b);
  if (s->groupCount == 0 || length == 1) {
    if (!second && length == 1 && b.first->opcode == kFmad) {
      uint32_t split = 0;
      status = scSplitFmadToPair(p, bi, s, &split);
      program->valuesChanged |= split;
    }
    return status;
  }
  status = scOrderGroupsDepthFirst(s);
  if (status == kScOk) status = scComputeGroupReachability(p, bi, s);
  if (status == kScOk) status = scComputeLevelSpans(s);
  if (status == kScOk) status = scProcessBlockBoundary(p, bi, s);
  if (status == kScOk) scComputeRegisterDeltas(p, bi, s, 0);
  if (status != kScOk || !(pairing || second)) return status;
  const uint32_t selector = second ? 1 : mode3 ? 0 : 2;
  uint32_t merged = 0;
  program->rescheduleBlock = 0;
  status = scMergeCoissueGroups(s, p, bi, selector, &merged);
  program->valuesChanged |= merged;
  const bool retired = program->rescheduleBlock != 0;
  program->rescheduleBlock = 0;
  if (int32_t(status) < 0) return status;
  uint32_t changed = 0;
  status = scListScheduleBlock(p, bi, s, second ? 1 : listPairing, second ? 2 : selector, mode3 ? 1 : 0,
                               &changed);
  *rebuild = int32_t(status) >= 0 && retired && mayRebuild;
  return status;
}

// One sweep over the blocks. `second`: the mode-3 slot-merge sweep.
uint32_t sweep(ScCompileState* state, ScSchedState* s, uint32_t pairing, uint32_t listPairing,
               bool second) {
  ScProgram* program = state->program;
  // The merges look up the values their instructions define and read, and
  // change the tables only by unlinking uses: the lookups answer from an
  // index of the temporaries' values instead of walking their chains.
  const ScValueReadIndex reads(state, kScClassTemp);
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& ph = program->phases[p];
    if (!ph.blocks) continue;
    for (uint32_t bi = kScFirstBlock; bi < ph.blockCount && ph.blocks[bi].valid; ++bi) {
      ScBlock& b = ph.blocks[bi];
      if (b.skip || !b.first) continue;
      // A block is scheduled again once after a retirement; later
      // retirements leave graphs that keep the moves' orderings.
      uint32_t status = kScOk;
      bool rebuild = false;
      for (bool first = true;; first = false) {
        status = scheduleBlock(state, s, p, bi, pairing, listPairing, second, first, &rebuild);
        if (!rebuild) break;
        scFinishBlockSchedule(p, bi, s, 1);
      }
      scFinishBlockSchedule(p, bi, s, 1);
      if (int32_t(status) < 0) return status;
    }
  }
  return kScOk;
}

}  // namespace

void scAssignUnitTypes(ScCompileState* state, uint32_t phase, uint32_t block) {
  if (!state || !state->program || phase >= state->phaseCount) return;
  const ScBlock& b = state->program->phases[phase].blocks[block];
  for (ScInstruction* n = b.first; n; n = n == b.last ? nullptr : n->next)
    n->unitType = scOpcodeUnitType(n->opcode);
}

void scFinishBlockSchedule(uint32_t phase, uint32_t block, ScSchedState* s, uint32_t reset) {
  if (!s || !s->state || !s->state->program) return;
  ScCompileState* state = s->state;
  ScProgram* program = state->program;
  ScHost* host = state->host;
  scFree(host, s->reachStorage);
  s->reachStorage = nullptr;
  s->reachStale = nullptr;
  s->reachStack = nullptr;
  s->reachCursor = nullptr;
  scFree(host, s->liveAcross);
  s->liveAcross = nullptr;
  scFree(host, s->liveIn);
  s->liveIn = nullptr;
  for (uint32_t g = 0; g < s->groupCount + 1 && g < s->groupCapacity; ++g) {
    s->groups[g].memberCount = 0;
    s->groups[g].flags = 0;
    s->groups[g].reach = s->groups[g].multiReach = nullptr;
  }
  if (program->phases && phase < state->phaseCount && program->phases[phase].blocks &&
      block < program->phases[phase].blockCount) {
    const ScBlock& b = program->phases[phase].blocks[block];
    for (ScInstruction* n = b.first; n; n = n == b.last ? nullptr : n->next) {
      scFree(host, n->consumers);
      n->consumers = nullptr;
      n->consumerCount = n->pendingConsumers = 0;
      n->issueGroup = n->issueSlot = -1;
      if (!reset) continue;
      n->waitLevel = n->savedWaitLevel = 0;
      n->graphGroup = n->savedGraphGroup = kScNone;
      n->graphPosition = n->savedGraphPosition = 0;
      n->registerDelta = 0;
      n->claimedRegister = kScNone;
      n->rawRegisterCount = 0;
      memset(n->killMasks, 0, sizeof n->killMasks);
      n->liveOutMask = 0;
      n->waitsForProducer = 0;
      n->savedWaitsForProducer = 0;
    }
  }
  // The edges go back to the pool with the graph: the next block's graph
  // takes them again, cleared, and the chunks stay until the state is freed.
  scRewindSchedEdges(s);
  s->groupCount = s->orderedCount = 0;
  s->ready.count = s->roots.count = 0;
  s->logCount = s->pendingCount = 0;
  for (uint32_t i = 0; i < program->issueGroupCount && program->issueGroups; ++i) {
    ScIssueGroup& g = program->issueGroups[i];
    g.free = 1;
    for (ScInstruction*& m : g.members) m = nullptr;
    g.memberCount = 0;
  }
  program->issueGroupCount = 0;
}

uint32_t scScheduleInstructions(ScCompileState* state, uint32_t pairing, uint32_t listPairing) {
  if (!state || !state->program || !state->program->phases) return kScOk;
  ScProgram* program = state->program;
  program->valuesChanged = 0;
  if (!option(state, 40) && !option(state, 49)) return kScOk;
  if (const uint32_t st = scAllocIssueGroupPool(state); st != kScOk) return st;
  ScSchedState* s = scResetSchedState(state, 0);
  if (!s) {
    scFreeIssueGroupPool(state);
    return kScOutOfMemory;
  }
  uint32_t status = sweep(state, s, pairing, listPairing, false);
  if (int32_t(status) >= 0 && program->valuesChanged) {
    const uint32_t st = scRebuildAllRegisterClasses(state);
    if (int32_t(st) < 0) status = st;
    program->valuesChanged = 0;
  }
  if (int32_t(status) >= 0 && program->schedulingMode == 3 && pairing) {
    scFreeSchedState(s);
    s = scResetSchedState(state, 0);
    if (!s) {
      scFreeIssueGroupPool(state);
      return kScOutOfMemory;
    }
    status = sweep(state, s, pairing, 1, true);
  }
  scFreeSchedState(&program->sched);
  scFreeIssueGroupPool(state);
  if (int32_t(status) < 0) return status;
  if (program->valuesChanged) {
    program->valuesChanged = 0;
    const uint32_t st = scRebuildAllRegisterClasses(state);
    if (int32_t(st) < 0) return st;
  }
  return kScOk;
}
