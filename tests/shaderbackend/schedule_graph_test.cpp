// The group graph of a block and its list scheduling: the edges (kind,
// cause, raw and effective latency) and wait levels of small blocks, the
// keep-in-order rules, chains and their groups, the driver's gate and walk,
// corrupt graphs, and properties of generated blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "code_checks.h"
#include "corpus_files.h"
#include "block_schedule_fixture.h"
#include "ir_list_fixture.h"
#include "node_eval.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/schedule/schedule.h"
#include "token_asm.h"

namespace {

constexpr uint32_t kFadd = 0x80070800, kFmul = 0xa0070801, kFmac = 0xe0070802, kMov = 0x80030ca6,
                   kFmov = 0x80030c04, kIadd = 0x8d0f0884, kIaddc = 0x9d0f0885, kSamp = 0x80230f00,
                   kRcp = 0x80030d00, kRsq = 0x80030d01, kEmit = 0x80821800, kEmitclr = 0x80821808,
                   kFmad = 0x80070000, kItms = 0x84820e01;

// Register r, component c.
constexpr uint32_t R(uint32_t r, uint32_t c = 0) { return 4 * (1000 + r) + c; }

struct Edge {
  uint32_t from, to, kind, cause, raw, latency;
  bool operator==(const Edge&) const = default;
};
void PrintTo(const Edge& e, std::ostream* o) {
  *o << "{" << e.from << "->" << e.to << " kind " << e.kind << " cause " << e.cause << " raw "
     << e.raw << " eff " << e.latency << "}";
}
std::ostream& operator<<(std::ostream& o, const Edge& e) {
  return o << "{" << e.from << "->" << e.to << " kind " << e.kind << " cause " << e.cause << " raw "
           << e.raw << " eff " << e.latency << "}";
}

struct SchedCompile : irtest::BlockScheduleCompile {
  SchedCompile() : BlockScheduleCompile(32) {}
  void build() { buildGraph(); }
  std::vector<Edge> edges() const {
    std::vector<Edge> out;
    for (uint32_t g = 0; g < s->groupCount; ++g)
      for (const ScSchedEdge* e = s->groups[g].succ; e; e = e->nextSucc)
        out.push_back({e->srcGroup, e->dstGroup, e->kind, e->cause, e->rawLatency, e->latency});
    std::sort(out.begin(), out.end(), [](const Edge& a, const Edge& b) {
      return std::tie(a.from, a.to) < std::tie(b.from, b.to);
    });
    return out;
  }
  void analyse() {
    ASSERT_EQ(scOrderGroupsDepthFirst(s), kScOk);
    ASSERT_EQ(scComputeGroupReachability(0, 2, s), kScOk);
    ASSERT_EQ(scComputeLevelSpans(s), kScOk);
    ASSERT_EQ(scProcessBlockBoundary(0, 2, s), kScOk);
    scComputeRegisterDeltas(0, 2, s, 0);
  }
};

// Raw latencies: 7 for true data, 0 from long-latency producers, to output
// writes, and between an FMUL and the FMAC right behind it; the effective
// latency also counts the member positions.
TEST(ScheduleGraph, TrueDataLatencies) {
  struct Case {
    const char* what;
    std::vector<std::tuple<uint32_t, uint32_t, std::vector<uint32_t>>> ops;  // opcode, dst, srcs
    std::vector<Edge> edges;
    std::vector<uint32_t> waitLevels;
  };
  const Case cases[] = {
      {"fmul then fmac adjacent",
       {{kFmul, R(1), {R(0), R(0)}}, {kFmac, R(2), {R(1), R(0)}}},
       {{0, 1, kScEdgeData, kScCauseTemp, 0, 0}},
       {0, 0}},
      {"fmul then fmac apart",
       {{kFmul, R(1), {R(0), R(0)}}, {kFadd, R(3), {R(0), R(0)}}, {kFmac, R(2), {R(1), R(0)}}},
       {{0, 2, kScEdgeData, kScCauseTemp, 7, 7}},
       {0, 0, 0}},
      {"fmul then fadd",
       {{kFmul, R(1), {R(0), R(0)}}, {kFadd, R(2), {R(1), R(0)}}},
       {{0, 1, kScEdgeData, kScCauseTemp, 7, 7}},
       {0, 0}},
      {"sample then its reader",
       {{kSamp, R(1), {R(0)}}, {kFadd, R(2), {R(1), R(0)}}, {kFadd, R(3), {R(2), R(0)}}},
       {{0, 1, kScEdgeData, kScCauseTemp, 0, 0}, {1, 2, kScEdgeData, kScCauseTemp, 7, 7}},
       {1, 1, 1}},
      {"write after read and write after write",
       {{kFadd, R(1), {R(0), R(0)}}, {kFmul, R(2), {R(1), R(1)}}, {kFmov, R(1), {R(3)}}},
       {{0, 1, kScEdgeData, kScCauseTemp, 7, 7},
        {0, 2, kScEdgeOrder, kScCauseTemp, 0, 0},
        {1, 2, kScEdgeAnti, kScCauseTemp, 0, 0}},
       {0, 0, 0}},
  };
  for (const Case& k : cases) {
    SchedCompile c;
    for (const auto& [opcode, dst, srcs] : k.ops) {
      ScInstruction* n = c.op(opcode, dst, {});
      for (size_t i = 0; i < srcs.size(); ++i) {
        n->src[i].kind = kScKindGeneral;
        n->src[i].reg = srcs[i];
      }
    }
    c.build();
    EXPECT_EQ(c.edges(), k.edges) << k.what;
    const auto nodes = c.order();
    for (size_t i = 0; i < nodes.size(); ++i)
      EXPECT_EQ(nodes[i]->waitLevel, k.waitLevels[i]) << k.what << " instruction " << i;
    EXPECT_EQ(c.s->groupCount, k.ops.size()) << k.what;
  }
}

// The carry of an add is read only by the add-with-carry right behind it;
// apart, the two keep their order without a data edge.
TEST(ScheduleGraph, CarryDependencies) {
  for (bool adjacent : {true, false}) {
    SchedCompile c;
    c.op(kIadd, R(1), {R(0), R(0)});
    if (!adjacent) c.op(kFadd, R(5), {R(6), R(6)});
    c.op(kIaddc, R(2), {R(3), R(3)});
    c.build();
    const uint32_t last = adjacent ? 1 : 2;
    const std::vector<Edge> want = {adjacent ? Edge{0, 1, kScEdgeData, kScCauseOther, 0, 0}
                                             : Edge{0, 2, kScEdgeOrder, kScCauseOther, 0, 0}};
    EXPECT_EQ(c.edges(), want) << adjacent;
    (void)last;
  }
}

// A replicated source reads only the component it names, whatever the
// instruction's width.
TEST(ScheduleGraph, AReplicatedSourceDependsOnItsOneComponent) {
  SchedCompile c;
  c.op(kMov, R(2, 0), {R(9)});
  c.op(kMov, R(2, 1), {R(9)});
  c.op(kMov, R(2, 2), {R(9)});
  ScInstruction* f = c.op(kFadd, R(3), {R(2, 1), R(4)}, 3);
  f->src[0].latencyFlags = kScOperandScalar;
  c.build();
  const std::vector<Edge> want = {{1, 3, kScEdgeData, kScCauseTemp, 7, 7}};
  EXPECT_EQ(c.edges(), want);
  // Without the mark it reads components 1 to 3 (wrapping from its id).
  f->src[0].latencyFlags = 0;
  SchedCompile d;
  d.op(kMov, R(2, 0), {R(9)});
  d.op(kMov, R(2, 1), {R(9)});
  d.op(kMov, R(2, 2), {R(9)});
  d.op(kFadd, R(3), {R(2, 1), R(4)}, 3);
  d.build();
  const std::vector<Edge> all = {{0, 3, kScEdgeData, kScCauseTemp, 7, 7},
                                 {1, 3, kScEdgeData, kScCauseTemp, 7, 7},
                                 {2, 3, kScEdgeData, kScCauseTemp, 7, 7}};
  EXPECT_EQ(d.edges(), all);
}

TEST(ScheduleGraph, KeepInOrderRules) {
  {  // transcendentals keep their order on their unit
    SchedCompile c;
    c.op(kRcp, R(1), {R(0)});
    c.op(kRsq, R(2), {R(3)});
    c.build();
    EXPECT_EQ(c.edges(), (std::vector<Edge>{{0, 1, kScEdgeUnit, kScCauseTranscendental, 0, 0}}));
  }
  {  // output writes keep their order, and read what was written to outputs
    SchedCompile c;
    ScInstruction* w = c.op(kFmov, kScIdOutputBase + 4, {R(1)});
    w->dst.kind = kScKindSpecial1;
    c.op(kEmit, 0, {R(2)});
    c.op(kEmit, 0, {R(3)});
    c.build();
    EXPECT_EQ(c.edges(), (std::vector<Edge>{{0, 1, kScEdgeData, kScCauseTemp, 0, 0},
                                            {0, 2, kScEdgeData, kScCauseTemp, 0, 0},
                                            {1, 2, kScEdgeOrder, kScCauseOther, 0, 0}}));
  }
  // EMITCLR with its clear-order flag follows everything before it, except
  // on chip type 17.
  for (uint32_t chip : {0u, 17u}) {
    SchedCompile c;
    c.compile.host.chipFamily = chip;
    c.op(kFadd, R(1), {R(0), R(0)});
    ScInstruction* e = c.op(kEmitclr, 0, {R(5)});
    e->passFlags10 |= kScFlagsBClearOrder;
    c.build();
    if (chip == 17)
      EXPECT_TRUE(c.edges().empty());
    else
      EXPECT_EQ(c.edges(), (std::vector<Edge>{{0, 1, kScEdgeOrder, kScCauseOther, 0, 0}}));
  }
  {  // an indexed store reads its destination, the address: after the move
     // that sets it, before the move that sets it again
    SchedCompile c;
    c.op(kFmov, R(5), {R(1)});
    c.op(kItms, R(5), {R(2)}, 3);
    c.op(kFmov, R(5), {R(3)});
    c.build();
    EXPECT_EQ(c.edges(), (std::vector<Edge>{{0, 1, kScEdgeData, kScCauseTemp, 7, 7},
                                            {0, 2, kScEdgeOrder, kScCauseTemp, 0, 0},
                                            {1, 2, kScEdgeAnti, kScCauseTemp, 0, 0}}));
  }
  {  // a branch follows every earlier instruction
    SchedCompile c;
    c.op(kFadd, R(1), {R(0), R(0)});
    c.op(kFmul, R(2), {R(0), R(0)});
    ScInstruction* b = c.op(0x82021900, 0, {});
    b->dst.kind = kScKindNull;
    c.build();
    EXPECT_EQ(c.edges(), (std::vector<Edge>{{0, 2, kScEdgeOrder, kScCauseOther, 0, 0},
                                            {1, 2, kScEdgeOrder, kScCauseOther, 0, 0}}));
  }
}

// An operand through an index reads the index register: the operand waits
// for the move that sets the index, whether it is the destination or a
// source, through the output bank or an indexable array.
TEST(ScheduleGraph, AnOperandThroughAnIndexFollowsTheIndexComputation) {
  for (bool destination : {true, false})
    for (uint32_t kind : {uint32_t(kScKindSpecial1), uint32_t(kScKindRelative)}) {
      SCOPED_TRACE(testing::Message() << (destination ? "destination" : "source") << " kind " << kind);
      SchedCompile c;
      c.op(kFmov, R(5), {R(1)});
      ScInstruction* n = c.op(kFmov, destination ? R(5) : R(2), {destination ? R(3) : R(5)});
      if (destination) n->dst.kind = kind;
      else n->src[0].kind = kind;
      c.build();
      EXPECT_EQ(c.edges(), (std::vector<Edge>{{0, 1, kScEdgeData, kScCauseTemp, 7, 7}}));
    }
}

// In hull programs an input load follows the output writes before it.
TEST(ScheduleGraph, HullInputLoadsFollowTheOutputWrites) {
  for (bool hull : {true, false}) {
    SchedCompile c;
    c.state->versionWord = hull ? 0xFFFC0500 : 0xFFFE0500;
    ScInstruction* w = c.op(kFmov, kScIdOutputBase + 8, {R(1)});
    w->dst.kind = kScKindSpecial1;
    ScInstruction* load = c.op(0x84131100, R(2), {});
    load->src[0].kind = kScKindInput;
    load->src[0].reg = 3;
    c.build();
    if (hull)
      EXPECT_EQ(c.edges(), (std::vector<Edge>{{0, 1, kScEdgeData, kScCauseTemp, 7, 7}}));
    else
      EXPECT_TRUE(c.edges().empty());
  }
}

// An issue-group chain forms one graph group; a chain still open at the
// block's end closes there and keeps its instructions.
TEST(ScheduleGraph, ChainsFormOneGroupAndAnOpenChainClosesAtTheBlockEnd) {
  SchedCompile c;
  ScInstruction* a = c.op(kFmul, R(1), {R(0), R(0)});
  ScInstruction* b = c.op(kFadd, R(2), {R(1), R(0)});
  ScInstruction* d = c.op(kFadd, R(3), {R(2), R(0)});
  irtest::ListCompile::group({a, b});
  d->groupFlags |= kScGroupNext;  // the last member says more follows
  d->groupNext = nullptr;
  ScInstruction* e = c.op(kFmov, R(4), {R(3)});
  e->groupFlags |= kScGroupNext;
  e->groupNext = a;  // a stale link past the block's end
  c.build();
  ASSERT_EQ(c.s->groupCount, 3u);
  EXPECT_EQ(c.s->groups[0].memberCount, 2u);
  EXPECT_GE(c.s->groups[0].issueGroup, 0) << "the chain formed its issue group";
  EXPECT_EQ(c.s->groups[2].memberCount, 1u) << "the open chain closed at the block's end";
  c.analyse();
  uint32_t changed = 0;
  ASSERT_EQ(scListScheduleBlock(0, 2, c.s, 0, 2, 0, &changed), kScOk);
  EXPECT_EQ(c.order(), (std::vector<ScInstruction*>{a, b, d, e}));
}

// A second dependency between the same two instructions is dropped unless
// its latency is larger; dependencies between other members of the same two
// groups fold into one edge, which keeps the largest effective latency and
// becomes kind 2 when a true-data dependency arrives.
TEST(ScheduleGraph, DependenciesBetweenTwoGroupsFoldIntoOneEdge) {
  {
    SchedCompile c;
    c.op(kFadd, R(1), {R(0), R(0)}, 1);  // writes r1.x and r1.y
    c.op(kFmul, R(1, 1), {R(1), R(1)});  // reads r1.x twice, overwrites r1.y
    c.build();
    EXPECT_EQ(c.edges(), (std::vector<Edge>{{0, 1, kScEdgeData, kScCauseTemp, 7, 7}}));
    const ScSchedEdge* e = c.s->groups[0].succ;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(c.s->log[e->newestLog].prev, kScNone) << "one dependency of the pair logged";
  }
  SchedCompile c;
  ScInstruction* a = c.op(kFadd, R(1), {R(0), R(0)});
  ScInstruction* b = c.op(kFmul, R(2), {R(0), R(0)});
  irtest::ListCompile::group({a, b});
  c.op(kFmov, R(2), {R(1)});  // after a (data) and after b (output)
  c.build();
  ASSERT_EQ(c.s->groupCount, 2u);
  // 7 + position 0 - position 0 - 2 members + 1.
  EXPECT_EQ(c.edges(), (std::vector<Edge>{{0, 1, kScEdgeData, kScCauseTemp, 7, 6}}));
  const ScSchedEdge* e = c.s->groups[0].succ;
  ASSERT_NE(e, nullptr);
  uint32_t logged = 0;
  for (uint32_t at = e->newestLog; at != kScNone; at = c.s->log[at].prev) ++logged;
  EXPECT_EQ(logged, 2u);
  EXPECT_EQ(c.s->groups[1].pendingPreds, 1);
}

// Heights: the critical path, with 300 more for long-latency groups;
// implied ordering edges go, data edges stay; successor flags.
TEST(ScheduleGraph, AnalysesOfTheGraph) {
  SchedCompile c;
  c.op(kSamp, R(1), {R(0)});            // 0
  c.op(kFadd, R(2), {R(1), R(0)});      // 1
  c.op(kFmov, R(1), {R(3)});            // 2: after 0 (output) and 1 (anti)
  ScInstruction* m = c.op(kFmad, R(4), {R(2), R(2), R(2)});  // 3
  (void)m;
  c.build();
  c.analyse();
  // 0 -> 2 (order) is implied by 0 -> 1 -> 2 and is removed.
  EXPECT_EQ(c.edges(), (std::vector<Edge>{{0, 1, kScEdgeData, kScCauseTemp, 0, 0},
                                          {1, 2, kScEdgeAnti, kScCauseTemp, 0, 0},
                                          {1, 3, kScEdgeData, kScCauseTemp, 7, 7}}));
  EXPECT_EQ(c.s->groups[3].height, 0u);
  EXPECT_EQ(c.s->groups[1].height, 7u);
  EXPECT_EQ(c.s->groups[0].height, 307u);
  // The last successor edge examined decides the flag: group 1's FMAD
  // successor comes before its FMOV one in its list.
  EXPECT_EQ(c.s->groups[1].successors & kScSuccFmad, 0);
  EXPECT_EQ(c.s->groups[0].successors & kScSuccFmad, 0);
  EXPECT_EQ(c.s->groups[2].pendingPreds, 1);
  SchedCompile d;
  d.op(kFadd, R(2), {R(1), R(0)});
  d.op(kFmad, R(4), {R(2), R(2), R(2)});
  d.op(kRcp, R(5), {R(2)});
  d.build();
  d.analyse();
  // The newest edge heads the list: the RCP is examined first, the FMAD last.
  EXPECT_EQ(d.s->groups[0].successors & kScSuccFmad, kScSuccFmad);
  EXPECT_EQ(d.s->groups[0].successors & kScSuccTranscendental, 0);
  SchedCompile f;
  f.op(kFadd, R(2), {R(1), R(0)});
  f.op(kFmad, R(4), {R(2), R(2), R(2)});
  f.build();
  f.analyse();
  EXPECT_EQ(f.s->groups[0].successors & kScSuccFmad, kScSuccFmad);
}

TEST(ScheduleGraph, ACorruptEdgeListIsReportedNotFatal) {
  SchedCompile c;
  c.op(kFadd, R(1), {R(0), R(0)});
  c.op(kFadd, R(2), {R(1), R(0)});
  c.build();
  ScSchedEdge stray{};
  stray.srcGroup = 0;
  stray.dstGroup = 1;
  EXPECT_EQ(scUnlinkGroupEdge(c.s, &stray), kScLimit);
  // A group that never becomes ready: the block is not spliced without it.
  c.analyse();
  c.s->groups[1].pendingPreds = 5;
  uint32_t changed = 0;
  const auto before = c.order();
  EXPECT_EQ(scListScheduleBlock(0, 2, c.s, 0, 2, 0, &changed), kScLimit);
  (void)before;
}

// Replaying a group's logged dependencies onto another group, and the ready
// list rebuilt from the roots.
TEST(ScheduleGraph, CopiedDependenciesAndTheReadyListReset) {
  SchedCompile c;
  c.op(kFadd, R(1), {R(0), R(0)});
  c.op(kFmul, R(2), {R(1), R(1)});
  c.op(kFmov, R(5), {R(6)});
  c.build();
  c.analyse();
  ASSERT_EQ(c.s->ready.count, 2u);
  // Only true-data entries of cause 0 are copied.
  EXPECT_EQ(scCopyGroupDependencies(c.s, 2, 0, 1u << kScEdgeAnti, 1u << kScCauseTemp, 1), kScOk);
  EXPECT_EQ(c.s->groups[1].pendingPreds, 1);
  EXPECT_EQ(scCopyGroupDependencies(c.s, 2, 0, 1u << kScEdgeData, 1u << kScCauseTemp, 1), kScOk);
  EXPECT_EQ(c.edges(), (std::vector<Edge>{{0, 1, kScEdgeData, kScCauseTemp, 7, 7},
                                          {2, 1, kScEdgeData, kScCauseTemp, 7, 7}}));
  EXPECT_EQ(c.s->groups[1].pendingPreds, 2);
  EXPECT_TRUE(scGroupReaches(c.s, 2, 1));
  c.s->groups[0].flags |= kScSchedIssued;
  c.s->groups[1].pendingPreds = 1;
  c.s->issuedGroups = 1;
  scUnissueGroup(c.s, 0);
  EXPECT_EQ(c.s->groups[1].pendingPreds, 2) << "the successor waits again";
  EXPECT_FALSE(c.s->groups[0].flags & kScSchedIssued);
  c.s->groups[2].flags |= kScSchedIssued;
  c.s->ready.count = 0;
  ASSERT_EQ(scResetReadyList(c.s), kScOk);
  EXPECT_EQ(std::vector<uint32_t>(c.s->ready.entries, c.s->ready.entries + c.s->ready.count),
            (std::vector<uint32_t>{0, 2}));
  EXPECT_FALSE(c.s->groups[2].flags & kScSchedIssued);
  EXPECT_EQ(c.s->groups[1].pendingPreds, 2);
  uint32_t changed = 0;
  ASSERT_EQ(scListScheduleBlock(0, 2, c.s, 0, 2, 0, &changed), kScOk);
  EXPECT_EQ(c.order().size(), 3u);
}

// The driver changes nothing without option bits 40 and 49, leaves skipped
// blocks alone and stops at the first invalid block.
TEST(ScheduleDriver, GateAndWalk) {
  SchedCompile c;
  c.op(kFadd, R(1), {R(0), R(0)});
  ScInstruction* x = c.op(kFmul, R(2), {R(0), R(0)});
  c.program->schedulingMode = 2;
  x->unitType = 99;
  EXPECT_EQ(scScheduleInstructions(c.state, 1, 0), kScOk);
  EXPECT_EQ(x->unitType, 99u) << "nothing ran";
  c.state->options = 1ull << 40;
  c.blocks[2].skip = 1;
  EXPECT_EQ(scScheduleInstructions(c.state, 1, 0), kScOk);
  EXPECT_EQ(x->unitType, 99u) << "a skipped block is left alone";
  c.blocks[2].skip = 0;
  EXPECT_EQ(scScheduleInstructions(c.state, 1, 0), kScOk);
  EXPECT_EQ(x->unitType, 4u);
  EXPECT_EQ(x->issueGroup, -1);
  EXPECT_EQ(x->graphGroup, kScNone) << "the finish resets the scheduling words";
  EXPECT_EQ(c.program->issueGroups, nullptr) << "the pool is freed";
  // Behind an invalid block nothing is visited.
  c.blocks[2].valid = 0;
  ScInstruction* y = c.append(3, 1)[0];
  y->opcode = kFadd;
  y->unitType = 99;
  EXPECT_EQ(scScheduleInstructions(c.state, 1, 0), kScOk);
  EXPECT_EQ(y->unitType, 99u);
}

// Allocation failures of the driver come back as 0x80000002 with nothing held.
TEST(ScheduleDriver, AllocationFailuresAtEachCall) {
  uint64_t calls = 0;
  {
    SchedCompile c;
    for (uint32_t i = 0; i < 6; ++i) c.op(i % 2 ? kFmul : kFadd, R(i + 1), {R(i), R(0)});
    c.state->options = 1ull << 40 | 1ull << 49;
    c.program->schedulingMode = 2;
    const uint64_t start = qmtest::ScTestCompile::callsSoFar();
    ASSERT_EQ(scScheduleInstructions(c.state, 1, 0), kScOk);
    calls = qmtest::ScTestCompile::callsSoFar() - start;
  }
  ASSERT_GT(calls, 5u);
  for (uint64_t n = 1; n <= calls; ++n) {
    SchedCompile c;
    for (uint32_t i = 0; i < 6; ++i) c.op(i % 2 ? kFmul : kFadd, R(i + 1), {R(i), R(0)});
    c.state->options = 1ull << 40 | 1ull << 49;
    c.program->schedulingMode = 2;
    const size_t held = qmtest::ScTestCompile::liveHostBlocks();
    qmtest::ScTestCompile::failFrom(n);
    const uint32_t st = scScheduleInstructions(c.state, 1, 0);
    qmtest::ScTestCompile::failFrom(0);
    EXPECT_TRUE(st == kScOutOfMemory || st == kScOk) << n;
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), held) << n;
    EXPECT_EQ(c.program->issueGroups, nullptr) << n;
  }
}

// The block boundary: a value whose life ends in the block gets one last
// use, behind the web's other uses in the block (pressure-order edges), which
// kills the register there; the live-out marks go on the web's definition.
TEST(ScheduleGraph, TheBlockBoundaryOrdersTheUsesBeforeTheLastOne) {
  SchedCompile c;
  ScInstruction* def = c.op(kFmul, R(1), {R(0), R(0)});
  ScInstruction* first = c.op(kFadd, R(2), {R(1), R(0)});
  ScInstruction* second = c.op(kFmov, R(3), {R(1)});
  ScInstruction* sum = c.op(kFadd, R(4), {R(2), R(3)});
  c.withValueTables(16);
  ScValueTables& t = c.program->classTables[0];
  const uint32_t v = c.addColouredValue(R(1), def);
  for (ScInstruction* reader : {first, second}) {
    const uint32_t u = scFillUseRecord(&t.uses, reader, 0, 0);
    ASSERT_EQ(scNewUseRecord(c.state), kScOk);
    scAppendValueUse(c.state, 0, v, u);
  }
  for (ScInstruction* n : {def, first, second, sum}) n->phaseIndex = 0, n->blockIndex = 2;
  // The liveness of block 2: the value is written and read there, live neither in nor out.
  uint32_t sets[8] = {};
  ScWorkEntry entry{2, &sets[2], &sets[3], &sets[4], 0, 0};
  ScPhaseWork work{};
  work.entries = &entry;
  work.entryCount = work.entryCapacity = 1;
  work.sets = sets;
  work.setBytes = sizeof sets;
  sets[3] = 1u << v;  // B: touched in the block
  c.phase.workArrays = &work;
  c.build();
  c.analyse();
  c.phase.workArrays = nullptr;
  const std::vector<Edge> edges = c.edges();
  EXPECT_NE(std::find(edges.begin(), edges.end(), Edge{2, 1, kScEdgePressure, kScCauseOther, 0, 0}),
            edges.end());
  EXPECT_EQ(first->killMasks[0], 1u) << "the last use ends the register's life in source 0";
  EXPECT_EQ(second->killMasks[0], 0u);
  EXPECT_EQ(def->liveOutMask, 1u);
  scComputeRegisterDeltas(0, 2, c.s, 0);
  EXPECT_EQ(first->registerDelta, -1);
  EXPECT_EQ(def->registerDelta, 1);
  uint32_t changed = 0;
  ASSERT_EQ(scListScheduleBlock(0, 2, c.s, 0, 2, 0, &changed), kScOk);
  EXPECT_EQ(c.order(), (std::vector<ScInstruction*>{def, second, first, sum}));
}

// A fixed predicate defined and read in one arithmetic slot of an issue
// group is read forwarded; its writer, with no reader left, loses the mark.
TEST(ScheduleGraph, FixedPredicatesReadInTheirSlotAreForwarded) {
  for (bool otherUse : {false, true}) {
    SchedCompile c;
    ScInstruction* writer = c.op(0x8507088a, R(1), {R(0), R(0)});  // ICMP, writing the flags
    writer->groupFlags |= kScGroupCarry;
    ScInstruction* reader = c.op(kFadd, R(2), {R(0), R(0)});
    reader->src[1].kind = kScKindPredicate;
    reader->src[1].reg = 5140;
    irtest::ListCompile::group({writer, reader});
    ScInstruction* later = c.op(kFadd, R(3), {R(0), R(0)});
    c.withValueTables(16);
    c.initClassTables(1, 16);
    scSelectRegisterClass(c.state, 1);
    ScValueTables& t = c.program->classTables[1];
    const uint32_t v = c.addValueOfClass(1, 5140, writer);
    auto use = [&](ScInstruction* n, uint32_t operand) {
      const uint32_t u = scFillUseRecord(&t.uses, n, operand, 0);
      ASSERT_EQ(scNewUseRecord(c.state), kScOk);
      scAppendValueUse(c.state, 0, v, u);
    };
    use(reader, 1);
    if (otherUse) {
      later->src[1].kind = kScKindPredicate;
      later->src[1].reg = 5140;
      use(later, 1);
    }
    scSelectRegisterClass(c.state, 0);
    c.program->flagByte |= kScProgramFixedPredicate;
    c.build();
    c.analyse();
    uint32_t changed = 0;
    ASSERT_EQ(scListScheduleBlock(0, 2, c.s, 0, 2, 0, &changed), kScOk);
    EXPECT_EQ(c.program->currentClass, 0u);
    if (otherUse) {
      EXPECT_EQ(reader->src[1].kind, kScKindPredicate) << "the value has another reader";
      EXPECT_TRUE(writer->groupFlags & kScGroupCarry);
    } else {
      EXPECT_EQ(reader->src[1].kind, 37u) << "the forwarded register of 5140";
      EXPECT_EQ(scValueRecords(&t.values)[v].firstUse, kScNone);
      EXPECT_FALSE(writer->groupFlags & kScGroupCarry);
    }
  }
}

// Nothing of a compile depends on what an earlier one left in memory.
TEST(ScheduleDriver, TwoCompilesOfOneProgramGiveTheSameCode) {
  for (const std::string& name : qmtest::corpusPrograms()) {
    std::string text;
    ASSERT_TRUE(qmtest::readFile(qmtest::kCorpusDir + name + ".txt", &text));
    std::vector<uint32_t> tokens;
    std::string error;
    ASSERT_TRUE(qmtest::assembleTokens(text, &tokens, &error)) << error;
    const qmtest::CheckedCompile a = qmtest::CompileChecked(tokens);
    const qmtest::CheckedCompile b = qmtest::CompileChecked(tokens);
    EXPECT_EQ(a.status, b.status) << name;
    EXPECT_EQ(a.words, b.words) << name;
  }
}

// ---- generated blocks ----

// A block of random arithmetic over four registers, some multi-component,
// some replicated, some long-latency samples.
void randomBlock(SchedCompile& c, std::mt19937& rng, uint32_t count) {
  const uint32_t ops[] = {kFadd, kFmul, kFmov, kMov, kFmac, kSamp, kRcp, kFmad};
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t opcode = ops[rng() % std::size(ops)];
    const uint32_t extra = opcode == kRcp || opcode == kFmac ? 0 : rng() % 3 == 0 ? rng() % 4 : 0;
    // Multi-component registers start at component 0.
    auto reg = [&] { return R(rng() % 4, extra || opcode == kSamp ? 0 : rng() % 4); };
    const uint32_t d = reg(), a = reg(), b = reg(), e = reg();
    ScInstruction* n = c.op(opcode, d, {a, b, e}, extra);
    if (rng() % 5 == 0 && opcode != kSamp) n->src[0].latencyFlags = kScOperandScalar;
  }
}

// Runs a block on the evaluator from fixed register contents.
std::map<uint32_t, uint32_t> evaluate(SchedCompile& c) {
  nodeeval::Machine m;
  m.hardwareArithmetic = true;
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t k = 0; k < 8; ++k) m.setFloat(kScKindGeneral, R(r) + k, float(r * 8 + k) * 0.25f + 1.0f);
  EXPECT_TRUE(m.run(c.blocks[2].first, c.blocks[2].last)) << m.errors()[0];
  std::map<uint32_t, uint32_t> out;
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t k = 0; k < 8; ++k) out[R(r) + k] = m.get(kScKindGeneral, R(r) + k);
  return out;
}

TEST(ScheduleProperties, GeneratedBlocksKeepTheirInstructionsOrderAndResults) {
  std::mt19937 rng(27104);
  for (uint32_t trial = 0; trial < 120; ++trial) {
    const uint32_t count = 2 + rng() % 14;
    const uint32_t seed = rng();
    std::vector<uint32_t> firstIndexes;
    std::map<uint32_t, uint32_t> before, after;
    for (uint32_t run = 0; run < 2; ++run) {
      SchedCompile c;
      std::mt19937 local(seed);
      randomBlock(c, local, count);
      const auto original = c.order();
      if (run == 0) before = evaluate(c);
      c.build();
      c.analyse();
      // Every edge runs from a lower to a higher order.
      for (const Edge& e : c.edges()) ASSERT_LT(e.from, e.to) << trial;
      uint32_t changed = 0;
      ASSERT_EQ(scListScheduleBlock(0, 2, c.s, 1, 2, 0, &changed), kScOk) << trial;
      const auto scheduled = c.order();
      // A permutation, in the original order here, every group issued.
      EXPECT_EQ(scheduled, original) << trial;
      for (uint32_t g = 0; g < c.s->groupCount; ++g)
        EXPECT_TRUE(c.s->groups[g].flags & kScSchedIssued) << trial;
      EXPECT_EQ(c.s->ready.count, 0u);
      EXPECT_EQ(c.s->stallCount, -1);
      std::vector<uint32_t> indexes;
      for (ScInstruction* n : scheduled) indexes.push_back(n->index);
      if (run == 0) {
        after = evaluate(c);
        firstIndexes = indexes;
      } else {
        EXPECT_EQ(indexes, firstIndexes) << "a second run gives the same order";
      }
    }
    EXPECT_EQ(before, after) << trial;
  }
}

// Mode 3 takes the last available group: the order may change, every edge
// still holds and the block computes the same.
TEST(ScheduleProperties, TheMode3SelectionReordersWithinTheEdges) {
  std::mt19937 rng(3);
  uint32_t reordered = 0;
  for (uint32_t trial = 0; trial < 80; ++trial) {
    SchedCompile c;
    randomBlock(c, rng, 3 + rng() % 12);
    const auto original = c.order();
    const auto before = evaluate(c);
    c.build();
    c.analyse();
    const std::vector<Edge> edges = c.edges();
    std::vector<std::vector<ScInstruction*>> members(c.s->groupCount);
    for (uint32_t g = 0; g < c.s->groupCount; ++g)
      for (uint32_t m = 0; m < c.s->groups[g].memberCount; ++m) members[g].push_back(c.s->groups[g].members[m]);
    uint32_t changed = 0;
    ASSERT_EQ(scListScheduleBlock(0, 2, c.s, 0, 2, 1, &changed), kScOk);
    const auto scheduled = c.order();
    std::vector<ScInstruction*> sorted = scheduled, want = original;
    std::sort(sorted.begin(), sorted.end());
    std::sort(want.begin(), want.end());
    ASSERT_EQ(sorted, want) << "a permutation";
    auto position = [&](const ScInstruction* n) {
      return std::find(scheduled.begin(), scheduled.end(), n) - scheduled.begin();
    };
    for (const Edge& e : edges)
      EXPECT_LT(position(members[e.from][0]), position(members[e.to][0])) << trial << " " << e;
    if (scheduled != original) ++reordered;
    std::string listed;
    for (const Edge& e : edges) listed += ::testing::PrintToString(e) + " ";
    EXPECT_EQ(evaluate(c), before) << trial << " edges " << listed;
  }
  EXPECT_GT(reordered, 10u);
}

}  // namespace

// ---- the register and order index of the dependency scan ----

// A block of random instructions over few registers of every kind the scan
// tells apart (general, output and array ids, predicates, the whole-bank
// and address operands, the link register, other files), with guards,
// relative operands, carries, chains, memory, flow and output operations.
void indexedScanBlock(SchedCompile& c, std::mt19937& rng, uint32_t count) {
  const uint32_t ops[] = {kFadd,      kFmul,      kFmov,      kMov,       kFmac,      kSamp,
                          kRcp,       kRsq,       kIadd,      kIaddc,     kEmit,      kEmitclr,
                          kItms,      0x84830e00, 0x80070e02, 0x80070e03, 0x80071810, 0x80061880,
                          0x80071120, 0x80001980, 0x804018c0, 0x800211c0, 0x80030d02, 0x80821805,
                          0x80821803, 0xe5070882, 0xe5070883, 0x84070500, 0x82021900, 0x80001f08,
                          0x80071100, 0x80070400, 0x80070500};
  struct Kind {
    uint32_t kind, base, spread;
  } const kinds[] = {
      {kScKindGeneral, R(0), 12},        {kScKindGeneral, R(0), 12},
      {kScKindGeneral, kScIdOutputBase, 8}, {kScKindGeneral, kScIdIndexableBase, 8},
      {kScKindPredicate, 5136, 20},      {kScKindPredicate, 6144, 4},
      {kScKindSpecial1, kScIdOutputBase, 8}, {kScKindRelative, kScIdIndexableBase, 8},
      {kScKindSpecial4, 0, 2},           {kScKindFixed62, 0, 3},
      {kScKindFixed63, 0, 3},            {15, 0, 3},
      {kScKindImmediate, 0, 4},          {kScKindNull, 0, 1},
      {kScKindConstant, 0, 4},           {kScKindInput, 0, 4},
  };
  std::vector<ScInstruction*> made;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t opcode = ops[rng() % std::size(ops)];
    // Flow instructions now and then.
    if ((opcode == 0x82021900 || opcode == 0x80001f08) && rng() % 3) opcode = kFadd;
    ScInstruction* n = c.op(opcode, 0, {0, 0, 0}, rng() % 4);
    auto pick = [&](auto& o) {
      const Kind& k = kinds[rng() % std::size(kinds)];
      o.kind = k.kind;
      o.reg = k.base + rng() % k.spread;
      o.relBase = rng() % 8 == 0 ? int16_t(rng() % 4) : int16_t(-1);
    };
    pick(n->dst);
    for (ScOperand& s : n->src) {
      pick(s);
      s.latencyFlags = rng() % 6 == 0 ? kScOperandScalar : 0;
    }
    n->componentMask = rng() % 16;
    n->componentFlags = rng() % 256;
    if (rng() % 5 == 0) {
      n->predicates[0].predUsed = 1;
      n->predicates[0].predReg = 5136 + rng() % 20;
    }
    if (rng() % 12 == 0) n->groupFlags |= kScGroupCarry;
    if (rng() % 4 == 0) n->passFlags10 |= kScFlagsBClearOrder;
    if (rng() % 40 == 0) n->flowKind = 15;
    made.push_back(n);
  }
  // A few chains of two or three.
  for (size_t i = 0; i + 3 < made.size(); i += 5 + rng() % 6)
    if (rng() % 2) irtest::ListCompile::group({made[i], made[i + 1]});
}

// Everything the graph build leaves: the dependency log in its order, each
// group's edge lists in their order, the levels and flags of groups and
// instructions, and the ready list.
std::vector<uint64_t> graphRecord(const SchedCompile& c) {
  std::vector<uint64_t> out;
  const ScSchedState* s = c.s;
  out.push_back(s->groupCount);
  out.push_back(s->highestLevel);
  for (uint32_t i = 0; i < s->logCount; ++i) {
    const ScSchedLogEntry& l = s->log[i];
    for (uint32_t v : {l.srcGroup, l.srcPos, l.dstGroup, l.dstPos, l.rawLatency, l.kind, l.cause, l.prev})
      out.push_back(v);
  }
  for (uint32_t g = 0; g < s->groupCount; ++g) {
    const ScSchedGroup& grp = s->groups[g];
    for (uint64_t v : {uint64_t(grp.memberCount), uint64_t(grp.waitLevel), uint64_t(grp.timing),
                       uint64_t(grp.memoryConsumer), uint64_t(grp.pendingPreds)})
      out.push_back(v);
    for (const ScSchedEdge* e = grp.succ; e; e = e->nextSucc)
      for (uint32_t v : {e->srcGroup, e->dstGroup, e->srcPos, e->dstPos, e->kind, e->cause,
                         e->rawLatency, e->latency, e->newestLog})
        out.push_back(v);
    out.push_back(~0ull);
    for (const ScSchedEdge* e = grp.pred; e; e = e->nextPred) out.push_back(e->srcGroup);
    out.push_back(~0ull);
  }
  for (const ScInstruction* n : c.order())
    for (uint64_t v : {uint64_t(n->waitLevel), uint64_t(n->waitsForProducer), uint64_t(n->graphGroup),
                       uint64_t(n->graphPosition)})
      out.push_back(v);
  for (uint32_t i = 0; i < s->ready.count; ++i) out.push_back(s->ready.entries[i]);
  return out;
}

// The scan that meets only the earlier instructions its index names gives
// the graph of the scan that compares every pair, for vertex, pixel and hull
// programs, chip 17 and others, with and without calls.
TEST(ScheduleProperties, TheIndexedDependencyScanGivesTheGraphOfTheFullScan) {
  std::mt19937 rng(27114);
  uint32_t edges = 0;
  for (uint32_t trial = 0; trial < 150; ++trial) {
    const uint32_t count = 2 + rng() % 60;
    const uint32_t seed = rng();
    const uint32_t versions[] = {0xFFFE0400, 0xFFFF0400, 0xFFFF0300, 0xFFFC0500};
    const uint32_t version = versions[rng() % 4];
    const uint32_t chip = rng() % 3 == 0 ? 17 : 0;
    const bool calls = rng() % 4 == 0;
    std::vector<uint64_t> graphs[2];
    for (uint32_t full = 0; full < 2; ++full) {
      SchedCompile c;
      c.state->versionWord = version;
      c.compile.host.chipFamily = chip;
      c.program->hasCalls = calls;
      std::mt19937 local(seed);
      indexedScanBlock(c, local, count);
      scSetDependencyIndexOffForTest(full == 1);
      c.build();
      scSetDependencyIndexOffForTest(false);
      graphs[full] = graphRecord(c);
      if (!full) edges += c.s->logCount;
    }
    ASSERT_EQ(graphs[0], graphs[1]) << "trial " << trial << " of " << count << " instructions";
  }
  EXPECT_GT(edges, 10000u) << "the blocks depend on each other";
}

namespace {

// Two groups that 300 others read merge into one: the merged group takes
// over every edge, however many (a block of that size is what a lowered
// switch gives), and each reader waits for it alone.
TEST(ScheduleGraph, AMergeTakesOverEveryEdgeOfTheMergedGroups) {
  constexpr uint32_t kReaders = 300;
  irtest::BlockScheduleCompile c(kReaders + 8);
  c.op(kFadd, R(1), {R(0), R(0)});
  c.op(kFadd, R(2), {R(0), R(0)});
  for (uint32_t i = 0; i < kReaders; ++i) c.op(kFmul, R(10 + i), {R(1), R(2)});
  c.buildGraph();
  ASSERT_EQ(c.s->groupCount, kReaders + 2);
  const uint32_t absorbed = 1;
  ASSERT_EQ(scMergeGroups(c.s, 0, &absorbed, 1), kScOk);
  EXPECT_EQ(c.s->groups[0].memberCount, 2u);
  EXPECT_EQ(c.s->groups[1].memberCount, 0u);
  uint32_t edges = 0;
  for (const ScSchedEdge* e = c.s->groups[0].succ; e; e = e->nextSucc) {
    ++edges;
    EXPECT_EQ(c.s->groups[e->dstGroup].pendingPreds, 1) << e->dstGroup;
  }
  EXPECT_EQ(edges, kReaders);
}

}  // namespace
