// The capture of the software paths step by step on a current context: the
// capture layout and buffer, the software vertex format, the window
// transform, clip codes and clip planes of the read-back, the finish, and
// the failures that leave the software set without vertices. The captured
// vertices are written into the capture buffer by the test, in place of the
// GPU.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "control.h"
#include "current_context.h"
#include "device/buffers.h"
#include "device/draw_steps.h"
#include "device/hw_shader.h"
#include "device/hwcontext.h"
#include "device/soft_capture.h"
#include "driver/gl_drawable.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/raster_pos.h"
#include "shader_tokens.h"
#include "hwlayer/stage_registers.h"
#include "shaderbackend/compiled_shader.h"

namespace {

// Output semantics of the test's vertex shaders; the normal has no capture
// slot.
constexpr uint32_t kPosition = 0, kPointSize = 4, kColor = 10, kFog = 11, kTexCoord = 5,
                   kNoSlot = 3;

// One declared output of a test shader. `components` counts from x, so 3 becomes the write mask (1
// << 3) - 1 = 0x7, that is xyz.
struct Output {
  uint32_t reg, components, usage, index;
};

class SoftCapture : public qmtest::CurrentContextTest {
 protected:
  // The validation state borrows the pointer to the shader, so it is cleared before the shader is
  // destroyed, and both happen while the base class still keeps the context up.
  void TearDown() override {
    if (shader_) {
      if (hwc_->shaderValidation.vertexShader == shader_) hwc_->shaderValidation.vertexShader = nullptr;
      __glQ7ExcDestroyShader(hwc_, shader_);
    }
    CurrentContextTest::TearDown();
  }

  // The vertex shader whose output signature the capture follows: a vs_3_0
  // program declaring and writing the outputs, or `tokens` as given.
  void outputs(const std::vector<Output>& list) {
    std::vector<qmtest::OutputDecl> decls;
    for (const Output& o : list) decls.push_back({o.reg, (1u << o.components) - 1, o.usage, o.index});
    program(qmtest::vertexOutputsProgram(decls));
  }
  void program(const std::vector<uint32_t>& tokens) {
    // Tests that loop over cases come here repeatedly. The old shader is detached and destroyed
    // first, and `shader_` is nulled so that a failed creation leaves nothing for TearDown to
    // destroy a second time.
    if (shader_) {
      hwc_->shaderValidation.vertexShader = nullptr;
      __glQ7ExcDestroyShader(hwc_, shader_);
      shader_ = nullptr;
    }
    ASSERT_TRUE(__glQ7ExcCreateVertexShader(hwc_, tokens.data(), qmtest::tokenBytes(tokens), &shader_));
    hwc_->shaderValidation.vertexShader = shader_;
  }

  // A non-indexed array draw of n vertices.
  void arrayDraw(uint32_t n) {
    GLDrawRecord& r = gc_->draw.drawRecord;
    r.source = kGLDrawSourceArrays;
    r.indexCount = 0;
    r.firstVertex = 0;
    r.vertexCount = n;
  }

  // Prepares a capture of the vertices (floats a vertex as the layout has
  // them: a whole register for each written output register, its unwritten
  // components exported too), writes them where the GPU would and reads
  // them back.
  void capture(const std::vector<float>& vertices, uint32_t floats) {
    // The vertex count comes from the data: 36 floats at 12 a vertex are 3 vertices. The caller
    // has to run __glQ7ExcFinishStreamOut afterwards, since this helper leaves the capture state
    // bound.
    arrayDraw(uint32_t(vertices.size() / floats));
    __glQ7ExcPrepareStreamOutBuffers(gc_, hwc_);
    // Checked before the copy because the buffer is sized as vertex count times stride; a smaller
    // stride than the test assumes would make the memcpy below run past its end.
    ASSERT_EQ(hwc_->softCapture.stride, floats * 4);
    HwBuffer* b = hwc_->softCapture.buffer;
    ASSERT_NE(b, nullptr);
    HwMapRequest map{b, kHwLockWrite, nullptr};
    ASSERT_TRUE(__glQ7ExcMapBuffer(hwc_, &map) && map.pointer);
    memcpy(map.pointer, vertices.data(), vertices.size() * 4);
    // The mapping is given back before the read-back, which maps the same buffer itself.
    __glQ7ExcUnmapBuffer(hwc_, &map);
    __glQ7ExcReadBackStreamOut(gc_, hwc_);
  }

  const SwVertexArrays& sw() const { return gc_->swVertices; }
  // Steps by the software vertex size, not by the captured stride. Floats 0-3 are the window
  // position, the attributes follow. Usable only while `vertices` is set, so not after a failed
  // read-back.
  const float* vertex(uint32_t i) const {
    return reinterpret_cast<const float*>(sw().vertices + size_t(i) * sw().vertexSize);
  }

  // Owned by the fixture; the context's validation state merely points to it.
  HwShader* shader_ = nullptr;
};

TEST(CaptureSlots, TheFirstMatchingRowGivesTheSlot) {
  struct Case {
    uint32_t usage, index;
    int32_t slot;
  };
  // Ranges of semantics map to consecutive slots: usage 10 starts at 2 (index 3 gives 5), usage 5
  // at 7 (index 7 gives 14), usage 20 at 15 (index 5 gives 20). Usages 6 and 11 share slot 6. One
  // index past a range, or an unknown usage, gives -1.
  const Case cases[] = {{0, 0, 0},  {4, 0, 1},   {10, 3, 5},  {11, 0, 6},  {6, 0, 6},
                        {5, 0, 7},  {5, 7, 14},  {20, 0, 15}, {20, 5, 20}, {10, 4, -1},
                        {5, 8, -1}, {20, 6, -1}, {0, 1, -1},  {99, 0, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(__glQ7ExcCaptureSlotOf(c.usage, c.index), c.slot) << c.usage << "." << c.index;
}

TEST_F(SoftCapture, TheSoftwareFormatFollowsTheCapturedOutputs) {
  struct Case {
    const char* name;
    std::vector<Output> outputs;
    uint32_t format, vertexSize;
    std::vector<std::pair<uint32_t, uint32_t>> offsetsAndComponents;  // attributes 1-14
  };
  // In the expected format words 0x4 is common to all cases, and the coordinate count sits from
  // bit 8. Coordinate n has a two-bit code at bit 16 + 2n: 0 for two components, 1 for three, 2
  // for four and 3 for one. Sizes are sums of the attributes: point size, two colours and fog give
  // 16 + 4 + 16 + 16 + 4 = 56 bytes. A colour written with three components still takes four.
  const Case cases[] = {
      {"no texture coordinates", {{0, 4, kPosition, 0}, {1, 4, kColor, 0}}, 0x4 | 0x40, 32,
       {{0, 0}, {16, 4}}},
      {"point size, colours 0 and 1 and fog",
       {{0, 4, kPosition, 0}, {1, 1, kPointSize, 0}, {2, 3, kColor, 0}, {3, 4, kColor, 1},
        {4, 1, kFog, 0}},
       0x4 | 0x20 | 0x40 | 0x80 | 0x2000, 56,
       {{16, 1}, {20, 4}, {36, 4}, {0, 0}, {0, 0}, {52, 1}}},
      {"coordinate 3 alone: 0-2 take two components",
       {{0, 4, kPosition, 0}, {1, 2, kTexCoord, 3}}, 0x4 | 4u << 8 | 0u << 22, 48,
       {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {16, 2}, {24, 2}, {32, 2}, {40, 2}}},
      {"one, three and four components",
       {{0, 4, kPosition, 0}, {1, 1, kTexCoord, 0}, {2, 3, kTexCoord, 1}, {3, 4, kTexCoord, 2}},
       0x4 | 3u << 8 | 3u << 16 | 1u << 18 | 2u << 20, 48,
       {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {16, 1}, {20, 3}, {32, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    outputs(c.outputs);
    // The captured side counts whole registers whatever the component count: the five outputs of
    // the second case are 20 floats, 80 bytes, although the software vertex has 56.
    const uint32_t floats = 4 * uint32_t(c.outputs.size());
    std::vector<float> v(floats, 0.0f);
    // The position is in register 0, so this is its w; 1 keeps the perspective division finite.
    v[3] = 1.0f;
    capture(v, floats);
    EXPECT_EQ(sw().format, c.format) << std::hex << sw().format;
    EXPECT_EQ(sw().vertexSize, c.vertexSize);
    EXPECT_EQ(sw().offsets[0], 0u);
    EXPECT_EQ(sw().components[0], 4u);
    // Attribute 0, the position, is checked above, hence the shift by one. Attributes past the end
    // of a case's list are expected to be absent, with zero components.
    for (uint32_t a = 1; a < kSwVertexAttributes; ++a) {
      const auto want = a - 1 < c.offsetsAndComponents.size() ? c.offsetsAndComponents[a - 1]
                                                             : std::pair<uint32_t, uint32_t>{0, 0};
      EXPECT_EQ(sw().components[a], want.second) << "attribute " << a;
      // The offset of an absent attribute is left unchecked; its component count of 0 already
      // marks it as absent.
      if (want.second) {
        EXPECT_EQ(sw().offsets[a], want.first) << "attribute " << a;
      }
    }
    // Ends this case's capture so that the next one prepares from restored state.
    __glQ7ExcFinishStreamOut(gc_, hwc_);
  }
}

TEST_F(SoftCapture, VerticesBecomeWindowPositionsWithTheirAttributes) {
  // Position, an output without a slot (two components) and colour 0
  // (three), each in a whole register.
  outputs({{0, 4, kPosition, 0}, {1, 2, kNoSlot, 0}, {2, 3, kColor, 0}});
  // The viewport centre is (30, 35) with half sizes 20 and 15; the depth range has its middle at
  // 0.5 and a half size of 0.25. The expected positions below follow from these.
  gc_->state.viewport.viewport[0] = 10;
  gc_->state.viewport.viewport[1] = 20;
  gc_->state.viewport.viewport[2] = 40;
  gc_->state.viewport.viewport[3] = 30;
  gc_->state.depth.depthRange[0] = 0.25;
  gc_->state.depth.depthRange[1] = 0.75;
  const std::vector<float> captured = {
      0.5f, -0.5f, 0.5f, 2.0f, 7.0f, 8.0f, 0, 0, 0.1f, 0.2f, 0.3f, 0,  // vertex 0
      -1.0f, 1.0f, -1.0f, 1.0f, 9.0f, 9.0f, 0, 0, 0.4f, 0.5f, 0.6f, 0,  // vertex 1
      1.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0, 0, 0, 0, 0,                  // w = 0
  };
  capture(captured, 12);
  ASSERT_TRUE(sw().valid);
  ASSERT_EQ(sw().count, 3u);
  // The raw copy keeps the captured layout of three registers, 48 bytes, including the output
  // without a slot and the unwritten components; the software vertex drops both.
  EXPECT_EQ(sw().rawStride, 48u);
  EXPECT_EQ(memcmp(sw().rawVertices, captured.data(), captured.size() * 4), 0);

  const bool flipped = __glRasterPosFlipped(gc_);
  // Whether y counts from the other edge depends on the drawable, so the expectation asks the same
  // function. Unflipped, vertex 0 has y / w = -0.25, giving 15 x -0.25 + 35 = 31.25.
  auto windowY = [&](float y) { return flipped ? float(gc_->drawDrawable->height) - y : y; };
  const float* v0 = vertex(0);
  EXPECT_FLOAT_EQ(v0[0], 35.0f);  // 20 x 0.25 + 10 + 20
  EXPECT_FLOAT_EQ(v0[1], windowY(31.25f));
  EXPECT_FLOAT_EQ(v0[2], 0.5625f);  // 0.25 x 0.25 + 0.5
  // The fourth component is 1 / w, here 1 / 2.
  EXPECT_FLOAT_EQ(v0[3], 0.5f);
  // Colour 0 directly follows the 16-byte position: the register without a slot, holding 7 and 8,
  // takes no room. Byte 16 is float 4 of the vertex.
  EXPECT_EQ(sw().offsets[kSwAttribColor0], 16u);
  EXPECT_EQ(v0[4], 0.1f);
  EXPECT_EQ(v0[5], 0.2f);
  EXPECT_EQ(v0[6], 0.3f);
  const float* v1 = vertex(1);
  EXPECT_FLOAT_EQ(v1[0], 10.0f);
  EXPECT_FLOAT_EQ(v1[1], windowY(50.0f));
  EXPECT_FLOAT_EQ(v1[2], 0.25f);
  EXPECT_EQ(v1[6], 0.6f);
  // No guard against w = 0: the position is infinite.
  EXPECT_TRUE(std::isinf(vertex(2)[0]));
  EXPECT_TRUE(std::isinf(vertex(2)[3]));
  // The handed-over pointers refer to the storage owned by the set. A failed read-back nulls
  // `vertices` while that storage stays allocated.
  EXPECT_EQ(sw().vertices, sw().transformed);
  EXPECT_EQ(sw().codes, sw().clipCodes);
  __glQ7ExcFinishStreamOut(gc_, hwc_);
}

TEST_F(SoftCapture, ClipCodesAndTheirAndAndOr) {
  // Clip distance 0 in o0.x, the position in o1 and clip distance 2 in o2.x.
  program(qmtest::clipDistanceProgram40());
  struct Case {
    const char* name;
    std::vector<float> vertices;  // x y z w d0 d2
    std::vector<uint32_t> codes;
    uint32_t all, any;
  };
  // Bits 0x1 and 0x2 stand for x below -w and above w, 0x4 and 0x8 for y above w and below -w,
  // 0x10 and 0x20 for z below -w and above w. A negative clip distance n sets 0x40 << n, so
  // distance 2 gives 0x100. A distance of exactly 0 counts as inside, as the second vertex of the
  // first case shows.
  const Case cases[] = {
      {"all inside", {0, 0, 0, 1, 1, 1, 0.5f, -0.5f, 0.9f, 1, 0, 0}, {0, 0}, 0, 0},
      {"one left of the frustum", {-2, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1}, {0x1, 0}, 0, 0x1},
      {"every side",
       {-2, 0, 0, 1, 1, 1, 2, 0, 0, 1, 1, 1, 0, 2, 0, 1, 1, 1, 0, -2, 0, 1, 1, 1,
        0, 0, -2, 1, 1, 1, 0, 0, 2, 1, 1, 1},
       {0x1, 0x2, 0x4, 0x8, 0x10, 0x20}, 0, 0x3F},
      {"negative clip distances", {0, 0, 0, 1, -1, 1, 3, 0, 0, 1, 1, -0.5f}, {0x40, 0x2 | 0x100},
       0, 0x142},
      {"all beyond the right side", {2, 0, 0, 1, 1, 1, 3, 3, 0, 1, 1, 1}, {0x2, 0x6}, 0x2, 0x6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each x y z w d0 d2 as the three captured registers.
    std::vector<float> captured;
    for (size_t i = 0; i + 6 <= c.vertices.size(); i += 6) {
      const float* v = &c.vertices[i];
      // Registers are captured in order, so the position comes second here. The read-back has to
      // find it by its semantic rather than assume the start of the vertex.
      captured.insert(captured.end(), {v[4], 0, 0, 0, v[0], v[1], v[2], v[3], v[5], 0, 0, 0});
    }
    capture(captured, 12);
    // Fatal on a mismatch, because the loop below indexes the codes by the expected count.
    ASSERT_EQ(sw().count, c.codes.size());
    for (size_t i = 0; i < c.codes.size(); ++i) EXPECT_EQ(sw().codes[i], c.codes[i]) << "vertex " << i;
    // The AND is non-zero when all vertices lie beyond one common side: 0x2 and 0x6 give 0x2. The
    // OR collects what any vertex crosses: 0x40 and 0x102 give 0x142.
    EXPECT_EQ(sw().clipAnd, c.all);
    EXPECT_EQ(sw().clipOr, c.any);
    __glQ7ExcFinishStreamOut(gc_, hwc_);
  }
}

TEST_F(SoftCapture, UserClipPlanesGoIntoTheCubeAndWindowSpaces) {
  outputs({{0, 4, kPosition, 0}});
  gc_->state.viewport.viewport[0] = 10;
  gc_->state.viewport.viewport[1] = 20;
  gc_->state.viewport.viewport[2] = 40;
  gc_->state.viewport.viewport[3] = 30;
  gc_->state.depth.depthRange[0] = 0.0;
  gc_->state.depth.depthRange[1] = 1.0;
  GLClipPlaneState& clip = gc_->state.clip;
  const uint32_t saved = clip.enabledMask;
  clip.enabledMask = 0x5;  // planes 0 and 2
  const float x[4] = {1, 0, 0, 0}, y[4] = {0, 1, 0, 0}, other[4] = {0, 0, 1, 0};
  memcpy(clip.eyePlanes[0], x, sizeof x);
  memcpy(clip.eyePlanes[1], other, sizeof other);
  memcpy(clip.eyePlanes[2], y, sizeof y);
  gc_->swVertices.clipPlanes[1][0] = 42.0f;  // a disabled plane is left alone
  // One vertex is enough to make the read-back compute the planes; the plane checks do not depend
  // on it.
  capture({0, 0, 0, 1}, 4);
  // Can be put back before the checks, since the transformed planes are already stored in the
  // software set.
  clip.enabledMask = saved;

  // With the identity projection: x >= 0 is 2x' - 1 >= 0 in the cube and
  // 2 (x_w - 10) / 40 - 1 >= 0 in the window; y is inverted in the window.
  const float (&cube)[16][4] = sw().clipPlanes;
  const float (&window)[16][4] = sw().windowClipPlanes;
  // Window plane 0 multiplied out: 2 (x - 10) / 40 - 1 = 0.05 x - 0.5 - 1, hence 0.05 and -1.5.
  const float wantCube0[4] = {2, 0, 0, -1}, wantWindow0[4] = {0.05f, 0, 0, -1.5f};
  // Window plane 2 is 2 (50 - y) / 30 - 1, where 50 is the viewport's y plus its height, 20 + 30.
  // The factor of y is therefore negative.
  const float wantCube2[4] = {0, 2, 0, -1}, wantWindow2[4] = {0, -2.0f / 30, 0, 2.0f * 50 / 30 - 1};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(cube[0][k], wantCube0[k], 1e-6) << k;
    EXPECT_NEAR(window[0][k], wantWindow0[k], 1e-6) << k;
    EXPECT_NEAR(cube[2][k], wantCube2[k], 1e-6) << k;
    EXPECT_NEAR(window[2][k], wantWindow2[k], 1e-5) << k;
  }
  EXPECT_EQ(cube[1][0], 42.0f);
  __glQ7ExcFinishStreamOut(gc_, hwc_);
}

TEST_F(SoftCapture, TheCaptureBindsSlotZeroAndTheFinishPutsTheStateBack) {
  outputs({{0, 4, kPosition, 0}, {1, 4, kColor, 0}});
  HwStreamOutState& so = hwc_->streamOut;
  // Values that the capture must note or change: flat shading is recorded, and the three instances
  // have to become one. The dirty word is cleared so that the instancing bit found later can only
  // have been set by the preparation.
  gc_->state.lighting.shadeModel = GL_FLAT;
  gc_->draw.drawInstances = 3;
  gc_->state.pendingDirty.words[kGLDirtyTransform] = 0;
  arrayDraw(5);
  __glQ7ExcPrepareStreamOutBuffers(gc_, hwc_);

  const HwSoftCapture& cap = hwc_->softCapture;
  ASSERT_NE(cap.buffer, nullptr);
  // The capture borrows the buffer that screenStreams holds; this is what lets it outlive the
  // finish.
  EXPECT_EQ(cap.buffer, hwc_->screenStreams->third);
  // Two whole registers make a stride of 32 bytes, so five vertices need 160.
  EXPECT_EQ(cap.buffer->size, 5u * 32u);
  EXPECT_EQ(cap.buffer->usageClass, kHwSoftCaptureUsageClass);
  EXPECT_EQ(so.layout, &so.internal);
  ASSERT_EQ(so.internal.entryCount, 2u);
  EXPECT_EQ(so.internal.entries[1].reg, 1);
  EXPECT_EQ(so.internal.entries[1].mask, 0xF);
  EXPECT_EQ(so.internal.stride, 32u);
  EXPECT_EQ(so.internal.interleaved, 1u);
  EXPECT_EQ(so.enable, 1u);
  EXPECT_EQ(so.rasterizerDiscard, 1u);
  EXPECT_EQ(hwc_->draw.rasterizerDiscard, 1u);
  EXPECT_EQ(so.slots[0].buffer, cap.buffer);
  EXPECT_EQ(so.slots[0].stride, 32u);
  EXPECT_EQ(so.slots[0].offset, 0u);
  EXPECT_EQ(so.slots[0].size, 5u * 32u);
  EXPECT_EQ(so.boundMask & 1u, 1u);
  // Satisfied by either of the two dirty bits; the check does not require both.
  EXPECT_NE(hwc_->emit.dirty.streamOutBits & (kHwStreamOutDirtyLayout | kHwStreamOutDirtySlots), 0u);
  // Noted for the emission; the capture draw is not instanced.
  EXPECT_EQ(cap.vertexCount, 5u);
  EXPECT_EQ(cap.bufferSize, 5u * 32u);
  EXPECT_EQ(cap.flatShading, 1u);
  EXPECT_EQ(hwc_->draw.drawParameterWord, 3u);
  EXPECT_EQ(gc_->draw.drawInstances, 1u);
  EXPECT_EQ(hwc_->draw.instanceCount, 1u);
  EXPECT_NE(gc_->state.pendingDirty.words[kGLDirtyTransform] & kGLDirtyInstancing, 0u);

  // A smaller capture keeps the buffer, a larger one replaces it.
  HwBuffer* first = cap.buffer;
  // The finish drops the capture's pointer, so the next preparation has to take up the held buffer
  // again: 2 x 32 = 64 bytes fit into its 160, while 9 x 32 = 288 do not.
  __glQ7ExcFinishStreamOut(gc_, hwc_);
  arrayDraw(2);
  __glQ7ExcPrepareStreamOutBuffers(gc_, hwc_);
  EXPECT_EQ(cap.buffer, first);
  __glQ7ExcFinishStreamOut(gc_, hwc_);
  arrayDraw(9);
  __glQ7ExcPrepareStreamOutBuffers(gc_, hwc_);
  ASSERT_NE(cap.buffer, nullptr);
  // Recognised by its size rather than by a different pointer, as a new allocation may reuse a
  // freed address.
  EXPECT_EQ(cap.buffer->size, 9u * 32u);
  EXPECT_EQ(so.slots[0].buffer, cap.buffer);

  // Cleared so that the key bit checked below must come from the finish.
  hwc_->emit.dirty.keyBits = 0;
  __glQ7ExcFinishStreamOut(gc_, hwc_);
  EXPECT_EQ(so.slots[0].buffer, nullptr);
  EXPECT_EQ(so.slots[0].size, 0u);
  EXPECT_EQ(so.boundMask & 1u, 0u);
  EXPECT_EQ(so.enable, 0u);
  EXPECT_EQ(so.internal.entryCount, 0u);
  // Discard returns to what the GL enable says, not simply to zero.
  EXPECT_EQ(so.rasterizerDiscard, gc_->state.enables.rasterizerDiscard);
  EXPECT_EQ(hwc_->draw.rasterizerDiscard, gc_->state.enables.rasterizerDiscard);
  EXPECT_NE(hwc_->emit.dirty.keyBits & 0x4u, 0u);
  EXPECT_EQ(cap.buffer, nullptr);
  EXPECT_NE(hwc_->screenStreams->third, nullptr);  // kept for the next capture
}

TEST_F(SoftCapture, ApplicationFeedbackIsPausedForTheCaptureAndResumedAfter) {
  outputs({{0, 4, kPosition, 0}});
  HwStreamOutState& so = hwc_->streamOut;
  gc_->draw.transformFeedbackActive = 1;
  // The order matters: the first pass leaves a buffer in screenStreams, which the second destroys
  // so that the preparation has to create one and fails.
  for (bool bufferMade : {true, false}) {
    SCOPED_TRACE(bufferMade ? "with a capture buffer" : "without one");
    if (!bufferMade) {
      __glQ7ExcUnbindBuffer(hwc_, hwc_->screenStreams->third);
      __glQ7ExcDestroyBuffer(hwc_, &hwc_->screenStreams->third);
      qmStandinFailNext("qm_bo_create_resource", 1);
    }
    arrayDraw(3);
    __glQ7ExcPrepareStreamOutBuffers(gc_, hwc_);
    // Disarms the failure in case it was not consumed, so that it cannot hit a later creation.
    qmStandinFailNext("qm_bo_create_resource", 0);
    EXPECT_EQ(so.paused, 1u);
    EXPECT_EQ(gc_->draw.transformFeedbackActive, 0u);
    // Holds in both passes: without a buffer, slot 0 is expected to be null as well.
    EXPECT_EQ(so.slots[0].buffer, hwc_->softCapture.buffer);
    EXPECT_EQ(hwc_->softCapture.buffer != nullptr, bufferMade);
    __glQ7ExcReadBackStreamOut(gc_, hwc_);
    EXPECT_EQ(sw().valid, bufferMade ? 1u : 0u);
    __glQ7ExcFinishStreamOut(gc_, hwc_);
    // Resuming must not depend on whether the capture worked. Unlike the finish without
    // application feedback, this one leaves stream out enabled, with the feedback layout selected
    // again.
    EXPECT_EQ(so.paused, 0u);
    EXPECT_EQ(gc_->draw.transformFeedbackActive, 1u);
    EXPECT_EQ(so.layout, &so.feedback);
    EXPECT_EQ(so.enable, 1u);
  }
  gc_->draw.transformFeedbackActive = 0;
}

// Stands in for exhausted memory. It leaves the old block untouched, as a failing realloc does, so
// the earlier buffers remain valid.
void* failRealloc(void*, void*, size_t) { return nullptr; }

TEST_F(SoftCapture, WithoutACaptureOrRoomForTheVerticesNothingIsHandedOver) {
  outputs({{0, 4, kPosition, 0}});
  capture({0, 0, 0, 1, 0.5f, 0, 0, 1}, 4);
  ASSERT_EQ(sw().count, 2u);
  // A copy of the struct shares its pointers, so it can show that the storage did not move but not
  // that its contents survived; `kept` holds the bytes of both vertices for that.
  const SwVertexArrays before = sw();
  const std::vector<uint8_t> kept(before.transformed, before.transformed + 2 * before.vertexSize);
  __glQ7ExcFinishStreamOut(gc_, hwc_);

  struct Case {
    const char* name;
    const char* failing;  // kernel-interface call that fails, or null
    bool failGrowth;
    std::vector<Output> outputs;
  };
  const Case cases[] = {
      {"the capture buffer cannot be made", "qm_bo_create_resource", false, {{0, 4, kPosition, 0}}},
      {"the capture buffer cannot be mapped", "qm_bo_map", false, {{0, 4, kPosition, 0}}},
      {"a buffer cannot grow", nullptr, true, {{0, 4, kPosition, 0}}},
      {"the shader writes nothing", nullptr, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    outputs(c.outputs);
    // More vertices than the buffers hold, so everything has to grow.
    arrayDraw(64);
    // A held buffer might be reused without any creation, so it is unbound and destroyed before
    // the failure is armed.
    if (c.failing && std::string(c.failing) == "qm_bo_create_resource") {
      __glQ7ExcUnbindBuffer(hwc_, hwc_->screenStreams->third);
      __glQ7ExcDestroyBuffer(hwc_, &hwc_->screenStreams->third);
      qmStandinFailNext(c.failing, 1);
    }
    __glQ7ExcPrepareStreamOutBuffers(gc_, hwc_);
    qmStandinFailNext("qm_bo_create_resource", 0);
    EXPECT_EQ(hwc_->streamOut.slots[0].buffer, hwc_->softCapture.buffer);
    // Growth is made to fail from here on, after the preparation, so the failure falls into the
    // read-back. The map failure is armed at this point for the same reason.
    auto savedRealloc = gc_->imports.realloc;
    if (c.failGrowth) gc_->imports.realloc = failRealloc;
    if (c.failing && std::string(c.failing) == "qm_bo_map") qmStandinFailNext(c.failing, 1);
    __glQ7ExcReadBackStreamOut(gc_, hwc_);
    qmStandinFailNext("qm_bo_map", 0);
    // Put back before the finish and the next case, which need a working allocator.
    gc_->imports.realloc = savedRealloc;

    // Count, valid flag and pointer are all cleared, so vertices of the earlier pass cannot be
    // taken for the result of this one.
    EXPECT_EQ(sw().count, 0u);
    EXPECT_EQ(sw().valid, 0u);
    EXPECT_EQ(sw().vertices, nullptr);
    // The buffers of the earlier pass stay, with what they held.
    EXPECT_EQ(sw().transformed, before.transformed);
    EXPECT_EQ(sw().transformedCapacity, before.transformedCapacity);
    EXPECT_EQ(memcmp(sw().transformed, kept.data(), kept.size()), 0);
    __glQ7ExcFinishStreamOut(gc_, hwc_);
  }
}

}  // namespace
