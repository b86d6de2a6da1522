// Macro definitions and their expansion driven through the preprocessor:
// the stored definitions spelled back, the expanded text with its spacing,
// the exact diagnostics, the built-in macros, stepping back, invocation
// locations, and nesting that hostile text drives beyond any shader's need.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fe/preprocessor.h"
#include "fe_fixture.h"
#include "pp_fixture.h"

namespace qmtest {
namespace {

// Runs shader text through the preprocessor and checks what comes out: the stored macro records,
// the expanded tokens and the diagnostics. A PpRun holds the reader for one piece of text. text()
// or list() drains it, and since directives take effect as they are read, identifier nodes are
// looked up after that. finish() comes last and returns the collected diagnostics, so a check on
// its result also catches messages a test did not expect. Table rows put input beside exact
// output, and SCOPED_TRACE names the row that fails.
class Macros : public FeTest {};

// The definition comes back normalised, not as raw text: a run of blanks becomes one space, blanks
// inside the parameter list go, "# a" closes up to "#a", and "## ##" counts as one paste. So "C(a,
// b)  a  ##  b" is spelled "C(a,b) a ## b". An empty body still leaves the separating space, as in
// "E ".
TEST_F(Macros, DefinitionsAreStoredAsSpelled) {
  struct {
    const char* text;
    const char* name;
    const char* definition;  // null: the name is no macro afterwards
    // Where the fault shows only at the end of the directive's line, as with a missing ')' or a
    // trailing '##', the message has no line and column and starts with "GLSL: error:".
    const char* err;
  } const rows[] = {
      {"#define F(x) #x\n", "F", "F(x) #x", ""},
      {"#define O #x\n", "O", "O #x", ""},
      {"#define F() 1\n", "F", "F() 1", ""},
      {"#define F (x) x\n", "F", "F (x) x", ""},
      {"#define C(a, b)  a  ##  b\n", "C", "C(a,b) a ## b", ""},
      {"#define S(a) x # a y\n", "S", "S(a) x #a y", ""},
      {"#define V(...) __VA_ARGS__\n", "V", "V(...) __VA_ARGS__", ""},
      {"#define W(a, rest...) rest\n", "W", "W(a,rest...) rest", ""},
      // The spelling fills its buffer exactly: a long variadic one shows an overrun.
      {"#define VARIADIC_MACRO_WHOSE_NAME_IS_LONGER_THAN_THE_FIRST_BUFFER_OF_ALL(a, rest...)\n",
       "VARIADIC_MACRO_WHOSE_NAME_IS_LONGER_THAN_THE_FIRST_BUFFER_OF_ALL",
       "VARIADIC_MACRO_WHOSE_NAME_IS_LONGER_THAN_THE_FIRST_BUFFER_OF_ALL(a,rest...) ", ""},
      {"#define E\n", "E", "E ", ""},
      {"#define D(a, b) a ## ## b\n", "D", "D(a,b) a ## b", ""},
      {"#define G(x) #y\n", "G", nullptr, "GLSL:1:15: error: '#' is not followed by a macro parameter\n"},
      {"#define F(x,) x\n", "F", nullptr, "GLSL:1:13: error: parameter name missing\n"},
      {"#define F(x y) x\n", "F", nullptr, "GLSL:1:13: error: macro parameters must be comma-separated\n"},
      {"#define F(x, x) x\n", "F", nullptr, "GLSL:1:14: error: duplicate macro parameter \"x\"\n"},
      {"#define F(x\n", "F", nullptr, "GLSL: error: missing ')' in macro parameter list\n"},
      {"#define F(... x) x\n", "F", nullptr, "GLSL:1:15: error: missing ')' in macro parameter list\n"},
      {"#define F(+) x\n", "F", nullptr, "GLSL:1:11: error: \"+\" may not appear in macro parameter list\n"},
      {"#define P ## x\n", "P", nullptr,
       "GLSL:1:11: error: '##' cannot appear at either end of a macro expansion\n"},
      {"#define Q x ##\n", "Q", nullptr,
       "GLSL: error: '##' cannot appear at either end of a macro expansion\n"},
      {"#define A+1\n", "A", "A +1", "GLSL:1:10: warning: missing whitespace after the macro name\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    PpRun pp(row.text);
    // Draining the text is what carries out the directive; the returned string is dropped because
    // the rows hold nothing but definitions.
    pp.text();
    identifier_entry* n = pp.node(row.name);
    // The node must exist even for a refused definition: the name was read as an identifier, and
    // the node type alone tells whether it became a macro.
    ASSERT_NE(n, nullptr);
    if (row.definition) {
      // This has to hold before the speller is called, because on a node that is no shader macro
      // it reports an internal error and returns null.
      ASSERT_EQ(identifier_node_type(n), kNodeMacro);
      const char* spelled = cpp_macro_definition(pp.r, n);
      EXPECT_STREQ(spelled, row.definition);
    } else {
      EXPECT_NE(identifier_node_type(n), kNodeMacro) << "a failed definition leaves the name alone";
    }
    // Checked for accepted rows too. "#define A+1" is the one that succeeds and still warns: the
    // macro is stored with the body "+1".
    EXPECT_EQ(pp.finish(), row.err);
  }
}

// In the function-like F, "#x" folds into a single argument token that carries the stringify flag,
// so the count is 1. In the object-like O the '#' has no special meaning and stays a token of its
// own, so the count is 2.
TEST_F(Macros, StoredRecordsKeepParametersStringifyAndPaste) {
  PpRun pp("#define F(x) #x\n#define O #x\n#define C(a,b) a##b\n#define N() 1\n");
  pp.text();
  const auto* f = static_cast<const glslpp_macro*>(pp.node("F")->value);
  ASSERT_EQ(f->count, 1u);
  EXPECT_EQ(f->exp.tokens[0].kind, kTokMacroArg);
  EXPECT_EQ(f->exp.tokens[0].flags & kTokenStringify, kTokenStringify);
  // argIndex counts from 1, so the sole parameter of F is 1 and b in C(a,b) is 2.
  EXPECT_EQ(f->exp.tokens[0].val.argIndex, 1u);
  const auto* o = static_cast<const glslpp_macro*>(pp.node("O")->value);
  ASSERT_EQ(o->count, 2u);
  EXPECT_EQ(o->exp.tokens[0].kind, kTokHash);
  EXPECT_FALSE(o->functionLike);
  const auto* c = static_cast<const glslpp_macro*>(pp.node("C")->value);
  // The "##" leaves no token behind: "a##b" is stored as two tokens, and the paste flag sits on
  // the left one.
  ASSERT_EQ(c->count, 2u);
  EXPECT_EQ(c->exp.tokens[0].flags & kTokenPaste, kTokenPaste);
  EXPECT_EQ(c->exp.tokens[1].val.argIndex, 2u);
  const auto* n = static_cast<const glslpp_macro*>(pp.node("N")->value);
  // An empty parameter list still makes a function-like macro, so functionLike has to be tested
  // and not paramCount, which is 0 here.
  EXPECT_TRUE(n->functionLike);
  EXPECT_EQ(n->paramCount, 0u);
  // The speller refuses what is not a macro of the shader.
  EXPECT_EQ(cpp_macro_definition(pp.r, pp.node("__LINE__")), nullptr);
  EXPECT_THAT(pp.finish(), testing::HasSubstr("internal error: invalid hash type 1 in cpp_macro_definition"));
}

// Repeating a definition is silent only if tokens and spacing agree: "1 + 2" against "1+2" is an
// error, and so is a renamed parameter. The newer definition still takes effect, so A gives "1+2"
// and __LINE__ gives 7. The rows with a parameter named x check that the name gets its old meaning
// back after the definition, whether that succeeded or failed.
TEST_F(Macros, RedefinitionsAndUndefinitions) {
  struct {
    const char* text;
    const char* out;
    const char* err;
  } const rows[] = {
      {"#define A 1 + 2\n#define A 1 + 2\nA", "1 + 2", ""},
      {"#define A 1 + 2\n#define A 1+2\nA", "1+2",
       "GLSL:2:1: error: \"A\" redefined\nGLSL:1:1: error: this is the location of the previous "
       "definition\n"},
      {"#define F(a) a\n#define F(b) b\nF(3)", "3",
       "GLSL:2:1: error: \"F\" redefined\nGLSL:1:1: error: this is the location of the previous "
       "definition\n"},
      {"#define __LINE__ 7\n__LINE__", "7", "GLSL:1:1: error: \"__LINE__\" redefined\n"},
      {"#define __STDC_X 1\n#define __STDC_X 1\n", "",
       "GLSL:2:1: error: \"__STDC_X\" redefined\nGLSL:1:1: error: this is the location of the "
       "previous definition\n"},
      {"#define __STDC_LIMIT_MACROS 1\n#define __STDC_LIMIT_MACROS 1\n", "", ""},
      {"#define A 1\n#undef A\nA", "A", ""},
      {"#define x 5\n#define F(x) x\nx F(2) x", "5 2 5", ""},
      {"#define F(x) x\n#define G(x y) x\nx F(4)", "x 4",
       "GLSL:2:13: error: macro parameters must be comma-separated\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    PpRun pp(row.text);
    EXPECT_EQ(pp.text(), row.out);
    EXPECT_EQ(pp.finish(), row.err);
  }
}

// V is expanded and so counts as used. U is reported although it is undefined again before the
// end, W because it is still unused there, and both messages point at the definition.
TEST_F(Macros, UnusedMacroWarningFollowsItsSwitch) {
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    PpRun pp("#define U 1\n#define V 2\nV\n#undef U\n#define W 3\n");
    // Set before text(), so that the switch is in force while the directives are read.
    pp.r->opts.warnUnusedMacros = on;
    pp.text();
    EXPECT_EQ(pp.finish(), on ? "GLSL:1:1: warning: macro \"U\" is not used\n"
                                "GLSL:5:1: warning: macro \"W\" is not used\n"
                              : "");
  }
}

TEST_F(Macros, ExpansionTextAndDiagnostics) {
  struct {
    const char* text;
    // Blanks and line breaks between tokens both come out as one space: "a\nb\n__LINE__" gives "a
    // b 3".
    const char* out;
    // After an error the output still goes on. A failed paste keeps both operands apart, "+ -",
    // and a call with the wrong number of arguments leaves the bare name and drops the list, so
    // "g(1) z" gives "g z".
    const char* err;
  } const rows[] = {
      {"#define F(x) #x\nF(  a   +b  )", "\"a +b\"", ""},
      {"#define F(x) #x\nF()", "\"\"", ""},
      {"#define F(x) #x\nF(\"a\\n\")", "\"\\\"a\\\\n\\\"\"", ""},
      {"#define F(x) #x\nF('\\'' x)", "\"'\\\\'' x\"", ""},
      {"#define F(x) #x\nF(\\)", "\"\"", "GLSL:2:4: warning: invalid string literal, ignoring final '\\'\n"},
      {"#define CAT(a,b) a##b\nCAT(1,2)", "12", ""},
      {"#define CAT(a,b) a##b\nCAT(,)", "", ""},
      {"#define CAT(a,b) a##b\nCAT(x,)", "x", ""},
      {"#define CAT(a,b) a##b\nCAT(,y)", "y", ""},
      {"#define CAT(a,b) a##b\nCAT(+,-)", "+ -",
       "GLSL:2:1: error: pasting \"+\" and \"-\" does not give a valid preprocessing token\n"},
      {"#define CAT(a,b) a##b\nCAT(/,/)", "/ /",
       "GLSL:2:1: error: pasting \"/\" and \"/\" does not give a valid preprocessing token\n"},
      {"#define CAT(a,b) a##b\nCAT(<<,=) CAT(a b, c d)", "<<= a bc d", ""},
      {"#define P(a,b,c) a##b##c\nP(,,x) P(x,,y) q P(,,z) P(1,2,3)", "x xy q z 123", ""},
      {"#define V(...) __VA_ARGS__\nV() V(a,b)", "a,b", ""},
      {"#define E(f, ...) g(f, ## __VA_ARGS__)\nE(x) E(x,) E(x,y)", "g(x) g(x,) g(x,y)", ""},
      {"#define foo foo+1\nfoo", "foo+1", ""},
      {"#define foo foo+1\n#define bar foo\nbar", "foo+1", ""},
      {"#define f(x) x\nf + 1", "f + 1", ""},
      {"#define f(x) x\nf", "f", ""},
      {"#define f(x) x\n#define g f\ng(2)", "2", ""},
      {"#define f(x) x\nf\n(3)", "3", ""},
      {"#define g(a,b) a\ng(1) z", "g z",
       "GLSL:2:4: error: macro \"g\" requires 2 arguments, but only 1 given\n"},
      {"#define g(a) a\ng(1,2) z", "g z", "GLSL:2:6: error: macro \"g\" passed 2 arguments, but takes just 1\n"},
      {"#define n() 1\nn() n(2)", "1 n", "GLSL:2:8: error: macro \"n\" passed 1 arguments, but takes just 0\n"},
      {"#define f(x, y) x\nf(1, 2", "f",
       "GLSL:2:1: error: unterminated argument list invoking macro \"f\"\n"},
      {"#define h(x) [x]\n#define i(y) h(y)\ni(i(1))", "[[1]]", ""},
      {"#define h(x) (x)\nh(h(h(h(1))))", "((((1))))", ""},
      {"#define S(x) #x\n#define X(x) S(x)\n#define Y 4\nS(Y) X(Y)", "\"Y\" \"4\"", ""},
      {"#define e(x) x x\ne((a,b))", "(a,b) (a,b)", ""},
      {"__VERSION__ __DATE__ __TIME__ __TIMESTAMP__", "100 1 1 1", ""},
      {"#version 330\n__VERSION__", "330", ""},
      {"__FILE__\n#line 10 3\n__FILE__ __LINE__", "0 3 10", ""},
      {"a\nb\n__LINE__", "a b 3", ""},
      {"__COUNTER__ __COUNTER__", "0 1", ""},
      {"__BASE_FILE__ __INCLUDE_LEVEL__", "\"GLSL\" 0", ""},
      {"#ifdef __STDC__\nyes\n#else\nno\n#endif", "no", ""},
      {"_Pragma(\"unknown thing\") x", "x", ""},
      {"#define P(x) _Pragma(\"unknown\") x\nP(a) P(b)", "a b", ""},
      {"_Pragma(1) x", "_Pragma) x", "GLSL:1:9: error: _Pragma takes a parenthesized string literal\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // A new reader per row keeps definitions apart; P, for one, is defined in two different ways
    // in this table.
    PpRun pp(row.text);
    // An operand of '#' is taken unexpanded, so S(Y) gives "Y", while X(Y) expands its argument
    // first and hands 4 on to S. A macro met inside its own expansion stays a name: foo gives
    // "foo+1" and stops.
    EXPECT_EQ(pp.text(), row.out);
    EXPECT_EQ(pp.finish(), row.err);
  }
}

TEST_F(Macros, PragmasInArgumentsComeBeforeTheExpansion) {
  PpRun pp("#define F(x) [x]\nF(a\n#pragma SL optimize(on)\nb) c");
  EXPECT_EQ(pp.list(), "PRAGMA|(|on|)|PRAGMA_EOL|[|a|b|]|c");
  EXPECT_EQ(pp.finish(), "");
  PpRun op("#define Q(x) _Pragma(\"SL optimize(off)\") x\nQ(d) e");
  EXPECT_EQ(op.list(), "PRAGMA|(|off|)|PRAGMA_EOL|d|e");
  EXPECT_EQ(op.finish(), "");
}

// A _Pragma met while an argument is expanded: its tokens outlive the block
// they were read from, and the expansion reads them after it is gone.
TEST_F(Macros, PragmaOperatorsInArgumentsSurviveTheirExpansion) {
  struct Row {
    const char* text;
    const char* tokens;
  };
  const Row rows[] = {
      {"#define F(x) x\nF(_Pragma(\"\"))", ""},
      {"#define F(x) [x]\nF(_Pragma(\"SL optimize(off)\") a) b", "[|PRAGMA|(|off|)|PRAGMA_EOL|a|]|b"},
      {"#define P _Pragma(\"SL optimize(on)\")\n#define F(x) x x\nF(P) c", "PRAGMA|(|on|)|PRAGMA_EOL|PRAGMA|(|on|)|PRAGMA_EOL|c"},
      {"#define F(x) x\n#define G(y) F(y)\nG(_Pragma(\"unknown\") d)", "d"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    PpRun pp(row.text);
    EXPECT_EQ(pp.list(), row.tokens);
    EXPECT_EQ(pp.finish(), "");
  }
}

TEST_F(Macros, DirectivesAndExpressionsExpandMacros) {
  // ADD(TWO, 1) becomes ((2)+(1)), which equals 3, so the branch is taken.
  PpRun pp("#define TWO 2\n#define ADD(a,b) ((a)+(b))\n#if ADD(TWO, 1) == 3\nyes\n#endif\n");
  EXPECT_EQ(pp.text(), "yes");
  EXPECT_EQ(pp.finish(), "");
  // A function-like name without arguments at the end of the line stays a
  // name (0), and the line still ends there.
  PpRun bare("#define f(x) x\n#if f\nyes\n#else\nno\n#endif\n#if f(1)\none\n#endif\n");
  EXPECT_EQ(bare.text(), "no one");
  EXPECT_EQ(bare.finish(), "");
}

TEST_F(Macros, StepBackAndInvocationLocation) {
  PpRun pp("#define M a b\n  x M y");
  uint32_t location = 0;
  const glslpp_token* t = glslpp_get_token_with_location(pp.r, &location);
  EXPECT_EQ(pp.spell(t), "x");
  // Outside an expansion the reported location is the token's own.
  EXPECT_EQ(location, t->location);
  // The reader also hands out padding tokens around an expansion; they are skipped to reach the
  // first real token, a.
  do t = glslpp_get_token_with_location(pp.r, &location);
  while (t->kind == kTokPadding);
  EXPECT_EQ(pp.spell(t), "a");
  // Inside the expansion the location is that of the invocation, line 2.
  const glslpp_line_map* map = glslpp_line_maps_lookup(pp.r->lineTable, location);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(glslpp_map_line_of(map, location), 2u);
  // In "  x M y" two blanks, x and another blank come before M, which puts it in column 5.
  EXPECT_EQ(glslpp_map_column_of(map, location), 5u);
  // Steps back over a, so the list starts with it again; without this call it would be "b|y".
  glslpp_push_back_token(pp.r, 1);
  EXPECT_EQ(pp.list(), "a|b|y");
  EXPECT_EQ(pp.finish(), "");
}

TEST_F(Macros, DeeplyNestedCallsFailCleanly) {
  // Calls nested in arguments re-enter the reader once per level: beyond
  // the limit the compile fails with a message instead of the stack.
  for (const int depth : {60, 100000}) {
    SCOPED_TRACE(depth);
    std::string text = "#define f(x) x\n";
    for (int i = 0; i < depth; ++i) text += "f(";
    text += "1";
    // Closes as many calls as were opened, so the depth is the only fault and no unterminated
    // argument list gets reported.
    text.append(size_t(depth), ')');
    PpRun pp(text.c_str());
    const std::string out = pp.list();
    if (depth <= 64) {
      EXPECT_EQ(out, "1");
      EXPECT_EQ(pp.finish(), "");
    } else {
      // What the reader returns past the limit is left open; the single message and the error
      // count are what matter.
      EXPECT_EQ(pp.finish(), "GLSL:2:1: error: macro calls nested more than 64 deep in arguments\n");
      EXPECT_GT(pp.errors(), 0);
    }
  }
  // Objects expanding into each other and pastes take no stack per level.
  std::string chain;
  // M0 expands to M1, and so on up to M4999, which gives M5000. That name has no definition, so
  // the chain ends there.
  for (int i = 0; i < 5000; ++i) chain += "#define M" + std::to_string(i) + " M" + std::to_string(i + 1) + "\n";
  chain += "M0";
  PpRun pp(chain.c_str());
  EXPECT_EQ(pp.text(), "M5000");
  EXPECT_EQ(pp.finish(), "");
}

}  // namespace
}  // namespace qmtest
