// The diagnostics: prefixes with and without a location, the counts per
// kind, pedantic warnings and sorry reports, the include chain, internal
// failures and re-entered reports, which end the work in progress; and the
// reports of a compile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "fe/preprocessor.h"
#include "fe/vec.h"
#include "fe_fixture.h"
#include "interface/rtl_dump.h"

namespace qmtest {
namespace {

class Diagnostics : public FeTest {
 protected:
  void SetUp() override {
    FeTest::SetUp();
    // "GLSL" from location 100, an included "lib.h" from 200, back in
    // "GLSL" from 300; one location per line.
    maps_[0] = {"GLSL", 1, 100, -1, 0, 0, 0, 0};
    maps_[1] = {"lib.h", 1, 200, 0, 0, 0, 0, 0};
    maps_[2] = {"GLSL", 101, 300, -1, 0, 0, 0, 0};
    set_ = {};
    set_.maps = maps_;
    set_.allocated = set_.used = 3;
    set_.lastListed = -1;
    st->preprocessor.lineMaps = &set_;
    // The reports without a location of their own use the current one,
    // which a test run before may have left set.
    st->diagnostics.inputLocation = 0;
  }
  void TearDown() override {
    st->preprocessor.lineMaps = nullptr;
    st->diagnostics.inputLocation = 0;
    FeTest::TearDown();
  }
  const int32_t* counts() const { return st->diagnostics.current->counts; }

  glslpp_line_map maps_[3];
  glslpp_line_maps set_{};
};

TEST_F(Diagnostics, ReportsArePrefixedAndCountedPerKind) {
  struct {
    void (*report)();
    const char* line;
    int kind;
  } const rows[] = {
      {[] { report_error_at(106, "bad %qs", "thing"); }, "GLSL:7: error: bad 'thing'\n", 4},
      {[] { report_error_at(0, "no place"); }, "GLSL: error: no place\n", 4},
      {[] { report_warning_at(150, 3, "careful"); }, "GLSL:51: warning: careful\n", 6},
      {[] { report_pedwarn_at(0, 0, "pedantic %d", 2); }, "GLSL: warning: pedantic 2\n", 6},
      {[] { report_note_at(300, "see here"); }, "GLSL:101: note: see here\n", 8},
      {[] { report_sorry("not %s", "yet"); }, "GLSL: sorry, unimplemented: not yet\n", 5},
      {[] { report_compile_error("here"); }, "GLSL: error: here\n", 4},
      {[] { report_warning(0, "also here"); }, "GLSL: warning: also here\n", 6},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.line);
    int32_t before[kDiagnosticKinds];
    std::memcpy(before, counts(), sizeof before);
    testing::internal::CaptureStderr();
    r.report();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.line);
    for (int k = 0; k < kDiagnosticKinds; ++k)
      EXPECT_EQ(counts()[k], before[k] + (k == r.kind ? 1 : 0)) << "kind " << k;
  }
  EXPECT_EQ(st->diagnostics.current->depth, 0);
}

TEST_F(Diagnostics, TheIncludeChainPrecedesAReportInAnIncludedFile) {
  st->diagnostics.inputLocation = 205;
  testing::internal::CaptureStderr();
  report_compile_error("in the header");
  report_compile_error("again");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "In file included from GLSL:100:\nlib.h:6: error: in the header\n"
            "lib.h:6: error: again\n")
      << "the chain is printed once per file";
  st->diagnostics.current->printer->newlineNeeded = true;
  st->diagnostics.inputLocation = 2;  // the built-ins' location
  testing::internal::CaptureStderr();
  report_compile_error("x");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nGLSL: error: x\n");
}

TEST_F(Diagnostics, InternalFailuresEndTheWorkAfterTheirLine) {
  testing::internal::CaptureStderr();
  bool completed = escapable([] { report_internal_failure("sl_Tree.cpp", 12, "f"); });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(completed);
  EXPECT_EQ(err, "GLSL: internal compiler error: in f, at sl_Tree.cpp:12\n");
  EXPECT_EQ(counts()[kDiagnosticIce], 1);
  EXPECT_EQ(st->diagnostics.current->depth, 0);

  // Outside a compile the report returns.
  testing::internal::CaptureStderr();
  internal_error("broken %d", 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "GLSL: internal compiler error: broken 3\n");
}

// The file of an internal failure is named from the component's root on,
// whatever directory the sources were built in.
TEST_F(Diagnostics, InternalFailuresNameTheirSourceFile) {
  const struct {
    const char* file;
    const char* line;
  } rows[] = {
      {"/home/build/tree/RUZODoruzavi/glslang/fe/sl_Tree.cpp",
       "GLSL: internal compiler error: in f, at RUZODoruzavi/glslang/fe/sl_Tree.cpp:7\n"},
      {"RUZODoruzavi/glslang/fe/sl_Builtin", "GLSL: internal compiler error: in f, at RUZODoruzavi/glslang/fe/sl_Builtin:7\n"},
      {"elsewhere/x.cpp", "GLSL: internal compiler error: in f, at elsewhere/x.cpp:7\n"},
      {nullptr, "GLSL: internal compiler error: in f, at :7\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file ? r.file : "no file");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(escapable([&] { report_internal_failure(r.file, 7, "f"); }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.line);
  }
}

// A report made by a format decoder while another report is formatted.
bool reportingDecoder(pretty_printer_state*, pp_text* text, const char*, int, bool, bool, bool) {
  va_arg(*text->args, void*);
  report_compile_error("inner");
  return true;
}

TEST_F(Diagnostics, AReportMadeWhileAnotherIsFormattedEndsTheWork) {
  st->diagnostics.current->printer->formatDecoder = reportingDecoder;
  testing::internal::CaptureStderr();
  bool completed = escapable([] { report_compile_error("outer %D", nullptr); });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(completed);
  EXPECT_EQ(err, "Internal compiler error: Error reporting routines re-entered.\n");
  EXPECT_EQ(st->diagnostics.current->depth, 0) << "the reports of the ended work are over";

  // A malformed format inside a report is an internal failure at depth 1,
  // which is reported.
  testing::internal::CaptureStderr();
  completed = escapable([] { report_compile_error("bad %"); });
  err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(completed);
  EXPECT_THAT(err, testing::HasSubstr("GLSL: internal compiler error: in pp_base_format, at RUZODoruzavi/glslang/fe/sl_Pretty_print.cpp:"));
}

// The stop after the first error ends the work after its line instead of
// the process; a warning goes on.
TEST_F(Diagnostics, StopAfterTheFirstErrorEndsTheWork) {
  st->diagnostics.switches.stopAfterFirstError = true;
  testing::internal::CaptureStderr();
  bool warned = escapable([] { report_warning(0, "w"); });
  bool erred = escapable([] { report_compile_error("e"); });
  std::string err = testing::internal::GetCapturedStderr();
  st->diagnostics.switches.stopAfterFirstError = false;
  EXPECT_TRUE(warned);
  EXPECT_FALSE(erred);
  EXPECT_EQ(err,
            "GLSL: warning: w\nGLSL: error: e\ncompilation terminated due to -Wfatal-errors.\n");
}

TEST_F(Diagnostics, TextHelpers) {
  char* text = format_diagnostic_text("%s-%d", "a", 7);
  EXPECT_STREQ(text, "a-7");
  compiler_xfree(text);
  char* prefix = format_file_prefix("shader.vert");
  EXPECT_STREQ(prefix, "shader.vert: ");
  compiler_xfree(prefix);
  testing::internal::CaptureStderr();
  diagnostic_fprintf(stderr, "%d%%", 5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "5%");
}

// Through a compile: warnings alone keep it successful; a sorry report, an
// internal failure or a re-entered report fail it; the next compile works.
const char* const kSource[] = {"void main() {}\n"};

class CompileReports : public FeTest {
 protected:
  void TearDown() override {
    st->failure.afterParseHook = nullptr;
    FeTest::TearDown();
  }
  int32_t compile(void (*hook)(), std::string* err) {
    st->failure.afterParseHook = hook;
    set_compile_language(0, 0);
    testing::internal::CaptureStderr();
    int32_t failed = compile_glsl_unit(1, kSource);
    *err = testing::internal::GetCapturedStderr();
    release_unit_dump(s->finishedUnit);
    s->finishedUnit = nullptr;
    st->failure.afterParseHook = nullptr;
    return failed;
  }
};

TEST_F(CompileReports, WhatFailsACompile) {
  struct {
    const char* what;
    void (*hook)();
    int32_t failed;
    const char* err;
  } const rows[] = {
      {"warnings only", [] { report_warning(0, "w1"); report_warning(0, "w2"); }, 0,
       "GLSL:1: warning: w1\nGLSL:1: warning: w2\n"},
      {"a sorry report", [] { report_sorry("nothing to expand"); }, 1,
       "GLSL:1: sorry, unimplemented: nothing to expand\n"},
      {"an error", [] { report_compile_error("e"); }, 1, "GLSL:1: error: e\n"},
      {"an internal failure", [] { report_internal_failure("x.cpp", 9, "g"); }, 1,
       "GLSL:1: internal compiler error: in g, at x.cpp:9\n"},
      {"a re-entered report",
       [] {
         current_compiler_proper_state()->diagnostics.current->printer->formatDecoder =
             reportingDecoder;
         report_compile_error("%D", nullptr);
       },
       1, "Internal compiler error: Error reporting routines re-entered.\n"},
      {"a malformed format", [] { report_warning(0, "%1$s %s", "a", "b"); }, 1, nullptr},
      {"a vector domain error",
       [] {
         const vec_type<tree, vec_flavour::collected> trees{"VEC(tree,gc)"};
         vec_header* v = nullptr;
         vec_safe_push(trees, v, tree{});
         vec_index(trees, v, 1);
       },
       1, nullptr},
  };
  // After the parse the input location is the start of the shader text.
  for (auto& r : rows) {
    SCOPED_TRACE(r.what);
    std::string err;
    EXPECT_EQ(compile(r.hook, &err), r.failed);
    if (r.err) {
      EXPECT_EQ(err, r.err);
    }
    EXPECT_EQ(compile(nullptr, &err), 0) << "the next compile";
    EXPECT_EQ(err, "");
  }
}

}  // namespace
}  // namespace qmtest
