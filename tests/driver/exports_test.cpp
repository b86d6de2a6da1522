// Context exports: the forwarding slots, the flag and vertex-cache switches,
// the drawable-configuration refresh and the buffer regions.
#include <gtest/gtest.h>

#include <vector>

#include "api_gen/slot_numbers.h"
#include "context_test_support.h"
#include "driver/exports.h"
#include "driver/imports.h"
#include "gl_gen/entries.h"

namespace {

using qmctx::ContextEnv;
using qmctx::TestDrawable;

// Swaps device slots for small probes that write to one global log, then calls the exports and
// compares their results, the log and the region list with what is expected. The fixture wires a
// context to a drawable by hand, installs the region probes and sets a 64 by 48 size. Tests that
// create regions must call attachList first, since without a list the exports return before
// reaching the device. SetUp resets the log, and newResult decides whether a device allocation
// succeeds. Rectangles are logged as copies, so they can be read after the export has returned.
struct DeviceLog {
  std::vector<uint32_t> slots;
  std::vector<GLRegionRect> destinations, sources;
  uint32_t newResult = 1;
  void* lastRequest = nullptr;
};
DeviceLog gLog;

// Each instantiation returns its own slot number plus 1000, so the value an export hands back
// shows which slot it reached and that the result came through unchanged.
template <uint32_t Slot>
uint32_t forwardProbe(GLContext*, void* request) {
  gLog.slots.push_back(Slot);
  gLog.lastRequest = request;
  return Slot + 1000;
}
// Adds the flag to 7000, so a flag of 3 comes back as 7003 and proves that the third argument
// arrived.
uint32_t swapIntervalProbe(GLContext*, void* ignored, uint32_t flag) {
  gLog.lastRequest = ignored;
  return 7000 + flag;
}
// Logs the request even when newResult makes it fail with 0, so a refused allocation still shows
// up in the slot list.
uint32_t newRegion(GLContext*, GLBufferRegion*) {
  gLog.slots.push_back(kDevNewBufferRegion);
  return gLog.newResult;
}
void deleteRegion(GLContext*, GLBufferRegion*) { gLog.slots.push_back(kDevDeleteBufferRegion); }
// One body serves the read and the draw slot, told apart by Slot in the log. The destination
// rectangle comes first, the source second.
template <uint32_t Slot>
void copyRegion(GLContext*, const GLRegionRect* d, const GLRegionRect* s, GLBufferRegion*) {
  gLog.slots.push_back(Slot);
  gLog.destinations.push_back(*d);
  gLog.sources.push_back(*s);
}
int gPresentCalls = 0;
void presentProbe(GLContext*) { ++gPresentCalls; }

// The slot number fixes the function type, so a probe with the wrong signature does not compile.
template <GLDeviceSlot S>
void put(GLContext* gc, GLDeviceSlotFn<S>* fn) {
  __glDeviceStore<S>(gc->deviceTable, fn);
}
// Takes nothing but the context, so a table row can hold the installer for its slot as a plain
// function pointer although the slot must be known at compile time.
template <GLDeviceSlot S>
void putForwardProbe(GLContext* gc) {
  put<S>(gc, forwardProbe<S>);
}

// Resizes the record and its descriptors together, as a window resize would. Regions saved at the
// old size then no longer match the draw buffer, which the resize tests rely on.
void setSize(GLDrawableBuffers* b, int32_t w, int32_t h) {
  b->width = w;
  b->height = h;
  for (GLRegionBuffer* d : {&b->colour[0], &b->colour[2], &b->colour[kGLDrawableColourBuffers], &b->depth,
                                &b->stencil}) {
    d->width = w;
    d->height = h;
    d->bitsPerPixel = 32;
  }
}

class ExportsTest : public ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    // The imports table is global and outlives a test, so it is filled just when its malloc entry
    // is still empty.
    if (!__driImports.malloc) __driFillImports(&__driImports);
    gLog = DeviceLog{};
    gPresentCalls = 0;
    gc_ = create();
    ASSERT_NE(gc_, nullptr);
    put<kDevNewBufferRegion>(gc_, newRegion);
    put<kDevDeleteBufferRegion>(gc_, deleteRegion);
    put<kDevReadBufferRegion>(gc_, copyRegion<kDevReadBufferRegion>);
    put<kDevDrawBufferRegion>(gc_, copyRegion<kDevDrawBufferRegion>);
    // With stencil bits present a request for the stencil buffer is kept; one test sets this to 0
    // to see the bit dropped.
    drawable_.d.config.stencilBits = 8;
    gc_->drawDrawable = &drawable_.d;
    gc_->drawBuffer = drawable_.d.buffers;
    setSize(gc_->drawBuffer, 64, 48);
  }
  void TearDown() override {
    // SetUp assigned these pointers without a bind call, and the fixture owns the drawable, so
    // both are cleared by hand before the context is destroyed.
    gc_->drawDrawable = nullptr;
    gc_->drawBuffer = nullptr;
    __glDestroyContext(gc_);
    ContextEnv::TearDown();
  }
  // Gives the draw drawable an empty region list.
  void attachList() {
    list_.headNode.next = &list_.endNode;
    // The end node points to itself, so stepping past the last region stays on this node and does
    // not reach null. The list is empty when the head node's next is the end node.
    list_.endNode.next = &list_.endNode;
    list_.head = &list_.headNode;
    list_.end = &list_.endNode;
    drawable_.d.regionList = &list_;
  }
  // Counts the nodes between the two sentinels. Before attachList the zeroed head has a null next,
  // which ends the loop at once and gives 0.
  uint32_t regions() const {
    uint32_t n = 0;
    for (GLBufferRegion* r = list_.headNode.next; r && r != &list_.endNode; r = r->next) ++n;
    return n;
  }

  GLContext* gc_ = nullptr;
  TestDrawable drawable_{64, 48};
  GLRegionList list_ = {};
};

TEST_F(ExportsTest, ForwardingExportsReachTheirDeviceSlots) {
  struct Row {
    uint32_t (*exported)(GLContext*, void*);
    uint32_t slot;
    void (*install)(GLContext*);
  };
  const Row rows[] = {
      {__glExportInteropDeviceInfo, kDevInteropGetDeviceInfo, putForwardProbe<kDevInteropGetDeviceInfo>},
      {__glExportInteropGetBuffer, kDevInteropGetBuffer, putForwardProbe<kDevInteropGetBuffer>},
      {__glExportInteropGetTexture, kDevInteropGetTexture, putForwardProbe<kDevInteropGetTexture>},
      {__glExportInteropGetRenderbuffer, kDevInteropGetRenderbuffer,
       putForwardProbe<kDevInteropGetRenderbuffer>},
      {__glExportInteropScreenInfo, kDevInteropGetScreenInfo, putForwardProbe<kDevInteropGetScreenInfo>},
      {__glExportInteropGetTextureImage, kDevInteropGetTextureImage,
       putForwardProbe<kDevInteropGetTextureImage>},
      {__glExportInteropHook219, kDevEmptyHook219, putForwardProbe<kDevEmptyHook219>},
      {__glExportInteropReleaseTexture, kDevInteropReleaseTexture,
       putForwardProbe<kDevInteropReleaseTexture>},
  };
  int request = 0;
  for (const Row& r : rows) {
    r.install(gc_);
    gLog.slots.clear();
    EXPECT_EQ(r.exported(gc_, &request), r.slot + 1000) << r.slot;
    ASSERT_EQ(gLog.slots.size(), 1u);
    EXPECT_EQ(gLog.slots[0], r.slot);
    EXPECT_EQ(gLog.lastRequest, &request);
  }
  put<kDevGetSwapInterval>(gc_, swapIntervalProbe);
  // Called through the context's own export table and not by name, so this also checks that the
  // table entry is wired.
  EXPECT_EQ(gc_->exports.deviceHook187(gc_, &request, 3), 7003u);
  EXPECT_EQ(gLog.lastRequest, &request);
}

TEST_F(ExportsTest, ContextFlagsAndVertexCacheMode) {
  gc_->drawableFlags = 0;
  __glSetContextFlags(gc_, 1u << 3, 0);
  EXPECT_EQ(gc_->drawableFlags, (1u << 3) | kGLDrawableVertexCacheThreads);
  gc_->drawableFlags = 0;
  __glSetContextFlags(gc_, (1u << 3) | 1u, 1);
  EXPECT_EQ(gc_->drawableFlags, (1u << 3) | 1u);
  // The flags are not reset first, so bit 0 from the previous call is still set. The zero third
  // argument that added the threads bit on the first call does not add it now.
  __glSetContextFlags(gc_, 1u << 5, 0);
  EXPECT_EQ(gc_->drawableFlags & kGLDrawableVertexCacheThreads, 0u);

  gc_->vertexCacheEnable = gc_->vertexCacheRecord = gc_->vertexCacheActive = 1;
  // Emptied so that finding __glim_Begin here later proves that the mode change wrote the slot.
  gc_->outsideBlock.slots[kSlotBegin] = nullptr;
  __glSetVertexCacheMode(gc_, 0);
  EXPECT_EQ(gc_->vertexCacheEnable, 1);  // mode 0 only stores the mode
  __glSetVertexCacheMode(gc_, 2);
  EXPECT_EQ(gc_->vertexCacheMode, 2u);
  EXPECT_EQ(gc_->vertexCacheEnable + gc_->vertexCacheRecord + gc_->vertexCacheActive, 0);
  EXPECT_EQ(gc_->outsideBlock.slots[kSlotBegin], reinterpret_cast<GLEntryPoint>(&__glim_Begin));
}

TEST_F(ExportsTest, RefreshDrawableConfigCopiesConfigAndBumpsFramebuffers) {
  put<kDevCheckPresentStatus>(gc_, presentProbe);
  // The probe sits in both the context's table and the software table, and one refresh is expected
  // to make two calls in all.
  __glDeviceStore<kDevCheckPresentStatus>(gc_->swDeviceFunctions, &presentProbe);
  drawable_.d.config.redBits = 5;
  drawable_.d.config.depthBits = 16;
  GLFramebufferObject draw = {}, read = {};
  gc_->drawFramebuffer = &draw;
  gc_->readFramebuffer = &draw;
  __glRefreshDrawableConfig(gc_);
  EXPECT_EQ(gc_->config.redBits, 5);
  EXPECT_EQ(gc_->config.depthBits, 16);
  EXPECT_EQ(gPresentCalls, 2);
  EXPECT_EQ(draw.changeCounter, 1u);  // counted once when read is the same object
  // With two different objects each is counted: draw goes from 1 to 2 and read from 0 to 1.
  gc_->readFramebuffer = &read;
  __glRefreshDrawableConfig(gc_);
  EXPECT_EQ(draw.changeCounter, 2u);
  EXPECT_EQ(read.changeCounter, 1u);
  gc_->drawFramebuffer = gc_->readFramebuffer = nullptr;
}

TEST_F(ExportsTest, WithoutRegionListNothingReachesTheDevice) {
  EXPECT_EQ(__glExportNewBufferRegion(gc_, 0xF), 0u);
  __glExportDeleteBufferRegion(gc_, 1);
  EXPECT_EQ(__glExportReadBufferRegion(gc_, 1, 0, 0, 8, 8), 0u);
  EXPECT_EQ(__glExportDrawBufferRegion(gc_, 1, 0, 0, 8, 8, 0, 0), 0u);
  // The delete export returns nothing, so the empty log is what shows that it stopped before the
  // device.
  EXPECT_TRUE(gLog.slots.empty());
}

TEST_F(ExportsTest, RegionsGetRunningIdsAndDeleteLeavesOthersFindable) {
  attachList();
  EXPECT_EQ(__glExportNewBufferRegion(gc_, 0), 0u);  // no bit: no region, no device call
  EXPECT_TRUE(gLog.slots.empty());
  EXPECT_EQ(__glExportNewBufferRegion(gc_, kGLRegionColor), 1u);
  EXPECT_EQ(__glExportNewBufferRegion(gc_, kGLRegionColor | kGLRegionDepth), 2u);
  EXPECT_EQ(regions(), 2u);
  // Removes the older of two regions, so the unlinking has to leave the other one reachable; id 2
  // is then read successfully below.
  __glExportDeleteBufferRegion(gc_, 1);
  __glExportDeleteBufferRegion(gc_, 9);  // names nothing
  EXPECT_EQ(regions(), 1u);
  EXPECT_EQ(__glExportReadBufferRegion(gc_, 1, 0, 0, 8, 8), 0u);
  EXPECT_EQ(__glExportReadBufferRegion(gc_, 2, 0, 0, 8, 8), 1u);
  EXPECT_EQ(__glExportNewBufferRegion(gc_, kGLRegionColor), 3u);  // ids are not reused
  __glExportDeleteBufferRegion(gc_, 2);
  __glExportDeleteBufferRegion(gc_, 3);
  EXPECT_EQ(regions(), 0u);
}

TEST_F(ExportsTest, RegionEntriesComeFromTheDrawBufferDescriptors) {
  attachList();
  drawable_.d.config.stencilBits = 0;
  // This descriptor alone gets width 10 while the others keep 64, so the width stored in a region
  // entry tells which descriptor it was copied from.
  gc_->drawBuffer->colour[kGLDrawableColourBuffers].width = 10;
  gc_->contextFlags |= kGLFlagFrontRendering;
  const uint32_t id = __glExportNewBufferRegion(gc_, 0xF);
  ASSERT_EQ(id, 1u);
  GLBufferRegion* r = list_.headNode.next;
  EXPECT_EQ(r->mask, 0x7u);  // no stencil buffer: bit 3 dropped
  EXPECT_EQ(r->buffers[0].width, 10u);  // front rendering saves the further colour buffer
  EXPECT_EQ(r->buffers[2].bitsPerPixel, 32u);
  // The stencil descriptor itself has width 64, so a 0 here means that the dropped bit left its
  // entry unfilled.
  EXPECT_EQ(r->buffers[3].width, 0u);
  __glExportDeleteBufferRegion(gc_, id);
}

TEST_F(ExportsTest, FailedDeviceAllocationFreesTheRegion) {
  attachList();
  // Counted after the list is attached and before any region exists; the same number at the end
  // shows that both failure paths gave their memory back.
  const int live = qmctx::gLiveBlocks;
  gLog.newResult = 0;
  EXPECT_EQ(__glExportNewBufferRegion(gc_, kGLRegionColor), 0u);
  EXPECT_EQ(regions(), 0u);

  gLog.newResult = 1;
  const uint32_t id = __glExportNewBufferRegion(gc_, kGLRegionColor);
  setSize(gc_->drawBuffer, 80, 48);  // the window grew: read re-allocates, and that fails
  gLog.newResult = 0;
  EXPECT_EQ(__glExportReadBufferRegion(gc_, id, 0, 0, 8, 8), 0u);
  // The failed re-allocation removed the region itself, so its id is dead and needs no delete.
  EXPECT_EQ(regions(), 0u);
  EXPECT_EQ(qmctx::gLiveBlocks, live);
}

TEST_F(ExportsTest, ReadAndDrawRectanglesAndResize) {
  attachList();
  const uint32_t id = __glExportNewBufferRegion(gc_, kGLRegionColor);
  ASSERT_EQ(id, 1u);
  gLog.slots.clear();

  // Rows count from the top: y 4, height 10 in a 48-row buffer is rows 34..44.
  ASSERT_EQ(__glExportReadBufferRegion(gc_, id, -5, 4, 200, 10), 1u);
  EXPECT_EQ(gLog.slots, std::vector<uint32_t>{kDevReadBufferRegion});
  // This reference points into the log's vector and holds until the next rectangle is pushed, so
  // its fields are read before another copy is made.
  const GLRegionRect& rr = gLog.destinations.back();
  // Unclipped, x would run from -5 to 195; it is cut to the buffer's 0 to 64.
  EXPECT_EQ(rr.x0, 0);
  EXPECT_EQ(rr.y0, 34);
  EXPECT_EQ(rr.x1, 64);
  EXPECT_EQ(rr.y1, 44);
  EXPECT_EQ(__glExportReadBufferRegion(gc_, id, 70, 0, 8, 8), 0u);  // empty rectangle
  // A negative height leaves nothing to copy, and with extreme values the arithmetic must end in a
  // refusal and not in wrapped coordinates.
  EXPECT_EQ(__glExportReadBufferRegion(gc_, id, 0, 0, INT32_MAX, INT32_MIN), 0u);

  // The first pair of coordinates places the source and the last pair the destination. With height
  // 8 in 48 rows, source y 0 becomes rows 40 to 48 and destination y 2 becomes 38 to 46;
  // destination x runs from 4 to 4 + 16 = 20.
  ASSERT_EQ(__glExportDrawBufferRegion(gc_, id, 0, 0, 16, 8, 4, 2), 1u);
  const GLRegionRect& dd = gLog.destinations.back();
  const GLRegionRect& ds = gLog.sources.back();
  EXPECT_EQ(dd.x0, 4);
  EXPECT_EQ(dd.y0, 38);
  EXPECT_EQ(dd.x1, 20);
  EXPECT_EQ(dd.y1, 46);
  EXPECT_EQ(ds.x0, 0);
  EXPECT_EQ(ds.y0, 40);
  EXPECT_EQ(ds.y1, 48);

  // After the window grows, drawing the stale region refuses; reading
  // re-allocates the saved buffers and then draws again.
  setSize(gc_->drawBuffer, 96, 48);
  gLog.slots.clear();
  EXPECT_EQ(__glExportDrawBufferRegion(gc_, id, 0, 0, 16, 8, 0, 0), 0u);
  EXPECT_TRUE(gLog.slots.empty());
  EXPECT_EQ(__glExportReadBufferRegion(gc_, id, 0, 0, 96, 48), 1u);
  // The order matters: the old device storage is released before the new one is requested, and the
  // copy comes last.
  EXPECT_EQ(gLog.slots, (std::vector<uint32_t>{kDevDeleteBufferRegion, kDevNewBufferRegion,
                                               kDevReadBufferRegion}));
  EXPECT_EQ(gLog.destinations.back().x1, 96);
  // The region now has the window's new size under its old id, so the draw refused above goes
  // through.
  EXPECT_EQ(__glExportDrawBufferRegion(gc_, id, 0, 0, 16, 8, 0, 0), 1u);
  __glExportDeleteBufferRegion(gc_, id);
}

}  // namespace
