// The hardware layer's part of device initialisation, until the hardware
// layer is built: stage callbacks that have nothing to set up yet.
#include "hwlayer/device_setup.h"
#include "hwlayer/fences.h"
#include "platform/os.h"

#define QM_STAGE_NOP(name) \
  uint32_t name(HwDevice*, void*) { return kStatusSuccess; }
QM_STAGE_NOP(cilCsInitStage)
QM_STAGE_NOP(cilDsInitStage)
QM_STAGE_NOP(cilHsInitStage)
QM_STAGE_NOP(cilGsInitStage)
QM_STAGE_NOP(cilVsInitStage)
QM_STAGE_NOP(cilPsInitStage)
QM_STAGE_NOP(cilCsBuildShaderState)
QM_STAGE_NOP(cilDsBuildShaderState)
QM_STAGE_NOP(cilHsBuildShaderState)
QM_STAGE_NOP(cilGsBuildShaderState)
QM_STAGE_NOP(cilVsBuildShaderState)
QM_STAGE_NOP(cilPsBuildShaderState)
QM_STAGE_NOP(cilCsFinishShaderState)
QM_STAGE_NOP(cilDsFinishShaderState)
QM_STAGE_NOP(cilHsFinishShaderState)
QM_STAGE_NOP(cilGsFinishShaderState)
QM_STAGE_NOP(cilVsFinishShaderState)
QM_STAGE_NOP(cilPsFinishShaderState)
#undef QM_STAGE_NOP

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
