// The comparison-code routines: reversed, swapped, signed and unsigned forms
// of a comparison, and the reversal of a comparison rtx.
#include "fe/rtl_hooks.h"

#include "fe/emit_rtl.h"
#include "fe/rtl_services.h"
#include "fe/rtlanal.h"
#include "fe/thread_record.h"

namespace {

// The five routines' answers for ne to ltgt: -1 is a code the routine does
// not take.
constexpr int kConditions = LTGT - NE + 1;
constexpr int kNoAnswer = -1;
struct condition_row {
  rtx_code code;
  int reverse, reverseMaybeUnordered, swap, unsignedForm, signedForm;
};
constexpr condition_row kConditionTable[kConditions] = {
    {NE, EQ, EQ, NE, NE, NE},
    {EQ, NE, NE, EQ, EQ, EQ},
    {GE, LT, UNLT, LE, GEU, GE},
    {GT, LE, UNLE, LT, GTU, GT},
    {LE, GT, UNGT, GE, LEU, LE},
    {LT, GE, UNGE, GT, LTU, LT},
    {GEU, LTU, kNoAnswer, LEU, GEU, GE},
    {GTU, LEU, kNoAnswer, LTU, GTU, GT},
    {LEU, GTU, kNoAnswer, GEU, LEU, LE},
    {LTU, GEU, kNoAnswer, GTU, LTU, LT},
    {UNORDERED, ORDERED, ORDERED, UNORDERED, kNoAnswer, kNoAnswer},
    {ORDERED, UNORDERED, UNORDERED, ORDERED, kNoAnswer, kNoAnswer},
    {UNEQ, UNKNOWN, LTGT, UNEQ, kNoAnswer, kNoAnswer},
    {UNGE, UNKNOWN, LT, UNLE, kNoAnswer, kNoAnswer},
    {UNGT, UNKNOWN, LE, UNLT, kNoAnswer, kNoAnswer},
    {UNLE, UNKNOWN, GT, UNGE, kNoAnswer, kNoAnswer},
    {UNLT, UNKNOWN, GE, UNGT, kNoAnswer, kNoAnswer},
    {LTGT, UNKNOWN, UNEQ, LTGT, kNoAnswer, kNoAnswer},
};
static_assert([] {
  for (int i = 0; i < kConditions; ++i)
    if (kConditionTable[i].code != NE + i) return false;
  return true;
}());

template <int condition_row::*Column>
rtx_code lookup(rtx_code code, int line, const char* function) {
  if (code >= NE && code <= LTGT) {
    const int answer = kConditionTable[code - NE].*Column;
    if (answer != kNoAnswer) return static_cast<rtx_code>(answer);
  }
  report_internal_failure(kJumpSourceFile, line, function);
  return UNKNOWN;
}

bool isComparison(rtx_code code) {
  const rtx_class c = GET_RTX_CLASS(code);
  return c == RTX_COMPARE || c == RTX_COMM_COMPARE;
}

// Whether comparisons in a mode must keep NaNs in mind: the float formats
// have NaNs, and so do the vectors of them, of single and of double
// components.
bool honoursNans(machine_mode m) {
  const mode_class c = GET_MODE_CLASS(m);
  if (c != MODE_FLOAT && c != MODE_VECTOR_FLOAT && c != MODE_VECTOR_DOUBLE) return false;
  return !current_compiler_proper_state()->options.words.flag_finite_math_only;
}

}  // namespace

rtx_code reverse_condition(rtx_code code) {
  return lookup<&condition_row::reverse>(code, 467, "reverse_condition");
}
rtx_code reverse_condition_maybe_unordered(rtx_code code) {
  return lookup<&condition_row::reverseMaybeUnordered>(code, 514, "reverse_condition_maybe_unordered");
}
rtx_code swap_condition(rtx_code code) {
  return lookup<&condition_row::swap>(code, 560, "swap_condition");
}
rtx_code unsigned_condition(rtx_code code) {
  return lookup<&condition_row::unsignedForm>(code, 589, "unsigned_condition");
}
rtx_code signed_condition(rtx_code code) {
  return lookup<&condition_row::signedForm>(code, 618, "signed_condition");
}

rtx_code reversed_comparison_of(rtx_code code, rtx a0, rtx a1, rtx insn) {
  if (!isComparison(code)) return UNKNOWN;
  machine_mode m = GET_MODE(a0);
  if (m == VOIDmode && a1) m = GET_MODE(a1);
  switch (code) {
    case NE:
    case EQ:
    case GEU:
    case GTU:
    case LEU:
    case LTU:
      return reverse_condition(code);
    case UNORDERED:
    case ORDERED:
    case UNEQ:
    case LTGT:
      return reverse_condition_maybe_unordered(code);
    case UNGE:
    case UNGT:
    case UNLE:
    case UNLT:
      return UNKNOWN;
    default:
      break;
  }
  if (GET_MODE_CLASS(m) == MODE_CC) {
    if (!insn) return UNKNOWN;
    for (rtx prev = prev_insn_skipping_notes(insn); prev && prev->code != CODE_LABEL;
         prev = prev_insn_skipping_notes(prev)) {
      if (!is_active_insn(prev)) continue;
      rtx store = store_modifying(a0, prev);
      if (!store) continue;
      if (store->code != SET || !rtx_same_p(XEXP(store, 0), a0)) return UNKNOWN;
      rtx src = XEXP(store, 1);
      if (src->code == COMPARE) {
        a0 = XEXP(src, 0);
        m = GET_MODE(a0);
        if (m == VOIDmode) return a0->code == CONST_INT ? reverse_condition(code) : UNKNOWN;
        break;
      }
      if (src->code != REG) return UNKNOWN;
      a0 = src;
    }
  }
  if (a0->code == CONST_INT) return reverse_condition(code);
  if (GET_MODE(a0) == VOIDmode) return UNKNOWN;
  if (GET_MODE_CLASS(m) == MODE_CC) return UNKNOWN;
  if (honoursNans(m)) return UNKNOWN;
  return reverse_condition(code);
}

rtx_code reversed_code_of_comparison(rtx x, rtx insn) {
  if (!isComparison(GET_CODE(x))) return UNKNOWN;
  return reversed_comparison_of(GET_CODE(x), XEXP(x, 0), XEXP(x, 1), insn);
}

rtx reversed_comparison_rtx(rtx x, machine_mode mode) {
  const rtx_code code = reversed_code_of_comparison(x, nullptr);
  if (code == UNKNOWN) return nullptr;
  return simplify_or_make_comparison(code, mode, VOIDmode, XEXP(x, 0), XEXP(x, 1));
}
