// Fence objects: eight bytes of video memory holding a 64-bit value, read by
// the CPU through their mapping and written by the GPU's fence write packet.
#include <gtest/gtest.h>

#include "fence_fixture.h"
#include "hwlayer/fences.h"
#include "platform/mm.h"

namespace {

class FenceObjects : public synctest::StandinDevice {};

TEST_F(FenceObjects, CreateReadSignalAndDestroy) {
  CilFenceObject* fence = nullptr;
  ASSERT_EQ(cilCreateFenceObject(dev.get(), &fence, 5), 0u);
  ASSERT_NE(fence, nullptr);
  uint64_t value = 0;
  ASSERT_EQ(cilReadFenceObject(nullptr, fence, &value), 0u);
  EXPECT_EQ(value, 5u);

  // Creating over an existing object keeps it.
  CilFenceObject* const first = fence;
  EXPECT_EQ(cilCreateFenceObject(dev.get(), &fence, 9), 0u);
  EXPECT_EQ(fence, first);

  ASSERT_EQ(cilSignalFenceObject(dev.get(), fence, 0x0000000700000042ull, 0, 0, nullptr), 0u);
  const synctest::Words words = flushCommands();
  EXPECT_EQ(words, (synctest::Words{0x6C040001, 0, 0x42, 7}));
  const QmStandinSubmission s = submission(0);
  ASSERT_EQ(s.patchCount, 1u);
  EXPECT_EQ(s.patches[0].type, kCilMemoryWriteRelocation);
  EXPECT_EQ(s.allocations[s.patches[0].allocationIndex].flags & 1, 1u);  // the GPU writes it
  // The stand-in carries out the write: the CPU reads the new value.
  ASSERT_EQ(cilReadFenceObject(nullptr, fence, &value), 0u);
  EXPECT_EQ(value, 0x0000000700000042ull);

  const int unmaps = qmStandinCallCount("qm_bo_unmap");
  EXPECT_EQ(cilDestroyFenceObject(dev.get(), fence), 0u);
  EXPECT_EQ(qmStandinCallCount("qm_bo_unmap"), unmaps + 1);
  EXPECT_EQ(cilDestroyFenceObject(dev.get(), nullptr), 0u);
}

TEST_F(FenceObjects, RefusalsAndFailures) {
  uint64_t value = 1;
  EXPECT_EQ(cilCreateFenceObject(dev.get(), nullptr, 0), kStatusFailure);
  EXPECT_EQ(cilReadFenceObject(nullptr, nullptr, &value), kStatusFailure);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(cilSignalFenceObject(dev.get(), nullptr, 1, 0, 0, nullptr), kStatusFailure);

  CilFenceObject* fence = nullptr;
  ASSERT_EQ(cilCreateFenceObject(dev.get(), &fence, 0), 0u);
  // Engine kinds are 0-4.
  EXPECT_EQ(cilSignalFenceObject(dev.get(), fence, 1, 0, 5, nullptr), kStatusFailure);
  EXPECT_EQ(cilDestroyFenceObject(dev.get(), fence), 0u);

  // No video memory: no object and nothing leaks.
  qmStandinFailNext("qm_bo_create_resource", 1);
  CilFenceObject* none = nullptr;
  EXPECT_NE(cilCreateFenceObject(dev.get(), &none, 0), 0u);
  EXPECT_EQ(none, nullptr);
  qmStandinFailNext("qm_bo_create_resource", 0);
}

}  // namespace
