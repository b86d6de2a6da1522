// Performance-counter objects on the hardware side. A counter object of the
// query kind measures through a hardware query of its id's type; one of the
// snapshot kind takes a counter snapshot at begin and at end with a
// timestamp query between them (the busy percentages), or reports a value
// it knows without GPU work (the video memory).
#include "device/perf_counters.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "context_access.h"
#include "device/ffx_programs.h"
#include "device/flush_finish.h"
#include "device_gen/device_slot_functions.h"
#include "device/hooks.h"
#include "gl/counter_object.h"

namespace {

// Stands as the maximum for rows that are neither percentages nor booleans; row() pairs it with a
// scale of -1.0.
constexpr uint64_t kUnbounded = ~uint64_t{0};

// Fills the maximum and scale from the type: a percentage gets 100 and 1.0, a boolean gets 1 and
// 1.0, and the rest get kUnbounded and -1.0.
constexpr GLCounterInfo row(uint32_t id, const char* name, const char* description,
                            uint32_t type) {
  const bool bounded = type == kGLCounterPercentage || type == kGLCounterBoolean;
  return GLCounterInfo{id, 0, name, description, 0,
                       type == kGLCounterPercentage ? 100u : type == kGLCounterBoolean ? 1u : kUnbounded,
                       bounded ? 1.0f : -1.0f, 0, type, 0};
}

// A row's position is the index taken by __glQ7ExcGetCounterInfo and is not its id: index 3 holds
// id 8 and index 11 holds id 4. Ids 17 to 19 and 34 are handled further down without having a row.
// The array rejects more rows than kHwCounterCount, but fewer would compile and leave zeroed rows
// at the end.
constexpr std::array<GLCounterInfo, kHwCounterCount> kCounterRows = {{
    row(1, "Occlusion", "Number of pixels that pass z-testing", kGLCounterCount),
    row(2, "Time stamp", "Ticks  have elapsed", kGLCounterTicks),
    row(3, "Time stamp disjoint", "The frequency of the processor ", kGLCounterCount),
    row(8, "VertexIA", "Number of vertices read by input assembler", kGLCounterCount),
    row(9, "PrimitiveIA", "Number of primitives read by the input assembler", kGLCounterCount),
    row(10, "VS invocation", "Number of times a vertex shader was invoked", kGLCounterCount),
    row(11, "GS invocation", "Number of times a geometry shader was invoked", kGLCounterCount),
    row(12, "GS Primitive", "Number of primitives output by a geometry shader", kGLCounterCount),
    row(13, "Primitives2Raster", "Number of primitives that were sent to the rasterizer",
        kGLCounterCount),
    row(14, "Primitives2Render", "Number of primitives that were rendered", kGLCounterCount),
    row(15, "PS invocation", "Number of times a pixel shader was invoked", kGLCounterCount),
    row(4, "Occlusion pass", "Whether or not any samples passed the z-testing ", kGLCounterBoolean),
    row(6, "SO writtern", "Number of primitives written to the stream-output buffers",
        kGLCounterCount),
    row(7, "SO need writtern",
        "Number of primitives that would have been written to the stream-output buffers if "
        "there had been enough space for them all. ",
        kGLCounterCount),
    // Boolean in meaning, but listed with the counts' maximum and scale.
    GLCounterInfo{5, 0, "SO overflow",
                  "Determines whether or not any of the streaming output buffers overflowed ", 0,
                  kUnbounded, -1.0f, 0, kGLCounterBoolean, 0},
    row(16, "Video memory", "Total video memory [byte]", kGLCounterCount),
    row(25, "%GPU busy", "Percentage of GPU busy", kGLCounterPercentage),
    row(26, "%vs busy", "Percentage of vertex processing", kGLCounterPercentage),
    row(27, "%gs busy", "Percentage of geometry processing", kGLCounterPercentage),
    row(28, "%ps busy", "Percentage of pixel processing", kGLCounterPercentage),
    row(29, "%rop busy", "Percentage of rop processing", kGLCounterPercentage),
    row(30, "%texture busy", "Percentage of texture processing", kGLCounterPercentage),
    row(31, "%rasterizer busy", "Percentage of rasterizer processing", kGLCounterPercentage),
    row(32, "%early z unit busy", "Percentage of early Z processing", kGLCounterPercentage),
    row(33, "%memory busy", "Percentage of memory processing 1", kGLCounterPercentage),
}};

// The process-wide copy of the list, made once on first use.
const std::array<GLCounterInfo, kHwCounterCount>& counterList() {
  static const std::array<GLCounterInfo, kHwCounterCount> list = kCounterRows;
  return list;
}

// A zeroed record has state 0, which is none of these, so it cannot be ended or read before a
// Begin. Query records move from begun to ended to read, while snapshot records stay at ended when
// they are read.
constexpr uint32_t kStateBegun = 1;
constexpr uint32_t kStateEnded = 2;
constexpr uint32_t kStateRead = 3;

// Includes 34, which goes through the same snapshots but yields raw differences rather than a
// percentage.
bool busyCounter(uint32_t id) { return id >= 25 && id <= 34; }

HwDevice* deviceOf(HwContext* hwc) { return &hwc->head.device; }

// end - begin; a counter that wrapped gives end - begin - 1.
uint64_t difference(uint64_t begin, uint64_t end) {
  return end >= begin ? end - begin : end - begin - 1;
}

// Gives the record's slots, its timestamp query and its blocks back. A
// snapshot still waiting for the next state emission is dropped with it.
void releaseRecord(HwContext* hwc, GLCounterObject* c) {
  // Does nothing without a record and leaves c->hw null, so a repeated call is harmless. c->kind
  // picks what is given back, so it must still be the kind the record was made with.
  HwCounter* hw = c->hw;
  if (!hw) return;
  HwDevice* device = deviceOf(hwc);
  if (c->kind) {
    for (CilCounterSample& s : hw->samples) {
      // The pending pointer aims into this record, which is freed below, so it would dangle if it
      // were left set.
      if (hwc->emit.pendingCounterSample == &s) hwc->emit.pendingCounterSample = nullptr;
      if (s.page != kCilNoCounterPage) cilReleaseCounterSlot(device, &s);
      hwdev::release(hwc, s.results);
    }
    // Null for snapshot counters outside 25 to 34, such as the video memory, which never create a
    // timestamp query.
    if (hw->timestamp) {
      cilReleaseQuerySlot(device, hw->timestamp);
      hwdev::release(hwc, hw->timestamp);
    }
  } else {
    // The query is embedded in the record, so only its slot is given back here; its memory goes
    // with hw.
    cilReleaseQuerySlot(device, &hw->query);
  }
  hwdev::release(hwc, hw);
  c->hw = nullptr;
}

HwCounter* newQueryRecord(HwContext* hwc, uint32_t id) {
  auto* hw = static_cast<HwCounter*>(hwdev::zeroAlloc(hwc, 1, sizeof(HwCounter)));
  if (!hw) return nullptr;
  hw->id = id;
  hw->query.listIndex = -1;
  hw->query.one = 1;
  hw->query.target = id;
  hw->query.glState = kStateBegun;
  // The record is not attached to the counter object yet, so a failure is cleaned up right here
  // and the caller only sees null.
  if (cilCreateQuery(deviceOf(hwc), &hw->query, __glQ7ExcCounterQueryType(id), 0) != 0) {
    hwdev::release(hwc, hw);
    return nullptr;
  }
  return hw;
}

// Attaches the record to c itself. On null c->hw may still hold a partly built record, which the
// caller has to pass to releaseRecord.
HwCounter* newSnapshotRecord(HwContext* hwc, GLCounterObject* c) {
  HwDevice* device = deviceOf(hwc);
  auto* hw = static_cast<HwCounter*>(hwdev::zeroAlloc(hwc, 1, sizeof(HwCounter)));
  if (!hw) return nullptr;
  c->hw = hw;  // so that a failure below releases what was taken
  hw->id = c->counterId;
  const uint32_t words = cilCounterSnapshotDwords(device);
  for (CilCounterSample& s : hw->samples) {
    // The marker tells releaseRecord that this sample holds no counter slot, which stays true for
    // ids outside 25 to 34.
    s.page = kCilNoCounterPage;
    s.results = static_cast<uint32_t*>(hwdev::zeroAlloc(hwc, words, sizeof(uint32_t)));
    if (!s.results) return nullptr;
  }
  if (!busyCounter(c->counterId)) return hw;
  hw->twoSnapshot = 2;
  // Both snapshots are taken with the object's group, so that their
  // differences count the same events.
  const uint32_t group = (c->group >> 2) & kCilCounterGroupMask;
  for (CilCounterSample& s : hw->samples)
    if (cilAllocCounterSlot(device, &s, group) != 0) return nullptr;
  hw->timestamp = static_cast<CilQuery*>(hwdev::zeroAlloc(hwc, 1, sizeof(CilQuery)));
  if (!hw->timestamp) return nullptr;
  hw->timestamp->listIndex = -1;
  hw->timestamp->one = 1;
  if (cilCreateQuery(device, hw->timestamp, 2, 0) != 0) {
    // Freed and cleared here because releaseRecord would otherwise give back a slot for a query
    // that was never created.
    hwdev::release(hwc, hw->timestamp);
    hw->timestamp = nullptr;
    return nullptr;
  }
  return hw;
}

// Writes only the first word. With no result buffer the value is dropped, yet the counter still
// becomes available.
void storeValue(GLCounterObject* c, uint64_t value) {
  if (c->result && c->resultWords >= 1) c->result[0] = value;
  c->available = 1;
}

void getQueryKind(HwContext* hwc, GLCounterObject* c) {
  HwCounter* hw = c->hw;
  // The read state is let through too, so a repeated Get fetches and stores the value again.
  if (hw->state != kStateEnded && hw->state != kStateRead) return;
  cilGetQueryResult(deviceOf(hwc), &hw->query);
  // All bits of the mask must be set. Until then the state stays at ended, and a later Get tries
  // again.
  if ((hw->query.flags & kCilQueryComplete) != kCilQueryComplete) return;
  hw->state = kStateRead;
  hw->query.glState = kStateRead;
  const uint64_t b = hw->query.result[0];
  const uint64_t e = hw->query.result[1];
  switch (hw->query.type) {
    case 1:
    case 2:
    case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15:
      storeValue(c, difference(b, e));
      break;
    // Type 3 reports a fixed frequency; the two query results are not used.
    case 3: storeValue(c, kHwCounterTimestampFrequency); break;
    case 4:
    // Reduces the pair to a yes or no: 7 and 7 give 0, 7 and 9 give 1.
    case 5: storeValue(c, e != b ? 1 : 0); break;
    default: break;  // no value
  }
}

// Truncates rather than rounds, so 2 of 3 gives 66. A zero whole gives 0 instead of a division by
// zero, and nothing caps the result at 100.
uint64_t percent(float part, float whole) {
  return whole == 0.0f ? 0 : uint64_t(part / whole * 100.0f);
}

void getBusyCounter(HwContext* hwc, GLCounterObject* c) {
  HwCounter* hw = c->hw;
  if (hw->state != kStateEnded) return;
  HwDevice* device = deviceOf(hwc);
  cilReadCounterResults(device, &hw->samples[0]);
  cilReadCounterResults(device, &hw->samples[1]);
  hw->available = hw->samples[0].readFlag;
  cilGetQueryResult(device, hw->timestamp);
  // Both the snapshots and the timestamp query must have arrived. A first Get that comes too early
  // leaves c->available at the 0 set by Begin, so the caller can ask again.
  if (!hw->available || (hw->timestamp->flags & kCilQueryComplete) != kCilQueryComplete) return;
  const uint32_t* b = hw->samples[0].results;
  const uint32_t* e = hw->samples[1].results;
  // Difference of one snapshot dword. The mask drops the upper bits that the 64-bit subtraction
  // leaves set when a 32-bit counter wrapped.
  auto d = [&](int n) { return float(difference(b[n], e[n]) & 0xFFFFFFFFu); };
  const float t = float(difference(hw->timestamp->result[0], hw->timestamp->result[1]));
  switch (c->counterId) {
    // Here the timestamp difference is the part and dword 63 the whole, the reverse of the cases
    // below: 50 against 200 gives 25.
    case 25: storeValue(c, percent(t, d(63))); return;
    case 26: storeValue(c, percent(d(0) + d(2), t)); return;
    case 27: storeValue(c, percent(d(3) + d(5), t)); return;
    case 28: storeValue(c, percent(d(56) + d(58), t)); return;
    // The halving is done in float, so an odd count keeps its half: 3 adds 1.5.
    case 29: storeValue(c, percent(d(21) / 2 + d(23), t)); return;
    case 30: storeValue(c, percent(std::max(d(49), d(52)), t)); return;
    case 31: storeValue(c, percent(std::max({d(6), d(14), d(43)}), t)); return;
    case 32: storeValue(c, percent(std::max({d(17), d(18), d(20)}), t)); return;
    // Takes the busier of two pairs: with 10 + 20, 5 + 40 and a time of 100, the result is 45.
    case 33: storeValue(c, percent(std::max(d(25) + d(26), d(28) + d(29)), t)); return;
    default:
      // Id 34: one difference per dword, written only into a result that
      // holds all of them.
      if (!c->result || c->resultWords < kHwCounterDifferenceWords) return;
      // Plain 32-bit subtraction, which stays right across a wrap: from 0xFFFFFFFE to 5 is 7.
      for (uint32_t n = 0; n < kHwCounterDifferenceWords; ++n)
        c->result[n] = uint32_t(e[n] - b[n]);
      // Set by hand because storeValue, which writes a single word, is bypassed.
      c->available = 1;
      return;
  }
}

}  // namespace

// Query types equal the ids from 1 to 15 and are the cases getQueryKind switches on; other ids
// give 0.
uint32_t __glQ7ExcCounterQueryType(uint32_t id) { return id >= 1 && id <= 15 ? id : 0; }

uint32_t __glQ7ExcGetNumOfCounters(GLContext*) { return uint32_t(counterList().size()); }

uint32_t __glQ7ExcGetCounterInfo(GLContext*, uint32_t index, GLCounterInfo* out) {
  const auto& list = counterList();
  // A null out or an index past the end returns 0 and writes nothing.
  if (!out || index >= list.size()) return 0;
  *out = list[index];
  return 1;
}

uint32_t __glQ7ExcEmptyHook200(GLContext*) { return 0; }

// Releases only the hardware record, not the counter object. A second call finds no record and
// returns 0.
uint32_t __glQ7ExcDeleteCounter(GLContext* gc, GLCounterObject* c) {
  HwContext* hwc = hwdev::hwOf(gc);
  if (!hwc || !c || !c->hw) return 0;
  releaseRecord(hwc, c);
  return 1;
}

uint32_t __glQ7ExcBeginCounter(GLContext* gc, GLCounterObject* c) {
  HwContext* hwc = hwdev::hwOf(gc);
  if (!hwc || !c) return 0;
  HwDevice* device = deviceOf(hwc);
  // A record is reused from run to run, but its query type or slots were chosen for one id, so a
  // changed id needs a new one.
  if (c->hw && c->hw->id != c->counterId) releaseRecord(hwc, c);
  // Cleared before anything can fail, so that Get cannot report the previous run's value as ready.
  c->available = 0;
  if (!c->kind) {
    if (!c->hw && !(c->hw = newQueryRecord(hwc, c->counterId))) return 0;
    cilBeginQuery(device, &c->hw->query);
    c->hw->query.glState = kStateBegun;
    c->hw->state = kStateBegun;
    return 1;
  }
  if (!c->hw && !newSnapshotRecord(hwc, c)) {
    // newSnapshotRecord may have left a partly built record attached; dropping it lets the next
    // Begin start afresh.
    releaseRecord(hwc, c);
    return 0;
  }
  HwCounter* hw = c->hw;
  if (busyCounter(c->counterId)) {
    // Begin and End both handle the timestamp first and the snapshot second, so the two measured
    // intervals start and stop in the same order.
    cilBeginQuery(device, hw->timestamp);
    hw->timestamp->glState = kStateBegun;
    // A deferred first snapshot is only noted in the context, to be taken at the next state
    // emission. The pointer aims into the record, which must therefore outlive it or be dropped
    // through releaseRecord.
    if (c->defer)
      hwc->emit.pendingCounterSample = &hw->samples[0];
    else
      cilSampleCounters(device, &hw->samples[0], nullptr);
  }
  // Also set for ids that need no GPU work, since End accepts only a begun record.
  hw->state = kStateBegun;
  return 1;
}

uint32_t __glQ7ExcEndCounter(GLContext* gc, GLCounterObject* c) {
  HwContext* hwc = hwdev::hwOf(gc);
  // Only a begun record can be ended, so a second End without a new Begin returns 0.
  if (!hwc || !c || !c->hw || c->hw->state != kStateBegun) return 0;
  HwDevice* device = deviceOf(hwc);
  HwCounter* hw = c->hw;
  if (!c->kind) {
    cilEndQuery(device, &hw->query);
    hw->query.glState = kStateEnded;
  } else if (busyCounter(c->counterId)) {
    cilEndQuery(device, hw->timestamp);
    hw->timestamp->glState = kStateEnded;
    // The second snapshot is taken at once, even when the first was deferred.
    cilSampleCounters(device, &hw->samples[1], nullptr);
  }
  hw->state = kStateEnded;
  return 1;
}

uint32_t __glQ7ExcGetCounter(GLContext* gc, GLCounterObject* c) {
  HwContext* hwc = hwdev::hwOf(gc);
  if (!hwc || !c || !c->hw) return 0;
  // Flushes on each call before looking at results, so that the commands ending the measurement
  // are not left waiting in the queue.
  __glQ7ExcFlush(hwc);
  if (!c->kind) {
    getQueryKind(hwc, c);
  } else if (busyCounter(c->counterId)) {
    getBusyCounter(hwc, c);
  } else if (c->counterId == 16) {
    // This value and the zeros below do not depend on the state, so they are available even before
    // End, once a Begin has made the record.
    storeValue(c, __glQ7DeviceVideoMemory(hwc->head.deviceLink));
  } else if (c->counterId >= 17 && c->counterId <= 19) {
    storeValue(c, 0);
  }
  // 0 means either not ready yet or no usable counter; the caller cannot tell them apart from this
  // value.
  return c->available;
}

// Slot 205, for glGetCounter(0, pname) with pnames 41-43. A program's code
// is copied only into the buffer the application named, and no more than it
// said the buffer holds.
uint32_t __glQ7ExcQueryDebugInfo(GLContext* gc, uint32_t pname, void* result) {
  HwContext* hwc = hwdev::hwOf(gc);
  if (!hwc || !result) return 0;
  // This name writes a single uint32_t. The two program names need result to point to a
  // GLCounterLocation whose code and capacity the caller has already filled in.
  if (pname == kGLCounterLocationDrawVertices) {
    *static_cast<uint32_t*>(result) = hwc->draw.drawCount;
    return 1;
  }
  if (pname != kGLCounterLocationVertexProgram && pname != kGLCounterLocationFragmentProgram)
    return 0;
  auto* out = static_cast<GLCounterLocation*>(result);
  uint32_t identifier = 0, bytes = 0;
  const void* tokens = nullptr;
  const uint32_t stage = pname == kGLCounterLocationVertexProgram ? 0 : 1;
  // Zeros unless the stage's program keeps a token copy (the option that
  // keeps them is on).
  if (!__glQ7ExcGetFfProgramCopy(hwc, stage, &identifier, &tokens, &bytes) || !tokens) {
    out->identifier = out->codeBytes = 0;
    // Overwrites the caller's buffer pointer, so it has to be set again before the structure is
    // reused.
    out->code = nullptr;
    return 1;
  }
  out->identifier = identifier;
  // Reports the full size even when less is copied: 500 bytes into a capacity of 200 copies 200
  // and reports 500. With a null code pointer the call just returns the identifier and size.
  out->codeBytes = bytes;
  const uint32_t n = std::min(bytes, out->capacity);
  if (out->code && n) memcpy(out->code, tokens, n);
  return 1;
}
