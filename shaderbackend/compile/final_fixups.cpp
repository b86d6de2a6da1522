// Fix-ups once registers are allocated: early-out branches after guard
// predicate writes, the memory and input bases allocation fixed, index checks
// before loads, guards of indexed accesses, and peepholes on the final
// instruction list.
#include "shaderbackend/compile/encode.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/host.h"
#include "shaderbackend/isa/hw_opcodes.h"

namespace {

constexpr uint32_t kGuardPredicate = 6144;
constexpr uint8_t kLongLatencyComponents = 0xFu << kScOperandLatencyComponentsShift;
constexpr uint32_t kKindTempB = 16;
constexpr uint32_t kExitJumpKind = 21;
constexpr uint32_t kEmitMaskBranchKind = 18;
constexpr uint32_t kLookAhead = 4;
constexpr uint32_t kSpecialKind33 = 33;
constexpr uint32_t kKindInputIndex = 18;
constexpr uint32_t kChipSingleIssue = 17;
constexpr uint32_t kLoopPredicate = 6148;
constexpr uint32_t kSpillCounterKept = 20;
constexpr uint8_t kForcedFile = 1u << 5;  // selector bit: file 3 when the file comes out 0
constexpr uint32_t kMaxCallDepth = 32;
constexpr uint32_t kImul32 = 0x84070400, kMax = 0x80070804, kMin = 0x80070805, kFcmp = 0x80070806;
constexpr uint32_t kEmitZ = 0x80821806, kEmitAlpha = 0x80821807, kEmitClr = 0x80821808;

uint32_t programType(const ScCompileState* s) { return s->versionWord >> 16; }
uint32_t major(const ScCompileState* s) { return s->versionWord >> 8 & 0xFF; }

bool guarded(const ScInstruction* n) { return n->predicates[3].predUsed != 0; }
void guard(ScInstruction* n) {
  n->predicates[3] = ScGuard{kGuardPredicate, 1, 0};
}
bool indexedKind(uint32_t kind) { return kind == kScKindSpecial1 || kind == kScKindRelative; }
// The relatively addressed loads: CLD_IO, CLD_IC, CLD_ICO, and ILD_IO,
// ILD_IV, ILD_IVO with their list forms ILD_IOL, ILD_IVL, ILD_IVOL.
bool relativeLoad(uint32_t opcode) {
  const uint32_t k = scOpLow(opcode);
  return (k >= 0x1001 && k <= 0x1003) || (k >= 0x1101 && k <= 0x1103) ||
         (k >= 0x1105 && k <= 0x1107);
}
// An access through an output or an indexable temporary, or a relative load.
bool indexedAccess(const ScInstruction* n) {
  if (relativeLoad(n->opcode) || indexedKind(n->dst.kind)) return true;
  for (const ScOperand& s : n->src)
    if (indexedKind(s.kind)) return true;
  return false;
}

// The hardware register number and file of an operand of `instr` (`read` 0:
// a destination it writes); no register (0xF0 in file 2) for a kind without
// one.
uint32_t hwReg(ScCompileState* state, uint32_t kind, uint32_t id, const ScInstruction* instr,
               uint32_t read, uint32_t* file) {
  const ScHwOperand operand{kind, id};
  ScHwRegister hw{2, 0xF0, 0};
  scOperandHwRegister(state, &operand, instr, read, &hw);
  *file = hw.cls;
  return hw.number;
}

// A move that writes the register it reads, with nothing that changes the
// value on the way: no source modifier, no shift, no saturate (a saturating
// move clamps the value it writes back). A move whose source reads a
// pending long-latency result (any of the source's long-latency component
// bits, among them the keep bit of the wait moves) is a wait the load
// analysis counts on, and stays.
bool selfMove(ScCompileState* state, const ScInstruction* n) {
  if (n->opcode != schw::kMov && n->opcode != schw::kFmov) return false;
  const ScOperand& s = n->src[0];
  if (s.latencyFlags & kLongLatencyComponents) return false;
  if (s.modifier != kScHwModNone || n->srcShift != 0 || n->dst.ilCopy[1] != 0 ||
      (n->dst.ilCopy[0] & kScResultSaturate) || s.kind == kScKindFixed62 ||
      n->dst.kind == kScKindFixed62 || s.kind == kScKindImmediate)
    return false;
  uint32_t df = 0, sf = 0;
  const uint32_t d = hwReg(state, n->dst.kind, n->dst.reg, n, 0, &df);
  const uint32_t r = hwReg(state, s.kind, s.reg, n, 1, &sf);
  return d == r && df == sf && n->dst.component() == s.component();
}

void makeNop(ScInstruction* n) {
  const uint32_t repeat = n->extraComponents;
  n->opcode = schw::kNop;
  n->src[0] = ScOperand{};
  n->src[0].relBase = -1;
  n->src[0].kind = kScKindImmediate;
  n->src[0].reg = repeat;
}

// The hardware register, file and component an operand maps to.
struct HwPlace {
  uint32_t reg, file, component;
  bool operator==(const HwPlace&) const = default;
};
HwPlace placeOf(ScCompileState* state, const ScInstruction* n, const ScOperand& o) {
  HwPlace h{};
  h.reg = hwReg(state, o.kind, o.reg, n, 1, &h.file);
  h.component = o.component();
  return h;
}
HwPlace placeOf(ScCompileState* state, const ScInstruction* n, const ScDestOperand& d) {
  HwPlace h{};
  h.reg = hwReg(state, d.kind, d.reg, n, 0, &h.file);
  h.component = d.component();
  return h;
}

bool specialKind(uint32_t kind) { return kind == kScKindFixed62 || kind == kSpecialKind33; }

// A move into a special register followed by a read of it: the reader takes
// the moved register directly and the move goes.
void forwardSpecial(ScCompileState* state, ScInstruction* n, ScInstruction* prev) {
  if (!prev || !specialKind(n->src[0].kind) || !specialKind(prev->dst.kind)) return;
  uint32_t file = 0;
  const ScOperand from = prev->src[0];
  const uint32_t number = hwReg(state, from.kind, from.reg, prev, 1, &file);
  n->src[0] = from;
  n->src[0].reg = number;
  n->src[0].kind = file == 0 ? kKindTempB : file;
  makeNop(prev);
}

// Two adjacent ungrouped RCP where the second takes the reciprocal back into
// the first one's source: the second is redundant, and when the first also
// overwrote its source, neither is needed.
void foldRcpPair(ScCompileState* state, ScInstruction* second, ScInstruction* first) {
  if (!first || first->opcode != schw::kRcp || second->opcode != schw::kRcp) return;
  if (first->groupedWithNext() || second->groupedWithNext() ||
      first->extraComponents != second->extraComponents)
    return;
  // A repeated RCP whose source is forced into another file is left alone.
  if (first->extraComponents != 0 && (first->src[0].selector & kForcedFile)) return;
  if (first->src[0].modifier != kScHwModNone || second->src[0].modifier != kScHwModNone) return;
  const HwPlace firstDst = placeOf(state, first, first->dst);
  const HwPlace firstSrc = placeOf(state, first, first->src[0]);
  if (!(placeOf(state, second, second->src[0]) == firstDst) ||
      !(placeOf(state, second, second->dst) == firstSrc))
    return;
  makeNop(second);
  if (firstDst == firstSrc) makeNop(first);
}


// ---- memory and input bases ----

// Walks a list chained through flowChain; the bound keeps a damaged chain
// from looping.
template <typename F>
void forEachListed(ScInstruction* head, F f) {
  uint32_t bound = 1u << 24;
  for (ScInstruction* n = head; n && bound; n = n->flowChain, --bound)
    if (n->src[1].kind == kScKindImmediate) f(n->src[1].reg);
}

// The signature location of an input register's component, kScNone when the
// register is outside the table or has none.
uint32_t inputLocation(const ScCompileState* state, uint32_t reg, uint32_t component) {
  if (reg >= kScInputRegisters) return kScNone;
  return state->inputTable.entries[reg][component & 3].location;
}

void rebaseMemory(ScCompileState* state) {
  ScProgram* prog = state->program;
  const bool leadingMovImm = state->stateFlags & kScStateLeadingMovImm;
  if (leadingMovImm) {
    const uint32_t add = 4 * state->indexableMemorySize;
    forEachListed(prog->offsetList, [&](uint32_t& imm) { imm += add; });
  }
  if (state->inputLocationAccesses)
    forEachListed(prog->inputLocationList, [&](uint32_t& imm) {
      const uint32_t location = inputLocation(state, imm / 16, imm / 4);
      if (location != kScNone) imm = location * 4;
    });
  if (state->spillCounter != kSpillCounterKept) {
    const uint32_t base =
        state->indexableMemorySize + state->reservedElements + (leadingMovImm ? 32 : 0);
    forEachListed(prog->spillList, [&](uint32_t& imm) { imm += 4 * base; });
  }
  const uint32_t ranges = prog->inputRangeCount < ScProgram::kMaxInputRanges
                              ? prog->inputRangeCount
                              : ScProgram::kMaxInputRanges;
  if (ranges) {
    forEachListed(state->indexList, [&](uint32_t& imm) {
      // The largest range start not above the index.
      uint32_t r = kScNone;
      for (uint32_t i = 0; i < ranges; ++i)
        if (prog->inputRangeStarts[i] <= imm && (r == kScNone || prog->inputRangeStarts[i] > r))
          r = prog->inputRangeStarts[i];
      const uint32_t location = r == kScNone ? kScNone : inputLocation(state, r, 0);
      if (location != kScNone) imm = imm - r + location / 4;
    });
  } else if (state->inputBaseRegister != 0 && state->inputBaseRegister - 1 < kScInputRegisters) {
    const uint32_t b = state->inputBaseRegister - 1;
    const uint32_t location = inputLocation(state, b, 0);
    if (location != kScNone)
      forEachListed(state->indexList, [&](uint32_t& imm) { imm += location / 4 - b; });
  }
}

// ---- index checks ----

bool isLoad(uint32_t opcode) {
  const uint32_t k = scOpLow(opcode);
  if (k >= 0x0F00 && k < 0x0FF0) return true;  // sampling words, not their SAMP_EX
  if (k == 0x0E00 || k == 0x0E02) return true;  // ITML, LD
  if (k >= 0x1100 && k <= 0x1107) return true;  // the ILD family
  if (k >= 0x1120 && k <= 0x112A && (k & 1) == 0) return true;  // shared-memory reads
  switch (k) {
    case 0x1140:                  // SM_LD
    case 0x1810: case 0x1811:     // LDT, LDT_IND
    case 0x1814: case 0x1815:     // LDR, LDR_IND
    case 0x1818: case 0x1819:     // LDS, LDS_IND
    case 0x1880: case 0x1890: case 0x18A0: case 0x18B0:  // GM reductions
      return true;
    default:
      return false;
  }
}

struct ComponentBitmap {
  uint64_t words[4]{};
  void mark(uint32_t bit) {
    if (bit < 256) words[bit >> 6] |= 1ull << (bit & 63);
  }
  void markRegister(uint32_t reg) {
    for (uint32_t c = 0; c < 4; ++c) mark(reg * 4 + c);
  }
  void markAll() { words[0] = words[1] = words[2] = words[3] = ~0ull; }
  bool anyOfRegister(uint32_t reg) const {
    for (uint32_t c = 0; c < 4; ++c) {
      const uint32_t bit = reg * 4 + c;
      if (bit < 256 && (words[bit >> 6] >> (bit & 63) & 1)) return true;
    }
    return false;
  }
  void clear() { words[0] = words[1] = words[2] = words[3] = 0; }
};

struct IndexCheck {
  ComponentBitmap marked;
  bool pendingGuarded = false;
};

// Marks what an access through an indexable temporary or a relatively
// addressed output may reach.
void markIndexedOperand(ScCompileState* state, uint32_t phase, uint32_t kind, int16_t relBase,
                        ComponentBitmap& bits) {
  const ScProgram* prog = state->program;
  if (kind == kScKindRelative) {
    const ScIndexableTemp* t = scFindOperandArray(state, relBase);
    if (!t) {
      bits.markAll();  // an array not on record: anything may have been written
      return;
    }
    for (uint32_t r = 0; r < t->length && t->baseRegister + r < 64; ++r)
      bits.markRegister(t->baseRegister + r);
    return;
  }
  const uint8_t phaseFlags = prog->phases[phase].flags2;
  const bool patch = programType(state) == kScProgramHull &&
                     (phaseFlags & (kScPhaseHullFork | kScPhaseHullJoin));
  const ScSignatureTable& table = patch ? state->patchTable : state->outputTable;
  for (uint32_t r = 0; r < kScOutputRegisters; ++r)
    for (uint32_t c = 0; c < kScComponents; ++c)
      if (table.entries[r][c].location != kScNone) bits.mark(table.entries[r][c].location);
}

uint32_t checkIndexes(ScCompileState* state, uint32_t p, ScInstruction* from,
                      ScInstruction* end, IndexCheck& ck) {
  for (ScInstruction* n = from; n && n != end; n = n->next) {
    if (isLoad(n->opcode) && (n->dst.kind == kScKindGeneral || n->dst.kind == kKindTempB)) {
      uint32_t file = 0;
      // Hardware numbers count components, four per register.
      const uint32_t reg = hwReg(state, n->dst.kind, n->dst.reg, n, 0, &file) / 4;
      if (ck.pendingGuarded || ck.marked.anyOfRegister(reg)) {
        if (!n->prev || n->prev->opcode != schw::kChkIdx) {
          ScInstruction* chk = scNewInstructionNode(state);
          if (!chk) return kScOutOfMemory;
          scInitInstructionNode(chk);
          chk->opcode = schw::kChkIdx;
          chk->phaseIndex = p;
          chk->blockIndex = n->blockIndex;
          ScInstruction* at = n;
          const uint32_t status = scInsertInstruction(&at, state, chk, 1);
          if (status != kScOk) return status;
        }
        ck.marked.clear();
        ck.pendingGuarded = false;
      }
    }
    bool indexed = false;
    if (indexedKind(n->dst.kind)) {
      indexed = true;
      if (guarded(n)) ck.marked.markAll();
      else markIndexedOperand(state, p, n->dst.kind, n->dst.relBase, ck.marked);
    }
    for (const ScOperand& s : n->src) {
      if (!indexedKind(s.kind)) continue;
      indexed = true;
      if (guarded(n)) ck.marked.markAll();
      else markIndexedOperand(state, p, s.kind, s.relBase, ck.marked);
    }
    if ((indexed || relativeLoad(n->opcode)) && guarded(n)) ck.pendingGuarded = true;
  }
  return kScOk;
}

uint32_t insertIndexChecks(ScCompileState* state) {
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& phase = state->program->phases[p];
    for (uint32_t b = kScFirstBlock; b < phase.blockCount && phase.blocks[b].valid; ++b) {
      ScBlock& block = phase.blocks[b];
      if (!block.first) continue;
      IndexCheck ck;
      uint32_t status = checkIndexes(state, p, block.first, block.last->next, ck);
      if (status != kScOk) return status;
      // A branch taken on any lane continues the walk once into its target.
      const ScInstruction* last = block.last;
      if (last->opcode != schw::kIfAny && last->opcode != schw::kIfAnyI) continue;
      if (last->targetBlock < int32_t(kScFirstBlock) || uint32_t(last->targetBlock) >= phase.blockCount)
        continue;
      ScBlock& target = phase.blocks[last->targetBlock];
      if (!target.valid || !target.first) continue;
      status = checkIndexes(state, p, target.first, target.last->next, ck);
      if (status != kScOk) return status;
    }
  }
  return kScOk;
}

// ---- rewrites ----

void noteStatus(ScCompileState* state, uint32_t status) {
  if (state->fixupStatus == kScOk) state->fixupStatus = status;
}

constexpr uint32_t kKindForward = 5;
constexpr uint32_t kKindForwardReg = 11;
constexpr uint32_t kKindForwardGroup = 12;
constexpr uint32_t kKindZero = 19;
constexpr uint8_t kGroupThird = 1u << 3;

bool isMove(const ScInstruction* n) { return n->opcode == schw::kMov || n->opcode == schw::kFmov; }
bool plainRegister(uint32_t kind) {
  return kind == kScKindGeneral || kind == kScKindSpecial1 || kind == kKindTempB;
}
bool constantOrInputLoad(uint32_t opcode) {
  const uint32_t k = scOpLow(opcode);
  return (k >= 0x1000 && k <= 0x1007) || (k >= 0x1100 && k <= 0x1107);
}
bool integerWord(uint32_t opcode) {
  const uint32_t k = scOpLow(opcode);
  return (k >= 0x0880 && k <= 0x08A4) || (k >= 0x0C80 && k <= 0x0CAE) || opcode == kImul32;
}

// Splits an FMAD of three registers into an FMUL forwarding its product to
// an FADD issued together with it.
uint32_t splitFmad(ScCompileState* state, uint32_t p, ScBlock& block, ScInstruction* n) {
  if (n->opcode != schw::kFmad) return kScOk;
  for (const ScOperand& s : n->src)
    if (!plainRegister(s.kind)) return kScOk;
  // A member of an issue group cannot become a pair of its own.
  if (n->groupedWithNext() ||
      (n != block.first && n->prev && n->prev->groupedWithNext() && n->prev->groupNext == n))
    return kScOk;
  ScInstruction* mul = scNewInstructionNode(state);
  if (!mul) return kScOutOfMemory;
  scInitInstructionNode(mul);
  mul->opcode = schw::kFmul;
  mul->phaseIndex = p;
  mul->blockIndex = n->blockIndex;
  mul->src[0] = n->src[0];
  mul->src[1] = n->src[1];
  mul->dst = n->dst;
  mul->dst.kind = kKindForward;
  for (uint32_t i = 0; i < kScGuards; ++i) mul->predicates[i] = n->predicates[i];
  mul->extraComponents = n->extraComponents;
  mul->groupFlags = uint8_t(mul->groupFlags | kScGroupNext | kScGroupPair);
  mul->groupNext = n;
  ScInstruction* at = n;
  const uint32_t status = scInsertInstruction(&at, state, mul, 1);
  if (status != kScOk) return status;
  n->opcode = schw::kFadd;
  const ScOperand addend = n->src[2];
  n->src[0] = ScOperand{};
  n->src[0].relBase = -1;
  n->src[0].kind = kKindForward;
  n->src[0].reg = mul->dst.reg;
  n->src[0].setComponent(mul->dst.component());
  n->src[1] = addend;
  n->src[2] = ScOperand{};
  n->src[2].relBase = -1;
  n->src[2].kind = kScKindNull;
  return kScOk;
}

// The modifier an operand reading a forwarded value ends with when the move
// in between applied its own: [move's][operand's].
constexpr uint32_t kComposeModifier[4][4] = {
    {0, 1, 2, 3},  // none
    {1, 0, 2, 3},  // negate
    {2, 3, 2, 3},  // absolute
    {3, 2, 2, 3},  // absolute, negated
};

bool readsKind(const ScInstruction* n, uint32_t kind, uint32_t reg) {
  for (const ScOperand& s : n->src)
    if (s.kind == kind && s.reg == reg) return true;
  return false;
}

// A plain move into the forwarding register: the group members after it read
// the forwarded value themselves with the move's modifier folded in. A move
// whose result is read after its group keeps its place.
bool foldForwardingMove(ScCompileState* state, uint32_t p, ScBlock& block, ScInstruction* n) {
  if (!isMove(n) || n->dst.kind != kKindForward || n->srcShift != 0 || n->dst.ilCopy[0] != 0 ||
      n->dst.ilCopy[1] != 0 || n->src[0].modifier > kScHwModNegAbs)
    return false;
  ScInstruction* groupEnd = n;
  while (groupEnd->groupedWithNext() && groupEnd->groupNext) groupEnd = groupEnd->groupNext;
  const ScInstruction* const blockEnd = block.last ? block.last->next : nullptr;
  for (const ScInstruction* m = groupEnd->next; m && m != blockEnd; m = m->next) {
    if (readsKind(m, kKindForward, n->dst.reg)) return false;
    if (m->dst.kind == kKindForward && m->dst.reg == n->dst.reg) break;
  }
  const uint32_t mod = n->src[0].modifier;
  for (ScInstruction* m = n->groupedWithNext() ? n->groupNext : nullptr; m;
       m = m->groupedWithNext() ? m->groupNext : nullptr)
    for (ScOperand& s : m->src)
      if (s.kind == kKindForward) {
        s.kind = kKindForwardReg;
        s.modifier = kComposeModifier[mod][s.modifier & 3];
      }
  ScInstruction* pred = n == block.first ? nullptr : n->prev;
  if (pred) {
    pred->groupFlags = uint8_t((pred->groupFlags & ~kGroupThird) | (n->groupFlags & kGroupThird));
    if (!constantOrInputLoad(pred->opcode))
      pred->groupFlags =
          uint8_t((pred->groupFlags & ~kScGroupPair) | (n->groupFlags & kScGroupPair));
    // The group goes on past the move.
    if (pred->groupNext == n) {
      pred->groupNext = n->groupedWithNext() ? n->groupNext : nullptr;
      pred->groupFlags = uint8_t((pred->groupFlags & ~kScGroupNext) | (n->groupFlags & kScGroupNext));
    }
  }
  scRemoveInstruction(state, p, n->blockIndex, n);
  return true;
}

// A move of an integer result straight into a float compare or clamp is an
// integer add of zero, which keeps the bits as they are.
void integerMoveToAdd(ScCompileState* state, ScBlock& block, ScInstruction* n) {
  if (!isMove(n) || !n->next || n == block.last) return;
  const uint32_t k = n->next->opcode;
  if (k != schw::kClamp && k != kMax && k != kMin && k != kFcmp) return;
  const HwPlace moved = placeOf(state, n, n->src[0]);
  if (!plainRegister(n->src[0].kind)) return;
  for (ScInstruction* d = n == block.first ? nullptr : n->prev; d;
       d = d == block.first ? nullptr : d->prev) {
    if (!plainRegister(d->dst.kind) || !(placeOf(state, d, d->dst) == moved)) continue;
    if (!integerWord(d->opcode)) return;
    n->opcode = schw::kIadd;
    n->src[1] = ScOperand{};
    n->src[1].relBase = -1;
    n->src[1].kind = kKindZero;
    n->src[1].reg = 0;
    return;
  }
}

// An access the grouping must not pair loosely with the instruction before it.
void repairGroup(ScBlock& block, ScInstruction* n) {
  bool needs = n->dst.kind == kKindForwardGroup || indexedAccess(n);
  for (const ScOperand& s : n->src) needs = needs || s.kind == kKindZero;
  if (!needs || n == block.first || !n->prev) return;
  ScInstruction* pred = n->prev;
  if (!pred->groupedWithNext() || pred->groupNext != n || !(pred->groupFlags & kScGroupPair))
    return;
  const uint32_t k = scOpLow(pred->opcode);
  if ((k >= 0x1400 && k <= 0x14FF) || (k >= 0x0D00 && k <= 0x0DFF) ||
      (k >= 0x1100 && k <= 0x1107 && pred->dst.kind == kKindForwardReg))
    return;
  pred->groupFlags = uint8_t((pred->groupFlags | kScGroupPair) & ~kGroupThird);
}

// Guarded branches: calls and returns run only where the guard allows; an
// IFALL becomes an IFANY past a JUMP to its old target.
uint32_t guardBranch(ScCompileState* state, uint32_t p, ScPhase& phase, ScInstruction* n) {
  if (n->opcode == schw::kBli || n->opcode == schw::kBl || n->opcode == schw::kBr ||
      n->opcode == schw::kBlr) {
    if (!guarded(n)) guard(n);
    return kScOk;
  }
  if (n->opcode != schw::kIfAll) return kScOk;
  const uint32_t after = n->blockIndex + 1;
  if (after >= phase.blockCount || !phase.blocks[after].valid) return kScOk;
  ScInstruction* jump = scNewInstructionNode(state);
  if (!jump) return kScOutOfMemory;
  scInitInstructionNode(jump);
  jump->opcode = schw::kJump;
  jump->phaseIndex = p;
  jump->blockIndex = n->blockIndex;
  jump->encodeFlags |= kScEncodeJumpBit32;
  jump->target = n->target;
  jump->targetBlock = n->targetBlock;
  jump->flowKind = n->flowKind;
  ScInstruction* at = n;
  const uint32_t status = scInsertInstruction(&at, state, jump, 0);
  if (status != kScOk) return status;
  n->opcode = schw::kIfAny;
  n->src[0].modifier ^= kScHwModNegate;
  n->targetBlock = int32_t(after);
  n->target = phase.blocks[after].first;
  return kScOk;
}

}  // namespace

uint32_t scFixupEmitMasks(ScCompileState* state) {
  if (!state->program || !state->program->phases) return kScOk;
  ScInstruction* emitMask = nullptr;
  for (uint32_t p = 0; p < state->phaseCount && !emitMask; ++p)
    for (ScInstruction* n = state->program->phases[p].first; n && !emitMask; n = n->next)
      if (n->opcode == schw::kEmitMsk) emitMask = n;
  if (!emitMask) return kScOk;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& phase = state->program->phases[p];
    bool inserted = false;
    for (uint32_t b = kScFirstBlock; b < phase.blockCount && phase.blocks[b].valid; ++b) {
      ScBlock& block = phase.blocks[b];
      ScInstruction* const end = block.last ? block.last->next : nullptr;
      for (ScInstruction* n = block.first; n && n != end; n = n->next) {
        if (n->dst.kind != kScKindPredicate || n->dst.reg != kGuardPredicate) continue;
        bool near = false;
        const ScInstruction* m = n;
        for (uint32_t i = 0; i <= kLookAhead; ++i, m = m->next) {
          if (!m || m == emitMask) {
            near = true;
            break;
          }
        }
        if (near) continue;
        ScInstruction* branch = scNewInstructionNode(state);
        if (!branch) return kScOutOfMemory;
        scInitInstructionNode(branch);
        branch->phaseIndex = p;
        branch->blockIndex = b;
        branch->opcode = schw::kIfAll;
        branch->src[0].kind = kScKindPredicate;
        branch->src[0].reg = kGuardPredicate;
        branch->src[0].modifier = kScHwModNegate;
        branch->flowKind = kEmitMaskBranchKind;
        branch->target = emitMask;
        ScInstruction* at = n;
        const uint32_t status = scInsertInstruction(&at, state, branch, 0);
        if (status != kScOk) return status;
        inserted = true;
        n = branch;
      }
    }
    if (inserted) {
      const uint32_t status = scBuildPhaseBlocks(state, p, 1);
      if (status & 0x80000000u) return status;
      const uint32_t cfg = scBuildPhaseCfg(state, p);
      if (cfg & 0x80000000u) return cfg;
    }
  }
  return kScOk;
}

void scGuardIndexedAccess(ScCompileState* state, ScInstruction* node) {
  (void)state;
  if (!node || !indexedAccess(node)) return;
  // An issue group is guarded as a whole, or not at all when a member is
  // already guarded or keeps its own predicate.
  ScInstruction* first = node;
  while (first->prev && first->prev->groupedWithNext() && first->prev->groupNext == first)
    first = first->prev;
  for (ScInstruction* m = first; m; m = m->groupedWithNext() ? m->groupNext : nullptr)
    if (guarded(m) || (m->markFlags & kScMarkLaneExchange)) return;
  for (ScInstruction* m = first; m; m = m->groupedWithNext() ? m->groupNext : nullptr) guard(m);
}

void scFoldGroupedSelfMoves(ScCompileState* state, ScInstruction* first, ScInstruction* last) {
  if (!first || !last || first->groupNext != last) return;
  if (selfMove(state, first)) {
    makeNop(first);
    for (ScOperand& s : last->src)
      if (s.kind == 5 || s.kind == 12) s.kind = kKindTempB;
  } else if (selfMove(state, last)) {
    makeNop(last);
    first->groupFlags = uint8_t(first->groupFlags & ~kScGroupNext);
    first->groupNext = nullptr;
  }
}

void scFinalFixups(ScCompileState* state) {
  if (!state->program || !state->program->phases) return;
  if (state->recursionDepth < 0 || state->recursionDepth > int32_t(kMaxCallDepth))
    state->recursionDepth = int32_t(kMaxCallDepth);
  rebaseMemory(state);
  // A node that cannot be had leaves its fix-up undone and the status for
  // the driver.
  state->fixupStatus = insertIndexChecks(state);
  const bool pixel = programType(state) == kScProgramPixel;
  const bool wideChip = !state->host || state->host->chipFamily != kChipSingleIssue;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& phase = state->program->phases[p];
    for (uint32_t b = kScFirstBlock; b < phase.blockCount && phase.blocks[b].valid; ++b) {
      ScBlock& block = phase.blocks[b];
      for (ScInstruction* n = block.last; n;) {
        ScInstruction* const walkNext = n == block.first ? nullptr : n->prev;
        // Guarded memory and sampling words of non-pixel programs.
        if (!pixel && !guarded(n) &&
            (n->opcode == schw::kItml || n->opcode == schw::kItms || (n->opcode & (1u << 21))))
          guard(n);
        if (pixel && major(state) >= 4 && !guarded(n) &&
            (n->opcode == kEmitZ || n->opcode == kEmitAlpha || n->opcode == kEmitClr))
          guard(n);
        // A jump to the very next instruction that ends a block of a pixel
        // program runs only where the guard allows.
        if (pixel && !guarded(n) && n->opcode == schw::kJump && n == block.last &&
            n->src[0].kind == kScKindImmediate && n->src[0].reg == 0)
          guard(n);
        if (n->opcode == schw::kFxtfl && wideChip && (n->markFlags & kScMarkSigned) &&
            n->src[0].kind == kKindInputIndex)
          n->opcode = schw::kFx32tfl;
        if (n->opcode == schw::kFmov && n->src[0].kind == kScKindFixed62) n->opcode = schw::kMov;
        if (scOpLow(n->opcode) >= 0x1000 && scOpLow(n->opcode) <= 0x1007)
          n->src[0].selector = uint8_t(n->src[0].selector & ~kForcedFile);
        // A loop-predicate branch to the block that follows anyway goes; one
        // further on is a plain jump when the lowering counted no branches.
        if (n->opcode == schw::kB && n->src[0].kind == kScKindPredicate &&
            n->src[0].reg == kLoopPredicate) {
          if (n->targetBlock >= 0 && uint32_t(n->targetBlock) < phase.blockCount && n->next &&
              phase.blocks[n->targetBlock].first == n->next)
            makeNop(n);
          else if (state->loweredBranchCount == 0 && !guarded(n)) {
            n->opcode = schw::kJump;
            n->encodeFlags |= kScEncodeJumpBit32;
          }
        }
        if (state->fmadSplit) noteStatus(state, splitFmad(state, p, block, n));
        ScInstruction* const prev = n == block.first ? nullptr : n->prev;
        forwardSpecial(state, n, prev);
        foldRcpPair(state, n, prev);
        if (!pixel) scGuardIndexedAccess(state, n);
        // An early return of the first phase becomes the exit jump; the code
        // around it stays.
        if (p == 0 && major(state) >= 4 && n->opcode == schw::kBlr) {
          n->opcode = schw::kJump;
          n->flowKind = kExitJumpKind;
          n->src[0] = ScOperand{};
          n->src[0].relBase = -1;
          n->src[0].kind = kScKindImmediate;
        }
        if (n->opcode == schw::kSel && n->src[2].kind == 19) {
          n->src[2].modifier = n->src[2].reg == 0 ? kScHwModNegate : n->src[2].modifier;
          n->src[2].kind = 17;
          n->src[2].reg = 0;
        }
        if (n->groupedWithNext() && n->groupNext && !n->groupNext->groupedWithNext() &&
            n->groupNext == n->next)
          scFoldGroupedSelfMoves(state, n, n->groupNext);
        else if (!n->groupedWithNext() && selfMove(state, n))
          makeNop(n);
        if (foldForwardingMove(state, p, block, n)) {
          n = walkNext;
          continue;
        }
        integerMoveToAdd(state, block, n);
        repairGroup(block, n);
        if (state->branchGuard) noteStatus(state, guardBranch(state, p, phase, n));
        n = walkNext;
      }
    }
    for (uint32_t b = kScFirstBlock; b < phase.blockCount && phase.blocks[b].valid; ++b)
      if (!phase.blocks[b].first) phase.blocks[b].empty = 1;
  }
}
