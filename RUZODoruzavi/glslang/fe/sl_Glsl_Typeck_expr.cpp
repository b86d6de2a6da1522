// The operators of expressions: binary operations on scalars, vectors,
// matrices and structs with each operator's operand rules and the shapes of
// matrix products, the unary operations with increments and decrements,
// the conditional and comma operators; then assignments with their lvalue
// and read-only checks, the address-taking hook and casts.
#include "fe/fold_const.h"
#include "fe/front_end.h"
#include "fe/glsl_decl.h"
#include "fe/glsl_declarator.h"
#include "fe/glsl_typeck.h"
#include "fe/glsl_types.h"
#include "fe/machine_mode.h"
#include "fe/rtl_expansion.h"
#include "fe/thread_record.h"
#include "fe/tree.h"
#include "sl_Glsl_Typeck_common.h"

namespace {

using namespace glsl_typeck_common;

constexpr const char* kFile = "RUZODoruzavi/glslang/fe/sl_Glsl_Typeck_expr";
constexpr int kOptAddress = 33, kOptPointerArith = 160, kOptUnusedValue = 225;
// The storage codes of the variables a shader may not write.
constexpr uint32_t kStorageCentroidIn = 8;

// Without a band this answers false, so the shift count warnings stay on.
bool skipping() {
  compiler_glsl_typeck_band* b = glsl_typeck_band();
  return b && b->skipEvaluation;
}
bool esCompile() {
  compiler_proper_state* st = state();
  return st && (st->language.glsl_mode_bits & kModeEs);
}
tree truthType() {
  compiler_proper_state* st = state();
  return st && st->decls.truthType ? st->decls.truthType : global_tree(kTreeGlobalBooleanType);
}
tree intType() {
  compiler_glsl_type_table* t = glsl_type_table();
  return t && t->glsl_type_int ? t->glsl_type_int : integer_type_node();
}

// Booleans and enumerals are left out on purpose of this test: a relational operator on a boolean
// operand finds no result type in build_binary_op and is reported as invalid.
bool isScalarArith(tree_code c) {
  return c == tree_code::integer_type || c == tree_code::real_type || c == tree_code::fixed_point_type;
}
// The unary operators use this wider test, which lets in enumerals and booleans, and
// build_glsl_modify_expr uses it on the declared type of a bit-field.
bool isIntegerLike(tree_code c) {
  return c == tree_code::integer_type || c == tree_code::enumeral_type || c == tree_code::boolean_type;
}
// The element code of a vector; every other type its own code.
tree_code elementCode(tree type) {
  return code(type) == tree_code::vector_type ? code(typeOf(type)) : code(type);
}

// A matrix's columns and rows, read from its column count and column type.
struct matrix_dims {
  uint32_t columns, rows;
};
// A matrix type keeps its column count in its own precision, and its element type is the column
// vector, whose precision is the row count. Three columns of two-component vectors give columns 3
// and rows 2.
matrix_dims dimsOf(tree m) { return {ty(m)->precision, ty(typeOf(m))->precision}; }
// Two steps lead from a matrix through its column vector to the scalar, so the argument must be a
// matrix type.
tree elementOf(tree m) { return typeOf(typeOf(m)); }

// The front end's vector or matrix node of this shape, or the error node.
tree shaped(tree_code c, tree element, uint32_t count) {
  // Turning null into the error node lets build_binary_op test all its shapes with one isErr
  // check.
  tree r = shapedType(c, element, int32_t(count));
  return r ? r : err();
}

// Whether a matrix operand meets the other operand's shape: any operator
// takes a scalar or a matrix of the same shape; `*` also takes a vector or
// matrix whose size multiplies.
bool matrixShapesMeet(tree_code op, tree a, tree b) {
  // For a product the left side's columns must equal the right side's rows: 3 columns by 2 rows
  // times 4 columns by 3 rows meets at 3. The same pair fails for addition, which needs both
  // counts equal.
  const bool ma = code(a) == tree_code::matrix_type, mb = code(b) == tree_code::matrix_type;
  if (!ma && !mb) return true;
  if (ma && mb) {
    const matrix_dims da = dimsOf(a), db = dimsOf(b);
    if (op == tree_code::mult_expr) return da.columns == db.rows;
    return da.columns == db.columns && da.rows == db.rows;
  }
  // Exactly one side is a matrix from here on, so the remaining rules concern the other operand
  // alone.
  tree other = ma ? b : a;
  const tree_code oc = code(other);
  if (oc != tree_code::vector_type) return isScalarArith(oc) || oc == tree_code::boolean_type;
  if (op != tree_code::mult_expr) return false;
  // Matrix times column vector: the vector has a component per column;
  // row vector times matrix: a component per row.
  const matrix_dims d = dimsOf(ma ? a : b);
  // A matrix of 3 columns and 2 rows takes a three-component vector on its right and a
  // two-component vector on its left.
  return ty(other)->precision == (ma ? d.columns : d.rows);
}

// The operator's code as the operand error spells it.
tree_code spelledCode(tree_code c) {
  // The division variants share one spelling in the message. The mapping is used for the report
  // alone and does not touch the code that the node is built with.
  switch (c) {
    case tree_code::ceil_div_expr:
    case tree_code::round_div_expr:
    case tree_code::exact_div_expr:
    case tree_code::rdiv_expr: return tree_code::trunc_div_expr;
    case tree_code::truth_and_expr: return tree_code::truth_andif_expr;
    case tree_code::truth_or_expr:
    case tree_code::truth_xor_expr: return tree_code::truth_orif_expr;
    default: return c;
  }
}

// Reporting and returning the error node together lets each rejected case in build_binary_op leave
// with a single return.
tree invalidOperands(uint32_t location, tree_code c, tree type0, tree type1) {
  binary_op_error(location, spelledCode(c), type0, type1);
  return err();
}

bool isVoidTarget(tree pointerType) {
  tree t = typeOf(pointerType);
  return t && code(t) == tree_code::void_type;
}
bool isFunctionTarget(tree pointerType) {
  tree t = typeOf(pointerType);
  return t && code(t) == tree_code::function_type;
}
// Any integer constant of value zero counts, whatever its integer type, and it must already be
// free of wrapping conversions.
bool isNullPointerConstant(tree e) { return e && code(e) == tree_code::integer_cst && tree_is_integer_zero(e); }

// The result type of comparing two pointers (or a pointer and an integer)
// with the C rules; null when they cannot be compared.
tree pointerComparisonType(tree_code c, tree op0, tree op1) {
  // At least one operand must be a pointer, which build_binary_op checks before it calls.
  tree t0 = typeOf(op0), t1 = typeOf(op1);
  const bool p0 = code(t0) == tree_code::pointer_type, p1 = code(t1) == tree_code::pointer_type;
  const bool equality = c == tree_code::eq_expr || c == tree_code::ne_expr;
  if (p0 && p1) {
    // The tests form one chain, so a pair of pointers draws at most one of these diagnostics, and
    // the comparison is still built after it.
    if (equality && ((isVoidTarget(t0) && isFunctionTarget(t1)) || (isVoidTarget(t1) && isFunctionTarget(t0))))
      report_pedwarn_at(here(), kOptPedantic, "GLSL forbids comparison of %<void *%> with function pointer");
    else if (!equality && (isFunctionTarget(t0) || isFunctionTarget(t1)))
      report_pedwarn_at(here(), kOptPedantic, "GLSL forbids ordered comparisons of pointers to functions");
    else if (!isVoidTarget(t0) && !isVoidTarget(t1) && !compare_pointer_targets(t0, t1))
      report_pedwarn_at(here(), 0, "comparison of distinct pointer types lacks a cast");
    else if (!equality && (!typeOf(t0) || !ty(typeOf(t0))->size) != (!typeOf(t1) || !ty(typeOf(t1))->size))
      report_pedwarn_at(here(), 0, "comparison of complete and incomplete pointers");
    // For the caller this type serves as a sign that the comparison is allowed. The node itself
    // gets the truth type through buildType, and the pointer operands go in without conversion.
    return t0;
  }
  tree pointerSide = p0 ? op0 : op1, other = p0 ? op1 : op0;
  // Null makes build_binary_op report invalid operands.
  if (code(typeOf(other)) != tree_code::integer_type) return nullptr;
  if (isNullPointerConstant(other)) {
    if (equality) {
      // The never-NULL warning needs a declaration directly under the address operator. Comparing
      // a pointer variable with zero passes silently.
      tree object = code(pointerSide) == tree_code::addr_expr ? tree_operand(pointerSide, 0) : nullptr;
      if (object && tree_is_decl(object) && glsl_decl_has_nonnull_address(object))
        report_warning(kOptAddress, "the address of %qD will never be NULL", object);
    } else if (pedantic()) {
      report_pedwarn_at(here(), kOptPedantic, "ordered comparison of pointer with integer zero");
    }
  } else {
    report_pedwarn_at(here(), 0, "comparison between pointer and integer");
  }
  return typeOf(pointerSide);
}

// The difference of two pointers in elements of the pointed-to type.
tree pointerDifference(uint32_t location, tree op0, tree op1) {
  // The caller has already matched the two pointed-to types, so the target of the first pointer
  // serves for both.
  tree target = typeOf(typeOf(op0));
  const int option = pedantic() ? kOptPedantic : kOptPointerArith;
  if (target && code(target) == tree_code::void_type)
    report_pedwarn_at(location, option, "pointer of type %<void *%> used in subtraction");
  if (target && code(target) == tree_code::function_type)
    report_pedwarn_at(location, option, "pointer to a function used in subtraction");
  // A signed type is needed because the first pointer may be the lower one, which gives a negative
  // count.
  tree diffType = global_tree(kTreeGlobalSignedSizeType);
  if (!diffType) diffType = intType();
  // Both pointers become integers before the subtraction, so this is a plain byte count. Two
  // pointers 32 bytes apart with a 16-byte target give 32 here and 2 after the division.
  tree bytes = fold_or_build2(tree_code::minus_expr, diffType, glsl_convert(diffType, op0), glsl_convert(diffType, op1));
  // The exact division relies on both pointers lying a whole number of elements apart. For a void
  // or function target the size is one, so the result stays in bytes.
  return fold_or_build2(tree_code::exact_div_expr, diffType, bytes,
                        glsl_convert(diffType, pointed_size_in_bytes(target)));
}

// The right shift or left shift count checks on a constant count.
void checkShiftCount(tree_code c, tree count, tree type0) {
  // A count that is not a constant cannot be judged here, and nothing is said while evaluation is
  // skipped.
  if (code(count) != tree_code::integer_cst || skipping()) return;
  const bool left = c == tree_code::lshift_expr;
  // For a 32-bit left operand a count of 31 passes and 32 draws the width warning. These are
  // warnings, so the shift is built in either case.
  if (tree_int_cst_sign(count) < 0)
    report_warning(0, left ? "left shift count is negative" : "right shift count is negative");
  else if (tree_int_compare_host(count, ty(type0)->precision) >= 0)
    report_warning(0, left ? "left shift count >= width of type" : "right shift count >= width of type");
}

// The storage qualifier is read from a variable declaration alone, so a parameter or a temporary
// is not an input by this test.
bool isInputVariable(tree e) {
  return e && code(e) == tree_code::var_decl &&
         (tcommon(e)->storage_qualifier == kGlslStorageIn || tcommon(e)->storage_qualifier == kStorageCentroidIn);
}
// Whether a target is a shader input or a member, element or component
// of one.
bool writesInput(tree e) {
  // Operand 0 of each of these references is the object it selects from, so a target like v[2].x
  // is followed down to v. The guard bounds the walk on a very deep or looping tree.
  for (int guard = 0; e && guard < 100000; ++guard) {
    const tree_code c = code(e);
    if (c != tree_code::component_ref && c != tree_code::array_ref && c != tree_code::vector_ref &&
        c != tree_code::matrix_ref)
      break;
    e = tree_operand(e, 0);
  }
  return isInputVariable(e);
}

// Whether a struct or block type has a read-only field, directly or through
// arrays and nested structs.
bool hasReadonlyFields(tree type, int depth = 0) {
  // The depth limit ends the recursion if types nest too deeply, and past it the answer is false.
  if (!type || depth > 64) return false;
  while (code(type) == tree_code::array_type && typeOf(type)) type = typeOf(type);
  if (code(type) != tree_code::record_type && code(type) != tree_code::block_type) return false;
  for (tree f = ty(type)->values; f; f = tcommon(f)->chain) {
    if (code(f) != tree_code::field_decl) continue;
    tree ft = typeOf(f);
    // The mark may sit on the field's declaration or on its type, so both are read. The error type
    // is kept away from the flag and from the recursion.
    if (tcommon(f)->readonly || (ft && !is_error_mark(ft) && tcommon(ft)->readonly)) return true;
    if (ft && !is_error_mark(ft) && hasReadonlyFields(ft, depth + 1)) return true;
  }
  return false;
}

// The error node passes through untouched, so a result can be wrapped in this call without a test
// before it.
tree located(tree node, uint32_t location) {
  if (!isErr(node)) set_expr_location_if_expr(node, location);
  return node;
}

}  // namespace

// ---- Binary operations.

tree build_binary_op(uint32_t location, tree_code op, tree orig0, tree orig1, int32_t convert) {
  // The work runs in stages that must keep their order: convert the operands, let the operator
  // choose flags or a result type, check vector and matrix shapes, settle the common type, narrow,
  // convert again and fold. An operator that accepts its operands sets a flag or resultType; one
  // that does not leaves both unset and ends in the invalid operands report.
  if (!location) location = here();
  if (isErr(orig0) || isErr(orig1)) return err();
  tree op0 = orig0, op1 = orig1;
  // The type before the default conversions is kept because a promotion can hide that the dividend
  // was unsigned, and the division case needs to know.
  tree before0 = typeOf(orig0);
  if (convert) {
    op0 = default_conversion(op0);
    op1 = default_conversion(op1);
  }
  // Conversions that keep the type are dropped so that the later tests for integer constants see
  // the constant itself.
  op0 = stripTypeNops(op0);
  op1 = stripTypeNops(op1);
  if (isErr(op0) || isErr(op1)) return err();
  tree type0 = typeOf(op0), type1 = typeOf(op1);
  if (isErr(type0) || isErr(type1)) return err();
  const tree_code code0 = code(type0), code1 = code(type1);

  tree_code resultCode = op;
  // resultType is the type the operation works in. buildType, when set, is the node's own type, as
  // for a comparison that works in one type and yields a truth value. finalType is what a narrowed
  // shift is converted back to.
  tree resultType = nullptr, buildType = nullptr, finalType = nullptr;
  // Setting converted says that the operands already have their final types, so the conversion
  // step near the end leaves them alone.
  bool common = false, shortCompare = false, converted = false, shortShift = false;
  // Zero means no narrowing. The bitwise operators use -1, which is passed on to
  // glsl_narrow_binary_op_type as its last argument.
  int shorten = 0;
  const bool pointer0 = code0 == tree_code::pointer_type, pointer1 = code1 == tree_code::pointer_type;

  switch (op) {
    case tree_code::plus_expr:
      if (pointer0 && code1 == tree_code::integer_type) return glsl_pointer_int_sum(location, op, op0, op1);
      // Addition works with the pointer on either side, so the operands are swapped to put the
      // pointer first. Subtraction has no such form, as an integer minus a pointer is refused.
      if (pointer1 && code0 == tree_code::integer_type) return glsl_pointer_int_sum(location, op, op1, op0);
      common = true;
      break;
    case tree_code::minus_expr:
      // Pointers to types that do not match skip this return. They then fail the commonKind test,
      // which has no pointers, and end as invalid operands.
      if (pointer0 && pointer1 && glsl_type_compare(mainVariant(typeOf(type0)), mainVariant(typeOf(type1))))
        return located(pointerDifference(location, op0, op1), location);
      if (pointer0 && code1 == tree_code::integer_type) return glsl_pointer_int_sum(location, op, op0, op1);
      common = true;
      break;
    case tree_code::mult_expr: common = true; break;
    case tree_code::trunc_div_expr:
    case tree_code::ceil_div_expr:
    case tree_code::floor_div_expr:
    case tree_code::round_div_expr:
    case tree_code::exact_div_expr:
    case tree_code::rdiv_expr: {
      glsl_warn_div_by_zero(location, op1);
      auto divisible = [](tree_code c) {
        return isScalarArith(c) || c == tree_code::vector_type || c == tree_code::matrix_type;
      };
      // Leaving the switch with nothing set keeps resultType null, so a boolean or struct operand
      // is reported as invalid.
      if (!divisible(code0) || !divisible(code1)) break;
      const tree_code e0 = elementCode(type0), e1 = elementCode(type1);
      // Division stays an integer operation when both element kinds are integer or both are fixed
      // point, so 7 / 2 in integers truncates to 3. Every other accepted pair becomes a real
      // division, whatever code the caller passed.
      if (!((e0 == tree_code::integer_type && e1 == tree_code::integer_type) ||
            (e0 == tree_code::fixed_point_type && e1 == tree_code::fixed_point_type))) {
        resultCode = tree_code::rdiv_expr;
      } else {
        resultCode = op == tree_code::rdiv_expr ? tree_code::trunc_div_expr : op;
        // Narrowing must not change the quotient. In a signed 8-bit type -128 / -1 would be 128,
        // which does not fit, so a signed dividend needs a constant divisor other than -1. An
        // unsigned dividend has no such case.
        shorten = (before0 && isUnsigned(before0)) ||
                  (code(op1) == tree_code::integer_cst && !integer_all_onesp(op1));
      }
      common = true;
      break;
    }
    case tree_code::trunc_mod_expr:
    case tree_code::floor_mod_expr: {
      glsl_warn_div_by_zero(location, op1);
      const bool int0 = code0 == tree_code::integer_type, int1 = code1 == tree_code::integer_type;
      const bool ivec0 = code0 == tree_code::vector_type && elementCode(type0) == tree_code::integer_type;
      const bool ivec1 = code1 == tree_code::vector_type && elementCode(type1) == tree_code::integer_type;
      // Modulo takes integers and integer vectors in any pairing. A real operand on either side
      // leaves resultType null and is reported below.
      if (!((int0 || ivec0) && (int1 || ivec1))) break;
      tree element0 = ivec0 ? typeOf(type0) : type0, element1 = ivec1 ? typeOf(type1) : type1;
      // A constant divisor is exempt from the signedness rule, because the literal takes the
      // common type like any other constant.
      if (isUnsigned(element0) != isUnsigned(element1) && code(op1) != tree_code::integer_cst)
        report_compile_error("The src0 and src1 integer type should be the same");
      // This error covers pairs with a vector. For two scalars a zero divisor is left to
      // glsl_warn_div_by_zero above.
      if ((ivec0 || ivec1) && glsl_is_zero_divisor(op1))
        report_compile_error("The src1 in mod operation should not be zero");
      common = true;
      break;
    }
    case tree_code::lshift_expr:
    case tree_code::rshift_expr:
      // Both operands must be scalars, so a vector on either side leaves resultType null and is
      // refused.
      if ((code0 == tree_code::integer_type || code0 == tree_code::fixed_point_type) &&
          code1 == tree_code::integer_type) {
        checkShiftCount(op, op1, type0);
        // The result takes its type from the left operand alone, so the count goes to the plain
        // int type instead of a common type.
        if (mainVariant(type1) != intType()) op1 = glsl_convert(intType(), op1);
        if (isErr(op1)) return err();
        resultType = type0;
        converted = true;
        // Only a right shift by a positive constant can be tried in a narrower type, since the
        // count has to be compared with that type's width.
        shortShift = op == tree_code::rshift_expr && code(op1) == tree_code::integer_cst && tree_int_cst_sign(op1) > 0;
      }
      break;
    case tree_code::bit_and_expr:
    case tree_code::bit_ior_expr:
    case tree_code::bit_xor_expr:
      if (code0 == tree_code::integer_type && code1 == tree_code::integer_type) {
        // A bitwise result depends on each bit position alone, so it may be computed in a narrower
        // type under the rules of the helper.
        shorten = -1;
        common = true;
      } else if (code0 == tree_code::vector_type && code1 == tree_code::vector_type &&
                 elementCode(type0) != tree_code::real_type && elementCode(type1) != tree_code::real_type) {
        // Both sides must be vectors here. A vector with a scalar sets no flag and is refused.
        common = true;
      }
      break;
    case tree_code::truth_andif_expr:
    case tree_code::truth_orif_expr:
    case tree_code::truth_and_expr:
    case tree_code::truth_or_expr:
    case tree_code::truth_xor_expr: {
      // Pointers and numbers have a truth value, so each side is reduced on its own and the two
      // types need not agree.
      auto truthOperand = [](tree_code c) { return isScalarArith(c) || c == tree_code::pointer_type; };
      if (truthOperand(code0) && truthOperand(code1)) {
        op0 = c_common_truthvalue_conversion(location, op0);
        op1 = c_common_truthvalue_conversion(location, op1);
        if (isErr(op0) || isErr(op1)) return err();
      } else if (code0 == tree_code::boolean_type || code1 == tree_code::boolean_type) {
        // A boolean with a number: the number takes its truth value too, as
        // the folding of the operator needs two truth values. Anything else
        // beside a boolean has none.
        const bool first = code0 != tree_code::boolean_type;
        // With two booleans first is false and other is the boolean code, so no conversion takes
        // place.
        const tree_code other = first ? code0 : code1;
        if (other != tree_code::boolean_type) {
          if (!truthOperand(other)) return invalidOperands(location, op, type0, type1);
          // The reference lets one piece of code write back to whichever operand is the number.
          tree& number = first ? op0 : op1;
          number = c_common_truthvalue_conversion(location, number);
          if (isErr(number)) return err();
        }
      }
      resultType = truthType();
      converted = true;
      break;
    }
    case tree_code::lt_expr:
    case tree_code::le_expr:
    case tree_code::gt_expr:
    case tree_code::ge_expr:
      // buildType alone does not accept the operands. One of the branches below must also set
      // shortCompare or resultType, or the comparison is reported as invalid.
      buildType = truthType();
      if (isScalarArith(code0) && isScalarArith(code1)) {
        shortCompare = true;
      } else if ((pointer0 && (pointer1 || code1 == tree_code::integer_type)) ||
                 (pointer1 && code0 == tree_code::integer_type)) {
        resultType = pointerComparisonType(op, op0, op1);
      }
      break;
    case tree_code::eq_expr:
    case tree_code::ne_expr:
      // Arrays are refused before the other tests, with a message of their own.
      if (code0 == tree_code::array_type || code1 == tree_code::array_type) {
        report_compile_error("Array type could not do comparation");
        return err();
      }
      buildType = truthType();
      if (isScalarArith(code0) && isScalarArith(code1)) {
        shortCompare = true;
      } else if ((pointer0 && (pointer1 || code1 == tree_code::integer_type)) ||
                 (pointer1 && code0 == tree_code::integer_type)) {
        resultType = pointerComparisonType(op, op0, op1);
      } else {
        // Equality, unlike the ordered comparisons, also takes booleans, vectors, matrices and
        // structs through the common type.
        common = true;
      }
      break;
    default: report_internal_failure(kFile, __LINE__, "build_binary_op"); return err();
  }

  // Vectors meet only vectors of their size and scalar kind.
  if (code0 == tree_code::vector_type && code1 == tree_code::vector_type &&
      (ty(type0)->precision != ty(type1)->precision || !same_scalar_type_ignoring_signedness(typeOf(type0), typeOf(type1))))
    return invalidOperands(location, op, type0, type1);
  // A matrix meets a scalar or a matrix of its shape, or for `*` an
  // operand whose size multiplies with it.
  if ((code0 == tree_code::matrix_type || code1 == tree_code::matrix_type) && !matrixShapesMeet(op, type0, type1))
    return invalidOperands(location, op, type0, type1);

  // Qualifiers are dropped before the types are compared, so a const struct and a plain one of the
  // same type still match.
  type0 = mainVariant(type0);
  type1 = mainVariant(type1);
  tree t0 = nullptr, t1 = nullptr;
  auto commonKind = [](tree_code c) {
    return c == tree_code::boolean_type || isScalarArith(c) || c == tree_code::vector_type ||
           c == tree_code::matrix_type || c == tree_code::record_type || c == tree_code::block_type;
  };
  if (commonKind(code0) && commonKind(code1) && (common || shorten || shortCompare)) {
    const bool struct0 = code0 == tree_code::record_type || code0 == tree_code::block_type;
    const bool struct1 = code1 == tree_code::record_type || code1 == tree_code::block_type;
    if (struct0 || struct1) {
      // Structs are never converted to each other. Once qualifiers are gone, both sides must have
      // the very same type node.
      if (type0 != type1) return invalidOperands(location, op, type0, type1);
      resultType = type0;
    } else {
      resultType = c_common_type(type0, type1);
      if (isErr(resultType)) return err();
    }
    // t0 and t1 are the types each operand is converted to. They start as the common type, and the
    // matrix cases below replace them where the two sides must keep different shapes.
    t0 = t1 = resultType;
    // Matrix operands: a scalar takes the matrix's element type; in a
    // product each side keeps its shape (a vector its size, converted to
    // the matrix's element kind) and the result has the product's shape.
    if (code0 == tree_code::matrix_type && code1 == tree_code::matrix_type) {
      if (op == tree_code::mult_expr) {
        t0 = type0;
        t1 = type1;
        // The product has the left side's column type and the right side's column count. With 3
        // columns of 2 rows times 4 columns of 3 rows, the result has 4 columns of 2 rows.
        if (mainVariant(elementOf(type0)) == mainVariant(elementOf(type1)))
          resultType = shaped(tree_code::matrix_type, typeOf(type0), dimsOf(type1).columns);
      }
    } else if (code0 == tree_code::matrix_type) {
      t0 = type0;
      if (code1 == tree_code::vector_type) {
        t1 = shaped(tree_code::vector_type, elementOf(type0), ty(type1)->precision);
        // A matrix of 3 columns and 2 rows times a three-component vector gives a two-component
        // vector, which is the matrix's own column type.
        resultType = typeOf(type0);
      } else {
        t1 = elementOf(type0);
        resultType = type0;
      }
    } else if (code1 == tree_code::matrix_type) {
      t1 = type1;
      if (code0 == tree_code::vector_type) {
        t0 = shaped(tree_code::vector_type, elementOf(type1), ty(type0)->precision);
        // In this order the result has a component per column: a two-component vector times 3
        // columns of 2 rows gives a three-component vector.
        resultType = shaped(tree_code::vector_type, elementOf(type1), dimsOf(type1).columns);
      } else {
        t0 = elementOf(type1);
        resultType = type1;
      }
    }
    if (isErr(resultType) || isErr(t0) || isErr(t1)) return err();
    if (shorten && resultType && code(resultType) == tree_code::integer_type) {
      resultType = glsl_narrow_binary_op_type(resultType, op0, op1, shorten == -1);
      t0 = t1 = resultType;
    }
    if (shortCompare) {
      // Both sides are brought to the common type first, because glsl_narrow_comparison gets them
      // by address and may replace the operands, the type and the comparison code.
      tree a = glsl_convert(resultType, op0), b = glsl_convert(resultType, op1);
      if (isErr(a) || isErr(b)) return err();
      tree narrowedType = resultType;
      tree_code narrowedCode = resultCode;
      tree finished = glsl_narrow_comparison(&a, &b, &narrowedType, &narrowedCode);
      // A tree returned here is the whole answer, so no comparison node is built.
      if (finished) return located(finished, location);
      if (isErr(a) || isErr(b)) return err();
      op0 = a;
      op1 = b;
      resultCode = narrowedCode;
      // The helper may have chosen narrower operands. Without this flag the last step would
      // convert them back to the common type in t0 and t1.
      converted = true;
      buildType = truthType();
    }
  }

  // Every operand pair that the switch did not accept arrives here with no type, so this one
  // report serves all the operators.
  if (!resultType) return invalidOperands(location, op, typeOf(op0), typeOf(op1));

  // A right shift of an operand widened from a narrower type shifts in
  // that type; the result is converted back.
  if (shortShift && code(resultType) == tree_code::integer_type) {
    int32_t unsignedArg = 0;
    // The helper looks through widening conversions to the value underneath. If it returns op0
    // itself, the signedness is read from op0's own type.
    tree narrow = find_narrower_operand(op0, &unsignedArg);
    if (narrow == op0) unsignedArg = isUnsigned(typeOf(op0));
    tree nt = typeOf(narrow);
    // The count must be below the narrow width: an 8-bit value widened to 32 bits may shift by 3
    // in 8 bits, but a shift by 9 stays wide. The signedness test matters too: -1 in 8 bits
    // widened to unsigned 32 bits and shifted by 4 is 0x0FFFFFFF, while an arithmetic shift of the
    // narrow value stays -1.
    if (ty(nt)->precision < ty(resultType)->precision && tree_int_compare_host(op1, ty(nt)->precision) < 0 &&
        (!isUnsigned(resultType) || unsignedArg)) {
      tree shifted = glsl_signed_or_unsigned_type(unsignedArg, nt);
      if (shifted && !isErr(shifted)) {
        // The wide type must be saved before resultType is overwritten, since users of the
        // expression still expect it.
        finalType = resultType;
        resultType = shifted;
        if (typeOf(op0) != resultType) op0 = glsl_convert(resultType, op0);
        if (isErr(op0)) return err();
      }
    }
  }

  // Pointer comparisons arrive with t0 and t1 still null, so the operands stay as they are even
  // though converted is false.
  if (!converted) {
    if (t0) op0 = glsl_convert_with_overflow_warnings(t0, op0);
    if (t1) op1 = glsl_convert_with_overflow_warnings(t1, op1);
    if (isErr(op0) || isErr(op1)) return err();
  }

  // For a comparison buildType is the truth type while resultType describes the operands, so
  // buildType has to win.
  tree node = fold_or_build2(resultCode, buildType ? buildType : resultType, op0, op1);
  if (finalType && !isErr(node)) node = glsl_convert(finalType, node);
  return located(node, location);
}

tree parser_binary_op(uint32_t location, tree_code op, tree op0, tree_code sourceCode0, tree op1,
                      tree_code sourceCode1) {
  // The operands are always converted here. An error result returns at once, which spares the
  // checks below from reporting on a failed expression.
  tree result = build_binary_op(location, op, op0, op1, 1);
  if (isErr(result)) return result;
  if (tree_code_class_of(op) != tree_code_class::comparison) glsl_check_logical_operator(op, op0, op1);
  const bool string0 = sourceCode0 == tree_code::string_cst, string1 = sourceCode1 == tree_code::string_cst;
  if (op == tree_code::eq_expr || op == tree_code::ne_expr) {
    // The source codes tell what the operands were as written. Comparing a string literal with a
    // constant zero is exempt, as that is a null test and not a comparison of two addresses.
    if ((string0 && !isNullPointerConstant(op1)) || (string1 && !isNullPointerConstant(op0)))
      report_warning(kOptAddress, "comparison with string literal results in unspecified behavior");
  } else if (tree_code_class_of(op) == tree_code_class::comparison && (string0 || string1)) {
    report_warning(kOptAddress, "comparison with string literal results in unspecified behavior");
  }
  // The warning is given where the overflow first appears. If an operand already carries the mark,
  // it came from an inner expression, and an outer operation would report the same overflow again.
  if (tcommon(result)->overflow && tree_code_class_of(code(result)) == tree_code_class::constant &&
      !tcommon(op0)->overflow && !tcommon(op1)->overflow)
    glsl_warn_overflow(result);
  return result;
}

// Void and function targets count as one byte, which makes arithmetic on such pointers move by
// single bytes. The error type gets the same answer without a message.
tree pointed_size_in_bytes(tree type) {
  if (!type || is_error_mark(type) || code(type) == tree_code::void_type || code(type) == tree_code::function_type)
    return global_tree(kTreeGlobalSizeOne);
  // The error has been reported, but a usable size is still returned so that callers can go on
  // building their expression.
  if (!ty(type)->size) {
    report_compile_error("arithmetic on pointer to an incomplete type");
    return global_tree(kTreeGlobalSizeOne);
  }
  return type_size_unit_tree(type);
}

// ---- Unary operations.

tree build_unary_op(uint32_t location, tree_code op, tree arg, int32_t noConversion) {
  if (!location) location = here();
  if (isErr(arg)) return err();
  // Taking an address needs the object and not its value, so that operator skips the demand for a
  // complete value.
  if (op != tree_code::addr_expr) arg = require_complete_value(arg);
  if (isErr(arg) || isErr(typeOf(arg))) return err();
  tree type = typeOf(arg);
  tree_code tc = code(type);
  const bool integerLike = isIntegerLike(tc);
  tree val = nullptr;
  // The conversion is delayed until the operand's kind has been accepted, and noConversion turns
  // it off for callers that want the operand's type kept.
  auto converted = [&]() { return noConversion ? arg : default_conversion(arg); };

  switch (op) {
    case tree_code::negate_expr:
    case tree_code::abs_expr:
    case tree_code::bit_not_expr: {
      bool ok;
      const char* message;
      if (op == tree_code::negate_expr) {
        // Each operator has its own set of types: minus takes vectors and matrices, abs takes
        // scalars, and complement takes vectors unless their elements are real.
        ok = integerLike || isScalarArith(tc) || tc == tree_code::vector_type || tc == tree_code::matrix_type;
        message = "wrong type argument to unary minus";
      } else if (op == tree_code::abs_expr) {
        ok = integerLike || tc == tree_code::real_type;
        message = "wrong type argument to abs";
      } else {
        ok = integerLike || (tc == tree_code::vector_type && elementCode(type) != tree_code::real_type);
        message = "wrong type argument to bit-complement";
      }
      if (!ok) {
        report_compile_error(message);
        return err();
      }
      arg = converted();
      if (isErr(arg)) return err();
      // The type is read again from the converted operand, since a promotion may have changed it
      // from the one stored in type.
      val = fold_or_build1(op, typeOf(arg), arg);
      break;
    }
    case tree_code::convert_expr:
      if (!integerLike && !isScalarArith(tc) && tc != tree_code::vector_type) {
        report_compile_error("wrong type argument to unary plus");
        return err();
      }
      arg = converted();
      if (isErr(arg)) return err();
      // Unary plus keeps the value but builds a node that expr_is_lvalue refuses, so +x cannot be
      // assigned to.
      val = build1_stat(tree_code::convert_expr, typeOf(arg), wrap_non_lvalue(arg));
      break;
    case tree_code::truth_not_expr:
      if (!integerLike && !isScalarArith(tc) && tc != tree_code::pointer_type) {
        report_compile_error("wrong type argument to unary exclamation mark");
        return err();
      }
      // Logical not works on the truth value, so the operand is reduced first and then inverted.
      // Vectors and matrices were refused above, as they have no single truth value.
      arg = c_objc_common_truthvalue_conversion(location, arg);
      if (isErr(arg)) return err();
      val = invert_truth_value(arg);
      break;
    case tree_code::preincrement_expr:
    case tree_code::predecrement_expr:
    case tree_code::postincrement_expr:
    case tree_code::postdecrement_expr: {
      const bool increment = op == tree_code::preincrement_expr || op == tree_code::postincrement_expr;
      const bool steppable = integerLike || isScalarArith(tc) || tc == tree_code::pointer_type ||
                             tc == tree_code::vector_type || tc == tree_code::matrix_type;
      if (!steppable) {
        report_compile_error(increment ? "wrong type argument to increment" : "wrong type argument to decrement");
        return err();
      }
      tree step;
      if (tc == tree_code::pointer_type) {
        tree target = typeOf(type);
        // A struct or union without a size gives no step to move by, so this is an error. For a
        // void or function target the step is one byte and a diagnostic is enough.
        if ((code(target) == tree_code::record_type || code(target) == tree_code::union_type) && !ty(target)->size) {
          report_compile_error(increment ? "increment of pointer to unknown structure"
                                         : "decrement of pointer to unknown structure");
          return err();
        }
        if (code(target) == tree_code::void_type || code(target) == tree_code::function_type)
          report_pedwarn_at(location, pedantic() ? kOptPedantic : kOptPointerArith,
                            increment ? "wrong type argument to increment" : "wrong type argument to decrement");
        // A pointer steps by the size of its target in bytes: ++ on a pointer to a 16-byte type
        // adds 16.
        step = glsl_convert(sizetype_node(), pointed_size_in_bytes(target));
      } else {
        // The compiler's own step converts in an ES compile too.
        compiler_glsl_typeck_band* b = glsl_typeck_band();
        // The depth is a counter, so raising and lowering it in pairs leaves a permission granted
        // by an outer caller in place.
        if (b) ++b->permissionDepth;
        step = glsl_convert(type, global_tree(kTreeGlobalIntegerOne));
        if (b) --b->permissionDepth;
      }
      if (isErr(step)) return err();
      if (!expr_is_lvalue(arg)) {
        lvalue_error(increment ? kLvIncrement : kLvDecrement);
        return err();
      }
      // A shader input is refused in the same way as a const variable or type. The numbers 1 and 2
      // pick the increment and decrement wording in readonly_error.
      if (tcommon(arg)->readonly || tcommon(type)->readonly || writesInput(arg)) {
        readonly_error(arg, increment ? 1 : 2);
        return err();
      }
      if (tc == tree_code::boolean_type) {
        val = boolean_increment(op, arg);
        // When boolean_increment returns some other kind of tree, the mark keeps later passes from
        // warning about a form the shader did not write.
        if (!isErr(val) && code(val) != op) tcommon(val)->no_warning = 1;
      } else {
        // The node refers to the original operand and its own type, not to a promoted copy,
        // because the step has to be stored back in the object.
        val = build2_stat(op, type, arg, step);
      }
      // Without this mark build_comma_expr would take i++ on its left side for an expression with
      // no effect and warn about it.
      if (!isErr(val)) tcommon(val)->side_effects = 1;
      break;
    }
    case tree_code::addr_expr: {
      // The address of a function or an array's first element, for the
      // compiler's own pointer conversions.
      if (code(arg) != tree_code::function_decl && !expr_is_lvalue(arg)) {
        lvalue_error(kLvAddress);
        return err();
      }
      // The object must be marked before the address is built. A refusal, such as for a bit-field,
      // has already been reported by the call.
      if (!glsl_mark_addressable(arg)) return err();
      val = build1_stat(tree_code::addr_expr, make_pointer_type(type), arg);
      if (!isErr(val)) recompute_addr_expr_flags(val);
      break;
    }
    default: report_internal_failure(kFile, __LINE__, "build_unary_op"); return err();
  }
  if (isErr(val)) {
    report_internal_failure(kFile, __LINE__, "build_unary_op");
    return err();
  }
  return located(val, location);
}

tree build_unary_op(tree_code op, tree operand, int32_t noConversion) {
  return build_unary_op(0, op, operand, noConversion);
}

tree parser_unary_op(tree_code op, tree operand, uint32_t location) {
  // As with the binary form, overflow is reported when a constant result has the mark and its
  // operand does not, so nested operators do not repeat the warning.
  tree result = build_unary_op(location, op, operand, 0);
  if (!isErr(result) && !isErr(operand) && tcommon(result)->overflow &&
      tree_code_class_of(code(result)) == tree_code_class::constant && !tcommon(operand)->overflow)
    glsl_warn_overflow(result);
  return result;
}

// ---- The conditional and comma operators.

tree build_glsl_conditional_expr(tree condition, tree a, tree b) {
  if (isErr(a) || isErr(b) || isErr(condition)) return err();
  // A void arm has no value to convert, so it is left alone and handled by the void case below.
  if (typeOf(a) && code(typeOf(a)) != tree_code::void_type) a = default_conversion(a);
  if (typeOf(b) && code(typeOf(b)) != tree_code::void_type) b = default_conversion(b);
  if (isErr(a) || isErr(b) || isErr(typeOf(a)) || isErr(typeOf(b)) || isErr(typeOf(condition))) return err();
  tree ta = typeOf(a), tb = typeOf(b);
  const tree_code ca = code(ta), cb = code(tb);
  // The check compares kinds of type, so an integer arm beside a real arm is reported in an ES
  // compile. Processing goes on after the message and a tree is still built.
  if (esCompile() && ca != cb) report_compile_error("the second and third operator type is not the same.");
  if (ca == tree_code::array_type || cb == tree_code::array_type) {
    report_compile_error("non-lvalue array in conditional expression");
    return err();
  }
  tree resultType = nullptr;
  auto scalar = [](tree_code c) { return c == tree_code::integer_type || c == tree_code::real_type; };
  // Comparing main variants lets arms that differ only in qualifiers share a type. The qualifiers
  // are put back near the end.
  if (mainVariant(ta) == mainVariant(tb)) {
    resultType = mainVariant(ta);
  } else if (scalar(ca) && scalar(cb)) {
    resultType = c_common_type(ta, tb);
    if (isErr(resultType)) return err();
  } else if (ca == tree_code::void_type || cb == tree_code::void_type) {
    if (ca != cb) report_pedwarn_at(here(), kOptPedantic, "GLSL forbids conditional expr with only one void side");
    // The whole expression becomes void even if one arm has a value, and that value is then not
    // available to the user of the expression.
    resultType = global_tree(kTreeGlobalVoidType);
  } else if (ca == tree_code::pointer_type && cb == tree_code::pointer_type) {
    if (glsl_type_compare(mainVariant(typeOf(ta)), mainVariant(typeOf(tb)))) {
      resultType = common_pointer_type(ta, tb);
    } else if (isVoidTarget(ta) || isVoidTarget(tb)) {
      if ((isVoidTarget(ta) && isFunctionTarget(tb)) || (isVoidTarget(tb) && isFunctionTarget(ta)))
        report_pedwarn_at(here(), kOptPedantic, "GLSL forbids conditional expr between %<void *%> and function pointer");
      // When one arm points to void, the void pointer type is the result, since the other pointer
      // converts to it.
      resultType = isVoidTarget(ta) ? ta : tb;
    } else {
      report_pedwarn_at(here(), 0, "pointer type mismatch in conditional expression");
      resultType = make_pointer_type(global_tree(kTreeGlobalVoidType));
    }
  } else if ((ca == tree_code::pointer_type && cb == tree_code::integer_type) ||
             (cb == tree_code::pointer_type && ca == tree_code::integer_type)) {
    tree integer = ca == tree_code::pointer_type ? b : a;
    // A constant zero is a null pointer here and passes without a message. Any other integer draws
    // a diagnostic, and the pointer's type is still the result.
    if (!isNullPointerConstant(integer))
      report_pedwarn_at(here(), 0, "pointer/integer type mismatch in conditional expression");
    resultType = ca == tree_code::pointer_type ? ta : tb;
  }
  // Two different struct types, or two vectors of different shapes, match none of the cases above
  // and end here.
  if (!resultType) {
    report_compile_error("type mismatch in conditional expression");
    return err();
  }
  // The result takes a qualifier that either arm has, so a const arm beside a plain one gives a
  // const result.
  int32_t quals = 0;
  if (tcommon(ta)->readonly || tcommon(tb)->readonly) quals |= kQualConst;
  if (tcommon(ta)->volatile_flag || tcommon(tb)->volatile_flag) quals |= kQualVolatile;
  if (quals && code(resultType) != tree_code::void_type) resultType = build_qualified_glsl_type(resultType, quals);
  if (code(resultType) != tree_code::void_type) {
    // The types are compared by node, so an arm may be converted for a qualifier change alone.
    // This must follow the qualifying step, which can replace resultType.
    if (typeOf(a) != resultType) a = glsl_convert_with_overflow_warnings(resultType, a);
    if (typeOf(b) != resultType) b = glsl_convert_with_overflow_warnings(resultType, b);
    if (isErr(a) || isErr(b)) return err();
  }
  return fold_build3_stat(tree_code::cond_expr, resultType, condition, a, b);
}

tree build_comma_expr(tree a, tree b) {
  if (isErr(a) || isErr(b)) return err();
  if (!tcommon(a)->side_effects) {
    auto voidConversion = [](tree e) {
      return e && typeOf(e) && code(typeOf(e)) == tree_code::void_type &&
             (code(e) == tree_code::convert_expr || code(e) == tree_code::nop_expr);
    };
    // A cast to void says that the value is dropped on purpose, so it draws no warning. The same
    // holds for a nested comma expression whose right side is such a cast.
    const bool silent = voidConversion(a) || (code(a) == tree_code::compound_expr && typeOf(a) &&
                                              code(typeOf(a)) == tree_code::void_type && voidConversion(tree_operand(a, 1)));
    if (!silent) report_warning(kOptUnusedValue, "left-hand operand of comma expression has no effect");
  } else {
    // The left side does something as a whole, but a part of it may still compute a value that
    // nobody uses.
    warn_unused_value(a, here());
  }
  // The type comes from the right side alone, as the left value is dropped.
  return build2_stat(tree_code::compound_expr, typeOf(b), a, b);
}

// ---- Lvalues, read-only targets and addresses.

bool expr_is_lvalue(tree e) {
  if (!e) return false;
  switch (code(e)) {
    // The error node counts as an lvalue so that an operand already reported does not bring a
    // second message.
    case tree_code::error_mark: return true;
    case tree_code::var_decl:
    case tree_code::parm_decl:
    case tree_code::result_decl:
    case tree_code::indirect_ref:
    case tree_code::array_ref:
    case tree_code::vector_ref:
    case tree_code::matrix_ref: return !typeOf(e) || code(typeOf(e)) != tree_code::function_type;
    case tree_code::string_cst: return true;
    // A member can be assigned to when the object that holds it can, so a member of a function's
    // result is refused.
    case tree_code::component_ref: return expr_is_lvalue(tree_operand(e, 0));
    case tree_code::bind_expr: return typeOf(e) && code(typeOf(e)) == tree_code::array_type;
    default: return false;
  }
}

void readonly_error(tree e, int32_t use) {
  // The valid codes are 0 for assignment, 1 for increment, 2 for decrement and 4 for asm output.
  // Code 3 is the null entry in each table and must not reach the report.
  if (use < 0 || use > 4 || use == 3) {
    report_internal_failure(kFile, __LINE__, "readonly_error");
    return;
  }
  static constexpr const char* kMember[5] = {"assignment of read-only member %qD", "increment of read-only member %qD",
                                             "decrement of read-only member %qD", nullptr,
                                             "read-only member %qD used as %<asm%> output"};
  static constexpr const char* kVariable[5] = {
      "assignment of read-only variable %qD", "increment of read-only variable %qD",
      "decrement of read-only variable %qD", nullptr, "read-only variable %qD used as %<asm%> output"};
  static constexpr const char* kLocation[5] = {
      "assignment of read-only location %qE", "increment of read-only location %qE",
      "decrement of read-only location %qE", nullptr, "read-only location %qE used as %<asm%> output"};
  // When the containing object is itself read-only, the blame moves outward: for s.a with s const,
  // the message names s and not a. The walk stops at the first member whose container can be
  // written.
  while (e && code(e) == tree_code::component_ref && tree_operand(e, 0) && typeOf(tree_operand(e, 0)) &&
         tcommon(typeOf(tree_operand(e, 0)))->readonly)
    e = tree_operand(e, 0);
  // A member is named by its field and a variable by its declaration. Anything else, such as an
  // array element, is printed as an expression.
  if (e && code(e) == tree_code::component_ref)
    report_compile_error(kMember[use], tree_operand(e, 1));
  else if (e && code(e) == tree_code::var_decl)
    report_compile_error(kVariable[use], e);
  else
    report_compile_error(kLocation[use], e);
}

bool glsl_mark_addressable(tree e) {
  for (int guard = 0; e && guard < 100000; ++guard) {
    switch (code(e)) {
      case tree_code::component_ref: {
        tree field = tree_operand(e, 1);
        // A bit-field may start in the middle of a byte and so has no address. The test is
        // repeated for each member on the way down to the base object.
        if (field && code(field) == tree_code::field_decl && tree_as<tree_field_decl>(field)->bit_field_type) {
          report_compile_error("cannot take address of bit-field %qD", field);
          return false;
        }
        e = tree_operand(e, 0);
        continue;
      }
      // An element lives inside its array, so the whole array has to be addressable and the walk
      // goes on with operand 0.
      case tree_code::array_ref:
      case tree_code::addr_expr: e = tree_operand(e, 0); continue;
      case tree_code::constructor:
      case tree_code::function_decl: tcommon(e)->addressable = 1; return true;
      case tree_code::var_decl:
      case tree_code::const_decl:
      case tree_code::parm_decl:
      case tree_code::result_decl: {
        if (tree_as<tree_decl_common>(e)->flags2 & kDeclRegister) {
          // The distinction between global and local selects the wording, and in a nested function
          // it also decides between an error and a mere diagnostic.
          const bool global = tcommon(e)->public_flag || tcommon(e)->static_flag ||
                              (tree_as<tree_decl_common>(e)->flags2 & kDeclExternal);
          compiler_proper_state* st = state();
          tree context = tree_as<tree_decl_minimal>(e)->context;
          // Nested means that the variable belongs to a function other than the one now being
          // compiled.
          const bool nested = st && context && code(context) == tree_code::function_decl &&
                              context != st->trees.currentFunctionDecl;
          if (nested) {
            if (global) {
              report_compile_error("global register variable %qD used in nested function", e);
              return false;
            }
            // This case does not return: after the diagnostic the variable is marked addressable
            // like any other.
            report_pedwarn_at(here(), 0, "register variable %qD used in nested function", e);
          } else {
            report_compile_error(global ? "address of global register variable %qD requested"
                                        : "address of register variable %qD requested",
                                 e);
            return false;
          }
        }
        tcommon(e)->addressable = 1;
        return true;
      }
      // Other kinds of expression have no declaration to mark, which counts as success.
      default: return true;
    }
  }
  return true;
}

// ---- Assignments.

namespace {

// A reference whose object and index are evaluated once, for a compound
// assignment that reads and writes it.
tree stableTarget(tree l) {
  switch (code(l)) {
    case tree_code::vector_ref:
    case tree_code::matrix_ref:
    case tree_code::vertice_ref: {
      // The change is made on a copy, since other expressions may still refer to the original
      // node.
      tree copy = copy_node_stat(l);
      if (isErr(copy)) return l;
      *tree_operand_slot(copy, 0) = stableTarget(tree_operand(l, 0));
      // A swizzle's selector is a constant; an index is evaluated once.
      const bool swizzle = code(l) == tree_code::vector_ref && !tree_is_integer_one(tree_operand(l, 2));
      // Operand 2 is the number of components selected. If it is one, operand 1 may be a computed
      // index with side effects, so it must be made stable.
      if (!swizzle) *tree_operand_slot(copy, 1) = stabilize_reference_1(tree_operand(l, 1));
      return copy;
    }
    default: return make_stable_reference(l);
  }
}

// Whether a swizzle names a component twice.
bool swizzleRepeats(tree ref) {
  tree count = tree_operand(ref, 2), selector = tree_operand(ref, 1);
  // A single component cannot repeat, and a selector that is not constant cannot be read here, so
  // both give false.
  if (!count || code(count) != tree_code::integer_cst || tree_is_integer_one(count)) return false;
  if (!selector || code(selector) != tree_code::integer_cst) return false;
  // The selector packs one component number into each 4 bits, lowest first. With n = 2 the bits
  // 0x10 give 0 and then 1, which is no repeat, while 0x00 gives 0 twice. The limit of 16 keeps
  // the shift inside the 64-bit word.
  const uint64_t n = tree_as<tree_int_cst>(count)->low, bits = tree_as<tree_int_cst>(selector)->low;
  unsigned seen = 0;
  for (uint64_t j = 0; j < n && j < 16; ++j) {
    const unsigned c = unsigned(bits >> (4 * j)) & 15u;
    if (seen & (1u << c)) return true;
    seen |= 1u << c;
  }
  return false;
}

}  // namespace

bool glsl_writes_shader_input(tree target) { return writesInput(target); }

tree build_glsl_modify_expr(uint32_t location, tree lhs, tree_code modify, tree rhs) {
  if (!location) location = here();
  // Inputs are tested first so that they get their own message rather than the read-only one.
  if (writesInput(lhs)) {
    report_compile_error("varying type could not be writed!\n");
    return err();
  }
  lhs = require_complete_value(lhs);
  if (isErr(lhs) || isErr(rhs)) return err();
  if (!expr_is_lvalue(lhs)) {
    lvalue_error(kLvAssign);
    return err();
  }
  rhs = stripTypeNops(rhs);
  // nop_expr stands for a plain assignment. Any other code is a compound one, where a += b is
  // built as a = a + b.
  if (modify != tree_code::nop_expr) {
    // The target now appears twice, as operand and as destination. Without this step an index such
    // as i++ in v[i++] += 1 would take effect twice.
    lhs = stableTarget(lhs);
    rhs = build_binary_op(location, modify, lhs, rhs, 1);
    if (isErr(rhs)) return err();
  }
  tree lhsType = typeOf(lhs);
  // The mark may be on the object, on its type or on a field deep inside. The last case matters
  // because assigning a whole struct would overwrite its const member too.
  if (tcommon(lhs)->readonly || tcommon(lhsType)->readonly || hasReadonlyFields(lhsType)) {
    readonly_error(lhs, 0);
    return err();
  }
  tree assigned = lhsType;
  tree target = lhs;
  if (code(lhs) == tree_code::component_ref) {
    tree field = tree_operand(lhs, 1);
    // For a bit-field the store is done in the type the field was declared with, which may differ
    // from the type of the reference.
    tree declared = field && code(field) == tree_code::field_decl ? tree_as<tree_field_decl>(field)->bit_field_type : nullptr;
    if (declared && (isIntegerLike(code(declared)) || code(declared) == tree_code::real_type)) assigned = declared;
  }
  if (assigned != lhsType) {
    // A copy gets the declared type, so that lhs keeps its own for the conversion of the result
    // below.
    target = copy_node_stat(lhs);
    if (isErr(target)) return err();
    tcommon(target)->type = assigned;
  }
  // A target that names a component twice would receive two values for the same place, so the
  // assignment has no single meaning and is refused.
  if (code(lhs) == tree_code::vector_ref && swizzleRepeats(lhs)) {
    report_compile_error("Vector ref swizzle can't be duplicate when be lvalue");
    return err();
  }
  rhs = convert_for_assignment(assigned, rhs, kConvAssignment, nullptr, nullptr, 0);
  if (isErr(rhs)) return err();
  tree result = build2_stat(tree_code::modify_expr, assigned, target, rhs);
  if (isErr(result)) return err();
  // An assignment is made for its effect, and the mark stops the comma operator from calling it
  // useless.
  tcommon(result)->side_effects = 1;
  located(result, location);
  if (assigned != lhsType) {
    // The assignment is itself an expression and must have the target's own type, so a store made
    // in the bit-field's declared type is converted back. The conversion may return a new node,
    // which then needs its location set as well.
    result = convert_for_assignment(lhsType, result, kConvAssignment, nullptr, nullptr, 0);
    located(result, location);
  }
  return result;
}

// ---- Casts.

tree build_glsl_cast(tree type, tree e) {
  if (isErr(type) || isErr(e) || isErr(typeOf(e))) return err();
  if (code(type) == tree_code::array_type) {
    report_compile_error("cast specifies array type");
    return err();
  }
  if (code(type) == tree_code::function_type) {
    report_compile_error("cast specifies function type");
    return err();
  }
  // Any value may be cast to void, so this comes before the demand for a complete value. The
  // convert_expr built here is one of the forms that build_comma_expr accepts without a warning.
  if (code(type) == tree_code::void_type) {
    if (mainVariant(typeOf(e)) == mainVariant(type)) return wrap_non_lvalue(e);
    return build1_stat(tree_code::convert_expr, type, e);
  }
  e = require_complete_value(e);
  if (isErr(e)) return err();
  tree source = typeOf(e);
  if (mainVariant(source) == mainVariant(type)) {
    if (code(type) == tree_code::record_type || code(type) == tree_code::block_type)
      report_pedwarn_at(here(), kOptPedantic, "GLSL forbids casting nonscalar to the same type");
    // Even a cast that changes nothing is wrapped, so that its result cannot be assigned to.
    return wrap_non_lvalue(e);
  }
  if (code(type) == tree_code::union_type) {
    for (tree f = ty(type)->values; f; f = tcommon(f)->chain)
      if (code(f) == tree_code::field_decl && glsl_type_compare(mainVariant(typeOf(f)), mainVariant(source))) {
        report_pedwarn_at(here(), kOptPedantic, "GLSL forbids casts to union type");
        // The first field whose type matches the operand is chosen, and the result is a union
        // value with that one field set.
        return build_constructor_single(type, f, e);
      }
    report_compile_error("cast to union type from type not present in union");
    return err();
  }
  if (code(type) == tree_code::pointer_type && code(source) == tree_code::pointer_type) {
    // These tests pick at most one diagnostic for the pair. None of them stops the cast, which is
    // still built by glsl_convert below.
    tree to = typeOf(type), from = typeOf(source);
    if (code(to) == tree_code::function_type && code(from) != tree_code::function_type)
      report_pedwarn_at(here(), kOptPedantic, "GLSL forbids conversion of object pointer to function pointer type");
    else if (code(from) == tree_code::function_type && code(to) != tree_code::function_type)
      report_pedwarn_at(here(), kOptPedantic, "GLSL forbids conversion of function pointer to object pointer type");
    else if (type_qualifier_set(from) & ~type_qualifier_set(to))
      report_warning(0, "cast discards qualifiers from pointer target type");
  } else if (code(type) == tree_code::integer_type && code(source) == tree_code::pointer_type &&
             ty(type)->precision != ty(source)->precision) {
    report_warning(0, "cast from pointer to integer of different size");
  } else if (code(type) == tree_code::pointer_type && code(source) == tree_code::integer_type &&
             ty(type)->precision != ty(source)->precision && code(e) != tree_code::integer_cst) {
    // A constant operand is exempt in this direction, so casting a literal integer to a pointer of
    // another width is silent.
    report_warning(0, "cast to pointer from integer of different size");
  }
  tree value = glsl_convert(type, e);
  if (isErr(value)) return err();
  if (value != e && (code(value) == tree_code::integer_cst || code(value) == tree_code::real_cst)) {
    // A constant made by the cast carries the operand's overflow mark, not
    // one the conversion left on a shared node.
    if (tcommon(value)->overflow != tcommon(e)->overflow) {
      // A small constant may be shared by many expressions, so the flag is changed on a private
      // copy.
      value = copy_node_stat(value);
      if (isErr(value)) return err();
      tcommon(value)->overflow = tcommon(e)->overflow;
    }
  }
  // The conversion may hand back the operand itself, which could still be an lvalue, so it is
  // wrapped like a cast to the same type.
  if (value == e) return wrap_non_lvalue(e);
  return value;
}

tree build_cast_from_type_name(const glsl_parm* typeName, tree e) {
  // A missing type name and one that does not resolve both give the error node, which
  // build_glsl_cast's callers already have to handle.
  if (!typeName) return err();
  tree type = glsl_grok_typename(typeName);
  if (isErr(type)) return err();
  return build_glsl_cast(type, e);
}
