// The stipple and disc textures of a hardware context: their images, the
// stipple's change detection, their samplers and their release (their
// creation at the first make-current is checked with the window surfaces).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "driver/default_resources.h"
#include "gl/context.h"
#include "driver/hwcontext.h"

namespace {

int gLive = 0;
void* countedCalloc(void*, size_t n, size_t size) {
  ++gLive;
  return calloc(n, size);
}
void countedFree(void*, void* p) {
  if (p) --gLive;
  free(p);
}

TEST(DefaultResources, StippleExpandsMostSignificantBitFirstAndDetectsChanges) {
  uint8_t pattern[128];
  memset(pattern, 0xFF, sizeof pattern);
  uint32_t rows[32] = {};
  uint8_t texels[1024];
  uint8_t allOnes = 0;
  EXPECT_TRUE(__glQ7ExcExpandStipple(pattern, rows, texels, &allOnes));
  EXPECT_EQ(allOnes, 1);
  for (uint8_t t : texels) ASSERT_EQ(t, 255);
  // The same stipple again changes no row.
  EXPECT_FALSE(__glQ7ExcExpandStipple(pattern, rows, texels, &allOnes));

  pattern[3 * 4 + 1] = 0x7F;  // row 3, second byte, its top bit clear
  EXPECT_TRUE(__glQ7ExcExpandStipple(pattern, rows, texels, &allOnes));
  EXPECT_EQ(allOnes, 0);
  EXPECT_EQ(texels[3 * 32 + 8], 0);
  EXPECT_EQ(texels[3 * 32 + 9], 255);
  EXPECT_EQ(texels[3 * 32 + 7], 255);
}

TEST(DefaultResources, DiscCoversTheCentreAndNotTheCorners) {
  uint8_t image[64 * 64];
  __glQ7ExcBuildDiscImage(image);
  auto at = [&](int i, int j) { return image[j * 64 + i]; };
  EXPECT_EQ(at(31, 31), 255);
  EXPECT_EQ(at(32, 32), 255);
  EXPECT_EQ(at(1, 32), 255);
  EXPECT_EQ(at(0, 32), 0);  // (-31.5)^2 + 0.5^2 is just outside
  EXPECT_EQ(at(0, 0), 0);
  EXPECT_EQ(at(63, 0), 0);
  EXPECT_EQ(at(63, 63), 0);
  for (int j = 0; j < 64; ++j)
    for (int i = 0; i < 64; ++i) ASSERT_EQ(at(i, j), at(63 - i, 63 - j));
}

// Without a device set up no resource can be created: the context is left
// without its default textures, and nothing stays allocated.
TEST(DefaultResources, ACreationFailureLeavesNothingBehind) {
  auto* gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
  auto* hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
  gc->imports.calloc = countedCalloc;
  gc->imports.free = countedFree;
  hwc->head.imports = gc->imports;
  gLive = 0;

  __glQ7ExcCreateDefaultResources(gc, hwc);
  HwDefaultResources& s = hwc->defaults;
  EXPECT_EQ(s.stipple, nullptr);
  EXPECT_EQ(s.stippleView, nullptr);
  EXPECT_EQ(s.disc, nullptr);
  EXPECT_EQ(s.discView, nullptr);
  EXPECT_EQ(gLive, 0);

  // A stipple change without a texture only keeps the rows.
  gc->state.polygon.polygonStipplePattern[0] = 0x0F;
  __glQ7ExcUpdatePolygonStipple(gc, hwc);
  EXPECT_EQ(s.stippleAllOnes, 0);

  // A bitmap-cache node goes with the context's resources.
  auto* node = static_cast<HwBitmapCacheNode*>(countedCalloc(nullptr, 1, sizeof(HwBitmapCacheNode)));
  node->glBuffer = countedCalloc(nullptr, 1, 8);
  node->cpuBuffer = countedCalloc(nullptr, 1, 8);
  s.bitmapCache = node;
  __glQ7ExcFreeDefaultResources(gc, hwc);
  EXPECT_EQ(s.bitmapCache, nullptr);
  EXPECT_EQ(gLive, 0);
  free(hwc);
  free(gc);
}

}  // namespace
