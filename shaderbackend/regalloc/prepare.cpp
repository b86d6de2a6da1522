// Before allocation every relatively addressed output or array access gets
// an explicit address temporary, computed by an IADD_INDEX in front of it,
// and every constant-file operand is loaded by a CLD. Once the value tables
// are rebuilt the IADD_INDEX become IADDI and their readers link to them.
#include "shaderbackend/regalloc/prepare.h"

#include <initializer_list>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/regalloc/values.h"
#include "shaderbackend/isa/hw_opcodes.h"

namespace {

constexpr uint32_t kKindIndexedBank = kScKindSpecial1;  // register type 1
constexpr uint32_t kKindArray = kScKindRelative;        // register type 20
constexpr uint32_t kKindForward = 11;                   // forwarding register of a CLD
constexpr uint32_t kIndexKindAddress = 2;
constexpr uint32_t kInstanceGuard = 6168;
constexpr uint8_t kHullControlPoint = 1u << 3;  // the destination's hull flags byte
constexpr uint64_t kOptionForwardConstants = 1ull << 12;

bool indexedKind(uint32_t kind) { return kind == kKindIndexedBank || kind == kKindArray; }

// Whether source `i` of an opcode is read: bits 17 and 18 for sources 0 and
// 1, source 2 for the three-source opcodes.
bool readsSource(uint32_t opcode, uint32_t i) {
  const uint32_t low = scOpLow(opcode);
  if (i == 0) return opcode & (1u << 17);
  if (i == 1) return opcode & (1u << 18);
  return low < 1024 || (low >= 6154 && low <= 6157);
}

// The fresh temporary of the address counter: 4 x n - 67200.
uint32_t freshId(ScProgram* program) {
  ++program->freshIdCounter;
  return 4 * program->freshIdCounter - 67200;
}

void setImmediate(ScOperand& o, uint32_t value) {
  o.kind = kScKindImmediate;
  o.reg = value;
  o.modifier = kScHwModNone;
  o.relBase = -1;
  o.addressLink = nullptr;
}

void clearDestModifiers(ScDestOperand& d) {
  d.ilCopy[0] = 0;
  d.ilCopy[1] = 0;
}

// Walks the instructions of every valid, not skipped block from block 2 on,
// in every phase, first to last. `visit` may insert around the instruction;
// the walk goes on from the node that followed it.
template <typename Visit>
uint32_t forEachInstruction(ScCompileState* state, Visit visit) {
  ScProgram* program = state ? state->program : nullptr;
  if (!program || !program->phases) return kScOk;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& phase = program->phases[p];
    if (!phase.blocks) continue;
    for (uint32_t b = kScFirstBlock; b < phase.blockCount && phase.blocks[b].valid; ++b) {
      ScBlock& block = phase.blocks[b];
      if (block.skip || !block.first) continue;
      ScInstruction* n = block.first;
      while (n) {
        const bool last = n == block.last;
        ScInstruction* const next = n->next;
        const uint32_t status = visit(phase, n);
        if (status != kScOk) return status;
        if (last) break;
        n = next;
      }
    }
  }
  return kScOk;
}

// Hull programs whose patches are spread over several lanes address a
// control-point output per lane: the offset keeps the patch's first lane,
// and the lane's instance guard moves by the lane within the patch.
uint32_t laneOffset(ScCompileState* state, const ScPhase& phase, ScInstruction* n, uint32_t a) {
  const ScProgram* program = state->program;
  if ((state->versionWord >> 16) != kScProgramHull || !(state->hullModeFlags & kScHullMultiLane) ||
      !(n->dst.componentBits & kHullControlPoint))
    return a;
  const uint32_t c = program->lanesPerPatch ? program->lanesPerPatch : 1;
  const uint32_t d = (c - 1) & (a / 4);
  if (d == 0) return a;
  for (ScInstruction* m = n->prev; m && m != phase.first; m = m->prev) {
    if (m->opcode == schw::kMovImm && m->dst.kind == kScKindPredicate &&
        m->dst.reg == kInstanceGuard) {
      m->src[0].reg <<= d;
      break;
    }
  }
  return 4 * c * (a / 4 / c);
}

uint32_t assignIndexAdds(ScCompileState* state, const ScPhase& phase, ScInstruction* n) {
  if (indexedKind(n->dst.kind)) {
    const uint32_t b = laneOffset(state, phase, n, n->dst.relReg);
    const uint32_t t = scInsertIndexAdd(state, n, n->dst.reg, b, &n->dst.addressLink,
                                        uint16_t(n->dst.relBase));
    if (t == kScNone) return kScOutOfMemory;
    n->dst.reg = t;
    n->dst.relReg = 0;
  }
  for (ScOperand& s : n->src) {
    if (!indexedKind(s.kind)) continue;
    const uint32_t t =
        scInsertIndexAdd(state, n, s.reg, s.relReg, &s.addressLink, uint16_t(s.relBase));
    if (t == kScNone) return kScOutOfMemory;
    s.reg = t;
    s.relReg = 0;
  }
  return kScOk;
}

// ---- constant loads ----

bool isMove(uint32_t opcode) {
  const uint32_t low = scOpLow(opcode);
  return low == scOpLow(schw::kMov) || low == scOpLow(schw::kFmov);
}

bool sameLow(uint32_t opcode, uint32_t word) { return scOpLow(opcode) == scOpLow(word); }

// Instructions whose constant operands load one component.
bool loadsOneComponent(uint32_t opcode) {
  const uint32_t low = scOpLow(opcode);
  if (sameLow(opcode, schw::kItml) || sameLow(opcode, schw::kLd) ||
      sameLow(opcode, schw::kImul32))
    return true;
  return low >= 4097 && low <= 5184 && !sameLow(opcode, schw::kSmRdInd) &&
         !sameLow(opcode, schw::kSmWrInd);
}

// Opcodes that never read a constant through the forwarding register.
bool refusesForwarding(uint32_t opcode) {
  for (uint32_t w : {schw::kSetsr, schw::kBfi, schw::kBfe, schw::kSetoi, schw::kSetwi,
                     schw::kSetowi})
    if (sameLow(opcode, w)) return true;
  return false;
}

bool specialKind(uint32_t kind) { return kind == 5 || kind == 11 || kind == 12 || kind == 18; }

// The MOV or FMOV itself becomes the load; a destination modifier moves to
// an FMOV behind it.
uint32_t loadInPlace(ScCompileState* state, ScInstruction* n) {
  const uint32_t address = scConstantAddress(n->src[0].reg);
  if (n->dst.ilCopy[0] != 0 || n->dst.ilCopy[1] != 0) {
    ScInstruction* at = n;
    if (scInsertInstruction(&at, state, nullptr, 0) != kScOk) return kScOutOfMemory;
    at->opcode = schw::kFmov;
    at->dst = n->dst;
    at->extraComponents = n->extraComponents;
    at->setAddressMask(n->addressMask());
    // The modifier applies only where the load wrote.
    for (uint32_t g = 0; g < kScGuards; ++g) at->predicates[g] = n->predicates[g];
    ScOperand& s = at->src[0];
    s.kind = n->dst.kind;
    s.reg = n->dst.reg;
    s.modifier = kScHwModNone;
    s.setComponent(n->dst.component());
    clearDestModifiers(n->dst);
  }
  n->opcode = schw::kCld;
  setImmediate(n->src[0], address);
  return kScOk;
}

// A CLD in front of the instruction's issue group, loading source `k`.
uint32_t loadInFront(ScCompileState* state, ScInstruction* n, uint32_t k, bool* special) {
  ScOperand& operand = n->src[k];
  const uint32_t constant = operand.reg;
  const bool scalar = operand.latencyFlags & kScOperandScalar;
  ScInstruction* cld = n;
  if (scInsertInstruction(&cld, state, nullptr, 1) != kScOk) return kScOutOfMemory;
  // The node it now stands in front of keeps no block-start mark of its own.
  ScInstruction* const front = cld->next;
  if (front && front->isBranchTarget()) scRetargetBranches(state, front->phaseIndex, front, cld);

  cld->opcode = schw::kCld;
  cld->extraComponents = loadsOneComponent(n->opcode) || scalar ? 0 : n->extraComponents;
  for (uint32_t g = 0; g < kScGuards; ++g) cld->predicates[g] = n->predicates[g];
  clearDestModifiers(cld->dst);
  setImmediate(cld->src[0], scConstantAddress(constant));
  const uint32_t t = freshId(state->program);
  cld->dst.reg = t;

  const uint32_t cls = scOpcodeExecutionClass(n->opcode);
  if ((state->options & kOptionForwardConstants) && !*special && !refusesForwarding(n->opcode) &&
      cls >= 4 && cls <= 6) {
    cld->groupFlags |= kScGroupNext | kScGroupPair;
    cld->groupNext = cld->next;
    cld->chainLink = n;
    cld->dst.kind = kKindForward;
    const bool single = n->extraComponents == 0;
    for (uint32_t j = k + 1; j < 3; ++j) {
      ScOperand& later = n->src[j];
      if (later.kind != kScKindConstant || later.reg != constant) continue;
      if (!single && bool(later.latencyFlags & kScOperandScalar) != scalar) continue;
      later.kind = kKindForward;
      later.reg = t;
    }
    operand.kind = kKindForward;
    operand.reg = t;
    *special = true;
    return kScOk;
  }
  cld->dst.kind = kScKindGeneral;
  cld->setAddressMask(0xF);
  operand.kind = kScKindGeneral;
  operand.reg = t;
  return kScOk;
}

uint32_t loadConstants(ScCompileState* state, ScInstruction* n) {
  bool special = false;
  for (const ScOperand& s : n->src) special = special || specialKind(s.kind);
  for (uint32_t k = 0; k < 3; ++k) {
    ScOperand& s = n->src[k];
    if (s.kind != kScKindConstant) continue;
    if (k == 0 && isMove(n->opcode) && s.modifier == kScHwModNone &&
        !(s.latencyFlags & kScOperandScalar) && !(n->dst.ilCopy[0] & 1) &&
        !(n->groupFlags & kScGroupCarry)) {
      if (loadInPlace(state, n) != kScOk) return kScOutOfMemory;
      continue;
    }
    if (loadInFront(state, n, k, &special) != kScOk) return kScOutOfMemory;
  }
  return kScOk;
}

// ---- folding ----

// The instruction of the first use of the value that `n` defines, or null.
ScInstruction* firstReader(ScCompileState* state, ScInstruction* n) {
  ScProgram* program = state->program;
  const uint32_t v = scFindRegisterValue(state, n->dst.reg, n, 1);
  ScValuePart* values = program->curValueTable;
  ScValuePart* uses = program->curUseTable;
  if (v == kScNone || !values || !values->storage || v >= values->count) return nullptr;
  const uint32_t u = scValueRecords(values)[v].firstUse;
  if (!uses || !uses->storage || u >= uses->count) return nullptr;
  ScInstruction* reader = scUseRecords(uses)[u].instr;
  if (reader == scPseudoInstruction(kScPseudoEntry) ||
      reader == scPseudoInstruction(kScPseudoExit))
    return nullptr;
  return reader;
}

}  // namespace

uint32_t scInsertIndexAdd(ScCompileState* state, ScInstruction* instruction, uint32_t baseId,
                          uint32_t offset, ScInstruction** addressLink, uint32_t arrayNumber) {
  if (!state || !state->program || !instruction) return kScNone;
  ScInstruction* add = instruction;
  if (scInsertInstruction(&add, state, nullptr, 1) != kScOk) return kScNone;
  const uint32_t t = freshId(state->program);
  add->opcode = schw::kIaddIndex;
  add->extraComponents = 0;
  add->indexUser = instruction;
  add->indexKind = kIndexKindAddress;
  add->dst.kind = kScKindGeneral;
  add->dst.reg = t;
  add->setAddressMask(0xF);
  clearDestModifiers(add->dst);
  add->src[0].kind = kScKindGeneral;
  add->src[0].reg = baseId;
  setImmediate(add->src[1], offset);
  setImmediate(add->src[2], arrayNumber);
  if (addressLink) *addressLink = nullptr;
  return t;
}

uint32_t scAssignOutputRegisters(ScCompileState* state) {
  return forEachInstruction(state, [state](const ScPhase& phase, ScInstruction* n) {
    return assignIndexAdds(state, phase, n);
  });
}

uint32_t scConstantAddress(uint32_t id) {
  const uint32_t reg = id >> 2 & 0xFFF, bank = id >> 14, component = id & 3;
  uint32_t address = component << 20 | bank << 12 | reg;
  if (bank * 4096 + reg > 0xFFFF) address = (address & ~(0x3Fu << 14)) | 1u << 22;
  return address;
}

uint32_t scPrepareRegisterAllocation(ScCompileState* state) {
  return forEachInstruction(state, [state](const ScPhase&, ScInstruction* n) {
    return loadConstants(state, n);
  });
}

void scLinkIndexAddUser(ScInstruction* iaddi, ScInstruction* user) {
  if (!iaddi || !user) return;
  const uint32_t id = iaddi->dst.reg;
  if (indexedKind(user->dst.kind) && user->dst.reg == id) {
    user->dst.addressLink = iaddi;
    return;
  }
  for (uint32_t i = 0; i < 3; ++i) {
    if (i == 2 && !readsSource(user->opcode, 2)) break;
    ScOperand& s = user->src[i];
    if (indexedKind(s.kind) && s.reg == id) {
      s.addressLink = iaddi;
      return;
    }
  }
}

void scFoldIndexAdds(ScCompileState* state) {
  if (!state || !state->program) return;
  scSelectRegisterClass(state, 0);
  forEachInstruction(state, [state](const ScPhase&, ScInstruction* n) {
    if (n->opcode != schw::kIaddIndex) return kScOk;
    n->opcode = schw::kIaddi;
    if (n->maskFlags2 & kScIndexAddUnlinked) return kScOk;
    scLinkIndexAddUser(n, firstReader(state, n));
    return kScOk;
  });
}
