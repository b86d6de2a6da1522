// The front end's pragmas: "#pragma SL optimize" with its arguments and
// messages, the macros it keeps in step, the pragmas it ignores, and the
// option strings of its arguments.
#include <gmock/gmock.h>

#include <cstdint>
#include <string>

#include "fe/crx.h"
#include "fe/glsl_lex.h"
#include "fe/glsl_pragma.h"
#include "fe/options.h"
#include "pp_fixture.h"

namespace qmtest {

class PragmaTest : public FeTest {
 protected:
  // A new collected heap and diagnostic context, as the next compile has.
  void freshHeap() {
    diagnostic_context_release();
    gc_release_all();
    gc_init();
    diagnostic_context_init();
  }
  void SetUp() override {
    FeTest::SetUp();
    savedOptions = st->options;
  }
  void TearDown() override {
    st->options = savedOptions;
    FeTest::TearDown();
  }
  // Reads the text as the unit does; the names it sees, the messages and
  // the optimisation level afterwards.
  struct Outcome {
    std::string names;
    std::string err;
    int errors;
    int32_t optimize;
    uint32_t handlers;
    int arguments;  // the optimize arguments the compile kept
  };
  Outcome run(const char* text, bool insideFunction = false) {
    Outcome o{};
    st->options.words.optimize = 1;
    tree_module_init();
    init_reg_class_sets();
    init_reg_class_tables();
    {
      PpRun pp(text);
      // As in a compile, the options were decoded once before the parse.
      st->options.firstDecoding = 0;
      st->options.currentOptimization = intern_optimization_node();
      tree fn = insideFunction ? make_decl_node(tree_code::function_decl, identifier_from_string("f"), nullptr)
                               : nullptr;
      st->trees.currentFunctionDecl = fn;
      tree value = nullptr;
      for (int32_t kind; (kind = c_lex_with_flags(&value, nullptr, nullptr, 0)) != kTokEof;) {
        if (kind == kTokPragma) {
          c_invoke_pragma_handler(uint32_t(tree_as<tree_int_cst>(value)->low));
          while ((kind = c_lex_with_flags(&value, nullptr, nullptr, 0)) != kTokPragmaEol && kind != kTokEof) {
          }
          continue;
        }
        if (kind == kTokName) o.names += std::string(identifier_text(value)) + " ";
      }
      st->trees.currentFunctionDecl = nullptr;
      o.optimize = st->options.words.optimize;
      o.handlers = st->pragmas.count;
      o.arguments = list_length(st->pragmas.optimizeArguments);
      o.errors = pp.errors();
      o.err = pp.finish();
    }
    glsl_release_pragma_handlers();
    tree_module_reset();
    reset_reg_class_data();
    freshHeap();
    // Each compile starts from the thread's options.
    st->options = savedOptions;
    return o;
  }
  compiler_option_band savedOptions{};
};

constexpr const char* kProbe = "#ifdef __OPTIMIZE__\nyes\n#else\nno\n#endif\n";

TEST_F(PragmaTest, OptimizeTakesStringsAndNumbers) {
  // The arguments are kept and applied; the option texts leave the level
  // as it is, so __OPTIMIZE__ stays as it was.
  struct row {
    const char* pragma;
    int arguments;
  };
  const row rows[] = {
      {"#pragma SL optimize(\"O0\")\n", 1},
      {"#pragma SL optimize 2\n", 1},
      {"#pragma SL optimize(\"\", \"O3\")\n", 1},  // the empty string is dropped
      {"#pragma SL optimize(\"s\", 2, \"unroll-loops\")\n", 3},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.pragma);
    Outcome o = run((std::string(r.pragma) + kProbe).c_str());
    EXPECT_EQ(o.handlers, 1u);
    EXPECT_EQ(o.arguments, r.arguments);
    EXPECT_EQ(o.optimize, 1);
    EXPECT_EQ(o.names, "yes ");
    EXPECT_EQ(o.err, "");
  }
}

TEST_F(PragmaTest, MalformedPragmasChangeNothing) {
  struct row {
    const char* text;
    bool inside;
    const char* message;
    bool isError;
  };
  const row rows[] = {
      {"#pragma SL optimize(\"O0\"\n", false,
       "warning: '#pragma SL optimize (string [,string]...)' does not have a final ')'.", false},
      {"#pragma SL optimize foo\n", false, "warning: '#pragma SL optimize' is not a string or number", false},
      {"#pragma SL optimize \"O0\" foo\n", false, "error: #pragma SL optimize string... is badly formed", true},
      {"#pragma SL optimize(\"O0\")\n", true, "error: #pragma SL optimize is not allowed inside functions", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    Outcome o = run(r.text, r.inside);
    EXPECT_EQ(o.arguments, 0);
    EXPECT_THAT(o.err, testing::HasSubstr(r.message));
    EXPECT_EQ(o.errors > 0, r.isError);
  }
}

TEST_F(PragmaTest, OtherPragmasAreIgnoredSilently) {
  for (const char* text : {"#pragma SL other 3\na\n", "#pragma optimize(on)\na\n", "#pragma debug(off)\na\n"}) {
    SCOPED_TRACE(text);
    Outcome o = run(text);
    EXPECT_EQ(o.optimize, 1);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.names, "a ");
  }
}

TEST_F(PragmaTest, OptionStringsOfArguments) {
  tree_module_init();
  init_reg_class_sets();
  init_reg_class_tables();
  init_common_tree_nodes(true, false);
  glsl_init_basic_types();
  st->options.firstDecoding = 0;
  auto str = [](const char* s) { return make_string_cst(int32_t(strlen(s) + 1), s); };
  auto list = [](tree v) { return make_tree_list(nullptr, v); };
  testing::internal::CaptureStderr();
  bool ok = true;
  EXPECT_TRUE(escapable([&] { ok = parse_optimize_options(list(str("unroll-loops,3,s,Ofast")), false); }));
  EXPECT_TRUE(ok);
  EXPECT_TRUE(escapable([&] { ok = parse_optimize_options(list(str("-g")), false); }));
  EXPECT_FALSE(ok);
  // Every 64-bit number has room for its text.
  tree ll = standard_integer_type(kIntegerTypeLongLong);
  for (int64_t n : {INT64_MAX, INT64_MIN}) {
    tree c = build_int_cst_wide(ll, uint64_t(n), n < 0 ? -1 : 0);
    EXPECT_TRUE(escapable([&] { parse_optimize_options(list(c), false); }));
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, testing::HasSubstr("warning: Bad option -g to pragma attribute"));
  tree_module_reset();
  reset_reg_class_data();
}

}  // namespace qmtest
