// Which transfers from a pixel-unpack buffer the device takes, through
// Mesa's loader: its buffer-to-surface upload reads rows of width pixels one
// after another and swaps no bytes, so glTexImage2D and glDrawPixels ask it
// only for tightly packed rows; any other unpack state (row length, skips,
// padded rows, swapped bytes) goes through the pixel path on the CPU.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "egl_support.h"

namespace pixel_buffer_paths {

template <typename Fn>
Fn entry(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

// Whether the submissions from `first` on hold a draw of the blit template
// (the device's transfer programs draw with it).
bool blitDrawSince(int first) {
  const std::vector<CsPacket> packets = csDecodeAll(first);
  return !csFind<CsBlitData>(packets).empty();
}

TEST(PixelBufferPathsE2E, TheDeviceTakesOnlyTightlyPackedRows) {
  auto genBuffers = entry<PFNGLGENBUFFERSPROC>("glGenBuffers");
  auto bindBuffer = entry<PFNGLBINDBUFFERPROC>("glBindBuffer");
  auto bufferData = entry<PFNGLBUFFERDATAPROC>("glBufferData");
  auto genTextures = entry<decltype(&::glGenTextures)>("glGenTextures");
  auto bindTexture = entry<decltype(&::glBindTexture)>("glBindTexture");
  auto texImage2D = entry<decltype(&::glTexImage2D)>("glTexImage2D");
  auto texParameteri = entry<decltype(&::glTexParameteri)>("glTexParameteri");
  auto enable = entry<decltype(&::glEnable)>("glEnable");
  auto drawArrays = entry<decltype(&::glDrawArrays)>("glDrawArrays");
  auto drawPixels = entry<decltype(&::glDrawPixels)>("glDrawPixels");
  auto pixelStorei = entry<decltype(&::glPixelStorei)>("glPixelStorei");
  auto windowPos2i = entry<PFNGLWINDOWPOS2IPROC>("glWindowPos2i");
  auto finish = entry<decltype(&::glFinish)>("glFinish");
  auto getError = entry<decltype(&::glGetError)>("glGetError");
  ASSERT_TRUE(genBuffers && bindBuffer && bufferData && genTextures && bindTexture && texImage2D &&
              texParameteri && enable && drawArrays && drawPixels && pixelStorei && windowPos2i &&
              finish && getError);
  struct Row {
    const char* name;
    GLenum store;  // the unpack setting changed, or GL_NONE
    GLint value;
    GLenum format, type;
    int width;
    bool device;
  };
  const Row rows[] = {
      {"RGBA bytes", GL_NONE, 0, GL_RGBA, GL_UNSIGNED_BYTE, 4, true},
      {"RGB bytes in rows of 12 bytes", GL_NONE, 0, GL_RGB, GL_UNSIGNED_BYTE, 4, true},
      {"RGB bytes in rows padded to 4", GL_NONE, 0, GL_RGB, GL_UNSIGNED_BYTE, 3, false},
      {"RGB bytes at alignment 1", GL_UNPACK_ALIGNMENT, 1, GL_RGB, GL_UNSIGNED_BYTE, 3, true},
      {"a longer client row", GL_UNPACK_ROW_LENGTH, 6, GL_RGBA, GL_UNSIGNED_BYTE, 4, false},
      {"a client row as long as the image", GL_UNPACK_ROW_LENGTH, 4, GL_RGBA, GL_UNSIGNED_BYTE, 4,
       true},
      {"skipped pixels", GL_UNPACK_SKIP_PIXELS, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, false},
      {"skipped rows", GL_UNPACK_SKIP_ROWS, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, false},
      {"swapped bytes of 5-6-5", GL_UNPACK_SWAP_BYTES, 1, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 4,
       false},
      {"swapped bytes of single bytes", GL_UNPACK_SWAP_BYTES, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4,
       true},
  };
  qmtest::EglWindow window(16, 24, 0);
  ASSERT_TRUE(window.current());
  std::vector<uint8_t> bytes(1024, 0x42);
  GLuint buffer = 0;
  genBuffers(1, &buffer);
  bindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
  bufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(bytes.size()), bytes.data(), GL_STATIC_DRAW);
  const GLint defaults[] = {4, 0, 0, 0, 0};
  const GLenum settings[] = {GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_PIXELS,
                             GL_UNPACK_SKIP_ROWS, GL_UNPACK_SWAP_BYTES};
  enable(GL_TEXTURE_2D);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.store != GL_NONE) pixelStorei(r.store, r.value);
    // A texture image from the buffer, then a draw that samples it.
    GLuint texture = 0;
    genTextures(1, &texture);
    bindTexture(GL_TEXTURE_2D, texture);
    finish();
    const int before = qmStandinSubmissionCount();
    texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, r.width, 4, 0, r.format, r.type, nullptr);
    texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    drawArrays(GL_TRIANGLES, 0, 3);
    finish();
    EXPECT_EQ(blitDrawSince(before), r.device) << "glTexImage2D";
    // The same pixels drawn into the window.
    const int drawn = qmStandinSubmissionCount();
    windowPos2i(2, 3);
    drawPixels(r.width, 4, r.format, r.type, nullptr);
    finish();
    EXPECT_EQ(blitDrawSince(drawn), r.device) << "glDrawPixels";
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    for (size_t i = 0; i < std::size(settings); ++i) pixelStorei(settings[i], defaults[i]);
  }
  bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

}  // namespace pixel_buffer_paths
