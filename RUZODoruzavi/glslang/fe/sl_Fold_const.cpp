// Constant arithmetic: integer constants fitted to their types with the
// overflow rules, binary operations, negation and absolute value of integer
// and real constants, conversions of constants, comparisons, boolean and
// size-type constants, the byte images of constants, and the size
// arithmetic of the size types.
#include <cstring>
#include <utility>

#include "fe/double_word.h"
#include "fe/fold_const.h"
#include "fe/front_end.h"
#include "fe/gimple.h"
#include "fe/infrastructure.h"
#include "fe/real.h"
#include "fe/rtl_services.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"
#include "fe/tree.h"
#include "sl_Fold_const_common.h"

namespace {

// Reports an internal failure against the line of the calling check. The line number is passed in
// because __LINE__ written here would name this helper. The callers still return a fallback
// afterwards (a null tree, false, or the input), so control may come back from the report.
void fail(int line, const char* function) { report_internal_failure(__FILE__, line, function); }

tree_type* ty(tree t) { return tree_as<tree_type>(t); }
tree_int_cst* icst(tree t) { return tree_as<tree_int_cst>(t); }
tree typeField(tree t) { return tcommon(t)->type; }
bool isIntCst(tree t) { return t && tree_code_of(t) == tree_code::integer_cst; }
bool isRealCst(tree t) { return t && tree_code_of(t) == tree_code::real_cst; }
bool unsignedType(tree t) { return t && tcommon(t)->unsigned_flag; }
bool sizetypeInteger(tree t) {
  return t && tree_code_of(t) == tree_code::integer_type && (ty(t)->type_flags & kTypeFlagSizetype);
}
// Size types count as sign extending even when they are flagged unsigned. fit_int_cst_to_type
// relies on this to mark a size constant that does not fit, where an ordinary unsigned type would
// wrap without a mark.
bool signExtending(tree t) { return !unsignedType(t) || sizetypeInteger(t); }
bool overflowOf(tree t) { return t && tcommon(t)->overflow; }
const real_number* realOf(tree t) { return tree_as<tree_real_cst>(t)->value; }

// Gives the option words of the current compiler state, or an all-zero set when there is none, so
// the folding rules can read flags without a null check. In the zero set an option such as
// flag_signed_zeros reads as off.
const compiler_optimisation_words& flags() {
  static const compiler_optimisation_words none{};
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? st->options.words : none;
}

// The real format of a mode for the float-feature questions: SF and DF,
// and the single-precision vector modes through their element.
const real_format_desc* featureFormat(machine_mode m) {
  if (m == SFmode || m == DFmode) return real_format_for_mode(m);
  if (m == V2SFmode || m == V3SFmode || m == V4SFmode) return real_format_for_mode(SFmode);
  return nullptr;
}
// A mode without a feature format, such as an integer mode or VOIDmode, answers false here and in
// the next two questions. Rules that ask about NaNs or infinities can therefore be put to any
// type.
bool hasNans(machine_mode m) { return featureFormat(m) && featureFormat(m)->hasNans; }
bool hasInfinities(machine_mode m) { return featureFormat(m) && featureFormat(m)->hasInf; }
bool composite(machine_mode m) { return featureFormat(m) && featureFormat(m)->nanP < featureFormat(m)->p; }

// Builds an integer constant that carries the overflow mark. The node is made new each time
// because the mark is written onto it, and a constant that others may also hold must not be
// marked. The words are stored as given, so the caller fits them first.
tree freshIntCst(tree type, uint64_t low, int64_t high) {
  tree t = make_tree_node(tree_code::integer_cst);
  if (!t) return nullptr;
  tcommon(t)->type = type;
  icst(t)->low = low;
  icst(t)->high = high;
  tcommon(t)->overflow = 1;
  return t;
}

// (h1, l1) < (h2, l2): high words by the signedness, low words unsigned.
bool wordsLess(uint64_t l1, int64_t h1, uint64_t l2, int64_t h2, bool isUnsigned) {
  if (h1 != h2)
    return isUnsigned ? static_cast<uint64_t>(h1) < static_cast<uint64_t>(h2) : h1 < h2;
  // With equal high words the low words decide, and they compare unsigned since the sign lives in
  // the high word. For -2 and -1 both high words are -1, and the low word ending in FE is below
  // the one ending in FF, so -2 is less.
  return l1 < l2;
}

// Kinds 0 to 3 pick the size, signed size, bit size and signed bit size types in that order.
// Another kind gives null, which make_sizetype_constant reports as a failure.
tree sizetypeOfKind(int32_t kind) {
  static constexpr int kSlots[4] = {kTreeGlobalSizeType, kTreeGlobalSignedSizeType, kTreeGlobalBitSizeType,
                                    kTreeGlobalSignedBitSizeType};
  if (kind < 0 || kind > 3) return nullptr;
  return global_tree(kSlots[kind]);
}

// Bytes a real constant's target format takes: one 32-bit group for the
// single format, two for the double format.
size_t realFormatBytes(machine_mode m) {
  // A significand of more than 24 bits needs the two-group double image, otherwise one group is
  // enough. Zero means the mode has no real format, and both byte-image functions then refuse to
  // work on it.
  const real_format_desc* f = real_format_for_mode(m);
  if (!f) return 0;
  return f->p > 24 ? 8 : 4;
}

// Folds one operation on two real constants, or returns null to leave it for run time. The caller
// has checked that c1 is real, and only c2 is tested here. Null is a normal answer: it is given
// whenever the result could depend on run-time traps or on the rounding mode.
tree foldRealBinary(tree_code code, tree c1, tree c2) {
  switch (code) {
    case tree_code::plus_expr:
    case tree_code::minus_expr:
    case tree_code::mult_expr:
    case tree_code::rdiv_expr:
    case tree_code::min_expr:
    case tree_code::max_expr: break;
    default: return nullptr;
  }
  if (!isRealCst(c2)) return nullptr;
  const compiler_optimisation_words& f = flags();
  const machine_mode m = type_mode(typeField(c1));
  const real_number* d1 = realOf(c1);
  const real_number* d2 = realOf(c2);
  const bool nan1 = real_value_is_nan(d1), nan2 = real_value_is_nan(d2);
  // An operation on a NaN may have to signal at run time when signaling NaNs are honoured, so it
  // is not folded away.
  if (f.flag_signaling_nans && hasNans(m) && !f.flag_finite_math_only && (nan1 || nan2)) return nullptr;
  // The divisor is not looked at: with trapping math on, or in a mode without infinities, every
  // real division stays in the tree. This has to come before the NaN returns below.
  if (code == tree_code::rdiv_expr && (f.flag_trapping_math || !hasInfinities(m))) return nullptr;
  // A NaN operand is itself the answer, and the first one wins when both are NaNs. The node is
  // handed back as it is, so no new constant is made.
  if (nan1) return c1;
  if (nan2) return c2;
  real_number value{}, result{};
  // The operation runs in the wide internal form first and is then rounded to the mode. Keeping
  // both values lets the tests below tell whether either step lost anything.
  const bool inexact = real_arithmetic(&value, code, d1, d2);
  real_convert(&result, m, &value);
  // Finite operands that give an infinity have overflowed, which would trap at run time. In single
  // precision 1e38 * 10 is beyond the largest finite value of about 3.4e38, so with trapping math
  // on it is kept as an operation. An infinity that was already an operand is no overflow.
  if (f.flag_trapping_math && hasInfinities(m) && real_value_is_inf(&result) && !real_value_is_inf(d1) &&
      !real_value_is_inf(d2))
    return nullptr;
  // When the rounding mode may change at run time, only exact results are folded. 1.0 + 2.0 is
  // exact, but 1.0 plus 2 to the power -30 needs 31 significant bits, so in single precision the
  // converted result differs from the wide value and null is returned.
  if ((f.flag_rounding_math || (composite(m) && !f.flag_unsafe_math_optimizations)) &&
      (inexact || !real_identical(&result, &value)))
    return nullptr;
  tree t = make_real_cst(typeField(c1), &result);
  // An overflow mark on either operand survives into the result, so a later user of the constant
  // still sees that it came from an overflowed computation.
  if (t) tcommon(t)->overflow = overflowOf(c1) | overflowOf(c2);
  return t;
}

// Converts a real constant to an integer type by truncating and then clamping to the type's range.
// Values outside the range give the nearest bound with the overflow mark, and a NaN gives zero
// with the mark. If a bound of the type is not an integer constant, that side is not checked.
tree intFromReal(tree_code code, tree type, tree c) {
  if (code != tree_code::fix_trunc_expr && code != tree_code::nop_expr) {
    fail(__LINE__, "fold_convert_const_int_from_real");
    return nullptr;
  }
  real_number r{};
  // Truncation comes before the range tests, so a fraction beyond the limit does no harm: 255.9
  // becomes 255 and still fits an unsigned 8-bit type, while 300.0 is clamped to 255 and marked.
  real_arithmetic(&r, tree_code::fix_trunc_expr, realOf(c), nullptr);
  uint64_t low = 0;
  int64_t high = 0;
  bool overflow;
  tree min = ty(type)->min_value, max = ty(type)->max_value;
  if (real_value_is_nan(&r)) {
    overflow = true;
  } else if (isIntCst(min) && [&] {
               const real_number l = real_from_int_cst_value(nullptr, min);
               return real_compare(tree_code::lt_expr, &r, &l);
             }()) {
    low = icst(min)->low;
    high = icst(min)->high;
    overflow = true;
  } else if (isIntCst(max) && [&] {
               const real_number u = real_from_int_cst_value(nullptr, max);
               return real_compare(tree_code::lt_expr, &u, &r);
             }()) {
    low = icst(max)->low;
    high = icst(max)->high;
    overflow = true;
  } else {
    real_value_to_double_word(&low, &high, &r);
    overflow = overflowOf(c);
  }
  // The words are already in range or clamped, so the fit mostly attaches the type. The argument
  // -1 makes a change during the fit count as an overflow too.
  return fit_int_cst_to_type(type, low, high, -1, overflow);
}

}  // namespace

// Cuts a two-word value down to the type and decides whether the constant carries the overflow
// mark. An overflow already known always marks it. A value changed by the fit marks it when
// overflowable is negative, when it is positive and the type is sign extending, and never when it
// is zero. So 300 in a plain unsigned 8-bit type becomes 44: marked with -1, unmarked with 1 or 0.
tree fit_int_cst_to_type(tree type, uint64_t low, int64_t high, int32_t overflowable, bool overflowed) {
  uint64_t l;
  int64_t h;
  const bool changed = fit_double_word_to_type(low, high, &l, &h, type) != 0;
  if ((overflowed || changed) &&
      (overflowed || overflowable < 0 || (overflowable > 0 && signExtending(type))))
    return freshIntCst(type, l, h);
  return build_int_cst_wide(type, l, h);
}

// Computes on the two-word values of c1 and c2 and gives the result c1's type. Null means that the
// code is not handled or that the divisor is zero. A non-zero keep builds the constant from the
// raw words without the fit to the type; zero sends the result through fit_int_cst_to_type. Both
// operands must be integer constants, since they are read without a check.
tree fold_int_const_binary(tree_code code, tree c1, tree c2, int32_t keep) {
  const uint64_t l1 = icst(c1)->low, l2 = icst(c2)->low;
  const int64_t h1 = icst(c1)->high, h2 = icst(c2)->high;
  tree type = typeField(c1);
  const bool isUnsigned = unsignedType(type);
  const uint32_t precision = ty(type)->precision;
  const bool anyOverflow = overflowOf(c1) || overflowOf(c2);
  uint64_t lv = 0, lr = 0;
  int64_t hv = 0, hr = 0;
  int overflow = 0;
  // Positive operands without overflow marks divide in the host's words.
  const bool shortcut = h2 == 0 && static_cast<int64_t>(l2) > 0 && h1 == 0 && static_cast<int64_t>(l1) >= 0 &&
                        !anyOverflow;
  switch (code) {
    case tree_code::bit_ior_expr: lv = l1 | l2; hv = h1 | h2; break;
    case tree_code::bit_xor_expr: lv = l1 ^ l2; hv = h1 ^ h2; break;
    case tree_code::bit_and_expr: lv = l1 & l2; hv = h1 & h2; break;
    case tree_code::lshift_expr:
      // Only the low word of the count is used. A right shift is a left shift by the negated
      // count, and the last argument asks for an arithmetic shift when the type is signed, so that
      // a right shift of -8 by 1 gives -4.
      double_word_shift_left(l1, h1, static_cast<int64_t>(l2), precision, &lv, &hv, !isUnsigned);
      break;
    case tree_code::rshift_expr:
      double_word_shift_left(l1, h1, -static_cast<int64_t>(l2), precision, &lv, &hv, !isUnsigned);
      break;
    case tree_code::lrotate_expr: double_word_rotate_left(l1, h1, static_cast<int64_t>(l2), precision, &lv, &hv); break;
    case tree_code::rrotate_expr: double_word_rotate_left(l1, h1, -static_cast<int64_t>(l2), precision, &lv, &hv); break;
    // The addition checks for overflow as signed two-word arithmetic whatever the type. Whether
    // that overflow matters is decided after the switch, where plain unsigned types drop it.
    case tree_code::plus_expr: overflow = double_word_add(l1, h1, l2, h2, &lv, &hv, false); break;
    case tree_code::minus_expr: {
      uint64_t nl;
      int64_t nh;
      double_word_negate(l2, h2, &nl, &nh);
      double_word_add(l1, h1, nl, nh, &lv, &hv, false);
      // Subtraction adds the negated operand, so the overflow of that addition is no use when c2
      // is the most negative value. The signs decide instead: overflow happened when the operands
      // differ in sign and the result has the sign of c2. The most negative value minus 1 comes
      // out positive, like the 1, and is caught.
      overflow = ((h1 < 0) != (h2 < 0)) && ((hv < 0) == (h2 < 0));
      break;
    }
    case tree_code::mult_expr: overflow = double_word_multiply(l1, h1, l2, h2, &lv, &hv, false); break;
    case tree_code::trunc_div_expr:
    case tree_code::floor_div_expr:
    case tree_code::ceil_div_expr:
    case tree_code::exact_div_expr:
      // Both operands are below 2 to the power 63 here, so l1 + l2 - 1 cannot wrap. For a ceiling,
      // 7 / 2 is computed as (7 + 2 - 1) / 2 = 4. A zero divisor never takes this path, because
      // the shortcut asks for a positive l2.
      if (shortcut) {
        lv = (code == tree_code::ceil_div_expr ? l1 + l2 - 1 : l1) / l2;
        hv = 0;
        break;
      }
      [[fallthrough]];
    case tree_code::round_div_expr:
      // A division by zero is not folded. The test stands before the two cheap cases, so 0 / 0
      // cannot be taken for a division of equal values.
      if (l2 == 0 && h2 == 0) return nullptr;
      if (l2 == 1 && h2 == 0) {
        lv = l1;
        hv = h1;
      } else if (l1 == l2 && h1 == h2 && (l1 || h1)) {
        lv = 1;
        hv = 0;
      } else {
        overflow = div_and_round_double(code, isUnsigned, l1, h1, l2, h2, &lv, &hv, &lr, &hr);
      }
      break;
    case tree_code::trunc_mod_expr:
    case tree_code::floor_mod_expr:
      // The host remainder of non-negative operands is the truncating and the
      // flooring one; a ceiling remainder is never non-negative, so it always
      // takes the double-word division.
      if (shortcut) {
        lv = l1 % l2;
        hv = 0;
        break;
      }
      [[fallthrough]];
    case tree_code::ceil_mod_expr:
    case tree_code::round_mod_expr:
      if (l2 == 0 && h2 == 0) return nullptr;
      // The same helper yields quotient and remainder. Here the output arguments are exchanged
      // against the division case, so that the remainder lands in lv and hv, which are the words
      // used for the result.
      overflow = div_and_round_double(code, isUnsigned, l1, h1, l2, h2, &lr, &hr, &lv, &hv);
      break;
    case tree_code::min_expr:
    case tree_code::max_expr: {
      // Equal operands make less false, so min takes the second and max the first. Both hold the
      // same value, and since only words are taken over, the choice does not show.
      const bool less = wordsLess(l1, h1, l2, h2, isUnsigned);
      const bool takeFirst = code == tree_code::min_expr ? less : !less;
      lv = takeFirst ? l1 : l2;
      hv = takeFirst ? h1 : h2;
      break;
    }
    default: return nullptr;
  }
  // An overflow of the operation counts only for signed types and size types, while a mark on an
  // operand always carries over. Unsigned wrapping is thus ordinary arithmetic and leaves no mark
  // of its own.
  const bool flagged = ((!isUnsigned || sizetypeInteger(type)) && overflow) || anyOverflow;
  if (!keep) return fit_int_cst_to_type(type, lv, hv, 1, flagged);
  tree t = build_int_cst_wide(type, lv, hv);
  if (t && flagged) {
    // The constant from build_int_cst_wide may be one that other trees hold too, so it is copied
    // before the mark is set. Setting it in place would make unrelated uses look overflowed.
    t = copy_node_stat(t);
    if (t) tcommon(t)->overflow = 1;
  }
  return t;
}

// Strips conversions from both operands and folds a pair of integer or a pair of real constants.
// The result has the type of the stripped c1, which need not be the type of the whole expression,
// so callers convert it. A mixed pair gives null.
tree fold_constant_binary(tree_code code, tree c1, tree c2) {
  c1 = strip_nops(c1);
  c2 = strip_nops(c2);
  if (!c1 || !c2) return nullptr;
  if (isIntCst(c1)) return isIntCst(c2) ? fold_int_const_binary(code, c1, c2, 0) : nullptr;
  if (isRealCst(c1)) return foldRealBinary(code, c1, c2);
  return nullptr;
}

// Negates an integer or real constant and gives it the requested type. The most negative value has
// no positive counterpart: -128 in a signed 8-bit type gives 128, fits back to -128 and is marked.
// In an unsigned type neither the negation nor a mark on c counts as an overflow. Another kind of
// constant is an internal failure.
tree fold_negate_const(tree c, tree type) {
  if (isIntCst(c)) {
    uint64_t l;
    int64_t h;
    const int overflow = double_word_negate(icst(c)->low, icst(c)->high, &l, &h);
    return fit_int_cst_to_type(type, l, h, 1, (overflow || overflowOf(c)) && !unsignedType(type));
  }
  if (isRealCst(c)) {
    real_number r{};
    real_arithmetic(&r, tree_code::negate_expr, realOf(c), nullptr);
    return make_real_cst(type, &r);
  }
  fail(__LINE__, "fold_negate_const");
  return nullptr;
}

// Returns c itself, in its own type, when it needs no change, and otherwise a negated constant in
// the requested type. Callers that need the requested type in both cases have to convert.
tree fold_abs_const(tree c, tree type) {
  if (isIntCst(c)) {
    // Two words that are all ones are -1, so a signed value above that is zero or positive. For an
    // unsigned type the value is returned without looking at it.
    if (unsignedType(type) ||
        double_word_compare_signed(double_word{icst(c)->low, icst(c)->high}, double_word{~uint64_t{0}, -1}) > 0)
      return c;
    uint64_t l;
    int64_t h;
    const int overflow = double_word_negate(icst(c)->low, icst(c)->high, &l, &h);
    // Being negative, the value must change sign. -1 as overflowable marks the one case that
    // cannot, such as -128 in a signed 8-bit type.
    return fit_int_cst_to_type(type, l, h, -1, overflow || overflowOf(c));
  }
  if (isRealCst(c)) {
    if (!real_value_is_negative(realOf(c))) return c;
    real_number r{};
    real_arithmetic(&r, tree_code::negate_expr, realOf(c), nullptr);
    return make_real_cst(type, &r);
  }
  fail(__LINE__, "fold_abs_const");
  return nullptr;
}

// Only the most negative value of a signed type, the one with just the sign bit set, overflows
// when negated. Unsigned types answer false, so a caller that accepts wrapping asks wraps first,
// as negation_is_cheap_p does. The constant must be an integer.
bool may_negate_without_overflow_p(tree c) {
  if (!isIntCst(c)) {
    fail(__LINE__, "may_negate_without_overflow_p");
    return false;
  }
  tree type = typeField(c);
  if (unsignedType(type)) return false;
  uint32_t p = ty(type)->precision;
  uint64_t word;
  if (p > 64) {
    // In a type wider than 64 bits the most negative value has a zero low word. A non-zero low
    // word settles the question, and otherwise the sign bit is looked for in the high word with
    // the remaining precision.
    if (icst(c)->low != 0) return true;
    word = static_cast<uint64_t>(icst(c)->high);
    p -= 64;
  } else {
    word = icst(c)->low;
  }
  if (p == 0) return true;
  // The stored word is sign extended, so the bits above the precision are masked off before the
  // comparison. -128 in 8 bits is stored with all upper bits set; masked it is 0x80, which equals
  // 1 shifted by 7, and the answer is false. A full 64-bit word skips the mask, as a shift by 64
  // is undefined.
  if (p < 64) word &= (uint64_t{1} << p) - 1;
  return word != uint64_t{1} << (p - 1);
}

// Converts a constant to another type without building a conversion node. Null means that c is not
// a constant this pair of types can fold, and foldConversion and fold_convert use that to try
// their other ways. The code matters only for real to integer, where intFromReal accepts
// truncation and plain conversion.
tree convert_constant_to_type(tree_code code, tree type, tree c) {
  tree source = typeField(c);
  if (type == source) return c;
  switch (tree_code_of(type)) {
    case tree_code::offset_type:
    case tree_code::enumeral_type:
    case tree_code::boolean_type:
    case tree_code::integer_type:
    case tree_code::pointer_type:
      if (isIntCst(c)) {
        // Starts as 1, so a value that does not fit a sign-extending type is marked. Conversions
        // from pointers, and between a size type and a type of the same width and signedness,
        // reinterpret the same bits, and a change by the fit is then no overflow.
        int32_t overflowable = 1;
        if (source && tree_code_of(source) == tree_code::pointer_type)
          overflowable = 0;
        else if (source && ty(source)->precision == ty(type)->precision &&
                 unsignedType(source) == unsignedType(type) && (sizetypeInteger(source) || sizetypeInteger(type)))
          overflowable = 0;
        // An unsigned source with a negative high word stands for a huge positive value. A signed
        // target would read it as negative, so the conversion is marked even if the fit leaves the
        // words alone.
        const bool overflowed =
            (icst(c)->high < 0 && unsignedType(source) && !unsignedType(type)) || overflowOf(c);
        return fit_int_cst_to_type(type, icst(c)->low, icst(c)->high, overflowable, overflowed);
      }
      if (isRealCst(c)) return intFromReal(code, type, c);
      return nullptr;
    case tree_code::real_type:
      if (isIntCst(c)) return make_real_cst_from_int(type, c);
      if (isRealCst(c)) {
        real_number r{};
        // The value is rounded to the target mode, so narrowing from double to single may change
        // it. Such rounding sets no mark; only a mark already on c is handed on.
        real_convert(&r, type_mode(type), realOf(c));
        tree t = make_real_cst(type, &r);
        if (t) tcommon(t)->overflow = overflowOf(c);
        return t;
      }
      return nullptr;
    default: return nullptr;
  }
}

// Answers a comparison of two constants with a boolean constant of the given type, or null when it
// has to stay. Real pairs are answered directly. Integer pairs are first reduced to less-than or
// equality, so that only these two need two-word code.
tree fold_relational_const(tree_code code, tree type, tree c1, tree c2) {
  bool answer;
  if (isRealCst(c1) && isRealCst(c2)) {
    const real_number* d1 = realOf(c1);
    const real_number* d2 = realOf(c2);
    if (real_value_is_nan(d1) || real_value_is_nan(d2)) {
      switch (code) {
        case tree_code::lt_expr:
        case tree_code::le_expr:
        case tree_code::gt_expr:
        case tree_code::ge_expr:
          // An ordering against a NaN is false, but it raises an exception at run time. With
          // trapping math on it is therefore left in place, while equality and inequality with a
          // NaN always have an answer.
          if (flags().flag_trapping_math) return nullptr;
          answer = false;
          break;
        case tree_code::eq_expr: answer = false; break;
        case tree_code::ne_expr: answer = true; break;
        default: fail(__LINE__, "fold_relational_const"); return nullptr;
      }
    } else {
      switch (code) {
        case tree_code::lt_expr:
        case tree_code::le_expr:
        case tree_code::gt_expr:
        case tree_code::ge_expr:
        case tree_code::eq_expr:
        case tree_code::ne_expr: answer = real_compare(code, d1, d2); break;
        default: return nullptr;
      }
    }
    return make_boolean_constant(answer, type);
  }
  // The remaining codes become lt or eq, with invert turning the answer round. 3 <= 5 is swapped
  // to 5 >= 3 and then taken as the opposite of 5 < 3: false, inverted to true. Such an inversion
  // is right only for integers; with a NaN both an ordering and its opposite are false.
  bool invert = false;
  switch (code) {
    case tree_code::le_expr:
      std::swap(c1, c2);
      code = tree_code::ge_expr;
      break;
    case tree_code::gt_expr:
      std::swap(c1, c2);
      code = tree_code::lt_expr;
      break;
    case tree_code::lt_expr:
    case tree_code::ge_expr:
    case tree_code::eq_expr:
    case tree_code::ne_expr: break;
    default: return nullptr;
  }
  if (code == tree_code::ne_expr) {
    code = tree_code::eq_expr;
    invert = true;
  } else if (code == tree_code::ge_expr) {
    code = tree_code::lt_expr;
    invert = true;
  }
  // Checked only now, so a pair that is not two integers or two reals comes out as null. The
  // operands may have been exchanged by then, which does not matter to this test.
  if (!isIntCst(c1) || !isIntCst(c2)) return nullptr;
  if (code == tree_code::eq_expr)
    answer = icst(c1)->low == icst(c2)->low && icst(c1)->high == icst(c2)->high;
  else
    answer = wordsLess(icst(c1)->low, icst(c1)->high, icst(c2)->low, icst(c2)->high, unsignedType(typeField(c1)));
  return make_boolean_constant(invert ? !answer : answer, type);
}

// For the plain integer type and the boolean type the result is one of the global constants, so it
// must not be modified by whoever receives it. Any non-zero value counts as true and is stored as
// 1.
tree make_boolean_constant(int32_t value, tree type) {
  if (type && type == integer_type_node())
    return global_tree(value ? kTreeGlobalIntegerOne : kTreeGlobalIntegerZero);
  if (type && type == global_tree(kTreeGlobalBooleanType))
    return global_tree(value ? kTreeGlobalBooleanTrue : kTreeGlobalBooleanFalse);
  return build_host_int_constant(type, value ? 1 : 0);
}

// Builds a constant in one of the four size types chosen by kind. An unknown kind is an internal
// failure and gives null.
tree make_sizetype_constant(int64_t value, int32_t kind) {
  tree type = sizetypeOfKind(kind);
  if (!type) {
    fail(__LINE__, "make_sizetype_constant");
    return nullptr;
  }
  return build_host_int_constant(type, value);
}

// ---- Byte images, little-endian.

size_t encode_constant_bytes(tree c, uint8_t* buffer, size_t length) {
  if (!c || !buffer) return 0;
  switch (tree_code_of(c)) {
    case tree_code::integer_cst: {
      const size_t n = GET_MODE_SIZE(type_mode(typeField(c)));
      // An integer constant holds two 64-bit words, so 16 bytes is the most it can supply. Zero as
      // the result of this function always means that nothing usable was encoded, even if some
      // bytes of the buffer were already written.
      if (n == 0 || n > length || n > 16) return 0;
      for (size_t i = 0; i < n; ++i) {
        // The first eight bytes come from the low word and the rest from the high word, lowest
        // byte first. 0x01020304 in a 4-byte mode is written as 04 03 02 01.
        const uint64_t word = i < 8 ? icst(c)->low : static_cast<uint64_t>(icst(c)->high);
        buffer[i] = static_cast<uint8_t>(word >> (8 * (i % 8)));
      }
      return n;
    }
    case tree_code::real_cst: {
      const machine_mode m = type_mode(typeField(c));
      const size_t n = GET_MODE_SIZE(m);
      // The target image must fit the mode: a double-format value in a
      // 4-byte mode is not encoded, so nothing is folded from half of it.
      const size_t needed = realFormatBytes(m);
      if (n == 0 || n > length || needed == 0 || needed > n || n > 24) return 0;
      // real_to_target fills one slot for each 32 bits although the slots are 64 bits wide. Six
      // slots match the limit of 24 bytes tested above. Byte i therefore comes from slot i / 4 at
      // byte position i % 4, and raising the limit means enlarging the array here and in
      // decode_constant_bytes.
      int64_t groups[6] = {};
      real_to_target(groups, realOf(c), m);
      for (size_t i = 0; i < n; ++i)
        buffer[i] = static_cast<uint8_t>(static_cast<uint64_t>(groups[i / 4]) >> (8 * (i % 4)));
      return n;
    }
    case tree_code::vector_cst: {
      tree type = typeField(c);
      const size_t e = GET_MODE_SIZE(type_mode(typeField(type)));
      // For a vector type the precision field holds the number of elements, and every use of prec
      // or precision on a vector in this code relies on that.
      const size_t k = ty(type)->precision;
      if (k == 0 || e == 0) return 0;
      size_t j = 0;
      for (tree l = tree_as<tree_vector>(c)->elements; l && j < k; l = tcommon(l)->chain, ++j) {
        if (j * e >= length) return 0;
        // Each element has to fill exactly its own slot. An element that cannot be encoded makes
        // the whole vector fail, rather than leaving a gap in the image.
        if (encode_constant_bytes(tree_as<tree_list>(l)->value, buffer + j * e, length - j * e) != e) return 0;
      }
      // The element list may be shorter than the vector. The elements it leaves out are zero, so
      // their slots are cleared.
      for (; j < k; ++j) {
        if ((j + 1) * e > length) return 0;
        memset(buffer + j * e, 0, e);
      }
      return k * e;
    }
    case tree_code::string_cst: {
      tree type = typeField(c);
      // Only arrays of one-byte integers with a known constant size are encoded, since wider
      // characters would need the byte order applied to each of them.
      if (!type || tree_code_of(type) != tree_code::array_type || !typeField(type) ||
          tree_code_of(typeField(type)) != tree_code::integer_type ||
          GET_MODE_SIZE(type_mode(typeField(type))) != 1 || !tree_fits_host_int_p(ty(type)->size_unit, true))
        return 0;
      const uint64_t n = icst(ty(type)->size_unit)->low;
      if (n > length) return 0;
      const tree_string* s = tree_as<tree_string>(c);
      // The array size, not the string length, fixes the image. A string of 4 bytes in an array of
      // 6 is followed by two zero bytes, and a longer string is cut at the array's end.
      const size_t copy = static_cast<size_t>(s->length) < n ? static_cast<size_t>(s->length) : n;
      memcpy(buffer, s->text, copy);
      memset(buffer + copy, 0, n - copy);
      return n;
    }
    default: return 0;
  }
}

// The inverse of encode_constant_bytes: reads the constant of a type from little-endian bytes.
// Null means that the type is not handled or that too few bytes were given. The view conversion in
// fold_unary uses the pair to reinterpret a constant.
tree decode_constant_bytes(tree type, const uint8_t* buffer, size_t length) {
  if (!type || !buffer) return nullptr;
  switch (tree_code_of(type)) {
    case tree_code::enumeral_type:
    case tree_code::boolean_type:
    case tree_code::integer_type: {
      const size_t n = GET_MODE_SIZE(type_mode(type));
      if (n > length || n > 16) return nullptr;
      uint64_t words[2] = {0, 0};
      for (size_t i = 0; i < n; ++i) words[i / 8] |= static_cast<uint64_t>(buffer[i]) << (8 * (i % 8));
      // The collected bits are fitted to the type. Bytes of a signed type are joined without sign
      // extension, so FF in an 8-bit type is first 255 and becomes -1 only by the fit.
      return build_int_cst_wide_fitted(type, words[0], static_cast<int64_t>(words[1]));
    }
    case tree_code::real_type: {
      const machine_mode m = type_mode(type);
      const size_t n = GET_MODE_SIZE(m);
      const size_t needed = realFormatBytes(m);
      // Only bytes that were given are decoded.
      if (n > length || n > 24 || needed == 0 || needed > n) return nullptr;
      int64_t groups[6] = {};
      for (size_t i = 0; i < n; ++i)
        groups[i / 4] = static_cast<int64_t>(static_cast<uint64_t>(groups[i / 4]) |
                                             (static_cast<uint64_t>(buffer[i]) << (8 * (i % 4))));
      real_number r{};
      real_from_target(&r, groups, m);
      return make_real_cst(type, &r);
    }
    case tree_code::vector_type: {
      tree element = typeField(type);
      const size_t e = GET_MODE_SIZE(type_mode(element));
      const size_t k = ty(type)->precision;
      if (length < k * e) return nullptr;
      tree list = nullptr;
      // Elements are read from the last to the first because each new list cell goes in front of
      // the chain. The finished list is then in element order without being reversed. One element
      // that cannot be decoded abandons the vector.
      for (size_t j = k; j-- > 0;) {
        tree v = decode_constant_bytes(element, buffer + j * e, e);
        if (!v) return nullptr;
        list = make_tree_list_with_chain(nullptr, v, list);
      }
      return make_vector_cst(type, list);
    }
    default: return nullptr;
  }
}

// ---- Size arithmetic.

tree size_binop(tree_code code, tree a, tree b) {
  // An error mark is passed on instead of being computed with, and it is caught before the types
  // are looked at, as an error node has no type to compare.
  if (is_error_mark(b)) return b;
  if (is_error_mark(a)) return a;
  tree type = typeField(a);
  // Mismatched size types are a mistake of the caller and not a reason to convert, so they are
  // reported as an internal failure and null is returned.
  if (!size_binop_types_match_p(code, type, typeField(b))) {
    fail(__LINE__, "size_binop");
    return nullptr;
  }
  if (isIntCst(a) && isIntCst(b)) {
    // Identities of addition, subtraction and multiplication return the other operand without a
    // new node. They are skipped when the neutral constant carries an overflow mark, because
    // fold_int_const_binary would pass that mark on and returning the other operand would lose it.
    if (code == tree_code::plus_expr && tree_is_integer_zero(a) && !overflowOf(a)) return b;
    if (code == tree_code::mult_expr && tree_is_integer_one(a) && !overflowOf(a)) return b;
    if ((code == tree_code::plus_expr || code == tree_code::minus_expr) && tree_is_integer_zero(b) &&
        !overflowOf(b))
      return a;
    return fold_int_const_binary(code, a, b, 0);
  }
  return fold_or_build2(code, type, a, b);
}

// Subtracts two sizes and gives a signed answer even when the sizes are unsigned. The operand
// types must match as for size_binop. Signed operands need no special care and go straight there.
tree size_diffop(tree a, tree b) {
  tree type = typeField(a);
  if (!size_binop_types_match_p(tree_code::minus_expr, type, typeField(b))) {
    fail(__LINE__, "size_diffop");
    return nullptr;
  }
  if (!unsignedType(type)) return size_binop(tree_code::minus_expr, a, b);
  tree counterpart;
  if (type == sizetype_node())
    counterpart = global_tree(kTreeGlobalSignedSizeType);
  else if (type == bitsizetype_node())
    counterpart = global_tree(kTreeGlobalSignedBitSizeType);
  else
    counterpart = signed_variant_of_type(type);
  // When the order of the two values is not known, both are converted to the signed type first and
  // subtracted there.
  if (!isIntCst(a) || !isIntCst(b))
    return size_binop(tree_code::minus_expr, fold_convert(counterpart, a), fold_convert(counterpart, b));
  if (tree_int_cst_same_p(a, b)) return build_int_cst_wide(counterpart, 0, 0);
  // For constants the larger is made the left operand, so the unsigned subtraction does not go
  // below zero. With a = 4 and b = 12 the steps are 12 - 4 = 8, converted to the signed type, then
  // 0 - 8 = -8. Subtracting directly would wrap, and a size type would get an overflow mark.
  if (tree_int_cst_less_p(b, a)) return fold_convert(counterpart, size_binop(tree_code::minus_expr, a, b));
  return size_binop(tree_code::minus_expr, build_int_cst_wide(counterpart, 0, 0),
                    fold_convert(counterpart, size_binop(tree_code::minus_expr, b, a)));
}

// Rounds a size up to a multiple of divisor. Constants and powers of two have short forms, other
// cases use a ceiling division and a multiplication. A divisor below 1 is an internal failure, and
// the value comes back unrounded.
tree round_up(tree value, int64_t divisor) {
  if (divisor < 1) {
    fail(__LINE__, "round_up");
    return value;
  }
  if (divisor == 1 || !value) return value;
  tree type = typeField(value);
  const uint64_t d = static_cast<uint64_t>(divisor);
  // d & (~d + 1) isolates the lowest set bit, which is the whole number only for a power of two.
  // For 8 it gives 8, for 12 it gives 4.
  const bool pow2 = (d & (~d + 1)) == d;
  if (pow2 && isIntCst(value)) {
    uint64_t low = icst(value)->low;
    int64_t high = icst(value)->high;
    if ((low & (d - 1)) == 0) return value;
    // Clears the low bits and goes up one step: 13 rounded to 8 is 8 + 8 = 16. A value that is
    // already a multiple has returned before this, otherwise 16 would become 24.
    low = (low & ~(d - 1)) + d;
    bool wrappedFromMinusOne = false;
    // The low word reaches zero only by wrapping, which calls for a carry into the high word. The
    // carry is added in unsigned arithmetic so that it is defined for every value. If the high
    // word was -1 it becomes zero, and the result is marked as overflowed.
    if (low == 0) {
      wrappedFromMinusOne = high == -1;
      high = static_cast<int64_t>(static_cast<uint64_t>(high) + 1);
    }
    return fit_int_cst_to_type(type, low, high, -1, overflowOf(value) || wrappedFromMinusOne);
  }
  tree divisorCst = build_int_cst_type(type, divisor);
  // An expression that is provably a multiple already is left alone. is_multiple_of may miss such
  // a case, which costs only a superfluous rounding.
  if (!isIntCst(value) && is_multiple_of(type, value, divisorCst)) return value;
  if (pow2 && !isIntCst(value))
    return size_binop(tree_code::bit_and_expr,
                      size_binop(tree_code::plus_expr, value, build_int_cst_type(type, divisor - 1)),
                      build_int_cst_type(type, -divisor));
  // This also serves constants with other divisors: 13 rounded to 12 is ceil(13 / 12) = 2, times
  // 12 = 24.
  return size_binop(tree_code::mult_expr, size_binop(tree_code::ceil_div_expr, value, divisorCst), divisorCst);
}

// ---- The folder: the depth guard, the folding questions and builders, the
// negation of expressions, operand equality, and the entry with the
// additive and multiplicative rules.

namespace {

// A depth whose frames stay well below 1 MiB of stack: the deepest frame
// chain (fold_or_build2, fold_binary, the equality test) measures under
// 600 bytes a level.
constexpr uint32_t kTreeRecursionLimit = 1000;

const compiler_optimisation_words& foldFlags() { return flags(); }

bool gimpleForm() {
  compiler_tree_band* b = current_tree_band();
  return b && b->gimpleForm;
}

// A null type maps to VOIDmode, which has no feature format, so the floating-point questions that
// follow all answer false for it.
machine_mode modeOf(tree type) { return type ? type_mode(type) : VOIDmode; }
// These questions join what the format can represent with what the options ask to be respected. A
// rewrite that would be wrong for NaNs or for negative zero tests them and not the bare format.
bool honoursNans(machine_mode m) { return hasNans(m) && !foldFlags().flag_finite_math_only; }
bool honoursSignedZeros(machine_mode m) {
  return featureFormat(m) && featureFormat(m)->hasSignedZero && foldFlags().flag_signed_zeros;
}
bool honoursSnans(machine_mode m) { return honoursNans(m) && foldFlags().flag_signaling_nans; }
bool honoursSignRounding(machine_mode m) {
  return featureFormat(m) && featureFormat(m)->hasSignDependentRounding && foldFlags().flag_rounding_math;
}

tree_code codeOf(tree t) { return tree_code_of(t); }
bool isIntegralType(tree t) {
  if (!t) return false;
  const tree_code c = codeOf(t);
  return c == tree_code::integer_type || c == tree_code::enumeral_type || c == tree_code::boolean_type;
}
bool isPointerType(tree t) { return t && codeOf(t) == tree_code::pointer_type; }
// Vectors of reals count as floating point here. isScalarFloatType leaves them out, for rules that
// apply to a single number only.
bool isFloatType(tree t) {
  if (!t) return false;
  if (codeOf(t) == tree_code::real_type) return true;
  return codeOf(t) == tree_code::vector_type && typeField(t) && codeOf(typeField(t)) == tree_code::real_type;
}
bool isScalarFloatType(tree t) { return t && codeOf(t) == tree_code::real_type; }
bool saturatingType(tree t) { return t && tcommon(t)->saturating; }
bool sideEffects(tree t) { return t && tcommon(t)->side_effects; }
bool constantFlag(tree t) { return t && tcommon(t)->constant; }
// True when an overflow in the type is defined to wrap, either because it is unsigned or because
// of the option. Where it is false, a rewrite must not bring in an overflow that the source
// expression did not have.
bool wraps(tree t) { return unsignedType(t) || foldFlags().flag_wrapv; }
bool isLiteral(tree t) {
  return t && (codeOf(t) == tree_code::integer_cst || codeOf(t) == tree_code::real_cst ||
               codeOf(t) == tree_code::fixed_cst);
}

}  // namespace

// ---- The depth guard of the recursive tree routines.

bool tree_recursion_enter() {
  // Counts one level of recursion and refuses once the limit is reached. A true result has to be
  // paired with one tree_recursion_leave; a false result has counted nothing. Without a compiler
  // band there is no counter and the call always succeeds.
  compiler_tree_band* b = current_tree_band();
  if (!b) return true;
  if (b->recursionDepth >= kTreeRecursionLimit) {
    // Reported once; the work then ends through the escape when one is armed.
    if (!b->recursionFailed) report_compile_error("expression nested too deeply");
    b->recursionFailed = 1;
    // The escape skips the frames that would count the depth back down.
    if (compiler_escape_armed()) {
      // When an escape is armed, control does not come back through the open levels, so both depth
      // counters are reset by hand. Without the reset the next compilation step would start near
      // the limit.
      b->recursionDepth = 0;
      b->productRewriteDepth = 0;
      compiler_escape();
    }
    return false;
  }
  ++b->recursionDepth;
  return true;
}

void tree_recursion_leave() {
  compiler_tree_band* b = current_tree_band();
  // The test for a depth above zero keeps the unsigned counter from wrapping when a level ends
  // after the escape has already reset it.
  if (b && b->recursionDepth) --b->recursionDepth;
}

// ---- Folding questions and builders.

bool operands_reorderable_p(tree a, tree b) {
  // Two operands may trade places if the language does not fix the order, if one of them is
  // constant, or if neither has side effects. One operand with side effects is enough to forbid
  // it, because the other may read what the first one changes.
  return !glsl_evaluation_order_flag() || constantFlag(a) || constantFlag(b) ||
         (!sideEffects(a) && !sideEffects(b));
}

// Tells whether x + addend, or x - addend when negate is set, is simply x for a zero addend. With
// signed zeros honoured, -0.0 + 0.0 is +0.0 and not x, whereas x - 0.0 keeps x.
bool real_zero_addition_foldable_p(tree type, tree addend, bool negate) {
  if (!tree_is_real_zero(addend)) return false;
  const machine_mode m = modeOf(type);
  if (honoursSnans(m)) return false;
  if (!honoursSignedZeros(m)) return true;
  // Adding -0.0 is the same as subtracting +0.0, so a negative zero turns the question round. The
  // subtracting form still fails when rounding depends on the mode: rounding downwards, 0.0 - 0.0
  // gives -0.0.
  if (isRealCst(addend) && realOf(addend)->sign) negate = !negate;
  return negate && !honoursSignRounding(m);
}

// Folding x + 0 to x would turn a plain value into something that can be assigned to. The wrapper
// keeps it a value. In gimple form the wrapper is not wanted and the expression comes back bare.
tree wrap_non_lvalue(tree e) {
  if (!e || gimpleForm()) return e;
  return build1_stat(tree_code::non_lvalue_expr, typeField(e), e);
}

tree wrap_non_lvalue_if_pedantic(tree e) { return glsl_pedantic_lvalues() ? wrap_non_lvalue(e) : e; }

namespace {
bool emptyStatement(tree t) {
  // Recognises the void conversion of integer zero, which stands for a statement that does
  // nothing.
  tree v = global_tree(kTreeGlobalVoidType);
  return t && codeOf(t) == tree_code::nop_expr && typeField(t) == v && tree_is_integer_zero(tree_operand(t, 0));
}
}  // namespace

// Returns result in place of an expression from which omitted was dropped, keeping the side
// effects of omitted. f() * 0 becomes the compound (f(), 0). Every rule that drops an operand has
// to go through here or test for side effects itself.
tree result_keeping_operand(tree type, tree result, tree omitted) {
  tree r = fold_convert(type, result);
  // A result that does nothing has no value worth keeping, so the side effects of omitted become
  // the whole statement instead of the left part of a compound.
  if (emptyStatement(r) && sideEffects(omitted))
    return build1_stat(tree_code::nop_expr, global_tree(kTreeGlobalVoidType), keep_side_effects_only(omitted));
  if (sideEffects(omitted))
    return build2_stat(tree_code::compound_expr, type, keep_side_effects_only(omitted), r);
  return wrap_non_lvalue(r);
}

tree negate_expression(tree t);

// A binary arithmetic operation with a matrix operand, or between a vector
// and another kind of operand: its negation is not folded (the operands do
// not convert to the result's type), nor counted as cheap.
namespace {
bool mixedOperands(tree e) {
  switch (codeOf(e)) {
    case tree_code::plus_expr:
    case tree_code::minus_expr:
    case tree_code::mult_expr:
    case tree_code::rdiv_expr:
    case tree_code::trunc_div_expr:
    case tree_code::ceil_div_expr:
    case tree_code::floor_div_expr:
    case tree_code::round_div_expr:
    case tree_code::exact_div_expr: break;
    default: return false;
  }
  tree type = typeField(e);
  for (int i = 0; i < 2; ++i) {
    // Only the type codes are compared, so operands that differ in precision or signedness still
    // pass, while a scalar beside a vector or any matrix counts as mixed.
    tree s = typeField(tree_operand(e, i));
    if (!s || !type || codeOf(s) != codeOf(type) || codeOf(s) == tree_code::matrix_type) return true;
  }
  return false;
}
}  // namespace

// Asks whether negate_expression can absorb a minus sign without adding an operation. The cases
// mirror those of fold_negated_expression, and a change to one list usually needs the same change
// in the other. False is the careful answer and is also given when the recursion limit is reached.
bool negation_is_cheap_p(tree e) {
  if (!e) return false;
  FoldRecursionScope guard;
  if (!guard.entered) return false;
  tree type = typeField(e);
  e = fold_strip_sign_nops(e);
  if (mixedOperands(e)) return false;
  const machine_mode m = modeOf(type);
  // Moving a minus sign into a sum can change the sign of a zero. With a = 1 and b = -1, -(a + b)
  // is -0.0, but -a - b is +0.0. Sums and differences are therefore refused when signed zeros or
  // the rounding direction matter.
  const bool signSafe = !honoursSignRounding(m) && !honoursSignedZeros(m);
  switch (codeOf(e)) {
    case tree_code::integer_cst:
      return wraps(type) || may_negate_without_overflow_p(e);
    case tree_code::real_cst:
    case tree_code::fixed_cst:
    case tree_code::negate_expr: return true;
    // In two's complement -(~x) equals x + 1, so the minus costs nothing. x + 1 may overflow,
    // hence the demand for a wrapping type.
    case tree_code::bit_not_expr: return isIntegralType(type) && wraps(type);
    case tree_code::plus_expr:
      return signSafe && ((negation_is_cheap_p(tree_operand(e, 1)) &&
                           operands_reorderable_p(tree_operand(e, 0), tree_operand(e, 1))) ||
                          negation_is_cheap_p(tree_operand(e, 0)));
    case tree_code::minus_expr: return signSafe && operands_reorderable_p(tree_operand(e, 0), tree_operand(e, 1));
    case tree_code::mult_expr:
      if (unsignedType(type)) return false;
      [[fallthrough]];
    case tree_code::rdiv_expr:
      // The sign goes onto just one of the two factors, so it is enough that either of them takes
      // it cheaply. Integer division is refused further down.
      return !honoursSignRounding(m) &&
             (negation_is_cheap_p(tree_operand(e, 1)) || negation_is_cheap_p(tree_operand(e, 0)));
    case tree_code::trunc_div_expr:
    case tree_code::floor_div_expr:
    case tree_code::ceil_div_expr:
    case tree_code::round_div_expr:
    case tree_code::exact_div_expr:
      if (isIntegralType(type)) return false;
      return negation_is_cheap_p(tree_operand(e, 1)) || negation_is_cheap_p(tree_operand(e, 0));
    case tree_code::nop_expr:
      if (type && codeOf(type) == tree_code::real_type) {
        tree w = strip_float_widening(e);
        if (w != e) return negation_is_cheap_p(w);
      }
      return false;
    case tree_code::rshift_expr: {
      tree c = tree_operand(e, 1);
      // Matches a shift by precision - 1, which leaves only copies of the sign bit. Its negation
      // is the same shift done in the type of the other signedness.
      return isIntCst(c) && icst(c)->high == 0 && type && icst(c)->low == uint64_t(ty(type)->precision) - 1;
    }
    default: return false;
  }
}

// ---- Negation of expressions.

tree fold_negated_expression(tree t) {
  // Pushes a minus sign into t and returns the rewritten expression, or null when no rule applies;
  // negate_expression then wraps t in a negation. It asks negation_is_cheap_p before it recurses,
  // so that a sign is not moved to a place where it would need an operation after all.
  if (!t) return nullptr;
  FoldRecursionScope guard;
  if (!guard.entered) return nullptr;
  tree type = typeField(t);
  const machine_mode m = modeOf(type);
  auto op = [&](int i) { return tree_operand(t, i); };
  auto f2 = [&](tree_code c, tree a, tree b) {
    return fold_or_build2(c, type, fold_convert(type, a), fold_convert(type, b));
  };
  if (mixedOperands(t)) return nullptr;
  switch (codeOf(t)) {
    case tree_code::integer_cst:
    case tree_code::real_cst: return fold_negate_const(t, type);
    case tree_code::plus_expr:
      if (honoursSignRounding(m) || honoursSignedZeros(m)) return nullptr;
      // -(a + b) becomes -b - a when b is cheap to negate, and otherwise -a - b. The first form
      // evaluates b before a, which is why it also needs the operands to be reorderable.
      if (negation_is_cheap_p(op(1)) && operands_reorderable_p(op(0), op(1)))
        return f2(tree_code::minus_expr, negate_expression(op(1)), op(0));
      if (negation_is_cheap_p(op(0))) return f2(tree_code::minus_expr, negate_expression(op(0)), op(1));
      return nullptr;
    case tree_code::minus_expr:
      if (honoursSignRounding(m) || honoursSignedZeros(m) || !operands_reorderable_p(op(0), op(1)))
        return nullptr;
      // -(a - b) is b - a. Both operands change places, so the order test above is needed even
      // though nothing is negated.
      return f2(tree_code::minus_expr, op(1), op(0));
    case tree_code::mult_expr:
      if (unsignedType(type)) return nullptr;
      [[fallthrough]];
    case tree_code::rdiv_expr:
    case_divide:
      if (honoursSignRounding(m)) return nullptr;
      // Exactly one factor is negated: negating both would cancel the sign. The second is tried
      // first, as constants usually stand there.
      if (negation_is_cheap_p(op(1))) return f2(codeOf(t), op(0), negate_expression(op(1)));
      if (negation_is_cheap_p(op(0))) return f2(codeOf(t), negate_expression(op(0)), op(1));
      return nullptr;
    case tree_code::trunc_div_expr:
    case tree_code::ceil_div_expr:
    case tree_code::floor_div_expr:
    case tree_code::round_div_expr:
    case tree_code::exact_div_expr:
      if (isIntegralType(type)) return nullptr;
      goto case_divide;
    case tree_code::negate_expr: return op(0);
    case tree_code::rshift_expr: {
      tree c = op(1);
      if (!isIntCst(c) || icst(c)->high != 0 || !type || icst(c)->low != uint64_t(ty(type)->precision) - 1)
        return nullptr;
      // For a signed 32-bit x, x >> 31 is 0 or -1, so its negation is 0 or 1, which is the
      // unsigned shift of the same bits. From an unsigned shift, 0 or 1 turns into 0 or -1 by the
      // signed one. The result is then converted back to the type of t.
      tree n = unsignedType(type) ? signed_variant_of_type(type) : unsigned_variant_of_type(type);
      tree shifted = fold_or_build2(tree_code::rshift_expr, n, fold_convert(n, op(0)), c);
      return fold_convert(type, shifted);
    }
    case tree_code::bit_not_expr:
      if (!isIntegralType(type)) return nullptr;
      // In two's complement ~x is -x - 1, so -(~x) is x + 1.
      return fold_or_build2(tree_code::plus_expr, type, op(0), build_int_cst_type(type, 1));
    case tree_code::nop_expr:
      if (type && codeOf(type) == tree_code::real_type) {
        tree w = strip_float_widening(t);
        // A negation commutes with a widening, since the wider format holds every narrow value. It
        // is therefore done in the narrow type and the result widened.
        if (w != t && negation_is_cheap_p(w)) return fold_convert(type, negate_expression(w));
      }
      return nullptr;
    default: return nullptr;
  }
}

// Gives the negation of t in the type of t, and for a non-null t always tries to return an
// expression. Conversions that keep the sign are stripped first so that the rules see what is
// below them, and the final conversion restores the type.
tree negate_expression(tree t) {
  if (!t) return nullptr;
  tree type = typeField(t);
  tree s = fold_strip_sign_nops(t);
  tree r = fold_negated_expression(s);
  if (!r) r = build1_stat(tree_code::negate_expr, typeField(s), s);
  return fold_convert(type, r);
}

// ---- Operand equality.

namespace {
tree stripModeNops(tree t) { return strip_nops(t); }
// The vector inequality is left out because it does not belong to the scalar comparisons that can
// be mirrored or inverted.
bool isComparisonCode(tree_code c) {
  return tree_code_class_of(c) == tree_code_class::comparison && c != tree_code::ne_vec_expr;
}
tree_code swappedComparison(tree_code c) {
  switch (c) {
    case tree_code::lt_expr: return tree_code::gt_expr;
    case tree_code::gt_expr: return tree_code::lt_expr;
    case tree_code::le_expr: return tree_code::ge_expr;
    case tree_code::ge_expr: return tree_code::le_expr;
    default: return c;
  }
}
// For operands that may be absent: two absent ones match, one absent and one present do not.
// tree_operands_equal_p by itself answers false for null.
bool optionalEqual(tree a, tree b, int32_t f) {
  if (!a || !b) return a == b;
  return tree_operands_equal_p(a, b, f) != 0;
}
}  // namespace

// Says whether two expressions are sure to give the same value, so that one can stand for the
// other. False means only that this is not proven. Bit 0 of f accepts constants alone; bit 1 lets
// calls of pure functions match. Operands with side effects do not match in general, because
// evaluating them twice is not the same as once.
bool tree_operands_equal_p(tree a, tree b, int32_t f) {
  if (!a || !b) return false;
  if (is_error_mark(a) || is_error_mark(b)) return false;
  // Integer constants are compared by value before the types are looked at, so equal numbers of
  // different integer types match.
  if (isIntCst(a) && isIntCst(b)) return tree_int_cst_same_p(a, b);
  tree ta = typeField(a), tb = typeField(b);
  if (!ta || !tb) return a == b && !sideEffects(a);
  // The signedness, the pointer property and the precision are compared before conversions are
  // stripped. After stripping, a value and its reinterpretation in the other signedness would look
  // the same.
  if (unsignedType(ta) != unsignedType(tb) || isPointerType(ta) != isPointerType(tb) ||
      ty(ta)->precision != ty(tb)->precision)
    return false;
  a = stripModeNops(a);
  b = stripModeNops(b);
  FoldRecursionScope guard;
  if (!guard.entered) return false;
  const tree_code ca = codeOf(a), cb = codeOf(b);
  if (ca != cb) {
    // a < b matches b > a: the codes mirror each other and the operands are compared crosswise.
    if (isComparisonCode(ca) && isComparisonCode(cb) && ca == swappedComparison(cb))
      return tree_operands_equal_p(tree_operand(a, 0), tree_operand(b, 1), f) &&
             tree_operands_equal_p(tree_operand(a, 1), tree_operand(b, 0), f);
    return false;
  }
  ta = typeField(a);
  tb = typeField(b);
  if (!ta || !tb || is_error_mark(ta) || is_error_mark(tb) || type_mode(ta) != type_mode(tb)) return false;
  const bool constantsOnly = f & 1;
  if (a == b) {
    if (constantsOnly) {
      if (!constantFlag(a)) return false;
    } else if (ca == tree_code::save_expr || !sideEffects(a)) {
      return true;
    }
  }
  if (constantFlag(a) && constantFlag(b)) {
    switch (ca) {
      case tree_code::integer_cst: return tree_int_cst_same_p(a, b);
      case tree_code::real_cst:
        // Bitwise identical reals match, which keeps 0.0 and -0.0 apart. Only where signed zeros
        // are not honoured are two zeros of either sign the same.
        if (real_identical(realOf(a), realOf(b))) return true;
        return !honoursSignedZeros(type_mode(ta)) && tree_is_real_zero(a) && tree_is_real_zero(b);
      case tree_code::vector_cst: {
        tree la = tree_as<tree_vector>(a)->elements, lb = tree_as<tree_vector>(b)->elements;
        for (; la && lb; la = tcommon(la)->chain, lb = tcommon(lb)->chain)
          if (!tree_operands_equal_p(tree_as<tree_list>(la)->value, tree_as<tree_list>(lb)->value, f)) return false;
        return !la && !lb;
      }
      case tree_code::string_cst: {
        const auto* sa = tree_as<tree_string>(a);
        const auto* sb = tree_as<tree_string>(b);
        return sa->length == sb->length && std::memcmp(sa->text, sb->text, size_t(sa->length)) == 0;
      }
      // The operand of the address is compared with flags 0, because an object whose address is
      // constant is usually not constant itself. Passing the constants-only bit on would reject
      // it.
      case tree_code::addr_expr: return tree_operands_equal_p(tree_operand(a, 0), tree_operand(b, 0), 0);
      default: break;
    }
  }
  if (constantsOnly) return false;
  auto op = [](tree t, int i) { return tree_operand(t, i); };
  switch (tree_code_class_of(ca)) {
    case tree_code_class::unary:
      // A conversion to signed and one to unsigned treat the same bits differently, so the target
      // types must agree in signedness.
      if ((ca == tree_code::nop_expr || ca == tree_code::convert_expr || ca == tree_code::fix_trunc_expr) &&
          unsignedType(ta) != unsignedType(tb))
        return false;
      return tree_operands_equal_p(op(a, 0), op(b, 0), f);
    case tree_code_class::comparison:
    case tree_code_class::binary:
      if (tree_operands_equal_p(op(a, 0), op(b, 0), f) && tree_operands_equal_p(op(a, 1), op(b, 1), f))
        return true;
      // A commutative operation also matches with its operands exchanged: a + b equals b + a,
      // while a - b and b - a stay different.
      return tree_code_is_commutative(ca) && tree_operands_equal_p(op(a, 0), op(b, 1), f) &&
             tree_operands_equal_p(op(a, 1), op(b, 0), f);
    case tree_code_class::reference:
      if (sideEffects(a) || sideEffects(b)) return false;
      switch (ca) {
        case tree_code::indirect_ref:
        case tree_code::align_indirect_ref:
        case tree_code::misaligned_indirect_ref: return tree_operands_equal_p(op(a, 0), op(b, 0), f);
        case tree_code::array_ref:
        case tree_code::array_range_ref:
          return tree_operands_equal_p(op(a, 0), op(b, 0), f) &&
                 ((isIntCst(op(a, 1)) && isIntCst(op(b, 1)) && tree_int_cst_same_p(op(a, 1), op(b, 1))) ||
                  tree_operands_equal_p(op(a, 1), op(b, 1), f)) &&
                 optionalEqual(op(a, 2), op(b, 2), f) && optionalEqual(op(a, 3), op(b, 3), f);
        case tree_code::component_ref:
          return optionalEqual(op(a, 0), op(b, 0), f) && tree_operands_equal_p(op(a, 1), op(b, 1), f) &&
                 optionalEqual(op(a, 2), op(b, 2), f);
        case tree_code::bit_field_ref:
          return tree_operands_equal_p(op(a, 0), op(b, 0), f) && tree_operands_equal_p(op(a, 1), op(b, 1), f) &&
                 tree_operands_equal_p(op(a, 2), op(b, 2), f);
        default: return false;
      }
    case tree_code_class::expression:
      switch (ca) {
        case tree_code::addr_expr:
        case tree_code::truth_not_expr: return tree_operands_equal_p(op(a, 0), op(b, 0), f);
        case tree_code::truth_andif_expr:
        case tree_code::truth_orif_expr:
          return tree_operands_equal_p(op(a, 0), op(b, 0), f) && tree_operands_equal_p(op(a, 1), op(b, 1), f);
        case tree_code::truth_and_expr:
        case tree_code::truth_or_expr:
        case tree_code::truth_xor_expr:
          // The plain logical operations evaluate both sides, so a match with exchanged operands
          // is allowed. The short-circuit forms above must match in order, because their first
          // operand decides whether the second runs.
          return (tree_operands_equal_p(op(a, 0), op(b, 0), f) && tree_operands_equal_p(op(a, 1), op(b, 1), f)) ||
                 (tree_operands_equal_p(op(a, 0), op(b, 1), f) && tree_operands_equal_p(op(a, 1), op(b, 0), f));
        case tree_code::cond_expr:
          return tree_operands_equal_p(op(a, 0), op(b, 0), f) && tree_operands_equal_p(op(a, 1), op(b, 1), f) &&
                 tree_operands_equal_p(op(a, 2), op(b, 2), f);
        default: return false;
      }
    case tree_code_class::vl_exp: {
      if (ca != tree_code::call_expr) return false;
      if (!tree_operands_equal_p(op(a, 1), op(b, 1), f)) return false;
      // Only calls of const functions (or pure ones, with the flag) can
      // give the same value twice.
      tree fn = get_callee_fndecl(a);
      // A call through a pointer has no function declaration, so nothing is known of its effects
      // and it matches nothing.
      if (!fn || codeOf(fn) != tree_code::function_decl) return false;
      const bool isConst = tcommon(fn)->readonly != 0;
      const bool isPure = (tree_as<tree_function_decl>(fn)->function_flags2 & (1u << 4)) != 0;
      if (!isConst && !((f & 2) && isPure)) return false;
      const int32_t n = tree_operand_length(a);
      if (n != tree_operand_length(b)) return false;
      // Operands from index 3 on are the arguments. The callee in operand 1 has been compared
      // above, and the operand counts already agree.
      for (int32_t i = 3; i < n; ++i)
        if (!tree_operands_equal_p(op(a, i), op(b, i), f)) return false;
      return true;
    }
    case tree_code_class::declaration:
      if (ca != tree_code::function_decl) return false;
      {
        const auto* fa = tree_as<tree_function_decl>(a);
        const auto* fb = tree_as<tree_function_decl>(b);
        // Two different declaration nodes match only if they name the same builtin function. The
        // same node without side effects has been accepted further up.
        return fa->builtin_class != 0 && fa->builtin_class == fb->builtin_class &&
               fa->builtin_code == fb->builtin_code;
      }
    default: return false;
  }
}

// ---- The entry and the binary rules.

namespace {

tree conv(tree type, tree t) { return fold_convert(type, t); }
tree plainResult(tree type, tree t) { return wrap_non_lvalue(conv(type, t)); }
tree f2(tree_code code, tree type, tree a, tree b) { return fold_or_build2(code, type, conv(type, a), conv(type, b)); }
bool sameOperands(tree a, tree b) { return tree_operands_equal_p(a, b, 0); }

// Whether a constant binary operation applies to the pair.
bool constantPair(tree x, tree y) {
  const tree_code a = codeOf(x), b = codeOf(y);
  // A fixed-point constant may take an integer as its second operand, unlike the other kinds,
  // which need a partner of their own kind.
  if (a == tree_code::fixed_cst) return b == tree_code::integer_cst || b == tree_code::fixed_cst;
  return a == b && (a == tree_code::integer_cst || a == tree_code::real_cst || a == tree_code::vector_cst);
}

// Element by element over two vector constants of one length.
tree foldVectorConstants(tree_code code, tree type, tree x, tree y) {
  tree la = tree_as<tree_vector>(x)->elements, lb = tree_as<tree_vector>(y)->elements;
  tree head = nullptr;
  // The tail pointer refers to the link to be filled next, so results are appended in order and
  // the first element needs no special case.
  tree* tail = &head;
  for (; la && lb; la = tcommon(la)->chain, lb = tcommon(lb)->chain) {
    tree r = fold_constant_binary(code, tree_as<tree_list>(la)->value, tree_as<tree_list>(lb)->value);
    // One element that cannot be folded, for example a division by zero, abandons the whole
    // vector. A half-folded constant would have no meaning.
    if (!r) return nullptr;
    *tail = make_tree_list(nullptr, r);
    tail = &tcommon(*tail)->chain;
  }
  // If one list is longer, the lists do not pair up element by element, and nothing is folded.
  if (la || lb) return nullptr;
  return make_vector_cst(type, head);
}

// Parts of an operand for re-association.
struct SplitParts {
  // var is the variable part, con a constant expression that is no literal, lit a literal to be
  // added and minusLit a literal to be subtracted. Of the last two at most one is set. A null part
  // is absent, and the parts together make up the operand.
  tree var = nullptr, con = nullptr, lit = nullptr, minusLit = nullptr;
};

// Takes one operand of a sum or product apart so that reassociate can group like parts. For a sum,
// x - 5 gives var x and minusLit 5. With negateAll, used for the right side of a subtraction, the
// same operand gives var -x and lit 5.
SplitParts split_additive_operand(tree in, tree_code code, bool negateAll) {
  SplitParts p;
  in = fold_strip_sign_nops(in);
  tree type = typeField(in);
  const tree_code c = codeOf(in);
  if (isLiteral(in)) {
    // A bare literal is the whole part. Otherwise an operand is opened only if it has the same
    // code, or if plus and minus meet in a type that is neither floating point nor saturating.
    p.lit = in;
  } else if (c == code ||
             (!isFloatType(type) && !saturatingType(type) &&
              ((c == tree_code::minus_expr && code == tree_code::plus_expr) ||
               (c == tree_code::plus_expr && code == tree_code::minus_expr)))) {
    tree x0 = tree_operand(in, 0), x1 = tree_operand(in, 1);
    const bool negative = c == tree_code::minus_expr;
    bool negLit = false, negCon = false, negVar = false;
    if (isLiteral(x0)) {
      p.lit = x0;
      x0 = nullptr;
    } else if (isLiteral(x1)) {
      p.lit = x1;
      // Under a minus the second operand has to carry the sign. For a literal the sign is only
      // noted, by moving it to minusLit, whereas constant and variable parts are really negated
      // below.
      negLit = negative;
      x1 = nullptr;
    }
    if (x0 && constantFlag(x0)) {
      p.con = x0;
      x0 = nullptr;
    } else if (x1 && constantFlag(x1)) {
      p.con = x1;
      negCon = negative;
      x1 = nullptr;
    }
    // If neither side was a literal or a constant, the operand is kept whole as one variable part
    // instead of being split in two.
    if (x0 && x1) {
      p.var = in;
    } else if (x0) {
      p.var = x0;
    } else if (x1) {
      p.var = x1;
      negVar = negative;
    }
    if (negLit) {
      p.minusLit = p.lit;
      p.lit = nullptr;
    }
    if (negCon) p.con = negate_expression(p.con);
    if (negVar) p.var = negate_expression(p.var);
  } else if (constantFlag(in)) {
    p.con = in;
  } else {
    p.var = in;
  }
  if (negateAll) {
    if (p.lit) {
      p.minusLit = p.lit;
      p.lit = nullptr;
    } else if (p.minusLit) {
      p.lit = p.minusLit;
      p.minusLit = nullptr;
    }
    // negate_expression returns null for null, so a part that is absent stays absent and needs no
    // test.
    p.con = negate_expression(p.con);
    p.var = negate_expression(p.var);
  }
  return p;
}

// Joins two parts with code; if one is absent the other is returned as it is, without a
// conversion. reassociate joins the same kinds from both operands this way and then joins the
// groups.
tree combine_split_parts(tree t1, tree t2, tree_code code, tree type) {
  if (!t1) return t2;
  if (!t2) return t1;
  // When a part already is a sum or difference, the node is built without folding. Folding it
  // would send the same operands back through reassociate, which could go on without end. Only the
  // simplest forms are tidied by hand: x + -y becomes x - y, and an added zero is dropped.
  if (codeOf(t1) == code || codeOf(t2) == code || codeOf(t1) == tree_code::minus_expr ||
      codeOf(t2) == tree_code::minus_expr) {
    if (code == tree_code::plus_expr) {
      if (codeOf(t1) == tree_code::negate_expr)
        return build2_stat(tree_code::minus_expr, type, conv(type, t2), conv(type, tree_operand(t1, 0)));
      if (codeOf(t2) == tree_code::negate_expr)
        return build2_stat(tree_code::minus_expr, type, conv(type, t1), conv(type, tree_operand(t2, 0)));
      if (tree_is_integer_zero(t2)) return conv(type, t1);
    } else if (code == tree_code::minus_expr && tree_is_integer_zero(t2)) {
      return conv(type, t1);
    }
    return build2_stat(code, type, conv(type, t1), conv(type, t2));
  }
  return fold_or_build2(code, type, conv(type, t1), conv(type, t2));
}

tree stripOneNegate(tree t) { return t && codeOf(t) == tree_code::negate_expr ? tree_operand(t, 0) : t; }

// Groups the variables, the constants and the literals of two operands, so that literals from both
// sides meet: (x + 3) + (y + 4) becomes (x + y) + 7. Floating-point and saturating types are
// refused because their additions are not associative. Null means that regrouping gains nothing or
// is not allowed.
tree reassociate(tree_code code, tree type, tree x, tree y) {
  if (isFloatType(type) || saturatingType(type)) return nullptr;
  // The parts of a vector-and-scalar operation do not convert to one type.
  if (mixedOperands(x) || mixedOperands(y)) return nullptr;
  SplitParts a = split_additive_operand(x, code, false);
  SplitParts b = split_additive_operand(y, code, code == tree_code::minus_expr);
  // Where signed overflow is undefined, adding two different variables first may overflow though
  // the written order does not. The regrouping is allowed only if both variable parts are the same
  // apart from a sign.
  if (isIntegralType(type) && !wraps(type) && a.var && b.var &&
      !sameOperands(stripOneNegate(a.var), stripOneNegate(b.var)))
    return nullptr;
  const int present = !!a.var + !!a.con + !!a.lit + !!a.minusLit + !!b.var + !!b.con + !!b.lit + !!b.minusLit;
  // With two parts or fewer there is nothing to regroup, and rebuilding the same expression would
  // only invite another round of folding.
  if (present <= 2) return nullptr;
  // The right operand has been negated while it was split, so from here on a subtraction is an
  // addition.
  if (code == tree_code::minus_expr) code = tree_code::plus_expr;
  tree v = combine_split_parts(a.var, b.var, code, type);
  tree c = combine_split_parts(a.con, b.con, code, type);
  tree l = combine_split_parts(a.lit, b.lit, code, type);
  tree n = combine_split_parts(a.minusLit, b.minusLit, code, type);
  if (n && l) {
    // The smaller literal is taken from the larger, so that the difference stays positive. In an
    // unsigned type (x + 3) + (y - 8) has lit 3 and minusLit 8; it gives 8 - 3 = 5, which is
    // subtracted at the end, and not a huge wrapped constant.
    if (isIntCst(n) && isIntCst(l) && tree_int_cst_less_p(l, n)) {
      n = combine_split_parts(n, l, tree_code::minus_expr, type);
      l = nullptr;
    } else {
      l = combine_split_parts(l, n, tree_code::minus_expr, type);
      n = nullptr;
    }
  }
  if (n) {
    if (!c) return conv(type, combine_split_parts(v, n, tree_code::minus_expr, type));
    return conv(type, combine_split_parts(v, combine_split_parts(c, n, tree_code::minus_expr, type),
                                          tree_code::plus_expr, type));
  }
  return conv(type, combine_split_parts(v, combine_split_parts(c, l, code, type), code, type));
}

bool fitsHostWord(tree c) { return isIntCst(c) && tree_fits_host_int_p(c, false); }

// Takes out a common factor: a * c + b * c becomes (a + b) * c. An operand that is no product
// counts as itself times 1, so x * 4 + x also has the common factor x. Null means that no factor
// was found.
tree fold_sum_of_products(tree_code code, tree type, tree x, tree y) {
  // A vector times a scalar has no common factor of the sum's type.
  if (mixedOperands(x) || mixedOperands(y)) return nullptr;
  tree one = build_one_cst(type);
  tree a0, a1, b0, b1;
  if (codeOf(x) == tree_code::mult_expr) {
    a0 = tree_operand(x, 0);
    a1 = tree_operand(x, 1);
  } else if (isIntCst(x)) {
    a0 = one;
    a1 = x;
  } else {
    a0 = x;
    a1 = one;
  }
  if (codeOf(y) == tree_code::mult_expr) {
    b0 = tree_operand(y, 0);
    b1 = tree_operand(y, 1);
  } else if (isIntCst(y) && icst(y)->high == -1 && negation_is_cheap_p(y) && code == tree_code::plus_expr) {
    // Adding a negative constant becomes the subtraction of its absolute value, so x * 4 + -8 is
    // handled as x * 4 - 8.
    b0 = one;
    b1 = negate_expression(y);
    code = tree_code::minus_expr;
  } else if (isIntCst(y)) {
    b0 = one;
    b1 = y;
  } else {
    b0 = y;
    b1 = one;
  }
  tree same = nullptr, alt0 = nullptr, alt1 = nullptr;
  // The four pairings are tried in a fixed order, with the second factors first. alt0 always comes
  // from x and alt1 from y, which matters when code is a subtraction.
  if (sameOperands(a1, b1)) {
    same = a1, alt0 = a0, alt1 = b0;
  } else if (sameOperands(a0, b0)) {
    same = a0, alt0 = a1, alt1 = b1;
  } else if (sameOperands(a0, b1)) {
    same = a0, alt0 = a1, alt1 = b0;
  } else if (sameOperands(a1, b0)) {
    same = a1, alt0 = a0, alt1 = b1;
  } else if (fitsHostWord(a1) && fitsHostWord(b1)) {
    int64_t i01 = int_cst_value(a1), i11 = int_cst_value(b1);
    bool swapped = false;
    auto mag = [](int64_t v) { return v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v); };
    // The larger multiplier is put first because the smaller one has to divide it. The exchange is
    // undone before the result is built, as otherwise a subtraction would come out with the wrong
    // sign. mag computes in unsigned arithmetic, so the most negative value has a magnitude as
    // well.
    if (mag(i01) < mag(i11)) {
      std::swap(i01, i11);
      std::swap(a0, b0);
      std::swap(a1, b1);
      swapped = true;
    }
    const int32_t m32 = int32_t(i11);
    const uint32_t absv = m32 < 0 ? uint32_t(0) - uint32_t(m32) : uint32_t(m32);
    // Without a common operand, a power of two that divides the other multiplier can still be
    // taken out. x * 12 + y * 4 has 12 % 4 = 0, so it becomes (x * 3 + y) * 4.
    if (absv > 1 && (absv & (absv - 1)) == 0 && i11 != 0 && i01 % i11 == 0) {
      alt0 = fold_or_build2(tree_code::mult_expr, typeField(a0), a0,
                            build_int_cst_type(typeField(a0), i01 / i11));
      alt1 = b0;
      same = b1;
      if (swapped) std::swap(alt0, alt1);
    }
  }
  if (!same) return nullptr;
  return fold_or_build2(tree_code::mult_expr, type, conv(type, fold_or_build2(code, type, conv(type, alt0),
                                                                                 conv(type, alt1))),
                        conv(type, same));
}

}  // namespace

tree reassociate_operands(tree_code code, tree type, tree x, tree y) { return reassociate(code, type, x, y); }

bool constant_address_difference(tree e1, tree e2, int64_t* difference) {
  // Each address is reduced to the address of its innermost object plus a bit position and an
  // optional variable offset. The difference is known if the objects are the same, the positions
  // are whole bytes and the variable offsets cancel to a constant. *difference is written only on
  // success.
  int64_t pos1 = 0, pos2 = 0;
  tree off1 = nullptr, off2 = nullptr;
  tree core1 = codeOf(e1) == tree_code::addr_expr ? split_address_core(e1, &pos1, &off1) : e1;
  tree core2 = codeOf(e2) == tree_code::addr_expr ? split_address_core(e2, &pos2, &off2) : e2;
  if (!core1 || !core2 || pos1 % 8 || pos2 % 8 || !sameOperands(core1, core2)) return false;
  int64_t d = 0;
  if (off1 || off2) {
    // An offset on one side only cannot cancel, so it is refused. Two offsets must leave a
    // constant that fits a host word.
    if (!off1 || !off2) return false;
    tree diff = fold_or_build2(tree_code::minus_expr, typeField(off1), off1, conv(typeField(off1), off2));
    if (!isIntCst(diff) || !tree_fits_host_int_p(diff, false)) return false;
    d = tree_low_cst(diff, false);
  }
  *difference = d + (pos1 - pos2) / 8;
  return true;
}

namespace {

// &a[i] +p offset → &a[i + delta].
tree foldArrayIndexAddress(tree x, tree offset) {
  tree sizeT = sizetype_node();
  // The offset counts bytes while an index counts elements. The rule works out whether the bytes
  // are a whole number of elements: i * 4 has step 4 and delta i, and fits an array whose elements
  // are 4 bytes long.
  offset = strip_nops(conv(sizeT, offset));
  tree step = nullptr, delta = offset;
  if (codeOf(offset) == tree_code::mult_expr) {
    tree o0 = strip_nops(tree_operand(offset, 0)), o1 = strip_nops(tree_operand(offset, 1));
    if (isIntCst(o0)) {
      step = o0, delta = o1;
    } else if (isIntCst(o1)) {
      step = o1, delta = o0;
    } else {
      return nullptr;
    }
  } else if (!isIntCst(offset)) {
    // A variable offset that is no product advances in single bytes, so it can only match an array
    // of one-byte elements. A constant offset keeps step null and is divided by the element size
    // later on.
    step = build_int_cst_type(sizeT, 1);
  }
  tree ref = tree_operand(x, 0);
  tree found = nullptr;
  bool multi = false;
  // Walks from the outermost reference inwards to the first array level at which the offset is a
  // whole number of elements. Any other kind of reference on the way ends the attempt.
  for (tree r = ref; r; r = tree_operand(r, 0)) {
    const tree_code c = codeOf(r);
    if (c == tree_code::array_ref) {
      tree arrayType = typeField(tree_operand(r, 0));
      tree domain = arrayType ? ty(arrayType)->values : nullptr;
      tree elem = arrayType ? typeField(arrayType) : nullptr;
      tree size = elem ? ty(elem)->size_unit : nullptr;
      if (domain && isIntCst(size)) {
        bool ok = true;
        tree d = delta;
        if (step) {
          ok = tree_int_cst_same_p(step, size) || simple_cst_equal(step, size) == 1;
        } else {
          uint64_t ql, rl;
          int64_t qh, rh;
          const bool isUns = unsignedType(typeField(delta)) && !isPointerType(typeField(delta));
          tree fitted = fit_int_cst_to_type(typeField(delta), icst(delta)->low, icst(delta)->high, 0, false);
          if (tree_is_integer_zero(size)) {
            ok = false;
          } else {
            // A constant offset fits if the division leaves no remainder: 12 bytes over 4-byte
            // elements moves the index by 3, whereas 10 bytes leaves 2 and this level is passed
            // over.
            div_and_round_double(tree_code::trunc_div_expr, isUns, icst(fitted)->low, icst(fitted)->high,
                                 icst(size)->low, icst(size)->high, &ql, &qh, &rl, &rh);
            ok = rl == 0 && rh == 0;
            if (ok) d = build_int_cst_wide(typeField(delta), ql, qh);
          }
        }
        // Once an inner array level has been passed, moving the outer index could leave the bounds
        // of the outer array. It is then accepted only if the index is constant and the sum stays
        // within the upper bound.
        if (ok && multi) {
          tree idx = tree_operand(r, 1);
          tree max = ty(domain)->max_value;
          ok = isIntCst(idx) && isIntegralType(domain) && isIntCst(max);
          if (ok) {
            tree sum = f2(tree_code::plus_expr, domain, idx, d);
            ok = isIntCst(sum) && !tree_int_cst_less_p(max, sum);
          }
        }
        if (ok) {
          found = r;
          delta = d;
          break;
        }
      }
      multi = true;
      continue;
    }
    if (!is_component_reference(r)) return nullptr;
    multi = false;
  }
  if (!found) return nullptr;
  // The nodes from the top down to the array reference are copied before the index is replaced,
  // because the reference may also be used elsewhere. Everything below the found level is shared
  // with the old tree.
  tree copy = copy_node_stat(ref);
  tree top = copy;
  tree cur = copy;
  for (tree r = ref; r != found; r = tree_operand(r, 0)) {
    *tree_operand_slot(cur, 0) = copy_node_stat(tree_operand(r, 0));
    cur = tree_operand(cur, 0);
  }
  tree domain = ty(typeField(tree_operand(found, 0)))->values;
  *tree_operand_slot(cur, 1) = f2(tree_code::plus_expr, domain, tree_operand(found, 1), delta);
  return fold_or_build1(tree_code::addr_expr, typeField(x), top);
}

// Rules for addition, tried in order; null means that none applied. x and y are op0 and op1 with
// conversions stripped. A rule decides on the stripped forms and converts its operands back to
// type, which f2 does.
tree foldPlus(tree type, tree op0, tree op1, tree x, tree y) {
  const bool integral = isIntegralType(type), flt = isFloatType(type);
  if (codeOf(y) == tree_code::negate_expr) return f2(tree_code::minus_expr, type, x, tree_operand(y, 0));
  if (codeOf(x) == tree_code::negate_expr && operands_reorderable_p(tree_operand(x, 0), y))
    return f2(tree_code::minus_expr, type, y, tree_operand(x, 0));
  if (integral) {
    // Two's complement gives ~a = -a - 1. Hence ~a + 1 is -a, and ~a + a is -1 whatever a is. The
    // second rule drops a, so its side effects are kept through result_keeping_operand.
    if (codeOf(x) == tree_code::bit_not_expr && tree_is_integer_one(y))
      return fold_or_build1(tree_code::negate_expr, type, conv(type, tree_operand(x, 0)));
    if (codeOf(x) == tree_code::bit_not_expr && sameOperands(strip_nops(tree_operand(x, 0)), y))
      return result_keeping_operand(type, build_int_cst_type(type, -1), y);
    if (codeOf(y) == tree_code::bit_not_expr && sameOperands(strip_nops(tree_operand(y, 0)), x))
      return result_keeping_operand(type, build_int_cst_type(type, -1), x);
    if (codeOf(y) == tree_code::mult_expr && codeOf(tree_operand(y, 0)) == tree_code::trunc_div_expr &&
        sameOperands(tree_operand(tree_operand(y, 0), 0), x)) {
      // Recognises x + (x / b0) * b1 with b1 = -b0 as a remainder. x + (x / 4) * -4 is x - (x / 4)
      // * 4, that is x % 4. Adding the two constants and testing for zero proves the relation.
      tree b0 = tree_operand(tree_operand(y, 0), 1), b1 = tree_operand(y, 1);
      tree s = fold_binary(tree_code::plus_expr, typeField(b1), b1, conv(typeField(b1), b0));
      if (s && tree_is_integer_zero(s))
        return conv(type, f2(tree_code::trunc_mod_expr, typeField(x), x, b0));
    }
  }
  if (!saturatingType(type) && !flt &&
      (codeOf(x) == tree_code::mult_expr || codeOf(y) == tree_code::mult_expr))
    if (tree r = fold_sum_of_products(tree_code::plus_expr, type, x, y)) return r;
  if (!flt) {
    if (tree_is_integer_zero(y)) return plainResult(type, x);
    // (A & c1) + (B & c2) with disjoint masks is an inclusive or.
    if (codeOf(x) == tree_code::bit_and_expr && codeOf(y) == tree_code::bit_and_expr &&
        isIntCst(tree_operand(x, 1)) && isIntCst(tree_operand(y, 1))) {
      // If the masks share no bit, the addition has no carries and equals an or: (a & 0xF0) + (b &
      // 0x0F). As an or it can meet further rules in fold_binary_other.
      tree m = fold_int_const_binary(tree_code::bit_and_expr, tree_operand(x, 1), tree_operand(y, 1), 0);
      if (m && tree_is_integer_zero(m)) return fold_binary_other(tree_code::bit_ior_expr, type, op0, op1);
    }
    const bool xm = codeOf(x) == tree_code::mult_expr, ym = codeOf(y) == tree_code::mult_expr;
    auto pm = [](tree t) { return codeOf(t) == tree_code::plus_expr || codeOf(t) == tree_code::minus_expr; };
    if (((xm && pm(y)) || (ym && pm(x))) && !mixedOperands(xm ? y : x)) {
      tree product = xm ? x : y, sum = xm ? y : x;
      const tree_code pc = codeOf(sum);
      // Brings two products together so that their common factor can be found: (a * b + c) + a * d
      // becomes (a * b + a * d) + c. If both or neither of the inner operands are products, the
      // sum is left as it stands.
      tree p = strip_nops(tree_operand(sum, 0)), q = strip_nops(tree_operand(sum, 1));
      if (codeOf(p) == tree_code::mult_expr && codeOf(q) != tree_code::mult_expr)
        return f2(pc, type, f2(tree_code::plus_expr, type, p, product), q);
      if (codeOf(q) == tree_code::mult_expr && codeOf(p) != tree_code::mult_expr)
        return f2(tree_code::plus_expr, type, p, f2(pc, type, product, q));
    }
  } else {
    if (real_zero_addition_foldable_p(typeField(x), y, false)) return plainResult(type, x);
    if (real_zero_addition_foldable_p(typeField(y), x, false)) return plainResult(type, y);
    // x + -2.0 is written as x - 2.0. foldMinus in turn leaves the subtraction of a positive real
    // constant alone; if both rules turned the sign round, each would undo the other for ever.
    if (isRealCst(y) && realOf(y)->sign) {
      tree negated = fold_negate_const(y, typeField(y));
      if (!overflowOf(y) || !foldFlags().flag_trapping_math) return f2(tree_code::minus_expr, type, x, negated);
    }
    if (isScalarFloatType(type) && sameOperands(x, y)) return nullptr;
  }
  auto shift = [](tree t) { return codeOf(t) == tree_code::lshift_expr || codeOf(t) == tree_code::rshift_expr; };
  // A left and a right shift of the same value may together form a rotation.
  // fold_rotate_from_shifts decides whether they do and gives null if not.
  if (shift(x) && shift(y) && codeOf(x) != codeOf(y))
    if (tree r = fold_rotate_from_shifts(tree_code::plus_expr, type, x, y)) return r;
  if (!flt && !saturatingType(type)) return reassociate(tree_code::plus_expr, type, x, y);
  return nullptr;
}

// Rules for subtraction, built like foldPlus. Some of them hand over to addition, so a new rule
// here has to be checked against foldPlus for a pair that rewrites back and forth.
tree foldMinus(tree type, tree op0, tree op1, tree x, tree y) {
  const bool integral = isIntegralType(type), flt = isFloatType(type);
  // Splits pointer differences: (p + i) - (q + j) becomes (p - q) + (i - j). With an offset on the
  // left only, the rewrite is done only if p - q itself folds, as otherwise it would gain nothing.
  if (isPointerType(typeField(x)) && isPointerType(typeField(y)) && codeOf(x) == tree_code::pointer_plus_expr) {
    if (codeOf(y) == tree_code::pointer_plus_expr)
      return f2(tree_code::plus_expr, type,
                f2(tree_code::minus_expr, type, tree_operand(x, 0), tree_operand(y, 0)),
                f2(tree_code::minus_expr, type, tree_operand(x, 1), tree_operand(y, 1)));
    if (tree d = fold_binary(tree_code::minus_expr, type, conv(type, tree_operand(x, 0)), conv(type, y)))
      return f2(tree_code::plus_expr, type, d, tree_operand(x, 1));
  }
  if (codeOf(y) == tree_code::negate_expr) return f2(tree_code::plus_expr, type, op0, tree_operand(y, 0));
  // -a - b becomes -b - a if b takes the sign cheaply. The negation of a is saved, but b is now
  // evaluated first, hence the order test.
  if ((integral || flt) && codeOf(x) == tree_code::negate_expr && negation_is_cheap_p(y) &&
      operands_reorderable_p(tree_operand(x, 0), y))
    return f2(tree_code::minus_expr, type, negate_expression(y), tree_operand(x, 0));
  if (integral) {
    // Both rules come from ~a = -a - 1: -a - 1 is ~a, and -1 - a is ~a as well.
    if (codeOf(x) == tree_code::negate_expr && tree_is_integer_one(y))
      return fold_or_build1(tree_code::bit_not_expr, type, conv(type, tree_operand(x, 0)));
    if (integer_all_onesp(x)) return fold_or_build1(tree_code::bit_not_expr, type, op1);
    // x - (x / b) * b is the remainder x % b. The three uses of x and b must be provably equal,
    // which also rules out side effects.
    if (codeOf(y) == tree_code::mult_expr && codeOf(tree_operand(y, 0)) == tree_code::trunc_div_expr &&
        sameOperands(tree_operand(tree_operand(y, 0), 0), x) &&
        sameOperands(tree_operand(tree_operand(y, 0), 1), tree_operand(y, 1)))
      return conv(type, f2(tree_code::trunc_mod_expr, typeField(x), x, tree_operand(y, 1)));
  }
  if (!flt) {
    if (tree_is_integer_zero(x)) return negate_expression(conv(type, op1));
    if (tree_is_integer_zero(y)) return plainResult(type, x);
    // x - (x & m) clears the bits of m, so it is x & ~m: with x = 13 and m = 5, 13 - 5 = 8 and 13
    // & ~5 = 8. The mask may stand on either side of the and. x now occurs once instead of twice,
    // so it must have no side effects.
    if (!sideEffects(x) && codeOf(y) == tree_code::bit_and_expr) {
      if (sameOperands(tree_operand(y, 0), x))
        return f2(tree_code::bit_and_expr, type, fold_or_build1(tree_code::bit_not_expr, type, tree_operand(y, 1)), x);
      if (sameOperands(tree_operand(y, 1), x))
        return f2(tree_code::bit_and_expr, type, fold_or_build1(tree_code::bit_not_expr, type, tree_operand(y, 0)), x);
    }
    if (codeOf(x) == tree_code::bit_and_expr && codeOf(y) == tree_code::bit_and_expr &&
        sameOperands(tree_operand(x, 0), tree_operand(y, 0))) {
      // (a & ~m) - (a & m) becomes (a ^ m) - m. With a = 6 and m = 2 the first form is 4 - 2 = 2
      // and the second is (6 ^ 2) - 2 = 4 - 2 = 2. The masks are proven to be complements by
      // folding ~ of the first and comparing it with the second.
      tree m = tree_operand(y, 1);
      tree notMask = fold_or_build1(tree_code::bit_not_expr, type, tree_operand(x, 1));
      if (sameOperands(notMask, m))
        return f2(tree_code::minus_expr, type, f2(tree_code::bit_xor_expr, type, tree_operand(x, 0), m), m);
    }
  } else {
    if (real_zero_addition_foldable_p(typeField(x), y, true)) return plainResult(type, x);
    if (real_zero_addition_foldable_p(typeField(y), x, false)) return negate_expression(conv(type, op1));
  }
  // x - x is zero, except in floating point with NaNs honoured, where a NaN or an infinity minus
  // itself gives a NaN.
  if ((!flt || !honoursNans(modeOf(type))) && sameOperands(x, y))
    return conv(type, build_int_cst_type(integer_type_node(), 0));
  // x - -c becomes x + c, and for integers x - 5 becomes x + -5. A positive real constant is
  // excluded: foldPlus turns x + -2.0 back into x - 2.0, and the two would never settle.
  if (negation_is_cheap_p(y) && (integral || (flt && (!isRealCst(y) || realOf(y)->sign))))
    return f2(tree_code::plus_expr, type, x, negate_expression(y));
  if (codeOf(x) == tree_code::addr_expr || codeOf(y) == tree_code::addr_expr) {
    int64_t d = 0;
    if (constant_address_difference(x, y, &d)) return build_int_cst_type(type, d);
  }
  if (codeOf(x) == tree_code::addr_expr && codeOf(y) == tree_code::addr_expr &&
      codeOf(tree_operand(x, 0)) == tree_code::array_ref && codeOf(tree_operand(y, 0)) == tree_code::array_ref) {
    // &a[i] - &a[j] in one array is (i - j) times the element size in bytes. The index difference
    // is built without folding, and f2 then folds the product around it.
    tree rx = tree_operand(x, 0), ry = tree_operand(y, 0);
    if (sameOperands(tree_operand(rx, 0), tree_operand(ry, 0))) {
      tree elem = typeField(typeField(tree_operand(rx, 0)));
      tree size = elem ? ty(elem)->size_unit : nullptr;
      if (size) {
        tree diff = build2_stat(tree_code::minus_expr, type, conv(type, tree_operand(rx, 1)),
                                conv(type, tree_operand(ry, 1)));
        return f2(tree_code::mult_expr, type, diff, size);
      }
    }
  }
  if ((codeOf(x) == tree_code::mult_expr || codeOf(y) == tree_code::mult_expr) && !saturatingType(type)) {
    if (flt) return nullptr;
    if (tree r = fold_sum_of_products(tree_code::minus_expr, type, x, y)) return r;
  }
  if (!flt && !saturatingType(type)) return reassociate(tree_code::minus_expr, type, x, y);
  return nullptr;
}

// Rules for a pointer plus a byte offset. The offset is always brought to the size type before it
// is added, because pointer_plus_expr expects it there.
tree foldPointerPlus(tree type, tree x, tree y) {
  tree sizeT = sizetype_node();
  if (tree_is_integer_zero(x)) return plainResult(type, y);
  if (tree_is_integer_zero(y)) return plainResult(type, x);
  if (isIntegralType(typeField(x)) && isIntegralType(typeField(y)))
    return conv(type, fold_or_build2(tree_code::plus_expr, sizeT, conv(sizeT, y), conv(sizeT, x)));
  // The operands arrived the wrong way round, with the pointer second. They are exchanged so that
  // later rules find the pointer first.
  if (isPointerType(typeField(y)) && isIntegralType(typeField(x)))
    return fold_or_build2(tree_code::pointer_plus_expr, type, conv(type, y), conv(sizeT, x));
  if (codeOf(x) == tree_code::pointer_plus_expr) {
    // (p + a) + b becomes p + (a + b), so two constant offsets merge into one. The sum is computed
    // in the size type.
    tree p = tree_operand(x, 0);
    tree sum = fold_or_build2(tree_code::plus_expr, sizeT, conv(sizeT, tree_operand(x, 1)), conv(sizeT, y));
    return conv(type, fold_or_build2(tree_code::pointer_plus_expr, typeField(p), p, sum));
  }
  if (isIntCst(x)) {
    if (isIntCst(y)) return f2(tree_code::plus_expr, type, x, y);
    return nullptr;
  }
  // The address of an array element plus an offset can become the address of another element. If
  // it cannot, null leaves the pointer addition as it is.
  if (codeOf(x) == tree_code::addr_expr)
    if (tree r = foldArrayIndexAddress(x, y)) return conv(type, r);
  return nullptr;
}

// Rules for multiplication. Floating-point operands are finished in their own block and never
// reach the integer rules or the re-association below it.
tree foldMult(tree type, tree op0, tree x, tree y) {
  const bool flt = isFloatType(type);
  if (codeOf(x) == tree_code::negate_expr && negation_is_cheap_p(y))
    return f2(tree_code::mult_expr, type, tree_operand(x, 0), negate_expression(y));
  if (codeOf(y) == tree_code::negate_expr && negation_is_cheap_p(x))
    return f2(tree_code::mult_expr, type, negate_expression(x), tree_operand(y, 0));
  if (flt) {
    const machine_mode m = modeOf(typeField(x));
    // x * 0.0 is zero only if neither NaNs nor signed zeros matter: a NaN times zero is a NaN, and
    // -1.0 * 0.0 is -0.0. x is dropped, so its side effects are kept.
    if (!honoursNans(m) && !honoursSignedZeros(m) && isRealCst(y) && tree_is_real_zero(y))
      return result_keeping_operand(type, y, x);
    if (!honoursSnans(m) && isRealCst(y) && tree_is_real_one(y)) return plainResult(type, x);
    if (!honoursSnans(m) && isRealCst(y) && tree_is_real_minus_one(y)) return conv(type, negate_expression(x));
    // In a square the sign of the factor cancels, so (-x) * (-x) and fabs(x) * fabs(x) become x *
    // x.
    if (sameOperands(x, y))
      if (tree s = strip_sign_operations(x)) return f2(tree_code::mult_expr, type, s, s);
    return nullptr;
  }
  if (tree_is_integer_zero(y)) return result_keeping_operand(type, y, x);
  if (tree_is_integer_one(y)) return plainResult(type, x);
  if (integer_all_onesp(y)) return conv(type, negate_expression(op0));
  if (isIntCst(y) && tree_int_cst_sign(y) == -1 && negation_is_cheap_p(x)) {
    // x * -4 with x cheap to negate becomes -x * 4. The constant is negated first and checked,
    // because the most negative value would come back unchanged with an overflow mark.
    tree c = fold_negate_const(y, typeField(y));
    if (c && isIntCst(c) && !overflowOf(c)) return f2(tree_code::mult_expr, type, negate_expression(x), c);
  }
  // A factor of the form 1 << n is a shift of the other factor by n.
  if (codeOf(y) == tree_code::lshift_expr && tree_is_integer_one(tree_operand(y, 0)))
    return f2(tree_code::lshift_expr, type, op0, tree_operand(y, 1));
  if (codeOf(x) == tree_code::lshift_expr && tree_is_integer_one(tree_operand(x, 0)))
    return f2(tree_code::lshift_expr, type, y, tree_operand(x, 1));
  if (codeOf(x) == tree_code::plus_expr && isIntCst(y) && sameOperands(tree_operand(x, 0), tree_operand(x, 1)))
    return f2(tree_code::mult_expr, type, result_keeping_operand(type, tree_operand(x, 0), tree_operand(x, 1)),
              f2(tree_code::mult_expr, type, build_int_cst_type(type, 2), y));
  if (isIntCst(y)) {
    bool strict = false;
    if (tree r = rewrite_product_by_constant(op0, y, tree_code::mult_expr, nullptr, &strict)) {
      // strict tells that the rewrite assumed signed overflow away, which is reported through the
      // strict-overflow channel and so may be deferred.
      if (strict)
        raise_fold_overflow_warning("assuming signed overflow does not occur when simplifying multiplication", 4);
      return conv(type, r);
    }
  }
  return reassociate(tree_code::mult_expr, type, x, y);
}

tree foldCompound(tree type, tree x, tree y) {
  // A left part with side effects has to stay, and a constant right part is left for the caller to
  // build as a compound expression. Otherwise the left part is dropped and the value remains.
  if (sideEffects(x) || constantFlag(y)) return nullptr;
  tree v = tree_is_integer_zero(y) ? build1_stat(tree_code::nop_expr, type, y) : conv(type, y);
  return wrap_non_lvalue_if_pedantic(v);
}

bool truthValued(tree t) {
  const tree_code c = codeOf(t);
  return tree_code_class_of(c) == tree_code_class::comparison || c == tree_code::truth_andif_expr ||
         c == tree_code::truth_orif_expr || c == tree_code::truth_and_expr || c == tree_code::truth_or_expr ||
         c == tree_code::truth_xor_expr || c == tree_code::truth_not_expr;
}
// x & 1 yields 0 or 1 like a comparison does, which is why fold_binary lets it stand beside a
// truth value.
bool andOne(tree t) { return codeOf(t) == tree_code::bit_and_expr && tree_is_integer_one(tree_operand(t, 1)); }
bool isConditionalOrComparison(tree t) {
  return codeOf(t) == tree_code::cond_expr || tree_code_class_of(codeOf(t)) == tree_code_class::comparison;
}

}  // namespace

tree fold_binary(tree_code code, tree type, tree op0, tree op1) {
  const tree_code_class k = tree_code_class_of(code);
  // Only codes with exactly two operands may come here, and both operands must be present.
  // Anything else is an internal failure and not merely an expression that does not fold.
  if (!tree_code_is_expression(code) || kTreeCodeOperands[int(code)] != 2 || !op0 || !op1) {
    fail(__LINE__, "fold_binary");
    return nullptr;
  }
  FoldRecursionScope guard;
  if (!guard.entered) return nullptr;
  tree t0 = typeField(op0), t1 = typeField(op1);
  // Matrix operations, and operations between a vector and another kind of type, are never
  // rewritten. The rules below convert operands to the result type, which has no meaning for such
  // pairs.
  if ((t0 && codeOf(t0) == tree_code::matrix_type) || (t1 && codeOf(t1) == tree_code::matrix_type)) return nullptr;
  if (t0 && t1 && codeOf(t0) != codeOf(t1) &&
      (codeOf(t0) == tree_code::vector_type || codeOf(t1) == tree_code::vector_type))
    return nullptr;
  // Comparisons, min and max depend on the signedness of the operands. For them only conversions
  // that keep the sign are stripped: as an unsigned value -1 is the largest number, and stripping
  // that conversion would turn -1 < 1 from false to true.
  const bool signStrip = k == tree_code_class::comparison || code == tree_code::min_expr || code == tree_code::max_expr;
  tree x = signStrip ? fold_strip_sign_nops(op0) : strip_nops(op0);
  tree y = signStrip ? fold_strip_sign_nops(op1) : strip_nops(op1);
  if (constantPair(x, y)) {
    tree r = nullptr;
    if (k == tree_code_class::binary) {
      if (saturatingType(type) != saturatingType(typeField(x))) {
        fail(__LINE__, "fold_binary");
        return nullptr;
      }
      r = codeOf(x) == tree_code::vector_cst ? foldVectorConstants(code, type, x, y)
                                             : fold_constant_binary(code, x, y);
    } else if (k == tree_code_class::comparison) {
      r = fold_relational_const(code, type, x, y);
    }
    // If the constants do not fold, as with a division by zero, control goes on to the general
    // rules. A result in another type, such as that of the stripped first operand, is converted to
    // the requested one.
    if (r) return typeField(r) == type ? r : conv(type, r);
  }
  if ((code == tree_code::bit_and_expr || code == tree_code::bit_ior_expr || code == tree_code::eq_expr ||
       code == tree_code::ne_expr) &&
      ((truthValued(x) && (truthValued(y) || andOne(y))) || (truthValued(y) && andOne(x)))) {
    // Bitwise operations on truth values become logical ones: (a < b) & (c < d) turns into a
    // logical and. Inequality is an exclusive or, and equality is its inversion, which is applied
    // afterwards.
    tree boolT = global_tree(kTreeGlobalBooleanType);
    const tree_code tc = code == tree_code::bit_and_expr  ? tree_code::truth_and_expr
                         : code == tree_code::bit_ior_expr ? tree_code::truth_or_expr
                                                           : tree_code::truth_xor_expr;
    tree r = fold_or_build2(tc, boolT, conv(boolT, x), conv(boolT, y));
    if (code == tree_code::eq_expr) r = invert_truth_value(r);
    return conv(type, r);
  }
  if (k == tree_code_class::binary || k == tree_code_class::comparison) {
    if (codeOf(x) == tree_code::compound_expr) {
      // (a, b) + c becomes (a, b + c), so the operation reaches the value behind the comma. a
      // still runs first, as before.
      tree inner = tree_operand(x, 1);
      return build2_stat(tree_code::compound_expr, type, tree_operand(x, 0),
                         fold_or_build2(code, type, conv(typeField(op0), inner), op1));
    }
    // For the right operand the left part of the compound moves ahead of x, so this is done only
    // if the two may be reordered.
    if (codeOf(y) == tree_code::compound_expr && operands_reorderable_p(x, tree_operand(y, 0))) {
      tree inner = tree_operand(y, 1);
      return build2_stat(tree_code::compound_expr, type, tree_operand(y, 0),
                         fold_or_build2(code, type, op0, conv(typeField(op1), inner)));
    }
    // An operation on a conditional or a comparison may be moved into its arms if that helps. The
    // helper tries this for either operand, and the last argument tells it on which side the
    // conditional stood.
    if (isConditionalOrComparison(x))
      if (tree r = fold_operation_into_conditional(code, type, op0, op1, x, y, true)) return r;
    if (isConditionalOrComparison(y))
      if (tree r = fold_operation_into_conditional(code, type, op0, op1, y, x, false)) return r;
  }
  switch (code) {
    case tree_code::plus_expr: return foldPlus(type, op0, op1, x, y);
    case tree_code::minus_expr: return foldMinus(type, op0, op1, x, y);
    case tree_code::pointer_plus_expr: return foldPointerPlus(type, x, y);
    case tree_code::mult_expr: return foldMult(type, op0, x, y);
    case tree_code::compound_expr: return foldCompound(type, x, y);
    default: break;
  }
  // Comparisons get their own rules first. If these find nothing, fold_binary_other has the last
  // word, as for the remaining codes.
  if (k == tree_code_class::comparison)
    if (tree r = fold_comparison(code, type, op0, op1)) return r;
  return fold_binary_other(code, type, op0, op1);
}

// Folds if it can and otherwise builds the node, so unlike fold_binary it does not use null to say
// that nothing could be simplified. The operands are taken as given, without conversion.
tree fold_or_build2(tree_code code, tree type, tree op0, tree op1) {
  if (tree r = fold_binary(code, type, op0, op1)) return r;
  return build2_stat(code, type, op0, op1);
}

namespace {
tree foldConstructorIndex(tree t) {
  tree index = tree_operand(t, 1), ctor = tree_operand(t, 0);
  // Only a constant index into a literal constructor can be resolved. In every other case the
  // reference itself is returned, never null, since fold hands the result straight on.
  if (!isIntCst(index) || !ctor || codeOf(ctor) != tree_code::constructor) return t;
  if (type_contains_placeholder_1(typeField(ctor))) return t;
  const uint32_t n = constructor_element_count(ctor);
  if (!n) return t;
  constructor_elt* e = constructor_elements(ctor);
  uint32_t begin = 0, end = n;
  // A binary search, so the elements must be sorted by index. end is exclusive: with 5 elements
  // the first probe is (0 + 5) / 2 = 2. An element may cover a range of indices; it lies below the
  // wanted index if its upper end does, and above if its lower end does.
  while (begin != end) {
    const uint32_t middle = (begin + end) / 2;
    tree i = e[middle].index;
    if (isIntCst(i) && tree_int_cst_less_p(i, index)) {
      begin = middle + 1;
    } else if (isIntCst(i) && tree_int_cst_less_p(index, i)) {
      end = middle;
    } else if (i && codeOf(i) == tree_code::range_expr && tree_int_cst_less_p(tree_operand(i, 1), index)) {
      begin = middle + 1;
    } else if (i && codeOf(i) == tree_code::range_expr && tree_int_cst_less_p(index, tree_operand(i, 0))) {
      end = middle;
    } else {
      return e[middle].value;
    }
  }
  return t;
}
}  // namespace

// Folds the top node only: the operands are taken as they are, and a caller that wants a whole
// tree folded works from the leaves up. The result is never null for a non-null tree, and the node
// itself comes back if nothing changes.
tree fold(tree t) {
  if (!t) return t;
  FoldRecursionScope guard;
  if (!guard.entered) return t;
  tree e = t;
  if (codeOf(e) == tree_code::const_decl) {
    // A named constant stands for its initial value. Without one the declaration is returned.
    tree init = tree_as<tree_decl_common>(e)->initial;
    if (!init) return t;
    e = init;
  }
  const tree_code code = codeOf(e);
  const tree_code_class k = tree_code_class_of(code);
  if (k == tree_code_class::constant) return e;
  if (k == tree_code_class::vl_exp) {
    if (code == tree_code::call_expr)
      if (tree r = glsl_fold_builtin_call(e, 0)) return r;
    return e;
  }
  if (tree_code_is_expression(code)) {
    const int n = kTreeCodeOperands[int(code)];
    tree r = nullptr;
    // The operand count from the code table picks the folder. Other counts leave r null, and the
    // expression is returned as it stands.
    if (n == 1) r = fold_unary(code, typeField(e), tree_operand(e, 0));
    else if (n == 2) r = fold_binary(code, typeField(e), tree_operand(e, 0), tree_operand(e, 1));
    else if (n == 3)
      r = fold_ternary(code, typeField(e), tree_operand(e, 0), tree_operand(e, 1), tree_operand(e, 2));
    if (r) return r;
    if (code == tree_code::array_ref) return foldConstructorIndex(e);
    return e;
  }
  return e;
}

// ---- Deferral of the strict-overflow warnings.

namespace {
// No option sets the strict-overflow warning level in this system.
constexpr int32_t kStrictOverflowWarningLevel = 0;
constexpr int kStrictOverflowOption = 185;
}  // namespace

// Reports a rewrite that assumed signed overflow away, or stores the message while deferral is on.
// A message of level 4, as foldMult passes, is above the warning level 0 and is therefore not
// printed.
void raise_fold_overflow_warning(const char* message, int level) {
  compiler_tree_band* b = current_tree_band();
  if (!b) return;
  if (b->overflowDeferrals > 0) {
    // Of several messages raised during a deferral only the one with the lowest level is kept, and
    // among equals the first.
    if (!b->deferredOverflowMessage || level < b->deferredOverflowLevel) {
      b->deferredOverflowMessage = message;
      b->deferredOverflowLevel = level;
    }
    return;
  }
  if (level <= kStrictOverflowWarningLevel) report_warning(kStrictOverflowOption, "%s", message);
}

void defer_fold_overflow_warnings() {
  // Deferrals nest, so each call needs one matching undefer. Only the outermost undefer decides
  // what happens to the stored message.
  if (compiler_tree_band* b = current_tree_band()) ++b->overflowDeferrals;
}

void fold_undefer_overflow_warnings(bool issue, tree statement, int level) {
  (void)statement;
  compiler_tree_band* b = current_tree_band();
  if (!b) return;
  // An undefer without a matching defer is reported and leaves the count alone, which would
  // otherwise become negative.
  if (b->overflowDeferrals <= 0) {
    fail(__LINE__, "fold_undefer_overflow_warnings");
    return;
  }
  if (--b->overflowDeferrals > 0) {
    // An inner undefer reports nothing. It can only lower the level of the stored message, so that
    // the outermost one judges it by the strictest level asked for.
    if (level && b->deferredOverflowMessage && level < b->deferredOverflowLevel) b->deferredOverflowLevel = level;
    return;
  }
  const char* message = b->deferredOverflowMessage;
  // The message is cleared before it is decided whether to print it. A discarded message therefore
  // cannot turn up again at the end of a later deferral.
  b->deferredOverflowMessage = nullptr;
  if (!issue || !message) return;
  int effective = b->deferredOverflowLevel;
  if (level && level < effective) effective = level;
  if (effective <= kStrictOverflowWarningLevel) {
    compiler_proper_state* st = current_compiler_proper_state();
    report_warning_at(st ? st->diagnostics.inputLocation : 0, kStrictOverflowOption, "%s", message);
  }
}

void undefer_fold_overflow_warnings_silently() { fold_undefer_overflow_warnings(false, nullptr, 0); }

// ---- Folding questions.

bool size_binop_types_match_p(tree_code code, tree a, tree b) {
  auto ok = [](tree t) {
    return t && (codeOf(t) == tree_code::integer_type || codeOf(t) == tree_code::pointer_type);
  };
  if (!ok(a) || !ok(b)) return false;
  // In a shift or a rotation the count may have a type of its own, so only the kinds of the two
  // types are checked. All other operations need the same signedness, precision and mode.
  switch (code) {
    case tree_code::lshift_expr:
    case tree_code::rshift_expr:
    case tree_code::lrotate_expr:
    case tree_code::rrotate_expr: return true;
    default: break;
  }
  return unsignedType(a) == unsignedType(b) && ty(a)->precision == ty(b)->precision && type_mode(a) == type_mode(b);
}

// Tells whether top is provably a multiple of bottom. False means only that no proof was found,
// and round_up then rounds once more than needed. The rules take the expression apart until
// constants or equal operands are reached.
bool is_multiple_of(tree type, tree top, tree bottom) {
  if (!top || !bottom) return false;
  if (tree_operands_equal_p(top, bottom, 0)) return true;
  if (!type || codeOf(type) != tree_code::integer_type) return false;
  FoldRecursionScope guard;
  if (!guard.entered) return false;
  switch (codeOf(top)) {
    case tree_code::bit_and_expr:
      // x & 12 is a multiple of 4 because masking can only clear bits, but that argument holds for
      // powers of two alone. The and then shares the product rule: one operand that is a multiple
      // is enough.
      if (!tree_is_integer_pow2(bottom)) return false;
      [[fallthrough]];
    case tree_code::mult_expr:
      return is_multiple_of(type, tree_operand(top, 0), bottom) || is_multiple_of(type, tree_operand(top, 1), bottom);
    case tree_code::plus_expr:
    case tree_code::minus_expr:
      // A sum or difference is proven only if both operands are multiples.
      return is_multiple_of(type, tree_operand(top, 0), bottom) && is_multiple_of(type, tree_operand(top, 1), bottom);
    case tree_code::lshift_expr: {
      tree n = tree_operand(top, 1);
      tree sizeT = sizetype_node();
      // The shift count must be smaller than the width of the size type, since 1 shifted by it is
      // computed there. x << 3 is then tested as a multiple of 8.
      if (!isIntCst(n) || icst(n)->high != 0 || !sizeT || icst(n)->low >= ty(sizeT)->precision) return false;
      tree shifted = fold_constant_binary(tree_code::lshift_expr, build_int_cst_type(sizeT, 1), n);
      tree t = shifted ? fold_convert(type, shifted) : nullptr;
      return t && isIntCst(t) && !overflowOf(t) && is_multiple_of(type, t, bottom);
    }
    case tree_code::nop_expr: {
      tree inner = typeField(tree_operand(top, 0));
      // Only conversions that do not narrow are looked through. Cutting off upper bits could break
      // the multiple if bottom is no power of two.
      if (!inner || codeOf(inner) != tree_code::integer_type || ty(inner)->precision > ty(type)->precision)
        return false;
      return is_multiple_of(type, tree_operand(top, 0), bottom);
    }
    case tree_code::save_expr: return is_multiple_of(type, tree_operand(top, 0), bottom);
    case tree_code::integer_cst: {
      if (!isIntCst(bottom) || tree_is_integer_zero(bottom)) return false;
      // In an unsigned type a constant that reads as negative really stands for a huge number, and
      // the remainder of the signed reading would prove nothing about it.
      if (unsignedType(type) && (tree_int_cst_sign(top) < 0 || tree_int_cst_sign(bottom) < 0)) return false;
      tree r = fold_int_const_binary(tree_code::trunc_mod_expr, top, bottom, 0);
      return r && tree_is_integer_zero(r);
    }
    default: return false;
  }
}

// If c is the value with only the sign bit of e's type set, e is returned as the expression whose
// sign such a test examines. If not, a widened e is tried again below its conversion with the
// narrower type. Null means no match.
tree expr_for_sign_bit_constant(tree e, tree c) {
  if (!e || !c) return nullptr;
  tree type = typeField(e);
  if (!isIntegralType(type) || !isIntCst(c) || overflowOf(c)) return nullptr;
  const uint32_t w = ty(type)->precision;
  if (w == 0) return nullptr;
  bool match;
  if (w > 64) {
    // In a type wider than 64 bits the sign bit lies in the high word, so the low word has to be
    // zero.
    const uint32_t hw = w - 64;
    const uint64_t mask = hw >= 64 ? ~uint64_t{0} : (uint64_t{1} << hw) - 1;
    match = icst(c)->low == 0 && (uint64_t(icst(c)->high) & mask) == uint64_t{1} << (hw - 1);
  } else {
    // The mask removes the sign extension: in 8 bits -128 and 128 both give 0x80, which equals 1
    // shifted by 7.
    const uint64_t mask = w == 64 ? ~uint64_t{0} : (uint64_t{1} << w) - 1;
    match = (icst(c)->low & mask) == uint64_t{1} << (w - 1);
  }
  if (match) return e;
  if (codeOf(e) == tree_code::nop_expr) {
    tree op = tree_operand(e, 0);
    if (typeField(op) && ty(typeField(op))->precision < w) return expr_for_sign_bit_constant(op, c);
  }
  return nullptr;
}

// True for operands that are cheap and harmless to evaluate again: constants, ssa names and plain
// local variables. Variables that memory writes or other functions could change are refused.
bool is_simple_operand(tree e) {
  e = strip_nops(e);
  if (!e) return false;
  if (tree_code_class_of(codeOf(e)) == tree_code_class::constant || codeOf(e) == tree_code::ssa_name) return true;
  if (tree_code_class_of(codeOf(e)) != tree_code_class::declaration) return false;
  const tree_common* c = tcommon(e);
  // An addressable, volatile or public variable may change between two reads or be changed from
  // elsewhere.
  if (c->addressable || c->volatile_flag || c->public_flag) return false;
  if (tree_code_has_part(codeOf(e), kDeclPartCommon)) {
    const auto* d = tree_as<tree_decl_common>(e);
    if ((d->flags1 & kDeclNonlocal) || (d->flags2 & kDeclExternal)) return false;
    // A static variable passes only if it is also marked as a register.
    if (c->static_flag && !(d->flags2 & kDeclRegister)) return false;
  }
  return true;
}

// ---- Builders.

tree keep_side_effects_only(tree e) {
  // An expression without side effects shrinks to integer zero, a harmless placeholder for the
  // value nobody wants.
  if (!sideEffects(e)) return global_tree(kTreeGlobalIntegerZero);
  for (;;) {
    const tree_code c = codeOf(e);
    const tree_code_class k = tree_code_class_of(c);
    if (c == tree_code::compound_expr) {
      // If the second part has side effects the whole compound must stay. Otherwise the second
      // part was only a value, and the search goes on in the first.
      if (sideEffects(tree_operand(e, 1))) return e;
      e = tree_operand(e, 0);
    } else if (c == tree_code::cond_expr) {
      // With side effects in an arm the condition still decides whether they happen, so the
      // conditional stays whole. If the arms have none, only the condition matters.
      if (sideEffects(tree_operand(e, 1)) || sideEffects(tree_operand(e, 2))) return e;
      e = tree_operand(e, 0);
    } else if (k == tree_code_class::unary) {
      e = tree_operand(e, 0);
    } else if (k == tree_code_class::binary || k == tree_code_class::comparison) {
      // The side without side effects is dropped. If both have some, the operation is kept as it
      // is, since it holds them together in one expression.
      if (!sideEffects(tree_operand(e, 1))) e = tree_operand(e, 0);
      else if (!sideEffects(tree_operand(e, 0))) e = tree_operand(e, 1);
      else return e;
    } else {
      return e;
    }
    if (!e) return e;
  }
}

tree result_keeping_two_operands(tree type, tree result, tree omitted1, tree omitted2) {
  tree r = fold_convert(type, result);
  // The second operand is wrapped first, so the first one ends up outside and runs first:
  // (omitted1, (omitted2, result)). Changing the order of these two lines would reverse the
  // evaluation.
  if (sideEffects(omitted2)) r = build2_stat(tree_code::compound_expr, type, omitted2, r);
  if (sideEffects(omitted1)) r = build2_stat(tree_code::compound_expr, type, omitted1, r);
  return codeOf(r) == tree_code::compound_expr ? r : wrap_non_lvalue(r);
}

// Uses the absorption rules: min(max(a, b), b) is b, and likewise with min and max exchanged. With
// a = 3 and b = 5 the inner max is 5 and so is the result. All four positions are tried, and the
// dropped operand keeps its side effects.
tree fold_minmax(tree_code code, tree type, tree op0, tree op1) {
  tree_code other;
  if (code == tree_code::min_expr) other = tree_code::max_expr;
  else if (code == tree_code::max_expr) other = tree_code::min_expr;
  else {
    fail(__LINE__, "fold_minmax");
    return nullptr;
  }
  if (codeOf(op0) == other) {
    if (sameOperands(tree_operand(op0, 1), op1)) return result_keeping_operand(type, op1, tree_operand(op0, 0));
    // Here the equal operand comes first, so the dropped one would now run at another point than
    // before, which requires that the two may be reordered.
    if (sameOperands(tree_operand(op0, 0), op1) && operands_reorderable_p(tree_operand(op0, 1), op1))
      return result_keeping_operand(type, op1, tree_operand(op0, 1));
  }
  if (codeOf(op1) == other) {
    if (sameOperands(tree_operand(op1, 0), op0) && operands_reorderable_p(op0, tree_operand(op1, 1)))
      return result_keeping_operand(type, op0, tree_operand(op1, 1));
    if (sameOperands(tree_operand(op1, 1), op0) && operands_reorderable_p(op0, tree_operand(op1, 0)))
      return result_keeping_operand(type, op0, tree_operand(op1, 0));
  }
  return nullptr;
}

// Removes negations and absolute values from an expression whose sign does not matter, as below a
// square or an absolute value. Null means that there was nothing to remove, and the caller then
// keeps what it has.
tree strip_sign_operations(tree e) {
  if (!e) return nullptr;
  FoldRecursionScope guard;
  if (!guard.entered) return nullptr;
  tree type = typeField(e);
  switch (codeOf(e)) {
    case tree_code::abs_expr:
    case tree_code::negate_expr: {
      tree s = strip_sign_operations(tree_operand(e, 0));
      // The operand may hold further sign operations. If it does not, the operand itself is the
      // answer, as one operation was removed here.
      return s ? s : tree_operand(e, 0);
    }
    case tree_code::mult_expr:
    case tree_code::rdiv_expr: {
      if (honoursSignRounding(modeOf(type))) return nullptr;
      tree a = strip_sign_operations(tree_operand(e, 0)), c = strip_sign_operations(tree_operand(e, 1));
      // Products, quotients and conditionals are rebuilt only if at least one part changed, so
      // that null keeps its meaning for the caller.
      if (!a && !c) return nullptr;
      return fold_or_build2(codeOf(e), type, a ? a : tree_operand(e, 0), c ? c : tree_operand(e, 1));
    }
    case tree_code::compound_expr: {
      tree s = strip_sign_operations(tree_operand(e, 1));
      return s ? fold_or_build2(tree_code::compound_expr, type, tree_operand(e, 0), s) : nullptr;
    }
    case tree_code::cond_expr: {
      tree a = strip_sign_operations(tree_operand(e, 1)), c = strip_sign_operations(tree_operand(e, 2));
      if (!a && !c) return nullptr;
      return fold_build3_stat(tree_code::cond_expr, type, tree_operand(e, 0), a ? a : tree_operand(e, 1),
                              c ? c : tree_operand(e, 2));
    }
    default: return nullptr;
  }
}

tree find_label_callback(tree* slot, int* walkSubtrees, void*) {
  // A tree-walk callback that returns the first label expression it meets. A goto merely refers to
  // a label, so its operands are not walked.
  if (!slot || !*slot) return nullptr;
  if (codeOf(*slot) == tree_code::label_expr) return *slot;
  if (codeOf(*slot) == tree_code::goto_expr) *walkSubtrees = 0;
  return nullptr;
}

// ---- Non-negative and non-zero tests. Signed overflow is never assumed
// not to happen, so no answer here relies on it and *relied stays clear.

namespace {
bool truthAnswer(tree_code c, tree type) {
  // A signed one-bit type holds 0 and -1, so there a true result is negative and nothing can be
  // promised.
  if (type && ty(type)->precision == 1 && !unsignedType(type)) return false;
  return tree_code_class_of(c) == tree_code_class::comparison || c == tree_code::truth_andif_expr ||
         c == tree_code::truth_orif_expr || c == tree_code::truth_and_expr || c == tree_code::truth_or_expr ||
         c == tree_code::truth_xor_expr || c == tree_code::truth_not_expr;
}
bool isIntegerType(tree t) { return t && codeOf(t) == tree_code::integer_type; }
}  // namespace

// Tells whether e can never be negative. False means unknown. The rules must hold without assuming
// that signed arithmetic does not overflow, so integer sums and products are accepted only if
// their widths prove that the sign bit is never reached.
bool tree_expr_known_nonnegative(tree e, bool* relied) {
  if (!e || is_error_mark(e)) return false;
  FoldRecursionScope guard;
  if (!guard.entered) return false;
  tree type = typeField(e);
  if (type && unsignedType(type)) return true;
  const tree_code c = codeOf(e);
  auto nn = [&](tree t) { return tree_expr_known_nonnegative(t, relied); };
  auto op = [&](int i) { return tree_operand(e, i); };
  switch (c) {
    case tree_code::integer_cst: return tree_int_cst_sign(e) >= 0;
    // The sign bit alone decides, so -0.0 is not counted as non-negative.
    case tree_code::real_cst: return !realOf(e)->sign;
    case tree_code::cond_expr: return nn(op(1)) && nn(op(2));
    // For an integer the absolute value of the most negative number overflows and stays negative,
    // so only other types get a yes.
    case tree_code::abs_expr: return !isIntegralType(type);
    case tree_code::non_lvalue_expr:
    case tree_code::float_expr:
    case tree_code::fix_trunc_expr:
    case tree_code::save_expr: return nn(op(0));
    case tree_code::nop_expr: {
      tree inner = typeField(op(0));
      if (!type || !inner) return false;
      if (codeOf(type) == tree_code::real_type) {
        if (codeOf(inner) == tree_code::real_type) return nn(op(0));
        if (codeOf(inner) == tree_code::integer_type) return unsignedType(inner) || nn(op(0));
        return false;
      }
      if (codeOf(type) == tree_code::integer_type) {
        if (codeOf(inner) == tree_code::real_type) return nn(op(0));
        if (codeOf(inner) == tree_code::integer_type)
          return ty(inner)->precision < ty(type)->precision && unsignedType(inner);
        return false;
      }
      return truthAnswer(c, type);
    }
    case tree_code::plus_expr:
    case tree_code::pointer_plus_expr: {
      if (isFloatType(type)) return nn(op(0)) && nn(op(1));
      if (isIntegerType(type) && codeOf(op(0)) == tree_code::nop_expr && codeOf(op(1)) == tree_code::nop_expr) {
        tree i0 = typeField(tree_operand(op(0), 0)), i1 = typeField(tree_operand(op(1), 0));
        if (isIntegerType(i0) && isIntegerType(i1) && unsignedType(i0) && unsignedType(i1)) {
          const uint32_t p = ty(i0)->precision > ty(i1)->precision ? ty(i0)->precision : ty(i1)->precision;
          // Adding two zero-extended values needs one bit more than the wider of them: two 8-bit
          // values give at most 510, which takes 9 bits. This must stay below the full width so
          // that the sign bit is clear.
          return p + 1 < ty(type)->precision;
        }
      }
      return false;
    }
    case tree_code::mult_expr: {
      // In floating point a value times itself has no negative sign. For integers x * x could
      // overflow into the sign bit, so the widths are used instead.
      if (isFloatType(type)) return tree_operands_equal_p(op(0), op(1), 0) || (nn(op(0)) && nn(op(1)));
      if (!isIntegerType(type)) return false;
      uint32_t p[2];
      for (int i = 0; i < 2; ++i) {
        tree o = op(i);
        if (codeOf(o) == tree_code::nop_expr) {
          tree inner = typeField(tree_operand(o, 0));
          if (!isIntegerType(inner) || !unsignedType(inner)) return false;
          p[i] = ty(inner)->precision;
        } else if (isIntCst(o)) {
          tree inner = typeField(o);
          if (!isIntegerType(inner) || (!unsignedType(inner) && tree_int_cst_sign(o) < 0)) return false;
          // A non-negative constant counts with the bits it needs and not with the width of its
          // type, so a small factor leaves more room.
          p[i] = int_cst_min_precision_bits(o, true);
        } else {
          return false;
        }
      }
      // A product needs up to the sum of both widths. 8 + 16 = 24 bits are fine in a 32-bit type,
      // but 16 + 16 = 32 are not, because 65535 * 65535 reaches the top bit.
      return p[0] + p[1] < ty(type)->precision;
    }
    case tree_code::bit_and_expr:
    // An and clears the sign bit if either side has it clear, and a maximum is at least as large
    // as its non-negative side. One operand is enough for both.
    case tree_code::max_expr: return nn(op(1)) || nn(op(0));
    case tree_code::bit_ior_expr:
    case tree_code::bit_xor_expr:
    case tree_code::min_expr:
    case tree_code::rdiv_expr:
    case tree_code::trunc_div_expr:
    case tree_code::ceil_div_expr:
    case tree_code::floor_div_expr:
    // An or, an exclusive or, a minimum and a quotient need both operands: one set sign bit can
    // come through in the result.
    case tree_code::round_div_expr: return nn(op(0)) && nn(op(1));
    case tree_code::trunc_mod_expr:
    case tree_code::ceil_mod_expr:
    case tree_code::floor_mod_expr:
    case tree_code::round_mod_expr: return nn(op(0));
    case tree_code::compound_expr:
    case tree_code::modify_expr: return nn(op(1));
    case tree_code::target_expr: return nn(op(1));
    case tree_code::bind_expr: return nn(trailing_statement_of(op(1)));
    case tree_code::call_expr: return false;
    default: return truthAnswer(c, type);
  }
}

bool tree_expr_known_nonnegative_warn(tree e) {
  bool relied = false;
  const bool r = tree_expr_known_nonnegative(e, &relied);
  if (r && relied)
    raise_fold_overflow_warning(
        "assuming signed overflow does not occur when determining that expression is always non-negative", 4);
  return r;
}

// Tells whether e can never be zero, with false meaning unknown. Only integers and pointers are
// considered. For pointers this answers whether an address may be null.
bool tree_expr_known_nonzero(tree e, bool* relied) {
  if (!e || is_error_mark(e)) return false;
  tree type = typeField(e);
  if (!isIntegralType(type) && !isPointerType(type)) return false;
  FoldRecursionScope guard;
  if (!guard.entered) return false;
  auto nz = [&](tree t) { return tree_expr_known_nonzero(t, relied); };
  auto op = [&](int i) { return tree_operand(e, i); };
  switch (codeOf(e)) {
    case tree_code::integer_cst: return !tree_is_integer_zero(e);
    case tree_code::addr_expr: {
      tree base = op(0);
      // Peels components and elements off to reach the object. An indirect reference stops the
      // walk, because what it points at comes from a pointer about which nothing is known, and the
      // answer is then false.
      while (base && (tree_code_class_of(codeOf(base)) == tree_code_class::reference) &&
             codeOf(base) != tree_code::indirect_ref)
        base = tree_operand(base, 0);
      if (!base) return false;
      // A weak variable may end up without a definition, and its address is then null, so only
      // other variables give a certain yes.
      if (codeOf(base) == tree_code::var_decl) return !(tree_as<tree_var_decl>(base)->var_flags & kVarWeak);
      if (codeOf(base) == tree_code::function_decl) return true;
      return tree_code_class_of(codeOf(base)) == tree_code_class::constant;
    }
    case tree_code::cond_expr: return nz(op(1)) && nz(op(2));
    case tree_code::abs_expr:
    case tree_code::non_lvalue_expr:
    case tree_code::save_expr: return nz(op(0));
    case tree_code::nop_expr: {
      tree inner = typeField(op(0));
      // A conversion that narrows may cut off the only set bits: 256 in 8 bits is 0. Equal or
      // greater width keeps the value from becoming zero.
      return inner && ty(type)->precision >= ty(inner)->precision && nz(op(0));
    }
    case tree_code::max_expr:
      // If both operands are non-zero the maximum is one of them. If only one is, it must also be
      // non-negative, hence positive, for otherwise a zero on the other side would win: max(-3, 0)
      // is 0.
      return (nz(op(0)) && (nz(op(1)) || tree_expr_known_nonnegative(op(0), relied))) ||
             (nz(op(1)) && tree_expr_known_nonnegative(op(1), relied));
    case tree_code::bit_ior_expr: return nz(op(1)) || nz(op(0));
    case tree_code::compound_expr:
    case tree_code::modify_expr:
    case tree_code::bind_expr: return nz(op(1));
    default: return false;
  }
}

bool tree_expr_known_nonzero_warn(tree e) {
  bool relied = false;
  const bool r = tree_expr_known_nonzero(e, &relied);
  if (r && relied)
    raise_fold_overflow_warning(
        "assuming signed overflow does not occur when determining that expression is always non-zero", 4);
  return r;
}

// ---- Address builders and pointer alignment.

tree build_address_of_with_type(tree e, tree pointerType, bool inFold) {
  // Builds the address of e in the given pointer type. A size annotation is dropped first, as it
  // has no address of its own.
  if (codeOf(e) == tree_code::with_size_expr) e = tree_operand(e, 0);
  if (codeOf(e) == tree_code::indirect_ref || codeOf(e) == tree_code::misaligned_indirect_ref) {
    tree p = tree_operand(e, 0);
    // The address of what p points at is p itself, with a conversion if the pointer types differ.
    // No object is named, so nothing is marked.
    return typeField(p) == pointerType ? p : build1_stat(tree_code::nop_expr, pointerType, p);
  }
  if (!inFold) {
    // Taking an address for real means that the variable must live in memory, so the declaration
    // below all component references is marked addressable. When folding merely tries out an
    // address, inFold leaves the declaration as it was.
    tree base = e;
    while (base && is_component_reference(base)) base = tree_operand(base, 0);
    if (base && tree_code_class_of(codeOf(base)) == tree_code_class::declaration) tcommon(base)->addressable = 1;
  }
  return build1_stat(tree_code::addr_expr, pointerType, e);
}

tree fold_address_of(tree e) { return build_address_of_with_type(e, make_pointer_type(typeField(e)), false); }
tree fold_address_of_no_mark(tree e) { return build_address_of_with_type(e, make_pointer_type(typeField(e)), true); }

// Splits an address into the address of its innermost object, a constant bit position and a
// variable offset. Both outputs are always written first, so a plain object yields zero and null.
// The argument must be an address expression, as operand 0 is read without a check.
tree split_address_core(tree address, int64_t* bitPosition, tree* offset) {
  *bitPosition = 0;
  *offset = nullptr;
  tree ref = tree_operand(address, 0);
  tree base = is_component_reference(ref) ? decompose_reference(ref, bitPosition, offset) : ref;
  return base ? fold_address_of_no_mark(base) : nullptr;
}

uint64_t pointer_modulus_and_residue(tree e, uint64_t* residue) {
  *residue = 0;
  // The result M and *residue describe the address as congruent to the residue modulo M, in bytes.
  // A modulus of 1 says that nothing is known. The residue is only summed up here and not reduced,
  // so it can exceed the modulus.
  if (!e) return 1;
  FoldRecursionScope guard;
  if (!guard.entered) return 1;
  if (codeOf(e) == tree_code::addr_expr) {
    tree base = tree_operand(e, 0);
    if (is_component_reference(base)) {
      int64_t bitPos = 0;
      tree offset = nullptr;
      base = decompose_reference(base, &bitPos, &offset);
      *residue = uint64_t(bitPos / 8);
      if (offset) {
        if (!isIntCst(offset)) return 1;
        *residue += icst(offset)->low;
      }
    }
    if (base && tree_code_class_of(codeOf(base)) == tree_code_class::declaration &&
        codeOf(base) != tree_code::function_decl) {
      // The alignment is kept in bits, so a variable aligned to 128 bits gives a modulus of 16.
      // Functions and objects that are no declarations give 1.
      const uint32_t align = tree_as<tree_decl_common>(base)->align / 8;
      return align ? align : 1;
    }
    return 1;
  }
  if (codeOf(e) == tree_code::pointer_plus_expr) {
    uint64_t modulus = pointer_modulus_and_residue(strip_nops(tree_operand(e, 0)), residue);
    tree o = strip_nops(tree_operand(e, 1));
    if (isIntCst(o)) {
      *residue += icst(o)->low;
    } else if (codeOf(o) == tree_code::mult_expr && isIntCst(tree_operand(o, 1))) {
      const uint64_t v = icst(tree_operand(o, 1))->low;
      // A variable multiple of v is certain to be divisible only by the lowest set bit of v. For i
      // * 12 that is 4, so a modulus of 16 drops to 4, while i * 32 leaves it unchanged.
      const uint64_t low = v & (~v + 1);
      if (low && low < modulus) modulus = low;
    } else {
      // A variable offset without a constant factor may move the address by any number of bytes.
      return 1;
    }
    return modulus;
  }
  return 1;
}

// ---- The comparison-code algebra.

int32_t comparison_to_compcode(tree_code code) {
  // Encodes a comparison as bits so that two of them can be combined with and and or: 1 for less,
  // 2 for equal and 4 for greater. le is 1 + 2 = 3 and ge is 2 + 4 = 6. ne is 1 + 4 with bit 8
  // added, which no other code carries.
  switch (code) {
    case tree_code::lt_expr: return 1;
    case tree_code::eq_expr: return 2;
    case tree_code::le_expr: return 3;
    case tree_code::gt_expr: return 4;
    case tree_code::ge_expr: return 6;
    case tree_code::ne_expr: return 13;
    default: fail(__LINE__, "comparison_to_compcode"); return 0;
  }
}

tree_code invert_tree_comparison(tree_code code, bool honourNans) {
  // error_mark is the normal answer for a comparison that has no inverse, and callers have to test
  // for it. With NaNs and trapping math both in force nothing is inverted, since the inverse may
  // trap differently.
  if (honourNans && foldFlags().flag_trapping_math) return tree_code::error_mark;
  switch (code) {
    // With NaNs the negation of an ordering is an unordered comparison,
    // which this code set lacks: !(a < b) is not a >= b when a is a NaN.
    case tree_code::lt_expr:
    case tree_code::ge_expr:
    case tree_code::le_expr:
    case tree_code::gt_expr:
      if (honourNans) return tree_code::error_mark;
      break;
    default: break;
  }
  switch (code) {
    case tree_code::lt_expr: return tree_code::ge_expr;
    case tree_code::ge_expr: return tree_code::lt_expr;
    case tree_code::le_expr: return tree_code::gt_expr;
    case tree_code::gt_expr: return tree_code::le_expr;
    case tree_code::eq_expr: return tree_code::ne_expr;
    case tree_code::ne_expr: return tree_code::eq_expr;
    default: fail(__LINE__, "invert_tree_comparison"); return tree_code::error_mark;
  }
}

tree_code swap_tree_comparison(tree_code code) {
  // Gives the code for exchanged operands: a < b is b > a. This is not the inverse, which
  // invert_tree_comparison gives. A code that is no comparison is reported here, while
  // swappedComparison passes it through.
  switch (code) {
    case tree_code::lt_expr:
    case tree_code::gt_expr:
    case tree_code::le_expr:
    case tree_code::ge_expr: return swappedComparison(code);
    case tree_code::eq_expr:
    case tree_code::ne_expr: return code;
    default: fail(__LINE__, "swap_tree_comparison"); return code;
  }
}

bool should_swap_operands_p(tree, tree, bool) { return false; }

// ---- Truth negation.

tree fold_truth_negation(tree e) {
  // Moves a logical not into e, or returns null if no rule fits, in which case invert_truth_value
  // builds the not. The new nodes are built without folding, and so the shape of e is largely
  // kept.
  if (!e) return nullptr;
  FoldRecursionScope guard;
  if (!guard.entered) return nullptr;
  tree type = typeField(e);
  const tree_code c = codeOf(e);
  auto op = [&](int i) { return tree_operand(e, i); };
  if (tree_code_class_of(c) == tree_code_class::comparison) {
    if (c == tree_code::ne_vec_expr) return nullptr;
    tree t0 = typeField(op(0));
    // The inverse of an ordering may raise an exception in other cases than the original, so with
    // trapping math only equality and inequality of reals are turned round.
    if (isFloatType(t0) && foldFlags().flag_trapping_math && c != tree_code::eq_expr && c != tree_code::ne_expr)
      return nullptr;
    const tree_code inv = invert_tree_comparison(c, honoursNans(modeOf(t0)));
    if (inv == tree_code::error_mark) return nullptr;
    return build2_stat(inv, type, op(0), op(1));
  }
  switch (c) {
    case tree_code::integer_cst: return make_boolean_constant(tree_is_integer_zero(e), type);
    case tree_code::compound_expr: return build2_stat(c, type, op(0), invert_truth_value(op(1)));
    case tree_code::cond_expr: {
      auto inv = [&](tree arm) {
        // An arm of type void yields no value, so there is nothing to invert and it is taken over
        // as it is.
        return typeField(arm) && codeOf(typeField(arm)) == tree_code::void_type ? arm : invert_truth_value(arm);
      };
      return build3_stat(c, type, op(0), inv(op(1)), inv(op(2)));
    }
    case tree_code::cleanup_point_expr: return build1_stat(c, type, invert_truth_value(op(0)));
    case tree_code::bit_and_expr:
      if (!tree_is_integer_one(op(1))) return nullptr;
      // x & 1 is 0 or 1, so its negation is the comparison with zero. For another mask the value
      // is not a plain truth value and nothing is done.
      return build2_stat(tree_code::eq_expr, type, e, build_int_cst_type(type, 0));
    case tree_code::truth_andif_expr:
      // By De Morgan's law !(a && b) is !a || !b. The short-circuit form stays a short-circuit
      // form, so the second operand still runs under the same condition, and the strict forms
      // below likewise stay strict.
      return build2_stat(tree_code::truth_orif_expr, type, invert_truth_value(op(0)), invert_truth_value(op(1)));
    case tree_code::truth_orif_expr:
      return build2_stat(tree_code::truth_andif_expr, type, invert_truth_value(op(0)), invert_truth_value(op(1)));
    case tree_code::truth_and_expr:
      return build2_stat(tree_code::truth_or_expr, type, invert_truth_value(op(0)), invert_truth_value(op(1)));
    case tree_code::truth_or_expr:
      return build2_stat(tree_code::truth_and_expr, type, invert_truth_value(op(0)), invert_truth_value(op(1)));
    case tree_code::truth_xor_expr:
      // Inverting one operand inverts an exclusive or. If the second is already a not, removing it
      // does the job without a new node.
      if (codeOf(op(1)) == tree_code::truth_not_expr)
        return build2_stat(c, type, op(0), tree_operand(op(1), 0));
      return build2_stat(c, type, invert_truth_value(op(0)), op(1));
    case tree_code::truth_not_expr: return op(0);
    case tree_code::nop_expr:
      if (type && codeOf(type) == tree_code::boolean_type) return build1_stat(tree_code::truth_not_expr, type, e);
      [[fallthrough]];
    case tree_code::convert_expr:
    case tree_code::float_expr: return build1_stat(c, type, invert_truth_value(op(0)));
    case tree_code::non_lvalue_expr: return invert_truth_value(op(0));
    // A saved expression is shared by several uses and must be evaluated only once, so the not
    // goes around it and not inside.
    case tree_code::save_expr: return build1_stat(tree_code::truth_not_expr, type, e);
    default: return nullptr;
  }
}

tree invert_truth_value(tree e) {
  // The entry for negating truth values: it returns an expression for every valid one, folded or
  // wrapped in a not. Null and error marks pass through.
  if (!e || is_error_mark(e)) return e;
  if (tree r = fold_truth_negation(e)) return r;
  return build1_stat(tree_code::truth_not_expr, typeField(e), e);
}

// ---- One-operand folding and conversions.

namespace {
tree mainVariant(tree t) { return t && ty(t)->main_variant ? ty(t)->main_variant : t; }
uint32_t prec(tree t) { return t ? ty(t)->precision : 0; }
bool isVectorType(tree t) { return t && codeOf(t) == tree_code::vector_type; }
bool intOrPtr(tree t) { return isIntegralType(t) || isPointerType(t); }
// True for types narrower than their mode, for example 3 bits held in an 8-bit mode. Converting to
// such a type has to cut off bits although the mode does not change.
bool modePrecisionDiffers(tree t) { return prec(t) != GET_MODE_BITSIZE(modeOf(t)); }
bool isConversion(tree t) { return codeOf(t) == tree_code::nop_expr || codeOf(t) == tree_code::convert_expr; }

// Folds the conversion of op0 to type, or returns null. x is op0 with sign-keeping conversions
// stripped and is used for the pointer rule; the other rules look at op0 itself, as the outer
// conversion matters to them.
tree foldConversion(tree_code code, tree type, tree op0, tree x) {
  if (typeField(op0) == type) return op0;
  // A comparison can yield its 0 or 1 directly in any integral type, so the conversion is
  // absorbed.
  if (tree_code_class_of(codeOf(op0)) == tree_code_class::comparison && codeOf(op0) != tree_code::ne_vec_expr &&
      isIntegralType(type))
    return fold_or_build2(codeOf(op0), type, tree_operand(op0, 0), tree_operand(op0, 1));
  if (isConversion(op0)) {
    tree inner = tree_operand(op0, 0);
    tree S = typeField(inner), I = typeField(op0), T = type;
    const bool sInt = isIntegralType(S), iInt = isIntegralType(I), tInt = isIntegralType(T);
    const bool sFlt = isFloatType(S), iFlt = isFloatType(I), tFlt = isFloatType(T);
    const bool sVec = isVectorType(S), iVec = isVectorType(I), tVec = isVectorType(T);
    const bool sUns = unsignedType(S), iUns = unsignedType(I), tUns = unsignedType(T);
    const uint32_t ps = prec(S), pi = prec(I), pt = prec(T);
    const bool modeClash = modePrecisionDiffers(T) && modeOf(T) == modeOf(I);
    // A round trip back to the starting type changes nothing if the middle type is at least as
    // wide: 8 bits to 32 and back to 8.
    if (mainVariant(S) == mainVariant(T) && ((intOrPtr(I) && tInt) || (iFlt && tFlt)) && pi >= pt)
      return fold_or_build1(code, T, inner);
    // A widening first step of the same signedness adds no information, so 8 bits to 16 to 32, all
    // signed, is the same as 8 to 32. A clash of mode and precision is excluded, because the
    // second step then cuts off bits.
    if (((sInt && iInt) || (sFlt && iFlt) || (sVec && iVec)) && pi >= ps && (iFlt || iVec || sUns == iUns) &&
        !modeClash && !isPointerType(T) && (!tVec || pi == ps))
      return fold_or_build1(code, T, inner);
    // An unsigned value widened into a signed type is non-negative there, so widening again adds
    // zeros just as the direct conversion does: an unsigned 8-bit 200 is 200 in signed 16 bits and
    // in 32.
    if (sInt && iInt && tInt && ps < pi && pi < pt && sUns && !iUns) return fold_or_build1(code, T, inner);
    // The general rule for types that are neither real nor vector. The middle type must not lose
    // bits that T needs, and the extension over both steps must be the same as the direct one.
    // Pointers are treated strictly, since their width must not change on the way.
    if (!sFlt && !iFlt && !tFlt && !sVec && !iVec && !tVec && (pi >= ps || pi >= pt) &&
        !(sInt && iInt && sUns != iUns && pi < pt) && ((iUns && pi > ps) == (tUns && pt > pi)) &&
        !(isPointerType(S) && pi != pt) && !(isPointerType(T) && ps != pi) && !modeClash)
      return fold_or_build1(code, T, inner);
  }
  if (isPointerType(type) && codeOf(op0) == tree_code::addr_expr && is_component_reference(tree_operand(op0, 0))) {
    int64_t bitPos = 0;
    tree offset = nullptr;
    tree base = decompose_reference(tree_operand(op0, 0), &bitPos, &offset);
    // The address of a first member or element at position 0 equals the address of the whole
    // object. If the target points at the object's type, that address is used without a
    // conversion.
    if (base && !offset && bitPos == 0 && base != tree_operand(op0, 0) &&
        mainVariant(typeField(base)) == mainVariant(typeField(type)))
      return fold_convert(type, fold_address_of_no_mark(base));
  }
  if (codeOf(op0) == tree_code::modify_expr && constantFlag(tree_operand(op0, 1))) {
    tree target = tree_operand(op0, 0);
    // Converting an assignment of a constant becomes (a = c, (T)c), so that the constant can fold.
    // A bit-field is left out, because the assignment yields the value as cut down to the field
    // and not c itself.
    const bool bitField = codeOf(target) == tree_code::component_ref &&
                          codeOf(tree_operand(target, 1)) == tree_code::field_decl &&
                          tree_as<tree_field_decl>(tree_operand(target, 1))->bit_field_type;
    if (!bitField) {
      tree t = fold_or_build1(code, type, tree_operand(op0, 1));
      tree r = build2_stat(tree_code::compound_expr, typeField(t), op0, t);
      // The compound expression was not written in the source, so warnings about an unused value
      // are turned off for it.
      tcommon(r)->no_warning = 1;
      tcommon(r)->used = 1;
      return r;
    }
  }
  if (type && codeOf(type) == tree_code::integer_type && codeOf(op0) == tree_code::bit_and_expr &&
      isIntCst(tree_operand(op0, 1)) && typeField(type) != typeField(op0)) {
    tree c = tree_operand(op0, 1);
    tree ct = typeField(c);
    // The conversion of x & c can be moved onto both operands unless a widening would sign extend
    // the mask. That is no danger if the operand is unsigned, if the target is not wider, or if
    // the sign bit of c is clear.
    const bool ok = unsignedType(typeField(op0)) || prec(type) <= prec(typeField(op0)) ||
                    (prec(ct) <= 64 && tree_fits_host_int_p(c, false) && tree_int_cst_sign(c) >= 0 &&
                     (prec(ct) == 0 || (icst(c)->low >> (prec(ct) - 1)) == 0));
    if (ok)
      return fold_or_build2(tree_code::bit_and_expr, type, fold_convert(type, tree_operand(op0, 0)),
                            fit_int_cst_to_type(type, icst(c)->low, icst(c)->high, 0, overflowOf(c)));
  }
  if (isPointerType(type) && codeOf(x) == tree_code::pointer_plus_expr &&
      (isIntCst(tree_operand(x, 1)) || codeOf(tree_operand(x, 1)) == tree_code::nop_expr ||
       codeOf(tree_operand(x, 0)) == tree_code::nop_expr))
    return fold_or_build2(tree_code::pointer_plus_expr, type, fold_convert(type, tree_operand(x, 0)),
                          fold_convert(sizetype_node(), tree_operand(x, 1)));
  if (isIntegralType(type)) {
    if (codeOf(op0) == tree_code::bit_not_expr && isIntegralType(typeField(op0)) &&
        isConversion(tree_operand(op0, 0))) {
      // The inversion is moved outside, giving ~(T)X, so the conversions of X merge. X must be at
      // least as wide as T, since otherwise the upper bits of the inversion would depend on the
      // type in the middle.
      tree X = tree_operand(tree_operand(op0, 0), 0);
      if (prec(type) == prec(typeField(op0)) && isIntegralType(typeField(X)) && prec(typeField(X)) >= prec(type))
        return fold_or_build1(tree_code::bit_not_expr, type, fold_convert(type, X));
    }
    if (codeOf(op0) == tree_code::mult_expr && isIntegralType(typeField(op0)) &&
        prec(type) < prec(typeField(op0))) {
      // The low bits of a product depend only on the low bits of the factors, so a narrowed
      // product can be computed in the narrow type. Where signed overflow does not wrap, the
      // unsigned variant is used, as the narrow product may overflow where the wide one did not.
      tree m = wraps(type) ? type : unsigned_variant_of_type(type);
      if (m == type || prec(m) < prec(typeField(op0)))
        return fold_convert(type, fold_or_build2(tree_code::mult_expr, m, fold_convert(m, tree_operand(op0, 0)),
                                                 fold_convert(m, tree_operand(op0, 1))));
    }
  }
  // What is left folds only if op0 is a constant; for anything else this returns null.
  return convert_constant_to_type(code, type, op0);
}
}  // namespace

// Folds an operation with one operand, or returns null if nothing is simpler, and fold_or_build1
// then builds the node. A code with another number of operands is an internal failure.
tree fold_unary(tree_code code, tree type, tree op0) {
  if (!tree_code_is_expression(code) || kTreeCodeOperands[int(code)] != 1 || !op0) {
    fail(__LINE__, "fold_unary");
    return nullptr;
  }
  FoldRecursionScope guard;
  if (!guard.entered) return nullptr;
  // Conversions and the absolute value depend on the sign of the operand, so for them only
  // conversions that keep the sign are stripped.
  const bool signKeeping = code == tree_code::nop_expr || code == tree_code::convert_expr ||
                           code == tree_code::float_expr || code == tree_code::abs_expr;
  tree x = signKeeping ? fold_strip_sign_nops(op0) : strip_nops(op0);
  tree t0 = typeField(op0);
  if (tree_code_class_of(code) == tree_code_class::unary) {
    if (codeOf(x) == tree_code::compound_expr)
      return build2_stat(tree_code::compound_expr, type, tree_operand(x, 0),
                         fold_or_build1(code, type, fold_convert(t0, tree_operand(x, 1))));
    // The operation is moved into both arms, where it may fold. An arm of type void has no value
    // to work on and is left alone.
    if (codeOf(x) == tree_code::cond_expr) {
      tree arms[2];
      for (int i = 0; i < 2; ++i) {
        tree arm = tree_operand(x, i + 1);
        arms[i] = typeField(arm) && codeOf(typeField(arm)) == tree_code::void_type
                      ? arm
                      : fold_or_build1(code, type, fold_convert(t0, arm));
      }
      tree t = fold_build3_stat(tree_code::cond_expr, type, tree_operand(x, 0), arms[0], arms[1]);
      // If both arms merely ended up with the same conversion, nothing was gained, and it is drawn
      // back outside so that it occurs once. Conversions between integral types with a result of
      // at most 32 bits stay in the arms.
      if ((code == tree_code::nop_expr || code == tree_code::non_lvalue_expr || code == tree_code::convert_expr) &&
          codeOf(t) == tree_code::cond_expr && codeOf(tree_operand(t, 1)) == code &&
          codeOf(tree_operand(t, 2)) == code) {
        tree s = typeField(tree_operand(tree_operand(t, 1), 0));
        if (s == typeField(tree_operand(tree_operand(t, 2), 0)) &&
            !(isIntegralType(typeField(t)) && isIntegralType(s) && prec(typeField(t)) <= 32))
          return build1_stat(code, type,
                             build3_stat(tree_code::cond_expr, s, tree_operand(t, 0),
                                         tree_operand(tree_operand(t, 1), 0), tree_operand(tree_operand(t, 2), 0)));
      }
      return t;
    }
    if (tree_code_class_of(codeOf(x)) == tree_code_class::comparison) {
      if (codeOf(type) == tree_code::boolean_type) {
        // A comparison can take on a boolean type directly. The node is copied first because it
        // may be shared, and changing its type in place would affect the other uses.
        tree copy = copy_node_stat(x);
        tcommon(copy)->type = type;
        return copy;
      }
      if (codeOf(type) != tree_code::integer_type)
        return fold_build3_stat(tree_code::cond_expr, type, x,
                                fold_or_build1(code, type, global_tree(kTreeGlobalIntegerOne)),
                                fold_or_build1(code, type, global_tree(kTreeGlobalIntegerZero)));
    }
  }
  switch (code) {
    case tree_code::nop_expr:
    case tree_code::convert_expr:
    case tree_code::float_expr:
    case tree_code::fix_trunc_expr: return foldConversion(code, type, op0, x);
    case tree_code::negate_expr: {
      tree r = fold_negated_expression(x);
      return r ? fold_convert(type, r) : nullptr;
    }
    case tree_code::abs_expr:
      if (isIntCst(x) || isRealCst(x)) return fold_abs_const(x, type);
      if (codeOf(x) == tree_code::negate_expr) return fold_or_build1(tree_code::abs_expr, type, tree_operand(x, 0));
      if (codeOf(x) == tree_code::nop_expr && codeOf(type) == tree_code::real_type) {
        tree s = strip_float_widening(x);
        if (s != x) return fold_convert(type, fold_or_build1(tree_code::abs_expr, typeField(s), s));
      }
      // An absolute value of something already non-negative is that thing. The check goes through
      // the warning variant in case the proof relied on overflow not happening.
      if (codeOf(x) == tree_code::abs_expr || tree_expr_known_nonnegative_warn(x)) return x;
      if (codeOf(type) == tree_code::real_type)
        if (tree s = strip_sign_operations(x)) return fold_or_build1(tree_code::abs_expr, type, fold_convert(type, s));
      return nullptr;
    case tree_code::bit_not_expr:
      // Inverting never overflows, so a change by the fit is no overflow (0), and only a mark on
      // the operand is carried over.
      if (isIntCst(x)) return fit_int_cst_to_type(type, ~icst(x)->low, ~icst(x)->high, 0, overflowOf(x));
      if (codeOf(x) == tree_code::bit_not_expr) return fold_convert(type, tree_operand(x, 0));
      if (isIntegralType(type)) {
        // From ~a = -a - 1 follow ~(-a) = a - 1 and ~(a - 1) = -a. The last also applies when the
        // subtraction is written as the addition of -1.
        if (codeOf(x) == tree_code::negate_expr)
          return fold_or_build2(tree_code::minus_expr, type, fold_convert(type, tree_operand(x, 0)),
                                build_int_cst_type(type, 1));
        if (codeOf(x) == tree_code::minus_expr && tree_is_integer_one(tree_operand(x, 1)))
          return fold_or_build1(tree_code::negate_expr, type, fold_convert(type, tree_operand(x, 0)));
        if (codeOf(x) == tree_code::plus_expr && integer_all_onesp(tree_operand(x, 1)))
          return fold_or_build1(tree_code::negate_expr, type, fold_convert(type, tree_operand(x, 0)));
      }
      if (codeOf(x) == tree_code::bit_xor_expr) {
        tree a = fold_convert(type, tree_operand(x, 0)), c = fold_convert(type, tree_operand(x, 1));
        // ~(a ^ b) equals ~a ^ b and also a ^ ~b. The inversion is moved only onto an operand
        // where it folds, since otherwise it would just change places.
        if (tree t = fold_unary(tree_code::bit_not_expr, type, a)) return fold_or_build2(tree_code::bit_xor_expr, type, t, c);
        if (tree t = fold_unary(tree_code::bit_not_expr, type, c)) return fold_or_build2(tree_code::bit_xor_expr, type, a, t);
      }
      if (codeOf(x) == tree_code::vector_cst) {
        tree elem = typeField(type);
        tree head = nullptr;
        tree* tail = &head;
        int count = 0;
        for (tree l = tree_as<tree_vector>(x)->elements; l; l = tcommon(l)->chain, ++count) {
          tree v = fold_unary(tree_code::bit_not_expr, elem, tree_as<tree_list>(l)->value);
          if (!v) return nullptr;
          *tail = make_tree_list(nullptr, v);
          tail = &tcommon(*tail)->chain;
        }
        // Elements that the list leaves out are zero, and their inversion is -1. They have to be
        // added explicitly, because leaving them out again would make them zero.
        for (; count < int(prec(type)); ++count) {
          *tail = make_tree_list(nullptr, build_int_cst_type(elem, -1));
          tail = &tcommon(*tail)->chain;
        }
        return make_vector_cst(type, head);
      }
      return nullptr;
    case tree_code::truth_not_expr: {
      tree boolT = global_tree(kTreeGlobalBooleanType);
      // The operand is brought to the boolean type first, so that the negation rules work on a
      // truth value, and the result is converted to the requested type.
      tree v = typeField(x) && codeOf(typeField(x)) == tree_code::boolean_type ? x : fold_convert(boolT, x);
      tree r = fold_truth_negation(v);
      return r ? fold_convert(type, r) : nullptr;
    }
    case tree_code::fixed_convert_expr: return convert_constant_to_type(code, type, x);
    case tree_code::view_convert_expr: {
      if (typeField(op0) == type) return op0;
      if (codeOf(op0) == tree_code::view_convert_expr)
        return fold_or_build1(tree_code::view_convert_expr, type, tree_operand(op0, 0));
      if (intOrPtr(type) && intOrPtr(t0) && prec(type) == prec(t0) && !(isIntegralType(t0) && typeField(t0)))
        return fold_convert(type, op0);
      if (isConversion(op0) && intOrPtr(t0) && intOrPtr(typeField(tree_operand(op0, 0))) &&
          prec(t0) == prec(typeField(tree_operand(op0, 0))))
        return fold_or_build1(tree_code::view_convert_expr, type, tree_operand(op0, 0));
      // Reinterprets a constant through its bytes: the single 1.0 is written as 00 00 80 3F and
      // read back as the integer 1065353216. Constants of more than 64 bytes are not folded.
      uint8_t buffer[64];
      const size_t n = encode_constant_bytes(op0, buffer, sizeof buffer);
      return n ? decode_constant_bytes(type, buffer, n) : nullptr;
    }
    default: return nullptr;
  }
}

// The one-operand counterpart of fold_or_build2: it folds if possible and builds the node if not.
tree fold_or_build1(tree_code code, tree type, tree op0) {
  if (tree r = fold_unary(code, type, op0)) return r;
  return build1_stat(code, type, op0);
}

namespace {
// Runs fn with the four settings that constant initialisers ignore cleared.
template <typename F>
tree withInitializerSettings(F&& fn) {
  // Clears the flags for signaling NaNs, trapping math, rounding math and trapping overflow while
  // fn runs. Rules that would otherwise leave an operation to run time can then fold it. The old
  // values are put back before the result is returned.
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st) return fn();
  compiler_optimisation_words& w = st->options.words;
  const int32_t saved[4] = {w.flag_signaling_nans, w.flag_trapping_math, w.flag_rounding_math, w.flag_trapv};
  w.flag_signaling_nans = w.flag_trapping_math = w.flag_rounding_math = w.flag_trapv = 0;
  tree r = fn();
  w.flag_signaling_nans = saved[0];
  w.flag_trapping_math = saved[1];
  w.flag_rounding_math = saved[2];
  w.flag_trapv = saved[3];
  return r;
}
}  // namespace

tree fold_or_build1_initializer(tree_code code, tree type, tree op0) {
  return withInitializerSettings([&] { return fold_or_build1(code, type, op0); });
}

tree fold_call_array(tree type, tree function, int32_t count, const tree* arguments) {
  // A builtin function with suitable arguments is replaced by its value, and otherwise the call is
  // built.
  if (tree r = glsl_fold_builtin_with_args(function, count, arguments)) return r;
  return make_call_expr_from_array(type, function, count, arguments);
}

tree fold_call_array_initializer(tree type, tree function, int32_t count, const tree* arguments) {
  return withInitializerSettings([&] { return fold_call_array(type, function, count, arguments); });
}

// Converts e to type and folds on the way. Null arguments return e unchanged. A pair of types
// without a conversion is reported and gives the error mark, which later folding passes on instead
// of working with it.
tree fold_convert(tree type, tree e) {
  if (!e || !type) return e;
  tree S = typeField(e);
  if (S == type) return e;
  if (is_error_mark(e) || is_error_mark(type) || (S && is_error_mark(S))) return error_mark_node();
  // Matrices are not converted: the expression comes back with its own type, and callers cannot
  // take for granted that the result has the type they asked for.
  if (codeOf(type) == tree_code::matrix_type) return e;
  // Types that differ only in qualifiers need no more than a plain conversion. Testing this early
  // keeps them away from the checks by kind below.
  if (S && mainVariant(S) == mainVariant(type)) return fold_or_build1(tree_code::nop_expr, type, e);
  auto sizesEqual = [](tree a, tree b) {
    return a && b && ty(a)->size && ty(b)->size && simple_cst_equal(ty(a)->size, ty(b)->size) == 1;
  };
  const tree_code sc = S ? codeOf(S) : tree_code::error_mark;
  switch (codeOf(type)) {
    case tree_code::offset_type:
    case tree_code::enumeral_type:
    case tree_code::boolean_type:
    case tree_code::integer_type:
    case tree_code::pointer_type:
      if (isIntCst(e))
        if (tree c = convert_constant_to_type(tree_code::nop_expr, type, e)) return c;
      if (sc == tree_code::offset_type || intOrPtr(S)) return fold_or_build1(tree_code::nop_expr, type, e);
      // A vector becomes an integer or a pointer only if both have the same size, so that the bits
      // can be taken over as they are.
      if (sc == tree_code::vector_type && sizesEqual(S, type)) return fold_or_build1(tree_code::nop_expr, type, e);
      break;
    case tree_code::real_type:
      if (isIntCst(e))
        if (tree c = convert_constant_to_type(tree_code::float_expr, type, e)) return c;
      if (isRealCst(e))
        if (tree c = convert_constant_to_type(tree_code::nop_expr, type, e)) return c;
      if (sc == tree_code::real_type) return fold_or_build1(tree_code::nop_expr, type, e);
      if (sc == tree_code::fixed_point_type) return fold_or_build1(tree_code::fixed_convert_expr, type, e);
      if (intOrPtr(S)) return fold_or_build1(tree_code::float_expr, type, e);
      break;
    case tree_code::fixed_point_type:
      if (isIntCst(e) || isRealCst(e) || codeOf(e) == tree_code::fixed_cst)
        if (tree c = convert_constant_to_type(tree_code::fixed_convert_expr, type, e)) return c;
      if (sc == tree_code::fixed_point_type || isIntegralType(S) || sc == tree_code::real_type)
        return fold_or_build1(tree_code::fixed_convert_expr, type, e);
      break;
    case tree_code::vector_type:
      // Zero converts to a vector with all elements zero. The element is converted once, and the
      // same node is used for every position; the float conversion is the second attempt if the
      // plain one does not yield a constant.
      if (tree_is_integer_zero(e)) {
        tree elem = typeField(type);
        tree zero = convert_constant_to_type(tree_code::nop_expr, elem, global_tree(kTreeGlobalIntegerZero));
        if (!zero) zero = convert_constant_to_type(tree_code::float_expr, elem, global_tree(kTreeGlobalIntegerZero));
        tree values = nullptr;
        for (uint32_t i = prec(type); i > 0; --i) values = make_tree_list_with_chain(nullptr, zero, values);
        return make_vector_cst(type, values);
      }
      if (sizesEqual(S, type) && (intOrPtr(S) || sc == tree_code::vector_type))
        return fold_or_build1(tree_code::view_convert_expr, type, e);
      break;
    case tree_code::void_type: {
      // A conversion to void drops the value and keeps the side effects. An assignment is already
      // a statement of its own and is returned without a wrapper.
      tree t = keep_side_effects_only(e);
      if (codeOf(t) == tree_code::modify_expr) return t;
      return fold_or_build1(tree_code::nop_expr, type, t);
    }
    default: break;
  }
  fail(__LINE__, "fold_convert");
  return error_mark_node();
}

// ---- Comparison folding.

int32_t two_value_comparison_p(tree e, tree* a, tree* b, bool* save) {
  // Checks whether e is made up only of comparisons between the same two values, and of constants.
  // *a, *b and *save must be cleared by the caller, since the recursion collects its findings in
  // them. After a result of 0 they may hold leftovers and must not be used.
  if (!e) return 0;
  FoldRecursionScope guard;
  if (!guard.entered) return 0;
  const tree_code c = codeOf(e);
  auto tv = [&](tree t) { return two_value_comparison_p(t, a, b, save); };
  auto accept = [&](tree v, bool first) {
    // Only the left side of a comparison may fill an empty *a. Every later value has to equal *a,
    // or fill or equal *b, so a third value makes the search fail.
    if (first && !*a) {
      *a = v;
      return true;
    }
    if (*a && tree_operands_equal_p(v, *a, 0)) return true;
    if (!*b) {
      *b = v;
      return true;
    }
    return tree_operands_equal_p(v, *b, 0);
  };
  if (c == tree_code::save_expr) {
    // A saved expression is accepted only before any value has been found and without side
    // effects. *save tells the caller that the result has to be saved again.
    if (*a || *b || sideEffects(tree_operand(e, 0))) return 0;
    *save = true;
    return tv(tree_operand(e, 0));
  }
  if (c == tree_code::truth_not_expr) return tv(tree_operand(e, 0));
  if (c == tree_code::truth_andif_expr || c == tree_code::truth_orif_expr || c == tree_code::compound_expr)
    return tv(tree_operand(e, 0)) && tv(tree_operand(e, 1));
  if (c == tree_code::cond_expr) return tv(tree_operand(e, 0)) && tv(tree_operand(e, 1)) && tv(tree_operand(e, 2));
  switch (tree_code_class_of(c)) {
    case tree_code_class::constant: return 1;
    case tree_code_class::unary: return tv(tree_operand(e, 0));
    case tree_code_class::binary: return tv(tree_operand(e, 0)) && tv(tree_operand(e, 1));
    case tree_code_class::comparison: {
      tree x = tree_operand(e, 0), y = tree_operand(e, 1);
      // A comparison of a value with itself would fill both places with the same value and leave
      // no relation to examine.
      if (tree_operands_equal_p(x, y, 0)) return 0;
      return accept(x, true) && accept(y, false);
    }
    default: return 0;
  }
}

// Says whether a and b are the same for a comparison in which b stands against other. Besides
// plain equality it accepts that a is b after a detour through the narrower type from which b was
// widened.
bool operands_equal_for_comparison_p(tree a, tree b, tree other) {
  if (tree_operands_equal_p(a, b, 0)) return true;
  if (!isIntegralType(typeField(a)) || !isIntegralType(typeField(b))) return false;
  tree sa = strip_nops(a), sb = strip_nops(b);
  if (tree_operands_equal_p(sa, sb, 0)) return true;
  int32_t unsB = 0, unsO = 0;
  tree nb = find_narrower_operand(sb, &unsB);
  tree no = other ? find_narrower_operand(other, &unsO) : nullptr;
  // The detour is sound only if b and other were both widened from narrower types of the same
  // signedness, as the comparison could then have been made in the narrow type.
  if (!nb || !no || unsB != unsO) return false;
  const uint32_t pb = prec(typeField(sb));
  if (prec(typeField(nb)) >= pb || prec(typeField(no)) >= pb) return false;
  tree t = integer_type_with_signedness(unsB != 0, typeField(nb));
  return tree_operands_equal_p(sa, fold_convert(typeField(sa), fold_convert(t, nb)), 0);
}

namespace {

// A constant answer that still evaluates e if it has side effects.
tree omitConstant(tree type, int value, tree e) {
  return result_keeping_operand(type, make_boolean_constant(value, type), e);
}

struct AddressSplit {
  tree base = nullptr, offset = nullptr;
  int64_t bitPos = 0;
  // Despite its name, true means that base is the object itself, whose address was taken; false
  // means that base is a pointer value. The two kinds must not be compared with each other
  // directly.
  bool indirect = false;
};

AddressSplit splitComparedAddress(tree e) {
  AddressSplit s;
  if (codeOf(e) == tree_code::addr_expr) {
    tree ref = tree_operand(e, 0);
    tree base = is_component_reference(ref) ? decompose_reference(ref, &s.bitPos, &s.offset) : ref;
    if (base && codeOf(base) == tree_code::indirect_ref) {
      // The address of a part of *p is p plus an offset, so p is the base here. Thus &p->x and a
      // pointer computed from p can be recognised as having the same base.
      s.base = tree_operand(base, 0);
    } else {
      s.base = base;
      s.indirect = true;
    }
  } else if (codeOf(e) == tree_code::pointer_plus_expr) {
    s.base = tree_operand(e, 0);
    s.offset = tree_operand(e, 1);
  } else {
    s.base = e;
  }
  return s;
}

// Compares two addresses by taking them apart into base, bit position and offset. A decision is
// made if the bases are the same or certainly different, and otherwise null is returned.
tree foldPointerComparison(tree_code code, tree type, tree x, tree y) {
  AddressSplit a = splitComparedAddress(x), c = splitComparedAddress(y);
  if (!a.base || !c.base) return nullptr;
  const bool eqne = code == tree_code::eq_expr || code == tree_code::ne_expr;
  const bool offsetsEqual = (!a.offset && !c.offset) || (a.offset && c.offset && sameOperands(a.offset, c.offset));
  if (a.indirect == c.indirect && sameOperands(a.base, c.base)) {
    // With the same base and equal offsets only the constant positions remain. Two members at bit
    // positions 0 and 32 are unequal, and eq gives false and ne gives true. Orderings are left
    // alone here.
    if (offsetsEqual && eqne)
      return make_boolean_constant((a.bitPos == c.bitPos) == (code == tree_code::eq_expr), type);
    if (a.bitPos == c.bitPos && eqne) {
      // If the constant positions agree, the addresses are equal exactly when the variable offsets
      // are. An absent offset counts as zero, and both are compared in a signed type.
      tree st = signed_variant_of_type(global_tree(kTreeGlobalSizeIntegerType) ? global_tree(kTreeGlobalSizeIntegerType)
                                                                                : sizetype_node());
      tree o0 = a.offset ? fold_convert(st, a.offset) : build_int_cst_type(st, 0);
      tree o1 = c.offset ? fold_convert(st, c.offset) : build_int_cst_type(st, 0);
      return fold_or_build2(code, type, o0, o1);
    }
    return nullptr;
  }
  auto varOrParm = [](tree t) { return codeOf(t) == tree_code::var_decl || codeOf(t) == tree_code::parm_decl; };
  auto isConst = [](tree t) { return tree_code_class_of(codeOf(t)) == tree_code_class::constant; };
  if (a.indirect && c.indirect && codeOf(x) == tree_code::addr_expr && codeOf(y) == tree_code::addr_expr &&
      a.base != c.base &&
      ((varOrParm(a.base) && isConst(c.base)) || (isConst(a.base) && (varOrParm(c.base) || isConst(c.base))))) {
    // A variable or parameter and a constant, or two different constants, are treated as separate
    // objects, so their addresses differ. Both operands keep their side effects.
    if (code == tree_code::eq_expr) return result_keeping_two_operands(type, make_boolean_constant(0, type), x, y);
    if (code == tree_code::ne_expr) return result_keeping_two_operands(type, make_boolean_constant(1, type), x, y);
    return nullptr;
  }
  tree side0 = a.indirect ? tree_operand(x, 0) : x, side1 = c.indirect ? tree_operand(y, 0) : y;
  // Equal positions and offsets on both sides cancel, and the comparison is repeated on the bases.
  // It is required that both sides really lost something, since otherwise the same comparison
  // would be folded again without end.
  if (a.bitPos == c.bitPos && a.base != side0 && c.base != side1 && offsetsEqual) {
    tree b0 = a.indirect ? fold_address_of_no_mark(a.base) : a.base;
    tree b1 = c.indirect ? fold_address_of_no_mark(c.base) : c.base;
    return fold_or_build2(code, type, b0, b1);
  }
  return nullptr;
}

tree foldFloatComparison(tree_code code, tree type, tree x, tree y) {
  tree xt = typeField(x);
  tree t0 = strip_float_widening(x), t1 = strip_float_widening(y);
  tree n = prec(typeField(t0)) >= prec(typeField(t1)) ? typeField(t0) : typeField(t1);
  // Two widened operands compare the same way in the wider of their original types, since widening
  // is exact: (double)f < (double)g becomes f < g.
  if (n && prec(n) < prec(xt)) return fold_or_build2(code, type, fold_convert(n, t0), fold_convert(n, t1));
  // Negation turns an order round, so -a < -b becomes b < a: the operands are exchanged and the
  // code stays.
  if (codeOf(x) == tree_code::negate_expr && codeOf(y) == tree_code::negate_expr)
    return fold_or_build2(code, type, tree_operand(y, 0), tree_operand(x, 0));
  if (!isRealCst(y)) return nullptr;
  const machine_mode m = modeOf(xt);
  if (codeOf(x) == tree_code::negate_expr)
    return fold_or_build2(swap_tree_comparison(code), type, tree_operand(x, 0), fold_negate_const(y, typeField(y)));
  const real_number* c = realOf(y);
  if (real_value_is_negative_zero(c)) return nullptr;
  // Against a NaN constant every comparison is false except inequality. With signaling NaNs
  // honoured the comparison must be made at run time.
  if (real_value_is_nan(c) && !honoursSnans(m)) return omitConstant(type, code == tree_code::ne_expr, x);
  if (real_value_is_inf(c) && hasInfinities(m)) {
    const bool neg = c->sign;
    // For minus infinity the code is mirrored, so the cases below are written for plus infinity
    // only. The results then choose between two codes by neg, and big is the largest finite value
    // with the matching sign.
    const tree_code cc = neg ? swap_tree_comparison(code) : code;
    real_number maxval{};
    real_maxval(&maxval, neg, m);
    tree big = make_real_cst(xt, &maxval);
    switch (cc) {
      // Nothing is greater than infinity, and a NaN compares false too, so the answer is false.
      case tree_code::gt_expr:
        if (honoursSnans(m)) return nullptr;
        return omitConstant(type, 0, x);
      case tree_code::le_expr:
        // x <= infinity holds for everything but a NaN. If NaNs matter, the question becomes x ==
        // x, which is false exactly for a NaN. x then occurs twice and is therefore saved, which
        // is not possible at file scope.
        if (!honoursNans(m)) return omitConstant(type, 1, x);
        if (!glsl_at_file_scope() && (constantFlag(x) || !tree_contains_placeholder(x))) {
          tree s = make_save_expr(x);
          return fold_or_build2(tree_code::eq_expr, type, s, s);
        }
        return nullptr;
      case tree_code::eq_expr:
      // Being equal to infinity is the same as being greater than the largest finite value, and x
      // < infinity is the same as x <= that value. Both stay false for a NaN.
      case tree_code::ge_expr: return fold_or_build2(neg ? tree_code::lt_expr : tree_code::gt_expr, type, x, big);
      case tree_code::lt_expr: return fold_or_build2(neg ? tree_code::ge_expr : tree_code::le_expr, type, x, big);
      case tree_code::ne_expr:
        if (honoursNans(m))
          return fold_or_build1(tree_code::truth_not_expr, type,
                                fold_or_build2(neg ? tree_code::lt_expr : tree_code::gt_expr, type, x, big));
        return fold_or_build2(neg ? tree_code::ge_expr : tree_code::le_expr, type, x, big);
      default: return nullptr;
    }
  }
  return nullptr;
}

tree foldIntegerWidening(tree_code code, tree type, tree x, tree y) {
  tree xt = typeField(x);
  // Removes widening conversions so that the comparison is made in the narrow type S in which x
  // originated. xt is the wide type in which it was written.
  tree a0 = strip_widening_conversions(x, nullptr);
  tree S = a0 ? typeField(a0) : nullptr;
  if (a0 && a0 != x && S && prec(S) < prec(xt)) {
    tree a1 = strip_widening_conversions(y, nullptr);
    tree t1 = a1 ? typeField(a1) : nullptr;
    const bool eqne = code == tree_code::eq_expr || code == tree_code::ne_expr;
    // Equality does not care how the value was extended, but an ordering needs the same signedness
    // in both types. The other side must come from S or a type that fits into it, or be a constant
    // that S can hold: (int)c == 100 becomes c == 100 in the type of c.
    if ((eqne || unsignedType(xt) == unsignedType(S)) && a1 &&
        (t1 == S || (t1 && prec(t1) <= prec(S) && unsignedType(t1) == unsignedType(S)) ||
         (isIntCst(a1) && int_cst_fits_type_p(a1, S) &&
          (codeOf(S) == tree_code::boolean_type || codeOf(S) == tree_code::integer_type)))) {
      return fold_or_build2(code, type, a0, fold_convert(S, a1));
    } else if (a1 && isIntCst(a1) && codeOf(S) == tree_code::integer_type && int_cst_fits_type_p(a1, xt)) {
      // A constant outside the range of S decides the comparison. If x was widened from unsigned 8
      // bits, then x < 300 is always true because the upper bound 255 lies below 300. Above stands
      // for a constant beyond the maximum, below for one under the minimum.
      tree mx = type_upper_bound_within(typeField(a1), S), mn = type_lower_bound_within(typeField(a1), S);
      if (mx && mn) {
        tree boolT = global_tree(kTreeGlobalBooleanType);
        tree above = fold_relational_const(tree_code::lt_expr, boolT, mx, a1);
        tree below = fold_relational_const(tree_code::lt_expr, boolT, a1, mn);
        const bool ab = above && tree_is_integer_nonzero(above), be = below && tree_is_integer_nonzero(below);
        if (ab || be) {
          switch (code) {
            case tree_code::eq_expr: return omitConstant(type, 0, x);
            case tree_code::ne_expr: return omitConstant(type, 1, x);
            case tree_code::lt_expr:
            case tree_code::le_expr: return omitConstant(type, ab ? 1 : 0, x);
            case tree_code::gt_expr:
            case tree_code::ge_expr: return omitConstant(type, ab ? 0 : 1, x);
            default: break;
          }
        }
      }
    }
  }
  tree i = tree_operand(x, 0);
  tree I = typeField(i);
  const bool eqne = code == tree_code::eq_expr || code == tree_code::ne_expr;
  // A conversion that keeps the precision changes only the reading of the bits. For equality it
  // can always be removed from both sides, for orderings only if the signedness and the pointer
  // property agree.
  if (I && prec(I) == prec(xt) && typeField(I) != xt &&
      (isIntCst(y) || (isConversion(y) && typeField(tree_operand(y, 0)) == I)) &&
      (eqne || (unsignedType(I) == unsignedType(xt) && isPointerType(I) == isPointerType(xt)))) {
    tree y2 = isIntCst(y) ? fit_int_cst_to_type(I, icst(y)->low, icst(y)->high, 0, overflowOf(y)) : fold_convert(I, y);
    return fold_or_build2(code, type, i, y2);
  }
  return nullptr;
}

// Turns a comparison of z / c1 with c2 into a range test on z, without a division. All z from lo
// to hi give the quotient c2: for z / 10 == 3 the product is 30 and the range 30 to 39. Division
// truncates towards zero, so the range depends on the signs. c1 must not be zero.
tree fold_div_compare(tree_code code, tree type, tree x, tree c2) {
  tree z = tree_operand(x, 0), c1 = tree_operand(x, 1);
  tree zt = typeField(z);
  const bool u = unsignedType(typeField(x));
  uint64_t pl;
  int64_t ph;
  const int mulOverflow =
      double_word_multiply(icst(c1)->low, icst(c1)->high, icst(c2)->low, icst(c2)->high, &pl, &ph, u);
  tree prod = fit_int_cst_to_type(zt, pl, ph, -1, mulOverflow != 0);
  tree one = build_int_cst_type(typeField(c1), 1);
  tree lo = nullptr, hi = nullptr;
  bool neg = false;
  const int s1 = tree_int_cst_sign(c1), s2 = tree_int_cst_sign(c2);
  auto addFit = [&](tree a, tree b) {
    // Adds in two words and fits the sum to the type of z, marking it if it does not fit. These
    // marks on lo and hi are used below, so they must not be lost on the way.
    uint64_t l;
    int64_t h;
    const int of = double_word_add(icst(a)->low, icst(a)->high, icst(b)->low, icst(b)->high, &l, &h, u);
    return fit_int_cst_to_type(zt, l, h, -1, of != 0 || overflowOf(a));
  };
  if (u) {
    lo = prod;
    hi = addFit(prod, fold_int_const_binary(tree_code::minus_expr, c1, one, 0));
  } else if (s1 > 0) {
    tree tmp = fold_int_const_binary(tree_code::minus_expr, c1, one, 0);
    // For a negative quotient the range extends downwards from the product: z / 10 == -3 holds
    // from -39 to -30. neg records that a bound which overflowed lies below the type and not above
    // it.
    if (s2 < 0) {
      lo = fold_int_const_binary(tree_code::minus_expr, prod, tmp, 0);
      hi = prod;
      neg = true;
    } else if (s2 == 0) {
      lo = fold_negate_const(tmp, typeField(tmp));
      hi = tmp;
    } else {
      lo = prod;
      hi = fold_int_const_binary(tree_code::plus_expr, prod, tmp, 0);
    }
  } else if (s1 < 0) {
    // A negative divisor reverses the order, so the code is mirrored. The ranges follow the same
    // pattern: z / -10 == 3 has the product -30 and tmp = -9, which gives -39 to -30.
    code = swap_tree_comparison(code);
    tree tmp = fold_int_const_binary(tree_code::plus_expr, c1, one, 0);
    if (s2 < 0) {
      lo = prod;
      hi = fold_int_const_binary(tree_code::minus_expr, prod, tmp, 0);
    } else if (s2 == 0) {
      lo = tmp;
      hi = fold_negate_const(tmp, typeField(tmp));
    } else {
      lo = fold_int_const_binary(tree_code::plus_expr, prod, tmp, 0);
      hi = prod;
      neg = true;
    }
  } else {
    fail(__LINE__, "fold_div_compare");
    return nullptr;
  }
  if (!lo || !hi) return nullptr;
  lo = fold_convert(zt, lo);
  hi = fold_convert(zt, hi);
  const bool lov = overflowOf(lo), hov = overflowOf(hi);
  switch (code) {
    case tree_code::eq_expr:
      // A bound that overflowed lies outside the type and is no restriction, so only the other one
      // is tested. For an unsigned 8-bit z, z / 10 == 25 gives 250 to 259; the upper end does not
      // fit and z >= 250 remains. If both ends are outside, no z can match.
      if (lov && hov) return omitConstant(type, 0, z);
      if (hov) return fold_or_build2(tree_code::ge_expr, type, z, lo);
      if (lov) return fold_or_build2(tree_code::le_expr, type, z, hi);
      return make_range_test(type, z, true, lo, hi);
    case tree_code::ne_expr:
      if (lov && hov) return omitConstant(type, 1, z);
      if (hov) return fold_or_build2(tree_code::lt_expr, type, z, lo);
      if (lov) return fold_or_build2(tree_code::gt_expr, type, z, hi);
      return make_range_test(type, z, false, lo, hi);
    case tree_code::lt_expr:
      // A quotient below c2 means that z lies below lo. If lo itself is outside the type, the
      // answer is fixed: true when it lies above the type, false when neg says that it lies below.
      return lov ? omitConstant(type, neg ? 0 : 1, z) : fold_or_build2(tree_code::lt_expr, type, z, lo);
    case tree_code::le_expr:
      return hov ? omitConstant(type, neg ? 0 : 1, z) : fold_or_build2(tree_code::le_expr, type, z, hi);
    case tree_code::gt_expr:
      return hov ? omitConstant(type, neg ? 1 : 0, z) : fold_or_build2(tree_code::gt_expr, type, z, hi);
    case tree_code::ge_expr:
      return lov ? omitConstant(type, neg ? 1 : 0, z) : fold_or_build2(tree_code::ge_expr, type, z, lo);
    default: return nullptr;
  }
}

// A comparison of an expression of at most two integer values with a
// constant: evaluated with the values at their extremes, the three answers
// name the relation between the two values, or a constant.
tree foldTwoValueComparison(tree_code code, tree type, tree x, tree y) {
  // Both values must have been found. Constants on both sides are left to ordinary folding, and
  // the type must be integral with two different bounds, since the extremes stand for "greater"
  // and "less".
  tree a = nullptr, b = nullptr;
  bool save = false;
  if (!two_value_comparison_p(x, &a, &b, &save) || !a || !b) return nullptr;
  if (constantFlag(a) && constantFlag(b)) return nullptr;
  tree t = typeField(a);
  if (t != typeField(b) || !isIntegralType(t)) return nullptr;
  tree max = ty(t)->max_value, min = ty(t)->min_value;
  if (!isIntCst(max) || !isIntCst(min) || tree_int_cst_same_p(min, max)) return nullptr;
  // The expression is evaluated three times, with a above b, equal to b and below b. Only if all
  // three fold to integer constants is its behaviour known.
  tree high = fold_or_build2(code, type, substitute_comparison_operands(x, a, max, b, min), y);
  tree equal = fold_or_build2(code, type, substitute_comparison_operands(x, a, max, b, max), y);
  tree low = fold_or_build2(code, type, substitute_comparison_operands(x, a, min, b, max), y);
  high = strip_nops(high);
  equal = strip_nops(equal);
  low = strip_nops(low);
  if (!isIntCst(high) || !isIntCst(equal) || !isIntCst(low)) return nullptr;
  // The three answers form a number with 4 for greater, 2 for equal and 1 for less. For (a < b) !=
  // 0 they are 0, 0 and 1, so k is 1, and the table gives a < b. 0 and 7 mean that the answer is
  // the same whatever the values are.
  const int k = 4 * !tree_is_integer_zero(high) + 2 * !tree_is_integer_zero(equal) + !tree_is_integer_zero(low);
  static constexpr tree_code kRelation[8] = {tree_code::error_mark, tree_code::lt_expr, tree_code::eq_expr,
                                             tree_code::le_expr,    tree_code::gt_expr, tree_code::ne_expr,
                                             tree_code::ge_expr,    tree_code::error_mark};
  if (k == 0) return omitConstant(type, 0, x);
  if (k == 7) return omitConstant(type, 1, x);
  // If the source was a saved expression, the new comparison is saved too, so that it is still
  // evaluated only once.
  if (save) return make_save_expr(build2_stat(kRelation[k], type, a, b));
  return fold_or_build2(kRelation[k], type, a, b);
}

}  // namespace

// Rules for comparisons, in order; null means that none applied, and fold_binary goes on with
// fold_binary_other. Constants and pointers come first, then the canonical form of constants, and
// then the rules for each kind of operand.
tree fold_comparison(tree_code code, tree type, tree op0, tree op1) {
  FoldRecursionScope guard;
  if (!guard.entered) return nullptr;
  tree x = fold_strip_sign_nops(op0), y = fold_strip_sign_nops(op1);
  tree xt = typeField(x);
  if (isLiteral(x) && isLiteral(y))
    if (tree r = fold_relational_const(code, type, x, y)) return r;
  if (isPointerType(xt) && (codeOf(x) == tree_code::addr_expr || codeOf(x) == tree_code::pointer_plus_expr ||
                            codeOf(y) == tree_code::addr_expr || codeOf(y) == tree_code::pointer_plus_expr))
    if (tree r = foldPointerComparison(code, type, x, y)) return r;
  // Tried for both sides: in the second call the operands are exchanged and the code is mirrored
  // to match.
  if (tree r = canonicalize_comparison_constant(code, type, op0, op1)) return r;
  if (tree r = canonicalize_comparison_constant(swap_tree_comparison(code), type, op1, op0)) return r;
  if (isFloatType(xt)) {
    if (tree r = foldFloatComparison(code, type, x, y)) return r;
    // A comparison with -0.0 gets no further folding here, and the general rules below do not see
    // it.
    if (isRealCst(y) && real_value_is_negative_zero(realOf(y))) return nullptr;
  }
  if (xt && codeOf(xt) == tree_code::integer_type && isConversion(x))
    if (tree r = foldIntegerWidening(code, type, x, y)) return r;
  if (isIntCst(y) && (codeOf(x) == tree_code::min_expr || codeOf(x) == tree_code::max_expr) &&
      isIntCst(tree_operand(x, 1)))
    if (tree r = fold_minmax_comparison(code, type, op0, op1)) return r;
  // Both sides are provably the same and free of side effects, so the answer depends on NaNs
  // alone. x <= x is then the same as x == x, which is false for a NaN only, whereas x < x is
  // false in any case.
  if (tree_operands_equal_p(x, y, 0)) {
    const bool nans = isFloatType(xt) && honoursNans(modeOf(xt));
    switch (code) {
      case tree_code::le_expr:
      case tree_code::ge_expr:
        return nans ? fold_or_build2(tree_code::eq_expr, type, x, y) : make_boolean_constant(1, type);
      case tree_code::eq_expr:
        if (!nans) return make_boolean_constant(1, type);
        break;
      case tree_code::ne_expr:
        if (!nans) return make_boolean_constant(0, type);
        break;
      case tree_code::lt_expr:
      case tree_code::gt_expr: return make_boolean_constant(0, type);
      default: fail(__LINE__, "fold_comparison"); return nullptr;
    }
  }
  if (isIntCst(y) && !isIntCst(x)) {
    // The two-value rule calls the folder again with its trial values, but on constants, so it
    // does not come back here with the same operands.
    if (tree r = foldTwoValueComparison(code, type, x, y)) return r;
    // The divisor must be a non-zero constant, and neither constant may carry an overflow mark,
    // since the range computed from them would mean nothing.
    if ((codeOf(x) == tree_code::trunc_div_expr || codeOf(x) == tree_code::exact_div_expr) &&
        isIntCst(tree_operand(x, 1)) && !tree_is_integer_zero(tree_operand(x, 1)) && !overflowOf(tree_operand(x, 1)) &&
        !overflowOf(y))
      if (tree r = fold_div_compare(code, type, x, y)) return r;
  }
  if (codeOf(x) == tree_code::bit_not_expr) {
    tree T = typeField(tree_operand(x, 0));
    if (codeOf(y) == tree_code::bit_not_expr)
      return fold_or_build2(code, type, fold_convert(T, tree_operand(y, 0)), tree_operand(x, 0));
    if (isIntCst(y))
      return fold_or_build2(swap_tree_comparison(code), type, tree_operand(x, 0),
                            fold_or_build1(tree_code::bit_not_expr, T, fold_convert(T, y)));
  }
  return nullptr;
}
