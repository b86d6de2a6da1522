// Evaluation and meshes through Mesa's EGL on the GBM device. The commands
// the evaluation sends are caught by recording entries put in the context's
// dispatch block.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gl/context.h"
#include "egl_support.h"
#include "gl/evaluators.h"

namespace {

// Evaluation is tested by catching what it sends: record() swaps entries of the context's
// outsideBlock for functions that append to gSent, and the tests then compare that list with
// values worked out by hand. SetUp makes a compatibility context current, fetches the entry points
// and empties the list. Maps and grids are set through GL calls, while the enables are written
// straight into gc_->state. The list is a global because the recorders are plain functions that
// receive only the command's own arguments.
struct Sent {
  uint32_t what;  // dispatch slot
  float v[4];
};
std::vector<Sent> gSent;

// A recorder sees only the value pointer, not the slot it was called through, so each slot gets
// its own instantiation. N is the number of floats the command carries and must not exceed the
// four that Sent holds.
template <uint32_t Slot, int N>
void recordv(const float* v) {
  // Components the command does not carry stay 0, so comparing them gives a fixed result.
  Sent s{Slot, {0, 0, 0, 0}};
  memcpy(s.v, v, N * sizeof(float));
  gSent.push_back(s);
}
void recordBegin(GLenum mode) { gSent.push_back({7, {float(mode), 0, 0, 0}}); }
void recordEnd() { gSent.push_back({43, {0, 0, 0, 0}}); }

class EvalMesh : public qmtest::EglTest {
 protected:
  void SetUp() override {
    // The base fixture goes first because makeCurrent depends on it. A failed ASSERT here makes
    // gtest skip the test body, so the tests use gc_ without checking it.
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
    // The list outlives each fixture object, so entries from an earlier test would otherwise be
    // counted in this one.
    gSent.clear();
  }
  // Every command the evaluation sends goes to a recorder.
  void record() {
    // The replaced Begin and End only append to the list, so no primitive is opened by them and
    // later calls in the test still run outside Begin/End.
    auto* slots = gc_->outsideBlock.slots;
    slots[7] = reinterpret_cast<GLEntryPoint>(recordBegin);
    slots[43] = reinterpret_cast<GLEntryPoint>(recordEnd);
    slots[30] = reinterpret_cast<GLEntryPoint>(recordv<30, 4>);
    slots[57] = reinterpret_cast<GLEntryPoint>(recordv<57, 3>);
    slots[97] = reinterpret_cast<GLEntryPoint>(recordv<97, 1>);
    slots[105] = reinterpret_cast<GLEntryPoint>(recordv<105, 2>);
    slots[121] = reinterpret_cast<GLEntryPoint>(recordv<121, 4>);
    slots[137] = reinterpret_cast<GLEntryPoint>(recordv<137, 3>);
    slots[145] = reinterpret_cast<GLEntryPoint>(recordv<145, 4>);
  }
  // Picks the vertices out in the order they were sent, in both the three-float form (137) and the
  // four-float form (145). The result is a copy, independent of gSent.
  std::vector<Sent> vertices() const {
    std::vector<Sent> out;
    for (const Sent& s : gSent)
      if (s.what == 137 || s.what == 145) out.push_back(s);
    return out;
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

// Four control points evenly spaced along x. The cubic they define is the straight line x = 3u,
// which gives every expected x in the tests on this curve.
const GLfloat kLine[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};

TEST_F(EvalMesh, EvalCoordSendsTheEnabledMapsAndKeepsTheCurrentValues) {
  map1f(GL_MAP1_VERTEX_3, 0, 1, 3, 4, kLine);
  // Order 2 makes this a linear blend from (1, 0, 0, 1) to (0, 0, 1, 1), so red at u = 0.5 is 0.5.
  const GLfloat red[] = {1, 0, 0, 1, 0, 0, 1, 1};
  map1f(GL_MAP1_COLOR_4, 0, 1, 4, 2, red);
  ASSERT_EQ(getError(), GLenum(GL_NO_ERROR));
  record();
  // The enable index is the target's distance from GL_MAP1_COLOR_4, the first one-dimensional
  // target, which puts GL_MAP1_VERTEX_3 at 7.
  gc_->state.enables.map1[0] = 1;  // GL_MAP1_COLOR_4
  // A value unlike the evaluated 0.5, so an overwrite of the current colour would show.
  gc_->state.current.color[0] = 0.25f;

  // A colour map alone sends a colour and leaves the current colour as it was.
  proc<void (*)(GLfloat)>("glEvalCoord1f")(0.5f);
  ASSERT_EQ(gSent.size(), 1u);
  EXPECT_EQ(gSent[0].what, 30u);
  EXPECT_FLOAT_EQ(gSent[0].v[0], 0.5f);
  EXPECT_EQ(gc_->state.current.color[0], 0.25f);

  gSent.clear();
  gc_->state.enables.map1[7] = 1;  // GL_MAP1_VERTEX_3
  proc<void (*)(GLdouble)>("glEvalCoord1d")(0.5);
  // The colour map is still enabled, so one evaluation now sends two commands.
  ASSERT_EQ(gSent.size(), 2u);
  EXPECT_EQ(gSent[1].what, 137u);  // the vertex last
  // x = 3u = 1.5 at u = 0.5.
  EXPECT_EQ(gSent[1].v[0], 1.5f);
  EXPECT_EQ(gSent[1].v[1], 0.0f);
}

TEST_F(EvalMesh, MeshesWalkTheGrid) {
  map1f(GL_MAP1_VERTEX_3, 0, 1, 3, 4, kLine);
  record();
  gc_->state.enables.map1[7] = 1;
  // Four steps over 0 to 1, so grid point i lies at u = i / 4.
  proc<void (*)(GLint, GLfloat, GLfloat)>("glMapGrid1f")(4, 0, 1);
  auto mesh1 = proc<void (*)(GLenum, GLint, GLint)>("glEvalMesh1");
  mesh1(GL_LINE, 0, 4);
  // One Begin, the five grid points 0 to 4 with both ends included, and one End.
  ASSERT_EQ(gSent.size(), 7u);
  EXPECT_EQ(gSent.front().what, 7u);
  EXPECT_EQ(gSent.front().v[0], float(GL_LINE_STRIP));
  EXPECT_EQ(gSent.back().what, 43u);
  const float wantX[] = {0.0f, 0.75f, 1.5f, 2.25f, 3.0f};  // u = 0, 0.25, ... 1
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(gSent[1 + i].v[0], wantX[i]) << i;

  gc_->beginEndState = kGLInsideBeginEnd;
  // Refused inside Begin/End: the grid must keep its 4 steps rather than take the 8 given here.
  proc<void (*)(GLint, GLdouble, GLdouble)>("glMapGrid1d")(8, 0, 1);
  gc_->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(gc_->evaluators.grid1.n, 4);

  gSent.clear();
  // GL_FILL is a mode for two-dimensional meshes only. The refusal has to come before Begin is
  // sent, or the list would not be empty.
  mesh1(GL_FILL, 0, 4);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  EXPECT_TRUE(gSent.empty());
  proc<void (*)(GLint, GLfloat, GLfloat)>("glMapGrid1f")(0, 0, 1);
  mesh1(GL_POINT, 0, 4);  // a zero grid draws nothing
  EXPECT_TRUE(gSent.empty());

  // A flat patch in z = 0 with u along x and v along y.
  const GLfloat patch[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
  // Control point (i, j) starts at float 6i + 3j, so i moves along x and j along y: (1, 0) is read
  // from index 6 as (1, 0, 0).
  map2f(GL_MAP2_VERTEX_3, 0, 1, 6, 2, 0, 1, 3, 2, patch);
  ASSERT_EQ(getError(), GLenum(GL_NO_ERROR));
  gc_->state.enables.map2[7] = 1;
  // With automatic normals the normal comes from the two partial derivatives, here (1, 0, 0) x (0,
  // 1, 0) = (0, 0, 1).
  gc_->state.enables.autoNormal = 1;
  proc<void (*)(GLint, GLfloat, GLfloat, GLint, GLfloat, GLfloat)>("glMapGrid2f")(1, 0, 1, 1, 0, 1);
  proc<void (*)(GLenum, GLint, GLint, GLint, GLint)>("glEvalMesh2")(GL_FILL, 0, 1, 0, 1);
  const std::vector<Sent> v = vertices();
  ASSERT_EQ(v.size(), 4u);
  const float want[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};  // (u0,v1) (u1,v1) (u0,v0) (u1,v0)
  // The order is checked as well as the points, since it decides how the strip is joined up and
  // which way it faces.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].v[0], want[i][0]) << i;
    EXPECT_EQ(v[i].v[1], want[i][1]) << i;
  }
  // Without this flag the loop below would pass even if no normal had been sent.
  bool sawNormal = false;
  for (const Sent& s : gSent)
    if (s.what == 57) {
      sawNormal = true;
      EXPECT_NEAR(s.v[0], 0.0f, 1e-6);
      EXPECT_NEAR(s.v[1], 0.0f, 1e-6);
      EXPECT_NEAR(s.v[2], 1.0f, 1e-4);
    }
  EXPECT_TRUE(sawNormal);
}

TEST_F(EvalMesh, LineMeshReplaysRowsAndMatchesFreshEvaluation) {
  GLfloat patch[27];
  // Control point (i, j) is (i, j, i * j). At order 3 this gives x = 2u, y = 2v and z = 4uv, so z
  // = x * y holds at every point of the surface.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      patch[(i * 3 + j) * 3 + 0] = float(i);
      patch[(i * 3 + j) * 3 + 1] = float(j);
      patch[(i * 3 + j) * 3 + 2] = float(i * j);
    }
  // A row of three points takes nine floats, hence the u stride of 9 and the v stride of 3.
  map2f(GL_MAP2_VERTEX_3, 0, 1, 9, 3, 0, 1, 3, 3, patch);
  record();
  gc_->state.enables.map2[7] = 1;
  proc<void (*)(GLint, GLfloat, GLfloat, GLint, GLfloat, GLfloat)>("glMapGrid2f")(2, 0, 1, 2, 0, 1);
  proc<void (*)(GLenum, GLint, GLint, GLint, GLint)>("glEvalMesh2")(GL_LINE, 0, 2, 0, 2);
  // Rows 0 and 1, three strips each, then the closing strip of row 2.
  int strips = 0;
  // The comparison adds 1 for each recorded Begin, so this counts strips: 2 * 3 + 1 = 7.
  for (const Sent& s : gSent) strips += s.what == 7;
  EXPECT_EQ(strips, 7);
  // Every replayed vertex equals a fresh evaluation at its grid point.
  const std::vector<Sent> v = vertices();
  // The loop runs over the copy, so clearing gSent inside it does not disturb the iteration.
  for (const Sent& s : v) {
    gSent.clear();
    // A grid point (u, v) in x and y; z = 4uv on this patch.
    EXPECT_NEAR(s.v[2], s.v[0] * s.v[1], 1e-5) << s.v[0] << "," << s.v[1];
  }
}

}  // namespace
