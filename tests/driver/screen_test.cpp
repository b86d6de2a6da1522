// Screen initialisation and destruction on the kernel-interface stand-in.
#include <sys/wait.h>

#include <cstring>
#include <vector>

#include "screen_test_support.h"

namespace {

using qmscreen::ScreenEnv;

class Screen : public ScreenEnv {};

TEST_F(Screen, OffersVersionsRecordsAndIdentity) {
  qmStandinSetQueryAnswer(QM_QUERY_DEVICE_ID, 0x3D07);
  qmStandinSetQueryAnswer(QM_QUERY_VENDOR_ID, 0x1D17);
  setAdapter(4, 512u << 20);
  const DriConfig** configs = nullptr;
  DriScreen* s = createScreen(&configs);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(configs, nullptr);

  // Versions are ten times the major number plus the minor, so 32 means 3.2 and 11 means 1.1.
  EXPECT_EQ(s->maxGLCoreVersion, 32);
  EXPECT_EQ(s->maxGLCompatVersion, 30);
  EXPECT_EQ(s->maxGLES1Version, 11);
  EXPECT_EQ(s->maxGLES2Version, 20);
  // Equality also proves that the ES 3 bit is absent, which goes with an ES 2 version of 20.
  EXPECT_EQ(s->apiMask, kDriApiMaskGL | kDriApiMaskGLCore | kDriApiMaskGLES1 | kDriApiMaskGLES2);

  struct Record {
    const char* name;
    int version;
  };
  const Record expected[] = {{"DRI_TexBuffer", 3}, {"DRI2_Flush", 4}, {"DRI_IMAGE", 17},
                             {"DRI_RENDERER_QUERY", 1}, {"DRI_CONFIG_QUERY", 1}};
  const __DRIextension** ext = __driCoreGetExtensions(s);
  size_t n = 0;
  for (; ext[n]; ++n) {
    // Stops before expected[n] is read past its end if the driver lists more records than the
    // table.
    ASSERT_LT(n, std::size(expected));
    EXPECT_STREQ(ext[n]->name, expected[n].name);
    EXPECT_EQ(ext[n]->version, expected[n].version) << expected[n].name;
  }
  // The loop alone would accept a list that ends early.
  EXPECT_EQ(n, std::size(expected));

  DriverScreen* ds = __driScreenPrivate(s);
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(ds->fd, fd_);
  EXPECT_EQ(ds->deviceId, 0x3D07u);
  EXPECT_EQ(ds->vendorId, 0x1D17u);
  EXPECT_EQ(ds->videoMemorySize, 512ull << 20);
  EXPECT_STREQ(ds->rendererName, "QM Orvan GPU");
  EXPECT_STREQ(ds->processName, "qmtest");
  EXPECT_EQ(ds->loaderBufferLayout, 1u);
  EXPECT_NE(ds->bufferManager, nullptr);
  EXPECT_NE(ds->glapiDispatch, nullptr);
  // The default drawable serves contexts bound without surfaces, so a new screen has none.
  EXPECT_EQ(ds->defaultDrawable, nullptr);
  const ScreenThreadTable& t = ds->threads;
  EXPECT_EQ(t.initialised, 1);
  EXPECT_EQ(t.creatorPid, getpid());
  EXPECT_EQ(t.fd, fd_);
  ASSERT_NE(t.device, nullptr);
  for (const ThreadSlot& slot : t.slots) {
    EXPECT_EQ(slot.index, -1);
    EXPECT_EQ(slot.thread, pthread_t(0));
  }
  // The device record was made through the kernel interface.
  EXPECT_EQ(qmStandinCallCount("qmCreateDevice"), 1);
  destroyScreen(s, configs);
}

// The 32 rows are 14 from pass 1 (four each for formats 7 and 8, six for format 2), 6 from pass 2
// and 12 from pass 3. A changed order fails as surely as a changed value.
TEST_F(Screen, ListsThirtyTwoConfigurationsInPassOrder) {
  const DriConfig** configs = nullptr;
  DriScreen* s = createScreen(&configs);
  ASSERT_NE(s, nullptr);
  struct Row {
    // accum is a total over the channels: 64 with alpha and 48 without, or 16 for each of four or
    // three.
    int rgbBits, alpha, depth, stencil, doubleBuffer, samples, accum;
  };
  // Pass 1, pass 2 (accumulation off and on), pass 3; formats 7, 8, 2 in each.
  const Row expected[] = {
      {32, 8, 0, 0, 1, 0, 0},   {32, 8, 0, 0, 0, 0, 0},   {32, 8, 24, 8, 1, 0, 0},
      {32, 8, 24, 8, 0, 0, 0},  {24, 0, 0, 0, 1, 0, 0},   {24, 0, 0, 0, 0, 0, 0},
      {24, 0, 24, 8, 1, 0, 0},  {24, 0, 24, 8, 0, 0, 0},  {16, 0, 0, 0, 1, 0, 0},
      {16, 0, 0, 0, 0, 0, 0},   {16, 0, 16, 0, 1, 0, 0},  {16, 0, 16, 0, 0, 0, 0},
      {16, 0, 24, 8, 1, 0, 0},  {16, 0, 24, 8, 0, 0, 0},
      {32, 8, 24, 8, 1, 0, 0},  {32, 8, 24, 8, 1, 0, 64}, {24, 0, 24, 8, 1, 0, 0},
      {24, 0, 24, 8, 1, 0, 48}, {16, 0, 16, 0, 1, 0, 0},  {16, 0, 16, 0, 1, 0, 48},
      {32, 8, 0, 0, 1, 4, 0},   {32, 8, 0, 0, 1, 8, 0},   {32, 8, 24, 8, 1, 4, 0},
      {32, 8, 24, 8, 1, 8, 0},  {24, 0, 0, 0, 1, 4, 0},   {24, 0, 0, 0, 1, 8, 0},
      {24, 0, 24, 8, 1, 4, 0},  {24, 0, 24, 8, 1, 8, 0},  {16, 0, 0, 0, 1, 4, 0},
      {16, 0, 0, 0, 1, 8, 0},   {16, 0, 16, 0, 1, 4, 0},  {16, 0, 16, 0, 1, 8, 0},
  };
  size_t n = 0;
  while (configs[n]) ++n;
  // Has to hold before the loop below, which uses the index of configs for the 32 rows of
  // expected.
  ASSERT_EQ(n, 32u);
  for (size_t i = 0; i < n; ++i) {
    const DriConfig* c = configs[i];
    const Row& r = expected[i];
    EXPECT_EQ(c->rgbBits, r.rgbBits) << i;
    EXPECT_EQ(c->alphaBits, r.alpha) << i;
    EXPECT_EQ(c->depthBits, r.depth) << i;
    EXPECT_EQ(c->stencilBits, r.stencil) << i;
    EXPECT_EQ(c->doubleBufferMode, r.doubleBuffer) << i;
    EXPECT_EQ(c->samples, r.samples) << i;
    EXPECT_EQ(c->accumBits, r.accum) << i;
  }
  EXPECT_EQ(configs[0]->redMask, 0xff0000u);
  EXPECT_EQ(configs[0]->alphaMask, 0xff000000u);
  destroyScreen(s, configs);
}

// Layout 0 is expected for texts that begin with Ubuntu or Kylin. The match is exact: the cut-off
// "Ubunt" and the lower-case "kylin" give 1, as do an empty and an unopenable file.
TEST_F(Screen, LoaderBufferLayoutFollowsTheIssueFile) {
  const struct {
    const char* text;  // null: the file cannot be opened
    uint32_t layout;
  } cases[] = {
      {"Ubuntu 22.04.3 LTS \\n \\l\n", 0}, {"Kylin V10\n", 0}, {"Debian GNU/Linux 12\n", 1},
      {"Ubunt", 1}, {"kylin\n", 1}, {"", 1}, {nullptr, 1},
  };
  for (const auto& c : cases) {
    if (c.text) setIssue(c.text);
    __driSetIssuePathForTest(c.text ? issue_.path() : "/nonexistent/qm-issue");
    const DriConfig** configs = nullptr;
    DriScreen* s = createScreen(&configs);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(__driScreenPrivate(s)->loaderBufferLayout, c.layout) << (c.text ? c.text : "(none)");
    destroyScreen(s, configs);
  }
}

TEST_F(Screen, ProcessNameDecidesTheES2Version) {
  const struct {
    // Built with an explicit length, because a plain literal would end at its first null byte. The
    // first case counts 20 characters, a null, 9 characters and a null, which makes 31.
    std::string cmdline;
    // The last path component of the first argument, cut at a space. Later arguments have no say,
    // so "/usr/lib/y" does not turn "app" into "y".
    const char* name;
    int es2;
  } cases[] = {
      {std::string("/usr/bin/gnome-shell\0--replace\0", 31), "gnome-shell", 30},
      {std::string("gnome-shell --mode=user\0", 24), "gnome-shell", 30},
      {std::string("gnome-shell-calendar-server\0", 28), "gnome-shell-calendar-server", 20},
      {std::string("/opt/x/bin/app\0/usr/lib/y\0", 26), "app", 20},
      {"", "Unknown", 20},
  };
  for (const auto& c : cases) {
    setCommandLine(c.cmdline);
    EXPECT_STREQ(__driGetProcessName(), c.name);
    const DriConfig** configs = nullptr;
    DriScreen* s = createScreen(&configs);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->maxGLES2Version, c.es2) << c.name;
    EXPECT_EQ((s->apiMask & kDriApiMaskGLES3) != 0, c.es2 == 30) << c.name;
    destroyScreen(s, configs);
  }
  __driSetCmdlinePathForTest("/nonexistent/qm-cmdline");
  EXPECT_STREQ(__driGetProcessName(), "Unknown");
}

TEST_F(Screen, DestroyGivesBackTheKernelSide) {
  const DriConfig** configs = nullptr;
  DriScreen* s = createScreen(&configs);
  ASSERT_NE(s, nullptr);
  // Shows that the screen did hold contexts, so the zero after its destruction means a release.
  EXPECT_GE(qmStandinContextCount(), 1);
  destroyScreen(s, configs);
  EXPECT_EQ(qmStandinContextCount(), 0);
  EXPECT_EQ(qmStandinCallCount("qmDestroyDevice"), 1);
  // The screen's own buffer manager and the device's.
  EXPECT_EQ(qmStandinCallCount("qm_bufmgr_init"), 2);
  EXPECT_EQ(qmStandinCallCount("qm_bufmgr_destroy"), 2);
}

// Every failure on the way refuses the screen and leaves nothing behind.
TEST_F(Screen, FailuresRefuseTheScreenAndReleaseWhatWasTaken) {
  for (const char* fn : {"qm_bufmgr_init", "qmCreateDevice", "qmQueryInfo", "qmCreateContext"}) {
    qmStandinReset();
    qmStandinFailNext(fn, 1);
    // A non-null start value, so that a null configs afterwards proves the failed creation wrote
    // it.
    static const DriConfig* sentinel[1] = {nullptr};
    const DriConfig** configs = sentinel;
    DriScreen* s = createScreen(&configs);
    EXPECT_EQ(s, nullptr) << fn;
    EXPECT_EQ(configs, nullptr) << fn;
    destroyScreen(s, nullptr);
    // Calls that succeeded, so that each opening has its closing.
    auto made = [fn](const char* call) {
      // The count includes the call that was made to fail, which has nothing to release, so one is
      // taken off for that function.
      return qmStandinCallCount(call) - (std::strcmp(fn, call) == 0 ? 1 : 0);
    };
    EXPECT_EQ(qmStandinContextCount(), 0) << fn;
    EXPECT_EQ(made("qm_bufmgr_init"), qmStandinCallCount("qm_bufmgr_destroy")) << fn;
    EXPECT_EQ(made("qmCreateDevice"), qmStandinCallCount("qmDestroyDevice")) << fn;
  }
}

// A child that inherited the screen frees only its own memory and the
// buffer manager; the device belongs to the parent.
TEST_F(Screen, ForkedChildLeavesTheDeviceAlone) {
  const DriConfig** configs = nullptr;
  DriScreen* s = createScreen(&configs);
  ASSERT_NE(s, nullptr);
  // The child starts with a copy of the parent's counters, so its own destroy call shows as this
  // value plus one.
  const int destroysBefore = qmStandinCallCount("qm_bufmgr_destroy");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    destroyScreen(s, configs);
    const bool ok = qmStandinCallCount("qmDestroyDevice") == 0 &&
                    qmStandinCallCount("qmDestroyContext") == 0 &&
                    qmStandinCallCount("qm_bufmgr_destroy") == destroysBefore + 1;
    // Test assertions in the child would not reach the parent, so the result travels as the exit
    // status. _exit also keeps the child from running the parent's exit handlers.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  destroyScreen(s, configs);
  // The child's calls changed only its own copy of the counters, so this one is the parent's.
  EXPECT_EQ(qmStandinCallCount("qmDestroyDevice"), 1);
}

}  // namespace
