// The matrix and current-attribute commands as an application sees them
// through Mesa's loader: every matrix mode against products computed here,
// the stack depths and their errors, the argument and glBegin/glEnd errors,
// and the current values each attribute form leaves, outside glBegin/glEnd
// and after a glBegin/glEnd whose vertices set them.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <vector>

#include "../support/egl_support.h"
#include "gl_rules_e2e.h"

namespace matrix_current_e2e {

using namespace qmrules;

// A column-major 4x4 matrix in double, the reference the driver's floats
// are held against.
struct Mat {
  // Element (row, column) sits at m[4 * column + row], the layout glLoadMatrix takes. So m[12],
  // m[13] and m[14] are the translation column, and m[1] is row 1 of column 0.
  double m[16];
};

// Steps of 5 walk the diagonal: indices 0, 5, 10 and 15. The other elements are zero from the
// value initialisation.
Mat identity() {
  Mat r{};
  for (int i = 0; i < 4; ++i) r.m[5 * i] = 1;
  return r;
}

// Computes a times b in the column-vector convention. GL multiplies a new factor on the right of
// the current matrix, so callers pass the current matrix as a and the command's own matrix as b.
// Swapping them would give a different result for most pairs.
Mat product(const Mat& a, const Mat& b) {
  Mat r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      // For result row 1, column 2 the terms are a.m[4k + 1] * b.m[8 + k] for k from 0 to 3,
      // summed in double before they are stored at m[9].
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[4 * k + row] * b.m[4 * c + k];
      r.m[4 * c + row] = s;
    }
  return r;
}

// Writes into a separate result, so no element is overwritten before its mirror has been read.
// m[1] takes a.m[4], for example.
Mat transposed(const Mat& a) {
  Mat r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[4 * i + j] = a.m[4 * j + i];
  return r;
}

// Reads exactly 16 floats from f. Widening to double is exact, so a matrix read back from GL
// enters the reference arithmetic without further error.
Mat fromFloats(const float* f) {
  Mat r{};
  for (int i = 0; i < 16; ++i) r.m[i] = f[i];
  return r;
}

// The offsets go in the fourth column, elements 12 to 14. In elements 3, 7 and 11 they would form
// the transposed matrix instead.
Mat translation(double x, double y, double z) {
  Mat r = identity();
  r.m[12] = x, r.m[13] = y, r.m[14] = z;
  return r;
}

Mat scaling(double x, double y, double z) {
  Mat r = identity();
  r.m[0] = x, r.m[5] = y, r.m[10] = z;
  return r;
}

// Builds the axis-angle matrix that glRotate describes. The axis is brought to unit length first,
// so (0, 0, 2) and (0, 0, 1) give the same matrix. A zero axis would divide by zero, and no caller
// passes one. For 90 degrees about z the result has m[1] = 1, m[4] = -1 and m[0] = m[5] = 0, up to
// rounding.
Mat rotation(double degrees, double x, double y, double z) {
  const double len = std::sqrt(x * x + y * y + z * z);
  x /= len, y /= len, z /= len;
  const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a), t = 1 - c;
  Mat r = identity();
  r.m[0] = x * x * t + c, r.m[4] = x * y * t - z * s, r.m[8] = x * z * t + y * s;
  r.m[1] = y * x * t + z * s, r.m[5] = y * y * t + c, r.m[9] = y * z * t - x * s;
  r.m[2] = z * x * t - y * s, r.m[6] = z * y * t + x * s, r.m[10] = z * z * t + c;
  return r;
}

// Starts from all zeros and not from the identity, because m[15] must be 0 and m[11] = -1 moves -z
// into w. With (-1, 2, -1.5, 1, 0.5, 10), m[0] = 1 / 3, m[5] = 1 / 2.5 = 0.4, m[9] = -0.5 / 2.5 =
// -0.2 and m[14] = -10 / 9.5.
Mat frustum(double l, double r, double b, double t, double n, double f) {
  Mat m{};
  m.m[0] = 2 * n / (r - l), m.m[5] = 2 * n / (t - b);
  m.m[8] = (r + l) / (r - l), m.m[9] = (t + b) / (t - b), m.m[10] = -(f + n) / (f - n),
  m.m[11] = -1;
  m.m[14] = -2 * f * n / (f - n);
  return m;
}

Mat ortho(double l, double r, double b, double t, double n, double f) {
  Mat m = identity();
  m.m[0] = 2 / (r - l), m.m[5] = 2 / (t - b), m.m[10] = -2 / (f - n);
  m.m[12] = -(r + l) / (r - l), m.m[13] = -(t + b) / (t - b), m.m[14] = -(f + n) / (f - n);
  return m;
}

// Elements agree to a few float steps, scaled by the matrix's size: the
// rotation's axis is normalised by a reciprocal square root good to about
// 5e-6, so a wrong element, sign or transposition shows and rounding not.
::testing::AssertionResult near(const float* got, const Mat& want) {
  // The scale never drops below 1, so small matrices get an absolute tolerance of 2e-5. A matrix
  // whose largest element is 100 gets 2e-3 for all its elements. The comparison below is written
  // as a negated <=, so a NaN from the driver fails too, and the first bad element is the one
  // reported.
  double scale = 1;
  for (double v : want.m) scale = std::fmax(scale, std::fabs(v));
  for (int i = 0; i < 16; ++i)
    if (!(std::fabs(got[i] - want.m[i]) <= 2e-5 * scale))
      return ::testing::AssertionFailure()
             << "element " << i << ": " << got[i] << " want " << want.m[i];
  return ::testing::AssertionSuccess();
}

// The entry points the fixture calls, one pointer per GL command. SetUp fills them by position, so
// the order here must match the order of the names there. Neighbours of the same type, such as
// pushMatrix and popMatrix, could be swapped without an error from the compiler.
struct Api {
  void (*matrixMode)(GLenum);
  void (*activeTexture)(GLenum);
  void (*loadIdentity)();
  void (*loadMatrixf)(const GLfloat*);
  void (*loadMatrixd)(const GLdouble*);
  void (*multMatrixf)(const GLfloat*);
  void (*multMatrixd)(const GLdouble*);
  void (*loadTransposef)(const GLfloat*);
  void (*loadTransposed)(const GLdouble*);
  void (*multTransposef)(const GLfloat*);
  void (*multTransposed)(const GLdouble*);
  void (*translatef)(GLfloat, GLfloat, GLfloat);
  void (*translated)(GLdouble, GLdouble, GLdouble);
  void (*scalef)(GLfloat, GLfloat, GLfloat);
  void (*scaled)(GLdouble, GLdouble, GLdouble);
  void (*rotatef)(GLfloat, GLfloat, GLfloat, GLfloat);
  void (*rotated)(GLdouble, GLdouble, GLdouble, GLdouble);
  void (*frustum)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble);
  void (*ortho)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble);
  void (*pushMatrix)();
  void (*popMatrix)();
  void (*getFloatv)(GLenum, GLfloat*);
  void (*begin)(GLenum);
  void (*end)();
  void (*vertex3f)(GLfloat, GLfloat, GLfloat);
};

// A matrix mode, the unit it is tried on and the queries that answer it.
struct Mode {
  const char* what;
  GLenum mode;
  // Added to GL_TEXTURE0 by select. It picks the stack for GL_TEXTURE mode; the rows for other
  // modes leave it at 0.
  int unit;
  // Names for glGet. A transposeMatrix of 0 means there is no transposed query, and holds then
  // skips that half of its comparison.
  GLenum matrix, transposeMatrix, depth, maxDepth;
};

// Tests also reach rows by position: kModes[0] must stay modelview and kModes[2] must stay texture
// unit 0. The texture rows share their queries, which answer for the active unit, and the program
// matrix rows share queries that answer for the current mode. A row therefore has to be selected
// before it is queried.
const Mode kModes[] = {
    {"modelview", GL_MODELVIEW, 0, GL_MODELVIEW_MATRIX, GL_TRANSPOSE_MODELVIEW_MATRIX,
     GL_MODELVIEW_STACK_DEPTH, GL_MAX_MODELVIEW_STACK_DEPTH},
    {"projection", GL_PROJECTION, 0, GL_PROJECTION_MATRIX, GL_TRANSPOSE_PROJECTION_MATRIX,
     GL_PROJECTION_STACK_DEPTH, GL_MAX_PROJECTION_STACK_DEPTH},
    {"texture 0", GL_TEXTURE, 0, GL_TEXTURE_MATRIX, GL_TRANSPOSE_TEXTURE_MATRIX,
     GL_TEXTURE_STACK_DEPTH, GL_MAX_TEXTURE_STACK_DEPTH},
    {"texture 1", GL_TEXTURE, 1, GL_TEXTURE_MATRIX, GL_TRANSPOSE_TEXTURE_MATRIX,
     GL_TEXTURE_STACK_DEPTH, GL_MAX_TEXTURE_STACK_DEPTH},
    {"texture 2", GL_TEXTURE, 2, GL_TEXTURE_MATRIX, GL_TRANSPOSE_TEXTURE_MATRIX,
     GL_TEXTURE_STACK_DEPTH, GL_MAX_TEXTURE_STACK_DEPTH},
    {"texture 3", GL_TEXTURE, 3, GL_TEXTURE_MATRIX, GL_TRANSPOSE_TEXTURE_MATRIX,
     GL_TEXTURE_STACK_DEPTH, GL_MAX_TEXTURE_STACK_DEPTH},
    {"colour", GL_COLOR, 0, GL_COLOR_MATRIX, 0, GL_COLOR_MATRIX_STACK_DEPTH,
     GL_MAX_COLOR_MATRIX_STACK_DEPTH},
    {"program matrix 0", GL_MATRIX0_ARB, 0, GL_CURRENT_MATRIX_ARB, GL_TRANSPOSE_CURRENT_MATRIX_ARB,
     GL_CURRENT_MATRIX_STACK_DEPTH_ARB, GL_MAX_PROGRAM_MATRIX_STACK_DEPTH_ARB},
    {"program matrix 15", GL_MATRIX15_ARB, 0, GL_CURRENT_MATRIX_ARB,
     GL_TRANSPOSE_CURRENT_MATRIX_ARB, GL_CURRENT_MATRIX_STACK_DEPTH_ARB,
     GL_MAX_PROGRAM_MATRIX_STACK_DEPTH_ARB},
};

// The fixture makes a compatibility context current and resolves the matrix commands into a. The
// tests issue commands through a and use select, current and holds to address one row of kModes at
// a time.
class MatrixCurrentE2E : public RulesTest {
 protected:
  // The base fixture is set up before the context is made. The matrix stacks and glBegin belong to
  // the compatibility profile, so another kind of context would not serve. Entry points are looked
  // up once that context is current.
  void SetUp() override {
    RulesTest::SetUp();
    ASSERT_NE(makeCurrent(EglApi::Compat), nullptr);
    a = {gl<void (*)(GLenum)>("glMatrixMode"),
         gl<void (*)(GLenum)>("glActiveTexture"),
         gl<void (*)()>("glLoadIdentity"),
         gl<void (*)(const GLfloat*)>("glLoadMatrixf"),
         gl<void (*)(const GLdouble*)>("glLoadMatrixd"),
         gl<void (*)(const GLfloat*)>("glMultMatrixf"),
         gl<void (*)(const GLdouble*)>("glMultMatrixd"),
         gl<void (*)(const GLfloat*)>("glLoadTransposeMatrixf"),
         gl<void (*)(const GLdouble*)>("glLoadTransposeMatrixd"),
         gl<void (*)(const GLfloat*)>("glMultTransposeMatrixf"),
         gl<void (*)(const GLdouble*)>("glMultTransposeMatrixd"),
         gl<void (*)(GLfloat, GLfloat, GLfloat)>("glTranslatef"),
         gl<void (*)(GLdouble, GLdouble, GLdouble)>("glTranslated"),
         gl<void (*)(GLfloat, GLfloat, GLfloat)>("glScalef"),
         gl<void (*)(GLdouble, GLdouble, GLdouble)>("glScaled"),
         gl<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glRotatef"),
         gl<void (*)(GLdouble, GLdouble, GLdouble, GLdouble)>("glRotated"),
         gl<void (*)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)>("glFrustum"),
         gl<void (*)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)>("glOrtho"),
         gl<void (*)()>("glPushMatrix"),
         gl<void (*)()>("glPopMatrix"),
         gl<void (*)(GLenum, GLfloat*)>("glGetFloatv"),
         gl<void (*)(GLenum)>("glBegin"),
         gl<void (*)()>("glEnd"),
         gl<void (*)(GLfloat, GLfloat, GLfloat)>("glVertex3f")};
    // Each of the 25 pointers is checked here, so a missing command fails in SetUp and not as a
    // crash inside a test. A command added to Api needs an entry in this list too.
    for (void* p : {(void*)a.matrixMode,     (void*)a.activeTexture,  (void*)a.loadIdentity,
                    (void*)a.loadMatrixf,    (void*)a.loadMatrixd,    (void*)a.multMatrixf,
                    (void*)a.multMatrixd,    (void*)a.loadTransposef, (void*)a.loadTransposed,
                    (void*)a.multTransposef, (void*)a.multTransposed, (void*)a.translatef,
                    (void*)a.translated,     (void*)a.scalef,         (void*)a.scaled,
                    (void*)a.rotatef,        (void*)a.rotated,        (void*)a.frustum,
                    (void*)a.ortho,          (void*)a.pushMatrix,     (void*)a.popMatrix,
                    (void*)a.getFloatv,      (void*)a.begin,          (void*)a.end,
                    (void*)a.vertex3f})
      ASSERT_NE(p, nullptr);
    // Discards an error that setup may have left, so that the first check in a test sees only what
    // the test itself raised.
    error();
  }

  // Leaves both the active unit and the matrix mode changed. Setting the unit matters even for
  // rows with unit 0, because a previous texture row may have left another unit active.
  void select(const Mode& m) {
    a.activeTexture(GL_TEXTURE0 + m.unit);
    a.matrixMode(m.mode);
  }

  // Reads the matrix of a row that has been selected already. It does not select the row itself,
  // so called too early it would answer for another unit or program matrix.
  Mat current(const Mode& m) {
    float f[16];
    // No expected matrix is filled with -99, so a query that fails without writing shows as a
    // mismatch and not as stale stack contents.
    for (float& v : f) v = -99;
    a.getFloatv(m.matrix, f);
    return fromFloats(f);
  }

  ::testing::AssertionResult holds(const Mode& m, const Mat& want) {
    // Compares GL's answer twice where it can: once as stored and once through the transposed
    // query against the transposed reference. Like current, it relies on the row being selected.
    float f[16];
    for (float& v : f) v = -99;
    a.getFloatv(m.matrix, f);
    ::testing::AssertionResult r = near(f, want);
    // A mismatch in the plain query is returned at once, so the message describes the first thing
    // that went wrong. The colour matrix stops here as well, its transposeMatrix being 0.
    if (!r || !m.transposeMatrix) return r;
    a.getFloatv(m.transposeMatrix, f);
    return near(f, transposed(want));
  }

  Api a{};
};

// A matrix with no symmetry, different per mode, so a load into the wrong
// stack or a transposition shows.
void sample(float* f, double* d, int seed) {
  // With seed 0 the first elements are -1, 0.75 and -0.25, and element 4 is 0.5 where element 1 is
  // 0.75, so a transposition shows.
  for (int i = 0; i < 16; ++i) {
    // All values are multiples of 1/8 of small size and so exact in float.
    f[i] = float(0.25 * ((i * 7 + seed * 3) % 11) - 1.0 + 0.125 * seed);
    // Half the float plus 1/16 gives multiples of 1/16, still exact in float. The double matrix
    // differs from the float one, so a command that used the wrong array would be noticed, while
    // narrowing d to float costs nothing.
    d[i] = double(f[i]) * 0.5 + 0.0625;
  }
}

TEST_F(MatrixCurrentE2E, EveryModeFollowsTheProductOfItsCommands) {
  // Holds the final matrix of each mode until all modes have been exercised, for the second loop
  // below.
  Mat want[std::size(kModes)];
  for (size_t k = 0; k < std::size(kModes); ++k) {
    const Mode& m = kModes[k];
    SCOPED_TRACE(m.what);
    select(m);
    float f[16];
    double d[16];
    sample(f, d, int(k));
    // One command and its effect on paper: call issues it, and next maps the matrix before the
    // command to the matrix expected after it. The load steps ignore that argument, because a load
    // replaces the matrix.
    struct Step {
      const char* what;
      std::function<void()> call;
      std::function<Mat(const Mat&)> next;
    };
    // The lambdas capture f and d by reference, so the table has to live inside the iteration that
    // owns them. The load commands are spread through the list, which keeps the products from
    // growing step after step.
    const Step steps[] = {
        {"LoadIdentity", [&] { a.loadIdentity(); }, [](const Mat&) { return identity(); }},
        {"LoadMatrixf", [&] { a.loadMatrixf(f); }, [&](const Mat&) { return fromFloats(f); }},
        {"MultMatrixd", [&] { a.multMatrixd(d); },
         [&](const Mat& r) {
           // The reference goes through float because the result is compared with float matrix
           // state. The same narrowing is repeated for the other double forms.
           float g[16];
           for (int i = 0; i < 16; ++i) g[i] = float(d[i]);
           return product(r, fromFloats(g));
         }},
        {"Translatef", [&] { a.translatef(1.5f, -2, 0.25f); },
         [](const Mat& r) { return product(r, translation(1.5, -2, 0.25)); }},
        {"Scalef", [&] { a.scalef(2, 0.5f, -3); },
         [](const Mat& r) { return product(r, scaling(2, 0.5, -3)); }},
        {"Rotatef", [&] { a.rotatef(30, 1, 2, 3); },
         [](const Mat& r) { return product(r, rotation(30, 1, 2, 3)); }},
        {"Rotated about z", [&] { a.rotated(-100, 0, 0, 2); },
         [](const Mat& r) { return product(r, rotation(-100, 0, 0, 1)); }},
        {"Frustum", [&] { a.frustum(-1, 2, -1.5, 1, 0.5, 10); },
         [](const Mat& r) { return product(r, frustum(-1, 2, -1.5, 1, 0.5, 10)); }},
        {"Ortho with near > far", [&] { a.ortho(-2, 3, -1, 4, 7, -5); },
         [](const Mat& r) { return product(r, ortho(-2, 3, -1, 4, 7, -5)); }},
        {"LoadTransposeMatrixf", [&] { a.loadTransposef(f); },
         [&](const Mat&) { return transposed(fromFloats(f)); }},
        {"MultTransposeMatrixf", [&] { a.multTransposef(f); },
         [&](const Mat& r) { return product(r, transposed(fromFloats(f))); }},
        {"Scaled", [&] { a.scaled(0.5, 4, 1); },
         [](const Mat& r) { return product(r, scaling(0.5, 4, 1)); }},
        {"Translated", [&] { a.translated(-1, 0, 3); },
         [](const Mat& r) { return product(r, translation(-1, 0, 3)); }},
        {"LoadTransposeMatrixd", [&] { a.loadTransposed(d); },
         [&](const Mat&) {
           float g[16];
           for (int i = 0; i < 16; ++i) g[i] = float(d[i]);
           return transposed(fromFloats(g));
         }},
        {"MultTransposeMatrixd", [&] { a.multTransposed(d); },
         [&](const Mat& r) {
           float g[16];
           for (int i = 0; i < 16; ++i) g[i] = float(d[i]);
           return product(r, transposed(fromFloats(g)));
         }},
        {"MultMatrixf", [&] { a.multMatrixf(f); },
         [&](const Mat& r) { return product(r, fromFloats(f)); }},
        {"LoadMatrixd", [&] { a.loadMatrixd(d); },
         [&](const Mat&) {
           float g[16];
           for (int i = 0; i < 16; ++i) g[i] = float(d[i]);
           return fromFloats(g);
         }},
        {"Rotatef last", [&] { a.rotatef(200, -1, 0.5f, 0); },
         [](const Mat& r) { return product(r, rotation(200, -1, 0.5, 0)); }},
    };
    // A stack nobody has used holds the identity. Since the earlier rows have already changed
    // their own stacks, this also shows that none of those commands reached this one.
    ASSERT_TRUE(holds(m, identity()));
    // Each step is held against the matrix GL answered before it times the
    // step's own factor, so rounding does not pile up in the reference.
    for (const Step& s : steps) {
      SCOPED_TRACE(s.what);
      // The reference must be taken before the call. For Translatef after MultMatrixd, it is the
      // matrix GL reports at that point times translation(1.5, -2, 0.25); read afterwards, it
      // would contain the translation twice.
      const Mat ref = s.next(current(m));
      s.call();
      EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
      EXPECT_TRUE(holds(m, ref));
    }
    // GL's own answer is kept, already checked against the last step, so the later comparison is
    // only about whether other modes disturbed it.
    want[k] = current(m);
  }
  // Each stack kept its own matrix; the texture stacks are per unit.
  for (size_t k = 0; k < std::size(kModes); ++k) {
    SCOPED_TRACE(kModes[k].what);
    select(kModes[k]);
    EXPECT_TRUE(holds(kModes[k], want[k]));
  }
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// Fills each stack to its maximum, pushes once more, empties it down to one entry and pops once
// more. With a maximum of 4 that is three good pushes, an overflow, three good pops and an
// underflow. The two failing commands must leave the depth and the top matrix as they were.
TEST_F(MatrixCurrentE2E, StacksOverflowAtTheirMaximumAndUnderflowAtOne) {
  for (size_t k = 0; k < std::size(kModes); ++k) {
    const Mode& m = kModes[k];
    SCOPED_TRACE(m.what);
    select(m);
    const GLint max = integer(m.maxDepth);
    // The program matrix stacks may be only one deep. In that case both loops below run zero
    // times, top equals bottom, and the first push already overflows.
    ASSERT_GE(max, m.mode >= GL_MATRIX0_ARB ? 1 : 2);
    // Bounds the loops against an absurd answer, and keeps the repeated doubling below at 2 to the
    // power 63 at most, well within float range.
    ASSERT_LE(max, 64);
    EXPECT_EQ(integer(m.depth), 1);
    // This query answers for whichever matrix mode is current, so it has to agree with the depth
    // query of the row itself.
    EXPECT_EQ(integer(GL_CURRENT_MATRIX_STACK_DEPTH_ARB), 1);
    a.loadIdentity();
    // The x offset is the row's index, so the bottom entries of different stacks can be told
    // apart.
    a.translatef(float(k), 2, 3);
    const Mat bottom = current(m);

    // Pushing keeps the matrix; each level may change its own.
    for (GLint depth = 2; depth <= max; ++depth) {
      a.pushMatrix();
      ASSERT_EQ(error(), GLenum(GL_NO_ERROR)) << depth;
      EXPECT_EQ(integer(m.depth), depth);
      // Scaling after the push changes only the new top. If a push shared storage with the level
      // beneath, the bottom matrix would come back scaled and the check after the pops would fail.
      a.scalef(2, 2, 2);
    }
    const Mat top = current(m);
    a.pushMatrix();
    EXPECT_EQ(error(), GLenum(GL_STACK_OVERFLOW));
    EXPECT_EQ(integer(m.depth), max);
    EXPECT_EQ(integer(GL_CURRENT_MATRIX_STACK_DEPTH_ARB), max);
    EXPECT_TRUE(holds(m, top));

    // Counts the depth expected after each pop, from max - 1 down to 1, so the loop ends with only
    // the bottom entry left.
    for (GLint depth = max - 1; depth >= 1; --depth) {
      a.popMatrix();
      ASSERT_EQ(error(), GLenum(GL_NO_ERROR)) << depth;
      EXPECT_EQ(integer(m.depth), depth);
    }
    EXPECT_TRUE(holds(m, bottom));
    a.popMatrix();
    EXPECT_EQ(error(), GLenum(GL_STACK_UNDERFLOW));
    EXPECT_EQ(integer(m.depth), 1);
    EXPECT_TRUE(holds(m, bottom));
  }
  // Another unit's texture stack did not move with unit 0's.
  a.activeTexture(GL_TEXTURE5);
  EXPECT_EQ(integer(GL_TEXTURE_STACK_DEPTH), 1);
  a.activeTexture(GL_TEXTURE0);
}

// GL_TEXTURE mode chosen once follows every later change of the active unit.
TEST_F(MatrixCurrentE2E, TextureModeFollowsTheActiveUnitAfterTheModeWasChosen) {
  // The texture queries of this row answer for the active unit, so the one row serves all four
  // units here.
  const Mode& tex = kModes[2];
  select(tex);
  // The mode is not set again in this test. Unit 0 gets an x offset of 1 and unit 3 an offset of
  // 4, so each unit's matrix is recognisable.
  for (int unit = 0; unit < 4; ++unit) {
    a.activeTexture(GL_TEXTURE0 + unit);
    a.loadIdentity();
    a.translatef(float(unit + 1), 0, 0);
  }
  for (int unit = 1; unit < 4; ++unit) {
    SCOPED_TRACE(unit);
    a.activeTexture(GL_TEXTURE0 + unit);
    // Push and rotate on one unit, look at unit 0, then return and pop. For unit 2 the top is
    // translation(3, 0, 0) times the rotation at depth 2, while unit 0 must still show depth 1 and
    // its offset of 1. The pop must then bring back the plain offset of 3.
    a.pushMatrix();
    a.rotatef(90, 0, 0, 1);
    EXPECT_EQ(integer(GL_TEXTURE_STACK_DEPTH), 2);
    EXPECT_TRUE(holds(tex, product(translation(unit + 1, 0, 0), rotation(90, 0, 0, 1))));
    a.activeTexture(GL_TEXTURE0);
    EXPECT_EQ(integer(GL_TEXTURE_STACK_DEPTH), 1);
    EXPECT_TRUE(holds(tex, translation(1, 0, 0)));
    a.activeTexture(GL_TEXTURE0 + unit);
    a.popMatrix();
    EXPECT_EQ(integer(GL_TEXTURE_STACK_DEPTH), 1);
    EXPECT_TRUE(holds(tex, translation(unit + 1, 0, 0)));
  }
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  a.activeTexture(GL_TEXTURE0);
}

// The texture matrix of the last unit with texture coordinates works; the
// next unit has none and refuses it.
TEST_F(MatrixCurrentE2E, TextureMatricesExistOnEveryUnitWithCoordinates) {
  const GLint coords = integer(GL_MAX_TEXTURE_COORDS);
  const GLint units = integer(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
  ASSERT_GE(coords, 2);
  // The test needs a unit that can be made active yet has no texture coordinates. If the limits
  // were equal, activating GL_TEXTURE0 + coords would itself be an error and the checks after it
  // would mean nothing.
  ASSERT_GT(units, coords);
  const Mode& tex = kModes[2];
  a.matrixMode(GL_TEXTURE);
  // Units count from 0, so with 8 coordinate sets the last usable one is unit 7 and the refused
  // one below is unit 8.
  a.activeTexture(GL_TEXTURE0 + coords - 1);
  a.loadIdentity();
  a.scalef(3, 3, 3);
  a.pushMatrix();
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(integer(GL_TEXTURE_STACK_DEPTH), 2);
  EXPECT_TRUE(holds(tex, scaling(3, 3, 3)));
  a.popMatrix();
  a.activeTexture(GL_TEXTURE0 + coords);
  // Selecting the unit is legal. Reading the error here ties the ones that follow to the matrix
  // commands and not to glActiveTexture.
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  a.loadIdentity();
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  a.pushMatrix();
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  a.activeTexture(GL_TEXTURE0);
}

TEST_F(MatrixCurrentE2E, BadPlanesAndCommandsInsideBeginEndChangeNothing) {
  const Mode& mv = kModes[0];
  select(mv);
  a.loadIdentity();
  // A rotation and not the identity, so that a LoadIdentity wrongly carried out later would change
  // the matrix.
  a.rotatef(45, 0, 1, 0);
  const Mat before = current(mv);
  struct Planes {
    const char* what;
    bool frustum;
    double l, r, b, t, n, f;
  };
  // The numbers are left, right, bottom, top, near, far. A frustum needs near and far both
  // positive and each pair distinct. An orthographic volume needs only distinct pairs, which is
  // why its rows use a near of -1 freely and fail on equality alone.
  const Planes bad[] = {
      {"frustum near 0", true, -1, 1, -1, 1, 0, 10},
      {"frustum near < 0", true, -1, 1, -1, 1, -1, 10},
      {"frustum far 0", true, -1, 1, -1, 1, 1, 0},
      {"frustum far < 0", true, -1, 1, -1, 1, 1, -2},
      {"frustum left = right", true, 1, 1, -1, 1, 1, 10},
      {"frustum bottom = top", true, -1, 1, 2, 2, 1, 10},
      {"frustum near = far", true, -1, 1, -1, 1, 3, 3},
      {"ortho left = right", false, 2, 2, -1, 1, -1, 1},
      {"ortho bottom = top", false, -1, 1, 0, 0, -1, 1},
      {"ortho near = far", false, -1, 1, -1, 1, 5, 5},
  };
  // Each row is checked for its error and for an unchanged matrix, so a command that reports the
  // error but still multiplies would be caught.
  for (const Planes& p : bad) {
    SCOPED_TRACE(p.what);
    (p.frustum ? a.frustum : a.ortho)(p.l, p.r, p.b, p.t, p.n, p.f);
    EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
    EXPECT_TRUE(holds(mv, before));
  }

  // Not a matrix mode, so the modelview mode chosen by select has to remain current.
  a.matrixMode(GL_TEXTURE + 100);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(integer(GL_MATRIX_MODE), GL_MODELVIEW);

  // Neither f nor d is the identity, so loading or multiplying by either one, plain or transposed,
  // would alter the matrix held in before.
  const float f[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1};
  const double d[16] = {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1};
  struct Inside {
    const char* what;
    std::function<void()> call;
  };
  // Two rows would fail outside glBegin/glEnd with another error: the frustum with near 0 as an
  // invalid value, and the pop at depth 1 as an underflow. Inside, both must report the invalid
  // operation instead.
  const Inside inside[] = {
      {"MatrixMode", [&] { a.matrixMode(GL_PROJECTION); }},
      {"LoadIdentity", [&] { a.loadIdentity(); }},
      {"LoadMatrixf", [&] { a.loadMatrixf(f); }},
      {"LoadMatrixd", [&] { a.loadMatrixd(d); }},
      {"MultMatrixf", [&] { a.multMatrixf(f); }},
      {"MultMatrixd", [&] { a.multMatrixd(d); }},
      {"LoadTransposeMatrixf", [&] { a.loadTransposef(f); }},
      {"MultTransposeMatrixd", [&] { a.multTransposed(d); }},
      {"Translatef", [&] { a.translatef(1, 2, 3); }},
      {"Scaled", [&] { a.scaled(2, 2, 2); }},
      {"Rotatef", [&] { a.rotatef(10, 1, 0, 0); }},
      {"Frustum", [&] { a.frustum(-1, 1, -1, 1, 1, 10); }},
      {"Frustum with bad planes", [&] { a.frustum(-1, 1, -1, 1, 0, 10); }},
      {"Ortho", [&] { a.ortho(-1, 1, -1, 1, -1, 1); }},
      {"PushMatrix", [&] { a.pushMatrix(); }},
      {"PopMatrix", [&] { a.popMatrix(); }},
  };
  for (const Inside& c : inside) {
    SCOPED_TRACE(c.what);
    // A single vertex completes no triangle, so nothing is drawn. The command is issued with a
    // primitive already under way.
    a.begin(GL_TRIANGLES);
    a.vertex3f(0, 0, 0);
    c.call();
    a.end();
    // Errors are read only after glEnd, since glGetError is itself not allowed between glBegin and
    // glEnd.
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    // The first read cleared the flag, so this one shows that no second error was waiting.
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    // Mode, depth and matrix together cover what the rows could have changed: MatrixMode the
    // first, PushMatrix the second, the loads and products the third.
    EXPECT_EQ(integer(GL_MATRIX_MODE), GL_MODELVIEW);
    EXPECT_EQ(integer(GL_MODELVIEW_STACK_DEPTH), 1);
    EXPECT_TRUE(holds(mv, before));
  }
}

// ---- current attributes ----

// GL's rule for a signed normalised integer of b bits: c / (2^(b-1) - 1);
// unsigned: c / (2^b - 1).
float snorm(double c, int bits) { return float(c / (std::ldexp(1.0, bits - 1) - 1)); }
// Worked in double and narrowed at the end, because 2^32 - 1 is exact in double but not in float.
// unorm(51, 8) is 51 / 255 = 0.2, and snorm(-64, 8) is -64 / 127.
float unorm(double c, int bits) { return float(c / (std::ldexp(1.0, bits) - 1)); }

// One attribute command and the value it must leave. The same row is used at every position
// relative to glBegin/glEnd.
struct Attr {
  const char* what;
  std::function<void()> call;
  GLenum query;
  int unit;  // the active unit the texture coordinates are read on
  // How many components of want are compared: 4 for colours and texture coordinates, 3 for normals
  // and 1 for the fog coordinate. The remaining elements of want are zero and ignored.
  int n;
  float want[4];
};

TEST_F(MatrixCurrentE2E, CurrentValuesOfEveryFormInsideAndOutsideBeginEnd) {
  auto P = [](const char* name) { return eglGetProcAddress(name); };
  auto F = [&](const char* name) { return reinterpret_cast<void (*)()>(P(name)); };
  // Resolves every name used below before it is cast and called, so a missing command is reported
  // by name.
  for (const char* name :
       {"glColor3b",           "glColor4s",           "glColor3i",           "glColor4ub",
        "glColor3us",          "glColor4ui",          "glColor3d",           "glColor4fv",
        "glNormal3b",          "glNormal3s",          "glNormal3i",          "glNormal3f",
        "glNormal3d",          "glNormal3bv",         "glNormal3sv",         "glTexCoord1s",
        "glTexCoord2i",        "glTexCoord3f",        "glTexCoord4d",        "glTexCoord2fv",
        "glMultiTexCoord1d",   "glMultiTexCoord2s",   "glMultiTexCoord3i",   "glMultiTexCoord4f",
        "glMultiTexCoord4iv",  "glMultiTexCoord2dv",  "glSecondaryColor3b",  "glSecondaryColor3s",
        "glSecondaryColor3ub", "glSecondaryColor3ui", "glSecondaryColor3us", "glSecondaryColor3d",
        "glSecondaryColor3fv", "glFogCoordf",         "glFogCoordd",         "glFogCoorddv",
        "glColor4f",           "glMultiTexCoord4f",   "glSecondaryColor3f"})
    ASSERT_NE(F(name), nullptr) << name;
// The cast is unchecked, so the type written beside each name must match GL's prototype exactly. A
// wrong width would compile and pass damaged arguments.
#define QM_FN(type, name) reinterpret_cast<type>(P(name))
  using B = GLbyte;
  using S = GLshort;
  using I = GLint;
  auto color3b = QM_FN(void (*)(B, B, B), "glColor3b");
  auto color4s = QM_FN(void (*)(S, S, S, S), "glColor4s");
  auto color3i = QM_FN(void (*)(I, I, I), "glColor3i");
  auto color4ub = QM_FN(void (*)(GLubyte, GLubyte, GLubyte, GLubyte), "glColor4ub");
  auto color3us = QM_FN(void (*)(GLushort, GLushort, GLushort), "glColor3us");
  auto color4ui = QM_FN(void (*)(GLuint, GLuint, GLuint, GLuint), "glColor4ui");
  auto color3d = QM_FN(void (*)(GLdouble, GLdouble, GLdouble), "glColor3d");
  auto color4fv = QM_FN(void (*)(const GLfloat*), "glColor4fv");
  auto normal3b = QM_FN(void (*)(B, B, B), "glNormal3b");
  auto normal3s = QM_FN(void (*)(S, S, S), "glNormal3s");
  auto normal3i = QM_FN(void (*)(I, I, I), "glNormal3i");
  auto normal3f = QM_FN(void (*)(GLfloat, GLfloat, GLfloat), "glNormal3f");
  auto normal3d = QM_FN(void (*)(GLdouble, GLdouble, GLdouble), "glNormal3d");
  auto normal3bv = QM_FN(void (*)(const B*), "glNormal3bv");
  auto normal3sv = QM_FN(void (*)(const S*), "glNormal3sv");
  auto tex1s = QM_FN(void (*)(S), "glTexCoord1s");
  auto tex2i = QM_FN(void (*)(I, I), "glTexCoord2i");
  auto tex3f = QM_FN(void (*)(GLfloat, GLfloat, GLfloat), "glTexCoord3f");
  auto tex4d = QM_FN(void (*)(GLdouble, GLdouble, GLdouble, GLdouble), "glTexCoord4d");
  auto tex2fv = QM_FN(void (*)(const GLfloat*), "glTexCoord2fv");
  auto mtex1d = QM_FN(void (*)(GLenum, GLdouble), "glMultiTexCoord1d");
  auto mtex2s = QM_FN(void (*)(GLenum, S, S), "glMultiTexCoord2s");
  auto mtex3i = QM_FN(void (*)(GLenum, I, I, I), "glMultiTexCoord3i");
  auto mtex4f = QM_FN(void (*)(GLenum, GLfloat, GLfloat, GLfloat, GLfloat), "glMultiTexCoord4f");
  auto mtex4iv = QM_FN(void (*)(GLenum, const I*), "glMultiTexCoord4iv");
  auto mtex2dv = QM_FN(void (*)(GLenum, const GLdouble*), "glMultiTexCoord2dv");
  auto sec3b = QM_FN(void (*)(B, B, B), "glSecondaryColor3b");
  auto sec3s = QM_FN(void (*)(S, S, S), "glSecondaryColor3s");
  auto sec3ub = QM_FN(void (*)(GLubyte, GLubyte, GLubyte), "glSecondaryColor3ub");
  auto sec3ui = QM_FN(void (*)(GLuint, GLuint, GLuint), "glSecondaryColor3ui");
  auto sec3us = QM_FN(void (*)(GLushort, GLushort, GLushort), "glSecondaryColor3us");
  auto sec3d = QM_FN(void (*)(GLdouble, GLdouble, GLdouble), "glSecondaryColor3d");
  auto sec3fv = QM_FN(void (*)(const GLfloat*), "glSecondaryColor3fv");
  auto sec3f = QM_FN(void (*)(GLfloat, GLfloat, GLfloat), "glSecondaryColor3f");
  auto fogf = QM_FN(void (*)(GLfloat), "glFogCoordf");
  auto fogd = QM_FN(void (*)(GLdouble), "glFogCoordd");
  auto fogdv = QM_FN(void (*)(const GLdouble*), "glFogCoorddv");
  auto color4f = QM_FN(void (*)(GLfloat, GLfloat, GLfloat, GLfloat), "glColor4f");
#undef QM_FN

  // Arguments for the vector forms. The rows capture them by reference, so they must outlive the
  // table. The -0.5 and 2.5 in c4 lie outside 0 to 1 on purpose of the expected values, which are
  // the same numbers unclamped.
  const GLfloat c4[4] = {0.125f, -0.5f, 2.5f, 0.75f};
  const B nb[3] = {-127, 64, 0};
  const S ns[3] = {1000, -32767, 32767};
  const GLfloat t2[2] = {-3.5f, 8};
  const I iv[4] = {-7, 0, 100000, 1};
  const GLdouble dv[2] = {0.1, -1e-3};
  const GLfloat s3[3] = {0.5f, -1, 4};
  const GLdouble fog = -2.25;
  // Each row gives the command, the query, the unit, the component count and the expected value.
  // Integer colours and normals are normalised: color4ub's 51 becomes 0.2, and normal3b's 127
  // becomes 1. Floating-point forms pass through unchanged, so a normal of (3, -4, 12) keeps its
  // length. Colours given with three components expect a fourth of 1.
  const Attr attrs[] = {
      // A signed byte colour: (2c + 1) / 255.
      {"Color3b",
       [&] { color3b(0, 63, 127); },
       GL_CURRENT_COLOR,
       0,
       4,
       {unorm(1, 8), unorm(127, 8), 1, 1}},
      {"Color4s",
       [&] { color4s(16384, -1000, 32767, 0); },
       GL_CURRENT_COLOR,
       0,
       4,
       {snorm(16384, 16), snorm(-1000, 16), 1, 0}},
      {"Color3i",
       [&] { color3i(INT_MAX, -(1 << 30), 0); },
       GL_CURRENT_COLOR,
       0,
       4,
       {1, snorm(-(1 << 30), 32), 0, 1}},
      {"Color4ub",
       [&] { color4ub(255, 128, 0, 51); },
       GL_CURRENT_COLOR,
       0,
       4,
       {1, unorm(128, 8), 0, 0.2f}},
      {"Color3us",
       [&] { color3us(65535, 4096, 0); },
       GL_CURRENT_COLOR,
       0,
       4,
       {1, unorm(4096, 16), 0, 1}},
      {"Color4ui",
       [&] { color4ui(UINT_MAX, 0, 1u << 31, UINT_MAX); },
       GL_CURRENT_COLOR,
       0,
       4,
       {1, 0, unorm(double(1u << 31), 32), 1}},
      {"Color3d",
       [&] { color3d(0.1, -4, 1e-3); },
       GL_CURRENT_COLOR,
       0,
       4,
       {float(0.1), -4, float(1e-3), 1}},
      {"Color4fv", [&] { color4fv(c4); }, GL_CURRENT_COLOR, 0, 4, {c4[0], c4[1], c4[2], c4[3]}},
      {"Normal3b",
       [&] { normal3b(127, -64, 1); },
       GL_CURRENT_NORMAL,
       0,
       3,
       {1, snorm(-64, 8), snorm(1, 8)}},
      {"Normal3bv", [&] { normal3bv(nb); }, GL_CURRENT_NORMAL, 0, 3, {-1, snorm(64, 8), 0}},
      {"Normal3s",
       [&] { normal3s(-16384, 0, 32767); },
       GL_CURRENT_NORMAL,
       0,
       3,
       {snorm(-16384, 16), 0, 1}},
      {"Normal3sv", [&] { normal3sv(ns); }, GL_CURRENT_NORMAL, 0, 3, {snorm(1000, 16), -1, 1}},
      {"Normal3i",
       [&] { normal3i(INT_MAX, -INT_MAX, 1 << 20); },
       GL_CURRENT_NORMAL,
       0,
       3,
       {1, -1, snorm(1 << 20, 32)}},
      {"Normal3f unnormalised", [&] { normal3f(3, -4, 12); }, GL_CURRENT_NORMAL, 0, 3, {3, -4, 12}},
      {"Normal3d",
       [&] { normal3d(0.1, 0.2, -0.3); },
       GL_CURRENT_NORMAL,
       0,
       3,
       {float(0.1), float(0.2), float(-0.3)}},
      // Texture coordinates are not normalised; missing ones are 0, 0, 1.
      {"TexCoord1s", [&] { tex1s(-5); }, GL_CURRENT_TEXTURE_COORDS, 0, 4, {-5, 0, 0, 1}},
      {"TexCoord2i", [&] { tex2i(70000, -3); }, GL_CURRENT_TEXTURE_COORDS, 0, 4, {70000, -3, 0, 1}},
      {"TexCoord3f",
       [&] { tex3f(0.5f, 1.5f, -2); },
       GL_CURRENT_TEXTURE_COORDS,
       0,
       4,
       {0.5f, 1.5f, -2, 1}},
      {"TexCoord4d",
       [&] { tex4d(0.1, 2, 3, 0.5); },
       GL_CURRENT_TEXTURE_COORDS,
       0,
       4,
       {float(0.1), 2, 3, 0.5f}},
      {"TexCoord2fv", [&] { tex2fv(t2); }, GL_CURRENT_TEXTURE_COORDS, 0, 4, {-3.5f, 8, 0, 1}},
      {"MultiTexCoord1d unit 1",
       [&] { mtex1d(GL_TEXTURE1, 0.3); },
       GL_CURRENT_TEXTURE_COORDS,
       1,
       4,
       {float(0.3), 0, 0, 1}},
      {"MultiTexCoord2s unit 2",
       [&] { mtex2s(GL_TEXTURE2, 7, -8); },
       GL_CURRENT_TEXTURE_COORDS,
       2,
       4,
       {7, -8, 0, 1}},
      {"MultiTexCoord3i unit 3",
       [&] { mtex3i(GL_TEXTURE3, 1, 2, -3); },
       GL_CURRENT_TEXTURE_COORDS,
       3,
       4,
       {1, 2, -3, 1}},
      {"MultiTexCoord4f unit 0",
       [&] { mtex4f(GL_TEXTURE0, 1, 2, 3, 4); },
       GL_CURRENT_TEXTURE_COORDS,
       0,
       4,
       {1, 2, 3, 4}},
      {"MultiTexCoord4iv unit 1",
       [&] { mtex4iv(GL_TEXTURE1, iv); },
       GL_CURRENT_TEXTURE_COORDS,
       1,
       4,
       {-7, 0, 100000, 1}},
      {"MultiTexCoord2dv unit 3",
       [&] { mtex2dv(GL_TEXTURE3, dv); },
       GL_CURRENT_TEXTURE_COORDS,
       3,
       4,
       {float(0.1), float(-1e-3), 0, 1}},
      {"SecondaryColor3b",
       [&] { sec3b(127, -127, 32); },
       GL_CURRENT_SECONDARY_COLOR,
       0,
       4,
       {1, -1, snorm(32, 8), 1}},
      {"SecondaryColor3s",
       [&] { sec3s(-100, 32767, 0); },
       GL_CURRENT_SECONDARY_COLOR,
       0,
       4,
       {snorm(-100, 16), 1, 0, 1}},
      {"SecondaryColor3ub",
       [&] { sec3ub(255, 0, 17); },
       GL_CURRENT_SECONDARY_COLOR,
       0,
       4,
       {1, 0, unorm(17, 8), 1}},
      {"SecondaryColor3ui",
       [&] { sec3ui(0, UINT_MAX, 1u << 24); },
       GL_CURRENT_SECONDARY_COLOR,
       0,
       4,
       {0, 1, unorm(double(1u << 24), 32), 1}},
      {"SecondaryColor3us",
       [&] { sec3us(1, 65535, 30000); },
       GL_CURRENT_SECONDARY_COLOR,
       0,
       4,
       {unorm(1, 16), 1, unorm(30000, 16), 1}},
      {"SecondaryColor3d",
       [&] { sec3d(-0.1, 3, 0.25); },
       GL_CURRENT_SECONDARY_COLOR,
       0,
       4,
       {float(-0.1), 3, 0.25f, 1}},
      {"SecondaryColor3fv",
       [&] { sec3fv(s3); },
       GL_CURRENT_SECONDARY_COLOR,
       0,
       4,
       {0.5f, -1, 4, 1}},
      {"FogCoordf", [&] { fogf(12.5f); }, GL_CURRENT_FOG_COORD, 0, 1, {12.5f}},
      {"FogCoordd", [&] { fogd(0.1); }, GL_CURRENT_FOG_COORD, 0, 1, {float(0.1)}},
      {"FogCoorddv", [&] { fogdv(&fog); }, GL_CURRENT_FOG_COORD, 0, 1, {-2.25f}},
  };

  // A value unlike every row's, set before each row.
  auto reset = [&](const Attr& r) {
    // Without this a command that did nothing could pass on leftovers, such as the alpha of 1 that
    // many colour rows share. Only the attribute the row queries is reset, and for texture
    // coordinates only on the row's own unit.
    switch (r.query) {
      case GL_CURRENT_COLOR: color4f(9, 9, 9, 9); break;
      case GL_CURRENT_NORMAL: normal3f(9, 9, 9); break;
      case GL_CURRENT_TEXTURE_COORDS: mtex4f(GL_TEXTURE0 + r.unit, 9, 9, 9, 9); break;
      case GL_CURRENT_SECONDARY_COLOR: sec3f(9, 9, 9); break;
      default: fogf(9); break;
    }
  };
  auto check = [&](const Attr& r) {
    // The texture coordinate query answers for the active unit, so the row's unit is made active
    // for the read and unit 0 is restored right after.
    a.activeTexture(GL_TEXTURE0 + r.unit);
    float got[4] = {-99, -99, -99, -99};
    a.getFloatv(r.query, got);
    a.activeTexture(GL_TEXTURE0);
    // The tolerance is 1e-7 for values up to 1 and grows with the expected value beyond that:
    // 70000 is allowed 7e-3.
    for (int i = 0; i < r.n; ++i)
      EXPECT_NEAR(got[i], r.want[i], 1e-7 * std::fmax(1.0, std::fabs(r.want[i])))
          << "component " << i;
    // Nothing reads the error between reset and this point, so it also covers the row's own
    // command and the glBegin/glEnd around it.
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  };
  // Outside glBegin/glEnd; as the last vertex's value; given after the last
  // vertex; and given between two vertices of a strip that wraps.
  // Each once with a pipeline that reads none of them from the vertices and
  // once with one that reads them all (lighting with colour material, the
  // fog coordinate, texturing on units 0 to 3).
  auto enable = gl<void (*)(GLenum)>("glEnable");
  auto fogi = gl<void (*)(GLenum, GLint)>("glFogi");
  ASSERT_TRUE(enable && fogi);
  // The failure trace prints these as numbers, 0 for Outside up to 3 for Wrapped.
  enum Where { Outside, LastVertex, AfterLastVertex, Wrapped };
  // The plain pass has to come first, because the state enabled for the second one is not switched
  // off again.
  for (bool consumed : {false, true}) {
    if (consumed) {
      for (GLenum cap : {GL_LIGHTING, GL_COLOR_MATERIAL, GL_FOG, GL_COLOR_SUM}) enable(cap);
      // Makes fog take its distance from the fog coordinate and not from the fragment's depth, so
      // the attribute is really read from the vertices.
      fogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
      for (int unit = 0; unit < 4; ++unit) {
        // GL_TEXTURE_2D is enabled per unit, so each unit has to be active in turn.
        a.activeTexture(GL_TEXTURE0 + unit);
        enable(GL_TEXTURE_2D);
      }
      a.activeTexture(GL_TEXTURE0);
      ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
    }
    for (Where where : {Outside, LastVertex, AfterLastVertex, Wrapped}) {
      for (const Attr& r : attrs) {
        SCOPED_TRACE(::testing::Message()
                     << r.what << " where " << int(where) << (consumed ? " consumed" : ""));
        reset(r);
        switch (where) {
          case Outside: r.call(); break;
          // The first two vertices carry the reset value of 9 and the third carries the row's
          // value, which must still be current after glEnd.
          case LastVertex:
            a.begin(GL_TRIANGLES);
            a.vertex3f(0, 0, 0);
            a.vertex3f(1, 0, 0);
            r.call();
            a.vertex3f(0, 1, 0);
            a.end();
            break;
          // No vertex follows the command, so the value reaches no vertex data and still has to
          // become current.
          case AfterLastVertex:
            a.begin(GL_POINTS);
            a.vertex3f(0, 0, 0);
            r.call();
            a.end();
            break;
          case Wrapped:
            a.begin(GL_LINE_STRIP);
            // Vertices 0 to 349 carry the reset value and 350 to 699 the row's value. The change
            // comes in mid-strip and must survive the 350 vertices after it.
            for (int i = 0; i < 700; ++i) {
              if (i == 350) r.call();
              a.vertex3f(float(i), 0, 0);
            }
            a.end();
            break;
        }
        // Runs once the primitive is closed, because glGetFloatv and glActiveTexture are not
        // allowed between glBegin and glEnd.
        check(r);
      }
    }
  }
}

}  // namespace matrix_current_e2e
