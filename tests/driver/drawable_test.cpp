// Window-system drawables and their buffers: creation and destruction with
// their buffer sets, the refresh from a fake image loader and a fake DRI2
// loader, the buffers the driver allocates for the loader, flushing,
// texture-from-drawable and the front-buffer flush.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "control.h"
#include "driver/context.h"
#include "driver/device.h"
#include "driver/device_table.h"
#include "driver/drawable_hooks.h"
#include "driver/dri_driver.h"
#include "gl/context.h"
#include "gl/drawable.h"
#include "driver/gl_drawable.h"
#include "softrender/sw_buffers.h"
#include "driver/image.h"
#include "driver/screen.h"
#include "pixel/tex_format.h"
#include "platform/keinterface.h"

namespace {

// What the fake loaders and hooks saw.
struct Seen {
  // Counters and last arguments recorded by the fakes below. SetUp replaces the whole record, and
  // some tests reset it again between their cases.
  int imageCalls = 0;
  uint32_t lastMask = 0;
  uint32_t lastFormat = 0;
  int dri2Calls = 0;
  std::vector<unsigned> attachments;
  int frontFlushes = 0;
  int flushes = 0;
  int copyFront = 0, exchange = 0;
  int bindTex = 0, releaseTex = 0;
  int swFree = 0, hwFreeRecord = 0;
};
// This is a global because the hooks are plain function pointers and their arguments offer no
// place for a test's own state.
Seen gSeen;

// Images the fake image loader hands out.
DriImage gFront, gBack;
// The image bits the fake loader claims to have answered. The loader fills in both image pointers
// whatever the mask says, so a driver that ignored the mask would pick up an image it was not
// given.
uint32_t gAnswerMask = 0;
std::vector<__DRIbuffer> gDri2Records;

// Records what was asked and returns success even when the answer mask is 0, so an empty answer is
// different from a failed call.
int fakeGetBuffers(__DRIdrawable*, unsigned int format, uint32_t*, void*, uint32_t mask,
                   __DRIimageList* out) {
  ++gSeen.imageCalls;
  gSeen.lastMask = mask;
  gSeen.lastFormat = format;
  out->image_mask = gAnswerMask;
  out->front = reinterpret_cast<__DRIimage*>(&gFront);
  out->back = reinterpret_cast<__DRIimage*>(&gBack);
  return 1;
}
// Both fake loaders use this function, so frontFlushes counts calls without telling which loader
// was reached.
void fakeFlushFront(__DRIdrawable*, void*) { ++gSeen.frontFlushes; }

// The attachments come as pairs of words, an attachment and its format, so count pairs take 2 *
// count words. The reported size is fixed at 40 by 30, and with no records prepared the answer is
// a null pointer.
__DRIbuffer* fakeGetBuffersWithFormat(__DRIdrawable*, int* width, int* height,
                                      unsigned int* attachments, int count, int* outCount,
                                      void*) {
  ++gSeen.dri2Calls;
  gSeen.attachments.assign(attachments, attachments + 2 * count);
  *width = 40;
  *height = 30;
  *outCount = int(gDri2Records.size());
  return gDri2Records.empty() ? nullptr : gDri2Records.data();
}

uint32_t countFlush(GLContext*) {
  ++gSeen.flushes;
  return 1;
}
void countBindTex(GLContext*, GLDrawable*, uint32_t, uint32_t) { ++gSeen.bindTex; }
void countReleaseTex(GLContext*, GLDrawable*, uint32_t) { ++gSeen.releaseTex; }
void countCopyFront(GLContext*, GLDrawable*, GLDrawableBuffers*, uint32_t, uint32_t) {
  ++gSeen.copyFront;
}
void countExchange(GLContext*, GLDrawable*, GLDrawableBuffers*) { ++gSeen.exchange; }
void countSwFree(GLDrawable*, GLDrawableBuffers*) { ++gSeen.swFree; }
void countHwFreeRecord(GLDrawable*, GLDrawableBuffers*) { ++gSeen.hwFreeRecord; }
// Takes the place of the software hook set-up during drawable creation, so that freeing a buffer
// set reaches the two counters and no real buffers.
uint32_t fakeSwInit(GLDrawable* d) {
  d->sw.swBufferFree = countSwFree;
  d->hw.hwFreeBufferRecord = countHwFreeRecord;
  return 1;
}

// A red size of 5 gives a 5-6-5 layout in 16 bits. Other sizes give 32 bits per pixel even without
// alpha, so 8/0 has 24 used bits in a 32-bit pixel. The memset leaves depth, stencil, accumulation
// and multisampling off until a test turns them on.
DriConfig rgbConfig(int red, int alpha, bool doubleBuffered) {
  DriConfig c;
  memset(&c, 0, sizeof c);
  c.rgbMode = 1;
  c.redBits = red;
  c.greenBits = red == 5 ? 6 : 8;
  c.blueBits = red;
  c.alphaBits = alpha;
  c.rgbBits = red == 5 ? 16 : 32;
  c.doubleBufferMode = doubleBuffered ? 1 : 0;
  return c;
}

// Builds a screen, a driver screen with its buffer manager and one context chain out of plain
// members, without a real loader or device. Tests attach the loader or device they need, so
// whatever stays unattached is null for the driver.
class Drawables : public ::testing::Test {
 protected:
  void SetUp() override {
    gSeen = Seen();
    gAnswerMask = 0;
    gDri2Records.clear();
    // The call records and objects are cleared before the buffer manager is made, so the manager
    // belongs to this test's clean state.
    qmStandinReset();
    __driFillImports(&__driImports);
    fd_ = open("/dev/null", O_RDWR | O_CLOEXEC);
    ds_.bufferManager = qm_bufmgr_init(fd_);
    screen_.driverPrivate = &ds_;
    // The creation test finds this number again as the y origin of its window.
    screen_.screenNumber = 3;
    // Both loaders are filled in here but not attached to the screen; each test chooses by setting
    // imageLoader or dri2Loader.
    imageLoader_.base.version = 1;
    imageLoader_.getBuffers = fakeGetBuffers;
    imageLoader_.flushFrontBuffer = fakeFlushFront;
    // Version 3 matters: a DRI2 loader of version 2 is treated as too old and is not asked.
    dri2Loader_.base.version = 3;
    dri2Loader_.getBuffersWithFormat = fakeGetBuffersWithFormat;
    dri2Loader_.flushFrontBuffer = fakeFlushFront;

    // The context is zeroed memory with just the entries these tests reach, so a driver path that
    // calls another hook would meet a null pointer.
    gc_ = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
    __glDeviceStore<kDevGlFlush>(gc_->deviceTable, &countFlush);
    gc_->exports.bindTexImage = countBindTex;
    gc_->exports.releaseTexImage = countReleaseTex;
    // The contexts are linked in both directions. The driver goes from ctx_ through dc_ to the GL
    // context, and the front-buffer flush starts at the GL context and returns through
    // imports.driContext.
    dc_.glContext = gc_;
    ctx_.driverPrivate = &dc_;
    ctx_.screen = &screen_;
    gc_->imports.driContext = &ctx_;
  }
  // The order follows ownership: drawables drop their buffer references first, then the fixture
  // drops its own, and the buffer manager goes once its objects are released. The descriptor it
  // was opened on is closed after it.
  void TearDown() override {
    for (DriDrawable* d : drawables_) {
      __driDrawableDestroy(d);
      delete d;
    }
    // The init hook and the command-line path are process-wide, so they are put back even if a
    // test stopped halfway through at a failed assertion.
    __glSwInitDrawableFn = __glSwInitDrawableHooks;
    __driSetCmdlinePathForTest(nullptr);
    free(gc_);
    for (QmBufferObject* bo : objects_) qm_bo_unreference(bo);
    qm_bufmgr_destroy(ds_.bufferManager);
    close(fd_);
    qmStandinReset();
  }

  // Makes a drawable that TearDown destroys, or returns null if the driver refuses it. A new
  // drawable is already due for a refresh: the first update reaches the loader without an
  // invalidation.
  DriDrawable* make(const DriConfig& c) {
    auto* dw = new DriDrawable();
    dw->screen = &screen_;
    dw->loaderPrivate = this;
    dw->refCount = 1;
    dw->stamp = 1;
    if (!__driDrawableCreate(&screen_, dw, &c, false)) {
      delete dw;
      return nullptr;
    }
    drawables_.push_back(dw);
    return dw;
  }
  // Allocates a buffer object and keeps the fixture's own reference in objects_. The object
  // therefore outlives the driver's use of it unless a test drops that reference itself. Layout
  // flag 2 asks for a tiled buffer.
  QmBufferObject* object(uint32_t w, uint32_t h, bool tiled) {
    QmBoAllocRequest r = {};
    r.width = w;
    r.height = h;
    r.format = 7;
    r.kind = 2;
    r.layoutFlags = tiled ? 2 : 0;
    QmBufferObject* bo = qm_bo_alloc(ds_.bufferManager, &r);
    if (bo) objects_.push_back(bo);
    return bo;
  }
  // Only records the context that refreshes and flushes look up; no real binding takes place.
  void bindContext(DriDrawable* dw) { dw->lastContext = &ctx_; }

  int fd_ = -1;
  DriScreen screen_ = {};
  DriverScreen ds_ = {};
  DeviceRecord device_ = {};
  __DRIimageLoaderExtension imageLoader_ = {};
  __DRIdri2LoaderExtension dri2Loader_ = {};
  GLContext* gc_ = nullptr;
  DriverContext dc_ = {};
  DriContext ctx_ = {};
  std::vector<DriDrawable*> drawables_;
  std::vector<QmBufferObject*> objects_;
};

// The first drawable is examined in detail after the loop; the other two serve for the format
// codes.
TEST_F(Drawables, CreationSetsTheRecordsHooksAndFormats) {
  struct Case {
    int red, alpha;
    uint32_t code, imageFormat;
  } cases[] = {{5, 0, 2, 0x1001}, {8, 8, 7, 0x1003}, {8, 0, 8, 0x1002}};
  for (const Case& c : cases) {
    DriDrawable* dw = make(rgbConfig(c.red, c.alpha, true));
    ASSERT_NE(dw, nullptr);
    EXPECT_EQ(dw->driverPrivate->pixelFormat, c.code) << c.red << "/" << c.alpha;
    EXPECT_EQ(dw->driverPrivate->imageFormat, c.imageFormat) << c.red << "/" << c.alpha;
  }
  GLDrawable* d = __driGLDrawable(drawables_[0]);
  EXPECT_EQ(d->windowSystemLink, drawables_[0]);
  EXPECT_EQ(d->useCount, 1);
  EXPECT_EQ(d->windowFlag, 1);
  EXPECT_EQ(d->kind, 0);
  EXPECT_EQ(d->backBuffer, 1);
  ASSERT_NE(d->buffers, nullptr);
  EXPECT_EQ(d->buffers->next, nullptr);
  // Both start at -1 so that the expected 0 and 3 prove that the hook wrote them.
  int32_t x = -1, y = -1;
  d->window.getOrigin(d, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 3);
  EXPECT_EQ(d->window.present, nullptr);
  EXPECT_EQ(d->window.queryZero(), 0u);
  // The resize callback hands over the newly requested buffers once.
  drawables_[0]->newlyRequestedBuffers = 3;
  // The two request bits are translated to buffer slots: back (1) becomes bit 0 and front (2)
  // becomes bit 6, so 3 gives 0x01 | 0x40 = 0x41. Taking them clears the request, hence 0 the
  // second time.
  EXPECT_EQ(d->window.takePendingBuffers(nullptr, d), 0x41u);
  EXPECT_EQ(d->window.takePendingBuffers(nullptr, d), 0u);
}

// The device's render-format choice goes with the drawable to the GL side,
// which picks the buffer set's format indexes through it.
TEST_F(Drawables, TheDevicesFormatChoiceGoesWithTheDrawable) {
  static DeviceRecord device = {};
  device.hooks.chooseRenderFormat = __glQ7ExcChooseRenderFormat;
  // The device is on the screen only while make() runs. The update further down must therefore
  // work from the hook stored in the drawable. It is removed before the assertion, so a failure
  // does not leave it attached for TearDown.
  ds_.threads.device = &device;
  DriDrawable* dw = make(rgbConfig(8, 8, true));
  ds_.threads.device = nullptr;
  ASSERT_NE(dw, nullptr);
  GLDrawable* d = __driGLDrawable(dw);
  EXPECT_EQ(d->chooseRenderFormat, &__glQ7ExcChooseRenderFormat);
  ASSERT_NE(d->buffers, nullptr);
  __glUpdateDrawable(gc_, d, d->buffers);
  EXPECT_NE(d->buffers->colorFormatIndex, 0u);
  EXPECT_EQ(d->buffers->colorFormatIndex, __glQ7ExcChooseRenderFormat(d->buffers->colorFormat, 0));
}

TEST_F(Drawables, DescriptorsTakeThePixelSizesOfTheConfiguration) {
  // Bytes are rounded up to a whole storage size: 24 depth bits would fit in 3 bytes but take 4,
  // while bitsPerPixel keeps the 24.
  struct Case {
    int depthBits;
    int32_t bytes;
  } cases[] = {{16, 2}, {24, 4}, {32, 4}};
  for (const Case& c : cases) {
    DriConfig cfg = rgbConfig(8, 8, true);
    cfg.haveDepthBuffer = 1;
    cfg.depthBits = c.depthBits;
    cfg.haveStencilBuffer = 1;
    cfg.stencilBits = 8;
    GLDrawable* d = __driGLDrawable(make(cfg));
    d->width = 64;
    d->height = 48;
    // The descriptors can be worked out without a context. The size has to be set on the drawable
    // first, since the update copies it into the buffer set.
    __glUpdateDrawable(nullptr, d, d->buffers);
    const GLDrawableBuffers* r = d->buffers;
    EXPECT_EQ(r->width, 64);
    EXPECT_EQ(r->height, 48);
    EXPECT_EQ(r->depth.bitsPerPixel, c.depthBits);
    EXPECT_EQ(r->depth.bytesPerPixel, c.bytes) << c.depthBits;
    EXPECT_EQ(r->stencil.bytesPerPixel, 1);
    EXPECT_EQ(r->colour[9].bytesPerPixel, 4);
    EXPECT_EQ(r->colour[9].width, 64);
    EXPECT_EQ(r->multisample[0].width, 0);  // not multisampled
  }
  // Index 0 maps to slot 6, the entry that the single-sampled test below sees gain a width. Index
  // 2 maps to slot 0, and 1 and 3 give 255.
  for (uint32_t i : {0u, 1u, 2u, 3u}) {
    const uint32_t expected = i == 0 ? 6 : i == 2 ? 0 : 255;
    EXPECT_EQ(__glMultisampleBufferSlot(i), expected) << i;
  }
}

// With the device's render-format choice the buffers are described by the
// table rows of their configuration: channel sizes as the visual has them,
// and a 32-bit colour buffer in the window's byte order (BGRA8).
TEST_F(Drawables, BuffersPointAtTheRowsOfTheirConfiguration) {
  static DeviceRecord device = {};
  device.hooks.chooseRenderFormat = __glQ7ExcChooseRenderFormat;
  // The last four columns are row numbers in the format table. The first and third cases share
  // colour row 47 although one asks for alpha and the other does not; a 0 in the stencil or
  // accumulation column goes with a configuration that lacks that buffer.
  struct Case {
    int red, alpha, depth, stencil, accum;
    uint32_t colourRow, depthRow, stencilRow, accumRow;
  } cases[] = {
      {8, 8, 24, 8, 64, 47, 52, 90, 79},
      {5, 0, 16, 0, 0, 44, 51, 0, 0},
      {8, 0, 32, 8, 128, 47, 54, 90, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.red << "/" << c.alpha << " depth " << c.depth);
    DriConfig cfg = rgbConfig(c.red, c.alpha, true);
    cfg.haveDepthBuffer = 1;
    cfg.depthBits = c.depth;
    cfg.haveStencilBuffer = c.stencil != 0;
    cfg.stencilBits = c.stencil;
    cfg.haveAccumBuffer = c.accum != 0;
    cfg.accumBits = c.accum;
    // As above, the device is attached for the creation alone.
    ds_.threads.device = &device;
    DriDrawable* dw = make(cfg);
    ds_.threads.device = nullptr;
    ASSERT_NE(dw, nullptr);
    GLDrawable* d = __driGLDrawable(dw);
    d->width = 32;
    d->height = 16;
    __glUpdateDrawable(nullptr, d, d->buffers);
    const GLDrawableBuffers* r = d->buffers;

    const GLTexFormat* colour = r->colour[0].format;
    ASSERT_NE(colour, nullptr);
    // The pointers are compared, not the contents: a descriptor must refer to the table row
    // itself, and a copy with equal fields would fail.
    ASSERT_EQ(colour, __glTexFormatRow(c.colourRow));
    for (const GLRegionBuffer& b : r->colour) EXPECT_EQ(b.format, colour);
    EXPECT_EQ(colour->bits[kGLTexRed], uint32_t(cfg.redBits));
    EXPECT_EQ(colour->bits[kGLTexGreen], uint32_t(cfg.greenBits));
    EXPECT_EQ(colour->bits[kGLTexBlue], uint32_t(cfg.blueBits));
    // An 8/0 configuration gets row 47 as well, which has alpha bits, so alpha is compared only
    // where the configuration asked for it.
    if (c.alpha) {
      EXPECT_EQ(colour->bits[kGLTexAlpha], uint32_t(c.alpha));
    }
    EXPECT_EQ(colour->bitsPerTexel, uint32_t(cfg.rgbBits));

    const GLTexFormat* depth = r->depth.format;
    ASSERT_NE(depth, nullptr);
    ASSERT_EQ(depth, __glTexFormatRow(c.depthRow));
    EXPECT_EQ(depth->bits[kGLTexDepth], uint32_t(c.depth));
    // Depth and stencil are described as two separate buffers. A 24/8 configuration gets a depth
    // row without stencil bits and a stencil row without depth bits, not one combined format.
    EXPECT_EQ(depth->bits[kGLTexStencil], 0u);
    if (c.stencil) {
      const GLTexFormat* stencil = r->stencil.format;
      ASSERT_NE(stencil, nullptr);
      ASSERT_EQ(stencil, __glTexFormatRow(c.stencilRow));
      EXPECT_EQ(stencil->bits[kGLTexStencil], uint32_t(c.stencil));
      EXPECT_EQ(stencil->bits[kGLTexDepth], 0u);
      EXPECT_EQ(stencil->bitsPerTexel, uint32_t(c.stencil));
    } else {
      EXPECT_EQ(r->stencil.format, nullptr);
    }
    if (c.accum) {
      ASSERT_NE(r->accum.format, nullptr);
      ASSERT_EQ(r->accum.format, __glTexFormatRow(c.accumRow));
      // The accumulation size is the total for a texel, so 64 and 128 are compared directly and
      // not per channel.
      EXPECT_EQ(r->accum.format->bitsPerTexel, uint32_t(c.accum));
    } else {
      EXPECT_EQ(r->accum.format, nullptr);
    }
  }
}

TEST_F(Drawables, SomeProgramsGetSingleSampledDrawables) {
  char path[] = "/tmp/qm_drawable_cmdlineXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Laid out like a process's command line, with arguments separated by zero bytes. The write uses
  // sizeof, so both the inner zero and the closing one reach the file: 17 + 1 + 3 + 1 = 22 bytes.
  const char cmdline[] = "/usr/bin/hellogl2\0--x";
  ASSERT_EQ(write(fd, cmdline, sizeof cmdline), ssize_t(sizeof cmdline));
  close(fd);
  // This has to come before make(), because the sample count is already reduced when creation
  // returns.
  __driSetCmdlinePathForTest(path);
  DriConfig cfg = rgbConfig(8, 8, true);
  cfg.samples = 4;
  cfg.sampleBuffers = 1;
  GLDrawable* d = __driGLDrawable(make(cfg));
  // The configuration asked for 4 samples, and the drawable's own copy says 1.
  EXPECT_EQ(d->config.samples, 1);
  d->width = d->height = 8;
  __glUpdateDrawable(nullptr, d, d->buffers);
  EXPECT_EQ(d->buffers->multisample[0].width, 0);
  // Internal resolve brings back a multisample buffer even at one sample: slot 6 gets the
  // drawable's width, while slot 0 had none a moment ago.
  d->internalResolve = 1;
  __glUpdateDrawable(nullptr, d, d->buffers);
  EXPECT_EQ(d->buffers->multisample[6].width, 8);
  // The path is this frame's; the drawables go after it is gone.
  __driSetCmdlinePathForTest(nullptr);
  unlink(path);
}

TEST_F(Drawables, DestroyingReleasesEveryBufferSet) {
  // Installed before make(), since the hooks of the buffer sets are chosen during creation.
  __glSwInitDrawableFn = fakeSwInit;
  DriDrawable* dw = make(rgbConfig(8, 8, true));
  GLDrawable* d = __driGLDrawable(dw);
  // Creation made one buffer set and these two calls add two more, which gives the three frees
  // expected below. New sets go to the head of the list, so d->buffers is the latest one.
  __glNewDrawableRecord(d);
  GLDrawableBuffers* middle = __glNewDrawableRecord(d);
  ASSERT_EQ(d->buffers, middle);
  // The test destroys this drawable itself, so the list is emptied to keep TearDown from doing it
  // a second time.
  drawables_.clear();
  __driDrawableDestroy(dw);
  EXPECT_EQ(gSeen.swFree, 3);
  EXPECT_EQ(gSeen.hwFreeRecord, 3);
  // The driver's part is gone and its pointer cleared, but the outer record still belongs to the
  // test, which deletes it.
  EXPECT_EQ(dw->driverPrivate, nullptr);
  delete dw;
}

// The refresh of a drawable flags the context that bound it last, which may
// be current on another thread and validating at that moment: the flag is
// handed over atomically, so no refresh is lost and nothing races (the
// ThreadSanitizer build runs this). One owner thread validates while one or
// seven other threads refresh drawables the context bound last.
int gChangedNotices = 0;
// A plain int is enough here: validation runs on the owner thread alone, so the refreshing threads
// do not touch this counter.
void countChanged(GLContext*) { ++gChangedNotices; }

TEST_F(Drawables, ConcurrentRefreshesFlagTheContextCurrentElsewhere) {
  __glDeviceStore<kDevDrawableHook13>(gc_->deviceTable, &countChanged);
  // The number includes the owner, so 2 gives one refreshing thread and 8 gives seven, each with a
  // drawable of its own.
  for (const int threads : {2, 8}) {
    SCOPED_TRACE(threads);
    std::vector<DriDrawable*> drawables;
    for (int i = 0; i + 1 < threads; ++i) {
      DriDrawable* dw = make(rgbConfig(8, 8, true));
      ASSERT_NE(dw, nullptr);
      // All the drawables name the same context, so the threads compete for its one flag word
      // while sharing no drawable.
      bindContext(dw);
      drawables.push_back(dw);
    }
    gc_->drawDrawable = drawables[0]->driverPrivate->glDrawable;
    gChangedNotices = 0;
    constexpr int kRounds = 2000;
    // Counts the refreshing threads still at work; the owner goes on validating until it reaches
    // zero.
    std::atomic<int> running{threads - 1};
    // Holds the threads back until all have been started, so that their refreshes overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> refreshers;
    for (DriDrawable* dw : drawables)
      refreshers.emplace_back([&, dw] {
        while (!go.load()) std::this_thread::yield();
        // The invalidation makes each refresh due; without it the update would find the stamp
        // already answered and set no flag.
        for (int k = 0; k < kRounds; ++k) {
          __driInvalidateDrawable(dw);
          __driUpdateDrawableBuffers(dw);
        }
        running.fetch_sub(1);
      });
    go.store(true);
    while (running.load() > 0) __glValidateDrawables(gc_);
    for (std::thread& t : refreshers) t.join();
    // A thread may set the flag after the owner's last look and then finish. This call, made once
    // all threads are joined, picks up such a late request.
    __glValidateDrawables(gc_);
    EXPECT_EQ(__glDrawableFlags(gc_) & kGLDrawableChanged, 0u) << "every request was taken";
    EXPECT_GT(gChangedNotices, 0);
    // Requests that arrive between two validations merge into one notice, so the count may be far
    // lower than the number of refreshes. The ceiling is one per refresh plus one: 2001 for two
    // threads and 14001 for eight.
    EXPECT_LE(gChangedNotices, (threads - 1) * kRounds + 1);
    gc_->drawDrawable = nullptr;
  }
}

TEST_F(Drawables, ImageLoaderIsAskedForTheBuffersTheContextNeeds) {
  screen_.imageLoader = &imageLoader_;
  // A single-buffered drawable needs the front (2), a double-buffered one the back (1), and front
  // rendering on a double-buffered one needs both: 1 | 2 = 3.
  struct Case {
    bool doubleBuffered, frontRendering;
    uint32_t mask;
  } cases[] = {{false, false, 2}, {true, false, 1}, {true, true, 3}};
  for (const Case& c : cases) {
    DriDrawable* dw = make(rgbConfig(8, 8, c.doubleBuffered));
    bindContext(dw);
    // Set before the refresh, because the mask is worked out from the context's flags at that
    // time.
    gc_->contextFlags = c.frontRendering ? kGLFlagFrontRendering : 0;
    gSeen.imageCalls = 0;
    __driUpdateDrawableBuffers(dw);
    EXPECT_EQ(gSeen.imageCalls, 1);
    EXPECT_EQ(gSeen.lastMask, c.mask);
    EXPECT_EQ(gSeen.lastFormat, 0x1003u);
    EXPECT_EQ(dw->requestedBuffers, c.mask);
    EXPECT_EQ(dw->newlyRequestedBuffers, c.mask);
    // A second refresh without an invalidation does not reach the loader.
    __driUpdateDrawableBuffers(dw);
    EXPECT_EQ(gSeen.imageCalls, 1);
    __driInvalidateDrawable(dw);
    __driUpdateDrawableBuffers(dw);
    EXPECT_EQ(gSeen.imageCalls, 2);
  }
  EXPECT_NE(gc_->drawableFlags & kGLDrawableChanged, 0u);
}

// A drawable bound only for reading records no context: the binding's
// refresh asks the loader for the reading context's buffers and leaves the
// drawable without a context of its own. One that records a context is
// refreshed for it.
TEST_F(Drawables, AReadOnlyDrawableIsFetchedForTheReadingContext) {
  screen_.imageLoader = &imageLoader_;
  DriDrawable* dw = make(rgbConfig(8, 8, true));
  ASSERT_NE(dw, nullptr);
  gSeen.imageCalls = 0;
  __driUpdateDrawableBuffers(dw);
  EXPECT_EQ(gSeen.imageCalls, 0) << "no context: nothing to ask for";
  // There was no invalidation in between, so the empty update above must not have used up the
  // refresh that this call needs.
  __driUpdateReadDrawableBuffers(dw, &ctx_);
  EXPECT_EQ(gSeen.imageCalls, 1);
  EXPECT_EQ(gSeen.lastMask, uint32_t(__DRI_IMAGE_BUFFER_BACK));
  EXPECT_EQ(dw->requestedBuffers, uint32_t(__DRI_IMAGE_BUFFER_BACK));
  EXPECT_EQ(dw->lastContext, nullptr);

  // Its own context (here one without a GL context) is the one asked for.
  DriDrawable* drawn = make(rgbConfig(8, 8, true));
  ASSERT_NE(drawn, nullptr);
  // This context leads to no GL context, so a refresh made for it cannot ask the image loader. The
  // count staying at 1 proves that ctx_ was not used in its place.
  DriContext other = {};
  drawn->lastContext = &other;
  __driUpdateReadDrawableBuffers(drawn, &ctx_);
  EXPECT_EQ(gSeen.imageCalls, 1);
  EXPECT_EQ(drawn->lastContext, &other);
}

TEST_F(Drawables, ImageLoaderBuffersFollowAResize) {
  screen_.imageLoader = &imageLoader_;
  ds_.threads.device = &device_;
  DriDrawable* dw = make(rgbConfig(8, 8, true));
  bindContext(dw);
  GLDrawable* d = __driGLDrawable(dw);
  // The fixture holds one reference to this object, and the drawable takes its own when it fetches
  // the image.
  QmBufferObject* back1 = object(32, 16, false);
  gBack = DriImage();
  gBack.bo = back1;
  gBack.width = 32;
  gBack.height = 16;
  // The loader also hands out gFront, but the mask names the back alone, so the front buffer must
  // stay null.
  gAnswerMask = __DRI_IMAGE_BUFFER_BACK;
  __driUpdateDrawableBuffers(dw);
  EXPECT_EQ(dw->driverPrivate->backBuffer, back1);
  EXPECT_EQ(dw->driverPrivate->frontBuffer, nullptr);
  EXPECT_EQ(d->width, 32);
  EXPECT_EQ(d->height, 16);
  EXPECT_EQ(d->internalResolve, 1);  // an untiled back buffer with resolve word 0

  // The window grows: the next frame's buffer replaces the old one, whose
  // reference is dropped.
  QmBufferObject* back2 = object(64, 40, true);
  gBack.bo = back2;
  gBack.width = 64;
  gBack.height = 40;
  __driInvalidateDrawable(dw);
  __driUpdateDrawableBuffers(dw);
  EXPECT_EQ(dw->driverPrivate->backBuffer, back2);
  EXPECT_EQ(d->width, 64);
  EXPECT_EQ(d->height, 40);
  const uint32_t handle1 = back1->handle;
  // back1 was allocated first, so it is the first entry. It leaves the list because its reference
  // is dropped here and not in TearDown. The object can die at this point only if the drawable
  // gave up its reference when back2 came in.
  objects_.erase(objects_.begin());
  qm_bo_unreference(back1);
  EXPECT_FALSE(qmStandinObjectLive(handle1));
  uint32_t handles[7] = {};
  // The mask 0x41 asks for slots 0 and 6. The back buffer answers in slot 0; there is no front
  // buffer, so slot 6 reads 0.
  d->window.getBufferHandles(d, 0x41, handles);
  EXPECT_EQ(handles[0], back2->handle);
  EXPECT_EQ(handles[6], 0u);
}

TEST_F(Drawables, Dri2RecordsAreReadAsTheLoadersFiveWordRecords) {
  screen_.dri2Loader = &dri2Loader_;
  QmBufferObject* back = object(40, 30, true);
  QmBufferObject* front = object(40, 30, true);
  uint32_t backName = 0, frontName = 0;
  ASSERT_EQ(qm_bo_get_name(back, &backName), 0);
  ASSERT_EQ(qm_bo_get_name(front, &frontName), 0);
  // The five words are attachment, name, pitch, bytes per pixel and flags; a row of 40 pixels at 4
  // bytes gives the pitch of 160. The name 999 belongs to no object made here, so the depth record
  // must be passed over and not opened.
  gDri2Records = {{__DRI_BUFFER_BACK_LEFT, backName, 160, 4, 0},
                  {__DRI_BUFFER_DEPTH, 999, 160, 4, 0},
                  {__DRI_BUFFER_FAKE_FRONT_LEFT, frontName, 160, 4, 0}};
  // Both values of the loader's buffer layout must lead to the same reading of the records.
  for (uint32_t layout : {0u, 1u}) {
    ds_.loaderBufferLayout = layout;
    DriDrawable* dw = make(rgbConfig(8, 8, true));
    bindContext(dw);
    __driUpdateDrawableBuffers(dw);
    // Two pairs are requested, attachment 0 and attachment 1, each followed by 4. The loader
    // answers with a fake front, and that record fills the front buffer.
    EXPECT_EQ(gSeen.attachments, (std::vector<unsigned>{0, 4, 1, 4}));
    DriverDrawable* drv = dw->driverPrivate;
    ASSERT_NE(drv->backBuffer, nullptr) << layout;
    ASSERT_NE(drv->frontBuffer, nullptr) << layout;
    // The driver opened the buffer by name and may hold another record for it, so the kernel
    // handle is compared and not the pointer.
    EXPECT_EQ(static_cast<QmBufferObject*>(drv->backBuffer)->handle, back->handle);
    EXPECT_EQ(static_cast<QmBufferObject*>(drv->frontBuffer)->handle, front->handle);
    EXPECT_EQ(__driGLDrawable(dw)->width, 40);
    EXPECT_EQ(__driGLDrawable(dw)->height, 30);
  }
  // Two layouts with a back and a front each make 2 * 2 = 4 opens.
  EXPECT_EQ(qmStandinCallCount("qm_bo_create_from_name"), 4);  // the depth record is skipped
  // A loader that answers nothing leaves the buffer objects as they were.
  gDri2Records.clear();
  // The last drawable already has its buffers, so the empty answer is tested against something
  // that could be lost.
  DriDrawable* dw = drawables_.back();
  void* before = dw->driverPrivate->backBuffer;
  __driInvalidateDrawable(dw);
  __driUpdateDrawableBuffers(dw);
  EXPECT_EQ(dw->driverPrivate->backBuffer, before);
}

TEST_F(Drawables, RefreshWithoutAContextNeverReachesAMissingDri2Loader) {
  screen_.imageLoader = &imageLoader_;  // the image loader only
  DriDrawable* dw = make(rgbConfig(8, 8, true));
  __driInvalidateDrawable(dw);
  // With no context there are no flags from which to work out an image mask, and no DRI2 loader is
  // there to take over, so the refresh ends with nothing requested.
  EXPECT_EQ(__driRefreshDrawable(__driGLDrawable(dw)), 0);
  EXPECT_EQ(gSeen.imageCalls, 0);
  EXPECT_EQ(dw->requestedBuffers, 0u);
  // With a DRI2 loader the context-less refresh asks it.
  screen_.dri2Loader = &dri2Loader_;
  __driInvalidateDrawable(dw);
  __driRefreshDrawable(__driGLDrawable(dw));
  EXPECT_EQ(gSeen.dri2Calls, 1);
  EXPECT_EQ(gSeen.attachments, (std::vector<unsigned>{0, 4, 1, 4}));
}

TEST_F(Drawables, ARefreshWithNothingToFetchSettlesUntilTheNextInvalidation) {
  // Refreshes whose path has nothing to ask still answer the stamp: the next
  // check with nothing changed stops, an invalidation refreshes again.
  __DRIdri2LoaderExtension oldDri2 = dri2Loader_;
  oldDri2.base.version = 2;
  struct Case {
    const char* name;
    bool image, dri2, oldLoader, loaderPrivate, context;
  } cases[] = {
      {"image loader, no loader private", true, false, false, false, true},
      {"no loader at all", false, false, false, true, true},
      {"DRI2 loader too old", false, true, true, true, true},
      {"DRI2 loader, no loader private", false, true, false, false, true},
      {"no context, image loader only", true, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_.imageLoader = c.image ? &imageLoader_ : nullptr;
    screen_.dri2Loader = c.dri2 ? (c.oldLoader ? &oldDri2 : &dri2Loader_) : nullptr;
    DriDrawable* dw = make(rgbConfig(8, 8, true));
    // make() sets a loader private, so the cases without one remove it afterwards.
    if (!c.loaderPrivate) dw->loaderPrivate = nullptr;
    if (c.context) bindContext(dw);
    gSeen = Seen();
    // The second round shows that a settled drawable can still be woken by an invalidation.
    for (int invalidations = 0; invalidations < 2; ++invalidations) {
      __driInvalidateDrawable(dw);
      // No loader is called in these cases, so the changed flag on the context is the visible
      // trace of a refresh. It is cleared before each call to tell one refresh from the next.
      gc_->drawableFlags = 0;
      __driRefreshDrawable(__driGLDrawable(dw));
      EXPECT_EQ(dw->lastStamp, dw->stamp);
      // The case without a context has nowhere to put the flag, so there the matching stamp is the
      // sign that the refresh was settled.
      EXPECT_EQ(gc_->drawableFlags, c.context ? kGLDrawableChanged : 0u);
      gc_->drawableFlags = 0;
      __driRefreshDrawable(__driGLDrawable(dw));
      EXPECT_EQ(gc_->drawableFlags, 0u) << "refreshed again with nothing changed";
    }
    EXPECT_EQ(gSeen.imageCalls + gSeen.dri2Calls, 0);
  }
}

TEST_F(Drawables, BuffersForTheLoader) {
  // Three ways to fail follow: a format with no pixel format behind it, a negative width, and an
  // allocation that the buffer manager refuses. All of them return null, and no object may remain
  // afterwards.
  EXPECT_EQ(__driBufferAllocate(&screen_, 0, 0x9999, 16, 16), nullptr);  // no pixel format
  EXPECT_EQ(__driBufferAllocate(&screen_, 0, __DRI_IMAGE_FORMAT_ARGB8888, -1, 16), nullptr);
  qmStandinFailNext("qm_bo_alloc", 1);
  EXPECT_EQ(__driBufferAllocate(&screen_, 0, __DRI_IMAGE_FORMAT_ARGB8888, 16, 16), nullptr);
  EXPECT_EQ(qmStandinObjectCount(), 0);

  DriBuffer* b = __driBufferAllocate(&screen_, __DRI_BUFFER_BACK_LEFT,
                                     __DRI_IMAGE_FORMAT_ARGB8888, 16, 8);
  ASSERT_NE(b, nullptr);
  QmStandinCall call = {};
  ASSERT_TRUE(qmStandinLastCall("qm_bo_alloc", &call));
  // The request is copied out of the recorded bytes into a real structure, so its fields are read
  // from properly typed and aligned storage.
  QmBoAllocRequest request;
  memcpy(&request, call.record, sizeof request);
  EXPECT_EQ(request.usage, 24u);
  EXPECT_EQ(request.kind, 3u);
  EXPECT_EQ(request.format, 7u);
  // Flag 2 shows that a buffer for the loader is allocated tiled.
  EXPECT_EQ(request.layoutFlags & 2, 2);
  // The loader sees the front part of a larger driver record; the cast goes back to that record to
  // reach the buffer object.
  auto* bo = static_cast<QmBufferObject*>(reinterpret_cast<DriverBuffer*>(b)->bo);
  EXPECT_EQ(b->attachment, unsigned(__DRI_BUFFER_BACK_LEFT));
  // The name given to the loader is the object's handle, and the pitch is the one the allocation
  // settled on, not one computed from the width.
  EXPECT_EQ(b->name, bo->handle);
  EXPECT_EQ(b->pitch, bo->pitch);
  EXPECT_EQ(b->cpp, 4u);
  EXPECT_EQ(b->flags, 0u);
  // The buffer held the one reference to its object, so the release must bring the count back to
  // zero.
  __driBufferRelease(&screen_, b);
  EXPECT_EQ(qmStandinObjectCount(), 0);
}

TEST_F(Drawables, FlushingAContextAndADrawable) {
  DriDrawable* dw = make(rgbConfig(8, 8, true));
  __driFlushDrawable(dw);  // no bound context: nothing
  __driFlushWithFlags(nullptr, dw, __DRI2_FLUSH_DRAWABLE, __DRI2_THROTTLE_SWAPBUFFER);
  EXPECT_EQ(gSeen.flushes, 0);
  // A context alone is not enough: without a flush flag nothing is sent.
  __driFlushWithFlags(&ctx_, dw, 0, __DRI2_THROTTLE_SWAPBUFFER);
  EXPECT_EQ(gSeen.flushes, 0);
  __driFlushWithFlags(&ctx_, dw, __DRI2_FLUSH_CONTEXT, __DRI2_THROTTLE_SWAPBUFFER);
  EXPECT_EQ(gSeen.flushes, 1);
  bindContext(dw);
  // This form takes no context and uses the one the drawable recorded last, which is why it did
  // nothing at the start of the test.
  __driFlushDrawable(dw);
  EXPECT_EQ(gSeen.flushes, 2);

  // A drawable that resolves internally is copied and then exchanged on a
  // swap, but not on a flush for another reason.
  GLDrawable* d = __driGLDrawable(dw);
  d->internalResolve = 1;
  d->hw.hwCopyFront = countCopyFront;
  d->hw.hwExchangeColour = countExchange;
  __driFlushDrawable(dw);
  EXPECT_EQ(gSeen.copyFront, 1);
  EXPECT_EQ(gSeen.exchange, 1);
  // The reason given is a front flush, so the contents are copied again but the colour buffers are
  // not exchanged.
  __driFlushWithFlags(&ctx_, dw, __DRI2_FLUSH_DRAWABLE, __DRI2_THROTTLE_FLUSHFRONT);
  EXPECT_EQ(gSeen.copyFront, 2);
  EXPECT_EQ(gSeen.exchange, 1);
  // Two flushes came before the internal resolve was switched on, and the two drawable flushes
  // after it add one each.
  EXPECT_EQ(gSeen.flushes, 4);
}

TEST_F(Drawables, TextureFromDrawable) {
  screen_.imageLoader = &imageLoader_;
  struct Case {
    int format;
    uint32_t glFormat;
  } cases[] = {{__DRI_TEXTURE_FORMAT_RGB, 0x80E0}, {__DRI_TEXTURE_FORMAT_RGBA, 0x80E1},
               {0x1908, 0x1908}};
  for (const Case& c : cases) {
    DriDrawable* dw = make(rgbConfig(8, 8, true));
    __driSetTexBuffer2(&ctx_, 0x0DE1, c.format, dw);
    GLDrawable* d = __driGLDrawable(dw);
    ASSERT_NE(d->texBufferRecord, nullptr);
    EXPECT_EQ(d->texBufferRecord->glFormat, c.glFormat) << c.format;
    EXPECT_EQ(d->texBufferRecord->bound, 1);
    EXPECT_EQ(d->texBufferRecord->target, 0x0DE1u);
    // Creation left kind 0 and window flag 1; use as a texture source turns both round.
    EXPECT_EQ(d->kind, 1);
    EXPECT_EQ(d->windowFlag, 0);
    EXPECT_EQ(dw->lastContext, &ctx_);
    EXPECT_EQ(gSeen.lastMask, 3u);  // a bound texture needs the front buffer too
  }
  EXPECT_EQ(gSeen.bindTex, 3);
  // The older entry point takes no format and behaves like the RGBA one. This drawable was bound
  // as RGB in the loop, so the value changes from 0x80E0 to 0x80E1.
  __driSetTexBuffer(&ctx_, 0x0DE1, drawables_[0]);
  EXPECT_EQ(__driGLDrawable(drawables_[0])->texBufferRecord->glFormat, 0x80E1u);
  __driReleaseTexBuffer(&ctx_, 0x0DE1, drawables_[0]);
  EXPECT_EQ(gSeen.releaseTex, 1);
  // The three binds in the loop, the rebind and the release together cause just one flush.
  EXPECT_EQ(gSeen.flushes, 1);
}

TEST_F(Drawables, FrontBufferFlushReachesTheLoaderOnlyForFrontRendering) {
  screen_.dri2Loader = &dri2Loader_;
  DriDrawable* dw = make(rgbConfig(8, 8, false));
  // The flush starts from the GL context and finds its drawable through the DRI context, where
  // drawDrawable is still null.
  __driFlushFrontBuffer(gc_);  // no draw drawable
  ctx_.drawDrawable = dw;
  __driFlushFrontBuffer(gc_);  // not rendering to the front
  EXPECT_EQ(gSeen.frontFlushes, 0);
  gc_->contextFlags = kGLFlagFrontRendering;
  __driFlushFrontBuffer(gc_);
  EXPECT_EQ(gSeen.frontFlushes, 1);
  // The whole flag word is compared, so a guard bit left set after the flush would show up here.
  EXPECT_EQ(gc_->contextFlags, kGLFlagFrontRendering);  // the guard is cleared again
  screen_.imageLoader = &imageLoader_;  // preferred when present
  __driFlushFrontBuffer(gc_);
  // Both loaders are attached now and share one counter, so a total of 2 means that one of them
  // was called and not both.
  EXPECT_EQ(gSeen.frontFlushes, 2);
}

}  // namespace
