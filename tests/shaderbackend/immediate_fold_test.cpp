// Immediate operand folding on small node lists: inline constants with the
// modifier that keeps the value, immediate forms, MOVIMM loads into a
// register or onto the forward path by execution class, SEL's condition
// through the forward path, and the failures. Every case also
// runs before and after the pass in the test evaluator and must compute the
// same destination values.
#include "shaderbackend/passes/immediate_fold.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "ir_list_fixture.h"
#include "node_eval.h"
#include "shaderbackend/passes/hw_eval.h"

namespace {

constexpr uint32_t kFmul = 0xa0070801, kFadd = 0x80070800, kFmov = 0x80030c04, kMov = 0x80030ca6,
                   kMovImm = 0x80411f00, kIadd = 0x8d0f0884, kIaddi = 0x8c8b0c84,
                   kIsub = 0x8d0f0886, kIcmp = 0x8507088a, kIcmpi = 0x84830c8a, kSel = 0x80070200,
                   kAnd = 0x850f088f, kSetsr = 0x840708a3, kSetoi = 0x84830cac, kSetwi = 0x84830cad,
                   kSetowi = 0x84830cae, kIntpProgLinearI = 0x84831441, kB = 0x82061910;
constexpr uint32_t kX = 1, kY = 2, kR = 10;  // source registers and the destination

uint32_t fb(float f) { return std::bit_cast<uint32_t>(f); }

struct Op {
  uint32_t kind, reg, modifier = 0;
};
Op reg(uint32_t r, uint32_t m = 0) { return {kScKindGeneral, r, m}; }
Op imm(uint32_t v, uint32_t m = 0) { return {kScKindImmediate, v, m}; }

struct Program {
  irtest::ListCompile c{64};
  std::vector<ScInstruction*> nodes;

  ScInstruction* add(uint32_t opcode, uint32_t dst, std::initializer_list<Op> srcs,
                     uint32_t dstKind = kScKindGeneral) {
    ScInstruction* n = c.append(2, 1)[0];
    n->opcode = opcode;
    n->dst.kind = dstKind;
    n->dst.reg = dst;
    uint32_t i = 0;
    for (const Op& o : srcs) {
      n->src[i].kind = o.kind;
      n->src[i].reg = o.reg;
      n->src[i].modifier = o.modifier;
      ++i;
    }
    nodes.push_back(n);
    return n;
  }
  // The destination values of the program's last node for inputs x and y.
  std::vector<uint32_t> run(uint32_t x, uint32_t y, bool* ok) {
    nodeeval::Machine m;
    m.hardwareArithmetic = true;
    m.set(kScKindGeneral, kX, x);
    m.set(kScKindGeneral, kY, y);
    m.setPredicate(kY, y != 0);
    *ok = m.run(c.phase.first, c.phase.last);
    const ScInstruction* last = c.phase.last;
    if (last->dst.kind == kScKindPredicate) return {m.predicate(last->dst.reg) ? 1u : 0u};
    return {m.get(last->dst.kind, last->dst.reg)};
  }
};

bool same(uint32_t a, uint32_t b) {
  auto nan = [](uint32_t v) { return (v & 0x7f800000u) == 0x7f800000u && (v & 0x7fffffu); };
  return a == b || (nan(a) && nan(b));
}

// Runs the pass; before and after, the program computes the same.
uint32_t foldAndCompare(Program& p) {
  const uint32_t inputs[] = {0,          0x80000000, fb(1),      fb(-1.5f), 0x7fc00000,
                             0x7f800000, 5,          0xfffffff0, fb(0.3f)};
  std::vector<std::vector<uint32_t>> before;
  for (uint32_t x : inputs)
    for (uint32_t y : {0u, 3u, fb(2.5f)}) {
      bool ok = false;
      before.push_back(p.run(x, y, &ok));
      EXPECT_TRUE(ok) << "the program runs before the pass";
    }
  const uint32_t status = scFoldImmediateOperands(p.c.state);
  if (status != kScOk) return status;
  size_t k = 0;
  for (uint32_t x : inputs)
    for (uint32_t y : {0u, 3u, fb(2.5f)}) {
      bool ok = false;
      const std::vector<uint32_t> after = p.run(x, y, &ok);
      EXPECT_TRUE(ok) << "the program runs after the pass";
      EXPECT_TRUE(same(after[0], before[k][0]))
          << std::hex << "x " << x << " y " << y << ": " << before[k][0] << " before, " << after[0]
          << " after\n"
          << listing::phaseListing(p.c.state);
      ++k;
    }
  return status;
}

void expectOperand(const ScOperand& o, uint32_t kind, uint32_t reg, uint32_t modifier = 0) {
  EXPECT_EQ(o.kind, kind);
  EXPECT_EQ(o.reg, reg);
  EXPECT_EQ(o.modifier, modifier);
}

TEST(ImmediateFold, InlineConstantsKeepTheOperandsValue) {
  struct {
    const char* what;
    uint32_t opcode, value, modifier;
    uint32_t number, modifierAfter;
  } cases[] = {
      {"FMUL by 0.5", kFmul, fb(0.5f), 0, 2, 0},
      {"FMUL by -2.0 takes the negate", kFmul, fb(-2), 0, 5, kScHwModNegate},
      {"FMUL by -(-2.0)", kFmul, fb(-2), kScHwModNegate, 5, 0},
      {"FMUL by |-2.0|", kFmul, fb(-2), kScHwModAbs, 5, 0},
      {"FMUL by -|-2.0| stays negative", kFmul, fb(-2), kScHwModNegAbs, 5, kScHwModNegAbs},
      {"FADD of -0.25", kFadd, fb(-0.25f), 0, 7, kScHwModNegate},
      {"FADD of -0.0", kFadd, 0x80000000, 0, 0, kScHwModNegate},
      {"FADD of 4.0 negated keeps the negate", kFadd, fb(4), kScHwModNegate, 6, kScHwModNegate},
      {"IADD of -1", kIadd, 0xffffffff, 0, 3, 0},
      {"IADD of 1 negated", kIadd, 1, kScHwModNegate, 4, kScHwModNegate},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Program p;
    ScInstruction* n = p.add(k.opcode, kR, {reg(kX), imm(k.value, k.modifier)});
    ASSERT_EQ(foldAndCompare(p), kScOk);
    EXPECT_EQ(n->opcode, k.opcode);
    expectOperand(n->src[1], kScKindInline, k.number, k.modifierAfter);
    EXPECT_EQ(p.c.list().size(), 1u) << "nothing inserted";
  }
  // A negative float has no inline form under an integer opcode.
  ScOperand o{};
  EXPECT_EQ(scInlineConstant(kIadd, fb(-1), 0, &o), 0u);
  EXPECT_EQ(scInlineConstant(kFmul, fb(3), 0, &o), 0u);
  EXPECT_EQ(scInlineConstant(kFmul, fb(-0.5f), 0, &o), 1u);
}

TEST(ImmediateFold, ImmediateFormsAndLoads) {
  {  // IADD r, 5, x becomes IADDI r, x, 5.
    Program p;
    ScInstruction* n = p.add(kIadd, kR, {imm(5), reg(kX)});
    ASSERT_EQ(foldAndCompare(p), kScOk);
    EXPECT_EQ(n->opcode, kIaddi);
    expectOperand(n->src[0], kScKindGeneral, kX);
    expectOperand(n->src[1], kScKindImmediate, 5);
  }
  {  // A value too wide for the field is loaded into a fresh register.
    Program p;
    p.c.program->freshIdCounter = 22400;
    ScInstruction* n = p.add(kIadd, kR, {reg(kX), imm(0x12345)});
    ASSERT_EQ(foldAndCompare(p), kScOk);
    const auto list = p.c.list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->opcode, kMovImm);
    expectOperand(list[0]->src[0], kScKindImmediate, 0x12345);
    EXPECT_EQ(list[0]->dst.reg, 22404u);
    EXPECT_EQ(n->opcode, kIadd);
    expectOperand(n->src[1], kScKindGeneral, 22404);
  }
  {  // ISUB r, 7, x keeps ISUB: its immediate may only be source 1.
    Program p;
    ScInstruction* n = p.add(kIsub, kR, {imm(7), reg(kX)});
    ASSERT_EQ(foldAndCompare(p), kScOk);
    EXPECT_EQ(n->opcode, kIsub);
    EXPECT_EQ(p.c.list()[0]->opcode, kMovImm);
    EXPECT_EQ(n->src[0].kind, uint32_t(kScKindGeneral));
    expectOperand(n->src[1], kScKindGeneral, kX);
  }
  {  // IADD with a shift word shifts source 0: its sources are not exchanged.
    Program p;
    ScInstruction* n = p.add(kIadd, kR, {imm(5), reg(kX)});
    n->srcShift = 2;
    ASSERT_EQ(foldAndCompare(p), kScOk);
    EXPECT_EQ(n->opcode, kIadd);
    EXPECT_EQ(p.c.list()[0]->opcode, kMovImm);
    expectOperand(n->src[1], kScKindGeneral, kX);
  }
  {  // ICMP gt 5, x becomes ICMPI lt x, 5.
    Program p;
    ScInstruction* n = p.add(kIcmp, kR, {imm(5), reg(kX)});
    n->condition = 1;
    ASSERT_EQ(foldAndCompare(p), kScOk);
    EXPECT_EQ(n->opcode, kIcmpi);
    EXPECT_EQ(n->condition, 4u);
    expectOperand(n->src[1], kScKindImmediate, 5);
  }
  {  // An immediate form whose immediate does not fit returns to its register form.
    Program p;
    ScInstruction* n = p.add(kIaddi, kR, {reg(kX), imm(0x400)});
    ASSERT_EQ(foldAndCompare(p), kScOk);
    EXPECT_EQ(n->opcode, kIadd);
    EXPECT_EQ(p.c.list()[0]->opcode, kMovImm);
  }
  {  // FADD r, 3.0, 3.0 loads 3.0 once and reads it twice.
    Program p;
    ScInstruction* n = p.add(kFadd, kR, {imm(fb(3)), imm(fb(3))});
    ASSERT_EQ(foldAndCompare(p), kScOk);
    const auto list = p.c.list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(n->src[0].reg, list[0]->dst.reg);
    EXPECT_EQ(n->src[1].reg, list[0]->dst.reg);
  }
  {  // A guarded instruction's MOVIMM carries its guards.
    Program p;
    ScInstruction* n = p.add(kFadd, kR, {reg(kX), imm(fb(3))});
    n->predicates[0] = {kY, 1, 0};
    ASSERT_EQ(foldAndCompare(p), kScOk);
    EXPECT_EQ(p.c.list()[0]->predicates[0].predUsed, 1u);
    EXPECT_EQ(p.c.list()[0]->predicates[0].predReg, kY);
  }
}

TEST(ImmediateFold, MovesAndMovimm) {
  {  // FMOV r, 3.0 becomes MOVIMM r, 3.0; FMOV r, 1.0 reads PDC[1.0].
    Program p;
    ScInstruction* a = p.add(kFmov, kR, {imm(fb(3))});
    ScInstruction* b = p.add(kFmov, kR + 1, {imm(fb(1))});
    ASSERT_EQ(foldAndCompare(p), kScOk);
    EXPECT_EQ(a->opcode, kMovImm);
    EXPECT_EQ(b->opcode, kFmov);
    expectOperand(b->src[0], kScKindInline, 1);
  }
  {  // A MOVIMM of 0.0 into a predicate becomes MOV of PDC[0].
    Program p;
    ScInstruction* n = p.add(kMovImm, 2050, {imm(0)}, kScKindPredicate);
    ASSERT_EQ(scFoldImmediateOperands(p.c.state), kScOk);
    EXPECT_EQ(n->opcode, kMov);
    expectOperand(n->src[0], kScKindInline, 0);
  }
  {  // A saturating FMOV of 3.0 keeps its saturate: the value is loaded.
    Program p;
    ScInstruction* n = p.add(kFmov, kR, {imm(fb(3))});
    n->dst.ilCopy[0] = kScDestSaturate;
    ASSERT_EQ(foldAndCompare(p), kScOk);
    EXPECT_EQ(n->opcode, kFmov);
    EXPECT_EQ(p.c.list().size(), 2u);
  }
  {  // The no-fold flag keeps a MOVIMM's value as it is.
    Program p;
    ScInstruction* n = p.add(kMovImm, kR, {imm(0)});
    n->foldFlags = kScFoldKeepImmediates;
    ASSERT_EQ(scFoldImmediateOperands(p.c.state), kScOk);
    EXPECT_EQ(n->opcode, kMovImm);
  }
  {  // The register-form flag keeps an FMOV from becoming MOVIMM.
    Program p;
    ScInstruction* n = p.add(kFmov, kR, {imm(fb(3))});
    n->foldFlags = kScFoldRegisterForm;
    ASSERT_EQ(foldAndCompare(p), kScOk);
    EXPECT_EQ(n->opcode, kFmov);
    EXPECT_EQ(p.c.list()[0]->opcode, kMovImm);
  }
}

// Under option bit 12 a loaded value reaches the instruction through the
// forward path where its execution class allows it: classes 4 and 5 in any
// source, class 6 only in source 1 (an ICMP's source 0 moves there first).
TEST(ImmediateFold, ForwardPathLoadsFollowTheExecutionClasses) {
  constexpr uint32_t kMax = 0x80070804;
  constexpr uint64_t kForwardOption = 1ull << 12;
  struct Case {
    const char* what;
    uint32_t opcode;
    std::vector<Op> srcs;
    uint32_t condition;
    uint64_t options;
    bool coIssuedBefore;
    bool forward;          // the load writes the forward path
    uint32_t readsLoaded;  // sources that read the loaded value (bit per source)
  };
  const uint32_t wide = 0x12345;
  const Case cases[] = {
      {"FADD x, 3.0", kFadd, {reg(kX), imm(fb(3))}, 0, kForwardOption, false, true, 2},
      {"FADD 3.0, 3.0: one load, both read it",
       kFadd,
       {imm(fb(3)), imm(fb(3))},
       0,
       kForwardOption,
       false,
       true,
       3},
      {"FADD x, 3.0 without the option", kFadd, {reg(kX), imm(fb(3))}, 0, 0, false, false, 2},
      {"FADD after a co-issued instruction",
       kFadd,
       {reg(kX), imm(fb(3))},
       0,
       kForwardOption,
       true,
       false,
       2},
      {"MAX x, 3.0 (class 6, source 1)",
       kMax,
       {reg(kX), imm(fb(3))},
       0,
       kForwardOption,
       false,
       true,
       2},
      {"MAX 3.0, x (class 6, source 0)",
       kMax,
       {imm(fb(3)), reg(kX)},
       0,
       kForwardOption,
       false,
       false,
       1},
      {"ICMP gt wide, x: swapped into source 1",
       kIcmp,
       {imm(wide), reg(kX)},
       1,
       kForwardOption,
       false,
       true,
       2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Program p;
    p.c.program->freshIdCounter = 22400;
    p.c.state->options = k.options;
    if (k.coIssuedBefore) {
      ScInstruction* before = p.add(kFmul, kR + 1, {reg(kX), reg(kY)});
      before->groupFlags = kScGroupNext | kScGroupPair;
    }
    ScInstruction* n = p.add(k.opcode, kR, {k.srcs[0], k.srcs[1]});
    n->condition = k.condition;
    if (k.coIssuedBefore) p.nodes[0]->groupNext = n;
    ASSERT_EQ(foldAndCompare(p), kScOk);
    // The load goes before the instruction and any co-issued run in front of it.
    ScInstruction* load = p.c.list()[0];
    ASSERT_EQ(load->opcode, kMovImm);
    EXPECT_EQ(p.c.list().size(), k.coIssuedBefore ? 3u : 2u) << "one load";
    const uint32_t kind = k.forward ? kScKindForward : kScKindGeneral;
    EXPECT_EQ(load->dst.kind, kind);
    if (k.forward) {
      EXPECT_EQ(load->dst.reg, 0u);
      EXPECT_EQ(load->groupFlags & (kScGroupNext | kScGroupPair), kScGroupNext | kScGroupPair);
      EXPECT_EQ(load->groupNext, n);
    } else {
      EXPECT_EQ(load->dst.reg, 22404u) << "a fresh register";
    }
    for (uint32_t i = 0; i < 2; ++i)
      if (k.readsLoaded >> i & 1) expectOperand(n->src[i], kind, load->dst.reg);
    if (k.opcode == kIcmp) {
      EXPECT_EQ(n->condition, 4u) << "mirrored";
      expectOperand(n->src[0], kScKindGeneral, kX);
    }
  }
}

TEST(ImmediateFold, SelectBranchAndShiftRegisterForms) {
  {  // SEL with a register condition reads it through an AND on the forward path.
    Program p;
    ScInstruction* n = p.add(kSel, kR, {reg(kX), imm(fb(3)), reg(kY)});
    ASSERT_EQ(foldAndCompare(p), kScOk);
    const auto list = p.c.list();
    // The MOVIMM of 3.0 goes in front of the AND, which stays grouped with the SEL.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->opcode, kMovImm);
    const ScInstruction* a = list[1];
    EXPECT_EQ(a->opcode, kAnd);
    EXPECT_EQ(a->dst.kind, kScKindForward);
    expectOperand(a->src[0], kScKindGeneral, kY);
    expectOperand(a->src[1], kScKindGeneral, kY);
    EXPECT_TRUE(a->groupFlags & kScGroupNext);
    EXPECT_EQ(a->groupNext, n);
    expectOperand(n->src[2], kScKindForward, 0);
    expectOperand(n->src[1], kScKindGeneral, list[0]->dst.reg);
  }
  {  // An unconditional branch reads no sources: they become registers.
    Program p;
    ScInstruction* n = p.add(kB, 0, {imm(0), imm(0)});
    n->condition = 7;
    ASSERT_EQ(scFoldImmediateOperands(p.c.state), kScOk);
    EXPECT_EQ(n->src[0].kind, uint32_t(kScKindGeneral));
    EXPECT_EQ(n->src[1].kind, uint32_t(kScKindGeneral));
  }
  struct {
    bool a, b;
    uint32_t opcode;
  } sets[] = {
      {true, true, kSetowi}, {true, false, kSetwi}, {false, true, kSetoi}, {false, false, kSetsr}};
  for (const auto& k : sets) {
    Program p;
    ScInstruction* n =
        p.add(kSetsr, 0, {k.a ? imm(5) : reg(kX), k.b ? imm(3) : reg(kY)}, kScKindFixed63);
    ASSERT_EQ(scFoldImmediateOperands(p.c.state), kScOk);
    EXPECT_EQ(n->opcode, k.opcode);
  }
}

TEST(ImmediateFold, Failures) {
  {  // INTP_PROG_LINEARI cannot take a value wider than its field.
    Program p;
    p.add(kIntpProgLinearI, kR, {reg(kX), imm(0x800)});
    EXPECT_EQ(scFoldImmediateOperands(p.c.state), kScLimit);
  }
  {  // A MOVIMM that cannot be had ends the pass with the memory status.
    Program p;
    for (int i = 0; i < 63; ++i) p.add(kFadd, kR, {reg(kX), reg(kX)});
    p.add(kFadd, kR, {reg(kX), imm(fb(3))});
    qmtest::scFaults().calls = 0;
    qmtest::scFaults().failAt = 1;
    EXPECT_EQ(scFoldImmediateOperands(p.c.state), kScOutOfMemory);
    qmtest::scFaults() = {};
  }
  EXPECT_EQ(scFoldImmediateOperands(nullptr), kScOk);
}

}  // namespace
