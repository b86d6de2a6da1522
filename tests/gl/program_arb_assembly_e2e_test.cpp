// ARB programs through Mesa's loader (EGL on the GBM device, a compatibility
// context): each bad program of the error table fails with its exact
// GL_PROGRAM_ERROR_STRING_ARB and GL_PROGRAM_ERROR_POSITION_ARB, a good one
// then clears them, and the programs of the corpus load and draw, their
// code reaching the stand-in.
#include <GL/gl.h>
#include <GL/glext.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/arb_error_cases.h"
#include "../support/egl_support.h"
#include "control.h"
#include "cs_decoder.h"

namespace {

class ProgramARBAssembly : public qmtest::EglTest {
 protected:
  // A value-initialised Gl holds null pointers, so nothing may be called through it before load
  // has returned true.
  struct Gl {
    void (*gen)(GLsizei, GLuint*);
    void (*bind)(GLenum, GLuint);
    void (*string)(GLenum, GLenum, GLsizei, const void*);
    void (*getIntegerv)(GLenum, GLint*);
    void (*getProgramiv)(GLenum, GLenum, GLint*);
    const GLubyte* (*getString)(GLenum);
    GLenum (*getError)();
    void (*enable)(GLenum);
    void (*disable)(GLenum);
    void (*enableClientState)(GLenum);
    void (*vertexPointer)(GLint, GLenum, GLsizei, const void*);
    void (*drawArrays)(GLenum, GLint, GLsizei);
    void (*flush)();
  };
  // Fills all members first and tests them at the end, so a single missing entry point makes it
  // return false. The decltype of each member keeps the looked-up pointer's type in step with the
  // struct.
  bool load(Gl* g) {
    g->gen = proc<decltype(g->gen)>("glGenProgramsARB");
    g->bind = proc<decltype(g->bind)>("glBindProgramARB");
    g->string = proc<decltype(g->string)>("glProgramStringARB");
    g->getIntegerv = proc<decltype(g->getIntegerv)>("glGetIntegerv");
    g->getProgramiv = proc<decltype(g->getProgramiv)>("glGetProgramivARB");
    g->getString = proc<decltype(g->getString)>("glGetString");
    g->getError = proc<decltype(g->getError)>("glGetError");
    g->enable = proc<decltype(g->enable)>("glEnable");
    g->disable = proc<decltype(g->disable)>("glDisable");
    g->enableClientState = proc<decltype(g->enableClientState)>("glEnableClientState");
    g->vertexPointer = proc<decltype(g->vertexPointer)>("glVertexPointer");
    g->drawArrays = proc<decltype(g->drawArrays)>("glDrawArrays");
    g->flush = proc<decltype(g->flush)>("glFlush");
    return g->gen && g->bind && g->string && g->getIntegerv && g->getProgramiv && g->getString &&
           g->getError && g->enable && g->disable && g->enableClientState && g->vertexPointer &&
           g->drawArrays && g->flush;
  }
};

// Returns pairs of file name and program text, sorted by name, because readdir gives no fixed
// order. A directory that can't be opened gives an empty list, and a file that can't be read gives
// an empty text.
std::vector<std::pair<std::string, std::string>> corpus() {
  const std::string dir = std::string(QM_SOURCE_DIR) + "/tests/device/arbasm_corpus/";
  std::vector<std::pair<std::string, std::string>> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back({e->d_name, ""});
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  // The texts are read only after the sort, which therefore compares names alone.
  for (auto& [name, text] : out) {
    std::ifstream f(dir + name);
    std::stringstream ss;
    ss << f.rdbuf();
    text = ss.str();
  }
  return out;
}

TEST_F(ProgramARBAssembly, EachBadProgramReportsItsStringAndPositionThenAGoodOneClearsThem) {
  ASSERT_NE(makeCurrent(qmtest::EglApi::Compat), nullptr);
  Gl g{};
  ASSERT_TRUE(load(&g));
  GLuint names[2] = {};
  g.gen(2, names);
  g.bind(GL_VERTEX_PROGRAM_ARB, names[0]);
  g.bind(GL_FRAGMENT_PROGRAM_ARB, names[1]);
  ASSERT_EQ(g.getError(), GLenum(GL_NO_ERROR));
  for (const arbcases::ErrorCase& c : arbcases::errorCases()) {
    SCOPED_TRACE(c.text.substr(0, 100));
    const GLenum target = c.fragment ? GL_FRAGMENT_PROGRAM_ARB : GL_VERTEX_PROGRAM_ARB;
    g.string(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(c.text.size()), c.text.data());
    EXPECT_EQ(g.getError(), GLenum(GL_INVALID_OPERATION));
    // No case expects -2, so a query that writes nothing can't pass.
    GLint position = -2;
    g.getIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
    // A table position below -1 stands for the end of the text: a bad program of 40 characters is
    // then expected to report 40.
    EXPECT_EQ(position, c.position < -1 ? GLint(c.text.size()) : c.position);
    const char* message = reinterpret_cast<const char*>(g.getString(GL_PROGRAM_ERROR_STRING_ARB));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(std::string(message), c.message);
    GLint under = -1;
    g.getProgramiv(target, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, &under);
    // Three of the codes expect 0 here. A program that failed for another reason still counts as
    // under the native limits.
    EXPECT_EQ(under, c.code == 14 || c.code == 15 || c.code == 19 ? 0 : 1);
    // The program stays invalid: an enabled invalid program refuses draws.
    g.enable(target);
    // No vertex array is set up, since the draw has to be refused before it would need one.
    g.drawArrays(GL_POINTS, 0, 1);
    EXPECT_EQ(g.getError(), GLenum(GL_INVALID_OPERATION));
    // Left enabled, this invalid program could make the next case's draw fail when that case is
    // about the other target.
    g.disable(target);
  }
  // The vertex program goes first, so its load is the one that has to clear the error left by the
  // last bad case.
  for (const bool fragment : {false, true}) {
    const std::string text = fragment ? "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n"
                                      : "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n";
    g.string(fragment ? GL_FRAGMENT_PROGRAM_ARB : GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB,
             GLsizei(text.size()), text.data());
    EXPECT_EQ(g.getError(), GLenum(GL_NO_ERROR));
    GLint position = -2;
    g.getIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
    EXPECT_EQ(position, -1);
    EXPECT_STREQ(reinterpret_cast<const char*>(g.getString(GL_PROGRAM_ERROR_STRING_ARB)), "");
  }
}

TEST_F(ProgramARBAssembly, CorpusProgramsLoadAndTheirDrawsReachTheStandIn) {
  qmtest::EglWindow window(64, 0, 0);
  ASSERT_TRUE(window.current());
  Gl g{};
  ASSERT_TRUE(load(&g));
  // The vertex array keeps only a pointer to these tightly packed xyz triples, so they must
  // outlive each draw below.
  static const float kPositions[] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
  g.enableClientState(GL_VERTEX_ARRAY);
  g.vertexPointer(3, GL_FLOAT, 0, kPositions);
  GLuint names[2] = {};
  g.gen(2, names);
  g.bind(GL_VERTEX_PROGRAM_ARB, names[0]);
  g.bind(GL_FRAGMENT_PROGRAM_ARB, names[1]);
  // The partner for fragment programs passes on colour and texture coordinate 0 as well as the
  // position, so that those inputs are written.
  const std::string vp = "!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.color, vertex.color;\n"
                         "MOV result.texcoord[0], vertex.texcoord[0];\nEND\n";
  const std::string fp = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n";
  for (const auto& [name, text] : corpus()) {
    SCOPED_TRACE(name);
    // A name such as "a.fp" is a fragment program, and any other name is taken as a vertex
    // program.
    const bool fragment = name.size() > 3 && name.compare(name.size() - 3, 3, ".fp") == 0;
    const std::string& other = fragment ? vp : fp;
    // The partner is loaded again on each pass, because an earlier pass may have put a corpus
    // program into the same program object.
    g.string(fragment ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB,
             GLsizei(other.size()), other.data());
    g.string(fragment ? GL_FRAGMENT_PROGRAM_ARB : GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB,
             GLsizei(text.size()), text.data());
    // One check covers both loads, as GL keeps an error until it is read. A failure ends the test,
    // so the files after it in the order are not tried.
    ASSERT_EQ(g.getError(), GLenum(GL_NO_ERROR))
        << reinterpret_cast<const char*>(g.getString(GL_PROGRAM_ERROR_STRING_ARB));
    g.enable(GL_VERTEX_PROGRAM_ARB);
    g.enable(GL_FRAGMENT_PROGRAM_ARB);
    // Taken before the draw, this count is where decoding starts, which keeps earlier submissions
    // out of the checks.
    const int first = qmStandinSubmissionCount();
    g.drawArrays(GL_TRIANGLES, 0, 3);
    // The flush must come before the decoding, so that the draw is no longer waiting in a batch.
    g.flush();
    EXPECT_EQ(g.getError(), GLenum(GL_NO_ERROR));
    const std::vector<CsPacket> packets = csDecodeAll(first);
    EXPECT_EQ(csProblems(packets), "") << csDump(packets);
    // Exactly one draw packet is expected: none would mean a dropped draw, two a repeated one.
    EXPECT_EQ(csFind<CsDraw>(packets).size(), 1u) << csDump(packets);
    g.disable(GL_VERTEX_PROGRAM_ARB);
    g.disable(GL_FRAGMENT_PROGRAM_ARB);
  }
}

}  // namespace
