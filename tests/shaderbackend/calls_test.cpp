// Subroutine calls and returns: the link-register save and restore of each
// kind of calling phase, the conditional and guarded branches, the aL
// hand-over of SM1-3 loops, interface calls, the returns of each stage, and
// a failed step failing the handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "int_lowering_fixture.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/lowering/calls.h"
#include "shaderbackend/lowering/decoders.h"

namespace {

using namespace lowtest;
using namespace schw;

constexpr uint32_t kLabelType = 18, kBankConstant = 43, kBoolBank = 16;
constexpr uint32_t kSm5Vertex = 0xFFFE0500, kSm4Geometry = 0xFFFD0400, kSm5Hull = 0xFFFC0500;
constexpr uint32_t kPlaceholder = 4096;
constexpr uint32_t kAlways = 7, kLt = 4, kEq = 2, kNe = 5;

// A compile whose program has `count` phases, phase i under label i.
struct Calls : Lowering {
  // Owned by the fixture; the program gets a bare pointer to the elements, so the vector must not
  // be resized after the constructor.
  std::vector<ScPhase> phases;

  explicit Calls(uint32_t version = kSm4Vertex, uint32_t count = 3) : Lowering(version, 17, 64) {
    phases.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      phases[i] = ScPhase{};
      phases[i].label = i;
      // -1 means that the phase has no loop-counter slot yet; an SM3 call inside a loop gives it
      // one.
      phases[i].loopReg = -1;
      phases[i].linkSaveReg = kScNone;
    }
    program->phases = phases.data();
    state->phaseCount = count;
    // With e = 1 the stack offset 4e - 4 is 0; the test of the recursive save sets another value.
    state->recursionBase = 1;
  }
  // Lowering a call grows tables that hang off the state, so they are released together with the
  // fixture.
  ~Calls() {
    qmtest::scTestFree(state->interfaces);
    qmtest::scTestFree(state->functionTables);
    qmtest::scTestFree(state->functionBodies);
  }
  // Makes phase p the one being translated.
  ScPhase& in(uint32_t p) {
    program->currentPhase = p;
    return phases[p];
  }
  // The major version is the second-lowest byte of the version word, for example 5 in 0xFFFE0500;
  // calls and returns have separate opcodes up to 3 and from 4 on.
  bool sm4() const { return (state->versionWord >> 8 & 0xFF) > 3; }
  ScIlInstruction* call(uint32_t label) {
    return op(sm4() ? kScIl4Call : kScIl3Call, {reg(kLabelType, label)});
  }
  ScIlInstruction* ret() { return op(sm4() ? kScIl4Ret : kScIl3Ret); }
};

// Looks at the low sixteen bits only, so opcodes that differ in the upper half count alike; both
// ends of the range belong to it.
bool isOutputWrite(const ScInstruction* n) {
  const uint32_t key = n->opcode & 0xFFFF;
  return key >= 0x1800 && key <= 0x180d;
}

bool guarded(const ScInstruction* n) {
  for (const ScGuard& g : n->predicates)
    if (g.predUsed) return true;
  return false;
}

// The nodes of one opcode.
std::vector<ScInstruction*> only(const std::vector<ScInstruction*>& nodes, uint32_t opcode) {
  std::vector<ScInstruction*> out;
  for (ScInstruction* n : nodes)
    if (n->opcode == opcode) out.push_back(n);
  return out;
}

// An unconditional branch has nothing to compare, yet both its sources are filled, with component
// 0 of temporary 4096.
void expectPlaceholders(const ScInstruction* n) {
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(n->src[i].kind, kScKindGeneral) << "source " << i;
    EXPECT_EQ(n->src[i].reg, tempId(kPlaceholder, 0)) << "source " << i;
  }
}

// ---- the link register across a call ----------------------------------------------------

TEST(CallLowering, TheCallerKindDecidesHowTheLinkRegisterIsKept) {
  // The main program calls without saving anything. A subroutine would lose its own return address
  // to the inner call, so it copies the link register out before and back after, using a temporary
  // that depends on whether the depth is known. A recursive one cannot use a fixed temporary, as
  // the inner run of the same phase would overwrite it, and goes through the stack.
  struct Case {
    const char* what;
    uint32_t phase;
    uint8_t flags;
    int32_t maxDepth;
    std::vector<uint32_t> ops;
    uint32_t saveTemp;  // the temporary the link register waits in, 0 none
  } cases[] = {
      {"main program", 0, 0, 0, {kIbl}, 0},
      {"subroutine of known depth 2", 1, 0, 2, {kMov, kIbl, kMov}, 5474},
      {"subroutine of unbounded depth", 1, 0, -1, {kMov, kIbl, kMov}, 5536},
      {"recursive subroutine", 1, kScPhaseRecursive, -1,
       {kIsubi, kMov, kItms, kIaddi, kIbl, kIsubi, kIsubi, kItml, kMov}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Calls f;
    // Added to the label: 5 + 2 = 7 is the entry the call must name.
    f.state->interfaceBase = 5;
    ScPhase& p = f.in(k.phase);
    p.flags = k.flags;
    p.maxDepth = k.maxDepth;
    ASSERT_EQ(f.lower(f.call(2)), 1);
    const std::vector<ScInstruction*> n = f.nodes();
    ASSERT_EQ(f.opcodes(), k.ops);
    for (const ScInstruction* x : n) EXPECT_TRUE(x->markFlags & kScMarkLaneExchange);
    const ScInstruction* ibl = only(n, kIbl)[0];
    EXPECT_EQ(ibl->condition, kAlways);
    EXPECT_EQ(ibl->flowKind, kScFlowCall);
    EXPECT_EQ(ibl->interfaceIndex, 7u) << "the label's interface entry";
    EXPECT_EQ(ibl->interfaceSlot, 0u);
    expectPlaceholders(ibl);
    ASSERT_NE(f.state->interfaces, nullptr);
    EXPECT_EQ(f.state->interfaces[7].tableCount, 1u);
    if (k.saveTemp) {
      // In the three-node sequence n[0] copies the link register out, n[1] is the call and n[2]
      // copies it back from the same temporary.
      EXPECT_EQ(n[0]->dst.reg, tempId(k.saveTemp, 0));
      EXPECT_EQ(n[0]->src[0].kind, kScKindFixed62);
      EXPECT_EQ(n[2]->dst.kind, kScKindFixed62);
      EXPECT_EQ(n[2]->src[0].reg, tempId(k.saveTemp, 0));
    }
  }
}

// The recursive save: the link register goes to the stack at the nesting
// counter less 4e - 4, the counter counts the call, and after the call the
// counter comes down and the link register is loaded back from the same place.
TEST(CallLowering, ARecursivePhaseKeepsItsLinkRegisterOnTheStack) {
  Calls f;
  f.state->recursionBase = 3;
  f.in(1).flags = kScPhaseRecursive;
  f.phases[1].maxDepth = -1;
  ASSERT_EQ(f.lower(f.call(2)), 1);
  const std::vector<ScInstruction*> n = f.nodes();
  // The nine nodes are: address from the counter, copy of the link register, store, counter up,
  // call, counter down, address again, load, and move back to the link register.
  ASSERT_EQ(n.size(), 9u);
  const uint32_t depth = f.program->callDepthReg;
  ASSERT_NE(depth, 0u);
  EXPECT_EQ(f.program->callTemp, depth) << "the leading MOVIMM zeroes the counter";
  EXPECT_TRUE(f.state->stateFlags & kScStateRegisterStack);
  const uint32_t address = n[0]->dst.reg;
  EXPECT_EQ(n[0]->src[0].reg, tempId(depth, 0));
  EXPECT_EQ(n[0]->src[1].kind, kScKindImmediate);
  EXPECT_EQ(n[0]->src[1].reg, 8u) << "4e - 4 with e = 3";
  const ScInstruction* store = n[2];
  EXPECT_EQ(store->dst.reg, address);
  EXPECT_EQ(store->src[0].reg, n[1]->dst.reg) << "stores the copied link register";
  EXPECT_EQ(store->src[1].kind, kScKindImmediate);
  EXPECT_EQ(store->src[1].reg, 0u);
  EXPECT_EQ(n[3]->dst.reg, tempId(depth, 0));
  EXPECT_EQ(n[3]->src[1].reg, 1u);
  EXPECT_EQ(n[5]->dst.reg, tempId(depth, 0));
  EXPECT_EQ(n[5]->src[1].reg, 1u);
  // The counter must come down before the address is formed again; only then does counter - 8 name
  // the slot that the store used.
  EXPECT_EQ(n[6]->dst.reg, address);
  EXPECT_EQ(n[6]->src[1].reg, 8u);
  const ScInstruction* load = n[7];
  EXPECT_EQ(load->src[0].reg, address);
  EXPECT_EQ(n[8]->dst.kind, kScKindFixed62);
  EXPECT_EQ(n[8]->src[0].reg, load->dst.reg);
  EXPECT_FALSE(guarded(store));
  EXPECT_FALSE(guarded(load));
  // New stack accesses go to the front of the chain, so the load, emitted last, is its head and
  // leads to the store.
  EXPECT_EQ(f.program->offsetList, load) << "both are on the stack chain";
  EXPECT_EQ(load->flowChain, store);

  // A second call of the phase counts on the same register.
  ASSERT_EQ(f.lower(f.call(1)), 1);
  EXPECT_EQ(f.program->callDepthReg, depth);
}

// ---- the branch ---------------------------------------------------------------------------

TEST(CallLowering, CallnzBranchesOnTheBooleanOrItsNegation) {
  // The boolean is moved to a temporary and compared with 0: the plain form calls on unequal, the
  // negated one on equal. Applying the modifier to the move as well would negate twice.
  struct Case {
    uint32_t modifier;
    uint32_t condition;
  } cases[] = {{kScModNone, kNe}, {kScModNot, kEq}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.modifier);
    Calls f(kSm3Vertex);
    ScIlOperand b0 = reg(kBankConstant, 0);  // b0 as the source legalisation leaves it
    b0.index0 = kBoolBank;
    b0.modifier = k.modifier;
    ScIlInstruction* il = f.op(kScIl3Callnz, {reg(kLabelType, 1), b0});
    ASSERT_EQ(f.lower(il), 1);
    ASSERT_EQ(f.opcodes(), (std::vector<uint32_t>{kFmov, kIbl}));
    const std::vector<ScInstruction*> n = f.nodes();
    EXPECT_EQ(n[0]->src[0].kind, kScKindConstant);
    EXPECT_EQ(n[0]->src[0].modifier, kScHwModNone) << "the negation is in the condition";
    const ScInstruction* ibl = n[1];
    EXPECT_EQ(ibl->condition, k.condition);
    EXPECT_EQ(ibl->flowKind, kScFlowCallIndirect);
    EXPECT_EQ(ibl->src[0].reg, n[0]->dst.reg);
    EXPECT_EQ(ibl->src[1].kind, kScKindImmediate);
    EXPECT_EQ(ibl->src[1].reg, 0u);
    EXPECT_EQ(f.program->flowFlag, 1u);
  }
}

// A phase that calls too deep calls only while the nesting is below 32; a
// callee key beyond the labels is called unguarded.
TEST(CallLowering, APhaseThatCallsTooDeepGuardsItsCallsByTheNesting) {
  // The key is the interface base plus label 1: 4094 gives 4095, still guarded, while 4095 gives
  // 4096, the first one beyond the labels.
  struct Case {
    uint32_t interfaceBase;
    uint32_t condition;
  } cases[] = {{0, kLt}, {4094, kLt}, {4095, kAlways}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.interfaceBase);
    Calls f;
    f.state->interfaceBase = k.interfaceBase;
    f.in(0).flags = kScPhaseCallsTooDeep;
    ASSERT_EQ(f.lower(f.call(1)), 1);
    ASSERT_EQ(f.opcodes(), std::vector<uint32_t>{kIbl});
    const ScInstruction* ibl = f.nodes()[0];
    EXPECT_EQ(ibl->condition, k.condition);
    if (k.condition == kAlways) {
      expectPlaceholders(ibl);
      EXPECT_FALSE(f.program->flagByte & kScProgramNestingGuard);
      continue;
    }
    ASSERT_NE(f.program->callDepthReg, 0u);
    EXPECT_EQ(ibl->src[0].reg, tempId(f.program->callDepthReg, 0));
    EXPECT_EQ(ibl->src[1].kind, kScKindImmediate);
    EXPECT_EQ(ibl->src[1].reg, kScCallNestingLimit);
    EXPECT_TRUE(f.program->flagByte & kScProgramNestingGuard);
  }
}

// SM1-3 calls inside a loop hand aL over in component w of the callee's
// loop-counter temporary; each callee keeps the slot it got first.
TEST(CallLowering, Sm3CallsInsideALoopHandTheLoopCounterOver) {
  struct Case {
    uint32_t version;
    uint32_t headKind;  // 6 loop, 8 rep
    // Only the SM3 loop has a counter to hand over; a rep loop has none, and the SM4 calls pass
    // nothing.
    bool handOver;
  } cases[] = {{kSm3Vertex, 6, true}, {kSm3Vertex, 8, false}, {kSm4Vertex, 6, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.version << " head " << k.headKind);
    Calls f(k.version);
    // A hand-made loop head on the loop stack puts the calls inside a loop without lowering one.
    ScInstruction head{};
    head.flowKind = k.headKind;
    f.program->loopStack[0].head = &head;
    f.program->loopDepth = 1;
    f.phases[0].loopReg = 0;  // the loop's own counter
    // Slot 0 is taken by the loop, so the callees get 1 and 2 in the order of their first call,
    // and the second call of label 1 gets 1 again.
    f.program->loopCounterCount = 1;
    for (const uint32_t label : {1u, 2u, 1u}) ASSERT_EQ(f.lower(f.call(label)), 1);
    const std::vector<ScInstruction*> moves = only(f.nodes(), kFmov);
    if (!k.handOver) {
      EXPECT_TRUE(moves.empty());
      EXPECT_EQ(f.phases[1].loopReg, -1);
      continue;
    }
    ASSERT_EQ(moves.size(), 3u);
    const uint32_t slots[] = {1, 2, 1};
    for (size_t i = 0; i < 3; ++i) {
      // A slot lies 64 temporaries from the next: slot 2 is at the base plus 128. The caller's own
      // slot is 0, hence the plain base as the source.
      EXPECT_EQ(moves[i]->dst.reg, tempId(kScLoopHandOverTemp + 64 * slots[i], 3)) << i;
      EXPECT_EQ(moves[i]->src[0].reg, tempId(kScLoopHandOverTemp, 3)) << "the caller's aL";
    }
    EXPECT_EQ(f.phases[1].loopReg, 1);
    EXPECT_EQ(f.phases[2].loopReg, 2);
  }
}

// callc: an IF on the condition skips the call; the instruction keeps its
// operands.
TEST(CallLowering, CallcCallsOnlyWhenItsConditionHolds) {
  for (const bool nonzero : {true, false}) {
    SCOPED_TRACE(nonzero ? "callc_nz" : "callc_z");
    Calls f;
    ScIlInstruction* il = f.test(kScIl4Callc, r(1, 2), nonzero);
    // The condition is already in the first slot; the label goes into the second by hand, together
    // with its presence bit.
    il->slot[1] = reg(kLabelType, 2);
    il->presence |= scPresenceSource(1);
    // Copied before lowering, to show afterwards that the instruction still has its condition, its
    // label and an empty third slot.
    const ScIlInstruction before = *il;
    ASSERT_EQ(f.lower(il), 1);
    ASSERT_EQ(f.opcodes(), (std::vector<uint32_t>{kIb, kIbl}));
    const std::vector<ScInstruction*> n = f.nodes();
    // The branch skips, so its test is the opposite of the call's: callc_nz jumps over the call
    // when the value equals 0.
    EXPECT_EQ(n[0]->condition, nonzero ? kEq : kNe) << "the IF skips when the test fails";
    EXPECT_EQ(n[0]->src[0].reg, tempId(1, 2));
    EXPECT_EQ(n[0]->target, f.cursor) << "lands behind the call";
    EXPECT_TRUE(f.cursor->markFlags & kScMarkBranchTarget);
    EXPECT_EQ(n[1]->interfaceIndex, 2u);
    EXPECT_EQ(n[1]->condition, kAlways);
    EXPECT_EQ(f.program->ifDepth, 0u);
    EXPECT_EQ(f.program->flowFlag, 1u);
    EXPECT_EQ(il->slot[0].index, before.slot[0].index);
    EXPECT_EQ(il->slot[0].swizzle[0], 2u);
    EXPECT_EQ(il->slot[1].index, 2u);
    EXPECT_EQ(il->slot[2].type, 0u);
    EXPECT_EQ(il->slot[2].index, 0u);
  }
}

// ---- interface calls ----------------------------------------------------------------------

struct InterfaceCall : Calls {
  InterfaceCall() : Calls(kSm5Vertex) {
    // The table has to be reserved before its entries are written. Interface 2 takes three call
    // sites from 10 on, so interface 3 starts at 10 + 3 = 13, and the total is 16.
    EXPECT_TRUE(scReserveInterfaces(state, 3));
    scInterfaceCallSites(state->interfaces[2]) = 3;
    scInterfaceCallSiteBase(state->interfaces[2]) = 10;
    scInterfaceCallSiteBase(state->interfaces[3]) = 13;
    state->callSiteTotal = 16;
    state->interfaceBase = 4;
  }
  // fcall of slot 2 of interface 2, array element 1.
  ScIlInstruction* fcall(bool relative) {
    ScIlOperand fp = reg(kLabelType, 1);
    fp.index0 = 2;
    fp.imm[0] = 2;
    ScIlInstruction* il = op(kScIl4Fcall, {fp});
    if (relative) {
      il->slot[0].flags = kScIlOperandRelative | kScIlOperandIndexRelative;
      il->slot[scIlIndexAddressSlot(0)] = r(5, 1);
    }
    return il;
  }
};

TEST(CallLowering, AnInterfaceCallBranchesThroughTheFunctionTable) {
  // A fixed index needs only a load of the table entry. The nesting test adds a comparison whose
  // predicate guards the branch, and a relative index first has to compute the address of the
  // entry.
  struct Case {
    bool relative;
    bool tooDeep;
    std::vector<uint32_t> ops;
  } cases[] = {
      {false, false, {kFmov, kBli}},
      {false, true, {kFmov, kIcmp, kBli}},
      {true, false, {kImul32, kFmov, kIadd, kCldIo, kBli}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "relative " << k.relative << " too deep " << k.tooDeep);
    InterfaceCall f;
    if (k.tooDeep) f.in(0).flags = kScPhaseCallsTooDeep;
    ScIlInstruction* il = f.fcall(k.relative);
    // Called directly, not through the opcode dispatch, to pass the interface and the slot, both
    // 2.
    ASSERT_EQ(scLowerCallCommon(&f.compile.host, il, &f.cursor, 0, 2, 2), 1);
    const std::vector<ScInstruction*> n = f.nodes();
    ASSERT_EQ(f.opcodes(), k.ops);
    const ScInstruction* bli = n.back();
    EXPECT_EQ(bli->flowKind, kScFlowCall);
    EXPECT_EQ(bli->interfaceIndex, 2u);
    EXPECT_EQ(bli->interfaceSlot, 2u);
    EXPECT_TRUE(bli->markFlags & kScMarkLaneExchange);
    EXPECT_EQ(bli->src[0].kind, kScKindPredicate);
    // Counted from the end, as the comparison stands between the load and the branch only in the
    // guarded case: 3 - 3 = 0 there, 5 - 2 = 3 for the relative call.
    const ScInstruction* entry = n[n.size() - (k.tooDeep ? 3 : 2)];
    EXPECT_EQ(bli->src[1].reg, entry->dst.reg) << "the function-table entry";
    if (k.tooDeep) {
      const ScInstruction* below = n[n.size() - 2];
      EXPECT_EQ(below->condition, kLt);
      EXPECT_EQ(below->src[0].reg, tempId(f.program->callDepthReg, 0));
      EXPECT_EQ(below->src[1].reg, kScCallNestingLimit);
      EXPECT_EQ(bli->src[0].reg, below->dst.reg) << "called while the nesting is below 32";
    }
    EXPECT_EQ(f.state->interfaceFlags & 7, 7);
    EXPECT_EQ(f.state->interfaceWord, 4u + 16u);
    EXPECT_TRUE(f.program->flagByte & kScProgramBranchesLowered);
    if (!k.relative) {
      // Entry slot + the base of element 1 of the interface (3's base 13).
      EXPECT_EQ(n[0]->src[0].kind, kScKindConstant);
      // Entry 2 + 13 = 15, at four units each, fills the low bits, and constant buffer 18 sits
      // above them.
      EXPECT_EQ(n[0]->src[0].reg, 18u << 14 | 15u << 2);
    } else {
      // The stride is the number of call sites of interface 2, so neighbouring array elements lie
      // three entries apart.
      EXPECT_EQ(n[0]->src[1].reg, 3u) << "the index times the stride";
      EXPECT_EQ(n[2]->src[1].reg, 12u) << "plus slot and base entry";
      EXPECT_EQ(n[3]->src[1].reg & 0xFF, 18u) << "from constant buffer 18";
    }
  }
}

TEST(CallLowering, AnInterfaceOutsideTheTableFailsTheCall) {
  InterfaceCall f;
  ScIlInstruction* il = f.fcall(false);
  // Interface 200 was never reserved; the second call keeps a valid interface and goes wrong by
  // the array element alone.
  EXPECT_EQ(scLowerCallCommon(&f.compile.host, il, &f.cursor, 0, 200, 0), 0);
  il->slot[0].index = 100;  // an array element past the table
  EXPECT_EQ(scLowerCallCommon(&f.compile.host, il, &f.cursor, 0, 2, 0), 0);
}

TEST(CallLowering, ACallWhoseTablesCannotGrowFails) {
  Calls f;
  qmtest::ScTestCompile::failFrom(1);
  EXPECT_EQ(f.lower(f.call(1)), 0);
  qmtest::ScTestCompile::failFrom(0);
}

// ---- returns ------------------------------------------------------------------------------

// Output register 0 declared and written in all four components.
void declareOutput(ScCompileState* state) {
  // Without these flags the outputs count as absent and a main program's return comes out as a
  // bare branch.
  for (ScSignatureEntry& e : state->outputTable.entries[0])
    e.flags = kScSignatureUsed | kScSignatureDeclared | kScSignatureInterpolated;
}

TEST(ReturnLowering, TheMainProgramsReturnWritesTheOutputsOfItsStage) {
  // The vertex return writes and branches, the geometry one only branches, and the hull one emits
  // nothing and leaves its phase open.
  struct Case {
    uint32_t version;
    bool writes;
    bool blr;
  } cases[] = {{kSm4Vertex, true, true}, {kSm4Geometry, false, true}, {kSm5Hull, false, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.version);
    Calls f(k.version);
    declareOutput(f.state);
    ASSERT_EQ(f.lower(f.ret()), 1);
    const std::vector<ScInstruction*> n = f.nodes();
    if (!k.blr) {
      EXPECT_TRUE(n.empty());
      EXPECT_EQ(f.phases[0].last, nullptr);
      continue;
    }
    ASSERT_FALSE(n.empty());
    const ScInstruction* blr = n.back();
    EXPECT_EQ(blr->opcode, kBlr);
    EXPECT_EQ(blr->flowKind, kScFlowReturn);
    EXPECT_TRUE(blr->markFlags & kScMarkLaneExchange);
    EXPECT_EQ(f.phases[0].last, blr);
    EXPECT_EQ(n.size() > 1, k.writes);
    for (size_t i = 0; i + 1 < n.size(); ++i) EXPECT_TRUE(isOutputWrite(n[i])) << i;
  }
}

TEST(ReturnLowering, AReturnInsideAnIfLeavesThePhaseOpen) {
  Calls f;
  // Code behind the IF still belongs to the phase, so the return must not be recorded as its last
  // instruction.
  f.program->ifDepth = 1;
  ASSERT_EQ(f.lower(f.ret()), 1);
  EXPECT_EQ(f.opcodes(), std::vector<uint32_t>{kBlr});
  EXPECT_EQ(f.phases[0].last, nullptr);
}

// A subroutine whose label counted it into the nesting counts it out.
TEST(ReturnLowering, ASubroutineThatCallsTooDeepCountsTheNestingDown) {
  // The count comes down only if all conditions hold: a phase other than the main one, calling too
  // deep, not recursive, with a label below 4096. Each later row breaks one of them. A recursive
  // phase already counts around its own calls.
  struct Case {
    uint32_t phase;
    uint8_t flags;
    uint32_t label;
    bool decrement;
  } cases[] = {
      {1, kScPhaseCallsTooDeep, 1, true},
      {1, kScPhaseCallsTooDeep | kScPhaseRecursive, 1, false},
      {1, kScPhaseCallsTooDeep, 4096, false},
      {0, kScPhaseCallsTooDeep, 0, false},
      {1, 0, 1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "phase " << k.phase << " flags " << int(k.flags));
    Calls f;
    ScPhase& p = f.in(k.phase);
    p.flags = k.flags;
    p.label = k.label;
    ASSERT_EQ(f.lower(f.ret()), 1);
    const std::vector<ScInstruction*> n = f.nodes();
    ASSERT_EQ(n.size(), k.decrement ? 2u : 1u);
    EXPECT_EQ(n.back()->opcode, kBlr);
    if (!k.decrement) continue;
    // Ahead of the return branch, because nothing behind it would run.
    EXPECT_EQ(n[0]->opcode, kIsubi);
    EXPECT_EQ(n[0]->dst.reg, tempId(f.program->callDepthReg, 0));
    EXPECT_EQ(n[0]->src[1].reg, 1u);
    EXPECT_TRUE(n[0]->markFlags & kScMarkLaneExchange);
  }
}

TEST(ReturnLowering, RetcWritesTheOutputsOnlyInASinglePhaseProgram) {
  // With several phases the main program's conditional return leaves the outputs alone, just as a
  // subroutine's does.
  struct Case {
    uint32_t phases;
    uint32_t phase;
    bool writes;
  } cases[] = {{1, 0, true}, {3, 0, false}, {3, 1, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.phases << " phases, in phase " << k.phase);
    Calls f(kSm4Vertex, k.phases);
    declareOutput(f.state);
    f.in(k.phase);
    ASSERT_EQ(f.lower(f.test(kScIl4Retc, r(1))), 1);
    const std::vector<ScInstruction*> n = f.nodes();
    const std::vector<ScInstruction*> blr = only(n, kBlr);
    ASSERT_EQ(blr.size(), 1u);
    ASSERT_EQ(n[0]->opcode, kIb);
    EXPECT_EQ(n[0]->target, f.cursor) << "the IF skips the writes and the return";
    EXPECT_EQ(n.back(), blr[0]);
    EXPECT_EQ(blr[0]->flowKind, kScFlowReturn);
    size_t writes = 0;
    for (const ScInstruction* x : n) writes += isOutputWrite(x);
    EXPECT_EQ(writes > 0, k.writes);
    // The two kinds of phase differ: the main program's branch is guarded by a predicate and has
    // no lane-exchange mark, a subroutine's is unguarded and has the mark.
    const bool main = k.phase == 0;
    EXPECT_EQ(guarded(blr[0]), main) << "the main program returns on the live lanes";
    if (main) {
      EXPECT_EQ(blr[0]->predicates[0].predReg, 6144u);
    }
    EXPECT_EQ(bool(blr[0]->markFlags & kScMarkLaneExchange), !main);
    EXPECT_EQ(f.phases[k.phase].last, nullptr) << "a conditional return ends nothing";
    EXPECT_EQ(f.program->flowFlag, 1u);
  }
}

}  // namespace
