// The uniform queries of a linked GLSL program and its uniform blocks:
// reading uniform values back from the uniform storage, the uniform-index
// commands (indices by name, their parameters and names), and the block
// commands (index by name, parameters, names and the binding point).
//
// Uniform indices number the user uniform rows, then the built-in rows (the
// rows synthesized for bindable structures have none), then the sampler
// rows; locations come from the program's location table.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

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
constexpr uint32_t kMaxElementWords = 16;  // mat4
constexpr uint32_t kFloatMatrixFirst = 12;  // mat2
constexpr uint32_t kFloatMatrixLast = 20;   // mat4x3

const char* nameOf(const char* name) { return name ? name : ""; }

// ---- uniform indices ----

// The index space of a program's uniforms, with the row counts held to
// what the arrays have.
struct UniformIndices {
  const ProgramBindingTables& t;
  uint32_t user;        // user rows: indices 0 .. user - 1
  uint32_t skipped;     // synthesized bindable-structure rows, which have no index
  uint32_t rows;        // uniform rows
  uint32_t uniformEnd;  // the first sampler index: rows - skipped
  uint32_t samplers;
  uint64_t limit;       // one past the last index

  explicit UniformIndices(const ProgramBindingTables& tables) : t(tables) {
    rows = t.uniforms ? t.uniformRowCount : 0;
    user = t.userRowCount < rows ? t.userRowCount : rows;
    const uint32_t locatable =
        t.locatableRowCount < user ? user : t.locatableRowCount > rows ? rows : t.locatableRowCount;
    skipped = locatable - user;
    uniformEnd = rows - skipped;
    samplers = t.samplers ? t.samplerRowCount : 0;
    limit = uint64_t(uniformEnd) + samplers;
  }
  // The uniform row an index below uniformEnd names.
  const ProgramUniformRow& uniform(uint32_t index) const {
    return t.uniforms[index < user ? index : index + skipped];
  }
  const ProgramSamplerRow& sampler(uint32_t index) const { return t.samplers[index - uniformEnd]; }
  bool isSynthesized(uint32_t row) const {
    return (row >= user && row < user + skipped) ||
           t.uniforms[row].dataType == kGLDataTypeBindableStructure;
  }
};

// Offset in bytes of a block member in its block: its start offset in the
// first stage that uses it. (A member the vertex stage does not use has no
// vertex offset, so the vertex stage alone would read 0 for it.)
GLint blockMemberOffset(const ProgramUniformRow& row) {
  for (int s = 0; s < 3; ++s)
    if (row.usedInStage[s]) return GLint(row.startInStage[s] * 4);
  return GLint(row.startInStage[0] * 4);
}

// The answer of glGetActiveUniformsiv for one index (already checked).
GLint uniformParameter(const UniformIndices& ix, uint32_t index, GLenum pname) {
  if (index >= ix.uniformEnd) {
    const ProgramSamplerRow& s = ix.sampler(index);
    switch (pname) {
      case GL_UNIFORM_TYPE: return GLint(__glDataTypeGLType(s.dataType));
      case GL_UNIFORM_SIZE: return GLint(s.elementCount);
      case GL_UNIFORM_NAME_LENGTH: return GLint(strlen(nameOf(s.name)) + 1);
      case GL_UNIFORM_IS_ROW_MAJOR: return 0;
      default: return -1;  // block index, offset and strides
    }
  }
  const ProgramUniformRow& u = ix.uniform(index);
  switch (pname) {
    case GL_UNIFORM_TYPE: return GLint(__glDataTypeGLType(u.dataType));
    case GL_UNIFORM_SIZE: return GLint(u.elementCount);
    case GL_UNIFORM_NAME_LENGTH: return GLint(strlen(nameOf(u.name)) + (u.arrayed ? 4 : 1));
    case GL_UNIFORM_BLOCK_INDEX: return u.blockIndex;
    case GL_UNIFORM_OFFSET: return u.blockIndex < 0 ? -1 : blockMemberOffset(u);
    case GL_UNIFORM_ARRAY_STRIDE: return GLint(u.arrayStride);
    case GL_UNIFORM_MATRIX_STRIDE: return GLint(u.matrixStride);
    default: return GLint(u.rowMajor);  // GL_UNIFORM_IS_ROW_MAJOR
  }
}

// ---- uniform values ----

enum class ValueForm { kFloat, kInt, kUnsigned };

// The matrices whose columns have fewer than four rows: their registers
// hold components the query does not return.
bool hasShortColumns(uint32_t dataType) {
  return dataType >= kFloatMatrixFirst && dataType <= kFloatMatrixLast &&
         __glDataTypeComponents(dataType) < 4 * __glDataTypeRegisters(dataType);
}

void writeWords(void* params, const uint32_t* words, uint32_t n) {
  if (n) std::memcpy(params, words, size_t(n) * sizeof(uint32_t));
}

// glGetUniformiv of a sampler location: the unit given to that element.
void getSamplerValue(const GLProgramObject* p, uint32_t location, GLint* params) {
  const ProgramBindingTables& t = p->bindingTables;
  const uint32_t s = p->locationTable[location];
  if (!t.samplers || s >= t.samplerRowCount) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  const ProgramSamplerRow& row = t.samplers[s];
  if (location < row.baseLocation || location - row.baseLocation >= row.elementCount) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  const uint32_t element = location - row.baseLocation;
  params[0] = row.elementValues ? GLint(row.elementValues[element]) : 0;
}

void getUniform(GLuint program, GLint location, void* params, ValueForm form) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (program == 0 || !params) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (form == ValueForm::kUnsigned && location == -1) return;
  if (location < 0) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  GLNameTable* names = gc->objects.shaderProgramNames;
  if (!names) return;
  GLNameTableGuard guard(names);
  GLProgramObject* p = __glLookupProgramOfCommand(gc, program);
  if (!p) return;
  const uint32_t loc = uint32_t(location);
  if (!p->linked || loc >= p->locationCount || !p->locationTable) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if (loc >= p->uniformLocationCount) {
    if (form == ValueForm::kInt)
      getSamplerValue(p, loc, static_cast<GLint*>(params));
    else
      __glSetError(GL_INVALID_OPERATION);
    return;
  }
  const ProgramBindingTables& t = p->bindingTables;
  const uint32_t r = p->locationTable[loc];
  if (!t.uniforms || r >= t.userRowCount || r >= t.uniformRowCount) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  const ProgramUniformRow& row = t.uniforms[r];
  if (loc < row.baseLocation || loc - row.baseLocation >= row.elementCount) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  const uint32_t element = loc - row.baseLocation;
  const uint32_t registers = __glDataTypeRegisters(row.dataType);
  const uint32_t components = __glDataTypeComponents(row.dataType);
  GLUniformHandle* handles[3];
  uint32_t* values[3];
  int32_t offsets[3];
  // A failed locate that could not make a buffer's system-memory copy has
  // recorded GL_OUT_OF_MEMORY, which this error does not replace.
  if (!__glUniformLocate(gc, p, handles, row, values, registers, element, 1, offsets)) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  int s = 0;
  while (s < 3 && !values[s]) ++s;
  if (s == 3) return;

  const bool shortColumns = hasShortColumns(row.dataType);
  const uint32_t rows = shortColumns ? components / registers : 0;
  // The words read stay inside the storage.
  const uint64_t extent = shortColumns ? uint64_t(registers - 1) * kRegisterBytes + rows * 4
                                       : uint64_t(components) * 4;
  const GLBufferObject* storage = handles[s] ? handles[s]->storage : nullptr;
  if (!storage || components > kMaxElementWords || offsets[s] < 0 ||
      uint64_t(offsets[s]) + extent > storage->size) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  const uint32_t* stored = values[s];
  uint32_t words[kMaxElementWords];
  if (__glIsBoolDataType(row.dataType)) {
    uint32_t one = 1;
    if (form == ValueForm::kFloat) {
      const float f = 1.0f;
      std::memcpy(&one, &f, sizeof one);
    }
    for (uint32_t k = 0; k < components; ++k) words[k] = stored[k] ? one : 0;
  } else if (shortColumns) {
    for (uint32_t c = 0; c < registers; ++c)
      for (uint32_t k = 0; k < rows; ++k) words[c * rows + k] = stored[4 * c + k];
  } else {
    // Stored words as they are: an int read as float gives its bit pattern.
    for (uint32_t k = 0; k < components; ++k) words[k] = stored[k];
  }
  writeWords(params, words, components);
}

// ---- uniform blocks ----

// The block a block command names, or null with GL_INVALID_VALUE.
ProgramBlockRow* blockOf(GLProgramObject* p, GLuint blockIndex) {
  const ProgramBindingTables& t = p->bindingTables;
  if (!t.blocks || blockIndex >= t.blockRowCount) {
    __glSetError(GL_INVALID_VALUE);
    return nullptr;
  }
  return &t.blocks[blockIndex];
}

GLuint getUniformBlockIndex(GLContext* gc, GLuint program, const GLchar* name) {
  if (__glRefuseInsideBeginEnd(gc)) return GL_INVALID_INDEX;
  if (program == 0 || !name) {
    __glSetError(GL_INVALID_VALUE);
    return GL_INVALID_INDEX;
  }
  GLNameTable* names = gc->objects.shaderProgramNames;
  if (!names) return GL_INVALID_INDEX;
  GLNameTableGuard guard(names);
  const GLProgramObject* p = __glLookupProgramOfCommand(gc, program);
  if (!p) return GL_INVALID_INDEX;
  const ProgramBindingTables& t = p->bindingTables;
  const uint32_t count = t.blocks ? t.blockRowCount : 0;
  for (uint32_t k = 0; k < count; ++k)
    if (std::strcmp(nameOf(t.blocks[k].name), name) == 0) return k;
  return GL_INVALID_INDEX;
}

}  // namespace

// ---- commands ----

void __glim_GetUniformfv(GLuint program, GLint location, GLfloat* params) {
  getUniform(program, location, params, ValueForm::kFloat);
}
void __glim_GetUniformiv(GLuint program, GLint location, GLint* params) {
  getUniform(program, location, params, ValueForm::kInt);
}
void __glim_GetUniformuiv(GLuint program, GLint location, GLuint* params) {
  getUniform(program, location, params, ValueForm::kUnsigned);
}

void __glim_GetUniformIndices(GLuint program, GLsizei count, const GLchar* const* names,
                              GLuint* indices) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (program == 0 || count <= 0 || !names || !indices) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTable* table = gc->objects.shaderProgramNames;
  if (!table) return;
  GLNameTableGuard guard(table);
  const GLProgramObject* p = __glLookupProgramOfCommand(gc, program);
  if (!p) return;
  const UniformIndices ix(p->bindingTables);
  for (GLsizei i = 0; i < count; ++i) {
    indices[i] = GL_INVALID_INDEX;
    const char* name = names[i];
    if (!name) continue;
    bool found = false;
    for (uint32_t r = 0; r < ix.rows && !found; ++r) {
      if (ix.isSynthesized(r) || std::strcmp(nameOf(ix.t.uniforms[r].name), name) != 0) continue;
      indices[i] = r < ix.user ? r : r - ix.skipped;
      found = true;
    }
    for (uint32_t j = 0; j < ix.samplers && !found; ++j) {
      if (std::strcmp(nameOf(ix.t.samplers[j].name), name) != 0) continue;
      indices[i] = ix.uniformEnd + j;
      found = true;
    }
  }
}

void __glim_GetActiveUniformsiv(GLuint program, GLsizei count, const GLuint* indices, GLenum pname,
                                GLint* params) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (program == 0 || count <= 0 || !indices || !params) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTable* table = gc->objects.shaderProgramNames;
  if (!table) return;
  GLNameTableGuard guard(table);
  const GLProgramObject* p = __glLookupProgramOfCommand(gc, program);
  if (!p) return;
  const UniformIndices ix(p->bindingTables);
  for (GLsizei k = 0; k < count; ++k) {
    if (indices[k] >= ix.limit) {
      __glSetError(GL_INVALID_VALUE);
      return;
    }
  }
  if (pname < GL_UNIFORM_TYPE || pname > GL_UNIFORM_IS_ROW_MAJOR) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  for (GLsizei k = 0; k < count; ++k) params[k] = uniformParameter(ix, indices[k], pname);
}

void __glim_GetActiveUniformName(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length,
                                 GLchar* name) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (bufSize <= 0 || !name || program == 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTable* table = gc->objects.shaderProgramNames;
  if (!table) return;
  GLNameTableGuard guard(table);
  const GLProgramObject* p = __glLookupProgramOfCommand(gc, program);
  if (!p) return;
  const UniformIndices ix(p->bindingTables);
  if (index >= ix.limit) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  const char* text;
  bool suffix = false;
  if (index < ix.uniformEnd) {
    const ProgramUniformRow& u = ix.uniform(index);
    text = nameOf(u.name);
    suffix = u.arrayed != 0;
  } else {
    text = nameOf(ix.sampler(index).name);
  }
  static constexpr char kSuffix[] = "[0]";
  const size_t room = size_t(bufSize) - 1;  // characters before the terminator
  const size_t len = strlen(text);
  size_t kept = len;    // characters of the name written
  size_t tail = 0;      // characters of the suffix written
  if (suffix) {
    // A name cut short keeps its suffix, itself cut when the buffer is
    // smaller than the suffix.
    tail = room < 3 ? room : 3;
    kept = room - tail < len ? room - tail : len;
  } else if (kept > room) {
    kept = room;
  }
  std::memcpy(name, text, kept);
  std::memcpy(name + kept, kSuffix, tail);
  name[kept + tail] = 0;
  if (length) *length = GLsizei(kept + tail);
}

GLuint __glim_GetUniformBlockIndex(GLuint program, const GLchar* name) {
  return getUniformBlockIndex(__glCurrentContext(), program, name);
}

// GL ES 1 has no uniform blocks: no block has an index there.
GLuint __glexec_GetUniformBlockIndex(GLuint program, const GLchar* name) {
  GLContext* gc = __glCurrentContext();
  if (!gc || gc->apiKind == kGLApiES1) return GL_INVALID_INDEX;
  return getUniformBlockIndex(gc, program, name);
}

void __glim_GetActiveUniformBlockiv(GLuint program, GLuint blockIndex, GLenum pname,
                                    GLint* params) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (program == 0 || !params) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTable* table = gc->objects.shaderProgramNames;
  if (!table) return;
  GLNameTableGuard guard(table);
  GLProgramObject* p = __glLookupProgramOfCommand(gc, program);
  if (!p) return;
  const ProgramBlockRow* b = blockOf(p, blockIndex);
  if (!b) return;
  switch (pname) {
    case GL_UNIFORM_BLOCK_BINDING: *params = GLint(b->binding); return;
    case GL_UNIFORM_BLOCK_DATA_SIZE: *params = GLint(b->size); return;
    case GL_UNIFORM_BLOCK_NAME_LENGTH: *params = GLint(strlen(nameOf(b->name)) + 1); return;
    case GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS: *params = GLint(b->memberCount); return;
    case GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES:
      if (b->members)
        for (uint32_t k = 0; k < b->memberCount; ++k) params[k] = b->members[k];
      return;
    case GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER:
      *params = b->usedInStage[kGLUniformVertex] ? 1 : 0;
      return;
    case GL_UNIFORM_BLOCK_REFERENCED_BY_GEOMETRY_SHADER:
      *params = b->usedInStage[kGLUniformGeometry] ? 1 : 0;
      return;
    case GL_UNIFORM_BLOCK_REFERENCED_BY_FRAGMENT_SHADER:
      *params = b->usedInStage[kGLUniformFragment] ? 1 : 0;
      return;
    default: __glSetError(GL_INVALID_ENUM); return;
  }
}

void __glim_GetActiveUniformBlockName(GLuint program, GLuint blockIndex, GLsizei bufSize,
                                      GLsizei* length, GLchar* name) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (bufSize <= 0 || !name || program == 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTable* table = gc->objects.shaderProgramNames;
  if (!table) return;
  GLNameTableGuard guard(table);
  GLProgramObject* p = __glLookupProgramOfCommand(gc, program);
  if (!p) return;
  const ProgramBlockRow* b = blockOf(p, blockIndex);
  if (!b) return;
  const char* text = nameOf(b->name);
  const size_t len = strlen(text);
  const size_t n = size_t(bufSize) <= len ? size_t(bufSize) : len + 1;
  std::memcpy(name, text, n - 1);
  name[n - 1] = 0;
  if (length) *length = GLsizei(n - 1);
}

void __glim_UniformBlockBinding(GLuint program, GLuint blockIndex, GLuint binding) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  const int32_t limit = gc->limits.maxUniformBufferBindings;
  if (program == 0 || limit <= 0 || binding >= uint32_t(limit)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTable* table = gc->objects.shaderProgramNames;
  if (!table) return;
  GLNameTableGuard guard(table);
  GLProgramObject* p = __glLookupProgramOfCommand(gc, program);
  if (!p) return;
  ProgramBlockRow* b = blockOf(p, blockIndex);
  if (!b) return;
  b->binding = binding;
  // The validation re-attaches the block's slots, also for an unchanged binding.
  __glMarkGroupDirty(gc, kGLDirtyProgram, kGLDirtyUniformBuffers);
}
