// Constant arithmetic: integer constants fitted to their types with the
// overflow rules, binary operations, negation and absolute value of integer
// and real constants, conversions of constants, comparisons, boolean and
// size-type constants, the byte images of constants, and the size
// arithmetic of the size types.
#include <cstring>
#include <utility>

#include "fe/double_word.h"
#include "fe/fold_const.h"
#include "fe/infrastructure.h"
#include "fe/real.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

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
bool signExtending(tree t) { return !unsignedType(t) || sizetypeInteger(t); }
bool overflowOf(tree t) { return t && tcommon(t)->overflow; }
const real_number* realOf(tree t) { return tree_as<tree_real_cst>(t)->value; }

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
bool hasNans(machine_mode m) { return featureFormat(m) && featureFormat(m)->hasNans; }
bool hasInfinities(machine_mode m) { return featureFormat(m) && featureFormat(m)->hasInf; }
bool composite(machine_mode m) { return featureFormat(m) && featureFormat(m)->nanP < featureFormat(m)->p; }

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
  return l1 < l2;
}

tree sizetypeOfKind(int32_t kind) {
  static constexpr int kSlots[4] = {kTreeGlobalSizeType, kTreeGlobalSignedSizeType, kTreeGlobalBitSizeType,
                                    kTreeGlobalSignedBitSizeType};
  if (kind < 0 || kind > 3) return nullptr;
  return global_tree(kSlots[kind]);
}

// Bytes a real constant's target format takes: one 32-bit group for the
// single format, two for the double format.
size_t realFormatBytes(machine_mode m) {
  const real_format_desc* f = real_format_for_mode(m);
  if (!f) return 0;
  return f->p > 24 ? 8 : 4;
}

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
  if (f.flag_signaling_nans && hasNans(m) && !f.flag_finite_math_only && (nan1 || nan2)) return nullptr;
  if (code == tree_code::rdiv_expr && (f.flag_trapping_math || !hasInfinities(m))) return nullptr;
  if (nan1) return c1;
  if (nan2) return c2;
  real_number value{}, result{};
  const bool inexact = real_arithmetic(&value, code, d1, d2);
  real_convert(&result, m, &value);
  if (f.flag_trapping_math && hasInfinities(m) && real_value_is_inf(&result) && !real_value_is_inf(d1) &&
      !real_value_is_inf(d2))
    return nullptr;
  if ((f.flag_rounding_math || (composite(m) && !f.flag_unsafe_math_optimizations)) &&
      (inexact || !real_identical(&result, &value)))
    return nullptr;
  tree t = make_real_cst(typeField(c1), &result);
  if (t) tcommon(t)->overflow = overflowOf(c1) | overflowOf(c2);
  return t;
}

tree intFromReal(tree_code code, tree type, tree c) {
  if (code != tree_code::fix_trunc_expr && code != tree_code::nop_expr) {
    fail(__LINE__, "fold_convert_const_int_from_real");
    return nullptr;
  }
  real_number r{};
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
  return fit_int_cst_to_type(type, low, high, -1, overflow);
}

}  // namespace

tree fit_int_cst_to_type(tree type, uint64_t low, int64_t high, int32_t overflowable, bool overflowed) {
  uint64_t l;
  int64_t h;
  const bool changed = fit_double_word_to_type(low, high, &l, &h, type) != 0;
  if ((overflowed || changed) &&
      (overflowed || overflowable < 0 || (overflowable > 0 && signExtending(type))))
    return freshIntCst(type, l, h);
  return build_int_cst_wide(type, l, h);
}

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
      double_word_shift_left(l1, h1, static_cast<int64_t>(l2), precision, &lv, &hv, !isUnsigned);
      break;
    case tree_code::rshift_expr:
      double_word_shift_left(l1, h1, -static_cast<int64_t>(l2), precision, &lv, &hv, !isUnsigned);
      break;
    case tree_code::lrotate_expr: double_word_rotate_left(l1, h1, static_cast<int64_t>(l2), precision, &lv, &hv); break;
    case tree_code::rrotate_expr: double_word_rotate_left(l1, h1, -static_cast<int64_t>(l2), precision, &lv, &hv); break;
    case tree_code::plus_expr: overflow = double_word_add(l1, h1, l2, h2, &lv, &hv, false); break;
    case tree_code::minus_expr: {
      uint64_t nl;
      int64_t nh;
      double_word_negate(l2, h2, &nl, &nh);
      double_word_add(l1, h1, nl, nh, &lv, &hv, false);
      overflow = ((h1 < 0) != (h2 < 0)) && ((hv < 0) == (h2 < 0));
      break;
    }
    case tree_code::mult_expr: overflow = double_word_multiply(l1, h1, l2, h2, &lv, &hv, false); break;
    case tree_code::trunc_div_expr:
    case tree_code::floor_div_expr:
    case tree_code::ceil_div_expr:
    case tree_code::exact_div_expr:
      if (shortcut) {
        lv = (code == tree_code::ceil_div_expr ? l1 + l2 - 1 : l1) / l2;
        hv = 0;
        break;
      }
      [[fallthrough]];
    case tree_code::round_div_expr:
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
      overflow = div_and_round_double(code, isUnsigned, l1, h1, l2, h2, &lr, &hr, &lv, &hv);
      break;
    case tree_code::min_expr:
    case tree_code::max_expr: {
      const bool less = wordsLess(l1, h1, l2, h2, isUnsigned);
      const bool takeFirst = code == tree_code::min_expr ? less : !less;
      lv = takeFirst ? l1 : l2;
      hv = takeFirst ? h1 : h2;
      break;
    }
    default: return nullptr;
  }
  const bool flagged = ((!isUnsigned || sizetypeInteger(type)) && overflow) || anyOverflow;
  if (!keep) return fit_int_cst_to_type(type, lv, hv, 1, flagged);
  tree t = build_int_cst_wide(type, lv, hv);
  if (t && flagged) {
    t = copy_node_stat(t);
    if (t) tcommon(t)->overflow = 1;
  }
  return t;
}

tree fold_constant_binary(tree_code code, tree c1, tree c2) {
  c1 = strip_nops(c1);
  c2 = strip_nops(c2);
  if (!c1 || !c2) return nullptr;
  if (isIntCst(c1)) return isIntCst(c2) ? fold_int_const_binary(code, c1, c2, 0) : nullptr;
  if (isRealCst(c1)) return foldRealBinary(code, c1, c2);
  return nullptr;
}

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

tree fold_abs_const(tree c, tree type) {
  if (isIntCst(c)) {
    if (unsignedType(type) ||
        double_word_compare_signed(double_word{icst(c)->low, icst(c)->high}, double_word{~uint64_t{0}, -1}) > 0)
      return c;
    uint64_t l;
    int64_t h;
    const int overflow = double_word_negate(icst(c)->low, icst(c)->high, &l, &h);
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
    if (icst(c)->low != 0) return true;
    word = static_cast<uint64_t>(icst(c)->high);
    p -= 64;
  } else {
    word = icst(c)->low;
  }
  if (p == 0) return true;
  if (p < 64) word &= (uint64_t{1} << p) - 1;
  return word != uint64_t{1} << (p - 1);
}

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
        int32_t overflowable = 1;
        if (source && tree_code_of(source) == tree_code::pointer_type)
          overflowable = 0;
        else if (source && ty(source)->precision == ty(type)->precision &&
                 unsignedType(source) == unsignedType(type) && (sizetypeInteger(source) || sizetypeInteger(type)))
          overflowable = 0;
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
        real_convert(&r, type_mode(type), realOf(c));
        tree t = make_real_cst(type, &r);
        if (t) tcommon(t)->overflow = overflowOf(c);
        return t;
      }
      return nullptr;
    default: return nullptr;
  }
}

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
  if (!isIntCst(c1) || !isIntCst(c2)) return nullptr;
  if (code == tree_code::eq_expr)
    answer = icst(c1)->low == icst(c2)->low && icst(c1)->high == icst(c2)->high;
  else
    answer = wordsLess(icst(c1)->low, icst(c1)->high, icst(c2)->low, icst(c2)->high, unsignedType(typeField(c1)));
  return make_boolean_constant(invert ? !answer : answer, type);
}

tree make_boolean_constant(int32_t value, tree type) {
  if (type && type == integer_type_node())
    return global_tree(value ? kTreeGlobalIntegerOne : kTreeGlobalIntegerZero);
  if (type && type == global_tree(kTreeGlobalBooleanType))
    return global_tree(value ? kTreeGlobalBooleanTrue : kTreeGlobalBooleanFalse);
  return build_host_int_constant(type, value ? 1 : 0);
}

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
      if (n == 0 || n > length || n > 16) return 0;
      for (size_t i = 0; i < n; ++i) {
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
      int64_t groups[6] = {};
      real_to_target(groups, realOf(c), m);
      for (size_t i = 0; i < n; ++i)
        buffer[i] = static_cast<uint8_t>(static_cast<uint64_t>(groups[i / 4]) >> (8 * (i % 4)));
      return n;
    }
    case tree_code::vector_cst: {
      tree type = typeField(c);
      const size_t e = GET_MODE_SIZE(type_mode(typeField(type)));
      const size_t k = ty(type)->precision;
      if (k == 0 || e == 0) return 0;
      size_t j = 0;
      for (tree l = tree_as<tree_vector>(c)->elements; l && j < k; l = tcommon(l)->chain, ++j) {
        if (j * e >= length) return 0;
        if (encode_constant_bytes(tree_as<tree_list>(l)->value, buffer + j * e, length - j * e) != e) return 0;
      }
      for (; j < k; ++j) {
        if ((j + 1) * e > length) return 0;
        memset(buffer + j * e, 0, e);
      }
      return k * e;
    }
    case tree_code::string_cst: {
      tree type = typeField(c);
      if (!type || tree_code_of(type) != tree_code::array_type || !typeField(type) ||
          tree_code_of(typeField(type)) != tree_code::integer_type ||
          GET_MODE_SIZE(type_mode(typeField(type))) != 1 || !tree_fits_host_int_p(ty(type)->size_unit, true))
        return 0;
      const uint64_t n = icst(ty(type)->size_unit)->low;
      if (n > length) return 0;
      const tree_string* s = tree_as<tree_string>(c);
      const size_t copy = static_cast<size_t>(s->length) < n ? static_cast<size_t>(s->length) : n;
      memcpy(buffer, s->text, copy);
      memset(buffer + copy, 0, n - copy);
      return n;
    }
    default: return 0;
  }
}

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
  if (is_error_mark(b)) return b;
  if (is_error_mark(a)) return a;
  tree type = typeField(a);
  if (!size_binop_types_match_p(code, type, typeField(b))) {
    fail(__LINE__, "size_binop");
    return nullptr;
  }
  if (isIntCst(a) && isIntCst(b)) {
    if (code == tree_code::plus_expr && tree_is_integer_zero(a) && !overflowOf(a)) return b;
    if (code == tree_code::mult_expr && tree_is_integer_one(a) && !overflowOf(a)) return b;
    if ((code == tree_code::plus_expr || code == tree_code::minus_expr) && tree_is_integer_zero(b) &&
        !overflowOf(b))
      return a;
    return fold_int_const_binary(code, a, b, 0);
  }
  return fold_or_build2(code, type, a, b);
}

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
  if (!isIntCst(a) || !isIntCst(b))
    return size_binop(tree_code::minus_expr, fold_convert(counterpart, a), fold_convert(counterpart, b));
  if (tree_int_cst_same_p(a, b)) return build_int_cst_wide(counterpart, 0, 0);
  if (tree_int_cst_less_p(b, a)) return fold_convert(counterpart, size_binop(tree_code::minus_expr, a, b));
  return size_binop(tree_code::minus_expr, build_int_cst_wide(counterpart, 0, 0),
                    fold_convert(counterpart, size_binop(tree_code::minus_expr, b, a)));
}

tree round_up(tree value, int64_t divisor) {
  if (divisor < 1) {
    fail(__LINE__, "round_up");
    return value;
  }
  if (divisor == 1 || !value) return value;
  tree type = typeField(value);
  const uint64_t d = static_cast<uint64_t>(divisor);
  const bool pow2 = (d & (~d + 1)) == d;
  if (pow2 && isIntCst(value)) {
    uint64_t low = icst(value)->low;
    int64_t high = icst(value)->high;
    if ((low & (d - 1)) == 0) return value;
    low = (low & ~(d - 1)) + d;
    bool wrappedFromMinusOne = false;
    if (low == 0) {
      wrappedFromMinusOne = high == -1;
      high = static_cast<int64_t>(static_cast<uint64_t>(high) + 1);
    }
    return fit_int_cst_to_type(type, low, high, -1, overflowOf(value) || wrappedFromMinusOne);
  }
  tree divisorCst = build_int_cst_type(type, divisor);
  if (!isIntCst(value) && is_multiple_of(type, value, divisorCst)) return value;
  if (pow2 && !isIntCst(value))
    return size_binop(tree_code::bit_and_expr,
                      size_binop(tree_code::plus_expr, value, build_int_cst_type(type, divisor - 1)),
                      build_int_cst_type(type, -divisor));
  return size_binop(tree_code::mult_expr, size_binop(tree_code::ceil_div_expr, value, divisorCst), divisorCst);
}
