// Blocks and control-flow edges of a phase: the IL split, the hardware
// split with issue groups and the window cut, the edges of every ending
// kind, loop nesting, unreachable blocks, the growth of the block array and
// its failures, and the blocks a real compile leaves.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/block_build.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "sm4_tokens.h"

namespace {

enum : uint32_t {
  kIf = 1, kIfCond = 3, kGuard = 4, kElse = 5, kLoopStart = 6, kLoopEnd = 7, kBreak = 10,
  kContinue = 11, kCase = 12, kDefault = 13, kSwitchBreak = 14, kCall = 15, kReturn = 17,
  kJumpTo = 20, kFinal = 21,
};
constexpr uint32_t kAlu = schw::kFmov;
constexpr uint32_t kSample = 0x80200F01;  // a SAMP-family word

// A compile of `phases` phases whose block arrays come from the test host
// (`slots` slots each), with node and IL records the test links itself.
struct Blocks {
  qmtest::ScTestCompile c;
  ScCompileState* state = c.state.get();
  std::unique_ptr<ScProgram> program{new ScProgram{}};
  std::vector<ScPhase> phases;
  std::vector<std::unique_ptr<ScIlInstruction>> il;

  explicit Blocks(uint32_t phaseCount = 1, uint32_t slots = 8) : phases(phaseCount) {
    EXPECT_EQ(scCreateScratch(state), kScOk);
    EXPECT_EQ(scChunkedArrayInit(&state->nodeArray, sizeof(ScInstruction), 64, state, 1), kScOk);
    state->program = program.get();
    state->phaseCount = phaseCount;
    program->phases = phases.data();
    program->loopsIntact = 1;
    for (uint32_t i = 0; i < phaseCount; ++i) {
      ScPhase& p = phases[i];
      p.label = i == 0 ? kScNone : i - 1;
      p.callerHead = p.calleeHead = -1;
      void* mem = nullptr;
      EXPECT_EQ(scAlloc(&c.host, slots * sizeof(ScBlock), &mem), kScOk);
      p.blocks = static_cast<ScBlock*>(mem);
      p.blockCount = slots;
    }
  }
  ~Blocks() {
    for (ScPhase& p : phases) scFree(&c.host, p.blocks);
    scFree(&c.host, program->callEdges);
  }

  ScPhase& phase(uint32_t i = 0) { return phases[i]; }
  ScBlock& block(uint32_t b, uint32_t ph = 0) { return phases[ph].blocks[b]; }

  // A node at the end of phase `ph`.
  ScInstruction* add(uint32_t opcode = kAlu, uint32_t kind = 0, uint32_t ph = 0) {
    ScInstruction* n = scNewInstructionNode(state);
    EXPECT_NE(n, nullptr);
    scInitInstructionNode(n);
    n->opcode = opcode;
    n->flowKind = kind;
    ScPhase& p = phases[ph];
    n->prev = p.last;
    if (p.last) p.last->next = n;
    else p.first = n;
    p.last = n;
    return n;
  }
  // A branch of `kind` to `target`, which gets the branch-target mark.
  ScInstruction* branch(uint32_t kind, ScInstruction* target = nullptr, uint32_t opcode = schw::kIb,
                        uint32_t ph = 0) {
    ScInstruction* n = add(opcode, kind, ph);
    if (target) aim(n, target);
    return n;
  }
  static void aim(ScInstruction* from, ScInstruction* to) {
    from->target = to;
    to->markFlags |= kScMarkBranchTarget;
  }

  ScIlInstruction* addIl(uint32_t opcode, uint32_t ph = 0) {
    il.emplace_back(new ScIlInstruction{});
    ScIlInstruction* r = il.back().get();
    r->opcode = opcode;
    ScPhase& p = phases[ph];
    r->prev = p.lastIl;
    if (p.lastIl) p.lastIl->next = r;
    else p.firstIl = r;
    p.lastIl = r;
    return r;
  }

  uint32_t build(uint32_t ph = 0, uint32_t windowed = 0) {
    const uint32_t st = scBuildPhaseBlocks(state, ph, windowed);
    return st != kScOk ? st : scBuildPhaseCfg(state, ph);
  }

  // Blocks 2 on: "first-last:kind" by node position, for messages and checks.
  std::vector<ScInstruction*> nodes(uint32_t ph = 0) {
    std::vector<ScInstruction*> out;
    for (ScInstruction* n = phases[ph].first; n; n = n == phases[ph].last ? nullptr : n->next)
      out.push_back(n);
    return out;
  }
  uint32_t realBlocks(uint32_t ph = 0) {
    uint32_t b = kScFirstBlock;
    while (b < phases[ph].blockCount && phases[ph].blocks[b].valid) ++b;
    return b - kScFirstBlock;
  }
  // The callee phases of `ph`'s call edges, newest first.
  std::vector<uint32_t> callees(uint32_t ph) {
    std::vector<uint32_t> out;
    for (int32_t e = phases[ph].calleeHead; e >= 0; e = program->callEdges[e].next)
      out.push_back(program->callEdges[e].phase);
    return out;
  }
  // The calling blocks of `ph`'s callee edges and of its callees' caller
  // edges back to it.
  std::vector<uint32_t> callSites(uint32_t ph) {
    std::vector<uint32_t> out;
    for (int32_t e = phases[ph].calleeHead; e >= 0; e = program->callEdges[e].next) {
      out.push_back(program->callEdges[e].callSite);
      for (int32_t r = phases[program->callEdges[e].phase].callerHead; r >= 0;
           r = program->callEdges[r].next)
        if (program->callEdges[r].phase == ph) out.push_back(program->callEdges[r].callSite);
    }
    return out;
  }
};

struct Edges {
  int32_t s0, s1;
};
void expectEdges(Blocks& t, const std::vector<Edges>& want, uint32_t ph = 0) {
  ASSERT_EQ(t.realBlocks(ph), want.size());
  for (uint32_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i + 2));
    EXPECT_EQ(t.block(i + 2, ph).succ[0], want[i].s0);
    EXPECT_EQ(t.block(i + 2, ph).succ[1], want[i].s1);
  }
}
bool hasPred(const ScBlock& b, int32_t from) {
  for (int32_t p : b.pred)
    if (p == from) return true;
  return false;
}

// ---- IL blocks ----------------------------------------------------------------------------

TEST(IlBlocks, SplitsAroundFlowAndKeepsTheMainProgramsFinalReturnInItsBlock) {
  Blocks t(2);
  t.state->functionBodyBase = 0;
  // Main: mov if mov else call endif mov ret.
  const uint32_t main[] = {kScIl4Mov, kScIl4If,    kScIl4Mov, kScIl4Else,
                           kScIl4Call, kScIl4Endif, kScIl4Mov, kScIl4Ret};
  for (uint32_t op : main) t.addIl(op);
  t.il[4]->slot[0].index = 0;  // calls the subroutine of label 0, phase 1
  // The subroutine: mov ret.
  t.addIl(kScIl4Mov, 1);
  t.addIl(kScIl4Ret, 1);
  t.phase(0).flags = t.phase(1).flags = kScPhaseBlocksBuilt;
  ASSERT_EQ(scBuildIlPhaseBlocks(t.state, 0), kScOk);
  ASSERT_EQ(scBuildIlPhaseBlocks(t.state, 1), kScOk);

  // [mov if] [mov] [else] [call] [endif mov ret]: the if and call blocks
  // end in their transfers, the block cut before else takes the else's
  // jump, and the final ret stays in the last block.
  struct Want {
    uint32_t first, last, kind;
  } want[] = {{0, 1, kIfCond}, {2, 2, kElse}, {3, 3, 0}, {4, 4, kCall}, {5, 7, kReturn}};
  ASSERT_EQ(t.realBlocks(0), 5u);
  EXPECT_EQ(t.phase(0).realBlocks, 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const ScBlock& b = t.block(i + 2);
    EXPECT_EQ(b.firstIl, t.il[want[i].first].get());
    EXPECT_EQ(b.lastIl, t.il[want[i].last].get());
    EXPECT_EQ(b.kind, want[i].kind);
    for (uint32_t k = want[i].first; k <= want[i].last; ++k) EXPECT_EQ(t.il[k]->blockIndex, i + 2);
  }
  EXPECT_EQ(t.callees(0), std::vector<uint32_t>{1});
  EXPECT_FALSE(t.phase(0).flags & kScPhaseBlocksBuilt);

  // The subroutine's ret opens a block of its own.
  ASSERT_EQ(t.realBlocks(1), 2u);
  EXPECT_EQ(t.block(2, 1).kind, 0u);
  EXPECT_EQ(t.block(3, 1).firstIl, t.il[9].get());
  EXPECT_EQ(t.block(3, 1).kind, kReturn);
  EXPECT_EQ(t.il[9]->phaseIndex, 1u);
}

TEST(IlBlocks, EndingKindsOfIlOpcodes) {
  ScIlInstruction il{};
  struct Case {
    uint32_t opcode, type0, type1, kind;
  } cases[] = {
      {0x28, 0, 0, kIf},          {0x29, 2, 2, 2},         {0x29, 2, 0, kIfCond},
      {kScIl4If, 0, 0, kIfCond},  {kScIl4Loop, 0, 0, kLoopStart}, {0x27, 0, 0, 9},
      {0x83, 0, 0, kBreak},       {0x70, 0, 0, kContinue}, {0x97, 0, 0, kCase},
      {0x8A, 0, 0, kDefault},     {0x85, 0, 0, 16},        {0xBF, 0, 0, kReturn},
      {kScIl4Mov, 0, 0, 0},
  };
  for (const Case& k : cases) {
    il.opcode = k.opcode;
    il.slot[0].type = k.type0;
    il.slot[1].type = k.type1;
    EXPECT_EQ(scIlBlockEndingKind(&il), k.kind) << std::hex << k.opcode;
  }
}

TEST(IlBlocks, OneInstructionIsOneBlockFollowedByAnEndSlot) {
  Blocks t(2);
  t.addIl(kScIl4Ret, 1);
  t.block(3, 1).valid = 1;  // left by an earlier build
  ASSERT_EQ(scBuildIlPhaseBlocks(t.state, 1), kScOk);
  EXPECT_EQ(t.realBlocks(1), 1u);
  EXPECT_EQ(t.block(2, 1).kind, kReturn);
  EXPECT_EQ(t.block(3, 1).valid, 0u);
}

// ---- hardware blocks ----------------------------------------------------------------------

TEST(HwBlocks, OneInstructionIsOneBlockLinkedFromEntryToExit) {
  Blocks t;
  ScInstruction* n = t.add(kSample);
  ASSERT_EQ(t.build(), kScOk);
  ASSERT_EQ(t.realBlocks(), 1u);
  EXPECT_EQ(t.block(2).first, n);
  EXPECT_EQ(t.block(2).last, n);
  EXPECT_EQ(t.block(3).valid, 0u);
  EXPECT_EQ(t.block(0).succ[0], 2);
  EXPECT_EQ(t.block(2).succ[0], int32_t(kScExitBlock));
  EXPECT_TRUE(hasPred(t.block(2), 0));
  EXPECT_TRUE(hasPred(t.block(1), 2));
  EXPECT_EQ(t.phase().samples, 1u);
  EXPECT_EQ(t.block(0).propFlagsOut, 1u) << "the entry sees the sampling that follows";
  EXPECT_TRUE(t.phase().flags & kScPhaseBlocksBuilt);
}

TEST(HwBlocks, AnIssueGroupAfterABranchStaysInTheBranchsBlock) {
  Blocks t;
  ScInstruction* a = t.add();
  ScInstruction* b = t.add(schw::kIb, kGuard);
  ScInstruction* partner = t.add();
  ScInstruction* after = t.add();
  b->groupFlags |= kScGroupNext;
  ASSERT_EQ(t.build(), kScOk);
  ASSERT_EQ(t.realBlocks(), 2u);
  EXPECT_EQ(t.block(2).first, a);
  EXPECT_EQ(t.block(2).last, partner);
  EXPECT_EQ(t.block(3).first, after);
  EXPECT_EQ(partner->blockIndex, 2u);
}

TEST(HwBlocks, WindowedBuildCutsLongRunsIntoNumberedPieces) {
  Blocks t;
  std::vector<ScInstruction*> n;
  for (int i = 0; i < 60; ++i) n.push_back(t.add());
  for (int i = 0; i < 60; ++i) n[i]->ilIndex = i;
  for (int i = 0; i < 1100; ++i) n.push_back(t.add());  // made by later passes: ordinal -1
  ScInstruction* barrier = t.add();
  barrier->ilIndex = 200;
  ScInstruction* noCut = t.add();
  noCut->ilIndex = 900;
  noCut->blockMarks = 0;  // a node that may not open a window

  ASSERT_EQ(t.build(0, 0), kScOk);
  EXPECT_EQ(t.realBlocks(), 1u) << "the first build cuts no windows";

  ASSERT_EQ(t.build(0, 1), kScOk);
  // 28 ordinals from 0, 28 from 28, 4; then -1 runs of 500, 500, 100; then
  // the translated node with the node it may not be cut from.
  struct Want {
    size_t first, last;
    uint32_t piece;
  } want[] = {{0, 27, 0},     {28, 55, 1},     {56, 59, 2},     {60, 559, 3},
              {560, 1059, 4}, {1060, 1159, 5}, {1160, 1161, 6}};
  ASSERT_EQ(t.realBlocks(), 7u);
  for (uint32_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t.block(i + 2).first, n.size() > want[i].first ? n[want[i].first] : barrier);
    EXPECT_EQ(t.block(i + 2).windowPiece, want[i].piece);
    EXPECT_EQ(t.block(i + 2).succ[0], i + 1 < 7 ? int32_t(i + 3) : int32_t(kScExitBlock));
  }
  EXPECT_EQ(t.block(4).last, n[59]);
  EXPECT_EQ(t.block(8).last, noCut);
  EXPECT_GT(t.phase().blockCount, 9u);
  EXPECT_EQ(t.block(3).changed, 0u) << "each piece holds nodes of the one earlier block";
  ASSERT_EQ(t.build(0, 0), kScOk);
  EXPECT_EQ(t.block(2).changed, 1u) << "the block gathers the pieces again";
}

// ---- ending kinds -------------------------------------------------------------------------

TEST(HwCfg, IfElseBlocksBranchAndJoin) {
  Blocks t;
  t.add();
  ScInstruction* ifb = t.branch(kIfCond);
  t.add();
  ScInstruction* elseJump = t.branch(kElse);
  ScInstruction* elseBody = t.add();
  ScInstruction* join = t.add();
  Blocks::aim(ifb, elseBody);
  Blocks::aim(elseJump, join);
  ASSERT_EQ(t.build(), kScOk);
  // [x if] [then else-jump] [else body] [join]
  expectEdges(t, {{3, 4}, {5, -1}, {5, -1}, {1, -1}});
  EXPECT_EQ(ifb->targetBlock, 4);
  EXPECT_EQ(elseJump->targetBlock, 5);
  EXPECT_TRUE(hasPred(t.block(5), 3));
  EXPECT_TRUE(hasPred(t.block(5), 4));
}

// A loop whose body breaks and continues under guards:
//   b2 [head]  b3 [guard]  b4 [break]  b5 [x guard]  b6 [continue]  b7 [y]
//   b8 [close back]  b9 [after]
struct LoopProgram {
  Blocks t;
  ScInstruction *head, *brk, *close, *back, *after;
  explicit LoopProgram(uint32_t backOpcode) {
    head = t.branch(kLoopStart);
    ScInstruction* g1 = t.branch(kGuard);
    brk = t.branch(kBreak);
    ScInstruction* x = t.add();
    ScInstruction* g2 = t.branch(kGuard);
    ScInstruction* cont = t.branch(kContinue);
    ScInstruction* y = t.add();
    close = t.add();
    back = t.branch(kLoopEnd, head, backOpcode);
    after = t.add();
    Blocks::aim(head, after);
    Blocks::aim(g1, x);
    Blocks::aim(brk, after);
    brk->auxTarget = close;
    Blocks::aim(g2, y);
    Blocks::aim(cont, close);
  }
};

TEST(HwCfg, LoopWithBreakAndContinueNestsItsBody) {
  LoopProgram l(schw::kIb);
  Blocks& t = l.t;
  ASSERT_EQ(t.build(), kScOk);
  expectEdges(t, {{3, 9}, {4, 5}, {9, -1}, {6, 7}, {8, -1}, {8, -1}, {2, -1}, {1, -1}});
  const uint32_t depth[] = {0, 1, 1, 1, 1, 1, 1, 0};
  for (uint32_t b = 2; b < 10; ++b) EXPECT_EQ(t.block(b).loopDepth, depth[b - 2]) << b;
  EXPECT_EQ(t.block(2).hasBreak, 1u);
  // Chains: b3..b8 under the loop (b8 last), b2 and b9 under the entry.
  EXPECT_EQ(t.block(2).lastChained, 8);
  EXPECT_EQ(t.block(8).prevChained, 7);
  EXPECT_EQ(t.block(3).prevChained, -1);
  EXPECT_EQ(t.block(5).enclosingLoop, 2);
  EXPECT_EQ(t.block(0).lastChained, 9);
  EXPECT_EQ(t.block(9).prevChained, 2);
  EXPECT_EQ(t.block(9).enclosingLoop, 0);
  EXPECT_EQ(t.block(2).enclosingLoop, 0);
}

TEST(HwCfg, LoopEndsTestingTheMaskFallThroughAndConditionalFlowSendsBreaksToTheClose) {
  LoopProgram l(schw::kIfAny);
  Blocks& t = l.t;
  t.program->flowFlag = 1;
  ASSERT_EQ(t.build(), kScOk);
  EXPECT_EQ(l.brk->target, l.close);
  EXPECT_EQ(t.block(4).succ[0], 8) << "the break leads to the loop's close";
  EXPECT_EQ(t.block(8).succ[0], 9);
  EXPECT_EQ(t.block(8).succ[1], 2);
}

// A close that always branches back never leaves the loop: with conditional
// flow a break sent there would run the loop again, so it keeps its exit.
TEST(HwCfg, ConditionalFlowKeepsTheExitOfABreakWhoseCloseAlwaysGoesBack) {
  LoopProgram l(schw::kIb);
  Blocks& t = l.t;
  t.program->flowFlag = 1;
  ASSERT_EQ(t.build(), kScOk);
  EXPECT_EQ(l.brk->target, l.after);
  EXPECT_EQ(t.block(4).succ[0], 9) << "the break leaves the loop";
  EXPECT_EQ(t.block(8).succ[0], 2);
  EXPECT_EQ(t.block(8).succ[1], -1);
}

TEST(HwCfg, SwitchCasesDefaultAndBreak) {
  Blocks t;
  ScInstruction* test = t.branch(kCase);
  ScInstruction* dflt = t.branch(kDefault);
  ScInstruction* caseBody = t.add();
  ScInstruction* brk = t.branch(kSwitchBreak);
  ScInstruction* dfltBody = t.add();
  ScInstruction* end = t.add();
  Blocks::aim(test, caseBody);
  Blocks::aim(dflt, dfltBody);
  Blocks::aim(brk, end);
  ASSERT_EQ(t.build(), kScOk);
  // [case test] [default jump] [case body, break] [default body] [end]
  expectEdges(t, {{3, 4}, {5, -1}, {6, -1}, {6, -1}, {1, -1}});
}

TEST(HwCfg, CallsEnterOneEdgePerTargetAndReturnsReachTheFinalJump) {
  Blocks t(3);
  ScInterface iface{};
  iface.tableCount = 2;
  ScFunctionTable tables[2] = {{1, 0, 1}, {1, 1, -1}};
  ScFunctionBody bodies[2] = {{1, 0, -1}, {2, 0, -1}};
  t.state->interfaces = &iface;
  t.state->interfaceCapacity = 1;
  t.state->functionTables = tables;
  t.state->functionTableCapacity = 2;
  t.state->functionBodies = bodies;
  t.state->functionBodyCapacity = 2;

  t.add();
  ScInstruction* call = t.add(schw::kIbl, kCall);
  call->interfaceIndex = call->interfaceSlot = 0;
  ScInstruction* ret = t.add(schw::kBlr, kReturn);
  t.add();
  t.add(schw::kJump, kFinal);
  ASSERT_EQ(t.build(), kScOk);
  // [x] [call] [ret] [y final]
  expectEdges(t, {{3, -1}, {4, -1}, {5, -1}, {1, -1}});
  EXPECT_EQ(call->blockIndex, 3u);
  EXPECT_EQ(ret->blockIndex, 4u);
  EXPECT_EQ(t.callees(0), (std::vector<uint32_t>{2, 1}));
  // Both edges, and the callees' edges back, name the call's block.
  EXPECT_EQ(t.callSites(0), (std::vector<uint32_t>{3, 3, 3, 3}));

  // In a subroutine the call that opens a block notes a return two ahead.
  t.add(kAlu, 0, 1);
  ScInstruction* sub = t.add(schw::kIbl, kCall, 1);
  sub->interfaceIndex = sub->interfaceSlot = 0;
  t.add(kAlu, 0, 1);
  t.add(schw::kBlr, kReturn, 1);
  ASSERT_EQ(t.build(1), kScOk);
  EXPECT_TRUE(sub->blockMarks & kScBlockMarkReturnTwoAhead);
  EXPECT_EQ(sub->blockIndex, 3u);
  for (uint32_t site : t.callSites(1)) EXPECT_EQ(site, 3u);
  // [x] [call] [y] [ret]: without a final jump the return leads to the exit.
  expectEdges(t, {{3, -1}, {4, -1}, {5, -1}, {1, -1}}, 1);
}

// ---- unreachable blocks -------------------------------------------------------------------

TEST(HwCfg, UnreachableBlocksAreDeletedAndLeaveTheirSuccessors) {
  Blocks t;
  ScInstruction* jump = t.branch(kJumpTo, nullptr, schw::kB);
  ScInstruction* loopBody = t.add();
  ScInstruction* back = t.branch(kLoopEnd, loopBody, schw::kIfAny);
  ScInstruction* after = t.add();
  Blocks::aim(jump, after);
  ASSERT_EQ(t.build(), kScOk);
  ASSERT_EQ(t.realBlocks(), 3u);
  EXPECT_EQ(t.block(3).skip, 1u);
  EXPECT_EQ(t.block(3).valid, 1u);
  EXPECT_EQ(t.block(3).first, nullptr);
  EXPECT_EQ(t.block(3).succ[0], 4) << "a deleted block keeps its successor slots";
  EXPECT_FALSE(hasPred(t.block(4), 3));
  EXPECT_FALSE(hasPred(t.block(3), 3));
  EXPECT_TRUE(hasPred(t.block(4), 2));
  EXPECT_EQ(t.block(2).skip | t.block(4).skip, 0u);
  EXPECT_EQ(t.program->loopsIntact, 0u);
  EXPECT_EQ(t.nodes(), (std::vector<ScInstruction*>{jump, after}));
  (void)back;
}

// ---- growth and failures ------------------------------------------------------------------

TEST(BlockArrays, GrowBeyondTheirSlotsAndFailCleanlyWhenTheHostRefuses) {
  constexpr uint32_t kBranches = 10;
  auto program = [](Blocks& t) {
    for (uint32_t i = 0; i < kBranches; ++i) t.branch(kGuard);
    t.add();
    for (uint32_t i = 0; i < kBranches; ++i) t.addIl(kScIl4If);
    t.addIl(kScIl4Mov);
  };
  {
    Blocks t(1, 4);
    program(t);
    ASSERT_EQ(scBuildIlPhaseBlocks(t.state, 0), kScOk);
    EXPECT_EQ(t.realBlocks(), kBranches + 1);
    ASSERT_EQ(t.build(), kScOk);
    EXPECT_EQ(t.realBlocks(), kBranches + 1);
    EXPECT_EQ(t.phase().realBlocks, kBranches + 1);
    EXPECT_EQ(t.phase().blockCount, 4u + 64u);
    EXPECT_EQ(t.block(kBranches + 2).succ[0], int32_t(kScExitBlock));
  }
  for (bool il : {true, false}) {
    SCOPED_TRACE(il ? "IL build" : "hardware build");
    Blocks t(1, 4);
    program(t);
    t.c.failFrom(1);
    EXPECT_EQ(il ? scBuildIlPhaseBlocks(t.state, 0) : scBuildPhaseBlocks(t.state, 0, 0),
              kScOutOfMemory);
    EXPECT_EQ(t.phase().blockCount, 4u);
  }
}

TEST(BlockArrays, ACfgWithoutItsWorkArrayAddsOnlyTheEntryEdge) {
  Blocks t;
  ScInstruction* a = t.branch(kGuard);
  Blocks::aim(a, t.add());
  ASSERT_EQ(scBuildPhaseBlocks(t.state, 0, 0), kScOk);
  t.c.failFrom(1);
  EXPECT_EQ(scBuildPhaseCfg(t.state, 0), kScOutOfMemory);
  EXPECT_EQ(t.block(0).succ[0], 2);
  for (uint32_t b = 2; b < 4; ++b) {
    EXPECT_EQ(t.block(b).succ[0], -1);
    EXPECT_EQ(t.block(b).succ[1], -1);
    EXPECT_EQ(t.block(b).skip, 0u);
  }
}

// ---- a real compile -----------------------------------------------------------------------

// The blocks after the first control-flow build, as the compile left them.
struct SeenBlocks {
  uint32_t blocks = 0, branches = 0, mismatched = 0, deleted = 0, backEdges = 0;
  std::string faults;
};
SeenBlocks* gSeenBlocks = nullptr;

uint32_t captureBlocks(ScCompileState* s) {
  SeenBlocks& seen = *gSeenBlocks;
  ScPhase& p = s->program->phases[0];
  for (uint32_t b = 2; b < p.blockCount && p.blocks[b].valid; ++b) {
    const ScBlock& blk = p.blocks[b];
    ++seen.blocks;
    if (blk.skip) ++seen.deleted;
    const ScInstruction* last = blk.last;
    if (!last || !last->target || scIsCallOrReturn(blk.kind)) continue;
    ++seen.branches;
    const int32_t to = int32_t(last->target->blockIndex);
    if (to <= int32_t(b)) ++seen.backEdges;
    if (blk.succ[0] != to && blk.succ[1] != to) {
      ++seen.mismatched;
      seen.faults += "block " + std::to_string(b) + " misses its target " + std::to_string(to) + "\n";
    }
    if (blk.succ[1] >= 0 && blk.succ[0] != int32_t(b + 1)) {
      ++seen.mismatched;
      seen.faults += "block " + std::to_string(b) + " does not fall through\n";
    }
  }
  return scFixupRcpRsqMoves(s);
}

TEST(BlockCompile, AnSm4VertexProgramsBlocksFollowItsBranches) {
  using namespace sm4t;
  auto out = [](uint32_t mask) -> uint32_t { return reg4(kOutput).mask(mask); };
  auto in = []() -> uint32_t { return reg4(kInput).swizzle(0, 1, 2, 3); };
  constexpr uint32_t kPosition = 1, kNonZero = 1u << 7;
  const uint32_t v1x = reg4(kInput).select(0), v1y = reg4(kInput).select(1);
  Program vs(version(kVertex, 4, 0));
  vs.add({ilOpcode(kScIl4DclInput, 3), reg4(kInput).mask(0xF), 0,
          ilOpcode(kScIl4DclInput, 3), reg4(kInput).mask(0xF), 1,
          ilOpcode(kScIl4DclOutputSiv, 4), out(0xF), 0, kPosition,
          ilOpcode(kScIl4If, 3, kNonZero), v1x, 1,
          ilOpcode(kScIl4Mov, 5), out(0xF), 0, in(), 1,
          ilOpcode(kScIl4Else, 1),
          ilOpcode(kScIl4Mov, 5), out(0xF), 0, in(), 0,
          ilOpcode(kScIl4Endif, 1),
          ilOpcode(kScIl4Loop, 1),
          ilOpcode(kScIl4Breakc, 3, kNonZero), v1y, 1,
          ilOpcode(kScIl4Endloop, 1)});
  SeenBlocks seen;
  gSeenBlocks = &seen;
  ScCompileSteps steps = kScDefaultCompileSteps;
  steps.fixupRcpRsqMoves = captureBlocks;
  scSetCompileStepsForTest(&steps);
  qmtest::ScTestCompile c;
  auto shader = std::make_unique<ScCompiledShader>();
  const int32_t status = c.compileTokens(vs.finish(), shader.get());
  scSetCompileStepsForTest(nullptr);
  c.releaseCompile(shader.get());
  gSeenBlocks = nullptr;

  EXPECT_EQ(status, 0);
  // if, else jump, loop head, breakc's guard and break, back-branch.
  EXPECT_EQ(seen.branches, 6u) << seen.faults;
  EXPECT_EQ(seen.mismatched, 0u) << seen.faults;
  EXPECT_EQ(seen.backEdges, 1u) << seen.faults;
  EXPECT_EQ(seen.deleted, 0u);
  EXPECT_GE(seen.blocks, 7u);
}

}  // namespace
