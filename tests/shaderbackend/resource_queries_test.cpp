// The resource queries read driver constant buffer 17 where its layout
// header places each element: a writer in the test fills the buffer through
// that header, and the node evaluator runs the lowered code against it.
#include <gtest/gtest.h>

#include <cmath>

#include "int_lowering_fixture.h"
#include "node_eval.h"
#include "shaderbackend/driver_constants.h"
#include "shaderbackend/lowering/check_prepare.h"
#include "shaderbackend/lowering/resource_queries.h"

namespace {

using namespace lowtest;
using nodeeval::asBits;

// Lowers size, sample count and sample position queries, then mostly evaluates the result against
// a buffer filled by the test. Views and UAVs must be declared before the query, because their
// order and number decide which element of the buffer belongs to which resource. Expected elements
// come from state->driverConstants, which the tests read after lowering. Queries write IL
// temporary 1, and result() fetches it from the evaluated machine. Usage masks are indexed by
// register number, while buffer elements follow declaration order.
constexpr uint32_t kSm5Pixel = 0xFFFF0500;

struct Queries : Lowering {
  explicit Queries(uint32_t chip = 17) : Lowering(kSm5Pixel, chip) {}
  ScHost* host() { return &compile.host; }

  // Sequence numbers follow the order of the calls, not the register: after t0, declaring t4 gives
  // it sequence 1. Declare a register once only, as a second call would use up another number and
  // could count the view twice as multisample. The sample info slot stays -1 until a query assigns
  // one.
  void declareView(uint32_t t, uint32_t dimension) {
    ScResourceRecord& r = state->resources[t];
    r.dimension = uint8_t(dimension);
    r.sequence = int32_t(state->nextResourceSequence++);
    r.sampleInfoSlot = -1;
    state->resourceSequenced[t / 32] |= 1u << (t % 32);
    if (dimension == 4 || dimension == 9) ++state->multisampleResources;
  }
  void declareUav(uint32_t u, uint32_t dimension) {
    state->uavs[u].kind = uint8_t(dimension);
    // UAVs have a counter of their own, so u3 declared after u0 gets index 1 however many views
    // exist.
    state->uavs[u].bindingIndex = state->uavBindingCounter++;
  }
  ScIlInstruction* query(uint32_t opcode, uint32_t mask, std::initializer_list<ScIlOperand> srcs,
                         uint32_t returnType = 0) {
    ScIlInstruction* in = op(opcode, rd(1, mask), srcs);
    in->setReturnType(returnType);
    return in;
  }
  // Runs what was lowered; the result is IL temporary 1.
  nodeeval::Machine run(nodeeval::Machine m) {
    // The cursor is the node that new code goes in front of, so its predecessor is the last
    // lowered node and the range excludes the cursor itself.
    m.run(first, cursor->prev);
    EXPECT_TRUE(m.errors().empty()) << (m.errors().empty() ? "" : m.errors()[0]);
    return m;
  }
};

// The writer's side: one element of buffer 17 as the evaluator sees it.
void writeElement(nodeeval::Machine& m, uint32_t element, const uint32_t (&words)[4]) {
  for (uint32_t c = 0; c < 4; ++c)
    m.set(kScKindConstant, kScDriverConstantBuffer << 14 | element << 2 | c, words[c]);
}

uint32_t result(const nodeeval::Machine& m, uint32_t c) { return m.get(kScKindGeneral, tempId(1, c)); }
float resultFloat(const nodeeval::Machine& m, uint32_t c) { return nodeeval::asFloat(result(m, c)); }

ScIlOperand view(uint32_t t) { return reg(3, t, 0, 1, 2, 3); }

TEST(DriverConstantLayout, RegionsFollowOneAnother) {
  // Five views, two UAVs and three multisample views. Sample info takes one slot more than there
  // are multisample views, so it fills elements 7 to 10, and eight positions for each of the four
  // slots fill 11 to 42. That makes 43 elements, written below as 9 per multisample view plus 9
  // for the extra slot.
  const ScDriverConstantLayout l{5, 2, 3};
  EXPECT_EQ(scDriverViewElement(l, 4), 4u);
  EXPECT_EQ(scDriverUavElement(l, 1), 6u);
  EXPECT_EQ(scDriverSampleInfoElement(l, 0), 7u);
  EXPECT_EQ(scDriverSampleInfoElement(l, 3), 10u);
  EXPECT_EQ(scDriverSamplePositionElement(l, 0, 0), 11u);
  EXPECT_EQ(scDriverSamplePositionElement(l, 3, 7), 11u + 24 + 7);
  EXPECT_EQ(scDriverConstantElements(l), 5u + 2 + 27 + 9);
  EXPECT_EQ(scDriverSamplePositionElement(l, 3, 7) + 1, scDriverConstantElements(l));
}

TEST(Resinfo, MipLevelShiftsTheSizesOfTheElementTheHeaderPlaces) {
  struct Case {
    uint32_t dimension, mip, returnType;
    uint32_t size[3], mips;
    // Integer rows are stored as floats too and converted back for the comparison, which is exact
    // for numbers this small.
    float expect[4];
    bool integer;
  };
  // Return type 0 gives float sizes, 1 reciprocals and 2 integers; the mip count in the last
  // component is neither shifted nor inverted. A size the dimension lacks stays 0 in every type:
  // it is not raised to 1, and the reciprocal row with width 40 gives 1 / (40 >> 2) = 0.1 followed
  // by zeros.
  const Case cases[] = {
      // 64 x 16 at level 3, reciprocal float: (1/8, 1/2, 0, mips)
      {3, 3, 1, {64, 16, 0}, 7, {0.125f, 0.5f, 0.0f, 7.0f}, false},
      {3, 3, 0, {64, 16, 0}, 7, {8.0f, 2.0f, 0.0f, 7.0f}, false},
      // sizes never drop below 1 inside the mip chain
      {3, 5, 2, {64, 16, 0}, 7, {2, 1, 0, 7}, true},
      // the mip level at the mip count: zero sizes, the mip count kept
      {3, 7, 2, {64, 16, 0}, 7, {0, 0, 0, 7}, true},
      {5, 1, 0, {32, 8, 4}, 6, {16.0f, 4.0f, 2.0f, 6.0f}, false},
      {2, 2, 1, {40, 0, 0}, 6, {0.1f, 0.0f, 0.0f, 6.0f}, false},
  };
  for (const uint32_t chip : kChips)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "chip " << chip << " dim " << c.dimension << " mip " << c.mip
                                      << " type " << c.returnType);
      Queries f(chip);
      // Declaring t0 first separates t4's register number from its sequence. Its sizes belong in
      // element 1, and a lowering that used the register number would read element 4, which the
      // test leaves unwritten.
      f.declareView(0, 1);
      f.declareView(4, c.dimension);
      ScIlInstruction* in = f.query(kScIl4Resinfo, 0xF, {lit(c.mip), view(4)}, c.returnType);
      ASSERT_EQ(scLowerResinfo(f.host(), in, &f.cursor), 1);
      nodeeval::Machine m;
      writeElement(m, scDriverViewElement(f.state->driverConstants, 1),
                   {c.size[0], c.size[1], c.size[2], c.mips});
      m = f.run(m);
      for (uint32_t k = 0; k < 4; ++k) {
        if (c.integer) EXPECT_EQ(result(m, k), uint32_t(c.expect[k])) << k;
        else EXPECT_FLOAT_EQ(resultFloat(m, k), c.expect[k]) << k;
      }
      // These masks go by register, so bit 4 is set although the constants came from element 1.
      EXPECT_TRUE(f.state->viewConstantsRead[0] >> 4 & 1);
      EXPECT_TRUE(f.state->resourcesUsed[0] >> 4 & 1);
      EXPECT_EQ(f.state->highestResourceUsed, 4u);
    }
}

TEST(Resinfo, RegisterMipLevelAndResultSwizzle) {
  Queries f;
  f.declareView(2, 8);
  ScIlOperand swizzled = reg(3, 2, 3, 0, 0, 1);  // (mips, w, w, h)
  ScIlInstruction* in = f.query(kScIl4Resinfo, 0xF, {reg(kTemp, 5, 2), swizzled}, 2);
  ASSERT_EQ(scLowerResinfo(f.host(), in, &f.cursor), 1);
  nodeeval::Machine m;
  m.set(kScKindGeneral, tempId(5, 2), 1);
  // At mip level 1 the sizes become 100 >> 1 = 50 and 50 >> 1 = 25, while the mip count 4 is left
  // alone. The swizzle then delivers 4, 50, 50, 25, so it must apply to the finished result and
  // not to the order in which sizes are shifted.
  writeElement(m, 0, {100, 50, 6, 4});
  m = f.run(m);
  EXPECT_EQ(result(m, 0), 4u);
  EXPECT_EQ(result(m, 1), 50u);
  EXPECT_EQ(result(m, 2), 50u);
  EXPECT_EQ(result(m, 3), 25u);
}

// A UAV's constants are at V + its sequence: the lookup adds V once, and the
// query adds nothing more.
TEST(Resinfo, UavConstantsSitBehindTheViewsOnce) {
  for (const uint32_t opcode : {uint32_t(kScIl4Resinfo), uint32_t(kScIl4Bufinfo)}) {
    SCOPED_TRACE(opcode);
    Queries f;
    f.declareView(0, 3);
    f.declareView(1, 3);
    f.declareView(2, 3);
    f.declareUav(0, 1);
    f.declareUav(3, 1);
    ScIlOperand uav = reg(77, 3, 0, 1, 2, 3);
    // Bufinfo has no mip operand, so the UAV is its first source and not its second. It asks for
    // two components, to show the count being repeated.
    ScIlInstruction* in = opcode == kScIl4Resinfo ? f.query(opcode, 0x1, {lit(0), uav}, 2)
                                                  : f.query(opcode, 0x3, {uav});
    ASSERT_EQ(f.lower(in), 1);
    // Three views plus binding index 1 give element 4. Adding the view count twice would give 7,
    // and using the register number 3 as the index would give 6.
    EXPECT_EQ(scDriverConstantSlot(f.host(), in, 77, 3, 1, 0), 4u);
    nodeeval::Machine m;
    // The other components hold 1, so reading the wrong one cannot pass for the count.
    writeElement(m, scDriverUavElement(f.state->driverConstants, 1), {1234, 1, 1, 1});
    m = f.run(m);
    EXPECT_EQ(result(m, 0), 1234u);
    if (opcode == kScIl4Bufinfo) {
      EXPECT_EQ(result(m, 1), 1234u) << "the count fills every component";
    }
    EXPECT_EQ(f.state->uavUsed, 1u << 3);
  }
}

TEST(Resinfo, UndeclaredResourcesAreRefused) {
  Queries f;
  f.declareView(0, 3);
  // Zero means refused. The first three queries name t1, u0 and u9, none of them declared; the
  // fourth names the declared t0 but asks for return type 3.
  EXPECT_EQ(scLowerResinfo(f.host(), f.query(kScIl4Resinfo, 0xF, {lit(0), view(1)}), &f.cursor), 0);
  EXPECT_EQ(scLowerResinfo(f.host(), f.query(kScIl4Resinfo, 0xF, {lit(0), reg(77, 0)}), &f.cursor), 0);
  EXPECT_EQ(scLowerBufinfo(f.host(), f.query(kScIl4Bufinfo, 0xF, {reg(77, 9)}), &f.cursor), 0);
  EXPECT_EQ(scLowerResinfo(f.host(), f.query(kScIl4Resinfo, 0xF, {lit(0), view(0)}, 3), &f.cursor), 0);
}

TEST(Sampleinfo, SlotsGoToMultisampleViewsInTheOrderOfFirstQuery) {
  Queries f;
  f.declareView(0, 4);
  f.declareView(1, 3);
  f.declareView(2, 9);
  // t2 is queried before t0 and so takes slot 1, leaving slot 2 for t0. The repeated query on t2
  // has to find its slot again, as a fresh one would exceed the two available.
  ScIlInstruction* a = f.query(kScIl4Sampleinfo, 0x1, {view(2)});
  ASSERT_EQ(scLowerSampleinfo(f.host(), a, &f.cursor), 1);
  ASSERT_EQ(scLowerSampleinfo(f.host(), f.query(kScIl4Sampleinfo, 0x1, {view(0)}), &f.cursor), 1);
  ASSERT_EQ(scLowerSampleinfo(f.host(), f.query(kScIl4Sampleinfo, 0x1, {view(2)}), &f.cursor), 1);
  EXPECT_EQ(f.state->resources[2].sampleInfoSlot, 1);
  EXPECT_EQ(f.state->resources[0].sampleInfoSlot, 2);
  // Both slots of the two multisample views are taken: a third view has none.
  EXPECT_EQ(scLowerSampleinfo(f.host(), f.query(kScIl4Sampleinfo, 0x1, {view(1)}), &f.cursor), 0);
  // Bits 0 and 2 stand for registers t0 and t2, not for slots 1 and 2, and the refused query on t1
  // leaves no bit behind.
  EXPECT_EQ(f.state->sampleInfoRead[0], 0x5u);
}

TEST(Sampleinfo, ReturnTypeChoosesTheFloatOrTheIntegerCount) {
  for (const uint32_t returnType : {0u, 1u}) {
    for (const bool rasterizer : {false, true}) {
      SCOPED_TRACE(testing::Message() << returnType << " " << rasterizer);
      Queries f;
      f.declareView(0, 4);
      ScIlInstruction* in = f.query(kScIl4Sampleinfo, 0xF, {rasterizer ? reg(48, 0, 0, 1, 2, 3) : view(0)},
                                    returnType);
      ASSERT_EQ(scLowerSampleinfo(f.host(), in, &f.cursor), 1);
      // A view's slots start at 1 because the rasterizer has a slot of its own; the only view here
      // therefore gets slot 1.
      const uint32_t slot = rasterizer ? kScRasterizerSampleSlot : 1;
      nodeeval::Machine m;
      // The element carries the count twice, as float bits in the first component and as an
      // integer in the second. The return type picks the component, so no conversion is needed,
      // and the remaining result components must read 0.
      writeElement(m, scDriverSampleInfoElement(f.state->driverConstants, slot), {asBits(4.0f), 4, 0, 0});
      m = f.run(m);
      EXPECT_EQ(result(m, 0), returnType == 1 ? 4u : asBits(4.0f));
      for (uint32_t k = 1; k < 4; ++k) EXPECT_EQ(result(m, k), 0u);
      EXPECT_EQ(f.state->rasterizerSampleInfo, rasterizer ? 8 : 0);
    }
  }
}

TEST(Samplepos, ImmediateIndexReadsItsPositionElement) {
  Queries f;
  f.declareView(0, 3);
  f.declareUav(0, 3);
  f.declareView(1, 4);
  // The rasterizer is queried although a multisample view is declared. That view still counts in
  // the layout and pushes the positions back by one element, to 7 for sample 2.
  ScIlInstruction* in = f.query(kScIl4Samplepos, 0x3, {reg(48, 0, 0, 1, 2, 3), lit(2)});
  ASSERT_EQ(scLowerSamplepos(f.host(), in, &f.cursor), 1);
  const ScDriverConstantLayout& l = f.state->driverConstants;
  EXPECT_EQ(scDriverSamplePositionElement(l, 0, 2), 2u + 1 + 1 + 1 + 2);  // V + U + M + 1 + 2
  nodeeval::Machine m;
  writeElement(m, scDriverSamplePositionElement(l, 0, 2), {asBits(0.25f), asBits(-0.375f), 0, 0});
  m = f.run(m);
  EXPECT_FLOAT_EQ(resultFloat(m, 0), 0.25f);
  EXPECT_FLOAT_EQ(resultFloat(m, 1), -0.375f);
}

TEST(Samplepos, SampleIndexNeverLeavesTheSlotsEightPositions) {
  // An immediate outside 0-7 is refused by the check and by the lowering.
  for (const uint32_t index : {8u, 0xFFFFFFFFu}) {
    Queries f;
    f.declareView(0, 4);
    ScIlInstruction* in = f.query(kScIl4Samplepos, 0x3, {view(0), lit(index)});
    EXPECT_EQ(scCheckSamplepos(f.host(), in), 0);
    EXPECT_EQ(scLowerSamplepos(f.host(), in, &f.cursor), 0);
  }
  // A register index is taken modulo 8 before it is added to the slot's base.
  Queries f;
  f.declareView(0, 4);
  ScIlInstruction* in = f.query(kScIl4Samplepos, 0x3, {view(0), reg(kTemp, 6, 1)});
  ASSERT_EQ(scCheckSamplepos(f.host(), in), 1);
  ASSERT_EQ(scLowerSamplepos(f.host(), in, &f.cursor), 1);
  const std::vector<uint32_t> ops = f.opcodes();
  // Masking and adding the base come first, then the load at index 2. The order matters: masking
  // after the addition would wrap the slot's base as well.
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[0] & 0x3FF, schw::kAnd & 0x3FF);
  EXPECT_EQ(ops[2], schw::kCldIo);
  nodeeval::Machine m;
  m.set(kScKindGeneral, tempId(6, 1), 13);
  const std::vector<ScInstruction*> n = f.nodes();
  // Only the two index nodes are run, so the buffer needs no contents and the computed element can
  // be read from the second node's destination.
  m.run(n[0], n[1]);
  ASSERT_TRUE(m.errors().empty()) << m.errors()[0];
  const uint32_t index = m.get(n[1]->dst.kind, n[1]->dst.reg);
  // Index 13 becomes 13 & 7 = 5. With one view, no UAV and one multisample view, positions start
  // at element 3 and slot 1 at 11, which gives 16. Unmasked, 13 would give 24, beyond the 19
  // elements of this layout.
  EXPECT_EQ(index, scDriverSamplePositionElement(f.state->driverConstants, 1, 5));
}

}  // namespace
