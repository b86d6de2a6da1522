// Loops. Opening a loop links its head into the loop tree and pushes it on
// the loop stack; closing resolves the continues to the first node of the
// closing sequence, emits the counter increments and the back-branch, and
// sends the head and the breaks to the node after the back-branch.
#include "shaderbackend/lowering/loops.h"

#include <bit>

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/lowering/flow.h"
#include "il_scratch.h"

using namespace ilscratch;

namespace {

// Loop lowering keeps its running values in this register type at index 0. SM3 loops hold the loop
// value in x and the iterations done in y, while rep loops count iterations in x.
constexpr uint32_t kTypeLoopCounter = 15;
constexpr uint32_t kSelX = 0, kSelY = 1, kSelZ = 2;
constexpr uint8_t kSm4HeadMarks = 0x3;  // bits 0 and 1 of an SM4 loop head's markFlags

ScProgram* programOf(const ScIlInstruction* il) {
  return il && il->state ? il->state->program : nullptr;
}

bool usable(const ScIlInstruction* il, ScInstruction** cursor) {
  return programOf(il) && cursor && *cursor;
}

ScIlOperand loopCounter(uint32_t sel) { return registerOperand(kTypeLoopCounter, 0, sel); }

// Register, type, first index and immediates of `from`, read through `sel`
// everywhere, with no modifier and nothing relative.
ScIlOperand plainRead(const ScIlOperand& from, uint32_t sel) {
  ScIlOperand o = registerOperand(from.type, from.index, sel);
  o.index0 = from.index0;
  // Immediates are copied by hand so that the same helper serves a bound or count given as a
  // constant as well as one in a register.
  for (uint32_t k = 0; k < 4; ++k) o.imm[k] = from.imm[k];
  return o;
}

// A copy of `il` writing `dest` from the given sources.
ScIlInstruction step(const ScIlInstruction* il, const ScIlDestOperand& dest, const ScIlOperand& a,
                     const ScIlOperand* b = nullptr) {
  ScIlInstruction w = *il;
  w.presence = b ? kPresence2 : kPresence1;
  w.dst[0] = dest;
  w.dst[1] = ScIlDestOperand{};
  w.componentsCopy = 0;
  // The copied instruction's control would otherwise carry over into a helper move or add that has
  // nothing to do with it.
  w.control = 0;
  setSource(w, 0, a);
  if (b) setSource(w, 1, *b);
  return w;
}

int emitIaddStep(ScHost* host, const ScIlInstruction* il, ScInstruction** cursor,
                 const ScIlDestOperand& dest, const ScIlOperand& a, const ScIlOperand& b) {
  ScIlInstruction w = step(il, dest, a, &b);
  return scEmitIadd(host, &w, cursor);
}

// Sets or clears the bit, so the head ends up matching `il` whatever the node's flags held before.
void markCounted(ScInstruction* head, const ScIlInstruction* il) {
  if (il->modeBits & kScModeCountedLoop) head->inputFlags = uint8_t(head->inputFlags | kScInputCountedLoop);
  else head->inputFlags = uint8_t(head->inputFlags & ~kScInputCountedLoop);
}

// Resolves a forward branch whose destination was unknown when it was emitted, and marks the
// destination so that it is known to be reached by a jump.
void land(ScInstruction* branch, ScInstruction* at) {
  branch->target = at;
  at->markFlags = uint8_t(at->markFlags | kScMarkBranchTarget);
}

// Runs before any closing node is emitted, so `first` is the first increment, or the back-branch
// when there are none. A continue therefore still advances the counters. `first` is marked as a
// branch target only if the loop has a continue.
void beginClose(const ScLoopEntry& e, ScInstruction* first) {
  bool any = false;
  for (ScInstruction* c = e.continues; c; c = c->flowChain) {
    c->target = first;
    any = true;
  }
  if (any) first->markFlags = uint8_t(first->markFlags | kScMarkBranchTarget);
  // Breaks only record the start of the closing sequence here. Their real target is the node after
  // the back-branch, which does not exist until endClose has emitted that branch.
  for (ScInstruction* b = e.breaks; b; b = b->flowChain) b->auxTarget = first;
}

// The back-branch of entry e and the resolution of its head and breaks;
// *back is the back-branch node.
int endClose(ScHost* host, const ScIlInstruction* il, ScInstruction** cursor, const ScLoopEntry& e,
             uint32_t flowKind, uint8_t backMarks, ScInstruction** back) {
  if (!e.head) return 0;
  // Emitting the branch moves the cursor on, so the node is kept here. After the emit, `node` is
  // the back-branch and the cursor is the loop's exit.
  ScInstruction* node = *cursor;
  node->flowKind = flowKind;
  node->markFlags = uint8_t(node->markFlags | backMarks);
  ScIlInstruction w = *il;
  w.control = kScCondAlways;
  putSource(w, 0, tempOperand(kScBranchPlaceholderTemp));
  putSource(w, 1, tempOperand(kScBranchPlaceholderTemp));
  if (!scEmitBranch(host, &w, cursor, schw::kIb, e.head)) return 0;
  e.head->markFlags = uint8_t(e.head->markFlags | kScMarkBranchTarget);
  ScInstruction* exit = *cursor;
  // The head branch was emitted with a null target. This is where it learns where to go when the
  // loop is left.
  land(e.head, exit);
  for (ScInstruction* b = e.breaks; b; b = b->flowChain) land(b, exit);
  if (back) *back = node;
  return 1;
}

// The head branch of a loop just opened, at the cursor.
int emitHead(ScHost* host, const ScIlInstruction* il, ScInstruction** cursor, uint32_t flowKind,
             uint32_t condition, const ScIlOperand& a, const ScIlOperand& b) {
  // This node is the one scOpenLoop has just pushed, so the cursor must not move between opening
  // the loop and emitting its head. The branch goes out with no target, and endClose fills it in.
  ScInstruction* head = *cursor;
  head->flowKind = flowKind;
  markCounted(head, il);
  ScIlInstruction w = *il;
  w.control = condition;
  putSource(w, 0, a);
  putSource(w, 1, b);
  return scEmitBranch(host, &w, cursor, schw::kIb, nullptr);
}

bool stackFull(const ScProgram* p) { return p->loopDepth >= kScFlowStackDepth; }
// A depth beyond the stack's size counts as no open loop too, so callers can index the entry at
// loopDepth - 1 once this returns false.
bool noLoopOpen(const ScProgram* p) { return p->loopDepth == 0 || p->loopDepth > kScFlowStackDepth; }

// The source 0 value of the MOVIMM that last wrote the temporary `reg`
// before `from`, walking back through the list.
bool findStartValue(const ScInstruction* from, uint32_t reg, uint32_t* value) {
  for (const ScInstruction* n = from; n; n = n->prev) {
    if (n->opcode == schw::kMovImm && n->dst.kind == kScKindGeneral && n->dst.reg == reg) {
      *value = n->src[0].reg;
      return true;
    }
  }
  return false;
}

// The same for a MOVIMM of an immediate operand only.
bool findImmediateMove(const ScInstruction* from, uint32_t reg, uint32_t* value) {
  for (const ScInstruction* n = from; n; n = n->prev) {
    if (n->writesDest() && n->dst.kind == kScKindGeneral && n->dst.reg == reg) {
      // The nearest write decides. If it is not a move of an immediate, the search fails instead
      // of going further back, because an older constant would no longer be the register's value.
      if (n->opcode != schw::kMovImm || n->src[0].kind != kScKindImmediate) return false;
      *value = n->src[0].reg;
      return true;
    }
  }
  return false;
}

}  // namespace

// Pushes `head` and, with `linkTree`, ties it into the tree. The entry at the current depth still
// holds the head of the last loop closed at this level, which becomes the previous sibling. For A
// containing B, followed by C, C finds A in entry 0 and links to it, while B found entry 1 empty
// and became A's first child.
bool scOpenLoop(ScProgram* program, ScInstruction* head, bool linkTree) {
  if (!program || !head || program->loopDepth >= kScFlowStackDepth) return false;
  const uint32_t d = program->loopDepth;
  ScLoopEntry& e = program->loopStack[d];
  head->loopFirstChild = nullptr;
  head->loopNextSibling = nullptr;
  if (linkTree) {
    ScInstruction* sibling = e.head;
    head->loopPrevSibling = sibling;
    if (sibling) sibling->loopNextSibling = head;
    ScInstruction* parent = d > 0 ? program->loopStack[d - 1].head : nullptr;
    head->loopParent = parent;
    // Only a loop without an earlier sibling becomes the first child. Later ones are reached from
    // it through loopNextSibling.
    if (parent && !sibling) parent->loopFirstChild = head;
  } else {
    head->loopPrevSibling = nullptr;
    head->loopParent = nullptr;
  }
  e.head = head;
  // The entry is reused from an earlier loop at this depth, so its chains must be emptied or that
  // loop's continues and breaks would be resolved again.
  e.continues = nullptr;
  e.breaks = nullptr;
  program->loopDepth = d + 1;
  return true;
}

// Call this with the cursor's node before emitting the counter increments, then finish with
// scEndLoopClose. The loop stays open in between.
void scBeginLoopClose(ScProgram* program, ScInstruction* first) {
  if (!program || !first || noLoopOpen(program)) return;
  beginClose(program->loopStack[program->loopDepth - 1], first);
}

int scEndLoopClose(ScHost* host, const ScIlInstruction* il, ScInstruction** cursor, uint32_t flowKind,
                   uint8_t backMarks) {
  ScProgram* p = programOf(il);
  if (!p || !cursor || !*cursor || noLoopOpen(p)) return 0;
  const ScLoopEntry& e = p->loopStack[p->loopDepth - 1];
  if (!endClose(host, il, cursor, e, flowKind, backMarks, nullptr)) return 0;
  // Clears the entry one level deeper, not the one being closed. The closed loop stays visible as
  // a sibling for the next loop at its level, while its last child is dropped so that it is not
  // taken for a sibling inside that next loop.
  p->loopStack[p->loopDepth] = ScLoopEntry{};
  --p->loopDepth;
  return 1;
}

// With source 1 holding count 3, start 5 and step 2, the counter's x runs through 5, 7 and 9 while
// y runs through 0, 1 and 2. The head leaves when y reaches 3. A count of 0 leaves at once, since
// the test comes before the body.
int scLowerLoopSm3(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  ScProgram* p = programOf(il);
  if (stackFull(p)) return 0;
  p->flowFlag = 1;
  // t.x the iteration count, t.y the start value, t.z the step.
  const uint32_t t = scNewTempRegisterId(il->state);
  ScIlOperand counts = plainRead(il->slot[1], kSelX);
  counts.swizzle[1] = kSelY;
  counts.swizzle[2] = kSelZ;
  // The move may take several nodes and advances the cursor, so its first node is remembered for
  // the search below.
  ScInstruction* const before = *cursor;
  ScIlInstruction mov = step(il, tempDest(kTypeTemp, t, 0x7), counts);
  if (!scLowerMov(host, &mov, cursor)) return 0;
  // The node of t.y, and a start value a MOVIMM gave its source.
  const ScInstruction* startNode = nullptr;
  ScInstruction* countNode = nullptr;
  for (ScInstruction* n = before; n && n != *cursor; n = n->next) {
    if (n->dst.kind == kScKindGeneral && n->dst.component() == kSelY) startNode = n;
    if (n->dst.kind == kScKindGeneral && n->dst.component() == kSelX) countNode = n;
  }
  // A count copied from an immediate is written as that immediate, so the
  // loop passes find the trip count next to the loop.
  uint32_t count = 0;
  // Bits 8 to 15 of the version word must be at most 3, and the count must be a plain register
  // copy whose source was last written by a move of an immediate.
  if ((il->state->versionWord >> 8 & 0xFF) <= 3 && countNode && countNode->opcode == schw::kFmov &&
      countNode->src[0].kind == kScKindGeneral && countNode->src[0].relBase < 0 &&
      findImmediateMove(countNode->prev, countNode->src[0].reg, &count)) {
    countNode->opcode = schw::kMovImm;
    // The operand is rebuilt from empty so that nothing of the register read stays behind in the
    // immediate.
    countNode->src[0] = ScOperand{};
    countNode->src[0].kind = kScKindImmediate;
    countNode->src[0].reg = count;
    countNode->src[0].relBase = -1;
  }
  uint32_t start = 0;
  const bool known = (il->state->versionWord >> 8 & 0xFF) <= 3 && startNode &&
                     startNode->src[0].kind == kScKindGeneral &&
                     findStartValue(startNode->prev, startNode->src[0].reg, &start);
  // Both counter components are set before the loop is opened. The back-branch returns to the
  // head, which comes after these nodes, so they run once per entry into the loop.
  ScIlInstruction toCounter =
      step(il, tempDest(kTypeLoopCounter, 0, 1), registerOperand(kTypeTemp, t, kSelY));
  ScIlInstruction zero = step(il, tempDest(kTypeLoopCounter, 0, 2), immediateX(0));
  if (!scLowerMov(host, &toCounter, cursor) || !scEmitMovImm(host, &zero, cursor)) return 0;
  if (!scOpenLoop(p, *cursor, true)) return 0;
  ScLoopEntry& e = p->loopStack[p->loopDepth - 1];
  // scLowerEndloopSm3 finds the step in z of this temporary, so the register number has to travel
  // with the loop's stack entry.
  e.stepReg = t;
  if (known) e.startValue = start;
  // Leaves the loop when the iterations done reach the count.
  return emitHead(host, il, cursor, kScFlowLoopHead, kScCondGe, loopCounter(kSelY),
                  registerOperand(kTypeTemp, t, kSelX));
}

int scLowerEndloopSm3(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  ScProgram* p = programOf(il);
  if (noLoopOpen(p)) return 0;
  const uint32_t t = p->loopStack[p->loopDepth - 1].stepReg;
  // Continues must land on the first increment, so this comes before both adds. If an add fails,
  // the chain stops and the loop is left open on the stack.
  scBeginLoopClose(p, *cursor);
  return emitIaddStep(host, il, cursor, tempDest(kTypeLoopCounter, 0, 1), loopCounter(kSelX),
                      registerOperand(kTypeTemp, t, kSelZ)) &&
         emitIaddStep(host, il, cursor, tempDest(kTypeLoopCounter, 0, 2), loopCounter(kSelY),
                      immediateX(1)) &&
         scEndLoopClose(host, il, cursor, kScFlowLoopBack, 0);
}

int scLowerRep(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  ScProgram* p = programOf(il);
  if (stackFull(p)) return 0;
  p->flowFlag = 1;
  ScIlInstruction zero = step(il, tempDest(kTypeLoopCounter, 0, 1), immediateX(0));
  if (!scEmitMovImm(host, &zero, cursor)) return 0;
  if (!scOpenLoop(p, *cursor, true)) return 0;
  // The count is compared straight from its source on each pass, without a copy into a temporary.
  // Only its x is read, with no modifier.
  return emitHead(host, il, cursor, kScFlowRepHead, kScCondGe, loopCounter(kSelX),
                  plainRead(il->slot[0], kSelX));
}

int scLowerEndrep(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  ScProgram* p = programOf(il);
  if (noLoopOpen(p)) return 0;
  scBeginLoopClose(p, *cursor);
  return emitIaddStep(host, il, cursor, tempDest(kTypeLoopCounter, 0, 1), loopCounter(kSelX),
                      immediateX(1)) &&
         scEndLoopClose(host, il, cursor, kScFlowRepBack, 0);
}

int scLowerLoop(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  ScProgram* p = programOf(il);
  ScInstruction* head = *cursor;
  // The head is the node at the cursor, with no setup nodes in front, because this loop form has
  // no counter to initialise.
  if (!scOpenLoop(p, head, true)) return 0;
  p->flowFlag = 1;
  head->markFlags = uint8_t(head->markFlags | kSm4HeadMarks);
  // Never taken: the loop is left through its breaks.
  return emitHead(host, il, cursor, kScFlowLoopHead, kScCondNone,
                  tempOperand(kScBranchPlaceholderTemp), tempOperand(kScBranchPlaceholderTemp));
}

int scLowerEndloop(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!usable(il, cursor)) return 0;
  ScProgram* p = programOf(il);
  if (noLoopOpen(p)) return 0;
  // The loop is popped before its closing sequence.
  p->loopStack[p->loopDepth] = ScLoopEntry{};
  --p->loopDepth;
  // The popped entry still holds its head and chains, and stays intact until another loop opens at
  // this depth. Closing opens none, so the reference holds to the end. Unlike scEndLoopClose, a
  // failure from here on leaves the loop already popped.
  const ScLoopEntry& e = p->loopStack[p->loopDepth];
  if (!e.head) return 0;
  beginClose(e, *cursor);
  // The flag is put on the head by scLowerLoopHeader when the bound may not be uniform, and it
  // decides how the back-branch is marked.
  const uint8_t marks = (e.head->auxFlags & kScAuxNonUniformLoop) ? kScMarkLaneExchange : 0;
  ScInstruction* back = nullptr;
  if (!endClose(host, il, cursor, e, kScFlowLoopBack, marks, &back)) return 0;
  e.head->loopEnd = back;
  return 1;
}

namespace {

constexpr uint32_t kTypeSm3Constant = 2, kTypeConstantBuffer = 43;
constexpr uint32_t kTestFieldShift = 7, kTestFieldMask = 7, kTestNonZero = 1;

bool isLess(uint32_t op) { return op == kScIl4Lt || op == kScIl4Ilt || op == kScIl4Ult; }

bool isFusableCompare(uint32_t op) {
  switch (op) {
    case kScIl4Ge: case kScIl4Ige: case kScIl4Ilt: case kScIl4Lt: case kScIl4Ult: case kScIl4Uge:
      return true;
    default:
      return false;
  }
}

// Expects one of the six compares isFusableCompare accepts; the default case stands for kScIl4Uge.
uint32_t complement(uint32_t op) {
  switch (op) {
    case kScIl4Ge: return kScIl4Lt;
    case kScIl4Lt: return kScIl4Ge;
    case kScIl4Ige: return kScIl4Ilt;
    case kScIl4Ilt: return kScIl4Ige;
    case kScIl4Ult: return kScIl4Uge;
    default: return kScIl4Ult;
  }
}

// A bound that is not an immediate, or an immediate with one value in all
// four places.
bool uniformImmediate(const ScIlOperand& s) {
  // The fused head reads both sources at the single component the compare writes, so an immediate
  // must give the same value in every place.
  return !isImmediate(s) || (s.imm[0] == s.imm[1] && s.imm[0] == s.imm[2] && s.imm[0] == s.imm[3]);
}

struct FusedHead {
  uint32_t opcode;
  uint32_t condition;
  bool isSigned;
  uint32_t bound;  // the source holding the loop's bound
};

// The head that stays in the loop while compare `op` holds.
FusedHead fusedHeadOf(uint32_t op) {
  // The head branches out of the loop, so its condition is the opposite of `op`. For a signed i <
  // 10, the branch leaves on i >= 10 and the bound is source 1. Float compares use kBCmp and
  // integer ones kIb.
  switch (op) {
    case kScIl4Ge: return {schw::kBCmp, kScCondLt, false, 0};
    case kScIl4Lt: return {schw::kBCmp, kScCondGe, false, 1};
    case kScIl4Ige: return {schw::kIb, kScCondLt, true, 0};
    case kScIl4Ilt: return {schw::kIb, kScCondGe, true, 1};
    case kScIl4Uge: return {schw::kIb, kScCondLt, false, 0};
    default: return {schw::kIb, kScCondGe, false, 1};
  }
}

// Used once nodes have been changed, when the pattern can no longer be declined and left to the
// ordinary lowering.
uint32_t failFused(ScCompileState* state, uint32_t status = kScBadProgram) {
  state->loweringFailed = 1;
  return status;
}

}  // namespace

// Fuses a loop that opens with a compare and a conditional break into one head branch. Both
// declining and succeeding return kScOk; the caller tells them apart by whether *record has moved
// past the break. Every check that declines comes before the first change.
uint32_t scLowerLoopHeader(ScHost* host, ScCompileState* state, ScIlInstruction** record,
                           ScInstruction** cursor) {
  if (!state || !state->program || !record || !*record || !cursor || !*cursor) return kScOk;
  ScProgram* p = state->program;
  ScIlInstruction* loop = *record;
  ScIlInstruction* compare = loop->opcode == kScIl4Loop ? loop->next : nullptr;
  ScIlInstruction* breakc = compare ? compare->next : nullptr;
  if (!breakc || !isFusableCompare(compare->opcode) || breakc->opcode != kScIl4Breakc) return kScOk;
  const uint32_t test = breakc->control >> kTestFieldShift & kTestFieldMask;
  if (test > kTestNonZero) return kScOk;
  // Which side of the compare is the loop's variable.
  const ScIlOperand& a = compare->slot[0];
  const ScIlOperand& b = compare->slot[1];
  // True when the loop continues while a >= b, either because it breaks on a < b or because it
  // breaks when a >= b fails. Then b is the loop's variable and a its bound. Otherwise the loop
  // continues while a < b and the roles swap. This must agree with the bound fusedHeadOf names.
  if (isLess(compare->opcode) == (test == kTestNonZero)) {
    if (b.type != kTypeTemp || a.modifier != kScModNone || b.modifier != kScModNone ||
        !uniformImmediate(a))
      return kScOk;
  } else if (a.type != kTypeTemp || a.modifier != kScModNone || !uniformImmediate(b)) {
    return kScOk;
  }
  const uint32_t mask = compare->dst[0].writeMask & 0xF;
  // One branch can test only one result, so the compare must write exactly one component. A mask
  // of 0x4 gives c = 2.
  if (std::popcount(mask) != 1) return kScOk;
  const uint32_t c = uint32_t(std::countr_zero(mask));
  const ScIlOperand& tested = breakc->slot[0];
  // The break must test the very component the compare writes, otherwise its outcome depends on
  // some other value.
  if (tested.index != compare->dst[0].index || tested.type != compare->dst[0].type ||
      (tested.swizzle[0] & 3) != c)
    return kScOk;
  if (stackFull(p)) return kScOk;  // the loop's own lowering refuses it

  // The head replaces all three instructions; the compare's destination is
  // never written.
  breakc->firstNode = *cursor;
  // Legalising works on a copy, so the compare record keeps its original operands for the bound
  // test below.
  ScIlInstruction cond = *compare;
  if (!scLegalizeSources(host, &cond, cursor)) return failFused(state);
  uint32_t op = compare->opcode;
  if (test == kTestNonZero) {
    // From here the compare is the condition for staying in the loop.
    op = complement(op);
    breakc->control = 0;
  }
  const FusedHead form = fusedHeadOf(op);
  // Taken only after legalising, which is handed the cursor and may move it.
  ScInstruction* head = *cursor;
  head->opcode = form.opcode;
  head->condition = form.condition;
  head->target = nullptr;
  if (form.isSigned) head->markFlags = uint8_t(head->markFlags | kScMarkSigned);
  else head->markFlags = uint8_t(head->markFlags & ~kScMarkSigned);
  // Read from the original compare, since legalising may have changed the operand in the copy.
  // Constants, immediates and constant buffers count as uniform; a bound of another type marks the
  // loop.
  const uint32_t boundType = compare->slot[form.bound].type;
  const bool uniformBound = boundType == kTypeSm3Constant || boundType == kTypeImmediate ||
                            boundType == kTypeConstantBuffer;
  if (!uniformBound) head->auxFlags = uint8_t(head->auxFlags | kScAuxNonUniformLoop);
  for (uint32_t i = 0; i < 2; ++i) {
    if (!scSetComponentSource(&cond, i, c, 0, 0, cursor, state)) return failFused(state);
    head->src[i].setComponent(c);
  }
  // Must be read before scOpenLoop, after which the top of the stack is this loop itself.
  const ScInstruction* enclosing = p->loopDepth > 0 ? p->loopStack[p->loopDepth - 1].head : nullptr;
  if (!scOpenLoop(p, head, true)) return failFused(state);
  head->flowKind = kScFlowLoopHead;
  head->dst.setComponent(0);
  markCounted(head, loop);
  // A loop inside a marked one is marked too, even if its own bound is uniform. Only the directly
  // enclosing head is consulted.
  if (enclosing && (enclosing->auxFlags & kScAuxNonUniformLoop))
    head->auxFlags = uint8_t(head->auxFlags | kScAuxNonUniformLoop);
  // The node was filled in by hand instead of through scEmitBranch, so it still has to be linked.
  const uint32_t linked = scLinkInstruction(cursor, state, nullptr, 0);
  if (linked != kScOk) return failFused(state, linked);
  p->flowFlag = 1;
  *record = breakc->next;
  return kScOk;
}
