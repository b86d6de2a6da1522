// Rows: the display-list commands. Lists are named from a small range so
// that sequences define, call, redefine and delete the same lists, and
// while a list is compiled at most one call of another list is recorded in
// it: a body that calls lists twice would make nested walks grow
// exponentially within the nesting limit.
#include "gl/context.h"
#include "rows.h"

namespace qmrandom {
namespace {

bool compiling(Call& c) { return c.gc() && c.gc()->list.listName != 0; }

GLuint listName(Call& c) {
  const uint32_t k = c.r.below(20);
  if (k == 0) return 0;
  if (k == 1) return 0xFFFFFFF0u + c.r.below(16);
  return 1 + c.r.below(12);
}

// Whether this call may record a list call into the list being compiled.
bool mayRecordCall(Call& c) {
  if (!compiling(c)) return true;
  if (c.ctx().listCallsRecorded >= 1) return false;
  ++c.ctx().listCallsRecorded;
  return true;
}

void newList(Call& c) {
  QMR_CALL(c, void(GLuint, GLenum), listName(c), c.e({GL_COMPILE, GL_COMPILE_AND_EXECUTE}));
  if (compiling(c)) c.ctx().listCallsRecorded = 0;
}

void genLists(Call& c) { c.note("-> %u", QMR_CALL(c, GLuint(GLsizei), c.flag(90) ? c.small(0, 8) : c.count(8))); }

void deleteLists(Call& c) {
  const GLsizei range = c.flag(85) ? c.small(0, 6) : c.count(6);
  QMR_CALL(c, void(GLuint, GLsizei), listName(c), range);
}

void isList(Call& c) { c.note("-> %u", unsigned(QMR_CALL(c, GLboolean(GLuint), listName(c)))); }

void listBase(Call& c) { QMR_CALL(c, void(GLuint), c.flag(80) ? GLuint(c.small(0, 4)) : GLuint(c.val<GLint>())); }

void callList(Call& c) { QMR_CALL(c, void(GLuint), mayRecordCall(c) ? listName(c) : 0u); }

void callLists(Call& c) {
  static const GLenum kTypes[] = {GL_BYTE,  GL_UNSIGNED_BYTE, GL_SHORT,   GL_UNSIGNED_SHORT, GL_INT,
                                  GL_UNSIGNED_INT, GL_FLOAT, GL_2_BYTES, GL_3_BYTES, GL_4_BYTES};
  const GLenum type = c.flag(90) ? kTypes[c.r.below(10)] : c.pick({GL_DOUBLE, GL_4_BYTES + 1});
  GLsizei n = c.flag(90) ? c.small(0, 3) : -c.small(1, 3);
  if (!mayRecordCall(c)) n = n > 0 ? 1 : n;
  if (compiling(c) && n > 1) n = 1;
  const size_t bytes = type == GL_2_BYTES ? 2 : type == GL_3_BYTES ? 3 : (type == GL_SHORT || type == GL_UNSIGNED_SHORT) ? 2
                       : (type == GL_BYTE || type == GL_UNSIGNED_BYTE) ? 1 : 4;
  const size_t elements = n > 0 ? size_t(n) : 0;
  Buf<GLubyte> names = c.out<GLubyte>(elements * bytes + 1);
  for (size_t i = 0; i < elements; ++i) {
    // Names within the small range, in the element's own encoding.
    const GLuint v = listName(c) & 0xFF;
    GLubyte* e = names.p + i * bytes;
    memset(e, 0, bytes);
    if (type == GL_FLOAT) {
      const float f = float(v) + (c.flag(50) ? 0.5f : 0.0f);
      memcpy(e, &f, 4);
    } else if (type == GL_2_BYTES || type == GL_3_BYTES || type == GL_4_BYTES) {
      e[bytes - 1] = GLubyte(v);
    } else {
      e[0] = GLubyte(v);  // little-endian: the low byte first
    }
  }
  QMR_CALL(c, void(GLsizei, GLenum, const void*), n, En{type}, names);
}

const Row kRows[] = {
    {"glNewList", kDesk, 3, newList},
    {"glEndList", kDesk, 4, noArgs<void>},
    {"glGenLists", kDesk, 1, genLists},
    {"glDeleteLists", kDesk, 1, deleteLists},
    {"glIsList", kDesk, 1, isList},
    {"glListBase", kDesk, 1, listBase},
    {"glCallList", kDesk, 3, callList},
    {"glCallLists", kDesk, 1, callLists},
};

}  // namespace

std::span<const Row> listRows() { return kRows; }

}  // namespace qmrandom
