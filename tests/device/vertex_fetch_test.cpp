// The vertex fetch set-up: slot and index binding, the elements of fetched,
// converted and current-value attributes and edge flags, the bytes staged in
// the streaming buffers, and the draws it must skip.
#include "device/vertex_fetch.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/draw_steps.h"
#include "device/hwcontext.h"
#include "draw_fixture.h"
#include "gl/draw.h"

namespace {

constexpr uint8_t kFill = 0xA5;

// A buffer whose storage is host memory kept mapped.
struct HostBuffer {
  explicit HostBuffer(uint32_t bytes) : bytes(bytes, kFill) {
    buffer.size = bytes;
    buffer.spaceLeft = bytes;
    buffer.persistent = this->bytes.data();
  }
  std::vector<uint8_t> bytes;
  HwBuffer buffer{};
};

uint32_t code(const HwVertexElement& e) { return (e.words[0] >> 16) & 0x3F; }
uint32_t slotOf(const HwVertexElement& e) { return e.words[0] & 0x1F; }

class VertexFetch : public drawtest::DrawContext {
 protected:
  void SetUp() override {
    DrawContext::SetUp();
    streams.vertex = &vertexStream.buffer;
    streams.index = &indexStream.buffer;
    hwc->screenStreams = &streams;
    gc->draw.drawRecord.source = kGLDrawSourceArrays;
  }
  void TearDown() override {
    // Drop the bindings before the buffers go.
    __glQ7ExcUnbindVertexSlots(hwc, 0);
    gc->draw.drawRecord.indexCount = 0;
    __glQ7ExcBindIndexBuffer(hwc, nullptr, 0, 0);
    DrawContext::TearDown();
  }

  // A client stream group of the given stride with one attribute per desc.
  GLStreamGroup& clientGroup(const void* base, uint32_t stride,
                             std::initializer_list<GLStreamDesc> descs, uint32_t divisor = 0) {
    GLStreamGroup& g = gc->draw.streamGroups[gc->draw.streamGroupCount++];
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
  const uint8_t* staged(uint32_t b) const {
    return vertexStream.bytes.data() + slot(b).offset;
  }

  HostBuffer vertexStream{4096};
  HostBuffer indexStream{1024};
  HwScreenStreams streams{};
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
}

TEST_F(VertexFetch, SlotsAboveTheLastUsedAreUnbound) {
  HostBuffer a(64);
  for (uint32_t s = 0; s < 4; ++s) __glQ7ExcBindVertexSlot(hwc, s, &a.buffer, 4, 0);
  hwc->emit.dirty = {};
  float v[3] = {1, 2, 3};
  clientGroup(v, 4, {attr(0, GL_FLOAT, 1, 4, 0)});
  arrays(0, 3);
  setup();
  EXPECT_EQ(slot(0).buffer, &vertexStream.buffer);
  for (uint32_t s = 1; s < 4; ++s) EXPECT_EQ(slot(s).buffer, nullptr) << s;
  EXPECT_EQ(hwc->emit.dirty.vertexBufferMask, 0xFu);
  EXPECT_EQ(a.buffer.vertexSlotMask, 0u);
  EXPECT_EQ(a.buffer.useCount, 0u);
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
  EXPECT_EQ(memcmp(staged(0), &v[1], sizeof(Vertex)), 0);
  EXPECT_EQ(memcmp(staged(0) + sizeof(Vertex), &v[2], offsetof(Vertex, d) + 16), 0);
  // Slot 1: two floats per vertex.
  EXPECT_EQ(slot(1).stride, 8u);
  EXPECT_EQ(slot(1).buffer, &vertexStream.buffer);
  float f[4];
  memcpy(f, staged(1), sizeof f);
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
  EXPECT_EQ(vertexStream.buffer.streamOffset, 12u);
  EXPECT_EQ(hwc->vertexInput.elements[1].words[2], 2u);
  EXPECT_EQ(memcmp(staged(0), raw, 12), 0);
  EXPECT_EQ(vertexStream.bytes[12], kFill);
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
  EXPECT_EQ(memcmp(staged(1) + 16 * 3, colour, 16), 0);
  float g[4];
  memcpy(g, staged(1) + 16 * 18, 16);
  EXPECT_EQ(g[1], 9.0f);
  EXPECT_EQ(vertexStream.buffer.streamOffset, 8u + 512u);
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
  EXPECT_EQ(memcmp(staged(1), flags + 1, 3), 0);
}

// ---------------------------------------------------------------- skipped draws

TEST_F(VertexFetch, StreamingBufferTooSmallSkipsTheDraw) {
  HostBuffer tiny(16);
  streams.vertex = &tiny.buffer;
  float v[8] = {};
  clientGroup(v, 4, {attr(0, GL_FLOAT, 1, 4, 0)});
  arrays(0, 8);
  setup();
  EXPECT_EQ(gc->draw.skipDraw, 1);
  for (uint8_t b : tiny.bytes) EXPECT_EQ(b, kFill);

  // A later draw that fits is made again.
  arrays(0, 2);
  setup();
  EXPECT_EQ(gc->draw.skipDraw, 0);
}

TEST_F(VertexFetch, CopySizeBeyond32BitsSkipsTheDraw) {
  static const float v[1] = {};
  clientGroup(v, 4096, {attr(0, GL_FLOAT, 1, 4, 0)});
  arrays(0, 0x200000);  // 8 GiB
  setup();
  EXPECT_EQ(gc->draw.skipDraw, 1);
  EXPECT_EQ(vertexStream.buffer.streamOffset, 0u);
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
  EXPECT_EQ(memcmp(staged(0), v, sizeof v), 0);
  EXPECT_EQ(vertexStream.buffer.streamOffset, sizeof v);

  const HwIndexBinding& ib = hwc->vertexInput.index;
  EXPECT_EQ(ib.buffer, &indexStream.buffer);
  EXPECT_EQ(ib.indexSize, 2u);
  EXPECT_EQ(hwc->emit.dirty.vertexInputBits & 1u, 1u);
  uint16_t wide[4];
  memcpy(wide, indexStream.bytes.data() + ib.offset, sizeof wide);
  EXPECT_EQ(wide[0], 4);
  EXPECT_EQ(wide[1], 2);
  EXPECT_EQ(wide[2], 5);
  EXPECT_EQ(wide[3], 3);

  // Byte indices in an element buffer are read only within its storage.
  HostBuffer element(4);
  const uint8_t held[4] = {9, 1, 2, 7};
  memcpy(element.bytes.data(), held, 4);
  r.indexPointer = nullptr;
  r.indexBuffer = &element.buffer;
  r.indexOffset = 2;
  arrays(0, 6);
  setup();
  memcpy(wide, indexStream.bytes.data() + hwc->vertexInput.index.offset, sizeof wide);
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
  EXPECT_EQ(vertexStream.buffer.streamOffset, 0u);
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
  EXPECT_EQ(vertexStream.buffer.streamOffset, 0u);

  // The same streams again take the direct path, which moves only the offset.
  gc->draw.streamsUnchanged = 1;
  hwc->emit.dirty = {};
  arrays(5, 4);
  setup();
  EXPECT_EQ(slot(0).offset, 80u);
  EXPECT_EQ(hwc->emit.dirty.vertexOffsetMask, 1u);
  EXPECT_EQ(hwc->emit.dirty.vertexBufferMask | hwc->emit.dirty.vertexElementMask, 0u);
}

}  // namespace
