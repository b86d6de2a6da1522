// The expression expander: values not wanted, constants, declarations,
// component references (subregs, 16-byte slots, run-time components marked
// for the rewrite pass), per-vertex inputs, arithmetic and min / max per
// component, float-to-integer conversions, the structured-flow codes,
// conditionals and the short-circuit truth operations as if_nz flow, the
// offset factors, the codes that must not reach expansion and the depth
// guard.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fe/expand.h"
#include "fe/expr.h"
#include "fe/fold_const.h"
#include "fe/gimple.h"
#include "fe/infrastructure.h"
#include "fe/thread_record.h"
#include "values_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;

class Expr : public ExpandValuesTest {
 protected:
  // A variable whose RTL is given.
  tree at(const char* name, tree type, const char* rtl) {
    tree v = var(name, type);
    store_decl_rtl(v, rd(rtl));
    return v;
  }
  tree bin(tree_code c, tree type, tree a, tree b) { return build2_stat(c, type, a, b); }
  tree un(tree_code c, tree type, tree a) { return build1_stat(c, type, a); }
  tree vref(tree v, tree index) { return build3_stat(tree_code::vector_ref, tcommon(tree_type_of(v))->type, v, index, intCst(1)); }
  tree mref(tree m, tree index) { return build2_stat(tree_code::matrix_ref, tcommon(tree_type_of(m))->type, m, index); }
  tree arrayOf(tree element, int64_t count) { return make_array_type(element, make_index_type(intCst(count - 1))); }
  tree vcst(tree type, std::initializer_list<tree> values) {
    tree list = nullptr;
    for (auto it = std::rbegin(values); it != std::rend(values); ++it) {
      tree cell = make_tree_list(nullptr, *it);
      tcommon(cell)->chain = list;
      list = cell;
    }
    return make_vector_cst(type, list);
  }
  // The value's text and the insns it emitted.
  std::string expanded(tree exp, rtx target = nullptr) {
    rtx r = expand_expr(exp, target, VOIDmode, 0);
    return text(r) + " | " + chain();
  }
  std::string zero(machine_mode m) { return text(const_tiny_rtx(0, m)); }
};

// A value that is not wanted and has no side effects emits nothing; error
// nodes are zero; a declaration statement has no value; a label none.
TEST_F(Expr, ValuesNotWantedAndNodesWithoutValue) {
  tree x = at("x", intType, "(reg:SI 40)");
  tree sum = bin(tree_code::plus_expr, intType, x, intCst(2));
  EXPECT_EQ(expand_expr(sum, const0_rtx(), VOIDmode, 0), const0_rtx());
  EXPECT_EQ(insnCount(), 0);
  // With a side effect it is expanded, without a target.
  tree y = at("y", intType, "(reg:SI 41)");
  tree store = bin(tree_code::modify_expr, intType, y, x);
  EXPECT_EQ(expand_expr(store, const0_rtx(), VOIDmode, 0), const0_rtx());
  EXPECT_EQ(chain(), "(set:SI (reg:SI 41) (reg:SI 40))\n");

  EXPECT_EQ(expand_expr(error_mark_node(), nullptr, SFmode, 0), const_tiny_rtx(0, SFmode));
  EXPECT_EQ(expand_expr(error_mark_node(), nullptr, VOIDmode, 0), const0_rtx());
  EXPECT_EQ(expand_expr(un(tree_code::decl_expr, global_tree(kTreeGlobalVoidType), x), nullptr, VOIDmode, 0), nullptr);
  tree label = make_decl_node(tree_code::label_decl, nullptr, global_tree(kTreeGlobalVoidType));
  EXPECT_EQ(expand_expr(un(tree_code::label_expr, global_tree(kTreeGlobalVoidType), label), nullptr, VOIDmode, 0),
            const0_rtx());
  EXPECT_EQ(insnCount(), 0);
}

TEST_F(Expr, Constants) {
  struct Case {
    const char* what;
    tree exp;
    std::string value;
  };
  const std::string sfZero = zero(SFmode);
  const Case cases[] = {
      {"int 7", intCst(7), "( 7)"},
      {"int -3", intCst(-3), "( -3)"},
      {"float 2", real(floatType, 2), text(make_const_double_real(SFmode, tree_as<tree_real_cst>(real(floatType, 2))->value))},
      {"all-zero vec4", vcst(vec(4), {real(floatType, 0), real(floatType, 0)}), zero(V4SFmode)},
        };
  for (const Case& c : cases) EXPECT_EQ(expanded(c.exp), c.value + " | ") << c.what;
  // Two listed elements of a vec4: the last two slots are the SF zero.
  rtx v = expand_expr(vcst(vec(4), {real(floatType, 1), real(floatType, 2)}), nullptr, VOIDmode, 0);
  ASSERT_EQ(v->code, CONST_VECTOR);
  EXPECT_EQ(GET_MODE(v), V4SFmode);
  ASSERT_EQ(XVECLEN(v, 0), 4);
  EXPECT_EQ(XVECEXP(v, 0, 2), const_tiny_rtx(0, SFmode));
  EXPECT_EQ(XVECEXP(v, 0, 3), const_tiny_rtx(0, SFmode));
  rtx iv = expand_expr(vcst(ivec(3), {intCst(1), intCst(2), intCst(3)}), nullptr, VOIDmode, 0);
  ASSERT_EQ(iv->code, CONST_VECTOR);
  ASSERT_EQ(XVECLEN(iv, 0), 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(XVECEXP(iv, 0, k), get_const_int(k + 1));
  // A double vector: a const_vector of DF elements.
  rtx d = expand_expr(vcst(dvec(2), {real(doubleType, 1), real(doubleType, 3)}), nullptr, VOIDmode, 0);
  ASSERT_EQ(d->code, CONST_VECTOR);
  EXPECT_EQ(GET_MODE(d), V2DFmode);
  EXPECT_EQ(GET_MODE(XVECEXP(d, 0, 1)), DFmode);
  EXPECT_EQ(insnCount(), 0);
}

// Declarations give a copy of their RTL and are marked used; a global
// without RTL gets its symbol.
TEST_F(Expr, Declarations) {
  tree x = at("x", vec(4), "(reg:V4SF 40)");
  rtx r = expand_expr(x, nullptr, VOIDmode, 0);
  EXPECT_EQ(text(r), "(reg:V4SF 40)");
  EXPECT_TRUE(tcommon(x)->used);
  tree g = var("color", vec(4));
  tcommon(g)->static_flag = 1;
  tcommon(g)->public_flag = 1;
  EXPECT_THAT(text(expand_expr(g, nullptr, VOIDmode, 0)), testing::StartsWith("(mem:V4SF (symbol_ref:SI (\"color\")"));
  EXPECT_EQ(insnCount(), 0);
}

// Constant components are subregs or constant offsets; run-time ones shift
// the byte offset to a 16-byte slot index, marked for the rewrite pass when
// a vector component is selected (bits 0 and 1, and 2 through a subreg).
TEST_F(Expr, ComponentReferences) {
  tree v = at("v", vec(4), "(reg:V4SF 40)");
  tree m = at("m", mat(4, 4), "(reg:V4V4SF 41)");
  tree i = at("i", intType, "(reg:SI 42)");
  tree vm = at("vm", vec(4), "(mem:V4SF (reg:SI 43))");
  tree arr = at("arr", arrayOf(floatType, 4), "(mem:BLK (reg:SI 44))");
  struct Case {
    const char* what;
    tree ref;
    const char* value;
    const char* insns;
    uint8_t marks;
  };
  const Case cases[] = {
      {"v[1]", vref(v, intCst(1)), "(subreg:SF (reg:V4SF 40) 4)", "", 0},
      {"m[2]", mref(m, intCst(2)), "(subreg:V4SF (reg:V4V4SF 41) 32)", "", 0},
      {"vm[2]", vref(vm, intCst(2)), "(mem:SF (plus:SI (reg:SI 43) ( 8)))", "", 0},
      {"v[i]", vref(v, i), "(subreg:SF (reg:V4SF 40) 0)", "(set (reg:SI 24) (ashiftrt:SI (reg:SI 24) ( 4)))", 7},
      {"vm[i]", vref(vm, i), nullptr, "(ashiftrt:SI", 3},
      {"arr[i]", build4_stat(tree_code::array_ref, floatType, arr, i, nullptr, nullptr), nullptr, "(ashiftrt:SI", 0},
  };
  for (const Case& c : cases) {
    rtx r = expand_expr(c.ref, nullptr, VOIDmode, 0);
    if (c.value) {
      EXPECT_EQ(text(r), c.value) << c.what;
    }
    uint8_t marks = 0;
    for (rtx insn = fetch_first_insn(); insn; insn = NEXT_INSN(insn))
      if (insn->code == INSN && PATTERN(insn)->code == SET && XEXP(PATTERN(insn), 1)->code == ASHIFTRT)
        marks = PATTERN(insn)->marks[0];
    EXPECT_THAT(chain(), HasSubstr(c.insns)) << c.what;
    EXPECT_EQ(marks, c.marks) << c.what;
    if (!c.value) {
      // In memory the index register is a term of the address.
      ASSERT_EQ(r->code, MEM) << c.what;
      EXPECT_EQ(XEXP(r, 0)->code, PLUS) << c.what;
    }
  }
}

// A per-vertex input: a mem at a vertice_symbol_ref, nothing emitted.
TEST_F(Expr, PerVertexInput) {
  tree inputs = at("pos", arrayOf(vec(4), 3), "(mem:BLK (symbol_ref:SI (\"pos\")))");
  tree ref = build2_stat(tree_code::vertice_ref, vec(4), inputs, intCst(2));
  EXPECT_EQ(expanded(ref), "(mem:V4SF (vertice_symbol_ref:SI (symbol_ref:SI (\"pos\")) ( 2))) | ");
}

// Additions and subtractions of the integer zero give the other operand;
// a subtraction from zero is still a subtraction; min and max go per
// component in the operands' signedness.
TEST_F(Expr, ArithmeticAndMinMax) {
  tree x = at("x", intType, "(reg:SI 40)");
  tree u = at("u", uintType, "(reg:SI 41)");
  tree a = at("a", vec(2), "(reg:V2SF 42)"), b = at("b", vec(2), "(reg:V2SF 43)");
  tree f = at("f", floatType, "(reg:SF 44)");
  struct Case {
    const char* what;
    tree exp;
    const char* result;
  };
  const Case cases[] = {
      {"0 + x", bin(tree_code::plus_expr, intType, intCst(0), x), "(reg:SI 40) | "},
      {"x + 0", bin(tree_code::plus_expr, intType, x, intCst(0)), "(reg:SI 40) | "},
      {"x - 0", bin(tree_code::minus_expr, intType, x, intCst(0)), "(reg:SI 40) | "},
      {"0 - x", bin(tree_code::minus_expr, intType, intCst(0), x),
       "(reg:SI 24) | (set (reg:SI 24) (minus:SI ( 0) (reg:SI 40)))\n"},
      {"min(x, 3)", bin(tree_code::min_expr, intType, x, intCst(3)),
       "(reg:SI 25) | (set (reg:SI 25) (smin:SI (reg:SI 40) ( 3)))\n"},
      {"max(u, 3u)", bin(tree_code::max_expr, uintType, u, cst(uintType, 3)),
       "(reg:SI 26) | (set (reg:SI 26) (umax:SI (reg:SI 41) ( 3)))\n"},
      {"max(f, f)", bin(tree_code::max_expr, floatType, f, f),
       "(reg:SF 27) | (set (reg:SF 27) (smax:SF (reg:SF 44) (reg:SF 44)))\n"},
      {"min(a, b)", bin(tree_code::min_expr, vec(2), a, b),
       "(reg:V2SF 28) | (set (subreg:SF (reg:V2SF 28) 0) (smin:SF (subreg:SF (reg:V2SF 42) 0) (subreg:SF (reg:V2SF 43) 0)))\n"
       "(set (subreg:SF (reg:V2SF 28) 4) (smin:SF (subreg:SF (reg:V2SF 42) 4) (subreg:SF (reg:V2SF 43) 4)))\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(expanded(c.exp), c.result) << c.what;
}

// Float to integer: a double source goes through dtof into the float mode
// of the same component count first; conversions that keep the mode give
// the operand.
TEST_F(Expr, Conversions) {
  tree d = at("d", doubleType, "(reg:DF 40)");
  tree d3 = at("d3", dvec(3), "(reg:V3DF 41)");
  tree f = at("f", floatType, "(reg:SF 42)");
  struct Case {
    const char* what;
    tree exp;
    const char* result;
  };
  const Case cases[] = {
      {"int(double)", un(tree_code::fix_trunc_expr, intType, d),
       "(reg:SI 24) | (set (reg:SF 25) (dtof:SF (reg:DF 40)))\n(set (reg:SI 24) (ftoi:SI (reg:SF 25)))\n"},
      {"uvec3(dvec3)", un(tree_code::fix_trunc_expr, uvec(3), d3),
       "(reg:V3SI 26) | (set (reg:V3SF 27) (dtof:V3SF (reg:V3DF 41)))\n(set (reg:V3SI 26) (ftou:V3SI (reg:V3SF 27)))\n"},
      {"uint(float)", un(tree_code::fix_trunc_expr, uintType, f), "(reg:SI 28) | (set (reg:SI 28) (ftou:SI (reg:SF 42)))\n"},
      // The same mode: the operand itself; a constant converted is first
      // put in a register of its own type.
      {"uint(int) by nop", un(tree_code::nop_expr, uintType, at("k", intType, "(reg:SI 43)")), "(reg:SI 43) | "},
      {"float(3)", un(tree_code::float_expr, floatType, intCst(3)),
       "(reg:SF 29) | (set:SI (reg:SI 30) ( 3))\n(set (reg:SF 29) (itof:SF (reg:SI 30)))\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(expanded(c.exp), c.result) << c.what;
}

TEST_F(Expr, StructuredFlowCodes) {
  tree c = at("c", boolType, "(reg:SI 40)");
  tree v = global_tree(kTreeGlobalVoidType);
  tree list = alloc_stmt_list();
  for (tree s : {un(tree_code::if_expr, v, c), make_tree_node(tree_code::beginloop_expr), un(tree_code::break_z_expr, v, c),
                 make_tree_node(tree_code::continue_expr), make_tree_node(tree_code::break_expr),
                 make_tree_node(tree_code::endloop_expr), make_tree_node(tree_code::discard_expr)}) {
    tcommon(s)->type = v;
    stmt_list_append_nonnull(s, &list);
  }
  EXPECT_EQ(expand_expr(list, const0_rtx(), VOIDmode, 0), const0_rtx());
  EXPECT_EQ(chain(),
            "(if_nz:SI (reg:SI 40))\n(begin_loop)\n(break_z (reg:SI 40))\n(continue)\n(break)\n(end_loop)\n"
            "(discard " + zero(SFmode) + ")\n");
}

// c ? a : b and the short-circuit operations are if_nz flow: the else arm
// and the right operand run only where the condition sends them.
TEST_F(Expr, ConditionalsAndShortCircuitRunOnlyTheSelectedSide) {
  tree c = at("c", boolType, "(reg:SI 40)");
  tree p = at("p", boolType, "(reg:SI 41)");
  tree x = at("x", floatType, "(reg:SF 42)"), y = at("y", floatType, "(reg:SF 43)");
  tree select = build3_stat(tree_code::cond_expr, floatType, c, x, y);
  EXPECT_EQ(expanded(select),
            "(reg:SF 24) | (if_nz:SI (reg:SI 40))\n(set:SF (reg:SF 24) (reg:SF 42))\n(else)\n"
            "(set:SF (reg:SF 24) (reg:SF 43))\n(endif)\n");

  // The right operand (a comparison) is computed inside the flow that runs
  // only when the left operand does not decide.
  tree less = bin(tree_code::lt_expr, boolType, x, y);
  const std::string right = [&] {
    expand_expr(less, nullptr, VOIDmode, 0);
    return chain();
  }();
  ASSERT_FALSE(right.empty());
  tree andIf = bin(tree_code::truth_andif_expr, boolType, p, less);
  const std::string a = expanded(andIf);
  EXPECT_THAT(a, HasSubstr("(set:SI (reg:SI 26) ( 0))\n(if_nz:SI (reg:SI 41))\n"));
  EXPECT_THAT(a, testing::EndsWith("(set:SI (reg:SI 26) ( 1))\n(endif)\n(endif)\n"));
  const size_t firstIf = a.find("(if_nz");
  EXPECT_NE(a.find("(lt", firstIf), std::string::npos) << a;
  EXPECT_EQ(a.find("(lt"), a.find("(lt", firstIf)) << a;

  tree orIf = bin(tree_code::truth_orif_expr, boolType, p, less);
  const std::string o = expanded(orIf);
  // Left true: 1 at once; else the right operand decides.
  const size_t elsePos = o.find("(else)");
  ASSERT_NE(elsePos, std::string::npos) << o;
  EXPECT_THAT(o.substr(0, elsePos), HasSubstr("(if_nz:SI (reg:SI 41))\n(set:SI (reg:SI 28) ( 1))\n"));
  EXPECT_EQ(o.substr(0, elsePos).find("(lt"), std::string::npos) << o;
  EXPECT_NE(o.find("(lt", elsePos), std::string::npos) << o;
}

// Addresses: of a global, its symbol; of a component in memory, the base
// plus the byte offset, left a sum where a constant address is wanted.
TEST_F(Expr, Addresses) {
  tree g = var("color", vec(4));
  tcommon(g)->static_flag = 1;
  tcommon(g)->public_flag = 1;
  tree vm = at("vm", vec(4), "(mem:V4SF (reg:SI 43))");
  tree ptr = make_pointer_type(floatType);
  EXPECT_THAT(text(expand_expr(un(tree_code::addr_expr, ptr, g), nullptr, VOIDmode, EXPAND_CONST_ADDRESS)),
              testing::StartsWith("(symbol_ref:SI (\"color\")"));
  EXPECT_EQ(text(expand_expr(un(tree_code::addr_expr, ptr, vref(vm, intCst(2))), nullptr, VOIDmode, EXPAND_SUM)),
            "(plus:SI (reg:SI 43) ( 8))");
  EXPECT_EQ(insnCount(), 0);
}

TEST_F(Expr, OffsetFactors) {
  tree i = var("i", sizeType);
  auto s = [&](int64_t v) { return cst(sizeType, v); };
  struct Case {
    const char* what;
    tree exp;
    int64_t factor;
  };
  const Case cases[] = {
      {"48", s(48), 16},
      {"0", s(0), 128},
      {"i", i, 1},
      {"i * 16", bin(tree_code::mult_expr, sizeType, i, s(16)), 16},
      {"i * 16 + 8", bin(tree_code::plus_expr, sizeType, bin(tree_code::mult_expr, sizeType, i, s(16)), s(8)), 8},
      {"(i * 64) / 4", bin(tree_code::trunc_div_expr, sizeType, bin(tree_code::mult_expr, sizeType, i, s(64)), s(4)), 16},
      {"(i * 2) / 4", bin(tree_code::trunc_div_expr, sizeType, bin(tree_code::mult_expr, sizeType, i, s(2)), s(4)), 1},
      {"i / 3", bin(tree_code::trunc_div_expr, sizeType, i, s(3)), 1},
      {"min(32, 8)", bin(tree_code::min_expr, sizeType, s(32), s(8)), 8},
      {"(i, 4)", bin(tree_code::compound_expr, sizeType, i, s(4)), 4},
      {"nop(24)", un(tree_code::nop_expr, sizeType, s(24)), 8},
  };
  for (const Case& c : cases) EXPECT_EQ(highest_power_of_two_factor(c.exp), c.factor) << c.what;
}

// Codes that never reach expansion, and operands that cannot be expanded,
// fail the compile through the escape; the next expansion works.
TEST_F(Expr, InternalFailures) {
  tree x = at("x", intType, "(reg:SI 40)");
  tree v = global_tree(kTreeGlobalVoidType);
  tree label = make_decl_node(tree_code::label_decl, nullptr, v);
  struct Case {
    const char* what;
    tree exp;
  };
  const Case cases[] = {
      {"goto", un(tree_code::goto_expr, v, label)},
      {"save_expr", un(tree_code::save_expr, intType, x)},
      {"compound_expr", bin(tree_code::compound_expr, intType, x, x)},
      {"label_decl", label},
      {"preincrement", bin(tree_code::preincrement_expr, intType, x, intCst(1))},
      {"void conditional", build3_stat(tree_code::cond_expr, v, x, x, x)},
      {"component of a constant", vref(vcst(vec(4), {real(floatType, 1)}), intCst(1))},
      {"string constant (language hook)", make_string_cst(2, "a")},
      {"rotation (no road: never a shift)", bin(tree_code::lrotate_expr, intType, x, intCst(1))},
  };
  for (const Case& c : cases) {
    tcommon(c.exp)->side_effects = 1;
    EXPECT_THAT(failure([&] { expand_expr(c.exp, nullptr, VOIDmode, 0); }), HasSubstr("internal compiler error")) << c.what;
    truncate_insn_chain_after(nullptr);
  }
  EXPECT_EQ(expanded(bin(tree_code::plus_expr, intType, x, intCst(0))), "(reg:SI 40) | ");
}

// Deeply nested expressions fail the compile with the depth guard's
// message instead of overflowing the stack.
TEST_F(Expr, DepthGuard) {
  tree x = at("x", intType, "(reg:SI 40)");
  tree value = x;
  for (int i = 0; i < 100000; ++i) value = un(tree_code::negate_expr, intType, value);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(escapable([&] { expand_expr(value, nullptr, VOIDmode, 0); }));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("expression nested too deeply"));
}

}  // namespace
}  // namespace qmtest
