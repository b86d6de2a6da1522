// One GL state change between two draws, end to end through Mesa's loader:
// a fresh compatibility context on a GBM window surface draws once (the
// initial state), then the change and a draw, then a draw with nothing
// changed. The second draw's submission holds exactly the raster,
// output-merger and depth/stencil/target registers of the change, with
// their values and masks; the third holds none of them.
//
// Window surfaces are the only draw targets the loader path gives here (the
// configurations are window-only and framebuffer objects are not drawn to
// yet), and they are y-inverted: the front face and the y ranges below are
// the mirrored ones.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gbm.h>
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "device/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"

namespace {

constexpr uint32_t kSize = 64;

template <typename Fn>
Fn proc(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

// The GL entries the cases use, through the loader's dispatch.
struct Gl {
#define QM_GL(name) decltype(&::name) name = proc<decltype(&::name)>(#name)
  QM_GL(glFlush);
  QM_GL(glGetError);
  QM_GL(glDrawArrays);
  QM_GL(glEnable);
  QM_GL(glEnableClientState);
  QM_GL(glColorPointer);
  QM_GL(glViewport);
  QM_GL(glScissor);
  QM_GL(glCullFace);
  QM_GL(glFrontFace);
  QM_GL(glPolygonMode);
  QM_GL(glLineWidth);
  QM_GL(glLineStipple);
  QM_GL(glPointSize);
  QM_GL(glDepthRange);
  QM_GL(glBlendFunc);
  QM_GL(glBlendEquation);
  QM_GL(glColorMask);
  QM_GL(glAlphaFunc);
  QM_GL(glStencilFunc);
  QM_GL(glStencilOp);
  QM_GL(glDepthFunc);
  QM_GL(glLogicOp);
  QM_GL(glSampleCoverage);
  QM_GL(glDepthBoundsEXT);
#undef QM_GL
  bool ok() const {
    const void* all[] = {
        (void*)glFlush,       (void*)glGetError,      (void*)glDrawArrays,   (void*)glEnable,
        (void*)glEnableClientState, (void*)glColorPointer, (void*)glViewport, (void*)glScissor,
        (void*)glCullFace,    (void*)glFrontFace,     (void*)glPolygonMode,  (void*)glLineWidth,
        (void*)glLineStipple, (void*)glPointSize,     (void*)glDepthRange,   (void*)glBlendFunc,
        (void*)glBlendEquation, (void*)glColorMask,   (void*)glAlphaFunc,    (void*)glStencilFunc,
        (void*)glStencilOp,   (void*)glDepthFunc,     (void*)glLogicOp,      (void*)glSampleCoverage,
        (void*)glDepthBoundsEXT};
    for (const void* p : all)
      if (!p) return false;
    return true;
  }
};

// The window configuration a case draws into.
struct Surface {
  EGLint depth = 0;
  EGLint samples = 0;
};
constexpr Surface kPlain{};
constexpr Surface kDepthStencil{24, 0};
constexpr Surface kFourSamples{0, 4};

// A compatibility context current on a new kSize x kSize GBM window with
// the configuration asked for; everything is released at destruction.
struct Window : qmtest::EglWindow {
  explicit Window(Surface want) : EglWindow(kSize, want.depth, want.samples) {}
};

// One register write: block.index, value and mask (~0 for a plain write).
struct Reg {
  uint32_t block, index, value, mask;
};
constexpr uint32_t kPlainWrite = ~0u;

std::string text(const std::vector<Reg>& regs) {
  std::string s;
  char b[64];
  for (const Reg& r : regs) {
    snprintf(b, sizeof b, "%u.%u = 0x%08X/0x%08X\n", r.block, r.index, r.value, r.mask);
    s += b;
  }
  return s.empty() ? "none\n" : s;
}

// The registers of the raster, output-merger and depth/stencil/target
// groups. The surfaces' address words (4.7, 8.12, 8.14 and 9.(11 + 2t)) are
// left out: the emission's address blocks re-send them with their
// relocations in every submission.
bool groupRegister(uint32_t block, uint32_t index) {
  switch (block) {
    case 2: return index == 0 || index == 7;
    case 3:
      return index <= 3 || index == 19 || index == 35 || index == 51 ||
             (index >= 67 && index <= 69);
    case 4: return index >= 1 && index <= 6;
    case 5: return index >= 5 && index <= 9;
    case 6: return index == 11;
    case 7: return index >= 1 && index <= 26;
    case 8: return index == 11 || index == 13;
    case 9: return index >= 10 && index <= 24 && index % 2 == 0;
    case 16: return index == 4;
    case 17: return index == 9;
    case 18: return index == 1 || index == 33 || index == 36;
    default: return false;
  }
}

// Bits 13-14 of the depth and stencil controls 5.8 and 5.9 (whole-surface
// clear and compression) belong to the target acquisition that runs before
// the groups; a masked write of those bits alone is not a group write.
bool acquisitionWrite(uint32_t block, uint32_t index, uint32_t mask) {
  return block == 5 && (index == 8 || index == 9) && (mask & ~0x6000u) == 0;
}

// The draw-state template (4.1, 4.2, 3.2 and 4.5 under its own masks) and
// the variant groups' blocks in 16.4 (the rule block, the stage-output slots
// and the provoking-vertex bit) come from the key groups, which their own
// tests cover.
bool keyGroupWrite(uint32_t block, uint32_t index, uint32_t mask) {
  struct Masked {
    uint32_t block, index, mask;
  };
  static constexpr Masked kKeyGroups[] = {{4, 2, 0xF37FFFFF}, {4, 1, 0x70},      {3, 2, 0x4},
                                          {4, 5, 0x1E},       {16, 4, 0xFE000},  {16, 4, 0xFFF00000},
                                          {16, 4, 0x200}};
  for (const Masked& m : kKeyGroups)
    if (m.block == block && m.index == index && m.mask == mask) return true;
  return false;
}

// The group registers written in the packets, one entry per register, in
// stream order.
std::vector<Reg> groupWrites(const std::vector<CsPacket>& packets) {
  std::vector<Reg> out;
  for (const CsRegWrite* w : csFind<CsRegWrite>(packets))
    for (uint32_t k = 0; k < w->count; ++k) {
      const uint32_t index = w->index + k;
      const uint32_t mask = w->masked ? w->masks[k] : kPlainWrite;
      if (groupRegister(w->block, index) && !acquisitionWrite(w->block, index, mask) &&
          !keyGroupWrite(w->block, index, mask))
        out.push_back({w->block, index, w->values[k], mask});
    }
  return out;
}

uint32_t floatBits(float f) { return std::bit_cast<uint32_t>(f); }

// One write of each draw-buffer blend register 7.19-7.26.
std::vector<Reg> everyTargetBlend(uint32_t value, uint32_t mask) {
  std::vector<Reg> r;
  for (uint32_t i = 0; i < 8; ++i) r.push_back({7, 19 + i, value, mask});
  return r;
}
// Destination-read bits of 7.1-7.8: slot 0 (the window) reads, the empty
// slots never do.
std::vector<Reg> destinationReads() {
  std::vector<Reg> r = {{7, 1, 1u << 17, 0x20000}};
  for (uint32_t t = 1; t < 8; ++t) r.push_back({7, 1 + t, 0, 0x20000});
  return r;
}
std::vector<Reg> operator+(std::vector<Reg> a, const std::vector<Reg>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Colours of the draws' three vertices, with alphas that differ, so that
// the fragment alpha is not known before the draw.
const GLfloat kColours[] = {1, 1, 1, 0.2f, 1, 1, 1, 0.6f, 1, 1, 1, 1.0f};

struct Case {
  const char* name;
  Surface surface;
  std::function<void(const Gl&)> setup;   // before the first draw
  std::function<void(const Gl&)> change;  // between the first and the second
  // The second draw's group writes. The pixel control written with the
  // alpha test depends on whether the bound pixel program writes colour,
  // which the expectation takes as an input.
  std::function<std::vector<Reg>(bool pixelWritesColour)> want;
};

auto fixed(std::vector<Reg> regs) {
  return [regs](bool) { return regs; };
}
void nothing(const Gl&) {}

class StateChangeE2E : public qmtest::EglTest {
 protected:
  // The current context's hardware context, after a first draw into the
  // window that sends the initial state.
  HwContext* firstDraw(const Gl& gl) {
    GLContext* gc = qmtest::eglCurrentGLContext();
    HwContext* hwc = gc ? __glDeviceHwContext(gc->deviceTable) : nullptr;
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.glFlush();
    return hwc;
  }
  // The calls, one draw and glFlush: the decoded packets of the one
  // submission they make.
  std::vector<CsPacket> draw(const Gl& gl, const std::function<void()>& calls) {
    const int first = qmStandinSubmissionCount();
    calls();
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.glFlush();
    EXPECT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(qmStandinSubmissionCount(), first + 1);
    std::vector<CsPacket> packets = csDecodeAll(first);
    EXPECT_EQ(csProblems(packets), "") << csDump(packets);
    EXPECT_EQ(csFind<CsDraw>(packets).size(), 1u) << csDump(packets);
    return packets;
  }
};

TEST_F(StateChangeE2E, EachChangeWritesItsGroupRegistersOnceAndNothingAfter) {
  // Factor codes: GL_SRC_ALPHA 4, GL_ONE_MINUS_SRC_ALPHA 5; source RGB at
  // bits 0-4, destination RGB 5-9, source alpha 13-17, destination alpha
  // 18-22.
  constexpr uint32_t kAlphaBlendFactors = 4 | 5u << 5 | 4u << 13 | 5u << 18;
  const Case cases[] = {
      // x [10, 40); y-inverted, y = 20 of height 40 covers rows 64 - 60 to
      // 64 - 20: [4, 44).
      {"glViewport(10, 20, 30, 40)", kPlain, nothing,
       [](const Gl& gl) { gl.glViewport(10, 20, 30, 40); },
       fixed({{3, 3, 39u << 16 | 10, kPlainWrite}, {3, 19, 43u << 16 | 4, kPlainWrite}})},
      {"glViewport right of and below the window: empty ranges [64, 63]", kPlain, nothing,
       [](const Gl& gl) { gl.glViewport(100, -100, 20, 20); },
       fixed({{3, 3, 63u << 16 | 64, kPlainWrite}, {3, 19, 63u << 16 | 64, kPlainWrite}})},
      {"glViewport left of and above the window: ranges ending at 0 are [1, 0]", kPlain, nothing,
       [](const Gl& gl) { gl.glViewport(-50, 100, 20, 20); },
       fixed({{3, 3, 1, kPlainWrite}, {3, 19, 1, kPlainWrite}})},
      // The box x [5, 12); y-inverted, rows 64 - 6 - 8 to 64 - 6: [50, 58).
      {"glScissor(5, 6, 7, 8) with GL_SCISSOR_TEST", kPlain, nothing,
       [](const Gl& gl) {
         gl.glEnable(GL_SCISSOR_TEST);
         gl.glScissor(5, 6, 7, 8);
       },
       fixed({{3, 3, 11u << 16 | 5, kPlainWrite}, {3, 19, 57u << 16 | 50, kPlainWrite}})},
      // x: a box ending at 0 becomes [1, 1), drawn as [1, 0]; y-inverted, y is
      // the empty [64, 64).
      {"glScissor(0, 0, 0, 0) with GL_SCISSOR_TEST", kPlain, nothing,
       [](const Gl& gl) {
         gl.glEnable(GL_SCISSOR_TEST);
         gl.glScissor(0, 0, 0, 0);
       },
       fixed({{3, 3, 1, kPlainWrite}, {3, 19, 63u << 16 | 64, kPlainWrite}})},
      {"glCullFace(GL_FRONT) with GL_CULL_FACE", kPlain, nothing,
       [](const Gl& gl) {
         gl.glEnable(GL_CULL_FACE);
         gl.glCullFace(GL_FRONT);
       },
       fixed({{16, 4, 0x6, 0x6}, {17, 9, 0, 0x4}})},
      // GL_CW on a y-inverted target is counter-clockwise in window
      // orientation: 16.4 bit 3 clear, 3.1 bit 12 set.
      {"glFrontFace(GL_CW)", kPlain, nothing, [](const Gl& gl) { gl.glFrontFace(GL_CW); },
       fixed({{16, 4, 0, 0x8}, {3, 1, 0x1000, 0x1000}, {17, 9, 0, 0x4}})},
      // Both line bits and the back-mode bit. Without a geometry stage the
      // raster class stays 1, so the triangle fill-mode bit of 17.9 stays
      // clear (the modes reach the vertex stage through the pixel-state
      // block). The polygon mode also re-sends the depth-range flag.
      {"glPolygonMode(GL_FRONT_AND_BACK, GL_LINE)", kPlain, nothing,
       [](const Gl& gl) { gl.glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); },
       fixed({{17, 9, 0, 0x4}, {3, 1, 0xC0, 0x3C0}, {16, 4, 1, 1}, {4, 2, 1u << 23, 0x800000}})},
      // Aliased lines take the rounded width, 3.
      {"glLineWidth(3.4)", kPlain, nothing, [](const Gl& gl) { gl.glLineWidth(3.4f); },
       fixed({{3, 69, (3u * 256) << 8, 0xFFFFFF00}})},
      {"glLineStipple(3, 0xAAAA) with GL_LINE_STIPPLE", kPlain, nothing,
       [](const Gl& gl) {
         gl.glEnable(GL_LINE_STIPPLE);
         gl.glLineStipple(3, 0xAAAA);
       },
       fixed({{3, 1, 0x400, 0x400}, {3, 67, 0xAAAA | 2u << 16, kPlainWrite}})},
      {"glPointSize(5)", kPlain, nothing, [](const Gl& gl) { gl.glPointSize(5.0f); },
       fixed({{3, 68, 5 * 256, kPlainWrite}})},
      {"glDepthRange(0.25, 0.75)", kPlain, nothing,
       [](const Gl& gl) { gl.glDepthRange(0.25, 0.75); },
       fixed({{3, 35, floatBits(0.25f), kPlainWrite},
              {3, 51, floatBits(0.75f), kPlainWrite},
              {4, 2, 0, 0x800000}})},
      // Blending is on in every draw buffer from the start; the new factors
      // read the destination, which turns on the destination read of the
      // window's slot.
      {"glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA) with GL_BLEND", kPlain,
       [](const Gl& gl) { gl.glEnable(GL_BLEND); },
       [](const Gl& gl) { gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); },
       fixed(std::vector<Reg>{{7, 14, 0, 0x600}} + everyTargetBlend(kAlphaBlendFactors, 0x7FE3FF) +
             destinationReads())},
      {"glBlendEquation(GL_FUNC_SUBTRACT)", kPlain, nothing,
       [](const Gl& gl) { gl.glBlendEquation(GL_FUNC_SUBTRACT); },
       fixed(std::vector<Reg>{{7, 14, 0, 0x600}} + everyTargetBlend(1u << 10 | 1u << 23, 0x3801C00))},
      // Red and blue: a partial mask, which asks for the destination-read
      // bit again; the window's view needs no read for it.
      {"glColorMask(1, 0, 1, 0)", kPlain, nothing,
       [](const Gl& gl) { gl.glColorMask(1, 0, 1, 0); },
       fixed({{7, 19, 5u << 26, 0x3C000000}, {7, 1, 0, 0x20000}})},
      // Reference 0.5 x 255 = 127 at bits 12-19, GL_GREATER 4 at bits 9-11,
      // the test at bit 8; then the pixel control: 8 (or 4 without colour
      // outputs) with the alpha-test kill bit.
      {"glAlphaFunc(GL_GREATER, 0.5) with GL_ALPHA_TEST", kPlain,
       [](const Gl& gl) {
         gl.glEnableClientState(GL_COLOR_ARRAY);
         gl.glColorPointer(4, GL_FLOAT, 0, kColours);
       },
       [](const Gl& gl) {
         gl.glEnable(GL_ALPHA_TEST);
         gl.glAlphaFunc(GL_GREATER, 0.5f);
       },
       [](bool colour) {
         return std::vector<Reg>{{6, 11, 127u << 12 | 4u << 9 | 1u << 8, 0xFFF00},
                                 {6, 11, (colour ? 8u : 4u) | 2u, 0xE},
                                 {18, 1, 1u << 13, 0x2000}};
       }},
      // Both faces: value masks 0xF0 at bits 1-8 and 9-16; GL_EQUAL 2 with
      // reference 5 at bits 12-19; GL_INCR 3 on depth fail (bits 6-8),
      // GL_REPLACE 2 on pass (bits 9-11).
      {"glStencilFunc(GL_EQUAL, 5, 0xF0), glStencilOp(KEEP, INCR, REPLACE) with GL_STENCIL_TEST",
       kPlain, nothing,
       [](const Gl& gl) {
         gl.glEnable(GL_STENCIL_TEST);
         gl.glStencilFunc(GL_EQUAL, 5, 0xF0);
         gl.glStencilOp(GL_KEEP, GL_INCR, GL_REPLACE);
       },
       fixed({{5, 5, 0xF0u << 1 | 0xF0u << 9, 0x1FFFE},
              {5, 6, 2 | 5u << 12 | 3u << 6 | 2u << 9, 0xFFFFF},
              {5, 7, 2 | 5u << 12 | 3u << 6 | 2u << 9, 0xFFFFF}})},
      {"glDepthFunc(GL_GREATER) turns the depth direction", kPlain, nothing,
       [](const Gl& gl) {
         gl.glEnable(GL_DEPTH_TEST);
         gl.glDepthFunc(GL_GREATER);
       },
       fixed({{4, 1, 4, kPlainWrite}, {4, 5, 1, 1}})},
      {"glDepthFunc(GL_EQUAL) leaves 4.5 alone", kPlain, nothing,
       [](const Gl& gl) {
         gl.glEnable(GL_DEPTH_TEST);
         gl.glDepthFunc(GL_EQUAL);
       },
       fixed({{4, 1, 2, kPlainWrite}})},
      // GL_XOR 6 at bits 2-5, on at bits 6-7; it reads the destination.
      {"glLogicOp(GL_XOR) with GL_COLOR_LOGIC_OP", kPlain, nothing,
       [](const Gl& gl) {
         gl.glEnable(GL_COLOR_LOGIC_OP);
         gl.glLogicOp(GL_XOR);
       },
       fixed(std::vector<Reg>{{7, 14, 6u << 2 | 0xC0, 0xFC}} + destinationReads())},
      // One sample: no multisampling, every sample bit stays on.
      {"glSampleCoverage(0.5) with GL_SAMPLE_COVERAGE, one sample", kPlain, nothing,
       [](const Gl& gl) {
         gl.glEnable(GL_SAMPLE_COVERAGE);
         gl.glSampleCoverage(0.5f, GL_FALSE);
       },
       fixed({{3, 0, 0xFFFFu << 16, 0xFFFF0000}, {18, 36, 0xFFFF, 0xFFFF}})},
      // Four samples, every second one: 0b0101.
      {"glSampleCoverage(0.5) with GL_SAMPLE_COVERAGE, four samples", kFourSamples, nothing,
       [](const Gl& gl) {
         gl.glEnable(GL_SAMPLE_COVERAGE);
         gl.glSampleCoverage(0.5f, GL_FALSE);
       },
       fixed({{3, 0, 0x5u << 16, 0xFFFF0000}, {18, 36, 0x5, 0xFFFF}})},
      {"glDepthBoundsEXT without a depth buffer writes nothing", kPlain, nothing,
       [](const Gl& gl) {
         gl.glEnable(GL_DEPTH_BOUNDS_TEST_EXT);
         gl.glDepthBoundsEXT(0.25, 0.75);
       },
       fixed({})},
      {"glDepthBoundsEXT with a depth buffer", kDepthStencil, nothing,
       [](const Gl& gl) {
         gl.glEnable(GL_DEPTH_BOUNDS_TEST_EXT);
         gl.glDepthBoundsEXT(0.25, 0.75);
       },
       fixed({{4, 3, floatBits(0.25f), kPlainWrite}, {4, 4, floatBits(0.75f), kPlainWrite}})},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window window(c.surface);
    ASSERT_TRUE(window.current());
    const Gl gl;
    ASSERT_TRUE(gl.ok());
    c.setup(gl);
    HwContext* hwc = firstDraw(gl);
    ASSERT_NE(hwc, nullptr);
    ASSERT_EQ(hwc->targets.width, kSize);
    ASSERT_EQ(hwc->targets.yInverted, 1);
    ASSERT_EQ(hwc->targets.samples, uint32_t(c.surface.samples));
    ASSERT_EQ(hwc->targets.depth != nullptr, c.surface.depth != 0);

    const std::vector<CsPacket> changed = draw(gl, [&] { c.change(gl); });
    const std::vector<CsPacket> unchanged = draw(gl, [] {});
    const bool colour = (hwc->outputMerger.pixelColorOutputs & 1) != 0;
    EXPECT_EQ(text(groupWrites(changed)), text(c.want(colour))) << csDump(changed);
    EXPECT_EQ(text(groupWrites(unchanged)), text({})) << csDump(unchanged);
  }
}

// With a depth buffer, each turn of the depth direction (GL_LESS and
// GL_LEQUAL one way, GL_GREATER and GL_GEQUAL the other) resolves the depth
// companion once, between the function write 4.1 and the direction write
// 4.5; a function of the same direction, or GL_EQUAL, does neither.
TEST_F(StateChangeE2E, TurningTheDepthDirectionResolvesTheDepthCompanionOnce) {
  Window window(kDepthStencil);
  ASSERT_TRUE(window.current());
  const Gl gl;
  ASSERT_TRUE(gl.ok());
  gl.glEnable(GL_DEPTH_TEST);
  HwContext* hwc = firstDraw(gl);
  ASSERT_NE(hwc, nullptr);
  ASSERT_NE(hwc->targets.depth, nullptr);

  struct Step {
    GLenum func;
    std::vector<Reg> want;
    bool resolves;
  };
  const Step steps[] = {
      {GL_GREATER, {{4, 1, 4, kPlainWrite}, {4, 5, 1, 1}}, true},
      {GL_GEQUAL, {{4, 1, 6, kPlainWrite}}, false},
      {GL_EQUAL, {{4, 1, 2, kPlainWrite}}, false},
      {GL_LEQUAL, {{4, 1, 3, kPlainWrite}, {4, 5, 0, 1}}, true},
      {GL_LESS, {{4, 1, 1, kPlainWrite}}, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "glDepthFunc(0x" << std::hex << step.func << ")");
    const std::vector<CsPacket> packets = draw(gl, [&] { gl.glDepthFunc(step.func); });
    EXPECT_EQ(text(groupWrites(packets)), text(step.want)) << csDump(packets);

    // The companion's allocation is the one relocated into its address word
    // 4.7; its resolve covers it with a range packet.
    uint32_t companion = 0;
    for (const CsRegWrite* w : csFind<CsRegWrite>(packets))
      if (w->block == 4 && w->index <= 7 && w->index + w->count > 7 && w->patches[7 - w->index])
        companion = w->patches[7 - w->index]->handle;
    ASSERT_NE(companion, 0u) << csDump(packets);
    uint32_t from = 0, to = ~0u;
    // Between the function write and the direction write. Without a
    // direction write none is counted: the draw-state template the key
    // group selects later may resolve the companion for its own flags, and
    // that resolve follows no direction write.
    for (const CsRegWrite* w : csFind<CsRegWrite>(packets)) {
      if (w->block == 4 && w->index == 1 && !w->masked) from = w->pos;
      if (w->block == 4 && w->index == 5 && w->masked && w->masks[0] == 1) to = w->pos;
    }
    if (to == ~0u) to = from;
    int resolves = 0;
    for (const CsRange* r : csFind<CsRange>(packets))
      resolves += r->pos > from && r->pos < to && r->startPatch && r->startPatch->handle == companion;
    EXPECT_EQ(resolves, step.resolves ? 1 : 0) << csDump(packets);
  }
}

}  // namespace
