// Typed, raw and structured memory access: the fields of the indexed view
// loads and stores, the word addresses the nodes compute for group-shared
// memory (run through the node evaluator) with the 11-bit word offset the
// shared-memory words carry, the stores' components, the usage bits, the
// loads from shader-resource views through the sample builder, and the
// operands that are refused.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "int_lowering_fixture.h"
#include "node_eval.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/lowering/sm5_memory.h"

namespace {

using namespace lowtest;
using namespace schw;

// Operand type numbers, passed as the first argument of swz, reg and dst; the slot or region
// number is the separate second argument.
constexpr uint32_t kUav = 77, kShared = 78, kResource = 3;

// Fixture for nearly all the tests below. Each case constructs a new one, so usage bits and
// emitted nodes from one case can't satisfy the checks of the next.
struct Memory : SharedMemoryLowering {
  Memory() : SharedMemoryLowering(128) {}
  // Runs the row's prepare slot, then its lowering.
  int prepareAndLower(ScIlInstruction* il) {
    const ScOpcodeInfo* row = scLookupOpcodeInfo(il->opcode);
    // An unknown opcode and a failing prepare both give 0, the same result as a refused lowering,
    // so a caller expecting 1 catches all three. A row without a prepare slot goes straight to the
    // lowering.
    if (!row || (row->prepare && !row->prepare(&compile.host, il, &cursor))) return 0;
    return lower(il);
  }
  // Keeps the order of nodes(), which the group-shared test relies on when it pairs the i-th
  // access with the i-th expected component.
  std::vector<ScInstruction*> all(uint32_t opcode) const {
    std::vector<ScInstruction*> out;
    for (ScInstruction* n : nodes())
      if (n->opcode == opcode) out.push_back(n);
    return out;
  }
};

// The predicate expected in the first slot of a memory access node. Loads and stores are both
// checked for it, including the sampling node used for resource views.
bool laneGuarded(const ScInstruction* n) {
  return n->predicates[0].predReg == 6144 && n->predicates[0].predUsed == 1;
}
// componentFlags packs two fields: the unit in the low four bits and the component mask above
// them. Unit 2 with all four components is 0xF2.
uint32_t unit(const ScInstruction* n) { return n->componentFlags & 15; }
// Nothing is masked off after the shift, so a stray bit above the four component bits makes the
// comparisons fail.
uint32_t mask(const ScInstruction* n) { return n->componentFlags >> 4; }
ScIlOperand swz(uint32_t type, uint32_t index, uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  return reg(type, index, x, y, z, w);
}

TEST(MemoryAccess, SharedWordOffsetsKeepElevenBits) {
  // The encoding splits the word offset: its low four bits go to bits 8 to 11 and its upper seven
  // bits to bits 0 to 6. For 0x2F, the low nibble 0xF becomes 0xF00 and the remaining 2 stays at
  // the bottom, giving 0xF02. The largest offset, 2047, gives 0xF00 | 0x7F = 0xF7F.
  struct Case {
    uint32_t words, encoded;
  } cases[] = {{0, 0}, {2, 0x200}, {0x10, 1}, {0x2F, 0xF02}, {2047, 0xF7F}};
  for (const Case& c : cases) EXPECT_EQ(scSharedWordOffset(c.words), c.encoded) << c.words;
}

TEST(MemoryAccess, TypedUavLoadsReadTheSelectedComponents) {
  // returned is the set of view selectors picked by the write mask, not the write mask itself. In
  // the last row, mask 0x3 picks selectors 2 and 0, so bits 2 and 0 are set and returned is 0x5.
  struct Case {
    uint32_t kind, writeMask;
    ScIlOperand view;
    uint32_t returned, last;
  } cases[] = {
      {1, 0x1, swz(kUav, 2, 1, 1, 1, 1), 0x2, 1},
      {3, 0xF, swz(kUav, 2, 0, 1, 2, 3), 0xF, 3},
      {3, 0x1, swz(kUav, 2, 0, 0, 0, 0), 0x1, 1},
      {5, 0x3, swz(kUav, 2, 2, 0, 0, 0), 0x5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " mask " << c.writeMask);
    Memory f;
    f.state->uavs[2].kind = uint8_t(c.kind);
    // One move per address component comes first, so the load is expected at exactly nodes[n]. The
    // size assertion below must hold before that index is used.
    const uint32_t n = scAddressComponentsOfKind(c.kind);
    ASSERT_EQ(f.lower(f.op(kScIl4LdUavTyped, rd(9, c.writeMask), {reg(kTemp, 1, 0, 1, 2, 3), c.view})), 1);
    const std::vector<ScInstruction*> nodes = f.nodes();
    ASSERT_GE(nodes.size(), n + 1);
    for (uint32_t j = 0; j < n; ++j) EXPECT_TRUE(isMove(nodes[j])) << "address component " << j;
    const ScInstruction* ld = nodes[n];
    ASSERT_EQ(ld->opcode, kLdtInd);
    EXPECT_EQ(unit(ld), 2u);
    EXPECT_EQ(mask(ld), c.returned);
    EXPECT_EQ(ld->addressMask(), (1u << n) - 1);
    EXPECT_EQ(ld->extraComponents, c.last);
    // The load names only the first address register; addressMask tells how many components belong
    // to it.
    EXPECT_EQ(ld->src[0].reg, nodes[0]->dst.reg);
    // The immediate repeats unit and mask in the layout of componentFlags's mirror image: unit
    // above, mask in the low four bits, all shifted up by ten. Unit 2 with returned 0x5 is 0x25 <<
    // 10 = 0x9400.
    EXPECT_EQ(ld->src[1].reg, (2u << 4 | c.returned) << 10) << "the view immediate";
    EXPECT_TRUE(laneGuarded(ld));
    // The result moves through the view's selectors.
    uint32_t moves = 0;
    for (size_t i = n + 1; i < nodes.size(); ++i) {
      // Registers of one temporary are numbered consecutively, so the difference is the
      // destination component. The loaded values are not packed: with selectors 2 and 0, x comes
      // from the load's register + 2 and y from register + 0.
      const uint32_t k = nodes[i]->dst.reg - tempId(9, 0);
      EXPECT_EQ(nodes[i]->src[0].reg, ld->dst.reg + (c.view.swizzle[k] & 3));
      ++moves;
    }
    // Counting the moves catches a written component that was left out, which the loop alone would
    // pass over.
    EXPECT_EQ(moves, uint32_t(std::popcount(c.writeMask)));
    EXPECT_EQ(f.state->uavUsed, 1u << 2);
  }
}

TEST(MemoryAccess, TypedUavStoresNameTheWrittenComponents) {
  // A store has no view selectors, so its mask must equal the write mask directly, unlike the
  // returned set of a load.
  struct Case {
    uint32_t kind, writeMask, last;
  } cases[] = {{3, 0x1, 1}, {5, 0x3, 2}, {1, 0xF, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Memory f;
    f.state->uavs[6].kind = uint8_t(c.kind);
    ScIlInstruction* il = f.op(kScIl4StUavTyped, dst(kUav, 6, c.writeMask), {r(1), reg(kTemp, 2, 0, 1, 2, 3)});
    ASSERT_EQ(f.lower(il), 1);
    const std::vector<ScInstruction*> st = f.all(kSttInd);
    ASSERT_EQ(st.size(), 1u);
    // The store must be the last node before the cursor; nothing may be emitted after it.
    EXPECT_EQ(st[0]->next, f.cursor);
    EXPECT_EQ(unit(st[0]), 6u);
    EXPECT_EQ(mask(st[0]), c.writeMask);
    EXPECT_EQ(st[0]->addressMask(), (1u << scAddressComponentsOfKind(c.kind)) - 1);
    EXPECT_EQ(st[0]->extraComponents, c.last);
    EXPECT_TRUE(laneGuarded(st[0]));
    EXPECT_EQ(f.state->uavUsed, 1u << 6);
  }
}

TEST(MemoryAccess, RawAndStructuredUavAccessFields) {
  // word is the opcode of the expected access node. The raw load of .y expects unitMask 0x3, so x
  // is fetched too, where the typed load of .y expects 0x2. In the structured and store rows, last
  // is the highest component index used by either address or data: st_struct x has two address
  // components and gives 1, st_struct xyzw has four data components and gives 3. The ld_raw row
  // expects 3 although its mask covers two.
  struct Case {
    const char* what;
    uint32_t opcode, word, writeMask, unitMask, addressMask, last;
    ScIlOperand view;
  } cases[] = {
      {"ld_raw .y", kScIl4LdRaw, kLdrInd, 0x1, 0x3, 1, 3, swz(kUav, 1, 1, 1, 1, 1)},
      {"ld_struct .x", kScIl4LdStruct, kLdsInd, 0x1, 0x1, 3, 1, swz(kUav, 1, 0, 0, 0, 0)},
      {"ld_struct .xyz", kScIl4LdStruct, kLdsInd, 0x7, 0x7, 3, 2, swz(kUav, 1, 0, 1, 2, 3)},
      {"st_raw xy", kScIl4StRaw, kStrInd, 0x3, 0x3, 1, 1, {}},
      {"st_struct x", kScIl4StStruct, kStsInd, 0x1, 0x1, 3, 1, {}},
      {"st_struct xyzw", kScIl4StStruct, kStsInd, 0xF, 0xF, 3, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Memory f;
    // The raw rows run against this structured kind as well, so the raw opcodes must be accepted
    // on it.
    f.state->uavs[1].kind = kScKindStructured;
    ScIlInstruction* il = nullptr;
    const bool load = c.opcode == kScIl4LdRaw || c.opcode == kScIl4LdStruct;
    const bool structured = c.opcode == kScIl4LdStruct || c.opcode == kScIl4StStruct;
    if (load && structured) il = f.op(kScIl4LdStruct, rd(9, c.writeMask), {r(1), r(2), c.view});
    else if (load) il = f.op(kScIl4LdRaw, rd(9, c.writeMask), {r(1), c.view});
    else if (structured) il = f.op(kScIl4StStruct, dst(kUav, 1, c.writeMask), {r(1), r(2), reg(kTemp, 3, 0, 1, 2, 3)});
    else il = f.op(kScIl4StRaw, dst(kUav, 1, c.writeMask), {r(1), reg(kTemp, 3, 0, 1, 2, 3)});
    ASSERT_EQ(f.lower(il), 1);
    const std::vector<ScInstruction*> n = f.all(c.word);
    // The access is searched for by opcode rather than by position, since the number of address
    // nodes before it differs between rows.
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(unit(n[0]), 1u);
    EXPECT_EQ(mask(n[0]), c.unitMask);
    EXPECT_EQ(n[0]->addressMask(), c.addressMask);
    EXPECT_EQ(n[0]->extraComponents, c.last);
    EXPECT_TRUE(laneGuarded(n[0]));
    if (load) {
      EXPECT_EQ(n[0]->src[1].reg, (1u << 4 | c.unitMask) << 10);
    }
    if (structured) {
      // The address temporary: x the element index, y the byte offset.
      nodeeval::Machine m;
      m.set(kScKindGeneral, tempId(1, 0), 7);
      m.set(kScKindGeneral, tempId(2, 0), 12);
      // Evaluation stops just before the access, so only the address computation runs. The
      // streamed errors().front() is evaluated only when the assertion fails, so an empty error
      // list is no problem on success.
      ASSERT_TRUE(m.run(f.first, n[0]->prev)) << m.errors().front();
      EXPECT_EQ(m.get(kScKindGeneral, n[0]->src[0].reg), 7u);
      EXPECT_EQ(m.get(kScKindGeneral, n[0]->src[0].reg + 1), 12u);
    }
    EXPECT_EQ(f.state->uavUsed, 1u << 1);
  }
}

TEST(MemoryAccess, AStructuredStoreMovesASwizzledValueIntoPlace) {
  for (bool swizzled : {false, true}) {
    SCOPED_TRACE(swizzled);
    Memory f;
    f.state->uavs[0].kind = kScKindStructured;
    // Only x and y are stored, so the selectors of z and w don't matter: x, y, w, w counts as
    // already in place and the source register is used directly. Selectors y, x need a copy,
    // because the store names just one starting register for its value.
    const ScIlOperand value = swizzled ? reg(kTemp, 3, 1, 0, 2, 3) : reg(kTemp, 3, 0, 1, 3, 3);
    ASSERT_EQ(f.lower(f.op(kScIl4StStruct, dst(kUav, 0, 0x3), {r(1), r(2), value})), 1);
    // at(0) throws when no store was emitted, which fails the test instead of reading past an
    // empty vector.
    const ScInstruction* st = f.all(kStsInd).at(0);
    if (swizzled) {
      EXPECT_NE(st->src[1].reg, tempId(3, 0)) << "a moved copy";
    } else {
      EXPECT_EQ(st->src[1].reg, tempId(3, 0)) << "the value itself";
    }
  }
}

// The word addresses that reach the shared-memory reads and writes.
TEST(MemoryAccess, GroupSharedAccessesComputeWordAddresses) {
  // base and stride are in bytes, firstWord in words. For ld_struct .xy, element 3 of stride 16
  // plus offset 8 is byte 56, or word 14, and the base 64 adds 16 words, giving 30. For the first
  // row, 20 / 4 is 5, y adds 1 and base 8200 adds 2050, giving 2056.
  struct Case {
    const char* what;
    uint32_t opcode, kind, stride, base, writeMask;
    ScIlOperand memory;  // loads: the region read through its selectors
    uint32_t index, offset;
    std::vector<uint32_t> components;  // components accessed, in order
    uint32_t firstWord;                // the word address of the first, offset included
    bool highBase;                     // the base's part above 11 bits is added
  } cases[] = {
      {"ld_raw .yz at 8200", kScIl4LdRaw, kScKindRaw, 0, 8200, 0x3, swz(kShared, 0, 1, 2, 0, 0),
       20, 0, {1, 2}, 20 / 4 + 1 + 2050, true},
      {"ld_raw .x", kScIl4LdRaw, kScKindRaw, 0, 64, 0x1, swz(kShared, 0, 0, 0, 0, 0), 8, 0, {0}, 2 + 16, false},
      {"ld_struct .xy", kScIl4LdStruct, kScKindStructured, 16, 64, 0x3, swz(kShared, 0, 0, 1, 2, 3),
       3, 8, {0, 1}, 30, false},
      {"ld_struct .w at 9000", kScIl4LdStruct, kScKindStructured, 8, 9000, 0x1, swz(kShared, 0, 3, 3, 3, 3),
       2, 4, {3}, 4 + 1 + 3 + 2250, true},
      {"st_raw xz", kScIl4StRaw, kScKindRaw, 0, 64, 0x5, {}, 12, 0, {0, 1, 2}, 3 + 16, false},
      {"st_raw x at 8192", kScIl4StRaw, kScKindRaw, 0, 8192, 0x1, {}, 4, 0, {0}, 1 + 2048, true},
      {"st_struct xz", kScIl4StStruct, kScKindStructured, 16, 64, 0x5, {}, 3, 8, {0, 2}, 30, false},
      {"st_struct xy at 8196", kScIl4StStruct, kScKindStructured, 4, 8196, 0x3, {}, 5, 0, {0, 1},
       5 + 2049, true},
  };
  for (const Case& c : cases) {
    // Register and literal addresses must reach the same words, so both forms share one set of
    // expected values.
    for (bool immediate : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (immediate ? ", immediate address" : ""));
      Memory f;
      f.region(0, c.kind, c.stride, c.base);
      const ScIlOperand index = immediate ? lit(c.index) : r(1);
      const ScIlOperand offset = immediate ? lit(c.offset) : r(2);
      const ScIlOperand value = reg(kTemp, 3, 0, 1, 2, 3);
      const bool load = c.opcode == kScIl4LdRaw || c.opcode == kScIl4LdStruct;
      ScIlInstruction* il = nullptr;
      switch (c.opcode) {
        case kScIl4LdRaw: il = f.op(c.opcode, rd(9, c.writeMask), {index, c.memory}); break;
        case kScIl4LdStruct: il = f.op(c.opcode, rd(9, c.writeMask), {index, offset, c.memory}); break;
        case kScIl4StRaw: il = f.op(c.opcode, dst(kShared, 0, c.writeMask), {index, value}); break;
        default: il = f.op(c.opcode, dst(kShared, 0, c.writeMask), {index, offset, value}); break;
      }
      ASSERT_EQ(f.prepareAndLower(il), 1);
      const std::vector<ScInstruction*> access = f.all(load ? kSmRdInd : kSmWrInd);
      // One access per component is expected, each with an address of its own. The equal sizes
      // also make the paired indexing below valid.
      ASSERT_EQ(access.size(), c.components.size());
      nodeeval::Machine m;
      m.set(kScKindGeneral, tempId(1, 0), c.index);
      m.set(kScKindGeneral, tempId(2, 0), c.offset);
      for (uint32_t k = 0; k < 4; ++k) m.set(kScKindGeneral, tempId(3, k), 100 + k);
      // The run ends before the first access, yet the address registers of all accesses are read
      // afterwards. Each address therefore has to be computed ahead of the first access, not
      // between two of them.
      ASSERT_TRUE(m.run(f.first, access[0]->prev)) << m.errors().front();
      // The part of the base that fits the access node's offset field. Base 8200 is word 2050,
      // which leaves 2 here; the other 2048 must already be in the address register. For y of the
      // first row that register holds 5 + 1 + 2048 = 2054, and adding 2 gives 2056.
      const uint32_t offsetWords = (c.base >> 2) & 0x7FF;
      for (size_t i = 0; i < access.size(); ++i) {
        const uint32_t k = c.components[i];
        SCOPED_TRACE(k);
        const ScInstruction* a = access[i];
        EXPECT_TRUE(laneGuarded(a));
        EXPECT_EQ(a->extraComponents, 0u);
        // A store carries its address and encoded offset one source later than a load does.
        const ScOperand& address = load ? a->src[0] : a->src[1];
        const ScOperand& encoded = load ? a->src[1] : a->src[2];
        EXPECT_EQ(encoded.reg, scSharedWordOffset(offsetWords));
        // The step at the component's own word.
        const uint32_t word = m.get(kScKindGeneral, address.reg) + offsetWords;
        // Components are apart by their own index, not by their position in the list: st_struct xz
        // starts at word 30 and writes z at word 32.
        EXPECT_EQ(word, c.firstWord + (k - c.components[0])) << "word address";
        if (!load) {
          EXPECT_EQ(a->dst.kind, kScKindNull);
        }
      }
      // Counts additions whose second source is a nonzero multiple of 2048, the shape of a base's
      // high part. The rows' own indices and offsets are all below 2048, so they can't be mistaken
      // for it. The expectation is the same for literal addresses, where the high part must also
      // appear as a separate addition.
      uint32_t highAdds = 0;
      for (const ScInstruction* n : f.nodes())
        if ((n->opcode == kIaddi || n->opcode == kIadd) && n->src[1].kind == kScKindImmediate &&
            n->src[1].reg != 0 && (n->src[1].reg & 0x7FF) == 0)
          ++highAdds;
      EXPECT_EQ(highAdds > 0, c.highBase);
      EXPECT_EQ(f.state->sharedUsed, 1u);
    }
  }
}

// Raw and structured loads from shader-resource views: one SAMP_LDS whose
// payload is the byte address or the element index and byte offset, run
// through the evaluator over a view the test fills.
TEST(MemoryAccess, ViewLoadsSampleTheViewAtTheirAddress) {
  constexpr uint32_t kView = 5;
  // The node writes straight to the destination in the rows where the selectors are in order and
  // the write mask runs unbroken from x. A gap (.xz) or reordered selectors (.yx, or y from z)
  // need a temporary and a result move.
  struct Case {
    const char* what;
    uint32_t opcode, stride, writeMask;
    ScIlOperand view;
    uint32_t index, offset;  // ld_raw: index is the byte address
    uint32_t nodeMask;       // the components the sampling node writes
    bool resultMove;         // through a temporary, then moved with the view's selectors
  } cases[] = {
      {"ld_raw .x", kScIl4LdRaw, 0, 0x1, swz(kResource, kView, 0, 0, 0, 0), 8, 0, 0x1, false},
      {"ld_raw .xyzw", kScIl4LdRaw, 0, 0xF, swz(kResource, kView, 0, 1, 2, 3), 16, 0, 0xF, false},
      {"ld_raw .xz, a gap", kScIl4LdRaw, 0, 0x5, swz(kResource, kView, 0, 1, 2, 3), 4, 0, 0xF, true},
      {"ld_raw .xy from .yx", kScIl4LdRaw, 0, 0x3, swz(kResource, kView, 1, 0, 2, 3), 12, 0, 0x3, true},
      {"ld_struct .xyz", kScIl4LdStruct, 16, 0x7, swz(kResource, kView, 0, 1, 2, 3), 3, 4, 0x7, false},
      {"ld_struct .y from .z", kScIl4LdStruct, 12, 0x2, swz(kResource, kView, 0, 2, 0, 0), 2, 8, 0x4, true},
  };
  std::vector<uint32_t> words(64);
  // Each word's value gives away its index, so a wrong address shows up as a recognizable number.
  // For ld_struct .xyz, 3 * 16 + 4 = 52 bytes is word 13, and x must read 1013.
  for (uint32_t i = 0; i < words.size(); ++i) words[i] = 1000 + i;
  for (const Case& c : cases) {
    for (bool immediate : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (immediate ? ", immediate address" : ""));
      const bool structured = c.opcode == kScIl4LdStruct;
      Memory f;
      f.state->resources[kView].kind = uint8_t(structured ? kScKindStructured : kScKindRaw);
      f.state->resources[kView].stride = c.stride;
      const ScIlOperand index = immediate ? lit(c.index) : r(1);
      const ScIlOperand offset = immediate ? lit(c.offset) : r(2);
      ScIlInstruction* il = structured ? f.op(c.opcode, rd(9, c.writeMask), {index, offset, c.view})
                                       : f.op(c.opcode, rd(9, c.writeMask), {index, c.view});
      ASSERT_EQ(f.prepareAndLower(il), 1);
      const std::vector<ScInstruction*> lds = f.all(0x80230f3c);
      ASSERT_EQ(lds.size(), 1u);
      const ScInstruction* n = lds[0];
      // Address components in the payload: element index and byte offset for a structured view,
      // the byte address alone for a raw one.
      const uint32_t payload = structured ? 2 : 1;
      // componentMask holds several fields: written components in bits 0 to 3, resource from bit
      // 4, sampler from bit 12, and the payload size minus one at bit 24. For ld_struct .xyz on
      // view 5 these add up to 0x01000057.
      EXPECT_EQ(n->componentMask & 0xF, c.nodeMask);
      EXPECT_EQ(n->componentMask >> 4 & 0xFF, kView) << "resource";
      EXPECT_EQ(n->componentMask >> 12 & 0xFF, 0u) << "sampler";
      EXPECT_EQ(n->componentMask >> 24 & 3, payload - 1);
      EXPECT_EQ(n->addressMask(), (1u << payload) - 1);
      EXPECT_EQ(n->resourceNumber, kView);
      EXPECT_TRUE(laneGuarded(n));
      EXPECT_EQ(n->dst.reg != tempId(9, 0), c.resultMove) << "the destination or a temporary";
      EXPECT_EQ(n->next != f.cursor, c.resultMove) << "a result move follows";

      nodeeval::Machine m;
      m.set(kScKindGeneral, tempId(1, 0), c.index);
      m.set(kScKindGeneral, tempId(2, 0), c.offset);
      m.setView(kView, c.stride, words);
      // Unlike the UAV and group-shared tests, this runs through the last node, so the sampling
      // and the result moves are evaluated too.
      ASSERT_TRUE(m.run(f.first, f.nodes().back())) << m.errors().front();
      const uint32_t start = (structured ? c.index * c.stride + c.offset : c.index) / 4;
      for (uint32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // Selectors are indexed by destination component. In the last row, y is written from
        // selector z: the start is (2 * 12 + 8) / 4 = word 8, plus 2 gives word 10, value 1010.
        // Components outside the mask must stay unwritten even where the node itself fetches more,
        // as for .xz.
        if (c.writeMask >> k & 1)
          EXPECT_EQ(m.get(kScKindGeneral, tempId(9, k)), words[start + (c.view.swizzle[k] & 3)]);
        else
          EXPECT_FALSE(m.has(kScKindGeneral, tempId(9, k))) << "a component outside the write mask";
      }
      EXPECT_EQ(f.state->resourcesUsed[0], 1u << kView);
      EXPECT_EQ(f.state->highestResourceUsed, kView);
      EXPECT_EQ(f.state->samplerUsedMask, 0u) << "the placeholder sampler is not sampled";
      EXPECT_EQ(f.state->uavUsed, 0u);
    }
  }
}

// A view load whose nodes cannot all be had fails instead of reporting
// success.
TEST(MemoryAccess, AViewLoadFailsWhenAStepFails) {
  for (uint32_t opcode : {kScIl4LdRaw, kScIl4LdStruct}) {
    SCOPED_TRACE(opcode);
    uint32_t failed = 0;
    bool completed = false;
    // Moves the failure point one step later each round until the lowering gets through. The bound
    // of 200 keeps a lowering that never succeeds from looping forever; the check on completed
    // then reports it.
    for (uint64_t k = 1; k < 200 && !completed; ++k) {
      // A new fixture each round, so the out-of-memory flag and partly emitted nodes of one
      // failure don't carry into the next.
      Lowering f(kCs50, 17, 2);
      f.state->resources[0].kind = uint8_t(opcode == kScIl4LdRaw ? kScKindRaw : kScKindStructured);
      // Selectors y, x force the result through a temporary, so failure points can also fall in
      // the moves after the sampling node.
      ScIlInstruction* il = opcode == kScIl4LdRaw
                                ? f.op(opcode, rd(9, 0x3), {r(1), swz(kResource, 0, 1, 0, 2, 3)})
                                : f.op(opcode, rd(9, 0x3), {r(1), r(2), swz(kResource, 0, 1, 0, 2, 3)});
      f.exhaustScratch();
      // Set only once the instruction has been built, so that the failure falls inside lower. The
      // setting belongs to the class and not to f, hence the reset right after the call, before
      // the next round builds its fixture.
      qmtest::ScTestCompile::failFrom(k);
      const int result = f.lower(il);
      qmtest::ScTestCompile::failFrom(0);
      if (result == 1) {
        completed = true;
        continue;
      }
      EXPECT_EQ(result, 0);
      // The flag separates running out of memory from a refused operand, since lower returns 0 for
      // both.
      EXPECT_EQ(f.state->loweringOutOfMemory, 1u) << k;
      ++failed;
    }
    EXPECT_TRUE(completed);
    // ld_raw's first node is the builder's coordinate copy.
    EXPECT_GT(failed, 0u) << "a failure reached the lowering";
  }
}

TEST(MemoryAccess, EachOfTheFirstEightUavsHasItsBit) {
  // One fixture serves all ten loads here, because the bits have to accumulate.
  Memory f;
  for (uint32_t u = 0; u < 10; ++u) {
    f.state->uavs[u].kind = kScKindRaw;
    ASSERT_EQ(f.lower(f.op(kScIl4LdRaw, rd(9), {r(1), reg(kUav, u)})), 1);
  }
  // The loads from UAVs 8 and 9 succeed as well but leave no bit, so the mask stops at 0xFF.
  EXPECT_EQ(f.state->uavUsed, 0xFFu);
}

TEST(MemoryAccess, OperandsThatAreNotDeclaredMemoryAreRefused) {
  // The slot-count constants name the first number past each table, which tests the bounds check;
  // the small numbers lie inside the tables but were never declared.
  struct Case {
    const char* what;
    uint32_t opcode, type, number;
  } cases[] = {
      {"ld_raw from an undeclared view", kScIl4LdRaw, kResource, 1},
      {"ld_struct from an undeclared view", kScIl4LdStruct, kResource, 1},
      {"ld_raw from a view outside the table", kScIl4LdRaw, kResource, kScResourceSlots},
      {"ld_raw from an undeclared region", kScIl4LdRaw, kShared, 3},
      {"ld_struct from a region outside the table", kScIl4LdStruct, kShared, 16},
      {"ld_uav_typed from an undeclared UAV", kScIl4LdUavTyped, kUav, 4},
      {"st_raw to a temporary", kScIl4StRaw, kTemp, 0},
      {"st_struct to an undeclared region", kScIl4StStruct, kShared, 3},
      {"st_uav_typed to a UAV outside the table", kScIl4StUavTyped, kUav, kScUavSlots},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Memory f;
    // Declares view 0 alone; the rows that read views name slot 1 or a slot past the end, so a
    // declared neighbour must not make them pass.
    f.state->resources[0].kind = kScKindRaw;
    ScIlInstruction* il = nullptr;
    switch (c.opcode) {
      case kScIl4LdRaw: case kScIl4LdUavTyped:
        il = f.op(c.opcode, rd(9), {r(1), reg(c.type, c.number)});
        break;
      case kScIl4LdStruct: il = f.op(c.opcode, rd(9), {r(1), r(2), reg(c.type, c.number)}); break;
      case kScIl4StStruct: il = f.op(c.opcode, dst(c.type, c.number, 1), {r(1), r(2), r(3)}); break;
      default: il = f.op(c.opcode, dst(c.type, c.number, 1), {r(1), r(3)}); break;
    }
    // Calls lower directly, without the prepare slot, so the refusal has to come from the lowering
    // itself.
    EXPECT_EQ(f.lower(il), 0);
  }
}

}  // namespace
