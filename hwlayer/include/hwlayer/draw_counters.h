// Per-draw counters and unit counter snapshots around draw packets. Each
// takes a command cursor and advances it past what it writes.
#pragma once

#include <cstddef>
#include <cstdint>

struct HwDevice;

// Draw type 7 is a non-indexed draw, 0 an indexed one.
void cilBeginDrawCounters(HwDevice* device, uint32_t drawType, uint32_t vertexCount,
                          uint32_t** cursor);
void cilEndDrawCounters(HwDevice* device, uint32_t** cursor);
// Writes the recorded per-draw rows into the frame's counter table and
// empties the list.
void cilWriteBridgeCsv(HwDevice* device);

// ---- unit counter snapshots (Q7GDW_SignatureMode) -----------------------------------

// One GPU unit whose counter registers a unit snapshot copies.
struct CilUnitCounterRow {
  uint32_t unit;      // unit code of the snapshot packet
  uint32_t reg;       // first register
  uint32_t dwords;    // registers copied
  uint32_t perSlice;  // 1: one copy per slice is reserved in the slot
  const char* name;
  uint32_t mask;      // the unit masks that select the row
  uint32_t pad;
};
static_assert(offsetof(CilUnitCounterRow, name) == 16);
static_assert(sizeof(CilUnitCounterRow) == 32);

inline constexpr uint32_t kCilUnitCounterRows = 8;
extern const CilUnitCounterRow kCilUnitCounterTable[kCilUnitCounterRows];
// The EU row reserves its space but is never copied.
inline constexpr uint32_t kCilUnitCodeNotCopied = 29;
// The units a draw end or a due snapshot copies.
inline constexpr uint32_t kCilUnitMaskDraw = 1;
// The command a unit snapshot opens when it is given no cursor.
inline constexpr uint32_t kCilUnitCommandDwords = 100;
// Recorded unit samples are given back to the pool once this many are kept.
inline constexpr uint32_t kCilUnitSampleBound = 128;

// {0x84000001 | (dwords - 1) << 16 | unit << 10 | reg << 2}, before the
// address dword.
uint32_t cilUnitCounterHeader(const CilUnitCounterRow& row);
// The bytes the rows take in a slot with `slices` slices.
uint32_t cilUnitCounterSlotBytes(uint32_t slices);

// In mode 2 only a due snapshot is taken (and the note cleared). With a
// cursor it writes there; without one in a command of its own. A pipeline
// drain, then the snapshot of the units of mask 1.
void cilEmitUnitCounters(HwDevice* device, uint32_t** cursor);
// Takes a slot of the unit counter pool and writes the packets of the units
// the mask selects (with their fences for mask 1) at *cursor, and records
// the slot. Nothing is written when no slot can be had or the slot cannot
// hold the units. 0, or the failure.
uint32_t cilSnapshotUnitCounters(HwDevice* device, uint32_t unitMask, uint32_t** cursor);
// Records a slot a unit snapshot was taken into; once kCilUnitSampleBound
// are recorded they are all given back first.
void cilRecordUnitSample(HwDevice* device, uint32_t page, uint32_t slot);
// Gives every recorded unit sample's slot back to the unit counter pool;
// the end of a frame calls it.
void cilReleaseUnitSamples(HwDevice* device);
