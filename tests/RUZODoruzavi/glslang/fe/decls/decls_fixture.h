// Declaration tests: the type nodes of a compile, the external and file
// scopes open, keyword identifiers as the keyword loader marks them, and
// the language words of a chosen stage, version and extension set.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fe/glsl_decl.h"
#include "fe/glsl_declarator.h"
#include "fe/glsl_type_qualifiers.h"
#include "fe/glsl_function.h"
#include "fe/thread_record.h"
#include "../gimple/gimple_fixture.h"

namespace qmtest {

class DeclsTest : public TypesTest {
 protected:
  void SetUp() override {
    TypesTest::SetUp();
    savedLanguage = st->language;
    savedSpecs = st->declspecs;
    savedLocation = st->diagnostics.inputLocation;
    d = &st->decls;
    *d = compiler_glsl_decl_band{};
    st->declspecs = compiler_glsl_declspecs_band{};
    glsl_open_scope();
    d->externalScope = d->currentScope;
    glsl_open_file_scope();
    language(4, false, 0x2, false);
    savedPrimitive = glsl_gs_input_primitive();
    glsl_gs_input_primitive() = 0;
  }
  void TearDown() override {
    glsl_gs_input_primitive() = savedPrimitive;
    glsl_decl_free_obstack();
    glsl_decl_release_lists();
    st->language = savedLanguage;
    st->declspecs = savedSpecs;
    st->diagnostics.inputLocation = savedLocation;
    TypesTest::TearDown();
  }
  // Stage (0 vertex, 3 geometry, 4 fragment), ES, version bit, whether
  // EXT_gpu_shader4 is enabled.
  void language(int32_t stage, bool es, uint16_t versionBit, bool gpuShader4) {
    compiler_language_words& l = st->language;
    l.glsl_shader_stage = stage;
    l.glsl_mode_bits = es ? kModeEs : 0;
    l.glsl_version_bit = versionBit;
    l.glsl_extension_behaviour[0] = gpuShader4 ? 2 : 0;
  }
  // The identifier of a word carrying a keyword code.
  tree kw(const char* word, int32_t rid) {
    tree k = identifier_from_string(word);
    tree_as<tree_identifier>(k)->entry.keywordCode = static_cast<uint8_t>(rid);
    set_identifier_keyword(k);
    return k;
  }
  // Runs fn armed; the error stream it wrote; false in *ended when it ended
  // through the escape.
  template <typename F>
  std::string run(F&& fn, bool* finished = nullptr) {
    testing::internal::CaptureStderr();
    const bool ok = escapable(fn);
    if (finished) *finished = ok;
    return testing::internal::GetCapturedStderr();
  }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }
  // A message text with %< and %> as the diagnostics print them.
  static std::string quoted(std::string text) {
    for (size_t p; (p = text.find("%<")) != std::string::npos;) text.replace(p, 2, kOpenQuote);
    for (size_t p; (p = text.find("%>")) != std::string::npos;) text.replace(p, 2, kCloseQuote);
    return text;
  }
  static inline const char* kOpenQuote = "'";
  static inline const char* kCloseQuote = "'";

  compiler_glsl_decl_band* d = nullptr;
  compiler_language_words savedLanguage{};
  compiler_glsl_declspecs_band savedSpecs{};
  uint32_t savedLocation = 0;
  int32_t savedPrimitive = 0;  // the geometry input primitive, kept per thread
};

// Function definitions and prototypes built as the parser builds them:
// the parameter list in its own scope, the start, the parameters, the body
// and the finish. The gimplifier's state is kept for the test.
class FunctionDeclsTest : public DeclsTest {
 protected:
  void SetUp() override {
    DeclsTest::SetUp();
    gimpleState.enter(st);
  }
  void TearDown() override {
    gimpleState.leave(st);
    DeclsTest::TearDown();
  }
  tree voidType() { return global_tree(kTreeGlobalVoidType); }
  // A new unit: the external and file scopes made again.
  void newUnit() {
    pop_scope();
    pop_scope();
    d->fileScope = d->externalScope = nullptr;
    glsl_open_scope();
    d->externalScope = d->currentScope;
    glsl_open_file_scope();
  }
  glsl_declspecs* specs(const char* word, int32_t rid) {
    glsl_declspecs* s = glsl_new_declspecs();
    declspecs_add_type(s, 0, kw(word, rid));
    return finish_declspecs(s);
  }
  glsl_declspecs* voidSpecs() { return specs("void", kRidVoidKw); }
  glsl_declspecs* floatSpecs() { return specs("float", kRidFloatKw); }
  // A parameter list: names with float parameters of the given direction
  // (0 none, 1 in, 2 out, 3 inout); "(void)" with voidList; no entries for
  // empty parentheses.
  glsl_parm_info* parms(std::initializer_list<const char*> names, bool voidList = false, uint32_t direction = 0) {
    glsl_open_scope();
    glsl_mark_parameter_scope();
    if (voidList) glsl_push_parm_decl(glsl_make_parm(voidSpecs(), nullptr, glsl_make_id_declarator(nullptr)));
    for (const char* n : names) {
      glsl_declspecs* s = glsl_new_declspecs();
      if (direction) glsl_set_parameter_direction(s, direction);
      declspecs_add_type(s, 0, kw("float", kRidFloatKw));
      glsl_push_parm_decl(
          glsl_make_parm(finish_declspecs(s), nullptr, glsl_make_id_declarator(identifier_from_string(n))));
    }
    glsl_parm_info* info = glsl_collect_parms(false);
    pop_scope();
    return info;
  }
  glsl_declarator* header(const char* name, glsl_parm_info* info) {
    return glsl_make_function_declarator(info, glsl_make_id_declarator(identifier_from_string(name)));
  }
  // A definition: start, parameters, a body of the given statements, finish.
  tree define(glsl_declspecs* s, const char* name, glsl_parm_info* info, std::initializer_list<tree> statements = {}) {
    if (!glsl_start_function(s, header(name, info), nullptr, nullptr)) return nullptr;
    tree fn = d->currentFunction;
    glsl_store_parm_decls(true);
    glsl_open_scope();  // the body's brace
    tree list = alloc_stmt_list();
    for (tree statement : statements) {
      statement_iterator it = tsi_last(list);
      tsi_link_after(&it, statement, kTsiContinueLinking);
    }
    tree bind = build3_stat(tree_code::bind_expr, voidType(), nullptr, list, nullptr);
    tcommon(bind)->side_effects = 1;
    pop_scope();
    glsl_add_stmt(bind);
    glsl_finish_function_definition();
    return fn;
  }
  // A prototype; whether it was dropped after a definition.
  tree prototype(glsl_declspecs* s, const char* name, glsl_parm_info* info, bool* dropped = nullptr) {
    int32_t already = 0;
    if (!glsl_start_function(s, header(name, info), nullptr, &already)) return nullptr;
    if (dropped) *dropped = already != 0;
    if (already) return nullptr;
    tree fn = d->currentFunction;
    glsl_store_parm_decls(false);
    glsl_unmark_parameter_scope();
    pop_scope();
    glsl_finish_function_definition();
    return fn;
  }
  KeptGimpleState gimpleState;
};

}  // namespace qmtest
