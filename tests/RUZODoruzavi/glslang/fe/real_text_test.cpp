// The software reals' text and target words: reading against the C
// library's correctly rounded strtof and strtod on seeded decimal and
// hexadecimal literals, decimal and hexadecimal printing that reads back,
// encode and decode round trips, the exponent limit of long literals, and
// the failures of bad indices, modes and buffers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <utility>

#include "fe/real.h"
#include "fe_fixture.h"
#include "real_fixture.h"

namespace qmtest {
namespace {

using RealText = FeTest;

// Checks reading, printing and encoding of software reals against the host C library, comparing
// bit patterns so that signed zeros and last-place errors show. Random literals come from the
// digit and literal builders here, random values from FloatSource, each with a fixed seed per
// test. Fixed rows then pin down the result codes, NaN flags, rounding and layout of the text, and
// very long literals probe the exponent limit. The last tests look at the power-of-ten cache in
// the thread state and at the errors raised for bad arguments, which escapable turns into a false
// result.
std::string digits(std::mt19937_64& rng, int n, const char* set = "0123456789") {
  const size_t k = std::strlen(set);
  std::string s;
  for (int i = 0; i < n; ++i) s += set[rng() % k];
  return s;
}

// A decimal literal whose value lies around 10^centre.
std::string decimalLiteral(std::mt19937_64& rng, int lowExp, int highExp) {
  std::string s;
  if (rng() % 4 == 0) s += rng() % 2 ? "-" : "+";
  if (rng() % 5 == 0) s += std::string(rng() % 4, '0');
  // One literal in ten may have up to 89 digits on each side of the point, far more than a double
  // can hold, so the reader has to round from a long tail.
  const bool longOne = rng() % 10 == 0;
  const int intDigits = static_cast<int>(rng() % (longOne ? 90 : 12));
  const int fracDigits = static_cast<int>(rng() % (longOne ? 90 : 25));
  s += intDigits ? digits(rng, intDigits) : "";
  // With no integer digits, at least one fraction digit is written, since a literal without digits
  // would have no value to compare.
  if (fracDigits || intDigits == 0) s += "." + digits(rng, fracDigits ? fracDigits : 1);
  const int e = lowExp + static_cast<int>(rng() % static_cast<uint64_t>(highExp - lowExp + 1));
  s += rng() % 2 ? "e" : "E";
  // Lowering the written exponent by the number of integer digits keeps the value just below 10^e:
  // for e = 5 and digits 123 the text is 123e2, or 1.23e4.
  s += std::to_string(e - intDigits);
  return s;
}

// Builds a hexadecimal literal whose size is steered by a power of two picked from lowExp to
// highExp, both included.
std::string hexLiteral(std::mt19937_64& rng, int lowExp, int highExp) {
  std::string s = rng() % 4 == 0 ? "-" : "";
  s += rng() % 2 ? "0x" : "0X";
  const bool longOne = rng() % 10 == 0;
  const int intDigits = static_cast<int>(rng() % (longOne ? 60 : 8));
  const int fracDigits = static_cast<int>(rng() % (longOne ? 60 : 16));
  s += digits(rng, intDigits ? intDigits : 1, "0123456789abcdefABCDEF");
  if (fracDigits) s += "." + digits(rng, fracDigits, "0123456789abcdef");
  const int e = lowExp + static_cast<int>(rng() % static_cast<uint64_t>(highExp - lowExp + 1));
  s += rng() % 2 ? "p" : "P";
  // A hexadecimal digit holds four bits, so two integer digits and e = 10 give ffp2 at the
  // largest, 255 * 4 = 1020, just below 2^10.
  s += std::to_string(e - 4 * intDigits);
  return s;
}

// Single-precision literals are checked against strtof and not against a narrowed strtod, because
// rounding first to double and then to float can differ from rounding once.
TEST_F(RealText, ReadingMatchesStrtofAndStrtod) {
  std::mt19937_64 rng(0x5eed0147);
  for (int i = 0; i < 4000; ++i) {
    // Both ranges run past the format at each end: doubles reach from about 4.9e-324 to 1.8e308
    // and floats from about 1.4e-45 to 3.4e38, so underflow, denormals and overflow are all drawn.
    const std::string d = decimalLiteral(rng, -335, 320), ds = decimalLiteral(rng, -52, 41);
    // The same idea in powers of two: the smallest denormals are 2^-1074 and 2^-149, and overflow
    // starts at 2^1024 and 2^128.
    const std::string h = hexLiteral(rng, -1090, 1030), hs = hexLiteral(rng, -160, 135);
    real_number r;
    real_value_from_string_for_mode(&r, d.c_str(), DFmode);
    ASSERT_EQ(dfBits(r), bitsOf(std::strtod(d.c_str(), nullptr))) << d;
    real_value_from_string_for_mode(&r, ds.c_str(), SFmode);
    ASSERT_EQ(sfBits(r), bitsOf(std::strtof(ds.c_str(), nullptr))) << ds;
    real_value_from_string_for_mode(&r, h.c_str(), DFmode);
    ASSERT_EQ(dfBits(r), bitsOf(std::strtod(h.c_str(), nullptr))) << h;
    real_value_from_string_for_mode(&r, hs.c_str(), SFmode);
    ASSERT_EQ(sfBits(r), bitsOf(std::strtof(hs.c_str(), nullptr))) << hs;
  }
}

TEST_F(RealText, PrintedTextReadsBackAsTheValue) {
  FloatSource src(0x5eed0148);
  char buf[100], small[64];
  for (int i = 0; i < 1500; ++i) {
    const uint64_t db = src.df();
    const uint32_t sb = src.sf();
    const real_number d = dfValue(db), s = sfValue(sb);
    // A NaN prints as a name such as +QNaN, which strtod does not read and which carries no
    // payload, so a pair with a NaN in either half is skipped.
    if (dfIsNan(db) || sfIsNan(sb)) continue;
    // The printer runs inside escapable because a failure in it leaves by a jump out of the
    // compile; completed is then false and the buffer must not be compared.
    bool completed = escapable([&] { real_to_decimal_for_mode(buf, &d, sizeof buf, 0, true, DFmode); });
    ASSERT_TRUE(completed) << std::hex << db;
    ASSERT_EQ(bitsOf(std::strtod(buf, nullptr)), db) << buf;
    completed = escapable([&] { real_to_decimal_for_mode(small, &s, sizeof small, 0, true, SFmode); });
    ASSERT_TRUE(completed) << std::hex << sb;
    ASSERT_EQ(bitsOf(std::strtof(small, nullptr)), sb) << small;
    // Few digits still read back when they are enough for the format.
    completed = escapable([&] { real_to_decimal_for_mode(small, &d, sizeof small, 17, false, DFmode); });
    ASSERT_TRUE(completed) << std::hex << db;
    // Seventeen significant digits are enough to tell any two doubles apart, so the shorter text
    // still has to give the same bits.
    ASSERT_EQ(bitsOf(std::strtod(small, nullptr)), db) << small;
    real_to_hexadecimal(buf, &d, sizeof buf, 0, true);
    // The 53 significant bits of a double fit in 14 hexadecimal digits, so this text is exact and
    // reading it involves no rounding.
    ASSERT_EQ(bitsOf(std::strtod(buf, nullptr)), db) << buf;
    // The value-only printer and reader agree with themselves.
    real_value_to_decimal(buf, &d, sizeof buf, 0, false);
    real_number back;
    real_value_from_string_for_mode(&back, buf, DFmode);
    ASSERT_EQ(dfBits(back), db) << buf;
  }
}

// "d.ddd...e+x" as digits and exponent, for either printer's text.
std::pair<std::string, int> digitsAndExponent(const char* text) {
  std::string d;
  const char* p = text;
  // The sign stays in the digit string, so -2.5e+0 becomes {"-25", 0} and a wrong sign makes the
  // pairs differ.
  if (*p == '-') d += *p++;
  for (; *p && *p != 'e'; ++p)
    if (*p != '.') d += *p;
  // The exponent is compared as a number because the host pads it to two digits: e+00 and e+0 both
  // give 0. Text without an e also gives 0.
  return {d, *p ? std::atoi(p + 1) : 0};
}

TEST_F(RealText, SeventeenDigitsAreTheCorrectlyRoundedOnes) {
  FloatSource src(0x5eed014b);
  char ours[64], host[64];
  for (int i = 0; i < 2000; ++i) {
    const uint64_t db = src.df();
    // Infinities and NaNs have no digits to compare, and shifting out the sign bit drops both
    // zeros with one test.
    if (dfIsNan(db) || (db & 0x7FF0000000000000ull) == 0x7FF0000000000000ull || !(db << 1)) continue;
    const real_number d = dfValue(db);
    real_value_to_decimal(ours, &d, sizeof ours, 17, false);
    // The precision of %e counts digits after the point, so 16 here matches the 17 significant
    // digits asked of the other printer.
    snprintf(host, sizeof host, "%.16e", doubleOf(db));
    ASSERT_EQ(digitsAndExponent(ours), digitsAndExponent(host)) << ours << " " << host;
  }
}

TEST_F(RealText, EncodingRoundTrips) {
  // The rows sit on the borders of the format: both zeros, the smallest and largest denormals, the
  // smallest normal, the largest finite values, the infinities, NaNs with the quiet bit set and
  // clear, then 1.0 and 0.1.
  const uint32_t sfRows[] = {0x00000000u, 0x80000000u, 0x00000001u, 0x80000001u, 0x007FFFFFu,
                             0x00800000u, 0x7F7FFFFFu, 0xFF7FFFFFu, 0x7F800000u, 0xFF800000u,
                             0x7FC00000u, 0xFFC00000u, 0x7FA00000u, 0x7F800001u, 0x7FFFFFFFu,
                             0x3F800000u, 0x3DCCCCCDu};
  for (uint32_t b : sfRows) {
    const real_number v = sfValue(b);
    EXPECT_EQ(sfBits(v), b) << std::hex << b;
  }
  const uint64_t dfRows[] = {0, 1ull << 63, 1, 0x000FFFFFFFFFFFFFull, 0x0010000000000000ull,
                             0x7FEFFFFFFFFFFFFFull, 0x7FF0000000000000ull, 0xFFF0000000000000ull,
                             0x7FF8000000000000ull, 0x7FF4000000000000ull, 0x7FF0000000000001ull,
                             0xFFFFFFFFFFFFFFFFull, 0x3FF0000000000000ull};
  for (uint64_t b : dfRows) {
    const real_number v = dfValue(b);
    EXPECT_EQ(dfBits(v), b) << std::hex << b;
  }
  std::mt19937_64 rng(0x5eed0149);
  // Raw random words include NaNs with arbitrary payloads, about one float in 256 and one double
  // in 2048, so payload and sign must survive the trip as well.
  for (int i = 0; i < 200000; ++i) {
    const uint32_t s = static_cast<uint32_t>(rng());
    ASSERT_EQ(sfBits(sfValue(s)), s) << std::hex << s;
    const uint64_t d = rng();
    ASSERT_EQ(dfBits(dfValue(d)), d) << std::hex << d;
  }
  // Every decoded value agrees with the host's reading of the same bits.
  for (int i = 0; i < 20000; ++i) {
    const uint32_t s = static_cast<uint32_t>(rng());
    // Widening a signalling NaN on the host can make it quiet, so the comparison below would fail
    // for a reason outside the reader.
    if (sfIsNan(s)) continue;
    const real_number v = sfValue(s);
    // Float to double is exact, so both routes must give the same real. A denormal float such as
    // 2^-149 is a normal double, which shows that decoding normalises it.
    const real_number w = dfValue(bitsOf(static_cast<double>(floatOf(s))));
    ASSERT_TRUE(real_identical(&v, &w)) << std::hex << s;
  }
}

TEST_F(RealText, DocumentedCases) {
  struct Row {
    const char* text;
    machine_mode mode;
    uint64_t bits;  // SF bits, or DF bits
    // The code is 1 or -1 when the exponent passes the reader's own limit, not when the value
    // merely leaves the mode: 1e40 in SFmode is an infinity with result 0, while 1e99999999 gives
    // 1.
    int32_t result;
  };
  const Row rows[] = {
      {"0x1p-1", DFmode, bitsOf(0.5), 0},
      {"0x.8p1", DFmode, bitsOf(1.0), 0},
      {"0x0", DFmode, 0, 0},
      {"0x", DFmode, 0, 0},
      {"-0", DFmode, 1ull << 63, 0},
      {"-0x0.000p99", SFmode, 0x80000000u, 0},
      {"1e40", SFmode, 0x7F800000u, 0},
      {"1e-50", SFmode, 0, 0},
      {"1e99999999", DFmode, 0x7FF0000000000000ull, 1},
      {"-1e99999999", DFmode, 0xFFF0000000000000ull, 1},
      {"1e-99999999", DFmode, 0, -1},
      {"0x1p99999999", SFmode, 0x7F800000u, 1},
      {"0x1p-99999999", SFmode, 0, -1},
      {"QNaN", SFmode, 0x7FC00000u, 0},
      {"SNaN", SFmode, 0x7FA00000u, 0},
      {"-QNaN", SFmode, 0xFFC00000u, 0},
      {"-Inf", SFmode, 0xFF800000u, 0},
      {"Infinity", DFmode, 0x7FF0000000000000ull, 0},
      {"1.5x", DFmode, bitsOf(1.5), 0},
      {"x", DFmode, 0, 0},
      {"1e", DFmode, bitsOf(1.0), 0},
      {".25", DFmode, bitsOf(0.25), 0},
      {"0.000000000000000000000000000000000000000000001e45", DFmode, bitsOf(1.0), 0},
      {"1.00000000000000011102230246251565404236316680908203125", DFmode, bitsOf(1.0), 0},
      {"1.00000000000000011102230246251565404236316680908203126", DFmode, bitsOf(1.0) + 1, 0},
      // Either side of half the smallest denormal.
      {"2.4703282292062327208828439643411068618252990130716e-324", DFmode, 0, 0},
      {"2.4703282292062327208828439643411068618252990130717e-324", DFmode, 1, 0},
  };
  for (const Row& row : rows) {
    real_number r;
    EXPECT_EQ(real_value_from_string_for_mode(&r, row.text, row.mode), row.result) << row.text;
    if (row.mode == SFmode)
      EXPECT_EQ(sfBits(r), row.bits) << row.text;
    else
      EXPECT_EQ(dfBits(r), row.bits) << row.text;
  }
  real_number q;
  real_value_from_string(&q, "QNaN");
  EXPECT_EQ(q.canonical, 1u);
  EXPECT_EQ(q.signalling, 0u);

  const real_number one = dfValue(bitsOf(1.0));
  // The same real can be encoded in a narrower mode than the one it was decoded from.
  EXPECT_EQ(sfBits(one), 0x3F800000u);
  real_number tiny;
  real_value_power_of_two(&tiny, -149);
  EXPECT_EQ(sfBits(tiny), 1u);
  int64_t w[2];
  EXPECT_EQ(real_to_target(w, &one, DFmode), 0);
  EXPECT_EQ(w[0], 0);
  EXPECT_EQ(w[1], 0x3FF00000);

  // In this pattern the exponent is all ones, the top fraction bit is clear and the next one is
  // set, which makes the NaN signalling.
  int64_t sw[1] = {0x7FA00000};
  real_number sn;
  real_from_target(&sn, sw, SFmode);
  EXPECT_EQ(sn.cl, rvc_nan);
  EXPECT_EQ(sn.signalling, 1u);
  EXPECT_EQ(real_to_target(nullptr, &sn, SFmode), 0x7FA00000);
  int64_t dw[2] = {0, 0x7FF40000};
  real_from_target(&sn, dw, DFmode);
  EXPECT_EQ(sn.signalling, 1u);
  real_value_from_string(&sn, "SNaN");
  real_to_target(dw, &sn, DFmode);
  EXPECT_EQ(dw[1], 0x7FF40000) << "a signalling NaN without payload keeps a fraction bit";
  EXPECT_EQ(dw[0], 0);

  struct Print {
    real_number v;
    const char* decimal;
  };
  const real_number tenthSf = sfValue(bitsOf(0.1f));
  char buf[64];
  // A digit count of 0 with cropping prints the exact value of 0.1f, all 27 significant digits,
  // where a fixed count would have rounded it.
  real_to_decimal_for_mode(buf, &tenthSf, sizeof buf, 0, true, SFmode);
  EXPECT_STREQ(buf, "1.00000001490116119384765625e-1");
  const Print prints[] = {
      {dfValue(bitsOf(1.0)), "1.0e+0"},      {dfValue(bitsOf(0.5)), "5.0e-1"},
      {dfValue(bitsOf(100.0)), "1.0e+2"},    {dfValue(bitsOf(-2.5)), "-2.5e+0"},
      {dfValue(bitsOf(1e22)), "1.0e+22"},    {dfValue(bitsOf(0.0)), "0.0"},
      {dfValue(bitsOf(-0.0)), "-0.0"},       {dfValue(0x7FF0000000000000ull), "+Inf"},
      {dfValue(0xFFF0000000000000ull), "-Inf"}, {dfValue(0x7FF8000000000000ull), "+QNaN"},
      {dfValue(0xFFF4000000000000ull), "-SNaN"}, {dfValue(bitsOf(9.5)), "9.5e+0"},
  };
  for (const Print& p : prints) {
    real_value_to_decimal(buf, &p.v, sizeof buf, 0, true);
    EXPECT_STREQ(buf, p.decimal);
  }
  // Rounding of the last digit: to even on a tie, up past one.
  const real_number nineFive = dfValue(bitsOf(9.5)), twoFive = dfValue(bitsOf(2.5)),
                    nines = dfValue(bitsOf(99.96));
  real_value_to_decimal(buf, &nineFive, sizeof buf, 1, false);
  EXPECT_STREQ(buf, "1.e+1") << "9.5 rounds to even, carrying out of the first digit";
  real_value_to_decimal(buf, &twoFive, sizeof buf, 1, false);
  EXPECT_STREQ(buf, "2.e+0");
  // Three digits of 99.96 round to 100, so the carry runs through both nines and raises the
  // exponent from 1 to 2.
  real_value_to_decimal(buf, &nines, sizeof buf, 3, false);
  EXPECT_STREQ(buf, "1.00e+2");
  // Without cropping, the zeros that fill up the requested digits stay in the text.
  real_value_to_decimal(buf, &one, sizeof buf, 4, false);
  EXPECT_STREQ(buf, "1.000e+0");

  real_to_hexadecimal(buf, &one, sizeof buf, 0, true);
  // The significand is printed in the range from one half up to one, so 1.0 is written as 0.5 *
  // 2^1.
  EXPECT_STREQ(buf, "0x0.8p+1");
  real_to_hexadecimal(buf, &one, sizeof buf, 4, false);
  EXPECT_STREQ(buf, "0x0.8000p+1");
  const real_number negZero = dfValue(1ull << 63), negTiny = sfValue(0x80000001u);
  real_to_hexadecimal(buf, &negZero, sizeof buf, 0, true);
  EXPECT_STREQ(buf, "-0x0.0p+0");
  real_to_hexadecimal(buf, &negTiny, sizeof buf, 0, true);
  // The smallest denormal float is 2^-149, which in this form is 0.5 * 2^-148.
  EXPECT_STREQ(buf, "-0x0.8p-148");
  const real_number inf = dfValue(0x7FF0000000000000ull);
  real_to_hexadecimal(buf, &inf, sizeof buf, 0, true);
  EXPECT_STREQ(buf, "+Inf");
  // A buffer that holds the exponent text but few digits.
  const real_number third = dfValue(bitsOf(1.0 / 3.0));
  char narrow[12];
  // The text takes 11 characters and the terminator fills the twelfth byte. The digits are cut,
  // not rounded: the next digit is also a, and rounding would have ended in aaab.
  real_to_hexadecimal(narrow, &third, sizeof narrow, 0, false);
  EXPECT_STREQ(narrow, "0x0.aaaap-1");
}

TEST_F(RealText, LongLiteralsReadTheirValue) {
  // A decimal exponent beyond the limit, from a written exponent and the
  // fraction digits together, is an underflow, not an index past the
  // powers of ten.
  std::string text = "0." + std::string(33554433, '0') + "1e-33554431";
  real_number r;
  EXPECT_EQ(real_value_from_string(&r, text.c_str()), -1);
  EXPECT_EQ(r.cl, rvc_zero);
  text = "-" + text;
  EXPECT_EQ(real_value_from_string(&r, text.c_str()), -1);
  EXPECT_TRUE(real_value_is_negative_zero(&r));
  // One fraction digit takes the exponent from -33554431 to -33554432, which is enough to cross
  // the limit.
  EXPECT_EQ(real_value_from_string(&r, "0.1e-33554431"), -1);
  EXPECT_EQ(real_value_from_string(&r, "1000e33554429"), 0) << "the exponent is within the limit";
  EXPECT_TRUE(real_value_is_inf(&r)) << "the value itself overflows";
  // The fraction digit would bring the sum back to 33554431, but the written exponent is judged by
  // itself first.
  EXPECT_EQ(real_value_from_string(&r, "0.1e33554432"), 1) << "the written exponent is past it";
  EXPECT_EQ(real_value_from_string(&r, "0.001e-33554429"), -1);
  // Zeros alone lower the exponent as far as they go and still read as +0.
  EXPECT_EQ(real_value_from_string(&r, "0.00000e-33554431"), 0);
  EXPECT_EQ(r.cl, rvc_zero);
  // A long run of digits reads as the C library reads it, quickly.
  std::mt19937_64 rng(0x5eed014a);
  for (int n : {60, 200, 5000, 200000}) {
    const std::string lit = "0." + digits(rng, n) + "e1";
    EXPECT_EQ(real_value_from_string_for_mode(&r, lit.c_str(), DFmode), 0);
    EXPECT_EQ(dfBits(r), bitsOf(std::strtod(lit.c_str(), nullptr))) << n << " digits";
    // The leading 7 and n more digits, scaled by 10^-(n-5), give a value between 7e5 and 8e5 for
    // every n, so the float never overflows however long the text is.
    const std::string whole = digits(rng, n).insert(0, "7") + "e-" + std::to_string(n - 5);
    real_value_from_string_for_mode(&r, whole.c_str(), SFmode);
    EXPECT_EQ(sfBits(r), bitsOf(std::strtof(whole.c_str(), nullptr))) << n << " digits";
  }
  // Just above a tie: only a digit far beyond the exact part decides.
  text = "1.00000000000000011102230246251565404236316680908203125" + std::string(3000, '0') + "1";
  real_value_from_string_for_mode(&r, text.c_str(), DFmode);
  EXPECT_EQ(dfBits(r), bitsOf(1.0) + 1);
  // The final 8 is worth 2^-53, half a unit in the last place of 1.0, so only the far 1 turns a
  // tie that would go to even into a step up.
  text = "0x1.00000000000008" + std::string(100, '0') + "1p0";
  real_value_from_string_for_mode(&r, text.c_str(), DFmode);
  EXPECT_EQ(dfBits(r), bitsOf(1.0) + 1) << "hexadecimal digits past the significand are sticky";
  // Hexadecimal digits past the exponent range.
  text = "0x" + std::string(9000000, 'f');
  EXPECT_EQ(real_value_from_string(&r, text.c_str()), 1);
  text = "0x0." + std::string(9000000, '0') + "1";
  EXPECT_EQ(real_value_from_string(&r, text.c_str()), -1);
  text = "0x" + std::string(9000000, '1') + "p-33000000";
  EXPECT_EQ(real_value_from_string(&r, text.c_str()), 0);
  // Nine million digits give 36000000 bits, less three because a leading digit of 1 has three zero
  // bits on top. The written exponent then brings the sum to 2999997, so the digit count must not
  // be judged before it is applied.
  EXPECT_EQ(real_value_exponent(&r), 36000000 - 3 - 33000000);
}

TEST_F(RealText, PowersOfTenAreCachedPerThread) {
  // Index n stands for 10^(2^n), so index 5 is 10^32.
  const real_number p5 = ten_to_ptwo(5);
  real_number exact;
  // 10^32 = 0x4EE2D6D415B_85ACEF8100000000 is exact.
  real_value_from_integer(&exact, VOIDmode, 0x85ACEF8100000000ull, 0x4EE2D6D415Bll, true);
  EXPECT_TRUE(real_identical(&p5, &exact));
  const real_number p7 = ten_to_ptwo(7);
  // The call has to leave its result in this thread's table, where the entry is looked at
  // directly.
  EXPECT_EQ(st->reals.tenToPtwo[7].cl, rvc_normal);
  EXPECT_TRUE(real_identical(&st->reals.tenToPtwo[7], &p7));
  const real_number m0 = ten_to_mptwo(0);
  EXPECT_EQ(dfBits(m0), bitsOf(0.1));
  // 10^(2^24) has a binary exponent of about 55.7 million, and the reciprocal power with index 25
  // is too small in the same way.
  const real_number big = ten_to_ptwo(24), tiny = ten_to_mptwo(25);
  EXPECT_TRUE(real_value_is_inf(&big)) << "10^(2^24) is past the exponent range";
  EXPECT_EQ(tiny.cl, rvc_zero);
  const real_number nine = real_digit(9);
  EXPECT_EQ(dfBits(nine), bitsOf(9.0));
  EXPECT_EQ(real_digit(0).cl, rvc_zero);
}

TEST_F(RealText, FailuresEndTheCompileOnly) {
  struct Case {
    const char* routine;
    void (*call)();
  };
  const Case cases[] = {
      {"real_digit", [] { real_digit(10); }},
      {"ten_to_ptwo", [] { ten_to_ptwo(26); }},
      {"ten_to_mptwo", [] { ten_to_mptwo(-1); }},
      {"real_to_target", [] {
         real_number one;
         real_value_from_string(&one, "1");
         real_to_target(nullptr, &one, VOIDmode);
       }},
      {"real_from_target", [] {
         real_number r;
         const int64_t w[2] = {0, 0};
         real_from_target(&r, w, static_cast<machine_mode>(6));
       }},
      {"real_to_decimal_for_mode", [] {
         real_number v;
         real_value_from_string(&v, "1e300");
         char b[8];
         // The error names real_to_decimal_for_mode although the value-only printer is called, so
         // the expected routine in this row differs from the call.
         real_value_to_decimal(b, &v, sizeof b, 0, true);  // 3 exponent digits need 9
       }},
      {"real_to_decimal_for_mode", [] {
         real_number v;
         real_value_from_string(&v, "1");
         char b[32];
         real_to_decimal_for_mode(b, &v, sizeof b, 0, true, static_cast<machine_mode>(4));
       }},
      {"real_to_hexadecimal", [] {
         real_number v;
         real_value_from_string(&v, "1");
         char b[7];
         real_to_hexadecimal(b, &v, sizeof b, 0, true);
       }},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    // A failing routine does not return to its caller, so completed stays false; the captured text
    // then shows which routine reported it.
    const bool completed = escapable([&] { c.call(); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(completed) << c.routine;
    EXPECT_THAT(err, testing::HasSubstr(std::string("internal compiler error: in ") + c.routine + ", at RUZODoruzavi/glslang/fe/sl_Real.cpp:"));
  }
  // Outside a compile the buffer gets an empty text.
  real_number v;
  real_value_from_string(&v, "1");
  // The filler makes it visible that the failing call wrote an empty string and did not just leave
  // the buffer alone.
  char b[7] = "xxxxxx";
  testing::internal::CaptureStderr();
  real_to_hexadecimal(b, &v, sizeof b, 0, true);
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(b, "");
}

}  // namespace
}  // namespace qmtest
