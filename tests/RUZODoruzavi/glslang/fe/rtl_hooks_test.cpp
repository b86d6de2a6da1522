// The RTL hook record and the comparison codes: every cell of the five code
// routines, the reversal of comparisons by operand mode and through the
// setter of a condition-code register, and the low parts of values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fe/emit_rtl.h"
#include "fe/rtl_hooks.h"
#include "target_fixture.h"

namespace qmtest {
namespace {

// Checks comparison codes from the bottom up: first the routines that map one code to another,
// then reversal that looks at operand modes, then reversal that walks back through the insn chain,
// and last the low-part hooks. Most expectations are tables of names, which codeNamed turns into
// codes. internalFailure runs a lambda and gives back the text of the internal error it raised, or
// an empty string if it returned normally. Options and the insn chain are thread state, so a
// change made inside a test holds for the lines after it, until it is put back or init_emit starts
// a new chain.
class RtlHooks : public TargetTest {
 protected:
  static rtx_code codeNamed(const std::string& name) {
    if (name == "none") return UNKNOWN;
    // A linear search by printed name. A misspelt name fails the test as well as giving UNKNOWN,
    // so it cannot pass unnoticed as "none".
    for (int c = 0; c < NUM_RTX_CODE; ++c)
      if (name == GET_RTX_NAME(c)) return static_cast<rtx_code>(c);
    ADD_FAILURE() << name;
    return UNKNOWN;
  }
  rtx pseudo(machine_mode mode) { return gen_reg_rtx(mode); }
};

TEST_F(RtlHooks, TheFiveCodeRoutinesCellByCell) {
  // code, reverse, reverse-maybe-unordered, swap, unsigned, signed; "" is a
  // code the routine does not take.
  const char* table[18][6] = {
      {"ne", "eq", "eq", "ne", "ne", "ne"},
      {"eq", "ne", "ne", "eq", "eq", "eq"},
      {"ge", "lt", "unlt", "le", "geu", "ge"},
      {"gt", "le", "unle", "lt", "gtu", "gt"},
      {"le", "gt", "ungt", "ge", "leu", "le"},
      {"lt", "ge", "unge", "gt", "ltu", "lt"},
      {"geu", "ltu", "", "leu", "geu", "ge"},
      {"gtu", "leu", "", "ltu", "gtu", "gt"},
      {"leu", "gtu", "", "geu", "leu", "le"},
      {"ltu", "geu", "", "gtu", "ltu", "lt"},
      {"unordered", "ordered", "ordered", "unordered", "", ""},
      {"ordered", "unordered", "unordered", "ordered", "", ""},
      {"uneq", "none", "ltgt", "uneq", "", ""},
      {"unge", "none", "lt", "unle", "", ""},
      {"ungt", "none", "le", "unlt", "", ""},
      {"unle", "none", "gt", "unge", "", ""},
      {"unlt", "none", "ge", "ungt", "", ""},
      {"ltgt", "none", "uneq", "ltgt", "", ""},
  };
  using routine = rtx_code (*)(rtx_code);
  // The order must follow the table's columns, as routines[r] is checked against row[r + 1]. For
  // "ge", swap_condition is r = 2 and is checked against row[3], "le": a >= b is the same as b <=
  // a.
  const std::pair<routine, const char*> routines[5] = {
      {reverse_condition, "reverse_condition"},
      {reverse_condition_maybe_unordered, "reverse_condition_maybe_unordered"},
      {swap_condition, "swap_condition"},
      {unsigned_condition, "unsigned_condition"},
      {signed_condition, "signed_condition"},
  };
  for (const auto& row : table) {
    const rtx_code code = codeNamed(row[0]);
    for (int r = 0; r < 5; ++r) {
      const std::string cell = row[r + 1];
      rtx_code got = UNKNOWN;
      // Every routine is called through internalFailure, because for some cells the expected
      // outcome is an internal error and not a code.
      const std::string failure = internalFailure([&] { got = routines[r].first(code); });
      // An empty cell and "none" differ. For "uneq", unsigned_condition must raise an error that
      // names the routine, while reverse_condition must return normally with UNKNOWN.
      if (cell.empty()) {
        EXPECT_THAT(failure, testing::HasSubstr(std::string("in ") + routines[r].second + ", at"))
            << row[0] << " " << routines[r].second;
      } else {
        EXPECT_EQ(failure, "") << row[0] << " " << routines[r].second;
        EXPECT_EQ(got, codeNamed(cell)) << row[0] << " " << routines[r].second;
      }
    }
  }
  // Codes that are not comparisons make all five routines fail, UNKNOWN included, so a "none"
  // result cannot be passed on to another routine.
  for (rtx_code outside : {UNKNOWN, PLUS, SET, COMPARE})
    for (const auto& r : routines)
      EXPECT_NE(internalFailure([&] { r.first(outside); }), "") << r.second;
}

// With a NaN operand both a < b and a >= b are false, so "lt" has no plain reverse in a float
// mode, scalar or vector. "eq" and "ordered" do have exact opposites there and reverse in SFmode
// too.
TEST_F(RtlHooks, ReversalByOperandMode) {
  struct {
    const char* code;
    machine_mode mode;
    const char* reversed;
  } cases[] = {
      {"lt", SImode, "ge"},        {"lt", SFmode, "none"},     {"lt", DFmode, "none"},
      {"lt", V4SFmode, "none"},    {"lt", V2DFmode, "none"},   {"lt", V3SImode, "ge"},
      {"gt", DImode, "le"},        {"unle", SImode, "none"},   {"unle", SFmode, "none"},
      {"uneq", SFmode, "ltgt"},    {"ltu", SFmode, "geu"},     {"eq", SFmode, "ne"},
      {"ordered", SFmode, "unordered"},
  };
  for (const auto& c : cases) {
    rtx a = pseudo(c.mode);
    // The insn is null here, so the answer can rest only on the code and the operands.
    EXPECT_EQ(reversed_comparison_of(codeNamed(c.code), a, get_const_int(0), nullptr), codeNamed(c.reversed))
        << c.code << " " << GET_MODE_NAME(c.mode);
  }
  // A constant first operand, an operand of no mode, a code that compares nothing.
  EXPECT_EQ(reversed_comparison_of(LT, get_const_int(2), pseudo(SFmode), nullptr), GE);
  // The first operand's mode decides. In the case above it is a constant, which has no mode, and
  // the SFmode of the second operand is not consulted; with the operands exchanged the float mode
  // counts and the reversal is refused.
  EXPECT_EQ(reversed_comparison_of(LT, pseudo(SFmode), get_const_int(2), nullptr), UNKNOWN);
  EXPECT_EQ(reversed_comparison_of(PLUS, pseudo(SImode), pseudo(SImode), nullptr), UNKNOWN);
  // Without NaNs to honour, floats reverse like integers.
  auto& finite = st->options.words.flag_finite_math_only;
  // Set through a reference into the thread's options, so it must go back to 0 before anything
  // else relies on NaNs being honoured.
  finite = 1;
  EXPECT_EQ(reversed_comparison_of(LT, pseudo(SFmode), get_const_int(0), nullptr), GE);
  EXPECT_EQ(reversed_comparison_of(LT, pseudo(V2DFmode), get_const_int(0), nullptr), GE);
  finite = 0;
  // A bare register is not a comparison, and the answer is UNKNOWN rather than an error.
  EXPECT_EQ(reversed_code_of_comparison(pseudo(SImode), nullptr), UNKNOWN);
}

// A condition-code register is followed back to the comparison that set it.
TEST_F(RtlHooks, ConditionCodesReverseByTheirSetter) {
  rtx cc = make_raw_reg(CCmode, 18);
  rtx copy = pseudo(CCmode);
  // Builds a fresh chain and returns its last insn, a use of the condition register, from which
  // the search for the setter runs backwards.
  auto chain = [&](machine_mode compared, bool viaCopy, bool label) {
    init_emit();
    rtx x = pseudo(compared);
    // With viaCopy the comparison sets the pseudo and the next insn copies it into cc, so the
    // search has to pass through two sets to reach the compared mode.
    emit_insn_at_end(new_rtx_ee(SET, VOIDmode, viaCopy ? copy : cc,
                                new_rtx_ee(COMPARE, CCmode, x, get_const_int(0))));
    if (viaCopy) emit_insn_at_end(new_rtx_ee(SET, VOIDmode, cc, copy));
    // Control may reach a label from elsewhere, so a comparison before it need not be the one that
    // set the register.
    if (label) emit_label_at_end(new_code_label());
    // Stands between setter and use in each chain; the LE results below show that the search steps
    // over notes.
    emit_note_at_end(NOTE_INSN_DELETED);
    return emit_insn_at_end(new_rtx_e(USE, VOIDmode, cc));
  };
  EXPECT_EQ(reversed_comparison_of(GT, cc, get_const_int(0), chain(SImode, false, false)), LE);
  EXPECT_EQ(reversed_comparison_of(GT, cc, get_const_int(0), chain(SImode, true, false)), LE);
  // The setter is found, but it compared floats, so GT stays irreversible just as it is for a
  // float operand.
  EXPECT_EQ(reversed_comparison_of(GT, cc, get_const_int(0), chain(SFmode, false, false)), UNKNOWN);
  EXPECT_EQ(reversed_comparison_of(GT, cc, get_const_int(0), chain(SImode, false, true)), UNKNOWN);
  EXPECT_EQ(reversed_comparison_of(GT, cc, get_const_int(0), nullptr), UNKNOWN);
  // A setter that is not a plain set of the register.
  init_emit();
  // A clobber changes the register without saying what it compared, so the search must stop there
  // with UNKNOWN.
  emit_insn_at_end(new_rtx_e(CLOBBER, VOIDmode, cc));
  rtx user = emit_insn_at_end(new_rtx_e(USE, VOIDmode, cc));
  EXPECT_EQ(reversed_comparison_of(GT, cc, get_const_int(0), user), UNKNOWN);
}

TEST_F(RtlHooks, ReversedComparisonRtx) {
  rtx eq = readRtl("(eq:SI (reg:SI 24) (const_int 0))");
  rtx ne = reversed_comparison_rtx(eq, SImode);
  ASSERT_NE(ne, nullptr);
  EXPECT_EQ(rtlText(ne), "(ne:SI (reg:SI 24) ( 0))");
  // The operands are shared with the original and not copied, hence the comparison by pointer.
  EXPECT_EQ(XEXP(ne, 0), XEXP(eq, 0));
  EXPECT_EQ(reversed_comparison_rtx(readRtl("(lt:SI (reg:SF 24) (reg:SF 25))"), SImode), nullptr);
}

TEST_F(RtlHooks, LowPartsOfValues) {
  EXPECT_EQ(rtl_hook_record.gen_lowpart, gen_lowpart_general);
  EXPECT_EQ(rtl_hook_record.gen_lowpart_no_emit, lowpart_or_original);
  uint64_t mask = 0xF0;
  uint32_t copies = 3;
  rtx r = pseudo(SImode);
  // The default register hooks know nothing: they return null and leave the caller's mask and
  // count as they were.
  EXPECT_EQ(rtl_hook_record.reg_nonzero_bits(r, SImode, nullptr, SImode, 0, &mask), nullptr);
  EXPECT_EQ(rtl_hook_record.reg_num_sign_bit_copies(r, SImode, nullptr, SImode, 0, &copies), nullptr);
  EXPECT_EQ(mask, 0xF0u);
  EXPECT_EQ(copies, 3u);
  EXPECT_FALSE(rtl_hook_record.reg_truncated_to_mode(QImode, r));

  // A word in memory is loaded, and its register gives the low part.
  rtx address = pseudo(SImode);
  rtx low = gen_lowpart_general(QImode, make_mem(SImode, address));
  ASSERT_NE(low, nullptr);
  // gen_lowpart_general emits the load itself, so the set is the last insn: its source is the
  // memory and its destination the register inside the returned subreg.
  rtx load = fetch_last_insn();
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(XEXP(PATTERN(load), 1)->code, MEM);
  EXPECT_EQ(low->code, SUBREG);
  EXPECT_EQ(GET_MODE(low), QImode);
  EXPECT_EQ(SUBREG_REG(low), XEXP(PATTERN(load), 0));
  // A vector in memory is the same memory in the narrower mode.
  rtx vec = make_mem(V4SFmode, address);
  rtx first = gen_lowpart_general(SFmode, vec);
  ASSERT_EQ(first->code, MEM);
  EXPECT_EQ(GET_MODE(first), SFmode);
  EXPECT_EQ(XEXP(first, 0), address);
  // The size follows the new mode: 4 bytes for SFmode, not the vector's 16.
  EXPECT_EQ(INTVAL(mem_attributes_of(first).size), 4);
  // Anything else has no low part.
  rtx sum = new_rtx_ee(PLUS, DImode, pseudo(DImode), pseudo(DImode));
  EXPECT_THAT(internalFailure([&] { gen_lowpart_general(SImode, sum); }),
              testing::HasSubstr("gen_lowpart_general"));

  // Without emitting: memory at an address the target takes, a subreg, or
  // the value itself.
  const rtx_def* before = fetch_last_insn();
  EXPECT_EQ(rtlText(lowpart_or_original(SFmode, vec)), rtlText(first));
  // The step of a pre-decrement depends on the mode of the access, 16 bytes for V4SFmode but 4 for
  // SFmode, so this memory cannot simply be given a narrower mode.
  rtx push = make_mem(V4SFmode, new_rtx_e(PRE_DEC, SImode, rtl_stack_pointer()));
  EXPECT_EQ(lowpart_if_possible(SFmode, push), nullptr);
  // The two functions part here: where lowpart_if_possible gives null, lowpart_or_original gives
  // back its argument.
  EXPECT_EQ(lowpart_or_original(SFmode, push), push);
  EXPECT_EQ(fetch_last_insn(), before);
  rtx part = lowpart_if_possible(SImode, pseudo(V4SImode));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->code, SUBREG);
}

}  // namespace
}  // namespace qmtest
