// Block edges and walks, jump resolution, call edges, the recursion and
// call-depth analysis, removal of unreached phases and the SM5 call tables.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "sc_test_host.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/memory.h"

namespace {

using qmtest::ScTestCompile;
using Calls = std::vector<std::pair<uint32_t, uint32_t>>;

// Exercises the call graph, the block graph and the SM5 call tables on structures built by hand.
// PhaseSet owns phases and call edges, BlockSet the blocks of one phase; both sit on an
// ScTestCompile, whose host counts live blocks and can be told to refuse allocations. Depth tests
// write call records with setIl, run scAnalyseCallDepth and, in part, compare with
// referenceAnalysis; other tests add edges directly. Lists are linked by index, newest first, and
// end at -1. Walks leave marks in onPath or visited, which have to be cleared before the next
// walk.
constexpr uint32_t kMainLabel = 0xF000;
constexpr uint32_t kIlCall = 132;  // SM4/SM5 call

// Phases set up as the call-graph builder does, each with a cycle-edge bit
// set and an optional IL range of calls.
struct PhaseSet {
  ScTestCompile tc;
  std::unique_ptr<ScProgram> prog = std::make_unique<ScProgram>();
  std::vector<ScPhase> phases;
  uint32_t words;
  std::vector<uint32_t> cycleBits;
  std::vector<std::unique_ptr<ScIlInstruction[]>> il;

  explicit PhaseSet(uint32_t n, uint32_t version = 0xFFFF0500) : tc(version) {
    // The vectors get their final size here, because the program and the phases keep raw pointers
    // into them that a later resize would break.
    phases.resize(n);
    // One bit per phase, rounded up to whole words: 33 phases need 2 words each.
    words = (n + 31) / 32;
    cycleBits.assign(size_t(n) * words, 0);
    for (uint32_t i = 0; i < n; ++i) {
      ScPhase& p = phases[i];
      p = ScPhase{};
      p.label = i == 0 ? kMainLabel : i;
      p.callerHead = p.calleeHead = -1;
      // Neutral starting values for a minimum and a maximum; a phase that is never reached keeps
      // them.
      p.minDepth = INT32_MAX;
      p.maxDepth = 0;
      p.loopReg = -1;
      // Points into the phase itself, so code that moves a phase to another slot has to adjust the
      // pointer.
      p.workArrays = &p.work[0];
      p.cycleEdges = &cycleBits[size_t(i) * words];
    }
    st()->program = prog.get();
    st()->phaseCount = n;
    prog->phases = phases.data();
    // A lone phase gets no edge array, so its first edge has to come from growth. Otherwise there
    // is room for 4 * n records, taken from the host because the tested code replaces the array
    // through the same host.
    if (n >= 2) {
      void* mem = nullptr;
      EXPECT_EQ(scAlloc(&tc.host, 4 * n * sizeof(ScCallEdge), &mem), kScOk);
      prog->callEdges = static_cast<ScCallEdge*>(mem);
      prog->callEdgeCapacity = 4 * n;
    }
  }
  // These arrays come from the host and have no owning pointer, so they are released here, while
  // tc and its host still exist.
  ~PhaseSet() {
    scFree(&tc.host, prog->callEdges);
    scFree(&tc.host, st()->functionBodies);
    scFree(&tc.host, st()->functionTables);
    scFree(&tc.host, st()->interfaces);
  }
  ScCompileState* st() { return tc.state.get(); }

  // One call record per call of a phase, then a closing record (lastIl).
  void setIl(const Calls& calls) {
    for (uint32_t i = 0; i < phases.size(); ++i) {
      std::vector<uint32_t> callees;
      for (auto [from, to] : calls)
        if (from == i) callees.push_back(to);
      // The extra record closes the list, so a phase without calls still has a valid range in
      // which firstIl equals lastIl.
      auto recs = std::make_unique<ScIlInstruction[]>(callees.size() + 1);
      for (size_t k = 0; k < callees.size(); ++k) {
        recs[k].opcode = kIlCall;
        // A call names its callee by label, not by index, so the analysis has to look the phase
        // up.
        recs[k].slot[0].index = phases[callees[k]].label;
        recs[k].callSite = uint32_t(100 * i + k);
        recs[k].next = &recs[k + 1];
      }
      phases[i].firstIl = &recs[0];
      phases[i].lastIl = &recs[callees.size()];
      // Moving the unique_ptr leaves the array where it is, so firstIl, lastIl and the next links
      // stay valid.
      il.push_back(std::move(recs));
    }
  }
  bool cycleBit(uint32_t phase, uint32_t bit) const {
    // Each phase owns a row of words. With 2 words per row, bit 33 of phase 1 is bit 1 of word 1 *
    // 2 + 1 = 3.
    return cycleBits[size_t(phase) * words + bit / 32] >> (bit % 32) & 1;
  }
  // The phases named by a list, newest first.
  std::vector<uint32_t> list(int32_t head) const {
    std::vector<uint32_t> out;
    for (int32_t e = head; e >= 0; e = prog->callEdges[e].next) out.push_back(prog->callEdges[e].phase);
    return out;
  }
};

// ---- call edges -------------------------------------------------------------------------

TEST(ScCallEdges, TwoCallsAddTwoPairsNewestFirst) {
  PhaseSet g(3);
  ASSERT_EQ(scAddCallEdge(g.st(), 0, 1, 7), kScOk);
  ASSERT_EQ(scAddCallEdge(g.st(), 0, 1, 8), kScOk);
  ASSERT_EQ(scAddCallEdge(g.st(), 2, 1, 9), kScOk);
  // A call takes two records, one in the caller's callee list and one in the callee's caller list,
  // and both carry the call site. Repeated calls of the same pair are kept, not merged.
  EXPECT_EQ(g.prog->callEdgeCount, 6u);
  EXPECT_EQ(g.list(g.phases[0].calleeHead), (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(g.list(g.phases[1].callerHead), (std::vector<uint32_t>{2, 0, 0}));
  EXPECT_EQ(g.prog->callEdges[g.phases[0].calleeHead].callSite, 8u);
  EXPECT_EQ(g.prog->callEdges[g.phases[1].callerHead].callSite, 9u);
  EXPECT_EQ(scAddCallEdge(g.st(), 0, 3, 0), kScBadProgram);
}

TEST(ScCallEdges, GrowsByFourTimesThePhaseCountAndFailsWithoutAHalfPair) {
  PhaseSet g(2);  // room for 8 edges
  for (int k = 0; k < 4; ++k) ASSERT_EQ(scAddCallEdge(g.st(), 0, 1, k), kScOk);
  // Four calls filled the 8 records, so the fifth grows the array by 4 * 2 to 16.
  ASSERT_EQ(scAddCallEdge(g.st(), 1, 0, 4), kScOk);  // grows
  EXPECT_EQ(g.prog->callEdgeCapacity, 16u);
  EXPECT_EQ(g.prog->callEdgeCount, 10u);

  // One record left: the pair needs a growth that the host refuses.
  g.prog->callEdgeCount = 15;
  // Remembered so that a pair linked halfway would show: after a refused growth the count and both
  // list heads have to be as before.
  const int32_t calleeHead = g.phases[0].calleeHead, callerHead = g.phases[1].callerHead;
  ScTestCompile::failFrom(1);  // the next host call fails
  EXPECT_EQ(scAddCallEdge(g.st(), 0, 1, 5), kScOutOfMemory);
  EXPECT_EQ(g.prog->callEdgeCount, 15u);
  EXPECT_EQ(g.phases[0].calleeHead, calleeHead);
  EXPECT_EQ(g.phases[1].callerHead, callerHead);
  // The array is now full and the host still refuses, so even a single record cannot be had.
  g.prog->callEdgeCount = 16;
  EXPECT_EQ(scNewCallEdge(g.st()), -1);
  EXPECT_EQ(g.prog->callEdgeCount, 16u);
  EXPECT_EQ(g.prog->callEdgeCapacity, 16u);
}

TEST(ScCallEdges, FindPhaseByLabel) {
  PhaseSet g(3);
  g.phases[2].label = 1;  // the first match wins
  EXPECT_EQ(scFindPhaseByLabel(g.st(), 1), 1);
  EXPECT_EQ(scFindPhaseByLabel(g.st(), kMainLabel), 0);
  EXPECT_EQ(scFindPhaseByLabel(g.st(), 77), -1);
}

TEST(ScPhaseWalks, PreAndPostOrderOverCalleeLists) {
  PhaseSet g(5);
  // Lists are newest first: 0 calls 2 then 1 (1 is walked first).
  for (auto [a, b] : Calls{{0, 2}, {0, 1}, {1, 3}, {2, 3}, {3, 0}}) scAddCallEdge(g.st(), a, b, 0);
  uint32_t order[5] = {};
  uint32_t count = 0;
  ASSERT_EQ(scPhasePreorder(g.st(), 0, order, &count), kScOk);
  // Phase 1 heads the list of phase 0, so it and its callee 3 come before 2. The call from 3 back
  // to 0 meets a marked phase and is not followed, and 2 finds 3 already visited.
  EXPECT_EQ(std::vector<uint32_t>(order, order + count), (std::vector<uint32_t>{0, 1, 3, 2}));
  // The walk leaves its marks set; without this reset the second walk would take the phases for
  // visited.
  for (ScPhase& p : g.phases) p.onPath = 0;
  count = 0;
  ASSERT_EQ(scPhasePostorder(g.st(), 0, order, &count), kScOk);
  EXPECT_EQ(std::vector<uint32_t>(order, order + count), (std::vector<uint32_t>{3, 1, 2, 0}));
  EXPECT_EQ(g.phases[4].onPath, 0u);
  EXPECT_EQ(g.phases[2].onPath, 1u);

  for (ScPhase& p : g.phases) p.onPath = 0;
  count = 0;
  ScTestCompile::failFrom(1);  // the next host call fails
  EXPECT_EQ(scPhasePreorder(g.st(), 0, order, &count), kScOutOfMemory);
  // The walk's own memory is refused before anything is written, so the caller's count is
  // unchanged.
  EXPECT_EQ(count, 0u);
}

TEST(ScMarkCallers, MarksEveryCallerPathOnceAndClearsItsMarks) {
  PhaseSet g(6);
  // 0 -> 1 -> 3, 0 -> 2 -> 3, 3 -> 4, 1 <-> 2 cycle; 5 calls nobody.
  for (auto [a, b] : Calls{{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 4}, {1, 2}, {2, 1}})
    scAddCallEdge(g.st(), a, b, 0);
  scMarkCallers(g.st(), 3);
  // The mark means that a phase calls something too deep, so the starting phase 3 and its callee 4
  // stay clear. The loop between 1 and 2 has to end although each is a caller of the other.
  const uint8_t expect[6] = {1, 1, 1, 0, 0, 0};
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ((g.phases[i].flags & kScPhaseCallsTooDeep) != 0, expect[i] != 0) << i;
    EXPECT_EQ(g.phases[i].onPath, 0u) << i;
  }
}

// ---- the call-depth analysis ------------------------------------------------------------

// The analysis as a plain walk of every call path, for comparison.
struct Reference {
  std::vector<uint8_t> flags;
  std::vector<int32_t> minDepth, maxDepth;
  std::vector<std::vector<bool>> cycle;
  int32_t recursion = -1;
};

// Works in four steps: walk every path from phase 0 and record depths and cycles, spread the
// unbounded depth to callees, mark the callers of phases that lie too deep, and take the
// shallowest recursion. The walk is exponential in the worst case, so it suits small graphs only.
Reference referenceAnalysis(uint32_t n, const Calls& calls, uint32_t hullAsSubroutines) {
  std::vector<std::vector<uint32_t>> callees(n), callers(n);
  for (auto [a, b] : calls) {
    callees[a].push_back(b);
    callers[b].push_back(a);
  }
  Reference r;
  r.flags.assign(n, 0);
  r.minDepth.assign(n, INT32_MAX);
  r.maxDepth.assign(n, 0);
  r.cycle.assign(n, std::vector<bool>(n, false));
  // A path holds at most n different phases and ends at a repeated one, so n is the highest index
  // written.
  std::vector<uint32_t> onPath(n, 0), stack(n + 2, 0);
  std::function<void(uint32_t)> walk = [&](uint32_t depth) {
    const uint32_t p = stack[depth];
    if (onPath[p]) {
      // Walks back to the earlier occurrence of the repeated phase. For the path 0, 1, 2, 1 it
      // marks 1 with the edge 2 to 1, then 2 with the edge 1 to 2, and stops at the first 1. The
      // test comes last because the top entry already equals p.
      uint32_t i = depth;
      do {
        r.flags[stack[i]] |= kScPhaseRecursive;
        r.maxDepth[stack[i]] = -1;
        r.cycle[stack[i - 1]][stack[i]] = true;
        --i;
      } while (stack[i] != p);
      return;
    }
    r.minDepth[p] = std::min(r.minDepth[p], int32_t(depth));
    // This can lift a -1 from an earlier path, but only for a while: the walk below a phase on a
    // cycle runs into the current path again and sets -1 once more.
    r.maxDepth[p] = std::max(r.maxDepth[p], int32_t(depth));
    onPath[p] = 1;
    for (uint32_t c : callees[p]) {
      stack[depth + 1] = c;
      walk(depth + 1);
    }
    onPath[p] = 0;
  };
  walk(0);
  // From here onPath serves as a work list seeded with the recursive phases. A callee enters it
  // only when its depth turns to -1, which happens once per phase, so the loop ends.
  for (uint32_t i = 0; i < n; ++i) onPath[i] = (r.flags[i] & kScPhaseRecursive) ? 1 : 0;
  for (;;) {
    uint32_t k = 0;
    while (k < n && !onPath[k]) ++k;
    if (k == n) break;
    onPath[k] = 0;
    for (uint32_t c : callees[k]) {
      if (r.maxDepth[c] != -1) {
        r.maxDepth[c] = -1;
        onPath[c] = 1;
      }
    }
  }
  std::fill(onPath.begin(), onPath.end(), 0);
  // Follows callers upwards. The onPath test stops it on cycles, and clearing the mark on the way
  // out leaves the array empty for the next start.
  std::function<void(uint32_t)> markCallers = [&](uint32_t p) {
    onPath[p] = 1;
    for (uint32_t c : callers[p]) {
      r.flags[c] |= kScPhaseCallsTooDeep;
      if (!onPath[c]) markCallers(c);
    }
    onPath[p] = 0;
  };
  for (uint32_t d = 0; d < n; ++d) {
    // The cast turns the unbounded -1 into 0xFFFFFFFF, which is above the limit, so callees of
    // recursive phases count as too deep without a case of their own.
    const uint32_t m = uint32_t(r.maxDepth[d]);
    if (m > kScMaxCallDepth || (m == kScMaxCallDepth && !hullAsSubroutines)) {
      for (uint32_t c : callers[d]) {
        r.flags[c] |= kScPhaseCallsTooDeep;
        markCallers(c);
      }
    }
  }
  for (uint32_t i = 0; i < n; ++i)
    if ((r.flags[i] & kScPhaseRecursive) && (r.recursion == -1 || r.minDepth[i] < r.recursion))
      r.recursion = r.minDepth[i];
  return r;
}

void expectMatchesReference(PhaseSet& g, const Calls& calls, const char* what) {
  const uint32_t n = uint32_t(g.phases.size());
  const Reference r = referenceAnalysis(n, calls, g.prog->hullPhasesAsSubroutines);
  EXPECT_EQ(g.st()->recursionDepth, r.recursion) << what;
  for (uint32_t i = 0; i < n; ++i) {
    const ScPhase& p = g.phases[i];
    // Compares only the two flags that the analysis decides; other bits of the phase are masked
    // out.
    EXPECT_EQ(p.flags & (kScPhaseRecursive | kScPhaseCallsTooDeep), r.flags[i]) << what << " phase " << i;
    EXPECT_EQ(p.minDepth, r.minDepth[i]) << what << " phase " << i;
    EXPECT_EQ(p.maxDepth, r.maxDepth[i]) << what << " phase " << i;
    for (uint32_t k = 0; k < n; ++k)
      EXPECT_EQ(g.cycleBit(i, k), bool(r.cycle[i][k])) << what << " edge " << i << "->" << k;
    EXPECT_EQ(p.onPath, 0u);
    // The analysis builds the edges from the call records and empties the lists before it returns,
    // so later code finds no stale edges.
    EXPECT_EQ(p.callerHead, -1);
    EXPECT_EQ(p.calleeHead, -1);
  }
  EXPECT_EQ(g.prog->callEdgeCount, 0u);
}

TEST(ScCallDepth, SelfRecursionMarksItsCalleesUnboundedAndItsCallers) {
  PhaseSet g(4);
  const Calls calls{{0, 1}, {1, 1}, {1, 2}, {0, 3}};
  g.setIl(calls);
  // Four calls need 8 records and the array has room for 16, so nothing grows, and an equal block
  // count shows that the analysis released its working memory.
  const size_t before = ScTestCompile::liveHostBlocks();
  ASSERT_EQ(scAnalyseCallDepth(g.st()), kScOk);
  EXPECT_EQ(ScTestCompile::liveHostBlocks(), before);
  EXPECT_TRUE(g.phases[1].flags & kScPhaseRecursive);
  EXPECT_EQ(g.phases[1].maxDepth, -1);
  // Phase 2 is on no cycle, but the recursive phase 1 can call it at whatever depth, so it has no
  // bound either.
  EXPECT_EQ(g.phases[2].maxDepth, -1);
  EXPECT_FALSE(g.phases[2].flags & kScPhaseRecursive);
  EXPECT_EQ(g.phases[3].maxDepth, 1);
  EXPECT_TRUE(g.phases[0].flags & kScPhaseCallsTooDeep);
  // Phase 1 is marked as the caller of unbounded phases, phase 0 as the caller of phase 1. Phase 3
  // calls nothing.
  EXPECT_TRUE(g.phases[1].flags & kScPhaseCallsTooDeep);
  EXPECT_FALSE(g.phases[3].flags & kScPhaseCallsTooDeep);
  EXPECT_TRUE(g.cycleBit(1, 1));
  EXPECT_EQ(g.st()->recursionDepth, 1);
  expectMatchesReference(g, calls, "self recursion");
}

TEST(ScCallDepth, TheDepthLimitDependsOnTheHullPhases) {
  struct Row {
    uint32_t depth;
    uint32_t hullAsSubroutines;
    bool marked;
  };
  // Depth 33 is the border: it is too deep unless the hull phases are subroutines, while 32 is
  // always accepted and 34 never.
  for (const Row& row : {Row{32, 0, false}, Row{33, 0, true}, Row{33, 1, false}, Row{34, 1, true},
                         Row{34, 0, true}}) {
    PhaseSet g(row.depth + 1);
    g.prog->hullPhasesAsSubroutines = row.hullAsSubroutines;
    Calls chain;
    for (uint32_t i = 0; i < row.depth; ++i) chain.push_back({i, i + 1});
    g.setIl(chain);
    ASSERT_EQ(scAnalyseCallDepth(g.st()), kScOk);
    EXPECT_EQ(g.phases[row.depth].maxDepth, int32_t(row.depth));
    EXPECT_EQ(bool(g.phases[row.depth - 1].flags & kScPhaseCallsTooDeep), row.marked) << row.depth;
    EXPECT_EQ(bool(g.phases[0].flags & kScPhaseCallsTooDeep), row.marked) << row.depth;
    // The last phase is the one that lies too deep, but it calls nothing, and the mark belongs to
    // callers.
    EXPECT_FALSE(g.phases[row.depth].flags & kScPhaseCallsTooDeep);
    EXPECT_EQ(g.st()->recursionDepth, -1);
  }
}

TEST(ScCallDepth, MatchesThePathByPathWalkOnRandomGraphs) {
  // The fixed seed repeats the same graphs from run to run; std::shuffle may still order the calls
  // differently under another standard library.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 300; ++round) {
    // A chain in front lifts the small graph to the depth limit now and then.
    const uint32_t chainChoices[] = {0, 0, 0, 26, 29, 31};
    // The small graph starts at depth chain. With 26 in front, a path through 8 phases ends at
    // depth 33; with 31, three phases are enough.
    const uint32_t chain = chainChoices[rng() % 6];
    const uint32_t small = 1 + rng() % 8;
    const uint32_t n = chain + small;
    Calls calls;
    for (uint32_t i = 0; i < chain; ++i) calls.push_back({i, i + 1});
    const uint32_t first = chain;
    const uint32_t density = 10 + rng() % 35;
    for (uint32_t a = first; a < n; ++a) {
      for (uint32_t b = first; b < n; ++b) {
        if (rng() % 100 < density) calls.push_back({a, b});
        if (rng() % 100 < 3) calls.push_back({a, b});  // a second call of the same pair
      }
      // A call back into the chain closes a large cycle that takes in part of the chain as well.
      if (chain && rng() % 100 < 5) calls.push_back({a, uint32_t(rng() % chain)});
    }
    // The results must not depend on the order in which calls appear in the records.
    std::shuffle(calls.begin(), calls.end(), rng);
    PhaseSet g(n);
    g.prog->hullPhasesAsSubroutines = rng() % 2;
    g.setIl(calls);
    ASSERT_EQ(scAnalyseCallDepth(g.st()), kScOk);
    expectMatchesReference(g, calls, ("round " + std::to_string(round)).c_str());
    // Stops at the first graph that differs, so the output describes one graph only.
    if (HasFailure()) break;
  }
}

TEST(ScCallDepth, FortyDiamondsAreAnalysedWithoutWalkingEveryPath) {
  const uint32_t diamonds = 40;
  PhaseSet g(1 + 3 * diamonds);
  // Each diamond doubles the number of paths, which makes 2^40 for the whole graph. Visiting every
  // path would not finish, so the expected values are written out instead of taken from the
  // reference walk.
  Calls calls;
  uint32_t top = 0;
  for (uint32_t d = 0; d < diamonds; ++d) {
    const uint32_t a = 1 + 3 * d, b = a + 1, c = a + 2;
    calls.insert(calls.end(), {{top, a}, {top, b}, {a, c}, {b, c}});
    top = c;
  }
  g.setIl(calls);
  ASSERT_EQ(scAnalyseCallDepth(g.st()), kScOk);
  const ScPhase& last = g.phases[top];
  // Each diamond adds two levels: 40 * 2 = 80 for the bottom phase and 79 for the one just above
  // it.
  EXPECT_EQ(last.maxDepth, 80);
  EXPECT_EQ(last.minDepth, 80);
  EXPECT_EQ(g.phases[top - 1].maxDepth, 79);
  EXPECT_FALSE(last.flags & kScPhaseCallsTooDeep);
  for (uint32_t i = 0; i < top; ++i) EXPECT_TRUE(g.phases[i].flags & kScPhaseCallsTooDeep) << i;
  EXPECT_EQ(g.st()->recursionDepth, -1);
}

TEST(ScCallDepth, OutOfMemoryEmptiesTheCallGraph) {
  for (uint64_t failAt : {1, 2}) {  // the edge array's growth, then the analysis memory
    PhaseSet g(2);
    Calls calls;
    for (int k = 0; k < 5; ++k) calls.push_back({0, 1});  // 10 records: one growth
    g.setIl(calls);
    const size_t before = ScTestCompile::liveHostBlocks();
    ScTestCompile::failFrom(failAt);
    EXPECT_EQ(scAnalyseCallDepth(g.st()), kScOutOfMemory) << failAt;
    // Whichever step fails, the edges built so far are dropped and the heads reset. The block
    // count below also covers the case where the array had already grown, since the new array
    // takes the old one's place.
    EXPECT_EQ(g.prog->callEdgeCount, 0u);
    EXPECT_EQ(g.phases[0].calleeHead, -1);
    EXPECT_EQ(g.phases[1].callerHead, -1);
    EXPECT_EQ(ScTestCompile::liveHostBlocks(), before);
  }
}

// ---- removal of unreached phases --------------------------------------------------------

TEST(ScRemoveUnreachable, AllReachedLeavesThePhasesAlone) {
  PhaseSet g(3);
  scAddCallEdge(g.st(), 0, 1, 0);
  scAddCallEdge(g.st(), 1, 2, 0);
  const size_t before = ScTestCompile::liveHostBlocks();
  // Returns 1 when every phase is reached and nothing had to change, 0 when phases were removed.
  // The order array is needed only during the call and is gone afterwards.
  EXPECT_EQ(scRemoveUnreachablePhases(g.st()), 1u);
  EXPECT_EQ(g.st()->phaseCount, 3u);
  EXPECT_EQ(g.phases[2].label, 2u);
  EXPECT_EQ(g.prog->phaseOrder, nullptr);
  EXPECT_EQ(ScTestCompile::liveHostBlocks(), before);

  ScTestCompile::failFrom(1);  // the next host call fails
  EXPECT_EQ(scRemoveUnreachablePhases(g.st()), kScOutOfMemory);
  EXPECT_EQ(g.prog->phaseOrder, nullptr);
}

TEST(ScRemoveUnreachable, RenumbersReachedPhasesAndCutsOutTheOthers) {
  PhaseSet g(5);
  // 0 -> 2 -> 4 reached; 1 -> 2 and 3 -> 4 are calls from unreached phases.
  for (auto [a, b] : Calls{{0, 2}, {2, 4}, {1, 2}, {3, 4}}) scAddCallEdge(g.st(), a, b, 0);
  ASSERT_EQ(scReserveFunctionBodies(g.st(), 4), 1u);
  // A body is found through its phase's label. Phase 2 has label 2, so body 2 follows it to its
  // new index, while body 4 keeps its value because phase 4 no longer has label 4.
  for (uint32_t i = 0; i < 5; ++i) g.st()->functionBodies[i].phase = i;
  g.phases[4].label = 100;  // outside the function-body table
  // Two kinds of pointer: one to memory outside the phases, which has to survive a move as it is,
  // and one into the phase itself, which has to be redirected to the new slot.
  ScPhaseWork external{};
  g.phases[4].workArrays = &external;
  g.phases[2].workArrays = &g.phases[2].work[1];

  // Two nodes per phase in one list.
  ScInstruction nodes[10] = {};
  for (uint32_t k = 0; k < 10; ++k) {
    nodes[k].next = k + 1 < 10 ? &nodes[k + 1] : nullptr;
    nodes[k].prev = k > 0 ? &nodes[k - 1] : nullptr;
    nodes[k].phaseIndex = k / 2;
  }
  for (uint32_t i = 0; i < 5; ++i) {
    g.phases[i].first = &nodes[2 * i];
    g.phases[i].last = &nodes[2 * i + 1];
  }
  g.phases[3].last = nullptr;  // no recorded last node: its range ends with its nodes

  const size_t before = ScTestCompile::liveHostBlocks();
  ASSERT_EQ(scRemoveUnreachablePhases(g.st()), 0u);
  EXPECT_EQ(ScTestCompile::liveHostBlocks(), before);
  EXPECT_EQ(g.prog->phaseOrder, nullptr);
  ASSERT_EQ(g.st()->phaseCount, 3u);
  // The reached phases close up in index order: 0 stays, 2 becomes 1 and 4 becomes 2.
  EXPECT_EQ(g.phases[1].label, 2u);
  EXPECT_EQ(g.phases[2].label, 100u);
  EXPECT_EQ(g.list(g.phases[0].calleeHead), (std::vector<uint32_t>{1}));
  // The edge from the removed phase 1 is gone. Had it stayed, index 1 would now name the phase
  // itself.
  EXPECT_EQ(g.list(g.phases[1].callerHead), (std::vector<uint32_t>{0}));
  EXPECT_EQ(g.list(g.phases[1].calleeHead), (std::vector<uint32_t>{2}));
  EXPECT_EQ(g.list(g.phases[2].callerHead), (std::vector<uint32_t>{1}));
  EXPECT_EQ(g.st()->functionBodies[2].phase, 1u);
  EXPECT_EQ(g.st()->functionBodies[4].phase, 4u);
  EXPECT_EQ(g.phases[1].workArrays, &g.phases[1].work[1]);
  EXPECT_EQ(g.phases[2].workArrays, &external);

  std::vector<ScInstruction*> walk;
  for (ScInstruction* n = &nodes[0]; n; n = n->next) walk.push_back(n);
  // Nodes 2 and 3 belonged to phase 1 and nodes 6 and 7 to phase 3; both pairs are unlinked in
  // both directions, and the nodes that stay carry the new phase numbers.
  EXPECT_EQ(walk, (std::vector<ScInstruction*>{&nodes[0], &nodes[1], &nodes[4], &nodes[5],
                                               &nodes[8], &nodes[9]}));
  EXPECT_EQ(nodes[4].prev, &nodes[1]);
  EXPECT_EQ(nodes[8].prev, &nodes[5]);
  EXPECT_EQ(nodes[4].phaseIndex, 1u);
  EXPECT_EQ(nodes[9].phaseIndex, 2u);
}

// ---- blocks -----------------------------------------------------------------------------

struct BlockSet {
  ScTestCompile tc;
  std::unique_ptr<ScProgram> prog = std::make_unique<ScProgram>();
  ScPhase phase{};
  std::vector<ScBlock> blocks;

  explicit BlockSet(uint32_t n) : blocks(n) {
    // The one phase has index 0. Graphs in these tests start at block 2, because the blocks before
    // it are sentinels.
    for (ScBlock& b : blocks) scInitBlock(&b);
    phase.blocks = blocks.data();
    phase.blockCount = n;
    prog->phases = &phase;
    tc.state->program = prog.get();
    tc.state->phaseCount = 1;
  }
  ScCompileState* st() { return tc.state.get(); }
  void edge(uint32_t a, uint32_t b, uint32_t slot) {
    ASSERT_EQ(scAddBlockEdge(st(), a, b, slot, 0), kScOk);
  }
};

TEST(ScBlocks, InitSetsTheInitialFieldsAndKeepsTheRest) {
  ScBlock b;
  // The fill pattern makes untouched fields recognisable; on zeroed memory a field that was
  // wrongly cleared would look the same as one left alone.
  memset(&b, 0xAB, sizeof b);
  ScBlock kept = b;
  scInitBlock(&b);
  EXPECT_EQ(b.valid, 1u);
  EXPECT_EQ(b.kind, 0u);
  EXPECT_EQ(b.empty, 0u);
  EXPECT_EQ(b.pass1[0], 1u);
  EXPECT_EQ(b.first, nullptr);
  EXPECT_EQ(b.last, nullptr);
  EXPECT_EQ(b.succ[0], -1);
  EXPECT_EQ(b.succ[1], -1);
  for (int32_t p : b.pred) EXPECT_EQ(p, -1);
  // The expression is zero only if a is 0 and both b and c are -1, whose complement is 0.
  for (const ScBlockTriple& t : b.pass4) EXPECT_EQ((t.a | uint32_t(~t.b) | uint32_t(~t.c)), 0u);
  EXPECT_EQ(b.pass6.b, -1);
  for (int32_t v : b.pass9) EXPECT_EQ(v, -1);
  EXPECT_EQ(b.pass10, nullptr);
  EXPECT_EQ(b.pass12, nullptr);
  // Fields initialisation keeps.
  EXPECT_EQ(b.visited, kept.visited);
  EXPECT_EQ(b.skip, kept.skip);
  EXPECT_EQ(b.lastFlag, kept.lastFlag);
  EXPECT_EQ(b.firstIl, kept.firstIl);
  EXPECT_EQ(b.loopDepth, kept.loopDepth);
  EXPECT_EQ(b.workPosition, kept.workPosition);
  EXPECT_EQ(b.pressureMax, kept.pressureMax);
  EXPECT_EQ(b.propFlagsIn, kept.propFlagsIn);
  EXPECT_EQ(b.propFlagsOut, kept.propFlagsOut);
  EXPECT_EQ(memcmp(b.pass11, kept.pass11, sizeof b.pass11), 0);
  EXPECT_EQ(memcmp(b.pass15, kept.pass15, sizeof b.pass15), 0);
}

TEST(ScBlocks, EdgesKeepSuccessorsPredecessorsAndInheritedFlags) {
  BlockSet s(5);
  s.blocks[3].propFlagsIn = 0x4;
  s.blocks[3].propFlagsOut = 0x10;
  s.edge(2, 3, 0);
  s.edge(4, 3, 1);
  EXPECT_EQ(s.blocks[2].succ[0], 3);
  // The source takes over both flag words of its successor: 0x4 | 0x10 = 0x14.
  EXPECT_EQ(s.blocks[2].propFlagsOut, 0x14u);
  EXPECT_EQ(s.blocks[3].pred[0], 2);
  EXPECT_EQ(s.blocks[3].pred[1], 4);
  scRemoveBlockEdge(s.st(), 2, 3, 0, 0);
  EXPECT_EQ(s.blocks[2].succ[0], -1);
  EXPECT_EQ(s.blocks[3].pred[0], -1);
  s.edge(2, 3, 1);  // takes the first free slot again
  EXPECT_EQ(s.blocks[3].pred[0], 2);

  // An invalid block takes no edge; indexes outside the table are refused.
  s.blocks[4].valid = 0;
  // An invalid source is not an error: the call succeeds and changes nothing.
  EXPECT_EQ(scAddBlockEdge(s.st(), 4, 2, 0, 0), kScOk);
  EXPECT_EQ(s.blocks[4].succ[0], -1);
  // The three refusals are a block index equal to the count, a third successor slot, and a phase
  // that does not exist.
  EXPECT_EQ(scAddBlockEdge(s.st(), 2, 5, 0, 0), kScBadProgram);
  EXPECT_EQ(scAddBlockEdge(s.st(), 2, 3, 2, 0), kScBadProgram);
  EXPECT_EQ(scAddBlockEdge(s.st(), 2, 3, 0, 1), kScBadProgram);
}

TEST(ScBlocks, TheHundredTwentyNinthPredecessorIsRefused) {
  // Room for the two sentinels, the target, one source per predecessor slot, and one source too
  // many.
  BlockSet s(kScMaxPredecessors + 4);
  const uint32_t target = 2;
  for (uint32_t k = 0; k < kScMaxPredecessors; ++k) s.edge(3 + k, target, 0);
  const uint32_t extra = kScMaxPredecessors + 3;
  // Set after the accepted edges, so if the refused edge still passed flags on, the extra block
  // would show 0x8.
  s.blocks[target].propFlagsIn = 0x8;
  EXPECT_EQ(scAddBlockEdge(s.st(), extra, target, 0, 0), kScLimit);
  EXPECT_EQ(s.blocks[extra].succ[0], -1);
  EXPECT_EQ(s.blocks[extra].propFlagsOut, 0u);
  // The sources start at block 3, so the last slot holds the block just before the extra one.
  EXPECT_EQ(s.blocks[target].pred[kScMaxPredecessors - 1], int32_t(extra - 1));
  // Nothing is written behind the 128 slots.
  EXPECT_EQ(s.blocks[target].pass4[0].a, 0u);
  EXPECT_EQ(s.blocks[target].pass4[0].b, -1);
}

TEST(ScBlocks, DepthFirstOrdersIntoCallerRecords) {
  BlockSet s(7);
  // 2 -> 3, 2 -> 4; 3 -> 5; 4 -> 5, 4 -> 2 (back edge); 6 unreached.
  s.edge(2, 3, 0);
  s.edge(2, 4, 1);
  s.edge(3, 5, 0);
  s.edge(4, 5, 0);
  s.edge(4, 2, 1);
  // The walks write a block index at the start of each record and advance by the size they are
  // given; the caller's own fields behind it have to survive.
  struct Rec {
    uint32_t block;
    uint32_t callerData[2];
  };
  auto run = [&](auto walk) {
    for (ScBlock& b : s.blocks) b.visited = 0;
    Rec recs[8] = {};
    for (Rec& r : recs) r.callerData[0] = 0xCAFE;
    uint32_t count = 1;  // records are written from the count on
    EXPECT_EQ(walk(recs, &count), kScOk);
    std::vector<uint32_t> out;
    for (uint32_t k = 1; k < count; ++k) out.push_back(recs[k].block);
    EXPECT_EQ(recs[1].callerData[0], 0xCAFEu);
    EXPECT_EQ(recs[0].block, 0u);
    return out;
  };
  const auto pre = run([&](Rec* r, uint32_t* c) { return scBlockPreorder(s.st(), 0, 2, r, sizeof(Rec), c); });
  // Successor slot 0 is followed first, so 3 and 5 come before 4. Block 5 is not listed again from
  // 4, and the back edge to 2 is not followed.
  EXPECT_EQ(pre, (std::vector<uint32_t>{2, 3, 5, 4}));
  const auto alt = run([&](Rec* r, uint32_t* c) {
    return scBlockPreorderAlt(s.st(), 0, 2, r, sizeof(Rec), c, 7, 9);
  });
  EXPECT_EQ(alt, pre);
  const auto post = run([&](Rec* r, uint32_t* c) { return scBlockPostorder(s.st(), 0, 2, r, sizeof(Rec), c); });
  EXPECT_EQ(post, (std::vector<uint32_t>{5, 3, 4, 2}));
  EXPECT_EQ(s.blocks[6].visited, 0u);

  for (ScBlock& b : s.blocks) b.visited = 0;
  uint32_t count = 0;
  Rec recs[8] = {};
  ScTestCompile::failFrom(1);  // the next host call fails
  EXPECT_EQ(scBlockPreorder(s.st(), 0, 2, recs, sizeof(Rec), &count), kScOutOfMemory);
  EXPECT_EQ(count, 0u);
  // The memory is requested before the first block is marked, so a failed walk needs no clean-up
  // and can be repeated.
  EXPECT_EQ(s.blocks[2].visited, 0u);
}

TEST(ScBlocks, ALongChainIsWalkedWithoutDeepRecursion) {
  // One nested call per block would go nearly 20000 levels deep here, which is why the walk keeps
  // its own stack on the heap.
  const uint32_t n = 20000;
  BlockSet s(n);
  for (uint32_t b = 2; b + 1 < n; ++b) s.edge(b, b + 1, 0);
  std::vector<uint32_t> recs(n);
  uint32_t count = 0;
  ASSERT_EQ(scBlockPostorder(s.st(), 0, 2, recs.data(), 4, &count), kScOk);
  ASSERT_EQ(count, n - 2);
  // Postorder lists the end of the chain first and the starting block 2 last, at index n - 3.
  EXPECT_EQ(recs[0], n - 1);
  EXPECT_EQ(recs[n - 3], 2u);
}

TEST(ScBlocks, ResolvingJumpsSetsTargetsAndInvalidatesEveryBlock) {
  BlockSet s(6);
  ScInstruction n[6] = {};
  for (int k = 0; k < 6; ++k) {
    n[k].next = k < 5 ? &n[k + 1] : nullptr;
    n[k].targetBlock = -1;
  }
  // Block 2: n0 (jump to block 3), n1 (call); block 3: n2 (jump to 4, empty);
  // block 4: n3, n4 (jump outside the table); block 5 is not valid.
  auto range = [&](uint32_t b, int first, int last) {
    s.blocks[b].first = &n[first];
    s.blocks[b].last = &n[last];
  };
  range(2, 0, 1);
  range(3, 2, 2);
  range(4, 3, 4);
  s.blocks[5].valid = 0;
  n[0].opcode = kScOpBranch;
  n[0].targetBlock = 3;
  n[1].opcode = kScOpBranch;
  n[1].flowKind = kScFlowCall;
  n[1].targetBlock = 4;
  n[3].opcode = kScOpBranch;
  n[3].targetBlock = 2;
  n[4].opcode = kScOpBranch;
  n[4].targetBlock = 9;
  n[5].opcode = kScOpBranch;  // after the last block's range
  n[5].targetBlock = 2;
  s.blocks[3].empty = 1;
  n[2].opcode = kScOpBranch;
  n[2].targetBlock = 4;

  scResolveBranchTargets(s.st());
  // An empty block can still be jumped to: the jump lands on its first node, although the jumps
  // inside it are not resolved.
  EXPECT_EQ(n[0].target, &n[2]);
  EXPECT_TRUE(n[2].isBranchTarget());
  EXPECT_EQ(n[1].target, nullptr);   // calls keep no block target
  EXPECT_EQ(n[2].target, nullptr);   // an empty block is not walked
  EXPECT_EQ(n[3].target, &n[0]);
  EXPECT_TRUE(n[0].isBranchTarget());
  EXPECT_EQ(n[4].target, nullptr);
  EXPECT_EQ(n[5].target, nullptr);
  // Two nodes name block 4, but one is a call and the other lies in the empty block, so nothing
  // marks the block's first node.
  EXPECT_FALSE(n[3].isBranchTarget());
  for (uint32_t b = 2; b < 5; ++b) EXPECT_EQ(s.blocks[b].valid, 0u) << b;
  EXPECT_EQ(s.blocks[0].valid, 1u);  // the sentinels are not walked
}

// ---- SM5 tables -------------------------------------------------------------------------

TEST(ScCallTables, ReservingGrowsInStepsUntilTheIndexFits) {
  PhaseSet g(1);
  ScCompileState* st = g.st();
  EXPECT_EQ(scReserveFunctionBodies(st, 0), 1u);
  EXPECT_EQ(st->functionBodyCapacity, 16u);
  EXPECT_EQ(scReserveFunctionBodies(st, 15), 1u);
  EXPECT_EQ(st->functionBodyCapacity, 16u);
  EXPECT_EQ(scReserveFunctionBodies(st, 40), 1u);
  // Index 40 needs 41 entries: 32 are too few, 48 are enough.
  EXPECT_EQ(st->functionBodyCapacity, 48u);
  EXPECT_EQ(scReserveFunctionTables(st, 8), 1u);
  EXPECT_EQ(st->functionTableCapacity, 16u);
  EXPECT_EQ(scReserveInterfaces(st, 3), 1u);
  EXPECT_EQ(st->interfaceCapacity, 8u);

  ScTestCompile::failFrom(1);  // the next host call fails
  // With 8 entries, index 8 is the first that does not fit. The refused growth leaves the old
  // table and its capacity in place.
  EXPECT_EQ(scReserveInterfaces(st, 8), 0u);
  EXPECT_EQ(st->interfaceCapacity, 8u);
  ScTestCompile::failFrom(0);
  EXPECT_EQ(scReserveFunctionBodies(st, 0xFFFFFFFFu), 0u);  // 48 GiB is never asked for
  EXPECT_EQ(st->functionBodyCapacity, 48u);
}

TEST(ScCallTables, ADirectCallBecomesAOneTargetInterface) {
  PhaseSet g(3);
  ScCompileState* st = g.st();
  st->interfaceBase = 2;
  st->functionTableBase = 5;
  st->functionBodyBase = 10;
  // The label is added to each of the three bases: interface 2 + 4 = 6, table 5 + 4 = 9 and body
  // 10 + 4 = 14, which is also the label by which phase 2 is found.
  g.phases[2].label = 10 + 4;  // subroutine label 4
  ASSERT_EQ(scAddDirectCallInterface(st, 4), 1u);
  EXPECT_EQ(st->interfaces[6].tableCount, 1u);
  EXPECT_EQ(st->interfaces[6].firstTable, 9u);
  EXPECT_EQ(st->functionTables[9].bodyCount, 1u);
  EXPECT_EQ(st->functionTables[9].firstBody, 14u);
  EXPECT_EQ(st->functionTables[9].next, -1);
  EXPECT_EQ(st->functionBodies[14].phase, 2u);
  EXPECT_EQ(st->functionBodies[14].next, -1);

  // A cursor of -1 starts an iteration, and the call moves it on. The second call returns 0
  // because the interface has one table with one body.
  int32_t cursor = -1;
  uint32_t target = 0;
  EXPECT_EQ(scNextInterfaceCallTarget(st, 6, &cursor, 0, &target), 1u);
  EXPECT_EQ(target, 2u);
  EXPECT_EQ(scNextInterfaceCallTarget(st, 6, &cursor, 0, &target), 0u);

  // Label 40 lies beyond all three tables, so the growths of interfaces and function tables
  // succeed and the third allocation is refused.
  ScTestCompile::failFrom(3);  // the body table cannot grow
  EXPECT_EQ(scAddDirectCallInterface(st, 40), 0u);
}

TEST(ScCallTables, InterfaceTargetsFollowTablesAndBodiesWithinTheirTables) {
  PhaseSet g(1);
  ScCompileState* st = g.st();
  ASSERT_EQ(scReserveInterfaces(st, 1), 1u);
  ASSERT_EQ(scReserveFunctionTables(st, 3), 1u);
  ASSERT_EQ(scReserveFunctionBodies(st, 5), 1u);
  // Interface 1: tables 2 -> 0 -> 3; bodies of table 2: 4 -> 1, of table 0: 5,
  // of table 3: 0 -> a link outside the body table.
  st->interfaces[1] = ScInterface{{}, 3, 0, 2};
  st->functionTables[2] = ScFunctionTable{2, 4, 0};
  st->functionTables[0] = ScFunctionTable{2, 5, 3};
  st->functionTables[3] = ScFunctionTable{2, 0, -1};
  st->functionBodies[4] = ScFunctionBody{40, 0, 1};
  st->functionBodies[1] = ScFunctionBody{41, 0, -1};
  st->functionBodies[5] = ScFunctionBody{50, 0, -1};
  st->functionBodies[0] = ScFunctionBody{60, 0, 999};

  // Collects one target per table: the slot counts steps along that table's body chain, so slot 0
  // is the first body and slot 1 the second.
  auto targets = [&](uint32_t iface, uint32_t slot) {
    std::vector<uint32_t> out;
    int32_t cursor = -1;
    uint32_t t = 0;
    while (scNextInterfaceCallTarget(st, iface, &cursor, slot, &t)) out.push_back(t);
    return out;
  };
  EXPECT_EQ(targets(1, 0), (std::vector<uint32_t>{40, 50, 60}));
  // Slot 1: table 0's body chain ends after 5 (bodyCount 2, no next), which
  // ends the iteration there.
  EXPECT_EQ(targets(1, 1), (std::vector<uint32_t>{41}));
  EXPECT_EQ(targets(1, 2), std::vector<uint32_t>{});  // beyond every body count
  EXPECT_EQ(targets(9, 0), std::vector<uint32_t>{});  // interface outside its table

  // A table link outside the table ends the iteration.
  st->functionTables[2].next = 77;
  EXPECT_EQ(targets(1, 0), (std::vector<uint32_t>{40}));
  // A table that lists itself as next cannot loop past the capacity.
  st->functionTables[2].next = 2;
  // The huge count removes the ordinary limit, so only the bound by table capacity can stop the
  // walk, after one target per visit.
  st->interfaces[1].tableCount = 0xFFFFFFFFu;
  EXPECT_EQ(targets(1, 0).size(), size_t(st->functionTableCapacity));
}

}  // namespace
