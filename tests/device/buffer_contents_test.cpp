// Buffer contents on the stand-in: glBufferData's storage reuse and
// re-creation (and its failure), the range checks of sub-data, get and copy,
// the lock flags of glMapBufferRange, and the streaming sub-allocation.
#include <cstring>
#include <vector>

#include "buffer_fixture.h"
#include "device/stream_out.h"
#include "hwlayer/surfaces.h"

namespace {

using buftest::BufferContext;

TEST_F(BufferContext, BufferDataKeepsLargeEnoughStorageAndRecreatesSmaller) {
  GLBufferObject* o = object(200);
  const int locks = gLockCount;
  ASSERT_EQ(__glQ7ExcBufferData(gc, o, 0, nullptr), 1u);
  EXPECT_EQ(gLockCount, locks);  // no data: nothing mapped
  ASSERT_NE(resource(o), nullptr);
  EXPECT_EQ(hw(o)->size, 216u);
  EXPECT_EQ(resource(o)->width, 216u);
  EXPECT_EQ(hwc->oversizedStorage, 0);

  std::vector<uint8_t> data(100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 1);
  o->size = 100;
  ASSERT_EQ(__glQ7ExcBufferData(gc, o, 0, data.data()), 1u);
  EXPECT_EQ(hw(o)->size, 216u);
  EXPECT_EQ(hwc->oversizedStorage, 1);
  EXPECT_EQ(gLastLockFlags, kHwLockWrite | kHwLockDiscard);
  std::vector<uint8_t> back(100);
  ASSERT_EQ(__glQ7ExcGetBufferSubData(gc, o, 0, 100, back.data()), 1u);
  EXPECT_EQ(back, data);

  // 100 bytes after 90: the 106-byte storage is re-created with 116.
  GLBufferObject* small = object(90);
  ASSERT_EQ(__glQ7ExcBufferData(gc, small, 0, nullptr), 1u);
  EXPECT_EQ(hw(small)->size, 106u);
  HwBuffer* same = hw(small);
  small->size = 100;
  ASSERT_EQ(__glQ7ExcBufferData(gc, small, 0, data.data()), 1u);
  EXPECT_EQ(hw(small), same);  // in the same holder
  EXPECT_EQ(hw(small)->size, 116u);
  EXPECT_EQ(resource(small)->width, 116u);
  EXPECT_EQ(gLastLockFlags, kHwLockWrite | kHwLockNoOverwrite);
  ASSERT_EQ(__glQ7ExcGetBufferSubData(gc, small, 0, 100, back.data()), 1u);
  EXPECT_EQ(back, data);
}

// Growing storage whose re-creation fails: no storage is left, the call
// fails, and the bindings that held the buffer no longer point at it.
TEST_F(BufferContext, AFailedGrowthLeavesNoStorageAndNoBinding) {
  GLBufferObject* o = object(64);
  ASSERT_EQ(__glQ7ExcBufferData(gc, o, 0, nullptr), 1u);
  HwBuffer* old = hw(o);
  hwc->vertexInput.slots[2] = {old, 4, 0};
  old->vertexSlotMask = 1u << 2;
  __glQ7ExcCountBufferUse(hwc, old);
  o->size = 5000;
  qmStandinFailNext("qm_bo_create_resource", 1);
  EXPECT_EQ(__glQ7ExcBufferData(gc, o, 0, nullptr), 0u);
  qmStandinFailNext("qm_bo_create_resource", 0);
  EXPECT_EQ(hwc->vertexInput.slots[2].buffer, nullptr);
  ASSERT_NE(hw(o), nullptr);
  EXPECT_EQ(hw(o)->holder, nullptr);
  EXPECT_EQ(hw(o)->size, 0u);
  EXPECT_EQ(qmStandinObjectCount(), objects);
  uint8_t b[4];
  EXPECT_EQ(__glQ7ExcGetBufferSubData(gc, o, 0, 4, b), 0u);
  EXPECT_EQ(__glQ7ExcBufferData(gc, o, 0, nullptr), 1u);
  EXPECT_EQ(hw(o)->size, 5016u);
}

// Storage lost with a failed re-creation leaves the stream-out slot that
// captured into it, and the draw-hazard record of the slot: the next capture
// prepares no slot from a freed buffer.
TEST_F(BufferContext, AFailedGrowthLeavesNoStreamOutSlotOrHazardRecord) {
  GLBufferObject* o = object(64, GL_STREAM_DRAW);
  ASSERT_EQ(__glQ7ExcBufferData(gc, o, 0, nullptr), 1u);
  HwBuffer* old = hw(o);
  CilResource* r = resource(o);
  ASSERT_NE(r, nullptr);
  hwc->streamOut.slots[1] = HwStreamOutSlot{old, 0, 0, 64};
  hwc->streamOut.boundMask = 1u << 1;
  hwc->hazards.bound.streamOut[1] = r->bindingBlock;
  hwc->hazards.bound.streamOutCount = 2;
  o->size = 5000;
  qmStandinFailNext("qm_bo_create_resource", 1);
  EXPECT_EQ(__glQ7ExcBufferData(gc, o, 0, nullptr), 0u);
  qmStandinFailNext("qm_bo_create_resource", 0);
  EXPECT_EQ(hwc->streamOut.slots[1].buffer, nullptr);
  EXPECT_EQ(hwc->streamOut.boundMask, 0u);
  EXPECT_EQ(hwc->hazards.bound.streamOut[1], nullptr);
  EXPECT_EQ(hwc->hazards.bound.streamOutCount, 0u);
  EXPECT_NE(hwc->streamOut.dirty & kHwStreamOutDirtySlots, 0);
}

TEST_F(BufferContext, RangesOutsideTheStorageCopyNothing) {
  GLBufferObject* a = object(48);
  GLBufferObject* z = object(48);
  std::vector<uint8_t> fill(48, 0x5A);
  ASSERT_EQ(__glQ7ExcBufferData(gc, a, 0, fill.data()), 1u);
  ASSERT_EQ(__glQ7ExcBufferData(gc, z, 0, fill.data()), 1u);
  const uint64_t storage = hw(a)->size;  // 64
  struct Range {
    uint64_t offset, size;
  } bad[] = {{storage, 1}, {storage - 4, 8}, {1, ~uint64_t(0)}, {~uint64_t(0) - 1, 4}};
  uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const Range& r : bad) {
    SCOPED_TRACE(std::to_string(r.offset) + "+" + std::to_string(r.size));
    const int locks = gLockCount;
    EXPECT_EQ(__glQ7ExcBufferSubData(gc, a, 0, r.offset, r.size, data), 0u);
    uint8_t out[16];
    memset(out, 0xEE, sizeof out);
    EXPECT_EQ(__glQ7ExcGetBufferSubData(gc, a, r.offset, r.size, out), 0u);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(__glQ7ExcCopyBufferSubData(gc, a, z, r.offset, 0, r.size), 0u);
    EXPECT_EQ(__glQ7ExcCopyBufferSubData(gc, a, z, 0, r.offset, r.size), 0u);
    EXPECT_EQ(gLockCount, locks);
  }
  std::vector<uint8_t> back(48);
  ASSERT_EQ(__glQ7ExcGetBufferSubData(gc, a, 0, 48, back.data()), 1u);
  EXPECT_EQ(back, fill);
  // The last bytes of the storage are inside.
  EXPECT_EQ(__glQ7ExcBufferSubData(gc, a, 0, storage - 8, 8, data), 1u);
  EXPECT_EQ(gLastLockFlags, kHwLockWrite);
  EXPECT_EQ(__glQ7ExcCopyBufferSubData(gc, a, nullptr, 0, 0, 4), 0u);
}

TEST_F(BufferContext, SubDataOfStreamBuffersDoesNotWaitWhenTheDeviceSaysSo) {
  GLBufferObject* o = object(32, GL_STREAM_DRAW);
  ASSERT_EQ(__glQ7ExcBufferData(gc, o, 0, nullptr), 1u);
  uint8_t d[4] = {};
  __glDeviceStore<kDevGetDeviceFlags>(gc->deviceTable,
                                      [](GLContext*, uint64_t* w) { *w = uint64_t(1) << 38; });
  ASSERT_EQ(__glQ7ExcBufferSubData(gc, o, 0, 0, 4, d), 1u);
  EXPECT_EQ(gLastLockFlags, 14u);
  ASSERT_EQ(__glQ7ExcBufferSubData(gc, o, 0, 4, 4, d), 1u);
  EXPECT_EQ(gLastLockFlags, 6u);
  o->usage = GL_DYNAMIC_DRAW;
  ASSERT_EQ(__glQ7ExcBufferSubData(gc, o, 0, 4, 4, d), 1u);
  EXPECT_EQ(gLastLockFlags, 2u);
}

TEST_F(BufferContext, MapRangeLockFlagsFollowTheAccessBits) {
  GLBufferObject* o = object(64);
  EXPECT_EQ(__glQ7ExcMapBufferRange(gc, o), nullptr);  // no storage yet
  ASSERT_EQ(__glQ7ExcBufferData(gc, o, 0, nullptr), 1u);
  struct Case {
    uint32_t access, lock;
  } cases[] = {
      {GL_MAP_READ_BIT, 1},
      {GL_MAP_WRITE_BIT, 2},
      {GL_MAP_READ_BIT | GL_MAP_WRITE_BIT, 0},
      {GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT, 2},  // synchronised like a plain write
      {GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT, 10},
      {GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT, 0x206},
  };
  for (const Case& c : cases) {
    o->accessFlags = c.access;
    void* p = __glQ7ExcMapBufferRange(gc, o);
    EXPECT_NE(p, nullptr) << c.access;
    EXPECT_EQ(gLastLockFlags, c.lock) << c.access;
    EXPECT_EQ(hw(o)->mapped, 1);
    EXPECT_EQ(__glQ7ExcUnmapBufferObject(gc, o), 1u);
    EXPECT_EQ(hw(o)->mapped, 0);
  }
  ASSERT_NE(__glQ7ExcMapBufferObject(gc, o), nullptr);
  EXPECT_EQ(gLastLockFlags, 0u);
  EXPECT_EQ(__glQ7ExcUnmapBufferObject(gc, o), 1u);
  ASSERT_NE(__glQ7ExcMapIndexBuffer(gc, o), nullptr);
  EXPECT_EQ(gLastLockFlags, 5u);
  __glQ7ExcUnmapIndexBuffer(gc, o);
}

// Indices the GPU copies into a dynamic element buffer are read by the CPU
// after the copy: a copy not yet submitted makes the index map synchronised
// (the copy is submitted first); otherwise the map reads without waiting,
// through the mapping it keeps.
TEST_F(BufferContext, IndicesTheGpuWritesAreReadAfterTheWrite) {
  GLBufferObject* source = object(32, GL_DYNAMIC_DRAW);
  GLBufferObject* indices = object(32, GL_DYNAMIC_DRAW);
  const std::vector<uint8_t> bytes(32, 0x11);
  ASSERT_EQ(__glQ7ExcBufferData(gc, source, 0, bytes.data()), 1u);
  ASSERT_EQ(__glQ7ExcBufferData(gc, indices, 0, bytes.data()), 1u);
  ASSERT_EQ(__glQ7ExcCopyBufferSubData(gc, source, indices, 0, 0, 32), 1u);
  const int submissions = qmStandinSubmissionCount();
  ASSERT_NE(__glQ7ExcMapIndexBuffer(gc, indices), nullptr);
  EXPECT_EQ(gLastLockFlags, kHwLockRead);
  EXPECT_EQ(qmStandinSubmissionCount() - submissions, 1);
  __glQ7ExcUnmapIndexBuffer(gc, indices);
  // Nothing pending writes it now.
  ASSERT_NE(__glQ7ExcMapIndexBuffer(gc, indices), nullptr);
  EXPECT_EQ(gLastLockFlags, kHwLockRead | kHwLockNoOverwrite);
  EXPECT_EQ(qmStandinSubmissionCount() - submissions, 1);
  __glQ7ExcUnmapIndexBuffer(gc, indices);
}

// A streaming buffer of the given size made the way the screen's are.
HwBuffer* streamBuffer(HwContext* hwc, uint32_t size) {
  auto* t = static_cast<HwBuffer*>(calloc(1, sizeof(HwBuffer)));
  t->bindFlags = kHwBufferBindVertex;
  t->usageFlags = kHwBufferDynamic;
  t->usageClass = 2;
  t->size = size;
  HwBuffer* b = t;
  if (!__glQ7ExcCreateBuffer(hwc, &b)) {
    free(t);
    return nullptr;
  }
  return b;
}

// A streaming buffer lies in memory the CPU may cache: either way it is
// mapped once for both allocations, kept mapped by the device or, with
// mapped streaming, by the no-overwrite lock that reuses what the commit's
// unlock left mapped.
TEST_F(BufferContext, StreamAllocationsAdvanceByTheRoundedSizeAndTheGap) {
  struct Case {
    uint32_t mapped, avoidOverlap, advance;
  } cases[] = {{0, 0, 8}, {0, 1, 520}, {1, 0, 8}};
  const auto maps = [] { return qmStandinCallCount("qm_bo_map"); };
  const auto unmaps = [] { return qmStandinCallCount("qm_bo_unmap"); };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mapped) + " " + std::to_string(c.avoidOverlap));
    hwc->head.device.mappedStreaming = c.mapped;
    hwc->head.device.options.Q7GDW_AvoidMemoryOverlap = c.avoidOverlap;
    HwBuffer* b = streamBuffer(hwc, 4096);
    ASSERT_NE(b, nullptr);
    const int m0 = maps(), u0 = unmaps();
    HwStreamRequest first = {&b, 5, 99, nullptr};
    ASSERT_EQ(__glQ7ExcStreamBufferAlloc(hwc, &first), 1u);
    EXPECT_EQ(first.offset, 0u);
    EXPECT_EQ(b->streamOffset, 8u);
    memcpy(first.pointer, "abcde", 5);
    __glQ7ExcStreamBufferCommit(hwc, &b);
    HwStreamRequest second = {&b, 5, 0, nullptr};
    ASSERT_EQ(__glQ7ExcStreamBufferAlloc(hwc, &second), 1u);
    EXPECT_EQ(second.offset, c.advance);
    EXPECT_EQ(b->streamOffset, 8u + c.advance);
    EXPECT_EQ(b->spaceLeft, 4096u - 8u - c.advance);
    EXPECT_EQ(memcmp(second.pointer - second.offset, "abcde", 5), 0);
    __glQ7ExcStreamBufferCommit(hwc, &b);
    EXPECT_EQ(maps() - m0, 1);
    EXPECT_EQ(unmaps() - u0, 0);
    if (b->persistent) {
      cilUnlockSurface(&hwc->head.device, __glQ7ExcRecordResource(b->holder), 0);
      b->persistent = nullptr;
    }
    __glQ7ExcDestroyBuffer(hwc, &b);
  }
}

TEST_F(BufferContext, AStreamRequestLargerThanTheBufferDoublesIt) {
  HwBuffer* b = streamBuffer(hwc, 256);
  ASSERT_NE(b, nullptr);
  hwc->vertexInput.slots[1] = {b, 4, 0};
  HwStreamRequest r = {&b, 1001, 0, nullptr};
  ASSERT_EQ(__glQ7ExcStreamBufferAlloc(hwc, &r), 1u);
  EXPECT_EQ(b->size, 2008u);
  EXPECT_EQ(b->bindFlags, kHwBufferBindVertex);
  EXPECT_EQ(b->usageFlags, kHwBufferDynamic);
  EXPECT_EQ(r.offset, 0u);
  EXPECT_EQ(b->streamOffset, 1004u);
  EXPECT_EQ(hwc->vertexInput.slots[1].buffer, nullptr);  // the old buffer left its slot
  cilUnlockSurface(&hwc->head.device, __glQ7ExcRecordResource(b->holder), 0);
  b->persistent = nullptr;
  __glQ7ExcDestroyBuffer(hwc, &b);
}

}  // namespace
