#define GL_GLEXT_PROTOTYPES 1
// Geometry replay end to end: a glBegin/glEnd primitive compiled into a list
// and called gives the stand-in the same submissions as the same calls made
// immediately, word for word with the relocated words set aside, and the
// same data where the relocations point; so does the primitive compiled in
// GL_COMPILE_AND_EXECUTE at compile time. The current values afterwards
// agree too.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../support/egl_support.h"
#include "control.h"

namespace {

#define G(name) proc<decltype(&name)>(#name)

struct Submission {
  std::vector<uint32_t> words;                 // relocated words cleared
  std::vector<std::vector<uint32_t>> targets;  // the words at each relocation
};

class ListsE2E : public qmtest::EglTest {
 protected:
  // The submissions a fresh context on a fresh window makes for the calls and
  // a glFlush.
  std::vector<Submission> run(const std::function<void()>& calls, std::vector<float>* current) {
    EXPECT_TRUE(qmtest::eglMakeWindowCurrent(64));
    G(glFlush)();
    const int first = qmStandinSubmissionCount();
    calls();
    G(glFlush)();
    EXPECT_EQ(G(glGetError)(), GLenum(GL_NO_ERROR));
    std::vector<Submission> out;
    for (int i = first; i < qmStandinSubmissionCount(); ++i) {
      QmStandinSubmission s{};
      EXPECT_EQ(qmStandinGetSubmission(i, &s), 1);
      EXPECT_EQ(s.reason, uint32_t(QM_STANDIN_ACCEPTED));
      Submission sub;
      sub.words.assign(s.dwords, s.dwords + s.dwordCount);
      for (uint32_t p = 0; p < s.patchCount; ++p) {
        const PatchLocation& pl = s.patches[p];
        if (pl.byteOffset / 4 < sub.words.size()) sub.words[pl.byteOffset / 4] = 0;
        std::vector<uint32_t> target;
        if (pl.allocationIndex != 0 && pl.allocationIndex < s.allocationCount && pl.offset != 0xFFFFFFFFu) {
          const uint32_t handle = s.allocations[pl.allocationIndex].handle;
          uint32_t w = 0;
          for (uint32_t k = 0; k < 64 && qmStandinReadObject(handle, uint64_t(pl.offset) + 4 * k, &w, 4); ++k)
            target.push_back(w);
        }
        sub.targets.push_back(target);
      }
      out.push_back(sub);
    }
    current->clear();
    float v[4];
    for (GLenum pname : {GL_CURRENT_COLOR, GL_CURRENT_SECONDARY_COLOR, GL_CURRENT_NORMAL,
                         GL_CURRENT_TEXTURE_COORDS}) {
      G(glGetFloatv)(pname, v);
      current->insert(current->end(), v, v + 4);
    }
    return out;
  }

  // Words that differ between two contexts making the same calls (the
  // context's own numbers) are set aside too.
  std::vector<std::set<size_t>> varying_;

  std::string compare(const std::vector<Submission>& a, const std::vector<Submission>& b) const {
    if (a.size() != b.size())
      return std::to_string(a.size()) + " submissions against " + std::to_string(b.size());
    std::string out;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].words.size() != b[i].words.size()) {
        out += "submission " + std::to_string(i) + ": " + std::to_string(a[i].words.size()) + " words against " +
               std::to_string(b[i].words.size()) + "\n";
        for (size_t w = 0; w < a[i].words.size() && w < b[i].words.size(); ++w)
          if (a[i].words[w] != b[i].words[w]) {
            char t[128];
            for (size_t k = w; k < w + 6 && k < a[i].words.size() && k < b[i].words.size(); ++k) {
              snprintf(t, sizeof t, "  %zu: %08x %08x\n", k, a[i].words[k], b[i].words[k]);
              out += t;
            }
            break;
          }
        continue;
      }
      for (size_t w = 0; w < a[i].words.size(); ++w)
        if (a[i].words[w] != b[i].words[w] && !(i < varying_.size() && varying_[i].count(w)))
          out += "submission " + std::to_string(i) + " word " + std::to_string(w) + "\n";
      if (a[i].targets != b[i].targets) out += "submission " + std::to_string(i) + ": relocated data differs\n";
    }
    return out;
  }
};

TEST_F(ListsE2E, ACompiledPrimitiveSubmitsWhatTheImmediateCallsSubmit) {
  const auto primitive = [this] {
    G(glBegin)(GL_TRIANGLE_STRIP);
    G(glColor4ub)(255, 128, 0, 255);
    G(glTexCoord2f)(0, 0);
    G(glVertex3f)(-0.5f, -0.5f, 0);
    G(glColor3f)(0, 1, 0.5f);
    G(glNormal3f)(0, 0, 1);
    G(glTexCoord2f)(1, 0);
    G(glVertex3f)(0.5f, -0.5f, 0);
    G(glSecondaryColor3f)(0.25f, 0.5f, 0.75f);
    G(glTexCoord2f)(0, 1);
    G(glVertex2f)(-0.5f, 0.5f);
    G(glColor3s)(32767, 0, 16384);
    G(glTexCoord2s)(1, 1);
    G(glVertex4f)(0.5f, 0.5f, 0, 1);
    G(glEnd)();
  };
  std::vector<float> immediateValues, secondValues, calledValues, compiledValues;
  run(primitive, &immediateValues);  // the process's first draw carries more
  const std::vector<Submission> immediate = run(primitive, &immediateValues);
  ASSERT_FALSE(immediate.empty());
  const std::vector<Submission> second = run(primitive, &secondValues);
  ASSERT_EQ(second.size(), immediate.size());
  for (size_t i = 0; i < immediate.size(); ++i) {
    ASSERT_EQ(second[i].words.size(), immediate[i].words.size());
    varying_.emplace_back();
    for (size_t w = 0; w < immediate[i].words.size(); ++w)
      if (second[i].words[w] != immediate[i].words[w]) varying_.back().insert(w);
    EXPECT_LE(varying_.back().size(), 2u);
    EXPECT_EQ(second[i].targets, immediate[i].targets);
  }
  size_t relocatedWords = 0;
  for (const Submission& sub : immediate)
    for (const auto& t : sub.targets) relocatedWords += t.size();
  EXPECT_GT(relocatedWords, 0u);
  const std::vector<Submission> called = run(
      [&] {
        G(glNewList)(1, GL_COMPILE);
        primitive();
        G(glEndList)();
        G(glFlush)();
        const int before = qmStandinSubmissionCount();
        G(glFlush)();
        EXPECT_EQ(qmStandinSubmissionCount(), before);  // nothing drawn while compiling
        G(glCallList)(1);
      },
      &calledValues);
  EXPECT_EQ(compare(called, immediate), "");
  EXPECT_EQ(calledValues, immediateValues);
  const std::vector<Submission> compiled = run(
      [&] {
        G(glNewList)(1, GL_COMPILE_AND_EXECUTE);
        primitive();
        G(glEndList)();
      },
      &compiledValues);
  EXPECT_EQ(compare(compiled, immediate), "");
  EXPECT_EQ(compiledValues, immediateValues);
}

TEST_F(ListsE2E, MergedRunsAndArrayDrawsSubmitWhatTheImmediateCallsSubmit) {
  const float pos[18] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0, -0.8f, -0.8f, 0, -0.6f, -0.8f, 0, -0.7f, -0.6f, 0};
  const float col[24] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 0, 1, 1};
  const auto vertices = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      G(glColor4fv)(col + 4 * i);
      G(glVertex3fv)(pos + 3 * i);
    }
  };
  const auto immediateSix = [&] {
    G(glBegin)(GL_TRIANGLES);
    vertices(0, 6);
    G(glEnd)();
  };
  std::vector<float> immediateValues, secondValues, values;
  run(immediateSix, &immediateValues);  // the process's first draw carries more
  const std::vector<Submission> immediate = run(immediateSix, &immediateValues);
  const std::vector<Submission> second = run(immediateSix, &secondValues);
  ASSERT_EQ(second.size(), immediate.size());
  varying_.clear();
  for (size_t i = 0; i < immediate.size(); ++i) {
    varying_.emplace_back();
    if (second[i].words.size() != immediate[i].words.size()) continue;
    for (size_t w = 0; w < immediate[i].words.size(); ++w)
      if (second[i].words[w] != immediate[i].words[w]) varying_.back().insert(w);
  }
  // Two adjacent runs compiled into one list draw as one primitive.
  const std::vector<Submission> merged = run(
      [&] {
        G(glNewList)(1, GL_COMPILE);
        for (int run = 0; run < 2; ++run) {
          G(glBegin)(GL_TRIANGLES);
          vertices(3 * run, 3 * run + 3);
          G(glEnd)();
        }
        G(glEndList)();
        G(glCallList)(1);
      },
      &values);
  EXPECT_EQ(compare(merged, immediate), "");
  EXPECT_EQ(values, immediateValues);
  // A compiled array draw, with the arrays overwritten after the compile.
  float p2[18], c2[24];
  memcpy(p2, pos, sizeof p2);
  memcpy(c2, col, sizeof c2);
  const std::vector<Submission> arrays = run(
      [&] {
        G(glEnableClientState)(GL_VERTEX_ARRAY);
        G(glEnableClientState)(GL_COLOR_ARRAY);
        G(glVertexPointer)(3, GL_FLOAT, 0, p2);
        G(glColorPointer)(4, GL_FLOAT, 0, c2);
        G(glNewList)(2, GL_COMPILE);
        G(glDrawArrays)(GL_TRIANGLES, 0, 6);
        G(glEndList)();
        memset(p2, 0, sizeof p2);
        memset(c2, 0, sizeof c2);
        G(glDisableClientState)(GL_VERTEX_ARRAY);
        G(glDisableClientState)(GL_COLOR_ARRAY);
        G(glCallList)(2);
      },
      &values);
  EXPECT_EQ(compare(arrays, immediate), "");
  EXPECT_EQ(values, immediateValues);
}

TEST_F(ListsE2E, ABitmapCompiledUnderAPaddedUnpackStateReplaysAsThePackedBitmap) {
  // 32 x 4 pixels: rows of 4 bytes packed (a whole alignment unit); the
  // padded copy has rows of 8 bytes after one skipped row.
  const GLubyte packed[16] = {0xF0, 0x30, 0x0F, 0x01, 0x0F, 0xC0, 0x80, 0x7E,
                              0xAA, 0x50, 0x55, 0xA0, 0x55, 0xA0, 0xFF, 0x00};
  GLubyte padded[5 * 8] = {};
  for (int r = 0; r < 4; ++r) memcpy(padded + (r + 1) * 8, packed + 4 * r, 4);
  const auto prepare = [this] {
    G(glColor3f)(1, 1, 1);
    G(glRasterPos2f)(-0.5f, -0.5f);
  };
  const auto immediate = [&] {
    prepare();
    G(glBitmap)(32, 4, 0, 0, 32, 0, packed);
  };
  std::vector<float> values, second, listed;
  run(immediate, &values);  // the process's first draw carries more
  const std::vector<Submission> direct = run(immediate, &values);
  const std::vector<Submission> again = run(immediate, &second);
  ASSERT_EQ(again.size(), direct.size());
  varying_.clear();
  for (size_t i = 0; i < direct.size(); ++i) {
    varying_.emplace_back();
    if (again[i].words.size() != direct[i].words.size()) continue;
    for (size_t w = 0; w < direct[i].words.size(); ++w)
      if (again[i].words[w] != direct[i].words[w]) varying_.back().insert(w);
  }
  const std::vector<Submission> called = run(
      [&] {
        G(glPixelStorei)(GL_UNPACK_ROW_LENGTH, 64);
        G(glPixelStorei)(GL_UNPACK_SKIP_ROWS, 1);
        G(glNewList)(1, GL_COMPILE);
        G(glBitmap)(32, 4, 0, 0, 32, 0, padded);
        G(glEndList)();
        G(glPixelStorei)(GL_UNPACK_ROW_LENGTH, 0);
        G(glPixelStorei)(GL_UNPACK_SKIP_ROWS, 0);
        memset(padded, 0, sizeof padded);
        prepare();
        G(glCallList)(1);
      },
      &listed);
  // The relocations point at the start of the data a draw uploaded; what
  // follows in the buffer is left over from earlier draws and differs even
  // between two identical runs. The data is compared up to the first word in
  // which those two runs differ.
  std::vector<Submission> a = direct, b = called;
  for (size_t i = 0; i < a.size() && i < again.size() && i < b.size(); ++i)
    for (size_t t = 0; t < a[i].targets.size() && t < again[i].targets.size() && t < b[i].targets.size(); ++t) {
      size_t n = 0;
      while (n < a[i].targets[t].size() && n < again[i].targets[t].size() &&
             a[i].targets[t][n] == again[i].targets[t][n])
        ++n;
      a[i].targets[t].resize(n);
      b[i].targets[t].resize(std::min(n, b[i].targets[t].size()));
    }
  EXPECT_EQ(compare(b, a), "");
  EXPECT_EQ(listed, values);
}

}  // namespace
