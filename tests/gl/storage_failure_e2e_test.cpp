// Storage that cannot be had, through Mesa's loader: each kernel call that
// re-specifying a buffer's, a texture's or a renderbuffer's storage makes
// fails once in turn. The command records GL_OUT_OF_MEMORY (or succeeds and
// keeps what it was given), the object keeps a size it has storage for, and
// using it afterwards reads and writes only storage it has (the sanitizer
// build reports anything else).
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "control.h"
#include "gl_rules_e2e.h"

namespace {

using namespace qmrules;

// The kernel calls a command makes, each function with its count.
std::vector<std::pair<std::string, int>> kernelCallsOf(const std::function<void()>& command) {
  // The calls made by command are those whose index lies between the two totals, first included
  // and last excluded.
  const int first = qmStandinCallTotal();
  command();
  const int last = qmStandinCallTotal();
  std::vector<std::pair<std::string, int>> calls;
  // Starting no lower than qmStandinFirstCall() keeps the scan off indices below the first one the
  // log reports. Entries that cannot be fetched are skipped and not counted.
  for (int i = std::max(first, qmStandinFirstCall()); i < last; ++i) {
    QmStandinCall c;
    if (!qmStandinGetCall(i, &c)) continue;
    const std::string name(c.function);
    // A linear search keeps the functions in the order of their first call. Calls to a, b, a give
    // {a, 2}, {b, 1}.
    auto it = std::find_if(calls.begin(), calls.end(), [&](const auto& e) { return e.first == name; });
    if (it == calls.end())
      calls.emplace_back(name, 1);
    else
      ++it->second;
  }
  return calls;
}

// Fixture that turns one GL command into a series of failure runs. An undisturbed run lists the
// kernel calls, then each listed call gets a run of its own. setUp must put the object back to its
// starting state whenever it is called, because it runs again before each attempt. check must
// accept both outcomes, since it also runs after success.
class StorageFailureE2E : public RulesTest {
 protected:
  // Runs setUp, then command with each of its kernel calls failing once in
  // turn, then check with the error the command recorded.
  void eachFailure(const std::function<void()>& setUp, const std::function<void()>& command,
                   const std::function<void(GLenum)>& check) {
    setUp();
    const auto calls = kernelCallsOf(command);
    // A fatal assertion in a helper returns from the helper alone, so a failure here skips the
    // failure runs but the calling test continues after eachFailure.
    ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
    check(GL_NO_ERROR);
    for (const auto& [function, count] : calls) {
      if (function.find("destroy") != std::string::npos) continue;  // releases cannot fail over
      // k is the number of calls to this function let through before the failing one. A count of 3
      // gives runs with k = 0, 1 and 2.
      for (int k = 0; k < count; ++k) {
        SCOPED_TRACE(testing::Message() << "call " << k << " of " << function);
        // Runs before the failure is armed, so that kernel calls made by setUp neither fail nor
        // use up the k calls to let through.
        setUp();
        error();
        qmStandinFailAfter(function.c_str(), k, 1);
        command();
        // Clears the failure in case command made fewer calls this time and never reached it. Left
        // armed, it would strike a call made by check instead.
        qmStandinFailNext(function.c_str(), 0);
        // Read before check runs, because check issues GL commands that could record errors of
        // their own.
        const GLenum e = error();
        EXPECT_TRUE(e == GL_NO_ERROR || e == GL_OUT_OF_MEMORY) << std::hex << e;
        check(e);
        // Discards what check left behind, so it is not taken for an error of the next run.
        error();
      }
    }
  }
};

TEST_F(StorageFailureE2E, BufferData) {
  ASSERT_NE(makeCurrent(EglApi::Compat), nullptr);
  auto gen = gl<void (*)(GLsizei, GLuint*)>("glGenBuffers");
  auto bind = gl<void (*)(GLenum, GLuint)>("glBindBuffer");
  auto data = gl<void (*)(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData");
  auto sub = gl<void (*)(GLenum, GLintptr, GLsizeiptr, const void*)>("glBufferSubData");
  auto getSub = gl<void (*)(GLenum, GLintptr, GLsizeiptr, void*)>("glGetBufferSubData");
  auto param = gl<void (*)(GLenum, GLenum, GLint*)>("glGetBufferParameteriv");
  auto map = gl<void* (*)(GLenum, GLenum)>("glMapBuffer");
  auto unmap = gl<GLboolean (*)(GLenum)>("glUnmapBuffer");
  auto vertexPointer = gl<void (*)(GLint, GLenum, GLsizei, const void*)>("glVertexPointer");
  auto enableClient = gl<void (*)(GLenum)>("glEnableClientState");
  auto drawArrays = gl<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  auto finish = gl<void (*)()>("glFinish");
  ASSERT_TRUE(gen && bind && data && sub && getSub && param && map && unmap && vertexPointer &&
              enableClient && drawArrays && finish);
  GLuint name = 0;
  gen(1, &name);
  // The fill bytes differ, so the contents show which specification the buffer holds. The one
  // buffer name is reused throughout, and each run goes from 1024 to 262144 bytes.
  std::vector<uint8_t> small(1024, 0x11), large(256 * 1024, 0x22);
  eachFailure(
      [&] {
        bind(GL_ARRAY_BUFFER, name);
        data(GL_ARRAY_BUFFER, GLsizeiptr(small.size()), small.data(), GL_STATIC_DRAW);
      },
      [&] { data(GL_ARRAY_BUFFER, GLsizeiptr(large.size()), large.data(), GL_DYNAMIC_DRAW); },
      [&](GLenum e) {
        GLint size = -1;
        param(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        // The legal sizes are none, the old one and the new one. The initial -1 fails here if the
        // query writes nothing.
        EXPECT_TRUE(size == 0 || size == GLint(small.size()) || size == GLint(large.size()))
            << size;
        // With no storage there is nothing to read back, and size - 16 below would be a negative
        // offset.
        if (size <= 0) return;
        // What the buffer holds is what was given it, to its last byte
        // (after GL_OUT_OF_MEMORY the contents are undefined, not the size).
        std::vector<uint8_t> back(size_t(size), 0);
        getSub(GL_ARRAY_BUFFER, 0, size, back.data());
        const uint8_t expect = size == GLint(small.size()) ? 0x11 : 0x22;
        if (e == GL_NO_ERROR) {
          EXPECT_EQ(std::count(back.begin(), back.end(), expect), size);
        }
        const uint8_t word[16] = {};
        // Writes the last 16 bytes, offsets 1008 to 1023 for the small buffer, so storage shorter
        // than the reported size would be overrun.
        sub(GL_ARRAY_BUFFER, size - 16, 16, word);
        // Mapping may fail, in which case the write is skipped. The unmap has to come before the
        // draw, as drawing from a mapped buffer is an error.
        if (void* p = map(GL_ARRAY_BUFFER, GL_READ_WRITE)) {
          static_cast<uint8_t*>(p)[size - 1] = 3;
          unmap(GL_ARRAY_BUFFER);
        }
        // With a buffer bound to GL_ARRAY_BUFFER, the null pointer means offset 0 in that buffer.
        vertexPointer(2, GL_FLOAT, 0, nullptr);
        enableClient(GL_VERTEX_ARRAY);
        // A vertex is two floats, 8 bytes, and the count is rounded down to whole triangles: 1024
        // bytes hold 128 vertices, of which 126 are drawn.
        drawArrays(GL_TRIANGLES, 0, size / 8 / 3 * 3);
        // Completes the draw while this storage is still current, before the next setUp specifies
        // it again.
        finish();
      });
}

TEST_F(StorageFailureE2E, TexImage) {
  ASSERT_NE(makeCurrent(EglApi::Compat), nullptr);
  auto gen = gl<void (*)(GLsizei, GLuint*)>("glGenTextures");
  auto bind = gl<void (*)(GLenum, GLuint)>("glBindTexture");
  auto image = gl<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                           const void*)>("glTexImage2D");
  auto subImage = gl<void (*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum,
                              const void*)>("glTexSubImage2D");
  auto getImage = gl<void (*)(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage");
  auto level = gl<void (*)(GLenum, GLint, GLenum, GLint*)>("glGetTexLevelParameteriv");
  auto parameter = gl<void (*)(GLenum, GLenum, GLint)>("glTexParameteri");
  auto enable = gl<void (*)(GLenum)>("glEnable");
  auto rect = gl<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glRectf");
  auto finish = gl<void (*)()>("glFinish");
  ASSERT_TRUE(gen && bind && image && subImage && getImage && level && parameter && enable &&
              rect && finish);
  GLuint name = 0;
  gen(1, &name);
  // All four bytes of a texel are equal, so the comparison with uint32_t values does not depend on
  // byte order.
  std::vector<uint32_t> small(16 * 16, 0x11111111u), large(128 * 128, 0x22222222u);
  eachFailure(
      [&] {
        bind(GL_TEXTURE_2D, name);
        // The default minifying filter needs mipmaps. With level 0 alone the texture would be
        // incomplete, and the draw in check would not sample it.
        parameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        image(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, small.data());
      },
      [&] {
        image(GL_TEXTURE_2D, 0, GL_RGBA8, 128, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, large.data());
      },
      [&](GLenum e) {
        GLint w = -1, h = -1;
        level(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        level(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        // Width and height must change together. A mixed pair such as 16x128 would describe an
        // image that was never specified.
        EXPECT_TRUE((w == 0 && h == 0) || (w == 16 && h == 16) || (w == 128 && h == 128))
            << w << "x" << h;
        if (w <= 0 || h <= 0) return;
        // Sized to exactly what the read writes, w * h texels of 4 bytes, so 1024 bytes for 16x16.
        // Rows of 4-byte texels need no padding under the default pack alignment.
        std::vector<uint32_t> back(size_t(w) * size_t(h), 0);
        getImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        const uint32_t expect = w == 16 ? 0x11111111u : 0x22222222u;
        if (e == GL_NO_ERROR) {
          EXPECT_EQ(std::count(back.begin(), back.end(), expect), w * h);
        }
        const uint32_t texel = 0x33333333u;
        // Replaces the far corner texel, (15, 15) or (127, 127), which lies at the end of the
        // image the reported size promises.
        subImage(GL_TEXTURE_2D, 0, w - 1, h - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &texel);
        enable(GL_TEXTURE_2D);
        // Draws with the texture enabled so that its storage is sampled. The resulting pixels are
        // not compared.
        rect(-1, -1, 1, 1);
        finish();
      });
}

TEST_F(StorageFailureE2E, RenderbufferStorage) {
  ASSERT_NE(makeCurrent(EglApi::Compat), nullptr);
  auto genRb = gl<void (*)(GLsizei, GLuint*)>("glGenRenderbuffers");
  auto bindRb = gl<void (*)(GLenum, GLuint)>("glBindRenderbuffer");
  auto storage = gl<void (*)(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage");
  auto rbParam = gl<void (*)(GLenum, GLenum, GLint*)>("glGetRenderbufferParameteriv");
  auto genFb = gl<void (*)(GLsizei, GLuint*)>("glGenFramebuffers");
  auto bindFb = gl<void (*)(GLenum, GLuint)>("glBindFramebuffer");
  auto attach = gl<void (*)(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer");
  auto status = gl<GLenum (*)(GLenum)>("glCheckFramebufferStatus");
  auto clear = gl<void (*)(GLbitfield)>("glClear");
  auto readPixels = gl<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
      "glReadPixels");
  auto finish = gl<void (*)()>("glFinish");
  ASSERT_TRUE(genRb && bindRb && storage && rbParam && genFb && bindFb && attach && status &&
              clear && readPixels && finish);
  GLuint rb = 0, fb = 0;
  genRb(1, &rb);
  genFb(1, &fb);
  eachFailure(
      [&] {
        bindRb(GL_RENDERBUFFER, rb);
        storage(GL_RENDERBUFFER, GL_RGBA8, 16, 16);
        bindFb(GL_FRAMEBUFFER, fb);
        // The renderbuffer stays attached while command specifies its storage again, so the
        // framebuffer has to follow the change without a new attach.
        attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
      },
      [&] { storage(GL_RENDERBUFFER, GL_RGBA8, 256, 256); },
      [&](GLenum) {
        GLint w = -1, h = -1;
        rbParam(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
        rbParam(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
        // As with the texture, the two dimensions must belong to the same specification, or both
        // be 0 when there is no storage.
        EXPECT_TRUE((w == 0 && h == 0) || (w == 16 && h == 16) || (w == 256 && h == 256))
            << w << "x" << h;
        // A renderbuffer without storage leaves the framebuffer incomplete, and clearing or
        // reading it would just record an error.
        if (status(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE || w <= 0 || h <= 0) return;
        // The clear writes the full attachment and the read below fetches it all, so both reach
        // the last pixel of the reported size. The values read are not compared.
        clear(GL_COLOR_BUFFER_BIT);
        std::vector<uint32_t> back(size_t(w) * size_t(h), 0);
        readPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        finish();
      });
}

}  // namespace
