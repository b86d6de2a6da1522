// The register-value services of the back end, until the data-flow and
// register-allocation subsystem is built: fresh temporary ids, the I/O
// signature marks, the lookup of the current class's value chains, the
// class selection and the walk over the values of one id.
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/compile/steps.h"

namespace {

constexpr uint32_t kPixelTempFirst = 4099;
constexpr uint32_t kDeclaredOnly = 1u << 3;

uint32_t major(const ScCompileState* state) { return state->versionWord >> 8 & 0xFF; }
uint32_t programType(const ScCompileState* state) { return state->versionWord >> 16; }

// Inputs of these programs are marked only where a declaration made them.
bool marksDeclaredInputsOnly(const ScCompileState* state) {
  const uint32_t type = programType(state);
  if (type == kScProgramGeometry) return true;
  if (type == kScProgramVertex || type == kScProgramPixel) return major(state) >= 2;
  return false;
}

// The value tables of the current class: the record whose value part the
// program body points at.
ScValueTables* currentTables(ScCompileState* state) {
  ScProgram* program = state ? state->program : nullptr;
  if (!program || !program->curValueTable) return nullptr;
  for (ScValueTables& t : program->classTables)
    if (&t.values == program->curValueTable) return &t;
  return nullptr;
}

// Whether `node` writes register id `id`: its destination id, or one of the
// consecutive components it writes from there.
bool writesId(const ScInstruction* node, uint32_t id) {
  const uint32_t first = node->dst.reg;
  if ((first & ~3u) != (id & ~3u)) return false;
  const uint32_t last = (first & 3) + (node->extraComponents > 3 ? 3 : node->extraComponents);
  return (id & 3) >= (first & 3) && (id & 3) <= last;
}

// Until the value tables are built from the program, the values of an id are
// the nodes of phase 0 that write it, in list order; a value's index is its
// node's index in the node array.
ScInstruction* nodeAt(ScCompileState* state, uint32_t index) {
  if (index >= scChunkedArrayCount(&state->nodeArray)) return nullptr;
  return static_cast<ScInstruction*>(scChunkedArrayAt(&state->nodeArray, index));
}

}  // namespace

uint32_t scNewTempRegisterId(ScCompileState* state) {
  const uint32_t first = programType(state) == kScProgramPixel ? kPixelTempFirst : kScTempIdFirst;
  ScProgram* program = state->program;
  if (!program) return first + state->declaredTemps;
  uint32_t id = program->tempCounter + 1;
  if (id < kScTempIdFirst || id >= kScTempIdEnd) id = first + state->declaredTemps;
  program->tempCounter = id;
  return id;
}

uint32_t scMarkSignatureComponent(ScCompileState* state, uint32_t reg, uint32_t component,
                             uint32_t input) {
  if (!state || component >= kScComponents) return 0;
  if (input) {
    if (reg >= kScInputRegisters) return 0;
    ScSignatureEntry& e = state->inputTable.entries[reg][component];
    if (!marksDeclaredInputsOnly(state) || (e.flags & kDeclaredOnly)) e.flags |= kScSignatureUsed;
    return 1;
  }
  if (reg >= kScOutputRegisters) return 0;
  state->outputTable.entries[reg][component].flags |= kScSignatureUsed;
  return 1;
}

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
// Only the selection of the current class is carried out (the release of a
// compile walks the classes through it); the rest leave the program as it is.

void scSelectRegisterClass(ScCompileState* state, uint32_t registerClass) {
  ScProgram* program = state ? state->program : nullptr;
  if (!program || registerClass >= kScRegisterClasses) return;
  ScValueTables& t = program->classTables[registerClass];
  program->curValueTable = &t.values;
  program->curUseTable = &t.uses;
  program->curWebTable = &t.webs;
  program->currentClass = registerClass;
  if (!program->phases) return;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& phase = program->phases[p];
    phase.workArrays = registerClass == 0 ? &phase.work[0] : &phase.work[1];
  }
}

uint32_t scResetRegisterValues(ScCompileState*) { return kScOk; }
void scRebuildRegisterValues(ScCompileState*) {}
void scAssignOutputRegisters(ScCompileState*) {}
void scPrepareRegisterAllocation(ScCompileState*) {}
uint32_t scRebuildAllRegisterClasses(ScCompileState*) { return kScOk; }
void scFoldIndexAdds(ScCompileState*) {}
void scAnalyseValueWebs(ScCompileState*) {}
uint32_t scAllocatePredicateRegisters(ScCompileState*) { return kScOk; }
uint32_t scAllocateTempRegisters(ScCompileState*) { return kScOk; }
void scAnalyseHwRegisterLiveness(ScCompileState*) {}
void scAnnotateHwRegisterLiveness(ScCompileState*, uint32_t) {}

uint32_t scNextValueById(ScCompileState* state, uint32_t id, int32_t* cursor) {
  constexpr uint32_t kEnd = 0xFFFFFFFFu;
  if (!state || !cursor || !state->program || !state->program->phases || state->phaseCount == 0)
    return kEnd;
  const ScPhase& phase = state->program->phases[0];
  ScInstruction* n = phase.first;
  if (*cursor >= 0) {
    ScInstruction* at = nodeAt(state, uint32_t(*cursor));
    n = at && at != phase.last ? at->next : nullptr;
  }
  for (; n; n = n == phase.last ? nullptr : n->next) {
    if (writesId(n, id)) {
      *cursor = int32_t(n->index);
      return n->index;
    }
  }
  *cursor = -1;
  return kEnd;
}

ScInstruction* scValueDefinition(ScCompileState* state, uint32_t value) {
  return state ? nodeAt(state, value) : nullptr;
}

// Until webs are built every defined value is a web of its own, numbered by
// the value; its uses are the phase-0 readers of the written id up to the
// next write of it.
int32_t scFindValueWeb(ScCompileState* state, uint32_t value) {
  return state && nodeAt(state, value) ? int32_t(value) : kScNoIndex;
}

ScInstruction* scNextValueUse(ScCompileState* state, uint32_t value, int32_t* cursor) {
  ScInstruction* def = state && cursor ? nodeAt(state, value) : nullptr;
  if (!def || !state->program || !state->program->phases || state->phaseCount == 0) {
    if (cursor) *cursor = -1;
    return nullptr;
  }
  const ScPhase& phase = state->program->phases[0];
  ScInstruction* n = def == phase.last ? nullptr : def->next;
  if (*cursor >= 0) {
    ScInstruction* at = nodeAt(state, uint32_t(*cursor));
    n = at && at != phase.last ? at->next : nullptr;
  }
  const uint32_t id = def->dst.reg;
  for (; n; n = n == phase.last ? nullptr : n->next) {
    for (const ScOperand& s : n->src) {
      if (s.kind != kScKindGeneral && s.kind != 16) continue;
      if (s.reg == id) {
        *cursor = int32_t(n->index);
        return n;
      }
    }
    if (writesId(n, id)) break;
  }
  *cursor = -1;
  return nullptr;
}

// Until allocation exists: temporaries sit at id / 4 in file 0, inputs and
// outputs at their register number in file 1, the fixed predicate id 6144
// is hardware predicate 7 and other predicates count from id 4096.
uint32_t scOperandHwRegister(ScCompileState*, uint32_t kind, uint32_t id, uint32_t* file) {
  uint32_t f = 0, number = 0;
  switch (kind) {
    case kScKindGeneral:
    case 16:
      number = id / 4;
      break;
    case kScKindSpecial1:
    case kScKindInput:
      f = 1;
      number = id;
      break;
    case kScKindPredicate:
      number = id == 6144 ? 7 : (id - 4096) & 7;
      break;
    default:
      number = id;
      break;
  }
  if (file) *file = f;
  return number & 0xFF;
}
