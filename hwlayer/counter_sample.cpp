// A counter snapshot into a sample's slot: the group select when the group
// changes, a pipeline drain, and the global and per-slice snapshot packets.
#include "counter_private.h"
#include "hwlayer/cache_flush.h"
#include "hwlayer/counters.h"
#include "platform/os.h"
#include "sync_private.h"

using namespace cilcounters;

// Fails before emitting anything when the sample has no slot. With a null cursor it opens a
// command of its own under submit mode 1 and must set the mode back to 0 on each later exit, the
// failed open included.
uint32_t cilSampleCounters(HwDevice* device, CilCounterSample* sample, uint32_t** cursor) {
  MmMemoryFields* memory = nullptr;
  uint64_t offset = 0;
  if (!sample || sample->page == kCilNoCounterPage ||
      !slotAddress(device, counterPool(device), sample->page, sample->slot, &memory, &offset))
    return kStatusFailure;

  if (!cursor) svcSetSubmitMode(device, 1);
  cilsync::Command c(device, cursor);
  if (!c.open(kCilSampleCommandDwords, 1, 2)) {
    if (!cursor) svcSetSubmitMode(device, 0);
    return kStatusFailure;
  }
  // The select is emitted only when the group differs from the one cilSelectCounterGroup last
  // recorded.
  const uint32_t group = sample->group & kCilCounterGroupMask;
  if ((device->hw.counterControl & kCilCounterGroupMask) != group)
    cilSelectCounterGroup(device, group, c.at());
  cilEmitPipelineDrain(device, c.at());
  const uint32_t global =
      cilsync::chipId(device) == 18 ? kCilGlobalCounterHeader18 : kCilGlobalCounterHeader;
  c.p = snapshotPacket(device, c.p, global, memory, offset);
  c.p = snapshotPacket(device, c.p, kCilSliceCounterHeader, memory, offset + kCilSliceCounterOffset);
  c.close();
  if (!cursor) svcSetSubmitMode(device, 0);
  // Clearing the flag makes the next cilReadCounterResults copy the new snapshot instead of
  // returning early.
  sample->readFlag = 0;
  return kStatusSuccess;
}
