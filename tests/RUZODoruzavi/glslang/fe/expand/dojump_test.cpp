// Conditional jumps: constant conditions emit nothing or one jump, negation
// swaps the labels, && and || make one label of their own, conditional
// expressions join at a drop-through label; comparisons fold to at most
// one jump; comparisons this target cannot branch on end the compile at
// once (a one-word comparison is never split into itself again); the
// pending stack adjustment stays 0 and emits nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fe/thread_record.h"
#include "expmed_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;

// Each test hands do_jump or a compare routine a false label F and a true label T, then reads the
// emitted chain back as a short string through flow(). A null label means that outcome falls
// through to whatever comes next, so the same condition is tried with one label and with both.
class Dojump : public ExpmedTest {
 protected:
  void SetUp() override {
    ExpmedTest::SetUp();
    F = new_code_label();
    T = new_code_label();
  }

  // The jumps and labels of the chain, the labels named F, T and L1, L2...
  // in the order they first appear; the chain is emptied.
  std::string flow() {
    // F and T are seeded so that they keep their names in every string. Any other label was made
    // by the routine under test and is numbered from L1 again on each call, which lets the
    // expected strings be written without knowing label numbers.
    std::map<rtx, std::string> names = {{F, "F"}, {T, "T"}};
    int next = 1;
    auto name = [&](rtx label) {
      auto it = names.find(label);
      if (it != names.end()) return it->second;
      return names[label] = "L" + std::to_string(next++);
    };
    std::string out;
    for (rtx insn = fetch_first_insn(); insn; insn = NEXT_INSN(insn)) {
      if (insn->code == JUMP_INSN) {
        // Operand 1 of the jump's pattern is its source. An unconditional jump has a plain
        // LABEL_REF there; anything else, such as a conditional source, prints as "?" and so
        // cannot pass for a folded jump.
        rtx src = XEXP(PATTERN(insn), 1);
        out += (out.empty() ? "" : "; ") + std::string("jump ") + (src->code == LABEL_REF ? name(XEXP(src, 0)) : "?");
      } else if (insn->code == CODE_LABEL) {
        out += (out.empty() ? "" : "; ") + std::string("label ") + name(insn);
      } else if (insn->code == INSN) {
        // Ordinary insns are shown without their pattern, just so that an expected string with
        // jumps alone also proves nothing else was computed. Insns of other kinds are left out of
        // the string.
        out += (out.empty() ? "" : "; ") + std::string("insn");
      }
    }
    // Without this the next case in a loop would also see the jumps of the previous one.
    truncate_insn_chain_after(nullptr);
    return out;
  }

  tree i(int64_t v) { return intCst(v); }
  // The operators are built as they stand, with no folding first. Were 0 && 1 reduced to 0
  // beforehand, its row with no false label would give an empty string instead of "jump L1; jump
  // T; label L1".
  tree bnot(tree a) { return build1_stat(tree_code::truth_not_expr, intType, a); }
  tree bin(tree_code c, tree a, tree b) { return build2_stat(c, intType, a, b); }

  rtx F = nullptr, T = nullptr;
};

TEST_F(Dojump, TreesOfConstants) {
  struct Case {
    const char* what;
    tree exp;
    bool withFalse, withTrue;
    const char* expected;
  };
  // In "0 && 1, no false label" the missing label is replaced by L1: operand 0 jumps to L1,
  // operand 1 still emits its unreachable jump to T, and L1 is placed last. In "1 ? 0 : 1, no true
  // label" the condition emits nothing, the first arm jumps to F, L1 starts the second arm, and
  // that arm jumps to L2, the drop-through label at the end.
  const Case cases[] = {
      {"0, true label only", i(0), false, true, ""},
      {"7, true label only", i(7), false, true, "jump T"},
      {"0, false label only", i(0), true, false, "jump F"},
      {"7, false label only", i(7), true, false, ""},
      {"0, both", i(0), true, true, "jump F"},
      {"!0", bnot(i(0)), true, true, "jump T"},
      {"!1", bnot(i(1)), true, true, "jump F"},
      {"!!0", bnot(bnot(i(0))), true, true, "jump F"},
      {"!0, true label only", bnot(i(0)), false, true, "jump T"},
      {"-3", build1_stat(tree_code::negate_expr, intType, i(3)), true, true, "jump T"},
      {"0 && 1, no false label", bin(tree_code::truth_andif_expr, i(0), i(1)), false, true,
       "jump L1; jump T; label L1"},
      {"1 && 1, no false label", bin(tree_code::truth_andif_expr, i(1), i(1)), false, true, "jump T; label L1"},
      {"1 && 0, both labels", bin(tree_code::truth_andif_expr, i(1), i(0)), true, true, "jump F"},
      {"1 & 0 as truth and", bin(tree_code::truth_and_expr, i(1), i(0)), true, true, "jump F"},
      {"0 || 0, no true label", bin(tree_code::truth_orif_expr, i(0), i(0)), true, false, "jump F; label L1"},
      {"1 || 0, no true label", bin(tree_code::truth_orif_expr, i(1), i(0)), true, false, "jump L1; jump F; label L1"},
      {"0 || 1, both labels", bin(tree_code::truth_orif_expr, i(0), i(1)), true, true, "jump T"},
      {"1 ? 0 : 1, no true label",
       build3_stat(tree_code::cond_expr, intType, i(1), i(0), i(1)), true, false,
       "jump F; label L1; jump L2; label L2"},
      {"0 ? 0 : 1, both labels", build3_stat(tree_code::cond_expr, intType, i(0), i(0), i(1)), true, true,
       "jump L1; jump F; label L1; jump T"},
      {"3 == 3", bin(tree_code::eq_expr, i(3), i(3)), true, true, "jump T"},
      {"3 != 3", bin(tree_code::ne_expr, i(3), i(3)), true, true, "jump F"},
      {"5 - 5", bin(tree_code::minus_expr, i(5), i(5)), true, true, "jump F"},
      {"x == 0 of a constant", bin(tree_code::eq_expr, i(4), i(0)), true, true, "jump F"},
  };
  for (const Case& c : cases) {
    do_jump(c.exp, c.withFalse ? F : nullptr, c.withTrue ? T : nullptr);
    EXPECT_EQ(flow(), c.expected) << c.what;
  }
  jump_if_false(i(0), F);
  EXPECT_EQ(flow(), "jump F");
  jump_if_true(i(2), T);
  EXPECT_EQ(flow(), "jump T");
  // An ordered comparison of constants: its first jump decides.
  do_jump(bin(tree_code::lt_expr, i(2), i(5)), F, T);
  // Only the start is checked, since further jumps may follow that are never reached once the
  // first one is taken.
  EXPECT_THAT(flow(), testing::StartsWith("jump T"));
  do_jump(bin(tree_code::ge_expr, i(2), i(5)), F, T);
  EXPECT_THAT(flow(), testing::StartsWith("jump F"));
}

TEST_F(Dojump, ComparisonsOfRtxThatFold) {
  struct Case {
    int64_t a, b;
    rtx_code code;
    bool withFalse, withTrue;
    const char* expected;
  };
  // The unsigned rows depend on the code alone, as the argument after it stays 0: -1 is the
  // largest unsigned word, so LTU against 1 goes to F and GTU to T. A row whose outcome has no
  // label expects an empty string.
  const Case cases[] = {
      {3, 4, LT, true, true, "jump T"},
      {4, 3, LT, true, true, "jump F"},
      {4, 3, LT, false, true, ""},
      {4, 3, LT, true, false, "jump F"},
      {3, 4, LT, true, false, ""},
      {-1, 1, LTU, true, true, "jump F"},
      {-1, 1, GTU, true, true, "jump T"},
      {7, 7, EQ, true, true, "jump T"},
  };
  for (const Case& c : cases) {
    do_compare_rtx_and_jump(get_const_int(c.a), get_const_int(c.b), c.code, 0, SImode, nullptr, c.withFalse ? F : nullptr,
                            c.withTrue ? T : nullptr);
    EXPECT_EQ(flow(), c.expected) << c.a << " " << GET_RTX_NAME(c.code) << " " << c.b;
  }
  // The same register on both sides of a two-word equality folds word by
  // word.
  rtx d = reg(DImode);
  do_compare_rtx_and_jump(d, d, EQ, 0, DImode, nullptr, F, T);
  EXPECT_EQ(flow(), "jump T");
  // With constant operands the answer comes back as a constant, here 1 for 3 < 4, and no insn is
  // emitted for a later jump to use.
  rtx cond = compare_and_get_condition(get_const_int(3), get_const_int(4), LT, 0, SImode, nullptr);
  EXPECT_EQ(cond, const1_rtx());
  EXPECT_EQ(flow(), "");
}

// Two-word comparisons word by word, on constants: every word comparison
// folds, and the first jump emitted decides.
TEST_F(Dojump, WordByWordOnConstants) {
  rtx five = get_const_int(5), six = get_const_int(6);
  // The low word of this value is 0 and the high word 1, while 5 has low word 5 and high word 0.
  // The low words alone would order the two the wrong way round, so the ordered cases below pass
  // only if the high words decide.
  rtx big = immed_double_const(int64_t(1) << 32, 0, DImode);
  jump_by_words_equality(DImode, five, five, F, T);
  EXPECT_EQ(flow(), "jump T");
  // The low words 5 and 6 differ and give the jump to F; the high words are both 0 and give
  // nothing. The closing jump to T is emitted regardless, and is reached only when no word
  // differed.
  jump_by_words_equality(DImode, five, six, F, T);
  EXPECT_EQ(flow(), "jump F; jump T");
  // With no false label a differing word still has to skip the final jump to T, so a label of the
  // routine's own is placed after it.
  jump_by_words_equality(DImode, five, six, nullptr, T);
  EXPECT_EQ(flow(), "jump L1; jump T; label L1");
  // The routine asks whether its first operand is greater than its second: 2^32 > 5 goes to T, and
  // with the operands exchanged, here also unsigned, to F.
  jump_by_words_ordered(DImode, 0, big, five, F, T);
  EXPECT_THAT(flow(), testing::StartsWith("jump T"));
  jump_by_words_ordered(DImode, 1, five, big, F, T);
  EXPECT_THAT(flow(), testing::StartsWith("jump F"));
  jump_by_words_ordered(DImode, 0, five, six, F, nullptr);
  EXPECT_THAT(flow(), testing::EndsWith("label L1"));
}

// The target has no compare-and-branch: a comparison of run-time values
// fails the compile at once, and a word-sized one is not split into words
// again.
TEST_F(Dojump, RunTimeComparisonsFailAtOnce) {
  struct Case {
    const char* what;
    machine_mode mode;
    rtx_code code;
    const char* report;
  };
  // The DI and TI rows name the same routine as SI because their word comparisons end up there as
  // well. For the float modes just the general error text is checked, not the routine.
  const Case cases[] = {
      {"SI", SImode, LT, "do_compare_rtx_and_jump"},
      {"SI unsigned", SImode, GEU, "do_compare_rtx_and_jump"},
      {"QI", QImode, EQ, "do_compare_rtx_and_jump"},
      {"DI by words", DImode, LT, "do_compare_rtx_and_jump"},
      {"DI equality by words", DImode, NE, "do_compare_rtx_and_jump"},
      {"TI", TImode, GTU, "do_compare_rtx_and_jump"},
      {"SF", SFmode, LT, "internal compiler error"},
      {"V4SF", V4SFmode, EQ, "internal compiler error"},
  };
  for (const Case& c : cases) {
    rtx a = reg(c.mode), b2 = reg(c.mode);
    EXPECT_THAT(failure([&] { do_compare_rtx_and_jump(a, b2, c.code, 0, c.mode, nullptr, F, T); }),
                HasSubstr(c.report))
        << c.what;
    // A failed expansion can leave insns behind, for instance from words handled before the
    // failure, so the chain is emptied before the next case.
    truncate_insn_chain_after(nullptr);
  }
  rtx x = reg(SImode);
  EXPECT_THAT(failure([&] { do_compare_rtx_and_jump(x, const0_rtx(), NE, 0, SImode, nullptr, nullptr, T); }),
              HasSubstr("do_compare_rtx_and_jump"));
  truncate_insn_chain_after(nullptr);
  tree v = var("v", intType);
  // A bare variable is a condition too: it is tested as a value, and so ends in the same compare
  // routine as an explicit comparison.
  EXPECT_THAT(failure([&] { do_jump(v, F, T); }), HasSubstr("do_compare_rtx_and_jump"));
  truncate_insn_chain_after(nullptr);
  EXPECT_THAT(failure([&] { do_jump(bin(tree_code::lt_expr, v, i(3)), F, T); }), HasSubstr("do_compare_rtx_and_jump"));
  truncate_insn_chain_after(nullptr);
  EXPECT_THAT(failure([&] { compare_and_get_condition(x, reg(SImode), LT, 0, SImode, nullptr); }),
              HasSubstr("internal compiler error"));
  truncate_insn_chain_after(nullptr);
  // Here do_jump itself gives up on the kind of expression, before any comparison, although both
  // operands are constants.
  EXPECT_THAT(failure([&] { do_jump(bin(tree_code::compound_expr, i(1), i(0)), F, T); }), HasSubstr("do_jump"));
}

TEST_F(Dojump, NestingIsBounded) {
  tree exp = i(0);
  // The tree is built in a loop, so the depth is met first by do_jump, which goes down one level
  // per negation. It has to stop with a report rather than exhaust the stack.
  for (int n = 0; n < 100000; ++n) exp = bnot(exp);
  testing::internal::CaptureStderr();
  const bool finished = escapable([&] { do_jump(exp, F, T); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(finished);
  EXPECT_THAT(err, HasSubstr("nested too deeply"));
}

TEST_F(Dojump, PendingStackAdjustmentStaysZeroAndEmitsNothing) {
  EXPECT_EQ(pending_stack_adjust(), 0);
  flush_pending_stack_adjust();
  // The accessors return references, so the test can plant a value that expansion would not
  // produce. While the hold-back count is 1 a flush leaves the 16 alone; once it is 0 the flush
  // resets the value, still without an insn.
  pending_stack_adjust() = 16;
  pending_stack_hold_back() = 1;
  flush_pending_stack_adjust();
  EXPECT_EQ(pending_stack_adjust(), 16);
  pending_stack_hold_back() = 0;
  flush_pending_stack_adjust();
  EXPECT_EQ(pending_stack_adjust(), 0);
  pending_stack_adjust() = 4;
  // Unlike drop, clear leaves the 4 in place here, so the two calls are not interchangeable.
  clear_pending_stack_adjust();
  EXPECT_EQ(pending_stack_adjust(), 4);
  drop_pending_stack_adjust();
  EXPECT_EQ(pending_stack_adjust(), 0);
  // The chain has not been emptied since the test began, so this one check covers all the calls
  // above.
  EXPECT_EQ(flow(), "");
  // The per-function emit state starts it at 0 again.
  pending_stack_adjust() = 8;
  reset_function_state();
  init_emit();
  // The field is read directly from the thread's state, which also ties the accessor used above to
  // this field.
  EXPECT_EQ(st->functions.emit.pendingStackAdjust, 0);
}

}  // namespace
}  // namespace qmtest
