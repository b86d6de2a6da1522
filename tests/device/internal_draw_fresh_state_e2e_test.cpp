// Draws after work the hardware layer does with its own pipelines (a clear
// that draws, a mipmap build, a framebuffer blit, a copy into a texture),
// through Mesa's loader: that work leaves its own values in the registers,
// so the application's next draw must find every register a fresh context's
// draw of the same state finds.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "draw_registers.h"
#include "egl_support.h"

namespace internal_draw_fresh_state {

template <typename Fn>
Fn glEntry(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

struct Gl {
  decltype(&::glEnable) enable = glEntry<decltype(&::glEnable)>("glEnable");
  decltype(&::glGenTextures) genTextures = glEntry<decltype(&::glGenTextures)>("glGenTextures");
  decltype(&::glBindTexture) bindTexture = glEntry<decltype(&::glBindTexture)>("glBindTexture");
  decltype(&::glTexImage2D) texImage2D = glEntry<decltype(&::glTexImage2D)>("glTexImage2D");
  decltype(&::glTexParameteri) texParameteri =
      glEntry<decltype(&::glTexParameteri)>("glTexParameteri");
  decltype(&::glCopyTexSubImage2D) copyTexSubImage2D =
      glEntry<decltype(&::glCopyTexSubImage2D)>("glCopyTexSubImage2D");
  decltype(&::glClear) clear = glEntry<decltype(&::glClear)>("glClear");
  decltype(&::glClearColor) clearColor = glEntry<decltype(&::glClearColor)>("glClearColor");
  decltype(&::glDrawArrays) drawArrays = glEntry<decltype(&::glDrawArrays)>("glDrawArrays");
  decltype(&::glFlush) flush = glEntry<decltype(&::glFlush)>("glFlush");
  decltype(&::glGetError) getError = glEntry<decltype(&::glGetError)>("glGetError");
  PFNGLGENERATEMIPMAPPROC generateMipmap = glEntry<PFNGLGENERATEMIPMAPPROC>("glGenerateMipmap");
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers =
      glEntry<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer =
      glEntry<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
  PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D =
      glEntry<PFNGLFRAMEBUFFERTEXTURE2DPROC>("glFramebufferTexture2D");
  PFNGLBLITFRAMEBUFFERPROC blitFramebuffer =
      glEntry<PFNGLBLITFRAMEBUFFERPROC>("glBlitFramebuffer");

  bool complete() const {
    return enable && genTextures && bindTexture && texImage2D && texParameteri &&
           copyTexSubImage2D && clear && clearColor && drawArrays && flush && getError &&
           generateMipmap && genFramebuffers && bindFramebuffer && framebufferTexture2D &&
           blitFramebuffer;
  }
};

struct Objects {
  GLuint textures[2] = {};
  GLuint framebuffer = 0;
};

class InternalDrawFreshStateE2E : public ::testing::Test {
 protected:
  // Texture 0 on unit 0, sampled by the draws: 8x8 with its smaller levels
  // given one by one, so that no set-up builds levels on the GPU (and no
  // mipmap build moves a texture to new storage, whose addresses the
  // descriptors the draws upload would carry). Texture 1: 16x16 with its
  // levels likewise, the colour attachment of the framebuffer object, which
  // stays unbound.
  void common(Objects& o) {
    gl.genTextures(2, o.textures);
    gl.bindTexture(GL_TEXTURE_2D, o.textures[1]);
    for (int level = 0, size = 16; size >= 1; ++level, size /= 2)
      gl.texImage2D(GL_TEXTURE_2D, level, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    nullptr);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.genFramebuffers(1, &o.framebuffer);
    gl.bindFramebuffer(GL_FRAMEBUFFER, o.framebuffer);
    gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, o.textures[1], 0);
    gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.bindTexture(GL_TEXTURE_2D, o.textures[0]);
    std::vector<uint8_t> texels(8 * 8 * 4, 0x5a);
    for (int level = 0, size = 8; size >= 1; ++level, size /= 2)
      gl.texImage2D(GL_TEXTURE_2D, level, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    texels.data());
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    gl.enable(GL_TEXTURE_2D);
    gl.enable(GL_DEPTH_TEST);
    gl.clearColor(0.25f, 0.5f, 0.75f, 1.0f);
  }

  Gl gl;
};

// Each row runs work of the layer's own between two draws of the same
// state; the second draw is compared register by register with the draw
// of a fresh context that ran the same work before its first draw, which
// writes every register it reads (what the work leaves in the targets, a
// pending fast clear, is then the same in both).
TEST_F(InternalDrawFreshStateE2E, TheDrawAfterTheLayersOwnWorkFindsTheRegistersOfAFreshContext) {
  ASSERT_TRUE(gl.complete());
  struct Row {
    const char* name;
    std::function<void(Objects&)> work;
  };
  const Row rows[] = {
      {"colour and depth clear", [this](Objects&) { gl.clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }},
      {"depth clear", [this](Objects&) { gl.clear(GL_DEPTH_BUFFER_BIT); }},
      {"clear of a framebuffer object",
       [this](Objects& o) {
         gl.bindFramebuffer(GL_FRAMEBUFFER, o.framebuffer);
         gl.clear(GL_COLOR_BUFFER_BIT);
         gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
       }},
      {"levels generated from level 0", [this](Objects&) { gl.generateMipmap(GL_TEXTURE_2D); }},
      {"levels generated on an unsampled texture",
       [this](Objects& o) {
         gl.bindTexture(GL_TEXTURE_2D, o.textures[1]);
         gl.generateMipmap(GL_TEXTURE_2D);
         gl.bindTexture(GL_TEXTURE_2D, o.textures[0]);
       }},
      {"framebuffer blit from the window",
       [this](Objects& o) {
         gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, o.framebuffer);
         gl.blitFramebuffer(0, 0, 16, 16, 0, 0, 16, 16, GL_COLOR_BUFFER_BIT, GL_NEAREST);
         gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
       }},
      {"scaled framebuffer blit from the window",
       [this](Objects& o) {
         gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, o.framebuffer);
         gl.blitFramebuffer(0, 0, 16, 16, 2, 2, 10, 12, GL_COLOR_BUFFER_BIT, GL_LINEAR);
         gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
       }},
      {"copy from the window into a texture",
       [this](Objects& o) {
         gl.bindTexture(GL_TEXTURE_2D, o.textures[1]);
         gl.copyTexSubImage2D(GL_TEXTURE_2D, 0, 2, 2, 0, 0, 8, 8);
         gl.bindTexture(GL_TEXTURE_2D, o.textures[0]);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    qmtest::DrawRegisters after, fresh;
    {
      qmtest::EglWindow window(16, 24, 0);
      ASSERT_TRUE(window.current());
      const int first = qmStandinSubmissionCount();
      Objects o;
      common(o);
      gl.drawArrays(GL_TRIANGLES, 0, 3);
      r.work(o);
      gl.drawArrays(GL_TRIANGLES, 0, 3);
      gl.flush();
      ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
      const std::vector<qmtest::DrawRegisters> draws = qmtest::registersAtDraws(csDecodeAll(first));
      ASSERT_GE(draws.size(), 2u);
      after = draws.back();
    }
    {
      qmtest::EglWindow window(16, 24, 0);
      ASSERT_TRUE(window.current());
      const int first = qmStandinSubmissionCount();
      Objects o;
      common(o);
      r.work(o);
      gl.drawArrays(GL_TRIANGLES, 0, 3);
      gl.flush();
      ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
      const std::vector<qmtest::DrawRegisters> draws = qmtest::registersAtDraws(csDecodeAll(first));
      ASSERT_GE(draws.size(), 1u);
      fresh = draws.back();
    }
    EXPECT_EQ(qmtest::registerDifferences(after, fresh), "");
  }
}

}  // namespace internal_draw_fresh_state
