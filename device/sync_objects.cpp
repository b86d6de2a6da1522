// Fence sync objects on the hardware side. glFenceSync creates a kernel
// fence-sync object and writes its signal into the command stream behind a
// pipeline drain; glClientWaitSync submits and waits through the kernel;
// glDeleteSync destroys the kernel object and frees the record.
#include "device/sync_objects.h"

#include "context_access.h"
#include "device_gen/device_slot_functions.h"
#include "gl/share_group.h"
#include "hwlayer/cache_flush.h"
#include "platform/cm.h"
#include "platform/svc.h"

namespace {

constexpr uint32_t kGLSyncFence = 0x9116;
constexpr uint32_t kGLSignaled = 0x9119;
constexpr uint32_t kGLAlreadySignaled = 0x911A;
constexpr uint32_t kGLTimeoutExpired = 0x911B;
constexpr uint32_t kGLConditionSatisfied = 0x911C;
constexpr uint32_t kGLWaitFailed = 0x911D;
constexpr uint32_t kGLSyncFlushCommandsBit = 1;
constexpr uint32_t kSvcWaitFlush = 1;

// Writes the signal packet on the context's engine; the third dword is
// registered as the fence's place so the kernel relates the write to it.
bool writeSignal(HwContext* hwc, const HwSync* sync) {
  CommandManager* cm = hwc->head.commandManager;
  HwDevice* device = &hwc->head.device;
  uint32_t* p = nullptr;
  CmCommandRequest begin{0, kHwSyncSignalDwords, 0, 0, &p, device->submitMode};
  if (cmBeginCommand(cm, &begin) != 0 || !p) return false;
  p[0] = kHwSyncSignalHeader;
  p[1] = uint32_t(sync->gpuValue);
  p[2] = uint32_t(sync->signalValue);
  p[3] = uint32_t(sync->signalValue >> 32);
  cmQueueSyncRecord(cm, sync->fenceId, &p[2], sync->signalValue);
  CmCommandRequest end{0, kHwSyncSignalDwords, 0, 0, nullptr, 0};
  cmEndCommand(cm, &end);
  return true;
}

void destroyFence(CommandManager* cm, uint32_t fenceId) {
  const uint32_t record[2] = {0, fenceId};
  svcDestroyFenceSyncObject(cm, record);
}

}  // namespace

uint32_t __glQ7ExcWaitStatusToGL(int32_t status) {
  switch (status) {
    case 1: return kGLAlreadySignaled;
    case 2: return kGLTimeoutExpired;
    case 3: return kGLConditionSatisfied;
    default: return kGLWaitFailed;
  }
}

uint32_t __glQ7ExcFenceSync(GLContext* gc, GLSyncObject* object, uint32_t, uint32_t) {
  HwContext* hwc = hwdev::hwOf(gc);
  if (!hwc || !object || object->type != kGLSyncFence) return 0;
  CommandManager* cm = hwc->head.commandManager;
  if (!cm) return 0;
  auto* sync = static_cast<HwSync*>(hwdev::zeroAlloc(hwc, 1, sizeof(HwSync)));
  if (!sync) return 0;
  SvcFenceSyncRequest create{kHwFenceKind, 0, 0, 0};
  if (svcCreateFenceSyncObject(cm, &create) != 1) {
    hwdev::release(hwc, sync);
    return 0;
  }
  sync->fenceId = create.fenceId;
  sync->gpuValue = create.handle;
  sync->signalValue = 1;

  if (sync->gpuValue != 0) {
    cilEmitPipelineDrain(&hwc->head.device, nullptr);
    // Without its signal the fence would never be reached: give it up.
    if (!writeSignal(hwc, sync)) {
      destroyFence(cm, sync->fenceId);
      hwdev::release(hwc, sync);
      return 0;
    }
    object->hw = sync;
    return 1;
  }

  // No GPU side: the fence is settled here and the object is signalled.
  sync->signalValue = 0;
  SvcFenceWaitRequest wait{1, 0, 0, sync->fenceId, 0, 0};
  svcWaitFenceSyncObject(cm, &wait);
  if (cmHoldsCommands(cm)) cmFlush(cm, 0);
  destroyFence(cm, sync->fenceId);
  object->hw = sync;
  object->status = kGLSignaled;
  return 1;
}

uint32_t __glQ7ExcDeleteSync(GLContext* gc, GLSyncObject* object) {
  HwContext* hwc = hwdev::hwOf(gc);
  if (!hwc || !object || !object->hw) return 0;
  HwSync* sync = object->hw;
  // A fence without a GPU side was destroyed at creation.
  if (sync->gpuValue != 0 && hwc->head.commandManager)
    svcDestroyFenceSyncById(hwc->head.commandManager, sync->fenceId);
  object->hw = nullptr;
  hwdev::release(hwc, sync);
  return 1;
}

uint32_t __glQ7ExcClientWaitSync(GLContext* gc, GLSyncObject* object, uint32_t, uint64_t timeout,
                                 uint32_t flags) {
  // The GL side let go of the share group's lock for the wait; the flush
  // releases what the submission no longer uses, which the other members
  // may name, so it runs under the lock again, and only the kernel wait
  // outside it.
  GLShareGroupGuard group(gc);
  HwContext* hwc = hwdev::hwOf(gc);
  if (!hwc || !object || !object->hw || !hwc->head.commandManager) return kGLWaitFailed;
  CommandManager* cm = hwc->head.commandManager;
  const HwSync* sync = object->hw;
  // A fence without a GPU side was settled, and its kernel object
  // destroyed, when it was created.
  if (sync->gpuValue == 0) return kGLAlreadySignaled;
  cmFlush(cm, 0);
  // A signal that went out in a refused submission never comes: the wait
  // ends at once (the refusal recorded GL_OUT_OF_MEMORY).
  if (cmFenceLost(cm, sync->fenceId, sync->signalValue)) return kGLAlreadySignaled;
  SvcFenceWaitRequest wait{1, flags == kGLSyncFlushCommandsBit ? kSvcWaitFlush : 0, 0,
                           sync->fenceId, sync->signalValue, timeout};
  uint32_t waited = 0;
  {
    // The object stays while this thread is one of its waiters.
    GLShareGroupRelease unlocked(gc);
    waited = svcWaitFenceSyncObject(cm, &wait);
  }
  if (waited != 1) return kGLWaitFailed;
  return __glQ7ExcWaitStatusToGL(wait.status);
}
