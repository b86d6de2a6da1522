// Array draws compiled into lists: the enabled arrays are read while the
// list is compiled and their vertices stored as list geometry in a fixed
// slot order (merged into the open geometry node when the layout allows),
// glArrayElement becomes attribute and vertex commands, and the element
// fetch that immediate glArrayElement shares.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "api_gen/dispatch_access.h"
#include "gl/array_draw.h"
#include "gl/attrib_entries.h"
#include "gl/command.h"
#include "gl/context.h"
#include "gl/conversion_tables.h"
#include "gl/error.h"
#include "gl/imports.h"
#include "gl/lists.h"
#include "gl/vertex_array.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/list_tables.h"

namespace {

GLContext* current() { return __glCurrentContext(); }

bool lineMode(uint32_t m) { return m == GL_LINES || m == GL_LINE_LOOP || m == GL_LINE_STRIP; }
// In other modes an enabled edge flag array gets no place in the layout, and recordDraw passes a
// null edge pointer, so __glFetchArrayVertices skips the array without computing its address.
bool keepsEdgeFlags(uint32_t m) {
  return m == GL_TRIANGLES || m == GL_QUADS || m == GL_POLYGON || m == GL_TRIANGLES_ADJACENCY;
}

// The array that gives the position: generic attribute 0 when enabled.
int positionSlot(const GLVertexArrayState* s) {
  // Generic attribute 0 wins when both position arrays are enabled. The conventional slot is also
  // the answer when neither is enabled, so a caller still has to test the enabled bit of the slot
  // it gets back.
  return (s->enabledMask >> kGLArrayGeneric0 & 1) ? kGLArrayGeneric0 : kGLArrayPosition;
}

// The address of element e of an array, or null with *error set when its
// buffer is mapped or the element lies past the buffer's end.
const uint8_t* elementAddress(GLContext* gc, const GLVertexArrayState* s, int slot, int64_t e,
                              uint32_t* error) {
  // A client array has no known length, so its address is returned without a range check. For a
  // buffer array the pointer field is a byte offset into the buffer.
  const GLVertexArrayRecord& r = s->arrays[slot];
  const uint64_t at = uint64_t(e) * r.effectiveStride;
  if (r.bufferName == 0) return static_cast<const uint8_t*>(r.pointer) + at;
  GLBufferObject* b = s->buffers[slot];
  const uint64_t offset = reinterpret_cast<uintptr_t>(r.pointer);
  // The whole element has to fit, not just its first byte. With offset 16, stride 12, element 3
  // and 12 bytes per element the end is 16 + 36 + 12 = 64, so a buffer of 64 bytes passes and one
  // of 63 gives the error.
  if (!b || b->mapped || offset + at + r.elementBytes > b->size) {
    *error = GL_INVALID_OPERATION;
    return nullptr;
  }
  auto* base = static_cast<const uint8_t*>(__glDeviceCall<kDevMapBufferObject>(gc, b));
  if (!base) {
    *error = GL_INVALID_OPERATION;
    return nullptr;
  }
  return base + offset + at;
}

// Reads component i of one element as a float. A normalized integer is scaled so that its type's
// largest value becomes 1.0 (127 for a signed byte, 65535 for an unsigned short); otherwise the
// number is kept as it is, so 127 stays 127.0.
float component(const uint8_t* p, uint32_t type, uint8_t normalized, int i) {
  switch (type) {
    case GL_BYTE: {
      const float v = float(__glListRead<int8_t>(p + i));
      return normalized ? v * (1.0f / 127.0f) : v;
    }
    case GL_UNSIGNED_BYTE: {
      const uint8_t v = p[i];
      return normalized ? __glUByteToFloat[v] : float(v);
    }
    case GL_SHORT: {
      const float v = float(__glListRead<int16_t>(p + 2 * i));
      return normalized ? v * (1.0f / 32767.0f) : v;
    }
    case GL_UNSIGNED_SHORT: {
      const float v = float(__glListRead<uint16_t>(p + 2 * i));
      return normalized ? v * (1.0f / 65535.0f) : v;
    }
    case GL_INT: {
      const int32_t v = __glListRead<int32_t>(p + 4 * i);
      // The scaling is done in double because a float cannot hold all 32-bit integers exactly; the
      // value is rounded to float once, at the end.
      return normalized ? float(double(v) * (1.0 / 2147483647.0)) : float(v);
    }
    case GL_UNSIGNED_INT: {
      const uint32_t v = __glListRead<uint32_t>(p + 4 * i);
      return normalized ? float(double(v) * (1.0 / 4294967295.0)) : float(v);
    }
    case GL_FLOAT: return __glListRead<float>(p + 4 * i);
    case GL_DOUBLE: return float(__glListRead<double>(p + 8 * i));
    default: return 0.0f;  // types outside the table keep their room only
  }
}

// Converts `take` components (of the array's size) into out, filling the
// rest from `fill`.
void convert(const uint8_t* p, const GLVertexArrayRecord& r, uint32_t take, const float* fill, float* out) {
  // A component the array does not have comes from the same position in fill. A three-component
  // array widened to four words with the fill 0, 0, 0, 1 therefore ends in 1.
  for (uint32_t i = 0; i < take; ++i)
    out[i] = int32_t(i) < r.size ? component(p, r.type, r.normalized, int(i)) : fill[i];
}

// A colour of bytes as one packed RGBA8 word; signed bytes become what the
// immediate signed colour commands make of them.
uint32_t packedColor(const uint8_t* p, const GLVertexArrayRecord& r) {
  // Alpha starts at 255, so a colour of three bytes comes out opaque.
  uint8_t c[4] = {0, 0, 0, 255};
  const bool bgra = r.type == kGLTypeBGRAUnsignedByte;
  for (int i = 0; i < std::min(r.size, 4); ++i) {
    const uint8_t b = p[i];
    c[i] = r.type == GL_BYTE ? __glColorByteToUByte(GLbyte(b)) : b;
  }
  // The bytes were read in blue, green, red order, and the swap puts red first: 10, 20, 30, 40 is
  // stored as 30, 20, 10, 40.
  if (bgra) std::swap(c[0], c[2]);
  uint32_t w;
  // Copying the bytes keeps red first in memory on any byte order, which is what a reader taking
  // the word as four unsigned bytes expects.
  memcpy(&w, c, 4);
  return w;
}

bool packedColorType(uint32_t type) {
  return type == GL_BYTE || type == GL_UNSIGNED_BYTE || type == kGLTypeBGRAUnsignedByte;
}

// The layout id and words of each array slot in the fixed order; 0 words
// for an array that gets no place.
struct SlotForm {
  // Bit number in layoutMask and base-64 digit in layoutSignature. The fetch reports the same id
  // as 1024 + id in its codes.
  uint32_t id;
  // Number of 4-byte words the array takes in a stored vertex, which can differ from its own
  // component count.
  uint32_t words;
};

// Both __glBuildArrayLayout and __glFetchArrayVertices take their sizes from here, which keeps the
// stride of the node equal to what the fetch writes. A change to one id or word count also affects
// the signatures in kSpecials and the command chosen in __glsave_ArrayElement.
SlotForm formOf(const GLVertexArrayState* s, int slot) {
  const GLVertexArrayRecord& r = s->arrays[slot];
  if (slot == kGLArrayNormal) return {6, 3};
  if (slot == kGLArrayColor) {
    // A colour array of another size gets no place, and since the fetch asks the same question it
    // writes nothing for it.
    if (r.size != 3 && r.size != 4) return {0, 0};
    if (packedColorType(r.type)) return {5, 1};
    return r.size == 3 ? SlotForm{3, 3} : SlotForm{4, 4};
  }
  if (slot == kGLArraySecondaryColor) return {32, 3};
  if (slot == kGLArrayFogCoord) return {33, 1};
  if (slot >= kGLArrayTexCoord0 && slot < kGLArrayTexCoord0 + 8) {
    const uint32_t u = uint32_t(slot - kGLArrayTexCoord0);
    // The component count picks a band of eight ids and the unit picks the id inside it. Unit 2
    // has id 9 with one or two components, 17 with three and 25 with four. A single component
    // still takes two words, the second filled with 0.
    if (r.size <= 2) return {7 + u, 2};
    return r.size == 3 ? SlotForm{15 + u, 3} : SlotForm{23 + u, 4};
  }
  // Generic attributes above 0 take four words whatever their size, the missing ones filled from
  // 0, 0, 0, 1. Attribute 0 never gets here as an attribute, because it is stored as the position.
  if (slot > kGLArrayGeneric0) return {34 + uint32_t(slot - kGLArrayGeneric0), 4};
  return {0, 0};
}

// The slots in layout order, the position last (kGLArrayPosition stands for
// the position array in use), the edge flag in its place.
constexpr int kOrder[] = {2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 6,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 0};

// ---- the specialised fetches ----

struct FetchSource {
  // First byte of element 0 in client memory. In the pair handed to a fetch, entry 0 is the
  // attribute array and entry 1 the position array.
  const uint8_t* base;
  uint32_t stride;
};

using SpecialFetch = void (*)(const FetchSource* src, int64_t e, float* out, float* bounds);

// Copies A attribute words, then V position words, with no conversion and no range check, so the
// caller must have matched types and sizes beforehand. The bounds pointer is used without a test
// and must not be null here.
template <int A, int V>
void fetchElement(const FetchSource* src, int64_t e, float* out, float* bounds) {
  // With A equal to 0 there is no attribute array and its source entry stays null, so it must not
  // be read.
  if (A) memcpy(out, src[0].base + e * src[0].stride, 4 * A);
  const float* p = reinterpret_cast<const float*>(src[1].base + e * src[1].stride);
  // The position goes through a local copy because client data need not be aligned for float
  // access.
  float v[4];
  memcpy(v, p, 4 * V);
  memcpy(out + A, v, 4 * V);
  __glWidenListBounds(bounds, v, V);
}

}  // namespace

// The eight functions differ just in their word counts. Names that share counts, such as C3V3 and
// N3V3, run the same copy; which array the first words come from is decided by the table entry.
void __glFetchElement_V2(const FetchSource* s, int64_t e, float* o, float* b) { fetchElement<0, 2>(s, e, o, b); }
void __glFetchElement_V3(const FetchSource* s, int64_t e, float* o, float* b) { fetchElement<0, 3>(s, e, o, b); }
void __glFetchElement_C3V3(const FetchSource* s, int64_t e, float* o, float* b) { fetchElement<3, 3>(s, e, o, b); }
// Four unsigned colour bytes travel as one word. The copy moves bits and does no float arithmetic,
// so the result equals what packedColor makes of the same array.
void __glFetchElement_C4ubV2(const FetchSource* s, int64_t e, float* o, float* b) { fetchElement<1, 2>(s, e, o, b); }
void __glFetchElement_C4ubV3(const FetchSource* s, int64_t e, float* o, float* b) { fetchElement<1, 3>(s, e, o, b); }
void __glFetchElement_N3V3(const FetchSource* s, int64_t e, float* o, float* b) { fetchElement<3, 3>(s, e, o, b); }
void __glFetchElement_T2V3(const FetchSource* s, int64_t e, float* o, float* b) { fetchElement<2, 3>(s, e, o, b); }
void __glFetchElement_T4V4(const FetchSource* s, int64_t e, float* o, float* b) { fetchElement<4, 4>(s, e, o, b); }

namespace {

struct Special {
  // The layout ids as base-64 digits, the position last. A float normal (id 6) before a
  // three-component position (id 1) gives 6 * 64 + 1 = 385, and a four-component texture
  // coordinate (23) before a four-component position (2) gives 1474.
  uint64_t signature;
  int attributeSlot;  // -1 for none
  uint32_t type;      // what the attribute array must hold
  int32_t size;
  // Exact component count of the position. The signature alone is not enough, since a
  // one-component position shares id 0 with a two-component one.
  int32_t positionSize;
  SpecialFetch fetch;
};
constexpr Special kSpecials[] = {
    {0, -1, 0, 0, 2, &__glFetchElement_V2},
    {1, -1, 0, 0, 3, &__glFetchElement_V3},
    {193, kGLArrayColor, GL_FLOAT, 3, 3, &__glFetchElement_C3V3},
    {320, kGLArrayColor, GL_UNSIGNED_BYTE, 4, 2, &__glFetchElement_C4ubV2},
    {321, kGLArrayColor, GL_UNSIGNED_BYTE, 4, 3, &__glFetchElement_C4ubV3},
    {385, kGLArrayNormal, GL_FLOAT, 3, 3, &__glFetchElement_N3V3},
    {449, kGLArrayTexCoord0, GL_FLOAT, 2, 3, &__glFetchElement_T2V3},
    {1474, kGLArrayTexCoord0, GL_FLOAT, 4, 4, &__glFetchElement_T4V4},
};

}  // namespace

// Fills h with the header for count vertices and returns an index into kSpecials, or -1 for the
// general fetch. *ok turns false solely when the edge flag block cannot be allocated. That block
// belongs to h until a node takes it over.
int32_t __glBuildArrayLayout(GLContext* gc, uint32_t mode, uint32_t count, ListGeometryRecord* h, bool* ok) {
  *ok = true;
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  // The layout is built from the arrays every time, so the fetch never
  // writes more than the node was sized for; a merge with the open node
  // needs the same layout mask, which gives the same layout.
  *h = ListGeometryRecord{};
  h->mode = mode;
  h->vertexCount = count;
  h->runCount = 1;
  // Each minimum starts at the largest float and each maximum at its negative, so the first vertex
  // widened into the box sets both ends.
  for (int axis = 0; axis < 3; ++axis) {
    h->bounds[2 * axis] = 3.4028235e38f;
    h->bounds[2 * axis + 1] = -3.4028235e38f;
  }
  const uint32_t enabled = s->enabledMask;
  const bool edges = keepsEdgeFlags(mode) && (enabled >> kGLArrayEdgeFlag & 1);
  if (edges) {
    // Edge flags live in their own block, one byte per vertex, and add nothing to the stride. At
    // least one byte is requested so that a count of zero does not ask for an empty block.
    h->edgeFlags = static_cast<uint8_t*>(__glContextImports(gc)->malloc(gc, std::max<uint32_t>(count, 1)));
    if (!h->edgeFlags) {
      __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
      *ok = false;
      return -1;
    }
  }
  {
    gc->vertexArrays.arrayStateChanged = 0;
    const int pos = positionSlot(s);
    for (int slot : kOrder) {
      if (slot == kGLArrayEdgeFlag) {
        if (edges) {
          h->slotFlags |= kGLDrawEdgeFlagBit;
          h->layoutMask |= uint64_t(1) << 31;
          h->layoutSignature = h->layoutSignature * 64 + 31;
        }
        continue;
      }
      SlotForm f;
      int stored = slot;
      // Either position array is recorded as slot 0, so code using the stored layout need not know
      // which one supplied the data.
      if (slot == kGLArrayPosition) {
        if (!(enabled >> pos & 1)) continue;
        const int32_t size = s->arrays[pos].size;
        f = size <= 2 ? SlotForm{0, 2} : size == 3 ? SlotForm{1, 3} : SlotForm{2, 4};
        stored = 0;
      } else {
        if (!(enabled >> slot & 1)) continue;
        f = formOf(s, slot);
        if (!f.words) continue;
      }
      // The offset is taken before the stride grows, both in 4-byte words. With a three-word
      // normal and a three-word position the offsets are 0 and 3 and the stride ends at 6.
      h->offset[stored] = h->stride;
      h->components[stored] = f.words;
      h->slotFlags |= 1u << stored;
      h->layoutMask |= uint64_t(1) << f.id;
      // Ten digits fill 60 bits, so a layout of many arrays pushes its first digits out. It still
      // cannot look like a table entry, because the digits left ahead of the position are nonzero
      // and more numerous than the table's.
      h->layoutSignature = h->layoutSignature * 64 + f.id;
      h->attribCount += 1;
      h->stride += f.words;
    }
  }
  if (edges) h->slotFlags |= kGLDrawEdgeFlagBit;
  else h->slotFlags &= ~kGLDrawEdgeFlagBit;
  // A specialised fetch reads client floats (and four unsigned colour bytes)
  // and stores exactly what the general fetch stores.
  if (s->bufferMask & enabled) return -1;
  const int pos = positionSlot(s);
  const GLVertexArrayRecord& p = s->arrays[pos];
  for (int32_t i = 0; i < int32_t(sizeof kSpecials / sizeof kSpecials[0]); ++i) {
    const Special& k = kSpecials[i];
    if (k.signature != h->layoutSignature || edges) continue;
    // The signature records the stored form, not the source type: three shorts and three floats
    // both have id 1. Since signatures in the table are distinct, a mismatch here can end the
    // search at once.
    if (p.type != GL_FLOAT || p.size != k.positionSize) return -1;
    if (k.attributeSlot >= 0) {
      const GLVertexArrayRecord& a = s->arrays[k.attributeSlot];
      // Id 5 also covers signed bytes, three-byte colours and BGRA order, which need packedColor
      // rather than a plain copy.
      if (a.type != k.type || a.size != k.size) return -1;
    }
    return i;
  }
  return -1;
}

// Appends one vertex at *data, moving the pointer past the words written, and returns 0 or a GL
// error. The null arguments select the caller's needs: recordDraw passes bounds and no codes,
// __glsave_ArrayElement passes codes and no bounds. After an error *data may already have moved
// past some arrays.
uint32_t __glFetchArrayVertices(GLContext* gc, int32_t index, void* boundsArg, float** data,
                                uint8_t* edgeFlag, uint32_t* codes) {
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  auto* bounds = static_cast<float*>(boundsArg);
  uint32_t n = 0;
  if (codes) codes[0] = 0;
  if (!s) return 0;
  const uint32_t enabled = s->enabledMask;
  const int pos = positionSlot(s);
  // Keeps the list terminated by a zero after each addition, so the caller's array needs one entry
  // more than the number of arrays.
  auto code = [&](uint32_t id) {
    if (codes) {
      codes[n++] = 1024 + id;
      codes[n] = 0;
    }
  };
  static constexpr float kFill[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  for (int slot : kOrder) {
    const int from = slot == kGLArrayPosition ? pos : slot;
    if (!(enabled >> from & 1)) continue;
    // This test comes before the address is computed, so an edge flag array that nobody wants
    // cannot raise a buffer error.
    if (slot == kGLArrayEdgeFlag && !edgeFlag) continue;
    const GLVertexArrayRecord& r = s->arrays[from];
    uint32_t error = 0;
    // The check runs before formOf is asked, so an enabled array with no place in the layout can
    // still fail the fetch when its buffer is mapped or too short.
    const uint8_t* p = elementAddress(gc, s, from, index, &error);
    if (!p) return error;
    float* out = *data;
    if (slot == kGLArrayEdgeFlag) {
      *edgeFlag = p[0];
      code(31);
      continue;
    }
    if (slot == kGLArrayPosition) {
      const uint32_t words = r.size <= 2 ? 2 : uint32_t(r.size);
      convert(p, r, words, kFill, out);
      if (bounds) __glWidenListBounds(bounds, out, words);
      *data += words;
      // Two, three and four words give the layout ids 0, 1 and 2.
      code(words - 2);
      continue;
    }
    const SlotForm f = formOf(s, slot);
    if (!f.words) continue;
    // Id 5 is the packed colour: four bytes in one word, copied as bits so that they are not
    // converted to a float.
    if (f.id == 5) {
      const uint32_t w = packedColor(p, r);
      memcpy(out, &w, 4);
    } else if (slot > kGLArrayGeneric0) {
      static constexpr float kGenericFill[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      convert(p, r, 4, kGenericFill, out);
    } else {
      convert(p, r, f.words, kFill, out);
    }
    *data += f.words;
    code(f.id);
  }
  return 0;
}

// ---- the compile functions ----

namespace {

uint32_t indexBytes(uint32_t type) {
  // Zero doubles as the sign of an index type that is not accepted.
  return type == GL_UNSIGNED_BYTE ? 1 : type == GL_UNSIGNED_SHORT ? 2 : type == GL_UNSIGNED_INT ? 4 : 0;
}

// Records `count` vertices given by element(i) for i in [0, count) as list
// geometry, in chunks; an error or a failed allocation ends it.
template <typename Element>
void recordDraw(GLContext* gc, uint32_t mode, uint32_t count, Element element) {
  // Callers must have passed hasPosition first: it guarantees that the array state exists and that
  // the stride is at least two words, so the per-vertex size is never zero here.
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  GLListCompileState& l = gc->list;
  uint32_t chunk = count;
  // Separate triangles share no vertices, so a long draw can be cut into pieces. Other modes start
  // as one chunk and are cut solely by the size test below.
  if (mode == GL_TRIANGLES && count > kGLListTriangleSplit) chunk = kGLListTriangleSplit;
  for (uint32_t start = 0; start < count;) {
    uint32_t c = std::min(chunk, count - start);
    ListGeometryRecord h;
    bool ok;
    // The layout is built anew per chunk because each header has its own vertex count, bounds and
    // edge flag block.
    const int32_t special = __glBuildArrayLayout(gc, mode, c, &h, &ok);
    if (!ok) return;
    // A chunk whose data would not fit a node's 32-bit size is made smaller.
    const uint64_t vertexBytes = uint64_t(h.stride) * 4;
    if (vertexBytes && uint64_t(c) * vertexBytes + kGLListGeometryHeaderBytes > kGLListMaxArgBytes) {
      c = uint32_t((kGLListMaxArgBytes - kGLListGeometryHeaderBytes) / vertexBytes);
      // A triangle must not straddle two nodes. If 1000 vertices fit, 999 are kept and the next
      // chunk starts at a triangle's first vertex.
      if (mode == GL_TRIANGLES) c -= c % 3;
      h.vertexCount = c;
    }
    DisplayListNode* open = l.lastGeometryNode;
    ListGeometryRecord into{};
    bool merge = false;
    if (open) {
      // This is a working copy of the open node's header. Counts and bounds change in the copy and
      // reach the node when it is stored back after the vertices are fetched.
      into = __glLoadListGeometry(__glListNodeArgs(open));
      // An equal mask means equal offsets and stride, so the new vertices can extend the old run.
      // Edge flags rule a merge out on either side, as their block is sized for a single chunk.
      // Different line modes may share a header; other modes must be identical.
      merge = into.vertexCount + c <= kGLListMergeLimit && into.layoutMask == h.layoutMask &&
              !into.edgeFlags && !h.edgeFlags && (into.mode == mode || (lineMode(into.mode) && lineMode(mode)));
    }
    DisplayListNode* node =
        __glAllocListNode(gc, uint32_t(uint64_t(c) * vertexBytes + (merge ? 0 : kGLListGeometryHeaderBytes)));
    if (!node) {
      // No node exists to take over the edge flags, so they are released here.
      if (h.edgeFlags) __glContextImports(gc)->free(gc, h.edgeFlags);
      return;
    }
    node->primitiveMode = mode;
    float* out;
    float* bounds;
    if (merge) {
      // A continuation holds bare vertices without a header, which is why its allocation leaves
      // out the header bytes and its data starts at the first argument byte. Its bounds widen the
      // open node's box.
      node->opcode = kGLListContinuation;
      out = reinterpret_cast<float*>(__glListNodeArgs(node));
      bounds = into.bounds;
    } else {
      node->opcode = 5;
      // These hooks go on nodes that carry a header. A merged chunk has no edge flags, so its h
      // owns nothing that needs releasing.
      node->destroyHook = &__glDestroyListGeometry;
      node->releaseHook = &__glReleaseListGeometry;
      out = reinterpret_cast<float*>(__glListNodeArgs(node) + kGLListGeometryHeaderBytes);
      bounds = h.bounds;
    }
    FetchSource src[2] = {};
    // A special index implies client arrays, so the array pointers are real addresses that can be
    // used directly.
    if (special >= 0) {
      const Special& k = kSpecials[special];
      if (k.attributeSlot >= 0)
        src[0] = {static_cast<const uint8_t*>(s->arrays[k.attributeSlot].pointer),
                  s->arrays[k.attributeSlot].effectiveStride};
      const int pos = positionSlot(s);
      src[1] = {static_cast<const uint8_t*>(s->arrays[pos].pointer), s->arrays[pos].effectiveStride};
    }
    uint32_t error = 0;
    float* cursor = out;
    for (uint32_t i = 0; i < c && !error; ++i) {
      int64_t e;
      if (!element(start + i, &e, &error)) break;
      if (special >= 0) {
        kSpecials[special].fetch(src, e, cursor, bounds);
        cursor += h.stride;
      } else {
        uint8_t* edge = h.edgeFlags ? h.edgeFlags + i : nullptr;
        float* before = cursor;
        error = __glFetchArrayVertices(gc, int32_t(e), bounds, &cursor, edge, nullptr);
        // The row position is set from the stride rather than from where the fetch stopped, so a
        // vertex that failed halfway leaves the cursor on a row boundary.
        cursor = before + h.stride;
      }
    }
    // The vertices of a chunk whose fetch failed are emptied.
    if (error) memset(out, 0, size_t(c) * vertexBytes);
    if (merge) {
      // A header covering mixed line modes becomes GL_LINE_STRIP, while each node keeps the mode
      // of its own draw in primitiveMode.
      if (into.mode != mode) into.mode = GL_LINE_STRIP;
      into.runCount += 1;
      into.vertexCount += c;
      __glStoreListGeometry(__glListNodeArgs(open), into);
    } else {
      __glStoreListGeometry(__glListNodeArgs(node), h);
    }
    __glAppendListNode(gc, node);
    // The failed chunk is already in the list, and the error is recorded after it. Chunks stored
    // before it stay, and later ones are not read.
    if (error) return __glRecordDeferredError(gc, error);
    start += c;
  }
}

bool hasPosition(const GLVertexArrayState* s) {
  // Without a position array the draw produces no vertices, so callers record nothing, even when
  // other arrays are enabled.
  return s && (s->enabledMask & ((1u << kGLArrayPosition) | (1u << kGLArrayGeneric0)));
}

void saveDrawArrays(GLContext* gc, GLenum mode, GLint first, GLsizei count) {
  // The primitive modes are consecutive values from GL_POINTS up, so one comparison covers them.
  // Arguments are checked before the empty-draw return, so a bad mode is reported even when count
  // is 0.
  if (mode > GL_TRIANGLE_STRIP_ADJACENCY) return __glListErrorInvalidEnum(gc);
  if (count < 0 || first < 0) return __glListErrorInvalidValue(gc);
  if (!hasPosition(gc->vertexArrays.currentArrayState) || count == 0) return;
  // The element number is formed in 64 bits, so first + i cannot overflow the way a 32-bit sum
  // could.
  recordDraw(gc, mode, uint32_t(count), [first](uint32_t i, int64_t* e, uint32_t*) {
    *e = int64_t(first) + i;
    return true;
  });
}

void saveDrawElements(GLContext* gc, GLenum mode, GLsizei count, GLenum type, const void* indices) {
  if (mode > GL_TRIANGLE_STRIP_ADJACENCY) return __glListErrorInvalidEnum(gc);
  const uint32_t size = indexBytes(type);
  if (!size) return __glListErrorInvalidEnum(gc);
  if (count < 0) return __glListErrorInvalidValue(gc);
  if (!hasPosition(gc->vertexArrays.currentArrayState) || count == 0) return;
  const uint8_t* base = static_cast<const uint8_t*>(indices);
  uint64_t limit = UINT64_MAX;  // bytes readable from base
  uint32_t failure = 0;
  // With an element buffer bound, indices is a byte offset into it, so a null pointer is valid
  // there and means offset 0. Without one it is a client address.
  if (GLBufferObject* b = __glCurrentElementBuffer(gc, nullptr)) {
    const uint64_t offset = reinterpret_cast<uintptr_t>(indices);
    void* storage = b->mapped ? nullptr : __glDeviceCall<kDevMapBufferObject>(gc, b);
    if (!storage || offset > b->size) {
      failure = GL_INVALID_OPERATION;
    } else {
      base = static_cast<const uint8_t*>(storage) + offset;
      // Bytes left after the offset. A 100-byte buffer with offset 40 leaves 60, enough for 30
      // unsigned shorts: index 29 ends at byte 60 and passes, index 30 would end at 62 and stops
      // the draw. Client indices keep the unlimited value.
      limit = b->size - offset;
    }
  } else if (!indices) {
    return;  // no indices to read
  }
  if (failure) return __glRecordDeferredError(gc, failure);
  recordDraw(gc, mode, uint32_t(count), [=](uint32_t i, int64_t* e, uint32_t* error) {
    // An index past the buffer's end stops the draw after what was recorded.
    if ((uint64_t(i) + 1) * size > limit) {
      *error = GL_INVALID_OPERATION;
      return false;
    }
    const uint8_t* p = base + size_t(i) * size;
    *e = size == 1 ? *p : size == 2 ? __glListRead<uint16_t>(p) : __glListRead<uint32_t>(p);
    return true;
  });
}

}  // namespace

void __glsave_DrawArrays(GLenum mode, GLint first, GLsizei count) {
  GLContext* gc = current();
  // Recording stores vertices and draws nothing, so in GL_COMPILE_AND_EXECUTE the draw is first
  // performed through the outside block with the same arguments. The other draw entry points
  // follow the same order.
  if (gc->list.listMode == GL_COMPILE_AND_EXECUTE)
    __glDispatchGet<kSlotDrawArrays>(&gc->outsideBlock)(mode, first, count);
  saveDrawArrays(gc, mode, first, count);
}

void __glsave_DrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  GLContext* gc = current();
  if (gc->list.listMode == GL_COMPILE_AND_EXECUTE)
    __glDispatchGet<kSlotDrawElements>(&gc->outsideBlock)(mode, count, type, indices);
  saveDrawElements(gc, mode, count, type, indices);
}

void __glsave_DrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                const void* indices) {
  GLContext* gc = current();
  if (gc->list.listMode == GL_COMPILE_AND_EXECUTE)
    __glDispatchGet<kSlotDrawRangeElements>(&gc->outsideBlock)(mode, start, end, count, type, indices);
  // Apart from this test the range does not affect the recording; the indices themselves are not
  // compared with it.
  if (end < start) return __glListErrorInvalidValue(gc);
  saveDrawElements(gc, mode, count, type, indices);
}

void __glsave_MultiDrawArrays(GLenum mode, const GLint* first, const GLsizei* count, GLsizei drawcount) {
  GLContext* gc = current();
  if (gc->list.listMode == GL_COMPILE_AND_EXECUTE)
    __glDispatchGet<kSlotMultiDrawArrays>(&gc->outsideBlock)(mode, first, count, drawcount);
  // The pointers are tested here, after the executed draw has received them unchanged. The parts
  // are then recorded as separate draws, which recordDraw may merge into one geometry node.
  if (!first || !count) return;
  for (GLsizei i = 0; i < drawcount; ++i)
    if (count[i] > 0) saveDrawArrays(gc, mode, first[i], count[i]);
}

void __glsave_MultiDrawElements(GLenum mode, const GLsizei* count, GLenum type, const void* const* indices,
                                GLsizei drawcount) {
  GLContext* gc = current();
  if (gc->list.listMode == GL_COMPILE_AND_EXECUTE)
    __glDispatchGet<kSlotMultiDrawElements>(&gc->outsideBlock)(mode, count, type, indices, drawcount);
  if (!count || !indices) return;
  for (GLsizei i = 0; i < drawcount; ++i)
    if (count[i] > 0) saveDrawElements(gc, mode, count[i], type, indices[i]);
}

void __glsave_ArrayElement(GLint i) {
  GLContext* gc = current();
  // No array stores more than four words, so four per slot is enough for the whole vertex.
  float values[kGLArraySlotCount * 4];
  float* cursor = values;
  uint8_t edge = 0;
  uint32_t codes[kGLArraySlotCount + 1] = {};
  if (i < 0) return __glListErrorInvalidValue(gc);
  // The vertex is fetched completely before the first command goes out, so an error leaves no
  // partial set of attributes in the list.
  if (uint32_t error = __glFetchArrayVertices(gc, i, nullptr, &cursor, &edge, codes))
    return __glRecordDeferredError(gc, error);
  // Each command is recorded (and in GL_COMPILE_AND_EXECUTE performed)
  // through the list-compile block.
  const GLDispatchTable* t = &gc->listCompileBlock;
  const float* p = values;
  for (uint32_t k = 0; k < kGLArraySlotCount; ++k) {
    const uint32_t code = codes[k];
    // Ends at the zero terminator, which is the first entry when no array state exists or no array
    // is enabled.
    if (code < kGLFetchVertex2 || code > kGLFetchLast) return;
    // The position comes last in the fetch order and its command completes the vertex, so the
    // function returns here, with the attributes already issued.
    if (code == kGLFetchVertex2) return __glDispatchGet<kSlotVertex2fv>(t)(p);
    if (code == kGLFetchVertex2 + 1) return __glDispatchGet<kSlotVertex3fv>(t)(p);
    if (code == kGLFetchVertex2 + 2) return __glDispatchGet<kSlotVertex4fv>(t)(p);
    // p must advance by exactly the words the fetch stored for that code. For a normal and a
    // three-component position the codes are 1030, 1025, 0, and p moves by 3 between them. The
    // range tests depend on their order: unit 0 is caught by equality first, so the comparison
    // after it sees units 1 to 7. The edge flag does not move p, because it is kept in its own
    // byte.
    if (code == kGLFetchColor3) __glDispatchGet<kSlotColor3fv>(t)(p), p += 3;
    else if (code == kGLFetchColor4) __glDispatchGet<kSlotColor4fv>(t)(p), p += 4;
    else if (code == kGLFetchColor4ub)
      __glDispatchGet<kSlotColor4ubv>(t)(reinterpret_cast<const GLubyte*>(p)), p += 1;
    else if (code == kGLFetchNormal) __glDispatchGet<kSlotNormal3fv>(t)(p), p += 3;
    else if (code == kGLFetchTexCoord2) __glDispatchGet<kSlotTexCoord2fv>(t)(p), p += 2;
    else if (code < kGLFetchTexCoord3) __glDispatchGet<kSlotMultiTexCoord2fv>(t)(GL_TEXTURE0 + code - kGLFetchTexCoord2, p), p += 2;
    else if (code == kGLFetchTexCoord3) __glDispatchGet<kSlotTexCoord3fv>(t)(p), p += 3;
    else if (code < kGLFetchTexCoord4) __glDispatchGet<kSlotMultiTexCoord3fv>(t)(GL_TEXTURE0 + code - kGLFetchTexCoord3, p), p += 3;
    else if (code == kGLFetchTexCoord4) __glDispatchGet<kSlotTexCoord4fv>(t)(p), p += 4;
    else if (code < kGLFetchEdgeFlag) __glDispatchGet<kSlotMultiTexCoord4fv>(t)(GL_TEXTURE0 + code - kGLFetchTexCoord4, p), p += 4;
    else if (code == kGLFetchEdgeFlag) __glDispatchGet<kSlotEdgeFlagv>(t)(&edge);
    else if (code == kGLFetchSecondaryColor) __glDispatchGet<kSlotSecondaryColor3fv>(t)(p), p += 3;
    else if (code == kGLFetchFogCoord) __glDispatchGet<kSlotFogCoordfv>(t)(p), p += 1;
    else __glDispatchGet<kSlotVertexAttrib4fv>(t)(code - kGLFetchGeneric, p), p += 4;
  }
}
