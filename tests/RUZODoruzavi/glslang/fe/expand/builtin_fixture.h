// Built-in calls for the expansion tests: declarations with their codes,
// calls of them on variables whose RTL is given, and the expansion of a
// call through the driver.
#pragma once

#include <string>
#include <vector>

#include "fe/builtin_expand.h"
#include "fe/builtins.h"
#include "fe/calls.h"
#include "fe/thread_record.h"
#include "values_fixture.h"

namespace qmtest {

class BuiltinTest : public ExpandValuesTest {
 protected:
  void SetUp() override {
    ExpandValuesTest::SetUp();
    caller = function("main", global_tree(kTreeGlobalVoidType), {}, false);
    function_record* current = current_function_record();
    allocate_function_record(caller, false);
    switch_current_function(current);
    st->trees.currentFunctionDecl = caller;
  }
  void TearDown() override {
    st->trees.currentFunctionDecl = nullptr;
    ExpandValuesTest::TearDown();
  }
  tree function(const char* name, tree result, std::vector<tree> parms, bool withRecord) {
    tree d = make_decl_node(tree_code::function_decl, identifier_from_string(name), make_function_type(result, nullptr));
    tree r = make_decl_node(tree_code::result_decl, nullptr, result);
    tree_as<tree_decl_minimal>(r)->context = d;
    tree_as<tree_decl_non_common>(d)->result = r;
    tree chain = nullptr;
    for (auto it = parms.rbegin(); it != parms.rend(); ++it) {
      tcommon(*it)->chain = chain;
      tree_as<tree_decl_minimal>(*it)->context = d;
      chain = *it;
    }
    tree_as<tree_decl_non_common>(d)->arguments = chain;
    if (withRecord) {
      function_record* current = current_function_record();
      allocate_function_record(d, false);
      switch_current_function(current);
    }
    return d;
  }
  // The built-in of a code with the table's name, class 3 (a GLSL
  // built-in), pure when asked.
  tree builtin(int32_t code, tree result, bool pure = false, std::vector<tree> parms = {}) {
    const auto table = glsl_builtin_function_table();
    tree d = function(table.rows[code].fullName, result, parms, true);
    auto* f = tree_as<tree_function_decl>(d);
    f->builtin_code = uint16_t(code);
    f->builtin_class = 3;
    if (pure) f->function_flags2 |= 1u << 4;
    return d;
  }
  tree parm(const char* name, tree type) {
    return make_decl_node(tree_code::parm_decl, identifier_from_string(name), type);
  }
  tree callOf(tree callee, std::vector<tree> args) {
    tree address = build1_stat(tree_code::addr_expr, make_pointer_type(tree_type_of(callee)), callee);
    tree c = make_call_expr_from_array(tcommon(tree_type_of(callee))->type, address, int32_t(args.size()), args.data());
    tcommon(c)->side_effects = 1;
    return c;
  }
  tree call(int32_t code, tree result, std::vector<tree> args) { return callOf(builtin(code, result), args); }
  // A variable held in the register of the given text.
  tree at(const char* name, tree type, const char* rtl) {
    tree v = var(name, type);
    store_decl_rtl(v, rd(rtl));
    return v;
  }
  rtx expand(tree c, rtx target = nullptr) { return glsl_expand_builtin_call(c, target, nullptr, VOIDmode, 0); }
  // The chain of one expansion: its insns (calls marked), one a line.
  std::string expansion(tree c, rtx target = nullptr) {
    result = expand(c, target);
    std::string out;
    for (rtx insn = fetch_first_insn(); insn; insn = NEXT_INSN(insn)) {
      if (insn->code == INSN) out += rtlText(PATTERN(insn)) + "\n";
      if (insn->code == CALL_INSN) out += "call\n";
    }
    truncate_insn_chain_after(nullptr);
    return plain(out);
  }
  // The chain's text with pseudo registers numbered from the first one the
  // expansion made (r1, r2 ...; variables live from 1000 on) and constants
  // shown by their value.
  std::string golden(tree c, rtx target = nullptr) {
    const uint32_t base = REGNO(gen_reg_rtx(SFmode));
    std::string text = expansion(c, target), out;
    text = std::regex_replace(text, std::regex("\\(const_double:(\\w+) [-0-9 ]+ ([^ )]+)\\)"), "(const_double:$1 $2)");
    std::regex reg("\\(reg:(\\w+) (\\d+)\\)");
    auto it = std::sregex_iterator(text.begin(), text.end(), reg);
    size_t last = 0;
    for (; it != std::sregex_iterator(); ++it) {
      const uint32_t n = uint32_t(std::stoul((*it)[2]));
      out += text.substr(last, it->position() - last);
      out += n >= base && n < 1000 ? "(reg:" + (*it)[1].str() + " r" + std::to_string(n - base) + ")" : it->str();
      last = it->position() + it->length();
    }
    return out + text.substr(last);
  }
  // A type by a short name: f1 float, f2..f4 vec, i1..i4, u1..u4, b2..b4.
  tree type(const std::string& t) {
    const int n = t[1] - '0';
    switch (t[0]) {
      case 'f': return n == 1 ? floatType : vec(n);
      case 'i': return n == 1 ? intType : ivec(n);
      case 'u': return n == 1 ? uintType : uvec(n);
      case 'b': return n == 1 ? boolType : b->glslTypes.vectors[9 + n - 2];
      default: return nullptr;
    }
  }
  // A call of code on variables of the given types in registers 1000 on.
  tree callOn(int32_t code, const std::string& result, std::vector<std::string> args) {
    std::vector<tree> a;
    for (size_t i = 0; i < args.size(); ++i) {
      tree t = type(args[i]);
      const std::string rtl = "(reg:" + std::string(GET_MODE_NAME(type_mode(t))) + " " + std::to_string(1000 + i) + ")";
      a.push_back(at(names_[i], t, rtl.c_str()));
    }
    return call(code, type(result), a);
  }
  static constexpr const char* names_[] = {"a", "b", "c", "d"};

  tree caller = nullptr;
  rtx result = nullptr;
};

}  // namespace qmtest
