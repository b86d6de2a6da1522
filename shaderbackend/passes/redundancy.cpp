// Global redundancy elimination by lazy code motion.
//
// Classes hold pure computations (arithmetic, compares into predicates,
// samples and loads, writing temporaries or predicates) that read the same
// operands the same way; a store to any buffer ends what a buffer load
// read. Per block a class is transparent (nothing writes a component it
// reads) and locally anticipated (a member runs before any such write);
// anticipation, the earliest placements, how far a placement can be delayed
// and whether it would be isolated come from the passes' rows 1 to 4. A
// class is placed where its delay ends and replaced where it is anticipated
// and neither placed nor isolated: a placement in a block with members makes
// them write the class's result register (a move keeps their old
// destination), one in a block without members adds a copy of the class's
// first member at the block's end, and a replaced member becomes a move of
// the result register.
//
// Placements only ever compute a class's value from the operands of the
// moment into a register of its own, so an extra one is harmless; a
// replaced member reads the result wherever every path reaches a placement
// or member after the last write of its operands. Only the members of a
// block that run before the block's first write of their operands are
// replaced. A pre-header stands for its loop: it anticipates what the loop
// computes and never changes, and is transparent only for what no block of
// the loop (nested loops through their own pre-headers) writes.
#include "shaderbackend/passes/redundancy.h"

#include <algorithm>
#include <cstring>

#include "shaderbackend/compile/phases.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/copies.h"
#include "shaderbackend/passes/hw_eval.h"
#include "shaderbackend/passes/value_numbering.h"
#include "shaderbackend/regalloc/dataflow.h"
#include "shaderbackend/regalloc/values.h"
#include "node_walk.h"

namespace {

using scnode::guarded;

constexpr uint32_t kFmov = 0x80030c04, kMov = 0x80030ca6, kSeta = 0x80820ca3,
                   kBfe = 0x84030ca9, kBfi = 0x840708a4, kIaddIndex = 0x8c8bfffe,
                   kBlr = 0x82000ca5, kSampEx = 0x80260ff0, kGmRedui = 0x800718a0;
constexpr uint32_t kDestLimit = 0xC6FFF;
constexpr uint32_t kCarryBits = 1u << 27 | 1u << 28;
constexpr uint32_t kKindLoopStart = 6, kKindRepStart = 8;
constexpr uint32_t kGrowClasses = 64, kGrowMembers = 64, kGrowBlocks = 64;
constexpr uint32_t kBuckets = 1024;
constexpr uint32_t kMaxRounds = 3;
constexpr uint32_t kOptionMoreRounds = 63;
// Bit 1 of the program body's flag byte: blocks were added or an ordinary
// block got a placement; the blocks are derived again at the end.
constexpr uint8_t kBlocksAdded = 1u << 1;

// The nine sets of a block.
enum : uint32_t {
  kTransparent, kAnticipated, kAnticipatedIn, kEarliestPath, kDelay, kLatest, kIsolated,
  kInsert, kReplace, kSetsPerBlock
};

uint32_t low(const ScInstruction* n) { return n->opcode & 0xFFFF; }
// Bit 6 of the input flags: the instruction tests the pixel predicate.
constexpr uint8_t kInputTestsPixelPredicate = 1u << 6;
// Predicate 6144, the fixed predicate the samples of a program run under.
constexpr uint32_t kFixedPredicate = 6144;
// Guarded by anything but the fixed predicate, which no instruction between
// two equal computations may write (see killsOperands).
bool guardedOtherwise(const ScInstruction* n) {
  for (const ScGuard& g : n->predicates)
    if (g.predUsed && (g.predReg != kFixedPredicate || g.predNegate)) return true;
  return false;
}
bool sameGuards(const ScInstruction* a, const ScInstruction* b) {
  for (uint32_t i = 0; i < kScGuards; ++i) {
    const ScGuard& x = a->predicates[i];
    const ScGuard& y = b->predicates[i];
    if ((x.predUsed != 0) != (y.predUsed != 0)) return false;
    if (x.predUsed && (x.predReg != y.predReg || x.predNegate != y.predNegate)) return false;
  }
  return true;
}
bool testBit(const uint32_t* s, uint32_t k) { return s[k / 32] >> (k % 32) & 1; }
void setBit(uint32_t* s, uint32_t k) { s[k / 32] |= 1u << (k % 32); }

bool isQualifyingMove(const ScInstruction* n) {
  const ScOperand& s = n->src[0];
  if (s.modifier != 0 || s.kind == kScKindFixed62 || n->dst.kind == kScKindFixed62) return false;
  if (n->opcode == kMov) return !(n->dst.kind == kScKindPredicate && s.kind != kScKindPredicate);
  if (n->opcode == kFmov) return scDestModifierBits(*n) == 0;
  return false;
}

bool isSampleOp(const ScInstruction* n) {
  return low(n) >= 0x0F00 && low(n) <= 0x0FFF && (n->opcode & (1u << 21)) && n->opcode != kSampEx;
}
bool isInterpolationOp(const ScInstruction* n) { return low(n) >= 0x1400 && low(n) <= 0x1441; }
bool isItml(const ScInstruction* n) { return low(n) == 0x0E00; }
// LDT, LDR and LDS and their indexed forms: loads of the buffers the
// program writes too.
bool isBufferLoad(const ScInstruction* n) {
  const uint32_t l = low(n) & 0xFFFB;
  return l == 0x1810 || l == 0x1811 || low(n) == 0x1818 || low(n) == 0x1819;
}
// The buffer stores (STT, STR, STS and their indexed forms), the global
// reductions and exchanges, and the syncs after which other invocations'
// writes show: after any of them a buffer load may read another value.
bool changesBuffers(const ScInstruction* n) {
  const uint32_t l = low(n);
  return (l >= 0x1812 && l <= 0x181F && (l & 2)) || (l >= 0x1880 && l <= 0x18EF) || l == 0x1980;
}
// The components a buffer load writes: its memory mask.
uint32_t bufferLoadMask(const ScInstruction* n) { return n->componentFlags >> 4 & 0xF; }
// Predicate ids that instructions set without naming them (the flag
// predicates of carry writers, the pixel predicate).
bool implicitPredicate(uint32_t id) { return id == kFixedPredicate || (id >= 5136 && id < 5156); }
// Multiply-accumulates: the component products summed into one component.
bool isMac(const ScInstruction* n) {
  const uint32_t l = low(n);
  return (l & 0xFBFF) == 0x0882 || (l & 0xFBFF) == 0x0883 || l == 0x0802;
}
// The products of the 0x0400 and 0x0500 words: two components from one.
bool isPairProduct(const ScInstruction* n) { return (low(n) & 0xFEFF) == 0x0400; }

// The components a member's move copies from the class's result, minus one:
// a buffer load's count may run past the components it writes (its address
// components decide it), and its move copies only those it writes.
uint32_t movedComponents(const ScInstruction* n) {
  if (isBufferLoad(n)) return uint32_t(31 - __builtin_clz(bufferLoadMask(n) | 1));
  return isMac(n) ? 0 : n->extraComponents;
}

// A computation that may join an expression class: it has one result in a
// temporary or (a compare or predicate operation) a predicate, reads only
// temporaries, predicates, constants, immediates and (the interpolations)
// inputs without addressing, has no other effect, and a copy of it computes
// the same value anywhere its operands are unchanged. Samples, the loads of
// the indexed memory and buffer loads count; in pixel programs only samples
// with an explicit level, whose derivatives do not depend on the lanes
// running with them. Memory reductions and stores stay out: a reduction's
// effect is more than its result, a store has none.
bool joinsClass(const ScCompileState* state, const ScInstruction* n, const uint8_t* linked,
                uint32_t linkedCount) {
  const uint32_t l = low(n);
  if (!scInstructionWritesDest(n) || n->isBranch()) return false;
  const bool sample = isSampleOp(n), interpolation = isInterpolationOp(n), itml = isItml(n),
             buffer = isBufferLoad(n);
  if (l >= 0x0E00 && !sample && !interpolation && !itml && !buffer) return false;
  if ((n->opcode & kCarryBits) || n->opcode == kSeta || n->opcode == kBfe || n->opcode == kBfi ||
      n->opcode == kIaddIndex)
    return false;
  // Samples and buffer loads may run under the fixed predicate; nothing
  // else is guarded.
  if ((sample || buffer ? guardedOtherwise(n) : guarded(n)) ||
      (n->passFlags1 & kScKeepInstruction) || (n->passFlags10 & 1))
    return false;
  if (n->groupFlags & (kScGroupNext | kScGroupPair | kScGroupCarry)) return false;
  if (isQualifyingMove(n)) return false;
  // A predicate result is one predicate, set by an operation other than a
  // move (a class of moves of one value into predicates saves nothing and
  // would hold a predicate for as long as the value lives).
  const bool predicate = n->dst.kind == kScKindPredicate;
  if (predicate && (n->opcode == kMov || n->opcode == kFmov || n->extraComponents != 0 ||
                    implicitPredicate(n->dst.reg)))
    return false;
  if ((n->dst.kind != kScKindGeneral && !predicate) || n->dst.relBase != -1 ||
      n->dst.reg > kDestLimit)
    return false;
  if ((n->dst.reg & 3) + n->extraComponents > 3) return false;
  // A buffer load writes the components of its mask, from component 0 on.
  if (buffer) {
    const uint32_t mask = bufferLoadMask(n);
    if ((n->dst.reg & 3) != 0 || mask == 0 || (mask & (mask + 1)) != 0 ||
        movedComponents(n) > n->extraComponents)
      return false;
  }
  // A product writes its two components, within the register.
  if (isPairProduct(n) && n->extraComponents != 1) return false;
  // Nodes other nodes point at, and nodes that point at others.
  if (n->resourceIndex || n->samplerIndex || n->chainLink || n->indexUser || n->groupOwner ||
      n->dst.addressLink)
    return false;
  if (n->index < linkedCount && linked[n->index]) return false;
  if (n->inputFlags & kScInputLastLoad) return false;
  // An interpolation that tests the pixel predicate reads what a discard
  // may change.
  if (interpolation && (n->inputFlags & kInputTestsPixelPredicate)) return false;
  if (sample) {
    if ((state->versionWord >> 16) == kScProgramPixel && !scSampleHasExplicitLevel(n->opcode))
      return false;
    // Texel offsets come from an SAMP_EX word that must stay beside it.
    if (n->encodeFlags & kScEncodeTexelOffsets) return false;
    // Every component of its count written, from component 0.
    const uint32_t mask = n->componentMask & 0xF;
    if ((n->dst.reg & 3) != 0 || (mask != 0 && mask != (2u << n->extraComponents) - 1)) return false;
  }
  const uint32_t reads = scInstructionReadMask(n);
  for (uint32_t s = 0; s < 3; ++s) {
    if (!(reads >> s & 1)) continue;
    const ScOperand& o = n->src[s];
    if (o.addressLink) return false;
    if (itml && s == 0 && o.kind == kScKindNull) continue;
    if (o.kind == kScKindPredicate && (implicitPredicate(o.reg) || n->extraComponents != 0))
      return false;
    if (o.kind != kScKindGeneral && o.kind != kScKindImmediate && o.kind != kScKindConstant &&
        o.kind != kScKindPredicate && !(interpolation && o.kind == kScKindInput))
      return false;
    if (o.kind != kScKindImmediate && o.relBase != -1) return false;
  }
  return true;
}

// The fields besides opcode and operands that decide what a sample, an
// indexed load or an interpolation gives.
bool sameAccess(const ScInstruction* a, const ScInstruction* b) {
  return a->componentMask == b->componentMask && a->sampleImmediate == b->sampleImmediate &&
         a->resourceField == b->resourceField && a->sampleCode == b->sampleCode &&
         a->resourceNumber == b->resourceNumber && a->samplerNumber == b->samplerNumber &&
         a->componentFlags == b->componentFlags && a->accessField == b->accessField &&
         a->addressMask() == b->addressMask() && a->inputFlags == b->inputFlags &&
         a->inputComponent == b->inputComponent && a->inputReg == b->inputReg &&
         a->startComponent() == b->startComponent();
}

bool equivalent(const ScInstruction* n, const ScInstruction* x) {
  if (!scInstructionsEquivalent(n, x) || !sameGuards(n, x) || n->encodeFlags != x->encodeFlags)
    return false;
  return low(n) < 0x0E00 || sameAccess(n, x);
}

// Whether `w` may write a register: its destination bit, and the stores,
// loads and moves of immediates that write without it.
bool mayWrite(const ScInstruction* w) {
  if (scInstructionWritesDest(w)) return true;
  const uint32_t l = low(w);
  if (l <= 0x17FF)
    return w->opcode != kBlr && w->opcode != kSampEx && (l & 0xFFEF) != 0x1180 && !w->isBranch();
  return (l & 0xFFDF) == 0x1F00 || w->opcode == kGmRedui || (w->opcode & 0x1812) == 0x1810;
}

// The register ids (with component) a write of `w` may change: its
// component count from its first component, running on both within the
// register and into the next one; all four for stores, loads and samples.
uint32_t writtenIds(const ScInstruction* w, uint32_t* ids) {
  const uint32_t l = low(w);
  uint32_t span = (w->extraComponents & 3) + 1;
  if ((l & 0xFEFF) == 0x0400 && span < 2) span = 2;
  if (l >= 0x0E00 || !scInstructionWritesDest(w)) span = 4;
  const uint32_t r = w->dst.reg;
  uint32_t count = 0;
  for (uint32_t k = 0; k < span; ++k) {
    ids[count++] = r + k;
    const uint32_t wrapped = (r & ~3u) | ((r + k) & 3);
    if (wrapped != r + k) ids[count++] = wrapped;
  }
  return count;
}

// The components of source `s` that `x` reads, counted from the operand's
// own: one for a replicated source, the address components for a buffer
// load's address, else its component count.
uint32_t readSpan(const ScInstruction* x, uint32_t s) {
  if (x->src[s].latencyFlags & kScOperandScalar) return 1;
  if (s == 0 && isBufferLoad(x)) return uint32_t(32 - __builtin_clz(x->addressMask() | 1));
  return x->extraComponents + 1;
}

// Whether a write of `w` changes an operand `x` reads. A store to the
// indexed memory may change every word a load of it reads.
bool killsOperands(const ScInstruction* w, const ScInstruction* x) {
  // Any buffer may be the one a load reads.
  if (changesBuffers(w) && isBufferLoad(x)) return true;
  if (!mayWrite(w)) return false;
  if (low(w) == 0x0E01 && isItml(x)) return true;
  if (guarded(x) && scInstructionWritesDest(w) && w->dst.kind == kScKindPredicate &&
      (w->dst.reg & ~3u) == kFixedPredicate)
    return true;
  const uint32_t reads = scInstructionReadMask(x);
  // A relatively addressed write or an indexed store may change any
  // register.
  const bool anywhere = w->dst.relBase != -1 || low(w) == 0x0E01;
  uint32_t ids[8];
  const uint32_t count = anywhere ? 0 : writtenIds(w, ids);
  for (uint32_t s = 0; s < 3; ++s) {
    if (!(reads >> s & 1)) continue;
    const ScOperand& o = x->src[s];
    if (o.kind == kScKindImmediate) continue;
    if (anywhere) return true;
    if (o.kind != w->dst.kind) continue;
    const uint32_t span = readSpan(x, s);
    for (uint32_t k = 0; k < span; ++k) {
      const uint32_t a = o.reg + k, b = (o.reg & ~3u) | ((o.reg + k) & 3);
      for (uint32_t i = 0; i < count; ++i)
        if (ids[i] == a || ids[i] == b) return true;
    }
  }
  return false;
}

// The sum of the read operands and the opcode: equivalent computations
// share it.
uint32_t classHash(const ScInstruction* n) {
  uint32_t h = n->opcode;
  const uint32_t reads = scInstructionReadMask(n);
  for (uint32_t s = 0; s < 3; ++s)
    if (reads >> s & 1) h = h * 31 + n->src[s].reg * 7 + n->src[s].kind;
  return h % kBuckets;
}

// The same with registers counted without their component: operations on
// neighbouring components share it.
uint32_t neighbourHash(const ScInstruction* n) {
  uint32_t h = n->opcode;
  const uint32_t reads = scInstructionReadMask(n);
  for (uint32_t s = 0; s < 3; ++s) {
    if (!(reads >> s & 1)) continue;
    const ScOperand& o = n->src[s];
    h = h * 31 + (o.kind == kScKindImmediate ? o.reg : o.reg >> 2) * 7 + o.kind;
  }
  return h % kBuckets;
}

bool isLoopHead(const ScBlock& b) {
  return (b.kind == kKindLoopStart || b.kind == kKindRepStart) && b.lastChained >= 0;
}

ScBlock* blockOf(ScPhase& ph, int32_t b) {
  return b >= 0 && uint32_t(b) < ph.blockCount && ph.blocks[b].valid ? &ph.blocks[b] : nullptr;
}

// The number of call sites that call phase p.
uint32_t callSites(const ScProgram* program, const ScPhase& ph) {
  uint32_t n = 0;
  for (int32_t e = ph.callerHead;
       e >= 0 && uint32_t(e) < program->callEdgeCount && n <= program->callEdgeCount;
       e = program->callEdges[e].next)
    ++n;
  return n;
}

// Appends a block to the phase: 0 and its index, or kScOutOfMemory.
uint32_t firstFreeSlot(const ScPhase& ph) {
  uint32_t b = kScFirstBlock;
  while (ph.blocks && b < ph.blockCount && ph.blocks[b].valid) ++b;
  return b;
}

uint32_t appendBlock(ScCompileState* state, ScPhase& ph, uint32_t* index) {
  const uint32_t b = firstFreeSlot(ph);
  if (!ph.blocks || b + 1 >= ph.blockCount) {
    void* array = ph.blocks;
    uint32_t capacity = ph.blocks ? ph.blockCount : 0;
    const uint32_t old = capacity;
    if (scGrowArray(state->host, &array, &capacity, kGrowBlocks, sizeof(ScBlock)) != kScOk ||
        capacity < b + 2)
      return kScOutOfMemory;
    ph.blocks = static_cast<ScBlock*>(array);
    memset(ph.blocks + old, 0, size_t(capacity - old) * sizeof(ScBlock));
    ph.blockCount = capacity;
  }
  ScBlock& n = ph.blocks[b];
  scInitBlock(&n);
  n.skip = 0;
  n.firstIl = n.lastIl = nullptr;
  n.lastChained = n.prevChained = -1;
  n.propFlagsIn = n.propFlagsOut = 0;
  ph.blocks[b + 1].valid = 0;
  ph.realBlocks = b - kScFirstBlock + 1;
  *index = b;
  return kScOk;
}

// The successor slot of `x` that its last instruction branches through,
// or 2 when it ends without a branch to a block.
uint32_t branchSlot(const ScBlock& x) {
  const ScInstruction* last = x.last;
  if (!last || !last->isBranch() || scIsCallOrReturn(last->flowKind) || last->targetBlock < 0)
    return 2;
  return x.succ[1] >= 0 ? 1 : 0;
}

// Slot `slot` of block `from` names `to` in place of `old`; the branch
// taking that edge aims at `to` from now on.
void redirectEdge(ScPhase& ph, uint32_t from, uint32_t slot, int32_t old, uint32_t to) {
  ScBlock& x = ph.blocks[from];
  if (branchSlot(x) == slot && x.last->targetBlock == old) x.last->targetBlock = int32_t(to);
  x.succ[slot] = int32_t(to);
}

}  // namespace

bool scSampleHasExplicitLevel(uint32_t opcode) {
  switch (opcode & 0xFFFF) {
    case 0x0f08: case 0x0f0c: case 0x0f10: case 0x0f18: case 0x0f20: case 0x0f24:
    case 0x0f2c: case 0x0f30: case 0x0f34: case 0x0f38: case 0x0f3c: case 0x0f58:
      return true;
    default:
      return false;
  }
}

// ---- landing blocks ---------------------------------------------------------------------

void scFreeLandingBlocks(ScCompileState* state, ScLandingBlocks* landing) {
  if (!landing) return;
  scFree(state->host, landing->firstLanding);
  landing->firstLanding = nullptr;
  landing->phases = 0;
}

uint32_t scAddLandingBlocks(ScCompileState* state, ScLandingBlocks* out) {
  *out = ScLandingBlocks{nullptr, 0};
  ScProgram* program = state->program;
  if (!program || !program->phases) return kScOk;
  program->flagByte = uint8_t(program->flagByte & ~kBlocksAdded);
  void* mem = nullptr;
  if (scAlloc(state->host, state->phaseCount * 4 + 4, &mem) != kScOk || !mem) return kScOutOfMemory;
  out->firstLanding = static_cast<uint32_t*>(mem);
  out->phases = state->phaseCount;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    out->firstLanding[p] = kScNone;
    ScPhase& ph = program->phases[p];
    if (!ph.blocks || ph.blockCount <= kScFirstBlock) continue;
    const uint32_t end = firstFreeSlot(ph);
    auto added = [&](uint32_t b) {
      if (out->firstLanding[p] == kScNone) out->firstLanding[p] = b;
      program->flagByte = uint8_t(program->flagByte | kBlocksAdded);
    };

    // A block on every edge from a block with several predecessors into a
    // block that branches two ways.
    for (uint32_t b = kScFirstBlock; b < end && ph.blocks[b].valid; ++b) {
      if (ph.blocks[b].skip) continue;
      uint32_t preds = 0;
      for (int32_t x : ph.blocks[b].pred) preds += x >= 0;
      if (preds < 2) continue;
      for (uint32_t slot = 0; slot < 2; ++slot) {
        const int32_t s = ph.blocks[b].succ[slot];
        const ScBlock* sb = blockOf(ph, s);
        if (!sb || s < int32_t(kScFirstBlock) || sb->succ[0] < 0 || sb->succ[1] < 0) continue;
        uint32_t n = 0;
        if (appendBlock(state, ph, &n) != kScOk) return kScOutOfMemory;
        added(n);
        ScBlock& nb = ph.blocks[n];
        ScBlock& target = ph.blocks[s];
        for (int32_t& x : target.pred)
          if (x == int32_t(b)) {
            x = int32_t(n);
            break;
          }
        redirectEdge(ph, b, slot, s, n);
        nb.succ[0] = s;
        nb.pred[0] = int32_t(b);
        nb.enclosingLoop = ph.blocks[b].enclosingLoop;
        nb.loopDepth = ph.blocks[b].loopDepth;
      }
    }

    // A pre-header before every loop: the predecessors outside the loop
    // move to it slot by slot; one inside the loop in slot 0 moves to a
    // free slot, so the back edges stay.
    for (uint32_t l = kScFirstBlock; l < end && ph.blocks[l].valid; ++l) {
      if (ph.blocks[l].skip || !isLoopHead(ph.blocks[l])) continue;
      bool outside = false;
      for (int32_t x : ph.blocks[l].pred)
        outside |= x >= 0 && blockOf(ph, x) && ph.blocks[x].enclosingLoop != int32_t(l);
      if (!outside) continue;
      uint32_t pre = 0;
      if (appendBlock(state, ph, &pre) != kScOk) return kScOutOfMemory;
      added(pre);
      ScBlock& head = ph.blocks[l];
      ScBlock& pb = ph.blocks[pre];
      for (uint32_t k = 0; k < kScMaxPredecessors; ++k) {
        const int32_t x = head.pred[k];
        if (x < 0 || !blockOf(ph, x) || ph.blocks[x].enclosingLoop == int32_t(l)) continue;
        pb.pred[k] = x;
        head.pred[k] = -1;
        for (uint32_t slot = 0; slot < 2; ++slot)
          if (ph.blocks[x].succ[slot] == int32_t(l)) redirectEdge(ph, uint32_t(x), slot, int32_t(l), pre);
      }
      if (head.pred[0] >= 0) {
        uint32_t k = 1;
        while (k < kScMaxPredecessors && head.pred[k] >= 0) ++k;
        if (k == kScMaxPredecessors) return kScBadProgram;  // an outside slot was freed
        head.pred[k] = head.pred[0];
      }
      head.pred[0] = int32_t(pre);
      pb.succ[0] = int32_t(l);
      pb.enclosingLoop = head.enclosingLoop;
      pb.loopDepth = head.loopDepth;
    }
  }
  return kScOk;
}

// ---- one round ----------------------------------------------------------------------------

namespace {

struct Member {
  ScInstruction* n;
  uint32_t cls;
  uint32_t exposed;  // no write of its operands precedes it in its block
};
struct ExprClass {
  ScInstruction* rep;  // the first member in block order
  uint32_t result;     // kScNone until chosen
  uint32_t nextComponent, prevComponent;  // kScNone none
  uint32_t bucketNext;
  uint32_t neighbourNext;  // next class of the same neighbour bucket
  bool left;               // no result register could be had: left as it is
};

struct Round {
  ScCompileState* state;
  ScProgram* program;
  const ScLandingBlocks* landing;
  ExprClass* classes = nullptr;
  uint32_t classCount = 0, classCapacity = 0;
  Member* members = nullptr;
  uint32_t memberCount = 0, memberCapacity = 0;
  uint32_t* slotOffset = nullptr;   // first block slot of each phase
  uint32_t* memberStart = nullptr;  // per slot, and one past the last
  uint32_t slots = 0, words = 0;
  uint32_t* sets = nullptr;
  uint32_t* scratch = nullptr;      // three sets
  uint32_t buckets[kBuckets] = {};
  uint32_t neighbours[kBuckets] = {};
  bool prepared = false;
  uint32_t* changed = nullptr;
  uint32_t* controlFlowChanged = nullptr;

  ~Round() {
    scFree(state->host, classes);
    scFree(state->host, members);
    scFree(state->host, slotOffset);
    scFree(state->host, memberStart);
    scFree(state->host, sets);
    scFree(state->host, scratch);
    scFree(state->host, readers);
    scFree(state->host, linked);
    if (prepared) scFreeBlockWorkArrays(state);
  }

  ScPhase& phase(uint32_t p) { return program->phases[p]; }
  uint32_t slot(uint32_t p, uint32_t b) const { return slotOffset[p] + b; }
  uint32_t* set(uint32_t p, uint32_t b, uint32_t which) {
    return sets + (size_t(slot(p, b)) * kSetsPerBlock + which) * words;
  }
  template <typename F>
  void forEachBlock(uint32_t p, F&& f) {
    ScPhase& ph = phase(p);
    for (uint32_t b = kScFirstBlock; ph.blocks && b < ph.blockCount && ph.blocks[b].valid; ++b)
      if (!ph.blocks[b].skip) f(b, ph.blocks[b]);
  }

  // ---- classes ----

  uint32_t addClass(ScInstruction* n, uint32_t* index) {
    if (classCount >= classCapacity) {
      void* mem = classes;
      if (scGrowArray(state->host, &mem, &classCapacity, kGrowClasses, sizeof(ExprClass)) != kScOk)
        return kScOutOfMemory;
      classes = static_cast<ExprClass*>(mem);
    }
    const uint32_t k = classCount++;
    const uint32_t h = classHash(n);
    const uint32_t nh = neighbourHash(n);
    classes[k] = ExprClass{n, kScNone, kScNone, kScNone, buckets[h], neighbours[nh], false};
    buckets[h] = k;
    neighbours[nh] = k;
    // A single-component class is linked to the class of the same
    // operation on a neighbouring component.
    const bool linkable =
        n->extraComponents == 0 && !isPairProduct(n) && n->dst.kind == kScKindGeneral;
    for (uint32_t j = classes[k].neighbourNext; linkable && j != kScNone;
         j = classes[j].neighbourNext) {
      int32_t d = 0;
      if (isPairProduct(classes[j].rep) || !scInstructionsAdjacent(n, classes[j].rep, &d)) continue;
      if (d == 1 && classes[j].nextComponent == kScNone && classes[k].prevComponent == kScNone) {
        classes[j].nextComponent = k;
        classes[k].prevComponent = j;
      } else if (d == -1 && classes[j].prevComponent == kScNone &&
                 classes[k].nextComponent == kScNone) {
        classes[j].prevComponent = k;
        classes[k].nextComponent = j;
      }
    }
    *index = k;
    return kScOk;
  }

  uint32_t scCollectExpressionClasses() {
    for (uint32_t& h : buckets) h = kScNone;
    for (uint32_t& h : neighbours) h = kScNone;
    void* mem = nullptr;
    if (scAlloc(state->host, state->phaseCount * 4 + 4, &mem) != kScOk || !mem)
      return kScOutOfMemory;
    slotOffset = static_cast<uint32_t*>(mem);
    for (uint32_t p = 0; p < state->phaseCount; ++p) {
      slotOffset[p] = slots;
      slots += phase(p).blockCount;
    }
    mem = nullptr;
    if (scAlloc(state->host, (slots + 1) * 4, &mem) != kScOk || !mem) return kScOutOfMemory;
    memberStart = static_cast<uint32_t*>(mem);
    if (const uint32_t st = markLinkedNodes(); st != kScOk) return st;
    uint32_t st = kScOk;
    for (uint32_t p = 0; p < state->phaseCount && st == kScOk; ++p) {
      ScPhase& ph = phase(p);
      bool ended = false;
      for (uint32_t b = 0; b < ph.blockCount; ++b) {
        memberStart[slot(p, b)] = memberCount;
        if (b >= kScFirstBlock && !ph.blocks[b].valid) ended = true;
        if (b < kScFirstBlock || ended || ph.blocks[b].skip) continue;
        const ScBlock& blk = ph.blocks[b];
        for (ScInstruction* n = blk.first; n && st == kScOk; n = n == blk.last ? nullptr : n->next) {
          if (!joinsClass(state, n, linked, linkedCount)) continue;
          uint32_t k = buckets[classHash(n)];
          while (k != kScNone && !equivalent(n, classes[k].rep)) k = classes[k].bucketNext;
          if (k == kScNone && (st = addClass(n, &k)) != kScOk) break;
          if (memberCount >= memberCapacity) {
            void* m = members;
            if ((st = scGrowArray(state->host, &m, &memberCapacity, kGrowMembers,
                                  sizeof(Member))) != kScOk)
              break;
            members = static_cast<Member*>(m);
          }
          members[memberCount++] = Member{n, k, 0};
        }
      }
    }
    memberStart[slots] = memberCount;
    return st;
  }

  // The nodes other nodes point at (index computations, payload owners,
  // fed instructions): their results are reached through the links.
  uint8_t* linked = nullptr;
  uint32_t linkedCount = 0;
  uint32_t markLinkedNodes() {
    linkedCount = scChunkedArrayCapacity(&state->nodeArray);
    void* mem = nullptr;
    if (scAlloc(state->host, linkedCount + 4, &mem) != kScOk || !mem) return kScOutOfMemory;
    linked = static_cast<uint8_t*>(mem);
    memset(linked, 0, linkedCount + 4);
    for (uint32_t p = 0; p < state->phaseCount; ++p)
      forEachBlock(p, [&](uint32_t, const ScBlock& blk) {
        for (const ScInstruction* n = blk.first; n; n = n == blk.last ? nullptr : n->next) {
          const ScInstruction* links[] = {n->resourceIndex,     n->samplerIndex,
                                          n->dst.addressLink,   n->src[0].addressLink,
                                          n->src[1].addressLink, n->src[2].addressLink,
                                          n->groupOwner,        n->chainLink,
                                          n->indexUser};
          for (const ScInstruction* l : links)
            if (l && l->index < linkedCount) linked[l->index] = 1;
        }
      });
    return kScOk;
  }

  // ---- local sets ----

  // The classes by the registers they read, for finding what a write kills.
  struct ReadKey {
    uint32_t key;  // register number (id / 4)
    uint32_t cls;
  };
  ReadKey* readers = nullptr;
  uint32_t readerCount = 0;

  uint32_t indexReaders() {
    const uint64_t most = uint64_t(classCount) * 7;
    void* mem = nullptr;
    if (most * sizeof(ReadKey) > UINT32_MAX ||
        scAlloc(state->host, uint32_t(most * sizeof(ReadKey)) + 8, &mem) != kScOk || !mem)
      return kScOutOfMemory;
    readers = static_cast<ReadKey*>(mem);
    for (uint32_t k = 0; k < classCount; ++k) {
      const ScInstruction* x = classes[k].rep;
      const uint32_t reads = scInstructionReadMask(x);
      for (uint32_t s = 0; s < 3; ++s) {
        const ScOperand& o = x->src[s];
        if (!(reads >> s & 1) || o.kind == kScKindImmediate) continue;
        // A read that runs on past the register's last component reads the
        // next register too.
        readers[readerCount++] = ReadKey{o.reg >> 2, k};
        if ((o.reg & 3) + readSpan(x, s) > 4) readers[readerCount++] = ReadKey{(o.reg >> 2) + 1, k};
      }
      // Its guard reads the fixed predicate.
      if (guarded(x)) readers[readerCount++] = ReadKey{kFixedPredicate >> 2, k};
    }
    std::sort(readers, readers + readerCount, [](const ReadKey& a, const ReadKey& b) {
      return a.key != b.key ? a.key < b.key : a.cls < b.cls;
    });
    return kScOk;
  }

  // Calls f(k) for every class whose operands a write of `w` changes,
  // leaving out those `skip(k)` names.
  template <typename S, typename F>
  void forEachClassWritten(const ScInstruction* w, S&& skip, F&& f) {
    if (w->dst.relBase != -1 || low(w) == 0x0E01 || changesBuffers(w)) {
      for (uint32_t k = 0; k < classCount; ++k)
        if (!skip(k) && killsOperands(w, classes[k].rep)) f(k);
      return;
    }
    uint32_t ids[8];
    const uint32_t count = writtenIds(w, ids);
    uint32_t keys[2] = {ids[0] >> 2, ids[0] >> 2};
    for (uint32_t i = 0; i < count; ++i)
      if ((ids[i] >> 2) != keys[0]) keys[1] = ids[i] >> 2;
    for (uint32_t j = 0; j < (keys[1] != keys[0] ? 2u : 1u); ++j) {
      const ReadKey* at = std::lower_bound(
          readers, readers + readerCount, keys[j],
          [](const ReadKey& a, uint32_t key) { return a.key < key; });
      for (; at < readers + readerCount && at->key == keys[j]; ++at)
        if (!skip(at->cls) && killsOperands(w, classes[at->cls].rep)) f(at->cls);
    }
  }

  uint32_t allocSets() {
    words = (classCount + 31) / 32;
    const uint64_t bytes = uint64_t(slots) * kSetsPerBlock * words * 4;
    void* mem = nullptr;
    if (bytes == 0 || bytes > UINT32_MAX || scAlloc(state->host, uint32_t(bytes), &mem) != kScOk ||
        !mem)
      return kScOutOfMemory;
    sets = static_cast<uint32_t*>(mem);
    memset(sets, 0, size_t(bytes));
    mem = nullptr;
    if (scAlloc(state->host, words * 12, &mem) != kScOk || !mem) return kScOutOfMemory;
    scratch = static_cast<uint32_t*>(mem);
    return kScOk;
  }

  // Keeps the bits of real classes only.
  void trim(uint32_t* s) {
    if (classCount % 32) s[words - 1] &= (1u << (classCount % 32)) - 1;
  }

  // The first real block of the main program while nothing but the entry
  // leads to it: what flows in is nothing, so a class computed there counts
  // as anticipated and transparent when no write of its operands follows
  // its computation.
  bool entryMarked(uint32_t p) {
    ScPhase& ph = phase(p);
    if (p != 0 || !blockOf(ph, kScFirstBlock) || callSites(program, ph) >= 2) return false;
    for (int32_t x : ph.blocks[kScFirstBlock].pred)
      if (x >= 0 && x != int32_t(kScEntryBlock)) return false;
    return true;
  }

  void scExpressionLocalProperties(uint32_t p, uint32_t b, const ScBlock& blk) {
    uint32_t* transparent = set(p, b, kTransparent);
    uint32_t* anticipated = set(p, b, kAnticipated);
    // Classes written so far, classes with a member so far, and classes
    // written after a member.
    uint32_t* killed = scratch;
    uint32_t* seen = scratch + words;
    uint32_t* after = scratch + 2 * words;
    memset(scratch, 0, words * 12);
    uint32_t m = memberStart[slot(p, b)];
    const uint32_t mEnd = memberStart[slot(p, b) + 1];
    for (ScInstruction* n = blk.first; n; n = n == blk.last ? nullptr : n->next) {
      if (m < mEnd && members[m].n == n) {
        const uint32_t k = members[m].cls;
        if (!testBit(killed, k)) {
          setBit(anticipated, k);
          members[m].exposed = 1;
        }
        setBit(seen, k);
        ++m;
      }
      // A class written already matters again only once a member of it
      // was seen and not yet written after.
      if (mayWrite(n) || changesBuffers(n))
        forEachClassWritten(
            n,
            [&](uint32_t k) {
              return testBit(killed, k) && (!testBit(seen, k) || testBit(after, k));
            },
            [&](uint32_t k) {
              setBit(killed, k);
              if (testBit(seen, k)) setBit(after, k);
            });
    }
    for (uint32_t w = 0; w < words; ++w) transparent[w] = ~killed[w];
    trim(transparent);
    if (b != kScFirstBlock || !entryMarked(p)) return;
    // The entry block: a class with a member here is anticipated and
    // transparent unless a write of its operands follows its first member
    // (the member's own write included).
    for (uint32_t w = 0; w < words; ++w) {
      const uint32_t kept = seen[w] & ~after[w];
      transparent[w] = (transparent[w] & ~seen[w]) | kept;
      anticipated[w] = (anticipated[w] & ~seen[w]) | kept;
    }
  }

  // A pre-header stands for its loop: transparent for what no block of
  // the loop writes, anticipating what the loop computes and never changes.
  uint32_t preheaderOf(uint32_t p, uint32_t l) {
    ScPhase& ph = phase(p);
    if (!landing || !landing->firstLanding || p >= landing->phases ||
        landing->firstLanding[p] == kScNone)
      return kScNone;
    const int32_t pre = ph.blocks[l].pred[0];
    if (pre < int32_t(landing->firstLanding[p]) || !blockOf(ph, pre)) return kScNone;
    const ScBlock& pb = ph.blocks[pre];
    return pb.succ[0] == int32_t(l) && pb.succ[1] < 0 ? uint32_t(pre) : kScNone;
  }
  void scSummariseLoop(uint32_t p, uint32_t l, uint32_t* done, uint32_t depth) {
    ScPhase& ph = phase(p);
    if (testBit(done, l) || depth > ph.blockCount) return;
    setBit(done, l);
    const uint32_t pre = preheaderOf(p, l);
    if (pre == kScNone) return;
    for (uint32_t b = kScFirstBlock; b < ph.blockCount && ph.blocks[b].valid; ++b)
      if (!ph.blocks[b].skip && ph.blocks[b].enclosingLoop == int32_t(l) && isLoopHead(ph.blocks[b]))
        scSummariseLoop(p, b, done, depth + 1);
    // The loop's blocks: the opening block and every block it encloses
    // directly, nested pre-headers with their summaries among them.
    uint32_t* all = scratch + words;
    uint32_t* any = scratch + 2 * words;
    memcpy(all, set(p, l, kTransparent), words * 4);
    memcpy(any, set(p, l, kAnticipated), words * 4);
    for (uint32_t b = kScFirstBlock; b < ph.blockCount && ph.blocks[b].valid; ++b) {
      if (ph.blocks[b].skip || ph.blocks[b].enclosingLoop != int32_t(l)) continue;
      const uint32_t* t = set(p, b, kTransparent);
      const uint32_t* a = set(p, b, kAnticipated);
      for (uint32_t w = 0; w < words; ++w) {
        all[w] &= t[w];
        any[w] |= a[w];
      }
    }
    uint32_t* t = set(p, pre, kTransparent);
    uint32_t* a = set(p, pre, kAnticipated);
    for (uint32_t w = 0; w < words; ++w) {
      a[w] |= any[w] & all[w] & t[w];
      t[w] &= all[w];
    }
  }

  uint32_t scComputeClassLocalSets() {
    if (const uint32_t st = indexReaders(); st != kScOk) return st;
    for (uint32_t p = 0; p < state->phaseCount; ++p) {
      ScPhase& ph = phase(p);
      for (uint32_t b = 0; b < kScFirstBlock && b < ph.blockCount; ++b) {
        memset(set(p, b, kTransparent), 0xFF, words * 4);
        trim(set(p, b, kTransparent));
      }
      forEachBlock(p, [&](uint32_t b, const ScBlock& blk) { scExpressionLocalProperties(p, b, blk); });
    }
    for (uint32_t p = 0; p < state->phaseCount; ++p) {
      ScPhase& ph = phase(p);
      const uint32_t doneWords = (ph.blockCount + 31) / 32;
      void* mem = nullptr;
      if (scAlloc(state->host, doneWords * 4 + 4, &mem) != kScOk || !mem) return kScOutOfMemory;
      uint32_t* done = static_cast<uint32_t*>(mem);
      memset(done, 0, doneWords * 4 + 4);
      forEachBlock(p, [&](uint32_t b, const ScBlock& blk) {
        if (isLoopHead(blk)) scSummariseLoop(p, b, done, 0);
      });
      scFree(state->host, done);
    }
    return kScOk;
  }

  // ---- global sets ----

  uint32_t phaseOrder(bool post) {
    if (!program->phaseOrder) {
      void* mem = nullptr;
      if (scAlloc(state->host, state->phaseCount * 4, &mem) != kScOk || !mem)
        return kScOutOfMemory;
      program->phaseOrder = static_cast<uint32_t*>(mem);
    }
    for (uint32_t p = 0; p < state->phaseCount; ++p) phase(p).onPath = 0;
    uint32_t count = 0;
    const uint32_t st = post ? scPhasePostorder(state, 0, program->phaseOrder, &count)
                             : scPhasePreorder(state, 0, program->phaseOrder, &count);
    for (uint32_t p = 0; p < state->phaseCount && count < state->phaseCount; ++p)
      if (!phase(p).onPath) program->phaseOrder[count++] = p;
    for (uint32_t p = 0; p < state->phaseCount; ++p) phase(p).onPath = 0;
    if (st != kScOk) return st;
    for (uint32_t i = 0; i < count / 2; ++i) {
      const uint32_t t = program->phaseOrder[i];
      program->phaseOrder[i] = program->phaseOrder[count - 1 - i];
      program->phaseOrder[count - 1 - i] = t;
    }
    return kScOk;
  }

  // Rows 1 to 4 over every phase: set A and set B of each entry from its
  // block's sets, the result back into `into`.
  uint32_t scSolveBackwardClassProblem(uint32_t row) { return solveRow(row); }
  uint32_t scSolveForwardClassProblem(uint32_t row) { return solveRow(row); }
  uint32_t solveRow(uint32_t row) {
    const bool forward = row == 2 || row == 3;
    prepared = true;  // the phase order and work arrays are freed with the round
    if (const uint32_t st = phaseOrder(forward); st != kScOk) return st;
    const ScDataFlowProblem& problem = scDataFlowProblemTable[row];
    for (uint32_t p = 0; p < state->phaseCount; ++p) {
      if (const uint32_t st = scPrepareWorkArray(
              state, p, words, forward ? ScWorkOrder::ReversePostorder : ScWorkOrder::ReversePreorder);
          st != kScOk)
        return st;
      ScPhaseWork* w = phase(p).workArrays;
      if (!w || !w->entries) continue;
      if (w->sets) problem.init(w->sets, words);
      if (w->exitSet) problem.init(w->exitSet, words);
      for (uint32_t i = 0; i < w->entryCount; ++i) {
        ScWorkEntry& e = w->entries[i];
        problem.init(e.meet, words);
        const uint32_t b = uint32_t(e.block);
        const uint32_t aSet = row == 1 || row == 2 ? kTransparent : kAnticipated;
        memcpy(e.gen, set(p, b, aSet), words * 4);
        if (row == 1) memcpy(e.kill, set(p, b, kAnticipated), words * 4);
        if (row == 2) memcpy(e.kill, set(p, b, kAnticipatedIn), words * 4);
        if (row == 4) memcpy(e.kill, set(p, b, kLatest), words * 4);
        if (row == 3) {
          const uint32_t* in = set(p, b, kAnticipatedIn);
          const uint32_t* path = set(p, b, kEarliestPath);
          for (uint32_t k = 0; k < words; ++k) e.kill[k] = in[k] & path[k];
        }
      }
    }
    uint32_t* boundary = scratch;
    if (row == 2) {
      scDfInitFull(boundary, words);
    } else if (row == 3) {
      const uint32_t* in = set(0, kScEntryBlock, kAnticipatedIn);
      const uint32_t* path = set(0, kScEntryBlock, kEarliestPath);
      for (uint32_t k = 0; k < words; ++k) boundary[k] = in[k] & path[k];
    } else {
      scDfInitEmpty(boundary, words);
    }
    const uint32_t st =
        forward ? scSolveDataFlowForward(state, program->phaseOrder, classCount, boundary, row)
                : scSolveDataFlowBackward(state, program->phaseOrder, classCount, boundary, row);
    if (int32_t(st) < 0) return st;
    for (uint32_t p = 0; p < state->phaseCount; ++p) {
      ScPhaseWork* w = phase(p).workArrays;
      for (uint32_t i = 0; w && w->entries && i < w->entryCount; ++i) {
        const ScWorkEntry& e = w->entries[i];
        const uint32_t b = uint32_t(e.block);
        if (row == 1) {
          uint32_t* in = set(p, b, kAnticipatedIn);
          const uint32_t* t = set(p, b, kTransparent);
          const uint32_t* a = set(p, b, kAnticipated);
          for (uint32_t k = 0; k < words; ++k) in[k] = (e.meet[k] & t[k]) | a[k];
        } else {
          const uint32_t into = row == 2 ? kEarliestPath : row == 3 ? kDelay : kIsolated;
          memcpy(set(p, b, into), e.meet, words * 4);
        }
      }
    }
    return kScOk;
  }

  void scComputeLatest() {
    for (uint32_t p = 0; p < state->phaseCount; ++p) {
      ScPhase& ph = phase(p);
      for (uint32_t b = 0; b < ph.blockCount && (b < kScFirstBlock || ph.blocks[b].valid); ++b) {
        if (ph.blocks[b].skip) continue;
        uint32_t* latest = set(p, b, kLatest);
        const uint32_t* delay = set(p, b, kDelay);
        const uint32_t* a = set(p, b, kAnticipated);
        for (uint32_t k = 0; k < words; ++k) {
          uint32_t beyond = 0;
          for (uint32_t s = 0; s < 2; ++s)
            if (const int32_t x = ph.blocks[b].succ[s]; blockOf(ph, x)) beyond |= ~set(p, x, kDelay)[k];
          latest[k] = delay[k] & (a[k] | beyond);
        }
      }
    }
  }

  // Insert and replace, inserts only of classes replaced somewhere.
  void computePlacement() {
    uint32_t* replaced = scratch + words;
    memset(replaced, 0, words * 4);
    for (uint32_t p = 0; p < state->phaseCount; ++p)
      forEachBlock(p, [&](uint32_t b, const ScBlock&) {
        uint32_t* r = set(p, b, kReplace);
        const uint32_t* a = set(p, b, kAnticipated);
        const uint32_t* iso = set(p, b, kIsolated);
        const uint32_t* lat = set(p, b, kLatest);
        for (uint32_t k = 0; k < words; ++k) {
          r[k] = a[k] & ~iso[k] & ~lat[k];
          replaced[k] |= r[k];
        }
      });
    for (uint32_t p = 0; p < state->phaseCount; ++p)
      forEachBlock(p, [&](uint32_t b, const ScBlock&) {
        uint32_t* ins = set(p, b, kInsert);
        const uint32_t* iso = set(p, b, kIsolated);
        const uint32_t* lat = set(p, b, kLatest);
        for (uint32_t k = 0; k < words; ++k) ins[k] = lat[k] & ~iso[k] & replaced[k];
      });
  }

  // ---- the transform ----

  uint32_t resultOf(uint32_t k, uint32_t* out) {
    ExprClass& c = classes[k];
    if (c.result != kScNone || c.left) {
      *out = c.result;
      return kScOk;
    }
    if (c.rep->dst.kind == kScKindPredicate) {
      // A predicate of its own, none that an instruction names.
      const uint32_t before = program->predicateStatus;
      const uint32_t p = scNewPredicateRegisterId(state);
      if (program->predicateStatus != before) {
        // Every predicate is in use: the class stays as it is.
        program->predicateStatus = before;
        c.left = true;
        *out = kScNone;
        return kScOk;
      }
      c.result = *out = p;
      return kScOk;
    }
    uint32_t candidate = kScNone;
    uint32_t d = 1;
    // A product's two components start at component 0 of a fresh register.
    const uint32_t component = isPairProduct(c.rep) ? 0 : c.rep->dst.reg & 3;
    for (uint32_t j = c.prevComponent; j != kScNone && d <= classCount; j = classes[j].prevComponent, ++d)
      if (classes[j].result != kScNone) {
        const uint32_t r = classes[j].result;
        candidate = (r & ~3u) | ((r + d) & 3);
        break;
      }
    d = 1;
    for (uint32_t j = c.nextComponent; candidate == kScNone && j != kScNone && d <= classCount;
         j = classes[j].nextComponent, ++d)
      if (classes[j].result != kScNone) {
        const uint32_t r = classes[j].result;
        candidate = (r & ~3u) | ((r - d) & 3);
        break;
      }
    // Only the classes of its chain share the candidate's register.
    for (uint32_t j = c.prevComponent, steps = 0; candidate != kScNone && j != kScNone &&
                                                  steps < classCount;
         j = classes[j].prevComponent, ++steps)
      if (classes[j].result == candidate) candidate = kScNone;
    for (uint32_t j = c.nextComponent, steps = 0; candidate != kScNone && j != kScNone &&
                                                  steps < classCount;
         j = classes[j].nextComponent, ++steps)
      if (classes[j].result == candidate) candidate = kScNone;
    if (candidate == kScNone)
      if (const uint32_t st = scNewPassTemporary(state, component, &candidate); st != kScOk)
        return st;
    c.result = candidate;
    *out = candidate;
    return kScOk;
  }

  static void makeMoveOf(ScInstruction* n, uint32_t result) {
    n->extraComponents = movedComponents(n);
    if (low(n) >= 0x0E00) {
      // Nothing of the sample, load or interpolation stays on the move.
      n->componentMask = 0;
      n->sampleImmediate = 0;
      n->resourceField = 0;
      n->sampleCode = 0;
      n->accessField = 0;
      n->setAddressMask(0);
      n->componentFlags = 0;
      n->inputFlags = 0;
      n->setStartComponent(0);
    }
    // Predicates move with MOV.
    n->opcode = n->dst.kind == kScKindPredicate ? kMov : kFmov;
    n->dst.ilCopy[0] = n->dst.ilCopy[1] = 0;
    n->srcShift = 0;
    n->condition = 0;
    n->passFlags1 = uint8_t(n->passFlags1 & ~kScKeepInstruction);
    n->groupFlags = uint8_t(n->groupFlags & ~kScGroupSourceAFile1);
    ScOperand& s = n->src[0];
    s.reg = result;
    s.kind = n->dst.kind;
    s.modifier = 0;
    s.relBase = -1;
    s.latencyFlags = uint8_t(s.latencyFlags & ~kScOperandScalar);
    for (uint32_t i = 1; i < 3; ++i) {
      n->src[i].kind = kScKindNull;
      n->src[i].reg = 0;
      n->src[i].relBase = -1;
    }
  }

  // The members of class k in block b that run before the block's first
  // write of their operands.
  template <typename F>
  void forEachExposedMember(uint32_t p, uint32_t b, uint32_t k, F&& f) {
    for (uint32_t i = memberStart[slot(p, b)]; i < memberStart[slot(p, b) + 1]; ++i)
      if (members[i].cls == k && members[i].exposed) f(members[i].n);
  }

  uint32_t retargetMembers(uint32_t p, uint32_t b, uint32_t k, uint32_t result) {
    for (uint32_t i = memberStart[slot(p, b)]; i < memberStart[slot(p, b) + 1]; ++i) {
      if (members[i].cls != k) continue;
      ScInstruction* n = members[i].n;
      ScInstruction* move = n;
      if (scInsertInstruction(&move, state, nullptr, 0) != kScOk || move == n)
        return kScOutOfMemory;
      move->opcode = n->dst.kind == kScKindPredicate ? kMov : kFmov;
      move->dst.reg = n->dst.reg;
      move->dst.kind = n->dst.kind;
      move->dst.relBase = -1;
      move->extraComponents = movedComponents(n);
      ScOperand s{};
      s.reg = result;
      s.kind = n->dst.kind;
      s.relBase = -1;
      move->src[0] = s;
      for (uint32_t j = 1; j < 3; ++j) {
        move->src[j].kind = kScKindNull;
        move->src[j].relBase = -1;
      }
      // A guarded member writes nothing when its guard fails; its move
      // then leaves the old destination as it was.
      memcpy(move->predicates, n->predicates, sizeof move->predicates);
      move->phaseIndex = p;
      move->blockIndex = b;
      n->dst.reg = result;
    }
    return kScOk;
  }

  // A copy of the class's first member at the end of block b: before its
  // closing branch, after its last instruction, or (a landing block) in
  // front of the first instruction its fall-through reaches.
  uint32_t placeCopy(uint32_t p, uint32_t b, uint32_t k, uint32_t result) {
    ScPhase& ph = phase(p);
    ScBlock& blk = ph.blocks[b];
    ScInstruction* node = nullptr;
    if (ScInstruction* last = blk.last) {
      ScInstruction* at = last;
      if (scInsertInstruction(&at, state, nullptr, last->isBranch() ? 1 : 0) != kScOk || at == last)
        return kScOutOfMemory;
      node = at;
      if (blk.kind == kScFlowCall || blk.kind == kScFlowCallIndirect) *controlFlowChanged = 1;
      if (blk.kind < 20 && blk.kind != 0 && blk.kind != 5 && blk.kind != 7 && blk.kind != 9)
        program->flagByte = uint8_t(program->flagByte | kBlocksAdded);
    } else {
      int32_t s = blk.succ[0];
      for (uint32_t steps = 0; blockOf(ph, s) && !ph.blocks[s].first && steps < ph.blockCount; ++steps)
        s = ph.blocks[s].succ[0];
      ScInstruction* first = blockOf(ph, s) ? ph.blocks[s].first : nullptr;
      if (!first) return kScBadProgram;
      ScInstruction* at = first;
      if (scLinkInstruction(&at, state, nullptr, 1) != kScOk || at == first) return kScOutOfMemory;
      node = at;
      blk.first = blk.last = node;
      if (ph.first == first) ph.first = node;
      program->flagByte = uint8_t(program->flagByte | kBlocksAdded);
    }
    scCopyInstruction(classes[k].rep, node);
    node->markFlags = uint8_t(node->markFlags & ~kScMarkBranchTarget);
    node->dst.reg = result;
    node->phaseIndex = p;
    node->blockIndex = b;
    return kScOk;
  }

  // Placements first, so that a copy of a class's first member is never
  // taken from a member already turned into a move.
  uint32_t scMoveComputations() {
    for (uint32_t pass = 0; pass < 2; ++pass)
      for (uint32_t p = 0; p < state->phaseCount; ++p) {
        ScPhase& ph = phase(p);
        for (uint32_t b = kScFirstBlock; ph.blocks && b < ph.blockCount && ph.blocks[b].valid; ++b) {
          if (ph.blocks[b].skip) continue;
          const uint32_t* bits = set(p, b, pass == 0 ? kInsert : kReplace);
          for (uint32_t k = 0; k < classCount; ++k) {
            if (!testBit(bits, k)) continue;
            uint32_t result = 0;
            if (const uint32_t st = resultOf(k, &result); st != kScOk) return st;
            if (result == kScNone) continue;
            *changed = 1;
            if (pass == 1) {
              forEachExposedMember(p, b, k, [&](ScInstruction* n) { makeMoveOf(n, result); });
              continue;
            }
            bool has = false;
            for (uint32_t i = memberStart[slot(p, b)]; i < memberStart[slot(p, b) + 1]; ++i)
              has |= members[i].cls == k;
            const uint32_t st = has ? retargetMembers(p, b, k, result) : placeCopy(p, b, k, result);
            if (st != kScOk) return st;
          }
        }
      }
    return kScOk;
  }
};

// Every branch aimed at a landing block aims at its first instruction, or
// through empty landing blocks at the first one their fall-through reaches.
void refreshBranchTargets(ScCompileState* state, const ScLandingBlocks* landing) {
  ScProgram* program = state->program;
  for (uint32_t p = 0; landing && landing->firstLanding && p < landing->phases; ++p) {
    ScPhase& ph = program->phases[p];
    const uint32_t firstLanding = landing->firstLanding[p];
    if (firstLanding == kScNone) continue;
    for (uint32_t b = kScFirstBlock; ph.blocks && b < ph.blockCount && ph.blocks[b].valid; ++b) {
      const ScBlock& blk = ph.blocks[b];
      ScInstruction* last = blk.last;
      if (blk.skip || !last || !last->isBranch() || scIsCallOrReturn(last->flowKind)) continue;
      int32_t t = last->targetBlock;
      if (t < int32_t(firstLanding)) continue;
      for (uint32_t steps = 0; blockOf(ph, t) && !ph.blocks[t].first && steps < ph.blockCount; ++steps)
        t = ph.blocks[t].succ[0];
      if (t < int32_t(kScFirstBlock) || !blockOf(ph, t) || !ph.blocks[t].first) continue;
      ScInstruction* first = ph.blocks[t].first;
      if (last->target == first) continue;
      last->target = first;
      first->markFlags = uint8_t(first->markFlags | kScMarkBranchTarget);
    }
  }
}

uint32_t rebuildBlocks(ScCompileState* state) {
  scResetCallGraph(state);
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    if (const uint32_t st = scBuildPhaseBlocks(state, p, 0); st != kScOk) return st;
    if (const uint32_t st = scBuildPhaseCfg(state, p); st != kScOk) return st;
  }
  return kScOk;
}

}  // namespace

uint32_t scRedundancyRound(ScCompileState* state, const ScLandingBlocks* landing,
                           uint32_t* changed, uint32_t* controlFlowChanged) {
  uint32_t ignored = 0, ignoredFlow = 0;
  Round r{state, state->program, landing};
  r.changed = changed ? changed : &ignored;
  r.controlFlowChanged = controlFlowChanged ? controlFlowChanged : &ignoredFlow;
  *r.changed = *r.controlFlowChanged = 0;
  uint32_t st = r.scCollectExpressionClasses();
  if (st != kScOk || r.classCount == 0) return st;
  if ((st = r.allocSets()) != kScOk || (st = r.scComputeClassLocalSets()) != kScOk) return st;
  if ((st = r.scSolveBackwardClassProblem(1)) != kScOk ||
      (st = r.scSolveForwardClassProblem(2)) != kScOk ||
      (st = r.scSolveForwardClassProblem(3)) != kScOk)
    return st;
  r.scComputeLatest();
  if ((st = r.scSolveBackwardClassProblem(4)) != kScOk) return st;
  r.computePlacement();
  st = r.scMoveComputations();
  refreshBranchTargets(state, landing);
  if (*r.changed) state->stateFlags |= kScStateRebuildValues;
  return st;
}

uint32_t scEliminatePartialRedundancies(ScCompileState* state) {
  ScProgram* program = state ? state->program : nullptr;
  if (!program || !program->phases || state->phaseCount == 0) return kScOk;
  if ((state->versionWord >> 8 & 0xFF) <= 1) return kScOk;
  if (state->phaseCount == 1 && program->phases[0].realBlocks <= 1) return kScOk;
  ScLandingBlocks landing{};
  uint32_t st = scAddLandingBlocks(state, &landing);
  for (uint32_t round = 1; st == kScOk && round <= kMaxRounds; ++round) {
    uint32_t changed = 0, flowChanged = 0;
    st = scRedundancyRound(state, &landing, &changed, &flowChanged);
    if (st != kScOk || (round > 1 && !changed)) break;
    if (!(state->options >> kOptionMoreRounds & 1)) break;
    if (flowChanged) {
      // The rebuilt blocks have no landing blocks.
      st = rebuildBlocks(state);
      scFreeLandingBlocks(state, &landing);
      program->flagByte = uint8_t(program->flagByte & ~kBlocksAdded);
      if (st != kScOk) break;
    }
    uint32_t moved = 0;
    if ((st = scRemoveRedundantMovesFlagged(state, &moved)) != kScOk || !moved) break;
    for (uint32_t p = 0; p < state->phaseCount && st == kScOk; ++p) {
      ScPhase& ph = program->phases[p];
      for (uint32_t b = kScFirstBlock; ph.blocks && b < ph.blockCount && ph.blocks[b].valid && st == kScOk; ++b)
        if (!ph.blocks[b].skip) st = scValueNumberBlock(state, p, b, nullptr);
    }
    scFreeCopyTables(state);
  }
  scFreeLandingBlocks(state, &landing);
  if (st != kScOk) return st;
  if (program->flagByte & kBlocksAdded) {
    for (uint32_t p = 0; p < state->phaseCount; ++p) {
      ScPhase& ph = program->phases[p];
      for (uint32_t b = kScFirstBlock; ph.blocks && b < ph.blockCount; ++b) ph.blocks[b].valid = 0;
    }
    program->flagByte = uint8_t(program->flagByte & ~kBlocksAdded);
    st = rebuildBlocks(state);
  }
  return st;
}
