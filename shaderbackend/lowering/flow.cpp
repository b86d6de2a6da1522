// Structured flow control. A forward branch is emitted before its target
// exists: it is remembered on the program body's if, switch or loop stack
// and gets its target when the closing instruction is lowered. Every
// handler refuses (returns 0) a closing or leaving instruction whose
// construct is not open and an opening one whose stack is full, so no stack
// is ever read or written outside its entries.
#include "shaderbackend/lowering/flow.h"

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/calls.h"
#include "shaderbackend/lowering/emitters.h"
#include "il_scratch.h"

using namespace ilscratch;

namespace {

constexpr uint32_t kTypeIcb = 44, kTypeFunctionBody = 64;
constexpr uint32_t kBreakpCombination = 4100;
constexpr uint32_t kSm3And = 0x06f;
constexpr uint32_t kTestFieldShift = 7, kTestFieldMask = 7;
// Phase labels from this one on are the hull phases' own; they are not
// offset by the function bodies.
constexpr uint32_t kFirstHullPhaseLabel = 4096;
constexpr uint32_t kLinkSaveByDepth = 5472, kLinkSaveByPhase = 5536;
constexpr uint32_t kDeviceLabelBits = 0xFFF;
constexpr uint32_t kMaskW = 8;

ScProgram* programOf(const ScIlInstruction* il) {
  return il && il->state ? il->state->program : nullptr;
}

bool usable(const ScIlInstruction* il, ScInstruction** cursor) {
  return programOf(il) && cursor && *cursor;
}

uint32_t majorOf(const ScCompileState* s) { return s->versionWord >> 8 & 0xFF; }

// Predicate register `number` read through the packed 2-bit selectors of a
// predicate swizzle byte.
ScIlOperand predicateOperand(uint32_t number, uint32_t swizzleByte) {
  ScIlOperand o = registerOperand(kTypePredicate, number);
  for (uint32_t c = 0; c < 4; ++c) o.swizzle[c] = swizzleByte >> (2 * c) & 3;
  return o;
}

// An immediate holding `value`, read through selector x, nothing relative.
ScIlOperand immediateSource(uint32_t value) { return immediateX(value); }

// A copy of `il` whose two sources are the placeholder temporary: the
// condition of an unconditional branch ignores them.
ScIlInstruction unconditional(const ScIlInstruction* il) {
  ScIlInstruction w = *il;
  w.control = kScCondAlways;
  putSource(w, 0, tempOperand(kScBranchPlaceholderTemp));
  putSource(w, 1, tempOperand(kScBranchPlaceholderTemp));
  return w;
}

int emitJump(ScHost* host, const ScIlInstruction* il, ScInstruction** cursor) {
  const ScIlInstruction w = unconditional(il);
  return scEmitBranch(host, &w, cursor, schw::kIb, nullptr);
}

// A new top entry of the if stack for the IF branch the cursor node is
// about to become; false when 64 ifs are open.
bool pushIf(ScProgram* p, ScInstruction* node, uint32_t kind) {
  if (p->ifDepth >= kScFlowStackDepth) return false;
  p->ifStack[p->ifDepth] = ScIfEntry{node, nullptr};
  ++p->ifDepth;
  node->flowKind = kind;
  return true;
}

void land(ScInstruction* branch, ScInstruction* at) {
  branch->target = at;
  at->markFlags = uint8_t(at->markFlags | kScMarkBranchTarget);
}

// The if form that opens the IF of break_xx, breakc and continuec.
int lowerConditionIf(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  ScIlInstruction w = *il;
  return majorOf(il->state) < 4 ? scLowerIfCompare(host, &w, cursor) : scLowerIfSm4(host, &w, cursor);
}

int endIf(ScHost* host, const ScIlInstruction* il, ScInstruction** cursor) {
  ScIlInstruction w = *il;
  return scLowerEndif(host, &w, cursor);
}

// The break of a loop (loop set) or of a switch, predicated breaks inside
// an IF on their predicate.
int lowerBreakOf(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, bool loop) {
  if (!usable(il, cursor)) return 0;
  ScProgram* p = programOf(il);
  if (loop ? p->loopDepth == 0 || p->loopDepth > kScFlowStackDepth
           : p->switchDepth == 0 || p->switchDepth > kScFlowStackDepth)
    return 0;
  const bool predicated = il->predicated();
  ScIlInstruction plain = *il;
  plain.predFlags = uint8_t(plain.predFlags & ~(kScPredicated | kScPredicateNegated));
  if (predicated) {
    ScIlInstruction test = plain;
    ScIlOperand pred = predicateOperand(il->predReg, il->predSwizzle);
    pred.modifier = il->slot[0].modifier;
    // A negated predicate breaks where the predicate is false.
    if (il->predFlags & kScPredicateNegated)
      pred.modifier = pred.modifier == kScModNot ? kScModNone : kScModNot;
    putSource(test, 0, pred);
    if (!scLowerIfPredicate(host, &test, cursor)) return 0;
  }
  ScInstruction* node = *cursor;
  ScInstruction*& chain = loop ? p->loopStack[p->loopDepth - 1].breaks
                               : p->switchStack[p->switchDepth - 1].breaks;
  node->flowChain = chain;
  chain = node;
  node->flowKind = loop ? kScFlowLoopBreak : kScFlowSwitchBreak;
  if (!emitJump(host, &plain, cursor)) return 0;
  return !predicated || endIf(host, &plain, cursor);
}

}  // namespace

int scEmitBranch(ScHost*, const ScIlInstruction* il, ScInstruction** cursor, uint32_t opcode,
                 ScInstruction* target) {
  if (!usable(il, cursor)) return 0;
  ScIlInstruction w = *il;
  ScProgram* p = programOf(il);
  p->flagByte = uint8_t(p->flagByte | kScProgramBranchesLowered);
  w.predSwizzle &= 3;
  w.dst[0].writeMask = 1;
  ScInstruction* node = *cursor;
  scBeginComponentInstruction(&w, opcode, cursor);
  node->condition = w.control;
  node->target = target;
  node->dst.setComponent(0);
  if (!scSetComponentSource(&w, 0, 0, 0, w.predSwizzle, cursor, w.state) ||
      !scSetComponentSource(&w, 1, 0, 0, w.predSwizzle, cursor, w.state))
    return 0;
  return scLinkInstruction(cursor, w.state, nullptr, 0) == kScOk;
}

int scLowerIf(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  ScProgram* p = programOf(il);
  if (p->ifDepth >= kScFlowStackDepth) return 0;
  const uint32_t t = scNewTempRegisterId(il->state);
  ScIlInstruction mov = *il;
  mov.presence = kPresence1;
  mov.dst[0] = tempDest(kTypeTemp, t, 1);
  mov.dst[1] = ScIlDestOperand{};
  setSource(mov, 0, immediateSource(il->slot[0].modifier == kScModNot ? 0 : 1));
  if (!scEmitMovImm(host, &mov, cursor)) return 0;
  if (!pushIf(p, *cursor, kScFlowIfBool)) return 0;
  // Skips the IF part where the boolean differs from the value wanted.
  ScIlInstruction w = *il;
  w.control = kScCondNe;
  ScIlOperand boolean = il->slot[0];
  boolean.modifier = kScModNone;
  putSource(w, 0, tempOperand(t));
  w.slot[1] = boolean;
  w.presence |= scPresenceSource(1);
  return scEmitBranch(host, &w, cursor, schw::kIb, nullptr);
}

int scLowerIfCompare(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  ScProgram* p = programOf(il);
  p->flowFlag = 1;
  if (!pushIf(p, *cursor, kScFlowIfCompare)) return 0;
  ScIlInstruction w = *il;
  const ScIlOperand& a = il->slot[0];
  const ScIlOperand& b = il->slot[1];
  const uint32_t condition = il->control & 7;
  const bool negatedPair = (a.modifier == kScModNegate && b.modifier == kScModNone) ||
                           (a.modifier == kScModNone && b.modifier == kScModNegate);
  if (condition == kScCondNe && a.index == b.index && a.type == b.type &&
      a.swizzle[0] == b.swizzle[0] && negatedPair) {
    // x != -x holds exactly when x is not zero: skip where it is zero.
    w.control = kScCondEq;
    setSource(w, 1, immediateSource(0));
  } else {
    w.predFlags = uint8_t(w.predFlags & ~kScPredicated);
    w.control = 7 - condition;
  }
  return scEmitBranch(host, &w, cursor, schw::kBCmp, nullptr);
}

int scLowerIfSm4(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  ScProgram* p = programOf(il);
  p->flowFlag = 1;
  ScIlInstruction w = *il;
  const bool ifNonZero = (il->control >> kTestFieldShift & kTestFieldMask) != 0;
  w.control = ifNonZero ? kScCondEq : kScCondNe;
  putSource(w, 1, immediateSource(0));
  if (!pushIf(p, *cursor, kScFlowIfCompare)) return 0;
  return scEmitBranch(host, &w, cursor, schw::kIb, nullptr);
}

int scLowerIfPredicate(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  ScProgram* p = programOf(il);
  p->flowFlag = 1;
  ScIlInstruction w = *il;
  const bool negated = w.slot[0].modifier == kScModNot;
  if (negated) w.slot[0].modifier = kScModNone;
  w.slot[0].flags = uint8_t(w.slot[0].flags & ~kRewrittenRelativeBits);
  putSource(w, 1, immediateSource(negated ? 0 : 1));
  w.control = kScCondNe;
  if (!pushIf(p, *cursor, kScFlowIfPredicate)) return 0;
  return scEmitBranch(host, &w, cursor, schw::kIb, nullptr);
}

int scLowerElse(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  ScProgram* p = programOf(il);
  if (p->ifDepth == 0 || p->ifDepth > kScFlowStackDepth) return 0;
  ScIfEntry& e = p->ifStack[p->ifDepth - 1];
  if (!e.branch) return 0;
  e.elseJump = *cursor;
  (*cursor)->flowKind = kScFlowElse;
  if (!emitJump(host, il, cursor)) return 0;
  land(e.branch, *cursor);
  return 1;
}

int scLowerEndif(ScHost*, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  ScProgram* p = programOf(il);
  if (p->ifDepth == 0 || p->ifDepth > kScFlowStackDepth) return 0;
  --p->ifDepth;
  const ScIfEntry& e = p->ifStack[p->ifDepth];
  ScInstruction* open = e.elseJump ? e.elseJump : e.branch;
  if (!open) return 0;
  land(open, *cursor);
  return 1;
}

int scLowerBreak(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  const ScProgram* p = programOf(il);
  if (!p) return 0;
  const bool inLoop = p->loopDepth > 0 && p->loopDepth <= kScFlowStackDepth;
  const bool inSwitch = p->switchDepth > 0 && p->switchDepth <= kScFlowStackDepth;
  if (!inLoop && !inSwitch) return 0;
  bool leavesLoop = inLoop;
  if (inLoop && inSwitch) {
    // The construct opened later is the inner one: a loop whose head comes
    // after the switch's current case was opened inside that case.
    const ScInstruction* head = p->loopStack[p->loopDepth - 1].head;
    const ScInstruction* kase = p->switchStack[p->switchDepth - 1].currentCase;
    leavesLoop = !kase || (head && head->index >= kase->index);
  }
  return leavesLoop ? scLowerLoopBreak(host, il, cursor) : scLowerSwitchBreak(host, il, cursor);
}

int scLowerLoopBreak(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return lowerBreakOf(host, il, cursor, true);
}

int scLowerSwitchBreak(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return lowerBreakOf(host, il, cursor, false);
}

int scLowerBreakc(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  ScIlInstruction w = *il;
  return lowerConditionIf(host, il, cursor) && scLowerBreak(host, &w, cursor) &&
         endIf(host, il, cursor);
}

int scLowerBreakp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  if (!il->predicated()) {
    // The break is predicated on the operand; a NOT operand tests for false.
    ScIlInstruction w = *il;
    const uint32_t sel = il->slot[0].swizzle[0] & 3;
    w.predFlags = uint8_t((w.predFlags & ~kScPredicateNegated) | kScPredicated);
    w.predReg = il->slot[0].index;
    w.predSwizzle = sel * 0x55;
    return scLowerBreak(host, &w, cursor);
  }
  // Guarded by a predicate of its own: both conditions are combined into
  // predicate 4100.w first. The combination runs unguarded, so that it
  // never leaves a stale value where the guard is false.
  ScIlInstruction both = *il;
  both.opcode = kSm3And;
  both.predFlags = uint8_t(both.predFlags & ~(kScPredicated | kScPredicateNegated));
  both.presence = kPresence2;
  both.dst[0] = tempDest(kTypePredicate, kBreakpCombination, kMaskW);
  both.dst[1] = ScIlDestOperand{};
  ScIlOperand guard = predicateOperand(il->predReg, il->predSwizzle);
  guard.modifier = (il->predFlags & kScPredicateNegated) ? kScModNot : kScModNone;
  both.slot[0] = il->slot[0];
  both.slot[1] = guard;
  if (!scLegalizeSources(host, &both, cursor) || !scLowerAnd(host, &both, cursor)) return 0;
  ScIlInstruction w = *il;
  w.predFlags = kScPredicated;
  w.predReg = kBreakpCombination;
  w.predSwizzle = 0xFF;
  w.slot[0].modifier = kScModNone;
  return scLowerBreak(host, &w, cursor);
}

int scLowerContinue(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  ScProgram* p = programOf(il);
  if (p->loopDepth == 0 || p->loopDepth > kScFlowStackDepth) return 0;
  ScLoopEntry& e = p->loopStack[p->loopDepth - 1];
  ScInstruction* node = *cursor;
  node->flowChain = e.continues;
  e.continues = node;
  node->flowKind = kScFlowContinue;
  return emitJump(host, il, cursor);
}

int scLowerContinuec(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  ScIlInstruction w = *il;
  return lowerConditionIf(host, il, cursor) && scLowerContinue(host, &w, cursor) &&
         endIf(host, il, cursor);
}

int scLowerSwitch(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  ScProgram* p = programOf(il);
  if (p->switchDepth >= kScFlowStackDepth) return 0;
  p->flowFlag = 1;
  ScSwitchEntry& s = p->switchStack[p->switchDepth];
  s = ScSwitchEntry{};
  ++p->switchDepth;
  const uint32_t t = scNewTempRegisterId(il->state);
  ScInstruction* lastTest = nullptr;
  for (const ScIlInstruction* c = il->firstCase; c; c = c->nextCase) {
    ScIlOperand value = c->slot[0];
    if (value.type == kTypeIcb) {
      // An entry of the immediate constant buffer: its four values, zeros
      // past the buffer's end.
      const bool inside = p->icbData && value.index < p->icbElements;
      for (uint32_t k = 0; k < 4; ++k) value.imm[k] = inside ? p->icbData[4 * value.index + k] : 0;
      value.type = kTypeImmediate;
      value.index0 = kScImmediateConstantSlot;
    }
    ScIlInstruction mov = *il;
    mov.presence = kPresence1;
    mov.dst[0] = tempDest(kTypeTemp, t, 1);
    mov.dst[1] = ScIlDestOperand{};
    mov.slot[0] = value;
    if (!scEmitMovImm(host, &mov, cursor)) return 0;
    ScInstruction* test = *cursor;
    test->flowKind = kScFlowCaseTest;
    test->flowChain = nullptr;
    if (lastTest) lastTest->flowChain = test;
    else s.pendingCases = test;
    lastTest = test;
    ScIlInstruction w = *il;
    w.control = kScCondEq;
    putSource(w, 1, registerOperand(kTypeTemp, t, 0));
    if (!scEmitBranch(host, &w, cursor, schw::kIb, nullptr)) return 0;
  }
  s.defaultJump = *cursor;
  (*cursor)->flowKind = kScFlowSwitchDefault;
  ScIlInstruction w = *il;
  w.control = kScCondAlways;
  putSource(w, 0, tempOperand(t));
  putSource(w, 1, tempOperand(t));
  return scEmitBranch(host, &w, cursor, schw::kIb, nullptr);
}

int scLowerCase(ScHost*, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  ScProgram* p = programOf(il);
  if (p->switchDepth == 0 || p->switchDepth > kScFlowStackDepth) return 0;
  ScSwitchEntry& s = p->switchStack[p->switchDepth - 1];
  ScInstruction* test = s.pendingCases;
  if (!test) return 0;  // more case labels than the switch has cases
  land(test, *cursor);
  s.currentCase = test;
  s.pendingCases = test->flowChain;
  return 1;
}

int scLowerDefault(ScHost*, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  ScProgram* p = programOf(il);
  if (p->switchDepth == 0 || p->switchDepth > kScFlowStackDepth) return 0;
  ScSwitchEntry& s = p->switchStack[p->switchDepth - 1];
  if (!s.defaultJump) return 0;
  land(s.defaultJump, *cursor);
  return 1;
}

int scLowerEndswitch(ScHost*, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  ScProgram* p = programOf(il);
  if (p->switchDepth == 0 || p->switchDepth > kScFlowStackDepth) return 0;
  --p->switchDepth;
  const ScSwitchEntry& s = p->switchStack[p->switchDepth];
  ScInstruction* end = *cursor;
  if (s.defaultJump && !s.defaultJump->target) land(s.defaultJump, end);
  for (ScInstruction* b = s.breaks; b; b = b->flowChain) land(b, end);
  return 1;
}

int scLowerLabel(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  ScCompileState* state = il->state;
  ScProgram* p = state->program;
  const ScIlOperand& s = il->slot[0];
  const bool hullPhaseLabel =
      (state->versionWord >> 16) == kScProgramHull && s.index >= kFirstHullPhaseLabel;
  const uint32_t key =
      s.type == kTypeFunctionBody || hullPhaseLabel ? s.index : s.index + state->functionBodyBase;
  const int32_t found = scFindPhaseByLabel(state, key);
  if (found < 0 || uint32_t(found) >= state->phaseCount || !p->phases) return 0;
  const uint32_t index = uint32_t(found);
  ScPhase& phase = p->phases[index];
  p->currentPhase = index;
  phase.first = *cursor;
  if ((phase.flags & kScPhaseCallsTooDeep) && !(phase.flags & kScPhaseRecursive) &&
      phase.label < kFirstHullPhaseLabel && index != 0) {
    // Counts the subroutine nesting at the phase's entry; the counter is
    // taken here when no call has taken it yet.
    const uint32_t depth = scCallDepthRegister(state);
    ScIlInstruction w = *il;
    w.presence = kPresence2;
    w.dst[0] = tempDest(kTypeTemp, depth, 1);
    w.dst[1] = ScIlDestOperand{};
    setSource(w, 0, registerOperand(kTypeTemp, depth, 0));
    setSource(w, 1, immediateSource(1));
    w.modeBits |= kScModeLaneExchange;
    if (!scEmitIadd(host, &w, cursor)) return 0;
  }
  const ScHost* h = host ? host : state->host;
  if (h && (h->deviceWord & kDeviceLabelBits)) state->labelFlag = 1;
  return 1;
}

void scPhaseLinkSaveRegister(ScCompileState* state, uint32_t phase, uint32_t* type, uint32_t* number) {
  if (type) *type = kTypeTemp;
  if (!state || !state->program || !state->program->phases || phase >= state->phaseCount) {
    if (number) *number = kScNone;
    return;
  }
  ScProgram* p = state->program;
  ScPhase& ph = p->phases[phase];
  uint32_t reg = 0;
  if (ph.maxDepth != -1) {
    // Recursive phases of one cycle depth share their temporary.
    reg = kLinkSaveByDepth + uint32_t(ph.maxDepth);
  } else {
    if (ph.linkSaveReg == kScNone) ph.linkSaveReg = kLinkSaveByPhase + p->linkSaveCount++;
    reg = ph.linkSaveReg;
  }
  if (number) *number = reg;
}

int scCheckIfBoolUnused(ScHost*, ScIlInstruction* il) {
  const ScProgram* p = programOf(il);
  if (!p || p->ifDepth >= kScFlowStackDepth) return 0;
  return il->slot[0].type == kTypePredicate;
}
