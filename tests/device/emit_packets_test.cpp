// The register-write packets and address words that every state emitter
// writes: headers by block and index, the writers' words and cursor, and
// relocations and null patches as the stand-in receives them.
#include "device/emit_packets.h"

#include <gtest/gtest.h>

#include <vector>

#include "../platform/cm_fixture.h"

namespace {

// Checked at compile time, so both builders must stay constexpr, and the register count defaults
// to one. For 3.3 the block gives 3 << 10 = 0xC00 and the index 3 << 2 = 0xC, together 0xC0C; a
// masked write differs by bit 24.
static_assert(__glQ7ExcRegHeader(3, 3) == 0x30000c0cu);
static_assert(__glQ7ExcMaskedRegHeader(7, 14) == 0x31001c38u);

TEST(EmitPackets, HeadersByBlockIndexAndCount) {
  struct Case {
    uint32_t block, index, n;
    bool masked;
    uint32_t header;
  };
  // The count is stored less one from bit 16, so 18.24 with 8 registers has 7 there. The largest
  // values that fit are 63, 255 and 256; one more in each field wraps to 0 and leaves the bare
  // packet type.
  const Case cases[] = {
      {3, 3, 1, false, 0x30000c0cu},     {7, 14, 1, true, 0x31001c38u},
      {2, 6, 1, false, 0x30000818u},     {13, 36, 1, true, 0x31003490u},
      {12, 128, 2, false, 0x30013200u},  {18, 24, 8, true, 0x31074860u},
      {63, 255, 256, false, 0x30FFFFFCu}, {0, 0, 1, false, 0x30000000u},
      // Fields never spill into their neighbours.
      {64, 256, 257, false, 0x30000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.block << "." << c.index << " x" << c.n);
    EXPECT_EQ(c.masked ? __glQ7ExcMaskedRegHeader(c.block, c.index, c.n)
                       : __glQ7ExcRegHeader(c.block, c.index, c.n),
              c.header);
  }
}

TEST(EmitPackets, WritersAdvanceTheCursorOverExactlyTheirWords) {
  // The fill pattern makes a write past the last word visible: the calls below use 16 of the 32
  // words.
  std::vector<uint32_t> buffer(32, 0xDEADBEEFu);
  uint32_t* cursor = buffer.data();
  const uint32_t values[3] = {10, 11, 12};
  // Value and mask alternate, so the count of 2 given with this array means registers and consumes
  // four words.
  const uint32_t pairs[4] = {1, 3, 0x80, 0xFF};
  const uint32_t prepared[2] = {0xD0140000u, 0xD0180000u};
  __glQ7ExcWriteReg(cursor, 2, 6, 0x1000);
  __glQ7ExcWriteRegs(cursor, 13, 7, values, 3);
  __glQ7ExcWriteMaskedReg(cursor, 18, 33, 0, 0x30000000u);
  __glQ7ExcWriteMaskedRegs(cursor, 12, 224, pairs, 2);
  // Copied as they stand, with no header in front, since prepared words already form packets.
  __glQ7ExcCopyWords(cursor, prepared, 2);
  const std::vector<uint32_t> expected = {
      0x30000818u, 0x1000,                                   // 2.6
      0x3002341Cu, 10, 11, 12,                               // 13.7 .. 13.9
      0x31004884u, 0, 0x30000000u,                           // 18.33 masked
      0x31013380u, 1, 3, 0x80, 0xFF,                         // 12.224, 12.225 masked
      0xD0140000u, 0xD0180000u};
  ASSERT_EQ(cursor - buffer.data(), ptrdiff_t(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(buffer[i], expected[i]) << "word " << i;
  EXPECT_EQ(buffer[expected.size()], 0xDEADBEEFu);
}

class EmitRelocations : public cmtest::CmFixture {};

// An address with an allocation is relocated at its word with the type's
// patch id plus the index; without one the word is 0 with a null patch that
// also clears the patch id's entry. Both reach the kernel in the patch list.
TEST_F(EmitRelocations, AddressWordsCarryTheirRelocationOrNullPatch) {
  cmEnableAllocLookup(cm_, 0, 1);
  __SvcAllocation* vb = newAllocation();
  __SvcAllocation* target = newAllocation();
  CmPatchLookupEntry* table = cmGetActiveAllocTable(cm_);
  ASSERT_NE(table, nullptr);
  // Filled in beforehand so that the clearing can be observed; the later write to index 2 must
  // leave this neighbour empty.
  table[CilRelocationTypeTable[42] + 3].allocation = target;  // forgotten by the null patch

  // Three pairs of header and address word, with two allocations and three patches between them.
  uint32_t* p = begin(6, 2, 3);
  ASSERT_NE(p, nullptr);
  uint32_t* cursor = p;
  *cursor++ = __glQ7ExcRegHeader(12, 20);
  __glQ7ExcWriteAddress(cursor, cm_, vb, 0x4000, kEmitRead, 3, 5, 0x40);
  *cursor++ = __glQ7ExcRegHeader(9, 17);
  // Neither the address 0x5000 nor the offset 0x80 survives: the word and the patch's offset both
  // come out as 0.
  __glQ7ExcWriteAddress(cursor, cm_, nullptr, 0x5000, kEmitWrite, 42, 3, 0x80);
  *cursor++ = __glQ7ExcRegHeader(9, 15);
  // This word is 0 as well, so only its patch tells a relocated address of 0 from a null one.
  __glQ7ExcWriteAddress(cursor, cm_, target, 0, kEmitWrite, 42, 2, 0);
  ASSERT_EQ(cursor - p, 6);
  end(6);

  // Read before the flush, while the table stands as the writers left it.
  EXPECT_EQ(table[CilRelocationTypeTable[3] + 5].allocation, vb);
  EXPECT_EQ(table[CilRelocationTypeTable[3] + 5].offset, 0x40u);
  EXPECT_EQ(table[CilRelocationTypeTable[42] + 3].allocation, nullptr);
  EXPECT_EQ(table[CilRelocationTypeTable[42] + 2].allocation, target);

  ASSERT_EQ(cmFlush(cm_, 0), 0u);
  QmStandinSubmission s = submission(0);
  ASSERT_EQ(s.reason, uint32_t(QM_STANDIN_ACCEPTED));
  const uint32_t words[6] = {0x30003050u, 0x4000, 0x30002444u, 0, 0x3000243Cu, 0};
  // The submission starts with four prologue dwords, so command word i is dword 4 + i. The address
  // words 1, 3 and 5 are thus dwords 5, 7 and 9, which the patches' byte offsets count in fours.
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(s.dwords[4 + i], words[i]) << "word " << i;
  ASSERT_EQ(s.patchCount, 3u);
  const PatchLocation& read = s.patches[0];
  const PatchLocation& none = s.patches[1];
  const PatchLocation& write = s.patches[2];
  EXPECT_EQ(read.patchId, CilRelocationTypeTable[3] + 5);
  EXPECT_EQ(read.type, 3u);
  EXPECT_EQ(read.offset, 0x40u);
  EXPECT_EQ(read.byteOffset, 4u * 5);
  // A patch names its allocation by position in the submission's own list, where the access is
  // kept too: flags 0 for a read, 1 for a write.
  EXPECT_EQ(s.allocations[read.allocationIndex].handle, vb->kernelHandle);
  EXPECT_EQ(s.allocations[read.allocationIndex].flags, 0u);
  EXPECT_EQ(none.allocationIndex, 0u);
  EXPECT_EQ(none.patchId, CilRelocationTypeTable[42] + 3);
  EXPECT_EQ(none.type, 42u);
  EXPECT_EQ(none.offset, 0u);
  EXPECT_EQ(none.byteOffset, 4u * 7);
  EXPECT_EQ(write.patchId, CilRelocationTypeTable[42] + 2);
  EXPECT_EQ(write.byteOffset, 4u * 9);
  EXPECT_EQ(s.allocations[write.allocationIndex].handle, target->kernelHandle);
  EXPECT_EQ(s.allocations[write.allocationIndex].flags, 1u);
}

}  // namespace
