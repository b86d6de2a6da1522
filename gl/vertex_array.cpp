// Vertex array pointers: the array-pointer commands of every API, the shared
// setter that stores an array's record and counts buffer references for
// vertex array objects, glInterleavedArrays, glVertexAttribDivisor and the
// compiled-vertex-array lock.
//
// None of these commands flushes pending geometry; they only refuse to run
// between glBegin and glEnd.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <initializer_list>

#include "api/glapi.h"
#include "gl/drawable.h"
#include "gl/strings.h"
#include "gl/context.h"
#include "gl/error.h"
#include "gl_gen/entries.h"
#include "gl/enable.h"
#include "gl/objects.h"
#include "gl/vertex_array.h"

#ifndef GL_HALF_FLOAT_OES
// This value differs from the desktop GL_HALF_FLOAT (0x140B), so the code below has to test for
// both enumerants.
#define GL_HALF_FLOAT_OES 0x8D61
#endif
#ifndef GL_FIXED
// GL_FIXED lies past GL_DOUBLE (0x140A), so no range test up to GL_FLOAT or GL_DOUBLE lets it in;
// commands that take it name it explicitly.
#define GL_FIXED 0x140C
#endif

namespace {

// The bound object's arrays; object 0's in a context whose array state was
// never initialised.
GLVertexArrayState* arrayState(GLContext* gc) {
  GLVertexArrayContext& va = gc->vertexArrays;
  // The choice is stored back, and setSlotBuffer later compares this address with
  // defaultArrayState to tell object 0 from a named object.
  if (!va.currentArrayState) va.currentArrayState = &va.defaultArrayState;
  return va.currentArrayState;
}

// Returns true so that a refusing check can record its error and report the refusal in one
// statement.
bool fail(uint32_t error) {
  __glSetError(error);
  return true;
}

// An unknown name gives a negative row, which must be ruled out before the cast: as an unsigned
// value, -1 would be a huge row number.
bool extensionOn(uint32_t table, const char* name) {
  const int32_t row = __glFindExtensionRow(table, name);
  return row >= 0 && __glExtensionEnabled(table, static_cast<uint32_t>(row)) != 0;
}

// Each half-float enumerant has its own gate: the desktop value needs the desktop extension, the
// OES value an ES2 context as well as the ES2 extension. Any other type gives false.
bool halfFloatAccepted(GLContext* gc, uint32_t type) {
  if (type == GL_HALF_FLOAT) return extensionOn(kExtTableDesktop, "GL_ARB_half_float_vertex");
  if (type == GL_HALF_FLOAT_OES)
    return gc->apiKind == kGLApiES2 && extensionOn(kExtTableES2, "GL_OES_vertex_half_float");
  return false;
}

// Looks at the value alone. Whether the context takes the type is left to halfFloatAccepted, which
// lets a caller choose the error for a half type that is switched off.
bool isHalf(uint32_t type) { return type == GL_HALF_FLOAT || type == GL_HALF_FLOAT_OES; }

// A named vertex array object takes its arrays from buffer objects only.
bool vertexArrayObjectRefuses(GLContext* gc) {
  // The pointer value plays no part: with a named object bound and no array buffer, even a null
  // pointer is refused. True means the error is already recorded, and the caller must return
  // before it stores anything.
  if (gc->vertexArrays.boundVertexArrayName != 0 && gc->objects.bufferBindings[0].name == 0)
    return fail(GL_INVALID_OPERATION);
  return false;
}

void afterPointer(GLContext* gc) {
  GLVertexArrayContext& va = gc->vertexArrays;
  // Only a format change invalidates the layout. A slot that moved from one buffer to another, or
  // got a new pointer with the same format, leaves this flag alone and so does not cause the
  // invalidation.
  if (va.arrayPathFlags & kGLArrayFormatChanged) {
    va.arrayStateChanged = 1;
    __glInvalidateArrayPaths(gc, kGLInvalidateLayout);
  }
}

// Checks nothing: size, type, stride and slot must have been validated by the command, and any
// GL_BGRA size already turned into 4.
void setPointer(GLContext* gc, int slot, int32_t size, uint32_t type, uint8_t normalized,
                uint8_t integer, int32_t stride, const void* pointer) {
  __glSetArrayPointer(gc, slot, size, type, normalized, integer, stride, pointer);
  afterPointer(gc);
}

// The GL_BGRA size of glColorPointer and glSecondaryColorPointer; false when
// an error was recorded.
bool colorBGRA(int32_t& size, uint32_t& type) {
  // Both arguments are rewritten in place. GL_BGRA is 0x80E1, so left as a size it would be taken
  // as 32993 components when the element bytes are computed; it becomes size 4, and the component
  // order moves into the type.
  if (size != GL_BGRA) return true;
  if (!extensionOn(kExtTableDesktop, "GL_ARB_vertex_array_bgra")) {
    __glSetError(GL_INVALID_VALUE);  // no such size
    return false;
  }
  if (type != GL_UNSIGNED_BYTE) {
    __glSetError(GL_INVALID_OPERATION);  // as for glVertexAttribPointer
    return false;
  }
  size = 4;
  type = kGLTypeBGRAUnsignedByte;
  return true;
}

// GL_BYTE to GL_FLOAT (0x1400 to 0x1406) are contiguous and all accepted. GL_DOUBLE is tested
// apart because 0x1407 to 0x1409 are the GL_2_BYTES to GL_4_BYTES enumerants, which are no array
// types.
bool colorTypeAccepted(GLContext* gc, uint32_t type) {
  if (type >= GL_BYTE && type <= GL_FLOAT) return true;
  if (type == GL_DOUBLE) return true;
  return isHalf(type) && halfFloatAccepted(gc, type);
}

// Shared by glVertexPointer, glTexCoordPointer, glNormalPointer, glFogCoordPointer.
bool typeIn(GLContext* gc, uint32_t type, std::initializer_list<uint32_t> plain) {
  // The caller lists the ordinary types only; half floats are added here for each command that
  // uses this test, subject to their extension.
  for (uint32_t t : plain)
    if (t == type) return true;
  return isHalf(type) && halfFloatAccepted(gc, type);
}

// With a buffer bound the pointer is a byte offset, so its sign has a meaning; without one it is a
// client address and is never refused here. Even for a buffer, a negative offset is refused only
// when the device reports flag bit 41.
bool negativeBufferOffset(GLContext* gc, const void* pointer) {
  if (gc->objects.bufferBindings[0].name == 0) return false;
  uint64_t flags = 0;
  __glQueryDeviceFlags(gc, &flags);
  return (flags & (1ull << 41)) && static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer)) < 0;
}

}  // namespace

// Bytes of one tightly packed element, used as the step when the application gives stride 0. Three
// GL_SHORT make 6 bytes, two GL_DOUBLE 16. A type outside the list gives 0.
uint32_t __glArrayElementBytes(int32_t size, uint32_t type) {
  const uint32_t n = static_cast<uint32_t>(size);
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
    case kGLTypeBGRAUnsignedByte:
      return n;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_HALF_FLOAT:
    case GL_HALF_FLOAT_OES:
      return 2 * n;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
    case GL_FIXED:
      return 4 * n;
    case GL_DOUBLE:
      return 8 * n;
    // All four components share one 32-bit word, so the size is not multiplied in.
    case GL_UNSIGNED_INT_2_10_10_10_REV:
    case GL_INT_2_10_10_10_REV:
    case kGLTypeBGRAUIntRev:
    case kGLTypeBGRAIntRev:
      return 4;
    default:
      return 0;
  }
}

namespace {

// Moves an array slot's buffer reference to `bound`. Every array that holds a
// buffer counts one reference on it; a named vertex array object also lists
// itself on the buffer.
void setSlotBuffer(GLContext* gc, GLVertexArrayState* state, int slot, GLBufferObject* bound) {
  GLBufferObject* old = state->buffers[slot];
  // Setting the same buffer again must not touch the counts, since the slot already owns its one
  // reference.
  if (old == bound) return;
  GLVertexArrayContext& va = gc->vertexArrays;
  // A state other than the default one is taken to belong to the bound object, so the caller must
  // pass the current state, as __glSetArrayPointer does.
  GLVertexArrayObject* vao = state == &va.defaultArrayState ? nullptr : va.boundVertexArrayObject;
  if (bound) {
    if (vao) {
      bool listed = false;
      // The list holds one node per object, however many of its slots use the buffer; the
      // reference count below is the one that rises per slot.
      for (GLBufferVaoRef* n = bound->vaoRefs; n; n = n->next) listed |= n->object == vao;
      if (!listed) {
        auto* node = static_cast<GLBufferVaoRef*>(gc->imports.malloc(nullptr, sizeof(GLBufferVaoRef)));
        // Without a node the reference is still counted; the object is
        // then only missing from the buffer's user list.
        if (node) {
          node->object = vao;
          node->zero = 0;
          node->next = bound->vaoRefs;
          bound->vaoRefs = node;
        }
      }
    }
    __glHoldBufferObject(bound);
  }
  // The slot is overwritten before the old buffer is released, so if that release destroys the
  // buffer, this slot no longer points at it.
  state->buffers[slot] = bound;
  if (!old) return;
  if (vao)
    __glReleaseArrayBuffer(gc, vao, old);
  else
    __glReleaseBufferObject(gc, old);
}

}  // namespace

// Compares the new values with the slot's record and raises a change flag only for what differs,
// so repeating an identical call costs no revalidation. It validates nothing and only collects
// flags; acting on them is the work of afterPointer, which setPointer runs after one array and
// glInterleavedArrays after several.
GLVertexArrayRecord* __glSetArrayPointer(GLContext* gc, int slot, int32_t size, uint32_t type,
                                         uint8_t normalized, uint8_t integer, int32_t stride,
                                         const void* pointer) {
  GLVertexArrayContext& va = gc->vertexArrays;
  GLVertexArrayState* state = arrayState(gc);
  GLVertexArrayRecord& rec = state->arrays[slot];
  // The slot indexes a 32-bit mask, so it must stay within 0 to 31.
  const uint32_t bit = 1u << slot;

  const uint32_t boundName = gc->objects.bufferBindings[0].name;
  GLBufferObject* bound =
      boundName ? static_cast<GLBufferObject*>(gc->objects.bufferBindings[0].object) : nullptr;
  if (boundName == rec.bufferName) {
    // The same name can stand for a different object, for instance when it was deleted and then
    // created again, so the object pointers are compared too.
    if (state->buffers[slot] != bound) {
      setSlotBuffer(gc, state, slot, bound);
      va.arrayPathFlags |= kGLArrayBufferChanged;
    }
  } else {
    // Going from buffer 5 to buffer 7 raises only the buffer flag. Going from client memory to
    // buffer 5, or back, raises the format and pointer flags as well, because the pointer changes
    // between address and offset even if its value stays the same.
    if (boundName != 0 && rec.bufferName != 0) {
      rec.bufferName = boundName;
      state->bufferMask |= bit;
    } else {
      va.arrayPathFlags |= kGLArrayFormatChanged | kGLArrayPointerChanged;
      rec.bufferName = boundName;
      if (boundName)
        state->bufferMask |= bit;
      else
        state->bufferMask &= ~bit;
    }
    setSlotBuffer(gc, state, slot, bound);
    va.arrayPathFlags |= kGLArrayBufferChanged;
  }

  const uint32_t ustride = static_cast<uint32_t>(stride);
  // The stride is compared as the application gave it. An explicit 12 after a 0 therefore counts
  // as a format change even for three floats, where both step by 12 bytes.
  if (rec.size != size || rec.type != type || rec.normalized != normalized ||
      rec.stride != ustride || rec.integer != integer) {
    rec.size = size;
    rec.type = type;
    rec.normalized = normalized;
    rec.integer = integer;
    rec.stride = ustride;
    rec.elementBytes = __glArrayElementBytes(size, type);
    // The given stride is kept beside the one really used. Three GL_FLOAT with stride 0 give 12
    // element bytes and an effective stride of 12; with stride 16 the effective stride is 16 and
    // the element bytes stay 12.
    rec.effectiveStride = ustride ? ustride : rec.elementBytes;
    va.arrayPathFlags |= kGLArrayFormatChanged;
  }

  // A new pointer with an unchanged format raises only this flag, so moving an offset within a
  // buffer does not by itself invalidate the layout.
  if (rec.pointer != pointer) {
    rec.pointer = pointer;
    va.arrayPathFlags |= kGLArrayPointerChanged;
  }
  return &rec;
}

// ---- the pointer commands ----

void __glim_VertexPointer(int32_t size, uint32_t type, int32_t stride, const void* pointer) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // The checks run in a fixed order, so a call with both a bad size and a bad type reports
  // GL_INVALID_VALUE. Nothing is stored until all of them have passed.
  if (size < 2 || size > 4 || stride < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (!typeIn(gc, type, {GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE})) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (vertexArrayObjectRefuses(gc)) return;
  setPointer(gc, kGLArrayPosition, size, type, 0, 0, stride, pointer);
}

void __glim_NormalPointer(uint32_t type, int32_t stride, const void* pointer) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (stride < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (!typeIn(gc, type, {GL_BYTE, GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE})) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (vertexArrayObjectRefuses(gc)) return;
  // Normals have three components and are marked normalized, so integer types are scaled to the
  // unit range; the flag does not alter floating-point data.
  setPointer(gc, kGLArrayNormal, 3, type, 1, 0, stride, pointer);
}

namespace {

// The slot decides whether four components are allowed, while GL_BGRA passes the size test for
// both colour arrays and is settled by colorBGRA.
void colorPointer(int slot, int32_t size, uint32_t type, int32_t stride, const void* pointer,
                  bool allowFour) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (stride < 0 || !(size == 3 || (allowFour && size == 4) || size == GL_BGRA)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (!colorTypeAccepted(gc, type)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  // Must follow the size and type checks, which are written for the GL enumerants: it replaces the
  // type with an internal one.
  if (!colorBGRA(size, type)) return;
  if (vertexArrayObjectRefuses(gc)) return;
  setPointer(gc, slot, size, type, 1, 0, stride, pointer);
}

}  // namespace

void __glim_ColorPointer(int32_t size, uint32_t type, int32_t stride, const void* pointer) {
  colorPointer(kGLArrayColor, size, type, stride, pointer, true);
}

void __glim_SecondaryColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  // A plain size of 4 is refused here, yet GL_BGRA with unsigned bytes is stored as four
  // components.
  colorPointer(kGLArraySecondaryColor, size, type, stride, pointer, false);
}

void __glim_FogCoordPointer(GLenum type, GLsizei stride, const void* pointer) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (stride < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (!typeIn(gc, type, {GL_FLOAT, GL_DOUBLE})) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (vertexArrayObjectRefuses(gc)) return;
  setPointer(gc, kGLArrayFogCoord, 1, type, 0, 0, stride, pointer);
}

void __glim_EdgeFlagPointer(GLsizei stride, const void* pointer) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (stride < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (vertexArrayObjectRefuses(gc)) return;
  // The command has no type argument: a flag is one unsigned byte, so stride 0 steps by 1.
  setPointer(gc, kGLArrayEdgeFlag, 1, GL_UNSIGNED_BYTE, 0, 0, stride, pointer);
}

void __glim_IndexPointer(GLenum type, GLsizei stride, const void* pointer) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (stride < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // Written out instead of using typeIn, which would also let half floats through.
  if (type != GL_UNSIGNED_BYTE && type != GL_SHORT && type != GL_INT && type != GL_FLOAT &&
      type != GL_DOUBLE) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (vertexArrayObjectRefuses(gc)) return;
  setPointer(gc, kGLArrayIndex, 1, type, 0, 0, stride, pointer);
}

void __glim_TexCoordPointer(int32_t size, uint32_t type, int32_t stride, const void* pointer) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (size < 1 || size > 4 || stride < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (!typeIn(gc, type, {GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE})) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (vertexArrayObjectRefuses(gc)) return;
  // The mask keeps the unit within 0 to 7, so the slot cannot run past the eight texture
  // coordinate slots.
  const int slot = kGLArrayTexCoord0 + static_cast<int>(gc->vertexArrays.clientActiveTexture & 7);
  setPointer(gc, slot, size, type, 0, 0, stride, pointer);
}

void __glim_VertexAttribPointer(uint32_t index, int32_t size, uint32_t type, uint8_t normalized,
                                int32_t stride, const void* pointer) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  const uint32_t maxAttribs = static_cast<uint32_t>(gc->limits.maxVertexAttribs);
  // The fixed bound of 16 holds whatever limit the context reports, which keeps the slot computed
  // from index in range.
  if (index >= maxAttribs || index >= 16 || stride < 0 ||
      !((size >= 1 && size <= 4) || size == GL_BGRA)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (negativeBufferOffset(gc, pointer)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  const bool packedOn = extensionOn(kExtTableDesktop, "GL_ARB_vertex_type_2_10_10_10_rev");
  if (size == GL_BGRA) {
    if (!extensionOn(kExtTableDesktop, "GL_ARB_vertex_array_bgra")) {
      __glSetError(GL_INVALID_VALUE);
      return;
    }
    const bool packed = type == GL_UNSIGNED_INT_2_10_10_10_REV || type == GL_INT_2_10_10_10_REV;
    // BGRA data must be normalized and either unsigned bytes or one of the packed types. This test
    // comes before the packed extension test, so an unnormalized packed type gives
    // GL_INVALID_OPERATION even where packed types are off.
    if ((type != GL_UNSIGNED_BYTE && !packed) || !normalized) {
      __glSetError(GL_INVALID_OPERATION);
      return;
    }
    if (packed && !packedOn) {
      __glSetError(GL_INVALID_ENUM);
      return;
    }
    // From here the type alone carries the component order. Each of the three internal types with
    // size 4 gives 4 element bytes.
    size = 4;
    type = type == GL_UNSIGNED_BYTE              ? kGLTypeBGRAUnsignedByte
           : type == GL_UNSIGNED_INT_2_10_10_10_REV ? kGLTypeBGRAUIntRev
                                                   : kGLTypeBGRAIntRev;
  } else if ((type >= GL_BYTE && type <= GL_FLOAT) || type == GL_DOUBLE || type == GL_FIXED) {
    // stored unchanged
  } else if (isHalf(type)) {
    if (!halfFloatAccepted(gc, type)) {
      __glSetError(GL_INVALID_ENUM);
      return;
    }
    // Both half-float enumerants are stored as one, so switching between them is not seen as a
    // format change.
    type = GL_HALF_FLOAT;
  } else if (type == GL_UNSIGNED_INT_2_10_10_10_REV || type == GL_INT_2_10_10_10_REV) {
    if (!packedOn) {
      __glSetError(GL_INVALID_ENUM);
      return;
    }
    // The packed word always holds four components; a smaller size has no meaning for it.
    if (size != 4) {
      __glSetError(GL_INVALID_OPERATION);
      return;
    }
  } else {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (vertexArrayObjectRefuses(gc)) return;
  setPointer(gc, kGLArrayGeneric0 + static_cast<int>(index), size, type, normalized & 0xFF, 0,
             stride, pointer);
}

void __glim_VertexAttribIPointer(uint32_t index, int32_t size, uint32_t type, int32_t stride,
                                 const void* pointer) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  const uint32_t maxAttribs = static_cast<uint32_t>(gc->limits.maxVertexAttribs);
  if (index >= maxAttribs || index >= 16 || size < 1 || size > 4 || stride < 0 ||
      negativeBufferOffset(gc, pointer)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // The range 0x1400 to 0x1405 is exactly the six integer types; GL_FLOAT follows directly and is
  // refused.
  if (type < GL_BYTE || type > GL_UNSIGNED_INT) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (vertexArrayObjectRefuses(gc)) return;
  // The integer flag is 1 and normalized 0: the values reach the shader as integers. The flag is
  // part of the format comparison, so changing a slot between this command and
  // glVertexAttribPointer is a format change.
  setPointer(gc, kGLArrayGeneric0 + static_cast<int>(index), size, type, 0, 1, stride, pointer);
}

void __glim_VariantPointerEXT(GLuint id, GLenum type, GLuint stride, const void* pointer) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  const uint32_t variant = id & 0x1FFFFFFFu;
  // The top three bits of the id must be 001 and the low 29 hold the variant number. Id 0x20000003
  // gives variant 3, which is refused if the count is 2.
  if ((id & 0xE0000000u) != 0x20000000u || variant > __glVariantCount(gc)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (type < GL_BYTE || type > GL_DOUBLE) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  // The shared setter takes the stride as a GLsizei: one above INT32_MAX
  // would be stored as a negative stride, which no pointer command accepts.
  if (stride > uint32_t(INT32_MAX)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (vertexArrayObjectRefuses(gc)) return;
  const uint32_t attrib = __glVariantAttribIndex(gc, variant);
  // A variant without a generic attribute below 16 has no slot to fill, so the command ends
  // without storing anything or recording an error.
  if (attrib >= 16) return;
  // Component count and normalization come from the variant itself, since the command has no
  // arguments for them.
  setPointer(gc, kGLArrayGeneric0 + static_cast<int>(attrib),
             static_cast<int32_t>(__glVariantComponents(gc, variant)), type,
             __glVariantNormalized(gc, variant), 0, static_cast<int32_t>(stride), pointer);
}

void __glimES1_PointSizePointerOES(GLenum type, GLsizei stride, const void* pointer) {
  GLContext* gc = __glCurrentContext();
  if (stride < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (type != GL_FLOAT && type != GL_FIXED) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (vertexArrayObjectRefuses(gc)) return;
  // The point size array uses the same slot as glIndexPointer, so within one array state each
  // replaces the other's record. Both accepted types take 4 bytes, the step for stride 0.
  __glSetArrayPointer(gc, kGLArrayIndex, 1, type, 0, 0, stride, pointer);
}

void __glim_VertexAttribDivisor(uint32_t index, uint32_t divisor) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (index >= static_cast<uint32_t>(gc->limits.maxVertexAttribs) || index >= 16) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // The divisor lives in the bound object's record, but __glSetArrayPointer never touches it, so
  // it survives later pointer calls on the same attribute.
  GLVertexArrayRecord& rec = arrayState(gc)->arrays[kGLArrayGeneric0 + index];
  if (rec.divisor != divisor) {
    rec.divisor = divisor;
    gc->vertexArrays.arrayPathFlags |= kGLArrayDivisorChanged;
  }
}

void __glim_LockArraysEXT(GLint first, GLsizei count) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // A negative first or an empty range would make the element draws read
  // outside the arrays.
  if (first < 0 || count <= 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // Only the range is recorded; no array data is copied here. First 10 with count 20 covers
  // elements 10 to 29.
  gc->vertexArrays.arraysLocked = 1;
  gc->vertexArrays.lockedFirst = first;
  gc->vertexArrays.lockedCount = count;
}

void __glim_UnlockArraysEXT() {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // The old first and count stay in place, so they mean something only while arraysLocked is set.
  gc->vertexArrays.arraysLocked = 0;
}

// ---- glInterleavedArrays ----

namespace {

// One interleaved layout, with offsets in bytes from the start of a vertex. Texture coordinates
// have no offset field because they come first whenever present. An offset of 0 can mean either
// the start or an absent array, so presence is read from the size fields and the normal flag.
struct InterleavedFormat {
  uint8_t texSize;    // 0 none, 2 or 4
  uint8_t colorSize;  // 0 none, 3 or 4
  // Meaningful only when colorSize is not 0.
  uint32_t colorType;
  // A flag and not a size: a normal is always three floats.
  uint8_t normal;
  uint8_t vertexSize;
  // GL_T2F_C4UB_V3F shows how these add up: 8 bytes of texture coordinates put the colour at 8,
  // its 4 bytes put the position at 12, and 12 bytes of position give a packed size of 24.
  uint8_t colorOffset, normalOffset, vertexOffset, packedSize;
};

// GL_V2F .. GL_T4F_C4F_N3F_V4F, in enumerant order.
constexpr InterleavedFormat kInterleaved[] = {
    {0, 0, 0, 0, 2, 0, 0, 0, 8},                     // GL_V2F
    {0, 0, 0, 0, 3, 0, 0, 0, 12},                    // GL_V3F
    {0, 4, GL_UNSIGNED_BYTE, 0, 2, 0, 0, 4, 12},     // GL_C4UB_V2F
    {0, 4, GL_UNSIGNED_BYTE, 0, 3, 0, 0, 4, 16},     // GL_C4UB_V3F
    {0, 3, GL_FLOAT, 0, 3, 0, 0, 12, 24},            // GL_C3F_V3F
    {0, 0, 0, 1, 3, 0, 0, 12, 24},                   // GL_N3F_V3F
    {0, 4, GL_FLOAT, 1, 3, 0, 16, 28, 40},           // GL_C4F_N3F_V3F
    {2, 0, 0, 0, 3, 0, 0, 8, 20},                    // GL_T2F_V3F
    {4, 0, 0, 0, 4, 0, 0, 16, 32},                   // GL_T4F_V4F
    {2, 4, GL_UNSIGNED_BYTE, 0, 3, 8, 0, 12, 24},    // GL_T2F_C4UB_V3F
    {2, 3, GL_FLOAT, 0, 3, 8, 0, 20, 32},            // GL_T2F_C3F_V3F
    {2, 0, 0, 1, 3, 0, 8, 20, 32},                   // GL_T2F_N3F_V3F
    {2, 4, GL_FLOAT, 1, 3, 8, 24, 36, 48},           // GL_T2F_C4F_N3F_V3F
    {4, 4, GL_FLOAT, 1, 4, 16, 32, 44, 60},          // GL_T4F_C4F_N3F_V4F
};
// The table is indexed by format minus GL_V2F, so a missing or extra row has to stop the build.
static_assert(sizeof(kInterleaved) / sizeof(kInterleaved[0]) == GL_T4F_C4F_N3F_V4F - GL_V2F + 1);

// Goes through the client state commands, so their own handling of an enable runs, and they act on
// the current client active texture.
void clientState(GLenum array, bool enable) {
  if (enable)
    __glexec_EnableClientState(array);
  else
    __glexec_DisableClientState(array);
}

}  // namespace

void __glim_InterleavedArrays(GLenum format, GLsizei stride, const void* pointer) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (stride < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (format < GL_V2F || format > GL_T4F_C4F_N3F_V4F) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  // The last check that can refuse. It comes before any client state changes, so a refused call
  // leaves the enables and pointers as they were.
  if (vertexArrayObjectRefuses(gc)) return;
  const InterleavedFormat& f = kInterleaved[format - GL_V2F];
  // Stride 0 must become the whole vertex size before it reaches the setter, which would otherwise
  // use each array's own size. For GL_C4UB_V3F the colour would step by 4 and the position by 12,
  // where both need 16.
  if (stride == 0) stride = f.packedSize;
  const auto* base = static_cast<const char*>(pointer);

  // No interleaved format contains these four arrays, so they are always switched off.
  clientState(GL_EDGE_FLAG_ARRAY, false);
  clientState(GL_INDEX_ARRAY, false);
  clientState(GL_FOG_COORD_ARRAY, false);
  clientState(GL_SECONDARY_COLOR_ARRAY, false);

  // Only the client active texture unit is affected; other units keep their enables and pointers.
  clientState(GL_TEXTURE_COORD_ARRAY, f.texSize != 0);
  if (f.texSize) {
    const int slot = kGLArrayTexCoord0 + static_cast<int>(gc->vertexArrays.clientActiveTexture & 7);
    __glSetArrayPointer(gc, slot, f.texSize, GL_FLOAT, 1, 0, stride, base);
  }
  clientState(GL_COLOR_ARRAY, f.colorSize != 0);
  // An array the format lacks is disabled above, but its record keeps the earlier pointer and
  // format.
  if (f.colorSize)
    __glSetArrayPointer(gc, kGLArrayColor, f.colorSize, f.colorType, 1, 0, stride,
                        base + f.colorOffset);
  clientState(GL_NORMAL_ARRAY, f.normal != 0);
  if (f.normal)
    __glSetArrayPointer(gc, kGLArrayNormal, 3, GL_FLOAT, 1, 0, stride, base + f.normalOffset);
  clientState(GL_VERTEX_ARRAY, true);
  __glSetArrayPointer(gc, kGLArrayPosition, f.vertexSize, GL_FLOAT, 0, 0, stride,
                      base + f.vertexOffset);
  // Called once at the end: the change flags of all the setters above have accumulated, so the
  // layout is invalidated at most once for the whole command.
  afterPointer(gc);
}

// ---- exec dispatchers and API variants ----
