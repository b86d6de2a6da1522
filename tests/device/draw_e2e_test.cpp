// Draws end to end: GL calls through Mesa's loader into a compatibility
// context made current on the GBM device, glFlush, and the draw packets read
// back from the stand-in's accepted submissions with the command-stream
// decoder. Draws are found among the decoded packets, never at a fixed
// position: the initial state and the state groups come before them.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "egl_support.h"

namespace {

using Words = std::vector<uint32_t>;

class DrawE2E : public qmtest::EglTest {
 protected:
  void SetUp() override {
    EglTest::SetUp();
    if (HasFatalFailure()) return;
    flush_ = proc<void (*)()>("glFlush");
    getError_ = proc<GLenum (*)()>("glGetError");
    drawArrays_ = proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
    ASSERT_TRUE(flush_ && getError_ && drawArrays_);
  }

  // A fresh context made current (so its first draw carries the initial
  // state), the calls, glFlush; the decoded packets of every submission the
  // calls and the flush made, each of which must have been accepted.
  std::vector<CsPacket> run(const std::function<void()>& calls, int* submissions = nullptr) {
    EXPECT_NE(makeCurrent(qmtest::EglApi::Compat), nullptr);
    flush_();
    const int first = qmStandinSubmissionCount();
    calls();
    flush_();
    EXPECT_EQ(getError_(), GLenum(GL_NO_ERROR));
    const int count = qmStandinSubmissionCount();
    for (int i = first; i < count; ++i) {
      QmStandinSubmission s{};
      EXPECT_EQ(qmStandinGetSubmission(i, &s), 1);
      EXPECT_EQ(s.reason, uint32_t(QM_STANDIN_ACCEPTED)) << "submission " << i << " refused";
    }
    if (submissions) *submissions = count - first;
    return csDecodeAll(first);
  }

  // Draw packets as text, so that a mismatch reads as hardware words.
  static std::string text(const std::vector<Words>& draws) {
    std::string s;
    char b[16];
    for (const Words& w : draws) {
      s += "{";
      for (size_t i = 0; i < w.size(); ++i) {
        snprintf(b, sizeof b, i ? ", %u" : "0x%08X", w[i]);
        s += b;
      }
      s += "} ";
    }
    return s.empty() ? "no draw packet" : s;
  }
  static std::string drawText(const std::vector<CsPacket>& packets) {
    std::vector<Words> out;
    for (const CsDraw* d : csFind<CsDraw>(packets)) out.push_back(d->words);
    return text(out);
  }

  void (*flush_)() = nullptr;
  GLenum (*getError_)() = nullptr;
  void (*drawArrays_)(GLenum, GLint, GLsizei) = nullptr;
};

TEST_F(DrawE2E, ThirtySixTrianglesWithNothingBoundGiveOneDrawBehindTheState) {
  int submissions = 0;
  const auto packets = run([&] { drawArrays_(GL_TRIANGLES, 0, 36); }, &submissions);
  EXPECT_EQ(submissions, 1);
  ASSERT_EQ(csProblems(packets), "") << csDump(packets);
  const auto draws = csFind<CsDraw>(packets);
  ASSERT_EQ(drawText(packets), text({{0x54300000u, 36, 0}})) << "decoded:\n" << csDump(packets);
  // The committed state comes first: no register write follows the draw.
  for (const CsRegWrite* w : csFind<CsRegWrite>(packets))
    EXPECT_LT(w->pos, draws[0]->pos) << "register write behind the draw:\n" << csDump(packets);
}

TEST_F(DrawE2E, EachGlDrawGivesItsDrawPacketOrNone) {
  auto shadeModel = proc<void (*)(GLenum)>("glShadeModel");
  auto polygonMode = proc<void (*)(GLenum, GLenum)>("glPolygonMode");
  auto edgeFlag = proc<void (*)(GLboolean)>("glEdgeFlag");
  auto enable = proc<void (*)(GLenum)>("glEnable");
  auto cullFace = proc<void (*)(GLenum)>("glCullFace");
  auto drawElementsInstanced =
      proc<void (*)(GLenum, GLsizei, GLenum, const void*, GLsizei)>("glDrawElementsInstanced");
  ASSERT_TRUE(shadeModel && polygonMode && edgeFlag && enable && cullFace && drawElementsInstanced);
  static const GLushort kStrip[6] = {0, 1, 2, 3, 4, 5};

  struct Case {
    const char* name;
    std::function<void()> calls;
    std::vector<Words> draws;  // in order
  };
  const Case cases[] = {
      {"quads, flat: code 12",
       [&] {
         shadeModel(GL_FLAT);
         drawArrays_(GL_QUADS, 0, 8);
       },
       {{0x54C00000u, 8, 0}}},
      {"quads, smooth: code 15",
       [&] {
         shadeModel(GL_SMOOTH);
         drawArrays_(GL_QUADS, 0, 8);
       },
       {{0x54F00000u, 8, 0}}},
      {"indexed strip, 16-bit indices, 4 instances",
       [&] { drawElementsInstanced(GL_TRIANGLE_STRIP, 6, GL_UNSIGNED_SHORT, kStrip, 4); },
       {{0x50400005u, 6, 4}}},
      {"both faces as lines, edge flag off: triangles write nothing, a strip draws",
       [&] {
         polygonMode(GL_FRONT_AND_BACK, GL_LINE);
         edgeFlag(GL_FALSE);
         drawArrays_(GL_TRIANGLES, 0, 36);
         drawArrays_(GL_TRIANGLE_STRIP, 0, 4);
       },
       {{0x54400000u, 4, 0}}},
      {"both faces culled: triangles and quads write nothing, lines and points draw",
       [&] {
         enable(GL_CULL_FACE);
         cullFace(GL_FRONT_AND_BACK);
         drawArrays_(GL_TRIANGLES, 0, 36);
         drawArrays_(GL_QUADS, 0, 8);
         drawArrays_(GL_LINES, 0, 4);
         drawArrays_(GL_POINTS, 0, 3);
       },
       {{0x54100000u, 4, 0}, {0x54000000u, 3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto packets = run(c.calls);
    EXPECT_EQ(csProblems(packets), "") << csDump(packets);
    EXPECT_EQ(drawText(packets), text(c.draws)) << "decoded:\n" << csDump(packets);
  }
}

// An index count beyond the end of the element buffer draws only the
// indices the buffer holds.
TEST_F(DrawE2E, IndicesBeyondTheElementBufferAreNotDrawn) {
  auto genBuffers = proc<void (*)(GLsizei, GLuint*)>("glGenBuffers");
  auto bindBuffer = proc<void (*)(GLenum, GLuint)>("glBindBuffer");
  auto bufferData = proc<void (*)(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData");
  auto getBufferParameteriv = proc<void (*)(GLenum, GLenum, GLint*)>("glGetBufferParameteriv");
  auto drawElements = proc<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
  ASSERT_TRUE(genBuffers && bindBuffer && bufferData && getBufferParameteriv && drawElements);
  static const GLushort kIndices[4] = {0, 1, 2, 3};

  bool stored = true;
  const auto packets = run([&] {
    GLuint name = 0;
    genBuffers(1, &name);
    bindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    bufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kIndices, kIndices, GL_STATIC_DRAW);
    GLint size = -1;
    getBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    stored = size == GLint(sizeof kIndices);
    if (stored) drawElements(GL_TRIANGLES, 12, GL_UNSIGNED_SHORT, nullptr);
  });
  if (!stored) GTEST_SKIP() << "glBufferData gives buffer objects no storage yet";
  EXPECT_EQ(csProblems(packets), "") << csDump(packets);
  const auto draws = csFind<CsDraw>(packets);
  ASSERT_EQ(draws.size(), 1u) << csDump(packets);
  EXPECT_TRUE(draws[0]->indexed());
  EXPECT_EQ(draws[0]->indexSize, 2u);
  EXPECT_EQ(draws[0]->count, 4u) << csDump(packets);
}

}  // namespace
