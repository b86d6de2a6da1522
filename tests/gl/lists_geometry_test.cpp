#define GL_GLEXT_PROTOTYPES 1
// List geometry: glBegin/glEnd runs turned into geometry nodes at glEndList
// (layouts, trimming, splitting, merging, runs that stay as recorded), the
// index patterns of every run mode, the compiled body's counters, and the
// current values a list's geometry leaves.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../support/egl_support.h"
#include "gl/context.h"
#include "api_gen/dispatch_access.h"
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

namespace {

class ListArrayTest : public ListGeometryTest {
 protected:
  // The opcodes of the open list's chain.
  std::vector<uint16_t> chain() const {
    std::vector<uint16_t> out;
    for (const DisplayListNode* n = gc->list.compileHead; n; n = n->next) out.push_back(n->opcode);
    return out;
  }
  std::vector<float> positions_ = std::vector<float>(3 * 100000);
};

TEST_F(ListArrayTest, DrawsBecomeChunkedAndMergedGeometry) {
  for (size_t i = 0; i < positions_.size(); ++i) positions_[i] = float(i % 11);
  G(glEnableClientState)(GL_VERTEX_ARRAY);
  G(glVertexPointer)(3, GL_FLOAT, 0, positions_.data());
  G(glNewList)(1, GL_COMPILE);
  G(glDrawArrays)(GL_TRIANGLES, 0, 100000);
  G(glEndList)();
  ListGeometryRecord h;
  const uint8_t* at = nullptr;
  ASSERT_TRUE(firstGeometry(1, &h, &at));
  EXPECT_EQ(h.vertexCount, 65529u);
  EXPECT_EQ(__glLoadListGeometry(at + 384 + size_t(65529) * 3 * 4 + 8).vertexCount, 34471u);
  EXPECT_EQ(record(1)->geometryCount, 2);

  // Two strips of ten: one geometry whose index list holds both strips'
  // triangles.
  G(glNewList)(2, GL_COMPILE);
  G(glDrawArrays)(GL_TRIANGLE_STRIP, 0, 10);
  G(glDrawArrays)(GL_TRIANGLE_STRIP, 10, 10);
  EXPECT_EQ(chain(), (std::vector<uint16_t>{5, 279}));
  G(glEndList)();
  ASSERT_TRUE(firstGeometry(2, &h, &at));
  EXPECT_EQ(h.vertexCount, 20u);
  EXPECT_EQ(h.runCount, 2u);
  ASSERT_EQ(h.indexCount, 48);
  EXPECT_EQ(h.indices[24], 10);
  EXPECT_NE(h.runPointers, nullptr);
  const float* v = reinterpret_cast<const float*>(at + 384);
  EXPECT_EQ(v[3 * 12], positions_[3 * 12]);

  // Nothing is recorded without a position array, for empty draws and for
  // the draws of a multi-draw with no vertices; a bad mode or count is a
  // deferred error and stops the draw.
  G(glNewList)(3, GL_COMPILE);
  const GLint firsts[3] = {0, 3, 6};
  const GLsizei counts[3] = {0, -2, 3};
  G(glMultiDrawArrays)(GL_TRIANGLES, firsts, counts, 3);
  EXPECT_EQ(chain(), (std::vector<uint16_t>{5}));
  G(glDrawArrays)(GL_TRIANGLES, 0, 0);
  G(glDrawArrays)(14, 0, 3);
  G(glDrawArrays)(GL_TRIANGLES, 0, -1);
  G(glDisableClientState)(GL_VERTEX_ARRAY);
  G(glDrawArrays)(GL_TRIANGLES, 0, 3);
  EXPECT_EQ(chain(), (std::vector<uint16_t>{5, 2, 1}));
  G(glEndList)();
  EXPECT_EQ(G(glGetError)(), GLenum(GL_NO_ERROR));
}

TEST_F(ListArrayTest, ElementsFromAnElementBufferAndItsLimits) {
  for (size_t i = 0; i < 30; ++i) positions_[i] = float(i);
  G(glEnableClientState)(GL_VERTEX_ARRAY);
  G(glVertexPointer)(3, GL_FLOAT, 0, positions_.data());
  GLuint buffer = 0;
  G(glGenBuffers)(1, &buffer);
  G(glBindBuffer)(GL_ELEMENT_ARRAY_BUFFER, buffer);
  const GLushort idx[6] = {9, 9, 4, 2, 1, 0};
  G(glBufferData)(GL_ELEMENT_ARRAY_BUFFER, sizeof idx, idx, GL_STATIC_DRAW);
  G(glNewList)(1, GL_COMPILE);
  G(glDrawElements)(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(4));
  G(glEndList)();
  ListGeometryRecord h;
  const uint8_t* at = nullptr;
  ASSERT_TRUE(firstGeometry(1, &h, &at));
  const float* v = reinterpret_cast<const float*>(at + 384);
  EXPECT_EQ(v[0], 12.0f);  // element 4
  EXPECT_EQ(v[3], 6.0f);   // element 2
  EXPECT_EQ(v[6], 3.0f);   // element 1

  // Indices past the buffer's end, and a mapped buffer: GL_INVALID_OPERATION
  // when the list runs.
  G(glNewList)(2, GL_COMPILE);
  G(glDrawElements)(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(6));
  G(glEndList)();
  G(glMapBuffer)(GL_ELEMENT_ARRAY_BUFFER, GL_READ_ONLY);
  G(glNewList)(3, GL_COMPILE);
  G(glDrawElements)(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
  G(glEndList)();
  G(glUnmapBuffer)(GL_ELEMENT_ARRAY_BUFFER);
  EXPECT_EQ(G(glGetError)(), GLenum(GL_NO_ERROR));
  for (GLuint list : {2u, 3u}) {
    G(glCallList)(list);
    EXPECT_EQ(G(glGetError)(), GLenum(GL_INVALID_OPERATION)) << list;
  }
  G(glBindBuffer)(GL_ELEMENT_ARRAY_BUFFER, 0);
  G(glDeleteBuffers)(1, &buffer);
}

TEST_F(ListArrayTest, ColoursAndTheCurrentValuesAfterReplay) {
  const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  GLubyte colours[9] = {10, 20, 30, 40, 50, 60, 255, 128, 51};
  G(glEnableClientState)(GL_VERTEX_ARRAY);
  G(glEnableClientState)(GL_COLOR_ARRAY);
  G(glVertexPointer)(3, GL_FLOAT, 0, pos);
  G(glColorPointer)(3, GL_UNSIGNED_BYTE, 0, colours);
  G(glNewList)(1, GL_COMPILE);
  G(glDrawArrays)(GL_TRIANGLES, 0, 3);
  G(glEndList)();
  memset(colours, 0, sizeof colours);  // the list keeps its own copy
  G(glColor4f)(0, 0, 0, 0);
  G(glCallList)(1);
  float c[4];
  currentColor(c);
  EXPECT_EQ(c[0], 1.0f);
  EXPECT_FLOAT_EQ(c[1], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(c[2], 0.2f);
  EXPECT_EQ(c[3], 1.0f);

  // Signed colour bytes take the bytes the immediate signed colour commands
  // make: a negative component is 0, not bright.
  const GLbyte signedColours[12] = {-128, -1, 127, 0, 0, 0, 0, 0, -5, 64, 0, 127};
  G(glColorPointer)(4, GL_BYTE, 0, signedColours);
  G(glNewList)(2, GL_COMPILE);
  G(glDrawArrays)(GL_POINTS, 2, 1);
  G(glEndList)();
  G(glCallList)(2);
  float listed[4];
  currentColor(listed);
  G(glColor4b)(-5, 64, 0, 127);
  currentColor(c);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(listed[i], c[i]) << i;
  EXPECT_EQ(listed[0], 0.0f);

  // glArrayElement with only the colour array records a colour, no vertex.
  G(glDisableClientState)(GL_VERTEX_ARRAY);
  G(glNewList)(3, GL_COMPILE);
  G(glArrayElement)(0);
  EXPECT_EQ(chain(), (std::vector<uint16_t>{13}));
  G(glEndList)();
  G(glDisableClientState)(GL_COLOR_ARRAY);
  EXPECT_EQ(G(glGetError)(), GLenum(GL_NO_ERROR));
}

TEST_F(ListArrayTest, SpecialisedFetchesStoreWhatTheGeneralFetchStores) {
  // Every float layout a specialised fetch serves, checked vertex by vertex
  // against the general fetch of the same elements.
  struct Case {
    const char* what;
    int vertexSize;
    GLenum attribute;  // 0 for none
    int attributeSize;
    GLenum attributeType;
  };
  const Case cases[] = {
      {"V2", 2, 0, 0, 0},
      {"V3", 3, 0, 0, 0},
      {"C3V3", 3, GL_COLOR_ARRAY, 3, GL_FLOAT},
      {"C4ubV2", 2, GL_COLOR_ARRAY, 4, GL_UNSIGNED_BYTE},
      {"C4ubV3", 3, GL_COLOR_ARRAY, 4, GL_UNSIGNED_BYTE},
      {"N3V3", 3, GL_NORMAL_ARRAY, 3, GL_FLOAT},
      {"T2V3", 3, GL_TEXTURE_COORD_ARRAY, 2, GL_FLOAT},
      {"T4V4", 4, GL_TEXTURE_COORD_ARRAY, 4, GL_FLOAT},
  };
  std::vector<float> data(64 * 8);
  for (size_t i = 0; i < data.size(); ++i) data[i] = float(i) * 0.25f - 7.0f;
  data[7 * 4 + 3] = 2.0f;  // w of a 4-component position
  for (const Case& k : cases) {
    G(glEnableClientState)(GL_VERTEX_ARRAY);
    G(glVertexPointer)(k.vertexSize, GL_FLOAT, 32, data.data());
    if (k.attribute) {
      G(glEnableClientState)(k.attribute);
      const void* a = data.data() + 5;
      if (k.attribute == GL_COLOR_ARRAY) G(glColorPointer)(k.attributeSize, k.attributeType, 20, a);
      if (k.attribute == GL_NORMAL_ARRAY) G(glNormalPointer)(GL_FLOAT, 20, a);
      if (k.attribute == GL_TEXTURE_COORD_ARRAY) G(glTexCoordPointer)(k.attributeSize, GL_FLOAT, 20, a);
    }
    G(glNewList)(1, GL_COMPILE);
    G(glDrawArrays)(GL_POINTS, 1, 12);
    ListGeometryRecord built;
    ASSERT_NE(gc->list.lastGeometryNode, nullptr) << k.what;
    built = __glLoadListGeometry(__glListNodeArgs(gc->list.lastGeometryNode));
    bool ok = true;
    ListGeometryRecord layout;
    const int32_t special = __glBuildArrayLayout(gc, GL_POINTS, 12, &layout, &ok);
    EXPECT_GE(special, 0) << k.what;
    const float* stored = reinterpret_cast<const float*>(__glListNodeArgs(gc->list.lastGeometryNode) + 384);
    std::vector<float> general(size_t(12) * built.stride);
    float bounds[6] = {3.4028235e38f, -3.4028235e38f, 3.4028235e38f, -3.4028235e38f, 3.4028235e38f,
                       -3.4028235e38f};
    float* cursor = general.data();
    for (int e = 1; e <= 12; ++e)
      EXPECT_EQ(__glFetchArrayVertices(gc, e, bounds, &cursor, nullptr, nullptr), 0u);
    EXPECT_EQ(memcmp(general.data(), stored, general.size() * 4), 0) << k.what;
    EXPECT_EQ(memcmp(bounds, built.bounds, sizeof bounds), 0) << k.what;
    G(glEndList)();
    if (k.attribute) G(glDisableClientState)(k.attribute);
  }
  G(glDisableClientState)(GL_VERTEX_ARRAY);
  EXPECT_EQ(G(glGetError)(), GLenum(GL_NO_ERROR));
}

}  // namespace

namespace {

class ListCacheTest : public ListGeometryTest {
 protected:
  void SetUp() override {
    ListGeometryTest::SetUp();
    if (HasFatalFailure()) return;
    gc->list.listCacheAllowed = 1;
    gc->list.listCacheEnabled = 1;
    original_ = gc->outsideBlock.slots[kSlotCallList];
  }
  // Lists 1-4: one short line strip each, in colours of their own.
  void makeLineLists() {
    for (GLuint n = 1; n <= 4; ++n) {
      G(glNewList)(n, GL_COMPILE);
      G(glBegin)(GL_LINE_STRIP);
      G(glColor3f)(0.25f * float(n), 0, 0);
      G(glVertex2f)(0, 0.1f * float(n));
      G(glVertex2f)(0.5f, 0.1f * float(n));
      G(glVertex2f)(0.5f, 0.2f * float(n));
      G(glEnd)();
      G(glEndList)();
      ASSERT_EQ(record(n)->singleGeometry, 1) << n;
    }
  }
  uint32_t draws() const { return gc->draw.batchCount; }
  bool replaying() const { return gc->outsideBlock.slots[kSlotCallList] != original_; }

  GLEntryPoint original_ = nullptr;
};

TEST_F(ListCacheTest, GatheredThenDrawnFromTheCache) {
  makeLineLists();
  uint32_t before = draws();
  for (GLuint n = 1; n <= 3; ++n) G(glCallList)(n);
  EXPECT_EQ(gc->beginEndState, kGLListGeometryPending);
  EXPECT_EQ(draws(), before);
  // A query sees the geometry drawn and the last vertex's colour.
  float c[4];
  currentColor(c);
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  EXPECT_EQ(draws(), before + 1);
  EXPECT_EQ(c[0], 0.75f);
  for (GLuint n = 1; n <= 3; ++n) EXPECT_NE(record(n)->cacheKeyKind, 0) << n;

  // The same sequence again: one draw from the cache when it completes.
  before = draws();
  G(glCallList)(1);
  EXPECT_TRUE(replaying());
  G(glCallList)(2);
  G(glCallList)(3);
  EXPECT_FALSE(replaying());
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  EXPECT_EQ(draws(), before + 1);
  currentColor(c);
  EXPECT_EQ(c[0], 0.75f);

  // The first list, then another: the cached prefix of one list is drawn
  // and the other list runs as usual.
  before = draws();
  G(glCallList)(1);
  G(glCallList)(4);
  EXPECT_FALSE(replaying());
  G(glFlush)();
  currentColor(c);
  EXPECT_EQ(c[0], 1.0f);
  EXPECT_EQ(draws(), before + 2);
  EXPECT_EQ(G(glGetError)(), GLenum(GL_NO_ERROR));
}

TEST_F(ListCacheTest, DeletingOrRedefiningAListDropsItsEntries) {
  makeLineLists();
  for (GLuint n = 1; n <= 3; ++n) G(glCallList)(n);
  G(glFlush)();
  // While list 2's geometry is gathered, its deletion draws it first.
  const uint32_t before = draws();
  G(glCallList)(4);
  G(glCallList)(2);
  G(glDeleteLists)(2, 1);
  EXPECT_EQ(draws(), before + 1);
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  G(glCallList)(1);
  EXPECT_FALSE(replaying());  // the sequence of lists 1-3 is gone
  G(glFlush)();
  // A list redefined while its geometry is pending is drawn before it goes.
  G(glCallList)(3);
  G(glNewList)(3, GL_COMPILE);
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  G(glEndList)();
  G(glCallList)(3);
  EXPECT_EQ(G(glGetError)(), GLenum(GL_NO_ERROR));
}

TEST_F(ListCacheTest, BoxTests) {
  G(glMatrixMode)(GL_PROJECTION);
  G(glLoadIdentity)();
  G(glMatrixMode)(GL_MODELVIEW);
  G(glLoadIdentity)();
  const float inside[6] = {-0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f};
  const float outside[6] = {2, 3, -0.5f, 0.5f, 0, 0};
  const float across[6] = {0, 3, -0.5f, 0.5f, 0, 0};
  const float unbounded[6] = {-INFINITY, INFINITY, -INFINITY, INFINITY, -INFINITY, INFINITY};
  EXPECT_EQ(__glCullListBox(gc, inside), 0u);
  EXPECT_EQ(__glCullListBox(gc, outside), 1u);
  EXPECT_EQ(__glCullListBox(gc, across), 2u);
  EXPECT_EQ(__glCullGeometryBox(gc, inside), 2u);
  EXPECT_EQ(__glCullGeometryBox(gc, outside), 1u);
  EXPECT_EQ(__glCullGeometryBox(gc, unbounded), 2u);
  EXPECT_EQ(__glCullListBox(gc, unbounded), 2u);

  // A 4-component position with w at or below 0 leaves its geometry
  // without bounds.
  G(glNewList)(1, GL_COMPILE);
  G(glBegin)(GL_POINTS);
  G(glVertex4f)(1, 1, 1, 1);
  G(glVertex4f)(5, 5, 5, -1);
  G(glEnd)();
  G(glEndList)();
  ListGeometryRecord h;
  ASSERT_TRUE(firstGeometry(1, &h));
  EXPECT_TRUE(std::isinf(h.bounds[0]) && h.bounds[0] < 0);
  EXPECT_TRUE(std::isinf(h.bounds[5]) && h.bounds[5] > 0);
}

}  // namespace
