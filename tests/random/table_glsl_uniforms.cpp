// Rows: the glUniform* and glUniformMatrix*fv uploads and the
// EXT_bindable_uniform commands.
//
// A vector or matrix form gets a buffer of exactly count elements; a count
// too large to hold gets no buffer at all (the command reads at most count
// elements, so GL must refuse it or read nothing).
#include "rows.h"

namespace qmrandom {
namespace {

// Mostly a small location (-1 names nothing), sometimes below -1 or huge.
GLint uniformLocation(Call& c) {
  // Of the 20 equally likely outcomes, 16 give a location from -1 to 12, two give -4 to -2 and two
  // give a value near the top of the range.
  const uint32_t k = c.r.below(20);
  if (k < 16) return c.small(-1, 12);
  if (k < 18) return c.small(-4, -2);
  // The offset is at most 15, and 0x7FFFFFF0 + 15 is 0x7FFFFFFF, so the sum still fits a GLint and
  // stays positive.
  return GLint(0x7FFFFFF0 + c.r.below(16));
}
GLsizei uniformCount(Call& c) { return c.count(6); }
// With 16 floats for a 4x4 matrix, the largest buffer is 64 * 16 = 1024 values.
constexpr GLsizei kMaxHeldCount = 64;

// components is the number of T values in one element, so a count of 3 for glUniform4fv gives 12
// values.
template <typename T>
Buf<T> uniformValues(Call& c, GLsizei count, size_t components) {
  // The sign is tested before the cast below; a negative count turned into size_t would ask for a
  // huge buffer.
  const bool held = count >= 0 && count <= kMaxHeldCount;
  Buf<T> b = c.in<T>(held ? size_t(count) * components : 0);
  // Three in 100 held counts also lose their pointer, so GL meets null together with a count it
  // would otherwise accept.
  if (!held || c.flag(3)) b.p = nullptr;
  return b;
}

template <typename T, size_t N>
void uniformVector(Call& c) {
  // Location and count are drawn into locals first, because the same count must be passed to GL
  // and size the buffer.
  const GLint location = uniformLocation(c);
  const GLsizei count = uniformCount(c);
  QMR_CALL(c, void(GLint, GLsizei, const T*), location, count, uniformValues<T>(c, count, N));
}

// N is the floats in one matrix, columns times rows: 2x3 and 3x2 both use 6.
template <size_t N>
void uniformMatrix(Call& c) {
  const GLint location = uniformLocation(c);
  const GLsizei count = uniformCount(c);
  // Mostly GL_FALSE or GL_TRUE, sometimes another nonzero byte.
  const GLboolean transpose = c.flag(90) ? GLboolean(c.r.below(2)) : GLboolean(c.small(2, 255));
  QMR_CALL(c, void(GLint, GLsizei, GLboolean, const GLfloat*), location, count, transpose,
           uniformValues<GLfloat>(c, count, N));
}

// The range matches glslName in the shader and program rows, so these calls can hit programs made
// there.
GLuint programName(Call& c) { return GLuint(c.small(0, 10)); }
GLuint bufferName(Call& c) { return c.flag(95) ? GLuint(c.small(0, 6)) : GLuint(c.r.next()); }

void uniformBuffer(Call& c) {
  QMR_CALL(c, void(GLuint, GLint, GLuint), programName(c), uniformLocation(c), bufferName(c));
}
// R is the query's own return type, GLint or GLintptr; widening to long long lets one format print
// both.
template <typename R>
void bindableQuery(Call& c) {
  c.note("-> %lld", static_cast<long long>(QMR_CALL(c, R(GLuint, GLint), programName(c), uniformLocation(c))));
}

// A constexpr pointer can be a template argument, which is how prefixed<> draws its first
// parameter from uniformLocation.
constexpr auto kLoc = &uniformLocation;

// The template arguments must match the named entry: value type and component count for vectors,
// float count for matrices.
const Row kRows[] = {
    {"glUniform1f", kD2, 2, prefixed<kLoc, GLint, GLfloat, 1>},
    {"glUniform2f", kD2, 1, prefixed<kLoc, GLint, GLfloat, 2>},
    {"glUniform3f", kD2, 1, prefixed<kLoc, GLint, GLfloat, 3>},
    {"glUniform4f", kD2, 2, prefixed<kLoc, GLint, GLfloat, 4>},
    {"glUniform1i", kD2, 2, prefixed<kLoc, GLint, GLint, 1>},
    {"glUniform2i", kD2, 1, prefixed<kLoc, GLint, GLint, 2>},
    {"glUniform3i", kD2, 1, prefixed<kLoc, GLint, GLint, 3>},
    {"glUniform4i", kD2, 1, prefixed<kLoc, GLint, GLint, 4>},
    {"glUniform1ui", kD2, 1, prefixed<kLoc, GLint, GLuint, 1>},
    {"glUniform2ui", kD2, 1, prefixed<kLoc, GLint, GLuint, 2>},
    {"glUniform3ui", kD2, 1, prefixed<kLoc, GLint, GLuint, 3>},
    {"glUniform4ui", kD2, 1, prefixed<kLoc, GLint, GLuint, 4>},
    {"glUniform1fv", kD2, 1, uniformVector<GLfloat, 1>},
    {"glUniform2fv", kD2, 1, uniformVector<GLfloat, 2>},
    {"glUniform3fv", kD2, 1, uniformVector<GLfloat, 3>},
    {"glUniform4fv", kD2, 2, uniformVector<GLfloat, 4>},
    {"glUniform1iv", kD2, 2, uniformVector<GLint, 1>},
    {"glUniform2iv", kD2, 1, uniformVector<GLint, 2>},
    {"glUniform3iv", kD2, 1, uniformVector<GLint, 3>},
    {"glUniform4iv", kD2, 1, uniformVector<GLint, 4>},
    {"glUniform1uiv", kD2, 1, uniformVector<GLuint, 1>},
    {"glUniform2uiv", kD2, 1, uniformVector<GLuint, 2>},
    {"glUniform3uiv", kD2, 1, uniformVector<GLuint, 3>},
    {"glUniform4uiv", kD2, 1, uniformVector<GLuint, 4>},
    {"glUniformMatrix2fv", kD2, 1, uniformMatrix<4>},
    {"glUniformMatrix2x3fv", kD2, 1, uniformMatrix<6>},
    {"glUniformMatrix2x4fv", kD2, 1, uniformMatrix<8>},
    {"glUniformMatrix3fv", kD2, 1, uniformMatrix<9>},
    {"glUniformMatrix3x2fv", kD2, 1, uniformMatrix<6>},
    {"glUniformMatrix3x4fv", kD2, 1, uniformMatrix<12>},
    {"glUniformMatrix4fv", kD2, 2, uniformMatrix<16>},
    {"glUniformMatrix4x2fv", kD2, 1, uniformMatrix<8>},
    {"glUniformMatrix4x3fv", kD2, 1, uniformMatrix<12>},
    {"glUniformBufferEXT", kDesk, 1, uniformBuffer},
    {"glGetUniformBufferSizeEXT", kDesk, 1, bindableQuery<GLint>},
    {"glGetUniformOffsetEXT", kDesk, 1, bindableQuery<GLintptr>},
};

}  // namespace

// kRows has static storage, so the returned view stays valid for the whole run.
std::span<const Row> glslUniformRows() { return kRows; }

}  // namespace qmrandom
