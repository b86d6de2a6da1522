// The per-draw counter table end to end: draws through a real context with
// the per-draw counters switched on in the device's option block, glFlush
// (or a swap) ends the frame, and the frame's table appears in a private
// dump directory with the figures the stand-in GPU left.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "control.h"
#include "current_context.h"
#include "device/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"
#include "hwlayer/counters.h"

namespace {

// Counters on in the options of a device, with the dump directory a
// private temporary one holding the DUMP folder; the options come back at
// the end.
class BridgeOptions {
 public:
  explicit BridgeOptions(HwDevice* device) : device_(device) {
    saved_ = device->options;
    char tmpl[] = "/tmp/qm-bridge-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    std::filesystem::create_directory(dir_ + "/DUMP");
    HwOptionBlock& o = device->options;
    o.Q7GDW_BridgeTimeStamp = 1;
    o.Q7GDW_SliceEnableMask = 0xFFFFFFFFu;
    snprintf(o.dumpDirectory, sizeof o.dumpDirectory, "%s/", dir_.c_str());
  }
  ~BridgeOptions() {
    device_->options = saved_;
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  bool ready() const { return !dir_.empty(); }
  std::string path(uint32_t frame) const {
    char name[64];
    snprintf(name, sizeof name, "/DUMP/0x%08X_BRIDGE%04d.CSV", device_->serial, int(frame));
    return dir_ + name;
  }
  std::string read(uint32_t frame) const {
    std::ifstream in(path(frame), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  size_t files() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_ + "/DUMP")) n += e.is_regular_file();
    return n;
  }

 private:
  HwDevice* device_;
  HwOptionBlock saved_;
  std::string dir_;
};

class BridgeTable : public qmtest::CurrentContextTest {
 protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    if (HasFatalFailure()) return;
    drawArrays_ = proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
    drawElements_ = proc<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
    flush_ = proc<void (*)()>("glFlush");
    ASSERT_TRUE(drawArrays_ && drawElements_ && flush_);
    device_ = &hwc_->head.device;
  }

  HwDevice* device_ = nullptr;
  void (*drawArrays_)(GLenum, GLint, GLsizei) = nullptr;
  void (*drawElements_)(GLenum, GLsizei, GLenum, const void*) = nullptr;
  void (*flush_)() = nullptr;
};

const char kShortHeader[] =
    "FrameNum,DrawNum,TriangleCnt,Type,TimeStamp,MXU_TOTAL_SYSTEM_READ_COUNT,"
    "MXU_TOTAL_SYSTEM_WRITE_COUNT,MXU_TOTAL_VIDEO_READ_COUNT,MXU_TOTAL_VIDEO_WRITE_COUNT,"
    "MXU_WAIT_BLC_BUSY_TIME,MXU_BL_REQ_COUNT,MXU_TOTAL_FLAG_READ_WRITE_COUNT,"
    "MXU_TOTAL_L2_VIDEO_COUNT,MXU_TOTAL_L2_SYSTEM_COUNT,MXU_TOTAL_FLAG_MISS_COUNT,"
    "MXU_WAIT_FOR_FENCE_TIME,EU_LD_COUNT,EU_ST_COUNT,EU_GM_REDUCTION_COUNT,"
    "EU_SM_REDUCTION_COUNT,EU_ACT_THREAD_NUMBER,WBU_LD_COUNT_AFTER_SPLIT,"
    "WBU_ST_COUNT_AFTER_SPLIT,FF_MS_OCCLUSION_COUNTER,\r\n";

// Global group 4 and per-slice group 7: three draws give three lines of
// frame F with the stand-in's steps; the next frame's draw starts a file of
// its own; a frame without draws writes none.
TEST_F(BridgeTable, EachFrameGetsItsTableWithTheDrawsFigures) {
  BridgeOptions options(device_);
  ASSERT_TRUE(options.ready());
  device_->options.Q7GDW_ILACounterMode = 0x47;
  qmStandinSetCounterValues(kCilGlobalCounterHeader, 100, 9);
  qmStandinSetCounterValues(kCilSliceCounterHeader, 7000, 0xFFFFFFFEu);  // -2 a draw
  const uint32_t frame = device_->frameNumber;
  ASSERT_EQ(device_->drawNumber, 0u);

  const GLubyte indices[] = {0, 1, 2, 2, 1, 3};
  drawArrays_(GL_TRIANGLES, 0, 3);
  drawElements_(GL_TRIANGLES, 6, GL_UNSIGNED_BYTE, indices);
  drawArrays_(GL_TRIANGLE_STRIP, 0, 5);
  flush_();
  EXPECT_EQ(device_->frameNumber, frame + 1);
  EXPECT_EQ(device_->drawNumber, 0u);

  // Eleven global differences of 9, seven per-slice ones of -2 and the
  // 64-bit occlusion counter's -2 - 2 << 32.
  const std::string values = "9,9,9,9,9,9,9,9,9,9,9,-2,-2,-2,-2,-2,-2,-2,-8589934594,\r\n";
  const std::string f = std::to_string(frame);
  EXPECT_EQ(options.read(frame), kShortHeader + f + ",0,3,Draw,4096," + values + f +
                                     ",1,6,DrawIndexed,4096," + values + f + ",2,5,Draw,4096," +
                                     values);

  drawArrays_(GL_POINTS, 0, 1);
  flush_();
  EXPECT_EQ(options.read(frame + 1),
            kShortHeader + std::to_string(frame + 1) + ",0,1,Draw,4096," + values);
  flush_();
  EXPECT_FALSE(std::filesystem::exists(options.path(frame + 2)));
  EXPECT_EQ(options.files(), 2u);
}

// Both groups 0: the long header and the identifier fields; with the slice
// mask 0 every per-slice value prints 0.
TEST_F(BridgeTable, TheLongFormWithNoSliceEnabled) {
  BridgeOptions options(device_);
  ASSERT_TRUE(options.ready());
  device_->options.Q7GDW_ILACounterMode = 0;
  device_->options.Q7GDW_SliceEnableMask = 0;
  qmStandinSetCounterValues(kCilGlobalCounterHeader, 5, 1);
  qmStandinSetCounterValues(kCilSliceCounterHeader, 5, 1);
  const uint32_t frame = device_->frameNumber;
  drawArrays_(GL_TRIANGLES, 0, 3);
  flush_();
  const std::string text = options.read(frame);
  const size_t end = text.find("\r\n");
  ASSERT_NE(end, std::string::npos) << text;
  const std::string header = text.substr(0, end);
  EXPECT_EQ(header.compare(0, 55, "FrameNum,DrawNum,TriangleCnt,Type,VSPS,GS,TimeStamp,CSP"), 0)
      << header;
  EXPECT_EQ(header.substr(header.size() - 24), "FF_MS_OCCLUSION_COUNTER,");
  std::string row = std::to_string(frame) + ",0,3,Draw,000000, 000,4096,";
  for (int i = 0; i < 32; ++i) row += "1,";
  for (int i = 0; i < 10; ++i) row += "0,";
  EXPECT_EQ(text.substr(end + 2), row + "\r\n");
}

// Presenting ends the frame once: the swap's drawable flush writes the
// table and moves to the next frame.
TEST(BridgeTableWindow, ASwapEndsTheFrameOnce) {
  qmtest::EglWindow window(32, 0, 0);
  ASSERT_TRUE(window.current());
  GLContext* gc = qmtest::eglCurrentGLContext();
  ASSERT_NE(gc, nullptr);
  HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
  ASSERT_NE(hwc, nullptr);
  HwDevice* device = &hwc->head.device;
  BridgeOptions options(device);
  ASSERT_TRUE(options.ready());
  device->options.Q7GDW_ILACounterMode = 0x47;
  auto drawArrays = reinterpret_cast<void (*)(GLenum, GLint, GLsizei)>(eglGetProcAddress("glDrawArrays"));
  ASSERT_NE(drawArrays, nullptr);
  const uint32_t frame = device->frameNumber;
  drawArrays(GL_TRIANGLES, 0, 3);
  drawArrays(GL_TRIANGLES, 0, 3);
  ASSERT_TRUE(eglSwapBuffers(eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW)));
  EXPECT_EQ(device->frameNumber, frame + 1);
  const std::string text = options.read(frame);
  const std::string f = std::to_string(frame);
  EXPECT_NE(text.find("\r\n" + f + ",0,3,Draw,"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n" + f + ",1,3,Draw,"), std::string::npos) << text;
}

}  // namespace
