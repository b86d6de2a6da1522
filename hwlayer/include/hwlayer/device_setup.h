// What hardware device initialisation needs of the hardware layer: the chip
// identity and limits records, the slot pools and the shader-stage callbacks.
#pragma once

#include <cstdint>

struct HwDevice;

// Words of the process-wide chip identity record.
inline constexpr uint32_t kChipIdentityWords = 1024;
inline constexpr uint32_t kChipIdentityChipIdWord = 0;
inline constexpr uint32_t kChipIdentityCodeWord = 4;
inline constexpr uint32_t kChipIdentityEscapeFlagWord = 619;
inline constexpr uint32_t kChipIdentityInfoWord = 620;
inline constexpr uint32_t kChipIdentityGroupsWord = 32;  // four 24-byte groups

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
