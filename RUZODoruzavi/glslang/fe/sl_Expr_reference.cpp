// Component references and the shading language's value conversions.
// A reference chain is walked down to its base object with the layout rules
// of the GPU built in: every array element and every matrix column takes a
// whole 16-byte register slot, a vector component selected at run time is
// marked, and row-major matrix members of uniform blocks are tracked so that
// the read of their block is transposed. Also here: the float and double
// conversions, the packed texel offsets of the sampling built-ins, and the
// expander's operand and safety helpers.
#include <cstring>

#include "fe/double_word.h"
#include "fe/emit_rtl.h"
#include "fe/expand.h"
#include "fe/expand_operations.h"
#include "fe/expand_vector.h"
#include "fe/explow.h"
#include "fe/expr_move.h"
#include "fe/expr_reference.h"
#include "fe/fold_const.h"
#include "fe/function_record.h"
#include "fe/gimple.h"
#include "fe/glsl_typeck.h"
#include "fe/infrastructure.h"
#include "fe/insn_patterns.h"
#include "fe/machine_mode.h"
#include "fe/rtl_expansion.h"
#include "fe/rtl_services.h"
#include "fe/rtlanal.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"
#include "fe/varasm.h"

namespace {

#define REF_FAIL(fn) report_internal_failure(kExprReferenceSourceFile, __LINE__, fn)

// The value is compared with a field's storage_qualifier. Only row-major fields carrying it start
// the row-major tracking below.
constexpr uint32_t kUniformQualifier = 14;

// The band lives in the current compiler state, not in the walk, so what decompose_reference
// records stays readable after it returns and until the next clear. The row-major read depends on
// that, which makes the order of calls matter.
compiler_reference_band& refs() { return current_compiler_proper_state()->references; }

tree_code codeOf(tree t) { return tree_code_of(t); }
tree typeOf(tree t) { return tcommon(t)->type; }
tree_type* ty(tree t) { return tree_as<tree_type>(t); }
tree_decl_common* dc(tree d) { return tree_as<tree_decl_common>(d); }
bool isIntCst(tree t) { return t && codeOf(t) == tree_code::integer_cst; }
int64_t cstValue(tree t) { return int64_t(tree_as<tree_int_cst>(t)->low); }
tree sizeConstant(int64_t v) { return make_sizetype_constant(v, kSizetype); }
tree bitsizeConstant(int64_t v) { return make_sizetype_constant(v, kBitsizetype); }
tree toSize(tree t) { return fold_convert(sizetype_node(), t); }
machine_mode mm(int32_t m) { return static_cast<machine_mode>(m); }

bool isDecl(tree t) { return t && tree_code_class_of(codeOf(t)) == tree_code_class::declaration; }
bool isMatrixType(tree t) { return t && codeOf(t) == tree_code::matrix_type; }
bool isArrayOfMatrices(tree t) { return t && codeOf(t) == tree_code::array_type && isMatrixType(typeOf(t)); }
bool isRecordOrBlock(tree t) {
  return t && (codeOf(t) == tree_code::record_type || codeOf(t) == tree_code::block_type);
}
bool rowMajorFlag(tree decl) { return isDecl(decl) && glsl_decl_field_value(decl, kDeclRowMajor) != 0; }
// The flags2 bit tested here has the name of a declaration's external mark, but on a field it is
// read as the bit-field mark. Pass it fields, since for another kind of declaration the same bit
// would answer a different question.
bool isBitField(tree field) { return (dc(field)->flags2 & kDeclExternal) != 0; }
const char* nameOf(tree decl) {
  tree id = decl ? tree_as<tree_decl_minimal>(decl)->name : nullptr;
  return id ? identifier_text(id) : nullptr;
}
// Two missing names do not match, so an unnamed declaration can't be taken for the recorded
// member.
bool sameName(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }
// A range test on the enumeration: it relies on the float matrix modes lying next to each other
// from V2V2SF to V4V4SF.
bool isFloatMatrixMode(machine_mode m) { return m >= V2V2SFmode && m <= V4V4SFmode; }

// A size expression with the reference put in for its placeholders.
tree withReference(tree size, tree exp) {
  return size && contains_placeholder(size) ? substitute_placeholder_in_expr(size, exp) : size;
}

// The constant part of an offset or index (an integer constant, or the
// constant second operand of a sum), and the tree without it.
int64_t constantPart(tree t) {
  // For a plain 3 the result is 3, for i + 3 it is also 3, and for i it is 0. A constant counts
  // only as the second operand of the sum, and withoutConstantPart uses the same test, so the two
  // split a tree without losing or doubling a term.
  if (isIntCst(t)) return cstValue(t);
  if (t && codeOf(t) == tree_code::plus_expr && isIntCst(tree_operand(t, 1))) return cstValue(tree_operand(t, 1));
  return 0;
}
tree withoutConstantPart(tree t) {
  // A pure constant becomes a zero of its own type rather than null, so that callers can go on
  // building size expressions with the result.
  if (isIntCst(t)) return build_int_cst_type(typeOf(t), 0);
  if (t && codeOf(t) == tree_code::plus_expr && isIntCst(tree_operand(t, 1))) return tree_operand(t, 0);
  return t;
}

// The byte size of a matrix column: the four-component vector of the
// matrix's element kind (16 bytes when the vector types are not made).
tree matrixColumnSize(tree matrixType) {
  compiler_tree_band* b = current_tree_band();
  bool isDouble = false;
  // Two steps of type links lead from the matrix through its column vector to the scalar. A DFmode
  // scalar selects the double vector, and any break in the links leaves the float one.
  if (matrixType && typeOf(matrixType) && typeOf(typeOf(matrixType)))
    isDouble = type_mode(typeOf(typeOf(matrixType))) == DFmode;
  tree vec4 = b ? b->glslTypes.vectors[isDouble ? kGlslDvec4 : kGlslVec4] : nullptr;
  tree size = vec4 ? ty(vec4)->size_unit : nullptr;
  return size ? size : sizeConstant(16);
}

// index x size as a size-type tree: a shift when the index is not constant
// and the size is a power of two.
// The offset so far plus a term (the term alone on a zero offset).
tree addOffset(tree off, tree term) {
  // Starting from a zero offset the term replaces it, which keeps a needless addition of zero out
  // of the tree.
  return tree_is_integer_zero(off) ? toSize(term) : size_binop(tree_code::plus_expr, off, toSize(term));
}

tree scaledIndex(tree index, tree size) {
  tree i = toSize(index);
  // With a size of 16 and a run-time index i this builds i << 4. A constant index takes the
  // multiplication instead: index 3 and size 16 stand for byte 48.
  if (!isIntCst(index) && isIntCst(size) && tree_is_integer_pow2(size))
    return fold_or_build2(tree_code::lshift_expr, sizetype_node(), i, sizeConstant(int_cst_exact_log2(size)));
  return size_binop(tree_code::mult_expr, i, toSize(size));
}

// The row-major rule of a field reference: records the member, counts and
// zeroes the constant part of its offset; the offset to add.
tree rowMajorField(tree node, tree field, tree off) {
  // The walk runs from the outermost reference towards the base, so the matrix member is met first
  // and the structures around it later. State recorded at the matrix member therefore decides how
  // those later fields are handled.
  compiler_reference_band& r = refs();
  tree type = typeOf(field);
  if (rowMajorFlag(field) && tcommon(field)->storage_qualifier == kUniformQualifier &&
      (isMatrixType(type) || isArrayOfMatrices(type))) {
    // Once this name is set, the later field and record-array steps of the same walk take the
    // row-major path. It also tells searchRowMajorField which member to look for.
    r.rowMajorMember = nameOf(field);
    // The array of blocks the member's block is an element of, if any.
    for (tree t = tree_operand(node, 0); t && tree_code_is_expression(codeOf(t)); t = tree_operand(t, 0)) {
      // This looks ahead along the chain without changing the walk. Only an element of block type
      // taken straight from a variable of array type qualifies; its name lets rowMajorIndex
      // recognise the same array_ref when the walk gets there.
      if (codeOf(t) == tree_code::array_ref && typeOf(t) && codeOf(typeOf(t)) == tree_code::block_type) {
        tree array = tree_operand(t, 0);
        if (array && codeOf(array) == tree_code::var_decl && typeOf(array) &&
            codeOf(typeOf(array)) == tree_code::array_type) {
          r.rowMajorArray = nameOf(array);
          break;
        }
      }
    }
  }
  if (!r.rowMajorMember) return off;
  if (rowMajorFlag(field)) {
    // Offsets arrive in bytes and are counted in four-byte components, so a member at byte 32 adds
    // 8.
    r.rowMajorOffset += int32_t(constantPart(off) / 4);
    // The outer name is taken when one field has already been counted, which makes it the
    // structure member directly around the matrix. searchRowMajorField later compares it with the
    // name it carries down, so two structures holding equally named matrices can be told apart.
    if (r.rowMajorDepth == 1) r.rowMajorOuter = nameOf(field);
    r.rowMajorDepth += 1;
  }
  // The constant leaves the byte offset because expand_transpose adds rowMajorOffset to every
  // source component. Keeping it in both places would apply it twice.
  return withoutConstantPart(off);
}

// The row-major rule of an array reference: the index with its constant
// part counted into the component offset and zeroed, when it applies.
tree rowMajorIndex(tree node, tree index, tree size) {
  compiler_reference_band& r = refs();
  tree type = typeOf(node);
  tree array = tree_operand(node, 0);
  const int64_t sizeBytes = isIntCst(size) ? cstValue(size) : 0;
  // For an index i + 2 into elements of 64 bytes the constant part is 2, giving 2 * 64 / 4 = 32
  // components, while i stays in the run-time offset. A size that is not constant counts as 0
  // bytes here and so yields no components.
  const int32_t components = int32_t(constantPart(index) * sizeBytes / 4);
  if (type && codeOf(type) == tree_code::block_type && r.rowMajorArray && isDecl(array) &&
      sameName(r.rowMajorArray, nameOf(array))) {
    r.rowMajorOffset += components;
    return withoutConstantPart(index);
  }
  // Arrays of structures take part only after a matrix member has been recorded further out in the
  // chain. Without one the index is returned whole and the ordinary offset arithmetic applies.
  if (type && codeOf(type) == tree_code::record_type && r.rowMajorMember) {
    r.rowMajorOffset += components;
    return withoutConstantPart(index);
  }
  if (isMatrixType(type)) {
    bool rowMajorArray = rowMajorFlag(array);
    // The array may be a variable with the flag itself, or a uniform member that is an array of
    // matrices. In the second case this step runs before rowMajorField has seen the member, so the
    // member's own declaration is examined here.
    if (!rowMajorArray && array && codeOf(array) == tree_code::component_ref) {
      tree member = tree_operand(array, 1);
      rowMajorArray = member && rowMajorFlag(member) && tcommon(member)->storage_qualifier == kUniformQualifier &&
                      isArrayOfMatrices(typeOf(member));
    }
    if (rowMajorArray) {
      // An assignment and not a sum: the array of matrices is reached before the fields and record
      // arrays around it, and those steps then add to this starting value.
      r.rowMajorOffset = components;
      return withoutConstantPart(index);
    }
  }
  return index;
}

}  // namespace

// The whole band is replaced by a fresh one, so names, depth and component offset are dropped
// together. After this call expand_row_major_read has no member to match until another chain is
// decomposed.
void clear_row_major_state() { refs() = compiler_reference_band{}; }

bool is_component_reference(tree t) { return t && is_component_reference_code(tree_code_of(t)); }

tree array_element_size_of_ref(tree exp) {
  tree element = typeOf(exp);
  // The optional fourth operand gives the element size in units of the element's alignment. With
  // an alignment of 128 bits the unit is 16 bytes, so an operand of 2 means 32. This explicit size
  // is returned as it is, without the slot rounding below.
  if (tree_operand_length(exp) > 3 && tree_operand(exp, 3)) {
    const int64_t unit = element ? int64_t(ty(element)->align / 8) : 1;
    return size_binop(tree_code::mult_expr, toSize(tree_operand(exp, 3)), sizeConstant(unit > 0 ? unit : 1));
  }
  tree size = element ? withReference(type_size_unit_tree(element), exp) : nullptr;
  if (!size) return sizeConstant(16);
  // Every element starts a 16-byte register slot.
  return round_up(toSize(size), 16);
}

tree array_low_bound_of_ref(tree exp) {
  // An explicit bound on the reference wins over the one in the array's domain. With neither, the
  // bound is a zero in the index's own type, so the subtraction in decompose_reference needs no
  // conversion.
  if (tree_operand_length(exp) > 2 && tree_operand(exp, 2)) return tree_operand(exp, 2);
  tree arrayType = tree_operand(exp, 0) ? typeOf(tree_operand(exp, 0)) : nullptr;
  tree domain = arrayType && codeOf(arrayType) == tree_code::array_type ? ty(arrayType)->values : nullptr;
  if (domain && ty(domain)->min_value) return withReference(ty(domain)->min_value, exp);
  tree index = tree_operand(exp, 1);
  return build_int_cst_type(index ? typeOf(index) : sizetype_node(), 0);
}

// Unlike the low bound there is no default: null tells the caller that the type gives no upper
// limit.
tree array_high_bound_of_ref(tree exp) {
  tree arrayType = tree_operand(exp, 0) ? typeOf(tree_operand(exp, 0)) : nullptr;
  tree domain = arrayType && codeOf(arrayType) == tree_code::array_type ? ty(arrayType)->values : nullptr;
  return domain && ty(domain)->max_value ? withReference(ty(domain)->max_value, exp) : nullptr;
}

tree field_offset_of_ref(tree exp) {
  tree field = tree_operand(exp, 1);
  if (tree_operand_length(exp) > 2 && tree_operand(exp, 2)) {
    // The optional third operand counts units of the field's offset alignment, whose exponent is
    // stored in bits. An off_align of 7 means 128 bits, a unit of 16 bytes, and an operand of 3
    // then means byte 48. Exponents below 3 would give a zero unit and are raised to 1.
    const int64_t unit = field ? (int64_t(1) << dc(field)->off_align) / 8 : 1;
    return size_binop(tree_code::mult_expr, toSize(tree_operand(exp, 2)), sizeConstant(unit > 0 ? unit : 1));
  }
  tree off = field ? tree_as<tree_field_decl>(field)->offset : nullptr;
  return off ? withReference(off, exp) : nullptr;
}

// Returns the base object and describes the access as a bit position plus, when it can't be folded
// in, a byte offset tree. A null result means failure. volatilep is set but not cleared here, so
// the caller must initialise it. For component 1 of element 3 in an array of float vectors, the
// element gives byte 48, the component bit 32, and the position is 48 * 8 + 32 = 416.
tree decompose_reference(tree exp, int64_t* bitsize, int64_t* bitpos, tree* offset, machine_mode* mode1,
                         int32_t* unsignedp, int32_t* volatilep, int32_t, uint8_t* dynamic) {
  // Clearing comes before the argument checks, so even a failed call leaves no member from an
  // earlier chain for expand_row_major_read to pick up.
  clear_row_major_state();
  if (dynamic) *dynamic = 0;
  *bitpos = 0;
  *offset = nullptr;
  if (!exp) {
    REF_FAIL("decompose_reference");
    return nullptr;
  }

  // The size and mode of the outermost reference.
  tree sizeTree = nullptr;
  // Remembers a bit-field of BLKmode, because its access mode can't be settled until the walk has
  // produced the final bit position.
  bool blkBitField = false;
  tree type = typeOf(exp);
  *mode1 = VOIDmode;
  *bitsize = 0;
  switch (codeOf(exp)) {
    case tree_code::component_ref: {
      tree field = tree_operand(exp, 1);
      sizeTree = dc(field)->size;
      if (isBitField(field)) {
        *mode1 = VOIDmode;
        blkBitField = dc(field)->mode == BLKmode;
      } else {
        *mode1 = mm(dc(field)->mode);
      }
      *unsignedp = tcommon(field)->unsigned_flag;
      break;
    }
    case tree_code::bit_field_ref: {
      sizeTree = tree_operand(exp, 1);
      const tree_code tc = type ? codeOf(type) : tree_code::error_mark;
      const bool integral =
          tc == tree_code::integer_type || tc == tree_code::boolean_type || tc == tree_code::enumeral_type;
      *unsignedp = integral ? tcommon(type)->unsigned_flag : 1;
      tree inner = tree_operand(exp, 0) ? typeOf(tree_operand(exp, 0)) : nullptr;
      // A slice that is exactly one element of a vector can be read in the element's own mode.
      // Other slices leave the mode VOID, which marks a plain run of bits.
      if (inner && codeOf(inner) == tree_code::vector_type && typeOf(inner) == type && ty(type)->size &&
          tree_int_cst_same_p(sizeTree, ty(type)->size))
        *mode1 = type_mode(type);
      break;
    }
    default:
      *mode1 = type ? type_mode(type) : VOIDmode;
      *unsignedp = type ? tcommon(type)->unsigned_flag : 0;
      if (*mode1 == BLKmode)
        sizeTree = type ? ty(type)->size : nullptr;
      else
        *bitsize = int64_t(GET_MODE_SIZE(*mode1)) * 8;
      break;
  }
  // Sizes taken from a tree must fit a host integer. If the tree is missing or doesn't fit, the
  // bit size becomes -1 and the mode BLK, so callers have to test for -1 before using the size in
  // arithmetic.
  if (sizeTree || *mode1 == BLKmode) {
    if (sizeTree && tree_fits_host_int_p(sizeTree, true)) {
      *bitsize = tree_low_cst(sizeTree, true);
    } else {
      *bitsize = -1;
      *mode1 = BLKmode;
    }
  }

  // The walk down to the base.
  tree off = sizeConstant(0);
  // Byte offsets and bit offsets are summed apart because only the byte part may depend on
  // run-time values. The bit part has to end up as an integer constant, which is checked after the
  // loop.
  tree bitOffset = bitsizeConstant(0);
  tree node = exp;
  for (;; node = tree_operand(node, 0)) {
    if (!node) {
      REF_FAIL("decompose_reference");
      return nullptr;
    }
    bool handled = true;
    // Each handled link adds its share and the loop moves to operand 0. The first node of another
    // kind is the base and is returned.
    switch (codeOf(node)) {
      case tree_code::component_ref: {
        tree field = tree_operand(node, 1);
        tree fieldOff = field_offset_of_ref(node);
        if (!fieldOff) break;
        // This must come before the addition: in row-major tracking it may take the constant part
        // out of the field's offset and count it in components instead.
        fieldOff = rowMajorField(node, field, fieldOff);
        off = addOffset(off, fieldOff);
        if (tree bits = tree_as<tree_field_decl>(field)->bit_offset)
          bitOffset = size_binop(tree_code::plus_expr, bitOffset, fold_convert(bitsizetype_node(), bits));
        break;
      }
      case tree_code::bit_field_ref:
        bitOffset = size_binop(tree_code::plus_expr, bitOffset, fold_convert(bitsizetype_node(), tree_operand(node, 2)));
        break;
      case tree_code::array_ref:
      case tree_code::array_range_ref: {
        tree low = array_low_bound_of_ref(node);
        tree size = array_element_size_of_ref(node);
        tree index = tree_operand(node, 1);
        // The low bound is subtracted before scaling, so an array that starts at 1 has its element
        // 1 at byte 0.
        if (!tree_is_integer_zero(low)) index = fold_or_build2(tree_code::minus_expr, typeOf(index), index, low);
        index = rowMajorIndex(node, index, size);
        off = addOffset(off, scaledIndex(index, size));
        break;
      }
      case tree_code::vector_ref: {
        tree index = tree_operand(node, 1);
        if (isIntCst(index)) {
          // The component size is taken from the outermost reference, since a selected component
          // is a scalar with nothing further selected from it. With 32 bits, index 2 adds 64 bits.
          bitOffset = size_binop(tree_code::plus_expr, bitOffset, bitsizeConstant(cstValue(index) * *bitsize));
        } else {
          tree vectorType = tree_operand(node, 0) ? typeOf(tree_operand(node, 0)) : nullptr;
          tree element = vectorType && codeOf(vectorType) == tree_code::vector_type ? typeOf(vectorType) : typeOf(node);
          tree elementSize = element ? type_size_unit_tree(element) : sizeConstant(4);
          // Vector components are packed, so the stride is the element's own size and not a
          // 16-byte slot as for arrays. An index known only at run time goes to the byte offset,
          // because the bit offset must stay constant.
          off = addOffset(off, size_binop(tree_code::mult_expr, toSize(index), toSize(elementSize)));
          if (dynamic) *dynamic = 1;
        }
        break;
      }
      case tree_code::matrix_ref: {
        tree matrixType = tree_operand(node, 0) ? typeOf(tree_operand(node, 0)) : nullptr;
        // A matrix index selects a column, and the stride is that of a four-component vector even
        // for shorter columns. Column 2 of a float matrix starts at byte 32 whether it has two
        // rows or four.
        off = addOffset(off, scaledIndex(tree_operand(node, 1), matrixColumnSize(matrixType)));
        break;
      }
      // A view conversion changes the type and not the place, so it adds nothing and the walk
      // passes through it.
      case tree_code::view_convert_expr: break;
      default: handled = false; break;
    }
    if (!handled) break;
    // One volatile link is enough to mark the whole access. The base has already left the loop at
    // this point, so its own flag is left to the caller.
    if (tcommon(node)->volatile_flag) *volatilep = 1;
  }

  // A constant offset joins the bit position when the sum fits.
  if (!isIntCst(bitOffset)) {
    REF_FAIL("decompose_reference");
    return nullptr;
  }
  const double_word bits{tree_as<tree_int_cst>(bitOffset)->low, tree_as<tree_int_cst>(bitOffset)->high};
  if (isIntCst(off) && tree_fits_host_int_p(off, false)) {
    const double_word bytes{tree_as<tree_int_cst>(off)->low, tree_as<tree_int_cst>(off)->high};
    // The bytes are multiplied by 8 in double-word arithmetic, so a large offset can't wrap before
    // the range check. If the sum doesn't fit, the byte offset stays a separate tree and the
    // position holds the bit part alone, as it does for run-time offsets.
    const double_word pos = double_word_sum(double_word_product(bytes, double_word{8, 0}), bits);
    if (double_word_fits_signed_host_int(pos)) {
      *bitpos = double_word_low_part(pos);
      *offset = nullptr;
    } else {
      *bitpos = int64_t(bits.low);
      *offset = off;
    }
  } else {
    *bitpos = int64_t(bits.low);
    *offset = off;
  }
  // Such a bit-field becomes an ordinary block access when it starts and ends on whole bytes: bit
  // 16 with 24 bits qualifies, bit 4 does not.
  if (blkBitField && *mode1 == VOIDmode && *bitpos % 8 == 0 && *bitsize % 8 == 0) *mode1 = BLKmode;
  return node;
}

// The reference decomposition without the access details.
tree decompose_reference(tree ref, int64_t* bitPosition, tree* offset) {
  // The unused results still need initialised storage because the full version writes through
  // these pointers. This form also replaces the recorded row-major state, so it must not come
  // between a decomposition and the read that relies on it.
  int64_t bitsize = 0;
  machine_mode mode1 = VOIDmode;
  int32_t unsignedp = 0, volatilep = 0;
  return decompose_reference(ref, &bitsize, bitPosition, offset, &mode1, &unsignedp, &volatilep, 0, nullptr);
}

// ---- The row-major read.

namespace {

inline constexpr int kFoundArray = 1, kFoundMatrix = 2;
struct FieldFound {
  int bits = 0;
  machine_mode mode = VOIDmode;
};

// Searches the members depth first, with level counting structure nesting from 1 and enclosing
// naming the member just entered. The results are gathered in found, whose mode is that of the
// last match.
void searchRowMajorField(tree type, int32_t level, const char* enclosing, FieldFound* found) {
  const compiler_reference_band& r = refs();
  for (tree f = ty(type)->values; f; f = tcommon(f)->chain) {
    if (codeOf(f) != tree_code::field_decl) continue;
    tree ft = typeOf(f);
    if (!ft) continue;
    if (codeOf(ft) == tree_code::record_type) {
      // Structures and arrays of structures both add one level, mirroring the count that
      // rowMajorField keeps while walking the reference.
      searchRowMajorField(ft, level + 1, nameOf(f), found);
      continue;
    }
    if (codeOf(ft) == tree_code::array_type && typeOf(ft) && codeOf(typeOf(ft)) == tree_code::record_type)
      searchRowMajorField(typeOf(ft), level + 1, nameOf(f), found);
    // Name, flag and depth must agree, and below the first level the enclosing name too. For a
    // block with a.m and b.m, both at level 2, a reference to b.m records the outer name b, and so
    // a.m is passed over.
    const bool matches = rowMajorFlag(f) && sameName(nameOf(f), r.rowMajorMember) && level == r.rowMajorDepth &&
                         (level == 1 || sameName(enclosing, r.rowMajorOuter));
    if (!matches) continue;
    if (codeOf(ft) == tree_code::array_type) {
      const machine_mode m = typeOf(ft) ? type_mode(typeOf(ft)) : VOIDmode;
      // An array match counts as a matrix only if its elements have a float matrix mode. Without
      // that second bit rowMajorReadMode returns VOID and no transposed read is made.
      found->bits |= kFoundArray | (isFloatMatrixMode(m) ? kFoundMatrix : 0);
      found->mode = m;
    } else if (isMatrixType(ft)) {
      found->bits |= kFoundMatrix;
      found->mode = type_mode(ft);
    }
  }
}

// The mode of a variable's row-major read; VOID when it has none.
machine_mode rowMajorReadMode(tree var) {
  tree type = typeOf(var);
  if (!type) return VOIDmode;
  FieldFound found;
  // A variable that is itself a matrix or an array of matrices is decided from its own flag and
  // type. The recorded state is consulted only when members of a record or block have to be
  // searched.
  if (rowMajorFlag(var) && isMatrixType(type)) return type_mode(type);
  if (rowMajorFlag(var) && codeOf(type) == tree_code::array_type) {
    tree element = typeOf(type);
    if (element && isMatrixType(element) && isFloatMatrixMode(type_mode(element))) return type_mode(element);
    if (!isRecordOrBlock(element)) return VOIDmode;
    searchRowMajorField(element, 1, nullptr, &found);
  } else if (isRecordOrBlock(type)) {
    searchRowMajorField(type, 1, nullptr, &found);
  } else {
    return VOIDmode;
  }
  return found.bits & kFoundMatrix ? found.mode : VOIDmode;
}

}  // namespace

rtx expand_row_major_read(tree var) {
  // Null is the ordinary answer for a variable that is not in a block or has no row-major matrix
  // to read, so the caller must be ready to read it the usual way. For a block member the
  // reference has to be decomposed first, as the search uses the names and depth recorded there.
  if (!var || codeOf(var) != tree_code::var_decl || !glsl_decl_block(var)) return nullptr;
  machine_mode mode = rowMajorReadMode(var);
  if (mode == VOIDmode) return nullptr;
  // The variable's storage read in the member's shape (transposed for a
  // row-major variable of its own).
  store_decl_rtl(var, nullptr);
  // The rtl is dropped and made afresh because PUT_MODE below changes the expression in place.
  // Starting from a new one keeps a mode set for an earlier read from carrying over.
  make_decl_rtl(var);
  rtx source = decl_rtl_of(var);
  if (!source) {
    REF_FAIL("expand_row_major_read");
    return nullptr;
  }
  if (rowMajorFlag(var)) mode = mm(transposed_matrix_mode(mode));
  PUT_MODE(source, mode);
  // The slot has the transposed shape of the source, as rows become columns. Its size comes from
  // that mode, so it must be worked out after the source's mode is final.
  const machine_mode slotMode = mm(transposed_matrix_mode(mode));
  rtx slot = assign_stack_temp(uint8_t(slotMode), GET_MODE_SIZE(slotMode), 0);
  if (!slot) return nullptr;
  return expand_transpose(source, slot, nullptr);
}

// Copies one float at a time and returns the destination, preferring target over the temporary.
// Source and destination must not share storage: the step i = 0, j = 1 writes component 4, and
// with a zero base i = 1, j = 0 reads component 4 afterwards.
rtx expand_transpose(rtx src, rtx temporary, rtx target) {
  rtx destination = target ? target : temporary;
  if (!destination || !src) {
    REF_FAIL("expand_transpose");
    return nullptr;
  }
  const machine_mode m = GET_MODE(src);
  const int32_t c = matrix_mode_columns(m);
  const int32_t rows = vector_mode_components(matrix_column_mode(m));
  // This shifts the source components only. It is the constant distance that the decomposition
  // took out of the byte offset, so the destination still starts at its own component 0.
  const int32_t base = refs().rowMajorOffset;
  for (int32_t i = 0; i < c; ++i)
    for (int32_t j = 0; j < rows; ++j) {
      // Columns are four components apart on both sides, whatever their length. With three columns
      // of two rows and a zero base, column 2 row 1 moves from component 2 * 4 + 1 = 9 to 1 * 4 +
      // 2 = 6.
      rtx to = vector_component_rtx(destination, SFmode, j * 4 + i, false);
      rtx from = vector_component_rtx(src, SFmode, i * 4 + base + j, false);
      if (!to || !from) return destination;
      emit_insn_at_end(new_rtx_ee(SET, VOIDmode, to, from));
    }
  return destination;
}

// ---- Float and double conversions.

namespace {

bool isFloatValueMode(machine_mode m) {
  return m == SFmode || GET_MODE_CLASS(m) == MODE_VECTOR_FLOAT || GET_MODE_CLASS(m) == MODE_MATRIX_FLOAT;
}
bool isDoubleScalarOrVector(machine_mode m) { return m == DFmode || GET_MODE_CLASS(m) == MODE_VECTOR_DOUBLE; }
bool isDoubleMode(machine_mode m) { return isDoubleScalarOrVector(m) || GET_MODE_CLASS(m) == MODE_MATRIX_DOUBLE; }

// Instructions are appended at the end of the stream, so the order of these calls is the order in
// which the values are computed.
void emitSet(rtx to, rtx value) { emit_insn_at_end(new_rtx_ee(SET, VOIDmode, to, value)); }

// An integer or boolean value converted into a float destination.
void integerToFloat(rtx target, rtx src, int32_t unsignedp, int32_t isBool) {
  rtx_code code = unsignedp ? UTOF : ITOF;
  if (unsignedp && isBool) {
    // A boolean is its lowest bit.
    rtx masked = gen_reg_rtx(GET_MODE(src));
    // The mask goes into a new register, leaving the source unchanged. A true held as all ones
    // becomes 1 and converts to 1.0, where a signed conversion of the unmasked bits would give
    // -1.0. After masking, the value is 0 or 1 and the signed conversion is exact.
    emitSet(masked, new_rtx_ee(AND, GET_MODE(src), src, const1_rtx()));
    src = masked;
    code = ITOF;
  }
  emitSet(target, new_rtx_e(code, GET_MODE(target), src));
}

// The columns of src converted by code into the columns of target.
void convertColumns(rtx_code code, rtx target, rtx src, int32_t columns) {
  // The conversion works on whole column vectors, so a matrix takes one instruction per column.
  // The column modes are derived separately because source and target differ in element width.
  const machine_mode tc = mm(matrix_column_mode(GET_MODE(target)));
  const machine_mode sc = mm(matrix_column_mode(GET_MODE(src)));
  for (int32_t i = 0; i < columns; ++i) {
    rtx to = vector_component_rtx(target, tc, i, true);
    rtx from = vector_component_rtx(src, sc, i, true);
    if (!to || !from) return;
    emitSet(to, new_rtx_e(code, tc, from));
  }
}

// The float mode of a value's width: SI and DF give SF, the vectors the
// float vector of their length.
machine_mode floatModeOfWidth(machine_mode m) {
  switch (m) {
    case V2SImode:
    case V2DFmode: return V2SFmode;
    case V3SImode:
    case V3DFmode: return V3SFmode;
    case V4SImode:
    case V4DFmode: return V4SFmode;
    default: return SFmode;
  }
}

}  // namespace

// The cases are tried in order: an equal float mode is a move, double scalars and vectors take one
// conversion, and double matrices go column by column. What remains is handled as integer or
// boolean, the only case in which unsignedp and isBool matter.
void expand_to_float(rtx target, rtx src, int32_t unsignedp, int32_t isBool) {
  if (!target || !src || GET_MODE(src) == VOIDmode) {
    REF_FAIL("expand_to_float");
    return;
  }
  const machine_mode tm = GET_MODE(target), sm = GET_MODE(src);
  if (isFloatValueMode(tm) && sm == tm) {
    emit_move_insn_1(target, src);
    return;
  }
  if (isDoubleScalarOrVector(sm)) {
    emitSet(target, new_rtx_e(DTOF, tm, src));
    return;
  }
  if (GET_MODE_CLASS(sm) == MODE_MATRIX_DOUBLE) {
    convertColumns(DTOF, target, src, matrix_mode_columns(sm));
    return;
  }
  integerToFloat(target, src, unsignedp, isBool);
}

void expand_to_double(rtx target, rtx src, int32_t unsignedp, int32_t isBool) {
  if (!target || !src || GET_MODE(src) == VOIDmode) {
    REF_FAIL("expand_to_double");
    return;
  }
  const machine_mode tm = GET_MODE(target), sm = GET_MODE(src);
  if (isDoubleMode(sm) && sm == tm) {
    emit_move_insn_1(target, src);
    return;
  }
  if (sm == SFmode || GET_MODE_CLASS(sm) == MODE_VECTOR_FLOAT) {
    emitSet(target, new_rtx_e(FTOD, tm, src));
    return;
  }
  if (GET_MODE_CLASS(sm) == MODE_MATRIX_FLOAT) {
    convertColumns(FTOD, target, src, matrix_mode_columns(tm));
    return;
  }
  // Integers and booleans reach double through float.
  rtx t = gen_reg_rtx(floatModeOfWidth(sm));
  integerToFloat(t, src, unsignedp, isBool);
  emitSet(target, new_rtx_e(FTOD, tm, t));
}

// ---- Texel offsets.

rtx expand_uvw_offset(tree exp) {
  if (!exp) {
    REF_FAIL("expand_uvw_offset");
    return nullptr;
  }
  tree type = typeOf(exp);
  // A single offset keeps its four bits, as a vector's first component does:
  // a negative one sets no bits of the other components' fields.
  if (codeOf(exp) == tree_code::integer_cst && type && type_mode(type) == SImode)
    return const_int_for_mode(cstValue(exp) & 0xF, SImode);
  const machine_mode m = type ? type_mode(type) : VOIDmode;
  const tree element = type && codeOf(type) == tree_code::vector_type ? typeOf(type) : nullptr;
  // Only vectors of two or three signed integers are accepted here. The mode doesn't show
  // signedness, so it is read from the element type.
  const bool signedVector = (m == V2SImode || m == V3SImode) && element && !tcommon(element)->unsigned_flag;
  tree value = exp;
  // A variable stands for its constant initial value.
  if (signedVector && codeOf(exp) == tree_code::var_decl) value = dc(exp)->initial;
  // The value must be written out as a constructor, or be a variable whose initial value is a
  // constructor or a constant vector. The null test comes before the code tests, because a
  // variable without an initial value leaves value null.
  if (!signedVector || !value ||
      (codeOf(exp) != tree_code::constructor && codeOf(exp) != tree_code::var_decl) ||
      (codeOf(value) != tree_code::constructor && codeOf(value) != tree_code::vector_cst)) {
    REF_FAIL("expand_uvw_offset");
    return nullptr;
  }
  // A vector type keeps its number of components in the precision field, which is why it bounds
  // the element count here.
  const int32_t length = int32_t(ty(type)->precision);
  // The elements, at most the vector's length of them.
  tree elements[4] = {};
  int32_t count = 0;
  if (codeOf(value) == tree_code::constructor) {
    const uint32_t n = constructor_element_count(value);
    constructor_elt* e = constructor_elements(value);
    for (uint32_t i = 0; i < n && count < length && count < 4; ++i) elements[count++] = e[i].value;
  } else {
    for (tree l = tree_as<tree_vector>(value)->elements; l && count < length && count < 4; l = tcommon(l)->chain)
      elements[count++] = tree_as<tree_list>(l)->value;
  }
  // An empty list means no offset. Likewise, components missing from a shorter list leave their
  // four bits zero.
  if (count == 0 || length == 0) return const0_rtx();
  uint64_t packed = 0;
  for (int32_t i = 0; i < count; ++i) {
    // A component that isn't an integer constant fails the whole offset, since the packed word is
    // itself a constant.
    if (!isIntCst(elements[i])) {
      REF_FAIL("expand_uvw_offset");
      return nullptr;
    }
    // Each component keeps its own four bits, negative ones as two's
    // complement, so that no sign bits reach the next component's field.
    packed |= (uint64_t(cstValue(elements[i])) & 0xF) << (4 * i);
  }
  return const_int_for_mode(int64_t(packed), SImode);
}

// ---- Operands and safety.

namespace {

// The target as a scratch destination: a pseudo register, and only
// without optimisation.
rtx usableSubtarget(rtx target) {
  // Null does not mean failure here: callers then let the expander choose a place or make a new
  // register.
  if (current_compiler_proper_state()->options.words.optimize != 0) return nullptr;
  return target && target->code == REG && REGNO(target) >= kFirstVirtualRegister ? target : nullptr;
}

bool isVirtualReg(rtx x) {
  return x && x->code == REG && REGNO(x) >= kFirstVirtualRegister && REGNO(x) <= kLastVirtualRegister;
}

}  // namespace

// Turns an rtl expression into something usable as an instruction operand, emitting the code
// needed on the way. Simple values come back unchanged, and a failed inner step passes null
// upwards. The result may lie elsewhere than in target, so callers must use the returned rtx.
rtx compute_into_operand(rtx value, rtx target) {
  if (!value) {
    REF_FAIL("compute_into_operand");
    return nullptr;
  }
  const machine_mode mode = GET_MODE(value);
  const rtx_code code = GET_CODE(value);
  if (code == SUBREG) {
    rtx inner = SUBREG_REG(value);
    const rtx_code ic = GET_CODE(inner);
    // A subreg of a register, memory or constant is already an operand. Around a computation, the
    // inner value is first put into a register, and the same mode and byte position are then taken
    // from that register.
    if (ic != REG && ic != MEM && GET_RTX_CLASS(ic) != RTX_OBJ && GET_RTX_CLASS(ic) != RTX_CONST_OBJ) {
      rtx computed = compute_into_operand(inner, nullptr);
      if (!computed) return nullptr;
      const machine_mode im = GET_MODE(inner);
      rtx reg = force_into_reg(im, computed);
      return simplify_or_make_subreg(mode, reg, im, SUBREG_BYTE(value));
    }
    return value;
  }
  rtx subtarget = usableSubtarget(target);
  // The argument pointer plus or minus a symbolic constant is kept whole and emitted as one move,
  // ahead of the general arithmetic below, which would split it into separate operands.
  if ((code == PLUS || code == MINUS) && XEXP(value, 0)->code == REG && REGNO(XEXP(value, 0)) == kArgPointerRegnum &&
      GET_MODE(XEXP(value, 0)) == SImode) {
    const rtx_code c1 = GET_CODE(XEXP(value, 1));
    if (c1 == CONST || c1 == SYMBOL_REF || c1 == LABEL_REF) {
      rtx reg = subtarget ? subtarget : gen_reg_rtx(mode);
      emit_move_insn(reg, value);
      return reg;
    }
  }
  const rtx_class cls = GET_RTX_CLASS(code);
  if (cls == RTX_UNARY) {
    rtx operand = compute_into_operand(XEXP(value, 0), nullptr);
    if (!operand) return nullptr;
    switch (code) {
      case SIGN_EXTEND:
      case ZERO_EXTEND:
      case TRUNCATE:
      case FLOAT_EXTEND:
      case FLOAT_TRUNCATE: {
        rtx to = subtarget ? subtarget : gen_reg_rtx(mode);
        // The flag selects zero extension. The other conversions in this group pass 0.
        convert_move(to, operand, code == ZERO_EXTEND ? 1 : 0);
        return to;
      }
      case FLOAT:
      case UNSIGNED_FLOAT: {
        rtx to = subtarget ? subtarget : gen_reg_rtx(mode);
        expand_float(to, operand, code == UNSIGNED_FLOAT ? 1 : 0);
        return to;
      }
      case FIX:
      case UNSIGNED_FIX: {
        rtx to = subtarget ? subtarget : gen_reg_rtx(mode);
        expand_fix(to, operand, code == UNSIGNED_FIX ? 1 : 0);
        return to;
      }
      default: return expand_simple_unop(mode, code, operand, subtarget, 0);
    }
  }
  if (cls == RTX_BIN_ARITH || cls == RTX_COMM_ARITH) {
    rtx_code c = code;
    rtx second = XEXP(value, 1);
    // Subtracting a constant is rewritten as adding its negative, so x - 5 becomes x + -5. This
    // also lets the virtual-register case below match subtractions.
    if (c == MINUS && second->code == CONST_INT) {
      c = PLUS;
      second = const_int_for_mode(-INTVAL(second), mode);
    }
    rtx first = XEXP(value, 0);
    // (plus (plus R c1) c2) with R a virtual register: R + c2 first, then
    // the inner constant.
    if (c == PLUS && second->code == CONST_INT && first->code == PLUS && isVirtualReg(XEXP(first, 0)) &&
        XEXP(first, 1)->code == CONST_INT) {
      // For (R + 8) + 4 this computes R + 4 and then adds 8. The variable constant thus sits right
      // beside the virtual register, and the sum of the two is unchanged.
      rtx sum = expand_simple_binop(mode, PLUS, XEXP(first, 0), second, subtarget, 0, 2);
      rtx inner = compute_into_operand(XEXP(first, 1), nullptr);
      if (!sum || !inner) return nullptr;
      return expand_simple_binop(mode, PLUS, sum, inner, subtarget, 0, 2);
    }
    // Only the first operand may use the scratch target. If the second used it too, computing it
    // could overwrite the first before the operation reads both.
    rtx op0 = compute_into_operand(first, subtarget);
    rtx op1 = compute_into_operand(second, nullptr);
    if (!op0 || !op1) return nullptr;
    const bool integer = GET_MODE_CLASS(mode) == MODE_INT || GET_MODE_CLASS(mode) == MODE_PARTIAL_INT;
    switch (c) {
      case MULT: return expand_mult(mode, op0, op1, subtarget, 1);
      case DIV:
        // The first argument chooses between quotient (0) and remainder (1), and the last one
        // marks unsigned operands. Division in other modes, such as floating point, goes to the
        // plain binary expander.
        if (integer) return expand_divmod(0, tree_code::trunc_div_expr, mode, op0, op1, subtarget, 0);
        return expand_simple_binop(mode, c, op0, op1, subtarget, 1, 2);
      case UDIV: return expand_divmod(0, tree_code::trunc_div_expr, mode, op0, op1, subtarget, 1);
      case MOD: return expand_divmod(1, tree_code::trunc_mod_expr, mode, op0, op1, subtarget, 0);
      case UMOD: return expand_divmod(1, tree_code::trunc_mod_expr, mode, op0, op1, subtarget, 1);
      case ASHIFTRT: return expand_simple_binop(mode, c, op0, op1, subtarget, 0, 2);
      default: return expand_simple_binop(mode, c, op0, op1, subtarget, 1, 2);
    }
  }
  return value;
}

namespace {

// Whether the rtl of a declaration (or an expression's known rtl) can
// conflict with x.
bool rtlConflicts(rtx x, rtx expRtl) {
  // No rtl means the declaration has no place yet that x could overlap.
  if (!expRtl) return false;
  if (expRtl->code == SUBREG) {
    expRtl = SUBREG_REG(expRtl);
    // A hard register seen through a subreg is reported as a conflict without comparing numbers,
    // the cautious answer when the pieces may cover several registers.
    if (expRtl->code == REG && REGNO(expRtl) <= kLastHardRegister) return true;
  }
  // Two memory references are left to the alias test. A register conflicts only with the same
  // register, so a register and a memory reference do not conflict.
  if (x->code == MEM && expRtl->code == MEM) return true_dependence(expRtl, VOIDmode, x);
  if (expRtl->code == REG) return rtx_same_p(expRtl, x);
  return false;
}

bool safeFrom(rtx x, tree exp, bool topLevel);

bool operandsSafe(rtx x, tree exp) {
  const int32_t n = tree_operand_length(exp);
  // Operand 0 of a variable-length expression is skipped, and null operands are passed over. The
  // first operand that conflicts ends the scan.
  const int32_t first = tree_code_class_of(codeOf(exp)) == tree_code_class::vl_exp ? 1 : 0;
  for (int32_t i = first; i < n; ++i)
    if (tree op = tree_operand(exp, i); op && !safeFrom(x, op, false)) return false;
  return true;
}

// Answers whether x can be written before exp has been evaluated without disturbing it, with true
// meaning no conflict. It and operandsSafe call each other down the tree. Only the outermost call
// may pass topLevel, which enables the test on the size of the whole value.
bool safeFrom(rtx x, tree exp, bool topLevel) {
  if (!x || !exp) return true;
  if (topLevel) {
    tree type = typeOf(exp);
    tree size = type && tree_code_class_of(codeOf(type)) == tree_code_class::type ? ty(type)->size_unit : nullptr;
    // For a block destination, a value whose size is unknown or not constant is accepted before
    // its operands are examined.
    if (type && (!size || !isIntCst(size)) && GET_MODE(x) == BLKmode) return true;
  }
  if (x->code == MEM) {
    rtx address = XEXP(x, 0);
    // Memory addressed by this virtual register, alone or as the base of a sum, is accepted at
    // once whatever the expression contains.
    const uint32_t kOutgoing = kFirstVirtualRegister + 3;
    if ((address->code == REG && REGNO(address) == kOutgoing) ||
        (address->code == PLUS && XEXP(address, 0)->code == REG && REGNO(XEXP(address, 0)) == kOutgoing))
      return true;
  }
  if (x->code == SUBREG) {
    x = SUBREG_REG(x);
    // The register inside a subreg is what gets compared from here on. A hard register is refused
    // straight away, so even a constant expression gives false for it.
    if (x->code == REG && REGNO(x) <= kLastHardRegister) return false;
  }
  const tree_code c = codeOf(exp);
  switch (tree_code_class_of(c)) {
    case tree_code_class::exceptional:
      if (c == tree_code::tree_list) {
        for (tree l = exp; l; l = tcommon(l)->chain)
          if (tree v = tree_as<tree_list>(l)->value; v && !safeFrom(x, v, false)) return false;
        return true;
      }
      if (c == tree_code::constructor) {
        const uint32_t n = constructor_element_count(exp);
        constructor_elt* e = constructor_elements(exp);
        for (uint32_t i = 0; i < n; ++i) {
          if (e[i].index && !safeFrom(x, e[i].index, false)) return false;
          if (e[i].value && !safeFrom(x, e[i].value, false)) return false;
        }
        return true;
      }
      // Other nodes of this class have no rule here and count as conflicts, except for an error
      // node, which has nothing to evaluate.
      return c == tree_code::error_mark;
    case tree_code_class::type: REF_FAIL("safe_from_p"); return false;
    case tree_code_class::constant: return true;
    case tree_code_class::declaration: return !rtlConflicts(x, decl_rtl_of(exp));
    case tree_code_class::statement:
      if (c == tree_code::decl_expr) {
        tree d = tree_operand(exp, 0);
        // Declaring a variable evaluates its initial value, so that expression is what has to be
        // checked.
        if (d && codeOf(d) == tree_code::var_decl && dc(d)->initial) return safeFrom(x, dc(d)->initial, false);
      }
      return true;
    case tree_code_class::reference:
    case tree_code_class::expression:
    case tree_code_class::vl_exp:
    case tree_code_class::comparison:
    case tree_code_class::unary:
    case tree_code_class::binary:
      switch (c) {
        case tree_code::indirect_ref:
        case tree_code::align_indirect_ref:
        case tree_code::misaligned_indirect_ref:
          // Its alias set conflicts with every memory reference.
          if (x->code == MEM) return false;
          // When x is a register, the pointer operand still has to be examined, since evaluating
          // the address may use that register.
          break;
        case tree_code::call_expr:
          // A call may change every hard register and all of memory.
          if ((x->code == REG && REGNO(x) <= kLastHardRegister) || x->code == MEM) return false;
          break;
        case tree_code::with_cleanup_expr:
        case tree_code::cleanup_point_expr: REF_FAIL("safe_from_p"); return false;
        case tree_code::save_expr: return safeFrom(x, tree_operand(exp, 0), false);
        case tree_code::addr_expr: {
          tree object = tree_operand(exp, 0);
          // The address of a declared object is judged by the object's own rtl. For other objects
          // the expression inside is examined, because computing its address may read x.
          if (isDecl(object)) return !rtlConflicts(x, decl_rtl_of(object));
          return safeFrom(x, object, false);
        }
        default: break;
      }
      return operandsSafe(x, exp);
  }
  return true;
}

}  // namespace

int32_t safe_from_p(rtx x, tree exp, int32_t topLevel) { return safeFrom(x, exp, topLevel != 0) ? 1 : 0; }

// Recognises the address of a string literal, of an element of one, or of an element of a constant
// string variable, each with an optional added offset. It returns the string and sets the byte
// offset: for element 1 of a literal plus 2 the offset is 3. When it returns null the offset is
// null too.
tree string_constant_of_address(tree exp, tree* offset) {
  *offset = nullptr;
  if (!exp) return nullptr;
  tree address = strip_nops(exp);
  tree extra = nullptr;
  if (codeOf(address) == tree_code::plus_expr || codeOf(address) == tree_code::pointer_plus_expr) {
    extra = tree_operand(address, 1);
    address = strip_nops(tree_operand(address, 0));
  }
  if (codeOf(address) != tree_code::addr_expr) return nullptr;
  tree object = tree_operand(address, 0);
  tree array = nullptr;
  tree off = sizeConstant(0);
  if (codeOf(object) == tree_code::string_cst) {
    array = object;
  } else if (codeOf(object) == tree_code::array_ref) {
    array = tree_operand(object, 0);
    // Restricting the array to these two kinds is what lets the code after the literal case treat
    // it as a variable declaration.
    if (codeOf(array) != tree_code::string_cst && codeOf(array) != tree_code::var_decl) return nullptr;
    off = toSize(tree_operand(object, 1));
    tree low = array_low_bound_of_ref(object);
    if (!tree_is_integer_zero(low)) {
      // Indexes count from the array's low bound while string bytes count from 0, so the bound is
      // subtracted. It must be constant, otherwise the element can't be tied to a fixed place.
      if (!isIntCst(low)) return nullptr;
      off = size_diffop(off, toSize(low));
    }
  } else {
    return nullptr;
  }
  if (extra) off = size_binop(tree_code::plus_expr, off, toSize(extra));
  // For a literal the offset is handed back as it is, possibly a run-time expression and without a
  // range check, so the caller has to test it before picking out a character.
  if (codeOf(array) == tree_code::string_cst) {
    *offset = toSize(off);
    return array;
  }
  // A read-only, non-volatile variable initialised with a string, of a
  // constant size that the offset stays inside.
  tree init = dc(array)->initial;
  if (!init || codeOf(init) != tree_code::string_cst || !tcommon(array)->readonly || tcommon(array)->volatile_flag)
    return nullptr;
  tree size = dc(array)->size_unit;
  const int64_t length = tree_as<tree_string>(init)->length;
  // The variable must be at least as large as its string, which means the initial value is held
  // complete.
  if (!isIntCst(size) || length <= 0 || cstValue(size) < length) return nullptr;
  off = toSize(off);
  // Here the offset has to be constant and inside the string: a length of 5 admits offsets up to
  // 4. An offset into the part of a larger variable beyond the string's own bytes is declined.
  if (!isIntCst(off) || !tree_fits_host_int_p(off, true) || tree_low_cst(off, true) >= length) return nullptr;
  *offset = off;
  return init;
}
