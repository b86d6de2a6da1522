// The test evaluator of node sequences on hand-built nodes.
#include "node_eval.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ir_list_fixture.h"
#include "shaderbackend/isa/hw_opcodes.h"

namespace {

using nodeeval::asBits;

// Hand-built nodes on one phase list, and a machine to run them.
struct Nodes {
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
  static ScOperand link() {
    ScOperand o{};
    o.kind = nodeeval::kLinkKind;
    o.reg = nodeeval::kLinkId;
    return o;
  }
  ScInstruction* branch(uint32_t opcode, uint32_t condition, ScOperand x, ScOperand y,
                        ScInstruction* target = nullptr) {
    ScInstruction* n = node(opcode, 0, {x, y});
    n->condition = condition;
    n->target = target;
    return n;
  }
  // A node outside the phase's list, for callees; chain() links such nodes.
  ScInstruction* loose(uint32_t opcode, uint32_t dst, std::initializer_list<ScOperand> srcs) {
    ScInstruction* n = c.newNode(2);
    n->opcode = opcode;
    n->dst.kind = kScKindGeneral;
    n->dst.reg = dst;
    uint32_t i = 0;
    for (const ScOperand& o : srcs) n->src[i++] = o;
    return n;
  }
  static ScInstruction* chain(std::initializer_list<ScInstruction*> nodes) {
    ScInstruction* prev = nullptr;
    for (ScInstruction* n : nodes) {
      if (prev) prev->next = n;
      n->prev = prev;
      prev = n;
    }
    return *nodes.begin();
  }
};

struct NodeEval : ::testing::Test, Nodes {};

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
  // FX32TFL, the form the final fix-ups give an FXTFL of a forwarded integer.
  node(0x80830c0a, 3, {reg(0), imm(nodeeval::kFxtflIntToFloat)})->markFlags |= kScMarkSigned;
  ASSERT_TRUE(m.run(c.phase.first));
  EXPECT_EQ(m.getFloat(0, 1), -7.0f);
  EXPECT_EQ(m.getFloat(0, 2), 4294967289.0f);
  EXPECT_EQ(m.getFloat(0, 3), -7.0f);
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

// A select's value source on the forward path: after an instruction that
// forwards its result under that register it reads the result (the
// register itself is never written), also from the first instruction of its
// slot past a compare between them; after a fused compare it reads the
// compare's operand of the same register.
TEST(NodeEvalForwards, SelectSourcesOnTheForwardPath) {
  enum Layout {
    kCompareMoveSelect,        // the move forwards to the select after it
    kMoveCompareSelect,        // the move writes elsewhere; the compare is fused
    kSlotOfMoveCompareSelect,  // one slot: the move forwards past the compare
    kMoveClosesItsSlot,        // the move forwards but ends its slot before the compare
  };
  struct Case {
    const char* what;
    Layout layout;
    uint32_t expected;
  };
  const Case cases[] = {
      {"forwarded from the move", kCompareMoveSelect, asBits(3.0f)},
      {"the compare's operand", kMoveCompareSelect, asBits(5.0f)},
      {"forwarded from the slot's first instruction", kSlotOfMoveCompareSelect, asBits(3.0f)},
      {"a forward of an earlier slot is not read", kMoveClosesItsSlot, asBits(5.0f)},
  };
  for (const Case& k : cases) {
    Nodes t;
    t.m.set(0, 20, asBits(5.0f));
    t.m.set(0, 21, asBits(3.0f));
    // The compare: FCMP LT, true.
    auto compare = [&t] {
      ScInstruction* cmp = t.node(0x80070806, 4100, {t.reg(20), t.imm(asBits(6.0f))});
      cmp->dst.kind = kScKindPredicate;
      cmp->condition = 4;
      return cmp;
    };
    const bool moveForwards = k.layout != kMoveCompareSelect;
    if (k.layout == kCompareMoveSelect) compare();
    ScInstruction* move = t.node(schw::kFmov, 20, {t.reg(21)});
    if (moveForwards) {
      move->dst.savedKind = kScKindGeneral;
      move->dst.kind = 18;
    } else {
      move->dst.reg = 22;
    }
    if (k.layout != kCompareMoveSelect) {
      ScInstruction* cmp = compare();
      if (k.layout != kMoveCompareSelect) {
        move->groupFlags = kScGroupNext | (k.layout == kMoveClosesItsSlot ? kScGroupClosesSlot : 0);
        cmp->groupFlags = kScGroupNext;
      }
    }
    ScOperand v = t.reg(20);
    v.savedKind = kScKindGeneral;
    v.kind = 18;
    ScOperand p{};
    p.kind = kScKindPredicate;
    p.reg = 4100;
    t.node(schw::kSel, 12, {v, t.imm(asBits(9.0f)), p});
    ASSERT_TRUE(t.m.run(t.c.phase.first)) << k.what << ": " << t.m.errors()[0];
    EXPECT_EQ(t.m.get(0, 12), k.expected) << k.what;
  }
}

// An emit of four components reads its source register's components from
// the one its id names, wrapping within the register, as a move of four
// components into the output register would have.
TEST(NodeEvalEmits, SourceComponentsWrapWithinTheRegister) {
  const struct {
    uint32_t first;
    uint32_t order[4];
  } cases[] = {{100, {100, 101, 102, 103}}, {103, {103, 100, 101, 102}}, {102, {102, 103, 100, 101}}};
  for (const auto& k : cases) {
    Nodes t;
    t.m.hardwareArithmetic = true;
    for (uint32_t id = 100; id < 104; ++id) t.m.set(0, id, id * 7);
    ScInstruction* emit = t.node(0x80821800, 0, {t.reg(k.first)});
    emit->dst.kind = kScKindNull;
    emit->extraComponents = 3;
    ASSERT_TRUE(t.m.run(t.c.phase.first)) << t.m.errors()[0];
    ASSERT_EQ(t.m.emitted().size(), 4u);
    for (uint32_t c = 0; c < 4; ++c)
      EXPECT_EQ(t.m.emitted()[c].bits, k.order[c] * 7) << "first " << k.first << ", component " << c;
  }
}

// The components after a destination's or a stored source's first wrap
// within the register too: an input load of two components from component
// 3 writes components 3 and 0; a store of two from component 3 reads them
// in that order, and the load back from component 2 of another register
// writes 2 and 3.
TEST(NodeEvalWrites, DestinationAndStoredComponentsWrapWithinTheRegister) {
  Nodes t;
  t.m.hardwareArithmetic = true;
  t.m.setInput(5, 0, 11);
  t.m.setInput(5, 1, 22);
  ScOperand input{};
  input.kind = kScKindInput;
  input.reg = 5;
  t.node(0x80011100, 103, {input})->extraComponents = 1;
  ScInstruction* store = t.node(0x80070e01, 0, {t.reg(103), t.imm(8)});
  store->dst.kind = kScKindNull;
  store->extraComponents = 1;
  ScOperand none{};
  none.kind = kScKindNull;
  t.node(0x80070e00, 202, {none, t.imm(8)})->extraComponents = 1;
  ASSERT_TRUE(t.m.run(t.c.phase.first)) << t.m.errors()[0];
  EXPECT_EQ(t.m.get(0, 103), 11u);
  EXPECT_EQ(t.m.get(0, 100), 22u);
  EXPECT_FALSE(t.m.has(0, 104));
  EXPECT_EQ(t.m.get(0, 202), 11u);
  EXPECT_EQ(t.m.get(0, 203), 22u);
}

// A write through the output bank (kind 1) lands in the register the bank's
// base, the index register's component offset and the relative index name,
// its later components wrapping within that register; an IADD_INDEX adds
// its immediate to the index. A merged input load fills the registers
// after its destination with its extra input registers.
TEST(NodeEvalWrites, OutputsThroughAnIndexAndMergedInputLoads) {
  const struct {
    uint32_t base, index, add, relative, components, first;
  } cases[] = {
      {kScIdOutputBase, 0, 0, 4, 1, kScIdOutputBase + 4},  // o1.x of the ids
      {kScIdOutputBase, 2, 2, 4, 1, kScIdOutputBase + 8},  // the index selects o2
      {8, 4, 0, 1, 4, 13},                                  // hardware registers, from y
  };
  for (const auto& k : cases) {
    Nodes t;
    t.m.hardwareArithmetic = true;
    t.m.outputBankBase = k.base;
    for (uint32_t c = 0; c < 4; ++c) t.m.set(0, 40 + c, 100 + c);
    t.m.set(0, 29, k.index);
    t.node(0x8c8bfffe, 30, {t.reg(29), t.imm(k.add)});
    ScInstruction* w = t.node(0x80030c04, 30, {t.reg(40)});
    w->dst.kind = kScKindSpecial1;  // the output bank through a register
    w->dst.relReg = uint16_t(k.relative);
    w->extraComponents = k.components - 1;
    ASSERT_TRUE(t.m.run(t.c.phase.first)) << t.m.errors()[0];
    for (uint32_t c = 0; c < k.components; ++c) {
      const uint32_t id = (k.first & ~3u) | ((k.first + c) & 3);
      EXPECT_EQ(t.m.get(0, id), 100 + c) << "base " << k.base << ", index " << k.index << ", component " << c;
    }
    EXPECT_EQ(t.m.get(0, 30), k.index + k.add) << "the index register itself is not written through";
  }
  Nodes t;
  t.m.hardwareArithmetic = true;
  for (uint32_t r = 2; r < 4; ++r)
    for (uint32_t c = 0; c < 4; ++c) t.m.setInput(r, c, 10 * r + c);
  ScOperand input{};
  input.kind = kScKindInput;
  input.reg = 2;
  ScInstruction* load = t.node(0x84131100, 16, {input});
  load->extraComponents = 3;
  load->pass7[4] = 1 << 2;  // one extra input register
  ASSERT_TRUE(t.m.run(t.c.phase.first)) << t.m.errors()[0];
  for (uint32_t c = 0; c < 4; ++c) {
    EXPECT_EQ(t.m.get(0, 16 + c), 20 + c);
    EXPECT_EQ(t.m.get(0, 20 + c), 30 + c);
  }
}

// An interpolation reads the input its source 0 names: an input operand, an
// immediate input number (the position's w and depth), or a register that
// holds the number (the immediate loaded into a register, or an index); an
// input load through a general register names none.
TEST(NodeEvalInputs, AnInterpolationNamesItsInputByOperandNumberOrRegister) {
  const struct {
    uint32_t opcode, kind;
    bool runs;
  } cases[] = {
      {0x84031401, kScKindInput, true},     {0x84031401, kScKindImmediate, true},
      {0x84031401, kScKindGeneral, true},   {0x84031400, kScKindImmediate, true},
      {0x80011100, kScKindImmediate, true}, {0x80011100, kScKindGeneral, false},
  };
  for (const auto& k : cases) {
    Nodes t;
    t.m.hardwareArithmetic = true;
    t.m.setInput(32, 0, 77);
    t.m.set(0, 40, 32);
    ScOperand o{};
    o.kind = k.kind;
    o.reg = k.kind == kScKindGeneral ? 40 : 32;
    t.node(k.opcode, 23, {o});
    EXPECT_EQ(t.m.run(t.c.phase.first), k.runs) << std::hex << k.opcode << " kind " << k.kind;
    if (k.runs) {
      EXPECT_EQ(t.m.get(0, 23), 77u) << std::hex << k.opcode << " kind " << k.kind;
    }
  }
}

// A move reads every component before it writes any: a destination that is
// its input index or overlaps its source register reads what was there.
TEST(NodeEvalMoves, AMoveReadsEveryComponentBeforeWritingAny) {
  struct Case {
    const char* what;
    uint32_t sourceKind, source, destination;
    uint32_t first, second;  // the destination's first two components after the move
  };
  const Case cases[] = {
      {"through the index it writes", 1, 4, 4, 104, 105},
      {"from the register it writes, rotated", kScKindGeneral, 4, 5, 4, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Nodes t;
    t.m.hardwareArithmetic = true;
    for (uint32_t r = 0; r < 4; ++r)
      for (uint32_t c = 0; c < 4; ++c) t.m.setInput(r, c, 100 + 4 * r + c);
    // R4 holds the index 4 (input register 1), R5-R7 hold 1, 2, 3.
    for (uint32_t c = 0; c < 4; ++c) t.m.set(0, 4 + c, c ? c : 4);
    ScOperand o{};
    o.kind = k.sourceKind;
    o.reg = k.source;
    t.node(schw::kFmov, k.destination, {o})->extraComponents = 3;
    EXPECT_TRUE(t.m.run(t.c.phase.first));
    EXPECT_EQ(t.m.get(0, k.destination), k.first);
    EXPECT_EQ(t.m.get(0, 4 + (k.destination + 1) % 4), k.second);
  }
}

// A reduction combines its value into the word a typed store of the same
// address wrote (0xFFFFFFF0, -16 signed), min and max signed only with the
// sign flag; the returning forms number their operations in the longer list
// and return the word as it was; the compare forms store the value of the
// exchange grouped after them only when the word equals their value.
TEST(NodeEvalReductions, EveryOperationOnTheWordItsAddressNames) {
  constexpr uint32_t kRedu = 0x80061880, kReduInd = 0x80061890, kReduI = 0x800718a0,
                     kReduIInd = 0x800718b0;
  constexpr uint32_t kOld = 0xFFFFFFF0;
  const struct {
    uint32_t opcode, op;
    bool isSigned;
    uint32_t value, after;
  } cases[] = {
      {kReduInd, 0, true, 20, 4},           {kRedu, 1, true, 5, kOld},
      {kRedu, 7, false, 5, 5},              {kReduInd, 2, true, 5, 5},
      {kReduInd, 8, false, 5, kOld},        {kRedu, 3, false, 0xFF, 0xF0},
      {kRedu, 4, false, 0xFF, 0xFFFFFFFF},  {kRedu, 5, false, 0xFF, 0xFFFFFF0F},
      {kReduInd, 6, false, kOld, 9},        {kReduInd, 6, false, 1, kOld},
      {kReduIInd, 0, true, 1, 0xFFFFFFF1},  {kReduI, 1, true, 5, kOld},
      {kReduI, 2, false, 5, kOld},          {kReduIInd, 5, false, 0xFF, 0xFFFFFF0F},
      {kReduIInd, 6, false, 7, 7},          {kReduIInd, 9, false, kOld, 9},
      {kReduIInd, 9, false, 3, kOld},       {kReduI, 10, false, 5, 5},
      {kReduI, 11, false, 5, kOld},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "opcode 0x" << k.opcode << ", operation " << k.op
                                    << ", value 0x" << k.value);
    Nodes t;
    t.m.hardwareArithmetic = true;
    ScInstruction* store = t.node(0x80061812, 0, {t.imm(2), t.imm(kOld)});
    store->dst.kind = kScKindNull;
    store->componentFlags = 0x11;
    store->setAddressMask(1);
    ScInstruction* r = t.node(k.opcode, 50, {t.imm(2), t.imm(k.value)});
    r->componentFlags = 0x11;
    r->setAddressMask(1);
    r->opFlags = uint8_t(k.op << 4);
    if (k.isSigned) r->markFlags |= kScMarkSigned;
    const bool returns = k.opcode == kReduI || k.opcode == kReduIInd;
    if (k.op == (returns ? 9u : 6u)) {
      ScInstruction* x = t.node(0x808218e0, 0, {t.imm(9)});
      x->dst.kind = kScKindNull;
      r->groupFlags |= kScGroupNext;
      r->groupNext = x;
    }
    ASSERT_TRUE(t.m.run(t.c.phase.first)) << t.m.errors()[0];
    EXPECT_EQ(t.m.bufferWord(1, 8), k.after);
    if (returns) {
      EXPECT_EQ(t.m.get(0, 50), kOld);
    } else {
      EXPECT_FALSE(t.m.has(0, 50));
    }
  }
}

// Allocation returns a buffer's counter and counts it up, consumption
// counts down and returns it; a compare-and-store without its exchange and
// the time stamp cannot be evaluated.
TEST(NodeEvalReductions, CountersAndWhatCannotBeEvaluated) {
  Nodes t;
  t.m.hardwareArithmetic = true;
  ScOperand none{};
  none.kind = kScKindNull;
  const uint32_t alloc = 7 << 4, consume = 8 << 4;
  const uint32_t ops[] = {alloc, alloc, consume, alloc};
  for (uint32_t i = 0; i < 4; ++i) {
    ScInstruction* r = t.node(0x800718b0, 60 + 4 * i, {none, none});
    r->componentFlags = 0x13;
    r->opFlags = uint8_t(ops[i]);
  }
  ASSERT_TRUE(t.m.run(t.c.phase.first)) << t.m.errors()[0];
  EXPECT_EQ(t.m.get(0, 60), 0u);
  EXPECT_EQ(t.m.get(0, 64), 1u);
  EXPECT_EQ(t.m.get(0, 68), 1u);
  EXPECT_EQ(t.m.get(0, 72), 1u);
  for (const auto& [opcode, op] : {std::pair{0x80061890u, 6u}, std::pair{0x800718b0u, 9u},
                                   std::pair{0x800718b0u, 12u}}) {
    Nodes u;
    u.m.hardwareArithmetic = true;
    ScInstruction* r = u.node(opcode, 50, {u.imm(0), u.imm(0)});
    r->componentFlags = 0x11;
    r->setAddressMask(1);
    r->opFlags = uint8_t(op << 4);
    EXPECT_FALSE(u.m.run(u.c.phase.first)) << std::hex << opcode << " operation " << op;
  }
}

// In hardware arithmetic a forwarded read takes the result of an earlier
// member of its issue group, forwarded or also written to its register;
// across issue groups the forward path holds nothing and the run fails.
TEST(NodeEvalForwards, AForwardComesFromAnEarlierMemberOfTheIssueGroup) {
  const struct {
    const char* what;
    uint32_t producerKind;  // the producer's destination kind
    bool grouped;           // the producer is linked to its reader's issue group
    bool runs;
    // An SFWD of the same id between the producer and its reader, which
    // reads it too.
    bool scalarForwardBetween = false;
  } cases[] = {
      {"a retired result in the group", 5, true, true},
      {"a result also written, in the group", kScKindGeneral, true, true},
      {"a retired result of the group before", 5, false, false},
      {"a written result of the group before", kScKindGeneral, false, false},
      {"a retired result, an SFWD of its id after it", 5, true, true, true},
      {"a result also written, an SFWD of its id after it", kScKindGeneral, true, true, true},
  };
  for (const auto& k : cases) {
    Nodes t;
    t.m.hardwareArithmetic = true;
    t.m.set(0, 8, asBits(2.0f));
    ScInstruction* mul = t.node(0xa0070801, 20, {t.reg(8), t.imm(asBits(3.0f))});  // FMUL
    mul->dst.kind = k.producerKind;
    mul->dst.savedKind = kScKindGeneral;
    if (k.grouped) mul->groupFlags = kScGroupNext | kScGroupClosesSlot;
    ScOperand one = t.imm(asBits(1.0f));
    if (k.scalarForwardBetween) {
      ScInstruction* load = t.node(schw::kMovImm, 20, {one});
      load->dst.kind = 18;
      load->groupFlags = kScGroupNext | kScGroupPair;
      one = t.reg(20);
      one.kind = 18;
    }
    ScOperand v = t.reg(20);
    v.savedKind = kScKindGeneral;
    v.kind = 5;
    t.node(0x80070800, 12, {v, one});  // FADD
    EXPECT_EQ(t.m.run(t.c.phase.first), k.runs) << k.what;
    if (k.runs) {
      EXPECT_EQ(t.m.get(0, 12), asBits(7.0f)) << k.what;
    }
  }
}

TEST_F(NodeEval, ReportsWhatItCannotEvaluate) {
  node(schw::kFmov, 1, {reg(77)});              // nothing wrote 77
  node(0x80030c00, 2, {reg(1)});                // FRC: not evaluated
  node(schw::kFxtfl, 3, {reg(1), imm(0x1234)}); // unknown control word
  EXPECT_FALSE(m.run(c.phase.first));
  EXPECT_EQ(m.errors().size(), 3u);
}

// A branch over one move: the move is skipped exactly when the branch is taken.
TEST(NodeEvalBranches, ConditionCodesOverEveryOutcome) {
  struct Operands {
    const char* name;
    uint32_t opcode;
    uint32_t x, y;
    bool isSigned;
    uint32_t outcome;  // the condition bit that holds: 1 greater, 2 equal, 4 less; 0 unordered
  };
  const Operands operands[] = {
      {"B 2 > 1", schw::kBCmp, asBits(2.0f), asBits(1.0f), false, 1},
      {"B -0 = 0", schw::kBCmp, asBits(-0.0f), asBits(0.0f), false, 2},
      {"B -3 < 1", schw::kBCmp, asBits(-3.0f), asBits(1.0f), false, 4},
      {"B NaN, 1", schw::kBCmp, asBits(NAN), asBits(1.0f), false, 0},
      {"IB unsigned 0xFFFFFFFF > 1", schw::kIb, 0xFFFFFFFFu, 1, false, 1},
      {"IB signed -1 < 1", schw::kIb, 0xFFFFFFFFu, 1, true, 4},
      {"IB 5 = 5", schw::kIb, 5, 5, false, 2},
      {"IB signed 7 > -8", schw::kIb, 7, uint32_t(-8), true, 1},
      {"IB unsigned 7 < 0xFFFFFFF8", schw::kIb, 7, uint32_t(-8), false, 4},
  };
  for (const Operands& o : operands) {
    for (uint32_t condition = 0; condition < 8; ++condition) {
      SCOPED_TRACE(testing::Message() << o.name << ", condition " << condition);
      Nodes f;
      f.m.set(0, 0, o.x);
      f.m.set(0, 1, o.y);
      ScInstruction* b = f.branch(o.opcode, condition, Nodes::reg(0), Nodes::reg(1));
      if (o.isSigned) b->markFlags |= kScMarkSigned;
      f.node(schw::kMov, 8, {Nodes::imm(1)});
      b->target = f.node(schw::kMov, 9, {Nodes::imm(1)});
      ASSERT_TRUE(f.m.run(f.c.phase.first)) << f.m.errors()[0];
      // An unordered float compare holds only for NE (and ALWAYS).
      const bool taken = condition == 7 || (o.outcome ? (condition & o.outcome) != 0 : condition == 5);
      EXPECT_EQ(f.m.has(0, 8), !taken);
      EXPECT_TRUE(f.m.has(0, 9));
    }
  }
}

TEST_F(NodeEval, CountedLoopAndGuardedBranches) {
  // r0 = 0; head: IB GE r0, 3 -> exit; r1 += 2; r0 += 1; IB ALWAYS -> head; exit.
  node(schw::kMovImm, 0, {imm(0)});
  node(schw::kMovImm, 1, {imm(0)});
  ScInstruction* head = branch(schw::kIb, 3, reg(0), imm(3));
  node(schw::kIaddi, 1, {reg(1), imm(2)});
  node(schw::kIaddi, 0, {reg(0), imm(1)});
  // The back-branch's sources are placeholders, never read.
  ScInstruction* back = branch(schw::kIb, 7, reg(4096 * 4), reg(4096 * 4), head);
  // A guarded-off branch falls through; a guarded-on one is taken.
  ScInstruction* off = branch(schw::kIb, 7, imm(0), imm(0));
  off->predicates[0] = ScGuard{4100, 1, 0};
  node(schw::kMov, 2, {imm(1)});
  ScInstruction* on = branch(schw::kIb, 7, imm(0), imm(0));
  on->predicates[0] = ScGuard{4100, 1, 1};
  node(schw::kMov, 3, {imm(1)});
  ScInstruction* exit = node(schw::kMov, 4, {imm(1)});
  head->target = off;
  off->target = on->target = exit;
  m.setPredicate(4100, false);
  ASSERT_TRUE(m.run(c.phase.first)) << m.errors()[0];
  EXPECT_EQ(m.get(0, 0), 3u);
  EXPECT_EQ(m.get(0, 1), 6u);
  EXPECT_TRUE(m.has(0, 2));
  EXPECT_FALSE(m.has(0, 3));
  EXPECT_TRUE(m.has(0, 4));
  // The run ends at the node after `last`, also when a branch lands there.
  nodeeval::Machine again;
  ASSERT_TRUE(again.run(c.phase.first, back));
  EXPECT_EQ(again.get(0, 0), 3u);
  EXPECT_FALSE(again.has(0, 2));
}

TEST_F(NodeEval, PredicatesHoldTheEvaluatedLanesBit) {
  // A lane mask moved into a predicate is true when it holds lane 0; a true
  // predicate compares equal to 1, as the IF on a predicate tests it.
  ScInstruction* low = node(schw::kMovImm, 4352, {imm(0x0000FFFF)});
  low->dst.kind = kScKindPredicate;
  ScInstruction* high = node(schw::kMovImm, 4353, {imm(0xFFFF0000)});
  high->dst.kind = kScKindPredicate;
  ScOperand p{};
  p.kind = kScKindPredicate;
  p.reg = 4352;
  ScInstruction* skip = branch(schw::kIb, 5, p, imm(1));
  node(schw::kMov, 1, {imm(1)});
  skip->target = node(schw::kMov, 2, {imm(1)});
  ASSERT_TRUE(m.run(c.phase.first)) << m.errors()[0];
  EXPECT_TRUE(m.predicate(4352));
  EXPECT_FALSE(m.predicate(4353));
  EXPECT_TRUE(m.has(0, 1));
}

TEST_F(NodeEval, CallsReturnBehindTheirBranchAndLink) {
  // Callee 2 saves the link register around its own call to callee 3, in a
  // register and once more through the memory; then both return.
  ScInstruction* inner = chain({loose(schw::kMov, 7, {imm(3)}), loose(schw::kBlr, 0, {reg(0)})});
  ScInstruction* save = loose(schw::kMov, 10, {link()});
  ScInstruction* spill = loose(schw::kItms, 0, {reg(10), imm(40)});
  spill->dst.kind = kScKindNull;
  ScInstruction* call3 = loose(schw::kIbl, 0, {reg(4096 * 4), reg(4096 * 4)});
  call3->condition = 7;
  call3->interfaceIndex = 3;
  ScInstruction* reload = loose(schw::kItml, 11, {reg(0), imm(40)});
  reload->src[0].kind = kScKindNull;
  ScInstruction* restore = loose(schw::kMov, 0, {reg(11)});
  restore->dst.kind = nodeeval::kLinkKind;
  ScInstruction* callee = chain({save, spill, call3, reload, restore,
                                 loose(schw::kMov, 6, {imm(2)}), loose(schw::kBlr, 0, {reg(0)})});
  m.setCallee(2, callee);
  m.setCallee(3, inner);

  ScInstruction* call = branch(schw::kIbl, 7, reg(4096 * 4), reg(4096 * 4));
  call->interfaceIndex = 2;
  ScInstruction* notTaken = branch(schw::kIbl, 0, reg(4096 * 4), reg(4096 * 4));
  notTaken->interfaceIndex = 99;
  ScInstruction* after = node(schw::kMov, 5, {reg(6)});
  ASSERT_TRUE(m.run(c.phase.first, after)) << m.errors()[0];
  EXPECT_EQ(m.get(0, 5), 2u);
  EXPECT_EQ(m.get(0, 7), 3u);
  EXPECT_EQ(m.get(0, 11), m.get(0, 10));
  EXPECT_EQ(m.steps(), 3u + 7u + 2u);

  // The same callee without its restore returns behind its own call: the
  // run loops until the step limit stops it.
  reload->next = restore->next;
  nodeeval::Machine lost;
  lost.setCallee(2, callee);
  lost.setCallee(3, inner);
  lost.stepLimit = 1000;
  EXPECT_FALSE(lost.run(c.phase.first, after));
  ASSERT_FALSE(lost.errors().empty());
  EXPECT_NE(lost.errors().back().find("step limit"), std::string::npos);
  EXPECT_EQ(lost.steps(), 1001u);
}

TEST_F(NodeEval, IndirectCallsAndTheirGuard) {
  // BLI goes to the callee named by its source 1 when source 0 holds.
  ScInstruction* callee = chain({loose(schw::kMov, 6, {imm(2)}), loose(schw::kBlr, 0, {reg(0)})});
  m.setCallee(0x55, callee);
  ScOperand p{};
  p.kind = kScKindPredicate;
  p.reg = 4609;
  node(schw::kBli, 0, {p, imm(0x55)});
  m.setPredicate(4609, true);
  ScInstruction* after = node(schw::kMov, 5, {imm(1)});
  ASSERT_TRUE(m.run(c.phase.first, after)) << m.errors()[0];
  EXPECT_EQ(m.get(0, 6), 2u);
  nodeeval::Machine guarded;
  guarded.setCallee(0x55, callee);
  guarded.setPredicate(4609, false);
  ASSERT_TRUE(guarded.run(c.phase.first, after));
  EXPECT_FALSE(guarded.has(0, 6));
  EXPECT_TRUE(guarded.has(0, 5));
}

TEST_F(NodeEval, ReportsBrokenFlow) {
  struct Case {
    const char* what;
    std::function<void(Nodes&)> build;
  };
  const Case cases[] = {
      {"a taken branch without a target",
       [](Nodes& f) { f.branch(schw::kIb, 7, imm(0), imm(0)); }},
      {"a call to a callee nobody named",
       [](Nodes& f) { f.branch(schw::kIbl, 7, imm(0), imm(0))->interfaceIndex = 4; }},
      {"a return through a link register that holds a plain value",
       [](Nodes& f) {
         ScInstruction* n = f.node(schw::kMovImm, 0, {imm(999)});
         n->dst.kind = nodeeval::kLinkKind;
         f.node(schw::kBlr, 0, {reg(0)});
       }},
      {"a load of a word nothing stored",
       [](Nodes& f) { f.node(schw::kItml, 1, {imm(0), imm(8)}); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Nodes f;
    k.build(f);
    EXPECT_FALSE(f.m.run(f.c.phase.first));
    EXPECT_EQ(f.m.errors().size(), 1u);
  }
  // A return with nothing in the link register ends the run cleanly.
  node(schw::kBlr, 0, {reg(0)});
  node(schw::kMov, 1, {imm(1)});
  EXPECT_TRUE(m.run(c.phase.first));
  EXPECT_FALSE(m.has(0, 1));
}

// A plain self-move of registers nothing wrote (a load's wait move, the load
// switched off by its guard) leaves them unwritten; any other read of such a
// register still fails the run.
TEST(NodeEvalMoves, ASelfMoveOfUnwrittenRegistersLeavesThemSo) {
  struct Case {
    const char* what;
    std::function<void(Nodes&)> build;
    bool runs;
  };
  using N = Nodes;
  const Case cases[] = {
      {"one component", [](Nodes& f) { f.node(schw::kMov, 5, {N::reg(5)}); }, true},
      {"four components",
       [](Nodes& f) { f.node(schw::kMov, 8, {N::reg(8)})->extraComponents = 3; }, true},
      {"another register", [](Nodes& f) { f.node(schw::kMov, 5, {N::reg(6)}); }, false},
      {"negated", [](Nodes& f) { f.node(schw::kMov, 5, {N::reg(5, kScHwModNegate)}); }, false},
      {"saturated", [](Nodes& f) { f.node(schw::kMov, 5, {N::reg(5)})->dst.ilCopy[0] = 1; }, false},
      {"FMOV", [](Nodes& f) { f.node(schw::kFmov, 5, {N::reg(5)}); }, false},
      {"one of four components written",
       [](Nodes& f) {
         f.node(schw::kMovImm, 9, {N::imm(1)});
         f.node(schw::kMov, 8, {N::reg(8)})->extraComponents = 3;
       },
       false},
      {"in the shadow of a taken IFALL, after its guarded load",
       [](Nodes& f) {
         ScOperand p{};
         p.kind = kScKindPredicate;
         p.reg = 4100;
         p.modifier = kScHwModNegate;
         ScInstruction* skip = f.node(schw::kIfAll, 0, {p});
         skip->condition = 1;
         skip->spanCount = 2;
         f.node(schw::kItml, 5, {N::imm(0), N::imm(4)})->predicates[0] = ScGuard{4100, 1, 0};
         f.node(schw::kMov, 5, {N::reg(5)});
         skip->target = f.node(schw::kMovImm, 6, {N::imm(1)});
         f.m.setPredicate(4100, false);
       },
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Nodes f;
    f.m.hardwareArithmetic = true;
    k.build(f);
    EXPECT_EQ(f.m.run(f.c.phase.first), k.runs);
    if (k.runs) {
      EXPECT_FALSE(f.m.has(0, 5) || f.m.has(0, 8));
    }
  }
  // A written register keeps its value.
  Nodes f;
  f.m.hardwareArithmetic = true;
  f.node(schw::kMovImm, 5, {N::imm(7)});
  f.node(schw::kMov, 5, {N::reg(5)});
  ASSERT_TRUE(f.m.run(f.c.phase.first)) << f.m.errors()[0];
  EXPECT_EQ(f.m.get(0, 5), 7u);
}

}  // namespace
