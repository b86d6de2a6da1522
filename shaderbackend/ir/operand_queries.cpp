// Register queries on ids, signatures and the instruction list, the
// indexable-temporary records, the immediate-range test of integer
// instructions and the source-modifier edits of hardware nodes.
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/ir/regvalues.h"

namespace {

constexpr uint32_t kIndexableGrowth = 16;

// Width of the immediate field by opcode word. Integer arithmetic, shifts
// and compares lose a bit in their signed variants; the bitwise operations
// and the programmable interpolation do not.
constexpr ScImmediateField kImmediateFields[] = {
    {0x84830C80, 10, 1}, {0x84830C81, 10, 1}, {0x84830C82, 10, 1}, {0x84830C83, 10, 1},  // IMUL24I..IMAC16I
    {0x848B0C88, 10, 1}, {0x848B0C89, 10, 1}, {0x848B0C8B, 10, 1},  // IMAXI, IMINI, ICLAMPI
    {0x850F0888, 10, 1}, {0x850F0889, 10, 1}, {0x850F088B, 10, 1},  // IMAX, IMIN, ICLAMP
    {0x8C8B0C84, 10, 1}, {0x8C8B0C86, 10, 1},  // IADDI, ISUBI
    {0x8D0F0884, 10, 1}, {0x8D0F0886, 10, 1},  // IADD, ISUB
    {0x9C8B0C85, 10, 1}, {0x9C8B0C87, 10, 1},  // IADDCI, ISUBCI
    {0x9D0F0885, 10, 1}, {0x9D0F0887, 10, 1},  // IADDC, ISUBC
    {0xA5070880, 10, 1}, {0xA5070881, 10, 1},  // IMUL24, IMUL16
    {0xE5070882, 10, 1}, {0xE5070883, 10, 1},  // IMAC24, IMAC16
    {0x84830C8A, 13, 1}, {0x8507088A, 13, 1},  // ICMPI, ICMP
    {0x84830C8C, 16, 1}, {0x84830C8D, 16, 1}, {0x8507088C, 16, 1}, {0x8507088D, 16, 1},  // shifts
    {0x84831441, 10, 0},  // INTP_PROG_LINEARI
    {0x848B0C8E, 10, 0}, {0x848B0C8F, 10, 0}, {0x848B0C90, 10, 0}, {0x848B0C91, 10, 0},  // NORI..XORI
    {0x850F088E, 10, 0}, {0x850F088F, 10, 0}, {0x850F0890, 10, 0}, {0x850F0891, 10, 0},  // NOR..XOR
};
constexpr uint32_t kImmediateFieldCount = sizeof kImmediateFields / sizeof kImmediateFields[0];

// The destination components (0 to 3, by position among those written) an
// opcode can write at all.
bool writesComponent(const ScInstruction* node, uint32_t i) {
  const uint32_t low = scOpLow(node->opcode);
  switch (low) {
    case 0x0882: case 0x0883: case 0x0802: case 0x11A0: case 0x11B0:
      return i == 0;
    case 0x0400: case 0x0500:
      return i <= 1;
    case 0x1810: case 0x1811: case 0x1814: case 0x1815: case 0x1818: case 0x1819:
      return node->sampleWriteMask() >> i & 1;
    default:
      break;
  }
  if (low >= 0x1880 && low <= 0x18B0) return node->sampleWriteMask() >> i & 1;
  if (low >= 0x0F00 && low <= 0x0FFF) return node->componentMask >> i & 1;
  return true;
}

uint32_t editModifier(ScInstruction* node, uint32_t source, uint32_t fromNone,
                      uint32_t fromNegate) {
  if (!node || source >= 3) return kScHwModNone;
  uint32_t& m = node->src[source].modifier;
  const uint32_t old = m;
  if (old == kScHwModNone) m = fromNone;
  else if (old == kScHwModNegate) m = fromNegate;
  return old;
}

}  // namespace

uint32_t scIsRegisterIdC6Range(const ScInstruction* node, uint32_t id) {
  if (node && (node->operandFlags & kScOperandWideRange)) return id > 0xC6FFF;
  return id >= kScIdInputBase && id <= 0xC6FFF;
}

uint32_t scFirstUsedSignatureRegister(const ScCompileState* state, uint32_t flagged,
                                      uint32_t component) {
  if (!state || component >= kScComponents) return 0;
  const uint32_t registers = flagged ? kScOutputRegisters : kScInputRegisters;
  for (uint32_t r = 0; r < registers; ++r) {
    const ScSignatureEntry& e = flagged ? state->outputTable.entries[r][component]
                                        : state->inputTable.entries[r][component];
    if (e.flags & kScSignatureUsed) return (flagged ? kScIdOutputBase : kScIdInputBase) + component + 4 * r;
  }
  return 0;
}

int32_t scPackSm3RegisterNumber(const ScCompileState* state, const ScOperand* operand) {
  if (!state || !operand || (state->versionWord >> 8 & 0xFF) > 3) return -1;
  const uint32_t id = operand->reg;
  const uint32_t bank = id >> 14, reg = id >> 2 & 0xFFF, component = id & 3;
  return int32_t((64 * bank + 4 * reg + component) & 0x7FF);
}

ScIndexableTemp* scFindIndexableTemp(ScCompileState* state, uint32_t regNumber) {
  ScProgram* program = state ? state->program : nullptr;
  if (!program || !program->indexableTemps) return nullptr;
  for (uint32_t i = 0; i < program->indexableTempCount; ++i)
    if (program->indexableTemps[i].regNumber == regNumber) return &program->indexableTemps[i];
  return nullptr;
}

ScIndexableTemp* scFindOperandArray(ScCompileState* state, int64_t array) {
  const ScProgram* program = state ? state->program : nullptr;
  if (!program || array < 0 || uint64_t(array) + program->indexableTempBase > UINT32_MAX)
    return nullptr;
  return scFindIndexableTemp(state, uint32_t(uint64_t(array) + program->indexableTempBase));
}

uint32_t scAddIndexableTemp(ScCompileState* state) {
  ScProgram* program = state ? state->program : nullptr;
  if (!program) return kScOutOfMemory;
  void* array = program->indexableTemps;
  uint32_t capacity = program->indexableTempCapacity;
  if (!array || capacity == 0) {
    // No array yet: make the first records, whose first is the spare.
    array = nullptr;
    capacity = 0;
    if (scGrowArray(state->host, &array, &capacity, kIndexableGrowth, sizeof(ScIndexableTemp)))
      return kScOutOfMemory;
    program->indexableTemps = static_cast<ScIndexableTemp*>(array);
    program->indexableTempCapacity = capacity;
    program->indexableTempCount = 0;
    return kScOk;
  }
  if (program->indexableTempCount >= capacity) return kScOutOfMemory;  // no spare to commit
  // The spare after this one must exist before the record is committed, so
  // a failed growth leaves the array as it was.
  if (program->indexableTempCount + 1 == capacity) {
    if (scGrowArray(state->host, &array, &capacity, kIndexableGrowth, sizeof(ScIndexableTemp)))
      return kScOutOfMemory;
    program->indexableTemps = static_cast<ScIndexableTemp*>(array);
    program->indexableTempCapacity = capacity;
  }
  ++program->indexableTempCount;
  return kScOk;
}

const ScImmediateField* scImmediateFieldTable(uint32_t* count) {
  if (count) *count = kImmediateFieldCount;
  return kImmediateFields;
}

uint32_t scImmediateOutOfRange(const ScInstruction* node, uint32_t source) {
  if (!node || source >= 3) return 1;
  uint32_t bits = 0;
  bool reduces = false;
  for (const ScImmediateField& f : kImmediateFields)
    if (f.opcode == node->opcode) {
      bits = f.bits;
      reduces = f.signedReduces;
      break;
    }
  if (reduces && node->isSigned() && bits > 0) --bits;
  return node->src[source].reg >= (1u << bits) ? 1 : 0;
}

uint32_t scIsWrittenBetween(const ScInstruction* from, const ScInstruction* to, uint32_t id,
                            uint32_t kind) {
  for (const ScInstruction* n = from; n && n != to; n = n->next) {
    if (!n->writesDest() || n->dst.kind != kind) continue;
    const uint32_t reg = n->dst.reg;
    // Components repeat after four, so four positions cover every id.
    const uint32_t last = n->extraComponents < 3 ? n->extraComponents : 3;
    for (uint32_t i = 0; i <= last; ++i) {
      if (!writesComponent(n, i)) continue;
      if (((reg & ~3u) | ((reg + i) & 3)) == id) return 1;
    }
  }
  return 0;
}

uint32_t scHasSingleValue(ScCompileState* state, uint32_t id) {
  const bool grouped = id >= kScIdIndexableBase;
  const uint32_t key = grouped ? id & ~0xFFu : id;
  const uint32_t group = (id - kScIdIndexableBase) >> 8;
  uint32_t count = 0;
  // A chain never holds more values than the table; a longer walk is a loop.
  uint32_t steps = 0;
  const uint32_t limit = state && state->program && state->program->curValueTable
                             ? scChunkedArrayCount(&state->program->curValueTable->array)
                             : 0;
  for (int32_t i = scValueChainHead(state, key & 0xFF); i != kScNoIndex && steps <= limit; ++steps) {
    const ScValue* v = scValueAt(state, i);
    if (!v) break;
    if (v->id == key || (grouped && (v->flags & kScValueGrouped) && v->group == group)) ++count;
    i = v->hashNext;
  }
  return count == 1;
}

uint32_t scNegateHwSourceModifier(ScInstruction* node, uint32_t source) {
  return editModifier(node, source, kScHwModNegate, kScHwModNone);
}
uint32_t scAbsHwSourceModifier(ScInstruction* node, uint32_t source) {
  return editModifier(node, source, kScHwModAbs, kScHwModNegAbs);
}
uint32_t scNegAbsHwSourceModifier(ScInstruction* node, uint32_t source) {
  return editModifier(node, source, kScHwModNegAbs, kScHwModAbs);
}
