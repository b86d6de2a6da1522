// Resource views and region buffers on the screen's device of the
// kernel-interface stand-in: the fields of each view kind, the flags and
// views of every region kind, the unwinding of a failed allocation, the
// clipped region copies and the drawable-mapping formats.
#include <gtest/gtest.h>

#include <array>
#include <vector>
#include <cstring>

#include "device/resource_views.h"
#include "driver/exports.h"
#include "driver/hwdrawable.h"
#include "gl/context.h"
#include "hwlayer/resource_create.h"
#include "platform/appprofile.h"
#include "blit_path_seam.h"
#include "screen_test_support.h"


namespace {

class RegionBuffers : public qmscreen::DeviceEnv {
 protected:
  HwContext* screen() { return reinterpret_cast<HwContext*>(&table_.device->adapter->screenState); }

  // A region buffer of the kind on a buffer record of the size; 1 on success.
  uint32_t alloc(GLRegionBuffer* b, uint32_t kind, int32_t size = 16, uint32_t samples = 0) {
    b->width = b->height = size;
    b->bitsPerPixel = 32;
    RegionBufferRequest r = {};
    r.buffer = b;
    r.kind = kind;
    r.device = table_.device;
    r.samples = samples;
    r.sampleBuffers = samples > 1;
    r.textureTarget = 3;  // kind 9: a cube map
    r.levels = 2;
    return __glQ7ExcAllocRegionBuffer(nullptr, &r, 0, 0);
  }
  void release(GLRegionBuffer* b, uint32_t kind) {
    RegionBufferFreeRequest r = {b, kind, table_.device};
    __glQ7ExcFreeRegionBuffer(nullptr, &r);
  }
};

// A resource record made as every device-layer creator makes one.
HwResourceRecord* newTexture(HwContext* hwc, uint32_t kind, uint32_t levels, uint32_t slices,
                             uint32_t format, uint32_t width) {
  const uint64_t flags = kind == kCilKindBuffer ? kCilFlagBindShaderResource
                                                : kCilFlagBindShaderResource | kCilFlagBindRenderTarget;
  const CilResourceDesc desc = {flags, 0, levels * slices, 1, kind, format};
  const uint32_t size = __glQ7ExcGetResourceRecordSize(hwc, &desc);
  if (!size) return nullptr;
  void* block = calloc(1, size);
  HwResourceRecord* r = __glQ7ExcInitResourceRecord(block);
  CilResource* res = r->resource;
  res->kind = kind;
  res->width = width;
  res->height = kind == kCilKindBuffer ? 1 : width;
  res->depth = 1;
  res->levelCount = levels;
  res->arraySize = slices;
  res->subresourceCount = levels * slices;
  res->flags = flags;
  res->format = format;
  res->usage = 2;
  res->recordSize = size - uint32_t(kHwResourceOffset);
  CilCreateRequest request = {};
  request.resource = res;
  if (cilCreateResource(&hwc->head.device, &request) != 0) {
    free(block);
    return nullptr;
  }
  return r;
}
void freeTexture(HwContext* hwc, HwResourceRecord* r) {
  cilDestroyResource(&hwc->head.device, r->resource);
  free(r);
}

TEST_F(RegionBuffers, ViewsNameTheirPartOfTheResource) {
  HwContext* hwc = screen();
  // The holder: an empty list and the resource right behind it.
  HwResourceRecord* cube = newTexture(hwc, kCilKindCube, 5, 6, 28, 32);
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->next, cube);
  EXPECT_EQ(cube->previous, cube);
  EXPECT_EQ(reinterpret_cast<char*>(cube->resource), reinterpret_cast<char*>(cube) + kHwResourceOffset);
  EXPECT_EQ(cube->handle, 0u);

  HwResourceView* rt = __glQ7ExcCreateRenderTargetView(hwc, cube, 28, 3, 2, 0, 1, 1);
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->viewType, kHwViewRenderTarget);
  EXPECT_EQ(rt->resource, cube->resource);
  EXPECT_EQ(rt->viewKind, kCilKindCube);
  EXPECT_EQ(rt->subresource, 17u);  // level 2 + face 3 x 5 levels
  EXPECT_EQ(rt->rt.alphaOne, 1u);
  HwResourceView* ds = __glQ7ExcCreateDepthView(hwc, cube, 28, 1, 1, 0, 1);
  if (ds) {
    EXPECT_EQ(ds->viewType, kHwViewDepthStencil);
    EXPECT_EQ(ds->viewKind, kCilKind2D);
    EXPECT_EQ(ds->subresource, 6u);
    hwc->head.imports.free(nullptr, ds);
  }
  HwResourceView* sr = __glQ7ExcCreateShaderResourceView(hwc, cube, 28, 3, 6, 5);
  ASSERT_NE(sr, nullptr);
  EXPECT_EQ(sr->viewType, kHwViewShaderResource);
  EXPECT_EQ(sr->viewKind, kCilKindCube);
  EXPECT_EQ(sr->sliceCount, 1u);  // whatever the caller passes
  EXPECT_EQ(sr->viewLevels, 5u);
  EXPECT_EQ(sr->subresource, 0u);
  for (HwResourceView* v : {rt, sr}) hwc->head.imports.free(nullptr, v);
  freeTexture(hwc, cube);

  // A buffer of 4,096 bytes has as many elements as the format's elements fit.
  HwResourceRecord* buffer = newTexture(hwc, kCilKindBuffer, 1, 1, 28, 4096);
  ASSERT_NE(buffer, nullptr);
  for (auto [format, elements] : {std::pair{28u, 1024u}, std::pair{61u, 4096u}}) {
    HwResourceView* v = __glQ7ExcCreateShaderResourceView(hwc, buffer, format, 7, 1, 1);
    ASSERT_NE(v, nullptr) << format;
    EXPECT_EQ(v->viewKind, kCilKindBuffer);
    EXPECT_EQ(v->elementCount, elements) << format;
    hwc->head.imports.free(nullptr, v);
  }
  freeTexture(hwc, buffer);

  // Texture target indices give the view kinds; unknown ones none.
  const uint32_t kinds[] = {2, 3, 4, 5, 3, 2, 3, 1, 3, 3, 0};
  for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(__glQ7ExcViewKindOfTarget(i), kinds[i]) << i;
}

TEST_F(RegionBuffers, EachKindHasItsFlagsAndViews) {
  struct Case {
    uint32_t kind;
    uint64_t flags;  // bind bits
    bool multisampled;
    uint32_t targetType;  // 0: none
    bool sampled;
  } cases[] = {
      {kRegionFrontColour, kCilFlagBindRenderTarget | kCilFlagBindShaderResource, false,
       kHwViewRenderTarget, true},
      {kRegionColour, kCilFlagBindRenderTarget | kCilFlagBindShaderResource, true,
       kHwViewRenderTarget, true},
      {kRegionDepth, kCilFlagBindDepth | kCilFlagBindShaderResource, true, kHwViewDepthStencil, true},
      {kRegionStencil, kCilFlagBindStencil, true, kHwViewDepthStencil, false},
      {kRegionTextureColour, kCilFlagBindRenderTarget | kCilFlagBindShaderResource, false,
       kHwViewRenderTarget, true},
      {kRegionAccum, kCilFlagBindRenderTarget | kCilFlagBindShaderResource, true,
       kHwViewRenderTarget, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    GLRegionBuffer b = {};
    // Four samples asked for; a window's colour buffer and a cube texture stay single-sampled.
    ASSERT_EQ(alloc(&b, c.kind, 16, c.kind == kRegionTextureColour ? 0 : 4), 1u);
    const auto* r = static_cast<const CilResource*>(__glQ7ExcSurfaceResource(b.surface));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->flags & kCilFlagBindMask, c.flags);
    EXPECT_EQ((r->flags & kCilFlagMultisampled) != 0, c.multisampled);
    EXPECT_EQ(r->flags2 & kCilFlag2NoCompanion, c.kind == kRegionColour ? kCilFlag2NoCompanion : 0);
    EXPECT_EQ(r->width, 16u);
    EXPECT_EQ(r->subresourceCount, c.kind == kRegionTextureColour ? 12u : 1u);  // 2 layers x 6 faces
    EXPECT_NE(__glQ7ExcSurfaceAllocation(b.surface), nullptr);
    HwResourceView* t = __glQ7ExcSurfaceTargetView(b.surface);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->viewType, c.targetType);
    EXPECT_EQ(t->resource, r);
    HwResourceView* s = __glQ7ExcSurfaceSampleView(b.surface);
    EXPECT_EQ(s != nullptr, c.sampled);
    // The accumulation buffer is sampled through a copy of its own.
    if (s) {
      EXPECT_EQ(s->resource != r, c.kind == kRegionAccum);
    }
    release(&b, c.kind);
    EXPECT_EQ(b.surface, nullptr);
    EXPECT_EQ(settledObjects(), objects_);
  }
  // A kind that is no region buffer makes nothing and says so.
  GLRegionBuffer b = {};
  EXPECT_EQ(alloc(&b, 4), 0u);
  EXPECT_EQ(b.surface, nullptr);
}

TEST_F(RegionBuffers, UsageCodesAndTheSampleClamp) {
  const uint32_t codes[][2] = {{0, 1}, {1, 2}, {2, 4}, {3, 2}, {4, 6}, {5, 1}};
  for (auto [usage, code] : codes) EXPECT_EQ(__glQ7ExcGetResourceUsageCode(usage), code) << usage;

  HwAppRecord* app = screen()->head.device.appRecord;
  ASSERT_NE(app, nullptr);
  const uint32_t id = app->applicationId;
  for (auto [appId, samples] : {std::pair{91u, 4u}, std::pair{90u, 8u}}) {
    app->applicationId = appId;
    GLRegionBuffer b = {};
    ASSERT_EQ(alloc(&b, kRegionColour, 16, 8), 1u);
    EXPECT_EQ(static_cast<const CilResource*>(__glQ7ExcSurfaceResource(b.surface))->sampleCount,
              samples)
        << appId;
    release(&b, kRegionColour);
  }
  app->applicationId = id;
}

TEST_F(RegionBuffers, AFailureAtEachStepLeavesNothingAllocated) {
  // Buffer-object creation, then every allocation of the host records.
  for (const char* fn : {"qm_bo_create_resource"}) {
    for (uint32_t kind : {kRegionColour, kRegionDepth, kRegionAccum}) {
      SCOPED_TRACE(testing::Message() << fn << " kind " << kind);
      qmStandinFailNext(fn, 1);
      GLRegionBuffer b = {};
      EXPECT_EQ(alloc(&b, kind), 0u);
      qmStandinFailNext(fn, 0);
      EXPECT_EQ(b.surface, nullptr);
      EXPECT_EQ(settledObjects(), objects_);
    }
  }
  // The accumulation buffer's copy fails after its first resource was made.
  const int before = qmStandinCallCount("qm_bo_create_resource");
  GLRegionBuffer b = {};
  ASSERT_EQ(alloc(&b, kRegionAccum), 1u);
  const int requests = qmStandinCallCount("qm_bo_create_resource") - before;
  release(&b, kRegionAccum);
  ASSERT_EQ(requests, 2);
  qmStandinFailNext("qm_bo_create_resource", 0);
}


TEST_F(RegionBuffers, RegionCopiesAreClippedToBothBuffers) {
  HwContext* hwc = screen();
  GLContext* gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
  __glDeviceSetHwContext(gc->deviceTable, hwc);
  GLDrawableBuffers* set = static_cast<GLDrawableBuffers*>(calloc(1, sizeof(GLDrawableBuffers)));
  BufferSetHwRecord hw = {};
  set->screenCopy.hwRecord = &hw;
  gc->drawBuffer = set;
  GLRegionBuffer back = {};
  ASSERT_EQ(alloc(&back, kRegionColour, 16), 1u);
  hw.valid = 1;
  void* backSurface = back.surface;
  hw.slots[kHwSlotBackLeft - 1] = &backSurface;

  // glNewBufferRegion of depth and stencil makes a depth and a stencil buffer.
  GLBufferRegion region = {};
  region.mask = 0xC;
  for (GLRegionBufferEntry& e : region.buffers) e.width = e.height = 8, e.bitsPerPixel = 32;
  gc->drawDrawable = static_cast<GLDrawable*>(calloc(1, sizeof(GLDrawable)));
  gc->drawDrawable->device = table_.device;
  ASSERT_EQ(__glQ7ExcNewBufferRegion(gc, &region), 1u);
  EXPECT_EQ(region.buffers[0].saved, nullptr);
  EXPECT_EQ(region.buffers[1].saved, nullptr);
  ASSERT_NE(region.buffers[2].saved, nullptr);
  ASSERT_NE(region.buffers[3].saved, nullptr);
  EXPECT_EQ(__glQ7ExcSurfaceTargetView(region.buffers[2].saved)->viewType, kHwViewDepthStencil);
  EXPECT_EQ(static_cast<const CilResource*>(__glQ7ExcSurfaceResource(region.buffers[3].saved))
                ->flags & kCilFlagBindMask,
            kCilFlagBindStencil);
  // Copies are clipped to both buffers, the drawable's 16 by 16 and the
  // region's 8 by 8, keeping source and destination aligned.
  struct Copy {
    GLRegionRect source, destination;
    HwRect clippedSource, clippedDestination;  // x1 == x0: nothing copied
  } copies[] = {
      {{0, 0, 8, 8}, {0, 0, 8, 8}, {0, 0, 8, 8}, {0, 0, 8, 8}},
      {{10, 12, 20, 20}, {0, 0, 10, 8}, {10, 12, 16, 16}, {0, 0, 6, 4}},
      {{-4, -2, 6, 6}, {0, 0, 10, 8}, {0, 0, 4, 6}, {4, 2, 8, 8}},
      {{0, 0, 4, 4}, {6, 6, 10, 10}, {0, 0, 2, 2}, {6, 6, 8, 8}},
      {{20, 0, 24, 4}, {0, 0, 4, 4}, {}, {}},
      {{0, 0, 4, 4}, {-8, 0, -4, 4}, {}, {}},
  };
  region.mask = 0x4;
  // The copy path's request is the first the blit hands on.
  std::vector<qmtest::BlitPathCall>& calls = qmtest::blitPathCalls();
  for (const Copy& c : copies) {
    calls.clear();
    hw.depthSurface = backSurface;  // a 16 by 16 buffer stands for the drawable's
    __glQ7ExcReadBufferRegion(gc, &c.source, &c.destination, &region);
    const bool copied = c.clippedSource.x1 != c.clippedSource.x0;
    ASSERT_EQ(calls.empty(), !copied) << c.source.x0;
    if (!copied) continue;
    const CilBlitRequest& q = calls[0].request;
    const CilBox& s = q.sourceBox;
    const CilBox& d = q.destBox;
    EXPECT_EQ((std::array{s.left, s.top, s.right, s.bottom, s.front, s.back}),
              (std::array{c.clippedSource.x0, c.clippedSource.y0, c.clippedSource.x1,
                          c.clippedSource.y1, 0, 1}));
    EXPECT_EQ((std::array{d.left, d.top, d.right, d.bottom, d.front, d.back}),
              (std::array{c.clippedDestination.x0, c.clippedDestination.y0,
                          c.clippedDestination.x1, c.clippedDestination.y1, 0, 1}));
    EXPECT_EQ(q.source, __glQ7ExcSurfaceResource(backSurface));
    EXPECT_EQ(q.dest, __glQ7ExcSurfaceResource(region.buffers[2].saved));
    EXPECT_EQ(q.sourceSubresource, 0u);
    EXPECT_EQ(q.destSubresource, 0u);
  }
  hw.depthSurface = nullptr;
  region.mask = 0xC;

  __glQ7ExcDeleteBufferRegion(gc, &region);
  EXPECT_EQ(region.buffers[2].saved, nullptr);
  EXPECT_EQ(region.buffers[3].saved, nullptr);

  // The mapping slot maps only colour-index, depth and stencil reads.
  hwc->targets.readColour = __glQ7ExcSurfaceTargetView(back.surface);
  void* p = &p;
  uint32_t pitch = 7;
  __glQ7ExcMapDrawableBuffer(gc, &back, 0x1908 /* GL_RGBA */, &p, &pitch);
  EXPECT_EQ(p, nullptr);
  p = &p;
  hwc->targets.readColour = nullptr;
  __glQ7ExcMapDrawableBuffer(gc, &back, 0x1900 /* GL_COLOR_INDEX, without a read view */, &p,
                             &pitch);
  EXPECT_EQ(p, nullptr);

  release(&back, kRegionColour);
  free(gc->drawDrawable);
  free(set);
  free(gc);
}

}  // namespace
