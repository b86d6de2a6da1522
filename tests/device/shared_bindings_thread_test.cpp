// One buffer bound by several contexts at once, each on its own thread: its
// stage slot masks and use count change under the shared binding lock, so
// no binding or release is lost (and the ThreadSanitizer build finds no
// race), with two and with eight contexts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "device/buffers.h"
#include "device/hwcontext.h"
#include "device/uniform_buffers.h"

namespace {

struct FreeContext {
  void operator()(HwContext* hwc) const { free(hwc); }
};

TEST(SharedBindingThreads, StageAndVertexUsesOfOneBufferFromTwoAndEightContexts) {
  constexpr int kRounds = 4000;
  constexpr uint32_t kKinds[3] = {kHwUniformKindVertex, kHwUniformKindFragment,
                                  kHwUniformKindGeometry};
  for (const int contexts : {2, 8}) {
    SCOPED_TRACE(contexts);
    HwBuffer buffer{};
    std::vector<std::unique_ptr<HwContext, FreeContext>> hw;
    for (int i = 0; i < contexts; ++i)
      hw.emplace_back(static_cast<HwContext*>(calloc(1, sizeof(HwContext))));
    std::vector<std::thread> threads;
    for (int t = 0; t < contexts; ++t)
      threads.emplace_back([&, t] {
        HwContext* hwc = hw[size_t(t)].get();
        const uint32_t slot = uint32_t(t) % kHwStageUniformSlots;
        for (int k = 0; k < kRounds; ++k) {
          const uint32_t kind = kKinds[uint32_t(k) % 3];
          __glQ7ExcBindStageResource(hwc, &buffer, slot, kind);
          __glQ7ExcCountBufferUse(hwc, &buffer);
          __glQ7ExcReleaseBufferUse(hwc, &buffer);
          __glQ7ExcUnbindStageResource(hwc, &buffer, slot, kind);
        }
        // Each context keeps one vertex-stage binding.
        __glQ7ExcBindStageResource(hwc, &buffer, slot, kHwUniformKindVertex);
      });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(buffer.useCount, uint32_t(contexts)) << "one use per context left bound";
    uint32_t slots = 0;
    for (int t = 0; t < contexts; ++t) slots |= 1u << (uint32_t(t) % kHwStageUniformSlots);
    EXPECT_EQ(buffer.constantSlotMask[0], slots);
    EXPECT_EQ(buffer.constantSlotMask[1], 0u);
    EXPECT_EQ(buffer.constantSlotMask[2], 0u);
    for (int t = 0; t < contexts; ++t)
      __glQ7ExcUnbindStageResource(hw[size_t(t)].get(), &buffer,
                                   uint32_t(t) % kHwStageUniformSlots, kHwUniformKindVertex);
    EXPECT_EQ(buffer.useCount, 0u);
  }
}

}  // namespace
