// The vertex-input and stream-output groups: element, slot, index and
// stream-out packets as the stand-in receives them, with their relocations
// and null patches, and the stream-out declaration rebuilt from the layout.
#include "device/vertex_input_emit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <vector>

#include "../platform/cm_fixture.h"
#include "device/emit_groups.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "hwlayer/resource.h"

namespace {

// A hardware buffer whose resource's allocation is a stand-in buffer object.
struct TestBuffer {
  HwBuffer buffer = {};
  HwResourceRecord record = {};
  CilResource resource = {};
  CilAllocationRecord allocation = {};
};

class VertexInputEmit : public cmtest::CmFixture {
 protected:
  void SetUp() override {
    CmFixture::SetUp();
    hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
    hwc->head.commandManager = cm_;
  }
  void TearDown() override {
    free(hwc);
    CmFixture::TearDown();
  }

  HwBuffer* buffer(uint32_t gpu, uint32_t size) {
    TestBuffer& b = buffers_.emplace_back();
    b.allocation.gpuAddress = gpu;
    b.allocation.allocation = newAllocation();
    b.resource.allocations = &b.allocation;
    b.resource.allocationCount = 1;
    b.record.resource = &b.resource;
    b.buffer.holder = &b.record;
    b.buffer.size = size;
    b.buffer.contentsChanged = 1;
    return &b.buffer;
  }
  __SvcAllocation* allocationOf(HwBuffer* b) {
    return __glQ7ExcRecordResource(b->holder)->allocations[0].allocation;
  }

  // Runs a group in one command and submits it: the words written, and the
  // submission with its patches.
  template <typename Fn>
  std::vector<uint32_t> run(Fn&& fn) {
    uint32_t* p = begin(600, 40, 40);
    EXPECT_NE(p, nullptr);
    if (!p) return {};
    hwc->emit.cursor = p;
    fn();
    const uint32_t n = uint32_t(hwc->emit.cursor - p);
    end(n);
    EXPECT_EQ(cmFlush(cm_, 0), 0u);
    sub = submission(runs_++);
    EXPECT_EQ(sub.reason, uint32_t(QM_STANDIN_ACCEPTED));
    return std::vector<uint32_t>(sub.dwords + 4, sub.dwords + 4 + n);
  }
  // The patch at word i of the group's words.
  const PatchLocation* patchAt(uint32_t i) const {
    for (uint32_t k = 0; k < sub.patchCount; ++k)
      if (sub.patches[k].byteOffset == 4 * (4 + i)) return &sub.patches[k];
    return nullptr;
  }
  void expectPatch(uint32_t word, uint32_t type, uint32_t index, __SvcAllocation* a,
                   uint32_t flags = 0) {
    SCOPED_TRACE(testing::Message() << "patch at word " << word);
    const PatchLocation* p = patchAt(word);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type, type);
    EXPECT_EQ(p->patchId, CilRelocationTypeTable[type] + index);
    if (!a) {
      EXPECT_EQ(p->allocationIndex, 0u);
      return;
    }
    EXPECT_EQ(sub.allocations[p->allocationIndex].handle, a->kernelHandle);
    EXPECT_EQ(sub.allocations[p->allocationIndex].flags, flags);
  }

  HwContext* hwc = nullptr;
  QmStandinSubmission sub = {};
  std::deque<TestBuffer> buffers_;  // stable addresses: the records point into each other
  int runs_ = 0;
};

void expectWords(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(got[i], want[i]) << "word " << i << std::hex << " got 0x" << got[i];
}

// Elements 0-15 only, each with its own divisor (element 2 sits in slot 0,
// whose element has none), and the instanced and written masks after them.
TEST_F(VertexInputEmit, ElementsBelowSixteenWithTheirOwnDivisors) {
  HwVertexElement* e = hwc->vertexInput.elements;
  e[0].words[0] = 1 | 5u << 16;
  e[0].words[1] = 8;
  e[2].words[0] = 0 | 41u << 16;
  e[2].words[1] = 12;
  e[2].words[2] = 3;
  e[16].words[0] = 2 | 41u << 16;
  hwc->emit.dirty.vertexElementMask = 0x30005;
  const auto words = run([&] { __glQ7ExcEmitVertexInputGroup(nullptr, hwc); });
  expectWords(words, {0x30013200u, 1 | 5u << 8, 8, 0x30003300u, 0,          // element 0
                      0x30013210u, 41u << 8, 12, 0x30003308u, 3,            // element 2
                      0x31003380u, 0x4, 0x5, 0x31003384u, 0, 0x5});        // 12.224, 12.225
  EXPECT_EQ(hwc->emit.dirty.vertexElementMask, 0u);

  // Nothing dirty below 16: neither the elements nor 12.224 and 12.225.
  hwc->emit.dirty.vertexElementMask = 0xFFFF0000u;
  uint32_t spare[4] = {};
  hwc->emit.cursor = spare;
  __glQ7ExcEmitVertexInputGroup(nullptr, hwc);
  EXPECT_EQ(hwc->emit.cursor, spare);
}

// A bound slot: address with relocation type 3 (patch id base + slot), size
// minus 1 and the valid bit; an unbound one the same seven words with 0 and
// its null patch on the address word. Then offsets, strides and the index
// buffer with relocation type 4.
TEST_F(VertexInputEmit, SlotsOffsetsStridesAndIndexBuffer) {
  HwBuffer* vb = buffer(0x10000, 256);
  HwBuffer* ib = buffer(0x2003F, 600);
  HwVertexInputState& in = hwc->vertexInput;
  in.slots[0] = {vb, 0x1234, 0};
  in.slots[3] = {nullptr, 20, 0x40};
  in.index = {ib, 2, 6};
  EmitDirtyState& d = hwc->emit.dirty;
  d.vertexBufferMask = 0x9;
  d.vertexOffsetMask = 0x8;
  d.vertexStrideMask = 0x1;
  d.vertexInputBits = 0x3;
  const auto words = run([&] { __glQ7ExcEmitVertexInputGroup(nullptr, hwc); });
  expectWords(words, {0x30003000u, 0x10000, 0x30003008u, 255, 0x3100300Cu, 0x80000000u,
                      0x80000000u,                                                   // slot 0
                      0x30003030u, 0, 0x30003038u, 0, 0x3100303Cu, 0, 0x80000000u,  // slot 3
                      0x30003034u, 0x40,                                            // offset 3
                      0x3100300Cu, 0x234, 0xFFF,                                    // stride 0
                      0x30000804u, 0x20020, 0x30000818u, 600,                       // index
                      0x30000808u, 6});
  expectPatch(1, 3, 0, allocationOf(vb));
  expectPatch(8, 3, 3, nullptr);
  expectPatch(20, 4, 0, allocationOf(ib));
  EXPECT_EQ(sub.patchCount, 3u);
  EXPECT_EQ(vb->contentsChanged, 0);
  EXPECT_EQ(d.vertexBufferMask | d.vertexOffsetMask | d.vertexStrideMask | d.vertexInputBits, 0u);
}

TEST_F(VertexInputEmit, UnboundIndexBufferIsZeroWithItsNullPatch) {
  hwc->emit.dirty.vertexInputBits = 0x1;
  const auto words = run([&] { __glQ7ExcEmitVertexInputGroup(nullptr, hwc); });
  expectWords(words, {0x30000804u, 0, 0x30000818u, 0});
  expectPatch(1, 4, 0, nullptr);
}

// ---- stream output ---------------------------------------------------------------------

class StreamOutEmit : public VertexInputEmit {
 protected:
  HwStreamOutState& so() { return hwc->streamOut; }
  void layout(std::vector<HwStreamOutEntry> e, uint32_t interleaved, uint32_t stride) {
    entries = std::move(e);
    so().feedback = {entries.data(), uint32_t(entries.size()), stride, {}, interleaved};
    so().layout = &so().feedback;
    so().enable = 1;
  }
  // Rebuilds the declaration from a packet full of stale bits and checks
  // that exactly its words were copied.
  const uint32_t* rebuild() {
    for (uint32_t& w : so().declaration) w = 0xFFFFFFFFu;
    so().declaration[1] = 0x00E00000u;
    so().declarationCount = kHwStreamOutDeclarationWords;
    std::vector<uint32_t> out(kHwStreamOutDeclarationWords + 1, 0xDEADBEEFu);
    hwc->emit.cursor = out.data();
    EmitDirtyState d = {};
    d.streamOutBits = 1;
    __glQ7ExcEmitStreamOutBuffers(nullptr, hwc, &d);
    EXPECT_EQ(hwc->emit.cursor - out.data(), ptrdiff_t(kHwStreamOutDeclarationWords));
    for (uint32_t i = 0; i < kHwStreamOutDeclarationWords; ++i)
      EXPECT_EQ(out[i], so().declaration[i]) << "word " << i;
    return so().declaration;
  }
  static uint16_t routing(const uint32_t* w, uint32_t reg, uint32_t j) {
    const uint32_t h = 4 * reg + j;
    return uint16_t(w[20 + h / 2] >> (16 * (h & 1)));
  }
  std::vector<HwStreamOutEntry> entries;
};

TEST_F(StreamOutEmit, InterleavedDeclarationRoutesComponentsInOrder) {
  layout({{0, 0, 2, 0x7}, {0, 0, -1, 0x3}, {0, 0, 5, 0xF}}, 1, 36);
  const uint32_t* w = rebuild();
  EXPECT_EQ(w[1], 0x01100000u);  // bit 20 and buffer 0; bits 21-23 cleared
  EXPECT_EQ(w[10], 0xFFF00000u | 36);
  EXPECT_EQ(w[11], 0xFFFFFFFFu);
  EXPECT_EQ(w[15], 1u << 2 | 1u << 5);
  EXPECT_EQ((w[7] >> 9) & 0xF, 5u / 4 + 1);
  EXPECT_EQ(w[7] & ~(0xFu << 9), 0xFFFFFFFFu & ~(0xFu << 9));
  const uint16_t want2[3] = {0x200, 0x201, 0x202};
  for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(routing(w, 2, j), want2[j]) << j;
  EXPECT_EQ(routing(w, 2, 3), 0);
  for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(routing(w, 5, j), 0x200 + 5 + j) << j;  // after the gap
  EXPECT_EQ(routing(w, 0, 0), 0);  // stale routing is cleared
}

TEST_F(StreamOutEmit, SeparateDeclarationOneStrideWordPerBuffer) {
  layout({{0, 0, 0, 0xF}, {0, 1, 9, 0x6}, {0, 2, 3, 0x5}, {0, 3, 31, 0x1}}, 0, 0);
  const uint32_t* w = rebuild();
  EXPECT_EQ(w[1], 0x0F100000u);
  EXPECT_EQ(w[10], 0xFFF00000u | 16);
  EXPECT_EQ(w[11], 0xFFF00000u | 8);
  EXPECT_EQ(w[12], 0xFFFFFFFFu);  // mask 5 leaves its buffer's word alone
  EXPECT_EQ(w[13], 0xFFF00000u | 4);
  EXPECT_EQ(w[15], 1u | 1u << 9 | 1u << 3 | 1u << 31);
  EXPECT_EQ((w[7] >> 9) & 0xF, 8u);
  EXPECT_EQ(routing(w, 9, 1), 0x280);
  EXPECT_EQ(routing(w, 9, 2), 0x281);
  EXPECT_EQ(routing(w, 3, 0), 0x300);
  EXPECT_EQ(routing(w, 3, 1), 0);
  EXPECT_EQ(routing(w, 3, 2), 0x301);
  EXPECT_EQ(routing(w, 31, 0), 0x380);
}

TEST_F(StreamOutEmit, SeparateStrideByComponentMask) {
  // 0: word unchanged.
  const uint32_t bytes[16] = {0, 4, 4, 8, 4, 0, 8, 12, 4, 0, 0, 0, 8, 0, 12, 16};
  for (uint8_t mask = 1; mask < 16; ++mask) {
    SCOPED_TRACE(testing::Message() << "mask " << int(mask));
    layout({{0, 0, 1, mask}}, 0, 0);
    const uint32_t* w = rebuild();
    EXPECT_EQ(w[10], bytes[mask] ? 0xFFF00000u | bytes[mask] : 0xFFFFFFFFu);
  }
}

// A separate-mode varying of several registers writes them all into its
// buffer: the buffer's stride is the sum of its entries (a four-register
// matrix of full registers: 64 bytes), routed one after the other.
TEST_F(StreamOutEmit, SeparateStrideSumsTheRegistersOfAVarying) {
  layout({{0, 0, 4, 0xF}, {0, 0, 5, 0xF}, {0, 0, 6, 0xF}, {0, 0, 7, 0xF}, {0, 1, 8, 0x3}}, 0, 0);
  const uint32_t* w = rebuild();
  EXPECT_EQ(w[10], 0xFFF00000u | 64);
  EXPECT_EQ(w[11], 0xFFF00000u | 8);
  EXPECT_EQ(routing(w, 7, 3), 0x200 + 15);
  EXPECT_EQ(routing(w, 8, 1), 0x281);
}

TEST_F(StreamOutEmit, NoDeclarationWhileTheUnitIsOff) {
  layout({{0, 0, 1, 0xF}}, 1, 16);
  so().enable = 0;
  so().declarationCount = kHwStreamOutDeclarationWords;
  uint32_t spare[4] = {};
  hwc->emit.cursor = spare;
  EmitDirtyState d = {};
  d.streamOutBits = 1;
  __glQ7ExcEmitStreamOutBuffers(nullptr, hwc, &d);
  EXPECT_EQ(hwc->emit.cursor, spare);
}

// Interleaved: one buffer. Separate: one per entry, but never more than the
// four slots; unbound slots are zero with null patches of type 35.
TEST_F(StreamOutEmit, BufferAddressesWithRelocationType35) {
  HwBuffer* a = buffer(0x40000, 4096);
  HwBuffer* b = buffer(0x50000, 4096);
  so().slots[0] = {a, 0, 64, 128};
  layout({{0, 0, 1, 0xF}}, 1, 16);
  auto words = run([&] {
    EmitDirtyState d = {};
    d.streamOutBits = 2;
    __glQ7ExcEmitStreamOutBuffers(nullptr, hwc, &d);
  });
  expectWords(words, {0x30003C04u, 0x40000, 0x30003C14u, 64 + 127, 0x30003C24u, 64});
  expectPatch(1, 35, 0, allocationOf(a), 1);

  so().slots[2] = {b, 0, 0, 32};
  layout({{0, 0, 1, 1}, {0, 1, 2, 1}, {0, 2, 3, 1}, {0, 2, 4, 1}, {0, 3, 5, 1}, {0, 3, 6, 1}}, 0,
         0);
  words = run([&] {
    EmitDirtyState d = {};
    d.streamOutBits = 2;
    __glQ7ExcEmitStreamOutBuffers(nullptr, hwc, &d);
  });
  ASSERT_EQ(words.size(), 4u * 6);
  for (uint32_t i = 1; i <= 4; ++i) {
    const uint32_t* g = &words[6 * (i - 1)];
    EXPECT_EQ(g[0], 0x30003C00u | i << 2);
    EXPECT_EQ(g[2], 0x30003C00u | (4 + i) << 2);
    EXPECT_EQ(g[4], 0x30003C00u | (8 + i) << 2);
  }
  EXPECT_EQ(words[1], 0x40000u);
  EXPECT_EQ(words[7], 0u);
  EXPECT_EQ(words[9], 0u);
  EXPECT_EQ(words[13], 0x50000u);
  EXPECT_EQ(words[15], 31u);
  expectPatch(1, 35, 0, allocationOf(a), 1);
  expectPatch(7, 35, 1, nullptr);
  expectPatch(13, 35, 2, allocationOf(b), 1);
  expectPatch(19, 35, 3, nullptr);
}

TEST_F(StreamOutEmit, ControlWordFromTheTwoFlags) {
  struct Case {
    uint8_t buffers, counting;
    uint32_t value;
  };
  for (const Case& c : {Case{1, 1, 0xFC}, Case{0, 1, 0xFE}, Case{1, 0, 0xFD}, Case{0, 0, 0xFF}}) {
    so().control[kHwStreamOutBuffersOn] = c.buffers;
    so().control[kHwStreamOutCountingOn] = c.counting;
    uint32_t out[4] = {};
    hwc->emit.cursor = out;
    EmitDirtyState d = {};
    d.streamOutBits = 4;
    __glQ7ExcEmitStreamOutBuffers(nullptr, hwc, &d);
    ASSERT_EQ(hwc->emit.cursor - out, 3);
    EXPECT_EQ(out[0], 0x31003C5Cu);
    EXPECT_EQ(out[1], c.value);
    EXPECT_EQ(out[2], 3u);
  }
}

// The group: the mode block of the unit's state first, the state's own dirty
// bits count as well, and everything is clear afterwards.
TEST_F(StreamOutEmit, GroupWritesTheModeBlockOfTheUnitsState) {
  for (uint32_t i = 0; i < kHwStreamOutModeWords; ++i) {
    so().modeBlocks[0][i] = 0x100 + i;
    so().modeBlocks[1][i] = 0x200 + i;
  }
  for (uint8_t enable : {0, 1}) {
    so().enable = enable;
    so().declarationCount = 0;
    so().dirty = kHwStreamOutDirtyLayout;
    uint32_t out[8] = {};
    hwc->emit.cursor = out;
    __glQ7ExcEmitStreamOutGroup(nullptr, hwc);
    ASSERT_EQ(hwc->emit.cursor - out, 6);
    EXPECT_EQ(out[0], enable ? 0x200u : 0x100u);
    EXPECT_EQ(so().dirty | hwc->emit.dirty.streamOutBits, 0u);
  }
  uint32_t out[2] = {};
  hwc->emit.cursor = out;
  __glQ7ExcEmitStreamOutGroup(nullptr, hwc);
  EXPECT_EQ(hwc->emit.cursor, out);

  // A mode block nobody prepared is not written.
  so().modeBlocks[1][0] = 0;
  so().dirty = kHwStreamOutDirtyLayout;
  __glQ7ExcEmitStreamOutGroup(nullptr, hwc);
  EXPECT_EQ(hwc->emit.cursor, out);
}

}  // namespace
