// The preprocessor's arithmetic: #if and #elif expressions with their
// messages, the classification and values of numeric tokens, and the
// number operations at 32, 64 and 128 bits against the host's 128-bit
// arithmetic over random operands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "fe/preprocessor.h"
#include "fe_fixture.h"
#include "pp_fixture.h"

namespace qmtest {
namespace {

using u128 = unsigned __int128;
using s128 = __int128;

// Checks #if arithmetic in two ways: whole expressions are run through a reader and judged by
// which group's words come out, and the number functions are called directly with hand-made tokens
// and values. The tests build a PpRun for each row, so macros, error counts and captured messages
// start afresh. Reading the text has to come before finish(), which destroys the reader and hands
// over the messages.
class PpExpressions : public FeTest {};

// Makes a number token without the lexer. The token points at the caller's characters and holds no
// copy, so the text must outlive it; the tables pass string literals. The remaining fields stay
// zero.
glslpp_token numberToken(const char* text) {
  glslpp_token t{};
  t.kind = kTokNumber;
  t.val.str.text = text;
  t.val.str.length = static_cast<uint32_t>(strlen(text));
  return t;
}

// The word that survives tells how the condition came out. Columns count from the "#if " in front,
// so an expression starts at column 5 and the colon of "1 :" is at 7. An error does not always
// mean false: 1 / 0 reports an error and still takes the group, while a malformed expression such
// as "(1" skips it.
TEST_F(PpExpressions, ConditionsAndTheirMessages) {
  struct {
    const char* expr;
    bool value;
    const char* err;  // the lines after the #if on line 1
  } const rows[] = {
      {"", false, ""},
      {"0x10 == 16 && 010 == 8 && 0b101 == 5", true, ""},
      {"08", false, "GLSL:1:5: error: invalid digit \"8\" in octal constant\n"},
      {"1.0", false, "GLSL:1:5: error: floating constant in preprocessor expression\n"},
      {"1.0lf", false, "GLSL:1:5: error: floating constant in preprocessor expression\n"},
      {"2i", false, "GLSL:1:5: error: imaginary number in preprocessor expression\n"},
      {"-1 < 0u", false, ""},
      {"-1 < 0", true, ""},
      {"18446744073709551615 == -1", true,
       "GLSL:1:5: warning: integer constant is so large that it is unsigned\n"},
      {"0xffffffffffffffff == -1", true, ""},
      {"1 / 0", true, "GLSL: error: division by zero in #if\n"},
      {"1 % 0", true, "GLSL: error: division by zero in #if\n"},
      {"0 && (1 / 0)", false, ""},
      {"1 || (1 / 0)", true, ""},
      {"1 ? 2 : (1 / 0)", true, ""},
      {"0 ? (1 / 0) : 3", true, ""},
      {"1 :", false, "GLSL:1:7: error:  ':' without preceding '?'\n"},
      {"1 ? 2", false, "GLSL: error: '?' without following ':'\n"},
      {"(1", false, "GLSL:1:5: error: missing ')' in expression\n"},
      {"1)", false, "GLSL:1:6: error: missing '(' in expression\n"},
      {"()", false, "GLSL:1:6: error: missing expression between '(' and ')'\n"},
      {"1 +", false, "GLSL: error: operator '+' has no right operand\n"},
      {"* 1", false, "GLSL:1:5: error: operator '*' has no left operand\n"},
      {"1 2", false, "GLSL:1:7: error: missing binary operator before token \"2\"\n"},
      {"1 ~", false, "GLSL:1:7: error: missing binary operator before token \"~\"\n"},
      {"1 = 1", false, "GLSL:1:7: error: token \"=\" is not valid in preprocessor expressions\n"},
      {"\"s\"", false, "GLSL:1:5: error: token \"\"s\"\" is not valid in preprocessor expressions\n"},
      {"defined X", true, ""},
      {"defined(X)", true, ""},
      {"defined Y", false, ""},
      {"!defined(Y)", true, ""},
      {"defined", false, "GLSL: error: operator \"defined\" requires an identifier\n"},
      {"defined(X", false, "GLSL: error: missing ')' after \"defined\"\n"},
      {"UNDEFINED_NAME", false, ""},
      {"true", false, ""},
      {"'a' == 97 && 'ab' == 24930", true,
       "GLSL:1:18: warning: multi-character character constant\n"},
      {"#x(y)", false, "GLSL:1:5: warning: assertions are a deprecated extension\n"},
      {"#", false, "GLSL:1:5: warning: assertions are a deprecated extension\n"
                   "GLSL: error: assertion without predicate\n"},
      {"1 << 63 < 0", true, "GLSL:1:13: warning: integer overflow in preprocessor expression\n"},
      {"9223372036854775807 + 1", true,
       "GLSL: warning: integer overflow in preprocessor expression\n"},
      {"-9223372036854775807 - 1 < 0", true, ""},
      {"(2 + 3) * 4 == 20 && -7 / 2 == -3 && -7 % 2 == -1 && ~0 == -1 && !0", true, ""},
      {"-1 >> 1 == -1 && 1 << -1 == 0 && 16 >> -2 == 64 && (-1 >> 70) == -1", true, ""},
      {"1 , 0", false, ""},
      {"1 ^^ 0", true, ""},
      {"1 ^^ 1", false, ""},
      {"0 ^^ 0", false, ""},
      {"1 || 1 ^^ 1", true, ""},
      {"0 ^^ 1 && 0", false, ""},
      {"(1 ^^ 0) && (0 ^^ 2)", true, ""},
      {"TWO * TWO == 4", true, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.expr);
    // X is an empty macro and TWO is 2 for all rows, which puts the condition on the third line.
    // PpRun passes on the bare pointer, so the string is a named local declared before pp.
    const std::string first = std::string("#define X\n#define TWO 2\n") + "#if " + row.expr +
                              "\nyes\n#else\nno\n#endif\n";
    PpRun pp(first.c_str());
    // Pulling the tokens is what evaluates the directive, so this has to run before finish().
    EXPECT_EQ(pp.text(), row.value ? "yes" : "no");
    // finish() also ends the stderr capture; the destructor calls it again and then merely
    // returns. The rewrite below swaps seven characters for seven and removes what it searches
    // for, so its loop ends. Messages that begin "GLSL: " carry no line and pass through
    // unchanged.
    std::string err = pp.finish();
    // The messages point at line 3; the table writes them for line 1.
    for (size_t at; (at = err.find("GLSL:3:")) != std::string::npos;) err.replace(at, 7, "GLSL:1:");
    EXPECT_EQ(err, row.err);
  }
}

// A bare #elif counts as false without a message. "2 > 1" takes c, after which "#elif 1" no longer
// matters. In the second part 0 && (1 / 0) is false and its division is not reported, so !(0 || 0)
// takes f.
TEST_F(PpExpressions, ElifAndNesting) {
  PpRun pp("#if 0\na\n#elif\nb\n#elif 2 > 1\nc\n#elif 1\nd\n#endif\n"
           "#if 1\n#if 0 && (1 / 0)\ne\n#elif !(0 || 0)\nf\n#endif\n#endif\n");
  EXPECT_EQ(pp.text(), "c f");
  EXPECT_EQ(pp.finish(), "");
}

// The first condition holds 30000 open parentheses before it reaches a value. The second nests
// 20000 levels with both an && and a parenthesis waiting at each, about 40000 pending operators,
// and comes out 0, so "no" must not appear.
TEST_F(PpExpressions, DeepParenthesesGrowTheOperatorStack) {
  std::string text = "#if ";
  text.append(30000, '(');
  text += "1";
  text.append(30000, ')');
  text += "\nyes\n#endif\n#if ";
  for (int i = 0; i < 20000; ++i) text += "0 && (";
  text += "1";
  text.append(20000, ')');
  text += "\nno\n#endif\n";
  PpRun pp(text.c_str());
  EXPECT_EQ(pp.text(), "yes");
  EXPECT_EQ(pp.finish(), "");
}

// Calls the classifier directly and compares the whole returned word; 0 goes with a rejected
// number and its message. Spelling matters: 1LLU is accepted, but 1lL mixes the case of its two
// letters and 1lul splits them, and both are refused. 09 is a bad octal number, whereas 09.5 is
// accepted as a floating one.
TEST_F(PpExpressions, NumberClassification) {
  struct {
    const char* text;
    uint32_t word;
    const char* err;
  } const rows[] = {
      {"7", 0x111, ""},
      {"1.0lf", 0x4102, ""},
      {"2.5LF", 0x4102, ""},
      {"1.0f", 0x112, ""},
      {"1.0", 0x122, ""},
      {"1e5", 0x122, ""},
      {"1.5e-3F", 0x112, ""},
      {"1.0L", 0x142, ""},
      {"1.0q", 0x20102, ""},
      {"1.0w", 0x10102, ""},
      {"1.0df", 0x4112, ""},
      {"1.0dd", 0x4122, ""},
      {"1.0dl", 0x4142, ""},
      {"0x1p3", 0x222, ""},
      {"0x1.8p-1f", 0x212, ""},
      {"1u", 0x1111, ""},
      {"1ul", 0x1121, ""},
      {"1LLU", 0x1141, ""},
      {"07", 0x411, ""},
      {"0x1F", 0x211, ""},
      {"0b101", 0x811, ""},
      {"5r", 0x100102, ""},
      {"5ulk", 0x201122, ""},
      {"1lL", 0, "error: invalid suffix \"lL\" on integer constant\n"},
      {"1lul", 0, "error: invalid suffix \"lul\" on integer constant\n"},
      {"1.0fd", 0, "error: invalid suffix \"fd\" on floating constant\n"},
      {"1.0h", 0, "error: invalid suffix \"h\" on floating constant\n"},
      {"0x1.8", 0, "error: hexadecimal floating constants require an exponent\n"},
      {"0x1.8p1lf", 0, "error: invalid suffix \"lf\" with hexadecimal floating constant\n"},
      {"0b102", 0, "error: invalid digit \"2\" in binary constant\n"},
      {"0b1.0", 0, "error: invalid prefix \"0b\" for floating constant\n"},
      {"09", 0, "error: invalid digit \"9\" in octal constant\n"},
      {"09.5", 0x122, ""},
      {"1e", 0, "error: exponent has no digits\n"},
      {"1.2.3", 0, "error: too many decimal points in number\n"},
      {"0x", 0, "error: invalid suffix \"x\" on integer constant\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // The empty text is there just to obtain a configured reader; no token is read from it.
    PpRun pp("");
    const glslpp_token t = numberToken(row.text);
    EXPECT_EQ(glslpp_classify_number(pp.r, &t), row.word);
    std::string err = pp.finish();
    // Drops the program name or location up to the first ": ", so "GLSL: error: exponent has no
    // digits" becomes "error: exponent has no digits". A second message would keep its head and
    // fail the comparison. With no message the string stays empty.
    if (const size_t at = err.find(": "); at != std::string::npos) err = err.substr(at + 2);
    EXPECT_EQ(err, row.err);
  }
}

// The value comes back as two 64-bit halves cut to the precision. 18446744073709551616 is 2^64: at
// 64 bits it leaves 0 with overflow set, at 128 bits it is high 1, low 0. The largest 64-bit value
// becomes unsigned in both bases, but only the decimal spelling draws a warning.
TEST_F(PpExpressions, IntegerValuesAndOverflow) {
  struct {
    const char* text;
    size_t precision;
    uint64_t high, low;
    bool isUnsigned, overflow;
    const char* err;
  } const rows[] = {
      {"255", 64, 0, 255, false, false, ""},
      {"0xfF", 64, 0, 255, false, false, ""},
      {"0b11", 64, 0, 3, false, false, ""},
      {"017u", 64, 0, 15, true, false, ""},
      {"9223372036854775807", 64, 0, 0x7fffffffffffffffull, false, false, ""},
      {"18446744073709551615", 64, 0, ~0ull, true, false,
       "warning: integer constant is so large that it is unsigned\n"},
      {"0xffffffffffffffff", 64, 0, ~0ull, true, false, ""},
      {"18446744073709551616", 64, 0, 0, false, true,
       "warning: integer constant is too large for its type\n"},
      {"4294967296", 32, 0, 0, false, true, "warning: integer constant is too large for its type\n"},
      {"2147483648", 32, 0, 0x80000000u, true, false,
       "warning: integer constant is so large that it is unsigned\n"},
      {"18446744073709551616", 128, 1, 0, false, false, ""},
      {"0xffffffffffffffffffffffffffffffff", 128, ~0ull, ~0ull, true, false, ""},
      {"0x1ffffffffffffffffffffffffffffffff", 128, ~0ull, ~0ull, false, true,
       "warning: integer constant is too large for its type\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.text << " at " << row.precision);
    PpRun pp("");
    // Changes the precision of this row's reader alone. It must be set before the number is
    // interpreted, as the same digits can fit or overflow depending on it.
    pp.r->opts.precision = row.precision;
    const glslpp_token t = numberToken(row.text);
    // The interpreter needs the classifier's word for the same token, so the two calls go in this
    // order.
    const uint32_t word = glslpp_classify_number(pp.r, &t);
    const glslpp_num n = glslpp_interpret_integer(pp.r, &t, word);
    EXPECT_EQ(n.high, row.high);
    EXPECT_EQ(n.low, row.low);
    EXPECT_EQ(n.isUnsigned, row.isUnsigned);
    EXPECT_EQ(n.overflow, row.overflow);
    std::string err = pp.finish();
    if (const size_t at = err.find(": "); at != std::string::npos) err = err.substr(at + 2);
    EXPECT_EQ(err, row.err);
  }
  // Sign extension from the precision through bit 127.
  const glslpp_num negative32{0, 0x80000000u, false, false};
  // With 32 bits the sign is bit 31, which is set in 0x80000000, so bits 32 to 127 are filled with
  // ones. At 64 bits the sign is bit 63, which is clear, and the value stays as it is.
  EXPECT_EQ(glslpp_sign_extend_number(negative32, 32).high, ~0ull);
  EXPECT_EQ(glslpp_sign_extend_number(negative32, 32).low, 0xffffffff80000000ull);
  EXPECT_EQ(glslpp_sign_extend_number(negative32, 64).high, 0u) << "positive at 64 bits";
  // The same bits marked unsigned must not be extended at all.
  glslpp_num unsigned32 = negative32;
  unsigned32.isUnsigned = true;
  EXPECT_EQ(glslpp_sign_extend_number(unsigned32, 32).high, 0u);
}

// The host's view of a P-bit value: sign-extended when signed.
s128 hostValue(u128 v, size_t p, bool isUnsigned) {
  // Shifting a 128-bit value by 128 is undefined in C++, so the full width gets its mask
  // separately. For 32 bits the mask is 0xffffffff.
  const u128 mask = p == 128 ? ~u128(0) : (u128(1) << p) - 1;
  v &= mask;
  // For p = 32, 0x80000000 gets all higher bits set and reads as -2147483648. At 128 bits there is
  // nothing above the sign, and the cast alone gives it. An unsigned 128-bit value with its top
  // bit set therefore comes back negative, which is why the unsigned cases below compute from a
  // and b directly.
  if (!isUnsigned && p < 128 && ((v >> (p - 1)) & 1)) v |= ~mask;
  return s128(v);
}

// Computes each operation twice, once with the preprocessor's two-halves numbers and once with the
// host's 128-bit integers cut to p bits, then compares value, signedness and, where it is defined
// here, the overflow flag.
TEST_F(PpExpressions, ArithmeticAgainstHostOverRandomOperands) {
  // The fixed seed makes a failing operand pair come back on the next run.
  std::mt19937_64 rng(0x51A7E);
  const int ops[] = {kTokPlus, kTokMinus, kTokMult,    kTokDiv,      kTokMod,  kTokLshift,
                     kTokRshift, kTokLess, kTokGreater, kTokGreaterEq, kTokLessEq, kTokEqEq,
                     kTokNotEq, kTokAnd,  kTokOr,      kTokXor};
  for (const size_t p : {size_t{32}, size_t{64}, size_t{128}}) {
    SCOPED_TRACE(p);
    PpRun pp("");
    pp.r->opts.precision = p;
    const u128 mask = p == 128 ? ~u128(0) : (u128(1) << p) - 1;
    // For p = 32 these are 2147483647 and -2147483648. The minimum is formed from the maximum
    // because negating it the other way round would not fit at 128 bits.
    const s128 smax = p == 128 ? s128(~u128(0) >> 1) : s128((u128(1) << (p - 1)) - 1);
    const s128 smin = -smax - 1;
    for (int i = 0; i < 4000; ++i) {
      // About half of the operands use the full width, a quarter lie in 0 to 255 and a quarter in
      // -65536 to -1. Full-width values alone would almost never give a product that fits or a
      // useful quotient.
      auto operand = [&]() {
        u128 v = (u128(rng()) << 64) | rng();
        switch (rng() % 4) {
          case 0: v &= 0xFF; break;               // small
          case 1: v = ~v & 0xFFFF; v = ~v; break;  // small negative
          default: break;
        }
        return v & mask;
      };
      const u128 a = operand(), b = operand();
      const bool ua = rng() % 3 == 0, ub = rng() % 3 == 0;
      // One unsigned operand makes the whole operation unsigned, the same rule that makes -1 < 0u
      // false in the table above.
      const bool uns = ua || ub;
      const int op = ops[rng() % (sizeof ops / sizeof ops[0])];
      u128 count = b;
      // A random operand would nearly always exceed the width, so shifts take a count from 0 to p
      // + 3: mostly inside the width, with a few at or past it. Negative counts are left to the
      // #if table, where 16 >> -2 is 64.
      if (op == kTokLshift || op == kTokRshift) count = rng() % (p + 4);
      glslpp_num lhs{uint64_t(a >> 64), uint64_t(a), ua, false};
      glslpp_num rhs{uint64_t(count >> 64), uint64_t(count), ub, false};
      if (op == kTokLshift || op == kTokRshift) rhs.isUnsigned = true;
      // A zero divisor has no host result to compare with, and the message for it is covered by
      // the #if table.
      if ((op == kTokDiv || op == kTokMod) && b == 0) continue;
      const glslpp_num got = glslpp_num_binary(pp.r, lhs, rhs, op);
      const u128 value = (u128(got.high) << 64) | got.low;
      SCOPED_TRACE(testing::Message() << "op " << op << " a " << uint64_t(a >> 64) << ":"
                                      << uint64_t(a) << (ua ? "u" : "") << " b "
                                      << uint64_t(count >> 64) << ":" << uint64_t(count)
                                      << (ub ? "u" : ""));
      const s128 sa = hostValue(a, p, uns), sb = hostValue(b, p, uns);
      u128 expect = 0;
      bool overflow = false, checkOverflow = true, resultUnsigned = uns;
      switch (op) {
        case kTokPlus:
        case kTokMinus:
        case kTokMult: {
          // Unsigned results wrap: at 32 bits 4294967295 + 1 is 0 after the mask, and the overflow
          // flag is expected to stay clear. For unsigned subtraction the flag is not compared.
          if (uns) {
            expect = op == kTokPlus ? a + b : op == kTokMinus ? a - b : a * b;
            checkOverflow = op != kTokMinus;
          } else {
            s128 r = 0;
            bool wide = op == kTokPlus    ? __builtin_add_overflow(sa, sb, &r)
                        : op == kTokMinus ? __builtin_sub_overflow(sa, sb, &r)
                                          : __builtin_mul_overflow(sa, sb, &r);
            expect = u128(r);
            // The builtin reports a result beyond 128 bits; narrower widths need the range test as
            // well. At 32 bits 2147483647 + 1 fits the host type but exceeds smax, so overflow is
            // expected and the masked value is 0x80000000.
            overflow = wide || r > smax || r < smin;
            // The minimum has no negative of the same width, so for this operand the value is
            // checked but not the flag.
            if (op == kTokMinus && sb == smin) checkOverflow = false;
            if (wide) checkOverflow = op != kTokMult ? checkOverflow : true;
            // Happens only at 128 bits, since the product of two 64-bit values always fits in the
            // host type.
            if (op == kTokMult && wide) {
              // The low bits of the product still hold.
              expect = u128(a) * u128(b);
            }
          }
          break;
        }
        case kTokDiv:
        case kTokMod:
          if (b == 0) continue;
          if (uns) {
            expect = op == kTokDiv ? a / b : a % b;
          } else if (sa == smin && sb == -1) {
            // The true quotient is smax + 1, which does not fit. At 128 bits the host division
            // itself would be undefined, so the wrapped quotient and the remainder 0 are written
            // out; only the division counts as overflow.
            expect = op == kTokDiv ? u128(smin) : 0;
            overflow = op == kTokDiv;
          } else {
            // Host division truncates toward zero, as the preprocessor must: -7 / 2 is -3 and -7 %
            // 2 is -1.
            expect = u128(op == kTokDiv ? sa / sb : sa % sb);
          }
          break;
        case kTokLshift:
          // A shift takes its signedness from the left operand alone, unlike the other operations.
          resultUnsigned = ua;
          expect = count >= p ? 0 : a << unsigned(count);
          checkOverflow = false;
          break;
        case kTokRshift: {
          resultUnsigned = ua;
          // Read with the left operand's own signedness, since uns also depends on the count's
          // side. A signed shift copies the sign, so -16 >> 2 is -4, and a count of p or more
          // leaves -1 or 0.
          const s128 sv = hostValue(a, p, ua);
          if (ua) {
            expect = count >= p ? 0 : a >> unsigned(count);
          } else {
            expect = u128(count >= p ? (sv < 0 ? -1 : 0) : sv >> unsigned(count));
          }
          checkOverflow = false;
          break;
        }
        // Comparisons give a signed 0 or 1 whatever the operands were. At 32 bits 0xffffffff
        // against 0 is less when both are signed, and greater as soon as one is unsigned.
        case kTokLess: expect = uns ? a < b : sa < sb; resultUnsigned = false; break;
        case kTokGreater: expect = uns ? a > b : sa > sb; resultUnsigned = false; break;
        case kTokGreaterEq: expect = uns ? a >= b : sa >= sb; resultUnsigned = false; break;
        case kTokLessEq: expect = uns ? a <= b : sa <= sb; resultUnsigned = false; break;
        // Both operands are already cut to p bits, so equality does not depend on their
        // signedness.
        case kTokEqEq: expect = a == b; resultUnsigned = false; break;
        case kTokNotEq: expect = a != b; resultUnsigned = false; break;
        case kTokAnd: expect = a & b; break;
        case kTokOr: expect = a | b; break;
        case kTokXor: expect = a ^ b; break;
      }
      // Only the host side is masked: a result that leaves stray bits above the precision fails
      // here.
      EXPECT_TRUE(value == (expect & mask));
      EXPECT_EQ(got.isUnsigned, resultUnsigned);
      if (checkOverflow) {
        EXPECT_EQ(got.overflow, overflow);
      }
      // One wrong pair is enough to look into; without this, thousands of rounds could repeat it.
      // The destructor of pp still ends the compile.
      if (HasFailure()) return;
    }
    // Unary minus and complement.
    for (int i = 0; i < 500; ++i) {
      const u128 a = ((u128(rng()) << 64) | rng()) & mask;
      const glslpp_num n{uint64_t(a >> 64), uint64_t(a), false, false};
      const glslpp_num neg = glslpp_num_unary(pp.r, n, 29);
      EXPECT_TRUE(((u128(neg.high) << 64 | neg.low)) == ((~a + 1) & mask));
      // Only the minimum overflows when negated: at 32 bits 0x80000000 turns into itself.
      EXPECT_EQ(neg.overflow, hostValue(a, p, false) == smin);
      const glslpp_num inv = glslpp_num_unary(pp.r, n, kTokCompl);
      EXPECT_TRUE(((u128(inv.high) << 64 | inv.low)) == (~a & mask));
    }
    // None of the direct calls at this precision may have printed anything.
    EXPECT_EQ(pp.finish(), "");
  }
}

}  // namespace
}  // namespace qmtest
