// Texture images and framebuffer objects through Mesa's loader: texel bytes
// round-trip through glTexImage2D, glTexSubImage2D and glGetTexImage,
// completeness answers come from the device, and framebuffer copies and
// glGenerateMipmap define their levels.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "../support/egl_support.h"
#include "control.h"

namespace {

// Runs texture and framebuffer commands through entry points looked up by name into this table,
// and judges them by the error flag, level queries and texels read back. Each test makes a context
// current, calls loadAll and then clearErrors, in that order, before its first check. The tests
// work on the context's current bindings, which makeFramebuffer also changes, so the order of bind
// calls decides which object a later command reaches. Two tests repeat their steps for a
// compatibility and an ES2 context and load the table again for each.
struct Gl {
  void (*genTextures)(GLsizei, GLuint*);
  void (*bindTexture)(GLenum, GLuint);
  void (*deleteTextures)(GLsizei, const GLuint*);
  void (*texImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
  void (*texSubImage2D)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum,
                        const void*);
  void (*getTexImage)(GLenum, GLint, GLenum, GLenum, void*);
  void (*compressedTexImage2D)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei,
                               const void*);
  void (*texStorage2D)(GLenum, GLsizei, GLenum, GLsizei, GLsizei);
  void (*getTexLevelParameteriv)(GLenum, GLint, GLenum, GLint*);
  void (*getIntegerv)(GLenum, GLint*);
  void (*genFramebuffers)(GLsizei, GLuint*);
  void (*bindFramebuffer)(GLenum, GLuint);
  void (*deleteFramebuffers)(GLsizei, const GLuint*);
  void (*genRenderbuffers)(GLsizei, GLuint*);
  void (*bindRenderbuffer)(GLenum, GLuint);
  void (*deleteRenderbuffers)(GLsizei, const GLuint*);
  void (*renderbufferStorage)(GLenum, GLenum, GLsizei, GLsizei);
  void (*framebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint);
  void (*framebufferRenderbuffer)(GLenum, GLenum, GLenum, GLuint);
  GLenum (*checkFramebufferStatus)(GLenum);
  void (*blitFramebuffer)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                          GLenum);
  void (*copyTexImage2D)(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint);
  void (*generateMipmap)(GLenum);
  void (*pixelTransferf)(GLenum, GLfloat);
  void (*finish)();
  GLenum (*getError)();
  const GLubyte* (*getString)(GLenum);
};

class TextureImageLoader : public qmtest::EglTest {
 protected:
  // The pointer type comes from the member and the name is a plain string, so nothing at compile
  // time ties the two together. ASSERT needs a void function and returns from load alone, so
  // loadAll carries on and reports each missing name.
  template <typename Fn>
  void load(Fn& fn, const char* name) {
    fn = proc<Fn>(name);
    ASSERT_NE(reinterpret_cast<void*>(fn), nullptr) << name;
  }
  void loadAll() {
    load(gl.genTextures, "glGenTextures");
    load(gl.bindTexture, "glBindTexture");
    load(gl.deleteTextures, "glDeleteTextures");
    load(gl.texImage2D, "glTexImage2D");
    load(gl.texSubImage2D, "glTexSubImage2D");
    load(gl.getTexImage, "glGetTexImage");
    load(gl.compressedTexImage2D, "glCompressedTexImage2D");
    load(gl.texStorage2D, "glTexStorage2D");
    load(gl.getTexLevelParameteriv, "glGetTexLevelParameteriv");
    load(gl.getIntegerv, "glGetIntegerv");
    load(gl.genFramebuffers, "glGenFramebuffers");
    load(gl.bindFramebuffer, "glBindFramebuffer");
    load(gl.deleteFramebuffers, "glDeleteFramebuffers");
    load(gl.genRenderbuffers, "glGenRenderbuffers");
    load(gl.bindRenderbuffer, "glBindRenderbuffer");
    load(gl.deleteRenderbuffers, "glDeleteRenderbuffers");
    load(gl.renderbufferStorage, "glRenderbufferStorage");
    load(gl.framebufferTexture2D, "glFramebufferTexture2D");
    load(gl.framebufferRenderbuffer, "glFramebufferRenderbuffer");
    load(gl.checkFramebufferStatus, "glCheckFramebufferStatus");
    load(gl.blitFramebuffer, "glBlitFramebuffer");
    load(gl.copyTexImage2D, "glCopyTexImage2D");
    load(gl.generateMipmap, "glGenerateMipmap");
    load(gl.pixelTransferf, "glPixelTransferf");
    load(gl.finish, "glFinish");
    load(gl.getError, "glGetError");
    load(gl.getString, "glGetString");
  }
  // One glGetError call clears one flag and several may be set, so it repeats until none is left.
  // Otherwise an older error would be blamed on the first command checked.
  void clearErrors() {
    while (gl.getError() != GL_NO_ERROR) {
    }
  }
  // This is a plain substring search, so pass a full name that is not the beginning of another
  // extension's name. A null string counts as not supported.
  bool hasExtension(const char* name) {
    const char* all = reinterpret_cast<const char*>(gl.getString(GL_EXTENSIONS));
    return all && std::strstr(all, name);
  }
  // A query that fails writes nothing, so -1 means an error, while 0 is the real answer for a
  // level that is not defined.
  GLint levelParam(GLenum target, GLint level, GLenum pname) {
    GLint v = -1;
    gl.getTexLevelParameteriv(target, level, pname, &v);
    return v;
  }
  // A 16x16 colour texture and a matching depth renderbuffer on a new
  // framebuffer bound for draw and read.
  void makeFramebuffer(GLuint* fbo, GLuint* colour, GLuint* depth) {
    // The texture, renderbuffer and framebuffer all stay bound on return. Callers that want to
    // work on another texture must bind it first.
    gl.genTextures(1, colour);
    gl.bindTexture(GL_TEXTURE_2D, *colour);
    // The null pointer gives the level its size but no defined texels, so a test that reads them
    // has to upload some first.
    gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.genRenderbuffers(1, depth);
    gl.bindRenderbuffer(GL_RENDERBUFFER, *depth);
    gl.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 16, 16);
    gl.genFramebuffers(1, fbo);
    gl.bindFramebuffer(GL_FRAMEBUFFER, *fbo);
    gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *colour, 0);
    gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, *depth);
  }
  Gl gl{};
};

// Byte i is seed + 7 * i, cut to eight bits: seed 3 gives 3, 10, 17, 24. As 7 is odd, the values
// repeat only after 256 bytes, and neighbouring rows of a 16-texel RGBA image differ.
std::vector<uint8_t> pattern(size_t bytes, uint8_t seed) {
  std::vector<uint8_t> v(bytes);
  for (size_t i = 0; i < bytes; ++i) v[i] = uint8_t(seed + i * 7);
  return v;
}

TEST_F(TextureImageLoader, TexelsRoundTripThroughImageSubImageAndReadBack) {
  for (qmtest::EglApi api : {qmtest::EglApi::Compat, qmtest::EglApi::ES2}) {
    SCOPED_TRACE(int(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    loadAll();
    clearErrors();
    GLuint tex = 0;
    gl.genTextures(1, &tex);
    gl.bindTexture(GL_TEXTURE_2D, tex);
    std::vector<uint8_t> texels = pattern(16 * 16 * 4, 3);
    gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(levelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 16);
    // A 4x3 block at (5, 6).
    std::vector<uint8_t> block = pattern(4 * 3 * 4, 101);
    gl.texSubImage2D(GL_TEXTURE_2D, 0, 5, 6, 4, 3, GL_RGBA, GL_UNSIGNED_BYTE, block.data());
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    gl.finish();
    // Row y of the block lands at byte ((6 + y) * 16 + 5) * 4, which is 404, 468 and 532. Four
    // RGBA texels take 16 bytes, so the default row alignment of 4 adds no padding on upload.
    for (int y = 0; y < 3; ++y)
      std::memcpy(&texels[((6 + y) * 16 + 5) * 4], &block[y * 16], 16);
    std::vector<uint8_t> back(texels.size(), 0xEE);
    gl.getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    // The whole image is compared, so a write outside the 4x3 block fails as well.
    EXPECT_EQ(back, texels);
    gl.deleteTextures(1, &tex);
  }
}

TEST_F(TextureImageLoader, ProxiesCompressedSizesAndStorageLevels) {
  ASSERT_NE(makeCurrent(qmtest::EglApi::Compat), nullptr);
  loadAll();
  clearErrors();
  // A proxy answers by its level's size and records nothing either way.
  gl.texImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA8, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(levelParam(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 64);
  EXPECT_EQ(levelParam(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT), 32);
  GLint maxSize = 0;
  gl.getIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  // A limit of 0 would make the next request zero wide, and its expected width of 0 would then
  // prove nothing.
  ASSERT_GT(maxSize, 0);
  // Twice the limit cannot be supported. A proxy reports that through a width of 0 and leaves the
  // error flag clear.
  gl.texImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA8, 2 * maxSize, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                nullptr);
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(levelParam(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 0);

  GLuint tex[2] = {};
  // Two textures, because glTexStorage2D fixes the layout of the one it succeeds on.
  gl.genTextures(2, tex);
  gl.bindTexture(GL_TEXTURE_2D, tex[0]);
  if (hasExtension("GL_EXT_texture_compression_s3tc")) {
    std::vector<uint8_t> blocks(128, 0x5A);
    // A 16x16 DXT1 level has 4x4 blocks of 8 bytes, 128 in all. One byte less must be refused,
    // since the size has to match exactly.
    gl.compressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 16, 16, 0, 127,
                            blocks.data());
    EXPECT_EQ(gl.getError(), GLenum(GL_INVALID_VALUE));
    gl.compressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 16, 16, 0, 128,
                            blocks.data());
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(levelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 128);
  }

  gl.bindTexture(GL_TEXTURE_2D, tex[1]);
  gl.texStorage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16);
  EXPECT_EQ(gl.getError(), GLenum(GL_INVALID_VALUE));
  gl.texStorage2D(GL_TEXTURE_2D, 6, GL_RGBA8, 16, 16);  // 16x16 has five levels
  EXPECT_EQ(gl.getError(), GLenum(GL_INVALID_OPERATION));
  // This succeeds only if the two refused calls above left the texture without fixed storage.
  gl.texStorage2D(GL_TEXTURE_2D, 5, GL_RGBA8, 16, 16);
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  // Level 4 is 16 >> 4 = 1 texel wide, the last of the five levels.
  EXPECT_EQ(levelParam(GL_TEXTURE_2D, 4, GL_TEXTURE_WIDTH), 1);
  gl.texStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 16, 16);  // immutable already
  EXPECT_EQ(gl.getError(), GLenum(GL_INVALID_OPERATION));
  gl.deleteTextures(2, tex);
}

// Goes from the default framebuffer to an empty one and then to a full one, checking the status at
// each stage, and ends with calls that must fail.
TEST_F(TextureImageLoader, CompletenessComesFromTheDevice) {
  for (qmtest::EglApi api : {qmtest::EglApi::Compat, qmtest::EglApi::ES2}) {
    SCOPED_TRACE(int(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    loadAll();
    clearErrors();
    EXPECT_EQ(gl.checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    GLuint empty = 0;
    gl.genFramebuffers(1, &empty);
    gl.bindFramebuffer(GL_FRAMEBUFFER, empty);
    EXPECT_EQ(gl.checkFramebufferStatus(GL_FRAMEBUFFER),
              GLenum(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT));
    GLuint fbo = 0, colour = 0, depth = 0;
    makeFramebuffer(&fbo, &colour, &depth);
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(gl.checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(gl.checkFramebufferStatus(GL_READ_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // The returned status is ignored here, since a bad target is reported through the error flag.
    gl.checkFramebufferStatus(GL_TEXTURE_2D);
    EXPECT_EQ(gl.getError(), GLenum(GL_INVALID_ENUM));

    // The attachment and blit errors.
    gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + 9, GL_TEXTURE_2D, colour, 0);
    // Reading the flag also clears it. Each failing call therefore needs its own check right after
    // it, or its error would show up at the next one.
    EXPECT_EQ(gl.getError(), GLenum(GL_INVALID_ENUM));
    // The texture was first bound as GL_TEXTURE_2D, which fixes its kind, so a cube face target
    // does not fit it.
    gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X,
                            colour, 0);
    EXPECT_EQ(gl.getError(), GLenum(GL_INVALID_OPERATION));
    // The mask bit is none of the colour, depth and stencil bits, which is an invalid value rather
    // than an invalid operation.
    gl.blitFramebuffer(0, 0, 4, 4, 0, 0, 4, 4, 0x8000, GL_NEAREST);
    EXPECT_EQ(gl.getError(), GLenum(GL_INVALID_VALUE));
    // Depth can only be copied with GL_NEAREST. The two rectangles touch at a corner without
    // overlapping, so the filter is what gets refused.
    gl.blitFramebuffer(0, 0, 4, 4, 4, 4, 8, 8, GL_DEPTH_BUFFER_BIT, GL_LINEAR);
    EXPECT_EQ(gl.getError(), GLenum(GL_INVALID_OPERATION));
    // Framebuffer 0 has no attachment points for textures, so the same call that works on fbo must
    // fail here.
    gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    EXPECT_EQ(gl.getError(), GLenum(GL_INVALID_OPERATION));
    gl.deleteFramebuffers(1, &fbo);
    gl.deleteFramebuffers(1, &empty);
    gl.deleteRenderbuffers(1, &depth);
    gl.deleteTextures(1, &colour);
  }
}

TEST_F(TextureImageLoader, FramebufferCopiesAndMipmapsDefineLevels) {
  ASSERT_NE(makeCurrent(qmtest::EglApi::Compat), nullptr);
  loadAll();
  clearErrors();
  GLuint fbo = 0, colour = 0, depth = 0;
  makeFramebuffer(&fbo, &colour, &depth);
  // Copying from an incomplete framebuffer is an error, so nothing below would mean anything
  // without this.
  ASSERT_EQ(gl.checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  GLuint target[2] = {};
  gl.genTextures(2, target);

  // The GPU copy leaves its submission in the stand-in, which carries it
  // out: the level holds the framebuffer's texels.
  const std::vector<uint8_t> texels = pattern(16 * 16 * 4, 61);
  // The upload comes after the attachment. The framebuffer refers to the texture itself, so it
  // sees these texels without being attached again.
  gl.bindTexture(GL_TEXTURE_2D, colour);
  gl.texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  // glCopyTexImage2D redefines the bound texture. With colour still bound it would replace the
  // very image it reads from.
  gl.bindTexture(GL_TEXTURE_2D, target[0]);
  gl.finish();
  // The baseline is taken after glFinish, so that work submitted for the upload is not counted as
  // the copy's.
  const int submitted = qmStandinSubmissionCount();
  gl.copyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 3, 8, 8, 0);
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  gl.finish();
  EXPECT_GT(qmStandinSubmissionCount(), submitted);
  EXPECT_EQ(levelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 8);
  std::vector<uint8_t> copied(8 * 8 * 4, 0xEE), want;
  // Builds the expected 8x8 region from its source at (2, 3). Its first row covers bytes 200 to
  // 231 of the pattern, texels 2 to 9 of row 3.
  for (int y = 0; y < 8; ++y)
    want.insert(want.end(), texels.begin() + ((3 + y) * 16 + 2) * 4,
                texels.begin() + ((3 + y) * 16 + 10) * 4);
  gl.getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, copied.data());
  EXPECT_EQ(copied, want);

  // A pixel transfer the device cannot apply: the CPU copy defines the level.
  gl.bindTexture(GL_TEXTURE_2D, target[1]);
  gl.pixelTransferf(GL_RED_SCALE, 0.5f);
  gl.copyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 4, 2, 0);
  // The scale is context state and would affect later pixel transfers, so it goes back to 1. The
  // error check below then covers all three calls.
  gl.pixelTransferf(GL_RED_SCALE, 1.0f);
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(levelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 4);
  EXPECT_EQ(levelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT), 2);

  // Mipmaps of the 16x16 colour texture, down to 1x1.
  gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.bindTexture(GL_TEXTURE_2D, colour);
  gl.generateMipmap(GL_TEXTURE_2D);
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  for (int level = 1; level <= 4; ++level) {
    // Each level halves the one before: 8, 4, 2, 1. The base is square, so the height follows the
    // same formula.
    EXPECT_EQ(levelParam(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH), 16 >> level) << level;
    EXPECT_EQ(levelParam(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT), 16 >> level) << level;
  }
  // Generation must stop at 1x1, so level 5 stays undefined and reports 0.
  EXPECT_EQ(levelParam(GL_TEXTURE_2D, 5, GL_TEXTURE_WIDTH), 0);
  gl.generateMipmap(GL_TEXTURE_2D_ARRAY + 1000);
  EXPECT_EQ(gl.getError(), GLenum(GL_INVALID_ENUM));

  gl.deleteFramebuffers(1, &fbo);
  gl.deleteRenderbuffers(1, &depth);
  gl.deleteTextures(1, &colour);
  gl.deleteTextures(2, target);
}

}  // namespace
