// Hull programs: the instance loops of the control-point, fork and join
// phases, the phase transitions and the EMIT writes of the phase outputs.
// Whole programs are translated through the real slots; the loops and
// writers are also driven at node level on a prepared compile state.
#include <gtest/gtest.h>

#include <vector>

#include "il_test_builder.h"
#include "listing_support.h"
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/lowering/flow.h"
#include "shaderbackend/lowering/hull_phases.h"

namespace {

using namespace iltest;

// The high half, 0xFFFC, is what record() stores as the program type, so node-level tests and
// whole programs present the same kind of program.
constexpr uint32_t kHull = 0xFFFC0500;
constexpr uint32_t kMovImm = 0x80411f00, kEnum = 0x80411f20, kIb = 0x86061912,
                   kIadd = 0x8d0f0884, kAnd = 0x850f088f, kFmov = 0x80030c04, kIcmp = 0x8507088a,
                   kEmit = 0x80821800, kEmitIo = 0x8012180c;
constexpr uint32_t kOutput = 41;
// kLaneGuard guards a write that goes out on every live lane. kInstanceGuard holds a computed lane
// mask once it has been ANDed with kLaneGuard.
constexpr uint32_t kLaneGuard = 6144, kInstanceGuard = 6168;

// EMIT carries its control word in the second source. In the values expected below, the low four
// bits mark the first component or lane, 0x20 is the end bit, 0x40 is set for per-patch outputs,
// and the output register starts at bit 10. So 0x74 | 2 << 10 is per-patch register 2 from z, with
// the end.
uint32_t control(const ScInstruction* n) { return n->src[1].reg; }
// The predicate id guarding n, 0 when none.
uint32_t guardOf(const ScInstruction* n) {
  // The first plain guard wins. Negated guards are skipped, so an instruction guarded only by a
  // negated predicate also gives 0.
  for (const ScGuard& g : n->predicates)
    if (g.predUsed && !g.predNegate) return g.predReg;
  return 0;
}
// Head and back-branch share one opcode, so flowKind is what tells them apart.
bool isLoopHead(const ScInstruction* n) { return n->opcode == kIb && n->flowKind == kScFlowLoopHead; }
bool isLoopBack(const ScInstruction* n) { return n->opcode == kIb && n->flowKind == kScFlowLoopBack; }

// Fixture for both styles of test. Whole programs are built with op() and run through translate();
// node-level tests pass record() and the address of cursor to a single lowering function. Either
// way the result is read back through nodes(), withOpcode() and at().
struct HullCompile : IlCompile {
  ScPhase phase{};
  ScInstruction* start = nullptr;  // node-level emissions start here
  ScInstruction* cursor = nullptr;

  // lanesPerPatch and the multi-lane code as hs_decls leaves them (code 0
  // single lane, 1 four lanes, 2 sixteen), on a thread of 2^laneExponent
  // lanes; the output control point count in the hull word.
  explicit HullCompile(uint32_t lanes = 1, uint32_t code = 0, uint32_t laneExponent = 4,
                       uint32_t points = 3)
      : IlCompile(kHull) {
    EXPECT_EQ(scChunkedArrayInit(&state->nodeArray, sizeof(ScInstruction), 16, state, 1), kScOk);
    compile.host.laneExponent = laneExponent;
    program->lanesPerPatch = lanes;
    // The code sits from bit 5 up: 1 becomes 0x20 and 2 becomes 0x40. Bit 0x80 stays clear here,
    // so a test that finds it set knows the translation did it.
    state->hullModeFlags = uint8_t(code << 5);
    // The count starts at bit 6 of the hull word, so 3 points are stored as 0xC0.
    state->controlPointCount = points << 6;
    // 1 is none of the kinds 2 (control point), 3 (fork) and 4 (join) whose outputs are sent.
    // Node-level output tests must set the kind themselves.
    program->hullPhaseKind = 1;
    cursor = scNewInstructionNode(state);
    scInitInstructionNode(cursor);
    // Lowering functions take the cursor by address and may move it, so the first node is
    // remembered separately for nodes().
    start = cursor;
  }
  // A failed ASSERT returns from the test body, which still destroys the fixture, so the listing
  // is printed on that path too.
  ~HullCompile() { listing::printIfFailed(state); }

  // ---- whole programs ----
  void dclOutput(uint32_t reg, uint32_t mask) { op(kScIl4DclOutput, dst(kOutput, reg, mask), {}); }
  void writeOutput(uint32_t reg, uint32_t mask) {
    op(kScIl4Mov, dst(kOutput, reg, mask), {reg4(1)});
  }
  static ScIlOperand reg4(uint32_t t) { return reg(kTemp, t, 0, 1, 2, 3); }
  void instances(uint32_t opcode, uint32_t n) { op(opcode, {lit(n)}); }
  // Call this after the last op(), because the single phase spans the IL from the first
  // instruction to the current last one. The program keeps a pointer to the phase member, so
  // results must be read while the fixture is alive.
  uint32_t translate() {
    phase.firstIl = state->firstIl;
    phase.lastIl = last;
    program->phases = &phase;
    state->phaseCount = 1;
    return scTranslateIl(&compile.host, state);
  }

  // ---- node level ----
  ScIlInstruction rec{};
  // There is one record, cleared on each call, so a pointer from an earlier call sees its contents
  // reset.
  ScIlInstruction* record() {
    rec = ScIlInstruction{};
    rec.state = state;
    rec.programType = kHull >> 16;
    return &rec;
  }

  // Starts at the phase's first node after a translation and at the fixture's first node
  // otherwise. A node with opcode 0 ends the walk, and the limit of 1000 keeps a wrongly linked,
  // circular list from hanging the test.
  std::vector<ScInstruction*> nodes() const {
    std::vector<ScInstruction*> out;
    ScInstruction* from = phase.first ? phase.first : start;
    for (ScInstruction* n = from; n && n->opcode != 0 && out.size() < 1000; n = n->next)
      out.push_back(n);
    return out;
  }
  // Keeps list order, so the tests can use an index as the position in the program: the first loop
  // head is [0], and without nesting its back-branch is [1].
  std::vector<ScInstruction*> withOpcode(uint32_t opcode) const {
    std::vector<ScInstruction*> out;
    for (ScInstruction* n : nodes())
      if (n->opcode == opcode) out.push_back(n);
    return out;
  }
  // Position of n in the node list.
  size_t at(const ScInstruction* n) const {
    const auto all = nodes();
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i] == n) return i;
    // A node that is null or not in the list gets SIZE_MAX and so compares as later than every
    // listed node.
    return SIZE_MAX;
  }
};

// A loop's head and back-branch point at each other's ends.
void expectClosedLoop(const HullCompile& f, const ScInstruction* head, const ScInstruction* back) {
  // A fatal assertion leaves only this helper; the calling test carries on with its own checks.
  ASSERT_NE(head, nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->target, head);
  EXPECT_EQ(head->target, back->next) << "the head leaves to the node after the back-branch";
  EXPECT_TRUE(back->markFlags & kScMarkLaneExchange);
  EXPECT_LT(f.at(head), f.at(back));
  EXPECT_EQ(head->loopParent, nullptr) << "instance loops stay outside the loop tree";
}

// ---- instance loops ----

// The three phase kinds: instance register type, its id, the slot that
// starts the instances.
struct PhaseKind {
  uint32_t type, id;
  int (*lower)(ScHost*, ScIlInstruction*, ScInstruction**);
};
const PhaseKind kControlPoints{kScIlOutputControlPointId, kScIdControlPointId,
                               scLowerHsControlPointPhase};
const PhaseKind kFork{kScIlForkInstanceId, kScIdForkInstance, scLowerDclHsForkInstances};
const PhaseKind kJoin{kScIlJoinInstanceId, kScIdJoinInstance, scLowerDclHsJoinInstances};

TEST(HullInstanceLoops, StartsStepsAndLaneMasks) {
  // One row drives a start slot and the matching loop end. A loop is expected only when the count
  // exceeds the lanes per patch, and a lane mask only when the instances fit but leave lanes of a
  // group idle.
  struct Case {
    const char* what;
    uint32_t lanes, code, exponent;
    PhaseKind phase;
    uint32_t count;  // instances (output control points)
    uint32_t startOpcode;
    bool loop;
    uint32_t laneMask;  // 0: no lane mask
  };
  // The mask repeats once per group of lanes. Three instances on groups of 4 use bits 0-2, which
  // is 7 per group: 0x7777 on 16 lanes and 0x77777777 on 32. Four instances on groups of 16 give
  // 0x000F in each half of 32 lanes. The fork of 6 needs no mask: its lanes hold 0-3, then 4-7,
  // and the head's greater-or-equal test takes 6 and 7 out.
  const Case cases[] = {
      {"4 lanes, fork of 3: no loop, lanes 0-2 of each group", 4, 1, 4, kFork, 3, kEnum, false,
       0x7777},
      {"the same on 32 lanes", 4, 1, 5, kFork, 3, kEnum, false, 0x77777777},
      {"a lane exponent past 5 keeps the 32 lanes a mask holds", 4, 1, 40, kFork, 3, kEnum, false,
       0x77777777},
      {"4 lanes, fork of 6: a loop stepping by 4", 4, 1, 4, kFork, 6, kEnum, true, 0},
      {"16 lanes, join of 4", 16, 2, 5, kJoin, 4, kEnum, false, 0x000F000F},
      {"one lane, 3 control points: MOVIMM 0, step 1", 1, 0, 4, kControlPoints, 3, kMovImm, true,
       0},
      {"one lane, fork of 1: no loop", 1, 0, 4, kFork, 1, kMovImm, false, 0},
      {"no lanes per patch recorded: one lane, step 1", 0, 0, 4, kJoin, 2, kMovImm, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HullCompile f(c.lanes, c.code, c.exponent, c.count);
    ScIlInstruction* il = f.record();
    // The count is supplied both as the first operand and, through the constructor, in the hull
    // word, so one test body serves all three phase kinds.
    il->slot[0] = lit(c.count);
    ASSERT_EQ(c.phase.lower(&f.compile.host, il, &f.cursor), 1);
    // Fork and join record their count in the program. No such field is checked for control
    // points, so their row compares the count with itself.
    const uint32_t recorded = c.phase.type == kScIlForkInstanceId   ? f.program->hullForkInstances
                              : c.phase.type == kScIlJoinInstanceId ? f.program->hullJoinInstances
                                                                    : c.count;
    EXPECT_EQ(recorded, c.count);
    ASSERT_EQ(scEndHullPhaseLoop(&f.compile.host, il, &f.cursor, c.phase.type, c.count), 1);

    const auto n = f.nodes();
    ASSERT_FALSE(n.empty());
    EXPECT_EQ(n[0]->opcode, c.startOpcode);
    EXPECT_EQ(n[0]->dst.reg, c.phase.id);
    // Both kinds of start have 0 as first source: MOVIMM sets the id to 0 for a single lane, while
    // the multi-lane start numbers the lanes from 0.
    EXPECT_EQ(n[0]->src[0].reg, 0u);
    EXPECT_TRUE(n[0]->markFlags & kScMarkLaneExchange);
    // The flag follows the multi-lane code and not the loop: it is set for the fork of 3 that has
    // no loop, and stays 0 for the single-lane loop over 3 control points.
    EXPECT_EQ(f.program->flowFlag, c.code != 0 ? 1u : 0u);
    EXPECT_EQ(f.program->loopDepth, 0u);

    const auto heads = f.withOpcode(kIb);
    if (!c.loop) {
      EXPECT_TRUE(heads.empty());
    } else {
      ASSERT_EQ(heads.size(), 2u);
      const ScInstruction* head = heads[0];
      EXPECT_TRUE(isLoopHead(head));
      EXPECT_EQ(head->condition, kScCondGe);
      EXPECT_EQ(head->src[0].reg, c.phase.id);
      // The count comes from a MOVIMM of the temporary the head reads.
      const ScInstruction* count = head->prev;
      // It stands before the head, which is where the back-branch returns, so the count is loaded
      // once and not on each pass.
      EXPECT_EQ(count->opcode, kMovImm);
      EXPECT_EQ(count->src[0].reg, c.count);
      EXPECT_EQ(head->src[1].reg, count->dst.reg);
      const ScInstruction* step = heads[1]->prev;
      EXPECT_EQ(step->opcode, kIadd);
      EXPECT_EQ(step->dst.reg, c.phase.id);
      // The id advances by the number of instances one pass covers: lanes holding 0-3 hold 4-7
      // next. With no lanes recorded the step must still be 1, since a step of 0 would never bring
      // the id up to the count.
      EXPECT_EQ(step->src[1].reg, c.lanes ? c.lanes : 1u);
      EXPECT_TRUE(isLoopBack(heads[1]));
      expectClosedLoop(f, head, heads[1]);
    }

    const auto masks = f.withOpcode(kAnd);
    if (c.laneMask == 0) {
      EXPECT_TRUE(masks.empty());
      continue;
    }
    ASSERT_EQ(masks.size(), 1u);
    // The constant is loaded first and then ANDed with the live lanes. It names lanes by position
    // alone, so without the AND it would also switch on lanes that are not running: 0x7777 with
    // live lanes 0x00FF has to become 0x0077.
    const ScInstruction* mask = masks[0]->prev;
    ASSERT_EQ(mask->opcode, kMovImm);
    EXPECT_EQ(mask->src[0].reg, c.laneMask);
    EXPECT_EQ(mask->dst.reg, kInstanceGuard);
    EXPECT_EQ(masks[0]->src[0].reg, kInstanceGuard);
    EXPECT_EQ(masks[0]->src[1].reg, kLaneGuard) << "ANDed with the live lanes";
    for (const ScInstruction* m : {mask, static_cast<const ScInstruction*>(masks[0])}) {
      EXPECT_TRUE(m->markFlags & kScMarkLaneExchange);
      EXPECT_TRUE(m->lateFlags & kScLateLaneMask);
    }
  }
}

TEST(HullInstanceLoops, ClosingWithNoLoopOpenFails) {
  HullCompile f;
  ScIlInstruction* il = f.record();
  // Five instances on one lane need a loop, but none was started. The call must report failure and
  // must not count the depth below zero.
  EXPECT_EQ(scEndHullPhaseLoop(&f.compile.host, il, &f.cursor, kScIlForkInstanceId, 5), 0);
  EXPECT_EQ(f.program->loopDepth, 0u);
  // With nothing to close (the lanes hold every instance) it succeeds.
  EXPECT_EQ(scEndHullPhaseLoop(&f.compile.host, il, &f.cursor, kScIlForkInstanceId, 1), 1);
}

// ---- phase outputs ----

TEST(HullPhaseOutputs, RunsAreOneWriteAndGapsOneWritePerComponent) {
  struct Case {
    const char* what;
    uint32_t kind;  // 2 control point (declared components), 3 fork, 4 join (written)
    uint32_t mask;
    // One element per expected write. The address mask counts the sent components from bit 0
    // wherever they start, extras is their number less one, and the selector is the first
    // component read. For y, z, w that gives mask 7, extra 2 and selector 1.
    std::vector<uint32_t> controls, addressMasks, extras, selectors;
  };
  const Case cases[] = {
      {"fork x, y: one write", 3, 0x3, {0x51 | 2 << 10}, {3}, {1}, {0}},
      {"fork x, w: two writes", 3, 0x9, {0x51 | 2 << 10, 0x58 | 2 << 10}, {1, 1}, {0, 0}, {0, 3}},
      {"join y, z, w: read from y, the end on it", 4, 0xE, {0x72 | 2 << 10}, {7}, {2}, {1}},
      {"join x, z: the end on the last", 4, 0x5, {0x51 | 2 << 10, 0x74 | 2 << 10}, {1, 1}, {0, 0},
       {0, 2}},
      {"control points x, y, z, w", 2, 0xF, {0x31 | 2 << 10}, {15}, {3}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HullCompile f;
    f.program->hullPhaseKind = c.kind;
    // Register 2: the control points send its declared components, the
    // fork and join phases the components they wrote of it.
    ScSignatureTable& table = c.kind == 2 ? f.state->outputTable : f.state->patchTable;
    // Fork and join rows declare all four components, so only the written mask can account for
    // what is sent.
    const uint32_t declared = c.kind == 2 ? c.mask : 0xF;
    for (uint32_t j = 0; j < 4; ++j)
      if (declared >> j & 1) table.entries[2][j].flags |= kScSignatureDeclared;
    // Fork uses row 0 and join row 1. Each word holds eight registers at four bits each, so
    // register 2 occupies bits 8-11 and the mask 0x9 is stored as 0x900.
    if (c.kind != 2) f.program->hullWrittenComponents[c.kind - 3][0] = c.mask << (4 * 2);
    ASSERT_EQ(scEmitPhaseOutputWrites(&f.compile.host, f.record(), &f.cursor, 1, 4608), 1);
    const auto w = f.withOpcode(kEmit);
    ASSERT_EQ(w.size(), c.controls.size());
    // Ids run four to a register, so component z of register 2 is base + 8 + 2. Control points
    // read from the output range, the other kinds from the per-patch range.
    const uint32_t base = c.kind == 2 ? kScIdOutputBase : kScIdPatchBase;
    for (size_t i = 0; i < w.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(control(w[i]), c.controls[i]);
      EXPECT_EQ(w[i]->addressMask(), c.addressMasks[i]);
      EXPECT_EQ(w[i]->extraComponents, c.extras[i]);
      EXPECT_EQ(w[i]->src[0].reg, base + 4 * 2 + c.selectors[i]);
      EXPECT_EQ(guardOf(w[i]), kLaneGuard);
    }
    for (uint32_t j = 0; j < 4; ++j)
      EXPECT_EQ(table.entries[2][j].flags & kScSignatureUsed, 0) << "sending marks nothing";
  }
}

TEST(HullPhaseOutputs, MultiLaneForkOutputsGuardThePartlyUsedLastGroup) {
  // 4 lanes per patch on 16 lanes, per-patch registers 0 to 5: the second
  // group (registers 4 to 7) has registers only for lanes 0 and 1. A
  // write recorded for register 6, past the highest register, is not sent.
  HullCompile f(4, 1, 4);
  f.program->hullPhaseKind = 3;
  f.program->hullHighestOutput[1] = 5;
  uint32_t* bits = f.program->hullWrittenComponents[0];
  // Register 6 falls in word 0 at bit 24. Its bit is recorded on purpose although the highest
  // register is 5.
  for (uint32_t r = 0; r <= 6; ++r) bits[r / 8] |= 1u << (4 * (r % 8));  // x of every register
  bits[0] |= 1u << (4 * 1 + 1);                                          // y only of register 1
  ASSERT_EQ(scEmitPhaseOutputs(&f.compile.host, f.state, &f.cursor), 1);

  const auto n = f.nodes();
  ASSERT_FALSE(n.empty());
  EXPECT_EQ(n[0]->opcode, kEnum);
  EXPECT_EQ(n[0]->dst.reg, kScIdForkInstance);
  EXPECT_TRUE(n[0]->markFlags & kScMarkLaneExchange);
  // Seven bits for registers 0 to 6: this mask reports what was recorded, including register 6,
  // which is never sent.
  EXPECT_EQ(f.program->hullOutputMasks[0], 0x7Fu);
  // The outputs are read by component: the lane number shifted left by 2.
  ASSERT_GE(n.size(), 2u);
  EXPECT_EQ(n[1]->opcode, 0x84830c8cu) << "SHLI";
  EXPECT_EQ(n[1]->src[0].reg, kScIdForkInstance);
  EXPECT_EQ(n[1]->src[1].kind, kScKindImmediate);
  // Lane 3 becomes 12, the x component of register 3, because each register takes four ids.
  EXPECT_EQ(n[1]->src[1].reg, 2u);

  struct Want {
    uint32_t control, guard, laneMask;  // laneMask 0: the live lanes, no mask computed
  };
  // In the first group every lane has an x to send, so the live lanes are enough. Only register 1
  // has y, which is lane 1 of each group: binary 0010, or 0x2222. The second group starts at
  // register 4 and has registers 4 and 5, lanes 0 and 1: binary 0011, or 0x3333.
  const Want want[] = {{0x51, kLaneGuard, 0},
                       {0x52, kInstanceGuard, 0x2222},
                       {0x51 | 4 << 10, kInstanceGuard, 0x3333}};
  const auto w = f.withOpcode(kEmit);
  ASSERT_EQ(w.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(control(w[i]), want[i].control) << "no end bit after fork phases";
    EXPECT_EQ(guardOf(w[i]), want[i].guard);
    EXPECT_EQ(w[i]->addressMask(), 1u);
    // Each write sends the temporary its instance's register was moved to.
    const ScInstruction* mov = w[i]->prev;
    ASSERT_EQ(mov->opcode, kFmov);
    EXPECT_EQ(w[i]->src[0].reg, mov->dst.reg);
    EXPECT_EQ(mov->src[0].kind, uint32_t(kScKindSpecial1)) << "read relative to the instance";
    EXPECT_EQ(mov->src[0].reg, n[1]->dst.reg) << "through the shifted lane number";
    if (want[i].laneMask == 0) {
      EXPECT_NE(mov->prev->opcode, kAnd);
      continue;
    }
    // The expected order is MOVIMM, AND, move, EMIT, so the mask is complete before the guarded
    // write that uses it.
    ASSERT_EQ(mov->prev->opcode, kAnd);
    EXPECT_EQ(mov->prev->prev->opcode, kMovImm);
    EXPECT_EQ(mov->prev->prev->src[0].reg, want[i].laneMask);
  }
}

TEST(HullPhaseOutputs, AHugeDeclaredRegisterNumberEndsAtTheLastRegisterWritesAreKeptFor) {
  HullCompile f(4, 1, 4);
  f.program->hullPhaseKind = 4;
  // The highest register cannot serve as a loop bound as it stands. The walk has to end at
  // register 31, the last one in the fourth word of written components.
  f.program->hullHighestOutput[1] = 0xFFFFFFFF;
  f.program->hullWrittenComponents[1][3] = 1u << 28;  // register 31, x
  ASSERT_EQ(scEmitPhaseOutputs(&f.compile.host, f.state, &f.cursor), 1);
  const auto w = f.withOpcode(kEmit);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(control(w[0]), 0x71u | 28 << 10) << "the group of registers 28 to 31, lane 3";
  const auto m = f.withOpcode(kMovImm);
  ASSERT_EQ(m.size(), 1u);
  // Register 31 belongs to lane 3 of the group that starts at 28, so each group of four lanes
  // contributes binary 1000.
  EXPECT_EQ(m[0]->src[0].reg, 0x8888u);
}

TEST(HullPhaseOutputs, MultiLaneControlPointsSendFromTheLanesThatHoldOne) {
  HullCompile f(4, 1, 4, 3);
  f.program->hullPhaseKind = 2;
  // One declared component, x of register 0, leaves a single write to look at.
  f.state->outputTable.entries[0][0].flags |= kScSignatureDeclared;
  ASSERT_EQ(scEmitPhaseOutputs(&f.compile.host, f.state, &f.cursor), 1);
  const auto w = f.withOpcode(kEmit);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(guardOf(w[0]), kInstanceGuard);
  EXPECT_EQ(control(w[0]), 0x31u);
  const auto m = f.withOpcode(kMovImm);
  ASSERT_EQ(m.size(), 1u);
  // Three control points fill lanes 0-2 of each group of four. Lane 3 holds none and must not
  // send.
  EXPECT_EQ(m[0]->src[0].reg, 0x7777u);
}

// ---- whole programs ----

TEST(HullPrograms, ControlPointPhaseThenTwoForkPhases) {
  HullCompile f(1, 0, 4, 3);
  f.op(kScIl4HsControlPointPhase);
  f.dclOutput(0, 0xF);
  f.writeOutput(0, 0xF);
  f.op(kScIl4HsForkPhase);
  f.instances(kScIl4DclHsForkInstances, 2);
  f.dclOutput(1, 0x1);
  f.writeOutput(1, 0x1);
  f.op(kScIl4HsForkPhase);
  f.instances(kScIl4DclHsForkInstances, 1);
  f.dclOutput(2, 0x3);
  f.writeOutput(2, 0x3);
  ASSERT_EQ(f.translate(), kScOk);

  const auto loops = f.withOpcode(kIb);
  ASSERT_EQ(loops.size(), 4u) << "the control-point and the first fork loop; none for 1 instance";
  expectClosedLoop(f, loops[0], loops[1]);
  expectClosedLoop(f, loops[2], loops[3]);
  EXPECT_EQ(loops[0]->src[0].reg, kScIdControlPointId);
  EXPECT_EQ(loops[2]->src[0].reg, kScIdForkInstance);

  const auto w = f.withOpcode(kEmit);
  ASSERT_EQ(w.size(), 3u);
  // The control points' write inside their loop, with the end bit.
  EXPECT_EQ(control(w[0]), 0x31u);
  EXPECT_GT(f.at(w[0]), f.at(loops[0]));
  // With one lane per patch each pass produces a single control point, so its outputs have to
  // leave before the id steps on.
  EXPECT_LT(f.at(w[0]), f.at(loops[1]));
  // Both fork phases' writes once, at the end, after the fork loop.
  EXPECT_EQ(control(w[1]), 0x51u | 1 << 10);
  // The writes come in register order and carry no end bit, since 0x20 is clear in 0x51.
  EXPECT_EQ(control(w[2]), 0x51u | 2 << 10);
  EXPECT_EQ(w[2]->addressMask(), 3u);
  EXPECT_GT(f.at(w[1]), f.at(loops[3]));
  EXPECT_EQ(f.program->loopDepth, 0u);
}

TEST(HullPrograms, ForkOutputsLeaveWhenTheJoinPhaseStarts) {
  HullCompile f(1, 0, 4, 1);
  f.op(kScIl4HsControlPointPhase);
  f.dclOutput(0, 0x1);
  f.writeOutput(0, 0x1);
  f.op(kScIl4HsForkPhase);
  f.instances(kScIl4DclHsForkInstances, 2);
  f.dclOutput(1, 0x1);
  f.writeOutput(1, 0x1);
  // The IL instruction is kept so that the position of its first node can be checked after
  // translation.
  ScIlInstruction* join = f.op(kScIl4HsJoinPhase);
  f.dclOutput(2, 0x1);
  f.writeOutput(2, 0x1);
  f.dclOutput(3, 0x3);
  f.writeOutput(3, 0x3);
  ASSERT_EQ(f.translate(), kScOk);

  const auto loops = f.withOpcode(kIb);
  // One output control point fits the one lane, and the join phase declares no instance count and
  // gets no loop.
  ASSERT_EQ(loops.size(), 2u) << "only the fork phase has more instances than lanes";
  const auto w = f.withOpcode(kEmit);
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(control(w[0]), 0x31u);
  // The fork write: outside the fork loop, before the join phase's code.
  EXPECT_EQ(control(w[1]), 0x51u | 1 << 10);
  EXPECT_GT(f.at(w[1]), f.at(loops[1]));
  // The fork write belongs to the code made for the join phase instruction itself, so it may be
  // that instruction's first node or come later.
  EXPECT_LE(f.at(join->firstNode), f.at(w[1]));
  // The join writes at the end, the end bit on the last one only.
  EXPECT_EQ(control(w[2]), 0x51u | 2 << 10);
  EXPECT_EQ(control(w[3]), 0x71u | 3 << 10);
  EXPECT_EQ(f.program->hullPhaseKind, 4u);
}

TEST(HullPrograms, WithoutAControlPointPhaseThePassThroughLoopComesFirst) {
  HullCompile f(4, 1, 4, 3);  // the pass-through phase runs one lane per patch
  f.op(kScIl4HsForkPhase);
  f.dclOutput(0, 0x1);
  f.writeOutput(0, 0x1);
  ASSERT_EQ(f.translate(), kScOk);
  // The constructor set the code for four lanes. The translation has to take it back, together
  // with the lanes per patch, before the control-point loop is built.
  EXPECT_EQ(f.state->hullModeFlags & kScHullMultiLane, 0);
  EXPECT_TRUE(f.state->hullModeFlags & 0x80);
  EXPECT_EQ(f.program->lanesPerPatch, 1u);

  const auto n = f.nodes();
  ASSERT_FALSE(n.empty());
  EXPECT_EQ(n[0]->opcode, kMovImm);
  EXPECT_EQ(n[0]->dst.reg, kScIdControlPointId);
  // The control-point loop over 3 points holds the copy loop.
  const auto ib = f.withOpcode(kIb);
  ASSERT_GE(ib.size(), 2u);
  EXPECT_EQ(ib[0]->src[0].reg, kScIdControlPointId);
  const ScInstruction* outerBack = nullptr;
  // The copy loop's branches lie between the outer head and its back-branch, so the latter is
  // found by its target and not by index.
  for (const ScInstruction* b : ib)
    if (b->target == ib[0]) outerBack = b;
  expectClosedLoop(f, ib[0], outerBack);

  const auto io = f.withOpcode(kEmitIo);
  ASSERT_EQ(io.size(), 1u);
  // 17 is 0x11, the control-point value 0x31 without the end bit. The register is not in the
  // control word: it comes from the third source, because it changes on each pass of the copy
  // loop.
  EXPECT_EQ(io[0]->src[1].reg, 17u);
  EXPECT_EQ(io[0]->addressMask(), 15u);
  EXPECT_EQ(io[0]->extraComponents, 3u);
  EXPECT_TRUE(io[0]->src[2].selector & kScSrcThirdSource);
  EXPECT_EQ(guardOf(io[0]), kLaneGuard);
  // It sends the value just moved, to the output the register counter names.
  const ScInstruction* value = io[0]->prev;
  EXPECT_EQ(value->opcode, kFmov);
  // Dividing by 4 drops the component, so this compares whole temporaries.
  EXPECT_EQ(io[0]->src[0].reg / 4, value->dst.reg / 4);
  const auto cmp = f.withOpcode(kIcmp);
  ASSERT_EQ(cmp.size(), 1u);
  EXPECT_EQ(cmp[0]->src[0].reg, io[0]->src[2].reg) << "the counter is compared with the count";
  EXPECT_EQ(cmp[0]->src[1].kind, uint32_t(kScKindConstant));
  EXPECT_EQ(cmp[0]->src[1].reg, 19u << 14) << "element 0 of constant buffer 19";

  const auto w = f.withOpcode(kEmit);
  ASSERT_EQ(w.size(), 2u);
  // 33 is 0x21, which has the end bit that the copy loop's writes lack. Placed after the copy loop
  // and before the outer back-branch, it runs once for each control point.
  EXPECT_EQ(control(w[0]), 33u) << "the closing write";
  EXPECT_LT(f.at(w[0]), f.at(outerBack));
  EXPECT_GT(f.at(w[0]), f.at(io[0]));
  EXPECT_EQ(control(w[1]), 0x51u) << "the fork phase's write, at the end";
  EXPECT_EQ(f.program->loopDepth, 0u);
}

}  // namespace
