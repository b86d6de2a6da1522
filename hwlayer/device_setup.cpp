// The hardware layer's steps of device set-up, registered with the
// platform's device set-up before the driver sets up its first device.
#include "hwlayer/device_setup.h"

#include "hwlayer/fences.h"
#include "hwlayer/stage_memory.h"
#include "hwlayer/stage_registers.h"
#include "platform/os.h"

void cilRegisterDeviceSetup() {
  static constexpr HwDeviceSetup kSetup = {
      cilInitLimits,
      cilInitOverridesAndPools,
      cilFreeSlotPools,
      // By program type - 0xFFFA: compute, domain, hull, geometry, vertex, pixel.
      {{cilCsInitStage, cilCsBuildShaderState, cilCsFinishShaderState},
       {cilDsInitStage, cilDsBuildShaderState, cilDsFinishShaderState},
       {cilHsInitStage, cilHsBuildShaderState, cilHsFinishShaderState},
       {cilGsInitStage, cilGsBuildShaderState, cilGsFinishShaderState},
       {cilVsInitStage, cilVsBuildShaderState, cilVsFinishShaderState},
       {cilPsInitStage, cilPsBuildShaderState, cilPsFinishShaderState}},
      cilCreateFenceObject,
      cilSignalFenceObject,
      cilReadFenceObject,
      cilDestroyFenceObject,
  };
  __glQ7SetHwDeviceSetup(&kSetup);
}
