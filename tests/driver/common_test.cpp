// The common layer against a recording driver record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "driver/dri_common.h"

namespace {

// Runs the common layer against a fake driver whose functions count calls, keep their arguments
// and refuse on request. These functions receive no test pointer, so they share the global g_fake,
// which the fixture points at its own FakeDriver in SetUp and clears in TearDown. The layer gets
// the functions through the vtable extension when a screen is created, and contexts and drawables
// are then made on that screen and destroyed before it. The config tests at the end need no
// driver: they build, join and query config lists directly.
struct FakeDriver {
  int coreVersion = 0, compatVersion = 30, es1Version = 0, es2Version = 0;
  bool refuseScreen = false;
  bool refuseContext = false;
  bool refuseDrawable = false;
  bool bindResult = true;
  int screenDestroys = 0, contextDestroys = 0, drawableDestroys = 0;
  int binds = 0, unbinds = 0;
  // These starting values differ from what the first context test expects (version 1.0, flags 0,
  // no notification), so a call that does not arrive cannot pass unnoticed.
  unsigned lastMajor = 99, lastMinor = 99;
  uint32_t lastFlags = 99;
  bool lastNotify = true;
  int lastApi = -1;
  DriverContext* lastShare = nullptr;
  DriConfig* config = nullptr;
  // The second entry stays null and ends the list. SetUp puts the fixture's single config into the
  // first.
  const DriConfig* configList[2] = {nullptr, nullptr};
};
FakeDriver* g_fake = nullptr;

const DriConfig** fakeScreenInit(DriScreen* s) {
  // Null means refusal. The version limits are then not stored, and the layer has to drop the
  // screen.
  if (g_fake->refuseScreen) return nullptr;
  s->maxGLCoreVersion = g_fake->coreVersion;
  s->maxGLCompatVersion = g_fake->compatVersion;
  s->maxGLES1Version = g_fake->es1Version;
  s->maxGLES2Version = g_fake->es2Version;
  return g_fake->configList;
}
void fakeScreenDestroy(DriScreen*) { ++g_fake->screenDestroys; }
bool fakeContextCreate(int api, const DriConfig*, DriContext* c, unsigned major, unsigned minor,
                       uint32_t flags, bool notify, unsigned*, DriverContext* share) {
  g_fake->lastApi = api;
  g_fake->lastMajor = major;
  g_fake->lastMinor = minor;
  g_fake->lastFlags = flags;
  g_fake->lastNotify = notify;
  g_fake->lastShare = share;
  // The context's own address serves as a distinct non-null handle. No DriverContext stands behind
  // it, so it may be compared but not dereferenced.
  c->driverPrivate = reinterpret_cast<DriverContext*>(c);
  // The refusal comes after the arguments are recorded and the handle is set, so a refused call
  // still leaves its trace in the fake.
  return !g_fake->refuseContext;
}
void fakeContextDestroy(DriContext*) { ++g_fake->contextDestroys; }
bool fakeDrawableCreate(DriScreen*, DriDrawable*, const DriConfig*, bool) {
  return !g_fake->refuseDrawable;
}
void fakeDrawableDestroy(DriDrawable*) { ++g_fake->drawableDestroys; }
bool fakeBind(DriContext*, DriDrawable*, DriDrawable*) {
  ++g_fake->binds;
  return g_fake->bindResult;
}
bool fakeUnbind(DriContext*) {
  ++g_fake->unbinds;
  return true;
}

// The entries are matched by position, so their order has to follow the record's. The swap entry
// is among the null ones, which a test below relies on.
const __DriverAPIRec kFakeApi = {{fakeScreenInit, fakeScreenDestroy, fakeContextCreate,
                                  fakeContextDestroy, fakeDrawableCreate, fakeDrawableDestroy,
                                  nullptr, fakeBind, fakeUnbind, nullptr, nullptr, nullptr}};
const __DRIDriverVtableExtension kFakeVtableExt = {{__DRI_DRIVER_VTABLE, 1}, &kFakeApi};

class CommonLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = &fake;
    // One depth and stencil pair, one mode, one sample count and no accumulation variant give a
    // list of exactly one config, which the tests use as configs[0].
    uint8_t depth[] = {24}, stencil[] = {8}, samples[] = {0};
    uint32_t modes[] = {0x8000};
    configs = __driCreateConfigs(7, depth, stencil, 1, modes, 1, samples, 1, false);
    ASSERT_NE(configs, nullptr);
    fake.configList[0] = configs[0];
  }
  void TearDown() override {
    __driFreeConfigs(configs);
    g_fake = nullptr;
  }
  DriScreen* createScreen() {
    // Both lists end with null and live just for this call, while the vtable extension itself is
    // static and outlasts the screen.
    const __DRIextension* drv[] = {&kFakeVtableExt.base, nullptr};
    const __DRIextension* loader[] = {nullptr};
    const DriConfig** out = nullptr;
    return __driCommonCreateScreen(0, -1, loader, drv, &out, nullptr);
  }
  FakeDriver fake;
  DriConfig** configs = nullptr;
};

TEST_F(CommonLayer, ScreenApiMaskFollowsVersions) {
  struct Case {
    int core, es1, es2;
    unsigned mask;
  } const cases[] = {
      {0, 0, 0, kDriApiMaskGL},
      {32, 11, 30,
       kDriApiMaskGL | kDriApiMaskGLCore | kDriApiMaskGLES1 | kDriApiMaskGLES2 | kDriApiMaskGLES3},
      {0, 0, 20, kDriApiMaskGL | kDriApiMaskGLES2},
      {31, 0, 30, kDriApiMaskGL | kDriApiMaskGLCore | kDriApiMaskGLES2 | kDriApiMaskGLES3},
  };
  // Versions are written as major times ten plus minor. An ES2 version of 20 gives the ES2 bit
  // alone, and 30 gives ES2 and ES3. A core version of 31 or 32 adds the core bit and 0 leaves it
  // out. The compatibility version stays 30, so the plain GL bit is in each row.
  for (const Case& c : cases) {
    fake.coreVersion = c.core;
    fake.es1Version = c.es1;
    fake.es2Version = c.es2;
    DriScreen* s = createScreen();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(__driCommonGetApiMask(s), c.mask) << c.core << " " << c.es1 << " " << c.es2;
    EXPECT_EQ(__driCoreGetExtensions(s), __driEmptyExtensions);
    __driCoreDestroyScreen(s);
  }
  EXPECT_EQ(fake.screenDestroys, 4);
}

TEST_F(CommonLayer, ScreenCreationStoresLoaderExtensionsAndDriverRecord) {
  const __DRIextension dri2Loader = {__DRI_DRI2_LOADER, 3};
  const __DRIextension imageLoader1 = {__DRI_IMAGE_LOADER, 1};
  const __DRIextension imageLoader2 = {__DRI_IMAGE_LOADER, 4};
  const __DRIextension other = {"DRI_SomethingElse", 1};
  // The list mixes known names with one the layer has no field for, which must be passed over
  // without ending the search: the image loaders come after it.
  const __DRIextension* loader[] = {&dri2Loader, &other, &imageLoader1, &imageLoader2, nullptr};
  const __DRIextension* drv[] = {&kFakeVtableExt.base, nullptr};
  const DriConfig** out = nullptr;
  int priv;
  DriScreen* s = __driCommonCreateScreen(3, -1, loader, drv, &out, &priv);
  ASSERT_NE(s, nullptr);
  // The caller receives the driver's own list, not a copy of it.
  EXPECT_EQ(out, fake.configList);
  EXPECT_EQ(s->driver, &kFakeApi.ops);
  EXPECT_EQ(s->screenNumber, 3);
  EXPECT_EQ(s->fd, -1);
  EXPECT_EQ(s->loaderPrivate, &priv);
  EXPECT_EQ(reinterpret_cast<const void*>(s->dri2Loader), &dri2Loader);
  EXPECT_EQ(reinterpret_cast<const void*>(s->imageLoader), &imageLoader2);  // last one wins
  EXPECT_EQ(s->swrastLoader, nullptr);
  // With a descriptor of -1 there is no device to ask for its version, so the field stays 0.
  EXPECT_EQ(s->drmMajor, 0);
  __driCoreDestroyScreen(s);
  __driCoreDestroyScreen(nullptr);  // nothing for null
}

TEST_F(CommonLayer, RefusedScreenIsFreedAndConfigsCleared) {
  fake.refuseScreen = true;
  const __DRIextension* drv[] = {&kFakeVtableExt.base, nullptr};
  // The pointer starts at a value that is not null, so that the check below shows the layer
  // clearing it.
  const DriConfig** out = reinterpret_cast<const DriConfig**>(0x1);
  EXPECT_EQ(__driCommonCreateScreen(0, -1, nullptr, drv, &out, nullptr), nullptr);
  EXPECT_EQ(out, nullptr);
  // The driver's destroy function is not called for a screen that its init function refused.
  EXPECT_EQ(fake.screenDestroys, 0);
}

TEST_F(CommonLayer, ContextAttributesReachTheDriver) {
  DriScreen* s = createScreen();
  ASSERT_NE(s, nullptr);
  // The 77 must be overwritten: success stores 0.
  unsigned error = 77;
  // Without attributes the driver is still given a full set of values: version 1.0, no flags and
  // no notification.
  DriContext* plain = __driCommonCreateContextAttribs(s, 2, configs[0], nullptr, 0, nullptr,
                                                      &error, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(fake.lastApi, 2);
  EXPECT_EQ(fake.lastMajor, 1u);
  EXPECT_EQ(fake.lastMinor, 0u);
  EXPECT_EQ(fake.lastFlags, 0u);
  EXPECT_FALSE(fake.lastNotify);
  EXPECT_EQ(plain->screen, s);

  // The words are key and value pairs: key 0 is the major version, 1 the minor, 2 the flags and 3
  // the notification. The count passed below is 4 pairs, not 8 words.
  const uint32_t attribs[] = {0, 3, 1, 2, 2, 5, 3, 1};
  DriContext* shared = __driCommonCreateContextAttribs(s, 3, configs[0], plain, 4, attribs,
                                                       &error, nullptr);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(fake.lastMajor, 3u);
  EXPECT_EQ(fake.lastMinor, 2u);
  EXPECT_EQ(fake.lastFlags, 5u);
  EXPECT_TRUE(fake.lastNotify);
  // The driver gets the private handle of the shared context, not the common layer's context.
  EXPECT_EQ(fake.lastShare, plain->driverPrivate);

  // The first pair is valid but key 4 is not known, so the whole request fails, with error 5.
  const uint32_t unknown[] = {0, 3, 4, 1};
  error = 0;
  EXPECT_EQ(__driCommonCreateContextAttribs(s, 0, configs[0], nullptr, 2, unknown, &error,
                                            nullptr),
            nullptr);
  EXPECT_EQ(error, 5u);

  fake.refuseContext = true;
  error = 42;
  EXPECT_EQ(__driCommonCreateContextForApi(s, 0, configs[0], nullptr, nullptr), nullptr);
  EXPECT_EQ(__driCommonCreateContextAttribs(s, 0, configs[0], nullptr, 0, nullptr, &error,
                                            nullptr),
            nullptr);
  EXPECT_EQ(error, 42u);  // the driver stores nothing on refusal

  __driCoreDestroyContext(shared);
  __driCoreDestroyContext(plain);
  __driCoreDestroyContext(nullptr);
  // The two refused creations and the null destroy are not counted, so just the two contexts that
  // were really made reach the driver's destroy function.
  EXPECT_EQ(fake.contextDestroys, 2);
  EXPECT_EQ(__driCoreCopyContext(plain, shared, ~0ul), 0);
  __driCoreDestroyScreen(s);
}

TEST_F(CommonLayer, DrawableReferencesFollowBinding) {
  DriScreen* s = createScreen();
  ASSERT_NE(s, nullptr);
  DriContext* c = __driCommonCreateContext(s, configs[0], nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  DriDrawable* a = __driCommonCreateDrawable(s, configs[0], nullptr);
  DriDrawable* b = __driCommonCreateDrawable(s, configs[0], nullptr);
  ASSERT_TRUE(a && b);
  // The single reference at creation belongs to the creator. The two stamps start apart, so a
  // first comparison of them finds a difference.
  EXPECT_EQ(a->refCount, 1);
  EXPECT_EQ(a->stamp, 1u);
  EXPECT_EQ(a->lastStamp, 0u);

  // Same draw and read: one reference.
  EXPECT_EQ(__driCoreBindContext(c, a, a), 1);
  EXPECT_EQ(a->refCount, 2);
  EXPECT_EQ(a->lastContext, c);
  EXPECT_EQ(__driCoreUnbindContext(c), 1);
  EXPECT_EQ(a->refCount, 1);
  EXPECT_EQ(c->drawDrawable, nullptr);

  // Different drawables: one each; destroying while bound keeps them alive.
  EXPECT_EQ(__driCoreBindContext(c, a, b), 1);
  EXPECT_EQ(b->refCount, 2);
  // Destroying gives up the creator's reference, so each count goes from 2 to 1. The unbind drops
  // the last one, and the driver's destroy function runs then, once for each drawable.
  __driCoreDestroyDrawable(a);
  __driCoreDestroyDrawable(b);
  EXPECT_EQ(fake.drawableDestroys, 0);
  EXPECT_EQ(__driCoreUnbindContext(c), 1);
  EXPECT_EQ(fake.drawableDestroys, 2);

  // A refused bind is reported; no drawables unbinds to true.
  fake.bindResult = false;
  EXPECT_EQ(__driCoreBindContext(c, nullptr, nullptr), 0);
  EXPECT_EQ(__driCoreUnbindContext(c), 1);
  EXPECT_EQ(__driCoreBindContext(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(__driCoreUnbindContext(nullptr), 0);

  // The swap slot is empty: a swap does nothing.
  fake.refuseDrawable = false;
  DriDrawable* d = __driCommonCreateDrawable(s, configs[0], nullptr);
  __driCoreSwapBuffers(d);
  __driCoreSwapBuffers(nullptr);
  EXPECT_EQ(__driDri2AllocateBuffer(s, 0, 32, 16, 16), nullptr);
  __driDri2ReleaseBuffer(s, nullptr);
  __driCoreDestroyDrawable(d);

  fake.refuseDrawable = true;
  EXPECT_EQ(__driCommonCreateDrawable(s, configs[0], nullptr), nullptr);
  __driCoreDestroyContext(c);
  __driCoreDestroyScreen(s);
}

TEST_F(CommonLayer, UnbindWithExhaustedDrawableKeepsIt) {
  DriScreen* s = createScreen();
  DriContext* c = __driCommonCreateContext(s, configs[0], nullptr, nullptr);
  DriDrawable* a = __driCommonCreateDrawable(s, configs[0], nullptr);
  ASSERT_TRUE(s && c && a);
  // The binding is set up by hand, because a real bind would raise the count and the case of a
  // bound drawable with count 0 would not arise.
  c->drawDrawable = a;
  a->refCount = 0;
  // The unbind reports 0 and keeps the pointer instead of taking the count below zero.
  EXPECT_EQ(__driCoreUnbindContext(c), 0);
  EXPECT_EQ(c->drawDrawable, a);
  // Restoring one reference lets the destroy end the drawable normally. The context's pointer is
  // then cleared, so that destroying the context does not meet a drawable that is gone.
  a->refCount = 1;
  __driCoreDestroyDrawable(a);
  c->drawDrawable = nullptr;
  __driCoreDestroyContext(c);
  __driCoreDestroyScreen(s);
}

TEST_F(CommonLayer, DestroyedContextIsForgottenByItsDrawables) {
  DriScreen* s = createScreen();
  DriContext* c = __driCommonCreateContext(s, configs[0], nullptr, nullptr);
  DriDrawable* a = __driCommonCreateDrawable(s, configs[0], nullptr);
  DriDrawable* b = __driCommonCreateDrawable(s, configs[0], nullptr);
  ASSERT_TRUE(s && c && a && b);
  EXPECT_EQ(__driCoreBindContext(c, a, a), 1);
  EXPECT_EQ(__driCoreUnbindContext(c), 1);
  EXPECT_EQ(a->lastContext, c);  // kept across the unbind, for a later flush
  // The drawables outlive the context here, so their lastContext has to be cleared, or a later
  // flush would follow a pointer to a destroyed context.
  __driCoreDestroyContext(c);
  EXPECT_EQ(a->lastContext, nullptr);
  __driCoreDestroyDrawable(a);
  __driCoreDestroyDrawable(b);
  // Each destroyed drawable leaves the screen's list, including b, which was never bound, so the
  // list ends empty.
  EXPECT_EQ(s->drawables, nullptr);
  __driCoreDestroyScreen(s);
}

TEST(ConfigBuilder, FormatsAndNesting) {
  uint8_t depth[] = {0, 24}, stencil[] = {0, 8}, samples[] = {0, 4};
  uint32_t modes[] = {0x8000, 0x8061};
  // Two values on each of four axes (depth with stencil, mode, samples, accumulation) give 2 * 2 *
  // 2 * 2 = 16 configs. The index is depth * 8 + mode * 4 + samples * 2 + accumulation, so c[4] is
  // the first with the second mode and c[8] the first with the second depth.
  DriConfig** c = __driCreateConfigs(24, depth, stencil, 2, modes, 2, samples, 2, true);
  ASSERT_NE(c, nullptr);
  int n = 0;
  while (c[n]) ++n;
  EXPECT_EQ(n, 16);
  // Innermost: accumulation variant, then samples, then modes, then depth.
  EXPECT_EQ(c[0]->accumBits, 0);
  EXPECT_EQ(c[0]->visualRating, 0x8000);
  EXPECT_EQ(c[1]->accumRedBits, 16);
  EXPECT_EQ(c[1]->accumAlphaBits, 16);
  // Four channels of 16 bits make 64. The list without alpha further down has three, which makes
  // 48.
  EXPECT_EQ(c[1]->accumBits, 64);
  // The accumulation variant gets another rating than the plain one. The attribute test below
  // reads it back as the slow caveat.
  EXPECT_EQ(c[1]->visualRating, 0x8001);
  EXPECT_EQ(c[2]->samples, 4);
  EXPECT_EQ(c[2]->sampleBuffers, 1);
  EXPECT_EQ(c[0]->doubleBufferMode, 0);
  EXPECT_EQ(c[4]->doubleBufferMode, 1);
  EXPECT_EQ(c[4]->swapMethod, 0x8061);
  EXPECT_EQ(c[8]->depthBits, 24);
  EXPECT_EQ(c[8]->stencilBits, 8);
  EXPECT_EQ(c[8]->haveDepthBuffer, 1);
  EXPECT_EQ(c[0]->haveDepthBuffer, 0);
  EXPECT_EQ(c[0]->redBits, 10);
  EXPECT_EQ(c[0]->alphaBits, 2);
  // Three colour channels of 10 bits and 2 bits of alpha fill 32. The masks agree: red covers bits
  // 20 to 29 and alpha bits 30 and 31.
  EXPECT_EQ(c[0]->rgbBits, 32);
  EXPECT_EQ(c[0]->redMask, 0x3ff00000u);
  EXPECT_EQ(c[0]->alphaMask, 0xc0000000u);
  EXPECT_EQ(c[0]->transparentPixel, 0x8000);
  EXPECT_EQ(c[0]->transparentIndex, -1);
  EXPECT_EQ(c[0]->bindToTextureTargets, 7);
  EXPECT_EQ(c[0]->yInverted, 1);
  __driFreeConfigs(c);

  // Without alpha the accumulation alpha stays 0.
  c = __driCreateConfigs(2, depth, stencil, 1, modes, 1, samples, 1, true);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c[1]->accumAlphaBits, 0);
  EXPECT_EQ(c[1]->accumBits, 48);
  // The mask 0x7e0 covers bits 5 to 10, so green has six bits in this format.
  EXPECT_EQ(c[0]->greenMask, 0x7e0u);
  __driFreeConfigs(c);

  // Format 5 has no layout in the builder, so the result is null even though the other arguments
  // are valid.
  EXPECT_EQ(__driCreateConfigs(5, depth, stencil, 1, modes, 1, samples, 1, false), nullptr);
}

TEST(ConfigBuilder, Concatenation) {
  uint8_t depth[] = {24}, stencil[] = {8}, samples[] = {0};
  uint32_t modes[] = {0x8000};
  DriConfig** a = __driCreateConfigs(7, depth, stencil, 1, modes, 1, samples, 1, true);
  DriConfig** b = __driCreateConfigs(8, depth, stencil, 1, modes, 1, samples, 1, false);
  // One zeroed entry is a list that holds just its terminator. Joining it, or null, with b gives
  // back b itself.
  DriConfig** empty = static_cast<DriConfig**>(calloc(1, sizeof(DriConfig*)));
  EXPECT_EQ(__driConcatConfigs(empty, b), b);
  EXPECT_EQ(__driConcatConfigs(nullptr, b), b);
  // The first configs are noted before the join, since the joined list holds the same config
  // objects and a and b are not used again.
  DriConfig* a0 = a[0];
  DriConfig* b0 = b[0];
  DriConfig** all = __driConcatConfigs(a, b);
  ASSERT_NE(all, nullptr);
  // The first list has two configs, plain and accumulation, and the second has one. The joined
  // list therefore holds a's at 0 and 1, b's at 2 and the null end at 3.
  EXPECT_EQ(all[0], a0);
  EXPECT_EQ(all[2], b0);
  EXPECT_EQ(all[3], nullptr);
  // This one call frees the configs of both lists, so a and b must not be freed as well.
  __driFreeConfigs(all);
}

TEST(ConfigAttributes, MapAndSpecialRows) {
  uint8_t depth[] = {24}, stencil[] = {8}, samples[] = {4};
  uint32_t modes[] = {0x8062};
  DriConfig** c = __driCreateConfigs(7, depth, stencil, 1, modes, 1, samples, 1, true);
  ASSERT_NE(c, nullptr);
  unsigned v = 0;
  struct Case {
    unsigned attrib, value;
  } const cases[] = {
      {__DRI_ATTRIB_BUFFER_SIZE, 32},     {__DRI_ATTRIB_RED_SIZE, 8},
      {__DRI_ATTRIB_DEPTH_SIZE, 24},      {__DRI_ATTRIB_STENCIL_SIZE, 8},
      {__DRI_ATTRIB_SAMPLES, 4},          {__DRI_ATTRIB_SAMPLE_BUFFERS, 1},
      {__DRI_ATTRIB_DOUBLE_BUFFER, 1},    {__DRI_ATTRIB_ALPHA_MASK, 0xff000000u},
      {__DRI_ATTRIB_SWAP_METHOD, 0x8062}, {__DRI_ATTRIB_RENDER_TYPE, __DRI_ATTRIB_RGBA_BIT},
      {__DRI_ATTRIB_CONFIG_CAVEAT, 0},    {__DRI_ATTRIB_TRANSPARENT_INDEX_VALUE, 0x8000},
      {__DRI_ATTRIB_YINVERTED, 1},        {__DRI_ATTRIB_FRAMEBUFFER_SRGB_CAPABLE, 0},
  };
  for (const Case& k : cases) {
    // The value is reset for each attribute, so a query that stores nothing cannot pass on the
    // result of the one before.
    v = 0xdead;
    EXPECT_EQ(__driCoreGetConfigAttrib(c[0], k.attrib, &v), 1) << k.attrib;
    EXPECT_EQ(v, k.value) << k.attrib;
  }
  // The second config is the accumulation variant, so its caveat is the slow bit, where the first
  // one's is 0.
  EXPECT_EQ(__driCoreGetConfigAttrib(c[1], __DRI_ATTRIB_CONFIG_CAVEAT, &v), 1);
  EXPECT_EQ(v, unsigned(__DRI_ATTRIB_SLOW_BIT));
  // The rating is overwritten by hand to reach the third outcome of the caveat, which the builder
  // did not give either config here.
  c[1]->visualRating = 0x800D;
  EXPECT_EQ(__driCoreGetConfigAttrib(c[1], __DRI_ATTRIB_CONFIG_CAVEAT, &v), 1);
  EXPECT_EQ(v, unsigned(__DRI_ATTRIB_NON_CONFORMANT_CONFIG));
  EXPECT_EQ(__driCoreGetConfigAttrib(c[0], 6 /* not in the map */, &v), 0);

  unsigned attrib = 0;
  // The loop counts rows until the call returns 0, so valid indices run from 0 to 41, and both 42
  // and -1 are turned down below.
  int rows = 0;
  while (__driCoreIndexConfigAttrib(c[0], rows, &attrib, &v)) ++rows;
  EXPECT_EQ(rows, 42);
  v = 0x1234;
  // The last row reports its attribute and returns 1 but leaves the value alone. Asked for by
  // attribute, the same swap method gives 0x8062 in the table above.
  EXPECT_EQ(__driCoreIndexConfigAttrib(c[0], 41, &attrib, &v), 1);
  EXPECT_EQ(attrib, unsigned(__DRI_ATTRIB_SWAP_METHOD));
  EXPECT_EQ(v, 0x1234u);  // no value written
  EXPECT_EQ(__driCoreIndexConfigAttrib(c[0], 42, &attrib, &v), 0);
  EXPECT_EQ(__driCoreIndexConfigAttrib(c[0], -1, &attrib, &v), 0);
  __driFreeConfigs(c);
}

}  // namespace
