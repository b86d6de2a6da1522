// Buffer objects: the module's initialiser, share and free functions, the
// buffer records with their reference counts, binding (which creates a
// buffer on its first bind), destruction with the release of every hold the
// context has on it, and the glBindBuffer, glGenBuffers, glDeleteBuffers,
// glIsBuffer, glBufferData, glBufferSubData, glGetBufferSubData and
// glCopyBufferSubData commands.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "buffer_objects_internal.h"
#include "gl/command.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/error.h"
#include "gl/nametable.h"
#include "gl/objects.h"
#include "gl/texture_storage.h"
#include "gl/vertex_array.h"
#include "gl_gen/dirty_bits.h"
#include "gl_gen/entries.h"

// Ownership rests on two records kept in the buffer: a count of holds from binding points, indexed
// slots and vertex arrays, and a list of the vertex array objects using it. A bind finds or
// creates the buffer, takes the new hold, then drops the old one. Deletion first strips the holds
// of the current context. If others remain, the buffer is flagged and keeps its table entry until
// the release of the last hold finishes the job. The data commands work on the buffer at the
// target's binding point, hand transfers to the device, and mark dependent uniform state as
// changed.
UseCountedMutex __glSharedBufferMutex;

namespace {

using namespace glbuf;

// The position in this table is the binding point number, so the order must agree with the kPoint
// constants: GL_UNIFORM_BUFFER_EXT at 4, GL_TRANSFORM_FEEDBACK_BUFFER at 6, GL_UNIFORM_BUFFER at
// 7. Moving an entry would send its target to another point's binding.
constexpr uint32_t kTargets[kGLBufferBindingPoints] = {
    GL_ARRAY_BUFFER,         GL_ELEMENT_ARRAY_BUFFER, GL_PIXEL_PACK_BUFFER,
    GL_PIXEL_UNPACK_BUFFER,  GL_UNIFORM_BUFFER_EXT,   GL_TEXTURE_BUFFER,
    GL_TRANSFORM_FEEDBACK_BUFFER, GL_UNIFORM_BUFFER, GL_COPY_READ_BUFFER,
    GL_COPY_WRITE_BUFFER};

// Indexed slot counts are limits the screen may change: kept to a sane size.
constexpr int32_t kMaxIndexedSlots = 1024;

// Set while the last reference of this thread's buffer table goes: every
// buffer still in it is destroyed whatever holds it.
thread_local bool tTableTeardown = false;

// Scoped hold on the process-wide buffer mutex. The lock callbacks are optional imports; where
// they are null the guard does nothing and the caller runs unlocked. The context must outlive the
// guard, because the destructor reads its imports again.
class BufferMutexGuard {
 public:
  explicit BufferMutexGuard(GLContext* gc) : gc_(gc) {
    if (gc_->imports.mutexLock) gc_->imports.mutexLock(&__glSharedBufferMutex.mutex);
  }
  ~BufferMutexGuard() {
    if (gc_->imports.mutexUnlock) gc_->imports.mutexUnlock(&__glSharedBufferMutex.mutex);
  }
  BufferMutexGuard(const BufferMutexGuard&) = delete;
  BufferMutexGuard& operator=(const BufferMutexGuard&) = delete;

 private:
  GLContext* gc_;
};

void freeBlock(GLContext* gc, void* block) {
  if (block) gc->imports.free(nullptr, block);
}

// offset + size lies inside size bytes (no overflow); all values checked
// non-negative by the caller.
bool rangeInside(int64_t offset, int64_t size, int64_t total) {
  // Comparing size with what is left after offset avoids forming a sum. With a total of 100,
  // offset 90 and size 20 fail because 20 is above 10, while offset 100 with size 0 passes.
  return offset <= total && size <= total - offset;
}

// Looks at both ways a vertex array object can use a buffer, as element buffer and in an array
// slot. The object's list node may go when neither is left.
bool vaoUses(const GLVertexArrayObject* vao, const GLBufferObject* buffer) {
  if (vao->elementBuffer == buffer) return true;
  for (const GLBufferObject* b : vao->state.buffers)
    if (b == buffer) return true;
  return false;
}

// Walks by pointer to the link, so taking out the first node needs no special case. listVaoRef
// refuses duplicates, so the walk can stop at the first match. The hold count is left to the
// caller.
void unlinkVaoRef(GLContext* gc, GLBufferObject* buffer, const GLVertexArrayObject* vao) {
  for (GLBufferVaoRef** link = &buffer->vaoRefs; *link; link = &(*link)->next) {
    if ((*link)->object != vao) continue;
    GLBufferVaoRef* node = *link;
    *link = node->next;
    freeBlock(gc, node);
    return;
  }
}

// Lists the object once, however many of its slots use the buffer. The list is a second condition
// beside the count: a buffer flagged as deleted is kept while it has nodes.
void listVaoRef(GLContext* gc, GLBufferObject* buffer, GLVertexArrayObject* vao) {
  for (GLBufferVaoRef* n = buffer->vaoRefs; n; n = n->next)
    if (n->object == vao) return;
  auto* node = static_cast<GLBufferVaoRef*>(gc->imports.calloc(nullptr, 1, sizeof(GLBufferVaoRef)));
  // Without a node the reference is still counted.
  if (!node) return;
  node->object = vao;
  node->next = buffer->vaoRefs;
  buffer->vaoRefs = node;
}

// The element buffer of a vertex array object moves to (name, buffer).
void setVaoElement(GLContext* gc, GLVertexArrayObject* vao, uint32_t name, GLBufferObject* buffer) {
  vao->elementBufferName = name;
  GLBufferObject* old = vao->elementBuffer;
  // The hold and the list node are already in place for the same buffer; taking them again would
  // leave the count one too high.
  if (old == buffer) return;
  if (buffer) {
    listVaoRef(gc, buffer, vao);
    __glHoldBufferObject(buffer);
  }
  // The object points at its new buffer before the old one is released, so the release sees the
  // object's new state.
  vao->elementBuffer = buffer;
  __glReleaseArrayBuffer(gc, vao, old);
}

GLDeleteObjectFn deleteCallback(const GLNameTable* table) {
  return table->deleteObject ? table->deleteObject : &__glDeleteBufferObject;
}

// A buffer nothing holds any more leaves the name table through the table's
// delete callback (also when the table does not hold it).
void removeFromTable(GLContext* gc, GLBufferObject* buffer) {
  GLNameTable* table = gc->objects.bufferNames;
  // With no table there is no entry to clear, so the buffer goes straight to its destruction.
  if (!table) {
    __glDeleteBufferObject(gc, buffer);
    return;
  }
  GLNameTableGuard guard(table);
  const GLDeleteObjectFn destroy = deleteCallback(table);
  // Copied out first, because the callback may free the buffer and the name is still needed to
  // clear its slot.
  const uint32_t name = buffer->name;
  // A table stores objects either in an array indexed by name or in linked entries. In both forms
  // the place must still hold this very buffer, or another object under the same name would lose
  // its entry.
  if (table->objects) {
    if (name >= table->arraySize || table->objects[name] != buffer) {
      destroy(gc, buffer);
      return;
    }
    if (destroy(gc, buffer)) table->objects[name] = nullptr;
    return;
  }
  GLNameEntry** link = __glLookupObjectLink(gc, table, name);
  if (!link || (*link)->object != buffer) {
    destroy(gc, buffer);
    return;
  }
  GLNameEntry* entry = *link;
  // True from the callback means the buffer is gone. On false it is still held somewhere, and the
  // entry must stay so that the name keeps leading to it.
  if (destroy(gc, buffer)) {
    *link = entry->next;
    __glContextImports(gc)->free(gc, entry);
  }
}

// The caller must hold the table's guard and takes the first hold itself. If storing the record
// fails it is freed here and null is returned, so no buffer exists outside the table. The name is
// marked used once the store has succeeded.
GLBufferObject* createBuffer(GLContext* gc, GLNameTable* table, uint32_t name) {
  auto* buffer = static_cast<GLBufferObject*>(gc->imports.calloc(nullptr, 1, sizeof(GLBufferObject)));
  if (!buffer) {
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  __glInitBufferObject(gc, buffer, name);
  if (!__glStoreObject(gc, table, name, buffer)) {
    freeBlock(gc, buffer);
    return nullptr;
  }
  __glMarkNameUsed(gc, table, name);
  return buffer;
}

// A buffer texture loses its buffer, as glTexBuffer with buffer 0 does.
void detachTextures(GLContext* gc, GLBufferObject* buffer) {
  while (GLBufferTextureNode* node = buffer->textureUsers) {
    // The node leaves the list before the device is called, so the list head stays valid
    // throughout. A texture that has since moved to another buffer keeps it, and just the stale
    // node is freed.
    buffer->textureUsers = node->next;
    if (GLTextureObject* texture = node->texture) {
      if (texture->bufferObject == buffer) {
        texture->bufferObject = nullptr;
        __glDeviceCall<kDevTexBuffer>(gc, texture, 0u);
      }
    }
    freeBlock(gc, node);
  }
}

// Tells the attached bindable uniforms to let go through their release callbacks, then frees the
// row marks and the record itself. The list head moves on before a callback runs, so a node being
// released is no longer reachable from the list.
void releaseUniformUsers(GLContext* gc, GLBufferObject* buffer) {
  GLUniformBufferUsers* u = buffer->uniformUsers;
  if (!u) return;
  while (GLUniformUserNode* node = u->users) {
    u->users = node->next;
    if (node->release) node->release(gc, node->handle);
    freeBlock(gc, node);
  }
  freeBlock(gc, u->rowMarks);
  freeBlock(gc, u);
  buffer->uniformUsers = nullptr;
}

// Callers must have settled that nothing may hold the buffer any longer. The device call is handed
// the record itself, so it has to come before the record is freed, which is the last step.
void destroyBuffer(GLContext* gc, GLBufferObject* buffer) {
  if (GLNameTable* table = gc->objects.bufferNames) __glReleaseNames(gc, table, buffer->name, 1);
  freeBlock(gc, buffer->shadow);
  buffer->shadow = nullptr;
  __glDeviceCall<kDevDeleteBufferObject>(gc, buffer);
  releaseUniformUsers(gc, buffer);
  detachTextures(gc, buffer);
  freeBlock(gc, buffer->flushedRanges);
  // Nodes can be left when the whole table is torn down, as that path skips the check on vaoRefs.
  // Otherwise the list is already empty here.
  while (GLBufferVaoRef* node = buffer->vaoRefs) {
    buffer->vaoRefs = node->next;
    freeBlock(gc, node);
  }
  freeBlock(gc, buffer);
}

// The context's arrays (of one vertex-array state) that hold the buffer let
// it go. A state of a named vertex array object keeps its list node until it
// no longer uses the buffer at all.
void clearArrays(GLContext* gc, GLVertexArrayState* state, GLBufferObject* buffer) {
  GLVertexArrayContext& va = gc->vertexArrays;
  bool changed = false;
  for (int i = 0; i < kGLArraySlotCount; ++i) {
    GLVertexArrayRecord& rec = state->arrays[i];
    const bool holds = state->buffers[i] == buffer;
    // A slot matches by pointer, or by name when no object was attached to it. The second kind
    // carries no hold, so the count drops below just for the first.
    if (!holds && !(state->buffers[i] == nullptr && rec.bufferName == buffer->name)) continue;
    rec.bufferName = 0;
    // The pointer was an offset into the deleted buffer; read as client
    // memory it would name an arbitrary address, so the array reads nothing.
    rec.pointer = nullptr;
    state->bufferMask &= ~(1u << i);
    state->buffers[i] = nullptr;
    if (holds && buffer->refCount > 0) --buffer->refCount;
    changed = true;
  }
  // The array paths are invalidated once for the whole state, and not at all when the buffer was
  // absent from it.
  if (!changed) return;
  va.arrayPathFlags |= kGLArrayFormatChanged | kGLArrayPointerChanged | kGLArrayBufferChanged;
  va.arrayStateChanged = 1;
  __glInvalidateArrayPaths(gc, kGLInvalidateLayout);
}

void initIndexedSlots(GLContext* gc) {
  GLObjectState& o = gc->objects;
  // Points other than transform feedback and uniform keep a count of 0 and a null slot array.
  int32_t counts[kGLBufferBindingPoints] = {};
  counts[kPointFeedback] = gc->limits.maxTransformFeedbackSeparateAttribs;
  counts[kPointUniform] = gc->limits.maxUniformBufferBindings;
  for (uint32_t p = 0; p < kGLBufferBindingPoints; ++p) {
    // A limit of 4 gives 4 slots, 5000 gives 1024 and -1 gives none.
    int32_t n = counts[p] < 0 ? 0 : counts[p] > kMaxIndexedSlots ? kMaxIndexedSlots : counts[p];
    o.bufferIndexed[p] = nullptr;
    if (n) {
      o.bufferIndexed[p] = static_cast<GLIndexedBufferBinding*>(
          gc->imports.calloc(nullptr, size_t(n), sizeof(GLIndexedBufferBinding)));
      // A failed allocation records 0 slots, so the range test in __glSetIndexedBufferBinding
      // turns requests away.
      if (!o.bufferIndexed[p]) n = 0;
    }
    o.bufferIndexedCount[p] = uint32_t(n);
  }
}

// glBindBuffer's target check, GL_INVALID_ENUM for a target it does not know.
uint32_t commandPoint(uint32_t target) {
  const uint32_t point = __glBufferBindingPoint(target);
  if (point == kGLNoBufferPoint) __glSetError(GL_INVALID_ENUM);
  return point;
}

GLBufferObject* boundAt(GLContext* gc, uint32_t point) { return gc->objects.bufferBindings[point].object; }

}  // namespace

// ---- shared with the mapping commands ----

void glbuf::markUniformBuffersDirty(GLContext* gc) {
  __glMarkGroupDirty(gc, kGLDirtyProgram, kGLDirtyUniformBuffers);
}

void glbuf::markUniformRowsChanged(GLBufferObject* buffer, int64_t first, int64_t last) {
  GLUniformBufferUsers* u = buffer->uniformUsers;
  if (!u) return;
  // A row is 16 bytes and the last may be partial: 40 bytes make 3 rows. If rows 2 to 9 are passed
  // for that buffer, last is cut to 2 and a single mark is cleared.
  const int64_t rows = int64_t((buffer->size + 15) / 16);
  if (u->rowMarks && rows > 0) {
    if (last < first) {
      first = 0;
      last = rows - 1;
    }
    if (first < 0) first = 0;
    if (last >= rows) last = rows - 1;
    if (first <= last) memset(u->rowMarks + first, 0, size_t(last - first + 1));
  }
  // The handles are told even without row marks, for instance after glBufferData failed to
  // allocate them. Byte 1 of the handle is the same one glBufferData writes.
  for (GLUniformUserNode* n = u->users; n; n = n->next)
    if (n->handle) reinterpret_cast<uint8_t*>(n->handle)[1] = 1;
}

// ---- binding points ----

uint32_t __glBufferBindingPoint(uint32_t target) {
  for (uint32_t p = 0; p < kGLBufferBindingPoints; ++p)
    if (kTargets[p] == target) return p;
  return kGLNoBufferPoint;
}

// Adds the limits of the API to the table lookup: ES 1 stops after the array and element points,
// and ES 2 lacks GL_UNIFORM_BUFFER_EXT. The error is recorded here, so callers just return on
// kGLNoBufferPoint.
uint32_t __glBufferTargetIndex(GLContext* gc, uint32_t target) {
  uint32_t point = __glBufferBindingPoint(target);
  if (gc->apiKind == kGLApiES1 && point > kPointElement) point = kGLNoBufferPoint;
  if (gc->apiKind == kGLApiES2 && point == kPointUniformEXT) point = kGLNoBufferPoint;
  if (point == kGLNoBufferPoint) __glSetError(GL_INVALID_ENUM);
  return point;
}

// ES 1 accepts two usages, the other APIs nine. On false the error is already recorded and the
// caller has nothing to add.
bool __glCheckBufferUsage(GLContext* gc, uint32_t usage) {
  bool ok;
  if (gc->apiKind == kGLApiES1) {
    ok = usage == GL_STATIC_DRAW || usage == GL_DYNAMIC_DRAW;
  } else {
    switch (usage) {
      case GL_STREAM_DRAW: case GL_STREAM_READ: case GL_STREAM_COPY:
      case GL_STATIC_DRAW: case GL_STATIC_READ: case GL_STATIC_COPY:
      case GL_DYNAMIC_DRAW: case GL_DYNAMIC_READ: case GL_DYNAMIC_COPY:
        ok = true;
        break;
      default:
        ok = false;
    }
  }
  if (!ok) __glSetError(GL_INVALID_ENUM);
  return ok;
}

// ---- records and references ----

void __glInitBufferObject(GLContext* gc, GLBufferObject* object, uint32_t name) {
  *object = gc->objects.bufferTemplate;
  // Set after the template copy, which would otherwise overwrite it.
  object->name = name;
}

void __glHoldBufferObject(GLBufferObject* object) {
  if (object) ++object->refCount;
}

// The object may be freed on return, so callers must not touch it again. At a count of 0 a buffer
// still lives on under its name, ready to be bound again, unless the application has deleted it
// and no vertex array object lists it.
void __glReleaseBufferObject(GLContext* gc, GLBufferObject* object) {
  if (!object) return;
  if (object->refCount > 0) --object->refCount;
  if (object->refCount == 0 && !object->vaoRefs && (object->flags & kGLBufferDeletedByApp))
    removeFromTable(gc, object);
}

// Gives the object now at the point, null for name 0 or a point out of range. When a buffer cannot
// be found or created, the earlier binding stays and its object is returned.
GLBufferObject* __glBindBufferObject(GLContext* gc, uint32_t point, uint32_t name) {
  if (point >= kGLBufferBindingPoints) return nullptr;
  GLBufferBinding& binding = gc->objects.bufferBindings[point];
  GLVertexArrayObject* vao =
      gc->vertexArrays.boundVertexArrayName ? gc->vertexArrays.boundVertexArrayObject : nullptr;
  // The element point also belongs to the bound vertex array object. If the context has 5 there
  // but the object's element name is 0, binding 5 again has to carry on and update the object;
  // otherwise a repeated name is no work.
  if (name == binding.name) {
    if (point != kPointElement || !vao || vao->elementBufferName == name) return binding.object;
    // The context's own element binding is already empty in this case, so just the vertex array
    // object needs clearing.
    if (name == 0) {
      setVaoElement(gc, vao, 0, nullptr);
      return nullptr;
    }
  }
  GLBufferObject* object = nullptr;
  if (name) {
    GLNameTable* table = gc->objects.bufferNames;
    if (!table) {
      __glSetError(GL_OUT_OF_MEMORY);
      return binding.object;
    }
    GLNameTableGuard guard(table);
    object = static_cast<GLBufferObject*>(__glLookupObject(gc, table, name));
    if (!object) object = createBuffer(gc, table, name);
    if (!object) return binding.object;
    // Held before the previous object is let go: rebinding the same buffer
    // never passes through a count of 0.
    __glHoldBufferObject(object);
  }
  GLBufferObject* previous = binding.object;
  // The binding moves on before the old object is released. That release may destroy it, and
  // __glDeleteBufferObject would otherwise find it still bound here.
  binding = GLBufferBinding{name, object};
  if (point == kPointElement && vao) setVaoElement(gc, vao, name, object);
  __glReleaseBufferObject(gc, previous);
  if (object) __glDeviceCall<kDevBindBuffer>(gc, object, point);
  return object;
}

void __glSetIndexedBufferBinding(GLContext* gc, uint32_t point, uint32_t slot, uint32_t name,
                                 int64_t offset, int64_t size) {
  GLObjectState& o = gc->objects;
  // A bad point or slot is ignored without a GL error, so a caller that wants one must check
  // first.
  if (point >= kGLBufferBindingPoints || slot >= o.bufferIndexedCount[point] || !o.bufferIndexed[point])
    return;
  GLBufferObject* object = nullptr;
  if (name && o.bufferNames) {
    GLNameTableGuard guard(o.bufferNames);
    // A name without an object leaves the slot with that name and a null buffer.
    // __glDeleteBufferObject finds such slots by name.
    object = static_cast<GLBufferObject*>(__glLookupObject(gc, o.bufferNames, name));
    __glHoldBufferObject(object);
  }
  GLIndexedBufferBinding& entry = o.bufferIndexed[point][slot];
  GLBufferObject* previous = entry.buffer;
  entry = GLIndexedBufferBinding{name, object, offset, size};
  __glReleaseBufferObject(gc, previous);
  if (point == kPointUniform) markUniformBuffersDirty(gc);
}

// Serves as the name table's delete callback and as the end of a last release. True tells the
// caller to drop the table entry because the buffer is gone; false means the buffer is still held
// and the entry must stay. Holds of the current context go first, from binding points, element
// buffer, indexed slots and arrays, and what remains of the count decides.
bool __glDeleteBufferObject(GLContext* gc, void* raw) {
  auto* buffer = static_cast<GLBufferObject*>(raw);
  if (!buffer) return true;
  GLObjectState& o = gc->objects;
  // The context's general bindings: the bit is cleared first so that the
  // unbinding does not destroy the buffer under this call.
  buffer->flags &= ~kGLBufferDeletedByApp;
  for (uint32_t p = 0; p < kGLBufferBindingPoints; ++p)
    if (o.bufferBindings[p].object == buffer) __glBindBufferObject(gc, p, 0);
  GLVertexArrayContext& va = gc->vertexArrays;
  GLVertexArrayObject* vao = va.boundVertexArrayName ? va.boundVertexArrayObject : nullptr;
  // The loop above reaches this object's element buffer just when the context's element point held
  // the buffer too, so the object is checked separately.
  if (vao && vao->elementBuffer == buffer) setVaoElement(gc, vao, 0, nullptr);
  for (uint32_t p = 0; p < kGLBufferBindingPoints; ++p) {
    GLIndexedBufferBinding* slots = o.bufferIndexed[p];
    for (uint32_t i = 0; slots && i < o.bufferIndexedCount[p]; ++i) {
      // Slots holding the name without an object are emptied as well. They took no hold, so the
      // count is lowered for pointer matches alone.
      if (slots[i].buffer != buffer && !(slots[i].buffer == nullptr && slots[i].name == buffer->name))
        continue;
      if (slots[i].buffer && buffer->refCount > 0) --buffer->refCount;
      slots[i] = GLIndexedBufferBinding{};
      if (p == kPointUniform) markUniformBuffersDirty(gc);
    }
  }
  // The arrays of the current and the default vertex-array state.
  if (va.currentArrayState && va.currentArrayState != &va.defaultArrayState)
    clearArrays(gc, va.currentArrayState, buffer);
  clearArrays(gc, &va.defaultArrayState, buffer);
  // A node left behind for an object that no longer uses the buffer would keep the buffer from
  // being destroyed.
  if (vao && !vaoUses(vao, buffer)) unlinkVaoRef(gc, buffer, vao);
  // Held elsewhere (another vertex array object, a sharing context): the
  // buffer stays under its name until the last holder lets it go.
  if (!tTableTeardown && (buffer->refCount > 0 || buffer->vaoRefs)) {
    buffer->flags |= kGLBufferDeletedByApp;
    return false;
  }
  destroyBuffer(gc, buffer);
  return true;
}

// ---- module hooks ----

void __glInitBufferDefaults(GLContext* gc) {
  // __glInitBufferObject copies this template into new buffers, so it must be filled before the
  // first bind creates one.
  GLBufferObject& t = gc->objects.bufferTemplate;
  t = GLBufferObject{};
  t.usage = GL_STATIC_DRAW;
  t.access = GL_READ_WRITE;
}

void __glInitBufferObjectState(GLContext* gc) {
  initIndexedSlots(gc);
  // A table already in place is kept, together with the buffers in it.
  if (!gc->objects.bufferNames)
    gc->objects.bufferNames = __glNewNameTableOfKind(gc, kGLNamesBuffers, &__glDeleteBufferObject);
  __glInitBufferDefaults(gc);
}

void __glShareBufferObjects(GLContext* gc, GLContext* share) {
  GLNameTable* theirs = share->objects.bufferNames;
  // If both contexts already use the same table, going on could free its last reference just
  // before taking a new one.
  if (!theirs || gc->objects.bufferNames == theirs) return;
  __glFreeNameTable(gc, gc->objects.bufferNames);
  gc->objects.bufferNames = __glReferenceNameTable(gc, theirs);
}

// The order matters. Bindings, indexed slots and default arrays give up their holds while the
// table can still take buffers out; then the table goes; the slot arrays are freed last, because
// __glDeleteBufferObject walks them while the table is being emptied.
void __glFreeBufferObjectState(GLContext* gc) {
  GLObjectState& o = gc->objects;
  for (uint32_t p = 0; p < kGLBufferBindingPoints; ++p)
    if (o.bufferBindings[p].object || o.bufferBindings[p].name) __glBindBufferObject(gc, p, 0);
  for (uint32_t p = 0; p < kGLBufferBindingPoints; ++p) {
    GLIndexedBufferBinding* slots = o.bufferIndexed[p];
    for (uint32_t i = 0; slots && i < o.bufferIndexedCount[p]; ++i) {
      GLBufferObject* held = slots[i].buffer;
      // Emptied before the release, which may destroy the buffer and search these slots again.
      slots[i] = GLIndexedBufferBinding{};
      __glReleaseBufferObject(gc, held);
    }
  }
  GLVertexArrayState& def = gc->vertexArrays.defaultArrayState;
  for (GLBufferObject*& slot : def.buffers) {
    GLBufferObject* held = slot;
    slot = nullptr;
    __glReleaseBufferObject(gc, held);
  }
  if (GLNameTable* table = o.bufferNames) {
    bool last;
    {
      GLNameTableGuard guard(table);
      // Read under the guard, whose scope ends before the table is freed. A count of 1 or less
      // means no other context shares the table, so its buffers can go whatever holds them. With
      // another sharer the usual rules stay in force.
      last = table->refCount <= 1;
    }
    tTableTeardown = last;
    __glFreeNameTable(gc, table);
    tTableTeardown = false;
    o.bufferNames = nullptr;
  }
  for (uint32_t p = 0; p < kGLBufferBindingPoints; ++p) {
    freeBlock(gc, o.bufferIndexed[p]);
    o.bufferIndexed[p] = nullptr;
    o.bufferIndexedCount[p] = 0;
  }
}

// ---- interop ----

uint32_t __glDescribeBufferForInterop(void* raw, uint64_t* hwWord) {
  // On success 1 is returned and the first 8 bytes that hw points at are copied out. On 0 the
  // caller's word is left untouched.
  auto* buffer = static_cast<GLBufferObject*>(raw);
  if (!buffer || !buffer->hw || !hwWord) return 0;
  memcpy(hwWord, buffer->hw, sizeof *hwWord);
  return 1;
}

// ---- GL commands ----

void __glim_BindBuffer(GLenum target, GLuint buffer) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // Checked before the flush and the lock, so an unknown target records its error and has no other
  // effect.
  const uint32_t point = commandPoint(target);
  if (point == kGLNoBufferPoint) return;
  __glFlushHeldGeometry(gc);
  BufferMutexGuard lock(gc);
  __glBindBufferObject(gc, point, buffer);
}

void __glim_GenBuffers(GLsizei n, GLuint* buffers) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (n < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTable* table = gc->objects.bufferNames;
  // A null array or a count of 0 is no error. Buffer records do not come from here: createBuffer
  // makes them on the first bind.
  if (!buffers || n == 0 || !table) return;
  __glGenObjectNames(gc, table, uint32_t(n), buffers);
}

void __glim_DeleteBuffers(GLsizei n, const GLuint* buffers) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (n < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (!buffers) return;
  __glFlushHeldGeometry(gc);
  GLNameTable* table = gc->objects.bufferNames;
  if (!table) return;
  for (GLsizei i = 0; i < n; ++i) {
    const uint32_t name = buffers[i];
    if (name == 0) continue;
    // Taken afresh for each nonzero name, so another context can get in between two deletions of a
    // long list.
    BufferMutexGuard lock(gc);
    __glDeleteObjectByName(gc, table, name, deleteCallback(table));
  }
}

GLboolean __glim_IsBuffer(GLuint buffer) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return GL_FALSE;
  GLNameTable* table = gc->objects.bufferNames;
  if (!table) return GL_FALSE;
  GLNameTableGuard guard(table);
  if (!__glIsObject(gc, table, buffer)) return GL_FALSE;
  // A name can be known without being a buffer yet, since the record comes with the first bind. A
  // deleted buffer that something still holds keeps its table entry too. Both give GL_FALSE.
  const auto* object = static_cast<const GLBufferObject*>(__glLookupObject(gc, table, buffer));
  return object && !(object->flags & kGLBufferDeletedByApp) ? GL_TRUE : GL_FALSE;
}

void __glim_BufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  const uint32_t point = __glBufferTargetIndex(gc, target);
  if (point == kGLNoBufferPoint) return;
  GLBufferObject* buffer = boundAt(gc, point);
  // ES 2 refuses to replace the storage of a mapped buffer; the other APIs end the mapping further
  // down.
  if (gc->apiKind == kGLApiES2 && buffer && buffer->mapped) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if (size < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (!buffer) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if (!__glCheckBufferUsage(gc, usage)) return;
  __glFlushHeldGeometry(gc);
  // A new data store ends the mapping of the old one: no mapping pointer
  // outlives the storage it points into.
  if (buffer->mapped) endMapping(gc, buffer);
  const uint64_t oldSize = buffer->size;
  buffer->usage = usage;
  if (data) buffer->shadowCurrent = 0;
  // The device call has no size argument, so the new size must already be in the record.
  buffer->size = size;
  if (__glDeviceCall<kDevBufferData>(gc, buffer, point, data)) {
    buffer->storageValid = 1;
  } else {
    // No storage of the new size exists: the object is left empty, so that
    // no range check lets a mapping or transfer into the storage it had.
    buffer->storageValid = 0;
    buffer->size = 0;
    // The local size follows, so the row code below works out 0 rows and drops the old marks.
    size = 0;
    __glSetError(GL_OUT_OF_MEMORY);
  }
  // The buffer textures read the new storage, never the freed one.
  if (buffer->textureUsers) __glReattachBufferTextures(gc, buffer);
  // The row marks keep one byte per 16-byte row of the storage whatever
  // target re-specified it, so no upload reads past them.
  const bool uniformPoint = isUniformPoint(point);
  // For targets other than the uniform ones, the marks matter just when the size changed: a buffer
  // grown from 32 to 100 bytes through GL_ARRAY_BUFFER needs 7 marks in place of 2.
  if (!uniformPoint && !(buffer->uniformUsers && uint64_t(size) != oldSize)) return;
  if (GLUniformBufferUsers* u = buffer->uniformUsers) {
    const int64_t rows = (int64_t(size) + 15) / 16;
    if (uint64_t(size) != oldSize || !u->rowMarks) {
      freeBlock(gc, u->rowMarks);
      u->rowMarks = rows ? static_cast<uint8_t*>(gc->imports.malloc(nullptr, size_t(rows))) : nullptr;
      if (rows && !u->rowMarks) {
        __glSetError(GL_OUT_OF_MEMORY);
        return;
      }
    }
    // malloc leaves a new array unset and a kept one still has its old marks, so both are cleared
    // here.
    if (u->rowMarks) memset(u->rowMarks, 0, size_t(rows));
    if (!uniformPoint) return;
    for (GLUniformUserNode* n = u->users; n; n = n->next)
      if (n->handle) reinterpret_cast<uint8_t*>(n->handle)[1] = data ? 1 : 0;
  }
  markUniformBuffersDirty(gc);
}

void __glim_BufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  const uint32_t point = __glBufferTargetIndex(gc, target);
  if (point == kGLNoBufferPoint) return;
  GLBufferObject* buffer = boundAt(gc, point);
  if (!buffer) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // An empty buffer has no range to write into, so a write at offset 0 becomes a full glBufferData
  // with GL_STREAM_DRAW, and the checks of that command apply.
  if (offset == 0 && buffer->size == 0) {
    __glexec_BufferData(target, size, data, GL_STREAM_DRAW);
    return;
  }
  if (offset < 0 || size < 0 || !rangeInside(offset, size, int64_t(buffer->size))) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (buffer->mapped) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  __glFlushHeldGeometry(gc);
  // Placed after the error checks, so a bad range is reported even with null data. It also keeps a
  // size of 0 away from the row arithmetic below.
  if (!data || size == 0) return;
  buffer->shadowCurrent = 0;
  buffer->storageValid = __glDeviceCall<kDevBufferSubData>(gc, buffer, point, uint64_t(offset),
                                                            uint64_t(size), data)
                             ? 1
                             : 0;
  if (isUniformPoint(point) && buffer->uniformUsers) {
    // Rows are inclusive: offset 20 with size 30 covers bytes 20 to 49, which are rows 1 to 3.
    markUniformRowsChanged(buffer, offset / 16, (offset + size - 1) / 16);
    markUniformBuffersDirty(gc);
  }
}

void __glim_GetBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, void* data) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  const uint32_t point = commandPoint(target);
  if (point == kGLNoBufferPoint) return;
  GLBufferObject* buffer = boundAt(gc, point);
  if (!buffer) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // There is no shortcut for an empty buffer here: reading 4 bytes at offset 0 from one is
  // GL_INVALID_VALUE.
  if (offset < 0 || size < 0 || !rangeInside(offset, size, int64_t(buffer->size))) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (buffer->mapped) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if (!data || size == 0) return;
  __glDeviceCall<kDevGetBufferSubData>(gc, buffer, uint64_t(offset), uint64_t(size), data);
}

void __glim_CopyBufferSubData(GLenum readTarget, GLenum writeTarget, GLintptr readOffset,
                              GLintptr writeOffset, GLsizeiptr size) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  const uint32_t readPoint = commandPoint(readTarget);
  if (readPoint == kGLNoBufferPoint) return;
  const uint32_t writePoint = commandPoint(writeTarget);
  if (writePoint == kGLNoBufferPoint) return;
  GLBufferObject* reader = boundAt(gc, readPoint);
  GLBufferObject* writer = boundAt(gc, writePoint);
  if (!writer || !reader) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // Every check here records GL_INVALID_VALUE; the overlap test runs on
  // offsets and a size already known to be non-negative.
  const bool inside = readOffset >= 0 && size >= 0 && rangeInside(readOffset, size, int64_t(reader->size)) &&
                      writeOffset >= 0 && rangeInside(writeOffset, size, int64_t(writer->size));
  const bool overlap = inside && reader == writer &&
                       ((readOffset < writeOffset && writeOffset - readOffset < size) ||
                        (writeOffset < readOffset && readOffset - writeOffset < size));
  if (!inside || overlap) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (reader->mapped || writer->mapped) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  __glFlushHeldGeometry(gc);
  if (__glDeviceCall<kDevCopyBufferSubData>(gc, reader, writer, uint64_t(readOffset),
                                            uint64_t(writeOffset), uint64_t(size))) {
    // The writer's contents changed on the device, so its shadow no longer counts as current. The
    // reader's shadow is unaffected.
    writer->shadowCurrent = 0;
    writer->storageValid = 1;
  } else {
    writer->storageValid = 0;
  }
  // A size of 0 must not get through. With writeOffset 32 the last row would come out as 1, below
  // the first row 2, and markUniformRowsChanged takes that as a request for the whole buffer.
  if (isUniformPoint(writePoint) && size && writer->uniformUsers) {
    markUniformRowsChanged(writer, writeOffset / 16, (writeOffset + size - 1) / 16);
    markUniformBuffersDirty(gc);
  }
}
