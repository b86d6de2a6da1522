// What the simplifier's rule files share: the float conditions of a mode
// under the option flags, the real value of a constant, and the report of an
// internal failure at a fixed line.
#pragma once

#include <cstring>

#include "fe/infrastructure.h"
#include "fe/real.h"
#include "fe/rtl.h"
#include "fe/simplify_rtx.h"
#include "fe/thread_record.h"

namespace simplify_rules {

inline rtx fail_at(int line, const char* function) {
  report_internal_failure(kSimplifyRtxSourceFile, line, function);
  return nullptr;
}

inline compiler_optimisation_words& option_words() {
  return current_compiler_proper_state()->options.words;
}

// The float modes: SF and DF, the float vectors and the double vectors,
// which take the conditions of their DF elements.
inline bool is_float_mode(machine_mode m) {
  const mode_class c = GET_MODE_CLASS(m);
  return c == MODE_FLOAT || c == MODE_VECTOR_FLOAT || c == MODE_VECTOR_DOUBLE;
}

inline const real_format_desc* float_format(machine_mode m) {
  if (!is_float_mode(m)) return nullptr;
  return real_format_for_mode(mode_is_vector(m) ? GET_MODE_INNER(m) : m);
}

inline bool honour_nans(machine_mode m) {
  const real_format_desc* f = float_format(m);
  return f && f->hasNans && !option_words().flag_finite_math_only;
}

inline bool honour_signaling_nans(machine_mode m) {
  return honour_nans(m) && option_words().flag_signaling_nans;
}

inline bool honour_signed_zeros(machine_mode m) {
  const real_format_desc* f = float_format(m);
  return f && f->hasSignedZero && option_words().flag_signed_zeros;
}

inline bool honour_sign_dependent_rounding(machine_mode m) {
  const real_format_desc* f = float_format(m);
  return f && f->hasSignDependentRounding && option_words().flag_rounding_math;
}

inline bool honour_infinities(machine_mode m) {
  const real_format_desc* f = float_format(m);
  return f && f->hasInf && !option_words().flag_finite_math_only;
}

// The associative-math and reciprocal-math switches follow the unsafe-math
// flag.
inline bool associative_math() { return option_words().flag_unsafe_math_optimizations != 0; }
inline bool reciprocal_math() { return option_words().flag_unsafe_math_optimizations != 0; }

inline real_number real_of(const_rtx x) {
  real_number v;
  std::memcpy(&v, x->fld, sizeof v);
  return v;
}

}  // namespace simplify_rules

namespace simplify_rules {

// One row of a rule table: whether its pattern and condition hold, and then
// its result, which may be nothing (the remaining rows are not tried).
struct rule_outcome {
  bool applies;
  rtx value;
};
inline constexpr rule_outcome kRuleNext{false, nullptr};
inline rule_outcome rule_gives(rtx value) { return {true, value}; }
// A row that applies when its result exists.
inline rule_outcome rule_if_made(rtx value) { return {value != nullptr, value}; }

template <typename Operands>
struct rule_row {
  const char* pattern;
  rule_outcome (*apply)(const Operands&);
};

// The first row that applies gives the result; nothing when none does.
template <typename Operands, size_t N>
rtx apply_rule_table(const rule_row<Operands> (&rows)[N], const Operands& o) {
  for (const rule_row<Operands>& row : rows) {
    const rule_outcome r = row.apply(o);
    if (r.applies) return r.value;
  }
  return nullptr;
}

}  // namespace simplify_rules
