// Multiplication, division and shifts by constants with the per-compile
// cost tables they are chosen by; bit-field extraction and insertion (a
// vector component as a subreg); the truth value of a comparison stored
// without a branch.
#pragma once

#include <cstdint>

#include "fe/rtl.h"
#include "fe/rtl_state.h"
#include "fe/tree.h"

// ---- The per-thread band: costs measured per compile, the cache of
// multiplication sequences and the divisor of the last quotient.
inline constexpr int kMultCacheEntries = 1031;
inline constexpr int kMultMaxSteps = 32;

// The step kinds of a multiplication sequence (accumulator a, operand x,
// shift count m).
enum mult_step_kind : int32_t {
  mult_step_none = 0,
  mult_step_zero = 1,      // a = 0
  mult_step_m = 2,         // a = x
  mult_step_shift = 3,     // a = a << m
  mult_step_add_t_m2 = 4,  // a = a + (x << m)
  mult_step_sub_t_m2 = 5,  // a = a - (x << m)
  mult_step_add_factor = 6,  // a = a + (a << m)
  mult_step_sub_factor = 7,  // a = (a << m) - a
  mult_step_add_t2_m = 8,  // a = (a << m) + x
  mult_step_sub_t2_m = 9,  // a = (a << m) - x
  mult_step_impossible = 10,
};

struct mult_cost {
  int16_t cost;
  int16_t latency;
};

struct mult_algorithm {
  mult_cost cost;
  int16_t ops;
  int32_t op[kMultMaxSteps];
  uint8_t log[kMultMaxSteps];
};

struct mult_cache_entry {
  uint64_t t;
  int32_t mode;
  int32_t alg;  // the last step's kind; 0 empty
  int16_t cost;
  int16_t latency;
  uint8_t speed;
};

struct compiler_expmed_band {
  int32_t zeroCost[2];
  int32_t addCost[2][kRtlModes];
  int32_t negCost[2][kRtlModes];
  int32_t mulCost[2][kRtlModes];
  int32_t sdivCost[2][kRtlModes];
  int32_t udivCost[2][kRtlModes];
  uint8_t sdivPow2Cheap[2][kRtlModes];
  uint8_t smodPow2Cheap[2][kRtlModes];
  int32_t mulWidenCost[2][kRtlModes];
  int32_t mulHighpartCost[2][kRtlModes];
  int32_t shiftCost[2][kRtlModes][32];
  int32_t shiftaddCost[2][kRtlModes][32];
  int32_t shiftsubCost[2][kRtlModes][32];
  mult_cache_entry cache[kMultCacheEntries];
  uint64_t lastDivisor;  // of the last quotient by a constant; 0 none
};

compiler_expmed_band* expmed_band();

// Variants of a multiplication sequence: as found, negated at the end, x
// added at the end.
enum mult_variant : int32_t { mult_basic = 0, mult_negate = 1, mult_add_variant = 2 };

// ---- Costs and the sequence search.
void init_expmed_costs();
void reset_expmed_costs();
void synth_mult(mult_algorithm* out, uint64_t t, const mult_cost* limit, machine_mode mode);
bool choose_mult_variant(machine_mode mode, int64_t value, mult_algorithm* alg, mult_variant* variant,
                         int32_t multCost);

// ---- Multiplication, division, shifts.
rtx expand_mult(machine_mode mode, rtx op0, rtx op1, rtx target, int32_t unsignedp);
rtx expand_mult_const(machine_mode mode, rtx op0, int64_t value, rtx target, const mult_algorithm* alg,
                      mult_variant variant);
rtx expand_mult_highpart(machine_mode mode, rtx op0, rtx op1, rtx target, int32_t unsignedp, int32_t maxCost);
rtx expand_mult_highpart_optab(machine_mode mode, rtx op0, rtx op1, rtx target, int32_t unsignedp,
                               int32_t maxCost);
rtx extract_high_half(machine_mode mode, rtx op);
// The multiplier for division by d of n-bit values known to have
// `precision` significant bits: m (masked to n bits), the post shift and
// ceil(log2 d); the answer is the multiplier's bit n.
int32_t choose_multiplier(uint64_t d, int32_t n, int32_t precision, uint64_t* multiplier, int32_t* postShift,
                          int32_t* log);
rtx expand_divmod(int32_t remainder, tree_code code, machine_mode mode, rtx op0, rtx op1, rtx target,
                  int32_t unsignedp);
rtx expand_shift(tree_code code, machine_mode mode, rtx value, tree count, rtx target, int32_t unsignedp);
tree tree_of_rtx(tree type, rtx x);

// ---- Bit fields.
// pattern: 0 insv, 1 extv, 2 extzv.
machine_mode mode_for_extraction(int32_t pattern, int32_t operand);
void store_bit_field(rtx destination, uint32_t bitsize, uint32_t bitnum, machine_mode fieldMode, rtx value);
bool store_bit_field_1(rtx destination, uint32_t bitsize, uint32_t bitnum, machine_mode fieldMode, rtx value,
                       bool fallback);
rtx extract_bit_field_value(rtx source, uint32_t bitsize, uint32_t bitnum, int32_t unsignedp, rtx target,
                            machine_mode mode, machine_mode resultMode);
rtx extract_bit_field_1(rtx source, uint32_t bitsize, uint32_t bitnum, int32_t unsignedp, rtx target,
                        machine_mode mode, machine_mode resultMode, bool fallback);
void store_fixed_bit_field(rtx op0, uint32_t offset, uint32_t bitsize, uint32_t bitpos, rtx value);
void store_split_bit_field(rtx op0, uint32_t bitsize, uint32_t bitpos, rtx value);
rtx extract_fixed_bit_field(machine_mode tmode, rtx op0, uint32_t offset, uint32_t bitsize, uint32_t bitpos,
                            rtx target, int32_t unsignedp);
rtx extract_split_bit_field(rtx op0, uint32_t bitsize, uint32_t bitpos, int32_t unsignedp);
rtx mask_rtx(machine_mode mode, int32_t bitpos, int32_t bitsize, bool complement);
rtx convert_extracted_bit_field(rtx x, machine_mode mode, machine_mode tmode, int32_t unsignedp);

// ---- Store-flag: normalize 1 asks for 0/1, -1 for 0/-1, 0 for any nonzero.
rtx emit_store_flag(rtx target, rtx_code code, rtx op0, rtx op1, machine_mode mode, int32_t unsignedp,
                    int32_t normalize);
rtx emit_store_flag_or_branch(rtx target, rtx_code code, rtx op0, rtx op1, machine_mode mode, int32_t unsignedp,
                              int32_t normalize);

inline constexpr const char kExpmedSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Expmed";
