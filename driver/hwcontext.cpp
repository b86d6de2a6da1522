// Creation and destruction of the hardware context of a GL context, and the
// preparation of the state it shares with the adapter's screen state: the
// HwDevice, the application flags, the patch-slot arrays and the
// hardware-context buffer with its serial.
#include "driver/hwcontext.h"

#include <atomic>
#include <cstring>

#include "driver/extensions.h"
#include "driver/hwctx_cm.h"
#include "fe/rtl_switch.h"
#include "driver/imports.h"
#include "device/ffx_programs.h"
#include "device/pixel_path.h"
#include "device/shared_bindings.h"
#include "device/ext_vertex_shader.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/value_convert.h"
#include "platform/appprofile.h"
#include "platform/hwdevice.h"
#include "platform/os.h"
#include "platform/svc.h"

namespace {

// Serials of the hardware-context buffers, process-wide, from 1.
std::atomic<uint32_t> gHwContextBufferSerial{1};

constexpr const char* kOsAllocNoMemory = "osAlloc - Could not allocate memory \r\n";
constexpr const char* kOsFreeFailed = "osFree - Could not free memory \r\n";

AdapterRecord* adapterOf(HwContextHead* state) {
  return state && state->deviceLink ? state->deviceLink->adapter : nullptr;
}

// Register image command block: dword index and value of the non-zero dwords.
constexpr struct {
  uint32_t index, value;
} kRegisterImageWords[] = {
    {0, 0x31003C00u}, {1, 0x00080000u}, {2, 0x0FF80000u},  {6, 0x31003C58u},
    {8, 0x00001E00u}, {9, 0x30033C34u}, {14, 0x30033C48u}, {19, 0x303F4C00u},
};

void layOutRegisterImage(HwRegisterImage* image) {
  memset(image, 0, sizeof *image);
  image->commandLength = kHwRegisterImageCommandDwords;
  for (const auto& w : kRegisterImageWords) image->command[w.index] = w.value;
}

void releaseMemory(HwDevice* device, MmMemoryFields* memory) {
  if (memory->allocation) mmFreeResource(device, memory);
}

// Frees what creation built; every step tolerates the parts a failed
// creation never reached.
void releaseHwContext(GLContext* gc, HwContext* hwc) {
  HwDevice* device = &hwc->head.device;
  // The default textures' hardware records go with the context.
  for (uint32_t i = 0; i < kHwDefaultTextures; ++i)
    __glQ7ExcDeleteTexture(gc, &gc->textures.defaults[i]);
  releaseMemory(device, &hwc->resourceA);
  releaseMemory(device, &hwc->blitScratch);
  __glQ7ExcFreeReadBackStore(hwc);
  releaseMemory(device, &device->registerToggle);

  if (KeyedArray* cache = hwc->samplerCache) {
    for (uint32_t i = 0; i < cache->capacity; ++i) {
      if (cache->slots[i].link & kKeyedArrayFreeBit) continue;
      auto* record = static_cast<HwSamplerRecord*>(__glQ7ArrayElement(cache, i));
      if (record && record->memory.allocation) releaseMemory(device, &record->memory);
    }
    __glQ7ArrayDestroy(cache);
    hwc->samplerCache = nullptr;
  }

  __glQ7ExcFreeProgramsARB(gc, hwc);
  __glQ7ExcFreeDefaultVertexShaderEXT(gc);
  __glQ7ExcFreeDefaultFragmentShaderATI(gc);
  __glQ7ExcFreeDefaultResources(gc, hwc);
  __glQ7ExcDestroyStateObjectCache(gc, hwc);
  __glQ7ExcFreeDrawGroups(hwc);
  __glQ7ExcFreeTextureList(gc, hwc);
  __glQ7ExcFreeFfVertexState(gc, hwc);
  __glQ7ExcFreeFfFragmentState(gc, hwc);
  if (hwc->streamingBuffer) {
    __glQ7ExcUnbindBuffer(hwc, hwc->streamingBuffer);
    __glQ7ExcDestroyBuffer(hwc, &hwc->streamingBuffer);
  }
  // The split draw's capture buffer, kept from primitive to primitive.
  if (HwBuffer*& capture = hwc->immediateCapture.buffer) {
    __glQ7ExcUnbindBuffer(hwc, capture);
    __glQ7ExcDestroyBuffer(hwc, &capture);
  }
  __glQ7ExcFreeQueryState(hwc);
  if (hwc->compileHostReady) __glQ7ExcFreeCompileHost(gc, hwc);
  if (hwc->osAllocDone) osFree(gc, &hwc->head);
}

void freeHwContext(GLContext* gc, HwContext* hwc) {
  gc->imports.free(nullptr, hwc);
  __glDeviceSetHwContext(gc->deviceTable, nullptr);
}

uint32_t failCreation(GLContext* gc, HwContext* hwc) {
  releaseHwContext(gc, hwc);
  freeHwContext(gc, hwc);
  return 0;
}

}  // namespace

uint32_t __glQ7ExcPeekHwContextBufferSerial() { return gHwContextBufferSerial.load(); }

uint64_t __glQ7ExcAppFlagWord(uint32_t applicationId) {
  switch (applicationId) {
    case 69: case 85: case 86: return 1ull << 39;
    case 70: return 1ull << 37;
    case 71: return 1ull << 36;
    case 81: case 110: case 111: return 1ull << 38;
    case 90: return 1ull << 5;
    case 93: return 1ull << 40;
    case 101: case 102: case 103: return 1ull << 43;
    case 107: return 1ull << 1;
    case 122: return (1ull << 1) | (1ull << 25) | (1ull << 42);
    case 129: return 1ull << 45;
    default: return 0;
  }
}

void __glQ7ExcInitChipCaps(HwContextHead* state) {
  if (!state || !state->appFlags) return;
  const HwAppRecord* app = state->appFlags->appRecord;
  const uint32_t id = app ? app->applicationId : 0;
  state->appFlags->flagWord = __glQ7ExcAppFlagWord(id);
  if (id == 122) __glslCodeGenSwitch = 0;
}

uint32_t __glQ7ExcCreateHwContextBuffer(void*, HwContextHead* state) {
  const uint32_t serial = gHwContextBufferSerial.load();
  // The kernel interface offers no hardware context of its own; it is asked
  // all the same, and the buffer is built here when it declines.
  svcGetHwContext(reinterpret_cast<void*>(uintptr_t(serial | 0x80000000u)), nullptr);

  memset(&state->contextBuffer, 0, sizeof state->contextBuffer);
  MmResourceRequest request = {};
  request.size = kHwContextBufferSize;
  request.flags = kHwContextBufferKind;
  request.explicitKind = kHwContextBufferUsage;
  request.memory = &state->contextBuffer;
  if (mmAllocResource(&state->device, &request) != 0 || !state->contextBuffer.allocation)
    return 0;
  state->contextBufferSerial = gHwContextBufferSerial.fetch_add(1);
  return 1;
}

uint32_t osAlloc(GLContext* gc, HwContextHead* state) {
  AdapterRecord* ad = adapterOf(state);
  if (!ad) return 0;
  if (gc) {
    __glQ7ExcUseScreenCommandManager(state);
    state->imports = *__glContextImports(gc);
  } else {
    __glQ7ExcAttachScreenCommandManager(state);
    state->imports = __driImports;
  }

  // The hardware layer's part of device set-up, registered once per process.
  static const bool hwLayerRegistered = (cilRegisterDeviceSetup(), true);
  (void)hwLayerRegistered;

  HwInitRequest request = {};
  request.clientKind = kHwClientOpenGL;
  request.commandManager = state->commandManager;
  request.deviceInformation = &ad->info;
  request.device = &state->device;
  if (__glQ7InitHwDevice(&request) != 0) return 0;

  if (osAllocMemT(&state->appFlags) != kOsMemOk) {
    osDbgPrint(1, "%s", kOsAllocNoMemory);
    return 0;
  }
  state->appFlags->appRecord = state->device.appRecord;

  CmBufferRequest query = {};
  query.mode = kCmBufferQuery;
  __glQ7ExcCommandBufferHook(state->commandManager, &query);
  const uint64_t count = query.dwordCount;
  CmPatchLookup& slots = state->patchSlots[0];
  if (count > 0) {
    if (count > UINT32_MAX / sizeof(CmPatchLookupEntry) ||
        osAllocMemT(&slots.entries, kTagDQ7, uint32_t(count)) != kOsMemOk) {
      osDbgPrint(1, "%s", kOsAllocNoMemory);
      return 0;
    }
    slots.entryCount = uint32_t(count);
  }

  if (gc) return 1;
  ScreenManagerGuard screenLock(ad);
  if (__glQ7ExcCreateHwContextBuffer(nullptr, state)) {
    SvcHwCtxBufRequest add = {};
    add.handle = mmGetAllocationHandle(state->contextBuffer.allocation);
    svcAddHwCtxBuf(ad->screenManager, &add);
  }
  if (ad->screenManager) cmResetEngineLists(ad->screenManager, 0);
  return 1;
}

void osFree(GLContext*, HwContextHead* state) {
  if (!state) return;
  AdapterRecord* ad = adapterOf(state);
  // A context that is not current uses the screen's manager.
  ScreenManagerGuard screenLock(ad);
  if (state->contextBuffer.allocation) {
    if (state->device.commandManager) cmFlush(state->device.commandManager, 0);
    MmMemoryFields* touched = &state->contextBuffer;
    mmTouchResources(&state->device, &touched, 1);
    if (ad && ad->screenManager) {
      SvcHwCtxBufRequest remove = {};
      remove.handle = mmGetAllocationHandle(state->contextBuffer.allocation);
      svcRemoveHwCtxBuf(ad->screenManager, &remove);
    }
    mmFreeResource(&state->device, &state->contextBuffer);
  }
  __glQ7ReleaseHwDevice(&state->device);
  for (CmPatchLookup& slots : state->patchSlots) {
    if (!slots.entries) continue;
    if (osFreeMem(slots.entries) != kOsMemOk) {
      osDbgPrint(1, "%s", kOsFreeFailed);
      break;
    }
    slots.entries = nullptr;
    slots.entryCount = 0;
  }
  if (state->appFlags) osFreeMem(state->appFlags);
  state->appFlags = nullptr;
}

uint32_t __glQ7ExcCreateContext(GLContext* gc) {
  if (!gc || !gc->imports.calloc) return 0;
  auto* hwc = static_cast<HwContext*>(gc->imports.calloc(nullptr, 1, sizeof(HwContext)));
  if (!hwc) return 0;
  __glDeviceSetHwContext(gc->deviceTable, hwc);
  // Allocations freed through any member's manager leave the patch lookups
  // of the other members of its share group too.
  cmSetForgetAllocationHook(&__glQ7ExcForgetGroupAllocation);

  hwc->head.imports = gc->imports;
  hwc->head.deviceLink = static_cast<DeviceRecord*>(gc->imports.device);
  AdapterRecord* ad = adapterOf(&hwc->head);
  if (!ad) return failCreation(gc, hwc);
  hwc->emitterTable = ad->emitterTable;
  // A new context renders (GL_RENDER): until an emitter is chosen in another
  // render mode its draws go to the GPU, also those that draw nothing.
  hwc->draw.hwDrawing = 1;

  // A context without its HwDevice, flags or patch slots cannot write a
  // command buffer: creation fails instead of leaving it half-built.
  hwc->osAllocDone = 1;
  if (!osAlloc(gc, &hwc->head)) return failCreation(gc, hwc);

  if (ad->chipId == 22) gc->limits.renderer = kRendererVelk;
  else if (ad->chipId == 23) gc->limits.renderer = kRendererOrvan;

  if (!__glQ7ExcInitDeviceTable(gc)) return failCreation(gc, hwc);
  __glDeviceSetHwContext(gc->deviceTable, hwc);
  __glQ7ExcInitChipCaps(&hwc->head);

  hwc->head.firstBind = 0;
  hwc->groupWord = 15;
  for (float& f : hwc->emitterHalf) f = 0.5f;
  hwc->emitterOne = 1.0f;

  hwc->compileHostReady = 1;
  if (!__glQ7ExcInitCompileHost(gc, hwc)) return failCreation(gc, hwc);

  memset(hwc->drawBookkeeping, 0, sizeof hwc->drawBookkeeping);
  for (int i = 0; i < 3; ++i) hwc->drawBookkeeping[i] = -1;
  memset(&hwc->streamOut, 0, sizeof hwc->streamOut);
  hwc->imageBytes[0] = 1;
  hwc->imageBytes[1] = 0;

  layOutRegisterImage(&hwc->imageA);
  layOutRegisterImage(&hwc->imageB);
  hwc->imageInUse = &hwc->imageA;

  for (uint32_t i = 0; i < kHwStreamRecordsMarked; ++i) {
    uint32_t& w = hwc->streams[i].words[0];
    w = (w | 0x80000000u) & ~0x40000000u;
  }

  if (!__glQ7ExcInitFfVertexState(gc, hwc)) return failCreation(gc, hwc);
  if (!__glQ7ExcInitFfFragmentState(gc, hwc)) return failCreation(gc, hwc);
  __glQ7FfLightingEmitter = __glQ7ExcEmitFfLighting;

  __glQ7ExcInitProgramState(gc, hwc);
  __glQ7ExcInitDefaultProgramsARB(gc, hwc);
  __glQ7ExcInitDefaultVertexShaderEXT(gc);
  __glQ7ExcInitDefaultFragmentShaderATI(gc);

  // The border-colour tables, keyed by the whole colour record.
  hwc->samplerCache = __glQ7ArrayCreate(sizeof(HwSamplerRecord), sizeof(CilBorderColor), 64, 8, 2);
  if (!hwc->samplerCache) return failCreation(gc, hwc);
  hwc->constant64 = 0;
  hwc->constant32 = 10;

  if (!__glQ7ExcCreateStateObjectCache(gc, hwc)) return failCreation(gc, hwc);
  if (!__glQ7ExcInitDrawGroups(hwc)) return failCreation(gc, hwc);

  HwDevice* device = &hwc->head.device;
  cilInitContextTemplates(device);
  device->internalDrawEnded = __glQ7ExcInternalDrawEnded;
  for (HwRegisterTemplate& t : hwc->templates) t.header = kHwTemplateHeader;
  hwc->templates[0].data = 64;
  hwc->templates[0].flags &= uint8_t(~0x40u);
  hwc->templates[1].data = 64;
  hwc->templates[1].flags |= 0x40u;
  hwc->templates[2].data = 8;
  hwc->templates[2].flags &= uint8_t(~0x08u);
  hwc->templates[3].data = 8;
  hwc->templates[3].flags |= 0x08u;
  cilInitDefaultTemplatePairs(device, hwc->templatePairs);

  __glQ7ExcEnableExtensions(gc, hwc);

  for (uint32_t i = 0; i < kHwDefaultTextures; ++i) {
    __glQ7ExcCreateTexture(gc, &gc->textures.defaults[i]);
    if (!gc->textures.defaults[i].hwTexture) return failCreation(gc, hwc);
  }
  __glQ7ExcInitTextureList(gc, hwc);
  __glQ7ExcInitVertexFormats(hwc);
  __glQ7ExcInitQueryState(hwc);

  gc->hwPlatformByte = osQueryPlatformCode() == 200 ? 1 : 0;
  return 1;
}

uint32_t __glQ7ExcDestroyContext(GLContext* gc) {
  HwContext* hwc = __glQ7ExcHwContext(gc);
  if (!hwc) return 1;
  releaseHwContext(gc, hwc);
  freeHwContext(gc, hwc);
  return 1;
}

namespace {
constexpr uint32_t kPixelFloatConstants = 224, kVertexFloatConstants = 256, kIntConstants = 16,
                   kBoolConstants = 16;
}  // namespace

uint32_t __glQ7ExcInitCompileHost(GLContext*, HwContext* hwc) {
  HwDevice* device = &hwc->head.device;
  ScHost& host = hwc->compileHost;
  memset(&host, 0, sizeof host);
  host.hostWord = 10;
  host.deviceKind = kScDeviceKind;
  host.scratch = nullptr;
  if (device->hwLimits) memcpy(host.limits, device->hwLimits, sizeof host.limits);
  host.alloc = osAllocMem;
  host.free = osFreeMem;
  host.grow = osGrowArray;
  // The constant registers def, defi and defb may name, per program type.
  host.pixelFloatConstants = kPixelFloatConstants;
  host.pixelIntConstants = host.vertexIntConstants = kIntConstants;
  host.pixelBoolConstants = host.vertexBoolConstants = kBoolConstants;
  host.vertexFloatConstants = host.geometryFloatConstants = kVertexFloatConstants;

  const uint64_t flags = hwc->head.appFlags ? hwc->head.appFlags->flagWord : 0;
  uint64_t options = device->options.compilerOptions;
  if (flags & (kAppFlagBit36 | kAppFlagBit37)) {
    options &= kScHostOptionMask;
    if (flags & kAppFlagBit39) options &= ~(1ull << 36);
  }
  host.optionWord = options;
  host.loadPlacement = options != 0;
  if (device->chipIdentity) {
    host.chipFamily = device->chipIdentity[0];
    host.chipWord2 = device->chipIdentity[3];
  }
  host.prefetchWord = device->options.Q7GDW_VsPrefetch;
  if (device->options.Q7GDW_UavOutOfBound & 1) host.flags |= kScHostUavOutOfBound;

  memset(&hwc->compileScratch, 0, sizeof hwc->compileScratch);
  hwc->compileScratch.host = &host;
  memset(&hwc->fixedShader, 0, sizeof hwc->fixedShader);
  hwc->fixedShader.records = __glQ7ArrayCreate(sizeof(HwStateObjectRecord), 4, 64, 8, 0);
  if (!hwc->fixedShader.records) return 0;
  cilInitFixedShaderTemplate(device, &hwc->fixedShader);
  hwc->fixedShader.host = &host;

  if (cilInitSlotHeapTables(device) < 0) return 0;

  constexpr uint32_t kStageTypes[3] = {kProgramTypeVertex, kProgramTypeGeometry,
                                       kProgramTypePixel};
  for (int i = 0; i < 3; ++i) {
    CilStageMemory& stage = hwc->stages[i];
    memset(&stage, 0, sizeof stage);
    stage.programType = kStageTypes[i];
    stage.scratch = &hwc->compileScratch;
    stage.stageTable = hwc->stageTable;
    if (cilInitStageMemory(device, &stage) < 0) return 0;
  }

  // A cache that cannot be set up fails the creation; its lookups never run
  // without their arrays.
  HwStateCaches& caches = hwc->stateCaches;
  cilInitStageSwitchBlocks(device);
  if (!__glQ7ExcInitStateBuffersA(hwc)) return 0;
  if (cilInitStateCacheA(device, &caches.keyA) != 0) return 0;
  if (cilInitStateCacheC(device, &caches.keyC) != 0) return 0;
  cilInitVertexVariantBlock(device, &caches.vertexVariant);
  cilInitPixelSwitchBlocks(device);
  if (!__glQ7ExcInitStateBuffersB(hwc)) return 0;
  if (cilInitStateCacheB(device, &caches.keyB) != 0) return 0;
  cilInitPixelVariantBlock(device, &caches.pixelVariant);
  return 1;
}

void __glQ7ExcFreeCompileHost(GLContext*, HwContext* hwc) {
  HwDevice* device = &hwc->head.device;
  scDestroyScratch(&hwc->compileHost);
  cilFreeStateCacheA(device);
  __glQ7ExcFreeStateBuffersB(hwc);
  cilFreeStateCacheB(device);
  __glQ7ExcFreeStateBuffersA(hwc);
  for (CilStageMemory& stage : hwc->stages)
    if (stage.programType) cilFreeStageMemory(device, &stage);
  __glQ7ExcFreeStageTables(hwc);
  cilFreeSlotHeaps(device);
  if (hwc->fixedShader.records) __glQ7ArrayDestroy(hwc->fixedShader.records);
  hwc->fixedShader.records = nullptr;
}

namespace {

// Shadow, video memory, the caller's change to the CPU copy, upload.
template <typename Fill>
bool makeShaderBuffer(HwDevice* device, CilShaderBuffer* buffer, uint32_t type, uint32_t id,
                      uint32_t length, Fill fill) {
  memset(buffer, 0, sizeof *buffer);
  buffer->programType = type;
  buffer->id = id;
  buffer->length = length;
  if (cilAllocShaderBufferShadow(device, buffer) < 0 || !buffer->cpuCopy) return false;
  if (cilAllocShaderBuffer(device, buffer) < 0) return false;
  fill(buffer->cpuCopy);
  return cilUploadShaderBuffer(device, buffer) >= 0;
}

void freeShaderBuffer(HwDevice* device, CilShaderBuffer* buffer) {
  if (buffer->programType == 0) return;
  cilFreeShaderBuffer(device, buffer);
  if (buffer->cpuCopy) cilFreeShaderBufferShadow(device, buffer);
  buffer->programType = 0;
}

void putWord(uint8_t* p, uint32_t offset, uint32_t value) { memcpy(p + offset, &value, 4); }
void putFloat(uint8_t* p, uint32_t offset, float value) { memcpy(p + offset, &value, 4); }

}  // namespace

uint32_t __glQ7ExcInitStateBuffersA(HwContext* hwc) {
  HwDevice* device = &hwc->head.device;
  hwc->stateBufferA3Copy = nullptr;
  CilShaderBuffer* b = hwc->stateBuffersA;
  if (!makeShaderBuffer(device, &b[0], kProgramTypeStateA, 1, 32,
                        [](uint8_t* p) { putFloat(p, 28, 1.0f); }))
    return 0;
  if (!makeShaderBuffer(device, &b[1], kProgramTypeStateA, 2, 32, [](uint8_t* p) {
        p[28] |= 1;
        putWord(p, 8, 0);
      }))
    return 0;
  const uint32_t skip = device->options.Q7GDW_SkipSsGbc;
  if (!makeShaderBuffer(device, &b[2], kProgramTypeStateA, 3, 36, [skip](uint8_t* p) {
        p[0] = uint8_t((p[0] & ~0x03u) | 0x28u);
        p[1] = uint8_t((p[1] | 0x04u) & ~0x08u);
        p[3] = uint8_t((p[3] | 0x04u) & ~0x08u);
        putWord(p, 20, skip);
      }))
    return 0;
  hwc->stateBufferA3Copy = b[2].cpuCopy;
  memcpy(&hwc->stateBufferA3Word, b[2].cpuCopy, 4);
  return 1;
}

void __glQ7ExcFreeStateBuffersA(HwContext* hwc) {
  for (int i = 2; i >= 0; --i) freeShaderBuffer(&hwc->head.device, &hwc->stateBuffersA[i]);
  hwc->stateBufferA3Copy = nullptr;
}

uint32_t __glQ7ExcInitStateBuffersB(HwContext* hwc) {
  HwDevice* device = &hwc->head.device;
  hwc->stateBufferWordsB[0] = hwc->stateBufferWordsB[1] = 0;
  CilShaderBuffer* b = hwc->stateBuffersB;
  if (!makeShaderBuffer(device, &b[0], kProgramTypeStateB, 1, 4,
                        [](uint8_t* p) { putWord(p, 0, 1); }))
    return 0;
  if (!makeShaderBuffer(device, &b[1], kProgramTypeStateB, 3, 4,
                        [](uint8_t* p) { putWord(p, 0, 0); }))
    return 0;
  return 1;
}

void __glQ7ExcFreeStateBuffersB(HwContext* hwc) {
  for (int i = 1; i >= 0; --i) freeShaderBuffer(&hwc->head.device, &hwc->stateBuffersB[i]);
}

uint32_t __glQ7ExcCreateStateObjectCache(GLContext*, HwContext* hwc) {
  hwc->stateObjectCache = __glQ7ArrayCreate(sizeof(HwStateObjectRecord), 4, 64, 8, 0);
  return hwc->stateObjectCache ? 1 : 0;
}

void __glQ7ExcDestroyStateObjectCache(GLContext*, HwContext* hwc) {
  if (hwc->stateObjectCache) __glQ7ArrayDestroy(hwc->stateObjectCache);
  hwc->stateObjectCache = nullptr;
}

void __glQ7ExcInitVertexFormats(HwContext*) { __glQ7ExcInitVertexFormatTable(); }
