// Client-array draws end to end: arrays of several types set through Mesa's
// loader, glDrawArrays and glDrawElements with 8-bit indices, glFlush; the
// vertex elements, vertex-buffer slots and index buffer are decoded from the
// stand-in's submissions, and the bytes the GPU would fetch are read back
// from the buffer objects their relocations name.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "egl_support.h"

namespace {

constexpr uint32_t kVertexBlock = 12;
constexpr uint32_t kIndexBlock = 2;
constexpr uint32_t kVertexBufferRelocation = 3;
constexpr uint32_t kIndexBufferRelocation = 4;

// The last value written to a register and its relocation, across the
// packets before position `before` of the draw's submission.
struct RegWord {
  uint32_t value = 0;
  std::optional<CsPatch> patch;
};
std::optional<RegWord> lastWord(const std::vector<CsPacket>& packets, const CsDraw& draw,
                                uint32_t block, uint32_t index) {
  std::optional<RegWord> out;
  for (const CsRegWrite* w : csFind<CsRegWrite>(packets)) {
    if (w->submission > draw.submission ||
        (w->submission == draw.submission && w->pos > draw.pos))
      break;
    if (w->block != block || index < w->index || index >= w->index + w->count) continue;
    const uint32_t k = index - w->index;
    RegWord r = out.value_or(RegWord{});
    if (w->masked)
      r.value = (r.value & ~w->masks[k]) | (w->values[k] & w->masks[k]);
    else
      r.value = w->values[k];
    r.patch = w->patches[k];
    out = r;
  }
  return out;
}

// One vertex element as the GPU would fetch it for the draw.
struct Element {
  uint32_t slot = 0, format = 0, offset = 0;
  uint32_t handle = 0;      // the slot's buffer object
  uint64_t base = 0;        // byte of the draw's first vertex in it
  uint32_t stride = 0;
};

// The elements 0-15 written before the draw whose slot holds a relocated
// vertex buffer.
std::vector<Element> elementsOf(const std::vector<CsPacket>& packets, const CsDraw& draw,
                                std::string* why) {
  std::vector<Element> out;
  for (uint32_t d = 0; d < 16; ++d) {
    auto w0 = lastWord(packets, draw, kVertexBlock, 128 + 2 * d);
    auto w1 = lastWord(packets, draw, kVertexBlock, 129 + 2 * d);
    if (!w0 || !w1) continue;
    Element e;
    e.slot = w0->value & 0x1F;
    e.format = (w0->value >> 8) & 0x3F;
    e.offset = w1->value;
    auto address = lastWord(packets, draw, kVertexBlock, 4 * e.slot);
    auto start = lastWord(packets, draw, kVertexBlock, 4 * e.slot + 1);
    auto stride = lastWord(packets, draw, kVertexBlock, 4 * e.slot + 3);
    if (!address || !address->patch || address->patch->null()) continue;
    if (address->patch->type != kVertexBufferRelocation) {
      *why += "element " + std::to_string(d) + ": slot address has relocation type " +
              std::to_string(address->patch->type) + "\n";
      continue;
    }
    e.handle = address->patch->handle;
    e.base = uint64_t(address->patch->offset) + (start ? start->value : 0);
    e.stride = stride ? stride->value & 0xFFF : 0;
    out.push_back(e);
  }
  return out;
}

// Components of one vertex of the element as floats: the four float formats
// (1, 4, 12, 31 for four to one components) and normalised unsigned bytes
// (20 for four).
std::optional<std::vector<float>> fetch(const Element& e, uint32_t vertex) {
  const uint64_t at = e.base + uint64_t(vertex) * e.stride + e.offset;
  int floats = 0;
  switch (e.format) {
    case 1: floats = 4; break;
    case 4: floats = 3; break;
    case 12: floats = 2; break;
    case 31: floats = 1; break;
    case 20: {
      uint8_t b[4];
      if (!qmStandinReadObject(e.handle, at, b, 4)) return std::nullopt;
      return std::vector<float>{b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, b[3] / 255.0f};
    }
    default: return std::nullopt;
  }
  std::vector<float> v(static_cast<size_t>(floats));
  if (!qmStandinReadObject(e.handle, at, v.data(), uint32_t(floats * 4))) return std::nullopt;
  return v;
}

bool near(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::fabs(a[i] - b[i]) > 1e-6f) return false;
  return true;
}

std::string text(const std::vector<float>& v) {
  std::string s = "(";
  for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
  return s + ")";
}

class VertexFetchE2E : public qmtest::EglTest {
 protected:
  template <typename F>
  F fn(const char* name) {
    F f = proc<F>(name);
    EXPECT_NE(f, nullptr) << name;
    return f;
  }

  // A fresh context, the arrays set up by `arrays`, the draw, glFlush; the
  // decoded packets of what the draw submitted.
  std::vector<CsPacket> run(const std::function<void()>& arrays, const std::function<void()>& draw) {
    EXPECT_NE(makeCurrent(qmtest::EglApi::Compat), nullptr);
    auto flush = fn<void (*)()>("glFlush");
    auto getError = fn<GLenum (*)()>("glGetError");
    arrays();
    flush();
    const int first = qmStandinSubmissionCount();
    draw();
    flush();
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    for (int i = first; i < qmStandinSubmissionCount(); ++i) {
      QmStandinSubmission s{};
      EXPECT_EQ(qmStandinGetSubmission(i, &s), 1);
      EXPECT_EQ(s.reason, uint32_t(QM_STANDIN_ACCEPTED)) << "submission " << i << " refused";
    }
    return csDecodeAll(first);
  }

  void setArrays();

  // Every expected attribute (its three vertices as floats) is fetched by
  // one of the draw's elements.
  void expectFetched(const std::vector<CsPacket>& packets, const CsDraw& draw,
                     const std::map<std::string, std::vector<std::vector<float>>>& expected,
                     const std::vector<uint32_t>& vertices) {
    std::string why;
    const auto elements = elementsOf(packets, draw, &why);
    EXPECT_EQ(why, "");
    for (const auto& [name, values] : expected) {
      bool found = false;
      std::string seen;
      for (const Element& e : elements) {
        bool all = true;
        for (size_t k = 0; k < vertices.size() && all; ++k) {
          auto v = fetch(e, vertices[k]);
          if (!v) {
            all = false;
            break;
          }
          if (k == 0) seen += " format " + std::to_string(e.format) + " " + text(*v);
          all = near(*v, values[k]);
        }
        found = found || all;
      }
      EXPECT_TRUE(found) << name << " is fetched by no element; first vertices seen:" << seen
                         << "\n" << csDump(packets);
    }
  }
};

// Three vertices: positions as signed 2_10_10_10 words in generic attribute
// 0 (which takes the position's place), normals as floats, colours as
// normalised unsigned bytes, texture coordinates as doubles; the fog
// coordinate is a current value (its other three components 0), the same
// for every vertex.
const float kNormals[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
const uint8_t kColours[12] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 51};
const double kTexCoords[6] = {0.25, 0.5, 1.0, -2.0, 1e-3, 3.5};
// x in bits 0-9, y 10-19, z 20-29, w 30-31; normalised: a field / 511, w / 1.
constexpr uint32_t packed(int x, int y, int z, int w) {
  return uint32_t(x & 0x3FF) | uint32_t(y & 0x3FF) << 10 | uint32_t(z & 0x3FF) << 20 |
         uint32_t(w & 3) << 30;
}
const uint32_t kPacked[3] = {packed(511, 0, -511, 1), packed(0, 511, 0, 0),
                             packed(-511, -511, 511, -1)};
constexpr float kFog = 0.75f;

std::map<std::string, std::vector<std::vector<float>>> expectedAttributes() {
  std::map<std::string, std::vector<std::vector<float>>> m;
  m["positions (packed)"] = {{1, 0, -1, 1}, {0, 1, 0, 0}, {-1, -1, 1, -1}};
  for (int v = 0; v < 3; ++v) {
    m["normals (float)"].push_back({kNormals[3 * v], kNormals[3 * v + 1], kNormals[3 * v + 2]});
    m["colours (unsigned byte)"].push_back(
        {kColours[4 * v] / 255.0f, kColours[4 * v + 1] / 255.0f, kColours[4 * v + 2] / 255.0f,
         kColours[4 * v + 3] / 255.0f});
    m["texture coordinates (double)"].push_back(
        {float(kTexCoords[2 * v]), float(kTexCoords[2 * v + 1])});
    m["fog coordinate (current value)"].push_back({kFog, 0, 0, 0});
  }
  return m;
}

void VertexFetchE2E::setArrays() {
  auto enable = proc<void (*)(GLenum)>("glEnableClientState");
  auto enableCap = proc<void (*)(GLenum)>("glEnable");
  auto attribPointer =
      proc<void (*)(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>("glVertexAttribPointer");
  auto enableAttrib = proc<void (*)(GLuint)>("glEnableVertexAttribArray");
  auto normalPointer = proc<void (*)(GLenum, GLsizei, const void*)>("glNormalPointer");
  auto colorPointer = proc<void (*)(GLint, GLenum, GLsizei, const void*)>("glColorPointer");
  auto texCoordPointer = proc<void (*)(GLint, GLenum, GLsizei, const void*)>("glTexCoordPointer");
  auto fogi = proc<void (*)(GLenum, GLint)>("glFogi");
  auto fogCoord = proc<void (*)(GLfloat)>("glFogCoordf");
  auto getError = proc<GLenum (*)()>("glGetError");
  ASSERT_TRUE(enable && enableCap && attribPointer && enableAttrib && normalPointer && colorPointer &&
              texCoordPointer && fogi && fogCoord && getError);
  attribPointer(0, 4, GL_INT_2_10_10_10_REV, GL_TRUE, 0, kPacked);
  enableAttrib(0);
  normalPointer(GL_FLOAT, 0, kNormals);
  colorPointer(4, GL_UNSIGNED_BYTE, 0, kColours);
  texCoordPointer(2, GL_DOUBLE, 0, kTexCoords);
  for (GLenum a : {GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY}) enable(a);
  enableCap(GL_FOG);
  fogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
  fogCoord(kFog);
  ASSERT_EQ(getError(), GLenum(GL_NO_ERROR));
}

TEST_F(VertexFetchE2E, ClientArraysOfSeveralTypesReachTheStreamingBufferAsTheGpuFetchesThem) {
  auto drawArrays = fn<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  ASSERT_NE(drawArrays, nullptr);
  const auto packets = run([&] { setArrays(); }, [&] { drawArrays(GL_TRIANGLES, 0, 3); });
  ASSERT_EQ(csProblems(packets), "") << csDump(packets);
  const auto draws = csFind<CsDraw>(packets);
  ASSERT_EQ(draws.size(), 1u) << csDump(packets);
  EXPECT_FALSE(draws[0]->indexed());
  expectFetched(packets, *draws[0], expectedAttributes(), {0, 1, 2});
}

TEST_F(VertexFetchE2E, EightBitIndicesAreWidenedToSixteenBitsInTheStreamingBuffer) {
  auto drawElements = fn<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
  ASSERT_NE(drawElements, nullptr);
  static const GLubyte kIndices[6] = {2, 1, 0, 0, 2, 1};
  const auto packets = run([&] { setArrays(); },
                           [&] { drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_BYTE, kIndices); });
  ASSERT_EQ(csProblems(packets), "") << csDump(packets);
  const auto draws = csFind<CsDraw>(packets);
  ASSERT_EQ(draws.size(), 1u) << csDump(packets);
  const CsDraw& draw = *draws[0];
  EXPECT_EQ(draw.indexSize, 2u) << "8-bit indices are drawn as 16-bit ones";
  EXPECT_EQ(draw.count, 6u);

  auto address = lastWord(packets, draw, kIndexBlock, 1);
  auto offset = lastWord(packets, draw, kIndexBlock, 2);
  ASSERT_TRUE(address && address->patch && !address->patch->null()) << csDump(packets);
  EXPECT_EQ(address->patch->type, kIndexBufferRelocation);
  const uint64_t at = uint64_t(address->patch->offset) + (offset ? offset->value : 0);
  uint16_t widened[6] = {};
  ASSERT_EQ(qmStandinReadObject(address->patch->handle, at, widened, sizeof widened), 1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(widened[i], kIndices[i]) << "index " << i;

  // The vertices the indices name are fetched as the arrays hold them.
  expectFetched(packets, draw, expectedAttributes(), {0, 1, 2});
}

// Whether packet p lies after draw a and before draw b.
bool betweenDraws(const CsHead& p, const CsDraw& a, const CsDraw& b) {
  const auto after = [](const CsHead& x, const CsHead& y) {
    return x.submission > y.submission || (x.submission == y.submission && x.pos > y.pos);
  };
  return after(p, a) && after(b, p);
}

// A client array drawn again with the same bytes is read where the last
// draw copied it: the second draw writes no state, no copy and no resolve.
// Changed bytes, or a streaming buffer that restarted over the copy, are
// copied again, and every draw fetches what the array holds at its call.
// (The stand-in's buffers are read after the draws: the restart comes in a
// run of its own.)
TEST_F(VertexFetchE2E, AClientArrayIsCopiedAgainOnlyWhenItsBytesOrTheCopyChanged) {
  auto drawArrays = fn<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  auto vertexPointer = fn<void (*)(GLint, GLenum, GLsizei, const void*)>("glVertexPointer");
  auto enable = fn<void (*)(GLenum)>("glEnableClientState");
  ASSERT_TRUE(drawArrays && vertexPointer && enable);
  float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::vector<std::vector<float>> first = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::vector<std::vector<float>> moved = {{0, 0, 0}, {1, 0.5f, 0}, {0, 1, 0}};

  auto packets = run([&] { enable(GL_VERTEX_ARRAY); },
                     [&] {
                       vertexPointer(3, GL_FLOAT, 0, positions);
                       drawArrays(GL_TRIANGLES, 0, 3);
                       drawArrays(GL_TRIANGLES, 0, 3);
                       positions[4] = 0.5f;
                       drawArrays(GL_TRIANGLES, 0, 3);
                     });
  ASSERT_EQ(csProblems(packets), "") << csDump(packets);
  auto draws = csFind<CsDraw>(packets);
  ASSERT_EQ(draws.size(), 3u) << csDump(packets);
  for (const CsRegWrite* w : csFind<CsRegWrite>(packets))
    EXPECT_FALSE(betweenDraws(*w, *draws[0], *draws[1]))
        << "register " << w->block << "." << w->index << " written again for an unchanged draw";
  for (const CsRange* r : csFind<CsRange>(packets))
    EXPECT_FALSE(betweenDraws(*r, *draws[0], *draws[1])) << "the unchanged copy is resolved again";
  struct Case {
    size_t draw;
    const std::vector<std::vector<float>>* values;
  };
  for (const Case& c : {Case{0, &first}, Case{1, &first}, Case{2, &moved}}) {
    SCOPED_TRACE("draw " + std::to_string(c.draw));
    expectFetched(packets, *draws[c.draw], {{"positions", *c.values}}, {0, 1, 2});
  }

  // Another context on the thread shares the streaming buffer: its nearly
  // whole-buffer copy cannot fit behind the first context's copy, so the
  // buffer restarts from its start over it, while the first context's slot
  // still names that copy.
  std::vector<float> filler(size_t(349434) * 3, 7.0f);
  packets = run([&] { enable(GL_VERTEX_ARRAY); },
                [&] {
                  EGLContext mine = made_.back();
                  vertexPointer(3, GL_FLOAT, 0, positions);
                  drawArrays(GL_TRIANGLES, 0, 3);
                  ASSERT_NE(makeCurrent(qmtest::EglApi::Compat), nullptr);
                  enable(GL_VERTEX_ARRAY);
                  vertexPointer(3, GL_FLOAT, 0, filler.data());
                  drawArrays(GL_POINTS, 0, GLsizei(filler.size() / 3));
                  proc<void (*)()>("glFlush")();
                  ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, mine));
                  drawArrays(GL_TRIANGLES, 0, 3);
                });
  // The other context's set-up draws too: the first context's draw is the last.
  draws = csFind<CsDraw>(packets);
  ASSERT_FALSE(draws.empty());
  EXPECT_EQ(draws.back()->count, 3u) << csDump(packets);
  expectFetched(packets, *draws.back(), {{"positions", moved}}, {0, 1, 2});
}


// The contexts of one thread share the streaming buffers. Another context's
// copy larger than the whole buffer replaces it while this context's slot
// still binds it: the old buffer stays until no binding holds it, and this
// context's next draw binds the new one and fetches its own vertices.
TEST_F(VertexFetchE2E, AnotherContextGrowingTheSharedStreamingBufferLeavesThisOnesBindingValid) {
  auto drawArrays = fn<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  auto vertexPointer = fn<void (*)(GLint, GLenum, GLsizei, const void*)>("glVertexPointer");
  auto enable = fn<void (*)(GLenum)>("glEnableClientState");
  ASSERT_TRUE(drawArrays && vertexPointer && enable);
  float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::vector<float> large(size_t(400000) * 3, 7.0f);  // 4.8 MB
  const auto packets = run([&] { enable(GL_VERTEX_ARRAY); },
                           [&] {
                             EGLContext mine = made_.back();
                             vertexPointer(3, GL_FLOAT, 0, positions);
                             drawArrays(GL_TRIANGLES, 0, 3);
                             ASSERT_NE(makeCurrent(qmtest::EglApi::Compat), nullptr);
                             enable(GL_VERTEX_ARRAY);
                             vertexPointer(3, GL_FLOAT, 0, large.data());
                             drawArrays(GL_POINTS, 0, GLsizei(large.size() / 3));
                             ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, mine));
                             positions[0] = 0.25f;
                             drawArrays(GL_TRIANGLES, 0, 3);
                           });
  // The other context's first submission (its set-up blits included)
  // decodes cleanly too.
  ASSERT_EQ(csProblems(packets), "") << csDump(packets);
  // The other context's set-up draws too: this context's draw is the last.
  const auto draws = csFind<CsDraw>(packets);
  ASSERT_FALSE(draws.empty());
  EXPECT_EQ(draws.back()->count, 3u) << csDump(packets);
  expectFetched(packets, *draws.back(), {{"positions", {{0.25f, 0, 0}, {1, 0, 0}, {0, 1, 0}}}},
                {0, 1, 2});
}

}  // namespace
