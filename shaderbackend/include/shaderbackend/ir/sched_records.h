// The scheduler's records that live in the program body: the working state
// of one block's group graph (groups, edges, dependencies and their log,
// the ready and available lists) and the issue groups with their slots.
// The state is allocated when scheduling starts and freed when it ends.
#pragma once

#include <cstdint>

struct ScCompileState;
struct ScInstruction;

// Bits of the program body's rescheduling word: a merge retired a move, so
// the block is scheduled again from a new graph; the graph could not take
// over the move's orderings (the compile ends).
inline constexpr uint32_t kScRescheduleWanted = 1u << 0, kScRescheduleBroken = 1u << 1;

// ---- issue groups ---------------------------------------------------------------------

// Slot kinds.
inline constexpr uint32_t kScSlotEmpty = 0, kScSlotConstantLoad = 1, kScSlotArithmetic = 2,
                          kScSlotTranscendental = 3, kScSlotMemory = 4, kScSlotInterpolation = 5;

struct ScIssuePair {
  uint8_t first;
  uint8_t last;
  int32_t width;
};

struct ScIssueSlot {
  uint32_t kind;          // kScSlot*
  uint8_t first;          // positions in the group's instruction array
  uint8_t last;
  int32_t width;          // the component width, -1 when a multiply-accumulate splits the slot
  ScIssuePair pairs[2];
  uint8_t pairCount;
  uint32_t sourceReads;   // R, R-I and I operands read by constant-load and arithmetic members
  uint32_t registerWrites;
  uint32_t predicateWrites;
  uint32_t loopCounterWrites;
  uint32_t forwardWrites; // IFWD destinations
  int32_t predicate;      // -1: no predicated member
  uint32_t predicateSense;
};

inline constexpr uint32_t kScIssueGroupMembers = 4;

struct ScIssueGroup {
  ScInstruction* members[kScIssueGroupMembers];
  uint8_t memberCount;
  ScIssueSlot slots[kScIssueGroupMembers];
  uint32_t registerReads;
  uint32_t registerWrites;
  uint32_t indexedAccesses;
  uint32_t slotCount;     // the slot being filled while forming, then the number of slots
  uint32_t index;         // own index in the pool
  int32_t headGroup;      // graph group of the chain's first member, -1 before forming
  uint32_t free;          // 1: the record is free
};

// ---- the group graph ------------------------------------------------------------------

// Edge kinds and causes.
inline constexpr uint32_t kScEdgeAnti = 0, kScEdgeOrder = 1, kScEdgeData = 2, kScEdgeUnit = 3,
                          kScEdgePressure = 4;
inline constexpr uint32_t kScCauseTemp = 0, kScCausePredicate = 1, kScCauseLinkRegister = 2,
                          kScCauseTranscendental = 3, kScCauseOther = 4, kScCauseIndexedMemory = 5;

struct ScSchedEdge {
  uint32_t srcGroup, srcPos, dstGroup, dstPos;
  uint32_t rawLatency;
  uint32_t latency;        // effective latency
  uint32_t kind;
  uint32_t savedReadyCycle;
  uint32_t cause;
  int32_t visited;
  uint32_t newestLog;      // -1 none
  ScSchedEdge* nextSucc;   // next successor edge of the source
  ScSchedEdge* nextPred;   // next predecessor edge of the target
};

struct ScSchedDependency {
  uint32_t srcGroup, srcPos, dstGroup, dstPos, kind, rawLatency, cause;
};

struct ScSchedLogEntry {
  uint32_t srcGroup, srcPos, dstGroup, dstPos, rawLatency, kind, cause;
  uint32_t prev;           // previous entry of the same edge, -1
};

struct ScSchedConsumer {
  uint32_t group;
  uint32_t position;
};

// Bits of ScSchedGroup::flags.
inline constexpr uint8_t kScSchedLive = 1u << 1, kScSchedVisited = 1u << 2,
                         kScSchedIssued = 1u << 3;
// Bits of ScSchedGroup::timing.
inline constexpr uint8_t kScTimingWaits = 1u << 0, kScTimingLongLatency = 1u << 1,
                         kScTimingBranch = 1u << 2, kScTimingSampling = 1u << 3,
                         kScTimingCritical = 1u << 4, kScTimingLongSuccessor = 1u << 5,
                         kScTimingMarked = 1u << 6;
// Bits of ScSchedGroup::successors.
inline constexpr uint8_t kScSuccFmad = 1u << 0, kScSuccMemory = 1u << 1,
                         kScSuccTranscendental = 1u << 2;

struct ScSchedGroup {
  uint8_t flags;
  ScInstruction* members[4];
  uint8_t memberCount;
  int32_t issueGroup;
  uint8_t timing;
  uint8_t successors;
  int32_t delta, deltaCopy;
  uint32_t waitLevel;
  uint32_t lowestSuccessorLevel;
  uint32_t levelSpan;
  uint32_t criticalLevel;
  uint32_t memoryConsumer;
  uint32_t order;
  uint32_t issueCycle;
  uint32_t readyCycle;
  uint32_t height;
  ScSchedEdge* succ;
  ScSchedEdge* pred;
  int32_t pendingPreds;
  int32_t savedPendingPreds;
  uint32_t bucketLink, positiveLink, negativeLink, openLink, releasingLink;
  uint32_t depthFirst;     // the group at this position of the depth-first order
  uint32_t* reach;
  uint32_t* multiReach;
  int32_t addedPressureEdges;
};

// A list of group numbers.
struct ScSchedList {
  uint32_t* entries;
  uint32_t count;
  uint32_t capacity;
};

inline constexpr uint32_t kScSchedBuckets = 32;

struct ScSchedState {
  ScCompileState* state;
  uint32_t buckets[kScSchedBuckets];
  uint32_t positiveBuckets[kScSchedBuckets];
  uint32_t negativeBuckets[kScSchedBuckets];
  uint32_t openBuckets[kScSchedBuckets];
  uint32_t releasingBuckets[kScSchedBuckets];
  uint32_t highestLevel;
  int32_t* liveAcross;     // one entry per wait level
  uint32_t liveAcrossCount;
  int32_t chainOpen;
  ScInstruction* expected;
  ScSchedGroup* groups;
  uint32_t groupCount, groupCapacity, orderedCount;
  ScSchedList ready;
  ScSchedList roots;
  // Edges: chunks of edges, each chunk headed by the next chunk's pointer.
  // A finished block's chunks wait in edgeSpare for the next block's edges;
  // the state keeps them until it is freed.
  void* edgeChunks;
  void* edgeSpare;
  uint32_t edgesLeft;      // unused edges in the newest chunk
  uint32_t edgeCount;      // edges made by the instruction graph of a block
  ScSchedLogEntry* log;
  uint32_t logCount, logCapacity;
  ScSchedDependency* pending;
  uint32_t pendingCount, pendingCapacity;
  ScSchedList available;
  ScSchedList previousAvailable;
  ScSchedList newlyAvailable;
  uint32_t* reachStorage;
  uint32_t reachWords;     // words per set
  // In the reach storage, after the sets: per group a mark that its sets
  // wait for a refresh (only groups that reach a merged group do), and the
  // work stack of the refreshes (groups and their edge cursors).
  uint8_t* reachStale;
  uint32_t* reachStack;
  ScSchedEdge** reachCursor;
  int32_t pressure, peakPressure, pressure2, peakPressure2;
  int32_t cycle;
  int32_t issuedGroups;
  uint32_t registerCount;
  uint32_t* liveIn;        // bit per value
  int32_t redoToggle;
  int32_t pressureSubMode;
  int32_t stallCount;      // -1 after a group issues
  int32_t pressureMode;
  uint32_t runningLevel;   // the running maximum level of the instruction being added
};
