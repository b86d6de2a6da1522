// glBlitFramebuffer through the hardware layer's own blit entry, between two
// texture levels of a current context: the copy path the entry picks gets
// the rectangles and the mirror mode the blit asked for.
#include "blit_path_seam.h"
#include "device/framebuffer_blit.h"
#include "hwlayer/views.h"
#include "tex_fixture.h"

namespace {

using namespace textest;

class BlitE2E : public TexContext {
 protected:
  void SetUp() override {
    TexContext::SetUp();
    if (hwc) savedTargets = hwc->targets;
  }
  void TearDown() override {
    if (hwc) {
      hwc->targets = savedTargets;
      for (HwResourceView* v : views) hwc->head.imports.free(nullptr, v);
    }
    TexContext::TearDown();
  }
  // A 64 by 64 RGBA8 texture with render-target storage and a view of its level 0.
  HwResourceView* colourLevel() {
    GLTextureObject* t = texture({kKind2D, 1, 1, 64, 64, 1, kRowRGBA8});
    hw(t)->usage |= kHwTexUsageColour;
    if (!__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 0)) return nullptr;
    HwResourceView* v = __glQ7ExcCreateRenderTargetView(hwc, hw(t)->storage, storage(t)->format, 0, 0,
                                                        0, 1, 0);
    if (v) views.push_back(v);
    return v;
  }
  void bind(HwResourceView* read, HwResourceView* draw) {
    hwc->targets = {};
    hwc->targets.readColour = read;
    hwc->targets.colour[0] = draw;
  }

  HwTargetState savedTargets{};
  std::vector<HwResourceView*> views;
};

TEST_F(BlitE2E, TheChosenCopyPathGetsTheRectanglesAndTheMirrorMode) {
  HwResourceView* read = colourLevel();
  HwResourceView* draw = colourLevel();
  ASSERT_TRUE(read && draw);
  bind(read, draw);
  const struct {
    const char* what;
    int32_t dst[4];
    const char* path;
    uint32_t mirror;
    CilBox destBox;
  } cases[] = {
      // Equal sizes, no mirror: the CPU copy the fixture prefers.
      {"plain copy", {0, 0, 64, 64}, "cpu", 1, {0, 0, 64, 64, 0, 1}},
      {"mirrored in x", {64, 0, 0, 64}, "template", 5, {0, 0, 64, 64, 0, 1}},
      {"scaled into a corner", {8, 8, 40, 24}, "template", 1, {8, 8, 40, 24, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<qmtest::BlitPathCall>& calls = qmtest::blitPathCalls();
    calls.clear();
    __glQ7ExcBlitFramebuffer(gc, 0, 0, 64, 64, c.dst[0], c.dst[1], c.dst[2], c.dst[3],
                             GL_COLOR_BUFFER_BIT, GL_LINEAR);
    const qmtest::BlitPathCall* found = nullptr;
    for (const qmtest::BlitPathCall& k : calls)
      if (k.request.dest == draw->resource && !found) found = &k;
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->path, c.path);
    EXPECT_EQ(found->request.source, read->resource);
    EXPECT_EQ((found->request.blitFlags >> 3) & 7u, c.mirror);
    EXPECT_EQ(found->request.filter, 2u);
    const CilBox& s = found->request.sourceBox;
    EXPECT_EQ((std::vector<int32_t>{s.left, s.top, s.right, s.bottom}),
              (std::vector<int32_t>{0, 0, 64, 64}));
    const CilBox& d = found->request.destBox;
    EXPECT_EQ((std::vector<int32_t>{d.left, d.top, d.right, d.bottom}),
              (std::vector<int32_t>{c.destBox.left, c.destBox.top, c.destBox.right, c.destBox.bottom}));
  }
}

}  // namespace
