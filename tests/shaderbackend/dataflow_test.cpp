// The bit-vector data-flow solvers: on seeded random programs of phases,
// blocks, calls, guarded calls and recursion, the solvers' fixed point
// equals a plain round-robin iteration of the same equations; then the
// bypass rules of a call, the failed scratch allocation and the problem rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "sc_test_host.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/dataflow.h"

namespace {

using qmtest::ScTestCompile;
using Set = std::vector<uint32_t>;

// Row numbers in scDataFlowProblemTable. Both rows pass the same value through a block and differ
// in how they join it: row 0 with OR, row 6 with AND.
constexpr uint32_t kUnion = 0, kIntersect = 6;

// A call block's call: the phases it reaches in table order and the words
// that decide whether it may be bypassed.
struct CallSpec {
  // The defaults describe a call that may not be bypassed. Each test changes single fields from
  // here, so a changed default would shift the expected results of all of them.
  uint32_t kind = 15;
  std::vector<uint32_t> targets;
  bool guarded = false;
  // A guard on 6144 counts as no guard: the call is bypassed only if it is guarded by some other
  // predicate.
  uint32_t guardPredicate = 6144;
  uint32_t condition = 7;
  uint32_t src0Kind = 0;
  uint32_t src0Id = 0;
  // Cuts the flow from the call block into its callees only. What the callees hand back still
  // reaches the caller.
  bool skip = false;
};

struct BlockSpec {
  std::vector<int32_t> succ;  // up to two
  // Read only by generate() when it fills entryOrder. A test that writes entryOrder by hand
  // decides there which blocks have entries.
  bool hasEntry = true;
  // kill marks the bits a block decides and gen gives their value: kill 1 with gen 1 sets the bit,
  // kill 1 with gen 0 clears it, and with kill 0 the bit passes through whatever gen holds. An
  // empty set reads as all zero.
  Set gen, kill;
  // Not owned. The CallSpec must outlive the spec and whatever still reads it.
  CallSpec* call = nullptr;
};

struct PhaseSpec {
  std::vector<BlockSpec> blocks;  // 0 entry, 1 exit, real from 2
  // The blocks that take part in the solve, in the order of their work entries. A block left out
  // adds nothing to its neighbours.
  std::vector<int32_t> entryOrder;
  std::vector<uint32_t> bypass;  // callee phases a call may bypass
};

// The records built from the specs, as the IR library links them.
struct Program {
  ScTestCompile tc;
  std::unique_ptr<ScProgram> prog = std::make_unique<ScProgram>();
  std::vector<ScPhase> phases;
  std::vector<std::vector<ScBlock>> blocks;
  std::vector<std::unique_ptr<ScInstruction>> calls;
  std::vector<Set> cycleBits;
  std::vector<Set> storage;  // per phase: entry side, exit side, then gen/kill/meet per entry
  std::vector<std::vector<ScWorkEntry>> entries;
  uint32_t words;

  // Sizes the outer vectors first, since the records keep raw pointers into them and a later
  // resize would leave those dangling. The phases and their blocks come next, then the edges and
  // calls, and last the work entries. With poisonPositions the position words are misleading: for
  // three entries they are 3, 0 and 2, the first of them past the end.
  Program(std::vector<PhaseSpec>& spec, uint32_t items, bool poisonPositions)
      : words((items + 31) / 32) {
    const uint32_t n = uint32_t(spec.size());
    ScCompileState* st = tc.state.get();
    st->program = prog.get();
    st->phaseCount = n;
    phases.resize(n);
    blocks.resize(n);
    cycleBits.assign(n, Set((n + 31) / 32, 0));
    storage.resize(n);
    entries.resize(n);
    prog->phases = phases.data();
    for (uint32_t p = 0; p < n; ++p) {
      ScPhase& ph = phases[p];
      ph.label = p + 1;
      ph.callerHead = ph.calleeHead = -1;
      ph.cycleEdges = cycleBits[p].data();
      ph.workArrays = &ph.work[0];
      // Callee c is bit c % 32 of word c / 32 in the calling phase's set.
      for (uint32_t c : spec[p].bypass) cycleBits[p][c / 32] |= 1u << (c % 32);
      blocks[p].resize(spec[p].blocks.size());
      for (ScBlock& b : blocks[p]) scInitBlock(&b);
      ph.blocks = blocks[p].data();
      ph.blockCount = uint32_t(blocks[p].size());
    }
    uint32_t interfaces = 0;
    // A separate pass, because a call edge names another phase and that phase must already have
    // its blocks.
    for (uint32_t p = 0; p < n; ++p) {
      for (uint32_t b = 0; b < spec[p].blocks.size(); ++b) {
        const BlockSpec& bs = spec[p].blocks[b];
        // EXPECT and not ASSERT, because a fatal gtest assertion returns from the function and
        // does not compile in a constructor.
        for (uint32_t s = 0; s < bs.succ.size(); ++s)
          EXPECT_EQ(scAddBlockEdge(st, b, uint32_t(bs.succ[s]), s, p), kScOk);
        if (bs.call) addCall(p, b, *bs.call, interfaces++);
      }
    }
    for (uint32_t p = 0; p < n; ++p) {
      const PhaseSpec& ps = spec[p];
      const uint32_t count = uint32_t(ps.entryOrder.size());
      // One allocation holds every set of the phase. With 2 words and 3 entries it has 22 words:
      // the entry side at 0, the exit side at 2, and entry 1's gen, kill and meet at 10, 12 and
      // 14. The meet sides start at zero, as the oracle's do.
      storage[p].assign(size_t(words) * (2 + 3 * count), 0);
      uint32_t* base = storage[p].data();
      ScPhaseWork& w = phases[p].work[0];
      entries[p].resize(count);
      w.entries = entries[p].data();
      w.entryCount = w.entryCapacity = count;
      w.sets = base;
      w.exitSet = base + words;
      w.blockSets = base + 2 * words;
      w.setBytes = uint32_t(storage[p].size() * 4);
      for (uint32_t i = 0; i < count; ++i) {
        const int32_t b = ps.entryOrder[i];
        ScWorkEntry& e = entries[p][i];
        e.block = b;
        e.gen = w.blockSets + size_t(3 * i) * words;
        e.kill = e.gen + words;
        e.meet = e.kill + words;
        const BlockSpec& bs = ps.blocks[size_t(b)];
        for (uint32_t k = 0; k < words; ++k) {
          e.gen[k] = bs.gen.empty() ? 0 : bs.gen[k];
          e.kill[k] = bs.kill.empty() ? 0 : bs.kill[k];
        }
        // The solvers must find an entry whatever its block's position word holds.
        blocks[p][size_t(b)].workPosition = poisonPositions ? (i * 7 + 3) % (count + 2) : i;
      }
    }
  }
  // Frees the tables that the edge and reserve calls grew through the host. The body runs before
  // the members are destroyed, so the host and the program record are still there to use.
  ~Program() {
    scFree(&tc.host, prog->callEdges);
    ScCompileState* st = tc.state.get();
    scFree(&tc.host, st->functionBodies);
    scFree(&tc.host, st->functionTables);
    scFree(&tc.host, st->interfaces);
  }

  // One interface per call: a function table per target, each of one body.
  void addCall(uint32_t p, uint32_t b, const CallSpec& c, uint32_t iface) {
    // Each target gets one function table and one body under the same index t. With targets {2, 1}
    // and nextTable at 5, the tables run 5 -> 6 -> -1 and their bodies name phases 2 and 1, which
    // keeps the target order that the bypass rule depends on.
    ScCompileState* st = tc.state.get();
    auto node = std::make_unique<ScInstruction>();
    node->interfaceIndex = iface;
    node->interfaceSlot = 0;
    node->condition = c.condition;
    node->predicates[0].predUsed = c.guarded;
    node->predicates[0].predReg = c.guardPredicate;
    node->src[0].kind = c.src0Kind;
    node->src[0].reg = c.src0Id;
    ScBlock& blk = blocks[p][b];
    blk.kind = c.kind;
    blk.skip = c.skip;
    // The call is the block's only instruction, so first and last are the same node.
    blk.last = blk.first = node.get();
    ASSERT_TRUE(scReserveInterfaces(st, iface));
    const uint32_t firstTable = nextTable;
    st->interfaces[iface].tableCount = uint32_t(c.targets.size());
    st->interfaces[iface].firstTable = firstTable;
    for (size_t k = 0; k < c.targets.size(); ++k) {
      const uint32_t t = nextTable++;
      ASSERT_TRUE(scReserveFunctionTables(st, t));
      ASSERT_TRUE(scReserveFunctionBodies(st, t));
      const bool last = k + 1 == c.targets.size();
      // The last field links to the next table of the same call, and -1 ends the chain.
      st->functionTables[t] = ScFunctionTable{1, t, last ? -1 : int32_t(t + 1)};
      st->functionBodies[t].phase = c.targets[k];
      st->functionBodies[t].next = -1;
      // A callee listed twice, as in {1, 1}, keeps both tables but gets a single call edge.
      bool seen = false;
      for (size_t j = 0; j < k; ++j) seen |= c.targets[j] == c.targets[k];
      if (!seen) {
        ASSERT_EQ(scAddCallEdge(st, p, c.targets[k], b), kScOk);
      }
    }
    // Moving the unique_ptr leaves the node where it is, so the block's pointers stay valid.
    calls.push_back(std::move(node));
  }
  // Runs on across all calls of the program, so no two calls share a table and those of one call
  // are consecutive.
  uint32_t nextTable = 0;

  ScCompileState* st() { return tc.state.get(); }
  // Returns a copy, or an empty set if the block has no entry; a caller that indexes the result
  // must ask for a block that has one.
  Set meetOf(uint32_t p, int32_t block) const {
    for (const ScWorkEntry& e : entries[p])
      if (e.block == block) return Set(e.meet, e.meet + words);
    return {};
  }
  Set entrySide(uint32_t p) const { return Set(storage[p].begin(), storage[p].begin() + words); }
  Set exitSide(uint32_t p) const {
    return Set(storage[p].begin() + words, storage[p].begin() + 2 * words);
  }
  // After a finished solve no entry may still be marked as waiting.
  bool anyPending() const {
    for (const auto& es : entries)
      for (const ScWorkEntry& e : es)
        if (e.pending) return true;
    return false;
  }
};

// ---- the oracle: every equation recomputed from its inputs until nothing changes ----

struct Oracle {
  // Held by reference, so the specs must live as long as the oracle.
  const std::vector<PhaseSpec>& spec;
  uint32_t words;
  bool unionMeet;
  std::vector<std::vector<Set>> meet;  // per phase, per block ({} without an entry)
  std::vector<Set> entrySide, exitSide;

  Oracle(const std::vector<PhaseSpec>& s, uint32_t w, bool u) : spec(s), words(w), unionMeet(u) {
    meet.resize(s.size());
    for (size_t p = 0; p < s.size(); ++p) {
      // An empty set marks a block without an entry. has() relies on this, and it works because a
      // set of a block with an entry has at least one word.
      meet[p].assign(s[p].blocks.size(), Set());
      // Zero for the intersection too: starting from the bottom makes the iteration climb to the
      // least fixed point, the one the solvers reach from zeroed storage.
      for (int32_t b : s[p].entryOrder) meet[p][size_t(b)] = Set(w, 0);
    }
    // Neutral sides let a callee that has not been evaluated yet leave the caller's join
    // unchanged.
    entrySide.assign(s.size(), neutral());
    exitSide.assign(s.size(), neutral());
  }
  // The value that changes nothing when folded: no bits for a union, all bits for an intersection.
  Set neutral() const { return Set(words, unionMeet ? 0u : ~0u); }
  bool has(size_t p, int32_t b) const { return b >= 0 && !meet[p][size_t(b)].empty(); }
  void fold(Set& d, const Set& s) const {
    for (uint32_t k = 0; k < words; ++k) d[k] = unionMeet ? d[k] | s[k] : d[k] & s[k];
  }
  // What passes through block b of phase p from its meet side.
  Set through(size_t p, int32_t b) const {
    const BlockSpec& bs = spec[p].blocks[size_t(b)];
    Set out(words);
    for (uint32_t k = 0; k < words; ++k) {
      const uint32_t g = bs.gen.empty() ? 0 : bs.gen[k], kl = bs.kill.empty() ? 0 : bs.kill[k];
      // With gen 0011, kill 0101 and meet 1100, gen & kill gives 0001 and meet & ~kill gives 1000,
      // so 1001 passes through.
      out[k] = (g & kl) | (meet[p][size_t(b)][k] & ~kl);
    }
    return out;
  }
  // Any one of the conditions is enough. Without them the callees' result alone passes the call.
  static bool bypassed(const PhaseSpec& ps, const CallSpec& c) {
    if (c.kind == 16 || (c.guarded && c.guardPredicate != 6144)) return true;
    if (c.condition != 0 && c.condition != 7) return true;
    if (c.src0Kind == 2 && c.src0Id != 6148) return true;
    // Only the last target counts. With phase 1 in the bypass set, targets {2, 1} may be bypassed
    // and {1, 2} may not.
    for (uint32_t x : ps.bypass)
      if (!c.targets.empty() && x == c.targets.back()) return true;
    return false;
  }
  // Calls f(calling phase, calling block) for every call site of phase q.
  template <typename F>
  void callersOf(size_t q, F&& f) const {
    for (size_t p = 0; p < spec.size(); ++p)
      for (size_t b = 0; b < spec[p].blocks.size(); ++b)
        if (const CallSpec* c = spec[p].blocks[b].call)
          for (uint32_t t : c->targets)
            if (t == q) {
              f(p, int32_t(b));
              // A call that lists q twice is still one call site.
              break;
            }
  }

  // Here a meet side is the state at a block's start. Sweeps use values updated earlier in the
  // same sweep and stop after one that changes nothing. The equations are monotone and start from
  // the bottom, so sets only gain bits and the loop ends.
  void forward(const Set& boundary) {
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t p = 0; p < spec.size(); ++p) {
        for (int32_t b : spec[p].entryOrder) {
          // A block to which no neighbour contributes keeps this value: empty for a union, full
          // for an intersection.
          Set v = neutral();
          if (b == 0) {
            // Only phase 0 sees the boundary. Any other phase starts with what passes through its
            // call sites, so the call block's own gen and kill are applied before the callee is
            // entered.
            if (p == 0) v = boundary;
            callersOf(p, [&](size_t cp, int32_t cb) {
              if (has(cp, cb) && !spec[cp].blocks[size_t(cb)].call->skip) fold(v, through(cp, cb));
            });
            entrySide[p] = v;
          } else {
            // The specs list successors only, so predecessors are found by scanning. Two edges
            // from q to b are folded once.
            for (size_t q = 0; q < spec[p].blocks.size(); ++q) {
              const BlockSpec& pb = spec[p].blocks[q];
              bool edge = false;
              for (int32_t s : pb.succ) edge |= s == b;
              if (!edge || !has(p, int32_t(q))) continue;
              if (pb.call) {
                // Control comes back from the callees, so their exit sides arrive here and not
                // what passes through the call block. A bypassed call adds its meet side, the
                // state before the call with the block's gen and kill left out.
                for (uint32_t t : pb.call->targets) fold(v, exitSide[t]);
                if (bypassed(spec[p], *pb.call)) fold(v, meet[p][q]);
              } else {
                fold(v, through(p, int32_t(q)));
              }
            }
            if (b == 1) exitSide[p] = v;
          }
          if (v != meet[p][size_t(b)]) {
            meet[p][size_t(b)] = v;
            changed = true;
          }
        }
      }
    }
  }

  // The mirror of forward(): a meet side is now the state at a block's end, joined from its
  // successors.
  void backward(const Set& boundary) {
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t p = 0; p < spec.size(); ++p) {
        for (int32_t b : spec[p].entryOrder) {
          Set v = neutral();
          if (b == 1) {
            if (p == 0) v = boundary;
            // The callee's exit sees the state just after the call, so the call block's gen and
            // kill are not applied.
            callersOf(p, [&](size_t cp, int32_t cb) {
              if (has(cp, cb) && !spec[cp].blocks[size_t(cb)].call->skip)
                fold(v, meet[cp][size_t(cb)]);
            });
            exitSide[p] = v;
          } else {
            for (int32_t s : spec[p].blocks[size_t(b)].succ) {
              if (!has(p, s)) continue;
              const BlockSpec& sb = spec[p].blocks[size_t(s)];
              // Before a call stands what its callees need at their entry. If the call may be
              // bypassed, what passes through the call block joins in, this time with its gen and
              // kill.
              if (sb.call) {
                for (uint32_t t : sb.call->targets) fold(v, entrySide[t]);
                if (bypassed(spec[p], *sb.call)) fold(v, through(p, s));
              } else {
                fold(v, through(p, s));
              }
            }
          }
          if (v != meet[p][size_t(b)]) {
            meet[p][size_t(b)] = v;
            changed = true;
          }
          // Set on every visit, so callers read block 0's current meet side with no gen or kill
          // applied to it.
          if (b == 0) entrySide[p] = meet[p][0];  // the entry block decides nothing
        }
      }
    }
  }
};

// ---- random programs ----

struct Generated {
  std::vector<PhaseSpec> spec;
  // Owns the calls that the block specs point to. Each lies in its own allocation, so the pointers
  // survive growth of this vector and the move out of generate().
  std::vector<std::unique_ptr<CallSpec>> calls;
  uint32_t items;
};

// Everything is drawn from rng in a fixed order, so a seed names one program, and a failing seed
// can be run again alone. Adding or moving a draw changes the programs of all seeds.
Generated generate(std::mt19937& rng, bool withCalls) {
  Generated g;
  auto pick = [&](uint32_t lo, uint32_t hi) {
    // Both bounds are included.
    return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
  };
  auto chance = [&](uint32_t percent) { return pick(0, 99) < percent; };
  // Gives one to three words per set, often with a last word that is partly used. The sets are
  // random over whole words, so bits past the last item are compared too.
  g.items = pick(1, 80);
  const uint32_t words = (g.items + 31) / 32;
  const uint32_t phases = withCalls ? pick(1, 4) : pick(1, 2);
  g.spec.resize(phases);
  for (uint32_t p = 0; p < phases; ++p) {
    PhaseSpec& ps = g.spec[p];
    const uint32_t real = pick(1, 7);
    ps.blocks.resize(2 + real);
    ps.blocks[0].succ = {2};
    for (uint32_t b = 2; b < 2 + real; ++b) {
      BlockSpec& bs = ps.blocks[b];
      // The chain 2, 3, ... and then the exit lets every real block reach the exit, whatever extra
      // edges are drawn.
      bs.succ.push_back(b + 1 < 2 + real ? int32_t(b + 1) : 1);
      // The second edge goes to the exit or to any real block, the block itself included, which
      // makes loops. It may also repeat the first edge.
      if (chance(45)) bs.succ.push_back(chance(20) ? 1 : int32_t(pick(2, 1 + real)));
      bs.gen.resize(words);
      bs.kill.resize(words);
      for (uint32_t k = 0; k < words; ++k) {
        bs.gen[k] = uint32_t(rng());
        // ANDing two draws leaves about a quarter of the bits decided, so most pass through and
        // effects travel over several blocks.
        bs.kill[k] = uint32_t(rng()) & uint32_t(rng());
      }
      bs.hasEntry = !chance(8);
      // Calls: a phase may call later phases and itself (recursion), and
      // later phases may call back into earlier ones other than phase 0.
      if (withCalls && phases > 1 && chance(35)) {
        // Targets start at 1, so phase 0 is not called. The two targets of a call may be equal,
        // which covers the repeated callee in addCall().
        auto c = std::make_unique<CallSpec>();
        c->kind = chance(15) ? 16 : 15;
        const uint32_t targets = chance(25) ? 2 : 1;
        for (uint32_t t = 0; t < targets; ++t) c->targets.push_back(pick(1, phases - 1));
        c->guarded = chance(20);
        // Half of the draws give 6144, so guarded calls that may not be bypassed occur as well.
        c->guardPredicate = chance(50) ? 6144 : 2050;
        c->condition = chance(80) ? 7 : (chance(50) ? 0 : 4);
        if (chance(15)) {
          c->src0Kind = 2;
          c->src0Id = chance(50) ? 6148 : 2049;
        }
        c->skip = chance(12);
        bs.call = c.get();
        g.calls.push_back(std::move(c));
      }
    }
    for (uint32_t q = 1; q < phases; ++q)
      if (chance(20)) ps.bypass.push_back(q);
    // The entry and exit blocks always get an entry, as the sides of a phase are read from them.
    for (int32_t b = 0; b < int32_t(ps.blocks.size()); ++b)
      if (b < 2 || ps.blocks[size_t(b)].hasEntry) ps.entryOrder.push_back(b);
    // The fixed point must not depend on the order of the entries.
    if (chance(50)) std::shuffle(ps.entryOrder.begin(), ps.entryOrder.end(), rng);
  }
  return g;
}

Set randomSet(std::mt19937& rng, uint32_t words) {
  Set s(words);
  for (uint32_t& w : s) w = uint32_t(rng());
  return s;
}

// Compares the meet side of each entry, and both phase sides only where `sides` asks for it. A
// failed ASSERT leaves just this helper, so the calling test goes on with its next seed.
void expectSolved(Program& prog, const Oracle& o, bool sides, uint32_t seed) {
  for (size_t p = 0; p < o.spec.size(); ++p) {
    for (int32_t b : o.spec[p].entryOrder)
      ASSERT_EQ(prog.meetOf(uint32_t(p), b), o.meet[p][size_t(b)])
          << "seed " << seed << " phase " << p << " block " << b;
    if (!sides) continue;
    ASSERT_EQ(prog.entrySide(uint32_t(p)), o.entrySide[p]) << "seed " << seed << " phase " << p;
    ASSERT_EQ(prog.exitSide(uint32_t(p)), o.exitSide[p]) << "seed " << seed << " phase " << p;
  }
  ASSERT_FALSE(prog.anyPending()) << "seed " << seed;
}

// A random permutation of the phases, since the solution must not depend on the order in which
// they are visited.
std::vector<uint32_t> orderOf(std::mt19937& rng, uint32_t phases) {
  std::vector<uint32_t> order(phases);
  for (uint32_t i = 0; i < phases; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  return order;
}

TEST(DataFlowSolvers, UnionProblemsAcrossPhasesMatchRoundRobin) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    for (bool forward : {true, false}) {
      // Seeded again for each direction, so forward and backward solve the same program with the
      // same boundary.
      std::mt19937 rng(seed);
      Generated g = generate(rng, true);
      // Every third seed gets misleading position words.
      Program prog(g.spec, g.items, seed % 3 == 0);
      const Set boundary = randomSet(rng, prog.words);
      const std::vector<uint32_t> order = orderOf(rng, uint32_t(g.spec.size()));
      Oracle o(g.spec, prog.words, true);
      const uint32_t st =
          forward
              ? scSolveDataFlowForward(prog.st(), order.data(), g.items, boundary.data(), kUnion)
              : scSolveDataFlowBackward(prog.st(), order.data(), g.items, boundary.data(), kUnion);
      ASSERT_EQ(st, kScOk);
      if (forward)
        o.forward(boundary);
      else
        o.backward(boundary);
      expectSolved(prog, o, true, seed);
    }
  }
}

// Without calls the intersection row reaches the same least fixed point
// from zeroed meet sides as a round-robin iteration does.
TEST(DataFlowSolvers, IntersectionProblemsWithoutCallsMatchRoundRobin) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    for (bool forward : {true, false}) {
      std::mt19937 rng(seed * 7919);
      Generated g = generate(rng, false);
      Program prog(g.spec, g.items, false);
      for (size_t p = 0; p < g.spec.size(); ++p) {
        // The side the solver does not initialise starts full.
        Set& s = prog.storage[p];
        // Forward fills the second slot of the storage, the exit side; backward fills the first,
        // the entry side. The meet sides stay zero, as in the oracle.
        std::fill(s.begin() + (forward ? prog.words : 0),
                  s.begin() + (forward ? 2 : 1) * prog.words, ~0u);
      }
      const Set boundary = randomSet(rng, prog.words);
      const std::vector<uint32_t> order = orderOf(rng, uint32_t(g.spec.size()));
      Oracle o(g.spec, prog.words, false);
      const uint32_t st = forward ? scSolveDataFlowForward(prog.st(), order.data(), g.items,
                                                           boundary.data(), kIntersect)
                                  : scSolveDataFlowBackward(prog.st(), order.data(), g.items,
                                                            boundary.data(), kIntersect);
      ASSERT_EQ(st, kScOk);
      if (forward)
        o.forward(boundary);
      else
        o.backward(boundary);
      expectSolved(prog, o, false, seed);
    }
  }
}

TEST(DataFlowSolvers, SinglePhaseSolveMatchesRoundRobin) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed * 104729);
    Generated g = generate(rng, false);
    // Without calls no block refers to a second phase, so it can be dropped.
    g.spec.resize(1);
    Program prog(g.spec, g.items, false);
    const PhaseSpec& ps = g.spec[0];
    const Set seedSet = randomSet(rng, prog.words);
    // Any block but the entry block. The one drawn may have no entry, and its predecessors must
    // still receive the seed.
    const int32_t seedBlock =
        int32_t(std::uniform_int_distribution<uint32_t>(1, uint32_t(ps.blocks.size()) - 1)(rng));
    // The -1 excludes no block from the solve.
    ASSERT_EQ(
        scSolveBlockDataFlow(prog.st(), 0, prog.entries[0].data(), uint32_t(prog.entries[0].size()),
                             g.items, seedSet.data(), -1, seedBlock),
        kScOk);
    // meet[b] = seed where b feeds the seed block, joined with what passes
    // through each successor that has an entry.
    Oracle o(g.spec, prog.words, true);
    // Iterated here and not by backward(), because this solve has a seed block in place of a
    // boundary and joins the seed into its predecessors.
    for (bool changed = true; changed;) {
      changed = false;
      for (int32_t b : ps.entryOrder) {
        bool feeds = false;
        for (int32_t s : ps.blocks[size_t(b)].succ) feeds |= s == seedBlock;
        Set v = feeds ? seedSet : o.neutral();
        for (int32_t s : ps.blocks[size_t(b)].succ)
          if (o.has(0, s)) o.fold(v, o.through(0, s));
        if (v != o.meet[0][size_t(b)]) {
          o.meet[0][size_t(b)] = v;
          changed = true;
        }
      }
    }
    expectSolved(prog, o, false, seed);
  }
}

// Phase 0: entry -> 2 (calls phase 1) -> 3 -> exit; phase 1 decides item 0
// (forward: kills it; backward: defines it before any read). Item 0 reaches
// past the call only when the call may be bypassed.
TEST(DataFlowSolvers, CallsThatMayBeBypassed) {
  struct Case {
    const char* name;
    CallSpec call;
    // Phase 1 is the one put in the set, so the two cases with two callees differ only in whether
    // it comes last.
    uint32_t bypassSet;  // 1: phase 1 is in phase 0's bypass set
    bool bypassed;
  };
  // Builds a plain call to phase 1 and applies one edit, so each case shows the effect of one
  // property.
  auto call = [](auto edit) {
    CallSpec c;
    c.targets = {1};
    edit(c);
    return c;
  };
  const Case cases[] = {
      {"plain call", call([](CallSpec&) {}), 0, false},
      {"kind 16", call([](CallSpec& c) { c.kind = 16; }), 0, true},
      {"guarded", call([](CallSpec& c) {
         c.guarded = true;
         c.guardPredicate = 2048;
       }),
       0, true},
      {"guarded by 6144", call([](CallSpec& c) { c.guarded = true; }), 0, false},
      {"call kind 4", call([](CallSpec& c) { c.condition = 4; }), 0, true},
      {"call kind 0", call([](CallSpec& c) { c.condition = 0; }), 0, false},
      {"predicate source", call([](CallSpec& c) {
         c.src0Kind = 2;
         c.src0Id = 2050;
       }),
       0, true},
      {"predicate 6148", call([](CallSpec& c) {
         c.src0Kind = 2;
         c.src0Id = 6148;
       }),
       0, false},
      {"bypass set", call([](CallSpec&) {}), 1, true},
      {"last of two callees in bypass set", call([](CallSpec& c) {
         c.targets = {2, 1};
       }),
       1, true},
      {"first of two callees in bypass set", call([](CallSpec& c) {
         c.targets = {1, 2};
       }),
       1, false},
  };
  for (const Case& c : cases) {
    for (bool forward : {true, false}) {
      // A copy, because the block spec takes a pointer to a CallSpec that is not const.
      CallSpec callSpec = c.call;
      // Phase 2 is there for the cases with two callees and is not called in the others.
      std::vector<PhaseSpec> spec(3);
      spec[0].blocks.resize(4);
      spec[0].blocks[0].succ = {2};
      spec[0].blocks[2].succ = {3};
      spec[0].blocks[2].call = &callSpec;
      spec[0].blocks[3].succ = {1};
      // gen and kill both set put item 0 before block 3 whatever follows it. Forward needs no such
      // block, as its boundary supplies the item.
      if (!forward) spec[0].blocks[3].gen = spec[0].blocks[3].kill = {1};  // block 3 reads item 0
      if (c.bypassSet) spec[0].bypass = {1};
      spec[0].entryOrder = {0, 2, 3, 1};
      // Both callees clear item 0, so it can get past the call only by the bypass. Forward, a
      // plain call leaves 0 at block 3, while a bypassed one adds the 1 that stood before the
      // call.
      for (uint32_t p : {1u, 2u}) {
        spec[p].blocks.resize(3);
        spec[p].blocks[0].succ = {2};
        spec[p].blocks[2].succ = {1};
        spec[p].blocks[2].gen = {0};
        spec[p].blocks[2].kill = {1};  // decides item 0: absent
        spec[p].entryOrder = {0, 2, 1};
      }
      Program prog(spec, 1, false);
      const uint32_t order[] = {0, 1, 2};
      const Set boundary = {forward ? 1u : 0u};
      const uint32_t st =
          forward ? scSolveDataFlowForward(prog.st(), order, 1, boundary.data(), kUnion)
                  : scSolveDataFlowBackward(prog.st(), order, 1, boundary.data(), kUnion);
      ASSERT_EQ(st, kScOk);
      // Forward: item 0 at block 3's entry; backward: at the exit of the
      // block before the call (the entry block).
      const Set got = prog.meetOf(0, forward ? 3 : 0);
      EXPECT_EQ(got[0] & 1, c.bypassed ? 1u : 0u) << c.name << (forward ? " forward" : " backward");
      // The callee sees what reaches (is read after) the call either way.
      EXPECT_EQ(forward ? prog.entrySide(1)[0] : prog.exitSide(1)[0], 1u) << c.name;
    }
  }
}

TEST(DataFlowSolvers, FailedScratchAllocationTouchesNoSet) {
  std::vector<PhaseSpec> spec(1);
  spec[0].blocks.resize(3);
  spec[0].blocks[0].succ = {2};
  spec[0].blocks[2].succ = {1};
  spec[0].blocks[2].gen = spec[0].blocks[2].kill = {5};
  spec[0].entryOrder = {0, 2, 1};
  Program prog(spec, 3, false);
  // A marker value: a solver that queued entries before it had its scratch memory would overwrite
  // it.
  for (ScWorkEntry& e : prog.entries[0]) e.pending = 7;
  // The storage holds the sides and every gen, kill and meet set, so one comparison covers them
  // all.
  const Set before = prog.storage[0];
  const uint32_t order[] = {0};
  const Set boundary = {3};
  for (int solver = 0; solver < 3; ++solver) {
    ScTestCompile::failFrom(1);  // the next host request fails
    uint32_t st = 0;
    if (solver == 0) st = scSolveDataFlowForward(prog.st(), order, 3, boundary.data(), kUnion);
    if (solver == 1) st = scSolveDataFlowBackward(prog.st(), order, 3, boundary.data(), kUnion);
    if (solver == 2)
      st = scSolveBlockDataFlow(prog.st(), 0, prog.entries[0].data(), 3, 3, boundary.data(), -1, 1);
    // Ends the forced failure before the results are compared and the next solver runs.
    ScTestCompile::failFrom(0);
    EXPECT_EQ(st, kScOutOfMemory) << solver;
    EXPECT_EQ(prog.storage[0], before) << solver;
    for (const ScWorkEntry& e : prog.entries[0]) EXPECT_EQ(e.pending, 7) << solver;
  }
  // Counted before both a refused and a successful solve, so a scratch block kept by either would
  // show.
  const size_t held = ScTestCompile::liveHostBlocks();
  EXPECT_EQ(scSolveDataFlowForward(prog.st(), order, 3, boundary.data(), 8), kScBadProgram);
  EXPECT_EQ(scSolveDataFlowForward(prog.st(), order, 3, boundary.data(), kUnion), kScOk);
  EXPECT_EQ(ScTestCompile::liveHostBlocks(), held);  // the scratch set went back
}

// A predecessor kept out of the single-phase solve (the excluded block and
// kinds 7 and 9) is computed once and not again when its successor changes.
TEST(DataFlowSolvers, SinglePhaseSolveDoesNotRequeueExcludedPredecessors) {
  for (int variant = 0; variant < 3; ++variant) {
    std::vector<PhaseSpec> spec(1);
    spec[0].blocks.resize(4);
    spec[0].blocks[0].succ = {2};
    spec[0].blocks[2].succ = {3};
    spec[0].blocks[3].succ = {1};
    // Block 2 comes before block 3 so that it first reads block 3's meet side while that is still
    // empty. Block 0 has no entry and takes no part.
    spec[0].entryOrder = {2, 3, 1};
    Program prog(spec, 4, false);
    // Set after the constructor, which initialises the blocks.
    if (variant == 1) prog.blocks[0][2].kind = 7;
    if (variant == 2) prog.blocks[0][2].kind = 9;
    const Set seedSet = {0x5};
    // Block 3 feeds the exit block (the seed block) and changes after block 2
    // read it, so block 2 is re-queued unless it is kept out.
    ASSERT_EQ(scSolveBlockDataFlow(prog.st(), 0, prog.entries[0].data(), 3, 4, seedSet.data(),
                                   variant == 0 ? 2 : -1, 1),
              kScOk);
    EXPECT_EQ(prog.meetOf(0, 3)[0], 0x5u) << variant;
    // Still the value from the first visit, although block 3 has since changed to 0x5.
    EXPECT_EQ(prog.meetOf(0, 2)[0], 0u) << variant;
  }
  // The same program without exclusion settles at the fixed point.
  std::vector<PhaseSpec> spec(1);
  spec[0].blocks.resize(4);
  spec[0].blocks[0].succ = {2};
  spec[0].blocks[2].succ = {3};
  spec[0].blocks[3].succ = {1};
  spec[0].entryOrder = {2, 3, 1};
  Program prog(spec, 4, false);
  const Set seedSet = {0x5};
  // Now the change of block 3 queues block 2 again, and with no gen or kill on the way 0x5 passes
  // back unchanged.
  ASSERT_EQ(scSolveBlockDataFlow(prog.st(), 0, prog.entries[0].data(), 3, 4, seedSet.data(), -1, 1),
            kScOk);
  EXPECT_EQ(prog.meetOf(0, 2)[0], 0x5u);
}

TEST(DataFlowProblems, RowsAndInitialisers) {
  const uint32_t fullRows = 0b11111010;  // rows 1 and 3-7 start full, 0 and 2 empty
  for (uint32_t r = 0; r < kScDataFlowProblems; ++r) {
    // The third word lies past the two given to init and must keep its value.
    uint32_t set[3] = {0x1234, 0x5678, 0x9ABC};
    scDataFlowProblemTable[r].init(set, 2);
    const uint32_t want = (fullRows >> r & 1) ? ~0u : 0u;
    EXPECT_EQ(set[0], want) << r;
    EXPECT_EQ(set[1], want) << r;
    EXPECT_EQ(set[2], 0x9ABCu) << r;  // only the given words
  }
  EXPECT_EQ(scDataFlowProblemTable[0].transfer, &scDfTransfer0);
  EXPECT_EQ(scDataFlowProblemTable[0].meet, &scDfMeetUnion0);
  EXPECT_EQ(scDataFlowProblemTable[6].transfer, &scDfTransfer6);
  EXPECT_EQ(scDataFlowProblemTable[6].meet, &scDfMeetIntersect6);
  // A decided bit takes the neighbour's gen bit, any other its meet-side bit.
  uint32_t gen = 0b0011, kill = 0b0101, meetSide = 0b1100;
  // Bit 0 is decided and set, bit 2 is decided and cleared although the meet side has it, bit 3
  // passes through, and bit 1 is dropped because its gen bit is not decided: 1001.
  const ScWorkEntry n{2, &gen, &kill, &meetSide, 0, 0};
  // Each start value shows the join: row 0 keeps the extra bit 4 and adds 1001, row 6 cuts a full
  // word down to 1001.
  uint32_t u = 0b10000, x = ~0u;
  scDfTransfer0(&u, &n, &n, 1);
  scDfTransfer6(&x, &n, &n, 1);
  EXPECT_EQ(u, 0b11001u);
  EXPECT_EQ(x, 0b1001u);
}

}  // namespace
