// Set-up and release of one compile's records: the option word, the program
// body and its arrays, the signature tables and the bookkeeping a fresh
// compile starts from; the release of what a compile allocated for itself,
// and of what the compile state still holds when its shader goes.
#include <cstddef>
#include <cstring>

#include "shaderbackend/compile.h"
#include "shaderbackend/compile/prepare.h"
#include "shaderbackend/compile/signature.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/schedule/schedule.h"
#include "shaderbackend/stage_code.h"

namespace {

constexpr uint32_t kIndexableTempRecords = 16;
constexpr uint32_t kFirstScratchElementSize = 24;
constexpr uint32_t kTempCounterStart = 5119, kTempReserveStart = 0, kTempLimitStart = 5135;
constexpr uint32_t kPredicateCounterStart = 2111, kFreshIdCounterStart = 22400;
constexpr uint32_t kSchedulingMode = 2, kSchedulingModeFlagged = 3;
constexpr uint8_t kStateFlagsKept = 0x23;

// Clears the body from its first field after the carved tables on; the
// carving's own settings are made again by the caller.
void clearBodyCounters(ScProgram* program) {
  constexpr size_t from = offsetof(ScProgram, currentPhase);
  std::memset(reinterpret_cast<uint8_t*>(program) + from, 0, sizeof(ScProgram) - from);
  program->loopCounterBase = 0;
  program->systemValuesReg = kScNone;
  program->loopsIntact = 1;  // until a block build finds a loop end unreachable
}

void freeRefList(ScHost* host, ScSignatureRef* ref) {
  while (ref) {
    ScSignatureRef* next = ref->next;
    host->free(ref);
    ref = next;
  }
}

}  // namespace

uint32_t scGetCompileStateSize() { return sizeof(ScCompileState); }

uint32_t scPrepareCompile(ScHost* host, ScCompileState* state) {
  if (!host || !state) return kScBadProgram;
  state->options = host->optionWord & kScCompileOptionMask;

  // The body and the record arrays come out of the pre-scan's scratch heap.
  if (scCreateProgramBody(state) != kScOk) return kScOutOfMemory;
  ScProgram* program = state->program;
  clearBodyCounters(program);
  scPoolInit(state, &program->elementPool, kScElementPoolSize, kScElementPoolBlock);
  program->elementPoolCount = 0;
  scPoolInit(state, &program->notePool, 32, 64);

  scInitSignatureTables(state);

  for (ScConstantBank& bank : state->constantBanks) {
    bank.flags &= ~kScBankReferenced;
    std::memset(bank.usedMask, 0, sizeof bank.usedMask);
    std::memset(bank.definedMask, 0, sizeof bank.definedMask);
    std::memset(bank.masks, 0, sizeof bank.masks);
  }
  state->stateFlags = uint8_t(state->stateFlags & ~kScStateReset5);
  state->constantsUsed = 0;
  state->usedFloatConstants = 0;
  std::memset(program->bodyRecords, 0, sizeof program->bodyRecords);
  std::memset(state->bankSizes, 0, sizeof state->bankSizes);
  state->constantBuffersUsed = 0;
  for (ScLivenessRecord& r : state->liveness) {
    r.flags &= ~1u;
    r.words[0] = r.words[1] = 0;
  }

  std::memset(state->scratchArrays, 0, sizeof state->scratchArrays);
  state->scratchArray4 = nullptr;
  state->scratchArrays[0].count = kFirstScratchElementSize;
  void* temps = nullptr;
  if (scAlloc(host, kIndexableTempRecords * sizeof(ScIndexableTemp), &temps) != kScOk)
    return kScOutOfMemory;
  program->indexableTemps = static_cast<ScIndexableTemp*>(temps);
  program->indexableTempCapacity = kIndexableTempRecords;
  program->indexableTempCount = 0;

  program->tempCounter = kTempCounterStart;
  program->tempReserve = kTempReserveStart;
  program->tempLimit = kTempLimitStart;
  program->predicateCounter = kPredicateCounterStart;
  program->predicatesNamed = 0;
  program->predicatesScanned = 0;
  program->predicateStatus = kScOk;
  program->freshIdCounter = kFreshIdCounterStart;
  program->schedulingMode = host->schedulingFlag ? kSchedulingModeFlagged : kSchedulingMode;
  program->pressureScheduled = 0;
  state->stateFlags = uint8_t((state->stateFlags & kStateFlagsKept) | kScStateRebuildValues);
  state->phaseCount = 0;
  state->loweringFailed = 0;
  state->functionBodyBase = 0;
  // Binding indexes are handed out at first declaration; the group-shared
  // layout starts behind the system area.
  for (ScResourceRecord& r : state->resources) r.binding = kScNone;
  for (ScUavRecord& u : state->uavs) u.bindingIndex = kScNone;
  state->sharedBytes = kScSharedSystemBytes;
  return kScOk;
}

void scReleaseCompile(ScHost* host, ScCompileState* state) {
  if (!state) return;
  if (!host) host = state->host;
  // The branch records live only as long as the compile (instruction encoding).
  if (state->branchTable) scFree(host, state->branchTable);
  state->branchTable = nullptr;
  state->branchCount = state->branchCapacity = 0;
  ScProgram* program = state->program;
  if (program) {
    // Scheduler or dependency-graph arrays a step left behind.
    if (program->sched.state == state) scFreeSchedState(&program->sched);
    for (uint32_t k = 0; k < kScRegisterClasses; ++k) {
      scSelectRegisterClass(state, k);
      scFreeRegisterTables(state);
      ScValueTables& t = program->classTables[k];
      scChunkedArrayFree(&t.values.array, state);
      scChunkedArrayFree(&t.uses.array, state);
      scChunkedArrayFree(&t.webs.array, state);
      t.values.storage = t.uses.storage = t.webs.storage = nullptr;
    }
    // Both work descriptors of every phase: the shared one while class 3 is
    // current, class 0's below.
    scFreeBlockWorkArrays(state);
    scSelectRegisterClass(state, 0);
    program->curValueTable = program->curUseTable = program->curWebTable = nullptr;
    scChunkedArrayFree(&program->hwValues, state);
    scPoolFree(state, &program->elementPool);
    scPoolFree(state, &program->notePool);
    scFreeBlockWorkArrays(state);
    if (program->phases) {
      for (uint32_t i = 0; i < state->phaseCount; ++i) {
        scFree(host, program->phases[i].blocks);
        program->phases[i].blocks = nullptr;
        program->phases[i].cycleEdges = nullptr;
      }
      scFree(host, program->phases);
      program->phases = nullptr;
    }
    scFree(host, program->cycleEdgeStorage);
    program->cycleEdgeStorage = nullptr;
    scFree(host, program->callEdges);
    program->callEdges = nullptr;
    program->callEdgeCapacity = program->callEdgeCount = 0;
    scFree(host, program->indexableTemps);
    program->indexableTemps = nullptr;
    program->indexableTempCount = program->indexableTempCapacity = 0;
  }
  scChunkedArrayFree(&state->ilArray, state);
  scChunkedArrayFree(&state->nodeArray, state);
  std::memset(&state->ilArray, 0, sizeof state->ilArray);
  std::memset(&state->nodeArray, 0, sizeof state->nodeArray);
  state->firstIl = nullptr;
  if (program) {
    scScratchFree(host, program);
    state->program = nullptr;
  }
}

uint32_t scReleaseCompileState(ScHost* host, ScCompileState* state) {
  if (!state) return 0;
  if (host && host->free) {
    for (auto& reg : state->inputTable.entries)
      for (ScSignatureEntry& e : reg) {
        freeRefList(host, e.refs1);
        freeRefList(host, e.refs2);
      }
    for (ScScratchArray& a : state->scratchArrays)
      if (a.data) host->free(a.data);
    if (state->scratchArray4) host->free(state->scratchArray4);
    if (state->pendingHostBuffer) host->free(state->pendingHostBuffer);
    if (state->sharedMemory) host->free(state->sharedMemory);
    if (state->workBuffer) host->free(state->workBuffer);
    // The SM5 interface, function-table and function-body tables.
    if (state->interfaces) host->free(state->interfaces);
    if (state->functionTables) host->free(state->functionTables);
    if (state->functionBodies) host->free(state->functionBodies);
  }
  // The constant slots' video memory belongs to the hardware layer, which
  // releases the slots it does not free itself later: their records stay.
  ScConstantSlot slots[kScConstantSlots];
  std::memcpy(slots, state->constantSlots, sizeof slots);
  std::memset(state, 0, sizeof *state);
  std::memcpy(state->constantSlots, slots, sizeof slots);
  return 0;
}
