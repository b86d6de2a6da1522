// Compiled code of loops and of loads: an SM1-3 loop keeps its counter and
// its iteration count apart, a break leaves its loop, and the waits for
// pending loads survive into the written code.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "code_checks.h"
#include "corpus_files.h"
#include "ff_vertex_fixture.h"
#include "token_asm.h"

namespace {

std::vector<std::string> wordLines(const qmtest::CheckedCompile& r) {
  std::vector<std::string> lines;
  std::istringstream in(qmtest::ListWords(r.words, r.versionWord));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The whitespace-separated fields of a word line, commas dropped, without
// the word's guard "(Pn)" in front.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; in >> f;) {
    if (!f.empty() && f.back() == ',') f.pop_back();
    if (out.empty() && f.size() > 2 && f.front() == '(' && f.back() == ')') continue;
    out.push_back(f);
  }
  return out;
}

// The word a branch at word `i` lands on: its "Loc=" for a branch, its
// offset for a JUMP; -1 for other words.
int64_t landing(const std::string& line, size_t i) {
  const size_t at = line.find("Loc=");
  if (at != std::string::npos) return int64_t(std::stoul(line.substr(at + 4)));
  const std::vector<std::string> f = fields(line);
  if (f.size() > 1 && f[0] == "JUMP") return int64_t(i) + int32_t(std::stoul(f[1], nullptr, 16));
  return -1;
}

qmtest::CheckedCompile compileText(const std::string& text) {
  std::vector<uint32_t> tokens;
  std::string error;
  EXPECT_TRUE(qmtest::assembleTokens(text, &tokens, &error)) << error;
  return qmtest::CompileChecked(tokens);
}

void expectSound(const qmtest::CheckedCompile& r) {
  EXPECT_GE(r.status, 0) << r.listing;
  EXPECT_TRUE(r.checked);
  for (const std::string& f : r.faults) ADD_FAILURE() << f;
}

// An unconditional branch: B on the always-true predicate P7, or the JUMP
// an always-taken loop branch becomes in a program without discards.
bool alwaysBranch(const std::vector<std::string>& f) {
  return (f.size() > 1 && f[0] == "B" && f[1] == "P7") || (!f.empty() && f[0] == "JUMP");
}

// A predicated loop's back-branch: IFANY on the loop's mask.
bool maskBranch(const std::vector<std::string>& f) { return f.size() > 1 && f[0] == "IFANY"; }

// The two IADDs that close each SM1-3 loop (the last two words before a
// back-branch), as fields: the counter's step, then the passes done + 1.
struct LoopSteps {
  std::vector<std::string> counter, passes;
};
std::vector<LoopSteps> loopSteps(const std::vector<std::string>& lines) {
  std::vector<LoopSteps> out;
  for (size_t i = 2; i < lines.size(); ++i) {
    const std::vector<std::string> f = fields(lines[i]);
    if (!alwaysBranch(f) && !maskBranch(f)) continue;
    const std::vector<std::string> a = fields(lines[i - 2]), b = fields(lines[i - 1]);
    if (a.size() > 2 && b.size() > 2 && a[0] == "IADD" && b[0] == "IADD") out.push_back({a, b});
  }
  return out;
}

// The passes done step from their own register, not from the counter just
// stepped (one register for both advances aL by step + 1 and halves the
// passes).
void expectApart(const LoopSteps& s) {
  EXPECT_NE(s.counter[1], s.passes[1]) << "the counter and the passes done share a register";
  EXPECT_NE(s.passes[2], s.counter[1]) << "the passes done step from the counter just stepped";
}

TEST(LoopCounter, AnSm3LoopStepsItsCounterAndItsIterationCountInTwoRegisters) {
  const qmtest::CheckedCompile r = compileText(
      "vs_3_0\ndcl_position v0\ndcl_position o0\ndefi i0, 4, 0, 1, 0\n"
      "def c0, 1.0, 0.5, 0.25, 0.0\nmov r0, v0\nloop aL, i0\n  add r0, r0, c0.y\nendloop\n"
      "mov o0, r0\n");
  expectSound(r);
  const auto steps = loopSteps(wordLines(r));
  ASSERT_EQ(steps.size(), 1u) << qmtest::ListWords(r.words, r.versionWord);
  expectApart(steps[0]);
}

// Eight lights of one class become one loop over c[N + aL]: every light is
// computed only when the counter (aL.x, stepping by 1) and the passes done
// (aL.y, leaving at 8) are apart.
class LightLoop : public fftest::FfVertexProgramTest {};

TEST_F(LightLoop, EightLightsOfOneClassStepTheCounterAndThePassesApart) {
  key().lighting = 1;
  key().litFaces = 1;
  __glQ7ExcKeySetLightCount(key(), 0, 8);
  const std::vector<uint32_t> tokens = generate();
  ASSERT_FALSE(tokens.empty());
  const qmtest::CheckedCompile r = qmtest::CompileChecked(tokens);
  ASSERT_GE(r.status, 0) << r.listing;
  const auto steps = loopSteps(wordLines(r));
  ASSERT_EQ(steps.size(), 1u) << "one light loop\n" << qmtest::ListWords(r.words, r.versionWord);
  // Sharing them computes only lights 0, 2, 4 and 6.
  expectApart(steps[0]);
}

// breakc_nz leaves the loop: predicated, the loop goes back through an
// IFANY on a mask that a word inside the loop clears; as branches, the
// break lands after the back-branch.
TEST(LoopBreak, AConditionalBreakLandsAfterTheLoop) {
  const qmtest::CheckedCompile r = compileText(
      "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 2\n"
      "mov r0.xyzw, v0.xyzw\nmov r1.x, l(0)\nloop\n  ige r1.y, r1.x, l(4)\n  breakc_nz r1.y\n"
      "  add r0.xyzw, r0.xyzw, v0.xyzw\n  iadd r1.x, r1.x, l(1)\nendloop\n"
      "mov o0.xyzw, r0.xyzw\nret\n");
  expectSound(r);
  const std::vector<std::string> lines = wordLines(r);
  size_t back = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if ((alwaysBranch(fields(lines[i])) || maskBranch(fields(lines[i]))) && landing(lines[i], i) >= 0 &&
        landing(lines[i], i) < int64_t(i))
      back = i;
  ASSERT_LT(back, lines.size()) << "a back-branch\n" << qmtest::ListWords(r.words, r.versionWord);
  if (maskBranch(fields(lines[back]))) {
    const std::string mask = fields(lines[back])[1];
    bool written = false;
    for (size_t i = size_t(landing(lines[back], back)); i < back; ++i) {
      const std::vector<std::string> f = fields(lines[i]);
      written = written || (f.size() > 1 && f[1] == mask);
    }
    EXPECT_TRUE(written) << "the loop's mask is written inside it\n"
                         << qmtest::ListWords(r.words, r.versionWord);
    return;
  }
  // Every forward branch inside the loop lands inside it or right after the
  // back-branch, and one (the break) lands after it.
  bool leaves = false;
  for (size_t i = 0; i < back; ++i) {
    const int64_t to = landing(lines[i], i);
    if (to < 0) continue;
    EXPECT_NE(to, int64_t(back)) << "word " << i << " jumps onto the back-branch: the loop is never left";
    leaves |= to == int64_t(back) + 1;
  }
  EXPECT_TRUE(leaves) << qmtest::ListWords(r.words, r.versionWord);
}

// More live values than registers: reloads of spilled values are followed
// by waits (moves of a hardware register onto itself), which stay in the
// written code, and the allocation check accepts them.
TEST(WaitMoves, TheWaitsAfterReloadsStayInTheWrittenCode) {
  const qmtest::CheckedCompile r = compileText(qmtest::pressureProgram(80));
  expectSound(r);
  ASSERT_GT(r.itml, 0u) << "the program spills";
  uint32_t waits = 0;
  for (const std::string& l : wordLines(r)) {
    const std::vector<std::string> f = fields(l);
    if (f.size() >= 3 && (f[0] == "MOV" || f[0] == "FMOV") && f[1] == "R253" && f[2] == "R253")
      ++waits;
  }
  EXPECT_GT(waits, 0u) << qmtest::ListWords(r.words, r.versionWord);
}

}  // namespace
