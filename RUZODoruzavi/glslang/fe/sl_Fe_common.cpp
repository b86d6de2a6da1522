// The front end's common services: truth values with the ES rule, the
// conversion that warns about overflow, the narrowing of operations and
// comparisons, pointer sums, boolean increments, the operand and lvalue
// errors, the zero-divisor test of the modulo operator, array completion,
// offsetof folding, declaration qualifiers, the checks on main's
// parameters; the parser's error composer, the binary-operation warnings,
// the language hooks of the common module and its end-of-compile reset.
#include <cctype>
#include <cstring>
#include <utility>

#include <libiberty/hashtab.h>

#include "fe/fold_const.h"
#include "fe/front_end.h"
#include "fe/glsl_decl.h"
#include "fe/glsl_typeck.h"
#include "fe/glsl_types.h"
#include "fe/preprocessor.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

constexpr const char* kFile = "RUZODoruzavi/glslang/fe/sl_Fe_common";
constexpr int kOptAddress = 33, kOptCharSubscripts = 54, kOptDivByZero = 71, kOptOverflow = 149,
              kOptMain = 124, kOptPointerArith = 160, kOptUnusedLabel = 219, kOptPedantic = 781;

tree_type* ty(tree t) { return tree_as<tree_type>(t); }
tree_code code(tree t) { return tree_code_of(t); }
tree typeOf(tree t) { return tcommon(t)->type; }
// A type with no recorded main variant stands for itself and a null type stays null, so callers
// can compare the result with a table entry and ignore const and similar qualifiers.
tree mainVariant(tree t) { return t && ty(t)->main_variant ? ty(t)->main_variant : t; }
bool isUnsigned(tree t) { return tcommon(t)->unsigned_flag != 0; }
uint32_t precisionOf(tree t) { return ty(t)->precision; }
tree err() { return error_mark_node(); }

compiler_proper_state* state() { return current_compiler_proper_state(); }
compiler_glsl_typeck_band* band() { return glsl_typeck_band(); }
// Without a type checker band nothing counts as skipped, so warnings that test this are still
// issued.
bool skipping() { return band() && band()->skipEvaluation; }
bool pedantic() { return band() && band()->pedantic; }
uint32_t here() {
  compiler_proper_state* st = state();
  return st ? st->diagnostics.inputLocation : 0;
}
// The per-compile truth type wins, and the global boolean type is the fallback when there is no
// state or the state has none set. truthTrue and truthFalse choose the same way. The conversions
// below compare types by pointer, so a node counts as finished only if it carries exactly this
// type.
tree truthType() {
  compiler_proper_state* st = state();
  return st && st->decls.truthType ? st->decls.truthType : global_tree(kTreeGlobalBooleanType);
}
tree truthTrue() {
  compiler_proper_state* st = state();
  return st && st->decls.truthTrue ? st->decls.truthTrue : global_tree(kTreeGlobalBooleanTrue);
}
tree truthFalse() {
  compiler_proper_state* st = state();
  return st && st->decls.truthFalse ? st->decls.truthFalse : global_tree(kTreeGlobalBooleanFalse);
}
bool isBoolean(tree t) { return t && code(t) == tree_code::boolean_type; }
bool isIntegral(tree t) {
  const tree_code c = code(t);
  return c == tree_code::integer_type || c == tree_code::enumeral_type || c == tree_code::boolean_type;
}
bool isComparison(tree_code c) { return tree_code_class_of(c) == tree_code_class::comparison; }
bool isIntegerZero(tree e) { return e && code(e) == tree_code::integer_cst && tree_is_integer_zero(e); }

tree truthvalue(uint32_t location, tree e);

// The fallback for expressions with no cheaper form: a boolean is returned as it is, anything else
// becomes e != 0. An expression node supplies its own source location, while other nodes, which
// may have been declared elsewhere, use the caller's.
tree truthGeneral(uint32_t location, tree e) {
  if (isBoolean(typeOf(e))) return e;
  const uint32_t at = tree_code_is_expression(code(e)) ? tree_source_location(e) : location;
  return build_binary_op(at, tree_code::ne_expr, e, global_tree(kTreeGlobalIntegerZero), 1);
}

// Picks the truth value by the kind of node and folds where the outcome is already known. It
// recurses through truthvalue rather than calling itself, so that each level is counted by the
// recursion guard.
tree truthvalueOf(uint32_t location, tree e) {
  const tree_code c = code(e);
  tree truth = truthType();
  switch (c) {
    case tree_code::error_mark: return e;
    case tree_code::integer_cst: return tree_is_integer_zero(e) ? truthFalse() : truthTrue();
    case tree_code::real_cst: return tree_is_real_zero(e) ? truthFalse() : truthTrue();
    // A function name is turned into an explicit address first, and that address then goes through
    // the conversion again.
    case tree_code::function_decl: return truthvalue(location, build_unary_op(tree_code::addr_expr, e, 0));
    case tree_code::addr_expr: {
      tree operand = tree_operand(e, 0);
      if (operand && tree_is_decl(operand) && glsl_decl_has_nonnull_address(operand)) {
        report_warning_at(location, kOptAddress, "the address of %qD will always evaluate as %<true%>", operand);
        return truthTrue();
      }
      // A declaration that reaches this line may have a null address, so the test is left as a
      // comparison at run time.
      if (operand && tree_is_decl(operand)) return truthGeneral(location, e);
      // The address of a non-declaration is taken as true, but the operand must still be evaluated
      // when it has side effects. The compound expression runs it, drops its value and yields
      // true.
      if (operand && tcommon(operand)->side_effects)
        return build2_stat(tree_code::compound_expr, truth, operand, truthTrue());
      return truthTrue();
    }
    case tree_code::modify_expr: return truthGeneral(location, e);
    // Each arm is converted separately, so c ? 4 : 0 becomes c ? true : false. The condition
    // itself is left unchanged.
    case tree_code::cond_expr:
      return fold_build3_stat(tree_code::cond_expr, truth, tree_operand(e, 0), truthvalue(location, tree_operand(e, 1)),
                              truthvalue(location, tree_operand(e, 2)));
    // Rotation only moves bits around, so the result is zero exactly when the rotated value is
    // zero. The count can be dropped unless evaluating it has side effects, in which case it is
    // evaluated first.
    case tree_code::lrotate_expr:
    case tree_code::rrotate_expr:
      if (tcommon(tree_operand(e, 1))->side_effects)
        return build2_stat(tree_code::compound_expr, truth, tree_operand(e, 1), truthvalue(location, tree_operand(e, 0)));
      return truthvalue(location, tree_operand(e, 0));
    // Negation, absolute value and integer-to-float conversion never turn a nonzero value into
    // zero or the reverse, so the operand is tested directly.
    case tree_code::negate_expr:
    case tree_code::abs_expr:
    case tree_code::float_expr: return truthvalue(location, tree_operand(e, 0));
    // An operation already of the truth type is returned unchanged. Otherwise it is rebuilt with
    // that type, and both operands are converted too, because they may still be plain numbers.
    case tree_code::truth_and_expr:
    case tree_code::truth_andif_expr:
    case tree_code::truth_or_expr:
    case tree_code::truth_orif_expr:
    case tree_code::truth_xor_expr:
      if (typeOf(e) == truth) return e;
      return build2_stat(c, truth, truthvalue(location, tree_operand(e, 0)), truthvalue(location, tree_operand(e, 1)));
    case tree_code::truth_not_expr:
      if (typeOf(e) == truth) return e;
      return build1_stat(c, truth, truthvalue(location, tree_operand(e, 0)));
    // A cast may be looked through only if it does not lose precision. Widening 8 bits to 32 keeps
    // a nonzero value nonzero, but narrowing the integer 256 to 8 bits gives 0, so a narrowing
    // cast stays in place and its result is compared with zero.
    case tree_code::convert_expr:
    case tree_code::nop_expr: {
      tree operand = tree_operand(e, 0);
      if (operand && typeOf(operand) && precisionOf(typeOf(e)) >= precisionOf(typeOf(operand)))
        return truthvalue(location, operand);
      return truthGeneral(location, e);
    }
    default:
      // A comparison already yields a truth value, so only the type of the node changes. Its
      // operands are kept as numbers and are not converted.
      if (isComparison(c)) {
        if (typeOf(e) == truth) return e;
        return build2_stat(c, truth, tree_operand(e, 0), tree_operand(e, 1));
      }
      return truthGeneral(location, e);
  }
}

// The guarded entry for all recursive conversions. Null and error operands give the error mark,
// and so does nesting that tree_recursion_enter refuses. A successful enter must be matched by the
// leave below, so truthvalueOf must return normally and no early return may be put between the
// two.
tree truthvalue(uint32_t location, tree e) {
  if (!e || is_error_mark(e)) return err();
  if (!tree_recursion_enter()) return err();
  tree r = truthvalueOf(location, e);
  tree_recursion_leave();
  return r;
}

// Signed and unsigned order of two integer constants.
bool lessSigned(tree a, tree b) {
  const auto* x = tree_as<tree_int_cst>(a);
  const auto* y = tree_as<tree_int_cst>(b);
  return x->high < y->high || (x->high == y->high && x->low < y->low);
}
bool lessUnsigned(tree a, tree b) {
  const auto* x = tree_as<tree_int_cst>(a);
  const auto* y = tree_as<tree_int_cst>(b);
  return uint64_t(x->high) < uint64_t(y->high) || (x->high == y->high && x->low < y->low);
}

// Gives the operator to use once the operands are exchanged: 5 < x becomes x > 5. Equality and
// inequality are symmetric and fall through unchanged.
tree_code mirror(tree_code c) {
  switch (c) {
    case tree_code::lt_expr: return tree_code::gt_expr;
    case tree_code::gt_expr: return tree_code::lt_expr;
    case tree_code::le_expr: return tree_code::ge_expr;
    case tree_code::ge_expr: return tree_code::le_expr;
    default: return c;
  }
}

bool isBitField(tree field) {
  return field && code(field) == tree_code::field_decl && tree_as<tree_field_decl>(field)->bit_field_type;
}

// Walks from the outermost reference down to its base and adds up byte offsets on the way back. A
// member at byte 8 followed by index 3 of 4-byte elements gives 0 + 8 + 12 = 20. Each level checks
// the base for the error mark before using it, so one bad part makes the whole result an error and
// is reported once.
tree offsetofCore(tree e, tree stop) {
  if (!e) return err();
  // The caller's stop node counts as the start of the object. This test must come before the
  // switch, because a stop node that is a variable would otherwise be rejected by the var_decl
  // case.
  if (stop && e == stop) return global_tree(kTreeGlobalSizeZero);
  switch (code(e)) {
    case tree_code::error_mark: return e;
    case tree_code::var_decl:
      report_compile_error("cannot apply %<offsetof%> to static data member %qD", e);
      return err();
    case tree_code::call_expr:
    case tree_code::target_expr:
      report_compile_error("cannot apply %<offsetof%> when %<operator[]%> is overloaded");
      return err();
    // The base may also be a literal null pointer, seen here as a zero constant under the casts. A
    // nonzero base is an internal failure, not a user error.
    case tree_code::integer_cst:
      if (!tree_is_integer_zero(e)) {
        report_internal_failure(kFile, __LINE__, "fold_offsetof_1");
        return err();
      }
      return global_tree(kTreeGlobalSizeZero);
    case tree_code::nop_expr:
    case tree_code::indirect_ref: return offsetofCore(tree_operand(e, 0), stop);
    case tree_code::component_ref: {
      tree base = offsetofCore(tree_operand(e, 0), stop);
      if (is_error_mark(base)) return base;
      tree field = tree_operand(e, 1);
      // A bit-field need not start on a byte boundary, so it has no byte offset to return.
      if (isBitField(field)) {
        report_compile_error("attempt to take address of bit-field structure member %qD", field);
        return err();
      }
      return size_binop(tree_code::plus_expr, base, field_byte_position(field));
    }
    case tree_code::array_ref: {
      tree base = offsetofCore(tree_operand(e, 0), stop);
      if (is_error_mark(base)) return base;
      tree index = tree_operand(e, 1);
      tree_code op = tree_code::plus_expr;
      // A negative constant index is negated and subtracted instead of being converted to sizetype
      // as it stands. Index -2 on 4-byte elements becomes base - 8, and the product is formed from
      // the positive value 2.
      if (code(index) == tree_code::integer_cst && tree_int_cst_sign(index) < 0) {
        op = tree_code::minus_expr;
        index = fold_or_build1(tree_code::negate_expr, typeOf(index), index);
      }
      tree offset = size_binop(tree_code::mult_expr, fold_convert(sizetype_node(), index), type_size_unit_tree(typeOf(e)));
      return size_binop(op, base, offset);
    }
    // Only the second operand carries the value. It must be a variable, and it passes only if it
    // is the stop node itself; any other variable ends in the static data member error.
    case tree_code::compound_expr: {
      tree second = tree_operand(e, 1);
      if (!second || code(second) != tree_code::var_decl) {
        report_internal_failure(kFile, __LINE__, "fold_offsetof_1");
        return err();
      }
      return offsetofCore(second, stop);
    }
    default: report_internal_failure(kFile, __LINE__, "fold_offsetof_1"); return err();
  }
}

// Qualifiers on the innermost char are ignored because its main variant is compared, so a pointer
// to pointer to const char passes as well. Without a type table the answer is false.
bool isCharPointerPointer(tree t) {
  compiler_glsl_type_table* types = glsl_type_table();
  return t && code(t) == tree_code::pointer_type && typeOf(t) && code(typeOf(t)) == tree_code::pointer_type &&
         types && mainVariant(typeOf(typeOf(t))) == types->glsl_type_char;
}

}  // namespace

// ---- Truth values and conversions.

tree c_common_truthvalue_conversion(uint32_t location, tree e) {
  if (!e || is_error_mark(e)) return err();
  compiler_proper_state* st = state();
  tree type = typeOf(e);
  // In ES mode a non-boolean condition is an error unless permissionDepth is above zero. The
  // conversion still goes ahead after the error, so the caller gets a usable truth value and
  // parsing can continue.
  if (st && (st->language.glsl_mode_bits & kModeEs) && (!band() || band()->permissionDepth <= 0) && type &&
      type != truthType() && !isBoolean(type))
    report_error_at(location, "not support implicit convert to boolean");
  return truthvalue(location, e);
}

// Converts first and then decides whether the loss of value deserves a message. An operand that
// already overflowed, an error result or skipped evaluation returns the conversion without one.
tree glsl_convert_with_overflow_warnings(tree type, tree e) {
  if (!type || !e || is_error_mark(e)) return err();
  if (typeOf(e) == type) return e;
  tree r = glsl_convert(type, e);
  if (skipping() || tcommon(e)->overflow || !r || is_error_mark(r)) return r;
  if (code(e) == tree_code::integer_cst && (code(type) == tree_code::integer_type || code(type) == tree_code::enumeral_type)) {
    if (!int_cst_fits_type_p(e, type)) {
      // The operand has no overflow here, because such operands returned above, so this clears any
      // flag the conversion set on the result. A plain truncation is then not taken for an
      // overflow later.
      tcommon(r)->overflow = tcommon(e)->overflow;
      // Values that fit neither signedness of the target always warn: 300 does so for an 8-bit
      // type of either kind. A value that fits the other signedness, such as -1 to unsigned or 200
      // to signed 8 bits, gets only the pedantic message, and not even that if the source is an
      // integer type of the same precision.
      if (isUnsigned(type) && !int_cst_fits_type_p(e, glsl_signed_type(type)))
        report_warning(kOptOverflow, "large integer implicitly truncated to unsigned type");
      else if (!isUnsigned(type) && !int_cst_fits_type_p(e, glsl_unsigned_type(type)))
        report_warning(kOptOverflow, "overflow in implicit constant conversion");
      else if (pedantic() && (code(typeOf(e)) != tree_code::integer_type || precisionOf(typeOf(e)) != precisionOf(type)))
        report_pedwarn_at(here(), kOptOverflow, "overflow in implicit constant conversion");
    }
  } else if ((code(r) == tree_code::integer_cst || code(r) == tree_code::fixed_cst) && tcommon(r)->overflow) {
    // Reached when the source is not an integer constant or the target is not an integer type. As
    // the operand had no overflow of its own, the flag on the result must come from this
    // conversion.
    report_warning(kOptOverflow, "overflow in implicit constant conversion");
  }
  return r;
}

void glsl_warn_overflow(tree value) {
  if (!value || skipping()) return;
  switch (code(value)) {
    case tree_code::integer_cst: report_warning(kOptOverflow, "integer overflow in expression"); break;
    case tree_code::real_cst: report_warning(kOptOverflow, "floating point overflow in expression"); break;
    case tree_code::fixed_cst: report_warning(kOptOverflow, "fixed-point overflow in expression"); break;
    case tree_code::vector_cst: report_warning(kOptOverflow, "vector overflow in expression"); break;
    default: break;
  }
}

// Unlike glsl_warn_overflow, this checks the overflow flag itself and speaks only in pedantic
// mode. It does not look at skipEvaluation.
void glsl_warn_constant_overflow(tree value) {
  if (!value || !pedantic() || !tcommon(value)->overflow) return;
  const tree_code c = code(value);
  if (c == tree_code::integer_cst || c == tree_code::real_cst || c == tree_code::fixed_cst || c == tree_code::vector_cst)
    report_pedwarn_at(here(), kOptOverflow, "overflow in constant expression");
}

// ---- Arithmetic services.

tree glsl_narrow_binary_op_type(tree resultType, tree op0, tree op1, bool bitwise) {
  op0 = glsl_convert(resultType, op0);
  op1 = glsl_convert(resultType, op1);
  // An operand that cannot be converted gives no basis for narrowing, so the full type is
  // returned.
  if (is_error_mark(op0) || is_error_mark(op1)) return resultType;
  int32_t unsigned0 = 0, unsigned1 = 0;
  tree arg0 = find_narrower_operand(op0, &unsigned0);
  tree arg1 = find_narrower_operand(op1, &unsigned1);
  tree t0 = typeOf(arg0), t1 = typeOf(arg1);
  // An operand that needs a conversion of the same precision keeps the
  // signedness of its own type.
  if (precisionOf(typeOf(op0)) == precisionOf(t0) && typeOf(op0) != resultType) unsigned0 = isUnsigned(typeOf(op0));
  if (precisionOf(typeOf(op1)) == precisionOf(t1) && typeOf(op1) != resultType) unsigned1 = isUnsigned(typeOf(op1));
  // A bitwise operation takes its signedness from how the first operand was extended, other
  // operations from the result type. Signed operands narrow only when this is zero, since sign
  // extension and zero extension fill the upper bits differently.
  const int32_t uns = bitwise ? unsigned0 : isUnsigned(resultType);
  const uint32_t rp = precisionOf(resultType);
  // Both operands come from the same smaller precision with the same extension, so their common
  // type, in that signedness, is enough.
  if (precisionOf(t0) < rp && precisionOf(t1) == precisionOf(t0) && unsigned0 == unsigned1 && (unsigned0 || !uns))
    return glsl_signed_or_unsigned_type(unsigned0, c_common_type(t0, t1));
  // A constant follows the width of the other operand if its value fits. Beside an unsigned 8-bit
  // operand 200 fits and the 8-bit type is returned, while 300 does not and the full type remains.
  // The second operand gets the mirrored test below.
  if (code(arg0) == tree_code::integer_cst && (unsigned1 || !uns) && precisionOf(t1) < rp) {
    tree t = glsl_signed_or_unsigned_type(unsigned1, t1);
    if (t && code(t) != tree_code::pointer_type && int_cst_fits_type_p(arg0, t)) return t;
  }
  if (code(arg1) == tree_code::integer_cst && (unsigned0 || !uns) && precisionOf(t0) < rp) {
    tree t = glsl_signed_or_unsigned_type(unsigned0, t0);
    if (t && code(t) != tree_code::pointer_type && int_cst_fits_type_p(arg1, t)) return t;
  }
  return resultType;
}

// Either decides the comparison or prepares it. A non-null result is the finished truth value, and
// the operands and operator behind the pointers are then left untouched. A null result tells the
// caller to build the comparison from what the pointers hold.
tree glsl_narrow_comparison(tree* op0p, tree* op1p, tree* resultTypep, tree_code* codep) {
  tree op0 = *op0p, op1 = *op1p;
  tree_code c = *codep;
  int32_t unsigned0 = 0, unsigned1 = 0;
  tree p0 = find_narrower_operand(op0, &unsigned0);
  tree p1 = find_narrower_operand(op1, &unsigned1);
  // When nothing was stripped from the operand but it still needs a conversion, the extension
  // follows the signedness of its own type.
  if (op0 == p0 && typeOf(op0) != *resultTypep) unsigned0 = isUnsigned(typeOf(op0));
  if (op1 == p1 && typeOf(op1) != *resultTypep) unsigned1 = isUnsigned(typeOf(op1));
  bool real0 = code(typeOf(p0)) == tree_code::real_type, real1 = code(typeOf(p1)) == tree_code::real_type;
  // A constant goes second.
  if (tcommon(p0)->constant && !isIntegerZero(p1) && !(code(p1) == tree_code::real_cst && tree_is_real_zero(p1)) &&
      !(code(p1) == tree_code::fixed_cst && tree_is_fixed_zero(p1))) {
    // Everything that belongs to an operand is exchanged together, and the operator is mirrored to
    // keep the meaning. If only some of these were swapped, the bounds below would be tested with
    // the wrong signedness. A zero already in second place is not moved.
    std::swap(p0, p1);
    std::swap(op0, op1);
    std::swap(unsigned0, unsigned1);
    std::swap(real0, real1);
    c = mirror(c);
  }
  tree type = nullptr;
  // A narrow integer against a constant: the range of the narrow type may settle the result
  // without looking at the value. An unsigned 8-bit x holds 0 to 255, so x < 300 is true and x ==
  // 300 is false.
  if (!real0 && !real1 && code(typeOf(p0)) != tree_code::fixed_point_type && code(p1) == tree_code::integer_cst &&
      precisionOf(typeOf(p0)) < precisionOf(*resultTypep)) {
    type = glsl_signed_or_unsigned_type(unsigned0, typeOf(p0));
    tree maxval = ty(type)->max_value, minval = ty(type)->min_value;
    // Saved before the next line can make *resultTypep signed, because the choice of order and the
    // later step for sign-extended operands need the original signedness.
    const bool unsignedResult = isUnsigned(*resultTypep);
    if (unsignedResult && !unsigned0) *resultTypep = glsl_signed_type(*resultTypep);
    // The constant and both bounds must be in one type before their words are compared. If any of
    // them does not come out as an integer constant, nothing can be decided and the operands are
    // left as they were.
    if (typeOf(p1) != *resultTypep) p1 = glsl_convert(*resultTypep, p1);
    if (type != *resultTypep) {
      minval = glsl_convert(*resultTypep, minval);
      maxval = glsl_convert(*resultTypep, maxval);
    }
    if (is_error_mark(p1) || is_error_mark(minval) || is_error_mark(maxval) || code(p1) != tree_code::integer_cst ||
        code(minval) != tree_code::integer_cst || code(maxval) != tree_code::integer_cst)
      return nullptr;
    auto less = [&](tree a, tree b) { return unsignedResult && unsigned0 ? lessUnsigned(a, b) : lessSigned(a, b); };
    // Each name reads from the bound: minGt means the minimum is greater than the constant, maxLt
    // that the maximum is less than it. Equality with a bound sets neither, so !minLt means the
    // constant is at or below the minimum and !maxGt that it is at or above the maximum.
    const bool minGt = less(p1, minval), maxGt = less(p1, maxval);
    const bool minLt = less(minval, p1), maxLt = less(maxval, p1);
    tree val = nullptr;
    switch (c) {
      // A constant outside the range can never be equal to the operand. One on a bound can be, so
      // equality needs the strict tests.
      case tree_code::ne_expr: if (maxLt || minGt) val = truthTrue(); break;
      case tree_code::eq_expr: if (maxLt || minGt) val = truthFalse(); break;
      // For an unsigned 8-bit x, x < 0 is false because minLt is not set when the constant equals
      // the minimum 0, while x < 256 is true because 255 is below 256.
      case tree_code::lt_expr:
        if (maxLt) val = truthTrue();
        if (!minLt) val = truthFalse();
        break;
      case tree_code::gt_expr:
        if (minGt) val = truthTrue();
        if (!maxGt) val = truthFalse();
        break;
      case tree_code::le_expr:
        if (!maxGt) val = truthTrue();
        if (minGt) val = truthFalse();
        break;
      // With the same x, x >= 0 is true because no value lies below the minimum, and x >= 256 is
      // false.
      case tree_code::ge_expr:
        if (!minLt) val = truthTrue();
        if (maxLt) val = truthFalse();
        break;
      default: break;
    }
    // An unsigned comparison of a sign-extended operand is not decided:
    // it compares with the bound in the unsigned narrow type.
    if (unsignedResult && !unsigned0) {
      // Take a signed 8-bit x compared as x < 1000u. The value 5 satisfies it, but -1 extends to a
      // huge unsigned number and does not. Using the minimum -128 as the bound and the unsigned
      // 8-bit type gives x < 128, which is true for 5 and false for -1, now seen as 255. Equality
      // and inequality keep their decided value, as no extended value can reach the constant.
      if (val) {
        if (c == tree_code::lt_expr || c == tree_code::ge_expr) {
          p1 = ty(type)->min_value;
          val = nullptr;
        } else if (c == tree_code::le_expr || c == tree_code::gt_expr) {
          p1 = ty(type)->max_value;
          val = nullptr;
        }
      }
      type = glsl_unsigned_type(type);
    }
    if (val) {
      // The result no longer depends on the operand, but its side effects must still happen, so it
      // is evaluated before the constant.
      if (tcommon(p0)->side_effects) return build2_stat(tree_code::compound_expr, typeOf(val), p0, val);
      return val;
    }
  } else if (real0 && real1 && precisionOf(typeOf(p0)) == precisionOf(typeOf(p1))) {
    type = typeOf(p0);
  } else if (unsigned0 == unsigned1 && real0 == real1 && precisionOf(typeOf(p0)) < precisionOf(*resultTypep) &&
             precisionOf(typeOf(p1)) < precisionOf(*resultTypep)) {
    type = glsl_signed_or_unsigned_type(unsigned0 || isUnsigned(*resultTypep), c_common_type(typeOf(p0), typeOf(p1)));
    // Each operand first goes to its own narrow type with the signedness of its extension, and
    // only then to the common type. Converting directly could extend it with the wrong sign.
    p0 = glsl_convert(glsl_signed_or_unsigned_type(unsigned0, typeOf(p0)), p0);
    p1 = glsl_convert(glsl_signed_or_unsigned_type(unsigned1, typeOf(p1)), p1);
  } else {
    // No narrowing applies, so the operands go back to their unstripped form. They may have been
    // exchanged above, in which case c is already mirrored.
    type = *resultTypep;
    p0 = op0;
    p1 = op1;
  }
  *op0p = glsl_convert(type, p0);
  *op1p = glsl_convert(type, p1);
  *resultTypep = truthType();
  *codep = c;
  return nullptr;
}

// Builds pointer + integer or pointer - integer as a byte offset. The integer is scaled by the
// size of the target type, so adding 3 to a pointer to 4-byte elements moves it 12 bytes. For void
// and function targets the unit is 1, after a pedantic warning.
tree glsl_pointer_int_sum(uint32_t location, tree_code resultCode, tree pointer, tree integer) {
  if (!pointer || !integer || is_error_mark(pointer) || is_error_mark(integer)) return err();
  tree resultType = typeOf(pointer);
  tree target = typeOf(resultType);
  tree unit;
  if (target && code(target) == tree_code::void_type) {
    report_pedwarn_at(location, pedantic() ? kOptPedantic : kOptPointerArith, "pointer of type %<void *%> used in arithmetic");
    unit = global_tree(kTreeGlobalIntegerOne);
  } else if (target && code(target) == tree_code::function_type) {
    report_pedwarn_at(location, pedantic() ? kOptPedantic : kOptPointerArith, "pointer to a function used in arithmetic");
    unit = global_tree(kTreeGlobalIntegerOne);
  } else {
    unit = type_size_unit_tree(target);
  }
  tree sizeType = sizetype_node();
  // A constant term of the integer goes to the pointer first.
  const tree_code ic = code(integer);
  if ((ic == tree_code::plus_expr || ic == tree_code::minus_expr) && !tcommon(integer)->constant &&
      tcommon(tree_operand(integer, 1))->constant && unit && tcommon(unit)->constant &&
      isIntegral(typeOf(tree_operand(integer, 0))) &&
      (!isUnsigned(typeOf(integer)) || precisionOf(typeOf(integer)) == precisionOf(sizeType))) {
    tree intType = typeOf(integer);
    tree_code sub = resultCode;
    // A minus inside the integer reverses the operation for the constant term: p - (i - 3) becomes
    // (p + 3) - i. The outer operation on the remaining i keeps resultCode.
    if (ic == tree_code::minus_expr) sub = sub == tree_code::plus_expr ? tree_code::minus_expr : tree_code::plus_expr;
    pointer = build_binary_op(location, sub, pointer, glsl_convert(intType, tree_operand(integer, 1)), 1);
    integer = glsl_convert(intType, tree_operand(integer, 0));
  }
  // Widening comes before the multiplication, so the product is formed at sizetype width. The
  // integer keeps its own signedness in this step, which makes a negative index extend with its
  // sign.
  if (precisionOf(typeOf(integer)) != precisionOf(sizeType) || isUnsigned(typeOf(integer)) != isUnsigned(sizeType))
    integer = glsl_convert(glsl_type_for_size(precisionOf(sizeType), isUnsigned(typeOf(integer))), integer);
  integer = glsl_convert(sizeType, build_binary_op(location, tree_code::mult_expr, integer,
                                                   glsl_convert(typeOf(integer), unit), 1));
  // pointer_plus_expr can only add, so a subtraction is expressed by negating the byte offset.
  if (resultCode == tree_code::minus_expr) integer = fold_or_build1(tree_code::negate_expr, sizeType, integer);
  return fold_or_build2(tree_code::pointer_plus_expr, resultType, pointer, integer);
}

// Incrementing a boolean stores true whatever it held before, and decrementing stores its
// negation, so a second increment changes nothing while a second decrement restores the value.
tree boolean_increment(tree_code c, tree a) {
  if (!a || is_error_mark(a)) return err();
  // The operand is used several times in the trees below, so it must first be made into a
  // reference that can be repeated without repeating its side effects.
  a = make_stable_reference(a);
  tree type = typeOf(a);
  tree trueValue = glsl_convert(type, truthTrue());
  tree val = nullptr;
  switch (c) {
    case tree_code::preincrement_expr: val = build2_stat(tree_code::modify_expr, type, a, trueValue); break;
    case tree_code::predecrement_expr:
      val = build2_stat(tree_code::modify_expr, type, a, build1_stat(tree_code::truth_not_expr, type, a));
      break;
    case tree_code::postincrement_expr:
    case tree_code::postdecrement_expr: {
      tree stored = c == tree_code::postincrement_expr ? trueValue : build1_stat(tree_code::truth_not_expr, type, a);
      val = build2_stat(tree_code::modify_expr, type, a, stored);
      // The old value is needed after the store. The saved expression is placed first in the outer
      // compound, which evaluates it before the assignment, and again last in the inner one, which
      // makes it the result. For a that is false, a++ yields false and leaves a true.
      tree saved = make_save_expr(a);
      val = build2_stat(tree_code::compound_expr, type, val, saved);
      val = build2_stat(tree_code::compound_expr, type, saved, val);
      break;
    }
    default: report_internal_failure(kFile, __LINE__, "boolean_increment"); return err();
  }
  // Marks the result as having side effects, so the store is kept even where the value is not
  // used.
  if (val) tcommon(val)->side_effects = 1;
  return val ? val : err();
}

// Reports operands of unsuitable types with the operator as the user wrote it. Several division
// and modulo codes share one spelling. A code without an entry is an internal failure, so a new
// binary operator that can fail its type check needs a case here.
void binary_op_error(uint32_t location, tree_code c, tree type0, tree type1) {
  const char* op = nullptr;
  switch (c) {
    case tree_code::plus_expr: op = "+"; break;
    case tree_code::minus_expr: op = "-"; break;
    case tree_code::mult_expr: op = "*"; break;
    case tree_code::trunc_div_expr:
    case tree_code::floor_div_expr: op = "/"; break;
    case tree_code::trunc_mod_expr:
    case tree_code::floor_mod_expr: op = "%"; break;
    case tree_code::min_expr: op = "min"; break;
    case tree_code::max_expr: op = "max"; break;
    case tree_code::lshift_expr: op = "<<"; break;
    case tree_code::rshift_expr: op = ">>"; break;
    case tree_code::bit_ior_expr: op = "|"; break;
    case tree_code::bit_xor_expr: op = "^"; break;
    case tree_code::bit_and_expr: op = "&"; break;
    case tree_code::truth_andif_expr: op = "&&"; break;
    case tree_code::truth_orif_expr: op = "||"; break;
    case tree_code::lt_expr: op = "<"; break;
    case tree_code::le_expr: op = "<="; break;
    case tree_code::gt_expr: op = ">"; break;
    case tree_code::ge_expr: op = ">="; break;
    case tree_code::eq_expr: op = "=="; break;
    case tree_code::ne_expr: op = "!="; break;
    default: report_internal_failure(kFile, __LINE__, "binary_op_error"); return;
  }
  report_error_at(location, "invalid operands to binary %s (have %qT and %qT)", op, type0, type1);
}

// Integer zeros count, alone or as a component of a vector; floating zeros do not. A variable is
// followed only to a constructor or vector constant in its initialiser, so one initialised with a
// scalar gives false.
bool glsl_is_zero_divisor(tree e) {
  if (!e) return false;
  if (code(e) == tree_code::var_decl) {
    tree init = tree_decl_initial(e);
    return init && (code(init) == tree_code::constructor || code(init) == tree_code::vector_cst) &&
           glsl_is_zero_divisor(init);
  }
  if (isIntegerZero(e)) return true;
  // A vector divisor with a constant zero in any component.
  if (code(e) == tree_code::constructor && typeOf(e) && code(typeOf(e)) == tree_code::vector_type) {
    // One zero component is enough: a divisor of (3, 0, 2) is rejected at its second element.
    // Components that are not integer constants are passed over, since their value is unknown
    // here.
    const constructor_elt* elements = constructor_elements(e);
    const uint32_t n = constructor_element_count(e);
    for (uint32_t i = 0; elements && i < n; ++i)
      if (isIntegerZero(elements[i].value)) return true;
    return false;
  }
  if (code(e) == tree_code::vector_cst) {
    for (tree cell = tree_as<tree_vector>(e)->elements; cell; cell = tcommon(cell)->chain)
      if (isIntegerZero(tree_as<tree_list>(cell)->value)) return true;
  }
  return false;
}

void lvalue_error(int32_t use) {
  switch (use) {
    case kLvAssign: report_compile_error("lvalue required as left operand of assignment"); break;
    case kLvIncrement: report_compile_error("lvalue required as increment operand"); break;
    case kLvDecrement: report_compile_error("lvalue required as decrement operand"); break;
    case kLvAddress: report_compile_error("lvalue required as unary %<&%> operand"); break;
    case kLvAsm: report_compile_error("lvalue required in asm statement"); break;
    default: report_internal_failure(kFile, __LINE__, "lvalue_error"); break;
  }
}

// A weak variable may be left undefined at link time and then has a null address, so only that
// flag makes a variable uncertain. A true answer lets truthvalueOf fold the address test to true
// with a warning.
bool glsl_decl_has_nonnull_address(tree e) {
  if (!e || !tree_is_decl(e)) return false;
  if (code(e) == tree_code::parm_decl || code(e) == tree_code::label_decl) return true;
  if (code(e) == tree_code::var_decl) return !(tree_as<tree_var_decl>(e)->var_flags & kVarWeak);
  return true;
}

// ---- Declarations and constants.

int32_t glsl_complete_array_type(tree* typep, tree initial, bool byDefault) {
  if (!typep || !*typep || is_error_mark(*typep)) return 0;
  int32_t failure = 0;
  int64_t maxIndex = 0;
  if (initial) {
    if (code(initial) == tree_code::string_cst) {
      tree element = typeOf(typeOf(initial));
      const int64_t unit = element ? type_size_in_bytes(element) : 1;
      // The length is in bytes and counts the terminator when the string holds one. "abc" with
      // 1-byte characters has length 4, so the highest index is 3. The unit is forced to at least
      // 1 to keep the division valid.
      maxIndex = tree_as<tree_string>(initial)->length / (unit > 0 ? unit : 1) - 1;
    } else if (code(initial) == tree_code::constructor) {
      const constructor_elt* elements = constructor_elements(initial);
      const uint32_t n = constructor_element_count(initial);
      if (n == 0) {
        // The highest index is -1 for an empty list, which describes an array of no elements.
        maxIndex = -1;
        if (pedantic()) failure = 3;
      } else {
        auto indexOf = [](tree index, int64_t fallback) {
          return index && code(index) == tree_code::integer_cst ? int_cst_value(index) : fallback;
        };
        // An element without a constant index follows the one before it, so the largest index seen
        // decides, not the last. Indices 5, none and 2 give 5, 6 and 2, hence a maximum of 6 and
        // seven elements.
        int64_t current = indexOf(elements[0].index, 0);
        maxIndex = current;
        for (uint32_t i = 1; i < n; ++i) {
          current = indexOf(elements[i].index, current + 1);
          if (current > maxIndex) maxIndex = current;
        }
      }
    } else if (!is_error_mark(initial)) {
      failure = 1;
    }
  } else {
    failure = 2;
    if (!byDefault) return failure;
  }
  tree type = *typep;
  tree element = typeOf(type);
  // Qualifiers are taken off the element type before the array is built and then put on the
  // finished array type, so the array is made from the plain element type.
  constexpr int32_t kStripped = kQualConst | kQualVolatile | kQualRestrict | kQualGlslB0 | kQualGlslB1;
  const int32_t quals = element ? type_qualifier_set(element) & kStripped : 0;
  tree plainElement = quals ? make_qualified_type(element, type_qualifier_set(element) & ~kStripped) : element;
  // The bound is built in the signed size type because it can be -1.
  tree index = make_index_type(build_int_cst_type(global_tree(kTreeGlobalSignedSizeType), maxIndex));
  tree result = make_array_type(plainElement, index);
  if (!result) return failure;
  if (quals) result = build_qualified_glsl_type(result, quals);
  tree size = ty(result)->size_unit;
  if (size && code(size) == tree_code::integer_cst && tcommon(size)->overflow) {
    report_compile_error("size of array is too large");
    result = err();
  }
  *typep = result;
  return failure;
}

// Parameter stop is the node treated as offset zero, as offsetofCore explains. The sum is formed
// in sizetype and converted to the language's own size type at the end, if the table has one.
tree glsl_fold_offsetof(tree e, tree stop) {
  tree offset = offsetofCore(e, stop);
  if (is_error_mark(offset)) return offset;
  compiler_glsl_type_table* t = glsl_type_table();
  return t && t->glsl_type_size ? glsl_convert(t->glsl_type_size, offset) : offset;
}

void glsl_apply_type_quals_to_decl(int32_t quals, tree decl) {
  if (!decl) return;
  tree type = typeOf(decl);
  if (!type || is_error_mark(type)) return;
  // An object whose type needs constructing is not marked read-only, because its constructor still
  // has to write to it.
  if ((quals & kQualConst) && !(ty(type)->type_flags & kTypeFlagNeedsConstructing)) tcommon(decl)->readonly = 1;
  if (quals & kQualVolatile) {
    // Side effects are set together with the volatile flag, so a read of the object is not dropped
    // as unused.
    tcommon(decl)->side_effects = 1;
    tcommon(decl)->volatile_flag = 1;
  }
  if (quals & kQualRestrict) {
    // Arrays are peeled off first, so an array of pointers may carry restrict. What remains must
    // be a pointer to something other than a function.
    tree t = type;
    while (t && code(t) == tree_code::array_type) t = typeOf(t);
    if (!t || code(t) != tree_code::pointer_type || !typeOf(t) || code(typeOf(t)) == tree_code::function_type)
      report_compile_error("invalid use of %<restrict%>");
  }
  // When both bits are present, out wins and the inout field is not set.
  if (quals & kGlslQualOut)
    glsl_set_decl_field(decl, kDeclOut, 1);
  else if (quals & kGlslQualInout)
    glsl_set_decl_field(decl, kDeclInout, 1);
}

void glsl_check_main_parameters(tree decl) {
  if (!decl || !typeOf(decl)) return;
  compiler_glsl_type_table* t = glsl_type_table();
  const uint32_t at = tree_source_location(decl);
  int32_t count = 0;
  for (tree a = ty(typeOf(decl))->values; a; a = tcommon(a)->chain) {
    tree type = tree_as<tree_list>(a)->value;
    // A void entry closes the parameter list and is not counted, so main(void) has a count of 0
    // and passes the test after the loop.
    if (!type || code(type) == tree_code::void_type || is_error_mark(type)) break;
    ++count;
    if (count == 1 && (!t || mainVariant(type) != t->glsl_type_int))
      report_pedwarn_at(at, kOptMain, "first argument of %q+D should be %<int%>", decl);
    else if (count == 2 && !isCharPointerPointer(type))
      report_pedwarn_at(at, kOptMain, "second argument of %q+D should be %<char **%>", decl);
    else if (count == 3 && !isCharPointerPointer(type))
      report_pedwarn_at(at, kOptMain, "third argument of %q+D should probably be %<char **%>", decl);
  }
  // Counts of 0, 2 and 3 pass silently; 1 and anything above 3 are reported.
  if (count > 0 && (count < 2 || count > 3))
    report_pedwarn_at(at, kOptMain, "%q+D takes only zero or two arguments", decl);
}

// Accepts either a block node or a bare chain of declarations and ties it to the body. With
// neither variables nor a block there is nothing to bind, and the body itself is returned.
tree glsl_build_bind_expr(tree block, tree body) {
  tree vars = nullptr;
  if (block && code(block) == tree_code::block) {
    vars = tree_as<tree_block>(block)->vars;
  } else if (block) {
    vars = block;
    // A chain starting with a compiler-made declaration gets no block of its own, while one
    // starting with a user declaration gets a new block that records the variables. In both cases
    // the variables stay in the bind expression.
    if (tree_decl_artificial(vars)) {
      block = nullptr;
    } else {
      block = make_tree_node(tree_code::block);
      if (block) tree_as<tree_block>(block)->vars = vars;
    }
  }
  if (!body) body = make_empty_statement();
  if (!vars && !block) return body;
  tree bind = build3_stat(tree_code::bind_expr, global_tree(kTreeGlobalVoidType), vars, body, block);
  if (bind) tcommon(bind)->side_effects = 1;
  return bind;
}

tree glsl_label_address_expr(tree label, uint32_t location) {
  if (!label || is_error_mark(label)) return err();
  report_pedwarn_at(location, kOptPedantic, "taking the address of a label is non-standard");
  tree decl = glsl_lookup_label(label);
  if (!decl) return nullptr;
  // Marking the label as used here is what keeps glsl_warn_unused_label quiet about a label whose
  // address is taken.
  tcommon(decl)->used = 1;
  tree address = build1_stat(tree_code::addr_expr, global_tree(kTreeGlobalPtrType), decl);
  if (address) set_expr_location_if_expr(address, location);
  return address;
}

// ---- Parser messages.

void glsl_parse_error_message(const char* message, int32_t kind, tree value) {
  if (!message) message = "";
  const char* suffix = nullptr;
  bool formatted = false;  // the joined text is the format
  const char* prefix = "";
  int64_t character = 0;
  switch (kind) {
    case kTokEof: suffix = " at end of input"; break;
    case kTokChar:
    case kTokWchar:
    case kTokChar16:
    case kTokChar32:
      prefix = kind == kTokWchar ? "L" : kind == kTokChar16 ? "u" : kind == kTokChar32 ? "U" : "";
      character = value && code(value) == tree_code::integer_cst ? int_cst_value(value) : 0;
      // isgraph accepts only values of an unsigned char, so the range is tested first. The
      // character 65 prints as 'A', a newline as '\xa', and a wide one has its prefix in front, as
      // in L'A'.
      suffix = character >= 0 && character <= 255 && isgraph(int(character)) ? " before %s'%c'" : " before %s'\\x%x'";
      formatted = true;
      break;
    case kTokString:
    case kTokWstring:
    case kTokString16:
    case kTokString32: suffix = " before string constant"; break;
    case kTokNumber: suffix = " before numeric constant"; break;
    case kTokName:
      suffix = " before %qE";
      formatted = true;
      break;
    case kTokPragma:
      suffix = " before %<#pragma%>";
      // The suffix takes no argument but holds quoting directives, so it must still go through the
      // formatter.
      formatted = true;
      break;
    case kTokPragmaEol: suffix = " before end of line"; break;
    default:
      if (kind >= 0 && kind < glslpp_token_kind_count) {
        suffix = " before %qs token";
        formatted = true;
      }
      break;
  }
  if (!suffix) {
    report_compile_error("%s", message);
    return;
  }
  // The sizes leave room for one terminator, which the second copy brings along by taking b + 1
  // bytes.
  const size_t a = strlen(message), b = strlen(suffix);
  char* text = static_cast<char*>(compiler_xalloc(a + b + 1));
  if (!text) return;
  compiler_hold_block(text);
  memcpy(text, message, a);
  memcpy(text + a, suffix, b + 1);
  if (!formatted)
    report_compile_error("%s", text);
  else if (kind == kTokName)
    report_compile_error(text, value);
  else if (kind == kTokPragma)
    report_compile_error(text);
  else if (kind == kTokChar || kind == kTokWchar || kind == kTokChar16 || kind == kTokChar32)
    report_compile_error(text, prefix, static_cast<unsigned>(character));
  else
    report_compile_error(text, glslpp_token_kind_name(kind));
  compiler_drop_block(text);
  compiler_xfree(text);
}

// ---- Warnings about binary operations.

void glsl_warn_div_by_zero(uint32_t location, tree divisor) {
  if (!divisor || skipping()) return;
  if (isIntegerZero(divisor) || (code(divisor) == tree_code::fixed_cst && tree_is_fixed_zero(divisor)))
    report_warning_at(location, kOptDivByZero, "division by zero");
}

void glsl_check_logical_operator(tree_code, tree, tree) {}

void glsl_warn_char_subscript(tree index) {
  compiler_glsl_type_table* t = glsl_type_table();
  if (!index || !t || code(index) == tree_code::integer_cst || !typeOf(index)) return;
  // The main variant is compared, so a const char index warns too. Constant indices were let
  // through above, as their value is already known.
  if (mainVariant(typeOf(index)) == t->glsl_type_char)
    report_warning(kOptCharSubscripts, "array subscript has type %<char%>");
}

void glsl_warn_unused_label(tree label) {
  if (!label || tcommon(label)->used) return;
  const uint32_t at = tree_source_location(label);
  // An initial value on the label is taken as the sign that it was defined, which selects the
  // wording.
  if (tree_decl_initial(label))
    report_warning_at(at, kOptUnusedLabel, "label %q+D defined but not used", label);
  else
    report_warning_at(at, kOptUnusedLabel, "label %q+D declared but not defined", label);
}

// ---- Language hooks and the reset.

int32_t glsl_to_target_charset(int32_t character) {
  compiler_proper_state* st = state();
  if (!st || !st->frontEnd.reader) return character;
  const uint8_t c = glslpp_convert_char_to_target(st->frontEnd.reader, uint32_t(character) & 0xFFu);
  return st->frontEnd.signedChar ? int32_t(int8_t(c)) : int32_t(c);
}

// No expression is expected to arrive here, so any call is an internal failure and yields null.
rtx_def* c_expand_expr(tree, rtx_def*, int32_t, int32_t, rtx_def**) {
  report_internal_failure(kFile, __LINE__, "c_expand_expr");
  return nullptr;
}

tree glsl_hook_return_null(tree) { return nullptr; }

// Clears the common state between compiles so that nothing from one is seen by the next. It does
// nothing when there is no current state.
void glsl_fe_common_reset() {
  compiler_proper_state* st = state();
  if (!st) return;
  if (st->trees.typeHashTable) htab_delete(st->trees.typeHashTable);
  // The pointer is cleared right after the deletion, so a repeated reset does not delete the table
  // twice.
  st->trees.typeHashTable = nullptr;
  // The type checker's words start every compile cleared.
  st->typeck.permissionDepth = 0;
  st->typeck.skipEvaluation = 0;
  st->typeck.taggedPairs = nullptr;
  // No initialiser, switch or function word outlives its compile.
  glsl_release_switches();
  // This overwrites the whole band at once, so the switches are released first, while the band
  // still has its contents.
  st->typeckBuild = compiler_glsl_build_band{};
  st->typeck.undeclaredCallDecl = nullptr;
}

// ---- What folding reads of the front end.

bool glsl_pedantic_lvalues() {
  compiler_glsl_typeck_band* b = band();
  return b && b->pedanticLvalues;
}
bool glsl_evaluation_order_flag() {
  compiler_glsl_typeck_band* b = band();
  return b && b->evaluationOrder;
}
