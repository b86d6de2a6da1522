// Long and strange ARB program texts through Mesa's loader: each loads or
// fails without a crash, with an error position within -1 and the text's
// length and an error string that ends inside its buffer.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../support/egl_support.h"

namespace {

class ProgramARBTexts : public qmtest::EglTest {};

std::string texts(int which, bool fragment) {
  const std::string header = fragment ? "!!ARBfp1.0\n" : "!!ARBvp1.0\n";
  switch (which) {
    case 0: {  // 70,000 bytes of short lines
      std::string t = header;
      while (t.size() < 70000) t += "# filler line of a long program text\n";
      return t + "END\n";
    }
    case 1:  // one 17,000-byte comment line
      return header + "#" + std::string(17000, 'c') + "\nEND\n";
    case 2:  // NUL bytes inside
      return header + std::string("MOV r0,\0\0 r1;\n", 14) + "END\n";
    case 3:  // a 300-character token
      return header + "TEMP " + std::string(300, 't') + ";\nEND\n";
    case 4:
      return header + "PARAM p = program.env[4294967295];\nEND\n";
    default:  // a token longer than the scanner's buffer
      return header + std::string(70000, 'u') + ";\nEND\n";
  }
}

TEST_F(ProgramARBTexts, LongAndStrangeTextsLoadOrFailCleanly) {
  ASSERT_NE(makeCurrent(qmtest::EglApi::Compat), nullptr);
  auto gen = proc<void (*)(GLsizei, GLuint*)>("glGenProgramsARB");
  auto bind = proc<void (*)(GLenum, GLuint)>("glBindProgramARB");
  auto string = proc<void (*)(GLenum, GLenum, GLsizei, const void*)>("glProgramStringARB");
  auto getIntegerv = proc<void (*)(GLenum, GLint*)>("glGetIntegerv");
  auto getStr = proc<const GLubyte* (*)(GLenum)>("glGetString");
  auto getError = proc<GLenum (*)()>("glGetError");
  ASSERT_TRUE(gen && bind && string && getIntegerv && getStr && getError);
  GLuint names[2] = {};
  gen(2, names);
  bind(GL_VERTEX_PROGRAM_ARB, names[0]);
  bind(GL_FRAGMENT_PROGRAM_ARB, names[1]);
  ASSERT_EQ(getError(), GLenum(GL_NO_ERROR));
  for (int fragment = 0; fragment < 2; ++fragment)
    for (int which = 0; which < 6; ++which) {
      const std::string text = texts(which, fragment);
      SCOPED_TRACE(std::to_string(fragment) + "/" + std::to_string(which));
      const GLenum target = fragment ? GL_FRAGMENT_PROGRAM_ARB : GL_VERTEX_PROGRAM_ARB;
      string(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.data());
      const GLenum error = getError();
      GLint position = -2;
      getIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
      const char* message = reinterpret_cast<const char*>(getStr(GL_PROGRAM_ERROR_STRING_ARB));
      ASSERT_NE(message, nullptr);
      EXPECT_GE(position, -1);
      EXPECT_LE(position, GLint(text.size()));
      EXPECT_LT(std::strlen(message), 2048u);
      if (error == GL_NO_ERROR) {
        EXPECT_EQ(position, -1);
        EXPECT_STREQ(message, "");
      } else {
        EXPECT_EQ(error, GLenum(GL_INVALID_OPERATION));
        EXPECT_GE(position, 0);
        EXPECT_GT(std::strlen(message), 0u);
      }
      // The texts that hold no statement load today.
      if (which <= 1) {
        EXPECT_EQ(error, GLenum(GL_NO_ERROR));
      }
      if (which == 5) {
        // The over-long token: a syntax error at its first byte.
        EXPECT_EQ(position, 11);
        EXPECT_EQ(std::strncmp(message, "\nProgram syntax error", 21), 0);
      }
    }
}

}  // namespace
