// Client-array draws end to end: arrays of several types set through Mesa's
// loader, glDrawArrays and glDrawElements with 8-bit indices, glFlush; the
// vertex elements, vertex-buffer slots and index buffer are decoded from the
// stand-in's submissions, and the bytes the GPU would fetch are read back
// from the buffer objects their relocations name. Two draws with a change
// between them (arrays, buffers and their storage, programs, other draws,
// flushes and contexts) fetch what a fresh context's draw fetches.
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
#include <type_traits>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "device/ffx_state.h"
#include "device/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"

namespace {

constexpr uint32_t kVertexBlock = 12;
constexpr uint32_t kIndexBlock = 2;
constexpr uint32_t kVertexBufferRelocation = 3;
constexpr uint32_t kIndexBufferRelocation = 4;

// The hardware context a submission ran on: the serial of its context
// buffer, which dword 1 of every command buffer names. The contexts of a
// thread share the kernel contexts; each keeps its registers in its buffer.
uint32_t contextOf(int submission) {
  QmStandinSubmission s{};
  return qmStandinGetSubmission(submission, &s) == 1 && s.dwordCount > 1 ? s.dwords[1] : ~0u;
}

// The last value written to a register and its relocation, across the
// packets of the draw's hardware context before the draw (another context's
// registers are its own).
struct RegWord {
  uint32_t value = 0;
  std::optional<CsPatch> patch;
};
std::optional<RegWord> lastWord(const std::vector<CsPacket>& packets, const CsDraw& draw,
                                uint32_t block, uint32_t index) {
  std::optional<RegWord> out;
  const uint32_t context = contextOf(draw.submission);
  for (const CsRegWrite* w : csFind<CsRegWrite>(packets)) {
    if (w->submission > draw.submission ||
        (w->submission == draw.submission && w->pos > draw.pos))
      break;
    if (w->block != block || index < w->index || index >= w->index + w->count) continue;
    if (w->submission != draw.submission && contextOf(w->submission) != context) continue;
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
  uint32_t element = 0;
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
    e.element = d;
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
  // decoded packets of what the draw submitted (with `all`, of what the
  // context submitted from its creation on).
  std::vector<CsPacket> run(const std::function<void()>& arrays, const std::function<void()>& draw,
                            bool all = false) {
    const int start = qmStandinSubmissionCount();
    EXPECT_NE(makeCurrent(qmtest::EglApi::Compat), nullptr);
    auto flush = fn<void (*)()>("glFlush");
    auto getError = fn<GLenum (*)()>("glGetError");
    arrays();
    flush();
    const int first = all ? start : qmStandinSubmissionCount();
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

// The GL calls of the draw-to-draw cases below.
struct FetchGl {
  void (*drawArrays)(GLenum, GLint, GLsizei);
  void (*drawElements)(GLenum, GLsizei, GLenum, const void*);
  void (*flush)();
  void (*enableClientState)(GLenum);
  void (*disableClientState)(GLenum);
  void (*enable)(GLenum);
  void (*vertexPointer)(GLint, GLenum, GLsizei, const void*);
  void (*colorPointer)(GLint, GLenum, GLsizei, const void*);
  void (*color4f)(GLfloat, GLfloat, GLfloat, GLfloat);
  void (*genBuffers)(GLsizei, GLuint*);
  void (*bindBuffer)(GLenum, GLuint);
  void (*bufferData)(GLenum, GLsizeiptr, const void*, GLenum);
  void (*bufferSubData)(GLenum, GLintptr, GLsizeiptr, const void*);
  void (*genVertexArrays)(GLsizei, GLuint*);
  void (*bindVertexArray)(GLuint);
  void (*genPrograms)(GLsizei, GLuint*);
  void (*bindProgram)(GLenum, GLuint);
  void (*programString)(GLenum, GLenum, GLsizei, const void*);
  void (*begin)(GLenum);
  void (*vertex3f)(GLfloat, GLfloat, GLfloat);
  void (*end)();
  void (*materialfv)(GLenum, GLenum, const GLfloat*);
  void (*rasterPos3f)(GLfloat, GLfloat, GLfloat);
  void (*vertex2f)(GLfloat, GLfloat);
  void (*texCoord2f)(GLfloat, GLfloat);
  void (*color3f)(GLfloat, GLfloat, GLfloat);
  bool load() {
    const auto get = [](auto& f, const char* name) {
      f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(eglGetProcAddress(name));
      return f != nullptr;
    };
    return get(drawArrays, "glDrawArrays") && get(drawElements, "glDrawElements") &&
           get(flush, "glFlush") && get(enableClientState, "glEnableClientState") &&
           get(disableClientState, "glDisableClientState") && get(enable, "glEnable") &&
           get(vertexPointer, "glVertexPointer") && get(colorPointer, "glColorPointer") &&
           get(color4f, "glColor4f") && get(genBuffers, "glGenBuffers") &&
           get(bindBuffer, "glBindBuffer") && get(bufferData, "glBufferData") &&
           get(bufferSubData, "glBufferSubData") && get(genVertexArrays, "glGenVertexArrays") &&
           get(bindVertexArray, "glBindVertexArray") && get(genPrograms, "glGenProgramsARB") &&
           get(bindProgram, "glBindProgramARB") && get(programString, "glProgramStringARB") &&
           get(begin, "glBegin") && get(vertex3f, "glVertex3f") && get(end, "glEnd") &&
           get(materialfv, "glMaterialfv") && get(rasterPos3f, "glRasterPos3f") &&
           get(vertex2f, "glVertex2f") && get(texCoord2f, "glTexCoord2f") &&
           get(color3f, "glColor3f");
  }
};
FetchGl gFetch;

// Six vertices: the draws read the first three (P) or the last three (Q).
const float kSix[18] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 2, 0.5f, 0, 0.5f, 2, 0};
const float* const kP = kSix;
const float* const kQ = kSix + 9;
const double kQDoubles[9] = {0.5, 0.5, 0, 2, 0.5, 0, 0.5, 2, 0};
const double kPDoubles[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
// Positions interleaved with a vertex of padding: a stride of 24 reads P.
const float kStrided[18] = {0, 0, 0, 9, 9, 9, 1, 0, 0, 9, 9, 9, 0, 1, 0, 9, 9, 9};
const uint8_t kByteColours[12] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
// P's positions, each followed by its colour of kByteColours: one block of
// stride 16 that both arrays read.
struct InterleavedVertex {
  float position[3];
  uint8_t colour[4];
};
const InterleavedVertex kInterleaved[3] = {{{0, 0, 0}, {255, 0, 0, 255}},
                                           {{1, 0, 0}, {0, 255, 0, 255}},
                                           {{0, 1, 0}, {0, 0, 255, 255}}};
const float kFloatColours[12] = {0.25f, 0, 0, 1, 0, 0.25f, 0, 1, 0, 0, 0.25f, 1};
// Index lists drawn through one client pointer whose contents change.
uint16_t gIndices[3] = {0, 1, 2};
GLuint gVaos[2];
// The first vertex of drawFromFirst.
GLint gFirst = 0;
// A vertex program passing the position and the colour, and one passing the
// position with a constant colour.
const char kColourProgram[] =
    "!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.color, vertex.color;\nEND\n";
const char kConstantProgram[] =
    "!!ARBvp1.0\nPARAM c = {0.5, 0.25, 1, 1};\nMOV result.position, vertex.position;\n"
    "MOV result.color, c;\nEND\n";

std::vector<std::vector<float>> vertices3(const float* v, int components = 3) {
  std::vector<std::vector<float>> out;
  for (int k = 0; k < 3; ++k) out.emplace_back(v + components * k, v + components * (k + 1));
  return out;
}
std::vector<std::vector<float>> byteColours() {
  std::vector<std::vector<float>> out;
  for (int k = 0; k < 3; ++k) {
    std::vector<float> c;
    for (int i = 0; i < 4; ++i) c.push_back(kByteColours[4 * k + i] / 255.0f);
    out.push_back(c);
  }
  return out;
}

void bufferOf(const void* data, GLsizeiptr bytes) {
  GLuint name = 0;
  gFetch.genBuffers(1, &name);
  gFetch.bindBuffer(GL_ARRAY_BUFFER, name);
  gFetch.bufferData(GL_ARRAY_BUFFER, bytes, data, GL_STATIC_DRAW);
}
// A stream-draw buffer of the six vertices, read from vertex gFirst.
void streamSix(GLint first) {
  gFetch.enableClientState(GL_VERTEX_ARRAY);
  GLuint name = 0;
  gFetch.genBuffers(1, &name);
  gFetch.bindBuffer(GL_ARRAY_BUFFER, name);
  gFetch.bufferData(GL_ARRAY_BUFFER, sizeof kSix, kSix, GL_STREAM_DRAW);
  gFetch.vertexPointer(3, GL_FLOAT, 0, nullptr);
  gFirst = first;
}
void clientPositions(const float* v) {
  gFetch.enableClientState(GL_VERTEX_ARRAY);
  gFetch.vertexPointer(3, GL_FLOAT, 0, v);
}
void bufferPositions(const float* v) {
  gFetch.enableClientState(GL_VERTEX_ARRAY);
  bufferOf(v, 36);
  gFetch.vertexPointer(3, GL_FLOAT, 0, nullptr);
}
void vertexProgram(const char* text) {
  GLuint name = 0;
  gFetch.genPrograms(1, &name);
  gFetch.bindProgram(GL_VERTEX_PROGRAM_ARB, name);
  gFetch.programString(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(strlen(text)),
                       text);
  gFetch.enable(GL_VERTEX_PROGRAM_ARB);
}
void drawThree() { gFetch.drawArrays(GL_TRIANGLES, 0, 3); }
void drawFromFirst() { gFetch.drawArrays(GL_TRIANGLES, gFirst, 3); }

// What the GPU fetches for the draw: per element with a bound slot its
// format, offset in the vertex and stride, and the values of the vertices.
std::string fetchState(const std::vector<CsPacket>& packets, const CsDraw& draw,
                       const std::vector<uint32_t>& vertices) {
  std::string why, out;
  for (const Element& e : elementsOf(packets, draw, &why)) {
    if (e.format == 0) continue;  // an element no attribute was given
    out += "element " + std::to_string(e.element) + " format " + std::to_string(e.format) +
           " offset " + std::to_string(e.offset) + " stride " + std::to_string(e.stride) + ":";
    for (uint32_t v : vertices) {
      auto values = fetch(e, v);
      out += " " + (values ? text(*values) : std::string("?"));
    }
    out += "\n";
  }
  return why + out;
}

// One change between two draws: the arrays and state before the first draw,
// the change, the draws (three vertices from 0 when null), and what the
// second draw must fetch at which vertices.
struct FetchChange {
  const char* name;
  void (*before)();
  void (*change)();
  void (*draws)();
  std::map<std::string, std::vector<std::vector<float>>> fetched;
  std::vector<uint32_t> vertices;
};

// Every change of what a draw's vertex set-up reads, between two draws of
// one context: the second draw fetches what the arrays hold at its call,
// with the elements, formats and strides that a fresh context's first draw
// of the same state has.
TEST_F(VertexFetchE2E, TheSecondDrawFetchesWhatAFreshSetUpFetchesAfterEachChange) {
  const std::vector<uint32_t> first3 = {0, 1, 2};
  const std::vector<FetchChange> cases = {
      {"glBufferData reallocates the bound buffer's storage", [] { bufferPositions(kP); },
       [] {
         float grown[30] = {};
         memcpy(grown, kQ, 36);
         gFetch.bufferData(GL_ARRAY_BUFFER, sizeof grown, grown, GL_STATIC_DRAW);
       },
       nullptr, {{"positions", vertices3(kQ)}}, first3},
      {"glBufferData of the same size keeps the storage", [] { bufferPositions(kP); },
       [] { gFetch.bufferData(GL_ARRAY_BUFFER, 36, kQ, GL_STATIC_DRAW); }, nullptr,
       {{"positions", vertices3(kQ)}}, first3},
      {"the array takes another buffer", [] { bufferPositions(kP); },
       [] {
         bufferOf(kQ, 36);
         gFetch.vertexPointer(3, GL_FLOAT, 0, nullptr);
       },
       nullptr, {{"positions", vertices3(kQ)}}, first3},
      {"glBufferSubData changes a buffer the GPU fetches", [] { bufferPositions(kP); },
       [] { gFetch.bufferSubData(GL_ARRAY_BUFFER, 0, 36, kQ); }, nullptr,
       {{"positions", vertices3(kQ)}}, first3},
      {"glBufferSubData changes a buffer whose doubles are converted",
       [] {
         gFetch.enableClientState(GL_VERTEX_ARRAY);
         bufferOf(kPDoubles, sizeof kPDoubles);
         gFetch.vertexPointer(3, GL_DOUBLE, 0, nullptr);
       },
       [] { gFetch.bufferSubData(GL_ARRAY_BUFFER, 0, sizeof kQDoubles, kQDoubles); }, nullptr,
       {{"positions", vertices3(kQ)}}, first3},
      {"glBufferSubData at offset 0 changes a stream-draw buffer the GPU fetches",
       [] { streamSix(0); }, [] { gFetch.bufferSubData(GL_ARRAY_BUFFER, 0, 36, kQ); },
       drawFromFirst, {{"positions", vertices3(kQ)}}, first3},
      {"glBufferSubData past offset 0 changes a stream-draw buffer the GPU fetches",
       [] { streamSix(3); }, [] { gFetch.bufferSubData(GL_ARRAY_BUFFER, 36, 36, kP); },
       drawFromFirst, {{"positions", vertices3(kP)}}, first3},
      {"a stream-draw buffer's sub-data between two streamed client-array draws",
       [] {
         streamSix(0);
         gFetch.bindBuffer(GL_ARRAY_BUFFER, 0);
         clientPositions(kP);
       },
       [] {
         GLuint name = 0;
         gFetch.genBuffers(1, &name);
         gFetch.bindBuffer(GL_ARRAY_BUFFER, name);
         gFetch.bufferData(GL_ARRAY_BUFFER, 36, kP, GL_STREAM_DRAW);
         gFetch.bufferSubData(GL_ARRAY_BUFFER, 12, 24, kQ);
         gFetch.bindBuffer(GL_ARRAY_BUFFER, 0);
         gFetch.vertexPointer(3, GL_FLOAT, 0, kQ);
       },
       nullptr, {{"positions", vertices3(kQ)}}, first3},
      {"the client pointer moves", [] { clientPositions(kP); },
       [] { gFetch.vertexPointer(3, GL_FLOAT, 0, kQ); }, nullptr, {{"positions", vertices3(kQ)}},
       first3},
      {"the stride changes", [] { clientPositions(kStrided); },
       [] { gFetch.vertexPointer(3, GL_FLOAT, 24, kStrided); }, nullptr,
       {{"positions", vertices3(kP)}}, first3},
      {"a buffer's stride changes",
       [] {
         gFetch.enableClientState(GL_VERTEX_ARRAY);
         bufferOf(kStrided, sizeof kStrided);
         gFetch.vertexPointer(3, GL_FLOAT, 0, nullptr);
       },
       [] { gFetch.vertexPointer(3, GL_FLOAT, 24, nullptr); }, nullptr,
       {{"positions", vertices3(kP)}}, first3},
      {"the size changes at the same pointer and stride",
       [] {
         gFetch.enableClientState(GL_VERTEX_ARRAY);
         gFetch.vertexPointer(3, GL_FLOAT, 12, kP);
       },
       [] { gFetch.vertexPointer(2, GL_FLOAT, 12, kP); }, nullptr,
       {{"positions", {{0, 0}, {1, 0}, {0, 1}}}}, first3},
      {"the format changes",
       [] {
         clientPositions(kP);
         gFetch.colorPointer(4, GL_UNSIGNED_BYTE, 0, kByteColours);
         gFetch.enableClientState(GL_COLOR_ARRAY);
       },
       [] { gFetch.colorPointer(4, GL_FLOAT, 0, kFloatColours); }, nullptr,
       {{"positions", vertices3(kP)}, {"colours", vertices3(kFloatColours, 4)}}, first3},
      {"an array is enabled", [] { clientPositions(kP); },
       [] {
         gFetch.colorPointer(4, GL_UNSIGNED_BYTE, 0, kByteColours);
         gFetch.enableClientState(GL_COLOR_ARRAY);
       },
       nullptr, {{"positions", vertices3(kP)}, {"colours", byteColours()}}, first3},
      {"an array of an interleaved block is enabled",
       [] {
         gFetch.enableClientState(GL_VERTEX_ARRAY);
         gFetch.vertexPointer(3, GL_FLOAT, sizeof(InterleavedVertex), kInterleaved);
         gFetch.colorPointer(4, GL_UNSIGNED_BYTE, sizeof(InterleavedVertex),
                             kInterleaved[0].colour);
       },
       [] { gFetch.enableClientState(GL_COLOR_ARRAY); }, nullptr,
       {{"positions", vertices3(kP)}, {"colours", byteColours()}}, first3},
      {"an array is disabled",
       [] {
         clientPositions(kP);
         gFetch.colorPointer(4, GL_UNSIGNED_BYTE, 0, kByteColours);
         gFetch.enableClientState(GL_COLOR_ARRAY);
       },
       [] { gFetch.disableClientState(GL_COLOR_ARRAY); }, nullptr, {{"positions", vertices3(kP)}},
       first3},
      {"another vertex array object is bound",
       [] {
         gFetch.genVertexArrays(2, gVaos);
         gFetch.bindVertexArray(gVaos[1]);
         bufferPositions(kQ);
         gFetch.bindVertexArray(gVaos[0]);
         bufferPositions(kP);
       },
       [] { gFetch.bindVertexArray(gVaos[1]); }, nullptr, {{"positions", vertices3(kQ)}}, first3},
      {"a vertex program that reads the colour array is bound",
       [] {
         clientPositions(kP);
         gFetch.colorPointer(4, GL_UNSIGNED_BYTE, 0, kByteColours);
         gFetch.enableClientState(GL_COLOR_ARRAY);
         vertexProgram(kConstantProgram);
       },
       [] { vertexProgram(kColourProgram); }, nullptr,
       {{"positions", vertices3(kP)}, {"colours", byteColours()}}, first3},
      {"the current colour a vertex program reads changes",
       [] {
         clientPositions(kP);
         vertexProgram(kColourProgram);
         gFetch.color4f(1, 0, 0, 1);
       },
       [] { gFetch.color4f(0, 0.5f, 1, 1); }, nullptr,
       {{"positions", vertices3(kP)}, {"colour", {{0, 0.5f, 1, 1}, {0, 0.5f, 1, 1}, {0, 0.5f, 1, 1}}}},
       first3},
      {"two colours a vertex program reads between the draws: the later one is drawn",
       [] {
         clientPositions(kP);
         vertexProgram(kColourProgram);
         gFetch.color4f(1, 0, 0, 1);
       },
       [] {
         gFetch.color4f(0.25f, 0.75f, 0, 0.5f);
         gFetch.color4f(0.5f, 0, 0.25f, 1);
       },
       nullptr,
       {{"positions", vertices3(kP)}, {"colour", {{0.5f, 0, 0.25f, 1}, {0.5f, 0, 0.25f, 1}, {0.5f, 0, 0.25f, 1}}}},
       first3},
      {"the first vertex moves",
       [] {
         clientPositions(kSix);
         gFirst = 0;
       },
       [] { gFirst = 3; }, drawFromFirst, {{"positions", vertices3(kQ)}}, first3},
      {"a buffer's first vertex moves",
       [] {
         gFetch.enableClientState(GL_VERTEX_ARRAY);
         bufferOf(kSix, sizeof kSix);
         gFetch.vertexPointer(3, GL_FLOAT, 0, nullptr);
         gFirst = 0;
       },
       [] { gFirst = 3; }, drawFromFirst, {{"positions", vertices3(kQ)}}, first3},
      {"the client indices of the same call change",
       [] {
         clientPositions(kSix);
         gIndices[0] = 0, gIndices[1] = 1, gIndices[2] = 2;
       },
       [] { gIndices[0] = 3, gIndices[1] = 4, gIndices[2] = 5; },
       [] { gFetch.drawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, gIndices); },
       {{"positions", vertices3(kQ)}}, {3, 4, 5}},
      {"a glBegin/glEnd triangle is drawn between", [] { clientPositions(kP); },
       [] {
         gFetch.begin(GL_TRIANGLES);
         for (int v = 0; v < 3; ++v) gFetch.vertex3f(kQ[3 * v], kQ[3 * v + 1], kQ[3 * v + 2]);
         gFetch.end();
       },
       nullptr, {{"positions", vertices3(kP)}}, first3},
      {"a glBegin/glEnd triangle that changes the material inside is drawn between",
       [] {
         clientPositions(kP);
         gFetch.enable(GL_LIGHTING);
       },
       [] {
         const float diffuse[4] = {0.5f, 0.25f, 1, 1};
         gFetch.begin(GL_TRIANGLES);
         gFetch.vertex3f(kQ[0], kQ[1], kQ[2]);
         gFetch.materialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
         gFetch.vertex3f(kQ[3], kQ[4], kQ[5]);
         gFetch.vertex3f(kQ[6], kQ[7], kQ[8]);
         gFetch.end();
       },
       nullptr, {{"positions", vertices3(kP)}}, first3},
      {"a raster position is set between", [] { clientPositions(kP); },
       [] { gFetch.rasterPos3f(0.5f, 0.25f, 0); }, nullptr, {{"positions", vertices3(kP)}},
       first3},
      {"a raster position is set between draws from a buffer", [] { bufferPositions(kP); },
       [] { gFetch.rasterPos3f(0.5f, 0.25f, 0); }, nullptr, {{"positions", vertices3(kP)}},
       first3},
      {"glFlush starts a new command buffer", [] { clientPositions(kP); },
       [] { gFetch.flush(); }, nullptr, {{"positions", vertices3(kP)}}, first3},
      {"a buffer drawn across glFlush", [] { bufferPositions(kP); }, [] { gFetch.flush(); },
       nullptr, {{"positions", vertices3(kP)}}, first3},
  };
  for (const FetchChange& c : cases) {
    SCOPED_TRACE(c.name);
    void (*draw)() = c.draws ? c.draws : drawThree;
    // A draw with the change, the same draw with the same GL calls.
    auto packets = run([&] { ASSERT_TRUE(gFetch.load()); c.before(); },
                       [&] {
                         draw();
                         c.change();
                         draw();
                       });
    ASSERT_EQ(csProblems(packets), "") << csDump(packets);
    auto draws = csFind<CsDraw>(packets);
    ASSERT_GE(draws.size(), 2u) << csDump(packets);
    expectFetched(packets, *draws.back(), c.fetched, c.vertices);
    const std::string again = fetchState(packets, *draws.back(), c.vertices);

    // Its registers may have been written before the draw.
    packets = run([&] { ASSERT_TRUE(gFetch.load()); c.before(); c.change(); }, draw, true);
    draws = csFind<CsDraw>(packets);
    ASSERT_FALSE(draws.empty()) << csDump(packets);
    EXPECT_EQ(again, fetchState(packets, *draws.back(), c.vertices));
  }
}

// The attributes of a glBegin/glEnd triangle: the positions of P or Q
// (two or three components), with or without a colour of three or four
// components and a texture coordinate.
struct PairLayout {
  const float* positions = kP;
  int positionSize = 3;
  int colourSize = 4;  // 0: none
  bool texCoord = false;
};
PairLayout gPair;
const float kPairCoords[6] = {0.25f, 0.5f, 1, -2, 0.75f, 3.5f};
void drawPair() {
  gFetch.begin(GL_TRIANGLES);
  for (int v = 0; v < 3; ++v) {
    const float* c = kFloatColours + 4 * v;
    if (gPair.colourSize == 4) gFetch.color4f(c[0], c[1], c[2], c[3]);
    if (gPair.colourSize == 3) gFetch.color3f(c[0], c[1], c[2]);
    if (gPair.texCoord) gFetch.texCoord2f(kPairCoords[2 * v], kPairCoords[2 * v + 1]);
    const float* p = gPair.positions + 3 * v;
    if (gPair.positionSize == 2)
      gFetch.vertex2f(p[0], p[1]);
    else
      gFetch.vertex3f(p[0], p[1], p[2]);
  }
  gFetch.end();
}

// Every change of what a glBegin/glEnd triangle's vertex set-up reads
// between two triangles of one context, and draws of other layouts between
// two triangles of the same: the second triangle fetches its own vertices
// with the elements a fresh context's first triangle has.
TEST_F(VertexFetchE2E, TheSecondGlBeginGlEndTriangleFetchesWhatAFreshSetUpFetches) {
  const std::vector<uint32_t> first3 = {0, 1, 2};
  const auto colours4 = vertices3(kFloatColours, 4);
  std::vector<std::vector<float>> colours3;
  for (int v = 0; v < 3; ++v)
    colours3.push_back({kFloatColours[4 * v], kFloatColours[4 * v + 1], kFloatColours[4 * v + 2]});
  const std::vector<FetchChange> cases = {
      {"the same attributes with other values", [] { gPair = {}; },
       [] { gPair.positions = kQ; }, drawPair,
       {{"positions", vertices3(kQ)}, {"colours", colours4}}, first3},
      {"a colour is added", [] { gPair = {.colourSize = 0}; }, [] { gPair.colourSize = 4; },
       drawPair, {{"positions", vertices3(kP)}, {"colours", colours4}}, first3},
      {"the colour takes three components", [] { gPair = {}; }, [] { gPair.colourSize = 3; },
       drawPair, {{"positions", vertices3(kP)}, {"colours", colours3}}, first3},
      {"a texture coordinate is added", [] { gPair = {}; }, [] { gPair.texCoord = true; },
       drawPair, {{"positions", vertices3(kP)}, {"colours", colours4}}, first3},
      {"the position takes two components", [] { gPair = {}; },
       [] { gPair.positionSize = 2; }, drawPair,
       {{"positions", {{0, 0}, {1, 0}, {0, 1}}}, {"colours", colours4}}, first3},
      {"other attribute sizes of the same vertex size", [] { gPair = {.colourSize = 3}; },
       [] { gPair = {.positionSize = 2, .colourSize = 4}; }, drawPair,
       {{"positions", {{0, 0}, {1, 0}, {0, 1}}}, {"colours", colours4}}, first3},
      {"a vertex program that reads the colour is bound", [] { gPair = {}; },
       [] { vertexProgram(kColourProgram); }, drawPair,
       {{"positions", vertices3(kP)}, {"colours", colours4}}, first3},
      {"a draw of byte colours from client arrays between", [] { gPair = {}; },
       [] {
         clientPositions(kQ);
         gFetch.colorPointer(4, GL_UNSIGNED_BYTE, 0, kByteColours);
         gFetch.enableClientState(GL_COLOR_ARRAY);
         drawThree();
         gFetch.disableClientState(GL_COLOR_ARRAY);
         gFetch.disableClientState(GL_VERTEX_ARRAY);
       },
       drawPair, {{"positions", vertices3(kP)}, {"colours", colours4}}, first3},
      {"a draw from a buffer between", [] { gPair = {}; },
       [] {
         bufferPositions(kQ);
         drawThree();
         gFetch.disableClientState(GL_VERTEX_ARRAY);
         gFetch.bindBuffer(GL_ARRAY_BUFFER, 0);
       },
       drawPair, {{"positions", vertices3(kP)}, {"colours", colours4}}, first3},
      {"a triangle that changes the material inside is drawn between",
       [] {
         gPair = {};
         gFetch.enable(GL_LIGHTING);
       },
       [] {
         const float diffuse[4] = {0.5f, 0.25f, 1, 1};
         gFetch.begin(GL_TRIANGLES);
         gFetch.vertex3f(kQ[0], kQ[1], kQ[2]);
         gFetch.materialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
         gFetch.vertex3f(kQ[3], kQ[4], kQ[5]);
         gFetch.vertex3f(kQ[6], kQ[7], kQ[8]);
         gFetch.end();
       },
       drawPair, {{"positions", vertices3(kP)}}, first3},
  };
  for (const FetchChange& c : cases) {
    SCOPED_TRACE(c.name);
    auto packets = run([&] { ASSERT_TRUE(gFetch.load()); c.before(); },
                       [&] {
                         c.draws();
                         c.change();
                         c.draws();
                       });
    ASSERT_EQ(csProblems(packets), "") << csDump(packets);
    auto draws = csFind<CsDraw>(packets);
    ASSERT_GE(draws.size(), 2u) << csDump(packets);
    expectFetched(packets, *draws.back(), c.fetched, c.vertices);
    const std::string again = fetchState(packets, *draws.back(), c.vertices);

    packets = run([&] { ASSERT_TRUE(gFetch.load()); c.before(); c.change(); }, c.draws, true);
    draws = csFind<CsDraw>(packets);
    ASSERT_FALSE(draws.empty()) << csDump(packets);
    EXPECT_EQ(again, fetchState(packets, *draws.back(), c.vertices));
  }
}

// The element buffer's storage made anew by glBufferData between two draws:
// the second draw reads its indices from the new storage.
TEST_F(VertexFetchE2E, AnElementBufferReallocatedBetweenDrawsIsReadFromItsNewStorage) {
  ASSERT_TRUE(gFetch.load());
  static const uint16_t kFirst[3] = {0, 1, 2};
  static uint16_t grown[24] = {5, 4, 3};
  const auto packets = run(
      [&] {
        gFetch.enableClientState(GL_VERTEX_ARRAY);
        bufferOf(kSix, sizeof kSix);
        gFetch.vertexPointer(3, GL_FLOAT, 0, nullptr);
        GLuint name = 0;
        gFetch.genBuffers(1, &name);
        gFetch.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
        gFetch.bufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kFirst, kFirst, GL_STATIC_DRAW);
      },
      [&] {
        gFetch.drawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
        gFetch.bufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof grown, grown, GL_STATIC_DRAW);
        gFetch.drawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
      });
  ASSERT_EQ(csProblems(packets), "") << csDump(packets);
  const auto draws = csFind<CsDraw>(packets);
  ASSERT_GE(draws.size(), 2u) << csDump(packets);
  auto address = lastWord(packets, *draws.back(), kIndexBlock, 1);
  auto offset = lastWord(packets, *draws.back(), kIndexBlock, 2);
  ASSERT_TRUE(address && address->patch && !address->patch->null()) << csDump(packets);
  uint16_t read[3] = {};
  ASSERT_EQ(qmStandinReadObject(address->patch->handle,
                                uint64_t(address->patch->offset) + (offset ? offset->value : 0),
                                read, sizeof read),
            1)
      << "the index buffer's address names storage that is gone";
  EXPECT_EQ(std::vector<uint16_t>(read, read + 3), std::vector<uint16_t>(grown, grown + 3));
  expectFetched(packets, *draws.back(), {{"positions", vertices3(kQ)}}, {3, 4, 5});
}

// Another context of the thread draws between two unchanged draws of this
// one: both share the streaming buffers, and this context's second draw
// still fetches its own vertices.
TEST_F(VertexFetchE2E, AnotherContextDrawingBetweenTwoUnchangedDrawsLeavesThemTheirVertices) {
  ASSERT_TRUE(gFetch.load());
  for (bool buffer : {false, true}) {
    SCOPED_TRACE(buffer ? "buffer object" : "client array");
    const auto packets = run([&] { buffer ? bufferPositions(kP) : clientPositions(kP); },
                             [&] {
                               EGLContext mine = made_.back();
                               drawThree();
                               ASSERT_NE(makeCurrent(qmtest::EglApi::Compat), nullptr);
                               buffer ? bufferPositions(kQ) : clientPositions(kQ);
                               drawThree();
                               gFetch.flush();
                               ASSERT_TRUE(
                                   eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, mine));
                               drawThree();
                             });
    ASSERT_EQ(csProblems(packets), "") << csDump(packets);
    const auto draws = csFind<CsDraw>(packets);
    ASSERT_GE(draws.size(), 3u) << csDump(packets);
    expectFetched(packets, *draws.back(), {{"positions", vertices3(kP)}}, {0, 1, 2});
    expectFetched(packets, *draws[draws.size() - 2], {{"positions", vertices3(kQ)}}, {0, 1, 2});
  }
}

// A texture-coordinate array whose size changes between draws of the same
// arrays: each draw's fixed-function vertex key holds the size the array has
// at its call, also after draws that changed nothing, and the vertex
// program the draw runs is the one of that key.
TEST_F(VertexFetchE2E, ATextureCoordinateSizeChangedBetweenDrawsReachesTheVertexProgram) {
  ASSERT_TRUE(gFetch.load());
  GLContext* gc = makeCurrent(qmtest::EglApi::Compat);
  ASSERT_NE(gc, nullptr);
  HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
  ASSERT_NE(hwc, nullptr);
  auto texCoordPointer = fn<void (*)(GLint, GLenum, GLsizei, const void*)>("glTexCoordPointer");
  ASSERT_NE(texCoordPointer, nullptr);
  static const float kCoords[12] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1};
  clientPositions(kP);
  gFetch.enableClientState(GL_TEXTURE_COORD_ARRAY);
  for (GLint size : {2, 3, 3, 4, 1, 1, 2}) {
    SCOPED_TRACE(size);
    texCoordPointer(size, GL_FLOAT, 0, kCoords);
    drawThree();
    const FfVertexState& vs = hwc->ffVertex;
    EXPECT_EQ(__glQ7ExcKeyTexCoordSize(vs.key, 0), uint32_t(size));
    ASSERT_NE(vs.current, nullptr);
    EXPECT_EQ(memcmp(&vs.current->key, &vs.key, sizeof vs.key), 0) << "the key's own program";
  }
  gFetch.flush();
}

}  // namespace
