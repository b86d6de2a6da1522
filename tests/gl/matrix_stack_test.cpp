// Matrix stacks and the matrix commands through the real loader: depth
// limits, dirty bits and stale inverses, classes of the built factors,
// the projection-times-modelview product across pushes and pops, the serial
// wrap-around, texture units without a stack and the GL ES 1 forms.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "../support/egl_support.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/matrix.h"

namespace {

// Fixture that drives the matrix commands through entry points fetched by name and reads the
// results straight out of the context's own state. The context and every pointer stay null until
// bind() has run, so each test calls bind() first.
class MatrixStackTest : public qmtest::EglTest {
 public:
  void bind(qmtest::EglApi api = qmtest::EglApi::Compat) {
    gc = makeCurrent(api);
    ASSERT_NE(gc, nullptr);
    getError = proc<GLenum (*)()>("glGetError");
    matrixMode = proc<void (*)(GLenum)>("glMatrixMode");
    loadIdentity = proc<void (*)()>("glLoadIdentity");
    push = proc<void (*)()>("glPushMatrix");
    pop = proc<void (*)()>("glPopMatrix");
    loadf = proc<void (*)(const GLfloat*)>("glLoadMatrixf");
    rotatef = proc<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glRotatef");
    translatef = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glTranslatef");
    scalef = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glScalef");
    ortho = proc<void (*)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)>("glOrtho");
    frustum = proc<void (*)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)>("glFrustum");
    // glGetError returns and clears a recorded error, so this call keeps one left from start-up
    // out of the first check of a test.
    getError();
  }
  // The tests compare this whole word with ==, so an extra dirty bit fails them as surely as a
  // missing one.
  uint32_t word35() const { return gc->state.pendingDirty.words[kGLDirtyTransform]; }
  // Wipes the pending marks for all groups and texture units but leaves the matrices, their
  // classes and inverseStale alone. Call it just before the command whose marks are to be checked.
  void clearDirty() { std::memset(&gc->state.pendingDirty, 0, sizeof gc->state.pendingDirty); }
  // Read afresh on each call because push and pop move top. A pointer kept across a push refers to
  // the entry below the new top.
  GLMatrix* mv() const { return gc->matrices.modelviewStack.top; }
  GLMatrix* proj() const { return gc->matrices.projectionStack.top; }

  // Pushes until the first error; the count of successful pushes.
  int pushesUntilError() {
    // Leaves the stack full. A limit of 4 gives three good pushes, the fourth overflows and the
    // result is 3, which is why callers compare with the depth minus one. The bound of 100 ends
    // the loop if no error ever comes.
    int n = 0;
    while (n < 100) {
      push();
      if (GLenum e = getError()) {
        EXPECT_EQ(e, static_cast<GLenum>(GL_STACK_OVERFLOW));
        break;
      }
      ++n;
    }
    return n;
  }

  // combined must equal projection times modelview (up to the rounding of
  // products built factor by factor).
  void expectCombined() {
    GLMatrixValue expect;
    // The modelview is passed first and the projection second; with column-major storage this
    // order gives projection times modelview.
    __glMultMatrices(&expect, &mv()->matrix, &proj()->matrix);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(expect.m[i], mv()->combined.m[i], 1e-5) << i;
  }

  GLContext* gc = nullptr;
  GLenum (*getError)() = nullptr;
  void (*matrixMode)(GLenum) = nullptr;
  void (*loadIdentity)() = nullptr;
  void (*push)() = nullptr;
  void (*pop)() = nullptr;
  void (*loadf)(const GLfloat*) = nullptr;
  void (*rotatef)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
  void (*translatef)(GLfloat, GLfloat, GLfloat) = nullptr;
  void (*scalef)(GLfloat, GLfloat, GLfloat) = nullptr;
  void (*ortho)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble) = nullptr;
  void (*frustum)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble) = nullptr;
};

TEST_F(MatrixStackTest, DepthLimitsOfEveryStack) {
  bind();
  const GLLimits& l = gc->limits;
  // No mode has been set yet, so this fills the modelview stack, the mode a new context starts in.
  EXPECT_EQ(pushesUntilError(), l.maxModelviewStackDepth - 1);
  const struct {
    GLenum mode;
    int32_t depth;
  } stacks[] = {{GL_PROJECTION, l.maxProjectionStackDepth},
                {GL_TEXTURE, l.maxTextureStackDepth},
                {GL_COLOR, l.maxColorMatrixStackDepth},
                {GL_MATRIX15_ARB, l.programMatrixStacks}};
  for (const auto& s : stacks) {
    matrixMode(s.mode);
    EXPECT_EQ(getError(), 0u);
    EXPECT_EQ(pushesUntilError(), s.depth - 1) << std::hex << s.mode;
    // The push that overflowed must not have moved the depth past the limit.
    EXPECT_EQ(__glGetCurrentMatrixStackDepth(gc), s.depth);
    // Undoes just the successful pushes and so ends on the base entry, which cannot be popped. One
    // more pop must therefore underflow.
    for (int i = 0; i < s.depth - 1; ++i) pop();
    EXPECT_EQ(getError(), 0u);
    pop();
    EXPECT_EQ(getError(), static_cast<GLenum>(GL_STACK_UNDERFLOW));
  }
  // The enum right after the last accepted program matrix. The refusal must also leave the
  // previous mode selected.
  matrixMode(GL_MATRIX15_ARB + 1);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_ENUM));
  EXPECT_EQ(gc->matrices.matrixMode, static_cast<uint32_t>(GL_MATRIX15_ARB));
}

// A push copies every member of the entry, the last bytes included, and
// leaves the entry below as it was; the pop then marks the modelview.
TEST_F(MatrixStackTest, PushCopiesTheWholeEntry) {
  bind();
  GLMatrix* below = mv();
  GLMatrixValue* values[] = {&below->matrix, &below->inverseTranspose, &below->combined,
                             &below->inverse, &below->transpose};
  // One running counter fills all five matrices, so no value occurs twice. The first holds 0.5 to
  // 8.0 with class 17 and the second starts at 9.0, which exposes a member that was skipped or
  // copied from the wrong place. Halves this small are exact in a float.
  uint32_t k = 1;
  for (GLMatrixValue* v : values) {
    for (float& e : v->m) e = static_cast<float>(k++) * 0.5f;
    v->matrixClass = k++;
  }
  // Giving the entry the projection's current serial makes its combined product count as up to
  // date. The pop then has no reason to recompute it, and the made-up numbers can be compared
  // afterwards.
  below->projectionSerial = proj()->projectionSerial;
  below->inverseStale = 1;
  const GLMatrix saved = *below;
  push();
  EXPECT_EQ(getError(), 0u);
  // Entries of a stack lie next to each other, so a push moves top by exactly one record. The rest
  // of the test reads through that pointer, hence the ASSERT.
  ASSERT_EQ(mv(), below + 1);
  const GLMatrix* next = mv();
  const struct {
    const char* name;
    const GLMatrixValue* got;
    const GLMatrixValue* want;
  } members[] = {{"matrix", &next->matrix, &saved.matrix},
                 {"inverseTranspose", &next->inverseTranspose, &saved.inverseTranspose},
                 {"combined", &next->combined, &saved.combined},
                 {"inverse", &next->inverse, &saved.inverse},
                 {"transpose", &next->transpose, &saved.transpose}};
  for (const auto& m : members) {
    EXPECT_EQ(0, std::memcmp(m.got->m, m.want->m, sizeof m.got->m)) << m.name;
    EXPECT_EQ(m.got->matrixClass, m.want->matrixClass) << m.name;
  }
  EXPECT_EQ(next->projectionSerial, saved.projectionSerial);
  EXPECT_EQ(next->inverseStale, 1);
  EXPECT_EQ(0, std::memcmp(&below->transpose, &saved.transpose, sizeof saved.transpose));
  // Cleared after the push, so that the word read below holds only what the pop marks.
  clearDirty();
  pop();
  EXPECT_EQ(mv(), below);
  EXPECT_EQ(word35(), kGLDirtyModelview);
  EXPECT_EQ(0, std::memcmp(below->combined.m, saved.combined.m, sizeof saved.combined.m));
}

TEST_F(MatrixStackTest, LoadComparesBytewiseAndIdentityKeepsAValidInverse) {
  bind();
  GLfloat m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  clearDirty();
  loadf(m);  // the identity already current
  EXPECT_EQ(word35(), 0u);
  EXPECT_EQ(mv()->matrix.matrixClass, kGLMatrixIdentity);
  // The two zeros are equal under ==, but the sign bit differs, so only a comparison of bytes sees
  // the change.
  m[1] = -0.0f;  // -0.0 over 0.0 is a change
  loadf(m);
  EXPECT_EQ(word35(), kGLDirtyModelview);
  EXPECT_EQ(mv()->inverseStale, 1);
  // The values still equal an identity numerically, yet a changed load gets the general class.
  EXPECT_EQ(mv()->matrix.matrixClass, kGLMatrixGeneral);

  loadIdentity();
  // The inverse of an identity is known, so loadIdentity fills it in at once instead of leaving it
  // to be computed later.
  EXPECT_EQ(mv()->inverseStale, 0);
  EXPECT_EQ(mv()->inverseTranspose.m[0], 1.0f);
  clearDirty();
  // An angle of 0 gives an identity factor and leaves the values as they were. Unlike a load, a
  // rotation does not compare: it still sets the dirty bit, makes the inverse stale and widens the
  // class.
  rotatef(0, 0, 0, 1);
  EXPECT_EQ(word35(), kGLDirtyModelview);
  EXPECT_EQ(gc->state.pendingDirty.words[kGLDirtySummaryWord], kGLSummaryTransform);
  EXPECT_EQ(mv()->inverseStale, 1);
  EXPECT_EQ(mv()->matrix.matrixClass, kGLMatrixPlanarAffine);
}

TEST_F(MatrixStackTest, ClassesOfRotateOrthoAndFrustum) {
  bind();
  int32_t* vp = gc->state.viewport.viewport;
  // Width and height are written straight into the state because the class given to an ortho
  // matrix depends on them: 0 to 640 by 0 to 480 matches this viewport, 0 to 641 does not.
  vp[2] = 640, vp[3] = 480;
  rotatef(30, 0, 0, 0);  // zero axis: uniform cosine scaling, class 2
  EXPECT_EQ(mv()->matrix.matrixClass, kGLMatrixPlanarAffine);
  // Follows the single-precision conversion to radians, then a double cosine rounded to float, so
  // the checks can ask for exact equality. With a zero axis, x * x + (1 - x * x) * c reduces to c.
  const float c = static_cast<float>(std::cos(double(30.0f * 0.0174532924f)));
  EXPECT_EQ(mv()->matrix.m[0], c);
  EXPECT_EQ(mv()->matrix.m[10], c);
  rotatef(30, -0.0f, -0.0f, 1);  // signed zeros are zeros
  EXPECT_EQ(mv()->matrix.matrixClass, kGLMatrixPlanarAffine);
  // Turning about x mixes y and z, so the matrix no longer fits the planar class.
  rotatef(30, 1, 0, 0);
  EXPECT_EQ(mv()->matrix.matrixClass, kGLMatrixAffine);

  matrixMode(GL_PROJECTION);
  ortho(0, 640, 0, 480, -1, 1);
  EXPECT_EQ(proj()->matrix.matrixClass, kGLMatrixWindowOrtho);
  // The second factor is applied to the first, and the product no longer maps window units
  // directly, although it still only scales and moves along the axes.
  ortho(0, 640, 0, 480, -1, 1);  // twice: class 3
  EXPECT_EQ(proj()->matrix.matrixClass, kGLMatrixAxisAligned);
  loadIdentity();
  ortho(0, 641, 0, 480, -1, 1);
  EXPECT_EQ(proj()->matrix.matrixClass, kGLMatrixAxisAligned);
  EXPECT_FLOAT_EQ(proj()->matrix.m[0], 2.0f / 641.0f);
  EXPECT_FLOAT_EQ(proj()->matrix.m[12], -1.0f);

  // Argument errors change nothing.
  GLMatrixValue before = proj()->matrix;
  // The three refused calls have a near distance of 0, then bottom equal to top, then left equal
  // to right.
  frustum(-1, 1, -1, 1, 0, 10);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_VALUE));
  frustum(-1, 1, 2, 2, 1, 10);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_VALUE));
  ortho(0, 0, 0, 1, 0, 1);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_VALUE));
  EXPECT_EQ(0, std::memcmp(&before, &proj()->matrix, sizeof before));

  loadIdentity();
  frustum(-1, 1, -1, 1, 1, 3);  // near > far is accepted too
  EXPECT_EQ(getError(), 0u);
  EXPECT_EQ(proj()->matrix.m[11], -1.0f);
  EXPECT_EQ(proj()->matrix.m[15], 0.0f);
  // With near 1 and far 3, element 10 is -(3 + 1) / (3 - 1) = -2 and element 14 is -2 * 3 * 1 / (3
  // - 1) = -3.
  EXPECT_EQ(proj()->matrix.m[10], -2.0f);
  EXPECT_EQ(proj()->matrix.m[14], -3.0f);
  EXPECT_EQ(proj()->matrix.matrixClass, kGLMatrixGeneral);
}

// M times F element by element, in the fixed order of the product.
void timesFactor(const float m[16], const float f[16], float out[16]) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      // Storage is column-major, so this is row r of m times column c of f. The volatile makes
      // each partial sum be stored and reread as a float, which fixes the order of the additions
      // and their rounding.
      volatile float s = f[4 * c] * m[r];
      s = s + f[4 * c + 1] * m[4 + r];
      s = s + f[4 * c + 2] * m[8 + r];
      s = s + f[4 * c + 3] * m[12 + r];
      out[4 * c + r] = s;
    }
}

// Every command that changes the current matrix, applied to a matrix with a
// -0.0 and an infinity in its translation: the result must be the full
// product (or the in-place formula) bit for bit, so terms that multiply by 0
// or 1 are not left out (0 times infinity is NaN, -0.0 plus +0.0 is +0.0).
TEST_F(MatrixStackTest, CommandsGiveTheFullProductBitForBit) {
  bind();
  const float inf = INFINITY;
  // Elements 12 and 13 hold the -0.0 and the infinity. In a rotation f[3] is 0, so row 1 of the
  // first column adds 0 times infinity and must become NaN; a product that skips the zero term
  // would give a finite number there.
  const GLfloat start[16] = {2.0f, 0.25f, -1.0f, 0.0f,  0.5f, -0.0f, 0.75f, 0.0f,
                             -1.0f, 2.0f, 4.0f,  -0.0f, -0.0f, inf,  0.5f,  1.0f};
  using Expect = void (*)(const float m[16], float out[16]);
  const struct {
    const char* name;
    // The fixture comes in as an argument because only a lambda without captures converts to a
    // plain function pointer.
    void (*apply)(MatrixStackTest*);
    Expect expect;
  } cases[] = {
      {"rotate", [](MatrixStackTest* t) { t->rotatef(30, 0.3f, 0.5f, 0.8f); },
       [](const float m[16], float out[16]) {
         const float axis[3] = {0.3f, 0.5f, 0.8f};
         float u[3];
         __glNormalizeVector(u, axis);
         const double a = double(30.0f * 0.0174532924f);
         const float s = float(std::sin(a)), c = float(std::cos(a)), t = 1.0f - c;
         const float x = u[0], y = u[1], z = u[2];
         // Written column by column. The brackets matter: (x * y) * t and x * (y * t) can round
         // differently, and the comparison is by bits.
         const float f[16] = {x * x + (1 - x * x) * c, (x * y) * t + z * s, (z * x) * t - y * s, 0,
                              (x * y) * t - z * s, y * y + (1 - y * y) * c, (y * z) * t + x * s, 0,
                              (z * x) * t + y * s, (y * z) * t - x * s, z * z + (1 - z * z) * c, 0,
                              0, 0, 0, 1};
         timesFactor(m, f, out);
       }},
      {"ortho", [](MatrixStackTest* t) { t->ortho(-2, 2, -1, 3, -1, 5); },
       [](const float m[16], float out[16]) {
         // For x the bounds are -2 and 2, so the scale is 2 / 4 and the offset -(2 - 2) / 4, which
         // is -0.0 and not +0.0. For y they are -1 and 3, which gives -(3 - 1) / 4 = -0.5.
         const float f[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, float(-2.0 / 6.0), 0,
                              -0.0f, -0.5f, float(-4.0 / 6.0), 1};
         timesFactor(m, f, out);
       }},
      {"frustum", [](MatrixStackTest* t) { t->frustum(-1, 2, -1, 1, 1, 10); },
       [](const float m[16], float out[16]) {
         // Quotients are formed in double and rounded once. Left -1 and right 2 give 2 / 3 and (2
         // - 1) / 3; near 1 and far 10 give -11 / 9 and -20 / 9.
         const float f[16] = {float(2.0 / 3.0), 0, 0, 0, 0, 1, 0, 0, float(1.0 / 3.0), 0,
                              float(-11.0 / 9.0), -1, 0, 0, float(-20.0 / 9.0), 0};
         timesFactor(m, f, out);
       }},
      {"scale", [](MatrixStackTest* t) { t->scalef(-1.0f, 2.0f, 0.5f); },
       [](const float m[16], float out[16]) {
         const float s[3] = {-1.0f, 2.0f, 0.5f};
         // Scaling works in place: i / 4 picks the factor for the column, and the translation
         // column is copied, so its -0.0 and infinity survive unchanged.
         for (int i = 0; i < 16; ++i) out[i] = i < 12 ? m[i] * s[i / 4] : m[i];
       }},
      {"translate", [](MatrixStackTest* t) { t->translatef(1.0f, -2.0f, 3.0f); },
       [](const float m[16], float out[16]) {
         // Only the last column changes, and the old translation is added last. Row 0 gives 2 - 1
         // - 3 and then -0.0, which is -2.
         std::memcpy(out, m, 12 * sizeof(float));
         for (int r = 0; r < 4; ++r) {
           volatile float s = m[r] * 1.0f;
           s = s + m[4 + r] * -2.0f;
           s = s + m[8 + r] * 3.0f;
           out[12 + r] = s + m[12 + r];
         }
       }},
  };
  // The modelview's combined product takes the same factor, whatever it
  // held: one with other special values shows its own products bit for bit.
  const GLfloat startCombined[16] = {-0.0f, 1.5f,  0.0f, -2.0f, 3.0f, -inf, 0.25f, 1.0f,
                                     0.5f,  -0.0f, 2.0f, 0.0f,  1.0f, 4.0f, -0.0f, -8.0f};
  // Comparing bit patterns tells -0.0 from +0.0, which == would not. A NaN is only required to be
  // a NaN, since its sign and payload are not fixed.
  auto expectBits = [](const char* name, const char* what, const float* got, const float* want) {
    for (int i = 0; i < 16; ++i) {
      if (std::isnan(want[i]))
        EXPECT_TRUE(std::isnan(got[i])) << name << " " << what << " element " << i;
      else
        EXPECT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(want[i]))
            << name << " " << what << " element " << i << ": " << got[i] << " for " << want[i];
    }
  };
  for (const auto& k : cases) {
    loadf(start);
    // Written after loadf so that the load cannot replace it. It is deliberately not the product
    // of the current matrices, which shows that a command multiplies the stored value and does not
    // rebuild it.
    std::memcpy(mv()->combined.m, startCombined, sizeof startCombined);
    k.apply(this);
    EXPECT_EQ(getError(), 0u) << k.name;
    float expect[16], expectCombined[16];
    k.expect(start, expect);
    k.expect(startCombined, expectCombined);
    expectBits(k.name, "matrix", mv()->matrix.m, expect);
    expectBits(k.name, "combined", mv()->combined.m, expectCombined);

    // Between a push and a pop the command leaves the entry below as it was,
    // and the pop marks the modelview changed.
    const GLMatrix before = *mv();
    push();
    clearDirty();
    k.apply(this);
    pop();
    EXPECT_EQ(getError(), 0u) << k.name;
    // The saved matrix may hold NaNs from the first application, and a NaN never equals itself, so
    // bytes are compared.
    EXPECT_EQ(0, std::memcmp(mv()->matrix.m, before.matrix.m, sizeof before.matrix.m)) << k.name;
    EXPECT_EQ(mv()->matrix.matrixClass, before.matrix.matrixClass) << k.name;
    EXPECT_EQ(0, std::memcmp(mv()->combined.m, before.combined.m, sizeof before.combined.m))
        << k.name;
    EXPECT_EQ(word35(), kGLDirtyModelview) << k.name;
  }
}

// The rotation factor term by term in single precision, over axes that take
// each path of the normalisation and angles that give special sines.
TEST_F(MatrixStackTest, RotationFactorBitForBitOverAxesAndAngles) {
  bind();
  const float nan = NAN, inf = INFINITY;
  const GLfloat start[16] = {2.0f, 0.25f, -1.0f, 0.0f,  0.5f, -0.0f, 0.75f, 0.0f,
                             -1.0f, 2.0f, 4.0f,  -0.0f, -3.0f, 1.0f, 0.5f,  1.0f};
  // Besides ordinary axes, 1e-20 squared falls below the normal float range and 1e20 squared
  // overflows it. The list also has a zero axis, negative zeros, a NaN component and an infinite
  // angle, whose sine and cosine are NaN.
  const struct {
    float angle, x, y, z;
  } cases[] = {{30, 0.3f, 0.5f, 0.8f}, {-75, -1, 2, -3},   {90, 0, 0, 1},     {180, 1, 0, 0},
               {45, 0, 0, 0},          {0, 0, 1, 0},       {-0.0f, 0, 0, -1}, {1e6f, 0.6f, 0, 0.8f},
               {33, 1e-20f, 0, 0},     {33, 1e20f, 1, 0},  {33, nan, 1, 0},   {inf, 0, 0, 1},
               {12, -0.0f, -0.0f, 2},  {370, 1e-3f, 5e3f, -7}, {280, 0, 1, 1},  {-190, 2, 0, 1},
               // sine or cosine close to the middle between two floats
               {0x1.009ce4p+0f, 0, 0, 1}};
  for (const auto& k : cases) {
    loadf(start);
    rotatef(k.angle, k.x, k.y, k.z);
    EXPECT_EQ(getError(), 0u);
    const float axis[3] = {k.x, k.y, k.z};
    float u[3];
    __glNormalizeVector(u, axis);
    // Read twice through a volatile, so sine and cosine come from sin and
    // cos themselves rather than one call the compiler merged them into.
    volatile double a = double(k.angle * 0.0174532924f);
    const float s = float(std::sin(a)), c = float(std::cos(a)), t = 1.0f - c;
    const float x = u[0], y = u[1], z = u[2];
    const float f[16] = {x * x + (1 - x * x) * c, (x * y) * t + z * s, (z * x) * t - y * s, 0,
                         (x * y) * t - z * s, y * y + (1 - y * y) * c, (y * z) * t + x * s, 0,
                         (z * x) * t + y * s, (y * z) * t - x * s, z * z + (1 - z * z) * c, 0,
                         0, 0, 0, 1};
    float expect[16];
    timesFactor(start, f, expect);
    for (int i = 0; i < 16; ++i) {
      const float got = mv()->matrix.m[i];
      // For the infinite angle the first three columns turn into NaN, while the last column of the
      // factor is 0, 0, 0, 1 and keeps the finite translation, which is still compared by bits.
      if (std::isnan(expect[i]))
        EXPECT_TRUE(std::isnan(got)) << k.angle << " " << k.x << " element " << i;
      else
        EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expect[i]))
            << k.angle << " " << k.x << " element " << i;
    }
  }
}

TEST_F(MatrixStackTest, CombinedProductAcrossPushesAndPops) {
  bind();
  translatef(1, 2, 3);
  expectCombined();
  matrixMode(GL_PROJECTION);
  push();
  ortho(-2, 2, -2, 2, -1, 1);
  // No modelview command has run since the projection changed, yet the combined product of the
  // modelview's top entry must already include it.
  expectCombined();
  matrixMode(GL_MODELVIEW);
  push();
  rotatef(90, 0, 0, 1);
  expectCombined();
  pop();  // the entry below was pushed before nothing changed: still current
  expectCombined();
  matrixMode(GL_PROJECTION);
  pop();  // projection changed since: recomputed
  expectCombined();

  // Serial wrap-around: every modelview entry is renumbered to 0.
  matrixMode(GL_MODELVIEW);
  // Puts an entry below the top, which projection commands do not refresh until a pop brings it
  // back.
  push();
  matrixMode(GL_PROJECTION);
  // The highest 32-bit value, so the next projection change has to wrap. Without renumbering, a
  // reused serial could match an old modelview entry and make an outdated product look current.
  gc->matrices.projectionSerialCounter = 0xFFFFFFFFu;
  ortho(-1, 1, -1, 1, -1, 1);
  const uint32_t depth = static_cast<uint32_t>(gc->matrices.projectionStack.depth);
  EXPECT_EQ(gc->matrices.projectionSerialCounter, depth + 1);
  // The projection entry is numbered 1, so the 0 given to the modelview entries cannot match it,
  // and the pop below has to recompute the product and take over the new serial.
  EXPECT_EQ(proj()->projectionSerial, 1u);
  EXPECT_EQ(gc->matrices.modelviewStack.records[0].projectionSerial, 0u);
  matrixMode(GL_MODELVIEW);
  pop();
  expectCombined();
  EXPECT_EQ(mv()->projectionSerial, proj()->projectionSerial);
}

TEST_F(MatrixStackTest, TextureUnitsWithoutAStackAndProgramMatrices) {
  bind();
  matrixMode(GL_TEXTURE);
  // Set directly in the context to select a unit that has no texture matrix stack.
  gc->activeTextureUnit = 8;
  const GLfloat m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  // The unary plus turns each lambda into a function pointer. The braced list needs one common
  // type, and every lambda has its own.
  for (auto call : {+[](MatrixStackTest* t) { t->loadIdentity(); },
                    +[](MatrixStackTest* t) { t->push(); }, +[](MatrixStackTest* t) { t->pop(); },
                    +[](MatrixStackTest* t) { t->rotatef(1, 0, 0, 1); },
                    +[](MatrixStackTest* t) { t->ortho(0, 1, 0, 1, 0, 1); }}) {
    call(this);
    EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_OPERATION));
  }
  loadf(m);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_OPERATION));
  gc->activeTextureUnit = 3;
  clearDirty();
  loadf(m);
  // A texture matrix is marked in the word of its own unit, here unit 3, and not in the shared
  // transform word.
  EXPECT_EQ(gc->state.pendingDirty.unitWords[3], kGLUnitTextureMatrix);
  EXPECT_EQ(gc->matrices.textureStacks[3].top->matrix.m[0], 2.0f);
  EXPECT_EQ(__glGetCurrentMatrixStackDepth(gc), 1);
  gc->activeTextureUnit = 0;

  matrixMode(GL_MATRIX2_ARB);
  clearDirty();
  translatef(1, 0, 0);
  // Program matrix 2 sets bit 2, so the mask is 4. The dirty mark goes to the program group, not
  // to the transform group.
  EXPECT_EQ(gc->matrices.programMatrixDirtyMask, 1u << 2);
  EXPECT_EQ(gc->state.pendingDirty.words[kGLDirtyProgram], kGLDirtyProgramMatrices);
  EXPECT_EQ(gc->matrices.programMatrixStacks[2].top->matrix.matrixClass, kGLMatrixAxisAligned);

  // Inside glBegin/glEnd every matrix command is refused.
  gc->beginEndState = kGLInsideBeginEnd;
  loadIdentity();
  // Restored before the error is read, because glGetError is itself not allowed between glBegin
  // and glEnd.
  gc->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(MatrixStackTest, FixedPointAndPaletteFormsOfGLES1) {
  bind(qmtest::EglApi::ES1);
  auto loadx = proc<void (*)(const GLfixed*)>("glLoadMatrixx");
  auto translatex = proc<void (*)(GLfixed, GLfixed, GLfixed)>("glTranslatex");
  auto palette = proc<void (*)(GLuint)>("glCurrentPaletteMatrixOES");
  GLfixed id[16] = {};
  // These are 16.16 fixed-point numbers, so 65536 is 1.0, and a step of 5 visits the diagonal
  // elements 0, 5, 10 and 15.
  for (int i = 0; i < 16; i += 5) id[i] = 65536;
  // Moves the matrix away from identity first, so the fixed-point load has something to replace.
  translatef(5, 0, 0);
  loadx(id);
  GLMatrixValue identity;
  __glMakeIdentity(&identity);
  EXPECT_EQ(0, std::memcmp(identity.m, mv()->matrix.m, sizeof identity.m));
  // 0x8000 / 65536 is 0.5 and -0x10000 / 65536 is -1.0. On top of an identity they land unchanged
  // in elements 12 and 13.
  translatex(0x8000, -0x10000, 0);
  EXPECT_EQ(mv()->matrix.m[12], 0.5f);
  EXPECT_EQ(mv()->matrix.m[13], -1.0f);
  ASSERT_NE(palette, nullptr);
  // Unlike the matrix commands refused in the previous test, this one must raise no error inside
  // glBegin/glEnd.
  gc->beginEndState = kGLInsideBeginEnd;
  palette(3);
  gc->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(getError(), 0u);
}

}  // namespace
