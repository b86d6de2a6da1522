// Uniform constant storage: the handle through which a constant-buffer slot
// of a GLSL program reaches its storage (a private buffer-object record the
// handle owns, or an application buffer object it aliases), the creation and
// release of storages, and the routines with which the uniform commands turn
// a (uniform row, element) into addresses in every stage's storage and copy,
// convert, compare and mark values there.
//
// A storage is an array of 16-byte registers of four 32-bit components. A
// uniform element takes whole registers: one for scalars and vectors, one
// per column for matrices. One row mark per register tells the draw-time
// upload which registers changed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/state.h"

struct GLContext;
struct ProgramUniformRow;

// Constant-buffer handles of a program: stage × 15 + slot.
inline constexpr int kGLConstantBufferHandles = 3 * kGLUniformBlockSlots;

struct GLUniformHandle {
  uint8_t alias;    // 0: owns its storage; 1: the storage is a buffer object's, or there is none
  uint8_t changed;  // the slot must be sent to the device again
  GLBufferObject* storage;  // null for an empty alias
  // What the device layer's upload reads of an owned storage: its hardware
  // buffer, size, shadow and row marks (set at creation; empty for an alias).
  GLUniformStorage device;
};
// Buffer objects set byte 1 of each attached handle when their data changes.
static_assert(offsetof(GLUniformHandle, alias) == 0);
static_assert(offsetof(GLUniformHandle, changed) == 1);
static_assert(offsetof(GLUniformHandle, storage) == 8);

// A new handle: an empty alias, or one that owns a zeroed storage of
// `components` 32-bit components rounded up to whole registers, with a
// device buffer and every row marked. Null when anything cannot be made
// (nothing is left behind); the caller records GL_OUT_OF_MEMORY.
GLUniformHandle* __glCreateBindableUniform(GLContext* gc, uint32_t components, bool alias);
// Frees the handle and its owned storage, or takes an alias out of its
// buffer's user list. Null does nothing.
void __glReleaseBindableUniform(GLContext* gc, GLUniformHandle* handle);

// Makes the handle an alias of the buffer (null: an empty alias) and lists it
// among the buffer's users; an owned storage of the handle is released. False with GL_OUT_OF_MEMORY recorded when the
// buffer's user record or the node cannot be made; the handle is then empty.
bool __glAttachBindableUniform(GLContext* gc, GLUniformHandle* handle, GLBufferObject* buffer);
// The release callback of a user node: the buffer is going away.
void __glDetachBindableUniform(GLContext* gc, GLUniformHandle* handle);

// Addresses of `elements` elements of `registers` registers each, from
// element `element` of uniform row `row`, in each stage's storage: per
// stage (vertex, fragment, geometry) the handle, the value pointer and the
// byte offset, or null, null and -1 for a stage that does not use the row.
// A bindable row is written through its first stage only, and only when its
// buffer holds the whole range; a buffer without a system-memory copy of its
// whole size gets one (GL_OUT_OF_MEMORY recorded and false when it cannot). False when the
// row cannot be written.
bool __glUniformLocate(GLContext* gc, GLProgramObject* program, GLUniformHandle* handles[3],
                       const ProgramUniformRow& row, uint32_t* values[3], uint32_t registers,
                       uint32_t element, uint32_t elements, int32_t offsets[3]);

// Copies c elements of n components from source into each non-null stage
// pointer, one register per element.
void __glUniformCopy(uint32_t* const values[3], const uint32_t* source, uint32_t n, uint32_t c);
// The same, writing all ones for a nonzero source word and 0 for zero (the
// bits are tested, so -0.0f counts as true).
void __glUniformConvertInt(uint32_t* const values[3], const uint32_t* source, uint32_t n,
                           uint32_t c);
// Writes m matrices of C columns and R rows: from column-major source, or
// from rows of C floats when transpose is set. Column c of matrix i goes to
// the first R components of register i × C + c.
void __glUniformCopyMatrix(uint32_t* const values[3], const float* source, uint32_t columns,
                           uint32_t rows, uint32_t m, bool transpose);
// True when the first non-null pointer already holds, bit for bit, what
// __glUniformCopyMatrix would write; false when every pointer is null.
bool __glUniformCompareMatrix(uint32_t* const values[3], const float* source, uint32_t columns,
                              uint32_t rows, uint32_t m, bool transpose);
// Marks `rows` registers from each stage's byte offset for upload and sets
// the changed flag of the handle (of every handle listed on an aliased
// buffer).
void __glUniformStore(GLUniformHandle* const handles[3], const int32_t offsets[3], uint32_t rows);

// True when a buffer is attached to bindable uniform row `index` and no
// other bindable user row of another owner shares that buffer.
bool __glCheckBindableUniform(const GLProgramObject* program, const ProgramUniformRow& row,
                              uint32_t index);
