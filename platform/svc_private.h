// What the service-layer files share: the kernel part of a manager's device
// and the kernel context of its active engine.
#pragma once

#include "platform/cm.h"
#include "platform/svc.h"

inline SvcDeviceFields* svcKernelOf(CommandManager* cm) { return svcDeviceFields(cm->device); }

inline uint32_t svcActiveContext(const CommandManager* cm) {
  return cm->engines[cm->activeEngine % kCmMaxEngines].kernelContext;
}
