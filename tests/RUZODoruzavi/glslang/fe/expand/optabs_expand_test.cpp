// The generic expanders: operations with a pattern give one insn, the
// replacements (word by word, two-word shifts and rotates, wider modes)
// compute the operation's value, every strategy that gives none leaves the
// insn chain exactly as it was, and the library, compare-and-jump and
// float/integer roads end in an internal failure that fails the compile and
// leaves the next one on the thread working.
#include <functional>

#include "fe/calls.h"
#include "fe/insn_patterns.h"
#include "fe/optabs.h"
#include "fe/recog.h"
#include "fe/rtlanal.h"
#include "fe/thread_record.h"
#include "interface/rtl_dump.h"
#include "../rtl_evaluator.h"
#include "values_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;

// Fixture for the expander tests. A test makes fresh registers, calls an expander and then reads
// the chain it left: by count, by text, or by running the insns on RtlEvaluator and comparing the
// value. chain() returns the text and also empties the chain, so cases that share one test end
// with it, and the next count starts from zero.
class OptabsExpand : public ExpandValuesTest {
 protected:
  rtx reg(machine_mode m) { return gen_reg_rtx(m); }
  rtx mem(machine_mode m, const char* name) { return make_mem(m, new_rtx_s00(SYMBOL_REF, SImode, name)); }

  // Runs an expander that must give none and checks the chain is untouched.
  template <typename F>
  void expectNoneAndUndone(F&& fn, const char* what) {
    SCOPED_TRACE(what);
    // The earlier insn gives `last` a real insn to point to, so NEXT_INSN(last) can be read below,
    // and an expander that wiped the whole chain instead of its own part would be noticed.
    emit_insn_at_end(new_rtx_ee(SET, VOIDmode, reg(SImode), const1_rtx()));  // something before
    rtx last = fetch_last_insn();
    const int count = insnCount();
    EXPECT_EQ(fn(), nullptr);
    // Three checks because each sees a different leftover: the pointer shows that the tail is the
    // same insn and not a re-emitted copy, the count shows insns slipped in before it, and the
    // null link shows a tail that was cut off only by moving the end pointer.
    EXPECT_EQ(fetch_last_insn(), last) << "the chain ends where it ended";
    EXPECT_EQ(insnCount(), count);
    EXPECT_EQ(NEXT_INSN(last), nullptr);
    chain();
  }

  // x with every paradoxical subreg read as the zero extension of its
  // register: the upper bits are left open, and no result may read them.
  static rtx lowered(rtx x) {
    // Paradoxical means the outer mode is wider than the register: (subreg:SI (reg:HI)) reads 4
    // bytes of a 2-byte register and becomes (zero_extend:SI (reg:HI)).
    if (x->code == SUBREG && GET_MODE_SIZE(GET_MODE(x)) > GET_MODE_SIZE(GET_MODE(SUBREG_REG(x))))
      return new_rtx_e(ZERO_EXTEND, GET_MODE(x), SUBREG_REG(x));
    const char* fmt = GET_RTX_FORMAT(x->code);
    // Operands are replaced in place, so the caller must pass an expression it owns. Only 'e'
    // operands are followed; vectors of expressions are left as they are.
    for (int i = 0; fmt[i]; ++i)
      if (fmt[i] == 'e' && XEXP(x, i)) XEXP(x, i) = lowered(XEXP(x, i));
    return x;
  }

  // Runs the chain's sets on the evaluator: registers and words of them.
  void run(RtlEvaluator& ev) {
    // Walks the chain in order, so registers set by one insn are there for the next. Input
    // registers have to be given values before the call. A failed assertion here returns from this
    // helper only, not from the test that called it.
    for (rtx insn = fetch_first_insn(); insn; insn = NEXT_INSN(insn)) {
      if (insn->code != INSN) continue;
      rtx p = PATTERN(insn);
      // Of a PARALLEL only the first element is executed; the rest is ignored.
      if (p->code == PARALLEL) p = XVECEXP(p, 0, 0);
      if (p->code != SET) continue;
      rtx d = XEXP(p, 0);
      // The source is copied because lowered() rewrites its argument, and the insn in the chain
      // must stay as the expander emitted it. The destination's mode goes along because an integer
      // constant carries no mode of its own.
      rtl_value v = ev.eval(lowered(copy_rtx(XEXP(p, 1))), GET_MODE(d));
      ASSERT_TRUE(v.defined) << rtlText(p);
      if (d->code == REG) {
        ev.setReg(REGNO(d), v.c[0], v.c[1], v.c[2], v.c[3]);
      } else {
        ASSERT_EQ(d->code, SUBREG) << rtlText(p);
        rtx inner = SUBREG_REG(d);
        rtl_value cur = ev.eval(inner);
        // The first word written to a fresh register finds no old value; the other bits then count
        // as 0 until their own insn sets them.
        const u128 old = cur.defined ? cur.c[0] : 0;
        // Byte offset to bit offset, with the low word at byte 0: an SI subreg at byte 4 of a DI
        // register covers bits 32 to 63. The mask clears just those bits and the new word is put
        // there, so the low word survives.
        const uint32_t at = 8u * uint32_t(SUBREG_BYTE(d));
        const u128 mask = maskOf(GET_MODE(d));
        ev.setReg(REGNO(inner), (old & ~(mask << at)) | ((v.c[0] & mask) << at));
      }
    }
  }
  // Gives the low 64 bits of component 0, unmasked. For modes narrower than that the caller masks
  // the result itself.
  uint64_t valueOf(RtlEvaluator& ev, rtx x) {
    rtl_value v = ev.eval(x);
    EXPECT_TRUE(v.defined);
    return uint64_t(v.c[0]);
  }
};

TEST_F(OptabsExpand, AdditionFromThePatternInEveryModeThatHasOne) {
  for (machine_mode m : {SImode, SFmode, V2SFmode, V3SFmode, V4SFmode, V2SImode, V3SImode, V4SImode}) {
    SCOPED_TRACE(GET_MODE_NAME(m));
    rtx a = reg(m), b = reg(m);
    // method_direct allows no substitute road, so a result here has to come from the mode's own
    // pattern, as a single insn.
    rtx r = expand_simple_binop(m, PLUS, a, b, nullptr, 0, method_direct);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(GET_MODE(r), m);
    ASSERT_EQ(insnCount(), 1);
    rtx insn = fetch_last_insn();
    // The emitted insn must be recognized as the very pattern that the add table lists for this
    // mode, and its destination must be the register handed back.
    EXPECT_EQ(match_insn_pattern(PATTERN(insn), insn, nullptr), optab_handler(optab_table(kOpAdd), m));
    EXPECT_EQ(XEXP(PATTERN(insn), 0), r);
    chain();
  }
  // x - c is x + (-c).
  rtx x = reg(SImode);
  rtx r = expand_simple_binop(SImode, MINUS, x, get_const_int(5), nullptr, 0, method_direct);
  ASSERT_NE(r, nullptr);
  rtx insn = fetch_last_insn();
  // Insn code 0 is a real pattern, so 0 here means a match and not a failure. The constant 5
  // reaches the insn negated, as -5, which is why an addition pattern matches a MINUS request.
  EXPECT_EQ(match_insn_pattern(PATTERN(insn), insn, nullptr), 0) << "addsi3";
  EXPECT_THAT(chain(), HasSubstr("(plus:SI (reg:SI " + std::to_string(REGNO(x)) + ") ( -5))"));
}

// The method argument decides how far an expander may go. SI division gives none with
// method_widen, while the same division with method_library_widen goes on to a library call and
// ends in a failure, as the table of failing roads below shows.
TEST_F(OptabsExpand, StrategiesThatGiveNoneLeaveTheChainAsItWas) {
  rtx si = reg(SImode), si2 = reg(SImode), sf = reg(SFmode), v4 = reg(V4SFmode), df = reg(DFmode);
  rtx m0 = mem(V2V2SFmode, "a"), m1 = mem(V2V2SFmode, "b");
  expectNoneAndUndone([&] { return expand_simple_binop(V2V2SFmode, PLUS, m0, m1, nullptr, 0, method_library_widen); },
                      "add in a matrix mode");
  expectNoneAndUndone([&] { return expand_simple_binop(SImode, DIV, si, si2, nullptr, 0, method_widen); },
                      "div in SI, widening only");
  expectNoneAndUndone([&] { return expand_simple_binop(SImode, UDIV, si, si2, nullptr, 1, method_direct); },
                      "udiv in SI, direct");
  expectNoneAndUndone([&] { return expand_simple_unop(V4SFmode, NEG, v4, nullptr, 0); }, "neg in V4SF");
  expectNoneAndUndone([&] { return expand_simple_binop(SImode, ROTATE, si, si2, nullptr, 0, method_widen); },
                      "rotate by a register");
  expectNoneAndUndone([&] { return expand_simple_binop(SImode, ROTATERT, si, get_const_int(3), nullptr, 0, method_widen); },
                      "rotatert by a constant");
  expectNoneAndUndone([&] { return expand_simple_binop(V4SFmode, MINUS, v4, v4, nullptr, 0, method_widen); },
                      "sub in V4SF");
  expectNoneAndUndone([&] { return expand_simple_binop(SFmode, DIV, sf, sf, nullptr, 0, method_widen); },
                      "div in SF");
  // The double modes' codes have no pattern rows: never fetched, so no insn.
  expectNoneAndUndone([&] { return expand_simple_unop(DFmode, ABS, df, nullptr, 0); }, "abs in DF");
  expectNoneAndUndone([&] { return expand_simple_binop(DFmode, PLUS, df, df, nullptr, 0, method_widen); },
                      "add in DF");
  expectNoneAndUndone([&] { return expand_abs_without_jump(DFmode, df, nullptr, 0); }, "abs in DF without a jump");
  expectNoneAndUndone([&] { return expand_simple_unop(SImode, CLZ, si, nullptr, 1); }, "clz in SI");
  expectNoneAndUndone([&] { return expand_simple_unop(SImode, BSWAP, si, nullptr, 1); }, "bswap in SI");
  expectNoneAndUndone([&] { return expand_simple_unop(SFmode, SQRT, sf, nullptr, 0); }, "sqrt in SF");
  // This expander reports by a bool instead of a null rtx, so it cannot go through
  // expectNoneAndUndone.
  EXPECT_FALSE(expand_twoval_binop(optab_table(kOpDivmod), si, si2, reg(SImode), reg(SImode), 0));
}

TEST_F(OptabsExpand, WordByWordAndWiderModesComputeTheValue) {
  // Both values have bits in each half, so a swapped or skipped word changes the result. For AND
  // the low words give 0x89abcdef & 0xf0f0f0f0 = 0x80a0c0e0 and the high words 0x81234567 &
  // 0x0ff00ff0 = 0x01200560.
  const uint64_t a = 0x8123456789abcdefull, b = 0x0ff00ff0f0f0f0f0ull;
  const struct {
    rtx_code code;
    machine_mode mode;
    // How many insns carry the operation itself: two for a DI value, one per word, and one for a
    // narrow value computed in a wider mode. Insns that only move or extend are not counted.
    int insns;
    uint64_t expected;
  } cases[] = {
      {AND, DImode, 2, a & b},
      {IOR, DImode, 2, a | b},
      {XOR, DImode, 2, a ^ b},
      {AND, QImode, 1, (a & b) & 0xff},
      {IOR, HImode, 1, (a | b) & 0xffff},
      {XOR, HImode, 1, (a ^ b) & 0xffff},
      {PLUS, HImode, 1, (a + b) & 0xffff},
      {MINUS, QImode, 1, (a - b) & 0xff},
      {SMIN, HImode, 1, uint64_t(int16_t(a) < int16_t(b) ? int16_t(a) : int16_t(b)) & 0xffff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(GET_RTX_NAME(c.code)) + " " + GET_MODE_NAME(c.mode));
    rtx x = reg(c.mode), y = reg(c.mode);
    rtx r = expand_simple_binop(c.mode, c.code, x, y, nullptr, 0, method_widen);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(GET_MODE(r), c.mode);
    RtlEvaluator ev;
    // Inputs are cut to the mode, as a register of that mode holds no more. In HI the addition is
    // then 0xcdef + 0xf0f0 = 0x1bedf, and the expected value drops the carry: 0xbedf.
    ev.setReg(REGNO(x), a & maskOf(c.mode));
    ev.setReg(REGNO(y), b & maskOf(c.mode));
    int ops = 0;
    for (rtx insn = fetch_first_insn(); insn; insn = NEXT_INSN(insn))
      if (insn->code == INSN && PATTERN(insn)->code == SET &&
          GET_RTX_NAME(XEXP(PATTERN(insn), 1)->code) == std::string(GET_RTX_NAME(c.code)))
        ++ops;
    EXPECT_EQ(ops, c.insns);
    run(ev);
    // A result computed in a wider mode may have anything above the narrow mode's bits, so only
    // the bits of c.mode are compared.
    EXPECT_EQ(valueOf(ev, r) & maskOf(c.mode), c.expected);
    chain();
  }
  // Bitwise not of a two-word value, word by word.
  rtx x = reg(DImode);
  rtx r = expand_simple_unop(DImode, NOT, x, nullptr, 0);
  ASSERT_NE(r, nullptr);
  // Two insns in all: each NOT writes its word of the result directly, with no move after it.
  EXPECT_EQ(insnCount(), 2);
  RtlEvaluator ev;
  ev.setReg(REGNO(x), a);
  run(ev);
  EXPECT_EQ(valueOf(ev, r), ~a);
  chain();
}

TEST_F(OptabsExpand, TwoWordShiftsAndRotatesByConstants) {
  const uint64_t a = 0x8123456789abcdefull;
  // The counts cover shifts within a word, by exactly one word and beyond it. By 32 a rotate just
  // swaps the words, giving 0x89abcdef81234567; by 40 a logical right shift leaves 0x812345, which
  // is the high word shifted by 8. A count of 0 is left to the end of the test, because `64 - n`
  // would then be a shift by 64, undefined in C++.
  for (int n : {1, 5, 31, 32, 33, 40, 63}) {
    const struct {
      rtx_code code;
      uint64_t expected;
    } cases[] = {
        {ASHIFT, a << n},
        {LSHIFTRT, a >> n},
        {ASHIFTRT, uint64_t(int64_t(a) >> n)},
        {ROTATE, (a << n) | (a >> (64 - n))},
        {ROTATERT, (a >> n) | (a << (64 - n))},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(GET_RTX_NAME(c.code)) + " by " + std::to_string(n));
      rtx x = reg(DImode);
      // The unsigned flag is set for the logical right shift alone. The value has its top bit set,
      // so an arithmetic shift done as a logical one gives a different result.
      rtx r = expand_simple_binop(DImode, c.code, x, get_const_int(n), nullptr, c.code == LSHIFTRT, method_widen);
      ASSERT_NE(r, nullptr);
      RtlEvaluator ev;
      ev.setReg(REGNO(x), a);
      run(ev);
      EXPECT_EQ(valueOf(ev, r), c.expected);
      chain();
    }
  }
  // A shift by 0 is the operand itself.
  rtx x = reg(DImode);
  // The comparison is by pointer: the operand comes back itself, not a copy in a new register.
  EXPECT_EQ(expand_simple_binop(DImode, ASHIFT, x, const0_rtx(), nullptr, 0, method_widen), x);
  EXPECT_EQ(chain(), "");
}

TEST_F(OptabsExpand, ConstantsFoldAndResultsLandInTheTarget) {
  // With two constant operands the sum is worked out at once, so no register is made and no insn
  // emitted.
  rtx five = simplify_expand_binary_operation(SImode, optab_table(kOpAdd), get_const_int(2), get_const_int(3),
                                              nullptr, 0, method_direct);
  EXPECT_EQ(five, get_const_int(5));
  EXPECT_EQ(chain(), "");
  rtx t = reg(SImode), x = reg(SImode), y = reg(SImode);
  // The bool tells whether the value is now in t. When it is false, as for the division below, the
  // chain has to be left empty too.
  EXPECT_TRUE(force_expand_binary_operation(SImode, optab_table(kOpMul), x, y, t, 0, method_direct));
  EXPECT_THAT(chain(), HasSubstr("(set (reg:SI " + std::to_string(REGNO(t)) + ") (mult:SI"));
  EXPECT_FALSE(force_expand_binary_operation(SImode, optab_table(kOpDiv), x, y, t, 0, method_widen));
  EXPECT_EQ(chain(), "");
  // neg and abs in SI and SF from their patterns; abs in SI without one
  // would be built of a shift, a xor and a subtraction.
  for (machine_mode m : {SImode, SFmode}) {
    rtx v = reg(m);
    EXPECT_NE(expand_simple_unop(m, NEG, v, nullptr, 0), nullptr);
    EXPECT_NE(expand_abs_without_jump(m, v, nullptr, 0), nullptr);
    // One insn each for neg and abs, so abs came from its pattern and not from a longer
    // replacement.
    EXPECT_EQ(insnCount(), 2);
    chain();
  }
  // The unsigned either-sign division has no road in SI.
  EXPECT_EQ(expand_binary_either_sign(SImode, optab_table(kOpUdiv), optab_table(kOpDiv), x, y, nullptr, 1,
                                      method_widen),
            nullptr);
  // Neither the unsigned nor the signed attempt may leave insns behind.
  EXPECT_EQ(chain(), "");
}

TEST_F(OptabsExpand, EqualNotesOnMultiInsnResults) {
  rtx t = reg(SImode), a = reg(SImode), b = reg(SImode), other = reg(SImode);
  // Builds a two-insn computation of a + b, going through firstDest and ending in lastDest. It is
  // built in a sequence of its own, so it stays out of the main chain; the first insn must be
  // fetched before the sequence is finished, as that brings the outer chain back.
  auto list = [&](rtx firstDest, rtx lastDest) {
    begin_insn_sequence();
    emit_insn_at_end(new_rtx_ee(SET, VOIDmode, firstDest, a));
    emit_insn_at_end(new_rtx_ee(SET, VOIDmode, lastDest, new_rtx_ee(PLUS, SImode, firstDest, b)));
    rtx insns = fetch_first_insn();
    finish_insn_sequence();
    return insns;
  };
  auto lastOf = [](rtx insns) {
    while (NEXT_INSN(insns)) insns = NEXT_INSN(insns);
    return insns;
  };
  // The last insn does not set the target: no note, accepted as it is.
  rtx l1 = list(other, other);
  // True means the list can be used, whether or not a note was attached, so the note is looked up
  // separately.
  EXPECT_TRUE(add_equal_note(l1, t, PLUS, a, b));
  EXPECT_EQ(find_reg_note(lastOf(l1), REG_EQUAL, nullptr), nullptr);
  // It does: a note of the operation.
  rtx l2 = list(other, t);
  // Here other = a and then t = other + b, so the note (plus a b) states what the last insn
  // computes.
  EXPECT_TRUE(add_equal_note(l2, t, PLUS, a, b));
  rtx note = find_reg_note(lastOf(l2), REG_EQUAL, nullptr);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(XEXP(note, 0)->code, PLUS);
  // The target is an operand and an earlier insn sets it: refused.
  rtx l3 = list(t, t);
  // The first insn already overwrites t, so by the last insn a note of t + b would speak of a t
  // that no longer holds the operand. False rejects the list.
  EXPECT_FALSE(add_equal_note(l3, t, PLUS, t, b));
  // A comparison code gets no note.
  rtx l4 = list(other, t);
  EXPECT_TRUE(add_equal_note(l4, t, LT, a, b));
  EXPECT_EQ(find_reg_note(lastOf(l4), REG_EQUAL, nullptr), nullptr);
}

TEST_F(OptabsExpand, RoadsThatEndInAnInternalFailure) {
  rtx si = reg(SImode), si2 = reg(SImode), sf = reg(SFmode), v4 = reg(V4SFmode), di = reg(DImode);
  // `report` names the function in which the road must stop, so a case that fails somewhere else
  // is caught. A block comparison without a size stops in prepare_cmp_insn; with the size 16 it
  // passes that point and stops in emit_cmp_and_jump_insn_1.
  const struct {
    const char* what;
    std::function<void()> fn;
    const char* report;
  } cases[] = {
      {"div in SI with the library", [&] { expand_simple_binop(SImode, DIV, si, si2, nullptr, 0, method_library_widen); },
       "emit_library_call_value"},
      // The word comparison of the carry ends at once: this target cannot
      // branch on one.
      {"add in DI: the carry needs a comparison",
       [&] { expand_simple_binop(DImode, PLUS, di, di, nullptr, 0, method_widen); }, "do_compare_rtx_and_jump"},
      {"div in SF with the library", [&] { expand_binary_operation(SFmode, optab_table(kOpDiv), sf, sf, nullptr, 0, method_library); },
       "emit_library_call_value"},
      {"a code without a table", [&] { expand_simple_binop(SImode, DP3, si, si2, nullptr, 0, method_direct); },
       "expand_simple_binop"},
      {"a unary code without a table", [&] { expand_simple_unop(SImode, SIN, si, nullptr, 0); }, "expand_simple_unop"},
      {"a ternary operation without a pattern",
       [&] { expand_ternary_op(SImode, optab_table(kOpMovcc), si, si2, si, nullptr, 0); }, "expand_ternary_op"},
      {"a unary insn code without a pattern", [&] { emit_unop_insn(kInsnCodeNone, si, si2, NEG); }, "emit_unop_insn"},
      {"a double insn code has no pattern either", [&] { emit_unop_insn(96, sf, sf, NEG); }, "emit_unop_insn"},
      {"two results without one target",
       [&] { expand_twoval_binop_libfunc(optab_table(kOpDivmod), si, si2, nullptr, nullptr, DIV); },
       "expand_twoval_binop_libfunc"},
      {"compare SI against 0", [&] { emit_cmp_and_jump_insns(si, const0_rtx(), LT, nullptr, SImode, 0, new_code_label()); },
       "emit_library_call_value"},
      {"compare V4SF", [&] { emit_cmp_and_jump_insns(v4, v4, EQ, nullptr, V4SFmode, 0, new_code_label()); },
       "prepare_cmp_insn"},
      {"compare SF", [&] { emit_cmp_and_jump_insns(sf, sf, LT, nullptr, SFmode, 0, new_code_label()); },
       "emit_library_call_value"},
      {"compare SF with no routine", [&] { emit_cmp_and_jump_insns(sf, sf, UNEQ, nullptr, SFmode, 0, new_code_label()); },
       "prepare_float_lib_cmp"},
      {"compare blocks without a size",
       [&] { emit_cmp_and_jump_insns(mem(BLKmode, "x"), mem(BLKmode, "y"), EQ, nullptr, BLKmode, 0, new_code_label()); },
       "prepare_cmp_insn"},
      {"compare blocks with a size",
       [&] {
         emit_cmp_and_jump_insns(mem(BLKmode, "x"), mem(BLKmode, "y"), EQ, get_const_int(16), BLKmode, 0,
                                 new_code_label());
       },
       "emit_cmp_and_jump_insn_1"},
      {"a swap that changes the condition without a label",
       [&] { emit_compare_insns(get_const_int(3), si, LT, nullptr, SImode, 0); }, "emit_cmp_and_jump_insns"},
      {"float of SI", [&] { expand_float(sf, si, 0); }, "emit_library_call_value"},
      {"float of HI", [&] { expand_float(sf, reg(HImode), 0); }, "emit_library_call_value"},
      {"float of V4SI", [&] { expand_float(v4, reg(V4SImode), 0); }, "expand_float"},
      {"float of a constant", [&] { expand_float(sf, get_const_int(3), 0); }, "expand_float"},
      {"fix into HI", [&] { expand_fix(reg(HImode), sf, 0); }, "emit_library_call_value"},
      {"fix of V4SF", [&] { expand_fix(reg(V4SImode), v4, 0); }, "expand_fix"},
      {"a fixed-point conversion", [&] { expand_fixed_convert(si, sf, 0, 0); }, "expand_fixed_convert"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::function<void()> road = c.fn;
    EXPECT_THAT(failure(road), HasSubstr(c.report));
    // A road may have emitted insns before it failed; they are dropped so that the next case
    // starts with an empty chain.
    chain();
  }
  // The routines the roads reached were named on the way.
  for (const char* name : {"__divsi3", "__cmpsi2", "__ltsf2", "__floatsisf", "__fixsfsi"})
    EXPECT_NE(identifier_lookup_existing(name), nullptr) << name;
}

TEST_F(OptabsExpand, NoComparisonInAnyModeForAnyPurpose) {
  // Relies on the comparison codes lying together in the enum from NE to LTGT. With no mode able
  // to compare, the compare-and-jump cases above can only end in a library call or an internal
  // failure.
  for (int code = NE; code <= LTGT; ++code)
    for (int m = 0; m < kRtlModes; ++m)
      for (int purpose = 0; purpose < 3; ++purpose)
        ASSERT_FALSE(can_compare_in_mode(rtx_code(code), machine_mode(m), purpose))
            << GET_RTX_NAME(code) << " " << GET_MODE_NAME(machine_mode(m)) << " " << purpose;
  // There is no insn code for SF to SI with either value of the last argument.
  EXPECT_EQ(fix_insn_code(SImode, SFmode, 0).icode, kInsnCodeNone);
  EXPECT_EQ(fix_insn_code(SImode, SFmode, 1).icode, kInsnCodeNone);
}

// A road that ends in an internal failure fails the compile that takes it,
// with its report, and the next compile on the thread works.
class OptabsCompile : public FeTest {
 protected:
  // Takes the hook off even if a test ended before its own reset, and before the base teardown
  // runs, so that no later compile on this state would call it.
  void TearDown() override {
    st->failure.afterParseHook = nullptr;
    FeTest::TearDown();
  }
  // Compiles a minimal valid shader, so a failure can only come from the hook. Returns 0 on
  // success and puts whatever was written to stderr in *err; the capture has to start before the
  // compile and be collected right after it.
  int32_t compile(std::string* err) {
    static const char* const source[] = {"void main() {}\n"};
    set_compile_language(0, 0);
    testing::internal::CaptureStderr();
    const int32_t failed = compile_glsl_unit(1, source);
    *err = testing::internal::GetCapturedStderr();
    // The unit is released after each compile, and the pointer cleared so that nothing later finds
    // or releases it a second time.
    release_unit_dump(s->finishedUnit);
    s->finishedUnit = nullptr;
    return failed;
  }
};

TEST_F(OptabsCompile, AFailedRoadFailsOnlyItsCompile) {
  // The roads are plain function pointers, so their lambdas can capture nothing and build their
  // own registers with fixed numbers once the hook runs inside the compile.
  const struct {
    void (*road)();
    const char* report;
  } cases[] = {
      {[] { expand_fix(make_raw_reg(SImode, 30), make_raw_reg(SFmode, 31), 0); }, "emit_library_call_value"},
      {[] { expand_float(make_raw_reg(V4SFmode, 30), make_raw_reg(V4SImode, 31), 0); }, "expand_float"},
      {[] {
         emit_cmp_and_jump_insns(make_raw_reg(V4SFmode, 30), make_raw_reg(V4SFmode, 31), LT, nullptr, V4SFmode, 0,
                                 new_code_label());
       },
       "prepare_cmp_insn"},
  };
  std::string err;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    st->failure.afterParseHook = c.road;
    EXPECT_EQ(compile(&err), 1);
    EXPECT_THAT(err, HasSubstr("internal compiler error"));
    EXPECT_THAT(err, HasSubstr(c.report));
    // The escape must be gone once the compile has returned, since it would lead back into a call
    // that no longer exists.
    EXPECT_EQ(st->failure.escape, nullptr);
    st->failure.afterParseHook = nullptr;
    // The same source without the hook must compile with nothing on stderr, which shows that the
    // failure left no state behind on the thread.
    EXPECT_EQ(compile(&err), 0);
    EXPECT_EQ(err, "");
  }
}

}  // namespace
}  // namespace qmtest
