// Uniform constant storage: storage handles with their owned storages or
// buffer-object aliases, the attachment of handles to buffer objects, and
// the locate, copy, convert, compare and mark routines of the uniform
// commands.
#include "gl/uniform_storage.h"

#include <GL/gl.h>

#include <climits>
#include <cstring>

#include "gl/binding_tables.h"
#include "gl/context.h"
#include "gl/error.h"

namespace {

// Storage is counted in registers of 16 bytes, four 32-bit words each. Offsets, row marks and the
// word strides below rest on this size, and the literal 4 used as a stride is the same register
// counted in words.
constexpr uint32_t kRegisterBytes = 16;
// The stored form of a true boolean: every bit set, not 1.
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// Accepts null, so the cleanup paths can pass members that were never allocated.
void freeBlock(GLContext* gc, void* block) {
  if (block) gc->imports.free(nullptr, block);
}

// The block is zeroed and no constructor runs, so T must be a plain struct. Callers rely on the
// zeroes: pointers not yet filled in read as null when a half-built object is released.
template <typename T>
T* newZeroed(GLContext* gc) {
  return static_cast<T*>(gc->imports.calloc(nullptr, 1, sizeof(T)));
}

// Takes the handle's node out of the buffer's user list; true when it was
// there.
bool unlinkUser(GLContext* gc, GLUniformBufferUsers* users, const GLUniformHandle* handle) {
  // Walks the links rather than the nodes, so removing the head and removing a later node are the
  // same assignment. It stops at the first match, which is enough because attaching lists a handle
  // at most once per buffer.
  for (GLUniformUserNode** link = &users->users; *link; link = &(*link)->next) {
    GLUniformUserNode* node = *link;
    if (node->handle != handle) continue;
    *link = node->next;
    freeBlock(gc, node);
    return true;
  }
  return false;
}

// For storages created by their handle, not for attached buffer objects. The members go before the
// structs that point to them.
void releaseOwnedStorage(GLContext* gc, GLBufferObject* storage) {
  freeBlock(gc, storage->shadow);
  if (GLUniformBufferUsers* users = storage->uniformUsers) {
    freeBlock(gc, users->rowMarks);
    freeBlock(gc, users);
  }
  if (storage->hw) __glDeviceCall<kDevDeleteBindableUniform>(gc, storage->hw);
  freeBlock(gc, storage);
}

// The registers of the storage (its row marks).
uint64_t registerCount(const GLBufferObject* storage) {
  // Rounds up, so a partly filled last register has a mark too: 20 bytes give (20 + 15) / 16 = 2
  // registers.
  return (storage->size + kRegisterBytes - 1) / kRegisterBytes;
}

const uint32_t* firstNonNull(uint32_t* const values[3]) {
  for (int s = 0; s < 3; ++s)
    if (values[s]) return values[s];
  return nullptr;
}

// Source float of column c, row k of matrix i.
uint32_t matrixWord(const float* source, uint32_t columns, uint32_t rows, uint32_t i, uint32_t c,
                    uint32_t k, bool transpose) {
  // With 2 columns and 3 rows, matrix 1 starts at float 6. Its column 1, row 1 is float 6 + 1*3 +
  // 1 = 10 in column order, and 6 + 1*2 + 1 = 9 when transposed.
  const size_t base = size_t(i) * columns * rows;
  const float f = transpose ? source[base + size_t(k) * columns + c] : source[base + size_t(c) * rows + k];
  uint32_t w;
  // The bits are carried over unchanged, so later comparisons are of bit patterns: 0.0 and -0.0
  // differ, and a NaN equals itself when its bits match.
  std::memcpy(&w, &f, sizeof w);
  return w;
}

}  // namespace

// Makes either an empty alias, which gets its storage from a later attachment, or a handle owning
// zeroed storage for the components. Returns null on failure with nothing left allocated, and sets
// no GL error itself.
GLUniformHandle* __glCreateBindableUniform(GLContext* gc, uint32_t components, bool alias) {
  auto* handle = newZeroed<GLUniformHandle>(gc);
  if (!handle) return nullptr;
  if (alias) {
    handle->alias = 1;
    return handle;
  }
  // Widened to 64 bits before multiplying, so a large count cannot wrap and slip under the size
  // check. Five components are 20 bytes, hence 2 registers and 32 bytes.
  const uint64_t rows = (uint64_t(components) * 4 + kRegisterBytes - 1) / kRegisterBytes;
  const uint64_t bytes = rows * kRegisterBytes;
  // The device buffer and the device's view of the storage take 32-bit sizes.
  if (bytes > UINT32_MAX) {
    freeBlock(gc, handle);
    return nullptr;
  }
  auto* storage = newZeroed<GLBufferObject>(gc);
  auto* users = storage ? newZeroed<GLUniformBufferUsers>(gc) : nullptr;
  // Each piece is hooked up as soon as it exists, even if null, so that the single failure path
  // below can hand the handle to the release routine and have everything freed.
  handle->storage = storage;
  if (storage) {
    storage->uniformUsers = users;
    storage->size = bytes;
    if (bytes) {
      storage->shadow = static_cast<uint8_t*>(gc->imports.malloc(nullptr, size_t(bytes)));
      storage->shadowCapacity = int64_t(bytes);
      if (users) users->rowMarks = static_cast<uint8_t*>(gc->imports.malloc(nullptr, size_t(rows)));
    }
    storage->hw = __glDeviceCall<kDevCreateBindableUniform>(gc, uint32_t(bytes));
  }
  // A storage of zero bytes legitimately has no shadow and no marks; these two count as failures
  // only when bytes were asked for.
  if (!storage || !users || !storage->hw || (bytes && (!storage->shadow || !users->rowMarks))) {
    __glReleaseBindableUniform(gc, handle);
    return nullptr;
  }
  if (bytes) {
    std::memset(storage->shadow, 0, size_t(bytes));
    // Every register starts out marked, matching the changed flag set below.
    std::memset(users->rowMarks, 1, size_t(rows));
  }
  handle->changed = 1;
  // These are copies of the pointers, not references to the storage. Whoever frees or replaces the
  // owned shadow or marks must refresh or clear them, as attaching does.
  handle->device = {storage->hw, uint32_t(bytes), storage->shadow, users->rowMarks};
  return handle;
}

void __glReleaseBindableUniform(GLContext* gc, GLUniformHandle* handle) {
  if (!handle) return;
  GLBufferObject* storage = handle->storage;
  // An owning handle takes its storage down with it. An alias only leaves the buffer's user list,
  // since the buffer object belongs to someone else.
  if (!handle->alias) {
    if (storage) releaseOwnedStorage(gc, storage);
  } else if (GLUniformBufferUsers* users = storage ? storage->uniformUsers : nullptr) {
    unlinkUser(gc, users, handle);
    if (!users->users) {
      // The next attachment makes the record again.
      freeBlock(gc, users->rowMarks);
      freeBlock(gc, users);
      storage->uniformUsers = nullptr;
    }
  }
  freeBlock(gc, handle);
}

// Points the handle at a buffer object, or at nothing when buffer is null, which counts as
// success. On an allocation failure it sets GL_OUT_OF_MEMORY and leaves the handle an alias
// without storage.
bool __glAttachBindableUniform(GLContext* gc, GLUniformHandle* handle, GLBufferObject* buffer) {
  if (!handle) return false;
  if (!handle->alias && handle->storage) {
    // An owned storage would be lost behind the alias: it goes first.
    releaseOwnedStorage(gc, handle->storage);
    handle->storage = nullptr;
    handle->device = {};
    handle->changed = 1;
  }
  handle->alias = 1;
  if (handle->storage && handle->storage != buffer) {
    handle->changed = 1;
    if (GLUniformBufferUsers* users = handle->storage->uniformUsers) unlinkUser(gc, users, handle);
  }
  // Cleared before the steps that can fail; it is set again only once the handle is in the user
  // list.
  handle->storage = nullptr;
  if (!buffer) return true;
  GLUniformBufferUsers* users = buffer->uniformUsers;
  if (!users) {
    users = newZeroed<GLUniformBufferUsers>(gc);
    const uint64_t rows = registerCount(buffer);
    uint8_t* marks = users && rows ? static_cast<uint8_t*>(gc->imports.malloc(nullptr, size_t(rows)))
                                   : nullptr;
    // Marks are requested only if the record was made, so freeing the record alone covers both
    // failures.
    if (!users || (rows && !marks)) {
      freeBlock(gc, users);
      __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
      return false;
    }
    if (rows) std::memset(marks, 1, size_t(rows));
    users->rowMarks = marks;
    buffer->uniformUsers = users;
  }
  bool listed = false;
  // Attaching again to the same buffer skips the unlink above, so the node may still be there; a
  // second one would survive a later unlink and keep a pointer to a freed handle.
  for (const GLUniformUserNode* n = users->users; n && !listed; n = n->next) listed = n->handle == handle;
  if (!listed) {
    auto* node = newZeroed<GLUniformUserNode>(gc);
    if (!node) {
      // Unlisted, the handle would outlive the buffer: it stays empty.
      __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
      return false;
    }
    *node = {handle, &__glDetachBindableUniform, users->users};
    users->users = node;
  }
  handle->storage = buffer;
  return true;
}

// Stored in each user node as its callback. It empties the handle without touching the buffer or
// its list, so the node stays linked until the list's holder removes it.
void __glDetachBindableUniform(GLContext*, GLUniformHandle* handle) {
  if (!handle) return;
  handle->alias = 1;
  if (handle->storage) handle->changed = 1;
  handle->storage = nullptr;
}

// Turns a uniform row and an element index into a handle, byte offset and write pointer for each
// stage using the uniform. On false, entries of earlier stages may already be filled and must not
// be used.
bool __glUniformLocate(GLContext* gc, GLProgramObject* program, GLUniformHandle* handles[3],
                       const ProgramUniformRow& row, uint32_t* values[3], uint32_t registers,
                       uint32_t element, uint32_t elements, int32_t offsets[3]) {
  for (int s = 0; s < 3; ++s) {
    handles[s] = nullptr;
    values[s] = nullptr;
    offsets[s] = -1;
  }
  // Counted in 32-bit words, like the row's start. With 3 registers per element, element 2 is
  // 3*2*4 = 24 words in; from a start of 4 that is word 28, byte 112.
  const uint64_t elementOffset = uint64_t(registers) * element * 4;
  for (int s = 0; s < 3; ++s) {
    if (!row.usedInStage[s]) continue;
    const uint32_t slot = row.constantBufferInStage[s];
    if (slot >= uint32_t(kGLUniformBlockSlots)) return false;
    GLUniformHandle* handle = program->constantBufferHandles[s * kGLUniformBlockSlots + slot];
    const uint64_t offset = (uint64_t(row.startInStage[s]) + elementOffset) * 4;
    // Offsets are returned as int32_t, with -1 reserved for a stage that takes no values.
    if (!handle || offset > uint64_t(INT32_MAX)) return false;
    GLBufferObject* storage = handle->storage;
    if (!row.bindable) {
      if (!storage || !storage->shadow) return false;
      handles[s] = handle;
      offsets[s] = int32_t(offset);
      values[s] = reinterpret_cast<uint32_t*>(storage->shadow + offset);
      continue;
    }
    // A bindable uniform lives once in its buffer: it is written through its
    // first stage, and only when the buffer holds every register written.
    if (!storage) return false;
    // Counts whole registers, even if the last element fills only part of one: 2 one-register
    // elements at offset 16 need a 48-byte buffer.
    const uint64_t end = offset + uint64_t(elements) * registers * kRegisterBytes;
    if (end > storage->size) return false;
    // The system-memory copy is made on the first write, and made again when
    // the buffer grew past it (it keeps what it held).
    if (!storage->shadow || storage->shadowCapacity < 0 ||
        uint64_t(storage->shadowCapacity) < storage->size) {
      // Zeroed, so the part beyond the old contents has defined values.
      auto* shadow = static_cast<uint8_t*>(gc->imports.calloc(nullptr, 1, size_t(storage->size)));
      if (!shadow) {
        __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
        return false;
      }
      if (storage->shadow && storage->shadowCapacity > 0)
        std::memcpy(shadow, storage->shadow, size_t(storage->shadowCapacity));
      // Pointers returned by an earlier locate into this buffer's shadow die here.
      freeBlock(gc, storage->shadow);
      storage->shadow = shadow;
      storage->shadowCapacity = int64_t(storage->size);
    }
    handles[s] = handle;
    offsets[s] = int32_t(offset);
    values[s] = reinterpret_cast<uint32_t*>(storage->shadow + offset);
    return true;
  }
  return true;
}

// Elements are packed in the source but each begins its own register in storage. For n = 3,
// element 2 goes from source words 6-8 to words 8-10, and word 11 is left alone.
void __glUniformCopy(uint32_t* const values[3], const uint32_t* source, uint32_t n, uint32_t c) {
  for (int s = 0; s < 3; ++s) {
    uint32_t* p = values[s];
    if (!p) continue;
    for (uint32_t e = 0; e < c; ++e)
      for (uint32_t k = 0; k < n; ++k) p[4 * size_t(e) + k] = source[size_t(n) * e + k];
  }
}

// Same layout as the plain copy, but each word is tested by its bits: 0 stays 0 and anything else,
// such as 2, becomes all ones.
void __glUniformConvertInt(uint32_t* const values[3], const uint32_t* source, uint32_t n,
                           uint32_t c) {
  for (int s = 0; s < 3; ++s) {
    uint32_t* p = values[s];
    if (!p) continue;
    for (uint32_t e = 0; e < c; ++e)
      for (uint32_t k = 0; k < n; ++k) p[4 * size_t(e) + k] = source[size_t(n) * e + k] ? kAllOnes : 0;
  }
}

// Every column takes a register of its own. With 3 columns, column 2 of matrix 1 lands in register
// 1*3 + 2 = 5, starting at word 20; words past the rows are not written.
void __glUniformCopyMatrix(uint32_t* const values[3], const float* source, uint32_t columns,
                           uint32_t rows, uint32_t m, bool transpose) {
  for (int s = 0; s < 3; ++s) {
    uint32_t* p = values[s];
    if (!p) continue;
    for (uint32_t i = 0; i < m; ++i)
      for (uint32_t c = 0; c < columns; ++c)
        for (uint32_t k = 0; k < rows; ++k)
          p[4 * (size_t(i) * columns + c) + k] = matrixWord(source, columns, rows, i, c, k, transpose);
  }
}

// Reads only the first stage present, relying on the copy routines giving every stage the same
// words. With no stage it returns false; with a stage and m of 0 it returns true.
bool __glUniformCompareMatrix(uint32_t* const values[3], const float* source, uint32_t columns,
                              uint32_t rows, uint32_t m, bool transpose) {
  const uint32_t* p = firstNonNull(values);
  if (!p) return false;
  for (uint32_t i = 0; i < m; ++i)
    for (uint32_t c = 0; c < columns; ++c)
      for (uint32_t k = 0; k < rows; ++k)
        if (p[4 * (size_t(i) * columns + c) + k] != matrixWord(source, columns, rows, i, c, k, transpose))
          return false;
  return true;
}

// Called after the values are written: flags the handles that must notice the change and marks the
// registers covered.
void __glUniformStore(GLUniformHandle* const handles[3], const int32_t offsets[3], uint32_t rows) {
  for (int s = 0; s < 3; ++s) {
    GLUniformHandle* handle = handles[s];
    if (!handle) continue;
    GLBufferObject* storage = handle->storage;
    GLUniformBufferUsers* users = storage ? storage->uniformUsers : nullptr;
    if (handle->alias && users) {
      // Other handles attached to this buffer see the same bytes, so all of them are flagged, not
      // just the one written through.
      for (GLUniformUserNode* n = users->users; n; n = n->next)
        if (n->handle) n->handle->changed = 1;
    } else {
      handle->changed = 1;
    }
    if (!users || !users->rowMarks || offsets[s] < 0) continue;
    // Marks stay inside the storage's registers.
    const uint64_t first = uint64_t(offsets[s]) / kRegisterBytes;
    const uint64_t total = registerCount(storage);
    // With offset 32, 3 rows and a 64-byte storage, first is 2 and total 4, so end is cut from 5
    // to 4 and marks 2 and 3 are set.
    const uint64_t end = first + rows < total ? first + rows : total;
    if (first < end) std::memset(users->rowMarks + first, 1, size_t(end - first));
  }
}

// A bindable row can be used only with a buffer attached, and only if no bindable row of a
// different owner shares that buffer. Rows with the same ownerRow may share it. The index is the
// row's own place in the table, so that it is not compared with itself.
bool __glCheckBindableUniform(const GLProgramObject* program, const ProgramUniformRow& row,
                              uint32_t index) {
  if (!row.attachedBuffer) return false;
  const ProgramBindingTables& t = program->bindingTables;
  for (uint32_t i = 0; i < t.userRowCount; ++i) {
    if (i == index) continue;
    const ProgramUniformRow& other = t.uniforms[i];
    if (other.bindable && other.attachedBuffer == row.attachedBuffer && other.ownerRow != row.ownerRow)
      return false;
  }
  return true;
}
