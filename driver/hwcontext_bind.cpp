// Binding of hardware contexts to command managers: the screen's manager from
// creation on, the thread slot's manager while the context is current; and
// the hook every command manager calls when a command buffer starts, ends or
// is asked for its patch-slot count.
#include <cstring>

#include "driver/hwcontext.h"
#include "driver/hwctx_cm.h"
#include "hwlayer/device_setup.h"
#include "platform/mutex_guard.h"
#include "platform/svc.h"

namespace {

AdapterRecord* adapterOf(const HwContextHead* hwc) {
  return hwc && hwc->deviceLink ? hwc->deviceLink->adapter : nullptr;
}

uint32_t engineCount(const CommandManager* cm) {
  return cm->engineCount < kCmMaxEngines ? cm->engineCount : kCmMaxEngines;
}

void pointManagers(HwContextHead* hwc, CommandManager* cm) {
  hwc->commandManager = cm;
  hwc->device.commandManager = cm;
}

void bindManager(HwContextHead* hwc, CommandManager* cm) {
  pointManagers(hwc, cm);
  cm->owner = reinterpret_cast<HwContext*>(hwc);
  cm->bound = 1;
  for (uint32_t i = 0; i < engineCount(cm); ++i) cm->engines[i].patchLookup = &hwc->patchSlots[i];
}

// A thread slot whose manager could not get its kernel contexts gives the
// manager and its id back, so a later make-current starts afresh.
void dropSlotManager(DeviceRecord* device, AdapterRecord* ad, uint32_t slot) {
  const GLImports& im = ad->screenState.imports;
  OsMutexGuard guard(&ad->slotMutex.mutex, im.mutexLock, im.mutexUnlock);
  __glQ7ExcReleaseScreenSlot(device, slot);
}

}  // namespace

void __glQ7ExcUseScreenCommandManager(HwContextHead* hwc) {
  AdapterRecord* ad = adapterOf(hwc);
  if (ad) pointManagers(hwc, ad->screenManager);
}

void __glQ7ExcAttachScreenCommandManager(HwContextHead* hwc) {
  AdapterRecord* ad = adapterOf(hwc);
  if (!ad) return;
  if (ad->screenManager)
    bindManager(hwc, ad->screenManager);
  else
    pointManagers(hwc, nullptr);
}

void __glQ7ExcAttachCommandManager(HwContextHead* hwc, CommandManager* cm) {
  if (!hwc || !cm) return;
  bindManager(hwc, cm);
  cmEnableAllocLookup(cm, 0, 1);
  if (hwc->imports.kernelDevice)
    cm->kernelDeviceWord = hwc->imports.kernelDevice(hwc->imports.driContext);
}

void __glQ7ExcDetachCommandManager(HwContextHead* hwc, CommandManager* cm) {
  if (!hwc || !cm) return;
  cm->owner = nullptr;
  cm->bound = 0;
  for (CommandEngine& e : cm->engines) e.patchLookup = nullptr;
  if (hwc->imports.releaseKernelDevice)
    hwc->imports.releaseKernelDevice(hwc->imports.driContext, cm->kernelDeviceWord);
  if (hwc->deviceLink) cm->kernelDeviceWord = hwc->deviceLink->kernel.kernelDeviceId;
  __glQ7ExcUseScreenCommandManager(hwc);
}

uint32_t __glQ7ExcMakeCurrent(GLContext* gc) {
  HwContext* hwc = __glQ7ExcHwContext(gc);
  AdapterRecord* ad = adapterOf(hwc ? &hwc->head : nullptr);
  if (!ad || gc->threadSlot < 0 || uint32_t(gc->threadSlot) >= kAdapterThreadSlots) return 0;
  DeviceRecord* device = hwc->head.deviceLink;
  const uint32_t slot = uint32_t(gc->threadSlot);

  // A make-current that failed after this step keeps its buffer for the next
  // attempt rather than making and registering another one.
  if (!hwc->head.firstBind && !hwc->head.contextBuffer.allocation) {
    ScreenManagerGuard screenLock(ad);
    if (__glQ7ExcCreateHwContextBuffer(nullptr, &hwc->head) &&
        int32_t(hwc->head.contextBufferSerial) >= 0) {
      SvcHwCtxBufRequest add = {};
      add.handle = mmGetAllocationHandle(hwc->head.contextBuffer.allocation);
      svcAddHwCtxBuf(ad->screenManager, &add);
    }
  }

  if (!__glQ7ExcGetSlotCommandManager(device, slot) || !ad->slotManagers[slot]) {
    dropSlotManager(device, ad, slot);
    return 0;
  }
  CommandManager* cm = ad->slotManagers[slot];
  __glQ7ExcAttachCommandManager(&hwc->head, cm);
  __glQ7ExcResetCommandLists(cm);

  // A failed make-current leaves the manager to no context: its engines
  // would otherwise keep pointing into this context's patch tables after the
  // context is destroyed.
  if (!__glQ7ExcCreateScreenBuffers(gc, hwc)) {
    __glQ7ExcDetachCommandManager(&hwc->head, cm);
    return 0;
  }
  __glQ7ExcBindDrawFramebuffer(gc);
  __glQ7ExcBindReadFramebuffer(gc);
  if (__glQ7ExcDrawableHasBuffers(gc))
    gc->contextFlags &= ~kGLFlagNoDrawBuffers;
  else
    gc->contextFlags |= kGLFlagNoDrawBuffers;
  hwc->renderTargetDirty |= kHwRenderTargetDirtyBind;

  // Made on every make-current, so a scratch that could not be made before
  // is tried again; it does nothing once the scratch exists.
  __glQ7ExcCreateBlitScratch(hwc);
  if (!hwc->head.firstBind) {
    cilInitBlitTemplate(&hwc->head.device);
    cilInitBlitTemplate2(&hwc->head.device);
    __glQ7ExcEmitInitialState(hwc);
    __glQ7ExcCreateDefaultResources(gc, hwc);
    __glQ7ExcMarkAllDirty(gc, hwc);
    hwc->head.firstBind = 1;
  }
  __glQ7ExcBindDrawableSurfaces(gc);
  return 1;
}

uint32_t __glQ7ExcLoseCurrent(GLContext* gc, uint32_t refresh) {
  HwContext* hwc = __glQ7ExcHwContext(gc);
  if (!hwc) return 1;
  if (refresh) {
    HwResourceView* const none[8] = {};
    __glQ7ExcSetRenderTargetState(hwc, hwc->targets.yInverted, hwc->targets.integerTargets,
                                  hwc->targets.floatTargets, 0, none, nullptr, nullptr);
    // The read surfaces go too: a read drawable may be destroyed before the
    // next make-current, and one without surfaces binds no new ones.
    const HwTargetState& t = hwc->targets;
    __glQ7ExcSetReadSurfaces(hwc, t.readYInverted, t.readInteger, t.readStencilInDepth, nullptr,
                             nullptr, nullptr);
    __glQ7ExcUpdateDrawableSurfaces(gc, gc->drawDrawable, gc->drawBuffer);
  }
  AdapterRecord* ad = adapterOf(&hwc->head);
  if (ad && gc->threadSlot >= 0 && uint32_t(gc->threadSlot) < kAdapterThreadSlots)
    __glQ7ExcDetachCommandManager(&hwc->head, ad->slotManagers[gc->threadSlot]);
  __glQ7ExcUnbindDrawableSurfaces(gc);
  return 1;
}

uint32_t __glQ7ExcCommandBufferHook(CommandManager* cm, CmBufferRequest* request) {
  if (!request) return 1;
  auto* hwc = cm ? reinterpret_cast<HwContextHead*>(cm->owner) : nullptr;
  switch (request->mode) {
    case kCmBufferOpen: {
      uint32_t* p = request->position;
      if (!p || request->dwordCount < 4) {
        request->dwordCount = 0;
        break;
      }
      HwDevice* device = hwc ? &hwc->device : nullptr;
      if (device) {
        device->hw.bufferStarted = 1;
        device->hw.dwordsAvailable = uint32_t(request->dwordCount);
      }
      if (hwc && hwc->contextBuffer.allocation) {
        CilRelocation r = {};
        r.leading = 0;
        r.allocation = hwc->contextBuffer.allocation;
        r.flags = 1;
        r.patchId = CilRelocationTypeTable[68];
        r.type = 68;
        r.offset = 0xFFFFFFFFull;
        r.position = p;
        cmAddAllocation(cm, &r);
      }
      p[0] = 0x90885333u;
      p[1] = hwc ? hwc->contextBufferSerial : 0;
      p[2] = 0x10032009u;
      p[3] = 0;
      // A new buffer has none of the target slots' addresses yet.
      if (device) device->targetSlots.addressesDirty = 1;
      CilUnbindRecord unbind = {p + 4};
      if (device) cilUnbindDirtyTargets(device, &unbind);
      request->dwordCount = uint64_t(unbind.position - p);
      if (device) cilMapSlotHeap(device, 2);
      break;
    }
    case kCmBufferClose:
      if (hwc) {
        cilUnmapSlotHeap(&hwc->device, 2);
        cilPerDrawKick(&hwc->device, 0);
      }
      request->dwordCount = 0;
      break;
    case kCmBufferQuery:
      request->dwordCount = CilRelocationTypeTable[95];
      break;
    default:
      break;
  }
  return 1;
}
