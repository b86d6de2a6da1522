// The compiler's software real numbers: a 192-bit significand and a 26-bit
// exponent, rounded to the target's IEEE single and double formats on
// demand. No host floating point is used to compute with them.
#pragma once

#include <cstddef>
#include <cstdint>

enum real_class : uint32_t { rvc_zero = 0, rvc_normal = 1, rvc_inf = 2, rvc_nan = 3 };

inline constexpr int kRealSignificandWords = 3;
inline constexpr int kRealSignificandBits = 192;

struct real_number {
  uint32_t cl : 2;          // real_class
  uint32_t decimal : 1;     // always clear: no decimal format exists here
  uint32_t sign : 1;
  uint32_t signalling : 1;  // NaNs only
  uint32_t canonical : 1;   // NaNs only: no payload
  int32_t exponent : 26;    // normal values: value = sig / 2^192 * 2^exponent
  uint64_t sig[kRealSignificandWords];  // least significant word first
};

static_assert(sizeof(real_number) == 32, "one flag word, padding, three significand words");

// The decimal text of a value ("1.5e+0"); digits 0 asks for every digit the
// significand holds, crop removes trailing zeros.
void real_value_to_decimal(char* buffer, const real_number* value, size_t bufferSize,
                           size_t digits, int crop);
