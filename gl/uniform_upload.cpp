// The uniform upload commands: glUniform{1,2,3,4}{f,i,ui}, their v forms and
// glUniformMatrix*fv write values into the current GLSL program's uniform
// storage of every stage that uses the uniform, skipping the write when the
// storage already holds the values; glUniform1i and glUniform1iv on a sampler
// location assign texture units to the sampler instead.
//
// Every member runs the same steps on a uniform row: the location decoded
// through the program's location table, the row checked against the member
// (components, data type, array, bindable buffer), the addresses located,
// booleans converted, the values compared, pending geometry flushed, the
// values written, their registers marked and the uniform state marked dirty.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <iterator>
#include <type_traits>

#include "gl/binding_tables.h"
#include "gl/command.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/program_tables.h"
#include "gl/uniform_storage.h"
#include "gl/uniform_types.h"
#include "gl_gen/entries.h"

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr uint32_t kRegisterBytes = 16;

// What a uniform row must be to take one member of the family, and what the
// member writes: components per element, the two data type codes it accepts,
// the registers one element takes, the columns and rows of a matrix (0 for
// the others), the error of a location past the uniform locations and
// whether the member also assigns sampler units.
struct Member {
  uint8_t components;
  uint8_t types[2];
  uint8_t registers;
  uint8_t columns, rows;
  uint16_t pastEnd;
  bool samplers;
};

enum MemberId : int {
  k1f, k2f, k3f, k4f, k1i, k2i, k3i, k4i, k1ui, k2ui, k3ui, k4ui,
  kMat2, kMat2x3, kMat2x4, kMat3, kMat3x2, kMat3x4, kMat4, kMat4x2, kMat4x3,
};

constexpr uint16_t kOp = GL_INVALID_OPERATION;
constexpr uint16_t kVal = GL_INVALID_VALUE;

constexpr Member kMembers[] = {
    {1, {4, 8}, 1, 0, 0, kOp, false},     // glUniform1f
    {2, {5, 9}, 1, 0, 0, kVal, false},    // glUniform2f
    {3, {6, 10}, 1, 0, 0, kVal, false},   // glUniform3f
    {4, {7, 11}, 1, 0, 0, kVal, false},   // glUniform4f
    {1, {0, 4}, 1, 0, 0, kVal, true},     // glUniform1i
    {2, {1, 5}, 1, 0, 0, kVal, false},    // glUniform2i
    {3, {2, 6}, 1, 0, 0, kVal, false},    // glUniform3i
    {4, {3, 7}, 1, 0, 0, kVal, false},    // glUniform4i
    {1, {21, 4}, 1, 0, 0, kVal, false},   // glUniform1ui
    {2, {22, 5}, 1, 0, 0, kVal, false},   // glUniform2ui
    {3, {23, 6}, 1, 0, 0, kVal, false},   // glUniform3ui
    {4, {24, 7}, 1, 0, 0, kVal, false},   // glUniform4ui
    {4, {12, 12}, 2, 2, 2, kVal, false},  // mat2
    {6, {15, 15}, 2, 2, 3, kOp, false},   // mat2x3
    {8, {16, 16}, 2, 2, 4, kVal, false},  // mat2x4
    {9, {13, 13}, 3, 3, 3, kVal, false},  // mat3
    {6, {17, 17}, 3, 3, 2, kVal, false},  // mat3x2
    {12, {18, 18}, 3, 3, 4, kVal, false}, // mat3x4
    {16, {14, 14}, 4, 4, 4, kVal, false}, // mat4
    {8, {19, 19}, 4, 4, 2, kVal, false},  // mat4x2
    {12, {20, 20}, 4, 4, 3, kVal, false}, // mat4x3
};
static_assert(std::size(kMembers) == kMat4x3 + 1);

enum class Form { Scalar, Vector, Matrix };

// Where the values of one upload go: per stage the handle, value pointer and
// byte offset (null, null and -1 for a stage that does not take them), the
// elements written and whether the row is a boolean one.
struct Target {
  GLUniformHandle* handles[3];
  uint32_t* values[3];
  int32_t offsets[3];
  uint32_t n;
  bool boolRow;
};

inline bool fail(GLContext* gc, uint32_t error) {
  __glSetErrorOn(gc, error);
  return false;
}

inline uint32_t* firstStage(const Target& t) {
  return t.values[0] ? t.values[0] : t.values[1] ? t.values[1] : t.values[2];
}

// The sampler path of glUniform1i and glUniform1iv: `count` units from `v`
// for the elements from the location's on (clamped to the array), each stored
// in the row's values and, for every stage that reads that element, in the
// program's sampler slot, marking what changed. A value past the last unit
// ends the command, keeping the values before it.
void uploadSamplers(GLContext* gc, GLProgramObject* p, uint32_t location, const GLint* v,
                    uint32_t count) {
  if (location >= p->locationCount || !p->locationTable) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return;
  }
  const ProgramBindingTables& tables = p->bindingTables;
  const uint32_t index = p->locationTable[location];
  if (!tables.samplers || index >= tables.samplerRowCount) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return;
  }
  ProgramSamplerRow& row = tables.samplers[index];
  const uint32_t element = location - row.baseLocation;
  if (element >= row.elementCount) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return;
  }
  if (count == 0) return;
  if (!v) {
    __glSetErrorOn(gc, GL_INVALID_VALUE);
    return;
  }
  const uint32_t left = row.elementCount - element;
  const uint32_t n = count < left ? count : left;
  GLShadingState& shading = gc->state.shading;
  for (uint32_t k = 0; k < n; ++k) {
    // Negative values are refused with the large ones.
    const uint32_t unit = uint32_t(v[k]);
    if (unit >= uint32_t(kGLTextureUnits)) {
      __glSetErrorOn(gc, GL_INVALID_VALUE);
      return;
    }
    const uint32_t e = element + k;
    if (row.elementValues) row.elementValues[e] = unit;
    if (!row.elements) continue;
    const ProgramSamplerElement& stages = row.elements[e];
    for (int s = 0; s < 3; ++s) {
      // A stage has 16 sampler slots; anything past them names no slot.
      if (!stages.usedInStage[s] || stages.registerInStage[s] >= 16) continue;
      const uint32_t slot = kGLSamplerSlotBase[s] + stages.registerInStage[s];
      if (p->samplerBindings[slot] == unit) continue;
      __glFlushHeldGeometry(gc);
      p->samplerBindings[slot] = unit;
      __glMarkGroupDirty(gc, kGLDirtyProgram, kGLDirtySamplerBindings);
      shading.pendingSamplerUnits |= uint64_t{1} << slot;
      ++p->samplerSerial;
      ++shading.lastSamplerSerial;
    }
  }
}

// The common steps up to the addresses of the values: false when the command
// has ended (with its error, or with nothing to do). `data` is the command's
// values (the arguments of a scalar form), which glUniform1i and glUniform1iv
// hand to the sampler path.
template <MemberId M, Form F>
bool locate(GLContext* gc, GLint location, GLsizei count, const void* data, Target& t) {
  constexpr Member m = kMembers[M];
  if (__glRefuseInsideBeginEnd(gc)) return false;
  // A negative count reads and writes nothing.
  if (F != Form::Scalar && count < 0) return fail(gc, GL_INVALID_VALUE);
  if (location == -1) return false;
  GLProgramObject* p = gc->state.shading.currentProgram;
  if (location < -1 || !p) return fail(gc, GL_INVALID_OPERATION);
  const uint32_t loc = uint32_t(location);
  if (loc >= p->uniformLocationCount || !p->locationTable) {
    if constexpr (m.samplers) {
      uploadSamplers(gc, p, loc, static_cast<const GLint*>(data), F == Form::Scalar ? 1 : uint32_t(count));
      return false;
    }
    return fail(gc, m.pastEnd);
  }
  const ProgramBindingTables& tables = p->bindingTables;
  const uint32_t index = p->locationTable[loc];
  // Synthesized rows of bindable structures take no values.
  if (!tables.uniforms || index >= tables.userRowCount || index >= tables.uniformRowCount)
    return fail(gc, GL_INVALID_OPERATION);
  const ProgramUniformRow& row = tables.uniforms[index];
  if (row.size != m.components || (row.dataType != m.types[0] && row.dataType != m.types[1]))
    return fail(gc, GL_INVALID_OPERATION);
  if (F == Form::Vector && count > 1 && !row.arrayed) return fail(gc, GL_INVALID_OPERATION);
  const uint32_t element = loc - row.baseLocation;
  if (element >= row.elementCount) return fail(gc, GL_INVALID_OPERATION);
  if (row.bindable && !__glCheckBindableUniform(p, row, index)) return fail(gc, GL_INVALID_OPERATION);
  // The elements from `element` to the end of the array, at most `count`.
  const uint32_t left = row.elementCount - element;
  t.n = F == Form::Scalar ? 1 : uint32_t(count) < left ? uint32_t(count) : left;
  if (F != Form::Scalar && t.n && !data) return fail(gc, GL_INVALID_VALUE);
  if (!__glUniformLocate(gc, p, t.handles, row, t.values, m.registers, element, t.n, t.offsets))
    return fail(gc, GL_INVALID_OPERATION);
  // The last register written takes the element's components (a matrix
  // column's rows); every word written lies inside its storage.
  if (t.n) {
    constexpr uint64_t lastWords = m.rows ? m.rows : m.components;
    const uint64_t span = kRegisterBytes * (uint64_t(t.n) * m.registers - 1) + 4 * lastWords;
    for (int s = 0; s < 3; ++s)
      if (t.values[s] && uint64_t(t.offsets[s]) + span > t.handles[s]->storage->size)
        return fail(gc, GL_INVALID_OPERATION);
  }
  t.boolRow = __glIsBoolDataType(row.dataType);
  return true;
}

// Marks the registers written and the uniform values dirty.
inline void finish(GLContext* gc, const Target& t, uint32_t registers) {
  __glUniformStore(t.handles, t.offsets, t.n * registers);
  __glMarkGroupDirty(gc, kGLDirtyProgram, kGLDirtyUniformValues);
}

inline uint32_t wordOf(float f) {
  uint32_t w;
  std::memcpy(&w, &f, sizeof w);
  return w;
}

// glUniform{1,2,3,4}{f,i,ui}: the arguments, converted for a boolean row
// (floats by comparison with 0.0, so -0.0 is false and NaN true; integers by
// their bits), go straight into every stage.
template <MemberId M, typename T, size_t N>
void uploadScalar(GLint location, const T (&v)[N]) {
  static_assert(N == kMembers[M].components);
  GLContext* gc = __glCurrentContext();
  Target t;
  if (!locate<M, Form::Scalar>(gc, location, 1, v, t)) return;
  uint32_t w[N];
  for (size_t k = 0; k < N; ++k) {
    if constexpr (std::is_floating_point_v<T>)
      w[k] = t.boolRow ? (v[k] != 0.0f ? kAllOnes : 0) : wordOf(v[k]);
    else
      w[k] = t.boolRow ? (v[k] ? kAllOnes : 0) : uint32_t(v[k]);
  }
  if (const uint32_t* first = firstStage(t)) {
    bool same = true;
    for (size_t k = 0; k < N; ++k) same &= first[k] == w[k];
    if (same) return;
  }
  __glFlushHeldGeometry(gc);
  for (uint32_t* p : t.values)
    if (p)
      for (size_t k = 0; k < N; ++k) p[k] = w[k];
  finish(gc, t, 1);
}

// Whether the storage at p already holds n elements of C words from source,
// one register per element, converted as the write would.
template <uint32_t C>
bool holds(const uint32_t* p, const uint32_t* source, uint32_t n, bool boolRow) {
  for (uint32_t e = 0; e < n; ++e, p += 4, source += C)
    for (uint32_t k = 0; k < C; ++k) {
      const uint32_t w = boolRow ? (source[k] ? kAllOnes : 0) : source[k];
      if (p[k] != w) return false;
    }
  return true;
}

// glUniform{1,2,3,4}{f,i,ui}v: count elements from the location's element
// on, clamped to the array; a boolean row takes each word's bits as its truth.
template <MemberId M>
void uploadVector(GLint location, GLsizei count, const void* data) {
  constexpr uint32_t C = kMembers[M].components;
  GLContext* gc = __glCurrentContext();
  Target t;
  if (!locate<M, Form::Vector>(gc, location, count, data, t)) return;
  const auto* source = static_cast<const uint32_t*>(data);
  if (const uint32_t* first = firstStage(t); first && holds<C>(first, source, t.n, t.boolRow)) return;
  __glFlushHeldGeometry(gc);
  if (t.boolRow)
    __glUniformConvertInt(t.values, source, C, t.n);
  else
    __glUniformCopy(t.values, source, C, t.n);
  finish(gc, t, 1);
}

// glUniformMatrix*fv: count matrices (no array check: a plain matrix takes
// the first), column by column or, transposed, row by row.
template <MemberId M>
void uploadMatrix(GLint location, GLsizei count, GLboolean transpose, const GLfloat* data) {
  constexpr Member m = kMembers[M];
  GLContext* gc = __glCurrentContext();
  Target t;
  if (!locate<M, Form::Matrix>(gc, location, count, data, t)) return;
  const bool rows = transpose != 0;
  if (__glUniformCompareMatrix(t.values, data, m.columns, m.rows, t.n, rows)) return;
  __glFlushHeldGeometry(gc);
  __glUniformCopyMatrix(t.values, data, m.columns, m.rows, t.n, rows);
  finish(gc, t, m.registers);
}

}  // namespace

void __glim_Uniform1f(GLint l, GLfloat x) { uploadScalar<k1f>(l, {x}); }
void __glim_Uniform2f(GLint l, GLfloat x, GLfloat y) { uploadScalar<k2f>(l, {x, y}); }
void __glim_Uniform3f(GLint l, GLfloat x, GLfloat y, GLfloat z) { uploadScalar<k3f>(l, {x, y, z}); }
void __glim_Uniform4f(GLint l, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
  uploadScalar<k4f>(l, {x, y, z, w});
}
void __glim_Uniform1i(GLint l, GLint x) { uploadScalar<k1i>(l, {x}); }
void __glim_Uniform2i(GLint l, GLint x, GLint y) { uploadScalar<k2i>(l, {x, y}); }
void __glim_Uniform3i(GLint l, GLint x, GLint y, GLint z) { uploadScalar<k3i>(l, {x, y, z}); }
void __glim_Uniform4i(GLint l, GLint x, GLint y, GLint z, GLint w) { uploadScalar<k4i>(l, {x, y, z, w}); }
void __glim_Uniform1ui(GLint l, GLuint x) { uploadScalar<k1ui>(l, {x}); }
void __glim_Uniform2ui(GLint l, GLuint x, GLuint y) { uploadScalar<k2ui>(l, {x, y}); }
void __glim_Uniform3ui(GLint l, GLuint x, GLuint y, GLuint z) { uploadScalar<k3ui>(l, {x, y, z}); }
void __glim_Uniform4ui(GLint l, GLuint x, GLuint y, GLuint z, GLuint w) {
  uploadScalar<k4ui>(l, {x, y, z, w});
}

void __glim_Uniform1fv(GLint l, GLsizei n, const GLfloat* v) { uploadVector<k1f>(l, n, v); }
void __glim_Uniform2fv(GLint l, GLsizei n, const GLfloat* v) { uploadVector<k2f>(l, n, v); }
void __glim_Uniform3fv(GLint l, GLsizei n, const GLfloat* v) { uploadVector<k3f>(l, n, v); }
void __glim_Uniform4fv(GLint l, GLsizei n, const GLfloat* v) { uploadVector<k4f>(l, n, v); }
void __glim_Uniform1iv(GLint l, GLsizei n, const GLint* v) { uploadVector<k1i>(l, n, v); }
void __glim_Uniform2iv(GLint l, GLsizei n, const GLint* v) { uploadVector<k2i>(l, n, v); }
void __glim_Uniform3iv(GLint l, GLsizei n, const GLint* v) { uploadVector<k3i>(l, n, v); }
void __glim_Uniform4iv(GLint l, GLsizei n, const GLint* v) { uploadVector<k4i>(l, n, v); }
void __glim_Uniform1uiv(GLint l, GLsizei n, const GLuint* v) { uploadVector<k1ui>(l, n, v); }
void __glim_Uniform2uiv(GLint l, GLsizei n, const GLuint* v) { uploadVector<k2ui>(l, n, v); }
void __glim_Uniform3uiv(GLint l, GLsizei n, const GLuint* v) { uploadVector<k3ui>(l, n, v); }
void __glim_Uniform4uiv(GLint l, GLsizei n, const GLuint* v) { uploadVector<k4ui>(l, n, v); }

void __glim_UniformMatrix2fv(GLint l, GLsizei n, GLboolean t, const GLfloat* v) { uploadMatrix<kMat2>(l, n, t, v); }
void __glim_UniformMatrix2x3fv(GLint l, GLsizei n, GLboolean t, const GLfloat* v) {
  uploadMatrix<kMat2x3>(l, n, t, v);
}
void __glim_UniformMatrix2x4fv(GLint l, GLsizei n, GLboolean t, const GLfloat* v) {
  uploadMatrix<kMat2x4>(l, n, t, v);
}
void __glim_UniformMatrix3fv(GLint l, GLsizei n, GLboolean t, const GLfloat* v) { uploadMatrix<kMat3>(l, n, t, v); }
void __glim_UniformMatrix3x2fv(GLint l, GLsizei n, GLboolean t, const GLfloat* v) {
  uploadMatrix<kMat3x2>(l, n, t, v);
}
void __glim_UniformMatrix3x4fv(GLint l, GLsizei n, GLboolean t, const GLfloat* v) {
  uploadMatrix<kMat3x4>(l, n, t, v);
}
void __glim_UniformMatrix4fv(GLint l, GLsizei n, GLboolean t, const GLfloat* v) { uploadMatrix<kMat4>(l, n, t, v); }
void __glim_UniformMatrix4x2fv(GLint l, GLsizei n, GLboolean t, const GLfloat* v) {
  uploadMatrix<kMat4x2>(l, n, t, v);
}
void __glim_UniformMatrix4x3fv(GLint l, GLsizei n, GLboolean t, const GLfloat* v) {
  uploadMatrix<kMat4x3>(l, n, t, v);
}
