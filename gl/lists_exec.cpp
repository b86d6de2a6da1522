// The execute functions whose payload carries its own length or departs from
// the command's argument order: the pname families (their length comes from
// the same value counts the compile functions use), the arrays, the
// reordered double commands, the later vector commands with counts, and the
// client images and evaluator maps.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "api_gen/dispatch_access.h"
#include "gl/command.h"
#include "gl/context.h"
#include "gl/evaluators.h"
#include "gl/lists.h"
#include "gl_gen/list_tables.h"
#include "pixel/client_copy.h"

namespace {

// n of a pname payload: a pname without a count is never recorded, so -1
// reads as no values.
uint32_t values(int32_t n) { return n > 0 ? uint32_t(n) : 0u; }

// Hands the payload on in place, without a copy, so the pointer lives only as long as the list
// body. It serves the 2-byte and 4-byte element types; doubles go through memcpy or __glListRead
// instead.
template <typename T>
const T* at(const uint8_t* p) {
  return reinterpret_cast<const T*>(p);
}

// {head, pname, n values of 4 bytes}: Fn(head, pname, values).
template <auto Fn, typename T, int32_t (*Count)(uint32_t)>
const uint8_t* pnamePair(const uint8_t* p) {
  // The pname is the second word here, after the light, face or target. It is read first because
  // it also decides the length of the payload.
  const uint32_t pname = __glListRead<uint32_t>(p + 4);
  Fn(__glListRead<uint32_t>(p), pname, at<T>(p + 8));
  // The returned address is where the next command's function pointer sits. No length is stored,
  // so Count must give the number the recorder used, or the list goes on from a wrong address.
  // With a count of 4 the step is 8 + 16 = 24 bytes.
  return p + 8 + 4 * values(Count(pname));
}

// {pname, n values}: Fn(pname, values).
template <auto Fn, typename T, int32_t (*Count)(uint32_t)>
const uint8_t* pnameOnly(const uint8_t* p) {
  const uint32_t pname = __glListRead<uint32_t>(p);
  Fn(pname, at<T>(p + 4));
  // A count of zero or less adds nothing, so the step is then just the 4 bytes of the pname.
  return p + 4 + 4 * values(Count(pname));
}

// {location, count, count * K values}.
template <auto Fn, typename T, uint32_t K>
const uint8_t* uniformVector(const uint8_t* p) {
  // The count goes to the command as recorded, even when negative, so the command judges it; only
  // the step below treats a negative count as zero.
  const int32_t count = __glListRead<int32_t>(p + 4);
  Fn(__glListRead<int32_t>(p), count, at<T>(p + 8));
  // K is the number of components per element. Uniform3fv with a count of 2 steps 8 + 4 * 3 * 2 =
  // 32 bytes.
  return p + 8 + 4 * size_t(K) * values(count);
}

// {location, count, transpose byte, 3 bytes, count * CR floats}.
template <auto Fn, uint32_t CR>
const uint8_t* uniformMatrix(const uint8_t* p) {
  // Only the first byte of the third word is the transpose flag. The three bytes after it keep the
  // floats on a 4-byte boundary, at offset 12.
  const int32_t count = __glListRead<int32_t>(p + 4);
  Fn(__glListRead<int32_t>(p), count, p[8], at<GLfloat>(p + 12));
  // CR is columns times rows, so the 2x3 and 3x2 forms both take 6 floats per matrix.
  // UniformMatrix3fv with a count of 2 steps 12 + 4 * 9 * 2 = 84 bytes.
  return p + 12 + 4 * size_t(CR) * values(count);
}

// {buffer, drawbuffer, 4 values}.
template <auto Fn, typename T>
const uint8_t* clearBuffer(const uint8_t* p) {
  // Four values are stored whatever the buffer, though a depth or stencil clear uses one. That
  // keeps the step fixed at 4 + 4 + 16 = 24 bytes.
  Fn(__glListRead<uint32_t>(p), __glListRead<int32_t>(p + 4), at<T>(p + 8));
  return p + 24;
}

// {target, index, count, count * 4 floats}.
template <auto Fn>
const uint8_t* programParameters(const uint8_t* p) {
  const int32_t count = __glListRead<int32_t>(p + 8);
  Fn(__glListRead<uint32_t>(p), __glListRead<uint32_t>(p + 4), count, at<GLfloat>(p + 12));
  // Each parameter is a vector of four floats, 16 bytes. A count of 3 steps 12 + 48 = 60 bytes.
  return p + 12 + 16 * size_t(values(count));
}

// {pname, L, L bytes of values}.
template <auto Fn, typename T>
const uint8_t* pointParameter(const uint8_t* p) {
  // The length is a byte count kept in the payload, so no count function is needed. It is added as
  // it stands, so it has to include any padding the recorder put behind the values.
  const uint32_t bytes = __glListRead<uint32_t>(p + 4);
  Fn(__glListRead<uint32_t>(p), at<T>(p + 8));
  return p + 8 + bytes;
}

}  // namespace

// Fog and light model commands have no target, so their payload starts with the pname and they use
// pnameOnly. The families with a light, face or target in front use pnamePair.
const uint8_t* __glListExec_Fogfv(const uint8_t* p) {
  return pnameOnly<gldesktop::Fogfv, GLfloat, __glFogParamCount>(p);
}
const uint8_t* __glListExec_Fogiv(const uint8_t* p) {
  return pnameOnly<gldesktop::Fogiv, GLint, __glFogParamCount>(p);
}
const uint8_t* __glListExec_Lightfv(const uint8_t* p) {
  return pnamePair<gldesktop::Lightfv, GLfloat, __glLightParamCount>(p);
}
const uint8_t* __glListExec_Lightiv(const uint8_t* p) {
  return pnamePair<gldesktop::Lightiv, GLint, __glLightParamCount>(p);
}
const uint8_t* __glListExec_LightModelfv(const uint8_t* p) {
  return pnameOnly<gldesktop::LightModelfv, GLfloat, __glLightModelParamCount>(p);
}
const uint8_t* __glListExec_LightModeliv(const uint8_t* p) {
  return pnameOnly<gldesktop::LightModeliv, GLint, __glLightModelParamCount>(p);
}
const uint8_t* __glListExec_Materialfv(const uint8_t* p) {
  return pnamePair<gldesktop::Materialfv, GLfloat, __glMaterialParamCount>(p);
}
const uint8_t* __glListExec_Materialiv(const uint8_t* p) {
  return pnamePair<gldesktop::Materialiv, GLint, __glMaterialParamCount>(p);
}
// The four TexParameter forms share one count function, as the number of values depends on the
// pname and not on the value type.
const uint8_t* __glListExec_TexParameterfv(const uint8_t* p) {
  return pnamePair<gldesktop::TexParameterfv, GLfloat, __glTexParameterParamCount>(p);
}
const uint8_t* __glListExec_TexParameteriv(const uint8_t* p) {
  return pnamePair<gldesktop::TexParameteriv, GLint, __glTexParameterParamCount>(p);
}
const uint8_t* __glListExec_TexParameterIiv(const uint8_t* p) {
  return pnamePair<gldesktop::TexParameterIiv, GLint, __glTexParameterParamCount>(p);
}
const uint8_t* __glListExec_TexParameterIuiv(const uint8_t* p) {
  return pnamePair<gldesktop::TexParameterIuiv, GLuint, __glTexParameterParamCount>(p);
}
const uint8_t* __glListExec_TexEnvfv(const uint8_t* p) {
  return pnamePair<gldesktop::TexEnvfv, GLfloat, __glTexEnvParamCount>(p);
}
const uint8_t* __glListExec_TexEnviv(const uint8_t* p) {
  return pnamePair<gldesktop::TexEnviv, GLint, __glTexEnvParamCount>(p);
}
const uint8_t* __glListExec_TexGenfv(const uint8_t* p) {
  return pnamePair<gldesktop::TexGenfv, GLfloat, __glTexGenParamCount>(p);
}
const uint8_t* __glListExec_TexGeniv(const uint8_t* p) {
  return pnamePair<gldesktop::TexGeniv, GLint, __glTexGenParamCount>(p);
}
const uint8_t* __glListExec_ColorTableParameterfv(const uint8_t* p) {
  return pnamePair<gldesktop::ColorTableParameterfv, GLfloat, __glColorTableParamCount>(p);
}
const uint8_t* __glListExec_ColorTableParameteriv(const uint8_t* p) {
  return pnamePair<gldesktop::ColorTableParameteriv, GLint, __glColorTableParamCount>(p);
}
const uint8_t* __glListExec_ConvolutionParameterfv(const uint8_t* p) {
  return pnamePair<gldesktop::ConvolutionParameterfv, GLfloat, __glConvolutionParamCount>(p);
}
const uint8_t* __glListExec_ConvolutionParameteriv(const uint8_t* p) {
  return pnamePair<gldesktop::ConvolutionParameteriv, GLint, __glConvolutionParamCount>(p);
}

// The one pname command here with 8-byte values, so it can't use pnamePair, whose step assumes 4
// bytes per value.
const uint8_t* __glListExec_TexGendv(const uint8_t* p) {
  const uint32_t pname = __glListRead<uint32_t>(p + 4);
  const uint32_t n = values(__glTexGenParamCount(pname));
  // Zeroed so that all four elements are defined even when the pname has a single value. With n =
  // 1, 8 bytes are copied and the step is 16.
  GLdouble v[4] = {};
  // The copy stops at the four elements of v, while the step below uses the full n so that it
  // still matches the payload.
  memcpy(v, p + 8, 8 * (n < 4 ? n : 4));
  gldesktop::TexGendv(__glListRead<uint32_t>(p), pname, v);
  return p + 8 + 8 * n;
}

// The equation comes before the plane, the reverse of the call's order, which puts the doubles at
// the start of the payload. The plane ends at byte 36; the last 4 bytes are skipped unread.
const uint8_t* __glListExec_ClipPlane(const uint8_t* p) {
  GLdouble eq[4];
  memcpy(eq, p, sizeof eq);
  gldesktop::ClipPlane(__glListRead<uint32_t>(p + 32), eq);
  return p + 40;
}

// Both doubles come first and the integer un follows at byte 16. 20 bytes are used and the step is
// 24.
const uint8_t* __glListExec_MapGrid1d(const uint8_t* p) {
  gldesktop::MapGrid1d(__glListRead<int32_t>(p + 16), __glListRead<double>(p), __glListRead<double>(p + 8));
  return p + 24;
}

// The four doubles u1, u2, v1, v2 fill the first 32 bytes; the two integers un and vn follow at 32
// and 36. The call puts them back into the order GL expects.
const uint8_t* __glListExec_MapGrid2d(const uint8_t* p) {
  gldesktop::MapGrid2d(__glListRead<int32_t>(p + 32), __glListRead<double>(p), __glListRead<double>(p + 8),
                       __glListRead<int32_t>(p + 36), __glListRead<double>(p + 16),
                       __glListRead<double>(p + 24));
  return p + 40;
}

// The map size goes on as recorded, and a negative one counts as no values in the step. The
// unsigned int form below has the same layout.
const uint8_t* __glListExec_PixelMapfv(const uint8_t* p) {
  const int32_t size = __glListRead<int32_t>(p + 4);
  gldesktop::PixelMapfv(__glListRead<uint32_t>(p), size, at<GLfloat>(p + 8));
  return p + 8 + 4 * size_t(values(size));
}
const uint8_t* __glListExec_PixelMapuiv(const uint8_t* p) {
  const int32_t size = __glListRead<int32_t>(p + 4);
  gldesktop::PixelMapuiv(__glListRead<uint32_t>(p), size, at<GLuint>(p + 8));
  return p + 8 + 4 * size_t(values(size));
}
const uint8_t* __glListExec_PixelMapusv(const uint8_t* p) {
  const int32_t size = __glListRead<int32_t>(p + 4);
  gldesktop::PixelMapusv(__glListRead<uint32_t>(p), size, at<GLushort>(p + 8));
  // Two-byte values can end in the middle of a word, so their length is rounded up to 4. A size of
  // 5 gives 10 bytes, rounded to 12, and a step of 20.
  return p + 8 + (2 * size_t(values(size)) + 3) / 4 * 4;
}

// Two arrays of n elements lie one behind the other, the texture names first and then the
// priorities. With n = 3 the names start at byte 4, the priorities at 16 and the next command at
// 28.
const uint8_t* __glListExec_PrioritizeTextures(const uint8_t* p) {
  const int32_t n = __glListRead<int32_t>(p);
  // A negative n becomes zero here, so the address of the second array can't move backwards; the
  // command itself still gets n as recorded.
  const size_t count = values(n);
  gldesktop::PrioritizeTextures(n, at<GLuint>(p + 4), at<GLfloat>(p + 4 + 4 * count));
  return p + 4 + 8 * count;
}

// ---- later commands ----

const uint8_t* __glListExec_PointParameterfv(const uint8_t* p) {
  return pointParameter<gldesktop::PointParameterfv, GLfloat>(p);
}
const uint8_t* __glListExec_PointParameteriv(const uint8_t* p) {
  return pointParameter<gldesktop::PointParameteriv, GLint>(p);
}

// The buffer list is passed in place; a zero or negative n steps over the count word alone.
const uint8_t* __glListExec_DrawBuffers(const uint8_t* p) {
  const int32_t n = __glListRead<int32_t>(p);
  gldesktop::DrawBuffers(n, at<GLenum>(p + 4));
  return p + 4 + 4 * size_t(values(n));
}

// k has to equal the component count in the command's name, since the step over the payload is
// computed from it.
#define QM_LIST_UNIFORM(name, T, k)                                     \
  const uint8_t* __glListExec_##name(const uint8_t* p) {                \
    return uniformVector<gldesktop::name, T, k>(p);                     \
  }
QM_LIST_UNIFORM(Uniform1fv, GLfloat, 1)
QM_LIST_UNIFORM(Uniform2fv, GLfloat, 2)
QM_LIST_UNIFORM(Uniform3fv, GLfloat, 3)
QM_LIST_UNIFORM(Uniform4fv, GLfloat, 4)
QM_LIST_UNIFORM(Uniform1iv, GLint, 1)
QM_LIST_UNIFORM(Uniform2iv, GLint, 2)
QM_LIST_UNIFORM(Uniform3iv, GLint, 3)
QM_LIST_UNIFORM(Uniform4iv, GLint, 4)
QM_LIST_UNIFORM(Uniform1uiv, GLuint, 1)
QM_LIST_UNIFORM(Uniform2uiv, GLuint, 2)
QM_LIST_UNIFORM(Uniform3uiv, GLuint, 3)
QM_LIST_UNIFORM(Uniform4uiv, GLuint, 4)
#undef QM_LIST_UNIFORM

#define QM_LIST_MATRIX(name, cr)                                          \
  const uint8_t* __glListExec_##name(const uint8_t* p) {                  \
    return uniformMatrix<gldesktop::name, cr>(p);                         \
  }
QM_LIST_MATRIX(UniformMatrix2fv, 4)
QM_LIST_MATRIX(UniformMatrix3fv, 9)
QM_LIST_MATRIX(UniformMatrix4fv, 16)
QM_LIST_MATRIX(UniformMatrix2x3fv, 6)
QM_LIST_MATRIX(UniformMatrix2x4fv, 8)
QM_LIST_MATRIX(UniformMatrix3x2fv, 6)
QM_LIST_MATRIX(UniformMatrix3x4fv, 12)
QM_LIST_MATRIX(UniformMatrix4x2fv, 8)
QM_LIST_MATRIX(UniformMatrix4x3fv, 12)
#undef QM_LIST_MATRIX

const uint8_t* __glListExec_ClearBufferiv(const uint8_t* p) {
  return clearBuffer<gldesktop::ClearBufferiv, GLint>(p);
}
const uint8_t* __glListExec_ClearBufferuiv(const uint8_t* p) {
  return clearBuffer<gldesktop::ClearBufferuiv, GLuint>(p);
}
const uint8_t* __glListExec_ClearBufferfv(const uint8_t* p) {
  return clearBuffer<gldesktop::ClearBufferfv, GLfloat>(p);
}

const uint8_t* __glListExec_ProgramEnvParameters4fvEXT(const uint8_t* p) {
  return programParameters<gldesktop::ProgramEnvParameters4fvEXT>(p);
}
const uint8_t* __glListExec_ProgramLocalParameters4fvEXT(const uint8_t* p) {
  return programParameters<gldesktop::ProgramLocalParameters4fvEXT>(p);
}

// The command takes no arguments, yet its payload is 8 bytes long and must be stepped over. The
// step follows the recorded size, not the parameter list: EndQueryNV below steps only 4.
const uint8_t* __glListExec_EndTransformFeedback(const uint8_t* p) {
  gldesktop::EndTransformFeedback();
  return p + 8;
}
const uint8_t* __glListExec_EndConditionalRender(const uint8_t* p) {
  gldesktop::EndConditionalRender();
  return p + 8;
}
const uint8_t* __glListExec_BeginQueryNV(const uint8_t* p) {
  // The argument is the second word of the payload; the first is skipped unread.
  gldesktop::BeginQueryNV(__glListRead<uint32_t>(p + 4));
  return p + 8;
}
const uint8_t* __glListExec_EndQueryNV(const uint8_t* p) {
  gldesktop::EndQueryNV();
  return p + 4;
}
// The payload holds the destination pointer itself, 8 bytes at offset 8, and no values. Each
// execution passes that same address on, so it must still be valid when the list runs.
const uint8_t* __glListExec_GetMultisamplefv(const uint8_t* p) {
  gldesktop::GetMultisamplefv(__glListRead<uint32_t>(p), __glListRead<uint32_t>(p + 4),
                              __glListRead<GLfloat*>(p + 8));
  return p + 16;
}

// ---- client images and evaluator maps ----
// The image sits tightly packed in the payload behind its header and its
// stored size S; the pixel path reads it with its defaults while a list
// executes.

namespace {

// These readers take a word index, not a byte offset: word 3 is at byte 12. All header words of
// the commands below are 4 bytes wide.
int32_t i32(const uint8_t* p, int word) { return __glListRead<int32_t>(p + 4 * word); }
uint32_t u32(const uint8_t* p, int word) { return __glListRead<uint32_t>(p + 4 * word); }
float f32(const uint8_t* p, int word) { return __glListRead<float>(p + 4 * word); }
// Rounds a byte count up to a whole word: 5 becomes 8, while 0 and 8 stay as they are.
uint32_t roundUp4(size_t n) { return uint32_t((n + 3) & ~size_t(3)); }

}  // namespace

// Six words of arguments and then S in word 6, so the bits start at byte 28. Up to TexSubImage3D
// the image commands that store S keep it in the last header word, directly before the image.
const uint8_t* __glListExec_Bitmap(const uint8_t* p) {
  gldesktop::Bitmap(i32(p, 0), i32(p, 1), f32(p, 2), f32(p, 3), f32(p, 4), f32(p, 5), p + 28);
  // S is added without rounding, so it must already cover any padding behind the image.
  return p + 28 + u32(p, 6);
}

// The payload is the bare 32 by 32 pattern, with neither header nor stored size, so the step is
// computed from the fixed dimensions.
const uint8_t* __glListExec_PolygonStipple(const uint8_t* p) {
  gldesktop::PolygonStipple(p);
  return p + roundUp4(__glImageSize(32, 32, GL_COLOR_INDEX, GL_BITMAP));
}

// No stride is stored: the control points are packed, so the component count k, found from the
// target, serves as the stride. With k = 3 and order 4 the step is 16 + 4 * 3 * 4 = 64 bytes.
const uint8_t* __glListExec_Map1(const uint8_t* p) {
  const uint32_t target = u32(p, 0);
  const int32_t order = i32(p, 3);
  const int32_t k = __glEvalComponents(target);
  gldesktop::Map1f(target, f32(p, 1), f32(p, 2), k, order, at<GLfloat>(p + 16));
  return p + 16 + 4 * size_t(values(k)) * values(order);
}

const uint8_t* __glListExec_Map2(const uint8_t* p) {
  const uint32_t target = u32(p, 0);
  // Each order follows its own pair of limits in the header: u1, u2, uorder in words 1 to 3, v1,
  // v2, vorder in words 4 to 6.
  const int32_t uorder = i32(p, 3), vorder = i32(p, 6);
  const int32_t k = __glEvalComponents(target);
  // Points along v are adjacent, so the v stride is k and the u stride is a whole row of k *
  // vorder floats. With k = 3, uorder 2 and vorder 4 the strides are 12 and 3, and the 24 floats
  // end at byte 28 + 96 = 124.
  gldesktop::Map2f(target, f32(p, 1), f32(p, 2), k * vorder, uorder, f32(p, 4), f32(p, 5), k, vorder,
                   at<GLfloat>(p + 28));
  return p + 28 + 4 * size_t(values(k)) * values(uorder) * values(vorder);
}

// Width, height, format and type fill words 0 to 3 and S is word 4, so the pixels start at byte
// 20.
const uint8_t* __glListExec_DrawPixels(const uint8_t* p) {
  gldesktop::DrawPixels(i32(p, 0), i32(p, 1), u32(p, 2), u32(p, 3), p + 20);
  return p + 20 + u32(p, 4);
}

const uint8_t* __glListExec_TexImage1D(const uint8_t* p) {
  gldesktop::TexImage1D(u32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3), i32(p, 4), u32(p, 5), u32(p, 6), p + 32);
  return p + 32 + u32(p, 7);
}

const uint8_t* __glListExec_TexImage2D(const uint8_t* p) {
  gldesktop::TexImage2D(u32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3), i32(p, 4), i32(p, 5), u32(p, 6), u32(p, 7),
                        p + 36);
  return p + 36 + u32(p, 8);
}

// Each further dimension adds a header word, which moves S and the image along by 4 bytes: the
// image is at 32, 36 and 40 for 1D, 2D and 3D.
const uint8_t* __glListExec_TexImage3D(const uint8_t* p) {
  gldesktop::TexImage3D(u32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3), i32(p, 4), i32(p, 5), i32(p, 6), u32(p, 7),
                        u32(p, 8), p + 40);
  return p + 40 + u32(p, 9);
}

const uint8_t* __glListExec_TexSubImage1D(const uint8_t* p) {
  gldesktop::TexSubImage1D(u32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3), u32(p, 4), u32(p, 5), p + 28);
  return p + 28 + u32(p, 6);
}

const uint8_t* __glListExec_TexSubImage2D(const uint8_t* p) {
  gldesktop::TexSubImage2D(u32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3), i32(p, 4), i32(p, 5), u32(p, 6), u32(p, 7),
                           p + 36);
  return p + 36 + u32(p, 8);
}

// The longest of these headers: ten arguments, S in word 10 and the image at byte 44.
const uint8_t* __glListExec_TexSubImage3D(const uint8_t* p) {
  gldesktop::TexSubImage3D(u32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3), i32(p, 4), i32(p, 5), i32(p, 6), i32(p, 7),
                           u32(p, 8), u32(p, 9), p + 44);
  return p + 44 + u32(p, 10);
}

// The image size is an argument of the command and doubles as the payload length, so there is no
// separate S.
const uint8_t* __glListExec_CompressedTexImage2D(const uint8_t* p) {
  const int32_t bytes = i32(p, 6);
  gldesktop::CompressedTexImage2D(u32(p, 0), i32(p, 1), u32(p, 2), i32(p, 3), i32(p, 4), i32(p, 5), bytes,
                                  p + 28);
  // The command gets the exact byte count; only the step is rounded up. 10 bytes of data make a
  // step of 28 + 12 = 40.
  return p + 28 + roundUp4(values(bytes));
}

const uint8_t* __glListExec_CompressedTexSubImage2D(const uint8_t* p) {
  const int32_t bytes = i32(p, 7);
  gldesktop::CompressedTexSubImage2D(u32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3), i32(p, 4), i32(p, 5), u32(p, 6),
                                     bytes, p + 32);
  return p + 32 + roundUp4(values(bytes));
}

// The compressed 1D and 3D images replay through the desktop entries.
const uint8_t* __glListExec_CompressedTexImage3D(const uint8_t* p) {
  const int32_t bytes = i32(p, 7);
  // The entry is taken from the current context's outsideBlock table, so a context must be
  // current. The slot fixes the function's signature, so the arguments must keep its order and
  // types.
  __glDispatchGet<kSlotCompressedTexImage3D>(&__glCurrentContext()->outsideBlock)(
      u32(p, 0), i32(p, 1), u32(p, 2), i32(p, 3), i32(p, 4), i32(p, 5), i32(p, 6), bytes, p + 32);
  return p + 32 + roundUp4(values(bytes));
}

const uint8_t* __glListExec_CompressedTexImage1D(const uint8_t* p) {
  const int32_t bytes = i32(p, 5);
  __glDispatchGet<kSlotCompressedTexImage1D>(&__glCurrentContext()->outsideBlock)(
      u32(p, 0), i32(p, 1), u32(p, 2), i32(p, 3), i32(p, 4), bytes, p + 24);
  return p + 24 + roundUp4(values(bytes));
}

// The byte count is word 9, behind the three offsets, the three sizes and the format, and the data
// starts at byte 40.
const uint8_t* __glListExec_CompressedTexSubImage3D(const uint8_t* p) {
  const int32_t bytes = i32(p, 9);
  __glDispatchGet<kSlotCompressedTexSubImage3D>(&__glCurrentContext()->outsideBlock)(
      u32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3), i32(p, 4), i32(p, 5), i32(p, 6), i32(p, 7), u32(p, 8), bytes,
      p + 40);
  return p + 40 + roundUp4(values(bytes));
}

const uint8_t* __glListExec_CompressedTexSubImage1D(const uint8_t* p) {
  const int32_t bytes = i32(p, 5);
  __glDispatchGet<kSlotCompressedTexSubImage1D>(&__glCurrentContext()->outsideBlock)(
      u32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3), u32(p, 4), bytes, p + 24);
  return p + 24 + roundUp4(values(bytes));
}

// S is word 5 but the image starts at byte 32, so words 6 and 7 are skipped. Don't derive the
// image's place from that of S here; ColorSubTable and ConvolutionFilter1D share this layout.
const uint8_t* __glListExec_ColorTable(const uint8_t* p) {
  gldesktop::ColorTable(u32(p, 0), u32(p, 1), i32(p, 2), u32(p, 3), u32(p, 4), p + 32);
  return p + 32 + u32(p, 5);
}

const uint8_t* __glListExec_ColorSubTable(const uint8_t* p) {
  gldesktop::ColorSubTable(u32(p, 0), i32(p, 1), i32(p, 2), u32(p, 3), u32(p, 4), p + 32);
  return p + 32 + u32(p, 5);
}

const uint8_t* __glListExec_ConvolutionFilter1D(const uint8_t* p) {
  gldesktop::ConvolutionFilter1D(u32(p, 0), u32(p, 1), i32(p, 2), u32(p, 3), u32(p, 4), p + 32);
  return p + 32 + u32(p, 5);
}

// S is word 8 here, not the word after the type; words 6, 7 and 9 are unread and the image starts
// at byte 40.
const uint8_t* __glListExec_ConvolutionFilter2D(const uint8_t* p) {
  gldesktop::ConvolutionFilter2D(u32(p, 0), u32(p, 1), i32(p, 2), i32(p, 3), u32(p, 4), u32(p, 5), p + 40);
  return p + 40 + u32(p, 8);
}

// Two images follow the 48-byte header, the row filter and then the column filter. No size is
// read: both lengths are computed again from the dimensions, format and type.
const uint8_t* __glListExec_SeparableFilter2D(const uint8_t* p) {
  const int32_t width = i32(p, 2), height = i32(p, 3);
  const uint32_t format = u32(p, 4), type = u32(p, 5);
  // Each image is padded to a whole word on its own. If the row takes 5 bytes, it fills 8 and the
  // column starts at p + 56.
  const uint32_t row = roundUp4(__glImageSize(width, 1, format, type));
  const uint32_t column = roundUp4(__glImageSize(1, height, format, type));
  gldesktop::SeparableFilter2D(u32(p, 0), u32(p, 1), width, height, format, type, p + 48, p + 48 + row);
  return p + 48 + row + column;
}
