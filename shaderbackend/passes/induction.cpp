// Loop induction variables on hardware instructions before register
// allocation: the basic variables (a register advanced by a loop-invariant
// amount), the variables derived from them as m x i + a, strength reduction
// (each derived variable gets a register of its own, advanced together with
// the basic one) and the loop branches rewritten to compare a reduced
// variable with a bound scaled once before the loop.
//
// The rewrites hold only where the reduced register equals m x i + a: the
// basic register is defined in the loop by its update alone, every reader of
// a replaced value lies in the same loop with no update of the basic
// register between the replaced definition and it, and the instructions
// involved are scalar, unguarded and without destination modifiers.
#include "shaderbackend/passes/induction.h"

#include <vector>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/compare_folds.h"
#include "shaderbackend/passes/copies.h"
#include "shaderbackend/passes/hw_eval.h"
#include "shaderbackend/passes/value_view.h"
#include "shaderbackend/regalloc/values.h"
#include "node_walk.h"

namespace {

using scnode::guarded;
using scnode::markStale;

constexpr uint32_t kIadd = 0x8d0f0884, kIaddi = 0x8c8b0c84, kFadd = 0x80070800, kFmad = 0x80070000,
                   kImul32 = 0x84070400, kFmul = 0xa0070801, kImul24 = 0xa5070880,
                   kImul16 = 0xa5070881, kImul24i = 0x84830c80, kImul16i = 0x84830c81,
                   kB = 0x82061910, kIb = 0x86061912;
constexpr uint32_t kFloatOne = 0x3f800000u, kSignBit = 0x80000000u;
constexpr uint32_t kTableStep = 64;
constexpr uint32_t kOptionReduce = 22, kOptionBatchLoops = 45, kOptionLoopCounters = 53;
constexpr uint32_t kKindInline = 19;
constexpr uint32_t kCondEq = 2, kCondNe = 5;

bool isMultiply(uint32_t op) {
  return op == kImul32 || op == kFmul || op == kImul24 || op == kImul16 || op == kImul24i ||
         op == kImul16i;
}
bool isAdd(uint32_t op) { return op == kIadd || op == kIaddi || op == kFadd; }
bool isFloatOp(uint32_t op) { return op == kFadd || op == kFmul || op == kFmad; }

ScPhase* phaseOf(ScCompileState* state, uint32_t phase) {
  ScProgram* p = state ? state->program : nullptr;
  if (!p || !p->phases || phase >= state->phaseCount) return nullptr;
  return &p->phases[phase];
}
bool realBlock(const ScPhase& p, int32_t b) {
  return p.blocks && b >= int32_t(kScFirstBlock) && uint32_t(b) < p.blockCount;
}
// The number of block slots a walk over the phase may look at: up to the
// first slot that is not valid.
uint32_t blockEnd(const ScPhase& p) {
  uint32_t b = kScFirstBlock;
  while (p.blocks && b < p.blockCount && p.blocks[b].valid) ++b;
  return b;
}
bool opensLoop(const ScPhase& p, int32_t b) { return realBlock(p, b) && p.blocks[b].lastChained >= 0; }
// The opening block of the innermost loop the block lies in, 0 when none.
int32_t loopOf(const ScPhase& p, int32_t b) {
  if (!realBlock(p, b)) return 0;
  const int32_t l = p.blocks[b].enclosingLoop;
  return realBlock(p, l) ? l : 0;
}
// 1 when block b lies in the loop that opens at block l (in it directly, in
// a loop nested in it, or l itself).
bool inLoop(const ScPhase& p, int32_t b, int32_t l) {
  if (!realBlock(p, l)) return false;
  for (uint32_t steps = 0; realBlock(p, b) && steps <= p.blockCount; ++steps) {
    if (b == l) return true;
    b = p.blocks[b].enclosingLoop;
  }
  return false;
}
bool realInstruction(const ScInstruction* n) {
  return n && n != scPseudoInstruction(kScPseudoEntry) && n != scPseudoInstruction(kScPseudoExit);
}
bool instructionInLoop(const ScPhase& p, uint32_t phase, const ScInstruction* n, int32_t l) {
  return realInstruction(n) && n->phaseIndex == phase && inLoop(p, int32_t(n->blockIndex), l) &&
         !p.blocks[n->blockIndex].skip;
}

// The instructions this pass reads as arithmetic: scalar, unguarded,
// ungrouped, a plain temporary destination without modifiers or scale.
bool plainArithmetic(const ScInstruction* n) {
  // IMUL32 writes the product's high word into the next component too.
  const uint32_t components = n->opcode == kImul32 ? 1 : 0;
  if (n->extraComponents > components || guarded(n) || n->srcShift != 0 ||
      (n->groupFlags & (kScGroupNext | kScGroupPair | kScGroupCarry)) || scIsFusedConsumer(n))
    return false;
  if (n->dst.kind != kScKindGeneral || n->dst.relBase != -1 || scDestModifierBits(*n) != 0 ||
      scDestScaleCode(*n) != 0)
    return false;
  if (n->dst.pass0[0] != 0 && n->dst.pass0[0] != 2) return false;
  for (uint32_t s = 0; s < 3; ++s)
    if (n->src[s].relBase != -1) return false;
  return true;
}
bool recorded(const ScInstruction* n) { return n->passFlags3 & kScInductionRecorded; }
void markRecorded(ScInstruction* n) { n->passFlags3 = uint8_t(n->passFlags3 | kScInductionRecorded); }
uint32_t flagBitOf(const ScInstruction* n) { return (n->markFlags & kScMarkSigned) ? 1 : 0; }
bool invariantKind(uint32_t kind) {
  return kind == kScKindImmediate || kind == kScKindConstant || kind == kKindInline;
}
bool isImmediate(uint32_t type, uint32_t value, uint32_t bits) {
  return type == kScKindImmediate && value == bits;
}

ScInductionVariable* table(ScCompileState* state) { return state->program->inductionTable; }
uint32_t tableCount(ScCompileState* state) {
  return state->program && state->program->inductionTable ? state->program->inductionCount : 0;
}

// 1 when `n` may write component `id` of kind `kind` (calls write anything).
bool writesRegister(const ScInstruction* n, uint32_t id, uint32_t kind) {
  if (n->flowKind == kScFlowCall || n->flowKind == kScFlowCallIndirect) return true;
  ScOperand o{};
  o.reg = id;
  o.kind = kind;
  o.relBase = -1;
  return scWritesOperandComponents(n, o, 0) != 0;
}

// 1 when some path from just after `from` to just before `to` (in one
// phase, not passing `from` again) passes an instruction that writes one of
// `regs`, or, with `loop` given, leaves that loop.
struct RegisterRef {
  uint32_t id;
  uint32_t kind;
};
bool changedOnPath(const ScPhase& p, const ScInstruction* from, const ScInstruction* to,
                   const std::vector<RegisterRef>& regs, int32_t loop) {
  if (!realBlock(p, int32_t(from->blockIndex)) || !realBlock(p, int32_t(to->blockIndex)) ||
      from->phaseIndex != to->phaseIndex)
    return true;
  auto writes = [&](const ScInstruction* n) {
    for (const RegisterRef& r : regs)
      if (writesRegister(n, r.id, r.kind)) return true;
    return false;
  };
  const uint32_t end = blockEnd(p);
  // Two states per block: entered on a path that is still clean, or dirty.
  std::vector<uint8_t> seen(p.blockCount, 0);
  std::vector<std::pair<int32_t, bool>> work;
  // Scans block b from `start` on; true when `to` is reached dirty.
  auto scan = [&](int32_t b, const ScInstruction* start, bool dirty) -> bool {
    const ScBlock& blk = p.blocks[b];
    if (loop >= 0 && !inLoop(p, b, loop)) dirty = true;
    for (const ScInstruction* n = start; n; n = n == blk.last ? nullptr : n->next) {
      if (n == to) return dirty;
      if (n == from) return false;
      if (writes(n)) dirty = true;
    }
    for (int32_t s : blk.succ)
      if (realBlock(p, s) && uint32_t(s) < end && !p.blocks[s].skip) work.push_back({s, dirty});
    return false;
  };
  const ScBlock& fromBlock = p.blocks[from->blockIndex];
  if (from != fromBlock.last && scan(int32_t(from->blockIndex), from->next, false)) return true;
  if (from == fromBlock.last)
    for (int32_t s : fromBlock.succ)
      if (realBlock(p, s) && uint32_t(s) < end && !p.blocks[s].skip) work.push_back({s, false});
  while (!work.empty()) {
    auto [b, dirty] = work.back();
    work.pop_back();
    const uint8_t bit = dirty ? 2 : 1;
    if (seen[b] & bit) continue;
    seen[b] = uint8_t(seen[b] | bit);
    if (scan(b, p.blocks[b].first, dirty)) return true;
  }
  return false;
}

// The values of the web of the value `instr` reads of `id`; false when the
// read has no value or the web's chain is broken.
bool readDefinitions(ScCompileState* state, const ScInstruction* instr, uint32_t id,
                     std::vector<ScInstruction*>* defs) {
  defs->clear();
  const uint32_t v = scLookupRegisterValue(state, id, instr, 1);
  const ScValueView t(state);
  if (v == kScNone || v >= t.valueCount) return false;
  std::vector<uint32_t> web;
  if (t.values[v].web == kScNone) {
    defs->push_back(t.values[v].def);
    return true;
  }
  if (!t.webValues(t.values[v].web, &web)) return false;
  for (uint32_t w : web) defs->push_back(t.values[w].def);
  return true;
}

// 1 when, of the values of `id`, none but those `def` defines has its
// definition in the loop at `loop`.
bool soleDefinitionInLoop(ScCompileState* state, const ScPhase& p, uint32_t phase, uint32_t id,
                          const ScInstruction* def, int32_t loop) {
  const ScValueView t(state);
  int32_t cursor = -1;
  for (uint32_t steps = 0; steps <= t.valueCount; ++steps) {
    const uint32_t v = scNextValueById(state, id, &cursor);
    if (v == kScNone) return true;
    if (v >= t.valueCount) return false;
    const ScInstruction* d = t.values[v].def;
    if (d != def && instructionInLoop(p, phase, d, loop)) return false;
  }
  return false;
}

// 1 when the loop at `loop` holds a call.
bool loopCalls(const ScPhase& p, int32_t loop) {
  const uint32_t end = blockEnd(p);
  for (uint32_t b = kScFirstBlock; b < end; ++b) {
    if (p.blocks[b].skip || !inLoop(p, int32_t(b), loop)) continue;
    for (const ScInstruction* n = p.blocks[b].first; n; n = n == p.blocks[b].last ? nullptr : n->next)
      if (n->flowKind == kScFlowCall || n->flowKind == kScFlowCallIndirect) return true;
  }
  return false;
}

ScInductionOperand operandOf(const ScOperand& o) { return {o.reg, o.kind, o.modifier}; }
ScInductionOperand immediate(uint32_t bits) { return {bits, kScKindImmediate, kScHwModNone}; }
uint32_t one(bool integer) { return integer ? 1u : kFloatOne; }

// The multiply and add opcodes of an entry's kind; integer products follow
// the IMUL32 rule of scMakeArithmetic.
uint32_t multiplyOf(bool integer) { return integer ? kImul32 : kFmul; }
uint32_t addOf(bool integer) { return integer ? kIadd : kFadd; }

}  // namespace

// ---- the table ----------------------------------------------------------------------

uint32_t scAllocInductionTable(ScCompileState* state) {
  if (!state || !state->program) return kScOutOfMemory;
  scFreeInductionTable(state);
  void* mem = nullptr;
  if (scAlloc(state->host, kTableStep * sizeof(ScInductionVariable), &mem) != kScOk)
    return kScOutOfMemory;
  state->program->inductionTable = static_cast<ScInductionVariable*>(mem);
  state->program->inductionCount = 0;
  state->program->inductionCapacity = kTableStep;
  return kScOk;
}

void scFreeInductionTable(ScCompileState* state) {
  if (!state || !state->program) return;
  scFree(state->host, state->program->inductionTable);
  state->program->inductionTable = nullptr;
  state->program->inductionCount = state->program->inductionCapacity = 0;
}

uint32_t scAddInductionVariable(ScCompileState* state, const ScInductionVariable& entry,
                                uint32_t* index) {
  ScProgram* p = state ? state->program : nullptr;
  if (!p || !p->inductionTable || p->inductionCount >= p->inductionCapacity) return kScOutOfMemory;
  const uint32_t at = p->inductionCount;
  ScInductionVariable& e = p->inductionTable[at];
  e = entry;
  if (e.family < 0) e.family = int32_t(at);
  e.valid = 1;
  ++p->inductionCount;
  if (index) *index = at;
  if (p->inductionCount == p->inductionCapacity) {
    void* array = p->inductionTable;
    uint32_t capacity = p->inductionCapacity;
    if (scGrowArray(state->host, &array, &capacity, kTableStep, sizeof(ScInductionVariable)) != kScOk)
      return kScOutOfMemory;
    p->inductionTable = static_cast<ScInductionVariable*>(array);
    p->inductionCapacity = capacity;
  }
  return kScOk;
}

int32_t scFindLoopInduction(ScCompileState* state, uint32_t phase, uint32_t loopBlock, uint32_t id,
                            uint32_t type) {
  const ScPhase* p = phaseOf(state, phase);
  if (!p) return -1;
  for (uint32_t i = 0; i < tableCount(state); ++i) {
    const ScInductionVariable& e = table(state)[i];
    const ScInstruction* d = e.definition;
    if (!e.valid || !d || d->phaseIndex != phase || d->dst.reg != id || d->dst.kind != type)
      continue;
    if (loopOf(*p, int32_t(d->blockIndex)) == int32_t(loopBlock)) return int32_t(i);
  }
  return -1;
}

int32_t scFindInductionOfOperand(ScCompileState* state, const ScInstruction* instr, uint32_t id,
                                 uint32_t type) {
  if (!state || !instr || tableCount(state) == 0) return -1;
  std::vector<ScInstruction*> defs;
  if (!readDefinitions(state, instr, id, &defs)) return -1;
  for (uint32_t i = 0; i < tableCount(state); ++i) {
    const ScInductionVariable& e = table(state)[i];
    if (!e.valid || !e.definition || e.definition->dst.reg != id || e.definition->dst.kind != type)
      continue;
    for (const ScInstruction* d : defs)
      if (d == e.definition) return int32_t(i);
  }
  return -1;
}

uint32_t scIsLoopInvariantOperand(ScCompileState* state, uint32_t phase, uint32_t block,
                                  const ScInstruction* instr, uint32_t operand) {
  const ScPhase* p = phaseOf(state, phase);
  if (!p || !instr || operand > 2) return 0;
  const int32_t loop = opensLoop(*p, int32_t(block)) ? int32_t(block) : loopOf(*p, int32_t(block));
  if (loop == 0) return 1;
  const ScOperand& o = instr->src[operand];
  if (invariantKind(o.kind)) return 1;
  if (o.kind != kScKindGeneral || o.relBase != -1) return 0;
  const uint32_t v = scLookupRegisterValue(state, o.reg, instr, 1);
  if (v == kScNone) return 1;
  std::vector<ScInstruction*> defs;
  if (!readDefinitions(state, instr, o.reg, &defs)) return 0;
  for (const ScInstruction* d : defs)
    if (instructionInLoop(*p, phase, d, loop)) return 0;
  return 1;
}

// ---- basic variables ------------------------------------------------------------------

uint32_t scRecordBasicInduction(ScCompileState* state, ScInstruction* n) {
  if (!state || !n || recorded(n) || !state->program->inductionTable) return 0;
  const uint32_t op = n->opcode;
  if (op != kIadd && op != kIaddi && op != kFadd && op != kFmad) return 0;
  if (!plainArithmetic(n)) return 0;
  const ScPhase* p = phaseOf(state, n->phaseIndex);
  if (!p || !realBlock(*p, int32_t(n->blockIndex))) return 0;
  const int32_t loop = loopOf(*p, int32_t(n->blockIndex));
  if (loop == 0) return 0;
  auto self = [&](uint32_t s) {
    const ScOperand& o = n->src[s];
    return o.kind == n->dst.kind && o.reg == n->dst.reg && o.modifier == kScHwModNone;
  };
  auto invariant = [&](uint32_t s) {
    return scIsLoopInvariantOperand(state, n->phaseIndex, n->blockIndex, n, s) != 0;
  };
  uint32_t match = 3;
  if (op == kFmad) {
    // Only i = x x y + i with both factors invariant advances i by a fixed step.
    if (self(2) && !self(0) && !self(1) && invariant(0) && invariant(1)) match = 2;
  } else if (self(0) && !self(1) && invariant(1)) {
    match = 0;
  } else if (self(1) && !self(0) && invariant(0)) {
    match = 1;
  }
  if (match == 3) return 0;
  if (scFindLoopInduction(state, n->phaseIndex, uint32_t(loop), n->dst.reg, n->dst.kind) >= 0)
    return 0;
  // No other definition of what it reads in its own block.
  std::vector<ScInstruction*> defs;
  if (readDefinitions(state, n, n->dst.reg, &defs))
    for (const ScInstruction* d : defs)
      if (d != n && realInstruction(d) && d->phaseIndex == n->phaseIndex &&
          d->blockIndex == n->blockIndex)
        return 0;
  const bool integer = op == kIadd || op == kIaddi;
  ScInductionVariable e{};
  e.family = -1;
  e.multiplierValue = one(integer);
  e.multiplierType = kScKindImmediate;
  e.addendValue = 0;
  e.addendType = kScKindImmediate;
  e.definition = n;
  e.integer = integer ? 1 : 0;
  e.flagBit = int32_t(flagBitOf(n));
  e.basic = 1;
  const ScInstruction* opener = p->blocks[loop].last;
  if (opener)
    for (uint32_t s = 0; s < 2; ++s)
      if (opener->src[s].kind == n->dst.kind && opener->src[s].reg == n->dst.reg)
        e.readByLoopOpener = 1;
  const uint32_t st = scAddInductionVariable(state, e, nullptr);
  if (st != kScOk) return st;
  markRecorded(n);
  return 1;
}

// ---- the preheader and the arithmetic made there -------------------------------------------

namespace {

constexpr uint32_t kNoPreheader = 1;

// The preheader insertion: 0 and the node in *out, kNoPreheader when the
// loop is entered other than through the preheader's fall-through, or
// kScOutOfMemory.
uint32_t insertAtPreheader(ScCompileState* state, uint32_t phase, uint32_t block,
                           ScInstruction** out) {
  *out = nullptr;
  ScPhase* p = phaseOf(state, phase);
  if (!p || !realBlock(*p, int32_t(block))) return kNoPreheader;
  const int32_t loop = opensLoop(*p, int32_t(block)) ? int32_t(block) : loopOf(*p, int32_t(block));
  ScInstruction* at = nullptr;
  if (loop == 0) {
    at = p->blocks[block].last;
    // After a branch the node would not run on the branch's path.
    if (!at || at->isBranch() || scIsCallOrReturn(at->flowKind)) return kNoPreheader;
  } else {
    ScInstruction* head = p->blocks[loop].last;
    at = head ? head->prev : nullptr;
    // The node goes behind the instruction before the opening branch: that
    // instruction must fall through to the branch, and nothing from outside
    // the loop may jump to the branch past the node.
    if (!at || at->isBranch() || scIsCallOrReturn(at->flowKind) || at->phaseIndex != phase ||
        (at->groupFlags & kScGroupNext))
      return kNoPreheader;
    for (const ScInstruction* n = p->first; n; n = n == p->last ? nullptr : n->next)
      if (n->target == head && n->isBranch() && !instructionInLoop(*p, phase, n, loop))
        return kNoPreheader;
  }
  if (scInsertInstruction(&at, state, nullptr, 0) != kScOk) return kScOutOfMemory;
  at->dst.ilCopy[0] = at->dst.ilCopy[1] = 0;
  at->dst.relBase = -1;
  *out = at;
  return kScOk;
}

}  // namespace

ScInstruction* scInsertAtLoopPreheader(ScInstruction** position, ScCompileState* state,
                                       uint32_t phase, uint32_t block) {
  ScInstruction* node = nullptr;
  insertAtPreheader(state, phase, block, &node);
  if (position) *position = node;
  return node;
}

void scMakeArithmetic(ScCompileState* state, ScInstruction* node, uint32_t opcode, uint32_t flagBit,
                      const ScInductionOperand& a, const ScInductionOperand& b,
                      ScInductionOperand* result, ScInstruction** made) {
  if (made) *made = nullptr;
  const bool integer = !isFloatOp(opcode);
  const bool multiply = isMultiply(opcode);
  // The identities: x + 0 and x x 1 (without negation) are x. A zero of
  // either sign counts: the sum it stands for is one the program never made.
  auto identity = [&](const ScInductionOperand& k) {
    if (k.type != kScKindImmediate) return false;
    if (!multiply) return k.value == 0 || (!integer && k.value == kSignBit);
    return k.value == one(integer) && k.modifier == kScHwModNone;
  };
  if (identity(a)) return void(*result = b);
  if (identity(b)) return void(*result = a);
  const bool fits16 = a.type == kScKindImmediate && b.type == kScKindImmediate &&
                      int32_t(a.value) == int16_t(a.value) && int32_t(b.value) == int16_t(b.value);
  if (multiply && integer) opcode = fits16 ? kImul16 : kImul32;
  if (a.type == kScKindImmediate && b.type == kScKindImmediate) {
    uint32_t src[3][4] = {}, lanes[4] = {};
    for (uint32_t c = 0; c < 4; ++c) src[0][c] = a.value, src[1][c] = b.value;
    scApplySourceModifier4(src[0], a.modifier, integer ? 1 : 0);
    scApplySourceModifier4(src[1], b.modifier, integer ? 1 : 0);
    if (scEvaluateHwOpcode(opcode, 1, 0, 0, lanes, src)) {
      *result = immediate(lanes[0]);
      return;
    }
  }
  if (!node) {
    *result = {0, kScKindNull, 0};
    return;
  }
  node->opcode = opcode;
  const ScInductionOperand ops[2] = {a, b};
  for (uint32_t s = 0; s < 2; ++s) {
    node->src[s].kind = ops[s].type;
    node->src[s].reg = ops[s].value;
    node->src[s].modifier = ops[s].modifier;
    node->src[s].relBase = -1;
  }
  ++state->program->freshIdCounter;
  node->dst.reg = 4 * state->program->freshIdCounter - 67200;
  node->dst.kind = kScKindGeneral;
  node->dst.relBase = -1;
  node->dst.pass0[0] = node->dst.pass0[1] = node->dst.pass0[2] = node->dst.pass0[3] = 0;
  node->markFlags = uint8_t((node->markFlags & ~kScMarkSigned) | (flagBit ? kScMarkSigned : 0));
  node->extraComponents = 0;
  if (opcode == kImul32) {
    // IMUL32 writes the low and high words of the product.
    node->extraComponents = 1;
    node->componentFlags = uint8_t(node->componentFlags & ~2u);
  }
  *result = {node->dst.reg, kScKindGeneral, kScHwModNone};
  if (made) *made = node;
}

namespace {

// Arithmetic made at the preheader of one loop: the nodes it inserted, taken
// out again when the rewrite they serve is not made.
struct Preheader {
  ScCompileState* state;
  uint32_t phase;
  uint32_t block;
  bool allowInsert;  // false: fold only
  std::vector<ScInstruction*> nodes;
  bool failed = false;     // a node could not be had
  bool refused = false;    // code would be needed where none may be made

  ScInductionOperand make(uint32_t opcode, uint32_t flagBit, const ScInductionOperand& a,
                          const ScInductionOperand& b) {
    ScInductionOperand r{0, kScKindNull, 0};
    if (failed || refused) return r;
    if (a.type == kScKindNull || b.type == kScKindNull) {
      refused = true;
      return r;
    }
    // Fold first: no node is needed then.
    scMakeArithmetic(state, nullptr, opcode, flagBit, a, b, &r, nullptr);
    if (r.type != kScKindNull) return r;
    if (!allowInsert) {
      refused = true;
      return r;
    }
    ScInstruction* node = nullptr;
    const uint32_t st = insertAtPreheader(state, phase, block, &node);
    if (st != kScOk) {
      (st == kScOutOfMemory ? failed : refused) = true;
      return r;
    }
    ScInstruction* made = nullptr;
    scMakeArithmetic(state, node, opcode, flagBit, a, b, &r, &made);
    nodes.push_back(node);
    if (!made) drop(node);
    return r;
  }
  // The node made here that computes `r`, or null.
  ScInstruction* maker(const ScInductionOperand& r) const {
    for (ScInstruction* n : nodes)
      if (r.type == kScKindGeneral && n->dst.reg == r.value) return n;
    return nullptr;
  }
  // Nodes inserted here follow the earlier ones: the preheader grows in order.
  void drop(ScInstruction* node) {
    scRemoveInstruction(state, node->phaseIndex, node->blockIndex, node);
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i] == node) nodes.erase(nodes.begin() + long(i));
  }
  void undo() {
    while (!nodes.empty()) drop(nodes.back());
  }
};

}  // namespace

// ---- derived variables --------------------------------------------------------------------

namespace {

struct Finder {
  ScCompileState* state;
  bool mayInsert;  // arithmetic may be made at the preheader (not when only finding)

  // The entry of this loop that source s of J reads, when only definitions
  // inside the loop reach the read, or -1.
  int32_t sourceEntry(const ScInstruction* j, uint32_t s, int32_t loop) {
    const ScOperand& o = j->src[s];
    if (o.kind != kScKindGeneral || o.relBase != -1 ||
        (o.modifier != kScHwModNone && o.modifier != kScHwModNegate))
      return -1;
    const int32_t v = scFindLoopInduction(state, j->phaseIndex, uint32_t(loop), o.reg, o.kind);
    if (v < 0) return -1;
    // The entry's definition must be one of those that reach the read.
    std::vector<ScInstruction*> defs;
    if (!readDefinitions(state, j, o.reg, &defs)) return -1;
    bool reaches = false;
    for (const ScInstruction* d : defs) reaches = reaches || d == table(state)[v].definition;
    return reaches ? v : -1;
  }
  bool invariantSource(const ScInstruction* j, uint32_t s) {
    const ScOperand& o = j->src[s];
    return (o.modifier == kScHwModNone || o.modifier == kScHwModNegate) &&
           scIsLoopInvariantOperand(state, j->phaseIndex, j->blockIndex, j, s) != 0;
  }
  // V's value read at J is m x i + a of the current i: no update of the
  // family's register (nor, for a derived V, of V's register) lies between
  // V's definition and J, and a derived V reaches J only from inside the loop.
  bool readsCurrentValue(const ScPhase& p, const ScInstruction* j, uint32_t s, int32_t v,
                         int32_t loop) {
    const ScInductionVariable& e = table(state)[v];
    const ScInstruction* f = table(state)[e.family].definition;
    std::vector<RegisterRef> regs = {{f->dst.reg, f->dst.kind}};
    if (v != e.family) {
      regs.push_back({e.definition->dst.reg, e.definition->dst.kind});
      std::vector<ScInstruction*> defs;
      if (!readDefinitions(state, j, j->src[s].reg, &defs)) return false;
      for (const ScInstruction* d : defs)
        if (!instructionInLoop(p, j->phaseIndex, d, loop)) return false;
    }
    return !changedOnPath(p, e.definition, j, regs, loop);
  }

  uint32_t append(ScInductionVariable e, ScInstruction* j) {
    e.definition = j;
    e.valid = 1;
    e.reduced = 0;
    const uint32_t st = scAddInductionVariable(state, e, nullptr);
    if (st != kScOk) return st;
    markRecorded(j);
    return 1;
  }

  // Composes m x (V) + a with J's operation on the preheader of the loop:
  // a product by k or a sum with k. 1 recorded, 0 not, or kScOutOfMemory.
  uint32_t compose(ScInstruction* j, ScInductionVariable v, bool negated, bool product,
                   const ScInductionOperand& k, int32_t loop) {
    if (negated) v.multiplierNegate ^= 1, v.addendNegate ^= 1;
    Preheader pre{state, j->phaseIndex, uint32_t(loop), mayInsert, {}};
    const bool integer = v.integer != 0;
    const ScInductionOperand m = {v.multiplierValue, v.multiplierType,
                                  v.multiplierNegate ? kScHwModNegate : kScHwModNone};
    const ScInductionOperand a = {v.addendValue, v.addendType,
                                  v.addendNegate ? kScHwModNegate : kScHwModNone};
    ScInductionOperand m2 = m, a2 = a;
    if (product) {
      m2 = pre.make(multiplyOf(integer), uint32_t(v.flagBit), m, k);
      a2 = pre.make(multiplyOf(integer), uint32_t(v.flagBit), a, k);
    } else {
      a2 = pre.make(addOf(integer), uint32_t(v.flagBit), a, k);
    }
    if (pre.failed || pre.refused) {
      pre.undo();
      return pre.failed ? kScOutOfMemory : 0;
    }
    if (!pre.nodes.empty()) markStale(state);
    ScInductionVariable e = v;
    e.multiplierValue = m2.value, e.multiplierType = m2.type;
    e.multiplierNegate = m2.modifier == kScHwModNegate ? 1 : 0;
    e.addendValue = a2.value, e.addendType = a2.type;
    e.addendNegate = a2.modifier == kScHwModNegate ? 1 : 0;
    e.multiplierSource = pre.maker(m2);
    e.addendSource = pre.maker(a2);
    e.basic = 0;
    e.readByLoopOpener = 0;
    if (m2.modifier > kScHwModNegate || a2.modifier > kScHwModNegate) {
      pre.undo();
      return 0;
    }
    const uint32_t st = append(e, j);
    if (int32_t(st) < 0) pre.undo();
    return st;
  }

  uint32_t recordMultiplyAdd(const ScPhase& p, ScInstruction* j, int32_t loop) {
    for (uint32_t s = 0; s < 3; ++s) {
      const int32_t v = sourceEntry(j, s, loop);
      if (v < 0) continue;
      const uint32_t x = s == 0 ? 1 : 0, y = s == 2 ? 1 : 2;
      if (!invariantSource(j, x) || !invariantSource(j, y)) continue;
      if (!readsCurrentValue(p, j, s, v, loop)) continue;
      const ScInductionVariable& ve = table(state)[v];
      const bool negated = j->src[s].modifier == kScHwModNegate;
      if (ve.integer) continue;
      if (s < 2 && ve.family == v && !negated) {
        // i x k + z: m = k, a = z.
        const ScOperand& k = j->src[s == 0 ? 1 : 0];
        ScInductionVariable e{};
        e.family = v;
        e.multiplierValue = k.reg, e.multiplierType = k.kind;
        e.multiplierNegate = k.modifier == kScHwModNegate ? 1 : 0;
        e.addendValue = j->src[2].reg, e.addendType = j->src[2].kind;
        e.addendNegate = j->src[2].modifier == kScHwModNegate ? 1 : 0;
        e.multiplierSource = e.addendSource = j;
        return append(e, j);
      }
      ScInductionVariable base = ve;
      base.family = ve.family;
      if (negated) base.multiplierNegate ^= 1, base.addendNegate ^= 1;
      Preheader pre{state, j->phaseIndex, uint32_t(loop), mayInsert, {}};
      const ScInductionOperand m = {base.multiplierValue, base.multiplierType,
                                    base.multiplierNegate ? kScHwModNegate : kScHwModNone};
      const ScInductionOperand a = {base.addendValue, base.addendType,
                                    base.addendNegate ? kScHwModNegate : kScHwModNone};
      ScInductionOperand m2, a2;
      if (s < 2) {
        const ScInductionOperand k = operandOf(j->src[s == 0 ? 1 : 0]);
        m2 = pre.make(kFmul, 0, m, k);
        a2 = pre.make(kFadd, 0, pre.make(kFmul, 0, a, k), operandOf(j->src[2]));
      } else {
        m2 = m;
        a2 = pre.make(kFadd, 0, pre.make(kFmul, 0, operandOf(j->src[0]), operandOf(j->src[1])), a);
      }
      if (pre.failed || pre.refused || m2.modifier > 1 || a2.modifier > 1) {
        pre.undo();
        if (pre.failed) return kScOutOfMemory;
        continue;
      }
      if (!pre.nodes.empty()) markStale(state);
      ScInductionVariable e{};
      e.family = base.family;
      e.multiplierValue = m2.value, e.multiplierType = m2.type;
      e.multiplierNegate = m2.modifier == kScHwModNegate ? 1 : 0;
      e.addendValue = a2.value, e.addendType = a2.type;
      e.addendNegate = a2.modifier == kScHwModNegate ? 1 : 0;
      e.multiplierSource = e.addendSource = j;
      const uint32_t st = append(e, j);
      if (int32_t(st) < 0) pre.undo();
      return st;
    }
    return 0;
  }

  // One instruction not yet recorded: 1 recorded, 0 not, or kScOutOfMemory.
  uint32_t recordDerived(const ScPhase& p, ScInstruction* j) {
    const uint32_t op = j->opcode;
    if (recorded(j) || (!isMultiply(op) && !isAdd(op) && op != kFmad) || !plainArithmetic(j))
      return 0;
    const int32_t loop = loopOf(p, int32_t(j->blockIndex));
    if (loop == 0) return 0;
    if (scFindLoopInduction(state, j->phaseIndex, uint32_t(loop), j->dst.reg, j->dst.kind) >= 0)
      return 0;
    if (op == kFmad) return recordMultiplyAdd(p, j, loop);
    const bool integer = !isFloatOp(op);
    for (uint32_t s = 0; s < 2; ++s) {
      const int32_t v = sourceEntry(j, s, loop);
      const uint32_t ks = 1 - s;
      if (v < 0 || !invariantSource(j, ks)) continue;
      const ScInductionVariable ve = table(state)[v];
      if ((ve.integer != 0) != integer) continue;
      if (!readsCurrentValue(p, j, s, v, loop)) continue;
      const ScOperand& k = j->src[ks];
      const bool negated = j->src[s].modifier == kScHwModNegate;
      const bool product = isMultiply(op);
      if (ve.family == v) {
        ScInductionVariable e{};
        e.family = v;
        e.integer = integer ? 1 : 0;
        e.flagBit = int32_t(flagBitOf(j));
        if (product) {
          // m = k; a negated induction source negates it once more.
          e.multiplierValue = k.reg, e.multiplierType = k.kind;
          e.multiplierNegate = (k.modifier == kScHwModNegate ? 1 : 0) ^ (negated ? 1 : 0);
          e.addendValue = 0, e.addendType = kScKindImmediate;
          e.basic = isImmediate(k.kind, k.reg, one(integer)) && e.multiplierNegate == 0;
        } else {
          e.multiplierValue = one(integer), e.multiplierType = kScKindImmediate;
          e.multiplierNegate = negated ? 1 : 0;
          e.addendValue = k.reg, e.addendType = k.kind;
          e.addendNegate = k.modifier == kScHwModNegate ? 1 : 0;
          e.addendSource = j;
          e.basic = isImmediate(k.kind, k.reg, 0) && !negated;
        }
        return append(e, j);
      }
      const uint32_t st = compose(j, ve, negated, product, operandOf(k), loop);
      if (st != 0) return st;
    }
    return 0;
  }
};

}  // namespace

uint32_t scFindInductionVariables(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return kScOk;
  uint32_t st = scAllocInductionTable(state);
  if (st != kScOk) return st;
  scSelectRegisterClass(state, kScClassTemp);
  st = scResetRegisterValues(state);
  if (st == kScOk) st = scRebuildRegisterValues(state);
  scFreeBlockWorkArrays(state);
  if (int32_t(st) < 0) return st;
  state->stateFlags = uint8_t(state->stateFlags & ~kScStateRebuildValues);
  const uint64_t bits = state->options;
  Finder f{state, !((bits >> kOptionBatchLoops) & 1) && !((bits >> kOptionLoopCounters) & 1)};
  // Loops holding calls are left alone: a callee may write any register.
  auto eachBlock = [&](auto&& body) -> uint32_t {
    for (uint32_t ph = 0; ph < state->phaseCount; ++ph) {
      ScPhase& p = state->program->phases[ph];
      const uint32_t end = blockEnd(p);
      std::vector<int8_t> calls(p.blockCount, -1);
      for (uint32_t b = kScFirstBlock; b < end; ++b) {
        ScBlock& blk = p.blocks[b];
        if (blk.skip) continue;
        const int32_t loop = loopOf(p, int32_t(b));
        if (loop == 0) continue;
        if (calls[loop] < 0) calls[loop] = loopCalls(p, loop) ? 1 : 0;
        if (calls[loop]) continue;
        for (ScInstruction* n = blk.first; n; n = n == blk.last ? nullptr : n->next) {
          const uint32_t r = body(p, n);
          if (int32_t(r) < 0) return r;
        }
      }
    }
    return 0;
  };
  for (uint32_t ph = 0; ph < state->phaseCount; ++ph) {
    ScPhase& p = state->program->phases[ph];
    for (uint32_t b = kScFirstBlock; b < blockEnd(p); ++b) p.blocks[b].visited = 0;
  }
  st = eachBlock([&](ScPhase&, ScInstruction* n) { return scRecordBasicInduction(state, n); });
  if (int32_t(st) < 0) return st;
  // Each sweep that records something marks one more instruction.
  for (;;) {
    uint32_t found = 0;
    st = eachBlock([&](ScPhase& p, ScInstruction* n) {
      const uint32_t r = f.recordDerived(p, n);
      if (r == 1) ++found;
      return r;
    });
    if (int32_t(st) < 0) return st;
    if (found == 0) break;
  }
  return kScOk;
}

// ---- strength reduction ---------------------------------------------------------------------

int32_t scFindReducedInduction(ScCompileState* state, int32_t family, int32_t exclude) {
  for (uint32_t i = tableCount(state); i-- > 0;) {
    const ScInductionVariable& e = table(state)[i];
    if (e.valid && e.reduced && e.family == family && int32_t(i) != exclude) return int32_t(i);
  }
  return -1;
}

namespace {

bool exactlyBasic(const ScInductionVariable& e) {
  return isImmediate(e.multiplierType, e.multiplierValue, one(e.integer != 0)) &&
         !e.multiplierNegate && isImmediate(e.addendType, e.addendValue, 0) && !e.addendNegate;
}

// The reads of the value J defines, when each may read another register in
// its place: the value is its web's only one, and every reader lies in the
// loop, reads one component of it, and sees no update of the basic register
// `i` since J.
bool replaceableUses(ScCompileState* state, const ScPhase& p, const ScInstruction* j,
                     const ScInstruction* s, int32_t loop,
                     std::vector<std::pair<ScInstruction*, uint32_t>>* out) {
  out->clear();
  const ScValueView t(state);
  const uint32_t v = scLookupRegisterValue(state, j->dst.reg, j, 0);
  if (v == kScNone || v >= t.valueCount || t.values[v].def != j) return false;
  if (t.values[v].web != kScNone) {
    std::vector<uint32_t> web;
    if (!t.webValues(t.values[v].web, &web) || web.size() != 1 || web[0] != v) return false;
  }
  std::vector<uint32_t> uses;
  if (!t.valueUses(v, &uses)) return false;
  const std::vector<RegisterRef> regs = {{s->dst.reg, s->dst.kind}};
  for (uint32_t u : uses) {
    ScInstruction* reader = t.uses[u].instr;
    const uint32_t op = t.uses[u].operand;
    if (!instructionInLoop(p, j->phaseIndex, reader, loop) || op > 2 || reader == j) return false;
    const ScOperand& o = reader->src[op];
    if (o.kind != kScKindGeneral || o.reg != j->dst.reg || o.relBase != -1) return false;
    if (reader->extraComponents != 0 && !(o.latencyFlags & kScOperandScalar)) return false;
    if (changedOnPath(p, j, reader, regs, loop)) return false;
    bool seen = false;
    for (const auto& [r, k] : *out) seen = seen || (r == reader && k == op);
    if (!seen) out->push_back({reader, op});
  }
  return !out->empty();
}

void redirect(const std::vector<std::pair<ScInstruction*, uint32_t>>& uses, uint32_t reg) {
  for (const auto& [r, k] : uses) {
    r->src[k].reg = reg;
    r->src[k].kind = kScKindGeneral;
    r->src[k].latencyFlags = 0;
  }
}

// The step k of a basic update S (with its modifier): the source that is
// not the variable, or the product of the factors of an FMAD.
bool updateStep(Preheader& pre, const ScInstruction* s, ScInductionOperand* k) {
  if (s->opcode == kFmad) {
    *k = pre.make(kFmul, 0, operandOf(s->src[0]), operandOf(s->src[1]));
    return k->type != kScKindNull;
  }
  const bool first = s->src[0].kind == s->dst.kind && s->src[0].reg == s->dst.reg &&
                     s->src[0].modifier == kScHwModNone;
  *k = operandOf(s->src[first ? 1 : 0]);
  return true;
}

}  // namespace

uint32_t scStrengthReduceInductions(ScCompileState* state) {
  const uint32_t count = tableCount(state);
  for (uint32_t b = 0; b < count; ++b) {
    const ScInductionVariable bv = table(state)[b];
    if (!bv.valid || !bv.basic || bv.family != int32_t(b) || bv.reduced || !bv.definition) continue;
    ScInstruction* s = bv.definition;
    ScPhase* p = phaseOf(state, s->phaseIndex);
    if (!p) continue;
    const int32_t loop = loopOf(*p, int32_t(s->blockIndex));
    if (loop == 0 || !soleDefinitionInLoop(state, *p, s->phaseIndex, s->dst.reg, s, loop)) continue;
    const bool integer = bv.integer != 0;
    const ScInductionOperand i = {s->dst.reg, s->dst.kind, kScHwModNone};
    for (uint32_t x = count; x-- > 0;) {
      const ScInductionVariable e = table(state)[x];
      if (x == b || !e.valid || e.reduced || e.family != int32_t(b) || !e.definition) continue;
      ScInstruction* j = e.definition;
      if (j->phaseIndex != s->phaseIndex || loopOf(*p, int32_t(j->blockIndex)) != loop) continue;
      if ((e.integer != 0) != integer) continue;
      std::vector<std::pair<ScInstruction*, uint32_t>> uses;
      if (!replaceableUses(state, *p, j, s, loop, &uses)) continue;
      markStale(state);
      ScInductionVariable r = e;
      r.reduced = 1;
      r.basic = 0;
      if (exactlyBasic(e)) {
        redirect(uses, s->dst.reg);
        r.definition = j;
        r.basic = 1;
        if (const uint32_t st = scAddInductionVariable(state, r, nullptr); st != kScOk) return st;
        continue;
      }
      Preheader pre{state, s->phaseIndex, uint32_t(loop), true, {}};
      ScInductionOperand k{};
      const ScInductionOperand m = {e.multiplierValue, e.multiplierType,
                                    e.multiplierNegate ? kScHwModNegate : kScHwModNone};
      const ScInductionOperand a = {e.addendValue, e.addendType,
                                    e.addendNegate ? kScHwModNegate : kScHwModNone};
      ScInductionOperand step{}, start{};
      if (updateStep(pre, s, &k)) {
        step = pre.make(multiplyOf(integer), uint32_t(e.flagBit), m, k);
        start = pre.make(addOf(integer), uint32_t(e.flagBit),
                         pre.make(multiplyOf(integer), uint32_t(e.flagBit), m, i), a);
      }
      // The reduced register must be one made here.
      const bool own = !pre.nodes.empty() && start.type == kScKindGeneral &&
                       start.modifier == kScHwModNone && start.value == pre.nodes.back()->dst.reg;
      if (pre.failed || pre.refused || !own) {
        pre.undo();
        if (pre.failed) return kScOutOfMemory;
        continue;
      }
      ScInstruction* at = s;
      if (scInsertInstruction(&at, state, nullptr, 0) != kScOk) {
        pre.undo();
        return kScOutOfMemory;
      }
      at->opcode = addOf(integer);
      at->dst.reg = start.value;
      at->dst.kind = kScKindGeneral;
      at->dst.relBase = -1;
      at->dst.ilCopy[0] = at->dst.ilCopy[1] = 0;
      at->src[0].reg = start.value;
      at->src[0].kind = kScKindGeneral;
      at->src[0].modifier = kScHwModNone;
      at->src[0].relBase = -1;
      at->src[1].reg = step.value;
      at->src[1].kind = step.type;
      at->src[1].modifier = step.modifier;
      at->src[1].relBase = -1;
      at->markFlags = uint8_t((at->markFlags & ~kScMarkSigned) | (e.flagBit ? kScMarkSigned : 0));
      redirect(uses, start.value);
      r.definition = at;
      if (const uint32_t st = scAddInductionVariable(state, r, nullptr); st != kScOk) return st;
    }
  }
  return kScOk;
}

// ---- loop-exit compares ----------------------------------------------------------------------

namespace {

// 1 when scaling both sides of a compare by the entry keeps its outcome:
// an immediate non-zero multiplier; for floats a power of two and no addend,
// which scale without rounding.
bool scalesExactly(const ScInductionVariable& e) {
  if (e.multiplierType != kScKindImmediate) return false;
  const uint32_t m = e.multiplierValue;
  if (e.integer) return m != 0;
  if (!isImmediate(e.addendType, e.addendValue, 0)) return false;
  return (m & 0x007FFFFFu) == 0 && (m & 0x7F800000u) != 0 && (m & 0x7F800000u) != 0x7F800000u;
}
bool negativeMultiplier(const ScInductionVariable& e) {
  const bool sign = e.integer ? int32_t(e.multiplierValue) < 0 : (e.multiplierValue & kSignBit) != 0;
  return sign != (e.multiplierNegate != 0);
}
uint32_t mirrored(uint32_t cc) { return scSwappedCondition(cc); }

// The bound m x n + a of a compare rewritten to read entry e, made at the
// preheader (folded where the operands allow).
ScInductionOperand scComputeScaledBound(Preheader& pre, const ScInductionVariable& e,
                                        const ScInductionOperand& n) {
  const bool integer = e.integer != 0;
  const ScInductionOperand m = {e.multiplierValue, e.multiplierType,
                                e.multiplierNegate ? kScHwModNegate : kScHwModNone};
  const ScInductionOperand a = {e.addendValue, e.addendType,
                                e.addendNegate ? kScHwModNegate : kScHwModNone};
  const uint32_t flag = uint32_t(e.flagBit);
  return pre.make(addOf(integer), flag, pre.make(multiplyOf(integer), flag, m, n), a);
}

// The reduced entries of the families of two compared basic variables,
// each the last from the end of the table, when they scale alike: equal
// multipliers and addends with their negations, the multiplier an immediate
// with its sign bit set. false when there are none such.
bool scFindReducedInductionPair(ScCompileState* state, int32_t v0, int32_t v1, int32_t* x0,
                                int32_t* x1) {
  *x0 = scFindReducedInduction(state, v0, v0);
  *x1 = scFindReducedInduction(state, v1, v1);
  if (*x0 < 0 || *x1 < 0) return false;
  const ScInductionVariable &e0 = table(state)[*x0], &e1 = table(state)[*x1];
  return e0.multiplierValue == e1.multiplierValue && e0.multiplierType == e1.multiplierType &&
         e0.addendValue == e1.addendValue && e0.addendType == e1.addendType &&
         e0.addendNegate == e1.addendNegate && e0.multiplierNegate == e1.multiplierNegate &&
         e0.integer == e1.integer && e0.multiplierType == kScKindImmediate &&
         (e0.multiplierValue & kSignBit);
}

struct CompareRewrite {
  ScCompileState* state;
  uint32_t phase;
  ScPhase& p;

  // The real basic entry behind source q of R, reduced in the loop R lies
  // in; -1 when there is none.
  int32_t basicOf(const ScInstruction* r, uint32_t q, int32_t* loop) {
    const ScOperand& o = r->src[q];
    if (o.kind != kScKindGeneral || o.relBase != -1 || o.modifier != kScHwModNone) return -1;
    const int32_t v = scFindInductionOfOperand(state, r, o.reg, o.kind);
    if (v < 0) return -1;
    const ScInductionVariable& e = table(state)[v];
    if (!e.basic || e.family != v || e.reduced) return -1;
    const ScInstruction* s = e.definition;
    *loop = loopOf(p, int32_t(s->blockIndex));
    if (*loop == 0 || !instructionInLoop(p, phase, r, *loop) ||
        !soleDefinitionInLoop(state, p, phase, s->dst.reg, s, *loop))
      return -1;
    return v;
  }
  int32_t reducedOf(int32_t v, int32_t loop) {
    const int32_t x = scFindReducedInduction(state, v, v);
    if (x < 0) return -1;
    const ScInstruction* d = table(state)[x].definition;
    if (!d || d->phaseIndex != phase || loopOf(p, int32_t(d->blockIndex)) != loop) return -1;
    return x;
  }
  void readReduced(ScInstruction* r, uint32_t q, int32_t x) {
    const ScInstruction* d = table(state)[x].definition;
    r->src[q].reg = d->dst.reg;
    r->src[q].kind = d->dst.kind;
    r->src[q].modifier = kScHwModNone;
    r->src[q].latencyFlags = 0;
  }

  // R compares the basic variable with an invariant bound: 1 rewritten, 0
  // not, or kScOutOfMemory.
  uint32_t withBound(ScInstruction* r, uint32_t bound) {
    const uint32_t q = 1 - bound;
    int32_t loop = 0;
    const int32_t v = basicOf(r, q, &loop);
    if (v < 0) return 0;
    const int32_t x = reducedOf(v, loop);
    if (x < 0) return 0;
    const ScInductionVariable e = table(state)[x];
    if (!scalesExactly(e) || (e.integer != 0) != (r->opcode == kIb)) return 0;
    Preheader pre{state, phase, uint32_t(loop), true, {}};
    const ScInductionOperand scaled = scComputeScaledBound(pre, e, operandOf(r->src[bound]));
    if (pre.failed || pre.refused || scaled.type == kScKindNull || scaled.modifier > 1) {
      pre.undo();
      return pre.failed ? kScOutOfMemory : 0;
    }
    markStale(state);
    const uint32_t cc = r->condition;
    r->src[bound].reg = scaled.value;
    r->src[bound].kind = scaled.type;
    r->src[bound].modifier = scaled.modifier;
    r->src[bound].latencyFlags = 0;
    readReduced(r, q, x);
    if (r->opcode == kIb) r->markFlags = uint8_t(r->markFlags | kScMarkSigned);
    if (cc != kCondEq && cc != kCondNe && negativeMultiplier(e)) r->condition = mirrored(cc);
    return 1;
  }

  // R compares two basic variables reduced alike.
  uint32_t pair(ScInstruction* r) {
    int32_t l0 = 0, l1 = 0;
    const int32_t v0 = basicOf(r, 0, &l0), v1 = basicOf(r, 1, &l1);
    if (v0 < 0 || v1 < 0 || v0 == v1 || l0 != l1) return 0;
    int32_t x0 = -1, x1 = -1;
    if (!scFindReducedInductionPair(state, v0, v1, &x0, &x1) || reducedOf(v0, l0) != x0 ||
        reducedOf(v1, l1) != x1)
      return 0;
    const ScInductionVariable e0 = table(state)[x0];
    if (!scalesExactly(e0) || (e0.integer != 0) != (r->opcode == kIb)) return 0;
    markStale(state);
    readReduced(r, 0, x0);
    readReduced(r, 1, x1);
    if (r->opcode == kIb) r->markFlags = uint8_t(r->markFlags | kScMarkSigned);
    const uint32_t cc = r->condition;
    if (cc != kCondEq && cc != kCondNe && negativeMultiplier(e0)) r->condition = mirrored(cc);
    return 1;
  }

};

}  // namespace

uint32_t scRewriteLoopExitCompares(ScCompileState* state) {
  if (tableCount(state) == 0) return kScOk;
  for (uint32_t ph = 0; ph < state->phaseCount; ++ph) {
    ScPhase& p = state->program->phases[ph];
    CompareRewrite cr{state, ph, p};
    const uint32_t end = blockEnd(p);
    for (uint32_t b = kScFirstBlock; b < end; ++b) {
      if (p.blocks[b].skip) continue;
      ScInstruction* r = p.blocks[b].last;
      if (!r || (r->opcode != kB && r->opcode != kIb) || r->condition == 0 || r->condition >= 7)
        continue;
      if (r->src[0].modifier > kScHwModNegate || r->src[1].modifier > kScHwModNegate) break;
      uint32_t done = 0;
      for (uint32_t bound = 0; bound < 2 && !done; ++bound) {
        if (scIsLoopInvariantOperand(state, ph, b, r, bound)) {
          done = cr.withBound(r, bound);
          if (int32_t(done) < 0) return done;
          break;
        }
        if (bound == 1) {
          done = cr.pair(r);
          if (int32_t(done) < 0) return done;
        }
      }
    }
  }
  return kScOk;
}

uint32_t scFoldLoopInductionVariables(ScCompileState* state) {
  if (!state || !state->program) return kScOk;
  uint32_t st = scFindInductionVariables(state);
  const uint64_t bits = state->options;
  const bool loopCounters = ((bits >> kOptionBatchLoops) & 1) || ((bits >> kOptionLoopCounters) & 1);
  if (st == kScOk && !loopCounters) {
    if ((bits >> kOptionReduce) & 1) st = scStrengthReduceInductions(state);
    if (st == kScOk) st = scRewriteLoopExitCompares(state);
  }
  scFreeBlockWorkArrays(state);
  scFreeRegisterTables(state);
  scFreeInductionTable(state);
  return st;
}
