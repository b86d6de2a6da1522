// The initial register state on a device over the kernel-interface stand-in:
// the default block's size, what each family, chip and option changes in it,
// the shadow of register (13, 0), the stage memory addresses with their
// relocations (none in heap mode); the address blocks, the mode blocks and
// template pairs, the target preset row and the stage constant uploads.
#include "hwlayer/initial_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../platform/cm_fixture.h"
#include "control.h"
#include "cs_decoder.h"
#include "default_register_block.h"
#include "hwlayer/cache_flush.h"
#include "hwlayer/context_state.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/emit_services.h"
#include "hwlayer/engine2d.h"
#include "hwlayer/state_key.h"
#include "hwlayer/upload.h"
#include "platform/hwdevice.h"

namespace {

using Words = std::vector<uint32_t>;

class InitialStateTest : public cmtest::CmFixture {
 protected:
  void SetUp() override {
    CmFixture::SetUp();
    if (HasFatalFailure()) return;
    d_ = static_cast<HwDevice*>(calloc(1, sizeof(HwDevice)));
    d_->clientKind = 0x40000;
    d_->commandManager = cm_;
    d_->chipIdentity = identity_.data();
    __glQ7InitPacketTemplates(d_);
    __glQ7InitStageRecords(d_);
    __glQ7InitOverrideMask(d_);
    svcSetSubmitMode(d_, 0);
    cilInit2dTemplates(d_);
  }
  void TearDown() override {
    free(d_);
    CmFixture::TearDown();
  }

  // The block alone (no stage memory), in a buffer of the reserved size.
  Words block() {
    Words w(kCilInitialStateDwords, 0xCCCCCCCCu);
    uint32_t* p = w.data();
    EXPECT_EQ(cilBuildInitialState(d_, nullptr, nullptr, nullptr, &p), 0);
    w.resize(size_t(p - w.data()));
    return w;
  }
  // Index of the value behind a row's header.
  static size_t at(const Words& w, uint32_t header) {
    return size_t(std::find(w.begin(), w.end(), header) - w.begin()) + 1;
  }

  HwDevice* d_ = nullptr;
  std::vector<uint32_t> identity_ = std::vector<uint32_t>(kChipIdentityWords, 0);
  CilContextLimits limits_{};
};

TEST_F(InitialStateTest, TheDefaultBlockHasItsRowsAndDwords) {
  EXPECT_EQ(cilDefaultBlockRowCount(), 53u);
  EXPECT_EQ(cilDefaultBlockDwordCount(), 299u);
  EXPECT_EQ(cilGetInitialStateSize(), 351u);
  const Words w = block();
  EXPECT_EQ(w.size(), 299u);
  EXPECT_EQ(w.front(), 0x30000014u);
  EXPECT_EQ(w[at(w, 0x31003400u) - 2], 0x00060080u);            // row 20 behind row 19
  EXPECT_EQ(std::count(w.begin(), w.end(), 0xD0D02000u), 1);     // the state-sync word
  EXPECT_EQ(Words(w.end() - 17, w.end()).front(), 0x31071C4Cu);  // the last row: 8 masked
  EXPECT_EQ(d_->depthModeWord, 3u);
}

// Family 0x40000, every option 0 but four slices all enabled: the block as
// the hardware expects it, word for word.
TEST_F(InitialStateTest, TheDefaultBlockWordForWord) {
  limits_.units = 4;
  d_->hwLimits = &limits_;
  d_->options.Q7GDW_SliceEnableMask = ~0u;
  const Words want = qmtest::defaultRegisterBlock();
  const Words got = block();
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "dword " << i;
}

// Every difference from family 0x40000 with every option 0, and nothing else.
TEST_F(InitialStateTest, FamiliesChipsAndOptionsChangeOnlyTheirRows) {
  const Words base = block();
  ASSERT_EQ(base.size(), 299u);
  struct Change {
    uint32_t header, value;
  };
  struct Case {
    const char* name;
    std::function<void(HwDevice*, CilContextLimits*)> set;
    std::vector<Change> changes;
  };
  auto family = [](uint32_t f, uint32_t revision = 0) {
    return [=](HwDevice* d, CilContextLimits*) {
      d->clientKind = f;
      d->chipRevision = revision;
    };
  };
  const Case cases[] = {
      {"family 0x20000", family(0x20000),
       {{0x3000081C, ~0u}, {0x31003388, 1}, {0x31003C00, 0}, {0x31004010, 8}, {0x31000C00, 2},
        {0x31004800, 0x90000000}}},
      {"family 0x90001", family(0x90001),
       {{0x3000081C, ~0u}, {0x31003388, 1}, {0x31003C00, 0}, {0x31004010, 8}, {0x31000C00, 2},
        {0x31004800, 0x90000000}}},
      {"family 0x30000 keeps the depth mode",
       [](HwDevice* d, CilContextLimits*) {
         d->clientKind = 0x30000;
         d->depthModeWord = 1;
       },
       {{0x31000800, 1}, {0x3000081C, ~0u}, {0x31003388, 1}, {0x31003C00, 0}, {0x31004010, 0},
        {0x31000C00, 1}, {0x31004800, 0x90000000}}},
      {"family 0xA0000", family(0xA0000, 5),
       {{0x31000800, 1}, {0x3000081C, ~0u}, {0x31003C00, 0}, {0x31004010, 0}, {0x31000C00, 1}}},
      {"family 0xA0000 revision 12", family(0xA0000, 12),
       {{0x31000800, 1}, {0x3000081C, ~0u}, {0x31003C00, 0}, {0x31004010, 0}, {0x31000C00, 0}}},
      {"chip id 68", [](HwDevice* d, CilContextLimits*) { d->chipIdentity[0] = 68; },
       {{0x31003400, 0x81007210}, {0x31003800, 0x08700000}, {0x31004000, 0x0221C000},
        {0x31004400, 0x0021C000}, {0x31004800, 0x82000000}, {0x31005000, 0x08700000},
        {0x31005400, 0x08700000}}},
      {"chip id 66", [](HwDevice* d, CilContextLimits*) { d->chipIdentity[0] = 66; },
       {{0x31005800, 0x03C03008}}},
      {"counter mode: bits 4-6 only",
       [](HwDevice* d, CilContextLimits*) { d->options.Q7GDW_ILACounterMode = 0x7F; },
       {{0x30000000, 0xE}}},
      {"anti-lock and drain",
       [](HwDevice* d, CilContextLimits*) {
         d->options.Q7GDW_AntiLockForceKickoff = 3;
         d->options.Q7GDW_AntiLockTimeOut = 1;
         d->options.Q7GDW_AutoDrain = 1;
       },
       {{0x31003400, 0x8401F218}}},
      {"thread counts",
       [](HwDevice* d, CilContextLimits*) {
         d->options.Q7GDW_SsMaxThreads = 5;
         d->options.Q7GDW_AsMaxThreads = 0x7F;
         d->options.Q7GDW_PsMaxThreads = 0x85;
       },
       {{0x31004000, 0x020BC000}, {0x31004400, 0x00FFC000}, {0x31004800, 0x80A00000}}},
      {"end-of-pipe depth test",
       [](HwDevice* d, CilContextLimits*) { d->options.Q7GDW_ZL1EndPipe = 1; },
       {{0x31001020, 0x207}}},
      {"device flag", [](HwDevice* d, CilContextLimits*) { d->initialStateFlags = 1; },
       {{0x3000349C, 0x40000080}}},
      {"four slices, all enabled: the listed defaults",
       [](HwDevice* d, CilContextLimits* l) {
         l->units = 4;
         d->hwLimits = l;
         d->options.Q7GDW_SliceEnableMask = ~0u;
       },
       {{0x30006640, 0}, {0x31002800, 0x10200055}, {0x31001020, 0}}},
      {"six slices, some enabled",
       [](HwDevice* d, CilContextLimits* l) {
         l->units = 6;
         d->hwLimits = l;
         d->options.Q7GDW_SliceEnableMask = 0xED;  // bits above the six slices ignored
       },
       {{0x30006640, 2}, {0x31002800, 0x10200451}, {0x31001020, 2}}},
      {"anisotropic filter options",
       [](HwDevice* d, CilContextLimits*) {
         HwOptionBlock& o = d->options;
         o.Q7GDW_Enable_AF_TRI_Odd_Opt = o.Q7GDW_Enable_AF_BL_Odd_Opt = 1;
         o.Q7GDW_Enable_AF_TRI_Angle_Opt = o.Q7GDW_Enable_AF_TRI_Ratio_Opt = 1;
         o.Q7GDW_Enable_AF_BL_Angle_Opt = o.Q7GDW_Enable_AF_BL_Ratio_Opt = 1;
         o.Q7GDW_AF_TRI_Ratio_Quality_Level = 0xA;
         o.Q7GDW_AF_TRI_Angle_Quality_Level = 5;
         o.Q7GDW_AF_BL_Ratio_Quality_Level = 0xF;
         o.Q7GDW_AF_BL_ANGLE_Quality_Level = 2;
       },
       {{0x31005800, 0x000EC5A0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HwDevice* saved = static_cast<HwDevice*>(malloc(sizeof(HwDevice)));
    memcpy(saved, d_, sizeof(HwDevice));
    identity_[0] = 0;
    c.set(d_, &limits_);
    Words want = base;
    for (const Change& ch : c.changes) {
      const size_t i = at(base, ch.header);
      ASSERT_LT(i, base.size()) << std::hex << ch.header;
      want[i] = ch.value;
    }
    const Words got = block();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(got[i], want[i]) << "dword " << i << " behind 0x" << std::hex << got[i ? i - 1 : 0];
    memcpy(d_, saved, sizeof(HwDevice));
    free(saved);
  }
}

// Only the bits of row 20's value under both its mask and the update mask
// reach the shadow; the others keep their value.
TEST_F(InitialStateTest, TheShadowOfTheControlRegisterTakesTheUpdatedBits) {
  ASSERT_EQ(d_->regOverrideMask, 0x00018408u);  // bits 3, 10, 15, 16
  d_->regOverrideValue = 0xFFFFFFFFu;
  d_->options.Q7GDW_AntiLockForceKickoff = 1;
  d_->options.Q7GDW_AutoDrain = 1;
  block();
  EXPECT_EQ(d_->regOverrideValue, 0xFFFF7BFFu);  // bits 10 and 15 follow the value's zeros
  d_->regOverrideValue = 0;
  d_->regOverrideMask = 0xFFFFFFFFu;
  block();
  EXPECT_EQ(d_->regOverrideValue, 0x84017218u & 0xFFF1FFFFu);
}

// Behind the block: per stage its parameter and resource block addresses,
// each relocated with the stage record's types (a block without memory
// gives 0 with a null patch); heap mode writes the block only.
TEST_F(InitialStateTest, TheStageAddressPairsFollowTheBlockOutsideHeapMode) {
  CilStageMemory stages[3] = {};
  const uint32_t types[3] = {kProgramTypeVertex, kProgramTypeGeometry, kProgramTypePixel};
  __SvcAllocation* memory[3][2] = {};
  for (int s = 0; s < 3; ++s) {
    stages[s].programType = types[s];
    for (int k = 0; k < 2; ++k) {
      if (s == 1 && k == 1) continue;  // the geometry stage's resource block is missing
      memory[s][k] = newAllocation();
      memory[s][k]->gpuAddress = 0x100000u * uint32_t(2 * s + k + 1);
      (k ? stages[s].resourceBlock : stages[s].parameterBlock).allocation = memory[s][k];
    }
  }
  struct Want {
    uint32_t header, address, type;
  };
  const Want wants[6] = {
      {0x30003494, 0x100000, 7},  {0x30003498, 0x200000, 9},  {0x3000388C, 0x300000, 25},
      {0x30003890, 0, 27},        {0x30004888, 0x500000, 37}, {0x3000488C, 0x600000, 39},
  };

  uint32_t* const start = begin(kCilInitialStateDwords, 6, 6);
  ASSERT_NE(start, nullptr);
  uint32_t* p = start;
  ASSERT_EQ(cilBuildInitialState(d_, &stages[0], &stages[1], &stages[2], &p), 0);
  ASSERT_EQ(p - start, 311);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(start[299 + 2 * i], wants[i].header) << i;
    EXPECT_EQ(start[300 + 2 * i], wants[i].address) << i;
  }
  end(p - start);
  ASSERT_EQ(cmFlush(cm_, 0), 0u);
  QmStandinSubmission s = submission(qmStandinSubmissionCount() - 1);
  ASSERT_EQ(s.patchCount, 6u);
  const uint32_t base = uint32_t(start - engine().buffer);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const PatchLocation& patch = s.patches[i];
    EXPECT_EQ(patch.byteOffset, 4 * (base + 300 + 2 * i));
    EXPECT_EQ(patch.type, wants[i].type);
    EXPECT_EQ(patch.patchId, CilRelocationTypeTable[wants[i].type]);
    __SvcAllocation* a = memory[i / 2][i % 2];
    if (a) {
      EXPECT_EQ(s.allocations[patch.allocationIndex].handle, a->kernelHandle);
      EXPECT_EQ(s.allocations[patch.allocationIndex].flags, 0u);
    } else {
      EXPECT_EQ(patch.allocationIndex, 0u);
    }
  }

  d_->options.Q7GDW_BLOCKPOOL = 1;
  Words w(kCilInitialStateDwords);
  p = w.data();
  const uint32_t patches = engine().patchesUsed;
  ASSERT_EQ(cilBuildInitialState(d_, &stages[0], &stages[1], &stages[2], &p), 0);
  EXPECT_EQ(p - w.data(), 299);
  EXPECT_EQ(engine().patchesUsed, patches);
  EXPECT_EQ(cilBuildInitialState(d_, &stages[0], &stages[1], &stages[2], nullptr),
            int32_t(0x80000008u));
}

// Registers up to the last entry with an allocation: none 0, a resident one
// its address plus offset, one that is not resident 0 with a relocation.
TEST_F(InitialStateTest, AnAddressBlockEndsAtItsLastAllocation) {
  __SvcAllocation* resident = newAllocation();
  resident->gpuAddress = 0x40000000u;
  __SvcAllocation* away = newAllocation();
  enum Kind { None, Resident, Away };
  struct Case {
    const char* name;
    std::vector<Kind> entries;
    Words words;
    std::vector<uint32_t> relocated;  // entry indices
  };
  const Case cases[] = {
      {"null, resident, null", {None, Resident, None}, {0x30014808u, 0, 0x40000010u}, {}},
      {"away, null, resident, null, null",
       {Away, None, Resident, None, None},
       {0x30024808u, 0, 0, 0x40000020u},
       {0}},
      {"nothing allocated", {None, None, None}, {}, {}},
  };
  const uint32_t type = 41, first = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CmPatchLookupEntry* table = cmGetActiveAllocTable(cm_);
    ASSERT_NE(table, nullptr);
    for (size_t i = 0; i < 8; ++i) table[CilRelocationTypeTable[type] + first + i] = {};
    for (size_t i = 0; i < c.entries.size(); ++i)
      table[CilRelocationTypeTable[type] + first + i] = {
          c.entries[i] == Resident ? resident : c.entries[i] == Away ? away : nullptr,
          0x10 * i, 0};
    uint32_t* const start = begin(8, 4, 4);
    ASSERT_NE(start, nullptr);
    const uint32_t patches = engine().patchesUsed;
    uint32_t* p = cilEmitAddressBlock(d_, table, start, 18, 2, type, 1, first,
                                      uint32_t(c.entries.size()), 0);
    EXPECT_EQ(Words(start, p), c.words);
    ASSERT_EQ(engine().patchesUsed - patches, c.relocated.size());
    end(p - start);
  }
  ASSERT_EQ(cmFlush(cm_, 0), 0u);
  QmStandinSubmission s = submission(qmStandinSubmissionCount() - 1);
  ASSERT_EQ(s.patchCount, 1u);
  EXPECT_EQ(s.patches[0].type, type);
  EXPECT_EQ(s.patches[0].patchId, CilRelocationTypeTable[type] + first);
  EXPECT_EQ(s.allocations[s.patches[0].allocationIndex].handle, away->kernelHandle);
  EXPECT_EQ(s.allocations[s.patches[0].allocationIndex].flags, 1u);  // the block's access
}

TEST_F(InitialStateTest, ModeBlocksAndTemplatePairs) {
  cilInitContextTemplates(d_);
  struct Case {
    uint32_t mode;
    Words words;
    uint32_t recorded;
  };
  const Case cases[] = {
      {2, {0x3000400C, 2, 0x31004424, 2, 3, 0x31000C08, 1, 0x23}, 2},
      {4, {}, 2},  // the class without a block keeps the recorded mode
      {3, {0x3000400C, 3, 0x31004424, 3, 3, 0x31000C08, 0x22, 0x23}, 3},
      {0, {}, 3},
      {1, {0x3000400C, 1, 0x31004424, 1, 3, 0x31000C08, 0, 0x23}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    uint32_t buffer[10] = {};
    uint32_t* p = buffer;
    cilSelectModeBlock(d_, c.mode, &p);
    EXPECT_EQ(Words(buffer, p), c.words);
    EXPECT_EQ(d_->selectedMode, c.recorded);
  }

  uint32_t pairs[32];
  std::fill(std::begin(pairs), std::end(pairs), 0xEEEEEEEEu);
  cilInitDefaultTemplatePairs(nullptr, pairs);
  const Words want = {28, 28, 28, 28, 28, 28, 28, 28, 0x3100142C, 0, 2, 0x3100142C, 2, 2,
                      0x31001004, 8, 8, 0x31001004, 0, 8, 0xEEEEEEEEu};
  EXPECT_EQ(Words(pairs, pairs + 21), want);
}

// The preset row from the output image's byte 4, summary0 bits 6-7 and the
// key's depth-writes bit.
TEST_F(InitialStateTest, TheTargetPresetRowFollowsImageTemplateAndKey) {
  struct Case {
    uint8_t image4;
    uint32_t summary0;
    bool depthWrites;
    uint32_t row;
  };
  const Case cases[] = {
      {0, 0x3F, true, 0}, {1, 0xC0, true, 7}, {0, 0x40, false, 10}, {2, 0x80, false, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    uint8_t image[8] = {};
    image[4] = c.image4;
    CilStateKey key{};
    key.bytes[0] = c.depthWrites ? 0x20 : 0xDF;
    uint32_t got[64], want[64];
    uint32_t* p = got;
    uint32_t* q = want;
    const CilEngineFences fences = d_->fences;  // the preset's fence counts on
    EXPECT_EQ(cilEmitTargetPresetBlock(d_, &key, image, c.summary0, &p), 0u);
    d_->fences = fences;
    ASSERT_EQ(cilEmitPresetBlock(d_, c.row, &q), 0u);
    EXPECT_EQ(Words(got, p), Words(want, q));
  }
}

// Runs of owned float entries go up in one upload each; integer and boolean
// entries one by one; in the caller's command or one of its own.
TEST_F(InitialStateTest, StageConstantsUploadRunsOfOwnedEntries) {
  static uint8_t floats[16 * 256], integers[256], booleans[256];
  for (uint32_t i = 0; i < sizeof floats; ++i) floats[i] = uint8_t(i * 7 + i / 256);
  for (uint32_t i = 0; i < 256; ++i) integers[i] = uint8_t(i ^ 0x5A), booleans[i] = uint8_t(~i);
  CilStageConstants shader{};
  shader.ownBlocks = 1u << 0 | 1u << 3 | 1u << 16 | 1u << 17 | 1u << 20;  // bit 20 is no block
  shader.ownConstants[0] = 0x00E7;  // entries 0-2 and 5-7
  shader.ownConstants[3] = 0x8001;
  shader.ownConstants[5] = 0xFFFF;  // block 5 is not owned
  shader.ownConstants[16] = 0x0005;
  shader.ownConstants[17] = 0x8000;
  shader.constantCount = 3;
  shader.floatTables = floats;
  shader.integerTable = integers;
  shader.booleanTable = booleans;
  struct Want {
    const uint8_t* data;
    uint32_t sizeBits, offsetBits;
  };
  const std::vector<Want> wants = {
      {floats, 384, 0},           {floats + 80, 384, 640},         {floats + 768, 128, 6144},
      {floats + 1008, 128, 8064}, {integers, 32, 256 * 128},       {integers + 32, 32, 258 * 128},
      {booleans + 240, 128, 287 * 128},
  };
  // Each upload is one inline write of its CPU data into the constant memory
  // at its offset, then the three tail words.
  uint32_t written = 0;
  for (const Want& w : wants) written += kCil2dInlineDwords + w.sizeBits / 32 + kCil2dTailWords;
  const uint32_t kBase = 0x100;
  const CilSurfaceEntry constants{newAllocation(0, 16, 256), kBase, 0};
  auto decodeFlush = [&] {
    const int before = qmStandinSubmissionCount();
    EXPECT_EQ(cmFlush(cm_, 0), 0u);
    std::vector<CsPacket> out = csDecode(submission(before), before);
    EXPECT_EQ(csProblems(out), "") << csDump(out);
    return out;
  };
  auto check = [&](const std::vector<CsPacket>& packets, const CilUploadRequest& request) {
    const auto writes = csFind<Cs2d>(packets);
    ASSERT_EQ(writes.size(), wants.size()) << csDump(packets);
    for (size_t i = 0; i < wants.size(); ++i) {
      SCOPED_TRACE(i);
      const Cs2d& w = *writes[i];
      EXPECT_EQ(w.kind, Cs2dKind::Inline);
      const uint32_t dwords = wants[i].sizeBits / 32;
      ASSERT_EQ(w.data.size(), dwords);
      EXPECT_EQ(memcmp(w.data.data(), wants[i].data, dwords * 4), 0);
      EXPECT_EQ(w.width * w.height, dwords);
      ASSERT_TRUE(w.destination.patch.has_value());
      EXPECT_EQ(w.destination.patch->handle, mmGetAllocationHandle(constants.allocation));
      EXPECT_EQ(w.destination.address, w.destination.patch->offset + kBase);
      EXPECT_EQ(w.destination.patch->offset + 4 * w.x, wants[i].offsetBits / 8);
    }
    EXPECT_EQ(request.source, nullptr);
    EXPECT_TRUE(request.sourceFlags & kCilUploadSystemMemory);
  };
  d_->hw.dwordsAvailable = 8192;  // a begun buffer: the constants fit inline

  CilUploadRequest request{};
  request.destination = &constants;
  uint32_t* start = begin(512, 16, 32);
  ASSERT_NE(start, nullptr);
  uint32_t* p = start;
  EXPECT_EQ(cilEmitStageConstantBlock(d_, &shader, &request, &p), 0u);
  EXPECT_EQ(p - start, written);
  end(p - start);
  check(decodeFlush(), request);

  ASSERT_NE(begin(1), nullptr);  // the buffer is started
  end(0);
  uint32_t* const before = engine().cursor;
  EXPECT_EQ(cilEmitStageConstantBlock(d_, &shader, &request, nullptr), 0u);
  EXPECT_EQ(engine().requestedDwords, 50u * 3 + 64);
  EXPECT_EQ(engine().cursor - before, written);  // the command holds what was written
  check(decodeFlush(), request);

  // A failed upload ends the block with its status: below the inline limit
  // the data is staged, and the second staging allocation fails (in both
  // pools) after the first upload went out as a copy of its staging.
  d_->hw.dwordsAvailable = 8;
  start = begin(512, 16, 32);
  ASSERT_NE(start, nullptr);
  p = start;
  const int creates = qmStandinCallCount("qm_bo_create_resource");
  qmStandinFailAfter("qm_bo_create_resource", 1, 2);
  EXPECT_EQ(cilEmitStageConstantBlock(d_, &shader, &request, &p), 0x80000008u);
  qmStandinFailNext("qm_bo_create_resource", 0);
  EXPECT_EQ(qmStandinCallCount("qm_bo_create_resource") - creates, 3);
  EXPECT_EQ(p - start, kCil2dCopyDwords + kCil2dTailWords);
  end(p - start);
  const auto failed = decodeFlush();
  const auto copies = csFind<Cs2d>(failed);
  ASSERT_EQ(copies.size(), 1u) << csDump(failed);
  EXPECT_EQ(copies[0]->kind, Cs2dKind::Copy);
  EXPECT_EQ(request.source, nullptr);
  EXPECT_TRUE(request.sourceFlags & kCilUploadSystemMemory);

  // Nothing owned uploads nothing; without a command there is no block.
  shader.ownBlocks = 0;
  ASSERT_NE(begin(1), nullptr);
  end(0);
  uint32_t* const idle = engine().cursor;
  EXPECT_EQ(cilEmitStageConstantBlock(d_, &shader, &request, nullptr), 0u);
  EXPECT_EQ(engine().cursor, idle);
  d_->commandManager = nullptr;
  EXPECT_EQ(cilEmitStageConstantBlock(d_, &shader, &request, nullptr), 0x80000008u);
}

}  // namespace
