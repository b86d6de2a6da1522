// The vertex fetch set-up: slot and index binding, the elements of fetched,
// converted and current-value attributes and edge flags, the bytes staged in
// the streaming buffers, and the draws it must skip.
#include "device/vertex_fetch.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "buffer_fixture.h"
#include "device/draw_steps.h"
#include "device/hooks.h"
#include "device/hwcontext.h"
#include "gl/draw.h"
#include "hwlayer/surfaces.h"
#include "platform/mm.h"
#include "platform/os.h"

namespace {

constexpr uint8_t kFill = 0xA5;

// A bare header for the tests that look only at binding records.
struct HostBuffer {
  explicit HostBuffer(uint32_t bytes) {
    buffer.size = bytes;
    buffer.spaceLeft = bytes;
  }
  HwBuffer buffer{};
};

uint32_t code(const HwVertexElement& e) { return (e.words[0] >> 16) & 0x3F; }
uint32_t slotOf(const HwVertexElement& e) { return e.words[0] & 0x1F; }

// The screen's streaming buffers and the element buffers are real buffers
// on the stand-in; staged bytes are read back from the buffer objects.
class VertexFetch : public buftest::BufferContext {
 protected:
  void SetUp() override {
    BufferContext::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    gc->draw.drawInstances = 1;
    streams.vertex = newBuffer(4096, kHwBufferBindVertex);
    streams.index = newBuffer(1024, kHwBufferBindIndex);
    ASSERT_TRUE(streams.vertex && streams.index);
    hwc->screenStreams = &streams;
    gc->draw.drawRecord.source = kGLDrawSourceArrays;
  }
  void TearDown() override {
    // Drop the bindings before the buffers go.
    __glQ7ExcUnbindVertexSlots(hwc, 0);
    gc->draw.drawRecord.indexCount = 0;
    __glQ7ExcBindIndexBuffer(hwc, nullptr, 0, 0);
    drop(&streams.vertex);
    drop(&streams.index);
    for (HwBuffer*& b : made) drop(&b);
    BufferContext::TearDown();
  }

  // A buffer made from a header template (dynamic for streaming, static
  // otherwise) whose bytes are all kFill; destroyed at the end.
  HwBuffer* newBuffer(uint32_t size, uint16_t bindFlag, bool streaming = true) {
    void* block = nullptr;
    if (osAllocMem(sizeof(HwBuffer), osTag("TQ7B"), &block) != kOsMemOk || !block) return nullptr;
    auto* t = static_cast<HwBuffer*>(block);
    memset(t, 0, sizeof *t);
    t->bindFlags = bindFlag;
    t->usageFlags = streaming ? kHwBufferDynamic : 0;
    t->usageClass = streaming ? 2 : 4;
    t->size = size;
    HwBuffer* b = t;
    if (!__glQ7ExcCreateBuffer(hwc, &b)) {
      osFreeMem(t);
      return nullptr;
    }
    std::vector<uint8_t> fill(size, kFill);
    write(b, fill.data(), size);
    return b;
  }
  HwBuffer* element(uint32_t size) {
    HwBuffer* b = newBuffer(size, kHwBufferBindIndex, false);
    made.push_back(b);
    return b;
  }
  // Writes n bytes at the start of the buffer through a map.
  void write(HwBuffer* b, const void* bytes, uint32_t n) {
    HwMapRequest m{b, kHwLockWrite, nullptr};
    ASSERT_EQ(__glQ7ExcMapBuffer(hwc, &m), 1u);
    memcpy(m.pointer, bytes, n);
    __glQ7ExcUnmapBuffer(hwc, &m);
  }
  void drop(HwBuffer** b) {
    if (!*b) return;
    if ((*b)->persistent) {
      cilUnlockSurface(&hwc->head.device, __glQ7ExcRecordResource((*b)->holder), 0, kHwLockWrite);
      (*b)->persistent = nullptr;
    }
    __glQ7ExcDestroyBuffer(hwc, b);
  }
  // The screen's vertex streaming buffer becomes one of `size` bytes.
  void replaceVertexStream(uint32_t size) {
    drop(&streams.vertex);
    streams.vertex = newBuffer(size, kHwBufferBindVertex);
    ASSERT_NE(streams.vertex, nullptr);
  }

  // n bytes of the buffer's memory from offset, as the GPU would read them.
  static std::vector<uint8_t> read(const HwBuffer* b, uint32_t offset, uint32_t n) {
    std::vector<uint8_t> out(n);
    CilResource* r = b ? __glQ7ExcRecordResource(b->holder) : nullptr;
    EXPECT_TRUE(r && r->allocations && r->allocationCount);
    if (!r || !r->allocations || !r->allocationCount) return out;
    const uint32_t handle = mmGetAllocationHandle(r->allocations[0].allocation);
    EXPECT_EQ(qmStandinReadObject(handle, offset, out.data(), n), 1);
    return out;
  }

  // A client stream group of the given stride with one attribute per desc.
  GLStreamGroup& clientGroup(const void* base, uint32_t stride,
                             std::initializer_list<GLStreamDesc> descs, uint32_t divisor = 0) {
    GLStreamGroup& g = gc->draw.streamGroups[gc->draw.streamGroupCount++];
    ++gc->draw.streamGeneration;
    g = GLStreamGroup{};
    g.base = base;
    g.stride = stride;
    g.divisor = divisor;
    for (const GLStreamDesc& d : descs) g.descs[g.count++] = d;
    return g;
  }
  void arrays(uint32_t first, uint32_t count) {
    gc->draw.drawRecord.firstVertex = first;
    gc->draw.drawRecord.vertexCount = count;
  }
  void setup() { __glQ7ExcSetupVertexFetch(gc, hwc); }
  const HwVertexBufferSlot& slot(uint32_t b) const { return hwc->vertexInput.slots[b]; }
  // n bytes staged for slot b.
  std::vector<uint8_t> staged(uint32_t b, uint32_t n) const {
    return read(slot(b).buffer, slot(b).offset, n);
  }

  HwScreenStreams streams{};
  std::vector<HwBuffer*> made;
};

GLStreamDesc attr(uint8_t attribute, uint32_t type, int32_t components, int32_t bytes,
                  uint64_t offset, uint8_t normalized = 0, uint32_t divisor = 0) {
  GLStreamDesc d{};
  d.attribute = attribute;
  d.type = type;
  d.components = components;
  d.bytes = bytes;
  d.offset = offset;
  d.normalized = normalized;
  d.divisor = divisor;
  return d;
}

// ---------------------------------------------------------------- binding

TEST_F(VertexFetch, SlotBindingRaisesOnlyWhatChanged) {
  HostBuffer a(64), b(64);
  EmitDirtyState& dirty = hwc->emit.dirty;
  __glQ7ExcBindVertexSlot(hwc, 3, &a.buffer, 16, 32);
  EXPECT_EQ(dirty.vertexBufferMask, 1u << 3);
  EXPECT_EQ(dirty.vertexOffsetMask, 1u << 3);
  EXPECT_EQ(dirty.vertexStrideMask, 1u << 3);
  EXPECT_EQ(a.buffer.vertexSlotMask, 1u << 3);
  EXPECT_EQ(a.buffer.useCount, 1u);

  dirty = {};
  __glQ7ExcBindVertexSlot(hwc, 3, &a.buffer, 16, 32);
  EXPECT_EQ(dirty.vertexBufferMask | dirty.vertexOffsetMask | dirty.vertexStrideMask, 0u);
  EXPECT_EQ(a.buffer.useCount, 1u);

  // The rebind flag re-sends the same buffer without counting it twice.
  a.buffer.rebind = 1;
  __glQ7ExcBindVertexSlot(hwc, 3, &a.buffer, 16, 48);
  EXPECT_EQ(dirty.vertexBufferMask, 1u << 3);
  EXPECT_EQ(dirty.vertexOffsetMask, 1u << 3);
  EXPECT_EQ(dirty.vertexStrideMask, 0u);
  EXPECT_EQ(a.buffer.useCount, 1u);
  a.buffer.rebind = 0;

  // Another buffer releases the old one.
  __glQ7ExcBindVertexSlot(hwc, 3, &b.buffer, 16, 48);
  EXPECT_EQ(a.buffer.vertexSlotMask, 0u);
  EXPECT_EQ(a.buffer.useCount, 0u);
  EXPECT_EQ(b.buffer.vertexSlotMask, 1u << 3);
  EXPECT_EQ(slot(3).buffer, &b.buffer);
  __glQ7ExcUnbindVertexSlots(hwc, 0);  // before the buffers go
}

// After the context's first marking and after a slot is unbound the
// hardware's offset and stride of the slot are not the record's: the next
// binding sends its own, even an offset and stride of 0.
TEST_F(VertexFetch, SlotOffsetAndStrideUnknownToTheRecordAreSentAtTheNextBinding) {
  HostBuffer a(64), b(64);
  struct Case {
    const char* name;
    void (*forget)(GLContext* gc, HwContext* hwc, HwBuffer* a);
  };
  // The first case finds slot 2 as a new context has it, never bound.
  const Case cases[] = {
      {"every group marked",
       [](GLContext* gc, HwContext* hwc, HwBuffer*) { __glQ7ExcMarkAllDirty(gc, hwc); }},
      {"the slots unbound",
       [](GLContext*, HwContext* hwc, HwBuffer* a) {
         __glQ7ExcBindVertexSlot(hwc, 2, a, 16, 32);
         __glQ7ExcUnbindVertexSlots(hwc, 0);
       }},
      {"the buffer unbound",
       [](GLContext*, HwContext* hwc, HwBuffer* a) {
         __glQ7ExcBindVertexSlot(hwc, 2, a, 16, 32);
         __glQ7ExcUnbindBuffer(hwc, a);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.forget(gc, hwc, &a.buffer);
    EXPECT_EQ(slot(2).buffer, nullptr);
    hwc->emit.dirty = {};
    __glQ7ExcBindVertexSlot(hwc, 2, &b.buffer, 0, 0);
    EXPECT_EQ(hwc->emit.dirty.vertexOffsetMask, 1u << 2);
    EXPECT_EQ(hwc->emit.dirty.vertexStrideMask, 1u << 2);
    __glQ7ExcUnbindVertexSlots(hwc, 0);
  }
  // A slot bound when every group is marked is sent again whole.
  __glQ7ExcBindVertexSlot(hwc, 1, &a.buffer, 16, 32);
  hwc->emit.dirty = {};
  __glQ7ExcMarkAllDirty(gc, hwc);
  EXPECT_EQ(hwc->emit.dirty.vertexBufferMask, 1u << 1);
  EXPECT_EQ(hwc->emit.dirty.vertexOffsetMask, 1u << 1);
  EXPECT_EQ(hwc->emit.dirty.vertexStrideMask, 1u << 1);
  EXPECT_EQ(slot(1).offset, 32u);
  EXPECT_EQ(slot(1).stride, 16u);
  __glQ7ExcUnbindVertexSlots(hwc, 0);  // before the buffers go
}

TEST_F(VertexFetch, SlotsAboveTheLastUsedAreUnbound) {
  HostBuffer a(64);
  for (uint32_t s = 0; s < 4; ++s) __glQ7ExcBindVertexSlot(hwc, s, &a.buffer, 4, 0);
  hwc->emit.dirty = {};
  float v[3] = {1, 2, 3};
  clientGroup(v, 4, {attr(0, GL_FLOAT, 1, 4, 0)});
  arrays(0, 3);
  setup();
  EXPECT_EQ(slot(0).buffer, streams.vertex);
  for (uint32_t s = 1; s < 4; ++s) EXPECT_EQ(slot(s).buffer, nullptr) << s;
  EXPECT_EQ(hwc->emit.dirty.vertexBufferMask, 0xFu);
  EXPECT_EQ(a.buffer.vertexSlotMask, 0u);
  EXPECT_EQ(a.buffer.useCount, 0u);
}

// A set-up of the same streams as the last one leaves every record as it
// stands, unless something else changed the records in between: then the
// draw gets the bindings and elements a fresh set-up gives.
TEST_F(VertexFetch, RecordsChangedOutsideTheSetUpAreSetUpAgainForAnUnchangedDraw) {
  HostBuffer other(64);
  const float v[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const HwVertexElement position{{4u << 16, 0, 0, 0}};
  struct Case {
    const char* name;
    void (*change)(HwContext* hwc, HwBuffer* other, HwBuffer* stream);
  };
  const Case cases[] = {
      {"another slot binding",
       [](HwContext* hwc, HwBuffer* o, HwBuffer*) { __glQ7ExcBindVertexSlot(hwc, 0, o, 8, 4); }},
      {"another element",
       [](HwContext* hwc, HwBuffer*, HwBuffer*) { __glQ7ExcSetVertexElement(hwc, 0, 1, 1, 16, 0); }},
      {"the slots unbound",
       [](HwContext* hwc, HwBuffer*, HwBuffer*) { __glQ7ExcUnbindVertexSlots(hwc, 0); }},
      {"the streaming buffer unbound",
       [](HwContext* hwc, HwBuffer*, HwBuffer* s) { __glQ7ExcUnbindBuffer(hwc, s); }},
      {"an index buffer bound",
       [](HwContext* hwc, HwBuffer* o, HwBuffer*) { __glQ7ExcBindIndexBuffer(hwc, o, 2, 4); }},
  };
  clientGroup(v, 12, {attr(0, GL_FLOAT, 3, 12, 0)});
  arrays(0, 3);
  setup();
  const HwVertexBufferSlot first = slot(0);
  ASSERT_EQ(first.buffer, streams.vertex);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change(hwc, &other.buffer, streams.vertex);
    hwc->emit.dirty = {};
    setup();
    EXPECT_EQ(slot(0).buffer, first.buffer);  // a new copy in it
    EXPECT_EQ(slot(0).stride, 12u);
    EXPECT_EQ(memcmp(&hwc->vertexInput.elements[0], &position, sizeof position), 0);
    EXPECT_EQ(staged(0, 36), std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(v),
                                                  reinterpret_cast<const uint8_t*>(v) + 36));
    EXPECT_EQ(other.buffer.vertexSlotMask, 0u);
    EXPECT_EQ(hwc->vertexInput.index.buffer, nullptr) << "the unindexed draw binds no indices";
    EXPECT_EQ(other.buffer.boundAsIndex, 0);
  }
  // Nothing changed: the second set-up raises nothing.
  const uint32_t last = slot(0).offset;
  hwc->emit.dirty = {};
  setup();
  EXPECT_EQ(hwc->emit.dirty.vertexBufferMask | hwc->emit.dirty.vertexOffsetMask |
                hwc->emit.dirty.vertexStrideMask | hwc->emit.dirty.vertexElementMask,
            0u);
  EXPECT_EQ(slot(0).offset, last) << "the unchanged copy is used again";
}

// ---------------------------------------------------------------- general set-up

TEST_F(VertexFetch, FetchedConvertedAndStreamedAttributes) {
  // Position as three floats, a three-component GL_BYTE read as float and a
  // two-component GL_DOUBLE in one interleaved client block.
  struct Vertex {
    float pos[3];
    int8_t bytes[3];
    int8_t pad;
    double d[2];
  };
  Vertex v[3] = {{{1, 2, 3}, {-1, 2, -3}, 0, {0.5, -1.5}},
                 {{4, 5, 6}, {4, -5, 6}, 0, {2.25, 8}},
                 {{7, 8, 9}, {7, 8, 9}, 0, {-0.125, 1e10}}};
  clientGroup(v, sizeof(Vertex),
              {attr(0, GL_FLOAT, 3, 12, 0), attr(3, GL_BYTE, 3, 3, 12),
               attr(8, GL_DOUBLE, 2, 16, offsetof(Vertex, d))});
  arrays(1, 2);  // vertices 1 and 2
  setup();
  ASSERT_EQ(gc->draw.skipDraw, 0);

  const HwVertexElement* e = hwc->vertexInput.elements;
  EXPECT_EQ(code(e[0]), 4u);  // three floats
  EXPECT_EQ(code(e[3]), 55u);
  EXPECT_EQ(hwc->vertexInput.inputConversion[3], 0x4004);
  // A changed conversion table is announced to the vertex stage; the same
  // table again is not.
  EXPECT_TRUE(hwc->translated.vertexImageChanged & (1u << 8));
  hwc->translated.vertexImageChanged = 0;
  setup();
  EXPECT_FALSE(hwc->translated.vertexImageChanged & (1u << 8));
  EXPECT_EQ(slotOf(e[0]), 0u);
  EXPECT_EQ(slotOf(e[3]), 0u);
  EXPECT_EQ(e[3].words[1], 12u);
  // The double is converted into its own slot, fetched as two floats.
  EXPECT_EQ(code(e[8]), 12u);
  EXPECT_EQ(slotOf(e[8]), 1u);
  EXPECT_EQ(e[8].words[1], 0u);
  EXPECT_EQ(hwc->emit.dirty.vertexElementMask, (1u << 0) | (1u << 3) | (1u << 8));

  // Slot 0: the block from vertex 1, the last vertex up to its last attribute.
  EXPECT_EQ(slot(0).stride, sizeof(Vertex));
  const std::vector<uint8_t> block = staged(0, 2 * sizeof(Vertex));
  EXPECT_EQ(memcmp(block.data(), &v[1], sizeof(Vertex)), 0);
  EXPECT_EQ(memcmp(block.data() + sizeof(Vertex), &v[2], offsetof(Vertex, d) + 16), 0);
  // Slot 1: two floats per vertex.
  EXPECT_EQ(slot(1).stride, 8u);
  EXPECT_EQ(slot(1).buffer, streams.vertex);
  float f[4];
  memcpy(f, staged(1, sizeof f).data(), sizeof f);
  EXPECT_EQ(f[0], 2.25f);
  EXPECT_EQ(f[1], 8.0f);
  EXPECT_EQ(f[2], -0.125f);
  EXPECT_EQ(f[3], 1e10f);
}

TEST_F(VertexFetch, InstancedAttributeCopiesOneElementPerDivisorInstances) {
  const uint32_t raw[6] = {10, 11, 12, 13, 14, 15};
  clientGroup(raw, 4, {attr(1, GL_UNSIGNED_INT, 1, 4, 0, 0, 2)}, 2);
  gc->draw.drawInstances = 5;
  arrays(0, 100);
  setup();
  // Five instances with a divisor of 2 read elements 0, 1 and 2.
  EXPECT_EQ(streams.vertex->streamOffset, 12u);
  EXPECT_EQ(hwc->vertexInput.elements[1].words[2], 2u);
  EXPECT_EQ(slot(0).offset, 0u);
  const std::vector<uint8_t> bytes = staged(0, 13);
  EXPECT_EQ(memcmp(bytes.data(), raw, 12), 0);
  EXPECT_EQ(bytes[12], kFill);
}

TEST_F(VertexFetch, CurrentValuesAreOneBlockWithAnElementPerAttribute) {
  float v[2] = {0, 1};
  clientGroup(v, 4, {attr(0, GL_FLOAT, 1, 4, 0)});
  arrays(0, 2);
  hwc->draw.vertexMode = kStageModeGlsl;
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  memcpy(gc->state.current.color, colour, sizeof colour);
  gc->state.current.genericAttribs[2][1] = 9.0f;
  gc->draw.drawRecord.constantMask = (1u << 3) | (1u << 18);
  setup();
  const HwVertexElement* e = hwc->vertexInput.elements;
  for (uint32_t c : {3u, 18u}) {
    EXPECT_EQ(code(e[c]), 1u) << c;
    EXPECT_EQ(slotOf(e[c]), 1u) << c;
    EXPECT_EQ(e[c].words[1], 16 * c) << c;
  }
  // Every vertex reads the same values.
  EXPECT_EQ(slot(1).stride, 0u);
  const std::vector<uint8_t> values = staged(1, 512);
  EXPECT_EQ(memcmp(values.data() + 16 * 3, colour, 16), 0);
  float g[4];
  memcpy(g, values.data() + 16 * 18, 16);
  EXPECT_EQ(g[1], 9.0f);
  EXPECT_EQ(streams.vertex->streamOffset, 8u + 512u);
}

// Elements an earlier set-up fed and this one does not are cleared, as in a
// fresh context: their records named the slot of the current values.
TEST_F(VertexFetch, ElementsNoLongerFedAreCleared) {
  float v[2] = {0, 1};
  clientGroup(v, 4, {attr(0, GL_FLOAT, 1, 4, 0)});
  arrays(0, 2);
  hwc->draw.vertexMode = kStageModeGlsl;
  gc->draw.drawRecord.constantMask = (1u << 3) | (1u << 18);
  setup();
  const HwVertexElement* e = hwc->vertexInput.elements;
  ASSERT_EQ(slotOf(e[3]), 1u);
  const HwVertexElement position = e[0];
  const HwVertexElement none{};
  hwc->emit.dirty = {};
  gc->draw.drawRecord.constantMask = 1u << 3;
  setup();
  EXPECT_EQ(memcmp(&e[18], &none, sizeof none), 0);
  EXPECT_EQ(slotOf(e[3]), 1u);
  EXPECT_EQ(memcmp(&e[0], &position, sizeof position), 0);
  EXPECT_EQ(hwc->emit.dirty.vertexElementMask, 1u << 18);
  hwc->emit.dirty = {};
  gc->draw.drawRecord.constantMask = 0;
  setup();
  EXPECT_EQ(memcmp(&e[3], &none, sizeof none), 0);
  EXPECT_EQ(slot(1).buffer, nullptr);
  EXPECT_EQ(hwc->emit.dirty.vertexElementMask, 1u << 3);
}

TEST_F(VertexFetch, EdgeFlagsAreAOneByteIntegerElement) {
  float v[4] = {0, 1, 2, 3};
  const uint8_t flags[4] = {1, 0, 1, 1};
  clientGroup(v, 4, {attr(0, GL_FLOAT, 1, 4, 0)});
  gc->draw.drawRecord.edgeFlags = flags;
  arrays(1, 3);
  setup();
  const HwVertexElement& edge = hwc->vertexInput.edgeFlag;
  EXPECT_EQ(code(edge), 46u);
  EXPECT_EQ(slotOf(edge), 1u);
  EXPECT_EQ(slot(1).stride, 1u);
  EXPECT_EQ(memcmp(staged(1, 3).data(), flags + 1, 3), 0);
}

// ---------------------------------------------------------------- skipped draws

// The draw's bytes do not fit and no larger streaming buffer can be made:
// the draw is skipped, nothing is staged, and no binding keeps the buffer
// that went.
TEST_F(VertexFetch, StreamingBufferThatCannotBeReplacedSkipsTheDraw) {
  replaceVertexStream(16);
  float v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  clientGroup(v, 4, {attr(0, GL_FLOAT, 1, 4, 0)});
  arrays(0, 2);
  setup();
  ASSERT_EQ(gc->draw.skipDraw, 0);
  ASSERT_EQ(slot(0).buffer, streams.vertex);

  // Eight vertices with byte indices: the vertex bytes come first.
  const uint8_t indices[3] = {0, 7, 1};
  GLDrawRecord& r = gc->draw.drawRecord;
  r.indexCount = 3;
  r.indexType = GL_UNSIGNED_BYTE;
  r.indexPointer = indices;
  arrays(0, 8);
  const int objectsBefore = qmStandinObjectCount();
  qmStandinFailNext("qm_bo_create_resource", 1);
  setup();
  qmStandinFailNext("qm_bo_create_resource", 0);
  EXPECT_EQ(gc->draw.skipDraw, 1);
  EXPECT_EQ(streams.vertex, nullptr);
  EXPECT_EQ(qmStandinObjectCount(), objectsBefore - 1);
  EXPECT_EQ(slot(0).buffer, nullptr);
  EXPECT_EQ(hwc->hazards.bound.vertexBuffers[0], nullptr);
  EXPECT_EQ(hwc->vertexInput.index.buffer, nullptr);
  EXPECT_EQ(streams.index->streamOffset, 0u);
  const std::vector<uint8_t> index = read(streams.index, 0, 1024);
  EXPECT_EQ(std::count(index.begin(), index.end(), kFill), 1024);

  // Without a streaming buffer the next draw is skipped too.
  setup();
  EXPECT_EQ(gc->draw.skipDraw, 1);

  // Once the screen has a streaming buffer again the draw is made.
  streams.vertex = newBuffer(4096, kHwBufferBindVertex);
  ASSERT_NE(streams.vertex, nullptr);
  setup();
  EXPECT_EQ(gc->draw.skipDraw, 0);
  EXPECT_EQ(slot(0).buffer, streams.vertex);
  EXPECT_EQ(memcmp(staged(0, sizeof v).data(), v, sizeof v), 0);
  EXPECT_EQ(hwc->vertexInput.index.buffer, streams.index);
}

// 17 bytes do not fit in 16: the buffer is replaced by one of twice the
// request rounded to 4 bytes, and the draw goes on in it.
TEST_F(VertexFetch, StreamingBufferTooSmallIsReplacedByTwiceTheRequest) {
  replaceVertexStream(16);
  uint8_t v[17];
  for (uint8_t i = 0; i < 17; ++i) v[i] = uint8_t(3 * i + 1);
  clientGroup(v, 1, {attr(0, GL_UNSIGNED_BYTE, 1, 1, 0)});
  arrays(0, 17);
  const int objectsBefore = qmStandinObjectCount();
  setup();
  EXPECT_EQ(gc->draw.skipDraw, 0);
  ASSERT_NE(streams.vertex, nullptr);
  EXPECT_EQ(streams.vertex->size, 40u);
  EXPECT_EQ(streams.vertex->streamOffset, 20u);
  EXPECT_EQ(qmStandinObjectCount(), objectsBefore);
  EXPECT_EQ(slot(0).buffer, streams.vertex);
  EXPECT_EQ(slot(0).offset, 0u);
  EXPECT_EQ(memcmp(staged(0, sizeof v).data(), v, sizeof v), 0);
}

TEST_F(VertexFetch, CopySizeBeyond32BitsSkipsTheDraw) {
  static const float v[1] = {};
  clientGroup(v, 4096, {attr(0, GL_FLOAT, 1, 4, 0)});
  arrays(0, 0x200000);  // 8 GiB
  setup();
  EXPECT_EQ(gc->draw.skipDraw, 1);
  EXPECT_EQ(streams.vertex->streamOffset, 0u);
}

// ---------------------------------------------------------------- indices

TEST_F(VertexFetch, ByteIndicesAreWidenedAfterARangeScan) {
  float v[6] = {0, 1, 2, 3, 4, 5};
  const uint8_t indices[4] = {4, 2, 5, 3};
  clientGroup(v, 4, {attr(0, GL_FLOAT, 1, 4, 0)});
  GLDrawRecord& r = gc->draw.drawRecord;
  r.indexCount = 4;
  r.indexType = GL_UNSIGNED_BYTE;
  r.indexPointer = indices;
  arrays(0, 0);  // glDrawElements without a known range
  setup();
  ASSERT_EQ(gc->draw.skipDraw, 0);
  // The scan gives end 6: indexed draws copy vertices 0 to 5.
  EXPECT_EQ(memcmp(staged(0, sizeof v).data(), v, sizeof v), 0);
  EXPECT_EQ(streams.vertex->streamOffset, sizeof v);

  const HwIndexBinding& ib = hwc->vertexInput.index;
  EXPECT_EQ(ib.buffer, streams.index);
  EXPECT_EQ(ib.indexSize, 2u);
  EXPECT_EQ(hwc->emit.dirty.vertexInputBits & 1u, 1u);
  uint16_t wide[4];
  memcpy(wide, read(streams.index, ib.offset, sizeof wide).data(), sizeof wide);
  EXPECT_EQ(wide[0], 4);
  EXPECT_EQ(wide[1], 2);
  EXPECT_EQ(wide[2], 5);
  EXPECT_EQ(wide[3], 3);

  // Byte indices in an element buffer are read only within its 4 bytes of
  // storage, not from the memory that follows.
  HwBuffer* held = element(4);
  ASSERT_NE(held, nullptr);
  const uint8_t bytes[8] = {9, 1, 2, 7, 0xEE, 0xEE, 0xEE, 0xEE};
  write(held, bytes, sizeof bytes);
  r.indexPointer = nullptr;
  r.indexBuffer = held;
  r.indexOffset = 2;
  arrays(0, 6);
  setup();
  ASSERT_EQ(gc->draw.skipDraw, 0);
  EXPECT_EQ(ib.buffer, streams.index);
  memcpy(wide, read(streams.index, ib.offset, sizeof wide).data(), sizeof wide);
  EXPECT_EQ(wide[0], 2);
  EXPECT_EQ(wide[1], 7);
  EXPECT_EQ(wide[2], 0);
  EXPECT_EQ(wide[3], 0);
}

TEST_F(VertexFetch, EmptyIndexListCopiesNothing) {
  float v[2] = {};
  clientGroup(v, 4, {attr(0, GL_FLOAT, 1, 4, 0)});
  GLDrawRecord& r = gc->draw.drawRecord;
  r.indexCount = 1;
  r.indexType = GL_UNSIGNED_SHORT;
  r.indexPointer = nullptr;  // nothing to read
  arrays(0, 0);
  setup();
  EXPECT_EQ(streams.vertex->streamOffset, 0u);
  EXPECT_EQ(gc->draw.skipDraw, 0);
}

TEST_F(VertexFetch, ShortIndicesInABufferAreBoundInPlaceAndReleasedAfter) {
  HostBuffer element(64);
  GLDrawRecord& r = gc->draw.drawRecord;
  r.indexCount = 3;
  r.indexType = GL_UNSIGNED_INT;
  r.indexBuffer = &element.buffer;
  r.indexOffset = 8;
  arrays(0, 4);
  setup();
  const HwIndexBinding& ib = hwc->vertexInput.index;
  EXPECT_EQ(ib.buffer, &element.buffer);
  EXPECT_EQ(ib.indexSize, 4u);
  EXPECT_EQ(ib.offset, 8u);
  EXPECT_EQ(element.buffer.boundAsIndex, 1);
  EXPECT_EQ(hwc->emit.dirty.vertexInputBits, 3u);

  hwc->emit.dirty = {};
  r.indexCount = 0;
  setup();
  EXPECT_EQ(ib.buffer, nullptr);
  EXPECT_EQ(element.buffer.boundAsIndex, 0);
  EXPECT_EQ(element.buffer.useCount, 0u);
  EXPECT_EQ(hwc->emit.dirty.vertexInputBits, 1u);
}

// ---------------------------------------------------------------- buffer objects

TEST_F(VertexFetch, BufferObjectsAreBoundAtTheFirstVertex) {
  HostBuffer object(256);
  GLStreamGroup& g = clientGroup(nullptr, 16, {attr(0, GL_FLOAT, 4, 16, 32)});
  g.buffer = &object.buffer;
  gc->draw.drawRecord.allBuffers = 1;
  arrays(3, 4);
  setup();
  EXPECT_EQ(slot(0).buffer, &object.buffer);
  EXPECT_EQ(slot(0).offset, 48u);
  EXPECT_EQ(hwc->vertexInput.elements[0].words[1], 32u);
  EXPECT_EQ(streams.vertex->streamOffset, 0u);

  // The same streams again take the direct path, which moves only the offset.
  gc->draw.streamsUnchanged = 1;
  hwc->emit.dirty = {};
  arrays(5, 4);
  setup();
  EXPECT_EQ(slot(0).offset, 80u);
  EXPECT_EQ(hwc->emit.dirty.vertexOffsetMask, 1u);
  EXPECT_EQ(hwc->emit.dirty.vertexBufferMask | hwc->emit.dirty.vertexElementMask, 0u);
  __glQ7ExcUnbindVertexSlots(hwc, 0);  // before the buffer goes
}

// A converted attribute in a buffer object is read through a map of it, and
// only within its storage: vertices past the end convert as zeros.
TEST_F(VertexFetch, ConvertedAttributesOfABufferObjectAreReadWithinItsStorage) {
  HwBuffer* object = newBuffer(32, kHwBufferBindVertex, false);
  ASSERT_NE(object, nullptr);
  made.push_back(object);
  const double held[2][2] = {{0.5, -2.0}, {3.25, 1e10}};
  uint8_t bytes[48];
  memset(bytes, 0x7F, sizeof bytes);  // what follows the storage
  memcpy(bytes, held, sizeof held);
  write(object, bytes, sizeof bytes);
  GLStreamGroup& g = clientGroup(nullptr, 16, {attr(0, GL_DOUBLE, 2, 16, 0)});
  g.buffer = object;
  arrays(0, 3);
  setup();
  ASSERT_EQ(gc->draw.skipDraw, 0);
  EXPECT_EQ(slot(0).buffer, streams.vertex);
  EXPECT_EQ(slot(0).stride, 8u);
  float f[6];
  memcpy(f, staged(0, sizeof f).data(), sizeof f);
  EXPECT_EQ(f[0], 0.5f);
  EXPECT_EQ(f[1], -2.0f);
  EXPECT_EQ(f[2], 3.25f);
  EXPECT_EQ(f[3], 1e10f);
  EXPECT_EQ(f[4], 0.0f);
  EXPECT_EQ(f[5], 0.0f);
  EXPECT_EQ(object->useCount, 0u);  // read, not bound
}

}  // namespace
