// The video-memory manager: allocation and resource records over kernel
// buffer objects, their creation, deferred release, mapping; the resource
// allocation wrappers of the hardware side with the 192-byte allocation
// description that the kernel-interface library receives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/containers.h"

struct CommandManager;
struct HwDevice;
struct __SvcResource;

// Usage bits of an allocation, set while an unsubmitted command buffer refers
// to it and cleared at submission.
inline constexpr uint32_t kMmUsageReferenced = 1u << 0;
inline constexpr uint32_t kMmUsageWritten = 1u << 1;

// No entry in a command list.
inline constexpr uint32_t kMmNoSlot = 0xFFFFFFFFu;
// Command managers with these ids keep per-allocation index caches.
inline constexpr uint32_t kMmCachedManagerIds = 4;
// Size of an allocation description; the largest array free and the batch in
// which the flush hands deferred allocations back.
inline constexpr uint32_t kMmAllocDescSize = 192;
inline constexpr uint32_t kMmFreeBatch = 51;

// One video-memory allocation (one kernel buffer object).
struct __SvcAllocation {
  IntrusiveListNode links;        // its resource's allocation list, or a deferred list
  uint32_t sharedFlag;            // 1 when sharedValue is nonzero
  uint64_t sharedValue;           // the description's first 64-bit word, when asked for
  uint32_t kernelHandle;
  __SvcResource* resource;        // null when it belongs to none
  uint32_t listIndexSlots[kMmCachedManagerIds];  // per manager id: allocation-list index
  uint32_t usage;                 // kMmUsage* bits
  uint32_t placementCode;         // bit s-1: memory segment s is a candidate
  uint64_t gpuAddress;            // 0 for buffer objects
  uint32_t listHandle;            // the handle put in allocation lists
  uint32_t baseOffset;            // added to every patch offset
  uint32_t* slotPointer;          // &listIndexSlots[0]
  uint32_t referenceSlots[kMmCachedManagerIds];  // per manager id: reference index
  int32_t syncFd;                 // attached fence descriptor, -1 for none
  uint32_t descWords[2];          // description words 168 and 172
  // Reference entries of every command manager's engines that name the
  // allocation (changed atomically: the managers of several threads may
  // name it); it is not destroyed while one does.
  uint32_t managerRefs;
};
static_assert(offsetof(__SvcAllocation, links) == 0);
static_assert(offsetof(__SvcAllocation, sharedFlag) == 16);
static_assert(offsetof(__SvcAllocation, sharedValue) == 24);
static_assert(offsetof(__SvcAllocation, kernelHandle) == 32);
static_assert(offsetof(__SvcAllocation, resource) == 40);
static_assert(offsetof(__SvcAllocation, listIndexSlots) == 48);
static_assert(offsetof(__SvcAllocation, usage) == 64);
static_assert(offsetof(__SvcAllocation, placementCode) == 68);
static_assert(offsetof(__SvcAllocation, gpuAddress) == 72);
static_assert(offsetof(__SvcAllocation, listHandle) == 80);
static_assert(offsetof(__SvcAllocation, baseOffset) == 84);
static_assert(offsetof(__SvcAllocation, slotPointer) == 88);
static_assert(offsetof(__SvcAllocation, referenceSlots) == 96);
static_assert(offsetof(__SvcAllocation, syncFd) == 112);
static_assert(offsetof(__SvcAllocation, descWords) == 116);
static_assert(offsetof(__SvcAllocation, managerRefs) == 124);
static_assert(sizeof(__SvcAllocation) == 128);

// Allocations made together. The owner sets `allocations` up as an empty list
// before the first mmAlloc; a record that is all zeros counts as empty too.
struct __SvcResource {
  IntrusiveListNode links;
  CommandManager* commandManager;  // set by mmAlloc
  uint32_t kernelHandle;           // kernel resource handle
  IntrusiveListNode allocations;   // its __SvcAllocation records
};
static_assert(offsetof(__SvcResource, commandManager) == 16);
static_assert(offsetof(__SvcResource, kernelHandle) == 24);
static_assert(offsetof(__SvcResource, allocations) == 32);
static_assert(sizeof(__SvcResource) == 48);

// ---- the allocation description ---------------------------------------------

// Read by the kernel-interface library; zeroed before it is filled. The
// format block at 116 is five 64-bit words at a 4-byte boundary, so it is kept
// as ten 32-bit words.
struct MmAllocDesc {
  uint32_t firstWord;          // 0: 0 when built; copied into the resource's first word
  uint32_t firstWordHigh;      // 4: with firstWord, the shared value
  uint32_t word8;              // 8
  uint32_t reserved12[2];      // 12
  uint32_t word20;             // 20
  uint32_t alignment;          // 24
  uint32_t size;               // 28
  uint32_t reserved32;         // 32
  uint8_t segmentAttributes[3];  // 36-38: bit 7 = request flag of a candidate segment
  uint8_t reserved39;
  uint32_t preference;         // 40: three 6-bit entries {segment:5, flag:1}
  uint32_t placementCode;      // 44
  uint32_t placementCode2;     // 48
  uint32_t word52;             // 52: 2
  uint32_t chipCodeWord;       // 56
  uint8_t flags60;             // 60: bit 0 host preference, bit 2 D.2, bit 7 A.2
  uint8_t flags61;             // 61: bit 0 B.15
  uint8_t flags62;             // 62: bit 7 C.10
  uint8_t flags63;             // 63: bit 0 B.9
  uint8_t flags64;             // 64: bit 0 B.10
  uint8_t reserved65[3];
  uint8_t flags68;             // 68: bit 0 with a surface, bit 7 without
  uint8_t flags69;             // 69: bit 7 B.18 / bit 2 kind 35; bit 6 keep shared value
  uint8_t reserved70[2];
  uint32_t surfaceW1;          // 72
  uint32_t reserved76[2];
  uint32_t width;              // 84
  uint32_t height;             // 88
  uint32_t recordWord;         // 92
  uint32_t reserved96[2];
  uint32_t surfaceW2;          // 104
  uint32_t segmentFlags;       // 108
  uint32_t kind;               // 112
  uint32_t formatBlock[10];    // 116
  uint32_t formatWord;         // 156
  uint32_t reserved160;
  uint8_t memoryBytes164[2];   // 164, 165
  uint8_t reserved166[2];
  uint32_t allocationWords[2]; // 168, 172: copied into the __SvcAllocation
  uint32_t externalMemory;     // 176
  uint8_t memoryBytes180[3];   // 180-182
  uint8_t reserved183;
  uint32_t memoryWord184;      // 184
  uint32_t reserved188;
};
static_assert(offsetof(MmAllocDesc, word8) == 8);
static_assert(offsetof(MmAllocDesc, word20) == 20);
static_assert(offsetof(MmAllocDesc, alignment) == 24);
static_assert(offsetof(MmAllocDesc, size) == 28);
static_assert(offsetof(MmAllocDesc, segmentAttributes) == 36);
static_assert(offsetof(MmAllocDesc, preference) == 40);
static_assert(offsetof(MmAllocDesc, placementCode) == 44);
static_assert(offsetof(MmAllocDesc, placementCode2) == 48);
static_assert(offsetof(MmAllocDesc, word52) == 52);
static_assert(offsetof(MmAllocDesc, chipCodeWord) == 56);
static_assert(offsetof(MmAllocDesc, flags60) == 60);
static_assert(offsetof(MmAllocDesc, flags63) == 63);
static_assert(offsetof(MmAllocDesc, flags64) == 64);
static_assert(offsetof(MmAllocDesc, flags68) == 68);
static_assert(offsetof(MmAllocDesc, flags69) == 69);
static_assert(offsetof(MmAllocDesc, surfaceW1) == 72);
static_assert(offsetof(MmAllocDesc, width) == 84);
static_assert(offsetof(MmAllocDesc, height) == 88);
static_assert(offsetof(MmAllocDesc, recordWord) == 92);
static_assert(offsetof(MmAllocDesc, surfaceW2) == 104);
static_assert(offsetof(MmAllocDesc, segmentFlags) == 108);
static_assert(offsetof(MmAllocDesc, kind) == 112);
static_assert(offsetof(MmAllocDesc, formatBlock) == 116);
static_assert(offsetof(MmAllocDesc, formatWord) == 156);
static_assert(offsetof(MmAllocDesc, memoryBytes164) == 164);
static_assert(offsetof(MmAllocDesc, allocationWords) == 168);
static_assert(offsetof(MmAllocDesc, externalMemory) == 176);
static_assert(offsetof(MmAllocDesc, memoryBytes180) == 180);
static_assert(offsetof(MmAllocDesc, memoryWord184) == 184);
static_assert(sizeof(MmAllocDesc) == kMmAllocDescSize);

// Bits of flags69.
inline constexpr uint8_t kMmDescKeepSharedValue = 1u << 6;

// ---- requests of the manager -------------------------------------------------

struct MmAllocEntry {
  uint64_t handleOrRecord;  // in: 0 to create, or a kernel handle to open; out: the record
  uint64_t createWord;      // passed to the kernel create
  uint64_t unusedWord;
  MmAllocDesc* desc;
  uint32_t descSize;        // kMmAllocDescSize
};
static_assert(offsetof(MmAllocEntry, createWord) == 8);
static_assert(offsetof(MmAllocEntry, desc) == 24);
static_assert(offsetof(MmAllocEntry, descSize) == 32);

struct MmAllocRequest {
  __SvcResource* resource;  // may be null
  void* privateData;        // passed to the kernel create
  uint32_t privateSize;
  uint32_t count;
  MmAllocEntry* entries;
};

struct MmFreeRequest {
  __SvcResource* resource;        // null for the array form
  uint32_t count;
  __SvcAllocation** allocations;
};

// MmLockRequest::flags bit 7: the map may flush and retry once, and the
// handle it returns is compared with the allocation's.
inline constexpr uint8_t kMmLockCheckReplaced = 1u << 7;

struct MmLockRequest {
  uint64_t reserved0;
  __SvcAllocation* allocation;
  uint64_t reserved16[2];
  void* mappedAddress;  // out
  uint8_t flags;
  uint8_t flags2;
  uint32_t replaced;    // out: 1 when another buffer object now stands behind it
};

struct MmUnlockRequest {
  uint32_t count;
  __SvcAllocation** allocations;  // only the first is unmapped
};

// ---- manager operations --------------------------------------------------------

uint32_t mmAlloc(CommandManager* cm, MmAllocRequest* request);
uint32_t mmFree(CommandManager* cm, MmFreeRequest* request);
uint32_t mmLock(CommandManager* cm, MmLockRequest* request);
uint32_t mmUnlock(CommandManager* cm, MmUnlockRequest* request);
uint32_t mmGetAllocationUsage(CommandManager* cm, uint64_t ignored, const __SvcAllocation* a);
uint32_t mmGetAllocationHandle(const __SvcAllocation* a);
uint64_t mmGetAllocationAddress(const __SvcAllocation* a);
void mmSetAllocationSyncFd(__SvcAllocation* a, int32_t fd);

// ---- resource wrappers of the hardware side -----------------------------------

struct MmSurfaceDesc;

// The part of a hardware-layer resource record that receives an allocation.
struct MmMemoryFields {
  uint32_t firstWord;
  uint64_t size;
  uint32_t alignment;
  uint32_t placementCodes[2];
  uint32_t flagWord;             // description bytes 60-63
  __SvcAllocation* allocation;
  uint32_t kind;                 // the request's explicit kind
  MmSurfaceDesc* surface;
  uint8_t segmentFlags;          // bits 0-1 set: segment 1 is no candidate
  uint8_t descBytes[5];          // into description bytes 164, 165, 180, 181, 182
  uint32_t descWord;             // into description word 184
};

// Bits of MmMemoryFields::segmentFlags.
inline constexpr uint8_t kMmNoSegment1 = 0x3;

// The fields of the hardware layer's surface description that the allocation
// policy reads, in record order.
struct MmSurfaceDesc {
  __SvcResource* resource;      // the resource of mmAlloc
  uint32_t placement;           // written: 2, 4 or 6
  uint32_t width, height;
  uint32_t formatBlock[10];     // five 64-bit words, copied unchanged
  uint32_t formatWord;
  uint32_t flagsA, flagsB, flagsC, flagsD;
  uint32_t w1;
  const uint32_t* wordRecord;   // its sixth word goes into the description
  uint32_t w2;
  uint32_t shift;
  MmMemoryFields memory;        // used when a request names no memory fields
  void* externalMemory;
  void* presence;               // tested only for presence
};

// Request of mmAllocResource.
struct MmResourceRequest {
  uint32_t size;
  uint8_t flags;              // bit 0: into every candidate segment's bits
  int32_t placementHint;      // 2, 4 or 6
  uint32_t explicitKind;      // 1-83, or 0 to derive the kind from the surface
  MmSurfaceDesc* surface;     // null for plain buffers
  void* memory;               // MmMemoryFields* (mmBuildAllocDesc: the MmAllocDesc to fill)
};
static_assert(offsetof(MmResourceRequest, placementHint) == 8);
static_assert(offsetof(MmResourceRequest, surface) == 16);
static_assert(offsetof(MmResourceRequest, memory) == 24);

uint32_t mmClassifyAllocation(const HwDevice* device, const MmResourceRequest* request, uint32_t kind);
uint32_t mmGetAllocAlignment(const HwDevice* device, const MmResourceRequest* request, uint32_t kind);
uint32_t mmGetAllocSegmentFlags(const HwDevice* device, const MmResourceRequest* request,
                                uint32_t kind);
int32_t mmChooseAllocPlacement(const HwDevice* device, const MmResourceRequest* request,
                               uint32_t kind);
void mmBuildAllocDesc(const HwDevice* device, MmResourceRequest* request);
uint32_t mmAllocResource(HwDevice* device, MmResourceRequest* request);
uint32_t mmLockResource(HwDevice* device, MmLockRequest* request);
uint32_t mmUnlockResource(HwDevice* device, MmUnlockRequest* request);
uint32_t mmFreeResource(HwDevice* device, MmMemoryFields* memory);
uint32_t mmTouchResources(HwDevice* device, MmMemoryFields** resources, uint32_t count);

// ---- fence operations offered to the command manager ---------------------------

struct CilFenceObject;

// Offered to the command manager at device set-up; the manager keeps nothing
// of it.
struct CilFenceOps {
  uint32_t enabled;     // Q7GDW_Allocation_Manager is nonzero
  uint32_t managedDma;  // and Q7GDW_D3D_UMDManagedDMABuffer too
  uint32_t optionValue;  // Q7GDW_D3D_UMDManagedDMABuffer
  CilFenceObject* (*create)(HwDevice* device, uint32_t initialValue);
  uint32_t (*signal)(HwDevice* device, CilFenceObject* fence, uint64_t value);
  uint32_t (*isReached)(HwDevice* device, CilFenceObject* fence, uint64_t value);
  uint64_t (*read)(HwDevice* device, CilFenceObject* fence);
  uint32_t (*destroy)(HwDevice* device, CilFenceObject* fence);
  HwDevice* device;
};

CilFenceObject* cilFenceOpCreate(HwDevice* device, uint32_t initialValue);
uint32_t cilFenceOpSignal(HwDevice* device, CilFenceObject* fence, uint64_t value);
uint32_t cilFenceOpIsReached(HwDevice* device, CilFenceObject* fence, uint64_t value);
uint64_t cilFenceOpRead(HwDevice* device, CilFenceObject* fence);
uint32_t cilFenceOpDestroy(HwDevice* device, CilFenceObject* fence);
void cilInstallFenceOps(HwDevice* device);

// Hooks of the command manager that keep nothing.
void cmSetFenceOps(CommandManager* cm, const CilFenceOps* ops);
void cmReleaseHook(CommandManager* cm);
