// The hardware layer's part of device set-up: the chip identity and limits
// records, the slot pools, the shader-stage callbacks, their registration
// with the platform's device set-up, and the blit templates of a device.
#pragma once

#include <cstdint>

#include "platform/hwdevice.h"

// Registers the steps below with the platform's device set-up
// (__glQ7SetHwDeviceSetup); the driver does it before it sets up its first
// device. Registering again changes nothing.
void cilRegisterDeviceSetup();

uint32_t cilInitLimits(HwDevice* device, const void* deviceInformation);
uint32_t cilInitOverridesAndPools(HwDevice* device);
uint32_t cilFreeSlotPools(HwDevice* device);

uint32_t cilCsInitStage(HwDevice*, void*);
uint32_t cilDsInitStage(HwDevice*, void*);
uint32_t cilHsInitStage(HwDevice*, void*);
uint32_t cilGsInitStage(HwDevice*, void*);
uint32_t cilVsInitStage(HwDevice*, void*);
uint32_t cilPsInitStage(HwDevice*, void*);
uint32_t cilCsBuildShaderState(HwDevice*, void*);
uint32_t cilDsBuildShaderState(HwDevice*, void*);
uint32_t cilHsBuildShaderState(HwDevice*, void*);
uint32_t cilGsBuildShaderState(HwDevice*, void*);
uint32_t cilVsBuildShaderState(HwDevice*, void*);
uint32_t cilPsBuildShaderState(HwDevice*, void*);
uint32_t cilCsFinishShaderState(HwDevice*, void*);
uint32_t cilDsFinishShaderState(HwDevice*, void*);
uint32_t cilHsFinishShaderState(HwDevice*, void*);
uint32_t cilGsFinishShaderState(HwDevice*, void*);
uint32_t cilVsFinishShaderState(HwDevice*, void*);
uint32_t cilPsFinishShaderState(HwDevice*, void*);

// The blit register templates of a device.
void cilInitBlitTemplate(HwDevice* device);
void cilInitBlitTemplate2(HwDevice* device);
