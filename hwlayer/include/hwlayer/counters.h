// Performance counters: snapshots of the GPU's counter blocks in slots of
// the device's counter pool. A snapshot covers the global block and, 128
// bytes after it, the per-slice block; it is taken with the counter group
// the sample asks for, selected on the hardware only when it changes.
#pragma once

#include <cstddef>
#include <cstdint>

struct HwDevice;

// One snapshot; embedded by its users, who own the result buffer.
struct CilCounterSample {
  uint32_t page;      // its slot in the counter pool; kCilNoCounterPage before one is taken
  uint32_t slot;
  uint32_t group;     // bits 0-4: the counter group the snapshot is taken with
  uint32_t readFlag;  // 0 once a snapshot was written, 1 once it was copied out
  uint32_t* results;  // cilCounterSnapshotDwords() dwords
};
static_assert(offsetof(CilCounterSample, group) == 8);
static_assert(offsetof(CilCounterSample, readFlag) == 12);
static_assert(offsetof(CilCounterSample, results) == 16);
static_assert(sizeof(CilCounterSample) == 24);

inline constexpr uint32_t kCilNoCounterPage = 0xFFFFFFFFu;
inline constexpr uint32_t kCilCounterRelocation = 69;
inline constexpr uint32_t kCilCounterGroupMask = 0x1F;
// The snapshot size of the chips this driver serves: two snapshots fill one
// 512-byte slot of the counter pool.
inline constexpr uint32_t kCilCounterSnapshotDwords = 64;
// The counter pool: pages of the context limit's page units x 8,192 bytes,
// 1,024 slots each. The unit counter pool: 128 slots of 512 bytes a page.
inline constexpr uint32_t kCilCounterSlotsPerPage = 1024;
inline constexpr uint32_t kCilUnitCounterPageBytes = 65536;
inline constexpr uint32_t kCilUnitCounterSlotsPerPage = 128;

// Snapshot packets, each followed by the destination address dword.
inline constexpr uint32_t kCilGlobalCounterHeader18 = 0x841F0170u;  // chip id 18
inline constexpr uint32_t kCilGlobalCounterHeader = 0x841F0188u;    // the other chips
inline constexpr uint32_t kCilSliceCounterHeader = 0x84137400u;
inline constexpr uint32_t kCilSliceCounterOffset = 128;  // bytes after the global block
// The command a snapshot opens when it is given no cursor.
inline constexpr uint32_t kCilSampleCommandDwords = 160;

// Creates the counter pool and the unit counter pool of a device with a
// command manager, sets the snapshot size and marks the selected group
// unknown (0x1F), so the first snapshot selects its group. 0, or
// kStatusOutOfMemory when a pool cannot be made.
uint32_t cilInitCounterPools(HwDevice* device);
// Destroys both pools and the list of recorded unit samples.
void cilFreeCounterPools(HwDevice* device);
// H, the dwords of one snapshot.
uint32_t cilCounterSnapshotDwords(const HwDevice* device);

// Stores the group word and takes a slot of the counter pool (allocation
// type 69). 0, or the pool's status with page kCilNoCounterPage.
uint32_t cilAllocCounterSlot(HwDevice* device, CilCounterSample* sample, uint32_t group);
// Gives the sample's slot back; the sample then holds none.
void cilReleaseCounterSlot(HwDevice* device, CilCounterSample* sample);
// Writes the group select at *cursor (advanced) and stores the group as
// the selected one: two masked register writes and a cache flush. 0, or
// kStatusFailure without a cursor.
uint32_t cilSelectCounterGroup(HwDevice* device, uint32_t group, uint32_t** cursor);
// A snapshot into the sample's slot at *cursor (advanced), or, with a null
// cursor, in a command of its own. 0; kStatusFailure when no command opens
// or the sample has no slot (nothing is written then).
uint32_t cilSampleCounters(HwDevice* device, CilCounterSample* sample, uint32_t** cursor);
// Copies the snapshot into the result buffer the first time; later calls
// return 0 and copy nothing. Otherwise the lock's or the unlock's status;
// a failed lock leaves the buffer as it was.
uint32_t cilReadCounterResults(HwDevice* device, CilCounterSample* sample);
