// 128-bit two's-complement integers as a pair of 64-bit host words: the
// value is low + high * 2^64, the sign of high being the value's sign.
#pragma once

#include <cstdint>

#include "fe_gen/tree_codes.h"

struct double_word {
  uint64_t low;
  int64_t high;
};

// ---- Arithmetic on separate words. Results go through the out-parameters
// (which may be the operands' own storage); the int result is an overflow
// flag, 0 or 1.
int double_word_add(uint64_t l1, int64_t h1, uint64_t l2, int64_t h2, uint64_t* lv, int64_t* hv,
                    bool unsignedp);
int double_word_negate(uint64_t l1, int64_t h1, uint64_t* lv, int64_t* hv);
int double_word_multiply(uint64_t l1, int64_t h1, uint64_t l2, int64_t h2, uint64_t* lv,
                         int64_t* hv, bool unsignedp);
// Shifts within a precision of 1 to 128 bits. A negative count shifts the
// other way. The left shift sign-extends its result from the precision
// whatever `arithmetic` says; the right shift fills from the precision with
// copies of bit 127 when arithmetic, else with zeros.
void double_word_shift_left(uint64_t l1, int64_t h1, int64_t count, uint32_t precision,
                            uint64_t* lv, int64_t* hv, bool arithmetic);
void double_word_shift_right(uint64_t l1, int64_t h1, int64_t count, uint32_t precision,
                             uint64_t* lv, int64_t* hv, bool arithmetic);
void double_word_rotate_left(uint64_t l1, int64_t h1, int64_t count, uint32_t precision,
                             uint64_t* lv, int64_t* hv);
void double_word_rotate_right(uint64_t l1, int64_t h1, int64_t count, uint32_t precision,
                              uint64_t* lv, int64_t* hv);
// Division rounded as `code` says (the truncating, ceiling, floor and
// rounding division and modulus codes, or exact division); the overflow flag
// is set for a zero divisor and for the signed -2^127 / -1. Any other code is
// an internal failure, after which the quotient and remainder are 0.
int div_and_round_double(tree_code code, bool unsignedp, uint64_t lnum, int64_t hnum,
                         uint64_t lden, int64_t hden, uint64_t* lquo, int64_t* hquo,
                         uint64_t* lrem, int64_t* hrem);
// The value cut to `precision` bits and extended from there, by sign when
// signExtend, else with zeros; 1 when either word changed. A precision of
// 128 or more keeps the value.
int fit_double_word_to_precision(uint64_t l1, int64_t h1, uint64_t* lv, int64_t* hv,
                                 uint32_t precision, bool signExtend);

// ---- Value-style routines.
double_word double_word_mask(uint32_t precision);
double_word double_word_zero_extend(double_word a, uint32_t precision);
bool double_word_fits_signed_host_int(double_word a);
int64_t double_word_low_part(double_word a);
double_word double_word_sum(double_word a, double_word b);
double_word double_word_product(double_word a, double_word b);
bool double_word_negative_p(double_word a);
int double_word_compare_unsigned(double_word a, double_word b);
int double_word_compare_signed(double_word a, double_word b);
int double_word_compare(double_word a, double_word b, bool unsignedp);

struct tree_node;
// Truncates (l1, h1) to the precision of a type and extends it by the
// type's signedness; answers whether the value changed.
int fit_double_word_to_type(uint64_t l1, int64_t h1, uint64_t* low, int64_t* high, tree_node* type);
