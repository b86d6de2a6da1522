// The lexer interface over the preprocessor: identifier nodes, integer
// constants of the narrowest kind, float and double constants by version,
// the kind of a string literal whose run a directive ends, and the messages
// of stray characters and bad suffixes.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "fe/crx.h"
#include "fe/glsl_lex.h"
#include "fe/glsl_types.h"
#include "pp_fixture.h"

namespace qmtest {

// A token as lexed; its value's code is read while the run's heap lives.
struct LexedToken {
  int32_t kind;
  tree value;
  uint8_t flags;
  tree_code valueCode;
};

class LexerInterfaceTest : public FeTest {
 protected:
  // A new collected heap and diagnostic context, as the next compile has.
  void freshHeap() {
    diagnostic_context_release();
    gc_release_all();
    gc_init();
    diagnostic_context_init();
  }
  void TearDown() override {
    *glsl_type_table() = compiler_glsl_type_table{};
    FeTest::TearDown();
  }
  // Lexes the whole text; the messages are in `err` afterwards.
  std::vector<LexedToken> lex(const char* text) {
    std::vector<LexedToken> out;
    tree_module_init();
    init_reg_class_sets();
    init_reg_class_tables();
    {
      // The language set-up makes the compile's type nodes.
      PpRun run(text);
      for (int guard = 0; guard < 1000; ++guard) {
        LexedToken t{};
        t.kind = c_lex_with_flags(&t.value, nullptr, &t.flags, 0);
        if (t.kind == kTokEof) break;
        t.valueCode = t.value ? tree_code_of(t.value) : tree_code::error_mark;
        t.value = nullptr;
        out.push_back(t);
      }
      errors = run.errors();
      err = run.finish();
    }
    tree_module_reset();
    reset_reg_class_data();
    freshHeap();
    return out;
  }
  static tree typeOf(tree t) { return tcommon(t)->type; }

  std::string err;
  int errors = 0;
};

TEST_F(LexerInterfaceTest, IntegerKinds) {
  auto toks = lex("0 00 4294967295 0xFFFFFFFF 7u 2147483647 foo");
  ASSERT_EQ(toks.size(), 7u) << err;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(toks[i].kind, kTokNumber) << i;
  EXPECT_TRUE(toks[0].flags & kLexFlagSingleZero);
  EXPECT_FALSE(toks[1].flags & kLexFlagSingleZero);
  EXPECT_EQ(toks[6].kind, kTokName);
  EXPECT_EQ(toks[6].valueCode, tree_code::identifier_node);
  EXPECT_THAT(err, testing::HasSubstr("this decimal constant is unsigned only in ISO C90"));
  EXPECT_EQ(errors, 0) << err;
}

TEST_F(LexerInterfaceTest, IntegerTypes) {
  struct row {
    const char* text;
    int kind;  // index of the integer types
    bool warns;
  };
  const row rows[] = {
      {"0", kIntegerTypeInt, false},
      {"2147483647", kIntegerTypeInt, false},
      {"2147483648", kIntegerTypeUnsignedLong, true},
      {"4294967295", kIntegerTypeUnsignedLong, true},
      {"0xFFFFFFFF", kIntegerTypeUnsignedInt, false},
      {"0x7FFFFFFF", kIntegerTypeInt, false},
      {"7u", kIntegerTypeUnsignedInt, false},
      {"4294967296", kIntegerTypeLongLong, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    tree_module_init();
    init_reg_class_sets();
    init_reg_class_tables();
    {
      PpRun run(r.text);
      init_common_tree_nodes(true, false);
      glsl_init_basic_types();
      tree v = nullptr;
      EXPECT_EQ(c_lex_with_flags(&v, nullptr, nullptr, 0), kTokNumber);
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(typeOf(v), standard_integer_type(r.kind));
      err = run.finish();
    }
    tree_module_reset();
    reset_reg_class_data();
    freshHeap();
    EXPECT_EQ(err.find("unsigned only in ISO C90") != std::string::npos, r.warns) << err;
  }
}

TEST_F(LexerInterfaceTest, FloatingConstantsFollowTheVersion) {
  struct row {
    const char* text;
    bool secondIsDouble;
  };
  const row rows[] = {
      {"#version 330\n1.5 1.0lf\n", false},
      {"#version 400\n1.5 1.0lf\n", true},
      {"#version 300 es\n1.5 1.0\n", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    tree_module_init();
    init_reg_class_sets();
    init_reg_class_tables();
    {
      PpRun run(r.text);
      init_common_tree_nodes(true, false);
      glsl_init_basic_types();
      compiler_glsl_type_table* t = glsl_type_table();
      tree a = nullptr, b = nullptr;
      EXPECT_EQ(c_lex_with_flags(&a, nullptr, nullptr, 0), kTokNumber);
      EXPECT_EQ(c_lex_with_flags(&b, nullptr, nullptr, 0), kTokNumber);
      ASSERT_NE(a, nullptr);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(typeOf(a), t->glsl_type_float);
      EXPECT_EQ(typeOf(b), r.secondIsDouble ? t->glsl_type_double : t->glsl_type_float);
      ASSERT_EQ(tree_code_of(b), tree_code::real_cst);
      real_number one{};
      real_value_from_integer(&one, VOIDmode, 1, 0, false);
      EXPECT_TRUE(real_identical(tree_as<tree_real_cst>(b)->value, &one));
      err = run.finish();
    }
    tree_module_reset();
    reset_reg_class_data();
    freshHeap();
    EXPECT_EQ(errors, 0) << err;
  }
}

// Joining strings reads the token after the literal; a directive met there
// must not change the kind or flags returned for the string.
TEST_F(LexerInterfaceTest, StringEndedByADirectiveKeepsItsKind) {
  const char* const texts[] = {
      "\"s\"\n#version 100\nx\n",
      "\"s\"\n#define D 1\nx\n",
      "\"s\" \"t\"\n#line 7\nx\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto toks = lex(text);
    ASSERT_EQ(toks.size(), 2u) << err;
    EXPECT_EQ(toks[0].kind, kTokString);
    EXPECT_EQ(toks[0].valueCode, tree_code::string_cst);
    EXPECT_EQ(toks[1].kind, kTokName);
    EXPECT_EQ(toks[1].valueCode, tree_code::identifier_node);
  }
}

TEST_F(LexerInterfaceTest, StrayTokensAndBadSuffixes) {
  struct row {
    const char* text;
    const char* message;
    bool isError;
  };
  const row rows[] = {
      {"a @ b", "error: stray '@' in program", true},
      {"#define H #\nH\n", "error: stray '#' in program", true},
      {"a ' b", "error: missing terminating ' character", true},
      {"a \\ b", "error: stray '\\' in program", true},
      {"a \x01 b", "error: stray '\\1' in program", true},
      {"1.0q", "error: unsupported non-standard suffix on floating constant", true},
      {"1e999", "warning: floating constant exceeds range of 'float'", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    auto toks = lex(r.text);
    EXPECT_THAT(err, testing::HasSubstr(r.message));
    EXPECT_EQ(errors > 0, r.isError) << err;
  }
  // The stray tokens are skipped: the names around them remain.
  auto toks = lex("a @ b");
  ASSERT_EQ(toks.size(), 2u);
  EXPECT_EQ(toks[0].kind, kTokName);
  EXPECT_EQ(toks[1].kind, kTokName);
}

}  // namespace qmtest
