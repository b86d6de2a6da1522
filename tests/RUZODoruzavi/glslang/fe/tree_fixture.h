// Tree tests: the tree module started on a ready heap and identifier pool,
// with the few standard types the tests build on (the types' own start-up is
// built elsewhere), and the output of internal failures.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fe/langhooks.h"
#include "fe/options.h"
#include "fe/tree.h"
#include "fe_fixture.h"

namespace qmtest {

class TreeTest : public FeTest {
 protected:
  void SetUp() override {
    FeTest::SetUp();
    savedOptions = st->options;
    identifier_pool_init();
    tree_module_init();
    b = &st->trees;
    intType = integerType(32, false);
    unsignedType = integerType(32, true);
    sizeType = integerType(32, true);
    tree_as<tree_type>(sizeType)->type_flags |= kTypeFlagSizetype;
    b->integerTypes[kIntegerTypeInt] = intType;
    b->integerTypes[kIntegerTypeUnsignedInt] = unsignedType;
    b->globals[kTreeGlobalSizeType] = sizeType;
    voidType = make_tree_node(tree_code::void_type);
  }
  void TearDown() override {
    tree_module_reset();
    identifier_pool_release();
    st->options = savedOptions;
    FeTest::TearDown();
  }

  tree integerType(int precision, bool isUnsigned, tree_code code = tree_code::integer_type) {
    tree t = make_tree_node(code);
    tree_as<tree_type>(t)->precision = static_cast<uint16_t>(precision);
    tcommon(t)->unsigned_flag = isUnsigned;
    return t;
  }
  tree declNamed(tree_code code, const char* name) {
    tree d = make_tree_node(code);
    tree_as<tree_decl_minimal>(d)->name = name ? identifier_from_string(name) : nullptr;
    return d;
  }
  tree intCst(int64_t v) { return build_int_cst_wide(intType, uint64_t(v), v < 0 ? -1 : 0); }

  // Runs fn armed; whether it ended in an internal failure, which was
  // reported as one.
  template <typename F>
  bool internalFailure(F&& fn) {
    testing::internal::CaptureStderr();
    const bool finished = escapable(fn);
    const std::string err = testing::internal::GetCapturedStderr();
    if (finished) return false;
    EXPECT_THAT(err, testing::HasSubstr("internal compiler error"));
    return true;
  }

  compiler_tree_band* b = nullptr;
  compiler_option_band savedOptions{};
  tree intType = nullptr, unsignedType = nullptr, sizeType = nullptr, voidType = nullptr;
};

}  // namespace qmtest
