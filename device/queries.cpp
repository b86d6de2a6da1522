// Query objects on the hardware side. Each GL query object gets a hardware
// query of its target's type; an ended query joins the ended list, which a
// result request submits (it becomes the submitted list), and results are
// collected in submission order. Conditional rendering sets the device's
// predication flag, which the draw emitters read, and emits the predicate
// over the query's slot.
#include "device/queries.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "context_access.h"
#include "device/flush_finish.h"
#include "device/hooks.h"
#include "device/stream_out.h"
#include "device_gen/device_slot_functions.h"
#include "gl/query_object.h"
#include "hwlayer/queries.h"
#include "platform/os.h"

namespace {

constexpr uint32_t kGLStateActive = 1;
constexpr uint32_t kGLStateEnded = 2;
constexpr uint32_t kGLStateCollected = 3;

bool primitiveTarget(uint32_t target) {
  return target == GL_PRIMITIVES_GENERATED || target == GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN;
}

bool complete(const CilQuery* hw) {
  return (hw->flags & kCilQueryComplete) == kCilQueryComplete;
}

HwDevice* deviceOf(HwContext* hwc) { return &hwc->head.device; }

void storeResult(GLQueryObject* q, uint64_t value) {
  q->result = value;
  q->available = 1;
  q->hw->glState = kGLStateCollected;
  q->hw->listIndex = -1;
}

void storeFromPair(GLQueryObject* q) {
  storeResult(q, __glQ7ExcQueryResultFromPair(q->hw->result[0], q->hw->result[1]));
}

// True when the list entry at q's list index is q.
bool holds(GLQueryObject* const* list, uint32_t count, const GLQueryObject* q) {
  const int32_t i = q->hw->listIndex;
  return i >= 0 && uint32_t(i) < count && list[i] == q;
}

// Takes q out of whichever list holds it.
void unlist(HwQueryLists& l, GLQueryObject* q) {
  const int32_t i = q->hw->listIndex;
  if (holds(l.ended, l.endedCount, q))
    l.ended[i] = nullptr;
  else if (holds(l.submitted, l.submittedCount, q))
    l.submitted[i] = nullptr;
  q->hw->listIndex = -1;
}

// Gives the hardware query of q back: out of the lists, its slot released.
void dropHardwareQuery(HwContext* hwc, GLQueryObject* q) {
  unlist(hwc->queries, q);
  cilReleaseQuerySlot(deviceOf(hwc), q->hw);
  hwdev::release(hwc, q->hw);
  q->hw = nullptr;
}

bool grow(HwContext* hwc, GLQueryObject**& list, uint32_t& capacity, uint32_t count,
          uint32_t wanted) {
  auto* bigger = static_cast<GLQueryObject**>(hwdev::zeroAlloc(hwc, wanted, sizeof(GLQueryObject*)));
  if (!bigger) return false;
  if (count) memcpy(bigger, list, count * sizeof(GLQueryObject*));
  hwdev::release(hwc, list);
  list = bigger;
  capacity = wanted;
  return true;
}

bool appendEnded(HwContext* hwc, GLQueryObject* q) {
  HwQueryLists& l = hwc->queries;
  if (l.endedCount == l.endedCapacity) {
    const uint32_t wanted = l.endedCapacity ? l.endedCapacity * 2 : kHwQueryEndedInitialCapacity;
    if (wanted <= l.endedCapacity || !grow(hwc, l.ended, l.endedCapacity, l.endedCount, wanted))
      return false;
  }
  q->hw->listIndex = int32_t(l.endedCount);
  l.ended[l.endedCount++] = q;
  return true;
}

// Submits the command buffers and makes the ended list the submitted list
// (only while the submitted list is empty).
void submitEnded(HwContext* hwc) {
  HwQueryLists& l = hwc->queries;
  __glQ7ExcFlush(hwc);
  GLQueryObject** array = l.submitted;
  const uint32_t capacity = l.submittedCapacity;
  l.submitted = l.ended;
  l.submittedCapacity = l.endedCapacity;
  l.submittedCount = l.endedCount;
  l.submittedRead = 0;
  l.ended = array;
  l.endedCapacity = capacity;
  l.endedCount = 0;
}

// Submits the command buffers and appends the ended list to the
// submitted list, which keeps its order; false (nothing moved) when the
// submitted list cannot grow.
bool mergeEnded(HwContext* hwc) {
  HwQueryLists& l = hwc->queries;
  __glQ7ExcFlush(hwc);
  const uint32_t remaining = l.submittedCount - l.submittedRead;
  if (l.submittedRead > remaining) {
    for (uint32_t i = 0; i < remaining; ++i) {
      GLQueryObject* e = l.submitted[l.submittedRead + i];
      l.submitted[i] = e;
      if (e) e->hw->listIndex = int32_t(i);
    }
    l.submittedCount = remaining;
    l.submittedRead = 0;
  }
  const uint64_t needed = uint64_t(l.submittedCount) + l.endedCount;
  if (needed > l.submittedCapacity &&
      (needed * 2 > UINT32_MAX ||
       !grow(hwc, l.submitted, l.submittedCapacity, l.submittedCount, uint32_t(needed * 2))))
    return false;
  for (uint32_t i = 0; i < l.endedCount; ++i) {
    GLQueryObject* e = l.ended[i];
    l.ended[i] = nullptr;
    if (!e) continue;
    e->hw->listIndex = int32_t(l.submittedCount);
    l.submitted[l.submittedCount++] = e;
  }
  l.endedCount = 0;
  return true;
}

void resetWhenUsedUp(HwQueryLists& l) {
  if (l.submittedCount != 0 && l.submittedRead >= l.submittedCount) {
    l.submittedRead = 0;
    l.submittedCount = 0;
  }
}

// Reads q's hardware query until it completes. A query the GPU never
// finishes writing is given up at the deadline: result 0, available, and
// the failure logged, so that no wait goes on forever.
void collectWaiting(HwContext* hwc, GLQueryObject* q) {
  HwDevice* device = deviceOf(hwc);
  const uint64_t deadline = osGetTimeNs() + uint64_t(hwc->queries.waitDeadlineMs) * 1000000u;
  for (;;) {
    cilGetQueryResult(device, q->hw);
    if (complete(q->hw)) {
      storeFromPair(q);
      return;
    }
    if (osGetTimeNs() >= deadline) break;
    osSleep(100);
  }
  osDbgPrint(1, "query %u: no result from the GPU in time; reported as 0\n", q->name);
  storeResult(q, 0);
}

uint32_t waitForResult(HwContext* hwc, GLQueryObject* q) {
  HwQueryLists& l = hwc->queries;
  if (l.endedCount != 0 && l.submittedCount == 0) submitEnded(hwc);
  while (l.submittedRead < l.submittedCount) {
    GLQueryObject* e = l.submitted[l.submittedRead];
    l.submitted[l.submittedRead++] = nullptr;
    if (!e) continue;
    collectWaiting(hwc, e);
    if (e == q) break;
  }
  resetWhenUsedUp(l);
  // An ended query that is in neither list (the ended list could not grow
  // when it ended) is collected on its own.
  if (!q->available && q->hw->glState == kGLStateEnded && q->hw->listIndex < 0) {
    __glQ7ExcFlush(hwc);
    collectWaiting(hwc, q);
  }
  return q->available;
}

uint32_t pollResult(HwContext* hwc, GLQueryObject* q) {
  HwQueryLists& l = hwc->queries;
  HwDevice* device = deviceOf(hwc);
  if (l.endedCount != 0) {
    if (l.submittedCount == 0)
      submitEnded(hwc);
    else if (holds(l.ended, l.endedCount, q))
      mergeEnded(hwc);
  }
  cilGetQueryResult(device, q->hw);
  if (!complete(q->hw)) return 0;
  if (!holds(l.submitted, l.submittedCount, q) || uint32_t(q->hw->listIndex) < l.submittedRead) {
    // Not waiting in the submitted list: its result is its own.
    unlist(l, q);
    storeFromPair(q);
    return 1;
  }
  // The queries submitted before q are collected with it. One whose samples
  // are not all there yet stays (with q and those after it) for a later call
  // rather than being given a result from an unwritten slot.
  while (l.submittedRead < l.submittedCount) {
    GLQueryObject* e = l.submitted[l.submittedRead];
    if (e && e != q) {
      cilGetQueryResult(device, e->hw);
      if (!complete(e->hw)) return 0;
    }
    l.submitted[l.submittedRead++] = nullptr;
    if (!e) continue;
    storeFromPair(e);
    if (e == q) break;
  }
  resetWhenUsedUp(l);
  return 1;
}

}  // namespace

HwQueryTypeRow __glQ7ExcQueryType(uint32_t target) {
  switch (target) {
    case GL_TIME_ELAPSED:
    case GL_TIMESTAMP: return {2, 0};
    case GL_SAMPLES_PASSED:
    case GL_ANY_SAMPLES_PASSED: return {4, 1};
    case GL_PRIMITIVES_GENERATED: return {7, 0};
    case GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN: return {6, 0};
    default: return {0, 0};
  }
}

uint64_t __glQ7ExcQueryResultFromPair(uint64_t begin, uint64_t end) {
  return end >= begin ? end - begin : ~(begin - end);
}

void __glQ7ExcInitQueryState(HwContext* hwc) {
  HwQueryLists& l = hwc->queries;
  l = HwQueryLists{};
  l.waitDeadlineMs = kHwQueryWaitDeadlineMs;
}

void __glQ7ExcFreeQueryState(HwContext* hwc) {
  HwQueryLists& l = hwc->queries;
  hwdev::release(hwc, l.ended);
  hwdev::release(hwc, l.submitted);
  const uint32_t deadline = l.waitDeadlineMs;
  l = HwQueryLists{};
  l.waitDeadlineMs = deadline;
}

uint32_t __glQ7ExcBeginQuery(GLContext* gc, GLQueryObject* q) {
  HwContext* hwc = hwdev::hwOf(gc);
  if (!hwc || !q) return 0;
  HwDevice* device = deviceOf(hwc);
  if (q->hw && q->hw->target != q->target) dropHardwareQuery(hwc, q);
  if (!q->hw) {
    auto* hw = static_cast<CilQuery*>(hwdev::zeroAlloc(hwc, 1, sizeof(CilQuery)));
    if (!hw) return 0;
    hw->listIndex = -1;
    hw->one = 1;
    hw->target = q->target;
    const HwQueryTypeRow row = __glQ7ExcQueryType(q->target);
    if (cilCreateQuery(device, hw, row.type, row.flags) != kStatusSuccess) {
      hwdev::release(hwc, hw);
      return 0;
    }
    q->hw = hw;
  }
  if (primitiveTarget(q->target)) __glQ7ExcBeginStreamOutQuery(gc, hwc);
  if (q->target != GL_TIMESTAMP) cilBeginQuery(device, q->hw);
  q->hw->glState = kGLStateActive;
  // A new run's result is not there until it is collected again.
  q->available = 0;
  unlist(hwc->queries, q);
  return 1;
}

uint32_t __glQ7ExcEndQuery(GLContext* gc, GLQueryObject* q) {
  HwContext* hwc = hwdev::hwOf(gc);
  if (!hwc || !q || !q->hw || q->hw->glState != kGLStateActive) return 0;
  if (primitiveTarget(q->target)) __glQ7ExcEndStreamOutQuery(gc, hwc);
  cilEndQuery(deviceOf(hwc), q->hw);
  q->hw->glState = kGLStateEnded;
  if (!appendEnded(hwc, q)) q->hw->listIndex = -1;
  return 1;
}

uint32_t __glQ7ExcGetQueryResult(GLContext* gc, uint32_t pname, GLQueryObject* q) {
  HwContext* hwc = hwdev::hwOf(gc);
  if (!hwc || !q || !q->hw) return 0;
  if (q->hw->glState == kGLStateCollected) return q->available;
  if (q->hw->glState != kGLStateEnded) return 0;
  return pname == GL_QUERY_RESULT ? waitForResult(hwc, q) : pollResult(hwc, q);
}

uint32_t __glQ7ExcDeleteQuery(GLContext* gc, GLQueryObject* q) {
  HwContext* hwc = hwdev::hwOf(gc);
  if (!hwc || !q || !q->hw) return 0;
  // A primitive query deleted while it runs no longer keeps stream output
  // counting.
  if (q->hw->glState == kGLStateActive && primitiveTarget(q->target))
    __glQ7ExcEndStreamOutQuery(gc, hwc);
  dropHardwareQuery(hwc, q);
  return 1;
}

uint32_t __glQ7ExcBeginConditionalRender(GLContext* gc, GLQueryObject* q) {
  HwContext* hwc = hwdev::hwOf(gc);
  if (!hwc || !q || !q->hw) return 0;
  switch (gc->objects.conditionalRenderMode) {
    case GL_QUERY_WAIT:
    case GL_QUERY_BY_REGION_WAIT: q->hw->flags &= ~kCilQueryNoWait; break;
    case GL_QUERY_NO_WAIT:
    case GL_QUERY_BY_REGION_NO_WAIT: q->hw->flags |= kCilQueryNoWait; break;
    default: return 0;
  }
  HwDevice* device = deviceOf(hwc);
  device->hw.conditionalRender = 1;
  hwc->draw.conditionalRenderActive = 1;
  if (cilSetPredication(device, q->hw, 0) != 1) {
    // Without the predicate in the stream the draws are not predicated.
    device->hw.conditionalRender = 0;
    hwc->draw.conditionalRenderActive = 0;
    return 0;
  }
  return 1;
}

uint32_t __glQ7ExcEndConditionalRender(GLContext* gc) {
  HwContext* hwc = hwdev::hwOf(gc);
  if (!hwc) return 0;
  deviceOf(hwc)->hw.conditionalRender = 0;
  hwc->draw.conditionalRenderActive = 0;
  return 1;
}

uint32_t __glQ7ExcQueryCounter(GLContext* gc, GLQueryObject* q) {
  if (!__glQ7ExcBeginQuery(gc, q)) return 0;
  return __glQ7ExcEndQuery(gc, q);
}
