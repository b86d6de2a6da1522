// Creation and destruction of command managers, and the id table through
// which the adapter hands ids 1-255 to the managers of its thread slots.
#include <GL/gl.h>

#include <cstring>

#include "driver/device.h"
#include "driver/hwctx_cm.h"
#include "driver/hwcontext.h"
#include "driver/imports.h"
#include "gl/command.h"
#include "gl/error.h"
#include "platform/svc.h"

namespace {

void initEmptyList(IntrusiveListNode* head) { head->next = head->prev = head; }

// A submission the kernel refused is lost: the context current on the
// submitting thread, when it submits through this manager, records
// GL_OUT_OF_MEMORY for the commands that went with it.
void reportRefusedSubmission(CommandManager* cm) {
  GLContext* gc = __glCurrentContext();
  HwContext* hwc = gc ? __glQ7ExcHwContext(gc) : nullptr;
  if (hwc && hwc->head.commandManager == cm) __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
}

// The id search and the release of an id run under the adapter's slot
// mutex, so two threads taking their first slot at once never share an id.
void lockIds(AdapterRecord* ad) {
  const GLImports& im = ad->screenState.imports;
  if (im.mutexLock) im.mutexLock(&ad->slotMutex.mutex);
}

void unlockIds(AdapterRecord* ad) {
  const GLImports& im = ad->screenState.imports;
  if (im.mutexUnlock) im.mutexUnlock(&ad->slotMutex.mutex);
}

// Takes the smallest free slot-manager id; 0 when all are in use.
uint32_t takeSlotManagerId(AdapterRecord* ad) {
  uint32_t id = 0;
  lockIds(ad);
  for (uint32_t i = kCmFirstSlotManagerId; i <= kCmLastSlotManagerId; ++i) {
    if (ad->idInUse[i] == 0) {
      ad->idInUse[i] = 1;
      id = i;
      break;
    }
  }
  unlockIds(ad);
  return id;
}

}  // namespace

uint32_t cmCreate(DeviceRecord* device, CommandManager** manager, uint32_t id) {
  if (!manager) return 0;
  *manager = nullptr;
  if (!device || !__driImports.calloc) return 0;
  auto* cm = static_cast<CommandManager*>(__driImports.calloc(nullptr, 1, sizeof(CommandManager)));
  *manager = cm;
  if (!cm) return 0;
  memset(cm, 0, sizeof *cm);

  cm->device = device;
  cm->engineCount = svcQueryEngineCount(cm);
  cm->creationWord = 1;
  cm->id = id;
  cm->bufferCallback = __glQ7ExcCommandBufferHook;
  cm->refusedCallback = reportRefusedSubmission;
  cm->screenManager = id == kCmScreenManagerId ? 1 : 0;
  cm->dumpSwitch = __glOptDumpCommandData;
  static_assert(sizeof cm->dumpPath == sizeof __glOptChipImageDumpPath);
  memcpy(cm->dumpPath, __glOptChipImageDumpPath, sizeof cm->dumpPath);
  cm->dumpPath[sizeof cm->dumpPath - 1] = '\0';
  cm->kernelDeviceWord = device->kernel.kernelDeviceId;
  cmSetModeWord(cm, 0, 1);

  const uint32_t engines = cm->engineCount < kCmMaxEngines ? cm->engineCount : kCmMaxEngines;
  // The deferred lists are valid even when the kernel contexts fail below:
  // the manager stays stored, and a release deferred onto it must not walk
  // an unset head.
  for (uint32_t i = 0; i < engines; ++i) {
    initEmptyList(&cm->engines[i].deferredAllocations);
    initEmptyList(&cm->engines[i].deferredResources);
  }
  if (!svcCreateContexts(cm)) return 0;

  uint32_t ok = 1;
  for (uint32_t i = 0; i < engines; ++i) {
    CommandEngine& e = cm->engines[i];
    e.stagingArea = static_cast<uint32_t*>(
        __driImports.malloc ? __driImports.malloc(nullptr, kCmStagingBytes) : nullptr);
    if (!e.stagingArea) ok = 0;
  }
  return ok;
}

uint32_t cmDestroy(CommandManager** manager) {
  CommandManager* cm = manager ? *manager : nullptr;
  if (!cm) return 0;
  const uint32_t id = cm->id;
  // Releases that waited for a submission that will never come.
  cmReleaseDeferred(cm);
  cmOrphanDeferred(cm);
  svcDestroyContexts(cm);
  for (CommandEngine& e : cm->engines) {
    if (e.stagingArea) __driImports.free(nullptr, e.stagingArea);
    e.stagingArea = nullptr;
  }
  __driImports.free(nullptr, cm);
  *manager = nullptr;
  return id;
}

uint32_t __glQ7ExcGetSlotCommandManager(DeviceRecord* device, uint32_t slot) {
  AdapterRecord* ad = __glQ7DeviceAdapter(device);
  if (!ad || slot >= kAdapterThreadSlots) return 0;
  if (ad->slotManagers[slot]) return 1;
  const uint32_t id = takeSlotManagerId(ad);
  if (id == 0) return 0;
  const uint32_t result = cmCreate(device, &ad->slotManagers[slot], id);
  // No manager holds the id when none could be allocated.
  if (!ad->slotManagers[slot]) {
    lockIds(ad);
    ad->idInUse[id] = 0;
    unlockIds(ad);
  }
  return result;
}

uint32_t __glQ7ExcReleaseScreenSlot(DeviceRecord* device, uint32_t slot) {
  AdapterRecord* ad = __glQ7DeviceAdapter(device);
  if (!ad || slot >= kAdapterThreadSlots || !ad->slotManagers[slot]) return 1;
  const uint32_t id = cmDestroy(&ad->slotManagers[slot]);
  if (id < kAdapterThreadSlots) ad->idInUse[id] = 0;
  return 1;
}

void __glQ7ExcResetCommandLists(CommandManager* cm) {
  if (cm) cmResetEngineLists(cm, 0);
}
