// Statements through the parser: compound statements, selection, loops,
// jumps, discard, labels, declaration conditions, their recovery, and
// nesting past the parser's bound.
#include <string>

#include "parser_fixture.h"

namespace qmtest {
namespace {

struct StatementRow {
  const char* text;
  int32_t stage;
  int32_t failed;
  const char* err;
};

TEST_F(ParserTest, StatementsAndTheirDiagnostics) {
  const StatementRow rows[] = {
      {"void main() { if (true) ; return; }\n", kFragment, 0,
       "GLSL:1: warning: suggest braces around empty body in an 'if' statement\n"},
      {"void main() { if (true) ; else return; }\n", kFragment, 0, ""},
      {"void main() { if (true) return; else ; }\n", kFragment, 0,
       "GLSL:1: warning: suggest braces around empty body in an 'else' statement\n"},
      {"void main() { if (true) { return; else return; } }\n", kFragment, 1,
       "GLSL:1: error: expected '}' before 'else'\n"
       "GLSL:1: error: expected identifier or '(' before '}' token\n"},
      {"void main() { else return; }\n", kFragment, 1, "GLSL:1: error: 'else' without a previous 'if'\n"},
      {"void main() {\n  { lbl: }\n}\n", kFragment, 1,
       "GLSL:2: error: label at end of compound statement\n"
       "GLSL:2: warning: label 'lbl' defined but not used\n"},
      {"void main() { discard; }\n", kVertex, 1, "GLSL:1: error: discard could not used in vs.\n"},
      {"void main() { discard; }\n", kFragment, 0, ""},
      {"void main() { ; ) ; }\n", kFragment, 1, "GLSL:1: error: expected statement before ')' token\n"},
      {"void main() {\n", kFragment, 1, "GLSL:1: error: expected declaration or statement at end of input\n"},
      // A declared condition needs its initial value.
      {"void main() { while (bool b) { } }\n", kFragment, 1, "GLSL:1: error: expected '=' before ')' token\n"},
      {"void main() { do ; while (true); }\n", kFragment, 0,
       "GLSL:1: warning: suggest braces around empty body in 'do' statement\n"},
      {"void main() { do { } return; }\n", kFragment, 1, "GLSL:1: error: expected 'while' before 'return'\n"},
      {"void main() { do { } while (true) }\n", kFragment, 1,
       "GLSL:1: error: expected ';' before '}' token\n"
       "GLSL:1: error: expected declaration or statement at end of input\n"},
      {"void main() { break; }\n", kFragment, 1, "GLSL:1: error: break statement not within loop or switch\n"},
      {"void main() { continue; }\n", kFragment, 1, "GLSL:1: error: continue statement not within a loop\n"},
      {"void main() { for (;;) { break; continue; } while (true) break; do continue; while (true); }\n",
       kFragment, 0, ""},
      {"#version 130\nvoid main() { switch (1) { case 1: break; default: break; } }\n", kFragment, 0, ""},
      {"#version 130\nvoid main() { switch (1) { default: continue; } }\n", kFragment, 1,
       "GLSL:2: error: continue statement not within a loop\n"},
      {"#version 130\nvoid main() { switch { } }\n", kFragment, 1, "GLSL:2: error: expected '(' before '{' token\n"},
      {"#version 130\nvoid main() { default: ; }\n", kFragment, 1,
       "GLSL:2: error: 'default' label not within a switch statement\n"},
      {"void main() { return }\n", kFragment, 1, "GLSL:1: error: expected ';' before '}' token\n"},
      {"void main() { for ) }\n", kFragment, 1, "GLSL:1: error: expected '(' before ')' token\n"},
      {"void main() { if }\n", kFragment, 1, "GLSL:1: error: expected '(' before '}' token\n"},
  };
  for (const StatementRow& r : rows) {
    SCOPED_TRACE(r.text);
    const ParsedShader out = compile(r.text, r.stage);
    EXPECT_EQ(out.failed, r.failed);
    EXPECT_EQ(out.err, r.err);
  }
}

// Nesting far past what shaders need fails the compile with one message;
// the next compile on the thread works.
TEST_F(ParserTest, DeepNestingFailsCleanly) {
  const std::string shapes[] = {
      "void main() " + std::string(100000, '{'),
      "void main() { " + std::string(100000, '{') + std::string(100000, '}') + " }",
      "void main() { " + [] {
        std::string s;
        for (int i = 0; i < 100000; ++i) s += "if (true) ";
        return s;
      }() + "; }",
      "float f" + [] {
        std::string s;
        for (int i = 0; i < 100000; ++i) s += "(float a";
        return s;
      }(),
  };
  for (const std::string& text : shapes) {
    SCOPED_TRACE(text.substr(0, 40));
    const ParsedShader out = compile(text);
    EXPECT_EQ(out.failed, 1);
    EXPECT_EQ(out.err, "GLSL:1: error: shader text nested too deeply\n");
    EXPECT_EQ(compile("void main() { { { } } }\n").failed, 0);
  }
}

}  // namespace
}  // namespace qmtest
