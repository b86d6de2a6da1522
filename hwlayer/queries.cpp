// Hardware queries. A query owns one 64-byte slot of the device's query
// pool: its begin sample at offset 0 and its end sample behind it (one per
// unit for the per-unit types). Begin and end emit the type's fence action
// and its sampling packet; the result is read back from the slot once both
// samples carry their markers. Every re-read of a sample that is still being
// written is bounded, so a slot the GPU never writes reads as not complete.
#include "hwlayer/queries.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "hwlayer/cache_flush.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/fences.h"
#include "platform/cm.h"
#include "platform/mm.h"
#include "platform/os.h"
#include "platform/svc.h"
#include "sync_private.h"

namespace {

using cilsync::Command;

constexpr uint32_t kQueryAllocationType = 69;

// {block, register, sample bytes, single}; chip 18 samples types 8 and 9
// from other registers.
constexpr CilQueryTypeRow kTypes22[kCilQueryTypes] = {
    {0, 0, 16, 1},     {5, 0x12, 16, 0},  {0, 0, 16, 1},     {0, 0, 16, 1},
    {5, 0x12, 16, 0},  {15, 0x1C, 32, 1}, {15, 0x1C, 16, 1}, {15, 0x1E, 16, 1},
    {0, 0x5E, 16, 1},  {0, 0x60, 16, 1},  {29, 0x4, 16, 0},  {29, 0x8, 16, 0},
    {29, 0xE, 16, 0},  {29, 0xA, 16, 0},  {29, 0xC, 16, 0},  {29, 0x6, 16, 0},
    {29, 0x0, 16, 0},  {29, 0x2, 16, 0},  {29, 0x10, 16, 0}, {15, 0x20, 32, 1},
    {15, 0x24, 32, 1}, {15, 0x28, 32, 1}, {15, 0x2C, 32, 1}, {15, 0x20, 16, 1},
    {15, 0x24, 16, 1}, {15, 0x28, 16, 1}, {15, 0x2C, 16, 1}, {15, 0x22, 16, 1},
    {15, 0x26, 16, 1}, {15, 0x2A, 16, 1}, {15, 0x2E, 16, 1},
};
// Copies the common table at compile time and changes the registers of types 8 and 9, so a row
// edited in kTypes22 carries over to chip 18 except for those two registers.
constexpr auto makeTypes18() {
  std::array<CilQueryTypeRow, kCilQueryTypes> t{};
  for (uint32_t i = 0; i < kCilQueryTypes; ++i) t[i] = kTypes22[i];
  t[8].reg = 0x58;
  t[9].reg = 0x5A;
  return t;
}
constexpr std::array<CilQueryTypeRow, kCilQueryTypes> kTypes18 = makeTypes18();

// The active-query counters each type raises while it runs.
constexpr uint8_t kCounters[kCilQueryTypes][5] = {
    {0, 0, 0, 0, 0}, {1, 0, 1, 1, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {1, 0, 1, 1, 0},
    {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0},
    {0, 0, 0, 1, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 1, 0}, {1, 0, 0, 1, 0}, {1, 0, 0, 1, 0},
    {1, 1, 0, 1, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1},
    {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1},
    {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1},
    {0, 0, 0, 0, 1},
};

CilSlotPool* poolOf(HwDevice* d) { return d->hw.slotPools[kCilPoolQuery]; }

// Gives 0 while the device has no limits, so callers that divide by the unit count or step by it
// must handle 0 themselves.
uint32_t unitsOf(const HwDevice* d) {
  const auto* limits = static_cast<const CilContextLimits*>(d->hwLimits);
  return limits ? limits->units : 0;
}

// The bytes a slot spans: max(64, units x 32), never past the pool's slot.
uint32_t slotClearBytes(HwDevice* d) {
  const CilSlotPool* pool = poolOf(d);
  // With 8 units the wanted span is 256 bytes. The pool's own slot size caps it because a larger
  // clear would run into the neighbouring slot, which may belong to another query.
  return std::min<uint32_t>(std::max<uint32_t>(64, unitsOf(d) * 32), pool ? pool->slotBytes : 64);
}

const CilQueryTypeRow& rowOf(const HwDevice* d, uint32_t type) {
  // Falls back to kTypes22 until cilInitQueryPool has set the table, and reads an out-of-range
  // type as type 0, so the returned reference is valid for any input.
  const auto* table = static_cast<const CilQueryTypeRow*>(d->hw.queryTable);
  return (table ? table : kTypes22)[type < kCilQueryTypes ? type : 0];
}

bool perUnitType(const HwDevice* d, uint32_t type) { return rowOf(d, type).single == 0; }
// These are exactly the types whose rows have 32 sample bytes. The result reader uses fixed word
// positions for them, so this list and the table must change together.
bool pairSample(uint32_t type) { return type == 5 || (type >= 19 && type <= 22); }
bool timestampType(uint32_t type) { return type == 2 || type == 3; }

uint32_t stateOf(const CilQuery* q) { return q->flags & 0xFF; }
// Clears before it sets, so a bit present in both masks ends up set. Bits outside the two masks,
// such as the reissue mark, survive the change.
void setState(CilQuery* q, uint32_t set, uint32_t clear) { q->flags = (q->flags & ~clear) | set; }
// Begun and ended are compared as one field under the kCilQueryComplete mask. A completed query
// therefore does not count as ended only, and its slot may be cleared for the next run.
bool endedOnly(const CilQuery* q) {
  return (stateOf(q) & kCilQueryComplete) == kCilQueryEnded;
}

// Writes the address of the slot (plus extra bytes) at `at` with its
// relocation; false when the slot or the relocation is refused.
bool writeSlotAddress(HwDevice* d, uint32_t* at, uint32_t page, uint32_t slot, uint32_t extra) {
  MmMemoryFields* memory = nullptr;
  uint32_t offset = 0;
  *at = 0;
  if (cilGetPoolSlotAddress(d, poolOf(d), page, slot, &memory, &offset) != 0 || !memory ||
      !memory->allocation)
    return false;
  // The sum is done in 64 bits, then the low 32 bits go into the command dword. The relocation
  // carries the full byte offset and a pointer to that dword, so the dword must already be at its
  // final place in the command buffer.
  const uint64_t byteOffset = uint64_t(offset) + extra;
  *at = uint32_t(mmGetAllocationAddress(memory->allocation) + byteOffset);
  CilRelocation rel{0,
                    memory->allocation,
                    kCilRelocationWrite,
                    CilRelocationTypeTable[kCilQueryRelocation],
                    kCilQueryRelocation,
                    byteOffset,
                    at};
  return cmAddAllocation(d->commandManager, &rel) == 0;
}

// The fence action a type's begin and end emit before the sample.
uint32_t emitFenceAction(HwDevice* d, uint32_t type, uint32_t** cursor) {
  if (type == 2) return cilEmitFence(d, 4, 1, cursor);
  if (type >= 8 && type <= 18) {
    // Type 15 waits on the last write fence and the other types in this range on the last read
    // fence.
    CilSyncRecord last{type == 15 ? d->fences.writeValue : d->fences.readValue,
                       type == 15 ? kCilFenceWrite : kCilFenceRead};
    return cilEmitFenceWait(d, &last, 0, cursor);
  }
  return kStatusSuccess;
}

// Marks a begin or end that comes while the query is still ended, or
// clears the slot of a query that is not running.
void prepareSlot(HwDevice* d, CilQuery* q) {
  void* slot = nullptr;
  cilMapPoolSlot(d, poolOf(d), q->page, q->slot, &slot);
  // An ended query whose result was not read may still have GPU writes on the way, so its slot is
  // left alone and only marked. A begun query is left alone too, because its begin sample is
  // already in use. In the remaining states the slot is zeroed, so old markers cannot pass for new
  // ones.
  if (endedOnly(q)) {
    q->flags |= kCilQueryReissued;
  } else if ((stateOf(q) & kCilQueryComplete) != kCilQueryBegun && slot) {
    memset(slot, 0, slotClearBytes(d));
  }
  cilUnmapPoolSlot(d, poolOf(d), q->page, q->slot, &slot);
}

void countActive(HwDevice* d, uint32_t type, int32_t sign) {
  const uint8_t* c = kCounters[type < kCilQueryTypes ? type : 0];
  // Begin passes 1 and end passes -1 with the same row, so a matched pair leaves the five counters
  // where they were.
  for (int i = 0; i < 5; ++i) d->hw.activeQueries[i] += sign * int32_t(c[i]);
}

uint32_t nextSequence(HwDevice* d) { return d->hw.sequenceCounter++; }

// A 64-bit value the GPU may be writing: read until two reads agree, a
// bounded number of times.
uint64_t settled(const volatile uint64_t* word) {
  uint64_t v = *word;
  // The volatile pointer forces a real load on each pass. If the value never holds still, the last
  // one read is returned after the limit.
  for (uint32_t i = 0; i < kCilQueryRereads; ++i) {
    const uint64_t again = *word;
    if (again == v) break;
    v = again;
  }
  return v;
}

// Reads a word again while it is 0, a bounded number of times.
uint64_t nonZero(const volatile uint64_t* word) {
  uint64_t v = *word;
  for (uint32_t i = 0; v == 0 && i < kCilQueryRereads; ++i) v = *word;
  return v;
}

// Result of the slot at p; true when the query completed.
bool readResult(HwDevice* d, CilQuery* q, const volatile uint64_t* p, uint32_t* status) {
  const uint32_t type = q->type;
  if (type == 0) {
    q->result[0] = 0;
    // The end packet writes the sequence at byte 16, which is word 2. Sequences start at 1, so a
    // cleared slot reads 0 and stays incomplete.
    q->result[1] = p[2] >= q->sequence ? 1 : 0;
    return q->result[1] == 1;
  }
  if (pairSample(type)) {
    // Each sample is 32 bytes: two values, then a marker word. The begin sample has its values in
    // words 0 and 1 and its marker in word 2; the end sample has them in words 4, 5 and 6. The
    // result is the two differences, not the raw samples.
    if (!p[2] || !p[6]) return false;
    q->result[0] = p[4] - p[0];
    q->result[1] = p[5] - p[1];
    return true;
  }
  if (type == 2) {
    uint64_t begin = p[0], end = p[2];
    for (uint32_t i = 0; i < kCilQueryRereads; ++i) {
      const uint64_t b = p[0], e = p[2];
      // Both words must repeat in the same pass, so begin and end are accepted as a pair rather
      // than settled one by one.
      if (b == begin && e == end) break;
      begin = b, end = e;
    }
    // On chip 23 a timestamp whose high half is still 0 is read twice more.
    for (uint32_t i = 0; i < 2 && cilsync::chipId(d) == 23 && end && !(end >> 32); ++i) end = p[2];
    // A zero low half is treated as a value still being written, even when the high half is set.
    if (!end || !uint32_t(end)) return false;
    q->result[0] = begin;
    q->result[1] = end;
    return true;
  }
  if (type == 3) {
    const uint64_t end = settled(&p[2]);
    if (!p[0] || !end) return false;
    q->result[0] = p[0];
    q->result[1] = end;
    return true;
  }
  if (!perUnitType(d, type)) {
    // Words 1 and 3 are the markers of the begin and end samples. Status 1 tells the caller to try
    // again.
    if (!p[1] || !p[3]) {
      *status = 1;
      return false;
    }
    q->result[0] = p[0];
    // When the begin value is nonzero, an end value of 0 is taken as not yet arrived and read
    // again. When begin is 0, an end of 0 is a valid result and is taken at once.
    q->result[1] = p[0] ? nonZero(&p[2]) : p[2];
    return true;
  }
  const uint32_t units = unitsOf(d);
  if (units == 0) {
    *status = 1;
    return false;
  }
  const uint32_t mask = d->options.Q7GDW_SliceEnableMask;
  uint64_t begin = 0, end = 0;
  for (uint32_t i = 0; i < units; ++i) {
    // The end samples start at word 2 x units. With 3 units and mask 0b101, the markers in words
    // 1, 5, 7 and 11 must be set, while the unit that is off is not waited for. The i < 32 test
    // keeps the shift of the 32-bit mask defined.
    if (i < 32 && (mask >> i & 1) && (!p[2 * i + 1] || !p[2 * units + 2 * i + 1])) {
      *status = 1;
      return false;
    }
    // Begin and end are summed over the units separately, and the caller gets both totals rather
    // than their difference.
    begin += p[2 * i];
    end += settled(&p[2 * units + 2 * i]);
  }
  q->result[0] = begin;
  q->result[1] = end;
  return true;
}

}  // namespace

const CilQueryTypeRow* cilQueryTypeTable(uint32_t chipId) {
  return chipId == 18 ? kTypes18.data() : kTypes22;
}

const uint8_t* cilQueryCounters(uint32_t type) {
  return kCounters[type < kCilQueryTypes ? type : 0];
}

uint32_t cilInitQueryPool(HwDevice* device, uint32_t pageBytes) {
  device->hw.queryTable = cilQueryTypeTable(cilsync::chipId(device));
  // Starting at 1 keeps 0 free to mean that nothing was written, which both the type 0 test and
  // the reissue test rely on.
  device->hw.sequenceCounter = 1;
  const uint32_t units = unitsOf(device) ? unitsOf(device) : 1;
  // Each unit needs 16 bytes for begin and 16 for end. With 8 units a slot is 256 bytes, so a
  // 4096-byte page holds 16 slots.
  const uint32_t slotBytes = std::max<uint32_t>(64, units * 32);
  CilSlotPool* pool = cilCreateSlotPool(device, pageBytes, pageBytes / slotBytes);
  device->hw.slotPools[kCilPoolQuery] = pool;
  if (!pool) return kStatusOutOfMemory;
  // One slot of the query pool is set aside for the device itself. End packets of reissued queries
  // write their sequence there.
  const uint32_t status = cilAllocPoolSlot(device, pool, &device->hw.sequenceSlotPage,
                                           &device->hw.sequenceSlot, kQueryAllocationType);
  // The pool stays registered on this path, so cilFreeQueryPool can still destroy it.
  if (status != kStatusSuccess) return status;
  void* slot = nullptr;
  cilMapPoolSlot(device, pool, device->hw.sequenceSlotPage, device->hw.sequenceSlot, &slot);
  if (slot) memset(slot, 0, 32);
  cilUnmapPoolSlot(device, pool, device->hw.sequenceSlotPage, device->hw.sequenceSlot, &slot);
  device->hw.sequenceSlotMapping = nullptr;
  return status;
}

void cilFreeQueryPool(HwDevice* device) {
  cilDestroySlotPool(device, device->hw.slotPools[kCilPoolQuery]);
  device->hw.slotPools[kCilPoolQuery] = nullptr;
}

uint32_t cilCreateQuery(HwDevice* device, CilQuery* query, uint32_t type, uint32_t flags) {
  if (!query || type >= kCilQueryTypes || !poolOf(device)) return kStatusFailure;
  const uint32_t status =
      cilAllocPoolSlot(device, poolOf(device), &query->page, &query->slot, kQueryAllocationType);
  if (status != kStatusSuccess) return status;
  cilMapPoolSlot(device, poolOf(device), query->page, query->slot, &query->mapping);
  cilUnmapPoolSlot(device, poolOf(device), query->page, query->slot, &query->mapping);
  // The caller's flags are kept, but the state bits are dropped, so a new query counts as not
  // running and its first begin or end clears the slot.
  query->flags = flags & ~kCilQueryComplete;
  query->type = type;
  if (type == 0 || timestampType(type)) {
    // Type 0 with flag 0x20 gives 0x6C041001 and without it 0x6C041C01. Types 2 and 3 add bit 20,
    // giving 0x6C141C01 without the flag.
    query->header = 0x6C040001u + ((flags & 0x20 ? 4u : 7u) << 10) + (type != 0 ? 1u << 20 : 0);
  } else {
    const CilQueryTypeRow& r = rowOf(device, type);
    const uint32_t n = pairSample(type) ? 3 : 1;
    // Type 15 has block 29 and register 6, so the header is 0x84000000 + 0x7400 + 0x18 + 0x10000 =
    // 0x84017418. Pair types put 3 in the count field: type 5 gives 0x84033C70.
    query->header = 0x84000000u + ((r.block & 0x3F) << 10) + ((r.reg * 4) & 0x3FF) + (n << 16);
  }
  return status;
}

void cilReleaseQuerySlot(HwDevice* device, CilQuery* query) {
  if (query && poolOf(device)) cilReleasePoolSlot(device, poolOf(device), query->page, query->slot);
}

uint32_t cilBeginQuery(HwDevice* device, CilQuery* query) {
  countActive(device, query->type, 1);
  svcSetSubmitMode(device, 1);
  Command c(device, nullptr);
  if (!c.open(12, 1, 1)) {
    svcSetSubmitMode(device, 0);
    return kStatusFailure;
  }
  // The fence action moves the command cursor, so the packet pointer is taken from c.p only
  // afterwards.
  emitFenceAction(device, query->type, c.at());
  prepareSlot(device, query);
  uint32_t* p = c.p;
  p[0] = query->header;
  writeSlotAddress(device, &p[1], query->page, query->slot, 0);
  c.p = p + 2;
  if (timestampType(query->type)) {
    *c.p++ = 0;
    *c.p++ = 0;
  }
  c.close();
  svcSetSubmitMode(device, 0);
  // The state changes last because prepareSlot decides from the state the previous run left
  // behind.
  setState(query, kCilQueryBegun, kCilQueryEnded);
  return kStatusSuccess;
}

uint32_t cilEndQuery(HwDevice* device, CilQuery* query) {
  countActive(device, query->type, -1);
  svcSetSubmitMode(device, 1);
  Command c(device, nullptr);
  if (!c.open(27, 2, 2)) {
    svcSetSubmitMode(device, 0);
    return kStatusFailure;
  }
  const uint32_t type = query->type;
  emitFenceAction(device, type, c.at());
  prepareSlot(device, query);
  const CilQueryTypeRow& row = rowOf(device, type);
  // This must match the word positions in readResult. Type 1 with 4 units ends at byte 64, which
  // is word 8, or 2 x units; type 5 ends at byte 32, which is word 4.
  const uint32_t endOffset = row.sampleBytes * (row.single ? 1 : std::max<uint32_t>(unitsOf(device), 1));
  if (type == 0) {
    // The flush goes ahead of the sequence write and advances the cursor, so p is read after it.
    cilEmitCacheFlush(device, 8, 8, c.at());
    query->sequence = nextSequence(device);
    uint32_t* p = c.p;
    p[0] = query->header;
    writeSlotAddress(device, &p[1], query->page, query->slot, endOffset);
    p[2] = uint32_t(query->sequence);
    p[3] = uint32_t(query->sequence >> 32);
    c.p = p + 4;
  } else {
    uint32_t* p = c.p;
    p[0] = query->header;
    writeSlotAddress(device, &p[1], query->page, query->slot, endOffset);
    c.p = p + 2;
    if (timestampType(type)) {
      *c.p++ = 0;
      *c.p++ = 0;
    }
    // The slot of a reissued query may still hold markers from its earlier run. A sequence written
    // behind the new end sample lets cilGetQueryResult tell the runs apart.
    if (query->flags & kCilQueryReissued) {
      query->reissueSequence = nextSequence(device);
      p = c.p;
      p[0] = kCilSequenceWriteHeader;
      writeSlotAddress(device, &p[1], device->hw.sequenceSlotPage, device->hw.sequenceSlot, 0);
      p[2] = uint32_t(query->reissueSequence);
      p[3] = 0;
      c.p = p + 4;
    }
  }
  c.close();
  svcSetSubmitMode(device, 0);
  setState(query, kCilQueryEnded, kCilQueryBegun);
  return kStatusSuccess;
}

uint32_t cilGetQueryResult(HwDevice* device, CilQuery* query) {
  // A completed query keeps the result it already has, so asking again does not touch the slot.
  if (!query || (stateOf(query) & kCilQueryComplete) == kCilQueryComplete) return 0;
  CilSlotPool* pool = poolOf(device);
  if (!pool) return 1;
  if (query->flags & kCilQueryReissued) {
    void* seq = nullptr;
    cilMapPoolSlot(device, pool, device->hw.sequenceSlotPage, device->hw.sequenceSlot, &seq);
    uint32_t reached = 0;
    if (seq) memcpy(&reached, seq, sizeof reached);
    cilUnmapPoolSlot(device, pool, device->hw.sequenceSlotPage, device->hw.sequenceSlot, &seq);
    // The subtraction wraps in 64 bits. With a target of 5, a reached value of 7 gives 2 and
    // passes, while 4 wraps to a huge number and the result is not ready.
    if (!seq || uint64_t(reached) - query->reissueSequence > 0x7FFFFFFFu) return 1;
  }
  cilMapPoolSlot(device, pool, query->page, query->slot, &query->mapping);
  if (!query->mapping) return 1;
  uint32_t status = 0;
  // A false return may still leave status at 0, as it does for types 0, 2, 3 and the pair types.
  // Whether the result is ready shows in the query's complete bits, not in the return value alone.
  if (readResult(device, query, static_cast<const volatile uint64_t*>(query->mapping), &status))
    query->flags |= kCilQueryComplete;
  cilUnmapPoolSlot(device, pool, query->page, query->slot, &query->mapping);
  return status;
}

uint32_t cilSetPredication(HwDevice* device, CilQuery* query, uint32_t sense) {
  Command c(device, nullptr);
  if (!query || !c.open(27, 1, 1)) return kStatusFailure;
  const bool noWait = query->flags & kCilQueryNoWait;
  if (!noWait) cilEmitFence(device, 0, query->type == 4 ? 6 : 5, c.at());
  uint32_t low = 0x3D;
  // Type 4 encodes units x 8 - 1 in six bits from bit 2: 4 units give 31 << 2 = 0x7C. Its no-wait
  // choice is also carried in bit 25, whereas the other types keep the fixed low value.
  if (query->type == 4)
    low = (((unitsOf(device) * 8 - 1) & 0x3F) << 2) | (noWait ? 1u << 25 : 0);
  uint32_t* p = c.p;
  // A sense of 0 sets bit 24, so a query of another type than 4 gives 0x4500003D for sense 0 and
  // 0x4400003D otherwise.
  p[0] = 0x44000000u + (sense == 0 ? 1u << 24 : 0) + low;
  writeSlotAddress(device, &p[1], query->page, query->slot, 0);
  c.p = p + 2;
  c.close();
  return 1;
}
