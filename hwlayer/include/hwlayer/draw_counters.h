// Per-draw counters and unit counter snapshots around draw packets, and the
// per-frame counter table of the recorded draws. The emitters take a
// command cursor and advance it past what they write.
#pragma once

#include <cstddef>
#include <cstdint>

struct HwDevice;

// ---- per-draw counters (Q7GDW_BridgeTimeStamp) ------------------------------------

// One recorded draw, a record of the device's row list.
struct CilDrawCounterRow {
  uint32_t links[2];  // the pooled list's previous and next record indices
  uint32_t slotPage;  // the draw's slot in the counter pool
  uint32_t slotIndex;
  uint32_t frame;
  uint32_t draw;        // 0 for the first draw of a frame
  uint32_t type;        // index into the draw-type names
  uint32_t primitives;  // from the draw type and the vertex count
  uint8_t identifiers[3];  // vertex, pixel and geometry shader
  uint8_t pad;
};
static_assert(offsetof(CilDrawCounterRow, slotPage) == 8);
static_assert(offsetof(CilDrawCounterRow, frame) == 16);
static_assert(offsetof(CilDrawCounterRow, primitives) == 28);
static_assert(offsetof(CilDrawCounterRow, identifiers) == 32);
static_assert(sizeof(CilDrawCounterRow) == 36);
inline constexpr uint32_t kCilDrawRowsPerChunk = 20;

// Dwords of a draw's counter slot, from its start (H the snapshot size):
// begin global block, begin per-slice blocks (kCilDrawSliceBlockDwords a
// slice), begin timestamp at H - 2, end timestamp at H, end global block at
// H + 2, end per-slice blocks at H + 34. A slot holds 2 x H dwords.
inline constexpr uint32_t kCilDrawBeginSliceDword = 32;
inline constexpr uint32_t kCilDrawEndGlobalDword = 2;   // + H
inline constexpr uint32_t kCilDrawEndSliceDword = 34;   // + H
inline constexpr uint32_t kCilDrawSliceBlockDwords = 22;
inline constexpr uint32_t kCilGlobalBlockDwords = 32;
inline constexpr uint32_t kCilTimestampHeader = 0x6C141C01u;

// Draw types: GL draws record kCilDrawTypeIndexed or kCilDrawTypeDraw,
// clears kCilDrawTypeClear plus their three-bit buffer mask.
inline constexpr uint32_t kCilDrawTypeIndexed = 0;
inline constexpr uint32_t kCilDrawTypeDraw = 7;
inline constexpr uint32_t kCilDrawTypeClear = 28;
inline constexpr uint32_t kCilDrawTypeCount = 47;
extern const char* const kCilDrawTypeNames[kCilDrawTypeCount];
// The name of a draw type; "" for a type past the table.
const char* cilDrawTypeName(uint32_t drawType);
// Primitives of a draw of the type with n vertices or indices: lists n / 2
// or n / 3, strips and fans n - 1 or n - 2 (0 below that), clears, presents
// and the types above 40 one, the others n.
uint32_t cilPrimitiveCountForDraw(uint32_t drawType, uint32_t n);

// One counter of the counter tables: width 1 a 32-bit counter, 2 a 64-bit
// one; the group that selects it and its dword in the counter block. Each
// table ends with a row whose name is null.
struct CilCounterTableRow {
  uint32_t width;
  uint32_t group;
  uint32_t dword;
  uint32_t pad;
  const char* name;
  const char* description;  // not printed
};
static_assert(offsetof(CilCounterTableRow, name) == 16);
static_assert(offsetof(CilCounterTableRow, description) == 24);
static_assert(sizeof(CilCounterTableRow) == 32);

// The global table indexes the global block (Q7GDW_ILACounterMode bits 4-6
// select its group), the per-slice table each slice's block (bits 0-2).
inline constexpr uint32_t kCilGlobalCounterRows = 157;
inline constexpr uint32_t kCilSliceCounterRows = 125;
extern const CilCounterTableRow kCilGlobalCounterTable[kCilGlobalCounterRows + 1];
extern const CilCounterTableRow kCilSliceCounterTable[kCilSliceCounterRows + 1];

// Before a draw's packets: takes a counter slot, selects the global counter
// group, clears the slot and writes a drain, the two begin snapshots with
// their fences and waits and the begin timestamp at *cursor (advanced), and
// keeps the draw's row. Draw type 7 is a non-indexed draw, 0 an indexed one.
// Without a slot nothing is written and the draw is not recorded.
void cilBeginDrawCounters(HwDevice* device, uint32_t drawType, uint32_t vertexCount,
                          uint32_t** cursor);
// After the draw's packets: the drain, the end timestamp and the two end
// snapshots with their fences and waits; the row joins the device's row
// list and the draw number goes up. Nothing for a draw that was not begun.
void cilEndDrawCounters(HwDevice* device, uint32_t** cursor);
// Submits the device's commands and writes every recorded row as a line of
// the frame's counter table in the dump directory (a row of draw 0 starts
// the file, the others append), gives the rows' slots back and destroys
// the list. Nothing when no row list exists.
void cilWriteBridgeCsv(HwDevice* device);
// Destroys the row list without writing it, giving the slots back when the
// counter pool still exists.
void cilFreeDrawCounterRows(HwDevice* device);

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
