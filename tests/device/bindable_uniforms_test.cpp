// Bindable uniform buffers in a real context: the buffer of a storage, its
// removal from the stage slots, and the upload of exactly the changed vec4
// runs (a short last vec4 included) with the hazard bookkeeping around it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cs_decoder.h"
#include "device/buffers.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "device/stage_groups.h"
#include "device_gen/device_slot_functions.h"
#include "driver/hwcontext.h"
#include "current_context.h"
#include "egl_support.h"
#include "gl/context.h"
#include "hwlayer/resource.h"
#include "platform/cm.h"

namespace {

// The tests call the device's slot functions on the current context and judge an upload by the
// decoded command stream, not by reading the buffer back.
class BindableUniforms : public qmtest::CurrentContextTest {
 protected:
  HwBuffer* create(uint32_t size) {
    return __glDeviceCall<kDevCreateBindableUniform>(gc_, size);
  }
  void destroy(HwBuffer* b) { __glDeviceCall<kDevDeleteBindableUniform>(gc_, b); }
  static uint32_t handleOf(const HwBuffer* b) {
    // Only the first allocation's handle is used; a record without a resource or allocations
    // yields 0.
    const CilResource* r = __glQ7ExcBufferResource(b);
    return r && r->allocations ? r->allocations[0].allocation->kernelHandle : 0;
  }
  // The inline writes into the buffer of the commands submitted since
  // `first`: their byte offsets and data.
  struct Write {
    uint32_t offset;
    std::vector<uint32_t> data;
  };
  // `first` has to be the submission count taken before the upload. The flush submits commands
  // still being gathered, so that decoding from `first` sees them.
  std::vector<Write> writesSince(int first, const HwBuffer* b, std::string* dump) {
    cmFlush(hwc_->head.commandManager, 0);
    packets_ = csDecodeAll(first);
    *dump = csDump(packets_);
    std::vector<Write> out;
    // A write belongs to the buffer when its destination patch carries the buffer's handle. Its x
    // counts dwords from the patch offset, so x = 8 on a patch at offset 0 is byte 32.
    for (const Cs2d* w : csFind<Cs2d>(packets_))
      if (w->kind == Cs2dKind::Inline && w->destination.patch &&
          w->destination.patch->handle == handleOf(b))
        out.push_back({w->destination.patch->offset + 4 * w->x, w->data});
    return out;
  }

  // Kept in the fixture so that a test can still check the decoded packets after writesSince
  // returns; each call replaces them.
  std::vector<CsPacket> packets_;
};

TEST_F(BindableUniforms, CreateGivesABufferOfTheSizeOrAnEmptyRecord) {
  HwBuffer* b = create(100);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->holder, nullptr);
  EXPECT_EQ(b->size, 100u);
  const CilResource* r = __glQ7ExcBufferResource(b);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->width, 100u);
  EXPECT_EQ(r->kind, uint32_t(kCilKindBuffer));
  EXPECT_EQ(b->holder->next, b->holder);  // the holder's list starts empty
  destroy(b);
  // No resource: the record still comes back, holding nothing.
  HwBuffer* empty = create(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->holder, nullptr);
  EXPECT_EQ(empty->size, 0u);
  destroy(empty);
  destroy(nullptr);
}

TEST_F(BindableUniforms, DeleteUnbindsTheRecordFromEveryStageSlot) {
  HwBuffer* b = create(64);
  HwBuffer* other = create(64);
  ASSERT_TRUE(b && other);
  // The slots are filled directly in the table, so the test depends on no binding call.
  HwStageTables& t = hwc_->stageTables;
  t.uniformBuffers[0][0] = b;
  t.uniformBuffers[1][7] = b;
  t.uniformBuffers[2][14] = b;
  // A different record in a stage that also holds `b` shows that deletion compares records and
  // does not clear whole stages.
  t.uniformBuffers[2][3] = other;
  destroy(b);
  EXPECT_EQ(t.uniformBuffers[0][0], nullptr);
  EXPECT_EQ(t.uniformBuffers[1][7], nullptr);
  EXPECT_EQ(t.uniformBuffers[2][14], nullptr);
  EXPECT_EQ(t.uniformBuffers[2][3], other);
  t.uniformBuffers[2][3] = nullptr;
  destroy(other);
}

TEST_F(BindableUniforms, UploadSendsTheChangedRunsAndClearsTheirMarks) {
  struct Case {
    const char* what;
    uint32_t size;
    // One mark per 16-byte vec4, the last possibly partial: 40 bytes take three marks, the third
    // covering only bytes 32 to 39.
    std::vector<uint8_t> dirty;
    std::vector<std::pair<uint32_t, uint32_t>> runs;  // bytes [first, end)
  };
  const Case cases[] = {
      {"nothing changed", 40, {0, 0, 0}, {}},
      {"two runs, short last vec4", 40, {1, 0, 1}, {{0, 16}, {32, 40}}},
      {"one run over everything", 48, {1, 1, 1}, {{0, 48}}},
      {"a run in the middle", 64, {0, 1, 1, 0}, {{16, 48}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HwBuffer* b = create(c.size);
    ASSERT_NE(__glQ7ExcBufferResource(b), nullptr);
    std::vector<uint32_t> words(c.size / 4);
    // Each word is distinct and nonzero, so a misplaced or missing one differs from the zeros
    // `sent` starts with.
    for (size_t i = 0; i < words.size(); ++i) words[i] = 0xA0000000u + uint32_t(i);
    // The upload clears the marks in place, so it gets a copy and the case stays intact.
    std::vector<uint8_t> dirty = c.dirty;
    GLUniformStorage storage = {b, c.size, reinterpret_cast<uint8_t*>(words.data()),
                                dirty.data()};
    // Flushing before the count is taken keeps earlier commands out of the submissions decoded
    // below.
    cmFlush(hwc_->head.commandManager, 0);
    const int first = qmStandinSubmissionCount();
    __glDeviceCall<kDevUploadBindableUniform>(gc_, &storage);
    std::string dump;
    const std::vector<Write> writes = writesSince(first, b, &dump);
    EXPECT_EQ(csProblems(packets_), "");
    // Every run arrives once, byte for byte, and nothing else does.
    std::vector<uint32_t> sent(words.size(), 0);
    uint32_t bytes = 0;
    for (const Write& w : writes) {
      ASSERT_LE(w.offset / 4 + w.data.size(), sent.size()) << dump;
      for (size_t i = 0; i < w.data.size(); ++i) sent[w.offset / 4 + i] = w.data[i];
      bytes += uint32_t(w.data.size() * 4);
    }
    // The byte total catches what the word comparison cannot: a write outside the runs or a run
    // sent twice. Marks {1, 0, 1} over 40 bytes must give 16 + 8 = 24.
    uint32_t expected = 0;
    for (auto [from, to] : c.runs) {
      expected += to - from;
      for (uint32_t k = from / 4; k < to / 4; ++k) EXPECT_EQ(sent[k], words[k]) << k << dump;
    }
    EXPECT_EQ(bytes, expected) << dump;
    EXPECT_EQ(dirty, std::vector<uint8_t>(c.dirty.size(), 0));
    // The copy's access is stamped on the buffer's fence record.
    if (const CilResourceFences* f = __glQ7ExcBufferResource(b)->bindingBlock) {
      EXPECT_EQ(f->engine, 1u);
    }
    destroy(b);
  }
}

TEST_F(BindableUniforms, UploadWithoutABufferOrStorageDoesNothing) {
  std::vector<uint8_t> data(32, 1), dirty(2, 1);
  HwBuffer* empty = create(0);
  // The storage claims 32 bytes with both vec4s marked, but its record holds no resource to copy
  // into.
  GLUniformStorage storage = {empty, 32, data.data(), dirty.data()};
  __glDeviceCall<kDevUploadBindableUniform>(gc_, &storage);
  __glDeviceCall<kDevUploadBindableUniform>(gc_, nullptr);
  EXPECT_EQ(dirty, std::vector<uint8_t>(2, 1));  // still to be uploaded
  destroy(empty);
}

}  // namespace
