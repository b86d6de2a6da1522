// The hardware device record: what every hardware-side routine needs — the
// client kind, the command manager, the application record, the chip links,
// user settings, driver options, packet templates, engine fences and the six
// shader-stage records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cm.h"
#include "platform/containers.h"
#include "platform/mm.h"
#include "platform/options.h"

struct CommandManager;
struct HwAppRecord;
struct HwDevice;
struct CilFenceObject;
struct CilSlotHeap;
struct CilSlotPool;
struct CilSurfaceCaps;
struct CilHitTestRecord;
struct CilResource;
struct HwResourceView;
struct CilStateRule;

inline constexpr uint32_t kHwClientOpenGL = 0x40000;
inline constexpr uint32_t kHwEngineCount = 11;
inline constexpr uint32_t kHwStageCount = 6;
inline constexpr uint32_t kHwProgramTypeFirst = 0xFFFA;  // compute; pixel is 0xFFFF

struct HwInitRequest {
  uint32_t clientKind;
  uint32_t words[3];
  uint64_t word64;
  CommandManager* commandManager;
  const void* deviceInformation;     // the adapter's kernel information block
  const uint32_t* userSettings;      // eight words, or null
  HwDevice* device;
};

// Fence engines order the work of the GPU's engines inside one command
// stream; consumer units wait for them. The counters of a device: per fence
// engine the last sequence value emitted and the value `last` had when the
// previous command buffer ended; the values of the auxiliary read (9) and
// write (10) fences; per consumer unit the waits it still has to write
// (mask bit e: wait for fence engine e at values[e]) and the mask of units
// with such waits; then sync records of the device's own fences.
inline constexpr uint32_t kHwUnitCount = 8;
inline constexpr uint32_t kHwDeviceSyncRecords = 2;
inline constexpr uint32_t kHwAuxWriteSyncRecord = 1;  // on fence engine 10
inline constexpr uint32_t kHwPendingFlushWords = 35;

// One remembered fence: a sequence value of a fence engine.
struct CilSyncRecord {
  uint64_t value;
  uint32_t engine;
};

struct CilUnitWaits {
  uint32_t mask;
  uint64_t values[kHwEngineCount];
};

struct CilEngineFences {
  uint64_t last[kHwEngineCount];
  uint64_t submitted[kHwEngineCount];
  uint64_t readValue;
  uint64_t writeValue;
  CilUnitWaits waits[kHwUnitCount];
  uint32_t pendingMask;
  CilSyncRecord syncRecords[kHwDeviceSyncRecords];
};

using CilStageFn = uint32_t (*)(HwDevice* device, void* object);

struct CilStageRecord {
  uint32_t words[18];
  CilStageFn initStage;
  CilStageFn buildShaderState;
  CilStageFn finishShaderState;
};

// Words of the process-wide chip identity record the device links to.
inline constexpr uint32_t kChipIdentityWords = 1024;
inline constexpr uint32_t kChipIdentityChipIdWord = 0;
inline constexpr uint32_t kChipIdentityCodeWord = 4;
inline constexpr uint32_t kChipIdentityEscapeFlagWord = 619;
inline constexpr uint32_t kChipIdentityInfoWord = 620;
inline constexpr uint32_t kChipIdentityGroupsWord = 32;  // four 24-byte groups

// The hardware layer's part of device set-up, which the hardware layer
// registers (__glQ7SetHwDeviceSetup) before the first device is set up: its
// steps of __glQ7InitHwDevice and __glQ7ReleaseHwDevice, the callbacks the
// six stage records get, and the fence objects behind the command manager's
// fence operations. Every member is set. While none is registered those
// steps are skipped, the stage callbacks stay null and no fence is made.
struct HwStageCallbacks {
  CilStageFn initStage;
  CilStageFn buildShaderState;
  CilStageFn finishShaderState;
};
struct HwDeviceSetup {
  uint32_t (*initLimits)(HwDevice* device, const void* deviceInformation);
  uint32_t (*initOverridesAndPools)(HwDevice* device);
  uint32_t (*freeSlotPools)(HwDevice* device);
  HwStageCallbacks stages[kHwStageCount];  // by program type - kHwProgramTypeFirst
  uint32_t (*createFence)(HwDevice* device, CilFenceObject** fence, uint32_t initial);
  uint32_t (*signalFence)(HwDevice* device, CilFenceObject* fence, uint64_t value,
                          uint32_t reserved, uint32_t engineKind, void* syncRecord);
  uint32_t (*readFence)(void* ignored, CilFenceObject* fence, uint64_t* value);
  uint32_t (*destroyFence)(HwDevice* device, CilFenceObject* fence);
};
void __glQ7SetHwDeviceSetup(const HwDeviceSetup* setup);
const HwDeviceSetup* __glQ7GetHwDeviceSetup();

// Hardware-layer words kept in the device; the hardware layer gives them
// their use, initialisation leaves them zero.
struct HwLayerState {
  uint32_t bufferStarted;
  uint32_t dwordsAvailable;
  CilSlotHeap* slotHeaps[2];  // heaps 1 and 2, only in heap mode (Q7GDW_BLOCKPOOL)
  CilSlotPool* slotPools[6];  // query, counter, 80-byte, two 4-byte, unit counter pools
  uint32_t uploadPending;     // a shader-buffer upload went into the command stream
  // First-free lookup of the slot heaps, by bitmap byte value: lowest clear
  // bit, and first clear aligned pair (255: none).
  uint8_t heapFirstZero[256];
  uint8_t heapFirstPair[256];
  uint32_t deviceModel;    // model byte of the device information
  uint32_t resolveEnable;  // 1 unless the host option callback says otherwise
  uint32_t underHost;      // 1 once a host value callback was consulted
  uint32_t chipType;       // the host's DWORD_HWCHIPTYPE answer, else 0
  const void* hostValues[3];  // the host's answers for its further keys
  // The blit and copy adapter blocks the kernel driver answers escapes 36
  // and 40 with, the two blit register templates built from them (1,616
  // and 800 bytes), the masks applied to the first template's word 988, the
  // two copy-wait switches with the copy sync record, and the hit-test
  // record (null when the device has none).
  uint32_t blitAdapterInfo[33];
  uint32_t copyAdapterInfo[10];
  uint32_t blitTemplate[404];
  uint32_t blitTemplate2[200];
  uint32_t blitOverrideClear;
  uint32_t blitOverrideSet;
  uint32_t copyWaitSwitch[2];
  CilSyncRecord copySync;
  CilHitTestRecord* hitTestRecord;
  // The two-dimensional engine's packet templates (fill, copy, inline write,
  // buffer write, buffer copy) and the three words that end an upload.
  uint32_t fillTemplate[22];
  uint32_t copyTemplate[25];
  uint32_t inlineTemplate[18];
  uint32_t bufferWriteTemplate[18];
  uint32_t bufferCopyTemplate[25];
  uint32_t uploadTail[3];
  uint32_t words[16];
  // State rule caches: the kernel driver's rule rows for keys A and B, the
  // 20-byte blocks built from their first rows (and cache C's three), the
  // per-key block caches, and the fixed stage and pixel switch blocks (off,
  // on). A count of 0 with null rows is a table the kernel did not give.
  uint32_t ruleCountA;
  uint32_t ruleCountB;
  CilStateRule* rulesA;
  CilStateRule* rulesB;
  KeyedArray* stateCacheA;
  KeyedArray* stateCacheB;
  uint32_t fixedBlocksA[3][5];
  uint32_t fixedBlocksB[4][5];
  uint32_t fixedBlocksC[3][5];
  uint32_t stageSwitchBlocks[2][9];
  uint32_t pixelSwitchBlocks[2][6];
  // Surface layout: the capability table (made at set-up) and the device
  // words the layout and the companion rules read; zero leaves tiling on,
  // tiling mode 0, no chip variant and companions allowed.
  const CilSurfaceCaps* surfaceCaps;
  uint32_t noTiling;     // non-zero: resources are not tiled by default
  uint32_t tilingMode;   // two bits, copied into tiled resources' flags bits 30-31
  uint32_t chipVariant;  // the adapter's chip variant number
  uint32_t chipMode;     // the chip record's mode word
  // Chip record bits: 0 keeps companions off multisampled single-channel
  // 32-bit formats (and marks 8-sample targets); 1 and 2 disable companions.
  uint32_t chipSurfaceBits;
  // The chip record's capability word K (bits 0-2), written into the stage
  // register blocks; zero until a chip record supplies it.
  uint32_t shaderCapability;
  // Draws, blits and clears counted for the per-draw kick, and the
  // extended-command flag that lets a single upload copy take a larger
  // command; both zero after initialisation.
  uint32_t drawCount;
  uint32_t extendedCommands;
  // Clears: the conditional-render word (non-zero: the predicated rectangle
  // draws, no fast clears), the wait for idle a clear owes while both idle
  // words are set, the raster sample bits of the clear's sample register
  // and the signature flag a clear raises.
  uint32_t conditionalRender;
  uint32_t idleWaitEnable;
  uint32_t idleWaitPending;
  uint32_t rasterSampleBits;
  uint32_t signaturePending;
  // Hardware queries: the device sequence slot of the query pool (and its
  // mapping while mapped), the next sequence number, the five active-query
  // counters and the per-chip sampling table.
  uint32_t sequenceSlotPage;
  uint32_t sequenceSlot;
  void* sequenceSlotMapping;
  uint32_t sequenceCounter;
  int32_t activeQueries[5];
  const void* queryTable;
  // Performance counters: the snapshot size in dwords and the counter
  // control byte, whose bits 0-4 hold the counter group last selected on the
  // hardware (the other bits are not the counters'). Unit counter snapshots:
  // the chip word that leaves their fences out when non-zero, and the list
  // of the slots they were taken into (null until the first).
  uint32_t counterSnapshotDwords;
  uint8_t counterControl;
  uint32_t unitSnapshotNoFences;
  PooledList* unitSamples;
};

// The per-draw counters of a device: the counter slot of the draw between
// its begin and end (held set while it is taken; failed set for a draw whose
// slot could not be taken), the current row (frame, draw, draw type,
// primitive count, shader identifier bytes), the three device words the
// identifiers come from (nothing sets them) and the list of the frame's
// recorded rows (null until the first).
struct HwDrawCounterState {
  uint32_t slotPage;
  uint32_t slotIndex;
  uint32_t held;
  uint32_t failed;
  uint32_t frame;
  uint32_t draw;
  uint32_t type;
  uint32_t primitives;
  uint8_t identifiers[3];  // vertex, pixel and geometry shader
  uint8_t pad;
  uint32_t shaderIds[3];
  PooledList* rows;
};

// The stage control writes among packet H (masked writes of bits 28-29 of
// 13.36, 14.34 and 18.33) and their bits in HwDevice::stageControlPending.
inline constexpr uint32_t kHwStageControlVertex = 0;
inline constexpr uint32_t kHwStageControlGeometry = 3;
inline constexpr uint32_t kHwStageControlPixel = 2;
inline constexpr uint32_t kHwStageControlVertexPending = 1u << 4;
inline constexpr uint32_t kHwStageControlGeometryPending = 1u << 3;
inline constexpr uint32_t kHwStageControlPixelPending = 1u << 5;

// The hardware target slots and what each holds. A slot is free, bound (its
// target is in use) or released (its descriptor is kept for the target's
// return until the slot is needed). dirtyMask is the released mask as the
// last command buffer ended; addressesDirty is set when a buffer begins.
inline constexpr uint32_t kHwTargetSlots = 28;
inline constexpr uint32_t kHwNoTargetSlot = 0xffff;

struct HwTargetSlotRecord {
  void* subresource;      // the bound sub-resource entry
  CilResource* resource;  // its resource
  uint32_t column;
  uint32_t kind;
  uint32_t subKind;
  uint32_t priority;
  uint64_t releaseFence;  // the read fence current when the slot was released
};

struct HwTargetSlotCache {
  uint32_t boundMask;
  uint32_t releasedMask;
  uint32_t dirtyMask;
  uint32_t addressesDirty;
  HwTargetSlotRecord slots[kHwTargetSlots];
};

// HwDevice::depthStencilTargetDirty.
inline constexpr uint8_t kHwDirtyDepthTarget = 1u << 0;
inline constexpr uint8_t kHwDirtyStencilTarget = 1u << 1;

struct HwDevice {
  uint32_t clientKind;
  uint32_t requestWords[3];
  uint64_t requestWord64;
  CommandManager* commandManager;
  HwAppRecord* appRecord;
  uint32_t* chipIdentity;
  void* chipGroups;  // four 24-byte groups inside the chip identity record
  void* hwLimits;
  uint32_t userSettings[8];
  HwOptionBlock options;
  HwLayerState hw;
  uint32_t packetA[22];
  uint32_t packetB[16];
  uint32_t packetC[7];
  CilEngineFences fences;
  uint32_t pendingFlush[kHwPendingFlushWords];  // cache-flush words owed, ORed per resource access
  uint32_t cacheInvalidatePending;  // cache-invalidate bits the next draw applies
  uint32_t chipSubFamily;                       // 0 when the platform reports none
  uint32_t chipRevision;
  uint8_t bitCount[256];
  CilStageRecord stages[kHwStageCount];
  uint32_t packetD[7];
  uint32_t packetE[8][3];
  uint32_t packetF[4][2];
  uint32_t packetG[8][3];
  uint32_t packetH[6][3];
  uint32_t stageControlPending;  // kHwStageControl*Pending: packet H writes the next draw sends
  MmMemoryFields registerToggle;  // absent (no allocation) unless set up
  uint32_t toggleRequested, toggleEmitted;  // register toggle modes
  uint32_t hwWords2[8];
  uint32_t packetI[108];
  uint32_t escapeAnswer;
  uint32_t serial;
  uint32_t regOverrideValue;  // shadow of register (13, 0)
  uint32_t regOverrideMask;   // the shadow's update mask
  PooledList* poolA;  // 56-byte records
  PooledList* poolB;  // 24-byte records
  uint32_t submitMode;
  // Bound targets whose resources have binding rows: bit i colour slot i;
  // 0x02 depth and 0x04 stencil.
  uint32_t boundColourTargets;
  uint32_t boundDepthStencilTargets;
  // The views the draw targets are bound to (the device layer's target
  // setters keep them): colour target n, and the depth view (else the
  // stencil view).
  HwResourceView* boundTargetViews[8];
  HwResourceView* boundDepthStencilView;
  // What the next draw re-sends because a bound resource was written: bit
  // n colour target n; unordered-access slots; bit 0 the depth and bit 1
  // the stencil target; per stage four words of resource slots.
  uint8_t colourTargetDirty;
  uint32_t unorderedAccessDirty;
  uint8_t depthStencilTargetDirty;
  uint32_t resourceDirty[kHwStageCount][4];
  // The target slots; poolA holds the targets a draw queues for them and
  // poolB the ones that found no slot (and the sampled resources to resolve).
  HwTargetSlotCache targetSlots;
  // The initial state: the depth-mode word it writes into register (3, 0),
  // the flag word whose bit 0 sets bit 30 of register (13, 39), the three
  // primitive-class mode blocks (modes 1-3) and the mode last selected.
  uint32_t depthModeWord;
  uint32_t initialStateFlags;
  uint32_t modeBlocks[3][8];
  uint32_t selectedMode;
  void* kernelDevice;  // survives initialisation
  // Streaming buffers are mapped per allocation rather than kept mapped: a
  // capability the kernel reports at set-up, 0 when it reports none.
  uint32_t mappedStreaming;
  // The chip record's shader-unit count, which sizes the scratch buffer;
  // zero until a chip record supplies it.
  uint32_t shaderUnits;
  // The varying linkage's report word: 1 while the hit-test size is forced to 0.
  uint32_t linkageReportWord;
  // The per-draw counter table's frame number and the draw number within it.
  uint32_t frameNumber;
  uint32_t drawNumber;
  // The per-draw counters: the draw being recorded and the rows of the frame.
  HwDrawCounterState drawCounters;
  // The next initialised device of the process (__glQ7WithHwDevice).
  HwDevice* nextLive;
  // The allocation whose CPU writes left it named by the unsubmitted
  // commands of `manager` through their cache range commands alone, while
  // the manager's stamp (cmWriteStamp) is still `stamp`.
  struct CpuWriteMark {
    const CommandManager* manager;
    const __SvcAllocation* allocation;
    CmWriteStamp stamp;
  } cpuWriteMark;
  // Run where a draw the layer makes with its own pipeline ends (a clear, a
  // resolve, a mipmap draw, a template blit or copy): that draw leaves its
  // own values in registers the next application draw reads, so the owner
  // of the device has that draw write its state again. Null when no context
  // owns the device.
  void (*internalDrawEnded)(HwDevice* device);
};
static_assert(offsetof(HwDevice, packetD) ==
              offsetof(HwDevice, stages) + sizeof(CilStageRecord) * kHwStageCount);

// The process-wide kernel information word copied at device creation; the
// escape query is sent only when it is not zero.
extern uint32_t __glQ7KernelInfoWord;

uint32_t __glQ7InitHwDevice(HwInitRequest* request);
uint32_t __glQ7ReleaseHwDevice(HwDevice* device);
// Runs fn(device, arg) on the initialised, not yet released device of the
// serial, holding the lock of the list of such devices; false when there is
// none. A resource shared between contexts reaches with it the slot caches
// of the other contexts that rendered to it.
bool __glQ7WithHwDevice(uint32_t serial, void (*fn)(HwDevice*, void*), void* arg);
// The submission mode word: 3 inside a command (flag 1), 1 outside it.
inline void svcSetSubmitMode(HwDevice* device, int flag) { device->submitMode = flag == 1 ? 3 : 1; }
uint32_t cilIsSpecialFormat(uint32_t format);
uint32_t __glQ7GetHwDeviceSize();
void __glQ7InitStageRecords(HwDevice* device);
void __glQ7InitPacketTemplates(HwDevice* device);
void __glQ7InitOverrideMask(HwDevice* device);
void __glQ7InitBitCountTable(HwDevice* device);
void __glQ7InitUserSettings(HwDevice* device, const uint32_t* source);
uint32_t __glQ7QueryEscapeWord(HwDevice* device);
