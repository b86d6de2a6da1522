// The driver-option reader: fills the option block of a hardware device from
// the key table, the defaults that depend on the application and the chip,
// and the option file.
#include "platform/options.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <initializer_list>

#include "platform/appprofile.h"
#include "platform/os.h"

static_assert(std::endian::native == std::endian::little,
              "the halves of the 64-bit option words are addressed as low word first");

std::atomic<uint32_t> __glQ7PrintFilters[4];

namespace {

struct Inputs {
  uint32_t appId;
  const int32_t* executableName;
  bool chipBit;
  bool emptyCommandName;
};

bool idIn(uint32_t id, std::initializer_list<uint32_t> ids) {
  for (uint32_t v : ids)
    if (v == id) return true;
  return false;
}

bool idInRange(uint32_t id, uint32_t first, uint32_t last) { return id >= first && id <= last; }

bool wideEquals(const int32_t* wide, const char* text) {
  if (!wide) return false;
  for (;; ++wide, ++text) {
    if (*wide != int32_t(uint8_t(*text))) return false;
    if (!*text) return true;
  }
}

bool isTeExecutable(const int32_t* name) {
  for (const char* te : {"Te.exe", "te.exe", "Te.ProcessHost.exe", "te.processhost.exe"})
    if (wideEquals(name, te)) return true;
  return false;
}

// The default of a key, by the application id, the executable name and the
// chip bit. The compiler option word is handled apart (a 64-bit default).
uint32_t defaultFor(const OptionKeyRow& row, const Inputs& in) {
  const uint32_t id = in.appId;
  switch (row.rule) {
    case OptionRule::kAllocationManager:
      return idInRange(id, 48, 53) || id == 57 ? 1 : 0;
    case OptionRule::kZAutoClear:
      return idIn(id, {24, 41, 78, 79, 80}) ? 0 : 1;
    case OptionRule::kDAutoClear:
      return idIn(id, {35, 41, 67, 80, 113, 133}) ? 0 : 1;
    case OptionRule::kSAutoClear:
    case OptionRule::kTexAutoClear:
    case OptionRule::kSCompression:
      return idIn(id, {41, 80}) ? 0 : 1;
    case OptionRule::kDCompression:
      return idIn(id, {24, 35, 41, 62, 67, 80, 113, 133}) ? 0 : 1;
    case OptionRule::kZCompression:
      return idIn(id, {24, 41, 78, 79, 80, 81, 82}) ? 0 : 1;
    case OptionRule::kFlushPipePerDraw:
      return id == 49 ? 1 : 0;
    case OptionRule::kKickOffPerDraw:
      return idIn(id, {40, 41, 72}) || isTeExecutable(in.executableName) ? 1 : 0;
    case OptionRule::kZL2ZL3BothEnable:
      return in.chipBit ? 0 : 1;
    case OptionRule::kCeHostBlt:
      return idIn(id, {36, 42}) ? 0 : 1;
    case OptionRule::kClearRangeAtDiscardMaskWithRT:
      return idInRange(id, 50, 55) || idInRange(id, 58, 61) ? 1 : 0;
    case OptionRule::kSsEnableZeqwFastPath:
      return idIn(id, {47, 54, 55, 56, 58, 59, 60, 61, 64, 65, 66, 75, 76, 77, 84, 96}) ? 1 : 0;
    case OptionRule::kForceHittestSizeZero:
      return in.chipBit ? 1 : 0;
    case OptionRule::kUavOutOfBound:
      return idIn(id, {18, 54, 55, 58, 59, 60, 61}) ? 1 : 0;
    case OptionRule::kForceVsSimd16:
      return in.chipBit || id == 91 ? 1 : 0;
    default:
      return row.defaultValue;
  }
}

uint64_t compilerOptionDefault(uint32_t id) {
  uint64_t word = ~uint64_t(0);
  if (idIn(id, {7, 8, 9, 49, 50, 51, 52, 53, 57})) word &= ~(uint64_t(1) << 54);
  if (id == 136) word &= ~(uint64_t(1) << 44);
  return word;
}

uint32_t loadWord(const HwOptionBlock* block, uint32_t offset) {
  uint32_t v;
  memcpy(&v, reinterpret_cast<const uint8_t*>(block) + offset, 4);
  return v;
}

void storeWord(HwOptionBlock* block, uint32_t offset, uint32_t v) {
  memcpy(reinterpret_cast<uint8_t*>(block) + offset, &v, 4);
}

}  // namespace

void __glQ7ReadRegistryOptions(HwOptionBlock* options, const RegistryOptionSource& source,
                               uint32_t flags) {
  char commandName[kOsBaseNameBufferSize] = {};
  osGetProcessBaseName(commandName);

  Inputs in{};
  if (source.appRecord) {
    in.appId = source.appRecord->applicationId;
    in.executableName = source.appRecord->executableName;
  }
  in.chipBit = source.chipIdentity && (source.chipIdentity[3] & 1);
  in.emptyCommandName = commandName[0] == 0;
  void* device = source.commandManager;

  // The write-back switch and the reload key come first, into local words.
  uint32_t writeBack = 0;
  uint32_t reload = 0;
  bool writeBackFound = osReadRegOption(device, 0, "Q7GDW_WriteRegOptions", &writeBack) == 0;
  osReadRegOption(device, 0, "Q7GDW_Reload_Registry_Options", &reload);
  const uint32_t writeBackOn = writeBackFound && writeBack != 0 ? 1 : 0;

  uint32_t printFilter = 0;
  for (uint32_t i = 0; i < kOptionKeyCount; ++i) {
    const OptionKeyRow& row = kOptionKeyTable[i];
    if (row.rule == OptionRule::kPrelude) continue;
    if (row.rule == OptionRule::kPrintFilter) {
      uint32_t filter = 0;
      osReadRegOptionEx(device, flags, writeBackOn, row.key, &filter);
      __glQ7PrintFilters[printFilter++ & 3].store(filter, std::memory_order_relaxed);
      continue;
    }
    uint8_t* word = reinterpret_cast<uint8_t*>(options) + row.offset;

    if (row.rule == OptionRule::kCompilerLow)
      options->compilerOptions = compilerOptionDefault(in.appId);
    else if (row.rule != OptionRule::kCompilerHigh)  // the high half keeps its default
      storeWord(options, row.offset, defaultFor(row, in));

    if (row.rule != OptionRule::kMultiG || options->Q7GDW_MultiG_Enable != 0)
      osReadRegOptionEx(device, flags, writeBackOn, row.key, word);

    // Adjustments that override the file.
    uint32_t value = loadWord(options, row.offset);
    switch (row.rule) {
      case OptionRule::kMaxRenameBufNum:
        if (value == 0) storeWord(options, row.offset, 10);
        break;
      case OptionRule::kQueuedFrames:
        if (value == 0) storeWord(options, row.offset, 3);
        break;
      case OptionRule::kD3DHwVbDisable:
        if (in.appId == 46) storeWord(options, row.offset, 1);
        break;
      case OptionRule::kDefaultPoolSettings:
        if (value > 2) storeWord(options, row.offset, 0);
        if (idIn(in.appId, {29, 36, 41, 88, 108})) storeWord(options, row.offset, 2);
        break;
      case OptionRule::kSCompression:
        if (idIn(in.appId, {50, 51, 52, 53, 68, 69, 72, 115}) || in.emptyCommandName) {
          options->Q7GDW_ZAutoClear = 0;
          options->Q7GDW_DAutoClear = 0;
          options->Q7GDW_SAutoClear = 0;
          options->Q7GDW_TexAutoClear = 0;
          options->Q7GDW_ZCompression = 0;
          options->Q7GDW_DCompression = 0;
          options->Q7GDW_SCompression = 0;
          options->Q7GDW_TexCompression = 0;
        }
        break;
      case OptionRule::kVideoSigMode:
        // Shares the video signature word, which Q7GDW_VIDEO_SIG_MODE then
        // sets again.
        storeWord(options, row.offset, value | 0x20);
        break;
      default:
        break;
    }
  }

  options->oglMultiCoreExtra = 1;
  options->forceZClampExtra = 1;
  static_assert(sizeof options->dumpDirectory > sizeof "/tmp/");
  memcpy(options->dumpDirectory, kOptionDefaultDumpDirectory,
         strlen(kOptionDefaultDumpDirectory) + 1);
  options->largeSurfaceSwitch = 1;

  if (writeBackOn) {
    static const uint32_t kZero = 0;
    RegOptionRequest request = {1, "Q7GDW_WriteRegOptions", &kZero, 4};
    osWriteRegOption(device, &request);
  }
}
