// Declaration tests: the type nodes of a compile, the external and file
// scopes open, keyword identifiers as the keyword loader marks them, and
// the language words of a chosen stage, version and extension set.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fe/glsl_decl.h"
#include "fe/glsl_declspecs.h"
#include "fe/thread_record.h"
#include "../trees/types_fixture.h"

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
  }
  void TearDown() override {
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
};

}  // namespace qmtest
