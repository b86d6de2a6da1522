// Feedback records and selection hits of points, lines and triangles, and
// the pixel-operation tokens, on vertex records the tests build.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "gl/feedback.h"
#include "softrender/sw_feedback.h"
#include "softrender/sw_pixels.h"
#include "sw_fixture.h"

namespace {

using swtest::SwFixture;

struct Feedback {
  // The context keeps raw pointers into buffer, so the vector must not be resized or the object
  // moved after this.
  explicit Feedback(uint32_t type) {
    EXPECT_TRUE(f.attach());
    GLContext* gc = f.gc();
    buffer.assign(64, -1.0f);
    gc->feedback.feedbackBuffer = buffer.data();
    gc->feedback.feedbackWritePtr = buffer.data();
    gc->feedback.feedbackSize = int32_t(buffer.size());
    gc->feedback.feedbackType = type;
    gc->renderMode = GL_FEEDBACK;
  }
  // The length comes from how far the write pointer has moved, so an empty result means that no
  // record was written.
  std::vector<float> written() {
    const float* begin = buffer.data();
    const float* end = f.gc()->feedback.feedbackWritePtr;
    return std::vector<float>(begin, end);
  }
  SwFixture f;
  std::vector<float> buffer;
};

// Derives each attribute from the seed so that a float in the buffer shows its source: seed 1
// gives front colours from 1, back colours from -1 and texture coordinates from 10. w is 2 so that
// it stands out in the 4D record.
SwVertex vertex(float x, float y, float z, float seed) {
  SwVertex v{};
  v.x = x, v.y = y, v.z = z, v.w = 2.0f;
  for (int k = 0; k < 4; ++k) {
    v.frontColor[k] = seed + 0.1f * float(k);
    v.backColor[k] = -seed - 0.1f * float(k);
    v.texCoords[0][k] = 10.0f * seed + float(k);
  }
  v.color = v.frontColor;
  v.edgeFlag = 1;
  return v;
}

TEST(SwFeedback, APointByEveryFeedbackType) {
  struct Case {
    uint32_t type;
    std::vector<float> expected;
  } cases[] = {
      {GL_2D, {float(GL_POINT_TOKEN), 3, 8 - 5.0f}},
      {GL_3D, {float(GL_POINT_TOKEN), 3, 3, 0.5f}},
      {GL_3D_COLOR, {float(GL_POINT_TOKEN), 3, 3, 0.5f, 1, 1.1f, 1.2f, 1.3f}},
      {GL_3D_COLOR_TEXTURE,
       {float(GL_POINT_TOKEN), 3, 3, 0.5f, 1, 1.1f, 1.2f, 1.3f, 10, 11, 12, 13}},
      {GL_4D_COLOR_TEXTURE,
       {float(GL_POINT_TOKEN), 3, 3, 0.5f, 2, 1, 1.1f, 1.2f, 1.3f, 10, 11, 12, 13}},
  };
  for (const Case& c : cases) {
    // A new fixture per type starts each case with an empty buffer and the write pointer at its
    // beginning.
    Feedback fb(c.type);
    SwVertex v = vertex(3, c.type == GL_2D ? 5.0f : 5.0f, 0.5f, 1.0f);
    __glSwFeedbackPoint(fb.f.gc(), &v);
    std::vector<float> expected = c.expected;
    // The drawable is y-inverted: y' is its height minus y.
    expected[2] = 8.0f - 5.0f;
    EXPECT_EQ(fb.written(), expected) << c.type;
  }
}

TEST(SwFeedback, LinesResetOnceAndFlatLinesTakeTheSecondColour) {
  Feedback fb(GL_3D_COLOR);
  GLContext* gc = fb.f.gc();
  gc->state.lighting.shadeModel = GL_FLAT;
  // Zero makes the next line report the reset token. Drawing that line must change the state,
  // since the second one reports the plain token.
  fb.f.rs()->lineReset = 0;
  SwVertex a = vertex(1, 1, 0, 1), b = vertex(2, 2, 0, 2), c = vertex(3, 3, 0, 3);
  __glSwFeedbackLine(gc, &a, &b);
  __glSwFeedbackLine(gc, &b, &c);
  const std::vector<float> w = fb.written();
  // A record is the token plus two vertices of seven floats (x, y, z and four colours), 15 in all.
  // The second token is therefore at 15, and the red values of the first line are at 4 and 11.
  ASSERT_EQ(w.size(), 2u * (1 + 2 * 7));
  EXPECT_EQ(w[0], float(GL_LINE_RESET_TOKEN));
  EXPECT_EQ(w[15], float(GL_LINE_TOKEN));
  EXPECT_EQ(w[4], 2.0f);   // the first vertex reports the second's red
  EXPECT_EQ(w[11], 2.0f);  // and the second its own
  EXPECT_EQ(a.color, a.frontColor);  // the pointer comes back
}

// Modes 2, 1 and 0 select fill, lines and points. In GL_2D a filled triangle takes 2 + 3 * 2 = 8
// floats, an edge 5 and a point 3. Lines and points are reported only where the edge flag is set,
// so two set flags give 10 or 6 floats.
TEST(SwFeedback, TrianglesByFaceAndPolygonMode) {
  struct Case {
    const char* name;
    uint8_t mode;
    uint8_t culled;
    uint8_t edges[3];
    size_t floats;
    float firstToken;
  } cases[] = {
      {"fill", 2, 2, {1, 1, 1}, 2 + 3 * 2, float(GL_POLYGON_TOKEN)},
      {"culled", 2, 0, {1, 1, 1}, 0, 0},
      {"lines", 1, 2, {1, 0, 1}, 2 * 5, float(GL_LINE_RESET_TOKEN)},
      {"lines without edges", 1, 2, {0, 0, 0}, 0, 0},
      {"points", 0, 2, {0, 1, 1}, 2 * 3, float(GL_POINT_TOKEN)},
  };
  for (const Case& c : cases) {
    Feedback fb(GL_2D);
    SwRasterStateRecord* rs = fb.f.rs();
    rs->faceForArea[0] = 1;  // negative area: back
    rs->faceForArea[1] = 0;
    rs->polygonMode[0] = c.mode;
    // The value 2 matches neither face number, so nothing is culled; 0 drops this triangle because
    // it is front-facing.
    rs->culledFace = c.culled;
    rs->lineReset = 0;
    SwVertex v0 = vertex(0, 0, 0, 1), v1 = vertex(4, 0, 0, 2), v2 = vertex(0, 4, 0, 3);
    v0.edgeFlag = c.edges[0], v1.edgeFlag = c.edges[1], v2.edgeFlag = c.edges[2];
    __glSwFeedbackTriangle(fb.f.gc(), &v0, &v1, &v2);  // positive area: front
    const std::vector<float> w = fb.written();
    ASSERT_EQ(w.size(), c.floats) << c.name;
    if (!w.empty()) {
      EXPECT_EQ(w[0], c.firstToken) << c.name;
    }
    if (c.mode == 2 && c.floats) {
      // The float after a polygon token is the vertex count.
      EXPECT_EQ(w[1], 3.0f);
    }
  }
}

TEST(SwFeedback, TwoSidedTrianglesReportTheFaceColour) {
  Feedback fb(GL_3D_COLOR);
  SwRasterStateRecord* rs = fb.f.rs();
  rs->enables |= kSwEnableTwoSide;
  rs->faceForArea[0] = 1;
  rs->faceForArea[1] = 0;
  rs->polygonMode[1] = 2;
  rs->culledFace = 2;
  // The second and third corners are swapped compared with the test above, which makes the area
  // negative and selects face 1.
  SwVertex v0 = vertex(0, 0, 0, 1), v1 = vertex(0, 4, 0, 2), v2 = vertex(4, 0, 0, 3);
  __glSwFeedbackTriangle(fb.f.gc(), &v0, &v1, &v2);  // negative area: back
  const std::vector<float> w = fb.written();
  ASSERT_EQ(w.size(), 2u + 3 * 7);
  // Token, count and x, y, z come first, so index 5 is the red of v0. It is -1, the back colour,
  // and the check after it shows that the vertex's colour pointer is set back to the front colour.
  EXPECT_EQ(w[2 + 3], -1.0f);
  EXPECT_EQ(v0.color, v0.frontColor);
}

TEST(SwFeedback, PixelOperationsWriteTheirTokenAndTheRasterPosition) {
  Feedback fb(GL_3D);
  GLContext* gc = fb.f.gc();
  GLRasterState& r = gc->state.raster;
  // The raster y of 6 is reported as 8 - 6 = 2 because the drawable is y-inverted.
  r.position[0] = 2, r.position[1] = 6, r.position[2] = 0.25f;
  const std::vector<uint8_t> before = fb.f.back().bytes;
  __glSwDrawPixels(gc, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, "abcd");
  __glSwCopyPixels(gc, 0, 0, 1, 1, GL_COLOR);
  const SwVertex v = [&] {
    SwVertex x;
    __glSwRasterVertex(gc, &x);
    return x;
  }();
  __glSwFeedbackBitmap(gc, &v);
  const std::vector<float> expected = {float(GL_DRAW_PIXEL_TOKEN), 2, 2, 0.25f,
                                       float(GL_COPY_PIXEL_TOKEN), 2, 2, 0.25f,
                                       float(GL_BITMAP_TOKEN),     2, 2, 0.25f};
  EXPECT_EQ(fb.written(), expected);
  // In feedback mode the pixel calls must leave the drawable alone: the back buffer was not mapped
  // and its bytes are unchanged.
  EXPECT_EQ(fb.f.back().maps, 0);
  EXPECT_EQ(fb.f.back().bytes, before);
  // Selection mode writes nothing.
  gc->renderMode = GL_SELECT;
  __glSwDrawPixels(gc, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, "abcd");
  EXPECT_EQ(fb.written().size(), expected.size());
}

TEST(SwSelect, TrianglesAreCulledByFaceAndInversion) {
  // This triangle counts as back-facing under GL_CCW and front-facing under GL_CW, so changing
  // frontFace reverses which single-face cull mode drops it.
  struct Case {
    bool cull;
    uint32_t mode, frontFace;
    bool hit;
  } cases[] = {{false, GL_BACK, GL_CCW, true},         {true, GL_FRONT_AND_BACK, GL_CCW, false},
               {true, GL_BACK, GL_CCW, false},          {true, GL_FRONT, GL_CCW, true},
               {true, GL_BACK, GL_CW, true},            {true, GL_FRONT, GL_CW, false}};
  for (const Case& c : cases) {
    SwFixture f;
    ASSERT_TRUE(f.attach());
    GLContext* gc = f.gc();
    gc->state.enables.cullFace = c.cull;
    gc->state.polygon.cullFaceMode = c.mode;
    gc->state.polygon.frontFace = c.frontFace;
    gc->selection.selectHitPending = 0;
    // Minimum 1 and maximum 0 form an empty range, so the first hit replaces both. The three
    // vertices then give 0.2 to 0.7.
    gc->selection.selectMinDepth = 1.0f;
    gc->selection.selectMaxDepth = 0.0f;
    // Positive area on the y-inverted drawable: counter-clockwise on the
    // screen becomes clockwise in the buffer's rows.
    SwVertex v0 = vertex(0, 0, 0.2f, 1), v1 = vertex(4, 0, 0.5f, 2), v2 = vertex(0, 4, 0.7f, 3);
    __glSwSelectTriangle(gc, &v0, &v1, &v2);
    EXPECT_EQ(gc->selection.selectHitPending != 0, c.hit) << c.mode << " " << c.frontFace;
    if (c.hit) {
      EXPECT_FLOAT_EQ(gc->selection.selectMinDepth, 0.2f);
      EXPECT_FLOAT_EQ(gc->selection.selectMaxDepth, 0.7f);
    }
  }
}

}  // namespace
