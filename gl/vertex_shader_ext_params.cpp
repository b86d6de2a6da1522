// EXT_vertex_shader values, bindings and queries on the GL side: the
// invariant and local-constant values with their dirty masks (constant
// records inside a definition), the symbols of fixed-function state that the
// parameter-binding commands return, and the variant, invariant and
// local-constant queries.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/vertex_array.h"
#include "gl/vertex_shader_ext.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"

namespace {

constexpr uint32_t kUnits = 8;  // texture units and lights that bind state

// The symbol of a generated kind that id names, when its values fit in the
// value registers; null otherwise.
GLVertexShaderSymbolEXT* constantSymbol(GLContext* gc, uint32_t id, uint32_t kind) {
  if (__glExtIdKind(id) != kind) return nullptr;
  GLVertexShaderSymbolEXT* s = __glFindVertexShaderSymbolEXT(gc, id);
  // This bound lets setConstant and copyValues index the value arrays without a test of their own.
  // A symbol that spans several registers has to fit whole, not just its first register.
  if (!s || s->runningIndex + __glExtSymbolRegisters(*s) > kGLExtValueRegisters) return nullptr;
  return s;
}

// The number of floats passed in or read back for one value. The largest answer, 16 for a matrix,
// sets the size of the buffer in setConstant.
uint32_t componentsOf(const GLVertexShaderSymbolEXT& s) {
  switch (__glExtSymbolDataType(s)) {
    case kGLExtScalar: return 1;
    case kGLExtMatrix: return 16;
    default: return 4;
  }
}

// Has to be asked before readValues, whose default case reads doubles: an unlisted type that got
// through would be read as eight bytes per value.
bool acceptedType(GLenum type) {
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
    case GL_DOUBLE: return true;
    default: return false;
  }
}

// Plain numeric casts: a GLubyte of 255 becomes 255.0, not 1.0, and a GLint of 16777217 becomes
// 16777216.0 because a float holds 24 significant bits.
template <typename T>
void convert(const void* addr, uint32_t n, float* out) {
  const auto* in = static_cast<const T*>(addr);
  for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]);
}

// n values of an accepted type, as floats without normalisation.
void readValues(GLenum type, const void* addr, uint32_t n, float* out) {
  switch (type) {
    case GL_BYTE: return convert<GLbyte>(addr, n, out);
    case GL_UNSIGNED_BYTE: return convert<GLubyte>(addr, n, out);
    case GL_SHORT: return convert<GLshort>(addr, n, out);
    case GL_UNSIGNED_SHORT: return convert<GLushort>(addr, n, out);
    case GL_INT: return convert<GLint>(addr, n, out);
    case GL_UNSIGNED_INT: return convert<GLuint>(addr, n, out);
    case GL_FLOAT: return convert<GLfloat>(addr, n, out);
    default: return convert<GLdouble>(addr, n, out);
  }
}

// glSetInvariantEXT and glSetLocalConstantEXT after the id checks: inside a
// definition one constant record per register, otherwise the values stored
// with their dirty bits.
void setConstant(GLContext* gc, GLVertexShaderSymbolEXT* symbol, uint32_t id, GLenum type,
                 const void* addr, bool local) {
  GLVertexShaderEXTState& s = gc->vertexShaderEXT;
  const bool inside = (s.insideDefinition & 1) != 0;
  // Held geometry was issued under the old values, so it goes out before a stored one changes.
  // Inside a definition this function stores no value, only records, and needs no flush.
  if (!inside) __glFlushHeldGeometry(gc);
  if (!acceptedType(type)) {
    __glSetError(GL_INVALID_ENUM);
    if (inside) __glInvalidateVertexShaderEXT(gc);
    return;
  }
  // Tested after the type, so an unaccepted type is reported even when the pointer is null.
  if (!addr) return;  // nothing to read
  const uint32_t n = componentsOf(*symbol);
  float values[16];
  readValues(type, addr, n, values);
  const uint32_t registers = __glExtSymbolRegisters(*symbol);
  const uint32_t perRegister = n == 1 ? 1 : 4;
  if (inside) {
    // Each pass takes the next four floats: for a matrix, register 0 gets values[0..3] and
    // register 3 gets values[12..15].
    for (uint32_t r = 0; r < registers; ++r) {
      // The braces give every record a defined start, since a scalar fills just one float of its
      // values.
      GLVertexShaderInstructionEXT record{};
      record.row = kGLExtOpConstant;
      record.result = id;
      record.resultSymbol = symbol;
      std::memcpy(record.values, values + 4 * r, perRegister * sizeof(float));
      // A record that cannot be appended ends the call, and the registers after it get none.
      if (!__glAppendVertexShaderInstructionEXT(gc, record)) return;
    }
    return;
  }
  // Local values live in the bound shader and invariant values in the context, so a later bind
  // changes which local values are seen but not which invariants.
  GLVertexShaderEXT* sh = __glBoundVertexShaderEXT(gc);
  for (uint32_t r = 0; r < registers; ++r) {
    const uint32_t reg = symbol->runningIndex + r;
    if (local) {
      std::memcpy(sh->localValues[reg], values + 4 * r, perRegister * sizeof(float));
      __glDeviceCall<kDevSetLocalConstantEXT>(gc, sh);
      __glMarkGroupDirty(gc, kGLDirtyProgram, kGLDirtyLocalConstantsEXT);
      // Register 37 is bit 5 of word 1, as 37 / 32 = 1 and 37 % 32 = 5. The group bit marked above
      // says that some local constant changed, this mask says which.
      sh->localChanged[reg / 32] |= 1u << (reg % 32);
    } else {
      // A scalar overwrites the first component alone; the other three keep what the register held
      // before.
      std::memcpy(s.invariantValues[reg], values + 4 * r, perRegister * sizeof(float));
      __glMarkGroupDirty(gc, kGLDirtyProgram, kGLDirtyInvariantsEXT);
      s.invariantChanged[reg / 32] |= 1u << (reg % 32);
    }
  }
}

// The values of a symbol, read back: 1, 4 or 16 floats from its register on.
void copyValues(const float (*values)[4], const GLVertexShaderSymbolEXT& symbol, GLfloat* data) {
  // A matrix is read by one copy that runs on from its first row through the three rows stored
  // after it. A scalar writes a single float, so the caller's buffer needs no room for four.
  const uint32_t n = componentsOf(symbol);
  if (n == 1)
    data[0] = values[symbol.runningIndex][0];
  else
    std::memcpy(data, values[symbol.runningIndex], n * sizeof(float));
}

// The internal data types count from 1 in the order of the GL enums: 1 gives GL_SCALAR_EXT, 2
// GL_VECTOR_EXT and 3 GL_MATRIX_EXT.
GLenum dataTypeEnum(const GLVertexShaderSymbolEXT& s) {
  return GLenum(GL_SCALAR_EXT - 1 + __glExtSymbolDataType(s));
}

// The common checks of the invariant and local-constant queries: the
// symbol, or null (with the error recorded) inside glBegin/glEnd, for
// another value, or for an id that names no such symbol.
GLVertexShaderSymbolEXT* querySymbol(GLContext* gc, GLuint id, GLenum value, GLenum expected,
                                     uint32_t kind) {
  // The order of the checks decides which error is seen: a wrong value together with a wrong id
  // records GL_INVALID_ENUM.
  if (__glRefuseInsideBeginEnd(gc)) return nullptr;
  if (value != expected) {
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
  }
  GLVertexShaderSymbolEXT* s = constantSymbol(gc, id, kind);
  if (!s) __glSetError(GL_INVALID_VALUE);
  return s;
}

// Unlike constantSymbol this tests no register bound, because the variant queries use storageIndex
// as an attribute number and do not index the value registers.
const GLVertexShaderSymbolEXT* variantSymbol(GLContext* gc, GLuint id) {
  return __glExtIdKind(id) == kGLExtClassVariant ? __glFindVertexShaderSymbolEXT(gc, id) : nullptr;
}

}  // namespace

// ---- values ----

void __glim_SetInvariantEXT(GLuint id, GLenum type, const void* addr) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // While the bound shader carries the error flag the call is dropped before the id is looked at,
  // and this function records no GL error for it.
  if (__glBoundVertexShaderEXT(gc)->flags & kGLExtShaderError) return;
  GLVertexShaderSymbolEXT* s = constantSymbol(gc, id, kGLExtClassInvariant);
  if (!s) {
    __glSetError(GL_INVALID_VALUE);
    __glInvalidateVertexShaderEXT(gc);
    return;
  }
  setConstant(gc, s, id, type, addr, false);
}

void __glim_SetLocalConstantEXT(GLuint id, GLenum type, const void* addr) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (__glBoundVertexShaderEXT(gc)->flags & kGLExtShaderError) return;
  GLVertexShaderSymbolEXT* s = constantSymbol(gc, id, kGLExtClassLocalConstant);
  if (!s) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // The flag has to match the class looked up above: both classes number their registers through
  // runningIndex, and the flag alone picks the array that is written.
  setConstant(gc, s, id, type, addr, true);
}

// ---- parameter binding ----

GLuint __glim_BindLightParameterEXT(GLenum light, GLenum value) {
  GLContext* gc = __glCurrentContext();
  if (light < GL_LIGHT0 || light >= GL_LIGHT0 + kUnits) {
    __glSetError(GL_INVALID_ENUM);
    return 0;
  }
  __glFlushHeldGeometry(gc);
  // The light goes down as its enum, not as an index, and value is passed on unchecked by this
  // side.
  return __glDeviceCall<kDevBindLightParameterEXT>(gc, uint32_t(light), uint32_t(value));
}

// GL_FRONT_AND_BACK is refused as well, because the device is asked about one face, 0 for front or
// 1 for back.
GLuint __glim_BindMaterialParameterEXT(GLenum face, GLenum value) {
  GLContext* gc = __glCurrentContext();
  if (face != GL_FRONT && face != GL_BACK) {
    __glSetError(GL_INVALID_ENUM);
    return 0;
  }
  __glFlushHeldGeometry(gc);
  return __glDeviceCall<kDevBindMaterialParameterEXT>(gc, face == GL_FRONT ? 0u : 1u,
                                                      uint32_t(value));
}

// The plane of coordinate coord (GL_S .. GL_Q) of texture unit unit.
GLuint __glim_BindTexGenParameterEXT(GLenum unit, GLenum coord, GLenum value) {
  GLContext* gc = __glCurrentContext();
  if (unit < GL_TEXTURE0 || unit >= GL_TEXTURE0 + kUnits || coord < GL_S || coord > GL_Q) {
    __glSetError(GL_INVALID_ENUM);
    return 0;
  }
  __glFlushHeldGeometry(gc);
  // Unit and coordinate go down as zero-based indices: GL_TEXTURE3 with GL_R becomes 3 and 2.
  return __glDeviceCall<kDevBindTexGenParameterEXT>(gc, uint32_t(unit - GL_TEXTURE0),
                                                    uint32_t(coord - GL_S), uint32_t(value));
}

GLuint __glim_BindTextureUnitParameterEXT(GLenum unit, GLenum value) {
  GLContext* gc = __glCurrentContext();
  if (unit < GL_TEXTURE0 || unit >= GL_TEXTURE0 + kUnits) {
    __glSetError(GL_INVALID_ENUM);
    return 0;
  }
  __glFlushHeldGeometry(gc);
  // Current coordinates are a shader input, so the id is composed here without the device:
  // GL_TEXTURE2 gives kGLExtAttribTexCoord0 + 2.
  if (value == GL_CURRENT_TEXTURE_COORDS)
    return __glExtSymbolId(kGLExtClassInput, kGLExtAttribTexCoord0 + (unit - GL_TEXTURE0));
  if (value == GL_TEXTURE_MATRIX)
    return __glDeviceCall<kDevBindTextureUnitParameterEXT>(gc, uint32_t(unit), uint32_t(value));
  __glSetError(GL_INVALID_ENUM);
  return 0;
}

// The current vertex, normal and colour are shader inputs whose ids are composed from class and
// attribute. Matrices, clip planes, fog and the ambient light model are bound by the device. An
// unlisted value returns 0 with the error recorded.
GLuint __glim_BindParameterEXT(GLenum value) {
  GLContext* gc = __glCurrentContext();
  __glFlushHeldGeometry(gc);
  switch (value) {
    case GL_CURRENT_VERTEX_EXT: return __glExtSymbolId(kGLExtClassInput, kGLExtAttribVertex);
    case GL_CURRENT_NORMAL: return __glExtSymbolId(kGLExtClassInput, kGLExtAttribNormal);
    case GL_CURRENT_COLOR: return __glExtSymbolId(kGLExtClassInput, kGLExtAttribColor);
    case GL_MVP_MATRIX_EXT:
    case GL_MODELVIEW_MATRIX:
    case GL_PROJECTION_MATRIX:
    case GL_CLIP_PLANE0:
    case GL_CLIP_PLANE1:
    case GL_CLIP_PLANE2:
    case GL_CLIP_PLANE3:
    case GL_CLIP_PLANE4:
    case GL_CLIP_PLANE5:
    case GL_FOG_COLOR:
    case GL_FOG_DENSITY:
    case GL_FOG_START:
    case GL_FOG_END:
    case GL_LIGHT_MODEL_AMBIENT: return __glDeviceCall<kDevBindParameterEXT>(gc, uint32_t(value));
    default: __glSetError(GL_INVALID_ENUM); return 0;
  }
}

// ---- queries ----

// True while the variant's client vertex array is enabled.
GLboolean __glim_IsVariantEnabledEXT(GLuint id, GLenum cap) {
  GLContext* gc = __glCurrentContext();
  if (cap != GL_VARIANT_ARRAY_EXT) {
    __glSetError(GL_INVALID_ENUM);
    return GL_FALSE;
  }
  const GLVertexShaderSymbolEXT* s = variantSymbol(gc, id);
  if (!s) {
    __glSetError(GL_INVALID_VALUE);
    return GL_FALSE;
  }
  // The low 16 bits of storageIndex are the generic attribute number. Enable bits of generic
  // arrays sit in the upper half of enabledMask, so attribute 3 is tested with 0x80000.
  const uint32_t attrib = s->storageIndex & 0xFFFF;
  const GLVertexArrayState* a = gc->vertexArrays.currentArrayState;
  // The comparison with 16 comes first to keep the shift inside the 32-bit mask. A larger
  // attribute, or a context with no current array state, reads as disabled.
  return attrib < 16 && a && (a->enabledMask & (0x10000u << attrib)) ? GL_TRUE : GL_FALSE;
}

void __glim_GetVariantBooleanvEXT(GLuint, GLenum, GLboolean* data) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc) || !data) return;
  data[0] = GL_FALSE;
}

void __glim_GetVariantIntegervEXT(GLuint, GLenum value, GLint* data) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (value < GL_VARIANT_DATATYPE_EXT || value > GL_VARIANT_ARRAY_TYPE_EXT) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (data) data[0] = 1;
}

void __glim_GetVariantFloatvEXT(GLuint, GLenum value, GLfloat* data) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  const bool known = value == GL_VARIANT_VALUE_EXT;
  if (data) data[0] = known ? 1.0f : 0.0f;
  if (!known) __glSetError(GL_INVALID_ENUM);
}

void __glim_GetVariantPointervEXT(GLuint id, GLenum value, void** data) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (value != GL_VARIANT_ARRAY_POINTER_EXT) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  const GLVertexShaderSymbolEXT* s = variantSymbol(gc, id);
  if (!s) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (!data) return;
  const uint32_t attrib = s->storageIndex & 0xFFFF;
  const GLVertexArrayState* a = gc->vertexArrays.currentArrayState;
  // An attribute of 16 or more, or no current array state, yields a null pointer without a GL
  // error. The const_cast is needed because the query hands pointers back as void*.
  data[0] =
      attrib < 16 && a ? const_cast<void*>(a->arrays[kGLArrayGeneric0 + attrib].pointer) : nullptr;
}

void __glim_GetInvariantBooleanvEXT(GLuint, GLenum, GLboolean*) {
  __glRefuseInsideBeginEnd(__glCurrentContext());
}

void __glim_GetInvariantIntegervEXT(GLuint id, GLenum value, GLint* data) {
  GLContext* gc = __glCurrentContext();
  const GLVertexShaderSymbolEXT* s =
      querySymbol(gc, id, value, GL_INVARIANT_DATATYPE_EXT, kGLExtClassInvariant);
  if (s && data) data[0] = GLint(dataTypeEnum(*s));
}

void __glim_GetInvariantFloatvEXT(GLuint id, GLenum value, GLfloat* data) {
  GLContext* gc = __glCurrentContext();
  const GLVertexShaderSymbolEXT* s =
      querySymbol(gc, id, value, GL_INVARIANT_VALUE_EXT, kGLExtClassInvariant);
  if (s && data) copyValues(gc->vertexShaderEXT.invariantValues, *s, data);
}

void __glim_GetLocalConstantBooleanvEXT(GLuint, GLenum, GLboolean*) {
  __glRefuseInsideBeginEnd(__glCurrentContext());
}

void __glim_GetLocalConstantIntegervEXT(GLuint id, GLenum value, GLint* data) {
  GLContext* gc = __glCurrentContext();
  const GLVertexShaderSymbolEXT* s =
      querySymbol(gc, id, value, GL_LOCAL_CONSTANT_DATATYPE_EXT, kGLExtClassLocalConstant);
  if (s && data) data[0] = GLint(dataTypeEnum(*s));
}

void __glim_GetLocalConstantFloatvEXT(GLuint id, GLenum value, GLfloat* data) {
  GLContext* gc = __glCurrentContext();
  const GLVertexShaderSymbolEXT* s =
      querySymbol(gc, id, value, GL_LOCAL_CONSTANT_VALUE_EXT, kGLExtClassLocalConstant);
  // The values come from the bound shader, so the answer depends on which shader is bound, unlike
  // the invariant query above.
  if (s && data) copyValues(__glBoundVertexShaderEXT(gc)->localValues, *s, data);
}
