// Context limits: the shared limit block and its count, tile geometry, the
// unit test of the slice mask, the device's pools, and host callbacks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hwlayer/device_setup.h"
#include "platform/hwdevice.h"
#include "platform/options.h"

namespace {

// One zero-filled HwDevice from calloc together with its cleanup. The destructor releases the
// device before freeing its memory, since the release works through the fields of the struct. A
// device that a test has already released by hand goes through the same release again here.
struct Device {
  HwDevice* d = static_cast<HwDevice*>(calloc(1, sizeof(HwDevice)));
  ~Device() {
    __glQ7ReleaseHwDevice(d);
    free(d);
  }
  // Registers the setup first, then passes a zeroed request with three fields filled in. A null
  // info is accepted and leads to the defaults checked in ChipIdsAndUnitMasks. The tests take 0 as
  // success.
  uint32_t init(const void* info) {
    cilRegisterDeviceSetup();
    HwInitRequest r{};
    r.clientKind = kHwClientOpenGL;
    r.deviceInformation = info;
    r.device = d;
    return __glQ7InitHwDevice(&r);
  }
  // The chip identity pointer is also the start of the limit block, so the same memory can be read
  // as words or as the struct: word 3 is unitMask.
  CilLimitBlock* block() { return reinterpret_cast<CilLimitBlock*>(d->chipIdentity); }
  CilContextLimits* limits() { return static_cast<CilContextLimits*>(d->hwLimits); }
};

// Byte 4 is the model and byte 8 the unit count. Bytes 12 to 79 each hold their own index, so the
// 80-byte comparisons catch a copy that is shifted or cut short. The rest stays zero.
std::vector<uint8_t> information(uint8_t model, uint8_t units) {
  std::vector<uint8_t> info(208, 0);
  info[4] = model;
  info[8] = units;
  for (uint32_t i = 12; i < 80; ++i) info[i] = uint8_t(i);
  return info;
}

TEST(ContextLimits, TheBlockAndTheLimitsAreFilled) {
  const std::vector<uint8_t> info = information(4, 2);
  Device dev;
  ASSERT_EQ(dev.init(info.data()), 0u);
  const CilLimitBlock* b = dev.block();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->chipId, 23u);
  EXPECT_EQ(b->fixed, 5u);
  EXPECT_EQ(b->unitMask, 256u << 2);
  EXPECT_EQ(memcmp(b->deviceInformation, info.data(), 80), 0);
  // chipGroups must point into the block itself, at its surfaces, and not at a copy of them.
  EXPECT_EQ(dev.d->chipGroups, static_cast<const void*>(b->surfaces));
  for (const CilSurfaceDescriptor& s : b->surfaces) {
    EXPECT_EQ(s.tileTable, &kCilTileTable);
    EXPECT_EQ(s.tileCount, 256u);
    EXPECT_EQ(s.offsetX, -0.5f);
    EXPECT_EQ(s.offsetY, -0.5f);
  }
  EXPECT_EQ(b->hostFlag, 0u);  // no command manager, no escape
  EXPECT_EQ(dev.d->fences.syncRecords[kHwAuxWriteSyncRecord].engine, 10u);

  const CilContextLimits* l = dev.limits();
  ASSERT_NE(l, nullptr);
  const uint32_t values[22] = {8,  16, 4,   4,  8,  320, 256, 16,      16,      128,  224,
                               16, 16, 256, 40, 16, 6,   16,  0x20000, 0x20000, 8192, 8192};
  EXPECT_EQ(memcmp(l->values, values, sizeof values), 0);
  EXPECT_EQ(l->flags[0], 0x40);
  EXPECT_EQ(l->flags[1], 0x81);
  EXPECT_EQ(l->flags[2], 0x12);
  // Six consecutive words are compared in one go from word24 on, so the fields behind it must stay
  // 32 bits wide and in this order.
  const uint32_t tail[6] = {1, 1, 64, 28, 5, 4};
  EXPECT_EQ(memcmp(&l->word24, tail, sizeof tail), 0);

  // The compile host's copy of the limits starts with the same words.
  EXPECT_EQ(dev.d->chipIdentity[kChipIdentityChipIdWord], 23u);
  // The unit mask seen as a word: 256 shifted left by two units is 1024.
  EXPECT_EQ(dev.d->chipIdentity[3], 1024u);
}

// The mask is a base bit chosen by the model and shifted left by the unit count: model 4 with 3
// units gives 256 << 3 = 2048. Models 0 and 9 stand for values outside 1 to 4 and get the chip id
// and base of models 2 and 3.
TEST(ContextLimits, ChipIdsAndUnitMasks) {
  struct Case {
    uint8_t model;
    uint32_t chipId, unitMask;
  } cases[] = {{1, 18, 1u << 3}, {2, 22, 16u << 3}, {3, 22, 16u << 3}, {4, 23, 256u << 3},
               {0, 22, 16u << 3}, {9, 22, 16u << 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(cilChipIdFromDevice(c.model), c.chipId);
    const std::vector<uint8_t> info = information(c.model, 3);
    Device dev;
    ASSERT_EQ(dev.init(info.data()), 0u);
    EXPECT_EQ(dev.block()->chipId, c.chipId) << int(c.model);
    EXPECT_EQ(dev.block()->unitMask, c.unitMask) << int(c.model);
  }
  Device none;
  // Without device information the chip id falls back to 22 and the unit count to one, so the mask
  // is 16 << 1 = 32.
  ASSERT_EQ(none.init(nullptr), 0u);
  EXPECT_EQ(none.block()->chipId, 22u);
  EXPECT_EQ(none.block()->unitMask, 16u << 1);
}

// A second context reuses the block and overwrites it; the block lives until
// the last device lets go, counted exactly however often a device is
// released.
TEST(ContextLimits, ContextsShareOneCountedBlock) {
  // The two differ in model, so the overwrite shows as the chip id going from 23 to 18.
  const std::vector<uint8_t> first = information(4, 1), second = information(1, 1);
  auto a = std::make_unique<Device>();
  ASSERT_EQ(a->init(first.data()), 0u);
  CilLimitBlock* block = a->block();
  block->reserved1 = 0xB10C;  // survives as long as the block does
  {
    // The end of this scope runs the destructor of b, which releases its device a third time. The
    // share held by a must still be there afterwards.
    Device b;
    ASSERT_EQ(b.init(second.data()), 0u);
    EXPECT_EQ(b.block(), block);
    EXPECT_EQ(b.limits(), a->limits());
    EXPECT_EQ(block->chipId, 18u);
    EXPECT_EQ(memcmp(block->deviceInformation, second.data(), 80), 0);
    // Set up twice, released twice: still one share.
    EXPECT_EQ(cilInitLimits(b.d, second.data()), 0u);
    __glQ7ReleaseHwDevice(b.d);
    __glQ7ReleaseHwDevice(b.d);
    EXPECT_EQ(b.d->chipIdentity, nullptr);
  }
  EXPECT_EQ(a->block()->reserved1, 0xB10Cu);
  // Drops the last share. The setup of b left the marker in reserved1 alone, so a zero there after
  // the next setup proves a new block rather than a rewritten one.
  a.reset();
  Device c;
  ASSERT_EQ(c.init(first.data()), 0u);
  EXPECT_EQ(c.block()->reserved1, 0u);  // made anew
}

// Devices set up and released on several threads at once each see the whole
// block and limits; run under ThreadSanitizer as well.
TEST(ContextLimits, ConcurrentCreationsSeeConsistentLimits) {
  // Every thread passes the same information, so the shared block is rewritten with equal values
  // and each check has one right answer: chip id 22 and mask 16 << 1 = 32.
  const std::vector<uint8_t> info = information(2, 1);
  constexpr int kThreads = 4, kRounds = 50;
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so no lock is needed. The counts are read after all the
  // joins.
  std::vector<int> bad(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // These devices bypass Device::init and run two setup steps directly, the limits before
        // the pools.
        auto d = std::make_unique<HwDevice>();
        if (cilInitLimits(d.get(), info.data()) != 0 || cilInitOverridesAndPools(d.get()) != 0) {
          ++bad[t];
          continue;
        }
        const auto* b = reinterpret_cast<const CilLimitBlock*>(d->chipIdentity);
        const auto* l = static_cast<const CilContextLimits*>(d->hwLimits);
        if (!b || !l || b->chipId != 22 || b->unitMask != 32 || b->fixed != 5 ||
            l->values[5] != 320 || l->units != 1 || l->flags[1] != 0x81 ||
            b->surfaces[3].tileTable != &kCilTileTable || !d->hw.slotPools[kCilPoolRecords80])
          ++bad[t];
        // Frees the pools while the device still holds the pointers to them; the unique_ptr frees
        // just the struct.
        cilFreeSlotPools(d.get());
      }
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
}

// The size class is the element size in bytes, rounded up to a power of two, as a logarithm: 24
// bits are 3 bytes, rounded to 4, so class 2. At offset 0 the tiles of classes 0 to 6 all cover
// 16384 bytes, such as 64 x 64 x 4. Offset 1 gives the geometry of the next class, so 24 bits
// yield 64 x 32, while 512 bits run past class 6 and yield 0 x 0.
TEST(ContextLimits, SizeClassesAndTileGeometry) {
  struct Case {
    uint32_t bits, offset, sizeClass, width, height;
  } cases[] = {
      {8, 0, 0, 128, 128},  {1, 0, 0, 128, 128}, {16, 0, 1, 128, 64}, {24, 0, 2, 64, 64},
      {32, 0, 2, 64, 64},   {48, 0, 3, 64, 32},  {128, 0, 4, 32, 32}, {256, 0, 5, 32, 16},
      {512, 0, 6, 16, 16},  {24, 1, 2, 64, 32},  {512, 1, 6, 0, 0},   {1024, 0, 7, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cilSizeClass(c.bits), c.sizeClass) << c.bits;
    EXPECT_EQ(cilGetSizeClassCapsA(nullptr, c.bits, c.offset), c.width) << c.bits;
    EXPECT_EQ(cilGetSizeClassCapsB(nullptr, c.bits, c.offset), c.height) << c.bits;
  }
  const uint32_t head[4] = {1, 1, 1, 0x4000};
  EXPECT_EQ(memcmp(kCilTileTable.head, head, sizeof head), 0);
}

// At least two bits must be set among the low bits that the unit count covers. One unit with a
// full mask still has one bit, and four units with mask 0x9 have bits 0 and 3. The 32-unit case
// takes up the whole word, where a plain 1u << 32 would be undefined.
TEST(ContextLimits, MultipleUnitsNeedTwoEnabledUnits) {
  struct Box {
    HwDevice device;
    CilContextLimits limits;
  };
  auto box = std::make_unique<Box>();
  HwDevice* d = &box->device;
  CilContextLimits& limits = box->limits;
  // Private limits let the unit count change per case without touching the limits that contexts
  // share.
  d->hwLimits = &limits;
  struct Case {
    uint32_t units, mask;
    bool multiple;
  } cases[] = {{1, 0xFFFFFFFF, false}, {1, 1, false}, {2, 3, true},
               {2, 2, false},          {4, 0x9, true}, {32, 0xFFFFFFFF, true}};
  for (const Case& c : cases) {
    limits.units = c.units;
    d->options.Q7GDW_SliceEnableMask = c.mask;
    EXPECT_EQ(cilMultipleUnitsEnabled(d) != 0, c.multiple) << c.units << " " << c.mask;
  }
}

TEST(ContextLimits, PoolsOfADeviceWithoutCommandManager) {
  Device dev;
  ASSERT_EQ(dev.init(nullptr), 0u);
  CilSlotPool* const* pools = dev.d->hw.slotPools;
  EXPECT_EQ(pools[kCilPoolQuery], nullptr);
  EXPECT_EQ(pools[kCilPoolCounter], nullptr);
  ASSERT_NE(pools[kCilPoolRecords80], nullptr);
  EXPECT_EQ(pools[kCilPoolRecords80]->slotBytes, 80u);
  ASSERT_NE(pools[kCilPoolWordsA], nullptr);
  EXPECT_EQ(pools[kCilPoolWordsA]->slotBytes, 4u);
  ASSERT_NE(pools[kCilPoolWordsB], nullptr);
  EXPECT_EQ(pools[kCilPoolWordsB]->pageBytes, 4096u);
  EXPECT_EQ(dev.d->hw.resolveEnable, 1u);
  // The release must null the pool pointers, because the destructor of dev releases the same
  // device again.
  __glQ7ReleaseHwDevice(dev.d);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(dev.d->hw.slotPools[i], nullptr);
}

// ---- host callbacks ----------------------------------------------------------------

std::map<std::string, uint32_t> g_answers;
// Keys in the order they were asked for. The answers outlive a test, so each test that installs
// optionCallback sets or clears them first.
std::vector<std::string> g_asked;
const uint32_t kChipType = 0x5151;

// An unknown key returns 1 and leaves the destination untouched, so the option keeps its value. A
// known key writes four bytes and returns 0.
uint32_t optionCallback(CilHostRequest* r) {
  g_asked.push_back(r->keyBuffer);
  EXPECT_STREQ(r->key, r->keyBuffer);
  auto it = g_answers.find(r->keyBuffer);
  if (it == g_answers.end()) return 1;
  memcpy(r->destination, &it->second, 4);
  return 0;
}

// The destination here is a slot for a pointer, not for a value. It receives the address of
// kChipType, which has static storage and so outlives the device. Other keys return 0 as well, but
// their slot is left unwritten.
uint32_t valueCallback(CilHostRequest* r) {
  g_asked.push_back(r->keyBuffer);
  if (strcmp(r->keyBuffer, "DWORD_HWCHIPTYPE") == 0)
    *static_cast<const void**>(r->destination) = &kChipType;
  return 0;
}

// Installs the callbacks for one scope and removes them at its end, so later tests run without a
// host. It has to be declared before the Device whose init should ask it.
struct HostCallbacks {
  HostCallbacks(CilHostCallbackFn option, CilHostCallbackFn value) {
    g_asked.clear();
    cilSetHostCallbacks(option, value);
  }
  ~HostCallbacks() { cilSetHostCallbacks(nullptr, nullptr); }
};

TEST(HostCallbacks, WithoutCallbacksEveryOptionKeepsItsValue) {
  // The baseline is set up before a callback is installed; its whole option block is compared
  // below.
  Device plain;
  ASSERT_EQ(plain.init(nullptr), 0u);
  EXPECT_EQ(plain.d->hw.underHost, 0u);
  EXPECT_EQ(plain.d->hw.chipType, 0u);

  // A callback that knows no key changes nothing either.
  g_answers.clear();
  HostCallbacks host(optionCallback, nullptr);
  Device asked;
  ASSERT_EQ(asked.init(nullptr), 0u);
  EXPECT_FALSE(g_asked.empty());
  EXPECT_EQ(memcmp(&plain.d->options, &asked.d->options, sizeof(HwOptionBlock)), 0);
  EXPECT_EQ(asked.d->hw.resolveEnable, 1u);
}

TEST(HostCallbacks, AnswersReplaceTheOptionsTheyName) {
  // Keys are looked up as exact strings, so the spelling must match what the setup asks for,
  // EnabelResolve included.
  g_answers = {{"SliceEnableMask", 3},     {"EnabelResolve", 0},        {"L32bitCompilerOPT", 0x11},
               {"H32bitCompilerOPT", 0x22}, {"VideoSigMode", 0x7},       {"ZL1Enable", 9},
               {"DrainPipe3DBlt", 5},      {"AntilockTimeOutEnable", 6}, {"UseCPUBlt", 1}};
  HostCallbacks host(optionCallback, valueCallback);
  const std::vector<uint8_t> info = information(2, 1);
  Device dev;
  ASSERT_EQ(dev.init(info.data()), 0u);
  const HwOptionBlock& o = dev.d->options;
  EXPECT_EQ(o.Q7GDW_SliceEnableMask, 3u);
  EXPECT_EQ(dev.d->hw.resolveEnable, 0u);
  // The L key fills the low word and the H key the high word: 0x22 << 32 | 0x11.
  EXPECT_EQ(o.compilerOptions, 0x2200000011ull);
  EXPECT_EQ(o.Q7GDW_VIDEO_SIG_MODE, 7u);
  EXPECT_EQ(o.Q7GDW_ZL1Enable, 9u);
  // The answer to DrainPipe3DBlt lands in this option although the names differ.
  EXPECT_EQ(o.Q7GDW_Enable_AF_BL_Angle_Opt, 5u);
  EXPECT_EQ(o.Q7GDW_AntiLockTimeOut, 6u);
  EXPECT_EQ(o.Q7GDW_UseCPUBlt, 1u);
  EXPECT_EQ(g_asked.back(), "UseCPUBlt");  // asked last

  // The value callback ran first and marked the device.
  EXPECT_EQ(g_asked.front(), "DWORD_HWCHIPTYPE");
  EXPECT_EQ(dev.d->hw.underHost, 1u);
  EXPECT_EQ(dev.d->hw.chipType, kChipType);
  // The callback wrote an address for one key, so an entry for another key must be non-null
  // without its help.
  for (const void* p : dev.d->hw.hostValues) EXPECT_NE(p, nullptr);
}

TEST(HostCallbacks, UseCPUBltIsAskedOnlyOnModelsTwoToFour) {
  g_answers.clear();
  HostCallbacks host(optionCallback, nullptr);
  for (uint8_t model : {0, 1, 2, 3, 4, 5}) {
    // HostCallbacks clears the log once, at construction, so each model has to start its own.
    // Every model asks 27 keys, and UseCPUBlt makes it 28.
    g_asked.clear();
    const std::vector<uint8_t> info = information(model, 1);
    Device dev;
    ASSERT_EQ(dev.init(info.data()), 0u);
    const bool asked = !g_asked.empty() && g_asked.back() == "UseCPUBlt";
    EXPECT_EQ(asked, model >= 2 && model <= 4) << int(model);
    EXPECT_EQ(g_asked.size(), 27u + (asked ? 1 : 0)) << int(model);
  }
}

// Every option a host key names is a word of the option block.
TEST(HostCallbacks, EveryNamedOptionHasAWord) {
  g_answers.clear();
  HostCallbacks host(optionCallback, nullptr);
  const std::vector<uint8_t> info = information(3, 1);
  Device dev;
  ASSERT_EQ(dev.init(info.data()), 0u);
  const char* keys[] = {"ZL1Enable",        "DAutoClear",          "ZAutoClear",
                        "SAutoClear",       "TexAutoClear",        "DCompression",
                        "ZCompression",     "SCompression",        "TexCompression",
                        "EnableXrgbPack",   "UseCPUClearViews",    "ZL2ZL3BothEnable",
                        "L32bitCompilerOPT", "H32bitCompilerOPT",  "SliceEnableMask",
                        "KickOffPerDraw",   "TAGDot6Precision",    "TAGForceDX10",
                        "AntilockForceKickOff", "AntilockTimeOutEnable", "EnabelResolve",
                        "DrainPipe3DBlt",   "CeCacheSectorMode",   "VsPrefetch",
                        "SignatureMode",    "VideoSigMode",        "EnableMemRangeCheck",
                        "UseCPUBlt"};
  // Compares the order as well as the names. Model 3 is used because it also asks for UseCPUBlt,
  // the last key.
  EXPECT_EQ(g_asked, std::vector<std::string>(std::begin(keys), std::end(keys)));
}

}  // namespace
