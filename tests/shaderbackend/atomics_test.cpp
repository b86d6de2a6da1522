// Atomic operations: the operation code and sign of every atomic opcode, the
// address components by the UAV's kind, the dword index of group-shared
// regions computed by the emitted nodes, the counter and compare-and-exchange
// forms, the usage masks, and the memory operands that are refused.
#include <gtest/gtest.h>

#include <vector>

#include "int_lowering_fixture.h"
#include "node_eval.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/lowering/sm5_memory.h"

namespace {

using namespace lowtest;
using namespace schw;

constexpr uint32_t kUav = 77, kShared = 78, kResource = 3;

// Lowering leaves marks in the state, such as uavUsed and sharedUsed, so most tests build a new
// fixture for each case to start from clear masks.
struct Atomics : SharedMemoryLowering {
  Atomics() : SharedMemoryLowering(64) {}
  // atomic_* on memory (type, number) at `address` with value r5.x.
  ScIlInstruction* atomic(uint32_t opcode, uint32_t type, uint32_t number, ScIlOperand address) {
    return op(opcode, dst(type, number, 1), {address, r(5)});
  }
  // imm_atomic_* returning into r6.x.
  ScIlInstruction* immAtomic(uint32_t opcode, uint32_t type, uint32_t number, ScIlOperand address) {
    ScIlInstruction* il = op(opcode, rd(6), {address, r(5), r(7)});
    // The returning form has two destinations: the register for the old value comes first and the
    // memory operand second. The plain form has the memory operand as its first destination.
    il->dst[1] = dst(type, number, 1);
    return il;
  }
  // Returns null when no node has the opcode, so callers assert on the result before using it. A
  // second match is reported as a failure, and the search goes on.
  ScInstruction* only(uint32_t opcode) {
    ScInstruction* found = nullptr;
    for (ScInstruction* n : nodes())
      if (n->opcode == opcode) {
        EXPECT_EQ(found, nullptr) << "one node of the word";
        found = n;
      }
    return found;
  }
};

// The operation code sits above the low four bits of opFlags, so code 9 is stored as 0x90 plus
// whatever the low bits hold.
uint32_t operation(const ScInstruction* n) { return n->opFlags >> 4; }
// True when the first predicate is register 6144 with predUsed 1. The tests demand this of the
// reduction and of the exchange paired with it.
bool laneGuarded(const ScInstruction* n) {
  return n->predicates[0].predReg == 6144 && n->predicates[0].predUsed == 1;
}

TEST(Atomics, EveryOpcodeNamesItsOperationAndSign) {
  // The same operation can have a different code in its two forms: unsigned max is 8 in the plain
  // form and 11 in the returning one, where 8 stands for consume. Codes must therefore not be
  // shared between the forms by name.
  struct Case {
    uint32_t opcode, code;
    bool isSigned;
  } cases[] = {
      {kScIl4AtomicAnd, 3, false},        {kScIl4AtomicOr, 4, false},
      {kScIl4AtomicXor, 5, false},        {kScIl4AtomicCmpStore, 6, false},
      {kScIl4AtomicIadd, 0, true},        {kScIl4AtomicImax, 2, true},
      {kScIl4AtomicImin, 1, true},        {kScIl4AtomicUmax, 8, false},
      {kScIl4AtomicUmin, 7, false},       {kScIl4ImmAtomicAlloc, 7, false},
      {kScIl4ImmAtomicConsume, 8, false}, {kScIl4ImmAtomicIadd, 0, true},
      {kScIl4ImmAtomicAnd, 3, false},     {kScIl4ImmAtomicOr, 4, false},
      {kScIl4ImmAtomicXor, 5, false},     {kScIl4ImmAtomicExch, 6, false},
      {kScIl4ImmAtomicCmpExch, 9, false}, {kScIl4ImmAtomicImax, 2, true},
      {kScIl4ImmAtomicImin, 1, true},     {kScIl4ImmAtomicUmax, 11, false},
      {kScIl4ImmAtomicUmin, 10, false},
  };
  // The lowering's own count, the declared constant and the rows here must agree, so an opcode
  // added without a row fails at this point.
  ASSERT_EQ(scAtomicOperationCount(), kScAtomicOpcodeCount);
  ASSERT_EQ(std::size(cases), size_t(kScAtomicOpcodeCount));
  for (const Case& c : cases) {
    for (uint32_t chip : kChips) {
      SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << c.opcode << " chip " << chip);
      Atomics f;
      f.compile.host.chipFamily = chip;
      f.state->uavs[2].kind = 1;
      // This relies on the order of the opcode values: the returning forms in the table start at
      // kScIl4ImmAtomicAlloc.
      const bool returning = c.opcode >= kScIl4ImmAtomicAlloc;
      ScIlInstruction* il = returning ? f.immAtomic(c.opcode, kUav, 2, r(1))
                                      : f.atomic(c.opcode, kUav, 2, r(1));
      ASSERT_EQ(f.lower(il), 1);
      ScInstruction* red = f.only(returning ? kGmReduiInd : kGmReduInd);
      ASSERT_NE(red, nullptr);
      EXPECT_EQ(operation(red), c.code);
      EXPECT_EQ(red->isSigned(), c.isSigned);
      EXPECT_TRUE(laneGuarded(red));
      // The low digit is the UAV number, 2, and the 0x10 is the address mask for x. The exchange
      // below carries the mask without a unit number, hence 0x10 there.
      EXPECT_EQ(red->componentFlags, 0x12u) << "unit 2, mask x";
      const bool paired = c.opcode == kScIl4AtomicCmpStore || c.opcode == kScIl4ImmAtomicCmpExch;
      // Only the two compare forms may be tied to the next node. A group mark on another form
      // would bind it to an instruction that has nothing to do with it.
      EXPECT_EQ(red->groupedWithNext(), paired);
      if (paired) {
        ScInstruction* ex = f.only(kGmEx);
        ASSERT_NE(ex, nullptr);
        EXPECT_EQ(red->groupNext, ex);
        EXPECT_EQ(operation(ex), c.code) << "the exchange names the reduction's operation";
        EXPECT_EQ(ex->componentFlags, 0x10u);
        EXPECT_EQ(ex->addressMask(), 1u);
        EXPECT_TRUE(laneGuarded(ex));
      }
    }
  }
}

// The number of components depends on the form as well as the kind. Kind 10 reads one in the plain
// form and four in the returning one; kind 20 still reads x in the plain form but is refused in
// the returning one.
TEST(Atomics, UavAddressComponentsByKind) {
  struct Case {
    uint32_t kind, nonReturning, returning;
  } cases[] = {{1, 1, 1}, {3, 2, 2}, {5, 3, 3}, {8, 3, 3}, {10, 1, 4},
               {11, 2, 2}, {12, 1, 1}, {13, 2, 2}, {20, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    for (bool returning : {false, true}) {
      Atomics f;
      f.state->uavs[0].kind = uint8_t(c.kind);
      const uint32_t n = returning ? c.returning : c.nonReturning;
      ScIlInstruction* il = returning ? f.immAtomic(kScIl4ImmAtomicIadd, kUav, 0, reg(kTemp, 1, 0, 1, 2, 3))
                                      : f.atomic(kScIl4AtomicUmax, kUav, 0, reg(kTemp, 1, 0, 1, 2, 3));
      if (n == 0) {
        EXPECT_EQ(f.lower(il), 0) << "no address to read";
        continue;
      }
      ASSERT_EQ(f.lower(il), 1);
      const std::vector<ScInstruction*> nodes = f.nodes();
      // One move per address component and then the reduction: kind 5 gives three moves and four
      // nodes in all.
      ASSERT_EQ(nodes.size(), n + 1);
      for (uint32_t j = 0; j < n; ++j) {
        EXPECT_TRUE(isMove(nodes[j]));
        EXPECT_EQ(nodes[j]->src[0].reg, tempId(1, j)) << "the address with its own selectors";
      }
      const ScInstruction* red = nodes.back();
      // With n = 3 the mask is binary 111, which is 7, and extraComponents is 2, since the first
      // component is not counted as extra.
      EXPECT_EQ(red->addressMask(), (1u << n) - 1);
      EXPECT_EQ(red->extraComponents, n - 1);
      EXPECT_EQ(red->src[0].reg, nodes[0]->dst.reg) << "reads the address temporary from x";
    }
  }
}

TEST(Atomics, AddressComponentCountByDeclaration) {
  // The index is the kind and the entry its component count. The same table must hold for UAVs,
  // group-shared regions and resource dimensions, with 0 for a kind that has no address.
  const uint32_t table[] = {0, 1, 1, 2, 2, 3, 3, 2, 3, 0, 4, 2, 1, 2, 0};
  for (uint32_t kind = 0; kind < std::size(table); ++kind) {
    SCOPED_TRACE(kind);
    Atomics f;
    ScIlInstruction* il = f.op(kScIl4LdRaw, {r(0)});
    f.state->uavs[4].kind = uint8_t(kind);
    f.region(2).kind = uint8_t(kind);
    f.state->resources[9].dimension = uint8_t(kind);
    EXPECT_EQ(scAddressComponentCount(il, kUav, 4), table[kind]);
    EXPECT_EQ(scAddressComponentCount(il, kShared, 2), table[kind]);
    EXPECT_EQ(scAddressComponentCount(il, kResource, 9), table[kind]) << "a typed view's dimension";
  }
  Atomics f;
  ScIlInstruction* il = f.op(kScIl4LdRaw, {r(0)});
  // Shows which source of the kind wins. Dimension 1 alone would give 1, the structured kind
  // overrides it and gives 2, and a dimension set on the instruction, 5, overrides both and gives
  // 3.
  f.state->resources[9].dimension = 1;
  f.state->resources[9].kind = kScKindStructured;
  EXPECT_EQ(scAddressComponentCount(il, kResource, 9), 2u) << "a structured view's kind";
  il->setResourceDimension(5);
  EXPECT_EQ(scAddressComponentCount(il, kResource, 9), 3u) << "the instruction's own dimension";
  // A type that is not memory and the first number past each table give 0 rather than a read
  // outside the table.
  EXPECT_EQ(scAddressComponentCount(il, kTemp, 9), 0u);
  EXPECT_EQ(scAddressComponentCount(il, kUav, kScUavSlots), 0u);
  EXPECT_EQ(scAddressComponentCount(il, kShared, 16), 0u);
}

// The nodes before the reduction compute the dword index that it reads.
TEST(Atomics, GroupSharedAddressesAreDwordIndexes) {
  struct Case {
    const char* what;
    uint32_t kind, stride, base;
    bool immediate;
    // Stride, base and offsets are in bytes and the index is in dwords. For the first row (3 * 16
    // + 8 + 64) / 4 = 30; for stride 12, (5 * 12 + 4) / 4 = 16; for the last raw row (4 + 8200) /
    // 4 = 2051.
    uint32_t x, y, index;
  } cases[] = {
      {"structured, register address", kScKindStructured, 16, 64, false, 3, 8, 3 * 4 + 2 + 16},
      {"structured, immediate address", kScKindStructured, 16, 64, true, 3, 8, 30},
      {"structured, stride 12", kScKindStructured, 12, 0, false, 5, 4, 16},
      {"raw, register address", kScKindRaw, 0, 64, false, 40, 0, 10 + 16},
      {"raw, immediate address", kScKindRaw, 0, 8200, true, 4, 0, 1 + 2050},
  };
  for (const Case& c : cases) {
    for (bool returning : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (returning ? ", returning" : ""));
      Atomics f;
      f.region(1, c.kind, c.stride, c.base);
      const ScIlOperand address = c.immediate ? lit(c.x, c.y, 0, 0) : reg(kTemp, 1, 0, 1, 2, 3);
      ScIlInstruction* il = returning ? f.immAtomic(kScIl4ImmAtomicIadd, kShared, 1, address)
                                      : f.atomic(kScIl4AtomicIadd, kShared, 1, address);
      ASSERT_EQ(f.lower(il), 1);
      ScInstruction* red = f.only(returning ? kSmReduiInd : kSmReduInd);
      ASSERT_NE(red, nullptr);
      EXPECT_TRUE(laneGuarded(red));
      nodeeval::Machine m;
      m.set(kScKindGeneral, tempId(1, 0), c.x);
      m.set(kScKindGeneral, tempId(1, 1), c.y);
      // Runs up to the node before the reduction and stops there, so the register that the
      // reduction reads holds the finished index and no memory needs to be modelled.
      ASSERT_TRUE(m.run(f.first, red->prev)) << m.errors().front();
      EXPECT_EQ(m.get(kScKindGeneral, red->src[0].reg), c.index);
      EXPECT_EQ(f.state->sharedUsed, returning ? 0u : 1u << 1) << "only atomic_* mark the region";
    }
  }
}

TEST(Atomics, CounterFormsReadNoAddress) {
  for (uint32_t opcode : {kScIl4ImmAtomicAlloc, kScIl4ImmAtomicConsume}) {
    SCOPED_TRACE(opcode);
    Atomics f;
    f.state->uavs[3].kind = kScKindStructured;
    ScIlInstruction* il = f.op(opcode, rd(6), {});
    il->dst[1] = dst(kUav, 3, 1);
    ASSERT_EQ(f.lower(il), 1);
    // The whole lowering is this one node, with no address moves before it, which is why f.first
    // below is the reduction itself.
    ASSERT_EQ(f.opcodes(), (std::vector<uint32_t>{kGmReduiInd}));
    const ScInstruction* red = f.first;
    EXPECT_EQ(red->src[0].kind, kScKindNull);
    EXPECT_EQ(red->src[1].kind, kScKindNull);
    EXPECT_EQ(red->dst.reg, tempId(6, 0)) << "the counter value returned";
    EXPECT_EQ(red->addressMask(), 1u);
    // Bit 3 marks the UAV as used, but the atomic mask stays 0 here, unlike the plain atomic_or
    // forms tested further down, which set both.
    EXPECT_EQ(f.state->uavUsed, 1u << 3);
    EXPECT_EQ(f.state->uavAtomic, 0u);
  }
}

TEST(Atomics, CompareStoreOnSharedMemoryPairsAnExchangeOfTheValue) {
  Atomics f;
  f.region(0, kScKindRaw, 0, 0);
  // The sources are the address, the compare value and the value to store. Taking z of r3 makes a
  // lowering that ignored the selector show up.
  ScIlInstruction* il = f.op(kScIl4AtomicCmpStore, dst(kShared, 0, 1), {r(1), r(2), r(3, 2)});
  ASSERT_EQ(f.lower(il), 1);
  const std::vector<uint32_t> ops = f.opcodes();
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops[ops.size() - 2], kSmReduInd);
  EXPECT_EQ(ops.back(), kSmEx);
  const std::vector<ScInstruction*> n = f.nodes();
  const ScInstruction* red = n[n.size() - 2];
  const ScInstruction* ex = n.back();
  EXPECT_EQ(operation(red), 6u);
  EXPECT_EQ(operation(ex), 6u);
  EXPECT_TRUE(red->groupedWithNext());
  EXPECT_TRUE(red->groupFlags & kScGroupPair);
  EXPECT_EQ(red->groupNext, ex);
  EXPECT_EQ(red->src[1].reg, tempId(2, 0)) << "the compare value";
  // The plain form returns nothing, so the exchange writes to no register.
  EXPECT_EQ(ex->dst.kind, kScKindNull);
  // The exchange reads the value to store (r3.z), moved into a temporary.
  const ScInstruction* move = n[n.size() - 3];
  EXPECT_EQ(move->src[0].reg, tempId(3, 2));
  EXPECT_EQ(ex->src[0].reg, move->dst.reg);
  EXPECT_TRUE(laneGuarded(ex));
}

TEST(Atomics, EachOfTheFirstEightUavsHasItsBit) {
  // One fixture serves all ten UAVs, so the masks build up. A final 0xFF proves that the first
  // eight each set their own bit and that 8 and 9 neither added one nor wrapped round.
  Atomics f;
  for (uint32_t u = 0; u < 10; ++u) {
    f.state->uavs[u].kind = 1;
    ASSERT_EQ(f.lower(f.atomic(kScIl4AtomicOr, kUav, u, r(1))), 1);
  }
  EXPECT_EQ(f.state->uavUsed, 0xFFu);
  EXPECT_EQ(f.state->uavAtomic, 0xFFu) << "UAVs 8 and 9 set no bit";
}

TEST(Atomics, OperandsThatAreNotDeclaredMemoryAreRefused) {
  struct Case {
    const char* what;
    uint32_t type, number;
  } cases[] = {
      {"a temporary", kTemp, 0},
      {"an undeclared group-shared region", kShared, 2},
      {"a region outside the table", kShared, 16},
      {"a UAV outside the table", kUav, kScUavSlots},
  };
  for (const Case& c : cases) {
    for (bool returning : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (returning ? ", returning" : ""));
      Atomics f;
      ScIlInstruction* il = returning ? f.immAtomic(kScIl4ImmAtomicAnd, c.type, c.number, r(1))
                                      : f.atomic(kScIl4AtomicAnd, c.type, c.number, r(1));
      EXPECT_EQ(f.lower(il), 0);
      // A refused instruction must not leave a node with this word behind; the return value of 0
      // is the sole signal that the caller gets here.
      for (ScInstruction* n : f.nodes()) EXPECT_NE(n->opcode, kEndRowWord) << "no DUMMY word";
    }
  }
  // Without operands there is no destination to look at, so the lowering has to check the counts
  // before it reads one.
  Atomics f;
  ScIlInstruction* il = f.op(kScIl4AtomicAnd);
  EXPECT_EQ(f.lower(il), 0) << "no operands";
}

}  // namespace
