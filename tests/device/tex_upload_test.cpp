// Texture uploads and read-backs: levels defined through the slots go to the
// storage through staging resources over their CPU copies and come back
// through slot 94; only the dirty box is copied while partial-update
// tracking is on; failures leave the level where it was.
#include <cstdlib>
#include <cstring>

#include "device/buffers.h"
#include "device/tex_image.h"
#include "device/tex_upload.h"
#include "gl/nametable.h"
#include "tex_fixture.h"
#include "upload_watch.h"

#include "driver/device.h"

namespace {

using namespace textest;

constexpr uint32_t kRowR8 = 91, kRowRGBA32F = 80, kRowDXT1 = 55, kRowDXT5 = 57;

uint8_t patternByte(uint32_t seed, size_t i) { return uint8_t(seed * 37 + i * 13 + 1); }

class TexUpload : public TexContext {
 protected:
  void SetUp() override {
    TexContext::SetUp();
    savedTracking = __glOptPartialUpdateTexture;
    __glOptPartialUpdateTexture = 1;
  }
  void TearDown() override {
    __glOptPartialUpdateTexture = savedTracking;
    TexContext::TearDown();
  }

  static uint32_t seedOf(uint32_t face, uint32_t level) { return face * 16 + level + 1; }

  // Every image of the texture gets its own pattern and the whole image as
  // its dirty box, as a definition gives it; then the level slots run.
  void define(GLTextureObject* t) {
    for (uint32_t f = 0; f < t->faceCount; ++f)
      for (uint32_t l = 0; l < t->allocatedLevels; ++l) {
        GLTextureImage& i = t->images[f][l];
        fill(i, seedOf(f, l));
        wholeBox(i);
        if (t->targetIndex == kKind3D)
          __glQ7ExcTexImage3D(gc, t, l, 1);
        else if (t->targetIndex == kKind2DArray || t->targetIndex == kKind1DArray)
          __glQ7ExcTexImage3D(gc, t, l, 1);
        else
          __glQ7ExcTexImage2D(gc, t, f, l, 1);
      }
  }
  static void fill(GLTextureImage& i, uint32_t seed) {
    auto* p = static_cast<uint8_t*>(i.storage);
    for (size_t k = 0; p && k < i.byteSize; ++k) p[k] = patternByte(seed, k);
  }
  static void wholeBox(GLTextureImage& i) {
    const int32_t box[6] = {0, i.width, 0, i.height, 0, i.depth};
    memcpy(i.dirtyBox, box, sizeof box);
  }
  static bool boxEmpty(const GLTextureImage& i) {
    return i.dirtyBox[0] == i.width && i.dirtyBox[1] == 0 && i.dirtyBox[2] == i.height &&
           i.dirtyBox[3] == 0 && i.dirtyBox[4] == i.depth && i.dirtyBox[5] == 0;
  }
  bool allocAndUpload(GLTextureObject* t) {
    const uint32_t format = t->images[0][0].format->id;
    if (!__glQ7ExcAllocTextureStorage(gc, hwc, t, format, t->lastLevel)) return false;
    return t->targetIndex == kKind3D ? __glQ7ExcUploadPendingVolumeLevels(gc, hwc, t)
                                     : __glQ7ExcUploadPendingLevels(gc, hwc, t);
  }
  // Whatever copies are left are spoiled and marked stale, so that slot 94
  // has to bring the content back from the storage.
  static void spoilCopies(GLTextureObject* t) {
    for (uint32_t f = 0; f < t->faceCount; ++f) {
      for (uint32_t l = 0; l < t->allocatedLevels; ++l)
        if (GLTextureImage& i = t->images[f][l]; i.storage) memset(i.storage, 0xEE, i.byteSize);
      t->cpuCopyMasks[f] = 0;
    }
  }
  // The texel bytes of a texel of a 2D image.
  static const uint8_t* texel(const GLTextureImage& i, int32_t x, int32_t y) {
    return static_cast<const uint8_t*>(i.storage) + size_t(y * i.width + x) * (i.format->bitsPerTexel / 8);
  }

  uint8_t savedTracking = 1;
};

// A level uploaded in one batch and read back through slot 94 keeps its
// texels, for several formats, row pitches that are not multiples of the
// tile, mip chains, every face of a cube, array slices and volumes.
TEST_F(TexUpload, LevelsRoundTripThroughTheStorage) {
  const TexShape shapes[] = {
      {kKind2D, 1, 1, 13, 7, 1, kRowRGBA8},    {kKind2D, 1, 1, 9, 5, 1, kRowL8A8},
      {kKind2D, 1, 1, 17, 3, 1, kRowR8},       {kKind2D, 1, 1, 5, 6, 1, kRowRGBA32F},
      {kKind2D, 1, 5, 16, 16, 1, kRowRGBA8},   {kKind1D, 1, 3, 33, 1, 1, kRowRGBA8},
      {kKindRect, 1, 1, 20, 11, 1, kRowBGRA8}, {kKindCube, 6, 3, 8, 8, 1, kRowRGBA8},
      {kKind2DArray, 3, 2, 8, 4, 1, kRowL8A8}, {kKind3D, 1, 3, 8, 4, 4, kRowRGBA8},
      {kKind2D, 1, 3, 12, 8, 1, kRowDXT1},     {kKind2D, 1, 1, 8, 4, 1, kRowDXT5},
  };
  for (const TexShape& s : shapes) {
    SCOPED_TRACE(testing::Message() << "kind " << s.kind << " row " << s.formatRow << " "
                                    << s.width << "x" << s.height << " levels " << s.levels);
    GLTextureObject* t = texture(s);
    define(t);
    ASSERT_TRUE(allocAndUpload(t));
    for (uint32_t f = 0; f < s.faces; ++f)
      EXPECT_EQ(hw(t)->residentMasks[f], (1u << s.levels) - 1) << "face " << f;
    spoilCopies(t);
    for (uint32_t l = 0; l < s.levels; ++l) ASSERT_EQ(__glQ7ExcReadBackTexLevel(gc, t, l), 1u);
    for (uint32_t f = 0; f < s.faces; ++f) {
      EXPECT_EQ(t->cpuCopyMasks[f], (1u << s.levels) - 1) << "face " << f;
      for (uint32_t l = 0; l < s.levels; ++l) {
        const GLTextureImage& i = t->images[f][l];
        ASSERT_NE(i.storage, nullptr);
        const auto* p = static_cast<const uint8_t*>(i.storage);
        // The image's bytes (a compressed copy may be larger than its blocks).
        const size_t bytes = size_t(__glQ7ExcCpuCopyPitches(&i).slice) * i.depth;
        size_t bad = 0;
        for (size_t k = 0; k < bytes; ++k) bad += p[k] != patternByte(seedOf(f, l), k);
        EXPECT_EQ(bad, 0u) << "face " << f << " level " << l;
        EXPECT_TRUE(boxEmpty(i)) << "face " << f << " level " << l;
      }
    }
  }
}

// Two sub-images in different corners: with tracking on the upload copies
// their bounding box and leaves the box empty; with it off the whole image
// goes and the box stays as it was.
TEST_F(TexUpload, SubImagesUploadTheirBoundingBoxWhileTracking) {
  for (const uint8_t trackingOn : {1, 0}) {
    SCOPED_TRACE(trackingOn ? "tracking" : "no tracking");
    __glOptPartialUpdateTexture = trackingOn;
    GLTextureObject* t = texture({kKind2D, 1, 1, 16, 16, 1, kRowRGBA8});
    define(t);
    ASSERT_TRUE(allocAndUpload(t));
    // The GL side reads the level back before it changes part of it.
    spoilCopies(t);
    ASSERT_EQ(__glQ7ExcReadBackTexLevel(gc, t, 0), 1u);
    GLTextureImage& i = t->images[0][0];
    // Its copy now differs everywhere from the storage, but only two
    // sub-images are written: (2, 3) 4 x 2 and (9, 10) 3 x 4.
    fill(i, 99);
    const int32_t rects[2][4] = {{2, 3, 4, 2}, {9, 10, 3, 4}};
    wholeBox(i);
    if (trackingOn) {
      const int32_t empty[6] = {16, 0, 16, 0, 1, 0};
      memcpy(i.dirtyBox, empty, sizeof empty);
      for (const auto& r : rects) {
        i.dirtyBox[0] = std::min(i.dirtyBox[0], r[0]);
        i.dirtyBox[1] = std::max(i.dirtyBox[1], r[0] + r[2]);
        i.dirtyBox[2] = std::min(i.dirtyBox[2], r[1]);
        i.dirtyBox[3] = std::max(i.dirtyBox[3], r[1] + r[3]);
        i.dirtyBox[4] = 0;
        i.dirtyBox[5] = 1;
      }
    }
    for (const auto& r : rects) __glQ7ExcTexSubImage2D(gc, t, 0, 0, r[0], r[1], r[2], r[3]);
    EXPECT_EQ(hw(t)->residentMasks[0], 0u);
    ASSERT_TRUE(__glQ7ExcUploadPendingLevels(gc, hwc, t));
    EXPECT_EQ(hw(t)->residentMasks[0], 1u);
    EXPECT_EQ(boxEmpty(i), trackingOn != 0);

    spoilCopies(t);
    ASSERT_EQ(__glQ7ExcReadBackTexLevel(gc, t, 0), 1u);
    std::vector<uint8_t> defined(i.byteSize), written(i.byteSize);
    for (size_t k = 0; k < i.byteSize; ++k) {
      defined[k] = patternByte(seedOf(0, 0), k);
      written[k] = patternByte(99, k);
    }
    int wrong = 0;
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const bool inBox = x >= 2 && x < 12 && y >= 3 && y < 14;
        const size_t at = size_t(y * 16 + x) * 4;
        const uint8_t* want = (inBox || !trackingOn) ? &written[at] : &defined[at];
        wrong += memcmp(texel(i, x, y), want, 4) != 0;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// The single-level uploads copy the box they are given into a cube face or
// a volume level, and nothing else of it.
TEST_F(TexUpload, SingleLevelUploadsCopyTheirBox) {
  const struct {
    TexShape shape;
    uint32_t face, level;
    HwTexBox box;
  } cases[] = {
      {{kKindCube, 6, 2, 8, 8, 1, kRowRGBA8}, 4, 1, {1, 0, 3, 2, 0, 1}},
      {{kKind2D, 1, 1, 8, 8, 1, kRowRGBA8}, 0, 0, {5, 6, 8, 8, 0, 1}},
      {{kKind3D, 1, 2, 4, 4, 4, kRowRGBA8}, 0, 0, {1, 1, 3, 4, 2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.shape.kind);
    GLTextureObject* t = texture(c.shape);
    define(t);
    ASSERT_TRUE(allocAndUpload(t));
    spoilCopies(t);
    ASSERT_EQ(__glQ7ExcReadBackTexLevel(gc, t, c.level), 1u);
    GLTextureImage& i = t->images[c.face][c.level];
    fill(i, 77);
    const bool volume = c.shape.kind == kKind3D;
    ASSERT_TRUE(volume ? __glQ7ExcFlushStagedVolume(gc, hwc, t, &c.box, c.level)
                       : __glQ7ExcFlushStagedLevel(gc, hwc, t, &c.box, c.face, c.level));
    EXPECT_TRUE(boxEmpty(i));
    spoilCopies(t);
    ASSERT_EQ(__glQ7ExcReadBackTexLevel(gc, t, c.level), 1u);
    const size_t bytes = 4;
    int wrong = 0;
    for (int32_t z = 0; z < i.depth; ++z)
      for (int32_t y = 0; y < i.height; ++y)
        for (int32_t x = 0; x < i.width; ++x) {
          const bool inBox = x >= c.box.x0 && x < c.box.x1 && y >= c.box.y0 && y < c.box.y1 &&
                             (!volume || (z >= c.box.z0 && z < c.box.z1));
          const size_t at = (size_t(z) * i.height * i.width + size_t(y) * i.width + x) * bytes;
          const uint32_t seed = inBox ? 77 : seedOf(c.face, c.level);
          for (size_t k = 0; k < bytes; ++k)
            wrong += static_cast<const uint8_t*>(i.storage)[at + k] != patternByte(seed, at + k);
        }
    EXPECT_EQ(wrong, 0);
  }
}

// Slot 94 by kind: buffer and multisample kinds and levels the storage does
// not hold answer at once; a cube reads back only the faces whose copy is
// stale; an array level whose slices have no copies gets one block for all
// of them, each slice at its place in it.
TEST_F(TexUpload, ReadBackFollowsTheKind) {
  for (const uint32_t kind : {kKindBuffer, kKind2DMS}) {
    GLTextureObject* t = texture({kind, 1, 1, 4, 4, 1, kRowRGBA8}, false);
    EXPECT_EQ(__glQ7ExcReadBackTexLevel(gc, t, 0), 1u);
    EXPECT_EQ(t->images[0][0].storage, nullptr);
  }

  GLTextureObject* cube = texture({kKindCube, 6, 1, 4, 4, 1, kRowRGBA8});
  define(cube);
  ASSERT_TRUE(allocAndUpload(cube));
  spoilCopies(cube);
  cube->cpuCopyMasks[1] = 1;  // face 1's copy counts as current
  hw(cube)->residentMasks[2] = 0;  // face 2's content is not in the storage
  ASSERT_EQ(__glQ7ExcReadBackTexLevel(gc, cube, 0), 1u);
  for (uint32_t f = 0; f < 6; ++f) {
    const GLTextureImage& i = cube->images[f][0];
    const bool readBack = f != 1 && f != 2;
    EXPECT_EQ(cube->cpuCopyMasks[f], readBack || f == 1 ? 1u : 0u) << f;
    if (i.storage) {
      EXPECT_EQ(static_cast<const uint8_t*>(i.storage)[0],
                readBack ? patternByte(seedOf(f, 0), 0) : 0xEE)
          << f;
    }
  }

  GLTextureObject* array = texture({kKind2DArray, 4, 1, 4, 2, 1, kRowRGBA8});
  define(array);
  ASSERT_TRUE(allocAndUpload(array));
  for (uint32_t s = 0; s < 4; ++s) {
    GLTextureImage& i = array->images[s][0];
    hwc->head.imports.free(nullptr, i.storage);
    i.storage = nullptr;
    array->cpuCopyMasks[s] = 0;
  }
  ASSERT_EQ(__glQ7ExcReadBackTexLevel(gc, array, 0), 1u);
  const auto* block = static_cast<const uint8_t*>(array->images[0][0].storage);
  ASSERT_NE(block, nullptr);
  for (uint32_t s = 0; s < 4; ++s) {
    const GLTextureImage& i = array->images[s][0];
    EXPECT_EQ(static_cast<const uint8_t*>(i.storage), block + s * i.byteSize) << s;
    EXPECT_EQ(i.shareCount, 4u) << s;
    EXPECT_EQ(i.readBack, 1) << s;
    EXPECT_EQ(array->cpuCopyMasks[s], 1u) << s;
    EXPECT_EQ(static_cast<const uint8_t*>(i.storage)[5], patternByte(seedOf(s, 0), 5)) << s;
  }
}

// A tiled storage of usage code 4 reads back through the staging
// resource's linear twin, which goes with the staging resource.
TEST_F(TexUpload, TiledStorageReadsBackThroughTheLinearTwin) {
  GLTextureObject* t = texture({kKind2D, 1, 2, 16, 8, 1, kRowRGBA8});
  define(t);
  ASSERT_TRUE(allocAndUpload(t));
  ASSERT_TRUE(storage(t)->flags & kCilFlagTiled);
  const uint32_t usage = storage(t)->usage;
  storage(t)->usage = 4;
  spoilCopies(t);
  const int before = qmStandinObjectCount();
  const uint32_t result = __glQ7ExcReadBackTexLevel(gc, t, 1);
  cmFlush(hwc->head.commandManager, 0);
  EXPECT_EQ(qmStandinObjectCount(), before);
  storage(t)->usage = usage;
  ASSERT_EQ(result, 1u);
  const GLTextureImage& i = t->images[0][1];
  size_t bad = 0;
  for (size_t k = 0; k < i.byteSize; ++k)
    bad += static_cast<const uint8_t*>(i.storage)[k] != patternByte(seedOf(0, 1), k);
  EXPECT_EQ(bad, 0u);
}

// A batch over levels with neither a copy nor a residency marks them
// resident and their copies current, copying nothing.
TEST_F(TexUpload, LevelsWithoutContentAreMarkedWithoutACopy) {
  GLTextureObject* t = texture({kKindCube, 6, 3, 8, 8, 1, kRowRGBA8}, false);
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 2));
  ASSERT_TRUE(__glQ7ExcUploadPendingLevels(gc, hwc, t));
  for (uint32_t f = 0; f < 6; ++f) {
    EXPECT_EQ(hw(t)->residentMasks[f], 7u) << f;
    EXPECT_EQ(t->cpuCopyMasks[f], 7u) << f;
  }
}

// A level whose content waits in an unpack buffer and has no CPU copy is
// copied from the buffer, at its own offset, and the buffer forgotten; a
// level with neither is only marked.
TEST_F(TexUpload, ABufferLevelWithoutACopyIsCopiedFromItsBuffer) {
  GLBufferObject b{};
  b.name = 21;
  b.size = 4096;
  b.usage = GL_STATIC_DRAW;
  ASSERT_EQ(__glQ7ExcBufferData(gc, &b, 0, nullptr), 1u);
  ASSERT_TRUE(__glStoreObject(gc, gc->objects.bufferNames, b.name, &b));
  GLTextureObject* t = texture({kKind2D, 1, 2, 8, 8, 1, kRowRGBA8}, false);
  t->pendingBuffer = b.name;
  t->pendingOffset = 256;
  __glQ7ExcTexImage2D(gc, t, 0, 1, 1);
  ASSERT_EQ(hw(t)->levels[0][1].pendingBuffer, b.name);
  const int copies = uploadwatch::count;
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 1));
  ASSERT_TRUE(__glQ7ExcUploadPendingLevels(gc, hwc, t));
  EXPECT_EQ(uploadwatch::count - copies, 1);
  EXPECT_EQ(uploadwatch::last.subresource, 1u);
  EXPECT_EQ(uploadwatch::last.offset, 256u);
  EXPECT_EQ(hw(t)->residentMasks[0], 3u);
  EXPECT_EQ(hw(t)->levels[0][1].pendingBuffer, 0u);
  EXPECT_EQ(b.hw->pendingSources, nullptr);
  __glStoreObject(gc, gc->objects.bufferNames, b.name, nullptr);
  __glQ7ExcDeleteBufferObject(gc, &b);
}

// A staging resource that cannot be made, or a copy whose storage cannot be
// mapped, fails the call: the level stays non-resident with its copy kept
// (the batch) or the copy stays stale (slot 94), and nothing leaks.
int gAllowedCallocs = 0;
void* countedCalloc(void*, size_t count, size_t size) {
  return gAllowedCallocs-- > 0 ? std::calloc(count, size) : nullptr;
}

TEST_F(TexUpload, FailuresLeaveTheLevelWhereItWas) {
  const struct {
    const char* what;
    const char* failFunction;  // null: the staging record cannot be allocated
  } cases[] = {{"staging record", nullptr}, {"storage map", "qm_bo_map"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GLTextureObject* t = texture({kKind2D, 1, 2, 8, 8, 1, kRowRGBA8});
    define(t);
    ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 1));
    const auto realCalloc = hwc->head.imports.calloc;
    // allowed: allocations that still succeed (the batch's record list).
    auto fail = [&](int allowed) {
      if (c.failFunction) {
        qmStandinFailNext(c.failFunction, 1 << 20);
      } else {
        gAllowedCallocs = allowed;
        hwc->head.imports.calloc = countedCalloc;
      }
    };
    auto heal = [&] {
      hwc->head.imports.calloc = realCalloc;
      if (c.failFunction) qmStandinFailNext(c.failFunction, 0);
    };
    void* copy = t->images[0][0].storage;
    fail(1);
    const bool uploaded = __glQ7ExcUploadPendingLevels(gc, hwc, t);
    heal();
    EXPECT_FALSE(uploaded);
    EXPECT_EQ(hw(t)->residentMasks[0], 0u);
    EXPECT_EQ(t->images[0][0].storage, copy) << "the copy is kept";
    EXPECT_EQ(t->cpuCopyMasks[0], 3u);

    ASSERT_TRUE(__glQ7ExcUploadPendingLevels(gc, hwc, t));
    GLTextureImage& i = t->images[0][0];
    if (!i.storage) i.storage = hwc->head.imports.calloc(nullptr, 1, i.byteSize);
    spoilCopies(t);
    fail(0);
    const uint32_t readBack = __glQ7ExcReadBackTexLevel(gc, t, 0);
    heal();
    EXPECT_EQ(readBack, 0u);
    EXPECT_EQ(t->cpuCopyMasks[0], 0u);
    EXPECT_EQ(static_cast<const uint8_t*>(i.storage)[0], 0xEE);
  }
}

// A compressed image whose copy holds just its blocks, on a storage of an
// uncompressed format (which reads the image as texels): neither the batch
// nor the single-level upload reads past the copy; the level stays
// non-resident with its copy kept, and the copy is not read back into.
TEST_F(TexUpload, ACopySmallerThanTheStorageFormatReadsIsNotStaged) {
  const TexShape shapes[] = {{kKindRect, 1, 1, 8, 4, 1, kRowDXT1},
                             {kKind2D, 1, 1, 7, 3, 1, kRowDXT1},
                             {kKind2D, 1, 1, 8, 8, 1, kRowDXT5}};
  for (const TexShape& s : shapes) {
    SCOPED_TRACE(testing::Message() << "kind " << s.kind << " row " << s.formatRow << " "
                                    << s.width << "x" << s.height);
    GLTextureObject* t = texture(s);
    GLTextureImage& i = t->images[0][0];
    // The copy the compressed form allocates: its blocks and no more.
    hwc->head.imports.free(nullptr, i.storage);
    i.byteSize = __glQ7ExcCpuCopyPitches(&i).slice;
    i.storage = hwc->head.imports.calloc(nullptr, 1, i.byteSize);
    define(t);
    void* copy = i.storage;
    ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 0));
    EXPECT_FALSE(__glQ7ExcUploadPendingLevels(gc, hwc, t));
    EXPECT_EQ(hw(t)->residentMasks[0], 0u);
    EXPECT_EQ(i.storage, copy) << "the copy is kept";
    EXPECT_FALSE(__glQ7ExcFlushStagedLevel(gc, hwc, t, nullptr, 0, 0));
    EXPECT_FALSE(__glQ7ExcReadBackLevelFace(hwc, t, nullptr, 0, 0));
  }
}

// The CPU copies' pitches: bits per texel of the row, per 4 x 4 block for
// compressed rows (rows of blocks, heights rounded up to whole blocks).
TEST_F(TexUpload, CpuCopyPitches) {
  const struct {
    uint32_t row;
    int32_t width, height;
    uint32_t rowPitch, slicePitch;
  } cases[] = {{kRowRGBA8, 13, 7, 52, 364}, {kRowR8, 5, 3, 5, 15}, {kRowL8A8, 3, 2, 6, 12},
               {kRowRGBA32F, 2, 2, 32, 64}, {kRowDXT1, 10, 6, 24, 48}, {kRowDXT5, 4, 1, 16, 16},
               {kRowDXT1, 1, 1, 8, 8}};
  for (const auto& c : cases) {
    GLTextureImage i{};
    i.format = __glTexFormatRow(c.row);
    i.width = c.width;
    i.height = c.height;
    const HwTexPitches p = __glQ7ExcCpuCopyPitches(&i);
    EXPECT_EQ(p.row, c.rowPitch) << c.row << " " << c.width << "x" << c.height;
    EXPECT_EQ(p.slice, c.slicePitch) << c.row << " " << c.width << "x" << c.height;
  }
}

}  // namespace
