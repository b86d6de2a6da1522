// Unrolling of counted loops: SM4/5 loops whose head compares a counter with
// a constant and breaks, and SM1-3 loops driven by an integer constant
// (defi). Each unrolled iteration sets the counter to its value and runs the
// constant propagation over its copy of the body.
#include <bit>
#include <cstring>
#include <utility>

#include "shaderbackend/compile/il_passes.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/ir/regvalues.h"

namespace {

constexpr uint32_t kTypeTemp = 0, kTypeIntConstant = 7, kTypeLoopCounter = 15, kTypeLabel = 18,
                   kTypeLiteral = 37, kTypeConstantBuffer = 43, kTypeIcb = 44;
// Also bounds the simulation of the loop head, so a counter that never reaches its end is given up
// after this many steps.
constexpr uint32_t kMaxTrips = 1024;
constexpr uint32_t kBigBody = 40, kFewTrips = 10;

// Upper limit for trips times body instructions. A state without a host gets the smaller value.
uint32_t budget(const ScCompileState* state) {
  return state->host && state->host->deviceKind == kScDeviceKind ? 768 : 384;
}

void drop(ScCompileState* state, ScIlInstruction* r) {
  scUnlinkILInstruction(state, kScNone, kScNone, r);
}

// Unlinks first..last inclusive.
void dropRange(ScCompileState* state, ScIlInstruction* first, ScIlInstruction* last) {
  // The next pointer is read before the record is unlinked. last must be first or come after it;
  // otherwise everything to the end of the list is dropped.
  for (ScIlInstruction* r = first; r;) {
    ScIlInstruction* const next = r->next;
    drop(state, r);
    if (r == last) break;
    r = next;
  }
}

// Unlinks what was inserted between after (exclusive, may be null for the
// list's head) and before (exclusive).
void dropInserted(ScCompileState* state, ScIlInstruction* firstInserted, ScIlInstruction* before) {
  // A null firstInserted, meaning that nothing was linked yet, drops nothing.
  for (ScIlInstruction* r = firstInserted; r && r != before;) {
    ScIlInstruction* const next = r->next;
    drop(state, r);
    r = next;
  }
}

bool isFlow(uint32_t op) {
  // An opcode missing from the table counts as flow, so a search that relies on straight-line code
  // stops there.
  const ScIlOpcodeRow* row = scIlOpcodeRow(op);
  return !row || row->flow;
}

bool writesComponent(const ScIlInstruction* r, uint32_t type, uint32_t index, uint32_t c) {
  if (!r->hasDest()) return false;
  for (uint32_t d = 0; d < 2; ++d) {
    const ScIlDestOperand& o = r->dst[d];
    if (d == 1) {
      const ScIlOpcodeRow* row = scIlOpcodeRow(r->opcode);
      // The second destination is examined only for opcodes that the table gives two, since
      // otherwise its contents mean nothing.
      if (!row || row->dsts < 2) break;
    }
    // A relative write may hit any register of its type, so it counts as writing the one asked
    // about.
    if (o.type == type && (o.relative || o.index == index) && (o.writeMask >> c & 1)) return true;
  }
  return false;
}

// The value of a constant operand's component: a literal, an element of the
// immediate constant buffer (zeros out of range) or a defined constant.
bool constantValue(const ScCompileState* state, const ScIlOperand& op, uint32_t c,
                   uint32_t* value) {
  // A modifier would change the value and a relative index is unknown here, so neither is treated
  // as constant.
  if (op.flags & kScIlOperandRelative || op.modifier != kScModNone) return false;
  // c is the component being computed; the swizzle maps it to the component to fetch.
  const uint32_t s = op.swizzle[c] & 3;
  if (op.type == kTypeLiteral) {
    *value = op.imm[s];
    return true;
  }
  if (op.type == kTypeIcb) {
    const ScProgram* p = state->program;
    *value = p && p->icbData && op.index < p->icbElements ? p->icbData[size_t(op.index) * 4 + s] : 0;
    return true;
  }
  if (op.type == kTypeConstantBuffer && op.index0 < kScFloatConstantBanks &&
      op.index < kScBankRegisters) {
    const ScConstantBank& bank = state->constantBanks[op.index0];
    // One bit per component tells whether the constant was defined: element 10, component y, is
    // bit 9 of word 1. An undefined component is not known, so the search fails instead of
    // assuming zero.
    if (!(bank.definedMask[op.index / 8] >> (4 * (op.index % 8) + s) & 1)) return false;
    *value = bank.values[op.index][s];
    return true;
  }
  return false;
}

bool isCounter(const ScIlOperand& op) {
  return op.type == kTypeTemp && !(op.flags & kScIlOperandRelative) && op.modifier == kScModNone;
}

// The compare of the loop head on one counter value.
bool compareHolds(uint32_t op, uint32_t a, uint32_t b) {
  // Values are raw 32-bit patterns and the opcode decides how to read them: 0xFFFFFFFF is below 0
  // for ilt, where it is -1, but not for ult. A NaN makes both float compares false.
  switch (op) {
    case kScIl4Ge: return std::bit_cast<float>(a) >= std::bit_cast<float>(b);
    case kScIl4Lt: return std::bit_cast<float>(a) < std::bit_cast<float>(b);
    case kScIl4Ige: return int32_t(a) >= int32_t(b);
    case kScIl4Ilt: return int32_t(a) < int32_t(b);
    case kScIl4Uge: return a >= b;
    case kScIl4Ult: return a < b;
    default: return false;
  }
}

uint32_t nextValue(uint32_t v, uint32_t step, bool integer) {
  // Integer steps wrap, so adding 0xFFFFFFFF counts down by one. Float steps add the values and
  // not the bit patterns: 1.0 plus 1.0 goes from 0x3F800000 to 0x40000000.
  return integer ? v + step : std::bit_cast<uint32_t>(std::bit_cast<float>(v) + std::bit_cast<float>(step));
}

ScIlInstruction* newLiteralMov(ScCompileState* state, const ScIlInstruction* model, uint32_t opcode,
                               const ScIlDestOperand& dst, uint32_t value, int32_t tag) {
  ScIlInstruction* m = scNewILInstruction(state);
  if (!m) return nullptr;
  // The new record's own index must survive the structure copy from the model. The links and case
  // pointers that come with the copy are cleared further down.
  const uint32_t index = m->index;
  *m = *model;
  m->index = index;
  m->opcode = opcode;
  m->control = 0;
  m->presence = kScPresenceDest | scPresenceSource(0);
  m->predFlags = 0;
  m->dst[0] = dst;
  m->dst[1] = ScIlDestOperand{};
  for (ScIlOperand& s : m->slot) s = ScIlOperand{};
  m->slot[0].type = kTypeLiteral;
  for (uint32_t c = 0; c < 4; ++c) {
    // The value is put in all four components, so the mov is right whichever component the
    // destination mask selects.
    m->slot[0].imm[c] = value;
    m->slot[0].swizzle[c] = c;
  }
  m->firstCase = m->nextCase = nullptr;
  m->firstNode = nullptr;
  m->next = m->prev = nullptr;
  m->sourceTag = tag;
  return m;
}

// Links a record right before at, keeping the list's head.
void linkBefore(ScCompileState* state, ScIlInstruction* at, ScIlInstruction* record) {
  // The link call receives the address of a local, so the caller's pointer cannot be changed by
  // it. The last argument 1 links before the position; scCopyIlLoopBody passes 0 to link after it.
  ScIlInstruction* pos = at;
  scLinkILInstruction(&pos, state, record, 1);
  if (state->firstIl == at) state->firstIl = record;
}

// The matching else (null without one) and endif of an if.
ScIlInstruction* matchingEndif(ScIlInstruction* ifRecord, ScIlInstruction** elseRecord) {
  uint32_t nest = 0;
  *elseRecord = nullptr;
  // An else counts only at nesting 0, so one belonging to an inner if is passed over. The first
  // endif met at nesting 0 closes the if; running off the list returns null.
  for (ScIlInstruction* r = ifRecord->next; r; r = r->next) {
    if (r->opcode == kScIl4If) ++nest;
    else if (r->opcode == kScIl4Else && nest == 0) *elseRecord = r;
    else if (r->opcode == kScIl4Endif && nest-- == 0) return r;
  }
  return nullptr;
}

// An if testing nonzero the result of a directly preceding ilt of two
// literals that is false: removed, and *resume is where the walk goes on.
bool removeNeverTakenIf(ScCompileState* state, ScIlInstruction* r, ScIlInstruction** resume) {
  const ScIlInstruction* p = r->prev;
  // Only the record directly before the if is examined, so nothing can have overwritten the
  // compare's result in between.
  if (!p || p->opcode != kScIl4Ilt || !(r->control >> 7 & 1) || !r->hasSource(0)) return false;
  const ScIlOperand& cond = r->slot[0];
  const uint32_t c = cond.swizzle[0] & 3;
  // The condition must be exactly a component that the compare wrote. A predicated compare might
  // not have written it at all.
  if (cond.type != p->dst[0].type || cond.index != p->dst[0].index ||
      cond.index0 != p->dst[0].index0 || (cond.flags & kScIlOperandRelative) ||
      p->dst[0].relative || !(p->dst[0].writeMask >> c & 1) || p->predicated())
    return false;
  const ScIlOperand& a = p->slot[0];
  const ScIlOperand& b = p->slot[1];
  if (a.type != kTypeLiteral || b.type != kTypeLiteral || a.modifier || b.modifier) return false;
  // Both literals are read as signed. With 5 and 3 the compare is false and the if can go; with 3
  // and 5 the branch is taken and nothing changes.
  if (int32_t(a.imm[a.swizzle[c] & 3]) < int32_t(b.imm[b.swizzle[c] & 3])) return false;
  ScIlInstruction* elseRecord = nullptr;
  ScIlInstruction* endif = matchingEndif(r, &elseRecord);
  if (!endif) return false;
  if (elseRecord) {
    // The else branch always runs: it stays, without its brackets.
    *resume = elseRecord->next;
    // This range takes the if, its first branch and the else; the endif goes separately. The
    // compare itself stays, as other instructions may read its result.
    dropRange(state, r, elseRecord);
    drop(state, endif);
    return true;
  }
  *resume = endif->next;
  dropRange(state, r, endif);
  return true;
}

void substituteLoopCounter(ScIlInstruction* r, uint32_t temp) {
  // The walk covers every slot, so a counter used inside an address operand is replaced as well.
  // The temporary holds the counter in x, hence the zero selectors.
  for (ScIlOperand& s : r->slot) {
    if (s.type != kTypeLoopCounter) continue;
    s.type = kTypeTemp;
    s.index = temp;
    s.index0 = 0;
    for (uint32_t& sel : s.swizzle) sel = 0;
  }
}

// Looks at the operands, at the address operands behind each source and at the destination's
// address, since the counter can be used as an index in any of these.
bool readsLoopCounter(const ScIlInstruction* r) {
  for (uint32_t i = 0; i < kScIlSources; ++i) {
    if (!r->hasSource(i)) continue;
    if (r->slot[i].type == kTypeLoopCounter ||
        r->slot[scIlIndexAddressSlot(i)].type == kTypeLoopCounter ||
        r->slot[scIlIndex0AddressSlot(i)].type == kTypeLoopCounter)
      return true;
  }
  return r->hasDest() && r->dst[0].relative &&
         r->slot[kScIlDestAddressSlot].type == kTypeLoopCounter;
}

}  // namespace

// ---- copies ---------------------------------------------------------------------------

uint32_t scCopyIlLoopBody(ScCompileState* state, ScIlInstruction* first, ScIlInstruction* last,
                          ScIlInstruction** position, int32_t tag) {
  if (!state || !first || !last || !position) return kScBadProgram;
  ScIlInstruction* switches[kScIlNestingLevels];
  ScIlInstruction* lastCase[kScIlNestingLevels];
  uint32_t depth = 0;
  for (ScIlInstruction* src = first;; src = src->next) {
    // Copies made before a failure stay linked. The caller has to remove them, as both unrollers
    // do through dropInserted.
    if (!src) return kScBadProgram;  // last is not after first
    ScIlInstruction* copy = scNewILInstruction(state);
    if (!copy) return kScOutOfMemory;
    const uint32_t index = copy->index;
    *copy = *src;
    copy->index = index;
    // Links and case pointers still refer to the original records. The case chain is rebuilt below
    // so that a copied switch leads to its copied cases.
    copy->next = copy->prev = nullptr;
    copy->firstCase = copy->nextCase = nullptr;
    copy->firstNode = nullptr;
    copy->sourceTag = tag;
    ScIlInstruction* at = *position;
    // Links after the current position and then advances it to the copy, so consecutive calls with
    // the same position append whole iterations in order.
    scLinkILInstruction(&at, state, copy, 0);
    *position = copy;
    // The two stacks hold, for each open switch, its copy and the last case copied. The first case
    // hangs on the switch and each later one on the case before it.
    if (copy->opcode == kScIl4Switch) {
      if (depth == kScIlNestingLevels) return kScBadProgram;
      switches[depth] = copy;
      lastCase[depth++] = nullptr;
    } else if (copy->opcode == kScIl4Case && depth) {
      if (lastCase[depth - 1]) lastCase[depth - 1]->nextCase = copy;
      else switches[depth - 1]->firstCase = copy;
      lastCase[depth - 1] = copy;
    } else if (copy->opcode == kScIl4Endswitch && depth) {
      --depth;
    }
    // Tested after copying, so last is included. It also ends the walk before any copies that were
    // linked right behind last.
    if (src == last) return kScOk;
  }
}

// ---- SM4/5 loops ----------------------------------------------------------------------

uint32_t scAnalyseSm4CountedLoop(ScCompileState* state, ScIlInstruction* loop,
                                 ScIlInstruction* endloop, uint32_t* start, uint32_t* step,
                                 uint32_t* tripCount, uint32_t* counterIsInteger,
                                 ScIlDestOperand* counter, uint32_t* partialFactor) {
  if (!state || !loop || !endloop) return 0;
  // The accepted head is a compare directly followed by a breakc on its result. Anything between
  // the loop and that pair makes the loop uncounted.
  ScIlInstruction* const cmp = loop->next;
  if (!cmp || cmp == endloop) return 0;
  const uint32_t op = cmp->opcode;
  if (op != kScIl4Ge && op != kScIl4Ige && op != kScIl4Ilt && op != kScIl4Lt && op != kScIl4Ult &&
      op != kScIl4Uge)
    return 0;
  ScIlInstruction* const brk = cmp->next;
  if (!brk || brk == endloop || brk->opcode != kScIl4Breakc || !brk->hasSource(0)) return 0;
  const ScIlOperand& bc = brk->slot[0];
  const uint32_t cc = bc.swizzle[0] & 3;
  if (!isCounter(bc) || bc.type != cmp->dst[0].type || bc.index != cmp->dst[0].index ||
      cmp->dst[0].relative || !(cmp->dst[0].writeMask >> cc & 1))
    return 0;
  // Bit 7 gives the break's polarity: set, the loop ends when the compare holds; clear, it ends
  // when the compare fails.
  const bool breakOnNonzero = brk->control >> 7 & 1;

  // One side is the counter, the other a constant.
  uint32_t end = 0;
  uint32_t side = 0;
  // side records which operand is the counter, because the order matters when the compare is
  // evaluated later.
  if (isCounter(cmp->slot[0]) && constantValue(state, cmp->slot[1], cc, &end)) side = 0;
  else if (isCounter(cmp->slot[1]) && constantValue(state, cmp->slot[0], cc, &end)) side = 1;
  else return 0;
  const ScIlOperand& ctr = cmp->slot[side];
  // The break reads component cc of the compare's result, and the counter's swizzle maps that to
  // the register component that really counts.
  const uint32_t reg = ctr.index, comp = ctr.swizzle[cc] & 3;
  const bool integer = op != kScIl4Ge && op != kScIl4Lt;

  // The start value: the nearest earlier write of the component, in straight-line code.
  uint32_t first = 0;
  bool found = false;
  for (const ScIlInstruction* p = loop->prev; p && !found; p = p->prev) {
    // Across flow control the nearest write in the list need not be the one that ran, so the
    // search gives up.
    if (isFlow(p->opcode)) return 0;
    if (!writesComponent(p, kTypeTemp, reg, comp)) continue;
    // A write that may not happen, may hit another register or clamps its result does not give a
    // known start value.
    if (p->predicated() || p->dst[0].relative || p->dst[0].type != kTypeTemp ||
        p->dst[0].index != reg || (p->dst[0].resultFlags & kScResultSaturate))
      return 0;
    uint32_t v = 0;
    if (!constantValue(state, p->slot[0], comp, &v)) return 0;
    if (p->opcode == kScIl4Mov) first = v;
    else if (p->opcode == kScIl4Itof && !integer) first = std::bit_cast<uint32_t>(float(int32_t(v)));
    else return 0;
    found = true;
  }
  if (!found) return 0;

  // The step: the one write of the counter in the body, an add of a literal
  // at the body's own level.
  uint32_t stepValue = 0, body = 0, nest = 0;
  bool haveStep = false;
  for (const ScIlInstruction* r = brk->next; r != endloop; r = r->next) {
    if (!r) return 0;
    ++body;
    const uint32_t o = r->opcode;
    // A called body is not scanned here, and it could write the counter.
    if (o == kScIl4Call || o == kScIl4Callc || o == kScIl4Fcall) return 0;
    if (o == kScIl4If || o == kScIl4Loop || o == kScIl4Switch) ++nest;
    else if ((o == kScIl4Endif || o == kScIl4Endloop || o == kScIl4Endswitch) && nest) --nest;
    if (!writesComponent(r, kTypeTemp, reg, comp)) continue;
    // The step has to run exactly once per iteration: a second write, one inside nested flow or a
    // predicated one would make the count unpredictable. Its kind of add must match the compare.
    if (haveStep || nest || r->opcode != (integer ? kScIl4Iadd : kScIl4Add) || r->predicated() ||
        r->dst[0].relative || r->dst[0].index != reg || (r->dst[0].resultFlags & kScResultSaturate))
      return 0;
    const ScIlOperand* a = &r->slot[0];
    const ScIlOperand* b = &r->slot[1];
    // The add is commutative, so the literal may be on either side. After the swap the counter
    // must be the first operand, or neither operand was the counter.
    if (!(isCounter(*a) && a->index == reg && (a->swizzle[comp] & 3) == comp)) std::swap(a, b);
    if (!(isCounter(*a) && a->index == reg && (a->swizzle[comp] & 3) == comp)) return 0;
    if (b->type != kTypeLiteral || !constantValue(state, *b, comp, &stepValue)) return 0;
    haveStep = true;
  }
  if (!haveStep) return 0;

  // The trip count, by running the head's test: a step of 0 or one moving
  // away from the end never reaches it within the limit.
  uint32_t h = 0;
  uint32_t v = first;
  // With start 0, step 1 and a break on counter ige 4, the test fails for 0 to 3 and holds at 4,
  // giving 4 trips. Exactly 1024 trips are still accepted, and 0 is a valid result too.
  for (;; ++h) {
    const bool c = side == 0 ? compareHolds(op, v, end) : compareHolds(op, end, v);
    if (c == breakOnNonzero) break;
    if (h == kMaxTrips) return 0;
    v = nextValue(v, stepValue, integer);
  }
  if (body > kBigBody && h < kFewTrips) return 0;
  const uint32_t g = budget(state);
  uint32_t partial = 0;
  if (uint64_t(h) * body > g) {
    // Looks for the largest group that divides the trips and fits. With 12 trips, a body of 100
    // and a budget of 384, groups of 6 and 4 are too big, 3 fits, and 2 extra copies are reported.
    for (uint32_t j = h / 2; j >= 2 && !partial; --j)
      if (h % j == 0 && uint64_t(j) * body <= g) partial = j - 1;
    if (!partial) return 0;
  }
  *start = first;
  *step = stepValue;
  *tripCount = h;
  *counterIsInteger = integer;
  *counter = ScIlDestOperand{};
  counter->type = kTypeTemp;
  counter->index = reg;
  counter->writeMask = 1u << comp;
  *partialFactor = partial;
  return 1;
}

uint32_t scUnrollSm4Loop(ScCompileState* state, ScIlInstruction* loop, ScIlInstruction* endloop,
                         uint32_t start, uint32_t step, uint32_t tripCount,
                         uint32_t counterIsInteger, const ScIlDestOperand* counter,
                         uint32_t partialFactor) {
  if (!state || !loop || !endloop || !counter) return kScBadProgram;
  // Relies on the head shape that scAnalyseSm4CountedLoop checked: the second record after the
  // loop is its break.
  ScIlInstruction* const brk = loop->next ? loop->next->next : nullptr;
  if (!brk || brk == endloop) return kScBadProgram;
  ScIlInstruction* const bodyFirst = brk->next;
  ScIlInstruction* const bodyLast = endloop->prev;

  if (partialFactor) {
    // The body j times inside the loop: the trip count is a multiple of j,
    // so the head's break falls between groups.
    ScIlInstruction* pos = bodyLast;
    for (uint32_t k = 1; k <= partialFactor; ++k) {
      const uint32_t st = scCopyIlLoopBody(state, bodyFirst, bodyLast, &pos, int32_t(k));
      if (st != kScOk) {
        // Removing everything between the old last body record and the endloop restores the loop
        // as it was.
        dropInserted(state, bodyLast->next, endloop);
        return st;
      }
    }
    return kScOk;
  }

  ScIlInstruction* firstInserted = nullptr;
  uint32_t value = start;
  for (uint32_t k = 0; k < tripCount; ++k) {
    // Each iteration sets the counter anew, although the copied step also updates it. For 4 trips
    // from 0 by 1 the movs write 0 to 3, and the last copy's add leaves 4, as the loop would.
    ScIlInstruction* mov = newLiteralMov(state, loop, kScIl4Mov, *counter, value, int32_t(k));
    uint32_t st = mov ? kScOk : kScOutOfMemory;
    if (mov) {
      // Copies go in front of the loop, so the original body stays intact as the source for the
      // next iteration.
      linkBefore(state, loop, mov);
      if (!firstInserted) firstInserted = mov;
      ScIlInstruction* pos = mov;
      if (bodyFirst != endloop) st = scCopyIlLoopBody(state, bodyFirst, bodyLast, &pos, int32_t(k));
      if (st == kScOk) st = scPropagateIlConstantsPass(state, mov, loop);
    }
    if (st != kScOk) {
      // If the loop was the list's head, linkBefore moved the head to the first mov. It must point
      // at the loop again before that mov is dropped.
      if (firstInserted && state->firstIl == firstInserted) state->firstIl = loop;
      dropInserted(state, firstInserted, loop);
      return st;
    }
    value = nextValue(value, step, counterIsInteger);
  }
  // The loop goes only after every iteration has succeeded. With 0 trips nothing was inserted and
  // the loop simply disappears.
  dropRange(state, loop, endloop);
  return kScOk;
}

// ---- SM1-3 loops ----------------------------------------------------------------------

uint32_t scAnalyseSm3CountedLoop(ScCompileState* state, ScIlInstruction* loop,
                                 ScIlInstruction* endloop, uint32_t* start, uint32_t* step,
                                 uint32_t* count) {
  if (!state || !loop || !endloop) return 0;
  const ScIlOperand* ic = nullptr;
  for (uint32_t i = 0; i < kScIlSources && !ic; ++i)
    if (loop->hasSource(i) && loop->slot[i].type == kTypeIntConstant) ic = &loop->slot[i];
  if (!ic) return 0;
  const ScIlInstruction* defi = nullptr;
  // The search runs on to the loop, so the last matching definition before it wins.
  for (const ScIlInstruction* r = state->firstIl; r && r != loop; r = r->next)
    if (r->opcode == kScIl3Defi && r->dst[0].type == kTypeIntConstant && r->dst[0].index == ic->index)
      defi = r;
  if (!defi) return 0;
  // The constant holds count, start and step in that order: 4, 1, 2 runs with counter values 1, 3,
  // 5, 7. The count is unsigned here, so a negative one exceeds the limit and is refused.
  const uint32_t n = defi->slot[0].imm[0];
  if (n > kMaxTrips) return 0;

  uint32_t body = 0;
  for (const ScIlInstruction* r = loop->next; r != endloop; r = r->next) {
    if (!r) return 0;
    ++body;
    if (r->opcode != kScIl3Call && r->opcode != kScIl3Callnz) continue;
    // The subroutine must not see the counter, which no longer exists.
    const ScIlInstruction* label = nullptr;
    for (const ScIlInstruction* l = state->firstIl; l && !label; l = l->next)
      if (l->opcode == kScIl3Label && l->slot[0].type == kTypeLabel &&
          l->slot[0].index == r->slot[0].index)
        label = l;
    // Without its label the subroutine cannot be examined, so the loop is left alone.
    if (!label) return 0;
    for (const ScIlInstruction* s = label->next; s && s->opcode != kScIl3Label; s = s->next)
      if (readsLoopCounter(s)) return 0;
  }
  // There is no partial unrolling for these loops: over budget means not unrolled.
  if (uint64_t(n) * body > budget(state)) return 0;
  *count = n;
  *start = defi->slot[0].imm[1];
  *step = defi->slot[0].imm[2];
  return 1;
}

uint32_t scUnrollSm3Loop(ScCompileState* state, ScIlInstruction* loop, ScIlInstruction* endloop,
                         uint32_t start, uint32_t step, uint32_t count) {
  if (!state || !loop || !endloop) return kScBadProgram;
  ScIlInstruction* const bodyFirst = loop->next;
  ScIlInstruction* const bodyLast = endloop->prev;
  ScIlInstruction* firstInserted = nullptr;
  for (uint32_t k = 0; k < count; ++k) {
    // Each iteration gets its own temporary, so its counter value cannot mix with that of another
    // iteration.
    const uint32_t t = scNewTempRegisterId(state);
    ScIlDestOperand dst{};
    dst.type = kTypeTemp;
    dst.index = t;
    dst.writeMask = 1;
    // Unsigned arithmetic also handles negative steps: start 5 and step -1 give 3 for k = 2 after
    // wrapping.
    ScIlInstruction* mov = newLiteralMov(state, loop, kScIl3Mov, dst, start + k * step, int32_t(k));
    uint32_t st = mov ? kScOk : kScOutOfMemory;
    if (mov) {
      linkBefore(state, loop, mov);
      if (!firstInserted) firstInserted = mov;
      ScIlInstruction* pos = mov;
      if (bodyFirst != endloop) st = scCopyIlLoopBody(state, bodyFirst, bodyLast, &pos, int32_t(k));
      // aL of this loop becomes t.x; inner loops keep their own.
      uint32_t nest = 0;
      for (ScIlInstruction* r = mov->next; st == kScOk && r && r != loop; r = r->next) {
        if (r->opcode == kScIl3Loop) ++nest;
        else if (r->opcode == kScIl3Endloop && nest) --nest;
        else if (!nest) substituteLoopCounter(r, t);
      }
      // Has to follow the substitution, because only then do the body's counter reads name the
      // temporary that the mov fills.
      if (st == kScOk) st = scPropagateIlConstantsPass(state, mov, loop);
    }
    if (st != kScOk) {
      if (firstInserted && state->firstIl == firstInserted) state->firstIl = loop;
      dropInserted(state, firstInserted, loop);
      return st;
    }
  }
  dropRange(state, loop, endloop);
  return kScOk;
}

// ---- the walk -------------------------------------------------------------------------

uint32_t scUnrollIlLoops(ScCompileState* state) {
  if (!state) return kScOk;
  ScHost* host = state->host;
  void* a = nullptr;
  void* b = nullptr;
  void* c = nullptr;
  if (scAlloc(host, kScIlNestingLevels * uint32_t(sizeof(ScIlInstruction*)), &a) != kScOk)
    return kScOutOfMemory;
  if (scAlloc(host, kScIlNestingLevels * uint32_t(sizeof(uint32_t)), &b) != kScOk) {
    scFree(host, a);
    return kScOutOfMemory;
  }
  if (scAlloc(host, kScIlNestingLevels, &c) != kScOk) {
    scFree(host, a);
    scFree(host, b);
    return kScOutOfMemory;
  }
  auto* opener = static_cast<ScIlInstruction**>(a);
  auto* breaks = static_cast<uint32_t*>(b);
  auto* continues = static_cast<uint8_t*>(c);
  uint32_t depth = 0, status = kScOk;

  for (ScIlInstruction* r = state->firstIl; r && status == kScOk;) {
    // Read before the switch, because unrolling unlinks the endloop that r points to. Inner loops
    // close first, so an outer loop copies a body whose inner loops have already been handled.
    ScIlInstruction* next = r->next;
    const uint32_t op = r->opcode;
    switch (op) {
      case kScIl4Loop:
      case kScIl3Loop:
      case kScIl3Rep:
        if (depth == kScIlNestingLevels) {
          status = kScBadProgram;
          break;
        }
        opener[depth] = r;
        breaks[depth] = 0;
        continues[depth++] = 0;
        break;
      case kScIl4Break: case kScIl4Breakc: case kScIl3Break: case kScIl3BreakXx:
      case kScIl3Breakp:
        // Breaks are charged to the innermost open loop, even those inside a switch, so such a
        // loop misses the exact count required below and stays.
        if (depth) ++breaks[depth - 1];
        break;
      case kScIl4Continue: case kScIl4Continuec: case kScIl3Continue:
        if (depth) continues[depth - 1] = 1;
        break;
      case kScIl4Endloop:
      case kScIl3Endloop:
      case kScIl3Endrep: {
        if (!depth) break;
        const uint32_t d = --depth;
        ScIlInstruction* const loop = opener[d];
        // Exactly one break is allowed, the one the analysis expects at the head. A continue would
        // skip the rest of a copied body, which straight-line copies cannot express.
        if (op == kScIl4Endloop && loop->opcode == kScIl4Loop && !continues[d] && breaks[d] == 1) {
          uint32_t start = 0, step = 0, trips = 0, integer = 0, partial = 0;
          ScIlDestOperand counter{};
          if (scAnalyseSm4CountedLoop(state, loop, r, &start, &step, &trips, &integer, &counter,
                                      &partial))
            status = scUnrollSm4Loop(state, loop, r, start, step, trips, integer, &counter, partial);
        } else if (op == kScIl3Endloop && loop->opcode == kScIl3Loop && !continues[d] &&
                   !breaks[d]) {
          uint32_t start = 0, step = 0, count = 0;
          if (scAnalyseSm3CountedLoop(state, loop, r, &start, &step, &count))
            status = scUnrollSm3Loop(state, loop, r, start, step, count);
        }
        break;
      }
      case kScIl4If:
        // On success next already points past the removed records, so breaks and loops in the
        // dropped branch never reach the counters.
        removeNeverTakenIf(state, r, &next);
        break;
      default:
        break;
    }
    r = next;
  }
  scFree(host, a);
  scFree(host, b);
  scFree(host, c);
  return status;
}
