// The hardware layer's part of device initialisation, until the hardware
// layer is built: the shared chip identity and limits records with their user
// count, the escape that sets the identity's escape flag, and stage callbacks
// that have nothing to set up yet.
#include <pthread.h>

#include <cstring>

#include "hwlayer/device_setup.h"
#include "hwlayer/fences.h"
#include "platform/cm.h"
#include "platform/os.h"

namespace {
pthread_mutex_t g_limitsLock = PTHREAD_MUTEX_INITIALIZER;
uint32_t* g_chipIdentity = nullptr;
void* g_hwLimits = nullptr;
uint32_t g_limitsUsers = 0;
constexpr uint32_t kHwLimitsSize = 1024;
}  // namespace

uint32_t cilInitLimits(HwDevice* device, const void* deviceInformation) {
  pthread_mutex_lock(&g_limitsLock);
  if (!g_chipIdentity) {
    void* identity = nullptr;
    void* limits = nullptr;
    if (osAllocMem(kChipIdentityWords * 4, kTagDQ71, &identity) != kOsMemOk ||
        osAllocMem(kHwLimitsSize, kTagDQ71, &limits) != kOsMemOk) {
      osFreeMem(identity);
      pthread_mutex_unlock(&g_limitsLock);
      return kStatusOutOfMemory;
    }
    g_chipIdentity = static_cast<uint32_t*>(identity);
    g_hwLimits = limits;
    // The block is shared by every device of the process and read without
    // the lock: its constant words are written once, when it is made.
    g_chipIdentity[kChipIdentityChipIdWord] = 22;
    g_chipIdentity[2] = 5;
    g_chipIdentity[3] = 16u << 1;
  }
  ++g_limitsUsers;
  uint32_t* id = g_chipIdentity;
  device->chipIdentity = id;
  device->chipGroups = &id[kChipIdentityGroupsWord];
  device->hwLimits = g_hwLimits;
  pthread_mutex_unlock(&g_limitsLock);
  (void)deviceInformation;

  // Whether the kernel answers the information escape (2, 6). Other threads
  // read the word: it is stored whole, under the lock, and only when it changes.
  if (device->commandManager) {
    CmQueryEscape q{};
    q.function = 2;
    q.code = 6;
    CmEscapeRequest r{device->commandManager, 0, &q, kCmQueryEscapeSize};
    if (int32_t(cmEscape(&r)) >= 0) {
      const uint32_t flag = q.result != 0;
      pthread_mutex_lock(&g_limitsLock);
      if (__atomic_load_n(&id[kChipIdentityEscapeFlagWord], __ATOMIC_RELAXED) != flag)
        __atomic_store_n(&id[kChipIdentityEscapeFlagWord], flag, __ATOMIC_RELAXED);
      pthread_mutex_unlock(&g_limitsLock);
    }
  }
  memset(&device->fences, 0, sizeof device->fences);
  return kStatusSuccess;
}

uint32_t cilInitOverridesAndPools(HwDevice*) { return kStatusSuccess; }

uint32_t cilFreeSlotPools(HwDevice* device) {
  pthread_mutex_lock(&g_limitsLock);
  if (device->chipIdentity && g_limitsUsers > 0 && --g_limitsUsers == 0) {
    osFreeMem(g_chipIdentity);
    osFreeMem(g_hwLimits);
    g_chipIdentity = nullptr;
    g_hwLimits = nullptr;
  }
  device->chipIdentity = nullptr;
  device->chipGroups = nullptr;
  device->hwLimits = nullptr;
  pthread_mutex_unlock(&g_limitsLock);
  return kStatusSuccess;
}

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
