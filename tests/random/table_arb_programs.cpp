// Rows: the ARB program objects and their parameters.
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arb_error_cases.h"

#include "gl/context.h"
#include "gl/program_arb.h"
#include "rows.h"

namespace qmrandom {
namespace {

// Draws the arguments of the ARB program commands and calls each command through QMR_CALL, which
// also writes the call's text to the ring. Names come from one small range, so separate calls of a
// sequence tend to meet on the same program objects and bindings. Program texts are picked from a
// list that is built on first use and then shared by later calls. Where a buffer's size depends on
// GL state, the generator reads that state from the context just before the call. The row table at
// the end ties command names to generators.
En target(Call& c) { return c.e({GL_VERTEX_PROGRAM_ARB, GL_FRAGMENT_PROGRAM_ARB}); }
// The 13 names 0 to 12 are drawn without looking at what glGenProgramsARB returned, so a name may
// be unused, bound, deleted or 0.
GLuint programName(Call& c) { return GLuint(c.small(0, 12)); }
// The rare branch gives 0, -1 or -2, so it can still yield a valid empty call.
GLsizei nameCount(Call& c) { return c.flag(5) ? -c.small(0, 2) : c.small(0, 4); }
// Mostly below the smaller of the targets' limits, sometimes at or past the larger.
GLuint parameterIndex(Call& c) { return c.index(c.flag(50) ? 24 : 96); }

// Clears the pointer in its own copy and leaves n as it is. The ring therefore prints a null
// buffer just like a real one, and the memory still belongs to the Call.
template <typename T>
Buf<T> orNull(Call& c, Buf<T> b, uint32_t percent) {
  if (c.flag(percent)) b.p = nullptr;
  return b;
}

void genPrograms(Call& c) {
  const GLsizei n = nameCount(c);
  QMR_CALL(c, void(GLsizei, GLuint*), n, orNull(c, c.out<GLuint>(n > 0 ? size_t(n) : 1), 3));
}
void deletePrograms(Call& c) {
  const GLsizei n = nameCount(c);
  Buf<GLuint> names = c.out<GLuint>(n > 0 ? size_t(n) : 1);
  // names.n is at least 1, so one name is filled in even when n is 0 or negative. Names may
  // repeat.
  for (size_t i = 0; i < names.n; ++i) names.p[i] = programName(c);
  QMR_CALL(c, void(GLsizei, const GLuint*), n, orNull(c, names, 3));
}
// The call is an argument of note(), so it runs first and its result lands after the call's own
// text.
void isProgram(Call& c) { c.note("-> %d", QMR_CALL(c, GLboolean(GLuint), programName(c))); }
void bindProgram(Call& c) { QMR_CALL(c, void(GLenum, GLuint), target(c), programName(c)); }

// The texts: the project's corpus of valid programs of both languages, the
// invalid programs of the error table, and a few short ones.
const std::vector<std::string>& programTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t = {"!!ARBvp1.0\nEND\n", "!!ARBfp1.0\nEND\n", "!!ARBxx\n",
                                  "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n"};
    const std::string dir = std::string(QM_SOURCE_DIR) + "/tests/device/arbasm_corpus/";
    std::vector<std::string> names;
    // A directory that cannot be opened just leaves the corpus out.
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      closedir(d);
    }
    // readdir gives no fixed order. Sorting ties each index to the same text, which a replay from
    // a seed needs because programString draws an index.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      std::ifstream f(dir + n);
      std::stringstream ss;
      ss << f.rdbuf();
      // A file that cannot be opened still adds an empty text, so the indices after it do not
      // shift.
      t.push_back(ss.str());
    }
    for (const arbcases::ErrorCase& c : arbcases::errorCases()) t.push_back(c.text);
    return t;
  }();
  return texts;
}

// A program text that assembles for one target, for the other, or for
// neither; handed over in a buffer of exactly the length given.
void programString(Call& c) {
  const std::vector<std::string>& texts = programTexts();
  const En t = target(c);
  const En format = c.flag(95) ? En{GL_PROGRAM_FORMAT_ASCII_ARB} : En{GL_PROGRAM_FORMAT_ASCII_ARB + 1};
  // small() includes both ends, hence the size minus 1.
  const std::string& text = texts[size_t(c.small(0, int32_t(texts.size()) - 1))];
  const GLsizei full = GLsizei(text.size());
  // The other 15% cut the text anywhere or give -1. The 15 characters of the first text with a
  // drawn length of 6 become a 6-byte buffer with no terminator.
  const GLsizei len = c.flag(85) ? full : c.small(-1, full);
  Buf<char> bytes = c.out<char>(len > 0 ? size_t(len) : 1);
  // The smaller of the two sizes is copied: an empty text has 0 characters but a 1-byte buffer.
  std::memcpy(bytes.p, text.data(), bytes.n < size_t(full) ? bytes.n : size_t(full));
  QMR_CALL(c, void(GLenum, GLenum, GLsizei, const void*), t, format, len, orNull(c, bytes, 3));
}

void getProgramiv(Call& c) {
  QMR_CALL(c, void(GLenum, GLenum, GLint*), target(c),
           c.e({GL_PROGRAM_LENGTH_ARB, GL_PROGRAM_BINDING_ARB, GL_PROGRAM_FORMAT_ARB,
                GL_PROGRAM_NATIVE_INSTRUCTIONS_ARB, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB,
                GL_MAX_PROGRAM_INSTRUCTIONS_ARB, GL_MAX_PROGRAM_TEMPORARIES_ARB,
                GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB,
                GL_MAX_PROGRAM_ENV_PARAMETERS_ARB, GL_MAX_PROGRAM_TEX_INDIRECTIONS_ARB,
                GL_PROGRAM_INSTRUCTIONS_ARB, GL_PROGRAM_ALU_INSTRUCTIONS_ARB}),
           orNull(c, c.out<GLint>(1), 5));
}
// The buffer holds exactly the bound program's string (one byte without one).
void getProgramString(Call& c) {
  // The target is drawn first because the buffer's size depends on which program is bound there.
  const En t = target(c);
  size_t bytes = 1;
  if (t.v == GL_VERTEX_PROGRAM_ARB || t.v == GL_FRAGMENT_PROGRAM_ARB) {
    const GLProgramARB* p = c.gc()->programsARB.bound[t.v == GL_FRAGMENT_PROGRAM_ARB ? 1 : 0];
    if (p && p->string && p->stringLength) bytes = p->stringLength;
  }
  QMR_CALL(c, void(GLenum, GLenum, void*), t,
           c.flag(95) ? En{GL_PROGRAM_STRING_ARB} : En{GL_PROGRAM_LENGTH_ARB},
           orNull(c, c.out<char>(bytes), 3));
}

// Serves both the Env and the Local rows: the command's address comes from the row, and T selects
// the double or float signature.
template <typename T>
void parameter(Call& c) {
  const En t = target(c);
  const GLuint i = parameterIndex(c);
  QMR_CALL(c, void(GLenum, GLuint, T, T, T, T), t, i, c.val<T>(), c.val<T>(), c.val<T>(), c.val<T>());
}
template <typename T>
void parameterv(Call& c) {
  const En t = target(c);
  const GLuint i = parameterIndex(c);
  QMR_CALL(c, void(GLenum, GLuint, const T*), t, i, orNull(c, c.in<T>(4), 3));
}
// The plural setters: count parameters of four values each, often crossing a limit.
void parameters(Call& c) {
  const En t = target(c);
  const GLuint i = parameterIndex(c);
  // With the index drawn below 24, a start of 20 and a count of 8 cover parameters 20 to 27 and so
  // cross that bound.
  const GLsizei count = c.flag(5) ? -c.small(0, 1) : c.small(1, 8);
  QMR_CALL(c, void(GLenum, GLuint, GLsizei, const GLfloat*), t, i, count,
           orNull(c, c.in<GLfloat>(count > 0 ? 4 * size_t(count) : 4), 3));
}
template <typename T>
void getParameter(Call& c) {
  const En t = target(c);
  const GLuint i = parameterIndex(c);
  QMR_CALL(c, void(GLenum, GLuint, T*), t, i, orNull(c, c.out<T>(4), 3));
}

// QMR_CALL casts the command's address to the generator's signature with no check, so a row's name
// and generator must agree on the argument types.
constexpr Row kRows[] = {
    {"glGenProgramsARB", kDesk, 2, genPrograms},
    {"glDeleteProgramsARB", kDesk, 1, deletePrograms},
    {"glIsProgramARB", kDesk, 1, isProgram},
    {"glBindProgramARB", kDesk, 4, bindProgram},
    {"glProgramStringARB", kDesk, 4, programString},
    {"glGetProgramivARB", kDesk, 2, getProgramiv},
    {"glGetProgramStringARB", kDesk, 1, getProgramString},
    {"glProgramEnvParameter4dARB", kDesk, 1, parameter<GLdouble>},
    {"glProgramEnvParameter4dvARB", kDesk, 1, parameterv<GLdouble>},
    {"glProgramEnvParameter4fARB", kDesk, 2, parameter<GLfloat>},
    {"glProgramEnvParameter4fvARB", kDesk, 2, parameterv<GLfloat>},
    {"glProgramEnvParameters4fvEXT", kDesk, 2, parameters},
    {"glProgramLocalParameter4dARB", kDesk, 1, parameter<GLdouble>},
    {"glProgramLocalParameter4dvARB", kDesk, 1, parameterv<GLdouble>},
    {"glProgramLocalParameter4fARB", kDesk, 2, parameter<GLfloat>},
    {"glProgramLocalParameter4fvARB", kDesk, 2, parameterv<GLfloat>},
    {"glProgramLocalParameters4fvEXT", kDesk, 2, parameters},
    {"glGetProgramEnvParameterdvARB", kDesk, 1, getParameter<GLdouble>},
    {"glGetProgramEnvParameterfvARB", kDesk, 1, getParameter<GLfloat>},
    {"glGetProgramLocalParameterdvARB", kDesk, 1, getParameter<GLdouble>},
    {"glGetProgramLocalParameterfvARB", kDesk, 1, getParameter<GLfloat>},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const Row> arbProgramRows() { return kRows; }

}  // namespace qmrandom
