// Escapes: the fixed set of requests that reach the kernel driver's
// miscellaneous entry point or its information query.
#include <cstring>

#include "cm_private.h"
#include "platform/os.h"
#include "platform/svc.h"

namespace {

// Function codes of 32-byte escapes that may pass: 30-34, 36, 40, 46, 52,
// 53, 58 and 59.
constexpr uint64_t kAllowedEscapes = 0x0C304117C0000000ull;

bool escapeAllowed(uint32_t code) { return code <= 59 && (kAllowedEscapes >> code & 1); }

uint32_t queryInfo(CommandManager* cm, uint32_t kind, uint32_t* answer) {
  QmInfoQuery query{};
  query.kind = kind;
  if (qmQueryInfo(svcDeviceFields(cm->device)->fd, &query) != 0) return kStatusFailure;
  *answer = query.u.answer;
  return kStatusSuccess;
}

uint32_t miscEscape(const CmEscapeRequest* request) {
  SvcEscapeData* data = static_cast<SvcEscapeData*>(request->data);
  const uint32_t code = data->function;
  if (!escapeAllowed(code)) {
    osDbgPrint(1, "%s(): interface-0x%x should not used!\n", "cmEscape", code);
    return kStatusRefusedEscape;
  }
  CommandManager* cm = request->cm;
  if (request->engine >= cmEngineCountOf(cm)) return kStatusFailure;
  const SvcDeviceFields* k = svcDeviceFields(cm->device);
  QmMiscRecord record{};
  record.function = code;
  record.deviceId = k->kernelDeviceId;
  record.contextId = cm->engines[request->engine].kernelContext;
  record.data = *data;
  if (qmCIL2Misc(k->fd, &record) != 0) return kStatusFailure;
  // Escapes may answer in place.
  *data = record.data;
  return kStatusSuccess;
}

uint32_t queryEscape(const CmEscapeRequest* request) {
  CmQueryEscape* q = static_cast<CmQueryEscape*>(request->data);
  uint32_t value = 0;
  uint32_t status = kStatusSuccess;
  if (q->function == 1 && q->code == 12) {
    status = queryInfo(request->cm, QM_QUERY_ENGINE_COUNT, &value);
  } else if (q->function == 2 && q->code == 2) {
    status = queryInfo(request->cm, QM_QUERY_48, &value);
  } else if (q->function == 2 && q->code == 4) {
    status = queryInfo(request->cm, QM_QUERY_CLOCK, &value);
    value = uint32_t((uint64_t(value) + 5000) / 10000);
  } else if (q->function == 2 && q->code == 6) {
    value = 0;
  } else if (q->function == 1 || q->function == 2) {
    osDbgPrint(1, "%s(): func-0x%x, OpCode-0x%x should not used!\n", "cmEscape", q->function,
               q->code);
    return kStatusRefusedEscape;
  } else {
    return kStatusSuccess;
  }
  if (status == kStatusSuccess) q->result = value;
  return status;
}

}  // namespace

uint32_t cmEscape(CmEscapeRequest* request) {
  if (!request || !request->cm || !request->data) return kStatusFailure;
  if (request->size == kCmEscapeDataSize) return miscEscape(request);
  if (request->size == kCmQueryEscapeSize) return queryEscape(request);
  return kStatusSuccess;
}

uint32_t cmEscapeForward(CmEscapeRequest* request) { return cmEscape(request); }

uint32_t svcEscape(const SvcEscapeRecord* record) {
  if (!record) return kStatusFailure;
  SvcEscapeData data{};
  const uintptr_t in = reinterpret_cast<uintptr_t>(record->input);
  const uintptr_t out = reinterpret_cast<uintptr_t>(record->output);
  data.function = record->function;
  data.inputLow = uint32_t(in);
  data.inputHigh = uint32_t(uint64_t(in) >> 32);
  data.inputSize = record->inputSize;
  data.outputLow = uint32_t(out);
  data.outputHigh = uint32_t(uint64_t(out) >> 32);
  data.outputSize = record->outputSize;
  CmEscapeRequest request{record->cm, record->engine, &data, kCmEscapeDataSize};
  return cmEscape(&request);
}

// The platform library's "ioctl" entry is kept but never called, so no hook
// is ever loaded here.
uint32_t svcCallPlatformHook(CommandManager*, uint32_t) { return 1; }
