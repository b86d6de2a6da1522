// Hardware-register values of long-latency instructions and the wait moves
// after allocation: the records of samples and multi-register input loads,
// in-order completion, one move per group for its further load, the in-order
// set saving a move, exit moves and their place in pixel programs, and
// failed allocations.
#include <gtest/gtest.h>

#include <vector>

#include "ir_list_fixture.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/hw_values.h"
#include "shaderbackend/regalloc/wait_moves.h"

namespace {

// The tests build instructions by hand from these words. The middle byte picks the family: `add`
// masks with 0xFF00 and takes 0x0F00 as a sample, which also matches 0x00230FF0 used further down.
constexpr uint32_t kSample = 0x00230F00;  // writes, reads source 0, sample family
constexpr uint32_t kIld = 0x00031100;
constexpr uint32_t kAlu = 0x00030001;     // writes, reads source 0
constexpr uint32_t kLast = 0x00010002;    // writes only

// The shift binds tighter than the `&`, so this yields bit i as 0 or 1. There is no bounds check:
// the caller provides (count + 31) / 32 words.
bool has(const uint32_t* set, uint32_t i) { return set[i / 32] >> (i % 32) & 1; }

// One block (2) between entry and exit; operands map to their own ids.
struct Program {
  irtest::ListCompile c{64};
  // Declared after `c` because members are initialised in declaration order and this one copies a
  // pointer out of it.
  ScCompileState* state = c.state;

  explicit Program(uint32_t version = 0xFFFE0500, uint32_t chip = 0) {
    state->versionWord = version;
    c.compile.host.chipFamily = chip;
    c.phase.callerHead = c.phase.calleeHead = -1;
    for (ScBlock& b : c.blocks) {
      scInitBlock(&b);
    }
    for (uint32_t b = 0; b < irtest::ListCompile::kBlocks - 1; ++b) c.blocks[b].valid = 1;
    // Control runs 0 -> 2 -> 1, so block 0 is the entry, block 1 the exit, and `add` puts its code
    // in block 2. EXPECT is used because the ASSERT macros cannot return from a constructor.
    EXPECT_EQ(scAddBlockEdge(state, 0, 2, 0, 0), kScOk);
    EXPECT_EQ(scAddBlockEdge(state, 2, 1, 0, 0), kScOk);
  }
  // `count` is in components and is stored as count - 1, so it must be at least 1. The default of
  // 4 with dst 40 and src 16 covers 40..43 and 16..19.
  ScInstruction* add(uint32_t opcode, uint32_t dst, uint32_t src = 200, uint32_t count = 4) {
    ScInstruction* n = c.append(2, 1)[0];
    n->opcode = opcode;
    n->dst.kind = kScKindGeneral;
    n->dst.reg = dst;
    n->src[0].kind = kScKindGeneral;
    n->src[0].reg = src;
    n->src[1].kind = n->src[2].kind = kScKindNull;
    n->extraComponents = count - 1;
    // Samples made directly through `add` need a full write mask too; `sample` replaces it with
    // its own.
    if ((opcode & 0xFF00) == 0x0F00) n->componentMask = 0xF;
    n->phaseIndex = 0;
    return n;
  }
  ScInstruction* sample(uint32_t dst, uint32_t mask = 0xF) {
    ScInstruction* n = add(kSample, dst);
    n->componentMask = mask;
    return n;
  }
  // Colours every operand with its own id, each written component too.
  void colour() {
    c.colourByIds();
    for (ScInstruction* n : c.list()) {
      if (n->dst.kind != kScKindGeneral) continue;
      for (uint32_t j = 1; j < 4; ++j) {
        // Steps round the four-component register that holds dst. For dst 17 the ids are 18, 19
        // and 16; 17 itself comes from `colourByIds`.
        const uint32_t id = (n->dst.reg & ~3u) | ((n->dst.reg + j) & 3);
        c.addColouredValue(id, n);
      }
    }
  }
  // Runs the pass on the program as laid out.
  uint32_t run() {
    // Colouring walks the list as it stands now, so operands must be appended and edited before
    // `run` is called.
    colour();
    return scInsertLoadWaitMoves(state);
  }
  std::vector<ScInstruction*> moves() const {
    std::vector<ScInstruction*> out;
    for (ScInstruction* n : c.list())
      if (n->opcode == kScWaitMoveOpcode) out.push_back(n);
    return out;
  }
  size_t indexOf(const ScInstruction* n) const {
    const std::vector<ScInstruction*> l = c.list();
    for (size_t i = 0; i < l.size(); ++i)
      if (l[i] == n) return i;
    return size_t(-1);
  }
};

TEST(HwValues, RecordsFollowTheWriteMaskAndTheLoadsRegisters) {
  Program p;
  // Mask 0b0101 writes components 0 and 2, hence the two records with keys 28 and 30 below.
  ScInstruction* s = p.sample(28, 0b0101);
  ScInstruction* ild = p.add(kIld, 40);
  // A field of 2 stands for three registers: 3 x 4 components give the 12 records with keys 40 to
  // 51.
  ild->inputLoadField = 2;
  ScInstruction* pred = p.sample(8);
  pred->dst.kind = kScKindPredicate;
  ScInstruction* ex = p.add(0x00230FF0, 60);
  (void)ex;
  p.colour();
  ScHwValueTable t{};
  ASSERT_EQ(scBuildHwRegisterValues(p.state, &t), kScOk);
  ASSERT_EQ(t.count, 2u + 12u) << "no record for a predicate destination or SAMP_EX";
  EXPECT_EQ(scHwValueAt(&t, 0)->key, 28u);
  EXPECT_EQ(scHwValueAt(&t, 1)->key, 30u);
  EXPECT_EQ(scHwValueAt(&t, 0)->producer, s);
  // Records of one producer are chained by index: record 0 points forward to 1, and 1 back to 0.
  EXPECT_EQ(scHwValueAt(&t, 0)->producerNext, 1u);
  EXPECT_EQ(scHwValueAt(&t, 1)->producerPrev, 0u);
  for (uint32_t i = 0; i < 12; ++i) {
    EXPECT_EQ(scHwValueAt(&t, 2 + i)->key, 40 + i) << "register-major order";
    EXPECT_EQ(scHwValueAt(&t, 2 + i)->producer, ild);
  }

  // Reading the load's first register completes that register only.
  std::vector<uint32_t> pending((t.count + 31) / 32, 0);
  for (uint32_t i = 0; i < t.count; ++i) pending[i / 32] |= 1u << (i % 32);
  ScInstruction* loads[] = {ild};
  // Key 41 lies in the register 40..43, so records 2 to 5 are cleared together while 6 to 13 stay
  // pending. The sample is not in `loads`, so its records are untouched.
  EXPECT_EQ(scConsumeHwRegisterInOrder(p.state, &t, 41, pending.data(), loads, 1), 0u);
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(has(pending.data(), 2 + i), i >= 4) << i;
  EXPECT_TRUE(has(pending.data(), 0)) << "another producer stays pending";
}

TEST(HwValues, TwoWritersOfOneComponentShareAKey) {
  Program p;
  p.sample(16, 1);
  p.sample(16, 1);
  p.colour();
  ScHwValueTable t{};
  ASSERT_EQ(scBuildHwRegisterValues(p.state, &t), kScOk);
  ASSERT_EQ(t.count, 2u);
  uint32_t pending = 3, second = 0;
  // The lowest pending record with the key is returned and the next match goes to `second`. An
  // index of 0 there can stand for no second match, since a pending record 0 would itself be the
  // one returned.
  EXPECT_EQ(scFindPendingHwValue(&t, 16, &pending, &second), 0u);
  EXPECT_EQ(second, 1u);
  pending = 2;
  second = 0;
  EXPECT_EQ(scFindPendingHwValue(&t, 16, &pending, &second), 1u);
  EXPECT_EQ(second, 0u);
  EXPECT_EQ(scFindPendingHwValue(&t, 17, &pending, &second), kScNone);
}

TEST(WaitMoves, NothingLongLatencyLeavesTheProgramAlone) {
  Program p;
  p.add(kAlu, 40, 16);
  p.add(kLast, 44);
  const size_t before = p.c.list().size();
  EXPECT_EQ(p.run(), kScOk);
  EXPECT_EQ(p.c.list().size(), before);
}

// A group can wait for one sample by itself, so a move is needed just for a further one. In the
// first case the group reads 16 and 20, and the move waits for 20. In the second, the earlier read
// of 20 also completes 16, which was issued before it, leaving only 24 to wait for. In the third,
// both reads wait for the same sample.
TEST(WaitMoves, AGroupWaitingOnTwoSamplesGetsOneMoveForTheLaterRead) {
  struct Case {
    const char* what;
    bool earlierWait;  // an earlier group waited for a sample issued after the one selected
    bool sameProducer;
    size_t moves;
  } cases[] = {
      {"two producers", false, false, 1},
      {"the in-order set shows it done", true, false, 0},
      {"one producer, many components", false, true, 0},
  };
  for (const Case& k : cases) {
    Program p;
    p.sample(16);
    ScInstruction* s2 = p.sample(20);
    p.sample(24);
    if (k.earlierWait) p.add(kAlu, 80, 20);
    ScInstruction* a = p.add(kAlu, 40, k.earlierWait ? 24 : 16);
    ScInstruction* b = p.add(kAlu, 44, k.sameProducer ? 16 : 20);
    // Overrides the 20 chosen above, so that the group reads 24 and the already completed 16. It
    // has to precede `run`, which colours operands by their ids.
    if (k.earlierWait) b->src[0].reg = 16;
    irtest::ListCompile::group({a, b});
    p.add(kAlu, 48, 24, 1);
    p.add(kAlu, 56, 20, 1);  // every sample is read: no exit moves
    p.add(kLast, 52);
    ASSERT_EQ(p.run(), kScOk) << k.what;
    const std::vector<ScInstruction*> m = p.moves();
    ASSERT_EQ(m.size(), k.moves) << k.what;
    if (m.empty()) continue;
    EXPECT_EQ(m[0]->next, a) << "before the group";
    EXPECT_EQ(m[0]->dst.reg, s2->dst.reg) << "the second read's sample";
    // The move copies the register onto itself: it exists for the wait and leaves the value where
    // its readers expect it.
    EXPECT_EQ(m[0]->src[0].reg, m[0]->dst.reg);
    EXPECT_EQ(m[0]->extraComponents, 3u) << "adjacent components in one move";
    EXPECT_EQ(m[0]->src[0].latencyFlags & 0x1E, kScWaitMoveKeep);
    // The move has a value in the sample's web, with the fields written.
    ScValuePart* values = p.c.program->curValueTable;
    // Fetched after the run, because the pass adds the move's value; with a single move, that
    // value is the last record.
    const ScValue& v = scValueRecords(values)[values->count - 1];
    EXPECT_EQ(v.def, m[0]);
    EXPECT_EQ(v.flags, 0u);
    EXPECT_EQ(v.component, 0u);
    EXPECT_EQ(v.longLatency, 0);
    EXPECT_EQ(v.mark, 0);
    // Sharing the web of component 20 as written by `s2` keeps the move's result and the sample's
    // in one register.
    EXPECT_EQ(v.web, scValueRecords(values)[scFindRegisterValue(p.state, 20, s2, 1)].web);
  }
}

// A sample that nothing reads still has to be waited for before the program ends. The move
// normally goes right before the last instruction, but one place earlier in a pixel program that
// writes a target, except on chip 17.
TEST(WaitMoves, ExitMovesStandBeforeTheLastInstruction) {
  struct Case {
    const char* what;
    uint32_t version, chip, targets;
    bool read;
    int before;  // 1: the last instruction, 2: the one before it, 0: no move
  } cases[] = {
      {"vertex", 0xFFFE0500, 0, 0, false, 1},
      {"pixel writing a target", 0xFFFF0500, 0, 1, false, 2},
      {"pixel on chip 17", 0xFFFF0500, 17, 1, false, 1},
      {"pixel writing no target", 0xFFFF0500, 0, 0, false, 1},
      {"one component read", 0xFFFE0500, 0, 0, true, 0},
  };
  for (const Case& k : cases) {
    Program p(k.version, k.chip);
    p.state->outputMask = k.targets;
    // Components 17 and 18 are written. Touching one of them completes the whole sample, so the
    // exit move covers 17 alone, and a lone read of 17 makes the move unnecessary.
    p.sample(16, 0b0110);
    if (k.read) p.add(kAlu, 40, 17, 1);
    ScInstruction* y = p.add(kLast, 44);
    ScInstruction* last = p.add(kLast, 48);
    ASSERT_EQ(p.run(), kScOk) << k.what;
    const std::vector<ScInstruction*> m = p.moves();
    ASSERT_EQ(m.size(), k.before ? 1u : 0u) << k.what;
    if (m.empty()) continue;
    EXPECT_EQ(m[0]->next, k.before == 2 ? y : last) << k.what;
    EXPECT_EQ(m[0]->dst.reg, 17u) << "the first written component";
    EXPECT_EQ(m[0]->extraComponents, 0u);
  }
}

TEST(WaitMoves, FailedAllocationsLeakNothingAndReportOutOfMemory) {
  bool succeeded = false;
  // Each round moves the first failing allocation one later until the pass gets through, so every
  // failure point before that is visited. It starts at 1 because 0 turns failing off.
  for (uint64_t k = 1; k < 400 && !succeeded; ++k) {
    Program p;
    p.sample(16);
    p.sample(20);
    ScInstruction* a = p.add(kAlu, 40, 16);
    ScInstruction* b = p.add(kAlu, 44, 20);
    irtest::ListCompile::group({a, b});
    p.sample(28);
    p.add(kLast, 52);
    // Colouring is done here, and the pass called directly instead of through `run`, so that the
    // fixture's own allocations fall outside both the block count and the forced failures.
    p.colour();
    const size_t held = qmtest::ScTestCompile::liveHostBlocks();
    qmtest::ScTestCompile::failFrom(k);
    const uint32_t st = scInsertLoadWaitMoves(p.state);
    qmtest::ScTestCompile::failFrom(0);
    // Checked on success as well: the pass must give back its working memory either way.
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), held) << k;
    if (st == kScOk) {
      succeeded = true;
      // The group reads 16 and 20 and gets a move for 20; sample 28 has no reader and gets the
      // exit move.
      EXPECT_EQ(p.moves().size(), 2u) << "the group move and the exit move";
    } else {
      EXPECT_EQ(st, kScOutOfMemory) << k;
    }
  }
  EXPECT_TRUE(succeeded);
}

TEST(WaitMoves, ManyDistinctWaitsInOneGroupStayInTheItemList) {
  Program p;
  // 20 samples of four components each: 80 pending values read by one group.
  std::vector<ScInstruction*> readers;
  for (uint32_t i = 0; i < 20; ++i) p.sample(16 + 4 * i);
  for (uint32_t i = 0; i < 20; ++i) readers.push_back(p.add(kAlu, 200 + 4 * i, 16 + 4 * i));
  // Links 20 readers into one group by hand. The last one gets no flag, which ends the group.
  for (size_t i = 0; i + 1 < readers.size(); ++i) {
    readers[i]->groupFlags |= kScGroupNext;
    readers[i]->groupNext = readers[i + 1];
  }
  p.add(kLast, 400);
  EXPECT_EQ(p.run(), kScOk);
  // The number of moves is left open; the point is that a group with this many waits completes and
  // still gets moves.
  EXPECT_FALSE(p.moves().empty());
}

}  // namespace
