// Gimplifier tests: the tree module with the standard types, the void type
// in its slot, and a printer of statement lists. Temporaries print with
// their prefix and the order the printer met them (their own numbers run
// on across compiles).
#pragma once

#include <algorithm>
#include <map>
#include <vector>
#include <string>

#include "fe/function_record.h"
#include "fe/rtl_expansion.h"
#include "fe/gimple.h"
#include "../trees/types_fixture.h"

namespace qmtest {

// The gimplifier's state around a test: no statement-list cache and no
// context inside; afterwards the cache and the function state released and
// the state restored, but for the temporaries' counter, which runs on.
struct KeptGimpleState {
  void enter(compiler_proper_state* st) {
    saved = st->gimple;
    st->gimple.stmtListCache = nullptr;
    st->gimple.currentContext = nullptr;
  }
  void leave(compiler_proper_state* st) {
    stmt_list_cache_reset();
    reset_function_state();
    const uint64_t counter = st->gimple.tempCounter;
    st->gimple = saved;
    st->gimple.tempCounter = counter;
  }
  compiler_gimple_band saved{};
};

class GimpleTest : public TypesTest {
 protected:
  void SetUp() override {
    TypesTest::SetUp();
    gimpleState.enter(st);
  }
  void TearDown() override {
    gimpleState.leave(st);
    TypesTest::TearDown();
  }

  tree var(const char* name, tree type) {
    return make_decl_node(tree_code::var_decl, name ? identifier_from_string(name) : nullptr, type);
  }
  tree voidNode() { return global_tree(kTreeGlobalVoidType); }
  // vector_ref(v, selector, count) typed with the selected vector or element.
  tree swizzle(tree v, std::initializer_list<int> components) {
    uint64_t sel = 0;
    int n = 0;
    for (int c : components) sel |= uint64_t(c) << (4 * n++);
    tree element = tcommon(tree_type_of(v))->type;
    tree type = n == 1 ? element : make_vector_type_by_count(element, n);
    return build3_stat(tree_code::vector_ref, type, v, intCst(int64_t(sel)), intCst(n));
  }
  tree assign(tree l, tree r) { return build2_stat(tree_code::modify_expr, tree_type_of(l), l, r); }
  tree list(std::initializer_list<tree> stmts) {
    tree l = alloc_stmt_list();
    statement_iterator it = tsi_end(l);
    for (tree s : stmts) tsi_link_before(&it, s, kTsiContinueLinking);
    return l;
  }

  // ---- The printer. Temporaries print as their prefix and the order in
  // which the printer first met them ("_k" without a prefix).
  std::string name(tree d) {
    tree id = tree_as<tree_decl_minimal>(d)->name;
    const bool temp = tree_code_of(d) == tree_code::var_decl && (tree_as<tree_decl_common>(d)->flags1 & kDeclArtificial);
    if (!temp) return id ? identifier_text(id) : "<anon>";
    auto found = tempNumbers.find(d);
    const int k = found != tempNumbers.end() ? found->second : (tempNumbers[d] = int(tempNumbers.size()) + 1);
    if (!id) return "_" + std::to_string(k);
    std::string s = identifier_text(id);
    const size_t dot = s.rfind('.');
    if (dot != std::string::npos) s.resize(dot);
    return s + "." + std::to_string(k);
  }
  std::string expr(tree t) {
    if (!t) return "<null>";
    const tree_code c = tree_code_of(t);
    switch (c) {
      case tree_code::integer_cst: return std::to_string(int64_t(tree_as<tree_int_cst>(t)->low));
      case tree_code::var_decl:
      case tree_code::parm_decl:
      case tree_code::function_decl:
      case tree_code::field_decl:
      case tree_code::label_decl: return name(t);
      case tree_code::result_decl: return "<result>";
      case tree_code::vector_ref: {
        const uint64_t sel = tree_as<tree_int_cst>(tree_operand(t, 1))->low;
        const int64_t n = int64_t(tree_as<tree_int_cst>(tree_operand(t, 2))->low);
        if (n == 1) return expr(tree_operand(t, 0)) + "[" + std::to_string(sel & 15) + "]";
        std::string s = expr(tree_operand(t, 0)) + ".";
        for (int64_t i = 0; i < n; ++i) s += "xyzw"[(sel >> (4 * i)) & 3];
        return s;
      }
      // Operands print left to right (the temporaries are numbered as met).
      case tree_code::array_ref: {
        std::string base = expr(tree_operand(t, 0));
        return base + "[" + expr(tree_operand(t, 1)) + "]";
      }
      case tree_code::component_ref: {
        std::string base = expr(tree_operand(t, 0));
        return base + "." + expr(tree_operand(t, 1));
      }
      case tree_code::modify_expr:
      case tree_code::init_expr: {
        std::string to = expr(tree_operand(t, 0));
        return to + (c == tree_code::modify_expr ? " := " : " <- ") + expr(tree_operand(t, 1));
      }
      case tree_code::call_expr: {
        tree fn = tree_operand(t, 1);
        std::string s = expr(fn && tree_code_of(fn) == tree_code::addr_expr ? tree_operand(fn, 0) : fn) + "(";
        for (int32_t i = 3; i < tree_operand_length(t); ++i) s += (i > 3 ? ", " : "") + expr(tree_operand(t, i));
        return s + ")";
      }
      case tree_code::constructor: {
        std::string s = "{";
        for (uint32_t i = 0; i < constructor_element_count(t); ++i)
          s += (i ? ", " : "") + expr(constructor_elements(t)[i].value);
        return s + "}";
      }
      case tree_code::statement_list: {
        std::string s = "{";
        for (statement_list_element* e = stmt_list_head(t); e; e = e->next) s += " " + expr(e->stmt) + ";";
        return s + " }";
      }
      case tree_code::cond_expr:
        if (!tree_type_of(t) || tree_code_of(tree_type_of(t)) == tree_code::void_type)
        {
          std::string s = "if " + expr(tree_operand(t, 0));
          s += " " + expr(tree_operand(t, 1));
          return s + " else " + expr(tree_operand(t, 2));
        }
        break;
      case tree_code::case_label_expr:
        return tree_operand(t, 0) ? "case " + expr(tree_operand(t, 0)) : std::string("default");
      case tree_code::switch_expr: {
        std::string s = "switch_expr(" + expr(tree_operand(t, 0));
        s += ", " + expr(tree_operand(t, 1)) + ",";
        if (tree v = tree_operand(t, 2))
          for (int32_t i = 0; i < tree_as<tree_vec>(v)->length; ++i) s += " " + expr(tree_as<tree_vec>(v)->elements[i]);
        return s + ")";
      }
      default: break;
    }
    std::string s = kTreeCodeNames[static_cast<int>(c)];
    if (!tree_code_is_expression(c)) return s;
    const int32_t n = tree_operand_length(t);
    if (n == 0) return s;
    s += "(";
    for (int32_t i = 0; i < n; ++i) s += (i ? ", " : "") + expr(tree_operand(t, i));
    return s + ")";
  }
  // One line per statement of a list (or the single statement).
  std::string lines(tree t) {
    if (!t) return "";
    if (tree_code_of(t) != tree_code::statement_list) return expr(t) + "\n";
    std::string s;
    for (statement_list_element* e = stmt_list_head(t); e; e = e->next) s += expr(e->stmt) + "\n";
    return s;
  }

  std::map<tree, int> tempNumbers;
  KeptGimpleState gimpleState;
};

// Hand-built function bodies: a function with its result, locals bound
// around the statements, calls and constructors.
class FunctionBodyTest : public GimpleTest {
 protected:
  void SetUp() override {
    GimpleTest::SetUp();
    fn = function("f", voidNode());
  }
  void TearDown() override {
    b->currentFunctionDecl = nullptr;
    GimpleTest::TearDown();
  }
  tree function(const char* n, tree result, tree parms = nullptr) {
    tree d = make_decl_node(tree_code::function_decl, identifier_from_string(n), make_function_type(result, nullptr));
    tree r = make_decl_node(tree_code::result_decl, nullptr, result);
    tree_as<tree_decl_minimal>(r)->context = d;
    tree_as<tree_decl_non_common>(d)->result = r;
    tree_as<tree_decl_non_common>(d)->arguments = parms;
    return d;
  }
  // A local of the function under test.
  tree local(const char* n, tree type) {
    tree v = var(n, type);
    tree_as<tree_decl_minimal>(v)->context = fn;
    locals.push_back(v);
    return v;
  }
  tree callOf(tree callee, std::initializer_list<tree> args) {
    tree address = build1_stat(tree_code::addr_expr, make_pointer_type(tree_type_of(callee)), callee);
    std::vector<tree> a(args);
    tree c = make_call_expr_from_array(tcommon(tree_type_of(callee))->type, address, int32_t(a.size()), a.data());
    tcommon(c)->side_effects = 1;
    return c;
  }
  tree ctor(tree type, std::initializer_list<tree> values) {
    vec_header* v = static_cast<vec_header*>(gc_alloc_object(sizeof(vec_header) + sizeof(constructor_elt) * values.size()));
    v->count = v->capacity = uint32_t(values.size());
    auto* e = reinterpret_cast<constructor_elt*>(v + 1);
    uint32_t i = 0;
    for (tree x : values) e[i++] = {nullptr, x};
    return make_constructor_node(type, v);
  }
  // Gimplifies the statements as the body of fn (its locals bound
  // around them) and prints the body's statements.
  std::string gimplified(std::initializer_list<tree> stmts, tree function = nullptr) {
    tree f = function ? function : fn;
    tree vars = nullptr;
    for (auto it = locals.rbegin(); it != locals.rend(); ++it) {
      tcommon(*it)->chain = vars;
      vars = *it;
    }
    locals.clear();
    tree body = build3_stat(tree_code::bind_expr, voidNode(), vars, list(stmts), nullptr);
    tcommon(body)->side_effects = 1;
    push_struct_function(f);
    current_function_record()->savedBody = body;
    pop_cfun();
    gimplify_whole_function(f);
    tree result = function_record_of(f)->savedBody;
    EXPECT_EQ(tree_code_of(result), tree_code::bind_expr);
    gimplifiedBind = result;
    return lines(tree_operand(result, 1));
  }
  // Gimplifies a whole body of fn and lowers it.
  void gimplifiedBindFrom(tree body) {
    push_struct_function(fn);
    current_function_record()->savedBody = body;
    pop_cfun();
    gimplify_whole_function(fn);
    b->currentFunctionDecl = fn;
    push_cfun(function_record_of(fn));
    lower_function_body();
    pop_cfun();
    b->currentFunctionDecl = nullptr;
  }
  tree fn = nullptr;
  tree gimplifiedBind = nullptr;
  std::vector<tree> locals;
};

}  // namespace qmtest
