// EXT_bindable_uniform: glUniformBufferEXT attaches a buffer object to a
// bindable uniform (every constant-buffer slot the uniform occupies gets an
// alias handle of the buffer, so uploads write the buffer's copy), and the
// two queries tell the bytes a bindable uniform needs and where a uniform
// lies in its buffer.
#include <GL/gl.h>
#include <GL/glext.h>

#include <climits>

#include "gl/binding_tables.h"
#include "gl/command.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/nametable.h"
#include "gl/shader_objects.h"
#include "gl/uniform_storage.h"
#include "gl/uniform_types.h"
#include "gl_gen/entries.h"

namespace {

constexpr uint32_t kRegisterBytes = 16;

// The uniform row of a location and its index: GL_INVALID_VALUE past the
// uniform locations; null after an error.
ProgramUniformRow* rowAt(GLContext* gc, const GLProgramObject* p, uint32_t location,
                         uint32_t* index) {
  if (location >= p->uniformLocationCount || !p->locationTable) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return nullptr;
  }
  const ProgramBindingTables& t = p->bindingTables;
  *index = p->locationTable[location];
  if (!t.uniforms || *index >= t.uniformRowCount) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return nullptr;
  }
  return &t.uniforms[*index];
}

// A buffer attaches to a bindable variable as a whole: its own row (not a
// structure member's), at its first location.
bool attachable(const ProgramUniformRow& row, uint32_t index, uint32_t location) {
  return row.bindable && row.ownerRow == index && row.baseLocation == location;
}

// The slot (stage × 15 + slot) a stage keeps the row in, or -1 when the
// stage does not use it.
int slotOf(const ProgramUniformRow& row, int s) {
  const uint32_t slot = row.constantBufferInStage[s];
  return row.usedInStage[s] && slot < uint32_t(kGLUniformBlockSlots) ? s * kGLUniformBlockSlots + int(slot)
                                                                     : -1;
}

// Whether every stage's slot of the row already reaches the buffer.
bool reaches(const GLProgramObject* p, const ProgramUniformRow& row, const GLBufferObject* buffer) {
  for (int s = 0; s < 3; ++s) {
    const int i = slotOf(row, s);
    if (i >= 0 && (!p->constantBufferHandles[i] || p->constantBufferHandles[i]->storage != buffer))
      return false;
  }
  return true;
}

// The shared name table of shader and program objects.
GLNameTable* programTable(GLContext* gc) { return gc->objects.shaderProgramNames; }

}  // namespace

void __glim_UniformBufferEXT(GLuint program, GLint location, GLuint buffer) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (location < 0) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return;
  }
  GLNameTable* programs = programTable(gc);
  if (!programs) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return;
  }
  GLNameTableGuard programLock(programs);
  GLProgramObject* p = __glLookupProgramOfCommand(gc, program);
  if (!p) return;
  const uint32_t loc = uint32_t(location);
  uint32_t index = 0;
  ProgramUniformRow* row = rowAt(gc, p, loc, &index);
  if (!row) return;
  if (!attachable(*row, index, loc) || !p->linked) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return;
  }
  // The buffer must exist (0 names none); a deleted one that something still
  // holds does not count.
  GLNameTable* buffers = gc->objects.bufferNames;
  if (!buffer || !buffers) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return;
  }
  GLNameTableGuard bufferLock(buffers);
  auto* object = static_cast<GLBufferObject*>(__glLookupObject(gc, buffers, buffer));
  if (!object || (object->flags & kGLBufferDeletedByApp)) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return;
  }
  // The same buffer again changes nothing, unless the name was deleted and
  // made again since: the slots then reach no buffer and take the new one.
  if (buffer == row->attachedBuffer && reaches(p, *row, object)) return;

  // Every empty handle the attachment needs is made before anything changes.
  GLUniformHandle* made[3] = {};
  for (int s = 0; s < 3; ++s) {
    const int i = slotOf(*row, s);
    if (i < 0 || p->constantBufferHandles[i]) continue;
    made[s] = __glCreateBindableUniform(gc, 0, true);
    if (!made[s]) {
      for (GLUniformHandle* h : made) __glReleaseBindableUniform(gc, h);
      __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
      return;
    }
  }
  __glFlushHeldGeometry(gc);
  row->attachedBuffer = buffer;
  if (row->dataType == kGLDataTypeBindableStructure) {
    ProgramBindingTables& t = p->bindingTables;
    for (uint32_t r = 0; r < t.userRowCount && r < t.uniformRowCount; ++r)
      if (t.uniforms[r].ownerRow == index) t.uniforms[r].attachedBuffer = buffer;
  }
  for (int s = 0; s < 3; ++s) {
    const int i = slotOf(*row, s);
    if (i < 0) continue;
    GLUniformHandle* h = p->constantBufferHandles[i] ? p->constantBufferHandles[i] : made[s];
    // A users record that cannot be made leaves the handle empty (the error
    // is recorded); the slot keeps it until the next attachment.
    __glAttachBindableUniform(gc, h, object);
    p->constantBufferHandles[i] = h;
    p->constantBufferOffsets[i] = 0;
    p->constantBufferSizes[i] = ~uint64_t{0};
  }
  __glMarkGroupDirty(gc, kGLDirtyProgram, kGLDirtyUniformValues);
}

GLint __glim_GetUniformBufferSizeEXT(GLuint program, GLint location) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return -1;
  if (location < 0) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return -1;
  }
  GLNameTable* programs = programTable(gc);
  if (!programs) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return -1;
  }
  GLNameTableGuard programLock(programs);
  const GLProgramObject* p = __glLookupProgramOfCommand(gc, program);
  if (!p) return -1;
  const uint32_t loc = uint32_t(location);
  uint32_t index = 0;
  const ProgramUniformRow* row = rowAt(gc, p, loc, &index);
  if (!row) return -1;
  if (!attachable(*row, index, loc)) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return -1;
  }
  if (!p->linked) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return -1;
  }
  // A structure's components, else whole registers per element (a matrix
  // one per column).
  const uint64_t bytes = row->dataType == kGLDataTypeBindableStructure
                             ? uint64_t(row->size) * 4
                             : uint64_t(row->elementCount) * kRegisterBytes * __glDataTypeRegisters(row->dataType);
  return bytes > uint64_t(INT32_MAX) ? INT32_MAX : GLint(bytes);
}

GLintptr __glim_GetUniformOffsetEXT(GLuint program, GLint location) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc) || location == -1) return -1;
  if (location < -1) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return -1;
  }
  GLNameTable* programs = programTable(gc);
  if (!programs) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return -1;
  }
  GLNameTableGuard programLock(programs);
  const GLProgramObject* p = __glLookupProgramOfCommand(gc, program);
  if (!p) return -1;
  if (!p->linked) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return -1;
  }
  uint32_t index = 0;
  const ProgramUniformRow* row = rowAt(gc, p, uint32_t(location), &index);
  if (!row) return -1;
  // Square matrices and booleans have no offset to give.
  const uint32_t type = row->dataType;
  if (!row->bindable || (type >= 12 && type <= 14) || __glIsBoolDataType(type)) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return -1;
  }
  // The first stage that uses it in the order vertex, geometry, fragment.
  int stage = kGLUniformFragment;
  for (int s : {kGLUniformVertex, kGLUniformGeometry})
    if (row->usedInStage[s]) {
      stage = s;
      break;
    }
  return GLintptr(row->startInStage[stage]) * 4;
}
