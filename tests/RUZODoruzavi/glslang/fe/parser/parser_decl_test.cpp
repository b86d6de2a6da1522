// Declarations through the parser: the translation unit, external and
// local declarations, the qualifier keywords and their messages,
// declarators, parameter lists, struct specifiers and the uniform lists.
#include <cstring>

#include "../fe_fixture.h"
#include "fe/front_end.h"
#include "fe/function_record.h"
#include "fe/glsl_decl.h"
#include "fe/glsl_parser_internal.h"
#include "fe/glsl_typeck.h"
#include "fe/preprocessor.h"
#include "parser_fixture.h"

namespace qmtest {
namespace {

// Drives shader text through the parser and checks what it leaves behind: diagnostics, qualifiers
// on declarations, the start of a function's body and the uniform lists. Tests that look at
// declarations install a hook through afterParse() before they call compile(); the hook captures
// nothing, so it passes its findings out through function-local statics that the test reads
// afterwards. The last test does without shader text and hands the parsing functions a single
// prepared token, to reach states that must end in an internal failure.
struct DiagnosticRow {
  const char* text;
  // The stage decides many rows: "attribute vec4 a;" passes in a vertex shader and is an error in
  // a fragment shader.
  int32_t stage;
  // Set for the rows that compile as ES, those with default precision statements and the one with
  // an invariant uniform.
  bool es;
  // Warnings do not count: a row whose text holds nothing but warnings expects 0.
  int32_t failed;
  const char* err;  // every line the compile wrote
};

// Shaders and the exact lines their compiles write.
TEST_F(ParserTest, DeclarationsAndTheirDiagnostics) {
  // The text is compared letter for letter, blanks and line breaks included. A trailing "before
  // ..." names the token at which the parser stopped, so "vec4 uniform u;" reports 'uniform' and
  // not the type before it. A rejected declaration can draw a second message: a struct whose one
  // member is refused is then also reported as having no members.
  const DiagnosticRow rows[] = {
      // The unit.
      {"", kFragment, false, 0, "GLSL:1: warning: This is an empty translation unit\n"},
      {"#version 330\n", kFragment, false, 0, "GLSL:1: warning: This is an empty translation unit\n"},
      {";;\nvoid main() { }\n;\n", kFragment, false, 0, ""},
      // invariant and precise after the declaration.
      {"#version 120\ninvariant gl_Position;\nvoid main() { }\n", kVertex, false, 0, ""},
      {"#version 120\ninvariant foo;\nvoid main() { }\n", kVertex, false, 1,
       "GLSL:2: error: invariant/precise qualifier could not be used on un-declared variable\n"},
      {"#version 120\ninvariant gl_Position, x;\nvoid main() { }\n", kVertex, false, 1,
       "GLSL:2: error: unexpected token after invariant/precise variable\n"},
      // Storage and interpolation qualifiers.
      {"#version 120\ncentroid varying vec4 v;\n", kFragment, false, 1,
       "GLSL:2: error: only in or out could be after centroid keyword\n before 'varying'\n"},
      {"#version 130\ncentroid in vec4 v;\n", kFragment, false, 0, ""},
      {"vec4 uniform u;\n", kFragment, false, 1, "GLSL:1: error: uniform should be put before type before 'uniform'\n"},
      {"attribute vec4 a;\n", kFragment, false, 1,
       "GLSL:1: error: attribute could only declare at vs global scope.\n before 'attribute'\n"},
      {"attribute vec4 a;\nvoid main() { }\n", kVertex, false, 0, ""},
      {"#version 130\nflat in vec4 v;\n", kVertex, false, 1,
       "GLSL:2: error: Vertex shader does not allow 'flat' before 'in'\n"},
      {"#version 130\nflat out vec4 v;\n", kFragment, false, 1,
       "GLSL:2: error: Fragment shader does not allow 'flat' before 'out'\n"},
      {"#version 130\nsmooth out vec4 v;\n", kFragment, false, 1,
       "GLSL:2: error: Fragment shader does not allow 'smmoth' before 'out'\n"},
      {"#version 130\ninvariant flat out vec4 v;\nvoid main() { }\n", kVertex, false, 0, ""},
      {"#version 130\nvarying in vec4 v;\n", kVertex, false, 1,
       "GLSL:2: error: Vertex shader does not allow 'varying' before 'in'\n"},
      {"#version 150\nvarying vec4 v;\n", kGeometry, false, 1,
       "GLSL:2: error: varying without in or out is not allowed in this stage before 'vec4'\n"},
      {"precision mediump float;\n", kFragment, true, 0, ""},
      {"precision mediump;\n", kFragment, true, 1, "GLSL:1: error: default precision declare wrongly.\n before 'mediump'\n"},
      {"invariant uniform vec4 u;\n", kVertex, true, 1,
       "GLSL:1: error: only interpolation or storage qualifier could be after invariant keyword directly\n before "
       "'uniform'\n"},
      // Declarators and parameter lists.
      {"float x y;\n", kFragment, false, 1,
       "GLSL:1: error: expected '=', ',', ';', 'asm' or '__attribute__' before 'y'\n"},
      {"float x, ;\n", kFragment, false, 1, "GLSL:1: error: expected identifier or '(' before ';' token\n"},
      {"foo;\n", kFragment, false, 0, "GLSL:1: warning: data definition has no type or storage class\n"},
      {"float[2] ;\n", kFragment, false, 1, "GLSL:1: error: expected identifier after ']' before ';' token\n"},
      {"void f(...);\n", kFragment, false, 1, "GLSL:1: error: GLSL requires a named argument before '...'\n"},
      {"void f(float a; float b);\n", kFragment, false, 0,
       "GLSL:1: warning: GLSL forbids forward parameter declarations\n"},
      {"void f(float a b);\n", kFragment, false, 1, "GLSL:1: error: expected ';', ',' or ')' before 'b'\n"},
      {"void f(float a, 1);\n", kFragment, false, 1,
       "GLSL:1: error: expected declaration specifiers or %<...%> before numeric constant\n"},
      {"float f(float a)\n", kFragment, false, 1, "GLSL:1: error: expected %<{%> at end of input\n"},
      // A parameter list after two array suffixes names no function.
      {"float a[2][3](int b);\n", kFragment, false, 1, "GLSL:1: error: declared as an array of functions\n"},
      {"void f();\nvoid f() { }\nvoid main() { }\n", kFragment, false, 0, ""},
      {"void f(float) { }\nvoid main() { }\n", kFragment, false, 0, ""},
      {"void main() { void g() { } }\n", kFragment, false, 0, "GLSL:1: warning: GLSL forbids nested functions\n"},
      // A declarator's own qualifiers are type qualifiers only.
      {"float * in x;\nfloat a[uniform 2];\nvoid main() { }\n", kFragment, false, 1,
       "GLSL:1: error: storage qualifier is not allowed in a declarator before 'x'\n"
       "GLSL:2: error: storage qualifier is not allowed in a declarator before numeric constant\n"},
      // The long double an `l` suffix asks for has no format here.
      {"void main() { float x = 0.1l; gl_FragColor = vec4(x); }\n", kFragment, false, 1,
       "GLSL:1: error: unsupported non-standard suffix on floating constant\n"},
      // Recursion, direct or through other functions, fails at the call that
      // closes the cycle; an overload calling another is no recursion.
      {"float h(float x) { return x < 0.0 ? x : h(x - 1.0); }\nvoid main() { gl_FragColor = vec4(h(2.0)); }\n",
       kFragment, false, 1, "GLSL:1: error: recursive call of 'h': GLSL does not allow recursion\n"},
      {"float f(float x);\nfloat g(float x) { return f(x) * 0.5; }\n"
       "float f(float x) { if (x > 1.0) return g(x - 1.0); return x; }\nvoid main() { gl_FragColor = vec4(f(3.0)); }\n",
       kFragment, false, 1, "GLSL:3: error: recursive call of 'g': GLSL does not allow recursion\n"},
      {"float f(vec2 v) { return v.x; }\nfloat f(float x) { return f(vec2(x, 1.0)); }\n"
       "void main() { gl_FragColor = vec4(f(3.0)); }\n",
       kFragment, false, 0, ""},
      // Struct specifiers.
      {"struct S { float a;; };\n", kFragment, false, 0,
       "GLSL:1: warning: extra semicolon in struct or union specified\n"},
      {"struct S { float a };\n", kFragment, false, 0, "GLSL:1: warning: no semicolon at end of struct or union\n"},
      {"struct S { float a b; };\n", kFragment, false, 1,
       "GLSL:1: error: expected ':', ',', ';', '}' or '__attribute__' before 'b'\n"
       "GLSL:1: error: structures have to be declared with atleast one member\n"},
      {"struct S { 1; };\n", kFragment, false, 1,
       "GLSL:1: error: expected specifier-qualifier-list before numeric constant\n"
       "GLSL:1: error: structures have to be declared with atleast one member\n"},
      {"struct { float a; } s;\nstruct T { float b; };\nT t;\nvoid main() { T u = t; }\n", kFragment, false, 0,
       "GLSL:4: warning: unused variable 'u'\n"},
      {"struct ;\n", kFragment, false, 1, "GLSL:1: error: expected '{' before ';' token\n"},
      // The #if arithmetic has the precision of the widest integer type (64
      // bits): the largest value wraps to 0.
      {"#if 0xFFFFFFFFFFFFFFFF + 1 == 0\nvoid main() { }\n#else\nint x = ;\n#endif\n", kFragment, false, 0, ""},
      // From 1.20 a local array is initialised from an array of its type; a
      // file-scope one needs a constant initialiser.
      {"#version 120\nuniform vec4 u[2];\nvoid main() { vec4 a[2] = u; gl_FragColor = a[1]; }\n", kFragment, false, 0,
       ""},
      {"#version 120\nuniform vec4 u[2];\nvec4 g[2] = u;\nvoid main() { gl_FragColor = g[1]; }\n", kFragment, false,
       1, "GLSL:3: error: array initialized from non-constant array expression\n"},
      {"#version 120\nuniform vec4 u[2];\nvoid main() { vec4 a[3] = u; }\n", kFragment, false, 1,
       "GLSL:3: error: invalid initializer\nGLSL:3: warning: unused variable 'a'\n"},
      // An array of non-constant size.
      {"uniform int n;\nvoid main() { float a[n]; }\n", kFragment, false, 1,
       "GLSL:2: error: Can not declare array with none constant size a\n"
       "GLSL:2: warning: unused variable 'a'\n"},
  };
  for (const DiagnosticRow& r : rows) {
    // Many rows differ in a single word, so the shader itself serves as the trace.
    SCOPED_TRACE(r.text);
    const ParsedShader out = compile(r.text, r.stage, r.es);
    EXPECT_EQ(out.failed, r.failed);
    // Also compared when the compile succeeds, so an unexpected warning fails the row.
    EXPECT_EQ(out.err, r.err);
  }
}

// The declarations the parser hands over carry what the qualifiers say.
TEST_F(ParserTest, QualifiersReachTheDeclarations) {
  struct Row {
    const char* text;
    int32_t stage;
    const char* name;
    // The class after the stage has been taken into account: a varying becomes an output in the
    // vertex stage and an input in the fragment stage, and an attribute becomes an input.
    uint32_t storage;
    // In these rows 0 stands for no interpolation keyword, 1 for flat and 2 for noperspective.
    uint32_t interpolation;
  };
  const Row rows[] = {
      {"#version 130\ncentroid in vec4 v;\nvoid main() { }\n", kFragment, "v", kStorageClassCentroidIn, 0},
      {"#version 130\ninvariant flat out vec4 v;\nvoid main() { }\n", kVertex, "v", kStorageClassOut, 1},
      {"#version 130\nnoperspective out vec4 v;\nvoid main() { }\n", kVertex, "v", kStorageClassOut, 2},
      {"varying vec4 v;\nvoid main() { }\n", kVertex, "v", kStorageClassOut, 0},
      {"varying vec4 v;\nvoid main() { }\n", kFragment, "v", kStorageClassIn, 0},
      {"attribute vec4 a;\nvoid main() { }\n", kVertex, "a", kStorageClassIn, 0},
      {"uniform vec4 u;\nvoid main() { }\n", kFragment, "u", kStorageClassUniform, 0},
  };
  // Statics, because the hook has no captures and can reach neither the loop variable nor the
  // test's locals.
  static const Row* current;
  static bool found;
  static uint32_t storage, interpolation;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    current = &r;
    // Cleared for each row; otherwise a variable found by an earlier row would hide that this one
    // is missing.
    found = false;
    // Installed before compile(), since the hook looks the declaration up during that call.
    afterParse() = [] {
      tree d = findGlobal(current->name);
      found = d && tree_code_of(d) == tree_code::var_decl;
      // Leaves storage and interpolation untouched, so they may still hold the previous row's
      // values; the assertion on found below keeps those from being compared.
      if (!found) return;
      storage = tcommon(d)->storage_qualifier;
      interpolation = glsl_decl_field_value(d, kDeclInterpolation);
    };
    const ParsedShader out = compile(r.text, r.stage);
    // Adds the compile's messages to the report, as a failed compile would otherwise show up only
    // as a missing variable.
    EXPECT_EQ(out.failed, 0) << out.err;
    ASSERT_TRUE(found);
    EXPECT_EQ(storage, r.storage);
    EXPECT_EQ(interpolation, r.interpolation);
  }
}

// A function definition's record keeps the place of its body's opening
// brace.
TEST_F(ParserTest, FunctionRecordsKeepTheirBodysStart) {
  static uint32_t line, column;
  // A static is initialised once per process, so it is reset here; in a repeated run the old
  // values would otherwise pass the test by themselves.
  line = column = 0;
  afterParse() = [] {
    tree fn = findGlobal("main");
    // The record, the line maps and the map found for the location may each be null. The chain
    // then ends early and leaves 0 and 0, which fails the expectations below instead of crashing
    // the hook.
    function_record* record = fn ? function_record_of(fn) : nullptr;
    glslpp_line_maps* maps = current_compiler_proper_state()->preprocessor.lineMaps;
    const glslpp_line_map* map = record && maps ? glslpp_line_maps_lookup(maps, record->startLocation) : nullptr;
    if (!map) return;
    // The record holds a packed location; the line map that covers it turns it back into a line
    // and a column.
    line = glslpp_map_line_of(map, record->startLocation);
    column = glslpp_map_column_of(map, record->startLocation);
  };
  const ParsedShader out = compile("float f(float x) { return x; }\nvoid main()\n   {\n}\n");
  EXPECT_EQ(out.failed, 0) << out.err;
  EXPECT_EQ(line, 3u);
  EXPECT_EQ(column, 4u);
}

TEST_F(ParserTest, InvariantMarksTheDeclaredVariable) {
  static uint32_t marked;
  afterParse() = [] {
    tree d = findGlobal("gl_Position");
    // 99 stands for a variable that was not found, which keeps that case apart from 0, a variable
    // found but not marked.
    marked = d ? glsl_decl_field_value(d, kDeclInvariant) : 99;
  };
  // Reset before the compile, so a hook that did not run leaves 99 and not a 1 from an earlier
  // run.
  marked = 99;
  const ParsedShader out = compile("#version 120\ninvariant gl_Position;\nvoid main() { }\n", kVertex);
  EXPECT_EQ(out.failed, 0) << out.err;
  EXPECT_EQ(marked, 1u);
}

// The uniform lists gather the vertex and fragment uniforms of every compile
// until the link frees them; other stages record none.
TEST_F(ParserTest, UniformListsRecordTypeAndNameTexts) {
  // Entries pile up across compiles, so the lists are emptied first; uniforms left by earlier work
  // on this thread would otherwise end up in the texts below.
  ReleaseUniformTypeLists(s);
  EXPECT_EQ(compile("uniform vec4 color;\nuniform mat4 m, n;\nvoid main() { }\n", kVertex).failed, 0);
  EXPECT_EQ(compile("struct L { vec4 c; };\nuniform L light;\nvoid main() { }\n", kFragment).failed, 0);
  // The geometry compile has to succeed and still add nothing: g appears in neither of the two
  // expected texts.
  EXPECT_EQ(compile("#version 150\nuniform vec4 g;\nvoid main() { }\n", kGeometry).failed, 0);
  // Joins a list in its stored order as "type name;" pieces, so one comparison checks the entries,
  // their order and their number. An empty list gives an empty string.
  auto texts = [](const uniform_type_val_node* n) {
    std::string out;
    for (; n; n = n->next) out += std::string(n->type_text) + " " + n->name + ";";
    return out;
  };
  // Index 0 holds the vertex uniforms and index 1 the fragment uniforms. The vertex list must
  // still be there after the two later compiles.
  EXPECT_EQ(texts(st->parser.uniformTypes[0]), "vec4 color;mat4 m;");
  EXPECT_EQ(texts(st->parser.uniformTypes[1]), "L light;");
  // The lookup numbers the lists the other way round from the array: 0 finds light, which is
  // stored in uniformTypes[1], and 1 does not. A caller must not pass the array's index here.
  EXPECT_STREQ(GetUniformTypeByVal(0, "light"), "L");
  EXPECT_EQ(GetUniformTypeByVal(1, "light"), nullptr);
  ReleaseUniformTypeLists(s);
  // Releasing must also clear the head of the list, or the next compile would append to freed
  // nodes.
  EXPECT_EQ(st->parser.uniformTypes[0], nullptr);
}

// States no shader text reaches end the work through the escape with the
// internal failure's line, never the process.
class ParserStateTest : public FeTest {};

// Each row names a parsing function and a current token that it cannot accept. The function must
// write its internal failure message and leave through the escape, after which the test carries on
// with the next row in the same process.
TEST_F(ParserStateTest, InternalFailuresEndTheWorkOnly) {
  struct Row {
    const char* function;
    uint8_t kind, idKind, keyword;
    // A plain function pointer, which works because the lambdas in the table capture nothing.
    void (*operation)(glsl_parser* parser);
  };
  const Row rows[] = {
      {"c_parser_consume_token", kTokEof, kIdNone, kParserRidNone, [](glsl_parser* p) { c_parser_consume_token(p); }},
      {"c_parser_peek_2nd_token", kTokPragmaEol, kIdNone, kParserRidNone,
       [](glsl_parser* p) { c_parser_peek_2nd_token(p); }},
      {"c_parser_peek_2nd_token", kTokEof, kIdNone, kParserRidNone, [](glsl_parser* p) { c_parser_peek_2nd_token(p); }},
      {"c_parser_struct_or_union_specifier", kTokKeyword, kIdNone, 44,
       [](glsl_parser* p) { c_parser_struct_or_union_specifier(p, nullptr); }},
      {"c_parser_declspecs", kTokKeyword, kIdNone, 57,
       [](glsl_parser* p) { c_parser_declspecs(p, glsl_new_declspecs(), true, true, true); }},
      {"c_token_starts_typename", kTokName, 5, kParserRidNone,
       [](glsl_parser* p) { c_token_starts_typename(c_parser_peek_token(p)); }},
      {"c_parser_skip_to_pragma_eol", kTokSemicolon, kIdNone, kParserRidNone,
       [](glsl_parser* p) { c_parser_skip_to_pragma_eol(p); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.function);
    // Both are static because the lambda given to escapable() captures nothing and so cannot see
    // locals of the loop.
    static glsl_parser parser;
    static const Row* row;
    // Starts from an empty parser for each row; the previous operation was cut off midway and may
    // have left the parser in any state.
    parser = glsl_parser{};
    parser.tokens[0] = glsl_parser_token{r.kind, r.idKind, r.keyword, 0, 0, nullptr};
    // Marks the prepared token as already read, so it is the current token when the operation
    // starts.
    parser.tokens_avail = 1;
    row = &r;
    testing::internal::CaptureStderr();
    // False means that the operation was left through the escape; true would mean that it accepted
    // the token and returned.
    const bool finished = escapable([] { row->operation(&parser); });
    // Collected right after the escape and before the checks, so the capture is closed in each
    // round and the next row can start its own.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(finished);
    // Only the message up to the function's name is fixed, so whatever follows it on the line may
    // vary.
    EXPECT_THAT(err, testing::HasSubstr(std::string("internal compiler error: in ") + r.function));
  }
  glsl_decl_free_obstack();  // the specifier record of the rid-57 row
}

}  // namespace
}  // namespace qmtest
