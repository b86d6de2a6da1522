// The texture image checks (whole images, regions, the compressed,
// multisample, buffer and paletted forms, read-back), the proxy protocol,
// the pixel-buffer range checks and the texture format chooser, on an
// in-process context with the extension rows they read set by each test.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../driver/context_test_support.h"
#include "gl/context.h"
#include "gl/nametable.h"
#include "gl/objects.h"
#include "gl/strings.h"
#include "gl/texture_formats.h"
#include "gl/texture_image.h"
#include "gl/texture_records.h"
#include "gl/texture_validate.h"
#include "pixel/tex_format.h"

namespace {

// Every desktop row the checks read, and the ES 2 ETC1 row.
constexpr uint32_t kRows[] = {
    kExtGL_GL_Q7_q7tc, kExtGL_GL_ARB_depth_texture, kExtGL_GL_ARB_texture_float,
    kExtGL_GL_EXT_texture_compression_q7tc, kExtGL_GL_OES_compressed_paletted_texture,
    kExtGL_GL_EXT_texture_compression_latc, kExtGL_GL_EXT_texture_compression_rgtc,
    kExtGL_GL_EXT_texture_integer, kExtGL_GL_EXT_texture_sRGB,
    kExtGL_GL_EXT_texture_shared_exponent, kExtGL_GL_EXT_packed_float,
    kExtGL_GL_EXT_packed_depth_stencil, kExtGL_GL_ARB_texture_rg,
    kExtGL_GL_ARB_depth_buffer_float,
};
// Kept out of kRows because it lives in the ES 2 extension table. The loops over kRows write only
// to the desktop table, so this row is saved, set and restored on its own.
constexpr uint32_t kES2Etc1 = kExtES2_GL_OES_compressed_ETC1_RGB8_texture;

// kNone is 0, the value of an error code with nothing recorded. In the case tables it sits beside
// both passing requests and requests that are refused silently.
constexpr uint32_t kNone = 0, kEnum = GL_INVALID_ENUM, kValue = GL_INVALID_VALUE,
                   kOp = GL_INVALID_OPERATION;

// An RGBA visual with 8 bits a channel. rgbMode must be non-zero here, because the checks answer
// GL_INVALID_OPERATION on a colour-index context; the tests for that refusal clear
// gc->config.rgbMode themselves.
DriConfig rgbaConfig() {
  DriConfig c{};
  c.rgbMode = 1;
  c.redBits = c.greenBits = c.blueBits = c.alphaBits = 8;
  return c;
}

// Gives each test a current desktop context with the listed extension rows on and small, known
// limits. The extension tables are not part of the context, so their old values are saved in SetUp
// and written back in TearDown. A test may therefore leave a row off or change the version, the
// config or the error code without affecting the next test.
class TextureValidate : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    config_ = rgbaConfig();
    gc = createCurrent(kGLApiDesktop, &config_);
    ASSERT_NE(gc, nullptr);
    // Each row is read before it is forced on, and the old values are pushed in kRows order, so
    // saved_[i] belongs to kRows[i]. TearDown depends on that pairing.
    for (uint32_t r : kRows) {
      saved_.push_back(__glExtensionEnabled(kExtTableDesktop, r));
      __glSetExtensionEnabled(kExtTableDesktop, r, 1);
    }
    savedEtc1_ = __glExtensionEnabled(kExtTableES2, kES2Etc1);
    __glSetExtensionEnabled(kExtTableES2, kES2Etc1, 1);
    // The level and size limits agree with each other: 4096 is 2 to the 12th, so a full chain has
    // levels 0 to 12, which is 13 levels. Level n then takes sizes up to 4096 >> n, for example 1
    // at level 12. The boundary cases below are written for these numbers and must change with
    // them.
    gc->limits.maxMipmapLevels = 13;
    gc->limits.maxArrayTextureLayers = 256;
    gc->limits.maxTextureSize = 4096;
    gc->limits.maxSamples = 8;
    // Setup itself may have recorded an error. Because the first error sticks, a leftover code
    // would hide the one a test expects.
    gc->errorCode = 0;
  }
  void TearDown() override {
    // Runs to saved_.size() and not to the length of kRows, so that if SetUp stops before saving
    // anything, no desktop row is overwritten with a value that was never read.
    for (size_t i = 0; i < saved_.size(); ++i)
      __glSetExtensionEnabled(kExtTableDesktop, kRows[i], saved_[i]);
    __glSetExtensionEnabled(kExtTableES2, kES2Etc1, savedEtc1_);
    __glDestroyContext(gc);
    // Checked after the context is gone, because objects that tests store in its name tables are
    // released with it. A non-zero count means a block allocated during the test has outlived its
    // context.
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
    ContextEnv::TearDown();
  }
  // Reads and clears in one step, as glGetError does. A second call returns 0 unless something
  // failed in between, so consecutive expectations do not see each other's errors.
  uint32_t error() {
    const uint32_t e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  // Core profile without the compatibility row: legacy texture state refused.
  void makeCore() { gc->version.core = 1; }

  // Owned by the fixture: created in SetUp and destroyed in TearDown. Tests change its fields
  // directly but must not destroy it.
  GLContext* gc = nullptr;
  // A member and not a local of SetUp, so the config handed to createCurrent by address stays
  // alive as long as the context does.
  DriConfig config_{};
  // Old desktop row values, index for index with kRows.
  std::vector<uint8_t> saved_;
  uint8_t savedEtc1_ = 0;
};

// ---- whole images ----

struct ImageCase {
  const char* what;
  uint32_t target;
  int32_t level;
  uint32_t internalFormat;
  // Sizes include the border on both sides. The bordered 2D cases therefore pass a depth of 1 + 2
  // * border, that is 3 for border 1, 5 for border 2 and -1 for border -1, so that the depth
  // agrees with the border and the border value itself is what is tested.
  int32_t width, height, depth, border;
  uint32_t format, type;
  // The expected return value. False together with kNone is a result of its own: the request is
  // legal but has a zero dimension, so there is nothing to store and no error to report.
  bool ok;
  uint32_t error;
};

// Runs each row as an independent request. The error code is compared on passing rows too, so a
// check that returns true but records an error is caught. The expectations are non-fatal, so one
// bad row does not hide the rows after it.
void runImageCases(TextureValidate* t, GLContext* gc, const std::vector<ImageCase>& cases) {
  for (const ImageCase& c : cases) {
    // Needed on each pass: a code left by the previous row would stay in place under the
    // first-error rule and be compared as if this row had caused it.
    gc->errorCode = 0;
    EXPECT_EQ(__glCheckTexImage(gc, c.target, c.level, c.internalFormat, c.width, c.height,
                                c.depth, c.border, c.format, c.type),
              c.ok)
        << c.what;
    EXPECT_EQ(gc->errorCode, c.error) << c.what;
  }
  (void)t;
}

// Pins the size limits and also the order of the checks, which decides the error when a request is
// wrong in two ways. With 300 layers and an unknown pixel format the layer count wins with
// GL_INVALID_VALUE; with level 13 and an unknown pixel format the format wins with
// GL_INVALID_ENUM. Moving a check in the validator changes these two rows first.
TEST_F(TextureValidate, ImageSizesLevelsAndBorders) {
  const uint32_t T2 = GL_TEXTURE_2D, RGBA8 = GL_RGBA8, RGBA = GL_RGBA, UB = GL_UNSIGNED_BYTE;
  // Array layers are held to the limit of 256 and not to the size limit of the level, which is why
  // 200 layers pass at level 12 where a width of 2 does not. A 1D array counts its layers in the
  // height, a 2D array in the depth. A border of 1 on a width of 1 leaves 1 - 2 = -1 texels
  // inside, hence the refusal.
  runImageCases(this, gc, {
      {"width 0: nothing, no error", T2, 0, RGBA8, 0, 16, 1, 0, RGBA, UB, false, kNone},
      {"level 0 takes 4096", T2, 0, RGBA8, 4096, 4096, 1, 0, RGBA, UB, true, kNone},
      {"level 0 refuses 4097", T2, 0, RGBA8, 4097, 1, 1, 0, RGBA, UB, false, kValue},
      {"level 12 takes 1x1", T2, 12, RGBA8, 1, 1, 1, 0, RGBA, UB, true, kNone},
      {"level 12 refuses 2x1", T2, 12, RGBA8, 2, 1, 1, 0, RGBA, UB, false, kValue},
      {"level 13 is past the limit", T2, 13, RGBA8, 1, 1, 1, 0, RGBA, UB, false, kValue},
      {"level -1", T2, -1, RGBA8, 1, 1, 1, 0, RGBA, UB, false, kValue},
      {"non-power-of-two", T2, 0, RGBA8, 3, 5, 1, 0, RGBA, UB, true, kNone},
      {"border 2", T2, 0, RGBA8, 6, 6, 5, 2, RGBA, UB, false, kValue},
      {"border -1", T2, 0, RGBA8, 4, 4, -1, -1, RGBA, UB, false, kValue},
      {"border 1 in compatibility", T2, 0, RGBA8, 6, 6, 3, 1, RGBA, UB, true, kNone},
      {"border 1 leaves a negative inner width", T2, 0, RGBA8, 1, 3, 3, 1, RGBA, UB, false, kValue},
      {"negative height", T2, 0, RGBA8, 4, -1, 1, 0, RGBA, UB, false, kValue},
      {"2D array of 256 layers", GL_TEXTURE_2D_ARRAY, 0, RGBA8, 4, 4, 256, 0, RGBA, UB, true, kNone},
      {"2D array of 257 layers", GL_TEXTURE_2D_ARRAY, 0, RGBA8, 4, 4, 257, 0, RGBA, UB, false, kValue},
      {"2D array of 0 layers: nothing", GL_TEXTURE_2D_ARRAY, 0, RGBA8, 4, 4, 0, 0, RGBA, UB, false, kNone},
      {"layers are not sizes at level 12", GL_PROXY_TEXTURE_2D_ARRAY, 12, RGBA8, 1, 1, 200, 0, RGBA, UB, true, kNone},
      {"1D array of 257 layers", GL_TEXTURE_1D_ARRAY, 0, RGBA8, 4, 257, 1, 0, RGBA, UB, false, kValue},
      {"1D array of -1 layers", GL_PROXY_TEXTURE_1D_ARRAY, 0, RGBA8, 4, -1, 1, 0, RGBA, UB, false, kValue},
      {"3D depth above the limit", GL_TEXTURE_3D, 12, RGBA8, 1, 1, 2, 0, RGBA, UB, false, kValue},
      {"the layer count is checked before the format", GL_TEXTURE_2D_ARRAY, 0, RGBA8, 4, 4, 300, 0, 0xDEAD, UB, false, kValue},
      {"the format is checked before the level", T2, 13, RGBA8, 1, 1, 1, 0, 0xDEAD, UB, false, kEnum},
  });
}

// The pairing of internal format, pixel format and target at a size that is otherwise legal, so
// that the pairing alone decides. A known format used with the wrong pixels or target gives
// GL_INVALID_OPERATION, while an internal format the table does not know gives GL_INVALID_ENUM.
TEST_F(TextureValidate, ImageInternalFormatRules) {
  const uint32_t T2 = GL_TEXTURE_2D, UB = GL_UNSIGNED_BYTE, RGBA = GL_RGBA;
  const uint32_t DC = GL_DEPTH_COMPONENT, UI = GL_UNSIGNED_INT;
  // Depth images need a target that can hold them: 2D and a square cube face pass, while 3D and a
  // 4x8 face do not. For 2D multisample the proxy target passes and the real target is refused.
  // The paletted, ETC1 and DXT1 rows use GL_FLOAT to show that this type is accepted with those
  // formats as well.
  runImageCases(this, gc, {
      {"stencil images", T2, 0, GL_RGBA8, 4, 4, 1, 0, GL_STENCIL_INDEX, UB, false, kOp},
      {"RGBA8 with depth pixels (R2)", T2, 0, GL_RGBA8, 4, 4, 1, 0, DC, UI, false, kOp},
      {"RGBA8 with GL_RED_INTEGER (R1)", T2, 0, GL_RGBA8, 4, 4, 1, 0, GL_RED_INTEGER, UB, false, kOp},
      {"RGBA8 with GL_RGBA_INTEGER (integer pixels)", T2, 0, GL_RGBA8, 4, 4, 1, 0, GL_RGBA_INTEGER, UB, false, kOp},
      {"LUMINANCE8 with GL_RED_INTEGER passes", T2, 0, GL_LUMINANCE8, 4, 4, 1, 0, GL_RED_INTEGER, UB, true, kNone},
      {"R8UI with GL_RED_INTEGER", T2, 0, GL_R8UI, 4, 4, 1, 0, GL_RED_INTEGER, UB, true, kNone},
      {"R8UI with GL_RED (RI)", T2, 0, GL_R8UI, 4, 4, 1, 0, GL_RED, UB, false, kOp},
      {"RGBA8UI with GL_RGBA_INTEGER", T2, 0, GL_RGBA8UI, 4, 4, 1, 0, GL_RGBA_INTEGER, UB, true, kNone},
      {"alpha-only integer", T2, 0, GL_ALPHA8UI_EXT, 4, 4, 1, 0, GL_ALPHA_INTEGER, UB, true, kNone},
      {"RGB10_A2UI with GL_RGBA_INTEGER", T2, 0, GL_RGB10_A2UI, 4, 4, 1, 0, GL_RGBA_INTEGER, UB, true, kNone},
      {"RGB10_A2UI with GL_RGBA", T2, 0, GL_RGB10_A2UI, 4, 4, 1, 0, RGBA, UB, false, kOp},
      {"GL_RGB565 is unknown here", T2, 0, GL_RGB565, 4, 4, 1, 0, GL_RGB, UB, false, kEnum},
      {"GL_RED_SNORM is unknown here", T2, 0, GL_RED_SNORM, 4, 4, 1, 0, GL_RED, UB, false, kEnum},
      {"0x8228 is a pixel format only", T2, 0, GL_RG_INTEGER, 4, 4, 1, 0, RGBA, UB, false, kEnum},
      {"the private colour format", T2, 0, 0xAFFFF, 4, 4, 1, 0, RGBA, UB, true, kNone},
      {"driver blocks with GL_RGBA", T2, 0, 0x83A0, 4, 4, 1, 0, RGBA, UB, true, kNone},
      {"driver blocks with GL_LUMINANCE", T2, 0, 0x83A0, 4, 4, 1, 0, GL_LUMINANCE, UB, false, kValue},
      {"paletted formats", T2, 0, GL_PALETTE4_RGB8_OES, 4, 4, 1, 0, RGBA, GL_FLOAT, true, kNone},
      {"ETC1", T2, 0, GL_ETC1_RGB8_OES, 4, 4, 1, 0, RGBA, GL_FLOAT, true, kNone},
      {"DXT1", T2, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 1, 0, RGBA, GL_FLOAT, true, kNone},
      {"compressed sRGB alpha refuses GL_RGBA", T2, 0, GL_COMPRESSED_SRGB_ALPHA, 4, 4, 1, 0, RGBA, UB, false, kOp},
      {"depth on 2D", T2, 0, GL_DEPTH_COMPONENT24, 4, 4, 1, 0, DC, UI, true, kNone},
      {"depth with colour pixels", T2, 0, GL_DEPTH_COMPONENT24, 4, 4, 1, 0, RGBA, UB, false, kOp},
      {"depth on 3D", GL_TEXTURE_3D, 0, GL_DEPTH_COMPONENT24, 4, 4, 4, 0, DC, UI, false, kOp},
      {"depth on a square cube face", GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_DEPTH_COMPONENT24, 4, 4, 1, 0, DC, UI, true, kNone},
      {"depth on a non-square cube face", GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, GL_DEPTH_COMPONENT24, 4, 8, 1, 0, DC, UI, false, kOp},
      {"depth on the 2D multisample proxy", GL_PROXY_TEXTURE_2D_MULTISAMPLE, 0, GL_DEPTH_COMPONENT16, 4, 4, 1, 0, DC, UI, true, kNone},
      {"depth on the 2D multisample target", GL_TEXTURE_2D_MULTISAMPLE, 0, GL_DEPTH_COMPONENT16, 4, 4, 1, 0, DC, UI, false, kOp},
      {"depth-stencil", T2, 0, GL_DEPTH24_STENCIL8, 4, 4, 1, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, true, kNone},
  });
}

// Switches off one extension row at a time and expects the request that depends on it to fail. The
// rest stay on, so a failure can be traced to that one row. As no case is expected to pass, the
// struct has no result field and carries the error alone.
TEST_F(TextureValidate, ImageExtensionRequirements) {
  struct Case {
    const char* what;
    // The table goes with the row because ETC1 is looked up in the ES 2 table, even though the
    // context under test is a desktop one.
    uint32_t table, row;
    uint32_t internalFormat, format, type;
    uint32_t error;
  };
  // The same missing row can give two errors, depending on which check runs first. Without the RG
  // row, RGBA8 with GL_RGBA gives GL_INVALID_ENUM, but with GL_RED_INTEGER the pixel-format rule
  // is reached first and gives GL_INVALID_OPERATION. For RGTC the order is the other way round, so
  // the missing extension wins.
  const Case cases[] = {
      {"depth-stencil without depth textures", kExtTableDesktop, kExtGL_GL_ARB_depth_texture,
       GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, kOp},
      {"depth without depth textures", kExtTableDesktop, kExtGL_GL_ARB_depth_texture,
       GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, kEnum},
      {"float depth without depth buffer float", kExtTableDesktop, kExtGL_GL_ARB_depth_buffer_float,
       GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, kEnum},
      {"RGBA8 without the RG row", kExtTableDesktop, kExtGL_GL_ARB_texture_rg, GL_RGBA8, GL_RGBA,
       GL_UNSIGNED_BYTE, kEnum},
      {"R1 runs before the RG row", kExtTableDesktop, kExtGL_GL_ARB_texture_rg, GL_RGBA8,
       GL_RED_INTEGER, GL_UNSIGNED_BYTE, kOp},
      {"float alpha without float textures", kExtTableDesktop, kExtGL_GL_ARB_texture_float,
       GL_ALPHA32F_ARB, GL_ALPHA, GL_FLOAT, kEnum},
      {"DXT without its row", kExtTableDesktop, kExtGL_GL_EXT_texture_compression_q7tc,
       GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, GL_FLOAT, kEnum},
      {"the requirement runs before R1 for RGTC", kExtTableDesktop,
       kExtGL_GL_EXT_texture_compression_rgtc, GL_COMPRESSED_RED_RGTC1, GL_RED_INTEGER,
       GL_UNSIGNED_BYTE, kEnum},
      {"integer without texture integer", kExtTableDesktop, kExtGL_GL_EXT_texture_integer,
       GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, kEnum},
      {"paletted without its row", kExtTableDesktop, kExtGL_GL_OES_compressed_paletted_texture,
       GL_PALETTE8_RGBA8_OES, GL_RGBA, GL_FLOAT, kEnum},
      {"ETC1 without the ES 2 row", kExtTableES2, kES2Etc1, GL_ETC1_RGB8_OES, GL_RGBA, GL_FLOAT,
       kEnum},
  };
  for (const Case& c : cases) {
    __glSetExtensionEnabled(c.table, c.row, 0);
    gc->errorCode = 0;
    EXPECT_FALSE(__glCheckTexImage(gc, GL_TEXTURE_2D, 0, c.internalFormat, 4, 4, 1, 0, c.format,
                                   c.type))
        << c.what;
    EXPECT_EQ(error(), c.error) << c.what;
    // Written back as 1 and not as the saved value, because SetUp turned on all the rows used here
    // and the next case expects to find only its own row off.
    __glSetExtensionEnabled(c.table, c.row, 1);
  }
}

// First the core-profile refusals, then the colour-index refusal. In core the refusal depends on
// the exact format and not only on the channels: ALPHA8 is refused while ALPHA32F passes, and one
// of the two driver block formats passes while the luminance one does not.
TEST_F(TextureValidate, ImageLegacyRefusalAndColourIndex) {
  makeCore();
  const uint32_t T2 = GL_TEXTURE_2D, UB = GL_UNSIGNED_BYTE;
  runImageCases(this, gc, {
      {"ALPHA8 in core", T2, 0, GL_ALPHA8, 4, 4, 1, 0, GL_ALPHA, UB, false, kOp},
      {"ALPHA32F in core", T2, 0, GL_ALPHA32F_ARB, 4, 4, 1, 0, GL_ALPHA, GL_FLOAT, true, kNone},
      {"LUMINANCE16F in core", T2, 0, GL_LUMINANCE16F_ARB, 4, 4, 1, 0, GL_LUMINANCE, GL_FLOAT, false, kOp},
      {"border 1 in core", T2, 0, GL_RGBA8, 6, 6, 3, 1, GL_RGBA, UB, false, kValue},
      {"luminance integer in core", T2, 0, GL_LUMINANCE8UI_EXT, 4, 4, 1, 0, GL_LUMINANCE_INTEGER_EXT, UB, false, kOp},
      {"legacy integer pixels in core", T2, 0, GL_RGBA8UI, 4, 4, 1, 0, GL_LUMINANCE_INTEGER_EXT, UB, false, kOp},
      {"driver luminance blocks in core", T2, 0, 0x83A3, 4, 4, 1, 0, GL_RGBA, UB, false, kOp},
      {"driver colour blocks in core", T2, 0, 0x83A0, 4, 4, 1, 0, GL_RGBA, UB, true, kNone},
  });
  // Back to compatibility before the second table, so that the GL_INVALID_OPERATION expected there
  // can come only from the colour-index config and not from a core-profile rule.
  gc->version.core = 0;
  // Both rows below carry a second mistake. Level 99 alone would give GL_INVALID_VALUE, so getting
  // GL_INVALID_OPERATION shows that the config is tested before the level.
  gc->config.rgbMode = 0;
  runImageCases(this, gc, {
      {"colour index before the pixel format", T2, 0, GL_RGBA8, 4, 4, 1, 0, 0xDEAD, UB, false, kOp},
      {"colour index before the level", T2, 99, GL_RGBA8, 4, 4, 1, 0, GL_RGBA, UB, false, kOp},
  });
}

// ---- regions ----

// A texture with one level table of hand-filled image records.
struct HandTexture {
  // Builds a texture object without going through the GL entry points. The records start
  // value-initialised, so a level that define() has not touched counts as never defined. For array
  // targets the face count is the number of layers: 4 faces on a 2D array target make a 4-layer
  // image.
  HandTexture(uint32_t target, uint32_t faces, uint32_t levels)
      : table(faces, std::vector<GLTextureImage>(levels)) {
    // Takes a kGLTexture index and not a GL_TEXTURE enum value.
    t.targetIndex = target;
    t.allocatedFaces = faces;
    t.allocatedLevels = levels;
    t.faceCount = faces;
    // Each row pointer aims at the storage of one inner vector, and t.images aims at the storage
    // of rows. Neither vector may be resized after this, and a copied HandTexture would still
    // point into the object it was copied from.
    for (auto& f : table) rows.push_back(f.data());
    t.images = rows.data();
  }
  // Fills one record and returns it for further changes. The sizes are the stored ones with the
  // border included: width 6 with border 1 has 4 inner texels. Face and level are not
  // range-checked here and must lie inside the sizes given to the constructor.
  GLTextureImage& define(uint32_t internalFormat, int32_t w, int32_t h, int32_t d, int32_t border,
                         uint32_t face = 0, uint32_t level = 0) {
    GLTextureImage& im = table[face][level];
    im.internalFormat = internalFormat;
    im.storedWidth = w;
    im.storedHeight = h;
    im.storedDepth = d;
    im.border = border;
    // Derived from the format so that the flag and the format cannot disagree in a test.
    im.compressed = __glIsBlockCompressedFormat(internalFormat) ? 1 : 0;
    return im;
  }
  GLTextureObject t{};
  // Owns the records, indexed by face and then by level. The pointers in rows and in t only refer
  // to it.
  std::vector<std::vector<GLTextureImage>> table;
  std::vector<GLTextureImage*> rows;
};

struct RegionCase {
  const char* what;
  // Offsets count from the first inner texel, so -1 names the border texel on a bordered image and
  // lies outside an image without one.
  int32_t level, x, y, z, w, h, d;
  uint32_t format, type;
  bool ok;
  uint32_t error;
};

// Passes face 0 in each call. Layers of array textures are reached through the y or z offset
// instead, as the layer tests do.
void runRegionCases(GLContext* gc, HandTexture& tex, const std::vector<RegionCase>& cases) {
  for (const RegionCase& c : cases) {
    gc->errorCode = 0;
    EXPECT_EQ(__glCheckTexSubImage(gc, &tex.t, 0, c.level, c.x, c.y, c.z, c.w, c.h, c.d, c.format,
                                   c.type),
              c.ok)
        << c.what;
    EXPECT_EQ(gc->errorCode, c.error) << c.what;
  }
}

TEST_F(TextureValidate, RegionsOfPlainImages) {
  // The table has 13 levels, as many as the context limit, but only level 0 is defined. Level 12
  // is therefore a legal number with an empty record, and gives GL_INVALID_OPERATION where level
  // 13 gives GL_INVALID_VALUE.
  HandTexture tex(kGLTexture2D, 1, 13);
  tex.define(GL_RGBA8, 8, 8, 1, 0);
  const uint32_t RGBA = GL_RGBA, UB = GL_UNSIGNED_BYTE;
  // A region must end inside the image: x 1 with width 8 ends at 9 on an image of width 8 and is
  // refused. The INT32_MAX offset needs a sum wider than 32 bits, because INT32_MAX + 8 would wrap
  // to a negative end that looks smaller than the width. A zero width returns false without an
  // error, as for whole images.
  runRegionCases(gc, tex, {
      {"the whole image", 0, 0, 0, 0, 8, 8, 1, RGBA, UB, true, kNone},
      {"an empty region: nothing, no error", 0, 2, 2, 0, 0, 4, 1, RGBA, UB, false, kNone},
      {"past the right edge", 0, 1, 0, 0, 8, 8, 1, RGBA, UB, false, kValue},
      {"past the top edge", 0, 0, 4, 0, 8, 5, 1, RGBA, UB, false, kValue},
      {"negative x offset", 0, -1, 0, 0, 1, 1, 1, RGBA, UB, false, kValue},
      {"z outside a 2D image", 0, 0, 0, 1, 1, 1, 1, RGBA, UB, false, kValue},
      {"offsets that overflow 32 bits", 0, INT32_MAX, 0, 0, 8, 1, 1, RGBA, UB, false, kValue},
      {"negative width", 0, 0, 0, 0, -1, 1, 1, RGBA, UB, false, kValue},
      {"level past the limit", 13, 0, 0, 0, 1, 1, 1, RGBA, UB, false, kValue},
      {"level without a record in the table", 12, 0, 0, 0, 1, 1, 1, RGBA, UB, false, kOp},  // never defined
      {"colour-index pixels", 0, 0, 0, 0, 1, 1, 1, GL_COLOR_INDEX, UB, false, kOp},
      {"a bad type", 0, 0, 0, 0, 1, 1, 1, RGBA, 0xDEAD, false, kEnum},
      {"depth pixels into colour", 0, 0, 0, 0, 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, false, kOp},
      {"integer pixels into RGBA8", 0, 0, 0, 0, 1, 1, 1, GL_RGBA_INTEGER, UB, false, kOp},
  });
  // The level-12 record that the table lacks: a 12-level table.
  HandTexture small(kGLTexture2D, 1, 12);
  // The last three arguments are border 0, face 0 and level 11. Level 11 is the last record of
  // this table, while the context still allows level 12. The check must therefore compare the
  // level with the texture's own table as well as with the limit, or it would read past the end of
  // the row.
  small.define(GL_RGBA8, 1, 1, 1, 0, 0, 11);
  runRegionCases(gc, small, {
      {"level 12 beyond a 12-level table", 12, 0, 0, 0, 1, 1, 1, RGBA, UB, false, kOp},  // never defined
      {"level 11", 11, 0, 0, 0, 1, 1, 1, RGBA, UB, true, kNone},
  });
}

TEST_F(TextureValidate, RegionsWithBordersAndLayers) {
  // A 1D image of inner width 4 with its border: height and depth are the
  // dimensions it does not have, [0, 1) whatever the border.
  HandTexture oneD(kGLTexture1D, 1, 13);
  // Stored width 6 minus two border texels leaves 4 inside, so x may run from -1 to 4. A region at
  // -1 of width 6 ends at 5, which is the end of the right border; width 7 ends at 6 and is
  // refused.
  oneD.define(GL_RGBA8, 6, 1, 1, 1);
  const uint32_t RGBA = GL_RGBA, UB = GL_UNSIGNED_BYTE;
  runRegionCases(gc, oneD, {
      {"1D with its border texels", 0, -1, 0, 0, 6, 1, 1, RGBA, UB, true, kNone},
      {"1D past the border", 0, -1, 0, 0, 7, 1, 1, RGBA, UB, false, kValue},
      {"1D below the border", 0, -2, 0, 0, 1, 1, 1, RGBA, UB, false, kValue},
      {"1D with a second row", 0, 0, 0, 0, 1, 2, 1, RGBA, UB, false, kValue},
  });
  HandTexture twoD(kGLTexture2D, 1, 13);
  // The border applies on both axes here, so y may also start at -1. Starting at y 4, the top
  // border row, leaves room for one row only: a height of 2 ends at 6, past the end at 5.
  twoD.define(GL_RGBA8, 6, 6, 1, 1);
  runRegionCases(gc, twoD, {
      {"2D corner border texel", 0, -1, -1, 0, 1, 1, 1, RGBA, UB, true, kNone},
      {"2D inner region", 0, 0, 0, 0, 4, 4, 1, RGBA, UB, true, kNone},
      {"2D past the top border", 0, 0, 4, 0, 1, 2, 1, RGBA, UB, false, kValue},
  });
  HandTexture array2D(kGLTexture2DArray, 4, 13);
  // Each layer is a face with its own record, and the record's depth stays 1. The layer range
  // comes from the face count: z 3 with depth 1 ends at 4 and fits, with depth 2 it ends at 5 and
  // does not. A z of 1 with depth INT32_MAX would overflow a 32-bit sum.
  array2D.define(GL_RGBA8, 8, 8, 1, 0);
  runRegionCases(gc, array2D, {
      {"last layer", 0, 0, 0, 3, 8, 8, 1, RGBA, UB, true, kNone},
      {"all layers", 0, 0, 0, 0, 8, 8, 4, RGBA, UB, true, kNone},
      {"one layer too many", 0, 0, 0, 3, 8, 8, 2, RGBA, UB, false, kValue},
      {"negative layer", 0, 0, 0, -1, 1, 1, 1, RGBA, UB, false, kValue},
      {"layer count overflowing", 0, 0, 0, 1, 1, 1, INT32_MAX, RGBA, UB, false, kValue},
  });
  HandTexture array1D(kGLTexture1DArray, 3, 13);
  // In a 1D array the y offset and the height select layers. With 3 layers, y 1 with height 2 ends
  // at 3 and fits, while y 2 with height 2 ends at 4 and does not, although the record's own
  // height is 1.
  array1D.define(GL_RGBA8, 8, 1, 1, 0);
  runRegionCases(gc, array1D, {
      {"1D array layers 1-2", 0, 0, 1, 0, 8, 2, 1, RGBA, UB, true, kNone},
      {"1D array past its layers", 0, 0, 2, 0, 8, 2, 1, RGBA, UB, false, kValue},
      {"the layers before the level", 13, 0, 3, 0, 8, 1, 1, RGBA, UB, false, kValue},
  });
}

TEST_F(TextureValidate, RegionsOfCompressedAndTypedImages) {
  HandTexture dxt(kGLTexture2D, 1, 13);
  // DXT1 stores 4x4 blocks, so offsets must be multiples of 4 and a size must be a multiple of 4
  // or the size of the whole image. At 6x6 a width of 6 passes as the full width. Width 2 at x 4
  // reaches the edge exactly but is neither, so it is refused. The region at x 2 of width 4 stays
  // inside the image and fails on its offset alone.
  dxt.define(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 6, 6, 1, 0);
  const uint32_t RGBA = GL_RGBA, UB = GL_UNSIGNED_BYTE;
  runRegionCases(gc, dxt, {
      {"x offset 2", 0, 2, 0, 0, 4, 4, 1, RGBA, UB, false, kValue},
      {"width 6 on an image of width 6", 0, 0, 0, 0, 6, 6, 1, RGBA, UB, true, kNone},
      {"an edge block of width 2 is neither", 0, 4, 0, 0, 2, 4, 1, RGBA, UB, false, kValue},
      {"width 3 that is neither", 0, 0, 0, 0, 3, 4, 1, RGBA, UB, false, kValue},
      {"block past the edge", 0, 4, 0, 0, 4, 4, 1, RGBA, UB, false, kValue},
  });
  struct Case {
    const char* what;
    uint32_t internalFormat, format, type;
    bool ok;
    uint32_t error;
    // Zero means that no row is switched off. The value is tested as a flag in the loop below, so
    // a row numbered 0 could not be named here.
    uint32_t disabledRow = 0;
  };
  // Integer images want integer pixels and other images refuse them. The red-only format is the
  // exception: for regions R8UI takes GL_RED and refuses GL_RED_INTEGER, the reverse of what the
  // whole-image table expects. The rows with a disabled extension show that the requirement is
  // applied to the stored image's format too, not only when the image is created.
  const Case cases[] = {
      {"R8UI with GL_RED_INTEGER", GL_R8UI, GL_RED_INTEGER, UB, false, kOp},
      {"R8UI with GL_RED", GL_R8UI, GL_RED, UB, true, kNone},
      {"RGBA8UI with GL_RGBA_INTEGER", GL_RGBA8UI, GL_RGBA_INTEGER, UB, true, kNone},
      {"RGBA8UI with GL_RGBA", GL_RGBA8UI, GL_RGBA, UB, false, kOp},
      {"alpha-only integer with GL_ALPHA_INTEGER", GL_ALPHA8UI_EXT, GL_ALPHA_INTEGER, UB, true, kNone},
      {"alpha-only integer with GL_ALPHA", GL_ALPHA8UI_EXT, GL_ALPHA, UB, false, kOp},
      {"depth with GL_RGBA", GL_DEPTH_COMPONENT24, GL_RGBA, UB, false, kOp},
      {"depth with GL_DEPTH_COMPONENT", GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_FLOAT, true, kNone},
      {"colour with GL_DEPTH_STENCIL", GL_RGBA8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false, kOp},
      {"colour with GL_DEPTH_COMPONENT", GL_RGBA8, GL_DEPTH_COMPONENT, GL_FLOAT, false, kOp},
      {"RGB9_E5 with integer pixels", GL_RGB9_E5, GL_RGB_INTEGER, UB, false, kOp},
      {"RGB9_E5 without its row", GL_RGB9_E5, GL_RGB, GL_FLOAT, false, kEnum,
       kExtGL_GL_EXT_texture_shared_exponent},
      {"R11F_G11F_B10F without its row", GL_R11F_G11F_B10F, GL_RGB, GL_FLOAT, false, kEnum,
       kExtGL_GL_EXT_packed_float},
      {"RG8 without the RG row", GL_RG8, GL_RG, UB, false, kEnum, kExtGL_GL_ARB_texture_rg},
      {"RGBA8UI without texture integer", GL_RGBA8UI, GL_RGBA_INTEGER, UB, false, kEnum,
       kExtGL_GL_EXT_texture_integer},
  };
  for (const Case& c : cases) {
    // A new texture for each case, because the format is a property of the stored image and not of
    // the request.
    HandTexture tex(kGLTexture2D, 1, 13);
    tex.define(c.internalFormat, 4, 4, 1, 0);
    if (c.disabledRow) __glSetExtensionEnabled(kExtTableDesktop, c.disabledRow, 0);
    gc->errorCode = 0;
    EXPECT_EQ(__glCheckTexSubImage(gc, &tex.t, 0, 0, 0, 0, 0, 4, 4, 1, c.format, c.type), c.ok)
        << c.what;
    EXPECT_EQ(error(), c.error) << c.what;
    if (c.disabledRow) __glSetExtensionEnabled(kExtTableDesktop, c.disabledRow, 1);
  }
}

// ---- compressed, multisample, buffer, paletted ----

TEST_F(TextureValidate, CompressedFormats) {
  struct Case {
    uint32_t internalFormat;
    int32_t border;
    // A proxy request that fails returns false but records no error, so each kind of refusal
    // appears in both forms below.
    bool proxy, ok;
    uint32_t error;
  };
  // Only formats with a specific block layout or a palette are accepted. The generic
  // GL_COMPRESSED_RGBA is refused, and so is 0x83A0, which the whole-image check takes as an
  // internal format. A border on a real target gives GL_INVALID_OPERATION and not GL_INVALID_ENUM,
  // because the format itself is known.
  const Case cases[] = {
      {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, false, true, kNone},
      {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 0, false, true, kNone},
      {GL_PALETTE8_RGB5_A1_OES, 0, false, true, kNone},
      {GL_COMPRESSED_SIGNED_LUMINANCE_ALPHA_LATC2_EXT, 0, false, true, kNone},
      {GL_COMPRESSED_SIGNED_RG_RGTC2, 0, false, true, kNone},
      {GL_ETC1_RGB8_OES, 0, false, true, kNone},
      {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 1, false, false, kOp},
      {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 1, true, false, kNone},
      {GL_RGBA8, 0, false, false, kEnum},
      {GL_COMPRESSED_RGBA, 0, false, false, kEnum},
      {0x83A0, 0, false, false, kEnum},
      {GL_RGBA8, 0, true, false, kNone},
  };
  for (const Case& c : cases) {
    gc->errorCode = 0;
    EXPECT_EQ(__glCheckCompressedFormat(gc, c.internalFormat, c.border, c.proxy), c.ok)
        << std::hex << c.internalFormat;
    EXPECT_EQ(error(), c.error) << std::hex << c.internalFormat;
  }
  // Stays off for the rest of the test, which does not use ETC1 again; TearDown puts the saved
  // value back.
  __glSetExtensionEnabled(kExtTableES2, kES2Etc1, 0);
  EXPECT_FALSE(__glCheckCompressedFormat(gc, GL_ETC1_RGB8_OES, 0, false));
  EXPECT_EQ(error(), kEnum);
  // A block family whose extension is not offered is no format at all
  // (the fixture restores the rows).
  const struct {
    uint32_t row, format;
  } families[] = {
      {kExtGL_GL_EXT_texture_compression_q7tc, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
      {kExtGL_GL_EXT_texture_sRGB, GL_COMPRESSED_SRGB_S3TC_DXT1_EXT},
      {kExtGL_GL_EXT_texture_compression_latc, GL_COMPRESSED_LUMINANCE_LATC1_EXT},
      {kExtGL_GL_EXT_texture_compression_rgtc, GL_COMPRESSED_RED_RGTC1},
  };
  for (const auto& f : families) {
    __glSetExtensionEnabled(kExtTableDesktop, f.row, 0);
    EXPECT_FALSE(__glCheckCompressedFormat(gc, f.format, 0, false)) << std::hex << f.format;
    EXPECT_EQ(error(), kEnum) << std::hex << f.format;
    __glSetExtensionEnabled(kExtTableDesktop, f.row, 1);
  }
}

TEST_F(TextureValidate, MultisampleImages) {
  struct Case {
    const char* what;
    uint32_t target, internalFormat;
    // The depth counts only for the array target. There 257 exceeds the 256 layers, while 9999 on
    // the plain multisample target passes because it is ignored. Samples may run up to the limit
    // of 8, so 8 passes and both 9 and -1 are refused.
    int32_t width, height, depth, samples;
    bool ok;
    uint32_t error;
  };
  const uint32_t MS = GL_TEXTURE_2D_MULTISAMPLE, MSA = GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
  // The accepted list differs from that of ordinary images: GL_STENCIL_INDEX8 is taken here,
  // whereas GL_ALPHA8, a known format elsewhere, gives GL_INVALID_ENUM just like a meaningless
  // value.
  const Case cases[] = {
      {"RGBA8 x4", MS, GL_RGBA8, 64, 64, 1, 4, true, kNone},
      {"width above the limit", MS, GL_RGBA8, 4097, 64, 1, 4, false, kValue},
      {"negative height", MS, GL_RGBA8, 64, -1, 1, 4, false, kValue},
      {"samples above the limit", MS, GL_RGBA8, 64, 64, 1, 9, false, kValue},
      {"negative samples", MS, GL_RGBA8, 64, 64, 1, -1, false, kValue},
      {"array depth above the layers", MSA, GL_RGBA8, 64, 64, 257, 4, false, kValue},
      {"depth ignored without an array", MS, GL_RGBA8, 64, 64, 9999, 4, true, kNone},
      {"depth formats", MS, GL_DEPTH_COMPONENT24, 64, 64, 1, 8, true, kNone},
      {"stencil formats", MSA, GL_STENCIL_INDEX8, 64, 64, 2, 8, true, kNone},
      {"integer formats", MS, GL_RGBA16UI, 64, 64, 1, 8, true, kNone},
      {"float NV formats", MS, GL_FLOAT_RGBA_NV, 64, 64, 1, 2, true, kNone},
      {"an unlisted format", MS, GL_ALPHA8, 64, 64, 1, 4, false, kEnum},
      {"an unknown value", MS, 0xDEAD, 64, 64, 1, 4, false, kEnum},
  };
  for (const Case& c : cases) {
    gc->errorCode = 0;
    EXPECT_EQ(__glCheckTexImageMultisample(gc, c.target, c.internalFormat, c.width, c.height,
                                           c.depth, c.samples),
              c.ok)
        << c.what;
    EXPECT_EQ(error(), c.error) << c.what;
  }
  __glSetExtensionEnabled(kExtTableDesktop, kExtGL_GL_ARB_texture_rg, 0);
  EXPECT_FALSE(__glCheckTexImageMultisample(gc, MS, GL_R8, 4, 4, 1, 1));
  EXPECT_EQ(error(), kEnum);
  // The RG row is still off at this point. The expected error changes from GL_INVALID_ENUM to
  // GL_INVALID_OPERATION because the context now counts as colour-index.
  gc->config.rgbMode = 0;
  EXPECT_FALSE(__glCheckTexImageMultisample(gc, MS, GL_RGBA8, 4, 4, 1, 1));
  EXPECT_EQ(error(), kOp);
  // Holds the number of formats the check reports. Adding or removing one needs this number
  // changed too, so an accidental edit of the list shows up here.
  EXPECT_EQ(__glTexMultisampleFormatCount(), 77u);
}

TEST_F(TextureValidate, BufferTextureFormats) {
  struct Case {
    // The bytes are per component and not per texel: GL_RG16F reports 2 components of 2 bytes,
    // which makes a texel of 4 bytes.
    uint32_t target, internalFormat, components, bytes, error;
  };
  // Three-component formats are taken only at 32 bits here: GL_RGB32F passes with 3 components of
  // 4 bytes, while GL_RGB8 and GL_RGB16F are refused. The last row uses an accepted format with
  // the wrong target, so only the target can cause its error.
  const Case cases[] = {
      {GL_TEXTURE_BUFFER, GL_R8, 1, 1, kNone},
      {GL_TEXTURE_BUFFER, GL_LUMINANCE16I_EXT, 1, 2, kNone},
      {GL_TEXTURE_BUFFER, GL_INTENSITY32F_ARB, 1, 4, kNone},
      {GL_TEXTURE_BUFFER, GL_LUMINANCE_ALPHA8UI_EXT, 2, 1, kNone},
      {GL_TEXTURE_BUFFER, GL_RG16F, 2, 2, kNone},
      {GL_TEXTURE_BUFFER, GL_RG32UI, 2, 4, kNone},
      {GL_TEXTURE_BUFFER, GL_RGB32F, 3, 4, kNone},
      {GL_TEXTURE_BUFFER, GL_RGBA8I, 4, 1, kNone},
      {GL_TEXTURE_BUFFER, GL_RGBA16, 4, 2, kNone},
      {GL_TEXTURE_BUFFER, GL_RGBA32UI, 4, 4, kNone},
      {GL_TEXTURE_BUFFER, GL_RGB8, 0, 0, kEnum},
      {GL_TEXTURE_BUFFER, GL_RGB16F, 0, 0, kEnum},
      {GL_TEXTURE_2D, GL_R8, 0, 0, kEnum},
  };
  for (const Case& c : cases) {
    // Start at 0 so that the refused rows, which expect 0 and 0, also prove that no sizes are
    // handed out together with an error.
    uint32_t n = 0, b = 0;
    gc->errorCode = 0;
    // The expected result is worked out from the error, because this check has no silent refusal:
    // it either succeeds or records a code.
    EXPECT_EQ(__glCheckTexBufferFormat(gc, c.target, c.internalFormat, &n, &b), c.error == kNone)
        << std::hex << c.internalFormat;
    EXPECT_EQ(error(), c.error) << std::hex << c.internalFormat;
    EXPECT_EQ(n, c.components) << std::hex << c.internalFormat;
    EXPECT_EQ(b, c.bytes) << std::hex << c.internalFormat;
  }
  EXPECT_EQ(__glTexBufferFormatCount(), 73u);
}

TEST_F(TextureValidate, PalettedImages) {
  struct Case {
    int32_t level, width, height, border;
    bool ok;
  };
  // For paletted images the level is zero or negative, a negative number giving the count of
  // mipmaps stored after the base level. So -3 passes and 1 is refused. A 0x0 image passes here,
  // unlike the whole-image check, which returns false for an empty size.
  const Case cases[] = {
      {0, 4, 4, 0, true}, {-3, 8, 8, 0, true}, {1, 4, 4, 0, false},
      {0, 4, 4, 1, false}, {0, -1, 4, 0, false}, {0, 4, -1, 0, false}, {0, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    gc->errorCode = 0;
    EXPECT_EQ(__glCheckPalettedTexImage(gc, c.level, c.width, c.height, c.border), c.ok);
    EXPECT_EQ(error(), c.ok ? kNone : kValue);
  }
}

// ---- read-back ----

TEST_F(TextureValidate, ReadBackFormatAndType) {
  struct Case {
    uint32_t format, type, error;
  };
  // A packed type fixes the number of components, so GL_UNSIGNED_SHORT_5_6_5 goes with GL_RGB and
  // gives GL_INVALID_OPERATION with GL_RGBA. The packed float type answers the same mismatch with
  // GL_INVALID_ENUM. Integer formats accept integer types, packed ones included, but not GL_FLOAT.
  const Case cases[] = {
      {GL_RGBA, GL_UNSIGNED_BYTE, kNone},
      {GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, kNone},
      {GL_ABGR_EXT, GL_HALF_FLOAT_OES, kNone},
      {GL_RG_INTEGER, GL_INT, kNone},
      {GL_RGBA_INTEGER, GL_FLOAT, kEnum},
      {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, kNone},
      {GL_RGB_INTEGER, GL_UNSIGNED_BYTE_3_3_2, kNone},
      {GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, kOp},
      {GL_BGRA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV, kNone},
      {GL_RGB, GL_UNSIGNED_INT_8_8_8_8, kOp},
      {GL_RGBA, GL_UNSIGNED_INT_24_8, kOp},
      {GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, kNone},
      {GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, kNone},
      {GL_DEPTH_STENCIL, GL_UNSIGNED_INT, kOp},
      {GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, kNone},
      {GL_RGBA, GL_UNSIGNED_INT_10F_11F_11F_REV, kEnum},
      {GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, kNone},
      {GL_COLOR_INDEX, GL_UNSIGNED_BYTE, kEnum},
      {GL_RGBA, GL_BITMAP, kEnum},
      {0xDEAD, GL_UNSIGNED_BYTE, kEnum},
  };
  for (const Case& c : cases) {
    gc->errorCode = 0;
    EXPECT_EQ(__glCheckGetTexImageFormatType(gc, c.format, c.type), c.error == kNone)
        << std::hex << c.format << " " << c.type;
    EXPECT_EQ(error(), c.error) << std::hex << c.format << " " << c.type;
  }
  // The same pair of format and type passed in the table above, so the missing row is the only
  // reason for the refusal.
  __glSetExtensionEnabled(kExtTableDesktop, kExtGL_GL_EXT_packed_float, 0);
  EXPECT_FALSE(__glCheckGetTexImageFormatType(gc, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV));
  EXPECT_EQ(error(), kEnum);
  // Both depth-stencil rows go off together, so this case does not tell what happens when only one
  // of them is missing. The error is GL_INVALID_OPERATION, unlike the GL_INVALID_ENUM of the
  // packed float case.
  __glSetExtensionEnabled(kExtTableDesktop, kExtGL_GL_EXT_packed_depth_stencil, 0);
  __glSetExtensionEnabled(kExtTableDesktop, kExtGL_GL_ARB_depth_buffer_float, 0);
  EXPECT_FALSE(__glCheckGetTexImageFormatType(gc, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8));
  EXPECT_EQ(error(), kOp);
}

TEST_F(TextureValidate, ReadBackFormatAgainstTheImage) {
  makeCore();  // no legacy refusal on read-back
  struct Case {
    const char* what;
    uint32_t format, internalFormat, error;
  };
  // The requested format must match the kind of data in the image. Depth can be read from a depth
  // image and depth-stencil from a depth-stencil image, but GL_STENCIL_INDEX is refused even for
  // an image that has stencil. Paletted images count as colour. GL_RED_INTEGER from LUMINANCE8
  // passes, in line with the whole-image check.
  const Case cases[] = {
      {"RGBA from RGBA8", GL_RGBA, GL_RGBA8, kNone},
      {"depth-stencil from RGBA8", GL_DEPTH_STENCIL, GL_RGBA8, kOp},
      {"depth-stencil from depth", GL_DEPTH_STENCIL, GL_DEPTH_COMPONENT24, kOp},
      {"depth-stencil from depth-stencil", GL_DEPTH_STENCIL, GL_DEPTH24_STENCIL8, kNone},
      {"depth from depth", GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT32F, kNone},
      {"colour from depth", GL_RGBA, GL_DEPTH_COMPONENT16, kOp},
      {"depth from colour", GL_DEPTH_COMPONENT, GL_RGBA8, kOp},
      {"stencil from colour", GL_STENCIL_INDEX, GL_RGBA8, kOp},
      {"stencil from depth", GL_STENCIL_INDEX, GL_DEPTH_COMPONENT24, kOp},
      {"stencil from depth-stencil", GL_STENCIL_INDEX, GL_DEPTH24_STENCIL8, kOp},
      {"colour from a paletted image", GL_RGBA, GL_PALETTE4_RGBA8_OES, kNone},
      {"depth from a paletted image", GL_DEPTH_COMPONENT, GL_PALETTE4_RGBA8_OES, kOp},
      {"stencil from ETC1", GL_STENCIL_INDEX, GL_ETC1_RGB8_OES, kOp},
      {"integer from RGBA8", GL_RGBA_INTEGER, GL_RGBA8, kOp},
      {"GL_RED_INTEGER from LUMINANCE8", GL_RED_INTEGER, GL_LUMINANCE8, kNone},
      {"integer from integer", GL_RGBA_INTEGER, GL_RGBA8UI, kNone},
      {"colour from integer", GL_RGBA, GL_R16I, kOp},
      {"ALPHA8 in core", GL_ALPHA, GL_ALPHA8, kNone},
      {"an unknown internal format", GL_RGBA, 0xDEAD, kEnum},
  };
  for (const Case& c : cases) {
    gc->errorCode = 0;
    EXPECT_EQ(__glCheckGetTexImageFormat(gc, c.format, c.internalFormat), c.error == kNone)
        << c.what;
    EXPECT_EQ(error(), c.error) << c.what;
  }
}

// ---- the proxy protocol ----

TEST_F(TextureValidate, ProxyProtocol) {
  // Only the proxy enums count. A cube face is a real image target even though it is not a target
  // that textures are bound to.
  EXPECT_TRUE(__glIsProxyTextureTarget(GL_PROXY_TEXTURE_2D));
  EXPECT_TRUE(__glIsProxyTextureTarget(GL_PROXY_TEXTURE_2D_MULTISAMPLE_ARRAY));
  EXPECT_TRUE(__glIsProxyTextureTarget(GL_PROXY_TEXTURE_CUBE_MAP_ARRAY));
  EXPECT_FALSE(__glIsProxyTextureTarget(GL_TEXTURE_2D));
  EXPECT_FALSE(__glIsProxyTextureTarget(GL_TEXTURE_CUBE_MAP_POSITIVE_X));

  // Proxy textures belong to the context and already have their image table, so the test writes
  // straight into a record. The assertion is fatal because the loop below dereferences the table.
  GLTextureObject* proxy = &gc->textures.proxies[kGLTexture2D];
  ASSERT_NE(proxy->images, nullptr);
  struct Case {
    const char* what;
    uint32_t pending;
  };
  // Runs the sequence with a clean error code and again with one already pending, since the
  // protocol must leave the application's view of errors unchanged in both.
  for (const Case& c : {Case{"no error before", 0}, Case{"an error pending", kValue}}) {
    GLTextureImage& level3 = proxy->images[0][3];
    // Non-zero values go in first, so that the zeros expected afterwards can only come from the
    // reset. The second round needs this again because the first one cleared the record.
    level3.storedWidth = level3.width = 8;
    level3.internalFormat = GL_RGBA8;
    gc->errorCode = c.pending;
    // Must be read before the check runs. Afterwards the code may already be the one caused by the
    // proxy request, and the old value could not be recovered.
    const uint32_t saved = gc->errorCode;
    // A failing request: an unknown internal format.
    ASSERT_FALSE(__glCheckTexImage(gc, GL_PROXY_TEXTURE_2D, 3, 0xDEAD, 8, 8, 1, 0, GL_RGBA,
                                   GL_UNSIGNED_BYTE));
    // The check itself does record an error when none is pending, and leaves a pending one as it
    // is. Hiding the error of a proxy request is left to the call that follows.
    EXPECT_EQ(gc->errorCode, c.pending ? c.pending : kEnum) << c.what;
    // Does two things: puts the saved code back, so that a failed proxy request raises no error,
    // and clears the level, so that a later query reads zero sizes.
    __glProxyTexImageFailed(gc, proxy, 3, saved);
    EXPECT_EQ(error(), c.pending) << c.what;
    EXPECT_EQ(level3.storedWidth, 0) << c.what;
    EXPECT_EQ(level3.width, 0) << c.what;
    EXPECT_EQ(level3.internalFormat, 0u) << c.what;
    EXPECT_EQ(level3.requestedFormat, 0u) << c.what;
    // An empty level points at the shared null format and not at a null pointer, so code that
    // reads the format can follow the pointer without a test.
    EXPECT_EQ(level3.format, &__glNullTexFormat) << c.what;
  }
  // The first-error rule: a pending error stays through a failing check.
  gc->errorCode = kOp;
  const uint32_t saved = gc->errorCode;
  EXPECT_FALSE(__glCheckTexImage(gc, GL_PROXY_TEXTURE_2D, 99, GL_RGBA8, 8, 8, 1, 0, GL_RGBA,
                                 GL_UNSIGNED_BYTE));
  // The variant without a texture or level: it deals with the error code only. That suits a
  // request such as level 99, which has no record to clear.
  __glProxyCheckFailed(gc, saved);
  EXPECT_EQ(error(), kOp);
  // A level outside the image table is left alone.
  __glResetProxyTexLevel(proxy, -1);
  // One past the last level, the smallest positive level outside the table. Nothing is compared
  // afterwards; the two calls only have to return without touching memory outside the records.
  __glResetProxyTexLevel(proxy, int32_t(proxy->allocatedLevels));
}

// ---- pixel-buffer ranges ----

class PixelBufferRanges : public TextureValidate {
 protected:
  // A buffer object of `size` bytes entered under `name` and bound to the
  // pack (point 2) or unpack (point 3) binding.
  GLBufferObject* bindBuffer(int point, uint32_t name, uint64_t size) {
    // Allocated through the context's own import, and zeroed, so that the context can release it
    // with the matching call and the live-block count in TearDown comes out at zero. The name
    // table takes ownership; the pointer returned is for comparison and must not be freed by a
    // test.
    auto* b = static_cast<GLBufferObject*>(gc->imports.calloc(nullptr, 1, sizeof(GLBufferObject)));
    b->name = name;
    b->size = size;
    // The expectation is non-fatal because GoogleTest's ASSERT macros return void and cannot be
    // used in a function that returns a pointer.
    EXPECT_TRUE(__glStoreObject(gc, gc->objects.bufferNames, name, b));
    gc->objects.bufferBindings[point] = {name, b};
    return b;
  }
};

TEST_F(PixelBufferRanges, BoundBuffers) {
  EXPECT_EQ(__glPixelBufferFor(gc, false), nullptr);
  EXPECT_EQ(__glPixelBufferFor(gc, true), nullptr);
  // Different names for the two binding points, so that an answer taken from the wrong point would
  // not compare equal by chance.
  GLBufferObject* unpack = bindBuffer(3, 7, 64);
  GLBufferObject* pack = bindBuffer(2, 8, 32);
  EXPECT_EQ(__glPixelBufferFor(gc, false), unpack);
  EXPECT_EQ(__glPixelBufferFor(gc, true), pack);
  gc->objects.bufferBindings[2] = {999, nullptr};  // a name without an object
  EXPECT_EQ(__glPixelBufferFor(gc, true), nullptr);
  // Clears the made-up binding before TearDown, so the context is not destroyed while a binding
  // names an object that does not exist. The buffer itself is still held by the name table.
  gc->objects.bufferBindings[2] = {};
}

TEST_F(PixelBufferRanges, RangeInsideTheBuffer) {
  GLBufferObject* b = bindBuffer(3, 5, 64);
  struct Case {
    const char* what;
    // With a buffer bound, the pixel pointer of a GL call is a byte offset into it, hence the
    // pointer-sized integer.
    uintptr_t offset;
    // Signed because -1 is how __glClientImageExtent reports a layout it cannot measure. Such a
    // value must be refused here and not converted to a huge unsigned size.
    int64_t bytes;
    bool ok;
  };
  // Offset plus bytes must not exceed 64: 16 + 48 just fits and 1 + 64 does not. An empty range
  // may start at 64 but not at 65. Adding first and comparing afterwards is not enough, because
  // UINTPTR_MAX + 2 wraps round to 1 where pointers have 64 bits and would then seem to fit.
  const Case cases[] = {
      {"exact fit", 0, 64, true},
      {"exact fit at an offset", 16, 48, true},
      {"nothing at the end", 64, 0, true},
      {"one byte too many", 1, 64, false},
      {"offset past the end", 65, 0, false},
      {"a layout that did not fit", 0, -1, false},
      {"offset plus bytes overflowing", UINTPTR_MAX, 2, false},
      {"bytes overflowing", 8, INT64_MAX, false},
  };
  for (const Case& c : cases) {
    gc->errorCode = 0;
    EXPECT_EQ(__glCheckPixelBufferRange(gc, false, b, c.offset, c.bytes), c.ok) << c.what;
    EXPECT_EQ(error(), c.ok ? kNone : kOp) << c.what;
  }
  // With a null buffer the pixels are in client memory, whose size is unknown, so even an extent
  // of -1 passes without an error.
  EXPECT_TRUE(__glCheckPixelBufferRange(gc, true, nullptr, 12345, -1));
  EXPECT_EQ(error(), kNone);
}

TEST_F(PixelBufferRanges, ClientImageExtents) {
  struct Case {
    const char* what;
    bool pack;
    int32_t alignment, rowLength, skipRows, skipImages, imageHeight;
    int32_t w, h, d;
    uint32_t format, type;
    // Bytes from the start of client memory to the end of the last texel, skipped rows and images
    // included. The padding after the last row is not counted.
    int64_t extent;
  };
  const uint32_t RGBA = GL_RGBA, RGB = GL_RGB, UB = GL_UNSIGNED_BYTE;
  // A row of 3 RGB texels has 9 bytes, padded to 16 by alignment 8, so two rows need 16 + 9 = 25.
  // With row length 8 a row takes 32 bytes; two skipped rows and one full row come before the last
  // row's 2 texels, giving 3 * 32 + 8 = 104. With image height 4 the first image takes 4 * 16 = 64
  // bytes and the last only its two real rows, 32.
  const Case cases[] = {
      {"4x4 RGBA", false, 4, 0, 0, 0, 0, 4, 4, 1, RGBA, UB, 64},
      {"rows padded to 8, the last not", false, 8, 0, 0, 0, 0, 3, 2, 1, RGB, UB, 16 + 9},
      {"row length and skipped rows", true, 4, 8, 2, 0, 0, 2, 2, 1, RGBA, UB, 3 * 32 + 8},
      {"a 3D image with its image height", false, 4, 0, 0, 0, 4, 4, 2, 2, RGBA, UB, 64 + 32},
      {"skipped images of a 3D image", false, 4, 0, 0, 1, 0, 4, 2, 2, RGBA, UB, 3 * 32},
      {"skipped images do not touch a 2D image", false, 4, 0, 0, 5, 0, 4, 2, 1, RGBA, UB, 32},
      {"empty", false, 4, 0, 0, 0, 0, 0, 4, 1, RGBA, UB, 0},
      {"negative width", false, 4, 0, 0, 0, 0, -1, 4, 1, RGBA, UB, -1},
      {"an unknown type", false, 4, 0, 0, 0, 0, 4, 4, 1, RGBA, 0xDEAD, -1},
      {"an unknown format", true, 4, 0, 0, 0, 0, 4, 4, 1, 0xDEAD, UB, -1},
      {"past 64 bits", false, 4, 0, 0, 0, 0, INT32_MAX, INT32_MAX, INT32_MAX, GL_RGBA, GL_FLOAT, -1},
  };
  for (const Case& c : cases) {
    // A reference into the context, since the extent function reads its layout from there. The
    // pack flag selects the same state that the function will use.
    GLPixelStoreState& s = c.pack ? gc->pixel.pack : gc->pixel.unpack;
    s.alignment = c.alignment;
    s.rowLength = c.rowLength;
    s.skipRows = c.skipRows;
    s.skipImages = c.skipImages;
    s.imageHeight = c.imageHeight;
    EXPECT_EQ(__glClientImageExtent(gc, c.pack, c.w, c.h, c.d, c.format, c.type), c.extent)
        << c.what;
    // Resets the state that was used, so no value carries over to the next case. The calls after
    // the loop rely on this too: with no skips or padding, a 4x4 RGBA image comes to exactly 64
    // bytes.
    s = GLPixelStoreState{4, 0, 0, 0, 0, 0, 0, 0};
  }
  // The extent and the range check together: a 4x4 RGBA image in a 64-byte
  // buffer fits at offset 0 and not at offset 4.
  GLBufferObject* b = bindBuffer(3, 9, 64);
  const int64_t bytes = __glClientImageExtent(gc, false, 4, 4, 1, RGBA, UB);
  EXPECT_TRUE(__glCheckPixelBufferRange(gc, false, b, 0, bytes));
  // The extent is still 64, so offset 4 ends at 68, past the 64 bytes of the buffer.
  EXPECT_FALSE(__glCheckPixelBufferRange(gc, false, b, 4, bytes));
  EXPECT_EQ(error(), kOp);
}

// ---- the format chooser ----

TEST_F(TextureValidate, ChooserRows) {
  struct Case {
    uint32_t internalFormat, generateMipmap, row;
  };
  // Asking for generated mipmaps moves a block format to an uncompressed row: DXT1 goes from row
  // 55 to 44. A flag of 0x100 has a zero low byte and so acts like 0, giving row 86 and not 69 for
  // GL_RGB9_E5. Unknown values, and 0, fall back to row 69, the one used for GL_RGBA8, so the
  // chooser has an answer for each of them without reporting an error.
  const Case cases[] = {
      {GL_RGBA8, 0, 69},
      {GL_RGBA, 1, 69},
      {4, 0, 69},
      {GL_RGB8, 0, 49},
      {GL_RGB32F, 0, 87},
      {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 55},
      {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 1, 44},
      {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 56},
      {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 1, 46},
      {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 58},
      {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1, 69},
      {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 0, 84},
      {GL_COMPRESSED_LUMINANCE_LATC1_EXT, 0, 61},
      {GL_COMPRESSED_SIGNED_LUMINANCE_LATC1_EXT, 0, 62},
      {GL_COMPRESSED_SIGNED_LUMINANCE_LATC1_EXT, 1, 70},
      {GL_COMPRESSED_RED_RGTC1, 0, 65},
      {GL_COMPRESSED_SIGNED_RG_RGTC2, 0, 68},
      {GL_COMPRESSED_RG_RGTC2, 1, 69},
      {GL_RGB9_E5, 0, 86},
      {GL_RGB9_E5, 1, 69},
      {GL_RGB9_E5, 0x100, 86},  // only the low byte of the flag counts
      {GL_SRGB8_ALPHA8, 0, 81},
      {GL_SLUMINANCE, 0, 81},
      {GL_PALETTE4_RGBA8_OES, 0, 69},
      {GL_PALETTE8_RGB8_OES, 0, 49},
      {GL_DEPTH24_STENCIL8, 0, 53},
      {GL_DEPTH32F_STENCIL8, 0, 111},
      {GL_STENCIL_INDEX8, 0, 90},
      {GL_RGB10_A2UI, 0, 112},
      {0xDEAD, 0, 69},
      {0, 0, 69},
  };
  for (const Case& c : cases)
    EXPECT_EQ(__glScreenChooseTexFormat(gc, c.internalFormat, c.generateMipmap, 0), c.row)
        << std::hex << c.internalFormat << " " << c.generateMipmap;
  // Pins the size of the choice table as reported. An added or removed entry has to be matched
  // here, normally together with a case above.
  EXPECT_EQ(__glTexFormatChoiceCount(), 204u);
}

// The chosen rows have the channels their formats name.
TEST_F(TextureValidate, ChooserRowsMatchTheirChannels) {
  struct Case {
    uint32_t internalFormat;
    // The channel is an index into the row's bits and type arrays, so one format can appear in
    // several cases, as GL_LUMINANCE8_ALPHA8 does for its two channels.
    uint32_t channel, bits, type;
  };
  const Case cases[] = {
      {GL_R16F, kGLTexRed, 16, GL_FLOAT},
      {GL_RG32UI, kGLTexGreen, 32, GL_UNSIGNED_INT},
      {GL_RGBA8I, kGLTexAlpha, 8, GL_INT},
      {GL_R8_SNORM, kGLTexRed, 8, GL_SIGNED_NORMALIZED},
      {GL_LUMINANCE8_ALPHA8, kGLTexLuminance, 8, GL_UNSIGNED_NORMALIZED},
      {GL_LUMINANCE8_ALPHA8, kGLTexAlpha, 8, GL_UNSIGNED_NORMALIZED},
      {GL_INTENSITY16F_ARB, kGLTexIntensity, 16, GL_FLOAT},
      {GL_ALPHA32I_EXT, kGLTexAlpha, 32, GL_INT},
      {GL_DEPTH_COMPONENT16, kGLTexDepth, 16, GL_UNSIGNED_NORMALIZED},
      {GL_DEPTH_COMPONENT32F, kGLTexDepth, 32, GL_FLOAT},
      {GL_DEPTH24_STENCIL8, kGLTexDepth, 24, GL_UNSIGNED_NORMALIZED},
      {GL_RGB565, kGLTexGreen, 6, GL_UNSIGNED_NORMALIZED},
      {GL_RGB10_A2, kGLTexBlue, 10, GL_UNSIGNED_NORMALIZED},
  };
  for (const Case& c : cases) {
    // Goes from the format to a row number and from there to the row, so these cases test the
    // meaning of the chosen row and survive a renumbering that would break the table of numbers
    // above.
    const GLTexFormat* row = __glTexFormatRow(__glScreenChooseTexFormat(gc, c.internalFormat, 0, 0));
    ASSERT_NE(row, nullptr) << std::hex << c.internalFormat;
    EXPECT_EQ(row->bits[c.channel], c.bits) << std::hex << c.internalFormat;
    EXPECT_EQ(row->type[c.channel], c.type) << std::hex << c.internalFormat;
  }
  // RGB formats have no alpha; depth-stencil rows have stencil.
  EXPECT_EQ(__glTexFormatRow(__glScreenChooseTexFormat(gc, GL_RGB8, 0, 0))->bits[kGLTexAlpha], 0u);
  EXPECT_EQ(__glTexFormatRow(__glScreenChooseTexFormat(gc, GL_DEPTH_STENCIL, 0, 0))
                ->bits[kGLTexStencil],
            8u);
}

// Over the whole range of GL enum values: block formats reach compressed
// rows only without generated mipmaps, integer formats take integer rows,
// depth formats depth rows.
TEST_F(TextureValidate, ChooserSweep) {
  // Counts the formats that reach a compressed row. The loop proves only that such rows belong to
  // block formats; the total at the end is what catches a block format that no longer reaches one.
  int blocks = 0;
  for (uint32_t f = 1; f < 0x10000; ++f) {
    const GLTexFormat* row = __glTexFormatRow(__glScreenChooseTexFormat(gc, f, 0, 0));
    // The same format with mipmap generation asked for. None of these rows may be compressed.
    const GLTexFormat* plain = __glTexFormatRow(__glScreenChooseTexFormat(gc, f, 1, 0));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->compressed, 0u) << std::hex << f;
    if (row->compressed) {
      ++blocks;
      EXPECT_TRUE(__glIsBlockCompressedFormat(f)) << std::hex << f;
      int32_t blockBytes = 0;
      __glGetCompressedImageSize(f, 4, 4, &blockBytes);
      // For a compressed row bitsPerTexel holds the bits of a whole block. A 4x4 image is one
      // block, so a DXT1 block of 8 bytes must match a value of 64.
      EXPECT_EQ(uint32_t(blockBytes) * 8, row->bitsPerTexel) << std::hex << f;
    }
    // Two predicates are joined because either one is enough to require an integer row. The
    // component type is looked up by the row's own id, which ties that lookup to the chooser's
    // result.
    if (__glIsIntegerColorFormat(f) || __glIsCopyableIntegerFormat(f)) {
      const uint32_t type = __glGetTexFormatComponentType(row->id);
      EXPECT_TRUE(type == GL_INT || type == GL_UNSIGNED_INT) << std::hex << f;
    }
    // The sweep covers sized and unsized formats alike, since both reduce to the same base format.
    // A depth-stencil format has to pass both tests below, for depth bits and for stencil bits.
    const uint32_t base = __glGetBaseInternalFormat(f);
    if (base == GL_DEPTH_COMPONENT || base == GL_DEPTH_STENCIL) {
      EXPECT_GT(row->bits[kGLTexDepth], 0u) << std::hex << f;
    }
    if (base == GL_DEPTH_STENCIL) {
      EXPECT_GT(row->bits[kGLTexStencil], 0u) << std::hex << f;
    }
  }
  EXPECT_EQ(blocks, 21);  // DXT 4, sRGB DXT 4, LATC 4, RGTC 4, the driver's 5 with block sizes
}

// A separate count for the rules behind the whole-image format check. A rule added without a case
// in the tables above still shows up here.
TEST_F(TextureValidate, FormatRuleCount) { EXPECT_EQ(__glTexImageFormatRuleCount(), 190u); }

}  // namespace
