// The raster-position pass end to end: glRasterPos on a compatibility
// context with a pipeline feature that the short path does not take runs
// slot 28 (one captured point through the GPU, then the software set), the
// software set's slot 11 and slot 29 (the hardware set again). A spy in the
// software set's slot 11 sees which set is current and what reaches it; the
// point draw is read back from the stand-in's submissions.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "device/hwcontext.h"
#include "driver/gl_drawable.h"
#include "current_context.h"
#include "egl_support.h"
#include "gl/context.h"
#include "gl/raster_pos.h"
#include "softrender/softrender.h"

namespace {

struct SoftwareStep {
  bool onSoftwareSet;
  uint8_t hwDrawing;
  float v[4];
};
std::vector<SoftwareStep> gSteps;

void spyRasterPos(GLContext* gc, float x, float y, float z, float w) {
  const HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
  gSteps.push_back({gc->deviceFunctions == gc->swDeviceFunctions.slots,
                    hwc ? hwc->draw.hwDrawing : uint8_t(0xFF), {x, y, z, w}});
  __glSwProcessRasterPos(gc, x, y, z, w);
}

class RasterPosPass : public qmtest::CurrentContextTest {
 protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    if (HasFatalFailure()) return;
    gSteps.clear();
    __glDeviceStore<kDevRasterPos>(gc_->swDeviceFunctions, &spyRasterPos);
  }

  void (*flush_)() = proc<void (*)()>("glFlush");
  GLenum (*getError_)() = proc<GLenum (*)()>("glGetError");
  void (*enable_)(GLenum) = proc<void (*)(GLenum)>("glEnable");
  void (*viewport_)(GLint, GLint, GLsizei, GLsizei) =
      proc<void (*)(GLint, GLint, GLsizei, GLsizei)>("glViewport");
  void (*rasterPos4f_)(GLfloat, GLfloat, GLfloat, GLfloat) =
      proc<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glRasterPos4f");
  void (*drawArrays_)(GLenum, GLint, GLsizei) =
      proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
};

std::vector<std::vector<uint32_t>> drawWords(const std::vector<CsPacket>& packets) {
  std::vector<std::vector<uint32_t>> out;
  for (const CsDraw* d : csFind<CsDraw>(packets)) out.push_back(d->words);
  return out;
}

TEST_F(RasterPosPass, RunsOnTheSoftwareSetAndHandsTheHardwareSetBack) {
  flush_();
  enable_(GL_LIGHTING);  // keeps the position off the short path
  viewport_(10, 20, 40, 30);
  // A first pass selects the programs; the stand-in then captures the
  // point's clip position (the matrices are identities) at the program's
  // position output, and the software set takes the position from there.
  rasterPos4f_(0.0f, 0.0f, 0.0f, 1.0f);
  gSteps.clear();
  const HwSoftCapture& cap = hwc_->softCapture;
  ASSERT_TRUE(cap.outputs[0].present);
  std::vector<float> captured(cap.stride / 4, 0.0f);
  ASSERT_GE(captured.size(), cap.outputs[0].offset / 4 + 4);
  const float clip[4] = {0.5f, -0.5f, 0.25f, 1.0f};
  for (int k = 0; k < 4; ++k) captured[cap.outputs[0].offset / 4 + k] = clip[k];
  qmStandinSetCaptureVertices(captured.data(), 1, uint32_t(captured.size()));
  const int first = qmStandinSubmissionCount();
  rasterPos4f_(0.5f, -0.5f, 0.25f, 1.0f);
  qmStandinSetCaptureVertices(nullptr, 0, 0);

  ASSERT_EQ(gSteps.size(), 1u);
  EXPECT_TRUE(gSteps[0].onSoftwareSet);
  EXPECT_EQ(gSteps[0].hwDrawing, 0);
  EXPECT_EQ(gSteps[0].v[0], 0.5f);
  EXPECT_EQ(gSteps[0].v[1], -0.5f);
  EXPECT_EQ(gSteps[0].v[2], 0.25f);
  EXPECT_EQ(gSteps[0].v[3], 1.0f);
  EXPECT_EQ(gc_->deviceFunctions, gc_->deviceTable.slots);
  EXPECT_EQ(hwc_->draw.hwDrawing, 1);

  // The window position of the point: the viewport maps x and y, the depth
  // range z; a y-inverted drawable flips y against its height.
  const GLRasterState& r = gc_->state.raster;
  ASSERT_TRUE(r.positionValid);
  EXPECT_FLOAT_EQ(r.position[0], 10.0f + 40.0f * 0.75f);
  const float y = 20.0f + 30.0f * 0.25f;
  EXPECT_FLOAT_EQ(r.position[1], __glRasterPosFlipped(gc_) ? float(gc_->drawDrawable->height) - y : y);
  EXPECT_FLOAT_EQ(r.position[2], 0.625f);

  // The pass sent one point; a later draw takes the hardware path.
  drawArrays_(GL_POINTS, 0, 3);
  flush_();
  EXPECT_EQ(getError_(), GLenum(GL_NO_ERROR));
  const int count = qmStandinSubmissionCount();
  for (int i = first; i < count; ++i) {
    QmStandinSubmission s{};
    ASSERT_EQ(qmStandinGetSubmission(i, &s), 1);
    EXPECT_EQ(s.reason, uint32_t(QM_STANDIN_ACCEPTED)) << "submission " << i;
  }
  const auto packets = csDecodeAll(first);
  EXPECT_EQ(csProblems(packets), "") << csDump(packets);
  const std::vector<std::vector<uint32_t>> want = {{0x54000000u, 1, 0}, {0x54000000u, 3, 0}};
  EXPECT_EQ(drawWords(packets), want) << csDump(packets);
  EXPECT_EQ(gSteps.size(), 1u);
}

TEST_F(RasterPosPass, EveryPositionRunsItsOwnPass) {
  enable_(GL_LIGHTING);
  for (int i = 0; i < 3; ++i) rasterPos4f_(float(i) * 0.1f, 0.0f, 0.0f, 1.0f);
  ASSERT_EQ(gSteps.size(), 3u);
  for (const SoftwareStep& s : gSteps) {
    EXPECT_TRUE(s.onSoftwareSet);
    EXPECT_EQ(s.hwDrawing, 0);
  }
  EXPECT_EQ(gc_->deviceFunctions, gc_->deviceTable.slots);
  EXPECT_EQ(hwc_->draw.hwDrawing, 1);
}

}  // namespace
