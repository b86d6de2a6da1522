// CPU access to one sub-resource of a resource: the lock maps it (or its
// linear shadow) and gives the address of a box inside it with its pitches;
// the unlock ends the access, copies a shadow back and marks the surface
// written. The short forms of surfaces.h go through these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hwlayer/resource_bind.h"

// CilLockRequest::lockFlags.
inline constexpr uint8_t kCilLockRead = 1u << 0;
inline constexpr uint8_t kCilLockWrite = 1u << 1;
inline constexpr uint8_t kCilLockReuse = 1u << 2;    // alone in bits 2-3: reuse a mapping unsynchronised
inline constexpr uint8_t kCilLockDiscard = 1u << 3;  // the old contents may go
inline constexpr uint8_t kCilLockByteOffset = 1u << 4;  // box left is a byte offset
inline constexpr uint8_t kCilLockBox2D = 1u << 5;       // box left and top
inline constexpr uint8_t kCilLockBox3D = 1u << 6;       // box left, top and front
inline constexpr uint8_t kCilLockReadLike = 1u << 7;    // counts as a read for the access state

// CilLockRequest::lockMode.
inline constexpr uint8_t kCilLockNoWait = 1u << 1;
inline constexpr uint8_t kCilLockShadow = 1u << 2;
inline constexpr uint8_t kCilLockForceShadow = 1u << 3;
inline constexpr uint8_t kCilLockRaw = 1u << 5;  // the caller addresses the layout itself
inline constexpr uint8_t kCilLockMultisampled = 1u << 6;
inline constexpr uint8_t kCilLockPassOn = 1u << 7;  // handed to the memory manager

// CilUnlockRequest::unlockMode.
inline constexpr uint8_t kCilUnlockDropContents = 1u << 0;  // what the CPU wrote goes: no write-back, no resolve
inline constexpr uint8_t kCilUnlockUnmapPersistent = 1u << 4;
inline constexpr uint8_t kCilUnlockRaw = 1u << 5;
inline constexpr uint8_t kCilUnlockMultisampled = 1u << 6;

// Resource flags2 bits the lock reads and writes.
inline constexpr uint64_t kCilFlag2PersistentMaps = cilBit(2);
inline constexpr uint64_t kCilFlag2NewStorage = cilBit(6);  // the last lock's discard gave new storage

// A lock that must not wait but would have to.
inline constexpr uint32_t kCilStatusWouldWait = 0x8876021c;

struct CilLockRequest {
  CilResource* resource;  // replaced by the single-sample twin when the lock goes there
  uint32_t subresource;
  uint8_t lockFlags;
  uint8_t lockMode;
  const CilBox* box;   // left, top and front are used
  uint64_t* address;   // receives the CPU address
  uint32_t* rowPitch;  // optional
  uint32_t* slicePitch;  // optional
};
static_assert(offsetof(CilLockRequest, subresource) == 8);
static_assert(offsetof(CilLockRequest, lockFlags) == 12);
static_assert(offsetof(CilLockRequest, lockMode) == 13);
static_assert(offsetof(CilLockRequest, box) == 16);
static_assert(offsetof(CilLockRequest, address) == 24);
static_assert(offsetof(CilLockRequest, rowPitch) == 32);
static_assert(offsetof(CilLockRequest, slicePitch) == 40);
static_assert(sizeof(CilLockRequest) == 48);

struct CilUnlockRequest {
  CilResource* resource;
  uint32_t subresource;
  uint8_t reserved;
  uint8_t unlockMode;
};
static_assert(offsetof(CilUnlockRequest, subresource) == 8);
static_assert(offsetof(CilUnlockRequest, unlockMode) == 13);
static_assert(sizeof(CilUnlockRequest) == 16);

// 0 with the address (and the pitches asked for) written, or a status with
// nothing written: kCilStatusWouldWait for a do-not-wait lock of memory the
// GPU still uses, 0x80000008 for a bad request.
int32_t cilLockSurface(HwDevice* device, CilLockRequest* request);
// The part of a lock that works on the linear shadow.
int32_t cilLockThroughShadow(HwDevice* device, CilLockRequest* request);
int32_t cilUnlockSurface(HwDevice* device, CilUnlockRequest* request);

// The resolve for writing that an unlock runs after the CPU wrote; tests put
// a recorder in its place.
extern int32_t (*cilUnlockResolve)(HwDevice* device, CilResource* resource);

// Called with the flags of every lock of the short form (device layers'
// buffer maps) before it is made; null unless a test watches the maps.
using CilLockObserver = void (*)(const CilResource* resource, uint32_t flags);
extern CilLockObserver gCilLockObserver;
