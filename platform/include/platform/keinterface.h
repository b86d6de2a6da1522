/* The driver's declarations of the kernel-interface library
 * libkeinterface_qm.so.0: its functions and the records that cross into it.
 * Every record here is a wire format, pinned by its offsets and size. The
 * header is plain C so that the library side can include it too. */
#ifndef QM_PLATFORM_KEINTERFACE_H
#define QM_PLATFORM_KEINTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define QM_WIRE_ASSERT(cond) static_assert(cond, #cond)
extern "C" {
#else
#define QM_WIRE_ASSERT(cond) _Static_assert(cond, #cond)
#endif

/* ---- buffer objects ------------------------------------------------------ */

typedef struct QmBufMgr QmBufMgr;

/* The library's buffer-object record, as far as the driver reads it. */
typedef struct QmBufferObject {
  uint8_t libraryPrivate[32]; /* 0x00: the library's own */
  uint32_t size;              /* 0x20: bytes */
  uint32_t width;             /* 0x24 */
  uint32_t height;            /* 0x28 */
  uint32_t alignment;         /* 0x2C */
  uint32_t layout;            /* 0x30: layout word */
  uint32_t compression;       /* 0x34: compression word */
  uint8_t flags;              /* 0x38: bit 0 words 0x44/0x48 valid, bit 1 tiled */
  uint8_t reserved39[3];
  uint32_t bitsPerPixel; /* 0x3C */
  uint32_t pitch;        /* 0x40: bytes */
  uint32_t word44;       /* 0x44 */
  uint32_t word48;       /* 0x48 */
  uint32_t handle;       /* 0x4C */
  uint8_t reserved50[16];
  uint32_t word60; /* 0x60 */
  uint32_t word64; /* 0x64 */
  uint8_t reserved68[16];
  uint32_t word78; /* 0x78 */
  uint32_t reserved7C;
} QmBufferObject;
QM_WIRE_ASSERT(offsetof(QmBufferObject, size) == 0x20);
QM_WIRE_ASSERT(offsetof(QmBufferObject, width) == 0x24);
QM_WIRE_ASSERT(offsetof(QmBufferObject, height) == 0x28);
QM_WIRE_ASSERT(offsetof(QmBufferObject, alignment) == 0x2C);
QM_WIRE_ASSERT(offsetof(QmBufferObject, layout) == 0x30);
QM_WIRE_ASSERT(offsetof(QmBufferObject, compression) == 0x34);
QM_WIRE_ASSERT(offsetof(QmBufferObject, flags) == 0x38);
QM_WIRE_ASSERT(offsetof(QmBufferObject, bitsPerPixel) == 0x3C);
QM_WIRE_ASSERT(offsetof(QmBufferObject, pitch) == 0x40);
QM_WIRE_ASSERT(offsetof(QmBufferObject, word44) == 0x44);
QM_WIRE_ASSERT(offsetof(QmBufferObject, word48) == 0x48);
QM_WIRE_ASSERT(offsetof(QmBufferObject, handle) == 0x4C);
QM_WIRE_ASSERT(offsetof(QmBufferObject, word60) == 0x60);
QM_WIRE_ASSERT(offsetof(QmBufferObject, word64) == 0x64);
QM_WIRE_ASSERT(offsetof(QmBufferObject, word78) == 0x78);
QM_WIRE_ASSERT(sizeof(QmBufferObject) == 128);

#define QM_BO_FLAG_EXTRA_WORDS 0x01u
#define QM_BO_FLAG_TILED 0x02u

/* Request of qm_bo_alloc, zero-filled before use. */
typedef struct QmBoAllocRequest {
  uint32_t width;
  uint32_t height;
  uint32_t usage;
  uint32_t format; /* pixel format code */
  uint32_t kind;
  uint8_t layoutFlags; /* bit 0 cursor layout, bit 1 tiled, bit 3 compressed */
  uint8_t reserved21[19];
} QmBoAllocRequest;
QM_WIRE_ASSERT(offsetof(QmBoAllocRequest, kind) == 16);
QM_WIRE_ASSERT(offsetof(QmBoAllocRequest, layoutFlags) == 20);
QM_WIRE_ASSERT(sizeof(QmBoAllocRequest) == 40);

/* Map record of qm_bo_map, zero-filled. */
typedef struct QmMapRecord {
  uint8_t flags;  /* bits 0, 1, 2, 6, 7 */
  uint8_t flags2; /* bit 0 */
  uint8_t reserved2[6];
  void* address;   /* out: CPU address */
  uint32_t handle; /* out: handle now behind the object */
  uint32_t reserved20;
} QmMapRecord;
QM_WIRE_ASSERT(offsetof(QmMapRecord, flags2) == 1);
QM_WIRE_ASSERT(offsetof(QmMapRecord, address) == 8);
QM_WIRE_ASSERT(offsetof(QmMapRecord, handle) == 16);
QM_WIRE_ASSERT(sizeof(QmMapRecord) == 24);

#define QM_MAP_FLAG_MAY_FLUSH 0x40u /* bit 6: the caller may flush and retry */
#define QM_MAP_FLAG_RETRIED 0x80u   /* bit 7: no further retry */

/* One allocation of qm_bo_create_resource. */
typedef struct SvcResourceEntry {
  uint32_t reserved0;
  uint32_t handle;      /* in: handle to open, 0 to create; out: the new handle */
  uint64_t word;        /* the entry's 64-bit word */
  const void* desc;     /* the 192-byte allocation description */
  uint32_t descSize;    /* 192 */
  uint32_t descWord120; /* the description's u32 at byte 120 */
  uint32_t reserved32;
  uint32_t flags; /* bit 0: bit 0 of description byte 63 */
} SvcResourceEntry;
QM_WIRE_ASSERT(offsetof(SvcResourceEntry, handle) == 4);
QM_WIRE_ASSERT(offsetof(SvcResourceEntry, word) == 8);
QM_WIRE_ASSERT(offsetof(SvcResourceEntry, desc) == 16);
QM_WIRE_ASSERT(offsetof(SvcResourceEntry, descSize) == 24);
QM_WIRE_ASSERT(offsetof(SvcResourceEntry, descWord120) == 28);
QM_WIRE_ASSERT(offsetof(SvcResourceEntry, flags) == 36);
QM_WIRE_ASSERT(sizeof(SvcResourceEntry) == 40);

/* Offsets in the allocation description that the library reads. */
#define QM_DESC_ALIGNMENT 24u
#define QM_DESC_SIZE 28u
#define QM_DESC_BYTES 192u

/* ---- device and queries ---------------------------------------------------- */

typedef struct QmDeviceOut {
  uint32_t deviceId;
  uint32_t reserved[3];
} QmDeviceOut;
QM_WIRE_ASSERT(sizeof(QmDeviceOut) == 16);

/* Query kinds of qmQueryInfo. */
#define QM_QUERY_CLOCK 9u
#define QM_QUERY_VENDOR_ID 24u
#define QM_QUERY_DEVICE_ID 25u
#define QM_QUERY_INFO_WORD 46u
#define QM_QUERY_ADAPTER_INFO 47u
#define QM_QUERY_48 48u
#define QM_QUERY_ENGINE_COUNT 49u

typedef struct QmInfoQuery {
  uint32_t kind;
  uint32_t reserved4;
  uint64_t reserved8;
  union {
    uint32_t answer; /* most kinds */
    void* block;     /* kind 47: the caller's adapter information block */
  } u;
  uint64_t reserved24;
} QmInfoQuery;
QM_WIRE_ASSERT(offsetof(QmInfoQuery, u) == 16);
QM_WIRE_ASSERT(sizeof(QmInfoQuery) == 32);

/* The adapter information block that query kind 47 fills. */
#define QM_ADAPTER_INFO_SIZE 208u
#define QM_ADAPTER_INFO_WORD_OFFSET 196u

typedef struct QmSubDeviceQuery {
  uint32_t input[2];
  uint32_t index[2]; /* out */
} QmSubDeviceQuery;
QM_WIRE_ASSERT(sizeof(QmSubDeviceQuery) == 16);

/* ---- kernel contexts ---------------------------------------------------------- */

typedef struct QmContextRecord {
  uint32_t deviceId;
  uint32_t engineIndex;
  uint32_t reserved8;
  uint32_t contextId; /* out */
} QmContextRecord;
QM_WIRE_ASSERT(offsetof(QmContextRecord, contextId) == 12);
QM_WIRE_ASSERT(sizeof(QmContextRecord) == 16);

typedef struct QmContextIdPair {
  uint32_t deviceId;
  uint32_t contextId;
} QmContextIdPair;
QM_WIRE_ASSERT(sizeof(QmContextIdPair) == 8);

typedef struct QmDIContextRecord {
  uint32_t deviceId;
  uint32_t deviceId2;
  uint32_t contextId; /* out */
  uint32_t kind;      /* out, below 4 */
} QmDIContextRecord;
QM_WIRE_ASSERT(sizeof(QmDIContextRecord) == 16);

typedef struct QmHwCtxBufRecord {
  uint32_t deviceId;
  uint32_t contextId; /* the active engine's kernel context */
  uint32_t allocationHandle;
  uint32_t reserved12;
} QmHwCtxBufRecord;
QM_WIRE_ASSERT(offsetof(QmHwCtxBufRecord, allocationHandle) == 8);
QM_WIRE_ASSERT(sizeof(QmHwCtxBufRecord) == 16);

/* ---- command submission ------------------------------------------------------- */

typedef struct CmAllocationEntry {
  uint32_t handle; /* 0 in the reserved entry 0 */
  uint32_t flags;  /* bit 0: the GPU writes the allocation */
} CmAllocationEntry;
QM_WIRE_ASSERT(sizeof(CmAllocationEntry) == 8);

typedef struct PatchLocation {
  uint32_t allocationIndex; /* 0 for a null patch */
  uint32_t patchId;
  uint32_t type;
  uint32_t offset;     /* into the allocation; 0xFFFFFFFF for none */
  uint32_t byteOffset; /* of the patched dword from the command base */
  uint32_t markedOffset;
} PatchLocation;
QM_WIRE_ASSERT(offsetof(PatchLocation, byteOffset) == 16);
QM_WIRE_ASSERT(sizeof(PatchLocation) == 24);

typedef struct CmSyncRecord {
  uint32_t value;
  uint32_t byteOffset; /* of its position from the buffer start */
  uint64_t address;
} CmSyncRecord;
QM_WIRE_ASSERT(offsetof(CmSyncRecord, address) == 8);
QM_WIRE_ASSERT(sizeof(CmSyncRecord) == 16);

typedef struct CmBufferDescriptor {
  const uint32_t* buffer;
  uint32_t commandBytes;
  uint32_t reserved12;
} CmBufferDescriptor;
QM_WIRE_ASSERT(sizeof(CmBufferDescriptor) == 16);

typedef struct CmRenderRequest {
  uint32_t contextId;
  uint32_t commandBytes; /* the end marker is not counted */
  uint32_t allocationCount;
  uint32_t patchCount;
  uint32_t word16; /* 0 */
  uint32_t flags;  /* 0 */
  uint32_t word24; /* 1 */
  uint32_t word28; /* 0 */
  const CmAllocationEntry* allocations;
  const PatchLocation* patches;
  const CmSyncRecord* syncRecords;
  const CmBufferDescriptor* descriptor;
} CmRenderRequest;
QM_WIRE_ASSERT(offsetof(CmRenderRequest, word24) == 24);
QM_WIRE_ASSERT(offsetof(CmRenderRequest, allocations) == 32);
QM_WIRE_ASSERT(offsetof(CmRenderRequest, patches) == 40);
QM_WIRE_ASSERT(offsetof(CmRenderRequest, syncRecords) == 48);
QM_WIRE_ASSERT(offsetof(CmRenderRequest, descriptor) == 56);
QM_WIRE_ASSERT(sizeof(CmRenderRequest) == 64);

/* Header dword 3 of a command buffer and the end marker behind the last
 * command ("Q7B2" in memory order). */
#define QM_HEADER_DWORDS 4u
#define QM_HEADER_LENGTH_SHIFT 5u
#define QM_HEADER_LENGTH_MASK 0x007FFFE0u
#define QM_HEADER_FLAG_STICKY 0x1u
#define QM_HEADER_FLAG_BIT2 0x4u
#define QM_END_MARKER 0x32423751u

/* The fence-write packet of a sync record: header, value, then the 64-bit
 * word whose low dword the record's position names. */
#define QM_SYNC_PACKET_HEADER 0x6C041C01u

/* ---- escapes ---------------------------------------------------------------------- */

/* The 32-byte escape payload; addresses are split because the input address
 * sits at byte 4. */
typedef struct SvcEscapeData {
  uint32_t function;
  uint32_t inputLow, inputHigh;
  uint32_t inputSize;
  uint32_t outputLow, outputHigh;
  uint32_t outputSize;
  uint32_t reserved28;
} SvcEscapeData;
QM_WIRE_ASSERT(offsetof(SvcEscapeData, inputLow) == 4);
QM_WIRE_ASSERT(offsetof(SvcEscapeData, inputSize) == 12);
QM_WIRE_ASSERT(offsetof(SvcEscapeData, outputLow) == 16);
QM_WIRE_ASSERT(offsetof(SvcEscapeData, outputSize) == 24);
QM_WIRE_ASSERT(sizeof(SvcEscapeData) == 32);

/* The record of qmCIL2Misc. */
typedef struct QmMiscRecord {
  uint32_t function;
  uint32_t deviceId;
  uint32_t contextId;
  SvcEscapeData data;
} QmMiscRecord;
QM_WIRE_ASSERT(offsetof(QmMiscRecord, data) == 12);
QM_WIRE_ASSERT(sizeof(QmMiscRecord) == 44);

/* ---- fences ------------------------------------------------------------------------ */

typedef struct QmFenceCreate {
  uint32_t deviceId;
  uint32_t reserved4;
  uint64_t value;
  uint32_t fenceId;     /* out */
  uint32_t fenceHandle; /* out: 0 when the fence has no GPU side */
} QmFenceCreate;
QM_WIRE_ASSERT(offsetof(QmFenceCreate, value) == 8);
QM_WIRE_ASSERT(offsetof(QmFenceCreate, fenceId) == 16);
QM_WIRE_ASSERT(sizeof(QmFenceCreate) == 24);

typedef struct QmFenceIdPair {
  uint32_t deviceId;
  uint32_t fenceId;
} QmFenceIdPair;
QM_WIRE_ASSERT(sizeof(QmFenceIdPair) == 8);

typedef struct QmFenceWait {
  uint32_t contextId;
  uint32_t fenceId;
  uint32_t flags;
  uint32_t reserved12;
  uint64_t timeout;
  uint64_t value;
  int32_t status; /* out */
  uint32_t reserved36;
} QmFenceWait;
QM_WIRE_ASSERT(offsetof(QmFenceWait, timeout) == 16);
QM_WIRE_ASSERT(offsetof(QmFenceWait, value) == 24);
QM_WIRE_ASSERT(offsetof(QmFenceWait, status) == 32);
QM_WIRE_ASSERT(sizeof(QmFenceWait) == 40);

/* Wait statuses of qmWaitFenceSyncObject. */
#define QM_WAIT_FAILED (-1)
#define QM_WAIT_SIGNALED 1
#define QM_WAIT_TIMEOUT 2

typedef struct QmFenceFdCreate {
  uint32_t deviceId;
  uint32_t contextId;
  uint64_t input;
  uint32_t results[3]; /* out: results[0] is the descriptor */
  uint32_t reserved28;
} QmFenceFdCreate;
QM_WIRE_ASSERT(offsetof(QmFenceFdCreate, results) == 16);
QM_WIRE_ASSERT(sizeof(QmFenceFdCreate) == 32);

typedef struct QmFenceFdWait {
  uint32_t contextId;
  uint32_t waitWord;
  uint64_t timeout;
  uint32_t status; /* out */
  uint32_t reserved20;
} QmFenceFdWait;
QM_WIRE_ASSERT(offsetof(QmFenceFdWait, timeout) == 8);
QM_WIRE_ASSERT(offsetof(QmFenceFdWait, status) == 16);
QM_WIRE_ASSERT(sizeof(QmFenceFdWait) == 24);

typedef struct QmBufferFence {
  int32_t fenceFd;
  uint32_t reserved4;
} QmBufferFence;
QM_WIRE_ASSERT(sizeof(QmBufferFence) == 8);

typedef struct QmFenceValue {
  uint32_t deviceId;
  uint32_t word1; /* the fence id */
  uint32_t word2;
  uint32_t reserved12;
  uint64_t value;          /* in/out */
  uint32_t word24, word28; /* in/out */
  uint32_t word32;         /* in */
  uint32_t reserved36;
} QmFenceValue;
QM_WIRE_ASSERT(offsetof(QmFenceValue, value) == 16);
QM_WIRE_ASSERT(offsetof(QmFenceValue, word24) == 24);
QM_WIRE_ASSERT(offsetof(QmFenceValue, word32) == 32);
QM_WIRE_ASSERT(sizeof(QmFenceValue) == 40);

/* ---- trace events ------------------------------------------------------------------ */

typedef struct ApiPerfEvent {
  uint32_t kind; /* 24 plain, 32 with two arguments */
  uint32_t eventId;
  uint32_t processId;
  uint32_t threadId;
  uint32_t timeLow; /* monotonic nanoseconds */
  uint32_t timeHigh;
  uint32_t argument0; /* kind 32 only */
  uint32_t argument1;
  uint8_t reserved32[520];
} ApiPerfEvent;
QM_WIRE_ASSERT(offsetof(ApiPerfEvent, timeLow) == 16);
QM_WIRE_ASSERT(offsetof(ApiPerfEvent, argument0) == 24);
QM_WIRE_ASSERT(offsetof(ApiPerfEvent, reserved32) == 32);
QM_WIRE_ASSERT(sizeof(ApiPerfEvent) == 552);

/* ---- the library's functions ------------------------------------------------------- */

int qmCreateDevice(int fd, QmDeviceOut* out);
int qmDestroyDevice(int fd, uint32_t deviceId);
int qmQueryInfo(int fd, QmInfoQuery* query);
int qmQuerySubDeviceIndex(int fd, QmSubDeviceQuery* query);

QmBufMgr* qm_bufmgr_init(int fd);
void qm_bufmgr_destroy(QmBufMgr* bufmgr);

int qmCreateContext(int fd, QmContextRecord* record);
int qmDestroyContext(int fd, QmContextIdPair* record);
int qmCreateDIContext(int fd, QmDIContextRecord* record);
int qmDestroyDIContext(int fd, QmDIContextRecord* record);
int qmAddHwCtxBuf(int fd, QmHwCtxBufRecord* record);
int qmRmHwCtxBuf(int fd, QmHwCtxBufRecord* record);

int qmRender(int fd, CmRenderRequest* request);
int qmCIL2Misc(int fd, QmMiscRecord* record);

QmBufferObject* qm_bo_alloc(QmBufMgr* bufmgr, QmBoAllocRequest* request);
int qm_bo_create_resource(QmBufMgr* bufmgr, uint32_t deviceId, uint32_t count,
                          SvcResourceEntry* entries, const void* privateData, uint32_t privateSize,
                          uint32_t newResource, uint32_t* resourceHandle);
int qm_bo_destroy_resource(QmBufMgr* bufmgr, uint32_t deviceId, uint32_t count,
                           const uint32_t* handles, uint32_t resourceHandle);
QmBufferObject* qm_bo_create_from_name(QmBufMgr* bufmgr, uint32_t name, uint32_t width,
                                       uint32_t height, uint32_t pitch, uint32_t bitsPerPixel,
                                       uint32_t format, uint32_t tiled);
QmBufferObject* qm_bo_create_from_fd(QmBufMgr* bufmgr, int fd, uint32_t width, uint32_t height,
                                     uint32_t pitch, uint32_t bitsPerPixel, uint32_t format,
                                     uint32_t tiled);
/* Looks an object up by handle; takes no reference. */
QmBufferObject* qm_bo_get_from_handle(QmBufMgr* bufmgr, uint32_t handle);
void qm_bo_reference(QmBufferObject* bo);
void qm_bo_unreference(QmBufferObject* bo);
int qm_bo_map(QmBufferObject* bo, QmMapRecord* record);
int qm_bo_unmap(QmBufferObject* bo);
int qm_bo_get_name(QmBufferObject* bo, uint32_t* name);
int qm_bo_get_fd(QmBufferObject* bo, int* fd);

int qmCreateFenceSyncObject(int fd, QmFenceCreate* record);
int qmDestroyFenceSyncObject(int fd, QmFenceIdPair* record);
int qmWaitFenceSyncObject(int fd, QmFenceWait* record);
int qmCreateFenceFD(int fd, QmFenceFdCreate* record);
int qmFenceFDWait(int fenceFd, QmFenceFdWait* record);
int qmFenceValue(int fd, QmFenceValue* record);
int qmBufferGetReadFence(int bufferFd, int* fenceFd);
int qmBufferGetWriteFence(int bufferFd, int* fenceFd);
int qmBufferSetReadFence(int bufferFd, QmBufferFence* record);
int qmBufferSetWriteFence(int bufferFd, QmBufferFence* record);

int qmGetPerfStatus(int fd, uint64_t* status);
int qmSendPerfEvent(int fd, ApiPerfEvent* event);

#ifdef __cplusplus
}
#endif

#endif
