// Context-level device hooks: identification strings and limits, version
// strings, application flags and class, swap interval, shader serials,
// flushes, present bookkeeping and the empty notification hooks.
#include "driver/hooks.h"

#include <atomic>

#include "driver/device.h"
#include "gl/context.h"
#include "hwlayer/fences.h"
#include "platform/appprofile.h"
#include "platform/cm.h"
#include "platform/svc.h"

namespace {

// The leading part of every HwContext has the layout of the screen state.
HwContextHead* headOf(HwContext* hw) { return reinterpret_cast<HwContextHead*>(hw); }

HwContextHead* headOf(GLContext* gc) {
  return gc ? headOf(__glDeviceHwContext(gc->deviceTable)) : nullptr;
}

void setDeviceLimits(GLLimits* l) {
  l->maxClipPlanes = 6;
  l->maxLights = 8;
  l->queryCounterBits = 64;
  l->maxViewportWidth = 16384;
  l->maxViewportHeight = 8192;
  l->maxDrawBuffers = 8;
  l->maxTextureLodBias = 12;
  l->maxTextureMaxAnisotropy = 16;
  l->maxTextureUnits = 8;
  l->maxTextureCoords = 8;
  l->maxTextureSize = 16384;
  l->maxArrayTextureLayers = 512;
  l->maxTextureBufferSize = 0x8000000;
  l->maxVertexTextureImageUnits = 16;
  l->maxGeometryTextureImageUnits = 16;
  l->maxTextureImageUnits = 16;
  l->maxCombinedTextureImageUnits = 48;
  l->minProgramTexelOffset = -8;
  l->maxProgramTexelOffset = 7;
  l->maxMipmapLevels = 15;
  l->maxGeometryVaryingComponents = 124;
  l->maxVertexVaryingComponents = 124;
  l->maxVaryingFloats = 64;
  l->maxGeometryUniformComponents = 16384;
  l->maxGeometryOutputVertices = 1024;
  l->maxGeometryTotalOutputComponents = 1024;
  l->maxVertexUniformComponents = 16384;
  l->maxFragmentUniformComponents = 16384;
  l->maxVertexAttribs = 16;
  l->maxVertexOutputComponents = 64;
  l->maxGeometryInputComponents = 64;
  l->maxGeometryOutputComponents = 128;
  l->maxFragmentInputComponents = 128;
  for (int32_t& v : l->maxBindableUniforms) v = 12;
  l->maxBindableUniformSize = 65536;
  l->subpixelBits = 4;
  l->maxListNesting = 64;
  l->maxEvalOrder = 30;
  l->maxAttribStackDepth = 16;
  l->maxClientAttribStackDepth = 16;
  l->maxNameStackDepth = 128;
  l->maxModelviewStackDepth = 32;
  l->maxProjectionStackDepth = 16;
  l->maxTextureStackDepth = 16;
  l->programMatrixStacks = 16;
  l->maxColorMatrixStackDepth = 16;
  l->maxPixelMapTable = 32;
  l->maxConvolution1DWidth = 65535;
  l->maxConvolution2DWidth = 65535;
  l->maxConvolution2DHeight = 65535;
  l->unreportedLimits[0] = 32;
  l->unreportedLimits[1] = 4096;
  l->pointSizeRange[0] = 0.5f;
  l->pointSizeRange[1] = 64.0f;
  l->lineWidthRange[0] = 0.1f;
  l->lineWidthRange[1] = 128.0f;
  l->maxProgramNativeInstructions[0] = l->maxProgramNativeInstructions[1] = 4096;
  l->maxProgramTemporaries[0] = l->maxProgramTemporaries[1] = 32;
  l->maxProgramParameters[0] = 256;
  l->maxProgramParameters[1] = 224;
  l->unreportedProgramWords[0] = l->unreportedProgramWords[1] = 16;
  l->maxProgramAddressRegisters[0] = l->maxProgramAddressRegisters[1] = 1;
  l->maxProgramLocalParameters[0] = 96;
  l->maxProgramLocalParameters[1] = 256;
  l->maxProgramEnvParameters[0] = 256;
  l->maxProgramEnvParameters[1] = 24;
  l->maxProgramAluInstructions = 4096;
  l->maxProgramTexInstructions = 32;
  l->maxProgramTexIndirections = 40;
  l->maxRenderbufferWidth = 9600;
  l->maxRenderbufferHeight = 8192;
  l->maxSamples = 8;
  l->maxTransformFeedbackInterleavedComponents = 64;
  l->maxTransformFeedbackSeparateComponents = 4;
  l->maxTransformFeedbackSeparateAttribs = 4;
  l->featureBytes[0] = l->featureBytes[1] = l->featureBytes[2] = 1;
  l->furtherWords[0] = 1024;
  l->furtherWords[2] = 8;
  l->furtherWords[3] = 8;
  l->furtherWords[4] = 8;
  l->furtherWords[5] = 1;
}

}  // namespace

uint32_t __glQ7ExcGetString(GLContext* gc, GLLimits* limits) {
  if (!gc || !limits) return 0;
  limits->vendor = kQmVendorString;
  limits->renderer = kRendererOrvan;
  switch (gc->apiKind) {
    case kGLApiDesktop:
      limits->version = kQmVersionDesktop;
      limits->shadingLanguageVersion = "1.50";
      gc->version.major = 3;
      gc->version.minor = 2;
      break;
    case kGLApiES1:
      limits->version = kQmVersionES1;
      limits->shadingLanguageVersion = nullptr;
      break;
    case kGLApiES2:
      limits->version = kQmVersionES2;
      limits->shadingLanguageVersion = "1.00";
      break;
    default:
      break;
  }
  setDeviceLimits(limits);
  return 1;
}

uint32_t __glQ7ExcGetVersionStrings(GLContext* gc, GLLimits* limits) {
  if (!gc || !limits || gc->version.major != 3) return 1;
  switch (gc->version.minor) {
    case 0:
      limits->version = "3.0 Mesa  21.00.26";
      limits->shadingLanguageVersion = "1.30";
      break;
    case 1:
      limits->version = "3.1 Mesa  21.00.26";
      limits->shadingLanguageVersion = "1.40";
      break;
    case 2:
      limits->version = "3.2 Mesa  21.00.26";
      limits->shadingLanguageVersion = "1.50";
      break;
    default:
      break;
  }
  return 1;
}

void __glQ7ExcGetDeviceFlags(GLContext* gc, uint64_t* flags) {
  if (!flags) return;
  const HwContextHead* hw = headOf(gc);
  *flags = hw && hw->appFlags ? hw->appFlags->flagWord : 0;
}

uint32_t __glQ7ExcGetHwGeneration(GLContext* gc) {
  const HwContextHead* hw = headOf(gc);
  const HwAppRecord* app = hw ? hw->device.appRecord : nullptr;
  switch (app ? app->applicationId : 0) {
    case 89:
      return 0;
    case 132:
      return 1;
    case 123:
      return 2;
    case 110:
      return 3;
    default:
      return 4;
  }
}

uint32_t __glQ7ExcGetSwapInterval(GLContext* gc, void*, uint32_t flag) {
  if (flag) return 1;
  const auto* device = gc ? static_cast<const DeviceRecord*>(gc->imports.device) : nullptr;
  if (!device) return 0;
  const int32_t word = device->kernel.vsyncOption;
  return uint32_t(word == int32_t(0x80000000u) ? device->kernel.vsyncDefault : word);
}

uint32_t __glQ7ExcShareContext(GLContext* gc) { return __glQ7ExcShareTextureObjects(gc); }

void __glQ7ExcCheckPresentStatus(GLContext*) {
  if (svcIsPresentPending(nullptr, nullptr)) svcSetDirtyRegions(nullptr, nullptr);
}

uint32_t __glQ7ExcFlush(HwContext* hw) {
  HwContextHead* head = headOf(hw);
  if (!head || !head->commandManager) return 0;
  // With nothing written since the last flush there is nothing to submit:
  // the kernel is not asked for its performance status either. While flush
  // events are on, every flush still runs, for its event pair.
  if (!cmHoldsCommands(head->commandManager) && !svcPerfEventsEnabled()) return 0;
  return cmFlush(head->commandManager, 0);
}

uint32_t __glQ7ExcFlushDevice(HwContext* hw) {
  HwContextHead* head = headOf(hw);
  return head ? cilFlushAndSync(&head->device, 0) : 0;
}

uint32_t __glQ7ExcDeviceHookTrue() { return 1; }

// The hardware side has no work at these notifications; each slot still
// holds a function.
void __glQ7ExcEmptyHook13(GLContext*) {}
void __glQ7ExcEmptyHook16(GLContext*, GLDrawable*) {}
void __glQ7ExcClientAttribPopped(GLContext*) {}
void __glQ7ExcPixelTransferChanged(GLContext*) {}
void __glQ7ExcPixelMapChanged(GLContext*) {}
void __glQ7ExcPixelZoomChanged(GLContext*) {}
void __glQ7ExcEmptyHook41(GLContext*) {}
void __glQ7ExcEmptyHook42(GLContext*) {}
void __glQ7ExcEmptyHook46(GLContext*) {}
void __glQ7ExcEmptyHook47(GLContext*) {}
void __glQ7ExcEmptyHook48(GLContext*) {}
void __glQ7ExcEmptyHook71(GLContext*) {}
void __glQ7ExcEmptyHook72(GLContext*) {}
void __glQ7ExcAttribPopped(GLContext*, uint32_t) {}
void __glQ7ExcEmptyHook93(GLContext*, uint32_t) {}
void __glQ7ExcEmptyHook96(GLContext*) {}
void __glQ7ExcEmptyHook97(GLContext*) {}
void __glQ7ExcEmptyHook98(GLContext*) {}
void __glQ7ExcHistogramChanged(GLContext*, uint32_t, int32_t, uint32_t, uint32_t) {}
void __glQ7ExcResetHistogram(GLContext*, uint32_t) {}
void __glQ7ExcMinmaxChanged(GLContext*, uint32_t, uint32_t, uint32_t) {}
void __glQ7ExcEmptyHook103(GLContext*, uint32_t, uint32_t, int32_t, uint32_t, uint32_t, const void*) {}
void __glQ7ExcEmptyHook104(GLContext*, uint32_t, uint32_t, int32_t, int32_t, uint32_t, uint32_t,
                            const void*) {}
void __glQ7ExcEmptyHook105(GLContext*, uint32_t, uint32_t, int32_t, int32_t, uint32_t, uint32_t,
                            const void*, const void*) {}
void __glQ7ExcEmptyHook106(GLContext*, uint32_t, uint32_t, int32_t, int32_t, int32_t) {}
void __glQ7ExcEmptyHook107(GLContext*, uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t) {}
void __glQ7ExcBeforeColorClear(GLContext*) {}
