// Tests of constants, types, declarations and layout: the tree module with
// the standard types made as a compile makes them (unsigned 32-bit size
// type), the target's register tables, and the GLSL vector types in their
// slots.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fe/crx.h"
#include "fe/fold_const.h"
#include "fe/front_end.h"
#include "fe/glsl_types.h"
#include "fe/options.h"
#include "fe/stor_layout.h"
#include "fe/tree.h"
#include "../fe_fixture.h"

namespace qmtest {

class TypesTest : public FeTest {
 protected:
  void SetUp() override {
    FeTest::SetUp();
    savedOptions = st->options;
    identifier_pool_init();
    tree_module_init();
    b = &st->trees;
    // The reports print trees through the front end's printer.
    if (st->diagnostics.current && st->diagnostics.current->printer)
      st->diagnostics.current->printer->formatDecoder = c_tree_printer;
    init_reg_class_sets();
    init_reg_class_tables();
    init_common_tree_nodes(true, false);
    set_sizetype(standard_integer_type(kIntegerTypeUnsignedInt));
    init_common_tree_constants(false);
    // The front end's basic types, which the signedness twins are found among.
    glsl_init_basic_types();
    intType = integer_type_node();
    uintType = standard_integer_type(kIntegerTypeUnsignedInt);
    floatType = global_tree(kTreeGlobalFloatType);
    doubleType = global_tree(kTreeGlobalDoubleType);
    boolType = global_tree(kTreeGlobalBooleanType);
    sizeType = sizetype_node();
    bitsizeType = bitsizetype_node();
    tree* v = b->glslTypes.vectors;
    for (int n = 2; n <= 4; ++n) {
      v[kGlslVec2 + n - 2] = make_vector_type_by_count(floatType, n);
      v[3 + n - 2] = make_vector_type_by_count(intType, n);
      v[6 + n - 2] = make_vector_type_by_count(uintType, n);
      v[9 + n - 2] = make_vector_type_by_count(boolType, n);
      v[kGlslDvec2 + n - 2] = make_vector_type_by_count(doubleType, n);
    }
  }
  void TearDown() override {
    if (compiler_glsl_type_table* t = glsl_type_table()) *t = compiler_glsl_type_table{};
    tree_module_reset();
    reset_reg_class_data();
    identifier_pool_release();
    st->options = savedOptions;
    FeTest::TearDown();
  }

  tree vec(int n) { return b->glslTypes.vectors[kGlslVec2 + n - 2]; }
  tree dvec(int n) { return b->glslTypes.vectors[kGlslDvec2 + n - 2]; }
  tree ivec(int n) { return b->glslTypes.vectors[kGlslIvec2 + n - 2]; }
  tree cst(tree type, int64_t v) { return build_int_cst_type(type, v); }
  tree intCst(int64_t v) { return cst(intType, v); }
  tree real(tree type, int64_t v) {
    real_number r{};
    real_value_from_integer(&r, VOIDmode, uint64_t(v), v < 0 ? -1 : 0, false);
    return make_real_cst(type, &r);
  }
  static uint64_t low(tree t) { return tree_as<tree_int_cst>(t)->low; }
  static int64_t high(tree t) { return tree_as<tree_int_cst>(t)->high; }
  static bool overflow(tree t) { return tcommon(t)->overflow; }
  static tree_type* ty(tree t) { return tree_as<tree_type>(t); }
  static uint64_t sizeBits(tree t) { return low(ty(t)->size); }
  static uint64_t unitBytes(tree t) { return low(ty(t)->size_unit); }
  static machine_mode mode(tree t) { return type_mode(t); }

  tree field(const char* name, tree type) {
    return make_decl_node(tree_code::field_decl, identifier_from_string(name), type);
  }
  // A record of the fields in order, laid out.
  tree record(std::initializer_list<tree> fields, tree_code code = tree_code::record_type) {
    tree r = make_tree_node(code);
    tree* tail = &ty(r)->values;
    for (tree f : fields) {
      tree_as<tree_decl_minimal>(f)->context = r;
      *tail = f;
      tail = &tcommon(f)->chain;
    }
    layout_type(r);
    return r;
  }

  // Runs fn armed; whether it ended in an internal failure.
  template <typename F>
  bool internalFailure(F&& fn) {
    testing::internal::CaptureStderr();
    const bool finished = escapable(fn);
    const std::string err = testing::internal::GetCapturedStderr();
    if (finished) return false;
    EXPECT_THAT(err, testing::HasSubstr("internal compiler error"));
    return true;
  }
  // Runs fn armed and returns what it wrote to the error stream.
  template <typename F>
  std::string reports(F&& fn) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(escapable(fn));
    return testing::internal::GetCapturedStderr();
  }

  compiler_tree_band* b = nullptr;
  compiler_option_band savedOptions{};
  tree intType = nullptr, uintType = nullptr, floatType = nullptr, doubleType = nullptr, boolType = nullptr,
       sizeType = nullptr, bitsizeType = nullptr;
};

}  // namespace qmtest
