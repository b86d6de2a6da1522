// Hardware device initialisation: options, application record, stage
// records, packet templates, fence counters and pools of a HwDevice.
#include "platform/hwdevice.h"

#include <bit>
#include <pthread.h>

#include <atomic>
#include <cstring>

#include "platform/appprofile.h"
#include "platform/cm.h"
#include "platform/glmath.h"
#include "platform/mutex_guard.h"
#include "platform/os.h"
#include "platform/svc.h"

uint32_t __glQ7KernelInfoWord;

namespace {

std::atomic<uint32_t> g_deviceSerial{0};
std::atomic<const HwDeviceSetup*> g_hwSetup{nullptr};

// Indexed by program type - 0xFFFA: compute, domain, hull, geometry, vertex, pixel.
const uint32_t kStageWords[kHwStageCount][18] = {
    {51, 52, 54, 56, 55, 53, 36, 56, 57, 0, 13, 5, 7, 27, 35, 37, 38, 0xD8D01000},
    {18, 19, 21, 23, 22, 20, 82, 102, 103, 2, 21, 4, 6, 26, 34, 36, 37, 0xD9501000},
    {12, 13, 15, 17, 16, 14, 59, 79, 80, 1, 20, 4, 6, 26, 34, 36, 37, 0xD9401000},
    {24, 25, 27, 29, 28, 26, 59, 79, 80, 3, 14, 3, 5, 25, 33, 35, 36, 0xD8E01000},
    {6, 7, 9, 11, 10, 8, 36, 56, 57, 0, 13, 5, 7, 27, 35, 37, 38, 0xD8D01000},
    {36, 37, 39, 41, 40, 38, 145, 165, 166, 4, 18, 2, 4, 24, 32, 34, 35, 0xD9201000},
};

constexpr uint32_t kPacketA[22] = {
    0xDAA00000, 0xEF000400, 0xD0140000, 0xD0180000, 0xD2401000, 0xD2400000,
    0xD2501000, 0xD2501001, 0xD2501003, 0xD2500000, 0xD2500001, 0xD2500003,
    0xD0D00000, 0x01400000, 0x01500000, 0xD0E00000, 0xD1000000, 0xD1100000,
    0xD1200000, 0xD0D02000, 0xD2701000, 0xD2700000};
constexpr uint32_t kPacketC[7] = {0xDC305800, 0xDC309800, 0xDC304800, 0xDC303800,
                                  0xDC306800, 0xD2403000, 0xD2402000};
constexpr uint32_t kPacketF[4] = {0x30002040, 0x30002044, 0x30002048, 0x3000204C};
constexpr uint32_t kPacketG[8][3] = {
    {0x31002808, 0x00E00000, 0x00FFFFFF}, {0x3100280C, 7, 0x00FFFFFF},
    {0x31002810, 7, 0x00FFFFFF},          {0x31002814, 0x001FFFF8, 0x00FFFFFF},
    {0x31002808, 0x00E00000, 0x00FFFFFF}, {0x3100280C, 0x001FFFF8, 0x00FFFFFF},
    {0x31002810, 0x001FFFF8, 0x00FFFFFF}, {0x31002814, 7, 0x00FFFFFF}};
constexpr uint32_t kPacketH[6] = {0x31003490, 0x31003490, 0x31004884,
                                  0x31003888, 0x3100508C, 0x3100548C};
constexpr uint32_t kPacketI[108] = {
    0x30030414, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0x3000044C, 0, 0, 0x30000450, 0,
    0x30000410, 0, 0x3000040C, 0, 0x30000400, 0, 0x30000404, 0x3FFF3FFF, 0xBDF033C0, 0,
    0, 0, 0x30000444, 0, 0, 0x30000448, 0, 0x3000044C, 0, 0,
    0x30000450, 0, 0x30000410, 0, 0x3000040C, 0, 0x3001042C, 0, 0, 0x30000400,
    0, 0x30000404, 0x3FFF3FFF, 0xBDCC3080, 0, 0, 0, 0x3000044C, 0, 0,
    0x30000450, 0, 0x30000410, 0, 0x3000040C, 0, 0x30000400, 0, 0x30000404, 0x3FFF3FFF,
    0xBDCC3000, 0, 0, 0, 0xC0000000, 0x30000444, 0, 0, 0x30000448, 0x05000000,
    0x3000044C, 0, 0, 0x30000450, 0x05000000, 0x30000410, 0xFFFFFFFF, 0, 0, 0,
    0, 0, 0x30000400, 0, 0x30000404, 0x3FFF3FFF, 0xBDCC3080, 0, 0, 0x00010000,
    0x3000044C, 0, 0, 0x30000450, 0x05000000, 0x30000410, 0xFFFFFFFF, 0, 0, 0x30000400,
    0, 0x30000404, 0x3FFF3FFF, 0xBDCC3300, 0, 0, 0x00010000, 0xC0000000};
static_assert(sizeof kPacketI / sizeof kPacketI[0] == 108);

constexpr uint32_t kUserSettings[8] = {1, 1, 1, 1, 2, 2, 3, 3};

constexpr auto kBitCounts = [] {
  struct Table {
    uint8_t v[256];
  } t{};
  for (int i = 0; i < 256; ++i) t.v[i] = uint8_t(std::popcount(unsigned(i)));
  return t;
}();

bool negative(uint32_t status) { return int32_t(status) < 0; }

// The chip identity record is one block for the whole process, read by the
// devices of every context while later devices are initialised on other
// threads. Its words are stored whole, under a lock, and only when they
// change, so a device that finds the record filled writes nothing.
pthread_mutex_t gChipIdentityLock = PTHREAD_MUTEX_INITIALIZER;

void setChipIdentityWord(uint32_t* identity, uint32_t word, uint32_t value) {
  OsMutexGuard guard(&gChipIdentityLock);
  if (__atomic_load_n(&identity[word], __ATOMIC_RELAXED) != value)
    __atomic_store_n(&identity[word], value, __ATOMIC_RELAXED);
}

// The initialised devices, linked through HwDevice::nextLive.
pthread_mutex_t gLiveDevicesLock = PTHREAD_MUTEX_INITIALIZER;
HwDevice* gLiveDevices = nullptr;

void unlinkLive(HwDevice* d) {
  OsMutexGuard guard(&gLiveDevicesLock);
  for (HwDevice** p = &gLiveDevices; *p; p = &(*p)->nextLive)
    if (*p == d) {
      *p = d->nextLive;
      break;
    }
  d->nextLive = nullptr;
}

void linkLive(HwDevice* d) {
  OsMutexGuard guard(&gLiveDevicesLock);
  d->nextLive = gLiveDevices;
  gLiveDevices = d;
}

}  // namespace

bool __glQ7WithHwDevice(uint32_t serial, void (*fn)(HwDevice*, void*), void* arg) {
  if (!fn) return false;
  OsMutexGuard guard(&gLiveDevicesLock);
  for (HwDevice* d = gLiveDevices; d; d = d->nextLive)
    if (d->serial == serial) {
      fn(d, arg);
      return true;
    }
  return false;
}

void __glQ7SetHwDeviceSetup(const HwDeviceSetup* setup) {
  g_hwSetup.store(setup, std::memory_order_release);
}

const HwDeviceSetup* __glQ7GetHwDeviceSetup() {
  return g_hwSetup.load(std::memory_order_acquire);
}

void __glQ7InitStageRecords(HwDevice* d) {
  memset(d->stages, 0, sizeof d->stages);
  const HwDeviceSetup* hw = __glQ7GetHwDeviceSetup();
  for (uint32_t i = 0; i < kHwStageCount; ++i) {
    memcpy(d->stages[i].words, kStageWords[i], sizeof d->stages[i].words);
    if (!hw) continue;
    d->stages[i].initStage = hw->stages[i].initStage;
    d->stages[i].buildShaderState = hw->stages[i].buildShaderState;
    d->stages[i].finishShaderState = hw->stages[i].finishShaderState;
  }
}

void __glQ7InitOverrideMask(HwDevice* d) { d->regOverrideMask |= 0x00018408u; }

void __glQ7InitBitCountTable(HwDevice* d) { memcpy(d->bitCount, kBitCounts.v, 256); }

void __glQ7InitUserSettings(HwDevice* d, const uint32_t* source) {
  memcpy(d->userSettings, source ? source : kUserSettings, sizeof d->userSettings);
}

void __glQ7InitPacketTemplates(HwDevice* d) {
  memcpy(d->packetA, kPacketA, sizeof kPacketA);
  static constexpr uint32_t kGroup[4] = {0xF000, 0x2000, 0xD000, 0xE000};
  for (uint32_t g = 0; g < 4; ++g)
    for (uint32_t i = 0; i < 4; ++i)
      d->packetB[4 * g + i] = 0xDC300000u | kGroup[g] | (i & 1) * 0x800u | (i >> 1) * 0x80000u;
  memcpy(d->packetC, kPacketC, sizeof kPacketC);
  memcpy(d->packetD, &kPacketA[12], sizeof d->packetD);
  for (uint32_t k = 0; k < 8; ++k) {
    d->packetE[k][0] = 0x31001C00u + 4 * (k + 1);
    d->packetE[k][1] = 0x1C;
    d->packetE[k][2] = 0xFF;
  }
  for (uint32_t k = 0; k < 4; ++k) {
    d->packetF[k][0] = kPacketF[k];
    d->packetF[k][1] = 0;
  }
  memcpy(d->packetG, kPacketG, sizeof kPacketG);
  for (uint32_t k = 0; k < 6; ++k) {
    d->packetH[k][0] = kPacketH[k];
    d->packetH[k][1] = 0;
    d->packetH[k][2] = 0x30000000;
  }
  memcpy(d->packetI, kPacketI, sizeof kPacketI);
}

uint32_t cilIsSpecialFormat(uint32_t f) {
  switch (f) {
    case 29: case 71: case 73: case 75: case 102: case 103: return 1;
    default: return 0;
  }
}

uint32_t __glQ7GetHwDeviceSize() { return uint32_t(sizeof(HwDevice)); }

uint32_t __glQ7QueryEscapeWord(HwDevice* d) {
  if (__glQ7KernelInfoWord == 0) {
    d->escapeAnswer = 0;
    return kStatusSuccess;
  }
  CmQueryEscape q{};
  q.function = 22;
  q.code = 0;
  CmEscapeRequest r{d->commandManager, 0, &q, kCmQueryEscapeSize};
  uint32_t status = cmEscape(&r);
  if (!negative(status)) d->escapeAnswer = q.result;
  return status;
}

uint32_t __glQ7InitHwDevice(HwInitRequest* request) {
  if (!request || !request->device) return kStatusFailure;
  HwDevice* d = request->device;
  void* kernelDevice = d->kernelDevice;
  // A device set up again leaves the list before its record is cleared.
  unlinkLive(d);
  memset(d, 0, sizeof *d);
  d->kernelDevice = kernelDevice;

  d->serial = g_deviceSerial.fetch_add(1);
  d->clientKind = request->clientKind;
  memcpy(d->requestWords, request->words, sizeof d->requestWords);
  d->requestWord64 = request->word64;
  d->commandManager = request->commandManager;

  // The hardware layer's steps use the set-up registered when they start.
  const HwDeviceSetup* hw = __glQ7GetHwDeviceSetup();
  __glQ7InitMathTable();
  cilInitRelocationTypes();
  __glQ7InitStageRecords(d);
  __glQ7InitOverrideMask(d);

  uint32_t status = hw ? hw->initLimits(d, request->deviceInformation) : kStatusSuccess;
  if (d->chipIdentity) {
    uint32_t word = 0;
    if (request->deviceInformation)
      memcpy(&word, static_cast<const uint8_t*>(request->deviceInformation) + 104, 4);
    uint32_t answer = 0;
    if (d->commandManager) svcQueryInfoWord(d->commandManager, &answer);
    setChipIdentityWord(d->chipIdentity, kChipIdentityCodeWord, word);
    setChipIdentityWord(d->chipIdentity, kChipIdentityInfoWord, answer);
  }
  if (negative(status)) return status;

  __glQ7InitPacketTemplates(d);
  __glQ7BuildAppRecord(&d->appRecord, __glQ7KernelInfoWord);
  __glQ7ReadRegistryOptions(&d->options, {d->commandManager, d->appRecord, d->chipIdentity}, 0);
  __glQ7InitUserSettings(d, request->userSettings);

  // A failure from here on gives back what the device already holds.
  status = hw ? hw->initOverridesAndPools(d) : kStatusSuccess;
  if (negative(status)) {
    __glQ7ReleaseHwDevice(d);
    return status;
  }
  cilInstallFenceOps(d);
  if (d->commandManager) {
    status = __glQ7QueryEscapeWord(d);
    if (negative(status)) {
      __glQ7ReleaseHwDevice(d);
      return status;
    }
  }
  __glQ7InitBitCountTable(d);
  d->poolA = __glQ7PoolListCreate(56, 32);
  d->poolB = __glQ7PoolListCreate(24, 32);
  svcSetSubmitMode(d, 0);
  linkLive(d);
  return status;
}

uint32_t __glQ7ReleaseHwDevice(HwDevice* d) {
  if (!d) return kStatusSuccess;
  unlinkLive(d);
  if (d->registerToggle.allocation) {
    mmFreeResource(d, &d->registerToggle);
    d->registerToggle.allocation = nullptr;
  }
  if (d->commandManager) cmReleaseHook(d->commandManager);
  if (const HwDeviceSetup* hw = __glQ7GetHwDeviceSetup()) hw->freeSlotPools(d);
  osFreeMem(d->appRecord);
  d->appRecord = nullptr;
  __glQ7PoolListDestroy(d->poolA);
  __glQ7PoolListDestroy(d->poolB);
  d->poolA = d->poolB = nullptr;
  return kStatusSuccess;
}
