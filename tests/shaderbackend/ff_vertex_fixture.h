// A hardware context with the fixed-function vertex generator's work buffer,
// for tests of the programs it writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "device/ffx_keys.h"
#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/hwcontext.h"

namespace fftest {

class FfVertexProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
    ASSERT_NE(hwc, nullptr);
    buffer.assign(kFfVertexWorkBufferBytes / 4 + 1, 0);
    hwc->ffVertex.workBuffer = buffer.data();
  }
  void TearDown() override { free(hwc); }

  // The program of the current key.
  std::vector<uint32_t> generate() {
    FfVertexCacheEntry entry{};
    const uint32_t bytes = __glQ7ExcGenerateFfVertexProgram(nullptr, hwc, &entry);
    return {buffer.begin(), buffer.begin() + bytes / 4};
  }
  FfVertexKey& key() { return hwc->ffVertex.key; }

  HwContext* hwc = nullptr;
  std::vector<uint32_t> buffer;
};

}  // namespace fftest
