// What the value analysis knows of an rtx: known nonzero bits and sign-bit
// copies (checked against the reference evaluator over every value the
// operands can take), side effects, address nonzeroness, operand order, cost
// and the placement of subregs of hard registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fe/crx.h"
#include "fe/rtl_hooks.h"
#include "fe/rtlanal.h"
#include "rtl_evaluator.h"
#include "target_fixture.h"

namespace qmtest {
namespace {

// Fixture for the tests below: the inputs are mostly RTL text that rd turns into rtx objects, and
// the expected values are worked out by hand, so a changed expectation has to be derived again
// from the expression.
class RtlValueAnalysis : public TargetTest {
 protected:
  // Records a failure that names the text when the reader returns null. ASSERT cannot be used in a
  // function that returns a value, so the null is still handed back and the test goes on with it.
  rtx rd(const std::string& text) {
    rtx x = readRtl(text);
    EXPECT_NE(x, nullptr) << text;
    return x;
  }
};

// Sign-bit copies of v in a mode of width w.
uint32_t copiesOf(u128 v, uint32_t w) {
  // Counts from bit w-1 downwards while the bits equal the sign bit, which is itself counted, so
  // the result lies between 1 and w. With w = 8, 0xf0 gives 4 and 0 gives 8. Bits of v above the
  // width are not read.
  const bool sign = (v >> (w - 1)) & 1;
  uint32_t n = 0;
  for (int b = int(w) - 1; b >= 0 && bool((v >> b) & 1) == sign; --b) ++n;
  return n;
}

// A set bit in the expected mask means the bit may be one; a clear bit is a promise that it is
// zero. The masks are bounds, not value ranges. The product of masks 12 and 4 is at most 48, yet
// 0x70 is expected: widths 4 and 3 allow 7 bits, and two known low zeros from each side clear the
// lowest four.
TEST_F(RtlValueAnalysis, NonzeroBitsCases) {
  struct Case {
    const char* text;
    machine_mode mode;
    // Compared for equality, so a mask that is correct but looser than the listed one fails as
    // well. For the rotate row, bits 0 and 1 move left by 7 in eight bits and land on 7 and 0,
    // giving 0x81.
    uint64_t bits;
  } cases[] = {
      {"(and:SI (reg:SI 40) (const_int 255))", SImode, 255},
      {"(plus:SI (and:SI (reg:SI 40) (const_int 15)) (const_int 1))", SImode, 31},
      {"(const_int -1)", QImode, ~uint64_t(0)},
      {"(mult:SI (and:SI (reg:SI 40) (const_int 12)) (and:SI (reg:SI 41) (const_int 4)))", SImode,
       0x70},
      {"(reg:SF 40)", SImode, 0xffffffff},
      {"(reg:V4SI 40)", SImode, 0xffffffff},
      {"(reg:V2DF 40)", DImode, ~uint64_t(0)},
      {"(lt:SI (reg:SI 40) (reg:SI 41))", SImode, 1},
      {"(reg:TI 40)", TImode, ~uint64_t(0)},
      // A narrower mode is replaced by x's own; VOID too.
      {"(and:SI (reg:SI 40) (const_int 4095))", QImode, 4095},
      {"(zero_extend:SI (reg:QI 40))", VOIDmode, 0xff},
      // Bits above a mode of 32 bits or less are not known to be zero.
      {"(and:QI (reg:QI 40) (const_int 3))", SImode, 0xffffff03},
      {"(sign_extend:SI (and:QI (reg:QI 40) (const_int 127)))", SImode, 0x7f},
      {"(lshiftrt:SI (reg:SI 40) (const_int 28))", SImode, 0xf},
      {"(ashiftrt:QI (and:QI (reg:QI 40) (const_int -128)) (const_int 2))", QImode, 0xe0},
      {"(rotate:QI (and:QI (reg:QI 40) (const_int 3)) (const_int 7))", QImode, 0x81},
      {"(ashift:SI (reg:SI 40) (const_int 32))", SImode, 0xffffffff},
      {"(popcount:SI (reg:SI 40))", SImode, 63},
      {"(parity:SI (reg:SI 40))", SImode, 1},
      {"(zero_extract:SI (reg:SI 40) (const_int 5) (const_int 3))", SImode, 31},
      {"(udiv:SI (and:SI (reg:SI 40) (const_int 255)) (reg:SI 41))", SImode, 255},
      {"(udiv:SI (and:SI (reg:SI 40) (const_int 255)) (const_int 0))", SImode, 0xffffffff},
      {"(umod:SI (reg:SI 40) (and:SI (reg:SI 41) (const_int 6)))", SImode, 7},
      {"(if_then_else:SI (reg:SI 42) (and:SI (reg:SI 40) (const_int 3)) (const_int 8))", SImode,
       11},
      // Only the low part of the inner value reads its low bits.
      {"(subreg:QI (and:SI (reg:SI 40) (const_int 65280)) 0)", QImode, 0},
      {"(subreg:QI (and:SI (reg:SI 40) (const_int 65280)) 1)", QImode, 0xff},
      {"(subreg:SI (and:QI (reg:QI 40) (const_int 3)) 0)", SImode, 0xffffff03},
  };
  for (const Case& c : cases) {
    rtx x = rd(c.text);
    // The mode is printed along with the text because the same expression can have another mask
    // when asked in another mode.
    EXPECT_EQ(known_nonzero_bits(x, c.mode), c.bits) << c.text << " in " << GET_MODE_NAME(c.mode);
  }
}

TEST_F(RtlValueAnalysis, NonzeroBitsOfAlignedPointers) {
  // The alignment is given in bits: 128 bits are 16 bytes, so the low four address bits are zero
  // and the mask becomes 0xfffffff0.
  mark_reg_pointer(rtl_stack_pointer(), 128);
  EXPECT_EQ(known_nonzero_bits(rtl_stack_pointer(), SImode), 0xfffffff0u);
  // Another register of the same number is not the shared object.
  EXPECT_EQ(known_nonzero_bits(make_raw_reg(SImode, 15), SImode), 0xffffffffu);
}

TEST_F(RtlValueAnalysis, PromotedSubregs) {
  rtx s = rd("(subreg:QI (and:SI (reg:SI 40) (const_int 7)) 0)");
  // The promotion flag and the signedness are set by hand on the parsed subreg. Here the inner
  // mask 7 already fits in the low byte and must come through unchanged.
  SET_RTX_FLAG(s, SUBREG_PROMOTED, true);
  SET_SUBREG_PROMOTED_UNSIGNED(s, 1);
  EXPECT_EQ(known_nonzero_bits(s, QImode), 7u);
  rtx t = rd("(subreg:QI (sign_extend:SI (reg:QI 41)) 0)");
  SET_RTX_FLAG(t, SUBREG_PROMOTED, true);
  // Zero marks the promotion as signed. The inner SImode value has 25 sign-bit copies; narrowing
  // to eight bits drops 24 of them, which leaves 1.
  SET_SUBREG_PROMOTED_UNSIGNED(t, 0);
  EXPECT_EQ(known_sign_bit_copies(t, QImode), 1u);
  // The shift by 4 gives 5 copies in QImode and the extension adds 24, making 29. Reading the low
  // byte takes the 24 away again, so 5 remain.
  rtx u = rd("(subreg:QI (sign_extend:SI (ashiftrt:QI (reg:QI 41) (const_int 4))) 0)");
  SET_RTX_FLAG(u, SUBREG_PROMOTED, true);
  SET_SUBREG_PROMOTED_UNSIGNED(u, 0);
  EXPECT_EQ(known_sign_bit_copies(u, QImode), 5u);
}

// The counts include the sign bit itself, so 1 means that nothing is known. For -129 bits 31 to 8
// are ones and bit 7 is zero, hence 24. A product of two sign-extended bytes needs at most 16 bits
// with its sign, hence 32 - 16 + 1 = 17.
TEST_F(RtlValueAnalysis, SignBitCopiesCases) {
  struct Case {
    const char* text;
    machine_mode mode;
    // The count is for the mode in the row, which may be narrower than the expression: a DImode
    // extension of an SImode register has 33 copies, but asked in SImode it loses 32 of them and 1
    // is left. Rows with VOIDmode expect the answer of the expression's own mode.
    uint32_t copies;
  } cases[] = {
      {"(const_int -1)", SImode, 32},
      {"(const_int 0)", SImode, 32},
      {"(const_int 1)", SImode, 31},
      {"(const_int -129)", SImode, 24},
      {"(reg:V4SF 40)", V4SFmode, 1},
      {"(reg:V2DF 40)", VOIDmode, 1},
      {"(reg:SI 40)", VOIDmode, 1},
      {"(sign_extend:SI (reg:QI 40))", SImode, 25},
      {"(sign_extend:SI (reg:QI 40))", QImode, 1},
      {"(sign_extend:DI (reg:SI 40))", SImode, 1},
      {"(truncate:QI (sign_extend:SI (reg:QI 40)))", QImode, 1},
      {"(truncate:QI (sign_extend:SI (reg:HI 40)))", QImode, 1},
      {"(ashiftrt:SI (reg:SI 40) (const_int 24))", SImode, 25},
      {"(lshiftrt:SI (reg:SI 40) (const_int 24))", SImode, 24},
      {"(ashift:SI (sign_extend:SI (reg:QI 40)) (const_int 4))", SImode, 21},
      {"(ashift:SI (reg:SI 40) (reg:SI 41))", SImode, 1},
      {"(eq:SI (reg:SI 40) (reg:SI 41))", SImode, 31},
      {"(neg:SI (and:SI (reg:SI 40) (const_int 1)))", SImode, 32},
      {"(and:SI (reg:SI 40) (const_int 255))", SImode, 24},
      {"(ior:SI (reg:SI 40) (const_int -256))", SImode, 24},
      {"(plus:SI (and:SI (reg:SI 40) (const_int 255)) (const_int -1))", SImode, 24},
      {"(plus:SI (and:SI (reg:SI 40) (const_int 1)) (const_int -1))", SImode, 32},
      {"(mult:SI (sign_extend:SI (reg:QI 40)) (sign_extend:SI (reg:QI 41)))", SImode, 17},
      {"(div:SI (sign_extend:SI (reg:QI 40)) (reg:SI 41))", SImode, 24},
      {"(udiv:SI (and:SI (reg:SI 40) (const_int 255)) (reg:SI 41))", SImode, 24},
      {"(if_then_else:SI (reg:SI 42) (sign_extend:SI (reg:QI 40)) (sign_extend:SI (reg:HI 41)))",
       SImode, 17},
      {"(rotate:SI (sign_extend:SI (reg:QI 40)) (const_int 8))", SImode, 17},
      {"(sign_extract:SI (reg:SI 40) (const_int 8) (const_int 0))", SImode, 24},
      {"(subreg:QI (sign_extend:SI (reg:QI 40)) 0)", QImode, 1},
      {"(subreg:HI (sign_extend:SI (reg:QI 40)) 0)", HImode, 9},
      {"(subreg:HI (sign_extend:SI (reg:QI 40)) 2)", HImode, 9},
      {"(reg:TI 40)", TImode, 1},
  };
  for (const Case& c : cases) {
    rtx x = rd(c.text);
    EXPECT_EQ(known_sign_bit_copies(x, c.mode), c.copies)
        << c.text << " in " << GET_MODE_NAME(c.mode);
  }
}

// (umod x -1) is x for every x but -1: its copies are not those of -1.
TEST_F(RtlValueAnalysis, UnsignedRemainderCopiesNeedANonNegativeDivisor) {
  EXPECT_EQ(known_sign_bit_copies(rd("(umod:SI (reg:SI 40) (const_int -1))"), SImode), 1u);
  // A remainder by 255 is at most 254 and fits in 8 bits, so the upper 24 are zero. An unknown
  // divisor, as in the next check, may have its top bit set, and then the remainder can use the
  // full width.
  EXPECT_EQ(known_sign_bit_copies(rd("(umod:SI (reg:SI 40) (const_int 255))"), SImode), 24u);
  EXPECT_EQ(known_sign_bit_copies(rd("(umod:SI (reg:SI 40) (reg:SI 41))"), SImode), 1u);
}

// A subexpression that occurs twice under one node is analysed once and the
// answer is the same as analysing it twice.
TEST_F(RtlValueAnalysis, SharedOperands) {
  // The mask of inner is 0xc. Adding it to itself allows one more bit for the carry and keeps the
  // two low zeros, which gives 0x1c.
  rtx inner = rd("(and:SI (reg:SI 40) (const_int 12))");
  rtx twice = new_rtx_ee(PLUS, SImode, inner, inner);
  EXPECT_EQ(known_nonzero_bits(twice, SImode), 0x1cu);
  rtx b = rd("(and:SI (reg:SI 41) (const_int 4))");
  rtx sum = new_rtx_ee(PLUS, SImode, inner, b);
  // b is both an operand of the sum and a direct operand of the product. The sum is 5 bits wide
  // and b is 3, so the product has 8 bits; two low zeros from each factor leave 0xf0.
  rtx product = new_rtx_ee(MULT, SImode, sum, b);
  EXPECT_EQ(known_nonzero_bits(product, SImode), 0xf0u);
  // b known to be 0: no low zero bits are known of it.
  EXPECT_EQ(known_nonzero_bits_reusing(product, SImode, b, SImode, 0), 0x1fu);
  // inner has 28 copies, since its highest possible one is bit 3. The carry of the addition can
  // cost one of them, so 27 remain.
  EXPECT_EQ(known_sign_bit_copies(new_rtx_ee(PLUS, SImode, inner, inner), SImode), 27u);
  // A known value is taken for the very object in that mode only.
  EXPECT_EQ(known_nonzero_bits_reusing(sum, SImode, b, SImode, 0x100), 0x3fcu);
  // The known value is offered for HImode while the sum uses b in SImode, so it is ignored and the
  // ordinary mask 0x1c comes back. In the check before it the modes agree, and 0x100 widens the
  // result to 0x3fc.
  EXPECT_EQ(known_nonzero_bits_reusing(sum, SImode, b, HImode, 0x100), 0x1cu);
  // The supplied count replaces the 28 copies that the analysis would derive from the expression.
  EXPECT_EQ(known_sign_bit_copies_reusing(inner, SImode, inner, SImode, 7), 7u);
}

// Every value an expression takes lies inside its known nonzero bits and
// has at least its known sign-bit copies: QI operand pairs all, HI pairs
// and deeper random expressions sampled.
class ValueAnalysisSoundness : public RtlValueAnalysis {
 protected:
  // Holds the register values between evaluations; check overwrites both operand registers for
  // each pair it tries.
  RtlEvaluator ev;
  // Counts the evaluations that gave a defined value. The tests compare it with a minimum at the
  // end, so a run in which nearly everything was undefined cannot pass unnoticed.
  int checked = 0;

  // Builds operands about which the analysis knows different things: nothing, low or middle bits,
  // a set sign bit, many sign copies, a 0 or 1 result, and constants. They are built on one
  // register number, so setting that register drives all the shapes that are not constant.
  std::vector<rtx> leaves(machine_mode m, uint32_t regno) {
    rtx r = make_raw_reg(m, regno);
    // The value of the sign bit in mode m: 128 for QImode, so that the IOR with -128 makes the
    // operand negative whatever the register holds.
    const int64_t top = int64_t(1) << (GET_MODE_BITSIZE(m) - 1);
    auto c = [](int64_t v) { return get_const_int(v); };
    std::vector<rtx> out = {
        r,
        new_rtx_ee(AND, m, r, c(0x0f)),
        new_rtx_ee(AND, m, r, c(0x70)),
        new_rtx_ee(IOR, m, r, c(-top)),
        new_rtx_ee(LSHIFTRT, m, r, c(3)),
        new_rtx_ee(ASHIFTRT, m, r, c(5)),
        new_rtx_e(NEG, m, new_rtx_ee(AND, m, r, c(1))),
        new_rtx_ee(LT, m, r, c(0)),
        c(3),
        c(-3),
        c(1),
    };
    // A mode wider than a byte also gets extensions of the register's low byte and a subreg of its
    // SImode view. They read the same register number, so they follow the value that check stores.
    if (m != QImode) {
      rtx low = make_raw_reg(QImode, regno);
      out.push_back(new_rtx_e(SIGN_EXTEND, m, low));
      out.push_back(new_rtx_e(ZERO_EXTEND, m, low));
      out.push_back(gen_rtx_SUBREG(m, make_raw_reg(SImode, regno), 0));
    }
    return out;
  }

  // Shifts and divisions are included although some operands make them undefined, such as a shift
  // count of 8 in QImode; check skips those values.
  static std::vector<rtx_code> binaryCodes() {
    return {PLUS, MINUS, MULT, DIV,    MOD,    UDIV,     UMOD,     AND,      IOR, XOR, SMIN,
            SMAX, UMIN,  UMAX, ASHIFT, ROTATE, ROTATERT, ASHIFTRT, LSHIFTRT, EQ,  LTU, GE};
  }

  // The whole-expression wrappers over a value of mode m.
  std::vector<rtx> wrapped(rtx x, machine_mode m) {
    // The bare expression comes first, so a caller that checks the whole list also covers the
    // unwrapped operation. The two extensions produce SImode whatever m is, which is why check
    // takes the mode from the expression it is given.
    std::vector<rtx> out = {x,
                            new_rtx_e(NOT, m, x),
                            new_rtx_e(NEG, m, x),
                            new_rtx_e(SIGN_EXTEND, SImode, x),
                            new_rtx_e(ZERO_EXTEND, SImode, x),
                            new_rtx_e(POPCOUNT, m, x),
                            new_rtx_e(FFS, m, x),
                            new_rtx_e(PARITY, m, x),
                            new_rtx_eee(SIGN_EXTRACT, m, x, get_const_int(3), get_const_int(2)),
                            new_rtx_eee(ZERO_EXTRACT, m, x, get_const_int(3), get_const_int(2))};
    // These two narrow a value to one byte and need an inner value of two bytes, so QImode gets
    // neither.
    if (m == HImode) {
      out.push_back(new_rtx_e(TRUNCATE, QImode, x));
      // Byte 1 is the upper half of the HImode value: for 0x0100 this subreg is 1, while the
      // truncation above gives 0.
      out.push_back(new_rtx_ei(SUBREG, QImode, x, 1));
    }
    return out;
  }

  // Asks the analysis once for its claims about x, then evaluates x for the given register pairs
  // and compares. The claims must hold for whatever the registers contain, so they are taken
  // before this call sets them.
  void check(rtx x, uint32_t ra, uint32_t rb, const std::vector<std::pair<u128, u128>>& values) {
    // Constants carry no mode of their own and are checked as SImode values.
    const machine_mode m = GET_MODE(x) == VOIDmode ? SImode : GET_MODE(x);
    const uint64_t nz = known_nonzero_bits(x, m);
    const uint32_t copies = known_sign_bit_copies(x, m);
    const uint32_t w = GET_MODE_BITSIZE(m);
    for (const auto& [a, b] : values) {
      ev.setReg(ra, a);
      ev.setReg(rb, b);
      const rtl_value v = ev.eval(x, m);
      // An undefined result has no bits to compare, so it neither fails nor counts towards the
      // minimum.
      if (!v.defined) continue;
      ++checked;
      const u128 bits = v.c[0] & maskOf(m);
      // This tests that the claims are true, not that they are tight: a mask of all ones passes
      // for every value. A result of 0x12 against a mask of 0x0f fails because bit 4 was promised
      // to be zero. How tight the answers are is checked by the case tables.
      if ((bits & ~u128(nz)) != 0 || copiesOf(bits, w) < copies) {
        ADD_FAILURE() << rtlText(x) << " at " << uint64_t(a) << ", " << uint64_t(b) << " is "
                      << uint64_t(bits) << ": nonzero bits " << nz << ", copies " << copies;
        // One counterexample per expression is enough; going on could print thousands of lines for
        // a single wrong rule.
        return;
      }
    }
  }

  // Returns 4^bits pairs, 65,536 for the 8 bits used here, so the size grows fast with the
  // argument.
  static std::vector<std::pair<u128, u128>> allPairs(uint32_t bits) {
    std::vector<std::pair<u128, u128>> out;
    for (uint32_t a = 0; a < (1u << bits); ++a)
      for (uint32_t b = 0; b < (1u << bits); ++b) out.emplace_back(a, b);
    return out;
  }
  // Starts with four fixed corner pairs and fills up with random 16-bit values until there are n;
  // an n below 4 still returns the four. The pair 0x8000 and 0xffff is the smallest HImode value
  // with -1, the one signed quotient that does not fit.
  static std::vector<std::pair<u128, u128>> samplePairs(std::mt19937& rng, int n) {
    std::vector<std::pair<u128, u128>> out = {
        {0, 0}, {0xffff, 0xffff}, {0x8000, 0xffff}, {0x7fff, 1}};
    while (int(out.size()) < n) out.emplace_back(rng() & 0xffff, rng() & 0xffff);
    return out;
  }
};

TEST_F(ValueAnalysisSoundness, EveryQiPairOfEveryOperation) {
  // The fixed seed makes the sample the same on each run, so a failure can be repeated.
  std::mt19937 rng(112);
  const auto pairs = allPairs(8);
  const auto left = leaves(QImode, 40), right = leaves(QImode, 41);
  std::vector<std::pair<u128, u128>> sample(pairs.begin(), pairs.end());
  std::shuffle(sample.begin(), sample.end(), rng);
  // Shuffling first and cutting afterwards gives 150 different pairs, with none drawn twice.
  sample.resize(150);
  for (rtx_code code : binaryCodes())
    for (size_t i = 0; i < left.size(); ++i)
      for (size_t j = 0; j < right.size(); ++j) {
        rtx x = new_rtx_ee(code, QImode, left[i], right[j]);
        // Every pair for one rotating choice of operands per code, a sample
        // otherwise.
        const bool all =
            (i + size_t(code)) % left.size() == 0 && (j + size_t(code)) % right.size() == 0;
        // Among the 11 by 11 operand choices this holds for exactly one i and one j per operation,
        // so each operation gets one full run of 65,536 pairs. The operands chosen move on with
        // the number of the code.
        if (all) check(x, 40, 41, pairs);
        for (rtx y : wrapped(x, QImode)) check(y, 40, 41, sample);
        // The arms are the same expressions that the condition compares, so this selects the
        // signed maximum of the two. Its claims must cover both arms.
        check(new_rtx_eee(IF_THEN_ELSE, QImode, new_rtx_ee(GT, SImode, left[i], right[j]), left[i],
                          right[j]),
              40, 41, sample);
      }
  // If every value were defined there would be about 5.8 million evaluations, so the limit leaves
  // ample room for skipped shifts and divisions but still notices a loop that stops doing its
  // work.
  EXPECT_GT(checked, 2000000);
}

TEST_F(ValueAnalysisSoundness, SampledHiPairsOfEveryOperation) {
  std::mt19937 rng(2112);
  // Sixty pairs keep the run short: 22 operations, 14 by 14 operands and 12 wrappers already make
  // 51,744 expressions.
  const auto pairs = samplePairs(rng, 60);
  const auto left = leaves(HImode, 40), right = leaves(HImode, 41);
  for (rtx_code code : binaryCodes())
    for (rtx a : left)
      for (rtx b : right)
        for (rtx y : wrapped(new_rtx_ee(code, HImode, a, b), HImode)) check(y, 40, 41, pairs);
  // The upper limit is 51,744 times 60, about 3.1 million; undefined results bring the real number
  // below that.
  EXPECT_GT(checked, 500000);
}

TEST_F(ValueAnalysisSoundness, RandomDeeperExpressionsWithSharing) {
  std::mt19937 rng(7);
  const auto pairs = samplePairs(rng, 200);
  const auto codes = binaryCodes();
  for (machine_mode m : {QImode, HImode}) {
    const auto left = leaves(m, 40), right = leaves(m, 41);
    for (int n = 0; n < 400; ++n) {
      // Draws from the same generator as the pairs and operations, so adding or removing a draw
      // changes the expressions that follow.
      auto pick = [&](const std::vector<rtx>& v) { return v[rng() % v.size()]; };
      rtx a = new_rtx_ee(codes[rng() % codes.size()], m, pick(left), pick(right));
      // About half the time b is the very same object as a, which makes a node whose two operands
      // are shared.
      rtx b = rng() % 2 ? a : new_rtx_ee(codes[rng() % codes.size()], m, pick(right), pick(left));
      // In about one case of three the second operand is taken from inside a instead of b. It then
      // occurs at two depths of the tree, a different kind of sharing from an operand used twice
      // under one node.
      rtx top = new_rtx_ee(codes[rng() % codes.size()], m, a, rng() % 3 ? b : XEXP(a, 1));
      for (rtx y : wrapped(top, m)) check(y, 40, 41, pairs);
    }
  }
  EXPECT_GT(checked, 100000);
}

// An effect may be buried deep in the expression, as the volatile memory inside the sum shows. A
// clobber without a mode counts as none, while one with a mode does.
TEST_F(RtlValueAnalysis, SideEffects) {
  struct Case {
    const char* text;
    bool effects;
  } cases[] = {
      {"(mem:SI (post_inc:SI (reg:SI 40)))", true},
      {"(mem:SI (reg:SI 40))", false},
      {"(mem/v:SI (reg:SI 40))", true},
      {"(clobber (reg:SI 40))", false},
      {"(clobber:SI (reg:SI 40))", true},
      {"(set (reg:SI 40) (plus:SI (reg:SI 41) (mem/v:SI (reg:SI 42))))", true},
      {"(set (reg:SI 40) (plus:SI (reg:SI 41) (const_int 1)))", false},
      {"(parallel [(set (reg:SI 40) (reg:SI 41)) (unspec_volatile [(const_int 0)] 3)])", true},
      {"(call (mem:SI (symbol_ref:SI (\"f\"))) (const_int 0))", true},
      {"(symbol_ref:SI (\"f\"))", false},
  };
  for (const Case& c : cases) EXPECT_EQ(side_effects_p(rd(c.text)), c.effects) << c.text;
  // A null expression is valid input and has no side effects.
  EXPECT_FALSE(side_effects_p(nullptr));
}

TEST_F(RtlValueAnalysis, AddressKnownNonzero) {
  struct Case {
    const char* text;
    bool nonzero;
  } cases[] = {
      {"(plus:SI (reg:SI 19) (const_int 16))", true},
      {"(plus:SI (reg:SI 40) (const_int 16))", false},
      {"(plus:SI (reg:SI 40) (reg:SI 41))", false},
      {"(label_ref 0)", true},
      {"(symbol_ref:SI (\"f\"))", true},
      {"(symbol_ref/i:SI (\"f\"))", false},
      {"(const:SI (plus:SI (symbol_ref:SI (\"f\")) (const_int 4)))", true},
      {"(pre_modify:SI (reg:SI 40) (const_int 4))", true},
      {"(pre_modify:SI (reg:SI 40) (const_int -4))", false},
      {"(lo_sum:SI (reg:SI 40) (symbol_ref:SI (\"f\")))", true},
      {"(const_int 8)", false},
  };
  for (const Case& c : cases) {
    // Uses readRtl and not rd, because rd would record a failure for a null result and a null is
    // allowed here.
    rtx x = readRtl(c.text);
    if (!x) continue;  // a form the reader does not know
    EXPECT_EQ(address_known_nonzero(x), c.nonzero) << c.text;
  }
  EXPECT_TRUE(address_known_nonzero(rtl_stack_pointer()));
  EXPECT_TRUE(address_known_nonzero(rtl_frame_pointer()));
  EXPECT_TRUE(address_known_nonzero(rtl_hard_frame_pointer()));
  // The number is that of the stack pointer, but this is a fresh object. The check holds the
  // function to recognising the shared register by identity.
  EXPECT_FALSE(address_known_nonzero(make_raw_reg(SImode, 15)));
  // The address base with a constant offset is only as known as the base.
  EXPECT_FALSE(
      address_known_nonzero(new_rtx_ee(PLUS, SImode, rtl_address_base(), get_const_int(4))));
  // Added to the base, a symbol makes the address known to be nonzero, whereas the plain register
  // in the next check does not.
  EXPECT_TRUE(address_known_nonzero(
      new_rtx_ee(PLUS, SImode, rtl_address_base(), rd("(symbol_ref:SI (\"f\"))"))));
  EXPECT_FALSE(
      address_known_nonzero(new_rtx_ee(PLUS, SImode, rtl_address_base(), rd("(reg:SI 40)"))));
  // The argument pointer only while its register is fixed.
  uint8_t& fixed = st->target.fixed[12];
  // The entry belongs to the state behind st and not to this test, so the old value is kept and
  // put back at the end. The checks in between are EXPECTs, which do not return early and skip the
  // restore.
  const uint8_t saved = fixed;
  fixed = 1;
  EXPECT_TRUE(address_known_nonzero(rtl_arg_pointer()));
  fixed = 0;
  EXPECT_FALSE(address_known_nonzero(rtl_arg_pointer()));
  fixed = saved;
}

TEST_F(RtlValueAnalysis, CommutativeOperandOrder) {
  // A swap is needed when the first operand ranks below the second: the constant has -8 and the
  // register -2, so (4, reg) is to be swapped and (reg, 4) is already in order.
  rtx four = get_const_int(4), reg = rd("(reg:SI 40)");
  EXPECT_TRUE(commutative_operands_need_swap(four, reg));
  EXPECT_FALSE(commutative_operands_need_swap(reg, four));
  rtx sum = rd("(plus:SI (reg:SI 40) (reg:SI 41))");
  EXPECT_TRUE(commutative_operands_need_swap(reg, sum));
  struct Case {
    const char* text;
    // Higher ranks go first. A subreg depends on what it wraps: around a register it has -3,
    // around a sum 0.
    int32_t rank;
  } cases[] = {
      {"(const_int 4)", -8},
      {"(symbol_ref:SI (\"f\"))", -4},
      {"(subreg:QI (reg:SI 40) 0)", -3},
      {"(subreg:QI (plus:SI (reg:SI 40) (reg:SI 41)) 0)", 0},
      {"(reg:SI 40)", -2},
      {"(mem:SI (reg:SI 40))", -2},
      {"(plus:SI (reg:SI 40) (reg:SI 41))", 4},
      {"(minus:SI (reg:SI 40) (reg:SI 41))", 2},
      {"(neg:SI (reg:SI 40))", 1},
      {"(not:SI (reg:SI 40))", 1},
      {"(sign_extend:SI (reg:QI 40))", 0},
      {"(eq:SI (reg:SI 40) (reg:SI 41))", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(commutative_operand_rank(rd(c.text)), c.rank) << c.text;
  // A register marked as a pointer goes up from -2 to -1 and so is placed ahead of a plain
  // register; the memory reference below does the same through its own flag.
  rtx pointer = make_raw_reg(SImode, 40);
  SET_RTX_FLAG(pointer, REG_POINTER, true);
  EXPECT_EQ(commutative_operand_rank(pointer), -1);
  rtx mem = rd("(mem:SI (reg:SI 40))");
  SET_RTX_FLAG(mem, MEM_POINTER, true);
  EXPECT_EQ(commutative_operand_rank(mem), -1);
}

// A register or a subreg of one costs nothing, but a subreg around a sum costs 8. The rows run
// with speed off and on and expect the same number both times. A null expression costs 0.
TEST_F(RtlValueAnalysis, CostEstimate) {
  struct Case {
    const char* text;
    int32_t cost;
  } cases[] = {
      {"(plus:SI (mult:SI (reg:SI 40) (reg:SI 41)) (const_int 1))", 28},
      {"(reg:SI 40)", 0},
      {"(subreg:QI (reg:SI 40) 0)", 0},
      {"(subreg:QI (plus:SI (reg:SI 40) (const_int 1)) 0)", 8},
      {"(use (reg:SI 40))", 0},
      {"(udiv:SI (reg:SI 40) (umod:SI (reg:SI 41) (reg:SI 42)))", 56},
      {"(parallel [(set (reg:SI 40) (const_int 1)) (set (reg:SI 41) (const_int 2))])", 20},
  };
  for (const Case& c : cases)
    for (bool speed : {false, true})
      EXPECT_EQ(rtx_cost_estimate(rd(c.text), SET, speed), c.cost) << c.text;
  EXPECT_EQ(rtx_cost_estimate(nullptr, SET, true), 0);
}

TEST_F(RtlValueAnalysis, SubregPlacement) {
  // Same bytes per register in both modes: the low part is the register.
  for (machine_mode outer : {SImode, HImode, QImode}) {
    // Starts with values that are wrong for each field, so the checks pass only if the call has
    // written all three.
    subreg_placement p{-1, -1, 0};
    subreg_get_info(2, SImode, 0, outer, &p);
    EXPECT_EQ(p.offset, 0);
    EXPECT_EQ(p.count, int32_t(crx_registers_for_mode(2, outer)));
    EXPECT_EQ(p.representable, 1);
  }
  // A wider view at byte 0.
  subreg_placement wide{};
  subreg_get_info(2, SImode, 0, DImode, &wide);
  EXPECT_EQ(wide.offset, 0);
  EXPECT_EQ(wide.count, int32_t(crx_registers_for_mode(2, DImode)));
  EXPECT_EQ(wide.representable, 1);
  // The word of a double-word value, when DI takes two registers.
  if (crx_registers_for_mode(2, DImode) == 2 && crx_registers_for_mode(2, SImode) == 1) {
    // The DImode value lies in registers 2 and 3. Byte 4 begins its second word, so the offset is
    // 1 and the simplified number is 2 + 1 = 3.
    EXPECT_EQ(subreg_hard_regno_offset(2, DImode, 4, SImode), 1);
    EXPECT_TRUE(subreg_offset_representable(2, DImode, 4, SImode));
    EXPECT_EQ(subreg_simplified_hard_regno(2, DImode, 4, SImode), 3);
    rtx s = gen_rtx_SUBREG(SImode, make_hard_reg(DImode, 2), 4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(subreg_hard_regno(s), 3u);
    EXPECT_EQ(subreg_hard_reg_count(s), 1u);
  }
  // For these three registers no simplified number is given in any of the three modes, and -1
  // reports that. Register 2, checked next, is an ordinary one and keeps its number.
  for (uint32_t r : {12u, 13u, 15u})
    for (machine_mode m : {SImode, QImode, DImode})
      EXPECT_EQ(subreg_simplified_hard_regno(r, SImode, 0, m), -1);
  EXPECT_EQ(subreg_simplified_hard_regno(2, SImode, 0, QImode), 2);

  // The answer is a bit position: byte 4 is bit 32. An outer mode wider than the inner one, as in
  // the last check, starts at bit 0.
  EXPECT_EQ(subreg_low_bit(SImode, DImode, 4), 32u);
  EXPECT_EQ(subreg_low_bit(QImode, SImode, 0), 0u);
  EXPECT_EQ(subreg_low_bit(DImode, SImode, 0), 0u);
}

TEST_F(RtlValueAnalysis, SubregPlacementFailures) {
  for (uint32_t r : {19u, 40u, 0xffffffffu}) {
    subreg_placement p{};
    // Bad arguments end in an internal error instead of a result. internalFailure runs the call
    // and returns the text, which must name the function that refused.
    const std::string err = internalFailure([&] { subreg_get_info(r, SImode, 0, QImode, &p); });
    EXPECT_NE(err.find("subreg_get_info"), std::string::npos) << r;
  }
  // A byte offset that is not a multiple of the part's size.
  subreg_placement p{};
  const std::string err = internalFailure([&] { subreg_get_info(2, SImode, 1, HImode, &p); });
  EXPECT_NE(err.find("subreg_get_info"), std::string::npos);
}

TEST_F(RtlValueAnalysis, FirstOperandTable) {
  // Fills the table that is read below, so it has to run before the checks.
  init_num_sign_bit_copies_in_rep();
  const int32_t* t = st->rtl.firstRtxOperand;
  EXPECT_EQ(t[PLUS], 0);
  EXPECT_EQ(t[CONST_INT], -1);
  EXPECT_EQ(t[REG], -1);
  EXPECT_EQ(t[INSN], 5);
  EXPECT_EQ(t[ASM_OPERANDS], 3);
  EXPECT_EQ(t[UNSPEC], 0);
  EXPECT_EQ(t[RETURN], -1);
  for (int c = 0; c < NUM_RTX_CODE; ++c) {
    const char* f = GET_RTX_FORMAT(c);
    // The table holds the position of the first e, E or V in the format string, or -1 when there
    // is none. This loop works that out again for each code, so the fixed rows above serve as
    // plain examples.
    const char* hit = std::strpbrk(f, "eEV");
    EXPECT_EQ(t[c], hit ? int32_t(hit - f) : -1) << GET_RTX_NAME(c);
  }
}

// The reference evaluator itself, on values whose answers are plain.
TEST_F(RtlValueAnalysis, EvaluatorBasics) {
  RtlEvaluator ev;
  // 0x80 is -128 read as QImode but 128 read in a wider mode, so the rows tell signed from
  // unsigned handling. The signed remainder by 3 is -2, or 0xfe, and the unsigned one is 2.
  ev.setReg(40, 0x80);
  ev.setReg(41, 3);
  struct Case {
    const char* text;
    uint64_t value;
  } cases[] = {
      {"(ashiftrt:QI (reg:QI 40) (reg:QI 41))", 0xf0},
      {"(lshiftrt:QI (reg:QI 40) (reg:QI 41))", 0x10},
      {"(rotatert:QI (reg:QI 41) (const_int 1))", 0x81},
      {"(div:QI (reg:QI 40) (const_int -1))", 0x80},
      {"(mod:QI (reg:QI 40) (reg:QI 41))", 0xfe},
      {"(umod:QI (reg:QI 40) (reg:QI 41))", 2},
      {"(sign_extend:SI (reg:QI 40))", 0xffffff80},
      {"(lt:SI (reg:QI 40) (reg:QI 41))", 1},
      {"(ltu:SI (reg:QI 40) (reg:QI 41))", 0},
      {"(subreg:QI (plus:HI (reg:HI 40) (reg:HI 40)) 1)", 1},
      {"(clz:SI (reg:SI 41))", 30},
      {"(sign_extract:SI (reg:SI 40) (const_int 2) (const_int 6))", 0xfffffffe},
  };
  for (const Case& c : cases) {
    const rtl_value v = ev.eval(rd(c.text));
    EXPECT_TRUE(v.defined) << c.text;
    EXPECT_EQ(uint64_t(v.c[0]), c.value) << c.text;
  }
  // These have no defined result: a shift by the full width, a division by zero, the leading zeros
  // of 0, a register that was never set, and a subreg wider than its inner value.
  for (const char* text :
       {"(ashift:QI (reg:QI 40) (const_int 8))", "(udiv:QI (reg:QI 40) (const_int 0))",
        "(clz:SI (const_int 0))", "(reg:SI 99)", "(subreg:SI (reg:QI 40) 0)"})
    EXPECT_FALSE(ev.eval(rd(text)).defined) << text;
  // Floats: one rounding per operation, NaNs unordered.
  ev.setReg(42, fromFloat(1.0f));
  ev.setReg(43, fromFloat(std::nanf("")));
  EXPECT_EQ(asFloat(ev.eval(rd("(plus:SF (reg:SF 42) (reg:SF 42))")).c[0]), 2.0f);
  EXPECT_EQ(ev.eval(rd("(eq:SI (reg:SF 43) (reg:SF 43))")).c[0], 0u);
  EXPECT_EQ(ev.eval(rd("(unordered:SI (reg:SF 43) (reg:SF 42))")).c[0], 1u);
  EXPECT_EQ(ev.eval(rd("(ltgt:SI (reg:SF 42) (reg:SF 43))")).c[0], 0u);
  // Sets the four components of a vector register, picked so that squaring them tests rounding,
  // the sign of zero, an exact product and a NaN.
  ev.setReg(44, fromDouble(0.1), fromDouble(-0.0), fromDouble(3.0), fromDouble(std::nan("")));
  const rtl_value d = ev.eval(rd("(mult:V4DF (reg:V4DF 44) (reg:V4DF 44))"));
  EXPECT_EQ(asDouble(d.c[0]), 0.1 * 0.1);
  // Compares the stored bits and not the numbers, since -0.0 == 0.0 would also accept a result
  // with the wrong sign.
  EXPECT_EQ(d.c[1], fromDouble(0.0));
  EXPECT_EQ(asDouble(d.c[2]), 9.0);
  EXPECT_TRUE(std::isnan(asDouble(d.c[3])));
  // The copy differs from d in the sign of one zero. By default sameValue tells the two apart, and
  // with false as the last argument it does not. The NaN in the fourth component does not prevent
  // a match.
  rtl_value z = d;
  z.c[1] = fromDouble(-0.0);
  EXPECT_FALSE(sameValue(d, z, V4DFmode));
  EXPECT_TRUE(sameValue(d, z, V4DFmode, false));
}

}  // namespace
}  // namespace qmtest
