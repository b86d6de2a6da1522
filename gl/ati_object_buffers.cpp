// The ATI object-buffer commands (vertex array objects, element arrays and
// attribute array objects of the ATI extensions). An object buffer is an
// ordinary buffer object: each array command binds it for the moment at
// GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER, runs the matching core command
// through its dispatcher (which makes its own checks) and puts the previous
// binding back, whatever that command answered. The queries read the
// current vertex-array state and never reach through a missing buffer.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

#include "api_gen/dispatch_access.h"
#include "api_gen/slot_numbers.h"
#include "gl/command.h"
#include "gl/context.h"
#include "gl/drawable.h"
#include "gl/enable.h"
#include "gl/nametable.h"
#include "gl/objects.h"
#include "gl/vertex_array.h"
#include "gl_gen/entries.h"

namespace {

constexpr uint32_t kPointArray = 0;
constexpr uint32_t kPointElement = 1;

// Device flag: dynamic object buffers are streamed.
constexpr uint64_t kDeviceStreamsDynamicObjectBuffers = 0x20000;

// Holds another buffer at a binding point for the life of the object and
// then binds the previous one again. The previous buffer is held meanwhile,
// so a buffer that another context deleted is not destroyed by the moment
// it is unbound, and the same object comes back.
class TemporaryBinding {
 public:
  TemporaryBinding(GLContext* gc, uint32_t point, uint32_t name) : gc_(gc), point_(point) {
    const GLBufferBinding& b = gc->objects.bufferBindings[point];
    savedName_ = b.name;
    saved_ = b.object;
    __glHoldBufferObject(saved_);
    __glBindBufferObject(gc, point, name);
    // A buffer that could not be made leaves the previous one bound (and
    // GL_OUT_OF_MEMORY recorded): the command must not reach it.
    bound_ = gc->objects.bufferBindings[point].name == name;
  }
  ~TemporaryBinding() {
    __glBindBufferObject(gc_, point_, savedName_);
    __glReleaseBufferObject(gc_, saved_);
  }
  TemporaryBinding(const TemporaryBinding&) = delete;
  TemporaryBinding& operator=(const TemporaryBinding&) = delete;

  bool bound() const { return bound_; }

 private:
  GLContext* gc_;
  uint32_t point_;
  uint32_t savedName_;
  GLBufferObject* saved_;
  bool bound_;
};

const void* offsetPointer(GLuint offset) {
  return reinterpret_cast<const void*>(uintptr_t(offset));
}

// glVariantArrayObjectATI and glVertexAttribArrayObjectATI take the array
// types GL_BYTE to GL_DOUBLE.
bool arrayTypeAccepted(GLenum type) { return type >= GL_BYTE && type <= GL_DOUBLE; }

// The array slot of a client array enum; -1 for one without a slot here.
int arraySlot(GLContext* gc, GLenum array) {
  switch (array) {
    case GL_VERTEX_ARRAY: return kGLArrayPosition;
    case GL_NORMAL_ARRAY: return kGLArrayNormal;
    case GL_COLOR_ARRAY: return kGLArrayColor;
    case GL_SECONDARY_COLOR_ARRAY: return kGLArraySecondaryColor;
    case GL_FOG_COORD_ARRAY: return kGLArrayFogCoord;
    case GL_EDGE_FLAG_ARRAY: return kGLArrayEdgeFlag;
    case GL_TEXTURE_COORD_ARRAY:
      return kGLArrayTexCoord0 + static_cast<int>(gc->vertexArrays.clientActiveTexture & 7);
    default: return -1;
  }
}

bool arrayObjectPname(GLenum pname) {
  return pname == GL_ARRAY_OBJECT_BUFFER_ATI || pname == GL_ARRAY_OBJECT_OFFSET_ATI;
}

// The answer of an array-object query for a buffer and an offset: the
// buffer's name (0 for an array that sources from no buffer) or the offset.
GLint arrayObjectAnswer(GLenum pname, const GLBufferObject* buffer, const void* offset) {
  if (pname == GL_ARRAY_OBJECT_BUFFER_ATI) return buffer ? GLint(buffer->name) : 0;
  return GLint(uint32_t(reinterpret_cast<uintptr_t>(offset)));
}

// The answer for array slot `slot` of the current vertex-array state; 0 for
// a slot outside the arrays.
GLint slotAnswer(GLContext* gc, int slot, GLenum pname) {
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  if (!s || slot < 0 || slot >= kGLArraySlotCount) return 0;
  return arrayObjectAnswer(pname, s->buffers[slot], s->arrays[slot].pointer);
}

template <typename T>
void put(T* params, GLint v) {
  if (params) *params = static_cast<T>(v);
}

// ---- the queries, answering integers ----

// GL_OBJECT_BUFFER_SIZE_ATI or GL_OBJECT_BUFFER_USAGE_ATI of a buffer; a name
// with no buffer behind it records GL_INVALID_VALUE, as a pname outside the
// two does.
bool objectBufferQuery(GLContext* gc, GLuint name, GLenum pname, GLint* out) {
  if (__glRefuseInsideBeginEnd(gc)) return false;
  if (pname != GL_OBJECT_BUFFER_SIZE_ATI && pname != GL_OBJECT_BUFFER_USAGE_ATI) {
    __glSetError(GL_INVALID_VALUE);
    return false;
  }
  GLNameTable* table = gc->objects.bufferNames;
  if (!table || name == 0) {
    __glSetError(GL_INVALID_VALUE);
    return false;
  }
  GLNameTableGuard guard(table);
  const auto* buffer = static_cast<const GLBufferObject*>(__glLookupObject(gc, table, name));
  if (!buffer || (buffer->flags & kGLBufferDeletedByApp)) {
    __glSetError(GL_INVALID_VALUE);
    return false;
  }
  if (pname == GL_OBJECT_BUFFER_SIZE_ATI)
    *out = GLint(uint32_t(buffer->size));
  else
    *out = buffer->usage == GL_STATIC_DRAW ? GL_STATIC_ATI : GL_DYNAMIC_ATI;
  return true;
}

bool arrayObjectQuery(GLContext* gc, GLenum array, GLenum pname, GLint* out) {
  if (__glRefuseInsideBeginEnd(gc)) return false;
  if (!arrayObjectPname(pname)) {
    __glSetError(GL_INVALID_ENUM);
    return false;
  }
  if (array == GL_ELEMENT_ARRAY_ATI) {
    // The element array as glArrayObjectATI(GL_ELEMENT_ARRAY_ATI) set it.
    const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
    if (!s) {
      *out = 0;
    } else if (pname == GL_ARRAY_OBJECT_BUFFER_ATI) {
      *out = GLint(s->elementATIBufferName);
    } else {
      *out = GLint(uint32_t(reinterpret_cast<uintptr_t>(s->elementATIPointer)));
    }
    return true;
  }
  *out = slotAnswer(gc, arraySlot(gc, array), pname);
  return true;
}

bool variantArrayObjectQuery(GLContext* gc, GLuint id, GLenum pname, GLint* out) {
  if (__glRefuseInsideBeginEnd(gc)) return false;
  const uint32_t variant = id & 0x1FFFFFFFu;
  if ((id & 0xE0000000u) != 0x20000000u || variant > __glVariantCount(gc)) {
    __glSetError(GL_INVALID_VALUE);
    return false;
  }
  if (!arrayObjectPname(pname)) {
    __glSetError(GL_INVALID_ENUM);
    return false;
  }
  const uint32_t attrib = __glVariantAttribIndex(gc, variant);
  *out = attrib < 16 ? slotAnswer(gc, kGLArrayGeneric0 + static_cast<int>(attrib), pname) : 0;
  return true;
}

bool vertexAttribArrayObjectQuery(GLContext* gc, GLuint index, GLenum pname, GLint* out) {
  if (__glRefuseInsideBeginEnd(gc)) return false;
  if (index >= uint32_t(gc->limits.maxVertexAttribs) || index >= 16) {
    __glSetError(GL_INVALID_VALUE);
    return false;
  }
  if (!arrayObjectPname(pname)) {
    __glSetError(GL_INVALID_ENUM);
    return false;
  }
  *out = slotAnswer(gc, kGLArrayGeneric0 + static_cast<int>(index), pname);
  return true;
}

}  // namespace

// ---- object buffers ----

GLuint __glim_NewObjectBufferATI(GLsizei size, const void* pointer, GLenum usage) {
  GLContext* gc = __glCurrentContext();
  if (size <= 0 || (usage != GL_STATIC_ATI && usage != GL_DYNAMIC_ATI)) {
    __glSetError(GL_INVALID_VALUE);
    return 0;
  }
  __glFlushHeldGeometry(gc);
  GLNameTable* table = gc->objects.bufferNames;
  const GLuint name = table ? __glReserveNames(gc, table, 1) : 0;
  if (name == 0) {
    __glSetError(GL_OUT_OF_MEMORY);
    return 0;
  }
  GLenum mapped = GL_STATIC_DRAW;
  if (usage == GL_DYNAMIC_ATI) {
    uint64_t flags = 0;
    __glQueryDeviceFlags(gc, &flags);
    mapped = flags & kDeviceStreamsDynamicObjectBuffers ? GL_STREAM_DRAW : GL_DYNAMIC_DRAW;
  }
  TemporaryBinding binding(gc, kPointArray, name);
  if (!binding.bound()) {
    __glReleaseNames(gc, table, name, 1);
    return 0;
  }
  __glexec_BufferData(GL_ARRAY_BUFFER, size, pointer, mapped);
  return name;
}

GLboolean __glim_IsObjectBufferATI(GLuint buffer) { return __glexec_IsBuffer(buffer); }

void __glim_UpdateObjectBufferATI(GLuint buffer, GLuint offset, GLsizei size, const void* pointer,
                                  GLenum) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  __glFlushHeldGeometry(gc);
  TemporaryBinding binding(gc, kPointArray, buffer);
  if (binding.bound()) __glexec_BufferSubData(GL_ARRAY_BUFFER, GLintptr(offset), size, pointer);
}

void __glim_GetObjectBufferivATI(GLuint buffer, GLenum pname, GLint* params) {
  GLint v = 0;
  if (objectBufferQuery(__glCurrentContext(), buffer, pname, &v)) put(params, v);
}

void __glim_GetObjectBufferfvATI(GLuint buffer, GLenum pname, GLfloat* params) {
  GLint v = 0;
  if (objectBufferQuery(__glCurrentContext(), buffer, pname, &v)) put(params, v);
}

void __glim_FreeObjectBufferATI(GLuint buffer) { __glexec_DeleteBuffers(1, &buffer); }

// ---- arrays from object buffers ----

void __glim_ArrayObjectATI(GLenum array, GLint size, GLenum type, GLsizei stride, GLuint buffer,
                           GLuint offset) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  __glFlushHeldGeometry(gc);
  const void* at = offsetPointer(offset);
  if (array == GL_ELEMENT_ARRAY_ATI) {
    TemporaryBinding binding(gc, kPointElement, buffer);
    if (binding.bound()) __glim_ElementPointerATI(type, at);
    return;
  }
  switch (array) {
    case GL_VERTEX_ARRAY:
    case GL_NORMAL_ARRAY:
    case GL_COLOR_ARRAY:
    case GL_TEXTURE_COORD_ARRAY:
    case GL_EDGE_FLAG_ARRAY:
    case GL_FOG_COORD_ARRAY:
    case GL_SECONDARY_COLOR_ARRAY: break;
    // Colour-index and weight arrays have no pointer here: nothing is set,
    // and no buffer is made for the name.
    case GL_INDEX_ARRAY:
    case GL_WEIGHT_ARRAY_ARB: return;
    default: __glSetError(GL_INVALID_ENUM); return;
  }
  TemporaryBinding binding(gc, kPointArray, buffer);
  if (!binding.bound()) return;
  switch (array) {
    case GL_VERTEX_ARRAY: __glexec_VertexPointer(size, type, stride, at); break;
    case GL_NORMAL_ARRAY: __glexec_NormalPointer(type, stride, at); break;
    case GL_COLOR_ARRAY: __glexec_ColorPointer(size, type, stride, at); break;
    case GL_TEXTURE_COORD_ARRAY: __glexec_TexCoordPointer(size, type, stride, at); break;
    case GL_EDGE_FLAG_ARRAY: __glim_EdgeFlagPointer(stride, at); break;
    case GL_FOG_COORD_ARRAY: __glim_FogCoordPointer(type, stride, at); break;
    default: __glim_SecondaryColorPointer(size, type, stride, at); break;
  }
}

void __glim_GetArrayObjectivATI(GLenum array, GLenum pname, GLint* params) {
  GLint v = 0;
  if (arrayObjectQuery(__glCurrentContext(), array, pname, &v)) put(params, v);
}

void __glim_GetArrayObjectfvATI(GLenum array, GLenum pname, GLfloat* params) {
  GLint v = 0;
  if (arrayObjectQuery(__glCurrentContext(), array, pname, &v)) put(params, v);
}

void __glim_VariantArrayObjectATI(GLuint id, GLenum type, GLsizei stride, GLuint buffer,
                                  GLuint offset) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (!arrayTypeAccepted(type)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (stride < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  __glFlushHeldGeometry(gc);
  TemporaryBinding binding(gc, kPointArray, buffer);
  if (binding.bound()) __glim_VariantPointerEXT(id, type, GLuint(stride), offsetPointer(offset));
}

void __glim_GetVariantArrayObjectivATI(GLuint id, GLenum pname, GLint* params) {
  GLint v = 0;
  if (variantArrayObjectQuery(__glCurrentContext(), id, pname, &v)) put(params, v);
}

void __glim_GetVariantArrayObjectfvATI(GLuint id, GLenum pname, GLfloat* params) {
  GLint v = 0;
  if (variantArrayObjectQuery(__glCurrentContext(), id, pname, &v)) put(params, v);
}

void __glim_VertexAttribArrayObjectATI(GLuint index, GLint size, GLenum type, GLboolean normalized,
                                       GLsizei stride, GLuint buffer, GLuint offset) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (!arrayTypeAccepted(type)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (stride < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  __glFlushHeldGeometry(gc);
  TemporaryBinding binding(gc, kPointArray, buffer);
  if (binding.bound())
    __glexec_VertexAttribPointer(index, size, type, normalized, stride, offsetPointer(offset));
}

void __glim_GetVertexAttribArrayObjectivATI(GLuint index, GLenum pname, GLint* params) {
  GLint v = 0;
  if (vertexAttribArrayObjectQuery(__glCurrentContext(), index, pname, &v)) put(params, v);
}

void __glim_GetVertexAttribArrayObjectfvATI(GLuint index, GLenum pname, GLfloat* params) {
  GLint v = 0;
  if (vertexAttribArrayObjectQuery(__glCurrentContext(), index, pname, &v)) put(params, v);
}

// ---- the element array ----

void __glim_ElementPointerATI(GLenum type, const void* pointer) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (type != GL_UNSIGNED_BYTE && type != GL_UNSIGNED_SHORT && type != GL_UNSIGNED_INT) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  if (!s) return;
  s->elementATIPointer = pointer;
  s->elementATIType = type;
  s->elementATIBufferName = gc->objects.bufferBindings[kPointElement].name;
}

namespace {

// The element array of a draw: refused between glBegin and glEnd and while
// it is not enabled.
const GLVertexArrayState* drawableElementArray(GLContext* gc) {
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  if (gc->beginEndState == kGLInsideBeginEnd || !s || !s->elementATIEnabled) {
    __glSetError(GL_INVALID_OPERATION);
    return nullptr;
  }
  return s;
}

}  // namespace

void __glim_DrawElementArrayATI(GLenum mode, GLsizei count) {
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = drawableElementArray(gc);
  if (!s) return;
  const uint32_t type = s->elementATIType;
  const void* indices = s->elementATIPointer;
  TemporaryBinding binding(gc, kPointElement, s->elementATIBufferName);
  if (binding.bound())
    __glDispatchGet<kSlotDrawElements> (&gc->outsideBlock)(mode, count, type, indices);
}

void __glim_DrawRangeElementArrayATI(GLenum mode, GLuint start, GLuint end, GLsizei count) {
  GLContext* gc = __glCurrentContext();
  const GLVertexArrayState* s = drawableElementArray(gc);
  if (!s) return;
  const uint32_t type = s->elementATIType;
  const void* indices = s->elementATIPointer;
  TemporaryBinding binding(gc, kPointElement, s->elementATIBufferName);
  if (binding.bound()) __glexec_DrawRangeElements(mode, start, end, count, type, indices);
}
