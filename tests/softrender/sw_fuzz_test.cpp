// A seeded run of random draws through the stream set-up, the render
// functions and the clippers: captured vertices of random values (huge,
// tiny, infinite, NaN, w of 0 and negative), random modes, index lists with
// indices beyond the stream, edge flags, user planes, polygon modes and
// render modes, viewports far outside the window, antialiased, stippled and
// depth-tested fills, wide and antialiased lines and points, and the
// fragment operations (alpha, stencil, depth, blend, logic op, dither, fog,
// colour masks) with random functions and references. Nothing may be written outside the feedback buffer or
// past the colour buffers' rows, and the selection depths stay in range.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "sw_stream_fixture.h"

namespace {

using swtest::Clip4;
using swtest::Group;
using swtest::StreamFixture;

constexpr int kDraws = 1500;
constexpr size_t kFeedbackFloats = 512;
constexpr size_t kGuard = 64;
constexpr float kCanary = -12345.0f;

// QM_SW_FUZZ_SEED and QM_SW_FUZZ_DRAWS run the draws on another seed, or more
// of them.
uint32_t swFuzzKnob(const char* name, uint32_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? uint32_t(std::strtoul(text, nullptr, 0)) : fallback;
}

TEST(SwFuzz, RandomStreamsDrawOrDropWithoutHarm) {
  std::mt19937 rng(swFuzzKnob("QM_SW_FUZZ_SEED", 0x5107));
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  auto unit = [&]() { return float(rng() % 2001) / 1000.0f - 1.0f; };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto value = [&](bool isW) -> float {
    switch (pick(16)) {
      case 0: return 1e30f * unit();
      case 1: return 1e-30f * unit();
      case 2: return pick(2) ? inf : -inf;
      case 3: return nan;
      case 4: return 0.0f;
      case 5: return -0.0f;
      case 6: return isW ? -unit() - 0.5f : 3.0f * unit();
      default: return isW ? 0.5f + std::fabs(unit()) : 1.5f * unit();
    }
  };
  const uint32_t types[] = {GL_2D, GL_3D, GL_3D_COLOR, GL_3D_COLOR_TEXTURE, GL_4D_COLOR_TEXTURE};
  const uint32_t polygonModes[] = {GL_POINT, GL_LINE, GL_FILL};

  StreamFixture f;
  GLContext* gc = f.gc();
  std::vector<float> feedback(kFeedbackFloats + 2 * kGuard, kCanary);
  const uint32_t draws = swFuzzKnob("QM_SW_FUZZ_DRAWS", kDraws);
  for (uint32_t draw = 0; draw < draws; ++draw) {
    // Groups of the packed vertex.
    std::vector<Group> groups;
    if (pick(2)) groups.push_back({kSwAttribPointSize, 1});
    for (uint32_t c = 0; c < 4; ++c)
      if (pick(2)) groups.push_back({kSwAttribColor0 + c, 4});
    if (pick(2)) groups.push_back({kSwAttribFog, 1});
    const uint32_t sets = pick(9);
    for (uint32_t j = 0; j < sets; ++j) groups.push_back({kSwAttribTexCoord0 + j, 1 + pick(4), pick(4) != 0});

    const uint32_t n = pick(24);
    std::vector<Clip4> clip(n);
    std::vector<uint32_t> distances(n);
    for (uint32_t i = 0; i < n; ++i) {
      clip[i] = {value(false), value(false), value(false), value(true)};
      distances[i] = pick(3) == 0 ? (pick(64) << 6) : 0;
    }
    // Viewports of the window, far outside it, huge and tiny.
    const int32_t viewports[][4] = {{0, 0, 8, 8},          {-1000000, -1000000, 2000000, 2000000},
                                    {3, -5, 1, 1},          {-16384, 5, 32768, 3},
                                    {7000000, 2, 16384, 16384}};
    memcpy(gc->state.viewport.viewport, viewports[pick(5)], sizeof(gc->state.viewport.viewport));
    gc->state.enables.polygonSmooth = uint8_t(pick(4) == 0);
    gc->state.enables.polygonStipple = uint8_t(pick(4) == 0);
    gc->state.enables.depthTest = uint8_t(pick(2));
    f.setStream(clip, groups, distances);
    // Random values in the attributes too.
    const uint32_t floats = gc->swVertices.vertexSize / 4;
    for (uint32_t i = 0; i < n; ++i)
      for (uint32_t k = 4; k < floats; ++k)
        if (pick(8) == 0) f.vertices_[i * floats + k] = value(false);

    if (pick(2)) {
      std::vector<uint32_t> idx(pick(40));
      for (uint32_t& v : idx) v = pick(8) == 0 ? pick(1u << 20) : pick(n + 3);
      const uint32_t type[] = {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT};
      f.setIndices(idx, type[pick(3)]);
    }
    if (pick(2)) {
      // One flag per stream vertex: an index beyond the stream reads none.
      std::vector<uint8_t> flags(std::max<uint32_t>(n, 1));
      for (uint8_t& b : flags) b = uint8_t(pick(2));
      f.setEdgeFlags(flags);
    }

    GLCoreState& s = gc->state;
    s.polygon.polygonModeFront = polygonModes[pick(3)];
    s.polygon.polygonModeBack = polygonModes[pick(3)];
    s.polygon.frontFace = pick(2) ? GL_CW : GL_CCW;
    s.enables.cullFace = uint8_t(pick(2));
    s.polygon.cullFaceMode = pick(3) == 0 ? GL_FRONT_AND_BACK : GL_BACK;
    s.lighting.shadeModel = pick(2) ? GL_FLAT : GL_SMOOTH;
    s.enables.lighting = uint8_t(pick(2));
    s.lighting.twoSide = uint8_t(pick(2));
    s.enables.lineStipple = uint8_t(pick(2));
    s.line.lineStipplePattern = pick(2) ? 0xFFFFu : uint16_t(rng());
    s.line.lineStippleRepeat = int16_t(1 + (pick(4) ? pick(3) : pick(255)));
    // Wide and antialiased lines and points, of every width the setters
    // store (past the integer range too, saturated as glLineWidth does).
    // (The widest run 65536 copies of every line: rare, to keep runs short.)
    const float widths[] = {1.0f, 0.25f, 1.5f, 2.0f, 3.0f, 5.5f, 40.0f};
    const float width = pick(3)    ? 1.0f
                        : pick(64) ? widths[pick(uint32_t(std::size(widths)))]
                        : pick(2)  ? 1e6f
                                   : 3e9f;
    s.line.lineWidth = width;
    s.line.lineWidthInt = width < 1.0f ? 1 : width >= 2147483647.0f ? INT32_MAX : int32_t(double(width) + 0.5);
    const float sizes[] = {1.0f, 3.0f, 0.3f, 2.5f, 7.0f, 64.0f, 1e6f};
    s.point.pointSize = pick(4) ? 1.0f : sizes[pick(uint32_t(std::size(sizes)))];
    s.point.pointSizeRounded = std::trunc(s.point.pointSize + 0.5f);
    s.enables.lineSmooth = uint8_t(pick(4) == 0);
    s.enables.pointSmooth = uint8_t(pick(4) == 0);
    if (s.enables.polygonStipple)
      for (uint8_t& b : s.polygon.polygonStipplePattern) b = uint8_t(rng());
    // The fragment operations: alpha test, stencil, depth, blend, logic op,
    // dither, fog, colour masks and the secondary colour.
    const uint32_t funcs[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    GLColorBufferState& cb = s.colorBuffer;
    s.enables.alphaTest = uint8_t(pick(4) == 0);
    cb.alphaFunc = funcs[pick(8)];
    cb.alphaRef = pick(4) ? unit() * 0.5f + 0.5f : value(false);
    s.enables.stencilTest = uint8_t(pick(4) == 0);
    const uint32_t stencilOps[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    for (GLStencilFace& face : s.stencil.stencilEffective) {
      face.func = funcs[pick(8)];
      face.ref = int32_t(pick(4) ? pick(256) : rng());
      face.valueMask = pick(2) ? 0xFFu : rng();
      face.writeMask = pick(2) ? 0xFFu : rng();
      face.failOp = stencilOps[pick(8)];
      face.depthFailOp = stencilOps[pick(8)];
      face.depthPassOp = stencilOps[pick(8)];
    }
    s.depth.depthFunc = funcs[pick(8)];
    s.depth.depthWriteMask = uint8_t(pick(4) != 0);
    s.enables.blend[0] = uint8_t(pick(3) == 0);
    const uint32_t factors[] = {GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_DST_COLOR,
                                GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA,
                                GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE, GL_CONSTANT_COLOR,
                                GL_ONE_MINUS_CONSTANT_ALPHA};
    const uint32_t equations[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    cb.blendSrcRGB = factors[pick(uint32_t(std::size(factors)))];
    cb.blendDstRGB = factors[pick(uint32_t(std::size(factors)))];
    cb.blendSrcAlpha = factors[pick(uint32_t(std::size(factors)))];
    cb.blendDstAlpha = factors[pick(uint32_t(std::size(factors)))];
    cb.blendEquationRGB = equations[pick(5)];
    cb.blendEquationAlpha = equations[pick(5)];
    for (float& c : cb.blendColor) c = pick(4) ? unit() * 0.5f + 0.5f : value(false);
    s.enables.colorLogicOp = uint8_t(pick(4) == 0);
    cb.logicOpMode = GL_CLEAR + pick(16);
    s.enables.dither = uint8_t(pick(2));
    for (uint8_t& m : cb.colorMasks[0]) m = uint8_t(pick(6) != 0);
    s.enables.fog = uint8_t(pick(4) == 0);
    const uint32_t fogModes[] = {GL_LINEAR, GL_EXP, GL_EXP2};
    s.fog.mode = fogModes[pick(3)];
    s.fog.density = pick(4) ? unit() + 1.0f : value(false);
    s.fog.start = unit();
    s.fog.end = pick(8) ? s.fog.start + 1.0f : s.fog.start;
    if (s.fog.end != s.fog.start) s.fog.scale = 1.0f / (s.fog.end - s.fog.start);
    for (float& c : s.fog.color) c = unit() * 0.5f + 0.5f;
    s.lighting.colorControl = pick(2) ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR;
    s.clip.enabledMask = pick(2) ? pick(64) : 0;
    SwClipState* cs = f.rs()->clipState;
    for (auto& plane : cs->planes)
      for (float& v : plane) v = pick(6) ? unit() : value(false);
    gc->drawDrawable->windowFlag = uint8_t(pick(2));

    const uint32_t modeChoice = pick(16);
    const uint32_t mode = modeChoice < 14 ? modeChoice : (pick(2) ? 0x1000u : 0xFFFFFFFFu);
    const uint32_t renderMode = pick(3);
    GLFeedbackState& fb = gc->feedback;
    if (renderMode == 0) {
      fb.feedbackBuffer = fb.feedbackWritePtr = feedback.data() + kGuard;
      fb.feedbackSize = int32_t(kFeedbackFloats);
      fb.feedbackType = types[pick(5)];
      fb.feedbackOverflow = 0;
      gc->renderMode = GL_FEEDBACK;
    } else if (renderMode == 1) {
      f.select();
    } else {
      gc->renderMode = GL_RENDER;
    }
    f.validateAll();
    if (__glSwBeginPrimitive(gc, mode)) __glSwFlush(gc);

    SCOPED_TRACE(::testing::Message() << "draw " << draw);
    if (gc->renderMode == GL_SELECT && gc->selection.selectHitPending) {
      EXPECT_GE(gc->selection.selectMinDepth, 0.0f);
      EXPECT_LE(gc->selection.selectMaxDepth, 1.0f);
    }
    EXPECT_EQ(cs->outputVertexCount, 0u);
    EXPECT_EQ(cs->outputIndexCount, 0u);
    EXPECT_LE(cs->poolCount, kSwClipPoolSize);
    if (gc->renderMode == GL_FEEDBACK) {
      EXPECT_LE(fb.feedbackWritePtr, feedback.data() + kGuard + kFeedbackFloats);
    }
    // Nothing lands in the padding past the rows of the colour buffers.
    for (swtest::Surface* b : {&f.back(), &f.front()})
      for (size_t y = 0; y < 8; ++y)
        for (size_t k = 8 * 4; k < b->pitch; ++k) ASSERT_EQ(b->bytes[y * b->pitch + k], 0);
    for (size_t k = 0; k < kGuard; ++k) {
      ASSERT_EQ(feedback[k], kCanary);
      ASSERT_EQ(feedback[kGuard + kFeedbackFloats + k], kCanary);
    }
    gc->renderMode = GL_RENDER;
  }
  // The draws in GL_RENDER mode reached the pixels.
  size_t lit = 0;
  for (swtest::Surface* b : {&f.back(), &f.front()})
    for (size_t y = 0; y < 8; ++y)
      for (size_t k = 0; k < 8 * 4; ++k) lit += b->bytes[y * b->pitch + k] != 0;
  EXPECT_GT(lit, 0u);
}

}  // namespace
