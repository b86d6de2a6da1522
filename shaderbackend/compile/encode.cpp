// Address assignment, the 64-bit instruction words, branch resolution and
// the code output of a compile.
#include "shaderbackend/compile/encode.h"

#include <cstring>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/host.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/isa/hw_opcodes.h"

namespace {

constexpr uint32_t kChipType17 = 17;
constexpr uint32_t kKindTempB = 16;

// Operand layout bits of the opcode word.
constexpr uint32_t kLayDest = 1u << 16, kLaySrcA = 1u << 17, kLaySrcB = 1u << 18,
                   kLayAux = 1u << 19, kLayImm20 = 1u << 20, kLayImm32 = 1u << 22,
                   kLayImm16 = 1u << 23;

uint32_t programType(const ScCompileState* s) { return s->versionWord >> 16; }
uint32_t chipType(const ScCompileState* s) { return s->host ? s->host->chipFamily : 0; }
uint32_t key(uint32_t opcode) { return opcode & 0xFFFF; }

void setField(uint64_t& word, uint32_t lo, uint32_t width, uint64_t value) {
  const uint64_t mask = (width >= 64 ? ~0ull : ((1ull << width) - 1)) << lo;
  word = (word & ~mask) | ((value << lo) & mask);
}

bool isIld(uint32_t opcode) { return key(opcode) >= 0x1100 && key(opcode) <= 0x1107; }
bool isRoundMode(uint32_t opcode) { return key(opcode) >= 0xc10 && key(opcode) <= 0xc13; }
bool isThreeSource(uint32_t opcode) { return key(opcode) < 0x400; }
bool isScaled(uint32_t k) {
  return k <= 0x805 || k == 0xc00 || k == 0xc01 || k == 0xc04 || k == 0xc05 || k == 0xc06 ||
         k == 0xc08 || (k >= 0xd00 && k <= 0xd0f);
}
bool isBranchKey(uint32_t k) { return (k >= 0x1900 && k <= 0x1923) || k == 0xca5; }

// Register number and file of an operand's kind and id; 0xF0 in file 2 for
// immediates and the null register.
uint32_t hwRegister(ScCompileState* state, uint32_t kind, uint32_t id, uint32_t* file) {
  if (kind == kScKindImmediate || kind == kScKindNull) {
    *file = 2;
    return 0xF0;
  }
  uint32_t f = 0;
  const uint32_t n = scOperandHwRegister(state, kind == kScKindRelative ? 0 : kind, id, &f);
  *file = f & 3;
  return n & 0xFF;
}

uint32_t componentMaskLowest(const ScInstruction* n) {
  const uint32_t m = n->componentMask & 0xF;
  for (uint32_t c = 0; c < 4; ++c)
    if (m & (1u << c)) return c;
  return 0;
}

// Pushes a reference record of the node's input component.
uint32_t noteInputReference(ScCompileState* state, const ScInstruction* n) {
  if (n->inputReg < 0 || n->inputComponent < 0) return kScOk;
  if (uint32_t(n->inputReg) >= kScInputRegisters || uint32_t(n->inputComponent) >= kScComponents)
    return kScOk;
  void* block = nullptr;
  if (scAlloc(state->host, sizeof(ScSignatureRef), &block) != kScOk) return kScOutOfMemory;
  auto* ref = static_cast<ScSignatureRef*>(block);
  ScSignatureEntry& e = state->inputTable.entries[n->inputReg][n->inputComponent];
  ref->wordIndex = n->address & 0xFFFF;
  ref->next = e.refs1;
  e.refs1 = ref;
  return kScOk;
}

// Builds the node's word from its opcode and operands.
void encodeNode(ScCompileState* state, ScInstruction* n, bool lastInputLoad) {
  uint32_t opcode = n->opcode;
  uint64_t w = 0;
  setField(w, 0, 8, 0xF0);
  setField(w, 8, 2, 2);
  setField(w, 12, 8, 0xF0);
  setField(w, 20, 2, 2);
  setField(w, 40, 8, 0xF0);
  setField(w, 48, 2, 2);

  uint32_t roundImmediate = kScNone;
  if (isRoundMode(opcode)) {
    roundImmediate = 0x2F0 + 0x4000 * (key(opcode) - 0xc10);
    opcode = schw::kRound;
  }
  const uint32_t k = key(opcode);
  const uint32_t layout = opcode;
  setField(w, 32, 8, k & 0xFF);
  setField(w, 50, 5, k >> 8 & 0x1F);
  if (k == key(schw::kBlr)) {
    setField(w, 32, 8, 4);
    setField(w, 0, 8, 0);
    setField(w, 50, 5, 25);
    setField(w, 8, 4, 2);
    setField(w, 16, 8, 0x26);
  }

  if (n->groupFlags & kScGroupNext) w |= 1ull << 63;
  if (n->groupFlags & kScGroupPair) w |= 1ull << 62;

  if (layout & kLayDest) {
    uint32_t file = 0;
    const uint32_t reg = hwRegister(state, n->dst.kind, n->dst.reg, &file);
    setField(w, 40, 8, reg);
    setField(w, 48, 2, file);
  }
  if (isScaled(k)) setField(w, 24, 2, uint32_t(n->srcShift) & 3);

  if (layout & kLayImm32) {
    setField(w, 0, 32, n->src[0].reg);
    if (opcode == schw::kJump && n->flowKind == 21) state->exitJumpAddress = n->address;
  } else if ((layout & kLaySrcA) && k != key(schw::kBlr)) {
    uint32_t file = 0;
    const ScOperand& a = n->src[0];
    uint32_t reg = hwRegister(state, a.kind, a.reg, &file);
    const bool shifted = k == key(schw::kEmit) || (k >= 0xf00 && k <= 0xfff && k != 0xff0);
    if (shifted) {
      const uint32_t b = componentMaskLowest(n);
      reg = (reg & ~3u) | ((reg - b) & 3u);
    }
    setField(w, 0, 8, reg);
    setField(w, 8, 2, file);
    setField(w, 10, 2, a.modifier);
  }
  if (layout & kLaySrcB) {
    uint32_t file = 0;
    const ScOperand& b = n->src[1];
    setField(w, 12, 8, hwRegister(state, b.kind, b.reg, &file));
    setField(w, 20, 2, file);
    setField(w, 22, 2, b.modifier);
  }
  if (roundImmediate != kScNone) {
    setField(w, 12, 16, roundImmediate);
  } else if (layout & kLayImm16) {
    if (layout & kLayAux) setField(w, 12, 10, n->src[1].reg);
    else setField(w, 12, 16, n->src[1].reg);
  } else if (layout & kLayImm20) {
    setField(w, 12, 20, n->src[1].reg);
  }
  if (isThreeSource(opcode)) {
    uint32_t file = 0;
    const ScOperand& c = n->src[2];
    setField(w, 32, 8, hwRegister(state, c.kind, c.reg, &file));
    setField(w, 26, 2, file);
    setField(w, 28, 2, c.modifier);
  }

  const ScGuard& guard = n->predicates[3];
  if (guard.predUsed) {
    uint32_t file = 0;
    setField(w, 55, 4, hwRegister(state, kScKindPredicate, guard.predReg, &file));
    if (guard.predNegate) w |= 1ull << 59;
  } else if (opcode == schw::kJump && programType(state) != kScProgramPixel) {
    setField(w, 55, 4, 7);
  }
  if (isIld(opcode)) {
    setField(w, 24, 2, lastInputLoad ? 3 : 1);
    setField(w, 8, 4, 0);
  }
  setField(w, 60, 2, n->extraComponents & 3);
  if (isBranchKey(k)) setField(w, 48, 2, 0);
  n->codeWord = w;
}

bool skipsAddress(const ScCompileState* state, const ScInstruction* n) {
  return isIld(n->opcode) && programType(state) == kScProgramVertex &&
         chipType(state) != kChipType17;
}

// Drops NOPs; blocks left without instructions are marked empty.
void cleanBlocks(ScCompileState* state) {
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& phase = state->program->phases[p];
    for (uint32_t b = kScFirstBlock; b < phase.blockCount && phase.blocks[b].valid; ++b) {
      ScBlock& block = phase.blocks[b];
      ScInstruction* n = block.first;
      ScInstruction* const end = block.last ? block.last->next : nullptr;
      while (n && n != end) {
        ScInstruction* const next = n->next;
        if (n->opcode == schw::kNop) scRemoveInstruction(state, p, b, n);
        n = next;
      }
      if (!block.first) block.empty = 1;
    }
  }
}

// The address a branch jumps to; false when the node has no target.
bool branchTarget(ScCompileState* state, const ScPhase& phase, const ScInstruction* n,
                  uint32_t* address) {
  if (n->targetBlock >= 0 && uint32_t(n->targetBlock) < phase.blockCount) {
    const ScBlock& t = phase.blocks[n->targetBlock];
    if (t.first) {
      *address = t.first->address;
      return true;
    }
  }
  if (n->target) {
    *address = n->target->address;
    return true;
  }
  if (n->flowKind == kScFlowCall || n->flowKind == kScFlowCallIndirect) {
    int32_t cursor = -1;
    uint32_t callee = kScNone;
    if (scNextInterfaceCallTarget(state, n->interfaceIndex, &cursor, n->interfaceSlot, &callee) &&
        callee < state->phaseCount && state->program->phases[callee].first) {
      *address = state->program->phases[callee].first->address;
      return true;
    }
  }
  return false;
}

uint32_t resolveBranches(ScCompileState* state) {
  if (scInitBranchTable(state) != kScOk) return kScOutOfMemory;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    const ScPhase& phase = state->program->phases[p];
    for (uint32_t b = kScFirstBlock; b < phase.blockCount && phase.blocks[b].valid; ++b) {
      const ScBlock& block = phase.blocks[b];
      ScInstruction* const end = block.last ? block.last->next : nullptr;
      for (ScInstruction* n = block.first; n && n != end; n = n->next) {
        uint32_t target = 0;
        if (!branchTarget(state, phase, n, &target)) continue;
        const int64_t offset = int64_t(target) - int64_t(n->address);
        const bool jump = n->opcode == schw::kJump;
        // The 18-bit field cannot hold a longer branch: fail the compile
        // rather than encode a wrong offset.
        if (!jump && (offset < kScBranchOffsetMin || offset > kScBranchOffsetMax)) return kScLimit;
        ScBranchRecord* r = scNewBranchRecord(state);
        if (!r) return kScOutOfMemory;
        *r = ScBranchRecord{n->address, target, n->address, n->address, {0, 0, 0}, jump ? 1u : 0u};
        if (jump) setField(n->codeWord, 0, 32, uint32_t(int32_t(offset)));
        else setField(n->codeWord, 12, 18, uint32_t(int32_t(offset)) & 0x3FFFF);
      }
    }
  }
  return kScOk;
}

}  // namespace

uint32_t scInitBranchTable(ScCompileState* state) {
  void* block = nullptr;
  scFree(state->host, state->branchTable);  // a table of an earlier assignment goes first
  state->branchTable = nullptr;
  state->branchCount = state->branchCapacity = 0;
  if (scAlloc(state->host, kScBranchTableStep * sizeof(ScBranchRecord), &block) != kScOk)
    return kScOutOfMemory;
  std::memset(block, 0, kScBranchTableStep * sizeof(ScBranchRecord));
  state->branchTable = static_cast<ScBranchRecord*>(block);
  state->branchCapacity = kScBranchTableStep;
  return kScOk;
}

ScBranchRecord* scNewBranchRecord(ScCompileState* state) {
  if (!state->branchTable) return nullptr;
  if (state->branchCount >= state->branchCapacity) {
    void* table = state->branchTable;
    uint32_t capacity = state->branchCapacity;
    if (scGrowArray(state->host, &table, &capacity, kScBranchTableStep, sizeof(ScBranchRecord)) !=
        kScOk)
      return nullptr;
    state->branchTable = static_cast<ScBranchRecord*>(table);
    state->branchCapacity = capacity;
  }
  ScBranchRecord* r = &state->branchTable[state->branchCount++];
  std::memset(r, 0, sizeof *r);
  return r;
}

uint32_t scFindSignatureComponent(const ScSignatureTable* table, uint32_t reg, uint32_t usage,
                                  uint32_t* component) {
  if (!table || reg >= kScInputRegisters) return 0;
  for (uint32_t c = 0; c < kScComponents; ++c) {
    const ScSignatureEntry& e = table->entries[reg][c];
    if ((e.flags & kScSignatureUsed) && e.usage == usage) {
      if (component) *component = c;
      return 1;
    }
  }
  return 0;
}

uint32_t scAssignAddresses(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return kScBadProgram;
  cleanBlocks(state);
  state->addressCount = 0;
  state->exitJumpAddress = kScNone;
  ScInstruction* first = nullptr;
  for (uint32_t p = 0; p < state->phaseCount && !first; ++p) first = state->program->phases[p].first;
  for (ScInstruction* n = first; n; n = n->next) {
    n->address = state->addressCount;
    if (noteInputReference(state, n) != kScOk) return kScOutOfMemory;
    const bool lastLoad = isIld(n->opcode) && !(n->next && isIld(n->next->opcode));
    encodeNode(state, n, lastLoad);
    if (isIld(n->opcode) && programType(state) == kScProgramVertex &&
        chipType(state) == kChipType17 && state->host->optionWord) {
      n->codeWord |= 1ull << 26;
      if (lastLoad) n->codeWord |= 1ull << 27;
      state->vertexInputLoads = 1;
    }
    if (!skipsAddress(state, n)) ++state->addressCount;
  }
  return resolveBranches(state);
}

uint32_t scWriteProgramCode(ScCompileState* state) {
  if (!state || !state->compiledShader) return kScBadProgram;
  uint32_t hooked = kScOk;
  if (scWriteProgramCodeScaffoldHook(state, &hooked)) return hooked;

  ScCompiledShader* v = state->compiledShader;
  const uint32_t count = state->addressCount;
  void* block = nullptr;
  // One word more for the end word the hand-over appends.
  if (scAlloc(state->host, count * 8 + 8, &block) != kScOk) return kScOutOfMemory;
  auto* out = static_cast<uint64_t*>(block);
  std::memset(out, 0, size_t(count) * 8 + 8);
  uint32_t written = 0;
  ScInstruction* first = nullptr;
  for (uint32_t p = 0; p < state->phaseCount && !first; ++p) first = state->program->phases[p].first;
  for (ScInstruction* n = first; n && written < count; n = n->next)
    if (!skipsAddress(state, n)) out[written++] = n->codeWord;

  const uint32_t type = programType(state);
  constexpr uint32_t regs = kScOutputRegisters < kScInputRegisters ? kScOutputRegisters
                                                                   : kScInputRegisters;
  if (type == kScProgramVertex || type == kScProgramHull || type == kScProgramDomain ||
      type == kScProgramGeometry) {
    for (uint32_t r = 0; r < regs; ++r)
      for (uint32_t c = 0; c < kScComponents; ++c)
        v->outputSignature[r][c] = state->outputTable.entries[r][c];
  } else if (type == kScProgramPixel) {
    for (uint32_t r = 0; r < kScInputRegisters; ++r)
      for (uint32_t c = 0; c < kScComponents; ++c)
        v->inputSignature[r][c] = state->inputTable.entries[r][c];
  }
  v->versionToken = state->tokenStart ? state->tokenStart[0] : state->versionWord;
  v->programType = type;
  v->shaderModel = state->versionWord >> 8 & 0xFF;
  v->compileState = state;
  v->code = static_cast<const uint8_t*>(block);
  v->codeLength = count * 8;
  v->codePair[0] = count;
  v->codePair[1] = 0;
  state->currentVariant = v;
  return kScOk;
}
