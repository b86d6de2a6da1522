// Hardware texture storage on a current context: the record's creation and
// deletion, storage per target kind with its bind masks and sampling view,
// the single-sample rule of one application, external images opened by
// handle, release with and without
// reading the levels back, the realloc and missing-level tests, a failed
// creation, re-creation for rendering, slot 69 over more views than any
// fixed list, the alpha-fill test and the three CPU-copy release modes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "blit_path_seam.h"
#include "option_child.h"
#include "device/resource_views.h"
#include "hwlayer/resource.h"
#include "hwlayer/surfaces.h"
#include "platform/mm.h"
#include "platform/options.h"
#include "tex_fixture.h"

namespace {

using namespace textest;

TEST_F(TexContext, CreateMakesOneRecordAndDeleteForgetsIt) {
  GLTextureObject* t = texture({kKindCube, 6, 3, 8, 8, 1, kRowRGBA8});
  HwTexture* h = hw(t);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->usage, kHwTexUsageCreated);
  EXPECT_EQ(h->formatId, kHwNoTexFormat);
  EXPECT_EQ(h->levelCount, 0u);
  EXPECT_EQ(h->storage, nullptr);
  for (uint32_t f = 0; f < 6; ++f) {
    EXPECT_EQ(h->residentMasks[f], 0u);
    for (uint32_t l = 0; l < 3; ++l) {
      EXPECT_EQ(h->levels[f][l].formatId, kHwNoTexFormat);
      EXPECT_EQ(h->levels[f][l].slices, nullptr);
    }
  }
  __glQ7ExcCreateTexture(gc, t);
  EXPECT_EQ(hw(t), h) << "a second creation keeps the record";
  // A texture that never got storage: only the record and its arrays go.
  __glQ7ExcDeleteTexture(gc, t);
  EXPECT_EQ(hw(t), nullptr);
  EXPECT_EQ(__glQ7ExcIsTextureResident(gc, t), 0u);
}

TEST_F(TexContext, DimensionCodesOfTheTargetKinds) {
  const uint32_t want[] = {2, 3, 4, 5, 3, 2, 3, 1, 3, 3, 0};
  for (uint32_t k = 0; k < 11; ++k) EXPECT_EQ(__glQ7ExcTextureDimension(k), want[k]) << k;
}

// Storage per kind: one resource for every level and face, the bind mask by
// usage and format, and the sampling view over all of it. A storage bound
// as depth and stencil keeps the depth bit and gets a stencil plane.
TEST_F(TexContext, StoragePerKindWithBindMaskAndSamplingView) {
  const struct {
    const char* what;
    TexShape shape;
    uint8_t usage;
    uint8_t mipmap;
    uint32_t kindCode, depth, bind, viewFormat;
    uint64_t byte0;
  } cases[] = {
      {"1D", {kKind1D, 1, 4, 16, 1, 1, kRowRGBA8}, 0, 0, 2, 1, 8, 28, 0},
      {"2D with mipmap generation", {kKind2D, 1, 3, 8, 8, 1, kRowRGBA8}, 0, 1, 3, 1, 8, 28, 1},
      {"3D", {kKind3D, 1, 3, 8, 8, 4, kRowRGBA8}, 0, 0, 4, 4, 8, 28, 0},
      {"cube", {kKindCube, 6, 2, 4, 4, 1, kRowBGRA8}, 0, 0, 5, 1, 8, 80, 0},
      {"2D array", {kKind2DArray, 5, 2, 4, 4, 1, kRowRGBA8}, 0, 0, 3, 1, 8, 28, 0},
      {"rectangle, colour", {kKindRect, 1, 1, 6, 3, 1, kRowRGBA8}, kHwTexUsageColour, 1, 3, 1, 9, 28, 0},
      {"depth", {kKind2D, 1, 1, 4, 4, 1, kRowRGBA16F}, kHwTexUsageDepth, 0, 3, 1, 10, 10, 0},
      {"depth and stencil", {kKind2D, 1, 1, 4, 4, 1, kRowRGBA16F},
       kHwTexUsageDepth | kHwTexUsageStencil, 0, 3, 1, 10, 10, 0},
      {"packed depth-stencil", {kKind2D, 1, 1, 4, 4, 1, kRowD24S8}, 0, 0, 3, 1, 10, 45, 0},
      {"float depth-stencil", {kKind2D, 1, 1, 4, 4, 1, kRowD32FS8}, 0, 0, 3, 1, 10, 40, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GLTextureObject* t = texture(c.shape);
    hw(t)->usage |= c.usage;
    t->params.generateMipmap = c.mipmap;
    ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, c.shape.formatRow, int32_t(c.shape.levels) - 1));
    const CilResource* r = storage(t);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, c.kindCode);
    EXPECT_EQ(r->width, uint32_t(c.shape.width));
    EXPECT_EQ(r->height, uint32_t(c.shape.height));
    EXPECT_EQ(r->depth, c.depth);
    EXPECT_EQ(r->levelCount, c.shape.levels);
    EXPECT_EQ(r->arraySize, c.shape.faces);
    EXPECT_EQ(r->subresourceCount, c.shape.faces * c.shape.levels);
    EXPECT_EQ(bindMask(r), c.bind);
    const bool stencilPlane = r->depthStencilBlock && r->depthStencilBlock->second;
    const bool wantPlane = (c.usage & kHwTexUsageStencil) || c.shape.formatRow == kRowD24S8 ||
                           c.shape.formatRow == kRowD32FS8;
    EXPECT_EQ(stencilPlane, wantPlane);
    EXPECT_EQ(r->flags & 1, c.byte0);
    EXPECT_EQ(hw(t)->formatId, c.shape.formatRow);
    EXPECT_EQ(hw(t)->levelCount, c.shape.levels);
    EXPECT_EQ(hw(t)->faceCount, c.shape.faces);
    ASSERT_NE(hw(t)->samplingView, nullptr);
    EXPECT_EQ(hw(t)->samplingView->format, c.viewFormat);
    EXPECT_EQ(hw(t)->samplingView->viewLevels, c.shape.levels);
    EXPECT_EQ(__glQ7ExcIsTextureResident(gc, t), 1u);
  }
}

// A 3D texture's storage depth is the base image's depth shifted by the base level.
TEST_F(TexContext, StorageOfALaterBaseLevelIsScaledUp) {
  GLTextureObject* t = texture({kKind3D, 1, 4, 16, 16, 8, kRowRGBA8});
  t->params.baseLevel = 2;
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 3));
  EXPECT_EQ(storage(t)->width, 16u);
  EXPECT_EQ(storage(t)->height, 16u);
  EXPECT_EQ(storage(t)->depth, 8u);
}

TEST_F(TexContext, OneApplicationSamplesMultisampledDepthStencilSingleSampled) {
  const struct {
    uint32_t app, internalFormat, samples, wantSamples;
  } cases[] = {
      {89, GL_DEPTH24_STENCIL8, 4, 0}, {89, GL_DEPTH_STENCIL, 4, 0},
      {89, GL_DEPTH32F_STENCIL8, 2, 0}, {89, GL_RGBA8, 4, 4},
      {88, GL_DEPTH24_STENCIL8, 4, 4}, {0, GL_DEPTH24_STENCIL8, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "app " << c.app << " format " << c.internalFormat);
    setApplication(c.app);
    GLTextureObject* t = texture({kKind2DMS, 1, 1, 8, 8, 1, kRowD24S8});
    t->sampleCount = c.samples;
    t->images[0][0].internalFormat = c.internalFormat;
    ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowD24S8, 0));
    EXPECT_EQ(storage(t)->sampleCount, c.wantSamples);
    EXPECT_EQ(storage(t)->sampleMode, c.wantSamples ? 1u : 0u);
    EXPECT_EQ((storage(t)->flags >> 1) & 1, c.wantSamples ? 1u : 0u);
  }
}

TEST_F(TexContext, ReallocAndMissingLevelTests) {
  GLTextureObject* t = texture({kKind2D, 1, 6, 32, 32, 1, kRowRGBA8});
  EXPECT_TRUE(__glQ7ExcTextureNeedsRealloc(hwc, t, kRowRGBA8, 0)) << "no storage";
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 3));
  const struct {
    uint32_t format;
    int32_t last;
    bool want;
  } realloc[] = {{kRowRGBA8, 3, false}, {kRowRGBA8, 0, false}, {kRowRGBA8, 4, true},
                 {kRowBGRA8, 3, true}};
  for (const auto& c : realloc)
    EXPECT_EQ(__glQ7ExcTextureNeedsRealloc(hwc, t, c.format, c.last), c.want)
        << c.format << " " << c.last;

  // Levels base..max resident on every face, one at a time.
  t->lastLevel = 3;
  EXPECT_TRUE(__glQ7ExcTextureMissingLevels(hwc, t));
  hw(t)->residentMasks[0] = 0xF;
  EXPECT_FALSE(__glQ7ExcTextureMissingLevels(hwc, t));
  hw(t)->residentMasks[0] = 0xB;
  EXPECT_TRUE(__glQ7ExcTextureMissingLevels(hwc, t));
  t->params.baseLevel = 3;
  EXPECT_FALSE(__glQ7ExcTextureMissingLevels(hwc, t));
  // A buffer texture needs level 0 only; no faces, nothing missing.
  t->targetIndex = kKindBuffer;
  hw(t)->residentMasks[0] = 1;
  t->params.baseLevel = 2;
  EXPECT_FALSE(__glQ7ExcTextureMissingLevels(hwc, t));
  t->targetIndex = kKind2D;
  t->faceCount = 0;
  EXPECT_FALSE(__glQ7ExcTextureMissingLevels(hwc, t));
}

// Growing from levels 0..3 to 0..5 reads every level back first, and the new
// storage holds nothing yet.
TEST_F(TexContext, GrowingTheChainReadsBackAndClearsResidency) {
  GLTextureObject* t = texture({kKind2D, 1, 6, 32, 32, 1, kRowRGBA8});
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 3));
  hw(t)->residentMasks[0] = 0xF;
  t->cpuCopyMasks[0] = 0;
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 5));
  EXPECT_EQ(t->cpuCopyMasks[0], 0xFu);
  EXPECT_EQ(hw(t)->residentMasks[0], 0u);
  EXPECT_EQ(storage(t)->levelCount, 6u);
  EXPECT_TRUE(__glQ7ExcTextureMissingLevels(hwc, t));
}

TEST_F(TexContext, ReleaseWithAndWithoutReadBack) {
  for (bool readBack : {false, true}) {
    SCOPED_TRACE(readBack ? "with read-back" : "without");
    GLTextureObject* t = texture({kKindCube, 6, 2, 8, 8, 1, kRowRGBA8});
    ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 1));
    markResident(t);
    for (uint32_t f = 0; f < 6; ++f) t->cpuCopyMasks[f] = 0;
    t->images[2][1].dirtyBox[1] = 0;
    __glQ7ExcReleaseTextureStorage(gc, hwc, t, hw(t), readBack);
    HwTexture* h = hw(t);
    EXPECT_EQ(h->storage, nullptr);
    EXPECT_EQ(h->samplingView, nullptr);
    EXPECT_EQ(h->levelCount, 0u);
    EXPECT_EQ(h->faceCount, 0u);
    EXPECT_EQ(h->formatId, kHwNoTexFormat);
    for (uint32_t f = 0; f < 6; ++f) {
      EXPECT_EQ(h->residentMasks[f], 0u);
      EXPECT_EQ(t->cpuCopyMasks[f], readBack ? 3u : 0u) << f;
    }
    const GLTextureImage& i = t->images[2][1];
    EXPECT_EQ(i.dirtyBox[1], i.width) << "the box is the whole image again";
    EXPECT_EQ(i.dirtyBox[3], i.height);
    EXPECT_EQ(i.dirtyBox[5], i.depth);
  }
}

// A storage whose resource cannot be made: the call fails, the texture has
// no storage and no buffer object is left.
TEST_F(TexContext, AFailedCreationLeavesNoStorage) {
  GLTextureObject* t = texture({kKind2D, 1, 1, 64, 64, 1, kRowRGBA8});
  qmStandinFailNext("qm_bo_create_resource", 1);
  EXPECT_FALSE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 0));
  qmStandinFailNext("qm_bo_create_resource", 0);
  EXPECT_EQ(hw(t)->storage, nullptr);
  EXPECT_EQ(hw(t)->levelCount, 0u);
  EXPECT_EQ(qmStandinObjectCount(), objects);
  EXPECT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 0));
}

// Re-creation for rendering copies every sub-resource into a storage with
// the new bind mask and keeps the shape; the old sampling view leaves the
// bound sampling slots.
TEST_F(TexContext, PrepareRenderTextureCopiesIntoANewStorage) {
  GLTextureObject* t = texture({kKind2D, 1, 3, 16, 16, 1, kRowRGBA8});
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 2));
  markResident(t);
  HwResourceView* oldView = hw(t)->samplingView;
  CilResource* oldStorage = storage(t);
  hwc->resourceSlots[7] = oldView;
  hw(t)->levels[0][1].levelViewWanted = 1;
  hw(t)->usage |= kHwTexUsageColour;
  std::vector<qmtest::BlitPathCall>& calls = qmtest::blitPathCalls();
  calls.clear();
  ASSERT_TRUE(__glQ7ExcPrepareRenderTexture(gc, hwc, t, 0));
  // Each level is copied whole from the old storage into the same level of the new.
  std::vector<std::vector<int32_t>> copied;
  for (const qmtest::BlitPathCall& c : calls) {
    EXPECT_EQ(c.request.source, oldStorage);
    const CilBox& b = c.request.destBox;
    copied.push_back({int32_t(c.request.sourceSubresource), int32_t(c.request.destSubresource),
                      b.left, b.top, b.right, b.bottom});
  }
  EXPECT_EQ(copied, (std::vector<std::vector<int32_t>>{
                        {0, 0, 0, 0, 16, 16}, {1, 1, 0, 0, 8, 8}, {2, 2, 0, 0, 4, 4}}));
  EXPECT_NE(storage(t), oldStorage);
  EXPECT_EQ(bindMask(storage(t)), 9u);
  EXPECT_EQ(hw(t)->levelCount, 3u);
  EXPECT_EQ(hw(t)->faceCount, 1u);
  EXPECT_EQ(hw(t)->formatId, kRowRGBA8);
  EXPECT_EQ(hw(t)->residentMasks[0], 7u) << "the contents were copied";
  EXPECT_EQ(hwc->resourceSlots[7], nullptr);
  ASSERT_NE(hw(t)->samplingView, nullptr);
  EXPECT_EQ(hw(t)->samplingView->resource, storage(t));
  ASSERT_NE(hw(t)->levels[0][1].levelView, nullptr);
  EXPECT_EQ(hw(t)->levels[0][1].levelView->subresource, 1u);
}

// Slot 69 takes every view of a 3D texture away from the bound targets,
// however many slice views its levels have, and clears the stage tables.
TEST_F(TexContext, UnbindTextureViewsReachesEveryView) {
  GLTextureObject* t = texture({kKind3D, 1, 3, 16, 16, 64, kRowRGBA8});
  HwTexture* h = hw(t);
  h->usage |= kHwTexUsageColour;
  uint32_t wanted = 0;
  for (uint32_t l = 0; l < 3; ++l) {
    HwTexLevel& r = h->levels[0][l];
    r.sliceCount = r.depth = uint32_t(t->images[0][l].depth);
    r.slices = static_cast<HwTexSliceView*>(hwc->head.imports.calloc(nullptr, r.sliceCount, sizeof(HwTexSliceView)));
    for (uint32_t z = 0; z < r.sliceCount; ++z) r.slices[z].wanted = 1;
    r.levelViewWanted = 1;
    wanted += r.sliceCount + 1;
  }
  ASSERT_GT(wanted, 101u);
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 2));
  HwResourceView* last = h->levels[0][2].slices[h->levels[0][2].sliceCount - 1].view;
  ASSERT_NE(last, nullptr);
  ASSERT_NE(h->levels[0][0].levelView, nullptr);
  hwc->resourceSlots[0] = h->levels[0][0].levelView;
  hwc->resourceSlots[1] = last;
  hwc->resourceSlots[2] = h->samplingView;
  HwResourceView other{};
  hwc->stageTextures[0][3] = h->samplingView;
  hwc->stageTextures[2][15] = h->samplingView;
  hwc->stageTextures[1][0] = &other;
  __glQ7ExcUnbindTextureViews(gc, t);
  EXPECT_EQ(hwc->resourceSlots[0], nullptr);
  EXPECT_EQ(hwc->resourceSlots[1], nullptr) << "a view past any fixed list";
  EXPECT_EQ(hwc->resourceSlots[2], nullptr);
  EXPECT_EQ(hwc->stageTextures[0][3], nullptr);
  EXPECT_EQ(hwc->stageTextures[2][15], nullptr);
  EXPECT_EQ(hwc->stageTextures[1][0], &other);
  hwc->stageTextures[1][0] = nullptr;
}

// A texture bound to an external image lives in that image's buffer
// object, opened by its handle: rendering usage, the image's size, every
// level resident; a handle that cannot be opened gives storage of its own.
TEST_F(TexContext, ExternalImageStorageIsOpenedByHandle) {
  GLTextureObject* owner = texture({kKind2D, 1, 1, 32, 16, 1, kRowBGRA8});
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, owner, kRowBGRA8, 0));
  ASSERT_NE(storage(owner)->allocations, nullptr);
  const uint32_t handle = storage(owner)->allocations[0].allocation->kernelHandle;
  for (uint32_t h : {handle, 0xBADu}) {
    SCOPED_TRACE(h == handle ? "opened" : "not opened");
    GLTextureObject* t = texture({kKind2D, 1, 2, 8, 8, 1, kRowBGRA8});
    t->eglImage = 1;
    t->eglImageRecord.handle = h;
    t->eglImageRecord.width = 32;
    t->eglImageRecord.height = 16;
    ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowBGRA8, 1));
    const bool opened = h == handle;
    EXPECT_NE(hw(t)->usage & kHwTexUsageColour, 0);
    EXPECT_EQ(bindMask(storage(t)), 9u);
    EXPECT_EQ((storage(t)->flags & kCilFlagImported) != 0, opened);
    EXPECT_EQ(storage(t)->width, opened ? 32u : 8u);
    EXPECT_EQ(storage(t)->height, opened ? 16u : 8u);
    EXPECT_EQ(hw(t)->residentMasks[0] & 3u, opened ? 3u : 0u);
    EXPECT_EQ(hw(t)->imported != nullptr, opened);
  }
}

TEST_F(TexContext, AlphaFillForRgbInFourChannelRows) {
  const struct {
    uint32_t base, row;
    bool want;
  } cases[] = {{GL_RGB, kRowRGBA8, true},   {GL_RGB, kRowRGBA16F, true}, {GL_RGBA, kRowRGBA8, false},
               {GL_RGB, kRowBGRA8, false},  {GL_RGB, kRowL8A8, false}};
  for (const auto& c : cases) {
    GLTextureImage i{};
    i.baseInternalFormat = c.base;
    i.format = __glTexFormatRow(c.row);
    uint32_t flag = 0;
    EXPECT_EQ(__glQ7ExcNeedsAlphaFill(&i, &flag), c.want) << c.base << " " << c.row;
    EXPECT_EQ(flag, c.want ? 1u : 0u);
  }
}

// The release mode is decided once per process, so each mode runs in a
// child of its own: option present and non-zero keeps every copy, absent
// releases all but the read-back copies, present and zero (or application
// 122) releases every copy. Array slices free their shared block with the
// last slice.
// The slices of an array level share one block: it stays while any slice
// still points into it, whatever order they let go in.
TEST_F(TexContext, SharedArrayBlockOutlivesItsLastHolder) {
  osSetRegOptionPathOverride("/nonexistent/reg_option.conf");
  GLTextureObject* t = texture({kKind2DArray, 3, 2, 4, 4, 1, kRowRGBA8});
  const uint32_t bytes = t->images[0][1].byteSize;
  for (uint32_t s = 0; s < 3; ++s) {
    hwc->head.imports.free(nullptr, t->images[s][1].storage);
    t->images[s][1].shareCount = 3;
  }
  auto* block = static_cast<uint8_t*>(hwc->head.imports.calloc(nullptr, 3, bytes));
  for (uint32_t s = 0; s < 3; ++s) t->images[s][1].storage = block + s * bytes;
  for (uint32_t s : {2u, 0u}) {
    __glQ7ExcReleaseCpuCopy(gc, t, s, 1);
    EXPECT_EQ(t->images[s][1].storage, nullptr);
  }
  // Slice 1 still reads its bytes; its release frees the block (a second
  // free or a leak would show under the sanitizers).
  ASSERT_EQ(t->images[1][1].storage, block + bytes);
  block[bytes] = 7;
  __glQ7ExcReleaseCpuCopy(gc, t, 1, 1);
  EXPECT_EQ(t->images[1][1].storage, nullptr);
}

// The release mode is decided once per process, by the first release, so
// each case runs in a fresh child process: this program again, with only
// ChildHalfTexContext.CpuCopyReleaseMode selected.
constexpr const char* kCacheCaseVariable = "QM_TEXCACHE_CHILD_CASE";
constexpr const char* kCacheOptionsVariable = "QM_TEXCACHE_CHILD_OPTIONS";

const struct CacheCase {
  const char* what;
  const char* options;  // null: no option file entry
  uint32_t app;
  bool ownReleased, readBackReleased;
} kCacheCases[] = {
    {"keep all", "Q7GDW_OGL_ENABLETEXCACHEALL,REG_DWORD,1\n", 0, false, false},
    {"default", nullptr, 0, true, false},
    {"release all", "Q7GDW_OGL_ENABLETEXCACHEALL,REG_DWORD,0\n", 0, true, true},
    {"application 122", "Q7GDW_OGL_ENABLETEXCACHEALL,REG_DWORD,1\n", 122, true, true},
};

TEST_F(TexContext, CpuCopyReleaseModes) {
  char dir[] = "/tmp/qm-texcache-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/reg_option.conf";
  for (size_t k = 0; k < std::size(kCacheCases); ++k) {
    const CacheCase& c = kCacheCases[k];
    SCOPED_TRACE(c.what);
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(c.options ? c.options : "Q7GDW_OGL_OTHER,REG_DWORD,1\n", f);
    fclose(f);
    setenv(kCacheOptionsVariable, path.c_str(), 1);
    const int status = qmtest::runChildTest("ChildHalfTexContext.CpuCopyReleaseMode",
                                            kCacheCaseVariable, std::to_string(k).c_str());
    unsetenv(kCacheOptionsVariable);
    EXPECT_EQ(status, 0) << "the child's output is above";
  }
  unlink(path.c_str());
  rmdir(dir);
}

class ChildHalfTexContext : public TexContext {};

TEST_F(ChildHalfTexContext, CpuCopyReleaseMode) {
  const char* index = getenv(kCacheCaseVariable);
  const char* path = getenv(kCacheOptionsVariable);
  if (!index || !path) GTEST_SKIP() << "run by TexContext.CpuCopyReleaseModes";
  const size_t k = strtoul(index, nullptr, 10);
  ASSERT_LT(k, std::size(kCacheCases));
  const CacheCase& c = kCacheCases[k];
  SCOPED_TRACE(c.what);
  GLTextureObject* t = texture({kKind2DArray, 3, 2, 4, 4, 1, kRowRGBA8});
  // Level 1's slices share one block that starts at slice 0's copy.
  for (uint32_t s = 0; s < 3; ++s) {
    GLTextureImage& i = t->images[s][1];
    hwc->head.imports.free(nullptr, i.storage);
    i.shareCount = 3;
  }
  uint8_t* block = static_cast<uint8_t*>(hwc->head.imports.calloc(nullptr, 3, t->images[0][1].byteSize));
  for (uint32_t s = 0; s < 3; ++s) t->images[s][1].storage = block + s * t->images[0][1].byteSize;
  t->images[1][0].readBack = 1;
  setApplication(c.app);
  osSetRegOptionPathOverride(path);
  __glQ7ExcReleaseCpuCopy(gc, t, 0, 0);
  __glQ7ExcReleaseCpuCopy(gc, t, 1, 0);
  EXPECT_EQ(t->images[0][0].storage == nullptr, c.ownReleased);
  EXPECT_EQ(t->images[1][0].storage == nullptr, c.readBackReleased);
  EXPECT_EQ((t->cpuCopyMasks[0] & 1) == 0, c.ownReleased);
  for (uint32_t s = 0; s < 3; ++s) __glQ7ExcReleaseCpuCopy(gc, t, s, 1);
  EXPECT_EQ(t->images[2][1].storage == nullptr, c.ownReleased);
  if (c.ownReleased) {
    EXPECT_EQ(t->cpuCopyMasks[2], 1u);
  }
  // A second decision would change nothing: the mode stays.
  osSetRegOptionPathOverride("/nonexistent/reg_option.conf");
  __glQ7ExcReleaseCpuCopy(gc, t, 2, 0);
  EXPECT_EQ(t->images[2][0].storage == nullptr, c.ownReleased);
  osSetRegOptionPathOverride(nullptr);
  // The fixture frees the copies still held, the shared block through slice 0.
}

}  // namespace
