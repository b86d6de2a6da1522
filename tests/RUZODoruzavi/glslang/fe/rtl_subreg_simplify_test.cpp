// Subreg simplification: constants read through their little-endian byte
// image (checked against the host's own bytes for every mode and offset),
// the rules for subregs, truncations, registers, memory, concats,
// extensions and shifts, and the argument checks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fe/real.h"
#include "fe/simplify_rtx.h"
#include "rtl_evaluator.h"
#include "target_fixture.h"

namespace qmtest {
namespace {

// Cuts pieces out of constants and RTL expressions with simplify_subreg and holds each answer
// against a second source. For constants, randomConstant makes an operand, hostBytes lays both
// operand and result out as bytes, and the result must equal the matching slice. For other
// expressions, operands are parsed from text, the answer is compared as text, and RtlEvaluator
// then runs it beside the plain SUBREG. The memory test also edits a cell of the compiler's own
// optab table, so that cell has to be put back before the test can leave.
class RtlSubregSimplify : public TargetTest {
 protected:
  // A non-void function can't use ASSERT, so a text that fails to parse is reported here and the
  // null still goes to the caller.
  rtx rd(const std::string& text) {
    rtx x = readRtl(text);
    EXPECT_NE(x, nullptr) << text;
    return x;
  }
  rtx sf(float f) {
    real_number r;
    // The cast through uint32_t zero-extends the encoding: -2.5f gives 0xc0200000 with a clear
    // upper half, where a signed cast would fill it with ones.
    int64_t words[4] = {int64_t(std::bit_cast<uint32_t>(f)), 0, 0, 0};
    real_from_target(&r, words, SFmode);
    return make_const_double_real(SFmode, &r);
  }
  rtx df(float f) {
    real_number r;
    int64_t words[4] = {int64_t(std::bit_cast<uint32_t>(f)), 0, 0, 0};
    // Decoded as SFmode because the words hold a single-precision encoding; DFmode enters only as
    // the mode of the finished constant.
    real_from_target(&r, words, SFmode);
    return make_const_double_real(DFmode, &r);
  }
  // The little-endian bytes of a constant as the host lays them out.
  std::vector<uint8_t> hostBytes(rtx c, machine_mode m) {
    // Starts zeroed and is exactly as long as the mode, which bounds the copies of the integer
    // branches below.
    std::vector<uint8_t> out(GET_MODE_SIZE(m));
    if (c->code == CONST_VECTOR) {
      const machine_mode el = GET_MODE_INNER(m);
      const size_t n = GET_MODE_SIZE(el);
      for (int i = 0; i < XVECLEN(c, 0); ++i) {
        // Elements lie one after another without padding: element 2 of a V4SImode constant starts
        // at byte 2 * 4 = 8.
        const auto part = hostBytes(XVECEXP(c, 0, i), el);
        std::memcpy(out.data() + i * n, part.data(), n);
      }
    } else if (c->code == CONST_INT) {
      // Widening to 128 bits repeats the sign, so -1 read in TImode gives sixteen bytes of 0xff,
      // while QImode takes just the first.
      const s128 v = INTVAL(c);
      std::memcpy(out.data(), &v, std::min(out.size(), sizeof v));
    } else if (GET_MODE(c) == VOIDmode) {
      // An integer too wide for CONST_INT has no mode and keeps two 64-bit words, low word first:
      // 0x1111 and 0x2222 land at bytes 0 and 8.
      const uint64_t words[2] = {uint64_t(c->fld[0].rt_wint), uint64_t(c->fld[1].rt_wint)};
      std::memcpy(out.data(), words, std::min(out.size(), sizeof words));
    } else {
      const float f = rtx_float_value(c);
      // Four bytes serve both SFmode and DFmode, since the two have the same size on this target.
      std::memcpy(out.data(), &f, 4);
    }
    return out;
  }
  // The constant of a mode built from seeded random values.
  rtx randomConstant(machine_mode m, std::mt19937_64& rng) {
    if (mode_is_vector(m)) {
      const int n = int(GET_MODE_NUNITS(m));
      rtx_vector v = alloc_rtx_vector(n);
      for (int i = 0; i < n; ++i) RTVEC_ELT(v, i) = randomConstant(GET_MODE_INNER(m), rng);
      return const_vector_from_elements(m, v);
    }
    if (m == SFmode || m == DFmode) {
      // Negative zero, a subnormal, a value near the largest float and the inexact 0.1f are
      // patterns that a conversion by value could easily disturb.
      const float values[] = {1.0f, -2.5f, 0.1f, -0.0f, 3.0e38f, 1.0e-40f};
      const float f = values[rng() % 6];
      return m == SFmode ? sf(f) : df(f);
    }
    // Both words are random; a CONST_INT would leave the upper half a mere copy of the sign.
    if (m == TImode) return immed_double_const(int64_t(rng()), int64_t(rng()), TImode);
    return const_int_for_mode(int64_t(rng()), m);
  }
};

TEST_F(RtlSubregSimplify, ConstantCases) {
  // The top byte of -1 is 0xff, and a QImode constant is kept sign-extended, so the expected
  // object is -1 and not 255.
  rtx x = simplify_subreg(QImode, get_const_int(-1), SImode, 3);
  EXPECT_EQ(x, get_const_int(-1));
  EXPECT_EQ(simplify_subreg(QImode, get_const_int(0x1234), HImode, 0), get_const_int(0x34));
  rtx_vector v = alloc_rtx_vector(4);
  for (int i = 0; i < 4; ++i) RTVEC_ELT(v, i) = get_const_int(i + 1);
  rtx vec = const_vector_from_elements(V4SImode, v);
  // Byte 8 divided by the four-byte element gives index 2, whose value is 3; the V2SImode read at
  // the same offset covers indexes 2 and 3.
  EXPECT_EQ(simplify_subreg(SImode, vec, V4SImode, 8), get_const_int(3));
  rtx half = simplify_subreg(V2SImode, vec, V4SImode, 8);
  ASSERT_NE(half, nullptr);
  ASSERT_EQ(half->code, CONST_VECTOR);
  EXPECT_EQ(XVECEXP(half, 0, 0), get_const_int(3));
  EXPECT_EQ(XVECEXP(half, 0, 1), get_const_int(4));
  EXPECT_EQ(simplify_subreg(SImode, sf(1.0f), SFmode, 0), get_const_int(0x3f800000));
  rtx back = simplify_subreg(SFmode, get_const_int(0x3f800000), SImode, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(rtx_float_value(back), 1.0f);
  rtx wide = immed_double_const(0x1111, 0x2222, TImode);
  EXPECT_EQ(simplify_subreg(DImode, wide, TImode, 8), get_const_int(0x2222));
  EXPECT_EQ(simplify_subreg(DImode, wide, TImode, 0), get_const_int(0x1111));
  // A DF constant's image is the single-precision encoding of its value.
  EXPECT_EQ(simplify_subreg(SImode, df(1.0f), DFmode, 0), get_const_int(0x3f800000));
  // Goes from DFmode to its integer bits and back, and expects the very object df makes, as equal
  // constants are shared.
  rtx d = simplify_subreg(DFmode, simplify_subreg(SImode, df(-2.5f), DFmode, 0), SImode, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d, df(-2.5f));
  // The condition-code mode keeps an integer constant.
  EXPECT_EQ(simplify_subreg(CCmode, get_const_int(5), SImode, 0), get_const_int(5));
}

TEST_F(RtlSubregSimplify, EveryModeAtEveryOffsetMatchesTheHostImage) {
  std::mt19937_64 rng(113);
  const machine_mode modes[] = {QImode,   HImode,   SImode,   DImode,   TImode,   SFmode,
                                DFmode,   V2SImode, V3SImode, V4SImode, V2SFmode, V3SFmode,
                                V4SFmode, V2DFmode, V3DFmode, V4DFmode};
  int checked = 0;
  for (machine_mode inner : modes)
    for (int round = 0; round < 4; ++round) {
      rtx c = randomConstant(inner, rng);
      ASSERT_NE(c, nullptr) << GET_MODE_NAME(inner);
      const auto image = hostBytes(c, inner);
      for (machine_mode outer : modes) {
        const uint32_t osize = GET_MODE_SIZE(outer);
        // The bound is written as a sum because the sizes are unsigned: subtracting a wider outer
        // size would wrap. Offsets step by the outer size, so a 12-byte V3SFmode is read from a
        // 16-byte mode at byte 0 alone.
        for (uint32_t byte = 0; byte + osize <= GET_MODE_SIZE(inner); byte += osize) {
          rtx part = simplify_subreg(outer, c, inner, int32_t(byte));
          ASSERT_NE(part, nullptr)
              << GET_MODE_NAME(outer) << " at " << byte << " of " << GET_MODE_NAME(inner);
          const auto got = hostBytes(part, outer);
          const std::vector<uint8_t> want(image.begin() + byte, image.begin() + byte + osize);
          EXPECT_EQ(got, want) << GET_MODE_NAME(outer) << " at " << byte << " of "
                               << GET_MODE_NAME(inner) << ": " << rtlText(c);
          ++checked;
        }
      }
    }
  // Guards against a sweep that silently skips its work. One 16-byte inner mode already gives 51
  // reads a round: 16 + 8 + 12 of one, two and four bytes, 8 of eight, 3 of twelve and 4 of
  // sixteen.
  EXPECT_GT(checked, 500);
}

TEST_F(RtlSubregSimplify, ArgumentChecks) {
  // The line field is text the failure report must contain, so a case passes when its own check
  // fires and not merely some other one. Byte 4, just past an SImode value, expects 4919, while
  // byte -1 expects 4918, the same as a misaligned byte 1.
  struct Case {
    machine_mode outer;
    rtx op;
    machine_mode inner;
    int32_t byte;
    const char* line;
  } cases[] = {
      {SImode, get_const_int(1), VOIDmode, 0, "4910"},
      {VOIDmode, get_const_int(1), SImode, 0, "4911"},
      {SImode, get_const_int(1), BLKmode, 0, "4912"},
      {BLKmode, get_const_int(1), SImode, 0, "4913"},
      {QImode, make_raw_reg(HImode, 40), SImode, 0, "4916"},
      {HImode, make_raw_reg(SImode, 40), SImode, 1, "4918"},
      {QImode, make_raw_reg(SImode, 40), SImode, 4, "4919"},
      {QImode, make_raw_reg(SImode, 40), SImode, -1, "4918"},
      {V2V2SFmode, get_const_int(1), V4V4SFmode, 0, "4893"},
  };
  for (const Case& c : cases) {
    const std::string err =
        internalFailure([&] { simplify_subreg(c.outer, c.op, c.inner, c.byte); });
    EXPECT_NE(err.find(c.line), std::string::npos) << c.line << ": " << err;
  }
  // A matrix outer mode is refused for any constant.
  rtx vec = gen_const_vector(V4SFmode, 1);
  for (rtx op : {get_const_int(1), sf(1.0f), vec}) {
    // A CONST_INT carries no mode of its own, so the inner mode has to be supplied; the other two
    // operands state theirs.
    const machine_mode inner = op->code == CONST_INT ? V4V4SFmode : GET_MODE(op);
    const std::string err =
        internalFailure([&] { simplify_immed_subreg(V2V2SFmode, op, inner, 0); });
    EXPECT_NE(err.find("simplify_immed_subreg"), std::string::npos);
  }
}

TEST_F(RtlSubregSimplify, NonConstantRules) {
  // The inner mode is read from the parsed operand, so each op text must carry one. A shift by
  // whole bytes becomes an offset: 64 bits give byte 8. A shift of an extended SImode value
  // narrows to the shift its extension implies: ashiftrt of a zero_extend brings in zeros and
  // turns into lshiftrt. A plain DImode register shifted right by 5 has no such form, because bits
  // 32 to 36 move into the low word.
  struct Case {
    const char* op;
    machine_mode outer;
    int32_t byte;
    const char* result;  // "" for nothing
  } cases[] = {
      {"(subreg:HI (reg:SI 40) 0)", QImode, 0, "(subreg:QI (reg:SI 40) 0)"},
      {"(subreg:HI (reg:DI 40) 4)", QImode, 0, "(subreg:QI (reg:DI 40) 4)"},
      {"(subreg:SI (reg:DI 40) 0)", DImode, 0, "(reg:DI 40)"},
      {"(truncate:HI (reg:DI 40))", QImode, 0, "(truncate:QI (reg:DI 40))"},
      {"(truncate:HI (reg:DI 40))", QImode, 1, ""},
      {"(zero_extend:SI (reg:QI 40))", QImode, 0, "(reg:QI 40)"},
      {"(zero_extend:SI (reg:QI 40))", QImode, 1, "(const_int 0)"},
      {"(zero_extend:SI (reg:QI 40))", HImode, 2, "(const_int 0)"},
      {"(sign_extend:SI (reg:QI 40))", QImode, 1, ""},
      {"(sign_extend:DI (reg:QI 40))", SImode, 0, "(sign_extend:SI (reg:QI 40))"},
      {"(zero_extend:DI (reg:SI 40))", HImode, 0, "(subreg:HI (reg:SI 40) 0)"},
      {"(lshiftrt:TI (reg:TI 40) (const_int 64))", SImode, 0, "(subreg:SI (reg:TI 40) 8)"},
      {"(ashiftrt:DI (reg:DI 40) (const_int 32))", SImode, 0, "(subreg:SI (reg:DI 40) 4)"},
      {"(lshiftrt:DI (sign_extend:DI (reg:SI 40)) (const_int 5))", SImode, 0,
       "(ashiftrt:SI (reg:SI 40) (const_int 5))"},
      {"(ashiftrt:DI (zero_extend:DI (reg:SI 40)) (const_int 5))", SImode, 0,
       "(lshiftrt:SI (reg:SI 40) (const_int 5))"},
      {"(ashift:DI (zero_extend:DI (reg:SI 40)) (const_int 5))", SImode, 0,
       "(ashift:SI (reg:SI 40) (const_int 5))"},
      {"(lshiftrt:DI (reg:DI 40) (const_int 5))", SImode, 0, ""},
      {"(concat:DI (reg:SI 40) (reg:SI 41))", SImode, 4, "(reg:SI 41)"},
      {"(concat:DI (reg:SI 40) (reg:SI 41))", HImode, 4, "(subreg:HI (reg:SI 41) 0)"},
      {"(concat:DI (reg:SI 40) (reg:SI 41))", HImode, 2, ""},
      {"(concat:TI (reg:DI 40) (reg:SI 41))", SImode, 12, ""},
      {"(plus:SI (reg:SI 40) (reg:SI 41))", QImode, 0, ""},
  };
  std::mt19937_64 rng(4913);
  RtlEvaluator ev;
  for (const Case& c : cases) {
    rtx op = rd(c.op);
    rtx y = simplify_subreg(c.outer, op, GET_MODE(op), c.byte);
    if (!*c.result) {
      EXPECT_EQ(y, nullptr) << c.op << " " << rtlText(y);
      continue;
    }
    ASSERT_NE(y, nullptr) << c.op;
    EXPECT_EQ(rtlText(y), rtlText(rd(c.result))) << c.op;
    // Same value as the subreg itself, on random register values.
    rtx original = new_rtx_ei(SUBREG, c.outer, op, c.byte);
    for (int i = 0; i < 100; ++i) {
      // Fills all 128 bits, as the TImode case reads the register's upper half.
      for (uint32_t r = 40; r < 42; ++r) ev.setReg(r, (u128(rng()) << 64) | rng());
      const rtl_value a = ev.eval(original, c.outer), b = ev.eval(y, c.outer);
      ASSERT_TRUE(sameValue(a, b, c.outer)) << c.op << " / " << rtlText(y);
    }
  }
}

// The subreg made of a subreg is promoted only when the operand was, and
// keeps the operand's signedness.
TEST_F(RtlSubregSimplify, PromotionOfTheNewSubreg) {
  rtx plain = rd("(subreg:HI (reg:DI 40) 4)");
  rtx s = simplify_subreg(QImode, plain, HImode, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(RTX_FLAG(s, SUBREG_PROMOTED));
  // Both signedness values are tried, so a result that merely fell back to a fixed default would
  // fail one round.
  for (int sign : {0, 1}) {
    rtx promoted = rd("(subreg:HI (reg:DI 40) 0)");
    SET_RTX_FLAG(promoted, SUBREG_PROMOTED, true);
    SET_SUBREG_PROMOTED_UNSIGNED(promoted, sign);
    rtx t = simplify_subreg(QImode, promoted, HImode, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->code, SUBREG);
    EXPECT_TRUE(RTX_FLAG(t, SUBREG_PROMOTED));
    EXPECT_EQ(SUBREG_PROMOTED_UNSIGNED_P(t), sign);
  }
}

TEST_F(RtlSubregSimplify, HardRegistersAndMemory) {
  rtx hard = make_hard_reg(SImode, 2);
  rtx low = simplify_subreg(QImode, hard, SImode, 0);
  ASSERT_NE(low, nullptr);
  EXPECT_EQ(low->code, REG);
  EXPECT_EQ(REGNO(low), 2u);
  EXPECT_EQ(GET_MODE(low), QImode);
  // The stack pointer is never renumbered.
  rtx sp = simplify_subreg(QImode, rtl_stack_pointer(), SImode, 0);
  // Null or a SUBREG wrapper are both accepted; the null test comes first so that code isn't read
  // through a null pointer.
  EXPECT_TRUE(sp == nullptr || sp->code != REG);

  rtx mem = rd("(mem:SI (reg:SI 40))");
  rtx narrow = simplify_subreg(QImode, mem, SImode, 2);
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(narrow->code, MEM);
  EXPECT_EQ(GET_MODE(narrow), QImode);
  // A post_inc steps its register by the size of the access, so a QImode reference would add 1
  // where the SImode one adds 4.
  rtx autoinc = rd("(mem:SI (post_inc:SI (reg:SI 40)))");
  EXPECT_EQ(simplify_subreg(QImode, autoinc, SImode, 0), nullptr);
  // A volatile reference is narrowed only when no move insn exists.
  rtx vol = rd("(mem/v:SI (reg:SI 40))");
  // A reference, so the writes below change the live table: 1 stands for an existing move insn,
  // kInsnCodeNone for none.
  int32_t& cell = cg->optabCodes[37][SImode];
  const int32_t saved = cell;
  cell = 1;
  EXPECT_EQ(simplify_subreg(QImode, vol, SImode, 0), nullptr);
  cell = kInsnCodeNone;
  rtx v2 = simplify_subreg(QImode, vol, SImode, 0);
  // Restored ahead of the assertion, since a failing ASSERT returns at once and would leave the
  // table altered.
  cell = saved;
  ASSERT_NE(v2, nullptr);
  EXPECT_EQ(v2->code, MEM);
}

// A constant still folds, here to the high byte of 0x1234, while a register that can't be reduced
// comes back as an explicit SUBREG instead of null.
TEST_F(RtlSubregSimplify, OrMakeWrapperOverTheRules) {
  EXPECT_EQ(simplify_or_make_subreg(QImode, get_const_int(0x1234), HImode, 1), get_const_int(0x12));
  rtx s = simplify_or_make_subreg(QImode, rd("(reg:SI 40)"), SImode, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->code, SUBREG);
}

}  // namespace
}  // namespace qmtest
