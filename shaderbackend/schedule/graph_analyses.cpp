// Analyses of a block's group graph: the depth-first order, reach sets with
// the removal of implied ordering edges, successor flags, heights, level
// spans with the consumer lists, the block-boundary orderings, register
// deltas, the ready list and the update after an edge is added.
#include <cstring>
#include <initializer_list>

#include "shaderbackend/compile.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/values.h"
#include "shaderbackend/schedule/schedule.h"
#include "sched_rules.h"

namespace {

// Added by computeHeights to the height of a group flagged kScTimingLongLatency, on top of its
// longest path to the end of the block. A flagged group with one successor of height 5 behind a
// latency of 2 gets 2 + 5 + 300 = 307, and its predecessors inherit that.
constexpr uint32_t kLongHeight = 300;

ScHost* hostOf(const ScSchedState* s) { return s->state ? s->state->host : nullptr; }
uint32_t low(const ScInstruction* n) { return n->opcode & 0xFFFF; }

// Bit i lies in word i / 32, so i = 37 is bit 5 of word 1. There is no range check: the caller
// must know that i fits the set.
bool inSet(const uint32_t* set, uint32_t i) { return set[i / 32] >> (i % 32) & 1; }

// The first member stands for the group here. A group without members is long only through its
// timing flag.
bool longGroup(const ScSchedGroup& g) {
  return (g.memberCount && scIsLongLatency(g.members[0])) || (g.timing & kScTimingLongLatency);
}

// Allocates zeroed storage and points the groups into it, but computes no set. The old block is
// released and the pointers cleared first, so after a failed allocation reachStorage is null and
// the queries take their fallback instead of reading freed memory.
uint32_t computeReachSets(ScSchedState* s) {
  const uint32_t n = s->groupCount;
  const uint32_t w = (n + 31) / 32 ? (n + 31) / 32 : 1;
  scFree(hostOf(s), s->reachStorage);
  s->reachStorage = nullptr;
  s->reachStale = nullptr;
  s->reachStack = nullptr;
  s->reachCursor = nullptr;
  void* p = nullptr;
  // The sets, then the refresh's edge cursors, stack and stale marks.
  const uint64_t m = n ? n : 1;
  // One block holds four arrays, ordered by falling alignment: the sets, the edge cursors, the
  // 4-byte stack, the stale bytes. With 33 groups w is 2 and pointers of 8 bytes give sets of 528
  // bytes, the stack at 792, the stale marks at 924 and 957 bytes in all.
  const uint64_t sets = 2 * m * w * 4;
  const uint64_t cursors = (sets + 7) / 8 * 8;
  const uint64_t stack = cursors + m * sizeof(ScSchedEdge*);
  const uint64_t stale = stack + m * 4;
  const uint64_t bytes = stale + m;
  if (bytes > 0x7FFFFFFF || scAlloc(hostOf(s), uint32_t(bytes), &p) != kScOk || !p)
    return kScOutOfMemory;
  s->reachStorage = static_cast<uint32_t*>(p);
  // Zeroed stale marks mean "current" although the sets are still empty, so each caller has to
  // fill the groups in depth-first order before a query is made.
  memset(s->reachStorage, 0, size_t(bytes));
  auto* base = static_cast<uint8_t*>(p);
  s->reachCursor = reinterpret_cast<ScSchedEdge**>(base + cursors);
  s->reachStack = reinterpret_cast<uint32_t*>(base + stack);
  s->reachStale = base + stale;
  s->reachWords = w;
  for (uint32_t g = 0; g < n; ++g) {
    s->groups[g].reach = s->reachStorage + 2 * size_t(g) * w;
    s->groups[g].multiReach = s->reachStorage + (2 * size_t(g) + 1) * w;
  }
  return kScOk;
}

// Builds g's two sets from those of its direct successors, which must be current already. reach
// holds g itself and whatever it can get to; multiReach holds the groups it gets to by more than
// one way.
void fillReach(ScSchedState* s, uint32_t g) {
  ScSchedGroup& grp = s->groups[g];
  const uint32_t w = s->reachWords;
  memset(grp.reach, 0, w * 4);
  memset(grp.multiReach, 0, w * 4);
  grp.reach[g / 32] |= 1u << (g % 32);
  for (const ScSchedEdge* e = grp.succ; e; e = e->nextSucc) {
    if (e->dstGroup >= s->groupCount) continue;
    const ScSchedGroup& t = s->groups[e->dstGroup];
    for (uint32_t k = 0; k < w; ++k) {
      // This must come before the reach update: a group already present came through an earlier
      // successor, so this is a second way to it. With edges g to a, g to b and a to b, b arrives
      // through both a and b and enters multiReach. With the two lines swapped, everything t
      // reaches would count as reached twice.
      grp.multiReach[k] |= (t.reach[k] & grp.reach[k]) | t.multiReach[k];
      grp.reach[k] |= t.reach[k];
    }
  }
}

void successorFlags(ScSchedState* s, uint32_t g);

// Refreshes the reach sets of every group in depth-first order: none is
// stale afterwards.
void fillAllReach(ScSchedState* s, bool flags) {
  // The order lists successors before the groups that lead to them, which is what fillReach needs.
  // A group that the order does not list keeps the sets it had.
  for (uint32_t i = 0; i < s->orderedCount; ++i) {
    const uint32_t g = s->groups[i].depthFirst;
    fillReach(s, g);
    if (flags) successorFlags(s, g);
  }
  if (s->reachStale) memset(s->reachStale, 0, s->groupCount);
}

// Makes g's reach sets current: the stale groups it reaches are refreshed
// first, each after its successors, as the depth-first order would.
void freshen(ScSchedState* s, uint32_t g) {
  // An iterative walk with its own stack, so that long chains of groups do not use up the call
  // stack. It enters only stale groups; a current one already has the sets that fillReach will
  // read.
  uint8_t* stale = s->reachStale;
  if (!stale || g >= s->groupCount || !stale[g]) return;
  uint32_t depth = 0;
  s->reachStack[depth] = g;
  s->reachCursor[depth] = s->groups[g].succ;
  ++depth;
  while (depth) {
    const uint32_t t = s->reachStack[depth - 1];
    // A reference into the cursor array: the position in t's edge list has to survive while the
    // walk is busy below one of its successors.
    ScSchedEdge*& e = s->reachCursor[depth - 1];
    while (e && (e->dstGroup >= s->groupCount || !stale[e->dstGroup])) e = e->nextSucc;
    if (e && depth < s->groupCount) {
      const uint32_t d = e->dstGroup;
      e = e->nextSucc;
      s->reachStack[depth] = d;
      s->reachCursor[depth] = s->groups[d].succ;
      ++depth;
      continue;
    }
    // No stale successor is left to enter, so t can be computed from current sets. Its mark is
    // cleared at once, and a group shared by several paths is therefore refreshed a single time.
    fillReach(s, t);
    stale[t] = 0;
    --depth;
  }
}

// Clears the marks raiseLevels left on the edges it followed from t on.
void clearRaised(ScSchedState* s, uint32_t t) {
  for (ScSchedEdge* e = s->groups[t].succ; e; e = e->nextSucc)
    if (e->visited) {
      // Cleared before descending, so each marked edge is followed once. Unmarked edges end the
      // walk, which keeps the cost to the part of the graph that was raised.
      e->visited = 0;
      if (e->dstGroup < s->groupCount) clearRaised(s, e->dstGroup);
    }
}

void successorFlags(ScSchedState* s, uint32_t g) {
  ScSchedGroup& grp = s->groups[g];
  for (const ScSchedEdge* e = grp.succ; e; e = e->nextSucc) {
    if (e->dstGroup >= s->groupCount) continue;
    const ScSchedGroup& t = s->groups[e->dstGroup];
    // Only a data edge into a group of exactly one member can turn a flag on. The test stands
    // first in each condition below, so the opcode of a missing member is not read.
    const bool one = t.memberCount == 1 && e->kind == kScEdgeData;
    const ScInstruction* m = t.members[0];
    const uint32_t l = m ? low(m) : 0;
    auto set = [&](uint8_t bit, bool on) {
      grp.successors = uint8_t(on ? grp.successors | bit : grp.successors & ~bit);
    };
    set(kScSuccFmad, one && m->opcode == 0x80070000);
    set(kScSuccMemory, one && ((m->opcode & (1u << 21)) || (scIsOutputWrite(m->opcode) && l != 0x1802) ||
                               (l >= 0x1120 && l <= 0x11B0) || (l >= 0x1810 && l <= 0x18E0)));
    set(kScSuccTranscendental, one && l >= 0x0D00 && l <= 0x0DFF);
  }
}

// Removes g's ordering edges that a longer path implies.
uint32_t removeImplied(ScSchedState* s, uint32_t g) {
  // Relies on fillReach having just run for g. Data edges stay even when a longer path implies
  // them, because the span and consumer passes read the dependencies logged on them.
  ScSchedGroup& grp = s->groups[g];
  bool removed = false;
  for (ScSchedEdge* e = grp.succ; e;) {
    // Taken before the edge is unlinked, since the unlinking changes the list this loop walks.
    ScSchedEdge* next = e->nextSucc;
    if (e->kind != kScEdgeData && e->dstGroup < s->groupCount && inSet(grp.multiReach, e->dstGroup)) {
      if (scUnlinkGroupEdge(s, e) != kScOk) return kScLimit;
      // Keeps the count of awaited predecessors in step with the list; otherwise the destination
      // would wait for an edge that no longer exists.
      --s->groups[e->dstGroup].pendingPreds;
      removed = true;
    }
    e = next;
  }
  // What g reaches is unchanged, but the direct edge counted as one of the ways. After g to b is
  // dropped beside g to a to b, b has a single way left and must leave multiReach before g's
  // predecessors read it.
  if (removed) fillReach(s, g);
  return kScOk;
}

// The height is the largest sum of edge latency and successor height. Edges of latency 2 to height
// 5 and latency 4 to height 0 give 7. The depth-first order ensures that the successors' heights
// are final when they are read.
void computeHeights(ScSchedState* s) {
  for (uint32_t i = 0; i < s->orderedCount; ++i) {
    ScSchedGroup& g = s->groups[s->groups[i].depthFirst];
    uint32_t h = 0;
    for (const ScSchedEdge* e = g.succ; e; e = e->nextSucc)
      if (e->dstGroup < s->groupCount) {
        const uint32_t c = e->latency + s->groups[e->dstGroup].height;
        if (c > h) h = c;
      }
    if (g.timing & kScTimingLongLatency) h += kLongHeight;
    g.height = h;
  }
}

// Level spans in depth-first order; with `consumers` set the consumer lists
// are counted and filled too.
uint32_t computeSpans(ScSchedState* s, bool consumers) {
  for (uint32_t i = 0; i < s->orderedCount; ++i) {
    const uint32_t gi = s->groups[i].depthFirst;
    ScSchedGroup& g = s->groups[gi];
    const bool ownLong = longGroup(g);
    // A group without successors starts the recursion: its own wait level is the critical one, and
    // the span is 1 or 0 depending on whether the group itself is long.
    if (!g.succ) {
      g.criticalLevel = g.waitLevel;
      g.timing = uint8_t(ownLong ? g.timing | kScTimingCritical : g.timing & ~kScTimingCritical);
      g.levelSpan = ownLong ? 1 : 0;
      continue;
    }
    if (consumers) {
      for (const ScSchedEdge* e = g.succ; e; e = e->nextSucc) {
        if (e->dstGroup >= s->groupCount) continue;
        // An edge carries a chain of logged dependencies, newest first and linked by prev. The
        // step count ends the walk even if the chain should loop. Entries that do not name this
        // group as source, or whose positions lie past the members, are passed over.
        for (uint32_t at = e->newestLog, steps = 0; at != kScNone && at < s->logCount && steps < s->logCount;
             at = s->log[at].prev, ++steps) {
          const ScSchedLogEntry& l = s->log[at];
          if (l.srcGroup != gi || l.srcPos >= g.memberCount || l.dstGroup >= s->groupCount) continue;
          ScInstruction* producer = g.members[l.srcPos];
          const ScSchedGroup& tg = s->groups[l.dstGroup];
          if (l.dstPos >= tg.memberCount) continue;
          ScInstruction* consumer = tg.members[l.dstPos];
          if (l.kind == kScEdgeData && l.cause == kScCauseTemp && scIsLongLatency(consumer))
            g.timing |= kScTimingLongSuccessor;
          if (consumer->waitsForProducer && scIsLongLatency(producer) && l.cause == kScCauseTemp &&
              (l.kind == kScEdgeData || l.kind == kScEdgeOrder)) {
            // The counts are only added to here, never reset, so they must be zero when the pass
            // with consumers runs. They tell how many producers a waiting consumer has and how
            // many consumers a long-latency producer has.
            ++consumer->pendingConsumers;
            ++producer->consumerCount;
          }
        }
      }
      // A second walk over the same log entries, now that the counts give the exact size of each
      // array. A member that already has its array is left alone.
      for (uint32_t m = 0; m < g.memberCount && m < 4; ++m) {
        ScInstruction* p = g.members[m];
        if (!p->consumerCount || p->consumers) continue;
        void* a = nullptr;
        if (scAlloc(hostOf(s), p->consumerCount * uint32_t(sizeof(ScSchedConsumer)), &a) != kScOk || !a)
          return kScOutOfMemory;
        p->consumers = static_cast<ScSchedConsumer*>(a);
        uint32_t filled = 0;
        for (const ScSchedEdge* e = g.succ; e; e = e->nextSucc)
          for (uint32_t at = e->newestLog, steps = 0;
               at != kScNone && at < s->logCount && steps < s->logCount; at = s->log[at].prev, ++steps) {
            const ScSchedLogEntry& l = s->log[at];
            if (l.srcGroup != gi || l.srcPos != m || l.dstGroup >= s->groupCount) continue;
            const ScSchedGroup& tg = s->groups[l.dstGroup];
            if (l.dstPos >= tg.memberCount) continue;
            const ScInstruction* consumer = tg.members[l.dstPos];
            if (consumer->waitsForProducer && l.cause == kScCauseTemp &&
                (l.kind == kScEdgeData || l.kind == kScEdgeOrder) && filled < p->consumerCount)
              p->consumers[filled++] = {l.dstGroup, l.dstPos};
          }
        // The count is cut to the entries really written, so a reader of the array never runs past
        // them.
        p->consumerCount = filled;
      }
    }
    // From here the successors' results are folded together: the minimum of their levels, the
    // maximum of their critical levels and the maximum of their spans.
    uint32_t lowest = kScNone, best = 0, span = 0;
    bool first = true, bestCritical = false;
    for (const ScSchedEdge* e = g.succ; e; e = e->nextSucc) {
      if (e->dstGroup >= s->groupCount) continue;
      const ScSchedGroup& t = s->groups[e->dstGroup];
      uint32_t c = scGroupLevelContribution(s, e->dstGroup);
      // A successor counts with the higher of its own contribution and the lowest level behind it.
      // Contributions 3 and 4, where the first has 5 behind it and the second nothing recorded,
      // become 5 and 4, so the lowest is 4.
      if (t.lowestSuccessorLevel != kScNone && t.lowestSuccessorLevel > c) c = t.lowestSuccessorLevel;
      if (c < lowest) lowest = c;
      const uint32_t cl = t.criticalLevel == kScNone ? 0 : t.criticalLevel;
      // On equal critical levels the successor met first decides the critical flag, since only a
      // strictly higher level replaces it.
      if (first || cl > best) {
        best = cl;
        bestCritical = t.timing & kScTimingCritical;
        first = false;
      }
      if (t.levelSpan > span) span = t.levelSpan;
    }
    g.lowestSuccessorLevel = lowest;
    // The span counts the long groups along the path that has most of them: successor spans 1 and
    // 2 before a long group give 3.
    g.levelSpan = span + (ownLong ? 1 : 0);
    const uint32_t e = g.waitLevel;
    bool critical;
    // The higher of the own wait level and the best successor level wins, and its side supplies
    // the flag. With an own level of 4, a best of 3 gives 4 and the flag if this group is long; a
    // best of 4 gives 4 and the flag if either side has it; a best of 6 gives 6 and the
    // successor's flag.
    if (best < e) {
      g.criticalLevel = e;
      critical = ownLong;
    } else if (best == e) {
      g.criticalLevel = e;
      critical = ownLong || bestCritical;
    } else {
      g.criticalLevel = best;
      critical = bestCritical;
    }
    g.timing = uint8_t(critical ? g.timing | kScTimingCritical : g.timing & ~kScTimingCritical);
  }
  return kScOk;
}

// Raises t's level after an edge from p demands it, and on through t's successors.
void raiseLevels(ScSchedState* s, uint32_t t, uint32_t level) {
  // Levels only rise: a group that already contributes enough stops the recursion, and its
  // successors are left as they are.
  ScSchedGroup& g = s->groups[t];
  if (scGroupLevelContribution(s, t) >= level) return;
  // Long-latency members sit one level above the demanded one. For a demand of 3 a short member
  // gets 3 and a long one 4, and the group gets 4 if longGroup holds.
  for (uint32_t m = 0; m < g.memberCount && m < 4; ++m)
    g.members[m]->waitLevel = level + (scIsLongLatency(g.members[m]) ? 1 : 0);
  g.waitLevel = level + (longGroup(g) ? 1 : 0);
  if (g.waitLevel > s->highestLevel) s->highestLevel = g.waitLevel;
  for (ScSchedEdge* e = g.succ; e; e = e->nextSucc) {
    if (e->visited || e->dstGroup >= s->groupCount) continue;
    // Marks the edge as followed so that one raise does not take it twice. Whoever starts a raise
    // must clear the marks afterwards, or the next raise would skip these edges.
    e->visited = 1;
    raiseLevels(s, e->dstGroup, g.waitLevel);
  }
}

}  // namespace

// The sets of a group that reaches a merged group are refreshed when they
// are asked for: the sets stand for the graph as it is, whenever asked.
bool scGroupReaches(const ScSchedState* s, uint32_t from, uint32_t to) {
  // Without sets the answer falls back to the one relation known for certain, that a group reaches
  // itself.
  if (!s->reachStorage || from >= s->groupCount || to >= s->groupCount || !s->groups[from].reach)
    return from == to;
  // The cast is for the cached sets alone: the refresh brings them up to date and leaves the
  // groups' edges as they are.
  freshen(const_cast<ScSchedState*>(s), from);
  return inSet(s->groups[from].reach, to);
}

bool scGroupMultiplyReaches(ScSchedState* s, uint32_t from, uint32_t to) {
  if (!s->reachStorage || from >= s->groupCount || to >= s->groupCount || !s->groups[from].multiReach)
    return false;
  freshen(s, from);
  return inSet(s->groups[from].multiReach, to);
}

void scRemoveReadyGroup(ScSchedState* s, uint32_t g, uint32_t alsoRoots) {
  // Closes the gaps in place: the remaining entries keep their order, every occurrence of g goes,
  // and a list without g is unchanged.
  auto drop = [g](ScSchedList& l) {
    uint32_t k = 0;
    for (uint32_t i = 0; i < l.count; ++i)
      if (l.entries[i] != g) l.entries[k++] = l.entries[i];
    l.count = k;
  };
  drop(s->ready);
  if (alsoRoots) drop(s->roots);
}

void scRemoveAvailableGroup(ScSchedState* s, uint32_t g) {
  uint32_t k = 0;
  for (uint32_t i = 0; i < s->available.count; ++i)
    if (s->available.entries[i] != g) s->available.entries[k++] = s->available.entries[i];
  s->available.count = k;
}

uint32_t scResetReadyList(ScSchedState* s) {
  s->ready.count = 0;
  for (uint32_t g = 0; g < s->groupCount; ++g) {
    ScSchedGroup& grp = s->groups[g];
    grp.flags &= uint8_t(~kScSchedIssued);
    grp.readyCycle = 0;
    grp.pendingPreds = 0;
    // Recounted from the edges themselves, so whatever earlier issuing or unissuing did to the
    // count is forgotten.
    for (const ScSchedEdge* e = grp.pred; e; e = e->nextPred) ++grp.pendingPreds;
  }
  for (uint32_t i = 0; i < s->roots.count; ++i)
    if (const uint32_t st = scAppendSchedList(s->state, &s->ready, s->roots.entries[i], 64); st != kScOk)
      return st;
  return kScOk;
}

void scUnissueGroup(ScSchedState* s, uint32_t g) {
  if (g >= s->groupCount || !(s->groups[g].flags & kScSchedIssued)) return;
  ScSchedGroup& grp = s->groups[g];
  grp.flags &= uint8_t(~kScSchedIssued);
  for (ScSchedEdge* e = grp.succ; e; e = e->nextSucc) {
    if (e->dstGroup >= s->groupCount) continue;
    ScSchedGroup& t = s->groups[e->dstGroup];
    if (t.flags & kScSchedIssued) continue;
    // A count of zero means the successor was waiting for nothing, so it leaves the ready list as
    // soon as it has to wait for g again. Higher counts just grow by one.
    if (t.pendingPreds++ == 0) scRemoveReadyGroup(s, e->dstGroup, 0);
    // The edge holds the successor's earlier ready cycle; putting it back undoes the effect of the
    // issue. The unissued group itself is not returned to the ready list here.
    t.readyCycle = e->savedReadyCycle;
  }
  --s->issuedGroups;
}

uint32_t scCopyGroupDependencies(ScSchedState* s, uint32_t to, uint32_t from, uint32_t kindMask,
                                 uint32_t causeMask, uint32_t successors) {
  if (to >= s->groupCount || from >= s->groupCount) return kScLimit;
  // The entries first: adding edges to `to` may touch `from`'s lists.
  uint32_t wanted = 0;
  for (const ScSchedEdge* e = successors ? s->groups[from].succ : s->groups[from].pred; e;
       e = successors ? e->nextSucc : e->nextPred)
    for (uint32_t at = e->newestLog, steps = 0; at != kScNone && at < s->logCount && steps < s->logCount;
         at = s->log[at].prev, ++steps)
      ++wanted;
  // The number counts all logged entries, whatever their kind and cause, so it is an upper bound
  // for what the masks let through.
  if (!wanted) return kScOk;
  void* a = nullptr;
  if (scAlloc(hostOf(s), wanted * uint32_t(sizeof(ScSchedDependency)), &a) != kScOk || !a)
    return kScOutOfMemory;
  auto* deps = static_cast<ScSchedDependency*>(a);
  uint32_t count = 0;
  for (const ScSchedEdge* e = successors ? s->groups[from].succ : s->groups[from].pred; e;
       e = successors ? e->nextSucc : e->nextPred)
    for (uint32_t at = e->newestLog, steps = 0; at != kScNone && at < s->logCount && steps < s->logCount;
         at = s->log[at].prev, ++steps) {
      const ScSchedLogEntry& l = s->log[at];
      if (!(kindMask >> l.kind & 1) || !(causeMask >> l.cause & 1) || count >= wanted) continue;
      // One end of the dependency is replaced by `to` while both member positions are kept, so a
      // position in `from` is taken to mean the same position in `to`.
      deps[count++] = successors
                          ? ScSchedDependency{to, l.srcPos, l.dstGroup, l.dstPos, l.kind, l.rawLatency, l.cause}
                          : ScSchedDependency{l.srcGroup, l.srcPos, to, l.dstPos, l.kind, l.rawLatency, l.cause};
    }
  uint32_t status = kScOk;
  for (uint32_t i = 0; i < count && status == kScOk; ++i) {
    const ScSchedDependency& d = deps[i];
    // A dependency between the two groups would become one of `to` on itself, which could never be
    // satisfied.
    if (d.srcGroup == d.dstGroup) continue;
    // Comparing the count before and after shows whether the call added something to wait for or
    // left the count as it was.
    const int32_t before = s->groups[d.dstGroup].pendingPreds;
    status = scAddGroupEdge(s, d, 0);
    // A new edge from an issued group leaves nothing to wait for.
    if (status == kScOk && s->groups[d.dstGroup].pendingPreds > before &&
        (s->groups[d.srcGroup].flags & kScSchedIssued))
      --s->groups[d.dstGroup].pendingPreds;
  }
  scFree(hostOf(s), a);
  if (status != kScOk) return status;
  // With new predecessors `to` can no longer be started, so it leaves the ready list and the
  // roots. This has to precede the new order, whose walk begins at the roots.
  if (s->groups[to].pendingPreds > 0 && !(s->groups[to].flags & kScSchedIssued))
    scRemoveReadyGroup(s, to, 1);
  if (const uint32_t st = scOrderGroupsDepthFirst(s); st != kScOk) return st;
  if (!s->reachStorage)
    if (const uint32_t st = computeReachSets(s); st != kScOk) return st;
  fillAllReach(s, false);
  const uint32_t cf = scGroupLevelContribution(s, from);
  if (scGroupLevelContribution(s, to) != cf) {
    for (ScSchedEdge* e = s->groups[to].pred; e; e = e->nextPred)
      if (e->srcGroup < s->groupCount) {
        const ScSchedGroup& p = s->groups[e->srcGroup];
        // A long predecessor demands one level less than its own, with zero staying zero: level 3
        // asks for 2.
        raiseLevels(s, to, longGroup(p) && p.waitLevel ? p.waitLevel - 1 : p.waitLevel);
      }
    for (uint32_t g = 0; g < s->groupCount; ++g)
      for (ScSchedEdge* e = s->groups[g].succ; e; e = e->nextSucc) e->visited = 0;
  }
  return kScOk;
}

// Lists each group after everything it reaches, so a pass in this order finds the successors
// finished. Root 0 with edges to 1 and 2, and 1 with an edge to 2, gives 2, 1, 0. The walk starts
// at the roots, which must be up to date; a group that no root leads to is not listed.
uint32_t scOrderGroupsDepthFirst(ScSchedState* s) {
  const uint32_t n = s->groupCount;
  // Set before the allocations, so that after a failure the passes over the order find nothing to
  // visit rather than an outdated list.
  s->orderedCount = 0;
  if (!n) return kScOk;
  for (uint32_t g = 0; g < n; ++g) s->groups[g].flags &= uint8_t(~kScSchedVisited);
  void* a = nullptr;
  // The group stack (padded to an even count) and the edge cursor of each level.
  const uint64_t bytes = uint64_t(n + (n & 1)) * sizeof(uint32_t) + uint64_t(n) * sizeof(ScSchedEdge*);
  if (bytes > 0x7FFFFFFF || scAlloc(hostOf(s), uint32_t(bytes), &a) != kScOk || !a)
    return kScOutOfMemory;
  auto* stack = static_cast<uint32_t*>(a);
  // The padding puts the pointers on an 8-byte boundary: 5 groups take 6 stack words, 24 bytes,
  // before the cursors begin.
  auto** cursor = reinterpret_cast<ScSchedEdge**>(stack + n + (n & 1));
  uint32_t* order = nullptr;
  // The positions are written into depthFirst after the walk: collect first.
  void* b = nullptr;
  if (scAlloc(hostOf(s), n * 4, &b) != kScOk || !b) {
    scFree(hostOf(s), a);
    return kScOutOfMemory;
  }
  order = static_cast<uint32_t*>(b);
  uint32_t listed = 0;
  auto walk = [&](uint32_t root) {
    if (root >= n || (s->groups[root].flags & kScSchedVisited)) return;
    uint32_t depth = 0;
    stack[depth] = root;
    cursor[depth] = s->groups[root].succ;
    s->groups[root].flags |= kScSchedVisited;
    ++depth;
    while (depth) {
      const uint32_t g = stack[depth - 1];
      ScSchedEdge* e = cursor[depth - 1];
      while (e && (e->dstGroup >= n || (s->groups[e->dstGroup].flags & kScSchedVisited))) e = e->nextSucc;
      if (e) {
        cursor[depth - 1] = e->nextSucc;
        const uint32_t t = e->dstGroup;
        // Marked when pushed, not when finished, so a group is on the stack at most once and n
        // levels are enough.
        s->groups[t].flags |= kScSchedVisited;
        if (depth < n) {
          stack[depth] = t;
          cursor[depth] = s->groups[t].succ;
          ++depth;
        }
        continue;
      }
      order[listed++] = g;
      --depth;
    }
  };
  for (uint32_t i = 0; i < s->roots.count; ++i) walk(s->roots.entries[i]);
  for (uint32_t g = 0; g < n; ++g) s->groups[g].depthFirst = kScNone;
  // depthFirst is indexed by position, not by group: groups[i].depthFirst names the group at place
  // i and says nothing about where group i stands.
  for (uint32_t i = 0; i < listed; ++i) s->groups[i].depthFirst = order[i];
  s->orderedCount = listed;
  scFree(hostOf(s), b);
  scFree(hostOf(s), a);
  return kScOk;
}

// Needs the depth-first order to exist. Edges of g are removed right after its sets are filled and
// before any predecessor is reached, so the predecessors build on the reduced graph.
uint32_t scComputeGroupReachability(uint32_t, uint32_t, ScSchedState* s) {
  if (const uint32_t st = computeReachSets(s); st != kScOk) return st;
  for (uint32_t i = 0; i < s->orderedCount; ++i) {
    const uint32_t g = s->groups[i].depthFirst;
    fillReach(s, g);
    if (!s->pressureMode) successorFlags(s, g);
    if (const uint32_t st = removeImplied(s, g); st != kScOk) return st;
  }
  return kScOk;
}

uint32_t scComputeGroupHeights(ScSchedState* s) {
  computeHeights(s);
  return kScOk;
}

uint32_t scComputeLevelSpans(ScSchedState* s) { return computeSpans(s, true); }

uint32_t scUpdateAfterEdge(ScSchedState* s, const ScSchedEdge* edge) {
  if (const uint32_t st = scOrderGroupsDepthFirst(s); st != kScOk) return st;
  fillAllReach(s, !s->pressureMode);
  if (edge->dstGroup < s->groupCount && edge->srcGroup < s->groupCount) {
    const ScSchedGroup& p = s->groups[edge->srcGroup];
    const ScInstruction* src = edge->srcPos < p.memberCount ? p.members[edge->srcPos] : nullptr;
    // The level the new edge demands of its destination. If a long producer feeds a consumer that
    // does not wait, the demand is one lower, so 3 becomes 2 and 0 stays 0.
    uint32_t level = p.waitLevel;
    const ScSchedGroup& t = s->groups[edge->dstGroup];
    const ScInstruction* dst = edge->dstPos < t.memberCount ? t.members[edge->dstPos] : nullptr;
    if (dst && !dst->waitsForProducer && !(t.timing & kScTimingWaits) &&
        ((src && scIsLongLatency(src)) || (p.timing & kScTimingLongLatency)))
      level = level ? level - 1 : 0;
    raiseLevels(s, edge->dstGroup, level);
    for (uint32_t g = 0; g < s->groupCount; ++g)
      for (ScSchedEdge* e = s->groups[g].succ; e; e = e->nextSucc) e->visited = 0;
  }
  // The consumer lists are left out: counting them again would add to the counts of the earlier
  // pass.
  if (const uint32_t st = computeSpans(s, false); st != kScOk) return st;
  computeHeights(s);
  return kScOk;
}

// ---- the block boundary ----

uint32_t scProcessBlockBoundary(uint32_t phase, uint32_t block, ScSchedState* s) {
  ScCompileState* state = s->state;
  ScProgram* program = state->program;
  // List scheduling reads the heights of the last-use choice: computed in full first.
  if (!s->pressureMode) computeHeights(s);
  ScPhase& ph = program->phases[phase];
  const ScPhaseWork* work = ph.workArrays;
  const ScValuePart* values = program->curValueTable;
  // Without complete tables there is nothing to order at the boundary, and the block is scheduled
  // without these edges. This is not an error.
  if (!work || !work->entries || !work->sets || !values || !values->storage) return kScOk;
  const ScWorkEntry* entry = nullptr;
  for (uint32_t i = 0; i < work->entryCount; ++i)
    if (work->entries[i].block == int32_t(block)) entry = &work->entries[i];
  if (!entry) return kScOk;
  const uint32_t count = values->count;
  const uint32_t words = (count + 31) / 32 ? (count + 31) / 32 : 1;
  const uint32_t* end = work->sets + work->setBytes / 4;
  for (const uint32_t* set : {entry->gen, entry->kill, entry->meet})
    if (!set || set < work->sets || set + words > end) return kScOk;  // sets of another size
  const uint32_t* A = entry->gen;
  const uint32_t* B = entry->kill;
  const uint32_t* C = entry->meet;
  ScValue* v = scValueRecords(const_cast<ScValuePart*>(values));
  const ScValuePart* uses = program->curUseTable;
  const ScValuePart* webs = program->curWebTable;
  if (!uses || !uses->storage || !webs || !webs->storage) return kScOk;
  ScUse* u = scUseRecords(const_cast<ScValuePart*>(uses));
  const uint32_t webCount = webs->count;
  // The kill bit selects which set answers: gen where it is set, meet where it is clear. The words
  // of liveIn are built below by the same rule, 32 values at a time.
  auto L = [&](uint32_t i) { return inSet(B, i) ? inSet(A, i) : inSet(C, i); };
  // The live-in set, and the webs that already have a register number:
  // their registers make the pressure scheduler take a second pass.
  scFree(state->host, s->liveIn);
  s->liveIn = nullptr;
  void* in = nullptr;
  if (scAlloc(state->host, words * 4, &in) != kScOk || !in) return kScOutOfMemory;
  s->liveIn = static_cast<uint32_t*>(in);
  for (uint32_t w = 0; w < words; ++w) s->liveIn[w] = (B[w] & A[w]) | (~B[w] & C[w]);
  {
    bool numbered = false;
    const ScWeb* wr = scWebRecords(const_cast<ScValuePart*>(webs));
    for (uint32_t i = 0; i < count; ++i) {
      if (!inSet(B, i) && !inSet(C, i) && !L(i)) continue;
      if (v[i].web >= webs->count) continue;
      const uint32_t colour = wr[v[i].web].colour;
      if (colour == kScNone || colour / 4 >= 4096) continue;
      numbered = true;
      // Four colours make one register, the remainder being the component: colour 22 is register
      // 5, so the count becomes at least 6.
      if (colour / 4 + 1 > s->registerCount) s->registerCount = colour / 4 + 1;
    }
    if (numbered) s->redoToggle = !s->redoToggle;
  }
  void* mark = nullptr;
  if (scAlloc(state->host, (webCount + 32) / 32 * 4 + 4, &mark) != kScOk || !mark) return kScOutOfMemory;
  // One bit per web. Several values can share a web, and its uses must be ordered only once.
  auto* handled = static_cast<uint32_t*>(mark);
  memset(handled, 0, (webCount + 32) / 32 * 4 + 4);
  auto inBlock = [&](const ScInstruction* n) {
    // The sign test rejects null as well as marker values with the top bit set before anything is
    // read through the pointer. The group test matters because graphGroup indexes the groups
    // without a further check.
    return n && intptr_t(n) > 0 && n->phaseIndex == phase && n->blockIndex == block &&
           n->graphGroup < s->groupCount;
  };
  // The groups of one web's uses in the block, as a set beside the reach
  // sets: whether a use's group reaches another use's group is one pass
  // over the words instead of one over the uses.
  const uint32_t reachWords = s->reachStorage ? s->reachWords : 0;
  void* groupsOfUses = nullptr;
  if (reachWords && (scAlloc(state->host, reachWords * 4, &groupsOfUses) != kScOk || !groupsOfUses)) {
    scFree(state->host, mark);
    return kScOutOfMemory;
  }
  auto* useGroups = static_cast<uint32_t*>(groupsOfUses);
  if (useGroups) memset(useGroups, 0, reachWords * 4);
  uint32_t status = kScOk;
  for (uint32_t i = 0; i < count && status == kScOk; ++i) {
    // With the kill bit set L(i) is the gen bit, so among those values only one with gen clear and
    // meet set is passed over.
    if (!inSet(B, i) || !(L(i) || !inSet(C, i))) continue;
    const uint32_t web = v[i].web;
    if (web >= webCount || inSet(handled, web)) continue;
    handled[web / 32] |= 1u << (web % 32);
    // The web's uses in this block, over its values.
    uint32_t chosen = kScNone;
    const ScWeb& wr = scWebRecords(const_cast<ScValuePart*>(webs))[web];
    auto forUses = [&](auto&& f) {
      for (uint32_t k = wr.firstValue, hops = 0; k != kScNone && k < count && hops < count;
           k = v[k].webNext, ++hops) {
        for (uint32_t at = v[k].firstUse, steps = 0; at != kScNone && at < uses->count && steps < uses->count;
             at = u[at].nextUse, ++steps)
          if (inBlock(u[at].instr)) f(at);
      }
    };
    bool grouped = false;
    // Whether another use of the web lies in a group other than n's that
    // n's group reaches.
    auto othersReached = [&](const ScInstruction* n) {
      const uint32_t gn = n->graphGroup;
      if (!useGroups || !s->reachStorage || !s->groups[gn].reach) return false;
      freshen(s, gn);
      // The set of use groups is built on the first question only; many webs are decided by level
      // alone and never need it.
      if (!grouped) {
        forUses([&](uint32_t o) {
          const uint32_t g = u[o].instr->graphGroup;
          useGroups[g / 32] |= 1u << (g % 32);
        });
        grouped = true;
      }
      const uint32_t* r = s->groups[gn].reach;
      for (uint32_t w = 0; w < reachWords; ++w) {
        uint32_t both = r[w] & useGroups[w];
        // A group reaches itself, so its own bit must not count as another use. For group 37 that
        // is bit 5 of word 1.
        if (w == gn / 32) both &= ~(1u << (gn % 32));
        if (both) return true;
      }
      return false;
    };
    // Picks the use to be placed last. The highest level contribution wins; on a tie a lower
    // height is preferred, then, at equal heights, a use that the present choice reaches. The
    // tests with othersReached matter because every other use gets an edge to the chosen one: if
    // the choice led to one of them, the edges would close a cycle.
    forUses([&](uint32_t at) {
      const ScInstruction* n = u[at].instr;
      if (chosen == kScNone) {
        chosen = at;
        return;
      }
      const ScInstruction* c = u[chosen].instr;
      const uint32_t ln = scGroupLevelContribution(s, n->graphGroup);
      const uint32_t lc = scGroupLevelContribution(s, c->graphGroup);
      if (ln > lc) {
        chosen = at;
        return;
      }
      if (ln < lc) return;
      const ScSchedGroup& gn = s->groups[n->graphGroup];
      const ScSchedGroup& gc = s->groups[c->graphGroup];
      if (gn.height < gc.height &&
          (!n->waitsForProducer || (gn.timing & kScTimingLongLatency) || !(gc.timing & kScTimingLongLatency)) &&
          !othersReached(n))
        chosen = at;
      else if (gn.height == gc.height && scGroupReaches(s, c->graphGroup, n->graphGroup))
        chosen = at;
      else if (scIsLongLatency(n) && (gc.timing & kScTimingWaits) && !(gc.timing & kScTimingLongLatency) &&
               !othersReached(n))
        chosen = at;
    });
    // Clears just the bits this web set, leaving the shared set empty for the next web without
    // wiping every word.
    if (grouped)
      forUses([&](uint32_t o) {
        const uint32_t g = u[o].instr->graphGroup;
        useGroups[g / 32] &= ~(1u << (g % 32));
      });
    if (chosen == kScNone) continue;
    ScInstruction* last = u[chosen].instr;
    forUses([&](uint32_t at) {
      // The walk cannot be left from inside, so after a failure the remaining uses are merely
      // skipped.
      if (status != kScOk || at == chosen) return;
      const ScInstruction* n = u[at].instr;
      if (n->graphGroup == last->graphGroup) return;
      const ScSchedDependency d{n->graphGroup, n->graphPosition, last->graphGroup, last->graphPosition,
                                kScEdgePressure, 0, kScCauseOther};
      status = scAddGroupEdge(s, d, 1);
    });
    // Records that the register component ends at this operand: component 2 read by operand 1 sets
    // bit 1 of killMasks[2]. scComputeRegisterDeltas subtracts one for each such bit.
    if (u[chosen].operand < 8 && u[chosen].component < 4)
      last->killMasks[u[chosen].component] |= uint8_t(1u << u[chosen].operand);
  }
  for (uint32_t i = 0; i < count && status == kScOk; ++i) {
    // Among values with the kill bit, those with gen set and meet clear are skipped. The rest mark
    // the component of the web's first definition as live out, which the register deltas count as
    // a gain.
    if (!inSet(B, i) || (inSet(A, i) && !inSet(C, i))) continue;
    const uint32_t web = v[i].web;
    if (web >= webCount) continue;
    const ScWeb* w = &scWebRecords(const_cast<ScValuePart*>(webs))[web];
    if (w->firstValue >= count) continue;
    ScInstruction* def = v[w->firstValue].def;
    if (def && intptr_t(def) > 0) def->liveOutMask |= uint8_t(1u << (v[i].component & 3));
  }
  // Failures in the loops above end up here through status instead of returning early, so both
  // scratch sets are released.
  scFree(state->host, groupsOfUses);
  scFree(state->host, mark);
  return status;
}

// ---- register deltas ----

void scComputeRegisterDeltas(uint32_t, uint32_t, ScSchedState* s, uint32_t file) {
  // Needs the liveOutMask and killMasks that scProcessBlockBoundary sets. A member with two
  // components live out and one ended by its reads has a delta of +1; the group's delta is the sum
  // over its members.
  for (uint32_t gi = 0; gi < s->groupCount; ++gi) {
    ScSchedGroup& g = s->groups[gi];
    int32_t sum = 0;
    for (uint32_t m = 0; m < g.memberCount && m < 4; ++m) {
      ScInstruction* n = g.members[m];
      uint32_t comps = n->extraComponents + 1;
      if (n->opcode == 0x80821808 && n->extraComponents == 0) comps = 4;
      int32_t d = 0, t = 0;
      for (uint32_t c = 0; c < comps && c < 4; ++c) {
        if (n->liveOutMask >> c & 1) ++d, ++t;
        for (uint32_t k = 0; k < 8; ++k)
          if (n->killMasks[c] >> k & 1) --d, --t;
      }
      n->registerDelta = d;
      n->rawRegisterCount = uint32_t(t);
      sum += d;
    }
    g.delta = g.deltaCopy = sum;
    if (!file) continue;
    auto fileIn = [&](uint32_t* heads, uint32_t ScSchedGroup::*link) {
      // Appends at the tail, so groups in a bucket stay in ascending order. The heads must be
      // emptied before the pass: filing a group a second time would cut or loop its chain.
      uint32_t* at = &heads[gi % kScSchedBuckets];
      while (*at != kScNone && *at < s->groupCount) at = &(s->groups[*at].*link);
      *at = gi;
      g.*link = kScNone;
    };
    if (sum > 0) fileIn(s->positiveBuckets, &ScSchedGroup::positiveLink);
    // A group that frees registers goes into two independent lists, each with its own link field.
    // A delta of zero goes into none.
    if (sum < 0) {
      fileIn(s->negativeBuckets, &ScSchedGroup::negativeLink);
      fileIn(s->releasingBuckets, &ScSchedGroup::releasingLink);
    }
  }
}

uint32_t scRefreshMergedGroup(ScSchedState* s, uint32_t group) {
  if (!s || group >= s->groupCount) return kScLimit;
  // The roots are the live groups nothing waits for.
  s->roots.count = 0;
  for (uint32_t g = 0; g < s->groupCount; ++g)
    if ((s->groups[g].flags & kScSchedLive) && !s->groups[g].pred)
      if (const uint32_t st = scAppendSchedList(s->state, &s->roots, g, 64); st != kScOk) return st;
  if (!s->reachStorage) {
    // The first call has no sets to refresh, so the order and all sets are built in full.
    if (const uint32_t st = scOrderGroupsDepthFirst(s); st != kScOk) return st;
    if (const uint32_t st = computeReachSets(s); st != kScOk) return st;
    fillAllReach(s, !s->pressureMode);
  } else {
    // Only the merged group and the groups that reach it can see another
    // graph: they are marked stale and refreshed when asked for. The
    // ancestors of a stale group are stale already.
    uint8_t* stale = s->reachStale;
    // Uses the same stack as freshen, so no reach query may be made inside this loop. Groups are
    // marked when pushed and so enter once.
    uint32_t depth = 0;
    stale[group] = 1;
    s->reachStack[depth++] = group;
    while (depth) {
      const uint32_t g = s->reachStack[--depth];
      for (const ScSchedEdge* e = s->groups[g].pred; e; e = e->nextPred)
        if (e->srcGroup < s->groupCount && !stale[e->srcGroup] && depth < s->groupCount) {
          stale[e->srcGroup] = 1;
          s->reachStack[depth++] = e->srcGroup;
        }
    }
    // Successor flags read the successors' members: those of the merged
    // group and of the groups next before it change.
    if (!s->pressureMode) {
      successorFlags(s, group);
      for (const ScSchedEdge* e = s->groups[group].pred; e; e = e->nextPred)
        if (e->srcGroup < s->groupCount) successorFlags(s, e->srcGroup);
    }
  }
  // The merged group's level reaches its successors.
  const ScSchedGroup& m = s->groups[group];
  const uint32_t level = longGroup(m) && m.waitLevel ? m.waitLevel - 1 : m.waitLevel;
  for (ScSchedEdge* e = m.succ; e; e = e->nextSucc)
    if (e->dstGroup < s->groupCount) raiseLevels(s, e->dstGroup, level);
  // Runs after all the raises, because they share the marks; following the marks avoids a pass
  // over every edge of the block.
  for (ScSchedEdge* e = m.succ; e; e = e->nextSucc)
    if (e->dstGroup < s->groupCount) clearRaised(s, e->dstGroup);
  return kScOk;
}
