// Expansion of GLSL values: the standard and vector types of a compile, the
// RTL set-up with a function's emit state and its temporary slots, the
// insn chain read back as text (memory attributes left out), and the text
// of internal failures.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "fe/emit_rtl.h"
#include "fe/function_record.h"
#include "fe/rtl_core.h"
#include "fe/rtl_expansion.h"
#include "fe/rtl_services.h"
#include "../rtl_fixture.h"
#include "../rtl_reader.h"
#include "../trees/types_fixture.h"

namespace qmtest {

class ExpandValuesTest : public TypesTest {
 protected:
  void SetUp() override {
    TypesTest::SetUp();
    rtlCompileSetUp();
    init_emit();
    init_temp_slot_table();
    init_operation_tables();
  }
  void TearDown() override {
    st->options.words.optimize = 0;
    reset_function_state();
    release_operation_tables();
    rtlCompileReset();
    TypesTest::TearDown();
  }

  rtx rd(const std::string& text) { return readRtl(text); }
  // The patterns of the insns emitted since the chain was last read, one a
  // line, without memory attributes; the chain is emptied.
  std::string chain() {
    std::string out;
    for (rtx insn = fetch_first_insn(); insn; insn = NEXT_INSN(insn))
      if (insn->code == INSN) out += rtlText(PATTERN(insn)) + "\n";
    truncate_insn_chain_after(nullptr);
    return plain(out);
  }
  static std::string plain(const std::string& text) {
    return std::regex_replace(text, std::regex(" \\[[^\\]]*\\]"), "");
  }
  std::string text(rtx x) { return x ? plain(rtlText(x)) : "<null>"; }
  int insnCount() {
    int n = 0;
    for (rtx insn = fetch_first_insn(); insn; insn = NEXT_INSN(insn)) n += insn->code == INSN;
    return n;
  }

  // Runs fn armed: the report of the internal failure it ended in, or ""
  // when it finished.
  template <typename F>
  std::string failure(F&& fn) {
    testing::internal::CaptureStderr();
    const bool finished = escapable(fn);
    const std::string err = testing::internal::GetCapturedStderr();
    if (finished) return "";
    EXPECT_THAT(err, testing::HasSubstr("internal compiler error"));
    return err.empty() ? "?" : err;
  }

  tree var(const char* name, tree type) {
    return make_decl_node(tree_code::var_decl, identifier_from_string(name), type);
  }
  tree ivec(int n) { return b->glslTypes.vectors[3 + n - 2]; }
  tree uvec(int n) { return b->glslTypes.vectors[6 + n - 2]; }
  tree mat(int columns, int rows) { return make_matrix_type_by_count(vec(rows), columns); }
  tree ctor(tree type, std::initializer_list<tree> values) {
    auto* v = static_cast<vec_header*>(gc_alloc_object(sizeof(vec_header) + sizeof(constructor_elt) * values.size()));
    v->count = v->capacity = uint32_t(values.size());
    auto* e = reinterpret_cast<constructor_elt*>(v + 1);
    uint32_t i = 0;
    for (tree x : values) e[i++] = {nullptr, x};
    return make_constructor_node(type, values.size() ? v : nullptr);
  }
};

}  // namespace qmtest
