// Value liveness: the live-out sets around a loop with the loop repair (and
// a call block that stops it), the always-true predicate live on entry, the
// live-set step against the block summary, the load rule of the step (on a
// plain and on a listed node set), the step of a walk, the listed node set
// against a plain set, the alpha producers of pixel programs and failed
// allocations.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "ir_list_fixture.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/liveness.h"
#include "shaderbackend/regalloc/values.h"

namespace {

constexpr uint32_t kOpAlu = 0x00070001;       // writes, reads sources 0 and 1
constexpr uint32_t kOpRead = 0x00020001;      // reads source 0 only
constexpr uint32_t kOpWrite = 0x00010001;     // writes only
constexpr uint32_t kOpFetch = 0x00031000;     // a vec4 load
constexpr uint32_t kOpEmitAlpha = 0x80821807;
constexpr uint32_t kBlocks = 8;

bool has(const uint32_t* set, uint32_t i) { return set[i / 32] >> (i % 32) & 1; }

struct Live {
  irtest::ListCompile c{32};
  ScCompileState* state = c.state;
  ScProgram* program = c.program.get();
  ScPhase& phase = c.phase;
  std::vector<ScBlock> blocks = std::vector<ScBlock>(kBlocks);

  explicit Live(uint32_t cls = 0) {
    c.withValueTables();
    if (cls) {
      ScValueTables& t = program->classTables[cls];
      for (int32_t& head : t.heads) head = -1;
      const uint32_t sizes[3] = {sizeof(ScValue), sizeof(ScUse), sizeof(ScWeb)};
      ScValuePart* parts[3] = {&t.values, &t.uses, &t.webs};
      for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(scChunkedArrayInit(&parts[k]->array, sizes[k], 64, state, 0), kScOk);
        parts[k]->storage = parts[k]->array.data;
      }
      program->curValueTable = &t.values;
      program->curUseTable = &t.uses;
      program->curWebTable = &t.webs;
      program->currentClass = cls;
    }
    for (ScBlock& b : blocks) {
      scInitBlock(&b);
      b.valid = 1;
    }
    phase.blocks = blocks.data();
    phase.blockCount = kBlocks;
    phase.workArrays = &phase.work[0];
    phase.callerHead = phase.calleeHead = -1;
  }
  ~Live() { scFreeBlockWorkArrays(state); }

  void edge(uint32_t from, uint32_t to, uint32_t slot = 0) {
    EXPECT_EQ(scAddBlockEdge(state, from, to, slot, 0), kScOk);
  }
  void chain(std::initializer_list<std::pair<uint32_t, uint32_t>> edges) {
    for (auto [from, to] : edges) edge(from, to, blocks[from].succ[0] < 0 ? 0 : 1);
  }

  // Appends a node to `block` (blocks are filled in list order).
  ScInstruction* node(uint32_t block, uint32_t opcode, uint32_t dst, uint32_t src0 = 0,
                      uint32_t src1 = 0, uint32_t kind = kScKindGeneral) {
    ScInstruction* n = c.newNode(block);
    n->opcode = opcode;
    n->dst.reg = dst;
    n->dst.kind = kind;
    n->src[0].reg = src0;
    n->src[1].reg = src1;
    n->src[0].kind = n->src[1].kind = kind;
    n->src[2].kind = kScKindNull;
    n->phaseIndex = 0;
    n->prev = phase.last;
    if (phase.last) phase.last->next = n;
    else phase.first = n;
    phase.last = n;
    if (!blocks[block].first) blocks[block].first = n;
    blocks[block].last = n;
    return n;
  }

  ScValuePart& values() { return *program->curValueTable; }
  ScValue& value(uint32_t v) { return scValueRecords(&values())[v]; }
  ScWeb& web(uint32_t w) { return scWebRecords(program->curWebTable)[w]; }

  // A value of `id` defined by `def`, in a web of its own unless `joinWeb`
  // names the web to join; the web's node is its index.
  uint32_t val(uint32_t id, ScInstruction* def, uint32_t joinWeb = kScNone) {
    const uint32_t v = values().count;
    ScValue& r = value(v);
    r = ScValue{};
    r.id = id;
    r.def = def;
    r.web = r.hashNext = r.webNext = r.firstUse = kScNone;
    EXPECT_EQ(scNewValueRecord(state), kScOk);
    if (joinWeb != kScNone) {
      scLinkValueToWeb(state, joinWeb, v);
      return v;
    }
    const uint32_t w = program->curWebTable->count;
    ScWeb& wr = web(w);
    wr = ScWeb{};
    wr.firstValue = kScNone;
    wr.firstWebUse = kScNone;
    wr.node = w;
    EXPECT_EQ(scNewWebRecord(state), kScOk);
    scLinkValueToWeb(state, w, v);
    return v;
  }
  void use(uint32_t v, ScInstruction* reader, uint32_t operand = 0) {
    const uint32_t u = scFillUseRecord(program->curUseTable, reader, operand, 0);
    EXPECT_EQ(scNewUseRecord(state), kScOk);
    scAppendValueUse(state, 0, v, u);
  }

  ScWorkEntry& entry(uint32_t block) {
    ScPhaseWork* w = phase.workArrays;
    for (uint32_t i = 0; i < w->entryCount; ++i)
      if (w->entries[i].block == int32_t(block)) return w->entries[i];
    ADD_FAILURE() << "no entry for block " << block;
    return w->entries[0];
  }
  bool liveOut(uint32_t block, uint32_t v) { return has(entry(block).meet, v); }
};

// 0 -> 2 -> 3 -> 4 -> 5 -> 1 with the back edge 4 -> 3. r is written in 2
// and read in the loop; t is read in 3 before its write in 4.
struct LoopProgram {
  Live live;
  uint32_t r = 0, t = 0;
  explicit LoopProgram(uint32_t kindOfBlock2) {
    live.chain({{0, 2}, {2, 3}, {3, 4}, {4, 5}, {4, 3}, {5, 1}});
    ScInstruction* defR = live.node(2, kOpWrite, 16);
    ScInstruction* reader = live.node(3, kOpAlu, 24, 16, 20);
    ScInstruction* defT = live.node(4, kOpWrite, 20);
    live.node(5, kOpWrite, 28);
    live.blocks[2].kind = kindOfBlock2;
    r = live.val(16, defR);
    t = live.val(20, defT);
    live.val(24, reader);
    live.val(28, live.blocks[5].first);
    live.use(r, reader);
    live.use(t, reader, 1);
  }
};

TEST(ValueLiveness, LoopLiveOutAndTheRepairUpToACallBlock) {
  struct Case {
    const char* name;
    uint32_t kindOfBlock2;
    bool tLiveOutOf2;  // a call successor stops the repair: the plain solution stays
  } cases[] = {{"plain", 0, false}, {"call block", kScFlowCallIndirect, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    LoopProgram p(k.kindOfBlock2);
    ASSERT_EQ(scComputeValueLiveness(p.live.state), kScOk);
    // Defined before the loop and read in it: live out of every loop block
    // and of the block before it, not after the loop.
    for (uint32_t b : {2u, 3u, 4u}) EXPECT_TRUE(p.live.liveOut(b, p.r)) << b;
    EXPECT_FALSE(p.live.liveOut(5, p.r));
    EXPECT_FALSE(p.live.liveOut(0, p.r));
    // Written only in the loop: not live out of the entry block after the
    // repair, still carried around the back edge.
    EXPECT_FALSE(p.live.liveOut(0, p.t));
    EXPECT_TRUE(p.live.liveOut(4, p.t));
    EXPECT_FALSE(p.live.liveOut(3, p.t));
    EXPECT_EQ(p.live.liveOut(2, p.t), k.tLiveOutOf2);
    // The work array lists the reachable blocks, the entry block last.
    ScPhaseWork* w = p.live.phase.workArrays;
    ASSERT_EQ(w->entryCount, 6u);
    EXPECT_EQ(w->entries[w->entryCount - 1].block, 0);
  }
}

TEST(ValueLiveness, AlwaysTruePredicateStaysLiveOnEntry) {
  // Class 1: the live-on-entry value of predicate 6144 guards a read in the
  // loop; predicate 8200 is read in the loop before its write there.
  Live live(kScClassPredicate);
  live.chain({{0, 2}, {2, 3}, {3, 4}, {4, 5}, {4, 3}, {5, 1}});
  live.node(2, kOpWrite, 8196, 0, 0, kScKindPredicate);
  ScInstruction* reader = live.node(3, kOpRead, 0, 8200, 0, kScKindPredicate);
  reader->predicates[0].predUsed = 1;
  reader->predicates[0].predReg = 6144;
  ScInstruction* def = live.node(4, kOpWrite, 8200, 0, 0, kScKindPredicate);
  live.node(5, kOpWrite, 8204, 0, 0, kScKindPredicate);
  const uint32_t always = live.val(6144, scPseudoInstruction(kScPseudoEntry));
  const uint32_t p = live.val(8200, def);
  live.use(always, reader, 5);
  live.use(p, reader);
  ASSERT_EQ(scComputeValueLiveness(live.state), kScOk);
  for (uint32_t b : {0u, 2u, 4u}) EXPECT_TRUE(live.liveOut(b, always)) << b;
  EXPECT_FALSE(live.liveOut(0, p));
  EXPECT_FALSE(live.liveOut(2, p));
  EXPECT_TRUE(live.liveOut(4, p));
}

TEST(LiveSetStep, StepsOverABlockToItsLiveIn) {
  // Block 2: a = ..; b = a; (guarded) a = b; c = a, x. Block 3 reads c and a.
  Live live;
  live.chain({{0, 2}, {2, 3}, {3, 1}});
  ScInstruction* i1 = live.node(2, kOpWrite, 16);
  ScInstruction* i2 = live.node(2, kOpRead | kOpWrite, 20, 16);
  ScInstruction* i3 = live.node(2, kOpRead | kOpWrite, 16, 20);
  i3->predicates[0].predUsed = 1;
  i3->predicates[0].predReg = 8200;
  ScInstruction* i4 = live.node(2, kOpAlu, 24, 16, 28);
  ScInstruction* i5 = live.node(3, kOpAlu, 32, 24, 16);
  const uint32_t a1 = live.val(16, i1);
  const uint32_t b = live.val(20, i2);
  const uint32_t a3 = live.val(16, i3, live.value(a1).web);  // shares a1's readers
  const uint32_t cv = live.val(24, i4);
  const uint32_t x = live.val(28, scPseudoInstruction(kScPseudoEntry));
  live.val(32, i5);
  live.use(a1, i2);
  live.use(b, i3);
  for (ScInstruction* r : {i4, i5}) {
    live.use(a1, r, r == i5);
    live.use(a3, r, r == i5);
  }
  live.use(cv, i5);
  live.use(x, i4, 1);
  ASSERT_EQ(scComputeValueLiveness(live.state), kScOk);

  const ScWorkEntry& e = live.entry(2);
  const uint32_t n = live.values().count;
  std::vector<uint32_t> values(e.meet, e.meet + 1), nodes(1, 0);
  auto nodesOfLiveValues = [&] {
    std::set<uint32_t> out;
    for (uint32_t v = 0; v < n; ++v)
      if (has(values.data(), v)) out.insert(live.web(live.value(v).web).node);
    return out;
  };
  auto liveNodes = [&] {
    std::set<uint32_t> out;
    for (uint32_t k = 0; k < 32; ++k)
      if (has(nodes.data(), k)) out.insert(k);
    return out;
  };
  for (uint32_t node : nodesOfLiveValues()) nodes[0] |= 1u << node;
  EXPECT_TRUE(has(values.data(), a1) && has(values.data(), a3) && has(values.data(), cv));
  for (ScInstruction* in : {i4, i3, i2, i1}) {
    scStepLiveSetsBack(live.state, in, nodes.data(), values.data());
    EXPECT_EQ(liveNodes(), nodesOfLiveValues()) << "after stepping node " << in->index;
  }
  const uint32_t liveIn = (e.gen[0] & e.kill[0]) | (e.meet[0] & ~e.kill[0]);
  EXPECT_EQ(values[0], liveIn);
  EXPECT_EQ(values[0], 1u << x);
}

TEST(LiveSetStep, ALoadKeepsAllComponentsLiveUpToItsFirstReader) {
  Live live;
  live.chain({{0, 2}, {2, 1}});
  ScInstruction* fetch = live.node(2, kOpFetch, 32, 40);
  fetch->extraComponents = 3;
  ScInstruction* first = live.node(2, kOpRead, 0, 32);
  ScInstruction* second = live.node(2, kOpRead, 0, 32);
  uint32_t comp[4];
  for (uint32_t k = 0; k < 4; ++k) comp[k] = live.val(32 + k, fetch);
  live.use(comp[0], first);
  live.use(comp[0], second);
  struct Step {
    ScInstruction* instr;
    uint32_t nodes;  // live nodes before it
  } steps[] = {{second, 0x1}, {first, 0xF}, {fetch, 0x0}};
  // On a plain bit set and on a set that lists its words: the listed words
  // hold every member.
  for (bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "listed set" : "plain set");
    uint32_t nodes = 0, values = 0, words[1] = {};
    uint8_t marks[1] = {};
    ScNodeSet set{&nodes, listed ? words : nullptr, listed ? marks : nullptr};
    for (const Step& s : steps) {
      scStepLiveSetsBack(live.state, s.instr, &set, &values);
      EXPECT_EQ(nodes, s.nodes) << "node " << s.instr->index;
      if (!listed) continue;
      uint32_t walked = 0;
      scNodeSetForEachWord(&set, [&](uint32_t w, uint32_t bits) { walked |= w == 0 ? bits : 0; });
      EXPECT_EQ(walked, s.nodes) << "node " << s.instr->index;
    }
    EXPECT_EQ(values, 0u);
  }
}

// u1: r4 = ..; rd: reads r4, also a value of it that comes from before the
// block (as a join gives it); u2: r4 = .. . Stepping back over u2 takes
// every value of r4 out; then rd makes both of its values live, and u1
// must take out the one it does not define too: with a walk it finds it
// among the values made live since u2.
TEST(LiveSetStep, AWalkTakesTheValuesOfAWrittenIdOutAsTheStepAloneDoes) {
  Live live;
  live.chain({{0, 2}, {2, 1}});
  ScInstruction* u1 = live.node(2, kOpWrite, 16);
  ScInstruction* rd = live.node(2, kOpRead, 0, 16);
  ScInstruction* u2 = live.node(2, kOpWrite, 16);
  const uint32_t v1 = live.val(16, u1);
  const uint32_t before = live.val(16, scPseudoInstruction(kScPseudoEntry));
  live.val(16, u2);
  live.use(v1, rd);
  live.use(before, rd);
  ASSERT_EQ(scComputeValueLiveness(live.state), kScOk);
  uint32_t nodesAlone = 0;
  for (bool walked : {false, true}) {
    SCOPED_TRACE(walked ? "with a walk" : "alone");
    ScLiveWalk* walk = walked ? scBeginLiveWalk(live.state) : nullptr;
    if (walked) {
      ASSERT_NE(walk, nullptr);
    }
    scLiveWalkNextBlock(walk);
    uint32_t nodes = 0, values = 0;
    ScNodeSet set{&nodes};
    struct Step {
      ScInstruction* instr;
      uint32_t values;  // live before it
    } steps[] = {{u2, 0}, {rd, 1u << v1 | 1u << before}, {u1, 0}};
    for (const Step& st : steps) {
      scStepLiveSetsBack(live.state, st.instr, &set, &values, walk);
      EXPECT_EQ(values, st.values) << "node " << st.instr->index;
    }
    if (walked) {
      EXPECT_EQ(nodes, nodesAlone);
    } else {
      nodesAlone = nodes;
    }
    scEndLiveWalk(walk);
  }
}

// A listed node set against a plain set of members under random adds,
// drops, walks and clears: the walk meets each non-zero word once with
// exactly its members, and a clear leaves no bit behind.
TEST(LiveSetStep, AListedNodeSetWalksExactlyItsMembers) {
  struct Case {
    uint32_t seed, words, steps;
  } cases[] = {{1, 1, 100}, {7, 3, 400}, {2026, 40, 2000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.seed);
    std::vector<uint32_t> bits(k.words), list(k.words);
    std::vector<uint8_t> marks(k.words);
    ScNodeSet set{bits.data(), list.data(), marks.data()};
    std::set<uint32_t> ref;
    std::mt19937 rng(k.seed);
    for (uint32_t step = 0; step < k.steps; ++step) {
      const uint32_t i = rng() % (32 * k.words), op = rng() % 16;
      if (op < 8) {
        scNodeSetAdd(&set, i);
        ref.insert(i);
      } else if (op < 14) {
        scNodeSetDrop(&set, i);
        ref.erase(i);
      } else if (op == 14) {
        std::set<uint32_t> walked, words;
        scNodeSetForEachWord(&set, [&](uint32_t w, uint32_t b) {
          EXPECT_NE(b, 0u);
          EXPECT_TRUE(words.insert(w).second) << "word " << w << " walked twice";
          for (; b; b &= b - 1) walked.insert(32 * w + uint32_t(__builtin_ctz(b)));
        });
        EXPECT_EQ(walked, ref);
      } else {
        scNodeSetClear(&set);
        ref.clear();
        for (uint32_t w : bits) EXPECT_EQ(w, 0u);
      }
      for (uint32_t j = 0; j < 32 * k.words; ++j)
        if (has(bits.data(), j) != ref.count(j)) ADD_FAILURE() << "member " << j;
      if (HasFailure()) return;
    }
  }
}

TEST(ValueLiveness, AlphaProducersOfPixelPrograms) {
  struct Case {
    uint32_t versionWord;
    bool marked;
  } cases[] = {{0xFFFF0300, true}, {0xFFFE0300, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.versionWord);
    Live live;
    live.state->versionWord = k.versionWord;
    live.chain({{0, 2}, {2, 1}});
    ScInstruction* a = live.node(2, kOpWrite, 16);
    ScInstruction* other = live.node(2, kOpWrite, 28);
    ScInstruction* b = live.node(2, kOpAlu, 20, 16, 28);
    ScInstruction* emit = live.node(2, kOpEmitAlpha, 0, 20);
    const uint32_t va = live.val(16, a), vo = live.val(28, other), vb = live.val(20, b);
    live.use(va, b);
    live.use(vo, b, 1);
    live.use(vb, emit);
    ScInstruction* unrelated = live.node(2, kOpWrite, 36);
    live.val(36, unrelated);
    ASSERT_EQ(scComputeValueLiveness(live.state), kScOk);
    for (ScInstruction* n : {emit, b, a, other})
      EXPECT_EQ(bool(n->liveFlags & kScLiveAlphaSource), k.marked) << n->index;
    EXPECT_FALSE(unrelated->liveFlags & kScLiveAlphaSource);
  }
}

TEST(ValueLiveness, FailedAllocationsAreReported) {
  bool succeeded = false;
  for (uint64_t n = 1; n < 64 && !succeeded; ++n) {
    LoopProgram p(0);
    const size_t before = qmtest::ScTestCompile::liveHostBlocks();
    qmtest::ScTestCompile::failFrom(n);
    const uint32_t status = scComputeValueLiveness(p.live.state);
    qmtest::ScTestCompile::failFrom(0);
    succeeded = status == kScOk;
    if (!succeeded) {
      EXPECT_EQ(status, kScOutOfMemory) << n;
    }
    scFreeBlockWorkArrays(p.live.state);
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before) << n;
  }
  EXPECT_TRUE(succeeded);
}

}  // namespace

namespace {

TEST(ValueLiveness, RecursivePhaseDefinitionsEndNoLivenessOutsidePredicates) {
  // Block 2 writes r and then reads it: r is upward exposed only when the
  // write does not count, in a recursive phase for classes other than 1.
  struct Case {
    uint32_t cls;
    bool recursive, exposed;
  } cases[] = {{0, false, false}, {0, true, true}, {kScClassPredicate, true, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.cls << " " << k.recursive);
    Live live(k.cls);
    const uint32_t kind = k.cls ? kScKindPredicate : kScKindGeneral;
    const uint32_t id = k.cls ? 8200 : 16;
    if (k.recursive) live.phase.flags |= kScPhaseRecursive;
    live.chain({{0, 2}, {2, 1}});
    ScInstruction* def = live.node(2, kOpWrite, id, 0, 0, kind);
    ScInstruction* reader = live.node(2, kOpRead, 0, id, 0, kind);
    const uint32_t v = live.val(id, def);
    live.use(v, reader);
    ASSERT_EQ(scComputeValueLiveness(live.state), kScOk);
    EXPECT_EQ(has(live.entry(2).gen, v), k.exposed);
    EXPECT_TRUE(has(live.entry(2).kill, v));
  }
}

}  // namespace

namespace {

TEST(ValueLiveness, ArrayAndControlPointReadsKeepTheirValuesLive) {
  // Block 2 writes the value, block 3 reads it through a register-type-20
  // (array) or register-type-1 (control point) source.
  struct Case {
    const char* name;
    uint32_t id, flags, sourceKind, dstId, dstKind;
  } cases[] = {
      // An indexed array write leaves the array's other elements live through it.
      {"array", kScArrayIdBase + 256, kScValueGrouped, kScKindRelative, 44, kScKindRelative},
      {"control point", 0xC8004, kScValueFixed, kScKindSpecial1, 0xC8004, kScKindGeneral}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Live live;
    live.chain({{0, 2}, {2, 3}, {3, 1}});
    ScInstruction* def = live.node(2, kOpWrite, k.dstId, 0, 0, k.dstKind);
    ScInstruction* reader = live.node(3, kOpRead, 0, 40);
    reader->src[0].kind = k.sourceKind;
    const uint32_t v = live.val(k.id, def);
    live.value(v).flags = k.flags;
    live.use(v, reader);
    ASSERT_EQ(scComputeValueLiveness(live.state), kScOk);
    EXPECT_TRUE(live.liveOut(2, v));
    EXPECT_TRUE(has(live.entry(3).gen, v));
  }
}

}  // namespace

namespace {

TEST(LiveSetStep, SoleOutputAndArrayWritesEndTheirNodesOutsideLoops) {
  constexpr uint32_t kIfAny = 0x82021902;
  struct Case {
    const char* name;
    uint32_t dstKind, valueId, valueFlags, loopDepth;
    bool lastIsIfAny, nodeEnds;
  } cases[] = {
      {"output bank", kScKindSpecial1, 0xC7000, kScValueFixed, 0, false, true},
      {"output bank in a loop", kScKindSpecial1, 0xC7000, kScValueFixed, 1, false, false},
      {"output bank before IFANY", kScKindSpecial1, 0xC7000, kScValueFixed, 0, true, false},
      {"array", kScKindRelative, kScArrayIdBase + 256, kScValueGrouped, 0, false, true},
      {"array in a loop", kScKindRelative, kScArrayIdBase + 256, kScValueGrouped, 2, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Live live;
    live.chain({{0, 2}, {2, 1}});
    live.blocks[2].loopDepth = k.loopDepth;
    ScInstruction* def = live.node(2, kOpWrite, 44, 0, 0, k.dstKind);
    if (k.lastIsIfAny) live.node(2, kIfAny, 0);
    const uint32_t v = live.val(k.valueId, def);
    live.value(v).flags = k.valueFlags;
    live.value(v).groupFlags = kScGroupValueSoleDef;
    uint32_t nodes = 1u << live.web(live.value(v).web).node, values = 1u << v;
    scStepLiveSetsBack(live.state, def, &nodes, &values);
    EXPECT_EQ(nodes == 0, k.nodeEnds);
  }
}

}  // namespace

namespace {

TEST(ValueLiveness, AnElementWriteLeavesTheArraysOtherValuesLive) {
  constexpr uint32_t kBase = kScArrayIdBase + 256;
  Live live;
  live.chain({{0, 2}, {2, 3}, {3, 4}, {4, 1}});
  ScInstruction* first = live.node(2, kOpWrite, kBase);
  ScInstruction* second = live.node(3, kOpWrite, kBase + 1);
  ScInstruction* reader = live.node(4, kOpRead, 0, 40);
  reader->src[0].kind = kScKindRelative;
  const uint32_t e0 = live.val(kBase, first), e1 = live.val(kBase, second);
  for (uint32_t v : {e0, e1}) {
    live.value(v).flags = kScValueGrouped;
    live.value(v).group = 1;
    live.use(v, reader);
  }
  ASSERT_EQ(scComputeValueLiveness(live.state), kScOk);
  EXPECT_TRUE(live.liveOut(2, e0));
  EXPECT_TRUE(live.liveOut(3, e0));
  EXPECT_TRUE(live.liveOut(3, e1));
  EXPECT_FALSE(live.liveOut(2, e1));
}

}  // namespace
