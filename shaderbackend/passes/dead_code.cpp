// Dead-code elimination over the hardware instructions of all phases.
//
// Candidates are the instructions whose only effect is the temporaries they
// write: plain arithmetic and moves, samples other than SAMP_EX, input loads
// and interpolations writing temporaries below the array range, outside
// issue groups and carry writers. Everything else is a root. A candidate
// becomes live when a value it defines has a use by a root or by a live
// candidate (the register value tables of class 0 give the uses); the
// candidates left unmarked are removed, and so is every move of a register
// into itself. A block keeps its last instruction, so no block is emptied
// and the control-flow graph stands as it is.
#include <algorithm>
#include <cstring>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/copies.h"
#include "shaderbackend/passes/hw_eval.h"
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
        st = pass.trim();
        if (st == kScOk && (pass.removeDead() || pass.trimmed))
          state->stateFlags |= kScStateRebuildValues;
      }
    }
  }
  for (uint32_t c = kScClassPredicate; c < kScRegisterClasses; ++c) {
    scSelectRegisterClass(state, c);
    scFreeRegisterTables(state);
  }
  return int32_t(st) < 0 ? st : kScOk;
}
