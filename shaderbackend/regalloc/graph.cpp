// The interference graph of the current register class: a bit matrix over
// the web nodes, kept by its used words, with degrees kept as edges come and
// go, and the build that walks every block backwards from its live-out set
// and adds the edges of liveness, component order, issue groups, indexed
// writes, fixed registers, hull control points and long-latency results.
#include "shaderbackend/regalloc/graph.h"

#include <cstring>

#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/regalloc/liveness.h"
#include "shaderbackend/regalloc/values.h"

namespace {

// These are compared with the kind fields of operands. The first and third can be the class type
// of a build; bank and array destinations are indexed writes and take their own paths in
// instructionEdges.
constexpr uint32_t kTypeTemp = 0, kTypeBank = 1, kTypePredicate = 2, kTypeArray = 20;
constexpr uint32_t kInputFirst = 0xC6000, kInputLast = 0xC6FFF;
constexpr uint32_t kOutputFirst = 0xC7000, kOutputSlots = 1024;
constexpr uint32_t kControlPointFirst = 0xC8000, kControlPointSlots = 32;
// Compared with the host's chip family. On this family the interpolation-pair rules are skipped
// and a chain is not widened to its whole issue group.
constexpr uint32_t kChipOwnInputs = 17;
constexpr uint8_t kHullControlPoint = 1u << 3;  // the destination's hull flags byte
constexpr uint8_t kHullSecondMask = 1u << 4;
constexpr uint32_t kLatencyGroups = 8;

// Cuts an opcode word to its low 16 bits, the form in which the predicates below compare it with
// the result of low().
constexpr uint32_t key(uint32_t word) { return word & 0xFFFF; }
uint32_t low(const ScInstruction* n) { return scOpLow(n->opcode); }
bool in(uint32_t l, uint32_t first, uint32_t last) { return l >= first && l <= last; }

bool isSampling(uint32_t l) { return in(l, 0x0F00, 0x0FFF); }
bool isMemoryLoad(uint32_t l) {
  return l == key(schw::kLdt) || l == key(schw::kLdtInd) || l == key(schw::kLdr) ||
         l == key(schw::kLdrInd) || l == key(schw::kLds) || l == key(schw::kLdsInd);
}
bool isGlobalReduction(uint32_t l) { return in(l, key(schw::kGmRedu), key(schw::kGmReduiInd)); }
bool isInterpolation(uint32_t l) {
  return in(l, key(schw::kIntpConst), key(schw::kIntpProgLineari));
}
bool isConstantLoad(uint32_t l) { return in(l, 0x1000, 0x1007); }

// The destination components an instruction writes, as the allocator counts
// them.
bool writesComponent(const ScInstruction* n, uint32_t c) {
  const uint32_t l = low(n);
  if (l == key(schw::kFmac) || l == key(schw::kImac24) || l == key(schw::kImac16) ||
      l == key(schw::kSmRedui) || l == key(schw::kSmReduiInd))
    return c == 0;
  if (l == key(schw::kImul32)) return c < 2;
  // Samples write the components of their write mask; memory loads and
  // reductions those of the memory component mask.
  if (isSampling(l)) return n->componentMask >> c & 1;
  if (isMemoryLoad(l) || isGlobalReduction(l)) return n->sampleWriteMask() >> c & 1;
  // Other opcodes count as writing whatever component is asked for, so callers must bound c by
  // componentCount.
  return true;
}

// The field counts the components beyond the first: 0 gives 1 and 3 gives 4. Larger values are
// held at 4, because component numbers wrap within a group of four ids.
uint32_t componentCount(const ScInstruction* n) {
  return n->extraComponents < 4 ? n->extraComponents + 1 : 4;
}
// Steps c components on from id but stays in its group of four. For an id ending in 6 and c = 3,
// the base is 4 and (6 + 3) & 3 is 1, so the result ends in 5, not 9.
uint32_t componentId(uint32_t id, uint32_t c) { return (id & ~3u) | ((id + c) & 3); }
uint32_t readId(const ScOperand& s, uint32_t c) {
  // A scalar operand supplies the same register to every component, so c must not move its id.
  return (s.latencyFlags & kScOperandScalar) ? s.reg : componentId(s.reg, c);
}
// Bits 17 and 18 of the opcode word say whether sources 0 and 1 are read. Source 2 has no such bit
// here and is decided from the low opcode alone.
bool readsSource(const ScInstruction* n, uint32_t i) {
  if (i == 0) return n->opcode & (1u << 17);
  if (i == 1) return n->opcode & (1u << 18);
  const uint32_t l = low(n);
  return l < 1024 || in(l, 6154, 6157);
}

bool isLongLatency(const ScInstruction* n) {
  // The opcodes whose results latencyRule keeps apart from later writes, and whose writes
  // latencyEdges looks for. In the range that starts at kSmRdCont, only even opcodes qualify.
  const uint32_t l = low(n);
  return l == key(schw::kItml) || l == key(schw::kLd) ||
         (isSampling(l) && l != key(schw::kSampEx)) || isMemoryLoad(l) || isGlobalReduction(l) ||
         (in(l, key(schw::kSmRdCont), 4415) && !(l & 1)) ||
         in(l, key(schw::kIld), key(schw::kIldIvol));
}

// Instructions that produce their destination components one after another.
bool ordersComponents(const ScInstruction* n) {
  // Decides whether a source read for a later component can still be overwritten by an earlier
  // one. Where this is false, addComponentOrderInterference adds nothing, and destination and
  // sources may share a register as far as that rule goes.
  const uint32_t l = low(n);
  if (l == key(schw::kItml) || l == key(schw::kLd) || l == key(schw::kImul32)) return false;
  if (isSampling(l)) return l == key(schw::kSampEx);
  if (isMemoryLoad(l) || isGlobalReduction(l)) return false;
  // Within this range only the two indexed forms count as ordered; opcodes outside it that passed
  // the tests above do.
  if (in(l, 4097, 5184)) return l == key(schw::kSmRdInd) || l == key(schw::kSmWrInd);
  return true;
}

bool isEmit(uint32_t l) {
  return l == key(schw::kEmit) || l == key(schw::kEmitCut) || l == key(schw::kEmitMsk) ||
         l == key(schw::kEmitZ) || l == key(schw::kEmitAlpha) || l == key(schw::kEmitClr) ||
         l == key(schw::kEmitIol) || l == key(schw::kEmitCutIol) || l == key(schw::kEmitIo) ||
         l == key(schw::kEmitCutIo);
}

// Whether source `i` of `n` reads component k (the read masks of stores).
bool readsComponent(const ScInstruction* n, uint32_t i, uint32_t k) {
  const uint32_t l = low(n);
  if (i == 1 && (l == key(schw::kStt) || l == key(schw::kSttInd) || l == key(schw::kStr) ||
                 l == key(schw::kStrInd) || l == key(schw::kSts) || l == key(schw::kStsInd) ||
                 isGlobalReduction(l)))
    return n->sampleWriteMask() >> k & 1;
  return true;
}

// The flag sits on the earlier of two neighbours, so asking it of n->prev tells whether n
// continues a group. Null is accepted because the first instruction has no predecessor.
bool coIssued(const ScInstruction* n) { return n && (n->groupFlags & kScGroupNext); }
bool chained(const ScInstruction* n) { return n && (n->groupFlags & kScGroupPair); }
bool paired(const ScInstruction* n) { return n && (n->groupFlags & kScGroupInterpolationPair); }

// The entry and exit pseudo instructions can stand as a definition or a use, but they are neither
// marked nor measured for distance, so the latency and first-use code filters them out here.
bool isRealInstruction(const ScInstruction* n) {
  return n && n != scPseudoInstruction(kScPseudoEntry) && n != scPseudoInstruction(kScPseudoExit);
}

void add(uint32_t* set, uint32_t i) { set[i / 32] |= 1u << (i % 32); }

// Calls f(i) for every set bit of a word set.
template <typename F>
void forEachBit(const uint32_t* set, uint32_t words, F&& f) {
  // Each word is copied before its bits are visited, so a change f makes to the current word is
  // not seen. Clearing the lowest set bit each round gives ascending order.
  for (uint32_t w = 0; w < words; ++w)
    for (uint32_t bits = set[w]; bits; bits &= bits - 1) f(w * 32 + uint32_t(__builtin_ctz(bits)));
}

// ---- the matrix ----

constexpr uint32_t kFirstMatrixWords = 64;

// Mixes row and word index, then folds the high half down, since the mask keeps only low bits. The
// mask must be a power of two less one.
uint32_t slotOf(uint32_t row, uint32_t index, uint32_t mask) {
  uint32_t h = row * 0x9E3779B1u ^ (index + 0x7F4A7C15u) * 0x85EBCA6Bu;
  h ^= h >> 16;
  return h & mask;
}

// The word `index` of row `row`, kScNone when the row has none.
uint32_t findWord(const ScInterferenceMatrix* m, uint32_t row, uint32_t index) {
  // Linear probing. The loop ends because the table is at most half full and so has empty slots.
  // Words are not taken out one by one, even when their bits become zero, so no probe chain is
  // broken.
  for (uint32_t s = slotOf(row, index, m->slotMask);; s = (s + 1) & m->slotMask) {
    const uint32_t e = m->slots[s];
    // Slots hold the word number plus one, which lets a zeroed table mean an empty one.
    if (!e) return kScNone;
    const ScMatrixWord& w = m->words[e - 1];
    if (w.row == row && w.index == index) return e - 1;
  }
}

// The word's row and index must already be stored, and the pair must not be in the table yet: no
// check for a duplicate is made here.
void placeWord(ScInterferenceMatrix* m, uint32_t e) {
  uint32_t s = slotOf(m->words[e].row, m->words[e].index, m->slotMask);
  while (m->slots[s]) s = (s + 1) & m->slotMask;
  m->slots[s] = e + 1;
}

// The words and their slots share one block: `capacity` words (a power of
// two), then twice as many slots, so the hash is at most half full.
bool allocWords(ScHost* host, uint64_t capacity, ScMatrixWord** words, uint32_t** slots) {
  // Computed in 64 bits so that a capacity too large for the allocator's 32-bit size is refused
  // instead of wrapping to a small block.
  const uint64_t bytes = capacity * sizeof(ScMatrixWord) + 2 * capacity * 4;
  void* p = nullptr;
  if (bytes > UINT32_MAX || scAlloc(host, uint32_t(bytes), &p) != kScOk || !p) return false;
  *words = static_cast<ScMatrixWord*>(p);
  *slots = reinterpret_cast<uint32_t*>(*words + capacity);
  // Only the slots need clearing. The words are written when they are handed out, and none is read
  // before that.
  memset(*slots, 0, size_t(2 * capacity) * 4);
  return true;
}

// Doubles the block. Word numbers do not change, so the row heads and next links stay valid, but
// pointers and references into the words do not. On failure the old block is left as it was.
bool growWords(ScInterferenceMatrix* m) {
  ScMatrixWord* words = nullptr;
  uint32_t* slots = nullptr;
  if (!allocWords(m->host, 2 * uint64_t(m->wordCapacity), &words, &slots)) return false;
  memcpy(words, m->words, size_t(m->wordCount) * sizeof(ScMatrixWord));
  // This releases the old slots as well, as they lie in the same block.
  scFree(m->host, m->words);
  m->words = words;
  m->slots = slots;
  m->wordCapacity *= 2;
  m->slotMask = 2 * m->wordCapacity - 1;
  // The mask has changed, so the old slot positions mean nothing and every word is hashed again.
  for (uint32_t e = 0; e < m->wordCount; ++e) placeWord(m, e);
  return true;
}

// The word `index` of row `row`, added (without bits) when the row has
// none; kScNone, with the matrix marked lost, when there is no memory for it.
uint32_t wordOf(ScInterferenceMatrix* m, uint32_t row, uint32_t index) {
  // May move the word storage by growing it, so callers keep the returned number, not a pointer,
  // across another call.
  const uint32_t found = findWord(m, row, index);
  if (found != kScNone) return found;
  if (m->wordCount == m->wordCapacity && !growWords(m)) {
    // The mark outlives the failed call and lets scBuildInterferenceGraph report the loss at its
    // end, so the edge code needs no error path of its own.
    m->lost = 1;
    return kScNone;
  }
  const uint32_t e = m->wordCount++;
  // The new word becomes the head of its row's list, the old head its successor. It must be filled
  // in before placeWord, which hashes the stored row and index.
  m->words[e] = ScMatrixWord{row, index, 0, m->rowFirst[row]};
  m->rowFirst[row] = e;
  placeWord(m, e);
  return e;
}

// Keeps the allocated capacity. Old words need no wiping: with the count at zero and all slots and
// row heads reset, nothing leads to them.
void clearMatrix(ScInterferenceMatrix* m) {
  m->wordCount = 0;
  m->lost = 0;
  memset(m->slots, 0, size_t(m->slotMask + 1) * 4);
  for (uint32_t i = 0; i < m->rows; ++i) m->rowFirst[i] = kScNone;
}

// Node n interferes with the nodes of `live`, the bits of node word w (n
// and nodes past the matrix left out); each new edge raises both degrees.
void interfereWithWord(ScGraphNode* nodes, ScInterferenceMatrix* m, uint32_t n, uint32_t w,
                       uint32_t live) {
  // A live set often holds the node being written; without this the node would get an edge to
  // itself.
  if (w == n / 32) live &= ~(1u << (n % 32));
  // Drops bits for nodes past the last row. With 40 rows, word 1 keeps its low 8 bits, nodes 32 to
  // 39, and word 2 starts at 64 and is dropped whole. The shift stays below 32 because the branch
  // is taken only for a partial or outside word.
  if (32 * uint64_t(w) + 32 > m->rows) live &= 32 * w >= m->rows ? 0 : (1u << (m->rows - 32 * w)) - 1;
  if (!live) return;
  // Held as a number because wordOf in the loop below can grow the storage and move the words.
  const uint32_t k = wordOf(m, n, w);
  if (k == kScNone) return;
  // Bits already set are skipped, so meeting the same pair again at another instruction does not
  // count it twice in the degrees.
  for (uint32_t fresh = live & ~m->words[k].bits; fresh; fresh &= fresh - 1) {
    const uint32_t j = 32 * w + uint32_t(__builtin_ctz(fresh));
    const uint32_t kj = wordOf(m, j, n / 32);
    if (kj == kScNone) continue;  // the edge is left out, on both sides
    m->words[kj].bits |= 1u << (n % 32);
    m->words[k].bits |= 1u << (j % 32);
    ++nodes[j].degree;
    ++nodes[n].degree;
  }
}

// The tables and class facts the edge rules need, gathered once so that the helpers need not walk
// the program again. The record pointers are borrowed, not owned.
struct Build {
  ScCompileState* state;
  ScInterferenceGraph* g;
  ScValue* values;
  uint32_t valueCount;
  ScWeb* webs;
  uint32_t webCount;
  ScUse* uses;
  uint32_t useCount;
  uint32_t type;  // the class's register type
  // Narrower than the type above: that is the temporary type for any class but predicates, while
  // this is true for the temporary class only. It enables indexed writes, fixed registers and the
  // latency rule.
  bool temps;
};

// Returns false when a table or its storage is absent, and callers then leave without adding
// edges.
bool tablesOf(ScCompileState* state, ScInterferenceGraph* g, Build* b) {
  ScProgram* p = state ? state->program : nullptr;
  if (!p || !g || !p->curValueTable || !p->curValueTable->storage || !p->curWebTable ||
      !p->curWebTable->storage || !p->curUseTable || !p->curUseTable->storage)
    return false;
  *b = Build{state,
             g,
             scValueRecords(p->curValueTable),
             p->curValueTable->count,
             scWebRecords(p->curWebTable),
             p->curWebTable->count,
             scUseRecords(p->curUseTable),
             p->curUseTable->count,
             p->currentClass == kScClassPredicate ? kTypePredicate : kTypeTemp,
             p->currentClass == kScClassTemp};
  return true;
}

// The graph node of a web, kScNone when there is none in the graph.
uint32_t nodeOfWeb(const Build& b, uint32_t web) {
  // A web without a node, or with a number past the node count, comes out as kScNone. The edge
  // helpers pass over that value, so lookups can be chained without a test at each step.
  if (web >= b.webCount) return kScNone;
  const uint32_t n = b.webs[web].node;
  return n < b.g->nodeCount ? n : kScNone;
}
uint32_t nodeOfValue(const Build& b, uint32_t v) {
  return v < b.valueCount ? nodeOfWeb(b, b.values[v].web) : kScNone;
}
// The node of the value `instr` defines (byUse 0) or reads (byUse 1) for id.
uint32_t nodeOf(const Build& b, uint32_t id, const ScInstruction* instr, uint32_t byUse) {
  return nodeOfWeb(b, scFindValueWeb(b.state, id, instr, byUse));
}

// Accepts failed lookups and drops them. Equal nodes are dropped by scSetInterference, so two ids
// of the same web need no test in the rules.
void edge(const Build& b, uint32_t x, uint32_t y) {
  if (x != kScNone && y != kScNone) scSetInterference(b.g, x, y, 1);
}

// Samples (but SAMP_EX), EMIT, EMITCUT, EMITCLR and the memory words read
// source 0 in the components of its read mask only.
bool readsMaskedPayload(const ScInstruction* n) {
  const uint32_t l = low(n);
  return (isSampling(l) && l != key(schw::kSampEx)) || l == key(schw::kEmit) ||
         l == key(schw::kEmitCut) || l == key(schw::kEmitClr) || in(l, 6160, 6368);
}

// Sources of `x` of the class type read for components `from` and later
// interfere with d. The issue-group rules (`payloadMasks`) read source 0 of
// samples, emits and memory words in the components of its read mask.
void sourcesInterfere(const Build& b, const ScInstruction* x, uint32_t from, uint32_t d,
                      bool anyType, bool payloadMasks = false) {
  const uint32_t count = componentCount(x);
  const bool masked = payloadMasks && readsMaskedPayload(x);
  for (uint32_t i = 0; i < 3; ++i) {
    if (!readsSource(x, i)) continue;
    const ScOperand& s = x->src[i];
    // With anyType, kinds 0 to 4 are considered, whatever the class; a source whose web has no
    // node in this graph then falls out at the lookup. Otherwise the kind must be the class's own.
    if (anyType ? s.kind > 4 : s.kind != b.type) continue;
    for (uint32_t k = from; k < count; ++k) {
      // Components outside the payload's read mask are not fetched, and an edge for them would
      // only narrow the choice of registers.
      if (i == 0 && masked && !(x->addressMask() >> k & 1)) continue;
      if (readsComponent(x, i, k)) edge(b, d, nodeOf(b, readId(s, k), x, 1));
    }
  }
}

void addComponentOrderInterference(const Build& b, const ScInstruction* n, uint32_t d, uint32_t c) {
  // Component c is written before the sources of c + 1 and later are read, so d must not sit in
  // their registers. Writing component 0 of four sets d against the sources of components 1 to 3;
  // the last component gets no edges here.
  if (ordersComponents(n)) sourcesInterfere(b, n, c + 1, d, true);
}

void addIndexedWriteInterference(const Build& b, const ScInstruction* n, uint32_t node) {
  if (!ordersComponents(n) && low(n) != key(schw::kSampEx)) return;
  // Starts at component 1, as if component 0 had been written: the index decides at run time which
  // register is hit, so the node is kept apart from the sources of the later components.
  sourcesInterfere(b, n, 1, node, true);
  // The register named by the destination is looked up as a read, since it supplies the index and
  // must not be the one written.
  edge(b, node, nodeOf(b, n->dst.reg, n, 1));
}

bool readsKind(const ScInstruction* x, uint32_t kind) {
  for (uint32_t i = 0; i < 3; ++i)
    if (readsSource(x, i) && x->src[i].kind == kind) return true;
  return false;
}

void addIssueGroupInterference(const Build& b, const ScInstruction* n, uint32_t d, uint32_t c) {
  const bool ownChip = b.state->host && b.state->host->chipFamily == kChipOwnInputs;
  const ScInstruction* prev = n->prev;
  // n is the second half of an interpolation pair. Component c of n is kept apart from what the
  // first half's chain still reads in components c + 1 and later, walking back until the chain
  // starts.
  if (!ownChip && isInterpolation(low(n)) && paired(n) && paired(prev) &&
      !isConstantLoad(low(prev))) {
    for (const ScInstruction* x = prev; x; x = x->prev) {
      sourcesInterfere(b, x, c + 1, d, false, true);
      if (!chained(x->prev)) break;
    }
  }
  // An instruction that shares its issue group with neither neighbour has nothing further to be
  // kept apart from.
  if (!coIssued(n) && !coIssued(prev)) return;
  const ScInstruction* start = n;  // B: the start of the chain
  while (chained(start->prev)) start = start->prev;
  const ScInstruction* end = n;  // E: its end
  while (chained(end) && end->next) end = end->next;
  const ScInstruction* group = n;  // S: the start of the issue group
  while (coIssued(group->prev)) group = group->prev;
  // The chain may be only the tail of its issue group. If a member reads a source of kind 5 or 12,
  // the rules below start at the group's first instruction instead.
  if (!ownChip && start != group) {
    bool special = false;
    for (const ScInstruction* x = start; x; x = x == end ? nullptr : x->next)
      special |= readsKind(x, 5) || readsKind(x, 12);
    if (special) start = group;
  }
  // Treats the members as advancing together by component: d, written at c, is set against what
  // each of them reads or writes from c + 1 on. For c = 1 of four that is components 2 and 3. n
  // itself is among the members.
  for (const ScInstruction* x = start; x; x = x == end ? nullptr : x->next) {
    sourcesInterfere(b, x, c + 1, d, false, true);
    if (!x->writesDest() || x->dst.kind != b.type) continue;
    for (uint32_t k = c + 1; k < componentCount(x); ++k)
      if (writesComponent(x, k)) edge(b, d, nodeOf(b, componentId(x->dst.reg, k), x, 0));
  }
  // The pair rule seen from the first half: writes that follow the second half are kept apart from
  // the sources which the chain's end reads for later components. The second half gets its own
  // edges when it is n. Running this again for each c adds nothing, as existing edges are skipped.
  const ScInstruction* after = end->next;
  if (ownChip || !paired(end) || isConstantLoad(low(end)) || !after ||
      !isInterpolation(low(after)) || !paired(after))
    return;
  for (const ScInstruction* x = after->next; x; x = chained(x) ? x->next : nullptr) {
    if (!x->writesDest() || x->dst.kind != b.type) continue;
    for (uint32_t k = 0; k < componentCount(x); ++k)
      if (const uint32_t w = nodeOf(b, componentId(x->dst.reg, k), x, 0); w != kScNone)
        sourcesInterfere(b, end, k + 1, w, false, true);
  }
}

// Returns null when the phase or block number is out of range or the arrays are absent, so callers
// must test it.
ScBlock* blockOf(ScCompileState* state, const ScInstruction* n) {
  ScProgram* p = state->program;
  if (!p->phases || n->phaseIndex >= state->phaseCount) return nullptr;
  ScPhase& ph = p->phases[n->phaseIndex];
  return ph.blocks && n->blockIndex < ph.blockCount ? &ph.blocks[n->blockIndex] : nullptr;
}

// Nodes of the temporaries written by the instructions after the join
// point of a hull block go into `extra`.
void addJoinWrites(const Build& b, const ScBlock& block, uint32_t* extra) {
  const ScInstruction* from = nullptr;
  const ScInstruction* stop = block.last;
  const ScInstruction* named = block.last ? block.last->auxTarget : nullptr;
  // A target in the same block gives the range from it up to, but not including, the last
  // instruction.
  if (named && named->phaseIndex == block.last->phaseIndex &&
      named->blockIndex == block.last->blockIndex) {
    from = named;
  } else if (!named && (b.state->hullModeFlags & kScHullMultiLane)) {
    for (const ScInstruction* x = block.first; x; x = x == block.last ? nullptr : x->next)
      if (x->opcode == schw::kEnum) {
        from = x;
        break;
      }
    // Without a target, the range begins at the block's first kEnum and a null stop makes it
    // include the last instruction. If there is no kEnum, from stays null and nothing is added.
    stop = nullptr;
  }
  for (const ScInstruction* x = from; x && x != stop; x = x == block.last ? nullptr : x->next) {
    if (!x->writesDest() || x->dst.kind != kTypeTemp) continue;
    for (uint32_t k = 0; k < componentCount(x); ++k)
      if (writesComponent(x, k))
        if (const uint32_t w = nodeOf(b, componentId(x->dst.reg, k), x, 0); w != kScNone)
          add(extra, w);
  }
}

// Buffers that one build allocates and reuses for each block. The live set also serves pairwise
// once the block walk is over.
struct Scratch {
  ScNodeSet* live;  // the live nodes, with their words listed
  ScLiveWalk* walk;
  uint32_t* liveValues;
  uint32_t* extra;
  uint32_t nodeWords;
  uint32_t valueWords;
};

// Node n interferes with every live node: only the live set's words in use
// are read.
void interfereWithLive(const Build& b, const Scratch& s, uint32_t n) {
  // The matrix has as many rows as the graph's capacity, so this keeps the row number in range.
  if (n >= b.g->capacity) return;
  scNodeSetForEachWord(s.live, [&](uint32_t w, uint32_t bits) {
    interfereWithWord(b.g->nodes, b.g->matrix, n, w, bits);
  });
}

// Must run while the live set still describes the point just after n, before the step back over
// it. What is live there would be destroyed if n's result shared its register.
void instructionEdges(const Build& b, const Scratch& s, const ScBlock& block, ScInstruction* n) {
  const bool hull = (b.state->versionWord >> 16) == kScProgramHull;
  if (n->dst.kind == b.type) {
    for (uint32_t c = 0; c < componentCount(n); ++c) {
      if (!writesComponent(n, c)) continue;
      const uint32_t d = nodeOf(b, componentId(n->dst.reg, c), n, 0);
      if (d == kScNone) continue;
      addComponentOrderInterference(b, n, d, c);
      addIssueGroupInterference(b, n, d, c);
      if (b.temps) {
        interfereWithLive(b, s, d);
      } else if (n->dst.reg != kScFreePredicateId) {
        scNodeSetForEachWord(s.live, [&](uint32_t w, uint32_t bits) {
          for (; bits; bits &= bits - 1) {
            const uint32_t j = 32 * w + uint32_t(__builtin_ctz(bits));
            if (j >= b.g->nodeCount) continue;
            const uint32_t web = b.g->nodes[j].web;
            const uint32_t first = web < b.webCount ? b.webs[web].firstValue : kScNone;
            if (first < b.valueCount && b.values[first].id == kScFreePredicateId) continue;
            edge(b, d, j);
          }
        });
      }
    }
  }
  if (!b.temps) return;
  if (n->dst.kind == kTypeArray && n->dst.relBase >= 0) {
    // The destination's array number names the array (its register id is
    // the index register's); the write defines the value of the array's
    // base id, which is its record's base when kept in registers.
    const uint32_t base = kScArrayIdBase + 256u * uint32_t(n->dst.relBase);
    const uint32_t node = nodeOfValue(b, scFindRegisterValue(b.state, base, n, 1));
    if (node != kScNone) {
      // A loop counter's index names no index register to keep apart.
      if (n->dst.indexKind != kScIndexThroughCounter) addIndexedWriteInterference(b, n, node);
      interfereWithLive(b, s, node);
    }
  }
  if (n->dst.kind != kTypeBank) return;
  if (!hull || !(n->dst.componentBits & kHullControlPoint)) {
    // An indexed output write may land in any slot, so each component of each slot below the
    // highest output is treated as written. Slot 2, component 1 is id 0xC7000 + 9 = 0xC7009.
    const uint32_t slots = b.state->highestOutput < kOutputSlots ? b.state->highestOutput : kOutputSlots;
    for (uint32_t u = 0; u < slots; ++u)
      for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t node = nodeOfValue(b, scFindRegisterValue(b.state, kOutputFirst + 4 * u + k, n, 1));
        if (node == kScNone) continue;
        addIndexedWriteInterference(b, n, node);
        interfereWithLive(b, s, node);
      }
    return;
  }
  // The set starts as the block's live-out copy and gains the join writes. It is not reset between
  // instructions, so a second such write in the block finds them already there.
  addJoinWrites(b, block, s.extra);
  // Bits 1 and 2 of the flags byte hold the component. A byte of 0x0D has bit 3 set for a control
  // point, component 2, and bit 4 clear, which picks the first mask.
  const uint32_t k = n->dst.componentBits >> 1 & 3;
  const uint32_t* mask = b.state->program->hullWrittenComponents[(n->dst.componentBits & kHullSecondMask) ? 1 : 0];
  for (uint32_t u = 0; u < kControlPointSlots; ++u) {
    // The same number indexes the mask and the ids. Control point 5, component 2 gives 22: bit 22
    // of word 0, and id 0xC8016.
    const uint32_t bit = 4 * u + k;
    if (!(mask[bit / 32] >> (bit % 32) & 1)) continue;
    const uint32_t node = nodeOfValue(b, scFindRegisterValue(b.state, kControlPointFirst + bit, n, 1));
    // Uses the wider set, not the live set at n, so the control point is also kept apart from
    // registers written after the join.
    if (node != kScNone) scInterfereWithLiveSet(b.g->nodes, b.g->matrix, s.extra, s.nodeWords, node);
  }
}

void blockEdges(const Build& b, const Scratch& s, const ScWorkEntry& e, const ScBlock& block) {
  // Both sets are cleared first, so a block without a meet set starts with nothing live out.
  memset(s.liveValues, 0, size_t(s.valueWords) * 4);
  scNodeSetClear(s.live);
  scLiveWalkNextBlock(s.walk);
  if (e.meet) memcpy(s.liveValues, e.meet, size_t(s.valueWords) * 4);
  // Several values can belong to one web, and the node is live as soon as one of them is.
  forEachBit(s.liveValues, s.valueWords, [&](uint32_t v) {
    if (const uint32_t node = nodeOfValue(b, v); node != kScNone) scNodeSetAdd(s.live, node);
  });
  // Only a hull program's control-point writes read the copy.
  if ((b.state->versionWord >> 16) == kScProgramHull)
    memcpy(s.extra, s.live->bits, size_t(s.nodeWords) * 4);
  if (!block.first || !block.last) return;
  for (ScInstruction* n = block.last; n; n = n == block.first ? nullptr : n->prev) {
    // Edges come before the step: once the live sets have moved above n they no longer show what
    // its result must not overwrite.
    if (n->writesDest()) instructionEdges(b, s, block, n);
    // Every instruction moves the live sets, so that a value read only by
    // an instruction without a destination is live back to its definition.
    scStepLiveSetsBack(b.state, n, s.live, s.liveValues, s.walk);
  }
}

// The nodes of the values with `pick` interfere pairwise.
template <typename Pick>
void pairwise(const Build& b, const Scratch& s, Pick pick) {
  // Takes over the shared live set, so it must not be called during the block walk. Each pair is
  // met from both ends, but the second meeting finds the edge present and leaves the degrees
  // alone.
  scNodeSetClear(s.live);
  for (uint32_t v = 0; v < b.valueCount; ++v)
    if (pick(b.values[v]))
      if (const uint32_t node = nodeOfValue(b, v); node != kScNone) scNodeSetAdd(s.live, node);
  forEachBit(s.live->bits, s.nodeWords, [&](uint32_t n) { interfereWithLive(b, s, n); });
}

void markUses(const Build& b, uint32_t v, bool spareEmits) {
  // The step limit bounds the walk by the table's size, so a use list that ran in a circle would
  // still end.
  for (uint32_t u = b.values[v].firstUse, steps = 0; u < b.useCount && steps < b.useCount;
       u = b.uses[u].nextUse, ++steps) {
    ScInstruction* r = b.uses[u].instr;
    if (!isRealInstruction(r) || (spareEmits && isEmit(low(r)))) continue;
    r->markFlags |= kScMarkLatency;
  }
}

uint32_t firstUseOf(const Build& b, uint32_t v) {
  uint32_t best = kScNone;
  // First means the lowest index in the use table, not the head of the list: uses linked as 9, 4,
  // 7 give 4. A value without uses gives kScNone.
  for (uint32_t u = b.values[v].firstUse, steps = 0; u < b.useCount && steps < b.useCount;
       u = b.uses[u].nextUse, ++steps)
    if (u < best) best = u;
  return best;
}

// The first instruction of the issue group after the one `x` is in; null
// past the block's end.
const ScInstruction* nextGroup(const ScBlock& block, const ScInstruction* x) {
  while (x && coIssued(x) && x != block.last) x = x->next;
  // Starting in the middle of a group is allowed; the rest of that group is skipped in the same
  // way. The block's last instruction ends the walk even if it is flagged as co-issued.
  return x && x != block.last ? x->next : nullptr;
}

// Counts groups, not instructions. A start inside a group counts what is left of it as one.
uint32_t groupCount(const ScBlock& block, const ScInstruction* from) {
  uint32_t n = 0;
  for (const ScInstruction* x = from; x; x = nextGroup(block, x)) ++n;
  return n;
}

// v interferes with what each long-latency instruction of up to `groups`
// issue groups from `from` on writes.
void latencyEdges(const Build& b, const ScBlock& block, const ScInstruction* from, uint32_t groups,
                  uint32_t vNode) {
  const ScInstruction* x = from;
  for (uint32_t i = 0; x && i < groups; ++i) {
    // Found before the inner loop, which then visits the members of just this group and stops
    // ahead of the next.
    const ScInstruction* next = nextGroup(block, x);
    for (const ScInstruction* m = x; m && m != next; m = m == block.last ? nullptr : m->next) {
      if (!m->writesDest() || !isLongLatency(m) || low(m) == key(schw::kSampEx)) continue;
      for (uint32_t c = 0; c < componentCount(m); ++c)
        if (writesComponent(m, c)) edge(b, vNode, nodeOf(b, componentId(m->dst.reg, c), m, 0));
    }
    x = next;
  }
}

void latencyRule(const Build& b, uint32_t v) {
  ScInstruction* h = b.values[v].def;
  if (!isRealInstruction(h) || !isLongLatency(h)) return;
  const uint32_t vNode = nodeOfValue(b, v);
  ScBlock* block = blockOf(b.state, h);
  if (vNode == kScNone || !block || !block->last) return;
  // A result read later in its own block is not handled here; the rest is for values that leave
  // the block unread.
  if (scValueUsedInBlock(b.state, h, int32_t(h->blockIndex))) return;
  ScInterferenceGraph* g = b.g;
  ScInstruction* end = block->last->next;
  // When h is the last instruction, first and end are equal and the range is empty.
  scInterfereWithBlockDefs(b.state, g, h == block->last ? end : h->next, end, h, v);
  ScPhase& ph = b.state->program->phases[h->phaseIndex];
  // The walk skips blocks whose mark is not zero, so marks left from another value would hide
  // blocks from this one. They are cleared again afterwards.
  for (uint32_t k = 0; k < ph.blockCount; ++k) ph.blocks[k].visited = 0;
  scInterfereUntilFirstUse(b.state, g, ph.blocks, int32_t(h->blockIndex), h, v);
  for (uint32_t k = 0; k < ph.blockCount; ++k) ph.blocks[k].visited = 0;

  const uint32_t first = firstUseOf(b, v);
  ScInstruction* use = first != kScNone ? b.uses[first].instr : nullptr;
  if (!isRealInstruction(use) || use->phaseIndex != h->phaseIndex ||
      use->blockIndex != h->blockIndex || scInstructionDistance(b.state, use, h, 0) < 0) {
    // The first use is not in the defining block, so the readers are marked for latency instead of
    // adding more edges; emits are spared.
    markUses(b, v, true);
    return;
  }
  const ScInstruction* after = nextGroup(*block, use);
  const uint32_t u = groupCount(*block, after);
  const int32_t firstSucc = block->succ[0];
  if (u > 7 || firstSucc == int32_t(kScExitBlock)) {
    latencyEdges(b, *block, after, u < kLatencyGroups ? u : kLatencyGroups, vNode);
    return;
  }
  const uint32_t a = kLatencyGroups - u;
  for (int32_t s : block->succ) {
    if (s < 0 || uint32_t(s) >= ph.blockCount) continue;
    const ScBlock& sb = ph.blocks[s];
    const bool toExit = sb.succ[0] == int32_t(kScExitBlock) || sb.succ[1] == int32_t(kScExitBlock);
    if (groupCount(sb, sb.first) < a && !toExit) {
      markUses(b, v, false);
      return;
    }
  }
  latencyEdges(b, *block, after, u, vNode);
  for (int32_t s : block->succ)
    if (s >= 0 && uint32_t(s) < ph.blockCount) latencyEdges(b, ph.blocks[s], ph.blocks[s].first, a, vNode);
}

}  // namespace

// The caller sets nodeCount first. The pointers are nulled before anything can fail, and they are
// filled only once all four blocks exist, so a failed call leaves no half-built graph behind.
uint32_t scAllocInterferenceGraph(ScCompileState* state, ScInterferenceGraph* graph) {
  if (!state || !graph) return kScOutOfMemory;
  graph->nodes = nullptr;
  graph->matrix = nullptr;
  graph->colouredSet = nullptr;
  graph->groupMembers = nullptr;
  graph->groupMemberCount = 0;
  // Leaves room for as many nodes again. With 100 nodes the capacity is 200, a row set takes 7
  // words, and the word storage doubles from 64 to 512, the first power of two not below 400, with
  // 1024 slots and a mask of 1023.
  const uint64_t capacity = 2 * uint64_t(graph->nodeCount);
  const uint64_t words = (capacity + 31) / 32;
  const uint64_t nodeBytes = capacity * sizeof(ScGraphNode);
  // The matrix record, then its row heads.
  const uint64_t head = (sizeof(ScInterferenceMatrix) + 7) & ~uint64_t(7);
  const uint64_t matrixBytes = head + capacity * 4;
  // Room for about two words per row before the first growth.
  uint64_t wordCapacity = kFirstMatrixWords;
  while (wordCapacity < 2 * capacity) wordCapacity *= 2;
  // The allocator takes 32-bit sizes, so these 64-bit totals are checked before they are narrowed.
  if (matrixBytes > UINT32_MAX || nodeBytes > UINT32_MAX || words * 4 > UINT32_MAX)
    return kScOutOfMemory;
  graph->capacity = uint32_t(capacity);
  void* nodes = nullptr;
  void* matrix = nullptr;
  void* coloured = nullptr;
  ScMatrixWord* matrixWords = nullptr;
  uint32_t* slots = nullptr;
  // An empty graph still asks for four bytes, so that no request has size zero. Each later failure
  // releases the blocks obtained before it.
  if (scAlloc(state->host, uint32_t(nodeBytes ? nodeBytes : 4), &nodes) != kScOk) return kScOutOfMemory;
  if (scAlloc(state->host, uint32_t(matrixBytes), &matrix) != kScOk) {
    scFree(state->host, nodes);
    return kScOutOfMemory;
  }
  if (!allocWords(state->host, wordCapacity, &matrixWords, &slots)) {
    scFree(state->host, matrix);
    scFree(state->host, nodes);
    return kScOutOfMemory;
  }
  if (scAlloc(state->host, uint32_t(words ? words * 4 : 4), &coloured) != kScOk) {
    scFree(state->host, matrixWords);
    scFree(state->host, matrix);
    scFree(state->host, nodes);
    return kScOutOfMemory;
  }
  memset(nodes, 0, size_t(nodeBytes));
  memset(coloured, 0, size_t(words * 4));
  auto* m = static_cast<ScInterferenceMatrix*>(matrix);
  *m = ScInterferenceMatrix{state->host,
                            reinterpret_cast<uint32_t*>(static_cast<char*>(matrix) + head),
                            matrixWords,
                            0,
                            uint32_t(wordCapacity),
                            slots,
                            uint32_t(2 * wordCapacity - 1),
                            uint32_t(capacity),
                            0};
  // Needed even though the slots are already zero: the row heads lie in memory that has not been
  // set, and must read kScNone.
  clearMatrix(m);
  graph->nodes = static_cast<ScGraphNode*>(nodes);
  graph->matrix = m;
  graph->colouredSet = static_cast<uint32_t*>(coloured);
  return kScOk;
}

uint32_t scFreeInterferenceGraph(ScCompileState* state, ScInterferenceGraph* graph) {
  if (!state || !graph) return kScOk;
  if (graph->matrix) {
    // The words go first, since their pointer is kept in the matrix record. Two calls release four
    // things: the slots share the words' block and the row heads the record's.
    scFree(state->host, graph->matrix->words);
    scFree(state->host, graph->matrix);
  }
  scFree(state->host, graph->nodes);
  scFree(state->host, graph->colouredSet);
  graph->matrix = nullptr;
  graph->nodes = nullptr;
  graph->colouredSet = nullptr;
  return kScOk;
}

void scSetInterference(ScInterferenceGraph* graph, uint32_t a, uint32_t b, uint32_t set) {
  if (!graph || !graph->matrix || a == b || a >= graph->capacity || b >= graph->capacity) return;
  ScInterferenceMatrix* m = graph->matrix;
  // An edge is stored twice, once in each row. For a = 5 and b = 70 these are bit 6 in word 2 of
  // row 5 and bit 5 in word 0 of row 70.
  const uint32_t bitA = 1u << (b % 32), bitB = 1u << (a % 32);
  uint32_t ka = findWord(m, a, b / 32);
  const bool was = ka != kScNone && (m->words[ka].bits & bitA);
  // Leaving when nothing changes is what keeps a degree equal to the number of edges, however
  // often a rule repeats a pair.
  if (was == (set != 0)) return;
  if (set) {
    if (ka == kScNone) ka = wordOf(m, a, b / 32);
    // Both words are obtained before a bit is set, so running out of memory leaves neither half of
    // the edge. The first number stays valid if this call grows the storage.
    const uint32_t kb = ka == kScNone ? kScNone : wordOf(m, b, a / 32);
    if (kb == kScNone) return;  // no memory: the edge is left out
    m->words[ka].bits |= bitA;
    m->words[kb].bits |= bitB;
    ++graph->nodes[a].degree;
    ++graph->nodes[b].degree;
  } else {
    // An edge that was present implies that ka names a word, so it needs no test here.
    m->words[ka].bits &= ~bitA;
    const uint32_t kb = findWord(m, b, a / 32);
    if (kb != kScNone) m->words[kb].bits &= ~bitB;
    --graph->nodes[a].degree;
    --graph->nodes[b].degree;
  }
}

uint32_t scTestInterference(const ScInterferenceGraph* graph, uint32_t a, uint32_t b) {
  if (!graph || !graph->matrix || a >= graph->capacity || b >= graph->capacity) return 0;
  const uint32_t k = findWord(graph->matrix, a, b / 32);
  // A missing word means no edges in that span of 32 nodes. A node tested against itself gives 0,
  // as the diagonal is not set.
  return k != kScNone && (graph->matrix->words[k].bits >> (b % 32) & 1) ? 1 : 0;
}

void scInterfereWithLiveSet(ScGraphNode* nodes, ScInterferenceMatrix* matrix, uint32_t* liveNodes,
                            uint32_t rowWords, uint32_t n) {
  if (!nodes || !matrix || !liveNodes || n / 32 >= rowWords || n >= matrix->rows) return;
  // Reads the full width of the set, unlike interfereWithLive, because a plain bit set carries no
  // list of its used words.
  for (uint32_t w = 0; w < rowWords; ++w)
    if (liveNodes[w]) interfereWithWord(nodes, matrix, n, w, liveNodes[w]);
}

void scRemoveGraphNode(ScInterferenceGraph* graph, uint32_t n) {
  if (!graph || !graph->matrix || n >= graph->capacity) return;
  ScInterferenceMatrix* m = graph->matrix;
  // Follows the row's own word list, so the cost depends on the words in use and not on the
  // capacity. Nothing is added during the walk, so the links hold.
  for (uint32_t k = m->rowFirst[n]; k != kScNone; k = m->words[k].next) {
    for (uint32_t bits = m->words[k].bits; bits; bits &= bits - 1) {
      const uint32_t j = 32 * m->words[k].index + uint32_t(__builtin_ctz(bits));
      const uint32_t kj = findWord(m, j, n / 32);
      // Each neighbour loses its half of the edge and one degree. The emptied words stay in the
      // lists and the hash, where a later edge can use them again.
      if (kj != kScNone) m->words[kj].bits &= ~(1u << (n % 32));
      --graph->nodes[j].degree;
    }
    m->words[k].bits = 0;
  }
  // The node keeps its number and its record; only the flag tells that it has been taken out.
  graph->nodes[n].state |= kScNodeRemoved;
  graph->nodes[n].degree = 0;
}

void scMarkNodeColoured(ScInterferenceGraph* graph, uint32_t n) {
  if (graph && n < graph->capacity) add(graph->colouredSet, n);
}

void scFindGroupNodes(const ScInterferenceGraph* graph, uint32_t group, int32_t out[4]) {
  // Positions without a node stay -1, which is also the full answer for a null graph or a group
  // past the member table.
  for (uint32_t p = 0; p < 4; ++p) out[p] = -1;
  if (!graph) return;
  if (graph->groupMembers) {
    if (group < graph->groupMemberCount)
      for (uint32_t p = 0; p < 4; ++p) out[p] = graph->groupMembers[group][p];
    return;
  }
  // Without a member table the nodes are searched. Offsets of 4 and above have no place in the
  // result, and if two nodes claim the same component the higher-numbered one is kept.
  for (uint32_t i = 0; i < graph->nodeCount && i < graph->capacity; ++i) {
    const ScGraphNode& n = graph->nodes[i];
    const uint32_t component = n.valueFlags >> kScValueOffsetShift & 0x1FF;
    if ((n.valueFlags & kScValueVector) && n.group == group && component < 4)
      out[component] = int32_t(i);
  }
}

uint32_t scBuildInterferenceGraph(ScCompileState* state, ScInterferenceGraph* graph) {
  Build b;
  // Missing tables or an unallocated graph count as nothing to build, not as a failure.
  if (!tablesOf(state, graph, &b) || !graph->matrix || !graph->nodes) return kScOk;
  const uint32_t words = scGraphRowWords(graph);
  // Matrix and degrees are reset together, since the edge code only adds to the degrees and relies
  // on them matching the stored edges.
  clearMatrix(graph->matrix);
  for (uint32_t i = 0; i < graph->capacity; ++i) graph->nodes[i].degree = 0;

  const uint32_t valueWords = (b.valueCount + 31) / 32;
  // At least one word each, so that an empty class still makes allocations of nonzero size.
  Scratch s{nullptr, nullptr, nullptr, nullptr, words ? words : 1, valueWords ? valueWords : 1};
  void* mem[3] = {nullptr, nullptr, nullptr};
  // The live nodes: their bits, the list of their words and a listed mark per word.
  const uint32_t bytes[3] = {s.nodeWords * 9, s.valueWords * 4, s.nodeWords * 4};
  for (uint32_t k = 0; k < 3; ++k) {
    if (scAlloc(state->host, bytes[k], &mem[k]) != kScOk) {
      for (uint32_t j = 0; j < k; ++j) scFree(state->host, mem[j]);
      return kScOutOfMemory;
    }
    memset(mem[k], 0, bytes[k]);
  }
  uint32_t* liveWords = static_cast<uint32_t*>(mem[0]);
  // One block split three ways, nine bytes per word. With 7 words the bits start at byte 0, the
  // word list at 28 and the byte marks at 56, so the parts that need alignment come first.
  ScNodeSet live{liveWords, liveWords + s.nodeWords,
                 reinterpret_cast<uint8_t*>(liveWords + 2 * s.nodeWords)};
  s.live = &live;
  s.liveValues = static_cast<uint32_t*>(mem[1]);
  s.extra = static_cast<uint32_t*>(mem[2]);

  ScProgram* program = state->program;
  {
    // The edges only read the value tables: their reads are looked up by reader.
    const ScValueReadIndex reads(state);
    s.walk = scBeginLiveWalk(state);
    // Blocks are reached through the phase's work entries, which carry the live-out sets; a block
    // without an entry adds no edges in this walk.
    for (uint32_t p = 0; program->phases && p < state->phaseCount; ++p) {
      ScPhase& ph = program->phases[p];
      const ScPhaseWork* w = ph.workArrays;
      if (!w || !w->entries || !ph.blocks) continue;
      for (uint32_t i = 0; i < w->entryCount; ++i) {
        const ScWorkEntry& e = w->entries[i];
        if (e.block < 0 || uint32_t(e.block) >= ph.blockCount) continue;
        blockEdges(b, s, e, ph.blocks[e.block]);
      }
    }
    // Ended inside the scope, while the read index still exists.
    scEndLiveWalk(s.walk);
    s.walk = nullptr;
  }
  if (b.temps) {
    // Inputs are set against each other whatever their liveness, so no two of their webs can be
    // given the same register.
    pairwise(b, s, [](const ScValue& v) { return v.id >= kInputFirst && v.id <= kInputLast; });
    // The test has no upper bound, so fixed values with ids above the outputs, such as control
    // points, join the same group.
    pairwise(b, s, [](const ScValue& v) { return v.id >= kOutputFirst && (v.flags & kScValueFixed); });
    if (state->vectorGroupCount)
      for (uint32_t v = 0; v < b.valueCount; ++v) latencyRule(b, v);
  }
  // Released before the result is chosen, so both outcomes free the buffers.
  for (void* m : mem) scFree(state->host, m);
  // An edge left out for lack of memory would let two webs share a register.
  return graph->matrix->lost ? kScOutOfMemory : kScOk;
}

uint32_t scValueUsedInBlock(ScCompileState* state, const ScInstruction* instr, int32_t block) {
  return scFirstUseInBlock(state, instr, block) ? 1 : 0;
}

ScInstruction* scFirstUseInBlock(ScCompileState* state, const ScInstruction* instr, int32_t block) {
  ScProgram* p = state ? state->program : nullptr;
  if (!p || !instr || !p->curValueTable || !p->curValueTable->storage || !p->curUseTable ||
      !p->curUseTable->storage || block < 0)
    return nullptr;
  const ScValue* values = scValueRecords(p->curValueTable);
  const ScUse* uses = scUseRecords(p->curUseTable);
  const uint32_t useCount = p->curUseTable->count;
  // In the instruction's own block only uses after it count. A use at or before it, as a loop can
  // produce, does not read this result further down the block.
  const bool own = uint32_t(block) == instr->blockIndex;
  uint32_t best = kScNone;
  // Looks at all destination components and keeps the use with the lowest table index among them,
  // so the answer is for the instruction as a whole, not for one value.
  for (uint32_t c = 0; c < componentCount(instr); ++c) {
    const uint32_t v = scFindRegisterValue(state, componentId(instr->dst.reg, c), instr, 1);
    if (v >= p->curValueTable->count) continue;
    for (uint32_t u = values[v].firstUse, steps = 0; u < useCount && steps < useCount;
         u = uses[u].nextUse, ++steps) {
      ScInstruction* r = uses[u].instr;
      if (u >= best || !isRealInstruction(r) || r->phaseIndex != instr->phaseIndex ||
          r->blockIndex != uint32_t(block))
        continue;
      if (own && scInstructionDistance(state, r, const_cast<ScInstruction*>(instr), 0) <= 0) continue;
      best = u;
    }
  }
  return best == kScNone ? nullptr : uses[best].instr;
}

void scInterfereWithBlockDefs(ScCompileState* state, ScInterferenceGraph* graph,
                              ScInstruction* first, ScInstruction* end, const ScInstruction* instr,
                              uint32_t value) {
  Build b;
  if (!instr || !tablesOf(state, graph, &b)) return;
  const uint32_t vNode = nodeOfValue(b, value);
  if (vNode == kScNone) return;
  // Covers first up to but not including end; a null end runs to the end of the instruction list.
  // Only destinations of the same kind as instr's are compared with the value.
  for (ScInstruction* x = first; x && x != end; x = x->next) {
    if (!x->writesDest() || x->dst.kind != instr->dst.kind) continue;
    for (uint32_t c = 0; c < componentCount(x); ++c)
      if (writesComponent(x, c)) edge(b, vNode, nodeOf(b, componentId(x->dst.reg, c), x, 0));
  }
}

void scInterfereUntilFirstUse(ScCompileState* state, ScInterferenceGraph* graph, ScBlock* blocks,
                              int32_t block, const ScInstruction* instr, uint32_t value) {
  ScProgram* p = state ? state->program : nullptr;
  if (!p || !p->phases || !blocks || !instr || instr->phaseIndex >= state->phaseCount) return;
  const uint32_t count = p->phases[instr->phaseIndex].blockCount;
  if (block < 0 || uint32_t(block) >= count) return;
  // The walk keeps its frontier in the visited marks (2: reached, its
  // successors still to look at) instead of on the stack, so a long chain
  // of blocks cannot exhaust it; each block is handled once either way.
  constexpr uint32_t kReached = 2;
  // The caller must have cleared the marks. Marking the start block now also keeps a loop back to
  // it from treating it as a successor.
  blocks[block].visited = kReached;
  for (bool more = true; more;) {
    more = false;
    // A successor with a higher number is handled in the same pass, one with a lower number in the
    // next. The passes end when one finds no block marked as reached.
    for (uint32_t k = 0; k < count; ++k) {
      if (blocks[k].visited != kReached) continue;
      blocks[k].visited = 1;
      more = true;
      for (int32_t s : blocks[k].succ) {
        if (s < 0 || uint32_t(s) >= count || blocks[s].visited) continue;
        ScBlock& sb = blocks[s];
        ScInstruction* end = sb.last ? sb.last->next : nullptr;
        if (ScInstruction* use = scFirstUseInBlock(state, instr, s)) {
          // The value is needed only up to this use along this path, so writes from there on may
          // take its register, and the block's successors are not followed.
          scInterfereWithBlockDefs(state, graph, sb.first, use, instr, value);
          sb.visited = 1;
        } else {
          // No use here means the value passes through the whole block, so every matching write in
          // it conflicts and the walk goes on to its successors.
          if (sb.first) scInterfereWithBlockDefs(state, graph, sb.first, end, instr, value);
          sb.visited = kReached;
        }
      }
    }
  }
}
