// Tests of the front end's basic type nodes and what builds on them: the
// tree module with the basic types made as a compile makes them.
#pragma once

#include <gtest/gtest.h>

#include "fe/crx.h"
#include "fe/front_end.h"
#include "fe/glsl_types.h"
#include "fe/machine_mode.h"
#include "fe/stor_layout.h"
#include "fe/tree.h"
#include "../fe_fixture.h"

namespace qmtest {

class GlslTypesTest : public FeTest {
 protected:
  void SetUp() override {
    FeTest::SetUp();
    identifier_pool_init();
    tree_module_init();
    init_reg_class_sets();
    init_reg_class_tables();
    init_common_tree_nodes(true, false);
    glsl_init_basic_types();
    t = glsl_type_table();
    ASSERT_NE(t, nullptr);
    g = &st->trees.glslTypes;
  }
  void TearDown() override {
    *t = compiler_glsl_type_table{};
    tree_module_reset();
    reset_reg_class_data();
    identifier_pool_release();
    FeTest::TearDown();
  }
  static tree_type* ty(tree x) { return tree_as<tree_type>(x); }
  // The identifier a type's printable name is bound under, or null.
  static tree nameOf(tree type) {
    tree decl = ty(type)->name;
    return decl ? tree_as<tree_decl_minimal>(decl)->name : nullptr;
  }
  static tree id(const char* s) { return identifier_from_string(s); }

  compiler_glsl_type_table* t = nullptr;
  compiler_glsl_type_slots* g = nullptr;
};

}  // namespace qmtest
