// Rebuilding the value tables from small block programs: a join of two
// writes, guarded overwrites, a vector read in halves, the repair of reads
// of undefined temporaries, and a loop whose tables are checked against an
// independent walk of the instruction list.
#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

#include "ir_list_fixture.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/liveness.h"
#include "shaderbackend/regalloc/rebuild.h"
#include "shaderbackend/regalloc/values.h"

namespace {

constexpr uint32_t kMov = 0x80030CA6;   // writes, source 0
constexpr uint32_t kAdd = 0x80070801;   // writes, sources 0 and 1
constexpr uint32_t kR1 = 4, kR2 = 8;    // ids of r1.x and r2.x

// A program of blocks 0 (entry), 1 (exit) and 2-5 with the given edges.
struct Blocks {
  irtest::ListCompile c{64};
  ScCompileState* state = c.state;
  ScProgram* program = c.program.get();

  explicit Blocks(std::initializer_list<std::pair<int32_t, int32_t>> edges) {
    c.withValueTables();
    for (ScBlock& b : c.blocks) {
      b.valid = 1;
      b.succ[0] = b.succ[1] = -1;
      for (int32_t& p : b.pred) p = -1;
    }
    for (auto [from, to] : edges) {
      ScBlock& f = c.blocks[from];
      f.succ[f.succ[0] < 0 ? 0 : 1] = to;
      ScBlock& t = c.blocks[to];
      for (int32_t& p : t.pred)
        if (p < 0) {
          p = from;
          break;
        }
    }
    c.phase.workArrays = &c.phase.work[0];
  }
  ~Blocks() {
    scFreeBlockWorkArrays(state);
    scPoolFree(state, &program->notePool);
  }

  ScInstruction* op(uint32_t block, uint32_t opcode, uint32_t dst, uint32_t components = 1) {
    ScInstruction* n = c.append(block, 1)[0];
    n->opcode = opcode;
    n->dst.kind = 0;
    n->dst.reg = dst;
    n->extraComponents = components - 1;
    n->phaseIndex = 0;
    for (ScOperand& s : n->src) s.kind = 3;  // immediates until read() names a register
    return n;
  }
  static void read(ScInstruction* n, uint32_t slot, uint32_t id) {
    n->src[slot].kind = 0;
    n->src[slot].reg = id;
  }
  static void guard(ScInstruction* n, uint32_t pred, uint32_t negate) {
    n->predicates[0] = ScGuard{pred, 1, negate};
  }

  uint32_t rebuild() {
    scSelectRegisterClass(state, 0);
    EXPECT_EQ(scResetRegisterValues(state), kScOk);
    return scRebuildRegisterValues(state);
  }

  // Tables for classes 1-3 as well.
  void withOtherClasses() {
    c.withOtherClassTables(16);
  }

  ScValueTables& t() { return program->classTables[0]; }
  ScValue& value(uint32_t i) { return scValueRecords(&t().values)[i]; }
  ScUse& use(uint32_t i) { return scUseRecords(&t().uses)[i]; }
  uint32_t valueOf(const ScInstruction* def, uint32_t id) {
    for (uint32_t i = 0; i < t().values.count; ++i)
      if (value(i).def == def && value(i).id == id) return i;
    ADD_FAILURE() << "no value of " << id;
    return 0;
  }
  std::vector<ScInstruction*> readers(uint32_t v) {
    std::vector<ScInstruction*> out;
    for (uint32_t u = value(v).firstUse; u != kScNone; u = use(u).nextUse) out.push_back(use(u).instr);
    return out;
  }
  uint32_t webUses(uint32_t web) {
    uint32_t n = 0;
    for (uint32_t u = scWebRecords(&t().webs)[web].firstWebUse; u != kScNone;
         u = use(u).nextWebUse)
      ++n;
    return n;
  }
};

TEST(Rebuild, WritesOnBothArmsOfAnIfShareOneWeb) {
  Blocks b({{0, 2}, {2, 3}, {2, 4}, {3, 5}, {4, 5}, {5, 1}});
  ScInstruction* thenWrite = b.op(3, kMov, kR1);
  ScInstruction* elseWrite = b.op(4, kMov, kR1);
  ScInstruction* reader = b.op(5, kAdd, kR2);
  Blocks::read(reader, 0, kR1);
  Blocks::read(reader, 1, kR1 + 1);  // r1.y: written nowhere, becomes 0
  ASSERT_EQ(b.rebuild(), kScOk);
  const uint32_t a = b.valueOf(thenWrite, kR1), e = b.valueOf(elseWrite, kR1);
  EXPECT_EQ(b.readers(a), std::vector<ScInstruction*>{reader});
  EXPECT_EQ(b.readers(e), std::vector<ScInstruction*>{reader});
  EXPECT_EQ(b.value(a).web, b.value(e).web);
  EXPECT_EQ(b.webUses(b.value(a).web), 1u);
  EXPECT_EQ(reader->src[1].kind, 3u);
  EXPECT_EQ(reader->src[1].reg, 0u);
  EXPECT_EQ(reader->src[0].kind, 0u);
}

// In one block: r1.x = ..; (p) r1.x = ..; (guard) read r1.x.
TEST(Rebuild, AGuardedOverwriteHidesTheOlderValueOnlyUnderTheSameGuard) {
  struct Case {
    uint32_t readPred, readNegate;
    bool older;  // the read also gets a use of the unguarded write
  } cases[] = {{2048, 0, false}, {2048, 1, true}, {2049, 0, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.readPred * 2 + k.readNegate);
    Blocks b({{0, 2}, {2, 1}});
    ScInstruction* plain = b.op(2, kMov, kR1);
    ScInstruction* guarded = b.op(2, kMov, kR1);
    Blocks::guard(guarded, 2048, 0);
    ScInstruction* reader = b.op(2, kMov, kR2);
    Blocks::read(reader, 0, kR1);
    Blocks::guard(reader, k.readPred, k.readNegate);
    ASSERT_EQ(b.rebuild(), kScOk);
    EXPECT_EQ(b.readers(b.valueOf(guarded, kR1)), std::vector<ScInstruction*>{reader});
    EXPECT_EQ(b.readers(b.valueOf(plain, kR1)).size(), k.older ? 1u : 0u);
  }
}

TEST(Rebuild, AVec4ReadInTwoHalvesStaysOneGroup) {
  Blocks b({{0, 2}, {2, 1}});
  ScInstruction* write = b.op(2, kMov, kR1, 4);
  ScInstruction* low = b.op(2, kMov, kR2, 2);
  Blocks::read(low, 0, kR1);
  ScInstruction* high = b.op(2, kMov, kR2 + 4, 2);
  Blocks::read(high, 0, kR1 + 2);
  ASSERT_EQ(b.rebuild(), kScOk);
  std::set<uint32_t> groups;
  for (uint32_t j = 0; j < 4; ++j) {
    const ScValue& v = b.value(b.valueOf(write, kR1 + j));
    EXPECT_TRUE(v.flags & kScValueVector);
    EXPECT_EQ(v.flags >> kScValueWidthShift & 63, 4u);
    EXPECT_FALSE(v.groupFlags & kScGroupValueReadWhole) << j;
    EXPECT_TRUE(v.groupFlags & kScGroupValueRenumbered);
    EXPECT_EQ(b.readers(b.valueOf(write, kR1 + j)),
              std::vector<ScInstruction*>{j < 2 ? low : high});
    groups.insert(v.group);
  }
  EXPECT_EQ(groups.size(), 1u);
  // Dense from 0: the write's group comes first, the two reads' own pairs follow.
  EXPECT_EQ(*groups.begin(), 0u);
  EXPECT_EQ(b.state->groupCounter, 3u);
}

TEST(Rebuild, APartlyWrittenVectorReadGetsZeroMovesBeforeItsReader) {
  Blocks b({{0, 2}, {2, 1}});
  b.op(2, kMov, kR1);
  ScInstruction* reader = b.op(2, kMov, kR2, 4);
  Blocks::read(reader, 0, kR1);
  ASSERT_EQ(b.rebuild(), kScOk);
  EXPECT_EQ(reader->src[0].kind, 0u);  // partly defined: the operand stays
  std::vector<uint32_t> moved;
  for (ScInstruction* n = b.c.phase.first->next; n != reader; n = n->next)
    if (n->opcode == kMov && n->src[0].kind == 3 && n->src[0].reg == 0) moved.push_back(n->dst.reg);
  EXPECT_EQ(moved, (std::vector<uint32_t>{kR1 + 1, kR1 + 2, kR1 + 3}));
  // At the next rebuild every component of the read has its value.
  ASSERT_EQ(b.rebuild(), kScOk);
  uint32_t reads = 0;
  for (uint32_t u = 0; u < b.t().uses.count; ++u) reads += b.use(u).instr == reader;
  EXPECT_EQ(reads, 4u);
}

// A loop: block 2 writes r1.x, block 3 reads it and writes it again and
// loops, block 4 reads it after the loop. The tables must hold one value per
// written component, and exactly the uses that the paths allow.
TEST(Rebuild, LoopTablesMatchAnIndependentCount) {
  Blocks b({{0, 2}, {2, 3}, {3, 3}, {3, 4}, {4, 1}});
  ScInstruction* before = b.op(2, kMov, kR1);
  ScInstruction* body = b.op(3, kAdd, kR1);
  Blocks::read(body, 0, kR1);
  Blocks::read(body, 1, kR1);  // the same operand twice reads once
  ScInstruction* vec = b.op(3, kMov, kR2, 2);
  ScInstruction* after = b.op(4, kAdd, kR2 + 4, 2);
  Blocks::read(after, 0, kR1);
  after->src[0].latencyFlags = kScOperandScalar;
  Blocks::read(after, 1, kR2);
  ASSERT_EQ(b.rebuild(), kScOk);

  // Independently: one value per written component, and one use per
  // (read component, definition that reaches it): the body's r1.x read sees
  // both writes, the later reads one write each.
  uint32_t written = 0;
  for (ScInstruction* n = b.c.phase.first; n; n = n->next) written += n->extraComponents + 1;
  EXPECT_EQ(b.t().values.count, written);
  EXPECT_EQ(b.t().uses.count, 2u + 1u + 2u);
  for (uint32_t v = 0; v < b.t().values.count; ++v)
    for (ScInstruction* r : b.readers(v)) {
      bool named = false;
      for (const ScOperand& s : r->src) named |= s.kind == 0 && s.reg / 4 == b.value(v).id / 4;
      EXPECT_TRUE(named) << v;
    }
  EXPECT_EQ(b.readers(b.valueOf(before, kR1)), std::vector<ScInstruction*>{body});
  // The body's own value reaches the body again through the back edge.
  EXPECT_EQ(b.readers(b.valueOf(body, kR1)), (std::vector<ScInstruction*>{body, after}));
  EXPECT_EQ(b.value(b.valueOf(before, kR1)).web, b.value(b.valueOf(body, kR1)).web);
  for (uint32_t j = 0; j < 2; ++j)
    EXPECT_EQ(b.readers(b.valueOf(vec, kR2 + j)), std::vector<ScInstruction*>{after});
  // r1.x, and one web for each component of the two pairs.
  EXPECT_EQ(b.t().webs.count, 5u);
  EXPECT_EQ(b.t().vectorWebs, 4u);
}

// The rebuild and the liveness summaries look values up through indexes
// they build (by id, by reader, per block) when the host gives them room,
// and walk the bucket chains otherwise: both ways give the same tables and
// sets. A host that refuses every block of 4 KiB or more refuses the
// indexes alone here. The program mixes vector and scalar writes of a few
// registers, guarded overwrites under two predicates and both polarities,
// and a loop, with every component written before it is read.
uint32_t gRefuseFrom = 0;  // bytes; 0: refuse nothing
uint32_t refusingAlloc(uint32_t size, uint32_t tag, void** out) {
  if (gRefuseFrom && size >= gRefuseFrom) return 1;
  return qmtest::scTestAlloc(size, tag, out);
}

TEST(Rebuild, TheIndexesGiveTheTablesTheBucketWalksGive) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    Blocks b({{0, 2}, {2, 3}, {3, 3}, {3, 4}, {4, 1}});
    uint32_t rng = seed * 2654435761u;
    auto next = [&](uint32_t n) {
      rng = rng * 1664525u + 1013904223u;
      return (rng >> 8) % n;
    };
    for (uint32_t r = 1; r <= 4; ++r) b.op(2, kMov, 4 * r, 4);
    for (uint32_t block : {3u, 4u})
      for (uint32_t i = 0; i < 40; ++i) {
        const uint32_t comps = next(3) ? 1 : 4;
        const uint32_t dst = 4 * (1 + next(4)) + (comps == 1 ? next(4) : 0);
        ScInstruction* n = b.op(block, next(2) ? kMov : kAdd, dst, comps);
        Blocks::read(n, 0, 4 * (1 + next(4)) + (comps == 1 ? next(4) : 0));
        if (n->opcode == kAdd) Blocks::read(n, 1, 4 * (1 + next(4)) + (comps == 1 ? next(4) : 0));
        if (!next(3)) Blocks::guard(n, 2048 + next(2), next(2));
      }
    struct Snapshot {
      std::vector<uint64_t> values, uses, webs, sets;
    };
    auto take = [&] {
      Snapshot s;
      for (uint32_t i = 0; i < b.t().values.count; ++i) {
        const ScValue& v = b.value(i);
        s.values.insert(s.values.end(), {v.id, reinterpret_cast<uintptr_t>(v.def), v.flags, v.group,
                                         v.groupFlags, v.web, v.hashNext, v.webNext, v.firstUse});
      }
      for (uint32_t i = 0; i < b.t().uses.count; ++i) {
        const ScUse& u = b.use(i);
        s.uses.insert(s.uses.end(), {reinterpret_cast<uintptr_t>(u.instr), u.operand, u.component,
                                     u.nextUse, u.nextWebUse});
      }
      for (uint32_t i = 0; i < b.t().webs.count; ++i) {
        const ScWeb& w = scWebRecords(&b.t().webs)[i];
        s.webs.insert(s.webs.end(), {w.firstValue, w.firstWebUse, uint32_t(w.loadDefined)});
      }
      s.webs.insert(s.webs.end(), {b.t().vectorWebs, b.t().fixedWebs, b.t().arrayWebs,
                                   b.state->groupCounter});
      const ScPhaseWork* w = b.program->phases[0].workArrays;
      const uint32_t words = (b.t().values.count + 31) / 32;
      for (uint32_t e = 0; w && e < w->entryCount; ++e)
        for (const uint32_t* set : {w->entries[e].gen, w->entries[e].kill, w->entries[e].meet})
          s.sets.insert(s.sets.end(), set, set + words);
      return s;
    };
    auto build = [&](uint32_t refuseFrom) {
      b.state->groupCounter = 0;
      b.c.compile.host.alloc = refusingAlloc;
      gRefuseFrom = refuseFrom;
      const uint32_t st = b.rebuild();
      const uint32_t live = st == kScOk ? scComputeValueLiveness(b.state) : st;
      gRefuseFrom = 0;
      b.c.compile.host.alloc = qmtest::scTestAlloc;
      EXPECT_EQ(st, kScOk);
      EXPECT_EQ(live, kScOk);
      return take();
    };
    const Snapshot walked = build(4096);
    const Snapshot indexed = build(0);
    EXPECT_GT(walked.uses.size(), 100u);
    EXPECT_EQ(walked.values, indexed.values);
    EXPECT_EQ(walked.uses, indexed.uses);
    EXPECT_EQ(walked.webs, indexed.webs);
    EXPECT_EQ(walked.sets, indexed.sets);
  }
}

}  // namespace

namespace {

// Every host allocation the rebuild makes can fail: the status says so and
// nothing stays allocated once the compile's work arrays are freed.
TEST(Rebuild, AFailingHostIsReportedAndLeaksNothing) {
  bool succeeded = false, failed = false;
  for (uint64_t n = 1; n <= 64 && !succeeded; ++n) {
    SCOPED_TRACE(n);
    const size_t before = qmtest::ScTestCompile::liveHostBlocks();
    {
      Blocks b({{0, 2}, {2, 3}, {3, 3}, {3, 4}, {4, 1}});
      ScInstruction* w = b.op(2, kMov, kR1);
      ScInstruction* g = b.op(3, kMov, kR1);
      Blocks::guard(g, 2048, 0);
      ScInstruction* r = b.op(4, kMov, kR2);
      Blocks::read(r, 0, w->dst.reg);
      qmtest::ScTestCompile::failFrom(n);
      const uint32_t status = b.rebuild();
      qmtest::ScTestCompile::failFrom(0);
      if (status == kScOk) {
        succeeded = true;
      } else {
        failed = true;
        EXPECT_EQ(status, kScOutOfMemory);
      }
    }
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before);
  }
  EXPECT_TRUE(succeeded);
  EXPECT_TRUE(failed);
}

// Rebuilding every class: a predicate write and the instruction it guards
// give class 1 a value with a guard use; class 0 ends up current and built.
TEST(Rebuild, AllClassesAreRebuiltAndClass0StaysCurrent) {
  Blocks b({{0, 2}, {2, 1}});
  b.withOtherClasses();
  ScInstruction* set = b.op(2, 0x80030C00, 2050);
  set->dst.kind = 2;
  ScInstruction* user = b.op(2, kMov, kR1);
  Blocks::guard(user, 2050, 0);
  ASSERT_EQ(scRebuildAllRegisterClasses(b.state), kScOk);
  EXPECT_EQ(b.program->currentClass, 0u);
  EXPECT_EQ(b.program->curValueTable, &b.program->classTables[0].values);
  EXPECT_EQ(b.t().values.count, 1u);
  EXPECT_EQ(b.state->fullRebuild, 0u);
  ScValueTables& p = b.program->classTables[1];
  ASSERT_EQ(p.values.count, 1u);
  const ScValue& v = scValueRecords(&p.values)[0];
  EXPECT_EQ(v.def, set);
  ASSERT_NE(v.firstUse, kScNone);
  const ScUse& u = scUseRecords(&p.uses)[v.firstUse];
  EXPECT_EQ(u.instr, user);
  EXPECT_EQ(u.operand, 5u);
  EXPECT_EQ(p.webs.count, 1u);
  for (uint32_t k = 1; k < kScRegisterClasses; ++k) {
    scSelectRegisterClass(b.state, k);
    scFreeBlockWorkArrays(b.state);
  }
  scSelectRegisterClass(b.state, 0);
}

}  // namespace

namespace {

// Predicate 6144 live on entry and never written: one pseudo value, read
// once at the exit; without the option class 1 stays empty.
TEST(Rebuild, ALiveOnEntryPredicateIsReadAtTheExit) {
  for (uint8_t live : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(int(live));
    Blocks b({{0, 2}, {2, 3}, {3, 1}});
    b.withOtherClasses();
    b.state->predicateLiveOnEntry = live;
    b.op(2, kMov, kR1);
    scSelectRegisterClass(b.state, 1);
    ASSERT_EQ(scResetRegisterValues(b.state), kScOk);
    ASSERT_EQ(scRebuildRegisterValues(b.state), kScOk);
    ScValueTables& p = b.program->classTables[1];
    ASSERT_EQ(p.values.count, uint32_t(live));
    if (live) {
      const ScValue& v = scValueRecords(&p.values)[0];
      EXPECT_EQ(v.id, 6144u);
      EXPECT_EQ(v.def, scPseudoInstruction(kScPseudoEntry));
      ASSERT_NE(v.firstUse, kScNone);
      const ScUse& u = scUseRecords(&p.uses)[v.firstUse];
      EXPECT_EQ(u.instr, scPseudoInstruction(kScPseudoExit));
      EXPECT_EQ(u.nextUse, kScNone);
      EXPECT_EQ(p.webs.count, 1u);
    }
    scFreeBlockWorkArrays(b.state);
    scSelectRegisterClass(b.state, 0);
  }
}

}  // namespace

namespace {

// A read of a sample's result: the operand's component bit always, the
// long-latency marks only while marking is on.
TEST(Rebuild, ReadsOfASampleResultCarryTheLongLatencyMarks) {
  for (uint32_t off : {0u, 1u}) {
    SCOPED_TRACE(off);
    Blocks b({{0, 2}, {2, 1}});
    b.state->noLatencyMarking = off;
    ScInstruction* sample = b.op(2, 0x80230F00, kR1);  // writes, source 0, sampling
    sample->componentMask = 0x1;                       // writes .x
    ScInstruction* reader = b.op(2, kMov, kR2);
    Blocks::read(reader, 0, kR1);
    ASSERT_EQ(b.rebuild(), kScOk);
    EXPECT_EQ(b.value(b.valueOf(sample, kR1)).longLatency, 1);
    EXPECT_EQ(reader->src[0].latencyFlags & 0x1E, 1u << kScOperandLatencyComponentsShift);
    EXPECT_EQ(bool(reader->src[0].latencyFlags & kScOperandLongLatency), !off);
    EXPECT_EQ(bool(reader->latencyState & kScLatencyReadsLong), !off);
  }
}

}  // namespace

namespace {

constexpr uint32_t kArrayKind = 20, kBankKind = 1;

std::vector<std::pair<ScInstruction*, uint32_t>> readSlots(Blocks& b, uint32_t v) {
  std::vector<std::pair<ScInstruction*, uint32_t>> out;
  for (uint32_t u = b.value(v).firstUse; u != kScNone; u = b.use(u).nextUse)
    out.push_back({b.use(u).instr, b.use(u).operand});
  return out;
}

// Array and bank accesses name their index register by id and the array by
// number: the index register's value gets an index use (slot 4) from each
// access, the array read a use of the array write's value.
TEST(Rebuild, IndexedAccessesReadTheirIndexRegisterAndArray) {
  Blocks b({{0, 2}, {2, 1}});
  ScInstruction* index = b.op(2, kMov, kR1);
  ScInstruction* store = b.op(2, kMov, kR1);  // x1[r1.x] = ..
  store->dst.kind = kArrayKind;
  store->dst.relBase = 1;
  ScInstruction* load = b.op(2, kMov, kR2);  // r2.x = x1[r1.x]
  load->src[0].kind = kArrayKind;
  load->src[0].reg = kR1;
  load->src[0].relBase = 1;
  ScInstruction* output = b.op(2, kMov, kR1);  // o[r1.x] = r2.x
  output->dst.kind = kBankKind;
  Blocks::read(output, 0, kR2);
  ASSERT_EQ(b.rebuild(), kScOk);
  const uint32_t i = b.valueOf(index, kR1);
  using Read = std::pair<ScInstruction*, uint32_t>;
  EXPECT_EQ(readSlots(b, i), (std::vector<Read>{{store, 4}, {load, 4}, {output, 4}}));
  const uint32_t a = b.valueOf(store, kScArrayIdBase + 256);
  EXPECT_EQ(b.value(a).group, 1u);
  EXPECT_TRUE(b.value(a).flags & kScValueGrouped);
  EXPECT_EQ(readSlots(b, a), (std::vector<Read>{{load, 0}}));
  EXPECT_EQ(load->src[0].kind, kArrayKind);  // found its array: no repair
  // The index register is not itself redefined by the accesses.
  EXPECT_EQ(b.t().values.count, 3u);
}

// An access indexed through a loop counter names no index register: its id
// (here r1.x's) is the counter's, so r1.x gets no index use from it, while
// the other accesses still read r1.x and the array read its array.
TEST(Rebuild, AccessesThroughALoopCounterReadNoIndexRegister) {
  enum Access { kStore, kLoad, kOutput, kBankRead };
  for (Access through : {kStore, kLoad, kOutput, kBankRead}) {
    SCOPED_TRACE(int(through));
    Blocks b({{0, 2}, {2, 1}});
    ScInstruction* index = b.op(2, kMov, kR1);
    ScInstruction* store = b.op(2, kMov, kR1);  // x1[r1.x] = ..
    store->dst.kind = kArrayKind;
    store->dst.relBase = 1;
    ScInstruction* load = b.op(2, kMov, kR2);  // r2.x = x1[r1.x]
    load->src[0].kind = kArrayKind;
    load->src[0].reg = kR1;
    load->src[0].relBase = 1;
    ScInstruction* output = b.op(2, kMov, kR1);  // o[r1.x] = r2.x
    output->dst.kind = kBankKind;
    Blocks::read(output, 0, kR2);
    ScInstruction* bank = b.op(2, kMov, kR2 + 1);  // r2.y = o[r1.x]
    bank->src[0].kind = kBankKind;
    bank->src[0].reg = kR1;
    ScInstruction* const accesses[] = {store, load, output, bank};
    if (through == kStore || through == kOutput) accesses[through]->dst.indexKind = kScIndexThroughCounter;
    else accesses[through]->src[0].indexKind = kScIndexThroughCounter;
    ASSERT_EQ(b.rebuild(), kScOk);
    using Read = std::pair<ScInstruction*, uint32_t>;
    std::vector<Read> reads;
    for (ScInstruction* a : accesses)
      if (a != accesses[through]) reads.push_back({a, 4});
    EXPECT_EQ(readSlots(b, b.valueOf(index, kR1)), reads);
    const uint32_t a = b.valueOf(store, kScArrayIdBase + 256);
    EXPECT_EQ(readSlots(b, a), (std::vector<Read>{{load, 0}})) << "the array is read all the same";
  }
}

// A sample writes the components of its destination write mask.
TEST(Rebuild, ASampleDefinesTheComponentsOfItsWriteMask) {
  Blocks b({{0, 2}, {2, 1}});
  ScInstruction* sample = b.op(2, 0x80230F00, kR1, 4);
  sample->componentMask = 0xA;
  ASSERT_EQ(b.rebuild(), kScOk);
  std::vector<uint32_t> ids;
  for (uint32_t v = 0; v < b.t().values.count; ++v) ids.push_back(b.value(v).id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{kR1 + 1, kR1 + 3}));
}

// A call compares its sources unless its condition is none (0) or always (7).
TEST(Rebuild, ACallWithoutACompareReadsNoSources) {
  for (uint32_t condition : {0u, 5u, 7u}) {
    SCOPED_TRACE(condition);
    Blocks b({{0, 2}, {2, 1}});
    ScInstruction* w = b.op(2, kMov, kR1);
    ScInstruction* call = b.op(2, 0x82061911, 0);
    call->condition = condition;
    Blocks::read(call, 0, kR1);
    ASSERT_EQ(b.rebuild(), kScOk);
    EXPECT_EQ(b.readers(b.valueOf(w, kR1)).size(), condition == 5 ? 1u : 0u);
    EXPECT_EQ(call->src[0].kind, 0u);
  }
}

// An instruction with the fixed-predicate flag defines 5136, 5140, ...,
// 5152; one that also writes a predicate defines them without their
// reaching anything.
TEST(Rebuild, FixedPredicateInstructionsDefineTheFixedPredicates) {
  for (bool writesPredicate : {false, true}) {
    SCOPED_TRACE(writesPredicate);
    Blocks b({{0, 2}, {2, 1}});
    b.withOtherClasses();
    ScInstruction* fixed = b.op(2, kMov, writesPredicate ? 2050 : kR1);
    if (writesPredicate) fixed->dst.kind = 2;
    fixed->groupFlags |= kScGroupCarry;
    ScInstruction* user = b.op(2, kMov, kR2);
    Blocks::guard(user, 5144, 0);
    scSelectRegisterClass(b.state, 1);
    ASSERT_EQ(scResetRegisterValues(b.state), kScOk);
    ASSERT_EQ(scRebuildRegisterValues(b.state), kScOk);
    EXPECT_TRUE(b.program->flagByte & kScProgramFixedPredicate);
    ScValueTables& p = b.program->classTables[1];
    std::vector<uint32_t> ids;
    uint32_t reads = 0;
    for (uint32_t v = 0; v < p.values.count; ++v) {
      const ScValue& x = scValueRecords(&p.values)[v];
      if (x.def != fixed || x.id == 2050) continue;
      ids.push_back(x.id);
      for (uint32_t u = x.firstUse; u != kScNone; u = scUseRecords(&p.uses)[u].nextUse)
        reads += x.id == 5144 && scUseRecords(&p.uses)[u].instr == user;
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{5136, 5140, 5144, 5148, 5152}));
    EXPECT_EQ(reads, writesPredicate ? 0u : 1u);
    scFreeBlockWorkArrays(b.state);
    scSelectRegisterClass(b.state, 0);
  }
}

// A write through the output bank defines every register of the bank; in a
// hull program a control-point write defines its component of the points
// its mask selects, and a control-point read reads them. Under a merge
// option the second write does not end the first's reach.
TEST(Rebuild, OutputBankAndControlPointWrites) {
  {
    Blocks b({{0, 2}, {2, 1}});
    b.state->outputBankFirst = 1;
    b.state->outputBankCount = 2;
    ScInstruction* w = b.op(2, kMov, kR1);
    w->dst.kind = kBankKind;
    ASSERT_EQ(b.rebuild(), kScOk);
    ASSERT_EQ(b.t().values.count, 8u);
    for (uint32_t v = 0; v < 8; ++v) {
      EXPECT_EQ(b.value(v).id, kScIdOutputBase + 4 + v);
      EXPECT_EQ(b.value(v).flags, v & 1 ? 0x22u : 0x02u);
    }
  }
  for (uint8_t merge : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(int(merge));
    Blocks b({{0, 2}, {2, 1}});
    b.state->versionWord = uint32_t(kScProgramHull) << 16;
    b.state->fixedOutputMerge = merge;
    b.program->controlPointCount = 3;
    b.program->controlPointMasks[0] = 0x5;           // points 0 and 2
    b.program->controlPointComponents[0][0] = 0x202;  // their .y
    ScInstruction* writes[2];
    for (ScInstruction*& w : writes) {
      w = b.op(2, kMov, kR1);
      w->dst.kind = kBankKind;
      w->dst.componentBits = 8 | 1 << 1;  // a control-point write of .y
    }
    ScInstruction* reader = b.op(2, kMov, kR2);
    reader->src[0].kind = kBankKind;
    reader->src[0].reg = kR1;
    reader->src[0].srcFlags = 1;  // a control-point read, first mask
    reader->src[0].setComponent(1);
    ASSERT_EQ(b.rebuild(), kScOk);
    for (uint32_t point : {0u, 2u}) {
      const uint32_t id = kScIdPatchBase + 4 * point + 1;
      const uint32_t first = b.valueOf(writes[0], id), second = b.valueOf(writes[1], id);
      EXPECT_EQ(b.readers(first).size(), merge ? 1u : 0u);
      EXPECT_EQ(b.readers(second), std::vector<ScInstruction*>{reader});
      EXPECT_EQ(bool(b.value(first).groupFlags & kScGroupValueSoleDef), bool(merge));
      EXPECT_FALSE(b.value(second).groupFlags & kScGroupValueSoleDef);
    }
    EXPECT_EQ(b.t().values.count, 5u);  // and the reader's own
  }
}

}  // namespace

// Vector groups numbered from just below the 16-bit wrap of the group ids
// end up as groups numbered from 0: reads that widen, relabel and split the
// groups give the tables of a rebuild whose counter starts at 0.
TEST(Rebuild, GroupIdsThatWrapGiveTheSameGroups) {
  struct Summary {
    // flags, group, groupFlags and web of every value
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> values;
    uint32_t groups;
  };
  auto build = [](uint32_t counter) {
    Blocks b({{0, 2}, {2, 1}});
    ScInstruction* wide = b.op(2, kMov, kR1, 4);
    ScInstruction* pair = b.op(2, kMov, kR2, 2);
    ScInstruction* low = b.op(2, kMov, kR2 + 4, 2);  // r1.xy with r2.xy's pair
    Blocks::read(low, 0, kR1);
    ScInstruction* join = b.op(2, kAdd, kR2 + 8, 2);
    Blocks::read(join, 0, kR2);
    Blocks::read(join, 1, kR1 + 2);
    ScInstruction* single = b.op(2, kMov, kR2 + 12);  // one component of a group
    Blocks::read(single, 0, kR2 + 4);
    ScInstruction* last = b.op(2, kMov, kR2 + 16, 4);
    Blocks::read(last, 0, kR2 + 8);
    // r7.xy and r7.zw, two groups, read together as r7.yz: one group of four,
    // whatever reads it after.
    ScInstruction* xy = b.op(2, kMov, 28, 2);
    ScInstruction* zw = b.op(2, kMov, 30, 2);
    ScInstruction* yz = b.op(2, kMov, 32, 2);
    Blocks::read(yz, 0, 29);
    ScInstruction* again = b.op(2, kMov, 36, 2);  // the joined group moves on as a whole
    Blocks::read(again, 0, 30);
    (void)wide;
    (void)pair;
    b.state->groupCounter = counter;
    EXPECT_EQ(b.rebuild(), kScOk);
    const uint16_t g = b.value(b.valueOf(xy, 28)).group;
    EXPECT_EQ(b.value(b.valueOf(xy, 29)).group, g);
    EXPECT_EQ(b.value(b.valueOf(zw, 30)).group, g);
    EXPECT_EQ(b.value(b.valueOf(zw, 31)).group, g);
    Summary s;
    for (uint32_t i = 0; i < b.t().values.count; ++i) {
      const ScValue& v = b.value(i);
      s.values.emplace_back(v.flags, v.group, v.groupFlags, v.web);
    }
    s.groups = b.state->groupCounter;
    return s;
  };
  const Summary base = build(0);
  EXPECT_GE(base.groups, 3u);
  for (uint32_t counter : {62u, 63u, 0xFFFCu, 0xFFFFu, 0x1FFFEu}) {
    SCOPED_TRACE(counter);
    const Summary s = build(counter);
    EXPECT_EQ(s.values, base.values);
    EXPECT_EQ(s.groups, base.groups);
  }
}
