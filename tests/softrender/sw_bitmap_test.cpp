// Bitmaps on host buffers: the bits of a row, unpacked copies under the
// unpack state (and a copy that cannot be had), y-inverted windows, the
// clip rectangle, the colour in the buffer's scale, texturing at s/q,
// feedback and selection.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "softrender/sw_bitmap.h"
#include "softrender/sw_pixels.h"
#include "sw_fixture.h"
#include "sw_texture_fixture.h"

namespace {

using swtest::Layout;
using swtest::SwFixture;

class Bitmaps {
 public:
  explicit Bitmaps(bool inverted = false) : f(Layout{16, 8}) {
    f.drawable()->windowFlag = inverted;
    f.gc()->pixel.unpack.alignment = 1;
    GLRasterState& r = f.gc()->state.raster;
    r.positionValid = 1;
    r.position[3] = 1.0f;
    r.color[0] = 1.0f, r.color[1] = 0.5f, r.color[2] = 0.25f, r.color[3] = 1.0f;
    for (auto& t : r.texCoords) t[3] = 1.0f;
  }
  template <class Setup>
  void begin(Setup&& setup) {
    ASSERT_TRUE(f.attach());
    setup(f.gc()->state);
    f.validateAll();
  }
  void begin() {
    begin([](GLCoreState&) {});
  }
  void at(float x, float y) {
    f.gc()->state.raster.position[0] = x;
    f.gc()->state.raster.position[1] = y;
  }
  void draw(int w, int h, const std::vector<uint8_t>& bits, float xorig = 0, float yorig = 0) {
    EXPECT_EQ(__glSwBitmap(f.gc(), w, h, bits.data(), nullptr, xorig, yorig, 3.0f, 4.0f), 1u);
  }
  std::set<std::pair<int, int>> drawn() {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x)
        if (f.pixel32(f.back(), x, y) & 0xFFFFFF) out.insert({x, y});
    return out;
  }
  uint32_t pixel(int x, int y) { return f.pixel32(f.back(), x, y); }
  SwFixture f;
};

using Pixels = std::set<std::pair<int, int>>;

TEST(SwBitmaps, TenByTwoUsesTwoBytesPerRowAndIgnoresTheRestOfTheSecond) {
  Bitmaps b;
  b.begin();
  b.at(2.0f, 1.0f);
  // Row 0: columns 0, 2, 3, 8 and 9; row 1: column 1. The low six bits of
  // each second byte are past the width.
  b.draw(10, 2, {0xB0, 0xFF, 0x40, 0x3F});
  EXPECT_EQ(b.drawn(), (Pixels{{2, 1}, {4, 1}, {5, 1}, {10, 1}, {11, 1}, {3, 2}}));
  // The raster position is the GL command's to move.
  EXPECT_EQ(b.f.gc()->state.raster.position[0], 2.0f);
}

TEST(SwBitmaps, TheFragmentColourIsInTheBuffersScale) {
  Bitmaps b;
  b.begin();
  b.at(0.0f, 0.0f);
  b.draw(1, 1, {0x80});
  const uint32_t px = b.pixel(0, 0);
  EXPECT_EQ((px >> 16) & 0xFF, 255u);
  EXPECT_NEAR(double((px >> 8) & 0xFF), 127.5, 1.0);
  EXPECT_NEAR(double(px & 0xFF), 63.75, 1.0);
}

TEST(SwBitmaps, AnAlignedBitmapIsUnpackedIntoACopyAndLooksTheSame) {
  const std::vector<uint8_t> packed = {0xC0, 0x40, 0x80};
  const std::vector<uint8_t> aligned = {0xC0, 0, 0, 0, 0x40, 0, 0, 0, 0x80, 0, 0, 0};
  Pixels want;
  {
    Bitmaps b;
    b.begin();
    b.at(4.0f, 2.0f);
    b.draw(3, 3, packed);
    want = b.drawn();
    EXPECT_EQ(want.size(), 4u);
  }
  Bitmaps b;
  b.begin();
  b.at(4.0f, 2.0f);
  b.f.gc()->pixel.unpack.alignment = 4;
  const int before = swtest::gAlloc.calls, liveBefore = swtest::gAlloc.live;
  b.draw(3, 3, aligned);
  EXPECT_EQ(b.drawn(), want);
  EXPECT_GT(swtest::gAlloc.calls, before);    // a copy was made
  EXPECT_EQ(swtest::gAlloc.live, liveBefore);  // and given back
  // The copy cannot be had: GL_OUT_OF_MEMORY and nothing drawn.
  b.at(10.0f, 2.0f);
  b.f.gc()->errorCode = 0;
  const int live = swtest::gAlloc.live;
  swtest::gAlloc.failAt = swtest::gAlloc.calls + 1;
  b.draw(3, 3, aligned);
  swtest::gAlloc.failAt = 0;
  EXPECT_EQ(b.f.gc()->errorCode, uint32_t(GL_OUT_OF_MEMORY));
  EXPECT_EQ(b.drawn(), want);
  EXPECT_EQ(swtest::gAlloc.live, live);
}

TEST(SwBitmaps, OnAYInvertedWindowLaterRowsGoTowardTheTop) {
  Bitmaps b(true);
  b.begin();
  // Window row 2 of the 8-row window is buffer row 5; the raster position
  // is kept in buffer rows.
  b.at(1.0f, 6.0f);
  b.draw(1, 3, {0x80, 0x80, 0x00});
  EXPECT_EQ(b.drawn(), (Pixels{{1, 5}, {1, 4}}));
}

TEST(SwBitmaps, OnlyTheBitsInsideTheClipRectangleAreDrawn) {
  Bitmaps b;
  b.begin([](GLCoreState& s) {
    s.enables.scissorTest = 1;
    int32_t* box = s.viewport.scissor;
    box[0] = 4, box[1] = 0, box[2] = 8, box[3] = 8;
  });
  b.at(2.0f, 3.0f);
  b.draw(8, 1, {0xFF}, 1.0f, 0.0f);  // columns 1 .. 8
  EXPECT_EQ(b.drawn(), (Pixels{{4, 3}, {5, 3}, {6, 3}, {7, 3}, {8, 3}}));
}

TEST(SwBitmaps, TexturedAtSOverQForEveryBitmap) {
  swtest::TestTexture tex;
  tex.defineRgba(0, 0, 4, 1, 1, GL_RGBA, [](int i, int, int, uint8_t* t) {
    t[0] = uint8_t(10 * (i + 1)), t[1] = 0, t[2] = 0, t[3] = 255;
  });
  Bitmaps b;
  tex.bind(b.f.gc(), 0, 2);
  swtest::defaultEnv(b.f.gc(), 0, GL_REPLACE);
  float* tc = b.f.gc()->state.raster.texCoords[0];
  tc[0] = 1.25f, tc[3] = 2.0f;  // s / q = 0.625: texel 2
  b.begin();
  for (float x : {1.0f, 5.0f}) {
    b.at(x, 1.0f);
    b.draw(1, 1, {0x80});
    EXPECT_EQ((b.pixel(int(x), 1) >> 16) & 0xFF, 30u) << x;
  }
  EXPECT_EQ(tc[0], 1.25f);
  EXPECT_EQ(tc[3], 2.0f);
  __glSwReleaseObjectData(b.f.gc(), tex.object());
}

TEST(SwBitmaps, FeedbackWritesOneRecordAndSelectionDrawsNothing) {
  Bitmaps b;
  b.begin();
  std::vector<float> buffer(16, -1.0f);
  GLContext* gc = b.f.gc();
  gc->feedback.feedbackBuffer = buffer.data();
  gc->feedback.feedbackWritePtr = buffer.data();
  gc->feedback.feedbackSize = int32_t(buffer.size());
  gc->feedback.feedbackType = GL_2D;
  gc->renderMode = GL_FEEDBACK;
  b.at(3.0f, 2.0f);
  const int maps = b.f.back().maps;
  // No copy is made for a record: an unpack state that needs one and no
  // memory for it still give the record and no error.
  gc->pixel.unpack.alignment = 4;
  gc->errorCode = 0;
  swtest::gAlloc.failAt = swtest::gAlloc.calls + 1;
  b.draw(8, 1, {0xFF, 0, 0, 0});
  swtest::gAlloc.failAt = 0;
  gc->pixel.unpack.alignment = 1;
  EXPECT_EQ(gc->errorCode, 0u);
  EXPECT_EQ(gc->feedback.feedbackWritePtr - buffer.data(), 3);
  EXPECT_EQ(buffer[0], float(GL_BITMAP_TOKEN));
  EXPECT_EQ(buffer[1], 3.0f);
  EXPECT_EQ(b.f.back().maps, maps);
  gc->renderMode = GL_SELECT;
  b.draw(8, 1, {0xFF});
  gc->renderMode = GL_RENDER;
  EXPECT_TRUE(b.drawn().empty());
  // An invalid raster position draws nothing either.
  gc->state.raster.positionValid = 0;
  b.draw(8, 1, {0xFF});
  EXPECT_TRUE(b.drawn().empty());
}

}  // namespace
