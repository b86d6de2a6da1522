// glFlush and glFinish on the hardware side: both submit the context's
// command buffers and hand a written front buffer to the window system;
// glFinish then waits, within a bound, for the last submission. The draw
// dump writes the GPU's register image after a draw into a file.
#include "device/flush_finish.h"

#include <cstdio>
#include <cstring>

#include "context_access.h"
#include "device/tex_image.h"
#include "device_gen/device_slot_functions.h"
#include "gl/drawable.h"
#include "gl/share_group.h"
#include "hwlayer/draw_counters.h"
#include "platform/appprofile.h"
#include "platform/cm.h"
#include "platform/mm.h"
#include "platform/os.h"
#include "platform/svc.h"

namespace {

// The application whose glFinish also waits on the dump buffer.
constexpr uint32_t kAppFinishOnDumpBuffer = 89;
constexpr uint8_t kMmLockRead = 1;

uint32_t applicationCode(const HwContext* hwc) {
  const HwAppRecord* app = hwc->head.device.appRecord;
  return app ? app->applicationId : 0;
}

bool drawsToFramebufferObject(const GLContext* gc) {
  return gc->drawFramebuffer && gc->drawFramebuffer->name != 0;
}

// Under front-buffer rendering, a front buffer that draws have written goes
// to the window system once.
void handOverFront(GLContext* gc, HwContext* hwc, bool submit) {
  GLDrawable* d = gc->drawDrawable;
  if (!d || !__glQ7ExcTakeDrawableMark(d->hwBytes, kHwDrawableFrontWrittenByte)) return;
  if (submit) __glQ7ExcFlush(hwc);
  if (gc->imports.flushFrontBuffer) gc->imports.flushFrontBuffer(gc);
}

// Waits for the context's last submission through its kernel fence; a
// refused submission or a failed wait ends the wait as well.
void waitForLastSubmission(CommandManager* cm) {
  SvcFenceFdRequest fence{-1, {0, 0}, 0};
  if (!svcCreateFenceFd(cm, &fence) || fence.fd < 0) return;
  SvcFenceFdWaitRequest wait{fence.fd, 0, kHwFinishWaitNs, 0};
  svcFenceFdWait(cm, &wait);
  svcCloseFenceFd(nullptr, fence.fd);
}

// Locks the buffer for reading and unlocks it again: the lock returns once
// the GPU is done with it.
void waitOnBuffer(HwContext* hwc, __SvcAllocation* buffer) {
  MmLockRequest lock{};
  lock.allocation = buffer;
  lock.flags = kMmLockRead;
  if (int32_t(mmLockResource(&hwc->head.device, &lock)) < 0 || !lock.mappedAddress) return;
  MmUnlockRequest unlock{1, &lock.allocation};
  mmUnlockResource(&hwc->head.device, &unlock);
}

}  // namespace

uint32_t __glQ7ExcGlFlush(GLContext* gc) {
  HwContext* hwc = hwdev::hwOf(gc);
  if (!hwc) return 0;
  HwDevice* device = &hwc->head.device;
  // A flush ends the frame of the per-draw counter table.
  if (device->options.Q7GDW_BridgeTimeStamp) {
    cilWriteBridgeCsv(device);
    device->frameNumber += 1;
    device->drawNumber = 0;
  }
  // The frame's unit samples are given back to their pool.
  if (device->options.Q7GDW_SignatureMode) cilReleaseUnitSamples(device);
  __glQ7ExcFlush(hwc);
  if ((gc->contextFlags & kGLFlagFrontRendering) && !drawsToFramebufferObject(gc))
    handOverFront(gc, hwc, false);
  return 0;
}

uint32_t __glQ7ExcGlFinish(GLContext* gc) {
  HwContext* hwc = hwdev::hwOf(gc);
  if (!hwc) return 0;
  if ((gc->contextFlags & kGLFlagFrontRendering) && !drawsToFramebufferObject(gc))
    handOverFront(gc, hwc, true);
  // Everything the context wrote is submitted and waited for, in every mode.
  __glQ7ExcFlush(hwc);
  if (CommandManager* cm = hwc->head.commandManager) {
    // The wait holds no share-group lock: the other members go on meanwhile.
    GLShareGroupRelease unlocked(gc);
    waitForLastSubmission(cm);
  }
  __SvcAllocation* dump = hwc->head.contextBuffer.allocation;
  if (applicationCode(hwc) == kAppFinishOnDumpBuffer && dump) waitOnBuffer(hwc, dump);
  if (hwc->revalidateList && hwc->revalidateCount) __glQ7ExcRevalidateTextures(gc, hwc);
  return 0;
}

void __glQ7ExcDumpDraw(uint32_t drawCount, HwContext* hwc) {
  if (!hwc) return;
  __glQ7ExcFlushDevice(hwc);
  __SvcAllocation* buffer = hwc->head.contextBuffer.allocation;
  if (!buffer || hwc->head.contextBuffer.size < kHwDrawDumpBytes) return;
  MmLockRequest lock{};
  lock.allocation = buffer;
  lock.flags = kMmLockRead;
  if (int32_t(mmLockResource(&hwc->head.device, &lock)) < 0 || !lock.mappedAddress) return;

  const char* directory = hwc->head.device.options.dumpDirectory;
  char name[kOptionDumpDirectorySize];
  const size_t length = strnlen(directory, sizeof name - 1);
  memcpy(name, directory, length);
  snprintf(name + length, sizeof name - length, kHwDrawDumpName, int(drawCount));
  osWriteTextFile(name, lock.mappedAddress, kHwDrawDumpBytes, 0);

  MmUnlockRequest unlock{1, &lock.allocation};
  mmUnlockResource(&hwc->head.device, &unlock);
}
