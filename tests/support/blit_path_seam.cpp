// The recording side of blit_path_seam.h. The program is linked with
// --wrap for the mangled names of the four path functions, so every call of
// one reaches its recorder here, which hands it on to the real function.
#include "blit_path_seam.h"

namespace qmtest {
std::vector<BlitPathCall>& blitPathCalls() {
  thread_local std::vector<BlitPathCall> calls;
  return calls;
}
}  // namespace qmtest

namespace {
void record(const char* path, const CilBlitRequest* request) {
  qmtest::blitPathCalls().push_back({path, request ? *request : CilBlitRequest{}});
}
}  // namespace

#define QM_SEAM(name) __asm__(#name)
int32_t realTemplate(HwDevice*, CilBlitRequest*, uint32_t**)
    QM_SEAM(__real__Z16cilBltByTemplateP8HwDeviceP14CilBlitRequestPPj);
int32_t realTemplate2(HwDevice*, CilBlitRequest*, uint32_t**)
    QM_SEAM(__real__Z18cilCopyByTemplate2P8HwDeviceP14CilBlitRequestPPj);
int32_t realEngine(HwDevice*, CilBlitRequest*) QM_SEAM(__real__Z15cilBlitByEngineP8HwDeviceP14CilBlitRequest);
int32_t realCpu(HwDevice*, const CilBlitRequest*) QM_SEAM(__real__Z12cilBlitByCpuP8HwDevicePK14CilBlitRequest);
int32_t wrapTemplate(HwDevice*, CilBlitRequest*, uint32_t**)
    QM_SEAM(__wrap__Z16cilBltByTemplateP8HwDeviceP14CilBlitRequestPPj);
int32_t wrapTemplate2(HwDevice*, CilBlitRequest*, uint32_t**)
    QM_SEAM(__wrap__Z18cilCopyByTemplate2P8HwDeviceP14CilBlitRequestPPj);
int32_t wrapEngine(HwDevice*, CilBlitRequest*) QM_SEAM(__wrap__Z15cilBlitByEngineP8HwDeviceP14CilBlitRequest);
int32_t wrapCpu(HwDevice*, const CilBlitRequest*) QM_SEAM(__wrap__Z12cilBlitByCpuP8HwDevicePK14CilBlitRequest);

int32_t wrapTemplate(HwDevice* device, CilBlitRequest* request, uint32_t** cursor) {
  record("template", request);
  return realTemplate(device, request, cursor);
}
int32_t wrapTemplate2(HwDevice* device, CilBlitRequest* request, uint32_t** cursor) {
  record("template2", request);
  return realTemplate2(device, request, cursor);
}
int32_t wrapEngine(HwDevice* device, CilBlitRequest* prepared) {
  record("engine", prepared);
  return realEngine(device, prepared);
}
int32_t wrapCpu(HwDevice* device, const CilBlitRequest* request) {
  record("cpu", request);
  return realCpu(device, request);
}
