// The induction updates of a loop body of one block, recorded in the
// induction table; when the body advances several variables, each but the
// last one updated (L) is computed from L at the top of the body, as
// offset + L x ratio, the ratio step / step(L) and the offset
// start - start(L) x ratio made once before the loop, and its own update
// goes. L's update then is the body's last instruction before the
// back-branch.
//
// The float arithmetic of that form gives exactly what the adds gave only
// while every value it meets is a float-exact integer (or, for the ratio,
// such an integer over the power of two step(L)). So the rewrite is made
// only where that can be shown before the loop runs: starts and steps are
// integral immediates, step(L) is a power of two, the opening compare
// tests L against an immediate bound, so the trip count is known, and
// every value of every variable, and every product and sum the form
// computes, stays within 2^24 for all iterations. A variable is rewritten
// only where its value at the top of the body is the only one that is
// read: not after its update, not by the opening compare, not after the
// loop.
#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <bit>
#include <utility>
#include <vector>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/flow.h"
#include "shaderbackend/passes/compare_folds.h"
#include "shaderbackend/passes/induction.h"
#include "shaderbackend/passes/loop_counters.h"
#include "shaderbackend/regalloc/rebuild.h"
#include "shaderbackend/regalloc/values.h"
#include "node_walk.h"

namespace {

using scnode::guarded;
using scnode::immediateBits;
using scnode::immediateOperand;
using scnode::isImmediate;
using scnode::nullOperand;

// FXTFL: integer to float; FLTFX: float to integer, truncating.
constexpr uint32_t kIntToFloat = 1984, kFloatToInt = 18368;
// The magnitude up to which every integer is a float.
constexpr int64_t kFloatExact = int64_t(1) << 24;

ScOperand registerOperand(uint32_t id, uint32_t modifier = kScHwModNone) {
  ScOperand o = scnode::operandOf(kScKindGeneral, id);
  o.modifier = modifier;
  o.setComponent(id & 3);
  return o;
}
uint32_t freshRegister(ScCompileState* state) { return 4 * ++state->program->freshIdCounter - 67200; }

// An integral value of an immediate: the bits as a signed integer, or as a
// float that is a whole number, not -0.0, within the float-exact range.
bool integralValue(uint32_t bits, bool integer, int64_t* out) {
  if (integer) {
    *out = int32_t(bits);
    return true;
  }
  if (bits == 0x80000000u) return false;
  const float f = std::bit_cast<float>(bits);
  if (!std::isfinite(f) || std::trunc(f) != f || std::fabs(f) > float(kFloatExact)) return false;
  *out = int64_t(f);
  return true;
}
bool exact(int64_t v) { return v >= -kFloatExact && v <= kFloatExact; }

// Which sources an instruction reads: sources 0 and 1 by their opcode bits,
// source 2 for the three-source arithmetic and the IO-indexed emits.
bool readsSource(const ScInstruction* n, uint32_t i) {
  if (i < 2) return n->opcode >> (17 + i) & 1;
  const uint32_t low = scOpLow(n->opcode);
  return low < 0x400 || (low >= 0x180A && low <= 0x180D);
}
bool sameBase(uint32_t id, uint32_t reg) { return (id & ~3u) == (reg & ~3u); }

// How `n` reads component `reg` of a general register.
enum class Read { kNone, kExact, kOther };
struct Reads {
  Read how = Read::kNone;
  ScInstruction* node = nullptr;
  std::vector<ScOperand*> operands;  // the exact reads
  bool indexDest = false;            // an ITMS indexed by the register
};
Reads readsOf(ScInstruction* n, uint32_t reg) {
  Reads r;
  r.node = n;
  auto other = [&r] {
    r.how = Read::kOther;
    return r;
  };
  // The ALU instructions read one component per destination component,
  // the compare-and-branches one of each source; what the others read of
  // a register is not known here.
  const bool compareBranch = n->opcode == schw::kIb || n->opcode == schw::kBCmp;
  const bool alu = compareBranch || (scOpLow(n->opcode) < 0x0E00 && !n->isBranch());
  const uint32_t count = compareBranch ? 0 : scnode::count(n);
  if (n->dst.relBase != -1 || n->dst.addressLink) return other();
  for (uint32_t i = 0; i < 3; ++i) {
    ScOperand& o = n->src[i];
    if (!readsSource(n, i)) continue;
    if (o.relBase != -1 || o.addressLink) return other();
    if (o.kind != kScKindGeneral) continue;
    if (!alu) {
      if (sameBase(o.reg, reg)) return other();
      continue;
    }
    const bool single = count == 0 || scnode::replicated(o);
    bool hit = false;
    for (uint32_t k = 0; k <= (single ? 0 : count); ++k) hit = hit || scnode::advance(o.reg, k) == reg;
    if (!hit) continue;
    if (!single) return other();
    r.operands.push_back(&o);
  }
  // An ITMS reads its destination register, one component, as the index.
  if (n->opcode == schw::kItms && n->dst.kind == kScKindGeneral && n->dst.reg == reg) r.indexDest = true;
  if (!r.operands.empty() || r.indexDest) r.how = Read::kExact;
  return r;
}

bool writes(const ScInstruction* n, uint32_t reg) {
  return scWritesOperandComponents(n, registerOperand(reg), 0) != 0;
}

// Whether the register may be read after the loop: the walk from the exit
// stops at the first unguarded write of exactly that component; a read, a
// branch, a call or return, or the end of a subroutine phase keeps it live.
bool liveAfter(const ScPhase& p, uint32_t phase, ScInstruction* exit, uint32_t reg) {
  const ScInstruction* const end = p.last ? p.last->next : nullptr;
  for (ScInstruction* n = exit; n && n != end; n = n->next) {
    if (readsOf(n, reg).how != Read::kNone) return true;
    if (n->isBranch() || scIsCallOrReturn(n->flowKind)) return true;
    if (n->opcode == schw::kJump) return n->target != nullptr || phase != 0;
    if (writes(n, reg) && n->writesDest() && n->dst.kind == kScKindGeneral && n->dst.reg == reg &&
        n->extraComponents == 0 && !guarded(n))
      return false;
  }
  return phase != 0;
}

// The loop the body block closes: its opening compare-and-branch ends the
// block before, falls through into the body and leaves past the body's
// unconditional back-branch, which goes to the opening branch itself.
struct Loop {
  ScInstruction* opening;
  ScInstruction* closing;
};
bool loopOf(ScCompileState* state, uint32_t phase, uint32_t block, Loop* out) {
  ScProgram* program = state ? state->program : nullptr;
  if (!program || !program->phases || phase >= state->phaseCount) return false;
  ScPhase& p = program->phases[phase];
  if (!p.blocks || block <= kScFirstBlock || block >= p.blockCount) return false;
  const ScBlock& head = p.blocks[block - 1];
  const ScBlock& body = p.blocks[block];
  if (!head.valid || !body.valid || head.skip || body.skip || head.kind != kScFlowLoopHead ||
      body.kind != kScFlowLoopBack)
    return false;
  ScInstruction* opening = head.last;
  ScInstruction* closing = body.last;
  if (!opening || !closing || body.first != opening->next || closing == body.first ||
      opening->flowKind != kScFlowLoopHead || guarded(opening) || guarded(closing))
    return false;
  if (closing->opcode != schw::kIb || closing->condition != kScCondAlways || closing->target != opening ||
      !opening->target || opening->target->prev != closing)
    return false;
  if (opening->opcode != schw::kIb && opening->opcode != schw::kBCmp) return false;
  *out = {opening, closing};
  return true;
}

// One recorded update: register = register + step.
struct Variable {
  ScInstruction* update;
  uint32_t entry;  // its induction table entry
  uint32_t reg;
  uint32_t self;   // the source that reads the register
  bool integer;
  bool isSigned;   // integer conversions and compares are signed
  int64_t start, step;
  // Made for the rewrite: the ratio and the offset (float registers).
  uint32_t ratio = 0, offset = 0;
};

// The immediate a register holds when the loop is entered: the move that
// writes it last on the straight path before the opening branch.
bool startValue(const ScInstruction* opening, uint32_t reg, uint32_t* out) {
  for (const ScInstruction* n = opening->prev; n && n->phaseIndex == opening->phaseIndex; n = n->prev) {
    if (n->isBranch() || scIsCallOrReturn(n->flowKind) || n->opcode == schw::kJump) return false;
    if (writes(n, reg)) {
      const ScOperand& s = n->src[0];
      if ((n->opcode != schw::kFmov && n->opcode != schw::kMovImm) || guarded(n) ||
          n->dst.kind != kScKindGeneral || n->dst.reg != reg || n->dst.relBase != -1 ||
          n->extraComponents != 0 || n->dst.ilCopy[0] != 0 || n->dst.ilCopy[1] != 0 ||
          n->srcShift != 0 || !isImmediate(s) || s.modifier != kScHwModNone)
        return false;
      *out = immediateBits(s);
      return true;
    }
    if (n->isBranchTarget()) return false;
  }
  return false;
}

bool readVariable(const Loop& loop, ScInstruction* u, uint32_t entry, Variable* v) {
  const bool integer = u->opcode == schw::kIadd || u->opcode == schw::kIaddi;
  if (!integer && u->opcode != schw::kFadd) return false;
  if (!u->writesDest() || u->dst.kind != kScKindGeneral || u->dst.relBase != -1 ||
      u->extraComponents != 0 || guarded(u) || u->srcShift != 0 || u->dst.ilCopy[0] != 0 ||
      u->dst.ilCopy[1] != 0 || u->groupedWithNext())
    return false;
  const uint32_t reg = u->dst.reg;
  uint32_t self = 2;
  for (uint32_t i = 0; i < 2 && self == 2; ++i)
    if (u->src[i].kind == kScKindGeneral && u->src[i].reg == reg && u->src[i].relBase == -1 &&
        u->src[i].modifier == kScHwModNone)
      self = i;
  if (self == 2) return false;
  const ScOperand& step = u->src[1 - self];
  if (!isImmediate(step) || step.modifier != kScHwModNone) return false;
  uint32_t start = 0;
  if (!startValue(loop.opening, reg, &start)) return false;
  *v = Variable{u, entry, reg, self, integer, u->isSigned(), 0, 0};
  return integralValue(immediateBits(step), integer, &v->step) &&
         integralValue(start, integer, &v->start);
}

// The number of times the body runs: the opening compare leaves the loop
// at the first iteration t whose counter start + t x step satisfies
// `condition` against the bound. false when it never does or it is not
// known.
bool tripCount(int64_t start, int64_t step, uint32_t condition, int64_t bound, int64_t* trips) {
  auto ceilDiv = [](int64_t a, int64_t b) { return (a + b - 1) / b; };  // a >= 0, b > 0
  switch (condition) {
    case kScCondGe:
      if (start >= bound) return *trips = 0, true;
      if (step <= 0) return false;
      return *trips = ceilDiv(bound - start, step), true;
    case kScCondGt:
      if (start > bound) return *trips = 0, true;
      if (step <= 0) return false;
      return *trips = (bound - start) / step + 1, true;
    case kScCondLe:
      if (start <= bound) return *trips = 0, true;
      if (step >= 0) return false;
      return *trips = ceilDiv(start - bound, -step), true;
    case kScCondLt:
      if (start < bound) return *trips = 0, true;
      if (step >= 0) return false;
      return *trips = (start - bound) / -step + 1, true;
    case kScCondEq:
      if (start == bound) return *trips = 0, true;
      if (step == 0 || (bound - start) % step != 0 || (bound - start) / step < 0) return false;
      return *trips = (bound - start) / step, true;
    case kScCondNe:
      if (start != bound) return *trips = 0, true;
      if (step == 0) return false;
      return *trips = 1, true;
    default:
      return false;
  }
}

// The trip count of the loop when its opening compare tests the last
// variable against an immediate.
bool loopTrips(const Loop& loop, const Variable& last, int64_t* trips) {
  const ScInstruction* o = loop.opening;
  if ((o->opcode == schw::kIb) != last.integer) return false;
  uint32_t side = 2;
  for (uint32_t i = 0; i < 2; ++i) {
    const ScOperand& s = o->src[i];
    if (s.kind == kScKindGeneral && s.reg == last.reg && s.relBase == -1 && s.modifier == kScHwModNone)
      side = i;
  }
  if (side == 2) return false;
  const ScOperand& b = o->src[1 - side];
  int64_t bound = 0;
  if (!isImmediate(b) || b.modifier != kScHwModNone || !integralValue(immediateBits(b), last.integer, &bound))
    return false;
  const bool isSigned = !last.integer || o->isSigned();
  if (!isSigned && bound < 0) return false;
  const uint32_t condition = side == 0 ? o->condition : scSwappedCondition(o->condition);
  if (!tripCount(last.start, last.step, condition, bound, trips)) return false;
  // An unsigned compare reads the counter as a signed one would while it
  // stays at or above 0.
  return isSigned || (last.start >= 0 && last.start + *trips * last.step >= 0);
}

// Whether offset + L x ratio gives each variable's values exactly, for the
// iterations from 0 to the trip count.
bool rewriteExact(const std::vector<Variable>& vars, int64_t trips) {
  const Variable& last = vars.back();
  const int64_t scale = std::llabs(last.step);  // a power of two
  const int64_t sign = last.step < 0 ? -1 : 1;
  if (trips > kFloatExact) return false;
  for (const int64_t t : {int64_t(0), trips}) {
    for (const Variable& v : vars) {
      const int64_t value = v.start + t * v.step;
      if (!exact(value) || (v.integer && !v.isSigned && value < 0)) return false;
    }
    const int64_t counter = last.start + t * last.step;
    for (size_t j = 0; j + 1 < vars.size(); ++j) {
      // L x ratio, over the power of two.
      if (!exact(counter * vars[j].step)) return false;
    }
  }
  for (size_t j = 0; j + 1 < vars.size(); ++j) {
    const Variable& v = vars[j];
    // The ratio, start(L) x ratio and the offset, each over the power of two.
    if (!exact(v.step) || !exact(last.start * v.step) ||
        !exact(v.start * scale - sign * last.start * v.step))
      return false;
  }
  return true;
}

// Every node is had before anything changes.
struct Nodes {
  std::vector<ScInstruction*> free;
  bool take(ScCompileState* state, size_t count) {
    while (free.size() < count) {
      ScInstruction* n = scNewInstructionNode(state);
      if (!n) return false;
      scInitInstructionNode(n);
      free.push_back(n);
    }
    return true;
  }
  ScInstruction* next() {
    ScInstruction* n = free.back();
    free.pop_back();
    return n;
  }
};

void setDest(ScInstruction* n, uint32_t id) {
  n->dst.relBase = -1;
  n->dst.kind = kScKindGeneral;
  n->dst.reg = id;
  n->dst.ilCopy[0] = n->dst.ilCopy[1] = 0;
  n->dst.setComponent(id & 3);
}
void setSigned(ScInstruction* n, bool on) {
  n->markFlags = uint8_t((n->markFlags & ~kScMarkSigned) | (on ? kScMarkSigned : 0));
}
// op dst = a, b (b null for one source).
void arithmetic(ScInstruction* n, uint32_t opcode, uint32_t dst, const ScOperand& a, const ScOperand& b,
                int32_t ilIndex) {
  n->opcode = opcode;
  setDest(n, dst);
  n->src[0] = a;
  n->src[1] = b;
  n->src[2] = nullOperand();
  n->extraComponents = 0;
  n->ilIndex = ilIndex;
}

// The preheader's nodes, taken out again when one cannot be had.
struct Preheader {
  ScCompileState* state;
  uint32_t phase;
  uint32_t block;
  std::vector<ScInstruction*> made;
  bool outOfMemory = false;
  ScInstruction* node() {
    const uint32_t flagged = state->loweringOutOfMemory;
    state->loweringOutOfMemory = 0;
    ScInstruction* n = scInsertAtLoopPreheader(nullptr, state, phase, block);
    outOfMemory = !n && state->loweringOutOfMemory;
    state->loweringOutOfMemory |= flagged;
    if (n) made.push_back(n);
    return n;
  }
  void undo() {
    for (ScInstruction* n : made) scRemoveInstruction(state, n->phaseIndex, n->blockIndex, n);
    made.clear();
  }
};

// After code changed: the call graph, every phase's blocks and graph and
// the register values of all classes are built anew.
uint32_t rebuildAfterRewrite(ScCompileState* state) {
  scResetCallGraph(state);
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    if (const uint32_t st = scBuildPhaseBlocks(state, p, 1); st != kScOk) return kScOutOfMemory;
    if (const uint32_t st = scBuildPhaseCfg(state, p); st != kScOk) return kScOutOfMemory;
  }
  if (int32_t(scRebuildAllRegisterClasses(state)) < 0) return kScOutOfMemory;
  return kScOk;
}

}  // namespace

// 0 when the body has no update recorded; otherwise nonzero, the loop going
// on rewritten or as it was, and 0x80000002 when a node cannot be had
// (nothing changed then) or the blocks and values cannot be rebuilt after
// the rewrite: callers test for 0x80000002 first.
uint32_t scDeriveInductionVariables(ScCompileState* state, uint32_t phase, uint32_t block,
                                    uint32_t* changed) {
  if (changed) *changed = 0;
  ScProgram* program = state ? state->program : nullptr;
  if (!program || !program->phases || phase >= state->phaseCount || !program->inductionTable) return 0;
  ScPhase& p = program->phases[phase];
  if (!p.blocks || block >= p.blockCount || !p.blocks[block].first) return 0;

  // Record the body's updates. An update an earlier recording marked keeps
  // its mark when it does not qualify now.
  scSelectRegisterClass(state, kScClassTemp);
  std::vector<std::pair<ScInstruction*, uint32_t>> recorded;
  uint32_t marked = 0;
  for (ScInstruction* n = p.blocks[block].first;; n = n->next) {
    const uint8_t mark = n->passFlags3 & kScInductionRecorded;
    n->passFlags3 = uint8_t(n->passFlags3 & ~kScInductionRecorded);
    const uint32_t r = scRecordBasicInduction(state, n);
    if (int32_t(r) < 0) {
      n->passFlags3 = uint8_t(n->passFlags3 | mark);
      return kScOutOfMemory;
    }
    if (r == 1) recorded.push_back({n, program->inductionCount - 1});
    else n->passFlags3 = uint8_t(n->passFlags3 | mark);
    if (n->passFlags3 & kScInductionRecorded) ++marked;
    if (n == p.blocks[block].last) break;
  }
  if (marked == 0) return 0;
  if (recorded.size() < 2) return 1;

  // Whether the rewrite keeps every value; when it does not, the loop goes
  // on as it is.
  Loop loop{};
  if (!loopOf(state, phase, block, &loop)) return 1;
  std::vector<Variable> vars(recorded.size());
  for (size_t i = 0; i < recorded.size(); ++i)
    if (!readVariable(loop, recorded[i].first, recorded[i].second, &vars[i])) return 1;
  Variable& last = vars.back();
  const int64_t scale = std::llabs(last.step);
  if (scale == 0 || !std::has_single_bit(uint64_t(scale))) return 1;
  int64_t trips = 0;
  if (!loopTrips(loop, last, &trips) || !rewriteExact(vars, trips)) return 1;
  for (ScInstruction* n = loop.opening->next; n != loop.closing; n = n->next)
    if (n->groupedWithNext() || scIsFusedConsumer(n)) return 1;
  for (const Variable& v : vars) {
    for (ScInstruction* n = loop.opening->next; n != loop.closing; n = n->next)
      if (n != v.update && writes(n, v.reg)) return 1;
    if (&v == &last) continue;
    if (readsOf(loop.opening, v.reg).how != Read::kNone) return 1;
    for (ScInstruction* n = v.update->next; n; n = n->next) {
      if (readsOf(n, v.reg).how != Read::kNone) return 1;
      if (n == loop.closing) break;
    }
    if (liveAfter(p, phase, loop.closing->next, v.reg)) return 1;
  }
  // L's update moves to the back-branch when it is not there: what reads L
  // in between reads the updated value from a temporary.
  const bool copyLast = last.update->next != loop.closing;
  std::vector<Reads> between;
  if (copyLast)
    for (ScInstruction* n = last.update->next; n != loop.closing; n = n->next) {
      Reads r = readsOf(n, last.reg);
      if (r.how == Read::kOther) return 1;
      if (r.how == Read::kExact) between.push_back(std::move(r));
    }

  // The nodes: the body's first, then the preheader's.
  const size_t others = vars.size() - 1;
  size_t bodyNodes = (last.integer ? 1 : 0) + (copyLast ? 1 : 0);
  for (size_t j = 0; j < others; ++j) bodyNodes += vars[j].integer ? 3 : 2;
  Nodes nodes;
  if (!nodes.take(state, bodyNodes)) return kScOutOfMemory;
  Preheader pre{state, phase, block, {}};
  const size_t preheaderNodes = 3 + 5 * others;
  for (size_t i = 0; i < preheaderNodes; ++i)
    if (!pre.node()) {
      pre.undo();
      return pre.outOfMemory ? kScOutOfMemory : 1;
    }

  // Before the loop: start(L), step(L) and 1 / step(L); per variable its
  // start and step, the ratio step x (1 / step(L)) and the offset
  // start - start(L) x ratio.
  auto asFloat = [](int64_t v) { return std::bit_cast<uint32_t>(float(v)); };
  const int32_t il = loop.opening->ilIndex;
  size_t at = 0;
  auto move = [&](int64_t value) {
    const uint32_t id = freshRegister(state);
    arithmetic(pre.made[at++], schw::kMovImm, id, immediateOperand(asFloat(value)), nullOperand(), il);
    return id;
  };
  const uint32_t lastStart = move(last.start), lastStep = move(last.step);
  const uint32_t reciprocal = freshRegister(state);
  arithmetic(pre.made[at++], schw::kRcp, reciprocal, registerOperand(lastStep), nullOperand(), il);
  for (size_t j = 0; j < others; ++j) {
    Variable& v = vars[j];
    const uint32_t start = move(v.start), step = move(v.step);
    v.ratio = freshRegister(state);
    arithmetic(pre.made[at++], schw::kFmul, v.ratio, registerOperand(step), registerOperand(reciprocal), il);
    const uint32_t scaled = freshRegister(state);
    arithmetic(pre.made[at++], schw::kFmul, scaled, registerOperand(lastStart), registerOperand(v.ratio), il);
    v.offset = freshRegister(state);
    arithmetic(pre.made[at++], schw::kFadd, v.offset, registerOperand(start),
               registerOperand(scaled, kScHwModNegate), il);
  }

  // At the top of the body: each variable from L's current value.
  ScInstruction* const top = loop.opening->next;
  auto placeTop = [&]() {
    ScInstruction* n = nodes.next();
    ScInstruction* pos = top;
    scInsertInstruction(&pos, state, n, 1);
    return n;
  };
  ScOperand counter = last.update->src[last.self];
  if (last.integer) {
    ScInstruction* n = placeTop();
    const uint32_t id = freshRegister(state);
    arithmetic(n, schw::kFxtfl, id, counter, immediateOperand(kIntToFloat), top->ilIndex);
    setSigned(n, last.isSigned);
    counter = registerOperand(id);
  }
  for (size_t j = 0; j < others; ++j) {
    Variable& v = vars[j];
    ScInstruction* const u = v.update;
    const uint32_t product = freshRegister(state);
    arithmetic(placeTop(), schw::kFmul, product, counter, registerOperand(v.ratio), u->ilIndex);
    ScInstruction* sum = placeTop();
    const uint32_t value = v.integer ? freshRegister(state) : v.reg;
    arithmetic(sum, schw::kFadd, value, registerOperand(v.offset), registerOperand(product), u->ilIndex);
    if (!v.integer) sum->dst = u->dst;
    if (v.integer) {
      ScInstruction* back = placeTop();
      arithmetic(back, schw::kFltfx, v.reg, registerOperand(value), immediateOperand(kFloatToInt), u->ilIndex);
      back->dst = u->dst;
      setSigned(back, v.isSigned);
    }
    scRemoveInstruction(state, phase, u->blockIndex, u);
    u->passFlags3 = uint8_t(u->passFlags3 & ~kScInductionRecorded);
    program->inductionTable[v.entry].valid = 0;
  }

  if (copyLast) {
    ScInstruction* const u = last.update;
    ScInstruction* copy = nodes.next();
    ScInstruction* pos = loop.closing;
    scInsertInstruction(&pos, state, copy, 1);
    scCopyInstruction(u, copy);
    copy->ilIndex = u->ilIndex;
    copy->passFlags3 = uint8_t(copy->passFlags3 | kScInductionRecorded);
    program->inductionTable[last.entry].definition = copy;
    const uint32_t updated = freshRegister(state);
    u->dst.reg = updated;
    u->dst.setComponent(updated & 3);
    u->passFlags3 = uint8_t(u->passFlags3 & ~kScInductionRecorded);
    for (Reads& r : between) {
      for (ScOperand* o : r.operands) {
        o->reg = updated;
        o->setComponent(updated & 3);
        o->latencyFlags = 0;
      }
      if (r.indexDest) {
        r.node->dst.reg = updated;
        r.node->dst.setComponent(updated & 3);
      }
    }
  }
  if (changed) *changed = 1;
  if (const uint32_t st = rebuildAfterRewrite(state); st != kScOk) return st;
  return 1;
}
