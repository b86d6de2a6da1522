// The raster group as the stand-in receives it: the exact registers and
// values for each piece of raster state, the mirrored winding and y ranges
// of bottom-up targets, and the empty ranges of off-target viewports and
// zero-size scissors.
#include "device/raster_group.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "device/emit.h"
#include "device/emit_groups.h"
#include "emit_group_fixture.h"
#include "gl/dirty.h"

namespace {

using emittest::f32;
using emittest::Write;

class RasterGroup : public emittest::GroupFixture {
 protected:
  void SetUp() override {
    GroupFixture::SetUp();
    hwc->targets.width = 100;
    hwc->targets.height = 50;
  }
  void group(uint32_t bits) {
    hwc->emit.dirty.rasterBits = bits;
    run([&] { __glQ7ExcEmitRasterGroup(gc, hwc); });
    EXPECT_EQ(hwc->emit.dirty.rasterBits, 0u);
  }
  GLCoreState& s() { return gc->state; }
  static uint32_t range(uint32_t first, uint32_t last) { return (last - 1) << 16 | first; }
};

TEST_F(RasterGroup, CullAndFrontFace) {
  struct Case {
    uint32_t bits;
    uint8_t cull;
    uint32_t mode, front;
    uint8_t inverted;
    std::vector<Write> want;
  } cases[] = {
      {0x7, 1, GL_FRONT, GL_CW, 0, {{16, 4, {0xE}, {0xE}}, {3, 1, {0}, {0x1000}}}},
      // A bottom-up target mirrors the winding.
      {0x7, 1, GL_FRONT, GL_CW, 1, {{16, 4, {0x6}, {0xE}}, {3, 1, {0x1000}, {0x1000}}}},
      {0x1, 0, GL_BACK, GL_CCW, 1, {{16, 4, {0x8}, {0x8}}, {3, 1, {0}, {0x1000}}}},
      {0x1, 0, GL_BACK, GL_CCW, 0, {{16, 4, {0}, {0x8}}, {3, 1, {0x1000}, {0x1000}}}},
      // Without the front-face bit only 16.4.
      {0x4, 1, GL_BACK, GL_CW, 0, {{16, 4, {0x2}, {0x2}}}},
      {0x2, 0, GL_FRONT_AND_BACK, GL_CW, 0, {{16, 4, {0}, {0x4}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bits " << c.bits << " inverted " << int(c.inverted));
    s().enables.cullFace = c.cull;
    s().polygon.cullFaceMode = c.mode;
    s().polygon.frontFace = c.front;
    hwc->targets.yInverted = c.inverted;
    hwc->raster.primitiveClass = 1;  // no polygon-mode step: the class is not triangles
    run([&] {
      hwc->emit.dirty.rasterBits = c.bits;
      __glQ7ExcEmitCullMode(gc, hwc, &hwc->emit.dirty);
    });
    expectWrites(c.want);
  }
}

TEST_F(RasterGroup, PolygonModesForTriangles) {
  struct Case {
    uint8_t primitiveClass, cull;
    uint32_t cullMode, front, back;
    uint32_t fillBit;
  } cases[] = {
      {3, 0, GL_BACK, GL_LINE, GL_FILL, 4},
      {3, 0, GL_BACK, GL_FILL, GL_FILL, 0},
      {2, 0, GL_BACK, GL_LINE, GL_POINT, 0},   // lines: no polygon modes
      {3, 1, GL_FRONT, GL_LINE, GL_FILL, 0},   // front faces culled: the back mode counts
      {3, 1, GL_FRONT, GL_FILL, GL_POINT, 4},
      {3, 1, GL_BACK, GL_FILL, GL_LINE, 0},    // back faces culled: the front mode counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "class " << int(c.primitiveClass) << " cull "
                                    << int(c.cull) << " front 0x" << std::hex << c.front);
    hwc->raster.primitiveClass = c.primitiveClass;
    s().enables.cullFace = c.cull;
    s().polygon.cullFaceMode = c.cullMode;
    s().polygon.polygonModeFront = c.front;
    s().polygon.polygonModeBack = c.back;
    // With front faces culled the back mode stands for both.
    const uint32_t a = c.cull && c.cullMode == GL_FRONT ? c.back : c.front;
    const uint32_t modes = uint32_t(c.back == GL_LINE) << 7 | uint32_t(a == GL_LINE) << 6 |
                           uint32_t(a == GL_POINT) << 8 | uint32_t(c.back == GL_POINT) << 9;
    group(kRasterPolygonMode);
    expectWrites({{17, 9, {c.fillBit}, {4}},
                  {3, 1, {modes}, {0x3C0}},
                  {16, 4, {c.back != GL_FILL ? 1u : 0u}, {1}}});
  }
}

TEST_F(RasterGroup, LineStateAndPointSize) {
  s().line = {2.5f, 2.5f, 3, 0xF0F0, 3};
  s().enables.lineStippleEffective = 1;
  hwc->translated.rasterFlags = kHwRasterSmoothLines;
  group(0x7800);
  expectWrites({{3, 1, {0x401}, {0x401}},
                {3, 69, {640u << 8}, {0xFFFFFF00u}},
                {3, 67, {0xF0F0u | 2u << 16}}});

  // Aliased lines take the integer width, unless the target is multisampled.
  struct Width {
    float set;
    int32_t aliased;
    uint32_t samples;
    uint8_t multisample;
    uint32_t value;
  } widths[] = {
      {2.5f, 3, 1, 1, 768u << 8},
      {2.5f, 3, 4, 1, 640u << 8},
      {2.5f, 3, 4, 0, 768u << 8},
      {70000.0f, 70000, 1, 0, 0xFFFFFF00u},
      {65536.0f, 65536, 1, 0, 0xFFFFFF00u},  // does not fit the 24-bit field either
  };
  hwc->translated.rasterFlags = 0;
  for (const Width& w : widths) {
    SCOPED_TRACE(testing::Message() << "width " << w.set << " samples " << w.samples);
    s().line.lineWidth = w.set;
    s().line.lineWidthInt = w.aliased;
    hwc->targets.samples = w.samples;
    s().enables.multisample = w.multisample;
    group(kRasterLineWidth);
    expectWrites({{3, 69, {w.value}, {0xFFFFFF00u}}});
  }

  struct Point {
    uint8_t smooth;
    float size, rounded, min, max;
    uint32_t value;
  } points[] = {
      {1, 2.5f, 3.0f, 1.0f, 64.0f, 640},
      {0, 2.5f, 3.0f, 1.0f, 64.0f, 768},
      {1, 100.0f, 100.0f, 1.0f, 64.0f, 64 * 256},
      {1, 0.5f, 1.0f, 2.0f, 64.0f, 512},
      // A NaN size takes the minimum, as the point-size constant does.
      {1, NAN, NAN, 2.0f, 64.0f, 512},
      {0, NAN, NAN, 2.0f, 64.0f, 512},
  };
  for (const Point& p : points) {
    SCOPED_TRACE(testing::Message() << "point size " << p.size << " smooth " << int(p.smooth));
    hwc->translated.rasterFlags = p.smooth ? kHwRasterSmoothPoints : 0;
    s().point.pointSize = p.size;
    s().point.pointSizeRounded = p.rounded;
    s().point.pointSizeMin = p.min;
    s().point.pointSizeMax = p.max;
    group(1u << 15);
    expectWrites({{3, 68, {p.value}}});
  }
}

// On a 100 x 50 target.
TEST_F(RasterGroup, ViewportAndScissorRanges) {
  struct Case {
    const char* what;
    int32_t vp[4];
    uint8_t scissor;
    int32_t box[4];
    uint8_t inverted;
    uint32_t x, y;
  } cases[] = {
      {"inside", {10, 5, 50, 20}, 0, {}, 0, range(10, 60), range(5, 25)},
      {"clipped to the target", {-10, -5, 200, 100}, 0, {}, 0, range(0, 100), range(0, 50)},
      {"off to the right: empty", {200, 60, 50, 50}, 0, {}, 0, range(100, 100), range(50, 50)},
      {"off to the left: empty", {-100, -80, 50, 50}, 0, {}, 0, 1, 1},
      {"scissor inside", {0, 0, 100, 50}, 1, {20, 10, 30, 15}, 0, range(20, 50), range(10, 25)},
      {"scissor off, box ignored", {0, 0, 100, 50}, 0, {20, 10, 30, 15}, 0, range(0, 100),
       range(0, 50)},
      {"zero-size scissor at the origin", {0, 0, 100, 50}, 1, {0, 0, 0, 0}, 0, 1, 1},
      {"bottom-up viewport", {10, 5, 50, 20}, 0, {}, 1, range(10, 60), range(25, 45)},
      {"bottom-up scissor", {0, 0, 100, 50}, 1, {0, 10, 100, 20}, 1, range(0, 100),
       range(20, 40)},
      {"bottom-up zero-size scissor", {0, 0, 100, 50}, 1, {0, 50, 0, 0}, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memcpy(s().viewport.viewport, c.vp, sizeof c.vp);
    memcpy(s().viewport.scissor, c.box, sizeof c.box);
    s().enables.scissorTest = c.scissor;
    hwc->targets.yInverted = c.inverted;
    hwc->emit.dirty.vertexVariantBits = 0;
    group(kRasterViewport | kRasterScissor);
    expectWrites({{3, 3, {c.x}}, {3, 19, {c.y}}});
    EXPECT_EQ(hwc->emit.dirty.vertexVariantBits, 1u << 5);
  }
}

TEST_F(RasterGroup, ViewportConstantsFlipWithTheTarget) {
  const int32_t vp[4] = {10, 5, 50, 20};
  memcpy(s().viewport.viewport, vp, sizeof vp);
  const float* k = hwc->raster.viewportConstants;
  group(kRasterViewport);
  EXPECT_EQ(k[0], 25.0f);
  EXPECT_EQ(k[1], 10.0f);
  EXPECT_EQ(k[4], 35.0f);
  EXPECT_EQ(k[5], 15.0f);
  hwc->targets.yInverted = 1;
  group(kRasterViewport);
  EXPECT_EQ(k[1], -10.0f);
  EXPECT_EQ(k[5], 35.0f);  // 50 - 5 - 20 / 2
}

// Only the depth range changed: 3.35 and 3.51 and the constants, not the
// x and y ranges.
TEST_F(RasterGroup, DepthRangeAlone) {
  s().depth.depthRange[0] = 0.75;
  s().depth.depthRange[1] = 0.25;
  group(kRasterDepthRange);
  expectWrites({{3, 35, {f32(0.25f)}}, {3, 51, {f32(0.75f)}}});
  const float* k = hwc->raster.viewportConstants;
  EXPECT_EQ(k[2], -0.25f);
  EXPECT_EQ(k[6], 0.5f);
  EXPECT_EQ(k[3], 0.25f);
  EXPECT_EQ(k[7], 0.75f);
  EXPECT_EQ(hwc->emit.dirty.keyBits, 1u << 1);
  EXPECT_EQ(hwc->emit.dirty.vertexVariantBits, 1u << 5);
}

TEST_F(RasterGroup, PrimitiveRestartAndDepthClip) {
  struct Case {
    uint8_t enabled;
    uint32_t type, index, value;
  } cases[] = {
      {1, GL_UNSIGNED_BYTE, 0xFF, 1},     {1, GL_UNSIGNED_BYTE, 0xFFFF, 0},
      {1, GL_UNSIGNED_SHORT, 0xFFFF, 1},  {1, GL_UNSIGNED_SHORT, 0x10000, 0},
      {1, GL_UNSIGNED_INT, 0xFFFFFFFF, 1}, {0, GL_UNSIGNED_INT, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << c.type << " index " << c.index);
    s().enables.primitiveRestart = c.enabled;
    gc->draw.drawRecord.indexType = c.type;
    gc->vertexArrays.primitiveRestartIndex = c.index;
    group(kRasterRestartEnable | kRasterRestartIndex);
    expectWrites({{2, 0, {c.value}, {1}}, {2, 7, {c.index}}});
  }
  s().enables.depthClamp = 1;
  group(kRasterDepthClip);
  expectWrites({{3, 2, {0}, {0x80}}});
  s().enables.depthClamp = 0;
  group(kRasterDepthClip);
  expectWrites({{3, 2, {0x80}, {0x80}}});
}

// A class change appends the class's prepared block and the hardware
// layer's mode block and marks the class blocks; an unchanged class writes
// nothing.
TEST_F(RasterGroup, PrimitiveClassBlocks) {
  HwRasterState& r = hwc->raster;
  for (uint32_t c = 0; c < 3; ++c) {
    r.classBlocks[c][0] = 0x31000000u | (20 << 10) | (c << 2);  // 20.c
    r.classBlocks[c][1] = c + 1;
    r.classBlocks[c][2] = 0xF;
  }
  const uint32_t first[3] = {0x31000000u | (21 << 10), 0x11, 0xFF};
  const uint32_t second[3] = {0x31000000u | (21 << 10) | 4, 0x77, 0xFF};
  memcpy(r.pointClassBlocks[0], first, sizeof first);
  memcpy(r.pointClassBlocks[1], second, sizeof second);
  for (uint32_t c = 0; c < 3; ++c) {  // the hardware layer's mode blocks: 22.0-22.6
    hwc->head.device.modeBlocks[c][0] = 0x30000000u | 6u << 16 | (22 << 10);
    hwc->head.device.modeBlocks[c][1] = c + 1;
  }
  uint8_t control[4] = {0, 2, 0, 0};  // output control byte 1 bit 1
  hwc->stateBufferA3Copy = control;
  r.classKeyBytes[2] = 0xFC;
  s().polygon.polygonModeFront = s().polygon.polygonModeBack = GL_FILL;

  // Transform feedback without a geometry shader: the draw's class.
  gc->draw.transformFeedbackActive = 1;
  gc->draw.drawMode = GL_TRIANGLES;
  group(kRasterPrimitiveClass);
  EXPECT_EQ(r.primitiveClass, 3);
  EXPECT_EQ(r.classKeyBytes[2], 0xFF);
  EXPECT_EQ(r.classKeyBytes[0], 3);
  auto w = writes();
  ASSERT_GE(w.size(), 2u);
  EXPECT_EQ(w[0]->block, 20u);
  EXPECT_EQ(w[0]->index, 2u);
  EXPECT_EQ(w[0]->values, std::vector<uint32_t>{3});
  // The polygon step for the new class, then the first class block.
  EXPECT_EQ(w[w.size() - 2]->block, 17u);
  EXPECT_EQ(w.back()->block, 21u);
  EXPECT_EQ(w.back()->index, 0u);
  EXPECT_EQ(hwc->head.device.selectedMode, 3u);

  group(kRasterPrimitiveClass);
  expectWrites({{17, 9, {0}, {4}}});  // only the polygon step: the class did not change

  // No geometry stage and no transform feedback: class 1, with points the
  // second class block.
  gc->draw.transformFeedbackActive = 0;
  group(kRasterPrimitiveClass);
  EXPECT_EQ(r.primitiveClass, 1);
  ASSERT_FALSE(writes().empty());
  EXPECT_EQ(writes().back()->index, 1u);
  EXPECT_EQ(writes().back()->values, std::vector<uint32_t>{0x77});
  hwc->stateBufferA3Copy = nullptr;
}

// Everything dirty, every block prepared and the scissor reduced: the
// group's most words, which the emission's staging bound counts.
TEST_F(RasterGroup, FullGroupFillsItsBound) {
  HwRasterState& r = hwc->raster;
  const uint32_t block[3] = {0x31000000u | (20 << 10), 1, 1};
  for (auto* b : {&r.classBlocks[0], &r.pointClassBlocks[0], &r.pointClassBlocks[1],
                  &r.outputClassBlocks[0], &r.outputClassBlocks[1]})
    memcpy(*b, block, sizeof block);
  hwc->head.device.modeBlocks[0][0] = 0x30000000u | 6u << 16 | (22 << 10);
  const int32_t box[4] = {0, 0, 20, 20};
  memcpy(s().viewport.scissor, box, sizeof box);
  s().enables.scissorTest = 1;
  hwc->raster.drawMayBeReduced = 1;
  group(0xFFFFFFFFu);
  EXPECT_EQ(written, kEmitRasterGroupDwords);
}

TEST_F(RasterGroup, NothingDirtyWritesNothing) {
  group(0);
  EXPECT_EQ(written, 0u);
}

// A draw the surface hook may reduce takes a 4 x 4 scissor at the box's
// origin, and the application's box is re-sent by the next validation.
TEST_F(RasterGroup, ReducedScissor) {
  const int32_t box[4] = {10, 10, 20, 20};
  memcpy(s().viewport.scissor, box, sizeof box);
  s().enables.scissorTest = 1;
  hwc->raster.drawMayBeReduced = 1;
  group(0);
  expectWrites({{3, 3, {range(10, 14)}}, {3, 19, {range(10, 14)}}});
  EXPECT_EQ(s().shadow.viewport.scissor[2], 4);
  EXPECT_EQ(s().shadow.viewport.scissor[3], 4);
  EXPECT_EQ(s().pendingDirty.words[kGLDirtyFragment] & kGLDirtyScissorBits, kGLDirtyScissorBits);

  hwc->targets.yInverted = 1;  // 4 rows below target height - y
  group(0);
  expectWrites({{3, 3, {range(10, 14)}}, {3, 19, {range(36, 40)}}});

  const int32_t small[4] = {10, 10, 4, 4};
  memcpy(s().viewport.scissor, small, sizeof small);
  group(0);
  EXPECT_EQ(written, 0u);
  s().viewport.scissor[2] = 20;
  s().enables.scissorTest = 0;
  group(0);
  EXPECT_EQ(written, 0u);
}

}  // namespace
