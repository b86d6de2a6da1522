// Rows: the uniform queries, uniform blocks and bindable uniforms.
#include "rows.h"

namespace qmrandom {

namespace {

GLuint programName(Call& c) { return GLuint(c.small(0, 10)); }
// The usual range includes -1, which GL gives for a name it does not find, and -2 below it; the
// rest are arbitrary values.
GLint location(Call& c) { return c.flag(90) ? c.small(-2, 24) : GLint(c.val<int32_t>()); }
// The rarer branch gives 0, -1 or -2, so callers must not size a buffer from the result unchecked.
GLsizei bufferSize(Call& c) { return c.flag(10) ? -c.small(0, 2) : c.small(1, 24); }
template <typename T>
Buf<T> orNull(Call& c, Buf<T> b, uint32_t percent) {
  // Only the pointer of this copy is cleared. A caller that fills the buffer has to do so before
  // passing it here.
  if (c.flag(percent)) b.p = nullptr;
  return b;
}
const char* uniformName(Call& c) {
  // The bound of the draw below is the length of this list, 8, and must change with it. The last
  // entry is null, which every caller has to expect.
  static const char* const kNames[] = {"u", "a", "a[0]", "gl_ModelViewMatrix", "s", "Block", "", nullptr};
  return kNames[c.r.below(8)];
}
En uniformPname(Call& c) {
  return c.e({GL_UNIFORM_TYPE, GL_UNIFORM_SIZE, GL_UNIFORM_NAME_LENGTH, GL_UNIFORM_BLOCK_INDEX,
              GL_UNIFORM_OFFSET, GL_UNIFORM_ARRAY_STRIDE, GL_UNIFORM_MATRIX_STRIDE,
              GL_UNIFORM_IS_ROW_MAJOR});
}
En blockPname(Call& c) {
  return c.e({GL_UNIFORM_BLOCK_BINDING, GL_UNIFORM_BLOCK_DATA_SIZE, GL_UNIFORM_BLOCK_NAME_LENGTH,
              GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES,
              GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER,
              GL_UNIFORM_BLOCK_REFERENCED_BY_GEOMETRY_SHADER,
              GL_UNIFORM_BLOCK_REFERENCED_BY_FRAGMENT_SHADER});
}

// The value queries write at most one mat4.
template <typename T>
void getUniform(Call& c) {
  // Sixteen values hold a 4 by 4 matrix, so the buffer fits whichever uniform the location turns
  // out to name.
  QMR_CALL(c, void(GLuint, GLint, T*), programName(c), location(c), orNull(c, c.out<T>(16), 5));
}

void uniformIndices(Call& c) {
  const GLsizei n = c.flag(10) ? -c.small(0, 1) : c.small(1, 4);
  // The call gets n as drawn, while the arrays hold at least one element: n = 3 gives 3, n = 0 or
  // -1 gives 1.
  const size_t size = n > 0 ? size_t(n) : 1;
  Buf<const char*> names = c.out<const char*>(size);
  // The array points straight at the static strings, and an element may be null even when the
  // array is not.
  for (size_t i = 0; i < size; ++i) names.p[i] = uniformName(c);
  QMR_CALL(c, void(GLuint, GLsizei, const GLchar* const*, GLuint*), programName(c), n,
           orNull(c, names, 5), orNull(c, c.out<GLuint>(size), 5));
}

void activeUniforms(Call& c) {
  const GLsizei n = c.flag(10) ? -c.small(0, 1) : c.small(1, 4);
  const size_t size = n > 0 ? size_t(n) : 1;
  Buf<GLuint> indices = c.out<GLuint>(size);
  // Filled while the pointer is still set, since orNull may clear it in the call below.
  for (size_t i = 0; i < size; ++i) indices.p[i] = c.index(6);
  QMR_CALL(c, void(GLuint, GLsizei, const GLuint*, GLenum, GLint*), programName(c), n,
           orNull(c, indices, 5), uniformPname(c), orNull(c, c.out<GLint>(size), 5));
}

// glGetActiveUniformName and glGetActiveUniformBlockName.
void nameQuery(Call& c) {
  const GLsizei size = bufferSize(c);
  // The length pointer is null more often than the name because GL lets a caller leave it out. A
  // size of -2 is passed on as it is, with one character behind it.
  QMR_CALL(c, void(GLuint, GLuint, GLsizei, GLsizei*, GLchar*), programName(c), c.index(6), size,
           orNull(c, c.out<GLsizei>(1), 20), orNull(c, c.out<GLchar>(size > 0 ? size_t(size) : 1), 5));
}

// A name in a buffer of exactly its size, or null.
Buf<GLchar> nameText(Call& c) {
  const char* n = uniformName(c);
  // Returned before strlen, which must not be given null.
  if (!n) return Buf<GLchar>{nullptr, 0};
  // The terminator is counted, so "Block" takes 6 bytes and the empty name 1.
  const size_t bytes = strlen(n) + 1;
  Buf<GLchar> b = c.out<GLchar>(bytes);
  memcpy(b.p, n, bytes);
  return b;
}

void blockIndex(Call& c) {
  c.note("-> %u", QMR_CALL(c, GLuint(GLuint, const GLchar*), programName(c), nameText(c)));
}

// A block's active uniform indices: programs of the sequence have few.
void blockParameter(Call& c) {
  // GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES writes one value for each active uniform of the block,
  // the other names a single one. The 64 entries are thus the limit for blocks in the shaders
  // these rows run on.
  QMR_CALL(c, void(GLuint, GLuint, GLenum, GLint*), programName(c), c.index(4), blockPname(c),
           orNull(c, c.out<GLint>(64), 5));
}

void blockBinding(Call& c) {
  QMR_CALL(c, void(GLuint, GLuint, GLuint), programName(c), c.index(4), c.index(36));
}

// Both name queries share nameQuery, as a uniform index and a block index are passed in the same
// place.
const Row kRows[] = {
    {"glGetUniformfv", kD2, 2, getUniform<GLfloat>},
    {"glGetUniformiv", kD2, 2, getUniform<GLint>},
    {"glGetUniformuiv", kD2, 1, getUniform<GLuint>},
    {"glGetUniformIndices", kD2, 1, uniformIndices},
    {"glGetActiveUniformsiv", kD2, 1, activeUniforms},
    {"glGetActiveUniformName", kDesk, 1, nameQuery},
    {"glGetUniformBlockIndex", kD2, 1, blockIndex},
    {"glGetActiveUniformBlockiv", kD2, 1, blockParameter},
    {"glGetActiveUniformBlockName", kD2, 1, nameQuery},
    {"glUniformBlockBinding", kD2, 1, blockBinding},
};

}  // namespace

std::span<const Row> glslQueryRows() { return kRows; }

}  // namespace qmrandom
