// The shader stage groups on a hand-made hardware context: per stage the
// mode and register blocks, the code packet with its relocation, the GLSL
// constant buffers with the size registers, and the resource and sampler
// tables written in runs of inline buffer writes with a relocation per
// entry and the table address register.
#include "device/stage_groups.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "device/draw_steps.h"
#include "device/emit.h"
#include "device/emit_groups.h"
#include "device/emit_packets.h"
#include "device/resource_views.h"
#include "emit_group_fixture.h"
#include "hwlayer/context_state.h"
#include "hwlayer/emit_services.h"
#include "hwlayer/engine2d.h"
#include "hwlayer/stage_registers.h"
#include "gl/dirty.h"
#include "platform/os.h"
#include "sc_test_host.h"
#include "tex_fixture.h"
#include "token_asm.h"

namespace {

using emittest::Write;

constexpr uint32_t kStageBlocks[3] = {13, 14, 18};
uint32_t handleOf(const __SvcAllocation* a) { return a ? a->kernelHandle : 0; }

// A shader object with its compile state and current variant, zero-filled.
struct TestShader {
  HwShader shader{};
  ScCompileState state{};
  ScCompiledShader variant{};
  TestShader() {
    shader.compileState = &state;
    state.currentVariant = &variant;
  }
};

// Video memory of a buffer or texture: the resource record with one allocation.
struct TestMemory {
  CilAllocationRecord record{};
  CilResource resource{};
  HwResourceRecord holder{};
  void init(__SvcAllocation* a) {
    record.allocation = a;
    resource.allocations = &record;
    resource.allocationCount = 1;
    holder.resource = &resource;
  }
};

class StageGroupTest : public emittest::GroupFixture {
 protected:
  void SetUp() override {
    GroupFixture::SetUp();
    if (HasFatalFailure()) return;
    hwc->head.device.commandManager = cm_;
    cilInit2dTemplates(&hwc->head.device);
    __glQ7InitPacketTemplates(&hwc->head.device);
    for (int k = 0; k < 3; ++k) {
      hwc->stageTables.resourceTable[k].allocation = newAllocation();
      hwc->stageTables.samplerTable[k].allocation = newAllocation();
    }
    hwc->draw.vertexMode = hwc->draw.fragmentMode = kStageModeGlsl;
  }

  void bind(int k, HwShader* s) {
    HwShader** slot[3] = {&hwc->shaderValidation.vertexShader,
                          &hwc->shaderValidation.geometryShader,
                          &hwc->shaderValidation.pixelShader};
    *slot[k] = s;
  }
  uint16_t& stageBits(int k) {
    EmitDirtyState& d = hwc->emit.dirty;
    return k == 0 ? d.vertexStageBits : k == 1 ? d.geometryStageBits : d.pixelStageBits;
  }
  void runGroup(int k) {
    using Group = void (*)(GLContext*, HwContext*);
    static constexpr Group kGroups[3] = {__glQ7ExcEmitVertexStageGroup,
                                         __glQ7ExcEmitGeometryStageGroup,
                                         __glQ7ExcEmitPixelStageGroup};
    run([&] { kGroups[k](gc, hwc); });
  }
  __SvcAllocation* table(int k, bool sampler) {
    return sampler ? hwc->stageTables.samplerTable[k].allocation
                   : hwc->stageTables.resourceTable[k].allocation;
  }
  // A shader-resource view over new video memory whose table entry (view
  // descriptor words 2-5) is {tag, tag + 1, tag + 2, tag + 3}.
  HwResourceView* newView(uint32_t tag) {
    auto& m = memories_.emplace_back(std::make_unique<TestMemory>());
    m->init(newAllocation());
    auto& v = views_.emplace_back(std::make_unique<HwResourceView>());
    v->viewType = kHwViewShaderResource;
    v->resource = &m->resource;
    for (uint32_t i = 0; i < 4; ++i) v->srv.descriptor[2 + i] = tag + i;
    return v.get();
  }
  // The buffer writes of the last run, and each one's byte offset in its table.
  std::vector<const Cs2d*> bufferWrites() const {
    std::vector<const Cs2d*> out;
    for (const Cs2d* p : csFind<Cs2d>(packets))
      if (p->kind == Cs2dKind::BufferWrite) out.push_back(p);
    return out;
  }
  // The inline uploads of the last run (CPU data), and where each lands.
  std::vector<const Cs2d*> inlineWrites() const {
    std::vector<const Cs2d*> out;
    for (const Cs2d* p : csFind<Cs2d>(packets))
      if (p->kind == Cs2dKind::Inline) out.push_back(p);
    return out;
  }
  static uint32_t inlineOffset(const Cs2d* p) {
    return (p->destination.patch ? p->destination.patch->offset : 0) + 4 * p->x;
  }
  static uint32_t tableOffset(const Cs2d* p) {
    return (p->destination.patch ? p->destination.patch->offset : 0) + p->words[15] * 4;
  }
  const CsRegWrite* reg(uint32_t block, uint32_t index) const {
    for (const CsRegWrite* w : writes())
      if (w->block == block && w->index == index) return w;
    return nullptr;
  }

  std::vector<std::unique_ptr<TestMemory>> memories_;
  std::vector<std::unique_ptr<HwResourceView>> views_;
};

// ---- blocks and code ------------------------------------------------------------------

// Per stage: the mode block of the current index, the register block as long
// as the shader says (the geometry stage's fixed at 15 words), and the code
// packet with the code's address and relocation at its address word.
TEST_F(StageGroupTest, BlocksAndCodePacketOfEachStage) {
  struct Case {
    int stage;
    uint32_t block, codeWords, addressWord, codeType;
  };
  const Case cases[] = {{0, 13, 7, 4, 6}, {1, 14, 7, 4, 24}, {2, 18, 35, 10, 36}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    TestShader t;
    CilStageMemory& s = hwc->stages[c.stage];
    s.modeBlocks[1][0] = __glQ7ExcMaskedRegHeader(c.block, 0);
    s.modeBlocks[1][1] = 0x80000000u;
    s.modeBlocks[1][2] = 0x80000000u;
    s.blockB = s.modeBlocks[1];
    s.blockBWords = 3;
    s.geometryBlocks[1][0] = __glQ7ExcMaskedRegHeader(2, 0);
    s.geometryBlocks[1][1] = 2;
    s.geometryBlocks[1][2] = 2;
    hwc->shaderValidation.vertexModeIndex = hwc->shaderValidation.pixelModeIndex = 1;
    hwc->shaderValidation.geometryActive = 1;
    // Register block: one write of as many registers as fill it.
    const uint32_t regWords = c.stage == 1 ? 15 : 6;
    t.shader.block[0] = __glQ7ExcRegHeader(c.block, 100, regWords - 1);
    for (uint32_t i = 1; i < regWords; ++i) t.shader.block[i] = 0x100 + i;
    t.shader.block[regWords] = 0xDEADBEEFu;  // past the block
    t.shader.blockLength = c.stage == 2 ? regWords : regWords * 4;
    // Code packet: a write of the address register and the code pair last,
    // writes of one register before and after it.
    uint32_t* b = t.variant.stageBlock;
    uint32_t w = 0;
    for (; w + 3 <= c.addressWord - 1; w += 3) {
      b[w] = __glQ7ExcMaskedRegHeader(c.block, 200 + w);
      b[w + 1] = w;
      b[w + 2] = 0xFF;
    }
    ASSERT_EQ(w, c.addressWord - 1);
    b[w] = __glQ7ExcRegHeader(c.block, 2, 3);
    b[c.addressWord] = 0xBAD0BAD0u;  // replaced by the code's address
    b[c.addressWord + 1] = 0xC0DE0001u;
    b[c.addressWord + 2] = 0xC0DE0002u;
    for (w = c.addressWord + 3; w + 2 <= c.codeWords; w += 2) {
      b[w] = __glQ7ExcRegHeader(c.block, 210 + w);
      b[w + 1] = w;
    }
    ASSERT_EQ(w, c.codeWords);
    t.variant.codeAllocation.allocation = newAllocation();
    bind(c.stage, &t.shader);
    stageBits(c.stage) = kEmitStageModeBlock | kEmitStageRegisters | kEmitStageCodeAddress;

    runGroup(c.stage);
    const auto got = writes();
    ASSERT_GE(got.size(), 3u) << csDump(packets);
    EXPECT_EQ(got[0]->block, c.block);
    EXPECT_TRUE(got[0]->masked);
    size_t i = 1;
    if (c.stage == 1) {
      EXPECT_EQ(got[1]->block, 2u);  // the geometry stage's extra block
      ++i;
    }
    ASSERT_LT(i, got.size());
    EXPECT_EQ(got[i]->index, 100u);
    EXPECT_EQ(got[i]->count, regWords - 1);
    // The address write, found by its register, carries the code relocation.
    const CsRegWrite* code = reg(c.block, 2);
    ASSERT_NE(code, nullptr) << csDump(packets);
    const uint32_t address = uint32_t(mmGetAllocationAddress(t.variant.codeAllocation.allocation));
    EXPECT_EQ(code->values, (std::vector<uint32_t>{address, 0xC0DE0001u, 0xC0DE0002u}));
    ASSERT_TRUE(code->patches[0].has_value());
    EXPECT_EQ(code->patches[0]->type, c.codeType);
    EXPECT_FALSE(code->patches[0]->null());
    EXPECT_FALSE(code->patches[0]->write);
    EXPECT_EQ(stageBits(c.stage), 0u);
    bind(c.stage, nullptr);
  }
}

// The geometry group stops after its mode block without a geometry shader;
// the vertex group of a fixed-function program writes no tables; the pixel
// group writes its resource table address even with nothing dirty.
TEST_F(StageGroupTest, WhichGroupsWriteTheirTables) {
  hwc->emit.resources.stages[0].present = 1;
  hwc->emit.dirty.unitResourceMask = 1;
  hwc->draw.vertexMode = 1;
  runGroup(0);
  EXPECT_EQ(written, 0u);

  hwc->emit.dirty.geometryStageBits = kEmitStageRegisters | kEmitStageCodeAddress;
  runGroup(1);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(hwc->emit.dirty.geometryStageBits, 0u);

  hwc->draw.fragmentMode = 1;
  runGroup(2);
  expectWrites({{18, 34, {0}}});
  ASSERT_TRUE(writes()[0]->patches[0].has_value());
  EXPECT_EQ(writes()[0]->patches[0]->type, 37u);
}

// ---- constant buffers -----------------------------------------------------------------

// The immediate block (slot 15) is written whenever the shader uses it; the
// uniform-buffer slots only when forced or selected. Sizes are the slot's
// own or the bound buffer's / 16, one halfword of size - 1 per slot.
TEST_F(StageGroupTest, ConstantBuffersAndSizeRegisters) {
  TestShader t;
  t.shader.usedMask = 1u << 0 | 1u << 3 | 1u << 15;
  t.state.constantSlots[0] = {1, 0, nullptr, {}, 0};   // the buffer's size
  t.state.constantSlots[3] = {1, 10, nullptr, {}, 0};
  t.state.constantSlots[5] = {1, 4, nullptr, {}, 0};   // bound, but not in the used mask
  t.state.constantSlots[15] = {1, 2, nullptr, {}, 0};
  t.state.constantSlots[15].resource.allocation = newAllocation();
  TestMemory m[3];
  HwBuffer buffers[3] = {};
  for (int i = 0; i < 3; ++i) {
    m[i].init(newAllocation());
    buffers[i].holder = &m[i].holder;
    buffers[i].size = 64;
  }
  struct Case {
    int stage;
    uint16_t bits, selected;
    std::vector<uint32_t> slots;
  };
  const Case cases[] = {
      {0, kEmitStageRegisters, 0, {0, 3, 15}},
      {0, 0, 1u << 3, {3, 15}},
      {1, kEmitStageRegisters, 0, {0, 3, 15}},
      {2, 0, 1u << 0 | 1u << 5, {0, 15}},
  };
  const uint32_t* blocks = kStageBlocks;
  const uint32_t bases[3] = {7, 5, 4}, types[3] = {11, 29, 41};
  const uint32_t sizeRegs[3] = {27, 25, 24}, usedRegs[3] = {35, 33, 32};
  const uint32_t sizes[16] = {4, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stage " << c.stage << " bits " << c.bits);
    memset(hwc->stageTables.uniformBuffers, 0, sizeof hwc->stageTables.uniformBuffers);
    hwc->stageTables.uniformBuffers[c.stage][0] = &buffers[0];
    hwc->stageTables.uniformBuffers[c.stage][3] = &buffers[1];
    hwc->stageTables.uniformBuffers[c.stage][5] = &buffers[2];
    bind(c.stage, &t.shader);
    stageBits(c.stage) = c.bits;
    (c.stage == 0 ? hwc->emit.dirty.vertexConstantSlots
                  : c.stage == 1 ? hwc->emit.dirty.geometryConstantSlots
                                 : hwc->emit.dirty.pixelConstantSlots) = c.selected;
    runGroup(c.stage);
    const uint32_t blk = blocks[c.stage];
    std::vector<Write> want;
    std::vector<uint32_t> pairs(16, 0);
    for (uint32_t s : c.slots) {
      want.push_back({blk, bases[c.stage] + s, {0}});
      pairs[2 * (s / 2)] |= (sizes[s] - 1) << 16 * (s % 2);
      pairs[2 * (s / 2) + 1] |= 0xFFFFu << 16 * (s % 2);
    }
    std::vector<uint32_t> values, masks;
    for (uint32_t r = 0; r < 8; ++r) values.push_back(pairs[2 * r]), masks.push_back(pairs[2 * r + 1]);
    want.push_back({blk, sizeRegs[c.stage], values, masks});
    want.push_back({blk, usedRegs[c.stage], {t.shader.usedMask}});
    // The pixel stage's resource table address follows (forced or not: its mask is 0).
    std::vector<const CsRegWrite*> got = writes();
    if (c.stage == 2 && !got.empty() && got.back()->index == 34) got.pop_back();
    ASSERT_EQ(got.size(), want.size()) << csDump(packets);
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i]->index, want[i].index) << i;
      if (!want[i].masks.empty()) {
        EXPECT_EQ(got[i]->values, want[i].values);
        EXPECT_EQ(got[i]->masks, want[i].masks);
      } else if (i < c.slots.size()) {
        ASSERT_TRUE(got[i]->patches[0].has_value());
        EXPECT_EQ(got[i]->patches[0]->type, types[c.stage]);
        EXPECT_EQ(got[i]->patches[0]->patchId, CilRelocationTypeTable[types[c.stage]] + c.slots[i]);
      } else {
        EXPECT_EQ(got[i]->values, want[i].values);
      }
    }
    // Each buffer's range packet comes first, over size x 16 bytes (+255).
    const auto ranges = csFind<CsRange>(packets);
    ASSERT_EQ(ranges.size(), c.slots.size());
    for (size_t i = 0; i < ranges.size(); ++i)
      EXPECT_EQ(ranges[i]->end - ranges[i]->start, sizes[c.slots[i]] * 16 + 255);
    bind(c.stage, nullptr);
  }
}

// The texture-size table: one entry per size-queried slot at its table
// index, {w, h, d or layers, levels} of the slot's unit's view by the view's
// kind and from its first level; a slot without a view, an index past the
// table or a slot outside the mask leave zeros. The table is addressed as
// constant slot 17 with the stage's constant relocation.
TEST_F(StageGroupTest, TextureSizeTableByViewKind) {
  hwc->head.device.hw.dwordsAvailable = 4096;
  struct Case {
    uint32_t kind, levels, slices, firstLevel;
    std::vector<uint32_t> want;
  };
  // The resource: 64 x 32 x 16 with 4 levels.
  const Case cases[] = {
      {2, 4, 1, 0, {64, 0, 0, 4}},   {5, 3, 1, 1, {32, 16, 8, 3}}, {6, 4, 1, 2, {16, 8, 0, 4}},
      {7, 4, 6, 0, {64, 6, 0, 4}},   {9, 1, 12, 0, {64, 32, 12, 1}}, {3, 2, 1, 0, {64, 32, 0, 2}},
      {12, 4, 1, 0, {0, 0, 0, 4}},   {5, 1, 1, 3, {8, 4, 2, 1}},
  };
  TestMemory m;
  m.init(newAllocation());
  m.resource.width = 64, m.resource.height = 32, m.resource.depth = 16, m.resource.levelCount = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TestShader t;
    t.shader.usedMask = 0;
    t.state.constantSlots[17].used = 1;
    t.variant.samplerSlotMask = 0b1011;
    std::fill(std::begin(t.variant.sizeTableIndex), std::end(t.variant.sizeTableIndex), kScNoSizeEntry);
    t.variant.sizeTableIndex[0] = 2;       // the view
    t.variant.sizeTableIndex[1] = 4;       // no view on its unit: zeros
    t.variant.sizeTableIndex[2] = 3;       // not in the mask
    t.variant.sizeTableIndex[3] = 6 * 16;  // past the table: skipped
    t.variant.sizeCountA = 1;              // 5a + b + 5 = 10 entries
    bind(2, &t.shader);
    EmitStageResources& r = hwc->emit.resources.stages[2];
    r = {};
    r.present = r.hasMap = 1;
    r.highestSlot = 3;
    const uint8_t units[4] = {6, 7, 6, 6};
    memcpy(r.unitOfSlot, units, sizeof units);
    HwResourceView view{};
    view.resource = &m.resource;
    view.viewKind = c.kind;
    view.viewLevels = c.levels;
    view.sliceCount = c.slices;
    view.subresource = c.firstLevel;
    hwc->emit.resources.views[6] = &view;
    hwc->emit.resources.views[7] = nullptr;
    stageBits(2) = kEmitStageRegisters;

    runGroup(2);
    const uint32_t* table = hwc->stageTables.sizeTable[2];
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(hwc->stageTables.sizeTableEntries[2], 10u);
    EXPECT_EQ(std::vector<uint32_t>(table + 8, table + 12), c.want);
    for (uint32_t e : {0u, 1u, 3u, 4u, 5u, 6u, 7u, 8u, 9u})
      EXPECT_EQ(std::vector<uint32_t>(table + 4 * e, table + 4 * e + 4), std::vector<uint32_t>(4, 0))
          << e;
    const MmMemoryFields& memory = hwc->stageTables.sizeTableMemory[2];
    const CsRegWrite* address = reg(18, 4 + 17);
    ASSERT_NE(address, nullptr) << csDump(packets);
    ASSERT_TRUE(address->patches[0].has_value());
    EXPECT_EQ(address->patches[0]->type, 41u);
    EXPECT_EQ(address->patches[0]->handle, handleOf(memory.allocation));
    bool uploaded = false;
    for (const Cs2d* w : inlineWrites())
      uploaded |= w->destination.patch && w->destination.patch->handle == handleOf(memory.allocation) &&
                  std::vector<uint32_t>(w->data.begin() + 8, w->data.begin() + 12) == c.want;
    EXPECT_TRUE(uploaded) << csDump(packets);
    hwc->emit.resources.views[6] = nullptr;
    r = {};
    bind(2, nullptr);
  }
  HwStageTables& st = hwc->stageTables;
  osFreeMem(st.sizeTable[2]);
  mmFreeResource(&hwc->head.device, &st.sizeTableMemory[2]);
  st.sizeTable[2] = nullptr;
}

// The back end's layout of buffer 17 and this writer agree: a compiled
// program that asks the size of t3, its second declared view, has its
// slot-3 view's sizes written at the element its code reads, in a table that
// spans the program's whole layout (2 views: 2 + 9 elements).
TEST_F(StageGroupTest, ACompiledSizeQueryFindsItsViewAtItsElement) {
  hwc->head.device.hw.dwordsAvailable = 4096;
  std::vector<uint32_t> tokens;
  std::string error;
  ASSERT_TRUE(qmtest::assembleTokens(
      "ps_4_0\ndcl_resource t0, texture2d, float\ndcl_resource t3, texture2d, float\n"
      "dcl_output o0.xyzw\ndcl_temps 1\nresinfo r0.xyzw, l(0), t3.xyzw\n"
      "mov o0.xyzw, r0.xyzw\nret\n",
      &tokens, &error))
      << error;
  TestShader t;
  {
    qmtest::ScTestCompile c(tokens[0]);
    ASSERT_GE(c.compileTokens(tokens, &t.variant), 0);
    t.state.constantSlots[kScSizeTableSlot] = c.state->constantSlots[kScSizeTableSlot];
    c.releaseCompile(&t.variant);
  }
  ASSERT_EQ(t.variant.samplerSlotMask, 1u << 3);
  const uint32_t element = t.variant.sizeTableIndex[3];
  ASSERT_EQ(element, 1u);
  t.state.versionWord = kProgramTypePixel << 16 | 0x0400;
  t.variant.compileState = &t.state;
  bind(2, &t.shader);
  EmitStageResources& r = hwc->emit.resources.stages[2];
  r = {};
  r.present = r.hasMap = 1;
  r.highestSlot = 3;
  const uint8_t units[4] = {9, 9, 9, 5};
  memcpy(r.unitOfSlot, units, sizeof units);
  TestMemory m;
  m.init(newAllocation());
  m.resource.width = 48, m.resource.height = 20, m.resource.depth = 1, m.resource.levelCount = 3;
  HwResourceView view{};
  view.resource = &m.resource;
  view.viewKind = 6;
  view.viewLevels = 3;
  view.sliceCount = 1;
  hwc->emit.resources.views[5] = &view;
  hwc->emit.resources.views[9] = nullptr;
  stageBits(2) = kEmitStageRegisters;

  runGroup(2);
  ASSERT_EQ(hwc->stageTables.sizeTableEntries[2], 2u + 9u);
  const uint32_t* table = hwc->stageTables.sizeTable[2];
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(table + 4 * element, table + 4 * element + 4),
            (std::vector<uint32_t>{48, 20, 0, 3}));
  EXPECT_NE(reg(18, 4 + kScSizeTableSlot), nullptr) << "the table's address" << csDump(packets);
  bind(2, nullptr);
  t.variant.compileState = nullptr;
  HwStageTables& st = hwc->stageTables;
  osFreeMem(st.sizeTable[2]);
  mmFreeResource(&hwc->head.device, &st.sizeTableMemory[2]);
  st.sizeTable[2] = nullptr;
  st.sizeTableEntries[2] = 0;
}

// ---- constants of fixed-function and assembly programs -------------------------------

// Without heaps: per block one upload into the stage's constant store for
// each run of consecutive lines the program reads of those changed (of all
// it reads when forced), then the block's range and address. Only the lines
// uploaded stop being changed; the stage's control write is dropped and its
// fence noted.
TEST_F(StageGroupTest, NonGlslConstantsGoToTheStageConstantStore) {
  hwc->head.device.hw.dwordsAvailable = 4096;  // uploads written inline
  struct Case {
    int stage;
    uint16_t bits;
    uint32_t block;
    uint16_t changed, used;
    std::vector<std::pair<uint32_t, uint32_t>> runs;  // first line, lines; none: nothing uploaded
    uint16_t changedAfter;
  };
  const Case cases[] = {
      {0, kEmitStageConstants, 1, 0x6005, 0x7FFC, {{2, 1}, {13, 2}}, 0x0001},
      {2, kEmitStageConstants, 4, 0x0100, 0x0100, {{8, 1}}, 0},
      {2, kEmitStageConstants, 2, 0x00F0, 0x0F00, {}, 0x00F0},  // changed, not read
      {0, kEmitStageRegisters, 3, 0x0000, 0x0030, {{4, 2}}, 0},  // forced: every read line
      {2, 0, 5, 0xFFFF, 0xFFFF, {}, 0xFFFF},                     // nothing asked
  };
  const uint32_t bases[3] = {7, 5, 4}, types[3] = {11, 29, 41};
  hwc->draw.vertexMode = hwc->draw.fragmentMode = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stage << " block " << c.block);
    TestShader t;
    t.shader.storeConstants[c.block] = c.used;
    t.shader.storeBlocks = 1u << c.block;
    bind(c.stage, &t.shader);
    CilStageMemory& memory = hwc->stages[c.stage];
    memory.constantStore.allocation = newAllocation(0, 64, 64);  // room for every block
    memory.constantOffsets[0] = 0x40;
    HwConstantStore& store = hwc->stageTables.constants[c.stage == 2];
    store = {};
    for (uint32_t i = 0; i < 256; ++i) store.lines[i][0] = float(i);
    store.changedLines[c.block] = c.changed;
    hwc->shaderValidation.clipPlaneChanged = 0;
    hwc->head.device.stageControlPending = kHwStageControlVertexPending | kHwStageControlPixelPending;
    hwc->hazards.vertexFenceNote = hwc->hazards.pixelFenceNote = 0;
    stageBits(c.stage) = c.bits;

    runGroup(c.stage);
    EXPECT_EQ(store.changedLines[c.block], c.changedAfter);
    const auto uploads = inlineWrites();
    const uint32_t handle = handleOf(memory.constantStore.allocation);
    if (c.runs.empty()) {
      EXPECT_TRUE(uploads.empty()) << csDump(packets);
      EXPECT_EQ(reg(kStageBlocks[c.stage], bases[c.stage] + c.block), nullptr);
    } else {
      ASSERT_EQ(uploads.size(), c.runs.size()) << csDump(packets);
      for (size_t u = 0; u < c.runs.size(); ++u) {
        const auto [firstLine, lines] = c.runs[u];
        ASSERT_TRUE(uploads[u]->destination.patch.has_value());
        EXPECT_EQ(uploads[u]->destination.patch->handle, handle);
        const uint32_t line = 16 * c.block + firstLine;
        EXPECT_EQ(inlineOffset(uploads[u]), 0x40 + 16 * line);
        ASSERT_EQ(uploads[u]->data.size(), 4 * lines);
        for (uint32_t i = 0; i < lines; ++i) {
          float v;
          memcpy(&v, &uploads[u]->data[4 * i], 4);
          EXPECT_EQ(v, float(line + i));
        }
      }
      const CsRegWrite* address = reg(kStageBlocks[c.stage], bases[c.stage] + c.block);
      ASSERT_NE(address, nullptr) << csDump(packets);
      ASSERT_TRUE(address->patches[0].has_value());
      EXPECT_EQ(address->patches[0]->type, types[c.stage]);
      EXPECT_EQ(address->patches[0]->handle, handle);
      EXPECT_EQ(address->values[0], uint32_t(mmGetAllocationAddress(memory.constantStore.allocation)) +
                                        256 * c.block + 0x40);
      EXPECT_EQ(csFind<CsRange>(packets).size(), 1u);
    }
    const bool ran = c.bits != 0;
    const uint32_t pending = c.stage == 0 ? kHwStageControlVertexPending : kHwStageControlPixelPending;
    EXPECT_EQ((hwc->head.device.stageControlPending & pending) == 0, ran);
    EXPECT_EQ((c.stage == 0 ? hwc->hazards.vertexFenceNote : hwc->hazards.pixelFenceNote) != 0, ran);
    bind(c.stage, nullptr);
  }
}

// The emission's own constants join the stores as the constants go out: a
// changed clip plane the vertex variant clips by into the vertex store (its
// changed bits cleared, the stage-code bit kept), a rectangle texture's size
// constant into the pixel store at the line its sampler's coordinates are
// scaled by. Once the variant no longer clips by the plane, its line takes
// the constant file's value back for a program that binds it.
TEST_F(StageGroupTest, ClipPlanesAndRectangleSizesJoinTheConstantStores) {
  hwc->head.device.hw.dwordsAvailable = 4096;  // uploads written inline
  hwc->draw.vertexMode = hwc->draw.fragmentMode = 1;
  TestShader vs, ps;
  // Unit 5's size goes to the float constant through which compiled code
  // scales the coordinates of sampler 5.
  const uint32_t clipLine = kHwClipPlaneFirstLine + 1, rectLine = kScSamplerScaleConstant + 5;
  vs.variant.clipPresent = 1;
  vs.variant.vertexKey[0] = 0x40 | 1u << 1;  // clips by plane 1
  ps.shader.storeConstants[rectLine / 16] = uint16_t(1u << rectLine % 16);
  bind(0, &vs.shader);
  bind(2, &ps.shader);
  for (int k : {0, 2}) hwc->stages[k].constantStore.allocation = newAllocation(0, 64, 64);
  const float plane[4] = {1, -2, 3.5f, 4};
  memcpy(hwc->unitTranslation.clipPlanes[1].plane, plane, sizeof plane);
  hwc->shaderValidation.clipPlaneChanged = uint16_t(3u << 3 | 1u << 13);
  const float size[4] = {0.25f, 0.125f, 0, 1};
  memcpy(hwc->unitTranslation.rectangleSizes[5], size, sizeof size);
  hwc->unitTranslation.rectangleSizeLines = 1ull << 5;

  struct Case {
    int stage;
    uint32_t line;
    const float* value;
  };
  for (const Case& c : {Case{0, clipLine, plane}, Case{2, rectLine, size}}) {
    SCOPED_TRACE(c.stage);
    stageBits(c.stage) = kEmitStageConstants;
    runGroup(c.stage);
    const HwConstantStore& store = hwc->stageTables.constants[c.stage == 2];
    EXPECT_EQ(memcmp(store.lines[c.line], c.value, 16), 0);
    EXPECT_EQ(store.changedLines[c.line / 16], 0u);
    const auto uploads = inlineWrites();
    ASSERT_EQ(uploads.size(), 1u) << csDump(packets);
    ASSERT_EQ(uploads[0]->data.size(), 4u);
    EXPECT_EQ(memcmp(uploads[0]->data.data(), c.value, 16), 0);
  }
  EXPECT_EQ(hwc->shaderValidation.clipPlaneChanged, 1u << 13);
  EXPECT_EQ(hwc->unitTranslation.rectangleSizeLines, 0u);
  // Nothing changed since: the next draw's constants upload nothing.
  stageBits(0) = kEmitStageConstants;
  runGroup(0);
  EXPECT_TRUE(inlineWrites().empty());
  // A program that binds the line and is not clipped by the plane finds the
  // file's value there, though that value did not change.
  const float parameter[4] = {7, 8, 9, 10};
  memcpy(hwc->vertexConstantFile.slots[clipLine], parameter, sizeof parameter);
  vs.variant.clipPresent = 0;
  vs.variant.vertexKey[0] = 0;
  vs.shader.storeConstants[clipLine / 16] = uint16_t(1u << clipLine % 16);
  stageBits(0) = kEmitStageConstants;
  runGroup(0);
  EXPECT_EQ(memcmp(hwc->stageTables.constants[0].lines[clipLine], parameter, 16), 0);
  const auto uploads = inlineWrites();
  ASSERT_EQ(uploads.size(), 1u) << csDump(packets);
  ASSERT_EQ(uploads[0]->data.size(), 4u);
  EXPECT_EQ(memcmp(uploads[0]->data.data(), parameter, 16), 0);
  bind(0, nullptr);
  bind(2, nullptr);
}

// In heap mode each block with a changed line the program reads (every
// block it reads when forced) is copied whole into a fresh slot of slot
// heap 2 and addressed there; its changed lines are then done with.
TEST_F(StageGroupTest, HeapModeConstantsTakeAFreshSlotPerBlock) {
  HwDevice* dev = &hwc->head.device;
  dev->options.Q7GDW_BLOCKPOOL = 1;
  ASSERT_EQ(cilInitSlotHeapTables(dev), 0);
  CilSlotHeap* heap = dev->hw.slotHeaps[1];
  ASSERT_NE(heap, nullptr);
  cilMapSlotHeap(dev, 2);
  ASSERT_EQ(heap->mapped, 1u);
  hwc->draw.vertexMode = hwc->draw.fragmentMode = 1;
  struct Case {
    int stage;
    uint16_t bits;
    uint16_t changed[3];  // blocks 0-2
    uint32_t taken;       // blocks given a slot
  };
  const Case cases[] = {
      {2, kEmitStageConstants, {0x0001, 0x0100, 0}, 0b001},  // block 1: changed, not read
      {0, kEmitStageConstants, {0, 0x0002, 0x0004}, 0b110},
      {0, kEmitStageRegisters, {0, 0, 0}, 0b111},
  };
  const uint32_t bases[3] = {7, 5, 4}, types[3] = {11, 29, 41};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    TestShader t;
    for (uint32_t z = 0; z < 3; ++z) {
      t.shader.storeConstants[z] = uint16_t(z == 1 ? 0x0002 : 0xFFFF);
      hwc->stages[c.stage].heap2Entries[z] = int32_t(cilReserveHeapEntry(dev, 2, 1));
    }
    t.shader.storeBlocks = 0b111;
    bind(c.stage, &t.shader);
    HwConstantStore& store = hwc->stageTables.constants[c.stage == 2];
    store = {};
    for (uint32_t i = 0; i < 256; ++i) store.lines[i][1] = float(1000 * c.stage + i);
    for (uint32_t z = 0; z < 3; ++z) store.changedLines[z] = c.changed[z];
    stageBits(c.stage) = c.bits;

    runGroup(c.stage);
    EXPECT_TRUE(inlineWrites().empty());  // copied into the mapped heap
    const uint32_t heapAddress = uint32_t(mmGetAllocationAddress(heap->allocation.allocation));
    for (uint32_t z = 0; z < 3; ++z) {
      SCOPED_TRACE(z);
      const CsRegWrite* w = reg(kStageBlocks[c.stage], bases[c.stage] + z);
      if (!(c.taken >> z & 1)) {
        EXPECT_EQ(w, nullptr);
        EXPECT_EQ(store.changedLines[z], c.changed[z]);
        continue;
      }
      ASSERT_NE(w, nullptr) << csDump(packets);
      EXPECT_EQ(store.changedLines[z], 0u);
      const uint32_t offset = w->values[0] - heapAddress;
      EXPECT_EQ(offset % 256, 0u);
      ASSERT_LT(offset, kCilSlotHeapSlots * 256);
      EXPECT_EQ(memcmp(static_cast<uint8_t*>(heap->mapping) + offset, store.lines[16 * z], 256), 0);
      ASSERT_TRUE(w->patches[0].has_value());
      EXPECT_EQ(w->patches[0]->type, types[c.stage]);
      EXPECT_EQ(w->patches[0]->handle, handleOf(heap->allocation.allocation));
    }
    bind(c.stage, nullptr);
  }
  cilFreeSlotHeaps(dev);
}

// A stage's resource-table record marked changed goes to video memory with
// the stage's constants, GLSL or not, and the mark is cleared; its
// address register carries the record block's relocation.
TEST_F(StageGroupTest, AChangedResourceTableRecordGoesOutWithTheConstants) {
  hwc->head.device.hw.dwordsAvailable = 4096;
  for (uint32_t mode : {1u, uint32_t(kStageModeGlsl)}) {
    SCOPED_TRACE(mode);
    hwc->draw.fragmentMode = mode;
    TestShader t;
    t.state.versionWord = kProgramTypePixel << 16 | 0x0300;
    bind(2, &t.shader);
    CilStageMemory& memory = hwc->stages[2];
    memory.resourceTableBlock.allocation = newAllocation();
    memory.resourceTableHeapEntry = kCilNoHeapEntry;
    for (uint32_t i = 0; i < kCilResourceTableBytes; ++i) memory.resourceTable[i] = uint8_t(i);
    hwc->stageTables.resourceTableChanged[2] = 1;
    hwc->hazards.pixelFenceNote = 0;
    stageBits(2) = kEmitStageRegisters;

    runGroup(2);
    EXPECT_EQ(hwc->stageTables.resourceTableChanged[2], 0u);
    EXPECT_EQ(memory.shader, &t.shader);
    EXPECT_NE(hwc->hazards.pixelFenceNote, 0u);
    const uint32_t handle = handleOf(memory.resourceTableBlock.allocation);
    bool uploaded = false, addressed = false;
    for (const Cs2d* w : inlineWrites())
      uploaded |= w->destination.patch && w->destination.patch->handle == handle &&
                  w->data.size() == kCilResourceTableBytes / 4 && (w->data[1] & 0xFF) == 4;
    for (const CsRegWrite* w : writes())
      addressed |= !w->patches.empty() && w->patches[0] && w->patches[0]->handle == handle;
    EXPECT_TRUE(uploaded) << csDump(packets);
    EXPECT_TRUE(addressed) << csDump(packets);
    // Not marked: nothing of it is written.
    stageBits(2) = kEmitStageRegisters;
    runGroup(2);
    for (const Cs2d* w : inlineWrites())
      EXPECT_FALSE(w->destination.patch && w->destination.patch->handle == handle);
    bind(2, nullptr);
  }
}

// ---- descriptor tables ----------------------------------------------------------------

// Slots whose unit is selected form runs of consecutive slots; a slot mapped
// to no unit (48) breaks a run, an unselected unit too. Each run is one
// inline buffer write at its first slot's position, one relocation per entry
// that has a view, then the address range and the table register.
TEST_F(StageGroupTest, ResourceTableRunsWithEntryRelocations) {
  struct Case {
    int stage;
    uint32_t tableReg, tableType, entryType;
  };
  const Case cases[] = {{0, 37, 7, 8}, {1, 35, 25, 26}, {2, 34, 37, 38}};
  TestShader t;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    bind(c.stage, &t.shader);
    EmitStageResources& r = hwc->emit.resources.stages[c.stage];
    r = {};
    r.present = r.hasMap = 1;
    r.highestSlot = 6;
    const uint8_t units[7] = {3, 4, kEmitNoUnit, 20, 7, 9, 5};
    memcpy(r.unitOfSlot, units, sizeof units);
    hwc->emit.dirty.unitResourceMask = 1ull << 3 | 1ull << 4 | 1ull << 20 | 1ull << 9 | 1ull << 5;
    memset(hwc->stageTables.uniformBuffers, 0, sizeof hwc->stageTables.uniformBuffers);
    for (auto& slot : hwc->stageTextures[c.stage]) slot = nullptr;
    hwc->stageTextures[c.stage][0] = newView(0x1000);
    hwc->stageTextures[c.stage][3] = newView(0x3000);
    hwc->emit.resources.views[9] = newView(0x5000);  // slot 5 by its unit
    hwc->stageTextures[c.stage][6] = newView(0x6000);
    stageBits(c.stage) = kEmitStageConstants;  // the geometry group runs only when dirty

    runGroup(c.stage);
    // Slots 0-1, 3 and 5-6 (slot 2 has no unit, slot 4's unit is not selected).
    const auto runs = bufferWrites();
    ASSERT_EQ(runs.size(), 3u) << csDump(packets);
    const uint32_t firsts[3] = {0, 3, 5};
    const std::vector<std::vector<uint32_t>> data = {
        {0x1000, 0x1001, 0x1002, 0x1003, 0, 0, 0, 0},
        {0x3000, 0x3001, 0x3002, 0x3003},
        {0x5000, 0x5001, 0x5002, 0x5003, 0x6000, 0x6001, 0x6002, 0x6003}};
    const std::vector<std::vector<int>> relocated = {{0, -1}, {3}, {5, 6}};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(runs[i]->destination.patch->handle, handleOf(table(c.stage, false)));
      EXPECT_EQ(tableOffset(runs[i]), firsts[i] * 16);
      EXPECT_EQ(runs[i]->data, data[i]);
      for (size_t e = 0; e < relocated[i].size(); ++e) {
        const auto& p = runs[i]->dataPatches[4 * e];
        if (relocated[i][e] < 0) {
          EXPECT_FALSE(p.has_value());
          continue;
        }
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->type, c.entryType);
        EXPECT_EQ(p->patchId, CilRelocationTypeTable[c.entryType] + uint32_t(relocated[i][e]));
      }
    }
    EXPECT_EQ(csFind<CsRange>(packets).size(), 3u);
    const CsRegWrite* address = reg(kStageBlocks[c.stage], c.tableReg);
    ASSERT_NE(address, nullptr) << csDump(packets);
    ASSERT_TRUE(address->patches[0].has_value());
    EXPECT_EQ(address->patches[0]->type, c.tableType);
    EXPECT_EQ(address->patches[0]->handle, handleOf(table(c.stage, false)));
    bind(c.stage, nullptr);
  }
}

// Sampler entries sit at their shader slot's position, where the shader
// reads them, whatever the unit: a vertex sampler on slot 2 of unit 20 is
// entry 2 of the table. All 16 slots are walked; slots past 15 never are. Each entry's
// border-colour field (word 1 bits 0-23) is refreshed: 0 without a table.
TEST_F(StageGroupTest, SamplerEntriesSitAtTheirSlotsPosition) {
  struct Case {
    int stage;
    uint32_t slot, unit, tableReg, tableType;
  };
  const Case cases[] = {
      {0, 2, 20, 38, 9}, {0, 15, 47, 38, 9}, {1, 2, 20, 36, 27}, {1, 7, 40, 36, 27},
      {2, 2, 20, 35, 39}, {2, 15, 33, 35, 39},
  };
  TestShader t;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stage " << c.stage << " slot " << c.slot);
    bind(c.stage, &t.shader);
    EmitStageResources& r = hwc->emit.resources.stages[c.stage];
    r = {};
    r.present = r.hasMap = 1;
    r.highestSlot = 0;  // sampler tables walk all 16 slots, past the highest resource slot
    memset(r.unitOfSlot, kEmitNoUnit, sizeof r.unitOfSlot);
    r.unitOfSlot[c.slot] = uint8_t(c.unit);
    r.unitOfSlot[16] = r.unitOfSlot[30] = uint8_t(c.unit);  // past the table: no entry
    HwUnitSamplerState& sampler = hwc->unitSamplers[c.unit];
    for (uint32_t i = 0; i < 16; ++i) sampler.descriptor[i] = uint8_t(0x10 + i);
    hwc->emit.dirty.unitSamplerMask = 1ull << c.unit;
    hwc->emit.dirty.unitResourceMask = 0;
    stageBits(c.stage) = kEmitStageConstants;

    runGroup(c.stage);
    const auto runs = bufferWrites();
    ASSERT_EQ(runs.size(), 1u) << csDump(packets);
    EXPECT_EQ(runs[0]->destination.patch->handle, handleOf(table(c.stage, true)));
    EXPECT_EQ(tableOffset(runs[0]), c.slot * 16);
    ASSERT_EQ(runs[0]->data.size(), 4u);
    EXPECT_EQ(runs[0]->data[0], 0x13121110u);
    EXPECT_EQ(runs[0]->data[1], 0x17000000u);  // no border-colour table
    EXPECT_EQ(runs[0]->data[3], 0x1F1E1D1Cu);
    const CsRegWrite* address = reg(kStageBlocks[c.stage], c.tableReg);
    ASSERT_NE(address, nullptr) << csDump(packets);
    ASSERT_TRUE(address->patches[0].has_value());
    EXPECT_EQ(address->patches[0]->type, c.tableType);
    EXPECT_EQ(address->patches[0]->handle, handleOf(table(c.stage, true)));
    bind(c.stage, nullptr);
  }
}

// Forcing (bit 1) writes every slot of the stage; the pixel sampler table is
// forced only for GLSL fragment programs, and without a map it walks the
// units of its mask.
TEST_F(StageGroupTest, ForcedTablesAndThePixelSamplerMask) {
  EmitStageResources& r = hwc->emit.resources.stages[2];
  r.present = 1;
  r.highestSlot = 3;
  struct Case {
    uint32_t fragmentMode;
    uint64_t samplerMask;
    std::vector<uint32_t> offsets;  // of the sampler runs
    uint32_t entries;               // in them
  };
  const Case cases[] = {
      {kStageModeGlsl, 0, {0}, 16},            // forced: slots 0-15 of units 0-15
      {1, 1u << 1 | 1u << 9, {16, 144}, 2},    // the mask, past the highest slot
      {1, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragmentMode);
    hwc->draw.fragmentMode = c.fragmentMode;
    hwc->emit.dirty.unitSamplerMask = c.samplerMask;
    hwc->emit.dirty.pixelStageBits = kEmitStageRegisters;
    runGroup(2);
    std::vector<uint32_t> offsets;
    uint32_t entries = 0;
    for (const Cs2d* p : bufferWrites())
      if (p->destination.patch->handle == handleOf(table(2, true))) {
        offsets.push_back(tableOffset(p));
        entries += uint32_t(p->data.size() / 4);
      }
    EXPECT_EQ(offsets, c.offsets);
    EXPECT_EQ(entries, c.entries);
    // The forced resource table: slots 0-3 (up to the highest), in one run.
    std::vector<uint32_t> resourceSizes;
    for (const Cs2d* p : bufferWrites())
      if (p->destination.patch->handle == handleOf(table(2, false)))
        resourceSizes.push_back(uint32_t(p->data.size()));
    EXPECT_EQ(resourceSizes, std::vector<uint32_t>{16});
  }
}

// In heap mode each draw's emission first recycles a slot heap whose free
// slots no longer cover twice what its clients reserve: the commands that
// read the old slots are submitted, and only each client's latest block
// stays taken. A heap with room is left as it is.
TEST_F(StageGroupTest, HeapModeDrawsRecycleAHeapThatRunsShort) {
  HwDevice* dev = &hwc->head.device;
  dev->options.Q7GDW_BLOCKPOOL = 1;
  ASSERT_EQ(cilInitSlotHeapTables(dev), 0);
  hwc->draw.vertexMode = hwc->draw.fragmentMode = kStageModeFixed;
  for (const bool shortOfRoom : {true, false}) {
    SCOPED_TRACE(shortOfRoom);
    for (uint32_t heap = 1; heap <= 2; ++heap) {
      CilSlotHeap* h = dev->hw.slotHeaps[heap - 1];
      ASSERT_NE(h, nullptr);
      if (h->clientCount == 0) {
        ASSERT_NE(cilReserveHeapEntry(dev, heap, 1), kCilSlotHeapFailed);
      }
      if (shortOfRoom) {
        // Blocks of 16 down to 16 free slots, then 8, 4, 2 and 1: one left.
        while (h->free > 17) ASSERT_NE(cilAllocHeapSlot(dev, heap, 0, 16), kCilSlotHeapFailed);
        for (const uint32_t n : {8u, 4u, 2u, 1u})
          ASSERT_NE(cilAllocHeapSlot(dev, heap, 0, n), kCilSlotHeapFailed);
        ASSERT_EQ(h->free, 1u);
      }
    }
    const uint32_t freeBefore[2] = {dev->hw.slotHeaps[0]->free, dev->hw.slotHeaps[1]->free};
    cmFlush(cm_, 0);
    const int before = qmStandinSubmissionCount();
    __glQ7ExcEmitState(gc, hwc);
    ASSERT_NE(hwc->emit.cursor, nullptr);
    __glQ7ExcEndCommand(hwc);
    EXPECT_EQ(qmStandinSubmissionCount() > before, shortOfRoom);
    for (uint32_t heap = 1; heap <= 2; ++heap) {
      SCOPED_TRACE(heap);
      const CilSlotHeap* h = dev->hw.slotHeaps[heap - 1];
      EXPECT_EQ(h->free, shortOfRoom ? kCilSlotHeapSlots - 1 : freeBefore[heap - 1]);
    }
  }
  cilFreeSlotHeaps(dev);
}

// In heap mode the pixel tables are written in place without address
// ranges, then copied whole into a fresh heap-1 slot of their own client,
// which the table registers name (address and relocation offset). Without
// a client the table is read in place over its whole range.
TEST_F(StageGroupTest, HeapModePixelTablesGoToAFreshHeapSlot) {
  HwDevice* dev = &hwc->head.device;
  dev->options.Q7GDW_BLOCKPOOL = 1;
  ASSERT_EQ(cilInitSlotHeapTables(dev), 0);
  CilSlotHeap* heap = dev->hw.slotHeaps[0];
  ASSERT_NE(heap, nullptr);
  CilStageMemory& stage = hwc->stages[2];
  EmitStageResources& r = hwc->emit.resources.stages[2];
  r = {};
  r.present = 1;
  r.highestSlot = 1;
  hwc->draw.fragmentMode = 1;
  const uint32_t heapAddress = uint32_t(mmGetAllocationAddress(heap->allocation.allocation));
  struct Case {
    bool clients;
  };
  uint32_t previous[2] = {~0u, ~0u};
  for (const Case c : {Case{true}, Case{true}, Case{false}}) {
    SCOPED_TRACE(c.clients);
    stage.heapResourceEntry = c.clients ? int32_t(cilReserveHeapEntry(dev, 1, 1)) : kCilNoHeapEntry;
    stage.heapSamplerEntry = c.clients ? int32_t(cilReserveHeapEntry(dev, 1, 1)) : kCilNoHeapEntry;
    hwc->emit.dirty.unitResourceMask = hwc->emit.dirty.unitSamplerMask = 0b11;
    hwc->emit.dirty.pixelStageBits = kEmitStageRegisters;
    runGroup(2);
    ASSERT_FALSE(bufferWrites().empty()) << csDump(packets);
    std::vector<const Cs2d*> copies;
    for (const Cs2d* p : csFind<Cs2d>(packets))
      if (p->kind == Cs2dKind::BufferCopy) copies.push_back(p);
    const uint32_t regs[2] = {34, 35};
    if (!c.clients) {
      EXPECT_TRUE(copies.empty());
      EXPECT_EQ(csFind<CsRange>(packets).size(), 2u);  // one whole-table range each
      for (int t = 0; t < 2; ++t) {
        const CsRegWrite* w = reg(18, regs[t]);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->patches[0]->handle, handleOf(table(2, t == 1)));
      }
      continue;
    }
    EXPECT_TRUE(csFind<CsRange>(packets).empty()) << csDump(packets);
    ASSERT_EQ(copies.size(), 2u) << csDump(packets);
    for (int t = 0; t < 2; ++t) {
      SCOPED_TRACE(t);
      const Cs2d* copy = copies[t];
      ASSERT_TRUE(copy->source && copy->source->patch && copy->destination.patch);
      EXPECT_EQ(copy->source->patch->handle, handleOf(table(2, t == 1)));
      EXPECT_EQ(copy->destination.patch->handle, handleOf(heap->allocation.allocation));
      const uint32_t offset = copy->destination.patch->offset;
      EXPECT_EQ(offset % 256, 0u);
      EXPECT_NE(offset, previous[t]);  // a fresh slot each time
      previous[t] = offset;
      const CsRegWrite* w = reg(18, regs[t]);
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->values[0], heapAddress + offset);
      ASSERT_TRUE(w->patches[0].has_value());
      EXPECT_EQ(w->patches[0]->handle, handleOf(heap->allocation.allocation));
      EXPECT_EQ(w->patches[0]->offset, offset);
      EXPECT_EQ(w->patches[0]->type, t ? 39u : 37u);
    }
    EXPECT_NE(previous[0], previous[1]);
  }
  cilFreeSlotHeaps(dev);
}

// A pixel view of a stencil format (49 or 56 with the flag of entry byte
// 10 bit 3) is sampled as 61 with twice the width or 35 with half of it;
// other views and the view itself are left as they are.
TEST_F(StageGroupTest, PixelStencilEntriesArePatched) {
  struct Case {
    uint32_t format, flag, width, wantFormat, wantWidth;
  };
  const Case cases[] = {
      {49, 0x08, 100, 61, 200}, {56, 0x08, 100, 35, 50}, {56, 0x08, 1, 35, 1},
      {49, 0x08, 0x7000, 61, 0x7FFF}, {49, 0, 100, 49, 100}, {61, 0x08, 100, 61, 100},
  };
  EmitStageResources& r = hwc->emit.resources.stages[2];
  r.present = 1;
  r.highestSlot = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " width " << c.width);
    HwResourceView* v = newView(0);
    v->srv.descriptor[2] = 0x80000000u | c.format << 24 | 0x123456;
    v->srv.descriptor[3] = 0x8000u | c.width | 7u << 16;
    v->srv.descriptor[4] = c.flag << 16;
    hwc->stageTextures[2][0] = v;
    hwc->emit.dirty.unitResourceMask = 1;
    runGroup(2);
    const auto runs = bufferWrites();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]->data[0], 0x80000000u | c.wantFormat << 24 | 0x123456);
    EXPECT_EQ(runs[0]->data[1], 0x8000u | c.wantWidth | 7u << 16);
    EXPECT_EQ(v->srv.descriptor[2] >> 24 & 0x7F, c.format);
  }
}

// ---- end to end --------------------------------------------------------------------

// A 2D texture defined through the slots of a current context and enabled on
// unit 0 is sampled by the next draw: the draw's emission holds its pixel
// resource and sampler entries (inline buffer writes with relocations of
// types 38 and 40), the table addresses in 18.34 and 18.35, and the sampler
// entry carries the wrap, filter and LOD fields that were set.
class StageGroupE2E : public textest::TexContext {
 protected:
  void TearDown() override {
    if (gc) {
      GLTextureUnitState& tu = gc->state.textureUnits[0];
      gc->textures.bindings[0].resolved = nullptr;
      tu.resolvedTarget = kGLTargetNone;
      gc->state.enabledTargetUnits = 0;
    }
    TexContext::TearDown();
  }
};

TEST_F(StageGroupE2E, ATextureOnUnitZeroReachesThePixelTables) {
  using namespace textest;
  GLTextureObject* t = texture({kKind2D, 1, 1, 8, 8, 1, kRowRGBA8});
  GLTextureUnitState& tu = gc->state.textureUnits[0];
  gc->textures.bindings[0].resolved = t;
  tu.resolvedTarget = kGLTarget2D;
  GLTextureParams& p = tu.effectiveParams;
  p = GLTextureParams{};
  p.wrapS = GL_CLAMP_TO_BORDER;  // a border-colour table for the sampler entry
  p.wrapT = GL_MIRRORED_REPEAT;
  p.wrapR = GL_REPEAT;
  p.minFilter = GL_LINEAR;
  p.magFilter = GL_NEAREST;
  p.minLod = 0.0f;
  p.maxLod = 20.0f;
  p.maxAnisotropy = 1.0f;
  p.compareMode = GL_NONE;
  p.compareFunc = GL_LEQUAL;
  gc->state.enabledTargetUnits = 1;
  GLDirtyState& d = gc->state.pendingDirty;
  d = GLDirtyState{};
  d.unitMask = 1;
  d.unitWords[0] = kGLUnitAll;
  __glQ7ExcTranslateState(gc);
  d = GLDirtyState{};
  ASSERT_NE(hwc->emit.resources.views[0], nullptr);
  // The fixed-function pixel program samples unit 0 through slot 0.
  const EmitStageResources& stage = hwc->emit.resources.stages[2];
  EXPECT_EQ(stage.present, 1u);
  EXPECT_EQ(stage.hasMap, 0u);
  EXPECT_EQ(stage.highestSlot, 0);

  cmFlush(hwc->head.commandManager, 0);
  const int first = qmStandinSubmissionCount();
  __glQ7ExcEmitState(gc, hwc);
  ASSERT_NE(hwc->emit.cursor, nullptr);
  __glQ7ExcEndCommand(hwc);
  cmFlush(hwc->head.commandManager, 0);
  const std::vector<CsPacket> all = csDecodeAll(first);
  EXPECT_EQ(csProblems(all), "");

  const Cs2d* resource = nullptr;
  const Cs2d* sampler = nullptr;
  // The runs that start at slot 0 of each table (the sampler table may take
  // more units: the first emission forces every one of the mask).
  const auto handleOf = [](const MmMemoryFields& m) {
    return m.allocation ? m.allocation->kernelHandle : 0u;
  };
  for (const Cs2d* w : csFind<Cs2d>(all)) {
    if (w->kind != Cs2dKind::BufferWrite || !w->destination.patch || w->words[15] != 0 ||
        w->destination.patch->offset != 0 || w->data.size() < 4)
      continue;
    if (w->destination.patch->handle == handleOf(hwc->stageTables.resourceTable[2])) resource = w;
    if (w->destination.patch->handle == handleOf(hwc->stageTables.samplerTable[2])) sampler = w;
  }
  ASSERT_NE(resource, nullptr) << csDump(all);
  ASSERT_NE(sampler, nullptr) << csDump(all);
  ASSERT_TRUE(resource->dataPatches[0].has_value());
  EXPECT_EQ(resource->dataPatches[0]->type, 38u);
  EXPECT_EQ(resource->dataPatches[0]->patchId, CilRelocationTypeTable[38]);
  ASSERT_TRUE(sampler->dataPatches[1].has_value());
  EXPECT_EQ(sampler->dataPatches[1]->type, 40u);
  const HwResourceView* view = hwc->emit.resources.views[0];
  EXPECT_EQ(resource->dataPatches[0]->handle,
            view->resource->allocations[0].allocation->kernelHandle);
  EXPECT_EQ(std::vector<uint32_t>(resource->data.begin(), resource->data.begin() + 4),
            std::vector<uint32_t>(view->srv.descriptor + 2, view->srv.descriptor + 6));
  const HwSamplerRecord* border = __glQ7ExcUnitBorderTable(hwc, &hwc->unitSamplers[0]);
  ASSERT_NE(border, nullptr);
  EXPECT_EQ(sampler->dataPatches[1]->handle, border->memory.allocation->kernelHandle);
  uint8_t entry[16];
  memcpy(entry, sampler->data.data(), 16);
  struct Field {
    HwSamplerField field;
    uint32_t want;
  };
  const Field fields[] = {
      {kHwSamplerWrapS, 3}, {kHwSamplerMagFilter, 0}, {kHwSamplerMaxLod, 0xFFF},
      {kHwSamplerMinLod, 0},
  };
  for (const Field& f : fields)
    EXPECT_EQ(__glQ7ExcSamplerField(entry, f.field), f.want) << f.field.offset;
  EXPECT_NE(__glQ7ExcSamplerField(entry, kHwSamplerWrapT),
            __glQ7ExcSamplerField(entry, kHwSamplerWrapR));
  EXPECT_NE(__glQ7ExcSamplerField(entry, kHwSamplerMinFilter), 0u);
  EXPECT_EQ(memcmp(entry, hwc->unitSamplers[0].descriptor, 16), 0);
  // The table addresses, each with its table's relocation.
  struct Table {
    uint32_t reg, type;
    const MmMemoryFields& memory;
  };
  const Table tables[] = {{34, 37, hwc->stageTables.resourceTable[2]},
                          {35, 39, hwc->stageTables.samplerTable[2]}};
  for (const Table& tb : tables) {
    SCOPED_TRACE(tb.reg);
    const CsRegWrite* last = nullptr;
    for (const CsRegWrite* w : csFind<CsRegWrite>(all))
      if (w->block == 18 && w->index == tb.reg) last = w;
    ASSERT_NE(last, nullptr);
    ASSERT_NE(tb.memory.allocation, nullptr);
    ASSERT_TRUE(last->patches[0].has_value());
    EXPECT_EQ(last->patches[0]->type, tb.type);
    EXPECT_EQ(last->patches[0]->handle, tb.memory.allocation->kernelHandle);
  }
  // The border-colour table and the two descriptor tables stay with the context.
  objects += 3;
}

}  // namespace
