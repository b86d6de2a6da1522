// The trace events of the traced entry points go to the kernel device of the
// context's screen, named by its DRM file descriptor.
#include "entry_stub.h"
#include "platform/svc.h"

void __glPerfEventSend(const GLContext* gc, uint32_t id) {
  auto* device = __glEntryContextWord<DeviceRecord*>(gc, kGLContextDeviceAt);
  osSendApiPerfEvent(svcDeviceFields(device)->fd, id);
}
