// Resources made through Mesa's EGL on GBM: a context's default textures are
// real resources in video memory, laid out as the layout says, with their
// samplers; destroying the context gives back every buffer object, and so
// does a context whose creation fails at any buffer-object creation.
#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "driver/default_resources.h"
#include "driver/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"
#include "control.h"

namespace {

using qmtest::EglApi;

constexpr const char* kCreateObjects = "qm_bo_create_resource";

class ResourceE2E : public qmtest::EglTest {};

// The texture is created, and its allocation holds every slice the layout
// placed.
void expectTexture(HwResourceRecord* record, uint32_t size, uint32_t levels, uint32_t format) {
  ASSERT_NE(record, nullptr);
  const CilResource* r = __glQ7ExcRecordResource(record);
  EXPECT_EQ(r->kind, kCilKind2D);
  EXPECT_EQ(r->width, size);
  EXPECT_EQ(r->height, size);
  EXPECT_EQ(r->levelCount, levels);
  EXPECT_EQ(r->format, format);
  EXPECT_TRUE(r->flags & kCilFlagBindShaderResource);
  ASSERT_GE(r->allocationCount, 1u);
  ASSERT_NE(r->allocations, nullptr);
  EXPECT_NE(r->allocations[0].allocation, nullptr);
  ASSERT_NE(r->subresources, nullptr);
  uint64_t end = 0;
  for (uint32_t i = 0; i < r->subresourceCount; ++i) {
    const CilSubresource& s = r->subresources[i];
    EXPECT_EQ(s.width, std::max(size >> i, 1u));
    EXPECT_GE(s.pitch, s.rowBytes);
    end = std::max(end, uint64_t(s.slices[0].offset) + s.sliceSize);
  }
  EXPECT_GT(end, 0u);
  EXPECT_GE(r->allocations[0].size, end);
}

TEST_F(ResourceE2E, DefaultTexturesAreRealResourcesAndGoWithTheContext) {
  const int start = qmStandinObjectCount();
  const int requests = qmStandinCallCount(kCreateObjects);
  GLContext* gc = makeCurrent(EglApi::Compat);
  ASSERT_NE(gc, nullptr);
  HwContext* hwc = __glQ7ExcHwContext(gc);
  ASSERT_NE(hwc, nullptr);
  const HwDefaultResources& s = hwc->defaults;
  expectTexture(s.stipple, kStippleSize, 1, kStippleFormat);
  expectTexture(s.disc, kDiscSize, kDiscLevels, kDiscFormat);
  EXPECT_NE(s.stippleView, nullptr);
  EXPECT_NE(s.discView, nullptr);
  // The stipple texture, the disc and its staging image each made one
  // request; the staging image's buffer object is gone again.
  EXPECT_GE(qmStandinCallCount(kCreateObjects) - requests, 3);
  QmStandinCall call;
  ASSERT_GE(qmStandinLastCall(kCreateObjects, &call), 0);
  EXPECT_GE(call.args[2], 1u);  // descriptors in the request
  EXPECT_GT(qmStandinObjectCount(), start);

  // Nearest filtering, repeat and never-compare are all code 0 for the
  // stipple. The disc: linear-mipmap-linear minification (1), linear mip (2),
  // nearest magnification, clamp-to-edge (2) on S, T and R, the level field.
  for (uint64_t w : s.stippleSampler) EXPECT_EQ(w, 0u);
  uint8_t d[32];
  memcpy(d, s.discSampler, sizeof d);
  EXPECT_EQ(d[0] & 3, 0);
  EXPECT_EQ((d[0] >> 2) & 3, 1);
  EXPECT_EQ((d[0] >> 4) & 3, 2);
  EXPECT_EQ(((d[0] >> 6) | (d[1] & 1) << 2), 2);
  EXPECT_EQ((d[1] >> 1) & 7, 2);
  EXPECT_EQ((d[1] >> 4) & 7, 2);
  EXPECT_EQ(d[7], 1 << 5);
  EXPECT_EQ(d[10] | (d[11] & 0xF) << 8, 0x180);

  // A stipple upload stages through a resource of its own and frees it.
  const int before = qmStandinObjectCount();
  gc->state.polygon.polygonStipplePattern[0] = 0x0F;
  __glQ7ExcUpdatePolygonStipple(gc, hwc);
  EXPECT_EQ(s.stippleAllOnes, 0);
  EXPECT_EQ(qmStandinObjectCount(), before);

  TearDown();
  EXPECT_EQ(qmStandinObjectCount(), start);
}

// The buffer-object creations of a context's creation and first
// make-current fail, the first one, the first two, and so on: the context
// comes up without what failed, and once destroyed leaves the count where it
// started.
TEST_F(ResourceE2E, AFailureAtEachBufferObjectCreationLeavesNothingBehind) {
  const int start = qmStandinObjectCount();
  const int before = qmStandinCallCount(kCreateObjects);
  ASSERT_NE(makeCurrent(EglApi::Compat), nullptr);
  const int requests = qmStandinCallCount(kCreateObjects) - before;
  TearDown();
  ASSERT_EQ(qmStandinObjectCount(), start);
  ASSERT_GE(requests, 3);

  for (int k = 1; k <= requests; ++k) {
    SCOPED_TRACE(testing::Message() << "failing creations " << k);
    qmStandinFailNext(kCreateObjects, k);
    makeCurrent(EglApi::Compat);
    qmStandinFailNext(kCreateObjects, 0);
    TearDown();
    EXPECT_EQ(qmStandinObjectCount(), start);
  }
}

}  // namespace
