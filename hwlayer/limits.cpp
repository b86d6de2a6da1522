// Context limits: the process-wide limit block and limits shared by every
// hardware context, the tile geometry, the device's pools, and the host
// callbacks that may override driver options.
#include <pthread.h>

#include <atomic>
#include <cstring>

#include "hwlayer/counters.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/engine2d.h"
#include "hwlayer/fences.h"
#include "hwlayer/queries.h"
#include "hwlayer/resource.h"
#include "platform/cm.h"
#include "platform/mutex_guard.h"
#include "platform/options.h"
#include "platform/os.h"

// Keeps one pair of shared records, the limit block and the context limits, that every linked
// device points to, and builds each device's pools and host overrides. cilInitLimits makes the
// pair when there is none, refreshes its device-dependent words on each call and links the device;
// cilFreeSlotPools unlinks it and frees the pair with the last user. cilInitOverridesAndPools
// creates the pools and then lets the host callbacks write option words in place.
// cilApplyHostOptions tests the model byte that cilInitLimits stored, so the limits have to be set
// up first.
const CilTileTable kCilTileTable = {
    {1, 1, 1, 0x4000},
    {128, 128, 64, 64, 32, 32, 16},
    {128, 64, 64, 32, 32, 16, 16},
};

namespace {

// The limit block, the limits and the count of devices linked to them. Made,
// rewritten and freed only under the lock.
pthread_mutex_t g_limitsLock = PTHREAD_MUTEX_INITIALIZER;
CilLimitBlock* g_block = nullptr;
CilContextLimits* g_limits = nullptr;
// A device is counted exactly while its chipIdentity equals g_block: cilInitLimits tests that
// before adding one, and cilFreeSlotPools tests it before taking one away.
uint32_t g_limitUsers = 0;

std::atomic<CilHostCallbackFn> g_hostOption{nullptr};
std::atomic<CilHostCallbackFn> g_hostValue{nullptr};

constexpr uint32_t kInformationModelByte = 4;
constexpr uint32_t kInformationUnitByte = 8;
// Twenty 32-bit words, the number fillBlock stores. A non-null information buffer must be readable
// for at least this many bytes.
constexpr uint32_t kInformationCopyBytes = 80;

constexpr uint32_t kLimitValues[22] = {8,   16,  4,  4,  8,  320, 256, 16,      16,      128,  224,
                                       16,  16,  256, 40, 16, 6,   16,  0x20000, 0x20000, 8192, 8192};

// Other threads read the shared records without the lock: a word is stored
// whole and only when it changes.
template <typename T>
void store(T& word, T value) {
  // Relaxed access keeps a single word whole but orders nothing between words, so a reader without
  // the lock may see a new chipId beside an old unitMask.
  if (__atomic_load_n(&word, __ATOMIC_RELAXED) != value)
    __atomic_store_n(&word, value, __ATOMIC_RELAXED);
}

// Shifts a base bit chosen by chip id: chip 23 with shift 3 gives 256 << 3 = 2048. An unlisted id
// keeps the current mask, and a shift of 32 or more, undefined in C++, gives 0.
uint32_t unitMaskFor(uint32_t chipId, uint32_t shift, uint32_t current) {
  const uint32_t base = chipId == 18 ? 1 : chipId == 22 ? 16 : chipId == 23 ? 256 : 0;
  if (!base) return current;
  return shift < 32 ? base << shift : 0;
}

// Without device information the block describes chip 22 with unit byte 1, so the mask becomes 16
// << 1 = 32 and the information words are all zero.
void fillBlock(CilLimitBlock* block, const uint8_t* info) {
  const uint32_t chipId = info ? cilChipIdFromDevice(info[kInformationModelByte]) : 22;
  store(block->chipId, chipId);
  store(block->fixed, 5u);
  store(block->unitMask,
        unitMaskFor(chipId, info ? info[kInformationUnitByte] : 1, block->unitMask));
  uint32_t words[20] = {};
  if (info) memcpy(words, info, kInformationCopyBytes);
  for (uint32_t i = 0; i < 20; ++i) store(block->deviceInformation[i], words[i]);
}

// The descriptors and the limits' constant words never change after the
// records are made; the flag bytes keep the bits that are not theirs.
void fillNewRecords(CilLimitBlock* block, CilContextLimits* limits) {
  for (CilSurfaceDescriptor& s : block->surfaces) s = {&kCilTileTable, 256, -0.5f, -0.5f};
  // The size comes from the source table, so the values array in CilContextLimits must hold at
  // least its 22 words.
  memcpy(limits->values, kLimitValues, sizeof kLimitValues);
  limits->word24 = 1;
  limits->units = 1;
  limits->counterPageUnits = 64;
  limits->word27 = 28;
  limits->primitiveBatchLog2 = 5;
  limits->word29 = 4;
}

// Read, change and write back, so it needs the lock against other writers. A byte of 0xFF becomes
// 0x87 in f[1], where only bits 1 and 2 are kept, and 0xFE in f[2], where bit 0 is cleared.
void fillLimitFlags(CilContextLimits* limits) {
  uint8_t* f = limits->flags;
  store(f[0], uint8_t(__atomic_load_n(&f[0], __ATOMIC_RELAXED) | 0x40));
  store(f[1], uint8_t((__atomic_load_n(&f[1], __ATOMIC_RELAXED) & 0x06) | 0x81));
  store(f[2], uint8_t((__atomic_load_n(&f[2], __ATOMIC_RELAXED) & 0xEC) | 0x12));
}

const CilContextLimits* limitsOf(const HwDevice* device) {
  return static_cast<const CilContextLimits*>(device->hwLimits);
}

uint32_t unitsOf(const HwDevice* device) {
  const CilContextLimits* limits = limitsOf(device);
  return limits ? __atomic_load_n(&limits->units, __ATOMIC_RELAXED) : 1;
}

// The sum is taken in 64 bits so that a huge offset cannot wrap back into the table. 32-bit
// elements are class 2, so offset 1 reads entry 3, and offset 5 is past the end and gives 0.
uint32_t capsAt(const uint32_t (&table)[7], uint32_t elementBits, uint32_t offset) {
  const uint64_t index = uint64_t(cilSizeClass(elementBits)) + offset;
  return index < 7 ? table[index] : 0;
}

// The request lives on the stack, so the callback may use it only until it returns. What the
// destination points to differs by caller: an option word for the option callback, a pointer
// variable for the value callback.
void ask(CilHostCallbackFn callback, const char* key, void* destination) {
  CilHostRequest request = {};
  request.key = key;
  request.destination = destination;
  // The request starts zeroed and the copy stops one byte short, so the buffer stays terminated
  // even when a long key is cut.
  strncpy(request.keyBuffer, key, sizeof request.keyBuffer - 1);
  callback(&request);
}

// The option each host key replaces, by the option's key in the reader's
// table; an empty name is the device's resolve-enable word.
struct HostOptionRow {
  const char* hostKey;
  const char* option;
};
// The host keys are handed over exactly as spelled here, so changing one changes the question the
// host is asked. An option missing from the reader's table is skipped without error.
constexpr HostOptionRow kHostOptions[] = {
    {"ZL1Enable", "Q7GDW_ZL1Enable"},
    {"DAutoClear", "Q7GDW_DAutoClear"},
    {"ZAutoClear", "Q7GDW_ZAutoClear"},
    {"SAutoClear", "Q7GDW_SAutoClear"},
    {"TexAutoClear", "Q7GDW_TexAutoClear"},
    {"DCompression", "Q7GDW_DCompression"},
    {"ZCompression", "Q7GDW_ZCompression"},
    {"SCompression", "Q7GDW_SCompression"},
    {"TexCompression", "Q7GDW_TexCompression"},
    {"EnableXrgbPack", "Q7GDW_XRGBPacking"},
    {"UseCPUClearViews", "Q7GDW_UseCPUClearViews"},
    {"ZL2ZL3BothEnable", "Q7GDW_ZL2ZL3BothEnable"},
    {"L32bitCompilerOPT", "Q7GDW_Compiler_Opt_L"},
    {"H32bitCompilerOPT", "Q7GDW_Compiler_Opt_H"},
    {"SliceEnableMask", "Q7GDW_SliceEnableMask"},
    {"KickOffPerDraw", "Q7GDW_KickOffPerDraw"},
    {"TAGDot6Precision", "Q7GDW_TAGDot6Precision"},
    {"TAGForceDX10", "Q7GDW_TAGForceDX10"},
    {"AntilockForceKickOff", "Q7GDW_AntiLockForceKickoff"},
    {"AntilockTimeOutEnable", "Q7GDW_AntiLockTimeOut"},
    {"EnabelResolve", ""},
    {"DrainPipe3DBlt", "Q7GDW_Enable_AF_BL_Angle_Opt"},
    {"CeCacheSectorMode", "Q7GDW_CeCacheSectorMode"},
    {"VsPrefetch", "Q7GDW_VsPrefetch"},
    {"SignatureMode", "Q7GDW_SignatureMode"},
    {"VideoSigMode", "Q7GDW_VideoSigMode"},
    {"EnableMemRangeCheck", "Q7GDW_Enable_MemRange_Check"},
};

void* optionWord(HwDevice* device, const char* option) {
  for (uint32_t i = 0; i < kOptionKeyCount; ++i) {
    const OptionKeyRow& row = kOptionKeyTable[i];
    if (row.offset == kOptionNoWord || strcmp(row.key, option) != 0) continue;
    return reinterpret_cast<uint8_t*>(&device->options) + row.offset;
  }
  return nullptr;
}

// The further keys of the value callback; nothing else reads their answers.
constexpr const char* kHostValueKeys[3] = {"@CHAR_CURSCRIPTNAME", "@SETREGISTERBUFFER",
                                           "@VERTEXDATAINFO"};
// Static storage matters here: cilApplyHostValues hands out this word's address, and the device
// keeps it.
constexpr uint32_t kHostValueDefault = 0;

}  // namespace

uint32_t cilChipIdFromDevice(uint32_t modelByte) {
  switch (modelByte) {
    case 1: return 18;
    case 4: return 23;
    default: return 22;
  }
}

// Rounds up to a power of two: 24 and 32 bits both have a rounded-up log of 5 and land in class 2,
// while 8 bits or fewer, zero included, are class 0.
uint32_t cilSizeClass(uint32_t elementBits) {
  if (elementBits <= 8) return 0;
  return __glQ7CeilLog2(elementBits) - 3;
}

uint32_t cilGetSizeClassCapsA(HwDevice*, uint32_t elementBits, uint32_t offset) {
  return capsAt(kCilTileTable.widths, elementBits, offset);
}

uint32_t cilGetSizeClassCapsB(HwDevice*, uint32_t elementBits, uint32_t offset) {
  return capsAt(kCilTileTable.heights, elementBits, offset);
}

// Non-zero when at least two existing units are enabled, because m & (m - 1) drops the lowest set
// bit. With 4 units and mask 5 the result is 4; with one unit it is always 0. The test for 32
// units avoids an undefined shift.
uint32_t cilMultipleUnitsEnabled(HwDevice* device) {
  const uint32_t units = unitsOf(device);
  const uint32_t all = units >= 32 ? 0xFFFFFFFFu : (1u << units) - 1;
  const uint32_t m = all & device->options.Q7GDW_SliceEnableMask;
  return m & (m - 1);
}

uint32_t cilInitLimits(HwDevice* device, const void* deviceInformation) {
  const auto* info = static_cast<const uint8_t*>(deviceInformation);
  {
    OsMutexGuard guard(&g_limitsLock);
    if (!g_block) {
      void* block = nullptr;
      void* limits = nullptr;
      if (osAllocMem(sizeof(CilLimitBlock), kTagDQ71, &block) != kOsMemOk ||
          osAllocMem(sizeof(CilContextLimits), kTagDQ71, &limits) != kOsMemOk) {
        osFreeMem(block);
        return kStatusOutOfMemory;
      }
      g_block = static_cast<CilLimitBlock*>(block);
      g_limits = static_cast<CilContextLimits*>(limits);
      fillNewRecords(g_block, g_limits);
    }
    // A device counts once, however often it is set up.
    if (device->chipIdentity != reinterpret_cast<uint32_t*>(g_block)) ++g_limitUsers;
    fillBlock(g_block, info);
    fillLimitFlags(g_limits);
    device->chipIdentity = reinterpret_cast<uint32_t*>(g_block);
    device->chipGroups = g_block->surfaces;
    device->hwLimits = g_limits;
  }
  device->hw.deviceModel = info ? info[kInformationModelByte] : 0;
  cilInitSurfaceCaps(device);

  // Whether the kernel answers the information escape (2, 6).
  if (device->commandManager) {
    CmQueryEscape q{};
    q.function = 2;
    q.code = 6;
    CmEscapeRequest r{device->commandManager, 0, &q, kCmQueryEscapeSize};
    // The escape runs outside the lock, which is taken again only to store the answer. If the call
    // fails, hostFlag keeps its earlier value.
    if (int32_t(cmEscape(&r)) >= 0) {
      OsMutexGuard guard(&g_limitsLock);
      store(reinterpret_cast<CilLimitBlock*>(device->chipIdentity)->hostFlag,
            uint32_t(q.result != 0));
    }
  }
  cilResetEngineFences(device);
  return kStatusSuccess;
}

// Release here pairs with the acquire loads in the apply functions. The two pointers are swapped
// separately, so a reader may briefly see one new and one old; null turns a callback off.
void cilSetHostCallbacks(CilHostCallbackFn optionCallback, CilHostCallbackFn valueCallback) {
  g_hostOption.store(optionCallback, std::memory_order_release);
  g_hostValue.store(valueCallback, std::memory_order_release);
}

void cilApplyHostOptions(HwDevice* device) {
  const CilHostCallbackFn callback = g_hostOption.load(std::memory_order_acquire);
  if (!callback) return;
  for (const HostOptionRow& row : kHostOptions) {
    // The callback gets the address of the live word, so a key it leaves unanswered keeps the
    // option's present value.
    void* destination = row.option[0] ? optionWord(device, row.option) : &device->hw.resolveEnable;
    if (destination) ask(callback, row.hostKey, destination);
  }
  if (device->hw.deviceModel >= 2 && device->hw.deviceModel <= 4)
    if (void* destination = optionWord(device, "Q7GDW_UseCPUBlt"))
      ask(callback, "UseCPUBlt", destination);
}

void cilApplyHostValues(HwDevice* device) {
  const CilHostCallbackFn callback = g_hostValue.load(std::memory_order_acquire);
  if (!callback) return;
  device->hw.underHost = 1;
  const void* answer = nullptr;
  ask(callback, "DWORD_HWCHIPTYPE", &answer);
  // The answer is the address of a value, not the value itself, and four bytes are copied from it.
  if (answer) memcpy(&device->hw.chipType, answer, 4);
  for (uint32_t i = 0; i < 3; ++i) {
    // Cleared for each key, or an unanswered one would inherit the previous answer.
    answer = nullptr;
    ask(callback, kHostValueKeys[i], &answer);
    // The pointer itself is kept, so the host's memory must outlive the device's use of it. Null
    // is replaced so that readers always have a word to read.
    device->hw.hostValues[i] = answer ? answer : &kHostValueDefault;
  }
}

uint32_t cilInitOverridesAndPools(HwDevice* device) {
  cilInit2dTemplates(device);
  uint32_t status = kStatusSuccess;
  CilSlotPool** pools = device->hw.slotPools;
  // Without a command manager there are no query or counter pools and the status stays success. A
  // failed query pool returns before the slot pools exist and before the host is asked anything.
  if (device->commandManager) {
    status = cilInitQueryPool(device, 65536);
    if (int32_t(status) < 0) return status;
    cilInitCounterPools(device);
  }
  pools[kCilPoolRecords80] = cilCreateSlotPool(device, 81920, 1024);
  pools[kCilPoolWordsA] = cilCreateSlotPool(device, 4096, 1024);
  pools[kCilPoolWordsB] = cilCreateSlotPool(device, 4096, 1024);
  // The default has to precede cilApplyHostOptions, whose EnabelResolve key writes this same word.
  device->hw.resolveEnable = 1;
  cilApplyHostValues(device);
  cilApplyHostOptions(device);
  return status;
}

uint32_t cilFreeSlotPools(HwDevice* device) {
  CilSlotPool** pools = device->hw.slotPools;
  for (uint32_t i : {kCilPoolWordsA, kCilPoolWordsB}) {
    cilDestroySlotPool(device, pools[i]);
    pools[i] = nullptr;
  }
  cilFreeQueryPool(device);
  cilFreeCounterPools(device);
  cilDestroySlotPool(device, pools[kCilPoolRecords80]);
  pools[kCilPoolRecords80] = nullptr;

  OsMutexGuard guard(&g_limitsLock);
  // The identity test comes first, so a device that was never linked, or was already released,
  // does not lower the count. With two devices the first release leaves 1 and keeps the records;
  // the second reaches 0 and frees them.
  if (g_block && device->chipIdentity == reinterpret_cast<uint32_t*>(g_block) &&
      --g_limitUsers == 0) {
    osFreeMem(g_block);
    osFreeMem(g_limits);
    g_block = nullptr;
    g_limits = nullptr;
  }
  device->chipIdentity = nullptr;
  device->chipGroups = nullptr;
  device->hwLimits = nullptr;
  return kStatusSuccess;
}
