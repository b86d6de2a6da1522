// Hardware buffers on the stand-in: the bind flags and their change on an
// existing resource, unbinding from the vertex slots and the index binding,
// the use counts, the screen streaming buffers, and creation failures.
#include <cstring>

#include "buffer_fixture.h"
#include "dri_fixture.h"
#include "driver/device.h"
#include "platform/os.h"

namespace {

using buftest::BufferContext;

// The object gets its storage while tagged as a vertex buffer and is then retagged as an index
// buffer. r is fetched once and read on both sides of the change, so the new flag has to land on
// the existing resource.
TEST_F(BufferContext, ChangingTheBindingOfStorageWarnsAndRetagsTheResource) {
  GLBufferObject* o = object(64);
  __glQ7ExcBindBuffer(gc, o, 0);
  ASSERT_NE(hw(o), nullptr);
  EXPECT_EQ(hw(o)->bindFlags, kHwBufferBindVertex);
  EXPECT_EQ(hw(o)->usageClass, 4);
  ASSERT_EQ(__glQ7ExcBufferData(gc, o, 0, nullptr), 1u);
  CilResource* r = resource(o);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->flags & cilBit(37));
  EXPECT_FALSE(r->flags & cilBit(38));

  osSetLogSwitch(1);
  const std::string same = qmtest::captureStderr([&] { __glQ7ExcBindBuffer(gc, o, 0); });
  // This call must come after the silent one. Once the tag has moved to index 1, binding to 0
  // again would itself count as a change and warn.
  const std::string changed = qmtest::captureStderr([&] { __glQ7ExcBindBuffer(gc, o, 1); });
  osSetLogSwitch(0);
  const std::string warning = "warning: buffer object's binding flag is changed!!! \n";
  EXPECT_EQ(same, "");
  EXPECT_EQ(changed, warning);
  EXPECT_EQ(hw(o)->bindFlags, kHwBufferBindIndex);
  EXPECT_TRUE(r->flags & cilBit(38));
  ASSERT_GE(r->allocationCount, 1u);
  EXPECT_EQ(r->allocations[0].allocationType, 4u);
  // An index past the table leaves no flag.
  __glQ7ExcBindBuffer(gc, o, 12);
  EXPECT_EQ(hw(o)->bindFlags, 0);
}

// The bindings are written by hand, each with its slot entry, its mask bit or index flag, its
// hazard pointer and one counted use. Deletion has to undo all of these without a draw having run.
TEST_F(BufferContext, DeletingABoundBufferClearsEveryBindingAndMarksItDirty) {
  GLBufferObject* o = object(256);
  GLBufferObject* other = object(256);
  ASSERT_EQ(__glQ7ExcBufferData(gc, o, 0, nullptr), 1u);
  ASSERT_EQ(__glQ7ExcBufferData(gc, other, 0, nullptr), 1u);
  HwBuffer* b = hw(o);
  CilResourceFences fences = {};
  HwVertexInputState& in = hwc->vertexInput;
  // Slots 0 and 5 leave a gap in which the other buffer sits, so clearing a whole range of slots
  // instead of the masked ones would be caught.
  for (uint32_t s : {0u, 5u}) {
    in.slots[s] = {b, 16, 4};
    b->vertexSlotMask |= 1u << s;
    hwc->hazards.bound.vertexBuffers[s] = &fences;
    __glQ7ExcCountBufferUse(hwc, b);
  }
  in.slots[3] = {hw(other), 8, 0};
  hwc->hazards.bound.vertexBuffers[3] = &fences;
  in.index = {b, 2, 0};
  b->boundAsIndex = 1;
  hwc->hazards.bound.indexBuffer = &fences;
  __glQ7ExcCountBufferUse(hwc, b);
  // Two vertex slots and one index binding make three uses. The other buffer's binding in slot 3
  // is not counted here.
  EXPECT_EQ(b->useCount, 3u);

  // b is not read after this call, because the object no longer owns a hardware buffer.
  __glQ7ExcDeleteBufferObject(gc, o);
  EXPECT_EQ(o->hw, nullptr);
  EXPECT_EQ(in.slots[0].buffer, nullptr);
  EXPECT_EQ(in.slots[5].buffer, nullptr);
  EXPECT_EQ(in.index.buffer, nullptr);
  EXPECT_EQ(hwc->hazards.bound.vertexBuffers[0], nullptr);
  EXPECT_EQ(hwc->hazards.bound.vertexBuffers[5], nullptr);
  EXPECT_EQ(hwc->hazards.bound.indexBuffer, nullptr);
  // The mask must equal 1 + 32 = 33. Slot 3's bit would make it 41 and force a needless re-emit of
  // a binding that did not change.
  EXPECT_EQ(hwc->emit.dirty.vertexBufferMask, (1u << 0) | (1u << 5));
  EXPECT_EQ(hwc->emit.dirty.vertexInputBits & 1u, 1u);
  // Another buffer's binding stays.
  EXPECT_EQ(in.slots[3].buffer, hw(other));
  EXPECT_EQ(hwc->hazards.bound.vertexBuffers[3], &fences);
}

// A failed creation must leave the HwBuffer in place with a null holder and size 0, and the count
// of device objects back at the fixture's figure.
TEST_F(BufferContext, AFailedCreationLeavesNoBufferObjectBehind) {
  GLBufferObject* o = object(1000);
  qmStandinFailNext("qm_bo_create_resource", 1);
  EXPECT_EQ(__glQ7ExcBufferData(gc, o, 0, nullptr), 0u);
  qmStandinFailNext("qm_bo_create_resource", 0);
  ASSERT_NE(hw(o), nullptr);
  EXPECT_EQ(hw(o)->holder, nullptr);
  EXPECT_EQ(hw(o)->size, 0u);
  EXPECT_EQ(qmStandinObjectCount(), objects);
  // The template is kept: a later call creates the storage.
  EXPECT_EQ(__glQ7ExcBufferData(gc, o, 0, nullptr), 1u);
  EXPECT_NE(resource(o), nullptr);
}

// The screen's streaming buffers on a device whose adapter holds the slot
// records.
class ScreenBuffers : public BufferContext {
 protected:
  void SetUp() override {
    BufferContext::SetUp();
    device = static_cast<DeviceRecord*>(calloc(1, sizeof(DeviceRecord)));
    adapter = static_cast<AdapterRecord*>(calloc(1, sizeof(AdapterRecord)));
    device->adapter = adapter;
    adapter->screenState.device = hwc->head.device;
    hwc->head.deviceLink = device;
    // The thread slot picks the entry of adapter->screenStreams, so the tests look at index 3 and
    // TearDown releases the same slot.
    gc->threadSlot = 3;
  }
  void TearDown() override {
    // The release needs both records, so it runs before they are freed. It also runs after a test
    // that has already released slot 3, so it must accept an empty slot.
    __glQ7ExcReleaseScreenBuffer(device, 3, nullptr);
    free(adapter);
    free(device);
    BufferContext::TearDown();
  }
  DeviceRecord* device = nullptr;
  AdapterRecord* adapter = nullptr;
};

TEST_F(ScreenBuffers, AreMadeOnceAndReleasedWithTheSlot) {
  ASSERT_EQ(__glQ7ExcCreateScreenBuffers(gc, hwc), 1u);
  HwScreenStreams* s = adapter->screenStreams[3];
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(hwc->screenStreams, s);
  ASSERT_TRUE(s->vertex && s->index);
  EXPECT_EQ(s->vertex->size, 4193280u);
  EXPECT_EQ(s->vertex->bindFlags, kHwBufferBindVertex);
  EXPECT_EQ(s->index->bindFlags, kHwBufferBindIndex);
  EXPECT_EQ(s->vertex->usageFlags & kHwBufferDynamic, kHwBufferDynamic);
  const int made = qmStandinObjectCount();
  HwBuffer* vertex = s->vertex;
  // A second call for the same slot must reuse the record: the same pointers, and no more device
  // objects than before.
  ASSERT_EQ(__glQ7ExcCreateScreenBuffers(gc, hwc), 1u);
  EXPECT_EQ(adapter->screenStreams[3], s);
  EXPECT_EQ(s->vertex, vertex);
  EXPECT_EQ(qmStandinObjectCount(), made);

  // The variable is static because a lambda passed as a plain function pointer cannot capture a
  // local one.
  static void* handed = nullptr;
  __glQ7ExcReleaseScreenBuffer(device, 3, [](void* block) {
    handed = block;
    // The callback receives the block and frees it, so s is afterwards compared only as an
    // address.
    osFreeMem(block);
  });
  EXPECT_EQ(handed, s);
  EXPECT_EQ(adapter->screenStreams[3], nullptr);
  EXPECT_EQ(qmStandinObjectCount(), objects);
}

TEST_F(ScreenBuffers, AFailedIndexBufferTakesTheVertexBufferWithIt) {
  // The first creation, the vertex buffer, passes and the second, the index buffer, fails.
  qmStandinFailAfter("qm_bo_create_resource", 1, 1);
  EXPECT_EQ(__glQ7ExcCreateScreenBuffers(gc, hwc), 0u);
  qmStandinFailNext("qm_bo_create_resource", 0);
  HwScreenStreams* s = adapter->screenStreams[3];
  // The slot record itself outlives the failure, with both pointers null, so a retry finds a
  // half-made pair neither here nor on the device.
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->vertex, nullptr);
  EXPECT_EQ(s->index, nullptr);
  EXPECT_EQ(qmStandinObjectCount(), objects);
  // The next make-current fills the record.
  EXPECT_EQ(__glQ7ExcCreateScreenBuffers(gc, hwc), 1u);
  EXPECT_TRUE(s->vertex && s->index);
}

}  // namespace
