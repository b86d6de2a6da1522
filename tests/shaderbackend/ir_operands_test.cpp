// Swizzle helpers, the read mask of IL sources, the SM4/SM5 operand
// decoders on hand-built tokens, and the register queries, immediate-range
// test, modifier edits and indexable-temporary records.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sc_test_host.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/ir/operands.h"
#include "sm4_tokens.h"

namespace {

using sm4t::Operand;

// The tests feed hand-built token words and small records to the swizzle helpers, operand decoders
// and register queries, and compare the fields and results that come back. Source operand cases
// mostly go through decodeSrc, which starts from a zeroed record and reports how many words were
// consumed, so a test checks both the decoded fields and where the next operand would begin. A
// decoder refuses its input by returning null. The value and indexable-temporary tests need more:
// their fixture prepares scratch storage, a program and one hashed value table, and add files
// values in the buckets the queries search. Selectors are compared as four plain numbers, whether
// they come from an operand or a packed byte.
std::vector<uint32_t> selectors(const ScIlOperand& op) {
  return {op.swizzle[0], op.swizzle[1], op.swizzle[2], op.swizzle[3]};
}
// Component i takes the two bits at position 2 * i. The shift binds tighter than the mask, so 0xE4
// unpacks to 0, 1, 2, 3.
std::vector<uint32_t> unpack(uint32_t packed) {
  return {packed & 3, packed >> 2 & 3, packed >> 4 & 3, packed >> 6 & 3};
}

// Enabled components come first in ascending order and the last one fills the remaining places:
// 0xA enables y and w and gives 1, 3, 3, 3. An empty mask gives x four times.
TEST(ScSwizzle, MaskToSwizzleRepeatsTheLastEnabledComponent) {
  struct Case { uint32_t mask; std::vector<uint32_t> sel; };
  const Case cases[] = {
      {0x0, {0, 0, 0, 0}}, {0x2, {1, 1, 1, 1}}, {0x5, {0, 2, 2, 2}},
      {0xA, {1, 3, 3, 3}}, {0xF, {0, 1, 2, 3}}, {0xE, {1, 2, 3, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(unpack(scMaskToSwizzle(c.mask)), c.sel) << c.mask;
}

TEST(ScSwizzle, MasksOfSelectors) {
  // Selects z, z, x, y: one component is read twice and w is not read at all.
  const uint32_t sel[4] = {2, 2, 0, 1};
  EXPECT_EQ(scSwizzleComponentMask(sel), 0x7u);
  // Write mask 0x3 looks at the first two selectors, both z, so the result is 0x4. Mask 0x8 below
  // looks at the fourth selector, y, and gives 0x2.
  EXPECT_EQ(scSwizzleMaskForWriteMask(sel, 0x3), 0x4u);
  EXPECT_EQ(scSwizzleMaskForWriteMask(sel, 0x8), 0x2u);
  EXPECT_EQ(scPackedSwizzleMask(0xE4), 0xFu);
  // 0x55 packs the selector 1 four times, so y alone is read.
  EXPECT_EQ(scPackedSwizzleMask(0x55), 0x2u);
  const uint32_t identity[4] = {0, 1, 2, 3};
  EXPECT_EQ(scSwizzleIsNotIdentity(0xF, identity), 0u);
  EXPECT_EQ(scSwizzleIsNotIdentity(0x4, sel), 1u);   // z reads x
  // With no component enabled there is nothing to compare, so the same swizzle counts as identity.
  EXPECT_EQ(scSwizzleIsNotIdentity(0x0, sel), 0u);
  EXPECT_EQ(scLastComponent(0x1), 0u);
  EXPECT_EQ(scLastComponent(0x6), 2u);
  EXPECT_EQ(scLastComponent(0x9), 3u);
  // The argument is the index of the last component, not a count: 0 gives 0x1 and 3 gives 0xF.
  for (uint32_t n = 0; n < 4; ++n) EXPECT_EQ(scFirstComponentsMask(n), (2u << n) - 1);
}

TEST(ScSwizzle, SourceReadMaskByOpcode) {
  // Source swizzle w, z, y, x: component i of the enable set reads 3 - i.
  struct Case { uint32_t opcode; uint32_t slot; bool dest; uint32_t mask0, mask1; uint32_t expect; };
  const Case cases[] = {
      {0x9F, 0, false, 0, 0, 0x8},   // if: x
      {0x8F, 0, true, 0x1, 0, 0xC},  // dp2: xy, whatever the mask
      {0x90, 0, true, 0x1, 0, 0xE},  // dp3
      {0x91, 1, true, 0x1, 0, 0xF},  // dp4
      {0x66, 0, true, 0x1, 0, 0xE},  // dph source 0: xyz
      {0x66, 1, true, 0x1, 0, 0xF},  // dph source 1: xyzw
      {0xA6, 0, true, 0x1, 0x4, 0xA},  // imul: both destinations' masks
      {0xC5, 0, true, 0x1, 0, 0xF},  // sample reads every component
      {0x80, 0, true, 0x3, 0, 0xC},  // add: destination mask
      {0x80, 0, false, 0x3, 0, 0x8}, // no destination: x
  };
  // The result names the components read after the swizzle. For imul the two masks join to 0x1 |
  // 0x4, enabling places 0 and 2; these select 3 and 1, which gives 0x8 | 0x2 = 0xA.
  for (const Case& c : cases) {
    ScIlInstruction r{};
    r.opcode = c.opcode;
    r.presence = c.dest ? kScPresenceDest : 0;
    r.dst[0].writeMask = c.mask0;
    r.dst[1].writeMask = c.mask1;
    for (uint32_t i = 0; i < 4; ++i) r.slot[c.slot].swizzle[i] = 3 - i;
    EXPECT_EQ(scSourceReadMask(&r, c.slot), c.expect) << std::hex << c.opcode;
  }
  // ld_raw reads in full only from a resource.
  ScIlInstruction r{};
  r.opcode = 0x125;
  r.presence = kScPresenceDest;
  r.dst[0].writeMask = 0x1;
  for (uint32_t i = 0; i < 4; ++i) r.slot[0].swizzle[i] = i;
  EXPECT_EQ(scSourceReadMask(&r, 0), 0x1u);
  // Nothing but the type of source 1 changes between the two checks, so it alone widens the read
  // of source 0 from the destination mask 0x1 to all four components.
  r.slot[1].type = 3;
  EXPECT_EQ(scSourceReadMask(&r, 0), 0xFu);
}

TEST(ScOperandDecode, TypeTableCoversOperandTypesUpTo42) {
  const uint32_t expected[kScSm4OperandTypes] = {0,  1,  41, 42, 37, 0,  10, 3,  43, 44,
                                                 18, 45, 9,  46, 48, 47, 0,  64, 65, 66,
                                                 67, 68, 69, 70, 71, 72, 73, 74, 75, 76,
                                                 77, 78, 79, 80, 81, 82, 83, 84, 85, 86,
                                                 0,  0,  0};
  for (uint32_t t = 0; t < kScSm4OperandTypes; ++t) EXPECT_EQ(scSm4OperandIlType(t), expected[t]) << t;
  // Types past the table need a separate marker, because 0 is a real result: temporaries decode to
  // it.
  EXPECT_EQ(scSm4OperandIlType(kScSm4OperandTypes), kScNone);
  EXPECT_EQ(scSm4OperandIlType(255), kScNone);
}

// Result of one decode. A refused operand leaves next null and consumed 0, so asserting the
// consumed count also catches a refusal.
struct Decoded {
  ScIlInstruction record{};
  const uint32_t* next = nullptr;
  size_t consumed = 0;
};
// The end pointer is the exact end of the words, which lets the truncation tests work by
// shortening the vector. The next pointer refers into that vector, often a temporary of the
// calling expression, so use the consumed count after the call.
Decoded decodeSrc(const std::vector<uint32_t>& w, uint32_t slot = 0,
                  uint32_t programType = kScProgramPixel) {
  Decoded d;
  d.record.programType = programType;
  d.next = scDecodeSrcOperand(w.data(), w.data() + w.size(), &d.record, slot);
  d.consumed = d.next ? size_t(d.next - w.data()) : 0;
  return d;
}

TEST(ScOperandDecode, SourceSelection) {
  struct Case { uint32_t token; std::vector<uint32_t> sel; };
  const Operand r0 = Operand{}.type(sm4t::kTemp).dims(1);
  const Case cases[] = {
      {Operand(r0).comps(sm4t::kComp1).modeBits(1, 0xE4), {0, 0, 0, 0}},  // one component
      {Operand(r0).comps(sm4t::kComp4).mask(0x6), {1, 2, 2, 2}},
      {Operand(r0).comps(sm4t::kComp4).mask(0x0), {0, 1, 2, 3}},
      {Operand(r0).comps(sm4t::kComp4).swizzle(3, 2, 1, 0), {3, 2, 1, 0}},
      {Operand(r0).comps(sm4t::kComp4).select(2), {2, 2, 2, 2}},
      {Operand(r0).comps(sm4t::kComp4).modeBits(3, 0x1B), {0, 1, 2, 3}},
  };
  // Register number 7 follows the token, so each operand takes two words. A one-component operand
  // ignores its mode bits and reads x. A zero mask decodes to the identity here, unlike
  // scMaskToSwizzle, which gives x four times; selection mode 3 is the identity too, whatever its
  // bits say.
  for (const Case& c : cases) {
    Decoded d = decodeSrc({c.token, 7});
    ASSERT_EQ(d.consumed, 2u);
    EXPECT_EQ(selectors(d.record.slot[0]), c.sel) << std::hex << c.token;
    EXPECT_EQ(d.record.slot[0].index, 7u);
    EXPECT_EQ(d.record.slot[0].type, 0u);
  }
}

TEST(ScOperandDecode, Immediates) {
  const Operand imm4 = Operand{}.comps(sm4t::kComp4).type(sm4t::kImmediate32).swizzle(0, 1, 2, 3);
  const Operand imm1 = Operand{}.comps(sm4t::kComp1).type(sm4t::kImmediate32);
  {
    // The trailing 99 belongs to whatever follows and must stay unread: one token and four values
    // make five words.
    Decoded d = decodeSrc({imm4, 1, 2, 3, 4, 99}, 2);
    ASSERT_EQ(d.consumed, 5u);
    const ScIlOperand& op = d.record.slot[2];
    EXPECT_EQ(op.type, 37u);
    EXPECT_EQ((std::vector<uint32_t>{op.imm[0], op.imm[1], op.imm[2], op.imm[3]}),
              (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_TRUE(d.record.hasSource(2));
  }
  {
    Decoded d = decodeSrc({imm1, 0x3F800000, 99});
    ASSERT_EQ(d.consumed, 2u);
    // A single immediate is copied to all four components, so a later swizzle cannot pick an unset
    // one.
    for (uint32_t v : d.record.slot[0].imm) EXPECT_EQ(v, 0x3F800000u);
    EXPECT_EQ(d.record.slot[0].modifier, 0u);
  }
  // Extended tokens: before the values of four, after the value of one.
  {
    Decoded d = decodeSrc({Operand(imm4).extended(), sm4t::extModifier(2), 5, 6, 7, 8});
    ASSERT_EQ(d.consumed, 6u);
    EXPECT_EQ(d.record.slot[0].modifier, uint32_t(kScModAbs));
    EXPECT_EQ(d.record.slot[0].imm[0], 5u);
  }
  {
    Decoded d = decodeSrc({Operand(imm1).extended(), 0x40000000, sm4t::extModifier(1)});
    ASSERT_EQ(d.consumed, 3u);
    // The value word comes straight after the token here; reading the extended token first would
    // take 0x40000000 for the modifier.
    EXPECT_EQ(d.record.slot[0].imm[3], 0x40000000u);
    EXPECT_EQ(d.record.slot[0].modifier, uint32_t(kScModNegate));
  }
}

TEST(ScOperandDecode, ExtendedModifiers) {
  struct Case { uint32_t ext; uint32_t modifier; };
  const Case cases[] = {
      {sm4t::extModifier(1), kScModNegate}, {sm4t::extModifier(2), kScModAbs},
      {sm4t::extModifier(3), kScModAbsNegate}, {sm4t::extModifier(0), kScModNone},
      {sm4t::extModifier(4), kScModNone}, {3u << 6, kScModNone},  // type 0: no modifier
  };
  for (const Case& c : cases) {
    Decoded d = decodeSrc({sm4t::reg4(sm4t::kTemp).swizzle(0, 1, 2, 3).extended(), c.ext, 3});
    // The extended token is consumed even when it carries no modifier; otherwise the register
    // number would be read from the wrong word.
    ASSERT_EQ(d.consumed, 3u);
    EXPECT_EQ(d.record.slot[0].modifier, c.modifier) << std::hex << c.ext;
    EXPECT_EQ(d.record.slot[0].index, 3u);
  }
}

TEST(ScOperandDecode, TwoDimensionalImmediateIndexes) {
  const Operand cb = Operand{}.comps(sm4t::kComp4).swizzle(0, 1, 2, 3).type(sm4t::kConstantBuffer).dims(2);
  Decoded d = decodeSrc({cb, 2, 17});
  ASSERT_EQ(d.consumed, 3u);
  // With two dimensions the first index goes to index0 and the last to index: here buffer 2,
  // element 17. A single index goes to index, and index0 stays 0.
  EXPECT_EQ(d.record.slot[0].type, 43u);
  EXPECT_EQ(d.record.slot[0].index0, 2u);
  EXPECT_EQ(d.record.slot[0].index, 17u);
  // A one-dimensional input names its register, except in geometry programs.
  const Operand v = sm4t::reg4(sm4t::kInput).swizzle(0, 1, 2, 3);
  Decoded pixel = decodeSrc({v, 5});
  EXPECT_EQ(pixel.record.slot[0].index, 5u);
  EXPECT_EQ(pixel.record.slot[0].index0, 0u);
  // The geometry form carries two indexes, so the first one, 1, lands in index0 and the register 5
  // in index.
  Decoded gs = decodeSrc({Operand(v).dims(2), 1, 5}, 0, kScProgramGeometry);
  EXPECT_EQ(gs.record.slot[0].index0, 1u);
  EXPECT_EQ(gs.record.slot[0].index, 5u);
}

TEST(ScOperandDecode, RelativeIndexesDecodeTheirAddressOperands) {
  const Operand addr = Operand{}.comps(sm4t::kComp4).select(1).type(sm4t::kTemp).dims(1);  // r4.y
  // x[3][r4.y + 6] in source 1: immediate first index, second index relative with offset.
  const Operand x = Operand{}.comps(sm4t::kComp4).swizzle(0, 1, 2, 3).type(sm4t::kIndexableTemp)
                        .dims(2).rep0(sm4t::kImm32).rep1(sm4t::kImm32Relative);
  // The words are the operand token, first index 3, offset 6, then the address operand with its
  // own register number 4: five in all.
  Decoded d = decodeSrc({x, 3, 6, addr, 4}, 1);
  ASSERT_EQ(d.consumed, 5u);
  const ScIlOperand& op = d.record.slot[1];
  EXPECT_EQ(op.type, 42u);
  EXPECT_EQ(op.index0, 3u);
  EXPECT_EQ(op.index, 6u);
  EXPECT_EQ(op.flags, kScIlOperandRelative | kScIlOperandIndexRelative);
  // The address of the last index is decoded into slot 5 plus the source number: slot 6 for source
  // 1, and slot 5 for source 0 further down.
  EXPECT_EQ(d.record.slot[6].index, 4u);
  EXPECT_EQ(selectors(d.record.slot[6]), (std::vector<uint32_t>{1, 1, 1, 1}));
  EXPECT_EQ(d.record.presence, scPresenceSource(1));  // address slots are not sources

  // cb[r4.y][9] in source 0: relative first index into slot 10.
  const Operand cb = Operand{}.comps(sm4t::kComp4).swizzle(0, 1, 2, 3).type(sm4t::kConstantBuffer)
                         .dims(2).rep0(sm4t::kRelative);
  // The first index is relative without an offset, so its address operand comes right after the
  // token, and the immediate second index 9 follows it.
  Decoded e = decodeSrc({cb, addr, 4, 9});
  ASSERT_EQ(e.consumed, 4u);
  EXPECT_EQ(e.record.slot[0].index0, 0u);
  EXPECT_EQ(e.record.slot[0].index, 9u);
  EXPECT_EQ(e.record.slot[0].flags, kScIlOperandRelative | kScIlOperandIndex0Relative);
  EXPECT_EQ(e.record.slot[10].index, 4u);

  // v[r4.y] one-dimensional relative into slot 5 of source 0, with index 0.
  const Operand v = sm4t::reg4(sm4t::kInput).swizzle(0, 1, 2, 3).rep0(sm4t::kRelative);
  Decoded f = decodeSrc({v, addr, 4});
  ASSERT_EQ(f.consumed, 3u);
  // No offset word is present in this form, so the index is 0 and the register comes from the
  // address slot alone.
  EXPECT_EQ(f.record.slot[0].index, 0u);
  EXPECT_EQ(f.record.slot[0].flags, kScIlOperandRelative | kScIlOperandIndexRelative);
  EXPECT_EQ(f.record.slot[5].index, 4u);
}

TEST(ScOperandDecode, RefusesUnusedLayoutsAndTruncatedOperands) {
  const Operand r = sm4t::reg4(sm4t::kTemp).swizzle(0, 1, 2, 3);
  const Operand addr = Operand{}.comps(sm4t::kComp4).select(0).type(sm4t::kTemp).dims(1);
  const Operand imm4 = Operand{}.comps(sm4t::kComp4).type(sm4t::kImmediate32);
  // Three dimensions, unsupported index representations in either dimension, and an address
  // operand that is itself relative: each has to be refused, although enough words follow.
  const std::vector<uint32_t> bad[] = {
      {Operand(r).dims(3), 1, 2, 3},
      {Operand(r).rep0(1), 1, 2},
      {Operand(r).rep0(4), 1, 2},
      {Operand(r).dims(2).rep1(1), 1, 2, 3},
      {Operand(r).rep0(sm4t::kRelative), Operand(addr).rep0(sm4t::kRelative), addr, 1},  // nested
  };
  for (const auto& w : bad) EXPECT_EQ(decodeSrc(w).next, nullptr) << std::hex << w[0];
  // Every prefix of a complete operand runs past its end.
  const std::vector<uint32_t> whole[] = {
      {r, 4},
      {Operand(r).extended(), sm4t::extModifier(1), 4},
      {imm4, 1, 2, 3, 4},
      {Operand{}.comps(sm4t::kComp1).type(sm4t::kImmediate32).extended(), 1, sm4t::extModifier(1)},
      {Operand(r).dims(2).rep1(sm4t::kImm32Relative), 0, 5, addr, 2},
  };
  for (const auto& w : whole) {
    // The complete operand must be accepted first, so that the refusals below can be put down to
    // the missing words.
    ASSERT_EQ(decodeSrc(w).consumed, w.size());
    for (size_t n = 1; n < w.size(); ++n) {
      // A copy of exactly n words, so the decoder's end pointer is also the end of the storage.
      std::vector<uint32_t> cut(w.begin(), w.begin() + long(n));
      EXPECT_EQ(decodeSrc(cut).next, nullptr) << std::hex << w[0] << " cut at " << n;
    }
  }
  ScIlInstruction record{};
  const uint32_t one = r;
  // An empty range: not even the token itself may be read.
  EXPECT_EQ(scDecodeSrcOperand(&one, &one, &record, 0), nullptr);
  EXPECT_EQ(scDecodeSrcOperand(&one, &one + 1, &record, kScIlSlots), nullptr);
}

TEST(ScOperandDecode, Destinations) {
  struct Case { uint32_t token; uint32_t mask; };
  const Operand o = Operand{}.comps(sm4t::kComp4).type(sm4t::kOutput).dims(1);
  // A selected component becomes a one-bit mask, so 2 gives 0x4, and a swizzle on a destination
  // means all four. One-component operands and the depth and coverage outputs write x, whatever
  // their mask bits say.
  const Case cases[] = {
      {Operand(o).mask(0x5), 0x5},
      {Operand(o).select(2), 0x4},
      {Operand(o).swizzle(0, 0, 0, 0), 0xF},
      {Operand(o).comps(sm4t::kComp1).mask(0xF), 0x1},
      {Operand(o).type(sm4t::kOutputMask).mask(0xF), 0x1},
      {Operand(o).type(sm4t::kOutputDepth).mask(0xF), 0x1},
  };
  for (const Case& c : cases) {
    ScIlInstruction r{};
    r.programType = kScProgramPixel;
    const std::vector<uint32_t> w{c.token, 3};
    const uint32_t* next = scDecodeDestOperand(w.data(), w.data() + w.size(), &r, &r.dst[0], 0);
    ASSERT_EQ(next, w.data() + 2);
    EXPECT_EQ(r.dst[0].writeMask, c.mask) << std::hex << c.token;
    EXPECT_EQ(r.dst[0].index, 3u);
    EXPECT_TRUE(r.hasDest());
  }
  // Result flags from controls 2 (saturate), 4 (partial) and 3 (centroid),
  // the extended token skipped and a relative index through slot 15.
  ScIlInstruction r{};
  const Operand addr = Operand{}.comps(sm4t::kComp4).select(3).type(sm4t::kTemp).dims(1);
  // Token, extended token, offset 2, address operand and its register number 6: five words.
  const std::vector<uint32_t> w{Operand(o).mask(0xF).rep0(sm4t::kImm32Relative).extended(),
                                sm4t::extModifier(1), 2, addr, 6};
  // 0x1C sets control bits 2, 3 and 4, and each turns into its own result flag. The decode into
  // the first destination below passes bit 2 alone and must get saturate alone.
  ASSERT_EQ(scDecodeDestOperand(w.data(), w.data() + w.size(), &r, &r.dst[1], 0x1C), w.data() + 5);
  EXPECT_EQ(r.dst[1].resultFlags, kScResultSaturate | kScResultPartial | kScResultCentroid);
  EXPECT_EQ(r.dst[1].index, 2u);
  EXPECT_EQ(r.dst[1].relative, 1u);
  EXPECT_EQ(r.slot[kScIlDestAddressSlot].index, 6u);
  EXPECT_EQ(r.slot[kScIlDestAddressSlot].swizzle[0], 3u);
  ScIlInstruction t{};
  ASSERT_NE(scDecodeDestOperand(w.data(), w.data() + w.size(), &t, &t.dst[0], 0x4), nullptr);
  EXPECT_EQ(t.dst[0].resultFlags, kScResultSaturate);
  // The record is reused on purpose: for a cut operand the refusal is what counts, not the fields.
  for (size_t n = 1; n < w.size(); ++n)
    EXPECT_EQ(scDecodeDestOperand(w.data(), w.data() + n, &t, &t.dst[0], 0), nullptr) << n;
}

// ---- immediates, modifiers and register queries -------------------------------------------

TEST(ScOperandQueries, ImmediateFieldTable) {
  uint32_t count = 0;
  const ScImmediateField* table = scImmediateFieldTable(&count);
  ASSERT_EQ(count, 37u);
  // Indexed directly by field width, so there is one counter for each width from 0 to 16.
  uint32_t byWidth[17] = {};
  uint32_t unreduced = 0;
  for (uint32_t i = 0; i < count; ++i) {
    ++byWidth[table[i].bits];
    unreduced += !table[i].signedReduces;
    // Opcodes must be unique in the table; a second entry could give another width for the same
    // instruction.
    for (uint32_t j = 0; j < i; ++j) EXPECT_NE(table[i].opcode, table[j].opcode);
  }
  // 31 + 2 + 4 = 37, so the table has no other widths.
  EXPECT_EQ(byWidth[10], 31u);
  EXPECT_EQ(byWidth[13], 2u);
  EXPECT_EQ(byWidth[16], 4u);
  EXPECT_EQ(unreduced, 9u);
}

TEST(ScOperandQueries, ImmediateOutOfRange) {
  struct Case { uint32_t opcode; bool isSigned; uint32_t value; uint32_t out; };
  // A 10-bit field holds up to 1023, and one bit less when the instruction is marked signed, so
  // 511 fits and 512 does not. The same rule gives 8191 and 4095 for 13 bits, and 65535 and 32767
  // for 16. An opcode without a field accepts 0 alone.
  const Case cases[] = {
      {0x8C8B0C84, false, 1023, 0}, {0x8C8B0C84, false, 1024, 1},  // IADDI
      {0x8C8B0C84, true, 511, 0},   {0x8C8B0C84, true, 512, 1},
      {0x8C8B0C84, false, 0xFFFFFFFF, 1},                        // negative never fits
      {0x8507088A, false, 8191, 0}, {0x8507088A, true, 4096, 1},  // ICMP
      {0x8507088C, true, 32767, 0}, {0x8507088C, false, 65536, 1},  // SHL
      {0x850F0891, true, 1023, 0},  {0x850F0891, true, 1024, 1},  // XOR: no signed reduction
      {0x80030C04, false, 0, 0},    {0x80030C04, false, 1, 1},    // no immediate field
  };
  for (const Case& c : cases) {
    ScInstruction n{};
    n.opcode = c.opcode;
    if (c.isSigned) n.markFlags |= kScMarkSigned;
    // The value under test sits in the operand's register field.
    n.src[1].reg = c.value;
    EXPECT_EQ(scImmediateOutOfRange(&n, 1), c.out) << std::hex << c.opcode << " " << c.value;
  }
}

TEST(ScOperandQueries, ModifierEdits) {
  using Edit = uint32_t (*)(ScInstruction*, uint32_t);
  struct Case { Edit edit; uint32_t from, to; };
  // From 0 and 1, negate flips bit 0, abs sets bit 1, and the combined edit does both: 1 becomes
  // 2. A modifier that already has bit 1 set is left as it stands by all three.
  const Case cases[] = {
      {scNegateHwSourceModifier, 0, 1}, {scNegateHwSourceModifier, 1, 0},
      {scNegateHwSourceModifier, 2, 2}, {scNegateHwSourceModifier, 3, 3},
      {scAbsHwSourceModifier, 0, 2},    {scAbsHwSourceModifier, 1, 3},
      {scAbsHwSourceModifier, 2, 2},    {scAbsHwSourceModifier, 3, 3},
      {scNegAbsHwSourceModifier, 0, 3}, {scNegAbsHwSourceModifier, 1, 2},
      {scNegAbsHwSourceModifier, 2, 2}, {scNegAbsHwSourceModifier, 3, 3},
  };
  for (const Case& c : cases) {
    ScInstruction n{};
    n.src[2].modifier = c.from;
    // The edit returns the old modifier, so a caller can put it back later.
    EXPECT_EQ(c.edit(&n, 2), c.from);
    EXPECT_EQ(n.src[2].modifier, c.to);
    EXPECT_EQ(n.src[0].modifier, 0u);
  }
}

TEST(ScOperandQueries, IdRangesAndSm3Numbers) {
  ScInstruction n{};
  EXPECT_EQ(scIsRegisterIdC6Range(&n, 0xC6000), 1u);
  EXPECT_EQ(scIsRegisterIdC6Range(&n, 0xC6FFF), 1u);
  EXPECT_EQ(scIsRegisterIdC6Range(&n, 0xC7000), 0u);
  EXPECT_EQ(scIsRegisterIdC6Range(&n, 0xC5FFF), 0u);
  // The wide-range flag moves the accepted ids elsewhere: 0xC6000 no longer counts, while 0xC9004
  // does.
  n.operandFlags |= kScOperandWideRange;
  EXPECT_EQ(scIsRegisterIdC6Range(&n, 0xC6000), 0u);
  EXPECT_EQ(scIsRegisterIdC6Range(&n, 0xC9004), 1u);

  ScCompileState sm3{};
  sm3.versionWord = 0xFFFF0300;
  ScOperand op{};
  // Three fields packed into one register number: 2 from bit 14 up, 5 from bit 2 up, and 3 in the
  // two lowest bits. The result is 128 + 20 + 3 = 151.
  op.reg = 2u << 14 | 5u << 2 | 3;
  EXPECT_EQ(scPackSm3RegisterNumber(&sm3, &op), 64 * 2 + 4 * 5 + 3);
  ScCompileState sm4{};
  sm4.versionWord = 0xFFFF0400;
  // The same operand is rejected for a version 4 program, with -1, since 0 could be a register
  // number.
  EXPECT_EQ(scPackSm3RegisterNumber(&sm4, &op), -1);
}

TEST(ScOperandQueries, FirstUsedSignatureRegister) {
  auto owned = std::make_unique<ScCompileState>();
  ScCompileState& state = *owned;
  // 0 can mean that nothing was found because real ids start at 0xC6000 for inputs and 0xC7000 for
  // outputs.
  EXPECT_EQ(scFirstUsedSignatureRegister(&state, 0, 1), 0u);
  // Entries are indexed by register, then component. Registers 36 and 7 both use component 1 and
  // the lower one wins, giving 0xC6000 + 1 + 28. Register 2 is lower still but uses component 2,
  // so it must not be picked.
  state.inputTable.entries[36][1].flags = kScSignatureUsed;
  state.inputTable.entries[7][1].flags = kScSignatureUsed;
  state.inputTable.entries[2][2].flags = kScSignatureUsed;
  state.outputTable.entries[31][3].flags = kScSignatureUsed;
  EXPECT_EQ(scFirstUsedSignatureRegister(&state, 0, 1), 0xC6000u + 1 + 4 * 7);
  EXPECT_EQ(scFirstUsedSignatureRegister(&state, 1, 3), 0xC7000u + 3 + 4 * 31);
  EXPECT_EQ(scFirstUsedSignatureRegister(&state, 1, 1), 0u);
  // Component 4 is past the last one and finds nothing.
  EXPECT_EQ(scFirstUsedSignatureRegister(&state, 0, 4), 0u);
}

TEST(ScOperandQueries, WrittenBetween) {
  ScInstruction n[4]{};
  // Links four nodes in order; the last keeps a null next, which ends a walk that misses its
  // marker.
  for (int i = 0; i < 3; ++i) n[i].next = &n[i + 1];
  n[0].opcode = 0x80030C04;  // writes, one component
  n[0].dst = {};
  // Register numbers are four times the register plus the component, so this is register 9,
  // component y.
  n[0].dst.reg = 4 * 9 + 1;
  // Has a destination filled in but lacks the write bit, so the destination must be ignored.
  n[1].opcode = 0x80030C04 & ~kScOpWritesDest;  // writes nothing
  n[1].dst.reg = 4 * 9 + 2;
  n[2].opcode = kScOpWritesDest | 0x0400;  // components 0 and 1 only
  n[2].dst.reg = 4 * 9 + 3;
  n[2].extraComponents = 3;
  // The start node itself is part of the range: the match is the write by n[0], and the next
  // check, starting at n[1], no longer sees it.
  EXPECT_EQ(scIsWrittenBetween(&n[0], &n[3], 4 * 9 + 1, 0), 1u);
  EXPECT_EQ(scIsWrittenBetween(&n[1], &n[3], 4 * 9 + 1, 0), 0u);
  EXPECT_EQ(scIsWrittenBetween(&n[0], &n[3], 4 * 9 + 2, 0), 0u);  // n[1] does not write
  EXPECT_EQ(scIsWrittenBetween(&n[1], &n[3], 4 * 9 + 0, 0), 1u);  // w then x: x is the second
  EXPECT_EQ(scIsWrittenBetween(&n[1], &n[3], 4 * 9 + 1, 0), 0u);  // the third is not allowed
  EXPECT_EQ(scIsWrittenBetween(&n[0], &n[2], 4 * 9 + 0, 0), 0u);  // `to` is not included
  // The register number matches, but the destination's kind is 0, so a query for kind 6 finds
  // nothing.
  EXPECT_EQ(scIsWrittenBetween(&n[0], &n[3], 4 * 9 + 1, 6), 0u);  // another kind
  // A walk whose end marker is never met stops at the end of the list.
  ScInstruction other{};
  EXPECT_EQ(scIsWrittenBetween(&n[0], &other, 4 * 9 + 3, 0), 1u);
  EXPECT_EQ(scIsWrittenBetween(&n[3], &other, 4 * 9 + 3, 0), 0u);
  // Sampling writes follow their write-mask nibble.
  ScInstruction s{};
  s.opcode = kScOpWritesDest | 0x1890;
  s.dst.reg = 4 * 2;
  s.extraComponents = 3;
  // The write mask is the high nibble: 0x4 enables z, so register 2 counts as written in z and not
  // in x, even though x is the destination's own component.
  s.componentFlags = 0x40;  // z only
  EXPECT_EQ(scIsWrittenBetween(&s, nullptr, 4 * 2 + 2, 0), 1u);
  EXPECT_EQ(scIsWrittenBetween(&s, nullptr, 4 * 2 + 0, 0), 0u);
}

// Supplies a program with one value table that tests fill by hand. The tables pointer is
// initialised from the program, so it has to stay declared after it.
struct ValueFixture : ::testing::Test {
  qmtest::ScTestCompile compile;
  std::unique_ptr<ScProgram> program{new ScProgram{}};
  ScValueTables* tables = &program->classTables[0];

  void SetUp() override {
    ASSERT_EQ(scCreateScratch(compile.state.get()), kScOk);
    compile.state->program = program.get();
    // A zeroed head would name value 0, so the buckets must be marked empty before the first
    // lookup.
    for (int32_t& h : tables->heads) h = kScNoIndex;
    program->curValueTable = &tables->values;
    // Chained, so the pointers to values stay good while more are added.
    ASSERT_EQ(scChunkedArrayInit(&tables->values.array, sizeof(ScValue), 16, compile.state.get(), 1),
              kScOk);
  }
  // Appends a value and links it at the front of its bucket. The indexes reported by the chained
  // array serve as the links.
  void add(uint32_t id, bool grouped = false, uint16_t group = 0) {
    uint32_t index = 0;
    auto* v = static_cast<ScValue*>(scChunkedArrayAppend(&tables->values.array, compile.state.get(), &index));
    ASSERT_NE(v, nullptr);
    *v = {};
    v->id = id;
    v->flags = grouped ? kScValueGrouped : 0;
    v->group = group;
    // This has to match the bucket choice of the query under test. Ordinary ids use their low
    // byte, so 29 and 285 share bucket 29. Indexable ids have the low byte masked off first and
    // therefore all land in bucket 0.
    const uint32_t bucket = (id >= kScIdIndexableBase ? id & ~0xFFu : id) & 0xFF;
    v->hashNext = tables->heads[bucket];
    tables->heads[bucket] = int32_t(index);
  }
};

TEST_F(ValueFixture, HasSingleValue) {
  EXPECT_EQ(scHasSingleValue(compile.state.get(), 4 * 7 + 1), 0u);  // no value
  add(4 * 7 + 1);
  // Shares the bucket but not the id, so it must be skipped and not counted.
  add(4 * 7 + 1 + 256);  // same bucket, other id
  EXPECT_EQ(scHasSingleValue(compile.state.get(), 4 * 7 + 1), 1u);
  add(4 * 7 + 1);
  // Two values of the same id are as much a no as none at all.
  EXPECT_EQ(scHasSingleValue(compile.state.get(), 4 * 7 + 1), 0u);
  // Indexable elements count the array's value and its grouped values.
  const uint32_t element = kScIdIndexableBase + 256 * 3 + 4 * 5 + 2;
  add(kScIdIndexableBase + 256 * 3);
  EXPECT_EQ(scHasSingleValue(compile.state.get(), element), 1u);
  // Belongs to group 3, the number of the same array. It counts against any element of that array,
  // although its own id names element 1, so the total becomes two.
  add(kScIdIndexableBase + 256 * 3 + 4, true, 3);
  EXPECT_EQ(scHasSingleValue(compile.state.get(), element), 0u);
}

TEST_F(ValueFixture, HasSingleValueStopsOnALoopedChain) {
  add(40);
  auto* v = static_cast<ScValue*>(scChunkedArrayAt(&tables->values.array, 0));
  // Without a limit the walk would meet this value forever. The answer is then 0, so a damaged
  // chain is not taken for a single value.
  v->hashNext = 0;  // points at itself
  EXPECT_EQ(scHasSingleValue(compile.state.get(), 40), 0u);
}

TEST_F(ValueFixture, IndexableTempsKeepASpareRecord) {
  ScCompileState* s = compile.state.get();
  EXPECT_EQ(scFindIndexableTemp(s, 0), nullptr);
  // The record at the count is a spare that the caller fills before the next call commits it. With
  // no records yet, there is nothing to commit and the call just allocates the first 16.
  ASSERT_EQ(scAddIndexableTemp(s), kScOk);  // first records, nothing committed
  EXPECT_EQ(program->indexableTempCount, 0u);
  EXPECT_EQ(program->indexableTempCapacity, 16u);
  for (uint32_t i = 0; i < 20; ++i) {
    // The spare must exist before it is written, so the count has to stay below the capacity after
    // each call.
    ASSERT_LT(program->indexableTempCount, program->indexableTempCapacity);
    // The array is reached through the program in each round, because growing it may move the
    // records.
    program->indexableTemps[program->indexableTempCount].regNumber = 100 + i;
    ASSERT_EQ(scAddIndexableTemp(s), kScOk);
  }
  EXPECT_EQ(program->indexableTempCount, 20u);
  // Twenty committed records and a spare need 21 places, so the first 16 have doubled once to 32.
  EXPECT_EQ(program->indexableTempCapacity, 32u);
  ASSERT_NE(scFindIndexableTemp(s, 100), nullptr);
  EXPECT_EQ(scFindIndexableTemp(s, 119)->regNumber, 119u);
  EXPECT_EQ(scFindIndexableTemp(s, 120), nullptr);  // the spare is not committed
  // Filling the spare does not publish it: the search stops at the count.
  program->indexableTemps[20].regNumber = 120;
  EXPECT_EQ(scFindIndexableTemp(s, 120), nullptr);
  scFree(&compile.host, program->indexableTemps);
}

TEST_F(ValueFixture, IndexableTempGrowthFailureCommitsNothing) {
  ScCompileState* s = compile.state.get();
  ASSERT_EQ(scAddIndexableTemp(s), kScOk);
  // Commits records 0 to 14, which leaves the sixteenth and last record as the spare.
  for (uint32_t i = 0; i < 15; ++i) {
    program->indexableTemps[i].regNumber = i;
    ASSERT_EQ(scAddIndexableTemp(s), kScOk);
  }
  ASSERT_EQ(program->indexableTempCount, 15u);  // the last record is the spare
  program->indexableTemps[15].regNumber = 15;
  compile.failFrom(1);
  // Committing the last record would leave no spare, so the array must grow first. When that
  // allocation fails, the count stays at 15, the capacity stays at 16, and the filled record is
  // not found by the search.
  EXPECT_EQ(scAddIndexableTemp(s), kScOutOfMemory);
  EXPECT_EQ(program->indexableTempCount, 15u);
  EXPECT_EQ(program->indexableTempCapacity, 16u);
  EXPECT_EQ(scFindIndexableTemp(s, 15), nullptr);
  compile.failFrom(0);
  scFree(&compile.host, program->indexableTemps);
}

}  // namespace
