// Function expansion: hand-built functions gimplified, lowered and expanded
// into insn chains (parameter slots, result memory, frame slots, the
// structured-flow insns and returns), the function record with its stack
// slots, the address and register helpers, and the compile unit's road
// through the call graph with the function dumps it hands on.
#include <gmock/gmock.h>

#include <regex>
#include <string>
#include <vector>

#include "fe/cgraph.h"
#include "fe/emit_rtl.h"
#include "fe/explow.h"
#include "fe/expand.h"
#include "fe/recog.h"
#include "fe/rtl_core.h"
#include "gimple_fixture.h"
#include "interface/rtl_dump.h"
#include "../rtl_fixture.h"
#include "../rtl_reader.h"

namespace qmtest {
namespace {

// Base of the tests below: trees are built by hand, expanded() takes them through gimplifying,
// finalizing, analysis and expansion, and chainText() turns the resulting insn chain into
// comparable text. A function stays open after expanded(), so its record, frame and declarations
// can be examined until finishFunction() closes it. The current function is kept both in fn and in
// the shared state behind b and st, and the two have to agree.
class ExpansionTest : public FunctionBodyTest {
 protected:
  void SetUp() override {
    FunctionBodyTest::SetUp();
    rtlCompileSetUp();
    init_emit();
  }
  // The graph, the pool and the emit state are dropped before the base tears down what they may
  // point into. The optimize word goes back to 0 because several tests set it to 1 and do not
  // restore it themselves.
  void TearDown() override {
    cgraph_module_reset();
    varpool_module_reset();
    st->options.words.optimize = 0;
    st->functions.emit = function_emit_state{};
    rtlCompileReset();
    FunctionBodyTest::TearDown();
  }

  // The operand table decides between the two builders: a code with no operands takes build0_stat
  // and ignores op, so passing one to such a code has no effect.
  tree stmt(tree_code code, tree op = nullptr) {
    tree t = kTreeCodeOperands[static_cast<int>(code)] ? build1_stat(code, voidNode(), op) : build0_stat(code, voidNode());
    tcommon(t)->side_effects = 1;
    return t;
  }
  tree ret(tree value = nullptr) { return stmt(tree_code::return_expr, value); }
  // An empty else list becomes a null operand instead of an empty statement list, which is how the
  // test of a lone if gets a chain without (else).
  tree ifElse(tree cond, std::initializer_list<tree> then, std::initializer_list<tree> otherwise) {
    tree e = otherwise.size() ? list(otherwise) : nullptr;
    tree c = build3_stat(tree_code::cond_expr, voidNode(), cond, list(then), e);
    tcommon(c)->side_effects = 1;
    return c;
  }
  // The context set here is whatever fn holds at the time, which may be null or an earlier
  // function when the parameter is built first. withParms() overwrites it with the right function.
  tree parm(const char* n, tree type) {
    tree p = make_decl_node(tree_code::parm_decl, identifier_from_string(n), type);
    tree_as<tree_decl_minimal>(p)->context = fn;
    return p;
  }
  // Walks the vector from the back so that the chain comes out in the order given. For {a, b, c}
  // the loop links c to null, b to c and a to b, and arguments then starts at a.
  tree withParms(tree f, std::vector<tree> parms) {
    tree chain = nullptr;
    for (auto it = parms.rbegin(); it != parms.rend(); ++it) {
      tcommon(*it)->chain = chain;
      tree_as<tree_decl_minimal>(*it)->context = f;
      chain = *it;
    }
    tree_as<tree_decl_non_common>(f)->arguments = chain;
    return f;
  }

  // One line per insn of the chain: insns as their patterns, jumps marked,
  // barriers and labels named; notes are left out.
  static std::string chainText(rtx first) {
    std::string out;
    for (rtx insn = first; insn; insn = NEXT_INSN(insn)) {
      switch (insn->code) {
        case INSN: out += rtlText(PATTERN(insn)); break;
        case JUMP_INSN: out += "jump " + rtlText(PATTERN(insn)); break;
        case CALL_INSN: out += "call " + rtlText(PATTERN(insn)); break;
        case BARRIER: out += "barrier"; break;
        case CODE_LABEL: out += "label"; break;
        // This continue belongs to the for loop, not to the switch, so a note adds neither text
        // nor an empty line.
        default: continue;
      }
      out += "\n";
    }
    return plain(out);
  }
  // RTL text without the declarations that registers and symbols print.
  static std::string plain(const std::string& text) {
    // The bracketed form has to go first. The second pattern would match the inner part of it and
    // leave an empty pair of brackets behind. Both are removed because they print node addresses,
    // which differ from run to run.
    const std::string noRegDecls = std::regex_replace(text, std::regex(" \\[  <var_decl [^>]*> \\]"), "");
    return std::regex_replace(noRegDecls, std::regex("  <[a-z_]+ 0x[0-9a-f]+ [^>]*>"), "");
  }

  // Gimplifies, lowers and expands the statements as fn's body; the chain.
  std::string expanded(std::initializer_list<tree> stmts, tree function = nullptr) {
    // The steps below depend on their order: the body is gimplified before the function is
    // finalized, the analysis works on finalized functions, and the record must be begun before
    // the body is expanded. The frame size is copied out at the end for the tests to compare.
    tree f = function ? function : fn;
    gimplified(stmts, f);
    cgraph_finalize_function(f);
    cgraph_analyze_functions();
    b->currentFunctionDecl = f;
    begin_function_expansion(f);
    expand_function_to_rtl();
    frameBytes = st->functions.emit.frameOffset;
    return chainText(fetch_first_insn());
  }
  // Closes what expanded() or begin_function_expansion() opened. Tests take what they need from
  // the chain, the record and the dump before calling this, and a test that expands several
  // functions calls it between them.
  void finishFunction() {
    free_after_function_output();
    switch_current_function(nullptr);
    b->currentFunctionDecl = nullptr;
  }
  int64_t frameBytes = 0;
};

// ---- Parameter slots, result memory and the frame.

TEST_F(ExpansionTest, ParametersTakeSixteenByteSlotsAtTheParameterSymbol) {
  tree mat4 = make_matrix_type_by_count(vec(4), 4);
  tree a = parm("a", floatType), bb = parm("b", vec(3)), c = parm("c", mat4), d = parm("d", intType);
  fn = withParms(function("f", floatType), {a, bb, c, d});
  expanded({ret()});
  function_record* r = function_record_of(fn);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(rtlText(r->parameterBase), "(symbol_ref:SI (\"f_idx_arg\"))");
  EXPECT_EQ(rtlText(r->resultMemory), "(mem:SF (symbol_ref:SI (\"f_ret\")) [0 S4 A8])");
  // Each parameter starts on a multiple of 16. The float takes 0 to 16, the vec3 16 to 32, the
  // four columns of the mat4 32 to 96 and the int 96 to 112, which gives the 112 argument bytes.
  // The result is not rounded up this way: a float result counts 4 bytes.
  EXPECT_EQ(rtlText(XEXP(decl_rtl_of(a), 0)), "(symbol_ref:SI (\"f_idx_arg\"))");
  EXPECT_EQ(rtlText(XEXP(decl_rtl_of(bb), 0)), "(plus:SI (symbol_ref:SI (\"f_idx_arg\")) ( 16))");
  EXPECT_EQ(rtlText(XEXP(decl_rtl_of(c), 0)), "(plus:SI (symbol_ref:SI (\"f_idx_arg\")) ( 32))");
  EXPECT_EQ(rtlText(XEXP(decl_rtl_of(d), 0)), "(plus:SI (symbol_ref:SI (\"f_idx_arg\")) ( 96))");
  EXPECT_EQ(r->incomingArgumentBytes, 112u);
  EXPECT_EQ(r->returnValueBytes, 4u);
  rtl_function_info info{};
  EXPECT_TRUE(rtl_function_record(fn, &info));
  EXPECT_EQ(info.indexedArgument, r->parameterBase);
  EXPECT_EQ(info.normalArgument, nullptr);  // never made
  EXPECT_EQ(info.indexedArgumentBytes, 112u);
  EXPECT_EQ(info.resultBytes, 4u);
  finishFunction();
}

TEST_F(ExpansionTest, FunctionsWithoutParametersOrResultHaveNoSymbols) {
  fn = function("main", voidNode());
  expanded({});
  function_record* r = function_record_of(fn);
  // The absent parts are null pointers, not symbols with a size of 0, so a reader of the record
  // has to test for null first.
  EXPECT_EQ(r->parameterBase, nullptr);
  EXPECT_EQ(r->resultMemory, nullptr);
  EXPECT_EQ(r->incomingArgumentBytes, 0u);
  finishFunction();
}

TEST_F(ExpansionTest, NamesOfAnyLengthJoinTheirSuffixes) {
  const std::string name(300, 'n');
  fn = withParms(function(name.c_str(), vec(4)), {parm("p", floatType)});
  // Pushing the function is enough to create its record and both symbols; no body is expanded. The
  // record pointer is taken while the function is current, and its symbols are still readable
  // after the pop. At 300 characters the name would not fit a 256-byte buffer.
  push_struct_function(fn);
  function_record* r = current_function_record();
  pop_cfun();
  EXPECT_EQ(std::string(SYMBOL_NAME(r->parameterBase)), name + "_idx_arg");
  EXPECT_EQ(std::string(SYMBOL_NAME(XEXP(r->resultMemory, 0))), name + "_ret");
}

TEST_F(ExpansionTest, LocalsInMemoryTakeAlignedFrameSlots) {
  for (bool floatFirst : {true, false}) {
    SCOPED_TRACE(floatFirst ? "float first" : "vec4 first");
    fn = function(floatFirst ? "f" : "g", voidNode());
    tree x = local("x", floatType), v = local("v", vec(4));
    (void)(floatFirst ? x : v);
    // Both locals are created in the same order each time, so the second round swaps their entries
    // in the list to get the vec4 declared first.
    if (!floatFirst) std::swap(locals[0], locals[1]);
    expanded({assign(x, real(floatType, 1)), assign(v, v)});
    // The float needs 4 bytes and the vec4 16, and the frame comes to 32 in either order. With the
    // float first, alignment pushes the vec4 to the next multiple of 16; with the vec4 first, the
    // total of 20 is rounded up.
    EXPECT_EQ(frameBytes, 32);
    rtx mx = decl_rtl_of(x), mv = decl_rtl_of(v);
    ASSERT_TRUE(mx && mv);
    EXPECT_EQ(mx->code, MEM);
    EXPECT_EQ(mv->code, MEM);
    // Both are frame slots, and neither overlaps the other.
    const std::string sx = rtlText(XEXP(mx, 0)), sv = rtlText(XEXP(mv, 0));
    EXPECT_NE(sx, sv);
    EXPECT_THAT(sx + sv, testing::HasSubstr("(reg:SI 20 virtual-stack-vars)"));
    // The function dump records the frame.
    rtl_function_dump* dump = dump_rtl_function(fetch_first_insn(), fn);
    ASSERT_NE(dump, nullptr);
    EXPECT_EQ(dump->frameBytes, 32u);
    EXPECT_EQ(dump->indexedArgumentBytes, 0u);
    finishFunction();
  }
  // When optimising, a scalar local lives in a pseudo register.
  st->options.words.optimize = 1;
  fn = function("h", voidNode());
  tree y = local("y", floatType);
  expanded({assign(y, real(floatType, 2))});
  EXPECT_EQ(decl_rtl_of(y)->code, REG);
  EXPECT_GE(REGNO(decl_rtl_of(y)), kFirstPseudoRegister);
  EXPECT_EQ(frameBytes, 0);
  finishFunction();
}

TEST_F(ExpansionTest, AFramePastTheLimitFailsTheCompile) {
  fn = function("f", voidNode());
  // The operand is the highest index, so the array has 0x7fffff1 elements of 16 bytes, or
  // 0x7fffff10 bytes. That is 240 short of 2 to the power 31, and with s still 224 short, so the
  // limit must lie somewhat below the signed 32-bit range.
  tree big = local("big", make_array_type(vec(4), make_index_type(intCst(0x7fffff0))));
  tree small = local("s", vec(4));
  (void)big;
  (void)small;
  testing::internal::CaptureStderr();
  const bool finished = escapable([&] { expanded({assign(small, small)}); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(finished);
  EXPECT_THAT(err, testing::HasSubstr("total size of local objects too large"));
  EXPECT_THAT(err, testing::HasSubstr("error"));
  EXPECT_EQ(st->diagnostics.current->counts[kDiagnosticError], 1);
  while (inside_insn_sequence()) finish_insn_sequence();
  // The failure left expanded() halfway, so the state it had set is put right by hand here instead
  // of through finishFunction().
  b->currentFunctionDecl = nullptr;
}

// ---- Structured flow and returns.

TEST_F(ExpansionTest, StructuredStatementsBecomeFlowInsns) {
  st->options.words.optimize = 1;  // scalars in registers keep the chains short
  struct Case {
    const char* what;
    int shape;
    const char* expected;
  } cases[] = {
      {"if and else", 0,
       "(if_nz:SI (reg:SI 25))\n(set:SI (reg:SI 24) ( 1))\n(else)\n(set:SI (reg:SI 24) ( 2))\n(endif)\n"},
      {"if alone", 1, "(if_nz:SI (reg:SI 25))\n(set:SI (reg:SI 24) ( 1))\n(endif)\n"},
      {"for loop", 2,
       "(set:SI (reg:SI 24) ( 0))\n(begin_loop)\n(break_z (reg:SI 25))\n(set:SI (reg:SI 24) ( 1))\n"
       "(set:SI (reg:SI 24) ( 2))\n(end_loop)\n"},
      {"loop that breaks and continues", 3, "(begin_loop)\n(break)\n(continue)\n(end_loop)\n"},
      {"discard", 4, "(discard (const_double:SF 0 0 0 0 0.0 [0x0.0p+0]))\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fn = function("f", voidNode());
    tree cond = local("c", boolType), y = local("y", intType);
    tree_as<tree_decl_common>(cond)->flags1 |= kDeclIgnored;  // registers in the order declared
    std::string out;
    switch (c.shape) {
      case 0: out = expanded({ifElse(cond, {assign(y, intCst(1))}, {assign(y, intCst(2))})}); break;
      case 1: out = expanded({ifElse(cond, {assign(y, intCst(1))}, {})}); break;
      case 2:
        out = expanded({assign(y, intCst(0)), stmt(tree_code::beginloop_expr), stmt(tree_code::break_z_expr, cond),
                        assign(y, intCst(1)), assign(y, intCst(2)), stmt(tree_code::endloop_expr)});
        break;
      case 3:
        out = expanded({stmt(tree_code::beginloop_expr), stmt(tree_code::break_expr), stmt(tree_code::continue_expr),
                        stmt(tree_code::endloop_expr)});
        break;
      case 4: out = expanded({stmt(tree_code::discard_expr)}); break;
      default: break;
    }
    // The condition's register comes first; the chain ends in the final
    // implicit return, which leaves only its jump.
    const std::string tail = "jump (set (pc) (label_ref 0))\nbarrier\n";
    // Guards the subtraction below. The sizes are unsigned, so a chain shorter than the tail would
    // wrap around to a huge position and substr would throw.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(out.substr(0, out.size() - tail.size()), c.expected);
    finishFunction();
  }
  // A switch as the gimplifier leaves it: the selector, the body with its
  // case labels, the end.
  fn = function("s", voidNode());
  tree y = local("y", intType);
  // This part goes around expanded(), so the local has to be given its register by hand before the
  // statements use it. The function's ending is not expanded either, which is why the expected
  // chain has no final jump and barrier.
  b->currentFunctionDecl = fn;
  begin_function_expansion(fn);
  expand_local_variable(y);
  tree one = build3_stat(tree_code::case_label_expr, voidNode(), intCst(1), nullptr, nullptr);
  // A label whose value operand is null is the default label and prints as (default), while the
  // one holding 1 prints as (case ( 1)).
  tree other = build3_stat(tree_code::case_label_expr, voidNode(), nullptr, nullptr, nullptr);
  tree sw = build3_stat(tree_code::switch_expr, voidNode(), y, nullptr, nullptr);
  expand_stmt(list({sw, one, stmt(tree_code::break_expr), other, stmt(tree_code::endswitch_expr)}));
  EXPECT_EQ(chainText(fetch_first_insn()), "(switch (reg:SI 24))\n(case ( 1))\n(break)\n(default)\n(endswitch)\n");
  finishFunction();
}

TEST_F(ExpansionTest, ReturnsStoreTheResultAndMarkEarlyReturns) {
  st->options.words.optimize = 1;
  // return x in a vec4 function: the store into the result memory, the jump
  // with its barrier, and (return).
  fn = withParms(function("f", vec(4)), {parm("x", vec(4))});
  tree x = tree_as<tree_decl_non_common>(fn)->arguments;
  tree result = tree_as<tree_decl_non_common>(fn)->result;
  // The return statement wraps an assignment to the function's result declaration, and that
  // assignment is what turns into the store at f_ret.
  std::string out = expanded({ret(assign(result, x))});
  EXPECT_THAT(out, testing::HasSubstr("(set:V4SF (mem:V4SF (symbol_ref:SI (\"f_ret\"))"));
  EXPECT_THAT(out, testing::EndsWith("jump (set (pc) (label_ref 0))\nbarrier\n(return)\n"));
  // What the dump keeps: the store and (return).
  rtl_function_dump* dump = dump_rtl_function(fetch_first_insn(), fn);
  ASSERT_NE(dump, nullptr);
  EXPECT_EQ(dump->insnCount, 2u);  // the store from x's slot, (return)
  EXPECT_EQ(dump->indexedArgumentBytes, 16u);
  EXPECT_EQ(dump->resultBytes, 16u);
  finishFunction();

  // A void function: the final return leaves only a jump; an early return
  // is marked (return) so that the code after it does not run.
  fn = function("g", voidNode());
  tree cond = local("c", boolType), y = local("y", intType);
  out = expanded({ifElse(cond, {ret()}, {}), assign(y, intCst(1))});
  EXPECT_EQ(out,
            "(if_nz:SI (reg:SI 25))\njump (set (pc) (label_ref 0))\nbarrier\n(return)\n(endif)\n"
            "(set:SI (reg:SI 24) ( 1))\njump (set (pc) (label_ref 0))\nbarrier\n");
  dump = dump_rtl_function(fetch_first_insn(), fn);
  ASSERT_NE(dump, nullptr);
  // The chain text above has eight lines, but the dump leaves out the two jumps and two barriers.
  // The if, the (return), the endif and the store remain.
  EXPECT_EQ(dump->insnCount, 4u);
  // Each pseudo register counts for 16 bytes whatever its mode, so a bool and an int together make
  // 32.
  EXPECT_EQ(dump->virtualRegisterBytes, 32u);  // pseudos 24 and 25
  EXPECT_EQ(dump->frameBytes, 0u);
  finishFunction();
}

TEST_F(ExpansionTest, CodesThatNeverReachExpansionAndGotosFailTheCompile) {
  fn = function("f", voidNode());
  tree y = local("y", intType);
  tree target = make_decl_node(tree_code::label_decl, nullptr, voidNode());
  tree saved = build1_stat(tree_code::save_expr, intType, y);
  tcommon(saved)->side_effects = 1;
  // Two different ways to fail: a goto is a statement that expansion does not accept, and a
  // save_expr is a value that should have been gimplified away. The failure returns through the
  // armed escape point, so both can be tried in one process.
  for (tree s : {stmt(tree_code::goto_expr, target), assign(y, saved)}) {
    testing::internal::CaptureStderr();
    const bool finished = escapable([&] {
      b->currentFunctionDecl = fn;
      tree l = list({s});
      expand_stmt(l);
    });
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("internal compiler error"));
    EXPECT_FALSE(finished);
  }
  b->currentFunctionDecl = nullptr;
  // expand_stmt takes only statement lists.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(escapable([&] { expand_stmt(y); }));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("expand_stmt"));
}

TEST_F(ExpansionTest, DeepNestingFailsTheCompileInsteadOfTheStack) {
  fn = function("f", voidNode());
  tree y = local("y", intType), z = local("z", intType);
  b->currentFunctionDecl = fn;
  begin_function_expansion(fn);
  expand_local_variable(y);
  expand_local_variable(z);
  // Conversions that keep the mode, nested past the depth guard (of another
  // variable: an assignment of a variable to itself stores nothing).
  tree value = z;
  for (int i = 0; i < 5000; ++i) value = build1_stat(tree_code::nop_expr, intType, value);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(escapable([&] { expand_stmt(list({assign(y, value)})); }));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("expression nested too deeply"));
  // The record was begun outside the escapable part, so the function can be closed in the usual
  // way even though its statement was abandoned.
  finishFunction();
}

// ---- The compile unit.

// A host that records what the unit's output hands it.
struct RecordingHost {
  // The hooks are plain function pointers without a context argument, so the record has to be
  // static. It is shared by all tests in the process and must be cleared in SetUp.
  static inline std::vector<std::string> calls;
  static std::string nameOf(tree d) {
    const char* n = tree_decl_name_text(d);
    return n ? n : "?";
  }
  // The strings pushed by these hooks are compared in order, so they show both which declarations
  // were handed over and when. The returned 0, and the null dump from the function hook, do not
  // stop the unit.
  static int32_t symbol(tree d) {
    calls.push_back("symbol " + nameOf(d));
    return 0;
  }
  static void variables(call_graph_node* list) {
    std::string s = "variables";
    for (call_graph_node* n = list; n; n = cgraph_next_function(n)) s += " " + nameOf(cgraph_node_decl(n));
    calls.push_back(s);
  }
  static rtl_function_dump* function(rtx, tree d) {
    calls.push_back("function " + nameOf(d));
    return nullptr;
  }
  static bool unit(call_graph_node* list) {
    std::string s = "unit";
    for (call_graph_node* n = list; n; n = cgraph_next_function(n)) s += " " + nameOf(cgraph_node_decl(n));
    calls.push_back(s);
    return true;
  }
  // The members are filled by position, so the order here must follow the declaration of
  // cgraph_host_hooks. The last four are left null, and the paths run in these tests get by
  // without them.
  static constexpr cgraph_host_hooks kHooks = {symbol, variables, function, unit, nullptr, nullptr, nullptr, nullptr};
};

// Puts the recording host in place of the one in use, so that cgraph_compile_unit() reports to the
// list of calls. The former pointer is kept and put back before the base tears down.
class CompileUnitTest : public ExpansionTest {
 protected:
  void SetUp() override {
    ExpansionTest::SetUp();
    savedHost = st->cgraph.host;
    st->cgraph.host = &RecordingHost::kHooks;
    RecordingHost::calls.clear();
  }
  void TearDown() override {
    st->cgraph.host = savedHost;
    b->currentFunctionDecl = nullptr;
    ExpansionTest::TearDown();
  }
  // Gimplifies a function body and finalizes the function, as the front
  // end does at the end of each definition.
  void define(tree f, std::initializer_list<tree> stmts) {
    // Unlike expanded(), this stops once the function is finalized. Lowering and expansion are
    // left to the cgraph calls that the tests make, so their order can be observed.
    gimplified(stmts, f);
    cgraph_finalize_function(f);
  }
  // The parser mark decides whether the variable reaches the symbol hook: in the next test color
  // is marked and is reported, while gl_Builtin is finalized in the same way without the mark and
  // is not.
  tree global(const char* n, bool marked) {
    tree v = var(n, vec(4));
    tcommon(v)->public_flag = 1;
    tcommon(v)->static_flag = 1;
    set_decl_parser_mark(v, marked);
    return v;
  }
  const cgraph_host_hooks* savedHost = nullptr;
};

TEST_F(CompileUnitTest, FunctionsExpandInSourceOrderAndTheDumpListsTheLatestFirst) {
  tree f = function("f", voidNode());
  define(f, {});
  tree color = global("color", true);
  tree builtin = global("gl_Builtin", false);
  varpool_finalize_variable(color);
  varpool_finalize_variable(builtin);
  tree g = function("g", voidNode());
  define(g, {});
  // Functions and variables draw their numbers from one counter in the order they are finalized: f
  // is 0, color 1, gl_Builtin 2 and g 3. The gap between f and g is what the two variables took.
  EXPECT_EQ(cgraph_node(f)->order, 0);
  EXPECT_EQ(varpool_node(color)->order, 1);
  EXPECT_EQ(cgraph_node(g)->order, 3);
  // Lowering runs the last defined first; both are lowered before output.
  cgraph_ensure_analyzed();
  EXPECT_TRUE(cgraph_node(f)->flags & kCgraphLowered);
  EXPECT_EQ(cgraph_compile_unit(), 0);
  // Symbols come first, then the variables hook, then each function, then the unit. The two hooks
  // that get a list see the graph's own order with the newest node first, while expansion goes by
  // order number and takes f before g.
  EXPECT_THAT(RecordingHost::calls, testing::ElementsAre("symbol color", "variables g f", "function f", "function g",
                                                         "unit g f"));
  EXPECT_TRUE(cgraph_global_info_ready());
  EXPECT_TRUE(tcommon(f)->asm_written && tcommon(g)->asm_written);
  EXPECT_EQ(function_record_of(f), nullptr);  // the body is discarded
  EXPECT_TRUE(is_error_mark(tree_as<tree_decl_common>(f)->initial));
  EXPECT_TRUE(varpool_node_needed(varpool_node_of(color)));
  EXPECT_TRUE(varpool_node_finalized(varpool_node_of(color)));

  // A second compile starts with empty registries and order numbers from 0.
  cgraph_module_reset();
  varpool_module_reset();
  EXPECT_EQ(cgraph_first_function(), nullptr);
  EXPECT_EQ(varpool_node_of(color), nullptr);
  EXPECT_FALSE(cgraph_global_info_ready());
  tree h = function("h", voidNode());
  EXPECT_EQ(cgraph_node(h)->order, 0);
}

TEST_F(CompileUnitTest, AnErrorStopsTheUnitBeforeAnyExpansion) {
  // The function is finalized before the error is reported, so the graph has work waiting. The
  // error count alone keeps it from being lowered, and not even the symbol hook is called
  // afterwards.
  tree f = function("f", voidNode());
  define(f, {});
  testing::internal::CaptureStderr();
  report_compile_error("something wrong");
  testing::internal::GetCapturedStderr();
  cgraph_ensure_analyzed();
  EXPECT_FALSE(cgraph_node(f)->flags & kCgraphLowered);
  cgraph_compile_unit();
  EXPECT_TRUE(RecordingHost::calls.empty());
  EXPECT_FALSE(tcommon(f)->asm_written);
}

TEST_F(CompileUnitTest, ConsistencyChecksAreInternalFailures) {
  const char* names[] = {"cgraph_node", "varpool_node", "tree_rest_of_compilation", "VEC(function_p,base)",
                         "cgraph_mark_reachable_node"};
  // Each case breaks one precondition: a variable given to the function graph, a function given to
  // the variable pool, a function that was not finalized, a pop without a push, and a function
  // finalized after output began. The index ties the case to the name its message must contain, so
  // the two lists have to stay in step.
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(names[k]);
    testing::internal::CaptureStderr();
    const bool finished = escapable([&] {
      switch (k) {
        case 0: cgraph_node(var("v", intType)); break;
        case 1: varpool_node(function("q", voidNode())); break;
        case 2: tree_rest_of_compilation(function("q", voidNode())); break;
        case 3: pop_cfun(); break;
        default:
          gimplified({}, fn);
          st->cgraph.globalInfoReady = 1;  // output has started
          cgraph_finalize_function(fn);
          break;
      }
    });
    EXPECT_FALSE(finished);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr(names[k]));
    st->cgraph.globalInfoReady = 0;
  }
}

// ---- Temporary slots.

class TempSlotTest : public ExpansionTest {
 protected:
  void SetUp() override {
    ExpansionTest::SetUp();
    init_temp_slot_table();
    // Clearing the emit state puts the frame offset at 0, which lets the tests compare slot
    // positions with exact numbers.
    st->functions.emit = function_emit_state{};
  }
  // The slot at the very start of the frame has the bare base as its address, with no PLUS around
  // it, so that form counts as offset 0.
  static int64_t offsetOf(rtx mem) {
    rtx a = XEXP(mem, 0);
    return a->code == PLUS ? INTVAL(XEXP(a, 1)) : 0;
  }
  // Slots without a type never share with requests without one: the
  // requests here carry a type.
  rtx temp(machine_mode mode, int64_t size, int32_t keep) {
    return assign_stack_temp_for_type(uint8_t(mode), size, keep, floatType);
  }
  static int countFree() {
    int n = 0;
    for (temp_slot* p = free_temp_slots(); p; p = p->next) ++n;
    return n;
  }
};

TEST_F(TempSlotTest, FreedNeighboursMergeAndLargeSlotsSplit) {
  // The two slots lie side by side, from 0 to 16 and from 16 to 64. Being neighbours is what
  // allows them to become one free slot of 64 bytes once the statement's slots are released.
  rtx a = temp(BLKmode, 16, 0);
  rtx c = temp(BLKmode, 48, 0);
  EXPECT_EQ(offsetOf(a), 0);
  EXPECT_EQ(offsetOf(c), 16);
  EXPECT_EQ(st->functions.emit.frameOffset, 64);
  release_statement_temp_slots();
  ASSERT_EQ(countFree(), 1);
  EXPECT_EQ(free_temp_slots()->size, 64);
  // 64 bytes reuse the merged slot without growing the frame.
  rtx whole = temp(BLKmode, 64, 0);
  EXPECT_EQ(offsetOf(whole), 0);
  EXPECT_EQ(st->functions.emit.frameOffset, 64);
  release_statement_temp_slots();
  // A 16-byte request splits it: a free 48-byte slot starts 16 bytes later.
  rtx part = temp(BLKmode, 16, 0);
  EXPECT_EQ(offsetOf(part), 0);
  ASSERT_EQ(countFree(), 1);
  EXPECT_EQ(free_temp_slots()->size, 48);
  EXPECT_EQ(free_temp_slots()->baseOffset, 16);
  EXPECT_EQ(st->functions.emit.frameOffset, 64);
}

TEST_F(TempSlotTest, BestFitPrefersExactSlotsThenTheListHead) {
  rtx big = temp(BLKmode, 64, 0);
  rtx gap = temp(SImode, 4, 1);  // kept: keeps the two apart
  rtx small = temp(BLKmode, 16, 0);
  (void)gap;
  release_statement_temp_slots();
  // The exact 16-byte slot wins over the larger one before it in the list.
  EXPECT_EQ(offsetOf(temp(BLKmode, 16, 0)), offsetOf(small));
  release_statement_temp_slots();
  // Of two equal slots the one nearer the head of the free list is taken.
  rtx s1 = temp(SImode, 4, 0);
  rtx s2 = temp(SImode, 4, 0);
  release_statement_temp_slots();
  // The head is read before the request, since the request takes that slot off the list. It is one
  // of the two just freed although older free slots are still there, so freed slots go to the
  // front.
  const int64_t head = offsetOf(free_temp_slots()->slot);
  EXPECT_TRUE(head == offsetOf(s1) || head == offsetOf(s2));
  EXPECT_EQ(offsetOf(temp(SImode, 4, 0)), head);
  (void)big;
}

TEST_F(TempSlotTest, MergingStopsPastElevenFreeSlotsAtLevelZero) {
  for (int count : {11, 12}) {
    SCOPED_TRACE(count);
    // Each round needs an empty table and an empty frame. Slots left from the first round would
    // otherwise add to the count and move the threshold.
    init_temp_slot_table();
    st->functions.emit = function_emit_state{};
    // count slots of 16 bytes side by side, freed at once.
    for (int i = 0; i < count; ++i) temp(BLKmode, 16, 0);
    release_statement_temp_slots();
    // Eleven free slots still merge into a single one, while with twelve the merge is skipped and
    // each stays on its own. The total size plays no part in the difference, as every slot is 16
    // bytes.
    EXPECT_EQ(countFree(), count == 11 ? 1 : 12);
  }
}

TEST_F(TempSlotTest, LevelsKeepAndFreeTheirSlots) {
  open_temp_slot_level();
  // A slot asked for with keep survives the release at the end of a statement, but not the closing
  // of its level. The other one is already gone after the first of these.
  rtx kept = temp(BLKmode, 16, 1);
  rtx passing = temp(BLKmode, 16, 0);
  EXPECT_EQ(temp_slot_of_address(XEXP(passing, 0))->level, 1);
  release_statement_temp_slots();  // only the slot without keep
  ASSERT_NE(temp_slots_at_level(1), nullptr);
  EXPECT_EQ(XEXP(temp_slots_at_level(1)->slot, 0), XEXP(kept, 0));
  EXPECT_EQ(temp_slots_at_level(1)->next, nullptr);
  close_temp_slot_level();
  EXPECT_EQ(temp_slot_level(), 0);
  EXPECT_EQ(temp_slots_at_level(1), nullptr);
  EXPECT_EQ(countFree(), 1);  // the two merged again
  // A slot holding a statement's value moves to the enclosing level and
  // outlives the inner one.
  open_temp_slot_level();
  rtx value = temp(BLKmode, 32, 0);
  // Without this call, closing the level would free the slot as it did the two before it, and the
  // memory could be handed out again while the value was still needed.
  keep_temp_slots_for_value(value);
  close_temp_slot_level();
  temp_slot* kept0 = temp_slots_at_level(0);
  ASSERT_NE(kept0, nullptr);
  EXPECT_EQ(XEXP(kept0->slot, 0), XEXP(value, 0));
  EXPECT_TRUE(kept0->inUse);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(escapable([] { assign_stack_temp(SImode, -1, 0); }));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("assign_stack_temp_for_type"));
}

// ---- The address, size and register helpers.

TEST_F(ExpansionTest, HelpersTruncateAddAndMapCodes) {
  struct Trunc {
    int64_t value;
    machine_mode mode;
    int64_t expected;
  } truncs[] = {{255, QImode, -1},
                {0x80000000, SImode, -2147483648},
                {3, BImode, 1},
                {int64_t(0x123456789abcdef0), DImode, int64_t(0x123456789abcdef0)},
                {-7, TImode, -7}};
  // The value is cut to the width of the mode and sign-extended. 255 fills all 8 bits of QImode
  // and becomes -1, and 0x80000000 sets the sign bit of SImode. BImode is the exception: of 3 it
  // keeps the low bit and gives 1, not -1. Modes of 64 bits and more leave the value as it is.
  for (const Trunc& t : truncs) EXPECT_EQ(trunc_int_for_mode(t.value, t.mode), t.expected);
  rtx s = new_rtx_s00(SYMBOL_REF, SImode, "s");
  rtx sum = new_rtx_e(CONST, SImode, new_rtx_ee(PLUS, SImode, s, get_const_int(4)));
  // The offset is folded into the constant already there, 4 + 8 = 12, instead of nesting a second
  // PLUS. A symbol without an offset gets a new CONST around the sum, while a register base gets a
  // bare PLUS, since its value is not constant.
  EXPECT_EQ(rtlText(add_constant_to_rtx(sum, 8)), "(const:SI (plus:SI (symbol_ref:SI (\"s\")) ( 12)))");
  EXPECT_EQ(add_constant_to_rtx(s, 0), s);
  EXPECT_EQ(add_constant_to_rtx(get_const_int(5), -5), get_const_int(0));
  EXPECT_EQ(rtlText(add_constant_to_rtx(s, 4)), "(const:SI (plus:SI (symbol_ref:SI (\"s\")) ( 4)))");
  EXPECT_EQ(rtlText(add_constant_to_rtx(rtl_frame_base(), 16)), "(plus:SI (reg:SI 20 virtual-stack-vars) ( 16))");
  // IOR has no tree code in this mapping, and the count of tree codes stands for none. A caller
  // must check for it before using the result as an index.
  EXPECT_EQ(static_cast<int>(tree_code_for_rtx_code(IOR)), kTreeCodeCount);
  EXPECT_EQ(tree_code_for_rtx_code(SMAX), tree_code::max_expr);
  EXPECT_EQ(tree_code_for_rtx_code(DIV), tree_code::rdiv_expr);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(escapable([] { trunc_int_for_mode(1, SFmode); }));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("trunc_int_for_mode"));
}

TEST_F(ExpansionTest, MemoryAddressesAndForcedRegisters) {
  rtx s = new_rtx_s00(SYMBOL_REF, SImode, "u");
  st->functions.emit.optimizeZero = 1;
  EXPECT_EQ(memory_address(V4SFmode, s), s);  // legitimate, left in place
  st->functions.emit.optimizeZero = 0;
  // With the flag cleared the same symbol is no longer left in place: an insn that loads it into a
  // new pseudo is emitted, and the register is returned as the address. The register is also
  // recorded as a pointer with a known alignment.
  rtx forced = memory_address(V4SFmode, s);
  ASSERT_EQ(forced->code, REG);
  EXPECT_EQ(rtlText(PATTERN(fetch_last_insn())), "(set:SI (reg:SI 24) (symbol_ref:SI (\"u\")))");
  EXPECT_NE(reg_pointer_alignment(REGNO(forced)), 0u);
  // A constant forced into a register keeps its value as a note.
  rtx r = force_into_reg(SImode, get_const_int(7));
  EXPECT_EQ(r->code, REG);
  EXPECT_EQ(force_into_reg(SImode, r), r);
  // An illegitimate memory is an internal failure.
  rtx bad = make_mem(SImode, new_rtx_ee(MULT, SImode, make_raw_reg(SImode, 30), make_raw_reg(SImode, 31)));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(escapable([&] { validize_mem(bad); }));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("validize_mem"));
  testing::internal::CaptureStderr();
  // The source register is in SFmode and the request is for SImode. The helper copies without
  // converting, so differing modes are an internal failure.
  EXPECT_FALSE(escapable([] { copy_to_mode_reg(SImode, make_raw_reg(SFmode, 30)); }));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("copy_to_mode_reg"));
}

}  // namespace
}  // namespace qmtest

// ---- Declarations and constants outside the frame.

namespace qmtest {
namespace {

// Adds the constant tables and the function's constant pool to the expansion setup. The label
// counter is reset in TearDown so that label numbers do not run on from one test into the next.
class VarasmTest : public ExpansionTest {
 protected:
  void SetUp() override {
    ExpansionTest::SetUp();
    init_constant_tables();
    init_function_constant_pool();
  }
  void TearDown() override {
    release_constant_tables();
    reset_constant_label_counter();
    ExpansionTest::TearDown();
  }
  // The public and static flags make this a variable with storage at its own symbol. The same kind
  // of declaration without them is refused by make_decl_rtl, as the test below shows.
  tree globalVar(const char* n, tree type) {
    tree v = var(n, type);
    tcommon(v)->public_flag = 1;
    tcommon(v)->static_flag = 1;
    return v;
  }
  tree addressOf(tree v) { return build1_stat(tree_code::addr_expr, make_pointer_type(tree_type_of(v)), v); }
};

TEST_F(VarasmTest, GlobalsTakeMemoryAtTheirSymbol) {
  tree color = globalVar("color", vec(4));
  tcommon(color)->storage_qualifier = 14;  // uniform
  make_decl_rtl(color);
  rtx rtl = decl_rtl_of(color);
  ASSERT_NE(rtl, nullptr);
  EXPECT_THAT(plain(rtlText(rtl)), testing::StartsWith("(mem:V4SF (symbol_ref:SI (\"color\")) [0+0 S16 A128])"));
  EXPECT_EQ(SYMBOL_REF_DECL(XEXP(rtl, 0)), color);
  EXPECT_EQ(rtx_symbol_decl(XEXP(rtl, 0)), color);
  // A second call finds the memory already set and leaves it, so the pointer taken before stays
  // valid.
  make_decl_rtl(color);
  EXPECT_EQ(decl_rtl_of(color), rtl);
  tree f = function("main", voidNode());
  make_decl_rtl(f);
  EXPECT_EQ(plain(rtlText(decl_rtl_of(f))), "(mem:QI (symbol_ref:SI (\"main\")) [0 S1 A8])");
  // An automatic local or a parameter never comes here.
  for (tree d : {var("local", floatType), parm("p", floatType)}) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(escapable([&] { make_decl_rtl(d); }));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("make_decl_rtl"));
  }
}

TEST_F(VarasmTest, EqualConstantsShareOneDescriptor) {
  tree a = ctor(vec(4), {real(floatType, 1), real(floatType, 2), real(floatType, 3), real(floatType, 4)});
  tree b = ctor(vec(4), {real(floatType, 1), real(floatType, 2), real(floatType, 3), real(floatType, 4)});
  tree c = ctor(vec(3), {real(floatType, 1), real(floatType, 2), real(floatType, 3)});
  for (tree t : {a, b, c}) tcommon(t)->constant = 1;
  rtx ra = output_constant_def_contents(a, false);
  rtx rb = output_constant_def_contents(b, false);
  rtx rc = output_constant_def_contents(c, false);
  // The two trees are separate nodes with equal contents, and the comparison is of pointers: the
  // second lookup has to find the first descriptor. The vec3 begins with the same three values but
  // differs in type and length, so it gets its own label.
  EXPECT_EQ(ra, rb);
  EXPECT_NE(ra, rc);
  EXPECT_EQ(GET_MODE(ra), V4SFmode);
  EXPECT_TRUE(SYMBOL_REF_FLAGS(XEXP(ra, 0)) & kSymbolFlagTreeConstant);
  EXPECT_NE(std::string(XSTR(XEXP(ra, 0), 0)), XSTR(XEXP(rc, 0), 0));
  EXPECT_EQ(const_hash_1(a), const_hash_1(b));
  EXPECT_EQ(const_hash_1(make_string_cst(0, "")), 0u);
}

TEST_F(VarasmTest, PoolEntriesAreSharedPerFunction) {
  rtx two = make_const_double_real(SFmode, rtl_real_constant(2));
  rtx m1 = force_const_mem(SFmode, two);
  rtx m2 = force_const_mem(SFmode, two);
  ASSERT_TRUE(m1 && m2);
  // Each call makes a new memory expression, but both hold the address of the same pool entry.
  // That is why the pointers differ while the structural comparison succeeds.
  EXPECT_NE(m1, m2);
  EXPECT_TRUE(rtx_same_p(m1, m2));
  EXPECT_EQ(get_pool_constant(XEXP(m1, 0)), two);
  EXPECT_EQ(get_pool_mode(XEXP(m1, 0)), SFmode);
  // A constant added to a pool entry becomes an entry of its own.
  init_function_constant_pool();
  rtx m3 = force_const_mem(SFmode, two);
  EXPECT_FALSE(rtx_same_p(m1, m3));  // a new function starts an empty pool
  testing::internal::CaptureStderr();
  EXPECT_FALSE(escapable([] { get_pool_constant(new_rtx_s00(SYMBOL_REF, SImode, "x")); }));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("CONSTANT_POOL_ADDRESS_P"));
}

TEST_F(VarasmTest, StaticInitializersAndTheirRelocations) {
  tree a = globalVar("a", intType);
  tree self = initializer_self_constant();
  tree address = addressOf(a);
  tree ptr = tree_type_of(address);
  tree plus4 = build2_stat(tree_code::pointer_plus_expr, ptr, address, build_int_cst_type(sizeType, 4));
  // The result tells three cases apart: a declaration means the value is an address relative to
  // that symbol, the self constant means it needs no relocation, and null means it is no valid
  // constant. Here the added 4 does not change the base, so a comes back.
  EXPECT_EQ(initializer_constant_valid_p(plus4, ptr), a);
  tree asInt = [&](tree x) { return build1_stat(tree_code::convert_expr, intType, x); }(address);
  tree difference = build2_stat(tree_code::minus_expr, intType, asInt,
                                build1_stat(tree_code::convert_expr, intType, addressOf(a)));
  // Both sides are relative to a, so the relocation cancels out and the difference is a plain
  // number.
  EXPECT_EQ(initializer_constant_valid_p(difference, intType), self);
  // The address of a is constant but its contents are not, so naming the variable itself gives
  // null.
  EXPECT_EQ(initializer_constant_valid_p(a, intType), nullptr);
  EXPECT_EQ(initializer_constant_valid_p(intCst(3), intType), self);
  // The output walk checks what it cannot write.
  testing::internal::CaptureStderr();
  // This call is not wrapped in escapable because the failure is an ordinary error: it is reported
  // and the function returns.
  output_constant(a, 4, 32);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("too complicated"));
}

}  // namespace
}  // namespace qmtest
