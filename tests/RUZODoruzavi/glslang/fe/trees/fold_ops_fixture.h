// The folding tests of the division, bit, truth, comparison, conditional,
// range, indirection and conversion rules: variables, constants and the
// shapes of results.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fe/real.h"
#include "types_fixture.h"

namespace qmtest {

class FoldOpsTest : public TypesTest {
 protected:
  tree var(const char* name, tree type) {
    return make_decl_node(tree_code::var_decl, identifier_from_string(name), type);
  }
  // A variable whose reads have side effects (like a call).
  tree effectVar(const char* name, tree type) {
    tree v = var(name, type);
    tcommon(v)->side_effects = 1;
    return v;
  }
  tree realCst(tree type, double v) {
    real_number r{};
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", std::fabs(v));
    real_value_from_string_for_mode(&r, text, SFmode);
    if (std::signbit(v)) {
      real_number n{};
      real_arithmetic(&n, tree_code::negate_expr, &r, nullptr);
      r = n;
    }
    return make_real_cst(type, &r);
  }
  tree ucst(uint64_t v) { return build_int_cst_wide(uintType, v, 0); }
  tree f2(tree_code c, tree type, tree a, tree b) { return fold_or_build2(c, type, a, b); }
  tree p2(tree_code c, tree type, tree a, tree b) { return build2_stat(c, type, a, b); }
  // The result without its non_lvalue wrappers.
  static tree bare(tree t) {
    while (t && tree_code_of(t) == tree_code::non_lvalue_expr) t = tree_operand(t, 0);
    return t;
  }
  static tree_code code(tree t) { return tree_code_of(bare(t)); }
  static tree opnd(tree t, int i) { return bare(tree_operand(bare(t), i)); }
  static bool isInt(tree t, int64_t v) {
    t = bare(t);
    while (t && tree_code_of(t) == tree_code::nop_expr) t = bare(tree_operand(t, 0));
    return t && tree_code_of(t) == tree_code::integer_cst && int_cst_value(t) == v;
  }
  static bool isUint(tree t, uint64_t v) {
    t = bare(t);
    return t && tree_code_of(t) == tree_code::integer_cst && tree_as<tree_int_cst>(t)->low == v;
  }
  // A constant truth value: 0 false, otherwise true.
  static bool isTruth(tree t, bool v) {
    t = bare(t);
    return t && tree_code_of(t) == tree_code::integer_cst && tree_is_integer_zero(t) == !v;
  }
  std::string dump(tree t) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    print_node(f, "", t, 0);
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
  }
};

}  // namespace qmtest
