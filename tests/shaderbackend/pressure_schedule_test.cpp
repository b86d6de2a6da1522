// Register-pressure scheduling: small blocks scheduled with rollbacks and
// pressure edges, the register scan, the stall bound, and whole compiles of
// the corpus and of programs with more live values than registers with the
// scheduler on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "code_checks.h"
#include "corpus_files.h"
#include "block_schedule_fixture.h"
#include "ir_list_fixture.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/schedule/schedule.h"
#include "token_asm.h"

namespace {

constexpr uint64_t kPressureOptions = qmtest::kScheduledOptions | 1ull << 44;
constexpr uint32_t kFadd = 0x80070800, kSamp = 0x80230f00;

constexpr uint32_t R(uint32_t r, uint32_t c = 0) { return 4 * (1000 + r) + c; }

struct PressureBlock : irtest::BlockScheduleCompile {
  PressureBlock() : BlockScheduleCompile(64) {}
  ScInstruction* op(uint32_t opcode, uint32_t dst, std::initializer_list<uint32_t> srcs) {
    return appendOp(opcode, dst, srcs, 0x1);
  }
  // The graph of block 2 in pressure mode (or list mode) with its analyses.
  void build(uint32_t pressureMode) {
    buildGraph(pressureMode);
    ASSERT_EQ(scOrderGroupsDepthFirst(s), kScOk);
    ASSERT_EQ(scComputeGroupReachability(0, 2, s), kScOk);
    ASSERT_EQ(scComputeGroupHeights(s), kScOk);
    ASSERT_EQ(scComputeLevelSpans(s), kScOk);
  }
  uint32_t pressureEdges() const {
    uint32_t n = 0;
    for (uint32_t g = 0; g < s->groupCount; ++g)
      for (const ScSchedEdge* e = s->groups[g].succ; e; e = e->nextSucc) n += e->kind == kScEdgePressure;
    return n;
  }
  // Every edge runs forward in the block's order.
  void expectEdgesHold() const {
    const std::vector<ScInstruction*> o = order();
    auto at = [&](const ScInstruction* n) { return std::find(o.begin(), o.end(), n) - o.begin(); };
    for (uint32_t g = 0; g < s->groupCount; ++g)
      for (const ScSchedEdge* e = s->groups[g].succ; e; e = e->nextSucc)
        EXPECT_LT(at(s->groups[e->srcGroup].members[e->srcPos]), at(s->groups[e->dstGroup].members[e->dstPos]))
            << "edge " << e->srcGroup << "->" << e->dstGroup << " kind " << e->kind;
  }
};

// The running count of live components over the block's order, from the
// members' deltas: its peak.
int32_t peakOf(const std::vector<ScInstruction*>& order) {
  int32_t count = 0, peak = 0;
  for (const ScInstruction* n : order) {
    count += n->registerDelta;
    peak = std::max(peak, count);
  }
  return peak;
}

// `live` values made from a live-in register, each read once by a
// consumer whose result does not leave the block: in the written order all
// values are live at once.
void makeWideBlock(PressureBlock& b, uint32_t live, std::vector<ScInstruction*>* producers,
                   std::vector<ScInstruction*>* consumers) {
  for (uint32_t i = 0; i < live; ++i) producers->push_back(b.op(kFadd, R(i), {R(900), R(900)}));
  for (uint32_t i = 0; i < live; ++i) consumers->push_back(b.op(kFadd, R(300 + i), {R(i), R(i)}));
}

void markWideBlock(const std::vector<ScInstruction*>& producers, const std::vector<ScInstruction*>& consumers) {
  for (ScInstruction* p : producers) p->liveOutMask = 1;  // the value lives past its producer
  for (ScInstruction* c : consumers) c->killMasks[0] = 1; // and ends at its consumer
}

// A block holding more values than the budget: pressure scheduling reaches
// a lower peak than list scheduling alone, through pressure edges and
// rollbacks, and every edge holds in the new order.
TEST(PressureSchedule, AWideBlockReachesALowerPeakThanListScheduling) {
  constexpr uint32_t kLive = 40;
  int32_t listPeak = 0;
  {
    PressureBlock b;
    std::vector<ScInstruction*> p, c;
    makeWideBlock(b, kLive, &p, &c);
    b.build(0);
    markWideBlock(p, c);
    scComputeRegisterDeltas(0, 2, b.s, 0);
    uint32_t changed = 0;
    ASSERT_EQ(scListScheduleBlock(0, 2, b.s, 0, 2, 0, &changed), kScOk);
    listPeak = peakOf(b.order());
  }
  PressureBlock b;
  std::vector<ScInstruction*> p, c;
  makeWideBlock(b, kLive, &p, &c);
  b.build(1);
  markWideBlock(p, c);
  scComputeRegisterDeltas(0, 2, b.s, 1);
  ASSERT_EQ(scListScheduleBlockByPressure(0, 2, b.s), kScOk);
  const std::vector<ScInstruction*> o = b.order();
  ASSERT_EQ(o.size(), 2 * kLive);
  const int32_t peak = peakOf(o);
  EXPECT_GT(b.pressureEdges(), 0u);
  EXPECT_LT(peak, listPeak) << "list scheduling alone peaks at " << listPeak;
  printf("[ pressure ] peak %d with %u pressure edges, %d by list scheduling alone\n", peak, b.pressureEdges(),
         listPeak);
  EXPECT_EQ(b.s->peakPressure, peak);
  // Rollbacks undo their counts: each instruction keeps the running count
  // of the final order after it.
  int32_t running = 0;
  for (const ScInstruction* n : o) {
    running += n->registerDelta;
    EXPECT_EQ(n->pressureCount, uint32_t(std::max(running, 0)));
  }
  EXPECT_EQ(std::set<ScInstruction*>(o.begin(), o.end()).size(), o.size());
  b.expectEdgesHold();
}

// Groups that already reach each other get no pressure edge: in a chain
// every group reaches the next, whatever the count does.
TEST(PressureSchedule, NoPressureEdgeBetweenGroupsThatReachEachOther) {
  PressureBlock b;
  std::vector<ScInstruction*> chain;
  chain.push_back(b.op(kFadd, R(0), {R(900), R(900)}));
  for (uint32_t i = 1; i < 8; ++i) chain.push_back(b.op(kFadd, R(i), {R(i - 1), R(900)}));
  b.build(1);
  for (uint32_t i = 0; i < chain.size(); ++i) {
    chain[i]->liveOutMask = 1;  // every value stays live: the count only rises
    if (i) chain[i]->killMasks[0] = 0;
  }
  scComputeRegisterDeltas(0, 2, b.s, 1);
  const uint32_t before = b.pressureEdges();
  ASSERT_EQ(scListScheduleBlockByPressure(0, 2, b.s), kScOk);
  EXPECT_EQ(b.pressureEdges(), before);
  EXPECT_EQ(b.order(), chain);
  EXPECT_EQ(b.s->peakPressure, 8);
}

// The register scan counts only values whose web has a register number:
// without numbers nothing is counted and the map stays empty; with them a
// written component claims its register and a last read frees it.
TEST(PressureSchedule, TheRegisterScanCountsOnlyNumberedWebs) {
  PressureBlock b;
  ScInstruction* w = b.op(kFadd, R(1), {R(900), R(900)});
  ScInstruction* r = b.op(kFadd, R(2), {R(1), R(1)});
  b.withValueTables(64);
  b.build(1);
  w->liveOutMask = 1;
  r->killMasks[0] = 1;
  uint8_t map[2000] = {};
  uint32_t owner[2000];
  std::fill(std::begin(owner), std::end(owner), kScNone);
  uint32_t dst = 0, src[6];
  EXPECT_EQ(scScanGroupRegisters(b.s, 0, 0, 0, 0, 1, map, owner, 2000, &dst, src), 0);
  EXPECT_EQ(dst, kScNone);
  EXPECT_EQ(std::count_if(std::begin(map), std::end(map), [](uint8_t m) { return m != 0; }), 0);

  PressureBlock c;
  ScInstruction* w2 = c.op(kFadd, R(1), {R(900), R(900)});
  ScInstruction* r2 = c.op(kFadd, R(2), {R(1), R(1)});
  c.colourByIds();
  c.build(1);
  w2->liveOutMask = 1;
  r2->killMasks[0] = 1;
  const uint32_t reg = R(1) / 4;
  EXPECT_EQ(scScanGroupRegisters(c.s, 0, 0, 0, 1, 1, map, owner, 2000, &dst, src), 1) << "counting only";
  EXPECT_EQ(map[reg], 0) << "counting only leaves the map";
  EXPECT_EQ(scScanGroupRegisters(c.s, 0, 0, 0, 0, 1, map, owner, 2000, &dst, src), 1);
  EXPECT_EQ(dst, R(1));
  EXPECT_EQ(map[reg], 1);
  EXPECT_EQ(owner[reg], 0u);
  EXPECT_EQ(w2->claimedRegister, reg);
  EXPECT_EQ(scScanGroupRegisters(c.s, 1, 0, 0, 0, 1, map, owner, 2000, &dst, src), -1) << "the last read";
  EXPECT_EQ(map[reg], 0);
  EXPECT_EQ(scScanGroupRegisters(c.s, 1, 0, 1, 0, 1, map, owner, 2000, &dst, src), 1) << "undone";
  EXPECT_EQ(map[reg], 1);
  EXPECT_EQ(scScanGroupRegisters(c.s, 0, 0, 1, 0, 1, map, owner, 2000, &dst, src), -1);
  EXPECT_EQ(map[reg], 0);
  EXPECT_EQ(owner[reg], kScNone);
  EXPECT_EQ(w2->claimedRegister, kScNone);
}

// A group that must wait for a lower level that never becomes ready would
// stall for ever; after more stall cycles than the largest latency plus the
// group count the lowest-order available group is taken.
TEST(PressureSchedule, StallsAreBoundedWhenEveryAvailableGroupMustWait) {
  PressureBlock b;
  ScInstruction* a = b.op(kFadd, R(1), {R(900), R(900)});
  ScInstruction* z = b.op(kFadd, R(2), {R(901), R(901)});
  b.build(1);
  // z at level 0 waits behind a, which waits for a producer at level 1.
  ScSchedDependency d{0, 0, 1, 0, kScEdgeOrder, 0, kScCauseOther};
  ASSERT_EQ(scAddGroupEdge(b.s, d, 0), kScOk);
  b.s->groups[1].pendingPreds = 1;
  scRemoveReadyGroup(b.s, 1, 1);
  a->waitsForProducer = 1;
  a->waitLevel = 1;
  b.s->groups[0].waitLevel = 1;
  b.s->groups[1].waitLevel = 0;
  b.s->highestLevel = 1;
  ASSERT_EQ(scListScheduleBlockByPressure(0, 2, b.s), kScOk);
  EXPECT_EQ(b.order(), (std::vector<ScInstruction*>{a, z}));
}

// A block of one instruction is not scheduled, but finished with its peak
// recorded; the program is marked as scheduled for pressure.
TEST(PressureSchedule, AOneInstructionBlockIsFinishedAndItsPeakRecorded) {
  PressureBlock b;
  ScInstruction* n = b.op(kSamp, R(1), {R(900), R(900)});
  b.blocks[2].pressureMax = 77;
  b.blocks[0].succ[0] = 2;
  b.blocks[0].succ[1] = b.blocks[2].succ[0] = b.blocks[2].succ[1] = -1;
  b.blocks[1].succ[0] = b.blocks[1].succ[1] = -1;
  b.program->pressureBase = 3;
  ASSERT_EQ(scScheduleForRegisterPressure(b.state, 0), kScOk);
  EXPECT_EQ(b.order(), std::vector<ScInstruction*>{n});
  EXPECT_EQ(b.blocks[2].pressureMax, 3u);
  EXPECT_EQ(n->issueGroup, -1) << "finished";
  EXPECT_EQ(b.program->pressureScheduled, 1u);
}

std::string compileListing(const std::vector<uint32_t>& tokens, uint64_t options, bool* ok) {
  qmtest::CheckOptions o;
  o.optionWord = options;
  const qmtest::CheckedCompile r = qmtest::CompileChecked(tokens, o);
  *ok = r.status >= 0 && r.checked && r.faults.empty();
  if (!*ok) {
    for (const std::string& f : r.faults) ADD_FAILURE() << f;
    ADD_FAILURE() << "status " << r.status << "\n" << r.listing;
  }
  return qmtest::ListWords(r.words, r.versionWord);
}

// Every corpus program compiles with the pressure scheduler on and off and
// passes the checks both ways; the programs whose words change are listed.
TEST(PressureSchedule, CorpusCompilesWithAndWithoutPressureScheduling) {
  const std::vector<std::string> names = qmtest::corpusPrograms();
  ASSERT_GE(names.size(), 10u);
  uint32_t changed = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string text;
    ASSERT_TRUE(qmtest::readFile(qmtest::kCorpusDir + name + ".txt", &text));
    std::vector<uint32_t> tokens;
    std::string error;
    ASSERT_TRUE(qmtest::assembleTokens(text, &tokens, &error)) << error;
    bool on = false, off = false;
    const std::string a = compileListing(tokens, kPressureOptions, &on);
    const std::string b = compileListing(tokens, qmtest::kScheduledOptions, &off);
    if (on && off && a != b) {
      ++changed;
      printf("[ pressure ] %s: the schedule changes\n", name.c_str());
      if (getenv("QM_CORPUS_SHOW") && name == getenv("QM_CORPUS_SHOW"))
        printf("with:\n%s\nwithout:\n%s\n", a.c_str(), b.c_str());
    }
  }
  printf("[ pressure ] %u of %zu programs change\n", changed, names.size());
}

// Programs with more live values than registers: the scheduler reorders
// them and the code still passes the checks, spilling where it must.
TEST(PressureSchedule, MoreLiveValuesThanRegistersCompileChecked) {
  for (uint32_t live : {24u, 40u, 70u}) {
    SCOPED_TRACE(live);
    std::vector<uint32_t> tokens;
    std::string error;
    ASSERT_TRUE(qmtest::assembleTokens(qmtest::pressureProgram(live), &tokens, &error)) << error;
    bool on = false, off = false;
    const std::string a = compileListing(tokens, kPressureOptions, &on);
    const std::string b = compileListing(tokens, qmtest::kScheduledOptions, &off);
    EXPECT_TRUE(on && off);
    EXPECT_NE(a, b) << "the pressure scheduler reorders the program";
  }
}

}  // namespace
