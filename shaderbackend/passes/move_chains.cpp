// Move-chain coalescing, the source tables it and the zero-compare fold
// read, and moving one use of a value to another reader.
#include "shaderbackend/passes/move_chains.h"

#include "shaderbackend/passes/source_tables.h"
#include "shaderbackend/regalloc/values.h"

namespace {

bool inRanges(const ScSourceRange* rows, uint32_t count, uint32_t field, uint32_t source,
              bool* except) {
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) {
    const ScSourceRange& r = rows[i];
    if (r.source != source && r.source != 3) continue;
    if (except) *except = r.except;
    if (field >= r.first && field <= r.last) found = true;
  }
  return found;
}

uint32_t componentId(uint32_t id, uint32_t c) { return (id & ~3u) | ((id + c) & 3); }

}  // namespace

bool scOpcodeReadsSource(uint32_t opcode, uint32_t source) {
  if (source > 2) return false;
  bool except = false;
  const bool in = inRanges(kScSourceReadRanges, kScSourceReadRangesCount, scOpLow(opcode), source,
                           &except);
  return except ? !in : in;
}

bool scSourceRejectsModifier(uint32_t opcode, uint32_t source) {
  if (source > 2) return false;
  return inRanges(kScNoModifierRanges, kScNoModifierRangesCount, scOpLow(opcode), source, nullptr);
}

uint32_t scReplaceValueUse(ScCompileState* state, ScInstruction* instr, uint32_t operand,
                           ScInstruction* newInstr, uint32_t newOperand, uint32_t component,
                           uint32_t newComponent) {
  if (!state || !state->program || !instr || (operand > 2 && operand != 5)) return 0;
  uint32_t id;
  if (operand == 5)
    id = scNodeGuard(instr).predReg;
  else if (instr->src[operand].kind == kScKindPredicate)
    id = instr->src[operand].reg;
  else
    id = componentId(instr->src[operand].reg, component);
  const uint32_t web = scFindValueWeb(state, id, instr, 1);
  ScProgram* program = state->program;
  if (web == kScNone || web >= program->curWebTable->count) return 0;
  ScValue* values = scValueRecords(program->curValueTable);
  ScUse* uses = scUseRecords(program->curUseTable);
  const uint32_t valueCount = program->curValueTable->count, useCount = program->curUseTable->count;
  uint32_t rewritten = 0, seen = 0;
  for (uint32_t v = scWebRecords(program->curWebTable)[web].firstValue;
       v != kScNone && v < valueCount && seen++ < valueCount; v = values[v].webNext) {
    uint32_t steps = 0;
    for (uint32_t u = values[v].firstUse; u != kScNone && u < useCount && steps++ < useCount;
         u = uses[u].nextUse) {
      if (uses[u].instr != instr || uses[u].operand != operand || uses[u].component != component)
        continue;
      scRedirectUseRecord(state, u, newInstr, newOperand, newComponent);
      ++rewritten;
      break;
    }
  }
  return rewritten;
}
