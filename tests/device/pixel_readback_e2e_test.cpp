// glReadPixels end to end on a GBM window surface through Mesa's loader:
// the test writes pixels into the window's colour buffer through a lock,
// and the read, staged by the GPU read-back and converted by the CPU pixel
// pipeline, gives them back in GL's bottom-up order. The stand-in runs no
// GPU work, so the copy takes the hardware layer's CPU blit path.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/hwcontext.h"
#include "device/render_targets.h"
#include "device_gen/device_slot_functions.h"
#include "driver/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"
#include "hwlayer/lock.h"
#include "hwlayer/views.h"
#include "pixel/pixel_pipeline.h"

namespace {

constexpr uint32_t kSize = 16;

template <typename Fn>
Fn proc(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

// The BGRA bytes of the window pixel at storage row `row`, column `x`; the
// fourth byte varies (a window without alpha reads it as 1 all the same).
uint32_t stored(uint32_t x, uint32_t row) {
  return (0x80u + x + row) << 24 | (row * 16 + x) << 8 | (x ^ row) * 7;
}

// A window of `side` pixels made current, its back buffer read once so
// that its buffers are in and bound for reading, and the copies put on the
// CPU blit path (the stand-in runs no GPU work) until the test ends.
class PixelReadbackE2E : public ::testing::Test {
 protected:
  void open(uint32_t side) {
    ASSERT_TRUE(qmtest::eglMakeWindowCurrent(side));
    gc = qmtest::eglCurrentGLContext();
    ASSERT_NE(gc, nullptr);
    hwc = __glQ7ExcHwContext(gc);
    ASSERT_NE(hwc, nullptr);
    readPixels = proc<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels");
    getError = proc<GLenum (*)()>("glGetError");
    auto finish = proc<void (*)()>("glFinish");
    auto readBuffer = proc<void (*)(GLenum)>("glReadBuffer");
    ASSERT_TRUE(readPixels && getError && finish && readBuffer);
    readBuffer(GL_BACK);
    uint8_t first[4];
    readPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, first);
    finish();
    device = &hwc->head.device;
    savedCpuBlt = device->options.Q7GDW_UseCPUBlt;
    device->options.Q7GDW_UseCPUBlt = 1;
    HwResourceView* view = hwc->targets.readColour;
    ASSERT_NE(view, nullptr);
    r = view->resource;
    ASSERT_NE(r, nullptr);
    // An eight-bit RGBA window: B8G8R8A8 (or B8G8R8X8) texels.
    ASSERT_TRUE(r->format == 80 || r->format == 81) << r->format;
  }
  void TearDown() override {
    if (device) device->options.Q7GDW_UseCPUBlt = savedCpuBlt;
  }

  GLContext* gc = nullptr;
  HwContext* hwc = nullptr;
  HwDevice* device = nullptr;
  CilResource* r = nullptr;
  uint32_t savedCpuBlt = 0;
  void (*readPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;
  GLenum (*getError)() = nullptr;
};

TEST_F(PixelReadbackE2E, WindowPixelsComeBackThroughTheRead) {
  open(kSize);
  if (HasFatalFailure()) return;

  uint64_t address = 0;
  uint32_t pitch = 0;
  CilLockRequest lock{r, 0, kCilLockWrite, 0, nullptr, &address, &pitch, nullptr};
  ASSERT_EQ(cilLockSurface(device, &lock), 0);
  ASSERT_NE(address, 0u);
  auto* rows = reinterpret_cast<uint8_t*>(uintptr_t(address));
  for (uint32_t y = 0; y < kSize; ++y)
    for (uint32_t x = 0; x < kSize; ++x) {
      const uint32_t p = stored(x, y);
      memcpy(rows + size_t(y) * pitch + 4 * x, &p, 4);
    }
  CilUnlockRequest unlock{r, 0, 0, 0};
  cilUnlockSurface(device, &unlock);

  // The device's read (the module's own slot) stages the surface's layout.
  auto* read = __glDeviceGet<kDevReadPixels>(gc->deviceTable);
  auto* release = __glDeviceGet<kDevFreePixelPathResources>(gc->deviceTable);
  ASSERT_TRUE(read && release);
  ASSERT_EQ(read(gc, 0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, nullptr), 1u);
  const GLPixelReadBackSource& rb = gc->pixelPipeline->readBack[0];
  EXPECT_EQ(rb.format, uint32_t(GL_BGRA));
  EXPECT_EQ(rb.type, uint32_t(GL_UNSIGNED_BYTE));
  EXPECT_EQ(rb.rowBytes, int32_t(4 * kSize));
  release(gc, 2);
  EXPECT_EQ(rb.memory, nullptr);

  // The read through GL: GL row y is storage row y, or row 15 - y when the
  // window is stored top row first; red and blue trade places.
  const bool topDown = hwc->targets.readYInverted != 0;
  std::vector<uint8_t> out(kSize * kSize * 4, 0xEE);
  readPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  // A B8G8R8X8 window has no alpha: GL reads alpha 1 whatever the X byte.
  const bool noAlpha = r->format == 81;
  const auto alphaOf = [noAlpha](uint32_t p) { return noAlpha ? uint8_t(0xFF) : uint8_t(p >> 24); };
  int wrong = 0;
  for (uint32_t y = 0; y < kSize; ++y)
    for (uint32_t x = 0; x < kSize; ++x) {
      const uint32_t p = stored(x, topDown ? kSize - 1 - y : y);
      const uint8_t want[4] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), alphaOf(p)};
      const uint8_t* got = &out[(size_t(y) * kSize + x) * 4];
      const bool same = got[0] == want[0] && got[1] == want[1] && got[2] == want[2] &&
                        got[3] == want[3];
      if (!same && wrong++ < 4)
        ADD_FAILURE() << x << "," << y << ": " << int(got[0]) << " " << int(got[1]) << " "
                      << int(got[2]) << " " << int(got[3]) << " not " << int(want[0]) << " "
                      << int(want[1]) << " " << int(want[2]) << " " << int(want[3]);
    }
  EXPECT_EQ(wrong, 0);

  // Rectangles inside and partly past the window's edges, the near ones
  // included, and the pack state: each pixel on the window lands at its
  // place in the client's rows (row length, skips and alignment), RGBA8 and
  // RGB8; the bytes in front of the first row stay.
  auto pixelStorei = proc<void (*)(GLenum, GLint)>("glPixelStorei");
  ASSERT_TRUE(pixelStorei);
  struct Case {
    GLint x, y;
    GLsizei w, h;
    GLint rowLength, skipPixels, skipRows, alignment;
    GLenum format;
  } cases[] = {
      {0, 0, kSize, kSize, 0, 0, 0, 4, GL_RGB},
      {3, 2, 5, 7, 0, 0, 0, 8, GL_RGBA},
      {1, 4, 6, 5, 9, 1, 2, 8, GL_RGBA},
      {12, 13, 8, 6, 11, 3, 1, 2, GL_RGBA},
      {9, 10, 9, 3, 0, 2, 0, 8, GL_RGB},
      {-3, -2, 7, 6, 0, 0, 0, 4, GL_RGBA},
      {-5, 6, 9, 4, 12, 2, 1, 1, GL_RGB},
      {4, -9, 20, 12, 0, 0, 0, 8, GL_RGBA},
      {-15, -15, 16, 16, 0, 0, 0, 4, GL_RGBA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h << " row "
                                    << c.rowLength << " skip " << c.skipPixels << ","
                                    << c.skipRows << " align " << c.alignment);
    const uint32_t bpp = c.format == GL_RGBA ? 4 : 3;
    const size_t rowPixels = size_t(c.rowLength > 0 ? c.rowLength : c.w);
    const size_t a = size_t(c.alignment);
    const size_t stride = (rowPixels * bpp + a - 1) / a * a;
    std::vector<uint8_t> dst(stride * size_t(c.skipRows + c.h) + 64, 0xEE);
    pixelStorei(GL_PACK_ROW_LENGTH, c.rowLength);
    pixelStorei(GL_PACK_SKIP_PIXELS, c.skipPixels);
    pixelStorei(GL_PACK_SKIP_ROWS, c.skipRows);
    pixelStorei(GL_PACK_ALIGNMENT, c.alignment);
    readPixels(c.x, c.y, c.w, c.h, c.format, GL_UNSIGNED_BYTE, dst.data());
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    int bad = 0;
    for (GLint gy = c.y; gy < c.y + c.h; ++gy)
      for (GLint gx = c.x; gx < c.x + c.w; ++gx) {
        if (gx < 0 || gy < 0 || gx >= GLint(kSize) || gy >= GLint(kSize)) continue;
        const uint32_t p = stored(uint32_t(gx), topDown ? kSize - 1 - uint32_t(gy) : uint32_t(gy));
        const uint8_t want[4] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), alphaOf(p)};
        const uint8_t* got = &dst[stride * size_t(c.skipRows + gy - c.y) +
                                  size_t(c.skipPixels + gx - c.x) * bpp];
        bool same = got[0] == want[0] && got[1] == want[1] && got[2] == want[2];
        if (bpp == 4) same = same && got[3] == want[3];
        if (!same && bad++ < 4)
          ADD_FAILURE() << "pixel " << gx << "," << gy << ": " << int(got[0]) << " " << int(got[1])
                        << " " << int(got[2]) << " not " << int(want[0]) << " " << int(want[1])
                        << " " << int(want[2]);
      }
    EXPECT_EQ(bad, 0);
    const size_t front = stride * size_t(c.skipRows) + size_t(c.skipPixels) * bpp;
    for (size_t i = 0; i < front && i < dst.size(); ++i)
      if (dst[i] != 0xEE) {
        ADD_FAILURE() << "byte " << i << " in front of the first row written";
        break;
      }
  }
  pixelStorei(GL_PACK_ROW_LENGTH, 0);
  pixelStorei(GL_PACK_SKIP_PIXELS, 0);
  pixelStorei(GL_PACK_SKIP_ROWS, 0);
  pixelStorei(GL_PACK_ALIGNMENT, 4);
}

// Reads one after another: the
// staging memory and resource a read keeps for the next must never hand
// back an earlier read's pixels, whether the next read has the same
// rectangle, another one (odd widths included) or comes after the window
// changed.
TEST_F(PixelReadbackE2E, RepeatedReadsSeeTheWindowAsItIsThen) {
  constexpr uint32_t kSide = 64;
  open(kSide);
  if (HasFatalFailure()) return;
  const bool noAlpha = r->format == 81;
  const bool topDown = hwc->targets.readYInverted != 0;

  auto pixelOf = [](uint32_t round, uint32_t x, uint32_t row) {
    return (0x40u + round * 0x31u + x) << 24 | (row * 5 + round * 77) % 256 << 16 |
           (x * 3 + row) % 256 << 8 | (x ^ row ^ round) % 256;
  };
  auto fill = [&](uint32_t round) {
    uint64_t address = 0;
    uint32_t pitch = 0;
    CilLockRequest lock{r, 0, kCilLockWrite, 0, nullptr, &address, &pitch, nullptr};
    ASSERT_EQ(cilLockSurface(device, &lock), 0);
    auto* rows = reinterpret_cast<uint8_t*>(uintptr_t(address));
    for (uint32_t y = 0; y < kSide; ++y)
      for (uint32_t x = 0; x < kSide; ++x) {
        const uint32_t p = pixelOf(round, x, y);
        memcpy(rows + size_t(y) * pitch + 4 * x, &p, 4);
      }
    CilUnlockRequest unlock{r, 0, 0, 0};
    cilUnlockSurface(device, &unlock);
  };
  auto check = [&](uint32_t round, GLint x0, GLint y0, GLsizei w, GLsizei h) {
    SCOPED_TRACE(testing::Message() << "round " << round << " " << x0 << "," << y0 << " " << w
                                    << "x" << h);
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 4, 0xEE);
    readPixels(x0, y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    int wrong = 0;
    for (GLint y = 0; y < h; ++y)
      for (GLint x = 0; x < w; ++x) {
        const uint32_t gx = uint32_t(x0 + x), gy = uint32_t(y0 + y);
        const uint32_t p = pixelOf(round, gx, topDown ? kSide - 1 - gy : gy);
        const uint8_t want[4] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p),
                                 noAlpha ? uint8_t(0xFF) : uint8_t(p >> 24)};
        if (memcmp(&out[(size_t(y) * size_t(w) + size_t(x)) * 4], want, 4) != 0 && wrong++ < 4)
          ADD_FAILURE() << "pixel " << gx << "," << gy;
      }
    EXPECT_EQ(wrong, 0);
  };
  fill(0);
  check(0, 0, 0, kSide, kSide);
  check(0, 0, 0, kSide, kSide);
  fill(1);
  check(1, 0, 0, kSide, kSide);
  check(1, 5, 3, 17, 9);
  check(1, 0, 0, kSide, kSide);
  fill(2);
  check(2, 7, 11, 31, 40);
  check(2, 0, 0, kSide, kSide);
}

// Reads of four unsigned bytes a pixel whose pack state lets the rows land
// in the client's memory as they are copied (row length, skips, alignment,
// rectangles past the window's edges, odd widths): every pixel is the
// window's, the same bytes as a read of the same rectangle through the
// staged rows (into memory one byte off, which the copy does not write),
// and no byte of the client's memory outside the pixels changes.
TEST_F(PixelReadbackE2E, InPlaceReadsMatchStagedReads) {
  constexpr uint32_t kSide = 64;
  open(kSide);
  if (HasFatalFailure()) return;
  const bool noAlpha = r->format == 81;
  const bool topDown = hwc->targets.readYInverted != 0;
  auto pixelStorei = proc<void (*)(GLenum, GLint)>("glPixelStorei");
  ASSERT_TRUE(pixelStorei);
  auto pixelOf = [](uint32_t x, uint32_t row) {
    return (0x30u + x * 3 + row) % 256 << 24 | (row * 7 + 11) % 256 << 16 |
           (x * 5 + row) % 256 << 8 | (x ^ (row * 3)) % 256;
  };
  {
    uint64_t address = 0;
    uint32_t pitch = 0;
    CilLockRequest lock{r, 0, kCilLockWrite, 0, nullptr, &address, &pitch, nullptr};
    ASSERT_EQ(cilLockSurface(device, &lock), 0);
    auto* rows = reinterpret_cast<uint8_t*>(uintptr_t(address));
    for (uint32_t y = 0; y < kSide; ++y)
      for (uint32_t x = 0; x < kSide; ++x) {
        const uint32_t p = pixelOf(x, y);
        memcpy(rows + size_t(y) * pitch + 4 * x, &p, 4);
      }
    CilUnlockRequest unlock{r, 0, 0, 0};
    cilUnlockSurface(device, &unlock);
  }

  struct Case {
    GLint x, y;
    GLsizei w, h;
    GLint rowLength, skipPixels, skipRows, alignment;
    GLenum format;
    bool inPlace;  // the copy writes the client's rows itself
  } cases[] = {
      {0, 0, kSide, kSide, 0, 0, 0, 4, GL_RGBA, true},
      {0, 0, kSide, kSide, 0, 0, 0, 4, GL_BGRA, true},
      {5, 3, 17, 9, 0, 0, 0, 4, GL_RGBA, true},
      {6, 2, 1, 1, 0, 0, 0, 8, GL_RGBA, true},  // one row: its padding is never written
      {7, 9, 13, 6, 13, 3, 2, 1, GL_BGRA, true},
      {2, 1, 31, 40, 0, 0, 5, 2, GL_RGBA, true},
      {3, 4, 11, 7, 0, 0, 0, 8, GL_RGBA, false},  // rows padded to 8 bytes
      {1, 2, 9, 5, 12, 0, 0, 4, GL_RGBA, false},  // a longer row length
      {60, 10, 9, 4, 0, 0, 0, 4, GL_RGBA, false},  // past the right edge: rows of 9 pixels
      {-3, 5, 10, 6, 0, 0, 0, 4, GL_RGBA, false},  // left of the window: the same
      {8, -4, 12, 9, 0, 1, 0, 4, GL_BGRA, true},   // below it: rows start later
      {10, 58, 16, 12, 0, 0, 0, 4, GL_RGBA, true},  // past the top: fewer rows
      {2, 3, 52, 45, 0, 0, 0, 4, GL_RGBA, true},    // inside groups of rows and of columns
      {6, 8, 40, 56, 0, 0, 0, 4, GL_BGRA, true},    // whole groups of rows up to the top
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h << " row "
                                    << c.rowLength << " skip " << c.skipPixels << ","
                                    << c.skipRows << " align " << c.alignment
                                    << (c.format == GL_BGRA ? " BGRA" : " RGBA"));
    // The client's image under the pack state, with guard bytes behind it.
    const size_t rowPixels = size_t(c.rowLength > 0 ? c.rowLength : c.w);
    const size_t stride = (rowPixels * 4 + size_t(c.alignment) - 1) / size_t(c.alignment) *
                          size_t(c.alignment);
    const size_t bytes = stride * size_t(c.skipRows + c.h) + 64;
    pixelStorei(GL_PACK_ROW_LENGTH, c.rowLength);
    pixelStorei(GL_PACK_SKIP_PIXELS, c.skipPixels);
    pixelStorei(GL_PACK_SKIP_ROWS, c.skipRows);
    pixelStorei(GL_PACK_ALIGNMENT, c.alignment);
    std::vector<uint8_t> direct(bytes, 0xEE), staged(bytes + 1, 0xEE);
    readPixels(c.x, c.y, c.w, c.h, c.format, GL_UNSIGNED_BYTE, direct.data());
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(gc->pixelPipeline->readBackDirect != 0, c.inPlace);
    // One byte on, the copy cannot write the rows in place: they are staged.
    readPixels(c.x, c.y, c.w, c.h, c.format, GL_UNSIGNED_BYTE, staged.data() + 1);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(gc->pixelPipeline->readBackDirect, 0);

    std::vector<bool> pixelByte(direct.size(), false);
    int bad = 0;
    for (GLint gy = c.y; gy < c.y + c.h; ++gy)
      for (GLint gx = c.x; gx < c.x + c.w; ++gx) {
        if (gx < 0 || gy < 0 || gx >= GLint(kSide) || gy >= GLint(kSide)) continue;
        const size_t at = stride * size_t(c.skipRows + gy - c.y) + size_t(c.skipPixels + gx - c.x) * 4;
        const size_t stagedAt = at + 1;
        const uint32_t p = pixelOf(uint32_t(gx), topDown ? kSide - 1 - uint32_t(gy) : uint32_t(gy));
        const uint8_t a = noAlpha ? uint8_t(0xFF) : uint8_t(p >> 24);
        const uint8_t rgba[4] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), a};
        const uint8_t bgra[4] = {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), a};
        const uint8_t* want = c.format == GL_BGRA ? bgra : rgba;
        for (int k = 0; k < 4; ++k) pixelByte[at + k] = true;
        if ((memcmp(&direct[at], want, 4) != 0 || memcmp(&staged[stagedAt], want, 4) != 0) &&
            bad++ < 4)
          ADD_FAILURE() << "pixel " << gx << "," << gy << ": " << std::hex << int(direct[at])
                        << " " << int(direct[at + 1]) << " " << int(direct[at + 2]) << " "
                        << int(direct[at + 3]) << " (staged " << int(staged[stagedAt]) << " "
                        << int(staged[stagedAt + 1]) << " " << int(staged[stagedAt + 2]) << " "
                        << int(staged[stagedAt + 3]) << ")";
      }
    EXPECT_EQ(bad, 0);
    for (size_t i = 0; i < direct.size(); ++i)
      if (!pixelByte[i] && direct[i] != 0xEE) {
        ADD_FAILURE() << "byte " << i << " outside the pixels written";
        break;
      }
  }
  pixelStorei(GL_PACK_ROW_LENGTH, 0);
  pixelStorei(GL_PACK_SKIP_PIXELS, 0);
  pixelStorei(GL_PACK_SKIP_ROWS, 0);
  pixelStorei(GL_PACK_ALIGNMENT, 4);
}

}  // namespace
