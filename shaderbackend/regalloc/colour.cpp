// Predicate and temporary colouring: build the class's graph, cost its
// nodes, simplify and select, then write the hardware registers into the
// webs. Predicates without a colour are spilled and the allocation starts
// again; temporaries without one (or above the limit) are spilled once.
#include "shaderbackend/regalloc/colour.h"

#include <cstring>

#include "shaderbackend/ir/memory.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/regalloc/io_layout.h"
#include "shaderbackend/regalloc/liveness.h"
#include "shaderbackend/regalloc/rebuild.h"
#include "shaderbackend/regalloc/spill.h"
#include "shaderbackend/regalloc/values.h"

namespace {

// The fixed predicate ids advance in steps of four, and predicateAttempt turns them straight into
// register numbers from 12 up: 5136 gives 12 and 5140 gives 13.
constexpr uint32_t kFixedPredicateFirst = 5136, kFixedPredicateLast = 5152;
constexpr uint32_t kInputIdEnd = 0xC7000;
constexpr uint32_t kProgramCompute = 0xFFFA, kProgramGeometry = 0xFFFD, kProgramHull = 0xFFFC,
                   kProgramDomain = 0xFFFB;
constexpr uint32_t kOpIld = 0x1100, kOpIldIvol = 0x1107, kOpEmitClr = 0x1808;

uint32_t programType(const ScCompileState* state) { return state->versionWord >> 16; }

ScWeb* webs(ScCompileState* state) { return scWebRecords(state->program->curWebTable); }
ScValue* values(ScCompileState* state) { return scValueRecords(state->program->curValueTable); }
ScUse* uses(ScCompileState* state) { return scUseRecords(state->program->curUseTable); }

// The shift binds tighter than the mask, so this reads (flags >> shift) & 0x3F. The result can be
// 0; pickArray and UsedColours::markNode count such a group as one register wide.
uint32_t groupWidth(uint32_t flags) { return flags >> kScValueWidthShift & 0x3F; }

bool isInput(const ScGraphNode& n) {
  return (n.valueFlags & kScValueFixed) && n.registerId >= kScIdInputBase &&
         n.registerId < kInputIdEnd;
}
// There is no upper bound, so ids in the patch range pass as outputs too; signatureEntry later
// sorts them into the patch table.
bool isOutput(const ScGraphNode& n) {
  return (n.valueFlags & kScValueFixed) && n.registerId >= kScIdOutputBase;
}

// The set holds the nodes coloured since it was last cleared, which scColourTempGraph does before
// it starts, so a bit here means the colour belongs to the current selection.
bool isColoured(const ScInterferenceGraph* g, uint32_t n) {
  return g->colouredSet[n / 32] >> (n % 32) & 1;
}

// Simplification takes nodes out of the graph without touching the matrix:
// the nodes it has taken out are kept in a set of their own (a neighbour in
// that set no longer counts), and the degrees as built are saved and put
// back afterwards.
struct Simplify {
  uint32_t* gone = nullptr;     // row words; bit n: node n taken out
  uint32_t* degrees = nullptr;  // node count entries
  uint32_t* block = nullptr;
};

// Both arrays share one allocation: first one bit per node, then one saved degree per node. On
// failure s->block stays null, which makes a later endSimplify do nothing.
uint32_t beginSimplify(ScCompileState* state, const ScInterferenceGraph* g, Simplify* s) {
  const uint32_t words = scGraphRowWords(g);
  const uint32_t bytes = (words + g->nodeCount) * 4;
  void* p = nullptr;
  if (scAlloc(state->host, bytes ? bytes : 4, &p) != kScOk) return kScOutOfMemory;
  s->block = static_cast<uint32_t*>(p);
  s->gone = s->block;
  s->degrees = s->block + words;
  memset(s->gone, 0, size_t(words) * 4);
  for (uint32_t i = 0; i < g->nodeCount; ++i) s->degrees[i] = g->nodes[i].degree;
  return kScOk;
}

bool isGone(const Simplify& s, uint32_t n) { return s.gone[n / 32] >> (n % 32) & 1; }

// Takes n out: every neighbour still in the graph loses one degree; n is
// marked removed with degree 0.
void takeOut(ScInterferenceGraph* g, Simplify* s, uint32_t n) {
  if (n >= g->capacity) return;
  if (!isGone(*s, n)) {
    scForEachRowWord(g, n, [&](uint32_t w, uint32_t row) {
      // Neighbours already taken out are masked off because their degree no longer matters and
      // must not drop below zero. Clearing the lowest set bit each round visits every remaining
      // neighbour once.
      for (uint32_t bits = row & ~s->gone[w]; bits; bits &= bits - 1) {
        const uint32_t j = w * 32 + uint32_t(__builtin_ctz(bits));
        if (j != n) --g->nodes[j].degree;
      }
    });
    s->gone[n / 32] |= 1u << (n % 32);
  }
  // The removed state and the gone set can differ: scColourTempGraph marks a load's address
  // removed without calling this method, so that node's neighbours go on counting it in their
  // degrees.
  g->nodes[n].state |= kScNodeRemoved;
  g->nodes[n].degree = 0;
}

// The ordinary nodes still to simplify, lowest degree first and, among
// equal degrees, lowest index first: a binary heap that keeps each node's
// place, so that a node whose degree changed moves to its new place.
struct DegreeHeap {
  // Degrees are read from the graph at comparison time, not copied. Any change to the degree of a
  // node in the heap must therefore be followed by moved() before another change is made, or the
  // heap order breaks.
  const ScInterferenceGraph* g = nullptr;
  uint32_t* heap = nullptr;
  uint32_t* place = nullptr;  // per node: its index in heap, kScNone outside
  uint32_t size = 0;

  bool before(uint32_t a, uint32_t b) const {
    const uint32_t da = g->nodes[a].degree, db = g->nodes[b].degree;
    return da < db || (da == db && a < b);
  }
  void put(uint32_t at, uint32_t n) {
    heap[at] = n;
    place[n] = at;
  }
  void up(uint32_t at) {
    const uint32_t n = heap[at];
    while (at > 0 && before(n, heap[(at - 1) / 2])) {
      put(at, heap[(at - 1) / 2]);
      at = (at - 1) / 2;
    }
    put(at, n);
  }
  void down(uint32_t at) {
    const uint32_t n = heap[at];
    for (;;) {
      uint32_t child = 2 * at + 1;
      if (child >= size) break;
      // The smaller of the two children has to come up, otherwise the new parent would sort after
      // its other child.
      if (child + 1 < size && before(heap[child + 1], heap[child])) ++child;
      if (!before(heap[child], n)) break;
      put(at, heap[child]);
      at = child;
    }
    put(at, n);
  }
  void push(uint32_t n) {
    put(size++, n);
    up(size - 1);
  }
  // After node n's degree changed.
  void moved(uint32_t n) {
    if (place[n] == kScNone) return;
    // A changed degree can call for a move in either direction. At most one of the two calls moves
    // the node, and place[n] is read again because up() may have changed it.
    up(place[n]);
    down(place[n]);
  }
  void remove(uint32_t n) {
    const uint32_t at = place[n];
    if (at == kScNone) return;
    place[n] = kScNone;
    // When the removed node sat in the last slot, shrinking the heap is enough and there is no
    // hole to fill.
    if (at == --size) return;
    const uint32_t last = heap[size];
    // The last entry fills the hole. It comes from another branch of the tree, so it may belong
    // above or below this place, and both directions are tried.
    put(at, last);
    up(at);
    down(place[last]);
  }
};

// Puts the degrees as built back and frees the set.
void endSimplify(ScCompileState* state, ScInterferenceGraph* g, Simplify* s) {
  if (!s->block) return;
  // The degrees fell to 0 during simplification, so the saved ones must go back before anything
  // after the colouring reads them.
  for (uint32_t i = 0; i < g->nodeCount; ++i) g->nodes[i].degree = s->degrees[i];
  scFree(state->host, s->block);
  *s = Simplify{};
}

// The spill candidate: the smallest cost per degree among the nodes still
// in the graph with a non-zero degree and none of the excluded flags, ties
// to the lowest index; when none qualifies, the first node still in the
// graph (so every step takes a node); -1 when every node is removed.
int32_t spillCandidate(const ScInterferenceGraph* g, uint32_t excluded) {
  uint32_t best = 0xFFFFFFFFu;
  int32_t pick = -1;
  for (uint32_t i = 0; i < g->nodeCount; ++i) {
    const ScGraphNode& n = g->nodes[i];
    if ((n.state & kScNodeRemoved) || !n.degree || (n.valueFlags & excluded)) continue;
    // Integer division makes near values tie: costs 7 and 4 at degree 4 both give 1, and the lower
    // index wins. A cost of 12 at degree 4 gives 3 and is preferred to a cost of 5 at degree 1.
    const uint32_t q = n.spillCost / n.degree;
    if (q < best) {
      best = q;
      pick = int32_t(i);
    }
  }
  if (pick >= 0) return pick;
  // This is reached when what remains has degree 0 or carries an excluded flag. Returning such a
  // node keeps the caller's loop moving until the graph is empty.
  for (uint32_t i = 0; i < g->nodeCount; ++i)
    if (!(g->nodes[i].state & kScNodeRemoved)) return int32_t(i);
  return -1;
}

}  // namespace

uint32_t scPredicateRegisterOfColour(uint32_t colour, uint32_t reduced) {
  // Register 7 is skipped because predicateAttempt gives it to kScFreePredicateId. Colours 0 to 5
  // become registers 1 to 6, and colour 6 becomes 8.
  uint32_t r = colour + 1 < 7 ? colour + 1 : colour + 2;
  // With the reduced set, registers 6 to 9 are left out: colour 4 stays at 5, colour 5 moves from
  // 6 to 10, and colour 9 moves from 11 to 15.
  if (reduced && r > 5) r += 4;
  return r;
}

uint32_t scTempRegisterLimit(const ScCompileState* state, uint32_t* limit) {
  *limit = kScTempLimit;
  if (programType(state) != kProgramCompute) return kScOk;
  const uint64_t threads =
      uint64_t(state->threadGroup[0]) * state->threadGroup[1] * state->threadGroup[2];
  // A zero in any thread group dimension makes the product zero, which would lead to a division by
  // zero below.
  if (!threads) return kScBadProgram;
  const uint64_t warps = (threads + 31) / 32;
  // The limit counts components, four to a register. A group of 1024 threads fills 32 warps of 32,
  // so q is 1536 / 32 = 48, or 12 registers. Small groups give a large q, and the default limit
  // stays.
  const uint64_t q = 1536 / warps;
  if (q <= kScTempLimit) *limit = uint32_t((q + 3) & ~uint64_t(3));
  return kScOk;
}

int32_t scFindUseNode(ScCompileState* state, uint32_t id, const ScInstruction* instr,
                      uint32_t byUse) {
  // The path goes from the register read to its value, then to the value's web and the web's node.
  // The node field is filled when the graph's nodes are set up, so the result means nothing before
  // that.
  const uint32_t v = scLookupRegisterValue(state, id, instr, byUse);
  if (v == kScNone) return -1;
  const uint32_t w = values(state)[v].web;
  if (w == kScNone || w >= state->program->curWebTable->count) return -1;
  return int32_t(webs(state)[w].node);
}

// ---- predicates ----

uint32_t scPickPredicateColour(ScCompileState*, ScInterferenceGraph* graph, uint32_t node,
                               uint32_t budget) {
  // Neighbours not yet coloured hold -1 and do not count. Fixed predicates carry their colour from
  // the start and so block it from the first pick on.
  uint64_t used = 0;
  scForEachNeighbour(graph, node, [&](uint32_t j) {
    if (j < graph->nodeCount && j != node && graph->nodes[j].colour >= 0)
      used |= uint64_t(1) << (uint32_t(graph->nodes[j].colour) % 64);
  });
  for (uint32_t c = 0; c < budget && c < 64; ++c)
    if (!(used >> c & 1)) {
      graph->nodes[node].colour = int32_t(c);
      scMarkNodeColoured(graph, node);
      return 1;
    }
  return 0;
}

uint32_t scColourPredicateGraph(ScCompileState* state, ScInterferenceGraph* graph,
                                uint32_t budget) {
  void* p = nullptr;
  if (scAlloc(state->host, (graph->capacity ? graph->capacity : 1) * 4, &p) != kScOk)
    return kScOutOfMemory;
  uint32_t* stack = static_cast<uint32_t*>(p);
  Simplify m;
  if (beginSimplify(state, graph, &m) != kScOk) {
    scFree(state->host, stack);
    return kScOutOfMemory;
  }
  // Nodes with these flags are passed over by the cheap sweep and by the cost choice; they leave
  // the graph through the fallback in spillCandidate.
  const uint32_t excluded = kScValueVector | kScValueFixed;
  uint32_t top = 0, left = 0;
  for (uint32_t i = 0; i < graph->nodeCount; ++i)
    if (!(graph->nodes[i].state & kScNodeRemoved)) ++left;
  auto take = [&](uint32_t i) {
    // Fixed predicates already have a colour, so they are taken out without going on the stack;
    // selection must not give them another one.
    if (graph->nodes[i].colour < 0 && top < graph->capacity) stack[top++] = i;
    takeOut(graph, &m, i);
    --left;
  };
  while (left) {
    bool taken = false;
    for (uint32_t i = 0; i < graph->nodeCount; ++i) {
      const ScGraphNode& n = graph->nodes[i];
      // A node with fewer neighbours than there are colours will find a free one whatever its
      // neighbours get, so it can leave the graph first. Each removal lowers other degrees, which
      // may bring later nodes of the same sweep under the budget.
      if ((n.state & kScNodeRemoved) || n.degree >= budget || (n.valueFlags & excluded)) continue;
      take(i);
      taken = true;
    }
    if (taken) continue;
    // No node is below the budget, so one is taken out at a risk. It goes on the stack like the
    // others, and is spilled only if its neighbours really use up the colours during selection.
    const int32_t c = spillCandidate(graph, excluded);
    if (c < 0) break;
    take(uint32_t(c));
  }
  endSimplify(state, graph, &m);
  graph->spilledCount = 0;
  while (top) {
    // Nodes are coloured in the reverse of the order they were taken out, so those that left last,
    // from the crowded core of the graph, choose first.
    const uint32_t i = stack[--top];
    if (!scPickPredicateColour(state, graph, i, budget) && graph->nodes[i].colour < 0) {
      graph->nodes[i].state |= kScNodeSpilled;
      ++graph->spilledCount;
    }
  }
  scFree(state->host, stack);
  return graph->spilledCount ? kScNotColoured : kScOk;
}

namespace {

// One predicate attempt after the tables are rebuilt: 0 when coloured,
// kScNotColoured after a spill (retry), else a failure status.
uint32_t predicateAttempt(ScCompileState* state) {
  ScProgram* program = state->program;
  ScValueTables& t = program->classTables[kScClassPredicate];
  ScInterferenceGraph graph{};
  graph.nodeCount = program->curWebTable->count;
  graph.vectorWebs = t.vectorWebs;
  graph.fixedWebs = t.fixedWebs;
  uint32_t st = scAllocInterferenceGraph(state, &graph);
  if (st != kScOk) return st;
  ScWeb* w = webs(state);
  const ScValue* v = values(state);
  for (uint32_t i = 0; i < graph.nodeCount; ++i) {
    ScGraphNode& n = graph.nodes[i];
    const ScValue& first = v[w[i].firstValue];
    // Webs and nodes share their index here. scFindUseNode relies on this field to get from a
    // register read to its node.
    w[i].node = i;
    n.web = i;
    n.registerId = first.id;
    n.valueFlags = first.flags;
    n.group = first.group;
    n.colour = -1;
    n.state = 0;
    n.degree = 0;
    // The colour of a fixed predicate is its register number, and is not passed through
    // scPredicateRegisterOfColour when the result is written.
    if (first.id >= kFixedPredicateFirst && first.id <= kFixedPredicateLast)
      n.colour = int32_t(12 + (first.id - kFixedPredicateFirst) / 4);
  }
  st = scComputeValueLiveness(state);
  if (st == kScOk) st = scBuildInterferenceGraph(state, &graph);
  if (st == kScOk) st = scComputeSpillCosts(state, &graph);
  if (st == kScOk) {
    const bool reduced = state->reducedPredicate != 0;
    const bool fixed = program->flagByte & kScProgramFixedPredicate;
    // The full 14 colours reach registers 1 to 6 and 8 to 15. When fixed predicates are in use the
    // last four colours go, so 10 colours end at register 11, just below the fixed ones at 12. The
    // reduced set keeps 10 colours, or 6 beside fixed predicates, which gives registers 1 to 5 and
    // 10.
    const uint32_t budget = (reduced ? 10 : 14) - (fixed ? 4 : 0);
    state->predicateRegisterLimit = (reduced ? 11 : 15) - (fixed ? 4 : 0);
    st = scColourPredicateGraph(state, &graph, budget);
    if (st == kScOk) {
      for (uint32_t i = 0; i < graph.nodeCount; ++i) {
        const ScGraphNode& n = graph.nodes[i];
        uint32_t r;
        if (n.registerId == kScFreePredicateId) {
          // This id takes the register that the colour mapping leaves free, whatever colour its
          // node received.
          r = 7;
        } else if (n.registerId >= kFixedPredicateFirst && n.registerId <= kFixedPredicateLast) {
          r = uint32_t(n.colour);
        } else {
          r = scPredicateRegisterOfColour(uint32_t(n.colour), reduced);
          if (r > state->highestPredicateRegister) state->highestPredicateRegister = r;
        }
        w[n.web].colour = r;
      }
    } else if (st == kScNotColoured) {
      const uint32_t spill = scSpillPredicates(state, &graph);
      // After a successful spill st stays kScNotColoured, which tells scAllocatePredicateRegisters
      // to rebuild the tables and try again.
      if (spill != kScOk) st = spill;
    }
  }
  scFreeBlockWorkArrays(state);
  scFreeInterferenceGraph(state, &graph);
  return st;
}

}  // namespace

uint32_t scAllocatePredicateRegisters(ScCompileState* state) {
  // The class must be selected first: the table helpers used below read the program's current
  // tables.
  scSelectRegisterClass(state, kScClassPredicate);
  // The counter is set once, outside the loop, so that a new attempt does not start it over.
  state->spillCounter = kScFirstSpillSlot;
  scFreeRegisterTables(state);
  scFreeBlockWorkArrays(state);
  // Every spill rewrites the spilled webs into short ranges, so a program
  // that still does not colour after this many attempts never will.
  for (uint32_t attempt = 0; attempt < kScPredicateAttempts; ++attempt) {
    uint32_t st = scResetRegisterValues(state);
    if (st == kScOk) st = scRebuildRegisterValues(state);
    // A status counts as a failure when its top bit is set; other non-zero values do not stop the
    // allocation here.
    if (st & 0x80000000u) {
      scFreeBlockWorkArrays(state);
      return st;
    }
    if (!state->program->curValueTable->count) {
      scFreeBlockWorkArrays(state);
      return kScOk;
    }
    st = predicateAttempt(state);
    if (st != kScNotColoured) return st;
    // The spill changed the instructions, so the values and webs no longer describe the program
    // and are built anew by the next attempt.
    scFreeRegisterTables(state);
  }
  return kScLimit;
}

// ---- temporaries ----

namespace {

struct UsedColours {
  // A temporary colour is 4 * register + component. Colour 22 is register 5, component 2, and sets
  // bit 5 of bits[2].
  uint64_t bits[4] = {0, 0, 0, 0};  // per component, bit r for register r

  void mark(uint32_t c) {
    if (c / 4 < 64) bits[c % 4] |= uint64_t(1) << (c / 4);
  }
  // Registers from 64 up do not fit the masks and are reported as used, which keeps the searches
  // that ask here from choosing them.
  bool has(uint32_t c) const { return c / 4 >= 64 || (bits[c % 4] >> (c / 4) & 1); }
  // A neighbour's colour with the span it covers.
  void markNode(const ScGraphNode& n) {
    const uint32_t c = uint32_t(n.colour);
    const uint32_t s = groupWidth(n.valueFlags);
    if (n.valueFlags & kScValueGrouped) {
      // An array covers whole consecutive registers: a width of 2 at colour 8 marks colours 8 to
      // 15.
      for (uint32_t k = 0; k < 4 * (s ? s : 1); ++k) mark(c + k);
    } else if ((n.valueFlags & kScValueLoad) && s > 1) {
      // The span of a load wraps inside its register, matching the layout pickVector hands out:
      // colour 6 with a span of 3 marks 6, 7 and 4.
      for (uint32_t k = 0; k < s && k < 4; ++k) mark((c & ~3u) | ((c + k) & 3));
    } else {
      mark(c);
    }
  }
};

// The colours of the coloured nodes interfering with `node` (only those
// coloured in this selection when `thisSelection`).
void collectUsed(const ScInterferenceGraph* g, uint32_t node, bool thisSelection,
                 UsedColours* used) {
  scForEachNeighbour(g, node, [&](uint32_t j) {
    if (j >= g->nodeCount || j == node || g->nodes[j].colour < 0) return;
    if (thisSelection && !isColoured(g, j)) return;
    used->markNode(g->nodes[j]);
  });
}

ScSignatureEntry* signatureEntry(ScCompileState* state, uint32_t id) {
  ScSignatureTable* t;
  uint32_t base;
  if (id < kInputIdEnd) {
    t = &state->inputTable;
    base = kScIdInputBase;
  } else if (id < kScIdPatchBase) {
    t = &state->outputTable;
    base = kScIdOutputBase;
  } else {
    t = &state->patchTable;
    base = kScIdPatchBase;
  }
  // Four ids make one table entry, and the low two bits choose the component. An entry beyond the
  // table gives null, which callers must check.
  const uint32_t entry = (id - base) / 4;
  if (entry >= kScInputRegisters) return nullptr;
  return &t->entries[entry][id & 3];
}

bool pickOutput(ScCompileState* state, ScInterferenceGraph* g, uint32_t node, uint32_t budget) {
  ScGraphNode& n = g->nodes[node];
  ScSignatureEntry* e = signatureEntry(state, n.registerId);
  if (!e) return false;
  // The location may have been set beforehand, or by an earlier component of the same output
  // register in the code below.
  if (e->location != kScNone) {
    n.colour = int32_t(e->location);
    return true;
  }
  const bool hull = programType(state) == kProgramHull;
  UsedColours used;
  const uint32_t reg = n.registerId & ~3u;
  for (uint32_t i = 0; i < g->nodeCount; ++i) {
    const ScGraphNode& m = g->nodes[i];
    if (isOutput(m) && m.colour >= 0) used.markNode(m);
    // The whole register is claimed at once, so the neighbours of all its component nodes matter,
    // not just those of this node.
    if ((m.registerId & ~3u) != reg) continue;
    scForEachNeighbour(g, i, [&](uint32_t j) {
      if (j >= g->nodeCount || j == i) return;
      const ScGraphNode& o = g->nodes[j];
      if (o.colour >= 0) {
        used.markNode(o);
      } else if (hull && (o.valueFlags & kScValueFixed)) {
        const ScSignatureEntry* oe = signatureEntry(state, o.registerId);
        if (oe && oe->location != kScNone) used.mark(oe->location);
      }
    });
  }
  for (uint32_t r = 0; 4 * r < budget && r < 64; ++r) {
    if (used.has(4 * r) || used.has(4 * r + 1) || used.has(4 * r + 2) || used.has(4 * r + 3))
      continue;
    n.colour = int32_t(4 * r + (n.registerId & 3));
    // Reserving all four locations makes the other components follow into the same register. If
    // register 3 is free and this is component 2, the node gets colour 14 and the row gets 12 to
    // 15.
    ScSignatureEntry* row = e - (n.registerId & 3);
    for (uint32_t k = 0; k < kScComponents; ++k) row[k].location = 4 * r + k;
    return true;
  }
  return false;
}

bool pickArray(ScCompileState* state, ScInterferenceGraph* g, uint32_t node, uint32_t budget) {
  ScGraphNode& n = g->nodes[node];
  UsedColours used;
  collectUsed(g, node, false, &used);
  const uint32_t span = 4 * (groupWidth(n.valueFlags) ? groupWidth(n.valueFlags) : 1);
  // The base moves a whole register at a time and the full span must be free. With a width of 2
  // and a neighbour on colour 5, bases 0 and 4 both cover it, so the first fit is 8.
  for (uint32_t e = 0; e + span < budget; e += 4) {
    bool free = true;
    for (uint32_t k = 0; k < span && free; ++k) free = !used.has(e + k);
    if (!free) continue;
    n.colour = int32_t(e);
    // The array's record must learn the base as well as the node.
    if (ScIndexableTemp* rec = scFindOperandArray(state, n.group)) rec->baseRegister = e;
    return true;
  }
  return false;
}

// Some value of the web is defined by an input load outside a geometry
// program, or read by EMITCLR: the group starts at component 0.
bool startsAtComponent0(ScCompileState* state, uint32_t web) {
  const bool geometry = programType(state) == kProgramGeometry;
  const ScValue* v = values(state);
  const ScUse* u = uses(state);
  for (uint32_t x = webs(state)[web].firstValue; x != kScNone; x = v[x].webNext) {
    const ScInstruction* d = v[x].def;
    // The signed test on the pointer refuses null and marker values with the top bit set before
    // the opcode is read.
    if (!geometry && reinterpret_cast<intptr_t>(d) > 0 && scOpLow(d->opcode) >= kOpIld &&
        scOpLow(d->opcode) <= kOpIldIvol)
      return true;
    for (uint32_t k = v[x].firstUse; k != kScNone; k = u[k].nextUse) {
      const ScInstruction* r = u[k].instr;
      if (reinterpret_cast<intptr_t>(r) > 0 && scOpLow(r->opcode) == kOpEmitClr) return true;
    }
  }
  return false;
}

bool pickVector(ScCompileState* state, ScInterferenceGraph* g, uint32_t node, uint32_t budget) {
  int32_t members[4];
  scFindGroupNodes(g, g->nodes[node].group, members);
  UsedColours used[4];
  bool start0 = false;
  for (uint32_t p = 0; p < 4; ++p) {
    if (members[p] < 0) continue;
    // Each member is checked against its own neighbours only, so two groups can share a register
    // when their interfering members land on different components.
    collectUsed(g, uint32_t(members[p]), false, &used[p]);
    start0 = start0 || startsAtComponent0(state, g->nodes[members[p]].web);
  }
  for (uint32_t i = 0; i < budget; i += start0 ? 4 : 1) {
    uint32_t e[4];
    bool ok = true;
    for (uint32_t p = 0; p < 4; ++p) {
      // Without the component 0 rule the group may start anywhere and wraps inside one register: i
      // = 6 places the members on 6, 7, 4 and 5. With the rule i moves in steps of four, and
      // member p sits on component p.
      e[p] = start0 ? i + p : (i & ~3u) | ((i + p) & 3);
      if (members[p] >= 0 && used[p].has(e[p])) ok = false;
    }
    if (!ok) continue;
    for (uint32_t p = 0; p < 4; ++p)
      if (members[p] >= 0) {
        g->nodes[members[p]].colour = int32_t(e[p]);
        scMarkNodeColoured(g, uint32_t(members[p]));
      }
    return true;
  }
  return false;
}

bool pickOrdinary(ScInterferenceGraph* g, uint32_t node, uint32_t budget) {
  UsedColours used;
  collectUsed(g, node, true, &used);
  uint32_t best = kScNone;
  for (uint32_t c = 0; c < 4; ++c) {
    const uint64_t free = ~used.bits[c];
    // Counting the trailing zeros of 0 is undefined, so a component with no free register is left
    // out.
    if (!free) continue;
    // This is the lowest free register for the component. If component 0 is first free in register
    // 2 and component 1 in register 1, the candidates are 8 and 5, and 5 wins.
    const uint32_t candidate = 4 * uint32_t(__builtin_ctzll(free)) + c;
    if (candidate < best) best = candidate;
  }
  if (best >= budget) return false;
  g->nodes[node].colour = int32_t(best);
  return true;
}

}  // namespace

uint32_t scPickTempColour(ScCompileState* state, ScInterferenceGraph* graph, uint32_t node,
                          uint32_t budget) {
  ScGraphNode& n = graph->nodes[node];
  bool ok;
  // Inputs are not searched for: they take the location in the signature table or fail. Inputs and
  // outputs are tested before the group flags so that their fixed places take precedence.
  if (isInput(n)) {
    const ScSignatureEntry* e = signatureEntry(state, n.registerId);
    ok = e && e->location != kScNone;
    if (ok) n.colour = int32_t(e->location);
  } else if (isOutput(n)) {
    ok = pickOutput(state, graph, node, budget);
  } else if (n.valueFlags & kScValueGrouped) {
    ok = pickArray(state, graph, node, budget);
  } else if (n.valueFlags & kScValueVector) {
    ok = pickVector(state, graph, node, budget);
  } else {
    ok = pickOrdinary(graph, node, budget);
  }
  if (!ok) return 0;
  scMarkNodeColoured(graph, node);
  return 1;
}

uint32_t scColourTempGraph(ScCompileState* state, ScInterferenceGraph* graph, uint32_t budget) {
  const uint32_t count = graph->nodeCount;
  const uint32_t cap = graph->capacity ? graph->capacity : 1;
  const uint32_t rowWords = scGraphRowWords(graph) ? scGraphRowWords(graph) : 1;
  // The done array is indexed by group number, so it needs one more byte than the highest group of
  // a vector node.
  uint32_t groups = 1;
  for (uint32_t i = 0; i < count; ++i)
    if ((graph->nodes[i].valueFlags & kScValueVector) && graph->nodes[i].group + 1u > groups)
      groups = graph->nodes[i].group + 1u;
  void *ps = nullptr, *pd = nullptr, *pc = nullptr;
  Simplify m;
  // beginSimplify comes last in the chain, so when a step fails there is no Simplify block to
  // release.
  if (scAlloc(state->host, cap * 4, &ps) != kScOk || scAlloc(state->host, groups, &pd) != kScOk ||
      scAlloc(state->host, rowWords * 4, &pc) != kScOk ||
      beginSimplify(state, graph, &m) != kScOk) {
    scFree(state->host, ps);
    scFree(state->host, pd);
    scFree(state->host, pc);
    return kScOutOfMemory;
  }
  uint32_t* stack = static_cast<uint32_t*>(ps);
  uint8_t* done = static_cast<uint8_t*>(pd);
  uint32_t* candidates = static_cast<uint32_t*>(pc);
  memset(done, 0, groups);
  memset(candidates, 0, rowWords * 4);
  memset(graph->colouredSet, 0, scGraphRowWords(graph) * 4);
  for (uint32_t i = 0; i < count; ++i) {
    graph->nodes[i].state &= uint8_t(~kScNodeRemoved);
    graph->nodes[i].colour = -1;
  }
  const uint32_t kinds = kScValueVector | kScValueFixed | kScValueGrouped;
  const uint32_t others = graph->vectorWebs + graph->fixedWebs + graph->arrayWebs;
  // The stack has two parts. Slots below k are for ordinary nodes; groups, arrays, outputs and
  // inputs go from k up. With 10 nodes, 3 of them vector and 2 fixed, k is 5. The upper part is
  // emptied first, so the constrained nodes choose their registers before the ordinary ones.
  const uint32_t k = count > others ? count - others : 0;
  uint32_t top = k;
  auto pushHigh = [&](uint32_t i) {
    if (top < cap) stack[top++] = i;
  };
  auto dropCandidate = [&](uint32_t i) { candidates[i / 32] &= ~(1u << (i % 32)); };

  // Group entries: vector nodes of plain groups in index order, then of
  // load-defined groups in reverse order, each with the load's address.
  auto takeGroup = [&](uint32_t i) {
    ScGraphNode& n = graph->nodes[i];
    // One entry stands for the whole group because pickVector colours its members together. Groups
    // with the flagged state are left for a later pass, which puts them nearer the top of the
    // stack.
    if (done[n.group] || (n.state & (kScNodeRemoved | kScNodeFlaggedDef))) return;
    done[n.group] = 1;
    pushHigh(i);
    const ScWeb& w = webs(state)[n.web];
    if (!w.loadDefined) return;
    const ScValue* v = values(state);
    uint32_t pick = kScNone;
    for (uint32_t x = w.firstValue; x != kScNone; x = v[x].webNext) {
      // The search stops at the first value with longLatency equal to 1; if there is none, the
      // last value of the web is used.
      pick = x;
      if (v[x].longLatency == 1) break;
    }
    if (pick == kScNone) return;
    const ScInstruction* d = v[pick].def;
    if (reinterpret_cast<intptr_t>(d) <= 0 || d->src[0].kind != kScKindGeneral) return;
    const int32_t a = scFindUseNode(state, d->src[0].reg, d, 1);
    if (a < 0 || uint32_t(a) >= count || (graph->nodes[a].state & kScNodeRemoved)) return;
    // The address is pushed after its load's group and so is popped, and coloured, before it.
    pushHigh(uint32_t(a));
    if (graph->nodes[a].valueFlags & kScValueVector) done[graph->nodes[a].group] = 1;
    // An ordinary address node leaves the candidates here, or it would go on the stack a second
    // time from the simplification loop.
    graph->nodes[a].state |= kScNodeRemoved;
    dropCandidate(uint32_t(a));
  };
  for (uint32_t i = 0; i < count; ++i) {
    const ScGraphNode& n = graph->nodes[i];
    // A node can already be removed at this point, when the group of a lower index took it as its
    // load address.
    if (!(n.valueFlags & kinds) && !(n.state & kScNodeRemoved))
      candidates[i / 32] |= 1u << (i % 32);
    if ((n.valueFlags & kScValueVector) && !(n.valueFlags & kScValueLoad)) takeGroup(i);
  }
  // Counting down while pushing means that these groups are popped in ascending order.
  for (uint32_t i = count; i-- > 0;)
    if ((graph->nodes[i].valueFlags & kScValueVector) && (graph->nodes[i].valueFlags & kScValueLoad))
      takeGroup(i);

  // Simplification of the ordinary nodes, lowest degree first (ties to the
  // lowest index), from a heap of the candidates when there is memory for
  // one, else by scanning them.
  DegreeHeap heap;
  void* ph = nullptr;
  // Failing to get this memory is not an error. The scan below picks the same node as the heap,
  // lowest degree and then lowest index, so the colouring does not depend on it.
  if (scAlloc(state->host, 2 * cap * 4, &ph) == kScOk && ph) {
    heap.g = graph;
    heap.heap = static_cast<uint32_t*>(ph);
    heap.place = heap.heap + cap;
    for (uint32_t i = 0; i < cap; ++i) heap.place[i] = kScNone;
    for (uint32_t w = 0; w < rowWords; ++w)
      for (uint32_t bits = candidates[w]; bits; bits &= bits - 1) {
        const uint32_t i = 32 * w + uint32_t(__builtin_ctz(bits));
        if (i < cap) heap.push(i);
      }
  }
  uint32_t low = 0;
  for (uint32_t step = 0; step < k; ++step) {
    int32_t pick = -1;
    uint32_t degree = 0;
    if (heap.heap) {
      if (heap.size) {
        pick = int32_t(heap.heap[0]);
        degree = graph->nodes[pick].degree;
      }
    } else {
      for (uint32_t w = 0; w < rowWords; ++w)
        for (uint32_t bits = candidates[w]; bits; bits &= bits - 1) {
          const uint32_t i = 32 * w + uint32_t(__builtin_ctz(bits));
          if (pick < 0 || graph->nodes[i].degree < degree) {
            pick = int32_t(i);
            degree = graph->nodes[i].degree;
          }
        }
    }
    // Groups, arrays, inputs and outputs are not taken out of the graph and keep counting in these
    // degrees, since they hold their colours before any ordinary node chooses. When even the
    // lowest degree reaches the budget, the node with the smallest cost per degree goes instead.
    if (pick < 0 || degree >= budget) {
      int32_t c = -1;
      uint32_t best = 0xFFFFFFFFu;
      for (uint32_t i = 0; i < count; ++i) {
        const ScGraphNode& n = graph->nodes[i];
        if ((n.state & kScNodeRemoved) || !n.degree || (n.valueFlags & kinds)) continue;
        if (n.spillCost / n.degree < best) {
          best = n.spillCost / n.degree;
          c = int32_t(i);
        }
      }
      if (c < 0) c = pick;
      if (c < 0) break;  // every ordinary node is out of the graph
      pick = c;
    }
    if (low < k) stack[low++] = uint32_t(pick);
    // The heap must drop the node before takeOut changes the degrees, while its order still
    // matches them.
    if (heap.heap) heap.remove(uint32_t(pick));
    takeOut(graph, &m, uint32_t(pick));
    dropCandidate(uint32_t(pick));
    if (heap.heap && uint32_t(pick) < cap) {
      // The neighbours still in the graph lost a degree each: the heap takes
      // the changes one at a time, so that it is in order at every step.
      auto forEachNeighbour = [&](auto&& f) {
        scForEachRowWord(graph, uint32_t(pick), [&](uint32_t w, uint32_t row) {
          for (uint32_t bits = row & ~m.gone[w]; bits; bits &= bits - 1) {
            const uint32_t j = 32 * w + uint32_t(__builtin_ctz(bits));
            if (heap.place[j] != kScNone) f(j);
          }
        });
      };
      // takeOut lowered all these degrees at once, while moved() expects a single entry out of
      // place. The degrees are first raised to what the heap was ordered by, then lowered one by
      // one with a move after each.
      forEachNeighbour([&](uint32_t j) { ++graph->nodes[j].degree; });
      forEachNeighbour([&](uint32_t j) {
        --graph->nodes[j].degree;
        heap.moved(j);
      });
    }
  }
  scFree(state->host, ph);

  // Arrays, outputs, inputs and the flagged groups above the rest.
  if (graph->arrayWebs)
    for (uint32_t i = 0; i < count; ++i)
      if (graph->nodes[i].valueFlags & kScValueGrouped) pushHigh(i);
  // Later pushes are popped earlier, so flagged groups choose first, then inputs, outputs, arrays
  // and finally the other groups.
  for (uint32_t i = 0; i < count; ++i)
    if (isOutput(graph->nodes[i])) pushHigh(i);
  for (uint32_t i = 0; i < count; ++i)
    if (isInput(graph->nodes[i])) pushHigh(i);
  for (uint32_t i = 0; i < count; ++i) {
    const ScGraphNode& n = graph->nodes[i];
    if ((n.valueFlags & kScValueVector) && (n.state & kScNodeFlaggedDef) && !done[n.group]) {
      done[n.group] = 1;
      pushHigh(i);
    }
  }

  // Selection. The members of each group are looked up once: the nodes'
  // groups and flags stay as they are until the colouring ends.
  endSimplify(state, graph, &m);
  memset(done, 0, groups);
  void* pm = nullptr;
  if (scAlloc(state->host, groups * sizeof(int32_t[4]), &pm) == kScOk && pm) {
    auto* members = static_cast<int32_t(*)[4]>(pm);
    // Filling with 0xFF bytes makes every member -1, the mark for a component the group does not
    // have.
    memset(members, 0xFF, groups * sizeof(int32_t[4]));
    for (uint32_t i = 0; i < count && i < graph->capacity; ++i) {
      const ScGraphNode& n = graph->nodes[i];
      const uint32_t component = n.valueFlags >> kScValueOffsetShift & 0x1FF;
      if ((n.valueFlags & kScValueVector) && component < 4 && n.group < groups) members[n.group][component] = int32_t(i);
    }
    graph->groupMembers = members;
    graph->groupMemberCount = groups;
  }
  graph->spilledCount = 0;
  auto select = [&](uint32_t i) {
    ScGraphNode& n = graph->nodes[i];
    const bool vector = n.valueFlags & kScValueVector;
    // A group can be on the stack more than once, for example as the address of a load; after the
    // first success the other entries have nothing left to do.
    if (vector && done[n.group]) return;
    if (scPickTempColour(state, graph, i, budget)) {
      if (vector) done[n.group] = 1;
      return;
    }
    if (vector) {
      int32_t members[4];
      scFindGroupNodes(graph, n.group, members);
      // A group is coloured or spilled as a whole. The state test keeps a member already spilled
      // from being counted twice, and node i itself is counted after the loop.
      for (int32_t x : members)
        if (x >= 0 && uint32_t(x) != i && !(graph->nodes[x].state & kScNodeSpilled)) {
          graph->nodes[x].state |= kScNodeSpilled;
          ++graph->spilledCount;
        }
    }
    n.state |= kScNodeSpilled;
    ++graph->spilledCount;
  };
  while (top > k) select(stack[--top]);
  while (low) select(stack[--low]);
  // The graph outlives this call, so its pointer is cleared before the memory behind it is freed.
  graph->groupMembers = nullptr;
  graph->groupMemberCount = 0;
  scFree(state->host, pm);
  scFree(state->host, stack);
  scFree(state->host, done);
  scFree(state->host, candidates);
  return graph->spilledCount ? kScNotColoured : kScOk;
}

namespace {

// Output set register counts: 4 x the entries of the first 32 with a used
// component, and that rounded up to a register.
void countOutputs(ScSignatureTable* t) {
  uint32_t used = 0;
  for (uint32_t e = 0; e < 32 && e < kScInputRegisters; ++e)
    for (uint32_t c = 0; c < kScComponents; ++c)
      if (t->entries[e][c].flags & 1) {
        // An entry counts once however many of its components are used, and gaps do not count:
        // entries 0 and 5 in use give 8, not 24.
        ++used;
        break;
      }
  t->registerCount = 4 * used;
  t->roundedCount = (t->registerCount + 3) & ~3u;
}

// Token temporaries r0-r63 named as hardware registers take no part.
void markPhysicalTemps(ScCompileState* state) {
  ScProgram* program = state->program;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& ph = program->phases[p];
    for (uint32_t b = kScFirstBlock; b < ph.blockCount && ph.blocks[b].valid; ++b) {
      ScBlock& blk = ph.blocks[b];
      if (blk.skip) continue;
      // The instruction list may run on past the block, so the walk ends at the block's last
      // instruction and not at a null link.
      for (ScInstruction* n = blk.first; n; n = n == blk.last ? nullptr : n->next) {
        // Ids below 256 are the four components of 64 registers. With another operand kind they no
        // longer match kScKindGeneral, the kind that stands for a temporary to be allocated.
        if (n->dst.kind == kScKindGeneral && n->dst.reg < 256) n->dst.kind = 16;
        for (ScOperand& s : n->src)
          if (s.kind == kScKindGeneral && s.reg < 256) s.kind = 16;
      }
    }
  }
}

}  // namespace

uint32_t scAllocateTempRegisters(ScCompileState* state) {
  ScProgram* program = state->program;
  uint32_t limit;
  if (scTempRegisterLimit(state, &limit) != kScOk) return kScBadProgram;
  state->spillCounter = 0;
  countOutputs(&state->outputTable);
  const uint32_t type = programType(state);
  if (type == kProgramHull || type == kProgramDomain) countOutputs(&state->patchTable);
  // This has to come before the values are rebuilt, so that the rebuild already sees the changed
  // operand kinds.
  if (state->declaredTemps == 4096) markPhysicalTemps(state);
  scSelectRegisterClass(state, kScClassTemp);
  scFreeRegisterTables(state);
  scFreeBlockWorkArrays(state);
  uint32_t st = scRebuildClass0Values(state);
  if (st & 0x80000000u) return st;
  // Locations must be in the signature tables before colouring starts, because an input without
  // one cannot be coloured.
  scPrecolourInputs(state);
  scPrecolourOutputs(state, 0);
  if (type == kProgramHull || type == kProgramDomain) scPrecolourOutputs(state, 1);
  if (!program->curValueTable->count) {
    scFreeBlockWorkArrays(state);
    return kScOk;
  }
  ScValueTables& t = program->classTables[kScClassTemp];
  ScInterferenceGraph graph{};
  graph.nodeCount = program->curWebTable->count;
  graph.vectorWebs = t.vectorWebs;
  graph.fixedWebs = t.fixedWebs;
  graph.arrayWebs = t.arrayWebs;
  st = scAllocInterferenceGraph(state, &graph);
  if (st != kScOk) {
    scFreeBlockWorkArrays(state);
    return st;
  }
  ScWeb* w = webs(state);
  const ScValue* v = values(state);
  for (uint32_t i = 0; i < graph.nodeCount; ++i) {
    ScGraphNode& n = graph.nodes[i];
    w[i].node = i;
    uint32_t rep = w[i].firstValue;
    // The flags and group come from the widest value, so that the node reserves room for the
    // largest access; the register id still comes from the first value. Equal widths keep the
    // earlier value.
    for (uint32_t x = w[i].firstValue; x != kScNone; x = v[x].webNext)
      if (groupWidth(v[x].flags) > groupWidth(v[rep].flags)) rep = x;
    n.web = i;
    n.registerId = v[w[i].firstValue].id;
    n.valueFlags = v[rep].flags;
    n.group = v[rep].group;
    n.colour = -1;
    n.state = 0;  // no instruction carries the definition flag
  }
  st = scBuildInterferenceGraph(state, &graph);
  if (st == kScOk) st = scComputeSpillCosts(state, &graph);
  if (st == kScOk) {
    st = scColourTempGraph(state, &graph, kScTempBudget);
    if (st == kScOk || st == kScNotColoured) {
      for (uint32_t i = 0; i < graph.nodeCount; ++i) {
        const ScGraphNode& n = graph.nodes[i];
        if (n.state & kScNodeSpilled) {
          // A spilled web gets no register and does not add to the register count.
          w[n.web].colour = kScNone;
          continue;
        }
        const uint32_t colour = uint32_t(n.colour);
        w[n.web].colour = colour;
        uint32_t last = colour;
        // The count has to reach the end of an array, not just its base: a width of 3 at colour 8
        // ends at 19, which makes the count 20.
        if (n.valueFlags & kScValueGrouped) last += 4 * groupWidth(n.valueFlags) - 1;
        if (last + 1 > state->tempRegisterCount) state->tempRegisterCount = last + 1;
      }
      // The graph is coloured with the general budget, not with the program's own limit. A
      // complete colouring can therefore still use too many registers, and is then spilled as
      // well.
      if (state->tempRegisterCount > limit || st == kScNotColoured) {
        st = scSpillTempRegisters(state, &graph, limit - 4);
        state->tempRegisterCount = limit;
      }
    }
  }
  scFreeBlockWorkArrays(state);
  scFreeInterferenceGraph(state, &graph);
  return st;
}
