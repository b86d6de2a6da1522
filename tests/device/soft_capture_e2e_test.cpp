// The capture of the software paths end to end: the stand-in GPU writes the
// clip-space vertices a test gives into the buffer bound to stream-out slot
// 0 for each point draw, and what reaches the software set is read through
// the context. The vertex shader is a test shader with a known output
// signature, put in place once a first pass has selected the programs.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "current_context.h"
#include "device/buffers.h"
#include "device/draw.h"
#include "device/hw_shader.h"
#include "device/hwcontext.h"
#include "driver/gl_drawable.h"
#include "egl_support.h"
#include "gl/context.h"
#include "gl/raster_pos.h"
#include "shader_tokens.h"
#include "hwlayer/stage_registers.h"
#include "shaderbackend/compiled_shader.h"
#include "softrender/softrender.h"

namespace {

// What the software set held when its slot ran.
struct Seen {
  bool onSoftwareSet = false;
  uint8_t valid = 0;
  uint32_t count = 0;
  std::vector<float> first;  // the first vertex's window position and colour
};
std::vector<Seen> gSeen;

void record(GLContext* gc) {
  const SwVertexArrays& sw = gc->swVertices;
  Seen s;
  s.onSoftwareSet = gc->deviceFunctions == gc->swDeviceFunctions.slots;
  s.valid = sw.valid;
  s.count = sw.count;
  if (sw.valid && sw.count && sw.vertexSize >= 32) {
    const float* v = reinterpret_cast<const float*>(sw.vertices);
    s.first.assign(v, v + 8);
  }
  gSeen.push_back(s);
}

void spyRasterPos(GLContext* gc, float x, float y, float z, float w) {
  record(gc);
  __glSwProcessRasterPos(gc, x, y, z, w);
}

uint32_t spyBeginPrimitive(GLContext* gc, uint32_t) {
  record(gc);
  return 1;
}

constexpr uint32_t kPoints = kDrawPrimitiveCodes[1][GL_POINTS];
constexpr uint32_t kStrip = kDrawPrimitiveCodes[1][GL_TRIANGLE_STRIP];

class SoftCaptureE2e : public qmtest::CurrentContextTest {
 protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    if (HasFatalFailure()) return;
    gSeen.clear();
    __glDeviceStore<kDevRasterPos>(gc_->swDeviceFunctions, &spyRasterPos);
    __glDeviceStore<kDevPrepareDraw>(gc_->swDeviceFunctions, &spyBeginPrimitive);
    enable_(GL_LIGHTING);  // keeps the raster position off the short path
    viewport_(10, 20, 40, 30);
    depthRange_(0.25, 0.75);
    flush_();
  }
  void TearDown() override {
    if (shader_) {
      if (hwc_->shaderValidation.vertexShader == shader_) hwc_->shaderValidation.vertexShader = nullptr;
      __glQ7ExcDestroyShader(hwc_, shader_);
    }
    CurrentContextTest::TearDown();
  }

  // Position in register 0 and colour 0 in register 1: 32 bytes a vertex.
  void positionAndColour() {
    const auto tokens = qmtest::vertexOutputsProgram(
        {{0, 0xF, qmtest::sm3::kPosition, 0}, {1, 0xF, qmtest::sm3::kColor, 0}});
    ASSERT_TRUE(__glQ7ExcCreateVertexShader(hwc_, tokens.data(), qmtest::tokenBytes(tokens), &shader_));
    hwc_->shaderValidation.vertexShader = shader_;
  }

  // The window position of a clip-space vertex under the test's viewport
  // and depth range.
  std::vector<float> window(const float* c) const {
    const float x = 20.0f * (c[0] / c[3]) + 10.0f + 20.0f;
    float y = 15.0f * (c[1] / c[3]) + 20.0f + 15.0f;
    if (__glRasterPosFlipped(gc_)) y = float(gc_->drawDrawable->height) - y;
    const float z = 0.25f * (c[2] / c[3]) + 0.5f;
    return {x, y, z, 1.0f / c[3]};
  }

  void expectWindow(const Seen& s, const float* captured) const {
    ASSERT_EQ(s.first.size(), 8u);
    const std::vector<float> w = window(captured);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(s.first[k], w[k]) << "component " << k;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s.first[4 + k], captured[4 + k]) << "colour " << k;
  }

  // The point draws and the stream-out buffer 0 addresses the commands
  // since `first` hold.
  struct Commands {
    std::vector<std::pair<uint32_t, uint32_t>> draws;  // primitive, count
    int relocatedSlot0 = 0;
  };
  Commands commandsSince(int first) {
    Commands out;
    // The test shader's stage block is not a real one, so the decoder meets
    // its words as unknown ones; everything around them decodes.
    packets_ = csDecodeAll(first);
    for (const CsDraw* d : csFind<CsDraw>(packets_)) out.draws.push_back({d->primitive, d->count});
    for (const CsRegWrite* w : csFind<CsRegWrite>(packets_))
      for (uint32_t k = 0; k < w->count; ++k)
        if (w->block == 15 && w->index + k == 1 && w->patches[k] && !w->patches[k]->null() &&
            w->patches[k]->type == 35 && w->patches[k]->write)
          ++out.relocatedSlot0;
    return out;
  }

  HwShader* shader_ = nullptr;
  std::vector<CsPacket> packets_;
  void (*flush_)() = proc<void (*)()>("glFlush");
  GLenum (*getError_)() = proc<GLenum (*)()>("glGetError");
  void (*enable_)(GLenum) = proc<void (*)(GLenum)>("glEnable");
  void (*viewport_)(GLint, GLint, GLsizei, GLsizei) =
      proc<void (*)(GLint, GLint, GLsizei, GLsizei)>("glViewport");
  void (*depthRange_)(GLdouble, GLdouble) = proc<void (*)(GLdouble, GLdouble)>("glDepthRange");
  void (*rasterPos4f_)(GLfloat, GLfloat, GLfloat, GLfloat) =
      proc<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glRasterPos4f");
  void (*begin_)(GLenum) = proc<void (*)(GLenum)>("glBegin");
  void (*end_)() = proc<void (*)()>("glEnd");
  void (*vertex3f_)(GLfloat, GLfloat, GLfloat) = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glVertex3f");
  void (*material_)(GLenum, GLenum, const GLfloat*) =
      proc<void (*)(GLenum, GLenum, const GLfloat*)>("glMaterialfv");
};

TEST_F(SoftCaptureE2e, RasterPositionComesFromTheCapturedVertex) {
  rasterPos4f_(0.0f, 0.0f, 0.0f, 1.0f);  // selects the programs
  positionAndColour();
  const float captured[8] = {0.5f, -0.5f, 0.5f, 2.0f, 0.1f, 0.2f, 0.3f, 0.4f};
  qmStandinSetCaptureVertices(captured, 1, 8);
  gSeen.clear();
  const int first = qmStandinSubmissionCount();
  rasterPos4f_(0.9f, 0.8f, 0.7f, 1.0f);
  qmStandinSetCaptureVertices(nullptr, 0, 0);

  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_TRUE(gSeen[0].onSoftwareSet);
  EXPECT_EQ(gSeen[0].valid, 1u);
  EXPECT_EQ(gSeen[0].count, 1u);
  expectWindow(gSeen[0], captured);
  EXPECT_EQ(gc_->deviceFunctions, gc_->deviceTable.slots);
  EXPECT_EQ(hwc_->draw.hwDrawing, 1u);
  EXPECT_EQ(hwc_->streamOut.slots[0].buffer, nullptr);

  flush_();
  EXPECT_EQ(getError_(), GLenum(GL_NO_ERROR));
  const Commands c = commandsSince(first);
  EXPECT_EQ(c.draws, (std::vector<std::pair<uint32_t, uint32_t>>{{kPoints, 1}})) << csDump(packets_);
  EXPECT_GE(c.relocatedSlot0, 1);
}

TEST_F(SoftCaptureE2e, ASplitStripCapturesTwoStretchesAndReplaysTheirSum) {
  static const GLfloat red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
  auto strip = [&](int before, int after) {
    material_(GL_FRONT, GL_DIFFUSE, red);
    begin_(GL_TRIANGLE_STRIP);
    for (int i = 0; i < before; ++i) vertex3f_(float(i), float(i & 1), 0);
    material_(GL_FRONT, GL_DIFFUSE, blue);
    for (int i = 0; i < after; ++i) vertex3f_(float(before + i), float((before + i) & 1), 0);
    end_();
  };
  strip(2, 2);  // selects the programs
  // An unsplit strip makes the fixed-function program current again (the
  // replay selected its own): the test's program stands in for it.
  begin_(GL_TRIANGLE_STRIP);
  for (int i = 0; i < 3; ++i) vertex3f_(float(i), float(i & 1), 0);
  end_();
  flush_();
  positionAndColour();
  std::vector<float> captured;
  for (int i = 0; i < 4; ++i)
    captured.insert(captured.end(), {float(i), 1.0f, 0.0f, 1.0f, 0.5f, 0.5f, 0.5f, float(i)});
  qmStandinSetCaptureVertices(captured.data(), 4, 8);
  const int first = qmStandinSubmissionCount();
  strip(4, 3);
  flush_();
  qmStandinSetCaptureVertices(nullptr, 0, 0);
  EXPECT_EQ(getError_(), GLenum(GL_NO_ERROR));

  const Commands c = commandsSince(first);
  const std::vector<std::pair<uint32_t, uint32_t>> want = {{kPoints, 4}, {kPoints, 3}, {kStrip, 7}};
  EXPECT_EQ(c.draws, want) << csDump(packets_);
  EXPECT_EQ(c.relocatedSlot0, 2);

  // Each stretch's points landed where its capture was bound: the first at
  // the start, the second after the first's four vertices.
  HwBuffer* b = hwc_->immediateCapture.buffer;
  ASSERT_NE(b, nullptr);
  HwMapRequest map{b, kHwLockRead, nullptr};
  ASSERT_TRUE(__glQ7ExcMapBuffer(hwc_, &map) && map.pointer);
  std::vector<float> got(7 * 8);
  memcpy(got.data(), map.pointer, got.size() * 4);
  __glQ7ExcUnmapBuffer(hwc_, &map);
  EXPECT_EQ(std::vector<float>(got.begin(), got.begin() + 32), captured);
  EXPECT_EQ(std::vector<float>(got.begin() + 32, got.end()),
            std::vector<float>(captured.begin(), captured.begin() + 24));
}

TEST_F(SoftCaptureE2e, ADrawInSelectionHandsTheCapturedVerticesToTheSoftwareSet) {
  auto selectBuffer = proc<void (*)(GLsizei, GLuint*)>("glSelectBuffer");
  auto renderMode = proc<GLint (*)(GLenum)>("glRenderMode");
  ASSERT_TRUE(selectBuffer && renderMode);
  GLuint names[64] = {};
  selectBuffer(64, names);
  renderMode(GL_SELECT);
  auto triangle = [&] {
    begin_(GL_TRIANGLES);
    vertex3f_(0, 0, 0);
    vertex3f_(1, 0, 0);
    vertex3f_(0, 1, 0);
    end_();
  };
  triangle();  // selects the programs
  flush_();
  positionAndColour();
  const float captured[24] = {0.25f, 0.5f, 0.0f, 1.0f, 1, 0, 0, 1,   //
                              -0.5f, 0.0f, 1.0f, 2.0f, 0, 1, 0, 1,   //
                              3.0f, 0.0f, 0.0f, 1.0f, 0, 0, 1, 1};  // right of the frustum
  qmStandinSetCaptureVertices(captured, 3, 8);
  gSeen.clear();
  const int first = qmStandinSubmissionCount();
  triangle();
  qmStandinSetCaptureVertices(nullptr, 0, 0);
  flush_();
  renderMode(GL_RENDER);

  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_TRUE(gSeen[0].onSoftwareSet);
  EXPECT_EQ(gSeen[0].valid, 1u);
  EXPECT_EQ(gSeen[0].count, 3u);
  expectWindow(gSeen[0], captured);
  EXPECT_EQ(gc_->swVertices.clipOr, kSwClipRight);
  EXPECT_EQ(gc_->swVertices.clipAnd, 0u);
  EXPECT_EQ(gc_->deviceFunctions, gc_->deviceTable.slots);

  const Commands c = commandsSince(first);
  EXPECT_EQ(c.draws, (std::vector<std::pair<uint32_t, uint32_t>>{{kPoints, 3}})) << csDump(packets_);
  EXPECT_EQ(c.relocatedSlot0, 1);
}

}  // namespace
