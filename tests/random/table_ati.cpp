// Rows: the ATI fragment shaders and ATI object buffers.
//
// The array commands of the object buffers always name a buffer (name 0
// would make the offset a client pointer into nowhere). The element-array
// draws set the element array themselves just before they draw, with
// indices inside the context's client arrays, as the core element draws do.
#include <EGL/egl.h>

#include <bit>

#include "gl/context.h"
#include "rows.h"

namespace qmrandom {
namespace {

// ---- fragment shaders ----

GLuint shaderName(Call& c) { return c.flag(95) ? GLuint(c.small(0, 8)) : GLuint(c.r.next()); }
// Asks for a block of 0 to 4 names, now and then for an arbitrary 32-bit range, and notes the
// first name returned. Nothing is remembered, so shaderName reaches these shaders by drawing from
// the same low numbers.
void genShaders(Call& c) {
  const GLuint range = c.flag(90) ? GLuint(c.small(0, 4)) : GLuint(c.r.next());
  c.note("-> %u", QMR_CALL(c, GLuint(GLuint), range));
}
// Serves both the bind and the delete row, since each takes one shader name and returns nothing.
// Name 0, which selects the default shader when bound, is among the small names drawn.
void shaderCommand(Call& c) { QMR_CALL(c, void(GLuint), shaderName(c)); }

// Registers mostly GL_REG_0_ATI to GL_REG_7_ATI, sometimes past them.
GLuint reg(Call& c) {
  // The rarer pick goes one past the eight usual registers, far past them, or to 0, which is no
  // register name at all.
  return c.flag(92) ? GLuint(GL_REG_0_ATI + c.r.below(8))
                    : c.pick({GL_REG_0_ATI + 8, GL_REG_31_ATI, 0});
}
// Draws a coordinate source: 6 in 10 are texture units 0 to 7, 3 in 10 come from reg, and the rest
// are a unit past those eight or a colour, which is not a texture coordinate source.
GLuint routingSource(Call& c) {
  const uint32_t k = c.r.below(10);
  if (k < 6) return GL_TEXTURE0 + c.r.below(8);
  if (k < 9) return reg(c);
  return c.pick({GL_TEXTURE8, GL_PRIMARY_COLOR_ARB});
}
En swizzle(Call& c) {
  return c.e({GL_SWIZZLE_STR_ATI, GL_SWIZZLE_STQ_ATI, GL_SWIZZLE_STR_DR_ATI, GL_SWIZZLE_STQ_DQ_ATI,
              GL_SWIZZLE_STRQ_ATI, GL_SWIZZLE_STRQ_DQ_ATI});
}
// Shared by glPassTexCoordATI and glSampleMapATI, which take the same three arguments: destination
// register, source and swizzle.
void routing(Call& c) {
  QMR_CALL(c, void(GLuint, GLuint, GLenum), reg(c), routingSource(c), swizzle(c));
}

// Values 0 to 7 cover every mix of the red, green and blue bits, with 0 meaning no restriction.
// The wider draw adds bits 3 and 4, which name no colour channel.
GLuint dstMask(Call& c) { return c.flag(95) ? c.r.below(8) : c.r.below(32); }
// A valid modifier holds at most one scale bit, so the scale is picked from a list instead of
// being mixed from random bits. Saturation is a separate bit that may join any of them:
// GL_2X_BIT_ATI (1) with GL_SATURATE_BIT_ATI (0x40) gives 0x41.
GLuint dstMod(Call& c) {
  static constexpr GLuint kMods[] = {0,
                                     GL_2X_BIT_ATI,
                                     GL_4X_BIT_ATI,
                                     GL_8X_BIT_ATI,
                                     GL_HALF_BIT_ATI,
                                     GL_QUARTER_BIT_ATI,
                                     GL_EIGHTH_BIT_ATI};
  // A raw byte can combine several scale bits, such as 0x03 for 2X and 4X together, or set bit 7,
  // which has no meaning here.
  if (c.flag(5)) return c.r.below(256);
  const GLuint mod = kMods[c.r.below(7)];
  return c.flag(30) ? mod | GL_SATURATE_BIT_ATI : mod;
}
// Splits 20 outcomes: 8 registers, 4 constants, 2 each for zero or one, the primary colour and the
// secondary interpolator, and 2 arbitrary values that are almost surely no valid source.
GLuint argValue(Call& c) {
  const uint32_t k = c.r.below(20);
  if (k < 8) return reg(c);
  // The bound is itself random: usually constants 0 to 7, sometimes up to 9, to step just past the
  // eight the extension provides.
  if (k < 12) return GL_CON_0_ATI + c.r.below(c.flag(95) ? 8 : 10);
  if (k < 14) return c.r.below(2);  // GL_ZERO, GL_ONE
  if (k < 16) return GL_PRIMARY_COLOR_ARB;
  if (k < 18) return GL_SECONDARY_INTERPOLATOR_ATI;
  return GLuint(c.r.next());
}
// GL_NONE leaves the argument's channels as they are; the others replicate one channel.
GLuint argRep(Call& c) {
  return c.flag(40) ? GLuint(GL_NONE) : c.pick({GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA});
}
// The four argument modifier bits (2X, COMP, NEGATE, BIAS) may be freely combined, so 0 to 15 are
// all valid masks. Drawing below 64 adds two undefined bits.
GLuint argMod(Call& c) { return c.flag(60) ? 0 : c.r.below(c.flag(95) ? 16 : 64); }

template <int N>
En fragmentOp(Call& c) {
  // N is the number of arguments the opcode takes, so each command gets opcodes of its own arity.
  // Any N other than 1 or 2 falls through to the three-argument list.
  if (N == 1) return c.e({GL_MOV_ATI});
  if (N == 2) return c.e({GL_ADD_ATI, GL_MUL_ATI, GL_SUB_ATI, GL_DOT3_ATI, GL_DOT4_ATI});
  return c.e({GL_MAD_ATI, GL_LERP_ATI, GL_CND_ATI, GL_CND0_ATI, GL_DOT2_ADD_ATI});
}
// The argument order is shared by the colour commands: opcode, destination register, mask and
// modifier, then one value, replicate and modifier triple for each source.
void colorOp1(Call& c) {
  QMR_CALL(c, void(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint), fragmentOp<1>(c),
           reg(c), dstMask(c), dstMod(c), argValue(c), argRep(c), argMod(c));
}
void colorOp2(Call& c) {
  QMR_CALL(c, void(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint),
           fragmentOp<2>(c), reg(c), dstMask(c), dstMod(c), argValue(c), argRep(c), argMod(c),
           argValue(c), argRep(c), argMod(c));
}
void colorOp3(Call& c) {
  QMR_CALL(c,
           void(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint,
                GLuint, GLuint, GLuint),
           fragmentOp<3>(c), reg(c), dstMask(c), dstMod(c), argValue(c), argRep(c), argMod(c),
           argValue(c), argRep(c), argMod(c), argValue(c), argRep(c), argMod(c));
}
// The alpha commands carry no destination mask, as they write a single channel. Otherwise they
// match the colour commands and draw from the same opcode lists.
void alphaOp1(Call& c) {
  QMR_CALL(c, void(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint), fragmentOp<1>(c), reg(c),
           dstMod(c), argValue(c), argRep(c), argMod(c));
}
void alphaOp2(Call& c) {
  QMR_CALL(c, void(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint),
           fragmentOp<2>(c), reg(c), dstMod(c), argValue(c), argRep(c), argMod(c), argValue(c),
           argRep(c), argMod(c));
}
void alphaOp3(Call& c) {
  QMR_CALL(c,
           void(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint,
                GLuint, GLuint),
           fragmentOp<3>(c), reg(c), dstMod(c), argValue(c), argRep(c), argMod(c), argValue(c),
           argRep(c), argMod(c), argValue(c), argRep(c), argMod(c));
}
void shaderConstant(Call& c) {
  // Reaches constants 8 and 9 as well as the eight valid ones. Four floats are supplied even when
  // the name is bad.
  const GLuint dst = c.flag(90) ? GLuint(GL_CON_0_ATI + c.r.below(10)) : GLuint(c.r.next());
  QMR_CALL(c, void(GLuint, const GLfloat*), dst, c.in<GLfloat>(4));
}

// ---- object buffers ----

// Mostly small names, sometimes one that moves the table to hashing.
GLuint bufferName(Call& c) { return c.flag(95) ? GLuint(c.small(0, 6)) : GLuint(c.r.next()); }
// A buffer for the array commands: never 0.
GLuint arrayBuffer(Call& c) { return c.flag(95) ? GLuint(c.small(1, 6)) : GLuint(c.r.next() | 1); }
// Multiples of 8 from 0 to 248, so the offset is aligned for every type in arrayType, GL_DOUBLE
// included.
GLuint arrayOffset(Call& c) { return 8 * c.r.below(32); }
// Sizes run from 0 to 512, with an occasional -1 to -4. Callers must check the sign before
// converting to size_t, where -1 would become a huge length.
GLsizei bytes(Call& c) { return c.flag(90) ? c.small(0, 512) : -c.small(1, 4); }

void newObjectBuffer(Call& c) {
  const GLsizei n = bytes(c);
  // Data is passed only for a positive size, and even then sometimes left null, which creates a
  // buffer with undefined contents.
  const bool data = n > 0 && c.flag(60);
  c.note("-> %u", QMR_CALL(c, GLuint(GLsizei, const void*, GLenum), n,
                           data ? c.in<uint8_t>(size_t(n)) : Buf<uint8_t>{nullptr, 0},
                           c.e({GL_STATIC_ATI, GL_DYNAMIC_ATI})));
}
void isObjectBuffer(Call& c) { c.note("-> %d", QMR_CALL(c, GLboolean(GLuint), bufferName(c))); }
// Offset and size are drawn independently, each usually up to 512, so many ranges run past the
// end: offset 500 with size 100 ends at 600, while newObjectBuffer asks for 512 bytes at most.
void updateObjectBuffer(Call& c) {
  const GLuint buffer = bufferName(c);
  const GLuint offset = c.flag(90) ? GLuint(c.small(0, 512)) : GLuint(c.r.next());
  const GLsizei n = bytes(c);
  // For a zero or negative size one byte is still supplied, so the pointer is real and the
  // negative value is not used as a length.
  QMR_CALL(c, void(GLuint, GLuint, GLsizei, const void*, GLenum), buffer, offset, n,
           c.in<uint8_t>(n > 0 ? size_t(n) : 1), c.e({GL_PRESERVE_ATI, GL_DISCARD_ATI}));
}
template <typename T>
void getObjectBuffer(Call& c) {
  QMR_CALL(c, void(GLuint, GLenum, T*), bufferName(c),
           c.e({GL_OBJECT_BUFFER_SIZE_ATI, GL_OBJECT_BUFFER_USAGE_ATI}), c.out<T>(1));
}
void freeObjectBuffer(Call& c) { QMR_CALL(c, void(GLuint), bufferName(c)); }

// Of 20 outcomes, 13 are 0 (tightly packed), 5 are the element size plus 0, 8, 16 or 24, one is
// negative, and one is a multiple of 8 up to 320 that ignores the element size. A 12-byte element
// thus gets 12, 20, 28 or 36 in the second case.
GLsizei stride(Call& c, size_t elem) {
  const uint32_t k = c.r.below(20);
  if (k < 13) return 0;
  if (k < 18) return GLsizei(elem + 8 * c.r.below(4));
  if (k < 19) return -c.small(1, 8);
  return 8 * c.small(1, 40);
}
En arrayType(Call& c) {
  return c.e({GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_INT, GL_UNSIGNED_INT,
              GL_FLOAT, GL_DOUBLE});
}
En objectArray(Call& c) {
  return c.e({GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_SECONDARY_COLOR_ARRAY,
              GL_TEXTURE_COORD_ARRAY, GL_FOG_COORD_ARRAY, GL_EDGE_FLAG_ARRAY, GL_INDEX_ARRAY,
              GL_WEIGHT_ARRAY_ARB, GL_ELEMENT_ARRAY_ATI});
}
En arrayPname(Call& c) { return c.e({GL_ARRAY_OBJECT_BUFFER_ATI, GL_ARRAY_OBJECT_OFFSET_ATI}); }

// The array is drawn first because it limits the type: an element array gets only the unsigned
// index types. Size and type must also be settled before the stride, which is built from their
// element size.
void arrayObject(Call& c) {
  const En array = objectArray(c);
  const GLint size = c.flag(90) ? c.small(1, 4) : c.small(-1, 6);
  const En type = array == GL_ELEMENT_ARRAY_ATI
                      ? c.e({GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT})
                      : arrayType(c);
  QMR_CALL(c, void(GLenum, GLint, GLenum, GLsizei, GLuint, GLuint), array, size, type,
           stride(c, arrayElementBytes(size, type)), arrayBuffer(c), arrayOffset(c));
}
template <typename T>
void getArrayObject(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, T*), objectArray(c), arrayPname(c), c.out<T>(1));
}
// Mostly one of four ids, 0x20000000 to 0x20000003, so that separate calls often hit the same
// variant.
GLuint variantId(Call& c) { return c.flag(85) ? 0x20000000u | c.r.below(4) : GLuint(c.r.next()); }
void variantArrayObject(Call& c) {
  const En type = arrayType(c);
  // This command has no size parameter, so the stride is worked out for four components: a packed
  // GL_FLOAT element is 16 bytes.
  QMR_CALL(c, void(GLuint, GLenum, GLsizei, GLuint, GLuint), variantId(c), type,
           stride(c, arrayElementBytes(4, type)), arrayBuffer(c), arrayOffset(c));
}
template <typename T>
void getVariantArrayObject(Call& c) {
  QMR_CALL(c, void(GLuint, GLenum, T*), variantId(c), arrayPname(c), c.out<T>(1));
}
// Works like arrayObject, but addresses a generic attribute by index and adds a normalized flag of
// 0 or 1.
void vertexAttribArrayObject(Call& c) {
  const GLint size = c.flag(90) ? c.small(1, 4) : c.small(-1, 6);
  const En type = arrayType(c);
  QMR_CALL(c, void(GLuint, GLint, GLenum, GLboolean, GLsizei, GLuint, GLuint), attribIndex(c), size,
           type, GLboolean(c.r.below(2)), stride(c, arrayElementBytes(size, type)), arrayBuffer(c),
           arrayOffset(c));
}
template <typename T>
void getVertexAttribArrayObject(Call& c) {
  QMR_CALL(c, void(GLuint, GLenum, T*), attribIndex(c), arrayPname(c), c.out<T>(1));
}

// ---- the element array and its draws ----

En indexType(Call& c) { return c.e({GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT}); }
// Yields 0 for anything that is not an index type.
size_t indexBytes(GLenum type) {
  return type == GL_UNSIGNED_BYTE    ? 1
         : type == GL_UNSIGNED_SHORT ? 2
         : type == GL_UNSIGNED_INT   ? 4
                                     : 0;
}
// Binding slot 1 is the element array buffer. When it is bound, an element pointer is an offset
// into it and not an address.
bool elementBufferBound(Call& c) { return c.gc()->objects.bufferBindings[1].name != 0; }

void elementPointer(Call& c) {
  // With a buffer bound the offset is a multiple of 4 from 0 to 60, aligned for all three index
  // types. Otherwise the pointer refers to kept memory, because GL holds on to it after the call
  // returns.
  const En type = indexType(c);
  // Only the element draws read it, and they set their own first.
  const Ptr p = elementBufferBound(c)
                    ? Ptr{reinterpret_cast<const void*>(uintptr_t(4 * c.r.below(16))), 0, true}
                    : Ptr{c.keptBytes(4), 4, false};
  QMR_CALL(c, void(GLenum, const void*), type, p);
}

// Whether every enabled array has data, and whether one reads client memory.
bool arraysMissing(Call& c) {
  const GLVertexArrayState* st = c.gc()->vertexArrays.currentArrayState;
  // Clearing the lowest set bit each round visits just the enabled arrays: mask 0b1010 gives array
  // 1, then 3, then stops.
  for (uint32_t m = st->enabledMask; m; m &= m - 1) {
    const GLVertexArrayRecord& a = st->arrays[std::countr_zero(m)];
    // Returns true at the first enabled array with neither a pointer nor a buffer. The draw
    // functions then skip the call, since a draw would fetch from a null address. A null pointer
    // with a buffer is fine: it is offset 0.
    if (!a.pointer && !a.bufferName) {
      c.note("(left out: array %d enabled without data)", std::countr_zero(m));
      return true;
    }
  }
  return false;
}
// An enabled array without a buffer name counts as client memory. setElementArray needs this to
// decide whether unknown indices may be used.
bool clientArrayEnabled(Call& c) {
  const GLVertexArrayState* st = c.gc()->vertexArrays.currentArrayState;
  for (uint32_t m = st->enabledMask; m; m &= m - 1)
    if (!st->arrays[std::countr_zero(m)].bufferName) return true;
  return false;
}

// Gives the ATI element array count indices in [lo, hi) in kept client
// memory, or an offset into the bound element buffer (whose contents may
// reach past client arrays: then nothing is drawn). False when the element
// array could not be set; count is what to draw.
bool setElementArray(Call& c, GLint lo, GLint hi, GLsizei& count) {
  // Looked up once, on the first call, and may be null. This setup call goes straight to the entry
  // point, not through QMR_CALL.
  static const auto setPointer =
      reinterpret_cast<void (*)(GLenum, const void*)>(eglGetProcAddress("glElementPointerATI"));
  // The three index enums lie two apart, 0x1401, 0x1403 and 0x1405, so adding 0, 2 or 4 selects
  // one.
  const GLenum type = GLenum(GL_UNSIGNED_BYTE + 2 * c.r.below(3));  // byte, short, int
  count = c.flag(5) ? -c.small(1, 3) : c.small(0, 3 * c.ctx().arrayVertices);
  const size_t t = indexBytes(type);
  const void* p;
  if (elementBufferBound(c)) {
    p = reinterpret_cast<const void*>(uintptr_t(t * c.r.below(16)));
    // The indices come from buffer contents not known here, and one beyond the client arrays would
    // read stray memory. A count of 0 still makes the call without fetching anything.
    if (clientArrayEnabled(c)) count = 0;
  } else {
    if (type == GL_UNSIGNED_BYTE && hi > 256) hi = 256;
    // A negative count writes no indices but is still handed to the draw. The block is then 4
    // bytes, so there is memory to point at.
    const size_t n = count > 0 ? size_t(count) : 0;
    auto* b = static_cast<uint8_t*>(c.keptBytes(n ? n * t : 4));
    for (size_t i = 0; i < n; ++i) {
      // The upper bound is exclusive, hence hi - 1; each index must stay below hi because the draw
      // reads client arrays at that position.
      const uint32_t v = uint32_t(c.small(lo, hi - 1));
      if (t == 1)
        b[i] = uint8_t(v);
      else if (t == 2)
        reinterpret_cast<uint16_t*>(b)[i] = uint16_t(v);
      else
        reinterpret_cast<uint32_t*>(b)[i] = v;
    }
    p = b;
  }
  if (!setPointer) return false;
  setPointer(type, p);
  const GLVertexArrayState* st = c.gc()->vertexArrays.currentArrayState;
  // Confirms from the context that the pointer and type took effect. Had the call been refused, an
  // older element array would still be set, and drawing would read that with a count meant for
  // this one.
  return st->elementATIPointer == p && st->elementATIType == type;
}

En drawMode(Call& c) {
  return c.e({GL_POINTS, GL_LINES, GL_LINE_LOOP, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP,
              GL_TRIANGLE_FAN, GL_QUADS, GL_QUAD_STRIP, GL_POLYGON});
}
// Between glBegin and glEnd the element draws are refused before they read.
bool insideBeginEnd(Call& c) { return c.gc()->beginEndState == kGLInsideBeginEnd; }

// The order matters: inside glBegin the draw goes out at once without touching the element array,
// as it is refused anyway. Outside, missing array data is ruled out first, and only then are
// indices set up and the count learned.
void drawElementArray(Call& c) {
  if (insideBeginEnd(c)) {
    QMR_CALL(c, void(GLenum, GLsizei), drawMode(c), GLsizei(c.small(0, 4)));
    return;
  }
  if (arraysMissing(c)) return;
  GLsizei count = 0;
  if (!setElementArray(c, 0, c.ctx().arrayVertices, count)) return;
  QMR_CALL(c, void(GLenum, GLsizei), drawMode(c), count);
}
void drawRangeElementArray(Call& c) {
  const int n = c.ctx().arrayVertices;
  if (insideBeginEnd(c)) {
    // The end value n is one past the last vertex, which is harmless as the call is refused before
    // any index is read.
    QMR_CALL(c, void(GLenum, GLuint, GLuint, GLsizei), drawMode(c), GLuint(0), GLuint(n),
             GLsizei(c.small(0, 4)));
    return;
  }
  if (arraysMissing(c)) return;
  GLuint start = GLuint(c.small(0, n - 1));
  GLuint end = GLuint(c.small(int(start), n - 1));
  GLsizei count = 0;
  // The range is inclusive for GL but half-open for setElementArray, hence the + 1: start 3 and
  // end 7 produce indices 3 to 7.
  if (!setElementArray(c, GLint(start), GLint(end) + 1, count)) return;
  // Swapping gives the invalid case of start above end. It comes after the indices are written, so
  // they were still drawn from a proper range within the client arrays.
  if (c.flag(8)) std::swap(start, end);
  QMR_CALL(c, void(GLenum, GLuint, GLuint, GLsizei), drawMode(c), start, end, count);
}

// A name is tied to its handler only by standing in the same row, so the type in the handler's
// QMR_CALL must match that entry point's signature. The fv and iv queries share a template and
// differ in the type written back.
const Row kRows[] = {
    {"glGenFragmentShadersATI", kDesk, 1, genShaders},
    {"glBindFragmentShaderATI", kDesk, 3, shaderCommand},
    {"glDeleteFragmentShaderATI", kDesk, 1, shaderCommand},
    {"glBeginFragmentShaderATI", kDesk, 3, noArgs<void>},
    {"glEndFragmentShaderATI", kDesk, 3, noArgs<void>},
    {"glPassTexCoordATI", kDesk, 2, routing},
    {"glSampleMapATI", kDesk, 2, routing},
    {"glColorFragmentOp1ATI", kDesk, 2, colorOp1},
    {"glColorFragmentOp2ATI", kDesk, 2, colorOp2},
    {"glColorFragmentOp3ATI", kDesk, 2, colorOp3},
    {"glAlphaFragmentOp1ATI", kDesk, 2, alphaOp1},
    {"glAlphaFragmentOp2ATI", kDesk, 2, alphaOp2},
    {"glAlphaFragmentOp3ATI", kDesk, 2, alphaOp3},
    {"glSetFragmentShaderConstantATI", kDesk, 2, shaderConstant},

    {"glNewObjectBufferATI", kDesk, 2, newObjectBuffer},
    {"glIsObjectBufferATI", kDesk, 1, isObjectBuffer},
    {"glUpdateObjectBufferATI", kDesk, 1, updateObjectBuffer},
    {"glGetObjectBufferfvATI", kDesk, 1, getObjectBuffer<GLfloat>},
    {"glGetObjectBufferivATI", kDesk, 1, getObjectBuffer<GLint>},
    {"glFreeObjectBufferATI", kDesk, 1, freeObjectBuffer},
    {"glArrayObjectATI", kDesk, 2, arrayObject},
    {"glGetArrayObjectfvATI", kDesk, 1, getArrayObject<GLfloat>},
    {"glGetArrayObjectivATI", kDesk, 1, getArrayObject<GLint>},
    {"glVariantArrayObjectATI", kDesk, 1, variantArrayObject},
    {"glGetVariantArrayObjectfvATI", kDesk, 1, getVariantArrayObject<GLfloat>},
    {"glGetVariantArrayObjectivATI", kDesk, 1, getVariantArrayObject<GLint>},
    {"glVertexAttribArrayObjectATI", kDesk, 1, vertexAttribArrayObject},
    {"glGetVertexAttribArrayObjectfvATI", kDesk, 1, getVertexAttribArrayObject<GLfloat>},
    {"glGetVertexAttribArrayObjectivATI", kDesk, 1, getVertexAttribArrayObject<GLint>},
    {"glElementPointerATI", kDesk, 1, elementPointer},
    {"glDrawElementArrayATI", kDesk, 2, drawElementArray},
    {"glDrawRangeElementArrayATI", kDesk, 1, drawRangeElementArray},
};

}  // namespace

// The span refers to the constant array above, which lives as long as the program, so callers may
// keep it.
std::span<const Row> atiRows() { return kRows; }

}  // namespace qmrandom
