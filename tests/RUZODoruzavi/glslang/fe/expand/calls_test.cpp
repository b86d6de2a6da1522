// Calls: arguments stored into the callee's 16-byte parameter slots, one
// call insn, the value copied from the callee's result memory, out and
// inout arguments copied back; matrices and structures moved in pieces,
// nested calls through the temporary the gimplifier makes, the call flags,
// and the internal failures (library calls among them), after which the
// next expansion on the thread works.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "fe/calls.h"
#include "fe/expand.h"
#include "fe/expr_store.h"
#include "fe/gimple.h"
#include "fe/thread_record.h"
#include "values_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;

class Calls : public ExpandValuesTest {
 protected:
  void SetUp() override {
    ExpandValuesTest::SetUp();
    caller = function("main", voidType(), {});
    st->trees.currentFunctionDecl = caller;
  }
  void TearDown() override {
    st->trees.currentFunctionDecl = nullptr;
    ExpandValuesTest::TearDown();
  }
  tree voidType() { return global_tree(kTreeGlobalVoidType); }
  tree at(const char* name, tree type, const char* rtl) {
    tree v = var(name, type);
    store_decl_rtl(v, rd(rtl));
    return v;
  }
  // A parameter; direction 1 out, 2 inout.
  tree parm(const char* name, tree type, uint8_t direction = 0) {
    tree p = make_decl_node(tree_code::parm_decl, identifier_from_string(name), type);
    *parameter_direction_byte(p) = direction;
    return p;
  }
  // A function with its record (the current function is left as it was).
  tree function(const char* name, tree result, std::vector<tree> parms, bool withRecord = true) {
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
  tree callOf(tree callee, std::vector<tree> args) {
    tree address = build1_stat(tree_code::addr_expr, make_pointer_type(tree_type_of(callee)), callee);
    tree c = make_call_expr_from_array(tcommon(tree_type_of(callee))->type, address, int32_t(args.size()), args.data());
    tcommon(c)->side_effects = 1;
    return c;
  }
  // The chain with call insns marked; emptied.
  std::string calls() {
    std::string out;
    for (rtx insn = fetch_first_insn(); insn; insn = NEXT_INSN(insn)) {
      if (insn->code == INSN) out += rtlText(PATTERN(insn)) + "\n";
      if (insn->code == CALL_INSN) out += "call " + rtlText(PATTERN(insn)) + "\n";
    }
    truncate_insn_chain_after(nullptr);
    return std::regex_replace(plain(out), std::regex("  <function_decl 0x[0-9a-f]+ [^>]*>"), "");
  }
  tree caller = nullptr;
};

constexpr const char kSlot0[] = "(mem:%s (symbol_ref:SI (\"f_idx_arg\")))";

// float f(in vec3 a, out float b) called as f(x, y): x into the slot at
// 0, y into the slot at 16, the call, the value from f's result memory,
// then y back from its slot.
TEST_F(Calls, ArgumentsResultAndCopyBack) {
  tree f = function("f", floatType, {parm("a", vec(3)), parm("b", floatType, 1)});
  tree x = at("x", vec(3), "(reg:V3SF 40)"), y = at("y", floatType, "(reg:SF 41)");
  rtx t = rd("(reg:SF 30)");
  EXPECT_EQ(expand_call(callOf(f, {x, y}), t, 0), t);
  const std::string slot16 = "(mem:SF (plus:SI (symbol_ref:SI (\"f_idx_arg\")) ( 16)))";
  const std::string call = calls();
  EXPECT_EQ(call, "(set:V3SF (mem:V3SF (symbol_ref:SI (\"f_idx_arg\"))) (reg:V3SF 40))\n"
                  "(set:SF " + slot16 + " (reg:SF 41))\n"
                  "call (call (symbol_ref:SI (\"f\")) (nil))\n"
                  "(set:SF (reg:SF 30) (mem:SF (symbol_ref:SI (\"f_ret\"))))\n"
                  "(set:SF (reg:SF 41) " + slot16 + ")\n");
  // The value unused: no result move, the copy-back still.
  EXPECT_EQ(expand_call(callOf(f, {x, y}), const0_rtx(), 1), const0_rtx());
  const std::string ignored = calls();
  EXPECT_THAT(ignored, testing::Not(HasSubstr("f_ret")));
  EXPECT_THAT(ignored, testing::EndsWith("(set:SF (reg:SF 41) " + slot16 + ")\n"));
  // Without a target the value lands in a new register, not left in the
  // result memory the next call overwrites.
  rtx r = expand_call(callOf(f, {x, y}), nullptr, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->code, REG);
  EXPECT_THAT(calls(), HasSubstr("(set:SF " + text(r) + " (mem:SF (symbol_ref:SI (\"f_ret\"))))"));
  // A void function gives the shared zero.
  tree g = function("g", voidType(), {parm("p", floatType, 2)});
  EXPECT_EQ(expand_call(callOf(g, {y}), nullptr, 0), const0_rtx());
  EXPECT_EQ(calls(), "(set:SF (mem:SF (symbol_ref:SI (\"g_idx_arg\"))) (reg:SF 41))\n"
                     "call (call (symbol_ref:SI (\"g\")) (nil))\n"
                     "(set:SF (reg:SF 41) (mem:SF (symbol_ref:SI (\"g_idx_arg\"))))\n");
}

// A mat4 goes in 16-byte pieces, a structure by a block move; the slots
// follow each other in 16-byte steps.
TEST_F(Calls, MatricesAndStructures) {
  tree rec = record({field("p", floatType), field("q", vec(4))});
  tree h = function("h", voidType(), {parm("m", mat(4, 4)), parm("s", rec)});
  tree m = at("m", mat(4, 4), "(mem:V4V4SF (reg:SI 50))");
  tree s = at("s", rec, "(mem:BLK (reg:SI 51))");
  expand_call(callOf(h, {m, s}), const0_rtx(), 1);
  const std::string insns = calls();
  // Six 16-byte moves (the slot addresses loaded first), the matrix's
  // columns at 0 to 48 and the structure's 32 bytes at 64 and 80.
  const std::regex move("\\(set:V4SF \\(mem:V4SF");
  int moves = 0;
  for (auto it = std::sregex_iterator(insns.begin(), insns.end(), move); it != std::sregex_iterator(); ++it) ++moves;
  EXPECT_EQ(moves, 6) << insns;
  for (int k : {1, 2, 3, 5})
    EXPECT_THAT(insns, HasSubstr("(symbol_ref:SI (\"h_idx_arg\")) ( " + std::to_string(16 * k) + ")")) << k;
  EXPECT_THAT(insns, HasSubstr("( 64))) (mem:V4SF (reg:SI 51)))"));
  EXPECT_THAT(insns, HasSubstr("(mem:V4SF (plus:SI (reg:SI 50) ( 48))))"));
  EXPECT_THAT(insns, testing::Not(HasSubstr("V4V4SF")));
  // A matrix value comes back in pieces too, into the target or, without
  // one, into a frame temporary of its own.
  tree k = function("k", mat(2, 2), {});
  rtx t = rd("(mem:V2V2SF (reg:SI 60))");
  EXPECT_EQ(expand_call(callOf(k, {}), t, 0), t);
  const std::string back = calls();
  EXPECT_THAT(back, testing::StartsWith("call (call (symbol_ref:SI (\"k\")) (nil))\n"));
  EXPECT_THAT(back, HasSubstr("(symbol_ref:SI (\"k_ret\"))"));
  EXPECT_THAT(back, HasSubstr("(set:V4SF (mem:V4SF (reg:SI 60)) (mem:V4SF"));
  EXPECT_THAT(back, HasSubstr("(set:V4SF (mem:V4SF (plus:SI (reg:SI 60) ( 16))) (mem:V4SF"));
  rtx temp = expand_call(callOf(k, {}), nullptr, 0);
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(temp->code, MEM);
  EXPECT_EQ(GET_MODE(temp), V2V2SFmode);
  EXPECT_THAT(calls(), HasSubstr("k_ret"));
}

// f(a, f(b, c)): the gimplifier computes the inner call into a temporary
// first; the outer call then passes a and that temporary.
TEST_F(Calls, NestedCallThroughATemporary) {
  tree f = function("f", floatType, {parm("x", floatType), parm("y", floatType)});
  tree a = at("a", floatType, "(reg:SF 40)"), bb = at("b", floatType, "(reg:SF 41)");
  tree c = at("c", floatType, "(reg:SF 42)");
  tree t = at("t", floatType, "(reg:SF 43)"), r = at("r", floatType, "(reg:SF 44)");
  expand_assignment(t, callOf(f, {bb, c}), false);
  expand_assignment(r, callOf(f, {a, t}), false);
  const std::string s0 = "(mem:SF (symbol_ref:SI (\"f_idx_arg\")))";
  const std::string s16 = "(mem:SF (plus:SI (symbol_ref:SI (\"f_idx_arg\")) ( 16)))";
  const std::string ret = "(mem:SF (symbol_ref:SI (\"f_ret\")))";
  EXPECT_EQ(calls(), "(set:SF " + s0 + " (reg:SF 41))\n(set:SF " + s16 + " (reg:SF 42))\n"
                     "call (call (symbol_ref:SI (\"f\")) (nil))\n(set:SF (reg:SF 43) " + ret + ")\n"
                     "(set:SF " + s0 + " (reg:SF 40))\n(set:SF " + s16 + " (reg:SF 43))\n"
                     "call (call (symbol_ref:SI (\"f\")) (nil))\n(set:SF (reg:SF 44) " + ret + ")\n");
}

TEST_F(Calls, CalleesAreMarkedUsedAndHaveSlotsOfTheirOwn) {
  tree f = function("f", voidType(), {parm("x", floatType)});
  tree a = at("a", floatType, "(reg:SF 40)");
  expand_call(callOf(f, {a}), const0_rtx(), 1);
  EXPECT_EQ(tcommon(f)->used, 1);
  // A recursive call does not mark the current function.
  tree self = function("self", voidType(), {parm("x", floatType)});
  st->trees.currentFunctionDecl = self;
  expand_call(callOf(self, {a}), const0_rtx(), 1);
  EXPECT_EQ(tcommon(self)->used, 0);
  st->trees.currentFunctionDecl = caller;
  // A callee with no record yet gets one: its parameters go to its own
  // slots, never to the caller's, and the caller stays current.
  function_record* current = current_function_record();
  tree later = function("later", voidType(), {parm("x", floatType)}, false);
  expand_call(callOf(later, {a}), const0_rtx(), 1);
  EXPECT_EQ(current_function_record(), current);
  ASSERT_NE(function_record_of(later), nullptr);
  EXPECT_THAT(calls(), HasSubstr("(set:SF (mem:SF (symbol_ref:SI (\"later_idx_arg\"))) (reg:SF 40))"));
}

TEST_F(Calls, CallFlags) {
  tree f = function("f", voidType(), {});
  auto* fd = tree_as<tree_function_decl>(f);
  struct Case {
    const char* what;
    std::function<void()> set;
    uint32_t flags;
  };
  const Case cases[] = {
      {"none", [] {}, 0},
      {"const", [&] { tcommon(f)->readonly = 1; }, kCallConst},
      {"pure and looping", [&] { fd->function_flags2 = (1u << 4) | (1u << 5); }, kCallPure | kCallLooping},
      {"no return", [&] { tcommon(f)->volatile_flag = 1; }, kCallNoReturn},
      {"malloc, returns twice, no vops", [&] { fd->function_flags1 = (1u << 4) | (1u << 3) | (1u << 2); },
       kCallMalloc | kCallReturnsTwice | kCallNoVops},
      {"nothrow", [&] { tcommon(f)->nothrow = 1; }, kCallNothrow},
  };
  for (const Case& c : cases) {
    tcommon(f)->readonly = tcommon(f)->volatile_flag = tcommon(f)->nothrow = 0;
    fd->function_flags1 = fd->function_flags2 = 0;
    c.set();
    EXPECT_EQ(call_flags_of_decl(f), c.flags) << c.what;
    EXPECT_EQ(call_flags_of_expr(callOf(f, {})), c.flags) << c.what;
  }
  // Readonly and volatile: not const, but does not return.
  tcommon(f)->nothrow = 0;
  tcommon(f)->readonly = tcommon(f)->volatile_flag = 1;
  EXPECT_EQ(call_flags_of_decl(f), kCallNoReturn);
  // An indirect call takes the function type's flags.
  tree fnType = make_function_type(floatType, nullptr);
  tree pointer = var("fp", make_pointer_type(fnType));
  tree indirect = make_call_expr_from_array(floatType, pointer, 0, nullptr);
  EXPECT_EQ(call_flags_of_expr(indirect), 0u);
  EXPECT_EQ(call_flags_of_expr(intCst(1)), 0u);
}

TEST_F(Calls, AddressesAndMemoryArguments) {
  rtx symbol = rd("(symbol_ref:SI (\"f\"))");
  EXPECT_EQ(memory_address_of_callee(symbol), symbol);
  EXPECT_NE(memory_address_of_callee(rd("(reg:SI 30)")), nullptr);
  EXPECT_FALSE(arg_must_pass_in_memory(V4SFmode, vec(4)));
  tree addressable = make_array_type(floatType, make_index_type(intCst(3)));
  tcommon(addressable)->addressable = 1;
  EXPECT_TRUE(arg_must_pass_in_memory(BLKmode, addressable));
  EXPECT_FALSE(arg_must_pass_in_memory(BLKmode, nullptr));
}

// Each failure ends the expansion through the escape; the next call on the
// thread expands normally.
TEST_F(Calls, InternalFailures) {
  tree f = function("f", floatType, {parm("a", floatType), parm("b", floatType, 1)});
  tree x = at("x", floatType, "(reg:SF 40)");
  tree fnType = make_function_type(floatType, nullptr);
  tree pointer = var("fp", make_pointer_type(fnType));
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* routine;
  };
  // Built outside the runs: nothing with a destructor may be alive where
  // the escape is taken.
  tree indirect = make_call_expr_from_array(floatType, pointer, 0, nullptr);
  tree tooMany = callOf(f, {x, x, x}), plain = callOf(f, {x, x}), constantOut = callOf(f, {x, real(floatType, 2)});
  rtx wrongMode = rd("(reg:SI 30)");
  const Case cases[] = {
      {"library call", [&] { emit_library_call_value(nullptr, nullptr, 0, SFmode, 0); }, "emit_library_call_value"},
      {"indirect call", [&] { expand_call(indirect, nullptr, 0); },
       "expand_call"},
      {"too many arguments", [&] { expand_call(tooMany, nullptr, 0); }, "initialize_argument_information"},
      {"target of another mode", [&] { expand_call(plain, wrongMode, 0); }, "expand_call"},
      {"out argument that is no object", [&] { expand_call(constantOut, nullptr, 0); },
       "expand_call"},
  };
  for (const Case& c : cases) {
    std::function<void()> run = c.run;
    EXPECT_THAT(failure(run), HasSubstr(c.routine)) << c.what;
    truncate_insn_chain_after(nullptr);
  }
  while (inside_insn_sequence()) finish_insn_sequence();
  truncate_insn_chain_after(nullptr);
  rtx t = rd("(reg:SF 30)");
  EXPECT_EQ(failure([&] { expand_call(plain, t, 0); }), "");
  EXPECT_THAT(calls(), HasSubstr("call (call (symbol_ref:SI (\"f\")) (nil))"));
}

}  // namespace
}  // namespace qmtest
