// Fence sync objects in a real context: the signal written behind a drain,
// the wait through the kernel, a fence without a GPU side settled at once,
// and what deletion gives back.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "control.h"
#include "cs_decoder.h"
#include "device/hwcontext.h"
#include "device/sync_objects.h"
#include "device_gen/device_slot_functions.h"
#include "driver/hwcontext.h"
#include "current_context.h"
#include "egl_support.h"
#include "gl/context.h"

namespace {

// A zeroed GL sync object of the type, as the GL side allocates one.
GLSyncObject syncRecord(uint32_t type) {
  GLSyncObject s{};
  s.type = type;
  return s;
}

class SyncObjects : public qmtest::CurrentContextTest {
 protected:
  uint32_t fence(GLSyncObject* s) { return __glDeviceCall<kDevFenceSync>(gc_, s, 0u, 0u); }
  uint32_t wait(GLSyncObject* s, uint32_t flags = GL_SYNC_FLUSH_COMMANDS_BIT) {
    return __glDeviceCall<kDevClientWaitSync>(gc_, s, 0u, uint64_t(1000000), flags);
  }
  uint32_t destroy(GLSyncObject* s) { return __glDeviceCall<kDevDeleteSync>(gc_, s); }

};

TEST_F(SyncObjects, TheSignalFollowsADrainAndTheWaitSeesIt) {
  GLSyncObject s = syncRecord(GL_SYNC_FENCE);
  const int first = qmStandinSubmissionCount();
  ASSERT_EQ(fence(&s), 1u);
  ASSERT_NE(s.hw, nullptr);
  EXPECT_NE(s.hw->gpuValue, 0u);
  EXPECT_EQ(s.hw->signalValue, 1u);
  EXPECT_EQ(s.status, 0u);
  EXPECT_EQ(wait(&s), uint32_t(GL_ALREADY_SIGNALED));

  const std::vector<CsPacket> packets = csDecodeAll(first);
  const auto signals = csFind<CsSyncSignal>(packets);
  ASSERT_EQ(signals.size(), 1u) << csDump(packets);
  EXPECT_EQ(signals[0]->fence, uint32_t(s.hw->gpuValue));
  EXPECT_EQ(signals[0]->value, 1u);
  EXPECT_FALSE(csFind<CsFlush>(packets).empty()) << "no drain before the signal";
  EXPECT_LT(csHead(*csFind<CsFlush>(packets).front()).pos, signals[0]->pos);
  uint64_t reached = 0;
  const uint32_t id = s.hw->fenceId;
  ASSERT_EQ(qmStandinFenceValue(id, &reached), 1);
  EXPECT_EQ(reached, 1u);

  EXPECT_EQ(destroy(&s), 1u);
  EXPECT_EQ(s.hw, nullptr);
  EXPECT_EQ(qmStandinFenceValue(id, &reached), 0);  // the kernel object is gone
}

// A signal in a submission the kernel refused never comes: the wait ends at
// once instead of timing out. A failed kernel wait is GL_WAIT_FAILED.
TEST_F(SyncObjects, ASignalInARefusedSubmissionEndsTheWait) {
  GLSyncObject lost = syncRecord(GL_SYNC_FENCE);
  ASSERT_EQ(fence(&lost), 1u);
  qmStandinFailNext("qmRender", 1);
  EXPECT_EQ(wait(&lost), uint32_t(GL_ALREADY_SIGNALED));
  EXPECT_EQ(destroy(&lost), 1u);

  GLSyncObject s = syncRecord(GL_SYNC_FENCE);
  ASSERT_EQ(fence(&s), 1u);
  qmStandinFailNext("qmWaitFenceSyncObject", 1);
  EXPECT_EQ(wait(&s), uint32_t(GL_WAIT_FAILED));
  EXPECT_EQ(destroy(&s), 1u);
}

TEST_F(SyncObjects, AFenceWithoutAGpuSideIsSignalledAtCreation) {
  GLSyncObject s = syncRecord(GL_SYNC_FENCE);
  qmStandinSetNextFenceHandle(0);
  const int destroys = qmStandinCallCount("qmDestroyFenceSyncObject");
  const int waits = qmStandinCallCount("qmWaitFenceSyncObject");
  ASSERT_EQ(fence(&s), 1u);
  ASSERT_NE(s.hw, nullptr);
  EXPECT_EQ(s.status, uint32_t(GL_SIGNALED));
  EXPECT_EQ(s.hw->gpuValue, 0u);
  EXPECT_EQ(s.hw->signalValue, 0u);
  EXPECT_EQ(qmStandinCallCount("qmWaitFenceSyncObject"), waits + 1);
  EXPECT_EQ(qmStandinCallCount("qmDestroyFenceSyncObject"), destroys + 1);
  // Its kernel object is gone: a wait answers from the record, and deletion
  // does not destroy it a second time.
  EXPECT_EQ(wait(&s, 0), uint32_t(GL_ALREADY_SIGNALED));
  EXPECT_EQ(destroy(&s), 1u);
  EXPECT_EQ(qmStandinCallCount("qmDestroyFenceSyncObject"), destroys + 1);
}

TEST_F(SyncObjects, CreationFailuresLeaveNoRecord) {
  GLSyncObject other = syncRecord(0x1234);
  EXPECT_EQ(fence(&other), 0u);
  EXPECT_EQ(other.hw, nullptr);
  GLSyncObject s = syncRecord(GL_SYNC_FENCE);
  qmStandinFailNext("qmCreateFenceSyncObject", 1);
  EXPECT_EQ(fence(&s), 0u);
  EXPECT_EQ(s.hw, nullptr);
  EXPECT_EQ(wait(&s), uint32_t(GL_WAIT_FAILED));
  EXPECT_EQ(destroy(&s), 0u);
}

TEST(SyncWaitStatus, KernelStatusesMapToGLResults) {
  const struct {
    int32_t status;
    uint32_t result;
  } cases[] = {{-2, GL_WAIT_FAILED},        {-1, GL_WAIT_FAILED},       {0, GL_WAIT_FAILED},
               {1, GL_ALREADY_SIGNALED},    {2, GL_TIMEOUT_EXPIRED},    {3, GL_CONDITION_SATISFIED},
               {4, GL_WAIT_FAILED},         {77, GL_WAIT_FAILED},       {-9, GL_WAIT_FAILED}};
  for (const auto& c : cases) EXPECT_EQ(__glQ7ExcWaitStatusToGL(c.status), c.result) << c.status;
}

}  // namespace
