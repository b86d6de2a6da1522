// Rows: state commands (enables, matrices, lights and materials, fog,
// rasterisation and fragment state, viewport, clip planes, clear values),
// the state queries, the attribute stacks and the context operations.
#include <algorithm>

#include <EGL/egl.h>
#include <gbm.h>

#include "gl/context.h"
#include "gl/texture_image.h"
#include "gl/texture_records.h"
#include "pixel/pixel_sizes.h"
#include "egl_support.h"
#include "rows.h"

namespace qmrandom {
namespace {

// ---- enables ----

En cap(Call& c) {
  // Both branches feed glEnable, glDisable and glIsEnabled. The second list holds names one past
  // the ranges the other helpers draw from (eight lights, six clip planes) together with targets
  // and a program enable, so a row also meets names that GL may refuse, depending on the context's
  // API.
  const auto caps = capNames();
  if (c.flag(85)) return En{caps[c.r.below(uint32_t(caps.size()))]};
  return c.e({GL_LIGHT0 + 8, GL_CLIP_PLANE0 + 6, GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_VERTEX_PROGRAM_ARB});
}
// Shared by glEnable and glDisable. The two have the same signature, and the row that runs the
// handler decides which of them is called.
void capCall(Call& c) { QMR_CALL(c, void(GLenum), cap(c)); }
// The answer goes into the row's note, so the state seen at this point of the sequence appears
// next to the call.
void isEnabled(Call& c) { c.note("-> %d", QMR_CALL(c, GLboolean(GLenum), cap(c))); }
// Blending has an enable per draw buffer and the scissor test one per viewport. Depth test and
// face culling have no indexed form and are here to exercise the error path.
En indexedCap(Call& c) { return c.e({GL_BLEND, GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_CULL_FACE}); }
void capIndexed(Call& c) { QMR_CALL(c, void(GLenum, GLuint), indexedCap(c), c.index(8)); }
void isEnabledi(Call& c) { c.note("-> %d", QMR_CALL(c, GLboolean(GLenum, GLuint), indexedCap(c), c.index(8))); }

// ---- matrices ----

void matrixMode(Call& c) {
  // The list mixes the classic matrix stacks with the program matrices and the palette stack. The
  // chosen mode stays set in the context, so it decides which stack the later load, multiply, push
  // and pop rows work on.
  QMR_CALL(c, void(GLenum), c.e({GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE, GL_COLOR, GL_MATRIX0_ARB,
                                 GL_MATRIX0_ARB + 15, GL_MATRIX_PALETTE_ARB}));
}
template <typename T>
void matrix16(Call& c) {
  // Sixteen values of T cover a whole 4 x 4 matrix. The load, multiply and transpose rows share
  // this handler because the order of the elements matters to GL and not to the size of the
  // buffer.
  QMR_CALL(c, void(const T*), c.in<T>(16));
}
// glFrustum/glOrtho, sometimes with an empty range.
template <typename T>
void frustum(Call& c) {
  // The order is left, right, bottom, top, near, far. Six independent random values would hardly
  // ever give an empty range, so the two lines after the loop force one.
  T v[6];
  for (T& x : v) x = c.val<T>();
  // Left equal to right makes the width zero, which both glFrustum and glOrtho must reject because
  // the matrix divides by right minus left.
  if (c.flag(30)) v[1] = v[0];
  // A near plane of 0 is an error for glFrustum but a normal value for glOrtho, so the same
  // arguments take different paths in the two rows.
  if (c.flag(20)) v[4] = 0;
  QMR_CALL(c, void(T, T, T, T, T, T), v[0], v[1], v[2], v[3], v[4], v[5]);
}
// Push or pop many times in one row: overflow and underflow.
void matrixBurst(Call& c) {
  // Up to 40 calls go past the 32 levels that GL guarantees as a minimum for the modelview stack,
  // and far past the 2 it guarantees for projection. A burst of pops runs the stack dry in the
  // same way.
  const int n = c.small(1, 40);
  c.note("x%d", n);
  // The pointer is the row's own entry point, called directly in the loop so that one row stands
  // for the whole burst. The handler serves the matrix pops and pushes and also glPopAttrib and
  // glPopClientAttrib, since all of them take no arguments and return nothing.
  auto f = c.proc<void (*)()>();
  for (int i = 0; i < n; ++i) f();
}

// ---- lights, materials, fog, points ----

En light(Call& c) { return c.flag(92) ? En{GLenum(GL_LIGHT0 + c.r.below(8))} : c.e({GL_LIGHT0 + 8, GL_LIGHT0 - 1}); }
// Names that take four, three and one values are mixed on purpose. A vector row must size its
// buffer with lightCount, while a scalar row that draws a vector name such as GL_POSITION tests
// the refusal of it.
En lightParam(Call& c) {
  return c.e({GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_POSITION, GL_SPOT_DIRECTION, GL_SPOT_EXPONENT,
              GL_SPOT_CUTOFF, GL_CONSTANT_ATTENUATION, GL_LINEAR_ATTENUATION, GL_QUADRATIC_ATTENUATION});
}
// Gives the number of elements GL reads or writes for a light parameter. The vector handlers
// allocate exactly this many, so a count too small would make GL run past the buffer and a count
// too large would hide such an overrun in the code under test.
size_t lightCount(GLenum p) {
  switch (p) {
    case GL_AMBIENT: case GL_DIFFUSE: case GL_SPECULAR: case GL_POSITION: return 4;
    case GL_SPOT_DIRECTION: return 3;
    // Spot exponent, spot cutoff and the three attenuation factors are single values. A name that
    // is no light parameter also gets one element.
    default: return 1;
  }
}
// Used for materials, culling, polygon mode and the separate stencil calls. All of these accept
// the same three face names when they are set; the material getters take GL_FRONT or GL_BACK
// alone, so GL_FRONT_AND_BACK is an error case there.
En face(Call& c) { return c.e({GL_FRONT, GL_BACK, GL_FRONT_AND_BACK}); }
En materialParam(Call& c) {
  return c.e({GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION, GL_SHININESS, GL_AMBIENT_AND_DIFFUSE,
              GL_COLOR_INDEXES});
}
// Counts for glMaterial and its getters. GL_AMBIENT_AND_DIFFUSE sets two colours from one array of
// four values, so it needs 4 and not 8; GL_COLOR_INDEXES takes the ambient, diffuse and specular
// index, which makes 3.
size_t materialCount(GLenum p) {
  switch (p) {
    case GL_AMBIENT: case GL_DIFFUSE: case GL_SPECULAR: case GL_EMISSION: case GL_AMBIENT_AND_DIFFUSE: return 4;
    case GL_COLOR_INDEXES: return 3;
    default: return 1;
  }
}
En lightModelParam(Call& c) {
  return c.e({GL_LIGHT_MODEL_AMBIENT, GL_LIGHT_MODEL_LOCAL_VIEWER, GL_LIGHT_MODEL_TWO_SIDE,
              GL_LIGHT_MODEL_COLOR_CONTROL});
}
// Only the ambient colour is a vector here; the other light model names in the list are switches
// or a single enum.
size_t lightModelCount(GLenum p) { return p == GL_LIGHT_MODEL_AMBIENT ? 4 : 1; }
En fogParam(Call& c) {
  return c.e({GL_FOG_MODE, GL_FOG_DENSITY, GL_FOG_START, GL_FOG_END, GL_FOG_INDEX, GL_FOG_COLOR,
              GL_FOG_COORD_SRC, GL_FOG_DISTANCE_MODE_NV});
}
// GL_FOG_COLOR is the one vector among the fog names. The fixed-point handler fogxv relies on this
// count as well.
size_t fogCount(GLenum p) { return p == GL_FOG_COLOR ? 4 : 1; }
En pointParam(Call& c) {
  return c.e({GL_POINT_SIZE_MIN, GL_POINT_SIZE_MAX, GL_POINT_FADE_THRESHOLD_SIZE, GL_POINT_DISTANCE_ATTENUATION,
              GL_POINT_SPRITE_COORD_ORIGIN});
}
// Distance attenuation is made of the constant, linear and quadratic factor, hence 3. The other
// point parameters are single values.
size_t pointCount(GLenum p) { return p == GL_POINT_DISTANCE_ATTENUATION ? 3 : 1; }

// Texture environment and coordinate generation.
En texEnvTarget(Call& c) { return c.e({GL_TEXTURE_ENV, GL_POINT_SPRITE, GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_2D}); }
// The names belong to different targets: GL_COORD_REPLACE to point sprites, GL_TEXTURE_LOD_BIAS to
// the filter control and the rest to GL_TEXTURE_ENV. Target and name are drawn separately, so both
// matching pairs and mismatched ones come up.
En texEnvParam(Call& c) {
  return c.e({GL_TEXTURE_ENV_MODE, GL_TEXTURE_ENV_COLOR, GL_COMBINE_RGB, GL_COMBINE_ALPHA, GL_RGB_SCALE,
              GL_ALPHA_SCALE, GL_SRC0_RGB, GL_SRC2_ALPHA, GL_OPERAND1_RGB, GL_OPERAND2_ALPHA, GL_COORD_REPLACE,
              GL_TEXTURE_LOD_BIAS});
}
// Sized by name alone and without looking at the target, which is enough because
// GL_TEXTURE_ENV_COLOR is the one name in texEnvParam with four components.
size_t texEnvCount(GLenum p) { return p == GL_TEXTURE_ENV_COLOR ? 4 : 1; }
En texGenCoord(Call& c) { return c.e({GL_S, GL_T, GL_R, GL_Q}); }
En texGenParam(Call& c) { return c.e({GL_TEXTURE_GEN_MODE, GL_OBJECT_PLANE, GL_EYE_PLANE}); }
// The test is the other way round from the other count helpers: the mode is the single value, and
// a name that is not the mode gets the four coefficients of a plane equation.
size_t texGenCount(GLenum p) { return p == GL_TEXTURE_GEN_MODE ? 1 : 4; }
// A scalar environment or generation value: an enum of their kinds now and then.
template <typename T>
T texValue(Call& c) {
  // A purely random number would almost never be a valid mode, so enum values are mixed in. T()
  // converts the number and does not scale it: for GLfixed the enum passes as a plain integer,
  // which is how the fixed-point entry points take enums, and GLfloat holds these values exactly.
  if (c.flag(40))
    return T(c.pick({GL_MODULATE, GL_COMBINE, GL_DECAL, GL_DOT3_RGBA, GL_INTERPOLATE, GL_TEXTURE3, GL_PREVIOUS,
                     GL_ONE_MINUS_SRC_ALPHA, GL_EYE_LINEAR, GL_SPHERE_MAP, GL_NORMAL_MAP, GL_REFLECTION_MAP}));
  return c.val<T>();
}
// Target and Param are functions passed as template arguments, so one template makes a separate
// plain handler for each entry point. It differs from setScalar in its value source: texValue
// offers environment and generation modes, paramValue offers fog, light model and point values.
template <auto Target, auto Param, typename T>
void texSetScalar(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, T), Target(c), Param(c), texValue<T>(c));
}

// A scalar value for a parameter: an enum value of the parameter's kind now and then.
template <typename T>
T paramValue(Call& c) {
  // As an example, GL_LINEAR is 0x2601, so a float row passes 9729.0 and an integer row 9729. GL
  // compares the number with its enums after conversion, so the valid fog modes and the like are
  // reached from every value type.
  if (c.flag(25))
    return T(c.pick({GL_LINEAR, GL_EXP, GL_EXP2, GL_FRAGMENT_DEPTH, GL_FOG_COORD, GL_SEPARATE_SPECULAR_COLOR,
                     GL_SINGLE_COLOR, GL_EYE_RADIAL_NV, GL_LOWER_LEFT, GL_UPPER_LEFT}));
  return c.val<T>();
}

// Fits the entry points that take two enums and one value, such as glLightf and glMateriali. The
// parameter name may well be one that needs a vector, which the scalar form has to refuse.
template <auto Target, auto Param, typename T>
void setScalar(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, T), Target(c), Param(c), paramValue<T>(c));
}
// The name is drawn into p first because it is needed twice: it is passed to GL and it sizes the
// buffer through Count. Drawing it again inside the call would let the two differ and break the
// match between buffer and name.
template <auto Target, auto Param, auto Count, typename T>
void setVector(Call& c) {
  const En t = Target(c);
  const En p = Param(c);
  QMR_CALL(c, void(GLenum, GLenum, const T*), t, p, c.in<T>(Count(p)));
}
// The counterpart of setVector for the getters. GL writes Count(p) elements into a buffer of
// exactly that length, so Count has to agree with what GL stores for the name.
template <auto Target, auto Param, auto Count, typename T>
void getVector(Call& c) {
  const En t = Target(c);
  const En p = Param(c);
  QMR_CALL(c, void(GLenum, GLenum, T*), t, p, c.out<T>(Count(p)));
}
// The same as setScalar for state that has no target argument: light model, fog and point
// parameters.
template <auto Param, typename T>
void setScalar1(Call& c) {
  QMR_CALL(c, void(GLenum, T), Param(c), paramValue<T>(c));
}
// The same as setVector without a target. The name is again held in p so that the argument and the
// buffer length agree.
template <auto Param, auto Count, typename T>
void setVector1(Call& c) {
  const En p = Param(c);
  QMR_CALL(c, void(GLenum, const T*), p, c.in<T>(Count(p)));
}

// ---- pixel store, transfer, zoom and maps ----

En storeParam(Call& c) {
  // These rows have an effect far beyond themselves. The pack and unpack state they leave behind
  // is read by imageBytes and stippleBytes to size the client buffers of later pixel rows, so a
  // new parameter that changes the memory layout has to be taken into account there too.
  return c.e({GL_UNPACK_SWAP_BYTES, GL_UNPACK_LSB_FIRST, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
              GL_UNPACK_SKIP_PIXELS, GL_UNPACK_ALIGNMENT, GL_PACK_SWAP_BYTES, GL_PACK_LSB_FIRST,
              GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS, GL_PACK_ALIGNMENT,
              GL_PACK_SKIP_IMAGES, GL_PACK_IMAGE_HEIGHT, GL_UNPACK_SKIP_IMAGES, GL_UNPACK_IMAGE_HEIGHT});
}
En transferParam(Call& c) {
  // Scales, biases, shifts and switches for glPixelTransfer. Not all channels are listed; the
  // names cover the plain stage and the stages after convolution and after the colour matrix.
  return c.e({GL_MAP_COLOR, GL_MAP_STENCIL, GL_INDEX_SHIFT, GL_INDEX_OFFSET, GL_RED_SCALE, GL_RED_BIAS,
              GL_GREEN_SCALE, GL_BLUE_BIAS, GL_ALPHA_SCALE, GL_DEPTH_BIAS, GL_POST_CONVOLUTION_RED_SCALE,
              GL_POST_CONVOLUTION_ALPHA_BIAS, GL_POST_COLOR_MATRIX_GREEN_SCALE,
              GL_POST_COLOR_MATRIX_ALPHA_BIAS});
}
// Mostly a small count (alignments, skips, shifts), sometimes any value.
template <typename T>
T pixelValue(Call& c) {
  // The range -2 to 9 contains the valid alignments 1, 2, 4 and 8 and invalid neighbours such as 3
  // and 0. It also keeps most skips and row lengths small enough for imageBytes to accept, so
  // later pixel rows get a real buffer.
  return c.flag(70) ? T(c.small(-2, 9)) : c.val<T>();
}
template <auto Param, typename T>
void pixelParam(Call& c) {
  QMR_CALL(c, void(GLenum, T), Param(c), pixelValue<T>(c));
}
En pixelMapName(Call& c) {
  return c.e({GL_PIXEL_MAP_I_TO_I, GL_PIXEL_MAP_S_TO_S, GL_PIXEL_MAP_I_TO_R, GL_PIXEL_MAP_I_TO_G,
              GL_PIXEL_MAP_I_TO_B, GL_PIXEL_MAP_I_TO_A, GL_PIXEL_MAP_R_TO_R, GL_PIXEL_MAP_G_TO_G,
              GL_PIXEL_MAP_B_TO_B, GL_PIXEL_MAP_A_TO_A});
}
// glPixelMap*: powers of two, other sizes, 0 and negative sizes; the values
// buffer holds exactly the entries read.
template <typename T>
void pixelMap(Call& c) {
  const En map = pixelMapName(c);
  // The first form gives 1, 2, 4 and so on up to 64. Maps indexed by colour index or stencil must
  // have a power-of-two size, so a plain random size would mostly test the error for them; the
  // second form supplies those sizes.
  const GLsizei n = c.flag(60) ? GLsizei(1) << c.small(0, 6) : c.small(-2, 70);
  // A size of 0 or below still gets a one-element buffer, so the pointer passed with the bad size
  // refers to real memory.
  QMR_CALL(c, void(GLenum, GLsizei, const T*), map, n, c.in<T>(n > 0 ? size_t(n) : 1));
}
// glGetPixelMap*: a buffer as large as the map the call names.
template <typename T>
void getPixelMap(Call& c) {
  const En map = pixelMapName(c);
  // The ten map names are consecutive enums, so the distance from the first is the index into the
  // context's maps. The subtraction is unsigned: a name below the first wraps to a huge number and
  // fails the range test on the next line.
  const uint32_t k = map.v - GL_PIXEL_MAP_I_TO_I;
  const size_t n = k < uint32_t(kGLPixelMapCount) ? size_t(c.gc()->pixel.maps[k].size) : 1;
  // GL writes the current size of the map, which an earlier glPixelMap row may have changed, so it
  // is read from the context just before the call.
  QMR_CALL(c, void(GLenum, T*), map, c.out<T>(n > 0 ? n : 1));
}

// ---- pixel rectangles ----

// Bytes a client image of w x h touches under a pixel-store state; SIZE_MAX
// when that is more than a test buffer should be.
size_t imageBytes(const GLPixelStoreState& s, GLsizei w, GLsizei h, GLenum format, GLenum type) {
  // An empty or negative size touches no pixels. It yields 1 and not 0 so that the command still
  // gets a buffer, and the test comes first so that this holds whatever the format and type are.
  if (w <= 0 || h <= 0) return 1;
  const int64_t g = __glPixelComponents(format, type), e = __glPixelTypeSize(type);
  // Two reasons to give up share this test: a format or type without a known size, and a store
  // state that is negative or too large. Earlier glPixelStore rows may have left any value GL
  // accepts, and the limits keep one row from asking for a huge buffer.
  if (g <= 0 || e <= 0 || s.skipPixels < 0 || s.skipRows < 0 || s.skipImages < 0 ||
      s.rowLength < 0 || s.imageHeight < 0 || s.skipPixels > 64 || s.skipRows > 64 ||
      s.skipImages > 4 || s.rowLength > 64 || s.imageHeight > 64)
    return SIZE_MAX;
  // A row length or image height of 0 means that the image's own width or height is used, as GL
  // defines it.
  const int64_t length = s.rowLength > 0 ? s.rowLength : w;
  const int64_t rows = s.imageHeight > 0 ? s.imageHeight : h;
  const bool bitmap = type == GL_BITMAP;
  // A bitmap packs one bit per pixel and rounds up to whole bytes: 10 pixels take (10 + 7) / 8 = 2
  // bytes. Other types take components times element size, so 3 pixels of GL_RGB and
  // GL_UNSIGNED_BYTE give 9 bytes.
  int64_t r = bitmap ? (length * g + 7) / 8 : length * g * e;
  const int64_t a = s.alignment > 1 ? s.alignment : 1;
  // Rows start on multiples of the alignment. With alignment 4 the 9 bytes from the example above
  // become 12; a remainder of 0 must skip this line, or a full extra unit would be added.
  if (r % a) r += a - r % a;
  // Offset of the first byte used. For a bitmap the skipped pixels count here in whole bytes, and
  // the bits left over are added to the length of the last row.
  const int64_t start = bitmap ? s.skipRows * r + s.skipPixels * g / 8
                               : s.skipPixels * g * e + s.skipRows * r + s.skipImages * rows * r;
  // The last row counts just the bytes it uses, without padding. A bitmap 10 pixels wide with 7
  // skipped pixels spans (10 + 7 + 7) / 8 = 3 bytes, since the skipped bits push its end into a
  // third byte.
  const int64_t last = bitmap ? (w * g + s.skipPixels * g % 8 + 7) / 8 : w * g * e;
  // For 3 x 2 pixels of RGB bytes at alignment 4 this is 0 + 1 * 12 + 9 = 21, not 24. Leaving out
  // the last row's padding matters: code that touches those three bytes runs past the buffer.
  return size_t(start + (h - 1) * r + last);
}
// A macro and not an array, because it is expanded inside the braces of an enum list. Formats and
// types are drawn separately, so a row often combines a format with a packed type that does not
// belong to it, and GL has to report that.
#define QMR_PIXEL_FORMATS                                                                   \
  GL_RGBA, GL_RGB, GL_BGRA, GL_RED, GL_LUMINANCE_ALPHA, GL_COLOR_INDEX, GL_STENCIL_INDEX,   \
      GL_DEPTH_COMPONENT, GL_DEPTH_STENCIL, GL_RGBA_INTEGER, GL_ABGR_EXT
// Holds plain, packed and bitmap types. GL_BITMAP is laid out by bits and takes its own branch in
// imageBytes.
#define QMR_PIXEL_TYPES                                                                     \
  GL_UNSIGNED_BYTE, GL_BYTE, GL_UNSIGNED_SHORT, GL_FLOAT, GL_HALF_FLOAT, GL_BITMAP,         \
      GL_UNSIGNED_SHORT_5_6_5, GL_UNSIGNED_INT_8_8_8_8_REV, GL_UNSIGNED_INT_24_8,           \
      GL_UNSIGNED_INT_10F_11F_11F_REV
// The client image of a pixel command: exactly as large as the store state
// gives (filled when GL reads it), or null when that would be too large.
Buf<GLubyte> pixelBuffer(Call& c, bool read, const GLPixelStoreState& s, GLsizei w, GLsizei h,
                         GLenum format, GLenum type) {
  // The size must be worked out from the same store state GL will use: unpack for commands that
  // read client memory, pack for those that write it. The caller picks s to match its read flag.
  const size_t n = imageBytes(s, w, h, format, type);
  // The command is still issued in this case, with a null pointer in place of an image.
  if (n == SIZE_MAX) return Buf<GLubyte>{nullptr, 0};
  return read ? c.in<GLubyte>(n) : c.out<GLubyte>(n);
}
void drawPixels(Call& c) {
  // Width and height are drawn into variables before the call because they are used twice, as
  // arguments and for the size of the buffer. The range includes -1 and 0, the invalid and the
  // empty case.
  const GLsizei w = c.small(-1, 9), h = c.small(-1, 9);
  const En format = c.e({QMR_PIXEL_FORMATS}), type = c.e({QMR_PIXEL_TYPES});
  QMR_CALL(c, void(GLsizei, GLsizei, GLenum, GLenum, const void*), w, h, format, type,
           pixelBuffer(c, true, c.gc()->pixel.unpack, w, h, format, type));
}
void readPixels(Call& c) {
  // The rectangle may start left of or below the origin and may reach past the surface. The buffer
  // is still sized for the full rectangle, because pixels outside keep their place in client
  // memory.
  const GLint x = c.small(-2, 20), y = c.small(-2, 20);
  const GLsizei w = c.small(-1, 9), h = c.small(-1, 9);
  const En format = c.e({QMR_PIXEL_FORMATS}), type = c.e({QMR_PIXEL_TYPES});
  QMR_CALL(c, void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*), x, y, w, h, format, type,
           pixelBuffer(c, false, c.gc()->pixel.pack, w, h, format, type));
}
void readnPixels(Call& c) {
  // Unlike in readPixels, the command is told how much room there is, so the row can pass a size
  // that is too small on purpose.
  const GLsizei w = c.small(-1, 9), h = c.small(-1, 9);
  const En format = c.e({QMR_PIXEL_FORMATS}), type = c.e({QMR_PIXEL_TYPES});
  const size_t n = imageBytes(c.gc()->pixel.pack, w, h, format, type);
  // With an image of 21 bytes the row passes either 21, which just fits, or 20, which GL must
  // refuse without writing. An image of one byte cannot be shortened and stays at 1, as does a
  // layout that imageBytes gave up on.
  const size_t given = n == SIZE_MAX ? 1 : c.flag(50) ? n : n > 1 ? n - 1 : 1;
  // The buffer is as long as the size passed and not as long as the image, so a write beyond the
  // stated size leaves the buffer.
  QMR_CALL(c, void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLsizei, void*), GLint(c.small(-1, 4)),
           GLint(c.small(-1, 4)), w, h, format, type, GLsizei(given), c.out<GLubyte>(given));
}
void copyPixels(Call& c) {
  // The copy goes from framebuffer to framebuffer, so no client buffer is needed and the arguments
  // can be drawn in place.
  QMR_CALL(c, void(GLint, GLint, GLsizei, GLsizei, GLenum), GLint(c.small(-2, 20)), GLint(c.small(-2, 20)),
           GLsizei(c.small(-1, 9)), GLsizei(c.small(-1, 9)),
           c.e({GL_COLOR, GL_DEPTH, GL_STENCIL, GL_DEPTH_STENCIL}));
}
// ---- texture sub-images, copies and read-backs ----

En texImageTarget(Call& c) {
  // Holds targets that take images, one proxy, and GL_TEXTURE_CUBE_MAP, which names the whole cube
  // and not a face. The callers do not match the target to their number of dimensions, so
  // glTexSubImage1D may also be given a 3D target.
  return c.e({GL_TEXTURE_2D, GL_TEXTURE_1D, GL_TEXTURE_3D, GL_TEXTURE_RECTANGLE, GL_TEXTURE_1D_ARRAY,
              GL_TEXTURE_2D_ARRAY, GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z,
              GL_PROXY_TEXTURE_2D, GL_TEXTURE_CUBE_MAP});
}
// Levels 0 to 2 are the ones most likely to exist. The wider range includes -1 and levels far
// beyond what a texture of normal size can have.
GLint texLevel(Call& c) { return c.flag(80) ? c.small(0, 2) : c.small(-1, 40); }
// Small offsets often stay inside a level; the wider range gives negative offsets and ones past
// its edge.
GLint texOffset(Call& c) { return c.flag(70) ? c.small(0, 4) : c.small(-3, 20); }
// Zero is legal and transfers nothing. The wider range adds negative sizes and sizes up to 17, one
// past a power of two.
GLsizei texSize(Call& c) { return c.flag(90) ? c.small(0, 9) : c.small(-2, 17); }
// Bytes of a width x height x depth client image: the last image starts
// (depth - 1) image heights after the first.
size_t imageBytes3D(const GLPixelStoreState& s, GLsizei w, GLsizei h, GLsizei d, GLenum format, GLenum type) {
  if (d <= 0) return 1;
  // The distance between two images is the image height from the store state when it is set,
  // otherwise the height of the region.
  const int64_t rows = s.imageHeight > 0 ? s.imageHeight : h;
  // The layers are treated as one tall image. With h = 3, d = 4 and an image height of 5 that is 5
  // * 3 + 3 = 18 rows: three full image steps and then just the rows used in the last layer.
  const int64_t all = rows * (d - 1) + h;
  // The row limit also makes the narrowing to GLsizei lossless. Level sizes taken from the context
  // by readLevel can be large, so the product is formed in 64 bits first.
  return all > (1 << 16) ? SIZE_MAX : imageBytes(s, w, GLsizei(all), format, type);
}
// One template serves the 1D, 2D and 3D entry points. Coordinates that a variant does not have are
// fixed at offset 0 and size 1, so the size formula needs no special cases.
template <int Dims>
void texSubImage(Call& c) {
  const En target = texImageTarget(c);
  const GLint level = texLevel(c), x = texOffset(c), y = Dims > 1 ? texOffset(c) : 0, z = Dims > 2 ? texOffset(c) : 0;
  const GLsizei w = texSize(c), h = Dims > 1 ? texSize(c) : 1, d = Dims > 2 ? texSize(c) : 1;
  const En format = c.e({QMR_PIXEL_FORMATS}), type = c.e({QMR_PIXEL_TYPES});
  const size_t n = imageBytes3D(c.gc()->pixel.unpack, w, h, d, format, type);
  // Sized from the unpack state, since GL reads this image. A layout that is too large turns into
  // a null pointer, as in pixelBuffer.
  const Buf<GLubyte> pixels = n == SIZE_MAX ? Buf<GLubyte>{nullptr, 0} : c.in<GLubyte>(n);
  // The branches have to be constexpr because each one calls the entry point through a different
  // function type; the branch must agree with the row in the table that names the function.
  if constexpr (Dims == 1)
    QMR_CALL(c, void(GLenum, GLint, GLint, GLsizei, GLenum, GLenum, const void*), target, level, x, w, format, type,
             pixels);
  else if constexpr (Dims == 2)
    QMR_CALL(c, void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*), target, level, x,
             y, w, h, format, type, pixels);
  else
    QMR_CALL(c, void(GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLenum, const void*),
             target, level, x, y, z, w, h, d, format, type, pixels);
}
// The formats cover both block sizes, a paletted format and GL_RGBA, which is not a compressed
// format at all and belongs to the error path.
En compressedFormat(Call& c) {
  return c.e({GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_RED_RGTC1,
              GL_COMPRESSED_LUMINANCE_LATC1_EXT, GL_PALETTE4_RGB8_OES, GL_RGBA});
}
// Mostly the size the region's blocks take; the data is as long as the size.
template <int Dims>
void compressedTexSubImage(Call& c) {
  const En target = texImageTarget(c);
  // Offsets in x and y are multiplied by 4 because these formats store blocks of 4 x 4 texels and
  // an update has to start on a block edge. The layer offset z is not part of a block and stays as
  // drawn.
  const GLint level = texLevel(c), x = 4 * texOffset(c), y = Dims > 1 ? 4 * texOffset(c) : 0,
              z = Dims > 2 ? texOffset(c) : 0;
  const GLsizei w = texSize(c), h = Dims > 1 ? texSize(c) : 1, d = Dims > 2 ? texSize(c) : 1;
  const En format = compressedFormat(c);
  // The DXT1, RGTC1 and LATC1 formats named here use 8 bytes per block. Everything else in the
  // list is counted as 16, which is the DXT5 size.
  const int64_t blockBytes = format.v == GL_COMPRESSED_RGB_S3TC_DXT1_EXT || format.v == GL_COMPRESSED_RED_RGTC1 ||
                                     format.v == GL_COMPRESSED_LUMINANCE_LATC1_EXT
                                 ? 8
                                 : 16;
  // Sizes are rounded up to whole blocks. A 5 x 4 DXT1 region gives 2 * 1 * 8 = 16 bytes for one
  // layer. An empty or negative dimension gives 0, which keeps a negative size from turning into a
  // nonsense product.
  const int64_t exact = (w > 0 && h > 0 && d > 0) ? (w + 3) / 4 * ((h + 3) / 4) * blockBytes * d : 0;
  // The other branch passes a size unrelated to the region, which GL has to compare with its own
  // figure and refuse when the two differ.
  const GLsizei size = c.flag(80) ? GLsizei(exact) : c.small(-1, 64);
  // The buffer follows the size passed, not the size computed, so code that trusts the region more
  // than the size argument reads past the end.
  Buf<GLubyte> data = c.in<GLubyte>(size > 0 ? size_t(size) : 1);
  if constexpr (Dims == 1)
    QMR_CALL(c, void(GLenum, GLint, GLint, GLsizei, GLenum, GLsizei, const void*), target, level, x, w, format, size,
             data);
  else if constexpr (Dims == 2)
    QMR_CALL(c, void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLsizei, const void*), target, level, x, y,
             w, h, format, size, data);
  else
    QMR_CALL(c, void(GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLsizei, const void*),
             target, level, x, y, z, w, h, d, format, size, data);
}
// Plain, sized, depth, integer and compressed formats are mixed, so the copy often meets a read
// buffer of another kind and has to reject the pair.
En copyInternalFormat(Call& c) {
  return c.e({GL_RGBA, GL_RGB8, GL_RGBA8, GL_LUMINANCE, GL_DEPTH_COMPONENT24, GL_DEPTH24_STENCIL8,
              GL_DEPTH32F_STENCIL8, GL_RGBA8UI, GL_RGB10_A2UI, GL_COMPRESSED_RGBA, 3});
}
template <int Dims>
void copyTexImage(Call& c) {
  // Both sizes are drawn for the 1D variant too, although it passes just the width. Each variant
  // therefore takes the same steps through the random generator.
  const En target = texImageTarget(c), internalFormat = copyInternalFormat(c);
  const GLint level = texLevel(c), x = c.small(-2, 20), y = c.small(-2, 20);
  const GLsizei w = texSize(c), h = texSize(c);
  // Mostly no border. The other values include 1, the legacy border that some contexts accept, and
  // the invalid values -1 and 2.
  const GLint border = c.flag(85) ? 0 : c.small(-1, 2);
  if constexpr (Dims == 1)
    QMR_CALL(c, void(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLint), target, level, internalFormat, x, y, w,
             border);
  else
    QMR_CALL(c, void(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint), target, level, internalFormat, x,
             y, w, h, border);
}
template <int Dims>
void copyTexSubImage(Call& c) {
  const En target = texImageTarget(c);
  // These are the offsets into the texture, while x and y below are the position in the
  // framebuffer. All three are drawn whatever Dims is, and a variant passes as many as it has
  // dimensions.
  const GLint level = texLevel(c), xo = texOffset(c), yo = texOffset(c), zo = texOffset(c);
  const GLint x = c.small(-2, 20), y = c.small(-2, 20);
  const GLsizei w = texSize(c), h = texSize(c);
  if constexpr (Dims == 1)
    QMR_CALL(c, void(GLenum, GLint, GLint, GLint, GLint, GLsizei), target, level, xo, x, y, w);
  else if constexpr (Dims == 2)
    QMR_CALL(c, void(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei), target, level, xo, yo, x, y, w, h);
  else
    QMR_CALL(c, void(GLenum, GLint, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei), target, level, xo, yo, zo, x,
             y, w, h);
}
// The level a read-back reads, when the active unit has it: its sizes with
// the layers as rows or images, and its compressed bytes.
struct ReadLevel {
  // The defaults describe a single texel. They apply when the level does not exist, so that the
  // read-back still gets a small real buffer for a call that is expected to write nothing.
  GLsizei w = 1, h = 1, d = 1;
  size_t compressed = 1;
};
// Looks into the context's own texture records to find out how much a read-back will write.
// Nothing is changed and no GL call is made, so the query leaves the error state and the bindings
// as the sequence left them.
ReadLevel readLevel(Call& c, GLenum target, GLint level) {
  ReadLevel r;
  const GLContext* gc = c.gc();
  // The active unit may be above the number of units that have texture bindings, since more units
  // can exist for coordinates or images. Falling back to unit 0 keeps the array access below in
  // range.
  const uint32_t unit = gc->activeTextureUnit < kGLMaxTextureUnits ? gc->activeTextureUnit : 0;
  uint32_t index = kGLTextureTargetInvalid, face = 0;
  switch (target) {
    case GL_TEXTURE_1D: index = kGLTexture1D; break;
    case GL_TEXTURE_2D: index = kGLTexture2D; break;
    case GL_TEXTURE_3D: index = kGLTexture3D; break;
    case GL_TEXTURE_RECTANGLE: index = kGLTextureRectangle; break;
    case GL_TEXTURE_1D_ARRAY: index = kGLTexture1DArray; break;
    case GL_TEXTURE_2D_ARRAY: index = kGLTexture2DArray; break;
    case GL_TEXTURE_CUBE_MAP_POSITIVE_X: case GL_TEXTURE_CUBE_MAP_NEGATIVE_X:
    case GL_TEXTURE_CUBE_MAP_POSITIVE_Y: case GL_TEXTURE_CUBE_MAP_NEGATIVE_Y:
    case GL_TEXTURE_CUBE_MAP_POSITIVE_Z: case GL_TEXTURE_CUBE_MAP_NEGATIVE_Z:
      index = kGLTextureCubeMap;
      // The six face enums are consecutive, so the distance from positive X is the face number:
      // negative Z gives 5. For the other targets the face stays 0.
      face = target - GL_TEXTURE_CUBE_MAP_POSITIVE_X;
      break;
    // Proxies hold no image that could be read, and GL_TEXTURE_CUBE_MAP names no single face, so
    // both keep the one-texel defaults.
    default: return r;
  }
  const GLTextureObject* t = gc->textures.bindings[unit].textures[index];
  // The order of the tests matters. The object and its image table must exist before they are
  // used, level must be known not to be negative before it is converted to unsigned, and the face
  // index must be in range before images[face] is read.
  if (!t || !t->images || level < 0 || face >= t->allocatedFaces || uint32_t(level) >= t->allocatedLevels ||
      !t->images[face])
    return r;
  const GLTextureImage& im = t->images[face][level];
  // A layer count of 0 or 1 means a single image; the value is used as a factor below and must not
  // be 0.
  const int32_t layers = im.layerCount > 1 ? im.layerCount : 1;
  r.w = std::max(im.width, 1);
  // A 1D array hands back its layers as rows, and a 2D array, one line below, as images. An array
  // of 7 layers thus gives h = 7 in the first case and d = 7 in the second.
  r.h = index == kGLTexture1DArray ? layers : std::max(im.height, 1);
  r.d = index == kGLTexture2DArray ? layers : std::max(im.depth, 1);
  // The stored size covers one layer, so it is multiplied by the number of layers, in size_t to
  // avoid an int overflow. An uncompressed level has nothing to return in this form and falls back
  // to 1.
  r.compressed = std::max<size_t>(size_t(im.compressedSize) * size_t(layers), 1);
  return r;
}
void getTexImage(Call& c) {
  const En target = texImageTarget(c), format = c.e({QMR_PIXEL_FORMATS}), type = c.e({QMR_PIXEL_TYPES});
  const GLint level = texLevel(c);
  // Has to come after target and level are drawn and directly before the call, because the size
  // depends on what is bound at this moment.
  const ReadLevel r = readLevel(c, target.v, level);
  // Uses the pack state, because GL writes here. Format and type are the ones passed to GL, so the
  // conversion it makes and the buffer agree.
  const size_t n = imageBytes3D(c.gc()->pixel.pack, r.w, r.h, r.d, format, type);
  const Buf<GLubyte> pixels = n == SIZE_MAX ? Buf<GLubyte>{nullptr, 0} : c.out<GLubyte>(n);
  QMR_CALL(c, void(GLenum, GLint, GLenum, GLenum, void*), target, level, format, type, pixels);
}
void getCompressedTexImage(Call& c) {
  const En target = texImageTarget(c);
  const GLint level = texLevel(c);
  // Compressed data comes back as stored, so the size is the stored byte count and format and type
  // play no part.
  QMR_CALL(c, void(GLenum, GLint, void*), target, level, c.out<GLubyte>(readLevel(c, target.v, level).compressed));
}
// ---- colour tables ----

En colorTableTarget(Call& c) {
  // Three real tables, two proxies and one target that is no colour table. The real ones come
  // first as enums and are consecutive, which getColorTable depends on.
  return c.e({GL_COLOR_TABLE, GL_POST_CONVOLUTION_COLOR_TABLE, GL_POST_COLOR_MATRIX_COLOR_TABLE,
              GL_PROXY_COLOR_TABLE, GL_PROXY_POST_COLOR_MATRIX_COLOR_TABLE, GL_TEXTURE_2D});
}
En colorTableFormat(Call& c) {
  return c.e({GL_RGBA, GL_RGB, GL_BGRA, GL_LUMINANCE, GL_ALPHA, GL_LUMINANCE_ALPHA, GL_RED});
}
En colorTableType(Call& c) {
  return c.e({GL_UNSIGNED_BYTE, GL_FLOAT, GL_SHORT, GL_HALF_FLOAT, GL_UNSIGNED_SHORT_5_6_5});
}
En colorTableInternal(Call& c) {
  return c.e({GL_RGBA, GL_RGB8, GL_LUMINANCE, GL_ALPHA4, GL_LUMINANCE_ALPHA, GL_INTENSITY8});
}
// Mostly a power of two up to 16, sometimes another width.
GLsizei colorTableWidth(Call& c) {
  return c.flag(70) ? GLsizei(1) << c.small(0, 4) : GLsizei(c.small(-1, 17));
}
void colorTable(Call& c) {
  // Table, internal format, client format and type are drawn independently, so a valid call and
  // several kinds of mismatch come from the same row.
  const En t = colorTableTarget(c), internal = colorTableInternal(c);
  const GLsizei w = colorTableWidth(c);
  const En format = colorTableFormat(c), type = colorTableType(c);
  // A colour table is a one-dimensional image, so the buffer is sized as w x 1.
  QMR_CALL(c, void(GLenum, GLenum, GLsizei, GLenum, GLenum, const void*), t, internal, w, format,
           type, pixelBuffer(c, true, c.gc()->pixel.unpack, w, 1, format, type));
}
void colorSubTable(Call& c) {
  const En t = colorTableTarget(c);
  // Start and count go up to 12 each while a table is often 16 entries or smaller, so the range
  // runs past the end of the table in some calls and fits in others.
  const GLsizei start = c.small(-1, 12), n = c.small(-1, 12);
  const En format = colorTableFormat(c), type = colorTableType(c);
  QMR_CALL(c, void(GLenum, GLsizei, GLsizei, GLenum, GLenum, const void*), t, start, n, format,
           type, pixelBuffer(c, true, c.gc()->pixel.unpack, n, 1, format, type));
}
void copyColorTable(Call& c) {
  const En t = colorTableTarget(c), internal = colorTableInternal(c);
  const GLint x = c.small(-2, 20), y = c.small(-2, 20);
  // The entries come from the framebuffer, so no client buffer is involved. The position can lie
  // partly outside the surface.
  QMR_CALL(c, void(GLenum, GLenum, GLint, GLint, GLsizei), t, internal, x, y, colorTableWidth(c));
}
void copyColorSubTable(Call& c) {
  const En t = colorTableTarget(c);
  const GLsizei start = c.small(-1, 12);
  const GLint x = c.small(-2, 20), y = c.small(-2, 20);
  QMR_CALL(c, void(GLenum, GLsizei, GLint, GLint, GLsizei), t, start, x, y, GLsizei(c.small(-1, 12)));
}
// glGetColorTable: a buffer as large as the named table's entries.
void getColorTable(Call& c) {
  const En t = colorTableTarget(c), format = colorTableFormat(c), type = colorTableType(c);
  // Unsigned distance from the first table name: 0 to 2 are the real tables. Proxies lie above
  // that, and GL_TEXTURE_2D, which is a smaller enum, wraps to a huge number, so both get width 0
  // and with it a one-byte buffer.
  const uint32_t k = t.v - GL_COLOR_TABLE;
  const GLsizei w = k < 3 ? c.gc()->pixel.imaging.colorTables[k].width : 0;
  QMR_CALL(c, void(GLenum, GLenum, GLenum, void*), t, format, type,
           pixelBuffer(c, false, c.gc()->pixel.pack, w, 1, format, type));
}
En colorTableParam(Call& c) {
  return c.e({GL_COLOR_TABLE_SCALE, GL_COLOR_TABLE_BIAS, GL_COLOR_TABLE_FORMAT, GL_COLOR_TABLE_WIDTH,
              GL_COLOR_TABLE_RED_SIZE, GL_COLOR_TABLE_INTENSITY_SIZE});
}
// Scale and bias have four components and the other names one. Four elements are enough for each
// name in the list, so the argument is ignored.
size_t colorTableCount(GLenum) { return 4; }

void bitmap(Call& c) {
  // Widths up to 20 cover bitmaps that end in the middle of a byte as well as whole bytes.
  const GLsizei w = c.small(-1, 20), h = c.small(-1, 9);
  // Format and type are not arguments of glBitmap. They are given to pixelBuffer because GL reads
  // the data as if it were a GL_COLOR_INDEX image of type GL_BITMAP, one bit per pixel.
  QMR_CALL(c, void(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*), w, h,
           c.val<GLfloat>(), c.val<GLfloat>(), c.val<GLfloat>(), c.val<GLfloat>(),
           pixelBuffer(c, true, c.gc()->pixel.unpack, w, h, GL_COLOR_INDEX, GL_BITMAP));
}
// glDrawPixels and glBitmap on a window of the context's configuration,
// for the software fragment path: a small texture on a random unit with a
// random environment, wrap and filters, fog, a random raster position and
// texture coordinates (q of 0, huge and NaN values among them), in a random
// render mode; the context goes back to no surface afterwards.
template <typename F>
F glProc(const char* name) {
  // The row's own function comes from the Call; this helper is for the extra functions that
  // windowedPixels needs around it. F must match the real signature, because the cast is
  // unchecked.
  return reinterpret_cast<F>(eglGetProcAddress(name));
}
// Runs in stages: find the context's config, make a window for it, set up random texture and
// raster state, draw, then undo. Every stage that fails leaves early or falls through to the
// release code, so the later rows find a context without a surface.
void windowedPixels(Call& c) {
  EGLDisplay dpy = eglGetCurrentDisplay();
  EGLContext ctx = eglGetCurrentContext();
  EGLint id = 0, visual = 0, types = 0, n = 0;
  if (dpy == EGL_NO_DISPLAY || ctx == EGL_NO_CONTEXT ||
      !eglQueryContext(dpy, ctx, EGL_CONFIG_ID, &id))
    return;
  // A context can be made current just with a surface of a compatible config. Asking for the
  // config by its ID returns exactly the one the context was made with, since EGL ignores the
  // other attributes when an ID is given.
  const EGLint want[] = {EGL_CONFIG_ID, id, EGL_NONE};
  EGLConfig config = nullptr;
  if (!eglChooseConfig(dpy, want, &config, 1, &n) || n < 1) return;
  eglGetConfigAttrib(dpy, config, EGL_SURFACE_TYPE, &types);
  eglGetConfigAttrib(dpy, config, EGL_NATIVE_VISUAL_ID, &visual);
  gbm_device* gbm = qmtest::eglDisplay().gbm;
  // A config without the window bit cannot back a window surface, and without a GBM device there
  // is nothing to create the native window on. Nothing has been allocated so far, so a plain
  // return is enough.
  if (!(types & EGL_WINDOW_BIT) || !gbm) return;
  // On GBM a config's native visual is the buffer format. The window must use that same format, or
  // EGL refuses to make a surface from it. The size of 12 x 10 is small enough for the drawing
  // below to cross its edges.
  gbm_surface* window = gbm_surface_create(gbm, 12, 10, uint32_t(visual), GBM_BO_USE_RENDERING);
  if (!window) return;
  EGLSurface surface = eglCreateWindowSurface(dpy, config, EGLNativeWindowType(window), nullptr);
  // The same context stays current and just gains a surface, so the state left by earlier rows
  // takes part in the drawing.
  if (surface != EGL_NO_SURFACE && eglMakeCurrent(dpy, surface, surface, ctx)) {
    auto activeTexture = glProc<void (*)(GLenum)>("glActiveTexture");
    auto genTextures = glProc<void (*)(GLsizei, GLuint*)>("glGenTextures");
    auto deleteTextures = glProc<void (*)(GLsizei, const GLuint*)>("glDeleteTextures");
    auto bindTexture = glProc<void (*)(GLenum, GLuint)>("glBindTexture");
    auto texImage2D = glProc<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                      const void*)>("glTexImage2D");
    auto texParameteri = glProc<void (*)(GLenum, GLenum, GLint)>("glTexParameteri");
    auto texEnvi = glProc<void (*)(GLenum, GLenum, GLint)>("glTexEnvi");
    auto enable = glProc<void (*)(GLenum)>("glEnable");
    auto disable = glProc<void (*)(GLenum)>("glDisable");
    auto fogi = glProc<void (*)(GLenum, GLint)>("glFogi");
    auto multiTexCoord = glProc<void (*)(GLenum, GLfloat, GLfloat, GLfloat, GLfloat)>("glMultiTexCoord4f");
    auto windowPos = glProc<void (*)(GLfloat, GLfloat)>("glWindowPos2f");
    auto bitmap = glProc<void (*)(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>("glBitmap");
    auto renderMode = glProc<GLint (*)(GLenum)>("glRenderMode");
    auto feedbackBuffer = glProc<void (*)(GLsizei, GLenum, GLfloat*)>("glFeedbackBuffer");
    auto selectBuffer = glProc<void (*)(GLsizei, GLuint*)>("glSelectBuffer");
    // If one function is missing the drawing is left out, but control still reaches the release of
    // the surface below.
    if (activeTexture && genTextures && deleteTextures && bindTexture && texImage2D && texParameteri &&
        texEnvi && enable && disable && fogi && multiTexCoord && windowPos && bitmap && renderMode &&
        feedbackBuffer && selectBuffer) {
      // Units 0 to 2 match the GL_TEXTURE0 to GL_TEXTURE2 sources that the combiner may name
      // further down, so a source can refer to the textured unit or to another one.
      const GLenum unit = GL_TEXTURE0 + c.r.below(3);
      const GLenum target = c.flag(80) ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP;
      activeTexture(unit);
      GLuint tex = 0;
      genTextures(1, &tex);
      // A freshly made name is used so that the texture objects of the sequence keep their images
      // and parameters.
      bindTexture(target, tex);
      const GLenum internal = c.pick({GL_RGB, GL_RGBA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_ALPHA,
                                      GL_INTENSITY});
      // Sides of 1, 2 or 3 texels; 3 is not a power of two.
      const GLsizei size = GLsizei(1 + c.r.below(3));
      // The texels as the unpack state the sequence left reads them.
      Buf<GLubyte> texels =
          pixelBuffer(c, true, c.gc()->pixel.unpack, size, size, GL_RGBA, GL_UNSIGNED_BYTE);
      // A cube map needs all six faces with the same size and format to be complete, so the same
      // texels are loaded six times. With no buffer the count is 0 and the texture stays without
      // an image.
      const GLenum faces = texels.p ? (target == GL_TEXTURE_2D ? 1 : 6) : 0;
      for (GLenum f = 0; f < faces; ++f)
        texImage2D(target == GL_TEXTURE_2D ? target : GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0,
                   GLint(internal), size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.p);
      // Just level 0 is loaded. With the mipmap filter a texture of 2 x 2 or 3 x 3 is therefore
      // incomplete and its unit acts as if texturing were off, while 1 x 1 is a full chain by
      // itself.
      const Enums filters = {GL_NEAREST, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR};
      texParameteri(target, GL_TEXTURE_MIN_FILTER, GLint(c.pick(filters)));
      texParameteri(target, GL_TEXTURE_MAG_FILTER, GLint(c.pick({GL_NEAREST, GL_LINEAR})));
      // Coordinates outside 0 to 1 are common below, so the wrap mode has a visible effect on
      // which texel or border colour is fetched.
      const Enums wraps = {GL_REPEAT, GL_CLAMP, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_MIRRORED_REPEAT};
      texParameteri(target, GL_TEXTURE_WRAP_S, GLint(c.pick(wraps)));
      texParameteri(target, GL_TEXTURE_WRAP_T, GLint(c.pick(wraps)));
      enable(target);
      const GLenum mode = c.pick({GL_MODULATE, GL_DECAL, GL_BLEND, GL_REPLACE, GL_ADD, GL_COMBINE});
      texEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(mode));
      // The combine function, source and operand are read by GL just in this mode, so they are set
      // for it alone. Arguments that are not set here keep what earlier rows left.
      if (mode == GL_COMBINE) {
        texEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB,
                GLint(c.pick({GL_REPLACE, GL_MODULATE, GL_ADD, GL_ADD_SIGNED, GL_INTERPOLATE, GL_SUBTRACT,
                              GL_DOT3_RGB})));
        texEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB,
                GLint(c.pick({GL_TEXTURE, GL_TEXTURE0, GL_TEXTURE1, GL_TEXTURE2, GL_CONSTANT,
                              GL_PRIMARY_COLOR, GL_PREVIOUS})));
        texEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB,
                GLint(c.pick({GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA})));
      }
      if (c.flag(40)) {
        enable(GL_FOG);
        fogi(GL_FOG_MODE, GLint(c.pick({GL_LINEAR, GL_EXP, GL_EXP2})));
      }
      // One draw in ten each gives 0, a value near the largest float, a large negative value and
      // NaN. The rest is unit() stretched by 4 and moved by -2, so 0.75 becomes 1.0, which makes
      // coordinates on both sides of the texture.
      auto coord = [&]() {
        const uint32_t k = c.r.below(10);
        return k == 0 ? 0.0f : k == 1 ? 3.0e38f : k == 2 ? -1.0e30f : k == 3 ? __builtin_nanf("") : c.r.unit() * 4 - 2;
      };
      // The last coordinate is the divisor q. It is mostly 1 so that ordinary lookups occur too;
      // the other cases reach the division by 0 and by huge values.
      multiTexCoord(unit, coord(), coord(), coord(), c.flag(20) ? coord() : 1.0f);
      // glWindowPos copies the current texture coordinates into the raster position, so it has to
      // follow glMultiTexCoord4f or the pixels would be textured with old coordinates. The
      // position goes straight to window space, without the matrices, and may lie a little outside
      // the 12 x 10 window.
      windowPos(float(c.small(-4, 14)), float(c.small(-4, 12)));
      // Static because GL keeps both pointers after this function returns. A later row can switch
      // the render mode or ask for the pointers, and arrays on the stack would then be gone.
      static GLfloat feedback[64];
      static GLuint selection[16];
      const GLenum render = c.pick({GL_RENDER, GL_FEEDBACK, GL_SELECT});
      // Both buffers are set before glRenderMode, since GL refuses to enter feedback or selection
      // mode without one, and refuses to change the buffer while its mode is active.
      feedbackBuffer(64, GL_3D_COLOR_TEXTURE, feedback);
      selectBuffer(16, selection);
      renderMode(render);
      // Up to 20 pixels wide on a window of 12, so the image is cut at the right edge; 0 gives the
      // empty image.
      const GLsizei w = c.small(0, 20), h = c.small(0, 6);
      // This is the call the row is named after. Format and type are fixed here so that the random
      // part lies in the fragment state and not in the format checks.
      QMR_CALL(c, void(GLsizei, GLsizei, GLenum, GLenum, const void*), w, h, En{GL_RGBA},
               En{GL_UNSIGNED_BYTE}, pixelBuffer(c, true, c.gc()->pixel.unpack, w, h, GL_RGBA,
                                                 GL_UNSIGNED_BYTE));
      // A second image for the same size, this time one bit per pixel, so that glBitmap runs with
      // the same texture, fog and render mode as glDrawPixels. It starts from the same raster
      // position, as glDrawPixels does not move it.
      Buf<GLubyte> bits = pixelBuffer(c, true, c.gc()->pixel.unpack, w, h, GL_COLOR_INDEX, GL_BITMAP);
      // glBitmap accepts a null pointer for an empty bitmap, so it is skipped just when there are
      // pixels to read and no buffer for them.
      if (bits.p || w == 0 || h == 0)
        bitmap(w, h, c.val<GLfloat>(), c.val<GLfloat>(), 1.0f, 1.0f, bits.p);
      // Back to normal rendering before anything else, so that the rows after this one draw again
      // and their state changes are not made in feedback or selection mode.
      renderMode(GL_RENDER);
      // Undoes the enables and deletes the texture, which also unbinds it. The active unit, the
      // environment settings and the raster position stay as set here and carry over to later
      // rows.
      disable(target);
      disable(GL_FOG);
      deleteTextures(1, &tex);
    }
    // The surface must stop being current before it is destroyed; EGL would otherwise put off the
    // destruction and keep using the window. Keeping ctx current without a surface returns to the
    // state the other rows run in.
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx);
  }
  // Also reached when eglMakeCurrent failed, so a surface that was created but never current is
  // released too.
  if (surface != EGL_NO_SURFACE) eglDestroySurface(dpy, surface);
  // Last, because the EGL surface draws its buffers from this window and must be gone before it.
  gbm_surface_destroy(window);
}
void accum(Call& c) {
  QMR_CALL(c, void(GLenum, GLfloat), c.e({GL_ACCUM, GL_LOAD, GL_RETURN, GL_MULT, GL_ADD}), c.val<GLfloat>());
}

// ---- convolution filters ----

En convTarget(Call& c) { return c.e({GL_CONVOLUTION_1D, GL_CONVOLUTION_2D, GL_SEPARABLE_2D}); }
En convInternalFormat(Call& c) {
  return c.e({GL_RGBA, GL_RGB8, GL_LUMINANCE8, GL_LUMINANCE_ALPHA, GL_ALPHA4, GL_INTENSITY16, 0x804E});
}
// Shared by the filter uploads and the filter read-backs. As with the pixel lists, a format may
// meet a type that does not fit it.
#define QMR_IMAGING_FORMATS GL_RGBA, GL_RGB, GL_BGRA, GL_RED, GL_ALPHA, GL_LUMINANCE_ALPHA, GL_ABGR_EXT, GL_COLOR_INDEX
#define QMR_IMAGING_TYPES                                                              \
  GL_UNSIGNED_BYTE, GL_BYTE, GL_SHORT, GL_FLOAT, GL_HALF_FLOAT, GL_UNSIGNED_SHORT_5_6_5, \
      GL_UNSIGNED_INT_8_8_8_8_REV, GL_UNSIGNED_INT_10F_11F_11F_REV, GL_BITMAP
void convolutionFilter1D(Call& c) {
  // Filters are kept small, from -1 to 5, so that the valid sizes, the empty one and the negative
  // one all come up often.
  const GLsizei w = c.small(-1, 5);
  const En format = c.e({QMR_IMAGING_FORMATS}), type = c.e({QMR_IMAGING_TYPES});
  QMR_CALL(c, void(GLenum, GLenum, GLsizei, GLenum, GLenum, const void*), convTarget(c),
           convInternalFormat(c), w, format, type, pixelBuffer(c, true, c.gc()->pixel.unpack, w, 1, format, type));
}
void convolutionFilter2D(Call& c) {
  const GLsizei w = c.small(-1, 5), h = c.small(-1, 5);
  const En format = c.e({QMR_IMAGING_FORMATS}), type = c.e({QMR_IMAGING_TYPES});
  // Width and height are drawn beforehand for the buffer, while target and internal format are
  // drawn in place because nothing else depends on them.
  QMR_CALL(c, void(GLenum, GLenum, GLsizei, GLsizei, GLenum, GLenum, const void*), convTarget(c),
           convInternalFormat(c), w, h, format, type,
           pixelBuffer(c, true, c.gc()->pixel.unpack, w, h, format, type));
}
void separableFilter2D(Call& c) {
  // Goes up to 40, much further than the other filters, so that sizes above the limit of an
  // implementation can occur.
  const GLsizei w = c.small(-1, 40), h = c.small(-1, 40);
  const En format = c.e({QMR_IMAGING_FORMATS}), type = c.e({QMR_IMAGING_TYPES});
  const GLPixelStoreState& s = c.gc()->pixel.unpack;
  // A separable filter is given as two one-dimensional images, a row of w and a column of h
  // pixels. Both use the same unpack state, and each gets its own buffer of exact size.
  QMR_CALL(c, void(GLenum, GLenum, GLsizei, GLsizei, GLenum, GLenum, const void*, const void*),
           convTarget(c), convInternalFormat(c), w, h, format, type, pixelBuffer(c, true, s, w, 1, format, type),
           pixelBuffer(c, true, s, h, 1, format, type));
}
void copyConvolutionFilter1D(Call& c) {
  // The filter is read from the framebuffer, so there is no client buffer and the width need not
  // be kept.
  QMR_CALL(c, void(GLenum, GLenum, GLint, GLint, GLsizei), convTarget(c), convInternalFormat(c),
           GLint(c.small(-4, 20)), GLint(c.small(-4, 20)), GLsizei(c.small(-1, 5)));
}
void copyConvolutionFilter2D(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLint, GLint, GLsizei, GLsizei), convTarget(c), convInternalFormat(c),
           GLint(c.small(-4, 20)), GLint(c.small(-4, 20)), GLsizei(c.small(-1, 5)), GLsizei(c.small(-1, 5)));
}
// The filter a query names, for the size of its buffers.
const GLConvolutionFilter* filterOf(Call& c, GLenum target) {
  // The three filter targets are consecutive enums, which makes the distance the index. Another
  // target gives null, and the callers then use a size of 1 x 1.
  const uint32_t k = target - GL_CONVOLUTION_1D;
  return k < 3 ? &c.gc()->pixel.imaging.convolution[k] : nullptr;
}
void getConvolutionFilter(Call& c) {
  const En target = convTarget(c);
  const En format = c.e({QMR_IMAGING_FORMATS}), type = c.e({QMR_IMAGING_TYPES});
  const GLConvolutionFilter* f = filterOf(c, target);
  // The size comes from the filter stored in the context, as an earlier row may have replaced it.
  // It is measured under the pack state because GL writes the image.
  QMR_CALL(c, void(GLenum, GLenum, GLenum, void*), target, format, type,
           pixelBuffer(c, false, c.gc()->pixel.pack, f ? f->width : 1, f ? f->height : 1, format, type));
}
void getSeparableFilter(Call& c) {
  const En target = convTarget(c);
  const En format = c.e({QMR_IMAGING_FORMATS}), type = c.e({QMR_IMAGING_TYPES});
  const GLConvolutionFilter* f = filterOf(c, target);
  const GLPixelStoreState& s = c.gc()->pixel.pack;
  // Row and column are returned separately, each measured as a single line of pixels. The last
  // pointer is the span argument, which GL defines but does not use, so one byte is enough for it.
  QMR_CALL(c, void(GLenum, GLenum, GLenum, void*, void*, void*), target, format, type,
           pixelBuffer(c, false, s, f ? f->width : 1, 1, format, type),
           pixelBuffer(c, false, s, f ? f->height : 1, 1, format, type), c.out<GLubyte>(1));
}
En convParam(Call& c) {
  return c.e({GL_CONVOLUTION_BORDER_MODE, GL_CONVOLUTION_FILTER_SCALE, GL_CONVOLUTION_FILTER_BIAS,
              GL_CONVOLUTION_BORDER_COLOR});
}
// Wider than convParam: format, width, height and the limits can be read but not set.
En convQuery(Call& c) {
  return c.e({GL_CONVOLUTION_BORDER_MODE, GL_CONVOLUTION_FILTER_SCALE, GL_CONVOLUTION_FILTER_BIAS,
              GL_CONVOLUTION_BORDER_COLOR, GL_CONVOLUTION_FORMAT, GL_CONVOLUTION_WIDTH, GL_CONVOLUTION_HEIGHT,
              GL_MAX_CONVOLUTION_WIDTH, GL_MAX_CONVOLUTION_HEIGHT});
}
template <typename T>
T borderValue(Call& c) {
  // The border modes are mixed in for the same reason as in texValue: a random number would almost
  // never name one. The enum is converted to T as a plain number.
  return c.flag(60) ? T(c.e({GL_REDUCE, GL_IGNORE_BORDER_HP, GL_CONSTANT_BORDER, GL_REPLICATE_BORDER}).v)
                    : c.val<T>();
}
template <typename T>
void convolutionParameter(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, T), convTarget(c), convParam(c), borderValue<T>(c));
}
template <typename T>
void convolutionParameterv(Call& c) {
  // Four elements cover scale, bias and border colour. The border mode reads just the first of
  // them, so one size is enough for each name in the list.
  QMR_CALL(c, void(GLenum, GLenum, const T*), convTarget(c), convParam(c), c.in<T>(4));
}
template <typename T>
void getConvolutionParameterv(Call& c) {
  // Four is the most that a name in convQuery returns; sizes, format and border mode write one
  // value.
  QMR_CALL(c, void(GLenum, GLenum, T*), convTarget(c), convQuery(c), c.out<T>(4));
}

// ---- histogram and minmax ----

#define QMR_HISTOGRAM_FORMATS                                                            \
  GL_RGBA, GL_RGB, GL_LUMINANCE_ALPHA, GL_LUMINANCE, GL_ALPHA, GL_ALPHA8, GL_RGBA16,     \
      GL_R3_G3_B2, GL_LUMINANCE4_ALPHA4, GL_INTENSITY8, 0x804E
// Contains the proxy, which records whether a size would fit without making a table, and GL_MINMAX
// as a wrong target.
En histogramTarget(Call& c) { return c.e({GL_HISTOGRAM, GL_PROXY_HISTOGRAM, GL_MINMAX}); }
En minmaxTarget(Call& c) { return c.e({GL_MINMAX, GL_HISTOGRAM}); }
GLboolean flagArg(Call& c) { return c.flag(50) ? GL_TRUE : GL_FALSE; }
// Powers of two up to past the largest table, and other widths.
void histogram(Call& c) {
  // The shift gives 1 up to 32768. The other widths run from -2 to 70 and are mostly not powers of
  // two, which GL requires for a histogram.
  const GLsizei w = c.flag(70) ? GLsizei(1) << c.small(0, 15) : c.small(-2, 70);
  QMR_CALL(c, void(GLenum, GLsizei, GLenum, GLboolean), histogramTarget(c), w,
           c.e({QMR_HISTOGRAM_FORMATS}), flagArg(c));
}
void minmaxCall(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLboolean), minmaxTarget(c), c.e({QMR_HISTOGRAM_FORMATS}), flagArg(c));
}
void resetHistogram(Call& c) { QMR_CALL(c, void(GLenum), histogramTarget(c)); }
// Clears the collected minimum and maximum; minmaxTarget also offers GL_HISTOGRAM, which this call
// must refuse.
void resetMinmax(Call& c) { QMR_CALL(c, void(GLenum), minmaxTarget(c)); }
// The read-backs: a client buffer exactly as large as the pack state gives
// for the histogram's width (two pixels for minmax).
template <bool Histogram>
void getImaging(Call& c) {
  // The bool selects between the histogram and the minmax version. The two entry points share
  // their signature and differ in target and width.
  const En target = Histogram ? histogramTarget(c) : minmaxTarget(c);
  // A reset clears the collected values after they are returned, so the next read-back in the
  // sequence sees the effect. The width of the table stays.
  const GLboolean reset = flagArg(c);
  const En format = c.e({GL_RGBA, GL_RGB, GL_LUMINANCE_ALPHA, GL_LUMINANCE, GL_RED, GL_BGRA, GL_ABGR_EXT,
                         GL_COLOR_INDEX});
  const En type = c.e({GL_UNSIGNED_INT, GL_FLOAT, GL_UNSIGNED_BYTE, GL_SHORT, GL_HALF_FLOAT,
                       GL_UNSIGNED_SHORT_5_6_5, GL_UNSIGNED_INT_8_8_8_8, GL_BITMAP});
  // The width is that of the first histogram record in the context, and 0 when no table is
  // defined, which leads to a one-byte buffer. Minmax returns one pixel for the minimum and one
  // for the maximum.
  const GLsizei w = Histogram ? c.gc()->pixel.imaging.histograms[0].width : 2;
  QMR_CALL(c, void(GLenum, GLboolean, GLenum, GLenum, void*), target, reset, format, type,
           pixelBuffer(c, false, c.gc()->pixel.pack, w, 1, format, type));
}
template <bool Histogram, typename T>
void getImagingParam(Call& c) {
  const En target = Histogram ? histogramTarget(c) : minmaxTarget(c);
  // One list for both versions, so the minmax getters also receive histogram names and the other
  // way round. The buffer below holds one element, as each of these names is a single value.
  const En pname = c.e({GL_HISTOGRAM_WIDTH, GL_HISTOGRAM_FORMAT, GL_HISTOGRAM_RED_SIZE,
                        GL_HISTOGRAM_LUMINANCE_SIZE, GL_HISTOGRAM_SINK, GL_MINMAX_FORMAT, GL_MINMAX_SINK});
  QMR_CALL(c, void(GLenum, GLenum, T*), target, pname, c.out<T>(1));
}

// ---- rasterisation and fragment state ----

#define QMR_FUNCS GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS
// Source and destination draw from the same list. GL_SRC_ALPHA_SATURATE can thus appear as a
// destination factor, which some contexts accept and others refuse.
#define QMR_BLEND_FACTORS                                                                                  \
  GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA, \
      GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_CONSTANT_COLOR, GL_CONSTANT_ALPHA,      \
      GL_SRC_ALPHA_SATURATE
#define QMR_BLEND_EQS GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX
#define QMR_STENCIL_OPS GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP
// Used for draw and read buffers alike. GL_COLOR_ATTACHMENT0 is valid just with a framebuffer
// object bound and names such as GL_BACK just without one, so the outcome depends on the earlier
// rows.
#define QMR_BUFFERS GL_NONE, GL_FRONT, GL_BACK, GL_FRONT_LEFT, GL_BACK_LEFT, GL_FRONT_AND_BACK, GL_COLOR_ATTACHMENT0, GL_AUX0

void alphaFunc(Call& c) { QMR_CALL(c, void(GLenum, GLfloat), c.e({QMR_FUNCS}), c.val<GLfloat>()); }
void alphaFuncx(Call& c) { QMR_CALL(c, void(GLenum, GLfixed), c.e({QMR_FUNCS}), c.val<GLfixed>()); }
void depthFunc(Call& c) { QMR_CALL(c, void(GLenum), c.e({QMR_FUNCS})); }
void blendFunc(Call& c) { QMR_CALL(c, void(GLenum, GLenum), c.e({QMR_BLEND_FACTORS}), c.e({QMR_BLEND_FACTORS})); }
void blendFuncSeparate(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLenum, GLenum), c.e({QMR_BLEND_FACTORS}), c.e({QMR_BLEND_FACTORS}),
           c.e({QMR_BLEND_FACTORS}), c.e({QMR_BLEND_FACTORS}));
}
void blendEquation(Call& c) { QMR_CALL(c, void(GLenum), c.e({QMR_BLEND_EQS})); }
void blendEquationSeparate(Call& c) { QMR_CALL(c, void(GLenum, GLenum), c.e({QMR_BLEND_EQS}), c.e({QMR_BLEND_EQS})); }
void blendEquationi(Call& c) { QMR_CALL(c, void(GLuint, GLenum), c.index(8), c.e({QMR_BLEND_EQS})); }
void blendEquationSeparatei(Call& c) {
  QMR_CALL(c, void(GLuint, GLenum, GLenum), c.index(8), c.e({QMR_BLEND_EQS}), c.e({QMR_BLEND_EQS}));
}
void blendFunci(Call& c) {
  QMR_CALL(c, void(GLuint, GLenum, GLenum), c.index(8), c.e({QMR_BLEND_FACTORS}), c.e({QMR_BLEND_FACTORS}));
}
void blendFuncSeparatei(Call& c) {
  QMR_CALL(c, void(GLuint, GLenum, GLenum, GLenum, GLenum), c.index(8), c.e({QMR_BLEND_FACTORS}),
           c.e({QMR_BLEND_FACTORS}), c.e({QMR_BLEND_FACTORS}), c.e({QMR_BLEND_FACTORS}));
}
// The sixteen logic operations are consecutive enums from GL_CLEAR to GL_SET, so adding 0 to 15
// reaches each of them.
void logicOp(Call& c) { QMR_CALL(c, void(GLenum), En{c.flag(90) ? GLenum(GL_CLEAR + c.r.below(16)) : c.pick({})}); }
void stencilFunc(Call& c) { QMR_CALL(c, void(GLenum, GLint, GLuint), c.e({QMR_FUNCS}), c.val<GLint>(), c.val<GLuint>()); }
void stencilOp(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLenum), c.e({QMR_STENCIL_OPS}), c.e({QMR_STENCIL_OPS}), c.e({QMR_STENCIL_OPS}));
}
// Takes a face and one function. The ATI variant below has the same C signature but a different
// meaning: it takes one function for the front and one for the back, so the two must not share a
// handler.
void stencilFuncSeparate(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLint, GLuint), face(c), c.e({QMR_FUNCS}), c.val<GLint>(), c.val<GLuint>());
}
void stencilFuncSeparateATI(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLint, GLuint), c.e({QMR_FUNCS}), c.e({QMR_FUNCS}), c.val<GLint>(), c.val<GLuint>());
}
void stencilOpSeparate(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLenum, GLenum), face(c), c.e({QMR_STENCIL_OPS}), c.e({QMR_STENCIL_OPS}),
           c.e({QMR_STENCIL_OPS}));
}
void stencilMaskSeparate(Call& c) { QMR_CALL(c, void(GLenum, GLuint), face(c), c.val<GLuint>()); }
void activeStencilFace(Call& c) { QMR_CALL(c, void(GLenum), c.e({GL_FRONT, GL_BACK})); }
void cullFace(Call& c) { QMR_CALL(c, void(GLenum), face(c)); }
void frontFace(Call& c) { QMR_CALL(c, void(GLenum), c.e({GL_CW, GL_CCW})); }
void shadeModel(Call& c) { QMR_CALL(c, void(GLenum), c.e({GL_FLAT, GL_SMOOTH})); }
void provokingVertex(Call& c) { QMR_CALL(c, void(GLenum), c.e({GL_FIRST_VERTEX_CONVENTION, GL_LAST_VERTEX_CONVENTION})); }
void polygonMode(Call& c) { QMR_CALL(c, void(GLenum, GLenum), face(c), c.e({GL_POINT, GL_LINE, GL_FILL})); }
void colorMaterial(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum), face(c),
           c.e({GL_EMISSION, GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_AMBIENT_AND_DIFFUSE}));
}
void hint(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum),
           c.e({GL_PERSPECTIVE_CORRECTION_HINT, GL_POINT_SMOOTH_HINT, GL_LINE_SMOOTH_HINT, GL_POLYGON_SMOOTH_HINT,
                GL_FOG_HINT, GL_GENERATE_MIPMAP_HINT, GL_TEXTURE_COMPRESSION_HINT,
                GL_FRAGMENT_SHADER_DERIVATIVE_HINT}),
           c.e({GL_FASTEST, GL_NICEST, GL_DONT_CARE}));
}
void lineStipple(Call& c) { QMR_CALL(c, void(GLint, GLushort), c.val<GLint>(), c.val<GLushort>()); }
// Client bytes a 32 x 32 bitmap spans under the pixel-store state: skipped
// rows and pixels, the row length and the alignment.
size_t stippleBytes(const GLPixelStoreState& s) {
  // A row length of 0 means that the rows are as wide as the pattern, 32 pixels.
  const int64_t groups = s.rowLength > 0 ? s.rowLength : 32;
  const int64_t a = s.alignment > 0 ? s.alignment : 1;
  // Bytes per row, rounded up to the alignment: 32 bits make 4 bytes, which alignment 8 raises to
  // 8.
  const int64_t stride = ((groups + 7) / 8 + a - 1) / a * a;
  // Skipped pixels within the first byte shift the row's end: with 3 skipped pixels the 32 bits
  // touch (3 + 32 + 7) / 8 = 5 bytes.
  const int64_t touched = (s.skipPixels % 8 + 32 + 7) / 8;
  // 31 full steps and the touched part of the last row. In the default state with alignment 4 this
  // is 31 * 4 + 4 = 128 bytes; 3 skipped pixels make it 129.
  return size_t(int64_t(s.skipRows) * stride + s.skipPixels / 8 + 31 * stride + touched);
}
// Unlike imageBytes, stippleBytes sets no limits of its own, so the callers compare its result
// with this cap of 1 MiB.
constexpr size_t kStippleBytesCap = size_t(1) << 20;
void polygonStipple(Call& c) {
  const size_t n = stippleBytes(c.gc()->pixel.unpack);
  // A row length of 1000000 left by an earlier row gives 125000 bytes per row and almost 4 million
  // in total, so the call is skipped. The note keeps that visible in the row's output.
  if (n > kStippleBytesCap) return c.note("unpack layout of %zu bytes: not called", n);
  QMR_CALL(c, void(const GLubyte*), c.in<GLubyte>(n));
}
void getPolygonStipple(Call& c) {
  // The same check with the pack state, as here GL writes the pattern.
  const size_t n = stippleBytes(c.gc()->pixel.pack);
  if (n > kStippleBytesCap) return c.note("pack layout of %zu bytes: not called", n);
  QMR_CALL(c, void(GLubyte*), c.out<GLubyte>(n));
}
void clampColor(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum), c.e({GL_CLAMP_VERTEX_COLOR, GL_CLAMP_FRAGMENT_COLOR, GL_CLAMP_READ_COLOR}),
           c.e({GL_TRUE, GL_FALSE, GL_FIXED_ONLY}));
}
// below(3) also gives 2, a value that is neither GL_FALSE nor GL_TRUE. GL treats each non-zero
// value as true, and code that stores or compares the raw byte would show here.
void sampleCoverage(Call& c) { QMR_CALL(c, void(GLfloat, GLboolean), c.val<GLfloat>(), GLboolean(c.r.below(3))); }
void sampleCoveragex(Call& c) { QMR_CALL(c, void(GLfixed, GLboolean), c.val<GLfixed>(), GLboolean(c.r.below(2))); }
void colorMask(Call& c) {
  // Three of the masks are plain 0 or 1 and the last can be 2, so the normalisation of a boolean
  // is tested on the alpha mask.
  QMR_CALL(c, void(GLboolean, GLboolean, GLboolean, GLboolean), GLboolean(c.r.below(2)), GLboolean(c.r.below(2)),
           GLboolean(c.r.below(2)), GLboolean(c.r.below(3)));
}
void colorMaski(Call& c) {
  QMR_CALL(c, void(GLuint, GLboolean, GLboolean, GLboolean, GLboolean), c.index(8), GLboolean(c.r.below(2)),
           GLboolean(c.r.below(2)), GLboolean(c.r.below(2)), GLboolean(c.r.below(2)));
}
void depthMask(Call& c) { QMR_CALL(c, void(GLboolean), GLboolean(c.r.below(3))); }
void patchParameteri(Call& c) { QMR_CALL(c, void(GLenum, GLint), c.e({GL_PATCH_VERTICES}), c.val<GLint>()); }

// ---- viewport, scissor, depth range, clip planes ----

void viewport(Call& c) {
  // Also used for glScissor, which takes the same four arguments. Position and size are not tied
  // to a surface, so very large positions and bad sizes occur.
  QMR_CALL(c, void(GLint, GLint, GLsizei, GLsizei), c.val<GLint>(), c.val<GLint>(), c.count(4096), c.count(4096));
}
En clipPlane(Call& c) {
  // Planes 0 to 5 are the six that GL guarantees; the fallback names lie past them and may be
  // refused, depending on how many the context has.
  return c.flag(92) ? En{GLenum(GL_CLIP_PLANE0 + c.r.below(6))} : c.e({GL_CLIP_PLANE0 + 6, GL_CLIP_PLANE0 + 8});
}
template <typename T>
void clipPlaneSet(Call& c) {
  // A plane equation has four coefficients. The same count holds for the getters below.
  QMR_CALL(c, void(GLenum, const T*), clipPlane(c), c.in<T>(4));
}
template <typename T>
void clipPlaneGet(Call& c) {
  QMR_CALL(c, void(GLenum, T*), clipPlane(c), c.out<T>(4));
}

// ---- clear ----

void clear(Call& c) {
  GLbitfield m = 0;
  if (c.flag(90)) {
    // Each of the four buffer bits is set by its own draw, so masks of none, one or several
    // buffers occur; a mask of 0 is legal and clears nothing.
    const GLbitfield bits[] = {GL_COLOR_BUFFER_BIT, GL_DEPTH_BUFFER_BIT, GL_STENCIL_BUFFER_BIT, GL_ACCUM_BUFFER_BIT};
    for (GLbitfield b : bits)
      if (c.flag(50)) m |= b;
  } else {
    // A fully random mask nearly always contains bits that are not defined, for which GL has to
    // report an error and clear nothing.
    m = GLbitfield(c.r.next());
  }
  QMR_CALL(c, void(GLbitfield), Bits{m});
}
En clearBuffer(Call& c) { return c.e({GL_COLOR, GL_DEPTH, GL_STENCIL, GL_DEPTH_STENCIL}); }
template <typename T>
void clearBufferv(Call& c) {
  const En b = clearBuffer(c);
  // Colour takes four values, depth and stencil one. GL_DEPTH_STENCIL is not valid for the vector
  // forms, as it belongs to glClearBufferfi, and gets one element.
  const size_t n = b.v == GL_COLOR ? 4 : 1;
  QMR_CALL(c, void(GLenum, GLint, const T*), b, GLint(c.index(8)), c.in<T>(n));
}
void clearBufferfi(Call& c) {
  // GL_DEPTH_STENCIL with index 0 is the one valid combination; the other names and indices
  // exercise the checks.
  QMR_CALL(c, void(GLenum, GLint, GLfloat, GLint), clearBuffer(c), GLint(c.index(2)), c.val<GLfloat>(), c.val<GLint>());
}
// Serves glDrawBuffer and glReadBuffer, which both take a single buffer name.
void drawBuffer(Call& c) { QMR_CALL(c, void(GLenum), c.e({QMR_BUFFERS})); }
void drawBuffers(Call& c) {
  const GLint n = c.count(8);
  // A count that is not from 1 to 8 goes with an empty buffer. The loop below runs over b.n and
  // not over n, so it writes nothing in that case.
  Buf<GLenum> b = c.out<GLenum>(n > 0 && n <= 8 ? size_t(n) : 0);
  // The buffer is requested as an output buffer and filled by hand, because random bytes would
  // practically never be buffer names.
  for (size_t i = 0; i < b.n; ++i) b.p[i] = c.pick({QMR_BUFFERS});
  QMR_CALL(c, void(GLsizei, const GLenum*), n, b);
}

// ---- queries ----

En queryName(Call& c) {
  const auto names = queryNames();
  // Mostly a name from the query table, so that getCount knows how many values to expect.
  if (c.flag(90)) return En{names[c.r.below(uint32_t(names.size()))]};
  return En{c.pick({})};
}
// Values a glGet*v of pname writes: the table's count; the variable ones are
// sized by the count the context answers for them.
size_t getCount(Call& c, GLenum pname) {
  GLenum countName = 0;
  if (pname == GL_COMPRESSED_TEXTURE_FORMATS) countName = GL_NUM_COMPRESSED_TEXTURE_FORMATS;
  if (pname == GL_SHADER_BINARY_FORMATS) countName = GL_NUM_SHADER_BINARY_FORMATS;
  // The fixed names end here with the count from the table; what follows is for the lists whose
  // length differs between contexts.
  if (!countName) return queryCount(pname);
  // Looked up once and kept for the following calls. It is separate from the row's own function,
  // which may be the boolean, float or another variant.
  static auto getIntegerv = reinterpret_cast<void (*)(GLenum, GLint*)>(eglGetProcAddress("glGetIntegerv"));
  // Starts at 0 because a failed glGetIntegerv leaves its output untouched; the result is then an
  // empty buffer and not an undefined length.
  GLint n = 0;
  getIntegerv(countName, &n);
  c.note("(count %d)", n);
  return n > 0 ? size_t(n) : 0;
}
template <typename T>
void getv(Call& c) {
  const En p = queryName(c);
  // The name is held in p so that the count belongs to the name passed. The buffer has exactly as
  // many elements as the query is expected to write, whatever T is.
  QMR_CALL(c, void(GLenum, T*), p, c.out<T>(getCount(c, p)));
}
template <typename T>
void getiv(Call& c) {
  // The listed names have indexed state, such as the buffers bound for transform feedback and
  // uniform blocks. The other branch sends ordinary names, most of which the indexed getters must
  // refuse.
  const En p = c.flag(60) ? c.e({GL_BLEND, GL_COLOR_WRITEMASK, GL_SAMPLE_MASK_VALUE, GL_TRANSFORM_FEEDBACK_BUFFER_BINDING,
                                GL_TRANSFORM_FEEDBACK_BUFFER_START, GL_TRANSFORM_FEEDBACK_BUFFER_SIZE,
                                GL_UNIFORM_BUFFER_BINDING, GL_UNIFORM_BUFFER_START, GL_UNIFORM_BUFFER_SIZE})
                          : queryName(c);
  // At least one element, even when the count comes out as 0, because an indexed query writes one
  // value or more when it succeeds.
  QMR_CALL(c, void(GLenum, GLuint, T*), p, c.index(8), c.out<T>(std::max<size_t>(getCount(c, p), 1)));
}
// Reading the error also clears it. This row therefore decides which of the earlier errors are
// reported and which stay pending for later rows.
void getError(Call& c) { c.note("-> 0x%X", QMR_CALL(c, GLenum())); }
void getString(Call& c) {
  const GLubyte* s =
      QMR_CALL(c, const GLubyte*(GLenum), c.e({GL_VENDOR, GL_RENDERER, GL_VERSION, GL_EXTENSIONS,
                                               GL_SHADING_LANGUAGE_VERSION}));
  // A refused name returns null, so the pointer is tested first. Taking the length reads the
  // string up to its end and so proves that it is terminated.
  if (s) c.note("-> %zu bytes", strlen(reinterpret_cast<const char*>(s)));
}
void getStringi(Call& c) {
  // The index can lie past the number of extensions, in which case GL returns null and no length
  // is noted.
  const GLubyte* s = QMR_CALL(c, const GLubyte*(GLenum, GLuint), c.e({GL_EXTENSIONS, GL_SHADING_LANGUAGE_VERSION}),
                              c.index(300));
  if (s) c.note("-> %zu bytes", strlen(reinterpret_cast<const char*>(s)));
}
void getPointerv(Call& c) {
  // One element is enough, as each of these names stores a single pointer. The list mixes vertex
  // arrays with the feedback and selection buffers, whose pointers windowedPixels may have set.
  QMR_CALL(c, void(GLenum, void**),
           c.e({GL_VERTEX_ARRAY_POINTER, GL_NORMAL_ARRAY_POINTER, GL_COLOR_ARRAY_POINTER,
                GL_SECONDARY_COLOR_ARRAY_POINTER, GL_INDEX_ARRAY_POINTER, GL_TEXTURE_COORD_ARRAY_POINTER,
                GL_FOG_COORD_ARRAY_POINTER, GL_EDGE_FLAG_ARRAY_POINTER, GL_FEEDBACK_BUFFER_POINTER,
                GL_SELECTION_BUFFER_POINTER, GL_WEIGHT_ARRAY_POINTER_ARB,
                GL_MATRIX_INDEX_ARRAY_POINTER_ARB}),
           c.out<void*>(1));
}
void resetStatus(Call& c) { c.note("-> 0x%X", QMR_CALL(c, GLenum())); }
void queryMatrixx(Call& c) {
  // The call splits a matrix into 16 mantissas and 16 exponents, hence two buffers. The returned
  // bits mark components that are not valid numbers, so they are noted with the row.
  c.note("-> 0x%X", QMR_CALL(c, GLbitfield(GLfixed*, GLint*), c.out<GLfixed>(16), c.out<GLint>(16)));
}

// ---- attribute stacks ----

GLbitfield attribMask(Call& c) {
  if (c.flag(20)) return GL_ALL_ATTRIB_BITS;
  if (c.flag(10)) return GLbitfield(c.r.next());
  GLbitfield m = 0;
  // Sets up to three bits; equal draws fall together, so 3, 3 and 14 give 0x4008. Bits 0 to 19 are
  // attribute groups, and bit 20 lies just past GL_SCISSOR_BIT.
  for (int i = 0; i < 3; ++i) m |= 1u << c.r.below(21);
  return m;
}
void pushAttrib(Call& c) { QMR_CALL(c, void(GLbitfield), Bits{attribMask(c)}); }
GLbitfield clientMask(Call& c) {
  // The three valid masks, or a random one whose undefined bits GL has to cope with.
  return c.flag(90) ? c.pick({GL_CLIENT_PIXEL_STORE_BIT, GL_CLIENT_VERTEX_ARRAY_BIT, GL_CLIENT_ALL_ATTRIB_BITS})
                    : GLbitfield(c.r.next());
}
void pushClientAttrib(Call& c) { QMR_CALL(c, void(GLbitfield), Bits{clientMask(c)}); }
// Push many levels, then pop, in one row: the stacks overflow and underflow.
template <bool Client>
void pushBurst(Call& c) {
  // Up to 24 levels, more than the 16 that GL guarantees for the attribute stacks. This handler
  // just pushes; the pops come from the glPopAttrib and glPopClientAttrib rows that use
  // matrixBurst.
  const int n = c.small(1, 24);
  // One mask for the whole burst, so each level saves the same groups. Client chooses between the
  // client groups and the server groups, which have different bits.
  const GLbitfield m = Client ? clientMask(c) : attribMask(c);
  c.note("x%d mask 0x%X", n, m);
  auto push = c.proc<void (*)(GLbitfield)>();
  for (int i = 0; i < n; ++i) push(m);
}

// ---- fixed point (ES 1) ----

void fixedScalar(Call& c) { QMR_CALL(c, void(GLfixed), c.val<GLfixed>()); }
void fixedPair(Call& c) { QMR_CALL(c, void(GLfixed, GLfixed), c.val<GLfixed>(), c.val<GLfixed>()); }
void depthRangef(Call& c) { QMR_CALL(c, void(GLfloat, GLfloat), c.val<GLfloat>(), c.val<GLfloat>()); }

// Draws 0 to 8 for the most part, so that small valid matrix numbers are common, and otherwise an
// arbitrary number as the out-of-range case.
En paletteIndex(Call& c) { return En{c.flag(90) ? GLenum(c.r.below(9)) : GLenum(c.r.next())}; }
void currentPalette(Call& c) { QMR_CALL(c, void(GLuint), GLuint(paletteIndex(c))); }

void fogxv(Call& c) {
  // The name is held in p for the same reason as in setVector1: it sizes the buffer and is also
  // passed on.
  const En p = fogParam(c);
  QMR_CALL(c, void(GLenum, const GLfixed*), p, c.in<GLfixed>(fogCount(p)));
}

void primitiveBoundingBox(Call& c) {
  QMR_CALL(c, void(GLfloat, GLfloat, GLfloat, GLfloat, GLfloat, GLfloat, GLfloat, GLfloat), c.val<GLfloat>(),
           c.val<GLfloat>(), c.val<GLfloat>(), c.val<GLfloat>(), c.val<GLfloat>(), c.val<GLfloat>(), c.val<GLfloat>(),
           c.val<GLfloat>());
}
void minSampleShading(Call& c) { QMR_CALL(c, void(GLfloat), c.val<GLfloat>()); }
void clearColorIi(Call& c) { scalars<GLint, 4>(c); }

// Each entry ties a function name and the APIs it is offered in to a handler. The handler must
// call with the exact signature of the named function, because the pointer is cast without a
// check. A name may appear more than once with different handlers, as glPushMatrix does for single
// calls and bursts, and one handler may serve several names.
const Row kRows[] = {
    {"glEnable", kD12, 8, capCall},
    {"glDisable", kD12, 6, capCall},
    {"glIsEnabled", kD12, 2, isEnabled},
    {"glEnablei", kD2, 1, capIndexed},
    {"glDisablei", kD2, 1, capIndexed},
    {"glIsEnabledi", kD2, 1, isEnabledi},

    {"glMatrixMode", kDesk | kES1, 4, matrixMode},
    {"glLoadIdentity", kDesk | kES1, 2, noArgs<void>},
    {"glLoadMatrixf", kDesk | kES1, 1, matrix16<GLfloat>},
    {"glLoadMatrixd", kDesk, 1, matrix16<GLdouble>},
    {"glMultMatrixf", kDesk | kES1, 1, matrix16<GLfloat>},
    {"glMultMatrixd", kDesk, 1, matrix16<GLdouble>},
    {"glLoadTransposeMatrixf", kDesk, 1, matrix16<GLfloat>},
    {"glLoadTransposeMatrixd", kDesk, 1, matrix16<GLdouble>},
    {"glMultTransposeMatrixf", kDesk, 1, matrix16<GLfloat>},
    {"glMultTransposeMatrixd", kDesk, 1, matrix16<GLdouble>},
    {"glLoadMatrixx", kES1, 1, matrix16<GLfixed>},
    {"glMultMatrixx", kES1, 1, matrix16<GLfixed>},
    {"glRotatef", kDesk | kES1, 1, scalars<GLfloat, 4>},
    {"glRotated", kDesk, 1, scalars<GLdouble, 4>},
    {"glRotatex", kES1, 1, scalars<GLfixed, 4>},
    {"glScalef", kDesk | kES1, 1, scalars<GLfloat, 3>},
    {"glScaled", kDesk, 1, scalars<GLdouble, 3>},
    {"glScalex", kES1, 1, scalars<GLfixed, 3>},
    {"glTranslatef", kDesk | kES1, 1, scalars<GLfloat, 3>},
    {"glTranslated", kDesk, 1, scalars<GLdouble, 3>},
    {"glTranslatex", kES1, 1, scalars<GLfixed, 3>},
    {"glFrustum", kDesk, 1, frustum<GLdouble>},
    {"glOrtho", kDesk, 1, frustum<GLdouble>},
    {"glFrustumf", kES1, 1, frustum<GLfloat>},
    {"glOrthof", kES1, 1, frustum<GLfloat>},
    {"glFrustumx", kES1, 1, frustum<GLfixed>},
    {"glOrthox", kES1, 1, frustum<GLfixed>},
    {"glPushMatrix", kDesk | kES1, 3, noArgs<void>},
    {"glPopMatrix", kDesk | kES1, 3, noArgs<void>},
    {"glPushMatrix", kDesk | kES1, 1, matrixBurst},
    {"glPopMatrix", kDesk | kES1, 1, matrixBurst},
    {"glCurrentPaletteMatrixOES", kES1, 1, currentPalette},
    {"glLoadPaletteFromModelViewMatrixOES", kES1, 1, noArgs<void>},
    {"glQueryMatrixxOES", kES1, 1, queryMatrixx},

    {"glLightf", kDesk | kES1, 1, setScalar<light, lightParam, GLfloat>},
    {"glLighti", kDesk, 1, setScalar<light, lightParam, GLint>},
    {"glLightfv", kDesk | kES1, 2, setVector<light, lightParam, lightCount, GLfloat>},
    {"glLightiv", kDesk, 1, setVector<light, lightParam, lightCount, GLint>},
    {"glLightx", kES1, 1, setScalar<light, lightParam, GLfixed>},
    {"glLightxv", kES1, 1, setVector<light, lightParam, lightCount, GLfixed>},
    {"glGetLightfv", kDesk | kES1, 1, getVector<light, lightParam, lightCount, GLfloat>},
    {"glGetLightiv", kDesk, 1, getVector<light, lightParam, lightCount, GLint>},
    {"glGetLightxv", kES1, 1, getVector<light, lightParam, lightCount, GLfixed>},
    {"glMaterialf", kDesk | kES1, 2, setScalar<face, materialParam, GLfloat>},
    {"glMateriali", kDesk, 1, setScalar<face, materialParam, GLint>},
    {"glMaterialfv", kDesk | kES1, 2, setVector<face, materialParam, materialCount, GLfloat>},
    {"glMaterialiv", kDesk, 1, setVector<face, materialParam, materialCount, GLint>},
    {"glMaterialx", kES1, 1, setScalar<face, materialParam, GLfixed>},
    {"glMaterialxv", kES1, 1, setVector<face, materialParam, materialCount, GLfixed>},
    {"glGetMaterialfv", kDesk | kES1, 1, getVector<face, materialParam, materialCount, GLfloat>},
    {"glGetMaterialiv", kDesk, 1, getVector<face, materialParam, materialCount, GLint>},
    {"glGetMaterialxv", kES1, 1, getVector<face, materialParam, materialCount, GLfixed>},
    {"glLightModelf", kDesk | kES1, 1, setScalar1<lightModelParam, GLfloat>},
    {"glLightModeli", kDesk, 1, setScalar1<lightModelParam, GLint>},
    {"glLightModelfv", kDesk | kES1, 1, setVector1<lightModelParam, lightModelCount, GLfloat>},
    {"glLightModeliv", kDesk, 1, setVector1<lightModelParam, lightModelCount, GLint>},
    {"glLightModelx", kES1, 1, setScalar1<lightModelParam, GLfixed>},
    {"glLightModelxv", kES1, 1, setVector1<lightModelParam, lightModelCount, GLfixed>},
    {"glColorMaterial", kDesk, 1, colorMaterial},
    {"glShadeModel", kDesk | kES1, 1, shadeModel},
    {"glFogf", kDesk | kES1, 1, setScalar1<fogParam, GLfloat>},
    {"glFogi", kDesk, 1, setScalar1<fogParam, GLint>},
    {"glFogfv", kDesk | kES1, 1, setVector1<fogParam, fogCount, GLfloat>},
    {"glFogiv", kDesk, 1, setVector1<fogParam, fogCount, GLint>},
    {"glFogx", kES1, 1, setScalar1<fogParam, GLfixed>},
    {"glFogxv", kES1, 1, fogxv},
    {"glTexEnvf", kDesk | kES1, 1, texSetScalar<texEnvTarget, texEnvParam, GLfloat>},
    {"glTexEnvi", kDesk | kES1, 2, texSetScalar<texEnvTarget, texEnvParam, GLint>},
    {"glTexEnvx", kES1, 1, texSetScalar<texEnvTarget, texEnvParam, GLfixed>},
    {"glTexEnvfv", kDesk | kES1, 1, setVector<texEnvTarget, texEnvParam, texEnvCount, GLfloat>},
    {"glTexEnviv", kDesk | kES1, 1, setVector<texEnvTarget, texEnvParam, texEnvCount, GLint>},
    {"glTexEnvxv", kES1, 1, setVector<texEnvTarget, texEnvParam, texEnvCount, GLfixed>},
    {"glGetTexEnvfv", kDesk | kES1, 1, getVector<texEnvTarget, texEnvParam, texEnvCount, GLfloat>},
    {"glGetTexEnviv", kDesk | kES1, 1, getVector<texEnvTarget, texEnvParam, texEnvCount, GLint>},
    {"glGetTexEnvxv", kES1, 1, getVector<texEnvTarget, texEnvParam, texEnvCount, GLfixed>},
    {"glTexGend", kDesk, 1, texSetScalar<texGenCoord, texGenParam, GLdouble>},
    {"glTexGenf", kDesk | kES1, 1, texSetScalar<texGenCoord, texGenParam, GLfloat>},
    {"glTexGeni", kDesk | kES1, 2, texSetScalar<texGenCoord, texGenParam, GLint>},
    {"glTexGenx", kES1, 1, texSetScalar<texGenCoord, texGenParam, GLfixed>},
    {"glTexGendv", kDesk, 1, setVector<texGenCoord, texGenParam, texGenCount, GLdouble>},
    {"glTexGenfv", kDesk | kES1, 2, setVector<texGenCoord, texGenParam, texGenCount, GLfloat>},
    {"glTexGeniv", kDesk | kES1, 1, setVector<texGenCoord, texGenParam, texGenCount, GLint>},
    {"glTexGenxv", kES1, 1, setVector<texGenCoord, texGenParam, texGenCount, GLfixed>},
    {"glGetTexGendv", kDesk, 1, getVector<texGenCoord, texGenParam, texGenCount, GLdouble>},
    {"glGetTexGenfv", kDesk | kES1, 1, getVector<texGenCoord, texGenParam, texGenCount, GLfloat>},
    {"glGetTexGeniv", kDesk | kES1, 1, getVector<texGenCoord, texGenParam, texGenCount, GLint>},
    {"glGetTexGenxv", kES1, 1, getVector<texGenCoord, texGenParam, texGenCount, GLfixed>},
    {"glPixelStorei", kD12, 2, pixelParam<storeParam, GLint>},
    {"glPixelStoref", kDesk, 1, pixelParam<storeParam, GLfloat>},
    {"glPixelTransferf", kDesk, 1, pixelParam<transferParam, GLfloat>},
    {"glPixelTransferi", kDesk, 1, pixelParam<transferParam, GLint>},
    {"glPixelZoom", kDesk, 1, scalars<GLfloat, 2>},
    {"glPixelMapfv", kDesk, 1, pixelMap<GLfloat>},
    {"glPixelMapuiv", kDesk, 1, pixelMap<GLuint>},
    {"glPixelMapusv", kDesk, 1, pixelMap<GLushort>},
    {"glGetPixelMapfv", kDesk, 1, getPixelMap<GLfloat>},
    {"glGetPixelMapuiv", kDesk, 1, getPixelMap<GLuint>},
    {"glGetPixelMapusv", kDesk, 1, getPixelMap<GLushort>},
    {"glHistogram", kDesk, 1, histogram},
    {"glResetHistogram", kDesk, 1, resetHistogram},
    {"glGetHistogram", kDesk, 1, getImaging<true>},
    {"glGetHistogramParameteriv", kDesk, 1, getImagingParam<true, GLint>},
    {"glGetHistogramParameterfv", kDesk, 1, getImagingParam<true, GLfloat>},
    {"glMinmax", kDesk, 1, minmaxCall},
    {"glResetMinmax", kDesk, 1, resetMinmax},
    {"glGetMinmax", kDesk, 1, getImaging<false>},
    {"glGetMinmaxParameteriv", kDesk, 1, getImagingParam<false, GLint>},
    {"glGetMinmaxParameterfv", kDesk, 1, getImagingParam<false, GLfloat>},
    {"glDrawPixels", kDesk, 1, drawPixels},
    {"glReadPixels", kD12, 2, readPixels},
    {"glReadnPixels", kES2, 1, readnPixels},
    {"glCopyPixels", kDesk, 1, copyPixels},
    {"glTexSubImage1D", kDesk, 1, texSubImage<1>},
    {"glTexSubImage2D", kAll, 2, texSubImage<2>},
    {"glTexSubImage3D", kD2, 1, texSubImage<3>},
    {"glCompressedTexSubImage1D", kDesk, 1, compressedTexSubImage<1>},
    {"glCompressedTexSubImage2D", kAll, 1, compressedTexSubImage<2>},
    {"glCompressedTexSubImage3D", kD2, 1, compressedTexSubImage<3>},
    {"glCopyTexImage1D", kDesk, 1, copyTexImage<1>},
    {"glCopyTexImage2D", kAll, 2, copyTexImage<2>},
    {"glCopyTexSubImage1D", kDesk, 1, copyTexSubImage<1>},
    {"glCopyTexSubImage2D", kAll, 2, copyTexSubImage<2>},
    {"glCopyTexSubImage3D", kD2, 1, copyTexSubImage<3>},
    {"glGetTexImage", kAll, 1, getTexImage},
    {"glGetCompressedTexImage", kAll, 1, getCompressedTexImage},
    {"glBitmap", kDesk, 1, bitmap},
    {"glDrawPixels", kCompat, 1, windowedPixels},
    {"glAccum", kDesk, 1, accum},
    {"glColorTable", kDesk, 1, colorTable},
    {"glColorSubTable", kDesk, 1, colorSubTable},
    {"glCopyColorTable", kDesk, 1, copyColorTable},
    {"glCopyColorSubTable", kDesk, 1, copyColorSubTable},
    {"glGetColorTable", kDesk, 1, getColorTable},
    {"glColorTableParameterfv", kDesk, 1, setVector<colorTableTarget, colorTableParam, colorTableCount, GLfloat>},
    {"glColorTableParameteriv", kDesk, 1, setVector<colorTableTarget, colorTableParam, colorTableCount, GLint>},
    {"glGetColorTableParameterfv", kDesk, 1, getVector<colorTableTarget, colorTableParam, colorTableCount, GLfloat>},
    {"glGetColorTableParameteriv", kDesk, 1, getVector<colorTableTarget, colorTableParam, colorTableCount, GLint>},
    {"glConvolutionFilter1D", kDesk, 1, convolutionFilter1D},
    {"glConvolutionFilter2D", kDesk, 1, convolutionFilter2D},
    {"glSeparableFilter2D", kDesk, 1, separableFilter2D},
    {"glCopyConvolutionFilter1D", kDesk, 1, copyConvolutionFilter1D},
    {"glCopyConvolutionFilter2D", kDesk, 1, copyConvolutionFilter2D},
    {"glGetConvolutionFilter", kDesk, 1, getConvolutionFilter},
    {"glGetSeparableFilter", kDesk, 1, getSeparableFilter},
    {"glConvolutionParameteri", kDesk, 1, convolutionParameter<GLint>},
    {"glConvolutionParameterf", kDesk, 1, convolutionParameter<GLfloat>},
    {"glConvolutionParameteriv", kDesk, 1, convolutionParameterv<GLint>},
    {"glConvolutionParameterfv", kDesk, 1, convolutionParameterv<GLfloat>},
    {"glGetConvolutionParameteriv", kDesk, 1, getConvolutionParameterv<GLint>},
    {"glGetConvolutionParameterfv", kDesk, 1, getConvolutionParameterv<GLfloat>},
    {"glPointSize", kDesk | kES1, 1, scalars<GLfloat, 1>},
    {"glPointSizex", kES1, 1, fixedScalar},
    {"glPointParameterf", kDesk | kES1, 1, setScalar1<pointParam, GLfloat>},
    {"glPointParameteri", kDesk, 1, setScalar1<pointParam, GLint>},
    {"glPointParameterfv", kDesk | kES1, 1, setVector1<pointParam, pointCount, GLfloat>},
    {"glPointParameteriv", kDesk, 1, setVector1<pointParam, pointCount, GLint>},
    {"glPointParameterx", kES1, 1, setScalar1<pointParam, GLfixed>},
    {"glPointParameterxv", kES1, 1, setVector1<pointParam, pointCount, GLfixed>},

    {"glLineWidth", kD12, 1, scalars<GLfloat, 1>},
    {"glLineWidthx", kES1, 1, fixedScalar},
    {"glLineStipple", kDesk, 1, lineStipple},
    {"glPolygonMode", kDesk, 1, polygonMode},
    {"glPolygonOffset", kD12, 1, scalars<GLfloat, 2>},
    {"glPolygonOffsetx", kES1, 1, fixedPair},
    {"glPolygonStipple", kDesk, 1, polygonStipple},
    {"glGetPolygonStipple", kDesk, 1, getPolygonStipple},
    {"glCullFace", kD12, 1, cullFace},
    {"glFrontFace", kD12, 1, frontFace},
    {"glProvokingVertex", kDesk, 1, provokingVertex},
    {"glHint", kD12, 1, hint},
    {"glAlphaFunc", kDesk | kES1, 1, alphaFunc},
    {"glAlphaFuncx", kES1, 1, alphaFuncx},
    {"glBlendFunc", kD12, 1, blendFunc},
    {"glBlendFuncSeparate", kD2, 1, blendFuncSeparate},
    {"glBlendEquation", kD2, 1, blendEquation},
    {"glBlendEquationSeparate", kD2, 1, blendEquationSeparate},
    {"glBlendEquationi", kES2, 1, blendEquationi},
    {"glBlendEquationSeparatei", kES2, 1, blendEquationSeparatei},
    {"glBlendFunci", kES2, 1, blendFunci},
    {"glBlendFuncSeparatei", kES2, 1, blendFuncSeparatei},
    {"glBlendColor", kD2, 1, scalars<GLfloat, 4>},
    {"glLogicOp", kDesk | kES1, 1, logicOp},
    {"glStencilFunc", kD12, 1, stencilFunc},
    {"glStencilOp", kD12, 1, stencilOp},
    {"glStencilMask", kD12, 1, scalars<GLuint, 1>},
    {"glStencilFuncSeparate", kD2, 1, stencilFuncSeparate},
    {"glStencilOpSeparate", kD2, 1, stencilOpSeparate},
    {"glStencilMaskSeparate", kD2, 1, stencilMaskSeparate},
    {"glStencilFuncSeparateATI", kDesk, 1, stencilFuncSeparateATI},
    {"glActiveStencilFaceEXT", kDesk, 1, activeStencilFace},
    {"glDepthFunc", kD12, 1, depthFunc},
    {"glDepthMask", kD12, 1, depthMask},
    {"glDepthBoundsEXT", kDesk, 1, scalars<GLdouble, 2>},
    {"glColorMask", kD12, 1, colorMask},
    {"glColorMaski", kD2, 1, colorMaski},
    {"glIndexMask", kDesk, 1, scalars<GLuint, 1>},
    {"glClampColor", kDesk, 1, clampColor},
    {"glSampleCoverage", kD12, 1, sampleCoverage},
    {"glSampleCoveragex", kES1, 1, sampleCoveragex},
    {"glMinSampleShading", kES2, 1, minSampleShading},
    {"glPrimitiveRestartIndex", kDesk, 1, scalars<GLuint, 1>},
    {"glPatchParameteri", kES2, 1, patchParameteri},
    {"glPrimitiveBoundingBox", kES2, 1, primitiveBoundingBox},

    {"glViewport", kD12, 2, viewport},
    {"glScissor", kD12, 1, viewport},
    {"glDepthRange", kDesk, 1, scalars<GLdouble, 2>},
    {"glDepthRangef", kES1 | kES2, 1, depthRangef},
    {"glDepthRangex", kES1, 1, fixedPair},
    {"glClipPlane", kDesk, 1, clipPlaneSet<GLdouble>},
    {"glGetClipPlane", kDesk, 1, clipPlaneGet<GLdouble>},
    {"glClipPlanef", kES1, 1, clipPlaneSet<GLfloat>},
    {"glClipPlanex", kES1, 1, clipPlaneSet<GLfixed>},
    {"glGetClipPlanef", kES1, 1, clipPlaneGet<GLfloat>},
    {"glGetClipPlanex", kES1, 1, clipPlaneGet<GLfixed>},

    {"glClearColor", kD12, 1, scalars<GLfloat, 4>},
    {"glClearColorx", kES1, 1, scalars<GLfixed, 4>},
    {"glClearColorIiEXT", kDesk, 1, clearColorIi},
    {"glClearColorIuiEXT", kDesk, 1, scalars<GLuint, 4>},
    {"glClearDepth", kDesk, 1, scalars<GLdouble, 1>},
    {"glClearDepthf", kD12, 1, scalars<GLfloat, 1>},
    {"glClearDepthx", kES1, 1, fixedScalar},
    {"glClearStencil", kD12, 1, scalars<GLint, 1>},
    {"glClearAccum", kDesk, 1, scalars<GLfloat, 4>},
    {"glClearIndex", kDesk, 1, scalars<GLfloat, 1>},
    {"glClear", kD12, 2, clear},
    {"glClearBufferfv", kD2, 1, clearBufferv<GLfloat>},
    {"glClearBufferiv", kD2, 1, clearBufferv<GLint>},
    {"glClearBufferuiv", kD2, 1, clearBufferv<GLuint>},
    {"glClearBufferfi", kD2, 1, clearBufferfi},
    {"glDrawBuffer", kD2, 1, drawBuffer},
    {"glDrawBuffers", kD2, 1, drawBuffers},
    {"glReadBuffer", kD2, 1, drawBuffer},

    {"glGetBooleanv", kD12, 2, getv<GLboolean>},
    {"glGetIntegerv", kD12, 3, getv<GLint>},
    {"glGetFloatv", kD12, 2, getv<GLfloat>},
    {"glGetDoublev", kDesk, 1, getv<GLdouble>},
    {"glGetInteger64v", kD2, 1, getv<GLint64>},
    {"glGetFixedv", kES1, 2, getv<GLfixed>},
    {"glGetBooleani_v", kD2, 1, getiv<GLboolean>},
    {"glGetIntegeri_v", kD2, 1, getiv<GLint>},
    {"glGetInteger64i_v", kD2, 1, getiv<GLint64>},
    {"glGetBooleanIndexedvEXT", kES2, 1, getiv<GLboolean>},
    {"glGetError", kD12, 6, getError},
    {"glGetString", kD12, 1, getString},
    {"glGetStringi", kD2, 1, getStringi},
    {"glGetPointerv", kD12, 1, getPointerv},
    {"glGetGraphicsResetStatus", kD2, 1, resetStatus},

    {"glPushAttrib", kDesk, 3, pushAttrib},
    {"glPopAttrib", kDesk, 3, noArgs<void>},
    {"glPushAttrib", kDesk, 1, pushBurst<false>},
    {"glPopAttrib", kDesk, 1, matrixBurst},
    {"glPushClientAttrib", kDesk, 2, pushClientAttrib},
    {"glPopClientAttrib", kDesk, 2, noArgs<void>},
    {"glPushClientAttrib", kDesk, 1, pushBurst<true>},
    {"glPopClientAttrib", kDesk, 1, matrixBurst},

    {"glFinish", kD12, 1, noArgs<void>},
    {"glFlush", kD12, 1, noArgs<void>},

    {"eglMakeCurrent", kAll, 5, releaseAndRebind},
    {"eglMakeCurrent", kAll, 3, switchContext},
    {"eglCreateContext", kAll, 1, createContext},
    {"eglDestroyContext", kAll, 1, destroyAndRecreate},
};

}  // namespace

// The span refers to the static table and not to a copy, so it stays valid for the whole run. Its
// length follows the array, so a new row needs no further change here.
std::span<const Row> stateRows() { return kRows; }

}  // namespace qmrandom
