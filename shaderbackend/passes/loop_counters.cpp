// SM4/5 loops of one body block move onto hardware loop counter 0: the
// opening and closing branches become counted IBLPC branches, the loads
// and emits indexed by the loop's counter read the loop counter instead,
// and the counter's own update goes. Then every compare-and-branch splits
// into a compare that writes a fixed predicate and a predicate branch.
#include "shaderbackend/passes/loop_counters.h"

#include <bit>
#include <cmath>
#include <initializer_list>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/flow.h"
#include "shaderbackend/passes/induction.h"
#include "shaderbackend/regalloc/values.h"
#include "node_walk.h"

namespace {

using scnode::guarded;
using scnode::immediateBits;
using scnode::immediateOperand;
using scnode::isImmediate;
using scnode::nullOperand;

constexpr uint32_t kMaxCounterValue = 256;
// FXTFL's control word for an integer to float conversion.
constexpr uint32_t kIntToFloat = 0x7C0;

ScOperand counterOperand(uint32_t counter) { return scnode::operandOf(kScKindLoopCounter, counter); }
ScOperand predicateOperand(uint32_t id) { return scnode::operandOf(kScKindPredicate, id); }

bool sm4(const ScCompileState* state) { return (state->versionWord >> 8 & 0xFF) >= 4; }
bool pixelProgram(const ScCompileState* state) { return state->versionWord >> 16 == kScProgramPixel; }
bool discards(const ScCompileState* state) {
  return (state->shaderInfo & kScShaderInfoDiscard) || state->killUsed;
}
bool hasPredicateOperand(const ScInstruction* n) { return n->predicates[3].predUsed != 0; }

bool sameRegister(const ScOperand& o, uint32_t kind, uint32_t reg) {
  return o.kind == kind && o.reg == reg && o.relBase == -1;
}

bool readsSource(const ScInstruction* n, uint32_t i) {
  if (i < 2) return n->opcode >> (17 + i) & 1;
  const uint32_t low = scOpLow(n->opcode);
  return low < 0x400 || (low >= 0x180A && low <= 0x180D);
}

// Operands and destinations name a register by its id; a vector access
// reaches the other components of the same register, so every access to
// the register's components counts.
bool sameBase(uint32_t kind, uint32_t id, uint32_t reg) {
  return kind == kScKindGeneral && (id & ~3u) == (reg & ~3u);
}

bool writesRegister(const ScInstruction* n, uint32_t reg) {
  return n->writesDest() && sameBase(n->dst.kind, n->dst.reg, reg);
}

// A write of exactly the register's component and nothing else.
bool writesOnly(const ScInstruction* n, uint32_t reg) {
  return writesRegister(n, reg) && n->dst.reg == reg && n->extraComponents == 0;
}

bool readsRegister(const ScInstruction* n, uint32_t reg) {
  for (uint32_t i = 0; i < 3; ++i)
    if (readsSource(n, i) && sameBase(n->src[i].kind, n->src[i].reg, reg)) return true;
  return false;
}

// ---- loop shape --------------------------------------------------------------------------

// The SM4/5 loop opened by `block`: its opening branch, the closing block
// right after it holding the whole body, and its closing branch IB ALWAYS.
struct LoopShape {
  ScInstruction* opening;
  ScInstruction* closing;
  uint32_t body;  // the closing block
};

bool loopShape(ScCompileState* state, uint32_t phase, uint32_t block, LoopShape* out) {
  if (!sm4(state)) return false;
  ScPhase& p = state->program->phases[phase];
  if (block + 1 >= p.blockCount) return false;
  const ScBlock& head = p.blocks[block];
  const ScBlock& body = p.blocks[block + 1];
  if (!head.valid || !body.valid || head.skip || body.skip || head.kind != kScFlowLoopHead ||
      body.kind != kScFlowLoopBack)
    return false;
  ScInstruction* opening = head.last;
  ScInstruction* closing = body.last;
  if (!opening || !closing || opening->loopFirstChild || body.first != opening->next ||
      closing == body.first || opening->flowKind != kScFlowLoopHead)
    return false;
  if (closing->opcode != schw::kIb || closing->condition != kScCondAlways ||
      closing->target != opening || hasPredicateOperand(closing) || !opening->target ||
      opening->target->prev != closing)
    return false;
  if (opening->opcode != schw::kIb && opening->opcode != schw::kBCmp) return false;
  *out = {opening, closing, block + 1};
  return true;
}

// A guard entry that is active.

// ---- the counter's values ------------------------------------------------------------------

// An immediate of at most 256 as an integer; float loops read integral
// float values.
bool counterValue(const ScOperand& o, bool floats, uint32_t* out) {
  if (!isImmediate(o) || o.modifier != kScHwModNone) return false;
  const uint32_t bits = immediateBits(o);
  if (!floats) {
    if (bits > kMaxCounterValue) return false;
    *out = bits;
    return true;
  }
  const float f = std::bit_cast<float>(bits);
  if (!(f >= 0.0f && f <= float(kMaxCounterValue)) || std::trunc(f) != f) return false;
  *out = uint32_t(f);
  return true;
}

// The bound that IBLPC GE needs for the opening compare to leave the loop
// when it left it before: the compare leaves when `condition` holds between
// its sources, the counter on side 0 or 1.
bool exitBound(uint32_t condition, bool counterFirst, uint32_t bound, uint32_t* out) {
  if ((condition == kScCondGe && counterFirst) || (condition == kScCondLe && !counterFirst)) {
    *out = bound;
    return true;
  }
  if ((condition == kScCondGt && counterFirst) || (condition == kScCondLt && !counterFirst)) {
    *out = bound + 1;
    return *out <= kMaxCounterValue;
  }
  return false;
}

// The load or emit that reads the counter only as its index, and the form
// indexed by the loop counter it becomes; 0 for any other reader.
uint32_t loopIndexedForm(const ScInstruction* n, uint32_t reg) {
  const uint32_t low = scOpLow(n->opcode);
  const bool load = (low >= 0x1000 && low <= 0x1007) || (low >= 0x1100 && low <= 0x1107);
  const bool emit = low == 0x180C || low == 0x180D;
  const uint32_t index = emit ? 2 : 0;
  if (!load && !emit) return 0;
  for (uint32_t i = 0; i < 3; ++i)
    if (i != index && readsSource(n, i) && sameBase(n->src[i].kind, n->src[i].reg, reg)) return 0;
  if (!sameRegister(n->src[index], kScKindGeneral, reg) || n->src[index].modifier != kScHwModNone)
    return 0;
  const uint32_t form = emit ? n->opcode - 2 : n->opcode + 4;
  return scFindHwOpcode(form) && scFindHwOpcode(form)->opcodeWord == form ? form : 0;
}

// Whether the counter register may be read after the loop: the walk from
// the loop's exit stops at the first full write of it; a read, a branch, a
// call or the end of a subroutine phase before that keeps the update.
bool counterReadAfter(const ScPhase& p, uint32_t phase, const ScInstruction* exit, uint32_t reg) {
  const ScInstruction* const end = p.last ? p.last->next : nullptr;
  for (const ScInstruction* n = exit; n && n != end; n = n->next) {
    if (readsRegister(n, reg) || n->isBranch() || scIsCallOrReturn(n->flowKind)) return true;
    if (writesRegister(n, reg) && n->dst.reg == reg && !guarded(n)) return false;
  }
  return phase != 0;
}

// Sends the branches of the phase that end at `from`, other than `keep`, to
// `to`, which then is a branch target.
void retargetEntries(ScPhase& p, const ScInstruction* from, ScInstruction* to,
                     const ScInstruction* keep) {
  const ScInstruction* const end = p.last ? p.last->next : nullptr;
  for (ScInstruction* n = p.first; n && n != end; n = n->next) {
    if (n == keep || n->target != from || scIsCallOrReturn(n->flowKind)) continue;
    n->target = to;
    to->markFlags = uint8_t(to->markFlags | kScMarkBranchTarget);
  }
}

// Inserts a fresh node right before `at` without moving the branches that
// end at `at`; the block's and the phase's first instruction follow.
uint32_t linkBefore(ScCompileState* state, ScInstruction* at, ScInstruction** out) {
  ScInstruction* n = at;
  const uint32_t status = scLinkInstruction(&n, state, nullptr, 1);
  if (status != kScOk) return status;
  ScPhase& p = state->program->phases[at->phaseIndex];
  if (p.first == at) p.first = n;
  if (at->blockIndex < p.blockCount && p.blocks[at->blockIndex].first == at)
    p.blocks[at->blockIndex].first = n;
  *out = n;
  return kScOk;
}

}  // namespace

// ---- operations -------------------------------------------------------------------------------

uint32_t scResolveOperandSource(ScCompileState*, const ScInstruction* instruction,
                                const ScOperand* operand, ScOperand* out, uint32_t search) {
  if (!instruction || !operand || !out) return 0;
  if (isImmediate(*operand) || operand->kind == kScKindConstant) {
    *out = *operand;
    return 1;
  }
  if (!search || operand->kind != kScKindGeneral || operand->relBase != -1) return 0;
  // The definition of the operand's component on the straight path before
  // the instruction: no branch and no branch target in between, so it is
  // the one that reaches. Writes of the register's other components are
  // passed over.
  for (const ScInstruction* n = instruction->prev; n && n->phaseIndex == instruction->phaseIndex;
       n = n->prev) {
    if (n->isBranch() || scIsCallOrReturn(n->flowKind)) return 0;
    if (writesRegister(n, operand->reg)) {
      // The component of the instruction's span that lands on the operand's.
      const uint32_t lane = (operand->reg - n->dst.reg) & 3;
      if (lane <= scnode::count(n)) {
        if (guarded(n)) return 0;
        const uint32_t low = scOpLow(n->opcode);
        if (n->opcode != schw::kMovImm && n->opcode != schw::kFmov && low != 0x1000) return 0;
        if (n->dst.ilCopy[0] != 0 || n->srcShift != 0) return 0;
        const ScOperand& s = n->src[0];
        if (!isImmediate(s) && s.kind != kScKindConstant) return 0;
        if (n->opcode == schw::kFmov && s.modifier != kScHwModNone) return 0;
        *out = s;
        // An immediate or a replicated source is the same in every component.
        if (s.kind == kScKindConstant && !scnode::replicated(s)) out->reg = scnode::advance(s.reg, lane);
        return 1;
      }
    }
    if (n->isBranchTarget()) return 0;
  }
  return 0;
}

uint32_t scUseLoopCounter(ScCompileState* state, uint32_t phase, uint32_t block) {
  LoopShape loop{};
  if (!loopShape(state, phase, block, &loop)) return kScLoopLeft;
  ScPhase& p = state->program->phases[phase];
  ScInstruction* const opening = loop.opening;
  ScInstruction* const closing = loop.closing;
  ScInstruction* const update = closing->prev;
  if (update == opening || !(update->passFlags3 & kScInductionRecorded) ||
      !update->writesDest() || update->dst.kind != kScKindGeneral ||
      !writesOnly(update, update->dst.reg) || guarded(update) ||
      guarded(opening))
    return kScLoopLeft;
  const uint32_t reg = update->dst.reg;
  const bool floats = opening->opcode == schw::kBCmp;
  if ((floats && update->opcode != schw::kFadd) ||
      (!floats && update->opcode != schw::kIadd && update->opcode != schw::kIaddi) ||
      !sameRegister(update->src[0], kScKindGeneral, reg) || update->src[0].modifier != kScHwModNone ||
      update->srcShift != 0 || update->dst.ilCopy[0] != 0)
    return kScLoopLeft;

  // Which side of the opening compare is the counter.
  const bool counterFirst = opening->condition == kScCondLt
                                ? sameRegister(opening->src[0], kScKindGeneral, reg)
                                : true;
  const ScOperand& counter = opening->src[counterFirst ? 0 : 1];
  const ScOperand& boundOperand = opening->src[counterFirst ? 1 : 0];
  if (!sameRegister(counter, kScKindGeneral, reg) || counter.modifier != kScHwModNone) return kScLoopLeft;
  ScOperand startOperand{};
  uint32_t start = 0, bound = 0, step = 0, exit = 0;
  if (!scResolveOperandSource(state, opening, &counter, &startOperand, 1) ||
      !counterValue(startOperand, floats, &start) || !counterValue(boundOperand, floats, &bound) ||
      !counterValue(update->src[1], floats, &step) ||
      !exitBound(opening->condition, counterFirst, bound, &exit))
    return kScLoopLeft;

  // The body reads the counter only as the index of loads and emits, and
  // nothing else writes it.
  uint32_t readers = 0;
  for (ScInstruction* n = opening->next; n != update; n = n->next) {
    if (writesRegister(n, reg)) return kScLoopLeft;
    if (!readsRegister(n, reg)) continue;
    if (floats || !loopIndexedForm(n, reg)) return kScLoopLeft;
    ++readers;
  }
  if (opening->src[0].addressLink || opening->src[1].addressLink) return kScLoopLeft;

  ScInstruction* load = nullptr;
  if (const uint32_t status = linkBefore(state, opening, &load); status != kScOk) return status;
  load->opcode = schw::kMovImm;
  load->dst.relBase = -1;
  load->dst.kind = kScKindLoopCounter;
  load->dst.reg = 0;
  load->src[0] = immediateOperand(start);
  load->flowKind = 0;
  retargetEntries(p, opening, load, closing);

  if (readers)
    for (ScInstruction* n = opening->next; n != update; n = n->next) {
      if (!readsRegister(n, reg)) continue;
      const uint32_t form = loopIndexedForm(n, reg);
      const uint32_t index = scOpLow(n->opcode) >= 0x1800 ? 2 : 0;
      n->opcode = form;
      n->src[index] = nullOperand();
      n->src[index].kind = kScKindCounterIndex;
      n->src[index].reg = 0;
    }

  for (ScInstruction* branch : {opening, closing}) {
    const bool open = branch == opening;
    branch->opcode = schw::kIblpc;
    branch->condition = open ? kScCondGe : kScCondAlways;
    branch->loopStep = open ? 0 : step;
    branch->loopStepPresent = 1;
    branch->loopFlagWord = 0;
    branch->dst.kind = kScKindNull;
    branch->src[0] = counterOperand(0);
    branch->src[1] = immediateOperand(exit);
    branch->src[2] = nullOperand();
    branch->markFlags = uint8_t(branch->markFlags | kScMarkSigned);
  }
  opening->flowKind = kScFlowLoopHead;
  // The update goes unless code after the loop may still read the register.
  if (!counterReadAfter(p, phase, closing->next, reg)) scRemoveInstruction(state, phase, loop.body, update);
  return kScLoopChanged;
}

// ---- batching a memory access ----------------------------------------------------------

namespace {

bool isReduction(uint32_t low) { return low >= 0x1880 && low <= 0x18B0; }

// The memory instructions batching may run ahead of the loop: samples
// (not SAMP_EX), the typed, raw and structured loads and ITML.
// Reductions write memory and are never run ahead.
bool isBatchableMemory(const ScInstruction* n) {
  const uint32_t low = scOpLow(n->opcode);
  if (n->opcode == schw::kSampEx) return false;
  if (n->opcode & (1u << 21)) return (low >= 0x0F00 && low <= 0x0FFF);
  switch (n->opcode) {
    case schw::kLdt: case schw::kLdtInd: case schw::kLdr: case schw::kLdrInd:
    case schw::kLds: case schw::kLdsInd: case schw::kItml:
      return true;
    default:
      return false;
  }
}

bool isMemory(const ScInstruction* n) {
  return isBatchableMemory(n) || isReduction(scOpLow(n->opcode)) || n->opcode == schw::kSampEx;
}

// A store into memory (ITMS, the typed, raw and structured stores, the
// reductions): a load run ahead of it could read what it has not stored yet.
bool writesMemory(const ScInstruction* n) {
  const uint32_t low = scOpLow(n->opcode);
  return n->opcode == schw::kItms || low == 0x1812 || low == 0x1813 || low == 0x1816 ||
         low == 0x1817 || low == 0x181A || low == 0x181B || isReduction(low);
}

// The components of its register a write covers, as a mask.
uint32_t writtenComponents(const ScInstruction* n) {
  uint32_t mask = 0;
  for (uint32_t k = 0; k <= n->extraComponents && k < 4; ++k) mask |= 1u << ((n->dst.reg + k) & 3);
  return mask;
}

bool writesComponentOf(const ScInstruction* n, uint32_t reg) {
  return writesRegister(n, reg) && (writtenComponents(n) >> (reg & 3) & 1);
}

bool inSet(const ScDependenceSet* set, const ScInstruction* n) {
  for (uint32_t i = 0; set && set->members && i < set->count; ++i)
    if (set->members[i] == n) return true;
  return false;
}

}  // namespace

uint32_t scValueDefsWithin(ScCompileState* state, const ScDependenceSet* set,
                           const ScInstruction* instruction, uint32_t reg) {
  if (!state || !state->program || !instruction || instruction->phaseIndex >= state->phaseCount)
    return 0;
  const ScPhase& p = state->program->phases[instruction->phaseIndex];
  if (!p.blocks || instruction->blockIndex >= p.blockCount) return 0;
  const ScBlock& b = p.blocks[instruction->blockIndex];
  if (!b.first || !b.last) return 0;
  // Back from the instruction to the block's start, then, in a block that
  // closes a loop, from its end back to the instruction. An unguarded write
  // of the component ends the walk: earlier definitions cannot reach.
  auto check = [&](const ScInstruction* n, bool* done) {
    if (!writesComponentOf(n, reg)) return true;
    if (!inSet(set, n)) return false;
    *done = !guarded(n);
    return true;
  };
  bool done = false;
  for (const ScInstruction* n = instruction; n != b.first && !done;) {
    n = n->prev;
    if (!n) return 0;
    if (!check(n, &done)) return 0;
  }
  const bool loops = b.kind == kScFlowLoopBack || b.kind == kScFlowRepBack;
  for (const ScInstruction* n = b.last; loops && !done && n && n != instruction; n = n->prev)
    if (!check(n, &done)) return 0;
  return 1;
}

uint32_t scOperandComponentUnused(const ScInstruction* n, uint32_t slot, uint32_t component) {
  if (!n || component > 3 || slot > 1) return 0;
  const uint32_t low = scOpLow(n->opcode);
  uint32_t mask = 0;
  if (slot == 0) {
    const bool sample = (n->opcode & (1u << 21)) && low >= 0x0F00 && low <= 0x0FFF &&
                        n->opcode != schw::kSampEx;
    const bool emit = n->opcode == schw::kEmit || n->opcode == schw::kEmitCut ||
                      n->opcode == schw::kEmitClr;
    if (!sample && !emit && !(low >= 0x1810 && low <= 0x18E0)) return 0;
    mask = n->addressMask();
  } else {
    switch (n->opcode) {
      case schw::kStt: case schw::kSttInd: case schw::kStr: case schw::kStrInd:
      case schw::kSts: case schw::kStsInd:
        break;
      default:
        if (!isReduction(low)) return 0;
    }
    mask = n->sampleWriteMask();
  }
  // An instruction without a mask reads every component.
  return mask != 0 && !(mask >> component & 1);
}

uint32_t scMaterialiseValue(ScCompileState* state, ScInstruction* position, uint32_t* out,
                            uint32_t floats, const ScOperand* operand) {
  if (!state || !state->program || !position || !out || !operand) return kScBadProgram;
  if (!isImmediate(*operand) && operand->kind != kScKindGeneral && operand->kind != kScKindConstant)
    return kScBadProgram;
  ScInstruction* n = nullptr;
  if (const uint32_t status = linkBefore(state, position, &n); status != kScOk) return status;
  n->dst.relBase = -1;
  n->dst.kind = kScKindGeneral;
  n->dst.reg = 4 * ++state->program->freshIdCounter - 67200;
  n->src[1] = n->src[2] = nullOperand();
  n->ilIndex = position->ilIndex;
  n->flowKind = 0;
  if (isImmediate(*operand)) {
    // An integer value as a float: the inline integer -1 becomes -1.0.
    uint32_t bits = immediateBits(*operand);
    if (floats) bits = std::bit_cast<uint32_t>(float(int32_t(bits)));
    n->opcode = schw::kMovImm;
    n->src[0] = immediateOperand(bits);
  } else if (floats) {
    n->opcode = schw::kFxtfl;
    n->src[0] = *operand;
    n->src[1] = immediateOperand(kIntToFloat);
  } else {
    n->opcode = schw::kFmov;
    n->src[0] = *operand;
  }
  *out = n->dst.reg;
  return kScOk;
}

uint32_t scResolveInductionStep(ScCompileState* state, const ScInductionVariable* record,
                                ScOperand* start, ScOperand* step) {
  if (!state || !record || !record->definition || !start || !step) return 0;
  const ScInstruction* u = record->definition;
  const bool add = u->opcode == schw::kIadd || u->opcode == schw::kIaddi || u->opcode == schw::kFadd;
  if (!add || !writesOnly(u, u->dst.reg) || u->dst.kind != kScKindGeneral || guarded(u) ||
      u->srcShift != 0 || u->dst.ilCopy[0] != 0)
    return 0;
  uint32_t self = 2;
  for (uint32_t i = 0; i < 2 && self == 2; ++i)
    if (sameRegister(u->src[i], kScKindGeneral, u->dst.reg) && u->src[i].modifier == kScHwModNone)
      self = i;
  if (self == 2) return 0;
  const ScOperand& amount = u->src[1 - self];
  // The loop's opening branch: the first branch before the update, which
  // opens the loop whose one body block holds it.
  const ScInstruction* opening = u->prev;
  while (opening && opening->phaseIndex == u->phaseIndex && !opening->isBranch()) opening = opening->prev;
  if (!opening || opening->phaseIndex != u->phaseIndex ||
      (opening->flowKind != kScFlowLoopHead && opening->flowKind != kScFlowRepHead))
    return 0;
  // The start: what reaches the opening from before the loop, else the
  // register itself.
  *start = u->src[self];
  ScOperand resolved{};
  if (scResolveOperandSource(state, opening, &u->src[self], &resolved, 1)) *start = resolved;
  if (isImmediate(amount) || amount.kind == kScKindConstant) {
    *step = amount;
    return 1;
  }
  if (amount.kind != kScKindGeneral || amount.relBase != -1) return 0;
  // A register the loop body writes is no step.
  for (const ScInstruction* n = opening->next; n && !n->isBranch(); n = n->next)
    if (writesRegister(n, amount.reg)) return 0;
  *step = amount;
  return 1;
}

uint32_t scBatchLoopMemoryAccess(ScCompileState* state, uint32_t phase, uint32_t block) {
  LoopShape loop{};
  if (!loopShape(state, phase, block, &loop)) return kScLoopLeft;
  ScInstruction* memory = nullptr;
  for (ScInstruction* n = loop.opening->next; n != loop.closing; n = n->next) {
    // A loop that stores keeps its load where it is.
    if (writesMemory(n)) return kScLoopLeft;
    if (!isMemory(n)) continue;
    if (memory || !isBatchableMemory(n)) return kScLoopLeft;
    memory = n;
  }
  if (!memory || (memory->prev && memory->prev->groupedWithNext())) return kScLoopLeft;
  uint32_t changed = 0;
  if (!scDeriveInductionVariables(state, phase, loop.body, &changed)) return kScLoopLeft;
  // The batched access writes its results into an indexable temporary
  // indexed by loop counter 1, and the body reads them back the same way;
  // the encoder has no form for such an operand, so the loop stays as it
  // is, before its dependences are worked out.
  return kScLoopLeft;
}

uint32_t scOptimizeLoopCounters(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return kScOk;
  if (int32_t(scRebuildAllRegisterClasses(state)) < 0) return 1;
  // The induction table takes the updates the counters are recognised by.
  if (scAllocInductionTable(state) != kScOk) {
    scFreeRegisterTables(state);
    return kScOutOfMemory;
  }
  const bool batch = state->options >> 45 & 1, counters = state->options >> 53 & 1;
  uint32_t status = kScOk;
  for (uint32_t ph = 0; ph < state->phaseCount && status == kScOk; ++ph) {
    ScPhase& p = state->program->phases[ph];
    if (!p.blocks) continue;
    uint32_t last = kScFirstBlock;
    while (last < p.blockCount && p.blocks[last].valid) ++last;
    for (uint32_t b = last; b-- > kScFirstBlock;) {
      ScBlock& blk = p.blocks[b];
      if (blk.skip) {
        blk.valid = 0;
        continue;
      }
      if (blk.kind != kScFlowLoopHead && blk.kind != kScFlowRepHead) continue;
      uint32_t r = kScLoopLeft;
      if (batch) r = scBatchLoopMemoryAccess(state, ph, b);
      if (r == kScOutOfMemory) r = kScLoopLeft;  // the batching changed nothing
      if (counters && (!batch || r != kScLoopChanged)) {
        r = scUseLoopCounter(state, ph, b);
        if (r == kScOutOfMemory) status = r;
      }
    }
  }
  scFreeInductionTable(state);
  scFreeRegisterTables(state);
  return status;
}

// ---- loop compares ----------------------------------------------------------------------

namespace {

void readPredicate(ScInstruction* n, uint32_t opcode, uint32_t id) {
  n->opcode = opcode;
  n->src[0] = predicateOperand(id);
  n->src[1] = nullOperand();
  n->src[2] = nullOperand();
}

void makeJump(ScInstruction* n) {
  n->opcode = schw::kJump;
  n->condition = 0;
  n->src[0] = immediateOperand(0);
  n->src[1] = nullOperand();
  n->src[2] = nullOperand();
  n->encodeFlags = uint8_t(n->encodeFlags | kScEncodeJumpBit32);
}

// A compare of the branch's sources into a new predicate, right before it;
// the predicate's id goes to *predicate.
uint32_t insertCompare(ScCompileState* state, ScInstruction* branch, uint32_t opcode,
                       uint32_t condition, uint32_t* predicate) {
  ScInstruction* at = branch;
  if (const uint32_t status = scInsertInstruction(&at, state, nullptr, 1); status != kScOk)
    return status;
  ScInstruction* cmp = at;
  cmp->opcode = opcode;
  cmp->condition = condition;
  cmp->markFlags = uint8_t(cmp->markFlags | (branch->markFlags & kScMarkSigned));
  cmp->ilIndex = branch->ilIndex;
  cmp->dst.relBase = -1;
  cmp->dst.kind = kScKindPredicate;
  cmp->dst.reg = scNewPredicateRegisterId(state);
  *predicate = cmp->dst.reg;
  cmp->src[0] = branch->src[0];
  cmp->src[1] = branch->src[1];
  cmp->src[2] = nullOperand();
  cmp->loopStep = branch->loopStep;
  cmp->loopStepPresent = branch->loopStepPresent;
  for (uint32_t s = 0; s < 2; ++s) {
    ScInstruction* index = cmp->src[s].addressLink;
    if (index && index->indexUser == branch) index->indexUser = cmp;
  }
  // Guards of the branch hold for its compare too.
  for (uint32_t g = 0; g < kScGuards; ++g) cmp->predicates[g] = branch->predicates[g];
  return kScOk;
}

uint32_t lowerLoopBranch(ScCompileState* state, ScInstruction* n) {
  const uint32_t op = n->opcode;
  const bool integer = op == schw::kIb || op == schw::kIbl;
  const bool call = op == schw::kBlCmp || op == schw::kIbl;
  const uint32_t form = call ? schw::kBl : schw::kB;
  const bool jumpable = !call && !hasPredicateOperand(n) && !discards(state);
  if (op == schw::kIblpc) {
    const bool immediate = n->src[1].kind == kScKindImmediate;
    const uint32_t condition = n->condition == kScCondAlways ? kScCondLt : n->condition;
    uint32_t predicate = 0;
    if (const uint32_t status =
            insertCompare(state, n, immediate ? schw::kLpcmpi : schw::kLpcmp, condition, &predicate);
        status != kScOk)
      return status;
    const bool always = n->condition == kScCondAlways;
    n->loopStep = n->loopStepPresent = 0;
    if (always && n->loopFlagWord == 0 && jumpable)
      makeJump(n);
    else
      readPredicate(n, schw::kB, always ? kScPredicateActiveLanes : predicate);
    return kScOk;
  }
  if (n->condition == kScCondAlways) {
    if (jumpable)
      makeJump(n);
    else
      readPredicate(n, form, kScPredicateActiveLanes);
    return kScOk;
  }
  if (integer && n->condition == kScCondNone) return kScOk;
  uint32_t compare = schw::kFcmp;
  if (integer) {
    compare = schw::kIcmp;
    if (n->src[1].kind == kScKindImmediate) {
      ScInstruction probe{};
      probe.opcode = schw::kIcmpi;
      probe.markFlags = n->markFlags;
      probe.src[1] = n->src[1];
      if (!scImmediateOutOfRange(&probe, 1)) compare = schw::kIcmpi;
    }
  }
  uint32_t predicate = 0;
  if (const uint32_t status = insertCompare(state, n, compare, n->condition, &predicate);
      status != kScOk)
    return status;
  readPredicate(n, form, predicate);
  return kScOk;
}

bool isLoopBranch(uint32_t op) {
  return op == schw::kBCmp || op == schw::kBlCmp || op == schw::kIb || op == schw::kIbl ||
         op == schw::kIblpc;
}

}  // namespace

uint32_t scLowerLoopCompares(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return kScOk;
  const bool pixel = pixelProgram(state);
  for (uint32_t ph = 0; ph < state->phaseCount; ++ph) {
    ScPhase& p = state->program->phases[ph];
    ScInstruction* const end = p.last ? p.last->next : nullptr;
    for (ScInstruction* n = p.first; n && n != end; n = n->next) {
      if (!isLoopBranch(n->opcode)) continue;
      if (const uint32_t status = lowerLoopBranch(state, n); status != kScOk) return status;
      if (!pixel && n->isBranch() && !hasPredicateOperand(n))
        n->predicates[3] = {kScPredicateActiveLanes, 1, 0};
    }
  }
  return kScOk;
}
