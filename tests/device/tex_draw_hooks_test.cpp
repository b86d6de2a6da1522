// The draw-time texture hooks: which textures count as rendered into, the
// sampling copy made once and refreshed by a blit at every call, the
// overlay unit mask, and the overlay hook of slot 70 under its two options.
#include "blit_path_seam.h"
#include "device/tex_draw_hooks.h"
#include "device/texture_units.h"
#include "tex_fixture.h"

namespace {

using namespace textest;

class TexDrawHooks : public TexContext {
 protected:
  void SetUp() override {
    TexContext::SetUp();
    if (HasFatalFailure()) return;
    savedDraw = gc->drawFramebuffer;
    savedOverlay = hwc->overlay;
    savedOptions = hwc->head.device.options;
    savedDrawState = gc->draw;
  }
  void TearDown() override {
    if (hwc) {
      gc->drawFramebuffer = savedDraw;
      hwc->overlay = savedOverlay;
      hwc->head.device.options = savedOptions;
      gc->draw = savedDrawState;
    }
    TexContext::TearDown();
  }

  GLFramebufferObject* framebuffer() {
    fbo = GLFramebufferObject{};
    fbo.name = 3;
    gc->drawFramebuffer = &fbo;
    return &fbo;
  }

  GLFramebufferObject* savedDraw = nullptr;
  GLFramebufferObject fbo{};
  HwOverlayState savedOverlay{};
  HwOptionBlock savedOptions{};
  GLDrawState savedDrawState{};
};

// A texture counts as rendered into when it is a colour attachment of the
// bound draw framebuffer object and that attachment's draw buffer is on.
TEST_F(TexDrawHooks, BoundAsTargetNeedsAnEnabledColourAttachment) {
  GLTextureObject* t = texture({kKind2D, 1, 1, 8, 8, 1, kRowRGBA8}, false);
  const struct {
    const char* what;
    bool framebufferObject;
    int attachment;
    uint32_t type, name, drawBuffer;
    bool bound;
  } cases[] = {
      {"attached and drawn", true, 1, GL_TEXTURE, t->name, GL_COLOR_ATTACHMENT1, true},
      {"draw buffer off", true, 1, GL_TEXTURE, t->name, GL_NONE, false},
      {"another draw buffer", true, 1, GL_TEXTURE, t->name, GL_COLOR_ATTACHMENT0, false},
      {"another texture", true, 1, GL_TEXTURE, t->name + 1, GL_COLOR_ATTACHMENT1, false},
      {"a renderbuffer of that name", true, 1, GL_RENDERBUFFER, t->name, GL_COLOR_ATTACHMENT1, false},
      {"the depth attachment", true, kGLDepthAttachment, GL_TEXTURE, t->name, GL_COLOR_ATTACHMENT0, false},
      {"window-system framebuffer", false, 1, GL_TEXTURE, t->name, GL_COLOR_ATTACHMENT1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GLFramebufferObject* fb = framebuffer();
    if (!c.framebufferObject) fb->name = 0;
    fb->attachments[c.attachment] = {c.type, c.name, 0, 0, 0, 0};
    fb->drawBuffers[0] = c.drawBuffer;
    fb->drawBufferCount = 1;
    EXPECT_EQ(__glQ7ExcIsTextureBoundAsTarget(gc, t), c.bound);
  }
  gc->drawFramebuffer = nullptr;
  EXPECT_FALSE(__glQ7ExcIsTextureBoundAsTarget(gc, t));
}

// The sampling copy is made once, shaped like the storage but bound for
// sampling only, with a view over all its levels; every call blits the
// storage's first level into it.
TEST_F(TexDrawHooks, SamplingCopyIsMadeOnceAndRefreshedEveryCall) {
  GLTextureObject* t = texture({kKind2D, 1, 3, 16, 8, 1, kRowRGBA8});
  hw(t)->usage |= kHwTexUsageColour;
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 2));
  std::vector<qmtest::BlitPathCall>& calls = qmtest::blitPathCalls();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    HwResourceRecord* before = hw(t)->samplingCopy;
    calls.clear();
    __glQ7ExcPrepareSampledTexture(gc, hwc, t, kRowRGBA8, 2);
    ASSERT_NE(hw(t)->samplingCopy, nullptr);
    if (round) {
      EXPECT_EQ(hw(t)->samplingCopy, before);
    }
    const CilResource* copy = hw(t)->samplingCopy->resource;
    EXPECT_EQ(bindMask(copy), 8u);
    EXPECT_EQ(copy->width, 16u);
    EXPECT_EQ(copy->height, 8u);
    EXPECT_EQ(copy->levelCount, 3u);
    ASSERT_NE(hw(t)->samplingCopyView, nullptr);
    EXPECT_EQ(hw(t)->samplingCopyView->resource, copy);
    EXPECT_EQ(hw(t)->samplingCopyView->viewLevels, 3u);
    ASSERT_EQ(calls.size(), 1u);
    const CilBlitRequest& q = calls[0].request;
    EXPECT_EQ(q.source, storage(t));
    EXPECT_EQ(q.dest, copy);
    EXPECT_EQ(q.sourceSubresource, 0u);
    EXPECT_EQ(q.destSubresource, 0u);
    EXPECT_EQ(q.sourceBox.right, 16);
    EXPECT_EQ(q.sourceBox.bottom, 8);
    EXPECT_EQ(q.destBox.right, 16);
    EXPECT_EQ(q.destBox.bottom, 8);
  }
  // Releasing the storage takes the copy with it.
  __glQ7ExcReleaseTextureStorage(gc, hwc, t, hw(t), false);
  EXPECT_EQ(hw(t)->samplingCopy, nullptr);
  EXPECT_EQ(hw(t)->samplingCopyView, nullptr);
}

// The overlay unit mask: bit i for each unit below the unit count (at most
// the mask's 16) whose view index is the value; 48 clears it; the changed
// bit is set only when the mask changes.
TEST_F(TexDrawHooks, OverlayUnitMask) {
  static const uint32_t map[20] = {5, 48, 5, 7, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  const struct {
    const char* what;
    uint32_t units;
    const uint32_t* map;
    uint32_t value;
    uint16_t mask;
  } cases[] = {
      {"mapped views", 4, map, 5, 0x0005},
      {"units below the count only", 2, map, 5, 0x0001},
      {"no map: unit i uses view i", 4, nullptr, 3, 0x0008},
      {"20 units fill at most 16 bits", 20, map, 5, 0xFFF5},
      {"48 clears", 4, map, kHwOverlayNoView, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HwUnitDescription description = {c.units};
    hwc->overlay.unitDescription = &description;
    hwc->overlay.unitViewMap = c.map;
    hwc->overlay.unitMask = 0x4000;
    hwc->overlay.stateFlags = 0;
    __glQ7ExcUpdateOverlayUnitMask(gc, hwc, 0xffff, c.value);
    EXPECT_EQ(hwc->overlay.unitMask, c.mask);
    EXPECT_EQ(hwc->overlay.stateFlags, kHwOverlayMaskChanged);
    hwc->overlay.stateFlags = 0;
    __glQ7ExcUpdateOverlayUnitMask(gc, hwc, 0xffff, c.value);
    EXPECT_EQ(hwc->overlay.stateFlags, 0) << "unchanged";
  }
  hwc->overlay.unitDescription = nullptr;
  __glQ7ExcUpdateOverlayUnitMask(gc, hwc, 0xffff, 5);
  EXPECT_EQ(hwc->overlay.unitMask, 0);
}

// Slot 70: with both options off nothing is touched; otherwise the skip
// and override bytes are cleared, and only application 72 reaches the
// platform's hook, whose empty answer draws everything. With skip-draw on
// and a unit description the overlay unit mask is recomputed.
TEST_F(TexDrawHooks, OverlayHookFollowsItsOptions) {
  const struct {
    const char* what;
    uint32_t overlay, skipDraw, application;
    bool cleared, maskRecomputed;
  } cases[] = {
      {"both off", 0, 0, 72, false, false},
      {"overlay on, another application", 1, 0, 12, true, false},
      {"overlay on, application 72", 1, 0, 72, true, false},
      {"skip-draw on, application 72", 0, 1, 72, true, true},
  };
  const HwUnitDescription description = {2};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hwc->head.device.options.Q7GDW_VIDEO_EnableOverlay = c.overlay;
    hwc->head.device.options.Q7GDW_OGL_ENABLE_SKIP_DRAW = c.skipDraw;
    setApplication(c.application);
    gc->draw.overlaySkip = 1;
    gc->draw.scissorOverride = 1;
    gc->draw.overlayCookie = 0x1234567890ull;
    hwc->overlay.unitDescription = &description;
    hwc->overlay.unitViewMap = nullptr;
    hwc->overlay.unitMask = 0x3;
    hwc->overlay.stateFlags = 0;
    EXPECT_EQ(__glQ7ExcCollectDrawSurfaces(gc), 0u);
    EXPECT_EQ(gc->draw.overlaySkip, c.cleared ? 0 : 1);
    EXPECT_EQ(gc->draw.scissorOverride, c.cleared ? 0 : 1);
    EXPECT_EQ(gc->draw.overlayCookie, 0x1234567890ull);
    EXPECT_EQ(hwc->overlay.unitMask, c.maskRecomputed ? 0 : 0x3);
    EXPECT_EQ(hwc->overlay.stateFlags, c.maskRecomputed ? kHwOverlayMaskChanged : 0);
  }
}

}  // namespace
