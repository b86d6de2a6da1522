// The hardware context behind every GL context: its command-manager binding,
// its own HwDevice, the hardware-context buffer with its serial, the compile
// host, the register images and the caches of the emission code; with the
// binding of a hardware context to the command manager of the thread slot it
// is current on, and the hook the command managers call when a command
// buffer starts or ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/device.h"
#include "driver/device_table.h"
#include "hwlayer/context_state.h"
#include "platform/cm.h"
#include "platform/containers.h"
#include "platform/mm.h"
#include "shaderbackend/host.h"

struct GLContext;
struct GLTextureObject;
struct GLDrawable;
struct GLDrawableBuffers;

// ---- records of the emission code -------------------------------------------------

struct HwRegisterTemplate {
  uint32_t header;
  uint8_t flags;
  uint32_t data;
};

inline constexpr uint32_t kHwRegisterImageCommandDwords = 86;

struct HwRegisterImage {
  uint32_t fields[64];
  uint32_t commandLength;  // in dwords
  uint32_t command[kHwRegisterImageCommandDwords];
};

inline constexpr uint32_t kHwStreamRecords = 64;
inline constexpr uint32_t kHwStreamRecordsMarked = 48;
inline constexpr uint32_t kHwResourceSlots = 48;

struct HwStreamRecord {
  uint32_t words[8];
};

struct HwStreamOutBuffer {
  void* buffer;
  uint32_t words[2];
};

// A record of the sampler cache: its resource is freed at destruction.
struct HwSamplerRecord {
  MmMemoryFields memory;
  uint32_t words[16];
};

struct HwStateObjectRecord {
  uint32_t words[16];
};

struct HwRenderTargetState {
  int8_t yInvert;
  uint8_t drawFlags;
  uint8_t readFlags;
  uint8_t current[2];  // the two current render-target bytes
  void* colour[8];
  void* depthStencil;
};

struct HwReadSurfaceState {
  uint32_t readBufferId;
  uint32_t format;
  void* colour;
  void* depth;
  void* stencil;
};

// Blocks of the fixed-function emulation.
struct FfVertexState {
  uint32_t words[64];
  void* programs;
};
struct FfFragmentState {
  uint32_t words[64];
  void* programs;
};

struct HwStateCaches {
  void* cacheA;
  void* cacheB;
  void* cacheC;
  uint32_t blockC[16];
  uint32_t blockB[16];
};

inline constexpr uint32_t kHwDirtyGroups = 32;
// Bits of the render-target dirty byte.
inline constexpr uint8_t kHwRenderTargetDirtyBind = 0xA0;
inline constexpr uint32_t kHwDefaultTextures = 12;

// The textures every hardware context owns for polygon stipple and smooth
// points, and the cache of the GPU bitmap path.
struct HwResourceRecord;
struct HwResourceView;
struct HwBitmapCacheNode {
  void* cpuBuffer;
  HwResourceRecord* resource;
  void* glBuffer;
  HwBitmapCacheNode* next;
};
struct HwDefaultResources {
  HwResourceRecord* stipple;
  HwResourceView* stippleView;
  uint64_t stippleSampler[4];
  uint32_t stippleRows[32];  // the rows last uploaded
  uint8_t stippleAllOnes;
  HwResourceRecord* disc;
  HwResourceView* discView;
  uint64_t discSampler[4];
  HwBitmapCacheNode* bitmapCache;
};

// ---- the hardware context -------------------------------------------------------------

struct HwContext {
  HwContextHead head;  // the layout the adapter's screen state shares

  uint32_t dirtyWords[kHwDirtyGroups];
  uint8_t dirtyBytes[kHwDirtyGroups];
  uint8_t renderTargetDirty;
  uint32_t* writePointer;
  uint32_t groupWord;  // 15 at creation
  uint32_t drawWords[4];
  HwRenderTargetState renderTargets;
  HwReadSurfaceState readSurfaces;

  ScHost compileHost;
  ScCompileScratch compileScratch;
  CilFixedShaderTemplate fixedShader;
  MmMemoryFields resourceA;
  CilStageMemory stages[3];  // vertex, geometry, pixel
  int32_t drawBookkeeping[8];  // the first three start at -1
  FfVertexState ffVertex;
  FfFragmentState ffFragment;
  uint8_t streamOutBytes[2];
  HwStreamOutBuffer streamOut[4];
  HwRegisterImage imageA;
  HwRegisterImage imageB;
  HwRegisterImage* imageInUse;
  uint8_t imageBytes[2];  // 1, 0
  void* streamingBuffer;
  KeyedArray* samplerCache;
  HwStreamRecord streams[kHwStreamRecords];
  void* resourceSlots[kHwResourceSlots];
  KeyedArray* stateObjectCache;
  HwStateCaches stateCaches;
  CilShaderBuffer stateBuffersA[3];
  uint8_t* stateBufferA3Copy;  // CPU copy of the third buffer
  uint32_t stateBufferA3Word;  // its first word
  CilShaderBuffer stateBuffersB[2];
  uint32_t stateBufferWordsB[2];
  HwRegisterTemplate templates[4];
  uint32_t templatePairs[32];
  MmMemoryFields blitScratch;
  float emitterHalf[6];  // 0.5
  float emitterOne;      // 1.0
  uint64_t constant64;   // 0
  uint32_t constant32;   // 10

  // Creation progress, so a failed creation releases only what it built.
  uint8_t compileHostReady;
  uint8_t osAllocDone;

  HwDefaultResources defaults;
};
static_assert(offsetof(HwContext, head) == 0);

// Bits of the register templates' flag bytes.
inline constexpr uint32_t kHwTemplateHeader = 0x31000C08;

// The process-wide counter the hardware-context buffers take their serials from.
uint32_t __glQ7ExcPeekHwContextBufferSerial();

inline constexpr uint32_t kHwContextBufferSize = 5440;
inline constexpr uint32_t kHwContextBufferKind = 8;
inline constexpr int32_t kHwContextBufferUsage = 68;

// Application flag bits that the compile host reads.
inline constexpr uint64_t kAppFlagBit36 = 1ull << 36;
inline constexpr uint64_t kAppFlagBit37 = 1ull << 37;
inline constexpr uint64_t kAppFlagBit39 = 1ull << 39;

// The flag word for an application id (0 for ids without a rule).
uint64_t __glQ7ExcAppFlagWord(uint32_t applicationId);

// GL context flag word bit: the draw drawable has no hardware buffers.
inline constexpr uint32_t kGLFlagNoDrawBuffers = 1u << 17;

// ---- operations ---------------------------------------------------------------------

// The HwContext of a current or created context (device-table slot 18).
inline HwContext* __glQ7ExcHwContext(GLContext* gc);

uint32_t __glQ7ExcCreateContext(GLContext* gc);
uint32_t osAlloc(GLContext* gc, HwContextHead* state);
void osFree(GLContext* gc, HwContextHead* state);
uint32_t __glQ7ExcCreateHwContextBuffer(void* ignored, HwContextHead* state);
void __glQ7ExcInitChipCaps(HwContextHead* state);
uint32_t __glQ7ExcInitCompileHost(GLContext* gc, HwContext* hwc);
void __glQ7ExcFreeCompileHost(GLContext* gc, HwContext* hwc);
uint32_t __glQ7ExcInitStateBuffersA(HwContext* hwc);
void __glQ7ExcFreeStateBuffersA(HwContext* hwc);
uint32_t __glQ7ExcInitStateBuffersB(HwContext* hwc);
void __glQ7ExcFreeStateBuffersB(HwContext* hwc);
uint32_t __glQ7ExcCreateStateObjectCache(GLContext* gc, HwContext* hwc);
void __glQ7ExcDestroyStateObjectCache(GLContext* gc, HwContext* hwc);
void __glQ7ExcInitVertexFormats(HwContext* hwc);

// Binding to command managers; these work on the screen state too.
void __glQ7ExcAttachCommandManager(HwContextHead* hwc, CommandManager* cm);
void __glQ7ExcDetachCommandManager(HwContextHead* hwc, CommandManager* cm);
void __glQ7ExcUseScreenCommandManager(HwContextHead* hwc);
void __glQ7ExcAttachScreenCommandManager(HwContextHead* hwc);

// The per-context kernel-device callbacks of the imports (words 34 and 35,
// null from this loader side).
using ImportsKernelDeviceFn = uint32_t (*)(void* driContext);
using ImportsReleaseKernelDeviceFn = void (*)(void* driContext, uint32_t kernelDevice);

// ---- neighbours --------------------------------------------------------------------

// Device layer.

// Draw validation and emission.

// Window-system buffers on the hardware side.
// Whether the draw drawable's hardware buffer record has its buffers.
uint32_t __glQ7ExcDrawableHasBuffers(GLContext* gc);
void __glQ7ExcBindDrawableSurfaces(GLContext* gc);
void __glQ7ExcUnbindDrawableSurfaces(GLContext* gc);
void __glQ7ExcUpdateDrawableSurfaces(GLContext* gc, GLDrawable* drawable,
                                    GLDrawableBuffers* buffers);

// Per-context default resources.
void __glQ7ExcCreateDefaultResources(GLContext* gc, HwContext* hwc);
void __glQ7ExcFreeDefaultResources(GLContext* gc, HwContext* hwc);

// Fixed-function emulation and legacy shaders.
using FfLightingWriterFn = void (*)(void* generator, uint32_t light);


// ---- inline helpers --------------------------------------------------------------------

#include "gl/context.h"
#include "device/hooks.h"

inline HwContext* __glQ7ExcHwContext(GLContext* gc) {
  return gc ? __glDeviceHwContext(gc->deviceTable) : nullptr;
}
