// Dead-code elimination over the hardware instructions of all phases.
//
// Candidates are the instructions whose only effect is the temporaries they
// write: plain arithmetic and moves, samples other than SAMP_EX, input loads
// and interpolations writing temporaries below the array range, outside
// issue groups and carry writers. Everything else is a root. A candidate
// becomes live when a value it defines has a use by a root or by a live
// candidate (the register value tables of class 0 give the uses); the
// candidates left unmarked are removed, and so is every move of a register
// into itself. A block keeps its last instruction, with what it reads, so no
// block is emptied and the control-flow graph stands as it is. In programs with calls two
// steps follow: samples move to the one block that reads them (option bit
// 35), and ifs and loops whose conditions are uniform are marked (bit 39).
#include <algorithm>
#include <cstring>

#include "shaderbackend/compile/phases.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/copies.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/passes/hw_eval.h"
#include "shaderbackend/passes/redundancy.h"
#include "shaderbackend/passes/value_numbering.h"
#include "shaderbackend/regalloc/values.h"

namespace {

constexpr uint32_t kIdLimit = 0xC5FFF;
constexpr uint32_t kSampEx = 0x80260FF0;
constexpr uint8_t kCandidate = 1, kLive = 2;

uint32_t low(const ScInstruction* n) { return n->opcode & 0xFFFF; }
bool real(const ScInstruction* n) {
  return n && n != scPseudoInstruction(kScPseudoEntry) && n != scPseudoInstruction(kScPseudoExit);
}

bool effectFreeOperation(const ScInstruction* n) {
  const uint32_t l = low(n);
  if (n->opcode & kScOpBranch) return false;
  if (l < 0x0E00) return true;
  if (l >= 0x0F00 && l <= 0x0FFF) return n->opcode != kSampEx;
  return (l >= 0x1100 && l <= 0x1107) || (l >= 0x1400 && l <= 0x1441);
}

bool isCandidate(const ScInstruction* n) {
  if (!n->writesDest() || !effectFreeOperation(n)) return false;
  if (n->dst.kind != kScKindGeneral || n->dst.relBase != -1 || n->dst.reg > kIdLimit - 3)
    return false;
  if (n->groupFlags & (kScGroupNext | kScGroupPair | kScGroupCarry)) return false;
  if (n->prev && n->prev->groupedWithNext()) return false;
  if (n->passFlags1 & kScKeepInstruction) return false;
  for (const ScOperand& s : n->src)
    if (s.kind == kScKindFixed62 || s.kind == kScKindSpecial4) return false;
  return !n->chainLink && !n->indexUser;
}

struct Edge {
  uint32_t reader;  // node index of the reading candidate
  ScInstruction* def;
};

struct Pass {
  ScCompileState* state;
  uint8_t* marks = nullptr;        // per node index
  uint32_t capacity = 0;
  Edge* edges = nullptr;
  uint32_t edgeCount = 0;
  uint32_t* firstEdge = nullptr;   // per node index + 1: edges of one reader
  ScInstruction** work = nullptr;  // live candidates whose reads are pending
  uint32_t workCount = 0;
  uint8_t* needed = nullptr;       // per node index: components some live reader reads
  uint8_t* defined = nullptr;      // per node index: components with a value

  ~Pass() {
    scFree(state->host, marks);
    scFree(state->host, edges);
    scFree(state->host, firstEdge);
    scFree(state->host, work);
    scFree(state->host, needed);
    scFree(state->host, defined);
  }

  template <typename F>
  void forEachBlock(F&& f) {
    ScProgram* program = state->program;
    for (uint32_t p = 0; p < state->phaseCount && program->phases; ++p) {
      ScPhase& ph = program->phases[p];
      for (uint32_t b = kScFirstBlock; ph.blocks && b < ph.blockCount && ph.blocks[b].valid; ++b)
        if (!ph.blocks[b].skip) f(p, b, ph.blocks[b]);
    }
  }

  bool tracked(const ScInstruction* n) const { return n->index < capacity; }
  uint8_t mark(const ScInstruction* n) const { return tracked(n) ? marks[n->index] : 0; }

  void makeLive(ScInstruction* d) {
    if (mark(d) != kCandidate) return;
    marks[d->index] = kLive;
    work[workCount++] = d;
  }

  uint32_t alloc(void** out, uint32_t bytes) {
    *out = nullptr;
    if (scAlloc(state->host, bytes ? bytes : 4, out) != kScOk || !*out) return kScOutOfMemory;
    return kScOk;
  }

  uint32_t markCandidates() {
    capacity = scChunkedArrayCapacity(&state->nodeArray);
    void* m = nullptr;
    if (alloc(&m, capacity) != kScOk) return kScOutOfMemory;
    marks = static_cast<uint8_t*>(m);
    memset(marks, 0, capacity);
    uint32_t candidates = 0;
    forEachBlock([&](uint32_t, uint32_t, ScBlock& b) {
      for (ScInstruction* n = b.first; n; n = n == b.last ? nullptr : n->next)
        if (tracked(n) && isCandidate(n)) {
          marks[n->index] = kCandidate;
          ++candidates;
        }
    });
    // Nodes other nodes point at (index and address computations, payload
    // owners) stay: their results are read through the links.
    forEachBlock([&](uint32_t, uint32_t, ScBlock& b) {
      for (ScInstruction* n = b.first; n; n = n == b.last ? nullptr : n->next) {
        const ScInstruction* linked[] = {n->resourceIndex,     n->samplerIndex,
                                         n->dst.addressLink,   n->src[0].addressLink,
                                         n->src[1].addressLink, n->src[2].addressLink,
                                         n->groupOwner,        n->chainLink,
                                         n->indexUser};
        for (const ScInstruction* l : linked)
          if (real(l) && tracked(l)) marks[l->index] = 0;
      }
    });
    void* w = nullptr;
    if (alloc(&w, candidates * uint32_t(sizeof(ScInstruction*))) != kScOk) return kScOutOfMemory;
    work = static_cast<ScInstruction**>(w);
    return kScOk;
  }

  // The reads of candidates become edges; reads by everything else make
  // their definitions live at once.
  uint32_t collectEdges() {
    ScValueTables& t = state->program->classTables[kScClassTemp];
    ScValue* values = scValueRecords(&t.values);
    ScUse* uses = scUseRecords(&t.uses);
    const uint32_t nv = t.values.count, nu = t.uses.count;
    void* e = nullptr;
    void* f = nullptr;
    if (alloc(&e, nu * uint32_t(sizeof(Edge))) != kScOk) return kScOutOfMemory;
    edges = static_cast<Edge*>(e);
    if (alloc(&f, (capacity + 1) * 4) != kScOk) return kScOutOfMemory;
    firstEdge = static_cast<uint32_t*>(f);
    for (uint32_t v = 0; v < nv; ++v) {
      ScInstruction* def = values[v].def;
      if (!real(def) || mark(def) != kCandidate) continue;
      for (uint32_t u = values[v].firstUse, s = 0; u < nu && s <= nu; ++s, u = uses[u].nextUse) {
        ScInstruction* reader = uses[u].instr;
        if (real(reader) && mark(reader) != 0) {
          if (edgeCount < nu) edges[edgeCount++] = Edge{reader->index, def};
        } else {
          makeLive(def);
        }
      }
    }
    std::sort(edges, edges + edgeCount,
              [](const Edge& a, const Edge& b) { return a.reader < b.reader; });
    uint32_t k = 0;
    for (uint32_t i = 0; i <= capacity; ++i) {
      while (k < edgeCount && edges[k].reader < i) ++k;
      firstEdge[i] = k;
    }
    return kScOk;
  }

  void propagate() {
    while (workCount > 0) {
      const ScInstruction* r = work[--workCount];
      for (uint32_t k = firstEdge[r->index]; k < firstEdge[r->index + 1]; ++k)
        makeLive(edges[k].def);
    }
  }

  // A block keeps its last instruction, so no block is emptied: where every
  // instruction of a block would go, the last one is made live, and with it
  // the definitions it reads, so that what stays never reads a removed
  // result.
  void keepBlockEnds() {
    forEachBlock([&](uint32_t, uint32_t, ScBlock& block) {
      if (!block.first || !block.last) return;
      for (ScInstruction* n = block.first; n; n = n == block.last ? nullptr : n->next)
        if (mark(n) != kCandidate && !scIsMoveIntoItself(n)) return;
      makeLive(block.last);
    });
    propagate();
  }

  // Narrows what live samples, input loads and interpolations write to the
  // components a live instruction reads: the trailing components of a
  // sample's write mask and of the others' component counts (vertex programs keep their loads whole, pixel
  // programs up to 0xFFFF0103 their interpolations).
  uint32_t trim() {
    void* a = nullptr;
    void* b = nullptr;
    if (alloc(&a, capacity) != kScOk || alloc(&b, capacity) != kScOk) {
      scFree(state->host, b);
      needed = static_cast<uint8_t*>(a);
      return kScOutOfMemory;
    }
    needed = static_cast<uint8_t*>(a);
    defined = static_cast<uint8_t*>(b);
    memset(needed, 0, capacity);
    memset(defined, 0, capacity);
    ScValueTables& t = state->program->classTables[kScClassTemp];
    ScValue* values = scValueRecords(&t.values);
    ScUse* uses = scUseRecords(&t.uses);
    const uint32_t nv = t.values.count, nu = t.uses.count;
    for (uint32_t v = 0; v < nv; ++v) {
      const ScInstruction* def = values[v].def;
      if (!real(def) || mark(def) != kLive || values[v].component > 3) continue;
      const uint8_t bit = uint8_t(1u << values[v].component);
      defined[def->index] |= bit;
      for (uint32_t u = values[v].firstUse, s = 0; u < nu && s <= nu; ++s, u = uses[u].nextUse)
        if (!real(uses[u].instr) || mark(uses[u].instr) != kCandidate) needed[def->index] |= bit;
    }
    const uint32_t type = state->versionWord >> 16;
    const bool keepLoads = type == kScProgramVertex;
    const bool keepInterpolations = type == kScProgramPixel && state->versionWord <= 0xFFFF0103u;
    forEachBlock([&](uint32_t, uint32_t, ScBlock& block) {
      for (ScInstruction* n = block.first; n; n = n == block.last ? nullptr : n->next) {
        if (mark(n) != kLive) continue;
        const uint32_t l = low(n), want = needed[n->index];
        if (l >= 0x0F00 && l <= 0x0FFF) {
          const uint32_t mask = n->componentMask & 0xF;
          // Only where the encoded mask is the written one and every written
          // component has its value.
          if ((n->resourceField & 0xF) != mask || defined[n->index] != mask) continue;
          // Components past the last one read go; those between read ones
          // stay written.
          uint32_t upTo = 0;
          for (uint32_t c = 0; c < 4; ++c)
            if (want >> c & 1) upTo = (2u << c) - 1;
          const uint32_t narrowed = mask & upTo;
          if (narrowed == 0 || narrowed == mask) continue;
          n->componentMask = (n->componentMask & ~0xFu) | narrowed;
          n->resourceField = uint8_t((n->resourceField & ~0xFu) | narrowed);
          trimmed = true;
          continue;
        }
        const bool load = l >= 0x1100 && l <= 0x1107 && !keepLoads;
        const bool interpolation = l >= 0x1400 && l <= 0x1441 && !keepInterpolations;
        if (!load && !interpolation) continue;
        const uint32_t count = (n->extraComponents & 3) + 1;
        if (n->extraComponents > 3 || defined[n->index] != (1u << count) - 1) continue;
        uint32_t keep = 1;
        for (uint32_t c = 1; c < count; ++c)
          if (want >> c & 1) keep = c + 1;
        if (keep < count) {
          n->extraComponents = keep - 1;
          trimmed = true;
        }
      }
    });
    return kScOk;
  }
  bool trimmed = false;

  // Removes the unmarked candidates and the moves into themselves; 1 when
  // something went.
  bool removeDead() {
    bool removed = false;
    forEachBlock([&](uint32_t p, uint32_t b, ScBlock& block) {
      for (ScInstruction* n = block.first; n;) {
        ScInstruction* next = n == block.last ? nullptr : n->next;
        const bool dead = mark(n) == kCandidate || scIsMoveIntoItself(n);
        if (dead && block.first != block.last) {
          scRemoveInstruction(state, p, b, n);
          removed = true;
        }
        n = next;
      }
    });
    return removed;
  }
};

// ---- sample sinking ----------------------------------------------------------------------
//
// A sample whose results are all read in one later block of its loop, a
// block with a single predecessor, moves to the start of that block, so it
// runs only where its results are needed. Its coordinates are copied to a
// fresh temporary first when anything between its old and new place may
// write them (a call or a relatively addressed write counts as writing
// them). In pixel programs only samples without implicit derivatives move:
// under a branch the derivatives would be taken over other lanes.

constexpr uint32_t kFmov = 0x80030c04, kJump = 0x80401f08;
constexpr uint32_t kFlowLoopHead = 6, kFlowLoopBack = 7, kFixedPredicate = 6144;

bool isSample(const ScInstruction* n) {
  return real(n) && low(n) >= 0x0F00 && low(n) <= 0x0FFF;
}
bool mayClobberAll(const ScInstruction* n) {
  const uint32_t l = low(n);
  return n->flowKind == kScFlowCall || n->flowKind == kScFlowCallIndirect || l == 0x1911 ||
         l == 0x1913 || l == 0x1921 || (n->writesDest() && n->dst.relBase != -1);
}

struct Sinker {
  ScCompileState* state;
  ScValue* values = nullptr;
  ScUse* uses = nullptr;
  ScWeb* webs = nullptr;
  uint32_t valueCount = 0, useCount = 0, webCount = 0;

  bool movable(const ScInstruction* s) const {
    if (!(s->opcode & (1u << 21)) || !isSample(s) || s->opcode == kSampEx) return false;
    if ((state->versionWord >> 16) == kScProgramPixel && !scSampleHasExplicitLevel(s->opcode))
      return false;
    if (s->dst.kind != kScKindGeneral || s->dst.relBase != -1 || s->dst.reg > kIdLimit - 3)
      return false;
    // Only the fixed predicate 6144 may guard it (nothing between may write
    // that, see sink()).
    for (const ScGuard& g : s->predicates)
      if (g.predUsed && g.predReg != kFixedPredicate) return false;
    if (s->groupFlags & (kScGroupNext | kScGroupPair | kScGroupCarry)) return false;
    if ((s->prev && s->prev->groupedWithNext()) || (s->passFlags1 & kScKeepInstruction))
      return false;
    if (s->resourceIndex || s->samplerIndex || s->chainLink || s->indexUser) return false;
    const ScOperand& c = s->src[0];
    if ((s->opcode & 0x20000) && (c.kind != kScKindGeneral || c.relBase != -1)) return false;
    const ScOperand& r = s->src[1];
    if ((s->opcode & 0x40000) && r.kind != kScKindImmediate && r.kind != kScKindNull) return false;
    return true;
  }

  // The one block of the phase all of the sample's results are read in, or -1.
  int32_t readingBlock(const ScInstruction* s) const {
    int32_t block = -1;
    const uint32_t mask = s->componentMask & 0xF;
    for (uint32_t i = 0; i <= s->extraComponents && i < 4; ++i) {
      if (!(mask >> i & 1)) continue;
      const uint32_t id = (s->dst.reg & ~3u) | ((s->dst.reg + i) & 3);
      const uint32_t v = scFindRegisterValue(state, id, s, 1);
      if (v >= valueCount || values[v].def != s) return -1;
      const uint32_t w = values[v].web;
      if (w >= webCount || webs[w].firstValue != v || values[v].webNext != kScNone) return -1;
      uint32_t steps = 0;
      for (uint32_t u = values[v].firstUse; u != kScNone; u = uses[u].nextUse) {
        if (u >= useCount || ++steps > useCount) return -1;
        const ScInstruction* reader = uses[u].instr;
        if (!real(reader) || isSample(reader) || reader->phaseIndex != s->phaseIndex) return -1;
        if (block >= 0 && int32_t(reader->blockIndex) != block) return -1;
        block = int32_t(reader->blockIndex);
      }
    }
    return block;
  }

  // Whether anything from `s` up to `end` may write the fixed predicate.
  static bool fixedPredicateWritten(const ScInstruction* s, const ScInstruction* end) {
    for (const ScInstruction* n = s->next; n && n != end; n = n->next)
      if (mayClobberAll(n) || scIsWrittenBetween(n, n->next, kFixedPredicate, kScKindPredicate))
        return true;
    return false;
  }

  bool acceptsSample(uint32_t phase, uint32_t from, int32_t to) const {
    ScPhase& ph = state->program->phases[phase];
    if (to <= int32_t(from) || uint32_t(to) >= ph.blockCount) return false;
    const ScBlock& b = ph.blocks[from];
    const ScBlock& t = ph.blocks[to];
    if (!t.valid || t.skip || !t.first || t.kind == kFlowLoopHead || t.kind == kFlowLoopBack)
      return false;
    uint32_t preds = 0;
    for (int32_t p : t.pred)
      if (p >= 0) {
        if (p == 0) return false;
        ++preds;
      }
    if (preds != 1) return false;
    // Never into a loop the sample is not in, nor out of one.
    if (t.loopDepth != b.loopDepth || t.enclosingLoop != b.enclosingLoop) return false;
    // Only block-ending branches may name the new place.
    for (const ScInstruction* n = ph.first; n; n = n->next)
      if (n->auxTarget == t.first || n->loopEnd == t.first) return false;
    return true;
  }

  uint32_t sink(uint32_t phase, uint32_t from, ScInstruction* s, uint32_t to) {
    ScPhase& ph = state->program->phases[phase];
    ScBlock& t = ph.blocks[to];
    ScInstruction* oldFirst = t.first;
    // The coordinates must reach the new place unchanged.
    bool written = false;
    const uint32_t readMask = s->addressMask() ? s->addressMask() : 0xF;
    ScOperand& c = s->src[0];
    if (s->opcode & 0x20000)
      for (const ScInstruction* n = s->next; n && n != oldFirst && !written; n = n->next) {
        if (mayClobberAll(n)) written = true;
        for (uint32_t k = 0; k < 4 && !written; ++k)
          if (readMask >> k & 1)
            written = scIsWrittenBetween(n, n->next, (c.reg & ~3u) | ((c.reg + k) & 3), c.kind);
      }
    if (written) {
      uint32_t temp = 0;
      if (const uint32_t st = scNewPassTemporary(state, 0, &temp); st != kScOk) return st;
      ScInstruction* at = s;
      if (scLinkInstruction(&at, state, nullptr, 1) != kScOk) return kScOutOfMemory;
      at->opcode = kFmov;
      at->dst.kind = kScKindGeneral;
      at->dst.reg = temp;
      at->src[0] = c;
      uint32_t highest = 0;
      for (uint32_t k = 0; k < 4; ++k)
        if (readMask >> k & 1) highest = k;
      at->extraComponents = highest;
      at->markFlags = uint8_t(at->markFlags | (s->markFlags & kScMarkSigned));
      c.reg = temp;
      c.kind = kScKindGeneral;
      c.modifier = 0;
      c.latencyFlags = uint8_t(c.latencyFlags & ~kScOperandScalar);
    }
    scMoveInstructionToBlock(state, phase, from, s, to, oldFirst->prev);
    t.first = s;
    s->phaseIndex = phase;
    s->blockIndex = to;
    scRetargetBranches(state, phase, oldFirst, s);
    return kScOk;
  }

  uint32_t run() {
    scSelectRegisterClass(state, kScClassTemp);
    uint32_t st = scResetRegisterValues(state);
    if (int32_t(st) >= 0) st = scRebuildRegisterValues(state);
    scFreeBlockWorkArrays(state);
    if (int32_t(st) < 0) return st;
    ScValueTables& tables = state->program->classTables[kScClassTemp];
    values = scValueRecords(&tables.values);
    uses = scUseRecords(&tables.uses);
    webs = scWebRecords(&tables.webs);
    valueCount = tables.values.count;
    useCount = tables.uses.count;
    webCount = tables.webs.count;
    ScProgram* program = state->program;
    bool moved = false;
    for (uint32_t p = 0; p < state->phaseCount && program->phases; ++p) {
      ScPhase& ph = program->phases[p];
      for (uint32_t b = kScFirstBlock; ph.blocks && b < ph.blockCount && ph.blocks[b].valid; ++b) {
        ScBlock& block = ph.blocks[b];
        if (block.skip || !block.first || block.first == block.last) continue;
        ScInstruction* s = block.last;
        if (s->isBranch() || s->opcode == kJump) s = s->prev;
        // The block's first instruction stays, so the block keeps one.
        for (ScInstruction* prev = nullptr; s && s != block.first; s = prev) {
          prev = s->prev;
          if (s == block.last || !movable(s)) continue;
          const int32_t to = readingBlock(s);
          if (to < 0 || !acceptsSample(p, b, to)) continue;
          bool guarded = false;
          for (const ScGuard& g : s->predicates) guarded |= g.predUsed != 0;
          if (guarded && fixedPredicateWritten(s, ph.blocks[to].first)) continue;
          if (const uint32_t r = sink(p, b, s, uint32_t(to)); r != kScOk) return r;
          moved = true;
        }
      }
    }
    if (moved) state->stateFlags |= kScStateRebuildValues;
    return kScOk;
  }
};

// ---- uniform flow -----------------------------------------------------------------------
//
// Ifs and loops whose branch conditions are the same for every lane keep
// their branches when divergent flow is predicated: such an if's branch
// becomes kind 2 and its blocks are marked. A condition is uniform when the
// values it reads are each the only value of their web and come from
// immediates or constants, directly or through adds of immediates (a loop
// counter). A definition counts only outside every if, loop and switch not
// marked uniform (the loop being tested aside): one made under a divergent
// branch differs between lanes.

constexpr uint32_t kIb = 0x86061912, kB = 0x82061910, kFxtfl = 0x80830c08, kFaddOp = 0x80070800,
                   kIadd = 0x8d0f0884, kIaddi = 0x8c8b0c84;
constexpr uint32_t kKindIfBool = 1, kKindIfUniform = 2, kKindIfCompare = 3, kKindBreakGuard = 4,
                   kKindElse = 5, kKindRepHead = 8, kKindRepBack = 9, kKindBreak = 10,
                   kKindContinue = 11, kKindSwitch = 12, kKindSwitchBreak = 14,
                   kKindReturn = 17;
constexpr uint32_t kUniformDepth = 16;

struct UniformFlow {
  ScCompileState* state;
  ScValue* values = nullptr;
  ScWeb* webs = nullptr;
  uint32_t valueCount = 0, webCount = 0;
  uint32_t phase = 0;
  int32_t testedLoop = -1;  // the loop whose own condition is being tested
  bool changed = false;
  bool reaimed = false;     // a break was re-aimed: the blocks are built again
  // The last instructions of the marked blocks: a rebuild clears the marks,
  // which are then set again on the blocks these end.
  ScInstruction** markedEnds = nullptr;
  uint32_t markedCount = 0, markedCapacity = 0;

  ScPhase& ph() const { return state->program->phases[phase]; }
  bool validBlock(int32_t b) const {
    return b >= int32_t(kScFirstBlock) && uint32_t(b) < ph().blockCount && ph().blocks[b].valid;
  }
  static uint32_t kindOf(const ScBlock& b) { return b.last ? b.last->flowKind : 0; }
  bool marked(int32_t b) const { return ph().blocks[b].predication.noPredication != 0; }
  void mark(int32_t b) {
    if (!validBlock(b) || ph().blocks[b].predication.noPredication) return;
    ph().blocks[b].predication.noPredication = 1;
    if (ScInstruction* last = ph().blocks[b].last; last && markedCount < markedCapacity)
      markedEnds[markedCount++] = last;
  }
  // The block whose last instruction is `n`, or -1.
  int32_t blockEndingWith(const ScInstruction* n) const {
    if (!n || n->phaseIndex != phase || !validBlock(int32_t(n->blockIndex))) return -1;
    return ph().blocks[n->blockIndex].last == n ? int32_t(n->blockIndex) : -1;
  }
  // The last block of the construct block h opens (its if and else parts,
  // its loop body up to the closing block), or -1.
  int32_t constructEnd(int32_t h) const {
    const ScBlock& b = ph().blocks[h];
    const ScInstruction* t = b.last ? b.last->target : nullptr;
    if (!t || t->phaseIndex != phase || int32_t(t->blockIndex) <= h) return -1;
    int32_t end = int32_t(t->blockIndex) - 1;
    const uint32_t k = kindOf(b);
    if (k == kKindIfBool || k == kKindIfUniform || k == kKindIfCompare || k == kKindBreakGuard) {
      const ScBlock& e = ph().blocks[end];
      if (kindOf(e) == kKindElse && e.last->target && e.last->target->phaseIndex == phase &&
          int32_t(e.last->target->blockIndex) > end)
        end = int32_t(e.last->target->blockIndex) - 1;
    }
    return end;
  }
  // Whether block d lies in an if, loop or switch that is not marked.
  bool divergent(int32_t d) const {
    for (int32_t h = kScFirstBlock; h < d && validBlock(h); ++h) {
      const uint32_t k = kindOf(ph().blocks[h]);
      const bool opens = k == kKindIfBool || k == kKindIfUniform || k == kKindIfCompare ||
                         k == kKindBreakGuard || k == kFlowLoopHead || k == kKindRepHead ||
                         k == kKindSwitch;
      if (!opens || h == testedLoop || marked(h)) continue;
      const int32_t end = constructEnd(h);
      if (end < 0 || d <= end) return true;
    }
    return false;
  }

  bool soleValueOfWeb(uint32_t v) const {
    const uint32_t w = values[v].web;
    return w < webCount && webs[w].firstValue == v && values[v].webNext == kScNone;
  }

  bool uniformValue(uint32_t v, uint32_t start, uint32_t depth) const {
    if (v >= valueCount || depth > kUniformDepth) return false;
    const ScInstruction* d = values[v].def;
    if (!real(d) || d->phaseIndex != phase || divergent(int32_t(d->blockIndex))) return false;
    for (const ScGuard& g : d->predicates)
      if (g.predUsed) return false;
    const ScOperand& a = d->src[0];
    if ((d->opcode == kFmov || d->opcode == kFxtfl) && a.relBase == -1 &&
        (a.kind == kScKindImmediate || a.kind == kScKindConstant))
      return true;
    if (d->opcode != kFaddOp && d->opcode != kIadd && d->opcode != kIaddi) return false;
    if (d->extraComponents != 0 || a.kind != kScKindGeneral || a.relBase != -1 ||
        d->src[1].kind != kScKindImmediate || d->srcShift != 0)
      return false;
    const uint32_t sv = scLookupRegisterValue(state, a.reg, d, 1);
    if (sv >= valueCount || values[sv].web >= webCount) return false;
    uint32_t steps = 0;
    for (uint32_t u = webs[values[sv].web].firstValue; u != kScNone; u = values[u].webNext) {
      if (u >= valueCount || ++steps > valueCount) return false;
      if (u == v || u == start) continue;
      if (!uniformValue(u, start, depth + 1)) return false;
    }
    return true;
  }

  // The compare sources of a branch: immediates, constants, or uniform
  // temporaries that are the only value of their web.
  // An if's sources must each be the only value of their web; a loop's
  // compare reads every value of the web (the counter's start and steps).
  bool uniformSources(const ScInstruction* n, bool sole = true) const {
    const uint32_t reads = scInstructionReadMask(n);
    for (uint32_t i = 0; i < 3; ++i) {
      if (!(reads >> i & 1)) continue;
      const ScOperand& o = n->src[i];
      if (o.kind == kScKindImmediate || (o.kind == kScKindConstant && o.relBase == -1)) continue;
      if (o.kind != kScKindGeneral || o.relBase != -1) return false;
      const uint32_t v = scLookupRegisterValue(state, o.reg, n, 1);
      if (v >= valueCount || values[v].web >= webCount) return false;
      if (sole) {
        if (!soleValueOfWeb(v) || !uniformValue(v, v, 0)) return false;
        continue;
      }
      uint32_t steps = 0;
      for (uint32_t u = webs[values[v].web].firstValue; u != kScNone; u = values[u].webNext)
        if (u >= valueCount || ++steps > valueCount || !uniformValue(u, u, 0)) return false;
    }
    for (const ScGuard& g : n->predicates)
      if (g.predUsed) return false;
    return true;
  }

  // A loop (head h, closing block c) whose own branches are uniform: every
  // if and predicated-break guard directly in it, no switch.
  bool loopRegionUniform(int32_t h, int32_t c) const {
    for (int32_t x = h + 1; x <= c; ++x) {
      const ScBlock& b = ph().blocks[x];
      if (b.enclosingLoop != h) continue;
      const uint32_t k = kindOf(b);
      if (k >= kKindSwitch && k <= kKindSwitchBreak) return false;
      // Its ifs and break guards may test the loop's counter.
      if ((k == kKindIfCompare || k == kKindBreakGuard) && !uniformSources(b.last, false))
        return false;
      // A break must be able to leave for the instruction after the closing
      // block; one aimed elsewhere is re-aimed there once the loop is marked.
      if (k == kKindBreak && !afterLoop(c)) return false;
    }
    return true;
  }

  // The instruction after the loop's closing block c, in this phase, or null.
  ScInstruction* afterLoop(int32_t c) const {
    ScInstruction* n = ph().blocks[c].last ? ph().blocks[c].last->next : nullptr;
    return real(n) && n->phaseIndex == phase ? n : nullptr;
  }

  void markIf(int32_t b) {
    ScBlock& block = ph().blocks[b];
    block.last->flowKind = kKindIfUniform;
    block.kind = kKindIfUniform;
    mark(b);
    const ScInstruction* t = block.last->target;
    if (t && t->prev && t->prev->flowKind == kKindElse) mark(blockEndingWith(t->prev));
    changed = true;
  }

  void walkPhase() {
    int32_t lastSkip = -1;  // the block the last skip of the phase went on at
    for (int32_t b = kScFirstBlock; validBlock(b);) {
      ScBlock& block = ph().blocks[b];
      if (block.skip || !block.last) {
        ++b;
        continue;
      }
      const ScInstruction* last = block.last;
      const uint32_t k = kindOf(block);
      // A switch: on where the last skip went on when that lies ahead, else
      // the rest of the phase stays as it is.
      if (k >= kKindSwitch && k <= kKindSwitchBreak) {
        if (lastSkip <= b) return;
        b = lastSkip;
        continue;
      }
      if (k == kKindIfBool || (k == kKindIfCompare && last->opcode == kIb && uniformSources(last))) {
        markIf(b);
        ++b;
        continue;
      }
      if (k == kKindIfCompare || k == kKindBreakGuard) {
        // Nothing inside a divergent if is uniform: on after it.
        const int32_t end = constructEnd(b);
        b = end > b ? end + 1 : b + 1;
        lastSkip = b;
        continue;
      }
      if (k == kFlowLoopHead || k == kKindRepHead) {
        const int32_t end = constructEnd(b);
        const int32_t closing = end;
        const uint32_t closeKind = closing > b ? kindOf(ph().blocks[closing]) : 0;
        bool uniform = (last->opcode == kIb || last->opcode == kB) && closing > b &&
                       (closeKind == kFlowLoopBack || closeKind == kKindRepBack);
        if (uniform) {
          testedLoop = b;
          const bool compares = last->condition != 0 && last->condition != 7;
          uniform = (!compares || uniformSources(last, false)) && loopRegionUniform(b, closing);
          testedLoop = -1;
        }
        if (!uniform) {
          b = closing > b ? closing + 1 : b + 1;
          lastSkip = b;
          continue;
        }
        mark(b);
        mark(closing);
        ScInstruction* after = afterLoop(closing);
        for (int32_t x = b + 1; x < closing; ++x) {
          ScBlock& xb = ph().blocks[x];
          const uint32_t xk = kindOf(xb);
          if (xb.enclosingLoop != b || (xk != kKindBreak && xk != kKindContinue)) continue;
          mark(x);
          // A kept branch leaves the loop directly, not through its closing
          // sequence; the block builder must not send it back there.
          if (xk == kKindBreak && after && xb.last->target != after) {
            xb.last->target = after;
            xb.last->auxTarget = nullptr;
            after->markFlags = uint8_t(after->markFlags | kScMarkBranchTarget);
            reaimed = true;
          }
        }
        changed = true;
        ++b;
        continue;
      }
      ++b;
    }
  }

  uint32_t run() {
    ScProgram* program = state->program;
    ScPhase& main = program->phases[0];
    for (uint32_t b = kScFirstBlock; main.blocks && b < main.blockCount && main.blocks[b].valid; ++b)
      if (kindOf(main.blocks[b]) == kKindReturn) return kScOk;
    scSelectRegisterClass(state, kScClassTemp);
    uint32_t st = scResetRegisterValues(state);
    if (int32_t(st) >= 0) st = scRebuildRegisterValues(state);
    scFreeBlockWorkArrays(state);
    if (int32_t(st) < 0) return st;
    ScValueTables& tables = program->classTables[kScClassTemp];
    values = scValueRecords(&tables.values);
    webs = scWebRecords(&tables.webs);
    valueCount = tables.values.count;
    webCount = tables.webs.count;
    uint32_t blocks = 0;
    for (uint32_t p = 0; p < state->phaseCount; ++p) blocks += program->phases[p].blockCount;
    void* mem = nullptr;
    if (scAlloc(state->host, (blocks + 1) * uint32_t(sizeof(ScInstruction*)), &mem) != kScOk || !mem)
      return kScOutOfMemory;
    markedEnds = static_cast<ScInstruction**>(mem);
    markedCapacity = blocks + 1;
    for (phase = 0; phase < state->phaseCount; ++phase)
      if (program->phases[phase].blocks) walkPhase();
    if (reaimed) st = rebuildAndMarkAgain();
    scFree(state->host, markedEnds);
    markedEnds = nullptr;
    return int32_t(st) < 0 ? st : kScOk;
  }

  // The blocks and control-flow graphs are derived again from the re-aimed
  // branches; the marks go back on the blocks the marked ones ended with.
  uint32_t rebuildAndMarkAgain() {
    ScProgram* program = state->program;
    scResetCallGraph(state);
    for (uint32_t p = 0; p < state->phaseCount; ++p) {
      if (const uint32_t st = scBuildPhaseBlocks(state, p, 0); int32_t(st) < 0) return st;
      if (const uint32_t st = scBuildPhaseCfg(state, p); int32_t(st) < 0) return st;
    }
    for (uint32_t i = 0; i < markedCount; ++i) {
      const ScInstruction* n = markedEnds[i];
      if (n->phaseIndex >= state->phaseCount) continue;
      ScPhase& p = program->phases[n->phaseIndex];
      if (p.blocks && n->blockIndex < p.blockCount && p.blocks[n->blockIndex].valid)
        p.blocks[n->blockIndex].predication.noPredication = 1;
    }
    return kScOk;
  }
};

// Calls: the program body's marker, or an edge of the call graph.
bool programHasCalls(const ScCompileState* state) {
  const ScProgram* p = state->program;
  if (p->hasCalls) return true;
  for (uint32_t i = 0; p->phases && i < state->phaseCount; ++i)
    if (p->phases[i].calleeHead >= 0) return true;
  return false;
}

}  // namespace

uint32_t scEliminateDeadCode(ScCompileState* state) {
  if (!state || !state->program) return kScOk;
  uint32_t st = kScOk;
  {
    Pass pass{state};
    scSelectRegisterClass(state, kScClassTemp);
    st = scResetRegisterValues(state);
    if (int32_t(st) >= 0) st = scRebuildRegisterValues(state);
    // A rebuild that failed leaves its work arrays behind.
    if (int32_t(st) < 0) scFreeBlockWorkArrays(state);
    if (int32_t(st) >= 0) {
      scFreeBlockWorkArrays(state);
      st = pass.markCandidates();
      if (st == kScOk) st = pass.collectEdges();
      if (st == kScOk) {
        pass.propagate();
        pass.keepBlockEnds();
        st = pass.trim();
        if (st == kScOk && (pass.removeDead() || pass.trimmed))
          state->stateFlags |= kScStateRebuildValues;
      }
      const bool calls = programHasCalls(state);
      if (st == kScOk && (state->options >> 35 & 1) && calls) st = Sinker{state}.run();
      if (st == kScOk && (state->options >> 39 & 1) && calls) st = UniformFlow{state}.run();
      if (st == kScOk && calls) scSelectRegisterClass(state, kScClassTemp);
    }
  }
  for (uint32_t c = kScClassPredicate; c < kScRegisterClasses; ++c) {
    scSelectRegisterClass(state, c);
    scFreeRegisterTables(state);
  }
  return int32_t(st) < 0 ? st : kScOk;
}
