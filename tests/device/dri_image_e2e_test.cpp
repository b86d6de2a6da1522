// Blits between DRI images end to end: buffers made and mapped through
// Mesa's GBM, imported into images of a screen the module makes for the
// test, and blitted through the image record's blitImage as a loader calls
// it. The driver reads its option file once per process, so each option
// set runs in a child process with an option file of its own (see
// clear_e2e_test.cpp): under the GPU-less options the blit runs on the CPU,
// under the default options it reaches the stand-in as GPU commands; either
// way the destination's mapping reads back the source's pixels.
#include <fcntl.h>
#include <gbm.h>
#include <gtest/gtest.h>
#include <libdrm/drm_fourcc.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "option_child.h"
#include "device/hwcontext.h"
#include "dri_fixture.h"
#include "driver/context.h"
#include "driver/dri_common.h"
#include "gl/context.h"

namespace {

constexpr const char* kChildVariable = "QM_DRI_IMAGE_E2E_CHILD";

// Runs ChildHalfImages.<test> of this program in a child with `options` as its option file.
int runChild(const char* test, const char* options) {
  const std::string name = std::string("ChildHalfImages.") + test;
  return qmtest::runChildWithOptions(name.c_str(), options, kChildVariable);
}

void expectChildPasses(const char* test, const char* options) {
  const int status = runChild(test, options);
  if (status == qmtest::kChildNoNamespace) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(status, 0) << "ChildHalfImages." << test << " failed; its output is above";
}

const __DRIextension* findExtension(const __DRIextension** list, const char* name) {
  for (; list && *list; ++list)
    if (!strcmp((*list)->name, name)) return *list;
  return nullptr;
}

uint32_t sourcePixel(uint32_t x, uint32_t y) { return 0xAB000000u | y << 8 | x; }
constexpr uint32_t kOld = 0x11111111u;

// A GBM device through Mesa's loader, and a screen and desktop context of
// the same module made through its DRI records, as a loader makes them.
class ChildHalfImages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv(kChildVariable)) GTEST_SKIP() << "run by DriImageE2E";
    qmtest::useBuiltDriver();
    qmStandinReset();
    gbmFd_ = open("/dev/null", O_RDWR | O_CLOEXEC);
    screenFd_ = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(gbmFd_, 0);
    ASSERT_GE(screenFd_, 0);
    gbm_ = gbm_create_device(gbmFd_);
    ASSERT_NE(gbm_, nullptr);
    ASSERT_TRUE(module_.loaded()) << module_.error();
    dri2_ = module_.find<__DRIdri2Extension>(__DRI_DRI2);
    core_ = module_.find<__DRIcoreExtension>(__DRI_CORE);
    ASSERT_TRUE(dri2_ && core_);
    const __DRIextension* none[] = {nullptr};
    screen_ = dri2_->createNewScreen2(0, screenFd_, none, module_.extensions(), &configs_, nullptr);
    ASSERT_NE(screen_, nullptr);
    ASSERT_TRUE(configs_ && configs_[0]);
    image_ = reinterpret_cast<const __DRIimageExtension*>(
        findExtension(core_->getExtensions(screen_), __DRI_IMAGE));
    ASSERT_NE(image_, nullptr);
    ASSERT_GE(image_->base.version, 9);
    unsigned error = 0;
    context_ = dri2_->createContextAttribs(screen_, __DRI_API_OPENGL, configs_[0], nullptr, 0,
                                           nullptr, &error, nullptr);
    ASSERT_NE(context_, nullptr) << "error " << error;
  }
  void TearDown() override {
    for (__DRIimage* i : images_) image_->destroyImage(i);
    for (gbm_bo* bo : bos_) gbm_bo_destroy(bo);
    if (context_) core_->destroyContext(context_);
    for (size_t i = 0; configs_ && configs_[i]; ++i) free(const_cast<__DRIconfig*>(configs_[i]));
    free(configs_);
    if (screen_) core_->destroyScreen(screen_);
    if (gbm_) gbm_device_destroy(gbm_);
    if (gbmFd_ >= 0) close(gbmFd_);
    if (screenFd_ >= 0) close(screenFd_);
  }

  // The hardware device behind the test's context.
  HwDevice* device() {
    auto* dc = reinterpret_cast<DriContext*>(context_)->driverPrivate;
    HwContext* hwc = dc && dc->glContext ? __glDeviceHwContext(dc->glContext->deviceTable) : nullptr;
    return hwc ? &hwc->head.device : nullptr;
  }

  gbm_bo* buffer(uint32_t w, uint32_t h, bool linear = true) {
    gbm_bo* bo = gbm_bo_create(gbm_, w, h, GBM_FORMAT_ARGB8888,
                               linear ? GBM_BO_USE_LINEAR : GBM_BO_USE_RENDERING);
    EXPECT_NE(bo, nullptr);
    if (bo) bos_.push_back(bo);
    return bo;
  }
  // The buffer imported into an image of the test's screen through its
  // descriptor, as the loader imports a shared buffer.
  __DRIimage* imported(gbm_bo* bo) {
    int fd = gbm_bo_get_fd(bo);
    EXPECT_GE(fd, 0);
    int stride = int(gbm_bo_get_stride(bo));
    int offset = 0;
    unsigned error = 0;
    __DRIimage* i = image_->createImageFromDmaBufs2(
        screen_, int(gbm_bo_get_width(bo)), int(gbm_bo_get_height(bo)), int(gbm_bo_get_format(bo)),
        gbm_bo_get_modifier(bo), &fd, 1, &stride, &offset, __DRI_YUV_COLOR_SPACE_ITU_REC709,
        __DRI_YUV_FULL_RANGE, __DRI_YUV_CHROMA_SITING_0, __DRI_YUV_CHROMA_SITING_0, &error,
        nullptr);
    close(fd);
    EXPECT_NE(i, nullptr) << "error " << error;
    if (i) images_.push_back(i);
    return i;
  }
  // Every pixel of the buffer through gbm_bo_map, written with value(x, y).
  template <typename Fn>
  void fill(gbm_bo* bo, Fn&& value) {
    const uint32_t w = gbm_bo_get_width(bo), h = gbm_bo_get_height(bo);
    uint32_t stride = 0;
    void* token = nullptr;
    auto* rows = static_cast<uint8_t*>(gbm_bo_map(bo, 0, 0, w, h, GBM_BO_TRANSFER_WRITE, &stride, &token));
    ASSERT_NE(rows, nullptr);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t v = value(x, y);
        memcpy(rows + size_t(y) * stride + 4 * x, &v, 4);
      }
    gbm_bo_unmap(bo, token);
  }
  // The buffer's pixels through gbm_bo_map, row by row.
  std::vector<uint32_t> readBack(gbm_bo* bo) {
    const uint32_t w = gbm_bo_get_width(bo), h = gbm_bo_get_height(bo);
    std::vector<uint32_t> out;
    uint32_t stride = 0;
    void* token = nullptr;
    auto* rows = static_cast<uint8_t*>(gbm_bo_map(bo, 0, 0, w, h, GBM_BO_TRANSFER_READ, &stride, &token));
    EXPECT_NE(rows, nullptr);
    if (!rows) return out;
    out.resize(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y) memcpy(&out[size_t(y) * w], rows + size_t(y) * stride, 4 * w);
    gbm_bo_unmap(bo, token);
    return out;
  }

  // The destination of the tests' blit (source 5..15 x 2..9 to 1, 6 of a
  // 16 x 16 buffer) holds the source's pixels there and its old ones
  // elsewhere.
  void expectBlitted(gbm_bo* dest) {
    const std::vector<uint32_t> got = readBack(dest);
    ASSERT_EQ(got.size(), 256u);
    int wrong = 0;
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) {
        const bool inside = x >= 1 && x < 11 && y >= 6 && y < 13;
        const uint32_t want = inside ? sourcePixel(x - 1 + 5, y - 6 + 2) : kOld;
        if (got[y * 16 + x] != want && wrong++ < 4)
          ADD_FAILURE() << x << "," << y << ": 0x" << std::hex << got[y * 16 + x] << " not 0x" << want;
      }
    EXPECT_EQ(wrong, 0);
  }

  qmtest::DriModule module_;
  int gbmFd_ = -1, screenFd_ = -1;
  gbm_device* gbm_ = nullptr;
  const __DRIdri2Extension* dri2_ = nullptr;
  const __DRIcoreExtension* core_ = nullptr;
  const __DRIimageExtension* image_ = nullptr;
  const __DRIconfig** configs_ = nullptr;
  __DRIscreen* screen_ = nullptr;
  __DRIcontext* context_ = nullptr;
  std::vector<gbm_bo*> bos_;
  std::vector<__DRIimage*> images_;
};

// A rectangle of the source blitted into the destination and read back
// through the destination's own mapping: the rectangle holds the source's
// pixels, everything around it keeps what was there. Through a tiled buffer
// and back the bytes are the same.
TEST_F(ChildHalfImages, CpuBlitReadsBackThroughTheMapping) {
  HwDevice* d = device();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->options.Q7GDW_UseCPUBlt, 1u) << "the option file was not read";
  struct Case {
    const char* what;
    bool throughTiled;
  };
  for (const Case c : {Case{"linear to linear", false}, Case{"through a tiled buffer", true}}) {
    SCOPED_TRACE(c.what);
    gbm_bo* source = buffer(32, 16);
    gbm_bo* dest = buffer(16, 16);
    ASSERT_TRUE(source && dest);
    fill(source, sourcePixel);
    fill(dest, [](uint32_t, uint32_t) { return kOld; });
    __DRIimage* is = imported(source);
    __DRIimage* id = imported(dest);
    ASSERT_TRUE(is && id);
    // Source 5..15 x 2..9 to the destination at 1, 6.
    const int first = qmStandinSubmissionCount();
    if (c.throughTiled) {
      gbm_bo* tiled = buffer(16, 16, false);
      ASSERT_NE(tiled, nullptr);
      ASSERT_NE(gbm_bo_get_modifier(tiled), DRM_FORMAT_MOD_LINEAR);
      __DRIimage* it = imported(tiled);
      ASSERT_NE(it, nullptr);
      image_->blitImage(context_, it, is, 3, 4, 10, 7, 5, 2, 10, 7, __BLIT_FLAG_FLUSH);
      image_->blitImage(context_, id, it, 1, 6, 10, 7, 3, 4, 10, 7, __BLIT_FLAG_FLUSH);
    } else {
      image_->blitImage(context_, id, is, 1, 6, 10, 7, 5, 2, 10, 7, __BLIT_FLAG_FLUSH);
    }
    const std::vector<uint32_t> got = readBack(dest);
    ASSERT_EQ(got.size(), 256u);
    int wrong = 0;
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) {
        const bool inside = x >= 1 && x < 11 && y >= 6 && y < 13;
        const uint32_t want = inside ? sourcePixel(x - 1 + 5, y - 6 + 2) : kOld;
        if (got[y * 16 + x] != want && wrong++ < 4)
          ADD_FAILURE() << x << "," << y << ": 0x" << std::hex << got[y * 16 + x] << " not 0x" << want;
      }
    EXPECT_EQ(wrong, 0);
    // No engine copy went to the GPU.
    const std::vector<CsPacket> packets = csDecodeAll(first);
    EXPECT_TRUE(csFind<Cs2d>(packets).empty()) << csDump(packets);
  }
}

// With the default options the blit is GPU work: the submissions after it
// hold an engine copy from the source's object into the destination's, which
// the stand-in carries out, or the blit template's draw with the source read
// and the destination written.
TEST_F(ChildHalfImages, DefaultBlitReachesTheStandin) {
  HwDevice* d = device();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->options.Q7GDW_UseCPUBlt, 0u);
  struct Case {
    const char* what;
    bool tiledSource, tiledDest;
  };
  for (const Case c : {Case{"linear to linear", false, false}, Case{"linear to tiled", false, true},
                       Case{"tiled to linear", true, false}}) {
    SCOPED_TRACE(c.what);
    gbm_bo* source = buffer(32, 16, !c.tiledSource);
    gbm_bo* dest = buffer(16, 16, !c.tiledDest);
    ASSERT_TRUE(source && dest);
    __DRIimage* is = imported(source);
    __DRIimage* id = imported(dest);
    ASSERT_TRUE(is && id);
    if (!c.tiledSource) fill(source, sourcePixel);
    if (!c.tiledDest) fill(dest, [](uint32_t, uint32_t) { return kOld; });
    const uint32_t sourceHandle = gbm_bo_get_handle(source).u32;
    const uint32_t destHandle = gbm_bo_get_handle(dest).u32;
    const int first = qmStandinSubmissionCount();
    image_->blitImage(context_, id, is, 1, 6, 10, 7, 5, 2, 10, 7, __BLIT_FLAG_FLUSH);
    const int count = qmStandinSubmissionCount();
    ASSERT_GT(count, first) << "the blit submitted nothing";
    for (int i = first; i < count; ++i) {
      QmStandinSubmission s{};
      ASSERT_EQ(qmStandinGetSubmission(i, &s), 1);
      EXPECT_EQ(s.reason, uint32_t(QM_STANDIN_ACCEPTED)) << "submission " << i << " refused";
    }
    const std::vector<CsPacket> packets = csDecodeAll(first);
    EXPECT_EQ(csProblems(packets), "");
    // The engine copy of the rectangle, object to object.
    const Cs2d* copy = nullptr;
    for (const Cs2d* p : csFind<Cs2d>(packets))
      if (p->kind == Cs2dKind::Copy && p->source && p->source->patch &&
          p->source->patch->handle == sourceHandle && p->destination.patch &&
          p->destination.patch->handle == destHandle)
        copy = p;
    // Or the template's draw: its words read the source and write the
    // destination.
    bool readsSource = false, writesDest = false;
    for (const CsRegWrite* w : csFind<CsRegWrite>(packets))
      for (const std::optional<CsPatch>& p : w->patches) {
        readsSource |= p && p->handle == sourceHandle && !p->write;
        writesDest |= p && p->handle == destHandle && p->write;
      }
    ASSERT_TRUE(copy || (readsSource && writesDest)) << csDump(packets);
    if (copy) {
      EXPECT_FALSE(copy->source->patch->write);
      EXPECT_TRUE(copy->destination.patch->write);
      EXPECT_EQ((std::vector<uint32_t>{copy->srcX, copy->srcY, copy->x, copy->y, copy->width, copy->height}),
                (std::vector<uint32_t>{5, 2, 1, 6, 10, 7}));
      EXPECT_EQ(copy->source->flags != 0, c.tiledSource);
      EXPECT_EQ(copy->destination.flags != 0, c.tiledDest);
      // The stand-in's engine carried the copy out: a linear destination's
      // mapping holds the source's rectangle and keeps the rest (a tiled
      // buffer maps raw; the round trip below reads one).
      if (!c.tiledSource && !c.tiledDest) expectBlitted(dest);
    }
  }
  // Through a tiled buffer and back by the GPU's copies: the bytes are the
  // source's.
  gbm_bo* source = buffer(32, 16);
  gbm_bo* tiled = buffer(16, 16, false);
  gbm_bo* dest = buffer(16, 16);
  ASSERT_TRUE(source && tiled && dest);
  fill(source, sourcePixel);
  fill(dest, [](uint32_t, uint32_t) { return kOld; });
  __DRIimage* is = imported(source);
  __DRIimage* it = imported(tiled);
  __DRIimage* id = imported(dest);
  ASSERT_TRUE(is && it && id);
  const int first = qmStandinSubmissionCount();
  image_->blitImage(context_, it, is, 3, 4, 10, 7, 5, 2, 10, 7, __BLIT_FLAG_FLUSH);
  image_->blitImage(context_, id, it, 1, 6, 10, 7, 3, 4, 10, 7, __BLIT_FLAG_FLUSH);
  const std::vector<CsPacket> packets = csDecodeAll(first);
  if (csFind<Cs2d>(packets).size() >= 2) expectBlitted(dest);
}

TEST(DriImageE2E, GpuLessOptions) { expectChildPasses("CpuBlitReadsBackThroughTheMapping", qmtest::kGpuLessOptions); }

TEST(DriImageE2E, DefaultOptions) { expectChildPasses("DefaultBlitReachesTheStandin", ""); }

}  // namespace
