// Type compatibility, composite types, the result type of arithmetic with
// the matrix and vector shapes read from machine modes, qualified types,
// and the conversion of values between types: the one conversion operation
// with the ES rule, the default conversion of operands and the conversion
// for argument passing, assignment, initialisation and return.
#include "fe/fold_const.h"
#include "fe/front_end.h"
#include "fe/glsl_decl.h"
#include "fe/glsl_typeck.h"
#include "fe/glsl_types.h"
#include "fe/machine_mode.h"
#include "fe/rtl_expansion.h"
#include "fe/thread_record.h"
#include "fe/tree.h"
#include "sl_Glsl_Typeck_common.h"

namespace {

using namespace glsl_typeck_common;

// Decides when two types are compatible, which type an operation on two operands yields, and how a
// value becomes another type. Comparison runs through glsl_type_compare, which recurses in
// glsl_type_compare_internal and gives 0 for incompatible, 1 for compatible and 2 for compatible
// with a pedantic warning. Tagged types under comparison are remembered in a list in the compiler
// state, and the outer call frees what it added. Values reach glsl_convert from the operand
// promotions and from convert_for_assignment, which first checks that the pair may be converted.
// Failures are reported where they are found and come back mostly as the error mark, which later
// steps pass on without a second message.
constexpr const char* kFile = "RUZODoruzavi/glslang/fe/sl_Glsl_Typeck";

machine_mode modeOf(tree t) { return static_cast<machine_mode>(ty(t)->mode); }

// An ES compile without the compiler's permission: no conversion between
// kinds of type.
bool esRule() {
  // Without a compiler state the rule is off, but a missing band counts as no permission. A
  // permissionDepth above zero lifts the rule, so code that raises the depth has to lower it again
  // or ES checking stays off.
  compiler_proper_state* st = state();
  compiler_glsl_typeck_band* b = glsl_typeck_band();
  return st && (st->language.glsl_mode_bits & kModeEs) && (!b || b->permissionDepth <= 0);
}
tree esRefused() {
  report_compile_error("ES do not support type conversion");
  return err();
}

bool isArithmeticCode(tree_code c) {
  return c == tree_code::enumeral_type || c == tree_code::boolean_type || c == tree_code::integer_type ||
         c == tree_code::real_type || c == tree_code::fixed_point_type;
}
// Completeness is the presence of a size node; a type whose size is not a constant still counts as
// complete.
bool isComplete(tree type) { return ty(type)->size != nullptr; }

// The integer type an enumeration stands for.
tree enumIntegerType(tree t) {
  // The choice depends on precision and signedness alone, so an unsigned enumeration of 32 bits
  // gives the unsigned 32-bit integer type. If the lookup finds nothing the enumeration itself
  // comes back, and a caller comparing it with an integer type then sees different codes.
  tree r = glsl_type_for_size(ty(t)->precision, isUnsigned(t) ? 1 : 0);
  return r ? r : t;
}

// ---- The tagged-pair cache.
glsl_tagged_pair* findPair(tree a, tree b) {
  compiler_glsl_typeck_band* band = glsl_typeck_band();
  // The pair is unordered: a verdict stored for (a, b) also answers (b, a). Without a band the
  // list is empty and the search yields null.
  for (glsl_tagged_pair* p = band ? band->taggedPairs : nullptr; p; p = p->next)
    if ((p->a == a && p->b == b) || (p->a == b && p->b == a)) return p;
  return nullptr;
}
// Null means that nothing was recorded, either for want of a band or of memory. The comparison
// still goes on then, just without the protection against repeated pairs.
glsl_tagged_pair* pushPair(tree a, tree b) {
  compiler_glsl_typeck_band* band = glsl_typeck_band();
  if (!band) return nullptr;
  auto* p = static_cast<glsl_tagged_pair*>(gc_alloc_cleared_object(sizeof(glsl_tagged_pair)));
  if (!p) return nullptr;
  p->next = band->taggedPairs;
  p->a = a;
  p->b = b;
  // The provisional verdict is compatible. A struct that reaches itself through a pointer member
  // meets this entry again and takes 1 as the answer, which ends the recursion; a mismatch found
  // elsewhere still turns the outer result to 0.
  p->verdict = 1;
  band->taggedPairs = p;
  return p;
}

tree fieldsOf(tree t) { return ty(t)->values; }
tree fieldName(tree f) { return tree_as<tree_decl_minimal>(f)->name; }

// Two tagged types of the same name from different units, member by member.
int32_t compareTaggedMembers(tree a, tree b) {
  // The verdict found here may still be the provisional 1 of a comparison further up the call
  // chain.
  if (glsl_tagged_pair* known = findPair(a, b)) return known->verdict;
  glsl_tagged_pair* pair = pushPair(a, b);
  // Each exit below this point has to go through settle, or the list keeps the provisional 1 for a
  // pair that turned out different.
  auto settle = [pair](int32_t verdict) {
    if (pair) pair->verdict = verdict;
    return verdict;
  };
  tree fa = fieldsOf(a), fb = fieldsOf(b);
  // A type without a member list, such as one declared but not defined, is compatible with any
  // type of the same name and kind.
  if (!fa || !fb) return settle(1);
  int32_t verdict = 1;
  switch (code(a)) {
    case tree_code::enumeral_type: {
      // Enumerators are looked up by name, so their order is free. Equal lengths plus a match for
      // each name of the first list rule out extra names in the second.
      if (list_length(fa) != list_length(fb)) return settle(0);
      for (tree x = fa; x; x = tcommon(x)->chain) {
        tree y = list_find_purpose(tree_as<tree_list>(x)->purpose, fb);
        if (!y || !simple_cst_equal(tree_as<tree_list>(x)->value, tree_as<tree_list>(y)->value))
          return settle(0);
      }
      return settle(1);
    }
    // Union members may stand in a different order, so each one is searched by name. A member that
    // matches with 2 lowers the whole verdict to 2, while a name without a compatible partner
    // settles on 0.
    case tree_code::union_type: {
      if (list_length(fa) != list_length(fb)) return settle(0);
      for (tree x = fa; x; x = tcommon(x)->chain) {
        int32_t found = 0;
        for (tree y = fb; y && !found; y = tcommon(y)->chain)
          if (fieldName(x) == fieldName(y)) found = glsl_type_compare_internal(typeOf(x), typeOf(y));
        if (!found) return settle(0);
        if (found == 2) verdict = 2;
      }
      return settle(verdict);
    }
    // Struct and block members must agree in order as well as in name and type, since position
    // decides the layout. Both lists are walked in step.
    default: {
      tree x = fa, y = fb;
      for (; x && y; x = tcommon(x)->chain, y = tcommon(y)->chain) {
        if (code(x) != code(y) || fieldName(x) != fieldName(y)) return settle(0);
        const int32_t r = glsl_type_compare_internal(typeOf(x), typeOf(y));
        if (!r) return settle(0);
        if (r == 2) verdict = 2;
        // The types alone do not show the width of a bit-field, so the declared sizes are compared
        // too: two int fields of 3 and 5 bits have equal types but do not match.
        if (code(x) == tree_code::field_decl &&
            !simple_cst_equal(tree_decl_size(x), tree_decl_size(y)))
          return settle(0);
      }
      // A member left over on either side means the lists differ in length.
      return settle(x || y ? 0 : verdict);
    }
  }
}

// The column and row modes of a float matrix; VOID for every other type.
struct matrix_shape {
  int32_t column, row;
};
// The row mode has as many units as the matrix has columns, and the column mode as many as it has
// rows. A mat2x3, two columns of three, has a column mode of 3 units and a row mode of 2. Double
// matrices get VOID for both, so the shape tests in c_common_type do not tell them apart.
matrix_shape shapeOf(tree t) {
  if (code(t) != tree_code::matrix_type || GET_MODE_CLASS(modeOf(t)) != MODE_MATRIX_FLOAT) return {VOIDmode, VOIDmode};
  return {matrix_column_mode(modeOf(t)), matrix_row_mode(modeOf(t))};
}

// The name of a type is either a bare identifier, the tag, or a declaration made by a typedef, and
// the two need different format codes. The null result carries no information and the callers drop
// it.
tree incompleteTagged(tree type, const char* keyword) {
  tree name = tree_type_name(type);
  if (name && tree_is_identifier(name))
    report_compile_error("invalid use of undefined type %<%s %E%>", keyword, name);
  else
    report_compile_error("invalid use of incomplete typedef %qD", name);
  return nullptr;
}

// The messages of the pointer cases, by context.
enum pointer_message : int {
  // These values index the rows of kPointerMessages and the entries of kPointerMessageOptions, so
  // a new message needs a place at the same position in both tables.
  kIncompatiblePointers = 0,
  kDiscardsQualifiers,
  kQualifiedFunctionPointer,
  kSignedness,
  kFunctionPointerVoid,
  kPointerFromInteger,
  kIntegerFromPointer,
};
// The second index is the conversion context in the order argument, assignment, initialization,
// return, which has to agree with the kConv constants. The first column alone takes format
// arguments, the argument number and the function.
constexpr const char* kPointerMessages[7][4] = {
    {"passing argument %d of %qE from incompatible pointer type", "assignment from incompatible pointer type",
     "initialization from incompatible pointer type", "return from incompatible pointer type"},
    {"passing argument %d of %qE discards qualifiers from pointer target type",
     "assignment discards qualifiers from pointer target type",
     "initialization discards qualifiers from pointer target type",
     "return discards qualifiers from pointer target type"},
    {"passing argument %d of %qE makes qualified function pointer from unqualified",
     "assignment makes qualified function pointer from unqualified",
     "initialization makes qualified function pointer from unqualified",
     "return makes qualified function pointer from unqualified"},
    {"pointer targets in passing argument %d of %qE differ in signedness",
     "pointer targets in assignment differ in signedness", "pointer targets in initialization differ in signedness",
     "pointer targets in return differ in signedness"},
    {"GLSL forbids passing argument %d of %qE between function pointer and %<void *%>",
     "GLSL forbids assignment between function pointer and %<void *%>",
     "GLSL forbids initialization between function pointer and %<void *%>",
     "GLSL forbids return between function pointer and %<void *%>"},
    {"passing argument %d of %qE makes pointer from integer without a cast",
     "assignment makes pointer from integer without a cast", "initialization makes pointer from integer without a cast",
     "return makes pointer from integer without a cast"},
    {"passing argument %d of %qE makes integer from pointer without a cast",
     "assignment makes integer from pointer without a cast", "initialization makes integer from pointer without a cast",
     "return makes integer from pointer without a cast"},
};
constexpr int kPointerMessageOptions[7] = {0, 0, 0, 161, kOptPedantic, 0, 0};

void pointerWarning(int message, int32_t context, int32_t argument, tree function, tree type, tree valueType) {
  // An unknown context is worded as an assignment, which also keeps the table index within 0 to 3.
  const int c = context >= 0 && context <= 3 ? context : kConvAssignment;
  const char* text = kPointerMessages[message][c];
  // The argument text needs its two values in exactly this order, %d and then %qE. The note that
  // shows both types is added for arguments alone.
  if (c == kConvArgument) {
    report_pedwarn_at(here(), kPointerMessageOptions[message], text, argument, function);
    report_note_at(here(), "expected %qT but argument is of type %qT", type, valueType);
  } else {
    report_pedwarn_at(here(), kPointerMessageOptions[message], text);
  }
}

bool isVoidPointerTarget(tree t) { return t && code(t) == tree_code::void_type; }

}  // namespace

// The result points into the current compiler state and is null when there is none, so callers
// test it before use.
compiler_glsl_typeck_band* glsl_typeck_band() {
  compiler_proper_state* st = state();
  return st ? &st->typeck : nullptr;
}

// ---- Compatibility.

int32_t glsl_type_compare(tree a, tree b) {
  compiler_glsl_typeck_band* band = glsl_typeck_band();
  // The head of the list is saved so that a nested call, as from composite_type inside another
  // comparison, frees just the entries it pushed itself. Entries are added at the front, hence
  // unwinding down to the saved head is enough.
  glsl_tagged_pair* saved = band ? band->taggedPairs : nullptr;
  const int32_t r = glsl_type_compare_internal(a, b);
  while (band && band->taggedPairs && band->taggedPairs != saved) {
    glsl_tagged_pair* p = band->taggedPairs;
    band->taggedPairs = p->next;
    gc_free_object(p);
  }
  return r;
}

int32_t comptypes(tree a, tree b) { return glsl_type_compare(a, b); }

int32_t glsl_type_compare_internal(tree a, tree b) {
  // Missing and erroneous types count as compatible, so that one earlier error does not bring a
  // second message about mismatched types.
  if (a == b || !a || !b || is_error_mark(a) || is_error_mark(b)) return 1;
  // An enumeration is compared as its integer type when the other side is not an enumeration. Two
  // enumerations keep their own identity and are compared further below.
  if (code(a) == tree_code::enumeral_type && code(b) != tree_code::enumeral_type) a = enumIntegerType(a);
  else if (code(b) == tree_code::enumeral_type && code(a) != tree_code::enumeral_type) b = enumIntegerType(b);
  if (a == b) return 1;
  // Qualifiers have to be equal at this level. A caller that wants to ignore them passes the main
  // variants, as compare_pointer_targets and compare_parameter_lists do.
  if (code(a) != code(b) || type_qualifier_set(a) != type_qualifier_set(b)) return 0;
  // When the recursion guard refuses, the types are called incompatible. From here on the function
  // must leave through the single exit at the end, because a direct return would skip
  // tree_recursion_leave and unbalance the depth.
  if (!tree_recursion_enter()) return 0;
  int32_t r = 0;
  if (code(a) == tree_code::array_type) {
    r = glsl_type_compare_internal(typeOf(a), typeOf(b));
    tree da = ty(a)->values, db = ty(b)->values;
    // Bounds decide only if both arrays have constant ones. float[3] with a maximum index of 2
    // differs from float[4] with 3, whereas an array without a domain is compatible with either.
    if (r && da && db) {
      tree mina = ty(da)->min_value, minb = ty(db)->min_value;
      tree maxa = ty(da)->max_value, maxb = ty(db)->max_value;
      auto constant = [](tree x) { return x && code(x) == tree_code::integer_cst; };
      if (constant(mina) && constant(minb) && constant(maxa) && constant(maxb) &&
          (!tree_int_cst_same_p(mina, minb) || !tree_int_cst_same_p(maxa, maxb)))
        r = 0;
    }
  } else if (mainVariant(a) == mainVariant(b)) {
    r = 1;
  } else {
    switch (code(a)) {
      case tree_code::enumeral_type:
      case tree_code::record_type:
      case tree_code::block_type:
      case tree_code::union_type:
        // Within one unit, two tagged types with different main variants are different types even
        // if they share a name. Members are compared just for named types from different units;
        // otherwise r stays 0.
        if (!same_translation_unit_p(a, b) && tree_type_name(a) && tree_type_name(a) == tree_type_name(b))
          r = compareTaggedMembers(a, b);
        break;
      case tree_code::pointer_type:
        if (ty(a)->mode == ty(b)->mode && tcommon(a)->static_flag == tcommon(b)->static_flag)
          r = glsl_type_compare_internal(typeOf(a), typeOf(b));
        break;
      case tree_code::vector_type:
        // A 2 from the element comparison is reduced to 1 here, so vectors do not hand on a
        // pedantic verdict.
        r = ty(a)->precision == ty(b)->precision && glsl_type_compare_internal(typeOf(a), typeOf(b)) ? 1 : 0;
        break;
      case tree_code::function_type: {
        tree ra = typeOf(a), rb = typeOf(b);
        // Return types that differ in volatile draw a warning and are then compared without
        // qualifiers; otherwise the qualifier test at the top of the recursion would reject them.
        if (ra && rb && tcommon(ra)->volatile_flag != tcommon(rb)->volatile_flag) {
          report_pedwarn_at(here(), 0, "function return types not compatible due to %<volatile%>");
          ra = mainVariant(ra);
          rb = mainVariant(rb);
        }
        r = glsl_type_compare_internal(ra, rb);
        if (!r) break;
        tree pa = ty(a)->values, pb = ty(b)->values;
        if (!pa && !pb) break;
        int32_t p;
        // A function type without a parameter list fits one that has a list if the listed types
        // survive the default promotions unchanged. A float parameter, for instance, would be
        // promoted to double and makes the pair incompatible.
        if (!pa)
          p = glsl_args_self_promoting(pb) ? 1 : 0;
        else if (!pb)
          p = glsl_args_self_promoting(pa) ? 1 : 0;
        else
          p = compare_parameter_lists(pa, pb);
        // The weaker result wins: 0 from the parameters gives 0, a 2 from either the return type
        // or the parameters gives 2, and 1 needs both to be 1.
        r = p == 0 ? 0 : (p == 2 || r == 2 ? 2 : 1);
        break;
      }
      default: r = 0; break;
    }
  }
  tree_recursion_leave();
  return r;
}

// Qualifiers of the target are dropped, since convert_for_assignment judges them separately. An
// array target is left alone because its qualifiers belong to the element type.
int32_t compare_pointer_targets(tree a, tree b) {
  tree ta = typeOf(a), tb = typeOf(b);
  if (ta && code(ta) != tree_code::array_type) ta = mainVariant(ta);
  if (tb && code(tb) != tree_code::array_type) tb = mainVariant(tb);
  const int32_t r = glsl_type_compare(ta, tb);
  if (r == 2) report_pedwarn_at(here(), kOptPedantic, "types are not quite compatible");
  return r;
}

// Walks both lists in step and returns the same 0, 1 or 2 as the type comparison. It calls the
// internal comparison, so tagged pairs pushed here stay listed until the enclosing
// glsl_type_compare frees them.
int32_t compare_parameter_lists(tree la, tree lb) {
  int32_t verdict = 1;
  for (;; la = tcommon(la)->chain, lb = tcommon(lb)->chain) {
    if (!la && !lb) return verdict;
    if (!la || !lb) return 0;
    tree a = tree_as<tree_list>(la)->value, b = tree_as<tree_list>(lb)->value;
    // An entry without a type accepts a type that the default promotions leave unchanged. If both
    // entries lack a type, glsl_promoted_type returns the null it was given, the test passes and
    // the walk goes on.
    if (!a) {
      if (glsl_promoted_type(b) != b) return 0;
      continue;
    }
    if (!b) {
      if (glsl_promoted_type(a) != a) return 0;
      continue;
    }
    if (is_error_mark(a) || is_error_mark(b)) continue;
    int32_t r = glsl_type_compare_internal(mainVariant(a), mainVariant(b));
    // If both parameters are unions, the members of the first are tried against the second as a
    // whole. A match through a member counts as 1, or as 2 under pedantic so that the caller can
    // warn.
    if (!r) {
      // A union parameter accepts one of its members' types.
      tree u = code(a) == tree_code::union_type ? a : code(b) == tree_code::union_type ? b : nullptr;
      tree other = u == a ? b : a;
      for (tree f = u ? fieldsOf(u) : nullptr; f && !r; f = tcommon(f)->chain)
        if (glsl_type_compare_internal(typeOf(f), other)) r = 1;
      if (!r) return 0;
      if (pedantic()) verdict = 2;
    }
    if (r == 2) verdict = 2;
  }
}

// Climbs from each node through contexts and enclosing blocks and compares where the two climbs
// end. Types without any context both end at null and so count as belonging to the same unit. The
// guard stops a climb through a cyclic chain.
bool same_translation_unit_p(tree a, tree b) {
  auto unitOf = [](tree t) {
    for (int guard = 0; t && guard < 10000; ++guard) {
      if (code(t) == tree_code::translation_unit_decl) return t;
      if (tree_is_type(t))
        t = ty(t)->context;
      else if (tree_is_decl(t))
        t = tree_as<tree_decl_minimal>(t)->context;
      else if (code(t) == tree_code::block)
        t = tree_as<tree_block>(t)->supercontext;
      else
        return t;
    }
    return t;
  };
  return unitOf(a) == unitOf(b);
}

bool is_variable_size_array(tree type) { return type && tree_is_array_type(type) && glsl_type_variable_size(type); }

// ---- The result type of arithmetic.

tree c_common_type(tree a, tree b) {
  // A null or erroneous operand leaves the decision to the other one.
  if (!a || is_error_mark(a)) return b;
  if (!b || is_error_mark(b)) return a;
  // Qualifiers and attributes are removed before the identity test, so const float and float meet
  // as the same type. The result therefore describes an unqualified value.
  if (type_qualifier_set(a)) a = mainVariant(a);
  if (type_qualifier_set(b)) b = mainVariant(b);
  if (ty(a)->attributes) a = make_type_attribute_variant(a, nullptr);
  if (ty(b)->attributes) b = make_type_attribute_variant(b, nullptr);
  if (a == b) return a;
  // Enumerations are not accepted here and end in an internal failure; common_arithmetic_type
  // replaces them by integer types first.
  auto allowed = [](tree t) {
    const tree_code c = code(t);
    return c == tree_code::boolean_type || c == tree_code::integer_type || c == tree_code::real_type ||
           c == tree_code::fixed_point_type || c == tree_code::vector_type || c == tree_code::matrix_type;
  };
  if (!allowed(a) || !allowed(b)) {
    report_internal_failure(kFile, __LINE__, "c_common_type");
    return err();
  }
  const tree_code ca = code(a), cb = code(b);
  const matrix_shape sa = shapeOf(a), sb = shapeOf(b);
  // A non-square matrix times a column vector, a row vector times one.
  if (ca == tree_code::matrix_type && cb == tree_code::vector_type && ty(b)->mode == sa.row &&
      sa.column != sa.row)
    return typeOf(a);
  // Here the vector has to match the columns of the matrix. vec3 times mat2x3 gives a vector of
  // sb.row's 2 units, a vec2.
  if (ca == tree_code::vector_type && cb == tree_code::matrix_type && ty(a)->mode == sb.column &&
      sb.column != sb.row)
    return shapedType(tree_code::vector_type, typeOf(a), int32_t(GET_MODE_NUNITS(machine_mode(sb.row))));
  if (ca == tree_code::matrix_type && cb == tree_code::matrix_type) {
    // Two square matrices give the type of the first. Double matrices come this way too, because
    // both of their modes are VOID and compare equal.
    if (sa.column == sa.row && sb.column == sb.row) return a;
    // The columns of A must be as many as the rows of B. mat2x3 times mat4x2 has 2 on both sides
    // and gives four columns of three components. The mode of the built type is then checked
    // against the mode made from A's column and B's row.
    if (sa.row == sb.column && sa.row != VOIDmode) {
      // The product's shape: A's columns, as many of them as B has.
      tree r = shapedType(tree_code::matrix_type, typeOf(a), int32_t(GET_MODE_NUNITS(machine_mode(sb.row))));
      if (r && ty(r)->mode != matrix_mode_from_vectors(sa.column, sb.row)) {
        report_internal_failure(kFile, __LINE__, "c_common_type");
        return err();
      }
      return r ? r : err();
    }
    // Reached when the shapes do not fit for a product. Equal non-square shapes, as in mat2x3 plus
    // mat2x3, work component by component and keep the type.
    if (sa.column == sb.column && sa.row == sb.row) return a;
    report_compile_error("Matrix operation error for different dimension and size!");
    return err();
  }
  // The order matters: a vector wins over a square matrix, so mat3 times vec3 gives vec3, and a
  // vector or matrix wins over a scalar.
  if (ca == tree_code::vector_type) return a;
  if (cb == tree_code::vector_type) return b;
  if (ca == tree_code::matrix_type) return a;
  if (cb == tree_code::matrix_type) return b;
  // Scalars.
  if (ca == tree_code::real_type && cb != tree_code::real_type) return a;
  if (cb == tree_code::real_type && ca != tree_code::real_type) return b;
  if (ty(a)->precision > ty(b)->precision) return a;
  if (ty(b)->precision > ty(a)->precision) return b;
  // At equal precision the table identity decides, from the highest rank down. If int and long are
  // both 32 bits wide, unsigned int with long gives unsigned long, since either operand being
  // unsigned carries over to the result.
  compiler_glsl_type_table* t = glsl_type_table();
  if (t) {
    const tree ma = mainVariant(a), mb = mainVariant(b);
    const bool eitherUnsigned = isUnsigned(a) || isUnsigned(b);
    if (t->glsl_type_ulong_long && (ma == t->glsl_type_ulong_long || mb == t->glsl_type_ulong_long))
      return t->glsl_type_ulong_long;
    if (t->glsl_type_long_long && (ma == t->glsl_type_long_long || mb == t->glsl_type_long_long))
      return eitherUnsigned ? t->glsl_type_ulong_long : t->glsl_type_long_long;
    if (t->glsl_type_ulong && (ma == t->glsl_type_ulong || mb == t->glsl_type_ulong)) return t->glsl_type_ulong;
    if (t->glsl_type_long && (ma == t->glsl_type_long || mb == t->glsl_type_long))
      return eitherUnsigned ? t->glsl_type_ulong : t->glsl_type_long;
    if (t->glsl_type_long_double && (ma == t->glsl_type_long_double || mb == t->glsl_type_long_double))
      return t->glsl_type_long_double;
  }
  return isUnsigned(a) ? a : b;
}

// Handles what c_common_type does not take or would rank by width. Enumerations become integers,
// two booleans stay boolean, and a single boolean takes the type of the other operand.
tree common_arithmetic_type(tree a, tree b) {
  if (a && !is_error_mark(a) && code(a) == tree_code::enumeral_type) a = enumIntegerType(a);
  if (b && !is_error_mark(b) && code(b) == tree_code::enumeral_type) b = enumIntegerType(b);
  const bool ba = a && !is_error_mark(a) && code(a) == tree_code::boolean_type;
  const bool bb = b && !is_error_mark(b) && code(b) == tree_code::boolean_type;
  if (ba && bb) return global_tree(kTreeGlobalBooleanType);
  if (ba) return b;
  if (bb) return a;
  return c_common_type(a, b);
}

// ---- Composite types.

tree composite_type(tree a, tree b) {
  if (a == b) return a;
  if (!a || is_error_mark(a)) return b;
  if (!b || is_error_mark(b)) return a;
  if (code(a) != code(b)) {
    if (code(a) == tree_code::enumeral_type && code(b) == tree_code::integer_type) return a;
    if (code(b) == tree_code::enumeral_type && code(a) == tree_code::integer_type) return b;
    report_internal_failure(kFile, __LINE__, "composite_type");
    return a;
  }
  // At the recursion limit the first type stands for the composite. After this point each path
  // must reach tree_recursion_leave, so the cases break and do not return.
  if (!tree_recursion_enter()) return a;
  tree r = a;
  switch (code(a)) {
    case tree_code::pointer_type: {
      tree target = composite_type(typeOf(a), typeOf(b));
      if (target != typeOf(a)) r = build_qualified_glsl_type(make_pointer_type(target), type_qualifier_set(a));
      break;
    }
    case tree_code::array_type: {
      // Qualifiers of an array live on its element type, as build_qualified_glsl_type arranges it;
      // a qualifier on the array itself is an internal failure and a is kept.
      if (type_qualifier_set(a) || type_qualifier_set(b)) {
        report_internal_failure(kFile, __LINE__, "composite_type");
        break;
      }
      tree element = composite_type(typeOf(a), typeOf(b));
      auto completeDomain = [](tree t) {
        tree d = ty(t)->values;
        return d && ty(d)->max_value && code(ty(d)->max_value) == tree_code::integer_cst;
      };
      // The domain comes from the array with a constant upper bound, and from a if both or neither
      // have one. float[] with float[4] thus yields float[4].
      const bool fromA = completeDomain(a) || !completeDomain(b);
      tree domain = fromA ? ty(a)->values : ty(b)->values;
      if (element == typeOf(a) && fromA) r = a;
      else if (element == typeOf(b) && !fromA) r = b;
      else r = make_array_type(element, domain);
      break;
    }
    case tree_code::function_type: {
      tree result = composite_type(typeOf(a), typeOf(b));
      tree pa = ty(a)->values, pb = ty(b)->values;
      // If one type has no parameter list, the list of the other is shared as it is and not
      // copied.
      if (!pa || !pb || pa == pb) {
        tree params = pa ? pa : pb;
        if (result == typeOf(a) && params == pa) r = a;
        else if (result == typeOf(b) && params == pb) r = b;
        else r = make_function_type(result, params);
        break;
      }
      // Each parameter is the composite of the pair.
      tree head = nullptr, tail = nullptr;
      // A new list is built here so that the lists of a and b stay untouched. An entry without a
      // type takes the type of its partner.
      for (tree x = pa, y = pb; x && y; x = tcommon(x)->chain, y = tcommon(y)->chain) {
        tree ta = tree_as<tree_list>(x)->value, tb = tree_as<tree_list>(y)->value;
        tree c = !ta ? tb : !tb ? ta : nullptr;
        if (!c) {
          // The two types are incompatible as wholes and one is a union, the case
          // compare_parameter_lists accepts through a member. The composite is then formed from
          // the matching member and the other type, not from the union.
          tree u = code(ta) == tree_code::union_type && !glsl_type_compare(mainVariant(ta), mainVariant(tb)) ? ta
                   : code(tb) == tree_code::union_type && !glsl_type_compare(mainVariant(ta), mainVariant(tb)) ? tb
                                                                                                                  : nullptr;
          tree member = nullptr;
          for (tree f = u ? fieldsOf(u) : nullptr; f && !member; f = tcommon(f)->chain)
            if (glsl_type_compare(mainVariant(typeOf(f)), mainVariant(u == ta ? tb : ta))) member = typeOf(f);
          if (member) {
            c = composite_type(member, u == ta ? tb : ta);
            report_pedwarn_at(here(), kOptPedantic, "function types not truly compatible in GLSL");
          } else {
            c = composite_type(ta, tb);
          }
        }
        tree cell = make_tree_list(tree_as<tree_list>(x)->purpose, c);
        if (tail) tcommon(tail)->chain = cell;
        else head = cell;
        tail = cell;
      }
      r = make_function_type(result, head);
      break;
    }
    default:
      // Other kinds keep a and gain the attributes of b that a does not have; if there are none to
      // add, a is returned unchanged.
      if (ty(b)->attributes && !attribute_list_contains_p(ty(a)->attributes, ty(b)->attributes))
        r = make_type_attribute_variant(a, merge_attribute_lists(ty(a)->attributes, ty(b)->attributes));
      break;
  }
  tree_recursion_leave();
  if (!r) return a;
  // The rebuilt type may have come from b or been made without qualifiers, so those of a are
  // restored.
  if (r != a && type_qualifier_set(r) != type_qualifier_set(a)) r = build_qualified_glsl_type(r, type_qualifier_set(a));
  return r;
}

tree common_pointer_type(tree a, tree b) {
  if (!a || is_error_mark(a)) return b;
  if (!b || is_error_mark(b)) return a;
  if (code(a) != tree_code::pointer_type || code(b) != tree_code::pointer_type) {
    report_internal_failure(kFile, __LINE__, "common_pointer_type");
    return a;
  }
  tree ta = typeOf(a), tb = typeOf(b);
  // The qualifiers are taken off before merging, because composite_type would keep those of a
  // alone, and are put back in combined form below.
  tree target = composite_type(mainVariant(ta), mainVariant(tb));
  const int32_t qa = type_qualifier_set(ta), qb = type_qualifier_set(tb);
  // Data targets take the union of the qualifiers: a pointer to const int and one to volatile int
  // give a pointer to const volatile int. Function targets take the intersection, since there a
  // qualifier is a promise about the function that both sides must make.
  const int32_t quals = code(target) == tree_code::function_type ? (qa & qb) : (qa | qb);
  return make_pointer_type(build_qualified_glsl_type(target, quals));
}

void c_incomplete_type_error(tree value, tree type) {
  if (!type || is_error_mark(type)) return;
  // A variable or parameter can be named in the message. For other values the type alone decides
  // the wording.
  if (value && (code(value) == tree_code::var_decl || code(value) == tree_code::parm_decl)) {
    report_compile_error("%qD has an incomplete type", value);
    return;
  }
  for (int guard = 0; type && guard < 1000; ++guard) {
    switch (code(type)) {
      case tree_code::record_type:
      case tree_code::block_type: incompleteTagged(type, "struct"); return;
      case tree_code::union_type: incompleteTagged(type, "union"); return;
      case tree_code::enumeral_type: incompleteTagged(type, "enum"); return;
      case tree_code::void_type: report_compile_error("invalid use of void expression"); return;
      case tree_code::array_type: {
        tree domain = ty(type)->values;
        if (!domain) {
          report_compile_error("invalid use of array with unspecified bounds");
          return;
        }
        if (!ty(domain)->max_value) {
          report_compile_error("invalid use of flexible array member");
          return;
        }
        // The array has bounds, so the missing part must be in its element type, and the loop
        // looks there next.
        type = typeOf(type);
        continue;
      }
      // A type that cannot be incomplete, such as a scalar, should not arrive here, so callers
      // test completeness first, as require_complete_value does.
      default: report_internal_failure(kFile, __LINE__, "c_incomplete_type_error"); return;
    }
  }
}

tree build_qualified_glsl_type(tree type, int32_t quals) {
  if (!type || is_error_mark(type)) return type;
  // restrict fits a pointer to something other than a function. Elsewhere it is reported and its
  // bit removed, and the remaining qualifiers are still applied.
  if ((quals & kQualRestrict) &&
      !(code(type) == tree_code::pointer_type && typeOf(type) && code(typeOf(type)) != tree_code::function_type)) {
    report_compile_error("invalid use of %<restrict%>");
    quals &= ~kQualRestrict;
  }
  if (code(type) != tree_code::array_type) return make_qualified_type(type, quals);
  // The qualifiers go to the element; the array is rebuilt over it.
  tree element = build_qualified_glsl_type(typeOf(type), quals);
  if (!element || element == typeOf(type)) return type;
  // Looks for an existing variant with the same element, qualifiers, name, context and attributes,
  // so that asking twice for the same type yields the same node and comparisons by address keep
  // working.
  for (tree v = mainVariant(type); v; v = ty(v)->next_variant)
    if (typeOf(v) == element && type_qualifier_set(v) == type_qualifier_set(type) && ty(v)->name == ty(type)->name &&
        ty(v)->context == ty(type)->context && attribute_lists_equal_p(ty(v)->attributes, ty(type)->attributes))
      return v;
  tree t = copy_type_as_variant(type);
  if (!t) return type;
  // The copy still has the old element type, which is replaced before the node is returned.
  tcommon(t)->type = element;
  tree canon = ty(type)->canonical;
  // A type that was its own canonical type gets a copy that is canonical too. Otherwise the
  // canonical type is qualified the same way, and a null one stays null.
  ty(t)->canonical = canon == type ? t : canon ? build_qualified_glsl_type(canon, quals) : nullptr;
  return t;
}

tree qualify_like(tree a, tree b) {
  return build_qualified_glsl_type(a, type_qualifier_set(a) | type_qualifier_set(b));
}

// ---- Conversions.

tree glsl_convert(tree type, tree e) {
  tree s = e ? typeOf(e) : nullptr;
  if (!type || !e || !s || is_error_mark(type) || is_error_mark(e) || is_error_mark(s)) return err();
  if (s == type) return e;
  const tree_code ct = code(type), cs = code(s);
  if (tcommon(type)->readonly && cs == ct && code(e) == tree_code::constructor) return e;
  // Types that differ in qualifiers alone are settled before the void and ES checks, so the ES
  // rule does not touch them.
  if (mainVariant(type) == mainVariant(s)) return fold_convert(type, e);
  if (cs == tree_code::void_type) {
    report_compile_error("void value not ignored as it ought to be");
    return err();
  }
  const bool es = esRule();
  // Vector and matrix targets pass this test because a scalar source always has a different code;
  // their cases below compare the element types instead. Conversion from int to float is refused
  // here under ES.
  if (es && ct != tree_code::vector_type && ct != tree_code::matrix_type && ct != cs) return esRefused();
  if (ct == tree_code::void_type) return fold_convert(type, e);
  switch (ct) {
    case tree_code::integer_type:
    case tree_code::enumeral_type: return fold(convert_expr_to_integer(type, e));
    // A boolean is made by testing the value, not by converting its bits, so 2 becomes true.
    case tree_code::boolean_type: return fold_convert(type, c_objc_common_truthvalue_conversion(here(), e));
    case tree_code::pointer_type: return fold(convert_expr_to_pointer(type, e));
    case tree_code::real_type: return fold(convert_expr_to_real(type, e));
    case tree_code::record_type:
    case tree_code::block_type:
      if (glsl_types_compatible_p(type, s)) return e;
      report_compile_error("conversion to non-scalar type requested");
      return err();
    case tree_code::vector_type: {
      // A scalar source is converted to the element type and returned as a scalar, so the result
      // for a vec4 target and an int value has type float. A caller must not assume that the
      // result has the requested type.
      tree x = typeOf(type);
      switch (cs) {
        case tree_code::real_type:
          if (es && code(x) != tree_code::real_type) return esRefused();
          return fold(convert_expr_to_real(x, e));
        case tree_code::integer_type:
          if (es && code(x) != tree_code::integer_type) return esRefused();
          return fold(convert_expr_to_integer(x, e));
        case tree_code::vector_type:
          if (es && code(x) != code(typeOf(s))) return esRefused();
          return convert_expr_to_vector(type, e);
        default: return e;
      }
    }
    // As with vectors, a scalar comes back in the component type and a vector in the column type.
    // ES refuses all three of these sources, while a matrix source is let through.
    case tree_code::matrix_type: {
      tree column = typeOf(type);
      tree x = typeOf(column);
      switch (cs) {
        case tree_code::real_type: return es ? esRefused() : fold(convert_expr_to_real(x, e));
        case tree_code::integer_type: return es ? esRefused() : fold(convert_expr_to_integer(x, e));
        case tree_code::vector_type: return es ? esRefused() : convert_expr_to_vector(column, e);
        case tree_code::matrix_type: {
          // The mode classes tell float from double matrices. Only a change between the two builds
          // an expression; other pairs return the value as it is.
          const mode_class kt = GET_MODE_CLASS(modeOf(type)), ks = GET_MODE_CLASS(modeOf(s));
          if (kt == MODE_MATRIX_DOUBLE && ks == MODE_MATRIX_FLOAT) return build1_stat(tree_code::double_expr, type, e);
          if (kt == MODE_MATRIX_FLOAT && ks == MODE_MATRIX_DOUBLE) return build1_stat(tree_code::float_expr, type, e);
          return e;
        }
        default: return e;
      }
    }
    default:
      report_compile_error("conversion to non-scalar type requested");
      return err();
  }
}

tree require_complete_value(tree e) {
  if (!e || is_error_mark(e)) return e;
  tree type = typeOf(e);
  if (!type || is_error_mark(type)) return err();
  if (isComplete(type)) return e;
  c_incomplete_type_error(e, type);
  return err();
}

// Brings narrow integers, enumerations and bit-fields to at least the width of int. Signedness is
// kept only where int could not hold the values.
tree perform_integral_promotions(tree e) {
  if (!e || is_error_mark(e)) return e;
  tree s = typeOf(e);
  compiler_glsl_type_table* t = glsl_type_table();
  if (!s || !t || !t->glsl_type_int) return e;
  const uint32_t intPrecision = ty(t->glsl_type_int)->precision;
  if (code(s) == tree_code::enumeral_type) {
    // The target is as wide as the wider of the enumeration and int. With a 32-bit int, an
    // unsigned 16-bit enumeration becomes signed int, and an unsigned 32-bit one becomes unsigned
    // int.
    const uint32_t p = ty(s)->precision > intPrecision ? ty(s)->precision : intPrecision;
    tree target = glsl_type_for_size(p, isUnsigned(s) && ty(s)->precision >= intPrecision ? 1 : 0);
    return target ? glsl_convert(target, e) : e;
  }
  // A bit-field narrower than int.
  if (code(e) == tree_code::component_ref) {
    tree field = tree_operand(e, 1);
    if (field && code(field) == tree_code::field_decl && tree_as<tree_field_decl>(field)->bit_field_type) {
      tree size = tree_decl_size(field);
      // Each value of a field narrower than int fits in int, even an unsigned one: an unsigned
      // field of 5 bits holds at most 31. A field as wide as int falls through to the test on its
      // type.
      if (size && code(size) == tree_code::integer_cst && tree_low_cst(size, true) < int64_t(intPrecision))
        return glsl_convert(t->glsl_type_int, e);
    }
  }
  if (glsl_is_promoting_integer_type(s))
    return glsl_convert(isUnsigned(s) && ty(s)->precision == intPrecision ? t->glsl_type_uint : t->glsl_type_int, e);
  return e;
}

// Replaces a constant by its initial value, or returns the declaration itself when it may not be
// replaced. Outside a function, for parameters and for volatile declarations the declaration
// stays.
tree fold_readonly_decl_value(tree d) {
  compiler_proper_state* st = state();
  if (!d || !st || !st->trees.currentFunctionDecl || code(d) == tree_code::parm_decl) return d;
  if (!tcommon(d)->readonly || tcommon(d)->volatile_flag) return d;
  // Outside ES a uniform is left in place even with an initial value, because the application can
  // change it at run time.
  if (!(st->language.glsl_mode_bits & kModeEs) && tcommon(d)->storage_qualifier == kGlslStorageUniform) return d;
  if (!tree_code_has_part(code(d), kDeclPartCommon)) return d;
  tree init = tree_decl_initial(d);
  // The initial value must itself be constant. A constructor is not substituted, so aggregates
  // with an initializer list remain references to the declaration.
  if (!init || is_error_mark(init) || !tcommon(init)->constant || code(init) == tree_code::constructor) return d;
  return init;
}

tree maybe_fold_readonly_decl_value(tree d) {
  // Under pedantic no substitution takes place. The test for the common part comes before the cast
  // below, which relies on that part being there.
  if (!d || pedantic() || !tree_code_has_part(code(d), kDeclPartCommon)) return d;
  if (tree_as<tree_decl_common>(d)->mode == BLKmode) return d;
  return fold_readonly_decl_value(d);
}

// Prepares an operand for arithmetic: constants are replaced by their values, wrappers that change
// nothing are removed, and small integers are promoted. Arrays come back untouched, and function
// types must have been decayed by the caller, for example through decay_function_value.
tree default_conversion(tree e) {
  if (!e || is_error_mark(e)) return e;
  tree type = typeOf(e);
  if (!type || is_error_mark(type)) return err();
  if (code(type) == tree_code::function_type) {
    report_internal_failure(kFile, __LINE__, "default_conversion");
    return err();
  }
  if (code(type) == tree_code::array_type) return e;
  if (code(e) == tree_code::const_decl) e = tree_decl_initial(e);
  else if (code(e) == tree_code::var_decl) e = maybe_fold_readonly_decl_value(e);
  if (!e || is_error_mark(e)) return err();
  // The flag is read before the wrappers come off, since they may be what carries it, and is set
  // again on the inner expression so that a silenced warning stays silent.
  const bool noWarning = tcommon(e)->no_warning;
  tree stripped = stripTypeNops(e);
  if (stripped != e) {
    e = stripped;
    if (noWarning) tcommon(e)->no_warning = 1;
  }
  // The type is read again because folding and stripping can have replaced the expression.
  type = typeOf(e);
  if (code(type) == tree_code::void_type) {
    report_compile_error("void value not ignored as it ought to be");
    return err();
  }
  if (is_error_mark(require_complete_value(e))) return err();
  const tree_code c = code(type);
  if (c == tree_code::enumeral_type || c == tree_code::boolean_type || c == tree_code::integer_type)
    return perform_integral_promotions(e);
  return e;
}

// Checks in a fixed order: errors, samplers, equal types, void, completeness, then the permitted
// pairs. A permitted pair is converted, and whatever falls through to the end is reported by
// context. The argument number and the functions serve the messages alone.
tree convert_for_assignment(tree type, tree value, int32_t context, tree fundecl, tree function, int32_t argument) {
  if (!type || !value || is_error_mark(type) || is_error_mark(value)) return err();
  // A called function appears as its address; the operand is taken out so that messages name the
  // function itself.
  if (context == kConvArgument && function && code(function) == tree_code::addr_expr &&
      tree_operand(function, 0) && code(tree_operand(function, 0)) == tree_code::function_decl)
    function = tree_operand(function, 0);
  value = stripTypeNops(value);
  tree vt = typeOf(value);
  if (!vt || is_error_mark(vt)) return err();
  // Array variables are not folded to their initial value. Their sampler test comes ahead of the
  // equal-type return, as the general one further down also does.
  if (code(value) == tree_code::var_decl && code(vt) == tree_code::array_type) {
    if (context != kConvArgument && code(type) == tree_code::sampler_type) {
      report_compile_error("sampler type could only for texture or function argument.\n");
      return err();
    }
    if (mainVariant(type) == mainVariant(vt)) return value;
    if (is_error_mark(require_complete_value(value))) return err();
  } else if (code(value) == tree_code::var_decl) {
    value = maybe_fold_readonly_decl_value(value);
    vt = typeOf(value);
  }
  const tree_code ct = code(type), cv = code(vt);
  // A sampler may be passed as an argument and nothing else. This has to precede the equal-type
  // return, or one sampler could be assigned to another.
  if (context != kConvArgument && (ct == tree_code::sampler_type || cv == tree_code::sampler_type)) {
    report_compile_error("sampler type could only for texture or function argument.\n");
    return err();
  }
  // Equal main variants need no conversion, so the value may differ from the requested type in its
  // qualifiers.
  if (mainVariant(type) == mainVariant(vt)) return value;
  if (cv == tree_code::void_type) {
    report_compile_error("void value not ignored as it ought to be");
    return err();
  }
  if (is_error_mark(require_complete_value(value))) return err();

  if (ct == tree_code::vector_type && cv == tree_code::vector_type && glsl_vector_types_convertible(type, vt))
    return glsl_convert(type, value);
  if (isArithmeticCode(ct) && isArithmeticCode(cv)) return glsl_convert_with_overflow_warnings(type, value);
  if (ct == cv && (ct == tree_code::record_type || ct == tree_code::block_type) &&
      glsl_type_compare(mainVariant(type), mainVariant(vt)))
    return glsl_convert_with_overflow_warnings(type, value);
  // A union parameter receiving one of its members' types.
  if (context == kConvArgument && ct == tree_code::union_type) {
    // The first member with a compatible type is chosen, and the value is wrapped in a constructor
    // that sets this member.
    for (tree f = fieldsOf(type); f; f = tcommon(f)->chain)
      if (code(f) == tree_code::field_decl && glsl_type_compare(mainVariant(typeOf(f)), mainVariant(vt))) {
        if (pedantic()) report_pedwarn_at(here(), kOptPedantic, "GLSL prohibits argument conversion to union type");
        return build_constructor_single(type, f, value);
      }
  }
  // The pointer cases of the C ancestry.
  if (ct == tree_code::pointer_type && cv == tree_code::pointer_type) {
    tree tl = typeOf(type), tr = typeOf(vt);
    const bool voidL = isVoidPointerTarget(tl), voidR = isVoidPointerTarget(tr);
    const bool fnL = tl && code(tl) == tree_code::function_type, fnR = tr && code(tr) == tree_code::function_type;
    int32_t targets = 0;
    // The order of the tests matters: with a void target compare_pointer_targets is not called, so
    // it issues no warning and targets stays 0. The last test accepts integer targets that differ
    // in sign alone, such as int and unsigned int.
    if (voidL || voidR || (targets = compare_pointer_targets(type, vt)) != 0 ||
        (tl && tr && code(tl) == tree_code::integer_type && code(tr) == tree_code::integer_type &&
         mainVariant(unsigned_variant_of_type(mainVariant(tl))) ==
             mainVariant(unsigned_variant_of_type(mainVariant(tr))))) {
      const int32_t ql = type_qualifier_set(tl), qr = type_qualifier_set(tr);
      if (pedantic() && ((voidL && fnR) || (voidR && fnL)))
        pointerWarning(kFunctionPointerVoid, context, argument, function, type, vt);
      else if (!fnL && !fnR) {
        // qr & ~ql holds the qualifiers the source target has and the destination lacks: const int
        // to int loses const and warns, while int to const int does not. This warning takes
        // precedence over the one on signedness.
        if (qr & ~ql)
          pointerWarning(kDiscardsQualifiers, context, argument, function, type, vt);
        else if (!voidL && !voidR && !targets)
          pointerWarning(kSignedness, context, argument, function, type, vt);
      } else if (fnL && fnR && (ql & ~qr)) {
        pointerWarning(kQualifiedFunctionPointer, context, argument, function, type, vt);
      }
    } else {
      pointerWarning(kIncompatiblePointers, context, argument, function, type, vt);
    }
    // The conversion is made even after a warning; pointer mismatches are not treated as errors
    // here.
    return glsl_convert(type, value);
  }
  if (ct == tree_code::pointer_type && (cv == tree_code::integer_type || cv == tree_code::enumeral_type ||
                                        cv == tree_code::boolean_type)) {
    // A constant zero is a null pointer and passes without a warning. Any other integer is
    // converted too, but with one.
    if (!is_null_pointer_constant(value)) pointerWarning(kPointerFromInteger, context, argument, function, type, vt);
    return glsl_convert(type, value);
  }
  if ((ct == tree_code::integer_type || ct == tree_code::enumeral_type) && cv == tree_code::pointer_type) {
    pointerWarning(kIntegerFromPointer, context, argument, function, type, vt);
    return glsl_convert(type, value);
  }
  // Testing a pointer as a boolean is usual in C, so it gets no warning.
  if (ct == tree_code::boolean_type && cv == tree_code::pointer_type) return glsl_convert(type, value);

  switch (context) {
    case kConvArgument: {
      report_compile_error("incompatible type for argument %d of %qE", argument, function);
      // The note points at the declaration of the called function if there is one, and otherwise
      // at the current position.
      const uint32_t where = fundecl && tree_is_decl(fundecl) ? tree_source_location(fundecl) : here();
      report_note_at(where, "expected %qT but argument is of type %qT", type, vt);
      break;
    }
    case kConvAssignment:
      report_compile_error("incompatible types when assigning to type %qT from type %qT", type, vt);
      break;
    case kConvInitialization:
      report_compile_error("incompatible types when initializing type %qT using type %qT", type, vt);
      break;
    default:
      // The order of the types is swapped against the cases above, since this text names the
      // returned type first and the expected one second.
      report_compile_error("incompatible types when returning type %qT but %qT was expected", vt, type);
      break;
  }
  return err();
}

// Rejects types that have no truth value, each with its own message, and leaves the rest to
// c_common_truthvalue_conversion. A function type is an internal failure, as it should have become
// a pointer earlier.
tree c_objc_common_truthvalue_conversion(uint32_t location, tree e) {
  if (!e || is_error_mark(e)) return err();
  tree type = typeOf(e);
  if (!type || is_error_mark(type)) return err();
  switch (code(type)) {
    case tree_code::array_type:
      report_error_at(location, "used array that cannot be converted to pointer where scalar is required");
      return err();
    case tree_code::record_type:
    case tree_code::block_type:
      report_error_at(location, "used struct type value where scalar is required");
      return err();
    case tree_code::union_type:
      report_error_at(location, "used union type value where scalar is required");
      return err();
    case tree_code::function_type:
      report_internal_failure(kFile, __LINE__, "c_objc_common_truthvalue_conversion");
      return err();
    default: return c_common_truthvalue_conversion(location, e);
  }
}

tree function_to_pointer_conversion(tree e) { return build_unary_op(tree_code::addr_expr, e, 0); }

// A function value turns into its address; other values just lose the wrappers that change
// nothing, and an array is not turned into a pointer here.
tree decay_function_value(tree e) {
  if (!e || is_error_mark(e)) return e;
  if (typeOf(e) && code(typeOf(e)) == tree_code::function_type) return function_to_pointer_conversion(e);
  return stripTypeNops(e);
}

tree array_to_pointer_conversion(tree e) {
  if (!e || is_error_mark(e)) return e;
  // The value must have array type, because its element type is read without a test. The pointer
  // is formed as the address of element zero and then converted to a pointer to the element type.
  tree element = typeOf(typeOf(e));
  tree first = build4_stat(tree_code::array_ref, element, e, global_tree(kTreeGlobalIntegerZero), nullptr, nullptr);
  tree address = build_unary_op(tree_code::addr_expr, first, 0);
  return glsl_convert(make_pointer_type(element), address);
}

bool is_null_pointer_constant(tree e) {
  if (!e || code(e) != tree_code::integer_cst || !tree_is_integer_zero(e)) return false;
  tree type = typeOf(e);
  if (!type) return false;
  const tree_code c = code(type);
  if (c == tree_code::enumeral_type || c == tree_code::boolean_type || c == tree_code::integer_type) return true;
  // A zero of type pointer to void counts as null only if void has no qualifiers; a zero cast to
  // const void pointer does not.
  return c == tree_code::pointer_type && typeOf(type) && code(typeOf(type)) == tree_code::void_type &&
         type_qualifier_set(typeOf(type)) == 0;
}

// Gives the type a value takes when it is passed without a declared parameter type. The list
// comparison uses it to find parameters that such a call could not match, by checking whether the
// type changes.
tree glsl_promoted_type(tree type) {
  compiler_glsl_type_table* t = glsl_type_table();
  if (!type || !t) return type;
  if (mainVariant(type) == t->glsl_type_float) return t->glsl_type_double;
  if (glsl_is_promoting_integer_type(type)) {
    // An unsigned type becomes unsigned int only at the full width of int. An unsigned 16-bit type
    // fits in a 32-bit int and becomes signed.
    const bool toUnsigned = isUnsigned(type) && t->glsl_type_int && ty(type)->precision == ty(t->glsl_type_int)->precision;
    return toUnsigned ? t->glsl_type_uint : t->glsl_type_int;
  }
  return type;
}

tree glsl_hook_return_first(tree expression) { return expression; }
