// Tail calls and first reads. A subroutine whose call is followed by its own
// return jumps into the callee instead, once the link-register save and
// restore around the call are the ones the call's lowering made; first-read
// marks of a one-block program are recomputed from the value tables.
#include <gtest/gtest.h>

#include <vector>

#include "ir_list_fixture.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/passes/tail_calls.h"
#include "shaderbackend/regalloc/values.h"

namespace {

// Builds short instruction lists by hand, runs one pass over them and checks which nodes and marks
// survive. TailCall starts as a subroutine whose call can be converted; asPhase then adds the
// second phase and the call edge, and the refusal cases each spoil one condition. FirstReads needs
// its readers made in program order and tied to a value with use() before scMarkFirstReads runs.
constexpr uint32_t kMov = 0x80030ca6, kFmov = 0x80030c04, kBl = 0x82021901, kBlr = 0x82000ca5;
constexpr uint32_t kNop = 0x80401ff8, kFadd = 0x80070800, kBranch = 0x82021900, kItms = 0x84820e01;
constexpr uint32_t kLink = kScKindFixed62, kSave = 0x1100;

// A subroutine (blocks 2 and 3) that saves the link register, calls, restores
// it and returns; block 4 stands for the callee's body.
struct TailCall {
  irtest::ListCompile c{64};
  ScPhase phases[2]{};
  ScCallEdge edge{};
  ScInstruction *save, *call, *restore, *ret, *callee;

  explicit TailCall(bool nopBeforeReturn = false) {
    for (ScBlock& b : c.blocks) b.valid = 1;
    c.blocks[5].valid = 0;
    save = move(2, kMov, kScKindGeneral, kSave, kLink, 0);
    call = c.append(3, 1)[0];
    call->opcode = kBl;
    call->flowKind = kScFlowCall;
    // Condition 7 with predicate operand 6144 is the unguarded form: the conversion accepts it and
    // copies it to the branch, while operand 2050 below counts as a guard.
    call->condition = 7;
    call->src[0].kind = kScKindPredicate;
    call->src[0].reg = 6144;
    call->blockMarks |= kScBlockMarkReturnTwoAhead;
    restore = move(3, kMov, kLink, 0, kScKindGeneral, kSave);
    // Stands between the restore and the return, so the pass has to look past it to find the
    // return.
    if (nopBeforeReturn) c.append(3, 1)[0]->opcode = kNop;
    ret = c.append(3, 1)[0];
    ret->opcode = kBlr;
    ret->flowKind = kScFlowReturn;
    callee = c.append(4, 1)[0];
    callee->opcode = kFadd;
  }
  // Returns the node so that a case can later alter a single field of the save or the restore.
  ScInstruction* move(uint32_t block, uint32_t opcode, uint32_t dstKind, uint32_t dst,
                      uint32_t srcKind, uint32_t src) {
    ScInstruction* n = c.append(block, 1)[0];
    n->opcode = opcode;
    n->dst.kind = dstKind;
    n->dst.reg = dst;
    n->dst.relBase = -1;
    n->src[0].kind = srcKind;
    n->src[0].reg = src;
    n->src[0].relBase = -1;
    return n;
  }
  // The subroutine as phase `caller` of two, calling the other one from
  // block 3.
  ScPhase* sub = &c.phase;
  // Copies the phase record, so it must run after the list is complete. The nodes themselves are
  // shared by pointer, and a case may still change them afterwards.
  void asPhase(uint32_t caller) {
    phases[caller] = c.phase;
    phases[caller].callerHead = -1;
    phases[caller].calleeHead = 0;
    ScPhase& other = phases[1 - caller];
    // The callee phase is this one node, which also stays linked behind the return in the
    // subroutine's list; that is why list() still shows it after the conversion.
    other.first = other.last = callee;
    other.callerHead = other.calleeHead = -1;
    // The only edge, index 0 in the caller's calleeHead: with caller 1 it reads phase 0, called
    // from block 3, and -1 for no further edge.
    edge = ScCallEdge{1 - caller, 3, -1};
    for (ScInstruction* n : list()) n->phaseIndex = caller;
    c.program->phases = phases;
    c.program->callEdges = &edge;
    c.program->callEdgeCount = 1;
    c.state->phaseCount = 2;
    sub = &phases[caller];
  }
  std::vector<ScInstruction*> list() const {
    // The limit of 100 ends the walk even if a pass were to link the list into a ring.
    std::vector<ScInstruction*> out;
    for (ScInstruction* n = sub->first; n && out.size() < 100; n = n->next) out.push_back(n);
    return out;
  }
  // Compares addresses only and does not read through `n`, so it can be asked about a node that a
  // pass has removed.
  bool holds(const ScInstruction* n) const {
    for (const ScInstruction* x : list())
      if (x == n) return true;
    return false;
  }
};

TEST(TailCalls, ACallBeforeTheSubroutinesReturnBecomesABranchIntoTheCallee) {
  for (bool nop : {false, true}) {
    SCOPED_TRACE(nop);
    TailCall t(nop);
    // The subroutine must be phase 1, because a call in phase 0, the main phase, is not converted.
    t.asPhase(1);
    ASSERT_EQ(scConvertTailCalls(t.c.state), kScOk);
    EXPECT_FALSE(t.holds(t.save));
    EXPECT_FALSE(t.holds(t.call));
    EXPECT_FALSE(t.holds(t.restore));
    // The return node itself is rewritten as the branch, so its pointer remains valid while the
    // save, call and restore leave the list.
    EXPECT_EQ(t.ret->opcode, kBranch);
    EXPECT_EQ(t.ret->target, t.callee);
    EXPECT_EQ(t.ret->targetBlock, -1);
    // The branch takes its condition and predicate operand from the call, not from the return it
    // replaces.
    EXPECT_EQ(t.ret->condition, 7u);
    EXPECT_EQ(t.ret->src[0].kind, uint32_t(kScKindPredicate));
    EXPECT_EQ(t.ret->src[0].reg, 6144u);
    // Only the branch is left of the subroutine, then the callee.
    EXPECT_EQ(t.list(), (std::vector<ScInstruction*>{t.ret, t.callee}));
  }
}

TEST(TailCalls, TheCallStaysACallUnlessItsLoweringsInstructionsSurroundIt) {
  struct Case {
    const char* name;
    void (*change)(TailCall&);
  };
  const Case cases[] = {
      {"in the main phase", [](TailCall& t) { t.asPhase(0); }},
      {"without the return-ahead mark",
       [](TailCall& t) { t.call->blockMarks = 0; }},
      {"the restore reads another register", [](TailCall& t) { t.restore->src[0].reg += 4; }},
      {"the instruction before is no save",
       [](TailCall& t) { t.save->src[0].kind = kScKindGeneral; }},
      {"the instruction after writes no link register",
       [](TailCall& t) { t.restore->dst.kind = kScKindGeneral; }},
      {"a guarded call", [](TailCall& t) { t.call->src[0].reg = 2050; }},
      {"a guarded return",
       [](TailCall& t) { t.ret->predicates[0] = ScGuard{2048, 1, 0}; }},
      {"a saved value negated", [](TailCall& t) { t.restore->src[0].modifier = kScHwModNegate; }},
  };
  // Each case starts from a fresh convertible subroutine, so the one change made is what keeps the
  // call.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TailCall t;
    // The first case makes itself phase 0; the others need phase 1 first, or they would be refused
    // for being in the main phase.
    if (k.change != cases[0].change) t.asPhase(1);
    k.change(t);
    // Declining to convert is no error: the status is the same as after a conversion.
    ASSERT_EQ(scConvertTailCalls(t.c.state), kScOk);
    EXPECT_TRUE(t.holds(t.save));
    EXPECT_TRUE(t.holds(t.call));
    EXPECT_TRUE(t.holds(t.restore));
    EXPECT_EQ(t.ret->opcode, kBlr);
  }
  // Called directly with a call that has nothing of its lowering around it.
  TailCall t;
  t.save->opcode = kFadd;
  // The callee is passed in, so no phases or call edges are needed. A result of 0 leaves the list
  // intact, which lets the same call succeed once the save is a move again.
  EXPECT_EQ(scReplaceTailCall(t.c.state, t.call, t.callee), 0u);
  t.save->opcode = kFmov;  // either move form saves
  EXPECT_EQ(scReplaceTailCall(t.c.state, t.call, t.callee), 1u);
}

// ---- first reads ----------------------------------------------------------------------

constexpr uint32_t kR = 0x1000, kS = 0x1010;

struct FirstReads {
  irtest::ListCompile c{64};
  FirstReads() {
    for (ScBlock& b : c.blocks) b.valid = 1;
    // Leaves a single block for the pass to work on; the last test sets this flag again to get a
    // program that is left alone.
    c.blocks[3].valid = 0;
    c.linkOneBlock();
    c.withValueTables();
  }
  // A reader of `id` (waiting for its producer when `marked`), its source
  // flagged as taking part when `flagged`.
  ScInstruction* reader(uint32_t id, bool marked, bool flagged, uint32_t opcode = kFadd) {
    // Every reader goes to the end of block 2, so the order of the calls decides which read is
    // first.
    ScInstruction* n = c.append(2, 1)[0];
    n->opcode = opcode;
    n->dst.kind = kScKindGeneral;
    // The list already holds the new node: the first reader writes 0x2004, the second 0x2008, so
    // no two share a destination and none writes kR or kS.
    n->dst.reg = 0x2000 + 4 * c.list().size();
    n->src[0].kind = kScKindGeneral;
    n->src[0].reg = id;
    n->src[0].relBase = -1;
    if (flagged) n->src[0].latencyFlags |= kScOperandLongLatency;
    n->src[1].kind = kScKindImmediate;
    n->waitsForProducer = marked;
    return n;
  }
  uint32_t value(uint32_t id) {
    return c.addColouredValue(id, scPseudoInstruction(kScPseudoEntry));
  }
  // Records that source 0 of `n` reads value `v`. A failed assertion here leaves only this helper,
  // and the calling test goes on.
  void use(uint32_t v, ScInstruction* n) {
    ScValueTables& t = c.program->classTables[0];
    const uint32_t u = scFillUseRecord(&t.uses, n, 0, 0);
    ASSERT_EQ(scNewUseRecord(c.state), kScOk);
    scAppendValueUse(c.state, 0, v, u);
  }
  ScValue& at(uint32_t v) { return scValueRecords(&c.program->classTables[0].values)[v]; }
};

TEST(FirstReads, OnlyTheFirstReadOfAValueOrGroupKeepsTheMark) {
  FirstReads f;
  const uint32_t r = f.value(kR), s = f.value(kS);
  // kS is a member of vector group 3.
  f.at(s).flags |= kScValueVector;
  // Reads of a grouped value are tracked for the group as a whole; its number, 3, lies below the
  // counter of 4.
  f.at(s).group = 3;
  f.c.state->groupCounter = 4;
  ScInstruction* first = f.reader(kR, true, true);
  ScInstruction* second = f.reader(kR, true, true);
  ScInstruction* unflagged = f.reader(kS, true, false);
  ScInstruction* unmarked = f.reader(kS, false, true);
  ScInstruction* groupFirst = f.reader(kS, true, true);
  ScInstruction* groupSecond = f.reader(kS, true, true);
  ScInstruction* store = f.reader(kS, true, true, kItms);
  for (ScInstruction* n : {first, second}) f.use(r, n);
  for (ScInstruction* n : {unflagged, unmarked, groupFirst, groupSecond, store}) f.use(s, n);
  ASSERT_EQ(scMarkFirstReads(f.c.state), kScOk);
  EXPECT_EQ(first->waitsForProducer, 1u);
  EXPECT_EQ(second->waitsForProducer, 0u);
  EXPECT_EQ(f.at(r).passWord, 1u);  // the value was read
  // A marked read without the long-latency flag loses its mark and does not use up the group's
  // first read, so groupFirst can still keep its own.
  EXPECT_EQ(unflagged->waitsForProducer, 0u);
  EXPECT_EQ(unmarked->waitsForProducer, 0u);  // never marked: the group stays unread
  // Third read of the group's value, but the first that is both marked and flagged.
  EXPECT_EQ(groupFirst->waitsForProducer, 1u);
  EXPECT_EQ(groupSecond->waitsForProducer, 0u);
  EXPECT_EQ(store->waitsForProducer, 1u);  // ITMS is left alone
}

TEST(FirstReads, ProgramsOfMoreThanOneBlockAreLeftAloneAndAFailedSetChangesNothing) {
  {
    FirstReads f;
    f.c.blocks[3].valid = 1;
    // Unflagged on purpose: in a one-block program the pass would clear this mark, so a mark that
    // stays shows that nothing was done.
    ScInstruction* n = f.reader(kR, true, false);
    f.use(f.value(kR), n);
    ASSERT_EQ(scMarkFirstReads(f.c.state), kScOk);
    EXPECT_EQ(n->waitsForProducer, 1u);
  }
  FirstReads f;
  ScInstruction* n = f.reader(kR, true, false);
  f.use(f.value(kR), n);
  f.c.state->groupCounter = 1;
  qmtest::ScTestCompile::failFrom(1);
  EXPECT_EQ(scMarkFirstReads(f.c.state), kScOutOfMemory);
  // The failure setting is static and would outlast this test, so it is switched off before
  // anything else allocates.
  qmtest::ScTestCompile::failFrom(0);
  EXPECT_EQ(n->waitsForProducer, 1u);
}

}  // namespace
