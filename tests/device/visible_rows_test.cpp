// The visible-row upload on a current context: which rows count as
// visible, the runs of them uploaded through the storage's shadow twin, the
// clears around them, and the content the storage ends up with.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "blit_path_seam.h"
#include "device/clears.h"
#include "device/tex_upload.h"
#include "hwlayer/clears.h"
#include "tex_fixture.h"

namespace {

using textest::kKind2D;
using textest::kRowRGBA8;
using textest::TexShape;

// ---- the row test ----

// A row of `width` transparent pixels followed by a fully opaque row.
std::vector<uint8_t> rows(size_t width) {
  std::vector<uint8_t> r(width * 8, 0);
  for (size_t i = width * 4; i < r.size(); ++i) r[i] = 0xFF;
  return r;
}

bool visible(std::vector<uint8_t>& r, size_t width, bool full) {
  uint8_t flag = full ? 1 : 0;
  const bool v = __glQ7ExcRowHasAlpha(&r[width / 2 * 4], &r[0], &r[(width - 1) * 4], &flag);
  EXPECT_EQ(flag, 0) << "the full-check flag is cleared after use";
  return v;
}

TEST(RowHasAlpha, InspectsTheChosenPixelsOfTheRowOnly) {
  struct Case {
    size_t width;
    std::vector<size_t> opaque;  // pixels of the first row with alpha
    bool full, visible;
  };
  const Case cases[] = {
      // 64 pixels: the full check reaches each of them, never the next row.
      {64, {}, true, false},
      {64, {0}, true, true},
      {64, {63}, true, true},
      {64, {17}, true, true},
      {64, {17}, false, false},
      {64, {32}, false, true},  // the middle pixel alone
      // 1000 pixels: the first 100, the last 200 and the middle one.
      {1000, {99}, true, true},
      {1000, {100}, true, false},
      {1000, {799}, true, false},
      {1000, {800}, true, true},
      {1000, {500}, false, true},
      {1, {}, true, false},
      {1, {0}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " pixels, full " << c.full);
    std::vector<uint8_t> r = rows(c.width);
    for (size_t p : c.opaque) r[p * 4 + 3] = 0x80;
    EXPECT_EQ(visible(r, c.width, c.full), c.visible);
  }
  // Colour without alpha is invisible.
  std::vector<uint8_t> r = rows(8);
  for (size_t i = 0; i < 8 * 4; ++i) r[i] = (i % 4 == 3) ? 0 : 0xFF;
  EXPECT_FALSE(visible(r, 8, true));
}

// ---- the upload ----

// Clears the hardware layer is asked for, with how many copies had been
// made by then.
struct ClearCall {
  uint32_t subresource;
  int32_t width, height;
  uint8_t flags;
  uint32_t writeMask;
  size_t copiesBefore;
};
std::vector<ClearCall> gClears;
uint32_t recordClear(HwDevice*, CilClearRequest* r) {
  gClears.push_back({r->colorView ? r->colorView->subresource : ~0u, r->rect[2], r->rect[3],
                     r->clearFlags, r->writeMask, qmtest::blitPathCalls().size()});
  return 0;
}

class VisibleRows : public textest::TexContext {
 protected:
  void SetUp() override {
    TexContext::SetUp();
    if (HasFatalFailure()) return;
    saved = __glQ7ExcClearEntries;
    __glQ7ExcClearEntries.clearRenderTarget = recordClear;
    gClears.clear();
    qmtest::blitPathCalls().clear();
  }
  void TearDown() override {
    __glQ7ExcClearEntries = saved;
    TexContext::TearDown();
  }

  // A 16-wide RGBA8 texture of `height` rows with storage, each row's
  // pixels opaque (alpha 0x80) when visible(row) and transparent otherwise.
  template <typename Fn>
  GLTextureObject* image(int32_t height, Fn&& visibleRow) {
    GLTextureObject* t = texture(TexShape{kKind2D, 1, 1, 16, height, 1, kRowRGBA8});
    GLTextureImage& i = t->images[0][0];
    auto* p = static_cast<uint8_t*>(i.storage);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        uint8_t* px = p + (size_t(y) * 16 + x) * 4;
        px[0] = uint8_t(x), px[1] = uint8_t(y), px[2] = 0x5A;
        px[3] = visibleRow(y) ? 0x80 : 0;
      }
    original.assign(p, p + i.byteSize);
    EXPECT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, i.format->id, 0));
    return t;
  }
  // The rows the copies into the storage covered, {top, bottom}.
  std::vector<std::pair<int32_t, int32_t>> copiedRows(CilResource* dest) const {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const qmtest::BlitPathCall& c : qmtest::blitPathCalls())
      if (c.request.dest == dest) out.push_back({c.request.destBox.top, c.request.destBox.bottom});
    return out;
  }

  HwClearEntries saved{};
  std::vector<uint8_t> original;
};

// Rows 10-19 and 40-49 visible, row 50 on transparent: two runs, the
// texture cleared when the shadow is made and again before the first run's
// copy; the storage holds the visible rows and the clear elsewhere.
TEST_F(VisibleRows, TwoRunsAfterTheClear) {
  GLTextureObject* t =
      image(64, [](int32_t y) { return (y >= 10 && y < 20) || (y >= 40 && y < 50); });
  CilResource* s = storage(t);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->shadow, nullptr);
  EXPECT_EQ(__glQ7ExcUploadVisibleRows(gc, hwc, t), 2u);
  ASSERT_NE(s->shadow, nullptr);
  EXPECT_EQ(copiedRows(s), (std::vector<std::pair<int32_t, int32_t>>{{10, 20}, {40, 50}}));
  ASSERT_EQ(gClears.size(), 2u);
  for (const ClearCall& c : gClears) {
    EXPECT_EQ(c.subresource, 0u);
    EXPECT_EQ(c.width, 16);
    EXPECT_EQ(c.height, 64);
    EXPECT_EQ(c.flags, 0xC1);
    EXPECT_EQ(c.writeMask, 0xFu);
  }
  // Both clears come before the first copy into the storage.
  const size_t firstCopy = [&] {
    for (size_t i = 0; i < qmtest::blitPathCalls().size(); ++i)
      if (qmtest::blitPathCalls()[i].request.dest == s) return i;
    return size_t(~0);
  }();
  EXPECT_LE(gClears[1].copiesBefore, firstCopy);
  EXPECT_EQ(hw(t)->residentMasks[0] & 1u, 1u);

  // The storage's content, read back into the CPU copy: the visible rows
  // are the image's; the invisible ones were never written.
  GLTextureImage& i = t->images[0][0];
  memset(i.storage, 0xEE, i.byteSize);
  ASSERT_TRUE(__glQ7ExcReadBackLevelFace(hwc, t, nullptr, 0, 0));
  const auto* got = static_cast<const uint8_t*>(i.storage);
  for (int32_t y = 0; y < 64; ++y) {
    const bool shown = (y >= 10 && y < 20) || (y >= 40 && y < 50);
    const size_t at = size_t(y) * 64;
    if (shown)
      EXPECT_EQ(memcmp(got + at, original.data() + at, 64), 0) << "row " << y;
    else
      EXPECT_NE(memcmp(got + at, original.data() + at, 64), 0) << "row " << y;
  }

  // A second upload finds the shadow: no clear for it, one before the run.
  gClears.clear();
  qmtest::blitPathCalls().clear();
  EXPECT_EQ(__glQ7ExcUploadVisibleRows(gc, hwc, t), 2u);
  EXPECT_EQ(gClears.size(), 1u);
}

// A run that reaches the last row is uploaded like the others.
TEST_F(VisibleRows, ARunAtTheLastRowIsUploaded) {
  GLTextureObject* t = image(64, [](int32_t y) { return y == 3 || y >= 60; });
  CilResource* s = storage(t);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(__glQ7ExcUploadVisibleRows(gc, hwc, t), 2u);
  EXPECT_EQ(copiedRows(s), (std::vector<std::pair<int32_t, int32_t>>{{3, 4}, {60, 64}}));
}

// A fully transparent image: no run; the texture is cleared and the result is 0.
TEST_F(VisibleRows, ATransparentImageIsOnlyCleared) {
  GLTextureObject* t = image(32, [](int32_t) { return false; });
  CilResource* s = storage(t);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(__glQ7ExcUploadVisibleRows(gc, hwc, t), 0u);
  EXPECT_TRUE(copiedRows(s).empty());
  EXPECT_EQ(gClears.size(), 2u);  // for the new shadow, and for no run
  EXPECT_EQ(hw(t)->residentMasks[0] & 1u, 1u);
}

}  // namespace
