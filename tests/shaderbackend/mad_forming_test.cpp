// Multiply-add forming on one-block programs: scalar chains into FMAC, FMAC
// operands from immediate moves, scalar factors moved into the head of a
// vector product, and FMADs from an FADD of a product or a product by
// x + 1.0. Each case runs in the test evaluator before and after (values
// chosen so that every rounding is exact).
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "compare_program_fixture.h"
#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/passes/mad_forming.h"
#include "shaderbackend/passes/value_view.h"
#include "shaderbackend/regalloc/values.h"

namespace {

using cmptest::kA, cmptest::kB, cmptest::kFmov, cmptest::kImm, cmptest::kP, cmptest::kQ,
    cmptest::kV;
using cmptest::Program;
constexpr uint32_t kFmad = 0x80070000, kFadd = 0x80070800, kFmul = 0xa0070801, kFmac = 0xe0070802,
                   kMovImm = 0x80411f00;
constexpr uint32_t kR = 0x1100, kS = 0x1110, kD = 0x1120, kE = 0x1130;
constexpr uint32_t kPixel = 0xFFFF0300;

void loadVectors(Program& p) {
  for (uint32_t r : {kA + 2, kA + 3, kB + 2, kB + 3}) {
    ScInstruction* n = p.op(kFmov, r, 0);
    n->src[0].kind = kScKindInput;
    n->src[0].reg = r;
  }
}
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

const std::vector<std::vector<std::pair<uint32_t, uint32_t>>> kInputs = {
    {{kA, bits(1)}, {kA + 1, bits(2)}, {kA + 2, bits(-3)}, {kA + 3, bits(0.5f)},
     {kB, bits(4)}, {kB + 1, bits(-1)}, {kB + 2, bits(2)}, {kB + 3, bits(8)},
     {kP, bits(3)}, {kQ, bits(-2)}},
    {{kA, bits(-2)}, {kA + 1, bits(0.25f)}, {kA + 2, bits(5)}, {kA + 3, bits(1)},
     {kB, bits(0.5f)}, {kB + 1, bits(6)}, {kB + 2, bits(-1)}, {kB + 3, bits(2)},
     {kP, bits(-1.5f)}, {kQ, bits(4)}},
};

std::vector<std::vector<uint32_t>> allResults(Program& p, std::initializer_list<uint32_t> ids) {
  std::vector<std::vector<uint32_t>> out;
  for (const auto& in : kInputs) out.push_back(p.results(in, ids));
  return out;
}
bool realDef(const ScInstruction* n) {
  return n && n != scPseudoInstruction(kScPseudoEntry) && n != scPseudoInstruction(kScPseudoExit);
}
void replicate(ScOperand& o) { o.latencyFlags |= kScOperandScalar; }

// A load of constant 5 of bank 3 (component 1) fused to `reader`, read in
// its source `k` under id `id` (register type CC); the load's index is kV.
ScInstruction* fusedConstantLoad(Program& p, ScInstruction* reader, uint32_t k, uint32_t id) {
  constexpr uint32_t kCldIo = 0x84131001, kCc = 11;
  ScInstruction* l = p.op(kCldIo, id, kV, kImm);
  Program::setImmediate(l->src[1], 3 | 5u << 11 | 1u << 8);
  l->dst.kind = kCc;
  l->groupFlags |= kScGroupNext | kScGroupPair;
  l->groupNext = reader;
  // Appended last: moved before its reader.
  l->prev->next = nullptr;
  p.c.phase.last = p.c.blocks[2].last = l->prev;
  ScInstruction* pos = reader;
  EXPECT_EQ(scInsertInstruction(&pos, p.c.state, l, 1), kScOk);
  reader->src[k].kind = kCc;
  reader->src[k].reg = id;
  return l;
}

TEST(MadForming, FourStepScalarChainsBecomeOneFmac) {
  struct Case {
    const char* name;
    uint32_t steps;        // FMADs after the FMUL
    bool repeatedSource1;  // b.x every time
    bool secondReader;     // the FMUL's result is also moved away
    bool formed;
  };
  const Case cases[] = {
      {"a.xyzw by b.xyzw", 3, false, false, true},
      {"a.xyzw by b.x repeated", 3, true, false, true},
      {"a chain of three", 2, false, false, false},
      {"a product read twice", 3, false, true, false},
  };
  for (const Case& k : cases) {
    Program p;
    loadVectors(p);
    ScInstruction* m0 = p.op(kFmul, kR, kA, kB);
    uint32_t last = kR;
    for (uint32_t i = 1; i <= k.steps; ++i) {
      p.op(kFmad, kR + 4 * i, kA + i, k.repeatedSource1 ? kB : kB + i, last);
      last = kR + 4 * i;
    }
    if (k.secondReader) p.op(kFmov, kE, kR);
    const auto before = allResults(p, {last, kE});
    scFormFmacDotProducts(p.c.state);
    EXPECT_EQ(m0->opcode == kFmac, k.formed) << k.name;
    if (k.formed) {
      EXPECT_EQ(m0->extraComponents, 3u) << k.name;
      EXPECT_EQ(m0->dst.reg, last) << k.name;
      EXPECT_EQ(bool(m0->src[1].latencyFlags & kScOperandScalar), k.repeatedSource1) << k.name;
      EXPECT_FALSE(m0->src[0].latencyFlags & kScOperandScalar) << k.name;
    }
    EXPECT_EQ(allResults(p, {last, kE}), before) << k.name;
  }
}

// The use records of the removed members' reads of sources 0 and 1 name
// the dot product, at the member's component, before any rebuild.
TEST(MadForming, TheDotProductTakesTheChainsSourceReads) {
  Program p;
  loadVectors(p);
  ScInstruction* m0 = p.op(kFmul, kR, kA, kB);
  std::vector<ScInstruction*> members;
  for (uint32_t i = 1; i <= 3; ++i)
    members.push_back(p.op(kFmad, kR + 4 * i, kA + i, kB + i, kR + 4 * (i - 1)));
  p.op(kFmov, kE, kR + 12);
  scSelectRegisterClass(p.c.state, kScClassTemp);
  ASSERT_EQ(scResetRegisterValues(p.c.state), kScOk);
  ASSERT_EQ(scRebuildRegisterValues(p.c.state), kScOk);
  scFreeBlockWorkArrays(p.c.state);
  p.c.state->stateFlags = uint8_t(p.c.state->stateFlags & ~kScStateRebuildValues);
  const auto before = allResults(p, {kE});
  ASSERT_EQ(scFormDotFromMultiplyChain(p.c.state, 0, kScFirstBlock, m0), 1u);
  const ScValueView t(p.c.state);
  uint32_t components[2] = {};  // per source, the components read
  for (uint32_t u = 0; u < t.useCount; ++u) {
    // The reads of the partial sums go with the stale tables.
    if (t.uses[u].operand < 2) {
      for (ScInstruction* n : members) EXPECT_NE(t.uses[u].instr, n);
    }
    if (t.uses[u].instr == m0 && t.uses[u].operand < 2 && t.uses[u].component < 4)
      components[t.uses[u].operand] |= 1u << t.uses[u].component;
  }
  EXPECT_EQ(components[0], 0xFu);
  EXPECT_EQ(components[1], 0xFu);
  EXPECT_EQ(allResults(p, {kE}), before);
}

// FMAC d = dot(a.xyzw, r.xyzw) with r loaded by moves of immediates.
TEST(MadForming, FmacOperandsFromImmediateMovesAreReadOrExpanded) {
  struct Case {
    const char* name;
    bool sameImmediates;
    bool noNode;
  };
  const Case cases[] = {
      {"one immediate in every component", true, false},
      {"different immediates: an FMUL and FMADs", false, false},
      {"no node for the expansion: the FMAC stays", false, true},
  };
  for (const Case& k : cases) {
    Program p;
    loadVectors(p);
    std::vector<ScInstruction*> moves;
    for (uint32_t i = 0; i < 4; ++i) {
      ScInstruction* m = p.op(i % 2 ? kMovImm : kFmov, kR + i, kA);
      Program::setImmediate(m->src[0], bits(k.sameImmediates ? 2.0f : float(i + 1)));
      moves.push_back(m);
    }
    ScInstruction* fmac = p.op(kFmac, kD, kA, kR);
    fmac->extraComponents = 3;
    const auto before = allResults(p, {kD});
    const size_t nodes = p.c.list().size();
    if (k.noNode) {
      qmtest::scFaults().failAt = qmtest::scFaults().calls + 1;
      while (scNewInstructionNode(p.c.state)) {
      }
    }
    scFormFmacDotProducts(p.c.state);
    qmtest::scFaults().failAt = 0;
    const bool kept = p.contains(fmac) && fmac->opcode == kFmac;
    if (k.sameImmediates) {
      EXPECT_TRUE(kept) << k.name;
      EXPECT_EQ(fmac->src[1].kind, kScKindImmediate) << k.name;
      EXPECT_EQ(p.c.list().size(), nodes - 4) << k.name;
    } else if (k.noNode) {
      EXPECT_TRUE(kept) << k.name;
      EXPECT_EQ(fmac->src[1].reg, kR) << k.name;
      EXPECT_EQ(p.c.list().size(), nodes) << k.name;
    } else {
      EXPECT_FALSE(p.contains(fmac)) << k.name;
      uint32_t fmads = 0, fmuls = 0;
      for (const ScInstruction* n : p.c.list()) {
        fmads += n->opcode == kFmad;
        fmuls += n->opcode == kFmul;
      }
      EXPECT_EQ(fmuls, 1u) << k.name;
      EXPECT_EQ(fmads, 3u) << k.name;
      for (ScInstruction* m : moves) EXPECT_FALSE(p.contains(m)) << k.name;
    }
    EXPECT_EQ(allResults(p, {kD}), before) << k.name;
  }
}

TEST(MadForming, AScalarFactorMovesIntoTheHead) {
  for (uint32_t variant = 0; variant < 4; ++variant) {
    const bool secondReader = variant & 1, fmad = variant & 2;
    Program p;
    loadVectors(p);
    // r.xyz = p.x (replicated) * a.xyz; d.xyz = r.xyz * 2.0 (+ b.xyz)
    ScInstruction* h = p.op(kFmul, kR, kP, kA);
    replicate(h->src[0]);
    h->extraComponents = 2;
    ScInstruction* s = p.op(fmad ? kFmad : kFmul, kD, kR, kA, kB);
    Program::setImmediate(s->src[1], bits(2.0f));
    s->extraComponents = 2;
    if (secondReader) p.op(kFmov, kE, kR + 1);
    const auto before = allResults(p, {kD, kD + 1, kD + 2, kE});
    scReassociateScalarFactors(p.c.state);
    EXPECT_EQ(h->extraComponents, secondReader ? 2u : 0u) << variant;
    if (!secondReader) {
      EXPECT_EQ(h->src[1].kind, kScKindImmediate);
      EXPECT_EQ(s->src[1].reg, kA);
      EXPECT_TRUE(s->src[0].latencyFlags & kScOperandScalar);
    }
    EXPECT_EQ(allResults(p, {kD, kD + 1, kD + 2, kE}), before) << variant;
  }
}

// a = p.x * a: the head writes its own vector. A product consumer would read
// it after the head had written over it, and nothing moves; a dot product
// reads it before the head, which moves after it.
TEST(MadForming, AHeadThatWritesItsOwnVectorKeepsItForItsConsumer) {
  for (const bool dot : {false, true}) {
    SCOPED_TRACE(dot ? "dot product" : "product");
    Program p;
    loadVectors(p);
    ScInstruction* h = p.op(kFmul, kA, kP, kA);
    replicate(h->src[0]);
    h->extraComponents = dot ? 3 : 2;
    ScInstruction* s = p.op(dot ? kFmac : kFmul, kD, kA, kB);
    if (!dot) Program::setImmediate(s->src[1], bits(2.0f));
    s->extraComponents = dot ? 3 : 2;
    const auto before = allResults(p, {kD, kD + 1, kD + 2});
    scReassociateScalarFactors(p.c.state);
    EXPECT_EQ(dot ? s->next : h->next, dot ? h : s);
    EXPECT_EQ(h->extraComponents, dot ? 0u : 2u);
    EXPECT_EQ(allResults(p, {kD, kD + 1, kD + 2}), before);
  }
}

// r = p.x * a.xyz; u = r * b.xyz; d = u * 2.0: the 2.0 moves into the head,
// the vector a into the last product.
TEST(MadForming, AScalarFactorMovesAlongAChainIntoTheHead) {
  Program p;
  loadVectors(p);
  ScInstruction* h = p.op(kFmul, kR, kP, kA);
  replicate(h->src[0]);
  h->extraComponents = 2;
  ScInstruction* u = p.op(kFmul, kS, kR, kB);
  u->extraComponents = 2;
  ScInstruction* s = p.op(kFmul, kD, kS, kA);
  Program::setImmediate(s->src[1], bits(2.0f));
  s->extraComponents = 2;
  const auto before = allResults(p, {kD, kD + 1, kD + 2});
  scReassociateScalarFactors(p.c.state);
  EXPECT_EQ(h->extraComponents, 0u);
  EXPECT_EQ(h->src[1].kind, kScKindImmediate);
  EXPECT_TRUE(u->src[0].latencyFlags & kScOperandScalar);
  EXPECT_EQ(s->src[1].reg, kA);
  EXPECT_EQ(allResults(p, {kD, kD + 1, kD + 2}), before);
}

// dot(p.x * a.xyzw, b.xyzw) becomes p.x * dot(a.xyzw, b.xyzw).
TEST(MadForming, AScalarFactorOfADotProductMovesAfterIt) {
  Program p;
  loadVectors(p);
  ScInstruction* h = p.op(kFmul, kR, kP, kA);
  replicate(h->src[0]);
  h->extraComponents = 3;
  ScInstruction* f = p.op(kFmac, kD, kR, kB);
  f->extraComponents = 3;
  const auto before = allResults(p, {kD});
  scReassociateScalarFactors(p.c.state);
  EXPECT_EQ(f->next, h);
  EXPECT_EQ(h->extraComponents, 0u);
  EXPECT_EQ(h->dst.reg, kD);
  EXPECT_EQ(h->src[1].reg, kD);
  EXPECT_EQ(f->src[0].reg, kA);
  EXPECT_EQ(allResults(p, {kD}), before);
}

// r = p.x * c.xyz, with c forwarded from a constant load fused to the head:
// the load moves with c to the consumer, whose fused producer it becomes.
TEST(MadForming, AForwardedVectorOfTheHeadTakesItsLoadAlong) {
  struct Case {
    const char* name;
    bool dot;             // the consumer is dot(r, b.xyz), else d = r * 2.0
    bool indexRewritten;  // the load's index is written between head and consumer
    bool moved;
  };
  const Case cases[] = {
      {"a product by 2.0", false, false, true},
      {"a dot product", true, false, true},
      {"the load's index rewritten in between", false, true, false},
  };
  for (const Case& k : cases) {
    Program p;
    loadVectors(p);
    ScInstruction* h = p.op(kFmul, kR, kP, kA);
    replicate(h->src[0]);
    h->extraComponents = 2;
    ScInstruction* l = fusedConstantLoad(p, h, 1, 0x1200);
    l->extraComponents = 2;
    replicate(l->src[0]);
    if (k.indexRewritten) p.op(kFmov, kV, kB);
    ScInstruction* s = k.dot ? p.op(kFmac, kD, kR, kB) : p.op(kFmul, kD, kR, kImm);
    if (!k.dot) Program::setImmediate(s->src[1], bits(2.0f));
    s->extraComponents = 2;
    const auto before = allResults(p, {kD, kD + 1, kD + 2});
    scReassociateScalarFactors(p.c.state);
    EXPECT_EQ(h->extraComponents, k.moved ? 0u : 2u) << k.name;
    EXPECT_EQ(l->groupNext, k.moved ? s : h) << k.name;
    EXPECT_EQ(l->next, k.moved ? s : h) << k.name;
    if (k.moved) {
      EXPECT_EQ(s->src[k.dot ? 0 : 1].reg, 0x1200u) << k.name;
      EXPECT_NE(h->src[1].reg, 0x1200u) << k.name;
    }
    EXPECT_EQ(allResults(p, {kD, kD + 1, kD + 2}), before) << k.name;
    EXPECT_NE(before[0], before[1]) << k.name;
  }
}

// The scalar factor t is written between the head and its consumer: the
// write moves before the head (or the head to the consumer) first.
TEST(MadForming, AScalarFactorWrittenBetweenIsMovedOutOfTheWay) {
  Program p;
  loadVectors(p);
  ScInstruction* h = p.op(kFmul, kR, kP, kA);
  replicate(h->src[0]);
  h->extraComponents = 2;
  p.op(kFmov, kQ, kB + 1);
  ScInstruction* s = p.op(kFmul, kD, kR, kQ);
  replicate(s->src[1]);
  s->extraComponents = 2;
  const auto before = allResults(p, {kD, kD + 1, kD + 2});
  scReassociateScalarFactors(p.c.state);
  EXPECT_EQ(h->extraComponents, 0u);
  EXPECT_EQ(h->src[1].reg, kQ);
  EXPECT_EQ(allResults(p, {kD, kD + 1, kD + 2}), before);
}

// h = mA(p.x) op a.xyz read through a modifier by its consumer: the
// reassociated program computes the same, or is left.
TEST(MadForming, AModifiedReadOfTheHeadMovesItsFactorExactly) {
  struct Case {
    const char* name;
    uint32_t head, consumer;  // opcodes
    uint32_t readModifier, scalarModifier, vectorModifier;
    bool twoSteps;  // a product between the head and the consumer
    bool moved;
  };
  const uint32_t N = kScHwModNegate, A = kScHwModAbs, NA = kScHwModNegAbs;
  const Case cases[] = {
      {"-(p a) * 2", kFmul, kFmul, N, 0, 0, false, true},
      {"|p a| * 2", kFmul, kFmul, A, 0, 0, false, true},
      {"|-p a| * 2", kFmul, kFmul, A, N, 0, false, true},
      {"-|p a| * 2", kFmul, kFmul, NA, 0, N, false, true},
      {"|p a| * 2 + b", kFmul, kFmad, A, N, 0, false, true},
      {"-(p + a) + 2", kFadd, kFadd, N, 0, 0, false, true},
      {"-(|p| + a) + 2", kFadd, kFadd, N, A, N, false, true},
      {"|p + a| + 2 is left", kFadd, kFadd, A, 0, 0, false, false},
      {"|p a| * b * 2 is left", kFmul, kFmul, A, 0, 0, true, false},
      {"dot(-(p a), b)", kFmul, kFmac, N, 0, 0, false, true},
      {"dot(|-p a|, b)", kFmul, kFmac, A, N, N, false, true},
      {"dot(-|p -a|, b)", kFmul, kFmac, NA, 0, N, false, true},
      {"dot(-p a, b)", kFmul, kFmac, 0, N, NA, false, true},
  };
  for (const Case& k : cases) {
    Program p;
    loadVectors(p);
    const bool fmac = k.consumer == kFmac;
    const uint32_t n = fmac ? 3 : 2;
    ScInstruction* h = p.op(k.head, kR, kP, kA);
    replicate(h->src[0]);
    h->src[0].modifier = k.scalarModifier;
    h->src[1].modifier = k.vectorModifier;
    h->extraComponents = n;
    uint32_t read = kR;
    if (k.twoSteps) {
      ScInstruction* u = p.op(kFmul, kS, kR, kB);
      u->src[0].modifier = k.readModifier;
      u->extraComponents = n;
      read = kS;
    }
    // dot(p a, a) is no sum of zero, whose sign the order would decide.
    ScInstruction* s = p.op(k.consumer, kD, read, fmac ? kA : kB, kB);
    if (!fmac) Program::setImmediate(s->src[1], bits(2.0f));
    if (!k.twoSteps) s->src[0].modifier = k.readModifier;
    s->extraComponents = n;
    const auto before = allResults(p, {kD, kD + 1, kD + 2});
    scReassociateScalarFactors(p.c.state);
    EXPECT_EQ(h->extraComponents == 0, k.moved) << k.name;
    EXPECT_EQ(allResults(p, {kD, kD + 1, kD + 2}), before) << k.name;
  }
}

// Geometry programs drop a last FMAC product that is -0.0 whatever the
// sum: a zero factor and a finite immediate of the other sign.
TEST(MadForming, AZeroLastProductIsDroppedInGeometryPrograms) {
  struct Case {
    const char* name;
    uint32_t version;
    float otherFactor;
    bool dropped;
  };
  const Case cases[] = {
      {"geometry, the product -0.0", 0xFFFD0400, -2.0f, true},
      {"geometry, the product +0.0 is kept", 0xFFFD0400, 2.0f, false},
      {"pixel programs keep it", kPixel, -2.0f, false},
  };
  for (const Case& k : cases) {
    Program p;
    p.c.state->versionWord = k.version;
    loadVectors(p);
    for (uint32_t i = 0; i < 3; ++i) p.op(kFmov, kS + i, kA + i);
    ScInstruction* w = p.op(kMovImm, kS + 3, kA);
    Program::setImmediate(w->src[0], bits(k.otherFactor));
    for (uint32_t i = 0; i < 4; ++i) p.op(kFmov, kR + i, kB + i);
    ScInstruction* z = p.op(kMovImm, kR + 3, kA);
    Program::setImmediate(z->src[0], 0);
    ScInstruction* fmac = p.op(kFmac, kD, kS, kR);
    fmac->extraComponents = 3;
    const auto before = allResults(p, {kD});
    scFormFmacDotProducts(p.c.state);
    EXPECT_EQ(!p.contains(w), k.dropped) << k.name;
    EXPECT_EQ(!p.contains(z), k.dropped) << k.name;
    if (k.dropped) {
      EXPECT_EQ(fmac->extraComponents, 2u) << k.name;
    }
    EXPECT_EQ(allResults(p, {kD}), before) << k.name;
  }
}

// Geometry programs: dot(m.xy, n.xy) whose second product is -0.0 becomes
// an FMUL, which reads the sources of the one-component FMOVs m.x and n.x
// where they still hold them.
TEST(MadForming, AnFmacLeftWithOneProductReadsTheMovedSources) {
  struct Case {
    const char* name;
    uint32_t readModifier;  // of the FMAC's source 0
    bool sourceRewritten;   // a.x written between its move and the FMAC
    bool moveReadElsewhere;
  };
  const Case cases[] = {
      {"both moves go", 0, false, false},
      {"a negated read of a negated move", kScHwModNegate, false, false},
      {"an absolute read of a negated move", kScHwModAbs, false, false},
      {"a.x rewritten in between: its move stays", 0, true, false},
      {"a move read elsewhere stays", 0, false, true},
  };
  for (const Case& k : cases) {
    Program p;
    p.c.state->versionWord = 0xFFFD0400;
    loadVectors(p);
    ScInstruction* m = p.op(kFmov, kS, kA);
    m->src[0].modifier = kScHwModNegate;
    ScInstruction* w = p.op(kMovImm, kS + 1, kA);
    Program::setImmediate(w->src[0], bits(-2.0f));
    ScInstruction* n = p.op(kFmov, kR, kB);
    ScInstruction* z = p.op(kMovImm, kR + 1, kA);
    Program::setImmediate(z->src[0], 0);
    if (k.sourceRewritten) p.op(kFmov, kA, kB + 1);
    if (k.moveReadElsewhere) p.op(kFmov, kE, kS);
    ScInstruction* fmac = p.op(kFmac, kD, kS, kR);
    fmac->extraComponents = 1;
    fmac->src[0].modifier = k.readModifier;
    const auto before = allResults(p, {kD, kE});
    scFormFmacDotProducts(p.c.state);
    EXPECT_EQ(fmac->opcode, kFmul) << k.name;
    EXPECT_FALSE(p.contains(w) || p.contains(z) || p.contains(n)) << k.name;
    const bool taken = !k.sourceRewritten;
    EXPECT_EQ(fmac->src[0].reg, taken ? kA : kS) << k.name;
    EXPECT_EQ(fmac->src[1].reg, kB) << k.name;
    EXPECT_EQ(p.contains(m), !taken || k.moveReadElsewhere) << k.name;
    EXPECT_EQ(allResults(p, {kD, kE}), before) << k.name;
  }
}

TEST(MadForming, AnAddOfASingleUseProductBecomesFmad) {
  struct Case {
    const char* name;
    uint32_t version;
    uint32_t readModifier;  // on the FADD's read of the product
    bool secondReader;
    bool fused;
  };
  const Case cases[] = {
      {"pixel program", kPixel, 0, false, true},
      {"the product read negated", kPixel, kScHwModNegate, false, true},
      {"the product read as an absolute value", kPixel, kScHwModAbs, false, true},
      {"the product read elsewhere too", kPixel, 0, true, false},
      {"vertex programs are left", 0xFFFE0300, 0, false, false},
  };
  for (const Case& k : cases) {
    Program p;
    p.c.state->versionWord = k.version;
    ScInstruction* m = p.op(kFmul, kR, kA, kQ);
    ScInstruction* a = p.op(kFadd, kD, kR, kB);
    Program::setImmediate(a->src[1], bits(0.5f));
    a->src[0].modifier = k.readModifier;
    if (k.secondReader) p.op(kFmov, kE, kR);
    const auto before = allResults(p, {kD, kE});
    scFuseMultiplyAdds(p.c.state);
    EXPECT_EQ(a->opcode == kFmad, k.fused) << k.name;
    EXPECT_EQ(p.contains(m), !k.fused) << k.name;
    EXPECT_EQ(allResults(p, {kD, kE}), before) << k.name;
  }
}

// The FMAD takes the product's input-component record and wait mark; the
// reads of the product's sources become the FMAD's.
TEST(MadForming, AnFmadTakesTheProductsInputRecordAndWaitMark) {
  struct Case {
    const char* name;
    int32_t productInput, sumInput;  // input register recorded, -1 none
    uint32_t productWaits, sumWaits;
  };
  const Case cases[] = {
      {"the product's input record", 5, -1, 0, 0},
      {"the sum's own record kept", -1, 6, 0, 0},
      {"the product waits", -1, -1, 1, 0},
      {"the sum waits", -1, -1, 0, 1},
      {"nothing recorded", -1, -1, 0, 0},
  };
  for (const Case& k : cases) {
    Program p;
    p.c.state->versionWord = kPixel;
    ScInstruction* m = p.op(kFmul, kR, kA, kQ);
    ScInstruction* a = p.op(kFadd, kD, kB, kR);
    Program::setImmediate(a->src[0], bits(0.5f));
    for (auto [n, reg] : {std::pair{m, k.productInput}, std::pair{a, k.sumInput}})
      if (reg >= 0) {
        n->inputReg = reg;
        n->inputComponent = 2;
        n->inputFlags |= kScInputRecorded;
      }
    m->waitsForProducer = k.productWaits;
    a->waitsForProducer = k.sumWaits;
    const auto before = allResults(p, {kD});
    scFuseMultiplyAdds(p.c.state);
    ASSERT_EQ(a->opcode, kFmad) << k.name;
    ASSERT_FALSE(p.contains(m)) << k.name;
    const int32_t input = k.productInput >= 0 ? k.productInput : k.sumInput;
    EXPECT_EQ(a->inputReg, input) << k.name;
    EXPECT_EQ(a->inputComponent, input >= 0 ? 2 : -1) << k.name;
    EXPECT_EQ(bool(a->inputFlags & kScInputRecorded), input >= 0) << k.name;
    EXPECT_EQ(a->waitsForProducer, k.productWaits | k.sumWaits) << k.name;
    const ScValueView t(p.c.state);
    for (uint32_t u = 0; u < t.useCount; ++u) EXPECT_NE(t.uses[u].instr, m) << k.name;
    for (auto [reg, operand] : {std::pair{kA, 0u}, std::pair{kQ, 1u}}) {
      bool found = false;
      std::vector<uint32_t> uses;
      for (uint32_t v = 0; v < t.valueCount; ++v)
        if (realDef(t.values[v].def) && t.values[v].def->dst.reg == reg && t.valueUses(v, &uses))
          for (uint32_t u : uses)
            found = found || (t.uses[u].instr == a && t.uses[u].operand == operand);
      EXPECT_TRUE(found) << k.name << ": the read of " << reg;
    }
    EXPECT_EQ(allResults(p, {kD}), before) << k.name;
  }
}

// FADD d = m + x where m = FMUL or x is read from a constant load fused to
// its reader (register type CC).
TEST(MadForming, AnAddOfAProductTakesTheFusedConstantLoads) {
  constexpr uint32_t kX = 0x1200, kY = 0x1210;
  struct Case {
    const char* name;
    bool productLoad, sumLoad;  // m, a read a fused load
    bool indexRewritten;        // m's load's index is written between m and a
    bool fused;
  };
  const Case cases[] = {
      {"the product's load moves to the FMAD", true, false, false, true},
      {"both loads: the product's goes through a temporary", true, true, false, true},
      {"the sum's load stays with the FMAD", false, true, false, true},
      {"the product's load index rewritten in between", true, false, true, false},
  };
  auto load = fusedConstantLoad;
  for (const Case& k : cases) {
    Program p;
    p.c.state->versionWord = kPixel;
    ScInstruction* m = p.op(kFmul, kR, kA, kQ);
    ScInstruction* pl = k.productLoad ? load(p, m, 0, kX) : nullptr;
    if (k.indexRewritten) p.op(kFmov, kV, kB);
    ScInstruction* a = p.op(kFadd, kD, kR, kB);
    Program::setImmediate(a->src[1], bits(0.5f));
    ScInstruction* sl = k.sumLoad ? load(p, a, 1, kY) : nullptr;
    const auto before = allResults(p, {kD});
    scFuseMultiplyAdds(p.c.state);
    EXPECT_EQ(a->opcode == kFmad, k.fused) << k.name;
    EXPECT_EQ(p.contains(m), !k.fused) << k.name;
    if (k.fused) {
      ScInstruction* producer = sl ? sl : pl;
      EXPECT_EQ(a->prev, producer) << k.name;
      EXPECT_EQ(producer->groupNext, a) << k.name;
      if (pl && sl) {
        EXPECT_EQ(pl->dst.kind, uint32_t(kScKindGeneral)) << k.name;
        EXPECT_EQ(a->src[0].reg, pl->dst.reg) << k.name;
        EXPECT_FALSE(pl->groupFlags & kScGroupNext) << k.name;
      }
    }
    EXPECT_EQ(allResults(p, {kD}), before) << k.name;
  }
}

TEST(MadForming, AProductByXPlusOneBecomesFmad) {
  struct Case {
    const char* name;
    uint32_t oneModifier, readModifier;
    bool oneFirst;
    bool secondProduct;  // a second FMUL reads the sum too
  };
  const Case cases[] = {
      {"y * (x + 1.0)", 0, 0, false, false},
      {"y * (1.0 + x)", 0, 0, true, false},
      {"y * (x - 1.0)", kScHwModNegate, 0, false, false},
      {"y * -(x + 1.0)", 0, kScHwModNegate, false, false},
      {"two products of the sum", 0, 0, false, true},
  };
  for (const Case& k : cases) {
    Program p;
    p.c.state->versionWord = kPixel;
    ScInstruction* f = p.op(kFadd, kR, kA, kA);
    Program::setImmediate(f->src[k.oneFirst ? 0 : 1], bits(1.0f));
    f->src[k.oneFirst ? 0 : 1].modifier = k.oneModifier;
    ScInstruction* s = p.op(kFmul, kD, kB, kR);
    s->src[1].modifier = k.readModifier;
    ScInstruction* s2 = k.secondProduct ? p.op(kFmul, kE, kR, kP) : nullptr;
    const auto before = allResults(p, {kD, kE});
    scFuseMultiplyAdds(p.c.state);
    if (s2) {
      EXPECT_EQ(s2->opcode, kFmad) << k.name;
      EXPECT_EQ(s2->src[0].reg, kA) << k.name;
      EXPECT_EQ(s2->src[2].reg, kP) << k.name;
    }
    EXPECT_EQ(s->opcode, kFmad) << k.name;
    EXPECT_FALSE(p.contains(f)) << k.name;
    EXPECT_EQ(s->src[1].reg, kA) << k.name;
    EXPECT_EQ(s->src[2].reg, kB) << k.name;
    EXPECT_EQ(allResults(p, {kD, kE}), before) << k.name;
  }
}

// x + 1.0 with x forwarded from a constant load fused to the FADD: the load
// moves to the one product that becomes an FMAD.
TEST(MadForming, AProductByALoadPlusOneTakesTheLoad) {
  struct Case {
    const char* name;
    bool secondProduct;   // a second FMUL reads the sum
    bool indexRewritten;  // the load's index is written between the sum and the product
    bool fused;
  };
  const Case cases[] = {
      {"one product: the load moves to the FMAD", false, false, true},
      {"two products of the sum are left", true, false, false},
      {"the load's index rewritten in between", false, true, false},
  };
  for (const Case& k : cases) {
    Program p;
    p.c.state->versionWord = kPixel;
    ScInstruction* f = p.op(kFadd, kR, kA, kImm);
    Program::setImmediate(f->src[1], bits(1.0f));
    ScInstruction* l = fusedConstantLoad(p, f, 0, 0x1200);
    if (k.indexRewritten) p.op(kFmov, kV, kB);
    ScInstruction* s = p.op(kFmul, kD, kB, kR);
    ScInstruction* s2 = k.secondProduct ? p.op(kFmul, kE, kR, kP) : nullptr;
    const auto before = allResults(p, {kD, kE});
    scFuseMultiplyAdds(p.c.state);
    EXPECT_EQ(s->opcode == kFmad, k.fused) << k.name;
    EXPECT_EQ(p.contains(f), !k.fused) << k.name;
    if (s2) {
      EXPECT_EQ(s2->opcode, kFmul) << k.name;
    }
    EXPECT_EQ(l->groupNext, k.fused ? s : f) << k.name;
    EXPECT_EQ(k.fused ? s->prev : f->prev, l) << k.name;
    EXPECT_EQ(allResults(p, {kD, kE}), before) << k.name;
  }
}

}  // namespace
