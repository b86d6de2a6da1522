// The preprocessor driven directly: shader text in, tokens with their
// spellings and locations and the exact diagnostic lines out; #version and
// #extension and the keywords they load; the identifier table and the line
// maps; two threads at once; and a seeded mutation run over a corpus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fe/tree.h"
#include "fe/front_end.h"
#include "fe/preprocessor.h"
#include "fe_fixture.h"
#include "fe_gen/directive_table.h"
#include "fe_gen/extension_table.h"
#include "fe_gen/keyword_table.h"
#include "interface/thread_state.h"

namespace qmtest {
namespace {

// The preprocessor's record inside an identifier node.
identifier_entry* entryOf(tree id) { return id ? &tree_as<tree_identifier>(id)->entry : nullptr; }

// One compile's preprocessor on the calling thread, set up the way the
// front end's hooks do, with the tokens read by the test.
struct Pp {
  // State of the calling thread. A Pp must be made, used and finished on one thread, and only one
  // may be open there at a time.
  compiler_thread_state* s;
  // Points into s, so it remains usable after finish(); several tests read the language words and
  // error counts then.
  compiler_proper_state* st;
  // Belongs to the front end's state. finish() destroys it, so anything wanted from the reader has
  // to be read before that call.
  glslpp_reader* r = nullptr;
  std::string err;
  // Capturing stderr redirects it for the whole process and allows one capture at a time, so the
  // test with two threads turns it off.
  bool capture;

  // Brings the thread to the point where the first token of the text can be read. There is no
  // destructor to undo it: each Pp needs exactly one finish(), or the capture, the reader and the
  // identifier pool stay open for the next one.
  explicit Pp(const char* text, int es = 0, uint32_t profile = 0, bool captureErrors = true)
      : capture(captureErrors) {
    s = current_compiler_thread_state();
    st = &s->fe;
    set_compile_language(es, profile);
    // Counts belong to the thread and would add up over the rows of a table; errors() should speak
    // of this run alone.
    for (int32_t& c : st->diagnostics.current->counts) c = 0;
    identifier_pool_init();
    // The maps lie in the collected heap, so growing and freeing them goes through the heap's own
    // functions set below. The line-map tests use a local set without these hooks.
    st->preprocessor.lineMaps =
        static_cast<glslpp_line_maps*>(gc_alloc_cleared_object(sizeof(glslpp_line_maps)));
    glslpp_line_maps_init(st->preprocessor.lineMaps);
    st->preprocessor.lineMaps->reallocate = gc_realloc_object;
    st->preprocessor.lineMaps->release = gc_free_object;
    // Starts before the options are set up, so a message from the set-up would also show in a test
    // that expects none.
    if (capture) testing::internal::CaptureStderr();
    glsl_init_options(0, nullptr);
    // The reader is fetched after glsl_init_options has run, and the text is put in place before
    // glsl_post_options. The text is passed as a pointer, so the caller keeps it alive.
    r = st->frontEnd.reader;
    st->frontEnd.shaderText = text;
    glsl_post_options(nullptr);
    // The tree module a compile sets up: the built-ins the keyword loads
    // declare are made on it.
    tree_module_init();
    glsl_lang_init();
    glsl_file_change(r, glslpp_line_maps_add(r->lineTable, kMapRename, 0, "<built-in>", 0));
    glslpp_define_builtin_macros(r, 1);
    glslpp_define_profile_macros(r);
    glsl_file_change(r, glslpp_line_maps_add(r->lineTable, kMapRename, 0, "<command-line>", 0));
    st->frontEnd.includeCursor = 0;
    glsl_push_command_line_include();
    glslpp_clear_pending(r);
    compiler_language_words& l = st->language;
    // Replaces the low 16 bits, which hold the version, and keeps the extension bits above them.
    // 0x2000 and 0x2 are the values that #version 100 and #version 110 leave, so a shader without
    // #version starts out like one of those.
    l.glsl_language_flags = (l.glsl_language_flags & 0xFFFF0000u) |
                            ((l.glsl_mode_bits & kModeEs) ? 0x2000u : 0x2u);
  }
  // Every token to the end: "spelling@line:col" separated by blanks.
  std::string tokens() {
    // Reading the tokens also runs the directives, so tests call this even when they ignore the
    // result. The guard ends a stream that never reaches its end instead of hanging the run.
    std::string out;
    for (int guard = 0; guard < 100000; ++guard) {
      const glslpp_token* t = glslpp_get_token(r);
      if (t->kind == kTokEof) break;
      if (t->kind == kTokPadding) continue;
      if (!out.empty()) out += ' ';
      out += tokenText(t);
    }
    return out;
  }
  std::string tokenText(const glslpp_token* t) {
    // The prefix tells a character the lexer could not place, such as a backquote, from a real
    // token of the same spelling.
    std::string text = t->kind == kTokOther ? "OTHER:" : "";
    // Kinds without a spelling print their kind's name instead, for example PADDING.
    if (glslpp_token_spellings[t->kind].category == kSpellNone)
      text += glslpp_token_kind_name(t->kind);
    else
      text += glslpp_token_as_text(r, t);
    // Line and column are worked out from the map that covers the location; a token whose location
    // has no map prints without "@".
    if (const glslpp_line_map* m = glslpp_line_maps_lookup(r->lineTable, t->location))
      text += "@" + std::to_string(glslpp_map_line_of(m, t->location)) + ":" +
              std::to_string(glslpp_map_column_of(m, t->location));
    return text;
  }
  // Ends the compile's preprocessing; the diagnostics printed so far.
  std::string finish() {
    // The calls that take the reader come first, then the reader goes, then what it used. The
    // captured text is fetched after them, so messages printed during the teardown are included.
    // The line maps and the identifier pool are released last.
    glsl_lang_finish();
    glslpp_clear_identifier_flags(r);
    glslpp_finish_main_file(r);
    glsl_destroy_reader();
    glsl_release_pragma_handlers();
    tree_module_reset();
    if (capture) err = testing::internal::GetCapturedStderr();
    glslpp_line_maps_free(st->preprocessor.lineMaps);
    st->preprocessor.lineMaps = nullptr;
    identifier_pool_release();
    return err;
  }
  // Counts errors alone, not warnings. The number stays valid after finish() until the next Pp
  // sets it to zero.
  int errors() const { return st->diagnostics.current->counts[kDiagnosticError]; }
  // Looks the name up without creating it: null means that the compile has never met the name.
  identifier_entry* node(const char* name) {
    return entryOf(identifier_lookup_existing(name));
  }
};

// Puts the thread's language back to desktop after each test, since Pp::finish() leaves the last
// choice, perhaps ES, in place.
class Preprocessor : public FeTest {
 protected:
  void TearDown() override {
    set_compile_language(0, 0);
    FeTest::TearDown();
  }
};

TEST_F(Preprocessor, TokensSpellingsAndLocations) {
  struct {
    const char* text;
    const char* tokens;
  } const rows[] = {
      {"a ^^ b", "a@1:1 ^^@1:3 b@1:6"},
      {"x<<=1>>=2", "x@1:1 <<=@1:2 1@1:5 >>=@1:6 2@1:9"},
      {"v<:0:> <%%>", "v@1:1 <:@1:2 0@1:4 :>@1:5 <%@1:8 %>@1:10"},
      {"1.5e+3f .5 0x1p-2", "1.5e+3f@1:1 .5@1:9 0x1p-2@1:12"},
      {"a\n  b\n\nc", "a@1:1 b@2:3 c@4:1"},
      {"a /* x\ny */ b // c\\\nd\ne", "a@1:1 b@2:6 e@4:1"},
      {"a\\\nb c", "ab@1:1 c@2:3"},
      {"a \xff b", "a@1:1"},
      {"` \x01 @", "OTHER:`@1:1 OTHER:\x01@1:3 @@1:5"},
      {"\"ab\" 'c' L\"w\"", "\"ab\"@1:1 'c'@1:6 L\"w\"@1:10"},
      {"\"ab\nc", "OTHER:\"ab@1:1 c@2:1"},
      {"$x a$b", "$x@1:1 a$b@1:4"},
      {"a\r\nb\rc", "a@1:1 b@2:1 c@3:1"},
      {"  #  \n#\na", "a@3:1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    Pp pp(row.text);
    EXPECT_EQ(pp.tokens(), row.tokens);
    pp.finish();
  }
}

// The column hint says how wide a line is expected to be; tokens beyond it must still get the
// right column.
TEST_F(Preprocessor, KindsAndLongLines) {
  {
    Pp pp("a ^^ b");
    const glslpp_token* t = glslpp_get_token(pp.r);
    t = glslpp_get_token(pp.r);
    // The operator is one token of its own kind, not two ^ tokens, and the blank before it is kept
    // as a flag.
    EXPECT_EQ(t->kind, kTokXorXor);
    EXPECT_EQ(t->flags & kTokenPrevWhite, kTokenPrevWhite);
    pp.finish();
  }
  // A line longer than the column hint keeps exact columns; one beyond
  // 100000 columns gives them up for that line only.
  std::string text = std::string(300, ' ') + "a\n" + std::string(100010, ' ') + "b\nc";
  // The a follows 300 blanks and keeps column 301. The b lies past the limit and gets column 0,
  // while c on the next line has a true column again.
  Pp pp(text.c_str());
  EXPECT_EQ(pp.tokens(), "a@1:301 b@2:0 c@3:1");
  EXPECT_EQ(pp.finish(), "");
}

TEST_F(Preprocessor, Diagnostics) {
  struct {
    const char* text;
    int es;
    const char* err;
    bool fails;
  } const rows[] = {
      {"/* first */ // line\n#version 330\nvoid main(){}", 0, "", false},
      {"#define X\n#version 330\n", 0, "GLSL: error: #version must at first line of shader.\n", true},
      {"int a;\n#version 330\n", 0, "GLSL: error: #version must at first line of shader.\n", true},
      {"int a;\n#version 330\n#if __VERSION__ != 100\n#error taken\n#endif\n", 0,
       "GLSL: error: #version must at first line of shader.\n", true},
      {"int goto;", 0, "GLSL:1:5: error: Can not use reserved keyword.\n\n", true},
      {"#if 0\nint goto;\n#endif\n", 0, "", false},
      {"#ifdef X\nint a;", 0, "GLSL:1:1: error: unterminated #ifdef\n", true},
      {"#ifndef X\n#else\n#else\n#endif", 0,
       "GLSL:3:2: error: #else after #else\nGLSL:1:1: error: the conditional began here\n", true},
      {"#endif\n#else\n#elif 1\n", 0,
       "GLSL:1:2: error: #endif without #if\nGLSL:2:2: error: #else without #if\n"
       "GLSL:3:2: error: #elif without #if\n",
       true},
      {"#error stop  here now\n", 0, "GLSL:1:2: error: #error stop here now\n", true},
      {"#include \"x.h\"\n", 0, "GLSL:1:2: error: invalid preprocessing directive #include\n", true},
      {"#version 320 es\n", 1, "GLSL:1:1: error: Miss or wrong GLSL version declaration for OpenGL ES\n", true},
      {"#version 300 es\n", 0, "GLSL:1:1: error: Miss or wrong GLSL version declaration for OpenGL\n", true},
      {"#version 33\n", 0, "GLSL:1:1: error: Miss or wrong GLSL version declaration for OpenGL\n", true},
      {"#extension all : enable\n", 0,
       "GLSL:1:18: error: extension 'all' can not have 'require' or 'enable' behavior\n", true},
      {"#extension all : warn\n", 0, "", false},
      {"#extension GL_ARB_uniform_buffer_object : enable\n", 0,
       "GLSL:1:43: warning: Unsupported extension or extension behavior\n", false},
      {"#extension GL_ARB_uniform_buffer_object : require\n", 0,
       "GLSL:1:43: error: Unsupported extension or extension behavior\n", true},
      {"#extension GL_EXT_gpu_shader4\n", 0,
       "GLSL: warning: missing behavior or behavior is wrong of extension\n"
       "GLSL: warning: Unsupported extension or extension behavior\n",
       false},
      {"#extension GL_EXT_gpu_shader4 : maybe\n", 0,
       "GLSL:1:33: error: Unsupported extension or extension behavior\n", true},
      {"#pragma optimize(on)\n#pragma debug(on)\n#pragma SL optimize(off)\nint a;", 0, "", false},
      {"#line 10 2\n#line x\n", 0, "GLSL:10:7: error: \"x\" after #line is not a positive integer\n", true},
      {"#undef __LINE__\n", 0, "GLSL:1:8: warning: undefining \"__LINE__\"\n", false},
      {"#ifdef X junk\n#endif junk\n", 0,
       "GLSL:1:10: warning: extra tokens at end of #ifdef directive\n"
       "GLSL:2:8: warning: extra tokens at end of #endif directive\n",
       false},
      {"#ifdef __VERSION__ x\n#endif y\n", 0,
       "GLSL:1:20: warning: extra tokens at end of #ifdef directive\n"
       "GLSL:2:8: warning: extra tokens at end of #endif directive\n",
       false},
      {"a /* open", 0, "GLSL:1:3: error: unterminated comment\n", true},
      {"a\\ \nb\n", 0, "GLSL:1:2: warning: backslash and newline separated by space\n", false},
      {"a ?\?= b", 0, "GLSL:1:3: warning: trigraph ?\?= ignored, use -trigraphs to enable\n", false},
      {"\"x", 0, "GLSL:1:1: warning: missing terminating \" character\n", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    Pp pp(row.text, row.es);
    // The tokens are dropped; reading them is what makes the directives run and report.
    pp.tokens();
    EXPECT_EQ(pp.finish(), row.err);
    // Asked after finish(), so errors found during the teardown count too. Rows with warnings
    // alone must leave the count at zero.
    EXPECT_EQ(pp.errors() != 0, row.fails);
  }
}

// The macros are in place as soon as Pp is built, before any token is read. On desktop, profile
// 101 gives GL_compatibility_profile and 0 gives GL_core_profile; the ES row has GL_core_profile
// together with GL_ES.
TEST_F(Preprocessor, BuiltinAndProfileMacros) {
  struct {
    int es;
    uint32_t profile;
    std::vector<const char*> defined, undefined;
  } const rows[] = {
      // A shader compile never optimises at the option level, so
      // __OPTIMIZE__ is not defined.
      {1, 0, {"GL_ES", "GL_core_profile", "__STGL__", "__VERSION__", "_Pragma"},
       {"GL_compatibility_profile", "__STDC__", "__OPTIMIZE__"}},
      {0, 101, {"GL_compatibility_profile", "__STGL__", "__TIME__"}, {"GL_core_profile", "GL_ES"}},
      {0, 0, {"GL_core_profile", "__LINE__"}, {"GL_ES", "GL_compatibility_profile"}},
  };
  for (const auto& row : rows) {
    Pp pp("", row.es, row.profile);
    for (const char* name : row.defined) {
      identifier_entry* n = pp.node(name);
      // Must stop the test here, since the node is used on the next line.
      ASSERT_NE(n, nullptr) << name;
      EXPECT_EQ(identifier_node_type(n), kNodeMacro) << name;
    }
    for (const char* name : row.undefined) {
      identifier_entry* n = pp.node(name);
      // A name may be in the identifier table without being a macro, so both an absent node and
      // one of another type are accepted.
      if (n) {
        EXPECT_NE(identifier_node_type(n), kNodeMacro) << name;
      }
    }
    EXPECT_TRUE(pp.node("__TIME__")->typeAndFlags & kNodeWarnRedefined) << "every built-in warns";
    pp.tokens();
    EXPECT_EQ(pp.finish(), "");
  }
}

// The version number is recorded even when the version is refused: #version 10 fails, leaves the
// bit at 0x2 and stores 10. A late directive stores nothing. On desktop, #version 100 switches the
// compile to ES. In ES, "#version 300" without "es" fails although its bit is set, while with
// config 1 the word "xx" is accepted.
TEST_F(Preprocessor, VersionDirective) {
  struct {
    const char* text;
    int es;
    uint32_t config;
    uint16_t bit;
    bool esAfter;
    uint32_t number;
    bool fails;
  } const rows[] = {
      {"", 0, 0, 0x2, false, 0, false},
      {"", 1, 0, 0x2000, true, 0, false},
      {"#version 110\n", 0, 0, 0x2, false, 110, false},
      {"#version 330 core\n", 0, 0, 0x40, false, 330, false},
      {"#version 330 compatibility\n", 0, 0, 0x40, false, 330, false},
      {"#version 450\n", 0, 0, 0x1000, false, 450, false},
      {"#version 100\n", 0, 0, 0x2000, true, 100, false},
      {"#version 300 es\n", 1, 0, 0x4000, true, 300, false},
      {"#version 310 es\n", 1, 0, 0x8000, true, 310, false},
      {"#version 330\n", 1, 0, 0x4000, true, 330, false},
      {"#version 300\n", 1, 0, 0x4000, true, 300, true},
      {"#version 300 xx\n", 1, 1, 0x4000, true, 300, false},
      {"#version 320 es\n", 1, 0, 0x2000, true, 320, true},
      {"#version 300 es\n", 0, 0, 0x2, false, 300, true},
      {"#version 10\n", 0, 0, 0x2, false, 10, true},
      {"#version\n", 0, 0, 0x2, false, 0, true},
      // After a token or another directive it fails the compile and changes
      // no word: the compile goes on in the version it began with.
      {"int a;\n#version 330\n", 0, 0, 0x2, false, 0, true},
      {"#define X\n#version 100\n", 0, 0, 0x2, false, 0, true},
      {"int a;\n#version 300 es\n", 1, 0, 0x2000, true, 0, true},
      {"#version 330\nint a;\n#version 450\n", 0, 0, 0x40, false, 330, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    Pp pp(row.text, row.es);
    // Must be in place before the tokens are read, because #version is handled during the reading.
    pp.st->language.configurationFlags = row.config;
    pp.tokens();
    EXPECT_EQ(pp.st->language.glsl_version_bit, row.bit);
    // The version is kept in two places, the version bit and the low half of the language flags,
    // and the two have to agree.
    EXPECT_EQ(pp.st->language.glsl_language_flags & 0xFFFF, row.bit);
    EXPECT_EQ((pp.st->language.glsl_mode_bits & kModeEs) != 0, row.esAfter);
    // Read before finish(), which takes the reader away.
    EXPECT_EQ(pp.r->versionNumber, row.number);
    pp.finish();
    EXPECT_EQ(pp.errors() != 0, row.fails) << pp.err;
    // The flag is part of the thread's state and would otherwise reach later rows and tests.
    pp.st->language.configurationFlags = 0;
  }
}

// 128 directives bring the counter back to 0. The repeats count as well, although #version is
// accepted only at the start; their messages are not looked at here.
TEST_F(Preprocessor, VersionCounterWrapsAfter127) {
  std::string text;
  for (int i = 0; i < 128; ++i) text += "#version 110\n";
  Pp pp(text.c_str());
  pp.tokens();
  EXPECT_EQ(pp.r->versionCount, 0);
  pp.finish();
}

// Each extension has one bit in the language flags and one behaviour word, and the directive sets
// both. The words run from 0 to 12 with 11 absent, so the index cannot be taken from the row's
// position.
TEST_F(Preprocessor, ExtensionDirective) {
  EXPECT_EQ(glslpp_extension_count, 12);
  struct {
    const char* name;
    uint32_t bit;
    int word;
  } const rows[] = {
      {"GL_EXT_gpu_shader4", 0x10000, 0},       {"EXT_texture_array", 0x400000, 1},
      {"GL_EXT_bindable_uniform", 0x20000, 2},  {"ARB_draw_instanced", 0x40000, 3},
      {"GL_EXT_geometry_shader4", 0x80000, 4},  {"ARB_texture_rectangle", 0x100000, 5},
      {"GL_3DL_array_objects", 0x200000, 6},    {"GL_ARB_compatibility", 0x800000, 7},
      {"ARB_shader_bit_encoding", 0x1000000, 8}, {"OES_EGL_image_external", 0x4000000, 9},
      {"GL_OES_texture_3D", 0x8000000, 10},     {"GL_ARB_texture_multisample", 0x20000000, 12},
  };
  for (const auto& row : rows) {
    for (const char* behaviour : {"disable", "require", "enable", "warn"}) {
      std::string text = std::string("#extension ") + row.name + " : " + behaviour + "\n";
      SCOPED_TRACE(text);
      Pp pp(text.c_str(), 1);
      pp.tokens();
      // The bit shows that the extension was named, not that it is on; only the behaviour word
      // tells disable from the rest.
      EXPECT_EQ(pp.st->language.glsl_language_flags & row.bit, row.bit) << "also for disable";
      // Behaviours are stored as disable 0, require 1, enable 2 and warn 3.
      const int code = !strcmp(behaviour, "disable") ? 0 : !strcmp(behaviour, "require") ? 1
                       : !strcmp(behaviour, "enable") ? 2 : 3;
      EXPECT_EQ(pp.st->language.glsl_extension_behaviour[row.word], code);
      EXPECT_EQ(pp.finish(), "");
    }
  }
  // Some extensions are known without the GL_ prefix, ARB_draw_instanced for one, but not this
  // one. An unknown name gives -1, so a caller must check before using the result as an index.
  EXPECT_EQ(glslpp_extension_word("EXT_3DL_array_objects"), -1);
  EXPECT_EQ(glslpp_extension_word("3DL_array_objects"), -1);
}

// An extension name that is not a macro skips the group after #ifdef and after #ifndef alike, so
// both rows give only b. Once the name is defined, #ifdef takes its group. "#ifndef true" is
// skipped too. Inside #if 0 neither an unknown directive nor a late #version is reported.
TEST_F(Preprocessor, ConditionalsOfExtensionNamesAndSkippedGroups) {
  struct {
    const char* text;
    const char* tokens;
  } const rows[] = {
      {"#ifndef GL_EXT_gpu_shader4\na\n#endif\nb", "b@4:1"},
      {"#ifdef GL_EXT_gpu_shader4\na\n#endif\nb", "b@4:1"},
      {"#define GL_EXT_gpu_shader4\n#ifdef GL_EXT_gpu_shader4\na\n#endif", "a@3:1"},
      {"#ifndef true\na\n#endif\nb", "b@4:1"},
      {"#ifndef Y\na\n#else\nb\n#endif", "a@2:1"},
      {"#ifdef Y\na\n#elif 0\nb\n#else\nc\n#endif", "c@6:1"},
      {"#define Y\n#ifdef Y\n#ifdef Z\na\n#else\nb\n#endif\n#endif", "b@6:1"},
      {"#define Y\n#undef Y\n#ifdef Y\na\n#endif", ""},
      {"#if 0\n#bogus\n#version 330\n#endif\nc", "c@5:1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    Pp pp(row.text);
    EXPECT_EQ(pp.tokens(), row.tokens);
    EXPECT_EQ(pp.finish(), "");
  }
}

TEST_F(Preprocessor, LineDirectiveAndSourceStrings) {
  Pp pp("#line 10 2\na\n#line 20\nb\n#line 7 \"f.glsl\"\nc");
  EXPECT_EQ(pp.tokens(), "a@10:1 b@20:1 c@7:1");
  const glslpp_line_maps* set = pp.r->lineTable;
  const glslpp_line_map* marked = nullptr;
  for (uint32_t i = 0; i < set->used; ++i)
    if (set->maps[i].sourceStringMap) marked = &set->maps[i];
  ASSERT_NE(marked, nullptr);
  EXPECT_EQ(marked->line, 2u) << "__FILE__ reads the newest marked map";
  EXPECT_STREQ(set->maps[set->used - 1].file, "f.glsl");
  EXPECT_EQ(pp.finish(), "");
}

TEST_F(Preprocessor, PragmaRegistryAndDeferredPragma) {
  Pp pp("#pragma SL optimize(on)\na");
  const glslpp_token* t = glslpp_get_token(pp.r);
  EXPECT_EQ(t->kind, kTokPragma);
  EXPECT_EQ(t->val.pragma, 1u);
  std::string rest;
  while ((t = glslpp_get_token(pp.r))->kind != kTokPragmaEol) rest += pp.tokenText(t) + " ";
  EXPECT_EQ(rest, "(@1:20 on@1:21 )@1:23 ") << "the PRAGMA token stands for the namespace and name";
  EXPECT_EQ(pp.tokens(), "a@2:1");
  // Registering twice, or a namespace as a pragma, is an internal error.
  glslpp_register_pragma(pp.r, "SL", "optimize", 2, false, false);
  glslpp_register_pragma(pp.r, nullptr, "SL", 3, false, false);
  glslpp_register_pragma(pp.r, nullptr, "p", 4, false, true);
  EXPECT_EQ(pp.finish(),
            "GLSL:2:1: internal error: #pragma SL optimize is already registered\n"
            "GLSL:2:1: internal error: registering \"SL\" as both a pragma and a pragma namespace\n"
            "GLSL:2:1: internal error: registering pragma \"p\" with name expansion and no namespace\n");
}

TEST_F(Preprocessor, PragmaOperator) {
  Pp pp("( \"SL optimize(\\\"x\\\")\" ) b");
  glslpp_do_pragma_operator(pp.r);
  const glslpp_token* t = glslpp_get_token(pp.r);
  EXPECT_EQ(t->kind, kTokPragma);
  std::string rest;
  while ((t = glslpp_get_token(pp.r))->kind != kTokPragmaEol) {
    rest += glslpp_token_as_text(pp.r, t);
    // The arguments are marked so that macros are not expanded in them.
    EXPECT_TRUE(t->flags & kTokenNoExpand);
  }
  EXPECT_EQ(rest, "(\"x\")");
  // Reading continues behind the closing parenthesis: b stands at column 26 of the original text.
  EXPECT_EQ(pp.tokens(), "b@1:26");
  // Nothing is left to read now, so the operator finds no opening parenthesis and reports an
  // error.
  glslpp_do_pragma_operator(pp.r);
  EXPECT_THAT(pp.finish(), testing::HasSubstr("error: _Pragma takes a parenthesized string literal"));
}

// "A=2" and a bare "B" are both accepted forms. Undefining turns the node back into a plain one;
// the node itself stays in the table, so it can still be looked up.
TEST_F(Preprocessor, RunDirectiveDefineAndUndef) {
  Pp pp("");
  glslpp_define(pp.r, "A=2");
  glslpp_define(pp.r, "B");
  EXPECT_EQ(identifier_node_type(pp.node("A")), kNodeMacro);
  EXPECT_EQ(identifier_node_type(pp.node("B")), kNodeMacro);
  glslpp_undef(pp.r, "B");
  EXPECT_EQ(identifier_node_type(pp.node("B")), kNodePlain);
  glslpp_run_directive(pp.r, 99, "x", 1);  // no such directive: nothing happens
  // Removes the macros of the text and the built-in ones alike. finish() calls it again, so it has
  // to stand being run twice.
  glslpp_clear_identifier_flags(pp.r);
  EXPECT_EQ(identifier_node_type(pp.node("A")), kNodePlain);
  EXPECT_EQ(identifier_node_type(pp.node("__LINE__")), kNodePlain);
  EXPECT_EQ(pp.finish(), "");
}

// These are the values after the front end has adjusted them, with 64-bit arithmetic for #if among
// them.
TEST_F(Preprocessor, OptionsAfterTheFrontEndsSetUp) {
  Pp pp("");
  const glslpp_options& o = pp.r->opts;
  EXPECT_EQ(o.tabStop, 8u);
  EXPECT_EQ(o.dialect, 10);
  EXPECT_EQ(o.cplusplusComments, 1);
  EXPECT_EQ(o.digraphs, 1);
  EXPECT_EQ(o.trigraphs, 0);
  EXPECT_EQ(o.warnTrigraphs, 1);
  EXPECT_EQ(o.warnLongLong, 0);
  EXPECT_EQ(o.warnVariadicMacros, 0);
  EXPECT_EQ(o.dollarsInIdent, 1);
  EXPECT_EQ(o.warnDollars, 0);
  EXPECT_EQ(o.discardComments, 1);
  EXPECT_EQ(o.precision, 64u);
  EXPECT_EQ(o.bytesBigEndian, 0);
  EXPECT_EQ(o.unsignedChar, 1);
  EXPECT_STREQ(o.narrowCharset, "UTF-8");
  // The map is filled although trigraphs are off, because the lexer still warns about a sequence
  // it ignores. A character that completes no trigraph maps to 0.
  EXPECT_EQ(pp.st->preprocessor.trigraphMap[uint8_t('=')], '#');
  EXPECT_EQ(pp.st->preprocessor.trigraphMap[uint8_t('/')], '\\');
  EXPECT_EQ(pp.st->preprocessor.trigraphMap[uint8_t('a')], 0);
  // The first compile must end before the second starts, since both would use the thread's one
  // reader and the one stderr capture.
  pp.finish();
  Pp es("", 1);
  EXPECT_EQ(es.r->opts.dialect, 11);
  es.finish();
}

// A level settles the heading and whether the message counts as an error; options and
// system-header text can change either. Internal errors print even with inhibitErrors.
// warningsAreErrors turns a plain warning into a counted error, whereas pedanticErrors does so
// only for kPpPedwarn. Level 5 prints as an error without being counted.
TEST_F(Preprocessor, LevelsCountsAndHeads) {
  struct {
    int level;
    // A pointer to the option to switch on, or null to leave the options as they are.
    uint8_t glslpp_options::*option;
    // Marks the buffer as system-header text, where ordinary warnings are dropped but
    // kPpWarningSyshdr still prints.
    uint8_t sysp;
    const char* head;  // null: nothing printed
    uint32_t counted;
  } const rows[] = {
      {kPpWarning, nullptr, 0, "GLSL:1:1: warning: m\n", 0},
      {kPpPedwarn, nullptr, 0, "GLSL:1:1: warning: m\n", 0},
      {kPpError, nullptr, 0, "GLSL:1:1: error: m\n", 1},
      {kPpIce, nullptr, 0, "GLSL:1:1: internal error: m\n", 1},
      {kPpIce, &glslpp_options::inhibitErrors, 0, "GLSL:1:1: internal error: m\n", 1},
      {5, nullptr, 0, "GLSL:1:1: error: m\n", 0},
      {0x13, nullptr, 0, "GLSL:1:1: error: m\n", 1},
      {kPpWarning, &glslpp_options::warningsAreErrors, 0, "GLSL:1:1: error: m\n", 1},
      {kPpPedwarn, &glslpp_options::pedanticErrors, 0, "GLSL:1:1: error: m\n", 1},
      {kPpWarning, &glslpp_options::pedanticErrors, 0, "GLSL:1:1: warning: m\n", 0},
      {kPpWarning, &glslpp_options::inhibitWarnings, 0, nullptr, 0},
      {kPpError, &glslpp_options::inhibitErrors, 0, nullptr, 0},
      {kPpWarning, nullptr, 1, nullptr, 0},
      {kPpWarningSyshdr, nullptr, 1, "GLSL:1:1: warning: m\n", 0},
  };
  for (const auto& row : rows) {
    Pp pp("x");
    // Reading the x gives the reader a current position; the messages show it as 1:1.
    glslpp_get_token(pp.r);
    if (row.option) pp.r->opts.*row.option = 1;
    pp.r->buffer->sysp = row.sysp;
    // Taken just before the report so that only this message is measured.
    const uint32_t before = pp.r->errorCount;
    glslpp_report_error_at(pp.r, row.level, "m");
    EXPECT_EQ(pp.r->errorCount - before, row.counted) << row.level;
    // The buffer and the options go back to normal first, so that the teardown reports as usual.
    pp.r->buffer->sysp = 0;
    pp.r->opts.inhibitErrors = pp.r->opts.inhibitWarnings = 0;
    pp.r->opts.warningsAreErrors = pp.r->opts.pedanticErrors = 0;
    EXPECT_EQ(pp.finish(), row.head ? row.head : "") << row.level;
  }
  // Location 0 prints the program name; a line of 0 prints the file alone.
  Pp pp("");
  glslpp_report_error_at_line(pp.r, kPpWarning, 0, 0, "none");
  glslpp_line_map* m = glslpp_line_maps_add(pp.r->lineTable, kMapRename, 0, "<built-in>", 0);
  glslpp_report_error_at_line(pp.r, kPpWarning, m->start, 0, "zero");
  // Without columns the 9 passed below is left out, and the head is "GLSL:4:".
  pp.r->opts.showColumn = 0;
  glslpp_line_maps_add(pp.r->lineTable, kMapRename, 0, "GLSL", 4);
  glslpp_report_error_at_line(pp.r, kPpWarning, pp.r->lineTable->highestLine, 9, "no column");
  EXPECT_EQ(pp.finish(), "GLSL: warning: none\n<built-in>: warning: zero\nGLSL:4: warning: no column\n");
}

// Asks for 256-bit arithmetic, 4-bit characters and 64-bit wide characters, each outside what is
// supported. All three are reported: the first does not stop the checks, nor does it end the
// compile.
TEST_F(Preprocessor, ArithmeticChecksAreInternalErrors) {
  Pp pp("");
  pp.r->opts.precision = 256;
  pp.r->opts.charPrecision = 4;
  pp.r->opts.wcharPrecision = 64;
  glslpp_post_options(pp.r);
  EXPECT_EQ(pp.finish(),
            "GLSL: internal error: preprocessor arithmetic has maximum precision of 128 bits; "
            "target requires 256 bits\n"
            "GLSL: internal error: target char is less than 8 bits wide\n"
            "GLSL: internal error: CPP on this host cannot handle wide character constants over "
            "32 bits, but the target requires 64 bits\n");
  // Asking without a reader is allowed and gives zero errors.
  EXPECT_EQ(glslpp_error_count(nullptr), 0u);
}

// ---- Keywords.

TEST_F(Preprocessor, KeywordTableRowsAndMasks) {
  EXPECT_EQ(glsl_keyword_count, 228);
  struct Group {
    const char* words;
    uint32_t keyword, reserved;
  };
  const Group groups[] = {
      {"attribute varying", 0x2003fff, 0xc000},
      {"const uniform break continue do for while if else in out inout float int void bool true "
       "false discard return mat2 mat3 mat4 vec2 vec3 vec4 ivec2 ivec3 ivec4 bvec2 bvec3 bvec4 "
       "sampler2D samplerCube struct",
       0xffff, 0},
      {"sampler1D sampler1DShadow", 0x1fff, 0xe000},
      {"sampler3D", 0x800dfff, 0x2000},
      {"sampler2DShadow", 0x1000dfff, 0x2000},
      {"centroid", 0x1dffc, 0},
      {"invariant", 0xfffc, 0},
      {"mat2x2 mat2x3 mat2x4 mat3x2 mat3x3 mat3x4 mat4x2 mat4x3 mat4x4", 0xdffc, 0},
      {"flat", 0x1dff8, 0x2000},
      {"smooth uint", 0xdff8, 0},
      {"noperspective isampler1D", 0x11ff8, 0xc000},
      {"switch case default", 0xdff8, 0x2006},
      {"uvec2 uvec3 uvec4", 0x1dff8, 0},
      {"lowp mediump highp precision", 0xfff8, 0x4},
      {"samplerCubeShadow sampler2DArray sampler2DArrayShadow isampler2D isampler3D isamplerCube "
       "isampler2DArray usampler2D usampler3D usamplerCube usampler2DArray",
       0x41dff8, 0},
      {"sampler1DArray sampler1DArrayShadow isampler1DArray usampler1D usampler1DArray", 0x411ff8,
       0xc000},
      {"layout", 0xdff0, 0},
      {"sampler2DRect", 0x11fffe, 0xe000},
      {"sampler2DRectShadow", 0x11fff0, 0xe00e},
      {"isampler2DRect usampler2DRect", 0x111ff0, 0xc000},
      {"samplerBuffer", 0x80011ff0, 0xc008},
      {"isamplerBuffer usamplerBuffer", 0x80011ff0, 0xc000},
      {"sampler2DMS isampler2DMS usampler2DMS", 0x20009fe0, 0x4000},
      {"sampler2DMSArray isampler2DMSArray usampler2DMSArray", 0x20001fe0, 0xc000},
      {"patch sample subroutine", 0x1f80, 0xc000},
      {"double dvec2 dvec3 dvec4", 0x1f80, 0xe07e},
      {"dmat2 dmat2x2 dmat2x3 dmat2x4 dmat3 dmat3x2 dmat3x3 dmat3x4 dmat4 dmat4x2 dmat4x3 dmat4x4 "
       "samplerCubeArray samplerCubeArrayShadow isamplerCubeArray isamplerCubeArrayShadow "
       "usamplerCubeArray usamplerCubeArrayShadow",
       0x1f80, 0x8000},
      {"coherent restrict readonly writeonly atomic_uint", 0x9e00, 0x4000},
      {"volatile", 0x9e00, 0x61fe},
      {"image1D iimage1D uimage1D image1DArray iimage1DArray uimage1DArray", 0x1e00, 0xc1f8},
      {"image2D iimage2D uimage2D image3D iimage3D uimage3D imageCube iimageCube uimageCube "
       "image2DArray iimage2DArray uimage2DArray",
       0x9e00, 0x41f8},
      {"image2DRect iimage2DRect uimage2DRect imageCubeArray iimageCubeArray uimageCubeArray "
       "image2DMS iimage2DMS uimage2DMS image2DMSArray iimage2DMSArray uimage2DMSArray",
       0x1e00, 0x8000},
      {"imageBuffer iimageBuffer uimageBuffer", 0x80001e00, 0xc1f8},
      {"samplerExternalOES", 0x4000000, 0},
      {"buffer shared", 0x9c00, 0},
      {"precise", 0x1c00, 0x8000},
      {"row_major", 0xd800, 0x27f8},
      {"packed", 0xd800, 0x27fe},
      {"r32ui rgba8ui rgba16ui rgba32ui r32i rgba8i rgba16i rgba32i r32f rgba8 rgba16f rgba32f "
       "rgba8_snorm",
       0x8000, 0},
      {"__attribute__ register signed", 0, 0xfffe},
      {"bindable", 0x20000, 0},
      {"asm class union enum typedef template this goto inline noinline public static extern "
       "external interface long short half fixed unsigned input output hvec2 hvec3 hvec4 fvec2 "
       "fvec3 fvec4 sampler3DRect sizeof cast namespace using",
       0, 0xfffe},
      {"common partition active filter", 0, 0xdff8},
      {"superp", 0, 0xfff8},
      {"image1DShadow image2DShadow image1DArrayShadow image2DArrayShadow", 0, 0x41f8},
      {"uimage2DMSArra", 0, 0x81f8},
      {"resource", 0, 0xde00},
  };
  // Counts the words found. Together with the table's size of 228 this shows that no row lacks an
  // entry above, provided no word is listed twice.
  int seen = 0;
  for (const Group& g : groups) {
    std::string words = g.words;
    size_t at = 0;
    while (at < words.size()) {
      size_t end = words.find(' ', at);
      // The last word has no blank behind it and runs to the end of the list; at then moves past
      // the size and the loop stops.
      if (end == std::string::npos) end = words.size();
      const std::string word = words.substr(at, end - at);
      at = end + 1;
      const glsl_keyword* row = nullptr;
      for (const glsl_keyword& k : glsl_keyword_table)
        if (word == k.word) row = &k;
      // Has to stop the test, because the row is read on the next line.
      ASSERT_NE(row, nullptr) << word;
      EXPECT_EQ(row->keywordMask, g.keyword) << word;
      EXPECT_EQ(row->reservedMask, g.reserved) << word;
      ++seen;
    }
  }
  EXPECT_EQ(seen, 228);
  // The order of the rows matters too, so both ends are pinned.
  EXPECT_STREQ(glsl_keyword_table[0].word, "attribute");
  EXPECT_STREQ(glsl_keyword_table[227].word, "resource");
  EXPECT_EQ(glsl_keyword_table[227].rid, kRidReservedWord);
}

// Separates three states of a word: a keyword, a plain name, and a name that carries a keyword
// code without being a keyword. In a desktop shader without #version, "switch" is in the last two
// columns: it has its code, yet may be used as a name.
TEST_F(Preprocessor, KeywordsPerVersionAndExtension) {
  struct {
    const char* text;
    int es;
    const char* keywords;
    const char* plain;       // neither keyword nor reserved
    const char* registered;  // rid set, not a keyword
  } const rows[] = {
      {"", 0, "attribute varying sampler1D", "centroid uint switch layout", "switch"},
      {"", 1, "precision lowp mediump highp invariant sampler3D attribute", "uint", "flat"},
      {"#version 300 es\n", 1, "attribute varying switch uint layout flat", "", ""},
      {"#version 120\n#extension GL_EXT_gpu_shader4 : enable\n", 0,
       "flat noperspective uvec2 isampler2D", "uint", "precision"},
      {"#version 450\n", 0, "double subroutine image2D buffer", "", ""},
      {"", 0, "", "__attribute__ register signed", "__attribute__ register signed"},
      // A late #version loads nothing: 1.10's words stay as they were.
      {"int a;\n#version 130\n", 0, "attribute varying", "centroid uint switch", "switch"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    Pp pp(row.text, row.es);
    // Keywords for a version or extension are loaded when the directive is read, so the checks
    // come after this.
    pp.tokens();
    // Calls f for each blank-separated word; an empty list calls it not at all.
    auto each = [](const char* list, auto f) {
      std::string words = list;
      for (size_t at = 0; at < words.size();) {
        size_t end = words.find(' ', at);
        if (end == std::string::npos) end = words.size();
        f(words.substr(at, end - at));
        at = end + 1;
      }
    };
    each(row.keywords, [&](const std::string& w) {
      tree id = identifier_lookup_existing(w.c_str());
      EXPECT_TRUE(id && identifier_is_keyword(id)) << w;
    });
    each(row.plain, [&](const std::string& w) {
      // A word the compile never registered has no node, which is just as good as one that is
      // neither keyword nor reserved.
      tree id = identifier_lookup_existing(w.c_str());
      EXPECT_FALSE(id && identifier_is_keyword(id)) << w;
      if (id) {
        EXPECT_FALSE(entryOf(id)->typeAndFlags & kNodeReserved) << w;
      }
    });
    each(row.registered, [&](const std::string& w) {
      tree id = identifier_lookup_existing(w.c_str());
      // Here the node must exist, unlike in the column before, because registering the word is
      // what creates it.
      ASSERT_NE(id, nullptr) << w;
      EXPECT_FALSE(identifier_is_keyword(id)) << w;
      EXPECT_NE(entryOf(id)->keywordCode, 0) << w;
    });
    // Reserved words are marked in every version; the rid array finds them.
    tree go = identifier_lookup_existing("goto");
    ASSERT_NE(go, nullptr);
    EXPECT_TRUE(entryOf(go)->typeAndFlags & kNodeReserved);
    EXPECT_EQ(entryOf(go)->keywordCode, kRidReservedWord);
    ASSERT_NE(pp.st->language.glsl_rid_identifiers, nullptr);
    // The array is indexed by keyword code and leads back to the name; code 3 belongs to const.
    EXPECT_EQ(pp.st->language.glsl_rid_identifiers[3], identifier_lookup_existing("const"));
    const bool desktop = !row.es;
    EXPECT_EQ((pp.st->language.glsl_language_flags & 0x2800000u) == 0x2800000u, desktop)
        << "the language-initialisation load gives every desktop compile the compatibility bits";
    pp.finish();
  }
}

// The setting follows from the version, 1 for 330 and 0 for 400, so it is read after the directive
// has been handled.
TEST_F(Preprocessor, SinglePrecisionConstantsFromVersion) {
  for (auto [text, single] : {std::pair{"#version 400\n", 0}, std::pair{"#version 330\n", 1}}) {
    Pp pp(text);
    pp.tokens();
    EXPECT_EQ(pp.st->language.singlePrecisionConstants, single) << text;
    pp.finish();
  }
}

// ---- Identifier table and line maps.

TEST_F(Preprocessor, IdentifierTableHashLookupAndGrowth) {
  EXPECT_EQ(identifier_hash("a", 1), uint32_t('a' - 113 + 1));
  EXPECT_EQ(identifier_hash("ab", 2), uint32_t(('a' - 113) * 67 + 'b' - 113 + 2));
  EXPECT_EQ(identifier_hash("", 0), 0u);
  // 14 is a power of two: the table starts with 16384 slots. It belongs to the test and not to the
  // thread's pool, so it has to be destroyed at the end.
  identifier_table* t = identifier_table_create(14);
  ASSERT_NE(t, nullptr);
  identifier_table_lookup(t, "x", 1, 1);
  const uint32_t searches = t->searches;
  // The last argument says whether to insert. With 0 an unknown name gives null, though the search
  // is still counted.
  EXPECT_EQ(identifier_table_lookup(t, "absent", 6, 0), nullptr);
  EXPECT_EQ(t->entryCount, 1u) << "a lookup without insertion leaves the table";
  EXPECT_EQ(t->searches, searches + 1);
  // Adds 12286 names to the x already there, making 12287, one short of three quarters of 16384.
  for (int i = 1; i < 12287; ++i) {
    std::string name = "n" + std::to_string(i);
    identifier_table_lookup(t, name.data(), name.size(), 1);
  }
  EXPECT_EQ(t->entryCount, 12287u);
  EXPECT_EQ(t->slotCount, 16384u);
  identifier_entry* last = identifier_table_lookup(t, "last", 4, 1);
  EXPECT_EQ(t->slotCount, 32768u) << "the 12,288th name doubles the table";
  // After the doubling the name must still lead to the same entry, since callers keep such
  // pointers.
  EXPECT_EQ(identifier_table_lookup(t, "last", 4, 0), last);
  EXPECT_EQ(identifier_table_lookup(t, "n77", 3, 0)->length, 3u);
  testing::internal::CaptureStderr();
  identifier_table_statistics(t);
  const std::string stats = testing::internal::GetCapturedStderr();
  EXPECT_THAT(stats, testing::StartsWith("\nString pool\nentries\t\t12288\nidentifiers\t12288 (100.00%)\n"
                                         "slots\t\t32768\ndeleted\t\t0\n"));
  // 32768 slots of 8 bytes each are 256k. The longest name is "n12286", with six characters.
  EXPECT_THAT(stats, testing::HasSubstr("table size\t256k\n"));
  EXPECT_THAT(stats, testing::HasSubstr("longest entry\t6\n"));
  identifier_table_destroy(t);
}

// Follows one set of maps through entering files, starting lines, finding positions and leaving
// again. The steps build on each other, so their order matters.
TEST_F(Preprocessor, LineMapsAddLookupAndLeave) {
  glslpp_line_maps set{};
  glslpp_line_maps_init(&set);
  EXPECT_EQ(set.lastListed, -1);
  // An empty set has no map to offer and must give null rather than read its array.
  EXPECT_EQ(glslpp_line_maps_lookup(&set, 0), nullptr);
  glslpp_line_map* main = glslpp_line_maps_add(&set, kMapEnter, 0, "GLSL", 1);
  ASSERT_NE(main, nullptr);
  // -1 marks the main file, which no other file includes.
  EXPECT_EQ(main->includingMap, -1);
  EXPECT_EQ(glslpp_line_start(&set, 1, 127), main->start);
  // A hint of 127 columns needs 7 bits, which hold 0 to 127. More bits per line use up the range
  // of locations faster.
  EXPECT_EQ(set.maps[0].columnBits, 7);
  const uint32_t l5 = glslpp_line_start(&set, 5, 0);
  const uint32_t at = glslpp_location_for_column(&set, 12);
  const glslpp_line_map* m = glslpp_line_maps_lookup(&set, at);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(glslpp_map_line_of(m, at), 5u);
  EXPECT_EQ(glslpp_map_column_of(m, at), 12u);
  EXPECT_EQ(glslpp_map_line_of(m, l5), 5u);
  // A column past the hint restarts the line with more bits.
  const uint32_t wide = glslpp_location_for_column(&set, 5000);
  m = glslpp_line_maps_lookup(&set, wide);
  EXPECT_EQ(glslpp_map_line_of(m, wide), 5u);
  EXPECT_EQ(glslpp_map_column_of(m, wide), 5000u);
  // 5000 lies above 4096, so at least 13 bits are needed to hold it.
  EXPECT_GE(set.maps[set.used - 1].columnBits, 13);
  // Leaving the main file adds no map.
  const uint32_t used = set.used;
  // There is no file to return to, so null is a normal answer here and not a failure.
  EXPECT_EQ(glslpp_line_maps_add(&set, kMapLeave, 0, nullptr, 0), nullptr);
  EXPECT_EQ(set.used, used);
  // A leave with a name at depth 0 becomes an enter.
  glslpp_line_map* again = glslpp_line_maps_add(&set, kMapLeave, 0, "", 3);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->reason, kMapEnter);
  // An empty file name is replaced by "<stdin>".
  EXPECT_STREQ(again->file, "<stdin>");
  glslpp_line_map* inner = glslpp_line_maps_add(&set, kMapEnter, 0, "inc", 1);
  ASSERT_NE(inner, nullptr);
  testing::internal::CaptureStderr();
  // The name given on leaving must be that of the including file; "other" is not, and it is
  // reported.
  glslpp_line_maps_add(&set, kMapLeave, 0, "other", 0);
  glslpp_line_maps_add(&set, kMapEnter, 0, "inc2", 1);
  // Freeing the set reports files that are still open. Only inc2 is named, since inc was left
  // above and the main file is not reported.
  glslpp_line_maps_free(&set);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "line-map: file \"other\" left but not entered\n"
            "line-map: file \"inc2\" entered but not left\n");
}

TEST_F(Preprocessor, ExhaustedLocationsAndABrokenMapOrderEndTheCompileOnly) {
  glslpp_line_maps set{};
  glslpp_line_maps_init(&set);
  glslpp_line_maps_add(&set, kMapEnter, 0, "GLSL", 1);
  // Jumps close to the end of the 32-bit range instead of adding the lines that would use it up.
  set.highestLocation = set.highestLine = 0xF0000010u;
  EXPECT_EQ(glslpp_line_start(&set, 100, 0), 0u) << "exhausted locations give location 0";
  // A map below the last one is an internal error of the compile.
  set.highestLocation = 0;
  // Puts the existing map at 50 while the highest location is 0, so a new map would start below
  // it. Lookup relies on the starts rising, so adding must refuse.
  set.maps[0].start = 50;
  testing::internal::CaptureStderr();
  // Runs the call so that an internal error returns false here instead of ending the process. The
  // function is a plain pointer, so the lambda captures nothing and receives the set as its
  // argument.
  const bool finished = compiler_run_escapable(
      [](void* p) { glslpp_line_maps_add(static_cast<glslpp_line_maps*>(p), kMapRename, 0, "x", 1); },
      &set);
  EXPECT_FALSE(finished);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("internal compiler error: in glslpp_line_maps_add"));
  // The failed call must not have added its map.
  EXPECT_EQ(set.used, 1u);
  // The set is a local without the heap hooks, so the test frees its array itself.
  free(set.maps);
}

// The reader stores tokens in runs of slots. A position one before the first slot must be noticed
// before anything is written there.
TEST_F(Preprocessor, ATokenSlotOutsideItsRunEndsTheCompile) {
  Pp pp("a b");
  pp.r->curToken = pp.r->baseRun.base - 1;
  // Carries the reader through the void pointer, as the lambda may not capture.
  struct Run {
    glslpp_reader* r;
  } run{pp.r};
  EXPECT_FALSE(compiler_run_escapable([](void* p) { glslpp_lex_token(static_cast<Run*>(p)->r); }, &run));
  // The position must be valid again before finish() uses the reader.
  pp.r->curToken = pp.r->baseRun.base;
  EXPECT_THAT(pp.finish(), testing::HasSubstr("internal compiler error: in glslpp_lex_token"));
}

// Blocks pass between the caller and the reader's free list. After an extension the old block is
// no longer the caller's, even though its pointer still exists.
TEST_F(Preprocessor, ScratchBlocksAreReusedAndExtended) {
  Pp pp("");
  glslpp_scratch* a = glslpp_get_buff(pp.r, 100);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(size_t(a->limit - a->base), 8000u) << "at least 8000 bytes";
  memcpy(a->base, "abc", 3);
  a->cur = a->base + 3;
  // The new block starts with the three bytes already written and has room for 9000 more behind
  // them.
  glslpp_scratch* b = glslpp_extend_buffer(pp.r, a, 9000);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(memcmp(b->base, "abc", 3), 0);
  EXPECT_EQ(b->cur - b->base, 3);
  EXPECT_GE(size_t(b->limit - b->cur), 9000u);
  EXPECT_EQ(pp.r->freeScratch, a) << "the old block waits on the free list";
  // The request for 5000 fits the 8000 bytes of a, so a belongs to the caller again and is
  // released below.
  EXPECT_EQ(glslpp_get_buff(pp.r, 5000), a) << "a free block of fitting room is taken again";
  glslpp_scratch* big = glslpp_get_buff(pp.r, 100000);
  glslpp_release_buff(pp.r, big);
  // The block of 100000 is free at this point, but spending it on 10 bytes would waste it, so
  // another one is returned.
  glslpp_scratch* small = glslpp_get_buff(pp.r, 10);
  EXPECT_NE(small, big) << "too large a block is not taken for a small request";
  // Hands back what the test still holds before the reader goes; the large block was already
  // returned above.
  glslpp_release_buff(pp.r, small);
  glslpp_release_buff(pp.r, a);
  glslpp_release_buff(pp.r, b);
  pp.finish();
}

TEST_F(Preprocessor, IdentifierRecordFitsTheIdentifierNode) {
  // The record lies inside the identifier node, which entryOf() relies on, so the node must be
  // larger than the record.
  EXPECT_EQ(sizeof(identifier_entry), 32u);
  EXPECT_LT(sizeof(identifier_entry), sizeof(tree_identifier));
  EXPECT_EQ(glslpp_directive_count, 13);
  EXPECT_EQ(glslpp_builtin_macro_count, 11);
  EXPECT_STREQ(glslpp_token_kind_name(kTokPadding), "PADDING");
  EXPECT_STREQ(glslpp_token_kind_name(kTokEof), "EOF");
  EXPECT_STREQ(glslpp_token_spellings[kTokXorXor].name, "^^");
}

// ---- Two threads at once, and the mutation run.

TEST(PreprocessorThreads, TwoThreadsPreprocessAtOnce) {
  auto run = [](const char* text, int es, std::string* out) {
    // Must come first: the heap and the diagnostics are set up inside this state.
    ASSERT_TRUE(ensure_compiler_thread_state());
    gc_init();
    diagnostic_context_init();
    // Fifty rounds make it likely that the threads overlap. Each round replaces the result, so the
    // last one is compared.
    for (int i = 0; i < 50; ++i) {
      Pp pp(text, es, 0, false);
      *out = pp.tokens();
      pp.finish();
    }
    // Released in the reverse order of the set-up, the diagnostics before the heap.
    diagnostic_context_release();
    gc_release_all();
  };
  std::string a, b;
  std::thread t1(run, "#version 330\nvec4 a ^^ b;", 0, &a);
  std::thread t2(run, "#version 300 es\nprecision highp float;\nx", 1, &b);
  // The strings may be read only after both threads have ended, as they write to them until then.
  t1.join();
  t2.join();
  EXPECT_EQ(a, "vec4@2:1 a@2:6 ^^@2:8 b@2:11 ;@2:12");
  EXPECT_EQ(b, "precision@2:1 highp@2:11 float@2:17 ;@2:22 x@3:1");
}

// Sends damaged shaders through whole compiles. The outcome of a single one does not matter; what
// counts is that control comes back and the thread can go on compiling.
TEST(PreprocessorFuzz, MutatedShadersNeverCrashACompile) {
  ASSERT_TRUE(ensure_compiler_thread_state());
  compiler_thread_state* s = current_compiler_thread_state();
  const std::vector<std::string> corpus = {
      "#version 330 core\n#extension GL_EXT_gpu_shader4 : enable\nuniform vec4 c;\nvoid main() "
      "{ gl_FragColor = c ^^ 1.5e+3; }\n",
      "/* c */ #define X(a, b) a ## b\n#ifdef X\n#if 1\n#elif 0\n#else\n#endif\n#endif\n#line 4 2\n",
      "#pragma SL optimize(on)\n_Pragma(\"x\") \"str\\\" 'c' L\"w\" <: :> <% %> %: %:%: ?\?= \\\n",
      "#version 300 es\nprecision mediump float;\nlayout(location = 0) out vec4 o;\n"
      "void main(){o=vec4(1);}\n",
      "#\n# 12 \"f\" 1 3 4\n#error x\n#undef __LINE__\n$x a$b \x01 ` \xfe\xff" " tail",
  };
  // A fixed seed makes a crash happen again with the same text.
  std::mt19937 rng(20261219);
  // Characters likely to upset a lexer: comment, string, splice and digraph parts, bytes above
  // 0x7f and a zero byte. The literal is split because a hex escape would swallow a following
  // letter such as the a. sizeof less 1 includes the zero byte inside but not the terminator.
  const char pieces[] = "#/*\\\n\"'<>:%^?=\r\t\xff" "\x00" "\x80" "az09._$()";
  int compiled = 0;
  for (int i = 0; i < 1500; ++i) {
    std::string text = corpus[size_t(rng()) % corpus.size()];
    const int edits = 1 + int(rng() % 6);
    // An erase can leave the text empty, and the remainder by its size would then divide by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = size_t(rng()) % text.size();
      switch (rng() % 4) {
        case 0: text[at] = pieces[size_t(rng()) % (sizeof pieces - 1)]; break;
        case 1: text.insert(at, 1, pieces[size_t(rng()) % (sizeof pieces - 1)]); break;
        // Removes one to eight characters; near the end std::string stops at the last one.
        case 2: text.erase(at, 1 + size_t(rng()) % 8); break;
        default: text.insert(at, text.substr(size_t(rng()) % text.size(), 12)); break;
      }
    }
    // Handed over as a C string, so an inserted zero byte ends the shader early.
    const char* const sources[] = {text.c_str()};
    set_compile_language(int(rng() % 2), 0);
    testing::internal::CaptureStderr();
    // 0 means that the unit compiled.
    compiled += compile_glsl_unit(1, sources) == 0;
    testing::internal::GetCapturedStderr();
    // The finished unit stays with the thread after a compile; it is released and cleared each
    // time so that it does not carry over.
    release_unit_dump(s->finishedUnit);
    s->finishedUnit = nullptr;
  }
  // Guards the test itself: if no text compiled, only the error paths would have been run.
  EXPECT_GT(compiled, 0);
  set_compile_language(0, 0);
  const char* const ok[] = {"void main() {}\n"};
  EXPECT_EQ(compile_glsl_unit(1, ok), 0) << "the next compile runs normally";
  release_unit_dump(s->finishedUnit);
  s->finishedUnit = nullptr;
}

// Counts the allocations of one full compile, then repeats it, letting the first allocation fail,
// then the second, and so on. Each time the compile has to report the failure, clean up and leave
// the thread fit for the next round.
TEST(PreprocessorFuzz, EveryAllocationOfARichCompileMayFail) {
  ASSERT_TRUE(ensure_compiler_thread_state());
  compiler_thread_state* s = current_compiler_thread_state();
  compiler_proper_state* st = &s->fe;
  std::string text =
      "// lead\n#version 330 core\n#extension GL_EXT_gpu_shader4 : enable\n#define A(x) x\n"
      "#define S(x) #x\n#define C(a, ...) a ## __VA_ARGS__\n"
      "#if A(2) * 3 == 6 && defined(C) && 'a'\nC(x, 2) S(A(1)) __LINE__\n_Pragma(\"SL optimize(off)\")\n#endif\n"
      "#ifdef A\n#pragma SL optimize(on)\n#line 40 3\n#else\n#error no\n#endif\n"
      "#undef A\n/* a\n b */ uniform vec4 c; \"s\" 'c' <: :> a ^^ b \\\n d\n";
  // 300 further names make the compile allocate for more tokens and identifiers.
  for (int i = 0; i < 300; ++i) text += "t" + std::to_string(i) + " ";
  // Taken after the last append, which may move the characters.
  const char* const sources[] = {text.c_str()};
  // One complete round: language, capture, compile and release. Both the plain and the failing
  // rounds use it, so they differ only in the failure that is armed.
  auto compile = [&](std::string* err) {
    set_compile_language(0, 0);
    testing::internal::CaptureStderr();
    const int32_t failed = compile_glsl_unit(1, sources);
    *err = testing::internal::GetCapturedStderr();
    release_unit_dump(s->finishedUnit);
    s->finishedUnit = nullptr;
    return failed;
  };
  std::string err;
  st->failure.allocationCalls = 0;
  // The parser rejects the strings and stray words the text leaves; that
  // compile's allocations are the ones that may fail.
  ASSERT_EQ(compile(&err), 1) << err;
  const uint64_t calls = st->failure.allocationCalls;
  ASSERT_GT(calls, 0u);
  for (uint64_t k = 1; k <= calls; ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k << " of " << calls);
    // The count restarts for each round, since failAt is compared with the calls of this compile
    // alone.
    st->failure.allocationCalls = 0;
    st->failure.failAt = k;
    const int32_t failed = compile(&err);
    // The collected heap's page tables follow the addresses its pages get,
    // so a repeated compile may need fewer blocks: then nothing failed.
    if (st->failure.allocationCalls < k) {
      // The armed call was never reached, so the result must be that of the plain compile.
      EXPECT_EQ(failed, 1) << err;
      EXPECT_THAT(err, testing::Not(testing::HasSubstr("out of memory allocating ")));
    } else {
      EXPECT_EQ(failed, 1);
      EXPECT_THAT(err, testing::HasSubstr("out of memory allocating "));
    }
    // Holds wherever the failure struck: no reader may be left for the next compile to find.
    EXPECT_EQ(st->frontEnd.reader, nullptr) << "the reader went with the compile";
    // Disarmed before the next round and before the last compile.
    st->failure.failAt = 0;
  }
  // After all these failures a plain compile must give exactly its usual result and messages,
  // which shows that nothing was left behind.
  EXPECT_EQ(compile(&err), 1);
  // The parser reports the first word of each run it cannot take; the
  // recovery from the first drops the optimize pragma lines with the rest of
  // that declaration, so their handler never sees them.
  EXPECT_EQ(err,
            "GLSL:8: error: expected %<=%>, %<,%>, %<;%>, %<asm%> or %<__attribute__%> before string constant\n"
            "GLSL:45: error: expected identifier or %<(%> before string constant\n");
}

}  // namespace
}  // namespace qmtest
