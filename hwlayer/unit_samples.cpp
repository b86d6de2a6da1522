// The recorded unit samples: slots of the unit counter pool that unit
// snapshots were taken into. Nothing reads them back here; they go back to
// the pool at the end of a frame, or earlier when the list reaches its
// bound, so a long run does not grow the pool without end.
#include "counter_private.h"
#include "hwlayer/draw_counters.h"

using namespace cilcounters;

void cilReleaseUnitSamples(HwDevice* device) {
  PooledList* list = device->hw.unitSamples;
  if (!list || __glQ7PoolListCount(list) == 0) return;
  const int32_t first = __glQ7PoolListFirst(list);
  int32_t i = first;
  do {
    const auto* s = static_cast<const UnitSample*>(__glQ7PoolListItem(list, i));
    cilReleasePoolSlot(device, unitPool(device), s->page, s->slot);
    i = __glQ7PoolListNext(list, i);
  } while (i != first && i != -1);
  __glQ7PoolListClear(list);
}

void cilRecordUnitSample(HwDevice* device, uint32_t page, uint32_t slot) {
  PooledList*& list = device->hw.unitSamples;
  if (!list) list = __glQ7PoolListCreate(sizeof(UnitSample), kUnitSamplesPerChunk);
  if (list && __glQ7PoolListCount(list) >= kCilUnitSampleBound) cilReleaseUnitSamples(device);
  const int32_t index = list ? __glQ7PoolListAlloc(list) : -1;
  if (index < 0) {
    // Unrecorded, the slot would never come back.
    cilReleasePoolSlot(device, unitPool(device), page, slot);
    return;
  }
  auto* s = static_cast<UnitSample*>(__glQ7PoolListItem(list, index));
  s->page = page;
  s->slot = slot;
  __glQ7PoolListInsert(list, index, 1);
}
