// The hand-written compile functions of later commands: point parameters
// with their value counts, queries on every target, uniform and program
// parameter arrays whose counts are checked before they size a node, draw
// buffers, buffer clears, integer texture parameters, and the commands that
// run at once or are never recorded.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "api_gen/dispatch_access.h"
#include "gl/command.h"
#include "gl/context.h"
#include "gl/error.h"
#include "gl/lists.h"
#include "gl_gen/list_tables.h"

// Turns GL commands issued while a display list is being compiled into nodes of that list. A
// recorded command first runs at once if the context's list mode is GL_COMPILE_AND_EXECUTE, and is
// then packed by a record helper: size the payload, take a node from __glListNewNode, write the
// fixed words, copy the caller's array, append the node. The array is copied because the caller
// may change it once the call returns. A null node ends the recording with nothing appended, and
// an error found while recording does not undo the immediate run. The value count found here for a
// point parameter sizes its node and is -1 for an unknown name.
int32_t __glPointParamCount(uint32_t pname) {
  switch (pname) {
    case GL_POINT_SIZE_MIN:
    case GL_POINT_SIZE_MAX:
    case GL_POINT_FADE_THRESHOLD_SIZE:
    case GL_POINT_SPRITE_COORD_ORIGIN: return 1;
    case GL_POINT_DISTANCE_ATTENUATION: return 3;
    default: return -1;
  }
}

namespace {

GLContext* current() { return __glCurrentContext(); }
// Under plain GL_COMPILE this is false, so the save functions that test it record without
// performing the command.
bool executing(const GLContext* gc) { return gc->list.listMode == GL_COMPILE_AND_EXECUTE; }

// A node for `head` bytes and `count` elements of `element` bytes: a
// negative count records a deferred GL_INVALID_VALUE, a payload too large
// for a node GL_OUT_OF_MEMORY; neither records the command.
uint8_t* countedNode(GLContext* gc, uint16_t opcode, uint32_t head, int32_t count, uint64_t element) {
  // The sign is tested before the multiplication because a converted negative count can wrap to a
  // small size: head 8, element 4 and count -1 would give 8 - 4 = 4 bytes and pass the limit
  // below.
  if (count < 0) {
    __glListErrorInvalidValue(gc);
    return nullptr;
  }
  // The sum is done in 64 bits so that a huge count cannot wrap past the limit: 67108864 matrices
  // of 64 bytes make 2^32, which is 0 in 32 bits. The size is narrowed only after the test.
  const uint64_t bytes = head + element * uint64_t(count);
  if (bytes > kGLListMaxArgBytes) {
    __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  return __glListNewNode(gc, opcode, uint32_t(bytes));
}

// A null source gives zeros instead of leaving the payload unset, since node arguments come from
// block memory that is not cleared. A zero length returns before either pointer is used.
void copyValues(uint8_t* dst, const void* src, size_t bytes) {
  if (!bytes) return;
  if (src) memcpy(dst, src, bytes);
  else memset(dst, 0, bytes);
}

// The payload is pname, the length of the values in bytes, then the values.
// GL_POINT_DISTANCE_ATTENUATION has three values, so its node takes 8 + 12 = 20 bytes and stores
// 12 as the length. The sizes assume a four-byte T, which holds for the float and integer callers.
template <typename T>
void recordPoint(GLContext* gc, uint16_t opcode, GLenum pname, const T* params) {
  const int32_t n = __glPointParamCount(pname);
  // An unknown pname must stop here, because -1 converted to unsigned would ruin the node size and
  // the copy length.
  if (n < 0) return __glListErrorInvalidEnum(gc);
  uint8_t* p = __glListNewNode(gc, opcode, 8 + 4 * uint32_t(n));
  if (!p) return;
  __glListWrite<uint32_t>(p, pname);
  __glListWrite<uint32_t>(p + 4, 4 * uint32_t(n));
  copyValues(p + 8, params, 4 * size_t(n));
  __glListAppendNode(gc, p);
}

// k is the number of four-byte components in one array element. Two elements of a three-component
// uniform take 8 + 12 * 2 = 32 bytes. A count of zero is still recorded, as a node of 8 bytes with
// no values.
template <typename T>
void recordUniform(GLContext* gc, uint16_t opcode, GLint location, GLsizei count, uint32_t k, const T* v) {
  uint8_t* p = countedNode(gc, opcode, 8, count, 4 * uint64_t(k));
  if (!p) return;
  __glListWrite<int32_t>(p, location);
  __glListWrite<int32_t>(p + 4, count);
  copyValues(p + 8, v, 4 * size_t(k) * size_t(count));
  __glListAppendNode(gc, p);
}

// cr is columns times rows, the floats in one matrix, so two 3x4 matrices take 12 + 48 * 2 = 108
// bytes. The matrices are stored in the order given, and transpose is kept beside them, widened to
// a full word, rather than applied here.
void recordMatrix(GLContext* gc, uint16_t opcode, GLint location, GLsizei count, GLboolean transpose, uint32_t cr,
                  const GLfloat* v) {
  uint8_t* p = countedNode(gc, opcode, 12, count, 4 * uint64_t(cr));
  if (!p) return;
  __glListWrite<int32_t>(p, location);
  __glListWrite<int32_t>(p + 4, count);
  __glListWrite<uint32_t>(p + 8, transpose);
  copyValues(p + 12, v, 4 * size_t(cr) * size_t(count));
  __glListAppendNode(gc, p);
}

// Each parameter is four floats, hence the element size of 16: three of them take 12 + 48 = 60
// bytes. The same factor must be used for the node size and the copy, or the copy would overrun
// the node.
void recordParameters(GLContext* gc, uint16_t opcode, GLenum target, GLuint index, GLsizei count, const GLfloat* v) {
  uint8_t* p = countedNode(gc, opcode, 12, count, 16);
  if (!p) return;
  __glListWrite<uint32_t>(p, target);
  __glListWrite<uint32_t>(p + 4, index);
  __glListWrite<int32_t>(p + 8, count);
  copyValues(p + 12, v, 16 * size_t(count));
  __glListAppendNode(gc, p);
}

// The node has a fixed size of 24 bytes, two words and room for four values, whatever the buffer
// is. The buffer name is not checked here; it only decides how many values are read from the
// caller.
template <typename T>
void recordClear(GLContext* gc, uint16_t opcode, GLenum buffer, GLint drawbuffer, const T* value) {
  uint8_t* p = __glListNewNode(gc, opcode, 24);
  if (!p) return;
  // A clear of one value fills 12 bytes, so the other 12 are zeroed first rather than left with
  // whatever the block held.
  memset(p, 0, 24);
  __glListWrite<uint32_t>(p, buffer);
  __glListWrite<int32_t>(p + 4, drawbuffer);
  // Four values for a colour buffer, one for any other.
  copyValues(p + 8, value, (buffer == GL_COLOR ? 4 : 1) * sizeof(T));
  __glListAppendNode(gc, p);
}

// Unlike recordPoint, this stores no length: the number of values follows from pname through
// __glTexParameterParamCount. Integer values are copied bit for bit, and the opcode alone tells
// signed from unsigned.
template <typename T>
void recordTexParameterI(GLContext* gc, uint16_t opcode, GLenum target, GLenum pname, const T* params) {
  const int32_t n = __glTexParameterParamCount(pname);
  if (n < 0) return __glListErrorInvalidEnum(gc);
  uint8_t* p = __glListNewNode(gc, opcode, 8 + 4 * uint32_t(n));
  if (!p) return;
  __glListWrite<uint32_t>(p, target);
  __glListWrite<uint32_t>(p + 4, pname);
  copyValues(p + 8, params, 4 * size_t(n));
  __glListAppendNode(gc, p);
}

// Records up to two words in a payload of the given size. A word that does not fit is skipped, so
// a node of 4 bytes keeps a and ignores b; both tests are needed to keep the writes inside the
// node.
void recordWords(GLContext* gc, uint16_t opcode, uint32_t a, uint32_t b, uint32_t bytes) {
  uint8_t* p = __glListNewNode(gc, opcode, bytes);
  if (!p) return;
  memset(p, 0, bytes);
  if (bytes >= 4) __glListWrite<uint32_t>(p, a);
  if (bytes >= 8) __glListWrite<uint32_t>(p + 4, b);
  __glListAppendNode(gc, p);
}

}  // namespace

// ---- point parameters ----

void __glsave_PointParameterfv(GLenum pname, const GLfloat* params) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::PointParameterfv(pname, params);
  recordPoint(gc, 178, pname, params);
}
void __glsave_PointParameteriv(GLenum pname, const GLint* params) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::PointParameteriv(pname, params);
  recordPoint(gc, 179, pname, params);
}
// The scalar forms take the vector path for a one-value pname; any other
// pname is a deferred error and is not performed.
void __glsave_PointParameterf(GLenum pname, GLfloat param) {
  // Passing the address of the parameter is enough for the recording, because recordPoint copies
  // the value before this function returns. The test for exactly one value matters: for
  // GL_POINT_DISTANCE_ATTENUATION the vector path would read three values from a single variable.
  if (__glPointParamCount(pname) == 1) return __glsave_PointParameterfv(pname, &param);
  __glListErrorInvalidEnum(current());
}
void __glsave_PointParameteri(GLenum pname, GLint param) {
  if (__glPointParamCount(pname) == 1) return __glsave_PointParameteriv(pname, &param);
  __glListErrorInvalidEnum(current());
}

// ---- queries ----

// Every target is recorded; the query command checks it when the list runs.
void __glsave_BeginQuery(GLenum target, GLuint id) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::BeginQuery(target, id);
  recordWords(gc, 183, target, id, 8);
}
void __glsave_EndQuery(GLenum target) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::EndQuery(target);
  recordWords(gc, 184, target, 0, 4);
}
void __glsave_BeginQueryNV(GLuint id) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::BeginQueryNV(id);
  // The NV form has no target, so GL_SAMPLES_PASSED is filled in and the opcode of BeginQuery is
  // shared. The node is the same as one recorded by BeginQuery with that target; only the
  // immediate call uses the NV entry.
  recordWords(gc, 183, GL_SAMPLES_PASSED, id, 8);
}
void __glsave_EndQueryNV() {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::EndQueryNV();
  recordWords(gc, 184, GL_SAMPLES_PASSED, 0, 4);
}
// A timestamp query has no opcode: it is taken at once.
void __glsave_QueryCounter(GLuint id, GLenum target) {
  GLContext* gc = current();
  // The call goes through the outsideBlock dispatch table without looking at the list mode, so it
  // also happens under GL_COMPILE.
  __glDispatchGet<kSlotQueryCounter>(&gc->outsideBlock)(id, target);
}
// The reset status is a query: it runs at once.
GLenum __glsave_GetGraphicsResetStatus() {
  GLContext* gc = current();
  // The caller needs the result now, which a recorded node could not give.
  return __glDispatchGet<kSlotGetGraphicsResetStatus>(&gc->outsideBlock)();
}

// ---- uniforms and program parameters ----

#define QM_UNIFORM_V(K, T, TYPE, OP)                                            \
  void __glsave_Uniform##K##T##v(GLint location, GLsizei count, const TYPE* v) { \
    GLContext* gc = current();                                                  \
    if (executing(gc)) gldesktop::Uniform##K##T##v(location, count, v);        \
    recordUniform(gc, OP, location, count, K, v);                               \
  }
// The first argument serves twice, as part of the function name and as the component count given
// to recordUniform, so the two cannot disagree. The opcodes of the unsigned forms do not follow on
// from the signed ones and must be given one by one.
QM_UNIFORM_V(1, f, GLfloat, 199)
QM_UNIFORM_V(2, f, GLfloat, 200)
QM_UNIFORM_V(3, f, GLfloat, 201)
QM_UNIFORM_V(4, f, GLfloat, 202)
QM_UNIFORM_V(1, i, GLint, 203)
QM_UNIFORM_V(2, i, GLint, 204)
QM_UNIFORM_V(3, i, GLint, 205)
QM_UNIFORM_V(4, i, GLint, 206)
QM_UNIFORM_V(1, ui, GLuint, 229)
QM_UNIFORM_V(2, ui, GLuint, 230)
QM_UNIFORM_V(3, ui, GLuint, 231)
QM_UNIFORM_V(4, ui, GLuint, 232)
#undef QM_UNIFORM_V

#define QM_UNIFORM_MATRIX(NAME, CR, OP)                                                          \
  void __glsave_UniformMatrix##NAME##fv(GLint location, GLsizei count, GLboolean transpose,       \
                                        const GLfloat* v) {                                       \
    GLContext* gc = current();                                                                    \
    if (executing(gc)) gldesktop::UniformMatrix##NAME##fv(location, count, transpose, v);        \
    recordMatrix(gc, OP, location, count, transpose, CR, v);                                      \
  }
QM_UNIFORM_MATRIX(2, 4, 207)
QM_UNIFORM_MATRIX(3, 9, 208)
QM_UNIFORM_MATRIX(4, 16, 209)
QM_UNIFORM_MATRIX(2x3, 6, 211)
QM_UNIFORM_MATRIX(2x4, 8, 212)
QM_UNIFORM_MATRIX(3x2, 6, 213)
QM_UNIFORM_MATRIX(3x4, 12, 214)
QM_UNIFORM_MATRIX(4x2, 8, 215)
QM_UNIFORM_MATRIX(4x3, 12, 216)
#undef QM_UNIFORM_MATRIX

void __glsave_ProgramEnvParameters4fvEXT(GLenum target, GLuint index, GLsizei count, const GLfloat* v) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::ProgramEnvParameters4fvEXT(target, index, count, v);
  // The env and local forms share one layout and differ only in the opcode, 261 here and 262 for
  // local parameters.
  recordParameters(gc, 261, target, index, count, v);
}
void __glsave_ProgramLocalParameters4fvEXT(GLenum target, GLuint index, GLsizei count, const GLfloat* v) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::ProgramLocalParameters4fvEXT(target, index, count, v);
  recordParameters(gc, 262, target, index, count, v);
}

// ---- buffers, clears, texture parameters ----

void __glsave_DrawBuffers(GLsizei n, const GLenum* bufs) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::DrawBuffers(n, bufs);
  // The payload is the count and then one word for each buffer, so two buffers take 4 + 8 = 12
  // bytes. A negative n has already reached the immediate call, but leaves no node.
  uint8_t* p = countedNode(gc, 186, 4, n, 4);
  if (!p) return;
  __glListWrite<int32_t>(p, n);
  copyValues(p + 4, bufs, 4 * size_t(n));
  __glListAppendNode(gc, p);
}

void __glsave_ClearBufferiv(GLenum buffer, GLint drawbuffer, const GLint* value) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::ClearBufferiv(buffer, drawbuffer, value);
  // The three clear forms store the raw bits of their values in the same layout, so the opcode is
  // the only record of the type: 235 signed, 236 unsigned, 237 float.
  recordClear(gc, 235, buffer, drawbuffer, value);
}
void __glsave_ClearBufferuiv(GLenum buffer, GLint drawbuffer, const GLuint* value) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::ClearBufferuiv(buffer, drawbuffer, value);
  recordClear(gc, 236, buffer, drawbuffer, value);
}
void __glsave_ClearBufferfv(GLenum buffer, GLint drawbuffer, const GLfloat* value) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::ClearBufferfv(buffer, drawbuffer, value);
  recordClear(gc, 237, buffer, drawbuffer, value);
}

void __glsave_TexParameterIiv(GLenum target, GLenum pname, const GLint* params) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::TexParameterIiv(target, pname, params);
  recordTexParameterI(gc, 233, target, pname, params);
}
void __glsave_TexParameterIuiv(GLenum target, GLenum pname, const GLuint* params) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::TexParameterIuiv(target, pname, params);
  recordTexParameterI(gc, 234, target, pname, params);
}

void __glsave_EndTransformFeedback() {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::EndTransformFeedback();
  // The command has no arguments, yet its node carries eight bytes, which recordWords sets to
  // zero.
  recordWords(gc, 221, 0, 0, 8);
}
void __glsave_EndConditionalRender() {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::EndConditionalRender();
  recordWords(gc, 224, 0, 0, 8);
}

// Never recorded: performed only in GL_COMPILE_AND_EXECUTE.
void __glsave_EGLImageTargetTexture2DOES(GLenum target, GLeglImageOES image) {
  GLContext* gc = current();
  // Under GL_COMPILE the call does nothing at all: no node, no immediate run and no error.
  if (executing(gc)) __glDispatchGet<kSlotEGLImageTargetTexture2DOES>(&gc->outsideBlock)(target, image);
}
