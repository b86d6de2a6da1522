// Service layer: sub-device and DI-context entries, engine selection by
// kind, and the constant entries of the presentation, display and counter
// services, which this platform does not offer. Their callers depend on the
// fixed answers.
#include "platform/os.h"
#include "svc_private.h"

// Copies request fields into zeroed kernel records, makes one call on the device descriptor, and
// copies the answers back on success, with 1 for success and 0 for failure. The DI-context pair
// depends on order: destruction needs the id and kind that creation stored in the request. Engine
// selection makes no kernel call of its own and only sets the manager's engine mask. The remaining
// entries ignore their handles and keep no state.
uint32_t svcQuerySubDeviceIndex(CommandManager* cm, SvcSubDeviceRequest* request) {
  if (!request) return 0;
  // Both indices are set to -1 first, so a failed query never leaves old values behind.
  request->index[0] = -1;
  request->index[1] = -1;
  QmSubDeviceQuery query{};
  query.input[0] = request->input[0];
  query.input[1] = request->input[1];
  if (qmQuerySubDeviceIndex(svcKernelOf(cm)->fd, &query) != 0) return 0;
  request->index[0] = int32_t(query.index[0]);
  request->index[1] = int32_t(query.index[1]);
  return 1;
}

uint32_t svcCreateDIContext(CommandManager* cm, SvcDIContextRequest* request) {
  if (!request) return 0;
  SvcDeviceFields* k = svcKernelOf(cm);
  QmDIContextRecord record{};
  record.deviceId = k->kernelDeviceId;
  record.deviceId2 = k->kernelDeviceId;
  // Only kinds 0 to 3 are accepted. A kind of 4 or more counts as failure even when the call
  // succeeded, and the request then holds id 0 and kind 4.
  if (qmCreateDIContext(k->fd, &record) != 0 || record.kind >= 4) {
    request->contextId = 0;
    request->kind = 4;
    return 0;
  }
  request->contextId = record.contextId;
  request->kind = record.kind;
  return 1;
}

uint32_t svcDestroyDIContext(CommandManager* cm, const SvcDIContextRequest* request) {
  if (!request) return 0;
  SvcDeviceFields* k = svcKernelOf(cm);
  QmDIContextRecord record{};
  record.deviceId = k->kernelDeviceId;
  record.deviceId2 = k->kernelDeviceId;
  record.contextId = request->contextId;
  record.kind = request->kind;
  return qmDestroyDIContext(k->fd, &record) == 0 ? 1 : 0;
}

// With a screen manager every kind goes to the default engine. Without one, 0, 0x3102 and 0x3103
// select the default engine and 0x3101 the second; any other kind leaves the current mask alone.
void svcSelectEngineForKind(CommandManager* cm, uint32_t kind) {
  if (cm->screenManager || kind == 0 || kind == 0x3102 || kind == 0x3103)
    cmSetEngineMask(cm, 1u << (cm->defaultEngine % kCmMaxEngines));
  else if (kind == 0x3101)
    cmSetEngineMask(cm, 1u << (cm->secondEngine % kCmMaxEngines));
}

uint32_t svcIsPresentPending(void*, void*) { return 1; }
uint32_t svcPresentDone(void*, void*) { return 1; }

// The counter is set to 0 even though the call reports failure, so a caller that ignores the
// result reads a defined value.
uint32_t svcQueryCounterValue(void*, uint64_t* counter) {
  if (counter) *counter = 0;
  return 0;
}

uint32_t svcWaitForPresent(void*, void*) { return 0; }
uint32_t svcNotifyPresent(void*, void*) { return 0; }
uint32_t svcCanPresent(void*) { return 1; }
uint32_t svcQueryDisplay(void*) { return 0; }
uint32_t svcPrepareFlip(void*, void*) { return 0; }
uint32_t svcSetDrawableFlag(void*, void*) { return 0; }
// Answers with a status code, not the 0 or 1 used by its neighbours.
uint32_t svcQueryScreenCopySize(void*, void*) { return kStatusFailure; }
uint32_t svcQueryAdapterValue(void*, void*) { return 0; }
void svcSetDirtyRegions(void*, const void*) {}
void svcCompletePresent(void*, uint32_t) {}
// The pointer argument is left untouched, so the caller's own initial value stands.
void svcImportDrawableSurface(void*, void**, uint32_t) {}
uint32_t svcSubmitHandleList(void*, void*, uint32_t) { return 0; }
