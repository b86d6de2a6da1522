// The folder's rules for the codes after the additive ones: division,
// modulus, minimum and maximum with the rewrite of products by constants;
// bit operations, shifts and rotates; truth operations and comparisons;
// the three-operand codes with the conditional forms; the comparison
// support (range bounds, range tests, min/max comparisons, operand
// substitution, constant canonicalisation); and indirect references.
#include <utility>

#include "fe/double_word.h"
#include "fe/fold_const.h"
#include "fe/front_end.h"
#include "fe/infrastructure.h"
#include "fe/real.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"
#include "fe/tree.h"
#include "sl_Fold_const_common.h"

namespace {

void fail(int line, const char* function) { report_internal_failure(__FILE__, line, function); }

tree_type* ty(tree t) { return tree_as<tree_type>(t); }
tree_int_cst* icst(tree t) { return tree_as<tree_int_cst>(t); }
tree typeField(tree t) { return t ? tcommon(t)->type : nullptr; }
tree_code codeOf(tree t) { return tree_code_of(t); }
tree op(tree t, int i) { return tree_operand(t, i); }
bool isIntCst(tree t) { return t && codeOf(t) == tree_code::integer_cst; }
bool isRealCst(tree t) { return t && codeOf(t) == tree_code::real_cst; }
bool unsignedType(tree t) { return t && tcommon(t)->unsigned_flag; }
bool overflowOf(tree t) { return t && tcommon(t)->overflow; }
bool sideEffects(tree t) { return t && tcommon(t)->side_effects; }
bool constantFlag(tree t) { return t && tcommon(t)->constant; }
uint32_t prec(tree t) { return t ? ty(t)->precision : 0; }
bool isIntegralType(tree t) {
  if (!t) return false;
  const tree_code c = codeOf(t);
  return c == tree_code::integer_type || c == tree_code::enumeral_type || c == tree_code::boolean_type;
}
bool isPointerType(tree t) { return t && codeOf(t) == tree_code::pointer_type; }
bool isVectorType(tree t) { return t && codeOf(t) == tree_code::vector_type; }
bool isFloatType(tree t) {
  if (!t) return false;
  if (codeOf(t) == tree_code::real_type) return true;
  return isVectorType(t) && typeField(t) && codeOf(typeField(t)) == tree_code::real_type;
}
bool isVoidType(tree t) { return t && codeOf(t) == tree_code::void_type; }
tree mainVariant(tree t) { return t && ty(t)->main_variant ? ty(t)->main_variant : t; }
bool sizetypeInteger(tree t) {
  return t && codeOf(t) == tree_code::integer_type && (ty(t)->type_flags & kTypeFlagSizetype);
}
bool isComparison(tree t) { return t && tree_code_class_of(codeOf(t)) == tree_code_class::comparison; }
bool isDivisionCode(tree_code c) {
  return c == tree_code::trunc_div_expr || c == tree_code::ceil_div_expr || c == tree_code::floor_div_expr ||
         c == tree_code::round_div_expr || c == tree_code::exact_div_expr;
}
bool isModulusCode(tree_code c) {
  return c == tree_code::trunc_mod_expr || c == tree_code::ceil_mod_expr || c == tree_code::floor_mod_expr ||
         c == tree_code::round_mod_expr;
}

const compiler_optimisation_words& flags() {
  static const compiler_optimisation_words none{};
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? st->options.words : none;
}
// Tells whether overflow in this type is defined as wrapping. Rules that rearrange signed
// arithmetic must not introduce an overflow when this is false.
bool wraps(tree t) { return unsignedType(t) || flags().flag_wrapv; }

// The float features of a mode: SF, DF and the single-precision vectors.
const real_format_desc* featureFormat(machine_mode m) {
  if (m == SFmode || m == DFmode) return real_format_for_mode(m);
  if (m == V2SFmode || m == V3SFmode || m == V4SFmode) return real_format_for_mode(SFmode);
  return nullptr;
}
machine_mode modeOf(tree type) { return type ? type_mode(type) : VOIDmode; }
// A mode without a float format, such as an integer mode, answers false here and in the tests that
// follow, so the rules can ask about any type without first checking that it is real.
bool honoursNans(machine_mode m) {
  return featureFormat(m) && featureFormat(m)->hasNans && !flags().flag_finite_math_only;
}
bool hasInfinities(machine_mode m) { return featureFormat(m) && featureFormat(m)->hasInf; }
bool honoursSignedZeros(machine_mode m) {
  return featureFormat(m) && featureFormat(m)->hasSignedZero && flags().flag_signed_zeros;
}
bool honoursSnans(machine_mode m) { return honoursNans(m) && flags().flag_signaling_nans; }

tree conv(tree type, tree t) { return fold_convert(type, t); }
tree plain(tree type, tree t) { return wrap_non_lvalue(conv(type, t)); }
// The plain result of the conditional forms: wrapped only while the front
// end's pedantic-lvalue setting is on.
tree pplain(tree type, tree t) { return wrap_non_lvalue_if_pedantic(conv(type, t)); }
// For results in which one operand no longer appears. The dropped operand is handed over with the
// result, because evaluating it may have side effects that must remain.
tree omit(tree type, tree result, tree omitted) { return result_keeping_operand(type, result, omitted); }
// Both operands are converted to the result type. Comparison rules call fold_or_build2 directly,
// since there the result is a truth value and the operands must keep their own type.
tree f2(tree_code code, tree type, tree a, tree b) { return fold_or_build2(code, type, conv(type, a), conv(type, b)); }
tree f1(tree_code code, tree type, tree a) { return fold_or_build1(code, type, conv(type, a)); }
// Null operands compare unequal, so two absent operands are not taken for a match.
bool same(tree a, tree b) { return a && b && tree_operands_equal_p(a, b, 0); }
bool reorderable(tree a, tree b) { return operands_reorderable_p(a, b); }
tree zeroOf(tree type) { return conv(type, global_tree(kTreeGlobalIntegerZero)); }
tree oneOf(tree type) { return build_int_cst_type(type, 1); }
tree truth(tree type, bool value) { return make_boolean_constant(value, type); }
tree notOf(tree type, tree a) { return f1(tree_code::bit_not_expr, type, a); }
// The all-ones value of an integer or integer-vector type.
tree allOnesOf(tree type) {
  // Complementing zero works for integer vectors as well as scalars. The plain -1 constant is the
  // fallback when the complement does not fold.
  tree r = fold_unary(tree_code::bit_not_expr, type, zeroOf(type));
  return r ? r : build_int_cst_type(type, -1);
}
bool isOne(tree t) { return tree_is_integer_one(t); }
bool isZero(tree t) { return tree_is_integer_zero(t); }
bool isRealZero(tree t) { return isRealCst(t) && tree_is_real_zero(t); }
// A constant with exactly one bit set within its type's precision.
bool singleBit(tree t) { return isIntCst(t) && tree_is_integer_pow2(t); }
// Tests all 128 bits of the constant. The callers add a check that the type is signed, so that a
// large unsigned value is not mistaken for -1.
bool bothWordsAllOnes(tree t) { return isIntCst(t) && icst(t)->low == ~uint64_t{0} && icst(t)->high == -1; }
bool fitsSignedWord(tree t) { return isIntCst(t) && tree_fits_host_int_p(t, false); }
bool fitsUnsignedWord(tree t) { return isIntCst(t) && tree_fits_host_int_p(t, true); }
bool lowBelow(tree t, uint64_t bound) { return isIntCst(t) && icst(t)->high == 0 && icst(t)->low < bound; }

// 128-bit masks of the low w bits.
double_word lowMask(uint32_t w) {
  // Split at 64 because shifting a 64-bit word by 64 or more is undefined. lowMask(8) is 0xFF in
  // the low word; lowMask(72) is a full low word with 0xFF in the high word; a width of 0 gives an
  // empty mask.
  if (w >= 128) return {~uint64_t{0}, -1};
  if (w >= 64) return {~uint64_t{0}, w == 64 ? 0 : int64_t((uint64_t{1} << (w - 64)) - 1)};
  return {w == 0 ? 0 : (uint64_t{1} << w) - 1, 0};
}

}  // namespace

// ---- Division, modulus, minimum and maximum.

namespace {

// The per-thread depth of nested product rewrites: at most four levels.
struct ProductDepth {
  compiler_tree_band* band;
  bool entered = false;
  ProductDepth() : band(current_tree_band()) {
    // The counter is tested before it is raised, so depths 0 to 3 may enter. A refused scope
    // leaves entered false and does not touch the counter, which keeps the destructor balanced.
    // Without a band there is no counting and entry is granted.
    if (band && band->productRewriteDepth > 3) return;
    entered = true;
    if (band) ++band->productRewriteDepth;
  }
  ~ProductDepth() {
    if (entered && band && band->productRewriteDepth) --band->productRewriteDepth;
  }
  ProductDepth(const ProductDepth&) = delete;
  ProductDepth& operator=(const ProductDepth&) = delete;
};

bool isExpressionClass(tree t) {
  switch (tree_code_class_of(codeOf(t))) {
    case tree_code_class::comparison:
    case tree_code_class::unary:
    case tree_code_class::binary:
    case tree_code_class::vl_exp:
    case tree_code_class::expression: return true;
    default: return false;
  }
}

// A constant operation in ctype, or null.
tree constOp(tree_code code, tree ctype, tree a, tree b) {
  // Null means that an operand did not convert to an integer constant or the operation did not
  // fold. The result may carry an overflow mark, which the addend rule in rewriteProduct tests
  // before using it.
  tree ca = conv(ctype, a), cb = conv(ctype, b);
  if (!isIntCst(ca) || !isIntCst(cb)) return nullptr;
  return fold_int_const_binary(code, ca, cb, 0);
}
// Tells whether a is a known multiple of b. A zero divisor answers false, so callers may go on to
// divide when this is true.
bool constRemainderZero(tree a, tree b) {
  if (!isIntCst(a) || !isIntCst(b) || isZero(b)) return false;
  tree r = fold_int_const_binary(tree_code::trunc_mod_expr, a, conv(typeField(a), b), 0);
  return r && isZero(r);
}

// Tries to carry "t code c", where code is a multiplication, division or modulus, down into t so
// that it merges with a constant already there. For a size-type product, (x * 6) / 3 becomes x *
// 2. Null means that nothing was gained and the caller keeps its expression. relied is set when
// the result holds only if the arithmetic did not overflow.
tree rewriteProduct(tree t, tree c, tree_code code, tree wideType, bool* relied) {
  ProductDepth depth;
  if (!depth.entered || !t || !isIntCst(c)) return nullptr;
  tree type = typeField(t);
  if (!type) return nullptr;
  // The work is done in the wider type only when its mode is larger than that of t; otherwise t's
  // own type is used.
  tree ctype = wideType && GET_MODE_SIZE(modeOf(wideType)) > GET_MODE_SIZE(modeOf(type)) ? wideType : type;
  if (isZero(c)) return nullptr;
  const tree_code tcode = codeOf(t);
  const tree_code_class k = tree_code_class_of(tcode);
  tree op0 = (k == tree_code_class::unary || k == tree_code_class::binary || k == tree_code_class::comparison ||
              k == tree_code_class::expression) &&
                     tree_operand_length(t) > 0
                 ? op(t, 0)
                 : nullptr;
  tree op1 = (k == tree_code_class::binary || k == tree_code_class::comparison) ? op(t, 1) : nullptr;
  switch (tcode) {
    case tree_code::integer_cst:
      // A product of constants can be folded at once, but a division or modulus only when it
      // leaves no remainder: 12 / 4 gives 3, while 13 / 4 is refused.
      if (code == tree_code::mult_expr || constRemainderZero(t, c)) return constOp(code, ctype, t, c);
      return nullptr;
    case tree_code::nop_expr:
    case tree_code::convert_expr:
    case tree_code::non_lvalue_expr: {
      tree it = typeField(op0);
      if (!it) return nullptr;
      // Moving the operation through a conversion is wrong if the inner arithmetic wrapped at a
      // smaller width, if the conversion truncates, or if a division would change signedness. With
      // an 8-bit unsigned u of 255, (wide)(u + 1) * 2 is 0, while widening u first would give 512.
      if (isExpressionClass(op0) &&
          ((wraps(it) && !sizetypeInteger(it) && prec(it) < prec(ctype)) || prec(type) < prec(it) ||
           (code != tree_code::mult_expr && unsignedType(ctype) != unsignedType(it))))
        return nullptr;
      tree tc = conv(it, c);
      // The constant has to survive the conversion to the inner type. One that overflows there
      // would be a different number.
      if (!isIntCst(tc) || overflowOf(tc)) return nullptr;
      tree r = rewriteProduct(op0, tc, code, code == tree_code::mult_expr ? ctype : nullptr, relied);
      return r ? conv(ctype, r) : nullptr;
    }
    case tree_code::abs_expr:
      // |X| * c is |X * c| only while the product does not wrap: products
      // wrap here, so only divisions go inside.
      if (code == tree_code::mult_expr) return nullptr;
      // An unsigned working type would lose the sign that the absolute value depends on. The
      // division is done in the signed variant, the absolute value is taken there, and the result
      // is converted back.
      if (unsignedType(ctype) && !unsignedType(type)) {
        tree s = signed_variant_of_type(ctype);
        tree r = rewriteProduct(op0, c, code, s, relied);
        return r ? conv(ctype, fold_or_build1(tree_code::abs_expr, s, conv(s, r))) : nullptr;
      }
      // A negative divisor makes the two forms differ in sign: |x| / -2 is not positive, while |x
      // / -2| is not negative. When the divisor is not negative, the shared code below rebuilds
      // the node with tcode, which is still abs_expr.
      if (tree_int_cst_sign(c) < 0) return nullptr;
      [[fallthrough]];
    case tree_code::negate_expr: {
      // A division that rounds down, up or to nearest does not commute with
      // a change of sign: only the truncating and exact ones go inside.
      if (isDivisionCode(code) && code != tree_code::trunc_div_expr && code != tree_code::exact_div_expr)
        return nullptr;
      tree r = rewriteProduct(op0, c, code, wideType, relied);
      return r ? fold_or_build1(tcode, ctype, conv(ctype, r)) : nullptr;
    }
    case tree_code::min_expr:
    case tree_code::max_expr: {
      // A wrapping product is not monotonic: min(X, Y) * c is not
      // min(X * c, Y * c). Divisions are.
      if (code == tree_code::mult_expr) return nullptr;
      // Signed and unsigned comparison order values differently, so the choice of operand could
      // change with the type.
      if (unsignedType(ctype) != unsignedType(type)) return nullptr;
      // Assumptions are gathered in a local flag and passed on only if both operands were
      // rewritten, so an abandoned attempt leaves the caller's flag alone.
      bool sub = false;
      tree r0 = rewriteProduct(op0, c, code, wideType, &sub);
      tree r1 = r0 ? rewriteProduct(op1, c, code, wideType, &sub) : nullptr;
      if (!r0 || !r1) return nullptr;
      if (sub) *relied = true;
      tree_code mc = tcode;
      // Dividing by a negative constant reverses the order. With 4 and 8, min(4, 8) / -2 is -2,
      // which is max(-2, -4).
      if (tree_int_cst_sign(c) < 0) mc = mc == tree_code::min_expr ? tree_code::max_expr : tree_code::min_expr;
      return f2(mc, ctype, r0, r1);
    }
    case tree_code::lshift_expr:
    case tree_code::rshift_expr: {
      tree st = sizetype_node();
      // Shifts by a constant are restated as arithmetic so that the product rules apply: x << 3 is
      // handled as x * 8 and x >> 3 as a floor division by 8, because a right shift rounds
      // downwards. The count must lie within the size type, in which the power of two is formed,
      // and a left shift must be of an unsigned value.
      if (!isIntCst(op1) || icst(op1)->high != 0 || !st || icst(op1)->low >= prec(st)) return nullptr;
      if (tcode == tree_code::lshift_expr && !unsignedType(typeField(op0))) return nullptr;
      tree shifted = fold_int_const_binary(tree_code::lshift_expr, build_int_cst_type(st, 1), conv(st, op1), 0);
      tree m = shifted ? conv(ctype, shifted) : nullptr;
      // The power of two has to fit the working type. Otherwise the factor would have wrapped and
      // the rewritten product would not equal the shift.
      if (!isIntCst(m) || overflowOf(m)) return nullptr;
      tree rebuilt = build2_stat(tcode == tree_code::lshift_expr ? tree_code::mult_expr : tree_code::floor_div_expr,
                                 ctype, conv(ctype, op0), m);
      return rewriteProduct(rebuilt, c, code, wideType, relied);
    }
    case tree_code::plus_expr:
    case tree_code::minus_expr: {
      bool sub = false;
      tree r0 = rewriteProduct(op0, c, code, wideType, &sub);
      tree r1 = rewriteProduct(op1, c, code, wideType, &sub);
      // Multiplication distributes over a sum, but division does so only if both terms are
      // multiples of c: 1 / 2 + 1 / 2 is 0, while (1 + 1) / 2 is 1.
      if (r0 && r1 &&
          (code == tree_code::mult_expr || (is_multiple_of(ctype, op0, c) && is_multiple_of(ctype, op1, c)))) {
        if (sub) *relied = true;
        return f2(tcode, ctype, r0, r1);
      }
      tree_code pc = tcode;
      tree addend = op1;
      // A subtraction is treated as adding the negated operand, so the constant-addend rules below
      // need just one form.
      if (pc == tree_code::minus_expr) {
        pc = tree_code::plus_expr;
        addend = negate_expression(op1);
      }
      if (!isIntCst(addend)) return nullptr;
      tree_code dc = code;
      // With a negative addend or constant, ceiling and floor division change places. The other
      // division codes have no such partner, and the rewrite is given up.
      if (tree_int_cst_sign(addend) < 0 || tree_int_cst_sign(c) < 0) {
        if (dc == tree_code::ceil_div_expr) dc = tree_code::floor_div_expr;
        else if (dc == tree_code::floor_div_expr) dc = tree_code::ceil_div_expr;
        else if (dc != tree_code::mult_expr && dc != tree_code::ceil_mod_expr && dc != tree_code::floor_mod_expr)
          return nullptr;
      }
      if (dc != tree_code::mult_expr && !constRemainderZero(addend, c)) return nullptr;
      tree folded = constOp(dc, ctype, addend, c);
      // A folded constant that overflowed may be used only where the arithmetic wraps anyway.
      if (!folded || (overflowOf(folded) && !wraps(ctype))) return nullptr;
      if (unsignedType(ctype) && !sizetypeInteger(ctype) && ctype != type) return nullptr;
      // A rewritten first operand is used only if the operation really disappeared into it, that
      // is, if its top node is not just the same division again. Products are exempt.
      if (r0 && (codeOf(r0) != dc || dc == tree_code::mult_expr)) return f2(pc, ctype, r0, folded);
      // Even when the first operand did not simplify, a product can be spread over the sum: (x +
      // 3) * 4 becomes x * 4 + 12.
      if (dc == tree_code::mult_expr) return f2(pc, ctype, f2(tree_code::mult_expr, ctype, op0, c), folded);
      return nullptr;
    }
    case tree_code::mult_expr:
      // A size-type product with a constant factor divisible by c leaves no remainder: (x * 12) %
      // 4 is 0. This holds only if the product did not overflow, hence the relied mark. Other
      // products go on to the rules below.
      if (isModulusCode(code) && sizetypeInteger(type) && isIntCst(op1) && constRemainderZero(op1, c)) {
        *relied = true;
        return omit(ctype, zeroOf(ctype), op0);
      }
      [[fallthrough]];
    case tree_code::trunc_div_expr:
    case tree_code::ceil_div_expr:
    case tree_code::floor_div_expr:
    case tree_code::round_div_expr:
    case tree_code::exact_div_expr: {
      // For a chain of the same operation the constant is first offered to the left operand, so (a
      // / b) / c may become (a / c) / b when a absorbs c.
      if (tcode == code)
        if (tree r0 = rewriteProduct(op0, c, code, wideType, relied)) return f2(tcode, ctype, r0, op1);
      if (tcode == tree_code::mult_expr && code == tree_code::mult_expr)
        if (tree r1 = rewriteProduct(op1, c, code, wideType, relied)) return f2(tree_code::mult_expr, ctype, op0, r1);
      if (!isIntCst(op1)) return nullptr;
      if (tcode == code) {
        // Merges the constants of two equal operations: (x * 3) * 4 becomes x * 12, and (x / 3) /
        // 4 becomes x / 12. The merged constant is refused if it overflows, because a wrapped
        // product would be a quite different divisor.
        tree product = fold_int_const_binary(tree_code::mult_expr, conv(ctype, op1), conv(ctype, c), 1);
        if (product) {
          const int32_t overflowable = isDivisionCode(code) && unsignedType(ctype) ? -1 : 1;
          tree fitted = fit_int_cst_to_type(ctype, icst(product)->low, icst(product)->high, overflowable,
                                            overflowOf(product));
          if (fitted && !overflowOf(fitted)) return f2(tcode, ctype, op0, fitted);
        }
      }
      // Cancelling a product against a division assumes that the product did not overflow, which
      // is accepted here for size types only. (x * 6) / 3 becomes x * 2, and (x * 3) / 6 becomes x
      // / 2.
      if (sizetypeInteger(ctype) && ((code == tree_code::mult_expr && tcode == tree_code::exact_div_expr) ||
                                     (tcode == tree_code::mult_expr && isDivisionCode(code)))) {
        if (constRemainderZero(op1, c))
          return f2(tcode, ctype, op0, constOp(tree_code::trunc_div_expr, ctype, op1, c));
        if (constRemainderZero(c, op1))
          return f2(code, ctype, op0, constOp(tree_code::trunc_div_expr, ctype, c, op1));
      }
      return nullptr;
    }
    default: return nullptr;
  }
}

// x and y are the operands with their no-op conversions stripped, op0 and op1 the originals. The
// rules are tried in order and null means that none applied, in which case the caller builds the
// division itself.
tree foldDivision(tree_code code, tree type, tree op0, tree op1, tree x, tree y) {
  if (code == tree_code::trunc_div_expr || code == tree_code::floor_div_expr) {
    // Division by a shifted power of two becomes a right shift: a / (4 << n) is a >> (n + 2). A
    // right shift rounds downwards, while truncating division rounds towards zero: -7 / 2 is -3
    // but -7 >> 1 is -4. So the dividend must be unsigned or known not to be negative.
    if (codeOf(y) == tree_code::lshift_expr && singleBit(op(y, 0)) && tree_int_cst_sign(op(y, 0)) > 0) {
      bool relied = false;
      if (unsignedType(type) || tree_expr_known_nonnegative(op0, &relied)) {
        tree n = op(y, 1);
        tree nt = typeField(n);
        tree k = build_int_cst_type(integer_type_node(), int_cst_exact_log2(op(y, 0)));
        if (relied)
          raise_fold_overflow_warning("assuming signed overflow does not occur when simplifying A / (B << N)", 4);
        return fold_or_build2(tree_code::rshift_expr, type, conv(type, x),
                              fold_or_build2(tree_code::plus_expr, nt, n, conv(nt, k)));
      }
    }
  }
  // For unsigned operands rounding down and truncating agree, so the division is folded again
  // under the truncating code, where more rules apply.
  if (code == tree_code::floor_div_expr && isIntegralType(type) && unsignedType(type))
    return fold_or_build2(tree_code::trunc_div_expr, type, op0, op1);
  if (isOne(y)) return plain(type, x);
  // A division by zero is left as it is. The test stands ahead of the rules that compute with the
  // divisor.
  if (isZero(y)) return nullptr;
  // x / -1 is -x. In an unsigned type the same bits are the largest value, so the rule is limited
  // to signed types.
  if (!unsignedType(type) && bothWordsAllOnes(y)) return conv(type, negate_expression(x));
  if (!isIntegralType(type)) {
    if (codeOf(x) == tree_code::negate_expr && negation_is_cheap_p(y))
      return f2(code, type, op(x, 0), negate_expression(y));
    if (codeOf(y) == tree_code::negate_expr && negation_is_cheap_p(x))
      return f2(code, type, negate_expression(x), op(y, 0));
  }
  // If x is known to be a multiple of y there is nothing to round, and the division can be marked
  // exact.
  if ((code == tree_code::ceil_div_expr || code == tree_code::floor_div_expr) && is_multiple_of(type, x, y))
    return f2(tree_code::exact_div_expr, type, x, y);
  if (isIntCst(y)) {
    bool relied = false;
    // The unstripped operand is passed so that rewriteProduct sees each conversion and can apply
    // its width checks. The warning is raised only if the rewrite both succeeded and relied on the
    // absence of signed overflow.
    if (tree r = rewrite_product_by_constant(op0, y, code, nullptr, &relied)) {
      if (relied) raise_fold_overflow_warning("assuming signed overflow does not occur when simplifying division", 4);
      return conv(type, r);
    }
  }
  return nullptr;
}

tree foldModulus(tree_code code, tree type, tree op0, tree x, tree y) {
  if (isOne(y)) return omit(type, zeroOf(type), x);
  // Tested before the zero dividend, so 0 % 0 is not folded to 0.
  if (isZero(y)) return nullptr;
  if (isZero(x)) return omit(type, zeroOf(type), y);
  if (!unsignedType(type) && bothWordsAllOnes(y)) return omit(type, zeroOf(type), x);
  // x % 8 becomes x & 7, and x % (1 << n) becomes x & ((1 << n) - 1); the 1 is subtracted from the
  // whole divisor. A negative dividend would break this: -1 % 8 is -1, but -1 & 7 is 7.
  if (code == tree_code::trunc_mod_expr || code == tree_code::floor_mod_expr) {
    tree c = codeOf(y) == tree_code::lshift_expr ? op(y, 0) : y;
    if (singleBit(c) && tree_int_cst_sign(c) > 0) {
      bool relied = false;
      if (unsignedType(type) || tree_expr_known_nonnegative(op0, &relied)) {
        if (relied)
          raise_fold_overflow_warning("assuming signed overflow does not occur when simplifying X % (power of two)",
                                      4);
        tree yt = typeField(y);
        return f2(tree_code::bit_and_expr, type, x, fold_or_build2(tree_code::minus_expr, yt, y, oneOf(yt)));
      }
    }
  }
  if (code == tree_code::trunc_mod_expr && !unsignedType(type)) {
    // A truncating remainder takes its sign from the dividend, so the divisor's sign can be
    // dropped: x % -4 is x % 4. The smallest negative value is left out because its negation does
    // not fit the type.
    if (isIntCst(y) && !overflowOf(y) && icst(y)->high < 0 && !expr_for_sign_bit_constant(y, y))
      return f2(tree_code::trunc_mod_expr, type, x, negate_expression(y));
    if (codeOf(y) == tree_code::negate_expr) return f2(tree_code::trunc_mod_expr, type, x, op(y, 0));
  }
  if (isIntCst(y)) {
    bool relied = false;
    if (tree r = rewrite_product_by_constant(op0, y, code, nullptr, &relied)) {
      if (relied) raise_fold_overflow_warning("assuming signed overflow does not occur when simplifying modulus", 4);
      return conv(type, r);
    }
  }
  return nullptr;
}

tree foldRealDivision(tree type, tree x, tree y) {
  // In a format without infinities, division by zero has no representable result, and the
  // expression is left alone.
  if (isRealCst(y) && !hasInfinities(modeOf(typeField(y))) && tree_is_real_zero(y)) return nullptr;
  // Moves a minus sign to the other operand when that one can absorb it, so (-a) / 2.0 becomes a /
  // -2.0 and one operation disappears.
  if (codeOf(x) == tree_code::negate_expr && negation_is_cheap_p(y))
    return fold_or_build2(tree_code::rdiv_expr, type, op(x, 0), negate_expression(y));
  if (codeOf(y) == tree_code::negate_expr && negation_is_cheap_p(x))
    return fold_or_build2(tree_code::rdiv_expr, type, negate_expression(x), op(y, 0));
  // x / 1.0 equals x except that the division would quieten a signalling NaN, so the rule is off
  // while such NaNs are honoured.
  if (!honoursSnans(modeOf(typeField(x))) && isRealCst(y)) {
    if (tree_is_real_one(y)) return plain(type, x);
    if (tree_is_real_minus_one(y)) return plain(type, negate_expression(x));
  }
  return nullptr;
}

tree foldMinMax(tree_code code, tree type, tree x, tree y) {
  if (same(x, y)) return omit(type, x, y);
  if (isIntegralType(type) && isIntCst(y)) {
    // Comparing with the type's own limit decides the result: the minimum of x and the smallest
    // value is that smallest value, whatever x is. x is still passed on for its side effects.
    tree bound = code == tree_code::min_expr ? ty(type)->min_value : ty(type)->max_value;
    if (isIntCst(bound) && tree_int_cst_same_p(conv(type, y), bound)) return omit(type, y, x);
  }
  if (tree r = fold_minmax(code, type, x, y)) return r;
  // Regrouping is limited to non-real operands, because the order of real minima and maxima can
  // matter for NaNs and signed zeros.
  if (isFloatType(type)) return nullptr;
  return reassociate_operands(code, type, x, y);
}

}  // namespace

// The entry point for callers elsewhere. A null relied is allowed: the note about overflow then
// goes into a local and is dropped.
tree rewrite_product_by_constant(tree t, tree c, tree_code code, tree wideType, bool* relied) {
  bool ignored = false;
  return rewriteProduct(t, c, code, wideType, relied ? relied : &ignored);
}

// ---- Bit operations, shifts and rotates.

namespace {

// Pulls out a shared operand: (A & B) | (A & C) becomes A & (B | C), and the same with the two
// codes exchanged. The inner codes must be equal to each other and differ from the outer one. The
// four tests cover each position the shared operand can take.
tree distributeBitOperation(tree_code code, tree type, tree x, tree y) {
  const tree_code xc = codeOf(x);
  if (xc != codeOf(y) || xc == code || (xc != tree_code::bit_and_expr && xc != tree_code::bit_ior_expr))
    return nullptr;
  tree common = nullptr, left = nullptr, right = nullptr;
  if (same(op(x, 0), op(y, 0))) {
    common = op(x, 0), left = op(x, 1), right = op(y, 1);
  } else if (same(op(x, 0), op(y, 1))) {
    common = op(x, 0), left = op(x, 1), right = op(y, 0);
  } else if (same(op(x, 1), op(y, 0))) {
    common = op(x, 1), left = op(x, 0), right = op(y, 1);
  } else if (same(op(x, 1), op(y, 1))) {
    common = op(x, 1), left = op(x, 0), right = op(y, 0);
  } else {
    return nullptr;
  }
  return conv(type, f2(xc, type, common, f2(code, type, left, right)));
}

// (A & c1) | c2 with the masks simplified.
tree maskCanonicalisation(tree type, tree a, tree c1, tree c2) {
  const double_word m = lowMask(prec(type));
  const uint64_t l1 = icst(c1)->low, l2 = icst(c2)->low;
  const int64_t h1 = icst(c1)->high, h2 = icst(c2)->high;
  // If each bit that c1 lets through is set by c2 anyway, the value of a does not matter and the
  // result is c2.
  if ((l1 & l2) == l1 && (h1 & h2) == h1) return omit(type, c2, a);
  // Together the masks cover the whole type, so each bit that c1 clears is set again by c2 and the
  // inner mask is not needed.
  if (((l1 | l2) & m.low) == m.low && ((h1 | h2) & m.high) == m.high) return f2(tree_code::bit_ior_expr, type, a, c2);
  const uint64_t c1l = l1 & m.low, c2l = l2 & m.low;
  const int64_t c1h = h1 & m.high, c2h = h2 & m.high;
  // Bits of c1 that c2 sets anyway are removed from the inner mask.
  uint64_t c3l = c1l & ~c2l;
  int64_t c3h = c1h & ~c2h;
  // A full 8, 16, 32 or 64-bit mask is preferred to the minimal one if c1 has no bits above it. In
  // a 32-bit type (a & 0xF0) | 0x0F becomes (a & 0xFF) | 0x0F, where the inner mask is a plain
  // byte extraction.
  for (uint32_t w = 8; w <= 64 && w <= prec(type); w *= 2) {
    const double_word wm = lowMask(w);
    const bool lowSet = ((c1l | c2l) & wm.low) == wm.low && (uint64_t(c1h | c2h) & uint64_t(wm.high)) == uint64_t(wm.high);
    const bool above = (c1l & ~wm.low) != 0 || (uint64_t(c1h) & ~uint64_t(wm.high)) != 0;
    if (lowSet && !above) {
      c3l = wm.low;
      c3h = wm.high;
      break;
    }
  }
  // Returning null for an unchanged mask matters: rebuilding the same expression would let the
  // folder apply this rule to its own result again and again.
  if (c3l == c1l && c3h == c1h) return nullptr;
  return f2(tree_code::bit_ior_expr, type, f2(tree_code::bit_and_expr, type, a, build_int_cst_wide(type, c3l, c3h)),
            c2);
}

// The cheap identities come first, then absorption, factoring, rotates and finally regrouping. The
// rotate test has to precede the regrouping, which could pull the two shifts apart.
tree foldBitIor(tree type, tree x, tree y) {
  if (integer_all_onesp(y)) return omit(type, y, x);
  if (isZero(y) || same(x, y)) return plain(type, x);
  if (codeOf(x) == tree_code::bit_not_expr && same(op(x, 0), y)) return omit(type, allOnesOf(type), y);
  if (codeOf(y) == tree_code::bit_not_expr && same(op(y, 0), x)) return omit(type, allOnesOf(type), x);
  if (codeOf(x) == tree_code::bit_and_expr && isIntCst(op(x, 1)) && isIntCst(y))
    if (tree r = maskCanonicalisation(type, op(x, 0), conv(type, op(x, 1)), conv(type, y))) return r;
  if (codeOf(x) == tree_code::bit_and_expr) {
    if (same(op(x, 1), y)) return omit(type, y, op(x, 0));
    // Here the surviving operand is evaluated after the dropped one instead of before it, so the
    // two must be allowed to change places. The same test guards the other absorption rules.
    if (same(op(x, 0), y) && reorderable(op(x, 1), y)) return omit(type, y, op(x, 1));
  }
  if (codeOf(y) == tree_code::bit_and_expr) {
    if (same(op(y, 0), x) && reorderable(x, op(y, 1))) return omit(type, x, op(y, 1));
    if (same(op(y, 1), x) && reorderable(x, op(y, 0))) return omit(type, x, op(y, 0));
  }
  if (tree r = distributeBitOperation(tree_code::bit_ior_expr, type, x, y)) return r;
  // ~A | ~B becomes ~(A & B), with one complement instead of two.
  if (codeOf(x) == tree_code::bit_not_expr && codeOf(y) == tree_code::bit_not_expr)
    return fold_or_build1(tree_code::bit_not_expr, type,
                          build2_stat(tree_code::bit_and_expr, type, conv(type, op(x, 0)), conv(type, op(y, 0))));
  if (tree r = fold_rotate_from_shifts(tree_code::bit_ior_expr, type, x, y)) return r;
  return reassociate_operands(tree_code::bit_ior_expr, type, x, y);
}

tree foldBitXor(tree type, tree op0, tree op1, tree x, tree y) {
  if (isZero(y)) return plain(type, x);
  if (integer_all_onesp(y)) return fold_or_build1(tree_code::bit_not_expr, type, op0);
  if (same(x, y)) return omit(type, zeroOf(type), x);
  if (codeOf(x) == tree_code::bit_not_expr && same(op(x, 0), y)) return omit(type, allOnesOf(type), y);
  if (codeOf(y) == tree_code::bit_not_expr && same(op(y, 0), x)) return omit(type, allOnesOf(type), x);
  if (codeOf(x) == tree_code::bit_and_expr && codeOf(y) == tree_code::bit_and_expr && isIntCst(op(x, 1)) &&
      isIntCst(op(y, 1))) {
    // When the masks share no bit, no bit can be set on both sides, and exclusive or equals
    // inclusive or. (a & 0xF0) ^ (b & 0x0F) is folded again as an or, with the original operands.
    tree m = fold_int_const_binary(tree_code::bit_and_expr, op(x, 1), conv(typeField(op(x, 1)), op(y, 1)), 0);
    if (m && isZero(m)) return fold_binary_other(tree_code::bit_ior_expr, type, op0, op1);
  }
  if (codeOf(x) == tree_code::bit_ior_expr) {
    // (A | B) ^ A clears the bits of A and leaves the rest of B, which is B & ~A.
    if (same(op(x, 0), y)) return f2(tree_code::bit_and_expr, type, op(x, 1), notOf(typeField(y), y));
    if (same(op(x, 1), y)) return f2(tree_code::bit_and_expr, type, op(x, 0), notOf(typeField(y), y));
  }
  if (codeOf(y) == tree_code::bit_ior_expr) {
    if (same(op(y, 0), x)) return f2(tree_code::bit_and_expr, type, op(y, 1), notOf(typeField(x), x));
    if (same(op(y, 1), x)) return f2(tree_code::bit_and_expr, type, op(y, 0), notOf(typeField(x), x));
  }
  if (codeOf(x) == tree_code::bit_not_expr && codeOf(y) == tree_code::bit_not_expr)
    return f2(tree_code::bit_xor_expr, type, op(x, 0), op(y, 0));
  // The complement moves onto the constant, where it folds away: ~a ^ 5 becomes a ^ ~5.
  if (codeOf(x) == tree_code::bit_not_expr && isIntCst(y))
    return f2(tree_code::bit_xor_expr, type, op(x, 0), notOf(type, y));
  // Flipping the lowest bit of a value that has no other bit asks whether that bit was clear: (a &
  // 1) ^ 1 becomes (a & 1) == 0.
  if (codeOf(x) == tree_code::bit_and_expr && isOne(op(x, 1)) && isOne(y))
    return fold_or_build2(tree_code::eq_expr, type, x, zeroOf(typeField(x)));
  if (codeOf(x) == tree_code::bit_and_expr) {
    if (same(op(x, 1), y)) return f2(tree_code::bit_and_expr, type, notOf(type, op(x, 0)), y);
    if (same(op(x, 0), y) && reorderable(op(x, 1), y))
      return f2(tree_code::bit_and_expr, type, notOf(type, op(x, 1)), y);
  }
  if (codeOf(y) == tree_code::bit_and_expr) {
    if (same(op(y, 0), x)) return f2(tree_code::bit_and_expr, type, x, notOf(type, op(y, 1)));
    if (same(op(y, 1), x) && reorderable(x, op(y, 0)))
      return f2(tree_code::bit_and_expr, type, notOf(type, op(y, 0)), x);
  }
  if (tree r = fold_rotate_from_shifts(tree_code::bit_xor_expr, type, x, y)) return r;
  return reassociate_operands(tree_code::bit_xor_expr, type, x, y);
}

// (A << s) & c and (A >> s) & c: masks that only clear bits the shift
// already cleared.
bool shiftMaskRule(tree type, tree op0, tree op1, tree x, tree y, tree* result) {
  const tree_code sc = codeOf(x);
  if (sc != tree_code::lshift_expr && sc != tree_code::rshift_expr) return false;
  tree count = op(x, 1);
  tree xt = typeField(x);
  // The masks below are kept in a single 64-bit word, so wider types are refused. A count of 0 or
  // one not below the precision is refused next, which keeps the shifts that build the masks in
  // range.
  if (!fitsUnsignedWord(count) || !xt || prec(xt) > 64) return false;
  const uint64_t s = icst(count)->low;
  if (s == 0 || s >= prec(xt)) return false;
  if (!isIntCst(y) || !tree_fits_host_int_p(y, unsignedType(typeField(y)))) return false;
  const uint64_t c = icst(y)->low;
  tree shiftType = xt;
  const uint64_t low = (uint64_t{1} << s) - 1;
  // zerobits collects the positions the shift is known to fill with zeros. x << 4 gives 0xF; an
  // unsigned 32-bit x >> 24 gives 0xFFFFFF00.
  uint64_t zerobits = 0;
  if (sc == tree_code::lshift_expr) {
    zerobits = low;
  } else {
    uint32_t q = prec(xt);
    if (q == GET_MODE_BITSIZE(modeOf(xt))) {
      tree inner = op(x, 0);
      // A value widened from a narrower unsigned type has its zeros at the top of that narrower
      // type. For a 16-bit unsigned value shifted right by 4, q is 16 and the zeros are 0xF000.
      // The shift may then be done in the inner type, provided the count is smaller than its
      // width.
      if (codeOf(inner) == tree_code::nop_expr) {
        tree it = typeField(op(inner, 0));
        if (it && unsignedType(it) && prec(it) == GET_MODE_BITSIZE(modeOf(it)) && prec(it) < q) {
          q = prec(it);
          if (s < q) shiftType = it;
        }
      }
      zerobits = s < q ? low << (q - s) : 0;
      // A signed right shift fills with copies of the sign. If the mask reads none of those
      // positions, an unsigned shift gives the same result and the zeros may be counted on. If it
      // reads any, nothing is known about them.
      if (!unsignedType(shiftType) && q == prec(shiftType)) {
        if ((c & zerobits) == 0) shiftType = unsigned_variant_of_type(shiftType);
        else zerobits = 0;
      }
    }
  }
  // The mask keeps only positions that the shift has cleared, so the result is 0: (x << 4) & 0x0F.
  if ((c & zerobits) == c) {
    *result = omit(type, zeroOf(type), x);
    return true;
  }
  // Known zero bits may be added to the mask without changing the result. This is done only if it
  // completes a mask of 8, 16, 32 or 64 ones: (x << 4) & 0xF0 becomes (x << 4) & 0xFF.
  const uint64_t newmask = c | zerobits;
  if (newmask != c && (newmask & (newmask + 1)) == 0 &&
      (newmask == 0xFFu || newmask == 0xFFFFu || newmask == 0xFFFFFFFFu || newmask == ~uint64_t{0})) {
    tree s0 = op0;
    // The wider mask was justified by zeros that hold for shiftType, so the shift has to be
    // rebuilt in that type before the mask is applied.
    if (shiftType != xt)
      s0 = conv(type, fold_or_build2(sc, shiftType, conv(shiftType, op(x, 0)), count));
    tree mt = typeField(op1);
    *result = fold_or_build2(tree_code::bit_and_expr, type, conv(type, s0),
                             conv(type, fit_int_cst_to_type(mt, newmask, 0, 0, false)));
    return true;
  }
  return false;
}

tree foldBitAnd(tree type, tree op0, tree op1, tree x, tree y) {
  if (integer_all_onesp(y) || same(x, y)) return plain(type, x);
  if (isZero(y)) return omit(type, y, x);
  if (codeOf(x) == tree_code::bit_not_expr && same(op(x, 0), y)) return omit(type, zeroOf(type), y);
  if (codeOf(y) == tree_code::bit_not_expr && same(op(y, 0), x)) return omit(type, zeroOf(type), x);
  // Spreading the mask lets the constant part fold: (a | 0x0C) & 0x06 becomes (a & 0x06) | 0x04.
  if (codeOf(x) == tree_code::bit_ior_expr && isIntCst(op(x, 1)) && isIntCst(y))
    return conv(type, f2(tree_code::bit_ior_expr, type, f2(tree_code::bit_and_expr, type, op(x, 0), y),
                         f2(tree_code::bit_and_expr, type, op(x, 1), y)));
  if (codeOf(x) == tree_code::bit_ior_expr) {
    if (same(op(x, 1), y)) return omit(type, y, op(x, 0));
    if (same(op(x, 0), y) && reorderable(op(x, 1), y)) return omit(type, y, op(x, 1));
  }
  if (codeOf(y) == tree_code::bit_ior_expr) {
    if (same(op(y, 0), x) && reorderable(x, op(y, 1))) return omit(type, x, op(y, 1));
    if (same(op(y, 1), x) && reorderable(x, op(y, 0))) return omit(type, x, op(y, 0));
  }
  // Both a ^ 1 and ~a flip the lowest bit, so masking with 1 asks whether that bit of a is clear.
  // The result is the test (a & 1) == 0.
  if (isOne(y) && ((codeOf(x) == tree_code::bit_xor_expr && isOne(op(x, 1))) || codeOf(x) == tree_code::bit_not_expr)) {
    tree a = op(x, 0);
    tree at = typeField(a);
    return fold_or_build2(tree_code::eq_expr, type, fold_or_build2(tree_code::bit_and_expr, at, a, oneOf(at)),
                          zeroOf(at));
  }
  if (codeOf(x) == tree_code::bit_xor_expr) {
    if (same(op(x, 1), y)) return f2(tree_code::bit_and_expr, type, notOf(type, op(x, 0)), y);
    if (same(op(x, 0), y) && reorderable(op(x, 1), y))
      return f2(tree_code::bit_and_expr, type, notOf(type, op(x, 1)), y);
  }
  if (codeOf(y) == tree_code::bit_xor_expr) {
    if (same(op(y, 0), x)) return f2(tree_code::bit_and_expr, type, x, notOf(type, op(y, 1)));
    if (same(op(y, 1), x) && reorderable(x, op(y, 0)))
      return f2(tree_code::bit_and_expr, type, notOf(type, op(y, 0)), x);
  }
  if (tree r = distributeBitOperation(tree_code::bit_and_expr, type, x, y)) return r;
  // The operand is extended from an unsigned type of p bits, so its upper bits are already zero. A
  // mask that covers the low p bits then changes nothing: masking an 8-bit unsigned value with
  // 0xFF is just a conversion.
  if (isIntCst(y) && codeOf(x) == tree_code::nop_expr) {
    tree a = op(x, 0);
    tree at = typeField(a);
    const uint32_t p = prec(at);
    if (at && unsignedType(at) && isIntegralType(at) && p <= 31 && (icst(y)->low & lowMask(p).low) == lowMask(p).low)
      return conv(type, a);
  }
  if (codeOf(x) == tree_code::bit_not_expr && codeOf(y) == tree_code::bit_not_expr)
    return fold_or_build1(tree_code::bit_not_expr, type,
                          build2_stat(tree_code::bit_ior_expr, type, conv(type, op(x, 0)), conv(type, op(y, 0))));
  // Uses what is known of a pointer's alignment. If its value is 16k + 4 and the mask is 7, the
  // masked bits lie below the modulus 16 and are the same for each k, so the result is the
  // constant 4.
  if (isPointerType(typeField(x)) && fitsUnsignedWord(y)) {
    uint64_t residue = 0;
    const uint64_t modulus = pointer_modulus_and_residue(x, &residue);
    const uint64_t c = icst(y)->low;
    if (c < modulus) return build_int_cst_type(type, int64_t(residue & c));
  }
  tree r = nullptr;
  if (shiftMaskRule(type, op0, op1, x, y, &r)) return r;
  return reassociate_operands(tree_code::bit_and_expr, type, x, y);
}

// Handles shifts and rotates together. Until the rotates branch off, each rule has to hold for
// both or name the code it is for. The shift count y may have another type than the shifted value.
tree foldShift(tree_code code, tree type, tree op0, tree x, tree y) {
  const bool rotate = code == tree_code::lrotate_expr || code == tree_code::rrotate_expr;
  const uint64_t p = prec(type);
  if (rotate && integer_all_onesp(x)) return omit(type, x, y);
  // A signed right shift of -1 fills with ones and stays -1. The count must be known not to be
  // negative before it can be dropped.
  if (code == tree_code::rshift_expr && !unsignedType(type) && integer_all_onesp(x) &&
      tree_expr_known_nonnegative_warn(y))
    return omit(type, x, y);
  if (isZero(y)) return plain(type, x);
  if (isZero(x)) return omit(type, x, y);
  // A negative constant count is not given a meaning here; the shift stays as written, and the
  // rules below can assume a count that is not negative.
  if (isIntCst(y) && tree_int_cst_sign(y) < 0) return nullptr;
  // Adds the counts of two equal shifts. With 32 bits and counts 20 and 15 the sum is 35: a rotate
  // uses 35 % 32 = 3, a left or unsigned right shift gives 0, and a signed right shift uses 31,
  // which leaves copies of the sign. op0 is matched unstripped, so a conversion between the shifts
  // blocks the rule.
  if (codeOf(op0) == code && fitsSignedWord(y) && fitsSignedWord(op(op0, 1))) {
    const int64_t c1 = int_cst_value(op(op0, 1)), c2 = int_cst_value(y);
    if (c1 >= 0 && uint64_t(c1) < p && uint64_t(c2) < p) {
      uint64_t n = uint64_t(c1 + c2);
      tree a = op(op0, 0);
      if (n >= p) {
        if (rotate) n %= p;
        else if (unsignedType(type) || code == tree_code::lshift_expr) return omit(type, zeroOf(type), a);
        else n = p - 1;
      }
      return f2(code, type, a, build_int_cst_type(typeField(y), int64_t(n)));
    }
  }
  if (!rotate) {
    // Shifting out and back by the same count just clears bits. (a >> 4) << 4 is a & ~0xF. The
    // opposite order needs an unsigned type, since a signed right shift would copy the sign into
    // the top.
    if (((code == tree_code::lshift_expr && codeOf(x) == tree_code::rshift_expr) ||
         (code == tree_code::rshift_expr && unsignedType(type) && codeOf(x) == tree_code::lshift_expr)) &&
        fitsSignedWord(y) && fitsSignedWord(op(x, 1))) {
      const int64_t c1 = int_cst_value(op(x, 1)), c2 = int_cst_value(y);
      if (c1 == c2 && c1 >= 0 && uint64_t(c1) < p) {
        tree mask = fold_int_const_binary(code, build_int_cst_type(type, -1), conv(type, y), 0);
        if (mask) return f2(tree_code::bit_and_expr, type, op(x, 0), mask);
      }
    }
    // Moves the shift inside the mask so that the mask constant can be folded: (a & 0xF) << 4
    // becomes (a << 4) & 0xF0.
    if (codeOf(x) == tree_code::bit_and_expr && isIntCst(op(x, 1)) && isIntCst(y))
      return fold_binary(tree_code::bit_and_expr, type, f2(code, type, op(x, 0), y),
                         fold_or_build2(code, type, conv(type, op(x, 1)), y));
    return nullptr;
  }
  // Left rotates by a constant are restated as right rotates, 8 to the left in 32 bits being 24 to
  // the right. The rules that follow then need to know just one direction.
  if (code == tree_code::lrotate_expr && isIntCst(y)) {
    tree yt = typeField(y);
    tree count = fold_int_const_binary(tree_code::minus_expr, build_int_cst_type(yt, int64_t(p)), y, 0);
    if (count) return fold_or_build2(tree_code::rrotate_expr, type, op0, count);
  }
  if (code == tree_code::rrotate_expr && isIntCst(y)) {
    const tree_code xc = codeOf(x);
    if ((xc == tree_code::bit_and_expr || xc == tree_code::bit_ior_expr || xc == tree_code::bit_xor_expr) &&
        isIntCst(op(x, 1)))
      return f2(xc, type, fold_or_build2(tree_code::rrotate_expr, type, conv(type, op(x, 0)), y),
                fold_or_build2(tree_code::rrotate_expr, type, conv(type, op(x, 1)), y));
    // Two right rotates that add up to the full width, such as 8 and 24 in 32 bits, bring each bit
    // back to its place.
    if (xc == tree_code::rrotate_expr && isIntCst(op(x, 1)) && icst(y)->high == 0 && icst(op(x, 1))->high == 0 &&
        icst(y)->low + icst(op(x, 1))->low == p)
      return conv(type, op(x, 0));
  }
  return nullptr;
}

}  // namespace

// Recognises a rotate written as two opposite shifts of the same value. The shifted halves do not
// overlap, so the code that joins them makes no difference to the result, and the parameter plays
// no part.
tree fold_rotate_from_shifts(tree_code code, tree type, tree x, tree y) {
  (void)code;
  const tree_code xc = codeOf(x), yc = codeOf(y);
  const bool pair = (xc == tree_code::lshift_expr && yc == tree_code::rshift_expr) ||
                    (xc == tree_code::rshift_expr && yc == tree_code::lshift_expr);
  if (!pair || !same(op(x, 0), op(y, 0))) return nullptr;
  tree a = op(x, 0);
  tree r = typeField(a);
  // The value must be unsigned, since a signed right shift would bring in copies of the sign, and
  // must fill its machine mode, so that the bits leaving one end are those that enter at the
  // other.
  if (!r || !unsignedType(r) || prec(r) != GET_MODE_PRECISION(modeOf(r))) return nullptr;
  const uint64_t p = prec(r);
  tree t01 = strip_nops(op(x, 1)), t11 = strip_nops(op(y, 1));
  const bool xLeft = xc == tree_code::lshift_expr;
  auto build = [&](tree_code rc, tree count) { return conv(type, build2_stat(rc, r, a, count)); };
  auto isPrecision = [&](tree t) { return isIntCst(t) && icst(t)->high == 0 && icst(t)->low == p; };
  // Constant counts must add up to the width: for 32 bits, (a << 8) | (a >> 24) becomes a left
  // rotate by 8. The count of the left shift is the one used.
  if (isIntCst(t01) && isIntCst(t11) && icst(t01)->high == 0 && icst(t11)->high == 0 &&
      icst(t01)->low + icst(t11)->low == p)
    return build(tree_code::lrotate_expr, xLeft ? t01 : t11);
  // The variable form (a << n) | (a >> (32 - n)). The plain count n belongs to x, so the rotate
  // goes in the direction of x's shift. The test after this one is its mirror, with the difference
  // in x and the direction taken from y.
  if (codeOf(t11) == tree_code::minus_expr && isPrecision(strip_nops(op(t11, 0))) &&
      same(strip_nops(op(t11, 1)), t01))
    return build(xLeft ? tree_code::lrotate_expr : tree_code::rrotate_expr, t01);
  if (codeOf(t01) == tree_code::minus_expr && isPrecision(strip_nops(op(t01, 0))) &&
      same(strip_nops(op(t01, 1)), t11))
    return build(xLeft ? tree_code::rrotate_expr : tree_code::lrotate_expr, t11);
  return nullptr;
}

// ---- Truth operations and comparisons.

namespace {

// The integer 1, or for a boolean operand the boolean true.
bool isTruthOne(tree t) {
  return isOne(t) || (isIntCst(t) && typeField(t) && codeOf(typeField(t)) == tree_code::boolean_type && !isZero(t));
}

tree foldTruthAnd(tree_code code, tree type, tree x, tree y) {
  // The left operand is false, so the right one would not have been evaluated. It can be dropped
  // outright, without the care for side effects that the non-short-circuit code needs further
  // down.
  if (code == tree_code::truth_andif_expr && isZero(x)) return conv(type, x);
  if (isIntCst(x) && !isZero(x)) return plain(type, y);
  if (isIntCst(y) && !isZero(y) && (code != tree_code::truth_andif_expr || !sideEffects(x))) return plain(type, x);
  if (isZero(y)) return omit(type, y, x);
  if (code == tree_code::truth_and_expr && isZero(x)) return omit(type, x, y);
  if (codeOf(x) == tree_code::truth_not_expr && same(op(x, 0), y)) return omit(type, truth(type, false), y);
  if (codeOf(y) == tree_code::truth_not_expr && same(op(y, 0), x)) return omit(type, truth(type, false), x);
  // Each operand is tried as the bound for the other. a < x && a + 1 > y becomes a < x && a >= y,
  // which saves the addition. Operands with side effects are excluded because the rewritten test
  // repeats parts of them.
  if (!sideEffects(x) && !sideEffects(y)) {
    tree t = fold_inequality_using_bound(x, y);
    if (t && t != x) return fold_or_build2(code, type, t, y);
    t = fold_inequality_using_bound(y, x);
    if (t && t != y) return fold_or_build2(code, type, x, t);
  }
  return nullptr;
}

tree foldTruthOr(tree_code code, tree type, tree x, tree y) {
  // The mirror of the rule in foldTruthAnd: a true left operand settles the result and the right
  // one would not run.
  if (code == tree_code::truth_orif_expr && isIntCst(x) && !isZero(x)) return conv(type, x);
  if (isZero(x)) return plain(type, y);
  if (isZero(y) && (code != tree_code::truth_orif_expr || !sideEffects(x))) return plain(type, x);
  if (isIntCst(y) && !isZero(y)) return omit(type, y, x);
  if (code == tree_code::truth_or_expr && isIntCst(x) && !isZero(x)) return omit(type, x, y);
  if (codeOf(x) == tree_code::truth_not_expr && same(op(x, 0), y)) return omit(type, truth(type, true), y);
  if (codeOf(y) == tree_code::truth_not_expr && same(op(y, 0), x)) return omit(type, truth(type, true), x);
  return nullptr;
}

tree foldTruthXor(tree type, tree x, tree y) {
  if (isZero(y)) return plain(type, x);
  // Exclusive or with true is a negation. A boolean operand goes through invert_truth_value, which
  // suits its all-ones form of true; others get a truth_not_expr in their own type.
  if (isTruthOne(y)) {
    tree xt = typeField(x);
    tree n = xt && codeOf(xt) == tree_code::boolean_type ? invert_truth_value(x)
                                                          : fold_or_build1(tree_code::truth_not_expr, xt, x);
    return plain(type, n);
  }
  if (same(x, y)) return omit(type, truth(type, false), x);
  if (codeOf(x) == tree_code::truth_not_expr && same(op(x, 0), y)) return omit(type, truth(type, true), y);
  if (codeOf(y) == tree_code::truth_not_expr && same(op(y, 0), x)) return omit(type, truth(type, true), x);
  return nullptr;
}

bool wordsEqual(tree c, const double_word& v) { return icst(c)->low == v.low && icst(c)->high == v.high; }

// The comparisons with the extreme values of the constant's type.
bool extremeValueRule(tree_code code, tree type, tree op0, tree op1, tree x, tree y, tree* result) {
  // Applies when y is an integer constant at or next to a limit of its type. Such comparisons are
  // always true, always false, or the same as an equality test. For 8 bits the limits are 0 and
  // 255 unsigned, or -128 and 127 signed.
  tree t = typeField(y);
  if (!isIntCst(y) || !(isIntegralType(t) || isPointerType(t))) return false;
  const uint32_t w = prec(t);
  if (w == 0 || w > 128) return false;
  const bool u = unsignedType(t);
  const double_word m = lowMask(w);
  const double_word smax = lowMask(w - 1);
  double_word max = u ? m : smax;
  // The signed minimum is the complement of the signed maximum.
  const double_word min = u ? double_word{0, 0} : double_word{~smax.low, ~smax.high};
  auto add = [&](const double_word& a, int64_t d) {
    double_word r{};
    double_word_add(a.low, a.high, uint64_t(d), d < 0 ? -1 : 0, &r.low, &r.high, false);
    return r;
  };
  // The neighbours are computed as 128-bit numbers, one step inside each limit, so no wrapping can
  // occur.
  const double_word maxm1 = add(max, -1), minp1 = add(min, 1);
  tree one = global_tree(kTreeGlobalIntegerOne);
  auto ypm = [&](tree_code c) { return fold_int_const_binary(c, y, conv(t, one), 0); };
  // At the maximum, x > max is false and x <= max is true whatever x is, while x >= max can only
  // mean equality and x < max inequality.
  if (wordsEqual(y, max)) {
    switch (code) {
      case tree_code::gt_expr: *result = omit(type, truth(type, false), x); return true;
      case tree_code::ge_expr: *result = fold_or_build2(tree_code::eq_expr, type, op0, op1); return true;
      case tree_code::le_expr: *result = omit(type, truth(type, true), x); return true;
      case tree_code::lt_expr: *result = fold_or_build2(tree_code::ne_expr, type, op0, op1); return true;
      default: return false;
    }
  }
  // One below the maximum just a single value lies above: for unsigned 8 bits, x > 254 becomes x
  // == 255 and x <= 254 becomes x != 255. Adding 1 to y cannot overflow here.
  if (icst(y)->high == maxm1.high && icst(y)->low == maxm1.low) {
    if (code == tree_code::gt_expr || code == tree_code::le_expr) {
      *result = fold_or_build2(code == tree_code::gt_expr ? tree_code::eq_expr : tree_code::ne_expr, type,
                               conv(t, x), ypm(tree_code::plus_expr));
      return true;
    }
    return false;
  }
  if (wordsEqual(y, min)) {
    switch (code) {
      case tree_code::lt_expr: *result = omit(type, truth(type, false), x); return true;
      case tree_code::le_expr: *result = fold_or_build2(tree_code::eq_expr, type, op0, op1); return true;
      case tree_code::ge_expr: *result = omit(type, truth(type, true), x); return true;
      case tree_code::gt_expr: *result = fold_or_build2(tree_code::ne_expr, type, op0, op1); return true;
      default: return false;
    }
  }
  // The counterpart at the low end: for unsigned values x >= 1 becomes x != 0 and x < 1 becomes x
  // == 0.
  if (wordsEqual(y, minp1)) {
    if (code == tree_code::ge_expr || code == tree_code::lt_expr) {
      *result = fold_or_build2(code == tree_code::ge_expr ? tree_code::ne_expr : tree_code::eq_expr, type,
                               conv(t, x), ypm(tree_code::minus_expr));
      return true;
    }
    return false;
  }
  // The signed maximum splits an unsigned type by its top bit. For 8 bits, x <= 127 means that the
  // top bit is clear, so it becomes a signed x >= 0, and x > 127 becomes x < 0. The type must fill
  // its mode for that bit to be the sign.
  if (wordsEqual(y, smax) && u && isIntegralType(t) && w == GET_MODE_BITSIZE(modeOf(t)) &&
      (code == tree_code::le_expr || code == tree_code::gt_expr)) {
    tree s = signed_variant_of_type(t);
    *result = fold_or_build2(code == tree_code::le_expr ? tree_code::ge_expr : tree_code::lt_expr, type, conv(s, x),
                             zeroOf(s));
    return true;
  }
  return false;
}

tree foldRelational(tree_code code, tree type, tree op0, tree op1, tree x, tree y) {
  // Compares x plus or minus a real constant with x itself. Rounding may leave the sum equal to x,
  // so x + 1.0 > x is not decided, but x + 1.0 < x is false and x + 1.0 >= x is true. The last
  // needs x not to be a NaN, as a NaN makes every ordered comparison false.
  if ((codeOf(x) == tree_code::plus_expr || codeOf(x) == tree_code::minus_expr) && same(op(x, 0), y) &&
      isRealCst(op(x, 1)) && !honoursSnans(modeOf(typeField(x)))) {
    const bool negative = tree_as<tree_real_cst>(op(x, 1))->value->sign;
    // Subtracting a negative constant raises the value just as adding a positive one does, so the
    // code and the sign are combined into one direction.
    const bool up = (codeOf(x) == tree_code::plus_expr) != negative;
    const bool nans = honoursNans(modeOf(typeField(y)));
    if (code == tree_code::gt_expr && !up) return truth(type, false);
    if (code == tree_code::lt_expr && up) return truth(type, false);
    if (code == tree_code::le_expr && !up && !nans) return truth(type, true);
    if (code == tree_code::ge_expr && up && !nans) return truth(type, true);
  }
  tree r = nullptr;
  if (extremeValueRule(code, type, op0, op1, x, y, &r)) return r;
  if (code == tree_code::le_expr) {
    // |A| <= c as the range -c <= A <= c holds only where |A| cannot wrap:
    // the absolute value of the smallest signed integer is itself, and
    // -c of an unsigned c is no lower bound; integers keep the test.
    tree at = codeOf(x) == tree_code::abs_expr ? typeField(op(x, 0)) : nullptr;
    const bool absWraps = isIntegralType(at);
    // The operand appears twice in the range test, so it must have no side effects. The negated
    // constant must also exist without overflow.
    if (isIntCst(y) && codeOf(x) == tree_code::abs_expr && !sideEffects(x) && !absWraps) {
      tree a = op(x, 0);
      tree ny = negate_expression(y);
      if (isIntCst(ny) && !overflowOf(ny))
        return fold_or_build2(tree_code::truth_andif_expr, type, build2_stat(tree_code::ge_expr, type, a, ny),
                              build2_stat(tree_code::le_expr, type, a, y));
    }
    return nullptr;
  }
  // The remaining rules are for less-than and greater-or-equal, the two codes that still reach
  // this point.
  if (code == tree_code::gt_expr) return nullptr;
  const bool zeroY = isZero(y) || isRealZero(y);
  if (zeroY) {
    bool relied = false;
    // For an x that is never negative, x < 0 is false even if x is a NaN. x >= 0 is true only
    // without NaNs, since a NaN fails that test too.
    const bool nanFree = isZero(y) || !honoursNans(modeOf(typeField(x)));
    if ((code == tree_code::lt_expr || nanFree) && tree_expr_known_nonnegative(x, &relied)) {
      if (relied)
        raise_fold_overflow_warning(
            "assuming signed overflow does not occur when simplifying comparison of absolute value and zero", 2);
      return omit(type, truth(type, code == tree_code::ge_expr), x);
    }
  }
  tree xt = typeField(x);
  if (unsignedType(xt) && isIntegralType(xt)) {
    tree shift = y;
    if (codeOf(shift) == tree_code::convert_expr || codeOf(shift) == tree_code::nop_expr) shift = op(shift, 0);
    // Replaces building a power of two by a shift of x: x < (1 << n) becomes (x >> n) == 0, and >=
    // becomes != 0. For x = 5 and n = 2, 5 >> 2 is 1, which agrees with 5 >= 4. x must be
    // unsigned.
    if (codeOf(shift) == tree_code::lshift_expr && isOne(op(shift, 0)))
      return build2_stat(code == tree_code::lt_expr ? tree_code::eq_expr : tree_code::ne_expr, type,
                         build2_stat(tree_code::rshift_expr, xt, x, op(shift, 1)), zeroOf(xt));
  }
  return nullptr;
}

// Accepts the address of a variable or function whose storage is known to be its own. External,
// weak and aliased declarations are refused, because two such names may turn out to share an
// address, and foldEquality decides by identity alone.
bool isAddressOfPlainDecl(tree t) {
  if (codeOf(t) != tree_code::addr_expr) return false;
  tree d = op(t, 0);
  if (!d || (codeOf(d) != tree_code::var_decl && codeOf(d) != tree_code::function_decl)) return false;
  const auto* dc = tree_as<tree_decl_common>(d);
  if (dc->flags2 & kDeclExternal) return false;
  if (codeOf(d) == tree_code::var_decl && (tree_as<tree_var_decl>(d)->var_flags & kVarWeak)) return false;
  return !lookup_attribute("alias", dc->attributes);
}

// The order of the rules matters: the boolean and address cases come first, then those that move
// constants across the comparison, then the single-bit forms, and last the ones that need a
// matching shape on both sides. Null leaves the comparison as it is.
tree foldEquality(tree_code code, tree type, tree op0, tree op1, tree x, tree y) {
  (void)op0;
  (void)op1;
  const bool eq = code == tree_code::eq_expr;
  const tree_code inv = eq ? tree_code::ne_expr : tree_code::eq_expr;
  tree xt = typeField(x), yt = typeField(y);
  const tree_code xc = codeOf(x), yc = codeOf(y);
  const bool boolX = xt && codeOf(xt) == tree_code::boolean_type;
  if (boolX && ((!eq && isZero(y)) || (eq && isTruthOne(y)))) return plain(type, x);
  if (boolX && ((!eq && isTruthOne(y)) || (eq && isZero(y))))
    return fold_or_build1(tree_code::truth_not_expr, type, conv(type, x));
  if (isAddressOfPlainDecl(x) && isAddressOfPlainDecl(y))
    return truth(type, (op(x, 0) == op(y, 0)) == eq);
  // Moves a constant to the other side: x + 3 == 10 becomes x == 7. If computing the new constant
  // overflows, the comparison is kept.
  if (isIntCst(y) && (xc == tree_code::plus_expr || xc == tree_code::minus_expr) && isIntCst(op(x, 1))) {
    tree c = fold_int_const_binary(xc == tree_code::plus_expr ? tree_code::minus_expr : tree_code::plus_expr,
                                   conv(xt, y), conv(xt, op(x, 1)), 0);
    if (c && isIntCst(c) && !overflowOf(c)) return fold_or_build2(code, type, op(x, 0), c);
  }
  if (isIntCst(y) && xc == tree_code::negate_expr) {
    tree ny = negate_expression(y);
    if (isIntCst(ny) && !overflowOf(ny)) return fold_or_build2(code, type, op(x, 0), ny);
  }
  // Exclusive or undoes itself, so the constant can cross without any overflow test: (x ^ 5) == 3
  // becomes x == 6.
  if (isIntCst(y) && xc == tree_code::bit_xor_expr && isIntCst(op(x, 1)))
    return fold_or_build2(code, type, op(x, 0), fold_or_build2(tree_code::bit_xor_expr, xt, conv(xt, y), op(x, 1)));
  // x + c == x depends only on whether c is zero, even when the sum wraps. Both operands are
  // passed on so that their side effects survive.
  if ((xc == tree_code::plus_expr || xc == tree_code::minus_expr) && same(op(x, 0), y) && isIntCst(op(x, 1)) &&
      (isIntegralType(xt) || isPointerType(xt))) {
    tree boolT = global_tree(kTreeGlobalBooleanType);
    const bool zeroC = isZero(op(x, 1));
    const bool value = eq ? zeroC : !zeroC;
    return result_keeping_two_operands(type, make_boolean_constant(value, boolT), op(x, 0), y);
  }
  if (xc == tree_code::minus_expr && isZero(y)) return fold_or_build2(code, type, op(x, 0), op(x, 1));
  if (xc == tree_code::abs_expr && (isZero(y) || isRealZero(y))) return fold_or_build2(code, type, op(x, 0), y);
  // Rewrites ((1 << n) & a) == 0 as ((a >> n) & 1) == 0, so that the mask becomes a constant which
  // later rules can recognise. The loop looks for the shifted 1 on either side of the and.
  if (xc == tree_code::bit_and_expr && isZero(y)) {
    tree s0 = op(x, 0), s1 = op(x, 1);
    for (int side = 0; side < 2; ++side) {
      tree shift = side == 0 ? s0 : s1, other = side == 0 ? s1 : s0;
      if (codeOf(shift) == tree_code::lshift_expr && isOne(op(shift, 0))) {
        tree st = typeField(shift);
        tree bit = fold_or_build2(tree_code::bit_and_expr, xt,
                                  conv(xt, fold_or_build2(tree_code::rshift_expr, st, conv(st, other), op(shift, 1))),
                                  oneOf(xt));
        return fold_or_build2(code, type, conv(yt, bit), y);
      }
    }
  }
  // Only whether the remainder is zero matters, and for a power of two that is the same signed or
  // unsigned. The unsigned form can then be turned into a mask by foldModulus.
  if (isZero(y) && isModulusCode(xc) && !unsignedType(xt) && singleBit(op(x, 1))) {
    tree u = unsigned_variant_of_type(xt);
    return fold_or_build2(code, type, fold_or_build2(xc, u, conv(u, op(x, 0)), conv(u, op(x, 1))), conv(u, y));
  }
  // Applies the mask before the shift instead of after it. For ((a >> 3) & 4) == 0, k is 2, and 2
  // + 3 is inside a 32-bit type, so the test becomes (a & 32) == 0.
  if (isZero(y) && xc == tree_code::bit_and_expr && singleBit(op(x, 1)) &&
      codeOf(op(x, 0)) == tree_code::rshift_expr && lowBelow(op(op(x, 0), 1), prec(xt))) {
    tree a = op(op(x, 0), 0);
    tree c1 = op(op(x, 0), 1), c2 = op(x, 1);
    const uint64_t k = uint64_t(int_cst_exact_log2(c2));
    if (k + icst(c1)->low < prec(xt))
      return fold_or_build2(code, type,
                            fold_or_build2(tree_code::bit_and_expr, xt, conv(xt, a),
                                           fold_or_build2(tree_code::lshift_expr, xt, conv(xt, c2), c1)),
                            conv(xt, y));
    // The tested bit lies beyond the original value. A signed shift filled it with the sign, so
    // this is a sign test; an unsigned shift filled it with zero, so the answer is constant. An
    // example is bit 2 of a 32-bit a >> 30.
    if (!unsignedType(xt))
      return fold_or_build2(eq ? tree_code::ge_expr : tree_code::lt_expr, type, a, zeroOf(typeField(a)));
    return omit(type, truth(type, eq), a);
  }
  if (!eq && isZero(y) && xc == tree_code::bit_and_expr && isOne(op(x, 1))) return conv(type, x);
  // With a single-bit mask the result is either 0 or that bit, so (a & 8) == 8 is the same as (a &
  // 8) != 0. Tests against zero are what the other rules look for.
  if (xc == tree_code::bit_and_expr && singleBit(op(x, 1)) && isIntCst(y) && tree_int_cst_same_p(op(x, 1), conv(typeField(op(x, 1)), y)))
    return fold_or_build2(inv, type, x, zeroOf(xt));
  if (tree r = sign_test_for_single_bit(code, x, y, type)) return r;
  // If y has a bit that the mask clears, the two sides cannot be equal: (a & 4) == 3 is false for
  // every a.
  if (isIntCst(y) && xc == tree_code::bit_and_expr && isIntCst(op(x, 1))) {
    tree c1 = op(x, 1);
    tree m = fold_int_const_binary(tree_code::bit_and_expr, conv(xt, y), conv(xt, notOf(typeField(c1), c1)), 0);
    if (m && isIntCst(m) && !isZero(m)) return omit(type, truth(type, !eq), x);
  }
  // The opposite case: the or sets a bit that y lacks, so (a | 4) == 3 is false for every a.
  if (isIntCst(y) && xc == tree_code::bit_ior_expr && isIntCst(op(x, 1))) {
    tree c1 = op(x, 1);
    tree m = fold_int_const_binary(tree_code::bit_and_expr, conv(xt, c1), conv(xt, notOf(yt, y)), 0);
    if (m && isIntCst(m) && !isZero(m)) return omit(type, truth(type, !eq), x);
  }
  // Shifting right by the precision less one leaves just the top bit, so for 32 bits (a >> 31) ==
  // 0 asks whether a, read as signed, is at least 0.
  if (isZero(y) && xc == tree_code::rshift_expr && isIntCst(op(x, 1)) && icst(op(x, 1))->high == 0) {
    tree a = op(x, 0);
    tree at = typeField(a);
    if (at && prec(at) > 0 && icst(op(x, 1))->low == prec(at) - 1) {
      tree s = unsignedType(at) ? signed_variant_of_type(at) : at;
      return fold_or_build2(eq ? tree_code::ge_expr : tree_code::lt_expr, type, conv(s, a), zeroOf(s));
    }
  }
  // Two values have an exclusive or of zero exactly when they are equal.
  if (isZero(y) && xc == tree_code::bit_xor_expr) return fold_or_build2(code, type, op(x, 0), op(x, 1));
  if (!isZero(y) && xc == tree_code::bit_xor_expr && same(op(x, 1), y))
    return fold_or_build2(code, type, op(x, 0), zeroOf(yt));
  if (xc == tree_code::bit_xor_expr && same(op(x, 0), y) && reorderable(op(x, 1), y))
    return fold_or_build2(code, type, op(x, 1), zeroOf(yt));
  // With a single-bit mask, a complemented bit being zero means that the bit itself is set: (~a &
  // 4) == 0 becomes (a & 4) != 0.
  if (isZero(y) && xc == tree_code::bit_and_expr && codeOf(op(x, 0)) == tree_code::bit_not_expr &&
      singleBit(op(x, 1)))
    return fold_or_build2(inv, type, fold_or_build2(tree_code::bit_and_expr, xt, conv(xt, op(op(x, 0), 0)), op(x, 1)),
                          y);
  if (isZero(y) && xc == tree_code::bit_xor_expr && codeOf(op(x, 0)) == tree_code::bit_and_expr &&
      singleBit(op(x, 1)) && isIntCst(op(op(x, 0), 1)) && tree_int_cst_same_p(op(x, 1), op(op(x, 0), 1)))
    return fold_or_build2(inv, type, op(x, 0), zeroOf(typeField(op(x, 0))));
  // Flipping the tested bit reverses the test: ((a ^ 4) & 4) == 0 becomes (a & 4) != 0.
  if (isZero(y) && xc == tree_code::bit_and_expr && codeOf(op(x, 0)) == tree_code::bit_xor_expr &&
      singleBit(op(x, 1)) && isIntCst(op(op(x, 0), 1)) && tree_int_cst_same_p(op(x, 1), op(op(x, 0), 1))) {
    tree a = op(op(x, 0), 0);
    tree at = typeField(a);
    return fold_or_build2(inv, type, fold_or_build2(tree_code::bit_and_expr, at, a, conv(at, op(x, 1))), zeroOf(at));
  }
  if (isZero(y) && tree_expr_known_nonzero_warn(x)) return omit(type, truth(type, !eq), x);
  if (xc == tree_code::negate_expr) {
    if (yc == tree_code::negate_expr) return fold_or_build2(code, type, op(x, 0), op(y, 0));
    return nullptr;
  }
  if (xc == tree_code::bit_and_expr) {
    if (yc != tree_code::bit_and_expr) return nullptr;
    tree common = nullptr, a = nullptr, bb = nullptr;
    // Two values masked alike are equal when they differ in no masked bit: (a & c) == (b & c)
    // becomes ((a ^ b) & c) == 0. The shared operand may stand on either side of each and.
    if (same(op(x, 1), op(y, 1))) common = op(x, 1), a = op(x, 0), bb = op(y, 0);
    else if (same(op(x, 1), op(y, 0))) common = op(x, 1), a = op(x, 0), bb = op(y, 1);
    else if (same(op(x, 0), op(y, 1))) common = op(x, 0), a = op(x, 1), bb = op(y, 0);
    else if (same(op(x, 0), op(y, 0))) common = op(x, 0), a = op(x, 1), bb = op(y, 1);
    if (!common) return nullptr;
    return fold_or_build2(code, type,
                          f2(tree_code::bit_and_expr, xt, f2(tree_code::bit_xor_expr, xt, a, bb), common), zeroOf(xt));
  }
  if (xc == tree_code::bit_xor_expr && yc == tree_code::bit_xor_expr) {
    // A shared operand of two exclusive ors cancels, wherever it stands. With two different
    // constants, the rule at the end joins them on one side: (a ^ c1) == (b ^ c2) becomes (a ^ (c1
    // ^ c2)) == b.
    if (same(op(x, 1), op(y, 1))) return fold_or_build2(code, type, op(x, 0), op(y, 0));
    if (same(op(x, 1), op(y, 0))) return fold_or_build2(code, type, op(x, 0), op(y, 1));
    if (same(op(x, 0), op(y, 1))) return fold_or_build2(code, type, op(x, 1), op(y, 0));
    if (same(op(x, 0), op(y, 0))) return fold_or_build2(code, type, op(x, 1), op(y, 1));
    if (isIntCst(op(x, 1)) && isIntCst(op(y, 1)))
      return fold_or_build2(code, type,
                            f2(tree_code::bit_xor_expr, xt, op(x, 0), f2(tree_code::bit_xor_expr, xt, op(x, 1), op(y, 1))),
                            conv(xt, op(y, 0)));
  }
  return nullptr;
}

}  // namespace

// Turns a test of the top bit into a sign test: for 32 bits (a & 0x80000000) == 0 becomes a signed
// a >= 0, and != becomes a < 0. Null is returned unless the mask is a single bit that is the sign
// bit of the masked value.
tree sign_test_for_single_bit(tree_code code, tree x, tree y, tree type) {
  if ((code != tree_code::eq_expr && code != tree_code::ne_expr) || codeOf(x) != tree_code::bit_and_expr ||
      !isZero(y) || !singleBit(op(x, 1)))
    return nullptr;
  tree a = expr_for_sign_bit_constant(op(x, 0), op(x, 1));
  if (!a) return nullptr;
  tree at = typeField(a);
  // The signed comparison looks at the top bit of the machine mode, so the type has to fill its
  // mode.
  if (!at || prec(at) != GET_MODE_BITSIZE(modeOf(at))) return nullptr;
  tree s = signed_variant_of_type(at);
  return fold_or_build2(code == tree_code::eq_expr ? tree_code::ge_expr : tree_code::lt_expr, type, conv(s, a),
                        zeroOf(s));
}

// Given the bound a < x and the inequality a + 1 > y, returns a >= y. The bound shows that a is
// below some other value, so a + 1 cannot have overflowed. Either comparison may also be written
// the other way round. Null means that the pair does not fit.
tree fold_inequality_using_bound(tree ineq, tree bound) {
  if (!ineq || !bound) return nullptr;
  tree a;
  if (codeOf(bound) == tree_code::lt_expr) a = op(bound, 0);
  else if (codeOf(bound) == tree_code::gt_expr) a = op(bound, 1);
  else return nullptr;
  tree t = typeField(a);
  if (!isIntegralType(t) && !isPointerType(t)) return nullptr;
  tree a1, yv;
  if (codeOf(ineq) == tree_code::lt_expr) a1 = op(ineq, 1), yv = op(ineq, 0);
  else if (codeOf(ineq) == tree_code::gt_expr) a1 = op(ineq, 0), yv = op(ineq, 1);
  else return nullptr;
  if (typeField(a1) != t) return nullptr;
  tree diff;
  if (isPointerType(t)) {
    // Pointers are subtracted as signed sizes, since their difference is not itself a pointer.
    tree ss = global_tree(kTreeGlobalSignedSizeType);
    diff = fold_binary(tree_code::minus_expr, ss, conv(ss, a1), conv(ss, a));
  } else {
    diff = fold_binary(tree_code::minus_expr, t, a1, a);
  }
  // The difference must fold to exactly the constant 1; a difference that is not known at this
  // point is not enough.
  if (!diff || !isOne(diff)) return nullptr;
  return fold_or_build2(tree_code::ge_expr, typeField(ineq), a, yv);
}

// Chooses the rules by the code after stripping conversions from both operands. Null means that
// nothing applied, including a missing operand or too deep a recursion, so a caller must be able
// to build the expression itself.
tree fold_binary_other(tree_code code, tree type, tree op0, tree op1) {
  if (!op0 || !op1) return nullptr;
  FoldRecursionScope guard;
  if (!guard.entered) return nullptr;
  // Comparisons, minimum and maximum depend on how the values are ordered, so just those
  // conversions that keep the signedness may be looked through. The other codes may ignore any
  // no-op conversion.
  const bool signStrip = tree_code_class_of(code) == tree_code_class::comparison || code == tree_code::min_expr ||
                         code == tree_code::max_expr;
  tree x = signStrip ? fold_strip_sign_nops(op0) : strip_nops(op0);
  tree y = signStrip ? fold_strip_sign_nops(op1) : strip_nops(op1);
  switch (code) {
    case tree_code::trunc_div_expr:
    case tree_code::ceil_div_expr:
    case tree_code::floor_div_expr:
    case tree_code::round_div_expr:
    case tree_code::exact_div_expr: return foldDivision(code, type, op0, op1, x, y);
    case tree_code::trunc_mod_expr:
    case tree_code::ceil_mod_expr:
    case tree_code::floor_mod_expr:
    case tree_code::round_mod_expr: return foldModulus(code, type, op0, x, y);
    case tree_code::rdiv_expr: return foldRealDivision(type, x, y);
    case tree_code::min_expr:
    case tree_code::max_expr: return foldMinMax(code, type, x, y);
    case tree_code::bit_ior_expr: return foldBitIor(type, x, y);
    case tree_code::bit_xor_expr: return foldBitXor(type, op0, op1, x, y);
    case tree_code::bit_and_expr: return foldBitAnd(type, op0, op1, x, y);
    case tree_code::lshift_expr:
    case tree_code::rshift_expr:
    case tree_code::lrotate_expr:
    case tree_code::rrotate_expr: return foldShift(code, type, op0, x, y);
    case tree_code::truth_andif_expr:
    case tree_code::truth_and_expr: return foldTruthAnd(code, type, x, y);
    case tree_code::truth_orif_expr:
    case tree_code::truth_or_expr: return foldTruthOr(code, type, x, y);
    case tree_code::truth_xor_expr: return foldTruthXor(type, x, y);
    case tree_code::lt_expr:
    case tree_code::le_expr:
    case tree_code::gt_expr:
    case tree_code::ge_expr: return foldRelational(code, type, op0, op1, x, y);
    case tree_code::eq_expr:
    case tree_code::ne_expr: return foldEquality(code, type, op0, op1, x, y);
    default: return nullptr;
  }
}

// ---- Conditional and ternary folding.

namespace {

bool truthValued(tree t) {
  const tree_code c = codeOf(t);
  return tree_code_class_of(c) == tree_code_class::comparison || c == tree_code::truth_andif_expr ||
         c == tree_code::truth_orif_expr || c == tree_code::truth_and_expr || c == tree_code::truth_or_expr ||
         c == tree_code::truth_xor_expr || c == tree_code::truth_not_expr;
}

bool containsLabel(tree t) {
  if (!t) return false;
  // The walk takes the address of a tree pointer, so it is given that of a local copy.
  tree copy = t;
  return tree_walk_core(&copy, find_label_callback, nullptr, nullptr, nullptr) != nullptr;
}

// The element values of a constant vector or constant constructor, in order.
tree elementAt(tree v, uint64_t i, bool* missing) {
  *missing = false;
  if (codeOf(v) == tree_code::vector_cst) {
    uint64_t k = 0;
    for (tree l = tree_as<tree_vector>(v)->elements; l; l = tcommon(l)->chain, ++k)
      if (k == i) return tree_as<tree_list>(l)->value;
    *missing = true;
    return nullptr;
  }
  // An index past the end is reported through missing and not just by a null result. The caller
  // treats it as an element that was left out and has the value zero.
  if (i >= constructor_element_count(v)) {
    *missing = true;
    return nullptr;
  }
  return constructor_elements(v)[i].value;
}

tree foldBitFieldRef(tree type, tree x, tree y, tree op2) {
  tree xt = typeField(x);
  if ((codeOf(x) == tree_code::vector_cst || (codeOf(x) == tree_code::constructor && constantFlag(x))) &&
      isVectorType(xt) && typeField(xt) == type && fitsUnsignedWord(y) && fitsUnsignedWord(op2)) {
    const uint64_t w = icst(y)->low, p = icst(op2)->low;
    // The field must be exactly one element: the width equals the element's size and the position
    // is a multiple of it. A width of 32 at position 64 selects element 2. Testing w first also
    // keeps the division by it defined.
    if (w != 0 && ty(type)->size && simple_cst_equal(y, ty(type)->size) == 1 && p % w == 0 && p / w < prec(xt)) {
      bool missing = false;
      tree e = elementAt(x, p / w, &missing);
      if (missing) return conv(type, global_tree(kTreeGlobalIntegerZero));
      if (e) return e;
    }
  }
  // Reading all the bits of an integer from position 0 gives the integer itself.
  if (isIntegralType(xt) && fitsUnsignedWord(y) && prec(xt) == icst(y)->low && isZero(op2)) return conv(type, x);
  return nullptr;
}

// The order runs from a constant condition through equal arms and comparisons to single-bit and
// truth forms. op1 and op2 are the arms as given, x and y the stripped condition and first arm.
tree foldConditional(tree type, tree op1, tree op2, tree x, tree y) {
  if (isIntCst(x)) {
    tree chosen = isZero(x) ? op2 : op1;
    tree other = isZero(x) ? op1 : op2;
    // An arm that contains a label can be entered by a jump, so it must not disappear even though
    // the condition never selects it.
    if (sideEffects(other) && containsLabel(other)) return nullptr;
    if (isVoidType(typeField(chosen)) && !isVoidType(type)) return nullptr;
    return wrap_non_lvalue_if_pedantic(conv(type, chosen));
  }
  if (same(y, op2)) return omit(type, y, x);
  // The elementwise vector inequality does not give a single truth value, so it is kept away from
  // the minimum, maximum and absolute-value rules. Those rules also treat 0.0 and -0.0 as the
  // same, which is why modes that honour signed zeros are excluded.
  if (isComparison(x) && codeOf(x) != tree_code::ne_vec_expr) {
    if (operands_equal_for_comparison_p(op(x, 0), y, op(x, 1)) && !honoursSignedZeros(modeOf(typeField(y))))
      if (tree r = fold_cond_expr_with_comparison(type, x, op1, op2)) return r;
    if (operands_equal_for_comparison_p(op(x, 0), op2, op(x, 1)) && !honoursSignedZeros(modeOf(typeField(op2)))) {
      // When the compared value is the second arm, the comparison is negated and the arms are
      // exchanged, so the helper can rely on the first arm matching. The negation may not give a
      // comparison, and then the rule is not used.
      tree inverted = fold_truth_negation(x);
      if (inverted && isComparison(inverted))
        if (tree r = fold_cond_expr_with_comparison(type, inverted, op2, op1)) return r;
    }
  }
  tree xt = typeField(x);
  // The constant 1 of these forms is also the boolean true (all ones).
  if (isTruthOne(op1) && isZero(op2) && type == xt) return wrap_non_lvalue_if_pedantic(conv(type, x));
  if (isZero(op1) && isTruthOne(op2) && truthValued(x))
    return wrap_non_lvalue_if_pedantic(conv(type, invert_truth_value(x)));
  // Choosing the sign bit when the value is negative and 0 otherwise is the same as masking the
  // value with its sign bit: a < 0 ? 0x80000000 : 0 becomes a & 0x80000000.
  if (isZero(op2) && codeOf(x) == tree_code::lt_expr && isZero(op(x, 1))) {
    tree t = expr_for_sign_bit_constant(op(x, 0), y);
    if (t) {
      tree tt = typeField(t);
      const uint32_t p = prec(tt), q = prec(typeField(y)), r = prec(type);
      bool ok = true;
      // The tested value is narrower than both the constant and the result, so the constant's
      // upper bits decide how it must be extended. For an 8-bit value in 32 bits, 0xFFFFFF80 has
      // them all set and needs sign extension, while 0x80 has them clear and needs zero extension.
      // A mixture fits neither and the rule is dropped.
      if (p < q && p < r) {
        const uint32_t top = q < r ? q : r;
        const double_word band = lowMask(top > 128 ? 128 : top);
        const double_word below = lowMask(p);
        const uint64_t bl = band.low & ~below.low;
        const int64_t bh = band.high & ~below.high;
        const uint64_t vl = icst(y)->low & bl;
        const int64_t vh = icst(y)->high & bh;
        if (vl == bl && vh == bh) tt = signed_variant_of_type(tt);
        else if (vl == 0 && vh == 0) tt = unsigned_variant_of_type(tt);
        else ok = false;
        t = conv(tt, t);
      }
      if (ok) return conv(type, fold_or_build2(tree_code::bit_and_expr, tt, t, conv(tt, y)));
    }
  }
  // Testing bit n and then producing that same bit is a plain mask: ((a >> 3) & 1) ? 8 : 0 becomes
  // a & 8.
  if (isZero(op2) && codeOf(x) == tree_code::bit_and_expr && isOne(op(x, 1)) && singleBit(y)) {
    tree s = strip_nops(op(x, 0));
    if (codeOf(s) == tree_code::rshift_expr && isIntCst(op(s, 1)) &&
        icst(op(s, 1))->low == uint64_t(int_cst_exact_log2(y)) && icst(op(s, 1))->high == 0)
      return f2(tree_code::bit_and_expr, type, op(s, 0), y);
  }
  // The masked value is already either 0 or the wanted bit, so (a & 8) != 0 ? 8 : 0 is just a & 8.
  if (isZero(op2) && codeOf(x) == tree_code::ne_expr && isZero(op(x, 1)) &&
      codeOf(op(x, 0)) == tree_code::bit_and_expr && singleBit(y) && isIntCst(op(op(x, 0), 1)) &&
      tree_int_cst_same_p(op(op(x, 0), 1), conv(typeField(op(op(x, 0), 1)), y)))
    return wrap_non_lvalue_if_pedantic(conv(type, op(x, 0)));
  const bool truthX = truthValued(x);
  // With truth values in the right places the conditional is a short-circuit operation: x ? y : 0
  // is x && y, x ? y : 1 is !x || y, x ? 0 : z is !x && z, and x ? 1 : z is x || z. The
  // short-circuit codes are needed because the arm is evaluated only when selected. Forms that
  // need !x are skipped if x cannot be negated.
  if (isZero(op2) && truthX && truthValued(y))
    return fold_or_build2(tree_code::truth_andif_expr, type, conv(type, x), y);
  if (isTruthOne(op2) && truthX && truthValued(y)) {
    tree inv = fold_truth_negation(x);
    if (inv) return fold_or_build2(tree_code::truth_orif_expr, type, conv(type, inv), y);
  }
  if (isZero(y) && truthX && truthValued(op2)) {
    tree inv = fold_truth_negation(x);
    if (inv) return fold_or_build2(tree_code::truth_andif_expr, type, conv(type, inv), op2);
  }
  if (isTruthOne(y) && truthX && truthValued(op2)) return fold_or_build2(tree_code::truth_orif_expr, type, conv(type, x), op2);
  return nullptr;
}

}  // namespace

// Expects a code with three operands and reports an internal failure for any other. op2 may be
// null, and the codes that need it check for it themselves. As with the binary folder, null means
// that no rule applied.
tree fold_ternary(tree_code code, tree type, tree op0, tree op1, tree op2) {
  if (!tree_code_is_expression(code) || kTreeCodeOperands[int(code)] != 3) {
    fail(__LINE__, "fold_ternary");
    return nullptr;
  }
  if (!op0 || !op1) return nullptr;
  FoldRecursionScope guard;
  if (!guard.entered) return nullptr;
  tree x = strip_nops(op0), y = strip_nops(op1);
  switch (code) {
    case tree_code::component_ref:
      // Reads a member straight out of a constructor. Fields are matched by identity of the index
      // node, and a field that is not listed leaves the reference unfolded.
      if (codeOf(x) == tree_code::constructor && !type_contains_placeholder_1(typeField(x))) {
        const uint32_t n = constructor_element_count(x);
        constructor_elt* e = constructor_elements(x);
        for (uint32_t i = 0; i < n; ++i)
          if (e[i].index == y) return e[i].value;
      }
      return nullptr;
    case tree_code::bit_field_ref: return op2 ? foldBitFieldRef(type, x, y, op2) : nullptr;
    case tree_code::cond_expr: return op2 ? foldConditional(type, op1, op2, x, y) : nullptr;
    default: return nullptr;
  }
}

// Gives the folded form if there is one and a new node otherwise. Codes of the variable-length
// class are refused, because they do not have a fixed set of three operands.
tree fold_build3_stat(tree_code code, tree type, tree op0, tree op1, tree op2) {
  if (tree_code_class_of(code) == tree_code_class::vl_exp) {
    fail(__LINE__, "fold_build3_stat");
    return nullptr;
  }
  if (tree r = fold_ternary(code, type, op0, op1, op2)) return r;
  return build3_stat(code, type, op0, op1, op2);
}

// Simplifies p k q ? arm1 : arm2. The caller has already checked that arm1 stands for the same
// value as p, and the rules below depend on that without testing it again.
tree fold_cond_expr_with_comparison(tree type, tree cond, tree arm1, tree arm2) {
  const tree_code k = codeOf(cond);
  tree p = op(cond, 0), q = op(cond, 1);
  tree a1 = strip_nops(arm1), a2 = strip_nops(arm2);
  tree armType = typeField(arm1);
  const bool noSignedZeros = !honoursSignedZeros(modeOf(type));
  auto qIsZero = [&] { return isFloatType(typeField(q)) ? isRealZero(q) : isZero(q); };
  // Matches A k 0 ? A : -A, where the arms may also be the differences X - Y and Y - X. Depending
  // on the comparison the result is A, -A, the absolute value or its negative.
  if (noSignedZeros && qIsZero() &&
      ((codeOf(a2) == tree_code::negate_expr && same(op(a2, 0), a1)) ||
       (codeOf(a1) == tree_code::minus_expr && codeOf(a2) == tree_code::minus_expr &&
        same(op(a1, 0), op(a2, 1)) && same(op(a1, 1), op(a2, 0))))) {
    auto absOf = [&] {
      tree v = a1;
      tree vt = typeField(v);
      // An absolute value has no meaning on an unsigned type, so it is taken in the signed variant
      // and converted back by the caller.
      if (unsignedType(vt)) {
        vt = signed_variant_of_type(vt);
        v = conv(vt, v);
      }
      return fold_or_build1(tree_code::abs_expr, vt, v);
    };
    switch (k) {
      case tree_code::eq_expr: return pplain(type, conv(armType, negate_expression(a1)));
      case tree_code::ne_expr: return pplain(type, conv(armType, a1));
      case tree_code::ge_expr:
      case tree_code::gt_expr: return pplain(type, absOf());
      case tree_code::le_expr:
      case tree_code::lt_expr: return conv(type, negate_expression(absOf()));
      default: break;
    }
  }
  // If A is zero in the one case where 0 would be chosen, the test adds nothing: A != 0 ? A : 0 is
  // A, and A == 0 ? A : 0 is 0.
  if (noSignedZeros && isZero(q) && isZero(a2)) {
    if (k == tree_code::ne_expr) return pplain(type, a1);
    if (k == tree_code::eq_expr) return zeroOf(type);
  }
  if (noSignedZeros && operands_equal_for_comparison_p(q, a2, p)) {
    tree ct = typeField(p);
    tree first = p, second = q;
    // When the result and the compared values have the same main type, the arms themselves are
    // used. That avoids conversions that would just be undone again.
    if (mainVariant(type) == mainVariant(ct)) {
      ct = type;
      first = a1;
      second = a2;
    }
    const bool nans = honoursNans(modeOf(typeField(a1)));
    auto res = [&](tree t) { return pplain(type, t); };
    switch (k) {
      // Equality makes both arms the same value, so the second arm serves for == and the first for
      // !=.
      case tree_code::eq_expr: return res(conv(ct, a2));
      case tree_code::ne_expr: return res(conv(ct, a1));
      // A conditional with a NaN picks its second arm, while a minimum or maximum makes no such
      // promise, so the four ordered cases are given up while NaNs are honoured. The strict forms
      // pass their operands in the opposite order to the non-strict ones.
      case tree_code::le_expr:
        if (!nans) return res(f2(tree_code::min_expr, ct, first, second));
        break;
      case tree_code::lt_expr:
        if (!nans) return res(f2(tree_code::min_expr, ct, second, first));
        break;
      case tree_code::ge_expr:
        if (!nans) return res(f2(tree_code::max_expr, ct, first, second));
        break;
      case tree_code::gt_expr:
        if (!nans) return res(f2(tree_code::max_expr, ct, second, first));
        break;
      default: break;
    }
  }
  if (isIntegralType(type) && isIntCst(q) && isIntCst(a2)) {
    tree c1 = conv(type, q), c2 = conv(type, a2);
    tree one = oneOf(type);
    tree max = ty(type)->max_value, min = ty(type)->min_value;
    // Handles constants that are off by one: x < 11 ? x : 10 is min(x, 10), and x > 9 ? x : 10 is
    // max(x, 10). c2 is first compared with the limit of the type, because at the limit adding or
    // subtracting 1 would wrap and match by accident.
    auto eqc = [](tree a, tree b) { return isIntCst(a) && isIntCst(b) && tree_int_cst_same_p(a, b); };
    auto plus1 = [&] { return fold_int_const_binary(tree_code::plus_expr, c2, one, 0); };
    auto minus1 = [&] { return fold_int_const_binary(tree_code::minus_expr, c2, one, 0); };
    switch (k) {
      // Inside the selected arm x is known to equal the constant, so the constant takes its place.
      case tree_code::eq_expr: return fold_build3_stat(tree_code::cond_expr, type, cond, conv(type, q), a2);
      case tree_code::lt_expr:
        if (!eqc(c2, max) && eqc(c1, plus1())) return pplain(type, f2(tree_code::min_expr, type, a1, c2));
        break;
      case tree_code::le_expr:
        if (!eqc(c2, min) && eqc(c1, minus1())) return pplain(type, f2(tree_code::min_expr, type, a1, c2));
        break;
      case tree_code::gt_expr:
        if (!eqc(c2, min) && eqc(c1, minus1())) return pplain(type, f2(tree_code::max_expr, type, a1, c2));
        break;
      case tree_code::ge_expr:
        if (!eqc(c2, max) && eqc(c1, plus1())) return pplain(type, f2(tree_code::max_expr, type, a1, c2));
        break;
      default: break;
    }
  }
  return nullptr;
}

tree fold_operation_into_conditional(tree_code code, tree type, tree op0, tree op1, tree cond, tree other,
                                     bool condFirst) {
  // The other operand ends up in both arms, so it has to be a constant. (c ? 3 : 5) + 1 becomes c
  // ? 4 : 6.
  if (!constantFlag(other)) return nullptr;
  tree condType = typeField(condFirst ? op0 : op1);
  tree otherType = typeField(condFirst ? op1 : op0);
  tree test, thenValue, elseValue;
  if (codeOf(cond) == tree_code::cond_expr) {
    test = op(cond, 0);
    thenValue = op(cond, 1);
    elseValue = op(cond, 2);
  } else if (isComparison(cond)) {
    test = cond;
    thenValue = truth(typeField(cond), true);
    elseValue = truth(typeField(cond), false);
  } else {
    return nullptr;
  }
  tree o = conv(otherType, other);
  auto combine = [&](tree arm) {
    // An arm of void type yields no value to operate on and is kept as it is. For the others the
    // order of the operands is preserved, which matters for subtraction, division and the like.
    if (isVoidType(typeField(arm))) return arm;
    tree a = conv(condType, arm);
    return condFirst ? fold_or_build2(code, type, a, o) : fold_or_build2(code, type, o, a);
  };
  tree lhs = combine(thenValue), rhs = combine(elseValue);
  return conv(type, fold_build3_stat(tree_code::cond_expr, type, test, lhs, rhs));
}

// ---- Comparison support and range tests.

tree range_binop(tree_code code, tree type, tree a, bool aUpper, tree b, bool bUpper) {
  if (a && b) {
    tree t = type ? type : typeField(a);
    tree r = strip_nops(fold_or_build2(code, t, a, conv(typeField(a), b)));
    return isIntCst(r) ? r : nullptr;
  }
  // A missing upper bound counts as plus infinity and a missing lower bound as minus infinity,
  // ranked 1 and -1 against 0 for any finite value. Comparisons can be answered from the ranks;
  // arithmetic with an infinite bound gives null, again meaning unbounded.
  const int sa = a ? 0 : aUpper ? 1 : -1;
  const int sb = b ? 0 : bUpper ? 1 : -1;
  bool v;
  switch (code) {
    case tree_code::lt_expr: v = sa < sb; break;
    case tree_code::le_expr: v = sa <= sb; break;
    case tree_code::gt_expr: v = sa > sb; break;
    case tree_code::ge_expr: v = sa >= sb; break;
    case tree_code::eq_expr: v = sa == sb; break;
    case tree_code::ne_expr: v = sa != sb; break;
    default: return nullptr;
  }
  return make_boolean_constant(v, type);
}

// Builds a test that e lies between low and high, both included, using a single comparison where
// possible. A null bound is open. The test for being outside is the inverse of the one for being
// inside, and null means that no test could be built.
tree make_range_test(tree type, tree e, bool inside, tree low, tree high) {
  if (!e) return nullptr;
  if (!inside) {
    tree r = make_range_test(type, e, true, low, high);
    return r ? invert_truth_value(r) : nullptr;
  }
  for (int round = 0;; ++round) {
    // Each pass drops a bound or reaches the final comparison.
    if (round > 4) return nullptr;
    tree et = typeField(e);
    if (!low && !high) return truth(type, true);
    if (!low || !high || tree_operands_equal_p(low, high, 0)) {
      if (!low) return fold_or_build2(tree_code::le_expr, type, e, conv(et, high));
      if (!high) return fold_or_build2(tree_code::ge_expr, type, e, conv(et, low));
      return fold_or_build2(tree_code::eq_expr, type, e, conv(et, low));
    }
    // With a lower bound of 0, one unsigned comparison is enough: a negative e becomes a very
    // large unsigned number and fails e <= high. The next pass then finds no lower bound.
    if (isZero(low)) {
      if (!unsignedType(et)) {
        tree u = unsigned_variant_of_type(et);
        high = conv(u, high);
        e = conv(u, e);
      }
      low = nullptr;
      continue;
    }
    const uint32_t p = prec(et);
    // A range from 1 to the signed maximum is simply a signed e > 0. For unsigned 8 bits the range
    // 1 to 127 works too, as 128 to 255 turn negative.
    if (isOne(low) && isIntCst(high) && p > 0 && wordsEqual(high, lowMask(p - 1))) {
      tree s = et;
      if (unsignedType(et)) {
        s = signed_variant_of_type(et);
        if (prec(s) != p) s = make_signed_integer_type(p);
        e = conv(s, e);
      }
      return fold_or_build2(tree_code::gt_expr, type, e, zeroOf(s));
    }
    // The subtraction below is done in a plain integer type, not in an enumeration, a boolean or a
    // derived integer type whose values may be limited.
    if (et && (codeOf(et) == tree_code::enumeral_type || codeOf(et) == tree_code::boolean_type)) {
      tree r = glsl_type_for_size(p, unsignedType(et));
      if (!r) return nullptr;
      et = r;
    } else if (et && codeOf(et) == tree_code::integer_type && typeField(et)) {
      et = typeField(et);
    }
    // Subtracting the lower bound might overflow in a signed type, so it moves to the unsigned
    // one. This is valid only if the type wraps from its maximum to its minimum there, which is
    // checked by adding 1 to the maximum.
    if (isIntegralType(et) && !wraps(et)) {
      tree u = unsigned_variant_of_type(et);
      tree maxU = conv(u, ty(et)->max_value), minU = conv(u, ty(et)->min_value);
      tree next = range_binop(tree_code::plus_expr, u, maxU, true, oneOf(u), true);
      if (!next || !isIntCst(minU) || !tree_int_cst_same_p(next, minU)) return nullptr;
      et = u;
    }
    high = conv(et, high);
    low = conv(et, low);
    e = conv(et, e);
    if (!isIntCst(high) || !isIntCst(low)) return nullptr;
    // Shifts the range down to start at 0. 10 <= e <= 20 becomes e - 10 <= 10 unsigned; for e = 5
    // the difference wraps to a huge value and the test fails as it should. The zero lower bound
    // then makes the next pass finish the work.
    tree v = fold_int_const_binary(tree_code::minus_expr, high, low, 0);
    if (!v || overflowOf(v)) return nullptr;
    if (isPointerType(et)) {
      tree st = sizetype_node();
      // Pointers have no subtraction of an offset, so the negated bound is added as a size.
      e = fold_or_build2(tree_code::pointer_plus_expr, et, e, fold_negate_const(conv(st, low), st));
    } else {
      e = fold_or_build2(tree_code::minus_expr, et, e, low);
    }
    low = zeroOf(et);
    high = v;
  }
}

// Compares the minimum or maximum of x and a constant c1 with another constant c2, and removes the
// minimum or maximum. Null is returned if either constant is missing or has overflowed.
tree fold_minmax_comparison(tree_code code, tree type, tree op0, tree op1) {
  tree m = fold_strip_sign_nops(op0);
  if (!m || (codeOf(m) != tree_code::min_expr && codeOf(m) != tree_code::max_expr)) return nullptr;
  switch (code) {
    case tree_code::lt_expr:
    case tree_code::le_expr:
    case tree_code::gt_expr:
    case tree_code::ge_expr:
    case tree_code::eq_expr:
    case tree_code::ne_expr: break;
    default: return nullptr;
  }
  tree mt = typeField(m);
  tree c1 = op(m, 1), c2 = conv(mt, op1);
  if (!isIntCst(c1) || !isIntCst(c2) || overflowOf(c1) || overflowOf(c2)) return nullptr;
  FoldRecursionScope guard;
  if (!guard.entered) return nullptr;
  tree xv = op(m, 0);
  const bool isMax = codeOf(m) == tree_code::max_expr;
  const bool equal = tree_int_cst_same_p(c1, c2), less = tree_int_cst_less_p(c1, c2);
  switch (code) {
    case tree_code::eq_expr:
      // max(x, c1) == c2 depends on how the constants compare. If they are equal, x must not
      // exceed c2; if c1 is smaller, x itself must be c2; if c1 is larger, the maximum can never
      // come down to c2. The minimum below follows the same reasoning in reverse.
      if (isMax) {
        if (equal) return fold_or_build2(tree_code::le_expr, type, xv, c2);
        if (less) return fold_or_build2(tree_code::eq_expr, type, xv, c2);
        return omit(type, truth(type, false), xv);
      }
      if (equal) return fold_or_build2(tree_code::ge_expr, type, xv, c2);
      if (less) return omit(type, truth(type, false), xv);
      return fold_or_build2(tree_code::eq_expr, type, xv, c2);
    case tree_code::gt_expr:
      // max(x, 5) > 3 is true whatever x is, because 5 alone is enough. When c1 is not above c2,
      // the answer rests on x.
      if (isMax) {
        if (equal || less) return fold_or_build2(tree_code::gt_expr, type, xv, c2);
        return omit(type, truth(type, true), xv);
      }
      if (equal || less) return omit(type, truth(type, false), xv);
      return fold_or_build2(tree_code::gt_expr, type, xv, c2);
    // Equality and greater-than are the two forms worked out directly. Greater-or-equal joins them
    // with an or, and the remaining codes are folded through their inverse, so the recursion ends
    // after a few steps.
    case tree_code::ge_expr: {
      tree e = fold_minmax_comparison(tree_code::eq_expr, type, m, c2);
      tree g = fold_minmax_comparison(tree_code::gt_expr, type, m, c2);
      if (!e || !g) return nullptr;
      return fold_or_build2(tree_code::truth_orif_expr, type, e, g);
    }
    default: {
      const tree_code invCode = invert_tree_comparison(code, false);
      if (invCode == tree_code::error_mark) return nullptr;
      tree r = fold_minmax_comparison(invCode, type, op0, op1);
      return r ? invert_truth_value(r) : nullptr;
    }
  }
}

// Rebuilds arg with old0 replaced by new0 and old1 by new1, but only where they are operands of a
// comparison or another two-operand expression. Unary, binary and truth nodes are descended into.
// At the recursion limit arg comes back without the substitution.
tree substitute_comparison_operands(tree arg, tree old0, tree new0, tree old1, tree new1) {
  if (!arg) return arg;
  FoldRecursionScope guard;
  if (!guard.entered) return arg;
  tree type = typeField(arg);
  const tree_code c = codeOf(arg);
  auto sub = [&](tree t) { return substitute_comparison_operands(t, old0, new0, old1, new1); };
  if (c == tree_code::truth_not_expr) return fold_or_build1(c, type, sub(op(arg, 0)));
  if (c == tree_code::truth_andif_expr || c == tree_code::truth_orif_expr)
    return fold_or_build2(c, type, sub(op(arg, 0)), sub(op(arg, 1)));
  if (c == tree_code::cond_expr) return fold_build3_stat(c, type, sub(op(arg, 0)), sub(op(arg, 1)), sub(op(arg, 2)));
  // The wrapper is dropped because its saved value belongs to the old operands, and the rebuilt
  // expression has to be computed anew.
  if (c == tree_code::save_expr) return sub(op(arg, 0));
  if (c == tree_code::compound_expr) return sub(op(arg, 1));
  switch (tree_code_class_of(c)) {
    case tree_code_class::unary: return fold_or_build1(c, type, sub(op(arg, 0)));
    case tree_code_class::binary: return fold_or_build2(c, type, sub(op(arg, 0)), sub(op(arg, 1)));
    case tree_code_class::comparison:
    case tree_code_class::expression: {
      if (kTreeCodeOperands[int(c)] != 2) return arg;
      auto pick = [&](tree t) {
        // Identity is tried before the structural comparison, so an operand is also found when the
        // structural test would not accept it.
        if (t == old0 || same(t, old0)) return new0;
        if (t == old1 || same(t, old1)) return new1;
        return t;
      };
      return fold_or_build2(c, type, pick(op(arg, 0)), pick(op(arg, 1)));
    }
    default: return arg;
  }
}

// Moves the constant a of "a code b" one step towards zero and puts it on the right. 5 <= b
// becomes 4 < b and is returned as b > 4; -5 < b becomes -4 <= b and is returned as b >= -4.
// Combinations that would move the constant away from zero return null.
tree canonicalize_comparison_constant(tree_code code, tree type, tree a, tree b) {
  if (!isIntCst(a) || isZero(a) || overflowOf(a)) return nullptr;
  const int s = tree_int_cst_sign(a);
  tree_code nc;
  if (code == tree_code::le_expr && s == 1) nc = tree_code::lt_expr;
  else if (code == tree_code::lt_expr && s == -1) nc = tree_code::le_expr;
  else if (code == tree_code::gt_expr && s == 1) nc = tree_code::ge_expr;
  else if (code == tree_code::ge_expr && s == -1) nc = tree_code::gt_expr;
  else return nullptr;
  tree at = typeField(a);
  if (isIntegralType(at)) {
    // At the limit of the type there is no further value in that direction, so the adjusted
    // constant would wrap.
    tree bound = s == 1 ? ty(at)->min_value : ty(at)->max_value;
    if (isIntCst(bound) && tree_int_cst_same_p(a, bound)) return nullptr;
  }
  tree t = fold_int_const_binary(s == 1 ? tree_code::minus_expr : tree_code::plus_expr, a, build_int_cst_type(at, 1), 0);
  if (!t) return nullptr;
  return fold_or_build2(swap_tree_comparison(nc), type, b, t);
}

// ---- Indirect references.

tree read_constant_string_element(tree) { return nullptr; }

namespace {
tree arrayLowBound(tree arrayType) {
  // Arrays without a recorded domain or lower limit are taken to start at index 0.
  tree domain = ty(arrayType)->values;
  if (domain && ty(domain)->min_value) return ty(domain)->min_value;
  return build_int_cst_type(sizetype_node(), 0);
}
}  // namespace

// Simplifies a read through a pointer when the object behind it can be seen. Returns null if no
// form fits, so callers decide whether to build the indirection.
tree fold_indirection(tree type, tree pointer) {
  if (!type || !pointer) return nullptr;
  tree s = strip_nops(pointer);
  tree st = typeField(s);
  if (!isPointerType(st)) return nullptr;
  FoldRecursionScope guard;
  if (!guard.entered) return nullptr;
  if (codeOf(s) == tree_code::addr_expr) {
    tree o = op(s, 0);
    tree ot = typeField(o);
    if (codeOf(o) == tree_code::const_decl) return tree_as<tree_decl_common>(o)->initial;
    // Taking the address and reading it back cancels if the types are the same object. A differing
    // type must not be ignored, so the cases that follow accept just the element type of an array
    // or a vector.
    if (ot == type) {
      if (tree r = read_constant_string_element(o)) return r;
      return o;
    }
    if (ot && codeOf(ot) == tree_code::array_type && typeField(ot) == type)
      return build4_stat(tree_code::array_ref, type, o, arrayLowBound(ot), nullptr, nullptr);
    // Reading a vector's address as its element type gives element 0, expressed as a bit field of
    // the element's size at position 0.
    if (isVectorType(ot) && typeField(ot) == type)
      return fold_build3_stat(tree_code::bit_field_ref, type, o, ty(type)->size,
                              build_int_cst_type(bitsizetype_node(), 0));
  }
  // A constant byte offset from a vector's address selects a later element. For 32-bit elements an
  // offset of 8 bytes is element 2 and bit position 64.
  if (codeOf(s) == tree_code::pointer_plus_expr && isIntCst(op(s, 1))) {
    tree base = strip_nops(op(s, 0));
    tree bt = typeField(base);
    tree pointee = bt && isPointerType(bt) ? typeField(bt) : nullptr;
    if (codeOf(base) == tree_code::addr_expr && isVectorType(pointee) && typeField(pointee) == type &&
        ty(type)->size && fitsSignedWord(ty(type)->size)) {
      const int64_t offset = int_cst_value(op(s, 1));
      const int64_t w = int_cst_value(ty(type)->size);
      // Testing for at least 8 bits keeps the division by w / 8 defined. The offset is compared as
      // unsigned, so a negative one becomes very large and is refused along with offsets past the
      // end.
      if (w >= 8 && uint64_t(offset) / uint64_t(w / 8) < prec(pointee))
        return fold_build3_stat(tree_code::bit_field_ref, type, op(base, 0), ty(type)->size,
                                build_int_cst_type(bitsizetype_node(), offset * 8));
    }
  }
  // The pointer refers to a whole array, but the wanted type is that of an element, so the result
  // is the first element of the array it points to.
  tree pointee = typeField(st);
  if (pointee && codeOf(pointee) == tree_code::array_type && typeField(pointee) == type)
    return build4_stat(tree_code::array_ref, type, build_folded_indirection(s), arrayLowBound(pointee), nullptr,
                       nullptr);
  return nullptr;
}

// Folds if possible and otherwise builds an indirect_ref. It and fold_indirection call each other
// for arrays, each time with the array type as the new target, so the nesting is bounded by that
// of the types and by the recursion guard.
tree build_folded_indirection(tree pointer) {
  tree pt = typeField(pointer);
  tree type = pt ? typeField(pt) : nullptr;
  if (tree r = fold_indirection(type, pointer)) return r;
  return build1_stat(tree_code::indirect_ref, type, pointer);
}

// Unlike fold_indirection this does not return null for a node that cannot be folded: the node
// itself comes back, so the result can be used in its place directly.
tree fold_indirection_node(tree node) {
  if (!node || codeOf(node) != tree_code::indirect_ref) return node;
  if (tree r = fold_indirection(typeField(node), op(node, 0))) return r;
  return node;
}
