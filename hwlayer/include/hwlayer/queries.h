// Hardware queries: a 64-byte slot of the device's query pool sampled when
// the query begins and again when it ends (a counter, a sequence number or a
// timestamp), the result read back from both samples, and rendering
// predication over a slot.
#pragma once

#include <cstddef>
#include <cstdint>

struct HwDevice;

// A hardware query; the caller allocates it. The fields after the result
// pair belong to the GL side.
struct CilQuery {
  uint32_t page;  // its slot in the query pool
  uint32_t slot;
  uint32_t type;  // 0..30
  uint64_t sequence;  // type 0: the sequence number its end writes
  uint32_t flags;     // creation flags; the low byte holds the state bits below
  uint64_t reissueSequence;  // written into the device sequence slot by a re-issued end
  uint32_t header;           // first dword of its sampling packet
  void* mapping;             // the slot's CPU address while mapped
  uint64_t result[2];        // begin and end totals (type 0: 0 and the done flag)
  uint32_t target;
  int32_t listIndex;
  uint32_t glState;
  uint32_t one;
};
static_assert(sizeof(CilQuery) == 88);
static_assert(offsetof(CilQuery, result) == 56);
static_assert(offsetof(CilQuery, target) == 72);

inline constexpr uint32_t kCilQueryCreator = 1u << 0;
inline constexpr uint32_t kCilQueryNoWait = 1u << 1;
inline constexpr uint32_t kCilQueryBegun = 1u << 2;
inline constexpr uint32_t kCilQueryEnded = 1u << 3;
inline constexpr uint32_t kCilQueryReissued = 1u << 4;
inline constexpr uint32_t kCilQueryComplete = kCilQueryBegun | kCilQueryEnded;
inline constexpr uint32_t kCilQueryTypes = 31;
inline constexpr uint32_t kCilQuerySlotBytes = 64;
inline constexpr uint32_t kCilQueryRelocation = 69;
inline constexpr uint32_t kCilSequenceWriteHeader = 0x6C041C01u;
// How many reads a result waits for a sample that is still being written.
inline constexpr uint32_t kCilQueryRereads = 64;

// One row of the per-chip sampling table.
struct CilQueryTypeRow {
  uint32_t block;
  uint32_t reg;
  uint32_t sampleBytes;
  uint32_t single;  // 1: one sample; 0: one per unit
};
// The sampling table of a chip id (18, or 22 and 23) and the active-query
// counters (0-4) each type raises.
const CilQueryTypeRow* cilQueryTypeTable(uint32_t chipId);
const uint8_t* cilQueryCounters(uint32_t type);

// Creates the device's query pool of pageBytes pages and 64-byte slots
// (pageBytes / max(64, units x 32) per page) and its sequence slot.
uint32_t cilInitQueryPool(HwDevice* device, uint32_t pageBytes);
// Destroys the query pool.
void cilFreeQueryPool(HwDevice* device);

uint32_t cilCreateQuery(HwDevice* device, CilQuery* query, uint32_t type, uint32_t flags);
void cilReleaseQuerySlot(HwDevice* device, CilQuery* query);
// 0, or 0x80000008 when no command can be opened.
uint32_t cilBeginQuery(HwDevice* device, CilQuery* query);
uint32_t cilEndQuery(HwDevice* device, CilQuery* query);
// Reads both samples and, when they are there, stores the result pair and
// marks the query complete. Returns 1 when it stopped at the sequence slot,
// a missing marker or a unit count of 0; callers look at the state bits.
uint32_t cilGetQueryResult(HwDevice* device, CilQuery* query);
// The predicate over the query's slot; 1, or 0x80000008.
uint32_t cilSetPredication(HwDevice* device, CilQuery* query, uint32_t sense);
