// Statements through the parser: compound statements, selection, loops,
// jumps, discard, labels, declaration conditions, their recovery, and
// nesting past the parser's bound.
#include <string>
#include <vector>

#include "fe/function_record.h"
#include "fe/gimple.h"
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
      {"void main() { while (bool b = true) { } if (bool(1)) { } }\n", kFragment, 0, ""},
      {"void main() {\n#pragma SL optimize(\"O2\")\n}\n", kFragment, 1,
       "GLSL:2: error: #pragma SL optimize is not allowed inside functions\n"},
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
      // A declaration right after a label belongs to the label; a label whose
      // ':' is missing leaves it to the statement path, where it fails.
      {"#version 130\nvoid main() { switch (1) { case 1: int x = 1; break; default: break; } }\n", kFragment, 0,
       "GLSL:2: warning: unused variable 'x'\n"},
      {"#version 130\nvoid main() {\n  switch (1) { case 1: int x = 1; }\n}\n", kFragment, 1,
       "GLSL:3: error: label at end of compound statement\n"
       "GLSL:3: warning: unused variable 'x'\n"},
      {"#version 130\nvoid main() { switch (1) { case 1 int x = 1; } }\n", kFragment, 1,
       "GLSL:2: error: expected ':' or '...' before 'int'\n"
       "GLSL:2: error: expected initializing constructor before 'x'\n"
       "GLSL:2: error: expected ';' before '}' token\n"},
      // A unit with errors is not compiled on: only the errors are reported.
      {"#version 130\nvoid main() {\n  switch (5) {\n    case: { int v = 1; } break;\n    default: break;\n  }\n}\n",
       kFragment, 1, "GLSL:4: error: expected expression before ':' token\nGLSL:4: warning: unused variable 'v'\n"},
      {"#version 130\nfloat f(int i) {\n  switch (i) {\n    case: return 1.0;\n    default: break;\n  }\n"
       "  return 0.0;\n}\nvoid main() { gl_FragColor = vec4(f(1)); }\n",
       kFragment, 1, "GLSL:4: error: expected expression before ':' token\n"},
      {"#version 130\nvoid main() { switch { } }\n", kFragment, 1, "GLSL:2: error: expected '(' before '{' token\n"},
      {"#version 130\nvoid main() { default: ; }\n", kFragment, 1,
       "GLSL:2: error: 'default' label not within a switch statement\n"},
      {"void main() { return }\n", kFragment, 1, "GLSL:1: error: expected expression before '}' token\n"},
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

// Whether a statement steps a loop counter (i or j), as the copy of a for
// loop's increment does.
bool stepsCounter(tree s) {
  if (!s) return false;
  const tree_code c = tree_code_of(s);
  if (c != tree_code::postincrement_expr && c != tree_code::modify_expr && c != tree_code::preincrement_expr)
    return false;
  tree target = tree_operand(s, 0);
  if (!target || tree_code_of(target) != tree_code::var_decl) return false;
  tree name = tree_as<tree_decl_minimal>(target)->name;
  const char* text = name ? tree_as<tree_identifier>(name)->entry.name : "";
  return std::string(text) == "i" || std::string(text) == "j";
}

// What comes before each continue of a body, in source order: "increment"
// when a copy of the for loop's increment is repeated first, else "jump".
void continuesOf(tree t, std::vector<std::string>* out) {
  if (!t) return;
  switch (tree_code_of(t)) {
    case tree_code::statement_list: {
      tree previous = nullptr;
      for (statement_list_element* e = stmt_list_head(t); e; e = e->next) {
        if (tree_code_of(e->stmt) == tree_code::continue_expr)
          out->push_back(stepsCounter(previous) ? "increment" : "jump");
        continuesOf(e->stmt, out);
        previous = e->stmt;
      }
      return;
    }
    case tree_code::bind_expr: continuesOf(tree_operand(t, 1), out); return;
    case tree_code::cond_expr:
      continuesOf(tree_operand(t, 1), out);
      continuesOf(tree_operand(t, 2), out);
      return;
    default: return;
  }
}

// A continue repeats the increment of its own for loop only: a while or do
// loop nested in a for loop has none to repeat.
TEST_F(ParserTest, ContinueRepeatsOnlyItsOwnLoopsIncrement) {
  static std::vector<std::string> seen;
  seen.clear();
  afterParse() = [] {
    tree fn = findGlobal("main");
    function_record* record = fn ? function_record_of(fn) : nullptr;
    if (record) continuesOf(record->savedBody, &seen);
  };
  const ParsedShader out = compile(
      "void main() {\n"
      "  int n = 0;\n"
      "  for (int i = 0; i < 4; i++) {\n"
      "    while (n < 2) { n = n + 1; continue; }\n"
      "    do { n = n - 1; continue; } while (n > 8);\n"
      "    if (n == 3) continue;\n"
      "    for (int j = 0; j < 2; j++) { n = n * 2; continue; }\n"
      "  }\n"
      "  while (n > 0) { n = n - 1; if (n == 1) continue; }\n"
      "}\n");
  EXPECT_EQ(out.failed, 0) << out.err;
  EXPECT_EQ(seen, (std::vector<std::string>{"jump", "jump", "increment", "increment", "jump"}));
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
