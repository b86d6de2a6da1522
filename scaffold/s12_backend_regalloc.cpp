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
void scAnalyseHwRegisterLiveness(ScCompileState*) {}
void scAnnotateHwRegisterLiveness(ScCompileState*, uint32_t) {}

