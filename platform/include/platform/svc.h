// The service layer over the kernel-interface library: device and kernel
// contexts, hardware context buffers, resources and mappings, shared opens,
// fences, trace events and the constant entries of the service interface.
// Wrappers that answer a question return 1 for success and 0 for failure;
// the others return the status words of platform/os.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/keinterface.h"
#include "platform/mm.h"

struct CommandManager;
struct DeviceRecord;

// ---- the device --------------------------------------------------------------

// The kernel-device part at the start of every DeviceRecord: the fields that
// svcCreateDevice writes and svcDestroyDevice clears, with the three
// vertical-sync words of the device record between its two groups.
struct SvcDeviceFields {
  uint32_t adapterWord;
  uint32_t deviceOpen;
  uint32_t creationWord;
  uint32_t kernelDeviceCreated;
  uint32_t kernelDeviceId;
  uint64_t clearedWord24;
  int32_t vsyncOption;       // not touched here
  int32_t vsyncDefault;      // not touched here
  int32_t vsyncWord;         // not touched here
  uint32_t informationWord;  // adapter information word at byte 196
  uint64_t clearedWords48[2];
  char deviceName[33];
  int32_t fd;
  uint64_t clearedWord104;
  uint32_t clearedWord112;
  QmBufMgr* bufferManager;
};
static_assert(offsetof(SvcDeviceFields, kernelDeviceId) == 16);
static_assert(offsetof(SvcDeviceFields, clearedWord24) == 24);
static_assert(offsetof(SvcDeviceFields, vsyncOption) == 32);
static_assert(offsetof(SvcDeviceFields, informationWord) == 44);
static_assert(offsetof(SvcDeviceFields, clearedWords48) == 48);
static_assert(offsetof(SvcDeviceFields, deviceName) == 64);
static_assert(offsetof(SvcDeviceFields, fd) == 100);
static_assert(offsetof(SvcDeviceFields, clearedWord104) == 104);
static_assert(offsetof(SvcDeviceFields, clearedWord112) == 112);
static_assert(offsetof(SvcDeviceFields, bufferManager) == 120);
static_assert(sizeof(SvcDeviceFields) == 128);

// A DeviceRecord begins with its SvcDeviceFields.
inline SvcDeviceFields* svcDeviceFields(DeviceRecord* device) {
  return reinterpret_cast<SvcDeviceFields*>(device);
}

// Filled by svcOpenAdapter.
struct SvcAdapterDesc {
  uint32_t adapterValue;
  uint32_t adapterIndex;
  char adapterName[32];
  char deviceName[32];
};

// The device-creation request.
struct SvcDeviceDesc {
  uint32_t creationWord;  // 4096
  uint32_t adapterWord;   // 0
  char adapterName[32];
  char deviceName[32];
  DeviceRecord* device;
  uint8_t* adapterInfo;  // QM_ADAPTER_INFO_SIZE bytes that the library fills
  uint32_t fd;
};

uint32_t svcOpenAdapter(int fd, uint32_t adapterValue, SvcAdapterDesc* desc);
uint32_t svcCreateDevice(SvcDeviceDesc* desc);
uint32_t svcDestroyDevice(DeviceRecord* device);
uint32_t svcQueryInfoWord(CommandManager* cm, uint32_t* answer);
uint32_t svcQueryEngineCount(CommandManager* cm);
uint32_t svcCreateContexts(CommandManager* cm);
void svcDestroyContexts(CommandManager* cm);
uint32_t svcSetDeviceActive(void* device, uint32_t flag);
uint32_t svcGetHwContext(void* ignored0, void* ignored1);

// ---- hardware context buffers ---------------------------------------------------

struct SvcHwCtxBufRequest {
  uint64_t reserved[2];
  uint32_t handle;  // allocation handle of the hardware context buffer
};

uint32_t svcAddHwCtxBuf(CommandManager* cm, const SvcHwCtxBufRequest* request);
uint32_t svcRemoveHwCtxBuf(CommandManager* cm, const SvcHwCtxBufRequest* request);

// ---- trace events and performance status -------------------------------------------

inline constexpr uint32_t kApiPerfEventPlain = 24;
inline constexpr uint32_t kApiPerfEventWithArgs = 32;
inline constexpr uint32_t kPerfEventFlushBegin = 0x1002;
inline constexpr uint32_t kPerfEventFlushEnd = 0x1003;

void osSendApiPerfEvent(int fd, uint32_t eventId);
void osSendFlushBeginEvent(int fd);
void osSendFlushEndEvent(int fd);
uint32_t svcGetPerfStatus(int fd, uint64_t* status);
void svcRefreshPerfStatus(CommandManager* cm);
uint32_t svcPerfEventsEnabled();
int svcSendPerfEvent(int fd, ApiPerfEvent* event);

// ---- resources and mappings -----------------------------------------------------------

// svcCreateResource passes at most this many entries.
inline constexpr uint32_t kSvcMaxResourceEntries = 51;

struct SvcDestroyResourceRequest {
  uint32_t resourceHandle;
  const uint32_t* handles;
  uint32_t count;
};

struct SvcMapOutput {
  uint32_t handle;  // handle now behind the allocation
  void* address;
};

// out[0] := the resource handle, out[1 + i] := entry i's handle.
uint32_t svcCreateResource(CommandManager* cm, const MmAllocRequest* request, uint32_t* out);
uint32_t svcDestroyResource(CommandManager* cm, const SvcDestroyResourceRequest* request);
uint32_t svcMapAllocation(CommandManager* cm, const MmLockRequest* request, SvcMapOutput* out);
uint32_t svcUnmapAllocation(CommandManager* cm, const MmUnlockRequest* request);

// A buffer object of another process or the window system, opened by handle.
struct SvcSharedAllocation {
  uint32_t kernelWord;  // the object's handle
  MmAllocDesc* desc;
  uint64_t word;  // 0
};
static_assert(sizeof(SvcSharedAllocation) == 24);

struct SvcSharedAllocRequest {
  uint32_t kernelHandle;  // in
  uint32_t opened;        // out: 1
  uint32_t result;        // out: 0
  uint32_t overrideFlag;
  uint32_t overrideA, overrideB;  // width, height
  uint32_t overrideC, overrideD;  // layout word, pitch
  uint8_t overrideFlagByte;       // bit 0: tiled
  uint32_t overrideE;             // bits per pixel
  SvcSharedAllocation* wrapper;   // out
};

uint32_t svcOpenSharedAllocation(CommandManager* cm, SvcSharedAllocRequest* request);
uint32_t svcCloseSharedAllocation(void* ignored, SvcSharedAllocation* wrapper);

// Eight words of a buffer object, from its size on.
uint32_t svcGetAllocationInfo(CommandManager* cm, uint32_t handle, uint32_t* words /* [8] */);
QmBufferObject* svcGetBufferObject(CommandManager* cm, uint32_t handle);

// ---- fences --------------------------------------------------------------------------------

struct SvcFenceSyncRequest {
  uint32_t kind;     // not passed on
  uint64_t value;    // passed to the library
  uint32_t handle;   // out: the fence's GPU value, 0 without a GPU side
  uint32_t fenceId;  // out
};

struct SvcFenceWaitRequest {
  uint32_t count;  // 1
  uint32_t flags;  // wait flags (flush flag)
  int32_t status;  // out: -2 .. 3
  uint32_t fenceId;
  uint64_t value;
  uint64_t timeout;  // nanoseconds
};

struct SvcFenceFdRequest {
  int32_t fd;           // out: -1 on failure
  uint32_t results[2];  // out: the library's other two results
  uint64_t input;
};

struct SvcFenceFdWaitRequest {
  int32_t fd;
  uint32_t waitWord;
  uint64_t timeout;
  uint32_t status;  // out
};

struct SvcBufferFenceWaitRequest {
  int32_t bufferFd;
  uint32_t waitWord;
  int32_t timeout;  // sign-extended to 64 bits for the library
  uint32_t readOnly;
};

struct SvcSetBufferFenceRequest {
  int32_t bufferFd;
  int32_t fenceFd;
  uint32_t read;  // nonzero: the read fence, else the write fence
};

struct SvcFenceValueRequest {
  uint32_t word1, word2;
  uint64_t value;           // in/out
  uint32_t word24, word28;  // in/out
  uint32_t word32;          // in
};

uint32_t svcCreateFenceSyncObject(CommandManager* cm, SvcFenceSyncRequest* request);
uint32_t svcDestroyFenceSyncById(CommandManager* cm, uint32_t fenceId);
// record[1] is the fence id.
uint32_t svcDestroyFenceSyncObject(CommandManager* cm, const uint32_t* record);
uint32_t svcWaitFenceSyncObject(CommandManager* cm, SvcFenceWaitRequest* request);
uint32_t svcCreateFenceFd(CommandManager* cm, SvcFenceFdRequest* request);
uint32_t svcFenceFdWait(CommandManager* cm, SvcFenceFdWaitRequest* request);
uint32_t svcCloseFenceFd(void* ignored, int fd);
int svcDupFenceFd(void* ignored, int fd);
uint32_t svcWaitBufferFences(CommandManager* cm, const SvcBufferFenceWaitRequest* request);
uint32_t svcSetBufferFence(CommandManager* cm, const SvcSetBufferFenceRequest* request);
uint32_t svcQueryFenceValue(CommandManager* cm, SvcFenceValueRequest* request);

// ---- entries nothing in the driver calls yet ----------------------------------------------

struct SvcSubDeviceRequest {
  uint32_t input[2];
  int32_t index[2];  // -1 until the library answers
};

struct SvcDIContextRequest {
  uint32_t contextId;  // out: 0 on failure
  uint32_t kind;       // out: below 4, or 4 on failure
};

uint32_t svcQuerySubDeviceIndex(CommandManager* cm, SvcSubDeviceRequest* request);
uint32_t svcCreateDIContext(CommandManager* cm, SvcDIContextRequest* request);
uint32_t svcDestroyDIContext(CommandManager* cm, const SvcDIContextRequest* request);
void svcSelectEngineForKind(CommandManager* cm, uint32_t kind);

// ---- constant entries of the service interface -------------------------------------------------

uint32_t svcIsPresentPending(void* ignored, void* request);
uint32_t svcPresentDone(void* ignored, void* request);
uint32_t svcQueryCounterValue(void* ignored, uint64_t* counter);
uint32_t svcWaitForPresent(void* ignored, void* request);
uint32_t svcNotifyPresent(void* ignored, void* request);
uint32_t svcCanPresent(void* ignored);
uint32_t svcQueryDisplay(void* ignored);
uint32_t svcPrepareFlip(void* ignored, void* request);
uint32_t svcSetDrawableFlag(void* ignored, void* request);
uint32_t svcQueryScreenCopySize(void* ignored, void* out);
uint32_t svcQueryAdapterValue(void* ignored, void* out);
void svcSetDirtyRegions(void* ignored, const void* regions);
void svcCompletePresent(void* ignored, uint32_t status);
void svcImportDrawableSurface(void* ignored, void** surfaceSlot, uint32_t handle);
uint32_t svcSubmitHandleList(void* ignored, void* request, uint32_t count);
