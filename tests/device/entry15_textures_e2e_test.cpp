// The stipple, smooth-point and bitmap textures end to end: draws through Mesa's loader into a
// compatibility context on a GBM window, their submissions decoded. A draw
// of smooth points puts the smooth-point disc and its sampler into entry 15
// of the pixel tables, a polygon-stippled triangle the stipple mask; a plain
// triangle puts nothing there.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "driver/hwcontext.h"
#include "hwlayer/resource.h"
#include "egl_support.h"
#include "gl/context.h"

namespace {

constexpr uint32_t kSize = 32;

template <typename Fn>
Fn proc(const char* name) {
  // The result is cast unchecked, so the test asserts every pointer before its first call.
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

// Zero stands for a table or resource that has no allocation.
uint32_t handleOf(const MmMemoryFields& m) { return m.allocation ? m.allocation->kernelHandle : 0; }

// The buffer writes of entry 15 of one pixel table in the packets.
std::vector<const Cs2d*> entry15(const std::vector<CsPacket>& packets, const MmMemoryFields& table) {
  std::vector<const Cs2d*> out;
  // An entry is 16 bytes, so entry 15 starts at byte 240. The start is the relocation's offset
  // plus words[15], which counts 32-bit words: offset 0 with words[15] = 60 gives 240. Only a
  // write of exactly four words matches, not a longer run that happens to cover the entry.
  for (const Cs2d* w : csFind<Cs2d>(packets))
    if (w->kind == Cs2dKind::BufferWrite && w->destination.patch &&
        w->destination.patch->handle == handleOf(table) &&
        w->destination.patch->offset + w->words[15] * 4 == 240 && w->data.size() == 4)
      out.push_back(w);
  return out;
}

TEST(Entry15TexturesE2E, SmoothPointsAndPolygonStippleBindEntry15) {
  ASSERT_TRUE(qmtest::eglMakeWindowCurrent(kSize));
  GLContext* gc = qmtest::eglCurrentGLContext();
  ASSERT_NE(gc, nullptr);
  HwContext* hwc = __glQ7ExcHwContext(gc);
  ASSERT_NE(hwc, nullptr);
  auto enable = proc<void (*)(GLenum)>("glEnable");
  auto disable = proc<void (*)(GLenum)>("glDisable");
  auto pointSize = proc<void (*)(GLfloat)>("glPointSize");
  auto polygonStipple = proc<void (*)(const GLubyte*)>("glPolygonStipple");
  auto drawArrays = proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  auto flush = proc<void (*)()>("glFlush");
  auto getError = proc<GLenum (*)()>("glGetError");
  ASSERT_TRUE(enable && disable && pointSize && polygonStipple && drawArrays && flush && getError);
  const HwDefaultResources& s = hwc->defaults;
  ASSERT_NE(s.discView, nullptr);
  ASSERT_NE(s.stippleView, nullptr);
  GLubyte pattern[128];
  // A stipple row is four bytes, so all 32 rows read 55 AA 55 AA.
  for (int i = 0; i < 128; ++i) pattern[i] = GLubyte(i & 1 ? 0xAA : 0x55);

  struct Case {
    const char* name;
    // Plain function pointers cannot capture, so the entry points are passed in.
    void (*setup)(decltype(enable), decltype(disable), decltype(pointSize));
    GLenum mode;
    const HwResourceView* view;  // null: nothing in entry 15
    bool sampler;
  };
  // GL state carries over from case to case, so the order matters: the plain triangle relies on
  // the context's defaults.
  const Case cases[] = {
      {"plain triangle", [](auto, auto, auto) {}, GL_TRIANGLES, nullptr, false},
      {"smooth points",
       [](auto en, auto, auto size) {
         en(GL_POINT_SMOOTH);
         size(4.0f);
       },
       GL_POINTS, s.discView, true},
      {"polygon stipple",
       [](auto en, auto dis, auto size) {
         // Undoes the smooth-point case before stippling is turned on.
         dis(GL_POINT_SMOOTH);
         size(1.0f);
         en(GL_POLYGON_STIPPLE);
       },
       GL_TRIANGLES, s.stippleView, true},
  };
  // Set ahead of the loop, so the plain triangle also shows that a pattern alone, with stippling
  // disabled, binds nothing.
  polygonStipple(pattern);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup(enable, disable, pointSize);
    // Taken just before the draw, so that only this case's submissions are decoded.
    const int first = qmStandinSubmissionCount();
    drawArrays(c.mode, 0, 3);
    flush();
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    const std::vector<CsPacket> packets = csDecodeAll(first);
    // Without a decoded draw, the empty lists expected for the plain triangle would prove nothing.
    ASSERT_FALSE(csFind<CsDraw>(packets).empty()) << csDump(packets);
    const auto resource = entry15(packets, hwc->stageTables.resourceTable[2]);
    const auto sampler = entry15(packets, hwc->stageTables.samplerTable[2]);
    if (!c.view) {
      EXPECT_TRUE(resource.empty()) << csDump(packets);
      EXPECT_TRUE(sampler.empty()) << csDump(packets);
      continue;
    }
    ASSERT_EQ(resource.size(), 1u) << csDump(packets);
    // The table entry is descriptor words 2 to 5; the end pointer is exclusive.
    EXPECT_EQ(resource[0]->data,
              std::vector<uint32_t>(c.view->srv.descriptor + 2, c.view->srv.descriptor + 6));
    // The relocation sits on the entry's first word and names the first allocation of the view's
    // resource.
    ASSERT_TRUE(resource[0]->dataPatches[0].has_value());
    EXPECT_EQ(resource[0]->dataPatches[0]->type, 38u);
    EXPECT_EQ(resource[0]->dataPatches[0]->offset, 240u);
    EXPECT_EQ(resource[0]->dataPatches[0]->handle,
              c.view->resource->allocations[0].allocation->kernelHandle);
    // Only the presence of the sampler entry is checked here, not its words.
    EXPECT_EQ(sampler.size(), c.sampler ? 1u : 0u) << csDump(packets);
    // The pixel resource table's address follows, with its relocation.
    bool addressed = false;
    for (const CsRegWrite* w : csFind<CsRegWrite>(packets))
      if (w->block == 18 && w->index == 34 && w->patches[0] && w->patches[0]->type == 37)
        addressed = true;
    EXPECT_TRUE(addressed) << csDump(packets);
  }
  // Smooth points are already off after the last case, which leaves only stippling to reset.
  disable(GL_POLYGON_STIPPLE);
}

}  // namespace
