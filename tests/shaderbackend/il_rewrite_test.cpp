// The IL rewrites before translation: if/else diamonds into selects, the
// movc/and merge, relative-addressing and constant records, the temporary
// estimate, predicated ifs and the expansion of indexed samplers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "il_program_fixture.h"
#include "shaderbackend/compile/rewrites.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"

namespace {

// Version words: the upper half names the program type, then come the major and minor version
// bytes. Tests derive others by arithmetic, for example kVs20 | 0x100 for vs_3_0 and kPs40 - 0x200
// for ps_2_0.
constexpr uint32_t kVs40 = 0xFFFE0400, kVs20 = 0xFFFE0200, kPs40 = 0xFFFF0400;

using iltest::IlProgram;

// if_nz r1.x / A / else / B / endif with A and B writing r0.
struct Diamond {
  // The defaults describe a pair of movs to r0.xy that can be merged; each case changes one
  // property. aOpcode applies to the then-branch only, the else-branch is a mov throughout.
  uint32_t aOpcode = 0xb6;
  uint32_t aType = 0, aIndex = 0, aMask = 3;
  uint32_t bMask = 3;
  uint32_t bShift = 0;
  // Has no default, so each case spells out its expectation.
  bool changes;
};

// Appends five records. A reads r2 and B reads r3, which keeps the branches distinguishable after
// the rewrite.
void buildDiamond(IlProgram& p, const Diamond& d, uint32_t test) {
  ScIlInstruction* i = p.add(0x9f);
  // Bit 7 holds the sense of the test: 1 enters the then-branch on nonzero, 0 on zero.
  i->control = test << 7;
  IlProgram::src(i, 0, 0, 1, 0);
  IlProgram::src(p.op(d.aOpcode, d.aType, d.aIndex, d.aMask), 0, 0, 2);
  p.add(0x92);
  ScIlInstruction* b = p.op(0xb6, 0, 0, d.bMask);
  b->dst[0].shift = d.bShift;
  IlProgram::src(b, 0, 0, 3);
  p.add(0x95);
}

// Once the branches are gone both movs execute whatever the condition is, so the then-branch may
// hold only what can run without its if. Each shape is tried with both senses of the test, as the
// sense decides the order of the select's sources.
TEST(IlRewrite, DiamondBecomesSelectUnlessABranchCannotRunUnconditionally) {
  const Diamond cases[] = {
      {.changes = true},
      {.aOpcode = 0xc5, .changes = false},  // sample in the then-branch
      {.aOpcode = 0xa6, .changes = false},  // imul: two destinations
      {.aOpcode = 0x134, .changes = false}, // immediate atomic
      {.aIndex = 5, .changes = false},      // another register
      {.bMask = 1, .changes = false},       // another mask
      {.bShift = 1, .changes = false},      // B shifts its result
  };
  for (const Diamond& d : cases) {
    for (uint32_t test : {0u, 1u}) {
      IlProgram p(kPs40);
      buildDiamond(p, d, test);
      uint32_t phases = 0;
      ASSERT_EQ(scRewriteIlProgram(&p.compile.host, p.state, &phases), kScOk);
      // A program without labels is a single phase.
      EXPECT_EQ(phases, 1u);
      if (!d.changes) {
        // The if, A, else, B and endif are still there.
        EXPECT_EQ(p.opcodes().size(), 5u) << d.aOpcode;
        continue;
      }
      // Two movs followed by a movc; if, else and endif have disappeared.
      ASSERT_EQ(p.opcodes(), (std::vector<uint32_t>{0xb6, 0xb6, 0xb7}));
      const ScIlInstruction* a = p.at(0);
      const ScIlInstruction* b = p.at(1);
      const ScIlInstruction* m = p.at(2);
      EXPECT_NE(a->dst[0].index, b->dst[0].index);
      // SM4 programs have at most r0 to r4095, so numbers from 4096 up cannot clash with a
      // register of the program.
      EXPECT_GE(a->dst[0].index, 4096u);
      EXPECT_EQ(m->dst[0].index, 0u);
      EXPECT_EQ(m->dst[0].writeMask, 3u);
      EXPECT_EQ(m->slot[0].index, 1u);
      // t1 is taken when the if tests nonzero, so it is source 1 then.
      const uint32_t taken = test == 1 ? 1 : 2;
      // movc returns source 1 for a nonzero condition and source 2 for zero. With test 1, A is in
      // slot 1 and B in slot 3 - 1 = 2; with test 0 the then-branch belongs to the zero case, so A
      // moves to slot 2 and B to slot 1.
      EXPECT_EQ(m->slot[taken].index, a->dst[0].index);
      EXPECT_EQ(m->slot[3 - taken].index, b->dst[0].index);
      EXPECT_EQ(m->slot[1].swizzle[0], 0u);
      EXPECT_EQ(m->slot[1].swizzle[1], 1u);
    }
  }
}

// With mask 6 the new registers hold values in y and z only. A select that read its sources from x
// onwards would pick up a component nobody wrote. Both masks are given, because differing masks
// prevent the rewrite.
TEST(IlRewrite, SelectReadsEachWrittenComponentFromItself) {
  IlProgram p(kPs40);
  buildDiamond(p, {.aMask = 6, .bMask = 6, .changes = true}, 1);  // .yz
  uint32_t phases = 0;
  ASSERT_EQ(scRewriteIlProgram(&p.compile.host, p.state, &phases), kScOk);
  const ScIlInstruction* m = p.at(2);
  ASSERT_EQ(m->opcode, 0xb7u);
  EXPECT_EQ(m->slot[1].swizzle[1], 1u);
  EXPECT_EQ(m->slot[1].swizzle[2], 2u);
}

// Builds t4.y = r1.x ? 0 : other, then r6.x = r1.x & r9. Take r1.x as a mask of all ones or zero.
// With other = 7, t4.y is 0 exactly when the mask is set, so the and can become t4.y ? literal :
// r9. With other = 0, t4.y is 0 either way and says nothing about r1.x, so the and has to stay.
TEST(IlRewrite, MovcAndMergeNeedsANonzeroOtherwiseValue) {
  for (uint32_t other : {7u, 0u}) {
    IlProgram p(kPs40);
    ScIlInstruction* m = p.op(0xb7, 0, 4, 2);  // t4.y
    IlProgram::src(m, 0, 0, 1, 0);
    IlProgram::src(m, 1, 37, 0).imm[0] = 0;
    ScIlOperand& x = IlProgram::src(m, 2, 37, 0);
    // Fills four components because the movc writes .y and so reads imm[1], not imm[0].
    for (uint32_t& v : x.imm) v = other;
    ScIlInstruction* a = p.op(0x81, 0, 6, 1);
    IlProgram::src(a, 0, 0, 1, 0);
    IlProgram::src(a, 1, 0, 9);
    uint32_t phases = 0;
    ASSERT_EQ(scRewriteIlProgram(&p.compile.host, p.state, &phases), kScOk);
    if (other == 0) {
      EXPECT_EQ(a->opcode, 0x81u);
      continue;
    }
    EXPECT_EQ(a->opcode, 0xb7u);
    EXPECT_EQ(a->slot[0].index, 4u);
    // The condition is read from y, the component the movc wrote, although the and writes x.
    EXPECT_EQ(a->slot[0].swizzle[0], 1u);
    EXPECT_EQ(a->slot[1].type, 37u);
    // r9 sits in the zero case: t4.y is 0 when the mask lets r9 through.
    EXPECT_EQ(a->slot[2].index, 9u);
  }
}

// Three relative accesses of different kinds go into one program: an input read through its first
// index, a write to an indexable temp and a write to an output. Each has to set its own record,
// and the constant flag has to stay clear as no constant is read.
TEST(IlRewrite, RelativeAddressingSetsProgramFlagsAndMarksArrays) {
  IlProgram p(kVs40);
  ScIndexableTemp arrays[1] = {};
  // Differs from the array's position, 0, so the mark checked below requires finding the array by
  // its number.
  arrays[0].regNumber = 2;
  p.program->indexableTemps = arrays;
  p.program->indexableTempCount = 1;
  IlProgram::src(p.op(0xb6, 0, 0), 0, 1, 3).flags =
      kScIlOperandRelative | kScIlOperandIndex0Relative;
  ScIlInstruction* w = p.op(0xb6, 42, 0);
  // On an indexable temp the first index names the array, here the one with regNumber 2.
  w->dst[0].index0 = 2;
  w->dst[0].relative = 1;
  IlProgram::src(w, 0, 0, 1);
  ScIlInstruction* o = p.op(0xb6, 41, 0);
  o->dst[0].relative = 1;
  IlProgram::src(o, 0, 0, 1);
  // The label opens a second phase, which makes the expected count 2.
  p.label(0);
  uint32_t phases = 0;
  ASSERT_EQ(scRewriteIlProgram(&p.compile.host, p.state, &phases), kScOk);
  EXPECT_EQ(phases, 2u);
  EXPECT_TRUE(p.state->hasFlag(kScFlagInputsRelative));
  EXPECT_TRUE(p.state->hasFlag(kScFlagInputIndex0Relative));
  EXPECT_TRUE(p.state->hasFlag(kScFlagDestRelative));
  EXPECT_FALSE(p.state->hasFlag(kScFlagConstantsRelative));
  EXPECT_TRUE(arrays[0].flags & (1u << 2));

  // Hull programs do not record relative destinations.
  IlProgram h(0xFFFC0500);
  ScIlInstruction* ho = h.op(0xb6, 41, 0);
  ho->dst[0].relative = 1;
  ASSERT_EQ(scRewriteIlProgram(&h.compile.host, h.state, &phases), kScOk);
  EXPECT_FALSE(h.state->hasFlag(kScFlagDestRelative));
}

// The register that c[a0.x + 3] reads is known only at run time, so the rewrite has to count the
// 256 float constants as used, with their four components, instead of c3 alone.
TEST(IlRewrite, RelativeConstantReadMarksAllFloatConstants) {
  IlProgram p(kVs20);
  IlProgram::src(p.op(0x01, 0, 0), 0, 2, 3).flags = kScIlOperandRelative;  // c[a0.x + 3]
  uint32_t phases = 0;
  ASSERT_EQ(scRewriteIlProgram(&p.compile.host, p.state, &phases), kScOk);
  EXPECT_TRUE(p.state->hasFlag(kScFlagConstantsRelative));
  // ASSERT ends the test at the first wrong register, which the message names by bank and number.
  for (uint32_t b = 0; b < kScFloatConstantBanks; ++b)
    for (uint32_t r = 0; r < kScBankRegisters; ++r)
      ASSERT_EQ(scBankRegisterMask(p.state->constantBanks[b], r), 15u) << b << " " << r;
  EXPECT_EQ(p.state->constantsUsed, 1u);
  EXPECT_EQ(p.state->usedFloatConstants, 256u);
}

// Source 1 of a matrix opcode stands for consecutive registers, one per row: m4x4 (0x14) at c10
// covers c10 to c13. Source 0 is a plain vector and counts once. At c254 only c254 and c255 are
// left, so four rows count as 2.
TEST(IlRewrite, ConstantUseCountsMatrixRowsOnce) {
  struct Case {
    uint32_t opcode, source, reg, expected;
  } cases[] = {
      {0x14, 1, 10, 4}, {0x16, 1, 10, 4}, {0x15, 1, 10, 3}, {0x17, 1, 10, 3},
      {0x18, 1, 10, 2}, {0x14, 0, 10, 1}, {0x02, 1, 10, 1}, {0x14, 1, 254, 2},
  };
  for (const Case& c : cases) {
    qmtest::ScTestCompile t;
    scMarkConstantRegisterUse(t.state.get(), c.reg, c.opcode, c.source);
    // The repeated call must not raise the count; only registers not marked before add to it.
    scMarkConstantRegisterUse(t.state.get(), c.reg, c.opcode, c.source);
    EXPECT_EQ(t.state->usedFloatConstants, c.expected) << c.opcode << " " << c.source;
    // Banks hold 16 registers, so c254 is register 14 of bank 15.
    EXPECT_EQ(scBankRegisterMask(t.state->constantBanks[c.reg / 16], c.reg % 16), 15u);
  }
  qmtest::ScTestCompile t;
  scMarkConstantRegisterUse(t.state.get(), 17, 0x14, 1);  // c17-c20: bank 1
  // c20 is register 4 of bank 1 and the last of the four rows; c21 on the next line has to stay
  // unmarked.
  EXPECT_EQ(scBankRegisterMask(t.state->constantBanks[1], 4), 15u);
  EXPECT_EQ(scBankRegisterMask(t.state->constantBanks[1], 5), 0u);
}

// The estimate depends on the shader model and on the host's device kind, so each program here
// fixes one combination and checks the sum by hand.
TEST(IlRewrite, TempDemandEstimate) {
  // SM1-3: 2 per newly written component of r0-r15, 4 per input or texture dcl.
  IlProgram p(kVs20);
  p.op(0x1f, 1, 0);
  p.op(0x01, 0, 0, 3);
  p.op(0x01, 0, 0, 6);   // only z is new
  p.op(0x01, 0, 20, 15); // outside r0-r15
  scEstimateTempDemand(&p.compile.host, p.state);
  // 4 for the input declaration, 2 * 2 for x and y, then 2 for z, as y was counted already: 10.
  // The write to r20 adds nothing.
  EXPECT_EQ(p.program->tempDemand, 4u + 4 + 2);
  EXPECT_EQ(p.program->manyTemps, 0u);
  EXPECT_EQ(p.program->freeQuads, 0u);  // b / 4 on this device kind

  IlProgram q(kVs20);
  q.compile.host.deviceKind = 0;
  q.op(0x01, 0, 0, 15);
  scEstimateTempDemand(&q.compile.host, q.state);
  // Four new components make a demand of 8, which leaves (64 - 8) / 4 = 14.
  EXPECT_EQ(q.program->freeQuads, (64u - 8) / 4);

  // SM4: dcl_temps counts 16 on this device kind, indexable temps a running total.
  IlProgram s(kVs40);
  // The 40 declared registers enter the sum as 16.
  s.add(0xe8)->slot[0].imm[0] = 40;
  s.add(0xe9)->slot[0].imm[0] = 8;
  s.add(0xe9)->slot[0].imm[0] = 4;
  scEstimateTempDemand(&s.compile.host, s.state);
  // The running total is 8 registers and then 8 + 4 = 12, at 4 components each: 32 for the first
  // declaration and 48 for the second. With the 16 this makes 96.
  EXPECT_EQ(s.program->tempDemand, 16u + 32 + 48);
  EXPECT_EQ(s.program->manyTemps, 1u);
  EXPECT_EQ(s.program->freeQuads, 48u / 4);

  IlProgram big(kVs40);
  big.compile.host.deviceKind = 0;
  big.add(0xe8)->slot[0].imm[0] = 40;
  scEstimateTempDemand(&big.compile.host, big.state);
  // On device kind 0 the declared count is used in full: 40 * 4 = 160, which leaves no quads.
  EXPECT_EQ(big.program->tempDemand, 160u);
  EXPECT_EQ(big.program->freeQuads, 0u);
}

// Both runs contain the same relative input read and relative output write. Only the loop around
// them differs, so the flag must come from the loop and not from the relative write alone.
TEST(IlRewrite, RelativeOutputInLoop) {
  for (bool inLoop : {true, false}) {
    IlProgram p(kVs40);
    for (uint32_t r : {0u, 31u}) {
      p.op(0xdf, 1, r);
      p.op(0xe5, 41, r);
    }
    if (inLoop) p.add(0xb0);
    IlProgram::src(p.op(0xb6, 0, 0), 0, 1, 0).flags = kScIlOperandRelative;
    ScIlInstruction* w = p.op(0xb6, 41, 0);
    w->dst[0].relative = 1;
    IlProgram::src(w, 0, 0, 0);
    if (inLoop) p.add(0x96);
    uint32_t phases = 0;
    ASSERT_EQ(scRewriteIlProgram(&p.compile.host, p.state, &phases), kScOk);
    EXPECT_EQ(p.program->relativeOutputInLoop, inLoop ? 1u : 0u);
  }
}

// The if becomes a mov that saves the condition in a new predicate, and the instructions inside
// are guarded by it. else and endif turn into nops (0x00), so the number of records stays the
// same.
TEST(IlRewrite, PredicatedIfBecomesPredicatedCode) {
  IlProgram p(kVs20);
  IlProgram::src(p.add(0x28), 0, 19, 0x1000, 0);  // if p0.x
  IlProgram::src(p.op(0x02, 0, 1), 0, 0, 2);
  p.add(0x2a);
  IlProgram::src(p.op(0x05, 0, 1), 0, 0, 3);
  p.add(0x2b);
  scRewritePredicatedIfs(&p.compile.host, p.state);
  ASSERT_EQ(p.opcodes(), (std::vector<uint32_t>{0x01, 0x02, 0x00, 0x05, 0x00}));
  const ScIlInstruction* mov = p.at(0);
  EXPECT_EQ(mov->dst[0].type, 19u);
  // The saved predicate for nesting depth 1; depth 2 uses 4101, as the nested test shows. p0
  // itself has the number 0x1000, which is 4096.
  EXPECT_EQ(mov->dst[0].index, 4100u);
  EXPECT_EQ(mov->dst[0].writeMask, 1u);
  EXPECT_EQ(mov->slot[0].index, 0x1000u);
  EXPECT_EQ(p.at(1)->predFlags, kScPredicated);
  EXPECT_EQ(p.at(1)->predReg, 4100u);
  // The else-branch uses the same saved predicate with its sense inverted, so no second one is
  // needed.
  EXPECT_EQ(p.at(3)->predFlags, kScPredicated | kScPredicateNegated);
  EXPECT_EQ(p.at(3)->predReg, 4100u);

  // vs_1_1 keeps its ifs.
  IlProgram old(0xFFFE0101);
  IlProgram::src(old.add(0x28), 0, 19, 0x1000, 0);
  old.add(0x2b);
  scRewritePredicatedIfs(&old.compile.host, old.state);
  EXPECT_EQ(old.opcodes(), (std::vector<uint32_t>{0x28, 0x2b}));
}

// The components of p0 that a guard or a predicate source reads and no
// instruction writes are set to 0 (false) by one mov in front of the first
// instruction after the declarations; nothing is added when every read
// component is written.
TEST(IlRewrite, UnwrittenPredicateComponentsStartFalse) {
  constexpr uint32_t kSetp = 0x5e, kMul = 0x05, kIf = 0x28, kDef = 0x51, kDcl = 0x1f;
  constexpr uint32_t kP0 = 0x1000;
  const struct Case {
    const char* what;
    uint32_t version;
    uint32_t written;       // setp's write mask, 0 for no setp
    // 0xAA reads z in each position, 0xFF reads w, and 0xE4 is the identity xyzw.
    uint32_t guard;         // the mul's guard swizzle (2 bits each), or none
    bool negated;
    int ifComponent;        // an if reading p0 at this component, or -1
    // What is read but not written. For the half-written case the guard reads xyzw and setp writes
    // xy, leaving zw: 15 minus 3 is 12. With mulMask 3 the identity guard matters for x and y
    // only, which setp does write, so nothing is left.
    uint32_t initialised;   // the mov's write mask, 0 for no mov
    uint32_t mulMask = 15;  // the guarded mul's write mask
  } cases[] = {
      {"guard on an unwritten component", kVs20 | 0x100, 1, 0xAA, false, -1, 4},
      {"negated guard, nothing written", 0xFFFF0300, 0, 0xFF, true, -1, 8},
      {"per-component guard, half written", kVs20, 3, 0xE4, false, -1, 12},
      {"every read component written", kVs20, 15, 0xAA, false, -1, 0},
      {"unwritten components guard no written component", kVs20, 3, 0xE4, false, -1, 0, 3},
      {"if on an unwritten component", 0xFFFF0200, 1, kScNone, false, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IlProgram p(c.version);
    p.op(kDcl, 1, 0);
    p.op(kDef, 2, 0);
    if (c.written) {
      ScIlInstruction* setp = p.op(kSetp, 19, kP0, c.written);
      IlProgram::src(setp, 0, 0, 1);
      IlProgram::src(setp, 1, 0, 2);
    }
    // kScNone leaves out the mul, so that the if is the only reader of p0.
    if (c.guard != kScNone) {
      ScIlInstruction* mul = p.op(kMul, 0, 0, c.mulMask);
      IlProgram::src(mul, 0, 0, 0);
      IlProgram::src(mul, 1, 2, 0);
      mul->predFlags = uint8_t(kScPredicated | (c.negated ? kScPredicateNegated : 0));
      mul->predReg = kP0;
      mul->predSwizzle = c.guard;
    }
    if (c.ifComponent >= 0) {
      IlProgram::src(p.add(kIf), 0, 19, kP0, uint32_t(c.ifComponent));
      p.add(0x2b);
    }
    // Taken before the rewrite, because the expected list is this one with at most one mov added.
    const std::vector<uint32_t> before = p.opcodes();
    uint32_t phases = 0;
    ASSERT_EQ(scRewriteIlProgram(&p.compile.host, p.state, &phases), kScOk);
    if (!c.initialised) {
      EXPECT_EQ(p.opcodes(), before);
      continue;
    }
    std::vector<uint32_t> expected = before;
    // Position 2 comes right after the dcl and the def, and before the setp, whose results the mov
    // must not overwrite.
    expected.insert(expected.begin() + 2, 0x01);
    ASSERT_EQ(p.opcodes(), expected);
    const ScIlInstruction* mov = p.at(2);
    EXPECT_EQ(mov->presence, kScPresenceDest | scPresenceSource(0));
    EXPECT_EQ(mov->dst[0].type, 19u);
    EXPECT_EQ(mov->dst[0].index, kP0);
    EXPECT_EQ(mov->dst[0].writeMask, c.initialised);
    // A guarded mov would depend on the predicate it is meant to initialise.
    EXPECT_FALSE(mov->predicated());
    EXPECT_EQ(mov->slot[0].type, 37u);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(mov->slot[0].imm[k], 0u);
  }
}

// Depth 2 needs both conditions at once, so its if turns into an and (0x6f) of its own condition
// with the enclosing predicate. The outer else is active here, so the enclosing predicate enters
// inverted: p4101 = p1.y and not p4100. The inner else recomputes p4101 = not p1.y and not p4100.
TEST(IlRewrite, NestedPredicatedIfAndsWithTheEnclosingPredicate) {
  IlProgram p(kPs40 - 0x200);  // ps_2_0
  IlProgram::src(p.add(0x28), 0, 19, 0x1000, 0);
  p.add(0x2a);                                     // else: level 1 negated
  IlProgram::src(p.add(0x28), 0, 19, 0x1001, 1);   // if p1.y
  ScIlInstruction* pred = p.op(0x02, 0, 1);
  pred->predFlags = kScPredicated;                 // already predicated
  pred->predReg = 0x1002;
  p.add(0x2a);
  p.op(0x05, 0, 1);
  p.add(0x2b);
  p.add(0x2b);
  scRewritePredicatedIfs(&p.compile.host, p.state);
  ASSERT_EQ(p.opcodes(),
            (std::vector<uint32_t>{0x01, 0x00, 0x6f, 0x02, 0x6f, 0x05, 0x00, 0x00}));
  const ScIlInstruction* a = p.at(2);
  EXPECT_EQ(a->dst[0].index, 4101u);
  EXPECT_EQ(a->slot[1].index, 4100u);
  // Simply inverting p4101 for the inner else would be wrong: it would also be true where the
  // outer else-branch is not running.
  EXPECT_EQ(a->slot[1].modifier, uint32_t(kScModNot));
  EXPECT_EQ(p.at(4)->slot[0].modifier, uint32_t(kScModNot));  // the else's and
  EXPECT_EQ(p.at(4)->slot[0].index, 0x1001u);
  ScIlInstruction* add = p.at(3);
  // The add keeps its own guard p2, and the predicate of the surrounding ifs goes into the second
  // predicate slot, so both have to hold.
  EXPECT_EQ(add->predReg, 0x1002u);
  EXPECT_EQ(scIlSecondPredicate(add)[0], uint32_t(kScPredicated));
  EXPECT_EQ(scIlSecondPredicate(add)[1], 4101u);
  EXPECT_EQ(p.at(5)->predReg, 4101u);
  EXPECT_EQ(p.at(5)->predFlags, kScPredicated);  // negation only at depth 1
}

// Replaces a sample with a run-time sampler index by a chain of comparisons, one for each sampler
// that can match. Resource 1 has dimension 5 while the sample wants 3, so only indices 0 and 2 get
// a copy; an index of 1 reaches no sample.
TEST(IlRewrite, IndexedSamplerBecomesGuardedSamples) {
  IlProgram p(kPs40);
  for (uint32_t s : {0u, 1u, 2u}) p.op(0xda, 10, s);
  p.state->resources[0].dimension = 3;
  p.state->resources[1].dimension = 5;
  p.state->resources[2].dimension = 3;
  ScIlInstruction* s = p.op(0xc5, 0, 7);
  IlProgram::src(s, 0, 0, 1);
  IlProgram::src(s, 1, 3, 0).flags = kScIlOperandRelative | kScIlOperandIndexRelative;
  IlProgram::src(s, scIlIndexAddressSlot(1), 0, 0, 0);  // r0.x
  IlProgram::src(s, 2, 10, 0).flags = kScIlOperandRelative;
  scIlResourceDimension(s) = 3;
  ASSERT_EQ(scExpandIndexedSamplers(&p.compile.host, p.state), kScOk);
  // After the three declarations come ieq, if, sample, else, then ieq, if, sample in the
  // else-branch, and two endifs to close the nesting.
  ASSERT_EQ(p.opcodes(), (std::vector<uint32_t>{0xda, 0xda, 0xda, 0xa0, 0x9f, 0xc5, 0x92, 0xa0,
                                                0x9f, 0xc5, 0x95, 0x95}));
  // pos is the place of each ieq in the list and k the index it compares with; the if and the
  // copied sample follow directly after it.
  for (auto [pos, k] : {std::pair{3u, 0u}, {7u, 2u}}) {
    const ScIlInstruction* ieq = p.at(pos);
    EXPECT_EQ(ieq->slot[0].index, 0u);
    EXPECT_EQ(ieq->slot[1].imm[0], k);
    EXPECT_EQ(p.at(pos + 1)->slot[0].index, ieq->dst[0].index);
    const ScIlInstruction* copy = p.at(pos + 2);
    EXPECT_EQ(copy->slot[1].index, k);
    EXPECT_EQ(copy->slot[2].index, k);
    // The copy addresses its resource by the constant k, so the relative flag has to be gone.
    EXPECT_EQ(copy->slot[1].flags & kScIlOperandRelative, 0);
    // Both copies write the original destination, so later reads of r7 need no change.
    EXPECT_EQ(copy->dst[0].index, 7u);
  }

  // Another device kind keeps the sample.
  IlProgram q(kPs40);
  q.compile.host.deviceKind = 0;
  IlProgram::src(q.op(0xc5, 0, 7), 1, 3, 0).flags = kScIlOperandRelative;
  ASSERT_EQ(scExpandIndexedSamplers(&q.compile.host, q.state), kScOk);
  EXPECT_EQ(q.opcodes(), (std::vector<uint32_t>{0xc5}));
}

// The accepted numbers come from all three opcode spaces. Among the rejected ones are 0xda, the
// sampler declaration, and 0x134, an immediate atomic, neither of which samples.
TEST(IlRewrite, SamplingOpcodes) {
  for (uint32_t op : {0x42u, 0x5fu, 0xadu, 0xc5u, 0xcau, 0xedu, 0x123u, 0x293u})
    EXPECT_EQ(scIsSamplingInstruction(op), 1u) << op;
  for (uint32_t op : {0x00u, 0x41u, 0xb6u, 0xbdu, 0xdau, 0x134u})
    EXPECT_EQ(scIsSamplingInstruction(op), 0u) << op;
}

}  // namespace
