// The state emission on a command manager over the kernel-interface stand-in:
// the draw reserve, the stand-alone command bracket, the stage control writes
// and the chip-image dump, the address re-emission when a flush is due, the
// staging's bound with every group dirty, and the commit refusing what no
// command can hold. Submissions are checked word for word.
#include "device/emit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../platform/cm_fixture.h"
#include "device/buffers.h"
#include "device/emit_groups.h"
#include "device/emit_packets.h"
#include "device/hwcontext.h"
#include "gl/context.h"
#include "hwlayer/emit_services.h"
#include "hwlayer/stage_registers.h"

// ---- stand-ins for the hardware-layer services and the stage tables ------------------
// They take the place of their scaffolds in this program (remove each with its
// scaffold). Switched off they do what the scaffolds do. The address blocks
// are the hardware layer's own.

namespace {

struct ServiceCall {
  std::string what;
  uint32_t a, b, c, d, e;  // the call's arguments of interest
  uint64_t units;          // unitResourceMask seen by a table
};

bool gServicesOn = false;
std::vector<ServiceCall> gCalls;

constexpr uint32_t kSampleMarker = 0x5A5A0001u;

}  // namespace

uint32_t cilSampleCounters(HwDevice*, CilCounterSample*, uint32_t** cursor) {
  if (gServicesOn) {
    gCalls.push_back({"sample", 0, 0, 0, 0, 0, 0});
    *(*cursor)++ = kSampleMarker;
  }
  return 0;
}

void __glQ7ExcEmitStageResourceTable(GLContext*, HwContext*, EmitDirtyState* dirty, uint32_t all,
                                     uint32_t stage) {
  if (gServicesOn) gCalls.push_back({"table", stage, all, 0, 0, 0, dirty->unitResourceMask});
}
void __glQ7ExcEmitPixelResourceTable(GLContext*, HwContext*, EmitDirtyState* dirty, uint32_t all) {
  if (gServicesOn)
    gCalls.push_back({"table", kProgramTypePixel, all, 0, 0, 0, dirty->unitResourceMask});
}

namespace {

constexpr uint32_t kDrawPacket[3] = {0x54300000u, 36, 0};

class EmitTest : public cmtest::CmFixture {
 protected:
  void SetUp() override {
    CmFixture::SetUp();
    if (HasFatalFailure()) return;
    hwc_ = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
    gc_ = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
    hwc_->head.commandManager = cm_;
    dev().commandManager = cm_;
    __glQ7InitPacketTemplates(&dev());
    svcSetSubmitMode(&dev(), 0);
    cmEnableAllocLookup(cm_, 0, 1);
    dump_ = newAllocation();
    hwc_->head.contextBuffer.allocation = dump_;
    hwc_->draw.instanceCount = 1;
    gServicesOn = false;
    gCalls.clear();
  }
  void TearDown() override {
    gServicesOn = false;
    free(hwc_);
    free(gc_);
    CmFixture::TearDown();
  }

  HwDevice& dev() { return hwc_->head.device; }
  // What the re-emission reads of the bound shaders and index buffer.
  void bindGeometryShader(bool on) {
    hwc_->shaderValidation.geometryActive = on;
    hwc_->shaderValidation.geometryShader = on ? &geometry_ : nullptr;
  }
  void bindIndexBuffer(uint32_t size) {
    index_.size = size;
    hwc_->vertexInput.index.buffer = &index_;
  }
  CmPatchLookupEntry* table() { return cmGetActiveAllocTable(cm_); }
  // No flush is due: the buffer has room and nothing asks for the addresses.
  void settle() { engine().patchLookup->resetFlag = 0; }
  void flushDue() { engine().patchLookup->resetFlag = 1; }

  std::vector<uint32_t> staged() const {
    return {hwc_->emit.stagingStart, hwc_->emit.cursor};
  }
  void writeDraw() { __glQ7ExcCopyWords(hwc_->emit.cursor, kDrawPacket, 3); }

  // The command words of a submission: behind the prologue, before the end marker.
  std::vector<uint32_t> commands(const QmStandinSubmission& s) {
    if (s.dwordCount < 5) return {};
    return {s.dwords + 4, s.dwords + s.dwordCount - 1};
  }
  QmStandinSubmission flushOne() {
    EXPECT_EQ(cmFlush(cm_, 0), 0u);
    EXPECT_GE(qmStandinSubmissionCount(), 1);
    QmStandinSubmission s = submission(qmStandinSubmissionCount() - 1);
    EXPECT_EQ(s.reason, uint32_t(QM_STANDIN_ACCEPTED));
    return s;
  }
  static const PatchLocation* patchAt(const QmStandinSubmission& s, uint32_t word) {
    for (uint32_t i = 0; i < s.patchCount; ++i)
      if (s.patches[i].byteOffset == 4 * word) return &s.patches[i];
    return nullptr;
  }

  HwContext* hwc_ = nullptr;
  GLContext* gc_ = nullptr;
  __SvcAllocation* dump_ = nullptr;
  HwShader geometry_{};
  HwBuffer index_{};
};

// A draw with nothing dirty stages nothing and opens a command of exactly
// the reserve, into which the draw packet goes.
TEST_F(EmitTest, NothingDirtyCommitsACommandOfJustTheReserve) {
  struct Case {
    uint32_t instances, indexCount;
    uint8_t feedback;
    uint32_t reserve;
  };
  const Case cases[] = {
      {1, 36, 0, 121}, {1, 0, 0, 120}, {2, 36, 0, 122}, {4, 0, 0, 121}, {1, 0, 1, 152}, {3, 6, 1, 154},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.instances << " instances, " << c.indexCount << " indices"
                                    << (c.feedback ? ", feedback" : ""));
    settle();
    hwc_->draw.instanceCount = c.instances;
    gc_->draw.drawRecord.indexCount = c.indexCount;
    gc_->draw.transformFeedbackActive = c.feedback;
    EXPECT_EQ(__glQ7ExcDrawReserve(gc_, hwc_), c.reserve - (c.feedback ? 32 : 0));
    __glQ7ExcEmitState(gc_, hwc_);
    ASSERT_NE(hwc_->emit.cursor, nullptr);
    EXPECT_TRUE(staged().empty());
    EXPECT_EQ(engine().requestedDwords, c.reserve);
    EXPECT_EQ(hwc_->emit.stagingStart, engine().cursor);
    EXPECT_EQ(dev().submitMode, 3u);
    writeDraw();
    __glQ7ExcEndCommand(hwc_);
    EXPECT_EQ(hwc_->emit.cursor, nullptr);
    EXPECT_EQ(hwc_->emit.stagingStart, nullptr);
    EXPECT_EQ(dev().submitMode, 1u);
  }
  std::vector<uint32_t> expected;
  for (size_t i = 0; i < std::size(cases); ++i) expected.insert(expected.end(), kDrawPacket, kDrawPacket + 3);
  EXPECT_EQ(commands(flushOne()), expected);
}

// The emission calls a group only when the group's own test finds work;
// work that lies outside the dirty words still reaches its group, which
// stages what it writes when called alone: the stream-out state's own
// changes, a draw the surface hook may reduce. With nothing to do, each
// stage still notes the shader bound to it.
TEST_F(EmitTest, WorkOutsideTheDirtyWordsReachesItsGroup) {
  static HwShader vertex{}, pixel{};
  using Group = void (*)(GLContext*, HwContext*);
  struct Case {
    const char* what;
    void (*arrange)(GLContext*, HwContext*);
    Group group;  // null: nothing is staged
  };
  const Case cases[] = {
      {"stream-out state changed",
       [](GLContext*, HwContext* hwc) {
         for (uint32_t i = 0; i < kHwStreamOutModeWords; ++i)
           hwc->streamOut.modeBlocks[0][i] = 0x100 + i;
         hwc->streamOut.dirty = kHwStreamOutDirtyLayout;
       },
       __glQ7ExcEmitStreamOutGroup},
      {"draw may be reduced",
       [](GLContext* gc, HwContext* hwc) {
         const int32_t box[4] = {10, 10, 20, 20};
         memcpy(gc->state.viewport.scissor, box, sizeof box);
         gc->state.enables.scissorTest = 1;
         hwc->raster.drawMayBeReduced = 1;
       },
       __glQ7ExcEmitRasterGroup},
      {"nothing to do",
       [](GLContext*, HwContext* hwc) {
         hwc->shaderValidation.vertexShader = &vertex;
         hwc->shaderValidation.pixelShader = &pixel;
         hwc->stages[1].shader = &vertex;
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto reset = [&] {
      memset(static_cast<void*>(gc_), 0, sizeof *gc_);
      hwc_->streamOut = {};
      hwc_->raster.drawMayBeReduced = 0;
      hwc_->shaderValidation.vertexShader = hwc_->shaderValidation.pixelShader = nullptr;
      c.arrange(gc_, hwc_);
    };
    std::vector<uint32_t> alone;
    if (c.group) {
      reset();
      uint32_t out[64] = {};
      hwc_->emit.cursor = out;
      c.group(gc_, hwc_);
      alone.assign(out, hwc_->emit.cursor);
      hwc_->emit.cursor = nullptr;
      ASSERT_FALSE(alone.empty());
    }
    reset();
    settle();
    __glQ7ExcEmitState(gc_, hwc_);
    ASSERT_NE(hwc_->emit.cursor, nullptr);
    EXPECT_EQ(staged(), alone);
    EXPECT_EQ(hwc_->streamOut.dirty, 0u);
    EXPECT_EQ(hwc_->stages[0].shader, hwc_->shaderValidation.vertexShader);
    EXPECT_EQ(hwc_->stages[1].shader, nullptr);
    EXPECT_EQ(hwc_->stages[2].shader, hwc_->shaderValidation.pixelShader);
    __glQ7ExcEndCommand(hwc_);
  }
}

// The committed length comes from the write cursor; an empty command adds nothing.
TEST_F(EmitTest, EndCommandCommitsTheWordsWritten) {
  __glQ7ExcBeginCommand(hwc_, 5);
  ASSERT_NE(hwc_->emit.cursor, nullptr);
  EXPECT_EQ(engine().requestedDwords, 5u);
  EXPECT_EQ(dev().submitMode, 3u);
  EXPECT_EQ(engine().stickyFlag, 1u);  // the submission mode's flag reaches the engine
  uint32_t* const start = engine().cursor;
  __glQ7ExcEndCommand(hwc_);
  EXPECT_EQ(engine().cursor, start);
  EXPECT_EQ(dev().submitMode, 1u);

  __glQ7ExcBeginCommand(hwc_, 5);
  ASSERT_NE(hwc_->emit.cursor, nullptr);
  __glQ7ExcWriteReg(hwc_->emit.cursor, 3, 3, 7);
  __glQ7ExcEndCommand(hwc_);
  EXPECT_EQ(engine().cursor, start + 2);
  EXPECT_EQ(commands(flushOne()), (std::vector<uint32_t>{0x30000c0cu, 7}));

  // Without a command open, ending one changes nothing.
  uint32_t* const now = engine().cursor;
  __glQ7ExcEndCommand(hwc_);
  EXPECT_EQ(engine().cursor, now);
}

// Pending stage control writes go out vertex, geometry, pixel; the dump
// packet follows them while its option is set.
TEST_F(EmitTest, StageControlWritesAndTheDumpPacketJoinTheStagedWords) {
  const std::vector<uint32_t> vertex = {0x31003490u, 0, 0x30000000u};
  const std::vector<uint32_t> geometry = {0x31003888u, 0, 0x30000000u};
  const std::vector<uint32_t> pixel = {0x31004884u, 0, 0x30000000u};
  struct Case {
    uint32_t pending;
    uint32_t dump;
    std::vector<std::vector<uint32_t>> packets;
  };
  const std::vector<uint32_t> dumpPacket = {0xE14011E0u, 0};
  const Case cases[] = {
      {0x10, 0, {vertex}},
      {0x08, 0, {geometry}},
      {0x20, 1, {pixel, dumpPacket}},
      {0x38, 1, {vertex, geometry, pixel, dumpPacket}},
      {0x07, 0, {}},  // bits that name no write are cleared all the same
      {0, 1, {dumpPacket}},
  };
  std::vector<uint32_t> all;
  std::vector<uint32_t> dumpWords;  // positions of the dump address words in the buffer
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pending 0x" << std::hex << c.pending);
    settle();
    dev().stageControlPending = c.pending;
    dev().options.Q7GDW_DumpChipImagePerDraw = c.dump;
    __glQ7ExcEmitState(gc_, hwc_);
    ASSERT_NE(hwc_->emit.cursor, nullptr);
    std::vector<uint32_t> expected;
    for (const auto& p : c.packets) expected.insert(expected.end(), p.begin(), p.end());
    EXPECT_EQ(staged(), expected);
    EXPECT_EQ(dev().stageControlPending, 0u);
    EXPECT_EQ(engine().requestedDwords, expected.size() + 120);
    if (c.dump) dumpWords.push_back(uint32_t(hwc_->emit.cursor - engine().buffer) - 1);
    __glQ7ExcEndCommand(hwc_);
    all.insert(all.end(), expected.begin(), expected.end());
  }
  QmStandinSubmission s = flushOne();
  EXPECT_EQ(commands(s), all);
  EXPECT_EQ(s.patchCount, dumpWords.size());
  for (uint32_t word : dumpWords) {
    SCOPED_TRACE(word);
    const PatchLocation* p = patchAt(s, word);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type, 68u);
    EXPECT_EQ(p->patchId, CilRelocationTypeTable[68]);
    EXPECT_EQ(p->offset, 0u);
    EXPECT_EQ(s.allocations[p->allocationIndex].handle, dump_->kernelHandle);
    EXPECT_EQ(s.allocations[p->allocationIndex].flags, 1u);
  }
}

// Outside an emission the dump packet opens a 3-word command of its own; with
// the option off it writes nothing, and without a dump buffer the address is
// a null patch.
TEST_F(EmitTest, TheDumpPacketOpensItsOwnCommandWhenNoneIsOpen) {
  __glQ7ExcEmitChipImageDump(hwc_);
  EXPECT_EQ(engine().cursor, engine().buffer);  // option off: not even the buffer opened

  dev().options.Q7GDW_DumpChipImagePerDraw = 1;
  __glQ7ExcEmitChipImageDump(hwc_);
  EXPECT_EQ(engine().requestedDwords, 3u);
  EXPECT_EQ(hwc_->emit.cursor, nullptr);
  EXPECT_EQ(dev().submitMode, 1u);
  hwc_->head.contextBuffer.allocation = nullptr;
  __glQ7ExcEmitChipImageDump(hwc_);

  QmStandinSubmission s = flushOne();
  EXPECT_EQ(commands(s), (std::vector<uint32_t>{0xE14011E0u, 0, 0xE14011E0u, 0}));
  ASSERT_EQ(s.patchCount, 2u);
  EXPECT_EQ(s.patches[0].byteOffset, 4u * 5);
  EXPECT_EQ(s.patches[0].type, 68u);
  EXPECT_EQ(s.allocations[s.patches[0].allocationIndex].handle, dump_->kernelHandle);
  EXPECT_EQ(s.patches[1].byteOffset, 4u * 7);
  EXPECT_EQ(s.patches[1].type, 68u);
  EXPECT_EQ(s.patches[1].allocationIndex, 0u);
}

// The re-emission's blocks: the index buffer (with its size behind it), the
// 32 vertex buffer slots, then the stage, constant and target addresses.
std::vector<ServiceCall> expectedBlocks() {
  std::vector<ServiceCall> b;
  auto add = [&](uint32_t g, uint32_t i, uint32_t type, uint32_t first, uint32_t n, uint32_t w) {
    b.push_back({"block", g, i, type, first, n, w});
  };
  add(2, 1, 4, 0, 1, 0);
  for (uint32_t i = 0; i < 32; ++i) add(12, 4 * i, 3, i, 1, 0);
  add(13, 5, 6, 0, 1, 0);
  add(13, 7, 11, 0, 20, 0);
  add(16, 8, 32, 0, 4, 0);
  add(17, 12, 34, 0, 4, 0);
  add(18, 2, 36, 0, 1, 0);
  add(18, 4, 41, 0, 20, 0);
  add(4, 7, 46, 0, 1, 1);
  add(8, 12, 44, 0, 1, 1);
  add(8, 14, 45, 0, 1, 1);
  for (uint32_t i = 0; i < 8; ++i) add(9, 11 + 2 * i, 42, i, 1, 1);
  add(13, 1, 47, 0, 1, 1);
  return b;
}

// When a flush is due the staged words end with every remembered address
// again, after the target slots' and before the stages' resource tables; the
// resource tables see every unit, which is cleared again afterwards.
TEST_F(EmitTest, AFlushDueReemitsEveryRememberedAddress) {
  gServicesOn = true;
  bindIndexBuffer(0x1000);
  bindGeometryShader(true);
  hwc_->draw.vertexMode = kStageModeGlsl;
  __SvcAllocation* index = newAllocation();
  __SvcAllocation* slot3 = newAllocation();
  __SvcAllocation* constants = newAllocation();
  __SvcAllocation* code = newAllocation();
  code->gpuAddress = 0x12340000u;  // resident: written directly
  __SvcAllocation* colour = newAllocation();
  CmPatchLookupEntry* t = table();
  t[CilRelocationTypeTable[4]] = {index, 0, 0};
  t[CilRelocationTypeTable[3] + 3] = {slot3, 0x20, 0};
  t[CilRelocationTypeTable[11] + 5] = {constants, 0x100, 0};
  t[CilRelocationTypeTable[36]] = {code, 0x80, 0};
  t[CilRelocationTypeTable[42] + 2] = {colour, 0, 0};

  // No flush due: nothing is re-emitted.
  settle();
  __glQ7ExcEmitState(gc_, hwc_);
  __glQ7ExcEndCommand(hwc_);
  EXPECT_TRUE(gCalls.empty());

  flushDue();
  hwc_->emit.pendingCounterSample = hwc_;  // any record
  // Target slot 2 holds a target; its addresses are not marked dirty, so
  // only the forced re-emission writes them.
  hwc_->head.device.targetSlots.boundMask = 1u << 2;
  hwc_->head.device.targetSlots.addressesDirty = 0;
  __glQ7ExcEmitState(gc_, hwc_);
  ASSERT_NE(hwc_->emit.cursor, nullptr);
  EXPECT_EQ(hwc_->emit.pendingCounterSample, nullptr);
  EXPECT_EQ(hwc_->emit.dirty.unitResourceMask, 0u);

  ASSERT_EQ(gCalls.size(), 1u + 3);
  EXPECT_EQ(gCalls[0].what, "sample");
  const uint32_t stages[3] = {kProgramTypeVertex, kProgramTypeGeometry, kProgramTypePixel};
  for (int k = 0; k < 3; ++k) {
    const ServiceCall& table = gCalls[1 + k];
    EXPECT_EQ(table.what, "table");
    EXPECT_EQ(table.a, stages[k]);
    EXPECT_EQ(table.b, 0u);  // not forced
    EXPECT_EQ(table.units, kEmitAllUnits);
  }

  const std::vector<uint32_t> expected = {
      kSampleMarker,
      0x30000804u, 0,                     // 2.1 index buffer, relocated
      0x30000818u, 0x1000,                // 2.6 its size
      0x30003030u, 0,                     // 12.12 vertex buffer slot 3, relocated
      0x3005341Cu, 0, 0, 0, 0, 0, 0,      // 13.7 .. 13.12 up to constant buffer 5
      0x30004808u, 0x12340080u,           // 18.2 resident pixel code
      0x3000243Cu, 0,                     // 9.15 colour target 2, relocated
  };
  EXPECT_EQ(staged(), expected);
  const uint32_t reserve = 120;
  EXPECT_EQ(engine().requestedDwords, expected.size() + reserve);

  const uint32_t base = uint32_t(hwc_->emit.stagingStart - engine().buffer);
  writeDraw();
  __glQ7ExcEndCommand(hwc_);
  QmStandinSubmission s = flushOne();
  const std::vector<uint32_t> words = commands(s);
  ASSERT_GE(words.size(), expected.size() + 3);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), words.end() - 3 - expected.size()));
  struct Want {
    uint32_t word;  // index in `expected`
    __SvcAllocation* allocation;
    uint32_t type, patchId, offset, write;
  };
  const Want wants[] = {
      {2, index, 4, CilRelocationTypeTable[4], 0, 0},
      {6, slot3, 3, CilRelocationTypeTable[3] + 3, 0x20, 0},
      {13, constants, 11, CilRelocationTypeTable[11] + 5, 0x100, 0},
      {17, colour, 42, CilRelocationTypeTable[42] + 2, 0, 1},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.type);
    const PatchLocation* p = patchAt(s, base + w.word);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type, w.type);
    EXPECT_EQ(p->patchId, w.patchId);
    EXPECT_EQ(p->offset, w.offset);
    EXPECT_EQ(s.allocations[p->allocationIndex].handle, w.allocation->kernelHandle);
    EXPECT_EQ(s.allocations[p->allocationIndex].flags, w.write);
  }
  EXPECT_EQ(patchAt(s, base + 15), nullptr);  // the resident address

  // The fixed-function vertex stage has no table, a missing geometry shader neither.
  gCalls.clear();
  hwc_->draw.vertexMode = kStageModeFixed;
  bindGeometryShader(false);
  flushDue();
  __glQ7ExcEmitState(gc_, hwc_);
  __glQ7ExcEndCommand(hwc_);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].what, "table");
  EXPECT_EQ(gCalls[0].a, kProgramTypePixel);
}

// With every entry of every block holding an allocation that is not
// resident, each block is one write of all its registers, every address a
// relocation of the block's type, patch id and access.
TEST_F(EmitTest, TheReemissionWritesEveryBlockWithItsRelocations) {
  gServicesOn = true;
  bindIndexBuffer(0x40);
  // One allocation read by the GPU, one written: the allocation list marks
  // the second written.
  __SvcAllocation* const used[2] = {newAllocation(), newAllocation()};
  const std::vector<ServiceCall> blocks = expectedBlocks();
  for (const ServiceCall& b : blocks)
    for (uint32_t i = 0; i < b.e; ++i)
      table()[CilRelocationTypeTable[b.c] + b.d + i] = {used[b.units], 0x10 * i, 0};
  flushDue();
  __glQ7ExcEmitState(gc_, hwc_);
  ASSERT_NE(hwc_->emit.cursor, nullptr);

  struct Address {
    uint32_t word, type, patchId, offset, write;
  };
  std::vector<uint32_t> expected;
  std::vector<Address> addresses;
  for (size_t k = 0; k < blocks.size(); ++k) {
    const ServiceCall& b = blocks[k];
    expected.push_back(0x30000000u | (b.e - 1) << 16 | b.a << 10 | b.b << 2);
    for (uint32_t i = 0; i < b.e; ++i) {
      addresses.push_back({uint32_t(expected.size()), b.c, CilRelocationTypeTable[b.c] + b.d + i,
                           0x10 * i, uint32_t(b.units)});
      expected.push_back(0);
    }
    if (k == 0) expected.insert(expected.end(), {0x30000818u, 0x40});  // the index buffer's size
  }
  EXPECT_EQ(staged(), expected);

  const uint32_t base = uint32_t(hwc_->emit.stagingStart - engine().buffer);
  writeDraw();
  __glQ7ExcEndCommand(hwc_);
  QmStandinSubmission s = flushOne();
  EXPECT_EQ(s.patchCount, addresses.size());
  for (const Address& w : addresses) {
    SCOPED_TRACE(testing::Message() << "word " << w.word << ", type " << w.type);
    const PatchLocation* p = patchAt(s, base + w.word);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type, w.type);
    EXPECT_EQ(p->patchId, w.patchId);
    EXPECT_EQ(p->offset, w.offset);
    EXPECT_EQ(s.allocations[p->allocationIndex].handle, used[w.write]->kernelHandle);
    EXPECT_EQ(s.allocations[p->allocationIndex].flags, w.write);
  }
}

// A buffer without room for the staged words and the reserve is flushed
// before the commit: the addresses are re-emitted and the staged words with
// their relocations land at the start of the next buffer.
TEST_F(EmitTest, ABufferWithoutRoomIsFlushedBeforeTheCommit) {
  gServicesOn = true;
  __SvcAllocation* colour = newAllocation();
  table()[CilRelocationTypeTable[42]] = {colour, 0, 0};
  settle();
  ASSERT_NE(begin(0), nullptr);  // opens the buffer
  end(0);
  const int64_t room = std::min<int64_t>(
      engine().freeDwords, int64_t(engine().capacity) - 1 - (engine().cursor - engine().buffer));
  const int64_t fill = room - 100;
  uint32_t* p = begin(fill);
  ASSERT_NE(p, nullptr);
  memset(p, 0, size_t(fill) * 4);
  end(fill);

  dev().stageControlPending = kHwStageControlPixelPending;
  __glQ7ExcEmitState(gc_, hwc_);
  ASSERT_NE(hwc_->emit.cursor, nullptr);
  const std::vector<uint32_t> expected = {0x31004884u, 0,           0x30000000u,  // pixel control
                                          0x30000818u, 0,                         // 2.6
                                          0x3000242Cu, 0};                        // colour target 0
  EXPECT_EQ(staged(), expected);
  EXPECT_EQ(hwc_->emit.stagingStart, engine().buffer + 4);  // behind the new prologue
  writeDraw();
  __glQ7ExcEndCommand(hwc_);
  ASSERT_EQ(qmStandinSubmissionCount(), 1);
  QmStandinSubmission s = flushOne();
  std::vector<uint32_t> words = expected;
  words.insert(words.end(), kDrawPacket, kDrawPacket + 3);
  EXPECT_EQ(commands(s), words);
  const PatchLocation* patch = patchAt(s, 4 + 6);
  ASSERT_NE(patch, nullptr);
  EXPECT_EQ(patch->type, 42u);
  EXPECT_EQ(s.allocations[patch->allocationIndex].handle, colour->kernelHandle);
}

void markEverythingDirty(EmitDirtyState& d) {
  d.vertexInputBits = d.vertexElementMask = d.vertexBufferMask = ~0u;
  d.vertexOffsetMask = d.vertexStrideMask = d.streamOutBits = d.rasterBits = ~0u;
  d.vertexStageBits = d.vertexConstantSlots = d.geometryStageBits = 0xFFFF;
  d.geometryConstantSlots = d.pixelStageBits = d.pixelConstantSlots = 0xFFFF;
  d.unitResourceMask = d.unitSamplerMask = d.unitValidateMask = kEmitAllUnits;
  d.pixelUnitHazardSlots = d.vertexUnitHazardSlots = d.geometryUnitHazardSlots = 0xFFFF;
  memset(d.outputMergerBits, 0xFF, 4);
  memset(d.targetBits, 0xFF, 4);
  d.vertexVariantBits = d.pixelVariantBits = d.keyBits = ~0u;
}

// With every group dirty, every pending extra and every address of the
// re-emission present, the staged words stay within the staging bound and
// every dirty word is cleared.
TEST_F(EmitTest, AFullEmissionStaysWithinTheStagingBound) {
  gServicesOn = true;
  bindGeometryShader(true);
  hwc_->draw.vertexMode = kStageModeGlsl;
  __SvcAllocation* a = newAllocation();
  for (const ServiceCall& b : expectedBlocks())
    for (uint32_t i = 0; i < b.e; ++i) table()[CilRelocationTypeTable[b.c] + b.d + i] = {a, 0, 0};
  markEverythingDirty(hwc_->emit.dirty);
  dev().stageControlPending = 0x38;
  dev().options.Q7GDW_DumpChipImagePerDraw = 1;
  hwc_->emit.pendingCounterSample = hwc_;
  gc_->draw.transformFeedbackActive = 1;
  hwc_->draw.instanceCount = 2;
  gc_->draw.drawRecord.indexCount = 3;
  flushDue();

  __glQ7ExcEmitState(gc_, hwc_);
  ASSERT_NE(hwc_->emit.cursor, nullptr);
  const size_t n = staged().size();
  // The vertex-input group at its bound; of the stream-out group only the
  // control write (no mode block is prepared and the unit is off). The
  // vertex-input group leaves the 32 vertex-buffer slots and the index buffer
  // unbound: their null patches clear those lookup entries, so the address
  // re-emission skips their blocks (two words each). The target emitters do
  // the same for the eight empty colour slots and the absent depth
  // companion, depth and stencil surfaces.
  constexpr uint32_t kSkippedBlocks = 2 * (32 + 1 + 8 + 3);
  // The output-merger group at its bound but for the write masks and the
  // per-output target bits: no colour target is bound and no pixel shader
  // writes an output.
  constexpr uint32_t kOutputMerger = kEmitOutputMergerDwords - 2 * 8 * 3;
  // The raster group with every bit dirty and no class block prepared: cull
  // and winding 6, the class's mode block 8, polygon 9, line 8, point 2,
  // viewport and depth range 8, restart 5, depth clip 3.
  constexpr uint32_t kRasterWords = 6 + 8 + 9 + 8 + 2 + 8 + 5 + 3;
  // The target emitters with no target bound: depth function 2 (the direction
  // stays less), stencil 9, the null depth 9 and stencil 6 registers, eight
  // empty colour slots of 5, written targets and destination reads 24 each;
  // no depth bounds without a depth view.
  constexpr uint32_t kTargetWords = 2 + 9 + 9 + 6 + 8 * 5 + 24 + 24;
  // The stage groups with no shader bound and no sampled slot: the pixel
  // resource table's address register 2, and the stage fence 4 that its
  // note asks of the binding-hazard step.
  constexpr uint32_t kStageWords = 2 + 4;
  // The key and variant groups without shaders, internal buffers or rule
  // tables: the template of key 0 (9), the end-pipe and early-write
  // registers (3 each) and the target preset (15); the pixel switch block
  // (6) and input block (3); the scratch size register (3); the stage switch
  // block (9), the stage-output block (3) and the provoking-vertex write (3).
  constexpr uint32_t kKeyGroupWords = 9 + 3 + 3 + 15 + 6 + 3 + 3 + 9 + 3 + 3;
  // Of the three stage control writes the pixel one goes: the fixed-function
  // pixel stage's constants went out with this emission.
  EXPECT_EQ(dev().stageControlPending, 0u);
  EXPECT_EQ(n, 1u + 6 + 2 + kEmitAddressBlockDwords - kSkippedBlocks + kEmitVertexInputDwords + 3 +
                   kOutputMerger + kRasterWords + kTargetWords + kStageWords + kKeyGroupWords);
  EXPECT_LE(n, kEmitMaxStagedDwords);
  EXPECT_EQ(engine().requestedDwords, n + kEmitMaxReserveDwords);
  EmitDirtyState clear;  // the record's padding was zero from the start
  memset(&clear, 0, sizeof clear);
  EXPECT_EQ(memcmp(&hwc_->emit.dirty, &clear, sizeof clear), 0);
  __glQ7ExcEndCommand(hwc_);
  flushOne();
}

// Staged words that no command can hold are refused: nothing reaches the
// buffer, their relocations are dropped, and the next draw goes through.
TEST_F(EmitTest, TheCommitRefusesWhatNoCommandCanHold) {
  __SvcAllocation* a = newAllocation();
  for (uint32_t stagedWords : {9000u, kCmStagingBytes / 4 + 1}) {
    SCOPED_TRACE(stagedWords);
    settle();
    ASSERT_TRUE(__glQ7ExcBeginStateStaging(hwc_));
    const uint32_t patches = engine().patchesUsed;
    uint32_t* const before = engine().cursor;
    uint32_t* cursor = hwc_->emit.cursor;
    for (uint32_t i = 0; i < std::min(stagedWords, kCmStagingBytes / 4); ++i) cursor[i] = 0x30000000u;
    cursor += 10;
    __glQ7ExcWriteAddress(cursor, cm_, a, 0, kEmitRead, 3, 0, 0);
    EXPECT_FALSE(__glQ7ExcCommitStagedState(hwc_, stagedWords, 121));
    EXPECT_EQ(hwc_->emit.cursor, nullptr);
    EXPECT_EQ(hwc_->emit.stagingStart, nullptr);
    EXPECT_EQ(engine().cursor, before);
    EXPECT_EQ(engine().patchesUsed, patches);
    EXPECT_EQ(engine().directWriteOpen, 0u);
    EXPECT_EQ(dev().submitMode, 1u);
  }
  __glQ7ExcEmitState(gc_, hwc_);
  ASSERT_NE(hwc_->emit.cursor, nullptr);
  writeDraw();
  __glQ7ExcEndCommand(hwc_);
  QmStandinSubmission s = flushOne();
  EXPECT_EQ(commands(s), std::vector<uint32_t>(kDrawPacket, kDrawPacket + 3));
  EXPECT_EQ(s.patchCount, 0u);
}

// Without a command manager there is no staging: nothing is written and the
// dirty words wait for the next draw.
TEST_F(EmitTest, WithoutStagingNothingIsWrittenAndTheStateStaysDirty) {
  hwc_->head.commandManager = nullptr;
  hwc_->emit.dirty.rasterBits = 0x80;
  dev().stageControlPending = 0x10;
  __glQ7ExcEmitState(gc_, hwc_);
  EXPECT_EQ(hwc_->emit.cursor, nullptr);
  EXPECT_EQ(hwc_->emit.dirty.rasterBits, 0x80u);
  EXPECT_EQ(dev().stageControlPending, 0x10u);
  __glQ7ExcBeginCommand(hwc_, 3);
  EXPECT_EQ(hwc_->emit.cursor, nullptr);
  EXPECT_EQ(dev().submitMode, 1u);
}

}  // namespace
