// One compile's preprocessor on the calling thread, set up the way the
// front end's hooks do: text in, the tokens printed with the spacing their
// white-space flags and padding give, and the diagnostic lines out.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "fe/front_end.h"
#include "fe/preprocessor.h"
#include "fe/tree.h"
#include "fe_fixture.h"
#include "interface/thread_state.h"

namespace qmtest {

struct PpRun {
  compiler_thread_state* s;
  compiler_proper_state* st;
  glslpp_reader* r = nullptr;
  std::string err;
  bool finished = false;

  explicit PpRun(const char* text, int es = 0) {
    s = current_compiler_thread_state();
    st = &s->fe;
    set_compile_language(es, 0);
    for (int32_t& c : st->diagnostics.current->counts) c = 0;
    identifier_pool_init();
    st->preprocessor.lineMaps =
        static_cast<glslpp_line_maps*>(gc_alloc_cleared_object(sizeof(glslpp_line_maps)));
    glslpp_line_maps_init(st->preprocessor.lineMaps);
    st->preprocessor.lineMaps->reallocate = gc_realloc_object;
    st->preprocessor.lineMaps->release = gc_free_object;
    testing::internal::CaptureStderr();
    glsl_init_options(0, nullptr);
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
  }
  ~PpRun() { finish(); }

  std::string spell(const glslpp_token* t) {
    if (glslpp_token_spellings[t->kind].category == kSpellNone)
      return glslpp_token_kind_name(t->kind);
    const char* text = glslpp_token_as_text(r, t);
    return text ? text : "";
  }
  // Every token to the end, a blank where the token or the padding before
  // it had white space.
  std::string text() {
    std::string out;
    const glslpp_token* source = nullptr;
    bool avoidPaste = false;
    for (int guard = 0; guard < 1000000; ++guard) {
      const glslpp_token* t = glslpp_get_token(r);
      if (t->kind == kTokEof) break;
      if (t->kind == kTokPadding) {
        if (!source || (!(source->flags & kTokenPrevWhite) && !t->val.source))
          source = t->val.source;
        if (!t->val.source) avoidPaste = true;
        continue;
      }
      if (!source) source = t;
      const std::string spelled = spell(t);
      if (!out.empty() && ((source->flags & kTokenPrevWhite) || (source->flags & kTokenBol) ||
                           (avoidPaste && wouldPaste(out.back(), spelled[0]))))
        out += ' ';
      source = nullptr;
      avoidPaste = false;
      out += spelled;
    }
    return out;
  }
  // Whether two characters printed side by side would lex as one token.
  static bool wouldPaste(char a, char b) {
    auto word = [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; };
    auto punct = [](char c) { return c && strchr("+-*/%<>=!&|^#.:", c) != nullptr; };
    return (word(a) && word(b)) || (punct(a) && punct(b));
  }
  // The tokens' spellings separated by '|', padding left out.
  std::string list() {
    std::string out;
    for (int guard = 0; guard < 1000000; ++guard) {
      const glslpp_token* t = glslpp_get_token(r);
      if (t->kind == kTokEof) break;
      if (t->kind == kTokPadding) continue;
      if (!out.empty()) out += '|';
      out += spell(t);
    }
    return out;
  }
  std::string finish() {
    if (finished) return err;
    finished = true;
    glsl_lang_finish();
    glslpp_clear_identifier_flags(r);
    glslpp_finish_main_file(r);
    glsl_destroy_reader();
    glsl_release_pragma_handlers();
    glsl_decl_release_lists();
    tree_module_reset();
    err = testing::internal::GetCapturedStderr();
    glslpp_line_maps_free(st->preprocessor.lineMaps);
    st->preprocessor.lineMaps = nullptr;
    identifier_pool_release();
    set_compile_language(0, 0);
    return err;
  }
  int errors() const { return st->diagnostics.current->counts[kDiagnosticError]; }
  identifier_entry* node(const char* name) {
    tree id = identifier_lookup_existing(name);
    return id ? &tree_as<tree_identifier>(id)->entry : nullptr;
  }
};

}  // namespace qmtest
