// glBlitFramebuffer on the hardware: the requests handed to the hardware
// layer's blit for hand-made read surfaces and draw targets, the sample-count
// switches around a depth blit, and the stencil blit's surfaces and option.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "device/framebuffer_blit.h"
#include "device/hwcontext.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "gl/drawable.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/views.h"

namespace {

// A view of one sub-resource of its own resource, with an optional
// depth-stencil block (compression companion and stencil companion).
struct Surface {
  // The view points at resource, and resource points into subs, so a Surface must stay where it
  // was built: a copy or move would leave pointers into the old object.
  CilResource resource{};
  std::vector<CilSubresource> subs;
  HwResourceView view{};
  CilResourcePair block{};
  Surface(uint32_t width, uint32_t height, uint32_t samples = 0, uint32_t subresource = 0) {
    // The list is just long enough to make the viewed index valid. An index of 3 gives four
    // entries, all of the same size.
    subs.resize(subresource + 1);
    for (CilSubresource& s : subs) s.width = width, s.height = height, s.sliceCount = 1;
    resource.subresources = subs.data();
    resource.subresourceCount = uint32_t(subs.size());
    resource.levelCount = 1;
    resource.sampleCount = samples;
    // Any nonzero count gets mode 7, including a count of 1. The depth test relies on this value
    // when it checks the mode passed to the multi switch.
    resource.sampleMode = samples ? 7 : 0;
    view.resource = &resource;
    view.subresource = subresource;
    view.sliceCount = 1;
  }
  // Either argument may be null to leave that companion out. Only addresses are stored, so the
  // companion surfaces must outlive the blit.
  void companions(Surface* compression, Surface* stencil) {
    block = {compression ? &compression->resource : nullptr, stencil ? &stencil->resource : nullptr};
    resource.depthStencilBlock = &block;
  }
};

// What the blit handed to the hardware layer, in order.
struct Call {
  std::string what;  // "blt", "single" or "multi"
  // The request is held by value because the recorder gets only a pointer, and the tests look at
  // it after the blit has returned.
  CilBlitRequest request;
  const CilResource* resource;
  uint32_t sampleIndex, sampleMode;
  uint32_t force3D;  // Q7GDW_Force3DBlt while the call ran
};
std::vector<Call> gCalls;
// Both switch recorders return this, so a test can make the switches fail; 0 counts as success and
// the depth test uses -1 for failure.
int32_t gSwitchStatus = 0;

// The option is sampled during the call, since the stencil blit puts it back before returning and
// a later read would miss the change.
int32_t recordBlt(HwDevice* device, const CilBlitRequest* q) {
  gCalls.push_back({"blt", *q, nullptr, 0, 0, device->options.Q7GDW_Force3DBlt});
  return 0;
}
int32_t recordSingle(HwDevice*, CilResource* r) {
  gCalls.push_back({"single", {}, r, 0, 0, 0});
  return gSwitchStatus;
}
int32_t recordMulti(HwDevice*, CilResource* r, uint32_t index, uint32_t mode) {
  gCalls.push_back({"multi", {}, r, index, mode, 0});
  return gSwitchStatus;
}

class BlitRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    // The contexts are zeroed raw memory, so pointers start as null and options as 0, and a test
    // sets up just the state it needs. They are released with free and no destructor runs.
    gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
    hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
    ASSERT_TRUE(gc && hwc);
    // The blit is handed only the GL context, so the hardware context has to be reachable through
    // its device table.
    __glDeviceSetHwContext(gc->deviceTable, hwc);
    saved_ = __glQ7ExcBlitEntries;
    // The entry table is global, so the recorders replace it for one test at a time and TearDown
    // restores the saved copy. The order is blit, switch to single-sampled, switch to
    // multisampled.
    __glQ7ExcBlitEntries = {recordBlt, recordSingle, recordMulti};
    gCalls.clear();
    gSwitchStatus = 0;
  }
  void TearDown() override {
    __glQ7ExcBlitEntries = saved_;
    free(hwc);
    free(gc);
  }
  // Each rectangle is x0, y0, x1, y1 as in glBlitFramebuffer, so a first corner larger than the
  // second asks for a mirrored blit.
  void blit(const int32_t s[4], const int32_t d[4], uint32_t mask, uint32_t filter = GL_NEAREST) {
    __glQ7ExcBlitFramebuffer(gc, s[0], s[1], s[2], s[3], d[0], d[1], d[2], d[3], mask, filter);
  }
  // Sample-count switches are dropped here; tests that care about their order read gCalls
  // directly.
  std::vector<Call> blits() const {
    std::vector<Call> out;
    for (const Call& c : gCalls)
      if (c.what == "blt") out.push_back(c);
    return out;
  }
  // The mirror mode occupies bits 3 to 5. In the cases below 1 means no mirror, 5 mirrors x, 6
  // mirrors y and 3 mirrors both, so a plain copy has flags of 1 << 3.
  static uint32_t mirror(const CilBlitRequest& q) { return (q.blitFlags >> 3) & 7; }

  GLContext* gc = nullptr;
  HwContext* hwc = nullptr;
  HwBlitEntries saved_{};
};

// Front 0 and back 1 are checked every time because these blits cover a single slice.
void expectBox(const CilBox& box, const int32_t (&want)[4], const char* what) {
  EXPECT_EQ(box.left, want[0]) << what;
  EXPECT_EQ(box.top, want[1]) << what;
  EXPECT_EQ(box.right, want[2]) << what;
  EXPECT_EQ(box.bottom, want[3]) << what;
  EXPECT_EQ(box.front, 0) << what;
  EXPECT_EQ(box.back, 1) << what;
}

// The src and dst corners are in GL's bottom-up coordinates and may run backwards. The expected
// boxes run from low to high, with direction expressed by the mirror mode alone.
struct RectCase {
  const char* what;
  uint32_t readW, readH, drawW, drawH;
  bool readInverted, drawInverted;
  bool scissorOn;
  int32_t scissor[4];
  int32_t src[4], dst[4];
  bool blits;
  uint32_t mirror;
  int32_t sourceBox[4], destBox[4];  // left, top, right, bottom in surface rows
};

// An inverted surface flips rows against its height: y 0 to 100 in a window 200 high becomes rows
// 100 to 200, and a single inverted side adds a y mirror. Two inverted sides cancel out.
TEST_F(BlitRequests, RectanglesAndMirrorModes) {
  // Clipping one side trims the other by the same share. A 50 wide source scaled to 100 and cut at
  // 80 keeps 80 / 2 = 40 source columns. With x mirrored, a 100 wide destination cut at 50 keeps
  // source columns 50 to 100, because the left of the destination shows the right of the source.
  const RectCase cases[] = {
      {"upright copy", 256, 256, 256, 256, false, false, false, {},
       {0, 0, 100, 100}, {0, 0, 100, 100}, true, 1, {0, 0, 100, 100}, {0, 0, 100, 100}},
      {"destination right to left", 256, 256, 256, 256, false, false, false, {},
       {0, 0, 100, 100}, {100, 0, 0, 100}, true, 5, {0, 0, 100, 100}, {0, 0, 100, 100}},
      {"both given backwards: no mirror", 256, 256, 256, 256, false, false, false, {},
       {100, 100, 0, 0}, {100, 100, 0, 0}, true, 1, {0, 0, 100, 100}, {0, 0, 100, 100}},
      {"destination top to bottom", 256, 256, 256, 256, false, false, false, {},
       {0, 0, 100, 100}, {0, 100, 100, 0}, true, 6, {0, 0, 100, 100}, {0, 0, 100, 100}},
      {"y-inverted window into an upright texture", 256, 200, 256, 256, true, false, false, {},
       {0, 0, 100, 100}, {0, 0, 100, 100}, true, 6, {0, 100, 100, 200}, {0, 0, 100, 100}},
      {"the same mirrored in x as well", 256, 200, 256, 256, true, false, false, {},
       {0, 0, 100, 100}, {100, 0, 0, 100}, true, 3, {0, 100, 100, 200}, {0, 0, 100, 100}},
      {"both inverted, destination top to bottom", 256, 200, 256, 150, true, true, false, {},
       {0, 0, 100, 100}, {0, 100, 100, 0}, true, 6, {0, 100, 100, 200}, {0, 50, 100, 150}},
      {"upright texture into a y-inverted window", 64, 64, 128, 128, false, true, false, {},
       {0, 0, 64, 64}, {10, 20, 74, 84}, true, 6, {0, 0, 64, 64}, {10, 44, 74, 108}},
      // Clipping keeps the mapping: what lands outside is cut on both sides.
      {"source past the surface", 64, 64, 256, 256, false, false, false, {},
       {32, 0, 96, 64}, {0, 0, 64, 64}, true, 1, {32, 0, 64, 64}, {0, 0, 32, 64}},
      {"source left of the surface", 64, 64, 256, 256, false, false, false, {},
       {-10, 0, 54, 64}, {0, 0, 64, 64}, true, 1, {0, 0, 54, 64}, {10, 0, 64, 64}},
      {"scaled destination past the surface", 256, 256, 80, 80, false, false, false, {},
       {0, 0, 50, 50}, {0, 0, 100, 100}, true, 1, {0, 0, 40, 40}, {0, 0, 80, 80}},
      {"mirrored destination cut at the surface", 256, 256, 50, 64, false, false, false, {},
       {0, 0, 100, 10}, {100, 0, 0, 10}, true, 5, {50, 0, 100, 10}, {0, 0, 50, 10}},
      {"scissor box", 256, 256, 256, 256, false, false, true, {10, 20, 30, 40},
       {0, 0, 100, 100}, {0, 0, 100, 100}, true, 1, {10, 20, 40, 60}, {10, 20, 40, 60}},
      {"scissor box on a y-inverted target", 256, 256, 256, 100, false, true, true, {0, 0, 50, 25},
       {0, 0, 100, 100}, {0, 0, 100, 100}, true, 6, {0, 0, 50, 25}, {0, 75, 50, 100}},
      {"scissor box right of the rectangle", 256, 256, 256, 256, false, false, true, {200, 0, 10, 10},
       {0, 0, 100, 100}, {0, 0, 100, 100}, false, 0, {}, {}},
      {"scissor box above the rectangle", 256, 256, 256, 256, false, false, true, {0, 150, 10, 10},
       {0, 0, 100, 100}, {0, 0, 100, 100}, false, 0, {}, {}},
      {"destination wholly outside", 256, 256, 256, 256, false, false, false, {},
       {0, 0, 100, 100}, {-200, 0, -100, 100}, false, 0, {}, {}},
      {"empty source rectangle", 256, 256, 256, 256, false, false, false, {},
       {5, 5, 5, 50}, {0, 0, 100, 100}, false, 0, {}, {}},
  };
  for (const RectCase& c : cases) {
    SCOPED_TRACE(c.what);
    gCalls.clear();
    Surface read(c.readW, c.readH), draw(c.drawW, c.drawH);
    // The surfaces are rebuilt on each pass, so the targets are cleared to drop views left from
    // the previous pass before the new ones are bound.
    hwc->targets = {};
    hwc->targets.readColour = &read.view;
    hwc->targets.readYInverted = c.readInverted;
    hwc->targets.colour[0] = &draw.view;
    hwc->targets.yInverted = c.drawInverted;
    gc->state.enables.scissorTest = c.scissorOn;
    // The scissor is x, y, width, height and not two corners: 10, 20, 30, 40 ends at x 40 and y
    // 60. On an inverted target 100 high, y 0 to 25 becomes rows 75 to 100.
    for (int i = 0; i < 4; ++i) gc->state.viewport.scissor[i] = c.scissor[i];
    blit(c.src, c.dst, GL_COLOR_BUFFER_BIT);
    const std::vector<Call> b = blits();
    // The size is asserted because b[0] is indexed below. A rectangle clipped to nothing must
    // produce no request at all, not an empty one.
    ASSERT_EQ(b.size(), c.blits ? 1u : 0u);
    if (!c.blits) continue;
    EXPECT_EQ(mirror(b[0].request), c.mirror);
    expectBox(b[0].request.sourceBox, c.sourceBox, "source");
    expectBox(b[0].request.destBox, c.destBox, "destination");
  }
}

TEST_F(BlitRequests, ColourGoesIntoEveryBoundTargetWithItsOwnRectangle) {
  // Slots 1 and 5 are bound with a gap at 0, so the blit must look past empty slots. The sizes
  // differ, so the same 80 by 80 rectangle is cut to 64 by 64 for one and to 80 by 32 for the
  // other.
  Surface read(128, 128, 0, 3), slot1(64, 64, 0, 1), slot5(100, 32);
  hwc->targets.readColour = &read.view;
  hwc->targets.colour[1] = &slot1.view;
  hwc->targets.colour[5] = &slot5.view;
  // Active conditional rendering must show up in each request as the predicated access flag.
  hwc->draw.conditionalRenderActive = 1;
  const int32_t rect[4] = {0, 0, 80, 80};
  const struct {
    uint32_t filter, word;
  } filters[] = {{GL_NEAREST, 1}, {GL_LINEAR, 2}, {GL_NONE, 0}};
  for (const auto& f : filters) {
    SCOPED_TRACE(f.filter);
    gCalls.clear();
    // Depth and stencil are requested too, but no such surfaces are bound, so those bits must add
    // no calls to the two colour blits.
    blit(rect, rect, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, f.filter);
    const std::vector<Call> b = blits();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].request.dest, &slot1.resource);
    EXPECT_EQ(b[1].request.dest, &slot5.resource);
    EXPECT_EQ(b[0].request.destSubresource, 1u);
    expectBox(b[0].request.destBox, {0, 0, 64, 64}, "slot 1");
    expectBox(b[1].request.destBox, {0, 0, 80, 32}, "slot 5");
    // The source box follows the clipping of its own destination, so the cut made for slot 1 must
    // not carry over into slot 5.
    expectBox(b[1].request.sourceBox, {0, 0, 80, 32}, "source of slot 5");
    for (const Call& c : b) {
      EXPECT_EQ(c.request.source, &read.resource);
      EXPECT_EQ(c.request.sourceSubresource, 3u);
      EXPECT_EQ(c.request.subresourceCount, 1u);
      EXPECT_EQ(c.request.filter, f.word);
      EXPECT_EQ(c.request.blitFlags, 1u << 3);
      EXPECT_EQ(c.request.accessFlags, kCilBlitPredicated);
    }
  }
  // Without a read colour surface nothing is blitted.
  gCalls.clear();
  hwc->targets.readColour = nullptr;
  blit(rect, rect, GL_COLOR_BUFFER_BIT);
  // The whole call list is checked and not just the blits, so a stray sample-count switch would
  // fail the test as well.
  EXPECT_TRUE(gCalls.empty());
}

// The source is converted only when exactly one side is multisampled, then converted back after
// the blit. The index passed to the multi switch is the base-2 logarithm of the count: 4 samples
// give 2 and 8 give 3. Counts of 0 and 1 are treated as equal.
TEST_F(BlitRequests, DepthBlitSwitchesTheSourceBetweenSampleCounts) {
  const struct {
    const char* what;
    uint32_t sourceSamples, destSamples;
    int32_t switchStatus;
    std::vector<std::string> calls;
    uint32_t index, mode;  // of the multi switch
    // The mark is expected whenever the two counts really differ, even if the source is not
    // switched (2 into 4) or the switch fails.
    bool compressionMarked;
  } cases[] = {
      {"4 samples into 1", 4, 0, 0, {"single", "blt", "multi"}, 2, 7, true},
      {"1 sample into 8", 1, 8, 0, {"multi", "blt", "single"}, 3, 7, true},
      {"equal counts", 4, 4, 0, {"blt"}, 0, 0, false},
      {"0 and 1 are both single-sampled", 0, 1, 0, {"blt"}, 0, 0, false},
      {"2 samples into 4: the source keeps its storage", 2, 4, 0, {"blt"}, 0, 0, true},
      {"a failed switch is not switched back", 4, 0, -1, {"single", "blt"}, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gCalls.clear();
    // A failing switch does not cancel the blit. With -1 the calls are single and blt, and no
    // multi follows because the source never changed.
    gSwitchStatus = c.switchStatus;
    Surface source(32, 32, c.sourceSamples), dest(32, 32, c.destSamples);
    // The companion has two subresources although the depth view uses index 0, so the loop at the
    // end shows that both are marked.
    Surface compression(8, 8, 0, 1);
    dest.companions(&compression, nullptr);
    hwc->targets = {};
    hwc->targets.readDepth = &source.view;
    hwc->targets.depth = &dest.view;
    const int32_t rect[4] = {0, 0, 32, 32};
    blit(rect, rect, GL_DEPTH_BUFFER_BIT);
    std::vector<std::string> got;
    for (const Call& k : gCalls) got.push_back(k.what);
    EXPECT_EQ(got, c.calls);
    for (const Call& k : gCalls) {
      if (k.what == "blt") {
        EXPECT_EQ(k.request.source, &source.resource);
        EXPECT_EQ(k.request.dest, &dest.resource);
      } else {
        // Both switches must act on the source; the destination's sample storage is left alone.
        EXPECT_EQ(k.resource, &source.resource);
      }
      if (k.what == "multi") {
        EXPECT_EQ(k.sampleIndex, c.index);
        EXPECT_EQ(k.sampleMode, c.mode);
      }
    }
    // The mark is bit 0x10 of the state word, and it must be absent when no conversion between
    // counts took place.
    for (const CilSubresource& s : compression.subs)
      EXPECT_EQ((s.stateBits & 0x10) != 0, c.compressionMarked);
  }
}

TEST_F(BlitRequests, StencilBlitFindsItsSurfacesAndForcesTheDrawBlitBetweenKinds) {
  // The blit compares the stencil attachment types of these two objects, so both must be bound
  // even though the surfaces themselves come from hwc->targets.
  GLFramebufferObject drawFb{}, readFb{};
  gc->drawFramebuffer = &drawFb;
  gc->readFramebuffer = &readFb;
  Surface readStencil(16, 16), drawStencil(16, 16);
  // The read depth view uses index 2 and the draw depth view index 1, while the separate stencil
  // surfaces use 0. The expected index therefore shows which view the blit took it from.
  Surface readDepth(16, 16, 0, 2), readPlane(16, 16, 0, 2);
  Surface drawDepth(16, 16, 0, 1), drawPlane(16, 16, 0, 1);
  // The stencil plane is reached through the depth resource's block. The blit takes the resource
  // from there and the subresource index from the depth view.
  readDepth.companions(nullptr, &readPlane);
  drawDepth.companions(nullptr, &drawPlane);
  const struct {
    const char* what;
    bool readInDepth, shared, drawStencilBound;
    uint32_t drawType, readType;
    bool blits;
    const CilResource* source;
    uint32_t sourceSub;
    const CilResource* dest;
    uint32_t destSub;
    uint32_t force;
  } cases[] = {
      {"separate stencil surfaces", false, false, true, GL_RENDERBUFFER, GL_RENDERBUFFER, true,
       &readStencil.resource, 0, &drawStencil.resource, 0, 0},
      {"read stencil kept in depth", true, false, true, GL_RENDERBUFFER, GL_RENDERBUFFER, true,
       &readPlane.resource, 2, &drawStencil.resource, 0, 0},
      {"draw stencil shared with depth", false, true, false, GL_TEXTURE, GL_TEXTURE, true,
       &readStencil.resource, 0, &drawPlane.resource, 1, 0},
      {"attachments of two kinds", false, false, true, GL_TEXTURE, GL_RENDERBUFFER, true,
       &readStencil.resource, 0, &drawStencil.resource, 0, 1},
      {"no draw stencil", false, false, false, GL_RENDERBUFFER, GL_RENDERBUFFER, false, nullptr, 0,
       nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gCalls.clear();
    hwc->targets = {};
    // The separate read stencil stays bound in every case, so the second case shows that
    // readStencilInDepth takes precedence over a bound stencil view.
    hwc->targets.readStencil = &readStencil.view;
    hwc->targets.readDepth = &readDepth.view;
    hwc->targets.readStencilInDepth = c.readInDepth;
    hwc->targets.depth = &drawDepth.view;
    hwc->targets.depthStencilShared = c.shared;
    // In the shared case this is null and the plane comes from the depth target. With neither a
    // view nor sharing there is no destination, and nothing is blitted.
    hwc->targets.stencil = c.drawStencilBound ? &drawStencil.view : nullptr;
    drawFb.attachments[kGLStencilAttachment].type = c.drawType;
    readFb.attachments[kGLStencilAttachment].type = c.readType;
    // Starting from 0 makes both checks meaningful: force3D shows the value during the call, and
    // the option itself must read 0 again afterwards.
    hwc->head.device.options.Q7GDW_Force3DBlt = 0;
    const int32_t rect[4] = {0, 0, 16, 16};
    blit(rect, rect, GL_STENCIL_BUFFER_BIT);
    const std::vector<Call> b = blits();
    ASSERT_EQ(b.size(), c.blits ? 1u : 0u);
    EXPECT_EQ(hwc->head.device.options.Q7GDW_Force3DBlt, 0u) << "restored";
    if (!c.blits) continue;
    EXPECT_EQ(b[0].request.source, c.source);
    EXPECT_EQ(b[0].request.sourceSubresource, c.sourceSub);
    EXPECT_EQ(b[0].request.dest, c.dest);
    EXPECT_EQ(b[0].request.destSubresource, c.destSub);
    // The option is raised only when the attachment types differ. A texture paired with a
    // renderbuffer gives 1, while two textures or two renderbuffers give 0.
    EXPECT_EQ(b[0].force3D, c.force);
  }
}

TEST_F(BlitRequests, WindowDrawBufferIsMarkedWrittenOnRequest) {
  GLDrawable* drawable = static_cast<GLDrawable*>(calloc(1, sizeof(GLDrawable)));
  ASSERT_NE(drawable, nullptr);
  gc->drawDrawable = drawable;
  // The zeroed object has name 0, which GL reserves for the window's own framebuffer, so the blit
  // treats the drawable as its target.
  GLFramebufferObject window{};
  gc->drawFramebuffer = &window;
  Surface read(8, 8), draw(8, 8);
  hwc->targets.readColour = &read.view;
  hwc->targets.colour[0] = &draw.view;
  const int32_t rect[4] = {0, 0, 8, 8};
  blit(rect, rect, GL_COLOR_BUFFER_BIT);
  // Without bit 4 in drawableFlags the copy still happens but the drawable's byte stays 0. The
  // same blit with the bit set must turn it to 1.
  EXPECT_EQ(drawable->hwBytes[0], 0u);
  gc->drawableFlags = 1u << 4;
  blit(rect, rect, GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(drawable->hwBytes[0], 1u);
  // Both blits must have reached the hardware layer, so the flag decides the marking and not the
  // copy.
  EXPECT_EQ(blits().size(), 2u);
  // The context lets go of the drawable before it is freed, so no dangling pointer remains for the
  // rest of the fixture's life.
  gc->drawDrawable = nullptr;
  free(drawable);
}

}  // namespace
