// Per-component emission and the destination steps, on hand-built IL
// instructions against the nodes they emit.
#include <gtest/gtest.h>

#include <vector>

#include "il_test_builder.h"
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/operands.h"

namespace {

using namespace iltest;

// Nodes are compared against these whole words, so a change in any bit of an instruction word
// shows up as a mismatch.
constexpr uint32_t kOpFmov = 0x80030c04, kOpFmul = 0xa0070801, kOpEmit = 0x80821800,
                   kOpItms = 0x84820e01, kOpEmitIo = 0x8012180c, kOpIadd = 0x84070884,
                   kOpXor = 0x84070891;
constexpr uint32_t kRastOut = 4, kOutput = 41, kPredicate = 19, kForkId = 70, kJoinId = 71;
constexpr uint32_t kSm5Hull = 0xFFFC0500;

// Holds a node list under construction. The cursor is a fresh node that the next emission fills
// before moving on to a new one, so marks set on it beforehand end up in the emitted code. Setup,
// emission and write-back all take its address and advance it.
struct EmitFixture : IlCompile {
  ScInstruction* first = nullptr;
  ScInstruction* cursor = nullptr;

  explicit EmitFixture(uint32_t version = kSm4Vertex) : IlCompile(version) {
    // The array that backs the nodes is set up before the first node is requested. Initially first
    // and cursor are the same node, which stands for an empty list.
    EXPECT_EQ(scChunkedArrayInit(&state->nodeArray, sizeof(ScInstruction), 16, state, 1), kScOk);
    first = cursor = scNewInstructionNode(state);
    scInitInstructionNode(first);
  }
  // The emitted nodes: from the first up to the cursor's fresh node.
  std::vector<ScInstruction*> nodes() const {
    // The walk stops before the cursor, because that node has been created but not filled. With
    // nothing emitted the result is empty.
    std::vector<ScInstruction*> out;
    for (ScInstruction* n = first; n && n != cursor; n = n->next) out.push_back(n);
    return out;
  }
  // Setup, a binary lowering with `word`, write-back: the nodes emitted.
  std::vector<ScInstruction*> lowerBinary(ScIlInstruction* r, uint32_t word, int* backOk = nullptr) {
    // The three calls share saved and useTemp. Setup may point the instruction at a temporary and
    // keep the real destination in saved; write-back then uses both to append the nodes that reach
    // it. A caller passing backOk judges the write-back itself and still gets the nodes; otherwise
    // a failure is reported here.
    ScIlDestOperand saved[2] = {};
    uint32_t useTemp[2] = {};
    EXPECT_EQ(scSetupDestination(&compile.host, r, saved, useTemp, &cursor), 1);
    EXPECT_EQ(scEmitBinary(&compile.host, r, word, &cursor), 1);
    const int ok = scWriteBackDestination(&compile.host, r, saved, useTemp, &cursor);
    if (backOk) *backOk = ok;
    else EXPECT_EQ(ok, 1);
    return nodes();
  }
};

float asFloat(uint32_t u) {
  // Copies the bits unchanged; a cast would convert the integer's value instead.
  float f;
  memcpy(&f, &u, sizeof f);
  return f;
}

TEST(PerComponentEmission, OneNodePerWrittenComponentWithSwizzledSourcesAndModifiers) {
  EmitFixture f;
  ScIlOperand a = reg(kTemp, 1, 1, 0, 3, 2);  // r1.yxwz
  a.modifier = 1;                             // negate
  ScIlOperand b = lit(10, 20, 30, 40);
  // Component z now reads the fourth literal, so the second node must carry 40 and not 30.
  b.swizzle[2] = 3;
  b.modifier = 11;  // absolute
  ScIlInstruction* in = f.op(kScIl4Add, rd(0, 0x5), {a, b});  // add r0.xz
  // The mark is set before the emission, on the node that will become the first one emitted.
  f.cursor->markFlags |= kScMarkSigned;
  ASSERT_EQ(scEmitPerComponent2(in, kOpFmul, &f.cursor), 1);
  const auto n = f.nodes();
  ASSERT_EQ(n.size(), 2u);
  // Register numbers count components, four to a register. Through .yxwz the written x reads r1.y
  // = 4 + 1 and the written z reads r1.w = 4 + 3.
  const uint32_t comps[2] = {0, 2}, srcA[2] = {4 + 1, 4 + 3}, srcB[2] = {10, 40};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(n[i]->opcode, kOpFmul);
    EXPECT_EQ(n[i]->dst.reg, comps[i]);
    EXPECT_EQ(n[i]->dst.component(), comps[i]);
    EXPECT_EQ(n[i]->src[0].reg, srcA[i]);
    EXPECT_EQ(n[i]->src[0].modifier, kScHwModNegate);
    EXPECT_EQ(n[i]->src[1].kind, kScKindImmediate);
    EXPECT_EQ(n[i]->src[1].reg, srcB[i]);
    EXPECT_EQ(n[i]->src[1].modifier, kScHwModAbs);
    EXPECT_TRUE(n[i]->isSigned()) << "the cursor's signed mark goes to every node";
  }
  // An emission with nothing to write leaves no mark for the next one.
  ScIlInstruction* none = f.op(kScIl4Add, rd(0, 0), {r(1), r(2)});
  // With an empty mask the call succeeds without emitting. The cursor must come back unmarked, or
  // the next instruction's first node would turn signed.
  ASSERT_EQ(scEmitBinaryMarked(&f.compile.host, none, kOpFmul, &f.cursor), 1);
  EXPECT_FALSE(f.cursor->isSigned());
}

TEST(PerComponentEmission, ThePredicateIsNarrowedToEachComponent) {
  EmitFixture f;
  ScIlInstruction* in = f.op(kScIl4Mul, rd(0, 0x3), {r(1), r(2)});
  in->predFlags = kScPredicated | kScPredicateNegated;
  in->predReg = 0x1000;                          // p0
  // The swizzle packs two bits per component, x lowest, so x is guarded by p0.y and y by p0.x.
  in->predSwizzle = 1 | 0 << 2 | 2 << 4 | 3 << 6;  // .yxzw
  ASSERT_EQ(scEmitBinary(&f.compile.host, in, kOpFmul, &f.cursor), 1);
  const auto n = f.nodes();
  ASSERT_EQ(n.size(), 2u);
  const uint32_t guard[2] = {1, 0};  // x by p0.y, y by p0.x
  for (size_t i = 0; i < 2; ++i) {
    // The expected predicate id comes from the operand mapping, which also decides the guard slot
    // to look in, so the test does not fix the numbering itself.
    const ScMapOperand op{kPredicate, 0, 0x1000, 0, guard[i]};
    ScMappedRegister m{};
    ASSERT_EQ(scMapIlOperandRegister(&op, &m, f.state, in, n[i], 0), 1u);
    const ScGuard& g = n[i]->predicates[scPredicateSlotOfId(m.id)];
    EXPECT_EQ(g.predReg, m.id);
    EXPECT_EQ(g.predUsed, 1u);
    EXPECT_EQ(g.predNegate, 1u);
  }
}

TEST(PerComponentEmission, NothingPresentOrAnUnmappedOperandFails) {
  EmitFixture f;
  ScIlInstruction* empty = f.op(kScIl4Mov, {});
  // A write mask alone is not enough: with nothing marked present the emission fails and the list
  // stays empty.
  empty->dst[0].writeMask = 0xF;
  EXPECT_EQ(scEmitUnary(&f.compile.host, empty, kOpFmov, &f.cursor), 0);
  EXPECT_TRUE(f.nodes().empty());
  ScIlInstruction* bad = f.op(kScIl4Mov, rd(0, 1), {reg(7, 0)});  // type 7 is not mapped
  EXPECT_EQ(scEmitUnary(&f.compile.host, bad, kOpFmov, &f.cursor), 0);
}

TEST(ComponentHazard, ASourceReadingAComponentWrittenBeforeGoesThroughATemporary) {
  // One node is emitted per component, in order from x to w. A hazard exists when a component
  // reads one of the same register that an earlier node has already overwritten: in mov r0.xy,
  // r0.yx the second node would read the new x.
  struct Case {
    uint32_t mask;
    uint32_t s[4];
    int hazard;
  } const cases[] = {
      {0x6, {0, 0, 0, 0}, 0},  // mov r0.yz, r0.xxxx: x is not written
      {0x3, {1, 0, 0, 0}, 1},  // mov r0.xy, r0.yxxx: y reads x, written first
      {0x6, {0, 0, 1, 1}, 1},  // mov r0.yz, r0.xxyy: z reads y
      {0x9, {0, 0, 0, 2}, 0},  // w reads z, which is not written
      {0x9, {0, 0, 0, 0}, 1},  // w reads x
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EmitFixture f;
    ScIlInstruction* in = f.op(kScIl4Mov, rd(0, c.mask), {reg(kTemp, 0, c.s[0], c.s[1], c.s[2], c.s[3])});
    EXPECT_EQ(scHasComponentHazard(&f.compile.host, in, 0), c.hazard);
    // With the same mask and swizzle but r1 as the source there is no overlap, which shows that
    // the register number takes part in the decision.
    ScIlInstruction* other = f.op(kScIl4Mov, rd(0, c.mask), {reg(kTemp, 1, c.s[0], c.s[1], c.s[2], c.s[3])});
    EXPECT_EQ(scHasComponentHazard(&f.compile.host, other, 0), 0) << "another register";

    ScIlDestOperand saved[2] = {};
    uint32_t useTemp[2] = {};
    ASSERT_EQ(scSetupDestination(&f.compile.host, in, saved, useTemp, &f.cursor), 1);
    // On a hazard the original r0 is kept in saved and the instruction is pointed at another
    // register with the same mask, so all reads finish before r0 changes.
    EXPECT_EQ(useTemp[0], uint32_t(c.hazard));
    if (c.hazard) {
      EXPECT_EQ(saved[0].index, 0u);
      EXPECT_NE(in->dst[0].index, 0u);
      EXPECT_EQ(in->dst[0].writeMask, c.mask);
    }
  }
}

TEST(DestinationShift, ScaledResultsGoThroughAMultiplyUnlessTheWordScalesThem) {
  // The shift is a signed four-bit power of two: 2 means times 4, 0xF is -1 and means times 0.5,
  // 0xD is -3 and means times 0.125. The mul scales by 4 within its own word, but its halving
  // still takes a separate multiply.
  struct Case {
    uint32_t version, opcode, shift;
    bool multiply;
    float factor;
  } const cases[] = {
      {0xFFFF0104, kScIl3Dp3, 2, true, 4.0f},    // dp3_x4 in ps 1.4
      {0xFFFF0104, kScIl3Mul, 2, false, 0},      // mul_x4: the word scales
      {0xFFFF0104, kScIl3Mul, 0xF, true, 0.5f},  // shift -1
      {0xFFFF0104, kScIl3Dp3, 0xD, true, 0.125f},
      {0xFFFF0104, kScIl3Add, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcode * 100 + c.shift);
    EmitFixture f(c.version);
    ScIlDestOperand d = rd(3, 0xF);
    d.shift = c.shift;
    ScIlInstruction* in = f.op(c.opcode, d, {r(1), r(2)});
    const auto n = f.lowerBinary(in, kOpFmul);
    if (!c.multiply) {
      ASSERT_EQ(n.size(), 4u);
      // Register 3 starts at component 3 * 4 = 12.
      EXPECT_EQ(n[0]->dst.reg, 12u) << "written in place";
      continue;
    }
    // Four nodes compute into the temporary and four more multiply it by the factor into r3, so
    // the unscaled result never appears in r3.
    ASSERT_EQ(n.size(), 8u);
    const uint32_t temp = in->dst[0].index;
    EXPECT_NE(temp, 3u);
    for (uint32_t j = 0; j < 4; ++j) {
      EXPECT_EQ(n[j]->dst.reg, 4 * temp + j);
      const ScInstruction* back = n[4 + j];
      EXPECT_EQ(back->src[0].reg, 4 * temp + j);
      EXPECT_EQ(back->dst.reg, 12 + j);
      EXPECT_EQ(back->dst.ilCopy[1], 0u) << "the shift is applied once";
      EXPECT_EQ(back->src[1].kind, kScKindImmediate);
      EXPECT_EQ(asFloat(back->src[1].reg), c.factor);
    }
  }
}

TEST(DestinationSetup, FogAndPointSizeAreWrittenWithMaskX) {
  EmitFixture f(0xFFFE0200);
  // Register 1 of this type is the fog, a scalar, so its full mask is cut down to x. Register 0,
  // the position, keeps all four components.
  ScIlInstruction* fog = f.op(kScIl3Mov, dst(kRastOut, 1, 0xF), {r(1)});
  ScIlInstruction* pos = f.op(kScIl3Mov, dst(kRastOut, 0, 0xF), {r(1)});
  for (ScIlInstruction* in : {fog, pos}) {
    ScIlDestOperand saved[2] = {};
    uint32_t useTemp[2] = {};
    ASSERT_EQ(scSetupDestination(&f.compile.host, in, saved, useTemp, &f.cursor), 1);
  }
  EXPECT_EQ(fog->dst[0].writeMask, 1u);
  EXPECT_EQ(pos->dst[0].writeMask, 0xFu);
}

TEST(DestinationWriteBack, OutputsOfAnEmitProgramAreWrittenByEmitNodes) {
  EmitFixture f;
  f.program->outputsByEmit = 1;
  ScIlInstruction* in = f.op(kScIl4Mov, dst(kOutput, 2, 0x5), {r(1), r(1)});  // o2.xz
  const auto n = f.lowerBinary(in, kOpFmul);
  // Two nodes compute x and z into a temporary, then one EMIT follows for each.
  ASSERT_EQ(n.size(), 4u);
  const uint32_t temp = in->dst[0].index;
  // The low four bits name the component, 0x10 marks the word valid, and the output number starts
  // at bit 10. For o2 that gives 0x811 for x and 0x814 for z.
  const uint32_t imm[2] = {0x11 | 2u << 10, 0x14 | 2u << 10};
  for (uint32_t i = 0; i < 2; ++i) {
    const ScInstruction* e = n[2 + i];
    EXPECT_EQ(e->opcode, kOpEmit);
    // The temporary keeps the components in their own places, so x is read at 4 * temp and z two
    // further on.
    EXPECT_EQ(e->src[0].reg, 4 * temp + 2 * i);
    EXPECT_EQ(e->src[1].kind, kScKindImmediate);
    EXPECT_EQ(e->src[1].reg, imm[i]);
    EXPECT_EQ(e->predicates[0].predReg, 6144u);
    EXPECT_EQ(e->predicates[0].predUsed, 1u);
    EXPECT_EQ(e->addressMask(), 1u) << "one component per EMIT";
    EXPECT_EQ(e->src[2].selector & kScSrcThirdSource, 0) << "no output index";
  }
}

TEST(DestinationWriteBack, RelativeOutputsOfAnEmitProgramAreWrittenByEmitIo) {
  // Zero and nonzero numbers take different paths: with 0 the address register can serve directly,
  // while 3 has to be added to it first.
  for (uint32_t number : {0u, 3u}) {
    SCOPED_TRACE(number);
    EmitFixture f;
    f.program->outputsByEmit = 1;
    ScIlDestOperand d = dst(kOutput, number, 0x2);  // o[r5.x + number].y
    d.relative = 1;
    ScIlInstruction* in = f.op(kScIl4Mov, d, {r(1), r(1)});
    // The address of a relative destination has a source slot of its own, apart from the two
    // operands.
    in->slot[kScIlDestAddressSlot] = r(5);
    const auto n = f.lowerBinary(in, kOpFmul);
    ASSERT_FALSE(n.empty());
    const ScInstruction* e = n.back();
    EXPECT_EQ(e->opcode, kOpEmitIo);
    EXPECT_EQ(e->src[1].reg, 0x12u) << "component y, valid, no register number";
    EXPECT_EQ(e->addressMask(), 1u);
    EXPECT_NE(e->src[2].selector & kScSrcThirdSource, 0);
    if (number == 0) {
      EXPECT_EQ(n.size(), 2u) << "the address register is the index itself";
      EXPECT_EQ(e->src[2].reg, 4 * 5u);
    } else {
      EXPECT_GT(n.size(), 2u) << "the number is added to the address first";
      EXPECT_NE(e->src[2].reg, 4 * 5u);
      // The node just before the EMITIO must be the one that produces the index it reads.
      EXPECT_EQ(n[n.size() - 2]->dst.reg, e->src[2].reg);
    }
  }
}

// Adds a table of indexable arrays to the program. The records are looked up by register number
// and not by position, so tests can number the arrays freely.
struct IndexableFixture : EmitFixture {
  void addArray(uint32_t number, uint8_t flags, uint32_t base, uint32_t length) {
    // The first call adds a spare record ahead of the first real array.
    if (!program->indexableTemps) {
      ASSERT_EQ(scAddIndexableTemp(state), kScOk);  // the spare
    }
    ASSERT_EQ(scAddIndexableTemp(state), kScOk);
    // The new record is the last one, so the count has to be read after the add.
    ScIndexableTemp& t = program->indexableTemps[program->indexableTempCount - 1];
    t.regNumber = number;
    t.flags = flags;
    t.base = base;
    t.length = length;
  }
  // Writes x and y, so that a store has two computed components to carry.
  ScIlInstruction* store(uint32_t array, uint32_t element) {
    ScIlDestOperand d = dst(kIndexable, element, 0x3);
    d.index0 = array;
    return op(kScIl4Mov, d, {r(1), r(1)});
  }
  // The fixture frees the table the adds above created.
  ~IndexableFixture() { scFree(&compile.host, program->indexableTemps); }
};

TEST(IndexableDestination, ArraysInRegistersAreWrittenInPlaceAndInMemoryStored) {
  IndexableFixture f;
  f.addArray(1, kScIndexableInRegisters, 20, 4);
  f.addArray(2, kScIndexableMemoryPlaced, 8, 4);
  ScIlInstruction* inRegs = f.store(1, 3);
  ScIlDestOperand saved[2] = {};
  uint32_t useTemp[2] = {};
  ASSERT_EQ(scSetupDestination(&f.compile.host, inRegs, saved, useTemp, &f.cursor), 1);
  EXPECT_EQ(useTemp[0], 0u);
  EXPECT_EQ(inRegs->dst[0].type, kTemp);
  // The array starts at register 20, so element 3 is register 23 and the destination becomes an
  // ordinary temporary.
  EXPECT_EQ(inRegs->dst[0].index, 23u);

  ScIlInstruction* inMemory = f.store(2, 1);
  const auto n = f.lowerBinary(inMemory, kOpFmul);
  // Two nodes compute x and y into a temporary and a single store writes both, as its component
  // mask 0x3 shows. The address counts components: (element 1 + base 8) * 4 = 36.
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[2]->opcode, kOpItms);
  EXPECT_EQ(n[2]->src[0].reg, 4 * inMemory->dst[0].index);
  EXPECT_EQ(n[2]->src[1].reg, (1u + 8u) * 4);
  EXPECT_EQ(n[2]->dst.kind, kScKindNull);
  EXPECT_EQ(n[2]->componentMask, 0x3u);
}

TEST(IndexableDestination, StoresPlaceTheArrayOnceAndRangeCheckWhatMayFallOutside) {
  struct Case {
    uint32_t element;
    bool relative, check;
  } const cases[] = {
      {1, false, false},  // inside the array
      {4, false, true},   // past its 4 elements
      {0, true, true},    // relative: unknown until run time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element * 10 + c.relative);
    IndexableFixture f;
    f.state->indexableMemorySize = 6;  // another array's elements come first
    // With no flags the array is neither in registers nor placed in memory yet, so its base of 99
    // must not be used.
    f.addArray(2, 0, 99, 4);
    ScIlInstruction* in = f.store(2, c.element);
    if (c.relative) {
      in->dst[0].relative = 1;
      in->slot[kScIlDestAddressSlot] = r(7);
    }
    const auto n = f.lowerBinary(in, kOpFmul);
    const ScInstruction* st = n.back();
    ASSERT_EQ(st->opcode, kOpItms);
    // The first store places the array at element 6, the size so far. Element 1 is then at (1 + 6)
    // * 4 = 28, and the size grows by the length 4 to 10.
    EXPECT_EQ(st->src[1].reg, (c.element + 6) * 4) << "placed after the memory used so far";
    EXPECT_EQ(f.state->indexableMemorySize, 10u);
    // Element 4 is one past the end and is known at compile time, yet it is stored with a check
    // and not rejected.
    EXPECT_EQ((st->passFlags3 & kScNodeRangeCheck) != 0, c.check);
    EXPECT_EQ(st->dst.kind, c.relative ? kScKindGeneral : kScKindNull);

    // The second store must reuse the placement. Placing the array again would move it away from
    // data already written and take four more elements.
    ScIlInstruction* again = f.store(2, 0);
    const auto m = f.lowerBinary(again, kOpFmul);
    EXPECT_EQ(m.back()->src[1].reg, 6u * 4) << "placed once";
    EXPECT_EQ(f.state->indexableMemorySize, 10u);
  }
}

TEST(IndexableDestination, AStoreToAnArrayWithoutARecordFailsTheWriteBack) {
  IndexableFixture f;
  ScIlInstruction* in = f.store(5, 0);
  int ok = 1;
  // Setup and emission still succeed, as the helper expects; the absent record is noticed only
  // when the write-back looks the array up.
  f.lowerBinary(in, kOpFmul, &ok);
  EXPECT_EQ(ok, 0);
}

TEST(PerComponentEmission, IntegerWordsExchangeTheirSourcesWhenAsked) {
  // The shift belongs to the second source. For the integer words the sources change places so
  // that the shifted operand comes first. Without a shift the order stays, and an FMUL neither
  // exchanges them nor carries the shift.
  struct Case {
    uint32_t word;
    int32_t shift;
    bool exchanged;
  } const cases[] = {
      {kOpIadd, 1, true},
      {kOpXor, 2, true},
      {kOpIadd, 0, false},
      {kOpFmul, 1, false},  // not an integer ALU word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word + uint32_t(c.shift));
    EmitFixture f;
    ScIlOperand b = r(2, 1);
    b.srcShift = c.shift;
    ScIlInstruction* in = f.op(kScIl4Iadd, rd(0, 0x3), {r(1, 0), b});
    ASSERT_EQ(scEmitBinary(&f.compile.host, in, c.word, &f.cursor), 1);
    const auto n = f.nodes();
    ASSERT_EQ(n.size(), 2u);
    for (const ScInstruction* x : n) {
      EXPECT_EQ(x->srcShift, c.word == kOpFmul ? 0 : c.shift);
      // The two operands are r1.x, register 4, and r2.y, register 9, so an exchange is visible in
      // the numbers.
      EXPECT_EQ(x->src[0].reg, c.exchanged ? 4 * 2 + 1u : 4 * 1u);
      EXPECT_EQ(x->src[1].reg, c.exchanged ? 4 * 1u : 4 * 2 + 1u);
    }
  }
}

TEST(PerComponentEmission, RepeatCountAlwaysAndComponentMaskWithTwoOrThreeSourcesAreCopied) {
  for (uint32_t sources = 1; sources <= 3; ++sources) {
    SCOPED_TRACE(sources);
    EmitFixture f;
    // All three sources are present in every round; only the emission function decides how many
    // are used.
    ScIlInstruction* in = f.op(kScIl4Mad, rd(0, 0x1), {r(1), r(2), r(3)});
    in->componentsCopy = 2;
    in->addressBits = 0xB;
    const int ok = sources == 1   ? scEmitPerComponent1(in, kOpFmov, &f.cursor)
                   : sources == 2 ? scEmitPerComponent2(in, kOpFmul, &f.cursor)
                                  : scEmitPerComponent3(in, kOpFmul, &f.cursor);
    ASSERT_EQ(ok, 1);
    const auto n = f.nodes();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0]->extraComponents, 2u);
    // Only the forms with two or three sources copy the address bits; the single-source form
    // leaves them at 0. The repeat count is copied by all three.
    EXPECT_EQ(n[0]->addressMask(), sources == 1 ? 0u : 0xBu);
  }
}

// A hull program translating a fork or join phase.
struct HullFixture : EmitFixture {
  HullFixture(uint32_t kind, uint32_t instances, uint32_t version = kSm5Hull) : EmitFixture(version) {
    program->hullPhaseKind = kind;
    // Both phase kinds get the same instance count, so a case can switch kind without other
    // changes.
    program->hullForkInstances = program->hullJoinInstances = instances;
  }
  // o[r5.x + base].x = r1.x, with r5.x computed by `writer` just before.
  ScIlInstruction* relativeWrite(uint32_t base) {
    // The writer of r5.x has to be added before this is called, because the index is traced back
    // to an earlier instruction.
    ScIlDestOperand d = dst(kOutput, base, 0x1);
    d.relative = 1;
    ScIlInstruction* in = op(kScIl4Mov, d, {r(1)});
    in->slot[kScIlDestAddressSlot] = r(5);
    return in;
  }
};

TEST(HullPatchOutputs, RelativeWritesRecordTheOutputsTheInstancesReach) {
  // With three instances, i runs from 0 to 2 and each reached output sets one bit. Base 4 gives
  // outputs 4, 5, 6 and mask 0x70; 1 + 2 + i gives 3, 4, 5 and 0x38; 1 + 2i gives 1, 3, 5 and
  // 0x2A. From base 30 the third instance would reach 32, which has no bit and is dropped.
  struct Case {
    const char* what;
    uint32_t kind;        // 3 fork, 4 join
    uint32_t opcode;      // the writer of r5.x
    bool constant;        // its second source is the constant 2
    uint32_t base, mask;  // the write's register number, the mask recorded
  } const cases[] = {
      {"mov of the fork id", 3, kScIl4Mov, false, 4, 0x70},        // 4, 5, 6
      {"iadd of a constant", 3, kScIl4Iadd, true, 1, 0x38},        // 1+2+i
      {"imul by a constant", 4, kScIl4Imul, true, 1, 0x2A},        // 1+2i
      {"any other: the written outputs", 3, kScIl4Ishl, true, 0, 0x201},
      {"past the 32 registers", 3, kScIl4Mov, false, 30, 0xC0000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HullFixture f(c.kind, 3);
    // Per-phase arrays hold the fork phase at 0 and the join phase at 1.
    const uint32_t phase = c.kind == 3 ? 0 : 1;
    // Each word covers eight outputs with four bits each, so o9 sits in the second word from bit
    // 4. These two outputs form the fallback mask 0x201, used when the index is computed in a way
    // the tracing does not follow.
    f.program->hullWrittenComponents[phase][0] = 0x1 << 0;  // o0.x
    f.program->hullWrittenComponents[phase][1] = 0x4 << 4;  // o9.z
    const ScIlOperand id = reg(c.kind == 3 ? kForkId : kJoinId, 0);
    ScIlInstruction* w = c.constant ? f.op(c.opcode, rd(5, 0x1), {id, lit(2)})
                                    : f.op(c.opcode, rd(5, 0x1), {id});
    if (c.opcode == kScIl4Imul) {  // the low result is the second destination
      w->dst[1] = w->dst[0];
      w->dst[0] = rd(6, 0x1);
    }
    // This is the nearest earlier write to r5, but it writes y. Taking it for the index's writer
    // would lose the instance id.
    f.op(kScIl4Mov, rd(5, 0x2), {r(9)});  // another component: not the index
    ScIlInstruction* in = f.relativeWrite(c.base);
    ASSERT_EQ(scEmitUnary(&f.compile.host, in, kOpFmov, &f.cursor), 1);
    EXPECT_EQ(f.program->hullOutputMasks[phase], c.mask);
    // A write in one phase must leave the other phase's mask alone.
    EXPECT_EQ(f.program->hullOutputMasks[1 - phase], 0u);
    const ScInstruction* n = f.nodes().at(0);
    EXPECT_EQ(n->dst.kind, kScKindSpecial1);
    EXPECT_NE(n->dst.componentBits & kScDestPatchConstant, 0);
    EXPECT_EQ((n->dst.componentBits & kScDestForkPhase) != 0, c.kind == 3);
    EXPECT_EQ(n->predicates[0].predUsed, 0u) << "single-lane: no instance guard";
  }
}

TEST(HullPatchOutputs, NoMaskWithoutAnInstanceIdWriterOrInMultiLaneMode) {
  HullFixture f(3, 4);
  // In a fork phase the join id says nothing about which instance is running, so no range can be
  // worked out from it.
  f.op(kScIl4Mov, rd(5, 0x1), {reg(kJoinId, 0)});  // the other phase kind's id
  ScIlInstruction* in = f.relativeWrite(0);
  EXPECT_EQ(scMarkPatchOutputMask(f.state, in, 0), 0);
  f.op(kScIl4Mov, rd(5, 0x1), {reg(kForkId, 0)});
  ScIlInstruction* ok = f.relativeWrite(0);
  // The same instruction is refused with the mode flag set and accepted once it is cleared, so the
  // refusal comes from the flag. Four instances from base 0 then give 0xF.
  f.state->hullModeFlags = 0x20;
  EXPECT_EQ(scMarkPatchOutputMask(f.state, ok, 0), 0);
  f.state->hullModeFlags = 0;
  EXPECT_EQ(scMarkPatchOutputMask(f.state, ok, 0), 1);
  EXPECT_EQ(f.program->hullOutputMasks[0], 0xFu);
}

TEST(HullPatchOutputs, MultiLaneInstancedWritesAreGuardedByTheInstancePredicate) {
  // The counts sit on both sides of the limits: a single instance needs no guard, nor does a count
  // that reaches the phase limit of 8, while 2 and 7 lie between and are guarded.
  struct Case {
    uint32_t instances;
    bool guarded;
  } const cases[] = {{1, false}, {2, true}, {7, true}, {8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instances);
    HullFixture f(4, c.instances);
    // This is a different mode bit from the 0x20 used above, and it also stops the mask from being
    // recorded.
    f.state->hullModeFlags = 0x40;
    f.program->hullPhaseLimit = 8;
    f.op(kScIl4Mov, rd(5, 0x1), {reg(kJoinId, 0)});
    ScIlInstruction* in = f.relativeWrite(0);
    ASSERT_EQ(scEmitUnary(&f.compile.host, in, kOpFmov, &f.cursor), 1);
    const ScGuard& g = f.nodes().at(0)->predicates[0];
    EXPECT_EQ(g.predUsed, c.guarded ? 1u : 0u);
    if (c.guarded) {
      EXPECT_EQ(g.predReg, 6168u);
    }
    EXPECT_EQ(f.program->hullOutputMasks[1], 0u) << "multi-lane records no mask";
  }
}

TEST(HullPatchOutputs, DirectWritesFillTheWrittenComponentsAndReadsAreMarked) {
  HullFixture f(3, 2);
  // The flags mark the operand as relative through an index, so its address must be supplied in
  // the matching address slot before emission.
  ScIlOperand relOut = reg(kOutput, 2, 1);
  relOut.flags = kScIlOperandRelative | kScIlOperandIndexRelative;
  ScIlInstruction* in = f.op(kScIl4Add, dst(kOutput, 9, 0x6), {relOut, r(3)});
  in->slot[scIlIndexAddressSlot(0)] = r(5);
  ASSERT_EQ(scEmitBinary(&f.compile.host, in, kOpFmul, &f.cursor), 1);
  // The mask 0x6 for y and z lands in the second word at bit 4, as o9 is the second output there,
  // giving 0x60.
  EXPECT_EQ(f.program->hullWrittenComponents[0][1], 0x6u << 4) << "o9.yz";
  for (const ScInstruction* n : f.nodes()) {
    EXPECT_EQ(n->src[0].kind, kScKindSpecial1);
    EXPECT_EQ(n->src[0].srcFlags & (kScSrcReadsOutput | kScSrcReadInFork),
              kScSrcReadsOutput | kScSrcReadInFork);
    EXPECT_EQ(n->src[1].srcFlags, 0);
    EXPECT_EQ(n->dst.componentBits & (kScDestPatchConstant | kScDestForkPhase), 0)
        << "direct writes carry no relative-write marks";
  }

  // The same read in a join phase keeps the output mark but must not carry the fork mark.
  HullFixture join(4, 2);
  ScIlInstruction* read = join.op(kScIl4Mov, rd(0, 0x1), {relOut});
  read->slot[scIlIndexAddressSlot(0)] = r(5);
  ASSERT_EQ(scEmitUnary(&join.compile.host, read, kOpFmov, &join.cursor), 1);
  EXPECT_EQ(join.nodes().at(0)->src[0].srcFlags, kScSrcReadsOutput) << "not a fork phase";
}

// An output written through an index is addressed by component, in a
// vertex program and in the patch-constant phases alike: the index, which
// counts registers, is shifted left by 2 into a temporary the write is
// addressed through; a phase still records the outputs its instances reach
// from the index the program computes.
TEST(HullPatchOutputs, WritesThroughAnIndexAreAddressedByComponent) {
  struct Case {
    const char* what;
    uint32_t version, kind;  // kind 0: no hull phase
    uint32_t mask;           // recorded for the fork (or join) phase
  } const cases[] = {
      {"vertex program", kSm4Vertex, 0, 0},
      {"fork phase", kSm5Hull, 3, 0x70},
      {"join phase", kSm5Hull, 4, 0x70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HullFixture f(c.kind, 3, c.version);
    // The vertex case uses the fork id as well; it records no mask, so only the addressing matters
    // there.
    f.op(kScIl4Mov, rd(5, 0x1), {reg(c.kind == 4 ? kJoinId : kForkId, 0)});
    ScIlInstruction* in = f.relativeWrite(4);
    ScIlDestOperand saved[2] = {};
    uint32_t useTemp[2] = {};
    // Setup emits the shift and the emission after it the write, so this order puts the shifted
    // index in place before it is used. No temporary is needed for the result itself.
    ASSERT_EQ(scSetupDestination(&f.compile.host, in, saved, useTemp, &f.cursor), 1);
    EXPECT_EQ(useTemp[0], 0u);
    ASSERT_EQ(scEmitUnary(&f.compile.host, in, kOpFmov, &f.cursor), 1);
    const auto n = f.nodes();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0]->opcode, 0x84830c8cu) << "SHLI";
    EXPECT_EQ(n[0]->src[1].kind, kScKindImmediate);
    // A shift by 2 multiplies the register index by the four components of a register.
    EXPECT_EQ(n[0]->src[1].reg, 2u);
    EXPECT_EQ(n[1]->dst.kind, kScKindSpecial1);
    EXPECT_EQ(n[1]->dst.reg, n[0]->dst.reg) << "the write goes through the shifted index";
    // The base is in components too: output 4 becomes 4 * 4 = 16.
    EXPECT_EQ(n[1]->dst.relReg, 16u);
    if (c.kind != 0) {
      // Three instances from base 4 reach outputs 4, 5 and 6, the same mask as without the shift.
      EXPECT_EQ(f.program->hullOutputMasks[c.kind == 3 ? 0 : 1], c.mask);
    }
  }
}

}  // namespace
