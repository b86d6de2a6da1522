#define GL_GLEXT_PROTOTYPES 1
// List geometry: glBegin/glEnd runs turned into geometry nodes at glEndList
// (layouts, trimming, splitting, merging, runs that stay as recorded), the
// index patterns of every run mode, the compiled body's counters, and the
// current values a list's geometry leaves.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../support/egl_support.h"
#include "gl/context.h"
#include "gl/lists.h"

namespace {

#define G(name) proc<decltype(&name)>(#name)

class ListGeometryTest : public qmtest::EglTest {
 protected:
  void SetUp() override {
    EglTest::SetUp();
    if (HasFatalFailure()) return;
    gc = makeCurrent(qmtest::EglApi::Compat);
    ASSERT_NE(gc, nullptr);
    G(glGetError)();
  }

  // The record of a list and the geometry header of its first entry, in
  // lists whose geometry comes first (the module's execute functions are
  // not this program's, so entries are told apart by the record's counts).
  DisplayListRecord* record(GLuint name) { return __glLookupList(gc, name); }
  bool firstGeometry(GLuint name, ListGeometryRecord* h, const uint8_t** at = nullptr) {
    DisplayListRecord* r = record(name);
    if (!r || !r->body || r->geometryCount == 0) return false;
    *h = __glLoadListGeometry(r->body + 8);
    if (at) *at = r->body + 8;
    return true;
  }
  void currentColor(float* c) { G(glGetFloatv)(GL_CURRENT_COLOR, c); }

  GLContext* gc = nullptr;
};

TEST_F(ListGeometryTest, RunsBecomeGeometryWithTheirLayoutAndTrimming) {
  // Four triangle vertices keep three; the colour given once lands in each.
  G(glNewList)(1, GL_COMPILE);
  G(glBegin)(GL_TRIANGLES);
  G(glColor3f)(1, 0, 0);
  G(glVertex3f)(0, 0, 0);
  G(glVertex3f)(1, 0, 0);
  G(glVertex3f)(0, 1, 0);
  G(glVertex3f)(5, 5, 5);
  G(glEnd)();
  G(glEndList)();
  ListGeometryRecord h;
  const uint8_t* at = nullptr;
  ASSERT_TRUE(firstGeometry(1, &h, &at));
  EXPECT_EQ(h.mode, uint32_t(GL_TRIANGLES));
  EXPECT_EQ(h.vertexCount, 3u);
  EXPECT_EQ(h.stride, 6u);
  EXPECT_EQ(h.slotFlags, 0x9u);
  EXPECT_EQ(h.layoutSignature, 3u * 64 + 1);
  EXPECT_EQ(h.layoutMask, (1u << 3) | (1u << 1));
  EXPECT_EQ(h.offset[3], 0u);
  EXPECT_EQ(h.offset[0], 3u);
  EXPECT_EQ(h.attribCount, 2u);
  EXPECT_EQ(h.bounds[0], 0.0f);
  EXPECT_EQ(h.bounds[1], 1.0f);
  EXPECT_EQ(h.bounds[3], 1.0f);
  EXPECT_EQ(h.indices, nullptr);  // independent triangles need no index list
  const float* v = reinterpret_cast<const float*>(at + 384);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(v[6 * i], 1.0f) << i;
    EXPECT_EQ(v[6 * i + 1], 0.0f) << i;
  }
  EXPECT_EQ(v[6 * 1 + 3], 1.0f);
  DisplayListRecord* r = record(1);
  EXPECT_EQ(r->geometryCount, 1);
  EXPECT_EQ(r->vertexCount, 3);
  EXPECT_EQ(r->singleGeometry, 1);
  EXPECT_EQ(r->ownBounds[1], 1.0f);
  EXPECT_EQ(__glListHookCount(r), 1u);

  // Too few vertices: nothing is drawn, but the colour given stays current.
  G(glColor3f)(0, 0, 0);
  G(glNewList)(2, GL_COMPILE);
  G(glBegin)(GL_LINES);
  G(glColor3f)(0, 0, 1);
  G(glVertex2f)(0, 0);
  G(glEnd)();
  G(glEndList)();
  EXPECT_FALSE(firstGeometry(2, &h));
  EXPECT_EQ(record(2)->geometryCount, 0);
  G(glCallList)(2);
  float c[4];
  currentColor(c);
  EXPECT_EQ(c[2], 1.0f);
  EXPECT_EQ(G(glGetError)(), GLenum(GL_NO_ERROR));

  // A colour after the last kept vertex is current after the list runs.
  G(glNewList)(3, GL_COMPILE);
  G(glBegin)(GL_TRIANGLES);
  G(glColor3f)(1, 0, 0);
  G(glVertex2f)(0, 0);
  G(glVertex2f)(1, 0);
  G(glVertex2f)(0, 1);
  G(glColor3f)(0, 1, 0);
  G(glVertex2f)(1, 1);
  G(glEnd)();
  G(glEndList)();
  ASSERT_TRUE(firstGeometry(3, &h));
  EXPECT_EQ(h.vertexCount, 3u);
  EXPECT_EQ(h.bounds[4], 0.0f);
  EXPECT_EQ(h.bounds[5], 0.0f);
  G(glCallList)(3);
  currentColor(c);
  EXPECT_EQ(c[0], 0.0f);
  EXPECT_EQ(c[1], 1.0f);
}

TEST_F(ListGeometryTest, RunsThatStayAsRecorded) {
  struct Case {
    const char* what;
    void (*body)(ListGeometryTest*);
    GLenum errorAtRun;
  };
  const Case cases[] = {
      {"a normal the first vertex did not have",
       [](ListGeometryTest* t) {
         t->G(glBegin)(GL_TRIANGLES);
         t->G(glVertex3f)(0, 0, 0);
         t->G(glNormal3f)(0, 0, 1);
         t->G(glVertex3f)(1, 0, 0);
         t->G(glVertex3f)(0, 1, 0);
         t->G(glEnd)();
       },
       GL_NO_ERROR},
      {"a material between the vertices",
       [](ListGeometryTest* t) {
         t->G(glBegin)(GL_TRIANGLES);
         t->G(glVertex3f)(0, 0, 0);
         const float m[4] = {1, 1, 1, 1};
         t->G(glMaterialfv)(GL_FRONT, GL_AMBIENT, m);
         t->G(glVertex3f)(1, 0, 0);
         t->G(glVertex3f)(0, 1, 0);
         t->G(glEnd)();
       },
       GL_NO_ERROR},
      {"a mode above the table",
       [](ListGeometryTest* t) {
         t->G(glBegin)(14);
         t->G(glVertex3f)(0, 0, 0);
         t->G(glEnd)();
       },
       GL_INVALID_ENUM},
      {"a texture unit outside the eight",
       [](ListGeometryTest* t) {
         t->G(glBegin)(GL_POINTS);
         t->G(glMultiTexCoord2f)(GL_TEXTURE0 + 8, 0, 0);
         t->G(glVertex3f)(0, 0, 0);
         t->G(glEnd)();
       },
       GL_INVALID_ENUM},
      {"a generic index above 15",
       [](ListGeometryTest* t) {
         t->G(glBegin)(GL_POINTS);
         t->G(glVertexAttrib4f)(16, 0, 0, 0, 1);
         t->G(glVertex3f)(0, 0, 0);
         t->G(glEnd)();
       },
       GL_INVALID_VALUE},
  };
  for (const Case& k : cases) {
    G(glNewList)(1, GL_COMPILE);
    k.body(this);
    G(glEndList)();
    EXPECT_EQ(record(1)->geometryCount, 0) << k.what;
    G(glGetError)();
    G(glCallList)(1);
    EXPECT_EQ(G(glGetError)(), k.errorAtRun) << k.what;
  }
}

TEST_F(ListGeometryTest, AdjacentRunsMergeAndLongRunsSplit) {
  // Two triangle runs of one layout: one geometry of two runs.
  G(glNewList)(1, GL_COMPILE);
  for (int run = 0; run < 2; ++run) {
    G(glBegin)(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i) {
      G(glColor3f)(float(run), 0, 1);
      G(glVertex3f)(float(i), float(run), 0);
    }
    G(glEnd)();
  }
  G(glEndList)();
  ListGeometryRecord h;
  ASSERT_TRUE(firstGeometry(1, &h));
  // Independent triangles are drawn as one primitive: the finaliser leaves
  // one run of all six vertices.
  EXPECT_EQ(h.runCount, 1u);
  EXPECT_EQ(h.vertexCount, 6u);
  EXPECT_EQ(h.bounds[3], 1.0f);
  EXPECT_EQ(record(1)->geometryCount, 1);

  // A line list and a line strip: one line strip drawn through line pairs.
  G(glNewList)(2, GL_COMPILE);
  G(glBegin)(GL_LINES);
  G(glVertex2f)(0, 0);
  G(glVertex2f)(1, 0);
  G(glEnd)();
  G(glBegin)(GL_LINE_STRIP);
  G(glVertex2f)(0, 1);
  G(glVertex2f)(1, 1);
  G(glVertex2f)(2, 1);
  G(glEnd)();
  G(glEndList)();
  ASSERT_TRUE(firstGeometry(2, &h));
  EXPECT_EQ(h.mode, uint32_t(GL_LINE_STRIP));
  ASSERT_NE(h.indices, nullptr);
  ASSERT_EQ(h.indexCount, 6);
  const uint16_t want[6] = {0, 1, 2, 3, 3, 4};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(h.indices[i], want[i]) << i;

  // 70,000 triangle vertices: 65,529, then 4,471 cut to 4,470.
  G(glNewList)(3, GL_COMPILE);
  G(glBegin)(GL_TRIANGLES);
  for (int i = 0; i < 70000; ++i) G(glVertex2f)(float(i % 7), float(i % 5));
  G(glEnd)();
  G(glEndList)();
  const uint8_t* at = nullptr;
  ASSERT_TRUE(firstGeometry(3, &h, &at));
  EXPECT_EQ(h.vertexCount, 65529u);
  const uint8_t* next = at + 384 + size_t(h.vertexCount) * h.stride * 4;
  EXPECT_EQ(__glLoadListGeometry(next + 8).vertexCount, 4470u);
  EXPECT_EQ(record(3)->geometryCount, 2);
  EXPECT_EQ(record(3)->singleGeometry, 0);

  // A strip longer than 16-bit indices reach has no index list: it is drawn
  // in its own mode.
  G(glNewList)(4, GL_COMPILE);
  G(glBegin)(GL_TRIANGLE_STRIP);
  for (int i = 0; i < 70000; ++i) G(glVertex2f)(float(i), float(i % 2));
  G(glEnd)();
  G(glEndList)();
  ASSERT_TRUE(firstGeometry(4, &h));
  EXPECT_EQ(h.vertexCount, 70000u);
  EXPECT_EQ(h.indices, nullptr);
  G(glCallList)(4);
  EXPECT_EQ(gc->draw.drawMode, uint32_t(GL_TRIANGLE_STRIP));
  EXPECT_EQ(G(glGetError)(), GLenum(GL_NO_ERROR));
}

TEST_F(ListGeometryTest, IndexPatternOfEveryRunMode) {
  struct Case {
    GLenum mode;
    uint32_t count;
    std::vector<uint16_t> want;  // for first vertex 10
  };
  const Case cases[] = {
      {GL_POINTS, 3, {}},
      {GL_LINES, 4, {10, 11, 12, 13}},
      {GL_LINE_LOOP, 3, {10, 11, 11, 12, 12, 10}},
      {GL_LINE_STRIP, 3, {10, 11, 11, 12}},
      {GL_TRIANGLES, 6, {10, 11, 12, 13, 14, 15}},
      {GL_TRIANGLE_STRIP, 5, {10, 11, 12, 12, 11, 13, 12, 13, 14}},
      {GL_TRIANGLE_FAN, 4, {10, 11, 12, 10, 12, 13}},
      {GL_QUADS, 4, {10, 11, 13, 11, 12, 13}},
      {GL_QUAD_STRIP, 6, {10, 11, 13, 12, 10, 13, 12, 13, 15, 14, 12, 15}},
      {GL_POLYGON, 5, {11, 12, 10, 12, 13, 10, 13, 14, 10}},
      {GL_LINES_ADJACENCY, 4, {}},
  };
  for (const Case& k : cases) {
    ListGeometryRecord h;
    __glInitListGeometry(&h);
    std::vector<uint16_t> room(3 * 16, 0xffff);
    h.indices = room.data();
    __glBuildListIndices(gc, k.count, 10, &h, k.mode);
    ASSERT_EQ(uint32_t(h.indexCount), k.want.size()) << k.mode;
    for (size_t i = 0; i < k.want.size(); ++i) EXPECT_EQ(room[i], k.want[i]) << k.mode << " " << i;
  }
}

TEST_F(ListGeometryTest, GeometryLeavesTheLastVertexCurrent) {
  G(glNewList)(1, GL_COMPILE);
  G(glBegin)(GL_TRIANGLES);
  G(glColor4ub)(255, 0, 51, 255);
  G(glTexCoord2f)(0.5f, 0.25f);
  G(glNormal3f)(0, 1, 0);
  G(glVertex3f)(0, 0, 0);
  G(glVertex3f)(1, 0, 0);
  G(glColor4ub)(0, 255, 102, 0);
  G(glMultiTexCoord2f)(GL_TEXTURE0, 1, 2);
  G(glVertex3f)(0, 1, 0);
  G(glEnd)();
  G(glEndList)();
  ListGeometryRecord h;
  ASSERT_TRUE(firstGeometry(1, &h));
  G(glColor3f)(0, 0, 0);
  G(glCallList)(1);
  float c[4], t[4], n[4];
  currentColor(c);
  G(glGetFloatv)(GL_CURRENT_TEXTURE_COORDS, t);
  G(glGetFloatv)(GL_CURRENT_NORMAL, n);
  EXPECT_EQ(c[0], 0.0f);
  EXPECT_EQ(c[1], 1.0f);
  EXPECT_FLOAT_EQ(c[2], 0.4f);
  EXPECT_EQ(c[3], 0.0f);
  EXPECT_EQ(t[0], 1.0f);
  EXPECT_EQ(t[1], 2.0f);
  EXPECT_EQ(t[2], 0.0f);
  EXPECT_EQ(t[3], 1.0f);
  EXPECT_EQ(n[1], 1.0f);
  EXPECT_EQ(G(glGetError)(), GLenum(GL_NO_ERROR));
}

}  // namespace
