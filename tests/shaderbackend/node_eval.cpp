// The test evaluator's bodies (node_eval.h describes what it runs). They are
// compiled once, at -O1 even in the sanitizer builds, since the differential
// checks spend most of their time in the evaluator's look-ups.
#include "node_eval.h"

namespace nodeeval {

// Copying or moving a Machine carries its pointers along: callees_ and returns_ refer to nodes
// that the Machine does not own, so the program has to outlive every copy.
Machine::Machine() = default;
Machine::Machine(const Machine&) = default;
Machine::Machine(Machine&&) noexcept = default;
Machine& Machine::operator=(const Machine&) = default;
Machine& Machine::operator=(Machine&&) noexcept = default;
Machine::~Machine() = default;

// Each write lands in two maps: values_ keeps kind and id apart, while lastWrite_ goes by id
// alone. Writing id 5 as two different kinds leaves two values, but lastWrite_ keeps just the
// later one, which is what a forwarded read falls back on.
void Machine::set(uint32_t kind, uint32_t id, uint32_t bits) {
  values_[key(kind, id)] = bits;
  lastWrite_[id] = bits;
}
// Tells a register that holds 0 from one that nothing wrote. get() returns 0 for both, so code
// that must report a missing write asks here first.
bool Machine::has(uint32_t kind, uint32_t id) const { return values_.count(key(kind, id)) != 0; }
uint32_t Machine::get(uint32_t kind, uint32_t id) const {
  auto it = values_.find(key(kind, id));
  return it == values_.end() ? 0 : it->second;
}
// This leaves lastWrite_ alone. write() records the forwarded form of a predicate itself, so a
// predicate set directly by a test is seen by predicate reads but not by the lastWrite_ fallback
// of a forwarded read.
void Machine::setPredicate(uint32_t id, bool v) { predicates_[id] = v; }
// A predicate nothing set is no failure here: it takes the configured default unsetPredicates,
// unlike a register read, which reports the missing write.
bool Machine::predicate(uint32_t id) const {
  auto it = predicates_.find(id);
  return it == predicates_.end() ? unsetPredicates : it->second;
}
// The key is the register number times four plus the component, so register 3, component 2 is
// stored under 14. inputThroughRegister relies on this layout, since it computes such a key
// arithmetically instead of from a register and a component.
void Machine::setInput(uint32_t reg, uint32_t component, uint32_t bits) {
  inputs_[uint64_t(reg) << 2 | (component & 3)] = bits;
}
// One address is one 32-bit word, not a byte: ITMS puts component k at address + k.
void Machine::store(uint32_t address, uint32_t bits) { memory_[address] = bits; }
bool Machine::stored(uint32_t address) const { return memory_.count(address) != 0; }
uint32_t Machine::load(uint32_t address) const {
  auto it = memory_.find(address);
  return it == memory_.end() ? 0 : it->second;
}
// The key is what a call names: the interfaceIndex of BL and IBL, or the value that BLI reads from
// its source 1.
void Machine::setCallee(uint32_t key, const ScInstruction* first) { callees_[key] = first; }
// A second call for the same resource replaces its words and stride. The stride counts in bytes
// and matters for loads with two payload components, where it multiplies the first one.
void Machine::setView(uint32_t resource, uint32_t stride, std::vector<uint32_t> words) {
  views_[resource] = View{stride, std::move(words)};
}

// Runs from first up to and including last; a null last runs to the end of the chain. Registers,
// memory and errors_ carry over from an earlier run of the same Machine, so one recorded failure
// makes every later run return false as well. A failure does not by itself stop the run: it ends
// when step() returns null, reaches the node after last, or hits the step limit.
bool Machine::run(const ScInstruction* first, const ScInstruction* last) {
  const ScInstruction* end = last ? last->next : nullptr;
  steps_ = 0;
  for (const ScInstruction* n = first; n && n != end; n = step(n)) {
    // This bounds a loop whose exit condition is never met. A taken branch counts as one step
    // together with the nodes of its shadow, because step() runs them all in one go.
    if (++steps_ > stepLimit) {
      fail(n, "the step limit was reached");
      break;
    }
  }
  return errors_.empty();
}

void Machine::fail(const ScInstruction* n, const char* what) {
  char text[160];
  std::snprintf(text, sizeof text, "node %u (opcode 0x%08x): %s", n->index, n->opcode, what);
  errors_.push_back(text);
}

// True when p puts its result on the forward path under the saved kind and register id that o asks
// for. The lanes wrap within the register: a destination id of 6 with two extra components covers
// 6, 7 and 4.
bool Machine::forwardsTo(const ScInstruction* p, const ScOperand& o) {
  if (!p || p->dst.kind != kKindForward || p->dst.savedKind != o.savedKind) return false;
  for (uint32_t k = 0; k <= (p->extraComponents & 3); ++k)
    if (laneId(p->dst.reg, k) == o.reg) return true;
  return false;
}

// Walks back over the earlier members of n's issue group, which ends at the first predecessor not
// grouped with its successor. The destination's kind is ignored apart from null, because a result
// can be forwarded whatever register kind its producer kept.
bool Machine::producedInGroup(const ScInstruction* n, const ScOperand& o) {
  for (const ScInstruction* p = n->prev; p && p->groupedWithNext(); p = p->prev) {
    if (p->dst.kind == kScKindNull) continue;
    for (uint32_t k = 0; k <= (p->extraComponents & 3); ++k)
      if (laneId(p->dst.reg, k) == o.reg) return true;
  }
  return false;
}

// Goes from the nearest member back, so of two producers of the same id the later one wins.
// Returns null when no member of the group qualifies, and read() then falls back to lastWrite_.
const ScInstruction* Machine::forwardProducer(const ScInstruction* n, const ScOperand& o) {
  for (const ScInstruction* p = n->prev; p && p->groupedWithNext(); p = p->prev) {
    const uint32_t kind = p->dst.kind;
    // A member counts as being on another path when its destination is one of the four forward
    // kinds but not the one the reader names. For a reader of kind 5, a member writing kind 12 is
    // passed over, while one whose destination is outside the four kinds still matches by id.
    const bool otherPath =
        kind != o.kind && (kind == 5 || kind == 11 || kind == 12 || kind == kKindForward);
    if (kind == kScKindNull || otherPath) continue;
    for (uint32_t k = 0; k <= (p->extraComponents & 3); ++k)
      if (laneId(p->dst.reg, k) == o.reg) return p;
  }
  return nullptr;
}

// The node directly before n is tested whatever its group flags are. The walk goes further back
// only while the next node is grouped with its successor and does not close a slot, so it stays
// within the slot that holds n's predecessor.
bool Machine::forwardedInSlot(const ScInstruction* n, const ScOperand& o) {
  for (const ScInstruction* p = n->prev; p; p = p->prev) {
    if (forwardsTo(p, o)) return true;
    const ScInstruction* before = p->prev;
    if (!before || !before->groupedWithNext() || (before->groupFlags & kScGroupClosesSlot)) break;
  }
  return false;
}

// Returns the raw bits of an operand; modifiers are left to the callers. The order of the tests
// matters: kinds that stand for something else (counter index, relative input, inline constant,
// predicate, forward) must be resolved before the plain register look-up at the end, which would
// report them as unwritten.
uint32_t Machine::read(const ScInstruction* n, const ScOperand& o) {
  if (o.kind == kScKindImmediate) return o.reg;
  // An index through a loop counter reads the counter.
  if (o.kind == kKindCounterIndex) {
    ScOperand c = o;
    c.kind = kKindLoopCounter;
    return read(n, c);
  }
  // A select's value source on the forward path reads the result of an
  // earlier instruction of its slot (the one before it, or the slot's
  // first) that forwards its result under the same register and kind;
  // when none does, it shares the read of the fused compare's operand of
  // the same register.
  if (o.kind == kKindForward && n->opcode == 0x80070200 && &o != &n->src[2] &&
      !forwardedInSlot(n, o)) {
    // The test above compares the operand's address with src[2], so a select must pass its own
    // operand here. A copy of the condition operand would be taken for a value source and
    // redirected to the general register.
    ScOperand g = o;
    g.kind = kScKindGeneral;
    return read(n, g);
  }
  // Lane 0 only. Code that wants the other components of a relative input calls
  // inputThroughRegister with the lane itself, since changing the register id would pick another
  // index register instead.
  if (o.kind == kKindInputRelative) return inputThroughRegister(n, o, 0);
  if (o.kind == kKindInline) {
    static constexpr uint32_t kInline[8] = {0, 0x3f800000, 0x3f000000, 0xffffffff,
                                            1, 0x40000000, 0x40800000, 0x3e800000};
    // The operand's register number is the index into the table, so 0 to 7 are valid. Anything
    // else records a failure and reads as 0.
    if (o.reg < 8) return kInline[o.reg];
    fail(n, "reads an inline constant that does not exist");
    return 0;
  }
  // A predicate reads as 1 or 0; in hardware arithmetic as the all-ones
  // mask or 0, as a compare writes it.
  if (o.kind == kScKindPredicate) return predicate(o.reg) ? (hardwareArithmetic ? ~0u : 1u) : 0u;
  // The forwarded fixed predicates read the predicate they stand for.
  if (o.kind >= 36 && o.kind <= 40) return predicate(o.reg) ? (hardwareArithmetic ? ~0u : 1u) : 0u;
  // A result forwarded inside an issue group (IFWD, CC, OPB, SFWD) is the
  // last value written under its register id, whatever the register kind
  // its producer kept. In hardware arithmetic its producer must be an
  // earlier member of the reader's issue group: the forward path holds
  // nothing from one issue group to the next.
  if (o.kind == 5 || o.kind == 11 || o.kind == 12 || o.kind == kKindForward) {
    // Outside hardware arithmetic no grouping is demanded, and a forwarded read may take a result
    // from any earlier node through lastWrite_.
    if (hardwareArithmetic && !producedInGroup(n, o)) {
      fail(n, "reads a forward that no earlier member of its issue group writes");
      return 0;
    }
    // The forward paths are apart: what a later member forwarded under the
    // same id on another path (an SFWD between an IFWD and its reader) does
    // not replace the producer's value.
    if (const ScInstruction* p = forwardProducer(n, o); p && has(p->dst.kind, o.reg))
      return get(p->dst.kind, o.reg);
    // A compare that writes a predicate ends up here: write() stores no entry in values_ for it,
    // so has() fails for its kind, but it does leave the all-ones or zero mask in lastWrite_.
    const auto last = lastWrite_.find(o.reg);
    if (last != lastWrite_.end()) return last->second;
  }
  // The link register holds no return address (0) until a call writes it.
  if (o.kind == kLinkKind && o.reg == kLinkId && !has(o.kind, o.reg)) return 0;
  // In hardware arithmetic the constant registers hold a fixed value of
  // their id unless the test set them.
  if (hardwareArithmetic && o.kind == kScKindConstant && !has(o.kind, o.reg))
    return constantValue(o.reg);
  // The failure is recorded, yet the read still yields 0 and the run goes on, so a single run can
  // report several unwritten registers.
  if (!has(o.kind, o.reg)) {
    char what[64];
    std::snprintf(what, sizeof what, "reads a register nothing wrote (kind %u, id %u)", o.kind, o.reg);
    fail(n, what);
  }
  return get(o.kind, o.reg);
}

// The operand names a general register that holds a component index, not a register number. With 9
// in that register and lane 1, the word is 10 past the base, which is component 2 of the second
// input register after relativeInputBase. The word is also the key setInput() stores under.
uint32_t Machine::inputThroughRegister(const ScInstruction* n, const ScOperand& o, uint32_t lane) {
  ScOperand index = o;
  index.kind = kScKindGeneral;
  const uint32_t word = 4 * relativeInputBase + read(n, index) + lane;
  const auto it = inputs_.find(word);
  if (it != inputs_.end()) return it->second;
  fail(n, "reads an input the test did not set");
  return 0;
}

float Machine::modified(float v, uint32_t modifier) {
  switch (modifier) {
    case kScHwModNegate: return -v;
    case kScHwModAbs: return std::fabs(v);
    case kScHwModNegAbs: return -std::fabs(v);
    default: return v;
  }
}

// Modifiers are applied but denormals are kept, unlike the src helper of computeHardware, which
// flushes them for float operations.
float Machine::readFloat(const ScInstruction* n, uint32_t i) {
  return modified(asFloat(read(n, n->src[i])), n->src[i].modifier);
}

// True means the node is skipped. A guard blocks when the predicate equals its negate flag:
// without negation a false predicate skips the node, with negation a true one does.
bool Machine::guarded(const ScInstruction* n) const {
  // The hardware executes by the predicate operand (entry 3) once it is
  // made; before, by the guards of entries 0 to 2.
  if (hardwareArithmetic && n->predicates[3].predUsed) {
    const ScGuard& g = n->predicates[3];
    return predicate(g.predReg) == bool(g.predNegate);
  }
  // The guards combine as a logical and: the node runs only if every guard in use lets it.
  for (const ScGuard& g : n->predicates)
    if (g.predUsed && predicate(g.predReg) == bool(g.predNegate)) return true;
  return false;
}

// All results pass through here or set(). offset picks the component after the destination's
// first. For a predicate just bit 0 of the value counts, so 1 and the all-ones mask both mean
// true; its offset is added without wrapping, unlike that of a register.
void Machine::write(const ScInstruction* n, uint32_t bits, uint32_t offset) {
  if (n->dst.kind == kScKindPredicate) {
    setPredicate(n->dst.reg + offset, bits & 1);
    // A branch may read the predicate forwarded from its compare.
    lastWrite_[n->dst.reg + offset] = bits & 1 ? ~0u : 0u;
    return;
  }
  if (n->dst.kind == kScKindNull) return;
  // The destination register here is an input, the index. With 8 in that register and a relReg of
  // 1, the result goes to general id outputBankBase + 9, and offset then moves on within that
  // register.
  if (n->dst.kind == kKindInputRelative) {
    ScOperand index{};
    index.kind = kScKindGeneral;
    index.reg = n->dst.reg;
    const uint32_t target = outputBankBase + read(n, index) + n->dst.relReg;
    set(kScKindGeneral, laneId(target, offset), bits);
    return;
  }
  // The components after the first wrap within the register.
  set(n->dst.kind, laneId(n->dst.reg, offset), bits);
}

// The scale comes before the saturation: 0.75 with a shift of 1 becomes 1.5 and then 1.0, where
// the other order would leave 1.5. A shift outside 1 to 3 scales nothing, and a NaN saturates to
// 0.
void Machine::writeFloat(const ScInstruction* n, float v) {
  if (n->srcShift > 0 && n->srcShift <= 3) v *= float(1u << n->srcShift);
  if (n->dst.ilCopy[0] & kScResultSaturate) v = std::isnan(v) ? 0.0f : std::fmin(std::fmax(v, 0.0f), 1.0f);
  write(n, asBits(v));
}

// order is negative, zero or positive as the first value is below, equal to or above the second.
// The callers derive it from two comparisons that are both false for a NaN, which gives 0, so
// without the unordered flag a NaN would pass as equal. Unordered values satisfy only not-equal
// (5) and always (7).
bool Machine::compare(uint32_t condition, int order, bool unordered) {
  switch (condition) {
    case 1: return !unordered && order > 0;
    case 2: return !unordered && order == 0;
    case 3: return !unordered && order >= 0;
    case 4: return !unordered && order < 0;
    case 5: return unordered || order != 0;
    case 6: return !unordered && order <= 0;
    case 7: return true;
    default: return false;
  }
}

// Gives -1, 0 or 1. 0xFFFFFFFF against 1 is -1 when signed, where it stands for minus one, and 1
// when unsigned.
int Machine::integerOrder(uint32_t x, uint32_t y, bool isSigned) {
  if (isSigned) return int32_t(x) < int32_t(y) ? -1 : int32_t(x) > int32_t(y);
  return x < y ? -1 : x > y;
}

// Conditions 0 (never) and 7 (always) are decided before any source is read, so an unconditional
// branch may carry operands that nothing wrote.
bool Machine::branchTaken(const ScInstruction* n, bool integer) {
  if (n->condition == 0 || n->condition == 7) return n->condition == 7;
  if (integer)
    return compare(n->condition, integerOrder(read(n, n->src[0]), read(n, n->src[1]), n->isSigned()),
                   false);
  const float x = readFloat(n, 0), y = readFloat(n, 1);
  return compare(n->condition, x < y ? -1 : x > y ? 1 : 0, std::isnan(x) || std::isnan(y));
}

// The inequality of two bools works as an exclusive or: the negate modifier flips the outcome. A
// source that is not a predicate counts as true when any of its bits is set.
bool Machine::predicateBranchTaken(const ScInstruction* n) {
  if (n->condition == 0 || n->condition == 7) return n->condition == 7;
  const ScOperand& o = n->src[0];
  const bool holds = o.kind == kScKindPredicate ? predicate(o.reg) : read(n, o) != 0;
  return holds != bool(o.modifier & kScHwModNegate);
}

bool Machine::lanesBranchTaken(const ScInstruction* n) {
  const ScOperand& o = n->src[0];
  // A lane test may read the predicate forwarded from the member before it
  // in its issue group.
  const bool forwarded = o.kind == kKindForward;
  if (o.kind != kScKindPredicate && !forwarded) {
    fail(n, "a lane test without a predicate source");
    return false;
  }
  // A negated source tests the predicate's complement.
  const bool holds = forwarded ? read(n, o) != 0 : predicate(o.reg);
  return holds != ((o.modifier & kScHwModNegate) != 0);
}

// Besides deciding the branch, this advances the loop counter, so it must run exactly once per
// executed node. The step comes first and the compare sees the new count: a counter of 3 with a
// step of 1 and condition 4 (less than) against 4 compares 4 < 4 and leaves the loop.
bool Machine::counterTaken(const ScInstruction* n) {
  const ScOperand& c = n->src[0];
  if (c.kind != kKindLoopCounter) {
    fail(n, "a loop-counter compare reads no loop counter");
    return false;
  }
  uint32_t v = read(n, c);
  if (n->loopStepPresent) {
    v += n->loopStep;
    set(kKindLoopCounter, c.reg, v);
  }
  // The counter has already been stepped, so an unconditional loop branch still counts.
  if (n->condition == 0 || n->condition == 7) return n->condition == 7;
  return compare(n->condition, integerOrder(v, read(n, n->src[1]), n->isSigned()), false);
}

// Return addresses are positions in returns_ starting at 1, which keeps 0 free to mean that no
// call is open. Entries are not removed, so an address that the program saved stays valid for the
// rest of the run.
uint32_t Machine::returnAddress(const ScInstruction* ret) {
  returns_.push_back(ret);
  return uint32_t(returns_.size());
}

// A missing target is a failure and also ends the run, because the null goes back to run().
const ScInstruction* Machine::jump(const ScInstruction* n, const ScInstruction* to) {
  if (!to) fail(n, "a taken branch has no target");
  return to;
}

// The link register is overwritten by each call. A callee that makes calls of its own has to save
// the register before and restore it before its BLR, or it would return to the inner call site.
const ScInstruction* Machine::call(const ScInstruction* n, uint32_t key) {
  auto it = callees_.find(key);
  if (it == callees_.end()) {
    fail(n, "calls a callee the test did not name");
    return nullptr;
  }
  set(kLinkKind, kLinkId, returnAddress(resume_ ? resume_ : n->next));
  return it->second;
}

// The address comes from the link register and not from a stack of calls, so the saving and
// restoring done by the program itself is put to the test. The entry may be null when the call was
// the last node, which ends the run too.
const ScInstruction* Machine::ret(const ScInstruction* n) {
  const uint32_t link = get(kLinkKind, kLinkId);
  if (link == 0) return nullptr;  // the outermost return ends the run
  // The program can put any value in the link register, so it is checked before it becomes an
  // index.
  if (link > returns_.size()) {
    fail(n, "returns through a link register that holds a value no call wrote");
    return nullptr;
  }
  return returns_[link - 1];
}

// The limits are tested before the cast, since converting an out-of-range floating value to an
// integer is undefined in C++. The compare is done in double because float cannot represent
// 2147483647. Signed, 3e9 gives 0x7FFFFFFF and -2.7 gives -2; unsigned, -1 gives 0.
uint32_t Machine::toInt(float v, bool isSigned) {
  if (std::isnan(v)) return 0;
  const double t = std::trunc(double(v));
  if (isSigned) {
    if (t >= 2147483647.0) return 0x7FFFFFFFu;
    if (t <= -2147483648.0) return 0x80000000u;
    return uint32_t(int32_t(t));
  }
  if (t <= 0.0) return 0;
  if (t >= 4294967295.0) return 0xFFFFFFFFu;
  return uint32_t(t);
}

// Returns the node to run next, or null to end the run. A branch with a spanCount has a shadow:
// that many following nodes still take effect when the branch is taken. The branch is decided
// first, so its condition sees the registers as they were before the shadow ran.
const ScInstruction* Machine::step(const ScInstruction* n) {
  if (guarded(n)) return n->next;
  if (n->spanCount && n->isBranch()) {
    const ScInstruction* after = n->next;
    // NOPs do not use up the count. With a spanCount of 2 and the nodes A, NOP, B, C after the
    // branch, after ends up at C.
    for (uint32_t k = n->spanCount; after && k; after = after->next)
      if (after->opcode != kNopWord) --k;
    // A call made by this branch must return past the shadow. The shadow runs before the callee,
    // and returning to n->next would run it twice.
    resume_ = after;
    const ScInstruction* to = execute(n);
    resume_ = nullptr;
    // The branch falls through, so the shadow nodes are ordinary steps and run() visits them one
    // at a time.
    if (to == n->next) return to;
    // The shadow runs here even when to is null, as it is for the outermost return. Each node
    // still obeys its own guards, evaluated as the shadow proceeds.
    for (const ScInstruction* s = n->next; s && s != after; s = s->next) {
      if (s->isBranch()) {
        fail(s, "a branch runs in another branch's shadow");
        return nullptr;
      }
      // These nodes bypass the ordinary path below, so the condition flags have to be noted here
      // as well.
      if (!guarded(s)) execute(s), noteConditionFlags(s);
    }
    return to;
  }
  const ScInstruction* next = execute(n);
  noteConditionFlags(n);
  return next;
}

// Must follow execute(), because it reads the result back from the destination register. It looks
// at the first component alone. The carry flag is not set here; computeBitOps sets it while it
// still has both operands.
void Machine::noteConditionFlags(const ScInstruction* n) {
  if (!(n->groupFlags & kScGroupCarry) || n->dst.kind != kScKindGeneral) return;
  const uint32_t l = n->opcode & 0xFFFF;
  const bool floats = (l >= 0x0800 && l <= 0x0802) || l == 0x0c00 || l == 0x0c01 || l == 0x0c04;
  const bool integers = (l >= 0x0880 && l <= 0x0887) || (l >= 0x0c80 && l <= 0x0c87) ||
                        l == 0x088c || l == 0x088d || l == 0x0c8c || l == 0x0c8d || l == 0x0892;
  if (!floats && !integers) return;
  // For floats, -0.0 sets the zero flag and not the negative one, and a NaN clears both.
  const uint32_t bits = get(n->dst.kind, n->dst.reg);
  setPredicate(kNegativeFlagId, floats ? asFloat(bits) < 0.0f : int32_t(bits) < 0);
  setPredicate(kZeroFlagId, floats ? asFloat(bits) == 0.0f : bits == 0);
}

// Recognises a MOV of a register onto itself while nothing has written it. Executing that would
// report an unwritten read although it changes nothing, so execute() skips it. One written
// component is enough to run the move normally. Modifiers exclude a move since they change the
// value, and so does a scalar source with several components, since it spreads one component over
// the others.
bool Machine::unwrittenSelfMove(const ScInstruction* n) const {
  const ScOperand& o = n->src[0];
  const bool general = n->dst.kind == kScKindGeneral || n->dst.kind == 16;
  if ((n->opcode & 0xFFFF) != 0x0ca6 || !general ||
      key(o.kind, o.reg) != key(n->dst.kind, n->dst.reg) || o.modifier != kScHwModNone ||
      n->dst.ilCopy[0] || n->dst.ilCopy[1] ||
      ((o.latencyFlags & kScOperandScalar) && (n->extraComponents & 3)))
    return false;
  for (uint32_t k = 0; k <= (n->extraComponents & 3); ++k)
    if (has(o.kind, laneId(o.reg, k))) return false;
  return true;
}

// Runs one node, whose guards step() has already tested, and returns its successor. In hardware
// arithmetic the first switch gets the node first; whatever it and computeHardware decline goes on
// to the second switch, which also holds the control flow for both modes.
const ScInstruction* Machine::execute(const ScInstruction* n) {
  if (unwrittenSelfMove(n)) return n->next;
  if (hardwareArithmetic) {
    switch (n->opcode & 0xFFFF) {
      case 0x1f08:  // JUMP: to its target, or the end of the program
        return n->target ? n->target : nullptr;
      case 0x1400:
      case 0x1401:
      case 0x1402:
      case 0x1403:    // interpolations: read as
      case 0x1100: {  // ILD: an input register's components
        // The input source 0 names; an immediate names it by its number (the
        // position's w and depth), and an interpolation's register source
        // holds the number (an immediate a MOVIMM loaded, or an index).
        const ScOperand& o = n->src[0];
        const bool named = o.kind == kScKindInput || o.kind == kScKindImmediate ||
                           ((n->opcode & 0xFFFF) != 0x1100 && o.kind == kScKindGeneral);
        // A general source holds the number of the input register; any other accepted source has
        // that number in its register field.
        const uint32_t input = o.kind == kScKindGeneral ? read(n, o) : o.reg;
        // A merged ILD loads its extra input registers into the registers
        // after its destination.
        const uint32_t extra = (n->opcode & 0xFFFF) == 0x1100 ? n->pass7[4] >> 2 & 3 : 0;
        for (uint32_t r = 0; r <= extra; ++r)
          for (uint32_t k = 0; k <= n->extraComponents && k < 4; ++k) {
            auto it = inputs_.find(uint64_t(input + r) << 2 | k);
            if (!named || it == inputs_.end()) {
              fail(n, "loads an input the test did not set");
              return nullptr;
            }
            // The first register goes through write(), which handles the special destination
            // kinds. The registers of a merged load are four ids apart, one full register each,
            // and are set directly.
            if (r == 0) write(n, it->second, k);
            else set(n->dst.kind, laneId(n->dst.reg + 4 * r, k), it->second);
          }
        return n->next;
      }
      case 0x1424: {  // INTP_MOVPOS: position component (source 1 bits 8-9) + k, read
                      // from input register kPositionInput
        for (uint32_t k = 0; k <= n->extraComponents && k < 4; ++k) {
          // The component wraps: starting at 2, four components come out in the order 2, 3, 0, 1.
          auto it = inputs_.find(uint64_t(kPositionInput) << 2 | (((n->src[1].reg >> 8) + k) & 3));
          if (it == inputs_.end()) {
            fail(n, "reads a position the test did not set");
            return nullptr;
          }
          write(n, it->second, k);
        }
        return n->next;
      }
      case 0x0802: {  // FMAC: the component products summed into component 0
        float sum = 0.0f;
        for (uint32_t k = 0; k <= n->extraComponents && k < 4; ++k) {
          float f[2];
          for (uint32_t i = 0; i < 2; ++i) {
            // Each source is copied so that its register id can step through the components.
            // Immediates, inline constants and scalar sources give the same value for every
            // product.
            ScOperand o = n->src[i];
            if (k && o.kind != kScKindImmediate && o.kind != kKindInline &&
                !(o.latencyFlags & kScOperandScalar))
              o.reg = (o.reg & ~3u) | ((o.reg + k) & 3);
            f[i] = asFloat(flushed(floatModified(read(n, o), o.modifier)));
          }
          const float product = f[0] * f[1];
          // The sum starts from the first product instead of adding it to 0, which keeps a
          // negative zero: 0.0 + -0.0 would be +0.0.
          sum = k ? sum + product : product;
        }
        writeHardware(n, asBits(sum), false);
        return n->next;
      }
      case 0x1000: {  // CLD: the constant register its address names, per component
        // The address packs the register in bits 0-11, the bank in bits 12-19 and the first
        // component in bits 20-21; bit 22 selects banks 16 to 19 by bits 12-13 instead. For
        // 0x302005 that is bank 2, register 5, component 3, and so id 0x8017. The next component
        // wraps to 0x8014.
        const uint32_t a = n->src[0].reg;
        const uint32_t bank = a >> 22 & 1 ? 16 + (a >> 12 & 3) : a >> 12 & 0xFF;
        const uint32_t id = bank << 14 | (a & 0xFFF) << 2 | (a >> 20 & 3);
        for (uint32_t k = 0; k <= n->extraComponents && k < 4; ++k) {
          ScOperand c{};
          c.kind = kScKindConstant;
          c.reg = (id & ~3u) | ((id + k) & 3);
          write(n, read(n, c), k);
        }
        return n->next;
      }
      case 0x1101:
      case 0x1105: {  // ILD_IO, ILD_IOL: the input register source 0 indexes
        // The index register holds a whole input register number here, while inputThroughRegister
        // takes a component index.
        const uint32_t reg = read(n, n->src[0]);
        for (uint32_t k = 0; k <= n->extraComponents && k < 4; ++k) {
          auto it = inputs_.find(uint64_t(reg) << 2 | k);
          if (it == inputs_.end()) {
            fail(n, "loads an input the test did not set");
            return nullptr;
          }
          write(n, it->second, k);
        }
        return n->next;
      }
      case 0x180a:
      case 0x180b:
      case 0x180c:
      case 0x180d: {  // EMIT_IOL, EMITCUT_IOL, EMIT_IO, EMITCUT_IO: recorded as the IO form
        const uint32_t low = n->opcode & 0xFFFF;
        // Adding 2 turns 0x180a into 0x180c and 0x180b into 0x180d, so a program before and after
        // the change of form leaves the same emitted list.
        const uint32_t opcode = low < 0x180c ? n->opcode + 2 : n->opcode;
        emitted_.push_back({opcode, read(n, n->src[2]), read(n, n->src[0])});
        return n->next;
      }
      case 0x1001: {  // CLD_IO: the constant at the index register (source 0, none when
                      // null) plus the offset in bits 11-19 of source 1, from the
                      // component in its bits 8-9, per component
        if (n->src[1].kind != kScKindImmediate) {
          fail(n, "CLD_IO with a bank from a register");
          return nullptr;
        }
        const uint32_t a = n->src[1].reg;
        // The left shift puts bit 19 in the sign position, and the arithmetic right shift leaves
        // the nine offset bits sign-extended. With all nine set the offset is -1, so an index of 5
        // reads register 4.
        const int32_t offset = int32_t(a << 12) >> 23;
        const uint32_t index = n->src[0].kind == kScKindNull ? 0 : read(n, n->src[0]);
        const uint32_t reg = (index + uint32_t(offset)) & 0xFFF;
        for (uint32_t k = 0; k <= n->extraComponents && k < 4; ++k) {
          ScOperand c{};
          c.kind = kScKindConstant;
          // Builds the same kind of id as CLD does: bank from bit 14 up, register from bit 2,
          // component in the lowest two bits.
          c.reg = (a & 0xFF) << 14 | reg << 2 | (((a >> 8) + k) & 3);
          write(n, read(n, c), k);
        }
        return n->next;
      }
      // Nothing is executed here. The reduction before it has already read this node's source
      // through the group link, in reduce(), so all that remains is to check that such a reduction
      // is there.
      case 0x18e0:  // GM_EX: its compare reduction stored its value
        if (!n->prev || !(n->prev->groupFlags & kScGroupNext) ||
            ((n->prev->opcode & 0xFFFF) != 0x1890 && (n->prev->opcode & 0xFFFF) != 0x18b0 &&
             (n->prev->opcode & 0xFFFF) != 0x1880 && (n->prev->opcode & 0xFFFF) != 0x18a0)) {
          fail(n, "an exchange without its reduction");
          return nullptr;
        }
        return n->next;
      case 0x1802:  // the geometry program's vertex emit: its place in the order
        emitted_.push_back({n->opcode, 0, 0});
        return n->next;
      case 0x1800:
      case 0x1801:
      case 0x1805:
      case 0x1806:
      case 0x1807:
      case 0x1808: {
        // EMIT, EMITCUT, EMITMSK, EMITZ, EMITALPHA, EMITCLR: the source's
        // components from its first, wrapping within the register.
        for (uint32_t k = 0; k <= n->extraComponents && k < 4; ++k) {
          ScOperand o = n->src[0];
          o.reg = laneId(o.reg, k);
          emitted_.push_back({n->opcode, o.reg, read(n, o)});
        }
        return n->next;
      }
      default:
        if (n->opcode & (1u << 21)) {
          sample(n);
          return n->next;
        }
        // False means not evaluated in the hardware manner, and not an error. The node then leaves
        // this switch for the one below, where compute() reports it if it is unknown there too.
        if (computeHardware(n)) return n->next;
        break;
    }
  }
  // Branches return either their target or the next node. A call returns the callee's first node,
  // and a BLR the node that its call recorded.
  switch (n->opcode & 0xFFFF) {
    case 0x1914: return counterTaken(n) ? jump(n, n->target) : n->next;  // IBLPC
    case 0x0894:
    case 0x0c94:  // LPCMP, LPCMPI: the counter compare into a predicate
      write(n, counterTaken(n) ? ~0u : 0u);
      return n->next;
    case 0x1910: return branchTaken(n, false) ? jump(n, n->target) : n->next;  // B
    // The predicate branches B and BL, and IFANY and IFALL (register and
    // I forms): one invocation is evaluated, so any and all lanes are its
    // own predicate.
    case 0x1900: return predicateBranchTaken(n) ? jump(n, n->target) : n->next;
    case 0x1902: case 0x1903: case 0x1922: case 0x1923:
      return lanesBranchTaken(n) ? jump(n, n->target) : n->next;
    case 0x1901: return predicateBranchTaken(n) ? call(n, n->interfaceIndex) : n->next;  // BL
    case 0x1912: return branchTaken(n, true) ? jump(n, n->target) : n->next;   // IB
    case 0x1913: return branchTaken(n, true) ? call(n, n->interfaceIndex) : n->next;  // IBL
    case 0x1921: return read(n, n->src[0]) ? call(n, read(n, n->src[1])) : n->next;  // BLI
    case 0x0ca5: return ret(n);                                                     // BLR
    case 0x0e01: {  // ITMS: the destination the dynamic index (null: none), source 0
                    // the value, source 1 the offset
      ScOperand index{};
      index.kind = n->dst.kind;
      index.reg = n->dst.reg;
      // The index counts elements of four words and the offset counts words: index 3 with offset 2
      // starts at word 14. The destination operand is only read here, since the result goes to
      // memory.
      const uint32_t address =
          (n->dst.kind == kScKindNull ? 0 : 4 * read(n, index)) + read(n, n->src[1]);
      for (uint32_t k = 0; k <= n->extraComponents; ++k) {
        ScOperand v = n->src[0];
        v.reg = laneId(v.reg, k);
        store(address + k, read(n, v));
      }
      return n->next;
    }
    case 0x0e00: {  // ITML: source 0 the dynamic index (null: none), source 1 the offset
      const uint32_t index = n->src[0].kind == kScKindNull ? 0 : 4 * read(n, n->src[0]);
      const uint32_t address = index + read(n, n->src[1]);
      for (uint32_t k = 0; k <= n->extraComponents; ++k) {
        // A word nothing stored is reported and then loads as 0, and the remaining components are
        // still loaded.
        if (!stored(address + k)) fail(n, "loads a word nothing stored");
        write(n, load(address + k), k);
      }
      return n->next;
    }
    default: compute(n); return n->next;
  }
}

// There is no texture behind this. The result is a hash of what reaches the sampler: operation,
// resource, sampler, level and coordinates. Two programs that sample alike get equal values, while
// a wrong operand normally gives a different one. A register nothing wrote enters as 0 here
// instead of failing.
void Machine::sample(const ScInstruction* n) {
  uint32_t opcode = n->opcode;
  uint32_t readMask = n->addressMask() ? n->addressMask() : 0xF;
  bool level = false, levelFromImmediate = false;
  uint32_t levelComponent = 0;
  // The forms with the level in an immediate take the hash of the opcode that reads it from a
  // register, so replacing one by the other leaves the result unchanged as long as the level is
  // the same.
  switch (opcode) {
    case 0x80230f30: opcode = 0x80230f08, levelFromImmediate = true; break;
    case 0x80230f34: opcode = 0x80230f10, levelFromImmediate = true; break;
    case 0x80230f38: opcode = 0x80230f24, levelFromImmediate = true; break;
    case 0x80230f08:
    case 0x80230f10:
    case 0x80230f24:
      levelComponent = n->componentMask >> 24 & 3;
      // The level must be the last component read: for component 2 the mask has to be exactly 7.
      // Clearing its bit leaves 3, so the level is not mixed in again as a coordinate.
      level = levelComponent != 0 && readMask == (2u << levelComponent) - 1;
      if (level) readMask &= ~(1u << levelComponent);
      break;
    default: break;
  }
  uint64_t h = 1469598103934665603ull ^ opcode;
  // Xor followed by a multiplication, so the order of the values matters: swapped coordinates give
  // another hash.
  auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  mix(n->resourceNumber);
  mix(n->samplerNumber);
  if (levelFromImmediate) {
    // The same 13 bits that the register form produces from its float below, which lets the two
    // forms agree.
    mix(n->sampleImmediate >> 10 & 0x1FFF);
  } else if (level) {
    ScOperand c = n->src[0];
    if (c.kind != kScKindImmediate) c.reg = (c.reg & ~3u) | ((c.reg + levelComponent) & 3);
    const uint32_t v = has(c.kind, c.reg) || c.kind == kScKindImmediate ? read(n, c) : 0;
    float f;
    memcpy(&f, &v, sizeof f);
    mix(opcode == 0x80230f08 ? uint32_t(scFloatToFixed4_8(f)) & 0x1FFF : v & 0x1FFF);
  }
  // The smooth form's finite coordinates, by source and component.
  float coordinates[8] = {};
  for (uint32_t i = 0; i < 2; ++i) {
    const ScOperand& o = n->src[i];
    // Opcode bits 17 and 18 say whether sources 0 and 1 are read at all. This looks at the node's
    // own opcode, not the normalised one.
    if (o.kind == kScKindNull || !(n->opcode & (1u << (17 + i)))) continue;
    for (uint32_t k = 0; k < 4; ++k) {
      // The address mask covers source 0 alone; all four components of source 1 count.
      if (i == 0 && !(readMask >> k & 1)) continue;
      ScOperand c = o;
      if (o.kind != kScKindImmediate) c.reg = (o.reg & ~3u) | ((o.reg + k) & 3);
      const uint32_t v = o.kind == kScKindImmediate || o.kind == kKindInline || has(c.kind, c.reg) ||
                                 (hardwareArithmetic && c.kind == kScKindConstant)
                             ? read(n, c)
                             : 0;
      const bool finite = (v & 0x7F800000u) != 0x7F800000u;
      // In the smooth mode a finite coordinate stays out of the hash and enters the result
      // linearly further down. A small rounding difference in a coordinate then shifts the result
      // a little instead of changing it completely.
      if (smoothSamples && o.kind != kScKindImmediate && finite)
        coordinates[4 * i + k] = asFloat(flushed(v));
      else
        mix(smoothSamples && isNanBits(v) ? 0x7FC00000u : v);  // which NaN reaches it may vary
      // An immediate has the same bits in every component, so mixing it in once is enough.
      if (o.kind == kScKindImmediate) break;
    }
  }
  // An empty write mask stands for all four components.
  const uint32_t mask = n->componentMask & 0xF ? n->componentMask & 0xF : 0xF;
  for (uint32_t k = 0; k <= n->extraComponents && k < 4; ++k) {
    if (!(mask >> k & 1)) continue;
    mix(k);
    // Sixteen bits of the hash become a base value from -128 up to just below 128, in steps of
    // 1/256. Mixing in k beforehand makes the components differ.
    float v = float(int32_t(h >> 40 & 0xFFFF) - 32768) / 256.0f;
    if (smoothSamples) {
      // Weights in [-2, 2), distinct per coordinate, so a swapped or
      // dropped coordinate still shows.
      uint64_t w = h;
      for (const float c : coordinates) {
        w = (w ^ 0x9E3779B97F4A7C15ull) * 1099511628211ull;
        v += float(int32_t(w >> 40 & 0xFFFF) - 32768) / 16384.0f * c;
      }
    }
    write(n, asBits(v), k);
  }
}

// A denormal becomes a zero of the same sign: 0x80000001 turns into 0x80000000. Everything else
// passes unchanged.
uint32_t Machine::flushed(uint32_t v) {
  return ((v & 0x7F800000u) == 0 && (v & 0x7FFFFFu)) ? (v & 0x80000000u) : v;
}

// Infinity has the same exponent bits but an empty mantissa, so it does not count as a NaN.
bool Machine::isNanBits(uint32_t v) { return (v & 0x7F800000u) == 0x7F800000u && (v & 0x7FFFFFu); }

// Negation is done on unsigned values, where it wraps: 0x80000000 negated or made absolute stays
// 0x80000000, while the signed negation would overflow.
uint32_t Machine::intModified(uint32_t v, uint32_t modifier) {
  const bool negative = int32_t(v) < 0;
  switch (modifier) {
    case kScHwModNegate: return 0u - v;
    case kScHwModAbs: return negative ? 0u - v : v;
    case kScHwModNegAbs: return negative ? v : 0u - v;
    default: return v;
  }
}

// Works on the bits alone, so a move with a modifier changes the sign bit and keeps the rest, the
// payload of a NaN included.
uint32_t Machine::floatModified(uint32_t v, uint32_t modifier) {
  switch (modifier) {
    case kScHwModNegate: return v ^ 0x80000000u;
    case kScHwModAbs: return v & 0x7FFFFFFFu;
    case kScHwModNegAbs: return v | 0x80000000u;
    default: return v;
  }
}

// Turns a negative zero into a positive one: the ceiling of -0.3 is -0.0 and comes out as 0.0.
float Machine::rounded(float r) { return r == 0.0f ? 0.0f : r; }

// The steps have a fixed order: scale, clamp to [0, 1], then the mapping of [0, 1] to [-1, 1].
// 0.75 with scale code 1 and the clamp becomes 1.5 and then 1.0. The clamp is left out for integer
// results, whose bits are no float.
void Machine::writeHardware(const ScInstruction* n, uint32_t bits, bool integer, uint32_t offset) {
  static constexpr float kScale[16] = {1, 2, 4, 8, 1,       1,      1,     1,
                                       1, 1, 1, 1, 0.0625f, 0.125f, 0.25f, 0.5f};
  const uint32_t code = n->dst.ilCopy[1];
  // A scale of 1 is skipped instead of multiplied, so bits that are not a float, such as an
  // integer passing through a move, stay exactly as they are.
  if (code < 16 && kScale[code] != 1.0f) bits = asBits(asFloat(bits) * kScale[code]);
  const uint32_t mods = n->dst.ilCopy[0];
  if (!integer && (mods & 1)) {
    const float x = asFloat(bits);
    // The negated comparisons are deliberate in effect: a NaN fails x > 0 and so clamps to 0.
    bits = !(x > 0.0f) ? 0u : !(x < 1.0f) ? 0x3f800000u : bits;
  }
  if (mods & 0x10) bits = asBits((asFloat(bits) - 0.5f) * 2.0f);
  write(n, bits, offset);
}

// Steps k components on from id r without leaving the register of four: r 6 and k 3 give 5. It
// also holds for an offset that wrapped below zero, as the multi-component moves pass it: r 6 and
// k 0xFFFFFFFE give 4.
uint32_t Machine::laneId(uint32_t r, uint32_t k) { return (r & ~3u) + ((r + k) & 3); }

// Splits a node into one single-component copy per lane. Sources are resolved to immediates for
// all lanes before the first one runs, since a lane's result may overwrite a register that a later
// lane reads. The copies keep n's prev link, so a forwarded source still finds its producer.
bool Machine::computeLanes(const ScInstruction* n) {
  const uint32_t count = n->extraComponents & 3;
  ScInstruction lanes[4] = {*n, *n, *n, *n};
  for (uint32_t k = 0; k <= count; ++k) {
    ScInstruction& l = lanes[k];
    l.extraComponents = 0;
    l.dst.reg = laneId(n->dst.reg, k);
    for (ScOperand& o : l.src) {
      if (o.kind == kScKindImmediate || o.kind == kKindInline) {
        if (o.kind == kKindInline) o.reg = read(&l, o), o.kind = kScKindImmediate;
        continue;
      }
      if (o.kind == kKindInputRelative) {
        o.reg = inputThroughRegister(n, o, k), o.kind = kScKindImmediate;
        continue;
      }
      // A scalar source gives the same component to every lane.
      if (!(o.latencyFlags & kScOperandScalar)) o.reg = laneId(o.reg, k);
      const bool forwardedSource = o.kind == kKindForward && l.opcode == 0x80070200 && &o != &l.src[2];
      // Modifiers stay on the operand and are applied when the lane runs. A source with no value
      // under its own kind is left as a register, so that the lane's own read resolves the forward
      // or reports the missing write.
      if (has(forwardedSource ? kScKindGeneral : o.kind, o.reg) || o.kind == kScKindPredicate ||
          (o.kind == kScKindConstant && hardwareArithmetic))
        o.reg = read(&l, o), o.kind = kScKindImmediate;
    }
  }
  // With extraComponents at 0, a lane does not come back into this method from computeHardware.
  for (uint32_t k = 0; k <= count; ++k)
    if (!computeHardware(&lanes[k])) compute(&lanes[k]);
  return true;
}

// Evaluates with the hardware's treatment of denormals, signed zeros and NaNs. False means that
// the node was not handled and nothing was written, so the caller may try compute().
bool Machine::computeHardware(const ScInstruction* n) {
  const uint32_t op = n->opcode;
  const uint32_t key = op & 0xFFFF;
  const bool integerOp = op & (1u << 26);
  const bool isSigned = n->isSigned();
  // Moves and integer operations must see the bits untouched. An integer such as 5 has the bit
  // pattern of a denormal float, and flushing would turn it into 0.
  const bool noFlush = integerOp || op == 0x80030c04 || op == 0x80030ca6 || op == 0x80411f00 ||
                       op == 0x80830c07 || op == 0x80830c08 || op == 0x80830c0a;
  const bool intSources = integerOp || op == 0x80830c08 || op == 0x80830c0a;
  const bool intResult = integerOp || op == 0x80830c07;
  // The modifier comes before the flush. Integer sources are negated arithmetically, float sources
  // by their sign bit.
  auto src = [&](uint32_t i) {
    const uint32_t v = read(n, n->src[i]);
    const uint32_t m =
        intSources ? intModified(v, n->src[i].modifier) : floatModified(v, n->src[i].modifier);
    return noFlush ? m : flushed(m);
  };
  auto fl = [&](uint32_t i) { return asFloat(src(i)); };
  auto out = [&](uint32_t bits) { writeHardware(n, bits, intResult); };
  auto outF = [&](float v) { out(asBits(v)); };
  auto order = [&](uint32_t x, uint32_t y) {
    if (isSigned) return int32_t(x) < int32_t(y) ? -1 : int32_t(x) > int32_t(y) ? 1 : 0;
    return x < y ? -1 : x > y ? 1 : 0;
  };
  // A positive shift goes left, a negative one right: with -2, 12 becomes 3. The add and subtract
  // below ask for an arithmetic right shift and the logic operations for a logical one. Widening
  // to 64 bits keeps the negation from overflowing.
  auto shiftedA = [&](bool arithmetic) {
    const uint32_t a = src(0);
    const int32_t sh = n->srcShift;
    if (sh > 0) return a << (uint32_t(sh) & 31);
    const uint32_t c = uint32_t(-int64_t(sh)) & 31;
    return arithmetic ? uint32_t(int32_t(a) >> c) : a >> c;
  };
  // ITMS and ITML move their components themselves (execute), buffer loads,
  // stores and reductions theirs (computeBufferAccess).
  if (key == 0x0e00 || key == 0x0e01 || (key >= 0x1810 && key <= 0x181B) ||
      key == 0x1880 || key == 0x1890 || key == 0x18a0 || key == 0x18b0)
    return false;
  // The moves handle their components themselves. The 32-bit multiply is kept out of the lane
  // split because it uses the id after its destination for the high word.
  if (n->extraComponents != 0 && op != 0x80030c04 && op != 0x80030ca6 && op != 0x80411f00 &&
      op != 0x84070400)
    return computeLanes(n);
  switch (op) {
    case 0x80030c04:
    case 0x80030ca6:
    case 0x80411f00: {  // FMOV, MOV, MOVIMM
      // Every component is read before any is written: the destination may
      // be the source's register or the input index.
      const uint32_t last = n->extraComponents & 3;
      uint32_t v[4] = {};
      for (uint32_t k = 0; k <= last; ++k) {
        ScOperand o = n->src[0];
        if (k && o.kind != kScKindImmediate && o.kind != kKindInline && o.kind != kKindInputRelative &&
            !(o.latencyFlags & kScOperandScalar))
          o.reg = laneId(o.reg, k);
        v[k] = floatModified(o.kind == kKindInputRelative ? inputThroughRegister(n, o, k) : read(n, o),
                             o.modifier);
      }
      // Components wrap within the register.
      for (uint32_t k = 0; k <= last; ++k)
        writeHardware(n, v[k], false, laneId(n->dst.reg, k) - n->dst.reg);
      return true;
    }
    case 0x80030c00: {
      const float a = fl(0);
      // The result lies in [0, 1) for ordinary values, also below zero: -0.25 has the floor -1 and
      // gives 0.75.
      outF(a - rounded(std::floor(a)));
      return true;
    }  // FRC
    case 0x80030c10:
      outF(rounded(std::round(fl(0))));
      return true;  // ROUND_NE: halves away from zero
    case 0x80030c11: outF(rounded(std::trunc(fl(0)))); return true;  // ROUND_Z
    case 0x80030c12: outF(rounded(std::ceil(fl(0)))); return true;   // ROUND_PI
    case 0x80030c13: outF(rounded(std::floor(fl(0)))); return true;  // ROUND_NI
    case 0x80030d00: outF(1.0f / fl(0)); return true;                // RCP
    case 0x80030d01: outF(1.0f / std::sqrt(fl(0))); return true;     // RSQ
    case 0x80030d02: outF(std::log2(fl(0))); return true;            // LOG
    case 0x80030d03: outF(std::exp2(fl(0))); return true;            // EXP
    case 0x80070000: {
      const float p = fl(0) * fl(1);
      outF(p + fl(2));
      return true;
    }                   // FMAD
    case 0x80070100: {  // FMAD2
      const float p = fl(0) * fl(1);
      const float h = p * 0.5f;
      outF(h + fl(2));
      return true;
    }
    case 0x80070200: {
      // The condition is flushed like any float source. This works because a predicate reads as
      // all ones in hardware arithmetic; an integer 1 would be a denormal here and select the
      // wrong side.
      const uint32_t c = src(2);
      out(c ? src(0) : src(1));
      return true;
    }                                                   // SEL
    case 0x80070800: outF(fl(0) + fl(1)); return true;  // FADD
    case 0xa0070801: outF(fl(0) * fl(1)); return true;  // FMUL
    case 0x80070803: {                                  // CLAMP
      // Clamps to the range from 0 to source 1: -2 gives 0, and 5 with a bound of 3 gives 3. A NaN
      // in source 0 fails the comparison with 0 and becomes 0.
      const float a = fl(0);
      const uint32_t bb = src(1);
      const float t = a > 0.0f ? a : 0.0f;
      out(t < asFloat(bb) ? asBits(t) : bb);
      return true;
    }
    case 0x80070804: {
      // With a NaN on either side the comparison is false and source 1 wins, whereas the fmax in
      // compute() returns the operand that is a number. The minimum below behaves alike.
      const uint32_t a = src(0), bb = src(1);
      out(asFloat(a) > asFloat(bb) ? a : bb);
      return true;
    }
    case 0x80070805: {
      const uint32_t a = src(0), bb = src(1);
      out(asFloat(a) < asFloat(bb) ? a : bb);
      return true;
    }
    case 0x80070806: {  // FCMP
      // The constant conditions are left to compute(), which handles them through compare().
      if (n->condition < 1 || n->condition > 6) return false;
      const uint32_t a = src(0), bb = src(1);
      const float x = asFloat(a), y = asFloat(bb);
      write(n, compare(n->condition,
                       x < y   ? -1
                       : x > y ? 1
                               : 0,
                       isNanBits(a) || isNanBits(bb))
                   ? ~0u
                   : 0u);
      return true;
    }
    case 0x80830c07: {  // FLTFX, truncating and saturating; the address loads round
      const uint32_t control = read(n, n->src[1]);
      // The address forms round down or to the nearest integer and are signed whatever the node
      // says. Other unknown control words return false, so that compute() can judge them.
      if (control == kFltfxAddressLoad || control == kFltfxAddressRound) {
        const float v = fl(0);
        write(n, toInt(control == kFltfxAddressLoad ? std::floor(v) : std::round(v), true));
        return true;
      }
      if (control != kFltfxFloatToInt) return false;
      write(n, toInt(fl(0), isSigned));
      return true;
    }
    case 0x80830c08:  // FXTFL
    case 0x80830c0a:  // FX32TFL: the FXTFL of a forwarded integer
      if (read(n, n->src[1]) != kFltfxFloatToInt) return false;
      outF(isSigned ? float(int32_t(src(0))) : float(src(0)));
      return true;
    case 0x84070400: {  // IMUL32: low word, and the high word one id further on
      // Both sources are read before the first write, since the destination may be one of them.
      const uint32_t a = src(0), bb = src(1);
      const uint64_t p =
          isSigned ? uint64_t(int64_t(int32_t(a)) * int64_t(int32_t(bb))) : uint64_t(a) * bb;
      write(n, uint32_t(p));
      write(n, isSigned ? uint32_t(p >> 32) : 0u, 1);
      return true;
    }
    default: break;
  }
  if (!integerOp) return false;
  // The immediate forms differ from the register forms in bit 10, so 0x0c84 is handled as 0x0884.
  switch (key & ~0x0400u) {                          // register and immediate forms alike
    case 0x0880: out(src(0) * src(1)); return true;  // IMUL24
    case 0x0881: {                                   // IMUL16
      const uint32_t a = src(0), bb = src(1);
      // Only the low 16 bits of each source count. Signed, 0xFFFF times 2 is -2; unsigned, it is
      // 131070.
      out(isSigned ? uint32_t(int32_t(int16_t(a)) * int32_t(int16_t(bb)))
                   : (a & 0xFFFF) * (bb & 0xFFFF));
      return true;
    }
    case 0x088a:  // ICMP
      if (n->condition < 1 || n->condition > 6) return false;
      write(n, compare(n->condition, order(src(0), src(1)), false) ? ~0u : 0u);
      return true;
    // Only the low five bits of the count are used, so 33 shifts by 1. That also keeps the C++
    // shift defined.
    case 0x088c: out(src(0) << (src(1) & 31)); return true;  // SHL
    case 0x088d: {                                           // SHR
      const uint32_t a = src(0), c = src(1) & 31;
      out(isSigned ? uint32_t(int32_t(a) >> c) : a >> c);
      return true;
    }
    case 0x0888: {
      const uint32_t a = src(0), bb = src(1);
      out(order(a, bb) > 0 ? a : bb);
      return true;
    }  // IMAX
    case 0x0889: {
      const uint32_t a = src(0), bb = src(1);
      out(order(a, bb) < 0 ? a : bb);
      return true;
    }               // IMIN
    case 0x088b: {  // ICLAMP
      // Limits to the range from 0 to source 1: signed -4 with a bound of 10 gives 0. Unsigned
      // values cannot fall below 0, so for them this is just the minimum.
      uint32_t a = src(0);
      const uint32_t bb = src(1);
      if (isSigned && int32_t(a) < 0) a = 0;
      out(order(a, bb) < 0 ? a : bb);
      return true;
    }
    case 0x088e: out(~(shiftedA(false) | src(1))); return true;  // NOR
    case 0x088f: out(shiftedA(false) & src(1)); return true;     // AND
    case 0x0890: out(shiftedA(false) | src(1)); return true;     // OR
    case 0x0891: out(shiftedA(false) ^ src(1)); return true;     // XOR
    case 0x0884:
      // The forms that write the carry go to computeBitOps, which computes the flag along with the
      // sum or difference.
      if (n->groupFlags & kScGroupCarry) return false;
      out(shiftedA(true) + src(1));
      return true;  // IADD
    case 0x0886:
      if (n->groupFlags & kScGroupCarry) return false;
      out(shiftedA(true) - src(1));
      return true;  // ISUB
    default: return false;
  }
}

// Evaluates in plain C++ arithmetic, without flushing. The specialised groups come first; each
// returns true when the node was its own, even if it reported a failure, so nothing is evaluated
// or reported twice.
void Machine::compute(const ScInstruction* n) {
  if (computeBitOps(n) || computeViewLoads(n) || computeBufferAccess(n)) return;
  const uint32_t key = n->opcode & 0xFFFF;
  // ---- shifted integer sources (structured memory addresses) ----
  // IADD to XOR with a source shift read source 0 (where the emitter puts
  // the shifted operand) shifted left by a positive count and right
  // (logically) by a negative one: byte offsets read as word offsets.
  if (n->srcShift != 0 && key >= 0x0884 && key <= 0x0891) {
    // The shifted value goes into a copy as an immediate, and the copy is evaluated with srcShift
    // cleared, so this recursion is one level deep. A byte offset of 20 with a shift of -2 becomes
    // 5.
    ScInstruction plain = *n;
    const uint32_t v = read(n, n->src[0]);
    plain.src[0].kind = kScKindImmediate;
    plain.src[0].reg = n->srcShift > 0 ? v << (n->srcShift & 31) : v >> (-n->srcShift & 31);
    plain.srcShift = 0;
    return compute(&plain);
  }
  // ---- end of shifted integer sources ----
  const bool isSigned = n->isSigned();
  // These read the raw bits and apply no modifier. Cases whose float modifiers matter use
  // readFloat instead.
  auto a = [&] { return read(n, n->src[0]); };
  auto b = [&] { return read(n, n->src[1]); };
  switch (key) {
    case 0x0ca6: write(n, a()); return;                     // MOV
    case 0x0c04:  // FMOV: a plain move keeps the bits (integers pass through)
      if (n->src[0].modifier == kScHwModNone && n->srcShift == 0 &&
          !(n->dst.ilCopy[0] & kScResultSaturate))
        write(n, a());
      else
        writeFloat(n, readFloat(n, 0));
      return;
    case 0x1f00: write(n, a()); return;                     // MOVIMM
    case 0x0800: writeFloat(n, readFloat(n, 0) + readFloat(n, 1)); return;  // FADD
    case 0x0801: writeFloat(n, readFloat(n, 0) * readFloat(n, 1)); return;  // FMUL
    case 0x0804: writeFloat(n, std::fmax(readFloat(n, 0), readFloat(n, 1))); return;  // MAX
    case 0x0805: writeFloat(n, std::fmin(readFloat(n, 0), readFloat(n, 1))); return;  // MIN
    case 0x0d00: writeFloat(n, 1.0f / readFloat(n, 0)); return;                      // RCP
    case 0x0d01: writeFloat(n, 1.0f / std::sqrt(readFloat(n, 0))); return;           // RSQ
    case 0x0d02: writeFloat(n, std::log2(readFloat(n, 0))); return;                  // LOG
    case 0x0d03: writeFloat(n, std::exp2(readFloat(n, 0))); return;                  // EXP
    case 0x0d04: writeFloat(n, float(std::sin(readFloat(n, 0) * kQuarterTurn))); return;  // SIN
    case 0x0d05: writeFloat(n, float(std::cos(readFloat(n, 0) * kQuarterTurn))); return;  // COS
    case 0x0c09:  // FLTFX_CC: the scaled angle into the sine and cosine input
      if (b() != kFltfxCcSinCos) return fail(n, "FLTFX_CC with an unknown control word");
      writeFloat(n, readFloat(n, 0));
      return;
    case 0x0806: {                                                                   // FCMP
      const float x = readFloat(n, 0), y = readFloat(n, 1);
      const bool unordered = std::isnan(x) || std::isnan(y);
      write(n, compare(n->condition, x < y ? -1 : x > y ? 1 : 0, unordered) ? ~0u : 0u);
      return;
    }
    case 0x088a: case 0x0c8a: {                                                      // ICMP, ICMPI
      const uint32_t x = a(), y = b();
      write(n, compare(n->condition, integerOrder(x, y, isSigned), false) ? ~0u : 0u);
      return;
    }
    case 0x0884: case 0x0c84: write(n, a() + b()); return;  // IADD, IADDI
    case 0xfffe: write(n, a() + b()); return;               // IADD_INDEX
    case 0x0886: case 0x0c86: write(n, a() - b()); return;  // ISUB, ISUBI
    case 0x088f: case 0x0c8f: write(n, a() & b()); return;  // AND, ANDI
    case 0x0890: case 0x0c90: write(n, a() | b()); return;  // OR, ORI
    case 0x0891: case 0x0c91: write(n, a() ^ b()); return;  // XOR, XORI
    case 0x088e: case 0x0c8e: write(n, ~(a() | b())); return;  // NOR, NORI
    case 0x0888: case 0x0889: {                                 // IMAX, IMIN
      const bool firstLarger = integerOrder(a(), b(), isSigned) > 0;
      write(n, firstLarger == (key == 0x0888) ? a() : b());
      return;
    }
    case 0x088c: case 0x0c8c: write(n, a() << (b() & 31)); return;  // SHL, SHLI
    case 0x088d: case 0x0c8d:                                        // SHR, SHRI
      write(n, isSigned ? uint32_t(int32_t(a()) >> (b() & 31)) : a() >> (b() & 31));
      return;
    case 0x0400: {  // IMUL32: the low word, and the high word one id further on
      const uint64_t p = isSigned ? uint64_t(int64_t(int32_t(a())) * int64_t(int32_t(b())))
                                  : uint64_t(a()) * uint64_t(b());
      // The low word goes to the destination and the high word to the next component, which wraps
      // within the register: for id 7 the high word lands in 4.
      write(n, uint32_t(p));
      write(n, uint32_t(p >> 32), 1);
      return;
    }
    // Rounding toward negative infinity, and CLAMP only in the form the
    // lowering relies on: a second source of 1.0 clamps to [0, 1].
    case 0x0c13: writeFloat(n, std::floor(readFloat(n, 0))); return;  // ROUND_NI
    case 0x0803: {                                                      // CLAMP
      if (b() != 0x3f800000u) return fail(n, "CLAMP with a bound other than 1.0");
      const float v = readFloat(n, 0);
      writeFloat(n, std::isnan(v) ? 0.0f : std::fmin(std::fmax(v, 0.0f), 1.0f));
      return;
    }
    case 0x0000: case 0x0100:  // FMAD (and FMAD2)
      writeFloat(n, readFloat(n, 0) * readFloat(n, 1) + readFloat(n, 2));
      return;
    case 0x0200:  // SEL: source 2 ? source 0 : source 1
      write(n, read(n, n->src[2]) ? a() : b());
      return;
    case 0x0c08:  // FXTFL: integer to float
    case 0x0c0a:  // FX32TFL: the same, of a forwarded integer
      if (b() != kFxtflIntToFloat) return fail(n, "FXTFL with an unknown control word");
      writeFloat(n, isSigned ? float(int32_t(a())) : float(a()));
      return;
    case 0x0c07:  // FLTFX: float to integer, truncating and saturating
      if (b() != kFltfxFloatToInt) return fail(n, "FLTFX with an unknown control word");
      write(n, toInt(modified(asFloat(a()), n->src[0].modifier), isSigned));
      return;
    case 0x1f08: case 0x1ff8: return;  // JUMP, NOP
    // An unknown opcode fails the run, so it cannot pass unnoticed with an old value left in its
    // destination.
    default: fail(n, "not evaluated");
  }
}

// Converts with rounding to nearest, ties to even. For 1.0 the rebiased exponent is 15 and the
// significand shifts to 0x400, which gives 0x3C00. Exponents too large for a half become infinity,
// so 65536 does.
uint32_t Machine::floatToHalf(uint32_t f) {
  const uint32_t sign = f >> 16 & 0x8000, exponent = f >> 23 & 0xFF, mantissa = f & 0x7FFFFF;
  // For a NaN the 0x200 bit is set, so that a payload lost in the shift cannot turn it into
  // infinity.
  if (exponent == 0xFF) return sign | 0x7C00 | (mantissa ? 0x200 | mantissa >> 13 : 0);
  const int32_t e = int32_t(exponent) - 127 + 15;
  if (e >= 31) return sign | 0x7C00;
  // The significand with its leading one, and how far it moves right.
  const uint32_t full = exponent ? mantissa | 0x800000 : mantissa;
  // A result below the normal range is shifted further, one bit for each step the exponent falls
  // short: e of 0 gives 14.
  const uint32_t shift = e > 0 ? 13 : uint32_t(14 - e);
  // Beyond 24 the value is less than half the smallest denormal and rounds to zero. Float zeros
  // and denormals leave here too, which keeps the shifts below within 32 bits.
  if (shift > 24) return sign;
  uint32_t half = full >> shift;
  const uint32_t rest = full & ((1u << shift) - 1), halfway = 1u << (shift - 1);
  // On a tie only an odd result moves up: 0x801000 stays 0x400, while 0x803000 goes from 0x401 to
  // 0x402.
  if (rest > halfway || (rest == halfway && (half & 1))) ++half;
  // A rounding carry out of the significand moves into the exponent (up to
  // infinity), and one out of a denormal makes the smallest normal.
  return sign | (e > 0 ? (uint32_t(e) << 10) + half - 0x400 : half);
}

uint32_t Machine::halfToFloat(uint32_t h) {
  const uint32_t sign = (h & 0x8000) << 16, exponent = h >> 10 & 0x1F, mantissa = h & 0x3FF;
  if (exponent == 0x1F) return sign | 0x7F800000 | (mantissa << 13);
  // 112 is the difference of the two exponent biases, 127 and 15. Each half has an exact float, so
  // no rounding is needed.
  if (exponent) return sign | (exponent + 112) << 23 | (mantissa << 13);
  if (!mantissa) return sign;
  // A half denormal is a normal float. The mantissa is shifted up until its leading one reaches
  // bit 10, lowering the exponent each time: a mantissa of 1 takes ten shifts and ends at exponent
  // 103, which is 2 to the power -24. The loop ends because zero has returned already.
  int32_t e = 113;
  uint32_t m = mantissa;
  while (!(m & 0x400)) m <<= 1, --e;
  return sign | uint32_t(e) << 23 | (m & 0x3FF) << 13;
}

// Counts from the top or the bottom to the first set bit: 0x00010000 gives 15 from the top and 16
// from the bottom. A negative signed value is inverted first, so the search finds the first bit
// that differs from the sign. 0, and -1 when signed, give all ones.
uint32_t Machine::firstBit(uint32_t v, bool fromHigh, bool isSigned) {
  if (isSigned && int32_t(v) < 0) v = ~v;
  if (v == 0) return 0xFFFFFFFFu;
  return fromHigh ? uint32_t(std::countl_zero(v)) : uint32_t(std::countr_zero(v));
}

// Fetches the field width and offset for BFE and BFI. The node directly before n must set the
// register and be linked to n in its group. Otherwise this fails and leaves both outputs as they
// were, so callers must stop on false.
bool Machine::shiftRegister(const ScInstruction* n, uint32_t* width, uint32_t* offset) {
  const ScInstruction* s = n->prev;
  const uint32_t setKey = s ? s->opcode & 0xFFFF : 0;
  const bool sets = setKey == 0x08a3 || (setKey >= 0x0cac && setKey <= 0x0cae);
  if (!s || !sets || !(s->groupFlags & kScGroupNext) || s->groupNext != n) {
    fail(n, "reads the shift register without a SETSR grouped before it");
    return false;
  }
  // Width in bits 0-4 and offset in bits 8-12, as the SETSR cases of computeBitOps pack them.
  const uint32_t bits = get(kScKindFixed63, 0);
  *width = bits & 31;
  *offset = bits >> 8 & 31;
  return true;
}

bool Machine::computeBitOps(const ScInstruction* n) {
  auto a = [&] { return read(n, n->src[0]); };
  auto b = [&] { return read(n, n->src[1]); };
  const bool carry = n->groupFlags & kScGroupCarry;
  switch (n->opcode & 0xFFFF) {
    case 0x0884:  // IADD
      if (!carry) return false;
      {
        const uint32_t x = a(), y = b();
        write(n, x + y);
        // An unsigned sum that wrapped is smaller than either operand: 0xFFFFFFFF + 1 gives 0, so
        // the flag is set.
        setPredicate(kCarryFlagId, x + y < x);
      }
      return true;
    case 0x0886:  // ISUB
      if (!carry) return false;
      {
        const uint32_t x = a(), y = b();
        write(n, x - y);
        // For a subtraction the flag means a borrow: 3 - 5 sets it and 5 - 3 clears it.
        setPredicate(kCarryFlagId, x < y);
      }
      return true;
    case 0x0888: {  // IMAX
      const uint32_t x = a(), y = b();
      write(n, integerOrder(x, y, n->isSigned()) >= 0 ? x : y);
      return true;
    }
    case 0x0caa: write(n, uint32_t(std::popcount(a()))); return true;  // CBS
    case 0x0ca8: {                                                     // BFREV
      uint32_t v = a(), r = 0;
      for (uint32_t i = 0; i < 32; ++i) r |= (v >> i & 1) << (31 - i);
      write(n, r);
      return true;
    }
    case 0x0cab: {  // FFB
      const uint32_t from = b();
      // The failure is recorded and the search still runs, from the low end for any value but 1.
      if (from > 1) fail(n, "FFB with an immediate other than 0 or 1");
      write(n, firstBit(a(), from == 1, n->isSigned()));
      return true;
    }
    case 0x08a3:
    case 0x0cac:
    case 0x0cad:
    case 0x0cae:  // SETSR, SETOI, SETWI, SETOWI
      // Both fields keep five bits, so a width of 32 is stored as 0, and the extract then yields
      // 0.
      write(n, (a() & 31) | (b() & 31) << 8);
      return true;
    case 0x0ca9: {                                                    // BFE
      uint32_t width = 0, offset = 0;
      if (!shiftRegister(n, &width, &offset)) return true;
      const uint32_t v = a();
      // Handled apart because the shifts below would be by 32 bits, which C++ leaves undefined.
      if (width == 0) {
        write(n, 0);
      } else if (width + offset < 32) {
        // Moves the field to the top so that shifting back down fills with zeros or the sign.
        // Width 8 and offset 4 of 0xFF0 give 0xFF000000 and then 0xFF, or -1 when signed.
        const uint32_t up = v << (32 - width - offset);
        write(n, n->isSigned() ? uint32_t(int32_t(up) >> (32 - width)) : up >> (32 - width));
      } else {
        // The field reaches bit 31 or beyond, so a single shift is enough: width 8 at offset 28
        // yields the top four bits.
        write(n, n->isSigned() ? uint32_t(int32_t(v) >> offset) : v >> offset);
      }
      return true;
    }
    case 0x08a4: {  // BFI: source 0 the bits to insert, source 1 the base
      uint32_t width = 0, offset = 0;
      if (!shiftRegister(n, &width, &offset)) return true;
      // Width 8 at offset 4 gives the mask 0xFF0. A width of 0 gives an empty mask and leaves the
      // base unchanged, and bits pushed past bit 31 are dropped.
      const uint32_t mask = ((1u << width) - 1) << offset;
      write(n, ((a() << offset) & mask) | (b() & ~mask));
      return true;
    }
    case 0x0c05:  // FFTP
      if (b() != kFftpToHalf) fail(n, "FFTP with an unknown second source");
      write(n, floatToHalf(a()));
      return true;
    case 0x0c06: write(n, halfToFloat(a() & 0xFFFF)); return true;  // FPTF
    default: return false;
  }
}

// Loads from the words given to setView(). True means that the node was a view load, including one
// that failed.
bool Machine::computeViewLoads(const ScInstruction* n) {
  if ((n->opcode & 0xFFFF) != 0x0f3c) return false;
  auto it = views_.find(n->resourceNumber);
  if (it == views_.end()) {
    fail(n, "loads from a view the test did not fill");
    return true;
  }
  const uint32_t payload = (n->componentMask >> 24 & 3) + 1;
  if (payload > 2) {
    fail(n, "a view load with more than two payload components");
    return true;
  }
  ScOperand p = n->src[0];
  // One payload component is a byte address. Two are an element index and a byte offset within it:
  // index 2 and offset 4 with a stride of 16 give byte 36, which is word 9. The 64-bit arithmetic
  // keeps a large index from wrapping back into the view.
  uint64_t address = read(n, p);
  if (payload == 2) {
    p.reg += 1;
    address = address * it->second.stride + read(n, p);
  }
  if (address % 4) fail(n, "reads a view at an address that is not a whole word");
  for (uint32_t k = 0; k < 4; ++k) {
    if (!(n->componentMask >> k & 1)) continue;
    const uint64_t word = address / 4 + k;
    // Checked per component: those past the end are reported and left unwritten, the others still
    // load.
    if (word >= it->second.words.size()) {
      fail(n, "reads past the end of the view");
      continue;
    }
    write(n, it->second.words[word], k);
  }
  return true;
}

// A word nothing stored reads as a fixed pattern made from buffer and word, not as a failure.
// Buffer 0, word 1 reads as 138 and buffer 1, word 0 as 262, so a load from the wrong place tends
// to show.
uint32_t Machine::bufferWord(uint32_t buffer, uint32_t word) const {
  const auto it = buffers_.find(uint64_t(buffer) << 32 | word);
  return it != buffers_.end() ? it->second : ((buffer + 1) * 131 + word * 7) & 0xFFFF;
}

// Immediates and scalar sources give the same value for each k.
uint32_t Machine::component(const ScInstruction* n, const ScOperand& o, uint32_t k) {
  ScOperand c = o;
  if (o.kind != kScKindImmediate && !(o.latencyFlags & kScOperandScalar)) c.reg = laneId(o.reg, k);
  return read(n, c);
}

// Carries out one component of a reduction: read the old word, combine, store, and for the
// returning forms write the old word to the destination. False tells the caller to leave out the
// remaining components.
bool Machine::reduce(const ScInstruction* n, uint32_t buffer, uint32_t word, uint32_t k) {
  const uint32_t l = n->opcode & 0xFFFF;
  const bool returns = l == 0x18a0 || l == 0x18b0;
  uint32_t op = n->opFlags >> 4;
  // The returning forms number their operations in the longer list: map
  // them onto the shorter one's, with exchange 9 and the counter ones apart.
  if (returns) {
    static constexpr uint32_t kFromLong[13] = {0, 1, 2, 3, 4, 5, 9, 10, 11, 6, 7, 8, 12};
    // Long number 6 becomes 9, the exchange, and 9 becomes 6, the compare and store. Numbers
    // outside the list become 12, which fails below.
    op = op < 13 ? kFromLong[op] : 12;
  } else if (op > 8) {
    op = 12;
  }
  const uint64_t at = uint64_t(buffer) << 32 | word;
  const uint32_t old = bufferWord(buffer, word);
  // The counter operations have no operand, so source 1 is not read for them and may be unset.
  const uint32_t v = op < 10 ? component(n, n->src[1], k) : 0;
  const bool s = n->isSigned();
  uint32_t now = old;
  switch (op) {
    case 0: now = old + v; break;
    case 1: now = (s ? int32_t(v) < int32_t(old) : v < old) ? v : old; break;
    case 2: now = (s ? int32_t(v) > int32_t(old) : v > old) ? v : old; break;
    case 3: now = old & v; break;
    case 4: now = old | v; break;
    case 5: now = old ^ v; break;
    case 6: {  // compare and store: the exchange grouped after it holds the value
      const ScInstruction* x = n->groupNext ? n->groupNext : n->next;
      if (!(n->groupFlags & kScGroupNext) || !x || (x->opcode & 0xFFFF) != 0x18e0) {
        fail(n, "a compare-exchange without its exchange");
        return false;
      }
      // Source 1 is the value compared with, and the new one comes from source 0 of the exchange
      // node. On a mismatch now still equals old, so the store further down changes nothing.
      if (old == v) now = component(x, x->src[0], k);
      break;
    }
    case 7: now = v < old ? v : old; break;
    case 8: now = v > old ? v : old; break;
    case 9: now = v; break;  // exchange
    case 10: {  // counter allocation: the count before, then one more
      // A counter starts at 0. Allocation returns the count before the increment and consumption
      // the count after the decrement, so allocating 0 and then consuming gives 0 again. Both
      // return here without touching the buffer's words.
      uint32_t& c = counters_[buffer];
      write(n, c++, k);
      return true;
    }
    case 11: {  // counter consumption: one less, then the count
      uint32_t& c = counters_[buffer];
      write(n, --c, k);
      return true;
    }
    default: fail(n, "a reduction not evaluated"); return false;
  }
  buffers_[at] = now;
  if (returns) write(n, old, k);
  return true;
}

// componentFlags holds the buffer number in its low four bits and the component mask in the next
// four. Reductions use the typed address form; loads and stores pick theirs by opcode.
bool Machine::computeBufferAccess(const ScInstruction* n) {
  const uint32_t l = n->opcode & 0xFFFF;
  if (l == 0x1880 || l == 0x1890 || l == 0x18a0 || l == 0x18b0) {
    // Reductions: the word of the typed form's address; the counter forms read no address.
    const uint32_t buffer = n->componentFlags & 0xF, mask = n->componentFlags >> 4 & 0xF;
    uint32_t element = 0;
    // Up to three coordinates are packed ten bits apart: (3, 2, 0) is element 2051, which starts
    // at word 8204. Coordinates below 1024 do not overlap.
    for (uint32_t k = 0; k < 3; ++k)
      if (n->addressMask() >> k & 1 && n->src[0].kind != kScKindNull)
        element += component(n, n->src[0], k) << (10 * k);
    for (uint32_t k = 0; k < 4; ++k)
      if (mask >> k & 1 && !reduce(n, buffer, element * 4 + k, k)) break;
    return true;
  }
  if (l < 0x1810 || l > 0x181B) return false;
  // Each kind has four opcodes, and bit 1 separates stores from loads: 0x1816 is kind 1, raw, and
  // a store.
  const uint32_t kind = (l - 0x1810) >> 2;  // typed, raw, structured
  const bool store = l & 2;
  const uint32_t buffer = n->componentFlags & 0xF, mask = n->componentFlags >> 4 & 0xF;
  uint32_t word = 0;
  if (kind == 0) {
    uint32_t element = 0;
    for (uint32_t k = 0; k < 3; ++k)
      if (n->addressMask() >> k & 1) element += component(n, n->src[0], k) << (10 * k);
    word = element * 4;
  } else if (kind == 1) {
    // The raw address counts bytes, and the shift turns it into a word.
    word = component(n, n->src[0], 0) >> 2;
  } else {
    // A structure takes a fixed 64 words here, and the second component is a byte offset into it:
    // structure 2 at byte 8 is word 130.
    word = component(n, n->src[0], 0) * 64 + (component(n, n->src[0], 1) >> 2);
  }
  for (uint32_t k = 0; k < 4; ++k) {
    if (!(mask >> k & 1)) continue;
    if (store)
      buffers_[uint64_t(buffer) << 32 | (word + k)] = component(n, n->src[1], k);
    else
      write(n, bufferWord(buffer, word + k), k);
  }
  return true;
}

namespace {

// Runs the first phase in hardware arithmetic on a fixed set of inputs. The state must hold a
// program with at least one phase. out is assigned on success only, and error may be null.
bool runInputSet(ScCompileState* s, uint32_t set, std::vector<Machine::Emitted>* out, std::string* error) {
  Machine m;
  m.hardwareArithmetic = true;
  // Every component gets its own non-zero value, so mixed-up inputs show. Register 2, component 1
  // is 10 times the factor: 15.0 for set 0 and -7.5 for any other set, which also exercises
  // negative inputs.
  for (uint32_t r = 0; r < 40; ++r)
    for (uint32_t c = 0; c < 4; ++c)
      m.setInput(r, c, std::bit_cast<uint32_t>(float(r * 4 + c + 1) * (set ? -0.75f : 1.5f)));
  if (!m.run(s->program->phases[0].first, nullptr)) {
    if (error) *error = m.errors().empty() ? "the run failed" : m.errors()[0];
    return false;
  }
  *out = m.emitted();
  return true;
}

}  // namespace

bool emittedForInputSet(ScCompileState* s, uint32_t set, std::vector<Machine::Emitted>* out) {
  return runInputSet(s, set, out, nullptr);
}

// An empty result means either a failed run or one that emitted nothing. error is written on
// failure alone, so a caller that has to tell them apart should pass in an empty string.
std::vector<uint32_t> emittedWords(ScCompileState* s, uint32_t set, std::string* error) {
  std::vector<Machine::Emitted> emitted;
  std::vector<uint32_t> words;
  if (!runInputSet(s, set, &emitted, error)) return words;
  for (const Machine::Emitted& e : emitted) words.push_back(e.bits);
  return words;
}

// Fingerprints the phases and nodes by their raw bytes, to tell whether anything in them changed.
// The bytes include the links between nodes, so the value is for comparing the same program in
// memory before and after a step, not two separately built copies.
uint64_t runPrint(const ScCompileState* s) {
  // Four independent lanes of 64-bit words, so the multiplies overlap.
  constexpr uint64_t kPrime = 1099511628211ull;
  uint64_t h[4] = {1469598103934665603ull, 1, 2, 3};
  auto mix = [&h](const void* p, size_t size) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (; size >= 32; size -= 32, b += 32) {
      uint64_t w[4];
      // Copying the words out avoids an unaligned access, since the structures need not start at a
      // 32-byte boundary.
      std::memcpy(w, b, 32);
      for (uint32_t i = 0; i < 4; ++i) h[i] = (h[i] ^ w[i]) * kPrime;
    }
    // The bytes left over after the last full block go into the first lane one by one.
    for (; size; --size, ++b) h[0] = (h[0] ^ *b) * kPrime;
  };
  if (s && s->program && s->program->phases) {
    mix(&s->phaseCount, sizeof s->phaseCount);
    for (uint32_t p = 0; p < s->phaseCount; ++p) {
      const ScPhase& phase = s->program->phases[p];
      mix(&phase, sizeof phase);
      // Includes phase.last and stops there even when more nodes are linked behind it.
      for (const ScInstruction* n = phase.first; n; n = n == phase.last ? nullptr : n->next)
        mix(n, sizeof *n);
    }
  }
  // The multiplications between the lanes make their order count, so swapped lane values give
  // another result. Without a program this yields a constant made from the starting values.
  return ((h[0] * kPrime ^ h[1]) * kPrime ^ h[2]) * kPrime ^ h[3];
}

}  // namespace nodeeval
