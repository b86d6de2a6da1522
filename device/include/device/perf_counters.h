// Performance-counter objects on the hardware side: the counter list and,
// per counter object, a hardware query or two counter snapshots with a
// timestamp query between begin and end.
#pragma once

#include <cstdint>

#include "hwlayer/counters.h"
#include "hwlayer/queries.h"

inline constexpr uint32_t kHwCounterCount = 25;
// The timestamp frequency the timestamp-disjoint counter reports.
inline constexpr uint64_t kHwCounterTimestampFrequency = 625000000u;
// Id 34 gives one difference per snapshot dword 0-51.
inline constexpr uint32_t kHwCounterDifferenceWords = 52;

// The device's record of a counter object. Query kind: query. Snapshot
// kind: the begin and end samples and the timestamp query (busy counters
// 25-34 only).
struct HwCounter {
  uint32_t id;
  uint32_t state;        // 1 begun, 2 ended, 3 result read (query kind)
  uint32_t twoSnapshot;  // 2 for the busy counters 25-34, else 0
  uint32_t available;
  CilQuery query;
  CilCounterSample samples[2];
  CilQuery* timestamp;
};

// The hardware query type of a counter id: ids 1-15 their own number, any
// other id 0.
uint32_t __glQ7ExcCounterQueryType(uint32_t id);

