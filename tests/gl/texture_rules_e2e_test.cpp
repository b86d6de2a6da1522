// Texture images through Mesa's loader, as GL 3.0, 3.2 core and ES 2
// require: level ranges, undefined levels, depth and colour data, immutable
// 1D storage, mipmap generation limits, the alpha integer formats and
// failed proxies.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gl_rules_e2e.h"

namespace {

using namespace qmrules;

using TexImage2D = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
using TexSubImage2D = void (*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*);

// Entry points sit in members so that the helpers and the tests share them. A test makes a context
// current, then calls load(), and calls texture() or levelParameter() after that; the loops do
// this again for each context.
class TextureRulesE2E : public RulesTest {
 protected:
  // ASSERT_TRUE returns from the function it stands in, which must be void, so a missing entry
  // point ends load() and records a fatal failure in the test.
  void load() {
    genTextures = gl<void (*)(GLsizei, GLuint*)>("glGenTextures");
    bindTexture = gl<void (*)(GLenum, GLuint)>("glBindTexture");
    texImage2D = gl<TexImage2D>("glTexImage2D");
    texSubImage2D = gl<TexSubImage2D>("glTexSubImage2D");
    texParameteri = gl<void (*)(GLenum, GLenum, GLint)>("glTexParameteri");
    ASSERT_TRUE(genTextures && bindTexture && texImage2D && texSubImage2D && texParameteri);
  }
  // Answers a fresh name left bound to the target, so the next case begins with no level defined
  // and nothing left over from the case before.
  GLuint texture(GLenum target) {
    GLuint t = 0;
    genTextures(1, &t);
    bindTexture(target, t);
    return t;
  }
  // The value starts at -1, which none of the expected answers equals: a query that writes nothing
  // cannot pass for a proxy's zero or for GL_FALSE.
  GLint levelParameter(GLenum target, GLint level, GLenum pname) {
    auto get = gl<void (*)(GLenum, GLint, GLenum, GLint*)>("glGetTexLevelParameteriv");
    GLint v = -1;
    get(target, level, pname, &v);
    return v;
  }

  void (*genTextures)(GLsizei, GLuint*) = nullptr;
  void (*bindTexture)(GLenum, GLuint) = nullptr;
  TexImage2D texImage2D = nullptr;
  TexSubImage2D texSubImage2D = nullptr;
  void (*texParameteri)(GLenum, GLenum, GLint) = nullptr;
};

// Levels above log2 of the largest size do not exist, and a level never
// defined cannot be updated.
TEST_F(TextureRulesE2E, LevelsStopAtTheLargestSizeAndUndefinedLevelsRefuseUpdates) {
  for (EglApi api : kAll) {
    SCOPED_TRACE(apiName(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    load();
    // GL keeps an error until it is read. Reading here stops one left by the set-up from being
    // taken for the result of the first checked call.
    error();
    const GLint maxSize = integer(GL_MAX_TEXTURE_SIZE);
    ASSERT_GT(maxSize, 0);
    // bit_width minus one is the base 2 logarithm rounded down: for a largest size of 16384,
    // bit_width gives 15 and top is 14, the level at which 16384 has shrunk to a single texel.
    const GLint top = GLint(std::bit_width(uint32_t(maxSize))) - 1;
    texture(GL_TEXTURE_2D);
    const uint8_t texel[4] = {1, 2, 3, 4};
    // A 1 x 1 image fits the smallest level there is, so the level number alone can be at fault.
    // The same call at top then has to succeed.
    texImage2D(GL_TEXTURE_2D, top + 1, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
    texImage2D(GL_TEXTURE_2D, top, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    // A new texture is needed because the one before already has an image at level top. Here level
    // 0 is defined alone, and the null pointer allocates it without data.
    texture(GL_TEXTURE_2D);
    texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
    // Level 1 of a 4 x 4 image would be 2 x 2 and could hold this texel, so the refusal comes from
    // the missing level and not from the region. The same update at level 0 is the counter-check.
    texSubImage2D(GL_TEXTURE_2D, 1, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  }
}

// The blocks share one context but bind a texture each, so they depend on each other just through
// the recorded error: each call that may fail is followed by a read of error().
TEST_F(TextureRulesE2E, DesktopImageRules) {
  for (EglApi api : kDesktop) {
    SCOPED_TRACE(apiName(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    load();
    auto getTexParameteriv = gl<void (*)(GLenum, GLenum, GLint*)>("glGetTexParameteriv");
    auto texStorage1D = gl<void (*)(GLenum, GLsizei, GLenum, GLsizei)>("glTexStorage1D");
    auto generateMipmap = gl<void (*)(GLenum)>("glGenerateMipmap");
    ASSERT_TRUE(getTexParameteriv && texStorage1D && generateMipmap);
    error();
    const float depth[4] = {};
    // Sixteen bytes cover the largest upload below, 2 x 2 texels of four bytes. The depth array is
    // the same size, four floats for 2 x 2.
    const uint8_t colour[16] = {};

    // A rectangle texture has level 0 only.
    texture(GL_TEXTURE_RECTANGLE);
    texParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_BASE_LEVEL, 1);
    EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
    texParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_BASE_LEVEL, 0);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    // The target itself is not accepted for mipmap generation, so the error is the one for a bad
    // enum, not the GL_INVALID_OPERATION that an unsuitable format gives further down.
    generateMipmap(GL_TEXTURE_RECTANGLE);
    EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));

    // Every image has fixed sample locations.
    texture(GL_TEXTURE_2D);
    texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, colour);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_FIXED_SAMPLE_LOCATIONS), GL_TRUE);
    // Depth data into colour, colour data into depth.
    texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, depth);
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    // The depth array serves here merely as four readable bytes; the format clashes with the
    // colour image, so its contents do not matter.
    texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, depth);
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    texture(GL_TEXTURE_2D);
    texImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 2, 2, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth);
    ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
    texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, colour);
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    // A packed-float type wants three components.
    texImage2D(GL_TEXTURE_2D, 0, GL_RGB9_E5, 1, 1, 0, GL_RGBA, GL_UNSIGNED_INT_5_9_9_9_REV, colour);
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    texImage2D(GL_TEXTURE_2D, 0, GL_R11F_G11F_B10F, 1, 1, 0, GL_RGBA, GL_UNSIGNED_INT_10F_11F_11F_REV,
               colour);
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));

    // Integer and depth-stencil images have no mipmaps to generate.
    const struct {
      GLenum internalFormat, format, type;
    } unfiltered[] = {
        {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE},
        {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8},
    };
    for (const auto& u : unfiltered) {
      SCOPED_TRACE(u.internalFormat);
      texture(GL_TEXTURE_2D);
      texImage2D(GL_TEXTURE_2D, 0, GLint(u.internalFormat), 2, 2, 0, u.format, u.type, colour);
      // The image must be legal in itself; otherwise the error expected after generateMipmap could
      // stem from the upload.
      ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
      generateMipmap(GL_TEXTURE_2D);
      EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    }

    // Immutable 1D storage.
    texture(GL_TEXTURE_1D);
    GLint immutable = -1;
    getTexParameteriv(GL_TEXTURE_1D, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
    EXPECT_EQ(immutable, GL_FALSE);
    // Eight texels allow four levels: 8, 4, 2 and 1. Three are asked for, so level 2 is the last
    // one and is 8 >> 2 = 2 texels wide.
    texStorage1D(GL_TEXTURE_1D, 3, GL_RGBA8, 8);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    getTexParameteriv(GL_TEXTURE_1D, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
    EXPECT_EQ(immutable, GL_TRUE);
    EXPECT_EQ(levelParameter(GL_TEXTURE_1D, 2, GL_TEXTURE_WIDTH), 2);
    EXPECT_EQ(levelParameter(GL_TEXTURE_1D, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
    texStorage1D(GL_TEXTURE_1D, 1, GL_RGBA8, 8);
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    texStorage1D(GL_TEXTURE_1D, 5, GL_RGBA8, 8);  // more levels than 8 texels have
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));

    // A proxy that cannot be made answers zero.
    const GLint maxSize = integer(GL_MAX_TEXTURE_SIZE);
    // Twice the largest size cannot be made, but a proxy reports that through zeroed level state
    // instead of an error, so both halves are checked: no error, then zero for each queried value.
    texImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA8, maxSize * 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    for (GLenum pname : {GL_TEXTURE_WIDTH, GL_TEXTURE_HEIGHT, GL_TEXTURE_INTERNAL_FORMAT}) {
      EXPECT_EQ(levelParameter(GL_PROXY_TEXTURE_2D, 0, pname), 0) << pname;
    }
  }
}

// ES 2.0: the internal format is the texels' format, the format and type a
// pair of its table, and a sub-image's format its image's.
TEST_F(TextureRulesE2E, EsTwoFormatsAndTypesComeInPairs) {
  ASSERT_NE(makeCurrent(EglApi::ES2), nullptr);
  load();
  auto getString = gl<const GLubyte* (*)(GLenum)>("glGetString");
  ASSERT_TRUE(getString);
  error();
  const uint8_t texels[16] = {};
  // The error column is what glTexImage2D must record for the row. Rows are 1 x 1 images, so the
  // 16 zero bytes above are enough for each type.
  const struct {
    const char* what;
    GLint internalFormat;
    GLenum format, type, error;
  } cases[] = {
      {"RGBA bytes", GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, GL_NO_ERROR},
      {"RGB 565", GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_NO_ERROR},
      {"RGBA 4444", GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, GL_NO_ERROR},
      {"internal format other than the format", GL_RGBA, GL_RGB, GL_UNSIGNED_BYTE, GL_INVALID_OPERATION},
      {"RGB 4444", GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4, GL_INVALID_OPERATION},
      {"luminance 565", GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_SHORT_5_6_5, GL_INVALID_OPERATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    texture(GL_TEXTURE_2D);
    texImage2D(GL_TEXTURE_2D, 0, c.internalFormat, 1, 1, 0, c.format, c.type, texels);
    EXPECT_EQ(error(), c.error);
  }
  const char* extensions = reinterpret_cast<const char*>(getString(GL_EXTENSIONS));
  // The null check comes first because strstr needs a string. The BGRA upload is tried just where
  // the extension is listed, and it too follows the rule that internal format and format are
  // equal.
  if (extensions && strstr(extensions, "GL_EXT_texture_format_BGRA8888")) {
    texture(GL_TEXTURE_2D);
    texImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, 1, 1, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, texels);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  }
  texture(GL_TEXTURE_2D);
  texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  // GL_RGB bytes are a valid pair in themselves, but the image is GL_RGBA. The update after it
  // keeps the format and changes just the type, which may differ from the type the image was
  // uploaded with.
  texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, texels);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, texels);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// GL_COMPRESSED_TEXTURE_FORMATS lists the general-purpose formats: what the
// generic compressed formats choose, never LATC, RGTC or paletted ones.
TEST_F(TextureRulesE2E, CompressedFormatListHoldsWhatTheGenericFormatsChoose) {
  for (EglApi api : kDesktop) {
    SCOPED_TRACE(apiName(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    load();
    auto getIntegerv = gl<void (*)(GLenum, GLint*)>("glGetIntegerv");
    error();
    const GLint n = integer(GL_NUM_COMPRESSED_TEXTURE_FORMATS);
    ASSERT_GE(n, 0);
    // The one extra element keeps data() pointing at real storage even when n is 0. The resize
    // below drops it again, so its -1 is not checked as a format.
    std::vector<GLint> list(size_t(n) + 1, -1);
    getIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, list.data());
    list.resize(size_t(n));
    for (GLint f : list) {
      EXPECT_FALSE(f >= 0x8C70 && f <= 0x8C73) << std::hex << f;  // LATC
      EXPECT_FALSE(f >= 0x8DBB && f <= 0x8DBE) << std::hex << f;  // RGTC
      EXPECT_FALSE(f >= 0x8B90 && f <= 0x8B99) << std::hex << f;  // paletted
    }
    texture(GL_TEXTURE_2D);
    texImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
    // A generic format leaves the choice to the implementation, which may store the image
    // uncompressed. There is then no chosen compressed format to look up in the list.
    if (levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED)) {
      const GLint chosen = levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT);
      EXPECT_NE(std::find(list.begin(), list.end(), chosen), list.end()) << std::hex << chosen;
    }
  }
}

// A compressed format is a format only where an extension that defines it
// is offered: each family's format records GL_INVALID_ENUM exactly in the
// contexts whose extension list lacks all of its rows.
TEST_F(TextureRulesE2E, CompressedFormatsNeedTheirExtension) {
  // Any one of a row's extensions is enough to offer its format. blockBytes is the size of one 4 x
  // 4 block and so the whole image size passed below; glCompressedTexImage2D refuses a size that
  // does not match the image.
  const struct {
    std::vector<const char*> extensions;
    GLenum format;
    GLsizei blockBytes;
  } families[] = {
      {{"GL_EXT_texture_compression_q7tc"}, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16},
      {{"GL_EXT_texture_compression_q7tc", "GL_EXT_texture_compression_dxt1"},
       GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8},
      {{"GL_EXT_texture_compression_latc"}, GL_COMPRESSED_LUMINANCE_LATC1_EXT, 8},
      {{"GL_EXT_texture_compression_rgtc", "GL_ARB_texture_compression_rtgc"},
       GL_COMPRESSED_RED_RGTC1, 8},
      {{"GL_OES_compressed_ETC1_RGB8_texture"}, 0x8D64 /* GL_ETC1_RGB8_OES */, 8},
  };
  auto getString = gl<const GLubyte* (*)(GLenum)>("glGetString");
  auto getStringi = gl<const GLubyte* (*)(GLenum, GLuint)>("glGetStringi");
  auto compressed = gl<void (*)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei,
                                const void*)>("glCompressedTexImage2D");
  // getStringi is left out of this check and asserted in the Core32 branch, the one place that
  // calls it.
  ASSERT_TRUE(getString && compressed);
  int refusals = 0;
  for (EglApi api : kAll) {
    SCOPED_TRACE(apiName(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    load();
    // The context's extensions, one name per entry.
    std::vector<std::string> names;
    // A core profile does not accept GL_EXTENSIONS in glGetString, so the names are fetched there
    // by index. The other contexts answer one string separated by spaces.
    if (api == EglApi::Core32) {
      ASSERT_NE(getStringi, nullptr);
      for (GLint i = 0, n = integer(GL_NUM_EXTENSIONS); i < n; ++i)
        names.emplace_back(reinterpret_cast<const char*>(getStringi(GL_EXTENSIONS, GLuint(i))));
    } else {
      const char* all = reinterpret_cast<const char*>(getString(GL_EXTENSIONS));
      ASSERT_NE(all, nullptr);
      // Each pass takes the text up to the next space and steps over it. For "A  B" the lengths
      // are 1, 0 and 1: the empty piece between the two spaces is skipped, and the last name, with
      // no space after it, runs to the terminator and ends the loop.
      for (const char* p = all; *p;) {
        const char* e = std::strchr(p, ' ');
        const size_t n = e ? size_t(e - p) : std::strlen(p);
        if (n) names.emplace_back(p, n);
        p += n + (e ? 1 : 0);
      }
    }
    error();
    const uint8_t blocks[16] = {};
    for (const auto& f : families) {
      SCOPED_TRACE(testing::Message() << std::hex << f.format);
      // Whole names are compared, not substrings, so a longer extension name that merely contains
      // one of these does not count as offering the format.
      bool offered = false;
      for (const char* x : f.extensions)
        offered = offered || std::find(names.begin(), names.end(), x) != names.end();
      texture(GL_TEXTURE_2D);
      compressed(GL_TEXTURE_2D, 0, f.format, 4, 4, 0, f.blockBytes, blocks);
      const GLenum e = error();
      if (offered) {
        EXPECT_EQ(e, GLenum(GL_NO_ERROR));
      } else {
        EXPECT_EQ(e, GLenum(GL_INVALID_ENUM));
        ++refusals;
      }
    }
  }
  // Without this the test would also pass if each context offered each family, and the
  // GL_INVALID_ENUM branch would have gone untested.
  EXPECT_GT(refusals, 0);  // some context lacks some family
}

// The alpha integer formats, compatibility-only.
TEST_F(TextureRulesE2E, CompatibilityTakesTheAlphaIntegerFormats) {
  ASSERT_NE(makeCurrent(EglApi::Compat), nullptr);
  load();
  error();
  // GL_ALPHA_INTEGER with unsigned bytes reads one byte per texel, so just the first value is used
  // by the 1 x 1 image.
  const uint8_t texel[4] = {255, 0, 0, 0};
  for (GLenum f : {GL_ALPHA8UI_EXT, GL_ALPHA16UI_EXT, GL_ALPHA32UI_EXT, GL_ALPHA8I_EXT, GL_ALPHA16I_EXT,
                   GL_ALPHA32I_EXT}) {
    texture(GL_TEXTURE_2D);
    texImage2D(GL_TEXTURE_2D, 0, GLint(f), 1, 1, 0, GL_ALPHA_INTEGER, GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR)) << f;
    // The sized format has to come back exactly as asked, which shows that the driver did not put
    // another format in its place.
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), GLint(f));
  }
}

}  // namespace
