// Conversions of expressions to pointer, real, integer and vector types
// under the GLSL rules (booleans are all ones when true, so they convert
// to integers with an and of 1 and to boolean vectors by an inequality with
// 0), and the narrowest real value behind a chain of float widenings.
// Operands convert back through the front end's glsl_convert.
#include <initializer_list>

#include "fe/fold_const.h"
#include "fe/front_end.h"
#include "fe/infrastructure.h"
#include "fe/real.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

tree_type* ty(tree t) { return tree_as<tree_type>(t); }
tree typeField(tree t) { return t ? tcommon(t)->type : nullptr; }
tree_code codeOf(tree t) { return tree_code_of(t); }
tree op(tree t, int i) { return tree_operand(t, i); }
bool isIntCst(tree t) { return t && codeOf(t) == tree_code::integer_cst; }
bool unsignedType(tree t) { return t && tcommon(t)->unsigned_flag; }
bool sideEffects(tree t) { return t && tcommon(t)->side_effects; }
// A missing type counts as precision 0, so width comparisons can be made without a null test
// first.
uint32_t prec(tree t) { return t ? ty(t)->precision : 0; }
machine_mode modeOf(tree t) { return t ? type_mode(t) : VOIDmode; }
bool isFloatType(tree t) {
  if (!t) return false;
  if (codeOf(t) == tree_code::real_type) return true;
  return codeOf(t) == tree_code::vector_type && typeField(t) && codeOf(typeField(t)) == tree_code::real_type;
}

// Outside a compiler run there is no current state, and the value-initialised words stand in for
// the options, so every flag then reads as off and the conversions take their strict forms.
const compiler_optimisation_words& flags() {
  static const compiler_optimisation_words none{};
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? st->options.words : none;
}

// Pairs tree_recursion_enter with tree_recursion_leave on every path out of a function. The leave
// happens only if the enter succeeded, and copying is deleted because a second destructor would
// leave twice. Users must test entered and give up when it is false.
struct RecursionScope {
  bool entered;
  RecursionScope() : entered(tree_recursion_enter()) {}
  ~RecursionScope() {
    if (entered) tree_recursion_leave();
  }
  RecursionScope(const RecursionScope&) = delete;
  RecursionScope& operator=(const RecursionScope&) = delete;
};

tree zeroConstant() { return global_tree(kTreeGlobalIntegerZero); }
tree oneConstant() { return global_tree(kTreeGlobalIntegerOne); }
// The 32-bit signed integer type that pointers convert through.
tree pointerIntegerType() {
  tree t = glsl_type_for_size(32, 0);
  return t ? t : integer_type_node();
}
// A boolean constant that is true (the boolean true holds all ones).
bool isBooleanTrue(tree e) {
  // Any nonzero constant of boolean type counts, since the true value has all its bits set and a
  // comparison with 1 would miss it.
  return isIntCst(e) && typeField(e) && codeOf(typeField(e)) == tree_code::boolean_type && !tree_is_integer_zero(e);
}
// A missing or non-constant size makes this false, so a null or incomplete type matches nothing,
// not even itself.
bool sizesSame(tree a, tree b) {
  tree sa = a ? ty(a)->size : nullptr, sb = b ? ty(b)->size : nullptr;
  return isIntCst(sa) && isIntCst(sb) && tree_int_cst_same_p(sa, sb);
}

}  // namespace

// Each pass either returns or, after reporting an error, replaces the operand by integer zero and
// goes round again. The second pass then ends in the zero rule, so a bad operand still yields a
// null pointer of the requested type.
tree convert_expr_to_pointer(tree type, tree e) {
  for (;;) {
    tree s = typeField(e);
    if (s == type) return e;
    // This comes before the integer branch so that zero becomes a constant of the pointer type and
    // not a conversion node. The overflow mark of the original constant is carried over.
    if (isIntCst(e) && tree_is_integer_zero(e)) return fit_int_cst_to_type(type, 0, 0, 0, tcommon(e)->overflow);
    if (s && (codeOf(s) == tree_code::integer_type || codeOf(s) == tree_code::enumeral_type ||
              codeOf(s) == tree_code::boolean_type)) {
      // Integers of another width are first brought to 32 bits, so the convert_expr below changes
      // the kind of the value but not its width. A 16-bit operand gets a nop_expr to the 32-bit
      // type and then the pointer conversion.
      if (prec(s) != 32) e = fold_or_build1(tree_code::nop_expr, pointerIntegerType(), e);
      return fold_or_build1(tree_code::convert_expr, type, e);
    }
    if (s && codeOf(s) == tree_code::pointer_type) return fold_or_build1(tree_code::nop_expr, type, e);
    report_compile_error("cannot convert to a pointer type");
    e = zeroConstant();
  }
}

// First tries to move the conversion inside arithmetic, then picks a conversion code from the
// operand's type. Operands that cannot become a real are reported and replaced by integer zero,
// and the loop converts that zero instead. Running out of recursion depth gives the error node.
tree convert_expr_to_real(tree type, tree e) {
  RecursionScope guard;
  if (!guard.entered) return error_mark_node();
  const bool toDouble = modeOf(type) == DFmode;
  for (;;) {
    tree from = typeField(e);
    if (from == type) return e;
    if (from && isFloatType(type)) {
      const tree_code c = codeOf(e);
      if (c == tree_code::plus_expr || c == tree_code::minus_expr || c == tree_code::mult_expr ||
          c == tree_code::rdiv_expr) {
        // Looks for arithmetic done in a wide format on operands that were merely widened. For
        // float(double(f) + double(g)) both operands strip back to float, n stays float, and the
        // sum can be formed in float with no trip through double. If either stripped operand is
        // wider than the target, n grows to that width.
        tree a = strip_float_widening(op(e, 0)), b = strip_float_widening(op(e, 1));
        tree at = typeField(a), bt = typeField(b);
        if (isFloatType(at) && isFloatType(bt)) {
          tree n = type;
          if (prec(at) > prec(n)) n = at;
          if (prec(bt) > prec(n)) n = bt;
          // Computing wide and then rounding again can differ from rounding once, so without the
          // unsafe-math flag the mode pair has to permit it and n must have the precision of the
          // target.
          if (prec(n) < prec(from) &&
              (flags().flag_unsafe_math_optimizations ||
               (prec(n) == prec(type) && real_formats_allow_narrowing(modeOf(from), modeOf(type))))) {
            e = build2_stat(c, n, fold(convert_expr_to_real(n, a)), fold(convert_expr_to_real(n, b)));
            // When n is wider than the target, the new expression still needs a conversion. On the
            // next pass n is no longer narrower than the operand's type, so control reaches the
            // switch below.
            if (n == type) return e;
            continue;
          }
        }
      } else if ((c == tree_code::negate_expr || c == tree_code::abs_expr) && !flags().flag_rounding_math &&
                 prec(type) < prec(from)) {
        // Changing the sign first and rounding afterwards gives the same value under
        // round-to-nearest, but not when rounding is directed: rounding -x up is not the negative
        // of rounding x up. Hence the rounding-math test on this branch.
        return build1_stat(c, type, fold(convert_expr_to_real(type, op(e, 0))));
      }
    }
    const tree_code floatCode = toDouble ? tree_code::double_expr : tree_code::float_expr;
    switch (from ? codeOf(from) : tree_code::error_mark) {
      // A constant true has all bits set, so converting it as it stands would not give 1.0. The
      // integer 1 takes its place. Other booleans are passed on unchanged.
      case tree_code::boolean_type: return build1_stat(floatCode, type, isBooleanTrue(e) ? oneConstant() : e);
      case tree_code::real_type:
        // The order matters: a double target is settled first, then a double source going to a
        // smaller format. What remains is a change between other real types, which is a nop_expr
        // unless float_store asks for a real conversion.
        if (toDouble) return build1_stat(tree_code::double_expr, type, e);
        if (modeOf(from) == DFmode) return build1_stat(tree_code::float_expr, type, e);
        return build1_stat(flags().flag_float_store ? tree_code::convert_expr : tree_code::nop_expr, type, e);
      case tree_code::enumeral_type:
      case tree_code::integer_type: return build1_stat(floatCode, type, e);
      case tree_code::fixed_point_type: return build1_stat(tree_code::fixed_convert_expr, type, e);
      case tree_code::pointer_type:
        report_compile_error("pointer value used where a floating point value was expected");
        e = zeroConstant();
        continue;
      default:
        report_compile_error("aggregate value used where a float was expected");
        e = zeroConstant();
        continue;
    }
  }
}

namespace {

bool isShiftOrRotate(tree_code c) {
  return c == tree_code::lshift_expr || c == tree_code::rshift_expr || c == tree_code::lrotate_expr ||
         c == tree_code::rrotate_expr;
}

// The operation of e done in the narrower type: its operands converted
// first, then the result converted to the type.
tree narrowedOperation(tree type, tree e) {
  const tree_code c = codeOf(e);
  tree a = strip_widening_conversions(op(e, 0), type), b = strip_widening_conversions(op(e, 1), type);
  // x is the type the operation is carried out in. For an enumeration it becomes the plain integer
  // type of equal precision and signedness, and the enumeration is restored by the final
  // conversion.
  tree x = type;
  if (codeOf(type) == tree_code::enumeral_type) {
    x = glsl_type_for_size(prec(type), unsignedType(type));
    if (!x) x = type;
  }
  const bool ua = unsignedType(typeField(a)), ub = unsignedType(typeField(b));
  // A narrowed sum can overflow where the wide one did not, so it is done unsigned unless signed
  // arithmetic wraps. For 30000 + 10000 cut to 16 bits, the unsigned sum 40000 has the bits of
  // -25536, which is what truncating the wide sum gives. For shifts the signedness of the count
  // does not matter, only that of the shifted operand.
  const bool asUnsigned = unsignedType(typeField(e)) || (ua && (ub || isShiftOrRotate(c))) ||
                          (!ua && c == tree_code::lshift_expr) ||
                          (!flags().flag_wrapv && (c == tree_code::plus_expr || c == tree_code::minus_expr));
  x = asUnsigned ? unsigned_variant_of_type(x) : signed_variant_of_type(x);
  return glsl_convert(type, fold_or_build2(c, x, glsl_convert(x, a), glsl_convert(x, b)));
}

// Deals with integer, enumeration and offset sources. Comparisons, widenings and targets of
// unusual width are settled first; what follows the precision tests is a true narrowing, where the
// truncation is pushed into operations whose low result bits depend only on the low bits of their
// operands.
tree integerConversion(tree type, tree e) {
  tree from = typeField(e);
  const uint32_t out = prec(type), in = prec(from);
  if (tree_code_class_of(codeOf(e)) == tree_code_class::comparison) {
    // The node is copied before its type is changed, because the original may still be used by
    // other expressions.
    tree copy = copy_node_stat(e);
    tcommon(copy)->type = type;
    return copy;
  }
  if (out >= in) {
    // A change of signedness on a source whose precision does not fill its machine mode needs a
    // convert_expr. In the other cases a nop_expr is enough.
    const tree_code c = unsignedType(type) != unsignedType(from) && in != GET_MODE_BITSIZE(modeOf(from))
                            ? tree_code::convert_expr
                            : tree_code::nop_expr;
    if (tree r = fold_unary(c, type, e)) return r;
    tree r = build1_stat(c, type, e);
    tcommon(r)->no_warning = 1;
    return r;
  }
  // A type of, say, 5 bits held in an 8-bit mode is reached in two steps: first the 8-bit integer
  // type of that mode, then a nop_expr to the 5-bit type. Splitting it this way keeps the operand
  // rewrites below to types that fill their mode.
  if (codeOf(type) == tree_code::enumeral_type || out != GET_MODE_BITSIZE(modeOf(type))) {
    tree modeType = glsl_type_for_machine_mode(int32_t(modeOf(type)), unsignedType(type));
    if (!modeType) return build1_stat(tree_code::convert_expr, type, e);
    return build1_stat(tree_code::nop_expr, type, glsl_convert(modeType, e));
  }
  const tree_code c = codeOf(e);
  switch (c) {
    case tree_code::cond_expr:
      return fold_build3_stat(tree_code::cond_expr, type, op(e, 0), glsl_convert(type, op(e, 1)),
                              glsl_convert(type, op(e, 2)));
    case tree_code::plus_expr:
    case tree_code::minus_expr:
    case tree_code::bit_ior_expr:
    case tree_code::bit_xor_expr:
    case tree_code::bit_and_expr: return narrowedOperation(type, e);
    case tree_code::mult_expr:
    case tree_code::min_expr:
    case tree_code::max_expr: {
      // These may be narrowed only if both stripped operands already fit the target and agree in
      // signedness. Truncating early can change which operand wins: max(256, 5) cut to 8 bits is
      // 0, while the maximum of the truncated values 0 and 5 is 5.
      tree a = strip_widening_conversions(op(e, 0), type), b = strip_widening_conversions(op(e, 1), type);
      if (out >= prec(typeField(a)) && out >= prec(typeField(b)) &&
          unsignedType(typeField(a)) == unsignedType(typeField(b)))
        return narrowedOperation(type, e);
      return build1_stat(tree_code::convert_expr, type, e);
    }
    case tree_code::negate_expr:
    case tree_code::bit_not_expr: {
      tree x = unsignedType(from) ? unsigned_variant_of_type(type) : signed_variant_of_type(type);
      return glsl_convert(type, fold_or_build1(c, x, glsl_convert(x, op(e, 0))));
    }
    case tree_code::lshift_expr: {
      tree count = op(e, 1);
      // A constant shift below the target's size is redone in the target. A larger one pushes
      // every kept bit out: x << 20 cut to an unsigned 16-bit type is 0. The operand is then kept
      // in a compound_expr only for its side effects.
      if (isIntCst(count) && tree_int_cst_sign(count) >= 0 && unsignedType(type)) {
        tree size = ty(type)->size;
        if (isIntCst(size) && tree_int_cst_less_p(count, size)) return narrowedOperation(type, e);
        tree zero = build_int_cst_type(type, 0);
        return sideEffects(e) ? build2_stat(tree_code::compound_expr, type, e, zero) : zero;
      }
      return build1_stat(tree_code::convert_expr, type, e);
    }
    case tree_code::rshift_expr:
      // A right shift moves high bits into the part that is kept, so narrowing first would lose
      // them: 0x100 >> 4 is 0x10, yet 0x100 cut to 8 bits is already 0. A positive or unknown
      // count therefore keeps the wide shift.
      if (isIntCst(op(e, 1)) && tree_int_cst_sign(op(e, 1)) <= 0) return narrowedOperation(type, e);
      return build1_stat(tree_code::convert_expr, type, e);
    case tree_code::nop_expr: {
      tree inner = typeField(op(e, 0));
      if (inner && codeOf(inner) == tree_code::vector_type &&
          GET_MODE_SIZE(modeOf(inner)) != GET_MODE_SIZE(modeOf(type)))
        return build1_stat(tree_code::convert_expr, type, e);
      // Two conversions in a row collapse into one, taken from the operand beneath any widenings
      // that do not affect the kept bits.
      return glsl_convert(type, strip_widening_conversions(op(e, 0), type));
    }
    default: return build1_stat(tree_code::convert_expr, type, e);
  }
}

}  // namespace

tree convert_expr_to_integer(tree type, tree e) {
  // A type without a size has no layout to convert to, so this is tested before the precision and
  // mode of the type are used.
  if (!ty(type)->size) {
    report_compile_error("conversion to incomplete type");
    return error_mark_node();
  }
  RecursionScope guard;
  if (!guard.entered) return error_mark_node();
  tree from = typeField(e);
  switch (from ? codeOf(from) : tree_code::error_mark) {
    case tree_code::boolean_type: return build2_stat(tree_code::bit_and_expr, type, e, build_int_cst_type(type, 1));
    case tree_code::real_type: return build1_stat(tree_code::fix_trunc_expr, type, e);
    case tree_code::pointer_type:
      if (isIntCst(e) && tree_is_integer_zero(e)) return build_int_cst_type(type, 0);
      // Pointers go through the 32-bit integer type, the mirror of convert_expr_to_pointer, and
      // fold_convert then adjusts to the requested width.
      return fold_convert(type, fold_or_build1(tree_code::convert_expr, pointerIntegerType(), e));
    case tree_code::fixed_point_type: return build1_stat(tree_code::fixed_convert_expr, type, e);
    case tree_code::vector_type:
      if (sizesSame(type, from)) return build1_stat(tree_code::view_convert_expr, type, e);
      report_compile_error("can't convert between vector values of different size");
      return error_mark_node();
    case tree_code::offset_type:
    case tree_code::enumeral_type:
    case tree_code::integer_type: return integerConversion(type, e);
    default:
      report_compile_error("aggregate value used where an integer was expected");
      return glsl_convert(type, zeroConstant());
  }
}

tree convert_expr_to_vector(tree type, tree e) {
  // The size test also rejects an operand without a type, so from is not null once it has passed.
  tree from = typeField(e);
  if (!sizesSame(type, from)) {
    report_compile_error("can't convert between vector values of different size");
    return error_mark_node();
  }
  tree element = typeField(type);
  tree fromElement = from && codeOf(from) == tree_code::vector_type ? typeField(from) : nullptr;
  switch (element ? codeOf(element) : tree_code::error_mark) {
    case tree_code::integer_type:
      if (fromElement && codeOf(fromElement) == tree_code::boolean_type)
        return build2_stat(tree_code::bit_and_expr, type, e, oneConstant());
      if (fromElement && codeOf(fromElement) == tree_code::integer_type) return e;
      return build1_stat(tree_code::fix_trunc_expr, type, e);
    case tree_code::real_type:
      return build1_stat(modeOf(element) == DFmode ? tree_code::double_expr : tree_code::float_expr, type, e);
    case tree_code::boolean_type: return build2_stat(tree_code::ne_vec_expr, type, e, zeroConstant());
    default:
      report_compile_error("can't convert value to a vector");
      return error_mark_node();
  }
}

// Returns null for every input, so a caller has to be ready for no conversion.
tree convert_expr_to_complex(tree, tree) { return nullptr; }

// Finds the narrowest real expression with the same value. It follows conversions inwards as long
// as they widen, and returns its argument unchanged when nothing can be dropped or the recursion
// limit is reached.
tree strip_float_widening(tree e) {
  if (!e) return e;
  RecursionScope guard;
  if (!guard.entered) return e;
  tree et = typeField(e);
  if (codeOf(e) == tree_code::real_cst) {
    const real_number* v = tree_as<tree_real_cst>(e)->value;
    for (tree narrow : {global_tree(kTreeGlobalFloatType), global_tree(kTreeGlobalDoubleType)}) {
      // Float is tried before double, and a candidate must be narrower than the constant's type
      // and hold it exactly. A double 0.5 becomes a float constant; a double 0.1 does not, because
      // float cannot represent that value.
      if (!narrow || prec(narrow) >= prec(et) || !exact_real_truncate(modeOf(narrow), v)) continue;
      const real_number r = real_value_truncate_to_mode(modeOf(narrow), v);
      return make_real_cst(narrow, &r);
    }
  }
  if (codeOf(e) != tree_code::nop_expr && codeOf(e) != tree_code::convert_expr) return e;
  tree s = op(e, 0);
  tree st = typeField(s);
  // A conversion from a wider type has rounded its operand, so it must stay. Conversions from an
  // equal or narrower type lost nothing.
  if (isFloatType(st) && prec(st) <= prec(et)) return strip_float_widening(s);
  return e;
}
