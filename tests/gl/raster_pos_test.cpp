// glRasterPos and glWindowPos through Mesa's EGL on the GBM device: the
// forms and their conversions, the short path and what sends a position down
// the software path (seen through recording raster-position slots), clipping,
// the y flip, selection hits and the Begin/End rule.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "control.h"
#include "device/hwcontext.h"
#include "gl/context.h"
#include "driver/gl_drawable.h"
#include "egl_support.h"
#include "gl/deferred.h"
#include "gl/raster_pos.h"

namespace {

// One recorded call of a raster-position slot. Begin and end entries leave the coordinates at
// zero; only the step entry fills them in.
struct SlotCall {
  int slot;
  float v[4];
  bool onSoftwareSet;  // the current device functions were the software set
};
// The slots hold plain function pointers without user data, so the recorders log to a global.
// SetUp clears it, and tests clear it again where they count calls.
std::vector<SlotCall> gSlotCalls;

// Besides logging, this switches the context to the software functions. The step recorder is
// installed only in that set, so without the switch the following step would not reach it.
uint32_t recordBegin(GLContext* gc) {
  gSlotCalls.push_back({kDevBeginRasterPos, {}, false});
  gc->deviceFunctions = gc->swDeviceFunctions.slots;
  return 0;
}
// Undoes the switch made by recordBegin, so later commands use the device table again.
uint32_t recordEnd(GLContext* gc) {
  gSlotCalls.push_back({kDevEndRasterPos, {}, false});
  gc->deviceFunctions = gc->deviceTable.slots;
  return 0;
}
// Logs the coordinates and which function set was current, but writes no raster state. Tests can
// therefore tell whether anything other than the step touched the record.
void recordStep(GLContext* gc, float x, float y, float z, float w) {
  gSlotCalls.push_back({int(kDevRasterPos), {x, y, z, w},
                        gc->deviceFunctions == gc->swDeviceFunctions.slots});
}

class RasterPos : public qmtest::EglTest {
 protected:
  void SetUp() override {
    qmtest::EglTest::SetUp();
    gc_ = makeCurrent(qmtest::EglApi::Compat);
    ASSERT_NE(gc_, nullptr);
    // With a 100 by 100 viewport and identity matrices, window x is 50 * x / w + 50, which is the
    // arithmetic behind the expected values in these tests.
    proc<void (*)(GLint, GLint, GLsizei, GLsizei)>("glViewport")(0, 0, 100, 100);
    getError();
    gSlotCalls.clear();
    // The surfaceless draw drawable is a y-inverted window of height 0; the
    // tests see it upright unless they ask otherwise.
    drawable_ = gc_->drawDrawable;
    if (drawable_) {
      savedFlag_ = drawable_->windowFlag;
      savedHeight_ = drawable_->height;
      drawable_->windowFlag = 0;
    }
  }
  // The drawable's fields are put back before the base class tears down, while the drawable is
  // still there to write to.
  void TearDown() override {
    if (drawable_) {
      drawable_->windowFlag = savedFlag_;
      drawable_->height = savedHeight_;
    }
    qmtest::EglTest::TearDown();
  }

  // Replaces the raster-position slots with recorders.
  void recordSlots() {
    // Begin and end go into the device table and the step into the software set, matching the set
    // that is current when each of them is called.
    __glDeviceStore<kDevBeginRasterPos>(gc_->deviceTable, &recordBegin);
    __glDeviceStore<kDevEndRasterPos>(gc_->deviceTable, &recordEnd);
    __glDeviceStore<kDevRasterPos>(gc_->swDeviceFunctions, &recordStep);
  }

  std::vector<float> rasterQuery(GLenum pname, int n) {
    // The prefill of -99 makes values that the query failed to write stand out.
    std::vector<float> v(n, -99.0f);
    proc<void (*)(GLenum, GLfloat*)>("glGetFloatv")(pname, v.data());
    return v;
  }

  GLContext* gc_ = nullptr;
  GLDrawable* drawable_ = nullptr;
  int32_t savedFlag_ = 0, savedHeight_ = 0;
  // These initialisers run when the fixture is constructed, before SetUp makes a context current,
  // so the entry points are looked up without one.
  GLenum (*getError)() = proc<GLenum (*)()>("glGetError");
  void (*rasterPos2f)(GLfloat, GLfloat) = proc<void (*)(GLfloat, GLfloat)>("glRasterPos2f");
  void (*rasterPos4f)(GLfloat, GLfloat, GLfloat, GLfloat) =
      proc<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glRasterPos4f");
  void (*windowPos3f)(GLfloat, GLfloat, GLfloat) =
      proc<void (*)(GLfloat, GLfloat, GLfloat)>("glWindowPos3f");
  void (*enable)(GLenum) = proc<void (*)(GLenum)>("glEnable");
  void (*disable)(GLenum) = proc<void (*)(GLenum)>("glDisable");
};

struct FormCase {
  const char* name;
  std::function<void()> call;
  float window[3];
  float w;
};

// Runs the 24 argument forms through the short path. Missing coordinates default to z = 0 and w =
// 1, and integers are converted as plain numbers without normalising.
TEST_F(RasterPos, EveryFormConvertsAndMapsToTheWindow) {
  static const GLdouble d2[] = {0.5, -0.5}, d3[] = {0.5, -0.5, 0.5}, d4[] = {1, 1, 0, 2};
  static const GLfloat f2[] = {0.5f, -0.5f}, f3[] = {0.5f, -0.5f, 0.5f}, f4[] = {1, 1, 0, 2};
  static const GLint i2[] = {1, -1}, i3[] = {0, 0, 1}, i4[] = {1, 1, 1, 2};
  static const GLshort s2[] = {1, 1}, s3[] = {-1, 0, -1}, s4[] = {-2, 0, 0, 4};
  // The double 0.1 must be narrowed to float before the viewport scale is applied. Scaling in
  // double first could end in a different last bit, and the comparisons below are exact.
  const float tenth = 50.0f * static_cast<float>(0.1) + 50.0f;  // rounded to single first
  // Window depth is 0.5 * z / w + 0.5. For the 4d case (1, -1, 0, 4) this gives x = 50 * 0.25 + 50
  // = 62.5, y = 37.5 and depth 0.5, while w itself is kept as 4.
  const std::vector<FormCase> cases = {
      {"2d", [] { proc<void (*)(GLdouble, GLdouble)>("glRasterPos2d")(0.1, 0.0); }, {tenth, 50, 0.5f}, 1},
      {"2dv", [] { proc<void (*)(const GLdouble*)>("glRasterPos2dv")(d2); }, {75, 25, 0.5f}, 1},
      {"2f", [] { proc<void (*)(GLfloat, GLfloat)>("glRasterPos2f")(0.5f, -0.5f); }, {75, 25, 0.5f}, 1},
      {"2fv", [] { proc<void (*)(const GLfloat*)>("glRasterPos2fv")(f2); }, {75, 25, 0.5f}, 1},
      {"2i", [] { proc<void (*)(GLint, GLint)>("glRasterPos2i")(-1, 1); }, {0, 100, 0.5f}, 1},
      {"2iv", [] { proc<void (*)(const GLint*)>("glRasterPos2iv")(i2); }, {100, 0, 0.5f}, 1},
      {"2s", [] { proc<void (*)(GLshort, GLshort)>("glRasterPos2s")(0, -1); }, {50, 0, 0.5f}, 1},
      {"2sv", [] { proc<void (*)(const GLshort*)>("glRasterPos2sv")(s2); }, {100, 100, 0.5f}, 1},
      {"3d", [] { proc<void (*)(GLdouble, GLdouble, GLdouble)>("glRasterPos3d")(0, 0, -1); }, {50, 50, 0}, 1},
      {"3dv", [] { proc<void (*)(const GLdouble*)>("glRasterPos3dv")(d3); }, {75, 25, 0.75f}, 1},
      {"3f", [] { proc<void (*)(GLfloat, GLfloat, GLfloat)>("glRasterPos3f")(0, 0, 0.5f); }, {50, 50, 0.75f}, 1},
      {"3fv", [] { proc<void (*)(const GLfloat*)>("glRasterPos3fv")(f3); }, {75, 25, 0.75f}, 1},
      {"3i", [] { proc<void (*)(GLint, GLint, GLint)>("glRasterPos3i")(1, 0, -1); }, {100, 50, 0}, 1},
      {"3iv", [] { proc<void (*)(const GLint*)>("glRasterPos3iv")(i3); }, {50, 50, 1}, 1},
      {"3s", [] { proc<void (*)(GLshort, GLshort, GLshort)>("glRasterPos3s")(0, 1, 1); }, {50, 100, 1}, 1},
      {"3sv", [] { proc<void (*)(const GLshort*)>("glRasterPos3sv")(s3); }, {0, 50, 0}, 1},
      {"4d", [] { proc<void (*)(GLdouble, GLdouble, GLdouble, GLdouble)>("glRasterPos4d")(1, -1, 0, 4); }, {62.5f, 37.5f, 0.5f}, 4},
      {"4dv", [] { proc<void (*)(const GLdouble*)>("glRasterPos4dv")(d4); }, {75, 75, 0.5f}, 2},
      {"4f", [] { proc<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glRasterPos4f")(1, 1, 0, 2); }, {75, 75, 0.5f}, 2},
      {"4fv", [] { proc<void (*)(const GLfloat*)>("glRasterPos4fv")(f4); }, {75, 75, 0.5f}, 2},
      {"4i", [] { proc<void (*)(GLint, GLint, GLint, GLint)>("glRasterPos4i")(0, 2, 2, 4); }, {50, 75, 0.75f}, 4},
      {"4iv", [] { proc<void (*)(const GLint*)>("glRasterPos4iv")(i4); }, {75, 75, 0.75f}, 2},
      {"4s", [] { proc<void (*)(GLshort, GLshort, GLshort, GLshort)>("glRasterPos4s")(2, 0, -2, 2); }, {100, 50, 0}, 2},
      {"4sv", [] { proc<void (*)(const GLshort*)>("glRasterPos4sv")(s4); }, {25, 50, 0.5f}, 4},
  };
  // Setting the raster position must not mark any state for revalidation, so the pending dirty
  // bits are compared with this copy after every form.
  const GLDirtyState dirty = gc_->state.pendingDirty;
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before each form, so a valid flag afterwards was set by that call and not left over
    // from the one before.
    gc_->state.raster.positionValid = 0;
    c.call();
    EXPECT_EQ(std::memcmp(&dirty, &gc_->state.pendingDirty, sizeof dirty), 0);
    const GLRasterState& r = gc_->state.raster;
    EXPECT_EQ(r.positionValid, 1);
    EXPECT_EQ(r.position[0], c.window[0]);
    EXPECT_EQ(r.position[1], c.window[1]);
    EXPECT_EQ(r.position[2], c.window[2]);
    EXPECT_EQ(r.position[3], c.w);
    EXPECT_EQ(r.invW, 1.0f / c.w);
    EXPECT_EQ(rasterQuery(GL_CURRENT_RASTER_POSITION, 4),
              (std::vector<float>{c.window[0], c.window[1], c.window[2], c.w}));
  }
  EXPECT_EQ(getError(), 0u);
  EXPECT_TRUE(gSlotCalls.empty());
}

TEST_F(RasterPos, ShortPathCopiesColoursAndClampsPointSizeOnly) {
  // A colour still waiting in the deferred state is applied first.
  const float waiting[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  // The colour is placed in the deferred state together with its flag, not in the current colour.
  // Finding it in the raster record shows that the command flushed it first.
  std::copy(waiting, waiting + 4, gc_->state.deferred.deferredColor);
  gc_->state.deferredFlags |= kGLDeferredColor;
  const float second[4] = {0.125f, 0.0f, 1.0f, 1.0f};
  std::copy(second, second + 4, gc_->state.current.secondaryColor);
  proc<void (*)(GLfloat)>("glPointSize")(1000.0f);
  GLRasterState& r = gc_->state.raster;
  // Markers for fields the short path treats differently: distance, texture coordinates and index
  // must keep these values, while aux must be reset to 0.
  r.distance = 7.0f;
  r.texCoords[3][1] = 9.0f;
  r.index = 5.0f;
  r.aux = 3;
  rasterPos4f(0.5f, 0.5f, 0.0f, 1.0f);
  const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const float secondary[4] = {0.125f, 0.0f, 1.0f, 1.0f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r.color[i], color[i]);
    EXPECT_EQ(r.colorSet2[i], color[i]);
    EXPECT_EQ(r.secondaryColor[i], secondary[i]);
    EXPECT_EQ(r.secondarySet2[i], secondary[i]);
  }
  // The requested 1000 is cut to the implementation's maximum point size.
  EXPECT_EQ(r.pointSize, gc_->state.point.pointSizeMax);
  EXPECT_EQ(r.aux, 0u);
  EXPECT_EQ(r.distance, 7.0f);
  EXPECT_EQ(r.texCoords[3][1], 9.0f);
  EXPECT_EQ(r.index, 5.0f);
  EXPECT_EQ(rasterQuery(GL_CURRENT_RASTER_DISTANCE, 1)[0], 7.0f);
  // With identity matrices the clip coordinates equal the arguments.
  const float clip[4] = {0.5f, 0.5f, 0.0f, 1.0f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.clip[i], clip[i]);

  // The requested size goes only with multisampling on a drawable of more
  // than one sample; otherwise the rounded one.
  ASSERT_NE(drawable_, nullptr);
  const DriConfig savedConfig = drawable_->config;
  // The requested and rounded sizes are set directly to different values, so the recorded size
  // shows which of them was chosen.
  gc_->state.point.pointSize = 3.25f;
  gc_->state.point.pointSizeRounded = 3.0f;
  struct SizeCase {
    uint8_t multisample;
    int32_t buffers, samples;
    float size;
  };
  // The first case meets the three conditions and gets 3.25. Each of the others breaks exactly
  // one: a single sample, multisampling disabled, or no sample buffers, and falls back to 3.0.
  for (const SizeCase& c : {SizeCase{1, 1, 4, 3.25f}, SizeCase{1, 1, 1, 3.0f},
                            SizeCase{0, 1, 4, 3.0f}, SizeCase{1, 0, 4, 3.0f}}) {
    gc_->state.enables.multisample = c.multisample;
    drawable_->config.sampleBuffers = c.buffers;
    drawable_->config.samples = c.samples;
    rasterPos2f(0, 0);
    EXPECT_EQ(r.pointSize, c.size) << int(c.multisample) << c.buffers << c.samples;
  }
  // The config belongs to the drawable and not to this test, so the sample counts changed above
  // are undone.
  drawable_->config = savedConfig;
}

TEST_F(RasterPos, OutsideTheViewVolumeOnlyClearsValid) {
  proc<void (*)(GLdouble, GLdouble)>("glDepthRange")(0.0, 1.0);
  // Establishes a known good position that the rejected calls below must leave in place.
  rasterPos2f(0.5f, -0.5f);
  const GLRasterState before = gc_->state.raster;
  // The first four points break x, y, far z and near z in turn. The last has w = -1, where no x
  // can satisfy -w <= x <= w.
  for (const auto& v : std::vector<std::vector<float>>{
           {2, 0, 0, 1}, {0, -1.5f, 0, 1}, {0, 0, 1.01f, 1}, {0, 0, -2, 1}, {1, 0, 0, -1}}) {
    // Raised again before each point, so the zero read afterwards was written by that call.
    gc_->state.raster.positionValid = 1;
    rasterPos4f(v[0], v[1], v[2], v[3]);
    EXPECT_EQ(gc_->state.raster.positionValid, 0);
    EXPECT_EQ(gc_->state.raster.position[0], before.position[0]);
    EXPECT_EQ(gc_->state.raster.clip[0], before.clip[0]);
  }
  GLboolean valid = GL_TRUE;
  proc<void (*)(GLenum, GLboolean*)>("glGetBooleanv")(GL_CURRENT_RASTER_POSITION_VALID, &valid);
  EXPECT_EQ(valid, GL_FALSE);
  // A NaN coordinate fails no clip test.
  rasterPos4f(NAN, 0, 0, 1);
  // Comparisons with NaN are false, so a test that rejects coordinates found to be outside lets it
  // through.
  EXPECT_EQ(gc_->state.raster.positionValid, 1);
}

TEST_F(RasterPos, YInvertedDrawableStoresFlippedYAndAnswersUnflipped) {
  ASSERT_NE(drawable_, nullptr);
  drawable_->windowFlag = 1;
  drawable_->height = 100;
  rasterPos2f(0.5f, -0.5f);
  // The upright window y is 25, stored flipped as 100 - 25 = 75. The query flips it once more, so
  // the application reads 25 again.
  EXPECT_EQ(gc_->state.raster.position[1], 75.0f);
  EXPECT_EQ(rasterQuery(GL_CURRENT_RASTER_POSITION, 4)[1], 25.0f);
  windowPos3f(10, 30, 0);
  // glWindowPos follows the same rule: 30 is stored as 70 and read back as 30.
  EXPECT_EQ(gc_->state.raster.position[1], 70.0f);
  EXPECT_EQ(rasterQuery(GL_CURRENT_RASTER_POSITION, 4)[1], 30.0f);
}

struct PathCase {
  const char* name;
  std::function<void(GLContext*)> set;
};

// Each case turns on one feature that the short path does not handle, and the recorders must then
// show begin, step and end in that order. The state is reset after each case so the next feature
// is tested alone.
TEST_F(RasterPos, AnyPipelineFeatureTakesTheSoftwarePath) {
  recordSlots();
  auto pointParameterfv = proc<void (*)(GLenum, const GLfloat*)>("glPointParameterfv");
  const std::vector<PathCase> cases = {
      {"lighting", [&](GLContext*) { enable(GL_LIGHTING); }},
      {"fog", [&](GLContext*) { enable(GL_FOG); }},
      {"clip plane", [&](GLContext*) { enable(GL_CLIP_PLANE3); }},
      {"texture 2D", [&](GLContext*) { enable(GL_TEXTURE_2D); }},
      {"vertex program", [](GLContext* gc) { gc->state.enables.vertexProgramARB = 1; }},
      {"fragment shader ATI", [](GLContext* gc) { gc->state.enables.fragmentShaderATI = 1; }},
      {"attenuation", [&](GLContext*) {
         // The linear term differs from the initial attenuation of {1, 0, 0}, which is enough to
         // leave the short path.
         const GLfloat a[3] = {1, 0.5f, 0};
         pointParameterfv(GL_POINT_DISTANCE_ATTENUATION, a);
       }},
      {"attenuation NaN", [](GLContext* gc) { gc->state.point.pointDistanceAttenuation[0] = NAN; }},
      {"feedback mode", [](GLContext* gc) { gc->renderMode = GL_FEEDBACK; }},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    const GLRasterState before = gc_->state.raster;
    // A mode other than GL_POINTS is stored first, so the GL_POINTS found below must have been
    // written by the command.
    gc_->draw.drawMode = GL_TRIANGLES;
    c.set(gc_);
    gSlotCalls.clear();
    rasterPos4f(0.5f, -0.5f, 0.25f, 1.0f);
    // Fatal, because the checks below index the three entries.
    ASSERT_EQ(gSlotCalls.size(), 3u);
    EXPECT_EQ(gSlotCalls[0].slot, int(kDevBeginRasterPos));
    EXPECT_EQ(gSlotCalls[1].slot, int(kDevRasterPos));
    EXPECT_TRUE(gSlotCalls[1].onSoftwareSet);
    EXPECT_EQ(gSlotCalls[1].v[0], 0.5f);
    EXPECT_EQ(gSlotCalls[1].v[1], -0.5f);
    EXPECT_EQ(gSlotCalls[1].v[2], 0.25f);
    EXPECT_EQ(gSlotCalls[1].v[3], 1.0f);
    EXPECT_EQ(gSlotCalls[2].slot, int(kDevEndRasterPos));
    EXPECT_EQ(gc_->deviceFunctions, gc_->deviceTable.slots);
    // The software step (a recorder here) is the only writer of the record.
    EXPECT_EQ(gc_->state.raster.position[0], before.position[0]);
    // A one-vertex GL_POINTS draw of the command's floats was described.
    const GLDrawState& d = gc_->draw;
    EXPECT_EQ(d.drawMode, GLenum(GL_POINTS));
    EXPECT_EQ(d.drawRecord.vertexCount, 1u);
    EXPECT_EQ(d.drawRecord.indexCount, 0u);
    EXPECT_EQ(d.drawRecord.streamMask, gc_->imm.immActiveMask);
    EXPECT_EQ(d.drawRecord.constantMask & 0x41u, 0u);
    EXPECT_EQ(d.streamGroupCount, 1u);
    EXPECT_EQ(d.streamGroups[0].count, 1u);
    // One vertex of four floats takes 16 bytes.
    EXPECT_EQ(d.streamGroups[0].stride, 16u);
    EXPECT_EQ(d.streamGroups[0].descs[0].type, GLenum(GL_FLOAT));
    EXPECT_EQ(d.streamGroups[0].descs[0].components, 4);
    // Back to the plain state for the next case.
    disable(GL_LIGHTING);
    disable(GL_FOG);
    disable(GL_CLIP_PLANE3);
    disable(GL_TEXTURE_2D);
    gc_->state.enables.vertexProgramARB = 0;
    gc_->state.enables.fragmentShaderATI = 0;
    // The initial attenuation replaces all three factors, which also removes the NaN written by
    // one of the cases.
    const GLfloat one[3] = {1, 0, 0};
    pointParameterfv(GL_POINT_DISTANCE_ATTENUATION, one);
    gc_->renderMode = GL_RENDER;
  }
  gSlotCalls.clear();
  rasterPos2f(0, 0);
  // The short path makes no slot calls, so an empty log confirms that the resets undid every
  // feature.
  EXPECT_TRUE(gSlotCalls.empty());
  // glRasterPos4fv streams the client's own array.
  enable(GL_LIGHTING);
  static const GLfloat v[4] = {0, 0, 0, 1};
  proc<void (*)(const GLfloat*)>("glRasterPos4fv")(v);
  EXPECT_EQ(gc_->draw.streamGroups[0].base, static_cast<const void*>(v));
  EXPECT_EQ(getError(), 0u);
}

// Uses the installed software functions in place of the recorders, with the GPU's vertex output
// supplied by the test. The position must go through capture, clipping and the viewport to the
// raster record.
TEST_F(RasterPos, SoftwarePathThroughTheInstalledTablesSetsThePosition) {
  enable(GL_LIGHTING);
  // This first call has to come before the capture layout is read, because the output offsets and
  // the stride are known only once programs are selected.
  rasterPos2f(0, 0);  // selects the programs
  // The stand-in captures the clip position the GPU would give (the
  // matrices are identities) at the program's position output.
  const HwSoftCapture& cap = __glDeviceHwContext(gc_->deviceTable)->softCapture;
  ASSERT_TRUE(cap.outputs[0].present);
  auto rasterPosCaptured = [&](float x, float y) {
    // Stride and offset are in bytes, hence the division by 4 to index floats. The vector has to
    // stay alive through the rasterPos2f call that reads it, and is withdrawn before it goes out
    // of scope.
    std::vector<float> captured(cap.stride / 4, 0.0f);
    ASSERT_GE(captured.size(), cap.outputs[0].offset / 4 + 4);
    const float clip[4] = {x, y, 0, 1};
    for (int k = 0; k < 4; ++k) captured[cap.outputs[0].offset / 4 + k] = clip[k];
    qmStandinSetCaptureVertices(captured.data(), 1, uint32_t(captured.size()));
    rasterPos2f(x, y);
    qmStandinSetCaptureVertices(nullptr, 0, 0);
  };
  // Starts from an invalid position, so the valid flag below must come from the captured vertex.
  gc_->state.raster.positionValid = 0;
  rasterPosCaptured(0.5f, -0.5f);
  EXPECT_EQ(gc_->deviceFunctions, gc_->deviceTable.slots);
  EXPECT_EQ(gc_->state.raster.positionValid, 1);
  EXPECT_EQ(rasterQuery(GL_CURRENT_RASTER_POSITION, 4), (std::vector<float>{75, 25, 0.5f, 1}));
  // x = 3 exceeds w = 1, so the captured vertex is clipped and the position becomes invalid
  // without a GL error.
  rasterPosCaptured(3, 0);
  EXPECT_EQ(gc_->state.raster.positionValid, 0);
  EXPECT_EQ(getError(), 0u);
}

TEST_F(RasterPos, BlockedValidationKeepsThePreviousPosition) {
  recordSlots();
  // Lighting sends the command down the software path, where the recorders would reveal any call
  // that got past the block.
  enable(GL_LIGHTING);
  for (uint32_t bit : {0x100000u, 0x4000u, 0x2000u}) {
    // Each bit is tried alone and removed again. The same command after the loop must reach all
    // three slots, which shows that the bits were what stopped it.
    gc_->draw.drawBlockFlags |= bit;
    rasterPos2f(0.5f, 0.5f);
    EXPECT_TRUE(gSlotCalls.empty()) << std::hex << bit;
    gc_->draw.drawBlockFlags &= ~bit;
  }
  rasterPos2f(0.5f, 0.5f);
  EXPECT_EQ(gSlotCalls.size(), 3u);
}

TEST_F(RasterPos, WindowPosSetsWindowCoordinatesAndCurrentValues) {
  proc<void (*)(GLdouble, GLdouble)>("glDepthRange")(0.25, 0.75);
  const float color[4] = {0.5f, 0.25f, 1.0f, 0.5f}, tex[4] = {1, 2, 3, 4};
  std::copy(color, color + 4, gc_->state.current.color);
  std::copy(tex, tex + 4, gc_->state.current.texCoords[5]);
  // Leaves w = 2 and 1/w = 0.5 in the record. The rejected call after it clears only the valid
  // flag, so glWindowPos starts from an invalid position with a w other than 1.
  rasterPos4f(0, 0, 0, 2);  // w = 2 stays through glWindowPos
  rasterPos4f(5, 0, 0, 1);  // invalid
  const GLRasterState before = gc_->state.raster;
  struct ZCase {
    float z, window;
  };
  // z is first clamped to [0, 1] and then mapped into the depth range of 0.25 to 0.75: 2 gives
  // 0.75, -1 gives 0.25, and 0.25 gives 0.25 + 0.25 * 0.5 = 0.375.
  for (const ZCase& c : {ZCase{2.0f, 0.75f}, ZCase{-1.0f, 0.25f}, ZCase{0.25f, 0.375f}}) {
    windowPos3f(-20, 300, c.z);  // outside the viewport, still valid
    const GLRasterState& r = gc_->state.raster;
    EXPECT_EQ(r.positionValid, 1);
    EXPECT_EQ(r.position[0], -20.0f);
    EXPECT_EQ(r.position[1], 300.0f);
    EXPECT_EQ(r.position[2], c.window);
    // Clip z is recovered by inverting the depth mapping with the kept 1/w of 0.5. For a window
    // depth of 0.75 it is 0.25 / 0.125 = 2, equal to w, as expected at the far plane.
    EXPECT_EQ(r.clip[2], (c.window - 0.5f) / (0.5f * (1.0f / 2.0f) * 0.5f));
    EXPECT_EQ(r.position[3], before.position[3]);
    EXPECT_EQ(r.clip[0], before.clip[0]);
    EXPECT_EQ(r.invW, before.invW);
    EXPECT_EQ(r.color[2], 1.0f);
    EXPECT_EQ(r.texCoords[5][3], 4.0f);
    // While fog does not take its coordinate from the current fog coordinate, the recorded
    // distance is 0.
    EXPECT_EQ(r.distance, 0.0f);
  }
  // The distance is the fog coordinate when fog takes it from there.
  proc<void (*)(GLenum, GLint)>("glFogi")(GL_FOG_COORDINATE_SOURCE, GL_FOG_COORD);
  gc_->state.current.fogCoord[0] = 6.0f;
  windowPos3f(0, 0, 0);
  EXPECT_EQ(gc_->state.raster.distance, 6.0f);
  EXPECT_EQ(getError(), 0u);
}

TEST_F(RasterPos, WindowPosFormsConvertTheirArguments) {
  static const GLdouble d[] = {1.5, 2.5, 0.5};
  static const GLfloat f[] = {3.5f, 4.5f, 1.0f};
  static const GLint i[] = {-7, 8, 1};
  static const GLshort s[] = {9, -10, 0};
  struct WCase {
    const char* name;
    std::function<void()> call;
    float x, y, z;
  };
  // 16777217 has no exact float and becomes 16777216. Integer depths are clamped like the others,
  // so z = 3 ends as 1 and z = -3 as 0. The two-coordinate forms use z = 0.
  const std::vector<WCase> cases = {
      {"2d", [] { proc<void (*)(GLdouble, GLdouble)>("glWindowPos2d")(0.1, 2); }, float(0.1), 2, 0},
      {"2dv", [] { proc<void (*)(const GLdouble*)>("glWindowPos2dv")(d); }, 1.5f, 2.5f, 0},
      {"2f", [] { proc<void (*)(GLfloat, GLfloat)>("glWindowPos2f")(1, 2); }, 1, 2, 0},
      {"2fv", [] { proc<void (*)(const GLfloat*)>("glWindowPos2fv")(f); }, 3.5f, 4.5f, 0},
      {"2i", [] { proc<void (*)(GLint, GLint)>("glWindowPos2i")(16777217, 2); }, 16777216.0f, 2, 0},
      {"2iv", [] { proc<void (*)(const GLint*)>("glWindowPos2iv")(i); }, -7, 8, 0},
      {"2s", [] { proc<void (*)(GLshort, GLshort)>("glWindowPos2s")(-32768, 5); }, -32768, 5, 0},
      {"2sv", [] { proc<void (*)(const GLshort*)>("glWindowPos2sv")(s); }, 9, -10, 0},
      {"3d", [] { proc<void (*)(GLdouble, GLdouble, GLdouble)>("glWindowPos3d")(1, 2, 0.5); }, 1, 2, 0.5f},
      {"3dv", [] { proc<void (*)(const GLdouble*)>("glWindowPos3dv")(d); }, 1.5f, 2.5f, 0.5f},
      {"3f", [] { proc<void (*)(GLfloat, GLfloat, GLfloat)>("glWindowPos3f")(1, 2, 1); }, 1, 2, 1},
      {"3fv", [] { proc<void (*)(const GLfloat*)>("glWindowPos3fv")(f); }, 3.5f, 4.5f, 1},
      {"3i", [] { proc<void (*)(GLint, GLint, GLint)>("glWindowPos3i")(1, 2, 3); }, 1, 2, 1},
      {"3iv", [] { proc<void (*)(const GLint*)>("glWindowPos3iv")(i); }, -7, 8, 1},
      {"3s", [] { proc<void (*)(GLshort, GLshort, GLshort)>("glWindowPos3s")(1, 2, -3); }, 1, 2, 0},
      {"3sv", [] { proc<void (*)(const GLshort*)>("glWindowPos3sv")(s); }, 9, -10, 0},
      {"ARB alias", [] { proc<void (*)(GLfloat, GLfloat)>("glWindowPos2fARB")(11, 12); }, 11, 12, 0},
      {"MESA alias", [] { proc<void (*)(GLint, GLint, GLint)>("glWindowPos3iMESA")(13, 14, 1); }, 13, 14, 1},
  };
  const GLDirtyState dirty = gc_->state.pendingDirty;
  for (const WCase& c : cases) {
    SCOPED_TRACE(c.name);
    // No case expects x = -1, so a form that did nothing would be noticed.
    gc_->state.raster.position[0] = -1;
    c.call();
    EXPECT_EQ(std::memcmp(&dirty, &gc_->state.pendingDirty, sizeof dirty), 0);
    EXPECT_EQ(gc_->state.raster.position[0], c.x);
    EXPECT_EQ(gc_->state.raster.position[1], c.y);
    EXPECT_EQ(gc_->state.raster.position[2], c.z);
  }
  EXPECT_EQ(getError(), 0u);
}

TEST_F(RasterPos, SelectModeRecordsHits) {
  GLuint buf[16] = {};
  // The buffer has to be supplied before GL_SELECT is entered, since switching modes without one
  // is an error.
  proc<void (*)(GLsizei, GLuint*)>("glSelectBuffer")(16, buf);
  auto renderMode = proc<GLint (*)(GLenum)>("glRenderMode");
  renderMode(GL_SELECT);
  windowPos3f(1, 2, 0.25f);
  EXPECT_EQ(gc_->selection.selectHitPending, 1);
  // A single point spans no depth, so the nearest and farthest depth of the hit are both the
  // window z of 0.25.
  EXPECT_EQ(gc_->selection.selectMinDepth, 0.25f);
  EXPECT_EQ(gc_->selection.selectMaxDepth, 0.25f);
  // glRasterPos leaves the short path in GL_SELECT mode.
  recordSlots();
  rasterPos2f(0, 0);
  EXPECT_EQ(gSlotCalls.size(), 3u);
  // Leaving selection mode returns the number of hit records. The pending hit from glWindowPos is
  // the one counted; the recorder standing in for the software step adds none.
  EXPECT_EQ(renderMode(GL_RENDER), 1);
}

TEST_F(RasterPos, InsideBeginEndChangesNothing) {
  auto begin = proc<void (*)(GLenum)>("glBegin");
  auto end = proc<void (*)()>("glEnd");
  rasterPos2f(0, 0);
  const GLRasterState before = gc_->state.raster;
  begin(GL_POINTS);
  rasterPos2f(0.5f, 0.5f);
  // The error is read from the context because glGetError is itself refused between glBegin and
  // glEnd.
  EXPECT_EQ(gc_->errorCode, GLenum(GL_INVALID_OPERATION));
  // GL keeps the first error until it is fetched, so this reset is needed to see that glWindowPos
  // raises one of its own. That second error is then reported after glEnd.
  gc_->errorCode = 0;
  windowPos3f(5, 5, 0.5f);
  EXPECT_EQ(gc_->errorCode, GLenum(GL_INVALID_OPERATION));
  end();
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(gc_->state.raster.position[0], before.position[0]);
  EXPECT_EQ(gc_->state.raster.position[2], before.position[2]);
}

TEST_F(RasterPos, CoreProfileRefusesTheCommands) {
  // The first context's drawable goes away with the switch: give it back first.
  if (drawable_) {
    drawable_->windowFlag = savedFlag_;
    drawable_->height = savedHeight_;
    // The null pointer makes TearDown skip its restore, which would otherwise write to a drawable
    // of the previous context.
    drawable_ = nullptr;
  }
  GLContext* core = makeCurrent(qmtest::EglApi::Core32);
  ASSERT_NE(core, nullptr);
  // The refused commands must leave the new context's record alone, so its x is taken before
  // either of them runs.
  const float x = core->state.raster.position[0];
  rasterPos2f(0.5f, 0.5f);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  windowPos3f(3, 3, 0);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(core->state.raster.position[0], x);
}

}  // namespace
