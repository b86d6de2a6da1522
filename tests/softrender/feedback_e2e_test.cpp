// Feedback and selection of GL draws end to end, through the loader on a GBM
// window: the stand-in GPU writes the clip-space vertices a test gives at
// the vertex program's position and colour outputs of each capture draw, the
// software rasteriser assembles, clips and records them, and the records are
// compared with window coordinates and a clipper computed here.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "control.h"
#include "device/buffers.h"
#include "device/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"

namespace {

// The pointer type comes from the prototype in the GL header, so a wrong argument fails to
// compile. Each use looks the name up again; nothing is cached.
#define G(name) proc<decltype(&name)>(#name)

using Clip4 = std::array<float, 4>;
// Half of it is 32, so clip coordinates -0.5, 0 and 0.5 with w = 1 land on window coordinates 16,
// 32 and 48. Several tests below compare with those numbers directly and depend on this size.
constexpr float kSize = 64;

// Window coordinates of a clip-space vertex under the full-window viewport
// and the default depth range, counted from the bottom as feedback gives them.
std::array<float, 3> window(const Clip4& c) {
  // The divide by w needs w != 0. For {3, 0, 0.5, 2} it gives x = 32 * 1.5 + 32 = 80, past the
  // right edge of 64, y = 32 and depth 0.5 * 0.25 + 0.5 = 0.625.
  return {kSize / 2 * (c[0] / c[3]) + kSize / 2, kSize / 2 * (c[1] / c[3]) + kSize / 2,
          0.5f * (c[2] / c[3]) + 0.5f};
}

// Sutherland-Hodgman against the view volume in clip space.
std::vector<Clip4> clipToVolume(std::vector<Clip4> poly) {
  // Planes come in pairs per axis: an even one keeps w + v >= 0 and an odd one keeps w - v >= 0,
  // for v = x, y, then z. A polygon that becomes empty stays empty, since the inner loop, with its
  // modulo by the size, then does not run.
  for (int plane = 0; plane < 6; ++plane) {
    const int axis = plane / 2;
    const float sign = plane % 2 ? -1.0f : 1.0f;
    auto d = [&](const Clip4& v) { return v[3] + sign * v[axis]; };
    std::vector<Clip4> out;
    for (size_t i = 0; i < poly.size(); ++i) {
      // The edge runs from the previous vertex to this one; for i = 0 the previous one is the
      // last, which closes the polygon.
      const Clip4& a = poly[(i + poly.size() - 1) % poly.size()];
      const Clip4& b = poly[i];
      // The two distances lie on different sides, so their difference cannot be zero. From {0,
      // -0.5, 0, 2} to {3, 0, 0.5, 2} against w - x >= 0 the distances are 2 and -1, t is 2/3 and
      // the cut has x = 2 = w, which is window x 64.
      if ((d(a) >= 0) != (d(b) >= 0)) {
        const float t = d(a) / (d(a) - d(b));
        Clip4 m;
        for (int k = 0; k < 4; ++k) m[k] = a[k] + t * (b[k] - a[k]);
        out.push_back(m);
      }
      // The crossing goes in before the end vertex, which keeps the output in winding order. A
      // vertex exactly on the plane counts as inside.
      if (d(b) >= 0) out.push_back(b);
    }
    poly = out;
  }
  return poly;
}

class FeedbackE2e : public qmtest::EglTest {
 protected:
  void SetUp() override {
    EglTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so its failure has to
    // be checked here before a context is used.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(qmtest::eglMakeWindowCurrent(uint32_t(kSize)));
    gc_ = qmtest::eglCurrentGLContext();
    ASSERT_NE(gc_, nullptr);
    hwc_ = __glDeviceHwContext(gc_->deviceTable);
    ASSERT_NE(hwc_, nullptr);
    // window() assumes exactly this viewport.
    G(glViewport)(0, 0, GLsizei(kSize), GLsizei(kSize));
  }
  void TearDown() override {
    // Clears whatever vertices a test left set, so that the next test starts without them.
    qmStandinSetCaptureVertices(nullptr, 0, 0);
    EglTest::TearDown();
  }

  // Runs the draw once in feedback mode to learn the program's capture
  // layout, then again with the stand-in capturing the given vertices (and
  // colours, when the program writes them); the feedback values written.
  std::vector<float> feedback(GLenum type, const std::vector<Clip4>& clip,
                              const std::function<void()>& draw,
                              const std::vector<Clip4>& colors = {}) {
    // The values of this first run are dropped. It is needed because the draw makes the context
    // fill in softCapture, whose stride and offsets are read next; the second run must use the
    // same state for that layout to hold.
    run(type, draw);
    const HwSoftCapture& cap = hwc_->softCapture;
    EXPECT_TRUE(cap.outputs[0].present);
    // Stride and offsets are in bytes, while the captured array is indexed in floats, hence the
    // divisions by 4. An output at byte offset 16 starts at float 4 of its vertex.
    const uint32_t floats = cap.stride / 4;
    std::vector<float> captured(clip.size() * floats, 0.0f);
    for (size_t i = 0; i < clip.size(); ++i) {
      for (int k = 0; k < 4; ++k) captured[i * floats + cap.outputs[0].offset / 4 + k] = clip[i][k];
      // Colours are optional: vertices beyond the end of the list, or all of them when it is
      // empty, keep zeros in this output.
      const HwCaptureOutput& c = cap.outputs[kSwAttribColor0];
      if (c.present && i < colors.size())
        for (int k = 0; k < 4; ++k) captured[i * floats + c.offset / 4 + k] = colors[i][k];
    }
    // The vertices stay set for the measured run and are cleared straight after, because the array
    // behind them is local to this call.
    qmStandinSetCaptureVertices(captured.data(), uint32_t(clip.size()), floats);
    std::vector<float> out = run(type, draw);
    qmStandinSetCaptureVertices(nullptr, 0, 0);
    // GL keeps an error until it is queried, so this one check covers both runs.
    EXPECT_EQ(G(glGetError)(), GLenum(GL_NO_ERROR));
    return out;
  }
  // The feedback buffer has to be named before the mode is entered. Leaving the mode returns the
  // number of floats written, or a negative value when they did not fit in 4096; then the
  // expectation fails and the result is empty.
  std::vector<float> run(GLenum type, const std::function<void()>& draw) {
    std::vector<float> buffer(4096, -9.0f);
    G(glFeedbackBuffer)(GLsizei(buffer.size()), type, buffer.data());
    G(glRenderMode)(GL_FEEDBACK);
    draw();
    const GLint n = G(glRenderMode)(GL_RENDER);
    EXPECT_GE(n, 0);
    buffer.resize(size_t(std::max(n, 0)));
    return buffer;
  }

  // The edge flag is current state that a vertex picks up when it is issued, so it is set before
  // the vertex. Vertices past the end of the list keep the last flag set. The zigzag in y keeps
  // the submitted triangle from being degenerate.
  void immediate(GLenum mode, uint32_t n, const std::vector<GLboolean>& edges = {}) {
    G(glBegin)(mode);
    for (uint32_t i = 0; i < n; ++i) {
      if (i < edges.size()) G(glEdgeFlag)(edges[i]);
      G(glVertex3f)(float(i) * 0.1f, float(i % 2) * 0.1f, 0.0f);
    }
    G(glEnd)();
  }
  void arrays(GLenum mode, uint32_t n) {
    // The array is filled completely before its address is taken, since growing it may move the
    // storage. It is a member so that the pointer given to GL outlives this call.
    vertices_.clear();
    for (uint32_t i = 0; i < n; ++i) vertices_.insert(vertices_.end(), {float(i) * 0.1f, float(i % 2) * 0.1f, 0.0f});
    G(glEnableClientState)(GL_VERTEX_ARRAY);
    G(glVertexPointer)(3, GL_FLOAT, 0, vertices_.data());
    G(glDrawArrays)(mode, 0, GLsizei(n));
    G(glDisableClientState)(GL_VERTEX_ARRAY);
  }

  // Tokens with their vertices' values (per vertex floats).
  struct Record {
    // Feedback returns tokens as floats; their values are small integers that a float holds
    // exactly, so the cast back loses nothing.
    uint32_t token;
    std::vector<std::vector<float>> vertices;
  };
  // The caller passes the floats per vertex of the feedback type: 2 for GL_2D, 3 for GL_3D, 7 for
  // GL_3D_COLOR with its RGBA. An unclipped triangle in GL_3D takes 11 floats: the token, the
  // count 3 and nine coordinates.
  static std::vector<Record> parse(const std::vector<float>& f, size_t per) {
    std::vector<Record> out;
    size_t p = 0;
    while (p < f.size()) {
      Record r{uint32_t(f[p++]), {}};
      // A polygon carries its vertex count after the token, the two line tokens have two vertices,
      // and any other token is read as having one.
      size_t n = 1;
      if (r.token == GL_POLYGON_TOKEN) n = size_t(f[p++]);
      if (r.token == GL_LINE_TOKEN || r.token == GL_LINE_RESET_TOKEN) n = 2;
      // When the stream ends within a vertex the record just gets fewer vertices, so callers check
      // the count before indexing.
      for (size_t k = 0; k < n && p + per <= f.size(); ++k, p += per)
        r.vertices.emplace_back(f.begin() + long(p), f.begin() + long(p + per));
      out.push_back(r);
    }
    return out;
  }
  // Compares x, y and depth and ignores what follows, so it also takes records with colours, but
  // not GL_2D ones, which have two values. The fatal assertion leaves this helper, not the calling
  // test.
  static void expectVertex(const std::vector<float>& got, const Clip4& clip) {
    const auto w = window(clip);
    ASSERT_GE(got.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], w[k], 1e-4f) << "component " << k;
  }

  // Neither pointer is owned here. Both keep naming the first context when a test makes another
  // one current.
  GLContext* gc_ = nullptr;
  HwContext* hwc_ = nullptr;
  std::vector<float> vertices_;
};

// The first triangle lies wholly inside the volume. The second has w = 2, so a missing perspective
// divide would show, and its middle vertex has x = 3 > w.
const std::vector<Clip4> kTwoTriangles = {
    {-0.5f, -0.5f, 0.0f, 1.0f}, {0.5f, -0.5f, 0.25f, 1.0f}, {0.0f, 0.5f, -0.25f, 1.0f},
    {0.0f, -0.5f, 0.0f, 2.0f},  {3.0f, 0.0f, 0.5f, 2.0f},   {0.0f, 1.0f, 0.0f, 2.0f}};

TEST_F(FeedbackE2e, TrianglesFromBeginEndAndArraysUnclippedAndClipped) {
  for (int path = 0; path < 2; ++path) {
    SCOPED_TRACE(path ? "glDrawArrays" : "glBegin/glEnd");
    const auto out = feedback(GL_3D, kTwoTriangles, [&] {
      path ? arrays(GL_TRIANGLES, 6) : immediate(GL_TRIANGLES, 6);
    });
    const auto r = parse(out, 3);
    ASSERT_GE(r.size(), 2u);
    ASSERT_EQ(r[0].token, uint32_t(GL_POLYGON_TOKEN));
    ASSERT_EQ(r[0].vertices.size(), 3u);
    for (int v = 0; v < 3; ++v) expectVertex(r[0].vertices[v], kTwoTriangles[size_t(v)]);
    // The second triangle crosses the right plane: its fan covers the
    // clipped polygon computed here.
    const auto want = clipToVolume({kTwoTriangles[3], kTwoTriangles[4], kTwoTriangles[5]});
    // Cutting one corner off the second triangle leaves four vertices, recorded as a fan of two
    // triangles; with the unclipped first triangle that makes three records.
    ASSERT_EQ(r.size(), 1 + want.size() - 2);
    // Rebuilds the polygon from the fan: the shared first vertex, the middle vertex of each
    // triangle and the last vertex of the last one. For (a, b, c) and (a, c, d) this gives a, b,
    // c, d.
    std::vector<std::vector<float>> got = {r[1].vertices[0]};
    for (size_t t = 1; t < r.size(); ++t) got.push_back(r[t].vertices[1]);
    got.push_back(r.back().vertices[2]);
    ASSERT_EQ(got.size(), want.size());
    // Vertices are matched in any order, since the rasteriser may start the polygon elsewhere than
    // the clipper here. The tolerance is wider than in expectVertex because both sides interpolate
    // and round separately.
    for (const auto& w : want) {
      const auto ww = window(w);
      bool found = false;
      for (const auto& g : got)
        found |= std::fabs(g[0] - ww[0]) < 1e-3f && std::fabs(g[1] - ww[1]) < 1e-3f &&
                 std::fabs(g[2] - ww[2]) < 1e-3f;
      EXPECT_TRUE(found) << ww[0] << ", " << ww[1];
    }
  }
}

TEST_F(FeedbackE2e, DrawElementsFromClientIndicesAndAnElementBuffer) {
  const std::vector<Clip4> clip = {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0, 0.5f, 0, 1}, {0.5f, 0.5f, 0.5f, 1}};
  // Six indices over four captured vertices, with 1 and 2 shared and the second triangle in
  // descending order, so assembling the vertices in capture order would give wrong corners.
  const GLushort indices[6] = {0, 1, 2, 3, 2, 1};
  auto genBuffers = proc<void (*)(GLsizei, GLuint*)>("glGenBuffers");
  auto deleteBuffers = proc<void (*)(GLsizei, const GLuint*)>("glDeleteBuffers");
  auto bindBuffer = proc<void (*)(GLenum, GLuint)>("glBindBuffer");
  auto bufferData = proc<void (*)(GLenum, ptrdiff_t, const void*, GLenum)>("glBufferData");
  GLuint buffer = 0;
  genBuffers(1, &buffer);
  bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
  bufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
  // With an element buffer bound, the last argument of glDrawElements is an offset into it, so the
  // client-index round needs the binding at zero.
  bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  for (int fromBuffer = 0; fromBuffer < 2; ++fromBuffer) {
    SCOPED_TRACE(fromBuffer ? "element buffer" : "client indices");
    const auto out = feedback(GL_3D, clip, [&] {
      vertices_.assign(12, 0.0f);
      G(glEnableClientState)(GL_VERTEX_ARRAY);
      G(glVertexPointer)(3, GL_FLOAT, 0, vertices_.data());
      // The binding is made and undone inside the draw because feedback() calls it twice. The null
      // pointer below then means offset 0.
      if (fromBuffer) bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
      G(glDrawElements)(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, fromBuffer ? nullptr : indices);
      bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
      G(glDisableClientState)(GL_VERTEX_ARRAY);
    });
    const auto r = parse(out, 3);
    ASSERT_EQ(r.size(), 2u);
    for (int t = 0; t < 2; ++t) {
      ASSERT_EQ(r[size_t(t)].vertices.size(), 3u);
      for (int v = 0; v < 3; ++v) expectVertex(r[size_t(t)].vertices[size_t(v)], clip[indices[3 * t + v]]);
    }
  }
  deleteBuffers(1, &buffer);
}

// A draw whose capture gives no vertices (its range starts past the
// captured count) neither runs the last draw's primitive function again nor
// reads that draw's indices, which are gone by then (the application freed
// them, or they were the temporary list a line loop under primitive restart
// is rewritten into).
TEST_F(FeedbackE2e, DrawWithoutCapturedVerticesRepeatsNoEarlierDrawNorReadsItsFreedIndices) {
  auto drawRange = proc<void (*)(GLenum, GLuint, GLuint, GLsizei, GLenum, const void*)>(
      "glDrawRangeElements");
  auto restartIndex = proc<void (*)(GLuint)>("glPrimitiveRestartIndex");
  const std::vector<Clip4> triangle(kTwoTriangles.begin(), kTwoTriangles.begin() + 3);
  struct Case {
    const char* name;
    GLenum mode;
    bool restart;
  };
  for (const Case& c : {Case{"freed client indices", GL_TRIANGLES, false},
                        Case{"restart-rewritten line loop", GL_LINE_LOOP, true}}) {
    SCOPED_TRACE(c.name);
    // Room for 32 vertices keeps index 24 of the later range draw within the array.
    vertices_.assign(3 * 32, 0.0f);
    G(glEnableClientState)(GL_VERTEX_ARRAY);
    G(glVertexPointer)(3, GL_FLOAT, 0, vertices_.data());
    if (c.restart) {
      G(glEnableClientState)(GL_PRIMITIVE_RESTART_NV);
      // The restart index does not occur among 0, 1 and 2, so the loop stays whole while still
      // going through the restart path.
      restartIndex(0xffff);
    }
    // The indices live on the heap so that they can be released between the two draws. Both runs
    // inside feedback() finish before that happens.
    auto freed = std::make_unique<GLushort[]>(3);
    for (GLushort i = 0; i < 3; ++i) freed[i] = i;
    const auto first = feedback(GL_3D, triangle, [&] {
      G(glDrawElements)(c.mode, 3, GL_UNSIGNED_SHORT, freed.get());
    });
    // The earlier draw must have recorded something, or the comparison below would say nothing
    // about a repeat.
    EXPECT_FALSE(parse(first, 3).empty());
    freed.reset();

    const GLushort late[3] = {24, 24, 24};
    const auto out = run(GL_3D, [&] { drawRange(GL_TRIANGLES, 24, 24, 3, GL_UNSIGNED_SHORT, late); });
    // Whatever the range draw records, it is not the earlier draw again.
    EXPECT_NE(out, first);
    EXPECT_EQ(G(glGetError)(), GLenum(GL_NO_ERROR));
    if (c.restart) G(glDisableClientState)(GL_PRIMITIVE_RESTART_NV);
    G(glDisableClientState)(GL_VERTEX_ARRAY);
  }
}

TEST_F(FeedbackE2e, NearAndUserPlaneCuts) {
  // Clip plane 0 keeps x >= 0 (the matrices are identities, so eye and clip
  // space agree); the program's clip distance 0 is captured as x.
  const GLdouble plane[4] = {1, 0, 0, 0};
  G(glClipPlane)(GL_CLIP_PLANE0, plane);
  G(glEnable)(GL_CLIP_PLANE0);
  const std::vector<Clip4> clip = {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0.5f, 0.5f, -2.0f, 1}};
  // The plane must already be enabled here, so that the layout learnt includes its distance.
  // feedback() fills in positions and colours alone, so this test packs its captured vertices
  // itself.
  run(GL_3D, [&] { immediate(GL_TRIANGLES, 3); });
  const HwSoftCapture& cap = hwc_->softCapture;
  const HwCaptureOutput& distance = cap.outputs[15];
  ASSERT_TRUE(distance.present);
  const uint32_t floats = cap.stride / 4;
  std::vector<float> captured(3 * floats, 0.0f);
  for (size_t i = 0; i < 3; ++i) {
    for (int k = 0; k < 4; ++k) captured[i * floats + cap.outputs[0].offset / 4 + k] = clip[i][k];
    // The distance is the dot product of the plane (1, 0, 0, 0) with the vertex, which is just x.
    captured[i * floats + distance.offset / 4] = clip[i][0];
  }
  qmStandinSetCaptureVertices(captured.data(), 3, floats);
  const auto out = run(GL_3D, [&] { immediate(GL_TRIANGLES, 3); });
  qmStandinSetCaptureVertices(nullptr, 0, 0);
  // The polygon cut by the near plane (z >= -w) and by x >= 0, computed here.
  std::vector<Clip4> want = clipToVolume(clip);
  std::vector<Clip4> cut;
  for (size_t i = 0; i < want.size(); ++i) {
    const Clip4& a = want[(i + want.size() - 1) % want.size()];
    const Clip4& b = want[i];
    if ((a[0] >= 0) != (b[0] >= 0)) {
      // The distance to this plane is x itself, so t follows from the two x values, which have
      // different signs or one zero.
      const float t = a[0] / (a[0] - b[0]);
      Clip4 m;
      for (int k = 0; k < 4; ++k) m[k] = a[k] + t * (b[k] - a[k]);
      cut.push_back(m);
    }
    if (b[0] >= 0) cut.push_back(b);
  }
  const auto r = parse(out, 3);
  // The near cut between vertices 2 and 0 lands exactly on x = 0, at (0, 0, -1). The x cut then
  // adds the same point again with t = 0, so cut holds five entries and three triangles are
  // expected, one without area.
  ASSERT_EQ(r.size(), cut.size() - 2);
  for (const auto& rec : r)
    for (const auto& v : rec.vertices) {
      // x >= 0 in clip space is window x >= 32. The check after it goes from the records to the
      // expected vertices, so a stray vertex fails.
      EXPECT_GE(v[0], 32.0f - 1e-3f);
      bool found = false;
      for (const auto& w : cut) {
        const auto ww = window(w);
        found |= std::fabs(v[0] - ww[0]) < 1e-3f && std::fabs(v[1] - ww[1]) < 1e-3f &&
                 std::fabs(v[2] - ww[2]) < 1e-3f;
      }
      EXPECT_TRUE(found) << v[0] << ", " << v[1] << ", " << v[2];
    }
}

TEST_F(FeedbackE2e, LineLoopTokensAndColoursUnderFlatShading) {
  G(glShadeModel)(GL_FLAT);
  const std::vector<Clip4> clip = {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0.5f, 0.5f, 0, 1}};
  const std::vector<Clip4> colors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  const auto out = feedback(GL_3D_COLOR, clip, [&] { arrays(GL_LINE_LOOP, 3); }, colors);
  // Seven floats per vertex: x, y, depth and RGBA.
  const auto r = parse(out, 7);
  ASSERT_EQ(r.size(), 3u);
  // The first segment of a loop restarts the stipple pattern and is marked with the reset token;
  // the closing segment is an ordinary line.
  EXPECT_EQ(r[0].token, uint32_t(GL_LINE_RESET_TOKEN));
  EXPECT_EQ(r[1].token, uint32_t(GL_LINE_TOKEN));
  EXPECT_EQ(r[2].token, uint32_t(GL_LINE_TOKEN));
  // End points of the segments in order, the closing one running back to vertex 0. Under flat
  // shading a line takes the colour of its second vertex, so the segments are green, blue and red.
  const int second[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  const bool colourWritten = hwc_->softCapture.outputs[kSwAttribColor0].present;
  EXPECT_TRUE(colourWritten);
  for (int s = 0; s < 3; ++s) {
    expectVertex(r[size_t(s)].vertices[0], clip[size_t(second[s][0])]);
    expectVertex(r[size_t(s)].vertices[1], clip[size_t(second[s][1])]);
    if (!colourWritten) continue;
    for (int v = 0; v < 2; ++v)
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(r[size_t(s)].vertices[size_t(v)][3 + size_t(k)], colors[size_t(second[s][1])][size_t(k)]);
  }
}

TEST_F(FeedbackE2e, EdgeFlagsHidePolygonSidesInLineMode) {
  G(glPolygonMode)(GL_FRONT_AND_BACK, GL_LINE);
  const std::vector<Clip4> clip = {
      {-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0.5f, 0.5f, 0, 1}, {-0.5f, 0.5f, 0, 1}};
  const auto out = feedback(GL_2D, clip, [&] {
    // The flag of a vertex governs the side that starts at it, so the false flag on vertex 1 hides
    // the side to vertex 2, which lies at window x = 48.
    immediate(GL_POLYGON, 4, {GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE});
  });
  const auto r = parse(out, 2);
  ASSERT_EQ(r.size(), 3u);  // the side from vertex 1 to 2 is hidden
  for (const auto& rec : r) {
    const bool hidden = std::fabs(rec.vertices[0][0] - 48) < 1e-4f && std::fabs(rec.vertices[1][0] - 48) < 1e-4f;
    EXPECT_FALSE(hidden);
  }
}

TEST_F(FeedbackE2e, EdgeFlagArrayAndTwoSidedColoursWithCulling) {
  G(glPolygonMode)(GL_FRONT_AND_BACK, GL_LINE);
  const std::vector<Clip4> quad = {
      {-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0.5f, 0.5f, 0, 1}, {-0.5f, 0.5f, 0, 1}};
  const GLboolean flags[4] = {GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE};
  const auto out = feedback(GL_2D, quad, [&] {
    G(glEnableClientState)(GL_EDGE_FLAG_ARRAY);
    G(glEdgeFlagPointer)(0, flags);
    arrays(GL_POLYGON, 4);
    G(glDisableClientState)(GL_EDGE_FLAG_ARRAY);
  });
  const auto r = parse(out, 2);
  // The first flag is false here; the side it hides lies at y = -0.5, window y 16.
  ASSERT_EQ(r.size(), 3u);  // the side from vertex 0 to 1 is hidden
  for (const auto& rec : r)
    EXPECT_FALSE(std::fabs(rec.vertices[0][1] - 16) < 1e-4f && std::fabs(rec.vertices[1][1] - 16) < 1e-4f);
  // Filled polygons give one polygon token per triangle again, which the single-record check below
  // relies on.
  G(glPolygonMode)(GL_FRONT_AND_BACK, GL_FILL);

  // Two-sided lighting: a clockwise triangle shows its back colour; culling
  // the back faces drops it.
  G(glEnable)(GL_LIGHTING);
  G(glLightModeli)(GL_LIGHT_MODEL_TWO_SIDE, 1);
  const std::vector<Clip4> cw = {{-0.5f, -0.5f, 0, 1}, {0, 0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}};
  // Lighting and the two-sided model are on before this run, so that the layout it leaves has both
  // a front and a back colour.
  run(GL_3D_COLOR, [&] { immediate(GL_TRIANGLES, 3); });
  const HwSoftCapture& cap = hwc_->softCapture;
  const HwCaptureOutput& front = cap.outputs[kSwAttribColor0];
  const HwCaptureOutput& back = cap.outputs[kSwAttribColor0 + 2];
  ASSERT_TRUE(front.present && back.present);
  const uint32_t floats = cap.stride / 4;
  std::vector<float> captured(3 * floats, 0.0f);
  for (size_t i = 0; i < 3; ++i) {
    for (int k = 0; k < 4; ++k) {
      captured[i * floats + cap.outputs[0].offset / 4 + k] = cw[i][k];
      // Front and back get different constants, both exact in binary, so the recorded colour tells
      // which side was chosen and can be compared exactly.
      captured[i * floats + front.offset / 4 + k] = 0.25f;
      captured[i * floats + back.offset / 4 + k] = 0.75f;
    }
  }
  qmStandinSetCaptureVertices(captured.data(), 3, floats);
  const auto lit = parse(run(GL_3D_COLOR, [&] { immediate(GL_TRIANGLES, 3); }), 7);
  G(glEnable)(GL_CULL_FACE);
  const auto culled = run(GL_3D_COLOR, [&] { immediate(GL_TRIANGLES, 3); });
  qmStandinSetCaptureVertices(nullptr, 0, 0);
  ASSERT_EQ(lit.size(), 1u);
  for (const auto& v : lit[0].vertices)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(v[3 + size_t(k)], 0.75f);
  EXPECT_TRUE(culled.empty());
}

TEST_F(FeedbackE2e, SelectionHitsCarryTheDepthRangeAndCulledTrianglesNone) {
  GLuint names[64] = {};
  G(glEnable)(GL_CULL_FACE);
  // Names one hit-record run: the buffer is given before the mode is entered, and a name is pushed
  // so that the record has one. Leaving the mode returns the number of hits.
  auto select = [&](const std::vector<Clip4>& clip) {
    G(glSelectBuffer)(64, names);
    G(glRenderMode)(GL_SELECT);
    G(glInitNames)();
    G(glPushName)(7);
    immediate(GL_TRIANGLES, uint32_t(clip.size()));
    return G(glRenderMode)(GL_RENDER);
  };
  const std::vector<Clip4> front = {{-0.5f, -0.5f, -0.5f, 1}, {0.5f, -0.5f, 0.0f, 1}, {0, 0.5f, 0.5f, 1}};
  select(front);  // selects the programs
  const HwSoftCapture& cap = hwc_->softCapture;
  auto captureAndSelect = [&](const std::vector<Clip4>& clip) {
    const uint32_t floats = cap.stride / 4;
    std::vector<float> captured(clip.size() * floats, 0.0f);
    for (size_t i = 0; i < clip.size(); ++i)
      for (int k = 0; k < 4; ++k) captured[i * floats + cap.outputs[0].offset / 4 + k] = clip[i][k];
    qmStandinSetCaptureVertices(captured.data(), uint32_t(clip.size()), floats);
    const GLint hits = select(clip);
    qmStandinSetCaptureVertices(nullptr, 0, 0);
    return hits;
  };
  ASSERT_EQ(captureAndSelect(front), 1);
  // A record is the number of names, the least and greatest depth scaled to the full unsigned
  // range, then the names. Clip z from -0.5 to 0.5 becomes depth 0.25 to 0.75.
  EXPECT_EQ(names[0], 1u);
  EXPECT_NEAR(double(names[1]) / 4294967295.0, 0.25, 1e-6);
  EXPECT_NEAR(double(names[2]) / 4294967295.0, 0.75, 1e-6);
  EXPECT_EQ(names[3], 7u);
  // Swapping the last two vertices turns the triangle clockwise, so it is a back face.
  const std::vector<Clip4> back = {front[0], front[2], front[1]};
  EXPECT_EQ(captureAndSelect(back), 0);
}

TEST_F(FeedbackE2e, RasterPositionOnTheGeneralPath) {
  G(glEnable)(GL_LIGHTING);
  G(glRasterPos2f)(0, 0);  // selects the programs
  const HwSoftCapture& cap = hwc_->softCapture;
  // One vertex is captured, so the array's size is also its floats per vertex. The position passed
  // to glRasterPos2f has no part in the expected result.
  auto rasterPos = [&](const Clip4& clip) {
    std::vector<float> captured(cap.stride / 4, 0.0f);
    for (int k = 0; k < 4; ++k) captured[cap.outputs[0].offset / 4 + k] = clip[size_t(k)];
    qmStandinSetCaptureVertices(captured.data(), 1, uint32_t(captured.size()));
    G(glRasterPos2f)(0.25f, 0.25f);
    qmStandinSetCaptureVertices(nullptr, 0, 0);
  };
  GLboolean valid = 0;
  GLfloat position[4] = {};
  rasterPos({0.5f, -0.25f, 0.5f, 1});
  G(glGetBooleanv)(GL_CURRENT_RASTER_POSITION_VALID, &valid);
  G(glGetFloatv)(GL_CURRENT_RASTER_POSITION, position);
  EXPECT_EQ(valid, GL_TRUE);
  // By window() this is (48, 24, 0.75).
  const auto w = window({0.5f, -0.25f, 0.5f, 1});
  EXPECT_FLOAT_EQ(position[0], w[0]);
  EXPECT_FLOAT_EQ(position[1], w[1]);
  EXPECT_FLOAT_EQ(position[2], w[2]);
  // x = 1.5 exceeds w = 1, so the vertex is clipped and the raster position becomes invalid.
  rasterPos({1.5f, 0, 0, 1});
  G(glGetBooleanv)(GL_CURRENT_RASTER_POSITION_VALID, &valid);
  EXPECT_EQ(valid, GL_FALSE);

  // In GL_SELECT the valid position records a hit at its depth.
  GLuint names[16] = {};
  G(glSelectBuffer)(16, names);
  G(glRenderMode)(GL_SELECT);
  G(glInitNames)();
  G(glPushName)(3);
  rasterPos({0, 0, 0, 1});
  EXPECT_EQ(G(glRenderMode)(GL_RENDER), 1);
  EXPECT_NEAR(double(names[1]) / 4294967295.0, 0.5, 1e-6);
  EXPECT_EQ(G(glGetError)(), GLenum(GL_NO_ERROR));
}

// The contexts of one thread share the capture buffer. Another context's
// larger capture replaces it after this context's capture was bound to its
// stream-out slot: this context's next draws, on the GPU and in feedback,
// neither name the old buffer nor lose their vertices.
TEST_F(FeedbackE2e, AnotherContextGrowingTheSharedCaptureBufferLeavesThisOnesDrawsValid) {
  const std::vector<Clip4> triangle(kTwoTriangles.begin(), kTwoTriangles.begin() + 3);
  auto expectTriangle = [&](const std::vector<float>& out) {
    const auto r = parse(out, 3);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].vertices.size(), 3u);
    for (int v = 0; v < 3; ++v) expectVertex(r[0].vertices[v], triangle[size_t(v)]);
  };
  expectTriangle(feedback(GL_3D, triangle, [&] { arrays(GL_TRIANGLES, 3); }));
  const HwScreenStreams* streams = hwc_->screenStreams;
  ASSERT_NE(streams, nullptr);
  ASSERT_NE(streams->third, nullptr);
  // The size is copied because the buffer behind the pointer is expected to be replaced below.
  const uint32_t smallSize = streams->third->size;

  const EGLContext mine = eglGetCurrentContext();
  const EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
  ASSERT_TRUE(qmtest::eglMakeWindowCurrent(uint32_t(kSize)));
  GLContext* other = qmtest::eglCurrentGLContext();
  ASSERT_NE(other, gc_);
  ASSERT_EQ(__glDeviceHwContext(other->deviceTable)->screenStreams, streams);
  // A point in GL_3D takes four floats, so 1000 of them need at most 4000 and fit the 4096 of
  // run().
  run(GL_3D, [&] { arrays(GL_POINTS, 1000); });
  ASSERT_NE(streams->third, nullptr);
  ASSERT_GT(streams->third->size, smallSize) << "the other context's capture did not replace the buffer";

  // hwc_ belongs to the first context, so that context must be current again, on its own surface,
  // before feedback() reads its layout.
  ASSERT_TRUE(eglMakeCurrent(dpy_, surface, surface, mine));
  // Drawn in render mode and flushed, so the GPU path is exercised before feedback runs again.
  arrays(GL_TRIANGLES, 3);
  G(glFlush)();
  expectTriangle(feedback(GL_3D, triangle, [&] { arrays(GL_TRIANGLES, 3); }));
}

}  // namespace
