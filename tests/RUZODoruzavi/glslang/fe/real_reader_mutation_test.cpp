// The number reader takes shader text: seeded mutations of literals (cut,
// digits flipped, exponents stretched, zeros and bytes inserted, pieces
// repeated) each give a value and a result code; the values print and read
// back, and wherever the text is a whole literal they are the C library's.
// The sanitizer build runs it to show that no text reads out of bounds.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "fe/real.h"
#include "fe_fixture.h"
#include "real_fixture.h"

namespace qmtest {
namespace {

using RealReaderMutation = FeTest;

const char* const kSeeds[] = {
    "1.5",        "0.1",        "3.14159e10",   "1e-40",      "0x1.8p3",     "0x.Ap-2",
    "-Inf",       "QNaN",       "SNaN",         "-0",         "4.9e-324",    "1.7976931348623157e308",
    "+.5E+3",     "00012.50",   "1e",           "0x",         ".",           "-",
    "2.5e-3f",    "1.0lf",      "340282356779733661637539395458142568448", "0x1.fffffep127",
    "1.17549435e-38", "0.000001e+5", "123456789012345678901234567890.5e-20", "9e99999999",
};

// Whether the whole text is a decimal or hexadecimal literal as the C
// library reads it, so that both readers must agree.
bool wholeLiteral(const std::string& s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const bool hex = s.size() > i + 1 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X');
  if (hex) i += 2;
  const auto isDigit = [&](char c) {
    return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : c >= '0' && c <= '9';
  };
  size_t n = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++n;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++n;
  }
  if (n == 0) return false;
  if (i < s.size() && (hex ? (s[i] == 'p' || s[i] == 'P') : (s[i] == 'e' || s[i] == 'E'))) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t e = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++e;
    if (e == 0) return false;
  }
  return i == s.size();
}

std::string mutate(std::mt19937_64& rng, std::string s) {
  static const char kChars[] = "0123456789.eE+-xXpPabcdefABCDEFIQNSnaf ";
  const int steps = 1 + static_cast<int>(rng() % 4);
  for (int k = 0; k < steps; ++k) {
    const size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 7) {
      case 0: s.resize(at); break;  // cut
      case 1:                       // flip a character
        if (!s.empty()) s[rng() % s.size()] = kChars[rng() % (sizeof kChars - 1)];
        break;
      case 2: {  // stretch an exponent
        const size_t e = s.find_first_of("eEpP");
        if (e == std::string::npos) {
          s += rng() % 2 ? "e" : "p";
          break;
        }
        size_t d = e + 1;
        if (d < s.size() && (s[d] == '+' || s[d] == '-')) ++d;
        const int n = 1 + static_cast<int>(rng() % 40);
        std::string run;
        for (int i = 0; i < n; ++i) run += static_cast<char>(rng() % 3 ? '9' : '0' + rng() % 10);
        s.insert(d, run);
        break;
      }
      case 3: s.insert(at, std::string(1 + rng() % 2000, '0')); break;
      case 4: {  // digits
        std::string run;
        for (int n = 1 + static_cast<int>(rng() % 80); n > 0; --n) run += static_cast<char>('0' + rng() % 10);
        s.insert(at, run);
        break;
      }
      case 5: {  // repeat a piece
        if (s.empty()) break;
        const size_t from = rng() % s.size();
        const size_t len = 1 + rng() % (s.size() - from);
        const std::string piece = s.substr(from, len);
        for (int n = static_cast<int>(rng() % 4); n >= 0; --n) s.insert(at, piece);
        break;
      }
      default: s.insert(at, 1, static_cast<char>(1 + rng() % 255)); break;  // any byte but NUL
    }
  }
  return s;
}

TEST_F(RealReaderMutation, EveryTextGivesAValueAndAResultCode) {
  std::mt19937_64 rng(0x5eed0190);
  constexpr int kCount = 8000;
  int compared = 0, limited = 0;
  char buf[72];
  for (int i = 0; i < kCount; ++i) {
    const std::string text = mutate(rng, kSeeds[rng() % (sizeof kSeeds / sizeof kSeeds[0])]);
    SCOPED_TRACE(text.size() > 200 ? text.substr(0, 200) + "..." : text);
    real_number v;
    std::memset(&v, 0x5A, sizeof v);
    const int32_t result = real_value_from_string(&v, text.c_str());
    ASSERT_TRUE(result >= -1 && result <= 1) << result;
    ASSERT_EQ(v.decimal, 0u);
    if (result == 1) {
      ASSERT_TRUE(real_value_is_inf(&v));
    }
    if (result == -1) {
      ASSERT_EQ(v.cl, rvc_zero);
    }
    if (result) ++limited;
    if (v.cl == rvc_normal) {
      ASSERT_NE(v.sig[2] >> 63, 0u) << "normalised";
      ASSERT_LE(v.exponent, kRealMaxExponent);
      ASSERT_GE(v.exponent, -kRealMaxExponent);
    } else if (v.cl != rvc_nan) {
      ASSERT_EQ(v.sig[0] | v.sig[1] | v.sig[2], 0u);
    }

    real_number d, s;
    real_value_from_string_for_mode(&d, text.c_str(), DFmode);
    real_value_from_string_for_mode(&s, text.c_str(), SFmode);
    const uint64_t db = dfBits(d);
    const uint32_t sb = sfBits(s);
    if (wholeLiteral(text)) {
      ++compared;
      ASSERT_EQ(db, bitsOf(std::strtod(text.c_str(), nullptr)));
      ASSERT_EQ(sb, bitsOf(std::strtof(text.c_str(), nullptr)));
    }
    // The values print, and the text reads back as them.
    const bool printed = escapable([&] {
      real_to_decimal_for_mode(buf, &d, sizeof buf, 0, true, DFmode);
      if (!dfIsNan(db)) {
        ASSERT_EQ(bitsOf(std::strtod(buf, nullptr)), db) << buf;
      }
      if (i % 3 == 0) {
        real_to_decimal_for_mode(buf, &s, sizeof buf, 0, true, SFmode);
        if (!sfIsNan(sb)) {
          ASSERT_EQ(bitsOf(std::strtof(buf, nullptr)), sb) << buf;
        }
      }
      real_to_hexadecimal(buf, &v, sizeof buf, 0, i % 2 == 0);
    });
    ASSERT_TRUE(printed);
  }
  EXPECT_GT(compared, kCount / 10) << "enough texts stay whole literals";
  EXPECT_GT(limited, 10) << "enough exponents run past the limit";
}

}  // namespace
}  // namespace qmtest
