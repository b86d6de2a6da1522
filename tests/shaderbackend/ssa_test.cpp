// SSA form over hardware instructions: dominators against a plain reference
// on random graphs, phis at joins, loops, subroutine entries and exits, the
// block and depth limits, and allocation failures.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "sc_test_host.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/ssa.h"

namespace {

constexpr uint32_t kDefine = 0x80030c04;  // FMOV: one source, writes its destination
constexpr uint32_t kRead = 0x80020c04;    // the same without the destination write

// Phases of real blocks whose edges, instructions and calls a test sets.
struct Cfg {
  qmtest::ScTestCompile c;
  ScCompileState* state = c.state.get();
  std::unique_ptr<ScProgram> program{new ScProgram{}};
  std::vector<ScPhase> phases;
  std::deque<ScInstruction> nodes;
  std::vector<std::vector<std::vector<ScInstruction*>>> lists;

  explicit Cfg(std::vector<uint32_t> realBlocks) : phases(realBlocks.size()) {
    state->program = program.get();
    state->phaseCount = uint32_t(realBlocks.size());
    program->phases = phases.data();
    lists.resize(phases.size());
    for (uint32_t i = 0; i < phases.size(); ++i) {
      ScPhase& p = phases[i];
      p.label = i == 0 ? kScNone : i - 1;
      p.callerHead = p.calleeHead = -1;
      const uint32_t used = realBlocks[i] + kScFirstBlock;
      void* mem = nullptr;
      EXPECT_EQ(scAlloc(&c.host, (used + 1) * sizeof(ScBlock), &mem), kScOk);
      memset(mem, 0, (used + 1) * sizeof(ScBlock));
      p.blocks = static_cast<ScBlock*>(mem);
      p.blockCount = used + 1;
      for (uint32_t b = 0; b < used; ++b) scInitBlock(&p.blocks[b]);
      lists[i].resize(used);
    }
  }
  ~Cfg() {
    scFreeSsaPools(state);
    for (ScPhase& p : phases) scFree(&c.host, p.blocks);
    scFree(&c.host, program->callEdges);
    scFree(&c.host, state->interfaces);
    scFree(&c.host, state->functionTables);
    scFree(&c.host, state->functionBodies);
  }

  ScBlock& block(uint32_t ph, uint32_t b) { return phases[ph].blocks[b]; }
  void edge(uint32_t from, uint32_t to, uint32_t ph = 0) {
    ScBlock& a = block(ph, from);
    const uint32_t slot = a.succ[0] < 0 ? 0 : 1;
    ASSERT_EQ(scAddBlockEdge(state, from, to, slot, ph), kScOk);
  }
  // A chain of edges a -> b -> c ...
  void path(std::initializer_list<uint32_t> blocks, uint32_t ph = 0) {
    const uint32_t* prev = nullptr;
    for (const uint32_t& b : blocks) {
      if (prev) edge(*prev, b, ph);
      prev = &b;
    }
  }
  ScInstruction* node(uint32_t ph, uint32_t b, uint32_t opcode) {
    ScInstruction& n = nodes.emplace_back();
    memset(&n, 0, sizeof n);
    n.opcode = opcode;
    n.phaseIndex = ph;
    n.blockIndex = b;
    for (ScOperand& s : n.src) s.kind = kScKindImmediate;
    n.dst.kind = kScKindNull;
    lists[ph][b].push_back(&n);
    return &n;
  }
  ScInstruction* define(uint32_t ph, uint32_t b, uint32_t reg) {
    ScInstruction* n = node(ph, b, kDefine);
    n->dst.kind = kScKindGeneral;
    n->dst.reg = reg * 4;
    return n;
  }
  ScInstruction* read(uint32_t ph, uint32_t b, uint32_t reg) {
    ScInstruction* n = node(ph, b, kRead);
    n->src[0].kind = kScKindGeneral;
    n->src[0].reg = reg * 4;
    return n;
  }
  // A call from the end of block b of phase ph to phase callee.
  void call(uint32_t ph, uint32_t b, uint32_t callee) {
    ScInstruction* n = node(ph, b, 0);
    n->flowKind = kScFlowCall;
    n->interfaceIndex = callee - 1;
    n->interfaceSlot = 0;
    block(ph, b).kind = kScFlowCall;
    ASSERT_EQ(scAddDirectCallInterface(state, callee - 1), 1u);
    ASSERT_EQ(scAddCallEdge(state, ph, callee, b), kScOk);
  }
  // Links each block's instructions and the phase's chain, block by block.
  void finish() {
    for (uint32_t ph = 0; ph < phases.size(); ++ph) {
      ScInstruction* prev = nullptr;
      for (uint32_t b = 0; b < lists[ph].size(); ++b) {
        ScBlock& blk = block(ph, b);
        blk.empty = lists[ph][b].empty();
        for (ScInstruction* n : lists[ph][b]) {
          if (!blk.first) blk.first = n;
          blk.last = n;
          n->prev = prev;
          if (prev) prev->next = n;
          else phases[ph].first = n;
          prev = n;
        }
      }
      phases[ph].last = prev;
    }
  }
  uint32_t build() {
    finish();
    return scBuildSsaForm(state);
  }
};

std::vector<ScSsaPhi*> phisOf(const ScBlock& b) {
  std::vector<ScSsaPhi*> out;
  for (auto* p = static_cast<ScSsaPhi*>(b.phis); p; p = p->next) out.push_back(p);
  return out;
}
std::vector<ScSsaPhiArgument*> argsOf(const ScSsaPhi* p) {
  std::vector<ScSsaPhiArgument*> out;
  for (ScSsaPhiArgument* a = p->args; a; a = a->next) out.push_back(a);
  return out;
}
const ScSsaLane& lane0(const ScInstruction* n) {
  return static_cast<const ScSsaInstruction*>(n->ssa)->lanes[0][0];
}
const ScSsaPhiArgument* argTagged(const ScSsaPhi* p, uint32_t tag) {
  for (ScSsaPhiArgument* a = p->args; a; a = a->next)
    if (a->tag == tag) return a;
  return nullptr;
}

// Immediate dominators by the plain definition: the dominator sets solved
// over all blocks, the immediate one the strict dominator dominated by every
// other.
std::vector<int> referenceIdoms(const std::vector<std::vector<int>>& succ) {
  const size_t n = succ.size();
  std::vector<bool> reached(n);
  std::vector<int> stack{0};
  reached[0] = true;
  while (!stack.empty()) {
    const int b = stack.back();
    stack.pop_back();
    for (int s : succ[b])
      if (!reached[s]) reached[s] = true, stack.push_back(s);
  }
  std::vector<std::vector<int>> preds(n);
  for (size_t b = 0; b < n; ++b)
    if (reached[b])
      for (int s : succ[b]) preds[s].push_back(int(b));
  std::vector<std::vector<bool>> dom(n, std::vector<bool>(n, true));
  dom[0].assign(n, false);
  dom[0][0] = true;
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t b = 1; b < n; ++b) {
      if (!reached[b]) continue;
      std::vector<bool> d(n, true);
      for (int p : preds[b])
        for (size_t k = 0; k < n; ++k) d[k] = d[k] && dom[p][k];
      d[b] = true;
      if (d != dom[b]) dom[b] = d, changed = true;
    }
  }
  std::vector<int> idom(n, -1);
  for (size_t b = 1; b < n; ++b) {
    if (!reached[b]) continue;
    for (size_t d = 0; d < n; ++d) {
      if (d == b || !dom[b][d]) continue;
      bool all = true;
      for (size_t e = 0; e < n; ++e)
        if (e != b && e != d && dom[b][e] && !dom[d][e]) all = false;
      if (all) idom[b] = int(d);
    }
  }
  return idom;
}

TEST(SsaDominators, AgreeWithReferenceOnRandomGraphs) {
  std::mt19937 rng(102);
  for (int round = 0; round < 60; ++round) {
    const uint32_t real = 1 + rng() % 30;
    Cfg g({real});
    const uint32_t n = real + kScFirstBlock;
    std::vector<std::vector<int>> succ(n);
    auto link = [&](uint32_t a, uint32_t b) {
      g.edge(a, b);
      succ[a].push_back(int(b));
    };
    link(0, 2);
    for (uint32_t b = 2; b < n; ++b) {
      const uint32_t k = 1 + rng() % 2;
      for (uint32_t i = 0; i < k; ++i) {
        uint32_t to = 1 + rng() % (n - 1);
        if (i == 1 && uint32_t(succ[b][0]) == to) continue;
        link(b, to);
      }
    }
    g.finish();
    ASSERT_EQ(scComputeDominators(g.state, 0), kScOk);
    const std::vector<int> want = referenceIdoms(succ);
    for (uint32_t b = 1; b < n; ++b) {
      const ScBlock& blk = g.block(0, b);
      EXPECT_EQ(blk.visited ? blk.idom : -1, want[b]) << "round " << round << " block " << b;
      // Every child names its parent as immediate dominator.
      for (auto* c = static_cast<ScSsaDomChild*>(blk.domChildren); c; c = c->next)
        EXPECT_EQ(g.block(0, c->block).idom, int(b));
    }
  }
}

TEST(SsaComponentRules, WrittenComponentsAndReadLanes) {
  struct Case {
    const char* what;
    uint32_t opcode;
    uint32_t extra;          // destination components minus one
    uint32_t componentMask;  // sampling write mask
    uint8_t componentFlags;  // high nibble: memory write mask
    uint32_t addressMask;    // source-0 read mask
    uint32_t source;
    uint32_t defined, lanes;
  };
  const Case cases[] = {
      {"four-component move", kDefine, 3, 0, 0, 0, 0, 0xF, 0xF},
      {"two-component move", kDefine, 1, 0, 0, 0, 0, 0x3, 0x3},
      {"sampling by its write mask", 0x80200F01, 3, 0x5, 0, 0x3, 0, 0x5, 0x3},
      {"typed load by the memory mask", 0x80031810, 3, 0, 0xA0, 0xF, 0, 0xA, 0xF},
      {"store source 1 by the memory mask", 0x80061812, 3, 0, 0x60, 0xF, 1, 0xF, 0x6},
      {"IMAC24 family defines component 0", 0xe5070882, 3, 0, 0, 0, 0, 0x1, 0xF},
      {"ITML reads lane 0 once", 0x84830e00, 3, 0, 0, 0, 0, 0xF, 0x1},
      {"B always reads nothing", 0x82061910, 0, 0, 0, 0, 0, 0x1, 0x0},
  };
  for (const Case& c : cases) {
    ScInstruction n{};
    n.opcode = c.opcode;
    n.extraComponents = c.extra;
    n.componentMask = c.componentMask;
    n.componentFlags = c.componentFlags;
    n.setAddressMask(c.addressMask);
    n.condition = 7;
    n.dst.kind = kScKindGeneral;
    EXPECT_EQ(scSsaDefinedComponents(&n) & 0xF, c.defined & 0xF) << c.what;
    EXPECT_EQ(scSsaSourceLanes(&n, c.source), c.lanes) << c.what;
  }
  // The keep flag without its waiver reads source 0 through the relative key
  // and still gets versions; with both set the instruction gets none.
  ScInstruction n{};
  n.opcode = kDefine;
  n.dst.kind = kScKindGeneral;
  n.passFlags1 = 2;
  EXPECT_TRUE(scSsaReadsRelative(&n, 0));
  EXPECT_TRUE(scSsaGetsVersions(&n));
  n.passFlags1 = 10;
  EXPECT_FALSE(scSsaReadsRelative(&n, 0));
  EXPECT_FALSE(scSsaGetsVersions(&n));
  uint32_t t = 0, id = 0;
  scSsaLaneKey(kScKindRelative, 4 * 9 + 3, 2, &t, &id);
  EXPECT_EQ(t, 0u);
  EXPECT_EQ(id, 4u * 9 + 1);  // the component wraps within its four
}

TEST(SsaForm, LoopDefinitionGetsNoPhi) {
  Cfg g({3});
  g.path({0, 2, 3, 2});
  g.path({3, 4, 1});
  ScInstruction* head = g.read(0, 2, 7);
  ScInstruction* def = g.define(0, 3, 7);
  ScInstruction* after = g.read(0, 4, 7);
  ASSERT_EQ(g.build(), kScOk);
  for (uint32_t b = 0; b < 5; ++b) EXPECT_TRUE(phisOf(g.block(0, b)).empty()) << b;
  EXPECT_EQ(lane0(head).hasDef, 0);
  EXPECT_EQ(lane0(after).hasDef, 1);
  EXPECT_EQ(lane0(after).def, def);
  EXPECT_EQ(static_cast<ScSsaInstruction*>(def->ssa)->destVersion[0], 0u);
}

TEST(SsaForm, IfJoinPhiHasBothArmsReached) {
  Cfg g({4});
  g.path({0, 2, 3, 5, 1});
  g.path({2, 4, 5});
  ScInstruction* a = g.define(0, 3, 1);
  ScInstruction* b = g.define(0, 4, 1);
  ScInstruction* use = g.read(0, 5, 1);
  ASSERT_EQ(g.build(), kScOk);
  const auto phis = phisOf(g.block(0, 5));
  ASSERT_EQ(phis.size(), 1u);
  const ScSsaPhiArgument* fromA = argTagged(phis[0], scSsaTag(0, 3));
  const ScSsaPhiArgument* fromB = argTagged(phis[0], scSsaTag(0, 4));
  ASSERT_TRUE(fromA && fromB);
  EXPECT_TRUE(fromA->reached && fromB->reached);
  EXPECT_EQ(fromA->def, a);
  EXPECT_EQ(fromB->def, b);
  EXPECT_NE(fromA->version, fromB->version);
  EXPECT_EQ(lane0(use).def, phis[0]);
  EXPECT_EQ(lane0(use).isPhi, 1);
  EXPECT_EQ(lane0(use).version, phis[0]->version);
  EXPECT_TRUE(phisOf(g.block(0, 1)).empty());
}

TEST(SsaForm, DiamondAtSubroutineExitExtendsTheExitPhi) {
  Cfg g({2, 3});
  g.path({0, 2, 3, 1});
  g.call(0, 2, 1);
  g.path({0, 2, 3, 1}, 1);
  g.path({2, 4, 1}, 1);
  g.define(1, 3, 5);
  g.define(1, 4, 5);
  ScInstruction* after = g.read(0, 3, 5);
  ASSERT_EQ(g.build(), kScOk);
  const auto exitPhis = phisOf(g.block(1, 1));
  ASSERT_EQ(exitPhis.size(), 1u);
  EXPECT_TRUE(argTagged(exitPhis[0], scSsaTag(1, 3))->reached);
  EXPECT_TRUE(argTagged(exitPhis[0], scSsaTag(1, 4))->reached);
  // The caller's return block reads the callee's definitions through its
  // return phi, fed by the exit phi.
  const auto ret = phisOf(g.block(0, 3));
  ASSERT_EQ(ret.size(), 1u);
  const ScSsaPhiArgument* fromExit = argTagged(ret[0], scSsaTag(1, 1));
  ASSERT_TRUE(fromExit && fromExit->reached);
  EXPECT_EQ(fromExit->def, exitPhis[0]);
  EXPECT_EQ(lane0(after).def, ret[0]);
}

// The callee's exit does not rename the return block of a later call: that
// block must see what the caller defined between the two calls.
TEST(SsaForm, SecondCallReturnSeesDefinitionsBetweenCalls) {
  Cfg g({4, 1});
  g.path({0, 2, 3, 4, 5, 1});
  g.call(0, 2, 1);
  ScInstruction* between = g.define(0, 3, 4);
  g.call(0, 4, 1);
  ScInstruction* after = g.read(0, 5, 4);
  g.path({0, 2, 1}, 1);
  g.define(1, 2, 6);
  ScInstruction* calleeValue = g.read(0, 5, 6);
  ASSERT_EQ(g.build(), kScOk);
  EXPECT_EQ(lane0(after).def, between);
  // Register 6 reaches the second return block through its return phi.
  ASSERT_TRUE(lane0(calleeValue).isPhi);
  const auto* ret = static_cast<const ScSsaPhi*>(lane0(calleeValue).def);
  EXPECT_EQ(ret->block, 5u);
  const ScSsaPhiArgument* fromExit = argTagged(ret, scSsaTag(1, 1));
  ASSERT_TRUE(fromExit && fromExit->reached);
}

TEST(SsaForm, EntryPhiTakesEveryBlockOfItsCaller) {
  Cfg g({3, 1});
  g.path({0, 2, 3, 4, 1});
  ScInstruction* def = g.define(0, 2, 9);
  g.call(0, 3, 1);
  g.path({0, 2, 1}, 1);
  ScInstruction* use = g.read(1, 2, 9);
  ASSERT_EQ(g.build(), kScOk);
  const auto entry = phisOf(g.block(1, 2));
  ASSERT_EQ(entry.size(), 1u);
  EXPECT_EQ(argsOf(entry[0]).size(), 4u);  // caller blocks 1 to 4
  const ScSsaPhiArgument* fromDef = argTagged(entry[0], scSsaTag(0, 2));
  ASSERT_TRUE(fromDef && fromDef->reached);
  EXPECT_EQ(fromDef->def, def);
  EXPECT_EQ(lane0(use).def, entry[0]);
}

// A call a branch can skip: its return block also joins the value from
// before the call. A callee that writes a register on one path only brings
// the caller's value to its exit phi through an entry phi.
TEST(SsaForm, SkippedCallsAndPartialCalleeDefinitionsKeepTheCallersValue) {
  Cfg g({3, 3});
  g.path({0, 2, 3, 4, 1});
  g.edge(2, 4);
  ScInstruction* before = g.define(0, 2, 7);
  g.call(0, 3, 1);
  ScInstruction* after = g.read(0, 4, 7);
  g.path({0, 2, 3, 4, 1}, 1);
  g.edge(2, 4, 1);
  g.define(1, 3, 7);
  ASSERT_EQ(g.build(), kScOk);
  ASSERT_TRUE(lane0(after).isPhi);
  const auto* ret = static_cast<const ScSsaPhi*>(lane0(after).def);
  EXPECT_EQ(ret->block, 4u);
  const ScSsaPhiArgument* skipped = argTagged(ret, scSsaTag(0, 2));
  ASSERT_TRUE(skipped && skipped->reached) << "the path around the call";
  EXPECT_EQ(skipped->def, before);
  const ScSsaPhiArgument* fromExit = argTagged(ret, scSsaTag(1, 1));
  ASSERT_TRUE(fromExit && fromExit->reached);
  // In the callee the join after the definition meets it with the entry
  // phi, which carries the caller's value.
  const auto entry = phisOf(g.block(1, 2));
  ASSERT_EQ(entry.size(), 1u);
  const auto join = phisOf(g.block(1, 4));
  ASSERT_EQ(join.size(), 1u);
  const ScSsaPhiArgument* fromEntry = argTagged(join[0], scSsaTag(1, 2));
  ASSERT_TRUE(fromEntry && fromEntry->reached);
  EXPECT_EQ(fromEntry->def, entry[0]);
  EXPECT_EQ(argTagged(entry[0], scSsaTag(0, 2))->def, before);
}

TEST(SsaForm, GivesUpBeyondTheLimits) {
  {
    Cfg g({2501});
    g.edge(0, 2);
    for (uint32_t b = 2; b < 2502; ++b) g.edge(b, b + 1);
    g.edge(2502, 1);
    EXPECT_EQ(g.build(), 1u);
  }
  // Renaming depth counts the dominator tree and call nesting: a chain of
  // calls through 65 phases is too deep, one through 10 is not.
  for (uint32_t phases : {10u, 65u}) {
    Cfg g(std::vector<uint32_t>(phases, 1));
    for (uint32_t ph = 0; ph < phases; ++ph) {
      g.path({0, 2, 1}, ph);
      g.define(ph, 2, ph);
      if (ph + 1 < phases) g.call(ph, 2, ph + 1);
    }
    EXPECT_EQ(g.build(), phases == 65 ? 1u : 0u) << phases;
  }
}

TEST(SsaForm, AllocationFailuresReturnOutOfMemoryAndFreeEverything) {
  for (uint64_t failAt = 1;; ++failAt) {
    Cfg g({4, 2});
    g.path({0, 2, 3, 5, 1});
    g.path({2, 4, 5});
    g.define(0, 3, 1);
    g.define(0, 4, 1);
    g.call(0, 5, 1);
    g.path({0, 2, 3, 1}, 1);
    g.read(1, 2, 1);
    g.define(1, 3, 2);
    g.finish();
    const size_t before = qmtest::ScTestCompile::liveHostBlocks();
    qmtest::ScTestCompile::failFrom(failAt);
    const uint32_t st = scBuildSsaForm(g.state);
    qmtest::scFaults() = qmtest::ScFaultPlan{};
    scFreeSsaPools(g.state);
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before) << failAt;
    if (st == kScOk) break;
    // Only the summaries give up on a failure; everything else reports it.
    EXPECT_TRUE(st == kScOutOfMemory || st == 1u) << failAt;
    ASSERT_LT(failAt, 200u);
  }
}

}  // namespace
