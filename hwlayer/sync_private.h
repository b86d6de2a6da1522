// Shared by the synchronisation services: the chip facts they read and the
// command they write into.
#pragma once

#include <cstdint>

#include "platform/cm.h"
#include "platform/hwdevice.h"
#include "platform/os.h"

namespace cilsync {

// ---- chip facts ------------------------------------------------------------------

// The chip family is the device's first word.
inline uint32_t chipFamily(const HwDevice* d) { return d->clientKind; }
inline uint32_t chipSubFamily(const HwDevice* d) { return d->chipSubFamily; }
inline uint32_t chipRevision(const HwDevice* d) { return d->chipRevision; }

// Words of the process-wide limit block; another thread's device set-up may
// store a word while it is read.
inline uint32_t limitWord(const HwDevice* d, uint32_t word) {
  return d->chipIdentity ? __atomic_load_n(&d->chipIdentity[word], __ATOMIC_RELAXED) : 0;
}
inline uint32_t chipId(const HwDevice* d) { return limitWord(d, kChipIdentityChipIdWord); }
inline constexpr uint32_t kLimitUnitMaskWord = 3;
// Non-zero when the chip has units in the low 12 bits of its unit mask.
inline uint32_t unitMaskLow12(const HwDevice* d) { return limitWord(d, kLimitUnitMaskWord) & 0xFFF; }

// No platform hook is ever loaded (svcCallPlatformHook does nothing), and no
// device information turns the call off.
inline bool platformHookPresent() { return false; }
inline uint32_t noPlatformCallWord() { return 0; }

// ---- the command written into ----------------------------------------------------

// The caller's cursor, or a command of the device's own opened for `dwords`.
class Command {
 public:
  Command(HwDevice* device, uint32_t** cursor) : device_(device), cursor_(cursor) {}
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // False when no command could be opened.
  bool open(uint32_t dwords, uint32_t allocations = 0, uint32_t patches = 0) {
    if (cursor_) {
      start_ = p = *cursor_;
      return p != nullptr;
    }
    CommandManager* cm = device_->commandManager;
    if (!cm) return false;
    uint32_t* at = nullptr;
    CmCommandRequest r{0, int64_t(dwords), allocations, patches, &at, device_->submitMode};
    if (cmBeginCommand(cm, &r) != 0 || !at) return false;
    start_ = p = at;
    own_ = true;
    return true;
  }

  // Advances the caller's cursor, or ends the own command with the dwords written.
  void close() {
    if (cursor_) {
      *cursor_ = p;
    } else if (own_) {
      CmCommandRequest r{0, int64_t(p - start_), 0, 0, nullptr, 0};
      cmEndCommand(device_->commandManager, &r);
    }
    own_ = false;
  }

  // The cursor a nested emitter writes at.
  uint32_t** at() { return &p; }
  HwDevice* device() const { return device_; }
  uint32_t* p = nullptr;

 private:
  HwDevice* device_;
  uint32_t** cursor_;
  uint32_t* start_ = nullptr;
  bool own_ = false;
};

}  // namespace cilsync
