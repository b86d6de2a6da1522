// The front end's hooks over whole compiles: every phase runs for an empty
// text, preprocessor errors fail the compile and warnings do not, messages
// name the file "GLSL" and "<built-in>"; the tree conversions of diagnostic
// formats and the option hooks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "fe/front_end.h"
#include "fe/preprocessor.h"
#include "fe_fixture.h"
#include "interface/thread_state.h"

namespace qmtest {
namespace {

// Runs one compile of text from start to end and returns the result of compile_glsl_unit, which is
// 0 on success and 1 on failure in the rows below. Whatever goes to stderr between the two capture
// calls lands in err, so nothing else may be capturing at that moment. The thread's record has to
// exist already, because it is taken here without being ensured.
int32_t compileText(const char* text, int es, std::string* err) {
  compiler_thread_state* s = current_compiler_thread_state();
  set_compile_language(es, 0);
  const char* const sources[] = {text};
  testing::internal::CaptureStderr();
  const int32_t failed = compile_glsl_unit(1, sources);
  *err = testing::internal::GetCapturedStderr();
  // The finished unit stays on the thread's record after the compile. It is released and its
  // pointer cleared here, so that the next call does not start with a pointer to a released dump.
  release_unit_dump(s->finishedUnit);
  s->finishedUnit = nullptr;
  return failed;
}

// A plain TEST instead of FeTest, so no heap, identifier pool or diagnostic context is made
// beforehand and each compile starts from the bare thread record.
TEST(FrontEndHooks, CompilePhasesAndTheirResults) {
  ASSERT_TRUE(ensure_compiler_thread_state());
  compiler_proper_state* st = current_compiler_proper_state();
  // The err text is compared whole, so one extra message fails a row. Columns count from 1: in the
  // extension row the directive word and its space take 11 characters, the name 31 and the colon
  // with its spaces 3, which puts the offending word at column 46.
  struct {
    const char* text;
    int es;
    int32_t failed;
    const char* err;
  } const rows[] = {
      {"", 0, 0, "GLSL:1: warning: This is an empty translation unit\n"},
      {"", 1, 0, "GLSL:1: warning: This is an empty translation unit\n"},
      {"void main() {}\n#error late\n", 0, 1, "GLSL:2:2: error: #error late\n"},
      {"#extension GL_ARB_explicit_attrib_location : warn\nvoid main() {}\n", 1, 0,
       "GLSL:1:46: warning: Unsupported extension or extension behavior\n"},
      {"#if 0\nint goto;\n#endif\n", 0, 0, "GLSL:3: warning: This is an empty translation unit\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    std::string err;
    EXPECT_EQ(compileText(row.text, row.es, &err), row.failed);
    EXPECT_EQ(err, row.err);
    EXPECT_EQ(st->frontEnd.reader, nullptr) << "the reader is destroyed";
    EXPECT_EQ(st->frontEnd.mainInputName, nullptr);
  }
  set_compile_language(0, 0);
}

TEST_F(FeTest, MessagesWhileTheBuiltinMacrosAreDefinedNameBuiltIn) {
  identifier_pool_init();
  glslpp_line_maps maps{};
  glslpp_line_maps_init(&maps);
  // The record now points at a local of this test, so the pointer must be cleared again before the
  // function returns.
  st->preprocessor.lineMaps = &maps;
  glsl_init_options(0, nullptr);
  glslpp_reader* r = st->frontEnd.reader;
  ASSERT_NE(r, nullptr);
  st->frontEnd.shaderText = "x";
  testing::internal::CaptureStderr();
  glsl_post_options(nullptr);
  glsl_file_change(r, glslpp_line_maps_add(r->lineTable, kMapRename, 0, "<built-in>", 0));
  glslpp_define_builtin_macros(r, 1);
  glslpp_undef(r, "__TIME__");
  glsl_file_change(r, glslpp_line_maps_add(r->lineTable, kMapRename, 0, "<command-line>", 0));
  st->frontEnd.includeCursor = 0;
  // Pushing from cursor 0 brings the reader back to the main text, so the next token is x and its
  // warning reads GLSL:1:1.
  glsl_push_command_line_include();
  const glslpp_token* t = glslpp_get_token(r);
  glslpp_report_error_at(r, kPpWarning, "about %s", t->val.node->name);
  glsl_lang_finish();
  glsl_destroy_reader();
  glsl_release_pragma_handlers();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "<built-in>: warning: undefining \"__TIME__\"\nGLSL:1:1: warning: about x\n");
  EXPECT_EQ(st->diagnostics.current->counts[kDiagnosticError], 0);
  glslpp_line_maps_free(&maps);
  st->preprocessor.lineMaps = nullptr;
  identifier_pool_release();
}

// Variadic because c_tree_printer pulls its operand out of a va_list. The argument must have the
// type that the conversion reads, hence the casts of null to tree in the calls.
bool printTree(pretty_printer_state* pp, const char* conversion, ...) {
  va_list args;
  va_start(args, conversion);
  uint32_t locus = 0;
  pp_text text{nullptr, &args, 0, &locus, nullptr};
  const bool taken = c_tree_printer(pp, &text, conversion, 0, false, true, false);
  va_end(args);
  return taken;
}

TEST_F(FeTest, TreeConversionsOfDiagnosticFormats) {
  diagnostic_state* c = st->diagnostics.current;
  glsl_init_pretty_printer(c);
  pretty_printer_state* pp = c->printer;
  ASSERT_NE(pp, nullptr);
  EXPECT_TRUE(printTree(pp, "D", static_cast<tree>(nullptr)));
  EXPECT_STREQ(pretty_printer_text(pp), "({anonymous})");
  pretty_printer_clear_text(pp);
  EXPECT_TRUE(printTree(pp, "F", static_cast<tree>(nullptr)));
  EXPECT_FALSE(printTree(pp, "s", "text"));
  EXPECT_FALSE(printTree(pp, "d", 3));
  pretty_printer_clear_text(pp);
  // %T of a tree that is no type ends the compile, not the process.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(escapable([&] { printTree(pp, "T", static_cast<tree>(nullptr)); }));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("internal compiler error: in c_tree_printer"));
}

TEST_F(FeTest, OptionHooks) {
  EXPECT_EQ(glsl_handle_option(), 1);
  EXPECT_EQ(glsl_hook_return_true(), 1);
  struct {
    int32_t code;
    const char* message;
  } const rows[] = {
      {6, "assertion missing after 'opt'"},   {9, "macro name missing after 'opt'"},
      {30, "macro name missing after 'opt'"}, {695, "missing path after 'opt'"},
      {779, "missing filename after 'opt'"},  {26, "missing makefile target after 'opt'"},
      {300, "no class name specified with 'opt'"}, {7, nullptr},
  };
  for (const auto& row : rows) {
    testing::internal::CaptureStderr();
    // A result of 1 goes with a printed message. Code 7 has no message of its own, so the hook
    // returns 0 and prints nothing.
    EXPECT_EQ(glsl_missing_argument("opt", row.code), row.message ? 1 : 0) << row.code;
    const std::string err = testing::internal::GetCapturedStderr();
    if (row.message) {
      EXPECT_THAT(err, testing::HasSubstr(row.message));
    } else {
      EXPECT_EQ(err, "");
    }
  }
  EXPECT_TRUE(glsl_decl_needs_output(nullptr));
  EXPECT_FALSE(glsl_hook_check_type(nullptr));
}

}  // namespace
}  // namespace qmtest
