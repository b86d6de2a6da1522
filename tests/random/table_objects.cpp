// Rows: evaluators, selection and feedback, query objects, conditional
// rendering, sync objects, sampler objects, texture parameters, and the
// commands of the ES images that do nothing yet.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gl/context.h"
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include "gl/texture_validate.h"
#include "pixel/pixel_pipeline.h"
#include "rows.h"

namespace qmrandom {
namespace {

// ---- evaluators ----

En map1Target(Call& c) {
  // The nine one-dimensional map targets have consecutive values from GL_MAP1_COLOR_4 to
  // GL_MAP1_VERTEX_4, so adding 0 to 8 reaches each of them. The other 8 in 100 draws give a
  // two-dimensional target or the value just below the range.
  return En{c.flag(92) ? GLenum(GL_MAP1_COLOR_4 + c.r.below(9)) : c.pick({GL_MAP2_VERTEX_3, GL_MAP1_COLOR_4 - 1})};
}
En map2Target(Call& c) {
  // The same scheme as map1Target for the nine two-dimensional targets; the bad values are a
  // one-dimensional target and the value just past GL_MAP2_VERTEX_4.
  return En{c.flag(92) ? GLenum(GL_MAP2_COLOR_4 + c.r.below(9)) : c.pick({GL_MAP1_VERTEX_3, GL_MAP2_VERTEX_4 + 1})};
}
// The upper bound is read from the context, so a context must be current when an order is drawn.
// The rarer range, -1 to 64, holds zero and negative orders and can also pass the limit.
GLint order(Call& c) { return c.flag(92) ? c.small(1, c.gc()->limits.maxEvalOrder) : c.small(-1, 64); }
// k is the component count, the smallest stride GL accepts. Mostly the stride is k to k + 3, which
// leaves up to three unused values between points; otherwise it is -1 to k, where only k itself is
// legal.
GLint mapStride(Call& c, int k) { return c.flag(90) ? k + c.small(0, 3) : c.small(-1, k); }

// Control points: order points of k values, stride apart; a small buffer
// when GL must refuse the arguments.
template <typename T>
Buf<T> points(Call& c, int k, GLint stride, GLint order) {
  // These are the conditions under which GL reads the points. They must stay in step with the
  // rules of glMap1, or the buffer would be too short for a call that GL accepts.
  const bool valid = k > 0 && stride >= k && order >= 1 && order <= c.gc()->limits.maxEvalOrder;
  // The last point starts at (order - 1) * stride and needs only k values, not a full stride. With
  // k 3, stride 5 and order 4 that is 3 * 5 + 3 = 18 values rather than 20, so a read past the
  // last point leaves the buffer.
  return c.in<T>(valid ? size_t(order - 1) * size_t(stride) + size_t(k) : 1);
}
// The draws build on each other: the target gives k, k gives the stride range, and stride and
// order together give the size of the point buffer.
template <typename T>
void map1(Call& c) {
  const En target = map1Target(c);
  const int k = mapComponents(target);
  // In one call of 10 the domain is empty, u1 equal to u2, which GL must refuse with
  // GL_INVALID_VALUE.
  const T u1 = c.val<T>(), u2 = c.flag(10) ? u1 : c.val<T>();
  // A target without a component count uses 1 here, so that the stride range is still a sensible
  // one.
  const GLint stride = mapStride(c, k > 0 ? k : 1);
  const GLint ord = order(c);
  QMR_CALL(c, void(GLenum, T, T, GLint, GLint, const T*), target, u1, u2, stride, ord,
           points<T>(c, k, stride, ord));
}
// Works as map1 does, with a second parameter v. Both orders are drawn before the strides, because
// a packed layout derives one stride from the order of the other parameter.
template <typename T>
void map2(Call& c) {
  const En target = map2Target(c);
  const int k = mapComponents(target);
  // Only the u domain is made empty on purpose; v1 and v2 are independent draws.
  const T u1 = c.val<T>(), u2 = c.flag(10) ? u1 : c.val<T>();
  const GLint uorder = order(c);
  const T v1 = c.val<T>(), v2 = c.val<T>();
  const GLint vorder = order(c);
  // Mostly the two layouts GL programs use: u inside v, or v inside u.
  GLint ustride, vstride;
  // u varies fastest: neighbours in u are k values apart and a whole row of u points lies between
  // neighbours in v. With k 3 and uorder 4 the strides are 3 and 12.
  if (c.flag(45)) {
    ustride = k;
    // An order of zero or less is replaced by 1, so that a bad order does not also produce a bad
    // stride and GL meets one fault at a time.
    vstride = k * (uorder > 0 ? uorder : 1);
  } else if (c.flag(80)) {
    // The mirrored layout, with v varying fastest. It takes 80 in 100 of the 55 left over, so
    // about 44 in 100 of all calls.
    vstride = k;
    ustride = k * (vorder > 0 ? vorder : 1);
  } else {
    // In the remaining 11 or so in 100 calls the strides are unrelated, so points may overlap,
    // leave gaps or have a stride below k.
    ustride = mapStride(c, k > 0 ? k : 1);
    vstride = mapStride(c, k > 0 ? k : 1);
  }
  const GLint maxOrder = c.gc()->limits.maxEvalOrder;
  // As in points, the size is computed only for arguments GL accepts; for the others one value is
  // enough, since the call must be refused before the points are read.
  const bool valid = k > 0 && ustride >= k && vstride >= k && uorder >= 1 && uorder <= maxOrder && vorder >= 1 &&
                     vorder <= maxOrder;
  // The furthest point has the highest index in both directions, and its k values end the buffer.
  // With k 3, orders 4 and 2 and strides 3 and 12 this gives 9 + 12 + 3 = 24, which is exactly 4 *
  // 2 points of 3 values.
  const size_t n = valid ? size_t(uorder - 1) * size_t(ustride) + size_t(vorder - 1) * size_t(vstride) + size_t(k) : 1;
  QMR_CALL(c, void(GLenum, T, T, GLint, GLint, T, T, GLint, GLint, const T*), target, u1, u2, ustride, uorder, v1, v2,
           vstride, vorder, c.in<T>(n));
}
// glGetMap*v: the values the query writes, from the map's order.
template <typename T>
void getMap(Call& c) {
  // The output buffer must be sized before the call, and for GL_COEFF that depends on the order of
  // the map currently defined, so the order is asked from GL first.
  const bool two = c.flag(50);
  const En target = two ? map2Target(c) : map1Target(c);
  const En query = c.e({GL_COEFF, GL_ORDER, GL_DOMAIN});
  const int k = mapComponents(target);
  size_t n = 1;
  // For a target that is not a map target the size stays 1, as GL must refuse the query and write
  // nothing.
  if (k) {
    // The pointer is looked up on the first use in each instantiation of this template and then
    // kept. It is called directly rather than through QMR_CALL, as a helper query and not as the
    // command of this row.
    static auto getMapiv = reinterpret_cast<void (*)(GLenum, GLenum, GLint*)>(eglGetProcAddress("glGetMapiv"));
    // Decided from the target's value and not from the variable two, because map1Target sometimes
    // returns a two-dimensional target and map2Target a one-dimensional one. The 2D values lie
    // above all the 1D ones.
    const bool is2 = target.v >= GL_MAP2_COLOR_4;
    // Zeros cover the cases where the query writes less: a one-dimensional map fills only the
    // first entry.
    GLint ord[2] = {0, 0};
    // Between glBegin and glEnd the helper query would raise an error of its own. It is skipped
    // there, the orders stay 0, and a GL_COEFF query gets an empty buffer because GL must refuse
    // it too.
    if (c.gc()->beginEndState != kGLInsideBeginEnd) getMapiv(target, GL_ORDER, ord);
    // One set of k components for every control point: orders 3 and 2 with k 4 give 3 * 2 * 4 = 24
    // values. For a 1D map the second factor is 1.
    if (query.v == GL_COEFF) n = size_t(ord[0] > 0 ? ord[0] : 0) * size_t(is2 ? (ord[1] > 0 ? ord[1] : 0) : 1) * k;
    if (query.v == GL_ORDER) n = is2 ? 2 : 1;
    // A domain is a pair of end points per parameter, so two values for a 1D map and four for a 2D
    // map.
    if (query.v == GL_DOMAIN) n = is2 ? 4 : 2;
  }
  QMR_CALL(c, void(GLenum, GLenum, T*), target, query, c.out<T>(n));
}
// Nine in 10 counts are 1 to 40. The rest divide evenly between -2 to 0, which GL must refuse, and
// 2 to the power 30, which is legal and shows that a grid definition does no work per step.
GLint gridCount(Call& c) { return c.flag(90) ? c.small(1, 40) : c.flag(50) ? c.small(-2, 0) : (1 << 30); }
template <typename T>
void mapGrid1(Call& c) {
  QMR_CALL(c, void(GLint, T, T), gridCount(c), c.val<T>(), c.val<T>());
}
// The u and v counts are drawn separately, so a legal count can meet a bad one in the same call.
template <typename T>
void mapGrid2(Call& c) {
  QMR_CALL(c, void(GLint, T, T, GLint, T, T), gridCount(c), c.val<T>(), c.val<T>(), gridCount(c), c.val<T>(),
           c.val<T>());
}
// Mesh ranges stay small (the grid count may be huge); sometimes reversed.
GLint meshIndex(Call& c) { return c.small(-3, 40); }
void evalMesh1(Call& c) {
  QMR_CALL(c, void(GLenum, GLint, GLint), c.e({GL_POINT, GL_LINE}), meshIndex(c), meshIndex(c));
}
// Each index is one of 44 values, -3 to 40, so a mesh covers at most 44 * 44 = 1936 grid points
// whatever grid count is set.
void evalMesh2(Call& c) {
  QMR_CALL(c, void(GLenum, GLint, GLint, GLint, GLint), c.e({GL_POINT, GL_LINE, GL_FILL}), meshIndex(c),
           meshIndex(c), meshIndex(c), meshIndex(c));
}
// The index is not tied to the current grid, so it often falls before the first or after the last
// grid point, which GL allows.
void evalPoint1(Call& c) { QMR_CALL(c, void(GLint), meshIndex(c)); }
void evalPoint2(Call& c) { QMR_CALL(c, void(GLint, GLint), meshIndex(c), meshIndex(c)); }

// ---- selection and feedback ----

// The buffers stay with the context: GL writes them until they are replaced.
GLsizei bufferSize(Call& c) { return c.flag(92) ? c.small(0, 256) : -c.small(1, 3); }
// A negative size gets an empty buffer, since GL must refuse it and keep the buffer it already
// had. The memory comes from c.keep rather than c.out because GL still writes to it in later
// calls.
void selectBuffer(Call& c) {
  const GLsizei n = bufferSize(c);
  QMR_CALL(c, void(GLsizei, GLuint*), n, c.keep<GLuint>(n > 0 ? size_t(n) : 0));
}
// The same rules as for selectBuffer; the type decides how many floats each vertex takes, and
// small buffers make overflow common.
void feedbackBuffer(Call& c) {
  const GLsizei n = bufferSize(c);
  QMR_CALL(c, void(GLsizei, GLenum, GLfloat*), n, c.e({GL_2D, GL_3D, GL_3D_COLOR, GL_3D_COLOR_TEXTURE, GL_4D_COLOR_TEXTURE}),
           c.keep<GLfloat>(n > 0 ? size_t(n) : 0));
}
// The result belongs to the mode being left: a count of hits or values, or a negative number after
// an overflow, hence the signed format.
void renderMode(Call& c) { c.note("-> %d", QMR_CALL(c, GLint(GLenum), c.e({GL_RENDER, GL_SELECT, GL_FEEDBACK}))); }
// Used by both glPushName and glLoadName, which take the same single argument.
void name(Call& c) { QMR_CALL(c, void(GLuint), c.val<GLuint>()); }
// Pushes a run of names in one row. GL guarantees a name stack of at least 64 entries, so a run of
// up to 80 can pass that minimum, which single pushes would seldom do.
void pushNames(Call& c) {
  const int n = c.small(1, 80);
  c.note("x%d", n);
  // The entry is fetched once and called in a loop, with one note giving the length of the run.
  // The names are 0 to n - 1, so a hit record shows how deep the stack was.
  auto push = c.proc<void (*)(GLuint)>();
  for (int i = 0; i < n; ++i) push(GLuint(i));
}

// ---- commands of the ES images that do nothing yet ----

void drawTexv(Call& c) { vector<GLfloat, 5>(c); }

// ---- transform feedback ----

GLuint programName(Call& c) { return GLuint(c.small(0, 12)); }
// Sequences mix this with the end, varyings and draw rows in any order, so it also runs without a
// linked program or while feedback is already active.
void beginTransformFeedback(Call& c) {
  QMR_CALL(c, void(GLenum), c.e({GL_POINTS, GL_LINES, GL_TRIANGLES}));
}
// The names mix built-in outputs, a plain name and an array element, and are drawn independently,
// so the same name can appear twice in one list.
void transformFeedbackVaryings(Call& c) {
  static const char* const kNames[] = {"gl_Position", "v", "w[1]", "", "gl_PointSize"};
  const GLsizei n = c.small(-1, 5);
  Buf<const char*> names = c.out<const char*>(n > 0 ? size_t(n) : 0);
  // The loop runs to the buffer's own length and not to n, because n may be -1; the buffer is
  // empty then and the loop does nothing.
  for (size_t i = 0; i < names.n; ++i) names.p[i] = kNames[c.r.below(5)];
  QMR_CALL(c, void(GLuint, GLsizei, const GLchar* const*, GLenum), programName(c), n, names,
           c.e({GL_INTERLEAVED_ATTRIBS, GL_SEPARATE_ATTRIBS}));
}
// GL writes at most bufSize characters, terminator included, so the name buffer has just that
// length. A size of zero or less still gets one character, which GL must leave alone.
void getTransformFeedbackVarying(Call& c) {
  const GLsizei bufSize = c.small(-1, 12);
  QMR_CALL(c, void(GLuint, GLuint, GLsizei, GLsizei*, GLsizei*, GLenum*, GLchar*), programName(c),
           c.index(4), bufSize, c.out<GLsizei>(1), c.out<GLsizei>(1), c.out<GLenum>(1),
           c.out<GLchar>(bufSize > 0 ? size_t(bufSize) : 1));
}

// ---- ES entries that have no effect ----

void memoryBarrier(Call& c) { QMR_CALL(c, void(GLbitfield), Bits{GLbitfield(c.r.below(0x10000))}); }
// The names 0 to 4 are used by the bind, is and draw rows alike, though none of these rows creates
// an object first.
void bindTransformFeedbackObject(Call& c) {
  QMR_CALL(c, void(GLenum, GLuint), c.e({GL_TRANSFORM_FEEDBACK}), GLuint(c.small(0, 4)));
}
// One generator serves the gen and the delete row. An input buffer is enough for both only as long
// as the gen entry writes no names into it.
void genOrDeleteTransformFeedbacks(Call& c) {
  const GLsizei n = c.small(-1, 4);
  QMR_CALL(c, void(GLsizei, GLuint*), n, c.in<GLuint>(n > 0 ? size_t(n) : 0));
}
void isTransformFeedback(Call& c) {
  c.note("-> %d", QMR_CALL(c, GLboolean(GLuint), GLuint(c.small(0, 4))));
}
void drawTransformFeedback(Call& c) {
  QMR_CALL(c, void(GLenum, GLuint), c.e({GL_POINTS, GL_TRIANGLES}), GLuint(c.small(0, 4)));
}
// Both arguments are null, so no function is registered and no callback can arrive in the middle
// of a sequence.
void debugMessageCallback(Call& c) {
  QMR_CALL(c, void(GLDEBUGPROCKHR, const void*), nullptr, nullptr);
}
// The id list has exactly n entries, and none for a count of zero or less.
void debugMessageControl(Call& c) {
  const GLsizei n = c.small(-1, 4);
  QMR_CALL(c, void(GLenum, GLenum, GLenum, GLsizei, const GLuint*, GLboolean), c.e({GL_DONT_CARE}),
           c.e({GL_DONT_CARE}), c.e({GL_DONT_CARE}), n, c.in<GLuint>(n > 0 ? size_t(n) : 0),
           GLboolean(c.flag(50)));
}
// The length is passed explicitly and equals the buffer size, so the four characters need no
// terminator.
void debugMessageInsert(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar*),
           c.e({GL_DEBUG_SOURCE_APPLICATION_KHR}), c.e({GL_DEBUG_TYPE_OTHER_KHR}), GLuint(1),
           c.e({GL_DEBUG_SEVERITY_LOW_KHR}), GLsizei(4), c.in<GLchar>(4));
}
// The count is at most 2, and every per-message array holds two entries. The text buffer has the 8
// characters that are passed as its size.
void getDebugMessageLog(Call& c) {
  const GLuint count = GLuint(c.small(0, 2));
  c.note("-> %u", QMR_CALL(c, GLuint(GLuint, GLsizei, GLenum*, GLenum*, GLuint*, GLenum*, GLsizei*,
                                      GLchar*),
                           count, GLsizei(8), c.out<GLenum>(2), c.out<GLenum>(2), c.out<GLuint>(2),
                           c.out<GLenum>(2), c.out<GLsizei>(2), c.out<GLchar>(8)));
}
// The label is counted, three characters in a buffer of three, so it is not terminated and a read
// that looks for a terminator leaves the buffer.
void objectLabel(Call& c) {
  QMR_CALL(c, void(GLenum, GLuint, GLsizei, const GLchar*), c.e({GL_BUFFER_KHR, GL_PROGRAM_KHR}),
           GLuint(c.small(0, 4)), GLsizei(3), c.in<GLchar>(3));
}
// The size passed and the buffer behind it are both 8, so a full label with its terminator still
// fits.
void getObjectLabel(Call& c) {
  QMR_CALL(c, void(GLenum, GLuint, GLsizei, GLsizei*, GLchar*), c.e({GL_BUFFER_KHR, GL_PROGRAM_KHR}),
           GLuint(c.small(0, 4)), GLsizei(8), c.out<GLsizei>(1), c.out<GLchar>(8));
}
// The object pointer is null, so the label has no object to belong to.
void objectPtrLabel(Call& c) {
  QMR_CALL(c, void(const void*, GLsizei, const GLchar*), nullptr, GLsizei(3), c.in<GLchar>(3));
}
void getObjectPtrLabel(Call& c) {
  QMR_CALL(c, void(const void*, GLsizei, GLsizei*, GLchar*), nullptr, GLsizei(8), c.out<GLsizei>(1),
           c.out<GLchar>(8));
}
// The matching glPopDebugGroup is a row of its own, so pushes and pops are not balanced within a
// sequence.
void pushDebugGroup(Call& c) {
  QMR_CALL(c, void(GLenum, GLuint, GLsizei, const GLchar*), c.e({GL_DEBUG_SOURCE_APPLICATION_KHR}),
           GLuint(1), GLsizei(3), c.in<GLchar>(3));
}

// ---- timestamp queries ----

GLuint queryName(Call& c) { return GLuint(c.small(0, 40)); }
// Names come from the same 0 to 40 range as the other query rows, so a timestamp can be asked of a
// name that is already active or has another target.
void queryCounter(Call& c) {
  QMR_CALL(c, void(GLuint, GLenum), queryName(c), c.e({GL_TIMESTAMP}));
}
// Serves the two ES entries; the desktop EXT entries with 64-bit results use getQueryObject below.
template <typename T>
void getQueryObject64(Call& c) {
  QMR_CALL(c, void(GLuint, GLenum, T*), queryName(c), c.e({GL_QUERY_RESULT, GL_QUERY_RESULT_AVAILABLE}),
           c.out<T>(1));
}

// ---- query objects and conditional rendering ----

En queryTarget(Call& c) {
  // Begin, end and glGetQueryiv each draw a target on their own, so an end often names a target
  // that has no active query.
  return c.e({GL_SAMPLES_PASSED, GL_ANY_SAMPLES_PASSED, GL_TIME_ELAPSED, GL_PRIMITIVES_GENERATED,
              GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN});
}
// A count of -1 must be refused with nothing written, which is why an empty buffer is enough for
// it.
void genQueries(Call& c) {
  const GLsizei n = c.small(-1, 4);
  QMR_CALL(c, void(GLsizei, GLuint*), n, c.out<GLuint>(n > 0 ? size_t(n) : 0));
}
// The buffer is requested as output because the loop fills it here. The list may contain 0,
// repeated names and names that do not exist; GL ignores names it does not know.
void deleteQueries(Call& c) {
  const GLsizei n = c.small(-1, 4);
  Buf<GLuint> ids = c.out<GLuint>(n > 0 ? size_t(n) : 0);
  for (size_t i = 0; i < ids.n; ++i) ids.p[i] = queryName(c);
  QMR_CALL(c, void(GLsizei, const GLuint*), n, ids);
}
void isQuery(Call& c) { c.note("-> %d", QMR_CALL(c, GLboolean(GLuint), queryName(c))); }
// Reusing a name with a target other than its first is an error in GL, and 41 names against five
// targets make that happen in longer sequences.
void beginQuery(Call& c) { QMR_CALL(c, void(GLenum, GLuint), queryTarget(c), queryName(c)); }
void endQuery(Call& c) { QMR_CALL(c, void(GLenum), queryTarget(c)); }
void getQueryiv(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLint*), queryTarget(c), c.e({GL_QUERY_COUNTER_BITS, GL_CURRENT_QUERY}),
           c.out<GLint>(1));
}
// T is the result type of the entry, and the buffer holds a single T, so a 64-bit entry needs a
// 64-bit instantiation in kRows.
template <typename T>
void getQueryObject(Call& c) {
  QMR_CALL(c, void(GLuint, GLenum, T*), queryName(c), c.e({GL_QUERY_RESULT, GL_QUERY_RESULT_AVAILABLE}),
           c.out<T>(1));
}
// The NV form takes no target, but it draws its names from the same range as the other query
// commands.
void beginQueryNV(Call& c) { QMR_CALL(c, void(GLuint), queryName(c)); }
// The query may be unknown, still active or finished, as no check is made that it has a result.
void beginConditionalRender(Call& c) {
  QMR_CALL(c, void(GLuint, GLenum), queryName(c),
           c.e({GL_QUERY_WAIT, GL_QUERY_NO_WAIT, GL_QUERY_BY_REGION_WAIT, GL_QUERY_BY_REGION_NO_WAIT}));
}

// ---- texture images ----

En texImageTarget(Call& c) {
  // One list for the 1D, 2D and 3D uploads and for the compressed 2D and 3D ones. Many calls
  // therefore pair a command with a target of another dimension, which GL must refuse without
  // touching the texture.
  return c.e({GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP_POSITIVE_X,
              GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, GL_TEXTURE_RECTANGLE, GL_TEXTURE_1D_ARRAY,
              GL_TEXTURE_2D_ARRAY, GL_TEXTURE_2D_MULTISAMPLE, GL_PROXY_TEXTURE_2D,
              GL_PROXY_TEXTURE_CUBE_MAP, GL_PROXY_TEXTURE_3D, GL_PROXY_TEXTURE_2D_ARRAY,
              GL_PROXY_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_BUFFER});
}
// Level 40 would need a base size of 2 to the power 40, so the rare range covers levels that no
// texture can have as well as negative ones.
GLint texLevel(Call& c) { return c.flag(90) ? c.small(0, 4) : c.small(-2, 40); }
// Mixes sized, unsized, depth, integer and compressed formats. The bare 3 is the component count
// that old GL programs pass in place of a format.
GLint texInternal(Call& c) {
  return GLint(c.e({GL_RGBA, GL_RGBA8, GL_RGB, GL_LUMINANCE8, GL_ALPHA, GL_R8, GL_RG16F,
                    GL_RGBA32F, GL_DEPTH_COMPONENT24, GL_COMPRESSED_RGB, GL_RGBA8UI,
                    0x83F1 /* DXT1 RGBA */, 0x8B91 /* PALETTE4_RGBA8 */, 3, GL_ALPHA8UI_EXT,
                    GL_COMPRESSED_SLUMINANCE, GL_RGB9_E5, GL_DEPTH24_STENCIL8}));
}
// Sizes stay at 17 or less to keep the images cheap. The usual 0 to 9 includes empty images and
// sizes that are not powers of two, and the rare range adds negative ones.
GLsizei texSize(Call& c) { return c.flag(90) ? c.small(0, 9) : c.small(-2, 17); }
// Only 0 and 1 can be legal borders, so the rare range of -1 to 2 tests both sides of that limit.
GLint texBorder(Call& c) { return c.flag(85) ? 0 : c.small(-1, 2); }
// Format and type are drawn apart from each other and from the internal format, so many
// combinations are illegal and only some uploads go through.
En texFormat(Call& c) {
  return c.e({GL_RGBA, GL_RGB, GL_BGRA, GL_RED, GL_LUMINANCE, GL_DEPTH_COMPONENT, GL_RGBA_INTEGER,
              GL_STENCIL_INDEX, GL_ALPHA_INTEGER, GL_DEPTH_STENCIL});
}
// Packed types fit only certain formats: GL_UNSIGNED_SHORT_5_6_5, for one, needs three components,
// so pairing it with GL_RGBA must fail.
En texType(Call& c) {
  return c.e({GL_UNSIGNED_BYTE, GL_FLOAT, GL_UNSIGNED_SHORT, GL_HALF_FLOAT,
              GL_UNSIGNED_SHORT_5_6_5, GL_UNSIGNED_INT_8_8_8_8_REV, GL_BITMAP,
              GL_UNSIGNED_INT_5_9_9_9_REV, GL_UNSIGNED_INT_24_8});
}
// The client texels of a definition: as many bytes as the unpack state
// spans, sometimes none. A three-dimensional image of any depth counts the
// skipped images and image height.
Buf<GLubyte> texPixels(Call& c, GLsizei w, GLsizei h, GLsizei d, GLenum format, GLenum type,
                       bool threeD = false) {
  // A null pointer is legal here when no unpack buffer is bound: the level is allocated and its
  // contents are left undefined.
  if (c.flag(15)) return Buf<GLubyte>{nullptr, 0};
  // The extent depends on the unpack state of the current context, such as row length, alignment
  // and skips. That state must not change between this computation and the upload that reads the
  // buffer.
  int64_t n = __glClientImageExtent(c.gc(), false, w, h, d, format, type);
  // The second computation runs only if the first gave a size, so a negative answer is kept and
  // still leads to the null pointer below.
  if (threeD && n >= 0) n = __glPixelClientExtent(c.gc(), false, w, h, d, format, type, true);
  // Images without a size and those above 1 << 20 = 1048576 bytes pass null instead, so large
  // skips in the unpack state cannot make the buffers grow without bound.
  if (n < 0 || n > (1 << 20)) return Buf<GLubyte>{nullptr, 0};
  // An extent of zero still gets one byte, so the command sees a real pointer with nothing to read
  // behind it.
  return c.in<GLubyte>(size_t(n > 0 ? n : 1));
}
// Width, format and type are drawn first, because the arguments and the size of the texel buffer
// must agree. The shared target list seldom gives GL_TEXTURE_1D, so it is forced in 70 of 100
// calls.
void texImage1D(Call& c) {
  const GLsizei w = texSize(c);
  const En format = texFormat(c), type = texType(c);
  QMR_CALL(c, void(GLenum, GLint, GLint, GLsizei, GLint, GLenum, GLenum, const void*),
           c.flag(70) ? En{GL_TEXTURE_1D} : texImageTarget(c), texLevel(c), texInternal(c), w,
           texBorder(c), format, type, texPixels(c, w, 1, 1, format, type));
}
// A depth of 1 is passed to texPixels, so images of a 2D definition are sized without the skipped
// images and the image height of the unpack state.
void texImage2D(Call& c) {
  const GLsizei w = texSize(c), h = texSize(c);
  const En format = texFormat(c), type = texType(c);
  QMR_CALL(c, void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*),
           texImageTarget(c), texLevel(c), texInternal(c), w, h, texBorder(c), format, type,
           texPixels(c, w, h, 1, format, type));
}
// The final true tells texPixels to count skipped images and image height. Without it the buffer
// could be shorter than what a 3D upload reads.
void texImage3D(Call& c) {
  const GLsizei w = texSize(c), h = texSize(c), d = c.small(-1, 5);
  const En format = texFormat(c), type = texType(c);
  QMR_CALL(c,
           void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*),
           texImageTarget(c), texLevel(c), texInternal(c), w, h, d, texBorder(c), format, type,
           texPixels(c, w, h, d, format, type, true));
}
// GL_RGBA8 is in the list although it is not a compressed format; a compressed upload must refuse
// it.
GLenum compressedInternal(Call& c) {
  return c.e({0x83F0, 0x83F1, 0x83F2, 0x83F3, 0x8B90, 0x8B91, 0x8B95, 0x8B99, 0x8DBB, 0x8C70,
              GL_RGBA8, 0x8D64 /* ETC1 */});
}
// imageSize: mostly the right compressed size of the layers, sometimes not.
GLsizei compressedBytes(Call& c, GLsizei w, GLsizei h, GLsizei layers) {
  // Partial blocks count as whole ones: 5 by 9 texels are 2 * 3 = 6 blocks. Negative sizes count
  // as 0, a layer count below 1 counts as one layer, and the product is taken in 64 bits.
  const int64_t blocks = int64_t((std::max(w, 0) + 3) / 4) * ((std::max(h, 0) + 3) / 4) * std::max(layers, 1);
  // 8 or 16 bytes per block is picked without looking at the format, so even these sizes are right
  // only for formats with that block size. An 8 by 8 image has 4 blocks and gets 32 or 64 bytes.
  return c.flag(60) ? GLsizei(blocks * c.pick({8, 16})) : c.small(-1, 300);
}
// The byte count has no relation to the drawn width, so a matching size is a matter of luck. The
// buffer is one byte longer than n, which keeps it from being empty when n is 0.
void compressedTexImage1D(Call& c) {
  const GLsizei n = c.small(0, 64);
  QMR_CALL(c, void(GLenum, GLint, GLenum, GLsizei, GLint, GLsizei, const void*),
           c.e({GL_TEXTURE_1D, GL_PROXY_TEXTURE_1D, GL_TEXTURE_2D}), texLevel(c),
           compressedInternal(c), texSize(c), texBorder(c), n, c.in<GLubyte>(size_t(n) + 1));
}
// Whole 4x4 blocks, sometimes a negative size.
GLsizei blockSize(Call& c) { return c.flag(95) ? 4 * c.small(0, 4) : -c.small(1, 3); }
// w and h are 0, 4, 8, 12 or 16, or -1 to -3 in 5 of 100 draws; the size n is derived from them
// before the call.
void compressedTexImage2D(Call& c) {
  const GLsizei w = blockSize(c), h = blockSize(c);
  const GLsizei n = compressedBytes(c, w, h, 1);
  // In 20 of 100 calls the level is 0 to -3, because the OES paletted formats use a negative level
  // to say how many mipmap levels the data holds. The pointer is null in 10 of 100 calls while the
  // size stays as drawn.
  QMR_CALL(c, void(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*),
           texImageTarget(c), c.flag(20) ? -c.small(0, 3) : texLevel(c), compressedInternal(c),
           w, h, texBorder(c), n,
           c.flag(10) ? Buf<GLubyte>{nullptr, 0} : c.in<GLubyte>(size_t(n > 0 ? n : 1)));
}
// The depth takes part in the size as a number of layers: 16 by 16 with 5 layers is 80 blocks, so
// 640 or 1280 bytes. Depths of -1 and 0 are passed on as they are but sized as one layer.
void compressedTexImage3D(Call& c) {
  const GLsizei w = blockSize(c), h = blockSize(c), d = c.small(-1, 5);
  const GLsizei n = compressedBytes(c, w, h, d);
  QMR_CALL(c,
           void(GLenum, GLint, GLenum, GLsizei, GLsizei, GLsizei, GLint, GLsizei, const void*),
           texImageTarget(c), texLevel(c), compressedInternal(c), w, h, d, texBorder(c), n,
           c.flag(10) ? Buf<GLubyte>{nullptr, 0} : c.in<GLubyte>(size_t(n > 0 ? n : 1)));
}

// ---- texture objects ----

En textureTarget(Call& c) {
  // Includes a single cube map face, which is an image target and not one a texture can be bound
  // to, so binding it must fail.
  return c.e({GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
              GL_TEXTURE_RECTANGLE, GL_TEXTURE_1D_ARRAY, GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BUFFER,
              GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_TEXTURE_CUBE_MAP_ARRAY,
              0x8D65 /* GL_TEXTURE_EXTERNAL_OES */});
}
// Mostly small names, sometimes one that moves the table to hashing.
GLuint textureName(Call& c) { return c.flag(95) ? GLuint(c.small(0, 8)) : GLuint(c.r.next()); }
// Five in 100 counts are negative; the functions that use them give such a call an empty buffer.
// The framebuffer and renderbuffer rows share this count.
GLsizei textureCount(Call& c) { return c.flag(5) ? -c.small(1, 3) : c.small(0, 4); }
// A texture keeps the target it was first bound to. With nine common names and many targets,
// binding a name to a second target happens often, and GL must refuse it.
void bindTexture(Call& c) { QMR_CALL(c, void(GLenum, GLuint), textureTarget(c), textureName(c)); }

// ---- framebuffer checks, blits and mipmap generation ----

En framebufferTarget(Call& c) { return c.e({GL_FRAMEBUFFER, GL_DRAW_FRAMEBUFFER, GL_READ_FRAMEBUFFER}); }
// The result is an enum, so the note shows it in hexadecimal, where the GL status values are easy
// to recognise.
void checkFramebufferStatus(Call& c) { c.note("-> %#x", QMR_CALL(c, GLenum(GLenum), framebufferTarget(c))); }
void blitFramebuffer(Call& c) {
  // The first four values are the corners of the source rectangle, the last four those of the
  // destination. They are independent, so mirrored, scaled and empty rectangles all occur.
  GLint v[8];
  // One coordinate in 10 may be any value, so about 43 in 100 blits have all eight in the small
  // range (0.9 to the power 8). The others test clipping and arithmetic near the integer limits.
  for (GLint& x : v) x = c.flag(90) ? c.small(-4, 64) : c.val<GLint>();
  const GLbitfield all = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
  // Usually one buffer or all three. A random mask nearly always has bits outside the three, which
  // GL must refuse. Depth or stencil together with GL_LINEAR is an error too, so some plain masks
  // also fail.
  const GLbitfield mask = c.flag(85) ? GLbitfield(c.pick({GL_COLOR_BUFFER_BIT, GL_DEPTH_BUFFER_BIT,
                                                          GL_STENCIL_BUFFER_BIT, all}))
                                     : GLbitfield(c.r.next());
  QMR_CALL(c, void(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum),
           v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], mask, c.e({GL_NEAREST, GL_LINEAR}));
}
// Drawn from the same list as glBindTexture, so it includes targets that have no mipmaps, such as
// rectangle, buffer and multisample textures.
void generateMipmap(Call& c) { QMR_CALL(c, void(GLenum), textureTarget(c)); }
// The names GL returns are not stored for later rows; those reach live textures by drawing small
// names again.
void genTextures(Call& c) {
  const GLsizei n = textureCount(c);
  QMR_CALL(c, void(GLsizei, GLuint*), n, c.out<GLuint>(n > 0 ? size_t(n) : 0));
}
// Shared by the rows that read a name list. It may hold 0, repeats and unknown names, and it is
// empty for a count of zero or less.
Buf<GLuint> textureNames(Call& c, GLsizei n) {
  Buf<GLuint> names = c.out<GLuint>(n > 0 ? size_t(n) : 0);
  for (size_t i = 0; i < names.n; ++i) names.p[i] = textureName(c);
  return names;
}
// Deleting a name that is bound puts that binding back to 0, so later rows may find a different
// texture bound than the last bind set.
void deleteTextures(Call& c) {
  const GLsizei n = textureCount(c);
  QMR_CALL(c, void(GLsizei, const GLuint*), n, textureNames(c, n));
}
void isTexture(Call& c) { c.note("-> %d", QMR_CALL(c, GLboolean(GLuint), textureName(c))); }
// The names are made in a statement of their own, and the priorities get one value per name, so
// both arrays have n entries.
void prioritizeTextures(Call& c) {
  const GLsizei n = textureCount(c);
  Buf<GLuint> names = textureNames(c, n);
  QMR_CALL(c, void(GLsizei, const GLuint*, const GLclampf*), n, names, c.in<GLclampf>(n > 0 ? size_t(n) : 0));
}
// One answer is reserved per name. GL fills the array only if some texture is not resident, so
// after a true result the buffer may be untouched.
void areTexturesResident(Call& c) {
  const GLsizei n = textureCount(c);
  Buf<GLuint> names = textureNames(c, n);
  c.note("-> %d", QMR_CALL(c, GLboolean(GLsizei, const GLuint*, GLboolean*), n, names,
                           c.out<GLboolean>(n > 0 ? size_t(n) : 0)));
}
// Units 0 to 47 in 90 of 100 calls, the same span bindSampler mostly uses, so samplers and
// textures meet on the same units.
void activeTexture(Call& c) {
  QMR_CALL(c, void(GLenum), c.flag(90) ? En{GLenum(GL_TEXTURE0 + c.r.below(48))} : texUnit(c));
}
void clientActiveTexture(Call& c) { QMR_CALL(c, void(GLenum), texUnit(c)); }

// ---- framebuffer and renderbuffer objects ----

GLuint fboName(Call& c) { return c.flag(95) ? GLuint(c.small(0, 6)) : GLuint(c.r.next()); }
En fboTarget(Call& c) { return c.e({GL_FRAMEBUFFER, GL_DRAW_FRAMEBUFFER, GL_READ_FRAMEBUFFER}); }
// Besides the attachment points of framebuffer objects the list has names such as GL_BACK_LEFT and
// GL_DEPTH, which GL accepts only when the default framebuffer is queried. Attaching something to
// them must fail.
En fboAttachment(Call& c) {
  return c.e({GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT7, GL_DEPTH_ATTACHMENT,
              GL_STENCIL_ATTACHMENT, GL_DEPTH_STENCIL_ATTACHMENT, GL_FRONT_LEFT, GL_BACK_LEFT, GL_DEPTH,
              GL_STENCIL, GL_AUX0});
}
// Level 14 is the smallest level of a texture 16384 texels wide, so the range runs from just below
// zero to the end of the chain of a very large texture.
GLint fboLevel(Call& c) { return c.small(-1, 14); }
// Five in 100 sizes may be any integer, which covers negative sizes and ones above the
// renderbuffer limit; the others stay at 40 or less to keep storage small.
GLsizei fboSize(Call& c) { return c.flag(95) ? c.small(-1, 40) : GLsizei(c.val<GLint>()); }
void bindFramebuffer(Call& c) { QMR_CALL(c, void(GLenum, GLuint), fboTarget(c), fboName(c)); }
// Renderbuffers and framebuffers have separate name spaces in GL but share fboName here, so the
// same number often names one object of each kind.
void bindRenderbuffer(Call& c) { QMR_CALL(c, void(GLenum, GLuint), c.e({GL_RENDERBUFFER}), fboName(c)); }
// Used for both framebuffers and renderbuffers. In 5 of 100 calls the pointer is null whatever the
// count is, so the commands are also called with nowhere to write the names.
void genFboNames(Call& c) {
  const GLsizei n = textureCount(c);
  QMR_CALL(c, void(GLsizei, GLuint*), n, c.flag(5) ? Buf<GLuint>{nullptr, 0} : c.out<GLuint>(n > 0 ? size_t(n) : 0));
}
// Also used for both kinds. Deleting a bound framebuffer or renderbuffer returns that binding to
// 0, which changes what later attach and storage rows act on.
void deleteFboNames(Call& c) {
  const GLsizei n = textureCount(c);
  Buf<GLuint> names = c.out<GLuint>(n > 0 ? size_t(n) : 0);
  for (size_t i = 0; i < names.n; ++i) names.p[i] = fboName(c);
  QMR_CALL(c, void(GLsizei, const GLuint*), n, names);
}
void isFboName(Call& c) { c.note("-> %d", QMR_CALL(c, GLboolean(GLuint), fboName(c))); }
// Covers colour, integer, float, depth and stencil formats. GL_RGB9_E5 is a texture format that GL
// does not require to be renderable.
En renderbufferFormat(Call& c) {
  return c.e({GL_RGBA4, GL_RGB5_A1, GL_RGB565, GL_DEPTH_COMPONENT16, GL_STENCIL_INDEX8, GL_RGBA8, GL_RGB8,
              GL_DEPTH24_STENCIL8, GL_RGBA32F, GL_RGBA8UI, GL_R8I, GL_SRGB8_ALPHA8, GL_RGB9_E5});
}
// Width and height are separate draws, so one may be legal while the other is not. New storage
// replaces the old one of whichever renderbuffer is bound.
void renderbufferStorage(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLsizei, GLsizei), c.e({GL_RENDERBUFFER}), renderbufferFormat(c), fboSize(c),
           fboSize(c));
}
// The sample count runs from -1 to 9, so it includes a negative count, 0 for single sampling and
// counts that an implementation has to round up or refuse.
void renderbufferStorageMultisample(Call& c) {
  QMR_CALL(c, void(GLenum, GLsizei, GLenum, GLsizei, GLsizei), c.e({GL_RENDERBUFFER}), GLsizei(c.small(-1, 9)),
           renderbufferFormat(c), fboSize(c), fboSize(c));
}
// Every listed name returns one value, so one GLint is enough.
void getRenderbufferParameter(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLint*), c.e({GL_RENDERBUFFER}),
           c.e({GL_RENDERBUFFER_WIDTH, GL_RENDERBUFFER_HEIGHT, GL_RENDERBUFFER_INTERNAL_FORMAT,
                GL_RENDERBUFFER_SAMPLES, GL_RENDERBUFFER_RED_SIZE, GL_RENDERBUFFER_ALPHA_SIZE,
                GL_RENDERBUFFER_DEPTH_SIZE, GL_RENDERBUFFER_STENCIL_SIZE}),
           c.out<GLint>(1));
}
// Targets that name a single image: whole textures and, for cube maps, individual faces.
// GL_TEXTURE_CUBE_MAP itself is absent because it does not name one image.
En textureImageTarget(Call& c) {
  return c.e({GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP_POSITIVE_X,
              GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, GL_TEXTURE_RECTANGLE, GL_TEXTURE_2D_MULTISAMPLE});
}
// Serves glFramebufferTexture1D and glFramebufferTexture2D, which have the same signature. The
// target is not matched to either, so both also meet targets of the other's dimension.
void framebufferTexture12(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLenum, GLuint, GLint), fboTarget(c), fboAttachment(c), textureImageTarget(c),
           textureName(c), fboLevel(c));
}
// The last argument is the slice of a 3D texture. From -1 to 70 it usually lies past the few
// slices that the upload rows give a texture.
void framebufferTexture3D(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLenum, GLuint, GLint, GLint), fboTarget(c), fboAttachment(c),
           textureImageTarget(c), textureName(c), fboLevel(c), c.small(-1, 70));
}
// The layer may reach 300, past 256, the smallest limit on array layers that GL 3 allows, so the
// limit itself is tested as well as the texture's own depth.
void framebufferTextureLayer(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLuint, GLint, GLint), fboTarget(c), fboAttachment(c), textureName(c),
           fboLevel(c), c.small(-1, 300));
}
void framebufferTexture(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLuint, GLint), fboTarget(c), fboAttachment(c), textureName(c), fboLevel(c));
}
// The face comes from the list of image targets, which holds two cube faces among ordinary
// targets, so values that are no face are common.
void framebufferTextureFace(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLuint, GLint, GLenum), fboTarget(c), fboAttachment(c), textureName(c),
           fboLevel(c), textureImageTarget(c));
}
// A renderbuffer name that was generated but never bound has no object yet, and attaching it is an
// error, so the outcome depends on the earlier bind rows.
void framebufferRenderbuffer(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLenum, GLuint), fboTarget(c), fboAttachment(c), c.e({GL_RENDERBUFFER}),
           fboName(c));
}
// The ES 2 entries that do nothing: any arguments, nothing read or written.
void getInternalformativ(Call& c) {
  // The count is at most 4 and the buffer holds 4 values, so it would suffice even if the entry
  // filled it.
  QMR_CALL(c, void(GLenum, GLenum, GLenum, GLsizei, GLint*), c.e({GL_RENDERBUFFER}), renderbufferFormat(c),
           c.val<GLenum>(), c.small(-1, 4), c.out<GLint>(4));
}
void framebufferParameteri(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLint), fboTarget(c), c.val<GLenum>(), c.val<GLint>());
}
void getFramebufferParameteriv(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLint*), fboTarget(c), c.val<GLenum>(), c.out<GLint>(1));
}
// The count is at most 2 and the list has two entries. glDiscardFramebuffer has the same
// parameters and uses this function too.
void invalidateFramebuffer(Call& c) {
  QMR_CALL(c, void(GLenum, GLsizei, const GLenum*), fboTarget(c), c.small(-1, 2), c.in<GLenum>(2));
}
// As invalidateFramebuffer with a rectangle, whose corner may be any integer and whose size comes
// from fboSize.
void invalidateSubFramebuffer(Call& c) {
  QMR_CALL(c, void(GLenum, GLsizei, const GLenum*, GLint, GLint, GLsizei, GLsizei), fboTarget(c),
           c.small(-1, 2), c.in<GLenum>(2), c.val<GLint>(), c.val<GLint>(), fboSize(c), fboSize(c));
}
void framebufferTexture2DMultisample(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLenum, GLuint, GLint, GLsizei), fboTarget(c), fboAttachment(c),
           textureImageTarget(c), textureName(c), fboLevel(c), c.small(-1, 9));
}
// The base view may be any integer, while the number of views stays between -1 and 4.
void framebufferTextureMultiview(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLuint, GLint, GLint, GLsizei), fboTarget(c), fboAttachment(c),
           textureName(c), fboLevel(c), c.val<GLint>(), c.small(-1, 4));
}
// Which names are legal depends on what is attached: with nothing attached, most of the list must
// be refused. Each answer is a single value.
void getFramebufferAttachmentParameter(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLenum, GLint*), fboTarget(c), fboAttachment(c),
           c.e({GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE,
                GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER, GL_FRAMEBUFFER_ATTACHMENT_LAYERED,
                GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE,
                GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE,
                GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE}),
           c.out<GLint>(1));
}

// ---- sync objects ----

// Mostly a small name (live or not), sometimes any value.
SyncHandle syncHandle(Call& c) {
  // No row remembers the handle that glFenceSync returned. Live objects are reached only because
  // small integers are tried as handles, so this depends on the implementation numbering its sync
  // objects from a low value.
  return SyncHandle{c.flag(90) ? uintptr_t(c.small(0, 24)) : uintptr_t(c.r.next())};
}
void fenceSync(Call& c) {
  // The flags must be 0; 10 in 100 calls pass 1 to 3, for which GL must return a null handle and
  // create nothing.
  const GLsync s = QMR_CALL(c, GLsync(GLenum, GLbitfield), c.e({GL_SYNC_GPU_COMMANDS_COMPLETE}),
                            Bits{c.flag(90) ? 0u : GLbitfield(c.small(1, 3))});
  // The handle is a pointer type that is never followed; it is turned into an integer so the note
  // shows it in the form syncHandle draws.
  c.note("-> %zu", size_t(reinterpret_cast<uintptr_t>(s)));
}
void deleteSync(Call& c) { QMR_CALL(c, void(GLsync), syncHandle(c)); }
void isSync(Call& c) { c.note("-> %d", QMR_CALL(c, GLboolean(GLsync), syncHandle(c))); }
void clientWaitSync(Call& c) {
  // Bit 0, GL_SYNC_FLUSH_COMMANDS_BIT, is the only flag defined. Every value from 2 to 9 has some
  // other bit set, so the second range must always be refused.
  const GLbitfield flags = c.flag(85) ? GLbitfield(c.small(0, 1)) : GLbitfield(c.small(2, 9));
  // The timeout is in nanoseconds, at most 1000, so a wait on a fence that is not yet signalled
  // cannot hold up the run.
  c.note("-> 0x%X", QMR_CALL(c, GLenum(GLsync, GLbitfield, GLuint64), syncHandle(c), Bits{flags},
                             GLuint64(c.small(0, 1000))));
}
// GL accepts only flags of 0 with a timeout of GL_TIMEOUT_IGNORED. Each is broken on its own in 15
// of 100 calls, so about 72 in 100 calls have both right.
void waitSync(Call& c) {
  QMR_CALL(c, void(GLsync, GLbitfield, GLuint64), syncHandle(c), Bits{c.flag(85) ? 0u : 1u},
           c.flag(85) ? GLuint64(GL_TIMEOUT_IGNORED) : GLuint64(c.small(0, 1000)));
}
// The listed names each return one value, so one GLint is enough even when the size passed is 2.
// Sizes of 0 and -1 leave no room for the value.
void getSynciv(Call& c) {
  QMR_CALL(c, void(GLsync, GLenum, GLsizei, GLsizei*, GLint*), syncHandle(c),
           c.e({GL_OBJECT_TYPE, GL_SYNC_CONDITION, GL_SYNC_STATUS, GL_SYNC_FLAGS}), GLsizei(c.small(-1, 2)),
           c.out<GLsizei>(1), c.out<GLint>(1));
}

// ---- sampler objects ----

GLuint samplerName(Call& c) { return GLuint(c.small(0, 12)); }
// Same proportions as textureCount: 5 in 100 negative, otherwise 0 to 4.
GLsizei samplerCount(Call& c) { return c.flag(5) ? -c.small(1, 3) : c.small(0, 4); }
void genSamplers(Call& c) {
  const GLsizei n = samplerCount(c);
  QMR_CALL(c, void(GLsizei, GLuint*), n, c.out<GLuint>(n > 0 ? size_t(n) : 0));
}
// The list may name samplers that are bound to units; deleting one unbinds it there, so units
// quietly go back to the texture's own parameters.
void deleteSamplers(Call& c) {
  const GLsizei n = samplerCount(c);
  Buf<GLuint> names = c.out<GLuint>(n > 0 ? size_t(n) : 0);
  for (size_t i = 0; i < names.n; ++i) names.p[i] = samplerName(c);
  QMR_CALL(c, void(GLsizei, const GLuint*), n, names);
}
void isSampler(Call& c) { c.note("-> %d", QMR_CALL(c, GLboolean(GLuint), samplerName(c))); }
// Five in 100 calls use units 48 to 50, just past the range that activeTexture draws from most of
// the time.
void bindSampler(Call& c) {
  QMR_CALL(c, void(GLuint, GLuint), GLuint(c.flag(95) ? c.small(0, 47) : c.small(48, 50)), samplerName(c));
}
// The border colour has four components, so it is offered only when vector is true. The plain
// setters can still meet it if another source supplies it, but this function will not.
En samplerPname(Call& c, bool vector) {
  if (vector && c.flag(15)) return En{GL_TEXTURE_BORDER_COLOR};
  return c.e({GL_TEXTURE_MAG_FILTER, GL_TEXTURE_MIN_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T,
              GL_TEXTURE_WRAP_R, GL_TEXTURE_MIN_LOD, GL_TEXTURE_MAX_LOD, GL_TEXTURE_MAX_ANISOTROPY_EXT,
              GL_TEXTURE_LOD_BIAS, GL_TEXTURE_COMPARE_MODE, GL_TEXTURE_COMPARE_FUNC});
}
// Mostly a value one of the pnames takes, sometimes any value.
GLint samplerValue(Call& c) {
  // One value in 5 is arbitrary. The others are legal for at least one parameter but are not
  // matched to the one drawn, so a filter value can meet a wrap mode and must be refused.
  if (c.flag(20)) return c.val<GLint>();
  return GLint(c.pick({GL_REPEAT, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT, GL_CLAMP_TO_BORDER, GL_NEAREST,
                       GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, GL_NONE, GL_COMPARE_REF_TO_TEXTURE, GL_LESS,
                       GL_ALWAYS, 1, 4, 0}));
}
template <typename T>
void samplerParameter(Call& c) {
  const GLuint s = samplerName(c);
  const En pname = samplerPname(c, false);
  // For integer types the first test is false, so no flag is drawn and the value always comes from
  // samplerValue. Float rows take an arbitrary float in 30 of 100 calls, and an enum or integer
  // converted to float otherwise.
  const T v = std::is_floating_point_v<T> && c.flag(30) ? c.val<T>() : T(samplerValue(c));
  QMR_CALL(c, void(GLuint, GLenum, T), s, pname, v);
}
template <typename T>
void samplerParameterv(Call& c) {
  const GLuint s = samplerName(c);
  const En pname = samplerPname(c, true);
  // Four values for every parameter, because the border colour reads all four; the other
  // parameters read just the first.
  Buf<T> v = c.in<T>(4);
  // Most of the time the first value is replaced by a likely one, as random contents would rarely
  // pass for an enum. The border colour keeps its contents, since any colour is legal.
  if (pname.v != GL_TEXTURE_BORDER_COLOR && c.flag(70)) v.p[0] = T(samplerValue(c));
  QMR_CALL(c, void(GLuint, GLenum, const T*), s, pname, v);
}
// Room for four values, as the border colour may be asked for. The other names write one.
template <typename T>
void getSamplerParameter(Call& c) {
  QMR_CALL(c, void(GLuint, GLenum, T*), samplerName(c), samplerPname(c, true), c.out<T>(4));
}

// ---- texture parameters ----

En texParamTarget(Call& c) {
  // Mostly targets that have parameters of their own.
  if (c.flag(70))
    return c.e({GL_TEXTURE_2D, GL_TEXTURE_1D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_RECTANGLE,
                GL_TEXTURE_1D_ARRAY, GL_TEXTURE_2D_ARRAY, GL_TEXTURE_EXTERNAL_OES});
  // The remaining 30 in 100 are special cases: multisample targets have no sampler state, while
  // buffer textures, single faces and proxies take no parameters at all.
  return c.e({GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_TEXTURE_CUBE_MAP_ARRAY,
              GL_TEXTURE_BUFFER, GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_PROXY_TEXTURE_2D, GL_PROXY_TEXTURE_CUBE_MAP,
              GL_PROXY_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_1D_ARRAY, 0x1234});
}
// Shared by the setters and the queries. It holds names that can only be read, such as
// GL_TEXTURE_WIDTH and GL_TEXTURE_RESIDENT, and names that need the vector form, such as
// GL_TEXTURE_BORDER_COLOR, so each command also meets names it must refuse.
En texParamName(Call& c) {
  return c.e({GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R, GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER,
              GL_TEXTURE_BORDER_COLOR, GL_TEXTURE_PRIORITY, GL_TEXTURE_MIN_LOD, GL_TEXTURE_MAX_LOD,
              GL_TEXTURE_BASE_LEVEL, GL_TEXTURE_MAX_LEVEL, GL_TEXTURE_LOD_BIAS, GL_DEPTH_TEXTURE_MODE,
              GL_TEXTURE_COMPARE_MODE, GL_TEXTURE_COMPARE_FUNC, GL_TEXTURE_COMPARE_FAIL_VALUE_ARB,
              GL_GENERATE_MIPMAP, GL_TEXTURE_MAX_ANISOTROPY_EXT, GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_A,
              GL_TEXTURE_SWIZZLE_RGBA, GL_TEXTURE_RESIDENT, GL_TEXTURE_WIDTH, GL_TEXTURE_IMMUTABLE_FORMAT});
}
// Mostly a value some parameter accepts, sometimes any value.
template <typename T>
T texParamValue(Call& c) {
  // The share of arbitrary values is higher than for samplers, 40 in 100, as several parameters
  // here, such as levels, priority and LOD limits, take plain numbers.
  if (c.flag(40)) return c.val<T>();
  const GLenum v = c.pick({GL_NEAREST, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_REPEAT,
                           GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_CLAMP, GL_MIRRORED_REPEAT, GL_RED, GL_ALPHA,
                           GL_ONE, GL_ZERO, GL_LUMINANCE, GL_LEQUAL, GL_COMPARE_REF_TO_TEXTURE, 1, 2, 256, 1000});
  // The conversion is by value, so an enum is not scaled for fixed point: GL_NEAREST reaches
  // glTexParameterx as 0x2600, which is how ES 1 expects enums.
  return T(v);
}
template <typename T>
void texParameter(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, T), texParamTarget(c), texParamName(c), texParamValue<T>(c));
}
// All four values are drawn, because the border colour and GL_TEXTURE_SWIZZLE_RGBA read four; for
// the swizzle each of them has to be legal by itself.
template <typename T>
void texParameterv(Call& c) {
  Buf<T> v = c.out<T>(4);
  for (size_t i = 0; i < 4; ++i) v.p[i] = texParamValue<T>(c);
  QMR_CALL(c, void(GLenum, GLenum, const T*), texParamTarget(c), texParamName(c), v);
}
// Four values is the most that any listed name returns.
template <typename T>
void getTexParameter(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, T*), texParamTarget(c), texParamName(c), c.out<T>(4));
}
// GL_TEXTURE_MIN_FILTER belongs to the whole texture and not to a level, so a level query must
// refuse it.
En texLevelName(Call& c) {
  return c.e({GL_TEXTURE_WIDTH, GL_TEXTURE_HEIGHT, GL_TEXTURE_DEPTH, GL_TEXTURE_INTERNAL_FORMAT, GL_TEXTURE_BORDER,
              GL_TEXTURE_RED_SIZE, GL_TEXTURE_ALPHA_SIZE, GL_TEXTURE_SHARED_SIZE, GL_TEXTURE_RED_TYPE,
              GL_TEXTURE_ALPHA_TYPE, GL_TEXTURE_COMPRESSED, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, GL_TEXTURE_SAMPLES,
              GL_TEXTURE_FIXED_SAMPLE_LOCATIONS, GL_TEXTURE_MIN_FILTER});
}
// The target is drawn from the parameter list, so proxies and single cube faces occur, which are
// legal for level queries although setters refuse them.
template <typename T>
void getTexLevelParameter(Call& c) {
  QMR_CALL(c, void(GLenum, GLint, GLenum, T*), texParamTarget(c), GLint(c.small(-1, 14)), texLevelName(c),
           c.out<T>(1));
}

// ---- performance counters ----

GLint counterKind(Call& c) {
  // About 90 in 100 calls get to the last line, since the two rare cases are tried one after the
  // other at 5 in 100 each.
  if (c.flag(5)) return GLint(0x3000);
  if (c.flag(5)) return c.small(39, 80);
  // The low part is 0 to 38, and one call in 5 also sets a field of 0 to 31 starting at bit 18.
  // Kind 5 with field value 3 becomes 0xC0005. The two parts never overlap, so the bitwise or
  // works as a sum.
  return c.small(0, 38) | (c.flag(20) ? GLint(c.small(0, 31) << 18) : 0);
}
GLint counterName(Call& c) { return c.small(0, 12); }
// The entry takes its pointer as an integer argument, so the address is cast by hand.
void genCounters(Call& c) {
  const GLint n = c.small(-1, 4);
  QMR_CALL(c, void(GLint, GLintptr), n, GLintptr(c.out<GLuint>(n > 0 ? size_t(n) : 0).p));
}
// The loop index is signed like n, so a count of -1 runs it zero times and the empty list is never
// written.
void deleteCounters(Call& c) {
  const GLint n = c.small(-1, 3);
  Buf<GLuint> ids = c.out<GLuint>(n > 0 ? size_t(n) : 0);
  for (GLint i = 0; i < n; ++i) ids.p[i] = GLuint(counterName(c));
  QMR_CALL(c, void(GLint, GLintptr), n, GLintptr(ids.p));
}
// The kind may carry the field at bit 18, and the last argument is 1 in 20 of 100 calls and
// otherwise 0.
void beginCounter(Call& c) {
  QMR_CALL(c, void(GLint, GLint, GLint), counterKind(c), counterName(c), GLint(c.flag(20)));
}
// The mask removes the field that starts at bit 18, so the end names just the kind: 0xC0005
// becomes 5. It is a fresh draw and need not match the kind last begun.
void endCounter(Call& c) { QMR_CALL(c, void(GLint), counterKind(c) & 0xFFFF); }
void getCounter(Call& c) {
  // Counter 0 is chosen in 20 of 100 calls and can also come from counterName, which makes about
  // 26 in 100 together.
  const GLint id = c.flag(20) ? 0 : counterName(c);
  // The id must be known first: id 0 goes with the pnames 39 to 47, any other id with the two
  // query result names.
  const GLint pname = id == 0 ? c.small(39, 47) : GLint(c.e({GL_QUERY_RESULT, GL_QUERY_RESULT_AVAILABLE}));
  // Pnames 42 and 43 fill a counter-location record that names a code
  // buffer and its size; the others write one value.
  Buf<uint64_t> result = c.out<uint64_t>(3);
  if (id == 0 && (pname == 42 || pname == 43)) {
    Buf<uint8_t> code = c.out<uint8_t>(16);
    // The high half of the first word is the capacity in bytes and the low half the identifier.
    // With a 16-byte buffer the word is 0x1000000000.
    result.p[0] = uint64_t(code.n) << 32;  // identifier 0, capacity
    // The address of the code buffer. The Buf named code goes out of scope before the call below,
    // so the record relies on the memory itself outliving that variable.
    result.p[1] = uint64_t(reinterpret_cast<uintptr_t>(code.p));
    result.p[2] = 0;
  }
  // For ids other than 0 the three words are more room than the single value needs.
  QMR_CALL(c, void(GLint, GLint, GLintptr), id, pname, GLintptr(result.p));
}
// The entry returns an address as an integer. Only whether it is null is noted, because the
// address itself may differ from run to run and would make notes impossible to compare.
void getCounterInfo(Call& c) {
  c.note("-> %s", QMR_CALL(c, GLintptr(GLint), c.small(-2, 27)) ? "row" : "null");
}
// The count is at most 3 and the buffer holds four names, so one size does for every count,
// negative ones included. The gen and delete rows share it.
void perfCountersQ7(Call& c) {
  QMR_CALL(c, void(GLint, GLintptr), c.small(-1, 3), GLintptr(c.out<GLuint>(4).p));
}
// The second argument is the address of four writable integers, given as an integer because that
// is how the entry takes it.
void playerCommand(Call& c) {
  c.note("-> %d", QMR_CALL(c, GLint(GLint, GLintptr), c.small(0, 4), GLintptr(c.out<GLuint>(4).p)));
}

// ---- immutable storage, multisample and buffer textures, EGL images ----

GLsizei storageLevels(Call& c) { return c.flag(85) ? c.small(1, 6) : c.small(-1, 15); }
// Levels are drawn apart from sizes, so they may not fit: size 32 allows 6 levels (32, 16, 8, 4,
// 2, 1), but size 4 only 3, and asking for more must be refused.
GLsizei storageSize(Call& c) { return c.flag(85) ? c.small(1, 32) : c.small(-2, 5000); }
// Immutable storage needs a sized format. GL_RGBA and GL_LUMINANCE are unsized and are there to be
// refused.
En storageFormat(Call& c) {
  return c.e({GL_RGBA8, GL_R8, GL_RGBA32F, GL_RGBA16F, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_RGBA,
              GL_LUMINANCE, GL_DEPTH_COMPONENT24});
}
void texStorage1D(Call& c) {
  QMR_CALL(c, void(GLenum, GLsizei, GLenum, GLsizei), En{GL_TEXTURE_1D}, storageLevels(c), storageFormat(c),
           storageSize(c));
}
// A cube map needs equal width and height, and these are separate draws, so most cube map calls
// fail on that rule. GL_TEXTURE_3D is the wrong target for a 2D definition.
void texStorage2D(Call& c) {
  QMR_CALL(c, void(GLenum, GLsizei, GLenum, GLsizei, GLsizei),
           c.e({GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D}), storageLevels(c), storageFormat(c),
           storageSize(c), storageSize(c));
}
void texStorage3D(Call& c) {
  // One depth in 10 is 250 to 300, which straddles 256, the smallest array layer limit that GL 3
  // allows, while width and height are drawn as usual.
  const GLsizei depth = c.flag(10) ? c.small(250, 300) : storageSize(c);
  QMR_CALL(c, void(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLsizei),
           c.e({GL_TEXTURE_3D, GL_TEXTURE_2D_ARRAY, GL_TEXTURE_2D}), storageLevels(c), storageFormat(c),
           storageSize(c), storageSize(c), depth);
}
// The sample count is -1 to 8. Zero samples are not allowed for a multisample texture, so both -1
// and 0 must be refused.
void texImage2DMultisample(Call& c) {
  QMR_CALL(c, void(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLboolean),
           c.e({GL_TEXTURE_2D_MULTISAMPLE, GL_PROXY_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_2D}), c.small(-1, 8),
           storageFormat(c), storageSize(c), storageSize(c), GLboolean(c.flag(50)));
}
// As the 2D form, with -1 to 300 layers, which passes the smallest array layer limit that GL 3
// allows.
void texImage3DMultisample(Call& c) {
  QMR_CALL(c, void(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLsizei, GLboolean),
           c.e({GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_PROXY_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_TEXTURE_3D}),
           c.small(-1, 8), storageFormat(c), storageSize(c), storageSize(c), c.small(-1, 300),
           GLboolean(c.flag(50)));
}
// A sample position is an x and y pair, hence two floats. The index may be as high as the sample
// count of the framebuffer or above it, and must then be refused.
void getMultisamplefv(Call& c) {
  QMR_CALL(c, void(GLenum, GLuint, GLfloat*), c.e({GL_SAMPLE_POSITION, GL_SAMPLES}), GLuint(c.small(0, 9)),
           c.out<GLfloat>(2));
}
// Word 0 covers samples 0 to 31. Words 1 and 2 exist only where the implementation has that many
// mask words, and are refused elsewhere.
void sampleMaski(Call& c) { QMR_CALL(c, void(GLuint, GLbitfield), GLuint(c.small(0, 2)), GLbitfield(c.r.next())); }
// GL_RGB8 is not a legal format for a buffer texture and GL_TEXTURE_2D is the wrong target; the
// buffer name may be 0, which detaches the current buffer.
void texBuffer(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLuint), c.e({GL_TEXTURE_BUFFER, GL_TEXTURE_2D}),
           c.e({GL_RGBA32F, GL_RGBA8, GL_R8, GL_RGBA16F, GL_RGB8}), GLuint(c.small(0, 8)));
}
// A handle the loader does not know: its lookup answers none.
void eglImageTarget(Call& c) {
  // The handle is the address of a small live buffer: not null, but not an EGL image either. The
  // same function serves the texture and the renderbuffer entry, as their signatures agree.
  QMR_CALL(c, void(GLenum, GLeglImageOES), c.e({GL_TEXTURE_2D, 0x8D65 /* GL_TEXTURE_EXTERNAL_OES */, GL_TEXTURE_3D}),
           c.out<uint8_t>(8));
}

// ---- buffer regions and swap hints ----

GLuint regionId(Call& c) { return c.flag(10) ? 0xFFFFFFFFu : GLuint(c.small(0, 6)); }
// Also used for widths and heights, so negative sizes are as common as negative positions.
GLint regionCoord(Call& c) { return c.flag(90) ? c.small(-8, 80) : GLint(c.val<GLint>()); }
// The returned id is noted but not stored; the other region rows draw their ids from 0 to 6 and
// find live regions that way.
void newBufferRegion(Call& c) {
  c.note("-> %u", QMR_CALL(c, GLuint(GLenum), En{GLenum(c.small(0, 5))}));
}
void deleteBufferRegion(Call& c) { QMR_CALL(c, void(GLuint), regionId(c)); }
// Position and size are separate draws, so the rectangle often reaches outside the window or the
// region, and it must be clipped or refused.
void readBufferRegion(Call& c) {
  QMR_CALL(c, void(GLuint, GLint, GLint, GLsizei, GLsizei), regionId(c), regionCoord(c), regionCoord(c),
           regionCoord(c), regionCoord(c));
}
// The last two values are the position inside the region to copy from, drawn like the others and
// therefore sometimes outside it.
void drawBufferRegion(Call& c) {
  QMR_CALL(c, void(GLuint, GLint, GLint, GLsizei, GLsizei, GLint, GLint), regionId(c), regionCoord(c),
           regionCoord(c), regionCoord(c), regionCoord(c), regionCoord(c), regionCoord(c));
}
void addSwapHintRect(Call& c) {
  QMR_CALL(c, void(GLint, GLint, GLsizei, GLsizei), regionCoord(c), regionCoord(c), regionCoord(c),
           regionCoord(c));
}

// GLSL shader and program objects: small names that both kinds share,
// sources with measured, counted and null strings, and null outputs.
GLuint glslName(Call& c) { return GLuint(c.small(0, 10)); }
// The buffer is allocated before this call and passed by value, so just the pointer in the
// returned copy is cleared. Its length is kept and no longer tells whether there is memory behind
// it.
template <typename T>
Buf<T> orNull(Call& c, Buf<T> b, uint32_t percent) {
  if (c.flag(percent)) b.p = nullptr;
  return b;
}
// Sizes up to 24 are shorter than many logs and sources, so truncated answers are common; one call
// in 10 passes -1 or -2.
GLsizei glslSize(Call& c) { return c.flag(10) ? -c.small(1, 2) : c.small(0, 24); }
En shaderType(Call& c) {
  return c.flag(90) ? c.e({GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_GEOMETRY_SHADER})
                    : c.e({GL_TESS_CONTROL_SHADER, GL_NONE});
}
// The shaders of the GLSL corpus, read once from the source tree.
const std::vector<std::string>& corpusShaders() {
  // The static local is filled on the first call and never changed afterwards. shaderSource hands
  // out pointers into these strings, so they have to stay in place for the whole run.
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    // If the manifest cannot be opened, the loop below ends at once and the list stays empty;
    // shaderSource checks for that before it picks from it.
    std::ifstream manifest(std::string(QM_GLSL_CORPUS_DIR) + "/corpus.txt");
    for (std::string line; std::getline(manifest, line);) {
      // Blank lines, lines starting with # and lines starting with a space name no shader.
      if (line.empty() || line[0] == '#' || line[0] == ' ') continue;
      // The file name is the text before the first space. A line without a space gives the whole
      // line, because find then returns npos and substr takes everything. Binary mode keeps the
      // line endings as they are in the file.
      std::ifstream in(std::string(QM_GLSL_CORPUS_DIR) + "/" + line.substr(0, line.find(' ')), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      // A file that is missing or empty yields no text and is left out, so every corpus entry has
      // at least one character.
      if (!text.str().empty()) out.push_back(text.str());
    }
    return out;
  }();
  return texts;
}
// Shader text cut short or put together wrongly, to be joined with the
// other pieces.
const char* const kBrokenShaderPieces[] = {
    "void main() { float x = (1.0; }",
    "uniform vec4",
    "layout(location = ",
    "struct S { float a; ",
    "void f(inout) {}",
    "#version 300 es\nprecision",
    "void main() { vec3 v = vec3(1.0, 2.0); v.xx = vec2(0.0); }",
    "}}} ))) ]]]",
    "float a[2][3](int b);",
    "void main() { while (bool b) {} }",
    "layout(triangles) in; layout(points) out;",
    "void main() { gl_FragColor = texture2D(s, uv) discard; }",
};
// Corpus shaders handed out per context: each may be compiled by every
// later glCompileShader row, so their count bounds the sequence's compile time.
constexpr int kCorpusShaderSourcesPerContext = 24;

void shaderSource(Call& c) {
  static const char* const kPieces[] = {"void main(){}", "", "#version 100\n", nullptr, "x\0y"};
  const std::vector<std::string>& corpus = corpusShaders();
  // A count of -1 must be refused; it gives an empty string array, and the lengths below follow
  // that array's size.
  const GLsizei n = c.flag(5) ? -1 : c.small(0, 4);
  Buf<const char*> strings = c.out<const char*>(n > 0 ? size_t(n) : 0);
  for (size_t i = 0; i < strings.n; ++i) {
    const uint32_t k = c.r.below(10);
    if (k < 6) {
      // k is 0 to 5 here, so k % 5 gives the first piece twice the chance of each of the others.
      strings.p[i] = kPieces[k % 5];
    } else if (k < 8 && !corpus.empty() && c.ctx().corpusShaderSources < kCorpusShaderSourcesPerContext) {
      // Counted per string and not per call, so one call can use up to four of the context's 24.
      // Once they are spent, the same draws fall through to the broken pieces.
      ++c.ctx().corpusShaderSources;
      // The pointer goes straight into the corpus text without a copy, which works because that
      // list lives as long as the program.
      strings.p[i] = corpus[c.r.below(uint32_t(corpus.size()))].c_str();
    } else {
      // The array's length is computed from its size, so pieces can be added to the list without
      // changing this line.
      strings.p[i] = kBrokenShaderPieces[c.r.below(sizeof kBrokenShaderPieces / sizeof kBrokenShaderPieces[0])];
    }
  }
  Buf<GLint> lengths = c.out<GLint>(strings.n);
  for (size_t i = 0; i < lengths.n; ++i) lengths.p[i] = c.small(-1, 6);
  // Half of the calls pass no length array at all, which makes GL measure every string up to its
  // terminator.
  QMR_CALL(c, void(GLuint, GLsizei, const char* const*, const GLint*), glslName(c), n,
           orNull(c, strings, 5), orNull(c, lengths, 50));
}
// GL_LINK_STATUS belongs to programs, so a shader query must refuse it.
En shaderPname(Call& c) {
  return c.e({GL_SHADER_TYPE, GL_DELETE_STATUS, GL_COMPILE_STATUS, GL_INFO_LOG_LENGTH,
              GL_SHADER_SOURCE_LENGTH, GL_LINK_STATUS});
}
// GL_SHADER_TYPE belongs to shaders and is there to be refused. The geometry and transform
// feedback names depend on how the program was linked.
En programPname(Call& c) {
  return c.e({GL_DELETE_STATUS, GL_LINK_STATUS, GL_VALIDATE_STATUS, GL_INFO_LOG_LENGTH,
              GL_ATTACHED_SHADERS, GL_ACTIVE_UNIFORMS, GL_ACTIVE_UNIFORM_MAX_LENGTH,
              GL_ACTIVE_ATTRIBUTES, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, GL_TRANSFORM_FEEDBACK_BUFFER_MODE,
              GL_GEOMETRY_VERTICES_OUT, GL_GEOMETRY_INPUT_TYPE, GL_SHADER_TYPE});
}
// The caller supplies the name to query, so shader, program and ARB object rows share this body.
// Every name in those lists writes one value.
template <typename T>
void getGlslParam(Call& c, En pname) {
  QMR_CALL(c, void(GLuint, GLenum, T*), glslName(c), pname, orNull(c, c.out<T>(1), 5));
}
// GL writes at most size characters, terminator included, so the text buffer has just that length.
// Sizes of zero or less get one character that must stay unwritten. The source and info log rows
// all use this function.
void textQuery(Call& c) {
  const GLsizei size = glslSize(c);
  QMR_CALL(c, void(GLuint, GLsizei, GLsizei*, char*), glslName(c), size,
           orNull(c, c.out<GLsizei>(1), 20), orNull(c, c.out<char>(size > 0 ? size_t(size) : 1), 5));
}
// The same pattern as textQuery with names in place of characters: the array has room for max
// entries, and for one when max is not positive.
void attachedShaders(Call& c) {
  const GLsizei max = glslSize(c);
  QMR_CALL(c, void(GLuint, GLsizei, GLsizei*, GLuint*), glslName(c), max,
           orNull(c, c.out<GLsizei>(1), 20), orNull(c, c.out<GLuint>(max > 0 ? size_t(max) : 1), 5));
}
// Half of the values suit the vertex count and half are primitive types, but they are not matched
// to the name, so a primitive type can arrive as a vertex count.
void programParameter(Call& c) {
  QMR_CALL(c, void(GLuint, GLenum, GLint), glslName(c),
           c.e({GL_GEOMETRY_VERTICES_OUT, GL_GEOMETRY_INPUT_TYPE, GL_GEOMETRY_OUTPUT_TYPE, GL_NONE}),
           c.flag(50) ? c.small(-1, 300) : GLint(c.pick({GL_POINTS, GL_LINES, GL_TRIANGLES, GL_LINE_STRIP})));
}
// The name list has at least one entry even for a count of 0 or -1. The binary length is at most
// 8, the size of the buffer behind it.
void shaderBinary(Call& c) {
  const GLsizei n = c.small(-1, 4);
  Buf<GLuint> names = c.out<GLuint>(n > 0 ? size_t(n) : 1);
  for (size_t i = 0; i < names.n; ++i) names.p[i] = glslName(c);
  QMR_CALL(c, void(GLsizei, const GLuint*, GLenum, const void*, GLsizei), n,
           orNull(c, names, 5), En{0}, orNull(c, c.in<uint8_t>(8), 5), c.small(-1, 8));
}
// The range is a pair, for the low and the high end, and the precision is one value. GL_HIGH_INT +
// 1 is the value just past the last precision type, so it must be refused.
void precisionFormat(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLint*, GLint*),
           c.e({GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_GEOMETRY_SHADER}),
           c.e({GL_LOW_FLOAT, GL_HIGH_FLOAT, GL_MEDIUM_INT, GL_HIGH_INT + 1}),
           orNull(c, c.out<GLint>(2), 10), orNull(c, c.out<GLint>(1), 10));
}

// The first field names the entry and the last one builds its arguments. Several names can share a
// function, but its signature must be that of every entry it serves. glPushName appears twice on
// purpose: once for single pushes and once for the long runs.
const Row kRows[] = {
    {"glMap1f", kDesk, 2, map1<GLfloat>},
    {"glMap1d", kDesk, 1, map1<GLdouble>},
    {"glMap2f", kDesk, 2, map2<GLfloat>},
    {"glMap2d", kDesk, 1, map2<GLdouble>},
    {"glGetMapfv", kDesk, 1, getMap<GLfloat>},
    {"glGetMapdv", kDesk, 1, getMap<GLdouble>},
    {"glGetMapiv", kDesk, 1, getMap<GLint>},
    {"glMapGrid1f", kDesk, 1, mapGrid1<GLfloat>},
    {"glMapGrid1d", kDesk, 1, mapGrid1<GLdouble>},
    {"glMapGrid2f", kDesk, 1, mapGrid2<GLfloat>},
    {"glMapGrid2d", kDesk, 1, mapGrid2<GLdouble>},
    {"glEvalCoord1f", kDesk, 2, scalars<GLfloat, 1>},
    {"glEvalCoord1fv", kDesk, 1, vector<GLfloat, 1>},
    {"glEvalCoord1d", kDesk, 1, scalars<GLdouble, 1>},
    {"glEvalCoord1dv", kDesk, 1, vector<GLdouble, 1>},
    {"glEvalCoord2f", kDesk, 2, scalars<GLfloat, 2>},
    {"glEvalCoord2fv", kDesk, 1, vector<GLfloat, 2>},
    {"glEvalCoord2d", kDesk, 1, scalars<GLdouble, 2>},
    {"glEvalCoord2dv", kDesk, 1, vector<GLdouble, 2>},
    {"glEvalMesh1", kDesk, 2, evalMesh1},
    {"glEvalMesh2", kDesk, 2, evalMesh2},
    {"glEvalPoint1", kDesk, 1, evalPoint1},
    {"glEvalPoint2", kDesk, 1, evalPoint2},

    {"glSelectBuffer", kDesk, 2, selectBuffer},
    {"glFeedbackBuffer", kDesk, 2, feedbackBuffer},
    {"glRenderMode", kDesk, 4, renderMode},
    {"glInitNames", kDesk, 1, noArgs<void>},
    {"glPushName", kDesk, 2, name},
    {"glPushName", kDesk, 1, pushNames},
    {"glPopName", kDesk, 2, noArgs<void>},
    {"glLoadName", kDesk, 2, name},
    {"glPassThrough", kDesk, 1, scalars<GLfloat, 1>},

    {"glQueryCounter", kD2, 2, queryCounter},
    {"glGetQueryObjecti64v", kES2, 1, getQueryObject64<GLint64>},
    {"glGetQueryObjectui64v", kES2, 1, getQueryObject64<GLuint64>},
    {"glGenQueries", kD2, 2, genQueries},
    {"glDeleteQueries", kD2, 1, deleteQueries},
    {"glIsQuery", kD2, 1, isQuery},
    {"glBeginQuery", kD2, 3, beginQuery},
    {"glEndQuery", kD2, 3, endQuery},
    {"glGetQueryiv", kD2, 1, getQueryiv},
    {"glGetQueryObjectiv", kD2, 1, getQueryObject<GLint>},
    {"glGetQueryObjectuiv", kD2, 2, getQueryObject<GLuint>},
    {"glGetQueryObjecti64vEXT", kDesk, 1, getQueryObject<GLint64>},
    {"glGetQueryObjectui64vEXT", kDesk, 1, getQueryObject<GLuint64>},
    {"glBeginQueryNV", kDesk, 1, beginQueryNV},
    {"glEndQueryNV", kDesk, 1, noArgs<void>},
    {"glBeginConditionalRender", kDesk, 2, beginConditionalRender},
    {"glEndConditionalRender", kDesk, 2, noArgs<void>},

    {"glBindTexture", kD12, 3, bindTexture},
    {"glGenTextures", kD12, 1, genTextures},
    {"glDeleteTextures", kD12, 1, deleteTextures},
    {"glIsTexture", kD12, 1, isTexture},
    {"glPrioritizeTextures", kDesk, 1, prioritizeTextures},
    {"glAreTexturesResident", kDesk, 1, areTexturesResident},
    {"glActiveTexture", kD12, 2, activeTexture},
    {"glClientActiveTexture", kDesk | kES1, 1, clientActiveTexture},

    {"glBindFramebuffer", kD12, 3, bindFramebuffer},
    {"glBindRenderbuffer", kD12, 2, bindRenderbuffer},
    {"glBindRenderbufferEXT", kDesk, 1, bindRenderbuffer},
    {"glGenFramebuffers", kD12, 1, genFboNames},
    {"glGenRenderbuffers", kD12, 1, genFboNames},
    {"glDeleteFramebuffers", kD12, 1, deleteFboNames},
    {"glDeleteRenderbuffers", kD12, 1, deleteFboNames},
    {"glIsFramebuffer", kD12, 1, isFboName},
    {"glIsRenderbuffer", kD12, 1, isFboName},
    {"glRenderbufferStorage", kD12, 2, renderbufferStorage},
    {"glRenderbufferStorageMultisample", kD12, 1, renderbufferStorageMultisample},
    {"glGetRenderbufferParameteriv", kD12, 1, getRenderbufferParameter},
    {"glFramebufferTexture1D", kDesk | kES1, 1, framebufferTexture12},
    {"glFramebufferTexture2D", kD12, 3, framebufferTexture12},
    {"glFramebufferTexture3D", kD12, 1, framebufferTexture3D},
    {"glFramebufferTextureLayer", kD2, 1, framebufferTextureLayer},
    {"glFramebufferTexture", kD2, 1, framebufferTexture},
    {"glFramebufferTextureFace", kDesk, 1, framebufferTextureFace},
    {"glFramebufferRenderbuffer", kD12, 2, framebufferRenderbuffer},
    {"glGetFramebufferAttachmentParameteriv", kD12, 2, getFramebufferAttachmentParameter},
    {"glGetInternalformativ", kES2, 1, getInternalformativ},
    {"glFramebufferParameteri", kES2, 1, framebufferParameteri},
    {"glGetFramebufferParameteriv", kES2, 1, getFramebufferParameteriv},
    {"glInvalidateFramebuffer", kES2, 1, invalidateFramebuffer},
    {"glInvalidateSubFramebuffer", kES2, 1, invalidateSubFramebuffer},
    {"glDiscardFramebuffer", kES2, 1, invalidateFramebuffer},
    {"glFramebufferTexture2DMultisample", kES2, 1, framebufferTexture2DMultisample},
    {"glFramebufferTextureMultiviewOVR", kES2, 1, framebufferTextureMultiview},
    {"glCheckFramebufferStatus", kD2, 1, checkFramebufferStatus},
    {"glBlitFramebuffer", kD2, 2, blitFramebuffer},
    {"glGenerateMipmap", kD2, 2, generateMipmap},
    {"glTexStorage1D", kDesk, 1, texStorage1D},
    {"glTexStorage2D", kD2, 3, texStorage2D},
    {"glTexStorage3D", kD2, 2, texStorage3D},
    {"glTexImage2DMultisample", kDesk, 2, texImage2DMultisample},
    {"glTexImage3DMultisample", kDesk, 1, texImage3DMultisample},
    {"glGetMultisamplefv", kD2, 1, getMultisamplefv},
    {"glSampleMaski", kD2, 1, sampleMaski},
    {"glTexBuffer", kD2, 2, texBuffer},
    {"glEGLImageTargetTexture2DOES", kD12, 1, eglImageTarget},
    {"glEGLImageTargetRenderbufferStorageOES", kES1 | kES2, 1, eglImageTarget},
    {"glTexBufferRange", kES2, 1,
     [](Call& c) { QMR_CALL(c, void(GLenum, GLenum, GLuint, GLintptr, GLsizeiptr), En{GL_TEXTURE_BUFFER}, En{GL_RGBA8}, GLuint(c.small(0, 4)), GLintptr(c.small(0, 64)), GLsizeiptr(c.small(0, 64))); }},
    {"glTexStorage2DMultisample", kES2, 1,
     [](Call& c) { QMR_CALL(c, void(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLboolean), En{GL_TEXTURE_2D_MULTISAMPLE}, c.small(0, 4), En{GL_RGBA8}, c.small(0, 16), c.small(0, 16), GLboolean(0)); }},
    {"glTexStorage3DMultisample", kES2, 1,
     [](Call& c) { QMR_CALL(c, void(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLsizei, GLboolean), En{GL_TEXTURE_2D_MULTISAMPLE_ARRAY}, c.small(0, 4), En{GL_RGBA8}, c.small(0, 16), c.small(0, 16), c.small(0, 4), GLboolean(0)); }},
    {"glBindImageTexture", kES2, 1,
     [](Call& c) { QMR_CALL(c, void(GLuint, GLuint, GLint, GLboolean, GLint, GLenum, GLenum), GLuint(c.small(0, 4)), GLuint(c.small(0, 4)), c.small(0, 2), GLboolean(0), c.small(0, 2), En{0x88BA}, En{GL_RGBA8}); }},
    {"glCopyImageSubData", kES2, 1,
     [](Call& c) { QMR_CALL(c, void(GLuint, GLenum, GLint, GLint, GLint, GLint, GLuint, GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei), GLuint(c.small(0, 4)), En{GL_TEXTURE_2D}, 0, 0, 0, 0, GLuint(c.small(0, 4)), En{GL_TEXTURE_2D}, 0, 0, 0, 0, c.small(0, 8), c.small(0, 8), 1); }},
    {"glCopyTex2DToTex2DQ7", kES2, 1, scalars<GLint, 4>},
    {"glCopySubTex2DToSubTex2DQ7", kES2, 1, scalars<GLint, 12>},
    {"glUpdateTex2DDataQ7", kES2, 1,
     [](Call& c) { QMR_CALL(c, void(GLint, GLint, GLint, GLint, GLintptr), c.val<GLint>(), c.val<GLint>(), c.val<GLint>(), c.val<GLint>(), GLintptr(c.r.next())); }},
    {"glUpdateTex2DSubDataQ7", kES2, 1,
     [](Call& c) { QMR_CALL(c, void(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLintptr), c.val<GLint>(), c.val<GLint>(), c.val<GLint>(), c.val<GLint>(), c.val<GLint>(), c.val<GLint>(), c.val<GLint>(), c.val<GLint>(), GLintptr(c.r.next())); }},
    {"glTexImage1D", kDesk, 2, texImage1D},
    {"glTexImage2D", kAll, 3, texImage2D},
    {"glTexImage3D", kD2, 2, texImage3D},
    {"glCompressedTexImage1D", kDesk, 1, compressedTexImage1D},
    {"glCompressedTexImage2D", kAll, 2, compressedTexImage2D},
    {"glCompressedTexImage3D", kD2, 1, compressedTexImage3D},

    {"glFenceSync", kD2, 2, fenceSync},
    {"glDeleteSync", kD2, 2, deleteSync},
    {"glIsSync", kD2, 1, isSync},
    {"glClientWaitSync", kD2, 2, clientWaitSync},
    {"glWaitSync", kD2, 1, waitSync},
    {"glGetSynciv", kD2, 1, getSynciv},

    {"glGenSamplers", kD2, 2, genSamplers},
    {"glDeleteSamplers", kD2, 1, deleteSamplers},
    {"glIsSampler", kD2, 1, isSampler},
    {"glBindSampler", kD2, 3, bindSampler},
    {"glSamplerParameteri", kD2, 2, samplerParameter<GLint>},
    {"glSamplerParameterf", kD2, 1, samplerParameter<GLfloat>},
    {"glSamplerParameteriv", kD2, 1, samplerParameterv<GLint>},
    {"glSamplerParameterfv", kD2, 1, samplerParameterv<GLfloat>},
    {"glSamplerParameterIiv", kD2, 1, samplerParameterv<GLint>},
    {"glSamplerParameterIuiv", kD2, 1, samplerParameterv<GLuint>},
    {"glGetSamplerParameteriv", kD2, 1, getSamplerParameter<GLint>},
    {"glGetSamplerParameterfv", kD2, 1, getSamplerParameter<GLfloat>},
    {"glGetSamplerParameterIiv", kD2, 1, getSamplerParameter<GLint>},
    {"glGetSamplerParameterIuiv", kD2, 1, getSamplerParameter<GLuint>},

    {"glTexParameterf", kAll, 2, texParameter<GLfloat>},
    {"glTexParameteri", kAll, 2, texParameter<GLint>},
    {"glTexParameterfv", kAll, 1, texParameterv<GLfloat>},
    {"glTexParameteriv", kAll, 1, texParameterv<GLint>},
    {"glTexParameterIiv", kD2, 1, texParameterv<GLint>},
    {"glTexParameterIuiv", kD2, 1, texParameterv<GLuint>},
    {"glTexParameterIivEXT", kES2, 1, texParameterv<GLint>},
    {"glTexParameterIuivEXT", kES2, 1, texParameterv<GLuint>},
    {"glTexParameterx", kES1, 1, texParameter<GLfixed>},
    {"glTexParameterxv", kES1, 1, texParameterv<GLfixed>},
    {"glGetTexParameterfv", kAll, 1, getTexParameter<GLfloat>},
    {"glGetTexParameteriv", kAll, 1, getTexParameter<GLint>},
    {"glGetTexParameterIiv", kD2, 1, getTexParameter<GLint>},
    {"glGetTexParameterIuiv", kD2, 1, getTexParameter<GLuint>},
    {"glGetTexParameterxv", kES1, 1, getTexParameter<GLfixed>},
    {"glGetTexLevelParameterfv", kAll, 1, getTexLevelParameter<GLfloat>},
    {"glGetTexLevelParameteriv", kAll, 1, getTexLevelParameter<GLint>},

    {"glDrawTexfOES", kES1, 1, scalars<GLfloat, 5>},
    {"glDrawTexfvOES", kES1, 1, drawTexv},
    {"glBeginTransformFeedback", kD2, 2, beginTransformFeedback},
    {"glEndTransformFeedback", kD2, 2, noArgs<void>},
    {"glTransformFeedbackVaryings", kD2, 2, transformFeedbackVaryings},
    {"glGetTransformFeedbackVarying", kD2, 1, getTransformFeedbackVarying},
    {"glMemoryBarrier", kES2, 1, memoryBarrier},
    {"glMemoryBarrierByRegion", kES2, 1, memoryBarrier},
    {"glBindTransformFeedback", kES2, 1, bindTransformFeedbackObject},
    {"glGenTransformFeedbacks", kES2, 1, genOrDeleteTransformFeedbacks},
    {"glDeleteTransformFeedbacks", kES2, 1, genOrDeleteTransformFeedbacks},
    {"glIsTransformFeedback", kES2, 1, isTransformFeedback},
    {"glDrawTransformFeedback", kES2, 1, drawTransformFeedback},
    {"glPauseTransformFeedback", kES2, 1, noArgs<void>},
    {"glResumeTransformFeedback", kES2, 1, noArgs<void>},
    {"glDebugMessageCallback", kES2, 1, debugMessageCallback},
    {"glDebugMessageControl", kES2, 1, debugMessageControl},
    {"glDebugMessageInsert", kES2, 1, debugMessageInsert},
    {"glGetDebugMessageLog", kES2, 1, getDebugMessageLog},
    {"glObjectLabel", kES2, 1, objectLabel},
    {"glGetObjectLabel", kES2, 1, getObjectLabel},
    {"glObjectPtrLabel", kES2, 1, objectPtrLabel},
    {"glGetObjectPtrLabel", kES2, 1, getObjectPtrLabel},
    {"glPushDebugGroup", kES2, 1, pushDebugGroup},
    {"glPopDebugGroup", kES2, 1, noArgs<void>},
    {"glBlendBarrier", kES2, 1, noArgs<void>},
    {"glDrawTexiOES", kES1, 1, scalars<GLint, 5>},
    {"glDrawTexivOES", kES1, 1, vector<GLint, 5>},
    {"glDrawTexsOES", kES1, 1, scalars<GLshort, 5>},
    {"glDrawTexsvOES", kES1, 1, vector<GLshort, 5>},
    {"glDrawTexxOES", kES1, 1, scalars<GLfixed, 5>},
    {"glDrawTexxvOES", kES1, 1, vector<GLfixed, 5>},
    {"glDispatchCompute", kES2, 1, scalars<GLuint, 3>},
    {"glDispatchComputeIndirect", kES2, 1, scalars<GLintptr, 1>},
    {"glRxaBegin", kES2, 1, scalars<GLint, 1>},
    {"glRxaDrawCoverage", kES2, 1, [](Call& c) { QMR_CALL(c, void(GLint, GLintptr), c.val<GLint>(), GLintptr(c.small(0, 64))); }},
    {"glRxaEnd", kES2, 1, noArgs<void>},

    {"glGetNumOfCounters", kD2, 1, noArgs<GLint>},
    {"glGetCounterInfo", kD2, 1, getCounterInfo},
    {"glGenCounters", kD2, 1, genCounters},
    {"glDeleteCounters", kD2, 1, deleteCounters},
    {"glBeginCounter", kD2, 3, beginCounter},
    {"glEndCounter", kD2, 3, endCounter},
    {"glGetCounter", kD2, 2, getCounter},
    {"glGenPerfCountersQ7", kES2, 1, perfCountersQ7},
    {"glDeletePerfCountersQ7", kES2, 1, perfCountersQ7},
    {"glBeginPerfCounterQ7", kES2, 1,
     [](Call& c) { QMR_CALL(c, void(GLint, GLint, GLint, GLintptr), c.small(0, 40), c.small(0, 4), c.small(0, 1), GLintptr(c.out<uint64_t>(1).p)); }},
    {"glEndPerfCounterQ7", kES2, 1, scalars<GLint, 1>},
    {"glGetPerfCounterQ7", kES2, 1,
     [](Call& c) { QMR_CALL(c, void(GLint, GLint, GLintptr), c.small(0, 4), c.small(0, 4), GLintptr(c.out<uint64_t>(1).p)); }},
    {"glPlayerCommandQ7", kES1 | kES2, 1, playerCommand},
    {"glPlayerCommandNewQ7", kES1 | kES2, 1, [](Call& c) { QMR_CALL(c, void(GLintptr), GLintptr(c.out<GLuint>(4).p)); }},

    {"glNewBufferRegion", kDesk, 2, newBufferRegion},
    {"glDeleteBufferRegion", kDesk, 1, deleteBufferRegion},
    {"glBufferRegionEnabled", kDesk, 1, noArgs<GLuint>},
    {"glReadBufferRegion", kDesk, 2, readBufferRegion},
    {"glDrawBufferRegion", kDesk, 2, drawBufferRegion},
    {"glAddSwapHintRectWIN", kDesk, 1, addSwapHintRect},

    {"glCreateShader", kD2, 3, [](Call& c) { c.note("-> %u", QMR_CALL(c, GLuint(GLenum), shaderType(c))); }},
    {"glCreateProgram", kD2, 2, noArgs<GLuint>},
    {"glShaderSource", kD2, 3, shaderSource},
    {"glDeleteShader", kD2, 1, [](Call& c) { QMR_CALL(c, void(GLuint), glslName(c)); }},
    {"glDeleteProgram", kD2, 1, [](Call& c) { QMR_CALL(c, void(GLuint), glslName(c)); }},
    {"glDeleteObjectARB", kDesk, 1, [](Call& c) { QMR_CALL(c, void(GLuint), glslName(c)); }},
    {"glIsShader", kD2, 1, [](Call& c) { c.note("-> %d", QMR_CALL(c, GLboolean(GLuint), glslName(c))); }},
    {"glIsProgram", kD2, 1, [](Call& c) { c.note("-> %d", QMR_CALL(c, GLboolean(GLuint), glslName(c))); }},
    {"glAttachShader", kD2, 3, [](Call& c) { QMR_CALL(c, void(GLuint, GLuint), glslName(c), glslName(c)); }},
    {"glDetachShader", kD2, 2, [](Call& c) { QMR_CALL(c, void(GLuint, GLuint), glslName(c), glslName(c)); }},
    {"glGetShaderiv", kD2, 1, [](Call& c) { getGlslParam<GLint>(c, shaderPname(c)); }},
    {"glGetProgramiv", kD2, 1, [](Call& c) { getGlslParam<GLint>(c, programPname(c)); }},
    {"glGetShaderSource", kD2, 1, textQuery},
    {"glGetShaderInfoLog", kD2, 1, textQuery},
    {"glGetProgramInfoLog", kD2, 1, textQuery},
    {"glGetInfoLogARB", kDesk, 1, textQuery},
    {"glGetAttachedObjectsARB", kD2, 1, attachedShaders},
    {"glProgramParameteri", kDesk, 1, programParameter},
    {"glGetHandleARB", kDesk, 1,
     [](Call& c) { c.note("-> %u", QMR_CALL(c, GLuint(GLenum), c.e({GL_PROGRAM_OBJECT_ARB, GL_NONE}))); }},
    {"glGetObjectParameterivARB", kDesk, 1,
     [](Call& c) { getGlslParam<GLint>(c, c.flag(50) ? shaderPname(c) : En{GL_OBJECT_TYPE_ARB}); }},
    {"glGetObjectParameterfvARB", kDesk, 1, [](Call& c) { getGlslParam<GLfloat>(c, programPname(c)); }},
    {"glReleaseShaderCompiler", kES2, 1, noArgs<void>},
    {"glShaderBinary", kES2, 1, shaderBinary},
    {"glGetShaderPrecisionFormat", kES2, 1, precisionFormat},
};

}  // namespace

// Returns a view of the table and not a copy; kRows has static storage, so the view stays valid.
std::span<const Row> objectRows() { return kRows; }

}  // namespace qmrandom
