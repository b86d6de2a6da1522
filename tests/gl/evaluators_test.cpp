// Evaluator maps and their queries through Mesa's EGL on the GBM device.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gl/context.h"
#include "egl_support.h"
#include "gl/evaluators.h"

namespace {

// Maps are defined with the glMap calls and read back with glGetMap as floats, integers and
// doubles, so storage, packing and conversion are seen as an application sees them. SetUp makes a
// compatibility context current and fetches the entry points the tests share. The context is
// touched directly only for what those calls do not give: the default grid, the order limit and
// the Begin/End state. Refused calls are checked by reading an earlier, valid map again.
class Evaluators : public qmtest::EglTest {
 protected:
  void SetUp() override {
    qmtest::EglTest::SetUp();
    gc_ = makeCurrent(qmtest::EglApi::Compat);
    ASSERT_NE(gc_, nullptr);
    getError = proc<GLenum (*)()>("glGetError");
    map1f = proc<decltype(map1f)>("glMap1f");
    map2f = proc<decltype(map2f)>("glMap2f");
    map1d = proc<decltype(map1d)>("glMap1d");
    getMapfv = proc<decltype(getMapfv)>("glGetMapfv");
    getMapiv = proc<decltype(getMapiv)>("glGetMapiv");
    getMapdv = proc<decltype(getMapdv)>("glGetMapdv");
  }
  GLContext* gc_ = nullptr;
  GLenum (*getError)() = nullptr;
  void (*map1f)(GLenum, GLfloat, GLfloat, GLint, GLint, const GLfloat*) = nullptr;
  void (*map2f)(GLenum, GLfloat, GLfloat, GLint, GLint, GLfloat, GLfloat, GLint, GLint,
                const GLfloat*) = nullptr;
  void (*map1d)(GLenum, GLdouble, GLdouble, GLint, GLint, const GLdouble*) = nullptr;
  void (*getMapfv)(GLenum, GLenum, GLfloat*) = nullptr;
  void (*getMapiv)(GLenum, GLenum, GLint*) = nullptr;
  void (*getMapdv)(GLenum, GLenum, GLdouble*) = nullptr;
};

// Four points of three floats, tightly packed: order 4 with stride 3.
const GLfloat kLine[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};

TEST_F(Evaluators, NewContextHasDefaultMapsAndGrids) {
  GLfloat domain[4] = {};
  getMapfv(GL_MAP2_COLOR_4, GL_DOMAIN, domain);
  // A two-dimensional domain comes back as u1, u2, v1, v2.
  EXPECT_EQ(std::vector<GLfloat>(domain, domain + 4), (std::vector<GLfloat>{0, 1, 0, 1}));
  GLint order[2] = {};
  getMapiv(GL_MAP2_NORMAL, GL_ORDER, order);
  // Order 1 in both directions means a single control point, so a default map is constant and its
  // one point is the value it yields.
  EXPECT_EQ(order[0], 1);
  EXPECT_EQ(order[1], 1);
  GLfloat coeff[4] = {};
  getMapfv(GL_MAP1_VERTEX_4, GL_COEFF, coeff);
  EXPECT_EQ(std::vector<GLfloat>(coeff, coeff + 4), (std::vector<GLfloat>{0, 0, 0, 1}));
  // A normal has three components. coeff[2] held 0 from the query before, so the 1 can only come
  // from this one.
  getMapfv(GL_MAP1_NORMAL, GL_COEFF, coeff);
  EXPECT_EQ(coeff[2], 1.0f);
  EXPECT_EQ(gc_->evaluators.grid2.nv, 1);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

TEST_F(Evaluators, MapsAreStoredAndQueriedInEveryType) {
  map1f(GL_MAP1_VERTEX_3, 0, 1, 3, 4, kLine);
  ASSERT_EQ(getError(), GLenum(GL_NO_ERROR));
  GLint order = 0;
  getMapiv(GL_MAP1_VERTEX_3, GL_ORDER, &order);
  EXPECT_EQ(order, 4);
  GLdouble coeff[12] = {};
  getMapdv(GL_MAP1_VERTEX_3, GL_COEFF, coeff);
  // Index 9 is the x of the fourth point, 3 * 3 floats in.
  EXPECT_EQ(coeff[9], 3.0);

  // A strided source is packed; doubles are converted value by value.
  const GLdouble strided[] = {1, 2, 9, 3, 4, 9};
  // Two components are used out of every three doubles, so the 9s must be skipped. The domain ends
  // lie on halves to show how the integer query rounds.
  map1d(GL_MAP1_TEXTURE_COORD_2, -0.5, 2.5, 3, 2, strided);
  GLfloat packed[4] = {};
  getMapfv(GL_MAP1_TEXTURE_COORD_2, GL_COEFF, packed);
  EXPECT_EQ(std::vector<GLfloat>(packed, packed + 4), (std::vector<GLfloat>{1, 2, 3, 4}));
  GLint domain[2] = {};
  getMapiv(GL_MAP1_TEXTURE_COORD_2, GL_DOMAIN, domain);
  EXPECT_EQ(domain[0], -1);  // -0.5 rounds away from zero
  // 2.5 also goes away from zero; rounding halves to even would give 2.
  EXPECT_EQ(domain[1], 3);

  // uorder 2, vorder 3 with ustride 9 and vstride 3: the block as given.
  GLfloat grid[18];
  for (int i = 0; i < 18; ++i) grid[i] = float(i);
  // Point (i, j) starts at 9i + 3j, which is already the packed order, so the block can be
  // compared byte for byte.
  map2f(GL_MAP2_VERTEX_3, 0, 1, 9, 2, 0, 1, 3, 3, grid);
  GLfloat back[18] = {};
  getMapfv(GL_MAP2_VERTEX_3, GL_COEFF, back);
  EXPECT_EQ(0, memcmp(back, grid, sizeof grid));
  // A v stride of 6 reads every other point of a row.
  GLfloat wide[36];
  for (int i = 0; i < 36; ++i) wide[i] = float(i);
  // Point (i, j) starts at 18i + 6j in the source and at 9i + 3j once packed. So back[3], point
  // (0, 1), comes from wide[6], and back[9], point (1, 0), from wide[18].
  map2f(GL_MAP2_VERTEX_3, 0, 1, 18, 2, 0, 1, 6, 3, wide);
  getMapfv(GL_MAP2_VERTEX_3, GL_COEFF, back);
  EXPECT_EQ(back[3], 6.0f);
  EXPECT_EQ(back[9], 18.0f);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

TEST_F(Evaluators, RefusedMapsChangeNothing) {
  // A valid map to start from; every refused call below must leave its order and points as they
  // are.
  map1f(GL_MAP1_VERTEX_3, 0, 1, 3, 4, kLine);
  ASSERT_EQ(getError(), GLenum(GL_NO_ERROR));
  // Enough for two points of three floats. The case above the maximum order asks for far more, so
  // it must be refused before the points are read.
  const GLfloat other[] = {9, 9, 9, 9, 9, 9};
  struct Case {
    const char* name;
    GLenum target;
    float u1, u2;
    GLint stride, order;
    GLenum error;
  };
  // Each row has one fault and is otherwise a valid call, so the error can be traced to that
  // fault.
  const Case cases[] = {
      {"empty domain", GL_MAP1_VERTEX_3, 0.5f, 0.5f, 3, 2, GL_INVALID_VALUE},
      {"stride below k", GL_MAP1_VERTEX_3, 0, 1, 2, 2, GL_INVALID_VALUE},
      {"order 0", GL_MAP1_VERTEX_3, 0, 1, 3, 0, GL_INVALID_VALUE},
      {"order above the maximum", GL_MAP1_VERTEX_3, 0, 1, 3, gc_->limits.maxEvalOrder + 1,
       GL_INVALID_VALUE},
      {"two-dimensional target", GL_MAP2_VERTEX_3, 0, 1, 3, 2, GL_INVALID_ENUM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map1f(c.target, c.u1, c.u2, c.stride, c.order, other);
    EXPECT_EQ(getError(), c.error);
    GLint order = 0;
    // The valid map is read again after each refusal, because order and points could be damaged
    // separately.
    getMapiv(GL_MAP1_VERTEX_3, GL_ORDER, &order);
    EXPECT_EQ(order, 4);
    GLfloat coeff[12] = {};
    getMapfv(GL_MAP1_VERTEX_3, GL_COEFF, coeff);
    EXPECT_EQ(0, memcmp(coeff, kLine, sizeof kLine));
  }
  map2f(GL_MAP2_VERTEX_3, 0, 1, 3, 2, 0, 1, 2, 2, other);  // vstride below k
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));

  GLfloat v[4];
  getMapfv(0x0DA0, GL_ORDER, v);  // between the two ranges
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  // The target is valid here, but the query is none of GL_COEFF, GL_ORDER and GL_DOMAIN.
  getMapfv(GL_MAP1_VERTEX_3, GL_MAP1_VERTEX_3, v);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));

  // Inside Begin/End (glGetError itself is refused there, so the state is
  // left before each error is read).
  gc_->beginEndState = kGLInsideBeginEnd;
  // Order 2 with stride 3 would be accepted outside Begin/End, so only the state can cause the
  // refusal.
  map1f(GL_MAP1_VERTEX_3, 0, 1, 3, 2, other);
  gc_->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  gc_->beginEndState = kGLInsideBeginEnd;
  getMapfv(GL_MAP1_VERTEX_3, GL_ORDER, v);
  gc_->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
}

}  // namespace
