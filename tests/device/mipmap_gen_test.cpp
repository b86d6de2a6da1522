// Mipmap generation on the GPU (slot 74): the generated levels become
// resident and the sampling view reads from the base level on; a cube map
// with faces of different sizes is refused with the levels non-resident; a
// texture attached to the bound draw framebuffer whose storage must grow
// has its new view bound where the old one was.
#include "device/tex_image.h"
#include "tex_fixture.h"

namespace {

using namespace textest;

class MipmapGen : public TexContext {
 protected:
  void SetUp() override {
    TexContext::SetUp();
    if (HasFatalFailure()) return;
    savedTargets = hwc->targets;
    savedDraw = gc->drawFramebuffer;
  }
  void TearDown() override {
    if (hwc) {
      for (uint32_t i = 0; i < kHwColourTargets; ++i)
        if (hwc->targets.colour[i] != savedTargets.colour[i])
          __glQ7ExcSetColorTarget(hwc, savedTargets.colour[i], i);
      if (hwc->targets.depth != savedTargets.depth) __glQ7ExcSetDepthTarget(hwc, savedTargets.depth);
      hwc->targets.readColour = savedTargets.readColour;
      hwc->targets.readDepth = savedTargets.readDepth;
      gc->drawFramebuffer = savedDraw;
    }
    TexContext::TearDown();
  }

  // The level records take the images' shapes, as the image slots give them.
  void shape(GLTextureObject* t) {
    for (uint32_t f = 0; f < t->allocatedFaces; ++f)
      for (uint32_t l = 0; l < t->allocatedLevels; ++l) __glQ7ExcUpdateLevelRecord(gc, hwc, t, f, l, false);
  }

  HwTargetState savedTargets{};
  GLFramebufferObject* savedDraw = nullptr;
  GLFramebufferObject framebuffer{};
};

// Base level 2, last level 5: levels 3 to 5 are generated and resident on
// the GPU, and the sampling view reads levels 2 to 5.
TEST_F(MipmapGen, GeneratedLevelsBecomeResident) {
  GLTextureObject* t = texture({kKind2D, 1, 6, 64, 64, 1, kRowRGBA8});
  t->params.baseLevel = 2;
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 5));
  hw(t)->residentMasks[0] = 1u << 2;
  ASSERT_EQ(__glQ7ExcGenerateMipmaps(gc, t, 0, 5), 1u);
  EXPECT_EQ(hw(t)->residentMasks[0], 0x3Cu);
  const HwResourceView* v = hw(t)->samplingView;
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->subresource, 2u);
  EXPECT_EQ(v->viewLevels, 4u);
}

// The base level still only in its CPU copy is uploaded before the levels
// are built from it, and a cube map's slice count is whole again after the
// call.
TEST_F(MipmapGen, CubeMapUploadsItsFacesFirst) {
  GLTextureObject* t = texture({kKindCube, 6, 3, 16, 16, 1, kRowRGBA8});
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 2));
  ASSERT_EQ(__glQ7ExcGenerateMipmaps(gc, t, 0, 2), 1u);
  for (uint32_t f = 0; f < 6; ++f) EXPECT_EQ(hw(t)->residentMasks[f], 7u) << "face " << f;
  EXPECT_EQ(hw(t)->samplingView->sliceCount, 1u);
}

// A cube map whose faces differ in base size is left to the GL side: false,
// and levels base+1..last are non-resident on every face.
TEST_F(MipmapGen, CubeFacesOfDifferentSizesAreRefused) {
  GLTextureObject* t = texture({kKindCube, 6, 3, 16, 16, 1, kRowRGBA8});
  shape(t);
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 2));
  markResident(t);
  t->images[4][0].width = 8;
  EXPECT_EQ(__glQ7ExcGenerateMipmaps(gc, t, 0, 2), 0u);
  for (uint32_t f = 0; f < 6; ++f) EXPECT_EQ(hw(t)->residentMasks[f], 1u) << "face " << f;
}

// Bad ranges are refused without touching anything.
TEST_F(MipmapGen, BadLevelRangesAreRefused) {
  GLTextureObject* t = texture({kKind2D, 1, 3, 16, 16, 1, kRowRGBA8});
  t->params.baseLevel = 1;
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 2));
  markResident(t);
  for (int32_t last : {0, -1, 32}) EXPECT_EQ(__glQ7ExcGenerateMipmaps(gc, t, 0, last), 0u) << last;
  EXPECT_EQ(__glQ7ExcGenerateMipmaps(gc, t, 6, 2), 0u) << "face past the texture";
  EXPECT_EQ(hw(t)->residentMasks[0], 7u);
}

// A texture attached to the draw framebuffer at colour attachment 2 (level
// 0) and read from, whose storage holds only level 0: generating levels
// 1..3 re-allocates the storage, and the new level-0 view replaces the old
// as the bound colour target 2 and as the colour read surface.
TEST_F(MipmapGen, GrownStorageRebindsTheAttachedView) {
  GLTextureObject* t = texture({kKind2D, 1, 4, 32, 32, 1, kRowRGBA8});
  hw(t)->usage |= kHwTexUsageColour;
  hw(t)->levels[0][0].levelViewWanted = 1;
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 0));
  HwResourceView* old = hw(t)->levels[0][0].levelView;
  ASSERT_NE(old, nullptr);
  __glQ7ExcSetColorTarget(hwc, old, 2);
  hwc->targets.readColour = old;

  framebuffer.name = 5;
  framebuffer.attachments[2] = {GL_TEXTURE, t->name, 0, 0, 0, 0};
  gc->drawFramebuffer = &framebuffer;

  ASSERT_EQ(__glQ7ExcGenerateMipmaps(gc, t, 0, 3), 1u);
  EXPECT_EQ(hw(t)->levelCount, 4u);
  HwResourceView* fresh = hw(t)->levels[0][0].levelView;
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->resource, storage(t));
  EXPECT_EQ(hwc->targets.colour[2], fresh);
  EXPECT_EQ(hwc->targets.readColour, fresh);
  EXPECT_EQ(hw(t)->residentMasks[0], 0xFu);
}

// A texture bound while no framebuffer object is bound for drawing is not
// bound again after the grow.
TEST_F(MipmapGen, WithoutAFramebufferObjectNothingIsRebound) {
  GLTextureObject* t = texture({kKind2D, 1, 2, 16, 16, 1, kRowRGBA8});
  hw(t)->usage |= kHwTexUsageColour;
  hw(t)->levels[0][0].levelViewWanted = 1;
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 0));
  __glQ7ExcSetColorTarget(hwc, hw(t)->levels[0][0].levelView, 1);
  gc->drawFramebuffer = nullptr;
  ASSERT_EQ(__glQ7ExcGenerateMipmaps(gc, t, 0, 1), 1u);
  EXPECT_EQ(hwc->targets.colour[1], nullptr);
}

// A depth texture at the depth attachment point gets its new view bound as
// the depth target and the depth read surface.
TEST_F(MipmapGen, GrownDepthStorageRebindsTheDepthTarget) {
  GLTextureObject* t = texture({kKind2D, 1, 3, 16, 16, 1, kRowD24S8});
  for (uint32_t l = 0; l < 3; ++l) t->images[0][l].baseInternalFormat = GL_DEPTH_STENCIL;
  hw(t)->usage |= kHwTexUsageDepth | kHwTexUsageStencil;
  hw(t)->levels[0][0].levelViewWanted = 1;
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowD24S8, 0));
  HwResourceView* old = hw(t)->levels[0][0].levelView;
  ASSERT_NE(old, nullptr);
  __glQ7ExcSetDepthTarget(hwc, old);
  hwc->targets.readDepth = old;

  framebuffer.name = 6;
  framebuffer.attachments[kGLDepthAttachment] = {GL_TEXTURE, t->name, 0, 0, 0, 0};
  gc->drawFramebuffer = &framebuffer;
  ASSERT_EQ(__glQ7ExcGenerateMipmaps(gc, t, 0, 2), 1u);
  EXPECT_EQ(hw(t)->levelCount, 3u);
  HwResourceView* fresh = hw(t)->levels[0][0].levelView;
  ASSERT_NE(fresh, nullptr);
  // A new view on the grown storage (the old one may have left its address
  // to it).
  EXPECT_EQ(fresh->resource, storage(t));
  EXPECT_EQ(fresh->resource->levelCount, 3u);
  EXPECT_EQ(hwc->targets.depth, fresh);
  EXPECT_EQ(hwc->targets.readDepth, fresh);
}

}  // namespace
