// The draw packets of the primitive emitters, word for word.
#include "draw_fixture.h"

namespace {

using drawtest::DrawContext;
using Words = std::vector<uint32_t>;

// One draw's inputs and the packet they must give; mode is a GL enum that also indexes the emitter
// table, and indexSize is in bytes, 0 for array draws.
struct PacketCase {
  const char* name;
  bool indexed;
  uint32_t mode;
  uint32_t shadeModel;
  uint32_t count, instances, indexSize;
  int32_t baseVertex;
  uint32_t predicated;
  Words expected;
};

class DrawPacket : public DrawContext, public ::testing::WithParamInterface<PacketCase> {};

TEST_P(DrawPacket, IsWrittenWordForWordAndTheCursorAdvances) {
  const PacketCase& c = GetParam();
  gc->state.lighting.shadeModel = c.shadeModel;
  gc->vertexArrays.baseVertex = c.baseVertex;
  // An array draw leaves the index count at 0, while drawCount carries the count for both kinds.
  gc->draw.drawRecord.indexCount = c.indexed ? c.count : 0;
  hwc->draw.smoothRow = c.shadeModel == GL_SMOOTH;
  hwc->draw.drawCount = c.count;
  hwc->draw.instanceCount = c.instances;
  hwc->draw.indexSize = c.indexSize;
  hwc->draw.conditionalRenderActive = c.predicated;
  // The emitter is taken straight from the table, so the hardware draw fields it reads have to be
  // filled in by hand first.
  entry(c.indexed, c.mode)(gc);
  // The cursor sets the length compared, so a missing or extra word fails as well as a wrong one.
  EXPECT_EQ(written(), c.expected);
}

// In the headers expected here the primitive code starts at bit 20: smooth polygons have code 17,
// and 0x54000000 + (17 << 20) = 0x55100000. Bit 0 goes with an instance word, bit 11 with
// predication, and bit 26 with a last word holding 0 for arrays or a nonzero base vertex, where -1
// becomes 0xFFFFFFFF. Index sizes 1, 2 and 4 give 2, 4 and 6 in the low bits; the odd size 3 gives
// 0xE.
INSTANTIATE_TEST_SUITE_P(
    Emitters, DrawPacket,
    ::testing::Values(
        PacketCase{"Triangles36", false, GL_TRIANGLES, GL_FLAT, 36, 1, 0, 0, 0, {0x54300000, 36, 0}},
        PacketCase{"TrianglesSmooth", false, GL_TRIANGLES, GL_SMOOTH, 3, 1, 0, 0, 0, {0x54300000, 3, 0}},
        PacketCase{"QuadsFlat", false, GL_QUADS, GL_FLAT, 8, 1, 0, 0, 0, {0x54C00000, 8, 0}},
        PacketCase{"QuadsSmooth", false, GL_QUADS, GL_SMOOTH, 8, 1, 0, 0, 0, {0x54F00000, 8, 0}},
        PacketCase{"PolygonSmooth", false, GL_POLYGON, GL_SMOOTH, 5, 1, 0, 0, 0, {0x55100000, 5, 0}},
        PacketCase{"LineLoop", false, GL_LINE_LOOP, GL_FLAT, 4, 1, 0, 0, 0, {0x54900000, 4, 0}},
        PacketCase{"InstancedArray", false, GL_POINTS, GL_FLAT, 7, 3, 0, 0, 0, {0x54000001, 7, 3, 0}},
        PacketCase{"IndexedStrip16Bit4Instances", true, GL_TRIANGLE_STRIP, GL_FLAT, 6, 4, 2, 0, 0,
                   {0x50400005, 6, 4}},
        PacketCase{"Indexed8Bit", true, GL_LINES, GL_FLAT, 2, 1, 1, 0, 0, {0x50100002, 2}},
        PacketCase{"IndexedBaseVertex", true, GL_TRIANGLES, GL_FLAT, 3, 1, 4, 7, 0,
                   {0x54300006, 3, 7}},
        PacketCase{"IndexedNegativeBaseVertex", true, GL_TRIANGLES, GL_FLAT, 3, 2, 4, -1, 0,
                   {0x54300007, 3, 2, 0xFFFFFFFF}},
        PacketCase{"IndexOddSize", true, GL_TRIANGLES, GL_FLAT, 3, 1, 3, 0, 0, {0x5030000E, 3}},
        PacketCase{"PredicatedArray", false, GL_TRIANGLES, GL_FLAT, 3, 1, 0, 0, 1,
                   {0x54300800, 3, 0}},
        PacketCase{"PredicatedIndexed", true, GL_TRIANGLE_STRIP_ADJACENCY, GL_FLAT, 4, 1, 2, 0, 1,
                   {0x50800804, 4}}),
    [](const ::testing::TestParamInfo<PacketCase>& i) { return std::string(i.param.name); });

// Every mode's code in both rows; only the polygon types differ with smooth shading.
TEST_F(DrawContext, EachEntryWritesItsModesPrimitiveCode) {
  // Indexed by GL mode: GL_LINE_LOOP (2) has code 9, so the modes after it do not equal their
  // codes.
  static constexpr uint32_t kFlat[] = {0, 1, 9, 2, 3, 4, 11, 12, 13, 14, 5, 6, 7, 8};
  static constexpr uint32_t kSmooth[] = {0, 1, 9, 2, 3, 4, 11, 15, 16, 17, 5, 6, 7, 8};
  hwc->draw.drawCount = 1;
  hwc->draw.instanceCount = 1;
  hwc->draw.indexSize = 2;
  for (uint8_t smooth = 0; smooth < 2; ++smooth) {
    hwc->draw.smoothRow = smooth;
    for (uint32_t indexed = 0; indexed < 2; ++indexed) {
      gc->draw.drawRecord.indexCount = indexed;
      for (uint32_t mode = 0; mode < kDrawModes; ++mode) {
        // Rewinding puts each header in words[0] and keeps the many packets from running past the
        // 16-word array.
        hwc->emit.cursor = words.data();
        entry(indexed, mode)(gc);
        const uint32_t code = smooth ? kSmooth[mode] : kFlat[mode];
        // Smooth quads, mode 7 with code 15, give 0x54F00000 as an array and 0x50F00004 with
        // 2-byte indices.
        EXPECT_EQ(words[0], (indexed ? 0x50000004u : 0x54000000u) | code << 20)
            << "mode " << mode << " smooth " << int(smooth) << " indexed " << indexed;
      }
    }
  }
}

TEST_F(DrawContext, AnEmitterWithoutRoomWritesNothing) {
  hwc->emit.cursor = nullptr;
  hwc->draw.drawCount = 3;
  for (CommandEmitterFn e : __glQ7CommandEmitterTable.emitters) e(gc);
  __glQ7ExcEmitDrawPoints(gc);
  EXPECT_EQ(hwc->emit.cursor, nullptr);
  // The guard words are checked directly because written() measures from the cursor, which is null
  // here.
  for (uint32_t w : words) EXPECT_EQ(w, drawtest::kGuard);
}

}  // namespace
