// Devices for the synchronisation services: a bare device whose emitters
// write at a test's cursor, and a device over a command manager of the
// kernel-interface stand-in for the forms that open their own commands.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "../platform/cm_fixture.h"
#include "platform/hwdevice.h"

namespace synctest {

using Words = std::vector<uint32_t>;

inline constexpr uint32_t kUnitMaskWord = 3;

// A device with the packet templates of device set-up and its own limit
// block (unit mask 0 unless a test sets one).
struct BareDevice {
  std::unique_ptr<HwDevice, decltype(&free)> d{static_cast<HwDevice*>(calloc(1, sizeof(HwDevice))),
                                               &free};
  uint32_t limits[kChipIdentityWords] = {};

  BareDevice() {
    __glQ7InitPacketTemplates(d.get());
    d->chipIdentity = limits;
    d->clientKind = kHwClientOpenGL;
    d->submitMode = 1;
  }
  HwDevice* operator->() { return d.get(); }
  HwDevice* get() { return d.get(); }
  void setUnitMask(uint32_t mask) { limits[kUnitMaskWord] = mask; }
  void setChipId(uint32_t id) { limits[kChipIdentityChipIdWord] = id; }
};

// Runs an emitter at a cursor into a fresh buffer; returns what it wrote.
template <typename Fn>
Words emitAt(Fn&& fn, uint32_t* status = nullptr) {
  std::vector<uint32_t> buffer(256, 0xDEADBEEFu);
  uint32_t* p = buffer.data();
  const uint32_t s = fn(&p);
  if (status) *status = s;
  return Words(buffer.data(), p);
}

// A device whose command manager submits to the stand-in.
class StandinDevice : public cmtest::CmFixture {
 protected:
  static constexpr uint32_t kHeaderDwords = 4;  // the test buffer callback's prologue

  void SetUp() override {
    CmFixture::SetUp();
    dev.d->commandManager = cm_;
  }

  // The commands of submission `index`, without the header dwords the
  // buffer callback wrote and the end marker.
  Words commands(int index) {
    const QmStandinSubmission s = submission(index);
    EXPECT_EQ(s.reason, uint32_t(QM_STANDIN_ACCEPTED));
    if (s.dwordCount < kHeaderDwords + 1) return {};
    return Words(s.dwords + kHeaderDwords, s.dwords + s.dwordCount - 1);
  }

  // Submits and returns the commands of the new submission.
  Words flushCommands() {
    const int before = qmStandinSubmissionCount();
    EXPECT_EQ(cmFlush(cm_, 0), 0u);
    EXPECT_EQ(qmStandinSubmissionCount(), before + 1);
    return commands(before);
  }

  // Runs fn at a cursor inside an open command; returns the words written
  // and leaves the patches added in `patches`, the command's first byte in
  // `firstByte`.
  template <typename Fn>
  Words run(Fn&& fn) {
    uint32_t* start = begin(1024, 64, 128);
    EXPECT_NE(start, nullptr);
    const uint32_t before = engine().patchesUsed;
    uint32_t* p = start;
    fn(&p);
    end(p - start);
    patches.assign(engine().patchList + before, engine().patchList + engine().patchesUsed);
    firstByte = uint32_t(start - engine().commandBase) * 4;
    return Words(start, p);
  }

  BareDevice dev;
  std::vector<PatchLocation> patches;
  uint32_t firstByte = 0;
};

}  // namespace synctest
