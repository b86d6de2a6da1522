// Versions and profiles: what a core-API request records, which blocks it
// installs, and the version the context then reports; and how the DRI layer
// turns a request into a version record.
#include <GL/gl.h>

#include <cstring>

#include "api_gen/slot_numbers.h"
#include "context_test_support.h"
#include "driver/dri_driver.h"
#include "driver/screen.h"
#include "gl_gen/entries.h"

namespace {

using qmctx::ContextEnv;

// Zeroed just before each __glSetContextVersion call, so queries made while a context is being
// created do not count towards the single call expected afterwards.
int gVersionStringCalls = 0;
// Replaces the device's entry and leaves the limits record as it finds it, so the 3.2 expected
// below is not something this function supplied.
uint32_t countVersionStrings(GLContext*, GLLimits*) {
  ++gVersionStringCalls;
  return 1;
}

GLEntryPoint coreBegin() { return reinterpret_cast<GLEntryPoint>(&__glcore_Begin); }

TEST_F(ContextEnv, VersionRecordDecidesTheBlocksAndTheReportedVersion) {
  // Flag 2 asks for forward compatibility but counts only together with major 3: the 3.1 row
  // expects 1, while the 2.1 row with the same flags expects 0 and no profile block. A core
  // request gets the block without the flag.
  struct Case {
    uint32_t major, minor, flags;
    uint8_t core;
    uint8_t forwardCompatible;
    bool profileBlock;
    uint32_t depthMode;
  } cases[] = {
      {3, 1, 2, 0, 1, true, GL_RED},        // forward-compatible 3.1
      {3, 2, 0, 1, 0, true, GL_LUMINANCE},  // core 3.2
      {3, 3, 2, 1, 1, true, GL_RED},        // both blocks
      {3, 0, 0, 0, 0, false, GL_LUMINANCE},
      {2, 1, 2, 0, 0, false, GL_LUMINANCE},  // only major 3 asks for a block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " flags " << c.flags);
    GLContext* gc = create();
    ASSERT_NE(gc, nullptr);
    __glDeviceStore<kDevGetVersionStrings>(gc->deviceTable, &countVersionStrings);
    gVersionStringCalls = 0;
    // The profile number and the core byte must agree: a core row gives 1 and 1, any other row 2
    // and 0.
    ContextVersion v = {c.major, c.minor, c.flags, c.core ? 1u : 2u, 0, 0, c.core, 0};
    __glSetContextVersion(gc, &v);
    EXPECT_EQ(gc->version.forwardCompatible, c.forwardCompatible);
    EXPECT_EQ(__glIsForwardCompatible(gc), c.forwardCompatible);
    EXPECT_EQ(__glIsCoreProfile(gc), c.core);
    // The reported version does not follow the request: 2.1, 3.0 and 3.3 alike end at 3.2.
    EXPECT_EQ(gc->version.major, 3u);
    EXPECT_EQ(gc->version.minor, 2u);
    EXPECT_EQ(gVersionStringCalls, 1);
    // The template, the proxies and the units' default textures hold separate parameter records,
    // so a change of the default depth mode has to reach all three kinds; one of each is sampled
    // here.
    EXPECT_EQ(gc->textures.textureTemplate.params.depthTextureMode, c.depthMode);
    EXPECT_EQ(gc->textures.proxies[11].params.depthTextureMode, c.depthMode);
    EXPECT_EQ(gc->textures.units[3].target[1].params.depthTextureMode, c.depthMode);  // a default's copy
    if (c.profileBlock) {
      EXPECT_EQ(gc->insideBlock.slots[kSlotBegin], coreBegin());
      EXPECT_EQ(memcmp(&gc->outsideBlock, &gc->insideBlock, sizeof(GLDispatchTable)), 0);
      EXPECT_EQ(gc->dispatchOffset, GL_BLOCK_OFFSET(outsideBlock));
      EXPECT_EQ(gc->currentExecBlock, &gc->outsideBlock);
      EXPECT_EQ(gc->state.enables.coreProfileFlag, 1);
      // Slots without a core-profile entry keep the desktop image's.
      EXPECT_EQ(gc->outsideBlock.slots[kSlotGetIntegeri_v],
                __glDesktopImage.slots[kSlotGetIntegeri_v]);
    } else {
      // Without a block glBegin stays the immediate-mode body and dispatch stays at offset 0.
      EXPECT_EQ(gc->outsideBlock.slots[kSlotBegin], reinterpret_cast<GLEntryPoint>(&__glim_Begin));
      EXPECT_EQ(gc->state.enables.coreProfileFlag, 0);
      EXPECT_EQ(gc->dispatchOffset, 0u);
    }
    // A new context for the next row keeps blocks installed by this one out of its checks.
    __glDestroyContext(gc);
  }
}

TEST_F(ContextEnv, ANullVersionRecordChangesNothing) {
  GLContext* gc = create();
  ASSERT_NE(gc, nullptr);
  // A copy by value, since a call that did change the record would change it in place.
  const ContextVersion before = gc->version;
  __glSetContextVersion(gc, nullptr);
  EXPECT_EQ(memcmp(&before, &gc->version, sizeof before), 0);
  EXPECT_EQ(gc->outsideBlock.slots[kSlotBegin], reinterpret_cast<GLEntryPoint>(&__glim_Begin));
  __glDestroyContext(gc);
}

// DRI context creation on a screen without a device.
class DriVersion : public ContextEnv {
 protected:
  // The screens are zeroed first and linked afterwards; the other way round the memset would wipe
  // driverPrivate again.
  void SetUp() override {
    ContextEnv::SetUp();
    __driFillImports(&__driImports);
    memset(&screen_, 0, sizeof screen_);
    memset(&driverScreen_, 0, sizeof driverScreen_);
    screen_.driverPrivate = &driverScreen_;
  }
  // Walks both slots, whether or not a test created them or has already destroyed them, and does
  // so before the base class takes its environment down.
  void TearDown() override {
    for (DriContext& c : contexts_) __driContextDestroy(&c);
    ContextEnv::TearDown();
  }
  DriContext* context(int i) {
    contexts_[i].screen = &screen_;
    return &contexts_[i];
  }
  // Usable only after a successful creation, because a refused one leaves driverPrivate null.
  GLContext* gl(int i) { return contexts_[i].driverPrivate->glContext; }
  DriScreen screen_;
  DriverScreen driverScreen_;
  DriContext contexts_[2] = {};
};

TEST_F(DriVersion, RequestsBecomeVersionRecords) {
  struct Case {
    int api;
    unsigned major, minor;
    uint32_t profile;
    uint8_t core;
    bool versionApplied;
  } cases[] = {
      {3, 3, 1, 2, 0, true},   // core API below 3.2: compatibility profile, still applied
      {3, 3, 2, 1, 1, true},
      {3, 2, 1, 2, 0, true},
      {0, 3, 0, 2, 0, false},  // the compatibility API never applies a version
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "api " << c.api << " " << c.major << "." << c.minor);
    // 99 is a marker: a successful creation must leave the caller's error untouched.
    unsigned error = 99;
    ASSERT_TRUE(__driContextCreate(c.api, nullptr, context(0), c.major, c.minor, 0, false, &error,
                                   nullptr));
    const DriverContext* dc = contexts_[0].driverPrivate;
    EXPECT_EQ(dc->apiNumber, uint32_t(c.api));
    EXPECT_EQ(dc->version.profile, c.profile);
    EXPECT_EQ(dc->version.core, c.core);
    EXPECT_EQ(dc->version.shared, 0);
    EXPECT_EQ(gl(0)->requestedMajor, c.major);
    EXPECT_EQ(gl(0)->requestedMinor, c.minor);
    // Compares two truths: with a version applied the context reports 3.2, while the api 0 row
    // must not.
    EXPECT_EQ(gl(0)->version.major == 3 && gl(0)->version.minor == 2, c.versionApplied);
    EXPECT_EQ(gl(0)->createdByDri, 1);
    EXPECT_EQ(error, 99u);
    __driContextDestroy(context(0));
  }
}

TEST_F(DriVersion, RefusedRequestsAllocateNothingAndNameTheirError) {
  struct Case {
    int api;
    unsigned major;
    unsigned error;
  } cases[] = {{0, 4, __DRI_CTX_ERROR_BAD_VERSION}, {3, 4, __DRI_CTX_ERROR_BAD_VERSION},
               {5, 1, __DRI_CTX_ERROR_BAD_API}, {-1, 1, __DRI_CTX_ERROR_BAD_API}};
  for (const Case& c : cases) {
    unsigned error = 0;
    EXPECT_FALSE(__driContextCreate(c.api, nullptr, context(0), c.major, 0, 0, false, &error,
                                    nullptr));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(contexts_[0].driverPrivate, nullptr);
  }
}

TEST_F(DriVersion, ApiKindFollowsTheApiNumberOfEachCreation) {
  unsigned error = 0;
  ASSERT_TRUE(__driContextCreate(2, nullptr, context(0), 2, 0, 0, false, &error, nullptr));
  // Passing the first context's driverPrivate makes the two share, which shows below as shared
  // being 1 and equal textureNames, although one is ES 2 and the other desktop.
  ASSERT_TRUE(__driContextCreate(3, nullptr, context(1), 3, 2, 0, false, &error,
                                 contexts_[0].driverPrivate));
  EXPECT_EQ(gl(0)->apiKind, kGLApiES2);
  EXPECT_EQ(gl(1)->apiKind, kGLApiDesktop);
  EXPECT_EQ(gl(1)->configES, 0);
  EXPECT_EQ(contexts_[1].driverPrivate->version.shared, 1);
  EXPECT_EQ(gl(0)->textures.textureNames, gl(1)->textures.textureNames);
  // The front-buffer flush before pixel copies is the DRI layer's empty one.
  EXPECT_NE(__glDeviceGet<kDevFlushFrontBuffer>(gl(1)->deviceTable),
            kGLDeviceDefaultFn<kDevFlushFrontBuffer>);
  EXPECT_TRUE(__glDeviceHas<kDevFlushFrontBuffer>(gl(1)));
}

}  // namespace
