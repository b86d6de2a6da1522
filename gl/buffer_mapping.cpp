// Buffer mapping (glMapBuffer, glMapBufferRange, glFlushMappedBufferRange,
// glUnmapBuffer) with the choice between the storage's own mapping and the
// buffer's system-memory shadow, the buffer parameter and pointer queries,
// and the indexed bindings of the uniform and transform-feedback points.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>
#include <cstdint>

#include "buffer_objects_internal.h"
#include "gl/command.h"
#include "gl/context.h"
#include "gl/error.h"
#include "gl/objects.h"

namespace {

using namespace glbuf;

// Maps, flushes and unmaps the buffer object bound to a target, answers queries about it and sets
// the indexed bindings. A map command records access, offset and length on the buffer before the
// device call, which receives nothing but the context and the buffer. prepareShadow decides
// whether the shadow can serve, and finishMap either publishes the pointer or takes the record
// back. Explicitly flushed ranges gather on the buffer while it is mapped through its shadow,
// until endMapping makes the device's unmap call and clears the mapping state. The indexed binding
// commands check their arguments and then meet in bindIndexed.
constexpr uint32_t kMapRead = GL_MAP_READ_BIT;
constexpr uint32_t kMapWrite = GL_MAP_WRITE_BIT;
// A range mapping with one of these bits goes to the storage directly, without the shadow, and may
// not ask for reading.
constexpr uint32_t kMapDirectBits =
    GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
constexpr int32_t kFlushedRangeStep = 4;

// Null when no buffer is bound there; callers answer that with GL_INVALID_OPERATION.
GLBufferObject* boundAt(GLContext* gc, uint32_t point) { return gc->objects.bufferBindings[point].object; }

// Records the error itself, so a caller that gets kGLNoBufferPoint just returns.
uint32_t commandPoint(uint32_t target) {
  const uint32_t point = __glBufferBindingPoint(target);
  if (point == kGLNoBufferPoint) __glSetError(GL_INVALID_ENUM);
  return point;
}

// Makes the shadow hold the whole buffer for a mapping that hands it out.
// The shadow only grows; a buffer whose shadow cannot be had, or cannot be
// filled from the storage, is mapped directly instead.
void prepareShadow(GLContext* gc, GLBufferObject* b) {
  // The sign is tested first because the cast would turn a capacity of -1 into a huge one that
  // seems to suffice. A shadow of 4096 bytes serves a buffer of 1000 as it is.
  if (b->shadowCapacity < 0 || uint64_t(b->shadowCapacity) < b->size) {
    gc->imports.free(nullptr, b->shadow);
    b->shadow = nullptr;
    b->shadowCurrent = 0;
    b->shadowCapacity = 0;
    // The size must fit both size_t for the allocation and the signed capacity field. If it does
    // not, or calloc fails, the capacity stays 0 and the next mapping of a nonempty buffer tries
    // again.
    if (b->size <= uint64_t(SIZE_MAX) && b->size <= uint64_t(INT64_MAX)) {
      b->shadow = static_cast<uint8_t*>(gc->imports.calloc(nullptr, 1, size_t(b->size)));
      if (b->shadow) b->shadowCapacity = int64_t(b->size);
    }
  }
  b->mapUsesShadow = b->shadow != nullptr;
  // A failed fill only clears the flag: the shadow memory stays with the buffer for a later
  // mapping.
  if (b->mapUsesShadow && !__glDeviceCall<kDevPrepareBufferMap>(gc, b)) b->mapUsesShadow = 0;
}

// A mapping that could not be made leaves the buffer unmapped.
void* finishMap(GLBufferObject* b, void* pointer) {
  if (!pointer) {
    b->mapUsesShadow = 0;
    b->accessFlags = 0;
    b->mapOffset = b->mapLength = 0;
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  b->mapPointer = pointer;
  b->mapped = 1;
  // Writes through a direct mapping bypass the shadow, so its contents count as current only when
  // the shadow itself was handed out.
  b->shadowCurrent = b->mapUsesShadow;
  return pointer;
}

// glGetBufferParameteri64v's answer into *out; false after recording an
// error (nothing written).
bool bufferParameter(GLContext* gc, GLenum target, GLenum pname, int64_t* out) {
  if (__glRefuseInsideBeginEnd(gc)) return false;
  // ES1 accepts binding points up to kPointElement and two queries, size and usage.
  if (gc->apiKind == kGLApiES1) {
    const uint32_t point = __glBufferBindingPoint(target);
    if (point > kPointElement) {
      __glSetError(GL_INVALID_ENUM);
      return false;
    }
    const GLBufferObject* b = boundAt(gc, point);
    if (!b) {
      __glSetError(GL_INVALID_OPERATION);
      return false;
    }
    if (pname == GL_BUFFER_SIZE) {
      *out = int32_t(uint32_t(b->size));
      return true;
    }
    if (pname == GL_BUFFER_USAGE) {
      *out = b->usage;
      return true;
    }
    __glSetError(GL_INVALID_ENUM);
    return false;
  }
  const uint32_t point = commandPoint(target);
  if (point == kGLNoBufferPoint) return false;
  const GLBufferObject* b = boundAt(gc, point);
  if (!b) {
    __glSetError(GL_INVALID_OPERATION);
    return false;
  }
  switch (pname) {
    case GL_BUFFER_SIZE: *out = int64_t(b->size); return true;
    case GL_BUFFER_USAGE: *out = b->usage; return true;
    case GL_BUFFER_ACCESS: *out = b->access; return true;
    case GL_BUFFER_MAPPED: *out = b->mapped; return true;
    // Passing through uintptr_t zero-extends a 32-bit pointer instead of sign-extending it.
    case GL_BUFFER_MAP_POINTER: *out = int64_t(reinterpret_cast<uintptr_t>(b->mapPointer)); return true;
    case GL_BUFFER_ACCESS_FLAGS: *out = b->accessFlags; return true;
    case GL_BUFFER_MAP_LENGTH: *out = b->mapLength; return true;
    case GL_BUFFER_MAP_OFFSET: *out = b->mapOffset; return true;
    default:
      __glSetError(GL_INVALID_ENUM);
      return false;
  }
}

// The general point and indexed slot of an indexed binding command, under
// the buffer mutex like glBindBuffer, since both move shared references.
void bindIndexed(GLContext* gc, uint32_t point, uint32_t index, uint32_t buffer, int64_t offset,
                 int64_t size) {
  // Held geometry goes out before either binding changes, and before the mutex is taken.
  __glFlushHeldGeometry(gc);
  if (gc->imports.mutexLock) gc->imports.mutexLock(&__glSharedBufferMutex.mutex);
  __glBindBufferObject(gc, point, buffer);
  __glSetIndexedBufferBinding(gc, point, index, buffer, offset, size);
  if (gc->imports.mutexUnlock) gc->imports.mutexUnlock(&__glSharedBufferMutex.mutex);
}

bool indexInRange(GLContext* gc, uint32_t point, GLuint index) {
  // A point without an indexed table is refused with the same error as an index past its count.
  if (index < gc->objects.bufferIndexedCount[point] && gc->objects.bufferIndexed[point]) return true;
  __glSetError(GL_INVALID_VALUE);
  return false;
}

}  // namespace

uint32_t glbuf::endMapping(GLContext* gc, GLBufferObject* b) {
  // The device call comes first: the fields cleared below still describe the mapping it has to
  // end. The buffer ends up unmapped even if the call fails, and storageValid then becomes 0.
  const uint32_t result = __glDeviceCall<kDevUnmapBufferObject>(gc, b) ? 1 : 0;
  b->mapped = 0;
  b->mapPointer = nullptr;
  b->mapOffset = 0;
  b->mapLength = 0;
  b->accessFlags = 0;
  b->mapUsesShadow = 0;
  // Only the count is reset. The array stays allocated, and the first recorded flush of the next
  // mapping passes it to realloc.
  b->flushedCount = 0;
  b->storageValid = uint8_t(result);
  return result;
}

void* __glim_MapBuffer(GLenum target, GLenum access) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return nullptr;
  const uint32_t point = commandPoint(target);
  if (point == kGLNoBufferPoint) return nullptr;
  GLBufferObject* b = boundAt(gc, point);
  if (!b || b->mapped) {
    __glSetError(GL_INVALID_OPERATION);
    return nullptr;
  }
  __glFlushHeldGeometry(gc);
  if (access != GL_READ_ONLY && access != GL_WRITE_ONLY && access != GL_READ_WRITE) {
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
  }
  b->access = access;
  b->mapOffset = 0;
  b->accessFlags = kMapRead | kMapWrite;
  b->mapLength = int64_t(b->size);
  prepareShadow(gc, b);
  void* pointer = __glDeviceCall<kDevMapBufferObject>(gc, b);
  // The shadow replaces whatever the device call returned, so a null from the device does not fail
  // a shadow mapping.
  if (b->mapUsesShadow) pointer = b->shadow;
  return finishMap(b, pointer);
}

void* __glim_MapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return nullptr;
  const uint32_t point = commandPoint(target);
  if (point == kGLNoBufferPoint) return nullptr;
  // Bits GL does not define.
  if (access & ~GLbitfield(kMapRead | kMapWrite | kMapDirectBits | GL_MAP_FLUSH_EXPLICIT_BIT)) {
    __glSetError(GL_INVALID_VALUE);
    return nullptr;
  }
  const bool read = access & kMapRead, write = access & kMapWrite;
  // At least one of read and write is needed, and explicit flushing needs write. Write with
  // GL_MAP_UNSYNCHRONIZED_BIT passes; adding read makes it GL_INVALID_OPERATION.
  if ((!read && !write) || (read && (access & kMapDirectBits)) ||
      ((access & GL_MAP_FLUSH_EXPLICIT_BIT) && !write)) {
    __glSetError(GL_INVALID_OPERATION);
    return nullptr;
  }
  GLBufferObject* b = boundAt(gc, point);
  if (!b || b->mapped) {
    __glSetError(GL_INVALID_OPERATION);
    return nullptr;
  }
  // Subtracting avoids the overflow that offset + length could have, and testing offset first
  // keeps the difference from going negative. In a buffer of 100 bytes, offset 60 allows length 40
  // but not 41.
  if (offset < 0 || length < 0 || offset > int64_t(b->size) || length > int64_t(b->size) - offset) {
    __glSetError(GL_INVALID_VALUE);
    return nullptr;
  }
  __glFlushHeldGeometry(gc);
  b->mapOffset = offset;
  b->mapLength = length;
  b->accessFlags = access;
  b->access = read && write ? GL_READ_WRITE : read ? GL_READ_ONLY : GL_WRITE_ONLY;
  b->mapUsesShadow = (access & kMapDirectBits) == 0;
  // The shadow is prepared for the whole buffer even when the range is small, since the pointer is
  // formed from the shadow's start.
  if (b->mapUsesShadow) prepareShadow(gc, b);
  auto* base = static_cast<uint8_t*>(__glDeviceCall<kDevMapBufferRange>(gc, b));
  // A shadow mapping hands out the shadow: that is what the unmap writes back.
  if (b->mapUsesShadow) base = b->shadow;
  // A null base must stay null: with the offset added it would look like a valid pointer and
  // finishMap would miss the failure.
  return finishMap(b, base ? base + offset : nullptr);
}

void __glim_FlushMappedBufferRange(GLenum target, GLintptr offset, GLsizeiptr length) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  const uint32_t point = commandPoint(target);
  if (point == kGLNoBufferPoint) return;
  GLBufferObject* b = boundAt(gc, point);
  if (!b || !b->mapped || !(b->accessFlags & GL_MAP_FLUSH_EXPLICIT_BIT)) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // The offset counts from the start of the mapping, not of the buffer, so it is checked against
  // mapLength.
  if (offset < 0 || length < 0 || offset > b->mapLength || length > b->mapLength - offset) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // A direct mapping has its arguments checked but records no range.
  if (!b->mapUsesShadow) return;
  // The array is full at each multiple of four: counts 0, 4 and 8 make room for 4, 8 and 12
  // ranges. The result is held in grown until it is known to be good, so a failed realloc loses
  // none of the earlier ranges.
  if (b->flushedCount % kFlushedRangeStep == 0) {
    const size_t bytes = size_t(b->flushedCount + kFlushedRangeStep) * sizeof(GLBufferFlushedRange);
    void* grown = b->flushedRanges ? gc->imports.realloc(nullptr, b->flushedRanges, bytes)
                                   : gc->imports.malloc(nullptr, bytes);
    if (!grown) {
      __glSetError(GL_OUT_OF_MEMORY);
      return;
    }
    b->flushedRanges = static_cast<GLBufferFlushedRange*>(grown);
  }
  // Stored relative to the buffer: a mapping at 256 flushed at offset 16 records 272.
  b->flushedRanges[b->flushedCount++] = GLBufferFlushedRange{uint64_t(b->mapOffset + offset), uint64_t(length)};
}

GLboolean __glim_UnmapBuffer(GLenum target) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return GL_FALSE;
  const uint32_t point = commandPoint(target);
  if (point == kGLNoBufferPoint) return GL_FALSE;
  GLBufferObject* b = boundAt(gc, point);
  if (!b || !b->mapped) {
    __glSetError(GL_INVALID_OPERATION);
    return GL_FALSE;
  }
  __glFlushHeldGeometry(gc);
  const uint32_t result = endMapping(gc, b);
  // Runs whether or not the unmap succeeded. endMapping has already cleared the mapped offset and
  // length, so they cannot narrow the marking here.
  if (isUniformPoint(point) && b->uniformUsers) {
    markUniformRowsChanged(b, 0, -1);
    markUniformBuffersDirty(gc);
  }
  return result ? GL_TRUE : GL_FALSE;
}

void __glim_GetBufferParameteri64v(GLenum target, GLenum pname, GLint64* params) {
  GLContext* gc = __glCurrentContext();
  int64_t v = 0;
  if (bufferParameter(gc, target, pname, &v) && params) *params = v;
}

void __glim_GetBufferParameteriv(GLenum target, GLenum pname, GLint* params) {
  GLContext* gc = __glCurrentContext();
  int64_t v = 0;
  bufferParameter(gc, target, pname, &v);
  // Unlike the 64-bit query this writes after an error too, and the value is then 0. Larger values
  // keep their low 32 bits: 0x100000010 reads as 16.
  if (params) *params = GLint(uint32_t(uint64_t(v)));
}

void __glim_GetBufferPointerv(GLenum target, GLenum pname, void** params) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  const uint32_t point = commandPoint(target);
  if (point == kGLNoBufferPoint) return;
  if (pname != GL_BUFFER_MAP_POINTER) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  const GLBufferObject* b = boundAt(gc, point);
  if (!b) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // Null after an unmap, because endMapping clears the pointer.
  if (params) *params = b->mapPointer;
}

void __glim_BindBufferBase(GLenum target, GLuint index, GLuint buffer) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  uint32_t point;
  if (target == GL_UNIFORM_BUFFER) {
    point = kPointUniform;
  } else if (target == GL_TRANSFORM_FEEDBACK_BUFFER) {
    if (gc->draw.transformFeedbackActive) {
      __glSetError(GL_INVALID_OPERATION);
      return;
    }
    point = kPointFeedback;
  } else {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (!indexInRange(gc, point, index)) return;
  // Size -1 stands for no explicit size; BindBufferRange cannot pass it for a nonzero buffer, as
  // it refuses sizes of 0 and below.
  bindIndexed(gc, point, index, buffer, 0, -1);
}

void __glim_BindBufferRange(GLenum target, GLuint index, GLuint buffer, GLintptr offset,
                            GLsizeiptr size) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // Buffer 0 skips this test, but the alignment tests below still apply to it.
  if (buffer && (size <= 0 || offset < 0)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  uint32_t point;
  if (target == GL_UNIFORM_BUFFER) {
    const int64_t alignment = gc->limits.uniformBufferOffsetAlignment;
    // The test for a positive alignment also keeps the remainder from dividing by zero. With an
    // alignment of 256, offset 512 passes and 300 does not.
    if (alignment > 0 && offset % alignment != 0) {
      __glSetError(GL_INVALID_VALUE);
      return;
    }
    point = kPointUniform;
  } else if (target == GL_TRANSFORM_FEEDBACK_BUFFER) {
    if (gc->draw.transformFeedbackActive) {
      __glSetError(GL_INVALID_OPERATION);
      return;
    }
    // Feedback ranges are in whole 4-byte units, so a size of 10 is refused.
    if (size % 4 != 0 || offset % 4 != 0) {
      __glSetError(GL_INVALID_VALUE);
      return;
    }
    point = kPointFeedback;
  } else {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (!indexInRange(gc, point, index)) return;
  bindIndexed(gc, point, index, buffer, offset, size);
}

void __glim_BindBufferOffsetEXT(GLenum target, GLuint index, GLuint buffer, GLintptr offset) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (target != GL_TRANSFORM_FEEDBACK_BUFFER) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (gc->draw.transformFeedbackActive) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if (offset % 4 != 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (!indexInRange(gc, kPointFeedback, index)) return;
  // The binding starts at the offset and, like BindBufferBase, gives no explicit size.
  bindIndexed(gc, kPointFeedback, index, buffer, offset, -1);
}
