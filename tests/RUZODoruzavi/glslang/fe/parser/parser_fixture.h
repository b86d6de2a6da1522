// Parser tests: shader texts compiled through the compiler entry on one
// stage, ES or desktop, with the status and the diagnostic lines the
// compile wrote; a hook after the parse reads the unit's trees before the
// compile's heap goes.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fe/glsl_decl.h"
#include "fe/thread_record.h"
#include "interface/link.h"
#include "interface/thread_state.h"

namespace qmtest {

inline constexpr int32_t kVertex = 0, kGeometry = 3, kFragment = 4;

struct ParsedShader {
  int32_t failed;
  std::string err;
};

class ParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ensure_compiler_thread_state());
    s = current_compiler_thread_state();
    st = &s->fe;
  }
  void TearDown() override {
    st->failure.afterParseHook = nullptr;
    afterParse() = nullptr;
    set_compile_language(0, 0);
  }
  // Compiles text on the stage (ES or desktop profile code 0).
  ParsedShader compile(const std::string& text, int32_t stage = kFragment, bool es = false) {
    st->language.glsl_shader_stage = stage;
    set_compile_language(es ? 1 : 0, 0);
    const char* const sources[] = {text.c_str()};
    if (afterParse()) st->failure.afterParseHook = [] { afterParse()(); };
    testing::internal::CaptureStderr();
    const int32_t failed = compile_glsl_unit(1, sources);
    std::string err = testing::internal::GetCapturedStderr();
    st->failure.afterParseHook = nullptr;
    release_unit_dump(s->finishedUnit);
    s->finishedUnit = nullptr;
    return {failed, err};
  }
  // What runs after the parse of the next compiles.
  static std::function<void()>& afterParse() {
    static std::function<void()> hook;
    return hook;
  }

  // A file-scope declaration of the unit by name (after the parse), or null.
  static tree findGlobal(const char* name) {
    compiler_proper_state* p = current_compiler_proper_state();
    tree id = identifier_from_string(name);
    for (tree u = p->decls.translationUnits; u; u = tcommon(u)->chain) {
      tree block = tree_as<tree_decl_common>(u)->initial;
      if (!block || tree_code_of(block) != tree_code::block) continue;
      for (tree d = tree_as<tree_block>(block)->vars; d; d = tcommon(d)->chain)
        if (tree_as<tree_decl_minimal>(d)->name == id) return d;
    }
    if (glsl_scope* external = p->decls.externalScope)
      for (glsl_binding* b = external->binding_list; b; b = b->previous_in_scope)
        if (b->identifier == id && b->declaration) return b->declaration;
    return glsl_lookup_symbol(id);
  }

  compiler_thread_state* s = nullptr;
  compiler_proper_state* st = nullptr;
};

}  // namespace qmtest
