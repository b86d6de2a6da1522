// The register-value services of the back end, until the data-flow and
// register-allocation subsystem is built: the current class's value chains,
// a value's definition and readers, and the driver's allocation steps.
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/compile/steps.h"

namespace {

// The value tables of the current class: the record whose value part the
// program body points at.
ScValueTables* currentTables(ScCompileState* state) {
  ScProgram* program = state ? state->program : nullptr;
  if (!program || !program->curValueTable) return nullptr;
  for (ScValueTables& t : program->classTables)
    if (&t.values == program->curValueTable) return &t;
  return nullptr;
}

}  // namespace

int32_t scValueChainHead(ScCompileState* state, uint32_t key) {
  ScValueTables* t = currentTables(state);
  return t ? t->heads[key % kScValueHashHeads] : kScNoIndex;
}

ScValue* scValueAt(ScCompileState* state, int32_t index) {
  ScValueTables* t = currentTables(state);
  if (!t || index < 0 || uint32_t(index) >= scChunkedArrayCount(&t->values.array)) return nullptr;
  return static_cast<ScValue*>(scChunkedArrayAt(&t->values.array, uint32_t(index)));
}

// ---- the driver's register-value and allocation steps ----
// They leave the program as it is.

void scAnalyseValueWebs(ScCompileState*) {}
uint32_t scAllocatePredicateRegisters(ScCompileState*) { return kScOk; }
uint32_t scAllocateTempRegisters(ScCompileState*) { return kScOk; }
void scAnalyseHwRegisterLiveness(ScCompileState*) {}
void scAnnotateHwRegisterLiveness(ScCompileState*, uint32_t) {}

// Until the rebuild is built: the current class is filled from the node
// lists, phase by phase in list order. Every component an instruction with a
// destination writes becomes a value with a web of its own; every general
// source read becomes a use of the latest earlier value of its id in the
// same phase.
void scRebuildRegisterValues(ScCompileState* state) {
  ScProgram* program = state ? state->program : nullptr;
  ScValueTables* t = currentTables(state);
  if (!program || !t || !program->phases || !t->values.storage) return;
  for (int32_t& head : t->heads) head = -1;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    const ScPhase& phase = program->phases[p];
    const uint32_t phaseFirstValue = t->values.count;
    for (ScInstruction* n = phase.first; n; n = n == phase.last ? nullptr : n->next) {
      for (const ScOperand& s : n->src) {
        if (s.kind != kScKindGeneral && s.kind != 16) continue;
        uint32_t latest = kScNone;
        int32_t cursor = -1;
        for (uint32_t v = scNextValueById(state, s.reg, &cursor); cursor >= 0;
             v = scNextValueById(state, s.reg, &cursor))
          if (v >= phaseFirstValue) latest = v;
        if (latest == kScNone) continue;
        const uint32_t use = scFillUseRecord(&t->uses, n, 0, 0);
        if (scNewUseRecord(state) != kScOk) return;
        scAppendValueUse(state, 0, latest, use);
      }
      if (!(n->opcode & 0x10000)) continue;
      const uint32_t first = n->dst.reg;
      const uint32_t last = (first & 3) + (n->extraComponents > 3 ? 3 : n->extraComponents);
      for (uint32_t c = first & 3; c <= last && c < 4; ++c) {
        const uint32_t value = t->values.count, web = t->webs.count;
        ScValue& v = scValueRecords(&t->values)[value];
        v = ScValue{};
        v.id = (first & ~3u) | c;
        v.def = n;
        v.web = web;
        v.hashNext = v.webNext = v.firstUse = kScNone;
        if (scNewValueRecord(state) != kScOk) return;
        ScWeb& w = scWebRecords(&t->webs)[web];
        w = ScWeb{};
        w.firstValue = value;
        w.firstWebUse = kScNone;
        if (scNewWebRecord(state) != kScOk) return;
      }
    }
  }
}

// Until the per-class rebuild is built only class 0 is filled, and left
// current.
uint32_t scRebuildAllRegisterClasses(ScCompileState* state) {
  scSelectRegisterClass(state, 0);
  const uint32_t status = scResetRegisterValues(state);
  if (status != kScOk) return status;
  scRebuildRegisterValues(state);
  return kScOk;
}

// The definition and the readers of a value, from the current class's
// value and use records.
ScInstruction* scValueDefinition(ScCompileState* state, uint32_t value) {
  const ScValue* v = scValueAt(state, int32_t(value));
  return v && v->def != scPseudoInstruction(kScPseudoEntry) ? v->def : nullptr;
}

ScInstruction* scNextValueUse(ScCompileState* state, uint32_t value, int32_t* cursor) {
  const ScValue* v = cursor ? scValueAt(state, int32_t(value)) : nullptr;
  ScValuePart* uses = state && state->program ? state->program->curUseTable : nullptr;
  if (!v || !uses || !uses->storage) {
    if (cursor) *cursor = -1;
    return nullptr;
  }
  uint32_t u = *cursor < 0 ? v->firstUse
                           : uint32_t(*cursor) < uses->count ? scUseRecords(uses)[*cursor].nextUse
                                                             : kScNone;
  for (uint32_t steps = 0; u < uses->count && steps < uses->count; ++steps) {
    ScInstruction* reader = scUseRecords(uses)[u].instr;
    if (reader != scPseudoInstruction(kScPseudoEntry) &&
        reader != scPseudoInstruction(kScPseudoExit)) {
      *cursor = int32_t(u);
      return reader;
    }
    u = scUseRecords(uses)[u].nextUse;
  }
  *cursor = -1;
  return nullptr;
}
