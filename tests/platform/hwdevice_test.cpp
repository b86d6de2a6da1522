// Hardware device initialisation and release.
#include <bit>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "hwlayer/device_setup.h"
#include "hwlayer/stage_memory.h"
#include "hwlayer/stage_registers.h"
#include "platform/appprofile.h"
#include "platform/hwdevice.h"
#include "platform/mm.h"

namespace {

// Holds one zero-filled HwDevice and releases it when the test leaves its scope, even after a
// failed ASSERT. A test that has already released the device causes another release here, so
// repeated release must stay harmless.
struct DeviceBox {
  std::unique_ptr<HwDevice> d{static_cast<HwDevice*>(calloc(1, sizeof(HwDevice)))};
  ~DeviceBox() {
    // Release comes first because it works on the record that free gives back. d.release() empties
    // the unique_ptr, whose default deleter would otherwise use delete on calloc memory.
    __glQ7ReleaseHwDevice(d.get());
    free(d.release());
  }
  // Registers the hardware layer again before each initialisation, since the registration is
  // shared by the whole process and another test may have replaced it. A test that needs a
  // different layer has to fill its own request.
  uint32_t init(const void* info = nullptr) {
    cilRegisterDeviceSetup();
    HwInitRequest r{};
    r.clientKind = kHwClientOpenGL;
    r.deviceInformation = info;
    r.device = d.get();
    return __glQ7InitHwDevice(&r);
  }
};

TEST(HwDevice, InitialisesEveryGroup) {
  DeviceBox box;
  HwDevice* d = box.d.get();
  // Two values planted before the set-up tell a selective clear from none: kernelDevice has to
  // come through, while the 99 in escapeAnswer has to go.
  d->kernelDevice = reinterpret_cast<void*>(0x1234);
  d->escapeAnswer = 99;
  uint8_t info[256] = {};
  uint32_t code = 0x77;
  // The code at byte 104 of the information block must come out as word 4 of chipIdentity. memcpy
  // is used because a byte array gives no alignment promise for a 32-bit store.
  memcpy(info + 104, &code, 4);
  ASSERT_EQ(box.init(info), 0u);

  EXPECT_EQ(d->kernelDevice, reinterpret_cast<void*>(0x1234));  // survives the clear
  EXPECT_EQ(d->clientKind, kHwClientOpenGL);
  EXPECT_EQ(d->submitMode, 1u);
  EXPECT_EQ(d->escapeAnswer, 0u);  // cleared, no escape without a command manager
  const uint32_t settings[8] = {1, 1, 1, 1, 2, 2, 3, 3};
  EXPECT_EQ(memcmp(d->userSettings, settings, sizeof settings), 0);
  EXPECT_EQ(d->regOverrideMask, 0x00018408u);
  EXPECT_EQ(d->regOverrideValue, 0u);
  ASSERT_NE(d->chipIdentity, nullptr);
  EXPECT_EQ(d->chipIdentity[4], 0x77u);
  EXPECT_NE(d->appRecord, nullptr);
  EXPECT_NE(d->poolA, nullptr);
  EXPECT_NE(d->poolB, nullptr);
  EXPECT_STREQ(d->options.dumpDirectory, "/tmp/");

  // Stage records, indexed by program type - 0xFFFA.
  const CilStageRecord& vs = d->stages[0xFFFE - kHwProgramTypeFirst];
  const CilStageRecord& cs = d->stages[0];
  // vs is record 4, from 0xFFFE - 0xFFFA, and cs is record 0. Their first words differ (6 and 51),
  // yet words 6 to 17 must be identical.
  EXPECT_EQ(vs.words[0], 6u);
  EXPECT_EQ(vs.initStage, &cilVsInitStage);
  EXPECT_EQ(vs.buildShaderState, &cilVsBuildShaderState);
  EXPECT_EQ(vs.finishShaderState, &cilVsFinishShaderState);
  EXPECT_EQ(memcmp(&vs.words[6], &cs.words[6], 12 * 4), 0);
  EXPECT_EQ(cs.words[0], 51u);
  EXPECT_EQ(d->stages[5].words[17], 0xD9201000u);

  // Packet templates.
  EXPECT_EQ(d->packetA[0], 0xDAA00000u);
  EXPECT_EQ(d->packetA[21], 0xD2700000u);
  const uint32_t groupB0[4] = {0xDC30F000, 0xDC30F800, 0xDC38F000, 0xDC38F800};
  EXPECT_EQ(memcmp(d->packetB, groupB0, sizeof groupB0), 0);
  EXPECT_EQ(d->packetB[15], 0xDC38E800u);
  // packetD repeats packetA from word 12 on, so a change to that part of one template has to be
  // made in both.
  EXPECT_EQ(memcmp(d->packetD, &d->packetA[12], sizeof d->packetD), 0);
  EXPECT_EQ(d->packetE[0][0], 0x31001C04u);
  // The first words of entries 0 and 7 lie 28 apart (0x1C04 to 0x1C20), which fits a step of 4 per
  // entry.
  EXPECT_EQ(d->packetE[7][0], 0x31001C20u);
  EXPECT_EQ(d->packetF[3][0], 0x3000204Cu);
  EXPECT_EQ(d->packetG[3][1], 0x001FFFF8u);
  EXPECT_EQ(d->packetH[5][0], 0x3100548Cu);
  EXPECT_EQ(d->packetH[5][2], 0x30000000u);
  EXPECT_EQ(d->packetI[0], 0x30030414u);
  EXPECT_EQ(d->packetI[107], 0xC0000000u);

  // Samples the 256-entry table at both ends and between: 7 gives 3, 0x80 gives 1 and 0xFF gives
  // 8. The cast is needed because std::popcount takes unsigned types only.
  for (int i : {0, 1, 7, 0x80, 0xFF}) EXPECT_EQ(d->bitCount[i], std::popcount(unsigned(i)));
}

TEST(HwDevice, SerialsCountInitialisations) {
  DeviceBox a, b;
  ASSERT_EQ(a.init(), 0u);
  ASSERT_EQ(b.init(), 0u);
  // Only the difference is checked. The counter is shared by the devices of the process, so the
  // absolute number depends on which tests ran before.
  EXPECT_EQ(b.d->serial, a.d->serial + 1);
}

TEST(HwDevice, SubmitModeAndSpecialFormats) {
  DeviceBox box;
  ASSERT_EQ(box.init(), 0u);
  svcSetSubmitMode(box.d.get(), 1);
  EXPECT_EQ(box.d->submitMode, 3u);
  // Only the exact value 1 selects mode 3. The first pass shows 0 taking the mode back from 3 to
  // 1; 2 and -1 show that being non-zero is not enough.
  for (int flag : {0, 2, -1}) {
    svcSetSubmitMode(box.d.get(), flag);
    EXPECT_EQ(box.d->submitMode, 1u);
  }
  for (uint32_t f : {29u, 71u, 73u, 75u, 102u, 103u}) EXPECT_EQ(cilIsSpecialFormat(f), 1u) << f;
  // Mostly direct neighbours of the special formats, so a range test such as 71 to 75 would fail
  // on 72 and 74.
  for (uint32_t f : {0u, 28u, 30u, 72u, 74u, 101u, 104u}) EXPECT_EQ(cilIsSpecialFormat(f), 0u) << f;
  EXPECT_EQ(__glQ7GetHwDeviceSize(), sizeof(HwDevice));
}

TEST(HwDevice, ReleaseGivesBackWhatTheDeviceOwns) {
  DeviceBox box;
  ASSERT_EQ(box.init(), 0u);
  EXPECT_EQ(__glQ7ReleaseHwDevice(box.d.get()), 0u);
  EXPECT_EQ(box.d->appRecord, nullptr);
  EXPECT_EQ(box.d->poolA, nullptr);
  EXPECT_EQ(box.d->chipIdentity, nullptr);
  EXPECT_EQ(__glQ7ReleaseHwDevice(box.d.get()), 0u);  // twice is harmless
}

TEST(HwDevice, FenceBookkeepingStartsCleared) {
  DeviceBox box;
  HwDevice* d = box.d.get();
  // DeviceBox starts zeroed, so without this fill the checks below would pass even if the set-up
  // never touched the fences.
  memset(&d->fences, 0xA5, sizeof d->fences);
  ASSERT_EQ(box.init(), 0u);
  CilEngineFences zero{};
  EXPECT_EQ(memcmp(d->fences.last, zero.last, sizeof zero.last), 0);
  EXPECT_EQ(memcmp(d->fences.submitted, zero.submitted, sizeof zero.submitted), 0);
  EXPECT_EQ(d->fences.readValue, 0u);
  EXPECT_EQ(d->fences.writeValue, 0u);
  EXPECT_EQ(d->fences.pendingMask, 0u);
  for (const CilUnitWaits& w : d->fences.waits) EXPECT_EQ(w.mask, 0u);
}

// A stand-in hardware layer that notes which of the platform's own steps
// had run when each of its steps was called.
struct SetupLog {
  int limits = 0, pools = 0, freed = 0, fencesMade = 0;
  bool limitsBeforeTemplates = false, limitsBeforeAppRecord = false;
  bool poolsAfterUserSettings = false, poolsBeforePoolLists = false;
  const void* information = nullptr;
};
// Global because the set-up steps are plain function pointers with no context argument. The test
// that uses it has to reset it first.
SetupLog g_log;
// A recognisable address only. The fake fence functions hand it out and never read through it.
CilFenceObject* const kFakeFence = reinterpret_cast<CilFenceObject*>(0x40);

// Deduces the order from the device itself: a zero first packet word and a null appRecord mean
// that those steps have not run yet.
uint32_t fakeLimits(HwDevice* d, const void* info) {
  ++g_log.limits;
  g_log.information = info;
  g_log.limitsBeforeTemplates = d->packetA[0] == 0;
  g_log.limitsBeforeAppRecord = d->appRecord == nullptr;
  return 0;
}
uint32_t fakePools(HwDevice* d) {
  ++g_log.pools;
  // userSettings[7] is the last of the eight settings and becomes 3, so seeing it here means the
  // settings were already written.
  g_log.poolsAfterUserSettings = d->userSettings[7] == 3 && d->appRecord != nullptr;
  g_log.poolsBeforePoolLists = d->poolA == nullptr;
  return 0;
}
// Answers 1 on its first call, while the test expects the release to return 0, so this result must
// not become the release status.
uint32_t fakeFree(HwDevice*) { return uint32_t(++g_log.freed); }
uint32_t fakeStage(HwDevice*, void*) { return 0; }
uint32_t fakeCreateFence(HwDevice*, CilFenceObject** f, uint32_t) {
  ++g_log.fencesMade;
  *f = kFakeFence;
  return 0;
}
uint32_t fakeSignalFence(HwDevice*, CilFenceObject*, uint64_t, uint32_t, uint32_t, void*) { return 0; }
uint32_t fakeReadFence(void*, CilFenceObject*, uint64_t* v) {
  *v = 7;
  return 0;
}
uint32_t fakeDestroyFence(HwDevice*, CilFenceObject*) { return 0; }

// Stage 0 gets only an init function and stage 4 only a finish function, so a table copied to the
// wrong stage or slot shows up in the pointer checks.
constexpr HwDeviceSetup kFakeSetup = {
    fakeLimits, fakePools, fakeFree,
    {{fakeStage, nullptr, nullptr}, {}, {}, {}, {nullptr, nullptr, fakeStage}, {}},
    fakeCreateFence, fakeSignalFence, fakeReadFence, fakeDestroyFence};

// The device set-up calls the steps of whichever hardware layer is
// registered, in their place among its own, and skips them when none is.
TEST(HwDevice, RunsTheRegisteredHardwareLayerStepsInOrder) {
  g_log = {};
  {
    // The inner scope destroys the box while no layer is registered; the usual one is put back
    // only afterwards.
    DeviceBox box;
    __glQ7SetHwDeviceSetup(&kFakeSetup);
    // The request is built by hand because box.init() would register the usual layer over the fake
    // one.
    HwInitRequest r{};
    r.clientKind = kHwClientOpenGL;
    const uint8_t info[256] = {};
    r.deviceInformation = info;
    r.device = box.d.get();
    ASSERT_EQ(__glQ7InitHwDevice(&r), 0u);
    EXPECT_EQ(g_log.limits, 1);
    EXPECT_EQ(g_log.information, info);
    EXPECT_TRUE(g_log.limitsBeforeTemplates);
    EXPECT_TRUE(g_log.limitsBeforeAppRecord);
    EXPECT_EQ(g_log.pools, 1);
    EXPECT_TRUE(g_log.poolsAfterUserSettings);
    EXPECT_TRUE(g_log.poolsBeforePoolLists);
    EXPECT_EQ(box.d->stages[0].initStage, &fakeStage);
    EXPECT_EQ(box.d->stages[4].initStage, nullptr);
    EXPECT_EQ(box.d->stages[4].finishShaderState, &fakeStage);

    // The command manager's fence operations reach the registered fences.
    EXPECT_EQ(cilFenceOpCreate(box.d.get(), 0), kFakeFence);
    EXPECT_EQ(g_log.fencesMade, 1);
    EXPECT_EQ(cilFenceOpRead(box.d.get(), kFakeFence), 7u);
    EXPECT_TRUE(cilFenceOpIsReached(box.d.get(), kFakeFence, 7));
    // The fake fence reads 7, so 7 counts as reached and 8 does not: the comparison is "at least".
    EXPECT_FALSE(cilFenceOpIsReached(box.d.get(), kFakeFence, 8));
    EXPECT_EQ(__glQ7ReleaseHwDevice(box.d.get()), 0u);
    EXPECT_EQ(g_log.freed, 1);

    // Nothing registered: the device is set up without the hardware layer.
    __glQ7SetHwDeviceSetup(nullptr);
    ASSERT_EQ(__glQ7InitHwDevice(&r), 0u);
    EXPECT_EQ(box.d->chipIdentity, nullptr);
    EXPECT_EQ(box.d->stages[0].initStage, nullptr);
    EXPECT_NE(box.d->poolA, nullptr);
    EXPECT_EQ(cilFenceOpCreate(box.d.get(), 0), nullptr);
    // Even value 0 is not reached when there is no layer to read the fence, although 0 would pass
    // a plain comparison.
    EXPECT_FALSE(cilFenceOpIsReached(box.d.get(), kFakeFence, 0));
    EXPECT_EQ(__glQ7ReleaseHwDevice(box.d.get()), 0u);
    // Both counts remain at 1, which shows that the second round of set-up and release never
    // called the fake layer.
    EXPECT_EQ(g_log.limits, 1);
    EXPECT_EQ(g_log.freed, 1);
  }
  cilRegisterDeviceSetup();
}

}  // namespace
