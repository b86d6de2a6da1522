// Predication of divergent flow. Each reached phase gets post-dominators,
// control dependence and condition ids over its blocks; then every phase's
// deciding branches become compares into mask registers, the instructions
// of conditional blocks are guarded by their registers and the blocks are
// merged into block 2. A mask written inside a conditional block is cleared
// first, unguarded, so a block that did not run leaves its dependants off;
// where several decisions give one condition (a case reached by falling
// through, the code after a nested conditional return) the later ones add
// their lanes to it.
#include "shaderbackend/passes/predication.h"

#include <cstring>
#include <initializer_list>

#include "shaderbackend/compile/phases.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/block_build.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/passes/skip_branches.h"

namespace {

constexpr uint32_t kFixedPredicate = 6144;
constexpr uint32_t kIfBool = 1, kIfSecondForm = 2, kIfCompare = 3, kBreakGuard = 4, kElse = 5,
                   kLoopOpen = 6, kLoopClose = 7, kRepOpen = 8, kRepClose = 9,
                   kCompareBranch = 19, kRewrittenBranch = 18;
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr uint32_t kIfAny = 0x82021902, kIfAll = 0x82021903;
constexpr uint32_t kLoopBreak = 10, kContinue = 11, kCaseTest = 12, kSwitchDefault = 13,
                   kSwitchBreak = 14, kAlwaysCondition = 7;
// EMITMSK, EMITZ, EMITALPHA and EMITCLR: a pixel program's returning block
// drops them when the return becomes a mask write.
constexpr uint32_t kEmitMask = 0x80821805, kEmitZ = 0x80821806, kEmitAlpha = 0x80821807,
                   kEmitClear = 0x80821808;

ScProgram* programOf(ScCompileState* s) { return s ? s->program : nullptr; }

ScPhase* phaseOf(ScCompileState* s, uint32_t phase) {
  ScProgram* p = programOf(s);
  if (!p || !p->phases || phase >= s->phaseCount) return nullptr;
  return &p->phases[phase];
}

bool isPixel(const ScCompileState* s) { return s->versionWord >> 16 == kScProgramPixel; }
uint32_t majorOf(const ScCompileState* s) { return s->versionWord >> 8 & 0xFF; }

// Block indexes of the phase's live blocks from slot 2.
template <typename F>
void forEachLive(ScPhase& ph, F f) {
  if (!ph.blocks) return;
  for (uint32_t b = kScFirstBlock; b < ph.blockCount && ph.blocks[b].valid; ++b)
    if (!ph.blocks[b].skip) f(b, ph.blocks[b]);
}

bool validBlock(const ScPhase& ph, int32_t b) {
  return b >= 0 && uint32_t(b) < ph.blockCount && ph.blocks[b].valid;
}

// The instructions of a block, first to last.
template <typename F>
void forEachNode(ScBlock& b, F f) {
  for (ScInstruction* n = b.first; n; n = n == b.last ? nullptr : n->next) f(n);
}

uint32_t maskRegister(uint32_t id) { return kScMaskRegisterBase + id; }

// Blocks whose ending branch decides which lanes run the blocks that depend
// on it.
bool isDecider(uint32_t kind) {
  return kind == kIfBool || kind == kIfSecondForm || kind == kIfCompare || kind == kBreakGuard ||
         kind == kLoopOpen || kind == kRepOpen || kind == kCaseTest;
}

// A list of the pass's own on the compile host; a push that cannot grow it
// marks it failed and the pass ends with kScOutOfMemory.
template <typename T>
struct WorkList {
  ScHost* host;
  T* data = nullptr;
  uint32_t count = 0, capacity = 0;
  bool failed = false;

  explicit WorkList(ScHost* h) : host(h) {}
  ~WorkList() { scFree(host, data); }
  WorkList(const WorkList&) = delete;
  WorkList& operator=(const WorkList&) = delete;

  bool push(T v) {
    if (count == capacity) {
      const uint32_t grown = capacity ? capacity * 2 : 16;
      void* mem = nullptr;
      if (failed || scAlloc(host, uint32_t(grown * sizeof(T)), &mem) != kScOk) {
        failed = true;
        return false;
      }
      if (data) std::memcpy(mem, data, count * sizeof(T));
      scFree(host, data);
      data = static_cast<T*>(mem);
      capacity = grown;
    }
    data[count++] = v;
    return true;
  }
  bool contains(T v) const {
    for (uint32_t i = 0; i < count; ++i)
      if (data[i] == v) return true;
    return false;
  }
  uint32_t size() const { return count; }
  T* begin() const { return data; }
  T* end() const { return data + count; }
};

}  // namespace

// ---- condition-id sets ------------------------------------------------------------

uint32_t scIdPoolInit(ScIdPool* pool, ScHost* host) {
  *pool = ScIdPool{};
  pool->host = host;
  void* mem = nullptr;
  if (scAlloc(host, kScIdPoolGrowth * sizeof(ScIdSetEntry), &mem) != kScOk) return kScOutOfMemory;
  pool->entries = static_cast<ScIdSetEntry*>(mem);
  pool->capacity = kScIdPoolGrowth;
  return kScOk;
}

void scIdPoolRelease(ScIdPool* pool) {
  if (pool->entries) scFree(pool->host, pool->entries);
  ScHost* host = pool->host;
  *pool = ScIdPool{};
  pool->host = host;
}

void scIdSetClear(ScIdSet* set) { *set = ScIdSet{0, -1, -1}; }

uint32_t scIdSetAdd(ScIdPool* pool, ScIdSet* set, int32_t value, uint32_t carried) {
  if (pool->used == pool->capacity &&
      scGrowArray(pool->host, reinterpret_cast<void**>(&pool->entries), &pool->capacity,
                  kScIdPoolGrowth, sizeof(ScIdSetEntry)) != kScOk)
    return kScOutOfMemory;
  const int32_t e = int32_t(pool->used++);
  pool->entries[e] = ScIdSetEntry{value, -1, carried};
  if (set->count == 0 || set->first < 0) set->first = e;
  else pool->entries[set->last].next = e;
  set->last = e;
  ++set->count;
  return kScOk;
}

void scIdSetRemove(ScIdPool* pool, ScIdSet* set, int32_t value) {
  int32_t prev = -1;
  for (int32_t e = set->count ? set->first : -1; e >= 0; prev = e, e = pool->entries[e].next) {
    if (pool->entries[e].value != value) continue;
    const int32_t next = pool->entries[e].next;
    if (prev < 0) set->first = next;
    else pool->entries[prev].next = next;
    if (set->last == e) set->last = prev;
    if (--set->count == 0) scIdSetClear(set);
    return;
  }
}

int32_t scIdSetNextEntry(const ScIdPool* pool, const ScIdSet* set, int32_t entry) {
  if (entry < 0) return set->count ? set->first : -1;
  return pool->entries[entry].next;
}

int32_t scIdSetEntryValue(const ScIdPool* pool, int32_t entry) { return pool->entries[entry].value; }

bool scIdSetContains(const ScIdPool* pool, const ScIdSet* set, int32_t value) {
  for (int32_t e = scIdSetNextEntry(pool, set, -1); e >= 0; e = pool->entries[e].next)
    if (pool->entries[e].value == value) return true;
  return false;
}

bool scIdSetIsSubset(const ScIdPool* pool, const ScIdSet* a, const ScIdSet* b) {
  for (int32_t e = scIdSetNextEntry(pool, a, -1); e >= 0; e = pool->entries[e].next)
    if (!scIdSetContains(pool, b, pool->entries[e].value)) return false;
  return true;
}

bool scIdSetCovers(const ScIdPool* pool, const ScIdSet* a, const ScIdSet* b) {
  return b->count >= a->count && scIdSetIsSubset(pool, a, b);
}

bool scIdSetCoversNegated(const ScIdPool* pool, const ScIdSet* a, const ScIdSet* b) {
  if (b->count < a->count) return false;
  for (int32_t e = scIdSetNextEntry(pool, a, -1); e >= 0; e = pool->entries[e].next)
    if (!scIdSetContains(pool, b, -pool->entries[e].value)) return false;
  return true;
}

uint32_t scIdSetCopy(ScIdPool* pool, ScIdSet* to, const ScIdSet* from) {
  // The destination's entries are reused in order; the rest are appended.
  int32_t reuse = scIdSetNextEntry(pool, to, -1);
  int32_t lastKept = -1;
  uint32_t kept = 0;
  int32_t e = scIdSetNextEntry(pool, from, -1);
  for (; e >= 0 && reuse >= 0; e = pool->entries[e].next) {
    pool->entries[reuse].value = pool->entries[e].value;
    pool->entries[reuse].carried = pool->entries[e].carried;
    lastKept = reuse;
    ++kept;
    reuse = pool->entries[reuse].next;
  }
  if (kept == 0) scIdSetClear(to);
  else {
    pool->entries[lastKept].next = -1;
    to->last = lastKept;
    to->count = kept;
  }
  for (; e >= 0; e = pool->entries[e].next) {
    const ScIdSetEntry copy = pool->entries[e];  // the pool may move as it grows
    if (const uint32_t st = scIdSetAdd(pool, to, copy.value, copy.carried); st != kScOk) return st;
  }
  return kScOk;
}

bool scIdSetEquals(const ScIdPool* pool, const ScIdSet* a, const ScIdSet* b) {
  return a->count == b->count && scIdSetIsSubset(pool, a, b);
}

void scIdSetIntersect(ScIdPool* pool, ScIdSet* a, const ScIdSet* b) {
  for (int32_t e = scIdSetNextEntry(pool, a, -1); e >= 0;) {
    const int32_t next = pool->entries[e].next;
    const int32_t v = pool->entries[e].value;
    if (!scIdSetContains(pool, b, v)) scIdSetRemove(pool, a, v);
    e = a->count ? next : -1;
  }
}

uint32_t scClassifyInIdSet(const ScIdPool* pool, const ScIdSet* set, int32_t value) {
  for (int32_t e = scIdSetNextEntry(pool, set, -1); e >= 0; e = pool->entries[e].next) {
    const ScIdSetEntry& x = pool->entries[e];
    if (x.value == value) return x.carried ? 4 : 1;
    if (x.value == -value && value != 0) return 2;
  }
  return 0;
}

// ---- the flow graph -----------------------------------------------------------------

uint32_t scPrepareFlowGraph(ScCompileState* state) {
  ScProgram* program = programOf(state);
  if (!program || !program->phases) return kScBadProgram;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& ph = program->phases[p];
    if (!ph.blocks) continue;
    for (uint32_t b = 0; b < ph.blockCount && (b < kScFirstBlock || ph.blocks[b].valid); ++b)
      ph.blocks[b].predication.returnChain = -1;
    // Per open loop level: the head of its chain of return blocks.
    int32_t chains[kScMaxLoopLevels];
    uint32_t depth = 0;
    int32_t lastBlock = -1;
    forEachLive(ph, [&](uint32_t b, ScBlock&) { lastBlock = int32_t(b); });
    uint32_t status = kScOk;
    forEachLive(ph, [&](uint32_t b, ScBlock& blk) {
      if (status != kScOk) return;
      switch (blk.kind) {
        case kLoopOpen:
        case kRepOpen:
          if (depth == kScMaxLoopLevels) {
            status = kScLimit;
            return;
          }
          chains[depth++] = -1;
          return;
        case kLoopClose:
        case kRepClose:
          if (depth == 0) {
            status = kScBadProgram;
            return;
          }
          --depth;
          for (int32_t r = chains[depth]; r >= 0; r = ph.blocks[r].predication.returnChain) {
            ScBlock& ret = ph.blocks[r];
            ret.succ[0] = int32_t(b);
            for (int32_t& slot : blk.pred)
              if (slot < 0) {
                slot = r;
                break;
              }
          }
          return;
        case kRewrittenBranch:
        case kCompareBranch: {
          const int32_t fall = blk.succ[0], taken = blk.succ[1];
          if (!validBlock(ph, fall) || !validBlock(ph, taken)) {
            status = kScBadProgram;
            return;
          }
          ScBlock& f = ph.blocks[fall];
          ScBlock& t = ph.blocks[taken];
          blk.last = t.skip ? t.last : f.last;
          blk.kind = t.kind;
          blk.succ[0] = t.succ[0];
          blk.succ[1] = -1;
          if (validBlock(ph, taken + 1))
            for (int32_t& slot : ph.blocks[taken + 1].pred) {
              if (slot == fall) slot = -1;
              else if (slot == taken) slot = int32_t(b);
            }
          f.skip = 1;
          t.skip = 1;
          return;
        }
        case kScFlowReturn:
          if (depth == 0) return;
          blk.predication.returnChain = chains[depth - 1];
          chains[depth - 1] = int32_t(b);
          if (blk.succ[0] == int32_t(kScExitBlock) || blk.succ[0] == lastBlock) {
            for (int32_t& slot : ph.blocks[blk.succ[0]].pred)
              if (slot == int32_t(b)) slot = -1;
          }
          return;
        default:
          return;
      }
    });
    if (status != kScOk) return status;
  }
  return kScOk;
}

// ---- post-dominators and control dependence ------------------------------------------

namespace {

// The blocks the sets are computed over: the two sentinels and the live
// blocks reached from block 2.
uint32_t listedBlocks(ScCompileState* state, uint32_t phase, WorkList<uint32_t>& out) {
  ScPhase& ph = state->program->phases[phase];
  forEachLive(ph, [](uint32_t, ScBlock& b) { b.visited = 0; });
  scMarkReachableBlocks(state, phase, kScFirstBlock);
  out.push(kScEntryBlock);
  out.push(kScExitBlock);
  forEachLive(ph, [&](uint32_t b, ScBlock& blk) {
    if (blk.visited) out.push(b);
  });
  return out.failed ? kScOutOfMemory : kScOk;
}

int32_t immediatePostDominator(const ScPhase& ph, uint32_t b) {
  const ScIdSet& s = ph.blocks[b].predication.immediatePostDominators;
  return s.count ? ph.idPool.entries[s.first].value : -1;
}

}  // namespace

uint32_t scComputePostDominators(ScCompileState* state, uint32_t phase) {
  ScPhase* ph = phaseOf(state, phase);
  if (!ph || !ph->blocks || !ph->idPool.entries) return kScBadProgram;
  ScIdPool& pool = ph->idPool;
  WorkList<uint32_t> list(state->host);
  if (const uint32_t st = listedBlocks(state, phase, list); st != kScOk) return st;
  for (uint32_t b : list) {
    ScBlockPredication& pr = ph->blocks[b].predication;
    scIdSetClear(&pr.postDominators);
    scIdSetClear(&pr.immediatePostDominators);
    if (b == kScExitBlock) {
      if (scIdSetAdd(&pool, &pr.postDominators, int32_t(b), 0) != kScOk) return kScOutOfMemory;
      continue;
    }
    for (uint32_t x : list)
      if (scIdSetAdd(&pool, &pr.postDominators, int32_t(x), 0) != kScOk) return kScOutOfMemory;
  }
  ScIdSet work{};
  scIdSetClear(&work);
  for (bool changed = true; changed;) {
    changed = false;
    for (uint32_t i = list.size(); i-- > 0;) {
      const uint32_t b = list.data[i];
      if (b == kScExitBlock) continue;
      ScBlock& blk = ph->blocks[b];
      bool any = false;
      for (int32_t s : blk.succ) {
        if (!validBlock(*ph, s)) continue;
        const ScIdSet& sp = ph->blocks[s].predication.postDominators;
        if (!any) {
          if (scIdSetCopy(&pool, &work, &sp) != kScOk) return kScOutOfMemory;
          any = true;
        } else {
          scIdSetIntersect(&pool, &work, &sp);
        }
      }
      if (!any) scIdSetClear(&work);
      if (!scIdSetContains(&pool, &work, int32_t(b)) &&
          scIdSetAdd(&pool, &work, int32_t(b), 0) != kScOk)
        return kScOutOfMemory;
      if (!scIdSetEquals(&pool, &work, &blk.predication.postDominators)) {
        if (scIdSetCopy(&pool, &blk.predication.postDominators, &work) != kScOk) return kScOutOfMemory;
        changed = true;
      }
    }
  }
  // The immediate post-dominator: the strict post-dominator that every other
  // one post-dominates.
  for (uint32_t b : list) {
    ScBlockPredication& pr = ph->blocks[b].predication;
    for (int32_t e = scIdSetNextEntry(&pool, &pr.postDominators, -1); e >= 0;
         e = pool.entries[e].next) {
      const int32_t m = pool.entries[e].value;
      if (m == int32_t(b)) continue;
      bool closest = true;
      for (int32_t f = scIdSetNextEntry(&pool, &pr.postDominators, -1); f >= 0 && closest;
           f = pool.entries[f].next) {
        const int32_t k = pool.entries[f].value;
        if (k == m || k == int32_t(b)) continue;
        // m post-dominates k: k is closer to b.
        if (scIdSetContains(&pool, &ph->blocks[k].predication.postDominators, m)) closest = false;
      }
      if (closest) {
        if (scIdSetAdd(&pool, &pr.immediatePostDominators, m, 0) != kScOk) return kScOutOfMemory;
        break;
      }
    }
  }
  return kScOk;
}

uint32_t scComputeControlDependence(ScCompileState* state, uint32_t phase) {
  ScPhase* ph = phaseOf(state, phase);
  if (!ph || !ph->blocks || !ph->idPool.entries) return kScBadProgram;
  ScIdPool& pool = ph->idPool;
  WorkList<uint32_t> list(state->host);
  if (const uint32_t st = listedBlocks(state, phase, list); st != kScOk) return st;
  for (uint32_t b : list) scIdSetClear(&ph->blocks[b].predication.controlDependence);
  for (uint32_t x : list) {
    ScBlock& bx = ph->blocks[x];
    if (x == kScExitBlock || bx.predication.noPredication) continue;
    const int32_t stop = immediatePostDominator(*ph, x);
    for (uint32_t s = 0; s < 2; ++s) {
      const int32_t y = bx.succ[s];
      if (!validBlock(*ph, y) || scIdSetContains(&pool, &bx.predication.postDominators, y)) continue;
      const int32_t value = s == 0 ? int32_t(x) : -int32_t(x);
      // Up the post-dominator tree; at most one step per listed block.
      int32_t z = y;
      for (uint32_t steps = 0; z >= 0 && z != stop && steps < list.size(); ++steps) {
        ScIdSet& cd = ph->blocks[z].predication.controlDependence;
        if (!scIdSetContains(&pool, &cd, value) && scIdSetAdd(&pool, &cd, value, 0) != kScOk)
          return kScOutOfMemory;
        z = immediatePostDominator(*ph, uint32_t(z));
      }
    }
  }
  return kScOk;
}

// ---- condition ids ------------------------------------------------------------------

namespace {

bool isEntryId(const ScProgram* p, uint32_t id) {
  return id >= kScEntryIdBase && (id - kScEntryIdBase) % 2 == 0 &&
         (id - kScEntryIdBase) / 2 < p->entryIdCounter;
}

// A new pair of block condition ids; it never meets an entry id.
uint32_t newBlockIdPair(ScProgram* p, ScPhase& ph, uint32_t* id) {
  uint32_t n = p->conditionIdCounter + (p->conditionIdCounter & 1);
  while (isEntryId(p, n) || isEntryId(p, n + 1)) n += 2;
  if (n + 1 > kScMaxMaskId) return kScLimit;
  p->conditionIdCounter = n + 2;
  ph.conditionIdCount += 2;
  *id = n;
  return kScOk;
}

// A new phase entry id, above every block id handed out so far.
uint32_t newEntryId(ScProgram* p, ScPhase& counted, uint32_t* id) {
  uint32_t e = kScEntryIdBase + 2 * p->entryIdCounter;
  while (e < p->conditionIdCounter) {
    ++p->entryIdCounter;
    e += 2;
  }
  if (e > kScMaxMaskId) return kScLimit;
  ++p->entryIdCounter;
  ++counted.conditionIdCount;
  *id = e;
  return kScOk;
}

// Gives `target` an entry id unless it has one.
uint32_t giveEntryId(ScCompileState* state, uint32_t target, ScPhase& counted) {
  ScPhase* tp = phaseOf(state, target);
  if (!tp || !tp->blocks) return kScBadProgram;
  ScBlockPredication& e = tp->blocks[kScEntryBlock].predication;
  if (e.hasEntryId) return kScOk;
  uint32_t id = 0;
  if (const uint32_t st = newEntryId(state->program, counted, &id); st != kScOk) return st;
  e.hasEntryId = 1;
  e.entryId = id;
  return kScOk;
}

// The phases a call instruction reaches.
template <typename F>
void forEachCallTarget(ScCompileState* state, const ScInstruction* call, F f) {
  int32_t cursor = -1;
  uint32_t target = 0;
  for (uint32_t guard = 0; guard < 4096 &&
                           scNextInterfaceCallTarget(state, call->interfaceIndex, &cursor,
                                                     call->interfaceSlot, &target);
       ++guard)
    f(target);
}

}  // namespace

uint32_t scAssignConditionIds(ScCompileState* state, uint32_t phase) {
  ScPhase* ph = phaseOf(state, phase);
  if (!ph || !ph->blocks || !ph->idPool.entries) return kScBadProgram;
  ScProgram* p = state->program;
  ScIdPool& pool = ph->idPool;
  WorkList<uint32_t> guarded(state->host);
  uint32_t status = kScOk;
  forEachLive(*ph, [&](uint32_t b, ScBlock& blk) {
    ScBlockPredication& pr = blk.predication;
    pr.guarded = 0;
    if (status != kScOk || pr.controlDependence.count == 0) return;
    pr.guarded = 1;
    bool found = false;
    for (uint32_t e : guarded) {
      const ScBlockPredication& earlier = ph->blocks[e].predication;
      if (scIdSetEquals(&pool, &pr.controlDependence, &earlier.condition)) {
        pr.conditionId = earlier.conditionId;
        found = true;
      } else if (pr.controlDependence.count == 1 && earlier.condition.count == 1 &&
                 scIdSetCoversNegated(&pool, &pr.controlDependence, &earlier.condition)) {
        // One branch's other side: the pair's other id.
        pr.conditionId = earlier.conditionId ^ 1;
        found = true;
      }
      if (found) break;
    }
    if (!found && pr.controlDependence.count == 1 &&
        scClassifyInIdSet(&pool, &pr.controlDependence, blk.enclosingLoop) == 1 &&
        blk.enclosingLoop >= int32_t(kScFirstBlock) && ph->blocks[blk.enclosingLoop].predication.guarded &&
        scClassifyInIdSet(&pool, &ph->blocks[blk.enclosingLoop].predication.controlDependence,
                          blk.enclosingLoop) == 1) {
      // Directly inside its loop: the loop's own mask, which its breaks and
      // its exit test clear.
      pr.conditionId = ph->blocks[blk.enclosingLoop].predication.conditionId;
      found = true;
    }
    if (!found) status = newBlockIdPair(p, *ph, &pr.conditionId);
    if (status == kScOk) status = scIdSetCopy(&pool, &pr.condition, &pr.controlDependence);
    if (!guarded.push(b)) status = kScOutOfMemory;
  });
  if (status != kScOk) return status;
  const bool entered = ph->blocks[kScEntryBlock].predication.hasEntryId;
  forEachLive(*ph, [&](uint32_t, ScBlock& blk) {
    if (status != kScOk || !blk.last) return;
    if ((blk.kind == kScFlowCall && (entered || blk.predication.guarded || blk.last->predicates[1].predUsed)) ||
        blk.kind == kScFlowCallIndirect) {
      forEachCallTarget(state, blk.last, [&](uint32_t t) {
        if (status == kScOk) status = giveEntryId(state, t, *ph);
      });
    } else if (blk.kind == kScFlowReturn && blk.predication.guarded) {
      status = giveEntryId(state, phase, *ph);
    }
  });
  return status;
}

uint32_t scPropagateConditionIds(ScCompileState* state, uint32_t phase, uint32_t startBlock) {
  ScPhase* ph = phaseOf(state, phase);
  if (!ph || !ph->blocks || !ph->idPool.entries || startBlock >= ph->blockCount) return kScBadProgram;
  // An id whose first block (in block order) comes before every decision
  // that writes its mask is read around a loop: the mask of a loop's opener
  // on entering the loop. It is carried to every block with the id and
  // starts from the lanes that enter the phase.
  const auto decidesFor = [&](uint32_t b, uint32_t h) {
    if (!isDecider(ph->blocks[b].kind)) return false;
    bool found = false;
    forEachLive(*ph, [&](uint32_t, ScBlock& blk) {
      found = found || (blk.predication.guarded && blk.predication.conditionId == h &&
                        scClassifyInIdSet(&ph->idPool, &blk.predication.controlDependence, int32_t(b)) != 0);
    });
    return found;
  };
  uint32_t status = kScOk;
  forEachLive(*ph, [&](uint32_t b, ScBlock& blk) {
    if (status != kScOk || !blk.predication.guarded || blk.predication.controlDependence.count == 0 ||
        scClassifyInIdSet(&ph->idPool, &blk.predication.condition, 0) == 4)
      return;
    const uint32_t h = blk.predication.conditionId;
    // The id's first block is this one when no earlier block has it.
    bool earlier = false;
    for (uint32_t c = kScFirstBlock; c < b && !earlier; ++c) {
      const ScBlock& e = ph->blocks[c];
      earlier = !e.skip && e.predication.guarded && e.predication.conditionId == h;
    }
    if (earlier) return;
    bool decidedBefore = false;
    for (uint32_t c = kScFirstBlock; c < b && !decidedBefore; ++c)
      decidedBefore = !ph->blocks[c].skip && decidesFor(c, h);
    if (decidedBefore) return;
    forEachLive(*ph, [&](uint32_t, ScBlock& other) {
      if (status == kScOk && other.predication.guarded && other.predication.conditionId == h &&
          other.predication.controlDependence.count)
        status = scIdSetAdd(&ph->idPool, &other.predication.condition, 0, 1);
    });
  });
  return status;
}

uint32_t scPropagateConditionIdsFromEntry(ScCompileState* state, uint32_t phase) {
  return scPropagateConditionIds(state, phase, kScEntryBlock);
}

void scInheritLoopConditionIds(ScCompileState* state, uint32_t phase) {
  ScPhase* ph = phaseOf(state, phase);
  if (!ph || !ph->blocks) return;
  const ScBlockPredication& entry = ph->blocks[kScEntryBlock].predication;
  forEachLive(*ph, [&](uint32_t, ScBlock& blk) {
    if (blk.predication.guarded) return;
    const int32_t loop = blk.enclosingLoop;
    if (loop <= 0) {
      if (!entry.hasEntryId) return;
      blk.predication.guarded = 1;
      blk.predication.conditionId = entry.entryId;
      return;
    }
    if (!validBlock(*ph, loop)) return;
    const ScBlockPredication& lp = ph->blocks[loop].predication;
    if (lp.guarded) {
      blk.predication.guarded = 1;
      blk.predication.conditionId = lp.conditionId;
    }
  });
}

// ---- predication ----------------------------------------------------------------------

namespace {

bool isMaskRegister(uint32_t reg) {
  return reg >= kScMaskRegisterBase && reg <= kScMaskRegisterBase + kScMaxMaskId;
}

// Whether `n` is one of the register stack's stores and loads (the chain
// the call lowering keeps them on).
bool onRegisterStack(const ScProgram* program, const ScInstruction* n) {
  uint32_t bound = 1u << 20;
  for (const ScInstruction* s = program->offsetList; s && bound; s = s->flowChain, --bound)
    if (s == n) return true;
  return false;
}

// The register-stack store that saves the link register before `call` and
// the load that restores it after; both null when the call has none.
struct StackPair {
  ScInstruction* store = nullptr;
  ScInstruction* load = nullptr;
};
StackPair stackPairOf(const ScProgram* program, const ScPhase& ph, ScInstruction* call) {
  StackPair pair;
  const auto ends = [](const ScInstruction* n) {
    return n->flowKind == kScFlowCall || n->flowKind == kScFlowCallIndirect || n->flowKind == kScFlowReturn;
  };
  for (ScInstruction* n = call == ph.first ? nullptr : call->prev; n && !ends(n);
       n = n == ph.first ? nullptr : n->prev)
    if (n->opcode == schw::kItms && onRegisterStack(program, n)) {
      pair.store = n;
      break;
    }
  for (ScInstruction* n = call == ph.last ? nullptr : call->next; n && !ends(n);
       n = n == ph.last ? nullptr : n->next)
    if (n->opcode == schw::kItml && onRegisterStack(program, n)) {
      pair.load = n;
      break;
    }
  // The stored word is a register's component x: the saves take y and z.
  if (!pair.store || !pair.load || (pair.store->src[0].reg & 3) || (pair.load->dst.reg & 3) ||
      pair.store->src[0].kind != kScKindGeneral || pair.load->dst.kind != kScKindGeneral)
    return StackPair{};
  return pair;
}

// Whether a call of `call` reaches a phase that calls itself.
bool callsRecursivePhase(ScCompileState* state, const ScInstruction* call) {
  bool recursive = false;
  forEachCallTarget(state, call, [&](uint32_t t) {
    const ScPhase* tp = phaseOf(state, t);
    recursive = recursive || (tp && (tp->flags & kScPhaseRecursive));
  });
  return recursive;
}

// The stack store and load move at least `components` + 1 components.
void widenStackPair(const StackPair& pair, uint32_t components) {
  for (ScInstruction* n : {pair.store, pair.load}) {
    if (n->extraComponents >= components) continue;
    n->extraComponents = components;
    if (n->componentMask & 0xF) n->componentMask |= (1u << (components + 1)) - 1;
  }
}

// A new unguarded node before (where 1) or after (0) `at`: `opcode` writing
// `dst` of kind `dstKind` from `a` and `b`.
uint32_t insertStackCopy(ScCompileState* state, ScInstruction** at, uint32_t where, uint32_t opcode,
                         uint32_t dstKind, uint32_t dst, const ScOperand& a, const ScOperand* b,
                         ScInstruction** out = nullptr) {
  ScInstruction* pos = *at;
  if (scInsertInstruction(&pos, state, nullptr, where) != kScOk) return kScOutOfMemory;
  pos->ilIndex = -1;
  pos->opcode = opcode;
  pos->dst = ScDestOperand{};
  pos->dst.kind = dstKind;
  pos->dst.reg = dst;
  pos->dst.relBase = -1;
  pos->target = pos->auxTarget = nullptr;
  pos->targetBlock = -1;
  pos->flowKind = 0;
  pos->condition = 0;
  pos->srcShift = 0;
  pos->extraComponents = 0;
  pos->src[0] = a;
  if (b) pos->src[1] = *b;
  pos->markFlags |= kScMarkUnguarded;
  for (ScGuard& g : pos->predicates) g = ScGuard{};
  if (where == 0) *at = pos;
  if (out) *out = pos;
  return kScOk;
}

ScOperand generalOperand(uint32_t reg) {
  ScOperand o{};
  o.kind = kScKindGeneral;
  o.reg = reg;
  o.relBase = -1;
  return o;
}


void predicateOperand(ScOperand& o, uint32_t reg) {
  o = ScOperand{};
  o.kind = kScKindPredicate;
  o.reg = reg;
  o.relBase = -1;
}

void immediateOperand(ScOperand& o, uint32_t value) {
  o = ScOperand{};
  o.kind = kScKindImmediate;
  o.reg = value;
  o.relBase = -1;
}

// Turns `n` into `opcode` writing mask register `reg`: no target, no flow.
void becomeMaskWrite(ScInstruction* n, uint32_t opcode, uint32_t reg) {
  n->opcode = opcode;
  n->dst = ScDestOperand{};
  n->dst.kind = kScKindPredicate;
  n->dst.reg = reg;
  n->dst.relBase = -1;
  n->target = nullptr;
  n->auxTarget = nullptr;
  n->targetBlock = -1;
  n->flowKind = 0;
}

// A new node before (where 1) or after (0) `at` writing mask register `reg`.
uint32_t insertMaskWrite(ScCompileState* state, ScInstruction** at, uint32_t where,
                         uint32_t opcode, uint32_t reg, ScInstruction** out) {
  ScInstruction* pos = *at;
  if (scInsertInstruction(&pos, state, nullptr, where) != kScOk) return kScOutOfMemory;
  pos->ilIndex = -1;
  becomeMaskWrite(pos, opcode, reg);
  *out = pos;
  if (where == 0) *at = pos;
  return kScOk;
}

uint32_t insertMoveImmediate(ScCompileState* state, ScInstruction** at, uint32_t where,
                             uint32_t reg, uint32_t value, bool unguarded) {
  ScInstruction* n = nullptr;
  if (const uint32_t st = insertMaskWrite(state, at, where, schw::kMovImm, reg, &n); st != kScOk)
    return st;
  immediateOperand(n->src[0], value);
  if (unguarded) n->markFlags |= kScMarkUnguarded;
  return kScOk;
}

// A mask that lanes outside the program's active lanes never get: ANDed
// with the fixed predicate outside pixel programs.
uint32_t insertActiveAnd(ScCompileState* state, ScInstruction** after, uint32_t reg) {
  if (isPixel(state)) return kScOk;
  ScInstruction* n = nullptr;
  if (const uint32_t st = insertMaskWrite(state, after, 0, schw::kAnd, reg, &n); st != kScOk)
    return st;
  predicateOperand(n->src[0], reg);
  predicateOperand(n->src[1], kFixedPredicate);
  return kScOk;
}

bool fitsCompareImmediate(const ScInstruction* n) {
  const uint32_t bits = n->isSigned() ? 12 : 13;
  return n->src[1].reg < (1u << bits);
}

struct PhasePredication {
  ScCompileState* state;
  ScPhase& ph;
  uint32_t phase;
  uint8_t* written;  // per id up to kScMaxMaskId + 1: its register is written
  WorkList<ScInstruction*> dropped;  // branches no condition needs

  void noteWritten(uint32_t id) {
    if (id <= kScMaxMaskId + 1) written[id] = 1;
  }

  // The ids of the guarded blocks that depend on decider x: each distinct id
  // once, with its side (taken: the branch side), whether it is x's own id
  // (a loop opener deciding whether its own loop goes on) and whether x adds
  // its lanes to what earlier decisions gave the id in the same round.
  struct Dependant {
    uint32_t id;
    bool taken;
    bool self;
    bool accumulate;
  };
  // Whether decider b gives id h a side of its branch.
  bool decides(uint32_t b, uint32_t h) {
    if (!isDecider(ph.blocks[b].kind)) return false;
    bool found = false;
    forEachLive(ph, [&](uint32_t, ScBlock& blk) {
      found = found || (blk.predication.guarded && blk.predication.conditionId == h &&
                        scClassifyInIdSet(&ph.idPool, &blk.predication.controlDependence, int32_t(b)) != 0);
    });
    return found;
  }
  // A decision for h starts a round unless an earlier decision for h comes
  // after the last block h guards.
  bool startsRound(uint32_t x, uint32_t h) {
    for (uint32_t b = x; b-- > kScFirstBlock;) {
      const ScBlock& blk = ph.blocks[b];
      if (!blk.valid || blk.skip) continue;
      if (blk.predication.guarded && blk.predication.conditionId == h) return true;
      if (decides(b, h)) return false;
    }
    return true;
  }
  uint32_t dependants(uint32_t x, WorkList<Dependant>& out) {
    const ScBlockPredication& own = ph.blocks[x].predication;
    forEachLive(ph, [&](uint32_t, ScBlock& blk) {
      if (!blk.predication.guarded) return;
      const uint32_t c = scClassifyInIdSet(&ph.idPool, &blk.predication.controlDependence, int32_t(x));
      if (c == 0) return;
      for (const Dependant& e : out)
        if (e.id == blk.predication.conditionId) return;
      const bool self = own.guarded && blk.predication.conditionId == own.conditionId;
      out.push(Dependant{blk.predication.conditionId, c == 2, self,
                         !self && !startsRound(x, blk.predication.conditionId)});
    });
    return out.failed ? kScOutOfMemory : kScOk;
  }

  // A scratch mask of the phase, for a decision whose sides go to several
  // registers.
  uint32_t scratchId = kScNone;
  uint32_t scratch(uint32_t* reg) {
    if (scratchId == kScNone)
      if (const uint32_t st = newBlockIdPair(state->program, ph, &scratchId); st != kScOk) return st;
    *reg = maskRegister(scratchId);
    return kScOk;
  }

  // The deciding branch `br` of block x into a mask write of `reg` that holds
  // where the branch is taken.
  void becomeTakenTest(ScBlock& bx, ScInstruction* br, uint32_t reg) {
    if (bx.kind == kBreakGuard) {
      // A predicate against 1 (taken where false) or 0 (taken where true).
      const bool takenWhenFalse = br->src[1].kind == kScKindImmediate && br->src[1].reg != 0;
      const ScOperand pred = br->src[0];
      becomeMaskWrite(br, takenWhenFalse ? schw::kNor : schw::kAnd, reg);
      br->src[0] = pred;
      br->src[1] = pred;
    } else if (br->condition == 0 || br->condition == 7) {
      // Never or always taken: the sources are placeholders.
      const bool always = br->condition == 7;
      becomeMaskWrite(br, schw::kMovImm, reg);
      immediateOperand(br->src[0], always ? kAllOnes : 0);
      br->src[1] = ScOperand{};
      br->src[1].relBase = -1;
      br->condition = 0;
    } else {
      const uint32_t opcode = br->opcode == schw::kBCmp ? schw::kFcmp
                              : br->src[1].kind == kScKindImmediate && fitsCompareImmediate(br)
                                  ? schw::kIcmpi
                                  : schw::kIcmp;
      becomeMaskWrite(br, opcode, reg);
    }
    br->markFlags &= uint8_t(~kScMarkUnguarded);
  }

  // The deciding branch of block x becomes the compare of its taken side;
  // the fall-through side is its complement. A mask the decision writes for
  // lanes where x runs is cleared first when x itself is conditional; a loop
  // opener's own mask only loses the lanes that leave the loop.
  uint32_t decide(uint32_t x) {
    ScBlock& bx = ph.blocks[x];
    ScInstruction* br = bx.last;
    WorkList<Dependant> deps(state->host);
    if (const uint32_t st = dependants(x, deps); st != kScOk) return st;
    if (deps.size() == 0) return dropped.push(br) ? kScOk : kScOutOfMemory;
    const bool guardedDecision = bx.predication.guarded;
    uint32_t takenSide = 0, fallSide = 0, selves = 0, adds = 0;
    for (const Dependant& d : deps) {
      selves += d.self;
      adds += d.accumulate;
      if (!d.self) (d.taken ? takenSide : fallSide) += 1;
    }
    // One register per side, no loop of its own and nothing to add to: the
    // compare writes the taken side's register (or the fall-through side's,
    // inverted after).
    const bool direct = selves == 0 && adds == 0 && takenSide <= 1 && fallSide <= 1;
    uint32_t raw = 0;
    if (direct) {
      for (const Dependant& d : deps)
        if (d.taken || takenSide == 0) raw = maskRegister(d.id);
      for (const Dependant& d : deps)
        if (d.taken) raw = maskRegister(d.id);
    } else if (const uint32_t st = scratch(&raw); st != kScOk) {
      return st;
    }
    ScInstruction* at = br;
    if (guardedDecision)
      for (const Dependant& d : deps)
        if (!d.self && !d.accumulate)
          if (const uint32_t st = insertMoveImmediate(state, &at, 1, maskRegister(d.id), 0, true);
              st != kScOk)
            return st;
    becomeTakenTest(bx, br, raw);
    ScInstruction* after = br;
    const auto write = [&](uint32_t opcode, uint32_t reg, uint32_t a, uint32_t b) {
      ScInstruction* n = nullptr;
      if (const uint32_t st = insertMaskWrite(state, &after, 0, opcode, reg, &n); st != kScOk) return st;
      predicateOperand(n->src[0], a);
      predicateOperand(n->src[1], b);
      return kScOk;
    };
    // The fall-through side once, for the ids that add it to theirs.
    const uint32_t fallReg = raw + 1;
    bool fallMade = false;
    // Every side's register from the raw test; the loop's own mask last.
    for (int pass = 0; pass < 2; ++pass)
      for (const Dependant& d : deps) {
        if (d.self != (pass == 1)) continue;
        const uint32_t reg = maskRegister(d.id);
        noteWritten(d.id);
        uint32_t st = kScOk;
        if (d.accumulate) {
          if (!d.taken && !fallMade) {
            st = write(schw::kNor, fallReg, raw, raw);
            fallMade = true;
          }
          if (st == kScOk) st = write(schw::kOr, reg, reg, d.taken ? raw : fallReg);
        } else if (!(d.taken && reg == raw)) {
          st = write(d.taken ? schw::kAnd : schw::kNor, reg, raw, raw);
        }
        if (st != kScOk) return st;
      }
    if (!guardedDecision)
      for (const Dependant& d : deps)
        if (const uint32_t st = insertActiveAnd(state, &after, maskRegister(d.id)); st != kScOk)
          return st;
    return kScOk;
  }

  // A break leaves its loop: the loop's mask loses the breaking lanes.
  uint32_t leaveLoop(ScBlock& blk) {
    ScInstruction* br = blk.last;
    const int32_t loop = blk.enclosingLoop;
    if (!validBlock(ph, loop) || !ph.blocks[loop].predication.guarded) return kScBadProgram;
    becomeMaskWrite(br, schw::kMovImm, maskRegister(ph.blocks[loop].predication.conditionId));
    immediateOperand(br->src[0], 0);
    br->src[1] = ScOperand{};
    br->src[1].relBase = -1;
    br->condition = 0;
    br->markFlags &= uint8_t(~kScMarkUnguarded);
    return kScOk;
  }

  // A loop's back branch goes back while any lane is still in the loop: the
  // lanes its block runs for.
  uint32_t closeLoop(ScBlock& blk) {
    ScInstruction* br = blk.last;
    if (!blk.predication.guarded || !br->target) return kScBadProgram;
    ScInstruction* const target = br->target;
    br->opcode = kIfAny;
    br->flowKind = kCompareBranch;
    predicateOperand(br->src[0], maskRegister(blk.predication.conditionId));
    br->src[1] = ScOperand{};
    br->src[1].kind = kScKindNull;
    br->src[1].relBase = -1;
    br->target = target;
    br->markFlags |= kScMarkUnguarded;
    return kScOk;
  }

  uint32_t entryRegister(uint32_t target, uint32_t* reg) {
    ScPhase* tp = phaseOf(state, target);
    if (!tp || !tp->blocks || !tp->blocks[kScEntryBlock].predication.hasEntryId) return kScBadProgram;
    *reg = maskRegister(tp->blocks[kScEntryBlock].predication.entryId);
    return kScOk;
  }

  // Before a call: every target's entry register holds whether the call
  // runs (the block's condition; for a conditional call also its test).
  uint32_t call(ScBlock& blk) {
    ScInstruction* c = blk.last;
    uint32_t status = kScOk;
    forEachCallTarget(state, c, [&](uint32_t t) {
      if (status != kScOk) return;
      ScPhase* tp = phaseOf(state, t);
      if (!tp || !tp->blocks || !tp->blocks[kScEntryBlock].predication.hasEntryId) return;
      uint32_t reg = 0;
      if ((status = entryRegister(t, &reg)) != kScOk) return;
      ScInstruction* at = c;
      if (blk.predication.guarded && (status = insertMoveImmediate(state, &at, 1, reg, 0, true)) != kScOk)
        return;
      at = c;
      ScInstruction* n = nullptr;
      if (blk.kind == kScFlowCallIndirect) {
        if ((status = insertMaskWrite(state, &at, 1,
                                      c->opcode == schw::kIbl ? schw::kIcmp : schw::kFcmp, reg, &n)) !=
            kScOk)
          return;
        n->src[0] = c->src[0];
        n->src[1] = c->src[1];
        n->condition = c->condition;
        n->markFlags = uint8_t((n->markFlags & ~kScMarkSigned) | (c->markFlags & kScMarkSigned));
      } else {
        if ((status = insertMaskWrite(state, &at, 1, schw::kMovImm, reg, &n)) != kScOk) return;
        immediateOperand(n->src[0], kAllOnes);
      }
    });
    if (status != kScOk) return status;
    if ((ph.flags & kScPhaseRecursive) && callsRecursivePhase(state, c) &&
        (status = keepEntryAcrossCall(c)) != kScOk)
      return status;
    if (blk.kind == kScFlowCallIndirect) {
      c->condition = 7;
      for (uint32_t i = 0; i < 2; ++i) {
        c->src[i] = ScOperand{};
        c->src[i].kind = kScKindGeneral;
        c->src[i].reg = 0x4000;
        c->src[i].relBase = -1;
      }
    }
    return kScOk;
  }

  // A call that may come back into this phase: the inner run writes this
  // phase's entry register (and its masks, which scSaveMaskAroundCall
  // keeps), so the register stack's frame of the call keeps the entry
  // register in its component y, stored and loaded with the link word. The call itself runs only where its callee's entry
  // register holds, so a recursion whose lanes are all off ends.
  WorkList<ScInstruction*> gatedCalls{state->host};
  uint32_t keepEntryAcrossCall(ScInstruction* c) {
    const StackPair pair = stackPairOf(state->program, ph, c);
    if (!pair.store) return kScBadProgram;
    bool entered = true;
    forEachCallTarget(state, c, [&](uint32_t t) {
      const ScPhase* tp = phaseOf(state, t);
      entered = entered && tp && tp->blocks && tp->blocks[kScEntryBlock].predication.hasEntryId;
    });
    if (entered && !gatedCalls.push(c)) return kScOutOfMemory;
    const ScBlockPredication& entry = ph.blocks[kScEntryBlock].predication;
    if (!entry.hasEntryId) return kScOk;
    const uint32_t reg = maskRegister(entry.entryId);
    ScOperand from{};
    predicateOperand(from, reg);
    ScInstruction* at = pair.store;
    if (insertStackCopy(state, &at, 1, schw::kMov, kScKindGeneral, pair.store->src[0].reg + 1, from,
                        nullptr) != kScOk)
      return kScOutOfMemory;
    at = pair.load;
    if (insertStackCopy(state, &at, 0, schw::kMov, kScKindPredicate, reg,
                        generalOperand(pair.load->dst.reg + 1), nullptr) != kScOk)
      return kScOutOfMemory;
    widenStackPair(pair, 1);
    return kScOk;
  }

  // After the guards: each gated call runs under its callee's entry register.
  uint32_t gateCalls() {
    for (ScInstruction* c : gatedCalls) {
      uint32_t reg = 0;
      uint32_t first = kScNone;
      forEachCallTarget(state, c, [&](uint32_t t) {
        if (first == kScNone) first = t;
      });
      if (first == kScNone || entryRegister(first, &reg) != kScOk) return kScBadProgram;
      // Several targets share the call: it runs where any of them is entered.
      bool shared = false;
      forEachCallTarget(state, c, [&](uint32_t t) {
        uint32_t other = 0;
        shared = shared || (entryRegister(t, &other) == kScOk && other != reg);
      });
      if (shared) continue;
      ScGuard* slot = nullptr;
      for (int32_t i = 2; i >= 0 && !slot; --i)
        if (!c->predicates[i].predUsed) slot = &c->predicates[i];
      if (!slot) return kScLimit;
      *slot = ScGuard{reg, 1, 0};
    }
    return gatedCalls.failed ? kScOutOfMemory : kScOk;
  }

  // A return under a condition clears the phase's entry register; the
  // instructions after it run under that register or their own masks.
  uint32_t ret(ScBlock& blk) {
    ScInstruction* r = blk.last;
    const ScBlockPredication& entry = ph.blocks[kScEntryBlock].predication;
    const bool last = r == ph.last;
    if (!blk.predication.guarded || last) return kScOk;
    if (!entry.hasEntryId) return kScBadProgram;
    becomeMaskWrite(r, schw::kMovImm, maskRegister(entry.entryId));
    immediateOperand(r->src[0], 0);
    r->src[1] = ScOperand{};
    r->src[1].relBase = -1;
    r->condition = 0;
    r->markFlags &= uint8_t(~kScMarkUnguarded);
    if (isPixel(state) && majorOf(state) >= 4) {
      for (ScInstruction* n = blk.first; n && n != r;) {
        ScInstruction* next = n->next;
        if (n->opcode == kEmitMask || n->opcode == kEmitZ || n->opcode == kEmitAlpha ||
            n->opcode == kEmitClear)
          scRemoveInstruction(state, phase, n->blockIndex, n);
        n = next;
      }
    }
    return kScOk;
  }

  // The guarded blocks that an if's branch or an else's jump passes over
  // (from the block after it up to the branch's target block) record that
  // target and whether they return, for the skip branches over them.
  void recordJumpOver(uint32_t x) {
    const ScInstruction* br = ph.blocks[x].last;
    if (!br || !br->target) return;
    const uint32_t end = br->target->blockIndex;
    forEachLive(ph, [&](uint32_t b, ScBlock& blk) {
      if (b <= x || b >= end || !blk.predication.guarded) return;
      blk.predication.jumpOver = 1;
      blk.predication.jumpOverTarget = br->target;
      blk.predication.jumpOverReturn = blk.kind == kScFlowReturn;
    });
  }

  // Every instruction of a guarded block runs under its mask register.
  uint32_t guard(ScBlock& blk) {
    uint32_t status = kScOk;
    forEachNode(blk, [&](ScInstruction* n) {
      if (status != kScOk) return;
      if (n->markFlags & kScMarkUnguarded) {
        n->predicates[1] = ScGuard{};
        n->predicates[2] = ScGuard{};
        return;
      }
      if (!blk.predication.guarded) return;
      const uint32_t h = blk.predication.conditionId;
      if (h > kScMaxMaskId) {
        status = kScLimit;
        return;
      }
      ScGuard g{maskRegister(h), 1, 0};
      if (!written[h] && written[h ^ 1])
        g = ScGuard{maskRegister(h ^ 1), 1, 1};
      ScGuard* slot = nullptr;
      for (int32_t i = 2; i >= 0 && !slot; --i)
        if (!n->predicates[i].predUsed) slot = &n->predicates[i];
      if (!slot) {
        status = kScLimit;
        return;
      }
      *slot = g;
    });
    return status;
  }

  // The phase's instructions into block 2, without the jumps the masks
  // replace.
  void merge() {
    // A block's jump stays its last instruction but for the skip branches
    // inserted after it, at the start of the region that follows.
    auto endsBlock = [](const ScInstruction* n, const ScBlock& blk) {
      for (const ScInstruction* x = n; x != blk.last; x = x->next)
        if (!x->next || x->next->flowKind != kScSkipBranchKind) return false;
      return true;
    };
    for (ScInstruction* n = ph.first; n;) {
      ScInstruction* next = n == ph.last ? nullptr : n->next;
      const ScBlock& blk = ph.blocks[n->blockIndex < ph.blockCount ? n->blockIndex : 0];
      bool drop = (n->flowKind == kElse || n->flowKind == kContinue || n->flowKind == kSwitchDefault ||
                   n->flowKind == kSwitchBreak) &&
                  endsBlock(n, blk) && !blk.predication.noPredication;
      drop = drop || dropped.contains(n);
      if (drop) scRemoveInstruction(state, phase, n->blockIndex, n);
      n = next;
    }
    // No loop opens any more: a loop-start mark left on an opener that
    // became a mask write would have the hazard pass replace it by a NOP and
    // aim its loop's IFANY past the loop.
    for (ScInstruction* n = ph.first; n; n = n == ph.last ? nullptr : n->next) {
      n->blockIndex = kScFirstBlock;
      n->markFlags &= uint8_t(~(kScMarkBranchTarget | kScMarkLoopStart));
      n->loopEnd = nullptr;
    }
    for (ScInstruction* n = ph.first; n; n = n == ph.last ? nullptr : n->next)
      if (n->target && !scIsCallOrReturn(n->flowKind)) n->target->markFlags |= kScMarkBranchTarget;
    ScBlock& b2 = ph.blocks[kScFirstBlock];
    b2.first = ph.first;
    b2.last = ph.last;
    b2.kind = 0;
    b2.succ[0] = int32_t(kScExitBlock);
    b2.succ[1] = -1;
    for (int32_t& slot : b2.pred) slot = -1;
    for (uint32_t b = kScFirstBlock + 1; b < ph.blockCount; ++b) ph.blocks[b].valid = 0;
  }
};

}  // namespace

uint32_t scPhaseCanBePredicated(ScCompileState* state, uint32_t phase) {
  ScPhase* ph = phaseOf(state, phase);
  if (!ph || !ph->blocks || !ph->first) return 1;
  const auto opensLoop = [](const ScBlock& b) { return b.kind == kLoopOpen || b.kind == kRepOpen; };
  // The loop opener that encloses a block, guarded by its own condition.
  const auto loopOf = [&](const ScBlock& blk) -> const ScBlock* {
    if (!validBlock(*ph, blk.enclosingLoop) || blk.enclosingLoop < int32_t(kScFirstBlock)) return nullptr;
    const ScBlock& l = ph->blocks[blk.enclosingLoop];
    return opensLoop(l) && l.predication.guarded ? &l : nullptr;
  };
  bool ok = true;
  forEachLive(*ph, [&](uint32_t, ScBlock& blk) {
    if (!ok) return;
    // A mask carried around a loop starts at its opener.
    if (blk.predication.guarded && scClassifyInIdSet(&ph->idPool, &blk.predication.condition, 0) == 4) {
      const ScBlock* first = nullptr;
      forEachLive(*ph, [&](uint32_t, ScBlock& e) {
        if (!first && e.predication.guarded && e.predication.conditionId == blk.predication.conditionId)
          first = &e;
      });
      ok = ok && first && opensLoop(*first);
    }
    if (blk.predication.noPredication) ok = false;
    switch (blk.kind) {
      case 0:
      case kElse:
      case kScFlowFinalJump:
        return;
      case kLoopOpen:
      case kRepOpen:
      case kIfBool:
      case kIfSecondForm:
      case kIfCompare:
      case kCaseTest:
        ok = ok && blk.last && blk.last->isBranch() && blk.last->target;
        return;
      case kBreakGuard:
        ok = ok && blk.last && blk.last->target && blk.last->src[0].kind == kScKindPredicate &&
             blk.last->src[1].kind == kScKindImmediate;
        return;
      case kSwitchDefault:
      case kSwitchBreak:
        ok = ok && blk.last && blk.last->flowKind == blk.kind;
        return;
      case kLoopBreak:
      case kContinue:
        ok = ok && blk.last && blk.last->flowKind == blk.kind && loopOf(blk);
        return;
      case kLoopClose:
      case kRepClose:
        // An unconditional back branch to its own loop's opener.
        ok = ok && blk.last && (blk.last->opcode == schw::kIb || blk.last->opcode == schw::kBCmp) &&
             blk.last->condition == kAlwaysCondition && loopOf(blk) && blk.last->target &&
             blk.last->target == ph->blocks[blk.enclosingLoop].first && blk.predication.guarded;
        return;
      case kScFlowCall:
      case kScFlowCallIndirect:
        ok = ok && blk.last;
        if (blk.kind == kScFlowCallIndirect) ok = ok && blk.last->opcode == schw::kIbl;
        // A call that may come back keeps this phase's entry register in
        // its register-stack frame.
        if (ok && (ph->flags & kScPhaseRecursive) && callsRecursivePhase(state, blk.last))
          ok = stackPairOf(state->program, *ph, blk.last).store != nullptr;
        return;
      case kScFlowReturn:
        // A return inside a loop would have to leave every enclosing loop.
        ok = ok && (blk.loopDepth == 0 || blk.last == ph->last);
        return;
      default:
        ok = false;  // switches keep their branches
        return;
    }
  });
  return ok ? 1 : 0;
}

namespace {

constexpr uint32_t kOptionSkipBranches = 10;

// Skip branches over the blocks that an if's branch or an else's jump
// passed over: each such block starts a region of its condition id (the
// region slot is the id, so its region predicate is the id's mask
// register); the region ends at the jump's target, and the blocks of a
// returning region may exit early. A slot whose own mask is written tests
// it inverted, otherwise its pair's. The ids above the slots the skip
// branches can hold leave the phase without them.
uint32_t skipRegions(PhasePredication& pp) {
  ScPhase& ph = pp.ph;
  uint32_t slots = 0;
  bool any = false;
  forEachLive(ph, [&](uint32_t, ScBlock& blk) {
    if (!blk.predication.guarded) return;
    const uint32_t pair = (blk.predication.conditionId | 1) + 1;
    if (pair > slots) slots = pair;
    any = any || blk.predication.jumpOver;
  });
  if (!any || slots > kScMaxRegionSlots) return kScOk;
  ScRegionInput in{};
  for (uint32_t id = 0; id < slots; ++id)
    if (pp.written[id]) in.invertedSlots |= 1ull << id;
  // The call lists are the blocks' control-dependence sets.
  WorkList<ScRegionCallEntry> calls(pp.state->host);
  for (uint32_t e = 0; e < ph.idPool.used; ++e) {
    const ScIdSetEntry& x = ph.idPool.entries[e];
    calls.push(ScRegionCallEntry{x.value, x.next, x.carried});
  }
  if (calls.failed) return kScOutOfMemory;
  in.callList = calls.begin();
  in.callListCount = calls.size();
  ph.regionSlots = slots;
  for (uint32_t b = 0; b < ph.blockCount && (b < kScFirstBlock || ph.blocks[b].valid); ++b) {
    ScBlock& blk = ph.blocks[b];
    const ScBlockPredication& pr = blk.predication;
    const bool member = b >= kScFirstBlock && !blk.skip && pr.guarded;
    blk.regionMember = member;
    blk.regionIndex = member ? pr.conditionId : 0;
    blk.callListIndex = member && pr.controlDependence.count ? pr.controlDependence.first : -1;
    blk.regionStart = member && pr.jumpOver && pr.jumpOverTarget;
    blk.regionEnd = blk.regionStart ? pr.jumpOverTarget : nullptr;
    blk.earlyExit = blk.regionStart && pr.jumpOverReturn;
  }
  const uint32_t status = scInsertRegionSkipBranches(pp.state, pp.phase, &in);
  // The skip branches run for every lane, outside the masks.
  for (ScInstruction* n = ph.first; n; n = n == ph.last ? nullptr : n->next)
    if (n->flowKind == kScSkipBranchKind && n->opcode == kIfAll) n->markFlags |= kScMarkUnguarded;
  return status;
}

uint32_t predicatePhase(PhasePredication& pp) {
  ScCompileState* state = pp.state;
  ScPhase* ph = &pp.ph;
  const uint32_t phase = pp.phase;
  // Entry registers are written by the callers (phase 0: below).
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    const ScPhase& other = state->program->phases[p];
    if (other.blocks && other.blocks[kScEntryBlock].predication.hasEntryId)
      pp.noteWritten(other.blocks[kScEntryBlock].predication.entryId);
  }
  // The ids carried around loops, with the value they start from.
  WorkList<uint32_t> carried(state->host);
  forEachLive(*ph, [&](uint32_t, ScBlock& blk) {
    if (blk.predication.guarded && scClassifyInIdSet(&ph->idPool, &blk.predication.condition, 0) == 4 &&
        !carried.contains(blk.predication.conditionId))
      carried.push(blk.predication.conditionId);
  });
  if (carried.failed) return kScOutOfMemory;
  uint32_t status = kScOk;
  forEachLive(*ph, [&](uint32_t b, ScBlock& blk) {
    if (status != kScOk || !blk.last) return;
    if ((blk.kind == kIfBool || blk.kind == kIfCompare || blk.kind == kElse) &&
        !blk.predication.noPredication)
      pp.recordJumpOver(b);
    if (isDecider(blk.kind)) status = pp.decide(b);
    else if (blk.kind == kScFlowCall || blk.kind == kScFlowCallIndirect) status = pp.call(blk);
    else if (blk.kind == kScFlowReturn) status = pp.ret(blk);
    else if (blk.kind == kLoopBreak) status = pp.leaveLoop(blk);
    else if (blk.kind == kLoopClose || blk.kind == kRepClose) status = pp.closeLoop(blk);
  });
  if (status != kScOk) return status;
  if ((state->options >> kOptionSkipBranches & 1) && (status = skipRegions(pp)) != kScOk) return status;
  forEachLive(*ph, [&](uint32_t, ScBlock& blk) {
    if (status == kScOk) status = pp.guard(blk);
  });
  if (status == kScOk) status = pp.gateCalls();
  if (status != kScOk) return status;
  pp.merge();
  const ScBlockPredication& entry = ph->blocks[kScEntryBlock].predication;
  // A new first node of the phase; branches to the old first node stay there.
  const auto atStart = [&](uint32_t opcode, uint32_t reg, ScInstruction** out) {
    ScInstruction* pos = ph->first;
    if (scLinkInstruction(&pos, state, nullptr, 1) != kScOk) return kScOutOfMemory;
    pos->ilIndex = -1;
    pos->phaseIndex = phase;
    pos->blockIndex = kScFirstBlock;
    becomeMaskWrite(pos, opcode, reg);
    pos->markFlags |= kScMarkUnguarded;
    ph->first = pos;
    ph->blocks[kScFirstBlock].first = pos;
    *out = pos;
    return kScOk;
  };
  // Active lanes into `reg`: all ones in pixel programs, else the fixed
  // predicate.
  const auto activeAtStart = [&](uint32_t reg, ScInstruction** out) {
    if (const uint32_t st = atStart(isPixel(state) ? schw::kMovImm : schw::kMov, reg, out); st != kScOk)
      return st;
    if (isPixel(state)) immediateOperand((*out)->src[0], kAllOnes);
    else predicateOperand((*out)->src[0], kFixedPredicate);
    return kScOk;
  };
  for (uint32_t id : carried) {
    // The loop's mask starts as the lanes that enter the phase.
    ScInstruction* n = nullptr;
    if ((status = activeAtStart(maskRegister(id), &n)) != kScOk) return status;
    if (entry.hasEntryId) {
      n->markFlags &= uint8_t(~kScMarkUnguarded);
      n->predicates[2] = ScGuard{maskRegister(entry.entryId), 1, 0};
      ScInstruction* zero = nullptr;
      if ((status = atStart(schw::kMovImm, maskRegister(id), &zero)) != kScOk) return status;
      immediateOperand(zero->src[0], 0);
    }
  }
  if (phase == 0 && entry.hasEntryId) {
    ScInstruction* n = nullptr;
    if ((status = activeAtStart(maskRegister(entry.entryId), &n)) != kScOk) return status;
  }
  return kScOk;
}

}  // namespace

uint32_t scPredicatePhase(ScCompileState* state, uint32_t phase) {
  ScPhase* ph = phaseOf(state, phase);
  if (!ph) return kScBadProgram;
  if (!ph->blocks || !ph->first) return kScOk;
  void* marks = nullptr;
  if (scAlloc(state->host, kScMaxMaskId + 2, &marks) != kScOk) return kScOutOfMemory;
  std::memset(marks, 0, kScMaxMaskId + 2);
  PhasePredication pp{state, *ph, phase, static_cast<uint8_t*>(marks), WorkList<ScInstruction*>(state->host)};
  const uint32_t status = predicatePhase(pp);
  scFree(state->host, marks);
  return status;
}

// ---- the pass ------------------------------------------------------------------------

namespace {

uint32_t processPhases(ScCompileState* state, uint32_t* order) {
  ScProgram* program = state->program;
  uint32_t count = 0;
  // The walk marks the phases it reaches (onPath); every other user expects
  // the marks clear.
  for (uint32_t p = 0; p < state->phaseCount; ++p) program->phases[p].onPath = 0;
  const uint32_t walked = scPhasePreorder(state, 0, order, &count);
  for (uint32_t p = 0; p < state->phaseCount; ++p) program->phases[p].onPath = 0;
  if (walked != kScOk) return walked;
  uint32_t status = kScOk;
  const auto release = [&] {
    for (uint32_t p = 0; p < state->phaseCount; ++p) scIdPoolRelease(&program->phases[p].idPool);
  };
  for (uint32_t i = 0; i < count && status == kScOk; ++i) {
    const uint32_t p = order[i];
    ScPhase& ph = program->phases[p];
    if (!ph.blocks || !ph.first) continue;
    if ((status = scIdPoolInit(&ph.idPool, state->host)) != kScOk) break;
    ph.conditionIdCount = 0;
    if ((status = scComputePostDominators(state, p)) != kScOk) break;
    ScBlock& entry = ph.blocks[kScEntryBlock];
    const int32_t saved = entry.succ[1];
    entry.succ[1] = int32_t(kScExitBlock);
    status = scComputeControlDependence(state, p);
    entry.succ[1] = saved;
    if (status != kScOk) break;
    if ((status = scAssignConditionIds(state, p)) != kScOk) break;
    if ((status = scPropagateConditionIdsFromEntry(state, p)) != kScOk) break;
    scInheritLoopConditionIds(state, p);
  }
  // A program with flow this pass does not predicate keeps its branches.
  bool all = status == kScOk;
  for (uint32_t i = 0; i < count && all; ++i) all = scPhaseCanBePredicated(state, order[i]) != 0;
  if (all)
    for (uint32_t p = 0; p < state->phaseCount && status == kScOk; ++p)
      if (program->phases[p].idPool.entries) status = scPredicatePhase(state, p);
  // The masks live across recursive calls are kept from the start, so the
  // predicated program computes what the branches did.
  if (all && status == kScOk) status = scSaveRegistersAcrossCalls(state);
  release();
  if (status != kScOk) return status;
  if (!all) {
    // The flow-graph preparation joined blocks and re-linked returns: the
    // phases get their blocks and edges back from their instructions.
    scResetCallGraph(state);
    for (uint32_t p = 0; p < state->phaseCount; ++p) {
      if (!program->phases[p].blocks) continue;
      program->phases[p].blocks[kScEntryBlock].predication = ScBlockPredication{};
      if (const uint32_t st = scBuildPhaseBlocks(state, p, 0); st != kScOk) return st;
      if (const uint32_t st = scBuildPhaseCfg(state, p); st != kScOk) return st;
    }
  }
  // Calls: the input loads end in the main phase's first block.
  bool calls = program->hasCalls != 0;
  for (uint32_t p = 0; p < state->phaseCount && !calls; ++p) calls = program->phases[p].calleeHead >= 0;
  if (calls) scMarkLastInputLoad(state, 0, kScFirstBlock);
  return kScOk;
}

}  // namespace

uint32_t scProcessSubroutineCalls(ScCompileState* state) {
  ScProgram* program = programOf(state);
  if (!program || !program->phases || !state->phaseCount) return kScBadProgram;
  if (const uint32_t st = scPrepareFlowGraph(state); st != kScOk) return st;
  void* orderMem = nullptr;
  if (scAlloc(state->host, state->phaseCount * uint32_t(sizeof(uint32_t)), &orderMem) != kScOk)
    return kScOutOfMemory;
  uint32_t* const order = static_cast<uint32_t*>(orderMem);
  const uint32_t status = processPhases(state, order);
  scFree(state->host, orderMem);
  return status;
}

namespace {

// The mask registers that `n` reads (guards and predicate sources) and the
// one it writes.
template <typename Read>
void maskReads(const ScInstruction* n, Read read) {
  for (const ScGuard& g : n->predicates)
    if (g.predUsed && isMaskRegister(g.predReg)) read(g.predReg);
  for (const ScOperand& o : n->src)
    if (o.kind == kScKindPredicate && isMaskRegister(o.reg)) read(o.reg);
}
bool writesMask(const ScInstruction* n, uint32_t* reg) {
  if (n->dst.kind != kScKindPredicate || !isMaskRegister(n->dst.reg)) return false;
  *reg = n->dst.reg;
  return true;
}

// The masks the code after a call reads before it writes them: from the
// stack load to the end of the phase, and around a loop that goes back
// before the call, from the loop's start to the call.
uint32_t masksLiveAfterCall(const ScPhase& ph, const ScInstruction* call, const ScInstruction* load,
                            WorkList<uint32_t>& live) {
  WorkList<uint32_t> decided(live.host);
  const auto visit = [&](const ScInstruction* n) {
    maskReads(n, [&](uint32_t r) {
      if (!decided.contains(r)) decided.push(r), live.push(r);
    });
    uint32_t w = 0;
    if (writesMask(n, &w) && !decided.contains(w)) decided.push(w);
  };
  // The earliest instruction before the call that a branch after it goes back to.
  const ScInstruction* back = nullptr;
  for (const ScInstruction* n = load->next; n; n = n == ph.last ? nullptr : n->next) {
    visit(n);
    if (!n->target || scIsCallOrReturn(n->flowKind)) continue;
    for (const ScInstruction* b = ph.first; b && b != call; b = b->next)
      if (b == n->target || b == back) {
        back = b;
        break;
      }
  }
  for (const ScInstruction* n = back; n && n != call; n = n->next) visit(n);
  return live.failed || decided.failed ? kScOutOfMemory : kScOk;
}

}  // namespace

uint32_t scSaveMaskAroundCall(ScCompileState* state, uint32_t phase, ScInstruction* store,
                              ScInstruction* load, uint32_t mask, uint32_t slot) {
  if (!phaseOf(state, phase) || !store || !load || !isMaskRegister(mask)) return kScBadProgram;
  if (slot >= 32) return kScLimit;
  // The frame's component z holds the masks, one bit per slot; the bit is
  // formed in component w, which the store leaves alone.
  const uint32_t word = store->src[0].reg + 2, scratch = store->src[0].reg + 3;
  ScOperand m{};
  m.kind = kScKindPredicate;
  m.reg = mask;
  m.relBase = -1;
  ScOperand one{};
  one.kind = kScKindImmediate;
  one.reg = 1;
  one.relBase = -1;
  ScInstruction* at = store;
  ScInstruction* n = nullptr;
  if (insertStackCopy(state, &at, 1, schw::kAnd, kScKindGeneral, slot ? scratch : word, m, &one) !=
      kScOk)
    return kScOutOfMemory;
  if (slot) {
    const ScOperand w = generalOperand(word);
    at = store;
    if (insertStackCopy(state, &at, 1, schw::kOr, kScKindGeneral, word, generalOperand(scratch), &w,
                        &n) != kScOk)
      return kScOutOfMemory;
    n->srcShift = int32_t(slot);
  }
  // Restored behind the load: the mask is the slot's bit of component z.
  at = load;
  while (at->next && at != phaseOf(state, phase)->last && (at->next->markFlags & kScMarkUnguarded) &&
         at->next->dst.kind == kScKindPredicate && at->next->src[0].kind == kScKindGeneral &&
         (at->next->src[0].reg & ~3u) == (load->dst.reg & ~3u))
    at = at->next;  // after the restores already made
  if (insertStackCopy(state, &at, 0, schw::kAnd, kScKindPredicate, mask,
                      generalOperand(load->dst.reg + 2), &one, &n) != kScOk)
    return kScOutOfMemory;
  n->srcShift = -int32_t(slot);
  return kScOk;
}

uint32_t scSaveRegistersAcrossCalls(ScCompileState* state) {
  ScProgram* program = programOf(state);
  if (!program || !program->phases) return kScBadProgram;
  // In a phase that calls itself, the masks the code after a call reads
  // would come back with the inner run's values: the call's register-stack
  // frame keeps them. The predication keeps the masks it made; this keeps
  // what the passes after it left live across a call.
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& ph = program->phases[p];
    if (!(ph.flags & kScPhaseRecursive)) continue;
    for (ScInstruction* c = ph.first; c; c = c == ph.last ? nullptr : c->next) {
      if ((c->flowKind != kScFlowCall && c->flowKind != kScFlowCallIndirect) ||
          !callsRecursivePhase(state, c))
        continue;
      const StackPair pair = stackPairOf(program, ph, c);
      WorkList<uint32_t> live(state->host);
      if (!pair.store) {
        // Without a frame no mask may be read after the call.
        for (const ScInstruction* n = c; n; n = n == ph.last ? nullptr : n->next) {
          bool reads = false;
          maskReads(n, [&](uint32_t) { reads = true; });
          if (reads) return kScBadProgram;
        }
        continue;
      }
      if (const uint32_t st = masksLiveAfterCall(ph, c, pair.load, live); st != kScOk) return st;
      if (live.size() == 0) continue;
      if (pair.store->extraComponents < 1) {
        // Component y (the entry register's place) is stored too.
        ScOperand zero{};
        zero.kind = kScKindImmediate;
        zero.relBase = -1;
        ScInstruction* at = pair.store;
        if (insertStackCopy(state, &at, 1, schw::kMovImm, kScKindGeneral, pair.store->src[0].reg + 1,
                            zero, nullptr) != kScOk)
          return kScOutOfMemory;
      }
      widenStackPair(pair, 2);
      uint32_t n = 0;
      for (uint32_t reg : live) {
        if (const uint32_t st = scSaveMaskAroundCall(state, p, pair.store, pair.load, reg, n++);
            st != kScOk)
          return st;
      }
    }
  }
  return kScOk;
}
