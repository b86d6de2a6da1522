// Runs each call sequence in three contexts and compares lists of numbers read from the driver.
// The first context supplies the references: the state before the sequence, after one run and
// after two. The second compiles the sequence with GL_COMPILE and then calls the list; the third
// uses GL_COMPILE_AND_EXECUTE and then calls it, and both are held against those references.
// Reading the state also clears the error and selects texture unit 0, so the reads have to fall at
// matching points in the direct and the list runs. The define has to precede the GL headers, which
// then declare the extension prototypes the lookup macro takes its types from.
#define GL_GLEXT_PROTOTYPES 1
// Compile and replay agree: for a table of command sequences, the state a
// list leaves when called equals the state the same calls leave made
// directly; GL_COMPILE changes nothing until the call, and
// GL_COMPILE_AND_EXECUTE changes the state at compile time and again at the
// call. The state is read back with the queries, each sequence in fresh
// compatibility contexts made through the loader, current on GBM windows.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../support/egl_support.h"

namespace {

// The name serves twice: its declaration gives the pointer type, and its spelling gives the string
// looked up. decltype does not evaluate its operand, so the macro itself needs no linked symbol
// for the command.
#define G(name) proc<decltype(&name)>(#name)

// Queried names and the values each answers.
const struct {
  // count is how many values of the answer enter the snapshot. It must not exceed 16, the size of
  // the buffer the answers are read into.
  GLenum pname;
  int count;
} kQueries[] = {
    {GL_CURRENT_COLOR, 4},
    {GL_CURRENT_SECONDARY_COLOR, 4},
    {GL_CURRENT_NORMAL, 3},
    {GL_CURRENT_TEXTURE_COORDS, 4},
    {GL_CURRENT_FOG_COORD, 1},
    {GL_CURRENT_INDEX, 1},
    {GL_EDGE_FLAG, 1},
    {GL_CURRENT_RASTER_POSITION, 4},
    {GL_CURRENT_RASTER_POSITION_VALID, 1},
    {GL_MODELVIEW_MATRIX, 16},
    {GL_PROJECTION_MATRIX, 16},
    {GL_TEXTURE_MATRIX, 16},
    {GL_MODELVIEW_STACK_DEPTH, 1},
    {GL_MATRIX_MODE, 1},
    {GL_VIEWPORT, 4},
    {GL_DEPTH_RANGE, 2},
    {GL_SHADE_MODEL, 1},
    {GL_CULL_FACE_MODE, 1},
    {GL_FRONT_FACE, 1},
    {GL_POLYGON_MODE, 2},
    {GL_LINE_WIDTH, 1},
    {GL_POINT_SIZE, 1},
    {GL_LINE_STIPPLE_PATTERN, 1},
    {GL_LINE_STIPPLE_REPEAT, 1},
    {GL_SCISSOR_BOX, 4},
    {GL_PERSPECTIVE_CORRECTION_HINT, 1},
    {GL_POLYGON_OFFSET_FACTOR, 1},
    {GL_POLYGON_OFFSET_UNITS, 1},
    {GL_ALPHA_TEST_FUNC, 1},
    {GL_ALPHA_TEST_REF, 1},
    {GL_BLEND_SRC_RGB, 1},
    {GL_BLEND_DST_RGB, 1},
    {GL_BLEND_SRC_ALPHA, 1},
    {GL_BLEND_DST_ALPHA, 1},
    {GL_BLEND_COLOR, 4},
    {GL_BLEND_EQUATION_RGB, 1},
    {GL_BLEND_EQUATION_ALPHA, 1},
    {GL_LOGIC_OP_MODE, 1},
    {GL_STENCIL_FUNC, 1},
    {GL_STENCIL_REF, 1},
    {GL_STENCIL_VALUE_MASK, 1},
    {GL_STENCIL_FAIL, 1},
    {GL_STENCIL_PASS_DEPTH_FAIL, 1},
    {GL_STENCIL_BACK_FUNC, 1},
    {GL_STENCIL_BACK_FAIL, 1},
    {GL_STENCIL_WRITEMASK, 1},
    {GL_STENCIL_BACK_WRITEMASK, 1},
    {GL_DEPTH_FUNC, 1},
    {GL_DEPTH_WRITEMASK, 1},
    {GL_COLOR_WRITEMASK, 4},
    {GL_INDEX_WRITEMASK, 1},
    {GL_COLOR_CLEAR_VALUE, 4},
    {GL_DEPTH_CLEAR_VALUE, 1},
    {GL_STENCIL_CLEAR_VALUE, 1},
    {GL_ACCUM_CLEAR_VALUE, 4},
    {GL_INDEX_CLEAR_VALUE, 1},
    {GL_FOG_COLOR, 4},
    {GL_FOG_DENSITY, 1},
    {GL_FOG_START, 1},
    {GL_FOG_END, 1},
    {GL_FOG_MODE, 1},
    {GL_LIGHT_MODEL_AMBIENT, 4},
    {GL_LIGHT_MODEL_TWO_SIDE, 1},
    {GL_LIGHT_MODEL_LOCAL_VIEWER, 1},
    {GL_COLOR_MATERIAL_FACE, 1},
    {GL_COLOR_MATERIAL_PARAMETER, 1},
    {GL_ZOOM_X, 1},
    {GL_ZOOM_Y, 1},
    {GL_RED_SCALE, 1},
    {GL_MAP_COLOR, 1},
    {GL_PIXEL_MAP_I_TO_R_SIZE, 1},
    {GL_PIXEL_MAP_I_TO_G_SIZE, 1},
    {GL_PIXEL_MAP_I_TO_B_SIZE, 1},
    {GL_MAP1_GRID_DOMAIN, 2},
    {GL_MAP1_GRID_SEGMENTS, 1},
    {GL_MAP2_GRID_DOMAIN, 4},
    {GL_MAP2_GRID_SEGMENTS, 2},
    {GL_LIST_BASE, 1},
    {GL_ACTIVE_TEXTURE, 1},
    {GL_TEXTURE_BINDING_2D, 1},
    {GL_ATTRIB_STACK_DEPTH, 1},
    {GL_DEPTH_BOUNDS_EXT, 2},
    {GL_POINT_SIZE_MIN, 1},
    {GL_POINT_DISTANCE_ATTENUATION, 3},
    {GL_POINT_SPRITE_COORD_ORIGIN, 1},
    {GL_BLEND, 1},
    {GL_PROVOKING_VERTEX, 1},
};

// A snapshot is a flat vector whose positions carry the meaning, so two of them compare only
// because both are built in the same order with the same counts.
class ListsReplay : public qmtest::EglTest {
 protected:
  // Every queried value, the first pending error first.
  std::vector<double> snapshot() {
    // The numbers diff() prints are positions in this vector: [0] is the error, [1] to [4] the
    // current colour, [5] to [8] the secondary colour, [9] to [11] the normal, and so on down
    // kQueries.
    std::vector<double> s;
    // Must come before the queries, so that an error left by the sequence is read here as part of
    // the state and is not mixed up with one a query raises.
    s.push_back(double(G(glGetError)()));
    double v[16];
    for (const auto& q : kQueries) {
      // The marker replaces what the previous query left in v. A query that writes nothing then
      // adds the same -12345 to each snapshot instead of a stale value.
      std::fill(std::begin(v), std::end(v), -12345.0);
      G(glGetDoublev)(q.pname, v);
      s.insert(s.end(), v, v + q.count);
    }
    float f[4];
    for (GLenum pname : {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_POSITION}) {
      G(glGetLightfv)(GL_LIGHT0, pname, f);
      s.insert(s.end(), f, f + 4);
      // GL_POSITION is not a material parameter, so that round of the loop asks the materials for
      // GL_EMISSION instead.
      G(glGetMaterialfv)(GL_FRONT, pname == GL_POSITION ? GL_EMISSION : pname, f);
      s.insert(s.end(), f, f + 4);
      G(glGetMaterialfv)(GL_BACK, pname == GL_POSITION ? GL_EMISSION : pname, f);
      s.insert(s.end(), f, f + 4);
    }
    for (GLenum pname : {GL_SPOT_DIRECTION, GL_SPOT_EXPONENT, GL_SPOT_CUTOFF, GL_CONSTANT_ATTENUATION}) {
      G(glGetLightfv)(GL_LIGHT1, pname, f);
      // The spot direction has three components and the other names here one; copying four would
      // take in leftovers from earlier queries.
      s.insert(s.end(), f, f + (pname == GL_SPOT_DIRECTION ? 3 : 1));
    }
    G(glGetMaterialfv)(GL_FRONT, GL_SHININESS, f);
    s.push_back(f[0]);
    G(glGetTexEnvfv)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, f);
    s.insert(s.end(), f, f + 4);
    G(glGetTexEnvfv)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, f);
    s.push_back(f[0]);
    G(glGetTexParameterfv)(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    s.push_back(f[0]);
    G(glGetTexParameterfv)(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, f);
    s.insert(s.end(), f, f + 4);
    G(glGetTexGendv)(GL_S, GL_OBJECT_PLANE, v);
    s.insert(s.end(), v, v + 4);
    G(glGetTexGendv)(GL_T, GL_EYE_PLANE, v);
    s.insert(s.end(), v, v + 4);
    G(glGetTexGendv)(GL_S, GL_TEXTURE_GEN_MODE, v);
    s.push_back(v[0]);
    G(glGetClipPlane)(GL_CLIP_PLANE0, v);
    s.insert(s.end(), v, v + 4);
    // The query writes as many values as the map holds: one in a new context, two after the pixel
    // map sequence. The zeros give map[1] a defined value in the first case, and the array must
    // stay at least as long as the longest I_TO_R map a sequence sets.
    GLfloat map[4] = {};
    G(glGetPixelMapfv)(GL_PIXEL_MAP_I_TO_R, map);
    s.insert(s.end(), map, map + 2);
    // These are the generic attributes the sequences set: 3 from normalised bytes or floats, 5
    // from integers, 6 from a packed word. Attribute 5 is read once more below as integers.
    for (GLuint i : {3u, 5u, 6u}) {
      G(glGetVertexAttribfv)(i, GL_CURRENT_VERTEX_ATTRIB, f);
      s.insert(s.end(), f, f + 4);
    }
    GLint iv[4];
    G(glGetVertexAttribIiv)(5, GL_CURRENT_VERTEX_ATTRIB, iv);
    s.insert(s.end(), iv, iv + 4);
    // Unit 2 is where the current value sequence puts its glMultiTexCoord3f. GL_ACTIVE_TEXTURE was
    // already read in the loop over kQueries, so switching units here does not hide what the
    // sequence selected.
    G(glActiveTexture)(GL_TEXTURE2);
    G(glGetFloatv)(GL_CURRENT_TEXTURE_COORDS, f);
    s.insert(s.end(), f, f + 4);
    G(glActiveTexture)(GL_TEXTURE0);
    // The program parameter sequence writes two vectors starting at index 2, so index 3 holds the
    // second one, (5, 6, 7, 8). Reading it shows that the count was replayed as well as the first
    // vector.
    G(glGetProgramEnvParameterfvARB)(GL_VERTEX_PROGRAM_ARB, 3, f);
    s.insert(s.end(), f, f + 4);
    for (GLenum pname : {GL_TEXTURE_WIDTH, GL_TEXTURE_INTERNAL_FORMAT, GL_TEXTURE_COMPRESSED}) {
      GLint level = 0;
      G(glGetTexLevelParameteriv)(GL_TEXTURE_2D, 0, pname, &level);
      s.push_back(level);
    }
    // Drops an error raised by the queries themselves; otherwise the next snapshot would report it
    // as coming from the sequence.
    G(glGetError)();
    return s;
  }

  // List 1 is defined anew in each list run, and both runs are compared with references taken in
  // another context, so each has to start from default state.
  void fresh() { ASSERT_TRUE(qmtest::eglMakeWindowCurrent(32)); }

  // Returns an empty string when the snapshots agree. The comparison is exact, while to_string
  // prints six decimals, so a reported line can show two numbers that look the same.
  static std::string diff(const std::vector<double>& a, const std::vector<double>& b) {
    std::string out;
    // NaN is unequal to itself, so two NaNs at one position count as equal. They can occur: the
    // integers -1 and -3 stored in attribute 5 have bit patterns that are NaN when taken as
    // floats.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (!(a[i] == b[i]) && !(std::isnan(a[i]) && std::isnan(b[i])))
        out += "[" + std::to_string(i) + "] " + std::to_string(a[i]) + " vs " + std::to_string(b[i]) + "\n";
    return out;
  }
};

TEST_F(ListsReplay, CompiledSequencesReplayAsTheCallsMadeDirectly) {
  const GLfloat red[4] = {1, 0, 0.5f, 1}, grey[4] = {0.2f, 0.3f, 0.4f, 0.5f};
  // As colours, integers are scaled so that the largest maps to 1.0, which makes 1073741824 about
  // 0.5. As a plain parameter such as the fog end, the same number is converted without scaling.
  const GLint ints[4] = {2147483647, 0, 1073741824, -2147483647};
  const GLdouble planeD[4] = {1, 2, 3, 4};
  const GLfloat planeF[4] = {4, 3, 2, 1};
  // Stored by columns: a scale by (1, 2, 3) with the translation (4, 5, 6) in the last column. d16
  // is a quarter turn about z. Neither is symmetric, so a mix-up of rows and columns changes the
  // result.
  const GLfloat m16[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 4, 5, 6, 1};
  const GLdouble d16[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  struct Case {
    const char* name;
    // Called four times per case: twice directly and once in each list mode. A sequence must
    // therefore be repeatable, and it may capture the arrays above by reference because they
    // outlive the loop.
    std::function<void()> seq;
  };
  const Case cases[] = {
      {"rasterisation",
       [&] {
         G(glShadeModel)(GL_FLAT);
         G(glCullFace)(GL_FRONT);
         G(glFrontFace)(GL_CW);
         G(glLineWidth)(3);
         G(glPointSize)(2);
         G(glPolygonMode)(GL_FRONT, GL_LINE);
         G(glLineStipple)(3, 0xF0F0);
         G(glScissor)(1, 2, 3, 4);
         G(glHint)(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
         G(glPolygonOffset)(1, 2);
         G(glViewport)(5, 6, 7, 8);
         G(glDepthRange)(0.25, 0.75);
         G(glDepthBoundsEXT)(0.125, 0.5);
       }},
      {"per-fragment operations and masks",
       [&] {
         G(glAlphaFunc)(GL_GREATER, 0.25f);
         G(glBlendFunc)(GL_SRC_ALPHA, GL_ONE);
         // Replaces both factors set by glBlendFunc just before, so the queries see GL_ONE,
         // GL_ZERO, GL_DST_ALPHA and GL_SRC_COLOR only if the two calls replay in this order.
         G(glBlendFuncSeparate)(GL_ONE, GL_ZERO, GL_DST_ALPHA, GL_SRC_COLOR);
         G(glBlendColor)(0.1f, 0.2f, 0.3f, 0.4f);
         G(glBlendEquation)(GL_FUNC_SUBTRACT);
         G(glBlendEquationSeparate)(GL_FUNC_ADD, GL_MAX);
         G(glLogicOp)(GL_XOR);
         G(glStencilFunc)(GL_LEQUAL, 3, 0xF0);
         G(glStencilOp)(GL_KEEP, GL_INCR, GL_DECR);
         G(glStencilFuncSeparate)(GL_BACK, GL_NOTEQUAL, 2, 0x0F);
         G(glStencilOpSeparate)(GL_BACK, GL_INVERT, GL_ZERO, GL_REPLACE);
         // The glStencilMask that follows sets both faces, so front and back both end at 0x55.
         // Replayed in the other order, the back mask would read 0x33.
         G(glStencilMaskSeparate)(GL_BACK, 0x33);
         G(glStencilMask)(0x55);
         G(glDepthFunc)(GL_GEQUAL);
         G(glDepthMask)(GL_FALSE);
         G(glColorMask)(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
         G(glIndexMask)(0x7);
       }},
      {"clear values",
       [&] {
         G(glClearColor)(0.5f, 0.25f, 0.125f, 1);
         G(glClearDepth)(0.5);
         G(glClearStencil)(9);
         G(glClearAccum)(0.1f, 0.2f, 0.3f, 0.4f);
         G(glClearIndex)(3);
         // Overrides the 0.5 given to glClearDepth above, so the depth clear value reads 0.75.
         G(glClearDepthf)(0.75f);
       }},
      {"matrices",
       [&] {
         G(glMatrixMode)(GL_PROJECTION);
         G(glLoadIdentity)();
         G(glFrustum)(-1, 1, -1, 1, 1, 10);
         G(glMatrixMode)(GL_TEXTURE);
         G(glLoadMatrixf)(m16);
         G(glMatrixMode)(GL_MODELVIEW);
         // This push has no matching pop: the modelview depth goes from 1 to 2 in one run and to 3
         // in a second. That makes the state after two runs differ from the state after one.
         G(glPushMatrix)();
         G(glTranslated)(1, 2, 3);
         G(glPushMatrix)();
         G(glRotatef)(30, 0, 0, 1);
         G(glScaled)(2, 2, 2);
         G(glMultMatrixd)(d16);
         // Discards the rotation, scale and product made since the second push; the calls below
         // continue from the translation by (1, 2, 3).
         G(glPopMatrix)();
         G(glTranslatef)(0.5f, 0, 0);
         G(glRotated)(45, 1, 0, 0);
         G(glScalef)(1, 3, 1);
         G(glMultMatrixf)(m16);
       }},
      {"orthographic and loaded matrices",
       [&] {
         G(glMatrixMode)(GL_PROJECTION);
         // Multiplies the current projection, with no glLoadIdentity before it. The x scale is 2 /
         // (2 - (-2)) = 0.5 after one run and 0.25 after two, so a missing or extra replay shows.
         G(glOrtho)(-2, 2, -3, 3, -1, 1);
         G(glMatrixMode)(GL_MODELVIEW);
         G(glLoadMatrixd)(d16);
       }},
      {"lights and materials",
       [&] {
         G(glLightfv)(GL_LIGHT0, GL_DIFFUSE, red);
         G(glLightfv)(GL_LIGHT0, GL_POSITION, planeF);
         G(glLightiv)(GL_LIGHT0, GL_SPECULAR, ints);
         G(glLightf)(GL_LIGHT1, GL_SPOT_CUTOFF, 45);
         G(glLighti)(GL_LIGHT1, GL_SPOT_EXPONENT, 7);
         G(glLightfv)(GL_LIGHT1, GL_SPOT_DIRECTION, planeF);
         G(glLightf)(GL_LIGHT1, GL_CONSTANT_ATTENUATION, 2);
         G(glLightModelfv)(GL_LIGHT_MODEL_AMBIENT, grey);
         G(glLightModeli)(GL_LIGHT_MODEL_TWO_SIDE, 1);
         G(glLightModelf)(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
         G(glMaterialfv)(GL_FRONT, GL_AMBIENT, red);
         G(glMaterialiv)(GL_BACK, GL_DIFFUSE, ints);
         G(glMaterialf)(GL_FRONT_AND_BACK, GL_SHININESS, 64);
         // Narrows the call before it: the front shininess ends at 100 while the back keeps 64.
         G(glMateriali)(GL_FRONT, GL_SHININESS, 100);
         G(glMaterialfv)(GL_FRONT, GL_EMISSION, grey);
         G(glColorMaterial)(GL_BACK, GL_SPECULAR);
       }},
      {"fog",
       [&] {
         G(glFogf)(GL_FOG_DENSITY, 0.5f);
         G(glFogi)(GL_FOG_MODE, GL_LINEAR);
         G(glFogfv)(GL_FOG_COLOR, red);
         // Points at 1073741824 and supplies one value; it is no colour, so the fog end becomes
         // 1073741824.0, which a float holds exactly.
         G(glFogiv)(GL_FOG_END, ints + 2);
         G(glFogf)(GL_FOG_START, 0.25f);
         // The fog colour needs four values, so the scalar form is refused with GL_INVALID_ENUM.
         // The code shows up as element 0 of the snapshot: absent after GL_COMPILE, present after
         // the call.
         G(glFogf)(GL_FOG_COLOR, 1);  // a deferred error
       }},
      {"texture parameters, environment and coordinate generation",
       [&] {
         G(glBindTexture)(GL_TEXTURE_2D, 5);
         G(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
         G(glTexParameterfv)(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, red);
         G(glTexParameterf)(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, 0.5f);
         G(glTexEnvi)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
         G(glTexEnvfv)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, grey);
         G(glTexEnvf)(GL_POINT_SPRITE, GL_COORD_REPLACE, 1);
         G(glTexEnvf)(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, 0.5f);
         G(glTexGeni)(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
         G(glTexGendv)(GL_S, GL_OBJECT_PLANE, planeD);
         G(glTexGenfv)(GL_T, GL_EYE_PLANE, planeF);
         G(glTexGend)(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
         // tex and prio go out of scope when the sequence returns, before the list is called, so
         // the list has to hold their values from compile time.
         const GLuint tex[1] = {5};
         const GLfloat prio[1] = {2.0f};
         G(glPrioritizeTextures)(1, tex, prio);
         // Unit 1 is what GL_ACTIVE_TEXTURE reads afterwards, because the next call is refused and
         // changes nothing. snapshot() then goes back to unit 0, so a second run starts there both
         // directly and from the list.
         G(glActiveTexture)(GL_TEXTURE1);
         G(glActiveTexture)(GL_TEXTURE0 + 99);  // refused when run
       }},
      {"current values outside glBegin/glEnd",
       [&] {
         G(glColor3ub)(10, 20, 30);
         G(glColor4b)(-1, 0, 127, 64);
         G(glSecondaryColor3ub)(255, 0, 128);
         G(glNormal3s)(32767, 0, -32767);
         G(glTexCoord2f)(0.5f, 0.25f);
         G(glMultiTexCoord3f)(GL_TEXTURE2, 1, 2, 3);
         G(glFogCoordf)(0.75f);
         G(glVertexAttrib4Nub)(3, 255, 0, 128, 64);
         G(glVertexAttribI4i)(5, -1, 2, -3, 4);
         // Unpacked from the low bits, the fields are x = 1, y = 1023, z = 0 and w = 3;
         // normalised, that is (1/1023, 1, 0, 1).
         G(glVertexAttribP4ui)(6, GL_UNSIGNED_INT_2_10_10_10_REV, GL_TRUE, 0xC00FFC01u);
         G(glEdgeFlag)(GL_FALSE);
         G(glIndexi)(4);
       }},
      {"a primitive and the values its last vertex leaves",
       [&] {
         G(glBegin)(GL_TRIANGLES);
         G(glColor3f)(0.25f, 0.5f, 0.75f);
         G(glNormal3b)(127, 0, -127);
         G(glTexCoord4s)(1, 2, 3, 4);
         G(glVertex3f)(0, 0, 0);
         G(glColor4us)(65535, 0, 32768, 65535);
         G(glVertex2i)(1, 0);
         // The secondary colour and attribute 3 first appear between the second and third vertex,
         // so the set of values given per vertex changes inside the primitive.
         G(glSecondaryColor3f)(0.5f, 0.5f, 0.5f);
         G(glVertexAttrib2f)(3, 7, 8);
         G(glEdgeFlag)(GL_FALSE);
         G(glVertex4d)(0, 1, 0, 1);
         G(glEnd)();
         // Comes after glEnd and replaces the last vertex's colour, so the current colour reads
         // (0.125, 0.25, 0.5, 1). The normal and texture coordinates still come from inside the
         // primitive.
         G(glColor3d)(0.125, 0.25, 0.5);
       }},
      {"raster and window positions",
       [&] {
         G(glRasterPos3f)(0.25f, 0.5f, 0);
         G(glWindowPos2i)(3, 4);
         G(glRasterPos4d)(0.5, 0.5, 0, 1);
         G(glWindowPos3f)(1.5f, 2.5f, 0.5f);
       }},
      {"pixel transfer, zoom and maps",
       [&] {
         G(glPixelZoom)(2, -1);
         G(glPixelTransferf)(GL_RED_SCALE, 0.5f);
         G(glPixelTransferi)(GL_MAP_COLOR, GL_TRUE);
         const GLfloat mapF[2] = {0.25f, 0.75f};
         G(glPixelMapfv)(GL_PIXEL_MAP_I_TO_R, 2, mapF);
         const GLuint mapU[2] = {0, 0xFFFFFFFFu};
         G(glPixelMapuiv)(GL_PIXEL_MAP_I_TO_G, 2, mapU);
         const GLushort mapS[3] = {0, 0x8000, 0xFFFF};
         G(glPixelMapusv)(GL_PIXEL_MAP_I_TO_B, 3, mapS);
         G(glPixelMapfv)(GL_PIXEL_MAP_I_TO_A, -1, mapF);  // a deferred error
       }},
      {"list geometry and array draws, the arrays overwritten afterwards",
       [&] {
         G(glBegin)(GL_TRIANGLES);
         G(glColor4ub)(10, 20, 30, 40);
         G(glTexCoord2f)(0.5f, 0.25f);
         G(glVertex3f)(0, 0, 0);
         G(glVertex3f)(1, 0, 0);
         G(glVertex3f)(0, 1, 0);
         G(glColor3f)(0.5f, 0.5f, 0.5f);
         // A fourth vertex completes no second triangle, so GL draws only the first, yet the
         // colour set just before it must still become current.
         G(glVertex3f)(1, 1, 0);
         G(glEnd)();
         float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
         GLubyte col[12] = {1, 2, 3, 4, 50, 60, 70, 80, 200, 100, 0, 255};
         // Client array state is not compiled into lists: these calls and the pointer calls take
         // effect at once even under GL_COMPILE. The draws that follow are compiled with the array
         // contents of that moment.
         G(glEnableClientState)(GL_VERTEX_ARRAY);
         G(glEnableClientState)(GL_COLOR_ARRAY);
         G(glVertexPointer)(3, GL_FLOAT, 0, pos);
         G(glColorPointer)(4, GL_UNSIGNED_BYTE, 0, col);
         G(glDrawArrays)(GL_TRIANGLE_STRIP, 0, 3);
         const GLushort idx[2] = {1, 0};
         G(glDrawElements)(GL_LINES, 2, GL_UNSIGNED_SHORT, idx);
         G(glBegin)(GL_POINTS);
         // GL leaves the current colour undefined after a draw from an enabled colour array. This
         // element sets it definitely to (200, 100, 0, 255) / 255, so it has to come after both
         // draws.
         G(glArrayElement)(2);
         G(glEnd)();
         // Under GL_COMPILE this runs before the list is called. A list that kept pointers would
         // read white from col instead of the recorded colours.
         memset(pos, 0, sizeof pos);
         memset(col, 0xff, sizeof col);
         G(glDisableClientState)(GL_VERTEX_ARRAY);
         G(glDisableClientState)(GL_COLOR_ARRAY);
       }},
      {"client images and maps, the memory overwritten afterwards",
       [&] {
         // With the default unpack alignment of 4, a row of 9 pixels needs 2 bytes but takes 4, so
         // two rows fill exactly these 8 bytes.
         GLubyte bits[8] = {0xff, 0x80, 0x7f, 0x01, 0, 0, 0, 0};
         G(glRasterPos2f)(0.25f, 0.5f);
         G(glBitmap)(9, 2, 0, 0, 3, 1, bits);
         float points[8] = {0, 0, 0, 1, 1, 1, 1, 1};
         // Two control points of four floats each: the stride is 4 and the order 2, which accounts
         // for the 8 floats of points.
         G(glMap1f)(GL_MAP1_COLOR_4, 0, 1, 4, 2, points);
         G(glEnable)(GL_MAP1_COLOR_4);
         G(glEvalCoord1f)(0.5f);
         GLubyte stipple[128];
         memset(stipple, 0xAA, sizeof stipple);
         G(glPolygonStipple)(stipple);
         memset(bits, 0, sizeof bits);
         memset(points, 0, sizeof points);
         memset(stipple, 0, sizeof stipple);
         G(glDisable)(GL_MAP1_COLOR_4);
       }},
      {"program parameters, point parameters, transpose matrices, capabilities and images",
       [&] {
         const GLfloat env[8] = {1, 2, 3, 4, 5, 6, 7, 8};
         G(glProgramEnvParameters4fvEXT)(GL_VERTEX_PROGRAM_ARB, 2, 2, env);
         G(glPointParameterf)(GL_POINT_SIZE_MIN, 2.5f);
         const GLfloat attenuation[3] = {1, 0.5f, 0.25f};
         G(glPointParameterfv)(GL_POINT_DISTANCE_ATTENUATION, attenuation);
         G(glPointParameteri)(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
         G(glMultTransposeMatrixf)(m16);
         // Replaces the matrix the previous call multiplied, so the modelview ends as the
         // transpose of d16. In the other order it would be a product.
         G(glLoadTransposeMatrixd)(d16);
         G(glEnable)(GL_BLEND);
         G(glProvokingVertex)(GL_FIRST_VERTEX_CONVENTION);
         GLubyte blocks[32];
         for (int i = 0; i < 32; ++i) blocks[i] = GLubyte(i * 7);
         // An 8 x 8 DXT1 image has four 4 x 4 blocks of 8 bytes, which gives the 32 bytes passed;
         // GL refuses a size that does not match.
         G(glCompressedTexImage2D)(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 8, 0, 32, blocks);
         memset(blocks, 0, sizeof blocks);
       }},
      {"evaluator grids, the attribute stack and the list base",
       [&] {
         G(glMapGrid1f)(7, 0.5f, 1.5f);
         G(glMapGrid2d)(3, 0, 1, 4, -1, 2);
         G(glPushAttrib)(GL_ALL_ATTRIB_BITS);
         G(glLineWidth)(6);
         // Restores the line width from before the 6. The glPushAttrib below is left open, so the
         // attribute stack depth reads 1 after one run and 2 after two.
         G(glPopAttrib)();
         G(glPushAttrib)(GL_LINE_BIT);
         G(glListBase)(7);
         G(glClipPlane)(GL_CLIP_PLANE0, planeD);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    const std::vector<double> initial = snapshot();
    c.seq();
    const std::vector<double> once = snapshot();
    // Guards the comparisons below: a sequence that left the queried state alone would pass them
    // even if its list did nothing.
    EXPECT_NE(diff(initial, once), "") << "the sequence changes nothing";
    // Runs on top of the first result. The GL_COMPILE_AND_EXECUTE check needs this reference,
    // since there the commands also take effect twice.
    c.seq();
    const std::vector<double> twice = snapshot();

    fresh();
    G(glNewList)(1, GL_COMPILE);
    c.seq();
    G(glEndList)();
    // Also catches an error raised too early: one reported while compiling would make element 0
    // differ from the initial GL_NO_ERROR.
    EXPECT_EQ(diff(snapshot(), initial), "") << "GL_COMPILE changed the state";
    G(glCallList)(1);
    EXPECT_EQ(diff(snapshot(), once), "") << "the call differs from the calls";

    fresh();
    G(glNewList)(1, GL_COMPILE_AND_EXECUTE);
    c.seq();
    G(glEndList)();
    // Stands where the `once` snapshot stood in the direct run, so its side effects, the cleared
    // error and unit 0, come between the two executions here too.
    EXPECT_EQ(diff(snapshot(), once), "") << "GL_COMPILE_AND_EXECUTE at compile time";
    G(glCallList)(1);
    EXPECT_EQ(diff(snapshot(), twice), "") << "GL_COMPILE_AND_EXECUTE at the call";
  }
}

}  // namespace
