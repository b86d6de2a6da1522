// glBitmap end to end through Mesa's loader on a GBM window surface whose
// colour buffer is B8G8R8A8: the bitmap reaches the device's slot 10, which
// sends it to the two-dimensional engine (its monochrome-expansion packet
// decoded from the stand-in's submissions) or, when a fragment operation is
// on or the packet cannot place it, draws a textured quad through the
// context's own GL entries, whose calls a spy in the dispatch blocks records.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gbm.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api_gen/dispatch_access.h"
#include "api_gen/slot_numbers.h"
#include "control.h"
#include "cs_decoder.h"
#include "device/hwcontext.h"
#include "dispatch_spy.h"
#include "egl_support.h"
#include "gl/context.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/resource.h"
#include "hwlayer/views.h"

namespace {

constexpr uint32_t kSize = 64;

template <typename Fn>
Fn proc(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

// A compatibility context current on a new GBM window of the format; null
// when the display offers no such configuration.
GLContext* makeWindow(uint32_t format) {
  qmtest::EglDisplay& d = qmtest::eglDisplay();
  if (d.dpy == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) return nullptr;
  const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                            EGL_NONE};
  EGLint n = 0;
  if (!eglChooseConfig(d.dpy, attribs, nullptr, 0, &n) || n <= 0) return nullptr;
  std::vector<EGLConfig> configs(n);
  eglChooseConfig(d.dpy, attribs, configs.data(), n, &n);
  for (EGLConfig c : configs) {
    EGLint visual = 0;
    eglGetConfigAttrib(d.dpy, c, EGL_NATIVE_VISUAL_ID, &visual);
    if (uint32_t(visual) != format) continue;
    gbm_surface* window = qmtest::eglNewWindow(kSize, kSize, format);
    if (!window) return nullptr;
    EGLSurface surface = eglCreateWindowSurface(d.dpy, c, EGLNativeWindowType(window), nullptr);
    EGLContext ctx = eglCreateContext(d.dpy, c, EGL_NO_CONTEXT, qmtest::kEglCompat);
    if (surface == EGL_NO_SURFACE || ctx == EGL_NO_CONTEXT ||
        !eglMakeCurrent(d.dpy, surface, surface, ctx))
      return nullptr;
    return qmtest::eglCurrentGLContext();
  }
  return nullptr;
}

struct Gl {
  void (*bitmap)(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*) =
      proc<decltype(bitmap)>("glBitmap");
  void (*windowPos2i)(GLint, GLint) = proc<decltype(windowPos2i)>("glWindowPos2i");
  void (*color4f)(GLfloat, GLfloat, GLfloat, GLfloat) = proc<decltype(color4f)>("glColor4f");
  void (*colorMask)(GLboolean, GLboolean, GLboolean, GLboolean) =
      proc<decltype(colorMask)>("glColorMask");
  void (*enable)(GLenum) = proc<decltype(enable)>("glEnable");
  void (*disable)(GLenum) = proc<decltype(disable)>("glDisable");
  void (*scissor)(GLint, GLint, GLsizei, GLsizei) = proc<decltype(scissor)>("glScissor");
  void (*pixelStorei)(GLenum, GLint) = proc<decltype(pixelStorei)>("glPixelStorei");
  void (*flush)() = proc<decltype(flush)>("glFlush");
  GLenum (*getError)() = proc<decltype(getError)>("glGetError");
  void (*getIntegerv)(GLenum, GLint*) = proc<decltype(getIntegerv)>("glGetIntegerv");
  void (*pushAttrib)(GLbitfield) = proc<decltype(pushAttrib)>("glPushAttrib");
  void (*popAttrib)() = proc<decltype(popAttrib)>("glPopAttrib");
  void (*pushMatrix)() = proc<decltype(pushMatrix)>("glPushMatrix");
  void (*popMatrix)() = proc<decltype(popMatrix)>("glPopMatrix");
  void (*matrixMode)(GLenum) = proc<decltype(matrixMode)>("glMatrixMode");
  bool ok() const {
    return bitmap && windowPos2i && color4f && colorMask && enable && disable && scissor &&
           pixelStorei && flush && getError && getIntegerv && pushAttrib && popAttrib &&
           pushMatrix && popMatrix && matrixMode;
  }
};

class BitmapE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    gc_ = makeWindow(GBM_FORMAT_ARGB8888);
    if (!gc_) GTEST_SKIP() << "no ARGB8888 window configuration";
    ASSERT_TRUE(gl_.ok());
    // The drawable's colour scale: 1.0 stands for 255 in each channel.
    for (float& s : gc_->swRaster.drawColor.scale) s = 255.0f;
  }

  // The calls, glFlush, and the decoded packets of the submissions they made.
  std::vector<CsPacket> run(const std::function<void()>& calls) {
    gl_.flush();
    const int first = qmStandinSubmissionCount();
    calls();
    gl_.flush();
    return csDecodeAll(first);
  }

  GLContext* gc_ = nullptr;
  Gl gl_;
};

std::string words(const std::vector<uint32_t>& w) {
  std::string s;
  char b[16];
  for (uint32_t v : w) {
    snprintf(b, sizeof b, " 0x%08X", v);
    s += b;
  }
  return s;
}

// The one monochrome expansion among the packets, or null.
const CsMonoExpand* onlyExpansion(const std::vector<CsPacket>& packets) {
  const auto found = csFind<CsMonoExpand>(packets);
  return found.size() == 1 ? found[0] : nullptr;
}

// A 33-pixel row is one whole dword and a partial one holding a single byte,
// of which only the leading bit belongs to the row. The target is stored
// bottom-up, so the rows travel last first; the window position's row 5 is
// row 58 from the top of the 64-row surface.
TEST_F(BitmapE2E, EngineSendsWholeDwordsAndATrimmedPartialOnePerRow) {
  const uint8_t bits[2][5] = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x0F, 0x00, 0x00, 0x00, 0x81}};
  const auto packets = run([&] {
    gl_.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl_.windowPos2i(4, 5);
    gl_.bitmap(33, 2, 0, 0, 0, 0, &bits[0][0]);
  });
  ASSERT_EQ(csProblems(packets), "") << csDump(packets);
  const CsMonoExpand* m = onlyExpansion(packets);
  ASSERT_NE(m, nullptr) << csDump(packets);
  EXPECT_TRUE(csFind<CsDraw>(packets).empty()) << csDump(packets);
  EXPECT_EQ(m->data, (std::vector<uint32_t>{0x0000000Fu, 0x00000080u, 0xFFFFFFFFu, 0x00000080u}))
      << words(m->data);
  EXPECT_EQ(std::vector<uint32_t>({m->x, m->y, m->width, m->height}),
            std::vector<uint32_t>({4, 57, 64, 2}));
  EXPECT_EQ(std::vector<uint32_t>({m->clipX0, m->clipY0, m->clipX1, m->clipY1}),
            std::vector<uint32_t>({0, 0, kSize - 1, kSize - 1}));
  EXPECT_EQ(m->format, 80u);
  // The window's colour buffer is tiled in whole tiles: its size in tiles.
  const HwResourceView* target = __glDeviceHwContext(gc_->deviceTable)->targets.colour[0];
  ASSERT_NE(target, nullptr);
  const CilSubresource& sub = target->resource->subresources[target->subresource];
  HwDevice* device = &__glDeviceHwContext(gc_->deviceTable)->head.device;
  const uint32_t tileW = cilGetSizeClassCapsA(device, 32, 0), tileH = cilGetSizeClassCapsB(device, 32, 0);
  ASSERT_TRUE(tileW && tileH);
  EXPECT_TRUE(m->tiled);
  EXPECT_FALSE(m->powerOfTwo);
  EXPECT_EQ(m->descriptor & 0xFFFFF, sub.paddedWidth / tileW | (sub.paddedHeight / tileH) << 10);
  EXPECT_EQ(m->words[2], 0u);
  EXPECT_EQ(m->words[14], 0u);
  ASSERT_TRUE(m->patch);
  EXPECT_EQ(m->patch->type, 2u);
  EXPECT_TRUE(m->patch->write);
  ASSERT_EQ(m->endPatches.size(), 1u);
  EXPECT_EQ(m->endPatches[0].type, 2u);
  // The engine's cache flushes and the idle word follow the rows.
  const std::vector<uint32_t> tail = {0xD0140000u, 0xD0180000u, 0xEF000400u};
  bool tailFollows = false;
  for (size_t i = 0; i + 3 <= packets.size(); ++i)
    if (csHead(packets[i]).pos == m->pos + m->words.size() &&
        csHead(packets[i]).submission == m->submission) {
      std::vector<uint32_t> got;
      for (size_t k = 0; k < 3; ++k) got.push_back(csHead(packets[i + k]).words[0]);
      tailFollows = got == tail;
    }
  EXPECT_TRUE(tailFollows) << csDump(packets);
  EXPECT_EQ(gl_.getError(), GLenum(GL_NO_ERROR));
}

// The colour is the raster colour in the target's range (clamped), the write
// mask has the bytes of the channels glColorMask leaves on.
TEST_F(BitmapE2E, EngineColourAndWriteMaskFollowTheRasterColourAndColourMask) {
  struct Case {
    const char* name;
    float colour[4];
    GLboolean mask[4];
    uint32_t packed, writeMask;
  };
  const Case cases[] = {
      {"all channels", {1.0f, 0.5f, 0.25f, 0.0f}, {1, 1, 1, 1}, 0x00FF7F3Fu, 0xFFFFFFFFu},
      {"red masked off", {1.0f, 0.5f, 0.25f, 0.0f}, {0, 1, 1, 1}, 0x00FF7F3Fu, 0xFF00FFFFu},
      {"blue and alpha off", {0.0f, 1.0f, 0.0f, 1.0f}, {1, 1, 0, 0}, 0xFF00FF00u, 0x00FFFF00u},
      {"out of range clamps", {2.0f, -1.0f, 1.0f, 0.5f}, {1, 1, 1, 1}, 0x7FFF00FFu, 0xFFFFFFFFu},
  };
  const uint8_t bits[1] = {0x80};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto packets = run([&] {
      gl_.colorMask(c.mask[0], c.mask[1], c.mask[2], c.mask[3]);
      gl_.color4f(c.colour[0], c.colour[1], c.colour[2], c.colour[3]);
      gl_.windowPos2i(10, 10);
      gl_.bitmap(1, 1, 0, 0, 0, 0, bits);
    });
    const CsMonoExpand* m = onlyExpansion(packets);
    ASSERT_NE(m, nullptr) << csDump(packets);
    EXPECT_EQ(m->colour, c.packed);
    EXPECT_EQ(m->mask, c.writeMask);
  }
}

// On a 565 target the colour is packed in both halves of the dword and the
// write mask has the bits of each channel left on.
TEST_F(BitmapE2E, On565TargetsColourAndMaskArePackedTwicePerDword) {
  gc_ = makeWindow(GBM_FORMAT_RGB565);
  if (!gc_) GTEST_SKIP() << "no RGB565 window configuration";
  const float scale[4] = {31.0f, 63.0f, 31.0f, 0.0f};
  std::memcpy(gc_->swRaster.drawColor.scale, scale, sizeof scale);
  struct Case {
    GLboolean mask[4];
    uint32_t writeMask;
  };
  const uint8_t bits[1] = {0x80};
  for (const Case& c : {Case{{1, 1, 1, 1}, 0xFFFFFFFFu}, Case{{0, 1, 1, 1}, 0x07FF07FFu},
                        Case{{1, 0, 0, 1}, 0xF800F800u}}) {
    const auto packets = run([&] {
      gl_.colorMask(c.mask[0], c.mask[1], c.mask[2], c.mask[3]);
      gl_.color4f(1.0f, 0.5f, 0.25f, 1.0f);
      gl_.windowPos2i(10, 10);
      gl_.bitmap(1, 1, 0, 0, 0, 0, bits);
    });
    const CsMonoExpand* m = onlyExpansion(packets);
    ASSERT_NE(m, nullptr) << csDump(packets);
    EXPECT_EQ(m->format, 82u);
    EXPECT_EQ(m->colour, 0xFBE7FBE7u);  // blue 7, green 31, red 31
    EXPECT_EQ(m->mask, c.writeMask);
  }
}

// Client rows that are not tightly packed most significant bit first are
// repacked before the engine reads them.
TEST_F(BitmapE2E, UnpackStateOtherThanTightRowsIsRepackedFirst) {
  struct Case {
    const char* name;
    GLint alignment, lsbFirst, skipPixels;
    std::vector<uint8_t> client;  // two rows
    std::vector<uint32_t> data;   // the rows as sent, last first
  };
  const Case cases[] = {
      {"3-byte rows at alignment 4", 4, 0, 0,
       {0xAA, 0xBB, 0xC7, 0xEE, 0x11, 0x22, 0x37, 0xEE}, {0x00302211u, 0x00C0BBAAu}},
      {"least significant bit first", 1, 1, 0, {0x01, 0x80, 0x0F, 0x03, 0x00, 0x00},
       {0x000000C0u, 0x00F00180u}},
      {"skipped pixels", 1, 0, 4, {0x0A, 0xBC, 0xD0, 0x01, 0x23, 0x40},
       {0x00003412u, 0x0000CDABu}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto packets = run([&] {
      gl_.pixelStorei(GL_UNPACK_ALIGNMENT, c.alignment);
      gl_.pixelStorei(GL_UNPACK_LSB_FIRST, c.lsbFirst);
      gl_.pixelStorei(GL_UNPACK_SKIP_PIXELS, c.skipPixels);
      gl_.windowPos2i(0, 0);
      gl_.bitmap(20, 2, 0, 0, 0, 0, c.client.data());
    });
    gl_.pixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl_.pixelStorei(GL_UNPACK_LSB_FIRST, 0);
    gl_.pixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    const CsMonoExpand* m = onlyExpansion(packets);
    ASSERT_NE(m, nullptr) << csDump(packets);
    EXPECT_EQ(m->data, c.data) << words(m->data);
  }
}

// With a fragment operation on, or a start left of or above the surface
// (which the packet's position fields cannot hold), the bitmap is drawn as
// a textured quad: a draw and no expansion.
TEST_F(BitmapE2E, FragmentOperationsAndStartsOffTheSurfaceDrawTheQuad) {
  struct Case {
    const char* name;
    GLenum enable;  // 0: none
    GLint x, y;
    GLfloat xorig, yorig;
  };
  const Case cases[] = {
      {"blending", GL_BLEND, 10, 10, 0, 0},
      {"alpha test", GL_ALPHA_TEST, 10, 10, 0, 0},
      {"fog", GL_FOG, 10, 10, 0, 0},
      {"stencil test", GL_STENCIL_TEST, 10, 10, 0, 0},
      {"logic op", GL_COLOR_LOGIC_OP, 10, 10, 0, 0},
      {"a 2D texture", GL_TEXTURE_2D, 10, 10, 0, 0},
      {"negative x", 0, 4, 10, 10, 0},
      {"negative first row", 0, 10, 62, 0, 0},
  };
  // Rows of one byte, four apart under the default unpack alignment.
  uint8_t bits[16];
  std::memset(bits, 0xFF, sizeof bits);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto packets = run([&] {
      if (c.enable) gl_.enable(c.enable);
      gl_.windowPos2i(c.x, c.y);
      gl_.bitmap(8, 4, c.xorig, c.yorig, 0, 0, bits);
      if (c.enable) gl_.disable(c.enable);
    });
    EXPECT_EQ(csProblems(packets), "") << csDump(packets);
    EXPECT_TRUE(csFind<CsMonoExpand>(packets).empty()) << csDump(packets);
    EXPECT_FALSE(csFind<CsDraw>(packets).empty()) << csDump(packets);
    EXPECT_EQ(gl_.getError(), GLenum(GL_NO_ERROR));
  }
}

// A bitmap wholly left of the scissor box draws nothing: no expansion and
// no quad. Its padded width (32) still reaches into the box at x = 30.
TEST_F(BitmapE2E, ABitmapOutsideTheScissorBoxDrawsNothing) {
  const uint8_t bits[1] = {0xFF};
  struct Case {
    GLint x;
    bool drawn;
  };
  for (const Case c : {Case{4, false}, Case{30, true}}) {
    SCOPED_TRACE(c.x);
    const auto packets = run([&] {
      gl_.enable(GL_SCISSOR_TEST);
      gl_.scissor(40, 0, 10, kSize);
      gl_.windowPos2i(c.x, 10);
      gl_.bitmap(8, 1, 0, 0, 0, 0, bits);
      gl_.disable(GL_SCISSOR_TEST);
    });
    EXPECT_EQ(csFind<CsMonoExpand>(packets).size(), c.drawn ? 1u : 0u) << csDump(packets);
    EXPECT_TRUE(csFind<CsDraw>(packets).empty()) << csDump(packets);
    if (c.drawn) {
      const CsMonoExpand* m = onlyExpansion(packets);
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(std::vector<uint32_t>({m->clipX0, m->clipX1}), std::vector<uint32_t>({40, 49}));
    }
  }
}

// A bitmap in a pixel-unpack buffer is read at the offset glBitmap gives,
// from the buffer's CPU copy, and only inside the buffer. (The GL side's
// buffer objects are not built yet: the module's slot 10 is called with a
// buffer record the test makes.)
TEST_F(BitmapE2E, ABitmapFromAnUnpackBufferIsReadAtItsOffsetInsideTheBuffer) {
  uint8_t data[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0x12, 0x34, 0x56, 0x78};
  GLBufferObject buffer{};
  buffer.name = 1;
  buffer.size = sizeof data;
  buffer.shadow = data;
  buffer.mapUsesShadow = buffer.shadowCurrent = 1;
  auto* slot10 = __glDeviceGet<kDevBitmap>(gc_->deviceTable);
  ASSERT_NE(slot10, nullptr);
  struct Case {
    uintptr_t offset;
    bool drawn;
  };
  for (const Case c : {Case{4, true}, Case{6, false}, Case{100, false}}) {
    SCOPED_TRACE(c.offset);
    const auto packets = run([&] {
      gl_.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
      gl_.windowPos2i(0, 0);
      EXPECT_EQ(slot10(gc_, 16, 2, reinterpret_cast<const uint8_t*>(c.offset), &buffer, 0, 0, 0, 0),
                1u);
    });
    const CsMonoExpand* m = onlyExpansion(packets);
    EXPECT_EQ(m != nullptr, c.drawn) << csDump(packets);
    EXPECT_TRUE(csFind<CsDraw>(packets).empty()) << csDump(packets);
    if (m) {
      EXPECT_EQ(m->data, (std::vector<uint32_t>{0x00007856u, 0x00003412u})) << words(m->data);
    }
  }
}

// ---- the quad's GL calls -----------------------------------------------------------

// One recorded call: the slot and its arguments as numbers (the four floats
// of a vertex pointer), and whether the bitmap texture was bound for it.
struct Call {
  uint32_t slot;
  std::vector<double> args;
  bool bitmapBound = false;
  bool operator==(const Call& o) const { return slot == o.slot && args == o.args; }
};

std::vector<Call>* gCalls = nullptr;

// Each call, and whether the bitmap texture was bound for it.
void record(GLContext* gc, const qmtest::SpiedCall& c) {
  HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
  const bool bound = hwc->defaults.bitmapView && (hwc->outputEnable.value & 1) &&
                     (hwc->translated.rasterFlags & kHwRasterBitmap);
  gCalls->push_back({c.slot, c.args, bound});
}

// Records the internal GL calls of glBitmap while alive.
class Spy {
 public:
  Spy(GLContext* gc, std::vector<Call>* calls) : spy_(gc, record) { gCalls = calls; }
  ~Spy() { gCalls = nullptr; }

 private:
  qmtest::DispatchSpy<kSlotPushAttrib, kSlotPopAttrib, kSlotMatrixMode, kSlotPushMatrix, kSlotPopMatrix, kSlotDisable, kSlotPolygonMode, kSlotLoadIdentity, kSlotViewport, kSlotDepthRange, kSlotColor4f, kSlotSecondaryColor3f, kSlotBegin, kSlotVertex4fv, kSlotEnd>
      spy_;
};

std::string callsText(const std::vector<Call>& calls) {
  std::string s;
  for (const Call& c : calls) {
    s += std::to_string(c.slot) + "(";
    for (double a : c.args) s += std::to_string(a) + " ";
    s += ") ";
  }
  return s;
}

// The quad saves the state it changes, draws four vertices at the bitmap's
// corners with the raster colours while the bitmap texture is bound, and
// restores everything; the GL state the application sees is unchanged.
TEST_F(BitmapE2E, TheQuadIsDrawnThroughTheContextsOwnEntriesBetweenSaveAndRestore) {
  uint8_t bits[12];  // three rows, four bytes apart
  std::memset(bits, 0xFF, sizeof bits);
  std::vector<Call> calls;
  HwContext* hwc = __glDeviceHwContext(gc_->deviceTable);
  gl_.matrixMode(GL_TEXTURE);
  gl_.color4f(0.25f, 0.5f, 0.75f, 1.0f);
  gl_.windowPos2i(10, 20);
  gl_.color4f(1, 1, 1, 1);
  gl_.enable(GL_BLEND);
  const GLRasterState raster = gc_->state.raster;
  const auto packets = run([&] {
    Spy spy(gc_, &calls);
    gl_.bitmap(8, 3, 2.0f, 1.0f, 0, 0, bits);
  });
  gl_.disable(GL_BLEND);
  EXPECT_FALSE(csFind<CsDraw>(packets).empty()) << csDump(packets);

  // The corners in normalised coordinates of the 64 x 64 viewport.
  const double x0 = std::trunc(raster.position[0] - 2.0f);
  const double y0 = std::trunc(float(kSize) - raster.position[1] - 1.0f);
  const double z = raster.clip[2], w = raster.clip[3];
  auto ndc = [&](double v) { return double(float((float(v) - 32.0f) / (32.0f * (1.0f / float(w))))); };
  const double h = 3, wd = 8;
  using V = std::vector<double>;
  const std::vector<Call> expected = {
      {kSlotPushAttrib, V{double(0x3859)}},
      {kSlotMatrixMode, V{GL_MODELVIEW}}, {kSlotPushMatrix, V{}},
      {kSlotMatrixMode, V{GL_TEXTURE}}, {kSlotPushMatrix, V{}},
      {kSlotMatrixMode, V{GL_PROJECTION}}, {kSlotPushMatrix, V{}},
      {kSlotDisable, V{GL_LIGHTING}}, {kSlotDisable, V{GL_CULL_FACE}},
      {kSlotPolygonMode, V{GL_FRONT_AND_BACK, GL_FILL}},
      {kSlotDisable, V{GL_CLIP_PLANE0}}, {kSlotDisable, V{GL_CLIP_PLANE1}},
      {kSlotDisable, V{GL_CLIP_PLANE2}}, {kSlotDisable, V{GL_CLIP_PLANE3}},
      {kSlotDisable, V{GL_CLIP_PLANE4}}, {kSlotDisable, V{GL_CLIP_PLANE5}},
      {kSlotDisable, V{GL_POLYGON_STIPPLE}}, {kSlotDisable, V{GL_VERTEX_PROGRAM_ARB}},
      {kSlotDisable, V{GL_VERTEX_SHADER_EXT}},
      {kSlotMatrixMode, V{GL_MODELVIEW}}, {kSlotLoadIdentity, V{}},
      {kSlotMatrixMode, V{GL_PROJECTION}}, {kSlotLoadIdentity, V{}},
      {kSlotViewport, V{0, 0, double(kSize), double(kSize)}}, {kSlotDepthRange, V{0, 1}},
      {kSlotColor4f, V{raster.color[0], raster.color[1], raster.color[2], raster.color[3]}},
      {kSlotSecondaryColor3f,
       V{raster.secondaryColor[0], raster.secondaryColor[1], raster.secondaryColor[2]}},
      {kSlotBegin, V{GL_QUADS}},
      {kSlotVertex4fv, V{ndc(x0), ndc(y0), z, w}},
      {kSlotVertex4fv, V{ndc(x0), ndc(y0 + h), z, w}},
      {kSlotVertex4fv, V{ndc(x0 + wd), ndc(y0 + h), z, w}},
      {kSlotVertex4fv, V{ndc(x0 + wd), ndc(y0), z, w}},
      {kSlotEnd, V{}},
      {kSlotMatrixMode, V{GL_MODELVIEW}}, {kSlotPopMatrix, V{}},
      {kSlotMatrixMode, V{GL_TEXTURE}}, {kSlotPopMatrix, V{}},
      {kSlotMatrixMode, V{GL_PROJECTION}}, {kSlotPopMatrix, V{}},
      {kSlotPopAttrib, V{}},
  };
  EXPECT_EQ(calls, expected) << "got      " << callsText(calls) << "\nexpected "
                             << callsText(expected);
  // The bitmap texture is bound from the quad's colour until the state is
  // restored, and only then.
  bool quad = false;
  for (const Call& c : calls) {
    quad |= c.slot == kSlotColor4f;
    EXPECT_EQ(c.bitmapBound, quad) << "slot " << c.slot;
  }
  EXPECT_EQ(hwc->defaults.bitmapView, nullptr);
  EXPECT_EQ(hwc->translated.rasterFlags & kHwRasterBitmap, 0);
  EXPECT_EQ(hwc->stateKey.bytes[4] & 0x80, 0) << "the key is back to the ordinary draws'";

  GLint mode = 0, viewport[4] = {}, depth = -1;
  gl_.getIntegerv(GL_MATRIX_MODE, &mode);
  gl_.getIntegerv(GL_VIEWPORT, viewport);
  gl_.getIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
  EXPECT_EQ(mode, GL_TEXTURE);
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(gc_->state.current.color[1], 1.0f) << "the current colour is the application's";
  EXPECT_EQ(gl_.getError(), GLenum(GL_NO_ERROR));
}

// The application's pending error is what glGetError reports after a quad,
// and the quad's own errors never show.
TEST_F(BitmapE2E, APendingErrorIsUnchangedByTheQuad) {
  const uint8_t bits[1] = {0xFF};
  for (const GLenum pending : {GLenum(GL_NO_ERROR), GLenum(GL_INVALID_ENUM)}) {
    SCOPED_TRACE(pending);
    gl_.windowPos2i(10, 10);
    gl_.enable(GL_BLEND);
    if (pending) gl_.enable(0x1234);  // not a capability
    const auto packets = run([&] { gl_.bitmap(8, 1, 0, 0, 0, 0, bits); });
    gl_.disable(GL_BLEND);
    EXPECT_FALSE(csFind<CsDraw>(packets).empty()) << csDump(packets);
    EXPECT_EQ(gl_.getError(), pending);
    EXPECT_EQ(gl_.getError(), GLenum(GL_NO_ERROR));
  }
}

// With a stack the quad saves into already full, nothing is drawn and
// nothing is popped: the application's own levels stay as they were.
TEST_F(BitmapE2E, AFullStackDrawsNoQuadAndLeavesTheApplicationsLevels) {
  struct Case {
    const char* name;
    GLenum mode;  // 0: the attribute stack
    GLenum depthQuery, maxQuery;
  };
  const Case cases[] = {
      {"attribute stack", 0, GL_ATTRIB_STACK_DEPTH, GL_MAX_ATTRIB_STACK_DEPTH},
      {"modelview", GL_MODELVIEW, GL_MODELVIEW_STACK_DEPTH, GL_MAX_MODELVIEW_STACK_DEPTH},
      {"texture", GL_TEXTURE, GL_TEXTURE_STACK_DEPTH, GL_MAX_TEXTURE_STACK_DEPTH},
      {"projection", GL_PROJECTION, GL_PROJECTION_STACK_DEPTH, GL_MAX_PROJECTION_STACK_DEPTH},
  };
  const uint8_t bits[1] = {0xFF};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GLint max = 0, depth = 0;
    gl_.getIntegerv(c.maxQuery, &max);
    ASSERT_GT(max, 1);
    if (c.mode) gl_.matrixMode(c.mode);
    gl_.getIntegerv(c.depthQuery, &depth);
    for (GLint i = depth; i < max; ++i) c.mode ? gl_.pushMatrix() : gl_.pushAttrib(GL_ENABLE_BIT);
    ASSERT_EQ(gl_.getError(), GLenum(GL_NO_ERROR));
    gl_.windowPos2i(10, 10);
    gl_.enable(GL_BLEND);
    const auto packets = run([&] { gl_.bitmap(8, 1, 0, 0, 0, 0, bits); });
    EXPECT_TRUE(csFind<CsDraw>(packets).empty()) << csDump(packets);
    GLint after = 0, attrib = -1, mode = 0;
    gl_.getIntegerv(c.depthQuery, &after);
    gl_.getIntegerv(GL_ATTRIB_STACK_DEPTH, &attrib);
    gl_.getIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(after, max);
    if (c.mode) {
      EXPECT_EQ(attrib, 0) << "the quad's own level is popped again";
      EXPECT_EQ(mode, GLint(c.mode));
    }
    EXPECT_EQ(gl_.getError(), GLenum(GL_NO_ERROR));
    for (GLint i = depth; i < max; ++i) c.mode ? gl_.popMatrix() : gl_.popAttrib();
    gl_.disable(GL_BLEND);
    if (c.mode) gl_.matrixMode(GL_MODELVIEW);
    EXPECT_EQ(gl_.getError(), GLenum(GL_NO_ERROR));
  }
}

}  // namespace
