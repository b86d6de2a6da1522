// The scheduler state and the group graph of a block: graph groups from the
// block's instructions and issue-group chains, the dependency records of
// each group turned into edges with their log, wait levels and the
// live-across table.
#include <cstring>
#include <initializer_list>

#include "shaderbackend/compile.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/schedule/schedule.h"
#include "sched_rules.h"

namespace {

// Builds a block's dependency graph in one forward walk. scBuildGroupDag gathers instructions into
// groups of up to four, and dependencies reported for the group being built wait in the pending
// array until closeGroup turns them into edges, when the source groups are complete. Wait levels
// grow along the same walk, since a source group is closed before a later group depends on it.
// Arrays, lists and edge chunks belong to the ScSchedState, so one state can serve block after
// block; scAllocSchedState and the bucket reset must come before the first build.
constexpr uint32_t kGroupStep = 128, kReadyStep = 64, kEdgeChunk = 1024, kLogStep = 1024,
                   kPendingStep = 128, kListStep = 32;

ScHost* hostOf(const ScSchedState* s) { return s && s->state ? s->state->host : nullptr; }

// Reports out of memory also when the allocator succeeds but hands back null, and leaves *out
// untouched on failure. Nothing is cleared here, so callers that need zeros, such as
// computeLiveAcross, do their own memset.
template <typename T>
uint32_t allocArray(ScHost* host, T** out, uint32_t count) {
  void* p = nullptr;
  if (scAlloc(host, count * uint32_t(sizeof(T)), &p) != kScOk || !p) return kScOutOfMemory;
  *out = static_cast<T*>(p);
  return kScOk;
}

// Chunks are linked through a pointer in their first bytes, so the link is read before the chunk
// is freed. Both the chunks in use and the spare ones go, which invalidates every edge handed out.
void freeEdges(ScSchedState* s) {
  for (void* list : {s->edgeChunks, s->edgeSpare})
    for (void* chunk = list; chunk;) {
      void* next = *static_cast<void**>(chunk);
      scFree(hostOf(s), chunk);
      chunk = next;
    }
  s->edgeChunks = s->edgeSpare = nullptr;
  s->edgesLeft = 0;
}

}  // namespace

// Moves each chunk in use to the spare list instead of freeing it, so the next graph reuses the
// memory. All edges taken so far become invalid, including those still reachable from a group's
// succ and pred lists. Zeroing edgesLeft forces the next scTakeSchedEdge to fetch a chunk.
void scRewindSchedEdges(ScSchedState* s) {
  while (void* chunk = s->edgeChunks) {
    s->edgeChunks = *static_cast<void**>(chunk);
    *static_cast<void**>(chunk) = s->edgeSpare;
    s->edgeSpare = chunk;
  }
  s->edgesLeft = 0;
}

ScSchedEdge* scTakeSchedEdge(ScSchedState* s) {
  if (s->edgesLeft == 0) {
    void* chunk = s->edgeSpare;
    if (chunk) {
      s->edgeSpare = *static_cast<void**>(chunk);
    } else {
      // The 16 extra bytes are a header in front of the edges that holds the link to the next
      // chunk.
      const uint32_t bytes = uint32_t(sizeof(ScSchedEdge) * kEdgeChunk + 16);
      if (scAlloc(hostOf(s), bytes, &chunk) != kScOk || !chunk) return nullptr;
    }
    *static_cast<void**>(chunk) = s->edgeChunks;
    s->edgeChunks = chunk;
    s->edgesLeft = kEdgeChunk;
  }
  auto* base = reinterpret_cast<ScSchedEdge*>(static_cast<uint8_t*>(s->edgeChunks) + 16);
  // Edges are handed out from the front: with 1024 left this is base[0], with 1023 left base[1].
  ScSchedEdge* e = &base[kEdgeChunk - s->edgesLeft];
  --s->edgesLeft;
  // A chunk from the spare list still holds the edges of an earlier graph, so each edge is cleared
  // as it is taken. Zero is a valid log index, which is why newestLog needs kScNone as its empty
  // mark.
  memset(e, 0, sizeof *e);
  e->newestLog = kScNone;
  return e;
}

namespace {

// Each entry stores the index of the edge's previous entry, and the edge keeps the newest, so an
// edge's history reads backwards until kScNone. Indices are used rather than pointers because
// growing the log can move it.
uint32_t appendLog(ScSchedState* s, const ScSchedDependency& d, ScSchedEdge* e) {
  if (s->logCount + 1 >= s->logCapacity) {
    void* a = s->log;
    uint32_t cap = s->logCapacity;
    if (scGrowArray(hostOf(s), &a, &cap, kLogStep, sizeof(ScSchedLogEntry)) != kScOk)
      return kScOutOfMemory;
    s->log = static_cast<ScSchedLogEntry*>(a);
    s->logCapacity = cap;
  }
  s->log[s->logCount] = {d.srcGroup, d.srcPos, d.dstGroup, d.dstPos, d.rawLatency,
                         d.kind,     d.cause,  e->newestLog};
  e->newestLog = s->logCount++;
  return kScOk;
}

ScSchedGroup& group(ScSchedState* s, uint32_t g) { return s->groups[g]; }

// The group holding `n`, found through the bucket of its recorded group.
uint32_t groupOf(const ScSchedState* s, const ScInstruction* n) {
  const uint32_t g = n->graphGroup;
  if (g == kScNone) return kScNone;
  // The step count bounds the walk even if the bucket links formed a loop. The test admits at ==
  // groupCount because the group still being built is already filed in its bucket.
  for (uint32_t at = s->buckets[g % kScSchedBuckets], steps = 0;
       at != kScNone && at <= s->groupCount && steps <= s->groupCount; at = s->groups[at].bucketLink, ++steps) {
    const ScSchedGroup& grp = s->groups[at];
    for (uint32_t m = 0; m < grp.memberCount && m < 4; ++m)
      if (grp.members[m] == n) return at;
  }
  return kScNone;
}

// Recomputes a group's wait level from its members and normalises theirs.
void recomputeGroupLevel(ScSchedGroup& g, bool withWaits) {
  // A long-latency member's level includes one extra step for its own result, which is removed
  // before taking the maximum and added back afterwards. With an ordinary member at level 2 and a
  // long-latency one at 2, the candidates are 2 and 1, so best is 2; the members end at 2 and 3
  // and the group at 3.
  uint32_t best = 0;
  bool anyLong = false;
  uint8_t timing = uint8_t(g.timing & ~(kScTimingLongLatency | kScTimingBranch | kScTimingSampling |
                                        kScTimingMarked));
  if (withWaits) timing = uint8_t(timing & ~kScTimingWaits);
  for (uint32_t m = 0; m < g.memberCount && m < 4; ++m) {
    const ScInstruction* n = g.members[m];
    const bool lng = scIsLongLatency(n);
    anyLong = anyLong || lng;
    const uint32_t c = lng && n->waitLevel ? n->waitLevel - 1 : n->waitLevel;
    if (c > best) best = c;
    if (lng) timing |= kScTimingLongLatency;
    if (!lng && (n->opcode & kScOpBranch)) timing |= kScTimingBranch;
    if ((n->opcode & (1u << 21)) && n->opcode != 0x80260ff0) timing |= kScTimingSampling;
    if (withWaits && n->waitsForProducer) timing |= kScTimingWaits;
  }
  for (uint32_t m = 0; m < g.memberCount && m < 4; ++m)
    g.members[m]->waitLevel = best + (scIsLongLatency(g.members[m]) ? 1 : 0);
  g.waitLevel = best + (anyLong ? 1 : 0);
  g.timing = timing;
}

// Link fields hold group numbers and zero is a real group, so after the memset they must be set to
// kScNone explicitly.
void initGroup(ScSchedGroup& g, uint32_t number) {
  memset(&g, 0, sizeof g);
  g.flags = kScSchedLive;
  g.issueGroup = -1;
  g.order = number;
  g.issueCycle = kScNone;
  g.bucketLink = g.positiveLink = g.negativeLink = g.openLink = g.releasingLink = kScNone;
  g.depthFirst = kScNone;
  g.lowestSuccessorLevel = kScNone;
  g.criticalLevel = kScNone;
  g.memoryConsumer = kScNone;
}

void fileInBucket(ScSchedState* s, uint32_t g) {
  uint32_t* head = &s->buckets[g % kScSchedBuckets];
  while (*head != kScNone) head = &s->groups[*head].bucketLink;
  *head = g;
}

// A record is redundant only if one between the same two members already has at least its latency.
// One with a higher latency is stored as well, and scAddGroupEdge later merges both into one edge.
bool pendingHas(const ScSchedState* s, const ScSchedDependency& d) {
  for (uint32_t i = 0; i < s->pendingCount; ++i) {
    const ScSchedDependency& p = s->pending[i];
    if (p.srcGroup == d.srcGroup && p.srcPos == d.srcPos && p.dstGroup == d.dstGroup &&
        p.dstPos == d.dstPos && p.rawLatency >= d.rawLatency)
      return true;
  }
  return false;
}

// Closes the group being built: its dependencies become edges, and it joins
// the ready list when it has none.
uint32_t closeGroup(ScSchedState* s) {
  // The closing group still has the number groupCount, which scAddGroupEdge accepts as an upper
  // bound. The count therefore rises only after the edges are made.
  const uint32_t g = s->groupCount;
  if (s->pendingCount == 0) {
    if (const uint32_t st = scAppendSchedList(s->state, &s->ready, g, kReadyStep); st != kScOk)
      return st;
  } else {
    for (uint32_t i = 0; i < s->pendingCount; ++i)
      if (const uint32_t st = scAddGroupEdge(s, s->pending[i], 0); st != kScOk) return st;
  }
  s->pendingCount = 0;
  ++s->groupCount;
  // Keeps a slot ready for the next group, which the build loop looks at before initialising it;
  // the added slots are zeroed so that they don't read as live. Growing can move the array, so
  // references to groups held across this call become invalid.
  if (s->groupCount + 1 >= s->groupCapacity) {
    void* a = s->groups;
    uint32_t cap = s->groupCapacity;
    if (scGrowArray(hostOf(s), &a, &cap, kGroupStep, sizeof(ScSchedGroup)) != kScOk)
      return kScOutOfMemory;
    s->groups = static_cast<ScSchedGroup*>(a);
    memset(s->groups + s->groupCapacity, 0, (cap - s->groupCapacity) * sizeof(ScSchedGroup));
    s->groupCapacity = cap;
  }
  return kScOk;
}

// Live components per level, from each group to its true-data consumers.
uint32_t computeLiveAcross(ScSchedState* s) {
  // The table's size depends on the highest level of this block, so the previous block's table is
  // dropped and a new one allocated.
  scFree(hostOf(s), s->liveAcross);
  s->liveAcross = nullptr;
  const uint32_t levels = s->highestLevel + 1;
  if (allocArray(hostOf(s), &s->liveAcross, levels) != kScOk) return kScOutOfMemory;
  s->liveAcrossCount = levels;
  memset(s->liveAcross, 0, levels * sizeof(int32_t));
  int32_t* counts = nullptr;
  if (allocArray(hostOf(s), &counts, levels) != kScOk) return kScOutOfMemory;
  auto memoryLike = [](const ScInstruction* n) {
    return (n->opcode & (1u << 21)) || scIsLongLatency(n);
  };
  for (uint32_t gi = 0; gi < s->groupCount; ++gi) {
    const ScSchedGroup& g = s->groups[gi];
    if (!g.memberCount || memoryLike(g.members[0])) continue;
    uint32_t written = 0;
    for (uint32_t m = 0; m < g.memberCount && m < 4; ++m) {
      const ScInstruction* n = g.members[m];
      if (n->writesDest() && n->dst.kind == kScKindGeneral) written += n->extraComponents + 1;
    }
    memset(counts, 0, levels * sizeof(int32_t));
    const uint32_t own = g.waitLevel < levels ? g.waitLevel : levels - 1;
    uint32_t highest = own;
    bool any = false;
    for (const ScSchedEdge* e = g.succ; e; e = e->nextSucc) {
      if (e->kind != kScEdgeData || e->dstGroup >= s->groupCount) continue;
      const ScInstruction* consumer = s->groups[e->dstGroup].members[0];
      if (!consumer || memoryLike(consumer)) continue;
      const uint32_t level = consumer->waitLevel < levels ? consumer->waitLevel : levels - 1;
      if (any && level <= highest) continue;
      if (!any && level <= own) continue;
      // The consumer's own component count, capped by what the group wrote, stands for the
      // components kept live. If a group at level 1 writes 2 components and its consumer at level
      // 3 has extraComponents 3, n is min(4, 2) = 2, and levels 1 and 2 each gain 2 while level 3
      // gains nothing.
      const int32_t n = int32_t(consumer->extraComponents + 1 < written ? consumer->extraComponents + 1 : written);
      for (uint32_t l = own; l < level; ++l)
        if (counts[l] < n) counts[l] = n;
      highest = level;
      any = true;
    }
    if (!any) continue;
    for (uint32_t l = highest; l-- > own;)
      if (l + 1 < levels && counts[l] < counts[l + 1]) counts[l] = counts[l + 1];
    for (uint32_t l = own; l <= highest && l < levels; ++l) s->liveAcross[l] += counts[l];
  }
  scFree(hostOf(s), counts);
  return kScOk;
}

}  // namespace

// ---- opcode classes of the graph ----

bool scIsLongLatency(const ScInstruction* n) {
  if (!n) return false;
  const uint32_t l = n->opcode & 0xFFFF;
  return (l >= 0x0F00 && l <= 0x0FFF && l != 0x0FF0) || l == 0x1810 || l == 0x1811 ||
         l == 0x1814 || l == 0x1815 || l == 0x1818 || l == 0x1819 ||
         (l >= 0x1880 && l <= 0x18B0) || l == 0x0E00;
}

bool scIsOutputWrite(uint32_t opcode) {
  switch (opcode & 0xFFFF) {
    case 0x1800: case 0x1801: case 0x1802: case 0x1805: case 0x1806: case 0x1807:
    case 0x1808: case 0x180A: case 0x180B: case 0x180C: case 0x180D:
      return true;
    default:
      return false;
  }
}

// Only true data dependencies cost cycles here. A long-latency producer gives 0 because its
// consumers are held back through wait levels instead. The adjacent pairs tested below also give
// 0, but only while the consumer directly follows the producer in the instruction list.
uint32_t scDependencyLatency(const ScInstruction* p, const ScInstruction* c, uint32_t kind) {
  if (kind != kScEdgeData || !p || !c) return 0;
  if (scIsLongLatency(p) || p->opcode == 0x84820E01) return 0;
  if ((c->opcode & 0xFFFF) == 0x1F08 || scIsOutputWrite(c->opcode)) return 0;
  if (p->next == c) {
    if ((p->opcode & (3u << 29)) && c->opcode == 0xE0070802) return 0;
    if ((p->opcode & (1u << 27)) && (c->opcode & (1u << 28))) return 0;
  }
  return 7;
}

// Takes back the step that recomputeGroupLevel adds for a long-latency member: a group at level 3
// with such a member contributes 2, one without contributes 3. The group still being built,
// numbered groupCount, may be asked for too.
uint32_t scGroupLevelContribution(const ScSchedState* s, uint32_t g) {
  if (!s || g >= s->groupCount + 1 || g >= s->groupCapacity) return 0;
  const ScSchedGroup& grp = s->groups[g];
  const bool lng = (grp.memberCount && scIsLongLatency(grp.members[0])) ||
                   (grp.timing & kScTimingLongLatency);
  return lng && grp.waitLevel ? grp.waitLevel - 1 : grp.waitLevel;
}

// ---- lists and the state ----

uint32_t scAppendSchedList(ScCompileState* state, ScSchedList* list, uint32_t g, uint32_t step) {
  if (!list->entries || list->count + 1 >= list->capacity) {
    void* a = list->entries;
    uint32_t cap = list->capacity;
    if (scGrowArray(state ? state->host : nullptr, &a, &cap, step, sizeof(uint32_t)) != kScOk)
      return kScOutOfMemory;
    list->entries = static_cast<uint32_t*>(a);
    list->capacity = cap;
  }
  list->entries[list->count++] = g;
  return kScOk;
}

uint32_t scAllocSchedState(ScCompileState* state) {
  if (!state || !state->program) return kScOutOfMemory;
  ScSchedState* s = &state->program->sched;
  ScHost* host = state->host;
  // Arrays an earlier scheduling or dependency-graph call left here are
  // released first: both fill these fields.
  if (s->state == state) scFreeSchedState(s);
  memset(s, 0, sizeof *s);
  // Set before the first allocation because scFreeSchedState finds the host through it. The memset
  // above leaves arrays not yet allocated null, so a failure partway can use the same release
  // path.
  s->state = state;
  bool ok = allocArray(host, &s->groups, kGroupStep) == kScOk &&
            allocArray(host, &s->ready.entries, kReadyStep) == kScOk &&
            allocArray(host, &s->roots.entries, kReadyStep) == kScOk &&
            allocArray(host, &s->log, kLogStep) == kScOk &&
            allocArray(host, &s->pending, kPendingStep) == kScOk &&
            allocArray(host, &s->available.entries, kListStep) == kScOk &&
            allocArray(host, &s->previousAvailable.entries, kListStep) == kScOk &&
            allocArray(host, &s->newlyAvailable.entries, kListStep) == kScOk;
  if (!ok) {
    scFreeSchedState(s);
    return kScOutOfMemory;
  }
  s->groupCapacity = kGroupStep;
  s->ready.capacity = s->roots.capacity = kReadyStep;
  s->logCapacity = kLogStep;
  s->pendingCapacity = kPendingStep;
  s->available.capacity = s->previousAvailable.capacity = s->newlyAvailable.capacity = kListStep;
  return kScOk;
}

// Clears the whole state through scAllocSchedState, so the returned state has no groups and the
// caller must build again. The buckets need kScNone because the zeros left by the memset would
// name group 0.
ScSchedState* scResetSchedState(ScCompileState* state, uint32_t pressureMode) {
  if (scAllocSchedState(state) != kScOk) return nullptr;
  ScSchedState* s = &state->program->sched;
  s->stallCount = -1;
  s->pressureMode = int32_t(pressureMode);
  s->pressureSubMode = 1;
  for (uint32_t& b : s->buckets) b = kScNone;
  return s;
}

void scFreeSchedState(ScSchedState* s) {
  if (!s) return;
  ScHost* host = hostOf(s);
  if (!host) return;
  freeEdges(s);
  for (void* p : {static_cast<void*>(s->groups), static_cast<void*>(s->ready.entries),
                  static_cast<void*>(s->roots.entries), static_cast<void*>(s->log),
                  static_cast<void*>(s->pending), static_cast<void*>(s->available.entries),
                  static_cast<void*>(s->previousAvailable.entries),
                  static_cast<void*>(s->newlyAvailable.entries),
                  static_cast<void*>(s->liveAcross), static_cast<void*>(s->reachStorage),
                  static_cast<void*>(s->liveIn)})
    scFree(host, p);
  // The owning state survives the clearing, so the host can still be found and the state can be
  // filled again.
  ScCompileState* state = s->state;
  memset(s, 0, sizeof *s);
  s->state = state;
}

// ---- edges ----

uint32_t scUnlinkGroupEdge(ScSchedState* s, ScSchedEdge* e) {
  if (!e || e->srcGroup >= s->groupCount + 1 || e->dstGroup >= s->groupCount + 1) return kScLimit;
  bool a = false, b = false;
  for (ScSchedEdge** at = &s->groups[e->srcGroup].succ; *at; at = &(*at)->nextSucc)
    if (*at == e) {
      *at = e->nextSucc;
      a = true;
      break;
    }
  for (ScSchedEdge** at = &s->groups[e->dstGroup].pred; *at; at = &(*at)->nextPred)
    if (*at == e) {
      *at = e->nextPred;
      b = true;
      break;
    }
  return a && b ? kScOk : kScLimit;
}

uint32_t scAddGroupEdge(ScSchedState* s, const ScSchedDependency& d, uint32_t finished) {
  if (d.srcGroup == d.dstGroup || d.srcGroup > s->groupCount || d.dstGroup > s->groupCount)
    return kScOk;
  ScSchedGroup& src = group(s, d.srcGroup);
  ScSchedGroup& dst = group(s, d.dstGroup);
  // Turns a latency between members into one between groups by allowing for the positions and the
  // length of the source group. A raw latency of 7 from position 0 of a two-member group to
  // position 1 gives 7 + 0 - 1 - 2 + 1 = 5; between single-member groups it stays 7. The signed
  // 64-bit type lets small latencies go below zero before they are clamped.
  const int64_t eff = int64_t(d.rawLatency) + d.srcPos - d.dstPos - src.memberCount + 1;
  const uint32_t latency = eff < 0 ? 0 : uint32_t(eff);
  // At most one edge joins a pair of groups. A repeated dependency is still logged, but it
  // replaces the edge's details only if it is slower or turns an ordering edge into a data edge.
  // pendingPreds is left alone, so it counts source groups, not dependencies.
  for (ScSchedEdge* e = dst.pred; e; e = e->nextPred) {
    if (e->srcGroup != d.srcGroup) continue;
    if (const uint32_t st = appendLog(s, d, e); st != kScOk) return st;
    if (latency > e->latency || (d.kind == kScEdgeData && e->kind != kScEdgeData)) {
      e->srcPos = d.srcPos;
      e->dstPos = d.dstPos;
      e->rawLatency = d.rawLatency;
      e->latency = latency;
      e->kind = d.kind;
      e->cause = d.cause;
    }
    return kScOk;
  }
  // In a finished graph, a path from source to target already orders the two, and a path the other
  // way would become a cycle, so neither case gets an edge.
  if (finished && (scGroupReaches(s, d.srcGroup, d.dstGroup) ||
                   scGroupReaches(s, d.dstGroup, d.srcGroup)))
    return kScOk;
  ScSchedEdge* e = scTakeSchedEdge(s);
  if (!e) return kScOutOfMemory;
  e->srcGroup = d.srcGroup;
  e->srcPos = d.srcPos;
  e->dstGroup = d.dstGroup;
  e->dstPos = d.dstPos;
  e->rawLatency = d.rawLatency;
  e->latency = latency;
  e->kind = d.kind;
  e->cause = d.cause;
  e->nextSucc = src.succ;
  src.succ = e;
  e->nextPred = dst.pred;
  dst.pred = e;
  if (const uint32_t st = appendLog(s, d, e); st != kScOk) return st;
  ++dst.pendingPreds;
  if (finished) {
    // The first predecessor means the target can no longer be ready, so it leaves the ready list;
    // later ones find it already removed.
    if (dst.pendingPreds == 1 && !(dst.flags & kScSchedIssued)) scRemoveReadyGroup(s, d.dstGroup, 1);
    return scUpdateAfterEdge(s, e);
  }
  return kScOk;
}

// ---- the graph of a block ----

uint32_t scAddSchedDependency(ScSchedState* s, ScInstruction* source, uint32_t srcGroup,
                              uint32_t srcPos, ScInstruction* target, uint32_t kind,
                              uint32_t cause) {
  // The source may be given as an instruction alone or as a group and position. An instruction
  // found in no group of this graph adds no dependency.
  if (srcGroup == kScNone) {
    srcGroup = groupOf(s, source);
    if (srcGroup == kScNone) return kScOk;
    srcPos = source->graphPosition;
  }
  const uint32_t dstGroup = target->graphGroup;
  if (srcGroup == dstGroup || srcGroup >= s->groupCount) return kScOk;
  if (!source) source = s->groups[srcGroup].members[srcPos < 4 ? srcPos : 0];
  // A consumer of a long-latency result waits for it.
  if (kind == kScEdgeData && scIsLongLatency(source)) target->waitsForProducer = 1;
  const ScSchedGroup& sg = s->groups[srcGroup];
  const ScSchedGroup& tg = s->groups[dstGroup];
  // The full source level applies only if the target or its group waits for a result. Otherwise
  // the step of a long-latency source is dropped: from a source group at level 2, a waiting target
  // gets at least 2 and one that is merely ordered after it gets at least 1. runningLevel keeps
  // the maximum over all dependencies of the target.
  uint32_t level = sg.waitLevel;
  if (!target->waitsForProducer && !(tg.timing & kScTimingWaits) &&
      (scIsLongLatency(source) || (sg.timing & kScTimingLongLatency)))
    level = level ? level - 1 : 0;
  if (level > s->runningLevel) s->runningLevel = level;
  const ScSchedDependency d{srcGroup, srcPos, dstGroup, target->graphPosition, kind,
                            scDependencyLatency(source, target, kind), cause};
  if (!pendingHas(s, d)) {
    if (s->pendingCount + 1 >= s->pendingCapacity) {
      void* a = s->pending;
      uint32_t cap = s->pendingCapacity;
      if (scGrowArray(hostOf(s), &a, &cap, kPendingStep, sizeof(ScSchedDependency)) != kScOk)
        return kScOutOfMemory;
      s->pending = static_cast<ScSchedDependency*>(a);
      s->pendingCapacity = cap;
    }
    s->pending[s->pendingCount++] = d;
  }
  if (scIsLongLatency(target) && kind == kScEdgeData && cause == kScCauseTemp)
    s->groups[srcGroup].memoryConsumer = dstGroup;
  return kScOk;
}

uint32_t scBuildGroupDag(uint32_t phase, uint32_t block, ScSchedState* s) {
  if (!s || !s->state || !s->state->program) return kScOutOfMemory;
  ScCompileState* state = s->state;
  ScProgram* program = state->program;
  if (!program->phases || phase >= state->phaseCount || !program->phases[phase].blocks ||
      block >= program->phases[phase].blockCount)
    return kScOk;
  ScBlock& b = program->phases[phase].blocks[block];
  s->groupCount = 0;
  s->ready.count = s->roots.count = 0;
  s->logCount = 0;
  s->pendingCount = 0;
  s->orderedCount = 0;
  s->highestLevel = 0;
  s->chainOpen = 0;
  s->expected = nullptr;
  // The bucket heads are reset together with groupCount, since a leftover head would lead lookups
  // into groups of the previous block.
  for (uint32_t i = 0; i < kScSchedBuckets; ++i)
    s->buckets[i] = s->positiveBuckets[i] = s->negativeBuckets[i] = s->releasingBuckets[i] =
        s->openBuckets[i] = kScNone;
  if (!s->pressureMode) s->pressureSubMode = 1;
  ScDepScan scan;
  if (const uint32_t st = scan.begin(state, phase, block); st != kScOk) return st;
  uint32_t status = kScOk;
  for (ScInstruction* n = b.first; n && status == kScOk; n = n == b.last ? nullptr : n->next) {
    ScSchedGroup& g = s->groups[s->groupCount];
    const bool joining = s->groupCount < s->groupCapacity && (g.flags & kScSchedLive) &&
                         s->chainOpen && g.memberCount < 4;
    // The chain stays open only while the current member names a successor. Without one, this
    // member is still added below and then the group closes.
    if (joining) {
      if ((n->groupFlags & kScGroupNext) && n->groupNext) {
        s->expected = n->groupNext;
      } else {
        s->chainOpen = 0;
      }
    } else {
      initGroup(g, s->groupCount);
      fileInBucket(s, s->groupCount);
      s->pendingCount = 0;
      s->chainOpen = 0;
      if ((n->groupFlags & kScGroupNext) && n->groupNext) {
        n->graphGroup = s->groupCount;
        n->graphPosition = 0;
        ScIssueGroup* ig = program->issueGroups
                               ? scFormIssueGroup(state, nullptr, n, nullptr, 0)
                               : nullptr;
        if (ig) {
          g.issueGroup = int32_t(ig->index);
          ig->headGroup = int32_t(s->groupCount);
        }
        s->chainOpen = 1;
        s->expected = n->groupNext;
      }
    }
    s->runningLevel = 0;
    const uint32_t pos = g.memberCount;
    g.members[pos] = n;
    g.memberCount = uint8_t(pos + 1);
    // Group and position must be in place before the scan, because scAddSchedDependency reads them
    // from the target to fill in its record.
    n->graphGroup = n->savedGraphGroup = s->groupCount;
    n->graphPosition = n->savedGraphPosition = pos;
    // Recording a data dependency on a long-latency source sets waitsForProducer, so the incoming
    // value is saved or restored before the scan. A rebuild thus starts from the saved flag and
    // not from what the last build left.
    if (s->pressureMode && s->pressureSubMode == 1) n->savedWaitsForProducer = uint8_t(n->waitsForProducer);
    else if (s->pressureMode && s->pressureSubMode == 2) n->waitsForProducer = n->savedWaitsForProducer;
    else if (!s->pressureMode && program->schedulingMode == 1) n->waitsForProducer = n->savedWaitsForProducer;
    status = scan.add(s, n);
    if (status != kScOk) break;
    // Levels rise by one per long-latency result on a path: a long-latency instruction with no
    // sources gets 0 + 1 = 1, an ordinary consumer waiting for it gets 1, and a long-latency
    // instruction fed by that consumer gets 2.
    n->waitLevel = s->runningLevel + (scIsLongLatency(n) ? 1 : 0);
    recomputeGroupLevel(g, true);
    // All members are checked again because a new member can raise the levels of the earlier ones.
    for (uint32_t m = 0; m < g.memberCount; ++m)
      if (g.members[m]->waitLevel > s->highestLevel) s->highestLevel = g.members[m]->waitLevel;
    if (g.waitLevel > s->highestLevel) s->highestLevel = g.waitLevel;
    if (g.memberCount == 4) s->chainOpen = 0;
    // A chain that is still open at the block's end closes there.
    if (!s->chainOpen || n == b.last) {
      s->chainOpen = 0;
      // Must stay the last use of the group in this pass, as closing can move the groups array;
      // the next pass fetches its reference anew.
      status = closeGroup(s);
    }
  }
  scan.end();
  if (status != kScOk) return status;
  // Copies the groups that start without predecessors, because the ready list itself can shrink
  // when edges are added later.
  s->roots.count = 0;
  for (uint32_t i = 0; i < s->ready.count; ++i)
    if (const uint32_t st = scAppendSchedList(state, &s->roots, s->ready.entries[i], kReadyStep);
        st != kScOk)
      return st;
  b.highestWaitLevel = s->highestLevel;
  // Runs last because it needs the complete successor lists and the final highest level, which
  // sets the size of its table.
  return computeLiveAcross(s);
}
