// DRI images on the hardware side: a resource over a shared kernel buffer
// object, destroyed with everything it opened, and blits clipped to both
// images and submitted at once.
#include "blit_path_seam.h"
#include "cs_decoder.h"
#include "hwlayer/lock.h"
#include "hwlayer/surfaces.h"
#include "platform/svc.h"
#include "tex_fixture.h"


namespace {

using namespace textest;

class DriImage : public TexContext {
 protected:
  void TearDown() override {
    for (QmBufferObject* bo : bos) qm_bo_unreference(bo);
    TexContext::TearDown();
  }
  QmBufferObject* object(uint32_t w, uint32_t h, bool tiled = false) {
    QmBoAllocRequest r = {};
    r.width = w;
    r.height = h;
    r.format = 7;
    r.kind = 2;
    r.layoutFlags = tiled ? 2 : 0;
    QmBufferObject* bo =
        qm_bo_alloc(svcDeviceFields(hwc->head.commandManager->device)->bufferManager, &r);
    EXPECT_NE(bo, nullptr);
    if (bo) bos.push_back(bo);
    return bo;
  }
  static CilResource* res(void* image) { return static_cast<HwResourceRecord*>(image)->resource; }

  std::vector<QmBufferObject*> bos;
};

// The image is one two-dimensional level of the buffer's size in external
// memory, bound as render target and shader resource, tiled as the buffer
// is, a linear one with the buffer's pitch; the holder keeps the handle. Destroying it gives back every object.
TEST_F(DriImage, CreatedOverTheSharedBufferAndDestroyed) {
  for (bool tiled : {false, true}) {
    SCOPED_TRACE(tiled);
    QmBufferObject* bo = object(32, 16, tiled);
    ASSERT_NE(bo, nullptr);
    const int before = qmStandinObjectCount();
    void* image = __glQ7ExcCreateImage(gc, bo->handle);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(static_cast<HwResourceRecord*>(image)->handle, bo->handle);
    const CilResource* r = res(image);
    EXPECT_EQ(r->kind, kCilKind2D);
    EXPECT_EQ(r->usage, 6u);
    EXPECT_EQ(r->width, 32u);
    EXPECT_EQ(r->height, 16u);
    EXPECT_EQ(r->depth, 1u);
    EXPECT_EQ(r->levelCount, 1u);
    EXPECT_EQ(r->arraySize, 1u);
    EXPECT_EQ(r->subresourceCount, 1u);
    EXPECT_EQ(bindMask(r), 9u);
    EXPECT_NE(r->flags & kCilFlagImported, 0u);
    EXPECT_EQ((r->flags & kCilFlagTiled) != 0, tiled);
    // A linear image's rows lie where the buffer's creator put them.
    const CilSubresource& sub = r->subresources[0];
    if (!tiled) {
      EXPECT_EQ(sub.pitch, bo->pitch);
      // The GPU's copies and targets address rows by the padded width.
      EXPECT_EQ(uint64_t(sub.paddedWidth) * r->bitsPerElement / 8, bo->pitch);
    }
    EXPECT_LE(uint64_t(sub.height - 1) * sub.pitch + sub.rowBytes, bo->size);
    __glQ7ExcDestroyImage(gc, image);
    cmFlush(hwc->head.commandManager, 0);
    EXPECT_EQ(qmStandinObjectCount(), before);
  }
}

// A handle the kernel interface cannot open, and a failed open, give no
// image and leave no object behind.
TEST_F(DriImage, UnopenableHandleGivesNoImage) {
  QmBufferObject* bo = object(8, 8);
  const int before = qmStandinObjectCount();
  EXPECT_EQ(__glQ7ExcCreateImage(gc, 0xBAD), nullptr);
  EXPECT_EQ(__glQ7ExcCreateImage(gc, 0), nullptr);
  qmStandinFailNext("qm_bo_get_from_handle", 1);
  EXPECT_EQ(__glQ7ExcCreateImage(gc, bo->handle), nullptr);
  EXPECT_EQ(qmStandinObjectCount(), before);
}

// The rectangles are clipped to both images (source 32 x 16, destination
// 16 x 16) before the blit; one outside either image blits nothing. Every
// call submits what is pending.
TEST_F(DriImage, BlitClippedToBothImagesAndSubmitted) {
  void* source = __glQ7ExcCreateImage(gc, object(32, 16)->handle);
  void* dest = __glQ7ExcCreateImage(gc, object(16, 16)->handle);
  ASSERT_NE(source, nullptr);
  ASSERT_NE(dest, nullptr);
  const struct {
    const char* what;
    int32_t d[4], s[4];  // x, y, width, height
    bool blits;
    HwRect dr, sr;
  } cases[] = {
      {"inside both", {2, 3, 4, 5}, {1, 1, 4, 5}, true, {2, 3, 6, 8}, {1, 1, 5, 6}},
      {"past the destination's edge", {14, 0, 4, 4}, {0, 0, 4, 4}, true, {14, 0, 16, 4}, {0, 0, 2, 4}},
      {"before the source's origin", {0, 0, 4, 4}, {-2, -1, 4, 4}, true, {2, 1, 4, 4}, {0, 0, 2, 3}},
      {"past the source's bottom", {0, 0, 8, 8}, {20, 12, 8, 8}, true, {0, 0, 8, 4}, {20, 12, 28, 16}},
      {"scaled, clipped in step", {8, 0, 16, 8}, {0, 0, 8, 4}, true, {8, 0, 16, 8}, {0, 0, 4, 4}},
      {"outside the destination", {16, 0, 4, 4}, {0, 0, 4, 4}, false, {}, {}},
      {"outside the source", {0, 0, 4, 4}, {0, 16, 4, 4}, false, {}, {}},
      {"left of the destination", {-4, 0, 4, 4}, {0, 0, 4, 4}, false, {}, {}},
      {"empty", {0, 0, 0, 4}, {0, 0, 0, 4}, false, {}, {}},
      {"huge", {0x7FFFFFF0, 0, 0x7FFFFFFF, 4}, {0, 0, 0x7FFFFFFF, 4}, false, {}, {}},
  };
  CommandManager* cm = hwc->head.commandManager;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A marker packet pending before the blit.
    uint32_t* at = nullptr;
    CmCommandRequest request = {0, 2, 0, 0, &at, 0};
    ASSERT_EQ(cmBeginCommand(cm, &request), 0u);
    at[0] = 0x30000000u | 63u << 10 | 0xABu << 2;
    at[1] = 0x5A5A1234u;
    request.dwordCount = 2;
    cmEndCommand(cm, &request);
    const int submissions = qmStandinSubmissionCount();
    std::vector<qmtest::BlitPathCall>& calls = qmtest::blitPathCalls();
    calls.clear();

    __glQ7ExcBlitImage(gc, dest, source, c.d[0], c.d[1], c.d[2], c.d[3], c.s[0], c.s[1], c.s[2],
                       c.s[3]);
    // One copy path takes the one sub-resource pair; a drawn (scaled) blit
    // into a linear image draws into its shadow, which a second copy then
    // writes back into the image.
    ASSERT_EQ(calls.empty(), !c.blits);
    if (c.blits) {
      ASSERT_LE(calls.size(), 2u);
      const CilBlitRequest& b = calls[0].request;
      EXPECT_EQ(b.source, res(source));
      EXPECT_EQ(calls.back().request.dest, res(dest));
      if (calls.size() == 2) {
        EXPECT_STREQ(calls[0].path, "template");
      }
      EXPECT_EQ(b.sourceSubresource, 0u);
      EXPECT_EQ(b.destSubresource, 0u);
      EXPECT_EQ(b.subresourceCount, 1u);
      const CilBox& d = b.destBox;
      const CilBox& s = b.sourceBox;
      EXPECT_EQ((std::vector<int32_t>{d.left, d.top, d.right, d.bottom, d.front, d.back}),
                (std::vector<int32_t>{c.dr.x0, c.dr.y0, c.dr.x1, c.dr.y1, 0, 1}));
      EXPECT_EQ((std::vector<int32_t>{s.left, s.top, s.right, s.bottom, s.front, s.back}),
                (std::vector<int32_t>{c.sr.x0, c.sr.y0, c.sr.x1, c.sr.y1, 0, 1}));
    }
    EXPECT_FALSE(cmHoldsCommands(cm));
    ASSERT_GT(qmStandinSubmissionCount(), submissions);
    bool marker = false;
    const std::vector<CsPacket> packets = csDecodeAll(submissions);
    for (const CsRegWrite* w : csFind<CsRegWrite>(packets))
      marker |= w->block == 63 && w->index == 0xAB && !w->values.empty() &&
                w->values[0] == 0x5A5A1234u;
    EXPECT_TRUE(marker);
  }
  __glQ7ExcDestroyImage(gc, dest);
  __glQ7ExcDestroyImage(gc, source);
}

// Runs fn over the sub-resource's rows as a raw lock maps them.
template <typename Fn>
void withRows(HwDevice* device, CilResource* r, uint8_t flags, Fn&& fn) {
  uint64_t address = 0;
  uint32_t pitch = 0;
  CilLockRequest lock{r, 0, flags, kCilLockRaw, nullptr, &address, &pitch, nullptr};
  ASSERT_EQ(cilLockSurface(device, &lock), 0);
  ASSERT_NE(address, 0u);
  fn(reinterpret_cast<uint8_t*>(uintptr_t(address)), pitch);
  CilUnlockRequest unlock{r, 0, 0, kCilUnlockRaw};
  cilUnlockSurface(device, &unlock);
}

// With the CPU blits of the GPU-less options, a blit moves the bytes of its
// rectangle and nothing else: linear into tiled and back into linear gives
// the source's pixels, and the pixels around the rectangle keep theirs.
TEST_F(DriImage, CpuBlitThroughATiledImageReturnsTheBytes) {
  void* ia = __glQ7ExcCreateImage(gc, object(32, 16)->handle);
  void* it = __glQ7ExcCreateImage(gc, object(16, 16, true)->handle);
  void* ib = __glQ7ExcCreateImage(gc, object(16, 16)->handle);
  ASSERT_TRUE(ia && it && ib);
  ASSERT_NE(res(it)->flags & kCilFlagTiled, 0u);
  HwDevice* device = &hwc->head.device;
  withRows(device, res(ia), kCilLockWrite, [](uint8_t* rows, uint32_t pitch) {
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 32; ++x) {
        const uint32_t value = 0xAB000000u | y << 8 | x;
        memcpy(rows + y * pitch + x * 4, &value, 4);
      }
  });
  withRows(device, res(ib), kCilLockWrite, [](uint8_t* rows, uint32_t pitch) {
    const uint32_t old = 0x11111111u;
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) memcpy(rows + y * pitch + x * 4, &old, 4);
  });
  device->options.Q7GDW_UseCPUBlt = 1;
  std::vector<qmtest::BlitPathCall>& calls = qmtest::blitPathCalls();
  calls.clear();
  // Source 5..15 x 2..9 into the tiled image at 3, 4, then all of that back at 1, 6.
  __glQ7ExcBlitImage(gc, it, ia, 3, 4, 10, 7, 5, 2, 10, 7);
  __glQ7ExcBlitImage(gc, ib, it, 1, 6, 10, 7, 3, 4, 10, 7);
  device->options.Q7GDW_UseCPUBlt = 0;
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_STREQ(calls[0].path, "cpu");
  EXPECT_STREQ(calls[1].path, "cpu");
  int wrong = 0;
  withRows(device, res(ib), kCilLockRead, [&](uint8_t* rows, uint32_t pitch) {
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) {
        uint32_t got = 0;
        memcpy(&got, rows + y * pitch + x * 4, 4);
        const bool inside = x >= 1 && x < 11 && y >= 6 && y < 13;
        const uint32_t want = inside ? 0xAB000000u | (y - 6 + 2) << 8 | (x - 1 + 5) : 0x11111111u;
        if (got != want && wrong++ < 4) ADD_FAILURE() << x << "," << y << ": 0x" << std::hex << got;
      }
  });
  EXPECT_EQ(wrong, 0);
  __glQ7ExcDestroyImage(gc, ib);
  __glQ7ExcDestroyImage(gc, it);
  __glQ7ExcDestroyImage(gc, ia);
}

}  // namespace
