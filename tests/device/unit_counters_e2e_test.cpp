// Unit counter snapshots of real draws: GL calls through Mesa's loader into
// a compatibility context, glFlush, and the snapshot packets read back from
// the stand-in's submissions with the counter blocks its GPU left.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "device/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"
#include "hwlayer/draw_counters.h"

namespace {

class UnitCountersE2E : public qmtest::EglTest {
 protected:
  void SetUp() override {
    EglTest::SetUp();
    if (HasFatalFailure()) return;
    flush_ = proc<void (*)()>("glFlush");
    drawArrays_ = proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
    ASSERT_TRUE(flush_ && drawArrays_);
    ASSERT_NE(makeCurrent(qmtest::EglApi::Compat), nullptr);
    GLContext* gc = qmtest::eglCurrentGLContext();
    HwContext* hwc = gc ? __glDeviceHwContext(gc->deviceTable) : nullptr;
    ASSERT_NE(hwc, nullptr);
    device_ = &hwc->head.device;
    flush_();
  }
  void TearDown() override {
    if (device_) device_->options.Q7GDW_SignatureMode = 0;
    EglTest::TearDown();
  }

  // The packets of the draws the calls make, up to the flush.
  std::vector<CsPacket> draw(uint32_t mode, int draws) {
    device_->options.Q7GDW_SignatureMode = mode;
    const int first = qmStandinSubmissionCount();
    for (int i = 0; i < draws; ++i) drawArrays_(GL_TRIANGLES, 0, 3);
    samplesBeforeFlush_ = device_->hw.unitSamples ? __glQ7PoolListCount(device_->hw.unitSamples) : 0;
    flush_();
    return csDecodeAll(first);
  }

  void (*flush_)() = nullptr;
  void (*drawArrays_)(GLenum, GLint, GLsizei) = nullptr;
  HwDevice* device_ = nullptr;
  uint32_t samplesBeforeFlush_ = 0;
};

// Mode 1: behind each draw packet the six unit packets, whose slots the
// stand-in's GPU filled; the flush gives the recorded slots back.
TEST_F(UnitCountersE2E, ModeOneSnapshotsEveryDrawEnd) {
  const std::vector<CsPacket> packets = draw(1, 2);
  ASSERT_EQ(csProblems(packets), "") << csDump(packets);
  const auto draws = csFind<CsDraw>(packets);
  const auto snaps = csFind<CsCounterSnapshot>(packets);
  ASSERT_EQ(draws.size(), 2u) << csDump(packets);
  ASSERT_EQ(snaps.size(), 12u) << csDump(packets);
  EXPECT_GT(snaps[0]->pos, draws[0]->pos);
  EXPECT_LT(snaps[5]->pos, draws[1]->pos);
  const uint32_t ru = cilUnitCounterHeader(kCilUnitCounterTable[0]);
  EXPECT_EQ(snaps[0]->header, ru);
  ASSERT_TRUE(snaps[0]->patch && !snaps[0]->patch->null());
  uint32_t words[2] = {};
  ASSERT_EQ(qmStandinReadObject(snaps[0]->patch->handle, snaps[0]->patch->offset, words, 8), 1);
  EXPECT_EQ(words[0], QM_STANDIN_COUNTER_FIRST(ru));
  EXPECT_EQ(words[1], QM_STANDIN_COUNTER_FIRST(ru) + 1);
  EXPECT_EQ(samplesBeforeFlush_, 2u);
  EXPECT_EQ(__glQ7PoolListCount(device_->hw.unitSamples), 0u);
}

// Mode 2: a draw only notes the snapshot; nothing is written for it.
TEST_F(UnitCountersE2E, ModeTwoOnlyNotesTheSnapshot) {
  device_->hw.signaturePending = 0;
  const std::vector<CsPacket> packets = draw(2, 1);
  EXPECT_EQ(csFind<CsDraw>(packets).size(), 1u) << csDump(packets);
  EXPECT_TRUE(csFind<CsCounterSnapshot>(packets).empty()) << csDump(packets);
  EXPECT_EQ(device_->hw.signaturePending, 1u);
}

}  // namespace
