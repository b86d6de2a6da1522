// Stage resource tables, constant masks and the scratch buffer over the
// stand-in's command manager: what reaches video memory, the address
// register with its relocation, and the scratch sizes and size classes.
#include "hwlayer/stage_resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cs_decoder.h"
#include "fence_fixture.h"
#include "hwlayer/engine2d.h"
#include "hwlayer/context_state.h"
#include "hwlayer/stage_registers.h"
#include "platform/os.h"

namespace {

using synctest::Words;

constexpr uint64_t kMiB = 1024 * 1024;

// The data the inline writes of the packets carry into the allocation of
// `handle`, in order.
std::vector<uint8_t> inlineBytes(const std::vector<CsPacket>& packets, uint32_t handle) {
  std::vector<uint8_t> out;
  for (const Cs2d* p : csFind<Cs2d>(packets)) {
    if (!p->destination.patch || p->destination.patch->handle != handle) continue;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(p->data.data());
    out.insert(out.end(), b, b + 4 * p->data.size());
  }
  return out;
}

class StageResources : public synctest::StandinDevice {
 protected:
  void SetUp() override {
    StandinDevice::SetUp();
    __glQ7InitStageRecords(dev.get());
    cilInit2dTemplates(dev.get());
    dev->hw.dwordsAvailable = 8192;  // a begun buffer of 32 KiB
    objects_ = qmStandinObjectCount();
  }
  void TearDown() override {
    if (scratch.buffer.allocation) mmFreeResource(dev.get(), &scratch.buffer);
    if (stage.resourceTableBlock.allocation) mmFreeResource(dev.get(), &stage.resourceTableBlock);
    cilFreeSlotHeaps(dev.get());
    cmFlush(cm_, 0);
    EXPECT_EQ(qmStandinObjectCount(), objects_);
    StandinDevice::TearDown();
  }

  // The stage with a bound shader of the program type and a patterned table.
  void bindStage(uint32_t programType) {
    state.versionWord = programType << 16 | 0x0300;
    shader.compileState = &state;
    stage.programType = programType;
    stage.shader = &shader;
    stage.resourceTableHeapEntry = kCilNoHeapEntry;
    for (uint32_t i = 0; i < kCilResourceTableBytes; ++i) stage.resourceTable[i] = uint8_t(i ^ 0x5A);
  }
  std::vector<uint8_t> table() const {
    return std::vector<uint8_t>(stage.resourceTable, stage.resourceTable + kCilResourceTableBytes);
  }

  ScCompileState state{};
  HwShader shader{};
  CilStageMemory stage{};
  CilScratchRecord scratch{};
  int objects_ = 0;
};

// Without heap mode the table is uploaded into the stage's block and covered
// by a range; the address register of the stage (group = word 10, index =
// word 12 + 19) carries a relocation of the stage's type at patch index 19.
TEST_F(StageResources, TableUploadedAndAddressed) {
  struct Case {
    uint32_t programType;
    uint32_t header;  // 0x30000000 | group << 10 | index << 2
    uint32_t type;
  } cases[] = {{kProgramTypePixel, 0x3000485Cu, 41}, {kProgramTypeVertex, 0x30003468u, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.programType);
    bindStage(c.programType);
    MmResourceRequest request{};
    request.size = kCilResourceTableBytes;
    request.placementHint = 2;
    request.explicitKind = c.type;
    request.memory = &stage.resourceTableBlock;
    ASSERT_EQ(mmAllocResource(dev.get(), &request), 0u);
    int32_t status = -1;
    run([&](uint32_t** p) { status = cilEmitStageResourceTable(dev.get(), &stage, p); });
    EXPECT_EQ(status, 0);
    const int before = qmStandinSubmissionCount();
    ASSERT_EQ(cmFlush(cm_, 0), 0u);
    const auto packets = csDecodeAll(before);
    EXPECT_EQ(csProblems(packets), "") << csDump(packets);
    EXPECT_EQ(inlineBytes(packets, mmGetAllocationHandle(stage.resourceTableBlock.allocation)),
              table());
    const auto ranges = csFind<CsRange>(packets);
    ASSERT_EQ(ranges.size(), 1u) << csDump(packets);
    EXPECT_EQ(ranges[0]->header, 0xDAA00000u);
    EXPECT_EQ(ranges[0]->end - ranges[0]->start, 256u + 255);
    const auto writes = csFind<CsRegWrite>(packets);
    ASSERT_FALSE(writes.empty());
    const CsRegWrite* w = writes.back();
    EXPECT_EQ(w->words[0], c.header);
    ASSERT_TRUE(w->patches[0]);
    EXPECT_EQ(w->patches[0]->type, c.type);
    EXPECT_EQ(w->patches[0]->patchId, CilRelocationTypeTable[c.type] + 19);
    EXPECT_EQ(w->patches[0]->offset, 0u);
    EXPECT_EQ(w->patches[0]->handle, mmGetAllocationHandle(stage.resourceTableBlock.allocation));
    mmFreeResource(dev.get(), &stage.resourceTableBlock);
  }
}

// In heap mode each table takes a new slot of heap 2 (copied into the mapped
// heap), no range is written, and the address is the heap's at slot x 256.
TEST_F(StageResources, HeapModeTablesTakeHeapSlots) {
  dev->options.Q7GDW_BLOCKPOOL = 1;
  ASSERT_EQ(cilInitSlotHeapTables(dev.get()), 0);
  bindStage(kProgramTypePixel);
  stage.resourceTableHeapEntry = int32_t(cilReserveHeapEntry(dev.get(), 2, 1));
  ASSERT_NE(stage.resourceTableHeapEntry, kCilNoHeapEntry);
  cilMapSlotHeap(dev.get(), 2);
  CilSlotHeap* h = dev->hw.slotHeaps[1];
  ASSERT_EQ(h->mapped, 1u);
  std::vector<uint32_t> offsets;
  for (int i = 0; i < 2; ++i) {
    stage.resourceTable[0] = uint8_t(i + 1);
    const Words words =
        run([&](uint32_t** p) { EXPECT_EQ(cilEmitStageResourceTable(dev.get(), &stage, p), 0); });
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], 0x3000485Cu);
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].type, 41u);
    EXPECT_EQ(patches[0].offset % 256, 0u);
    EXPECT_EQ(words[1], patches[0].offset);
    EXPECT_EQ(memcmp(static_cast<uint8_t*>(h->mapping) + patches[0].offset, stage.resourceTable,
                     256),
              0);
    offsets.push_back(patches[0].offset);
  }
  EXPECT_NE(offsets[0], offsets[1]);
  flushCommands();
}

// Model 4: bit i of usedMask per used constant slot. Model 3: each read
// constant goes into allUsed and into ownConstants when the program defines
// it, else into storeConstants; the block masks follow.
TEST_F(StageResources, ConstantMasks) {
  shader.compileState = &state;
  state.versionWord = kScProgramPixel << 16 | 0x0400;
  state.constantSlots[0].used = 1;
  state.constantSlots[15].used = 1;
  EXPECT_EQ(cilComputeSamplerMasks(nullptr, &shader), 0u);
  EXPECT_EQ(shader.usedMask, 0x8001u);

  HwShader s3{};
  ScCompileState st{};
  s3.compileState = &st;
  st.versionWord = kScProgramVertex << 16 | 0x0300;
  st.floatMasks[0] = {{0x0000F00F, 0}, {0x0000000F, 0}};  // reads 0 and 3, defines 0
  st.floatMasks[5] = {{0, 0x00000010}, {0, 0}};            // reads 9
  st.floatMasks[6] = {{0, 0}, {0xF, 0}};                   // defines only: not read
  st.integerMasks = {{0x00000100, 0}, {0x00000100, 0}};    // reads and defines 2
  st.booleanMasks = {{0x00000010, 0}, {0, 0}};             // reads 1
  cilComputeSamplerMasks(nullptr, &s3);
  EXPECT_EQ(s3.allUsed[0], 0x0009u);
  EXPECT_EQ(s3.ownConstants[0], 0x0001u);
  EXPECT_EQ(s3.storeConstants[0], 0x0008u);
  EXPECT_EQ(s3.allUsed[5], 0x0200u);
  EXPECT_EQ(s3.storeConstants[5], 0x0200u);
  EXPECT_EQ(s3.allUsed[6], 0u);
  EXPECT_EQ(s3.ownConstants[6], 0u);
  EXPECT_EQ(s3.ownConstants[16], 0x0004u);
  EXPECT_EQ(s3.storeConstants[17], 0x0002u);
  EXPECT_EQ(s3.ownBlocks, 1u | 1u << 16);
  EXPECT_EQ(s3.storeBlocks, 1u | 1u << 5 | 1u << 17);
  EXPECT_EQ(s3.usedMask, s3.ownBlocks | s3.storeBlocks);
}

// The scratch size N x units x 64, at least 2 MiB << e, clamped in steps of
// 128 MiB, and its size class; 5,000,000 bytes x 16 units needs more than 32
// bits before the clamp.
TEST_F(StageResources, ScratchSizesAndClasses) {
  struct Case {
    uint32_t need, units;
    uint64_t bytes;  // 0: no buffer
    uint32_t value;
  } cases[] = {
      {0, 16, 0, 0x00500000},
      {64, 1, 2 * kMiB, 0x00500000},
      {40000, 16, 40960000, 0x00510000},
      {2000000, 16, 128 * kMiB, 0x00160000},
      {5000000, 16, 256 * kMiB, 0x00180000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.need);
    dev->shaderUnits = c.units;
    scratch.need = c.need;
    int32_t status = -1;
    const Words words =
        run([&](uint32_t** p) { status = cilSetupScratchBuffer(dev.get(), &scratch, p); });
    EXPECT_EQ(status, 0);
    const Words tail = {0x31003418u, c.value, 0x007F0000u};
    if (c.bytes == 0) {
      EXPECT_EQ(words, tail);
      EXPECT_EQ(scratch.buffer.allocation, nullptr);
      continue;
    }
    ASSERT_NE(scratch.buffer.allocation, nullptr);
    EXPECT_EQ(scratch.buffer.kind, 47u);
    EXPECT_GE(scratch.buffer.size, c.bytes);
    EXPECT_LT(scratch.buffer.size, c.bytes + 64 * 1024);
    ASSERT_EQ(words.size(), 5u);
    EXPECT_EQ(words[0], 0x30003404u);
    EXPECT_EQ(Words(words.begin() + 2, words.end()), tail);
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].type, 47u);
    EXPECT_EQ(patches[0].offset, 0u);
    // The next set-up fences the old buffer before it frees it.
    const int objects = qmStandinObjectCount();
    scratch.need = 0;
    run([&](uint32_t** p) { cilSetupScratchBuffer(dev.get(), &scratch, p); });
    EXPECT_EQ(scratch.buffer.allocation, nullptr);
    flushCommands();
    EXPECT_EQ(qmStandinObjectCount(), objects - 1);
  }
}

// A size that still needs more than 32 bits after the clamps fails as out of
// memory, and an allocation failure is returned; neither writes a register.
TEST_F(StageResources, ScratchFailuresWriteNothing) {
  dev->shaderUnits = 16;
  scratch.need = 0xFFFFFFFFu;
  int32_t status = 0;
  Words words = run([&](uint32_t** p) { status = cilSetupScratchBuffer(dev.get(), &scratch, p); });
  EXPECT_EQ(uint32_t(status), 0x80000002u);
  EXPECT_TRUE(words.empty());
  EXPECT_EQ(scratch.buffer.allocation, nullptr);

  scratch.need = 1000;
  qmStandinFailNext("qm_bo_create_resource", 1);
  words = run([&](uint32_t** p) { status = cilSetupScratchBuffer(dev.get(), &scratch, p); });
  EXPECT_LT(status, 0);
  EXPECT_TRUE(words.empty());
  EXPECT_EQ(scratch.buffer.allocation, nullptr);
  flushCommands();
}

}  // namespace
