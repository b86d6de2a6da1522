// glFlush, glFinish and the draw dump in a real context: the front buffer is
// handed over once per write and never for a framebuffer object, glFinish
// waits for the last submission in every mode and within its bound, and the
// dump file holds the register image the stand-in GPU left.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "device/flush_finish.h"
#include "device/hwcontext.h"
#include "device_gen/device_slot_functions.h"
#include "driver/hwcontext.h"
#include "current_context.h"
#include "egl_support.h"
#include "gl/context.h"
#include "gl/drawable.h"
#include "platform/cm.h"

namespace {

// The counter sits at namespace scope because the import is a plain function pointer that receives
// the context alone, so the callback has no route to the fixture. SetUp zeroes it for each test.
int gFrontFlushes = 0;
void countFrontFlush(GLContext*) { ++gFrontFlushes; }

class FlushFinish : public qmtest::CurrentContextTest {
 protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    if (HasFatalFailure()) return;
    drawArrays_ = proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
    ASSERT_NE(drawArrays_, nullptr);
    // The originals are read before line by line replacement below, since TearDown writes these
    // three values back into a context the base fixture still has to take down.
    savedFlushFront_ = gc_->imports.flushFrontBuffer;
    savedDrawable_ = gc_->drawDrawable;
    savedFlags_ = gc_->contextFlags;
    gc_->imports.flushFrontBuffer = countFrontFlush;
    gFrontFlushes = 0;
  }
  // The restore comes before the base teardown because drawDrawable may still point at drawable_,
  // a member that dies with the fixture.
  void TearDown() override {
    if (gc_) {
      gc_->imports.flushFrontBuffer = savedFlushFront_;
      gc_->drawDrawable = savedDrawable_;
      gc_->contextFlags = savedFlags_;
    }
    qmStandinSetGpuWrites(1);
    EglTest::TearDown();
  }
  void flush() { __glDeviceCall<kDevGlFlush>(gc_); }
  void finish() { __glDeviceCall<kDevGlFinish>(gc_); }
  // Front-buffer rendering into a drawable of the test's own.
  void renderToFront() {
    drawable_.valid = 1;
    gc_->drawDrawable = &drawable_;
    // The flag is ORed in so that the context's other flags survive; TearDown restores the whole
    // word.
    gc_->contextFlags |= kGLFlagFrontRendering;
  }

  GLDrawable drawable_{};
  void (*drawArrays_)(GLenum, GLint, GLsizei) = nullptr;
  void (*savedFlushFront_)(GLContext*) = nullptr;
  GLDrawable* savedDrawable_ = nullptr;
  uint32_t savedFlags_ = 0;
};

TEST_F(FlushFinish, AWrittenFrontBufferIsHandedOverOnce) {
  renderToFront();
  // The byte is set by hand in place of a draw. The first flush counts one handover and clears it,
  // so the second flush finds 0 and the count stays at 1.
  drawable_.hwBytes[kHwDrawableFrontWrittenByte] = 1;  // one front-buffer draw
  flush();
  flush();
  EXPECT_EQ(gFrontFlushes, 1);
  EXPECT_EQ(drawable_.hwBytes[kHwDrawableFrontWrittenByte], 0);

  // glFinish hands over a written front buffer as well, and only then.
  finish();
  EXPECT_EQ(gFrontFlushes, 1);
  drawable_.hwBytes[kHwDrawableFrontWrittenByte] = 1;
  finish();
  EXPECT_EQ(gFrontFlushes, 2);
}

TEST_F(FlushFinish, AFramebufferObjectNeverReachesTheWindowSystem) {
  renderToFront();
  GLFramebufferObject fbo{};
  fbo.name = 4;
  GLFramebufferObject* saved = gc_->drawFramebuffer;
  gc_->drawFramebuffer = &fbo;
  drawable_.hwBytes[kHwDrawableFrontWrittenByte] = 1;
  flush();
  finish();
  // The pointer is put back before the expectation because fbo lives on this stack frame.
  gc_->drawFramebuffer = saved;
  EXPECT_EQ(gFrontFlushes, 0);
}

TEST_F(FlushFinish, FinishSubmitsAndWaitsForTheLastSubmissionInEveryMode) {
  // The order matters: renderToFront changes state that lasts until TearDown, so the back-buffer
  // pass has to run first.
  for (bool front : {false, true}) {
    SCOPED_TRACE(front ? "front-buffer rendering, front not written" : "back buffer");
    if (front) renderToFront();
    drawArrays_(GL_TRIANGLES, 0, 3);
    // Pending commands are a precondition here; with an empty command manager the submission check
    // after finish would prove nothing.
    ASSERT_TRUE(cmHoldsCommands(hwc_->head.commandManager));
    const int waits = qmStandinCallCount("qmFenceFDWait");
    const int submissions = qmStandinSubmissionCount();
    finish();
    EXPECT_FALSE(cmHoldsCommands(hwc_->head.commandManager));
    EXPECT_GT(qmStandinSubmissionCount(), submissions);
    EXPECT_EQ(qmStandinCallCount("qmFenceFDWait"), waits + 1);
  }
}

TEST_F(FlushFinish, FinishReturnsAfterARefusedSubmissionAndWithGpuWritesOff) {
  drawArrays_(GL_TRIANGLES, 0, 3);
  // The refusal is armed after the draw, so it lands on the next qmRender call. Each of the two
  // finishes must still make one wait, which gives waits + 2.
  qmStandinFailNext("qmRender", 1);
  const int waits = qmStandinCallCount("qmFenceFDWait");
  finish();
  qmStandinSetGpuWrites(0);
  drawArrays_(GL_TRIANGLES, 0, 3);
  finish();
  EXPECT_EQ(qmStandinCallCount("qmFenceFDWait"), waits + 2);
}

// ---- the draw dump ----

class DrawDump : public FlushFinish {
 protected:
  void SetUp() override {
    FlushFinish::SetUp();
    if (HasFatalFailure()) return;
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/qm-dump-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    HwOptionBlock& o = hwc_->head.device.options;
    saved_ = o.Q7GDW_DumpChipImagePerDraw;
    memcpy(savedDir_, o.dumpDirectory, sizeof savedDir_);
    o.Q7GDW_DumpChipImagePerDraw = 1;
    snprintf(o.dumpDirectory, sizeof o.dumpDirectory, "%s/", dir_.c_str());
  }
  void TearDown() override {
    if (hwc_) {
      HwOptionBlock& o = hwc_->head.device.options;
      o.Q7GDW_DumpChipImagePerDraw = saved_;
      memcpy(o.dumpDirectory, savedDir_, sizeof savedDir_);
    }
    // With an error_code, remove_all reports a failure through ec instead of throwing out of the
    // teardown.
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    FlushFinish::TearDown();
  }
  // The name comes from the driver's own format. On Linux a backslash is an ordinary file name
  // character, so the dump lies directly in dir_ and not in a subdirectory.
  std::string file(uint32_t draw) const {
    char name[64];
    snprintf(name, sizeof name, kHwDrawDumpName, int(draw));
    return dir_ + "/" + name;
  }
  // A file that cannot be opened yields an empty vector, so the callers' size and content checks
  // fail normally.
  static std::vector<char> read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string dir_;
  uint32_t saved_ = 0;
  char savedDir_[sizeof(HwOptionBlock::dumpDirectory)] = {};
};

TEST_F(DrawDump, TheFileHoldsTheRegisterImageTheGpuLeft) {
  const int first = qmStandinSubmissionCount();
  drawArrays_(GL_TRIANGLES, 0, 3);
  __glQ7ExcDumpDraw(7, hwc_);
  const std::vector<CsPacket> packets = csDecodeAll(first);
  EXPECT_FALSE(csFind<CsChipImageDump>(packets).empty()) << csDump(packets);

  EXPECT_EQ(file(7), dir_ + "/DUMP\\DRAW0007.IMG");
  const std::vector<char> image = read(file(7));
  // This has to be an ASSERT: the loop below reads kHwDrawDumpBytes from the buffer and would run
  // past a shorter one.
  ASSERT_EQ(image.size(), kHwDrawDumpBytes);
  for (uint32_t i = 0; i < kHwDrawDumpBytes / 4; ++i) {
    uint32_t word;
    memcpy(&word, image.data() + 4 * i, 4);
    ASSERT_EQ(word, QM_STANDIN_DUMP_WORD(i)) << "word " << i;
  }
  struct stat st;
  ASSERT_EQ(stat(file(7).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Five digits exceed the zero-padded width of four, which is a minimum: 7 becomes 0007 while
  // 12345 is written in full.
  __glQ7ExcDumpDraw(12345, hwc_);
  EXPECT_EQ(read(dir_ + "/DUMP\\DRAW12345.IMG").size(), kHwDrawDumpBytes);
}

TEST_F(DrawDump, ALinkUnderTheDumpNameIsNotFollowed) {
  const std::string victim = dir_ + "/victim";
  { std::ofstream(victim) << "keep"; }
  // The link occupies the exact name that draw 3 will use, so a dump that followed it would
  // replace the text in victim.
  ASSERT_EQ(symlink(victim.c_str(), file(3).c_str()), 0);
  drawArrays_(GL_TRIANGLES, 0, 3);
  __glQ7ExcDumpDraw(3, hwc_);
  const std::vector<char> kept = read(victim);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep");
}

}  // namespace
