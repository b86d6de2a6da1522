// Hardware contexts of real GL contexts on the kernel-interface stand-in:
// what creation lays out, the application flags and the compile options they
// mask, the hardware-context buffer serials, binding to thread-slot command
// managers (also across two threads and with kernel-context creation
// failing), the buffer preamble in a submission, and creation failing
// cleanly when the hardware context cannot be allocated.
#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "driver/context.h"
#include "driver/hwcontext.h"
#include "fe/rtl_switch.h"
#include "hwlayer/views.h"
#include "driver/hwctx_cm.h"
#include "platform/appprofile.h"
#include "screen_test_support.h"

namespace {

using qmscreen::ScreenEnv;

size_t gFailSize = 0;
// Fails on the element size alone, so setting gFailSize to sizeof(HwContext) hits that record and
// lets allocations of other sizes through. At 0, requests with a nonzero element size go to calloc
// as usual.
void* sizeFailingCalloc(void*, size_t n, size_t size) {
  return size == gFailSize ? nullptr : calloc(n, size);
}

class HwContextTest : public ScreenEnv {
 protected:
  void SetUp() override {
    ScreenEnv::SetUp();
    __driFillImports(&__driImports);
    memset(&table_, 0, sizeof table_);
    table_.creatorPid = getpid();
    table_.fd = fd_;
  }
  void TearDown() override {
    // Contexts are destroyed before the device they were created on, and the device before the
    // base fixture takes down its surroundings.
    for (GLContext* gc : contexts_) __glDestroyContext(gc);
    __glQ7DestroyDevice(&table_.device);
    __driFillImports(&__driImports);
    ScreenEnv::TearDown();
  }

  DeviceRecord* device(uint8_t family = 2) {
    // The adapter answers are set before creation, because the device reads its chip from them:
    // family 4, for example, yields chip id 23.
    setAdapter(family, 256u << 20);
    EXPECT_EQ(__glQ7CreateDevice(&table_), 1u);
    return table_.device;
  }

  GLContext* context(DeviceRecord* dev, uint32_t apiKind = kGLApiDesktop) {
    // Works on a copy, so the device and API kind of one context do not leak into the global
    // imports.
    GLImports imports = __driImports;
    imports.device = dev;
    imports.driContext = &driContext_;
    imports.apiKind = apiKind;
    GLContext* gc = __glCreateContext(&imports, nullptr);
    // TearDown destroys what is listed here. A test that destroys a context itself must also
    // remove it from the list, or it would be destroyed twice.
    if (gc) contexts_.push_back(gc);
    return gc;
  }

  static uint32_t makeCurrent(GLContext* gc, int32_t slot) {
    // The slot is set before the hook runs because the hook uses it to pick the entry of
    // slotManagers to bind to.
    gc->threadSlot = slot;
    return __glQ7ExcMakeCurrent(gc);
  }
  static void loseCurrent(GLContext* gc) {
    // The slot still has to be valid during this call, so it is reset to -1 afterwards. The 0 asks
    // for no refresh of the render targets.
    EXPECT_EQ(__glQ7ExcLoseCurrent(gc, 0), 1u);
    gc->threadSlot = -1;
  }

  ScreenThreadTable table_;
  DriContext driContext_ = {};
  std::vector<GLContext*> contexts_;
};

TEST_F(HwContextTest, CreationLaysOutTheHardwareContext) {
  DeviceRecord* dev = device();
  ASSERT_NE(dev, nullptr);
  GLContext* gc = context(dev);
  ASSERT_NE(gc, nullptr);
  HwContext* hwc = __glQ7ExcHwContext(gc);
  ASSERT_NE(hwc, nullptr);
  AdapterRecord* ad = dev->adapter;

  EXPECT_EQ(hwc->head.deviceLink, dev);
  // Before its first bind a context borrows the adapter's screen manager. The manager's owner
  // remains the screen state, as checked two lines down.
  EXPECT_EQ(hwc->head.commandManager, ad->screenManager);
  EXPECT_EQ(hwc->head.device.commandManager, ad->screenManager);
  EXPECT_EQ(ad->screenManager->owner, reinterpret_cast<HwContext*>(&ad->screenState));
  EXPECT_EQ(hwc->head.patchSlots[0].entryCount, CilRelocationTypeTable[95]);
  EXPECT_NE(hwc->head.patchSlots[0].entries, nullptr);
  ASSERT_NE(hwc->head.appFlags, nullptr);
  EXPECT_EQ(hwc->head.appFlags->appRecord, hwc->head.device.appRecord);
  EXPECT_EQ(hwc->head.contextBuffer.allocation, nullptr);  // made at the first make-current
  EXPECT_EQ(hwc->head.firstBind, 0);
  EXPECT_EQ(hwc->groupWord, 15u);
  for (float f : hwc->emitterHalf) EXPECT_EQ(f, 0.5f);
  EXPECT_EQ(hwc->emitterOne, 1.0f);
  EXPECT_EQ(hwc->constant32, 10u);
  EXPECT_EQ(hwc->drawBookkeeping[0], -1);
  EXPECT_EQ(hwc->drawBookkeeping[2], -1);
  EXPECT_EQ(hwc->drawBookkeeping[3], 0);
  EXPECT_EQ(hwc->imageBytes[0], 1);
  EXPECT_EQ(hwc->imageInUse, &hwc->imageA);
  EXPECT_EQ(gc->limits.renderer, std::string(kRendererVelk));

  // Both register images must start out identical. The full list of nonzero positions is compared,
  // so a stray word fails the test just as a missing one does.
  for (const HwRegisterImage* image : {&hwc->imageA, &hwc->imageB}) {
    EXPECT_EQ(image->commandLength, 86u);
    std::vector<uint32_t> nonZero;
    for (uint32_t i = 0; i < 86; ++i)
      if (image->command[i]) nonZero.push_back(i);
    EXPECT_EQ(nonZero, (std::vector<uint32_t>{0, 1, 2, 6, 8, 9, 14, 19}));
    EXPECT_EQ(image->command[0], 0x31003C00u);
    EXPECT_EQ(image->command[19], 0x303F4C00u);
  }
  // Tests the boundary of the marked range: entries 0 and 47 carry 0x80000000, and 48 is the first
  // without it.
  EXPECT_EQ(hwc->streams[0].words[0], 0x80000000u);
  EXPECT_EQ(hwc->streams[47].words[0], 0x80000000u);
  EXPECT_EQ(hwc->streams[48].words[0], 0u);

  EXPECT_EQ(hwc->templates[0].header, 0x31000C08u);
  EXPECT_EQ(hwc->templates[1].data, 64u);
  EXPECT_EQ(hwc->templates[1].flags & 0x40, 0x40);
  EXPECT_EQ(hwc->templates[2].data, 8u);
  EXPECT_EQ(hwc->templates[3].flags & 0x08, 0x08);

  float one;
  // Byte offset 28 is the eighth 32-bit word. It is copied out because cpuCopy is a byte buffer
  // and not an array of floats.
  memcpy(&one, hwc->stateBuffersA[0].cpuCopy + 28, 4);
  EXPECT_EQ(one, 1.0f);
  EXPECT_EQ(hwc->stateBuffersA[1].cpuCopy[28] & 1, 1);
  EXPECT_EQ(hwc->stateBuffersA[2].length, 36u);
  EXPECT_EQ(hwc->stateBufferA3Copy[0], 0x28);
  // The bytes from low to high are 0x28, 0x04, 0x00 and 0x04, so the word is 0x04000428 and its
  // lowest byte matches the copy checked above.
  EXPECT_EQ(hwc->stateBufferA3Word, 0x28u | 0x04u << 8 | 0x04u << 24);
  EXPECT_EQ(hwc->stateBuffersB[0].cpuCopy[0], 1);
  EXPECT_EQ(hwc->stages[0].programType, kProgramTypeVertex);
  EXPECT_EQ(hwc->stages[2].programType, kProgramTypePixel);
  // The stage points to the scratch record and that points to the compile host, both inside the
  // same HwContext. A bytewise copy of the record would still refer to the old one.
  EXPECT_EQ(hwc->stages[1].scratch, &hwc->compileScratch);
  EXPECT_EQ(hwc->compileScratch.host, &hwc->compileHost);
  EXPECT_EQ(hwc->compileHost.hostWord, 10u);
  EXPECT_EQ(hwc->compileHost.deviceKind, 0x40000u);
  EXPECT_NE(hwc->samplerCache, nullptr);
  EXPECT_NE(hwc->stateObjectCache, nullptr);
}

TEST_F(HwContextTest, RendererFollowsTheChip) {
  // Family 4 stands against the default family 2, whose renderer string is kRendererVelk in the
  // creation test. The chip id is asserted first, so a wrong adapter setup is not mistaken for a
  // wrong string.
  DeviceRecord* dev = device(4);  // chip id 23
  ASSERT_NE(dev, nullptr);
  ASSERT_EQ(dev->adapter->chipId, 23u);
  GLContext* gc = context(dev, kGLApiES2);
  ASSERT_NE(gc, nullptr);
  EXPECT_STREQ(gc->limits.renderer, kRendererOrvan);
}

TEST_F(HwContextTest, ApplicationFlagsAndTheCompileOptionsTheyMask) {
  // Several ids can share a bit, and one id can have several: 122 gives 0x40002000002, which is
  // bits 1, 25 and 42. Ids 0 and 72 give no flags.
  const struct {
    uint32_t id;
    uint64_t flags;
  } rows[] = {{69, 1ull << 39},  {85, 1ull << 39},  {86, 1ull << 39},  {70, 1ull << 37},
              {71, 1ull << 36},  {81, 1ull << 38},  {110, 1ull << 38}, {111, 1ull << 38},
              {90, 0x20},        {93, 1ull << 40},  {101, 1ull << 43}, {103, 1ull << 43},
              {107, 2},          {122, 0x40002000002ull}, {129, 1ull << 45}, {0, 0}, {72, 0}};
  for (const auto& r : rows) EXPECT_EQ(__glQ7ExcAppFlagWord(r.id), r.flags) << r.id;

  DeviceRecord* dev = device();
  ASSERT_NE(dev, nullptr);
  GLContext* gc = context(dev);
  ASSERT_NE(gc, nullptr);
  HwContext* hwc = __glQ7ExcHwContext(gc);
  HwDevice& hd = hwc->head.device;
  ASSERT_NE(hd.appRecord, nullptr);

  const uint64_t all = ~0ull;
  const struct {
    uint32_t id;
    uint64_t options;
  } masks[] = {{72, all},
               {71, kScHostOptionMask},
               {70, kScHostOptionMask},
               {69, all & ~(1ull << 36)}};
  // With every option bit set at the start, whatever the flags mask away shows up as a cleared
  // bit.
  hd.options.compilerOptions = all;
  for (const auto& m : masks) {
    hd.appRecord->applicationId = m.id;
    // Rebuilds the flag word from the id just stored. The option word is derived from those flags
    // when the compile host is set up, so the old host is then freed and a new one made.
    __glQ7ExcInitChipCaps(&hwc->head);
    // Bit 39 alone does not mask; with bit 36 or 37 it also clears bit 36.
    if (m.id == 69) hwc->head.appFlags->flagWord |= 1ull << 37;
    __glQ7ExcFreeCompileHost(gc, hwc);
    ASSERT_EQ(__glQ7ExcInitCompileHost(gc, hwc), 1u);
    // Id 69 has bit 39 and was given bit 37 as well, so it gets the mask and also loses bit 36. Id
    // 70 has bit 37 alone and gets the plain mask.
    const uint64_t expected = m.id == 69 ? (kScHostOptionMask & ~(1ull << 36)) : m.options;
    EXPECT_EQ(hwc->compileHost.optionWord, expected) << m.id;
  }
  // Written directly, without another __glQ7ExcInitChipCaps, which would derive the word from the
  // id again. Bit 39 by itself leaves all options in place.
  hwc->head.appFlags->flagWord = 1ull << 39;
  __glQ7ExcFreeCompileHost(gc, hwc);
  ASSERT_EQ(__glQ7ExcInitCompileHost(gc, hwc), 1u);
  EXPECT_EQ(hwc->compileHost.optionWord, all);

  // The switch is global. It is set to 1 so that the change to 0 made for id 122 is visible, and
  // set to 1 again at the end for the tests that follow.
  __glslCodeGenSwitch = 1;
  hd.appRecord->applicationId = 122;
  __glQ7ExcInitChipCaps(&hwc->head);
  EXPECT_EQ(__glslCodeGenSwitch, 0u);
  __glslCodeGenSwitch = 1;
}

TEST_F(HwContextTest, BuffersTakeSerialsInOrderAndAreRegisteredOnce) {
  DeviceRecord* dev = device();
  ASSERT_NE(dev, nullptr);
  // Creating the device registers one buffer, the screen's own, so later counts build on it.
  // Creating the two contexts adds none.
  const int screenBuffers = qmStandinHwCtxBufCount();
  EXPECT_EQ(screenBuffers, 1);
  EXPECT_NE(dev->adapter->screenState.contextBuffer.allocation, nullptr);
  GLContext* a = context(dev);
  GLContext* b = context(dev);
  ASSERT_TRUE(a && b);
  // Peeking does not use up a serial: this same number goes to the next context that is bound for
  // the first time.
  const uint32_t next = __glQ7ExcPeekHwContextBufferSerial();
  EXPECT_EQ(dev->adapter->screenState.contextBufferSerial + 1, next);

  // The second context is bound first on purpose. Serials follow the order of first binds and not
  // of creation: if next were 2, b would get 2 and a would get 3.
  ASSERT_EQ(makeCurrent(b, 0), 1u);
  loseCurrent(b);
  ASSERT_EQ(makeCurrent(a, 0), 1u);
  loseCurrent(a);
  EXPECT_EQ(__glQ7ExcHwContext(b)->head.contextBufferSerial, next);
  EXPECT_EQ(__glQ7ExcHwContext(a)->head.contextBufferSerial, next + 1);
  EXPECT_EQ(qmStandinHwCtxBufCount(), screenBuffers + 2);

  ASSERT_EQ(makeCurrent(a, 1), 1u);  // not the first bind: no new buffer
  loseCurrent(a);
  EXPECT_EQ(qmStandinHwCtxBufCount(), screenBuffers + 2);
  EXPECT_EQ(__glQ7ExcPeekHwContextBufferSerial(), next + 2);

  const int objects = qmStandinObjectCount();
  __glDestroyContext(a);
  // Context a was created first and is therefore the first entry. Removing it leaves b for
  // TearDown to destroy.
  contexts_.erase(contexts_.begin());
  EXPECT_EQ(qmStandinHwCtxBufCount(), screenBuffers + 1);
  EXPECT_LT(qmStandinObjectCount(), objects);
}

TEST_F(HwContextTest, MakeCurrentAttachesToTheSlotManagerAndLoseCurrentDetaches) {
  DeviceRecord* dev = device();
  ASSERT_NE(dev, nullptr);
  AdapterRecord* ad = dev->adapter;
  GLContext* gc = context(dev);
  ASSERT_NE(gc, nullptr);
  HwContext* hwc = __glQ7ExcHwContext(gc);

  ASSERT_EQ(makeCurrent(gc, 3), 1u);
  // The slot's manager is made on the first bind to that slot. Its id is handed out separately:
  // slot 3 gets id 1, and slot 7 below gets id 2.
  CommandManager* first = ad->slotManagers[3];
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->id, 1u);
  EXPECT_EQ(hwc->head.commandManager, first);
  EXPECT_EQ(hwc->head.device.commandManager, first);
  EXPECT_EQ(first->owner, hwc);
  EXPECT_EQ(first->bound, 1u);
  // The manager's engine borrows the patch slot of the bound context, so unbinding has to clear
  // this pointer, as checked further down.
  EXPECT_EQ(first->engines[0].patchLookup, &hwc->head.patchSlots[0]);
  EXPECT_EQ(hwc->head.firstBind, 1);
  EXPECT_EQ(hwc->renderTargetDirty & kHwRenderTargetDirtyBind, kHwRenderTargetDirtyBind);
  EXPECT_NE(gc->contextFlags & kGLFlagNoDrawBuffers, 0u);  // no drawable buffers

  HwResourceView view = {};
  __glQ7ExcSetColorTarget(hwc, &view, 0);  // lose-current without refresh keeps the targets
  loseCurrent(gc);
  EXPECT_EQ(hwc->targets.colour[0], &view);
  EXPECT_EQ(first->owner, nullptr);
  EXPECT_EQ(first->bound, 0u);
  EXPECT_EQ(first->engines[0].patchLookup, nullptr);
  // With no owner left, the manager's kernel word falls back to the one belonging to the device.
  EXPECT_EQ(first->kernelDeviceWord, dev->kernel.kernelDeviceId);
  EXPECT_EQ(hwc->head.commandManager, ad->screenManager);

  ASSERT_EQ(makeCurrent(gc, 7), 1u);
  ASSERT_NE(ad->slotManagers[7], nullptr);
  EXPECT_EQ(ad->slotManagers[7]->id, 2u);
  EXPECT_EQ(hwc->head.commandManager, ad->slotManagers[7]);
  EXPECT_EQ(ad->slotManagers[3], first);  // both managers stay
  gc->threadSlot = 7;
  // Calls the hook directly because the helper passes 0. The refresh requested by 1 drops the
  // colour target, and with it the pointer to the local view.
  EXPECT_EQ(__glQ7ExcLoseCurrent(gc, 1), 1u);
  gc->threadSlot = -1;
  EXPECT_EQ(hwc->targets.colour[0], nullptr);  // refreshed to no targets
  EXPECT_EQ(hwc->targets.colourEnableMask, 0u);
}

TEST_F(HwContextTest, KernelContextFailureFailsMakeCurrentAndFreesTheSlot) {
  DeviceRecord* dev = device();
  ASSERT_NE(dev, nullptr);
  AdapterRecord* ad = dev->adapter;
  GLContext* gc = context(dev);
  ASSERT_NE(gc, nullptr);
  HwContext* hwc = __glQ7ExcHwContext(gc);
  const int kernelContexts = qmStandinContextCount();

  // Makes just the next kernel-context creation fail, so the second try further down succeeds
  // without any reset.
  qmStandinFailNext("qmCreateContext", 1);
  EXPECT_EQ(makeCurrent(gc, 4), 0u);
  // The failed bind has to undo its work: the slot is empty, id 1 is free again and the context is
  // back on the screen manager.
  EXPECT_EQ(ad->slotManagers[4], nullptr);
  EXPECT_EQ(ad->idInUse[1], 0u);
  EXPECT_EQ(hwc->head.commandManager, ad->screenManager);
  // Staying at 0 means the next attempt still counts as the first bind and completes the setup
  // that goes with it.
  EXPECT_EQ(hwc->head.firstBind, 0);
  EXPECT_EQ(qmStandinContextCount(), kernelContexts);
  const int buffers = qmStandinHwCtxBufCount();

  ASSERT_EQ(makeCurrent(gc, 4), 1u);  // the context is still usable
  ASSERT_NE(ad->slotManagers[4], nullptr);
  // Getting id 1 again proves that the failed attempt did not use it up.
  EXPECT_EQ(ad->slotManagers[4]->id, 1u);
  EXPECT_EQ(hwc->head.firstBind, 1);
  EXPECT_EQ(qmStandinHwCtxBufCount(), buffers);  // the first try's buffer is kept
  loseCurrent(gc);
}

TEST_F(HwContextTest, ContextsCurrentOnTwoThreadsGetTheirOwnManagersAndSubmit) {
  DeviceRecord* dev = device();
  ASSERT_NE(dev, nullptr);
  AdapterRecord* ad = dev->adapter;
  GLContext* gcs[2] = {context(dev), context(dev)};
  ASSERT_TRUE(gcs[0] && gcs[1]);

  uint32_t results[2] = {};
  uint32_t flushes[2] = {};
  // Runs on both threads. Each writes just its own entry of the result arrays, so no lock is
  // needed, and the checks wait until both threads are joined.
  auto run = [&](int t) {
    results[t] = makeCurrent(gcs[t], 10 + t);
    if (!results[t]) return;
    CommandManager* cm = __glQ7ExcHwContext(gcs[t])->head.commandManager;
    uint32_t* p = nullptr;
    CmCommandRequest begin{0, 2, 0, 0, &p, 0};
    if (cmBeginCommand(cm, &begin) != 0) return;
    // Thread 0 writes 0x6C020001 and thread 1 writes 0x6C020002, which lets the loop below tell
    // whose submission it is looking at.
    p[0] = 0x6C020001u + uint32_t(t);
    p[1] = 0;
    CmCommandRequest end{0, 2, 0, 0, nullptr, 0};
    cmEndCommand(cm, &end);
    flushes[t] = cmFlush(cm, 0) == 0 ? 1 : 0;
  };
  std::thread t0(run, 0), t1(run, 1);
  t0.join();
  t1.join();
  ASSERT_EQ(results[0], 1u);
  ASSERT_EQ(results[1], 1u);
  EXPECT_EQ(flushes[0] + flushes[1], 2u);
  CommandManager* m0 = ad->slotManagers[10];
  CommandManager* m1 = ad->slotManagers[11];
  ASSERT_TRUE(m0 && m1);
  // Which thread gets the lower id depends on timing, so the ids are merely required to differ.
  EXPECT_NE(m0->id, m1->id);
  EXPECT_EQ(m0->owner, __glQ7ExcHwContext(gcs[0]));
  EXPECT_EQ(m1->owner, __glQ7ExcHwContext(gcs[1]));

  // The default textures' uploads at each first bind go out on their own;
  // then one submission per thread carries its marker.
  int markers = 0;
  for (int i = 0; i < qmStandinSubmissionCount(); ++i) {
    QmStandinSubmission s{};
    ASSERT_EQ(qmStandinGetSubmission(i, &s), 1);
    EXPECT_EQ(s.reason, uint32_t(QM_STANDIN_ACCEPTED));
    ASSERT_GE(s.dwordCount, 6u);
    // Submissions begin with a preamble. Dwords 0 and 2 are fixed, and dword 1 is the serial of
    // the context's buffer, compared below once the owner is known.
    EXPECT_EQ(s.dwords[0], 0x90885333u);
    EXPECT_EQ(s.dwords[2], 0x10032009u);
    const uint32_t* end = s.dwords + s.dwordCount;
    // The search starts behind the first four dwords, so nothing in the preamble can be taken for
    // a marker.
    const bool first = std::find(s.dwords + 4, end, 0x6C020001u) != end;
    const bool second = std::find(s.dwords + 4, end, 0x6C020002u) != end;
    // Finding both markers together would mean that the two threads had written into one command
    // buffer.
    ASSERT_FALSE(first && second) << "submission " << i;
    if (!first && !second) continue;
    ++markers;
    const int t = first ? 0 : 1;
    const HwContext* hwc = __glQ7ExcHwContext(gcs[t]);
    EXPECT_EQ(s.dwords[1], hwc->head.contextBufferSerial);
    EXPECT_EQ(s.contextId, ad->slotManagers[10 + t]->engines[0].kernelContext);
    bool hasBuffer = false;
    // The context's buffer must be among the submission's allocations. An entry may name it by its
    // list handle or by its kernel handle, so either one counts.
    for (uint32_t k = 0; k < s.allocationCount; ++k)
      hasBuffer |= s.allocations[k].handle == hwc->head.contextBuffer.allocation->listHandle ||
                   s.allocations[k].handle == hwc->head.contextBuffer.allocation->kernelHandle;
    EXPECT_TRUE(hasBuffer) << "submission " << i;
  }
  EXPECT_EQ(markers, 2);
  for (GLContext* gc : gcs) {
    // Unbinding happens on the main thread, which works because the hook goes by the slot stored
    // in the context.
    gc->threadSlot = gc == gcs[0] ? 10 : 11;
    loseCurrent(gc);
  }
}

TEST_F(HwContextTest, HookAnswersAndEndsBuffers) {
  DeviceRecord* dev = device();
  ASSERT_NE(dev, nullptr);
  CmBufferRequest query{kCmBufferQuery, 0, nullptr, 0};
  // The query needs no manager. It answers with the same table value that creation stores as the
  // entry count of the first patch slot.
  EXPECT_EQ(__glQ7ExcCommandBufferHook(nullptr, &query), 1u);
  EXPECT_EQ(query.dwordCount, CilRelocationTypeTable[95]);
  uint32_t small[3] = {};
  // Three dwords are too few for the opening words. The hook still returns 1, but it reports 0
  // dwords written and leaves the buffer untouched.
  CmBufferRequest tooSmall{kCmBufferOpen, 3, small, 0};
  EXPECT_EQ(__glQ7ExcCommandBufferHook(dev->adapter->screenManager, &tooSmall), 1u);
  EXPECT_EQ(tooSmall.dwordCount, 0u);
  EXPECT_EQ(small[0], 0u);
  CmBufferRequest close{kCmBufferClose, 100, small, 0};
  // Closing adds nothing: the count comes back as 0 although 100 was passed in.
  EXPECT_EQ(__glQ7ExcCommandBufferHook(dev->adapter->screenManager, &close), 1u);
  EXPECT_EQ(close.dwordCount, 0u);
  EXPECT_EQ(__glQ7ExcCommandBufferHook(nullptr, nullptr), 1u);
}

TEST_F(HwContextTest, AFailedHardwareContextAllocationFailsCreationCleanly) {
  DeviceRecord* dev = device();
  ASSERT_NE(dev, nullptr);
  GLImports imports = __driImports;
  imports.device = dev;
  imports.driContext = &driContext_;
  imports.calloc = sizeFailingCalloc;
  gFailSize = sizeof(HwContext);
  const int objects = qmStandinObjectCount();
  // Created directly and not through context(), since that helper would take the normal allocator
  // from the global imports.
  EXPECT_EQ(__glCreateContext(&imports, nullptr), nullptr);
  EXPECT_EQ(qmStandinObjectCount(), objects);
  gFailSize = 0;
  GLContext* gc = context(dev);  // the next creation works
  ASSERT_NE(gc, nullptr);
  EXPECT_NE(__glQ7ExcHwContext(gc), nullptr);
}

}  // namespace

namespace {

// Creation that fails at any video-memory allocation (the stage memory's
// among them) gives back everything it had made.
TEST_F(HwContextTest, CreationFailingAtEachAllocationLeavesNothing) {
  DeviceRecord* dev = device();
  ASSERT_NE(dev, nullptr);
  const int objects = qmStandinObjectCount();
  const int before = qmStandinCallCount("qm_bo_create_resource");
  // A first, undisturbed creation counts the allocations, so the loop adapts when creation starts
  // to need more or fewer of them.
  GLContext* gc = context(dev);
  ASSERT_NE(gc, nullptr);
  const int allocations = qmStandinCallCount("qm_bo_create_resource") - before;
  __glDestroyContext(gc);
  contexts_.clear();
  // Confirms that a successful create and destroy returns to the starting count. Without that, the
  // comparisons in the loop would prove nothing.
  ASSERT_EQ(qmStandinObjectCount(), objects);
  for (int k = 0; k < allocations; ++k) {
    // Lets k calls through and fails the one after them, so k from 0 to allocations - 1 hits each
    // allocation of the first run once.
    qmStandinFailAfter("qm_bo_create_resource", k, 1);
    GLContext* failed = context(dev);
    // A count of 0 cancels a failure that was not used up, so it cannot strike in the next round.
    qmStandinFailNext("qm_bo_create_resource", 0);
    // Creation may survive a failed allocation. Such a context is destroyed normally, and the
    // object count must then match as well.
    if (failed) {
      __glDestroyContext(failed);
      contexts_.clear();
    }
    EXPECT_EQ(qmStandinObjectCount(), objects) << "failure at allocation " << k;
  }
}

}  // namespace

namespace {

// The state rule caches of a new hardware context take the kernel's rows; a
// row count that is not a table leaves the context working on zero rows.
TEST_F(HwContextTest, CreationSetsUpTheStateRuleCaches) {
  DeviceRecord* dev = device();
  ASSERT_NE(dev, nullptr);
  struct Case {
    uint32_t countA, countB, rowsA, rowsB;
  };
  // The second case gives 0xFFFFFFFF as the first count, which must be treated as no rows, while
  // the other table still loads its 4.
  const Case cases[] = {{5, 6, 5, 6}, {0xFFFFFFFF, 4, 0, 4}};
  for (const Case& c : cases) {
    std::vector<CilStateRule> rows(6);
    // Row i carries 0xE0 + i, so a value found later in a block tells which row it came from.
    for (uint32_t i = 0; i < rows.size(); ++i) rows[i].word = 0xE0 + i;
    // The answers are set before the context is created, because creation is when the counts and
    // rows are fetched.
    qmStandinSetEscapeAnswer(30, &c.countA, 4);
    qmStandinSetEscapeAnswer(31, rows.data(), uint32_t(5 * sizeof(CilStateRule)));
    qmStandinSetEscapeAnswer(32, &c.countB, 4);
    qmStandinSetEscapeAnswer(33, rows.data(), uint32_t(6 * sizeof(CilStateRule)));
    GLContext* gc = context(dev);
    ASSERT_NE(gc, nullptr) << c.countA;
    HwContext* hwc = __glQ7ExcHwContext(gc);
    const HwLayerState& hw = hwc->head.device.hw;
    EXPECT_EQ(hw.ruleCountA, c.rowsA);
    EXPECT_EQ(hw.ruleCountB, c.rowsB);
    EXPECT_NE(hw.stateCacheA, nullptr);
    EXPECT_NE(hw.stateCacheB, nullptr);
    // Block 1 takes its word from row 1, which is 0xE1, or stays 0 when the first table was
    // refused. The second table has at least 4 rows in both cases, so its row 3 gives 0xE3 each
    // time.
    EXPECT_EQ(hw.fixedBlocksA[1][1], c.rowsA ? 0xE1u : 0u);
    EXPECT_EQ(hw.fixedBlocksB[3][1], 0xE3u);
    EXPECT_EQ(hw.fixedBlocksC[2][0], 0x3000401Cu);
    EXPECT_EQ(hw.stageSwitchBlocks[1][1], 0x20000000u);
    EXPECT_EQ(hw.pixelSwitchBlocks[1][4], 0x20000000u);
    EXPECT_EQ(hwc->stateCaches.keyA & 0xFF, 0x24u);
    EXPECT_EQ(hwc->stateCaches.vertexVariant.header, 0x31004010u);
    EXPECT_EQ(hwc->stateCaches.pixelVariant.value, 0xFFFFFFFFu);
    // Destroyed inside the loop so that the next case builds new caches from its own answers.
    __glDestroyContext(gc);
    contexts_.clear();
  }
}

}  // namespace
