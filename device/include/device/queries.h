// Query objects on the hardware side: each GL query object's hardware query,
// the two lists that keep ended queries in submission order until their
// results are collected, and rendering predication.
#pragma once

#include <cstdint>

struct GLQueryObject;

// The ended list (queries ended since the last submission) and the
// submitted list (queries whose commands were submitted, collected from the
// read position on).
struct HwQueryLists {
  GLQueryObject** ended;
  uint32_t endedCount;
  uint32_t endedCapacity;
  GLQueryObject** submitted;
  uint32_t submittedCount;
  uint32_t submittedCapacity;
  uint32_t submittedRead;
  // How long a GL_QUERY_RESULT wait reads a query that does not complete
  // before it gives the result up (set at creation; tests shorten it).
  uint32_t waitDeadlineMs;
};

inline constexpr uint32_t kHwQueryEndedInitialCapacity = 200;
inline constexpr uint32_t kHwQueryWaitDeadlineMs = 2000;

// The hardware query type and creation flags of a GL query target.
struct HwQueryTypeRow {
  uint32_t type;
  uint32_t flags;
};
HwQueryTypeRow __glQ7ExcQueryType(uint32_t target);

// The GL result of a begin and end sample pair.
uint64_t __glQ7ExcQueryResultFromPair(uint64_t begin, uint64_t end);
