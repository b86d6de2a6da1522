// Tests of the front end's type services: the basic types with the
// front end's printer, ES and desktop compiles, and builders of variables,
// constructors, structs and arrays.
#pragma once

#include <gmock/gmock.h>

#include <cstring>
#include <regex>
#include <string>
#include <utility>

#include "fe/fold_const.h"
#include "fe/glsl_decl.h"
#include "fe/glsl_typeck.h"
#include "fe/thread_record.h"
#include "glsl_types_fixture.h"

namespace qmtest {

class TypeckTest : public GlslTypesTest {
 protected:
  void SetUp() override {
    GlslTypesTest::SetUp();
    savedMode = st->language.glsl_mode_bits;
    savedBand = st->typeck;
    glsl_init_pretty_printer(st->diagnostics.current);
    ASSERT_NE(st->diagnostics.current->printer, nullptr);
    st->diagnostics.current->printer->formatDecoder = c_tree_printer;
    st->decls.truthType = global_tree(kTreeGlobalBooleanType);
    st->decls.truthTrue = global_tree(kTreeGlobalBooleanTrue);
    st->decls.truthFalse = global_tree(kTreeGlobalBooleanFalse);
  }
  void TearDown() override {
    st->language.glsl_mode_bits = savedMode;
    st->typeck = savedBand;
    st->decls = compiler_glsl_decl_band{};
    st->trees.currentFunctionDecl = nullptr;
    GlslTypesTest::TearDown();
  }
  void es(bool on) {
    st->language.glsl_mode_bits = on ? uint8_t(savedMode | kModeEs) : uint8_t(savedMode & ~kModeEs);
  }
  // Runs fn armed and returns what it wrote to the error stream.
  template <typename F>
  std::string reports(F&& fn) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(escapable(fn));
    return testing::internal::GetCapturedStderr();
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
  tree vec(int n) { return g->vectors[kGlslVec2 + n - 2]; }
  tree ivec(int n) { return g->vectors[kGlslIvec2 + n - 2]; }
  tree uvec(int n) { return g->vectors[kGlslUvec2 + n - 2]; }
  tree dvec(int n) { return g->vectors[kGlslDvec2 + n - 2]; }
  tree mat(int slot) { return g->matrices[slot]; }
  tree dmat(int slot) { return g->matrices[kGlslDmat + slot]; }
  tree var(const char* name, tree type) { return make_decl_node(tree_code::var_decl, id(name), type); }
  tree icst(tree type, int64_t v) { return build_int_cst_type(type, v); }
  tree ctor(tree type, std::initializer_list<tree> values) {
    vec_header* elts = vec_gc_obj_reserve_exact(nullptr, int32_t(values.size()), sizeof(vec_header),
                                                sizeof(constructor_elt));
    for (tree v : values) {
      auto* e = reinterpret_cast<constructor_elt*>(elts + 1) + elts->count++;
      e->index = nullptr;
      e->value = v;
    }
    return make_constructor_node(type, elts);
  }
  tree structType(const char* name, std::initializer_list<std::pair<const char*, tree>> fields) {
    tree r = make_tree_node(tree_code::record_type);
    tree* tail = &ty(r)->values;
    for (auto& f : fields) {
      tree x = make_decl_node(tree_code::field_decl, id(f.first), f.second);
      tree_as<tree_decl_minimal>(x)->context = r;
      *tail = x;
      tail = &tcommon(x)->chain;
    }
    ty(r)->name = id(name);
    layout_type(r);
    return r;
  }
  tree arrayOf(tree element, int64_t count) {
    return make_array_type(element, count < 0 ? nullptr : make_index_type(icst(t->glsl_type_int, count - 1)));
  }

  // Whether err holds the message, each %T in it standing for a quoted type.
  static bool hasMessage(const std::string& err, const std::string& message) {
    std::string re;
    for (size_t i = 0; i < message.size(); ++i) {
      if (message.compare(i, 2, "%T") == 0) {
        re += "'.+'";
        ++i;
      } else if (std::strchr("\\^$.|?*+()[]{}", message[i])) {
        re += '\\';
        re += message[i];
      } else {
        re += message[i];
      }
    }
    return std::regex_search(err, std::regex(re));
  }

  uint8_t savedMode = 0;
  compiler_glsl_typeck_band savedBand{};
};

// The type checker's tests that build trees: each starts from an empty
// build band and gives the process's band back.
class TypeckBuildTest : public TypeckTest {
 protected:
  void SetUp() override {
    TypeckTest::SetUp();
    savedBuild = st->typeckBuild;
    st->typeckBuild = compiler_glsl_build_band{};
  }
  void TearDown() override {
    st->typeckBuild = savedBuild;
    TypeckTest::TearDown();
  }
  compiler_glsl_build_band savedBuild{};
};

}  // namespace qmtest
