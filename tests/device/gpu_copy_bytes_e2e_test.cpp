// Bytes that the driver moves with the GPU's copy paths, through Mesa's
// loader: every level of mipmapped RGBA8, RGB565 and compressed textures
// uploaded with glTexImage2D, moved into video memory by a draw and changed
// with glTexSubImage2D comes back through glGetTexImage, as do textures of
// seeded random sizes, formats and sub-images, and the faces and slices of
// cube maps, arrays and volumes; a rectangle of a framebuffer object's
// texture copied into a second texture with glCopyTexSubImage2D lands
// there, as do rectangles copied into every level of a mip chain, and
// glReadPixels of a 5-6-5 one gives its texels (the read-back of an RGBA8
// texture, a read into a pixel-pack buffer and the clear of a framebuffer
// are draws, which the stand-in does not execute: their commands must
// decode cleanly); a vertex buffer rewritten after a draw
// maps with its new bytes, and a flush-explicit mapping keeps what it did
// not flush; seeded random sub-data writes and copies of any offset and
// size read back as a reference says. Each with linear and tiled storage,
// and with the CPU-only blit option, which must give the same bytes.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "device/hwcontext.h"
#include "driver/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"

namespace {

using qmtest::EglApi;

struct Gl {
  void (*genTextures)(GLsizei, GLuint*);
  void (*deleteTextures)(GLsizei, const GLuint*);
  void (*bindTexture)(GLenum, GLuint);
  void (*texImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
  void (*texSubImage2D)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*);
  void (*compressedTexImage2D)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*);
  void (*getTexImage)(GLenum, GLint, GLenum, GLenum, void*);
  void (*getCompressedTexImage)(GLenum, GLint, void*);
  void (*texParameteri)(GLenum, GLenum, GLint);
  void (*pixelStorei)(GLenum, GLint);
  void (*genFramebuffers)(GLsizei, GLuint*);
  void (*deleteFramebuffers)(GLsizei, const GLuint*);
  void (*bindFramebuffer)(GLenum, GLuint);
  void (*framebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint);
  GLenum (*checkFramebufferStatus)(GLenum);
  void (*readPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
  void (*copyTexSubImage2D)(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei);
  void (*genBuffers)(GLsizei, GLuint*);
  void (*deleteBuffers)(GLsizei, const GLuint*);
  void (*bindBuffer)(GLenum, GLuint);
  void (*bufferData)(GLenum, GLsizeiptr, const void*, GLenum);
  void (*bufferSubData)(GLenum, GLintptr, GLsizeiptr, const void*);
  void* (*mapBufferRange)(GLenum, GLintptr, GLsizeiptr, GLbitfield);
  void (*flushMappedBufferRange)(GLenum, GLintptr, GLsizeiptr);
  GLboolean (*unmapBuffer)(GLenum);
  void (*getBufferSubData)(GLenum, GLintptr, GLsizeiptr, void*);
  void (*copyBufferSubData)(GLenum, GLenum, GLintptr, GLintptr, GLsizeiptr);
  void (*vertexAttribPointer)(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*);
  void (*enableVertexAttribArray)(GLuint);
  void (*drawArrays)(GLenum, GLint, GLsizei);
  void (*clearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
  void (*clear)(GLbitfield);
  void (*finish)();
  GLenum (*getError)();
  void (*enable)(GLenum);
  void (*disable)(GLenum);
  void (*begin)(GLenum);
  void (*end)();
  void (*vertex2f)(GLfloat, GLfloat);
};

template <typename Fn>
void load(Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(eglGetProcAddress(name));
}

Gl loadGl() {
  Gl g{};
  load(g.genTextures, "glGenTextures");
  load(g.deleteTextures, "glDeleteTextures");
  load(g.bindTexture, "glBindTexture");
  load(g.texImage2D, "glTexImage2D");
  load(g.texSubImage2D, "glTexSubImage2D");
  load(g.compressedTexImage2D, "glCompressedTexImage2D");
  load(g.getTexImage, "glGetTexImage");
  load(g.getCompressedTexImage, "glGetCompressedTexImage");
  load(g.texParameteri, "glTexParameteri");
  load(g.pixelStorei, "glPixelStorei");
  load(g.genFramebuffers, "glGenFramebuffers");
  load(g.deleteFramebuffers, "glDeleteFramebuffers");
  load(g.bindFramebuffer, "glBindFramebuffer");
  load(g.framebufferTexture2D, "glFramebufferTexture2D");
  load(g.checkFramebufferStatus, "glCheckFramebufferStatus");
  load(g.readPixels, "glReadPixels");
  load(g.copyTexSubImage2D, "glCopyTexSubImage2D");
  load(g.genBuffers, "glGenBuffers");
  load(g.deleteBuffers, "glDeleteBuffers");
  load(g.bindBuffer, "glBindBuffer");
  load(g.bufferData, "glBufferData");
  load(g.bufferSubData, "glBufferSubData");
  load(g.mapBufferRange, "glMapBufferRange");
  load(g.flushMappedBufferRange, "glFlushMappedBufferRange");
  load(g.unmapBuffer, "glUnmapBuffer");
  load(g.getBufferSubData, "glGetBufferSubData");
  load(g.copyBufferSubData, "glCopyBufferSubData");
  load(g.vertexAttribPointer, "glVertexAttribPointer");
  load(g.enableVertexAttribArray, "glEnableVertexAttribArray");
  load(g.drawArrays, "glDrawArrays");
  load(g.clearColor, "glClearColor");
  load(g.clear, "glClear");
  load(g.finish, "glFinish");
  load(g.getError, "glGetError");
  load(g.enable, "glEnable");
  load(g.disable, "glDisable");
  load(g.begin, "glBegin");
  load(g.end, "glEnd");
  load(g.vertex2f, "glVertex2f");
  return g;
}

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed * 31 + i * 7 + i / 253);
  return v;
}

// Where the first difference lies, for the failure message.
std::string firstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  if (got.size() != want.size()) return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      return "byte " + std::to_string(i) + ": " + std::to_string(got[i]) + " not " + std::to_string(want[i]);
  return "";
}

struct Storage {
  EglApi api;
  bool tiled;
  bool cpuOnly;
};

std::string storageName(const ::testing::TestParamInfo<Storage>& info) {
  return std::string(info.param.api == EglApi::ES2 ? "es2" : "desktop") +
         (info.param.tiled ? "_tiled" : "_linear") + (info.param.cpuOnly ? "_cpu" : "_gpu");
}

class GpuCopyBytes : public qmtest::EglTest, public ::testing::WithParamInterface<Storage> {
 protected:
  void SetUp() override {
    EglTest::SetUp();
    gc = makeCurrent(GetParam().api);
    ASSERT_NE(gc, nullptr);
    gl = loadGl();
    HwContext* hwc = __glQ7ExcHwContext(gc);
    ASSERT_NE(hwc, nullptr);
    device = &hwc->head.device;
    savedNoTiling = device->hw.noTiling;
    savedCpuBlt = device->options.Q7GDW_UseCPUBlt;
    device->hw.noTiling = GetParam().tiled ? 0 : 1;
    device->options.Q7GDW_UseCPUBlt = GetParam().cpuOnly ? 1 : 0;
    while (gl.getError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override {
    if (device) {
      device->hw.noTiling = savedNoTiling;
      device->options.Q7GDW_UseCPUBlt = savedCpuBlt;
    }
    EglTest::TearDown();
  }
  bool desktop() const { return GetParam().api != EglApi::ES2; }
  // A point drawn with the texture: its levels move into video memory and
  // their CPU copies go, so what is read afterwards comes from the GPU.
  void drawWith(GLuint tex) {
    gl.bindTexture(GL_TEXTURE_2D, tex);
    gl.enable(GL_TEXTURE_2D);
    gl.begin(GL_POINTS);
    gl.vertex2f(0.0f, 0.0f);
    gl.end();
    gl.disable(GL_TEXTURE_2D);
    gl.finish();
  }

  GLContext* gc = nullptr;
  HwDevice* device = nullptr;
  uint32_t savedNoTiling = 0, savedCpuBlt = 0;
  Gl gl{};
};

// Every level of a 32 x 16 mip chain, then a sub-image in levels 0 and 1.
TEST_P(GpuCopyBytes, EveryLevelOfATextureComesBack) {
  struct Format {
    const char* name;
    GLenum internal, format, type;
    uint32_t bytes;  // per texel
  } formats[] = {
      {"RGBA8", GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 4},
      {"RGB565", GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},  // stored as 5-6-5
      {"RGB8", GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 3},
  };
  gl.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.pixelStorei(GL_PACK_ALIGNMENT, 1);
  for (const Format& f : formats) {
    SCOPED_TRACE(f.name);
    GLuint tex = 0;
    gl.genTextures(1, &tex);
    gl.bindTexture(GL_TEXTURE_2D, tex);
    std::vector<std::vector<uint8_t>> levels;
    for (uint32_t level = 0, w = 32, h = 16; ; ++level, w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
      levels.push_back(pattern(size_t(w) * h * f.bytes, level + 1));
      // ES 2 takes the format as the internal format.
      const GLenum internal = desktop() ? f.internal : f.format;
      gl.texImage2D(GL_TEXTURE_2D, GLint(level), GLint(internal), GLsizei(w), GLsizei(h), 0,
                    f.format, f.type, levels.back().data());
      if (w == 1 && h == 1) break;
    }
    ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    if (desktop()) drawWith(tex);
    // A 5 x 3 block at (7, 2) of level 0 and a 3 x 2 block at (1, 1) of level 1.
    struct Block {
      uint32_t level, x, y, w, h, levelWidth;
    } blocks[] = {{0, 7, 2, 5, 3, 32}, {1, 1, 1, 3, 2, 16}};
    for (const Block& b : blocks) {
      const std::vector<uint8_t> data = pattern(size_t(b.w) * b.h * f.bytes, 77 + b.level);
      gl.texSubImage2D(GL_TEXTURE_2D, GLint(b.level), GLint(b.x), GLint(b.y), GLsizei(b.w),
                       GLsizei(b.h), f.format, f.type, data.data());
      for (uint32_t r = 0; r < b.h; ++r)
        memcpy(&levels[b.level][((b.y + r) * b.levelWidth + b.x) * f.bytes], &data[r * b.w * f.bytes],
               b.w * f.bytes);
    }
    ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    if (desktop()) {
      for (uint32_t level = 0; level < levels.size(); ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        std::vector<uint8_t> back(levels[level].size(), 0xEE);
        gl.getTexImage(GL_TEXTURE_2D, GLint(level), f.format, f.type, back.data());
        EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(firstDifference(back, levels[level]), "");
      }
    }
    gl.deleteTextures(1, &tex);
  }
}

TEST_P(GpuCopyBytes, ACompressedTextureComesBack) {
  if (!desktop()) GTEST_SKIP() << "glGetCompressedTexImage is a desktop command";
  GLuint tex = 0;
  gl.genTextures(1, &tex);
  gl.bindTexture(GL_TEXTURE_2D, tex);
  std::vector<std::vector<uint8_t>> levels;
  // Every level down to 1 x 1: a DXT1 image's storage on this GPU is
  // uncompressed, and the blocks must come back from the image's own copy
  // (a 1 x 1 level's storage texel holds only half a block).
  for (uint32_t level = 0, w = 32, h = 16; w >= 1; ++level, w /= 2, h = h > 1 ? h / 2 : 1) {
    const uint32_t bytes = ((w + 3) / 4) * ((h + 3) / 4) * 8;  // DXT1: 8 bytes per 4 x 4 block
    levels.push_back(pattern(bytes, 40 + level));
    gl.compressedTexImage2D(GL_TEXTURE_2D, GLint(level), GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
                            GLsizei(w), GLsizei(h), 0, GLsizei(bytes), levels.back().data());
  }
  const GLenum error = gl.getError();
  if (error == GL_INVALID_ENUM) GTEST_SKIP() << "no S3TC";
  ASSERT_EQ(error, GLenum(GL_NO_ERROR));
  drawWith(tex);
  for (uint32_t level = 0; level < levels.size(); ++level) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    std::vector<uint8_t> back(levels[level].size(), 0xEE);
    gl.getCompressedTexImage(GL_TEXTURE_2D, GLint(level), back.data());
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(firstDifference(back, levels[level]), "");
  }
  gl.deleteTextures(1, &tex);
}

// An RGBA8 texture attached to a framebuffer object: read with glReadPixels
// (staged as BGRA8, a converting draw the stand-in does not execute) and
// copied into a second texture with glCopyTexSubImage2D.
TEST_P(GpuCopyBytes, FramebufferReadsAndCopies) {
  gl.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.pixelStorei(GL_PACK_ALIGNMENT, 1);
  const std::vector<uint8_t> texels = pattern(16 * 16 * 4, 9);
  GLuint tex[2] = {};
  gl.genTextures(2, tex);
  gl.bindTexture(GL_TEXTURE_2D, tex[0]);
  gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  gl.bindTexture(GL_TEXTURE_2D, tex[1]);
  const std::vector<uint8_t> second = pattern(16 * 16 * 4, 200);
  gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, second.data());
  ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));

  GLuint fbo = 0;
  gl.genFramebuffers(1, &fbo);
  gl.bindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex[0], 0);
  ASSERT_EQ(gl.checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  std::vector<uint8_t> read(texels.size(), 0xEE);
  gl.finish();
  const int before = qmStandinSubmissionCount();
  gl.readPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  // The read-back of a texture is a draw with the blit template, which the
  // stand-in does not execute: its commands decode without unknown words.
  const std::vector<CsPacket> readBack = csDecodeAll(before);
  EXPECT_TRUE(csFind<CsUnknown>(readBack).empty()) << csDump(readBack);
  EXPECT_TRUE(csFind<CsMalformed>(readBack).empty()) << csDump(readBack);
  EXPECT_FALSE(csFind<CsBlitData>(readBack).empty()) << csDump(readBack);

  // A 6 x 5 rectangle at (3, 4) of the framebuffer into (8, 9) of the second
  // texture.
  gl.copyTexSubImage2D(GL_TEXTURE_2D, 0, 8, 9, 3, 4, 6, 5);
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> want = second;
  for (uint32_t r = 0; r < 5; ++r)
    memcpy(&want[((9 + r) * 16 + 8) * 4], &texels[((4 + r) * 16 + 3) * 4], 6 * 4);

  if (desktop()) {
    gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
    std::vector<uint8_t> back(want.size(), 0xEE);
    gl.getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(firstDifference(back, want), "") << "glCopyTexSubImage2D";
  }

  // A clear of the framebuffer's texture is no work of the copy engines
  // (the stand-in leaves it undone); its commands decode without unknown
  // words.
  gl.bindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.finish();
  const int cleared = qmStandinSubmissionCount();
  gl.clearColor(1.0f, 0.0f, 0.0f, 1.0f);
  gl.clear(GL_COLOR_BUFFER_BIT);
  gl.finish();
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  const std::vector<CsPacket> clearPackets = csDecodeAll(cleared);
  EXPECT_TRUE(csFind<CsUnknown>(clearPackets).empty()) << csDump(clearPackets);
  gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.deleteFramebuffers(1, &fbo);
  gl.deleteTextures(2, tex);
}

// glReadPixels from a 5-6-5 texture of a framebuffer object: the GPU copies
// the surface into host memory (the copy engine through a shadow, or the CPU
// under the CPU-only option) and the read gives the texels back; ES 2 keeps
// GL_RGB in eight bits a channel, so there each channel may lose one step to
// the truncating 5-6-5 packing. Into a pixel-pack buffer the read is a draw
// of the transfer program, which must decode cleanly and leave a buffer that
// maps.
TEST_P(GpuCopyBytes, ReadPixelsOfAFramebufferTexture) {
  gl.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.pixelStorei(GL_PACK_ALIGNMENT, 1);
  const std::vector<uint8_t> texels = pattern(16 * 8 * 2, 21);
  GLuint tex = 0;
  gl.genTextures(1, &tex);
  gl.bindTexture(GL_TEXTURE_2D, tex);
  gl.texImage2D(GL_TEXTURE_2D, 0, desktop() ? GL_RGB5 : GL_RGB, 16, 8, 0, GL_RGB,
                GL_UNSIGNED_SHORT_5_6_5, texels.data());
  GLuint fbo = 0;
  gl.genFramebuffers(1, &fbo);
  gl.bindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  ASSERT_EQ(gl.checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));

  gl.finish();
  int before = qmStandinSubmissionCount();
  std::vector<uint8_t> read(texels.size(), 0xEE);
  gl.readPixels(0, 0, 16, 8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, read.data());
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(csProblems(csDecodeAll(before)), "");
  if (desktop()) {
    EXPECT_EQ(firstDifference(read, texels), "");
  } else {
    int wrong = 0;
    for (size_t i = 0; i < texels.size(); i += 2) {
      const uint32_t got = read[i] | read[i + 1] << 8, want = texels[i] | texels[i + 1] << 8;
      for (const uint32_t shift : {0u, 5u, 11u}) {
        const uint32_t mask = shift == 5 ? 63u : 31u;
        const int g = int((got >> shift) & mask), w = int((want >> shift) & mask);
        if ((g > w || g < w - 1) && wrong++ < 4)
          ADD_FAILURE() << "pixel " << i / 2 << " field at " << shift << ": " << g << " not " << w;
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  if (desktop()) {
    GLuint pack = 0;
    gl.genBuffers(1, &pack);
    gl.bindBuffer(GL_PIXEL_PACK_BUFFER, pack);
    gl.bufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(texels.size()), nullptr, GL_STREAM_READ);
    gl.finish();
    before = qmStandinSubmissionCount();
    gl.readPixels(0, 0, 16, 8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, nullptr);
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    gl.finish();
    const std::vector<CsPacket> packets = csDecodeAll(before);
    EXPECT_EQ(csProblems(packets), "") << csDump(packets);
    EXPECT_FALSE(csFind<CsBlitData>(packets).empty()) << csDump(packets);
    const void* p = gl.mapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(texels.size()), GL_MAP_READ_BIT);
    EXPECT_NE(p, nullptr);
    if (p) {
      EXPECT_EQ(gl.unmapBuffer(GL_PIXEL_PACK_BUFFER), GLboolean(GL_TRUE));
    }
    gl.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    gl.deleteBuffers(1, &pack);
  }
  gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.deleteFramebuffers(1, &fbo);
  gl.deleteTextures(1, &tex);
}

// A vertex buffer that a draw has used is rewritten with glBufferSubData
// and mapped: the mapping shows the new bytes.
TEST_P(GpuCopyBytes, ABufferRewrittenAfterADrawMapsWithItsNewBytes) {
  GLuint buffer = 0;
  gl.genBuffers(1, &buffer);
  gl.bindBuffer(GL_ARRAY_BUFFER, buffer);
  std::vector<uint8_t> bytes = pattern(3 * 16, 5);
  gl.bufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes.size()), bytes.data(), GL_DYNAMIC_DRAW);
  gl.vertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
  gl.enableVertexAttribArray(0);
  gl.drawArrays(GL_POINTS, 0, 3);
  const std::vector<uint8_t> patch = pattern(20, 99);
  gl.bufferSubData(GL_ARRAY_BUFFER, 12, 20, patch.data());
  memcpy(bytes.data() + 12, patch.data(), 20);
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  const auto* p = static_cast<const uint8_t*>(
      gl.mapBufferRange(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes.size()), GL_MAP_READ_BIT));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(firstDifference(std::vector<uint8_t>(p, p + bytes.size()), bytes), "");
  gl.unmapBuffer(GL_ARRAY_BUFFER);

  // A flush-explicit mapping keeps the bytes it did not write and flush.
  auto* w = static_cast<uint8_t*>(gl.mapBufferRange(
      GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes.size()), GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT));
  ASSERT_NE(w, nullptr);
  memset(w + 8, 0x44, 4);
  gl.flushMappedBufferRange(GL_ARRAY_BUFFER, 8, 4);
  memset(bytes.data() + 8, 0x44, 4);
  EXPECT_EQ(gl.unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
  std::vector<uint8_t> got(bytes.size());
  if (desktop()) {
    gl.getBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(got.size()), got.data());
  } else {
    p = static_cast<const uint8_t*>(
        gl.mapBufferRange(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes.size()), GL_MAP_READ_BIT));
    ASSERT_NE(p, nullptr);
    memcpy(got.data(), p, got.size());
    gl.unmapBuffer(GL_ARRAY_BUFFER);
  }
  EXPECT_EQ(firstDifference(got, bytes), "");
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  gl.deleteBuffers(1, &buffer);
}

// Seeded random texture sizes, formats and sub-images.
TEST_P(GpuCopyBytes, RandomTexturesComeBack) {
  if (!desktop()) GTEST_SKIP() << "glGetTexImage is a desktop command";
  struct Format {
    GLenum internal, format, type;
    uint32_t bytes;
  } formats[] = {
      {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
      {GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
      {GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1},
      {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8},
      {GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT, 16},
  };
  gl.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.pixelStorei(GL_PACK_ALIGNMENT, 1);
  std::mt19937 rng(7979);
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  for (int round = 0; round < 40; ++round) {
    const Format& f = formats[pick(5)];
    const uint32_t w = 1 + pick(pick(2) ? 40 : 300), h = 1 + pick(pick(2) ? 40 : 200);
    SCOPED_TRACE(testing::Message() << "round " << round << " " << w << "x" << h << " bytes " << f.bytes);
    GLuint tex = 0;
    gl.genTextures(1, &tex);
    gl.bindTexture(GL_TEXTURE_2D, tex);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    std::vector<uint8_t> want = pattern(size_t(w) * h * f.bytes, round);
    if (f.type == GL_FLOAT) for (size_t i = 0; i < want.size(); i += 4) want[i + 3] = 0x3f;
    gl.texImage2D(GL_TEXTURE_2D, 0, GLint(f.internal), GLsizei(w), GLsizei(h), 0, f.format, f.type, want.data());
    drawWith(tex);
    for (int k = 0; k < 3; ++k) {
      const uint32_t sw = 1 + pick(w), sh = 1 + pick(h);
      const uint32_t sx = pick(w - sw + 1), sy = pick(h - sh + 1);
      std::vector<uint8_t> data = pattern(size_t(sw) * sh * f.bytes, 500 + round * 3 + k);
      if (f.type == GL_FLOAT) for (size_t i = 0; i < data.size(); i += 4) data[i + 3] = 0x3f;
      gl.texSubImage2D(GL_TEXTURE_2D, 0, GLint(sx), GLint(sy), GLsizei(sw), GLsizei(sh), f.format, f.type, data.data());
      for (uint32_t r = 0; r < sh; ++r)
        memcpy(&want[((sy + r) * size_t(w) + sx) * f.bytes], &data[size_t(r) * sw * f.bytes], size_t(sw) * f.bytes);
    }
    ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> back(want.size(), 0xEE);
    gl.getTexImage(GL_TEXTURE_2D, 0, f.format, f.type, back.data());
    EXPECT_EQ(firstDifference(back, want), "");
    gl.deleteTextures(1, &tex);
  }
}

// The faces of a cube map, the slices of an array and of a volume: each
// moves into video memory (by a draw, or by the sub-image of an array that
// no fixed-function draw samples), takes a sub-image in face or slice 2 and
// comes back whole.
TEST_P(GpuCopyBytes, FacesAndSlicesComeBack) {
  if (!desktop()) GTEST_SKIP() << "glGetTexImage is a desktop command";
  using TexImage3D = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum,
                              GLenum, const void*);
  using TexSubImage3D = void (*)(GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei,
                                 GLenum, GLenum, const void*);
  const auto texImage3D = reinterpret_cast<TexImage3D>(eglGetProcAddress("glTexImage3D"));
  const auto texSubImage3D = reinterpret_cast<TexSubImage3D>(eglGetProcAddress("glTexSubImage3D"));
  ASSERT_TRUE(texImage3D && texSubImage3D);
  gl.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.pixelStorei(GL_PACK_ALIGNMENT, 1);
  constexpr uint32_t w = 24, h = 24;
  constexpr size_t kImage = size_t(w) * h * 4;
  for (const GLenum target : {GLenum(GL_TEXTURE_CUBE_MAP), GLenum(GL_TEXTURE_2D_ARRAY), GLenum(GL_TEXTURE_3D)}) {
    SCOPED_TRACE(testing::Message() << "target 0x" << std::hex << target);
    const bool cube = target == GL_TEXTURE_CUBE_MAP;
    const uint32_t layers = cube ? 6 : 5;
    GLuint tex = 0;
    gl.genTextures(1, &tex);
    gl.bindTexture(target, tex);
    gl.texParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    std::vector<uint8_t> want = pattern(kImage * layers, 3);
    if (cube) {
      for (uint32_t f = 0; f < 6; ++f)
        gl.texImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA8, w, h, 0, GL_RGBA,
                      GL_UNSIGNED_BYTE, &want[f * kImage]);
    } else {
      texImage3D(target, 0, GL_RGBA8, w, h, GLsizei(layers), 0, GL_RGBA, GL_UNSIGNED_BYTE, want.data());
    }
    if (target != GL_TEXTURE_2D_ARRAY) {
      gl.enable(target);
      gl.begin(GL_POINTS);
      gl.vertex2f(0.0f, 0.0f);
      gl.end();
      gl.disable(target);
      gl.finish();
    }
    // A 5 x 4 block at (3, 7) of face or slice 2.
    const std::vector<uint8_t> sub = pattern(5 * 4 * 4, 77);
    if (cube)
      gl.texSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + 2, 0, 3, 7, 5, 4, GL_RGBA, GL_UNSIGNED_BYTE, sub.data());
    else
      texSubImage3D(target, 0, 3, 7, 2, 5, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, sub.data());
    for (uint32_t r = 0; r < 4; ++r) memcpy(&want[2 * kImage + ((7 + r) * w + 3) * 4], &sub[r * 5 * 4], 20);
    ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> back(want.size(), 0xEE);
    if (cube) {
      for (uint32_t f = 0; f < 6; ++f)
        gl.getTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA, GL_UNSIGNED_BYTE, &back[f * kImage]);
    } else {
      gl.getTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    }
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(firstDifference(back, want), "");
    gl.deleteTextures(1, &tex);
  }
}

// glCopyTexSubImage2D of a seeded random rectangle of a 5-6-5 framebuffer
// texture into every level of a second texture's mip chain, down to the
// levels smaller than a tile.
TEST_P(GpuCopyBytes, CopiesIntoEveryLevelLand) {
  if (!desktop()) GTEST_SKIP() << "glGetTexImage is a desktop command";
  gl.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.pixelStorei(GL_PACK_ALIGNMENT, 1);
  const uint32_t W = 200, H = 90;
  const std::vector<uint8_t> src = pattern(W * H * 2, 5);
  GLuint tex[2] = {};
  gl.genTextures(2, tex);
  gl.bindTexture(GL_TEXTURE_2D, tex[0]);
  gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGB5, W, H, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
                src.data());
  GLuint fbo = 0;
  gl.genFramebuffers(1, &fbo);
  gl.bindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex[0], 0);
  ASSERT_EQ(gl.checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  gl.bindTexture(GL_TEXTURE_2D, tex[1]);
  std::vector<std::vector<uint8_t>> levels;
  for (uint32_t level = 0, w = 128, h = 64;; ++level, w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
    levels.push_back(pattern(size_t(w) * h * 2, 100 + level));
    gl.texImage2D(GL_TEXTURE_2D, GLint(level), GL_RGB5, GLsizei(w), GLsizei(h), 0, GL_RGB,
                  GL_UNSIGNED_SHORT_5_6_5, levels.back().data());
    if (w == 1 && h == 1) break;
  }
  std::mt19937 rng(3);
  for (uint32_t level = 0; level < levels.size(); ++level) {
    const uint32_t w = std::max(128u >> level, 1u), h = std::max(64u >> level, 1u);
    const uint32_t cw = 1 + rng() % w, ch = 1 + rng() % h;
    const uint32_t dx = rng() % (w - cw + 1), dy = rng() % (h - ch + 1);
    const uint32_t sx = rng() % (W - cw), sy = rng() % (H - ch);
    gl.copyTexSubImage2D(GL_TEXTURE_2D, GLint(level), GLint(dx), GLint(dy), GLint(sx), GLint(sy),
                         GLsizei(cw), GLsizei(ch));
    for (uint32_t r = 0; r < ch; ++r)
      memcpy(&levels[level][((dy + r) * w + dx) * 2], &src[((sy + r) * W + sx) * 2], cw * 2);
  }
  ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
  for (uint32_t level = 0; level < levels.size(); ++level) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    std::vector<uint8_t> back(levels[level].size(), 0xEE);
    gl.getTexImage(GL_TEXTURE_2D, GLint(level), GL_RGB, GL_UNSIGNED_SHORT_5_6_5, back.data());
    EXPECT_EQ(firstDifference(back, levels[level]), "");
  }
  gl.deleteFramebuffers(1, &fbo);
  gl.deleteTextures(2, tex);
}

// Seeded random sub-data writes and copies between two buffers and within
// one, at any byte offset and of sizes from one byte to beyond the inline
// and row limits, against a reference kept here.
TEST_P(GpuCopyBytes, RandomBufferWritesAndCopiesMatchAReference) {
  constexpr uint32_t kBytes = 96 * 1024;
  GLuint names[2] = {};
  gl.genBuffers(2, names);
  std::vector<uint8_t> want[2];
  const GLenum points[2] = {GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER};
  for (int i = 0; i < 2; ++i) {
    want[i] = pattern(kBytes, 11 + i);
    gl.bindBuffer(points[i], names[i]);
    gl.bufferData(points[i], kBytes, want[i].data(), GL_DYNAMIC_DRAW);
  }
  ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  std::mt19937 rng(79);
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  auto size = [&]() {
    const uint32_t sizes[] = {1, 3, 4, 7, 64, 255, 4096, 8200, 20000, 70000};
    return pick(3) ? pick(300) + 1 : sizes[pick(10)];
  };
  for (int step = 0; step < 150; ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    const int dst = int(pick(2));
    if (pick(3) == 0) {
      const uint32_t n = std::min(size(), kBytes);
      const uint32_t at = pick(kBytes - n + 1);
      const std::vector<uint8_t> data = pattern(n, 1000 + step);
      gl.bufferSubData(points[dst], at, n, data.data());
      memcpy(want[dst].data() + at, data.data(), n);
    } else {
      const int src = int(pick(2));
      const uint32_t n = std::min(size(), kBytes / 2);
      uint32_t from = pick(kBytes - n + 1), to = pick(kBytes - n + 1);
      if (src == dst && (from < to + n && to < from + n)) {
        // Overlapping ranges of one buffer: refused, nothing changes.
        gl.copyBufferSubData(points[src], points[dst], from, to, n);
        EXPECT_EQ(gl.getError(), GLenum(GL_INVALID_VALUE));
        continue;
      }
      gl.copyBufferSubData(points[src], points[dst], from, to, n);
      memmove(want[dst].data() + to, want[src].data() + from, n);
    }
    ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    if (step % 10 == 9) {
      for (int i = 0; i < 2; ++i) {
        std::vector<uint8_t> got(kBytes, 0xEE);
        if (desktop()) {
          gl.getBufferSubData(points[i], 0, kBytes, got.data());
        } else {
          const auto* p = static_cast<const uint8_t*>(
              gl.mapBufferRange(points[i], 0, kBytes, GL_MAP_READ_BIT));
          ASSERT_NE(p, nullptr);
          memcpy(got.data(), p, kBytes);
          gl.unmapBuffer(points[i]);
        }
        ASSERT_EQ(firstDifference(got, want[i]), "") << "buffer " << i;
      }
    }
  }
  gl.deleteBuffers(2, names);
}

INSTANTIATE_TEST_SUITE_P(
    Storages, GpuCopyBytes,
    ::testing::Values(Storage{EglApi::Compat, true, false}, Storage{EglApi::Compat, false, false},
                      Storage{EglApi::Compat, true, true}, Storage{EglApi::Compat, false, true},
                      Storage{EglApi::ES2, true, false}, Storage{EglApi::ES2, false, false},
                      Storage{EglApi::ES2, true, true}),
    storageName);

}  // namespace
