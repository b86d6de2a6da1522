// Call edges between phases, the depth-first phase orders, the recursion and
// call-depth analysis and the removal of phases phase 0 never reaches.
#include <climits>

#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/memory.h"

namespace {

constexpr uint32_t kUnset = 0xFFFFFFFFu;

// IL call opcodes of SM1-3 programs and of SM4/SM5 programs.
constexpr uint32_t kIlCallSm3 = 25, kIlCallNzSm3 = 26;
constexpr uint32_t kIlCallSm4 = 132, kIlCallCSm4 = 133;
constexpr uint32_t kIlInterfaceCall = 248;

ScProgram* programOf(ScCompileState* state) {
  return state && state->program && state->program->phases ? state->program : nullptr;
}

// Edges that exist: below the count and inside the allocated array.
uint32_t edgeCount(const ScProgram* prog) {
  if (!prog->callEdges) return 0;
  return prog->callEdgeCount < prog->callEdgeCapacity ? prog->callEdgeCount
                                                      : prog->callEdgeCapacity;
}

// Lists are newest first, so every link names an older edge; a link that
// does not ends the list.
int32_t firstEdge(const ScProgram* prog, int32_t head) {
  return head >= 0 && uint32_t(head) < edgeCount(prog) ? head : -1;
}
int32_t nextEdge(const ScProgram* prog, int32_t e) {
  const int32_t n = prog->callEdges[e].next;
  return n >= 0 && n < e ? n : -1;
}

template <typename F>
void forEachEdge(const ScProgram* prog, int32_t head, F&& f) {
  for (int32_t e = firstEdge(prog, head); e >= 0; e = nextEdge(prog, e)) f(e);
}

// Makes room for n more edges, growing the array once by 4 x the phase count.
bool reserveEdges(ScCompileState* state, uint32_t n) {
  ScProgram* prog = state->program;
  if (prog->callEdgeCount > uint32_t(INT32_MAX) - n) return false;
  if (prog->callEdgeCapacity >= prog->callEdgeCount &&
      prog->callEdgeCapacity - prog->callEdgeCount >= n)
    return true;
  const uint64_t growBy = uint64_t(state->phaseCount) * 4;
  if (growBy > UINT32_MAX) return false;
  void* array = prog->callEdges;
  uint32_t capacity = prog->callEdgeCapacity;
  if (scGrowArray(state->host, &array, &capacity, uint32_t(growBy), sizeof(ScCallEdge)) != kScOk)
    return false;
  prog->callEdges = static_cast<ScCallEdge*>(array);
  prog->callEdgeCapacity = capacity;
  return capacity >= prog->callEdgeCount && capacity - prog->callEdgeCount >= n;
}

void emptyCallGraph(ScCompileState* state) {
  ScProgram* prog = state->program;
  for (uint32_t i = 0; i < state->phaseCount; ++i) {
    prog->phases[i].callerHead = -1;
    prog->phases[i].calleeHead = -1;
  }
  prog->callEdgeCount = 0;
}

// Host memory of `words` 32-bit words, or null.
uint32_t* allocWords(ScHost* host, uint64_t words) {
  void* mem = nullptr;
  if (words == 0 || words * 4 > UINT32_MAX || scAlloc(host, uint32_t(words * 4), &mem) != kScOk)
    return nullptr;
  return static_cast<uint32_t*>(mem);
}

enum class PhaseOrder { Pre, Post };

// Depth-first walk over callee lists; each frame holds a phase that was
// unmarked when it was pushed, so the path has at most one frame per phase.
uint32_t walkPhases(ScCompileState* state, uint32_t phase, uint32_t* order, uint32_t* count,
                    PhaseOrder kind) {
  ScProgram* prog = programOf(state);
  if (!prog || !order || !count || phase >= state->phaseCount) return kScOk;
  const uint32_t n = state->phaseCount;
  uint32_t* framePhase = allocWords(state->host, uint64_t(n) * 2);
  if (!framePhase) return kScOutOfMemory;
  int32_t* frameEdge = reinterpret_cast<int32_t*>(framePhase + n);
  uint32_t depth = 0;
  auto enter = [&](uint32_t p) {
    prog->phases[p].onPath = 1;
    if (kind == PhaseOrder::Pre) order[(*count)++] = p;
    framePhase[depth] = p;
    frameEdge[depth] = firstEdge(prog, prog->phases[p].calleeHead);
    ++depth;
  };
  enter(phase);
  while (depth > 0) {
    const int32_t e = frameEdge[depth - 1];
    if (e >= 0) {
      frameEdge[depth - 1] = nextEdge(prog, e);
      const uint32_t callee = prog->callEdges[e].phase;
      if (callee < n && !prog->phases[callee].onPath) enter(callee);
      continue;
    }
    --depth;
    if (kind == PhaseOrder::Post) order[(*count)++] = framePhase[depth];
  }
  scFree(state->host, framePhase);
  return kScOk;
}

bool isTooDeep(int32_t maxDepth, uint32_t hullPhasesAsSubroutines) {
  const uint32_t d = uint32_t(maxDepth);
  return d > kScMaxCallDepth || (d == kScMaxCallDepth && hullPhasesAsSubroutines == 0);
}

void setBit(uint32_t* set, uint32_t bit) {
  if (set) set[bit / 32] |= 1u << (bit % 32);
}

// Step 1 of the analysis: the call edges the IL of every phase names.
uint32_t addIlCallEdges(ScCompileState* state) {
  ScProgram* prog = state->program;
  const bool sm4 = ((state->versionWord >> 8) & 0xFF) >= 4;
  const uint32_t callOp = sm4 ? kIlCallSm4 : kIlCallSm3;
  const uint32_t callCondOp = sm4 ? kIlCallCSm4 : kIlCallNzSm3;
  for (uint32_t i = 0; i < state->phaseCount; ++i) {
    ScPhase& p = prog->phases[i];
    p.onPath = 0;
    for (ScIlInstruction* il = p.firstIl; il && il != p.lastIl; il = il->next) {
      if (il->opcode == callOp || il->opcode == callCondOp) {
        const uint32_t label = il->slot[il->opcode == kIlCallCSm4 ? 1 : 0].index;
        const int32_t target = scFindPhaseByLabel(state, state->functionBodyBase + label);
        if (target >= 0) {
          const uint32_t st = scAddCallEdge(state, i, uint32_t(target), il->callSite);
          if (st != kScOk) return st;
        }
      } else if (il->opcode == kIlInterfaceCall) {
        int32_t cursor = -1;
        uint32_t target = 0;
        while (scNextInterfaceCallTarget(state, il->slot[0].index0, &cursor, il->slot[0].imm[0],
                                         &target)) {
          if (target >= state->phaseCount) continue;
          const uint32_t st = scAddCallEdge(state, i, target, il->callSite);
          if (st != kScOk) return st;
        }
      }
    }
  }
  return kScOk;
}

// The recursion marks and depths, found with each phase and edge visited a
// bounded number of times instead of one walk per call path:
// - the phases on a cycle reachable from phase 0 (strongly connected
//   components with more than one phase or a self-call) are recursive; every
//   call edge inside such a component is a cycle edge of its caller;
// - minDepth is the shortest call-path depth from phase 0;
// - maxDepth is the longest call-path depth, -1 for recursive phases and for
//   every phase they reach.
// Scratch `w` holds 7 x phase-count words.
void analyseReachable(ScCompileState* state, uint32_t* w) {
  ScProgram* prog = state->program;
  ScPhase* ph = prog->phases;
  const uint32_t n = state->phaseCount;
  uint32_t* index = w;
  uint32_t* low = w + n;
  uint32_t* comp = w + 2 * n;
  uint32_t* sccStack = w + 3 * n;
  uint32_t* framePhase = w + 4 * n;
  int32_t* frameEdge = reinterpret_cast<int32_t*>(w + 5 * n);
  uint32_t* popOrder = w + 6 * n;  // phases in the order their components close
  for (uint32_t i = 0; i < n; ++i) index[i] = comp[i] = kUnset;

  // Tarjan's components, iteratively from phase 0. A phase is on the
  // component stack while it has an index and no component yet.
  uint32_t counter = 0, sp = 0, fp = 0, popped = 0, components = 0;
  auto push = [&](uint32_t v) {
    index[v] = low[v] = counter++;
    sccStack[sp++] = v;
    framePhase[fp] = v;
    frameEdge[fp] = firstEdge(prog, ph[v].calleeHead);
    ++fp;
  };
  push(0);
  while (fp > 0) {
    const uint32_t u = framePhase[fp - 1];
    const int32_t e = frameEdge[fp - 1];
    if (e >= 0) {
      frameEdge[fp - 1] = nextEdge(prog, e);
      const uint32_t v = prog->callEdges[e].phase;
      if (v >= n) continue;
      if (index[v] == kUnset) {
        push(v);
      } else if (comp[v] == kUnset && index[v] < low[u]) {
        low[u] = index[v];
      }
      continue;
    }
    --fp;
    if (fp > 0 && low[u] < low[framePhase[fp - 1]]) low[framePhase[fp - 1]] = low[u];
    if (low[u] == index[u]) {
      uint32_t x;
      do {
        x = sccStack[--sp];
        comp[x] = components;
        popOrder[popped++] = x;
      } while (x != u);
      ++components;
    }
  }

  // Cycle edges and recursion marks. sccStack becomes a per-phase mark:
  // bit 0 recursive, bit 1 reaches from a recursive phase.
  uint32_t* mark = sccStack;
  for (uint32_t i = 0; i < n; ++i) mark[i] = 0;
  for (uint32_t k = 0; k < popped; ++k) {
    const uint32_t u = popOrder[k];
    forEachEdge(prog, ph[u].calleeHead, [&](int32_t e) {
      const uint32_t v = prog->callEdges[e].phase;
      if (v >= n || comp[v] != comp[u]) return;
      mark[u] |= 1;
      mark[v] |= 1;
      setBit(ph[u].cycleEdges, v);
    });
  }

  // Longest depths in topological order (components close callees first, so
  // popOrder backwards lists every caller before its callees outside its own
  // component). `index` is reused for the longest depth.
  uint32_t* longest = index;
  for (uint32_t k = 0; k < popped; ++k) longest[popOrder[k]] = 0;
  for (uint32_t k = popped; k-- > 0;) {
    const uint32_t u = popOrder[k];
    if (mark[u] & 1) mark[u] |= 2;
    forEachEdge(prog, ph[u].calleeHead, [&](int32_t e) {
      const uint32_t v = prog->callEdges[e].phase;
      if (v >= n) return;
      if (mark[u] & 2) {
        mark[v] |= 2;
      } else if (comp[v] != comp[u] && longest[u] + 1 > longest[v]) {
        longest[v] = longest[u] + 1;
      }
    });
  }

  // Shortest depths: breadth first from phase 0; `low` holds the distance.
  uint32_t* dist = low;
  uint32_t* queue = framePhase;
  for (uint32_t i = 0; i < n; ++i) dist[i] = kUnset;
  uint32_t head = 0, tail = 0;
  dist[0] = 0;
  queue[tail++] = 0;
  while (head < tail) {
    const uint32_t u = queue[head++];
    forEachEdge(prog, ph[u].calleeHead, [&](int32_t e) {
      const uint32_t v = prog->callEdges[e].phase;
      if (v < n && dist[v] == kUnset) {
        dist[v] = dist[u] + 1;
        queue[tail++] = v;
      }
    });
  }

  for (uint32_t k = 0; k < popped; ++k) {
    const uint32_t u = popOrder[k];
    ScPhase& p = ph[u];
    if (mark[u] & 1) p.flags |= kScPhaseRecursive;
    if (int32_t(dist[u]) < p.minDepth) p.minDepth = int32_t(dist[u]);
    if (mark[u] & 2) {
      p.maxDepth = -1;
    } else if (int32_t(longest[u]) > p.maxDepth) {
      p.maxDepth = int32_t(longest[u]);
    }
  }
}

// Every phase called, directly or not, from a recursive phase gets maxDepth
// -1. `stack` holds a phase-count of words; a phase is pushed only when its
// maxDepth turns -1, so once at most.
void spreadUnboundedDepth(ScCompileState* state, uint32_t* stack) {
  ScProgram* prog = state->program;
  ScPhase* ph = prog->phases;
  const uint32_t n = state->phaseCount;
  for (uint32_t s = 0; s < n; ++s) {
    if (!(ph[s].flags & kScPhaseRecursive)) continue;
    uint32_t top = 0;
    uint32_t u = s;
    for (;;) {
      forEachEdge(prog, ph[u].calleeHead, [&](int32_t e) {
        const uint32_t v = prog->callEdges[e].phase;
        if (v < n && ph[v].maxDepth != -1) {
          ph[v].maxDepth = -1;
          stack[top++] = v;
        }
      });
      if (top == 0) break;
      u = stack[--top];
    }
  }
}

// The callers of every too-deep phase, and all their callers in turn, get
// bit 4 of flags. onPath marks the phases already queued.
void markCallersOfDeepPhases(ScCompileState* state, uint32_t* stack) {
  ScProgram* prog = state->program;
  ScPhase* ph = prog->phases;
  const uint32_t n = state->phaseCount;
  uint32_t top = 0;
  auto queueCallers = [&](uint32_t u) {
    forEachEdge(prog, ph[u].callerHead, [&](int32_t e) {
      const uint32_t c = prog->callEdges[e].phase;
      if (c < n && !ph[c].onPath) {
        ph[c].onPath = 1;
        stack[top++] = c;
      }
    });
  };
  for (uint32_t i = 0; i < n; ++i) ph[i].onPath = 0;
  for (uint32_t d = 0; d < n; ++d) {
    if (isTooDeep(ph[d].maxDepth, prog->hullPhasesAsSubroutines)) queueCallers(d);
  }
  while (top > 0) {
    const uint32_t c = stack[--top];
    ph[c].flags |= kScPhaseCallsTooDeep;
    queueCallers(c);
  }
  for (uint32_t i = 0; i < n; ++i) ph[i].onPath = 0;
}

// The end marker of phase i's node range: the node after `last`; without a
// recorded last node, the first node that belongs to another phase.
ScInstruction* phaseRangeEnd(const ScPhase& p, uint32_t i) {
  if (p.last) return p.last->next;
  ScInstruction* n = p.first;
  while (n && n->phaseIndex == i) n = n->next;
  return n;
}

}  // namespace

int32_t scNewCallEdge(ScCompileState* state) {
  if (!state || !state->program || !reserveEdges(state, 1)) return -1;
  return int32_t(state->program->callEdgeCount++);
}

uint32_t scAddCallEdge(ScCompileState* state, uint32_t caller, uint32_t callee,
                       uint32_t callSite) {
  ScProgram* prog = programOf(state);
  if (!prog || caller >= state->phaseCount || callee >= state->phaseCount) return kScBadProgram;
  // Both records are had before either list changes.
  if (!reserveEdges(state, 2)) return kScOutOfMemory;
  const int32_t down = scNewCallEdge(state);
  const int32_t up = scNewCallEdge(state);
  if (down < 0 || up < 0) return kScOutOfMemory;
  ScPhase& from = prog->phases[caller];
  ScPhase& to = prog->phases[callee];
  prog->callEdges[down] = ScCallEdge{callee, callSite, from.calleeHead};
  from.calleeHead = down;
  prog->callEdges[up] = ScCallEdge{caller, callSite, to.callerHead};
  to.callerHead = up;
  return kScOk;
}

int32_t scFindPhaseByLabel(ScCompileState* state, uint32_t label) {
  ScProgram* prog = programOf(state);
  if (!prog) return -1;
  for (uint32_t i = 0; i < state->phaseCount; ++i)
    if (prog->phases[i].label == label) return int32_t(i);
  return -1;
}

uint32_t scPhasePreorder(ScCompileState* state, uint32_t phase, uint32_t* order, uint32_t* count) {
  return walkPhases(state, phase, order, count, PhaseOrder::Pre);
}

uint32_t scPhasePostorder(ScCompileState* state, uint32_t phase, uint32_t* order,
                          uint32_t* count) {
  return walkPhases(state, phase, order, count, PhaseOrder::Post);
}

// Marks every phase with a caller path to `phase`. onPath is 1 for a phase
// waiting to have its callers marked and 2 once they are; each phase waits
// at most once, so the work is bounded by the phase count squared plus the
// edges, without any memory of its own.
void scMarkCallers(ScCompileState* state, uint32_t phase) {
  ScProgram* prog = programOf(state);
  if (!prog || phase >= state->phaseCount) return;
  ScPhase* ph = prog->phases;
  const uint32_t n = state->phaseCount;
  ph[phase].onPath = 1;
  uint32_t from = phase;
  for (;;) {
    while (from < n && ph[from].onPath != 1) ++from;
    if (from == n) break;
    const uint32_t u = from;
    ph[u].onPath = 2;
    forEachEdge(prog, ph[u].callerHead, [&](int32_t e) {
      const uint32_t c = prog->callEdges[e].phase;
      if (c >= n) return;
      ph[c].flags |= kScPhaseCallsTooDeep;
      if (ph[c].onPath == 0) {
        ph[c].onPath = 1;
        if (c < from) from = c;
      }
    });
  }
  for (uint32_t i = 0; i < n; ++i)
    if (ph[i].onPath == 2) ph[i].onPath = 0;
}

uint32_t scAnalyseCallDepth(ScCompileState* state) {
  ScProgram* prog = programOf(state);
  if (!prog) return kScOk;
  const uint32_t n = state->phaseCount;
  if (n == 0) {
    state->recursionDepth = -1;
    return kScOk;
  }
  uint32_t status = addIlCallEdges(state);
  uint32_t* scratch = status == kScOk ? allocWords(state->host, uint64_t(n) * 7) : nullptr;
  if (!scratch) {
    emptyCallGraph(state);
    return kScOutOfMemory;
  }
  analyseReachable(state, scratch);
  spreadUnboundedDepth(state, scratch);
  markCallersOfDeepPhases(state, scratch);

  int32_t depth = -1;
  for (uint32_t i = 0; i < n; ++i) {
    const ScPhase& p = prog->phases[i];
    if ((p.flags & kScPhaseRecursive) && (depth == -1 || p.minDepth < depth)) depth = p.minDepth;
  }
  state->recursionDepth = depth;

  emptyCallGraph(state);
  scFree(state->host, scratch);
  return kScOk;
}

uint32_t scRemoveUnreachablePhases(ScCompileState* state) {
  ScProgram* prog = programOf(state);
  if (!prog || state->phaseCount == 0) return 1;
  const uint32_t n = state->phaseCount;
  if (!prog->phaseOrder) {
    prog->phaseOrder = allocWords(state->host, n);
    if (!prog->phaseOrder) return kScOutOfMemory;
  }
  auto releaseOrder = [&] {
    scFree(state->host, prog->phaseOrder);
    prog->phaseOrder = nullptr;
  };
  ScPhase* ph = prog->phases;
  for (uint32_t i = 0; i < n; ++i) ph[i].onPath = 0;
  uint32_t reached = 0;
  if (scPhasePostorder(state, 0, prog->phaseOrder, &reached) != kScOk) {
    releaseOrder();
    return kScOutOfMemory;
  }
  if (reached == n) {
    releaseOrder();
    return 1;
  }

  const uint32_t edges = edgeCount(prog);
  uint32_t j = 0;
  for (uint32_t i = 0; i < n; ++i) {
    ScPhase& p = ph[i];
    if (p.onPath) {
      if (i != j) {
        for (uint32_t e = 0; e < edges; ++e)
          if (prog->callEdges[e].phase == i) prog->callEdges[e].phase = j;
        if (state->functionBodies && p.label < state->functionBodyCapacity)
          state->functionBodies[p.label].phase = j;
        if (p.first) {
          ScInstruction* end = phaseRangeEnd(p, i);
          for (ScInstruction* node = p.first; node && node != end; node = node->next)
            node->phaseIndex = j;
        }
        ScPhase& moved = ph[j];
        moved = p;
        // Work arrays held in the record itself move with it.
        for (uint32_t k = 0; k < 2; ++k)
          if (p.workArrays == &p.work[k]) moved.workArrays = &moved.work[k];
      }
      ++j;
      continue;
    }
    // Dropped: its calls leave its callees' caller lists, its nodes the list.
    forEachEdge(prog, p.calleeHead, [&](int32_t e) {
      const uint32_t callee = prog->callEdges[e].phase;
      if (callee >= n) return;
      int32_t prev = -1;
      for (int32_t c = firstEdge(prog, ph[callee].callerHead); c >= 0; c = nextEdge(prog, c)) {
        if (prog->callEdges[c].phase == i) {
          const int32_t after = nextEdge(prog, c);
          if (prev < 0) {
            ph[callee].callerHead = after;
          } else {
            prog->callEdges[prev].next = after;
          }
          break;
        }
        prev = c;
      }
    });
    if (p.first) {
      ScInstruction* before = p.first->prev;
      ScInstruction* after = phaseRangeEnd(p, i);
      if (before) before->next = after;
      if (after) after->prev = before;
    }
  }
  state->phaseCount = j;
  releaseOrder();
  return 0;
}
