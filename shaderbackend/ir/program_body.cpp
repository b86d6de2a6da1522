// The program body and the compile's big record arrays, carved from the
// scratch heap at the sizes the pre-scan estimated; and the release of the
// current register class's tables and the phases' work arrays.

#include <cstring>

#include "shaderbackend/ir/memory.h"

namespace {

constexpr uint32_t kFirstBackendTemp = 5119;
constexpr uint32_t kFirstBackendPredicate = 2111;
constexpr uint32_t kSmallClassValues = 512, kSmallClassUses = 1024, kSmallClassWebs = 512;

// count × 1.5 + 20, in single precision, truncated.
uint32_t estimate(uint32_t count) {
  const float v = float(count) * 1.5f + 20.0f;
  return v >= 4294967040.0f ? UINT32_MAX : uint32_t(v);
}

uint32_t plusSlack(uint64_t count) {
  const uint64_t v = count + 20;
  return v > UINT32_MAX ? UINT32_MAX : uint32_t(v);
}

uint32_t initPart(ScValuePart& part, uint32_t elementSize, uint32_t capacity,
                  ScCompileState* state) {
  if (scChunkedArrayInit(&part.array, elementSize, capacity, state, 0) != kScOk)
    return kScOutOfMemory;
  part.storage = part.array.data;
  return kScOk;
}

uint32_t initClass(ScValueTables& t, uint32_t values, uint32_t uses, uint32_t webs,
                   ScCompileState* state) {
  for (int32_t& head : t.heads) head = -1;
  if (initPart(t.values, sizeof(ScValue), values, state) != kScOk ||
      initPart(t.uses, sizeof(ScUse), uses, state) != kScOk ||
      initPart(t.webs, sizeof(ScWeb), webs, state) != kScOk)
    return kScOutOfMemory;
  return kScOk;
}

// Clears a table part's records and marks it empty. Records are written
// only below the array's next free slot and in that slot (before they are
// committed), so the rest of the storage is still zero from the heap or the
// last clear: only that much is zeroed.
void releasePart(ScValuePart* part) {
  if (!part || !part->storage) return;
  for (ScChunkedArray* c = &part->array; c && c->data; c = c->nextChunk) {
    const uint64_t written = uint64_t(c->used) + 1 < c->capacity ? uint64_t(c->used) + 1 : c->capacity;
    memset(c->data, 0, size_t(written) * c->elementSize);
    c->used = 0;
  }
  part->storage = nullptr;
}

}  // namespace

uint32_t scCreateProgramBody(ScCompileState* state) {
  if (!state || !state->host) return kScOutOfMemory;
  void* body = nullptr;
  if (scScratchAlloc(state->host, sizeof(ScProgram), &body) != 0) return kScOutOfMemory;
  auto* program = static_cast<ScProgram*>(body);
  state->program = program;
  program->tempCounter = kFirstBackendTemp;
  program->predicateCounter = kFirstBackendPredicate;
  program->systemValuesReg = kScNone;
  program->systemValuesMoved = 0;
  program->loopsIntact = 1;

  const ScPrescanCounts& n = state->prescan;
  if (scChunkedArrayInit(&state->ilArray, sizeof(ScIlInstruction), estimate(n.ilRecords), state,
                         1) != kScOk)
    return kScOutOfMemory;
  state->firstIl = reinterpret_cast<ScIlInstruction*>(state->ilArray.data);

  if (scChunkedArrayInit(&state->nodeArray, sizeof(ScInstruction),
                         plusSlack(uint64_t(n.hwInstructions) * 2), state, 1) != kScOk)
    return kScOutOfMemory;

  for (uint32_t k = 0; k < 2; ++k)
    if (initClass(program->classTables[k], estimate(n.values), estimate(n.uses),
                  estimate(n.values), state) != kScOk)
      return kScOutOfMemory;
  if (scChunkedArrayInit(&program->hwValues, sizeof(ScValue), plusSlack(n.values), state, 0) !=
      kScOk)
    return kScOutOfMemory;
  for (uint32_t k = 2; k < kScRegisterClasses; ++k)
    if (initClass(program->classTables[k], kSmallClassValues, kSmallClassUses, kSmallClassWebs,
                  state) != kScOk)
      return kScOutOfMemory;

  // Register class 0 is the current one until a pass selects another.
  program->currentClass = 0;
  program->curValueTable = &program->classTables[0].values;
  program->curUseTable = &program->classTables[0].uses;
  program->curWebTable = &program->classTables[0].webs;
  program->nodeStorage = reinterpret_cast<ScInstruction*>(state->nodeArray.data);
  return kScOk;
}

void scFreeRegisterTables(ScCompileState* state) {
  ScProgram* program = state ? state->program : nullptr;
  if (!program) return;
  releasePart(program->curValueTable);
  releasePart(program->curUseTable);
  releasePart(program->curWebTable);
}

void scFreeBlockWorkArrays(ScCompileState* state) {
  ScProgram* program = state ? state->program : nullptr;
  if (!program) return;
  scFree(state->host, program->phaseOrder);
  program->phaseOrder = nullptr;
  if (!program->phases) return;
  for (uint32_t i = 0; i < state->phaseCount; ++i) {
    ScPhaseWork* work = program->phases[i].workArrays;
    if (!work) continue;
    scFree(state->host, work->entries);
    scFree(state->host, work->sets);
    work->entries = nullptr;
    work->sets = nullptr;
    work->exitSet = nullptr;
    work->blockSets = nullptr;
    work->entryCount = 0;
    work->entryCapacity = 0;
    work->setBytes = 0;
  }
}
