// The test evaluator of node sequences on hand-built nodes.
#include "node_eval.h"

#include <gtest/gtest.h>

#include "ir_list_fixture.h"
#include "shaderbackend/isa/hw_opcodes.h"

namespace {

using nodeeval::asBits;

struct NodeEval : ::testing::Test {
  irtest::ListCompile c;
  nodeeval::Machine m;
  ScInstruction* node(uint32_t opcode, uint32_t dst, std::initializer_list<ScOperand> srcs) {
    ScInstruction* n = c.append(2, 1)[0];
    n->opcode = opcode;
    n->dst.kind = kScKindGeneral;
    n->dst.reg = dst;
    uint32_t i = 0;
    for (const ScOperand& o : srcs) n->src[i++] = o;
    return n;
  }
  static ScOperand reg(uint32_t id, uint32_t modifier = kScHwModNone) {
    ScOperand o{};
    o.kind = kScKindGeneral;
    o.reg = id;
    o.modifier = modifier;
    return o;
  }
  static ScOperand imm(uint32_t bits) {
    ScOperand o{};
    o.kind = kScKindImmediate;
    o.reg = bits;
    return o;
  }
};

TEST_F(NodeEval, FloatArithmeticWithModifiersScaleAndSaturate) {
  m.setFloat(0, 0, 3.0f);
  m.setFloat(0, 1, -2.0f);
  node(schw::kFadd, 4, {reg(0), reg(1, kScHwModAbs)});       // 3 + 2
  ScInstruction* mul = node(schw::kFmul, 5, {reg(4), imm(asBits(0.5f))});
  mul->srcShift = 2;                                          // x4
  ScInstruction* sat = node(schw::kFmad, 6, {reg(0), reg(1), reg(4)});  // 3 * -2 + 5
  sat->dst.ilCopy[0] = kScResultSaturate;
  ASSERT_TRUE(m.run(c.phase.first)) << m.errors()[0];
  EXPECT_EQ(m.getFloat(0, 4), 5.0f);
  EXPECT_EQ(m.getFloat(0, 5), 10.0f);
  EXPECT_EQ(m.getFloat(0, 6), 0.0f);
}

TEST_F(NodeEval, ConversionsTruncateAndSaturate) {
  struct Case {
    float in;
    bool isSigned;
    uint32_t out;
  } cases[] = {{NAN, true, 0},         {3e9f, true, 0x7FFFFFFF}, {-3e9f, true, 0x80000000},
               {-1.5f, false, 0},      {3.7f, false, 3},         {-2.9f, true, uint32_t(-2)},
               {5e9f, false, 0xFFFFFFFF}};
  for (const Case& k : cases) {
    irtest::ListCompile l;
    nodeeval::Machine e;
    ScInstruction* n = l.append(2, 1)[0];
    n->opcode = 0x80830c07;  // FLTFX
    n->dst.reg = 8;
    n->src[0] = reg(0);
    n->src[1] = imm(nodeeval::kFltfxFloatToInt);
    if (k.isSigned) n->markFlags |= kScMarkSigned;
    e.setFloat(0, 0, k.in);
    ASSERT_TRUE(e.run(l.phase.first));
    EXPECT_EQ(e.get(0, 8), k.out) << k.in << (k.isSigned ? " signed" : " unsigned");
  }
  m.set(0, 0, uint32_t(-7));
  ScInstruction* f = node(schw::kFxtfl, 1, {reg(0), imm(nodeeval::kFxtflIntToFloat)});
  f->markFlags |= kScMarkSigned;
  node(schw::kFxtfl, 2, {reg(0), imm(nodeeval::kFxtflIntToFloat)});
  ASSERT_TRUE(m.run(c.phase.first));
  EXPECT_EQ(m.getFloat(0, 1), -7.0f);
  EXPECT_EQ(m.getFloat(0, 2), 4294967289.0f);
}

TEST_F(NodeEval, IntegerProductsComparesSelectsAndGuards) {
  m.set(0, 0, 0x80000000);
  m.set(0, 1, 4);
  ScInstruction* mul = node(0x84070400, 8, {reg(0), reg(1)});  // IMUL32 signed
  mul->markFlags |= kScMarkSigned;
  ScInstruction* cmp = node(0x8507088a, 4100, {reg(0), reg(1)});  // ICMP signed LT
  cmp->dst.kind = kScKindPredicate;
  cmp->condition = 4;
  cmp->markFlags |= kScMarkSigned;
  ScOperand p{};
  p.kind = kScKindPredicate;
  p.reg = 4100;
  node(schw::kSel, 12, {imm(1), imm(2), p});
  ScInstruction* skipped = node(schw::kMov, 13, {imm(9)});
  skipped->predicates[0] = ScGuard{4100, 1, 1};  // runs only when the compare failed
  node(0x84830c8d, 14, {reg(0), imm(4)});         // SHRI unsigned
  ASSERT_TRUE(m.run(c.phase.first)) << m.errors()[0];
  EXPECT_EQ(m.get(0, 8), 0u);
  EXPECT_EQ(m.get(0, 9), 0xFFFFFFFEu);  // the high word
  EXPECT_TRUE(m.predicate(4100));
  EXPECT_EQ(m.get(0, 12), 1u);
  EXPECT_FALSE(m.has(0, 13));
  EXPECT_EQ(m.get(0, 14), 0x08000000u);
}

TEST_F(NodeEval, ReportsWhatItCannotEvaluate) {
  node(schw::kFmov, 1, {reg(77)});              // nothing wrote 77
  node(0x80030c00, 2, {reg(1)});                // FRC: not evaluated
  node(schw::kFxtfl, 3, {reg(1), imm(0x1234)}); // unknown control word
  EXPECT_FALSE(m.run(c.phase.first));
  EXPECT_EQ(m.errors().size(), 3u);
}

}  // namespace
