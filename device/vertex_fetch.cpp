// The vertex fetch set-up of a draw. Attributes the hardware fetches from
// buffer objects are bound in place; client arrays, attributes it cannot
// fetch, the current values, the edge flags and 8-bit indices are copied
// (converted where needed) into the context's streaming buffers.
#include "device/vertex_fetch.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "device/buffers.h"
#include "device/draw_steps.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "device/vertex_formats.h"
#include "gl/context.h"
#include "gl/draw.h"
#include "gl/immediate.h"
#include "platform/appprofile.h"

namespace {

// The application whose indexed draws starting at vertex 1 read their
// streamed data from that vertex.
constexpr uint32_t kAppIndexedFromFirst = 83;
// Attributes the fixed-function emulation can take as constants.
constexpr uint32_t kConstantAttribMask = 0xF1C;
constexpr uint32_t kCurrentValueBytes = 32 * 16;

constexpr uint32_t kFourFloats = 1;  // format code of four 32-bit floats
// Bit of the vertex-stage image's changed word: the input conversion table.
constexpr uint32_t kVertexImageConversions = 1u << 8;

CilResourceFences* fencesOf(HwBuffer* b) {
  CilResource* r = __glQ7ExcBufferResource(b);
  return r ? r->bindingBlock : nullptr;
}

uint32_t readVariant(const GLStreamDesc& d) {
  return d.integer ? kVertexReadInteger : d.normalized ? kVertexReadNormalised : kVertexReadFloat;
}

bool needsConversion(const GLStreamDesc& d) {
  return __glQ7ExcVertexNeedsConversion(d.type, uint32_t(d.components), readVariant(d));
}

// Without a bound vertex program's input map, the fixed-function inputs
// 0-15 feed their own elements and generic attribute 0 (input 16), which
// takes the place of the position, falls back to the position's element.
int32_t elementOf(const GLStreamDesc& d) {
  constexpr uint32_t kGeneric0 = 16;
  if (d.attribute < kGeneric0) return d.attribute;
  return d.attribute == kGeneric0 ? 0 : -1;
}

// The vertex range and kind of the draw.
struct DrawRange {
  uint32_t first, end;
  uint32_t instances;
  bool arrayKind2;
  bool indexed;
  bool fromFirst;  // indexed copies start at the first vertex
};

VertexStreamSpan spanOf(const DrawRange& r, uint32_t divisor) {
  VertexStreamSpan s{r.first, r.end, r.instances, divisor, r.arrayKind2, r.indexed};
  // Copies that start at the first vertex cover first to end.
  if (r.fromFirst) s.arrayKind2 = true, s.indexed = false;
  return s;
}

// The first vertex a copy reads: per-instance streams start at 0.
uint32_t copyStart(const DrawRange& r, uint32_t divisor) {
  if (divisor != 0) return 0;
  return (r.arrayKind2 && !r.indexed) || r.fromFirst ? r.first : 0;
}

size_t indexUnit(uint32_t type) {
  return type == GL_UNSIGNED_BYTE ? 1 : type == GL_UNSIGNED_SHORT ? 2 : type == GL_UNSIGNED_INT ? 4 : 0;
}

// One piece of the draw's streaming allocation.
enum class JobKind : uint8_t { Plain, Convert, Current, EdgeFlags };
struct FetchJob {
  JobKind kind;
  uint32_t slot;
  uint32_t bytes;
  uint32_t stride;  // of the slot bound to the copy
  const GLStreamGroup* group;
  const GLStreamDesc* desc;  // the converted attribute
};

struct JobList {
  FetchJob jobs[kHwVertexSlots];
  uint32_t count = 0;
  uint64_t total = 0;
  void add(const FetchJob& j) {
    jobs[count++] = j;
    total += j.bytes;
  }
};

// Copies `bytes` from src (of which `available` can be read) to dst, the
// rest as zeros.
void copyBounded(uint8_t* dst, const uint8_t* src, size_t available, uint32_t bytes) {
  const size_t n = src ? std::min<size_t>(bytes, available) : 0;
  if (n) memcpy(dst, src, n);
  if (n < bytes) memset(dst + n, 0, bytes - n);
}

// Where a stream's data starts: client memory, or its mapped buffer.
struct StreamSource {
  const uint8_t* data;
  size_t available;  // readable bytes from data
};

void writePlain(const FetchJob& j, const StreamSource& src, uint8_t* dst) {
  copyBounded(dst, src.data, src.available, j.bytes);
}

void writeConverted(const FetchJob& j, const StreamSource& src, uint8_t* dst) {
  const GLStreamDesc& d = *j.desc;
  const uint32_t size = uint32_t(d.components);
  const uint32_t vertices = j.bytes / (size * 4);
  const uint32_t stride = j.group->stride;
  // Only whole source elements inside the readable bytes are converted.
  uint32_t readable = 0;
  const uint64_t element = uint64_t(d.bytes > 0 ? d.bytes : 0);
  if (src.data && src.available >= d.offset + element && vertices) {
    const uint64_t room = src.available - d.offset - element;
    readable = uint32_t(std::min<uint64_t>(vertices, stride ? room / stride + 1 : vertices));
  }
  const VertexConversion conv{d.type, size, d.normalized != 0, d.integer != 0};
  if (readable == 0 ||
      !__glQ7ExcConvertVertices(conv, src.data + d.offset, stride, readable, dst, size * 4))
    readable = 0;
  memset(dst + size_t(readable) * size * 4, 0, size_t(vertices - readable) * size * 4);
}

void writeCurrentValues(GLContext* gc, uint8_t* dst) {
  for (uint32_t c = 0; c < 32; ++c) {
    const float* v = __glCurrentAttrib(gc, c);
    const float none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    memcpy(dst + 16 * c, v ? v : none, 16);
  }
}

bool constantsThroughStream(const HwContext* hwc, uint32_t mask) {
  // No device sets the device-wide constant-attribute switch yet.
  constexpr bool kConstantAttribSwitch = false;
  return kConstantAttribSwitch || hwc->draw.vertexMode != 0 || (mask & ~kConstantAttribMask) != 0;
}

// Element step shared by the fast and the general set-up: the fetched
// attributes of the stream get their elements at slot `slot`. Returns
// whether any attribute of the stream is fetched.
bool setFetchedElements(HwContext* hwc, const GLStreamGroup& g, uint32_t slot, bool convert) {
  bool fetched = false;
  for (uint32_t k = 0; k < g.count && k < kGLMaxStreamDescs; ++k) {
    const GLStreamDesc& d = g.descs[k];
    if (convert && needsConversion(d)) continue;
    fetched = true;
    const int32_t e = elementOf(d);
    if (e < 0) continue;
    const uint64_t entry = __glQ7ExcVertexFormatEntry(d.type, uint32_t(d.components), readVariant(d));
    if (uint32_t(e) < 16) hwc->vertexInput.inputConversion[e] |= uint16_t(vertexFetchFlags(entry));
    __glQ7ExcSetVertexElement(hwc, uint32_t(e), vertexFormatCode(entry), slot, uint32_t(d.offset),
                              d.divisor);
  }
  return fetched;
}

uint32_t bufferOffset(const DrawRange& r, uint32_t stride) {
  return r.arrayKind2 && !r.indexed ? uint32_t(uint64_t(r.first) * stride) : 0;
}

void directPath(GLContext* gc, HwContext* hwc, const DrawRange& r) {
  const GLDrawState& d = gc->draw;
  for (uint32_t i = 0; i < d.streamGroupCount && i < kHwVertexSlots; ++i) {
    const GLStreamGroup& g = d.streamGroups[i];
    __glQ7ExcBindVertexSlot(hwc, i, static_cast<HwBuffer*>(g.buffer), g.stride,
                            r.indexed ? 0 : uint32_t(uint64_t(r.first) * g.stride));
  }
  hwc->vertexInput.directPathValid = 1;
}

void fastSetup(GLContext* gc, HwContext* hwc, const DrawRange& r) {
  const GLDrawState& d = gc->draw;
  uint32_t slot = 0;
  for (uint32_t i = 0; i < d.streamGroupCount && slot < kHwVertexSlots; ++i) {
    const GLStreamGroup& g = d.streamGroups[i];
    setFetchedElements(hwc, g, slot, false);
    __glQ7ExcBindVertexSlot(hwc, slot, static_cast<HwBuffer*>(g.buffer), g.stride,
                            bufferOffset(r, g.stride));
    ++slot;
  }
  __glQ7ExcUnbindVertexSlots(hwc, slot);
}

// The source bytes of a plain copy from client memory.
const uint8_t* clientSource(const FetchJob& j, const DrawRange& r) {
  const GLStreamGroup& g = *j.group;
  return static_cast<const uint8_t*>(g.base) + uint64_t(copyStart(r, g.divisor)) * g.stride;
}

// Whether the draw's copies are small plain copies of client arrays, whose
// bytes a later draw can compare with the copy kept.
bool keepableCopies(const JobList& jobs) {
  if (jobs.total == 0 || jobs.total > kHwStreamedArrayBytes) return false;
  for (uint32_t n = 0; n < jobs.count; ++n) {
    const FetchJob& j = jobs.jobs[n];
    if (j.kind != JobKind::Plain || j.group->buffer || !j.group->base) return false;
  }
  return true;
}

// The copy the last draw made into `buffer`, when it holds the same bytes
// for the same slots and the buffer has not restarted since: its slots are
// still bound to it, so the draw reads it again and nothing is copied.
bool reuseKeptCopies(HwContext* hwc, const JobList& jobs, bool keepable, const DrawRange& r,
                     HwBuffer* buffer) {
  const HwStreamedArrays& k = hwc->vertexInput.streamed;
  if (!keepable || !k.buffer || k.buffer != buffer || k.restarts != buffer->streamRestarts ||
      k.count != jobs.count || k.total != jobs.total)
    return false;
  uint32_t at = 0;
  for (uint32_t n = 0; n < jobs.count; ++n) {
    const FetchJob& j = jobs.jobs[n];
    const HwVertexBufferSlot& s = hwc->vertexInput.slots[j.slot];
    if (k.slots[n] != j.slot || k.bytes[n] != j.bytes || k.strides[n] != j.stride ||
        s.buffer != buffer || s.offset != k.offset + at || s.stride != j.stride ||
        buffer->rebind || memcmp(k.data + at, clientSource(j, r), j.bytes) != 0)
      return false;
    at += j.bytes;
  }
  return true;
}

void keepCopies(HwContext* hwc, const JobList& jobs, bool keepable, const DrawRange& r,
                HwBuffer* buffer, uint32_t offset) {
  HwStreamedArrays& k = hwc->vertexInput.streamed;
  k.buffer = nullptr;
  if (!keepable) return;
  uint32_t at = 0;
  for (uint32_t n = 0; n < jobs.count; ++n) {
    const FetchJob& j = jobs.jobs[n];
    k.slots[n] = j.slot;
    k.bytes[n] = j.bytes;
    k.strides[n] = j.stride;
    memcpy(k.data + at, clientSource(j, r), j.bytes);
    at += j.bytes;
  }
  k.count = jobs.count;
  k.total = uint32_t(jobs.total);
  k.offset = offset;
  k.restarts = buffer->streamRestarts;
  k.buffer = buffer;
}

// What a set-up copied into the streaming buffer: nothing, only the client
// copies kept for the next draw to compare, or copies a later draw cannot
// check (converted or current values, edge flags, large arrays).
enum class Copies : uint8_t { None, Kept, Other };

// Fails (the draw is skipped) when a copy size does not fit or the streaming
// buffer cannot be had.
// With `layoutHeld`, the elements stand as the layout sets them and no
// attribute needs conversion. `fetchedOnly` tells whether the set-up left
// only elements of fetched attributes, which a layout memo can record.
bool generalSetup(GLContext* gc, HwContext* hwc, const DrawRange& r, Copies* copies,
                  bool layoutHeld, bool* fetchedOnly) {
  const GLDrawState& d = gc->draw;
  const GLDrawRecord& rec = d.drawRecord;
  JobList jobs;
  uint32_t slot = 0;
  bool sizesFit = true;
  bool converted = false;
  *copies = Copies::Other;
  *fetchedOnly = false;

  for (uint32_t i = 0; i < d.streamGroupCount && slot < kHwVertexSlots; ++i) {
    const GLStreamGroup& g = d.streamGroups[i];
    if (layoutHeld ? g.count == 0 : !setFetchedElements(hwc, g, slot, true)) continue;
    if (g.buffer) {
      __glQ7ExcBindVertexSlot(hwc, slot, static_cast<HwBuffer*>(g.buffer), g.stride,
                              bufferOffset(r, g.stride));
    } else {
      const GLStreamDesc& last = g.descs[std::min<uint32_t>(g.count, kGLMaxStreamDescs) - 1];
      const uint64_t tail = last.offset + uint64_t(last.bytes > 0 ? last.bytes : 0);
      uint32_t bytes = 0;
      if (tail > UINT32_MAX || !__glQ7ExcPlainCopyBytes(spanOf(r, g.divisor), g.stride,
                                                         uint32_t(tail), &bytes))
        sizesFit = false;
      jobs.add({JobKind::Plain, slot, bytes, g.stride, &g, nullptr});
    }
    ++slot;
  }

  for (uint32_t i = 0; i < d.streamGroupCount && !layoutHeld; ++i) {
    const GLStreamGroup& g = d.streamGroups[i];
    for (uint32_t k = 0; k < g.count && k < kGLMaxStreamDescs; ++k) {
      const GLStreamDesc& a = g.descs[k];
      if (!needsConversion(a)) continue;
      converted = true;
      if (slot >= kHwVertexSlots) return false;
      const uint32_t size = uint32_t(a.components);
      const int32_t e = elementOf(a);
      if (e >= 0) {
        const uint64_t entry = __glQ7ExcVertexFormatEntry(GL_FLOAT, size, readVariant(a));
        __glQ7ExcSetVertexElement(hwc, uint32_t(e), vertexFormatCode(entry), slot, 0, a.divisor);
      }
      uint32_t bytes = 0;
      if (!__glQ7ExcConvertedCopyBytes(spanOf(r, a.divisor), size, &bytes)) sizesFit = false;
      jobs.add({JobKind::Convert, slot, bytes, size * 4, &g, &a});
      ++slot;
    }
  }

  const uint32_t constants = rec.constantMask;
  const bool constantsStreamed = constants && constantsThroughStream(hwc, constants);
  *fetchedOnly = !converted && !constantsStreamed && !rec.edgeFlags;
  if (constants) {
    if (constantsStreamed && slot < kHwVertexSlots) {
      for (uint32_t c = 0; c < kHwVertexElements; ++c)
        if (constants & (1u << c)) __glQ7ExcSetVertexElement(hwc, c, kFourFloats, slot, 16 * c, 0);
      // Stride 0: every vertex reads the same values.
      jobs.add({JobKind::Current, slot, kCurrentValueBytes, 0, nullptr, nullptr});
      ++slot;
    } else {
      __glQ7ExcUpdateCurrentAttribConstants(gc);
    }
  }

  HwVertexElement& edge = hwc->vertexInput.edgeFlag;
  edge = {};
  if (rec.edgeFlags && slot < kHwVertexSlots) {
    const uint64_t entry = __glQ7ExcVertexFormatEntry(GL_UNSIGNED_BYTE, 1, kVertexReadInteger);
    edge.words[0] = slot | vertexFormatCode(entry) << 16;
    uint32_t bytes = 0;
    if (!__glQ7ExcPlainCopyBytes(spanOf(r, 0), 1, 1, &bytes)) sizesFit = false;
    jobs.add({JobKind::EdgeFlags, slot, bytes, 1, nullptr, nullptr});
    ++slot;
  }

  __glQ7ExcUnbindVertexSlots(hwc, slot);
  if (!sizesFit || jobs.total > UINT32_MAX) return false;
  if (jobs.total == 0) {
    if (jobs.count == 0) *copies = Copies::None;
    return true;
  }

  HwScreenStreams* streams = hwc->screenStreams;
  if (!streams || !streams->vertex) return false;
  const bool keepable = keepableCopies(jobs);
  if (reuseKeptCopies(hwc, jobs, keepable, r, streams->vertex)) {
    *copies = Copies::Kept;
    return true;
  }
  HwStreamRequest request{&streams->vertex, uint32_t(jobs.total), 0, nullptr};
  if (!__glQ7ExcStreamBufferAlloc(hwc, &request) || !request.pointer) {
    hwc->vertexInput.streamed.buffer = nullptr;
    return false;
  }

  uint32_t at = 0;
  for (uint32_t n = 0; n < jobs.count; ++n) {
    const FetchJob& j = jobs.jobs[n];
    uint8_t* dst = request.pointer + at;
    switch (j.kind) {
      case JobKind::Plain:
      case JobKind::Convert: {
        const GLStreamGroup& g = *j.group;
        const uint32_t divisor = j.kind == JobKind::Plain ? g.divisor : j.desc->divisor;
        const uint64_t start = uint64_t(copyStart(r, divisor)) * g.stride;
        HwScopedMapping mapping(hwc, static_cast<HwBuffer*>(g.buffer), kHwLockRead);
        StreamSource src{nullptr, 0};
        if (g.buffer) {
          src = {mapping.at(start), mapping.bytesFrom(start)};
        } else if (g.base) {
          src = {static_cast<const uint8_t*>(g.base) + start, SIZE_MAX};
        }
        if (j.kind == JobKind::Plain)
          writePlain(j, src, dst);
        else
          writeConverted(j, src, dst);
        break;
      }
      case JobKind::Current:
        writeCurrentValues(gc, dst);
        break;
      case JobKind::EdgeFlags:
        copyBounded(dst, rec.edgeFlags + copyStart(r, 0), SIZE_MAX, j.bytes);
        break;
    }
    __glQ7ExcBindVertexSlot(hwc, j.slot, *request.buffer, j.stride, request.offset + at);
    at += j.bytes;
  }
  __glQ7ExcStreamBufferCommit(hwc, request.buffer);
  keepCopies(hwc, jobs, keepable, r, *request.buffer, request.offset);
  if (hwc->vertexInput.streamed.buffer) *copies = Copies::Kept;
  return true;
}

// Copies count indices of `unit` bytes (8-bit ones widened to 16 bits) into
// the index streaming buffer and binds it.
bool streamIndices(HwContext* hwc, const uint8_t* src, size_t available, uint32_t type,
                   uint32_t count) {
  uint32_t bytes = 0;
  if (!__glQ7ExcIndexStageBytes(type, count, &bytes)) return false;
  HwScreenStreams* streams = hwc->screenStreams;
  if (!streams || !streams->index) return false;
  HwStreamRequest request{&streams->index, bytes, 0, nullptr};
  if (!__glQ7ExcStreamBufferAlloc(hwc, &request) || !request.pointer) return false;
  if (type == GL_UNSIGNED_BYTE) {
    uint16_t* dst = reinterpret_cast<uint16_t*>(request.pointer);
    __glQ7ExcWidenIndices8(src, count, available, dst);
  } else {
    copyBounded(request.pointer, src, available, bytes);
  }
  __glQ7ExcStreamBufferCommit(hwc, request.buffer);
  __glQ7ExcBindIndexBuffer(hwc, *request.buffer, type == GL_UNSIGNED_INT ? 4 : 2, request.offset);
  return true;
}

bool indexSetup(GLContext* gc, HwContext* hwc) {
  const GLDrawRecord& rec = gc->draw.drawRecord;
  if (rec.indexCount == 0) {
    HwIndexBinding& ib = hwc->vertexInput.index;
    if (ib.buffer) {
      ib.buffer->boundAsIndex = 0;
      __glQ7ExcReleaseBufferUse(hwc, ib.buffer);
      hwc->emit.dirty.vertexInputBits |= 0x1;
    }
    ib = {};
    hwc->hazards.bound.indexBuffer = nullptr;
    return true;
  }
  const uint32_t type = rec.indexType;
  if (indexUnit(type) == 0) return false;
  HwBuffer* element = static_cast<HwBuffer*>(rec.indexBuffer);
  if (type == GL_UNSIGNED_BYTE) {
    if (element) {
      HwScopedMapping mapping(hwc, element, kHwLockRead | kHwLockNoOverwrite);
      return streamIndices(hwc, mapping.at(rec.indexOffset), mapping.bytesFrom(rec.indexOffset),
                           type, rec.indexCount);
    }
    return streamIndices(hwc, static_cast<const uint8_t*>(rec.indexPointer), SIZE_MAX, type,
                         rec.indexCount);
  }
  if (element && rec.indexOffset <= UINT32_MAX) {
    __glQ7ExcBindIndexBuffer(hwc, element, uint32_t(indexUnit(type)), uint32_t(rec.indexOffset));
    return true;
  }
  return streamIndices(hwc, static_cast<const uint8_t*>(rec.indexPointer),
                       rec.indexPointer ? SIZE_MAX : 0, type, rec.indexCount);
}

// The vertices the draw reads. An indexed draw without a known range scans
// its indices; an empty index list gives the empty range.
DrawRange drawRange(GLContext* gc, HwContext* hwc) {
  const GLDrawState& d = gc->draw;
  const GLDrawRecord& rec = d.drawRecord;
  DrawRange r{};
  r.instances = d.drawInstances;
  r.arrayKind2 = rec.source == kGLDrawSourceArrays;
  r.indexed = rec.indexCount != 0;
  r.first = rec.firstVertex;
  r.end = uint32_t(std::min<uint64_t>(uint64_t(rec.firstVertex) + rec.vertexCount, UINT32_MAX));
  if (r.indexed && rec.firstVertex == 0 && rec.vertexCount == 0) {
    const int32_t base = gc->vertexArrays.baseVertex;
    VertexIndexRange range{};
    if (HwBuffer* element = static_cast<HwBuffer*>(rec.indexBuffer)) {
      HwScopedMapping mapping(hwc, element, kHwLockRead | kHwLockNoOverwrite);
      range = __glQ7ExcScanIndexRange(mapping.at(rec.indexOffset), rec.indexType, rec.indexCount,
                                      mapping.bytesFrom(rec.indexOffset), base);
    } else {
      range = __glQ7ExcScanIndexRange(rec.indexPointer, rec.indexType, rec.indexCount, SIZE_MAX,
                                      base);
    }
    r.first = range.first;
    r.end = range.end;
  }
  const HwAppRecord* app = hwc->head.device.appRecord;
  r.fromFirst = r.indexed && r.first == 1 && app && app->applicationId == kAppIndexedFromFirst;
  return r;
}

// Elements the last set-up fed that this one does not: cleared, as a fresh
// context has them, so that no record names a slot the draw binds to other
// data or leaves unbound.
void clearElements(HwContext* hwc, uint32_t elements) {
  static constexpr HwVertexElement kNone{};
  for (uint32_t m = elements; m; m &= m - 1) {
    const uint32_t e = uint32_t(std::countr_zero(m));
    HwVertexElement& record = hwc->vertexInput.elements[e];
    if (memcmp(&record, &kNone, sizeof record) == 0) continue;
    record = kNone;
    ++hwc->vertexInput.elementSerial;
    hwc->emit.dirty.vertexElementMask |= 1u << e;
  }
}

void releaseSlot(HwContext* hwc, uint32_t b) {
  HwVertexBufferSlot& s = hwc->vertexInput.slots[b];
  if (!s.buffer) return;
  s.buffer->vertexSlotMask &= ~(1u << b);
  __glQ7ExcReleaseBufferUse(hwc, s.buffer);
  s.buffer = nullptr;
}

// ---- the memo of the last set-up ----

// Every field's difference folded into one word: one branch per attribute.
bool sameAttribute(const HwFetchMemoAttribute& m, const GLStreamDesc& d) {
  const uint64_t differ = (m.offset ^ d.offset) | uint32_t(m.components ^ d.components) |
                          uint32_t(m.bytes ^ d.bytes) | (m.type ^ d.type) |
                          (m.divisor ^ d.divisor) | uint32_t(m.attribute ^ d.attribute) |
                          uint32_t(m.normalized ^ d.normalized) | uint32_t(m.integer ^ d.integer);
  return differ == 0;
}

// Whether the draw reads what the set-up the memo records read: then a new
// set-up would find every record as it stands and copy nothing new. While
// the stream generation stands, the groups' layout is the one compared last
// and only their sources are compared again.
bool memoHolds(HwVertexFetchMemo& m, const GLContext* gc, const HwContext* hwc,
               const DrawRange& r) {
  const GLDrawState& d = gc->draw;
  const GLDrawRecord& rec = d.drawRecord;
  if (!m.valid || m.first != r.first || m.end != r.end || m.instances != r.instances ||
      m.arrayKind2 != r.arrayKind2 || m.indexed != r.indexed || m.fromFirst != r.fromFirst ||
      m.source != rec.source || m.allBuffers != rec.allBuffers ||
      m.constantMask != rec.constantMask || m.edgeFlags != rec.edgeFlags ||
      m.vertexMode != hwc->draw.vertexMode ||
      m.vertexProgram != hwc->shaderValidation.lastVertexId || m.groupCount != d.streamGroupCount)
    return false;
  for (uint32_t i = 0; i < m.groupCount; ++i) {
    const HwFetchMemoGroup& k = m.groups[i];
    const GLStreamGroup& g = d.streamGroups[i];
    if (k.base != g.base || k.buffer != g.buffer) return false;
    if (k.buffer && (k.buffer->storageSerial != k.storageSerial || k.buffer->rebind)) return false;
  }
  if (m.streamGeneration == d.streamGeneration) return true;
  uint32_t a = 0;
  for (uint32_t i = 0; i < m.groupCount; ++i) {
    const HwFetchMemoGroup& k = m.groups[i];
    const GLStreamGroup& g = d.streamGroups[i];
    if (k.stride != g.stride || k.divisor != g.divisor || k.count != g.count) return false;
    for (uint32_t j = 0; j < g.count; ++j)
      if (!sameAttribute(m.attributes[a++], g.descs[j])) return false;
  }
  m.streamGeneration = d.streamGeneration;
  return true;
}

// The client copies the memo's set-up kept still hold the arrays' bytes in
// the streaming buffer the slots bind.
bool keptCopiesHold(const HwVertexFetchMemo& m, const HwContext* hwc) {
  const HwStreamedArrays& k = hwc->vertexInput.streamed;
  const HwScreenStreams* streams = hwc->screenStreams;
  if (!k.buffer || !streams || k.buffer != streams->vertex ||
      k.restarts != k.buffer->streamRestarts || k.buffer->rebind)
    return false;
  uint32_t at = 0, n = 0;
  for (uint32_t i = 0; i < m.groupCount; ++i) {
    const uint8_t* source = m.groups[i].copySource;
    if (!source) continue;
    if (n >= k.count || memcmp(k.data + at, source, k.bytes[n]) != 0) return false;
    at += k.bytes[n++];
  }
  return n == k.count;
}

// Records what the set-up read, when it is small enough and its result
// depends on nothing else: buffers bound in place, the kept client copies
// (compared again at each draw) and the current values as constants.
// `unconverted`: no attribute of the draw needs conversion. `layoutKept`:
// the memo already records the draw's layout.
void recordMemo(HwVertexFetchMemo& m, const GLContext* gc, const HwContext* hwc,
                const DrawRange& r, Copies copies, bool unconverted, bool layoutKept) {
  const GLDrawState& d = gc->draw;
  const GLDrawRecord& rec = d.drawRecord;
  m.valid = 0;
  if (copies == Copies::Other || d.streamGroupCount > kHwFetchMemoGroups) return;
  uint32_t a = 0;
  for (uint32_t i = 0; i < d.streamGroupCount; ++i) {
    const GLStreamGroup& g = d.streamGroups[i];
    if (g.count > kGLMaxStreamDescs || g.count > kHwFetchMemoAttributes - a) return;
    HwFetchMemoGroup& k = m.groups[i];
    k.base = g.base;
    k.buffer = static_cast<HwBuffer*>(g.buffer);
    k.storageSerial = k.buffer ? k.buffer->storageSerial : 0;
    k.copySource = nullptr;
    if (layoutKept) {
      a += g.count;
      continue;
    }
    k.stride = g.stride;
    k.divisor = g.divisor;
    k.count = g.count;
    for (uint32_t j = 0; j < g.count; ++j) {
      const GLStreamDesc& s = g.descs[j];
      m.attributes[a++] = {s.offset,   s.components, s.bytes,     s.type,
                           s.divisor,  s.attribute,  s.normalized, s.integer};
    }
  }
  // The kept copies, in the order of their slots: one per client stream
  // with an attribute the hardware fetches.
  if (copies == Copies::Kept) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < d.streamGroupCount; ++i) {
      const GLStreamGroup& g = d.streamGroups[i];
      bool fetched = unconverted && g.count != 0;
      for (uint32_t j = 0; j < g.count && !fetched; ++j) fetched = !needsConversion(g.descs[j]);
      if (!fetched || g.buffer || !g.base) continue;
      m.groups[i].copySource =
          static_cast<const uint8_t*>(g.base) + uint64_t(copyStart(r, g.divisor)) * g.stride;
      ++n;
    }
    if (n != hwc->vertexInput.streamed.count) return;
  }
  m.copies = copies == Copies::Kept;
  m.constants = rec.constantMask && !constantsThroughStream(hwc, rec.constantMask);
  m.allBuffers = rec.allBuffers;
  m.source = rec.source;
  m.constantMask = rec.constantMask;
  m.first = r.first;
  m.end = r.end;
  m.instances = r.instances;
  m.arrayKind2 = r.arrayKind2;
  m.indexed = r.indexed;
  m.fromFirst = r.fromFirst;
  m.edgeFlags = rec.edgeFlags;
  m.vertexMode = hwc->draw.vertexMode;
  m.vertexProgram = hwc->shaderValidation.lastVertexId;
  m.groupCount = d.streamGroupCount;
  m.streamGeneration = d.streamGeneration;
  m.valid = 1;
}

// Whether the draw's stream layout, program and stage mode are the ones the
// layout memo recorded, with the elements as that set-up left them.
// `memoLayout`: the draw memo, recording the same layout when `withMemo` is
// set, found the draw's layout to be the one it recorded.
bool layoutHolds(const HwFetchLayoutMemo& m, const GLContext* gc, const HwContext* hwc,
                 bool memoLayout) {
  const GLDrawState& d = gc->draw;
  if (!m.valid || m.elementSerial != hwc->vertexInput.elementSerial ||
      m.vertexMode != hwc->draw.vertexMode ||
      m.vertexProgram != hwc->shaderValidation.lastVertexId ||
      m.constantMask != d.drawRecord.constantMask || d.drawRecord.edgeFlags ||
      m.groupCount != d.streamGroupCount)
    return false;
  if (m.withMemo && memoLayout) return true;
  uint32_t a = 0;
  for (uint32_t i = 0; i < m.groupCount; ++i) {
    const GLStreamGroup& g = d.streamGroups[i];
    if (m.strides[i] != g.stride || m.divisors[i] != g.divisor || m.counts[i] != g.count)
      return false;
    for (uint32_t j = 0; j < g.count; ++j)
      if (!sameAttribute(m.attributes[a++], g.descs[j])) return false;
  }
  return true;
}

void recordLayout(HwFetchLayoutMemo& m, const GLContext* gc, const HwContext* hwc) {
  const GLDrawState& d = gc->draw;
  m.valid = 0;
  if (d.streamGroupCount > kHwFetchMemoGroups) return;
  uint32_t a = 0;
  for (uint32_t i = 0; i < d.streamGroupCount; ++i) {
    const GLStreamGroup& g = d.streamGroups[i];
    if (g.count > kGLMaxStreamDescs || g.count > kHwFetchMemoAttributes - a) return;
    m.strides[i] = g.stride;
    m.divisors[i] = g.divisor;
    m.counts[i] = g.count;
    for (uint32_t j = 0; j < g.count; ++j) {
      const GLStreamDesc& s = g.descs[j];
      m.attributes[a++] = {s.offset,   s.components, s.bytes,     s.type,
                           s.divisor,  s.attribute,  s.normalized, s.integer};
    }
  }
  m.groupCount = d.streamGroupCount;
  m.vertexMode = hwc->draw.vertexMode;
  m.vertexProgram = hwc->shaderValidation.lastVertexId;
  m.constantMask = d.drawRecord.constantMask;
  m.elementSerial = hwc->vertexInput.elementSerial;
  m.valid = 1;
}

}  // namespace

void __glQ7ExcSetVertexElement(HwContext* hwc, uint32_t element, uint32_t formatCode,
                               uint32_t slot, uint32_t offset, uint32_t divisor) {
  if (element >= kHwVertexElements) return;
  const HwVertexElement next{{(formatCode & 0x3F) << 16 | (slot & 0x1F), offset, divisor, 0}};
  HwVertexElement& e = hwc->vertexInput.elements[element];
  hwc->vertexInput.memo.valid = 0;
  hwc->vertexInput.elementsHeld |= 1u << element;
  if (memcmp(&e, &next, sizeof e) == 0) return;
  e = next;
  ++hwc->vertexInput.elementSerial;
  hwc->emit.dirty.vertexElementMask |= 1u << element;
}

void __glQ7ExcBindVertexSlot(HwContext* hwc, uint32_t b, HwBuffer* buffer, uint32_t stride,
                             uint32_t offset) {
  if (b >= kHwVertexSlots) return;
  HwVertexBufferSlot& s = hwc->vertexInput.slots[b];
  EmitDirtyState& dirty = hwc->emit.dirty;
  const uint32_t bit = 1u << b;
  hwc->vertexInput.memo.valid = 0;
  if (buffer != s.buffer || (buffer && buffer->rebind)) {
    releaseSlot(hwc, b);
    if (buffer) {
      buffer->vertexSlotMask |= bit;
      __glQ7ExcCountBufferUse(hwc, buffer);
      hwc->vertexInput.boundSlots |= bit;
    }
    s.buffer = buffer;
    hwc->vertexInput.slotStorage[b] = buffer ? buffer->storageSerial : 0;
    dirty.vertexBufferMask |= bit;
    if (b < kHazardVertexBuffers) hwc->hazards.bound.vertexBuffers[b] = fencesOf(buffer);
  } else if (buffer && buffer->storageSerial != hwc->vertexInput.slotStorage[b]) {
    // The same buffer with its storage made anew: the slot sends the new
    // storage's address and tracks its fences; the binding stays counted.
    hwc->vertexInput.slotStorage[b] = buffer->storageSerial;
    dirty.vertexBufferMask |= bit;
    if (b < kHazardVertexBuffers) hwc->hazards.bound.vertexBuffers[b] = fencesOf(buffer);
  }
  if (offset != s.offset) {
    s.offset = offset;
    dirty.vertexOffsetMask |= bit;
  }
  if (stride != s.stride) {
    s.stride = stride;
    dirty.vertexStrideMask |= bit;
  }
}

void __glQ7ExcUnbindVertexSlots(HwContext* hwc, uint32_t first) {
  // Only the slots bound since they were last unbound can hold a buffer.
  static_assert(kHwVertexSlots == 32);
  uint32_t& bound = hwc->vertexInput.boundSlots;
  const uint32_t from = first >= kHwVertexSlots ? 0 : ~0u << first;
  hwc->vertexInput.memo.valid = 0;
  for (uint32_t m = bound & from; m; m &= m - 1) {
    const uint32_t b = uint32_t(std::countr_zero(m));
    HwVertexBufferSlot& s = hwc->vertexInput.slots[b];
    bound &= ~(1u << b);
    if (!s.buffer) continue;
    releaseSlot(hwc, b);
    // The hardware keeps the slot's offset and stride: the next binding
    // sends its own whatever they are.
    s = {nullptr, ~0u, ~0u};
    hwc->emit.dirty.vertexBufferMask |= 1u << b;
    if (b < kHazardVertexBuffers) hwc->hazards.bound.vertexBuffers[b] = nullptr;
  }
}

void __glQ7ExcBindIndexBuffer(HwContext* hwc, HwBuffer* buffer, uint32_t indexSize,
                              uint32_t offset) {
  HwIndexBinding& ib = hwc->vertexInput.index;
  EmitDirtyState& dirty = hwc->emit.dirty;
  if (!hwc->vertexInput.memo.indexed) hwc->vertexInput.memo.valid = 0;
  if (buffer != ib.buffer || (buffer && buffer->rebind)) {
    if (ib.buffer) {
      ib.buffer->boundAsIndex = 0;
      __glQ7ExcReleaseBufferUse(hwc, ib.buffer);
    }
    if (buffer) {
      buffer->boundAsIndex = 1;
      __glQ7ExcCountBufferUse(hwc, buffer);
    }
    ib.buffer = buffer;
    hwc->vertexInput.indexStorage = buffer ? buffer->storageSerial : 0;
    dirty.vertexInputBits |= 0x1;
    hwc->hazards.bound.indexBuffer = fencesOf(buffer);
  } else if (buffer && buffer->storageSerial != hwc->vertexInput.indexStorage) {
    // Its storage made anew: send the new address, track the new fences.
    hwc->vertexInput.indexStorage = buffer->storageSerial;
    dirty.vertexInputBits |= 0x1;
    hwc->hazards.bound.indexBuffer = fencesOf(buffer);
  }
  if (indexSize != ib.indexSize) {
    ib.indexSize = indexSize;
    dirty.vertexInputBits |= 0x1;  // the size goes with the address
  }
  if (offset != ib.offset) {
    ib.offset = offset;
    dirty.vertexInputBits |= 0x2;
  }
}

namespace {

// The set-up proper, when the memo does not hold: apart from the memo's
// check, which every draw makes.
[[gnu::noinline]] void setUpAgain(GLContext* gc, HwContext* hwc, const DrawRange& range) {
  GLDrawState& d = gc->draw;
  const GLDrawRecord& rec = d.drawRecord;
  HwVertexInputState& vi = hwc->vertexInput;
  HwVertexFetchMemo& memo = vi.memo;
  // The memo's check of this draw, just made, left its stream generation at
  // the draw's when the draw's layout is the one the memo recorded.
  const bool memoLayout = memo.valid && memo.streamGeneration == d.streamGeneration;
  memo.valid = 0;

  // The fast set-up binds only buffer objects: current values and edge
  // flags need the streaming buffer.
  const bool buffersOnly = rec.allBuffers && rec.constantMask == 0 && !rec.edgeFlags;
  bool ok = true;
  bool unconverted = false;  // the set-up found no attribute that needs conversion
  bool layoutCurrent = false;  // the layout memo records the draw's layout
  Copies copies = Copies::None;
  if (buffersOnly && rec.source == kGLDrawSourceArrays && vi.directPathValid &&
      d.streamsUnchanged) {
    // Same streams as the last draw: only the slots' offsets can differ.
    directPath(gc, hwc, range);
  } else if (!buffersOnly && layoutHolds(vi.layout, gc, hwc, memoLayout)) {
    // The elements and the conversion table stand: only the sources and
    // the copies are set up again.
    vi.directPathValid = 0;
    ok = generalSetup(gc, hwc, range, &copies, true, &unconverted);
    unconverted = layoutCurrent = true;
  } else {
    uint16_t previous[std::size(vi.inputConversion)];
    memcpy(previous, vi.inputConversion, sizeof previous);
    memset(vi.inputConversion, 0, sizeof vi.inputConversion);
    bool fetchedOnly = false;
    const uint32_t held = vi.elementsHeld;
    vi.elementsHeld = 0;
    if (buffersOnly) {
      fastSetup(gc, hwc, range);
      vi.directPathValid = rec.source == kGLDrawSourceArrays;
    } else {
      vi.directPathValid = 0;
      ok = generalSetup(gc, hwc, range, &copies, false, &fetchedOnly);
    }
    clearElements(hwc, held & ~vi.elementsHeld);
    // The vertex stage learns of a changed conversion table.
    if (memcmp(previous, vi.inputConversion, sizeof previous) != 0) {
      hwc->translated.vertexImageChanged |= kVertexImageConversions;
      ++vi.elementSerial;
    }
    vi.layout.valid = 0;
    if (ok && fetchedOnly) recordLayout(vi.layout, gc, hwc);
    unconverted = fetchedOnly;
    layoutCurrent = vi.layout.valid;
  }
  if (ok) recordMemo(memo, gc, hwc, range, copies, unconverted, memoLayout);
  vi.layout.withMemo = ok && layoutCurrent && memo.valid;
  if (ok) ok = indexSetup(gc, hwc);
  if (!ok) d.skipDraw = 1;
}

}  // namespace

void __glQ7ExcSetupVertexFetch(GLContext* gc, HwContext* hwc) {
  GLDrawState& d = gc->draw;
  d.skipDraw = 0;
  const DrawRange range = drawRange(gc, hwc);

  // The same streams, buffers, storage and program as the last set-up: its
  // records stand. Only the client bytes it kept are compared again, and
  // the current values reach the constants at every draw.
  HwVertexFetchMemo& memo = hwc->vertexInput.memo;
  if (memoHolds(memo, gc, hwc, range) && (!memo.copies || keptCopiesHold(memo, hwc))) {
    if (memo.constants) __glQ7ExcUpdateCurrentAttribConstants(gc);
    // An unindexed set-up left no index buffer bound, and a binding drops
    // its memo.
    if (range.indexed && !indexSetup(gc, hwc)) d.skipDraw = 1;
    return;
  }
  setUpAgain(gc, hwc, range);
}
