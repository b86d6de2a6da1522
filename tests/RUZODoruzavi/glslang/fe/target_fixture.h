// The GPU target's tests: a compile's RTL set-up and a function's emit state
// (the RTL fixture) with the tree module started, the operation tables
// filled, and the text of internal failures.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fe/insn_patterns.h"
#include "fe/recog.h"
#include "fe/rtl_expansion.h"
#include "fe/rtl_services.h"
#include "fe/tree.h"
#include "rtl_fixture.h"
#include "rtl_reader.h"

namespace qmtest {

class TargetTest : public RtlTest {
 protected:
  void SetUp() override {
    RtlTest::SetUp();
    identifier_pool_init();
    tree_module_init();
    init_operation_tables();
    cg = &st->codegen;
  }
  void TearDown() override {
    st->trees.currentFunctionDecl = nullptr;
    tree_module_reset();
    identifier_pool_release();
    RtlTest::TearDown();
  }

  // Runs fn armed; the report of the internal failure it ended in, or ""
  // when it finished.
  template <typename F>
  std::string internalFailure(F&& fn) {
    testing::internal::CaptureStderr();
    const bool finished = escapable(fn);
    const std::string err = testing::internal::GetCapturedStderr();
    if (finished) return "";
    EXPECT_THAT(err, testing::HasSubstr("internal compiler error"));
    return err.empty() ? "?" : err;
  }

  // A type node of a code with a mode and, when size >= 0, a constant size.
  tree typeNode(tree_code code, machine_mode mode, int64_t size) {
    tree t = make_tree_node(code);
    tree_as<tree_type>(t)->mode = mode;
    if (size >= 0) {
      tree sz = make_tree_node(tree_code::integer_cst);
      tree_as<tree_int_cst>(sz)->low = uint64_t(size);
      tree_as<tree_type>(t)->size_unit = sz;
    }
    return t;
  }

  rtx reg(machine_mode mode, uint32_t regno) {
    return regno <= kLastHardRegister ? make_hard_reg(mode, regno) : make_raw_reg(mode, regno);
  }

  crx_codegen_band* cg = nullptr;
};

}  // namespace qmtest
