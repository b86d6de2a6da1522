// Rows: client arrays, their enables, glArrayElement, the array draws,
// buffer bindings and vertex array objects.
//
// Every client array of a context holds the same number of vertices
// (ContextData::arrayVertices), and its buffer is exactly as long as GL reads
// for them; draws reference only those vertices. Buffers stay alive until the
// context is destroyed (attribute stacks and vertex array objects keep
// pointers).
#include <EGL/egl.h>

#include <bit>

#include "gl/context.h"
#include "rows.h"

namespace qmrandom {
namespace {

// Draws arguments for the client array, draw, buffer object and vertex array object commands, and
// calls each one through QMR_CALL. The pointer setters build data that fits the context's shared
// vertex count, and the draws later pick vertices and indices within that same count, so the two
// halves depend on each other. Before a draw, the generator reads the enabled arrays and buffer
// bindings from the context and leaves the draw out, or empties it, when GL would read memory that
// the generators did not size. Buffer and vertex array names come from small ranges, so that calls
// often meet on the same objects. The row table at the end ties command names to generators.
#define QMR_PRIMS GL_POINTS, GL_LINES, GL_LINE_LOOP, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP, \
                  GL_TRIANGLE_FAN, GL_QUADS, GL_QUAD_STRIP, GL_POLYGON, GL_LINES_ADJACENCY,           \
                  GL_TRIANGLES_ADJACENCY
#define QMR_INT_TYPES GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_INT, GL_UNSIGNED_INT
#define QMR_ALL_TYPES QMR_INT_TYPES, GL_FLOAT, GL_DOUBLE

En mode(Call& c) { return c.e({QMR_PRIMS}); }
// Must be at least 1: draws use n - 1 as the highest vertex, and arrayData multiplies the stride
// by n - 1.
int vertices(Call& c) { return c.ctx().arrayVertices; }

// Slot 0 of the bindings is the array buffer and slot 1, read below, the element buffer.
bool arrayBufferBound(Call& c) { return c.gc()->objects.bufferBindings[0].name != 0; }
bool elementBufferBound(Call& c) {
  const GLContext* gc = c.gc();
  // A bound vertex array object carries its own element buffer binding, so the context's slot
  // counts just when none is bound.
  const GLVertexArrayObject* vao = gc->vertexArrays.boundVertexArrayObject;
  return (vao ? vao->elementBufferName : gc->objects.bufferBindings[1].name) != 0;
}

// Strides keep the elements aligned to their type, as GL asks of the
// application: the element's bytes plus a multiple of 8, or any multiple of 8.
GLsizei stride(Call& c, size_t elem) {
  // In 65% of draws the stride is 0, meaning tightly packed. For a 12-byte element the next 25%
  // give 12, 20, 28 or 36, then 5% are negative, which GL must refuse. The last 5% give 8 to 320
  // whatever the element's size, so elements may overlap.
  const uint32_t k = c.r.below(20);
  if (k < 13) return 0;
  if (k < 18) return GLsizei(elem + 8 * c.r.below(4));
  if (k < 19) return -c.small(1, 8);
  return 8 * c.small(1, 40);
}

// The data of an array of `size` components of `type` at `stride`: a kept
// buffer of exactly the context's vertices, a small one when GL must refuse
// the arguments, an offset while a buffer object is bound.
Ptr arrayData(Call& c, size_t elem, GLsizei stride) {
  // With a buffer object bound, GL takes the pointer as an offset, here a multiple of 8 up to 248.
  // No memory is allocated, and the size stays 0.
  if (arrayBufferBound(c)) return Ptr{reinterpret_cast<const void*>(uintptr_t(8 * c.r.below(32))), 0, true};
  // Kept when elem is 0 (a size and type pair that GL does not take) or the stride is negative.
  size_t bytes = 4;
  if (elem && stride >= 0) {
    const size_t step = stride ? size_t(stride) : elem;
    // The last element needs no padding after it. Ten vertices of 12 bytes at a stride of 20 take
    // 9 * 20 + 12 = 192 bytes.
    bytes = size_t(vertices(c) - 1) * step + elem;
  }
  // Scratch memory would be freed after this call, while GL reads the array in later draws.
  void* p = c.keptBytes(bytes);
  c.fillBytes(p, bytes);
  return Ptr{p, bytes, false};
}

// Both draws are made in a fixed order. In 5% of calls the size is replaced by -1 to 6, which can
// still be a valid one.
GLint arraySize(Call& c, Enums valid) {
  const GLint s = GLint(c.pick(valid));
  return c.flag(5) ? c.small(-1, 6) : s;
}

// glXPointer(size, type, stride, pointer)
template <int... Sizes>
struct SizedPointer {
  // Size and type are drawn into locals first, because the stride and the buffer's length are
  // worked out from the same pair that GL gets. The size is handed to arrayElementBytes again for
  // the data, so both uses agree.
  static void run(Call& c, Enums types) {
    const GLint size = arraySize(c, {GLenum(Sizes)...});
    const En type = c.e(types);
    const GLsizei st = stride(c, arrayElementBytes(size, type));
    QMR_CALL(c, void(GLint, GLenum, GLsizei, const void*), size, type, st,
             arrayData(c, arrayElementBytes(size, type), st));
  }
};
void vertexPointer(Call& c) { SizedPointer<2, 3, 4>::run(c, {GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE, GL_FIXED, GL_HALF_FLOAT, GL_INT_2_10_10_10_REV}); }
// GL_BGRA stands in the size list because GL accepts it in place of a component count for colors.
void colorPointer(Call& c) {
  SizedPointer<3, 4, GL_BGRA>::run(c, {QMR_ALL_TYPES, GL_HALF_FLOAT, GL_FIXED, GL_UNSIGNED_INT_2_10_10_10_REV});
}
void secondaryColorPointer(Call& c) { SizedPointer<3, GL_BGRA>::run(c, {QMR_ALL_TYPES}); }
void texCoordPointer(Call& c) { SizedPointer<1, 2, 3, 4>::run(c, {GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE, GL_FIXED}); }
void matrixIndexPointer(Call& c) { SizedPointer<1, 2, 3, 4>::run(c, {GL_UNSIGNED_BYTE}); }
void weightPointer(Call& c) { SizedPointer<1, 2, 3, 4>::run(c, {GL_FLOAT, GL_FIXED}); }

// glXPointer(type, stride, pointer) with a fixed component count.
template <int Size>
void typedPointer(Call& c, Enums types) {
  // Size is not passed to GL, since the command itself fixes the count. Here it serves to work out
  // the element's bytes, so it must match what the command reads, such as 3 for normals.
  const En type = c.e(types);
  const GLsizei st = stride(c, arrayElementBytes(Size, type));
  QMR_CALL(c, void(GLenum, GLsizei, const void*), type, st, arrayData(c, arrayElementBytes(Size, type), st));
}
void normalPointer(Call& c) { typedPointer<3>(c, {GL_BYTE, GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE, GL_FIXED}); }
void indexPointer(Call& c) { typedPointer<1>(c, {GL_UNSIGNED_BYTE, GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE}); }
void fogCoordPointer(Call& c) { typedPointer<1>(c, {GL_FLOAT, GL_DOUBLE}); }
void pointSizePointer(Call& c) { typedPointer<1>(c, {GL_FLOAT, GL_FIXED}); }
// An edge flag is a single GLboolean, so the element is 1 byte and no type is drawn.
void edgeFlagPointer(Call& c) {
  const GLsizei st = stride(c, 1);
  QMR_CALL(c, void(GLsizei, const void*), st, arrayData(c, 1, st));
}

void vertexAttribPointer(Call& c) {
  const GLuint index = attribIndex(c);
  const GLint size = arraySize(c, {1, 2, 3, 4, GL_BGRA});
  const En type = c.e({QMR_ALL_TYPES, GL_HALF_FLOAT, GL_FIXED, GL_INT_2_10_10_10_REV, GL_UNSIGNED_INT_2_10_10_10_REV});
  const GLboolean normalized = GLboolean(c.r.below(2));
  // Worked out once and used for both the stride and the data, so the two cannot disagree about
  // the element's length.
  const size_t elem = arrayElementBytes(size, type);
  const GLsizei st = stride(c, elem);
  QMR_CALL(c, void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*), index, size, type, normalized, st,
           arrayData(c, elem, st));
}
void vertexAttribIPointer(Call& c) {
  const GLuint index = attribIndex(c);
  const GLint size = arraySize(c, {1, 2, 3, 4});
  const En type = c.e({QMR_INT_TYPES});
  const size_t elem = arrayElementBytes(size, type);
  const GLsizei st = stride(c, elem);
  QMR_CALL(c, void(GLuint, GLint, GLenum, GLsizei, const void*), index, size, type, st, arrayData(c, elem, st));
}
// In 85% of draws the id is one of the four from 0x20000000 to 0x20000003, so that setting a
// pointer and enabling it often hit the same variant. The rest are any 32-bit value.
GLuint variantId(Call& c) { return c.flag(85) ? 0x20000000u | c.r.below(4) : GLuint(c.r.next()); }
void variantPointer(Call& c) {
  const GLuint id = variantId(c);
  const En type = c.e({QMR_ALL_TYPES});
  // The command takes no component count: a variant array has four components per element, and the
  // 4 here sizes the buffer to match.
  const size_t elem = arrayElementBytes(4, type);
  const GLsizei st = stride(c, elem);
  QMR_CALL(c, void(GLuint, GLenum, GLuint, const void*), id, type, GLuint(st), arrayData(c, elem, st));
}
void variantState(Call& c) { QMR_CALL(c, void(GLuint), variantId(c)); }

// Bytes of one packed vertex, summed over its parts: GL_T2F_C4UB_V3F is 8 + 4 + 12 = 24. An
// unknown format gives 0, which makes arrayData hand over its small buffer.
size_t interleavedBytes(GLenum format) {
  switch (format) {
    case GL_V2F: return 8;
    case GL_V3F: return 12;
    case GL_C4UB_V2F: return 12;
    case GL_C4UB_V3F: return 16;
    case GL_C3F_V3F: return 24;
    case GL_N3F_V3F: return 24;
    case GL_C4F_N3F_V3F: return 40;
    case GL_T2F_V3F: return 20;
    case GL_T4F_V4F: return 32;
    case GL_T2F_C4UB_V3F: return 24;
    case GL_T2F_C3F_V3F: return 32;
    case GL_T2F_N3F_V3F: return 32;
    case GL_T2F_C4F_N3F_V3F: return 48;
    case GL_T4F_C4F_N3F_V4F: return 60;
    default: return 0;
  }
}
void interleavedArrays(Call& c) {
  // Relies on the 14 formats having consecutive enum values from GL_V2F on. The other 8% aim at
  // the values just outside both ends.
  const En format = En{c.flag(92) ? GLenum(GL_V2F + c.r.below(14)) : c.pick({GL_V2F - 1, GL_T4F_C4F_N3F_V4F + 1})};
  const size_t elem = interleavedBytes(format);
  const GLsizei st = stride(c, elem);
  QMR_CALL(c, void(GLenum, GLsizei, const void*), format, st, arrayData(c, elem, st));
}

En clientArray(Call& c) {
  return c.e({GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_SECONDARY_COLOR_ARRAY, GL_INDEX_ARRAY,
              GL_TEXTURE_COORD_ARRAY, GL_FOG_COORD_ARRAY, GL_EDGE_FLAG_ARRAY, GL_PRIMITIVE_RESTART_NV, GL_ELEMENT_ARRAY_ATI,
              GL_MATRIX_INDEX_ARRAY_ARB, GL_WEIGHT_ARRAY_ARB});
}
// Shared by the enable and the disable row; the row's command makes the difference.
void clientState(Call& c) { QMR_CALL(c, void(GLenum), clientArray(c)); }
void attribArray(Call& c) { QMR_CALL(c, void(GLuint), attribIndex(c)); }

// ---- vertices the draws reference ----

// An enabled array that was never given data (its pointer is still the
// initial null, as in a new vertex array object) cannot be drawn from: the
// draw is left out.
bool arraysMissing(Call& c) {
  // Has to run before each draw, as the enables, pointers and bound vertex array object may have
  // changed since the last one. On true the caller must return without drawing.
  const GLVertexArrayState* st = c.gc()->vertexArrays.currentArrayState;
  // m &= m - 1 clears the lowest set bit, so the loop visits one enabled array per pass: a mask of
  // binary 10010 gives arrays 1 and 4.
  for (uint32_t m = st->enabledMask; m; m &= m - 1) {
    const GLVertexArrayRecord& a = st->arrays[std::countr_zero(m)];
    // A null pointer together with a buffer name is offset 0 in that buffer, which is valid data.
    if (!a.pointer && !a.bufferName) {
      c.note("(left out: array %d enabled without data)", std::countr_zero(m));
      return true;
    }
  }
  return false;
}

// An enabled array read from client memory.
bool clientArrayEnabled(Call& c) {
  // One enabled array without a buffer name is enough. indices() asks this before it lets a draw
  // use indices whose values it does not know.
  const GLVertexArrayState* st = c.gc()->vertexArrays.currentArrayState;
  for (uint32_t m = st->enabledMask; m; m &= m - 1)
    if (!st->arrays[std::countr_zero(m)].bufferName) return true;
  return false;
}

void arrayElement(Call& c) {
  if (arraysMissing(c)) return;
  GLint i = c.small(0, vertices(c) - 1);
  // When negative indices are allowed, 10% of calls use one: half of these are -1, the others lie
  // between -2 and -1048576. The switch is tested first, so no random value is used up while it is
  // off.
  if (negativeArrayIndices(c) && c.flag(10)) i = c.flag(50) ? -1 : -c.small(2, 1 << 20);
  QMR_CALL(c, void(GLint), i);
}

// first and count inside the arrays, or a negative one.
std::pair<GLint, GLsizei> range(Call& c) {
  const int n = vertices(c);
  // Each of the two is negative or 0 on its own, so about a quarter of these pairs are 0 and 0, a
  // valid empty range.
  if (c.flag(8)) return {c.flag(50) ? -c.small(1, 4) : 0, c.flag(50) ? -c.small(1, 4) : 0};
  const GLint first = c.small(0, n - 1);
  // Keeps first + count at or below n. With 10 vertices and first 7, count is 0 to 3 and vertex 9
  // is the last one read.
  return {first, c.small(0, n - first)};
}
// An array with a nonzero divisor advances per instance instead of per vertex, so the instance
// count is held to the vertex count to keep those reads inside the arrays too.
GLsizei instances(Call& c) { return c.flag(5) ? -c.small(1, 3) : c.small(0, vertices(c)); }

void drawArrays(Call& c) {
  if (arraysMissing(c)) return;
  const En m = mode(c);
  const auto [first, count] = range(c);
  QMR_CALL(c, void(GLenum, GLint, GLsizei), m, first, count);
}
void drawArraysInstanced(Call& c) {
  if (arraysMissing(c)) return;
  const En m = mode(c);
  const auto [first, count] = range(c);
  QMR_CALL(c, void(GLenum, GLint, GLsizei, GLsizei), m, first, count, instances(c));
}
void multiDrawArrays(Call& c) {
  if (arraysMissing(c)) return;
  const En m = mode(c);
  const GLsizei draws = c.flag(5) ? -1 : c.small(0, 4);
  // With draws at 0 or -1 both arrays have no elements, so a read by GL would fall outside them.
  Buf<GLint> first = c.out<GLint>(draws > 0 ? size_t(draws) : 0);
  Buf<GLsizei> count = c.out<GLsizei>(first.n);
  // Each pair comes from range(), so first and count of one draw belong together and fit the
  // arrays.
  for (size_t i = 0; i < first.n; ++i) std::tie(first.p[i], count.p[i]) = range(c);
  if (first.n && c.flag(5)) count.p[c.r.below(uint32_t(first.n))] = -1;  // refuses the whole call
  QMR_CALL(c, void(GLenum, const GLint*, const GLsizei*, GLsizei), m, first, count, draws);
}

// Type, count and data of one index list, drawn together because the buffer's length follows from
// the other two. The count may be negative, and data may be an offset.
struct Indices {
  En type;
  GLsizei count;
  Ptr data;
};
// A type that is not an index type gives 0. indices() then hands over 4 bytes and writes no index,
// since GL must refuse the type.
size_t indexBytes(GLenum type) {
  return type == GL_UNSIGNED_BYTE ? 1 : type == GL_UNSIGNED_SHORT ? 2 : type == GL_UNSIGNED_INT ? 4 : 0;
}
// count indices of values in [lo, hi), of one type.
Indices indices(Call& c, GLenum type, GLint lo, GLint hi) {
  // Up to three indices per vertex, so vertices get reused within a draw.
  const GLsizei count = c.flag(5) ? -c.small(1, 3) : c.small(0, 3 * vertices(c));
  const size_t t = indexBytes(type);
  if (elementBufferBound(c)) {
    // The buffer's indices are whatever was stored there: over a client
    // array they may reach past its memory, so nothing is drawn then.
    const uintptr_t offset = t * c.r.below(16);
    // The offset is a multiple of the index size, at most 15 elements in: 0 to 30 for 16-bit
    // indices. The drawn count goes through just when no enabled array reads client memory.
    return {En{type}, clientArrayEnabled(c) ? 0 : count, Ptr{reinterpret_cast<const void*>(offset), 0, true}};
  }
  const size_t n = t && count > 0 ? size_t(count) : 0;
  // Exactly the bytes GL reads: 5 indices of 2 bytes make 10. A count of 0 or less asks for no
  // bytes.
  const size_t bytes = t ? n * t : 4;
  auto* p = static_cast<uint8_t*>(c.keptBytes(bytes));
  for (size_t i = 0; i < n; ++i) {
    // hi is exclusive while small() includes its upper end, so callers must pass lo below hi.
    const uint32_t v = uint32_t(c.small(lo, hi - 1));
    if (t == 1) p[i] = uint8_t(v);
    else if (t == 2) reinterpret_cast<uint16_t*>(p)[i] = uint16_t(v);
    else reinterpret_cast<uint32_t*>(p)[i] = v;
  }
  return {En{type}, count, Ptr{p, bytes, false}};
}
// pick() sometimes returns a value outside the list, which is how a type without an index size
// reaches indices().
GLenum indexType(Call& c) { return c.pick({GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT}); }
// Indices for vertices [0, n), at most 255 for the byte type.
Indices allIndices(Call& c) {
  const GLenum type = indexType(c);
  const int n = vertices(c);
  // With 300 vertices, byte indices are drawn below 256, so the highest is 255 and nothing is cut
  // off when it is stored.
  return indices(c, type, 0, type == GL_UNSIGNED_BYTE && n > 256 ? 256 : n);
}
// A base vertex and the index range that keeps index + base inside the arrays.
GLint baseVertex(Call& c, GLint& lo, GLint& hi) {
  const int n = vertices(c);
  // Staying within n - 1 either way leaves at least one usable index, so lo is below hi. With 10
  // vertices, base -4 gives indices 4 to 9 and vertices 0 to 5, while base 3 gives indices 0 to 6
  // and vertices 3 to 9.
  const GLint base = c.small(-(n - 1), n - 1);
  lo = base < 0 ? -base : 0;
  hi = base > 0 ? n - base : n;
  return base;
}

void drawElements(Call& c) {
  if (arraysMissing(c)) return;
  const En m = mode(c);
  // Held in a local because count, type and data go to GL as three arguments and must come from
  // the same draw.
  const Indices ix = allIndices(c);
  QMR_CALL(c, void(GLenum, GLsizei, GLenum, const void*), m, ix.count, ix.type, ix.data);
}
void drawElementsInstanced(Call& c) {
  if (arraysMissing(c)) return;
  const En m = mode(c);
  const Indices ix = allIndices(c);
  QMR_CALL(c, void(GLenum, GLsizei, GLenum, const void*, GLsizei), m, ix.count, ix.type, ix.data, instances(c));
}
void drawRangeElements(Call& c) {
  if (arraysMissing(c)) return;
  const En m = mode(c);
  const int n = vertices(c);
  GLuint start = GLuint(c.small(0, n - 1));
  GLuint end = GLuint(c.small(int(start), n - 1));
  // end is inclusive for GL but exclusive for indices(), hence the 1 added. A start of 3 and an
  // end of 6 give indices 3 to 6.
  const Indices ix = indices(c, indexType(c), GLint(start), GLint(end) + 1);
  // Swapped after the indices are drawn, so they still lie inside the arrays. GL must refuse a
  // start above end; when the two are equal the swap changes nothing.
  if (c.flag(8)) std::swap(start, end);
  QMR_CALL(c, void(GLenum, GLuint, GLuint, GLsizei, GLenum, const void*), m, start, end, ix.count, ix.type, ix.data);
}
void drawElementsBaseVertex(Call& c) {
  if (arraysMissing(c)) return;
  const En m = mode(c);
  GLint lo, hi;
  const GLint base = baseVertex(c, lo, hi);
  const Indices ix = indices(c, indexType(c), lo, hi);
  QMR_CALL(c, void(GLenum, GLsizei, GLenum, const void*, GLint), m, ix.count, ix.type, ix.data, base);
}
void drawRangeElementsBaseVertex(Call& c) {
  if (arraysMissing(c)) return;
  const En m = mode(c);
  GLint lo, hi;
  const GLint base = baseVertex(c, lo, hi);
  // start and end bound the index values before the base is added. With 10 vertices and base 3,
  // start 2 and end 5 reach vertices 5 to 8.
  const GLuint start = GLuint(c.small(lo, hi - 1));
  const GLuint end = GLuint(c.small(GLint(start), hi - 1));
  const Indices ix = indices(c, indexType(c), GLint(start), GLint(end) + 1);
  QMR_CALL(c, void(GLenum, GLuint, GLuint, GLsizei, GLenum, const void*, GLint), m, start, end, ix.count, ix.type,
           ix.data, base);
}
void drawElementsInstancedBaseVertex(Call& c) {
  if (arraysMissing(c)) return;
  const En m = mode(c);
  GLint lo, hi;
  const GLint base = baseVertex(c, lo, hi);
  // lo and hi come from baseVertex, so this must follow it: the indices are valid just with the
  // base passed at the end of the call.
  const Indices ix = indices(c, indexType(c), lo, hi);
  QMR_CALL(c, void(GLenum, GLsizei, GLenum, const void*, GLsizei, GLint), m, ix.count, ix.type, ix.data,
           instances(c), base);
}
template <bool Base>
void multiDrawElements(Call& c) {
  if (arraysMissing(c)) return;
  const En m = mode(c);
  const GLsizei draws = c.flag(5) ? -1 : c.small(0, 4);
  const size_t n = draws > 0 ? size_t(draws) : 0;
  // One type for all draws of the call, since the command takes a single type for its whole list
  // of index pointers.
  const GLenum type = indexType(c);
  Buf<GLsizei> count = c.out<GLsizei>(n);
  // This array of pointers is scratch and goes after the call, while the index lists it points to
  // are kept with the context.
  Buf<const void*> data = c.out<const void*>(n);
  Buf<GLint> bases = c.out<GLint>(n);
  for (size_t i = 0; i < n; ++i) {
    // Set again for each draw, because baseVertex overwrites both bounds.
    GLint lo = 0, hi = vertices(c);
    if (Base) bases.p[i] = baseVertex(c, lo, hi);
    if (type == GL_UNSIGNED_BYTE && hi > 256) hi = 256;
    const Indices ix = indices(c, type, lo, hi);
    count.p[i] = ix.count;
    data.p[i] = ix.data;
  }
  if (n && c.flag(5)) count.p[c.r.below(uint32_t(n))] = -1;  // refuses the whole call
  // The base vertex command takes one argument more, so each instantiation calls through its own
  // signature.
  if constexpr (Base)
    QMR_CALL(c, void(GLenum, const GLsizei*, GLenum, const void* const*, GLsizei, const GLint*), m, count, En{type},
             data, draws, bases);
  else
    QMR_CALL(c, void(GLenum, const GLsizei*, GLenum, const void* const*, GLsizei), m, count, En{type}, data, draws);
}
void drawArraysIndirect(Call& c) {
  if (arraysMissing(c)) return;
  const En m = mode(c);
  Buf<GLuint> cmd = c.out<GLuint>(4);
  const auto [first, count] = range(c);
  // The four words are, in GL's order, vertex count, instance count, first vertex and a last word
  // left at 0.
  cmd.p[0] = GLuint(count);
  cmd.p[1] = GLuint(instances(c));
  cmd.p[2] = GLuint(first);
  cmd.p[3] = 0;
  QMR_CALL(c, void(GLenum, const void*), m, cmd);
}
void drawElementsIndirect(Call& c) {
  if (arraysMissing(c)) return;
  const En m = mode(c);
  const En type = En{indexType(c)};
  // Five words in GL's order: index count, instance count, first index, base vertex and a last
  // one. The final three are 0, so nothing shifts the indices.
  Buf<GLuint> cmd = c.out<GLuint>(5);
  cmd.p[0] = GLuint(c.small(0, vertices(c)));
  cmd.p[1] = GLuint(instances(c));
  cmd.p[2] = 0;
  cmd.p[3] = 0;
  cmd.p[4] = 0;
  QMR_CALL(c, void(GLenum, GLenum, const void*), m, type, cmd);
}
void lockArrays(Call& c) {
  // Takes the same pairs as the array draws, so a locked range lies within the arrays or has a
  // negative part. No check for missing data comes first, as this call draws nothing.
  const auto [first, count] = range(c);
  QMR_CALL(c, void(GLint, GLsizei), first, count);
}
// A divisor of 0 turns per-instance stepping off again.
void attribDivisor(Call& c) { QMR_CALL(c, void(GLuint, GLuint), attribIndex(c), GLuint(c.small(0, 3))); }

// ---- buffer bindings and vertex array objects ----

En bufferTarget(Call& c) {
  // GL_ARRAY_BUFFER is listed twice to make it come up more often than the other targets.
  return c.e({GL_ARRAY_BUFFER, GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER, GL_PIXEL_PACK_BUFFER,
              GL_PIXEL_UNPACK_BUFFER, GL_UNIFORM_BUFFER_EXT, GL_TEXTURE_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER,
              GL_UNIFORM_BUFFER, GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER});
}
// Mostly small names, sometimes one that moves the table to hashing.
GLuint bufferName(Call& c) { return c.flag(95) ? GLuint(c.small(0, 6)) : GLuint(c.r.next()); }
// Mostly small byte counts and offsets, sometimes negative, sometimes huge.
GLsizeiptr bufferBytes(Call& c) {
  const uint32_t k = c.r.below(20);
  // 85% are 0 to 512, 10% are -1 to -4 and 5% are 2 to the power 62, more than a store can hold.
  return k < 17 ? c.small(0, 512) : k < 19 ? -c.small(1, 4) : GLsizeiptr(1) << 62;
}
// Name 0 comes up in about 57% of calls: the half forced here, plus one in seven of the small
// names that bufferName draws.
void bindBuffer(Call& c) {
  const En target = bufferTarget(c);
  // Mostly name 0 at the array points: array draws then read client memory.
  const GLuint name = c.flag(50) ? 0 : bufferName(c);
  QMR_CALL(c, void(GLenum, GLuint), target, name);
}
GLsizei bufferNameCount(Call& c) { return c.flag(5) ? -c.small(1, 3) : c.small(0, 4); }
void genBuffers(Call& c) {
  const GLsizei n = bufferNameCount(c);
  // When n is 0 or negative the buffer has no elements, so a name written by GL would fall outside
  // it.
  QMR_CALL(c, void(GLsizei, GLuint*), n, c.out<GLuint>(n > 0 ? size_t(n) : 0));
}
void deleteBuffers(Call& c) {
  const GLsizei n = bufferNameCount(c);
  Buf<GLuint> names = c.out<GLuint>(n > 0 ? size_t(n) : 0);
  // Names may repeat, be 0 or belong to no buffer. GL skips 0 and unused names without an error.
  for (size_t i = 0; i < names.n; ++i) names.p[i] = bufferName(c);
  QMR_CALL(c, void(GLsizei, const GLuint*), n, names);
}
void isBuffer(Call& c) { c.note("-> %d", QMR_CALL(c, GLboolean(GLuint), bufferName(c))); }
En bufferUsage(Call& c) {
  return c.e({GL_STREAM_DRAW, GL_STREAM_READ, GL_STREAM_COPY, GL_STATIC_DRAW, GL_STATIC_READ, GL_STATIC_COPY,
              GL_DYNAMIC_DRAW, GL_DYNAMIC_READ, GL_DYNAMIC_COPY});
}
void bufferData(Call& c) {
  const En target = bufferTarget(c);
  const GLsizeiptr n = bufferBytes(c);
  // Data goes along for sizes 1 to 512, in 60% of those calls. Otherwise the pointer is null,
  // which asks GL for a store with undefined contents, so the huge size needs no memory here.
  const bool data = n > 0 && n <= 512 && c.flag(60);
  QMR_CALL(c, void(GLenum, GLsizeiptr, const void*, GLenum), target, n,
           data ? c.in<uint8_t>(size_t(n)) : Buf<uint8_t>{nullptr, 0}, bufferUsage(c));
}
void bufferSubData(Call& c) {
  const En target = bufferTarget(c);
  const GLintptr offset = bufferBytes(c);
  const GLsizeiptr n = bufferBytes(c);
  // A size that is 0, negative or huge comes with a 1-byte buffer: GL must refuse the negative and
  // the huge one before it reads any data.
  QMR_CALL(c, void(GLenum, GLintptr, GLsizeiptr, const void*), target, offset, n,
           c.in<uint8_t>(n > 0 && n <= 512 ? size_t(n) : 1));
}
void getBufferSubData(Call& c) {
  const En target = bufferTarget(c);
  const GLintptr offset = bufferBytes(c);
  const GLsizeiptr n = bufferBytes(c);
  // The same sizing as for glBufferSubData, but here GL writes the buffer, so it is not filled
  // first.
  QMR_CALL(c, void(GLenum, GLintptr, GLsizeiptr, void*), target, offset, n,
           c.out<uint8_t>(n > 0 && n <= 512 ? size_t(n) : 1));
}
void copyBufferSubData(Call& c) {
  // Both targets and both offsets are drawn independently, so source and destination may be the
  // same buffer and their ranges may overlap.
  QMR_CALL(c, void(GLenum, GLenum, GLintptr, GLintptr, GLsizeiptr), bufferTarget(c), bufferTarget(c),
           GLintptr(bufferBytes(c)), GLintptr(bufferBytes(c)), bufferBytes(c));
}
// A mapping is written inside its length, then left for glUnmapBuffer.
void writeMapping(Call& c, void* p, GLenum target) {
  // Stays 0 when the query fails, and then nothing is written.
  GLint64 length = 0;
  // The query is looked up here because the row's own command is the one that maps. It is called
  // directly, so it leaves no text in the ring.
  auto get = reinterpret_cast<void (*)(GLenum, GLenum, GLint64*)>(eglGetProcAddress("glGetBufferParameteri64v"));
  if (!p || !get) return;
  get(target, GL_BUFFER_MAP_LENGTH, &length);
  // A mapping longer than 4096 bytes is left alone rather than written in part.
  if (length > 0 && length <= 4096) c.fillBytes(p, size_t(length));
}
void mapBuffer(Call& c) {
  const En target = bufferTarget(c);
  void* p = QMR_CALL(c, void*(GLenum, GLenum), target, c.e({GL_READ_ONLY, GL_WRITE_ONLY, GL_READ_WRITE}));
  c.note("-> %s", p ? "mapped" : "null");
  writeMapping(c, p, target);
}
void mapBufferRange(Call& c) {
  const En target = bufferTarget(c);
  // Any mix of the six defined access bits, 0 to 0x3F.
  GLbitfield access = c.r.below(0x40);
  // GL refuses reading combined with the invalidate or unsynchronized bits, and a map with neither
  // read nor write. Dropping read and forcing write in half the calls lets more of them succeed:
  // 0x3F becomes 0x3E.
  if (c.flag(50)) access = (access & ~GLbitfield(GL_MAP_READ_BIT)) | GL_MAP_WRITE_BIT;
  if (c.flag(5)) access |= 0x100;  // a bit GL does not define
  void* p = QMR_CALL(c, void*(GLenum, GLintptr, GLsizeiptr, GLbitfield), target, GLintptr(bufferBytes(c)),
                     bufferBytes(c), Bits{access});
  c.note("-> %s", p ? "mapped" : "null");
  // A mapping made without the write bit must not be written to, so it is left alone.
  if (access & GL_MAP_WRITE_BIT) writeMapping(c, p, target);
}
void flushMappedBufferRange(Call& c) {
  // GL counts this offset from the start of the mapping, not of the buffer.
  QMR_CALL(c, void(GLenum, GLintptr, GLsizeiptr), bufferTarget(c), GLintptr(bufferBytes(c)), bufferBytes(c));
}
void unmapBuffer(Call& c) { c.note("-> %d", QMR_CALL(c, GLboolean(GLenum), bufferTarget(c))); }
En bufferPname(Call& c) {
  return c.e({GL_BUFFER_SIZE, GL_BUFFER_USAGE, GL_BUFFER_ACCESS, GL_BUFFER_MAPPED, GL_BUFFER_MAP_POINTER,
              GL_BUFFER_ACCESS_FLAGS, GL_BUFFER_MAP_LENGTH, GL_BUFFER_MAP_OFFSET});
}
void getBufferParameteriv(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLint*), bufferTarget(c), bufferPname(c), c.out<GLint>(1));
}
void getBufferParameteri64v(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLint64*), bufferTarget(c), bufferPname(c), c.out<GLint64>(1));
}
void getBufferPointerv(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, void**), bufferTarget(c), bufferPname(c), c.out<void*>(1));
}
En indexedTarget(Call& c) { return c.e({GL_UNIFORM_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER}); }
void bindBufferBase(Call& c) {
  // index(4) gives 0 to 3 in 80% of calls, 4 to 6 in 15% and a huge value in 5%, so binding points
  // past the small ones are tried too.
  QMR_CALL(c, void(GLenum, GLuint, GLuint), indexedTarget(c), c.index(4), bufferName(c));
}
void bindBufferRange(Call& c) {
  QMR_CALL(c, void(GLenum, GLuint, GLuint, GLintptr, GLsizeiptr), indexedTarget(c), c.index(4), bufferName(c),
           GLintptr(bufferBytes(c)), bufferBytes(c));
}
void bindBufferOffset(Call& c) {
  QMR_CALL(c, void(GLenum, GLuint, GLuint, GLintptr), indexedTarget(c), c.index(4), bufferName(c),
           GLintptr(bufferBytes(c)));
}
// Name 0 is the default and unbinds the current object. 5% of names are any 32-bit value.
GLuint vaoName(Call& c) { return c.flag(95) ? GLuint(c.small(0, 8)) : GLuint(c.r.next()); }
void bindVertexArray(Call& c) { QMR_CALL(c, void(GLuint), vaoName(c)); }
void isVertexArray(Call& c) { c.note("-> %d", QMR_CALL(c, GLboolean(GLuint), vaoName(c))); }
GLsizei nameCount(Call& c) { return c.flag(5) ? -c.small(1, 3) : c.small(0, 4); }
void genVertexArrays(Call& c) {
  const GLsizei n = nameCount(c);
  QMR_CALL(c, void(GLsizei, GLuint*), n, c.out<GLuint>(n > 0 ? size_t(n) : 0));
}
void deleteVertexArrays(Call& c) {
  const GLsizei n = nameCount(c);
  Buf<GLuint> names = c.out<GLuint>(n > 0 ? size_t(n) : 0);
  // The bound object may be among these. Deleting it makes GL fall back to object 0, so the array
  // state that the next draw sees can change here.
  for (size_t i = 0; i < names.n; ++i) names.p[i] = vaoName(c);
  QMR_CALL(c, void(GLsizei, const GLuint*), n, names);
}
void bindVertexBuffer(Call& c) {
  // Offset and stride run from -4 to 64, so some are negative, which GL must refuse.
  QMR_CALL(c, void(GLuint, GLuint, GLintptr, GLsizei), c.index(16), GLuint(c.small(0, 3)), GLintptr(c.small(-4, 64)),
           GLsizei(c.small(-4, 64)));
}
void vertexAttribBinding(Call& c) { QMR_CALL(c, void(GLuint, GLuint), attribIndex(c), c.index(16)); }
void vertexAttribFormat(Call& c) {
  // The last argument is the offset of the attribute inside a vertex, apart from the offset that
  // glBindVertexBuffer sets.
  QMR_CALL(c, void(GLuint, GLint, GLenum, GLboolean, GLuint), attribIndex(c), arraySize(c, {1, 2, 3, 4}),
           c.e({QMR_ALL_TYPES, GL_HALF_FLOAT, GL_FIXED}), GLboolean(c.r.below(2)), GLuint(c.small(0, 64)));
}
void vertexAttribIFormat(Call& c) {
  QMR_CALL(c, void(GLuint, GLint, GLenum, GLuint), attribIndex(c), arraySize(c, {1, 2, 3, 4}), c.e({QMR_INT_TYPES}),
           GLuint(c.small(0, 64)));
}
void bindingDivisor(Call& c) { QMR_CALL(c, void(GLuint, GLuint), c.index(16), GLuint(c.small(0, 3))); }

// As in any table of rows, a command must take exactly the arguments its generator's signature
// names. Enable and disable pairs share a generator, and glArrayElement has the largest weight
// here, 8.
const Row kRows[] = {
    {"glVertexPointer", kDesk | kES1, 3, vertexPointer},
    {"glNormalPointer", kDesk | kES1, 2, normalPointer},
    {"glColorPointer", kDesk | kES1, 2, colorPointer},
    {"glSecondaryColorPointer", kDesk, 1, secondaryColorPointer},
    {"glFogCoordPointer", kDesk, 1, fogCoordPointer},
    {"glTexCoordPointer", kDesk | kES1, 2, texCoordPointer},
    {"glEdgeFlagPointer", kDesk, 1, edgeFlagPointer},
    {"glIndexPointer", kDesk, 1, indexPointer},
    {"glInterleavedArrays", kDesk, 2, interleavedArrays},
    {"glPointSizePointerOES", kES1, 1, pointSizePointer},
    {"glMatrixIndexPointerOES", kES1, 1, matrixIndexPointer},
    {"glWeightPointerOES", kES1, 1, weightPointer},
    {"glVertexAttribPointer", kD2, 4, vertexAttribPointer},
    {"glVertexAttribIPointer", kD2, 2, vertexAttribIPointer},
    {"glVariantPointerEXT", kDesk, 1, variantPointer},
    {"glEnableVariantClientStateEXT", kDesk, 1, variantState},
    {"glDisableVariantClientStateEXT", kDesk, 1, variantState},
    {"glEnableClientState", kDesk | kES1, 5, clientState},
    {"glDisableClientState", kDesk | kES1, 3, clientState},
    {"glEnableVertexAttribArray", kD2, 4, attribArray},
    {"glDisableVertexAttribArray", kD2, 2, attribArray},
    {"glVertexAttribDivisor", kD2, 1, attribDivisor},
    {"glLockArraysEXT", kDesk, 1, lockArrays},
    {"glUnlockArraysEXT", kDesk, 1, noArgs<void>},

    {"glArrayElement", kDesk, 8, arrayElement},
    {"glDrawArrays", kD12, 5, drawArrays},
    {"glDrawArraysInstanced", kD2, 2, drawArraysInstanced},
    {"glMultiDrawArrays", kD2, 1, multiDrawArrays},
    {"glDrawElements", kD12, 5, drawElements},
    {"glDrawElementsInstanced", kD2, 2, drawElementsInstanced},
    {"glDrawRangeElements", kD2, 2, drawRangeElements},
    {"glDrawElementsBaseVertex", kD2, 1, drawElementsBaseVertex},
    {"glDrawRangeElementsBaseVertex", kD2, 1, drawRangeElementsBaseVertex},
    {"glDrawElementsInstancedBaseVertex", kD2, 1, drawElementsInstancedBaseVertex},
    {"glMultiDrawElements", kD2, 1, multiDrawElements<false>},
    {"glMultiDrawElementsBaseVertex", kD2, 1, multiDrawElements<true>},
    {"glDrawArraysIndirect", kES2, 1, drawArraysIndirect},
    {"glDrawElementsIndirect", kES2, 1, drawElementsIndirect},

    {"glBindBuffer", kD12, 3, bindBuffer},
    {"glGenBuffers", kD12, 1, genBuffers},
    {"glDeleteBuffers", kD12, 1, deleteBuffers},
    {"glIsBuffer", kD12, 1, isBuffer},
    {"glBufferData", kD12, 2, bufferData},
    {"glBufferSubData", kD12, 1, bufferSubData},
    {"glGetBufferSubData", kD12, 1, getBufferSubData},
    {"glCopyBufferSubData", kD2, 1, copyBufferSubData},
    {"glMapBuffer", kD2, 1, mapBuffer},
    {"glMapBufferRange", kD2, 1, mapBufferRange},
    {"glFlushMappedBufferRange", kD2, 1, flushMappedBufferRange},
    {"glUnmapBuffer", kD2, 1, unmapBuffer},
    {"glGetBufferParameteriv", kD12, 1, getBufferParameteriv},
    {"glGetBufferParameteri64v", kD2, 1, getBufferParameteri64v},
    {"glGetBufferPointerv", kD2, 1, getBufferPointerv},
    {"glBindBufferBase", kD2, 1, bindBufferBase},
    {"glBindBufferRange", kD2, 1, bindBufferRange},
    {"glBindBufferOffsetEXT", kDesk, 1, bindBufferOffset},
    {"glBindVertexArray", kD2, 2, bindVertexArray},
    {"glGenVertexArrays", kD2, 1, genVertexArrays},
    {"glDeleteVertexArrays", kD2, 1, deleteVertexArrays},
    {"glIsVertexArray", kD2, 1, isVertexArray},
    {"glBindVertexBuffer", kES2, 1, bindVertexBuffer},
    {"glVertexAttribBinding", kES2, 1, vertexAttribBinding},
    {"glVertexAttribFormat", kES2, 1, vertexAttribFormat},
    {"glVertexAttribIFormat", kES2, 1, vertexAttribIFormat},
    {"glVertexBindingDivisor", kES2, 1, bindingDivisor},
};

}  // namespace

std::span<const Row> arrayRows() { return kRows; }

}  // namespace qmrandom
