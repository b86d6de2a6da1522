// The hardware register of an operand after allocation, and the register
// scans of the I/O signature tables.
#include "shaderbackend/regalloc/hw_registers.h"

#include "shaderbackend/host.h"
#include "shaderbackend/regalloc/values.h"

namespace {

constexpr uint32_t kNoValue = 0xFFFFFFFF;
constexpr uint32_t kChipOwnInputs = 17;
constexpr uint32_t kOpSampleFamily = 1u << 21;
constexpr uint32_t kItms = 0x84820E01;
// Exports and stores among 0x1800 + k: the k whose bit is set.
constexpr uint32_t kExportStoreBits = 0x0CCC3DE3;
// Fixed predicates.
constexpr uint32_t kPredicateLiveOnEntry = 6144;
constexpr uint32_t kFixedPredicateFirst = 5136, kFixedPredicateLast = 5152;

bool realInstruction(const ScInstruction* instr) {
  return instr && instr != scPseudoInstruction(kScPseudoEntry);
}

bool isReduction(uint32_t low) { return low >= 0x1880 && low <= 0x18B0; }

// Loads and reductions whose written components follow the memory mask.
bool isMemoryLoad(uint32_t low) {
  switch (low) {
    case 0x1810: case 0x1811: case 0x1814: case 0x1815: case 0x1818: case 0x1819:
      return true;
    default:
      return isReduction(low);
  }
}

// Instructions whose written destination may have a value only on another
// component of the register: ITMS, the exports and stores, the reductions.
bool readsSiblings(uint32_t opcode) {
  if (opcode == kItms) return true;
  const uint32_t low = scOpLow(opcode);
  if (low >= 0x1800 && low <= 0x181B) return kExportStoreBits >> (low - 0x1800) & 1;
  return isReduction(low);
}

uint32_t nextComponentId(uint32_t id) { return (id & ~3u) | ((id + 1) & 3); }

// Moves a written id onto the first component at or after its own that the
// instruction's write mask holds.
uint32_t adjustToWriteMask(const ScInstruction* instr, uint32_t id) {
  uint32_t mask = 0;
  if (instr->opcode & kOpSampleFamily)
    mask = instr->componentMask & 0xF;
  else if (isMemoryLoad(scOpLow(instr->opcode)))
    mask = instr->sampleWriteMask() & 0xF;
  else
    return id;
  for (uint32_t c = (id - instr->dst.reg) & 3; c < 4 && !(mask >> c & 1); ++c)
    id = nextComponentId(id);
  return id;
}

// The colour of the web of value `valueIndex` of the current class, offset
// by the element for array elements; false when there is no such value.
bool valueColour(ScCompileState* state, uint32_t valueIndex, uint32_t id, uint32_t* colour) {
  const ScProgram* program = state->program;
  if (valueIndex == kNoValue || !program) return false;
  const ScValuePart* values = program->curValueTable;
  const ScValuePart* webs = program->curWebTable;
  if (!values || !values->storage || valueIndex >= values->count) return false;
  const ScValue& v = static_cast<const ScValue*>(values->storage)[valueIndex];
  if (!webs || !webs->storage || v.web >= webs->count) return false;
  uint32_t n = static_cast<const ScWeb*>(webs->storage)[v.web].colour;
  // A web no allocation has coloured has no register yet.
  if (n == kScNone) return false;
  if (v.flags & kScValueGrouped) n += id - v.id;
  *colour = n;
  return true;
}

uint32_t generalRegister(ScCompileState* state, uint32_t given, const ScInstruction* instr,
                         uint32_t isUse) {
  uint32_t id = given;
  if (!isUse && realInstruction(instr)) id = adjustToWriteMask(instr, given);
  uint32_t n = 0;
  if (valueColour(state, scLookupClass0Value(state, id, instr, isUse), id, &n)) {
    if (id != given) n = (n & ~3u) | ((n + given - id) & 3);
    return n;
  }
  if (!realInstruction(instr) || !readsSiblings(instr->opcode)) return 0;
  for (uint32_t k = 1; k < 4; ++k) {
    const uint32_t sibling = (id & ~3u) | ((id + k) & 3);
    uint32_t d = 0;
    if (valueColour(state, scLookupClass0Value(state, sibling, instr, isUse), sibling, &d))
      return (d & ~3u) | ((d - k) & 3);
  }
  return 0;
}

uint32_t predicateRegister(ScCompileState* state, uint32_t id, const ScInstruction* instr,
                           uint32_t isUse) {
  if (id == kPredicateLiveOnEntry) return 7;
  if (id >= kFixedPredicateFirst && id <= kFixedPredicateLast)
    return 12 + (id - kFixedPredicateFirst) / 4;
  uint32_t n = 0;
  return valueColour(state, scLookupClass1Value(state, id, instr, isUse), id, &n) ? n : 0;
}

// Kind 6: the input register that the signature gave the input, in programs
// that read inputs through the signature.
uint32_t inputRegister(const ScCompileState* state, uint32_t id) {
  const uint32_t type = state->versionWord >> 16;
  const bool chip17 = state->host && state->host->chipFamily == kChipOwnInputs;
  if (type == kScProgramDomain || type == kScProgramHull || (type == kScProgramVertex && chip17))
    return id;
  if (id >= kScInputRegisters) return 0;
  return uint32_t(int32_t(state->inputTable.entries[id][0].location) / 4);
}

uint32_t nextRegister(const ScSignatureTable* table, uint32_t* cursor, uint8_t bit) {
  if (!table || !cursor) return 0;
  for (uint32_t r = *cursor; r < kScInputRegisters; ++r)
    for (const ScSignatureEntry& e : table->entries[r])
      if (e.flags & bit) {
        *cursor = r;
        return 1;
      }
  return 0;
}

}  // namespace

uint32_t scOperandHwRegister(ScCompileState* state, const ScHwOperand* operand,
                             const ScInstruction* instr, uint32_t isUse, ScHwRegister* out) {
  if (!out) return 0;
  out->relative = 0;
  if (!state || !operand) return 0;
  const uint32_t id = operand->id;
  uint32_t cls = kScHwClassSpecial, number = 0;
  switch (operand->kind) {
    case 0:
      cls = kScHwClassGeneral;
      number = generalRegister(state, id, instr, isUse);
      break;
    case 2: number = predicateRegister(state, id, instr, isUse); break;
    case 4: number = 64; break;
    case 5: number = 32; break;
    case 6:
      cls = kScHwClassGeneral;
      number = inputRegister(state, id);
      break;
    case 7: case 8: case 16:
      cls = kScHwClassGeneral;
      number = id;
      break;
    case 9: number = 240; break;
    case 10: number = 96; break;
    case 11: number = 36; break;
    case 12: number = 37; break;
    case 13: number = 80; break;
    case 14: return 1;  // constants: no register of their own
    case 17: number = id; break;
    case 18: number = 47; break;
    case 19: number = 0x80 | (id & 0xF); break;
    case 33: number = 0x78 | (id & 3); break;
    case 34: number = 0x70 | (id & 1); break;
    case 35:
      cls = kScHwClassBanked;
      number = id;
      break;
    case 36: case 37: case 38: case 39: case 40:
      number = 16 + (operand->kind - 36);
      break;
    default:
      return 0;
  }
  out->cls = cls;
  out->number = number;
  return 1;
}

uint32_t scNextUsedIoRegister(const ScSignatureTable* table, uint32_t* cursor) {
  return nextRegister(table, cursor, kScSignatureUsed);
}

uint32_t scNextMarkedIoRegister(const ScSignatureTable* table, uint32_t* cursor) {
  return nextRegister(table, cursor, kScSignatureDeclared);
}
