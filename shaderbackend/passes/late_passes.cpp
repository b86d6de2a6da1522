// The late small passes: the first-read marks of one-block programs after
// scheduling, the empty pass, and the conversion of subroutine tail calls
// into branches after allocation.
#include <vector>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/tail_calls.h"
#include "shaderbackend/regalloc/values.h"
#include "node_walk.h"

namespace {

using scnode::guarded;

constexpr uint32_t kItms = 0x84820e01, kNop = 0x80401ff8, kBlr = 0x82000ca5, kBranch = 0x82021900;
// The predicate every live lane holds.
constexpr uint32_t kAlwaysPredicate = 6144;
constexpr uint32_t kFmov = 0x80030c04, kMov = 0x80030ca6;
// The link register: where calls leave the return address.
constexpr uint32_t kLinkKind = kScKindFixed62, kLinkId = 0;
constexpr uint32_t kCondNever = 0, kCondAlways = 7;

bool readsSource(const ScInstruction* n, uint32_t i) {
  if (i < 2) return n->opcode & (1u << (17 + i));
  const uint32_t k = scOpLow(n->opcode);
  return (k >= 0x180a && k <= 0x180d) || k < 0x0400;
}
bool classZeroKind(uint32_t kind) { return kind == 0 || kind == 1 || kind == 20; }

// A move of the link register into a register, or of a register into the
// link register, as the call lowering saves and restores it.
bool isMove(const ScInstruction* n) {
  return n && (n->opcode == kFmov || n->opcode == kMov) && !guarded(n) && n->dst.relBase == -1 &&
         n->src[0].relBase == -1 && n->src[0].modifier == kScHwModNone;
}
bool savesLink(const ScInstruction* n) {
  return isMove(n) && n->src[0].kind == kLinkKind && n->src[0].reg == kLinkId &&
         n->dst.kind != kLinkKind;
}
bool restoresLink(const ScInstruction* n, const ScInstruction* save) {
  return isMove(n) && n->dst.kind == kLinkKind && n->dst.reg == kLinkId &&
         n->src[0].kind == save->dst.kind && n->src[0].reg == save->dst.reg;
}
// A direct call that is always taken: the predicate branch-and-link on the
// always-true predicate, or the compare form with the always condition.
// Calls through a function table may reach more than one callee.
bool unconditionalCall(const ScInstruction* c) {
  if (guarded(c) || c->flowKind != kScFlowCall) return false;
  if (scOpLow(c->opcode) == 0x1913) return c->condition == kCondAlways;
  return scOpLow(c->opcode) == 0x1901 && c->src[0].kind == kScKindPredicate &&
         c->src[0].reg == kAlwaysPredicate && c->src[0].modifier == kScHwModNone && c->condition != kCondNever;
}

}  // namespace

uint32_t scMarkFirstReads(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases || state->phaseCount != 1)
    return kScOk;
  ScPhase& phase = state->program->phases[0];
  // One block: block 2 is the only valid one.
  if (!phase.blocks || phase.blockCount <= kScFirstBlock || !phase.blocks[kScFirstBlock].valid ||
      (phase.blockCount > kScFirstBlock + 1 && phase.blocks[kScFirstBlock + 1].valid))
    return kScOk;
  if (state->stateFlags & kScStateRebuildValues) {
    scSelectRegisterClass(state, kScClassTemp);
    uint32_t st = scResetRegisterValues(state);
    if (st == kScOk) st = scRebuildRegisterValues(state);
    if (int32_t(st) < 0) return st;
    state->stateFlags = uint8_t(state->stateFlags & ~kScStateRebuildValues);
  }
  scSelectRegisterClass(state, kScClassTemp);
  ScProgram* program = state->program;
  if (!program->curValueTable || !program->curValueTable->storage) return kScOk;
  const uint32_t groups = state->groupCounter;
  uint32_t* seen = nullptr;
  if (groups) {
    void* block = nullptr;
    if (scAlloc(state->host, (groups + 31) / 32 * 4, &block) != kScOk) return kScOutOfMemory;
    seen = static_cast<uint32_t*>(block);
    for (uint32_t w = 0; w < (groups + 31) / 32; ++w) seen[w] = 0;
  }
  ScValue* values = scValueRecords(program->curValueTable);
  const uint32_t valueCount = program->curValueTable->count;
  for (ScInstruction* n = phase.first; n; n = n == phase.last ? nullptr : n->next) {
    if (!n->waitsForProducer || n->opcode == kItms) continue;
    bool first = false;
    for (uint32_t i = 0; i < 3; ++i) {
      const ScOperand& o = n->src[i];
      if (!readsSource(n, i) || !(o.latencyFlags & kScOperandLongLatency) || !classZeroKind(o.kind))
        continue;
      uint32_t v = kScNone, u = kScNone;
      for (uint32_t found = scFindValueUse(state, o.reg, n, &v, &u); found;
           found = scNextRegisterValue(state, o.reg, n, &v, &u)) {
        if (v >= valueCount) break;
        ScValue& value = values[v];
        if (value.flags & kScValueVector) {
          if (value.group >= groups) continue;
          uint32_t& word = seen[value.group / 32];
          const uint32_t bit = 1u << (value.group % 32);
          if (!(word & bit)) word |= bit, first = true;
        } else if (value.passWord == 0) {
          value.passWord = 1;  // the value's read-seen word
          first = true;
        }
      }
    }
    n->waitsForProducer = first ? 1 : 0;
  }
  scFree(state->host, seen);
  return kScOk;
}

void scEmptyPass(ScCompileState*) {}

uint32_t scReplaceTailCall(ScCompileState* state, ScInstruction* call, ScInstruction* calleeFirst) {
  if (!state || !call || !calleeFirst || !unconditionalCall(call)) return 0;
  ScInstruction* const save = call->prev;
  ScInstruction* const restore = call->next;
  if (!save || !restore || !savesLink(save) || !restoresLink(restore, save)) return 0;
  if (save->flowKind == kScFlowCall || save->flowKind == kScFlowCallIndirect) return 0;
  // The return, past the NOPs the hazard pass may have put before it.
  std::vector<ScInstruction*> nops;
  ScInstruction* r = restore->next;
  while (r && r->opcode == kNop && r->phaseIndex == call->phaseIndex) nops.push_back(r), r = r->next;
  if (!r || r->opcode != kBlr || r->phaseIndex != call->phaseIndex || guarded(r) ||
      (r->condition != kCondNever && r->condition != kCondAlways) || r->isBranchTarget() ||
      call->isBranchTarget() || restore->isBranchTarget())
    return 0;
  const uint32_t p = call->phaseIndex;
  for (ScInstruction* n : nops) scRemoveInstruction(state, p, n->blockIndex, n);
  for (ScInstruction* n : {restore, call, save}) scRemoveInstruction(state, p, n->blockIndex, n);
  // The return becomes a jump into the callee, whose own return goes back
  // to this phase's caller through the link register it left alone. Compare
  // branches are lowered by now: the jump is the predicate branch B on the
  // always-true predicate, the form a branch word can hold.
  r->opcode = kBranch;
  r->condition = kCondAlways;
  r->flowKind = 0;
  r->target = calleeFirst;
  r->targetBlock = -1;
  for (ScOperand& o : r->src) {
    o = ScOperand{};
    o.relBase = -1;
    o.kind = kScKindNull;
  }
  r->src[0].kind = kScKindPredicate;
  r->src[0].reg = kAlwaysPredicate;
  return 1;
}

uint32_t scConvertTailCalls(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases || !state->program->callEdges)
    return kScOk;
  ScProgram* program = state->program;
  for (uint32_t p = 1; p < state->phaseCount; ++p) {
    ScPhase& phase = program->phases[p];
    for (int32_t e = phase.calleeHead; e >= 0 && uint32_t(e) < program->callEdgeCount;) {
      const ScCallEdge edge = program->callEdges[e];
      e = edge.next;
      if (edge.phase >= state->phaseCount || edge.callSite < kScFirstBlock ||
          edge.callSite >= phase.blockCount || !phase.blocks[edge.callSite].valid)
        continue;
      ScInstruction* call = phase.blocks[edge.callSite].first;
      ScInstruction* calleeFirst = program->phases[edge.phase].first;
      if (!call || !(call->blockMarks & kScBlockMarkReturnTwoAhead) || !calleeFirst) continue;
      scReplaceTailCall(state, call, calleeFirst);
    }
  }
  return kScOk;
}
