// Texture completeness and the effective last level, on texture records
// whose image tables the tests fill by hand: the chain walk and its stops,
// cube faces, integer formats under linear filters, the level range and
// the cached answer.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "gl/texture_image.h"
#include "gl/texture_params.h"
#include "gl/texture_records.h"
#include "gl/validate.h"

namespace {

// Counts how often the value can be halved before it reaches 1, so 16 gives 4 and 7 gives 2 (7, 3,
// 1). Values of 1 or less skip the loop and give 0.
int log2Floor(int v) {
  int l = 0;
  while (v > 1) {
    v >>= 1;
    ++l;
  }
  return l;
}

// A texture record with faces x levels empty images and the parameter
// defaults of a new object.
struct TestTexture {
  // The record holds raw pointers into the vectors beside it, so rows and faceTable must keep
  // their size once built. A copied TestTexture would still point at the tables of its source.
  TestTexture(uint32_t targetIndex, uint32_t faces, uint32_t levels)
      : rows(faces, std::vector<GLTextureImage>(levels)), faceTable(faces) {
    t.targetIndex = targetIndex;
    // This filter reads mipmaps, so a case that defines level 0 alone is incomplete unless its
    // setup picks another filter or a shorter level range.
    t.params.minFilter = GL_NEAREST_MIPMAP_LINEAR;
    t.params.magFilter = GL_LINEAR;
    t.params.maxLevel = 1000;
    for (uint32_t f = 0; f < faces; ++f) faceTable[f] = rows[f].data();
    t.images = faceTable.data();
    t.allocatedFaces = faces;
    t.allocatedLevels = levels;
  }
  // Defines one image (no border, one layer).
  TestTexture& image(uint32_t face, int level, int w, int h, int d = 1, uint32_t format = GL_RGBA8) {
    // Neither face nor level is checked against the table. The cache bits in t.flags stay as they
    // were, so an answer computed earlier outlives the new image.
    GLTextureImage& img = rows[face][size_t(level)];
    img.storedWidth = img.width = w;
    img.storedHeight = img.height = h;
    img.storedDepth = img.depth = d;
    img.log2Width = log2Floor(w);
    img.log2Height = log2Floor(h);
    img.log2Depth = log2Floor(d);
    img.internalFormat = format;
    img.layerCount = 1;
    return *this;
  }
  // Defines levels from 0 down to 1x1, halving each side and holding it at 1. 16x4 gives 8x2, 4x1,
  // 2x1 and 1x1, five images in levels 0 to 4.
  TestTexture& chain(uint32_t face, int w, int h, uint32_t format = GL_RGBA8) {
    for (int l = 0;; ++l) {
      image(face, l, w, h, 1, format);
      if (w == 1 && h == 1) return *this;
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
  }
  // The last level is derived from filter, level range and base image, so it is refreshed first;
  // setups change all of these after construction.
  bool complete() {
    __glUpdateTextureLastLevel(&t);
    return __glIsTextureComplete(nullptr, &t);
  }

  GLTextureObject t{};
  std::vector<std::vector<GLTextureImage>> rows;
  std::vector<GLTextureImage*> faceTable;
};

// Every case starts from a fresh record; the answer and its cache bits
// must agree.
TEST(TextureComplete, EdgeCases) {
  const struct {
    const char* name;
    uint32_t target, faces;
    std::function<void(TestTexture&)> setup;
    bool complete;
  } cases[] = {
      {"base never defined", kGLTexture2D, 1, [](TestTexture& x) { x.t.params.minFilter = GL_LINEAR; }, false},
      {"single level, mipmap filter", kGLTexture2D, 1, [](TestTexture& x) { x.image(0, 0, 8, 8); }, false},
      {"single level, linear", kGLTexture2D, 1,
       [](TestTexture& x) {
         x.image(0, 0, 8, 8);
         x.t.params.minFilter = GL_LINEAR;
       },
       true},
      {"16x4 chain stops at 1x1", kGLTexture2D, 1,
       [](TestTexture& x) {
         // The chain fills levels 0 to 4, so the 7x7 image in level 5 would break the halving rule
         // if the walk went on.
         x.chain(0, 16, 4).image(0, 5, 7, 7);  // a level past 1x1 is never looked at
       },
       true},
      {"16x4 chain without its 1x1 level", kGLTexture2D, 1,
       [](TestTexture& x) { x.image(0, 0, 16, 4).image(0, 1, 8, 2).image(0, 2, 4, 1).image(0, 3, 2, 1); }, false},
      {"chain level of another format", kGLTexture2D, 1,
       [](TestTexture& x) { x.chain(0, 4, 4).image(0, 1, 2, 2, 1, GL_RGB8); }, false},
      {"chain level of the wrong size", kGLTexture2D, 1, [](TestTexture& x) { x.chain(0, 4, 4).image(0, 1, 2, 1); },
       false},
      {"maxLevel ends the chain early", kGLTexture2D, 1,
       [](TestTexture& x) {
         // An 8x8 base would need levels 0 to 3; with maxLevel 1 the missing 2x2 and 1x1 images no
         // longer count.
         x.image(0, 0, 8, 8).image(0, 1, 4, 4);
         x.t.params.maxLevel = 1;
       },
       true},
      {"array level of another layer count", kGLTexture2DArray, 1,
       [](TestTexture& x) {
         x.chain(0, 2, 2);
         // Size and format of level 1 still fit the chain, which leaves the layer count, 3 against
         // 1, as the one mismatch.
         x.rows[0][1].layerCount = 3;
       },
       false},
      {"cube face 4 of another format, linear", kGLTextureCubeMap, 6,
       [](TestTexture& x) {
         // The linear filter set below keeps the other levels out of play, so the answer turns on
         // comparing level 0 across the faces.
         for (uint32_t f = 0; f < 6; ++f) x.image(f, 0, 4, 4, 1, f == 4 ? GL_RGB8 : GL_RGBA8);
         x.t.params.minFilter = GL_LINEAR;
       },
       false},
      {"cube not square", kGLTextureCubeMap, 6,
       [](TestTexture& x) {
         for (uint32_t f = 0; f < 6; ++f) x.image(f, 0, 4, 2);
         x.t.params.minFilter = GL_LINEAR;
       },
       false},
      {"cube full chains", kGLTextureCubeMap, 6,
       [](TestTexture& x) {
         for (uint32_t f = 0; f < 6; ++f) x.chain(f, 4, 4);
       },
       true},
      {"cube face 2 missing a level", kGLTextureCubeMap, 6,
       [](TestTexture& x) {
         for (uint32_t f = 0; f < 6; ++f) x.chain(f, 4, 4);
         // Level 2 is the 1x1 end of a 4x4 chain. Emptying it on one face must fail the whole cube
         // although the other five chains are full.
         x.rows[2][2] = GLTextureImage{};
       },
       false},
      {"integer format, linear mag filter", kGLTexture2D, 1,
       [](TestTexture& x) {
         x.chain(0, 2, 2, GL_RGBA8UI);
         // The minification filter is made nearest throughout, so the GL_LINEAR magnification
         // default is what refuses the integer format.
         x.t.params.minFilter = GL_NEAREST_MIPMAP_NEAREST;
       },
       false},
      {"integer format, linear mipmap min filter", kGLTexture2D, 1,
       [](TestTexture& x) {
         x.chain(0, 2, 2, GL_RGBA8UI);
         // The default GL_NEAREST_MIPMAP_LINEAR stays: it is linear only between levels, and that
         // is already enough to refuse an integer format.
         x.t.params.magFilter = GL_NEAREST;
       },
       false},
      {"integer format, nearest filters", kGLTexture2D, 1,
       [](TestTexture& x) {
         x.chain(0, 2, 2, GL_RGBA8UI);
         x.t.params.magFilter = GL_NEAREST;
         x.t.params.minFilter = GL_NEAREST_MIPMAP_NEAREST;
       },
       true},
      {"baseLevel above maxLevel", kGLTexture2D, 1,
       [](TestTexture& x) {
         // The base image exists, so the refusal comes from the empty range 3 to 2 and not from a
         // missing image.
         x.image(0, 3, 4, 4);
         x.t.params.baseLevel = 3;
         x.t.params.maxLevel = 2;
       },
       false},
      {"baseLevel above maxLevel, base level only", kGLTexture2D, 1,
       [](TestTexture& x) {
         x.image(0, 3, 4, 4);
         x.t.params.baseLevel = 3;
         x.t.params.maxLevel = 2;
         // Same record as in the case before; looking at the base level alone takes maxLevel out
         // of the question.
         x.t.baseLevelOnly = 1;
       },
       true},
      {"buffer texture", kGLTextureBuffer, 1, [](TestTexture& x) { x.image(0, 0, 64, 1); }, true},
      {"empty buffer texture", kGLTextureBuffer, 1, [](TestTexture&) {}, false},
  };
  for (const auto& c : cases) {
    TestTexture x(c.target, c.faces, 13);
    c.setup(x);
    EXPECT_EQ(x.complete(), c.complete) << c.name;
    // A negative answer is cached as well: the cached bit is then set without the complete bit.
    EXPECT_EQ(x.t.flags & (kGLTextureCompleteCached | kGLTextureComplete),
              c.complete ? kGLTextureCompleteCached | kGLTextureComplete : kGLTextureCompleteCached)
        << c.name;
  }
}

// The cached answer stands until the bits are cleared.
TEST(TextureComplete, CachedAnswerStandsUntilCleared) {
  TestTexture x(kGLTexture2D, 1, 13);
  x.image(0, 0, 4, 4);
  // Level 0 alone fails under the mipmap filter, and this call stores that answer.
  EXPECT_FALSE(x.complete());
  x.image(0, 1, 2, 2).image(0, 2, 1, 1);
  // Asked directly, without complete(). The last level needs no refresh, since base size, filter
  // and range are unchanged. The chain is full by now, yet the stored refusal is returned.
  EXPECT_FALSE(__glIsTextureComplete(nullptr, &x.t));
  x.t.flags &= ~(kGLTextureCompleteCached | kGLTextureComplete);
  EXPECT_TRUE(__glIsTextureComplete(nullptr, &x.t));
  EXPECT_FALSE(__glIsTextureComplete(nullptr, nullptr));
}

// Each row has one 16x4 image in level 0. With base 3 and maximum 2 the result is the maximum, but
// with baseLevelOnly it is the base. The 0x7FFFFFFF row lies far outside the 13 allocated levels
// and must be answered without an image.
TEST(TextureComplete, LastLevel) {
  const struct {
    uint32_t target, minFilter;
    int32_t base, max;
    uint8_t baseOnly;
    int32_t expected;
  } cases[] = {
      {kGLTexture2D, GL_LINEAR_MIPMAP_LINEAR, 0, 1000, 0, 4},  // 16x4 base: log2 16
      {kGLTexture2D, GL_LINEAR_MIPMAP_LINEAR, 0, 2, 0, 2},
      {kGLTexture2D, GL_LINEAR, 0, 1000, 0, 0},
      {kGLTexture2D, GL_LINEAR_MIPMAP_LINEAR, 0, 1000, 1, 0},
      {kGLTexture2D, GL_LINEAR_MIPMAP_LINEAR, 3, 2, 0, 2},
      {kGLTexture2D, GL_LINEAR_MIPMAP_LINEAR, 3, 2, 1, 3},
      {kGLTexture2D, GL_LINEAR_MIPMAP_LINEAR, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0x7FFFFFFF},  // no image there
      {kGLTextureBuffer, GL_LINEAR_MIPMAP_LINEAR, 2, 1000, 0, 0},
  };
  for (const auto& c : cases) {
    TestTexture x(c.target, 1, 13);
    x.image(0, 0, 16, 4);
    x.t.params.minFilter = c.minFilter;
    x.t.params.baseLevel = c.base;
    x.t.params.maxLevel = c.max;
    x.t.baseLevelOnly = c.baseOnly;
    // No row expects -5, so an update that returns without writing is caught.
    x.t.lastLevel = -5;
    __glUpdateTextureLastLevel(&x.t);
    EXPECT_EQ(x.t.lastLevel, c.expected) << c.base << " " << c.max << " " << c.minFilter;
  }
}

}  // namespace
