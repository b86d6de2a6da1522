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

#include <cstddef>

#include "fe/double_word.h"
#include "fe/machine_mode.h"
#include "fe_gen/tree_codes.h"

// The largest exponent magnitude of a value; beyond it results become
// infinities or zeros.
inline constexpr int32_t kRealMaxExponent = (1 << 25) - 1;

// ---- Target real formats (IEEE single for SF, IEEE double for DF).
struct real_format_desc;
using real_encoder = void (*)(const real_format_desc* format, int64_t* words,
                              const real_number* value);
using real_decoder = void (*)(const real_format_desc* format, real_number* value,
                              const int64_t* words);
struct real_format_desc {
  real_encoder encode;
  real_decoder decode;
  int32_t radix;
  int32_t p;         // precision in radix digits
  int32_t nanP;      // precision of a NaN's significand
  int32_t emin;      // smallest exponent of a normalised value (0.sig * 2^e)
  int32_t emax;      // largest exponent of a finite value
  int32_t signBitRead;
  int32_t signBitWrite;
  uint8_t roundTowardsZero;
  uint8_t hasSignDependentRounding;
  uint8_t hasNans;
  uint8_t hasInf;
  uint8_t hasDenorm;
  uint8_t hasSignedZero;
  uint8_t qnanMsbSet;
  uint8_t canonicalNanLsbsSet;
};
// The format of a mode, or null for a mode without one.
const real_format_desc* real_format_for_mode(machine_mode mode);

// ---- Arithmetic (tree codes plus, minus, mult, rdiv, fix_trunc, negate,
// abs, min and max); true when the result is inexact. Another code is an
// internal failure (the result is then +0).
bool real_arithmetic(real_number* r, tree_code code, const real_number* a, const real_number* b);
real_number real_arithmetic_value(tree_code code, const real_number* a, const real_number* b);
// lt, le, gt, ge, eq and ne; ordered comparisons with a NaN are false.
bool real_compare(tree_code code, const real_number* a, const real_number* b);
bool real_identical(const real_number* a, const real_number* b);
uint32_t real_hash(const real_number* a);

bool real_value_is_inf(const real_number* a);
bool real_value_is_nan(const real_number* a);
bool real_value_is_negative(const real_number* a);
bool real_value_is_negative_zero(const real_number* a);
bool real_value_is_finite(const real_number* a);
int32_t real_value_exponent(const real_number* a);

// Rounding to a mode's format, then normalised again.
void real_convert(real_number* r, machine_mode mode, const real_number* a);
real_number real_value_truncate_to_mode(machine_mode mode, const real_number* a);
bool exact_real_truncate(machine_mode mode, const real_number* a);
void real_value_trunc_for_mode(real_number* r, machine_mode mode, const real_number* a);
bool real_value_is_integer(const real_number* a, machine_mode mode);
void real_maxval(real_number* r, int sign, machine_mode mode);
void real_value_power_of_two(real_number* r, int32_t n);
void real_value_from_integer(real_number* r, machine_mode mode, uint64_t low, int64_t high,
                             bool unsignedp);
// Truncation toward zero, saturating at the signed 128-bit bounds.
void real_value_to_double_word(uint64_t* low, int64_t* high, const real_number* a);
bool real_value_exact_reciprocal(machine_mode mode, real_number* a);
bool real_formats_allow_narrowing(machine_mode wide, machine_mode narrow);
int32_t real_format_significand_bits(machine_mode mode);
bool real_value_sqrt(real_number* r, machine_mode mode, const real_number* a);

// Building blocks of the text conversions, exposed for their callers.
void real_normalize(real_number* r);
void round_for_format(const real_format_desc* format, real_number* r);

// ---- Text and target words. The caches of powers of ten and digits live in
// the thread's compiler record (computed on each call without one).
real_number real_digit(int32_t d);
real_number ten_to_ptwo(int32_t n);
real_number ten_to_mptwo(int32_t n);
// 0, or 1 when the exponent overflowed (r is an infinity), or -1 when it
// underflowed (r is a zero).
int32_t real_value_from_string(real_number* r, const char* text);
int32_t real_value_from_string_for_mode(real_number* r, const char* text, machine_mode mode);
void real_to_decimal_for_mode(char* buffer, const real_number* value, size_t size, size_t digits,
                              bool crop, machine_mode mode);
void real_value_to_decimal(char* buffer, const real_number* value, size_t size, size_t digits,
                           bool crop);
void real_to_hexadecimal(char* buffer, const real_number* value, size_t size, size_t digits,
                         bool crop);
// Target words: one 32-bit word in the low half of each element; DF puts the
// word with the low fraction bits first. A null array keeps only the first.
int64_t real_to_target(int64_t* words, const real_number* value, machine_mode mode);
void real_from_target(real_number* r, const int64_t* words, machine_mode mode);
void encode_ieee_single(const real_format_desc* format, int64_t* words, const real_number* value);
void decode_ieee_single(const real_format_desc* format, real_number* value, const int64_t* words);
void encode_ieee_double(const real_format_desc* format, int64_t* words, const real_number* value);
void decode_ieee_double(const real_format_desc* format, real_number* value, const int64_t* words);
