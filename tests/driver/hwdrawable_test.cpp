// The hardware side of window-system drawables on a small record-level rig:
// which window buffers are asked for, what a resize allocates or keeps, how
// draw-buffer selections become render targets, and the internal-resolve
// exchange. Tests that allocate buffers run on a device of the
// kernel-interface stand-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "gl/context.h"
#include "driver/gl_drawable.h"
#include "driver/hwcontext.h"
#include "driver/hwdrawable.h"
#include "hwlayer/views.h"
#include "screen_test_support.h"

namespace {

// Stands for a region buffer's surface in the selection tests: zero-filled,
// so it names no views and binding it binds nothing.
struct FakeSurface {
  // The tests compare surfaces by address. The alignment lets driver code read the block as a
  // structure needing up to 16 bytes.
  alignas(16) unsigned char bytes[256];
};

// What the rig's window system answers and was asked.
uint32_t gAskedFlags = 0;
int gAskedCount = 0;
uint32_t gFrontHandle = 0, gBackHandle = 0;
uint32_t gPending = 0;
int gFrontFlushes = 0;

// Fills just the entries whose bits were asked for, front in out[6] and back in out[0], and leaves
// the rest of the caller's array alone. The flags kept are those of the latest call.
void askHandles(GLDrawable*, uint32_t flags, uint32_t* out) {
  gAskedFlags = flags;
  ++gAskedCount;
  if (flags & kWsBufferFront) out[6] = gFrontHandle;
  if (flags & kWsBufferBack) out[0] = gBackHandle;
}
// Reading clears the value, so a change that a test sets is reported to one resize and the next
// one sees none.
uint32_t takePending(void*, GLDrawable*) {
  const uint32_t p = gPending;
  gPending = 0;
  return p;
}
void* zeroed(size_t n, size_t size) { return calloc(n, size); }
void release(void* p) { free(p); }
void flushFront(GLContext*) { ++gFrontFlushes; }

// Owns a zero-filled context, hardware context, drawable and buffer set, wired together without a
// real window system. The callbacks above answer through file-wide variables, so rigs share them
// and a test works with one rig at a time.
struct Rig {
  GLContext* gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
  HwContext* hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
  GLDrawable* d = static_cast<GLDrawable*>(calloc(1, sizeof(GLDrawable)));
  GLDrawableBuffers* set = nullptr;

  // Starting a rig resets the shared answers and counters, so a test sets handles and pending
  // flags after constructing it. Tests that allocate no buffers leave the device null.
  Rig(int32_t w, int32_t h, bool doubleBuffered, DeviceRecord* device = nullptr) {
    gAskedFlags = 0;
    gAskedCount = 0;
    gFrontHandle = gBackHandle = 0;
    gPending = 0;
    gFrontFlushes = 0;
    __glDeviceSetHwContext(gc->deviceTable, hwc);
    gc->imports.flushFrontBuffer = flushFront;
    d->window.allocateZeroed = zeroed;
    d->window.free = release;
    d->window.getBufferHandles = askHandles;
    d->window.takePendingBuffers = takePending;
    d->windowFlag = 1;
    d->backBuffer = 1;
    d->config.doubleBufferMode = doubleBuffered ? 1 : 0;
    d->config.haveDepthBuffer = 1;
    d->device = device;
    // This call fills d->hw, so it has to come before the first use of a hook below, and the
    // callbacks of d->window are already in place by then.
    __glQ7ExcInitDrawableHooks(d, 0);
    set = static_cast<GLDrawableBuffers*>(calloc(1, sizeof(GLDrawableBuffers)));
    d->hw.hwCreateBufferRecord(d, set);
    set->width = w;
    set->height = h;
    // The GL side gives every buffer record the set's size.
    auto size = [&](GLRegionBuffer& b) { b.width = w, b.height = h, b.bitsPerPixel = 32; };
    for (GLRegionBuffer& b : set->colour) size(b);
    for (GLRegionBuffer& b : set->multisample) size(b);
    for (GLRegionBuffer* b : {&set->depth, &set->stencil, &set->accum}) size(*b);
    gc->drawDrawable = gc->readDrawable = d;
    gc->drawBuffer = gc->readBuffer = set;
  }
  // Buffers go before the records that describe them, and the records before the structures that
  // hold the hooks. Each colour surface still set is handed to the driver to be freed, so a test
  // that stored the address of a local there must put null back first.
  ~Rig() {
    __glQ7ExcDestroyDrawableBuffers(d, set);
    for (GLRegionBuffer& b : set->colour) __glQ7ExcFreeDrawableBuffer(nullptr, nullptr, &b);
    d->hw.hwFreeBufferRecord(d, set);
    d->hw.hwFreeRecord(d);
    free(set);
    free(d->texBufferRecord);
    free(d);
    free(hwc);
    free(gc);
  }
  // A nonzero changed tells the hook that the size changed; 0 stands for a routine check in which
  // existing buffers may stay.
  void resize(uint32_t changed) { d->hw.hwResizeBuffers(gc, d, set, changed); }
  // To be called before the first resize, since the sample settings decide which buffers that
  // resize makes.
  void multisample() {
    d->config.sampleBuffers = 1;
    d->config.samples = 4;
  }
};

// Buffers are hardware resources made on the screen's device.
class HwDrawableOnDevice : public qmscreen::DeviceEnv {
 protected:
  DeviceRecord* device() { return table_.device; }
};

TEST(HwDrawable, HooksAndRecordsAreMadeAndFreed) {
  Rig r(8, 8, true);
  EXPECT_NE(r.d->hw.record, nullptr);
  EXPECT_NE(__glQ7ExcBufferHwRecord(r.set), nullptr);
  EXPECT_EQ(r.d->hw.hwCreateBuffers, nullptr);  // every drawable resizes instead
  EXPECT_NE(r.d->hw.hwResizeBuffers, nullptr);
  // The flag beside the value tells a stored 0 from nothing stored, which matters because a later
  // test sets 0.
  r.d->hw.hwSetValue(r.d, 7);
  EXPECT_EQ(__glQ7ExcDrawableHwRecord(r.d)->valueSet, 1);
  EXPECT_EQ(__glQ7ExcDrawableHwRecord(r.d)->value, 7u);
}

TEST(HwDrawable, ZeroSizedWindowGetsNoBuffersButAFilledRecord) {
  for (auto [w, h] : {std::pair{0, 16}, std::pair{16, 0}}) {
    Rig r(w, h, true);
    // Set after the rig, whose constructor clears it. Even with a back handle on offer, a window
    // without area gets no surface, yet its record is marked valid so that it counts as filled and
    // empty.
    gBackHandle = 3;
    r.resize(1);
    for (const GLRegionBuffer& b : r.set->colour) EXPECT_EQ(b.surface, nullptr);
    EXPECT_EQ(r.set->depth.surface, nullptr);
    BufferSetHwRecord* hw = __glQ7ExcBufferHwRecord(r.set);
    EXPECT_EQ(hw->valid, 1);
    EXPECT_EQ(hw->depthSurface, nullptr);
    EXPECT_EQ(__glQ7ExcDrawableHasBuffers(r.gc), 0u);
  }
}

TEST(HwDrawable, WindowBuffersAskedForByBufferingAndFrontUse) {
  // The flags column is what the window system must be asked for. A single-buffered window asks
  // for 0x40 and a double-buffered one for 0x01; drawing to the front, reading from it or binding
  // the window as a texture adds the former, giving 0x41.
  struct Case {
    bool doubleBuffered;
    uint32_t contextFlags;
    bool texture;
    uint32_t flags;
  } cases[] = {
      {false, 0, false, 0x40},
      {true, 0, false, 0x01},
      {true, kGLFlagFrontRendering, false, 0x41},
      {true, kGLFlagFrontReading, false, 0x41},
      {true, 0, true, 0x41},
  };
  for (const Case& c : cases) {
    Rig r(8, 8, c.doubleBuffered);
    r.gc->contextFlags = c.contextFlags;
    if (c.texture) {
      // Taken from calloc because the rig's destructor hands it to free. The target set below,
      // 0x0DE1, is GL_TEXTURE_2D.
      r.d->texBufferRecord = static_cast<TexBufferRecord*>(calloc(1, sizeof(TexBufferRecord)));
      r.d->texBufferRecord->bound = 1;
      r.d->texBufferRecord->target = 0x0DE1;
    }
    // Passing 0 shows that the window system is asked even when the size has not changed.
    r.resize(0);
    EXPECT_EQ(gAskedFlags, c.flags);
  }
  // Without a context nothing is asked.
  Rig r(8, 8, true);
  // The new rig has just reset gAskedCount, so the 0 expected next is not affected by the calls
  // made in the loop.
  r.d->hw.hwResizeBuffers(nullptr, r.d, r.set, 1);
  EXPECT_EQ(gAskedCount, 0);
}

TEST_F(HwDrawableOnDevice, SizeChangeAllocatesPrivateBuffersOnlyWhenChanged) {
  Rig r(8, 8, true, device());
  // The set has no depth buffer yet and still gets none: private buffers follow the change
  // argument, not their absence. The same call after resize(1) keeps the pointer it finds.
  r.resize(0);
  EXPECT_EQ(r.set->depth.surface, nullptr);
  r.resize(1);
  void* depth = r.set->depth.surface;
  ASSERT_NE(depth, nullptr);
  EXPECT_NE(r.set->colour[kBufAux0].surface, nullptr);
  EXPECT_EQ(r.set->stencil.surface, nullptr);  // not in the configuration
  EXPECT_EQ(__glQ7ExcBufferHwRecord(r.set)->depthSurface, depth);
  r.resize(0);
  EXPECT_EQ(r.set->depth.surface, depth);
  // The clear path's accumulation buffer is made once, on demand.
  EXPECT_EQ(r.set->accum.surface, nullptr);
  EXPECT_EQ(__glQ7ExcEnsureAccumBuffer(r.gc), 1u);
  void* accum = r.set->accum.surface;
  EXPECT_NE(accum, nullptr);
  EXPECT_EQ(__glQ7ExcEnsureAccumBuffer(r.gc), 1u);
  EXPECT_EQ(r.set->accum.surface, accum);
  // The rig's destructor makes this call again on the emptied set, so it has to be repeatable.
  // Clearing valid sets a destroyed set apart from that of a zero-sized window, whose record stays
  // valid.
  __glQ7ExcDestroyDrawableBuffers(r.d, r.set);
  EXPECT_EQ(r.set->accum.surface, nullptr);
  EXPECT_EQ(r.set->depth.surface, nullptr);
  EXPECT_EQ(__glQ7ExcBufferHwRecord(r.set)->valid, 0);
}

TEST_F(HwDrawableOnDevice, MultisampledResizeKeepsPrivateBuffersWhenNothingChanged) {
  Rig r(8, 8, true, device());
  r.multisample();
  r.gc->contextFlags = kGLFlagFrontRendering;  // both window buffers are asked for
  gFrontHandle = 5;
  gBackHandle = 6;
  r.resize(1);
  void* rendering = r.set->colour[kBufRendering].surface;
  void* back = r.set->colour[kBufBackLeft].surface;
  ASSERT_NE(rendering, nullptr);
  ASSERT_NE(back, nullptr);

  // Nothing is pending and the size argument is 0, so both multisampled surfaces must come back as
  // the same pointers rather than as fresh ones.
  r.resize(0);  // the window system reports neither buffer changed
  EXPECT_EQ(r.set->colour[kBufRendering].surface, rendering);
  EXPECT_EQ(r.set->colour[kBufBackLeft].surface, back);

  // The exchange at present swaps the two private buffers.
  __glQ7ExcExchangeColourBuffers(r.gc, r.d, r.set);
  EXPECT_EQ(r.set->colour[kBufRendering].surface, back);
  EXPECT_EQ(r.set->colour[kBufBackLeft].surface, rendering);

  // Without handles a changed back buffer leaves no private back buffer.
  gBackHandle = 0;
  // The bit names the back buffer alone and is handed over once. The next resize therefore drops
  // the private back buffer, for which there is no handle now, while the rendering buffer
  // survives.
  gPending = kWsBufferBack;
  r.resize(0);
  EXPECT_EQ(r.set->colour[kBufBackLeft].surface, nullptr);
  EXPECT_NE(r.set->colour[kBufRendering].surface, nullptr);
}

TEST(HwDrawable, ExchangeNeedsTheMultisampleSet) {
  Rig r(8, 8, true);
  r.resize(1);
  int a = 0, b = 0;
  // The integers lend nothing but their addresses. This rig never called multisample(), so the
  // exchange must leave both pointers as they are, and they are cleared at the end before the
  // destructor can free them.
  r.set->colour[kBufRendering].surface = &a;
  r.set->colour[kBufBackLeft].surface = &b;
  __glQ7ExcExchangeColourBuffers(r.gc, r.d, r.set);
  EXPECT_EQ(r.set->colour[kBufRendering].surface, &a);
  r.set->colour[kBufRendering].surface = nullptr;
  r.set->colour[kBufBackLeft].surface = nullptr;
}

TEST(HwDrawable, DrawSelectionsBecomeRenderTargets) {
  FakeSurface fl{}, fr{}, bl{}, br{}, aux[4]{}, rendering{};
  // Count is the number of surfaces a selection should yield when each buffer exists, so GL_BACK
  // gives 2 for left and right. Front is the expected state of three things: the out parameter,
  // the context flag and bit 0x100 of the drawable flags.
  struct Case {
    uint32_t selection;
    int count;
    bool front;
  } cases[] = {
      {0x402, 1, false},  // GL_BACK_LEFT
      {0x405, 2, false},  // GL_BACK
      {0x404, 2, true},   // GL_FRONT: the rendering buffer and front-right
      {0x408, 4, true},   // GL_FRONT_AND_BACK
      {0x40A, 1, false},  // GL_AUX1
      {0, 0, false},      // GL_NONE
  };
  for (const Case& c : cases) {
    Rig r(8, 8, true);
    GLDrawableBuffers* s = r.set;
    s->colour[kBufFrontLeft].surface = &fl;
    s->colour[kBufFrontRight].surface = &fr;
    s->colour[kBufBackLeft].surface = &bl;
    s->colour[kBufBackRight].surface = &br;
    for (int i = 0; i < 4; ++i) s->colour[kBufAux0 + i].surface = &aux[i];
    s->colour[kBufRendering].surface = &rendering;
    // The selection works from the hardware record, not from the set, so the record is filled
    // after the surfaces are in place.
    __glQ7ExcFillBufferHwRecord(r.d, s);
    r.gc->state.colorBuffer.drawBuffers[0] = c.selection;
    __glQ7ExcBindWindowDrawBuffers(r.gc);
    void* chosen[8] = {};
    bool front = false;
    const uint32_t n =
        __glQ7ExcSelectDrawSurfaces(r.gc, __glQ7ExcBufferHwRecord(s), chosen, &front);
    EXPECT_EQ(n, uint32_t(c.count)) << std::hex << c.selection;
    EXPECT_EQ(front, c.front);
    EXPECT_EQ((r.gc->contextFlags & kGLFlagFrontRendering) != 0, c.front);
    EXPECT_EQ((r.gc->drawableFlags & 0x100) != 0, c.front);
    // In a double-buffered window the left front is drawn through the rendering buffer, so
    // &rendering is expected first although a front-left surface exists as well.
    if (c.selection == 0x404) {
      EXPECT_EQ(chosen[0], &rendering);
    }
    // GL_AUX0 is 0x409, so 0x40A minus 0x409 gives index 1.
    if (c.selection == 0x40A) {
      EXPECT_EQ(chosen[0], &aux[1]);
    }
    for (GLRegionBuffer& b : s->colour) b.surface = nullptr;
  }
}

TEST(HwDrawable, FrontOfASingleBufferedStereoWindowNamesBothSides) {
  Rig r(8, 8, false);
  r.d->config.stereoMode = 1;
  int rendering, fr;
  r.set->colour[kBufRendering].surface = &rendering;
  r.set->colour[kBufFrontRight].surface = &fr;
  __glQ7ExcFillBufferHwRecord(r.d, r.set);
  r.gc->state.colorBuffer.drawBuffers[0] = 0x404;  // GL_FRONT
  void* chosen[8] = {};
  // The front flag's address may be null when the caller has no use for it. No front-left surface
  // was set, so the left side comes from the rendering buffer and the right side follows it.
  ASSERT_EQ(__glQ7ExcSelectDrawSurfaces(r.gc, __glQ7ExcBufferHwRecord(r.set), chosen, nullptr), 2u);
  EXPECT_EQ(chosen[0], &rendering);
  EXPECT_EQ(chosen[1], &fr);
  r.set->colour[kBufRendering].surface = nullptr;
  r.set->colour[kBufFrontRight].surface = nullptr;
}

TEST(HwDrawable, EndOfFrontRenderingFlushesAPendingValueOnce) {
  Rig r(8, 8, true);
  __glQ7ExcFillBufferHwRecord(r.d, r.set);
  r.gc->contextFlags |= kGLFlagFrontRendering;
  r.d->hw.hwSetValue(r.d, 1);
  r.gc->state.colorBuffer.drawBuffers[0] = 0x405;
  // Moving the selection from front to back ends front rendering: the bind clears the context
  // flag, calls flushFrontBuffer for the stored value and clears valueSet. The second bind finds
  // neither, so the count stays at 1.
  __glQ7ExcBindWindowDrawBuffers(r.gc);
  EXPECT_EQ(r.gc->contextFlags & kGLFlagFrontRendering, 0u);
  EXPECT_EQ(gFrontFlushes, 1);
  EXPECT_EQ(__glQ7ExcDrawableHwRecord(r.d)->valueSet, 0);
  __glQ7ExcBindWindowDrawBuffers(r.gc);
  EXPECT_EQ(gFrontFlushes, 1);
}

TEST(HwDrawable, ReadSelectionSetsFrontReading) {
  Rig r(8, 8, true);
  FakeSurface rendering{}, bl{};
  r.set->colour[kBufRendering].surface = &rendering;
  r.set->colour[kBufBackLeft].surface = &bl;
  __glQ7ExcFillBufferHwRecord(r.d, r.set);
  r.gc->state.colorBuffer.readBuffer = 0x404;
  BufferSetHwRecord* hw = __glQ7ExcBufferHwRecord(r.set);
  // The bind is what updates the front-reading flag; the select call after it shows which surface
  // the same state names.
  __glQ7ExcBindWindowReadBuffer(r.gc);
  EXPECT_EQ(__glQ7ExcSelectReadSurface(r.gc, hw, nullptr), &rendering);
  EXPECT_NE(r.gc->contextFlags & kGLFlagFrontReading, 0u);
  r.gc->state.colorBuffer.readBuffer = 0x405;
  __glQ7ExcBindWindowReadBuffer(r.gc);
  EXPECT_EQ(__glQ7ExcSelectReadSurface(r.gc, hw, nullptr), &bl);
  EXPECT_EQ(r.gc->contextFlags & kGLFlagFrontReading, 0u);
  // The surfaces are declared after the rig and so end before it does. Without this reset its
  // destructor would pass on pointers to locals that are gone.
  r.set->colour[kBufRendering].surface = nullptr;
  r.set->colour[kBufBackLeft].surface = nullptr;
}

TEST_F(HwDrawableOnDevice, ResizeNotificationRebindsAndTracksMissingBuffers) {
  Rig r(8, 8, true, device());
  r.resize(1);  // no window buffers: nothing to draw into
  r.d->hw.hwSetValue(r.d, 0);
  __glQ7ExcDrawableResized(r.gc);
  EXPECT_EQ(r.hwc->renderTargetDirty & kHwRenderTargetDirtyBind, kHwRenderTargetDirtyBind);
  EXPECT_NE(r.gc->contextFlags & kGLFlagNoDrawBuffers, 0u);

  // This overwrites all the flags, including the one for no draw buffers, so the check further
  // down shows that the second notification does not raise it again.
  r.gc->contextFlags = kGLFlagFrontRendering;
  gFrontHandle = gBackHandle = 0;
  r.set->colour[kBufBackLeft].surface = nullptr;
  // A private back buffer stands in for the window system's.
  ASSERT_EQ(__glQ7ExcAllocDrawableBuffer(r.gc, r.d, r.set, &r.set->colour[kBufBackLeft], 0,
                                         kRegionColour),
            1u);
  r.gc->state.colorBuffer.drawBuffers[0] = 0x405;
  __glQ7ExcDrawableResized(r.gc);
  EXPECT_EQ(r.gc->contextFlags & kGLFlagNoDrawBuffers, 0u);
  void* back = r.set->colour[kBufBackLeft].surface;
  void* chosen[8] = {};
  // GL_BACK names both sides, but a back-right surface does not exist here and is left out, giving
  // 1 instead of the 2 of the stereo case.
  ASSERT_EQ(__glQ7ExcSelectDrawSurfaces(r.gc, __glQ7ExcBufferHwRecord(r.set), chosen, nullptr), 1u);
  EXPECT_EQ(chosen[0], back);
  // The hardware context binds a view taken from the surface, not the surface pointer itself.
  EXPECT_EQ(r.hwc->targets.colour[0], __glQ7ExcSurfaceTargetView(back));

  // Cleared first, so that the exact comparison with 0x2 shows just what the change notification
  // raises.
  r.hwc->renderTargetDirty = 0;
  __glQ7ExcDrawableChanged(r.gc);
  EXPECT_EQ(r.hwc->renderTargetDirty, 0x2);
}

TEST(HwDrawable, UnbindSurfacesClearsEverySlotHoldingThem) {
  Rig r(8, 8, true);
  HwResourceView a = {}, b = {};
  // View a goes into a colour target, the depth target, a resource slot and the three read
  // positions, and b into the neighbouring colour target. Unbinding a must empty all six places
  // and leave b, with an enable mask of 1 << 3 = 8.
  __glQ7ExcSetColorTarget(r.hwc, &a, 2);
  __glQ7ExcSetColorTarget(r.hwc, &b, 3);
  __glQ7ExcSetDepthTarget(r.hwc, &a);
  r.hwc->resourceSlots[40] = &a;
  __glQ7ExcSetReadSurfaces(r.hwc, 0, 0, 0, &a, &a, &a);
  HwResourceView* list[] = {&a};
  __glQ7ExcUnbindSurfaces(r.hwc, list, 1);
  const HwTargetState& t = r.hwc->targets;
  EXPECT_EQ(t.colour[2], nullptr);
  EXPECT_EQ(t.colour[3], &b);
  EXPECT_EQ(t.colourEnableMask, 1u << 3);
  EXPECT_EQ(r.hwc->resourceSlots[40], nullptr);
  EXPECT_EQ(t.readColour, nullptr);
  EXPECT_EQ(t.readDepth, nullptr);
  EXPECT_EQ(t.readStencil, nullptr);
  EXPECT_EQ(t.depth, nullptr);
}

}  // namespace
