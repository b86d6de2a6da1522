// Arithmetic simplification on one-block programs: integer instructions
// reading a MOVIMM result take their immediate forms, and constant shifts
// fold into the source-0 shift of later integer instructions. Every case runs
// in the test evaluator before and after the pass.
#include <gtest/gtest.h>

#include <vector>

#include "compare_program_fixture.h"
#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/passes/arith_simplify.h"
#include "shaderbackend/passes/immediate_forms.h"

namespace {

using cmptest::kA, cmptest::kB, cmptest::kFmov, cmptest::kImm, cmptest::kP, cmptest::kQ;
using cmptest::Program;
constexpr uint32_t kMovImm = 0x80411f00, kIadd = 0x8d0f0884, kIaddi = 0x8c8b0c84,
                   kIcmp = 0x8507088a, kIcmpi = 0x84830c8a, kShl = 0x8507088c, kShr = 0x8507088d,
                   kAnd = 0x850f088f, kIsub = 0x8d0f0886;
// kD and kE are the two registers that allResults reads back, so a case must leave its outcome in
// one of them for a wrong rewrite to show.
constexpr uint32_t kR = 0x1100, kT = 0x1110, kD = 0x1120, kE = 0x1130;
// Swapping the sources of a comparison mirrors its condition: 5000 > A must become A < 5000, so
// code 1 turns into code 4.
constexpr uint32_t kGt = 1, kLt = 4;

// The rows must tell a right rewrite from a wrong one. A = 5 and A = 9000 lie on either side of
// the 5000 compared below, and 0xfffffff0 has its top bit set, so zero-filling and sign-filling
// right shifts differ on it.
const std::vector<std::vector<std::pair<uint32_t, uint32_t>>> kInputs = {
    {{kA, 5}, {kB, 3}},
    {{kA, 0xfffffff0}, {kB, 0x80000001}},
    {{kA, 0x12345678}, {kB, 0xffffffff}},
    {{kA, 9000}, {kB, 7}},
};

// Runs the program once per input row. The tests call it before and after the pass on the same
// Program, and since the pass edits nodes in place, the second call executes the rewritten code.
std::vector<std::vector<uint32_t>> allResults(Program& p) {
  std::vector<std::vector<uint32_t>> out;
  for (const auto& in : kInputs) out.push_back(p.results(in, {kD, kE}));
  return out;
}

TEST(ArithSimplify, TheImmediateFormsAndTheirFields) {
  EXPECT_EQ(kScImmediateFormCount, 18u);
  EXPECT_EQ(std::size(kScImmediateForms), size_t(kScImmediateFormCount));
  struct Case {
    uint32_t opcode, value, fits;
  };
  // The limits come in pairs around the largest value that fits: 1023 for IADD (10 bits), 8191 for
  // ICMP (13 bits) and 65535 for SHL (16 bits). An opcode without an immediate form must report 0
  // even for the value 1.
  const Case cases[] = {
      {kIadd, 1023, 1}, {kIadd, 1024, 0}, {kIcmp, 8191, 1}, {kIcmp, 8192, 0},
      {kShl, 65535, 1}, {kShl, 65536, 0}, {0x850f088b, 1023, 1}, {0x850f0891, 1024, 0},
      {0xa0070801, 1, 0},  // FMUL: no immediate form
  };
  for (const Case& k : cases)
    EXPECT_EQ(scImmediateFitsField(k.opcode, k.value), k.fits) << std::hex << k.opcode << " " << k.value;
}

TEST(ArithSimplify, MovimmUsersTakeTheImmediateForm) {
  struct Case {
    const char* name;
    uint32_t value, opcode;
    bool movimmFirst;         // the MOVIMM result is source 0
    uint32_t otherModifier;   // modifier of the other (register) source
    uint32_t wantOpcode;
    uint32_t wantCondition;
  };
  // A value in source 0 has to change places first, as the immediate sits in source 1. IADD allows
  // that and ICMP does with a mirrored condition, but 100 - A is not A - 100, and SHL likewise
  // depends on its order, so those two rows stay.
  const Case cases[] = {
      {"IADD of 1023", 1023, kIadd, false, 0, kIaddi, 0},
      {"IADD of 1024 stays", 1024, kIadd, false, 0, kIadd, 0},
      {"ICMP of 5000 in source 0 swaps", 5000, kIcmp, true, 0, kIcmpi, kLt},
      {"SHL of the value in source 0 stays", 100, kShl, true, 0, kShl, 0},
      {"ISUB of the value in source 0 stays", 100, kIsub, true, 0, kIsub, 0},
      // The negated register moves to source 0 with its modifier; the
      // immediate reads plain.
      {"IADD of the value and a negated register", 100, kIadd, true, 1, kIaddi, 0},
  };
  for (const Case& k : cases) {
    Program p;
    p.op(kMovImm, kR, kImm + k.value);
    ScInstruction* n = k.movimmFirst ? p.op(k.opcode, kD, kR, kA) : p.op(k.opcode, kD, kA, kR);
    n->condition = k.opcode == kIcmp ? kGt : 0;
    n->src[k.movimmFirst ? 1 : 0].modifier = k.otherModifier;
    // The expected results have to be taken before the pass runs. The pointer n stays usable
    // afterwards, because the node is changed rather than replaced.
    const auto before = allResults(p);
    scSimplifyArithmetic(p.c.state);
    EXPECT_EQ(n->opcode, k.wantOpcode) << k.name;
    if (k.wantOpcode != k.opcode) {
      EXPECT_EQ(n->src[1].kind, kScKindImmediate) << k.name;
      EXPECT_EQ(n->src[1].reg, k.value) << k.name;
      // In the negated row source 1 held the register with modifier 1. If the swap left that
      // modifier behind, the program would add -100 instead of 100.
      EXPECT_EQ(n->src[1].modifier, 0u) << k.name;
      EXPECT_EQ(n->src[0].reg, kA) << k.name;
      EXPECT_EQ(n->src[0].modifier, k.otherModifier) << k.name;
    }
    if (k.opcode == kIcmp) {
      EXPECT_EQ(n->condition, k.wantCondition) << k.name;
    }
    EXPECT_EQ(allResults(p), before) << k.name;
  }
}

TEST(ArithSimplify, UsersAfterTheMovimmResultIsOverwrittenKeepTheRegister) {
  Program p;
  p.op(kMovImm, kR, kImm + 7);
  ScInstruction* first = p.op(kIadd, kD, kA, kR);
  // From here kR holds B, not 7. The first add may become A + 7, but the second must go on reading
  // the register, or it would compute A + 7 in place of A + B.
  p.op(kFmov, kR, kB);
  ScInstruction* second = p.op(kIadd, kE, kA, kR);
  const auto before = allResults(p);
  scSimplifyArithmetic(p.c.state);
  EXPECT_EQ(first->opcode, kIaddi);
  EXPECT_EQ(second->opcode, kIadd);
  EXPECT_EQ(second->src[1].reg, kR);
  EXPECT_EQ(allResults(p), before);
}

// t = s shift c; d = t op x with shift d: folds only when both shifts go
// the same way and the right shifts fill alike; the results never change.
TEST(ArithSimplify, ConstantShiftsFoldIntoTheSourceShiftOnlyTheSameWay) {
  struct Shift {
    uint32_t opcode;
    bool isSigned;
  };
  // SHR appears twice because the sign mark decides the fill: zeros without it, copies of the top
  // bit with it.
  const Shift shifts[] = {{kShl, false}, {kShr, false}, {kShr, true}};
  const uint32_t users[] = {kIadd, kAnd};
  uint32_t folds = 0, cases = 0;
  for (const Shift& z : shifts)
    for (uint32_t c : {3u, 8u, 40u})
      for (uint32_t user : users)
        for (int32_t d : {-2, 0, 2, 5}) {
          Program p;
          ScInstruction* sh = p.op(z.opcode, kT, kA, kImm + c);
          if (z.isSigned) sh->markFlags |= kScMarkSigned;
          ScInstruction* n = p.op(user, kD, kT, kB);
          // A positive source shift goes left and a negative one right, as the expected sums
          // further down show.
          n->srcShift = d;
          if (z.isSigned) n->markFlags |= kScMarkSigned;
          const auto before = allResults(p);
          scSimplifyArithmetic(p.c.state);
          const bool left = z.opcode == kShl;
          const bool arithmetic = user == kIadd;
          const int32_t ci = int32_t(c);
          // The expected rule, with numbers: SHL by 3 into shift 2 gives d - ci = -1 and a sum of
          // 5, so it folds; into shift 5 the difference is 2, so it does not. SHR by 3 into shift
          // -2 gives -5 and folds into IADD only when signed and into AND only when unsigned. The
          // amount 40 is over 31 and stays a separate shift.
          const bool want = c <= 31 && d - ci <= -1 && d - ci >= -31 &&
                            (left ? d >= 0 && ci + d <= 31 : d <= 0 && arithmetic == z.isSigned);
          const std::string name = std::to_string(z.opcode) + (z.isSigned ? " signed" : "") +
                                   " by " + std::to_string(c) + " into " + std::to_string(user) +
                                   " shift " + std::to_string(d);
          EXPECT_EQ(n->src[0].reg == kA, want) << name;
          if (want) {
            EXPECT_EQ(n->srcShift, left ? d + ci : d - ci) << name;
          }
          EXPECT_EQ(allResults(p), before) << name;
          folds += want;
          ++cases;
        }
  // Guards against a rule that expects no folding at all, which would let the loop pass without
  // testing the fold. The rule as written expects 18 folds among the 72 cases.
  EXPECT_GT(folds, 4u);
  EXPECT_EQ(cases, 72u);
}

TEST(ArithSimplify, AShiftReadInSourceOneTradesPlaces) {
  Program p;
  p.op(kShl, kT, kA, kImm + 4);
  // The source shift applies to source 0, so B + (A << 4) must first be turned round into (A << 4)
  // + B. IADD gives the same sum either way.
  ScInstruction* n = p.op(kIadd, kD, kB, kT);
  const auto before = allResults(p);
  scSimplifyArithmetic(p.c.state);
  EXPECT_EQ(n->src[0].reg, kA);
  EXPECT_EQ(n->src[1].reg, kB);
  EXPECT_EQ(n->srcShift, 4);
  EXPECT_EQ(allResults(p), before);
}

// The shift's source changes before the reader: the source is renamed, by
// its definition writing a fresh register or a copy after it; without a
// node for the copy nothing changes.
TEST(ArithSimplify, AShiftSourceChangedBeforeTheReaderIsRenamed) {
  struct Case {
    const char* name;
    bool overwritesItself;
    bool noNode;
  };
  const Case cases[] = {
      {"the shift overwrites its own source", true, false},
      {"a later move overwrites the source", false, false},
      {"no node for the copy", false, true},
  };
  for (const Case& k : cases) {
    Program p;
    ScInstruction* def = p.op(kFmov, kQ, kA);
    ScInstruction* sh = k.overwritesItself ? p.op(kShl, kQ, kQ, kImm + 3) : p.op(kShl, kT, kQ, kImm + 3);
    const uint32_t shifted = sh->dst.reg;
    // After this move kQ holds B, so the add below cannot simply read kQ with a shift of 3; the
    // old value needs a register of its own.
    if (!k.overwritesItself) p.op(kFmov, kQ, kB);
    ScInstruction* n = p.op(kIadd, kD, shifted, kB);
    // A second reader of kQ behind the first. It must still see the last value written there,
    // which catches a renaming that reaches too far.
    p.op(kIadd, kE, kQ, kB);
    const auto before = allResults(p);
    const size_t nodes = p.c.list().size();
    if (k.noNode) {
      // Makes the next counted call fail, then takes nodes until scNewInstructionNode returns
      // null, so the pass starts with none to be had.
      qmtest::scFaults().failAt = qmtest::scFaults().calls + 1;
      while (scNewInstructionNode(p.c.state)) {
      }
    }
    scSimplifyArithmetic(p.c.state);
    // Cleared straight after the pass, so the evaluation below and the next case run without the
    // forced failure.
    qmtest::scFaults().failAt = 0;
    if (k.noNode) {
      EXPECT_EQ(p.c.list().size(), nodes) << k.name;
      EXPECT_EQ(n->src[0].reg, shifted) << k.name;
      EXPECT_EQ(n->srcShift, 0) << k.name;
      EXPECT_EQ(sh->src[0].reg, kQ) << k.name;
      EXPECT_EQ(def->dst.reg, kQ) << k.name;
    } else {
      EXPECT_EQ(n->srcShift, 3) << k.name;
      // The reader and the shift must name the same renamed register, and it must not be kQ, whose
      // value has changed by the time the reader runs.
      EXPECT_EQ(n->src[0].reg, sh->src[0].reg) << k.name;
      EXPECT_NE(n->src[0].reg, kQ) << k.name;
    }
    EXPECT_EQ(allResults(p), before) << k.name;
  }
}

}  // namespace
