// Level images: what __glSetupTexImage leaves in the records and their
// system copies (array layers in one block, allocations kept only for an
// unchanged total, sizes that cannot be stored or allocated), emptying an
// image, the unit and framebuffer bookkeeping of an image change, and the
// dirty boxes. Textures are made by hand on an in-process context whose
// allocations are counted.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../driver/context_test_support.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/texture_formats.h"
#include "gl/texture_image.h"
#include "gl/texture_records.h"
#include "pixel/tex_format.h"

namespace {

constexpr uint32_t kRowRGBA8 = 69, kRowL8 = 11, kRowDXT1 = 55;

// A texture object with a zeroed image table, its copies freed at the end.
struct HandTexture {
  HandTexture(GLContext* gc, uint32_t target, uint32_t name, uint32_t faces = 1,
              uint32_t levels = 4)
      : gc(gc), t(new GLTextureObject{}), table(faces, std::vector<GLTextureImage>(levels)) {
    t->targetIndex = target;
    t->name = name;
    t->allocatedFaces = faces;
    t->allocatedLevels = levels;
    for (auto& face : table) rows.push_back(face.data());
    t->images = rows.data();
  }
  ~HandTexture() {
    // An image owns its copy unless it is a later layer of a shared block.
    for (uint32_t f = 0; f < t->allocatedFaces; ++f)
      for (GLTextureImage& im : table[f])
        if (im.storage && (f == 0 || im.shareCount <= 1)) gc->imports.free(nullptr, im.storage);
    delete t;
  }
  GLTextureImage& image(uint32_t face, uint32_t level = 0) { return table[face][level]; }

  GLContext* gc;
  GLTextureObject* t;
  std::vector<std::vector<GLTextureImage>> table;
  std::vector<GLTextureImage*> rows;
};

void* failingMalloc(void*, size_t) { return nullptr; }
size_t gLastMalloc = 0;
void* recordingMalloc(void* ignored, size_t size) {
  gLastMalloc = size;
  return qmctx::countedMalloc(ignored, size);
}

class TextureImages : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    gc = createCurrent();
    ASSERT_NE(gc, nullptr);
    gc->errorCode = 0;
  }
  void TearDown() override {
    __glDestroyContext(gc);
    ContextEnv::TearDown();
  }
  GLenum error() {
    const GLenum e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  void clearUnitDirt() {
    memset(gc->state.pendingDirty.unitWords, 0, sizeof gc->state.pendingDirty.unitWords);
    gc->state.pendingDirty.unitMask = 0;
  }
  uint64_t unitDirt(int u) const { return gc->state.pendingDirty.unitWords[u]; }
  bool setup(HandTexture& h, uint32_t row, uint32_t format, int32_t w, int32_t hgt, int32_t d,
             uint32_t face = 0, uint32_t level = 0, int32_t border = 0, bool noStorage = false) {
    return __glSetupTexImage(gc, h.t, face, level, row, format, w, hgt, d, border, noStorage);
  }
  // Every layer's bytes lie inside the level's block (the sanitizer builds
  // catch a write past it).
  static void touchLayers(HandTexture& h, int layers, uint32_t level = 0) {
    for (int i = 0; i < layers; ++i) {
      GLTextureImage& im = h.image(uint32_t(i), level);
      ASSERT_NE(im.storage, nullptr);
      memset(im.storage, i, size_t(im.layerSize));
    }
  }

  GLContext* gc = nullptr;
};

TEST_F(TextureImages, ArrayLayersShareOneBlockOwnedByTheFirst) {
  HandTexture h(gc, kGLTexture2DArray, 3, 8);
  const int before = qmctx::gLiveBlocks;
  ASSERT_TRUE(setup(h, kRowRGBA8, GL_RGBA8, 16, 16, 4));
  EXPECT_EQ(qmctx::gLiveBlocks, before + 1);
  auto* base = static_cast<uint8_t*>(h.image(0).storage);
  EXPECT_EQ(h.image(2).storage, base + 2048);
  for (int i = 0; i < 4; ++i) {
    const GLTextureImage& im = h.image(uint32_t(i));
    SCOPED_TRACE(i);
    EXPECT_EQ(im.storedHeight, 16);
    EXPECT_EQ(im.height, 16);
    EXPECT_EQ(im.storedDepth, 1);
    EXPECT_EQ(im.depth, 1);
    EXPECT_EQ(im.layerCount, 4);
    EXPECT_EQ(im.layerSize, 1024);
    // What the device layer reads of a shared block: the bytes of each
    // image and how many images share it.
    EXPECT_EQ(im.byteSize, 1024u);
    EXPECT_EQ(im.shareCount, 4u);
    EXPECT_EQ(im.stamp, 1u);
  }
  touchLayers(h, 4);

  // The same total as 8 layers of 16 x 8: the block stays.
  ASSERT_TRUE(setup(h, kRowRGBA8, GL_RGBA8, 16, 8, 8));
  EXPECT_EQ(h.image(0).storage, base);
  EXPECT_EQ(h.image(7).storage, base + 7 * 512);
  touchLayers(h, 8);

  // Growing the layer count at the same layer size makes a block for the new
  // total, and shrinking it leaves no layer beyond the count pointing into a
  // block.
  ASSERT_TRUE(setup(h, kRowRGBA8, GL_RGBA8, 16, 8, 4));
  gc->imports.malloc = recordingMalloc;
  gLastMalloc = 0;
  ASSERT_TRUE(setup(h, kRowRGBA8, GL_RGBA8, 16, 8, 8));
  gc->imports.malloc = qmctx::countedMalloc;
  EXPECT_EQ(gLastMalloc, 4096u);
  EXPECT_EQ(qmctx::gLiveBlocks, before + 1);
  touchLayers(h, 8);
  ASSERT_TRUE(setup(h, kRowRGBA8, GL_RGBA8, 16, 16, 2));
  EXPECT_EQ(h.image(1).storage, static_cast<uint8_t*>(h.image(0).storage) + 1024);
  for (uint32_t i = 2; i < 8; ++i) EXPECT_EQ(h.image(i).storage, nullptr) << i;
  EXPECT_EQ(qmctx::gLiveBlocks, before + 1);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureImages, OneDimensionalArrayLayersAreOneRowEach) {
  HandTexture h(gc, kGLTexture1DArray, 3, 8);
  ASSERT_TRUE(setup(h, kRowRGBA8, GL_RGBA8, 32, 8, 1));
  for (uint32_t i = 0; i < 8; ++i) {
    const GLTextureImage& im = h.image(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(im.storedHeight, 1);
    EXPECT_EQ(im.height, 1);
    EXPECT_EQ(im.layerCount, 8);
    EXPECT_EQ(im.area, 32);
    EXPECT_EQ(im.sliceSize, 32);
    EXPECT_EQ(im.layerSize, 128);
  }
  touchLayers(h, 8);
}

TEST_F(TextureImages, SameTotalKeepsTheCopyAndAChangedTotalReplacesIt) {
  HandTexture h(gc, kGLTexture2D, 3);
  const int before = qmctx::gLiveBlocks;
  ASSERT_TRUE(setup(h, kRowRGBA8, GL_RGBA8, 16, 16, 1));
  void* first = h.image(0).storage;
  ASSERT_TRUE(setup(h, kRowRGBA8, GL_RGBA8, 32, 8, 1));
  EXPECT_EQ(h.image(0).storage, first);
  EXPECT_EQ(h.image(0).stamp, 2u);
  ASSERT_TRUE(setup(h, kRowRGBA8, GL_RGBA8, 64, 64, 1));
  EXPECT_EQ(h.image(0).layerSize, 64 * 64 * 4);
  EXPECT_EQ(h.image(0).shareCount, 1u);
  EXPECT_EQ(qmctx::gLiveBlocks, before + 1);
  memset(h.image(0).storage, 0, 64 * 64 * 4);

  // A copy the device layer allocated for a read-back counts by its own
  // size too, and is freed when the size changes.
  h.image(0).readBack = 1;
  ASSERT_TRUE(setup(h, kRowRGBA8, GL_RGBA8, 8, 8, 1));
  EXPECT_EQ(h.image(0).readBack, 0);
  EXPECT_EQ(qmctx::gLiveBlocks, before + 1);

  // Nothing to store: no copy and no error.
  HandTexture empty(gc, kGLTexture2D, 4);
  EXPECT_FALSE(setup(empty, kRowRGBA8, GL_RGBA8, 0, 16, 1));
  EXPECT_EQ(empty.image(0).storage, nullptr);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // A level that shrinks to nothing gives its copy back.
  EXPECT_FALSE(setup(h, kRowRGBA8, GL_RGBA8, 0, 0, 1));
  EXPECT_EQ(h.image(0).storage, nullptr);
  EXPECT_EQ(qmctx::gLiveBlocks, before);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// A level too large for the record's size fields, and a copy that cannot
// be allocated: GL_OUT_OF_MEMORY, the old copy freed, the zeroed record.
TEST_F(TextureImages, UnstorableLevelsLeaveTheZeroedRecord) {
  const auto zeroed = [](const GLTextureImage& im) {
    GLTextureImage expect{};
    expect.format = &__glNullTexFormat;
    return memcmp(&im, &expect, sizeof im) == 0;
  };
  const int before = qmctx::gLiveBlocks;
  {
    HandTexture h(gc, kGLTexture3D, 3);
    ASSERT_TRUE(setup(h, kRowRGBA8, GL_RGBA8, 8, 8, 8));
    // 4096^3 texels of 4 bytes: 2^38 bytes.
    EXPECT_FALSE(setup(h, kRowRGBA8, GL_RGBA8, 4096, 4096, 4096));
    EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_TRUE(zeroed(h.image(0)));
    EXPECT_EQ(qmctx::gLiveBlocks, before);
  }
  {
    HandTexture h(gc, kGLTexture2DArray, 3, 4);
    ASSERT_TRUE(setup(h, kRowRGBA8, GL_RGBA8, 4, 4, 4));
    gc->imports.malloc = failingMalloc;
    EXPECT_FALSE(setup(h, kRowRGBA8, GL_RGBA8, 8, 8, 4));
    gc->imports.malloc = qmctx::countedMalloc;
    EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_TRUE(zeroed(h.image(0)));
    for (uint32_t i = 1; i < 4; ++i) EXPECT_EQ(h.image(i).storage, nullptr) << i;
    EXPECT_EQ(qmctx::gLiveBlocks, before);
  }
  {
    // More layers than the texture has records: refused, nothing written.
    HandTexture h(gc, kGLTexture2DArray, 3, 4);
    EXPECT_FALSE(setup(h, kRowRGBA8, GL_RGBA8, 4, 4, 5));
    EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
    EXPECT_EQ(h.image(0).storage, nullptr);
  }
}

TEST_F(TextureImages, InnerSizesLogarithmsFetchAndDirtyBox) {
  struct Case {
    uint32_t target;
    int32_t w, h, d, border;
    int32_t innerW, innerH, innerD, log2W, log2H, log2D;
    GLTexFetchSlot slot;
  };
  const Case cases[] = {
      {kGLTexture1D, 10, 1, 1, 1, 8, 1, 1, 3, 0, 0, kGLTexFetch2DBorder},
      {kGLTexture2D, 10, 6, 1, 1, 8, 4, 1, 3, 2, 0, kGLTexFetch2DBorder},
      {kGLTexture2D, 5, 1, 1, 0, 5, 1, 1, 2, 0, 0, kGLTexFetch2D},
      {kGLTexture3D, 4, 8, 16, 0, 4, 8, 16, 2, 3, 4, kGLTexFetch3D},
      {kGLTexture3D, 6, 6, 6, 1, 4, 4, 4, 2, 2, 2, kGLTexFetch3DBorder},
      {kGLTextureCubeMap, 8, 8, 1, 0, 8, 8, 1, 3, 3, 0, kGLTexFetch2D},
  };
  const GLTexFormat* row = __glTexFormatRow(kRowRGBA8);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << " " << c.w << "x" << c.h << "x" << c.d);
    HandTexture h(gc, c.target, 3, c.target == kGLTextureCubeMap ? 6 : 1);
    const uint32_t face = c.target == kGLTextureCubeMap ? 5 : 0;
    ASSERT_TRUE(setup(h, kRowRGBA8, GL_RGBA8, c.w, c.h, c.d, face, 1, c.border));
    const GLTextureImage& im = h.image(face, 1);
    EXPECT_EQ(im.storedWidth, c.w);
    EXPECT_EQ(im.width, c.innerW);
    EXPECT_EQ(im.height, c.innerH);
    EXPECT_EQ(im.depth, c.innerD);
    EXPECT_EQ(im.widthF, float(c.innerW));
    EXPECT_EQ(im.depthF, float(c.innerD));
    EXPECT_EQ(im.log2Width, c.log2W);
    EXPECT_EQ(im.log2Height, c.log2H);
    EXPECT_EQ(im.log2Depth, c.log2D);
    EXPECT_EQ(im.layerCount, 1);
    EXPECT_EQ(im.layerSize, c.w * c.h * c.d * 4);
    EXPECT_EQ(im.format, row);
    EXPECT_EQ(im.fetch, row->fetch[c.slot]);
    EXPECT_EQ(im.requestedFormat, uint32_t(GL_RGBA8));
    const int32_t box[6] = {0, c.innerW, 0, c.innerH, 0, c.innerD};
    EXPECT_EQ(memcmp(im.dirtyBox, box, sizeof box), 0);
    memset(im.storage, 0, size_t(im.layerSize));
  }
}

TEST_F(TextureImages, CompressedLevelsByTheRowTheyAreStoredIn) {
  HandTexture h(gc, kGLTexture2D, 3);
  ASSERT_TRUE(setup(h, kRowDXT1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 5, 5, 1));
  EXPECT_EQ(h.image(0).compressed, 1);
  EXPECT_EQ(h.image(0).compressedSize, 32);
  EXPECT_EQ(h.image(0).layerSize, 32);
  EXPECT_EQ(h.image(0).baseInternalFormat, uint32_t(GL_RGB));
  // The device stores this level decompressed: four bytes per texel.
  ASSERT_TRUE(setup(h, kRowRGBA8, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 5, 5, 1, 0, 1));
  EXPECT_EQ(h.image(0, 1).compressed, 0);
  EXPECT_EQ(h.image(0, 1).layerSize, 100);
  // Buffer textures keep no copy: the texels are the buffer's.
  HandTexture b(gc, kGLTextureBuffer, 4);
  const int before = qmctx::gLiveBlocks;
  ASSERT_TRUE(setup(b, kRowRGBA8, GL_RGBA8, 64, 1, 1));
  EXPECT_EQ(b.image(0).storage, nullptr);
  EXPECT_EQ(b.image(0).layerSize, 256);
  EXPECT_EQ(qmctx::gLiveBlocks, before);
}

TEST_F(TextureImages, BaseFormatChangeMarksTheUnitsThatBindTheTexture) {
  HandTexture h(gc, kGLTexture2D, 7);
  HandTexture other(gc, kGLTexture2D, 8);
  gc->textures.bindings[0].textures[kGLTexture2D] = h.t;
  gc->textures.bindings[2].textures[kGLTexture2D] = h.t;
  gc->textures.bindings[3].textures[kGLTexture2D] = other.t;
  gc->textures.bindings[4].textures[kGLTexture3D] = h.t;  // another target's slot
  struct Step {
    uint32_t row, format;
    bool marks;
  };
  const Step steps[] = {
      {kRowRGBA8, GL_RGBA8, true},       // no base format before
      {kRowRGBA8, GL_RGBA8, false},      // the same base format
      {kRowRGBA8, GL_RGB5_A1, false},    // another format, the same base format
      {kRowL8, GL_LUMINANCE8, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.format);
    clearUnitDirt();
    ASSERT_TRUE(setup(h, s.row, s.format, 4, 4, 1));
    const uint64_t bit = s.marks ? kGLUnitFormat : 0;
    EXPECT_EQ(unitDirt(0), bit);
    EXPECT_EQ(unitDirt(2), bit);
    EXPECT_EQ(unitDirt(3), 0u);
    EXPECT_EQ(unitDirt(4), 0u);
    EXPECT_EQ(gc->state.pendingDirty.unitMask, s.marks ? 0x5u : 0u);
  }
  for (int u : {0, 2, 3, 4}) gc->textures.bindings[u] = {};
}

TEST_F(TextureImages, ImageChangeBookkeeping) {
  HandTexture h(gc, kGLTexture2D, 7);
  gc->textures.bindings[1].textures[kGLTexture2D] = h.t;
  GLFramebufferObject fb{};
  fb.flags = kGLFramebufferEvaluated | kGLFramebufferComplete | 0x1;
  GLAttachmentRef ref = {&fb, nullptr, nullptr};
  h.t->framebufferUsers = &ref;
  h.t->changeStamp = 1;

  // Texels changed in place: only the units' image bit.
  clearUnitDirt();
  __glNoteTextureImageChanged(gc, h.t, false);
  EXPECT_EQ(unitDirt(1), kGLUnitImages);
  EXPECT_EQ(gc->state.pendingDirty.words[kGLDirtySummaryWord] & kGLSummaryUnits, kGLSummaryUnits);
  EXPECT_EQ(fb.flags, kGLFramebufferEvaluated | kGLFramebufferComplete | 0x1);
  EXPECT_EQ(fb.changeCounter, 0u);
  EXPECT_EQ(h.t->changeStamp, 1u);

  // A definition: the framebuffers' completeness and the change stamp too.
  clearUnitDirt();
  __glNoteTextureImageChanged(gc, h.t, true);
  EXPECT_EQ(unitDirt(1), kGLUnitImages);
  EXPECT_EQ(fb.flags, 0x1u);
  EXPECT_EQ(fb.changeCounter, 1u);
  EXPECT_EQ(h.t->changeStamp, 2u);
  h.t->framebufferUsers = nullptr;
  gc->textures.bindings[1] = {};
}

TEST_F(TextureImages, ClearEmptiesTheImageAndFreesItsCopy) {
  HandTexture h(gc, kGLTexture2D, 3);
  const int before = qmctx::gLiveBlocks;
  ASSERT_TRUE(setup(h, kRowL8, GL_LUMINANCE8, 8, 8, 1, 0, 0, 0));
  GLTextureImage& im = h.image(0);
  __glClearTexImage(gc, &im);
  EXPECT_EQ(qmctx::gLiveBlocks, before);
  EXPECT_EQ(im.storage, nullptr);
  EXPECT_EQ(im.layerSize, 0);
  EXPECT_EQ(im.byteSize, 0u);
  EXPECT_EQ(im.storedWidth, 0);
  EXPECT_EQ(im.width, 0);
  EXPECT_EQ(im.log2Width, 0);
  EXPECT_EQ(im.widthF, 0.0f);
  EXPECT_EQ(im.dirtyBox[1], 0);
  EXPECT_EQ(im.stamp, 2u);
  EXPECT_EQ(im.format, __glTexFormatRow(kRowRGBA8));
  EXPECT_EQ(im.internalFormat, uint32_t(GL_LUMINANCE8));
  EXPECT_EQ(im.baseInternalFormat, uint32_t(GL_LUMINANCE));

  // A later layer of an array block leaves the block to its owner.
  HandTexture a(gc, kGLTexture2DArray, 4, 2);
  ASSERT_TRUE(setup(a, kRowRGBA8, GL_RGBA8, 4, 4, 2));
  __glClearTexImage(gc, &a.image(1));
  EXPECT_EQ(a.image(1).storage, nullptr);
  EXPECT_NE(a.image(0).storage, nullptr);
  EXPECT_EQ(qmctx::gLiveBlocks, before + 1);
}

TEST_F(TextureImages, DirtyBoxesOnlyWiden) {
  HandTexture h(gc, kGLTexture2DArray, 3, 4);
  ASSERT_TRUE(setup(h, kRowRGBA8, GL_RGBA8, 16, 16, 4));
  // What the device layer leaves after an upload: an empty box.
  for (uint32_t i = 0; i < 4; ++i) {
    int32_t* b = h.image(i).dirtyBox;
    b[0] = 16, b[1] = 0, b[2] = 16, b[3] = 0, b[4] = 1, b[5] = 0;
  }
  GLTextureImage& im = h.image(0);
  __glWidenTexImageDirtyBox(&im, 2, 1, 0, 3, 2, 1);
  const int32_t first[6] = {2, 5, 1, 3, 0, 1};
  EXPECT_EQ(memcmp(im.dirtyBox, first, sizeof first), 0);
  __glWidenTexImageDirtyBox(&im, 4, 0, 0, 8, 1, 1);
  const int32_t second[6] = {2, 12, 0, 3, 0, 1};
  EXPECT_EQ(memcmp(im.dirtyBox, second, sizeof second), 0);
  __glWidenTexImageDirtyBox(&im, 0, 0, 0, 0, 16, 1);  // empty: nothing
  EXPECT_EQ(memcmp(im.dirtyBox, second, sizeof second), 0);

  // Layers 2 and 3 of an update of layers 2..5: the others stay empty.
  __glWidenTexLayersDirtyBox(h.t, 0, 2, 4, 1, 2, 3, 4);
  const int32_t layer[6] = {1, 4, 2, 6, 0, 1};
  EXPECT_EQ(memcmp(h.image(2).dirtyBox, layer, sizeof layer), 0);
  EXPECT_EQ(memcmp(h.image(3).dirtyBox, layer, sizeof layer), 0);
  EXPECT_EQ(h.image(1).dirtyBox[1], 0);
}

}  // namespace
